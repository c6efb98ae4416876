// TtyJob.cc - the job's output variables, the job number and data file of a
// printer directory, routing of pre-built jobs, and the hooks to the steps
// of other modules.
#include "driver/TtyJob.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/KvaCommonUtils.h"
#include "common/List.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/SysCmd.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/Fax.h"
#include "driver/GuiHooks.h"
#include "driver/Option.h"
#include "driver/ParsePpd.h"
#include "driver/TtyFeature.h"
#include "driver/XTtyP.h"
#include "driver/ascii_print.h"
#include "common/NlsUtils.h"

char* pDFile = nullptr;
FILE* pPrintOut = nullptr;
char* pFileArray = nullptr;
char* pUEL = nullptr;
char* pFeatureData[FeatureDataMax];
char* pJobFeatureCode = nullptr;

unsigned char flDownload = 0;
unsigned char flCfgTool = 0;
char* pSpoolRoot = nullptr;
int JobNumber = 0;
char* pPrinterModel = nullptr;
unsigned char flNumCopies = 0;
int CollatorCopyLimit = 0;

// Job numbers run 1 .. 9999, then 0.
static const int JobNumberLimit = 10000;

// The data file's mode: the job's owner's alone (the spool user in the
// spooler modes), whatever the umask.
static const mode_t DataFileMode = 0600;

int JobNumberLockWait = 5;

// Numbers tried for the data file's name before a random part makes it
// unique.
static const int DataFileNameTries = 100;

// The job number file: every user who prints on the printer rewrites it.
static const mode_t JobNumberFileMode = 0666;

// Messages of this module.
static const char TtyJobError001[] = "%s is not available in this build";
static const char TtyJobError002[] = "ERROR: can't open file, %s\n";

static const char TtyJobError003[] =
    "ERROR: job number file %s refused: it must be a regular file owned by the printer "
    "directory's owner or by you\n";
static const char TtyJobWarning004[] =
    "WARNING: job number file %s is held%s%s: the job is numbered without it\n";

int HasToolConfig() { return (flToolCfg & (ToolCfgDirect | ToolCfgNoDb)) != 0; }

int IsToolConfig3() {
  return (flToolCfg & (ToolCfgDirect | ToolCfgNoDb)) == (ToolCfgDirect | ToolCfgNoDb);
}

void SetModelName() {
  const char* pModel = pModelUMods ? pModelUMods->Model : nullptr;
  if (!pModel || !*pModel) pModel = GetPpdValue("ModelName");
  if (!pModel || !*pModel) pModel = "Brenn printer";
  if (pPrinterModel) PutMem(pPrinterModel);
  pPrinterModel = SaveStr("%s", pModel);
}

int ParseCustomPaper(const char* pSettings, int* pUnit, char** ppWidth, char** ppHeight) {
  if (!pSettings) return 0;
  int Taken = 0;
  std::string Text = pSettings;
  size_t Pos = 0;
  while (Pos < Text.size()) {
    size_t End = Text.find('\n', Pos);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(Pos, End - Pos);
    Pos = End + 1;
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    char Word1[8] = "", Word2[8] = "";
    if (sscanf(Line.c_str(), "%7s %7s", Word1, Word2) != 2 || strcmp(Word1, "C") != 0) continue;
    std::string Value = Line.size() > 6 ? Line.substr(6) : "";
    if (strcmp(Word2, "CPU") == 0 && pUnit) {
      *pUnit = atoi(Value.c_str());
    } else if (strcmp(Word2, "CPW") == 0 && ppWidth) {
      if (*ppWidth) PutMem(*ppWidth);
      *ppWidth = SaveStr("%s", Value.c_str());
    } else if (strcmp(Word2, "CPH") == 0 && ppHeight) {
      if (*ppHeight) PutMem(*ppHeight);
      *ppHeight = SaveStr("%s", Value.c_str());
    } else {
      continue;
    }
    Taken++;
  }
  return Taken;
}

void FixDisplay(const char* pHost) {
  const char* pDisplay = getenv("DISPLAY");
  if (flDriverMode != 0 || (pDisplay && *pDisplay)) return;
  std::string Display = std::string(pHost ? pHost : "") + ":0.0";
  setenv("DISPLAY", Display.c_str(), 1);
}

char* GenFileArray(int Count, char* const* pNames, const long* pSizes,
                   const unsigned char* pDocFlags, int HasUEL, int Staple, int OffSet) {
  std::string List;
  int Any = 0;
  for (int i = 0; pDocFlags && i < Count; i++) Any |= pDocFlags[i] != 0;
  for (int i = 0; i < Count; i++) {
    int Flag = Any ? 1 : 0;
    if (HasUEL) Flag += 2;
    if (HasUEL && !Staple && !OffSet) Flag += 4;
    if (pNames && pNames[i] && *pNames[i]) {
      char Item[48];
      snprintf(Item, sizeof Item, " %li,%i", pSizes ? pSizes[i] : 0L, Flag);
      List += Item;
    }
    // Files after the first stand alone when each is offset or unmarked.
    if (OffSet || !HasUEL) Any = 0;
  }
  return SaveStr("%s", List.c_str());
}

// ------------------------------------------------ job number and data file

// The number stored in the text, or -1 unless it is a decimal from 0 to 9999
// (leading blanks and a trailing line end allowed).
static int ParseJobNumber(const char* pText) {
  while (*pText == ' ' || *pText == '\t') pText++;
  if (*pText < '0' || *pText > '9') return -1;
  long n = 0;
  while (*pText >= '0' && *pText <= '9') {
    n = n * 10 + (*pText++ - '0');
    if (n >= JobNumberLimit) return -1;
  }
  while (*pText == '\r' || *pText == '\n' || *pText == ' ') pText++;
  return *pText ? -1 : static_cast<int>(n);
}

// The number after the one stored in the open .qs (read from its start).
static int NextJobNumberFd(int Fd) {
  char Buf[32];
  ssize_t n = pread(Fd, Buf, sizeof Buf - 1, 0);
  if (n <= 0) return 1;
  Buf[n] = 0;
  int Stored = ParseJobNumber(Buf);
  return Stored < 0 ? 1 : (Stored + 1) % JobNumberLimit;
}

int NextJobNumber(const char* pQsPath) {
  if (!pQsPath) return 1;
  UniqueFd Fd(open(pQsPath, O_RDONLY));
  return Fd.Get() < 0 ? 1 : NextJobNumberFd(Fd.Get());
}

// Rewrites .qs with the number ("%i", no line end). 0 on failure. The
// file is cut only when the number got shorter: emptying it first costs
// the file system a block on every job.
static int StoreJobNumber(int Fd, int Number) {
  char Buf[16];
  int Len = snprintf(Buf, sizeof Buf, "%i", Number);
  if (pwrite(Fd, Buf, Len, 0) != Len) return 0;
  struct stat St;
  return fstat(Fd, &St) == 0 && (St.st_size <= Len || ftruncate(Fd, Len) == 0);
}

