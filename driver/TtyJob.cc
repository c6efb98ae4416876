// TtyJob.cc - the job's output variables, the job number and data file of a
// printer directory, routing of pre-built jobs, and the hooks to the steps
// of other modules.
#include "driver/TtyJob.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
#include "driver/Option.h"
#include "driver/ParsePpd.h"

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

// The data file's mode: readable by the spooler's users, writable only by
// the job's owner, whatever the umask.
static const mode_t DataFileMode = 0644;

// The job number file: every user who prints on the printer rewrites it.
static const mode_t JobNumberFileMode = 0666;

// Messages of this module.
static const char TtyJobError001[] = "%s is not available in this build";
static const char TtyJobError002[] = "ERROR: can't open file, %s\n";
static const char TtyJobError003[] =
    "ERROR: job number file %s refused: it must be a regular file owned by the printer "
    "directory's owner or by you\n";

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

// Rewrites .qs with the number ("%i", no line end). 0 on failure.
static int StoreJobNumber(int Fd, int Number) {
  char Buf[16];
  int Len = snprintf(Buf, sizeof Buf, "%i", Number);
  if (ftruncate(Fd, 0) != 0) return 0;
  return pwrite(Fd, Buf, Len, 0) == Len;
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

int OpenJobDataFile(const char* pDir, const char* pFirstFile) {
  if (!pDir) return 1;
  struct stat Dir;
  if (stat(pDir, &Dir) != 0 || !S_ISDIR(Dir.st_mode)) return 3;
  char* pQs = SaveStr("%s/%s", pDir, JobNumberFile);
  UniqueFd Qs(OpenJobNumberFile(pQs, Dir));
  PutMem(pQs);
  if (Qs.Get() < 0) return 1;
  // Jobs started together on one printer take their numbers one at a time.
  while (flock(Qs.Get(), LOCK_EX) != 0 && errno == EINTR) {
  }
  const char* pName = StripPath(pFirstFile ? pFirstFile : "");
  std::string Name = pName;
  int Number = NextJobNumberFd(Qs.Get());
  int Fd = -1;
  // A number whose data file is left from another job is skipped.
  for (int Tries = 0; Tries < JobNumberLimit; Tries++) {
    if (pDFile) PutMem(pDFile);
    pDFile = SaveStr("%s/d%i.%s", pDir, Number, Name.c_str());
    Fd = open(pDFile, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, DataFileMode);
    if (Fd >= 0 || errno != EEXIST) break;
    Number = (Number + 1) % JobNumberLimit;
  }
  if (Fd < 0) return 2;
  StoreJobNumber(Qs.Get(), Number);
  flock(Qs.Get(), LOCK_UN);
  fchmod(Fd, DataFileMode);
  JobNumber = Number;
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
    Status = SysCmd(CmdNone, 0, {pBsf, pFile});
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

void CallSetCustomPaper(int, const char*, const char*) {}

void CallMultiPrintCheck() {}

void CallGenMultiPrint() {}

int CallCupsStateExists() { return 0; }

void CallPassJobToLp(const char*, const char*) { NotAvailable("passing a routed job to a queue"); }

void CallRunSettingsDialog() { NotAvailable("the settings dialog"); }

void CallRunPhonebook(const char*) { NotAvailable("the phonebook dialog"); }

void CallCupsRouting(const char*, const char*) { NotAvailable("routing of CUPS job sets"); }

char* CallWriteOptionsSheet() { NotAvailable("the options sheet"); }

void CallPrintJob() { NotAvailable("printing"); }