// Opens (creating when missing) the job number file pQs of the printer
// directory whose status is Dir. Never through a symbolic link, never a
// FIFO or device, and only a file owned by the directory's owner or by this
// user: anyone else's file could be a trap for the next job. A new file is
// readable and writable by every user who prints there, whatever the
// umask, and belongs to the directory's owner. -1 after the message.
static int OpenJobNumberFile(const char* pQs, const struct stat& Dir) {
  int Fd = open(pQs, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, JobNumberFileMode);
  bool Created = Fd >= 0;
  if (!Created && errno == EEXIST) Fd = open(pQs, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) {
    if (errno == ELOOP)
      fprintf(stderr, TtyJobError003, pQs);
    else
      fprintf(stderr, TtyJobError002, pQs);
    return -1;
  }
  struct stat St;
  if (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode) || (St.st_uid != Dir.st_uid && St.st_uid != geteuid())) {
    fprintf(stderr, TtyJobError003, pQs);
    close(Fd);
    return -1;
  }
  fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  if (Created) {
    fchmod(Fd, JobNumberFileMode);
    if (geteuid() == 0 && St.st_uid != Dir.st_uid && fchown(Fd, Dir.st_uid, Dir.st_gid) != 0) {
      // Left to root: only root prints there until the owner is fixed.
    }
  }
  return Fd;
}

// 1 for the name of a job's file in a printer directory: the data file
// "d<number>.<name>" with its composed output "<data file>.<pid>", the
// routing file and the temporary files of conversions and standard input.
static int IsJobFileName(const char* pName) {
  if (pName[0] == 'd' && isdigit(static_cast<unsigned char>(pName[1]))) {
    const char* p = pName + 1;
    while (isdigit(static_cast<unsigned char>(*p))) p++;
    return *p == '.';
  }
  static const char* const Stems[] = {"KvFlags.", "stdin.", "ri.", "po.", "a2ps."};
  for (const char* pStem : Stems)
    if (strncmp(pName, pStem, strlen(pStem)) == 0) return 1;
  return 0;
}

// Creates the data file "d<number>.<name>" from *pNumber on, skipping the
// numbers whose file exists; when the tries run out, a name no one can
// have taken: "d<number>.<six random characters>.<name>". Sets pDFile and
// *pNumber; the descriptor (marked as a live job's), -1 on failure.
static int CreateDataFile(const char* pDir, const std::string& Name, int* pNumber) {
  int Number = *pNumber;
  for (int Tries = 0; Tries < DataFileNameTries; Tries++) {
    if (pDFile) PutMem(pDFile);
    pDFile = SaveStr("%s/d%i.%s", pDir, Number, Name.c_str());
    int Fd = open(pDFile, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, DataFileMode);
    if (Fd < 0 && errno != EEXIST) return -1;
    if (Fd >= 0 && MarkJobFile(Fd, pDFile)) {
      *pNumber = Number;
      return Fd;
    }
    if (Fd >= 0)
      close(Fd);  // removed as stale before it was marked: the number is free again
    else
      Number = (Number + 1) % JobNumberLimit;
  }
  for (int Tries = 0; Tries < DataFileNameTries; Tries++) {
    std::string Tmpl = std::string(pDir) + "/d" + std::to_string(Number) + ".XXXXXX." + Name;
    int Fd = mkostemps(&Tmpl[0], static_cast<int>(Name.size()) + 1, O_APPEND | O_CLOEXEC);
    if (Fd < 0) return -1;
    if (pDFile) PutMem(pDFile);
    pDFile = SaveStr("%s", Tmpl.c_str());
    if (MarkJobFile(Fd, pDFile)) {
      *pNumber = Number;
      return Fd;
    }
    close(Fd);
  }
  return -1;
}

// ------------------------------------------------------ document pieces
// The pieces up to the last one kept in its own file; the data file's
// bytes after DataFileCovered follow them.
static std::vector<DataPiece> Pieces;
static long long DataFileCovered = 0;

// The data file's length now (everything written reaches the file first).
static long long DataFileLength() {
  if (!pPrintOut) return DataFileCovered;
  fflush(pPrintOut);
  struct stat St;
  return fstat(fileno(pPrintOut), &St) == 0 ? static_cast<long long>(St.st_size) : DataFileCovered;
}

static void ClearDocumentPieces() {
  for (const DataPiece& p : Pieces)
    if (p.Fd >= 0) close(p.Fd);
  Pieces.clear();
  DataFileCovered = 0;
}

void AddDocumentPiece(int Fd, long long Offset, long long Len) {
  long long Size = DataFileLength();
  if (Size > DataFileCovered) Pieces.push_back({-1, DataFileCovered, Size - DataFileCovered});
  DataFileCovered = Size;
  Pieces.push_back({Fd, Offset, Len});
}

long long JobDataLength() {
  long long Len = DataFileLength() - DataFileCovered;
  for (const DataPiece& p : Pieces) Len += p.Len;
  return Len;
}

void CutJobData(long long Len) {
  long long Pos = 0;
  size_t i = 0;
  // The pieces that end within Len stay whole.
  for (; i < Pieces.size() && Pos + Pieces[i].Len <= Len; i++) Pos += Pieces[i].Len;
  long long DataEnd = DataFileCovered + (Len - Pos);
  if (i < Pieces.size()) {
    Pieces[i].Len = Len - Pos;
    size_t Keep = Pieces[i].Len > 0 ? i + 1 : i;
    for (size_t k = Keep; k < Pieces.size(); k++)
      if (Pieces[k].Fd >= 0) close(Pieces[k].Fd);
    Pieces.resize(Keep);
    // The data file ends with its last piece kept, which becomes its tail.
    DataEnd = 0;
    for (const DataPiece& p : Pieces)
      if (p.Fd < 0) DataEnd = p.Offset + p.Len;
    DataFileCovered = DataEnd;
    if (!Pieces.empty() && Pieces.back().Fd < 0) {
      DataFileCovered = Pieces.back().Offset;
      Pieces.pop_back();
    }
  }
  if (pPrintOut) {
    fflush(pPrintOut);
    if (ftruncate(fileno(pPrintOut), DataEnd) != 0) {
    }
  }
}

std::vector<DataPiece> JobDataPieces(long long DataFileSize) {
  std::vector<DataPiece> All = Pieces;
  if (DataFileSize > DataFileCovered) All.push_back({-1, DataFileCovered, DataFileSize - DataFileCovered});
  return All;
}

int OpenJobDataFile(const char* pDir, const char* pFirstFile) {
  if (!pDir) return 1;
  struct stat Dir;
  if (stat(pDir, &Dir) != 0 || !S_ISDIR(Dir.st_mode)) return 3;
  char* pQs = SaveStr("%s/%s", pDir, JobNumberFile);
  UniqueFd Qs(OpenJobNumberFile(pQs, Dir));
  if (Qs.Get() < 0) {
    PutMem(pQs);
    return 1;
  }
  // What dead jobs of this user left goes first.
  RemoveStaleJobFiles(pDir, IsJobFileName);
  // Jobs started together on one printer take their numbers one at a time;
  // any user can open .qs, so a hold on it is waited for only a while.
  int Locked = WaitForLock(Qs.Get(), LOCK_EX, JobNumberLockWait);
  if (!Locked) {
    std::string Holder = LockHolder(Qs.Get());
    fprintf(stderr, TtyJobWarning004, pQs, Holder.empty() ? "" : " by ", Holder.c_str());
  }
  PutMem(pQs);
  const char* pName = StripPath(pFirstFile ? pFirstFile : "");
  std::string Name = pName;
  int Number = NextJobNumberFd(Qs.Get());
  int Fd = CreateDataFile(pDir, Name, &Number);
  if (Fd < 0) return 2;
  if (Locked) {
    StoreJobNumber(Qs.Get(), Number);
    flock(Qs.Get(), LOCK_UN);
  }
  fchmod(Fd, DataFileMode);
  JobNumber = Number;
  ClearDocumentPieces();
  pPrintOut = fdopen(Fd, "a");
  if (!pPrintOut) {
    close(Fd);
    unlink(pDFile);
    return 2;
  }
  return 0;
}

void RemoveJobDataFile() {
  if (pPrintOut) {
    fclose(pPrintOut);
    pPrintOut = nullptr;
  }
  ClearDocumentPieces();
  UnmarkJobFile(pDFile);
  if (pDFile && *pDFile) unlink(pDFile);
}

// ------------------------------------------------------------- routing

char* ReadRouteLine(const char* pPath) {
  if (!pPath || !*pPath) return nullptr;
  UniqueFile f(fopen(pPath, "rb"));
  if (!f) return nullptr;
  std::string Line;
  int c;
  while ((c = getc(f.get())) != EOF) {
    if (c == '\n' || c == '\r' || c == 0) return nullptr;
    Line += static_cast<char>(c);
    // A routing line is short; a document is not one.
    if (Line.size() > 4096) return nullptr;
  }
  if (Line.compare(0, 9, ",kv_route") != 0) return nullptr;
  return SaveStr("%s", Line.c_str());
}

char* RouteQueueName(const char* pLine) {
  if (!pLine || strncmp(pLine, ",kv_route", 9) != 0 || strlen(pLine) <= 10) return nullptr;
  std::string Queue(pLine + 10);
  Queue = Queue.substr(0, Queue.find(','));
  if (Queue.empty()) return nullptr;
  return SaveStr("%s", Queue.c_str());
}

int RunSpoolSender(const char* pFile) {
  char* pBsf = SaveStr("%s/bsf", pToolPath ? pToolPath : ".");
  int Status = 0;
  // Its output is discarded (a filter's standard output is the printer); it
  // is started again only while it could not be started at all.
  for (int Tries = 0; Tries < 5; Tries++) {
    // Its messages (printer and reason) reach the spooler's log; it writes
    // nothing on standard output, the printer of a filter.
    Status = SysCmd(-CmdNone1, 1, {pBsf, pFile});
    if (Status != 127) break;
    sleep(1);
  }
  PutMem(pBsf);
  return Status;
}

// --------------------------------------------------- hooks to other steps

// Ends the job: the step is missing from this build.
[[noreturn]] static void NotAvailable(const char* pStep) {
  RemoveJobDataFile();
  ErrorMsg(2, 0, TtyJobError001, pStep);
  exit(0);  // not reached: ErrorMsg(2, ...) exits
}

void CallSetCustomPaper(int Unit, const char* pWidth, const char* pHeight) {
  if (Unit >= 0) CPU = Unit;
  if (pWidth) {
    PutMem(pCPapDim[0]);
    pCPapDim[0] = SaveStr("%s", pWidth);
  }
  if (pHeight) {
    PutMem(pCPapDim[1]);
    pCPapDim[1] = SaveStr("%s", pHeight);
  }
}


void CallRunPhonebook(const char* pName) { OpenFaxPBGui(pName); }



void CallPrintJob() {
  PrintJob();
  CallHandOff();
}

void (*pHandOffStep)() = nullptr;
void (*pGenMultiPrintStep)() = nullptr;

void CallHandOff() {
  if (pHandOffStep) pHandOffStep();
  NotAvailable("handing the job to the spooler");
}

void CallGenMultiPrint() {
  if (pGenMultiPrintStep) pGenMultiPrintStep();
}

// =================================================== job and text parameters

JobParams job_params;

unsigned char flPcl = 0;
unsigned char flCollate = 0;
unsigned char flStaple = 0;
unsigned char flDuplex = 0;
unsigned char flOffSet = 0;
unsigned char flPreformattedPSCode = 0;

// ============================================================ feature code

int JobFeatureCodeLen = 0;

char* pPJLFeatureList = nullptr;
char* pPrePJLFeatureList = nullptr;
char* pPostPJLFeatureList = nullptr;
char* pHeadFeatureList = nullptr;
char* pPreHeadFeatureList = nullptr;
char* pPostHeadFeatureList = nullptr;
char* pPreFeatureList = nullptr;
char* pPostFeatureList = nullptr;

int* PJLFeatureIndex = nullptr;
int PJLFeatureCnt = 0;
int* HeadFeatureIndex = nullptr;
int HeadFeatureCnt = 0;
int* FeatureIndex = nullptr;
int FeatureCnt = 0;

int CPU = 0;
char* pCPapDim[2] = {nullptr, nullptr};

char* pAccounting = nullptr;
char* pAccountUser = nullptr;
char* pAccountId = nullptr;
int AccountingType = 0;
int AccountingAcctType = 0;

unsigned char flGeneratingBannerPage = 0;
unsigned char flBannerEojDue = 0;

// Features without an order value below this are never placed.
static const float NoOrder = 2147483647.0f;

// Warnings of the feature code.
static const char TtyJobWarning001[] =
    "code of *%s %s does not take exactly one %s value: used unchanged";
static const char TtyJobWarning002[] =
    "CustomPaperFormat does not take exactly two texts (width, height): the default is used";

// The custom page size format without a driver value.
static const char DefaultCustomPaperFormat[] =
    "<< /PageSize [%s %s] /ImagingBBox null >> setpagedevice";

void AddFeatureCode(const char* pPrefix, const char* pText, const char* pSuffix) {
  if (!pJobFeatureCode) JobFeatureCodeLen = 0;
  int Add = StrLen(pPrefix) + StrLen(pText) + StrLen(pSuffix);
  if (Add == 0 && pJobFeatureCode) return;
  char* p = static_cast<char*>(AdjustMem(pJobFeatureCode, JobFeatureCodeLen + Add + 1));
  if (!p) return;
  pJobFeatureCode = p;
  for (const char* pPart : {pPrefix, pText, pSuffix}) {
    int n = StrLen(pPart);
    if (n) memcpy(pJobFeatureCode + JobFeatureCodeLen, pPart, n);
    JobFeatureCodeLen += n;
  }
  pJobFeatureCode[JobFeatureCodeLen] = 0;
}

void AddFeatureCodeF(const char* pFormat, ...) {
  va_list Args;
  va_start(Args, pFormat);
  va_list Copy;
  va_copy(Copy, Args);
  int n = vsnprintf(nullptr, 0, pFormat, Copy);
  va_end(Copy);
  if (n > 0) {
    std::string Text(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&Text[0], Text.size(), pFormat, Args);
    Text.resize(n);
    AddFeatureCode(nullptr, Text.c_str(), nullptr);
  }
  va_end(Args);
}

char* TakeJobFeatureCode() {
  char* p = pJobFeatureCode;
  pJobFeatureCode = nullptr;
  JobFeatureCodeLen = 0;
  return p;
}

// A copy of a driver value, or null.
static char* CopyValue(const char* pValue) { return pValue ? SaveStr("%s", pValue) : nullptr; }

void SetFeatureLists() {
  UnixMods* m = pModelUMods;
  char** Lists[] = {&pPJLFeatureList,     &pPrePJLFeatureList,  &pPostPJLFeatureList,
                    &pHeadFeatureList,    &pPreHeadFeatureList, &pPostHeadFeatureList,
                    &pPreFeatureList,     &pPostFeatureList};
  const char* Values[] = {
      m ? m->PJLFeatureList : nullptr,      m ? m->PrePJLFeatureList : nullptr,
      m ? m->PostPJLFeatureList : nullptr,  m ? m->HeadFeatureList : nullptr,
      m ? m->PreHeadFeatureList : nullptr,  m ? m->PostHeadFeatureList : nullptr,
      m ? m->PreFeatureList : nullptr,      m ? m->PostFeatureList : nullptr};
  for (size_t i = 0; i < std::size(Lists); i++) {
    PutMem(*Lists[i]);
    *Lists[i] = CopyValue(Values[i]);
  }
}

// 1 when pWord is a whole word of pList split at any of pDelims.
static int ListHasWord(const char* pList, const char* pWord, const char* pDelims) {
  if (!pList || !pWord || !*pWord) return 0;
  for (const std::string& w : SplitWords(pList, pDelims))
    if (w == pWord) return 1;
  return 0;
}

// Exclusion lists are comma lists; blanks around the names do not count.
static int IsExcluded(const char* pExclude, const char* pKeyword) {
  return ListHasWord(pExclude, pKeyword, ", \t\r\n");
}

// The option a feature has selected (pick-many: the first member of its
// set; a number entry, whose current value is its number: the first option,
// the code its number fills), or null.
static PpdOption* SelectedOption(const DialogFeature* f) {
  PpdItem* pItem = FeatureItem(f);
  if (!pItem || !pItem->pOptions || pItem->OptionCnt <= 0) return nullptr;
  intptr_t Index = f->Type == FeatureNumber ? 0 : f->Current;
  if (pItem->UIType == UITypePickMany) {
    Index = -1;
    for (int k = 0; k < pItem->OptionCnt && k < PickManyBits; k++)
      if (PickManyHas(f->Current, k)) {
        Index = k;
        break;
      }
  }
  if (Index < 0 || Index >= pItem->OptionCnt) return nullptr;
  return &pItem->pOptions[Index];
}

// The features' entries up to the end entry.
static int FeatureEntries() {
  if (!features) return 0;
  int n = 0;
  while (n < FeatureI && features[n].Type != FeatureEnd) n++;
  return n;
}

int FillJobFeatures() {
  if (features && FeatureEntries() > 0) return FeatureEntries();
  if (!PpdTable || !NewFeatureArray(0)) return 0;
  for (PpdNode* p = WalkPpdTable(UITypeGroup | UITypeChoice, 0, nullptr); p;
       p = WalkPpdTable(UITypeGroup | UITypeChoice, 1, nullptr)) {
    DialogFeature* f = NewFeature(p, p->UIType == UITypeGroup ? FeatureGroup : FeatureChoice,
                                  nullptr, -1);
    PpdItem* pItem = f ? FeatureItem(f) : nullptr;
    if (!pItem || pItem->DefaultPos <= 0) continue;
    int Index = pItem->DefaultPos - 1;
    f->Current = f->Previous = pItem->UIType == UITypePickMany ? PickManyBit(Index) : Index;
  }
  if (pModelUMods && pModelUMods->Hide) TtyApplyHide(pModelUMods->Hide);
  return FeatureEntries();
}

// 1 when the order lists index the present feature array: an order made
// for an array since replaced or gone makes no code.
static int OrderIsCurrent() { return features && flFeaturesOrdered; }

void PSInit() {
  if (flFeaturesOrdered || !features) return;
  flFeaturesOrdered = 1;
  int Entries = FeatureEntries();
  // Every list can take every entry that can be placed at all, whatever
  // the driver lists say (a word may repeat or name no feature).
  int Placeable = 0;
  for (int i = 0; i < Entries; i++) {
    features[i].flPlaced = 0;
    PpdItem* pItem = FeatureItem(&features[i]);
    if (features[i].Keyword && pItem && pItem->OrderDependency < NoOrder) Placeable++;
  }
  PutMem(PJLFeatureIndex);
  PutMem(HeadFeatureIndex);
  PutMem(FeatureIndex);
  PJLFeatureIndex = NewRec<int>(Placeable + 1);
  HeadFeatureIndex = NewRec<int>(Placeable + 1);
  FeatureIndex = NewRec<int>(Placeable + 1);
  PJLFeatureCnt = HeadFeatureCnt = FeatureCnt = 0;
  for (int Pass = 0; Pass < Placeable; Pass++) {
    int Best = -1;
    for (int i = 0; i < Entries; i++) {
      PpdItem* pItem = FeatureItem(&features[i]);
      if (features[i].flPlaced || !features[i].Keyword || !pItem) continue;
      if (pItem->OrderDependency >= NoOrder) continue;
      // On equal values the earlier entry wins.
      if (Best < 0 || pItem->OrderDependency < FeatureItem(&features[Best])->OrderDependency)
        Best = i;
    }
    if (Best < 0) break;
    features[Best].flPlaced = 1;
    const char* pKeyword = features[Best].Keyword;
    if (ListHasWord(pPJLFeatureList, pKeyword, " \t\r\n"))
      PJLFeatureIndex[PJLFeatureCnt++] = Best;
    else if (ListHasWord(pHeadFeatureList, pKeyword, " \t\r\n"))
      HeadFeatureIndex[HeadFeatureCnt++] = Best;
    else
      FeatureIndex[FeatureCnt++] = Best;
  }
}

// The number an entry of kind 2 stands for: the value entered, else the
// selected index.
static long EntryNumber(const DialogFeature* f) {
  return f->pValue && *f->pValue ? strtol(f->pValue, nullptr, 10) : static_cast<long>(f->Current);
}

// Appends pCode filled with the entry's value when it takes exactly that one
// value (kind 2: one int or long conversion; kind 3: one text); otherwise
// the code unchanged, with a warning naming the keyword. Texts are escaped
// for the context of the code (PJL or PostScript).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
static void AddEntryCode(const DialogFeature* f, const PpdOption* pOption, const char* pCode,
                         int Pjl) {
  if (f->Type == FeatureNumber) {
    long n = EntryNumber(f);
    if (NlsSameConversions(pCode, "%d")) {
      AddFeatureCodeF(pCode, static_cast<int>(n));
      return;
    }
    if (NlsSameConversions(pCode, "%ld")) {
      AddFeatureCodeF(pCode, n);
      return;
    }
  } else if (NlsSameConversions(pCode, "%s")) {
    std::string Value = Pjl ? EscapePJLValue(f->pValue) : EscapePSString(f->pValue);
    AddFeatureCodeF(pCode, Value.c_str());
    return;
  }
  ErrorMsg(1, 0, TtyJobWarning001, f->Keyword ? f->Keyword : "",
           pOption && pOption->Name ? pOption->Name : "",
           f->Type == FeatureNumber ? "number" : "text");
  AddFeatureCode(nullptr, pCode, nullptr);
}
#pragma GCC diagnostic pop

// A code with its leading white space skipped.
static const char* SkipBlanks(const char* p) {
  while (p && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) p++;
  return p;
}

void GenFeatureCode(const DialogFeature* pEntry, const char* pPrefix, int Length) {
  PpdItem* pItem = pEntry ? FeatureItem(pEntry) : nullptr;
  if (!pItem || pItem->State || pEntry->Type == FeatureGroup) return;
  PpdOption* pOption = SelectedOption(pEntry);
  if (!pOption || pOption->State) return;
  const char* pCode = SkipBlanks(GetChoiceCode(pOption));
  if (!pCode || strncmp(pCode, pPrefix ? pPrefix : "", Length) != 0) return;
  int Pjl = strncmp(pCode, "@PJL", 4) == 0;
  if ((pEntry->Type == FeatureText && pEntry->pValue) || pEntry->Type == FeatureNumber)
    AddEntryCode(pEntry, pOption, pCode, Pjl);
  else
    AddFeatureCode(nullptr, pCode, nullptr);
  AddFeatureCode(nullptr, nullptr, "\r\n");
}

void GenKeyWordCode(const char* pList) {
  if (!pList) return;
  for (const std::string& w : SplitWords(pList, " \t\r\n")) {
    char* pValue = GetPPDModelValue(w.c_str());
    if (pValue) AddFeatureCode(nullptr, pValue, "\r\n");
    PutMem(pValue);
  }
}

// NumCopies of the driver record, or null.
static const char* NumCopiesMode() { return pModelUMods ? pModelUMods->NumCopies : nullptr; }

static int NumCopiesIs(const char* pPrefix) {
  const char* p = NumCopiesMode();
  return p && strncmp(p, pPrefix, strlen(pPrefix)) == 0;
}

void GenPJLCode(const char* pExclude) {
  int PjlAccounting = pAccounting && *pAccounting && pAccountUser && *pAccountUser &&
                      strstr(pAccounting, "%a2");
  if (!pPJLFeatureList && !pPrePJLFeatureList && !pPostPJLFeatureList && !PjlAccounting) return;
  int Header = pPrePJLFeatureList && !ListHasWord(pPrePJLFeatureList, "*NO_PJL_HDR*", " \t\r\n");
  if (Header) {
    const char* pStart = GetPpdValue("PJLStartKey");
    AddFeatureCode(nullptr, pStart ? pStart : "@PJL JOB", "\r\n");
  }
  GenKeyWordCode(pPrePJLFeatureList);
  if (PjlAccounting) {
    AddFeatureCode("@PJL COMMENT OID_ATT_ACCOUNTING_INFORMATION \"",
                   EscapePJLValue(pAccountId).c_str(), "|042");
    AddFeatureCode(nullptr, EscapePJLValue(pAccountUser).c_str(), "\"\r\n");
  }
  for (int i = 0; OrderIsCurrent() && i < PJLFeatureCnt; i++) {
    const DialogFeature* f = &features[PJLFeatureIndex[i]];
    if (!IsExcluded(pExclude, f->Keyword)) GenFeatureCode(f, "@PJL", 4);
  }
  if (NumCopiesIs("PJLQTY"))
    AddFeatureCodeF("@PJL SET QTY = %d\n", flGeneratingBannerPage ? 1 : job_params.Copies);
  if (job_params.JobType == JobTypeRaw)
    AddFeatureCode(nullptr, "@PJL ENTER LANGUAGE=PCL\n", nullptr);
  else if (Header)
    AddFeatureCode(nullptr, "@PJL ENTER LANGUAGE=POSTSCRIPT\n", nullptr);
  if (pPostPJLFeatureList && !ListHasWord(pPostPJLFeatureList, "*NO_PJL_FTR*", " \t\r\n") &&
      flGeneratingBannerPage && flBannerPage) {
    // The printer reads PostScript from here on: the job ends after the
    // banner page.
    flBannerEojDue = 1;
    return;
  }
  GenKeyWordCode(pPostPJLFeatureList);
}

// One accounting attribute line: %%OID_ATT_ACCOUNTING_INFORMATION_AVP "<name>,<value>";
static void AddAccountingPair(const char* pName, const char* pValue) {
  AddFeatureCodeF("%%%%OID_ATT_ACCOUNTING_INFORMATION_AVP \"%s,%s\";\r\n", pName,
                  EscapePJLValue(pValue).c_str());
}

void GenHeadCode(const char* pExclude) {
  if (pAccounting && *pAccounting && pAccountUser && pAccountId) {
    if (AccountingType == 0) {
      AddAccountingPair("BRN_USERID", pAccountUser);
      if (AccountingAcctType == 1) AddAccountingPair("BRN_GENERALACCT", pAccountId);
      if (AccountingAcctType == 2) AddAccountingPair("BRN_GROUPACCT", pAccountId);
    } else if (AccountingType == 1) {
      AddFeatureCodeF("%%%%OID_ATT_ACCOUNTING_INFORMATION \"%s|042%s\";\r\n",
                      EscapePJLValue(pAccountUser).c_str(), EscapePJLValue(pAccountId).c_str());
    }
  }
  if (!pHeadFeatureList && !pPreHeadFeatureList && !pPostHeadFeatureList) return;
  GenKeyWordCode(pPreHeadFeatureList);
  for (int i = 0; OrderIsCurrent() && i < HeadFeatureCnt; i++) {
    const DialogFeature* f = &features[HeadFeatureIndex[i]];
    if (!IsExcluded(pExclude, f->Keyword)) GenFeatureCode(f, "%%", 2);
  }
  GenKeyWordCode(pPostHeadFeatureList);
}

void GenPSWCode() {
  if (pModelUMods && pModelUMods->PSW)
    AddFeatureCode(nullptr, "@PJL JOB\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\r\n", nullptr);
}

// Text page size from a PageSize code: the two numbers after its first '['
// (612 x 792 points without them).
static void SetTextPageFromCode(const char* pCode) {
  int Width = 0, Height = 0;
  const char* p = pCode ? strchr(pCode, '[') : nullptr;
  if (!p || sscanf(p + 1, "%d %d", &Width, &Height) != 2) {
    Width = 612;
    Height = 792;
  }
  TextJobParams.PageWidth = Width;
  TextJobParams.PageHeight = Height;
}

// A custom paper dimension in points, from its text in unit CPU; 0 when the
// text is not a number.
static double CustomPoints(const char* pText) {
  if (!pText) return 0;
  char* pEnd = nullptr;
  double v = strtod(pText, &pEnd);
  if (pEnd == pText) return 0;
  while (*pEnd == ' ' || *pEnd == '\t' || *pEnd == '\r' || *pEnd == '\n') pEnd++;
  if (*pEnd) return 0;
  if (CPU == 0) return v * 72.0;
  if (CPU == 1) return v / 2.54 * 72.0;
  return v;
}

// The custom page size block, when the custom size is chosen and known.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
static void GenCustomPageSize() {
  double Width = CustomPoints(pCPapDim[0]), Height = CustomPoints(pCPapDim[1]);
  if (Width <= 0 || Height <= 0) return;
  TextJobParams.PageWidth = Width;
  TextJobParams.PageHeight = Height;
  char Dim[2][64];
  const char* pDims[2] = {pCPapDim[0], pCPapDim[1]};
  double Points[2] = {Width, Height};
  for (int i = 0; i < 2; i++) {
    if (CPU == 0 || CPU == 1)
      snprintf(Dim[i], sizeof Dim[i], "%5.2f", Points[i]);
    else
      snprintf(Dim[i], sizeof Dim[i], "%s", SkipBlanks(pDims[i]));
    // Whole points: the text is cut at its decimal point.
    if (char* pDot = strchr(Dim[i], '.')) *pDot = 0;
  }
  const char* pFormat = pModelUMods ? pModelUMods->CustomPaperFormat : nullptr;
  if (!pFormat || !NlsSameConversions(pFormat, "%s%s")) {
    if (pFormat) ErrorMsg(1, 0, "%s", TtyJobWarning002);
    pFormat = DefaultCustomPaperFormat;
  }
  AddFeatureCode(nullptr, "[{\n%%BeginFeature: Custom Page Size Definition\n", nullptr);
  AddFeatureCodeF(pFormat, SkipBlanks(Dim[0]), SkipBlanks(Dim[1]));
  AddFeatureCode(nullptr, "\n%%EndFeature\n} stopped cleartomark\n\n", nullptr);
}
#pragma GCC diagnostic pop

void GenPpdCode(int Flags, const char* pExclude) {
  GenKeyWordCode(pPreFeatureList);
  for (int i = 0; OrderIsCurrent() && i < FeatureCnt; i++) {
    const DialogFeature* f = &features[FeatureIndex[i]];
    PpdItem* pItem = FeatureItem(f);
    if (!pItem || pItem->State || f->Type == FeatureGroup || IsExcluded(pExclude, f->Keyword))
      continue;
    PpdOption* pOption = SelectedOption(f);
    if (strcmp(f->Keyword, "PageSize") == 0) {
      SetTextPageFromCode(pOption ? pOption->Value : nullptr);
      if (Flags & 2) continue;
      if (pModelUMods && pModelUMods->CustomPaperMinMax && pOption && pOption->Name &&
          strcmp(pOption->Name, "Custom") == 0)
        GenCustomPageSize();
    }
    if ((f->Type == FeatureText && f->pValue) || f->Type == FeatureNumber) {
      if (pItem->OptionCnt <= 0 || !pItem->pOptions) continue;
      const char* pCode = GetChoiceCode(&pItem->pOptions[0]);
      AddFeatureCodeF("%%%%BeginFeature: *%s\n", f->Keyword);
      AddEntryCode(f, &pItem->pOptions[0], pCode ? pCode : "", 0);
      AddFeatureCode(nullptr, "\n%%EndFeature\n\n", nullptr);
      continue;
    }
    if (!pOption || pOption->State) continue;
    const char* pCode = GetChoiceCode(pOption);
    if (!pCode) continue;
    if (*pCode) {
      AddFeatureCodeF("[{\n%%%%BeginFeature: *%s %s\n", f->Keyword, pOption->Name);
      AddFeatureCode(nullptr, pCode, "\n%%EndFeature\n} stopped cleartomark\n\n");
    } else {
      AddFeatureCodeF("%%%%BeginFeature: *%s %s\n", f->Keyword, pOption->Name);
      AddFeatureCode(nullptr, "\n%%EndFeature\n", nullptr);
    }
  }
  GenKeyWordCode(pPostFeatureList);
}

void GenNonPpdCode(int Copies) {
  if (!NumCopiesIs("True") && !NumCopiesIs("TRUE")) return;
  AddFeatureCode(nullptr, "%%BeginFeature: Copies \n", nullptr);
  AddFeatureCodeF("<< /NumCopies %d >> setpagedevice", Copies ? Copies : 1);
  AddFeatureCode(nullptr, "\n%%EndFeature\n\n", nullptr);
}

int TestFeature(const char* pKeyword, const char* pChoices) {
  if (!pKeyword || !pChoices || !features) return 0;
  int Entries = FeatureEntries();
  for (int i = 0; i < Entries; i++) {
    const DialogFeature* f = &features[i];
    PpdItem* pItem = FeatureItem(f);
    if (!pItem || pItem->State || f->Type == FeatureGroup || !pItem->Name) continue;
    if (strcmp(pItem->Name, pKeyword) != 0) continue;
    PpdOption* pOption = SelectedOption(f);
    if (pOption && !pOption->State && ListHasWord(pChoices, pOption->Name, " \t")) return 1;
  }
  return 0;
}

// ------------------------------------------------------ run-time placeholders

// The job's own copies of choice codes whose placeholders were filled.
struct FilledCode {
  const PpdOption* pOption;
  char* pCode;
};
static_assert(std::is_trivial_v<FilledCode>);
static FilledCode* pFilledCodes = nullptr;
static int FilledCodeCnt = 0;

const char* GetChoiceCode(const PpdOption* pOption) {
  if (!pOption) return nullptr;
  for (int i = 0; i < FilledCodeCnt; i++)
    if (pFilledCodes[i].pOption == pOption) return pFilledCodes[i].pCode;
  return pOption->Value;
}

// Makes pCode the job's code of the choice.
static void StoreFilledCode(const PpdOption* pOption, const std::string& Code) {
  for (int i = 0; i < FilledCodeCnt; i++)
    if (pFilledCodes[i].pOption == pOption) {
      PutMem(pFilledCodes[i].pCode);
      pFilledCodes[i].pCode = SaveStr("%s", Code.c_str());
      return;
    }
  FilledCode* p = static_cast<FilledCode*>(
      AdjustMem(pFilledCodes, sizeof(FilledCode) * (FilledCodeCnt + 1)));
  if (!p) return;
  pFilledCodes = p;
  pFilledCodes[FilledCodeCnt].pOption = pOption;
  pFilledCodes[FilledCodeCnt].pCode = SaveStr("%s", Code.c_str());
  FilledCodeCnt++;
}

std::string EscapePSString(const char* pText) {
  std::string Out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pText ? pText : ""); *p;
       p++) {
    if (*p == '(' || *p == ')' || *p == '\\' || *p < 32 || *p > 126) {
      char Oct[8];
      snprintf(Oct, sizeof Oct, "\\%03o", *p);
      Out += Oct;
    } else {
      Out += static_cast<char>(*p);
    }
  }
  return Out;
}

std::string DscText(const std::string& Text) {
  for (unsigned char c : Text)
    if (c > 126) return "(" + EscapePSString(Text.c_str()) + ")";
  return Text;
}

std::string EscapePJLValue(const char* pText) {
  std::string Out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pText ? pText : ""); *p;
       p++)
    if (*p != '"' && *p >= 32 && *p != 127) Out += static_cast<char>(*p);
  return Out;
}

// The key of the password obscuring of %p1, built from constants.
static unsigned char ObscureKey(int i) {
  static const unsigned char Parts[4] = {0x2d, 0x31, 0x17, 0x4e};
  return static_cast<unsigned char>(Parts[i & 3] ^ (0x40 + 3 * (i & 3)));
}

// The job name of the placeholders: the name given to the job, else the
// first input file's name without directory and extension; empty when
// there is neither.
static std::string PlaceholderJobName() {
  if (GivenJobName()) return GivenJobName();
  if (FilesCnt <= 0 || !pFiles || !pFiles[0] || !*pFiles[0]) return std::string();
  std::string Name = StripPath(pFiles[0]);
  size_t Dot = Name.rfind('.');
  if (Dot != std::string::npos && Dot > 0) Name.erase(Dot);
  return Name;
}

// The logging block of %pe0 and %p4; the first line's tab only when
// FirstTab is set.
static std::string LoggingBlock(const std::string& User, const std::string& Job, int FirstTab) {
  std::string U = EscapePSString(User.c_str()), J = EscapePSString(Job.c_str());
  std::string Out = FirstTab ? "\t" : "";
  Out += "/ROVudiroDered /ProcSet findresource (logjobinfo) known {\n";
  Out += "\t(" + U + ") /ROVudiroDered /ProcSet findresource begin logusername end\n";
  Out += "\t(" + J + ") /ROVudiroDered /ProcSet findresource begin logfilename end\n";
  Out += "\t(" + J + ") /ROVudiroDered /ProcSet findresource begin logjobname end\n";
  Out += "\t/ROVudiroDered /ProcSet findresource begin logjobinfo end\n\t} if\n";
  return Out;
}

// The text a placeholder stands for.
static std::string PlaceholderText(const std::string& Name, const char* pValue, int Pjl) {
  std::string Value = pValue ? pValue : "";
  std::string Job = PlaceholderJobName();
  std::string JobOrProof = Job.empty() ? "ProofPrintJob" : Job;
  auto Quoted = [Pjl](const std::string& s) {
    return Pjl ? EscapePJLValue(s.c_str()) : EscapePSString(s.c_str());
  };
  if (Name == "%pr0")
    return EscapePJLValue(Value.c_str()) + "\n@PJL JOB NAME = \"" + EscapePJLValue(JobOrProof.c_str()) +
           "\"";
  if (Name == "%pr1" || Name == "%sv0") return Quoted(JobOrProof);
  if (Name == "%pr2" || Name == "%sv1" || Name == "%p2") {
    // Two hexadecimal digits per byte; %p2 takes the value's first four.
    std::string Src = Name == "%p2" ? Value.substr(0, 4) : JobOrProof;
    std::string Out = Name == "%p2" ? "<" : "";
    char Hex[4];
    for (unsigned char c : Src) {
      snprintf(Hex, sizeof Hex, "%02x", c);
      Out += Hex;
    }
    return Name == "%p2" ? Out + ">" : Out;
  }
  if (Name == "%p0" || Name == "%p3") return Quoted(Value);
  if (Name == "%p1") {
    std::string Out;
    for (size_t i = 0; i < Value.size(); i++)
      Out += static_cast<char>(static_cast<unsigned char>(Value[i]) ^ ObscureKey(i));
    return Quoted(Out);
  }
  // %pe0 and %p4: the user defaults to the login name, the job to SecurePrintJob.
  std::string SecureJob = Job.empty() ? "SecurePrintJob" : Job;
  std::string User = pPerson && *pPerson ? pPerson : "";
  if (User.empty()) {
    char* pLogin = GetUserName();
    User = pLogin ? pLogin : "";
    PutMem(pLogin);
  }
  if (Name == "%pe0") {
    std::string J = EscapePSString(SecureJob.c_str());
    return LoggingBlock(User, SecureJob, 1) + "\tuserdict /brenn$jobpassword (" + J +
           ") put\n\tuserdict /brenn$jobname brenn$jobpassword put\n\tbrenn$jobname 6 "
           "/ROVudiroDered /ProcSet findresource /setjobtype get exec\n\tuserdict "
           "/brenn$set_job_type false put\n";
  }
  // %p4: a password string of the job name's length plus 5.
  char Len[16];
  snprintf(Len, sizeof Len, "%d", static_cast<int>(SecureJob.size()) + 5);
  return LoggingBlock(User, SecureJob, 0) + "\t/brenn$password " + Len +
         " string def\n\tbrenn$password 0 (" + EscapePSString(Value.c_str()) +
         ") putinterval\n\tbrenn$password 4 (" + EscapePSString(SecureJob.c_str()) +
         ") putinterval\n\tbrenn$password";
}

int EmitCustomPSCode(PpdOption* pOption, const char* pValue) {
  if (!pOption || !pOption->Value) return 0;
  // Searched in this order; the first one found is filled.
  static const char* const Placeholders[] = {"%pr0", "%pr1", "%sv0", "%pr2", "%sv1", "%p0",
                                             "%p3",  "%p1",  "%p2",  "%pe0", "%p4"};
  std::string Code = pOption->Value;
  for (const char* pName : Placeholders) {
    size_t At = Code.find(pName);
    if (At == std::string::npos) continue;
    int Pjl = strncmp(SkipBlanks(Code.c_str()), "@PJL", 4) == 0;
    std::string Text = PlaceholderText(pName, pValue, Pjl);
    StoreFilledCode(pOption, Code.substr(0, At) + Text + Code.substr(At + strlen(pName)));
    return 1;
  }
  return 0;
}

int SetUIDelayAt(PpdOption* pOption, int Hour, int Minute, int Pm, time_t Now) {
  if (!pOption || !pOption->Value || Hour < 0 || Hour > 12 || Minute < 0 || Minute > 59) return 0;
  std::string Code = pOption->Value;
  size_t At = Code.find("\"%t1\"");
  if (At == std::string::npos) return 0;
  if (Pm && Hour != 12) Hour += 12;
  if (!Pm && Hour == 12) Hour = 0;
  struct tm Today;
  localtime_r(&Now, &Today);
  struct tm When = Today;
  When.tm_hour = Hour;
  When.tm_min = Minute;
  When.tm_sec = 0;
  When.tm_isdst = -1;
  // A time already past (before the current minute) is tomorrow's.
  if (Hour * 60 + Minute < Today.tm_hour * 60 + Today.tm_min) When.tm_mday++;
  mktime(&When);
  char Stamp[40];
  snprintf(Stamp, sizeof Stamp, "\"%04d%02d%02d%02d%02d00\"", When.tm_year + 1900, When.tm_mon + 1,
           When.tm_mday, Hour, Minute);
  StoreFilledCode(pOption, Code.substr(0, At) + Stamp + Code.substr(At + 5));
  return 1;
}

int SetUIDelay(PpdOption* pOption, int Hour, int Minute, int Pm) {
  return SetUIDelayAt(pOption, Hour, Minute, Pm, time(nullptr));
}

const PpdOption* UnfilledTimeChoice(const char** ppKeyword) {
  int Entries = features ? FeatureEntries() : 0;
  for (int i = 0; i < Entries; i++) {
    const DialogFeature* f = &features[i];
    PpdItem* pItem = FeatureItem(f);
    if (!pItem || pItem->State || f->Type == FeatureGroup) continue;
    const PpdOption* pOption = SelectedOption(f);
    const char* pCode = pOption && !pOption->State ? GetChoiceCode(pOption) : nullptr;
    if (!pCode || !strstr(pCode, "%t1")) continue;
    if (ppKeyword) *ppKeyword = pItem->Name ? pItem->Name : "";
    return pOption;
  }
  return nullptr;
}

// ------------------------------------------------------ saved job settings

// 1 when the feature pKeyword has a choice selected.
static int HasSelectedChoice(const char* pKeyword) {
  int Entries = features ? FeatureEntries() : 0;
  for (int i = 0; i < Entries; i++) {
    PpdItem* pItem = FeatureItem(&features[i]);
    if (pItem && pItem->Name && strcmp(pItem->Name, pKeyword) == 0 && SelectedOption(&features[i])) return 1;
  }
  return 0;
}

// The code one generator leaves in the job feature code, taken out.
static std::string TakeCode() {
  char* p = TakeJobFeatureCode();
  std::string Code = p ? p : "";
  PutMem(p);
  return Code;
}

void SavePostscriptSettings(FILE* pOut) {
  if (!pOut) return;
  const UnixMods* m = pModelUMods;
  auto Set = [](const char* p) { return p && *p; };
  if (m && Set(m->UEL)) fprintf(pOut, ".uel %s\n", m->UEL);
  if (m && Set(m->DuplexList)) fprintf(pOut, ".duplex %i\n", TestFeature("Duplex", m->DuplexList));
  if (m && Set(m->StapleList)) fprintf(pOut, ".staple %i\n", TestFeature("BRStaple", m->StapleList));
  const char* pCollating = m && Set(m->Collator) ? strchr(m->Collator, ' ') : nullptr;
  if (pCollating && TestFeature("OutputBin", pCollating + 1)) fprintf(pOut, ".collate %i\n", atoi(m->Collator));
  if (m && Set(m->OffSet) && TestFeature("OutputBin", m->OffSet)) fprintf(pOut, ".offset %s\n", m->OffSet);

  // The code pieces; a secure job's would carry its password or PIN.
  if (!flSecure && !pPassword1 && !pPassword2) {
    std::string Building = TakeCode();
    std::string Exclude = HasSelectedChoice("BPInputSlot") || HasSelectedChoice("BPPageSize")
                              ? ",InputSlot,PageSize,"
                              : ",BPInputSlot,BPPageSize,InputSlot,PageSize,";
    if (m && Set(m->BPIgnoreUIList)) Exclude += m->BPIgnoreUIList;
    GenSetup(1, Exclude.c_str(), 1);
    fprintf(pOut, ".bpss\n%s\n.bpse\n", TakeCode().c_str());
    GenPJLCode(nullptr);
    fprintf(pOut, ".pjls\n%s.pjle\n", TakeCode().c_str());
    GenSetup(0, ",BPInputSlot,BPPageSize,", 0);
    fprintf(pOut, ".jpss\n%s\n.jpse\n", TakeCode().c_str());
    if (!Building.empty()) AddFeatureCode(nullptr, Building.c_str(), nullptr);
  }

  const TextParams& t = TextJobParams;
  fprintf(pOut, ".pmodel %s\n", pPrinterModel ? pPrinterModel : "Brenn printer");
  fprintf(pOut, ".tlm %f\n.trm %f\n.ttm %f\n.tbm %f\n", t.LeftMargin, t.RightMargin, t.TopMargin, t.BottomMargin);
  fprintf(pOut, ".tpw %f\n.tph %f\n", t.PageWidth, t.PageHeight);
  fprintf(pOut, ".tfs %f\n.tls %f\n", t.FontSize, t.LineHeight > 0 ? t.LineHeight : 10.0);
  fprintf(pOut, ".tts %i\n.to %i\n.ta %i\n", t.TabWidth, t.Orientation, t.Rotation);
  if (!TextJobParams.pFont) TextJobParams.pFont = SaveStr("%s", pASCIIFont ? pASCIIFont : "Courier");
  fprintf(pOut, ".tf %s\n", TextJobParams.pFont);
  if (m && m->NumCopies) flNumCopies = 1;
  fprintf(pOut, ".nc %i\n", flNumCopies);
}
