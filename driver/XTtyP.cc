// XTtyP.cc - documents, job headers and banner pages of a job, and the
// per-file steps from the first document to the headers.
#include "driver/XTtyP.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/Dbm.h"
#include "common/KvaCommonUtils.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "common/SysCmd.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/Fax.h"
#include "driver/Option.h"
#include "driver/PageSet.h"
#include "driver/ParsePpd.h"
#include "driver/TtyFeature.h"
#include "driver/TtyJob.h"
#include "driver/TtyUtils.h"
#include "driver/ascii_print.h"

char* pBannerData = nullptr;
long FileSizes[FileArrayMax];
unsigned char FileDocFlags[FileArrayMax];

// Messages of this module.
static const char XTtyPError001[] = "Error: couldn't open input file %s\n";
static const char XTtyPError002[] = "Can't write to %s";
static const char XTtyPError003[] = "ERROR: %s is empty: left out of the job\n";
static const char XTtyPError004[] = "ERROR: can't read %s: %s: left out of the job\n";
static const char XTtyPError005[] =
    "ERROR: %s holds binary data, not a document: left out of the job\n";
static const char XTtyPError006[] =
    "ERROR: %s could not be converted to PostScript (%s): left out of the job\n";
static const char XTtyPError007[] = "ERROR: Can't locate %s\n";
static const char XTtyPError008[] = "ERROR: no document of the job could be printed\n";
static const char XTtyPError009[] = "ERROR: can't make a temporary file in %s: %s\n";
static const char XTtyPWarning011[] =
    "WARNING: %s has no page comments: its pages cannot be chosen, ordered or put several on a sheet; printed whole\n";
static const char XTtyPError010[] =
    "ERROR: %s=%s holds the job until a time of day, and no time was given: nothing is printed\n";
static const char XTtyPError011[] = "ERROR: %s is not a plain file: left out of the job\n";

// Bytes of a document read to tell its kind.
static const int SignatureSize = 512;
static const int PeekSize = 511;
static const int BlockSize = 64 * 1024;
static const char CtrlD = 0x04;
static const char Esc = 0x1b;

// ====================================================================
// Documents
// ====================================================================

// The signature table, tried in order on the first bytes of a file.
static const struct {
  const char* Name;
  const char* Bytes;
  int Length;
} Formats[] = {
    {"int", "[ID]", 4},
    {"sunras", "\x59\xa6\x6a\x95", 4},
    {"gif", "GIF87a", 6},
    {"gif", "GIF89a", 6},
    {"tif", "MM\x00\x2a", 4},
    {"tif", "II\x2a\x00", 4},
    {"jpg", "\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11},
    {"jpg", "\xff\xd8\xff", 3},
    {"ps", "%!", 2},
    {"psb", "\x01M%!", 4},
    {"png", "\x89PNG\r\n\x1a\n", 8},
    {"pdf", "%PDF-", 5},
};

// Type names that give the job type at once, and those job types.
static const char TypeList[] =
    ",PostScript,gif,jpg,jpeg,tif,tiff,sunras,rasterfile,png,bmp,pnm,pdf,";
static const int TypeListJobTypes[] = {JobTypePS,   JobTypeGif,  JobTypeJpeg,      JobTypeJpeg,
                                       JobTypeTiff, JobTypeTiff, JobTypeSunRaster, JobTypeSunRaster,
                                       JobTypePng,  JobTypeBmp,  JobTypePnm,       JobTypePdf};

// Reads from Fd until Size bytes or its end: the count, -1 on a read error.
static int ReadFull(int Fd, char* pBuf, int Size) {
  int Got = 0;
  while (Got < Size) {
    ssize_t n = read(Fd, pBuf + Got, Size - Got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    Got += static_cast<int>(n);
  }
  return Got;
}

// Opens a document for reading: only a plain file, which a FIFO (that
// would wait for a writer), a device or a directory is not; errno EISDIR or
// EINVAL for those. -1 on failure.
static int OpenDocument(const char* pPath) {
  UniqueFd Fd(open(pPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (Fd.Get() < 0) return -1;
  struct stat St;
  if (fstat(Fd.Get(), &St) != 0) return -1;
  if (!S_ISREG(St.st_mode)) {
    errno = S_ISDIR(St.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  fcntl(Fd.Get(), F_SETFL, fcntl(Fd.Get(), F_GETFL) & ~O_NONBLOCK);
  return Fd.Release();
}

// Reads up to Size bytes from the start of the file; -1 when it cannot be
// opened or read (errno tells why).
static int ReadHead(const char* pPath, char* pBuf, int Size) {
  UniqueFd Fd(OpenDocument(pPath));
  if (Fd.Get() < 0) return -1;
  return ReadFull(Fd.Get(), pBuf, Size);
}

// A Windows bitmap: "BM", then an information header of one of the sizes
// its versions use, so a text beginning with "BM" stays text.
static int IsBmp(const char* pBuf, int n) {
  if (n < 18 || memcmp(pBuf, "BM", 2) != 0) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pBuf) + 14;
  unsigned long Size = p[0] | p[1] << 8 | static_cast<unsigned long>(p[2]) << 16 |
                       static_cast<unsigned long>(p[3]) << 24;
  return Size == 12 || Size == 40 || Size == 52 || Size == 56 || Size == 64 || Size == 108 ||
         Size == 124;
}

// A portable anymap: "P1" to "P6", white space, then width and height as
// numbers (comments may come between).
static int IsPnm(const char* pBuf, int n) {
  if (n < 3 || pBuf[0] != 'P' || pBuf[1] < '1' || pBuf[1] > '6') return 0;
  int i = 2, Numbers = 0;
  while (Numbers < 2) {
    int Gap = 0;
    for (;;) {
      while (i < n && isspace(static_cast<unsigned char>(pBuf[i]))) i++, Gap = 1;
      if (i >= n || pBuf[i] != '#') break;
      while (i < n && pBuf[i] != '\n') i++;
      Gap = 1;
    }
    if (!Gap || i >= n || !isdigit(static_cast<unsigned char>(pBuf[i]))) return 0;
    while (i < n && isdigit(static_cast<unsigned char>(pBuf[i]))) i++;
    Numbers++;
  }
  return i < n && isspace(static_cast<unsigned char>(pBuf[i]));
}

const char* FindFileType(const char* pPath) {
  char Buf[SignatureSize];
  int n = pPath ? ReadHead(pPath, Buf, sizeof Buf) : -1;
  if (n < 0) return "unknown - cannot open file";
  for (const auto& f : Formats)
    if (n >= f.Length && memcmp(Buf, f.Bytes, f.Length) == 0) return f.Name;
  if (IsBmp(Buf, n)) return "bmp";
  if (IsPnm(Buf, n)) return "pnm";
  return "unknown";
}

void InitJobParams() {
  job_params.pDocument = nullptr;
  job_params.JobType = JobTypeText;
  job_params.DocFlag = 0;
  job_params.Copies = CopyCnt;
  job_params.TextOption = 0;
  SetupAscIIParams();
}

// The private copy of standard input, once it was read.
static char* pStdinCopy = nullptr;

// A new private file (O_EXCL, mode 0600) in the printer directory, or in
// the temporary directory when that cannot take it; its name in *pPath.
static int MakeTempFile(const char* pStem, std::string* pPath) {
  const char* pTmp = getenv("TMPDIR");
  std::string Dirs[] = {pPrinterPath && *pPrinterPath ? pPrinterPath : "",
                        pTmp && *pTmp ? pTmp : "/tmp"};
  for (const std::string& Dir : Dirs) {
    if (Dir.empty()) continue;
    std::string Tmpl = Dir + "/" + pStem + ".XXXXXX";
    int Fd = mkostemp(&Tmpl[0], O_CLOEXEC);
    // Marked as a live job's file; one a cleaner took first is made anew.
    while (Fd >= 0 && !MarkJobFile(Fd, Tmpl.c_str())) {
      close(Fd);
      Tmpl = Dir + "/" + pStem + ".XXXXXX";
      Fd = mkostemp(&Tmpl[0], O_CLOEXEC);
    }
    if (Fd >= 0) {
      *pPath = Tmpl;
      return Fd;
    }
  }
  fprintf(stderr, XTtyPError009, pPrinterPath ? pPrinterPath : "/tmp", strerror(errno));
  return -1;
}

// Copies all of standard input into a private file, once. 1 when done.
static int CopyStdin() {
  if (pStdinCopy) return 1;
  std::string Path;
  UniqueFd Fd(MakeTempFile("stdin", &Path));
  if (Fd.Get() < 0) return 0;
  char Buf[8192];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, Buf, sizeof Buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (write(Fd.Get(), Buf, n) != n) {
      unlink(Path.c_str());
      fprintf(stderr, XTtyPError004, "standard input", strerror(errno));
      return 0;
    }
  }
  pStdinCopy = SaveStr("%s", Path.c_str());
  return 1;
}

void RemoveDocumentTemps() {
  if (!pStdinCopy) return;
  UnmarkJobFile(pStdinCopy);
  unlink(pStdinCopy);
  PutMem(pStdinCopy);
  pStdinCopy = nullptr;
}

// The file that holds a document: the path, or the copy of standard input.
static const char* DocumentFile(const char* pPath) { return pPath ? pPath : pStdinCopy; }

// The name a document is shown by in messages.
static const char* DocumentName(const char* pPath) { return pPath ? pPath : "standard input"; }

// Reads the first bytes of a document under a shared lock: a lock another
// process holds (for writing) is waited for, one second at a time, six
// tries in all; then the bytes are read regardless. -1 on failure (errno).
static int PeekDocument(const char* pPath, char* pBuf, int Size) {
  UniqueFd Fd(OpenDocument(pPath));
  if (Fd.Get() < 0) return -1;
  struct flock Lock {};
  Lock.l_type = F_RDLCK;
  Lock.l_whence = SEEK_SET;
  int Locked = 0;
  for (int Try = 0; Try < 6; Try++) {
    if (fcntl(Fd.Get(), F_SETLK, &Lock) == 0) {
      Locked = 1;
      break;
    }
    if (errno != EACCES && errno != EAGAIN) break;
    if (Try < 5) sleep(1);
  }
  int Got = ReadFull(Fd.Get(), pBuf, Size);
  if (Got < 0) return -1;
  if (Locked) {
    Lock.l_type = F_UNLCK;
    fcntl(Fd.Get(), F_SETLK, &Lock);
  }
  return Got;
}

// Binary data: a NUL byte, or more than one in twenty bytes a control
// character that no text uses.
static int LooksBinary(const char* pBuf, int n) {
  int Odd = 0;
  for (int i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(pBuf[i]);
    if (c == 0) return 1;
    if ((c < 32 && !strchr("\t\n\r\f\b\x04\x1a", c)) || c == 127) Odd++;
  }
  return Odd * 20 > n;
}

int LoadDocument(const char* pPath) {
  job_params.DocFlag = 0;
  job_params.pDocument = pPath ? const_cast<char*>(pPath) : nullptr;
  if (!pPath && !CopyStdin()) return 0;
  const char* pFile = DocumentFile(pPath);
  int Listed = FindToken(FindFileType(pFile), TypeList);
  char Buf[PeekSize];
  int n = PeekDocument(pFile, Buf, sizeof Buf);
  if (n < 0) {
    if (errno == ENOENT || errno == EACCES || errno == EPERM)
      fprintf(stderr, XTtyPError001, DocumentName(pPath));
    else if (errno == EINVAL)
      fprintf(stderr, XTtyPError011, DocumentName(pPath));
    else
      fprintf(stderr, XTtyPError004, DocumentName(pPath), strerror(errno));
    return 0;
  }
  if (n == 0) {
    fprintf(stderr, XTtyPError003, DocumentName(pPath));
    return 0;
  }
  if (Listed > 0) {
    job_params.JobType = TypeListJobTypes[Listed - 1];
    return 1;
  }
  int Start = 0;
  while (Start < n && Buf[Start] == CtrlD) Start++;
  std::string Head(Buf + Start, n - Start);
  if (Head.find("%%Creator: kprkvxxtty") != std::string::npos) {
    // Prepared by this program: relayed without a new header.
    flRelayOption = 1;
    flFeatures = 0;
    flPreformattedPSCode = 1;
    job_params.JobType = JobTypePS;
  } else if (Head.compare(0, 2, "%!") == 0) {
    job_params.JobType = JobTypePS;
  } else if (Head.compare(0, 4, "\x01M%!") == 0) {
    job_params.JobType = JobTypePS;
    job_params.DocFlag = 1;
  } else if (Head.find(Esc) != std::string::npos) {
    job_params.JobType = JobTypeRaw;
  } else if (LooksBinary(Head.data(), static_cast<int>(Head.size()))) {
    fprintf(stderr, XTtyPError005, DocumentName(pPath));
    return 0;
  } else {
    job_params.JobType = JobTypeText;
  }
  return 1;
}

// The two numbers after the first '[' of a choice's code, else 612 x 792.
static void PageFromCode(const char* pCode, double* pWidth, double* pHeight) {
  int Width = 0, Height = 0;
  const char* p = pCode ? strchr(pCode, '[') : nullptr;
  if (!p || sscanf(p + 1, "%d %d", &Width, &Height) != 2) {
    Width = 612;
    Height = 792;
  }
  *pWidth = Width;
  *pHeight = Height;
}

// The selected option of an item: its feature's, else the PPD default.
static PpdOption* SelectedOf(const char* pKeyword, int* pIndex) {
  PpdItem* pItem = FetchPpdItemByName(pKeyword);
  if (!pItem || !pItem->pOptions || pItem->OptionCnt <= 0) return nullptr;
  int Index = pItem->DefaultPos - 1;
  if (DialogFeature* f = TtyFindFeature(pKeyword)) Index = static_cast<int>(f->Current);
  if (pItem->UIType == UITypePickMany) Index = pItem->DefaultPos - 1;
  if (Index < 0 || Index >= pItem->OptionCnt) return nullptr;
  if (pIndex) *pIndex = Index;
  return &pItem->pOptions[Index];
}

// Page size of one parameter set from the selected choice of pKeyword.
static void SetupPage(TextParams* p, const char* pKeyword) {
  int Index = -1;
  PpdOption* pOption = PpdTable ? SelectedOf(pKeyword, &Index) : nullptr;
  PpdItem* pItem = PpdTable ? FetchPpdItemByName(pKeyword) : nullptr;
  int Custom = pItem && pModelUMods && pModelUMods->CustomPaperMinMax &&
               Index == pItem->OptionCnt - 1;
  PageFromCode(pOption && !Custom ? pOption->Value : nullptr, &p->PageWidth, &p->PageHeight);
}

void SetupAscIIParams() {
  TextParams* Sets[] = {&TextJobParams, &BPTextJobParams};
  for (TextParams* p : Sets) {
    *p = TextParams{};
    p->LeftMargin = p->TopMargin = p->BottomMargin = p->RightMargin = 18;
    p->Orientation = job_params.TextOption;
    p->Rotation = 90;
    p->pFont = pASCIIFont;
    p->FontSize = FontSize > 0 ? FontSize : 10;
    p->LineHeight = 10.0;
    p->TabWidth = 8;
  }
  SetupPage(&TextJobParams, "PageSize");
  SetupPage(&BPTextJobParams, "BPPageSize");
}

void FetchJobFontList() {
  PutMem(pPPDFontList);
  pPPDFontList = nullptr;
  std::string Font = "Courier";
  PpdItem* pFonts = FetchPpdItemByName("Font");
  if (pModelUMods && pModelUMods->PSFontList && pFonts && pFonts->OptionCnt > 0) {
    std::string List = ",";
    for (int i = 0; i < pFonts->OptionCnt; i++)
      if (pFonts->pOptions[i].Name) List += std::string(pFonts->pOptions[i].Name) + ",";
    pPPDFontList = SaveStr("%s", List.c_str());
    if (pFonts->DefaultOption && FindTokenWithDelim(pPPDFontList, pFonts->DefaultOption, ','))
      Font = pFonts->DefaultOption;
  }
  if (pCmdFontName && *pCmdFontName &&
      (!pPPDFontList || FindTokenWithDelim(pPPDFontList, pCmdFontName, ',')))
    Font = pCmdFontName;
  PutMem(pASCIIFont);
  pASCIIFont = SaveStr("%s", Font.c_str());
}

// ------------------------------------------------------------ copying

// Writes n bytes to the data file; a failed write ends the job.
static void PutData(const char* p, size_t n) {
  if (n == 0) return;
  if (!pPrintOut || fwrite(p, 1, n, pPrintOut) != n) {
    ErrorMsg(2, JobFailStatus(KvFailJob), XTtyPError002, pDFile ? pDFile : "");
  }
}

// The first byte of the document after its leading Ctrl-D bytes and a
// binary-protocol prefix 01 'M' before "%!"; Size when nothing else is
// left. -1 on a read error.
static long long DocumentStart(int Fd, long long Size) {
  char Buf[BlockSize];
  long long Pos = 0;
  while (Pos < Size) {
    ssize_t n = pread(Fd, Buf, sizeof Buf, Pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? -1 : Size;
    ssize_t i = 0;
    while (i < n && Buf[i] == CtrlD) i++;
    Pos += i;
    if (i < n) break;
  }
  char Head[4];
  if (Pos + 4 <= Size && pread(Fd, Head, 4, Pos) == 4 && memcmp(Head, "\x01M%!", 4) == 0) Pos += 2;
  return Pos;
}

// The end of the document before its trailing Ctrl-D bytes, at least
// Start. -1 on a read error.
static long long DocumentEnd(int Fd, long long Start, long long Size) {
  char Buf[BlockSize];
  long long End = Size;
  while (End > Start) {
    long long Want = End - Start < BlockSize ? End - Start : BlockSize;
    ssize_t n = pread(Fd, Buf, static_cast<size_t>(Want), End - Want);
    if (n < 0 && errno == EINTR) continue;
    if (n != Want) return -1;
    ssize_t i = n;
    while (i > 0 && Buf[i - 1] == CtrlD) i--;
    End -= n - i;
    if (i > 0) break;
  }
  return End;
}

long WriteFile(const char* pPath) {
  const char* pFile = DocumentFile(pPath);
  UniqueFd Fd(pFile ? OpenDocument(pFile) : -1);
  if (Fd.Get() < 0) {
    fprintf(stderr, XTtyPError001, DocumentName(pPath));
    return -1;
  }
  // The bytes go unchanged, so the document stays in its file: only its
  // ends are read here, the rest once, into the job file.
  struct stat St;
  long long Start = 0, End = -1;
  if (fstat(Fd.Get(), &St) == 0) {
    End = St.st_size;
    if (job_params.JobType != JobTypeRaw) {
      Start = DocumentStart(Fd.Get(), End);
      End = Start < 0 ? -1 : DocumentEnd(Fd.Get(), Start, End);
    }
  }
  if (End < 0) {
    fprintf(stderr, XTtyPError004, DocumentName(pPath), strerror(errno));
    return -1;
  }
  if (End > Start && PageSetActive(&JobPages)) {
    // Pages to select, place or reorder are read back from the data file:
    // the document is copied there.
    char Buf[BlockSize];
    for (long long Pos = Start; Pos < End;) {
      long long Want = End - Pos < BlockSize ? End - Pos : BlockSize;
      ssize_t n = pread(Fd.Get(), Buf, static_cast<size_t>(Want), Pos);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fprintf(stderr, XTtyPError004, DocumentName(pPath), n < 0 ? strerror(errno) : "it shrank");
        return -1;
      }
      PutData(Buf, static_cast<size_t>(n));
      Pos += n;
    }
  } else if (End > Start) {
    AddDocumentPiece(Fd.Release(), Start, End - Start);
  }
  return static_cast<long>(End - Start);
}

// ---------------------------------------------------------- converters

// A private temporary file removed when the guard goes.
struct TempFile {
  std::string Path;
  int Fd = -1;
  explicit TempFile(const char* pStem) { Fd = MakeTempFile(pStem, &Path); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (Fd >= 0) close(Fd);
    UnmarkJobFile(Path.c_str());
    if (!Path.empty()) unlink(Path.c_str());
  }
};

// A private directory (mode 0700) in the printer directory or the temporary
// directory, removed with what is in it when the guard goes.
struct TempDirectory {
  std::string Path;
  explicit TempDirectory(const char* pStem) {
    const char* pTmp = getenv("TMPDIR");
    std::string Dirs[] = {pPrinterPath && *pPrinterPath ? pPrinterPath : "",
                          pTmp && *pTmp ? pTmp : "/tmp"};
    for (const std::string& Dir : Dirs) {
      if (Dir.empty()) continue;
      std::string Tmpl = Dir + "/" + pStem + ".XXXXXX";
      if (mkdtemp(&Tmpl[0])) {
        // Marked as a live job's directory until the process ends.
        UniqueFd Fd(open(Tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!MarkJobFile(Fd.Get(), Tmpl.c_str())) {
          rmdir(Tmpl.c_str());
          continue;
        }
        Path = Tmpl;
        return;
      }
    }
    fprintf(stderr, XTtyPError009, pPrinterPath ? pPrinterPath : "/tmp", strerror(errno));
  }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  ~TempDirectory() {
    if (Path.empty()) return;
    if (DIR* d = opendir(Path.c_str())) {
      while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
          unlink((Path + "/" + e->d_name).c_str());
      closedir(d);
    }
    UnmarkJobFile(Path.c_str());
    rmdir(Path.c_str());
  }
};

// Runs the program with its standard output on OutFd and, when InFd is
// given, its standard input on InFd (no shell). Returns its exit status;
// 127 when it could not be started.
static int RunToFd(const std::vector<const char*>& Argv, int OutFd, int InFd = -1) {
  if (access(Argv[0], X_OK) != 0) return 127;
  fflush(stdout);
  UniqueFd SavedOut(dup(STDOUT_FILENO));
  UniqueFd SavedIn(InFd >= 0 ? dup(STDIN_FILENO) : -1);
  if (SavedOut.Get() < 0 || (InFd >= 0 && SavedIn.Get() < 0)) return 127;
  dup2(OutFd, STDOUT_FILENO);
  if (InFd >= 0) dup2(InFd, STDIN_FILENO);
  int Status = SysCmdV(-CmdNone1, 1, Argv.data(), static_cast<int>(Argv.size()));
  fflush(stdout);
  dup2(SavedOut.Get(), STDOUT_FILENO);
  if (InFd >= 0) dup2(SavedIn.Get(), STDIN_FILENO);
  return Status;
}

// Appends the whole file to the data file; the bytes copied.
static long CopyIntoData(int Fd) {
  lseek(Fd, 0, SEEK_SET);
  char Buf[8192];
  long Copied = 0;
  for (;;) {
    ssize_t n = read(Fd, Buf, sizeof Buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    PutData(Buf, n);
    Copied += n;
  }
  return Copied;
}

// The size of an open file.
static long FdSize(int Fd) {
  struct stat St;
  return fstat(Fd, &St) == 0 ? static_cast<long>(St.st_size) : 0;
}

// The end of a conversion: its output into the data file when the
// converter succeeded and wrote something (1), else a message naming the
// document and what went wrong (0).
static int FinishConversion(int Status, int OutFd, const char* pConverter, const char* pPath) {
  if (Status == 0 && FdSize(OutFd) == 0) Status = -1;
  if (Status == 0) {
    CopyIntoData(OutFd);
    return 1;
  }
  std::string Why = pConverter;
  if (Status < 0)
    Why += " produced nothing";
  else if (Status == 127)
    Why += " could not be run";
  else
    Why += " failed with status " + std::to_string(Status);
  fprintf(stderr, XTtyPError006, DocumentName(pPath), Why.c_str());
  return 0;
}

int ConvertFileToPs(int Type, const char* pPath) {
  static const struct {
    int Type;
    const char* Word;
  } Readers[] = {{JobTypeGif, "rgif"}, {JobTypeJpeg, "rjpg"}, {JobTypeSunRaster, "rras"},
                 {JobTypeTiff, "rtif"}, {JobTypePng, "rpng"},  {JobTypeBmp, "rbmp"},
                 {JobTypePnm, "rpnm"}};
  const char* pWord = nullptr;
  for (const auto& r : Readers)
    if (r.Type == Type) pWord = r.Word;
  const char* pFile = DocumentFile(pPath);
  if (!pWord || !pFile) return 0;
  std::string Duv = std::string(pToolPath ? pToolPath : ".") + "/bin/duv";
  TempFile Ri("ri"), Po("po");
  if (Ri.Fd < 0 || Po.Fd < 0) return 0;
  int Status = RunToFd({Duv.c_str(), pWord, pFile}, Ri.Fd);
  if (Status == 0 && FdSize(Ri.Fd) == 0) Status = -1;
  if (Status == 0) Status = RunToFd({Duv.c_str(), "w", "-infile", Ri.Path.c_str()}, Po.Fd);
  return FinishConversion(Status, Po.Fd, "the image converter", pPath);
}

int ConvertPdfToPs(const char* pPath) {
  const char* pFile = DocumentFile(pPath);
  if (!pFile) return 0;
  std::string Duv = std::string(pToolPath ? pToolPath : ".") + "/bin/duv";
  // The pages fit the paper of the job's page size.
  std::string Width = std::to_string(static_cast<long>(TextJobParams.PageWidth + 0.5));
  std::string Height = std::to_string(static_cast<long>(TextJobParams.PageHeight + 0.5));
  TempFile Po("po");
  if (Po.Fd < 0) return 0;
  int Status = RunToFd({Duv.c_str(), "pdf", Width.c_str(), Height.c_str(), pFile}, Po.Fd);
  return FinishConversion(Status, Po.Fd, "the PDF converter", pPath);
}

// The name a document goes by on its pages: the file's name without its
// directory, or "standard input".
static std::string DocumentTitle(const char* pPath) {
  return pPath ? std::string(StripPath(pPath)) : DocumentName(pPath);
}

// Writes Text into the new file Path (mode 0600). 0 on failure.
static int WriteNewFile(const std::string& Path, const std::string& Text) {
  UniqueFd Fd(open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  return Fd.Get() >= 0 &&
         write(Fd.Get(), Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
}

// The formatter's own map files for encodings and fonts ("--which"), in
// that order; empty when it does not name both.
static std::vector<std::string> FormatterMaps(const std::string& A2ps, const std::string& Dir) {
  std::string Which = Dir + "/which";
  UniqueFd Out(open(Which.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (Out.Get() < 0 ||
      RunToFd({A2ps.c_str(), "--which", "encoding.map", "fonts.map"}, Out.Get()) != 0)
    return {};
  UniqueFile f(fopen(Which.c_str(), "r"));
  std::vector<std::string> Maps;
  char Line[4096];
  while (f && fgets(Line, sizeof Line, f.get())) {
    Line[strcspn(Line, "\n")] = 0;
    if (Line[0] == '/') Maps.push_back(Line);
  }
  if (Maps.size() != 2) Maps.clear();
  return Maps;
}

// The text code as an encoding of the formatter, "kvtext", in the private
// directory Dir that its library path searches first: the encoding's
// description, and Courier metrics holding each of its glyphs (the
// formatter prints only characters its metrics know, and its own lack the
// euro) for the four Courier faces. 0 when the formatter's own maps, which
// the new ones include, are not found.
static int WriteTextCodeEncoding(const std::string& A2ps, const std::string& Dir) {
  std::vector<std::string> Maps = FormatterMaps(A2ps, Dir);
  if (Maps.empty()) return 0;
  std::string Vector, Metrics;
  int Glyphs = 0;
  for (int Code = 0; Code < 256; Code++) {
    const char* pGlyph = TextCodeGlyph(Code);
    Vector += std::string(pGlyph ? pGlyph : ".notdef") + (Code % 8 == 7 ? "\n" : " ");
    if (!pGlyph) continue;
    Metrics += "C " + std::to_string(Code) + " ; WX 600 ; N " + pGlyph + " ; B 0 -157 600 629 ;\n";
    Glyphs++;
  }
  // In a map the last line for a name wins.
  std::string Fonts = "*** " + Maps[1] + "\n";
  for (const char* pFace : {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"})
    Fonts += std::string(pFace) + " kvtext\n";
  return WriteNewFile(Dir + "/encoding.map", "*** " + Maps[0] + "\nkvtext kvtext\n") &&
         WriteNewFile(Dir + "/fonts.map", Fonts) &&
         WriteNewFile(Dir + "/kvtext.edf", "Name: kvtext\nDefault: Courier\nVector:\n" + Vector) &&
         WriteNewFile(Dir + "/kvtext.afm",
                      "StartFontMetrics 4.1\nFontName Courier\nFamilyName Courier\n"
                      "IsFixedPitch true\nFontBBox -23 -250 715 805\nUnderlinePosition -100\n"
                      "UnderlineThickness 50\nEncodingScheme FontSpecific\nAscender 629\n"
                      "Descender -157\nStartCharMetrics " +
                          std::to_string(Glyphs) + "\n" + Metrics +
                          "EndCharMetrics\nEndFontMetrics\n");
}

// The formatter's arguments after its path for the layout Nup (2, 4, 6, 8,
// 9 or 16; any other value a manual page, one per sheet) in the job's
// orientation, on the medium "Job", in the encoding "kvtext" with TextCode
// (else Latin-1); the document comes from standard input.
static std::vector<std::string> FormatterArgs(int Nup, int TextCode) {
  // Columns and rows of pages on a sheet, and whether the sheet lies in
  // landscape, for portrait pages; landscape pages turn the sheet.
  static const struct {
    int Nup, Columns, Rows, Landscape;
  } Layouts[] = {
      {2, 2, 1, 1}, {4, 2, 2, 0}, {6, 3, 2, 1}, {8, 4, 2, 1}, {9, 3, 3, 0}, {16, 4, 4, 0},
  };
  int Landscape = TextJobParams.Orientation != 0;
  std::vector<std::string> Args = {"-q"};
  const auto* pLayout = static_cast<decltype(&Layouts[0])>(nullptr);
  for (const auto& l : Layouts)
    if (l.Nup == Nup) pLayout = &l;
  if (pLayout) {
    int Turn = Landscape;
    Args.push_back("--rows=" + std::to_string(Turn ? pLayout->Columns : pLayout->Rows));
    Args.push_back("--columns=" + std::to_string(Turn ? pLayout->Rows : pLayout->Columns));
    Args.push_back("--user-option=BRENN");
    Landscape = pLayout->Landscape != Turn;
  } else {
    Args.insert(Args.end(), {"-1", "-m"});
  }
  Args.insert(Args.end(), {Landscape ? "--landscape" : "--portrait", "--medium=Job",
                           "--delegate=no", TextCode ? "--encoding=kvtext" : "--encoding=latin1"});
  return Args;
}

// A2PS_CONFIG as it was before, again when the guard goes.
struct SavedFormatterConfig {
  std::string Value;
  bool Was;
  SavedFormatterConfig() {
    const char* p = getenv("A2PS_CONFIG");
    Was = p != nullptr;
    Value = p ? p : "";
  }
  SavedFormatterConfig(const SavedFormatterConfig&) = delete;
  SavedFormatterConfig& operator=(const SavedFormatterConfig&) = delete;
  ~SavedFormatterConfig() {
    if (Was)
      setenv("A2PS_CONFIG", Value.c_str(), 1);
    else
      unsetenv("A2PS_CONFIG");
  }
};

int ConvertFileToPsViaA2ps(int Nup, const char* pPath) {
  const char* pFile = DocumentFile(pPath);
  if (!pFile) return 0;
  std::string Tool = pToolPath ? pToolPath : ".";
  std::string A2ps = Tool + "/bin/bin/a2ps";
  // The formatter writes its output anew (and keeps a backup of a file it
  // replaces): it writes into a private directory that goes afterwards,
  // where its configuration for this document lies too.
  TempDirectory Dir("a2ps");
  if (Dir.Path.empty()) return 0;
  std::string Po = Dir.Path + "/po";

  // The formatter reads the document in the text code from standard input
  // (a file it is given by name it hands to a shell).
  UniqueFd Doc(OpenDocument(pFile));
  std::string TextPath = Dir.Path + "/text";
  UniqueFd Text(open(TextPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (Doc.Get() < 0 || Text.Get() < 0) {
    fprintf(stderr, XTtyPError001, DocumentName(pPath));
    return 0;
  }
  long Replaced = CopyInTextCode(Doc.Get(), Text.Get());
  if (Replaced < 0 || lseek(Text.Get(), 0, SEEK_SET) < 0) {
    fprintf(stderr, XTtyPError004, DocumentName(pPath), strerror(errno));
    return 0;
  }
  // The document by its own name: under a spooler its path is a temporary one.
  WarnReplacedChars(DocumentTitle(pPath).c_str(), Replaced);

  // Its configuration: the tool directory's, the job's paper as the medium
  // "Job" and the text code as the encoding "kvtext" where it can be given.
  SavedFormatterConfig Saved;
  setenv("A2PS_CONFIG", (Tool + "/bin/etc/a2ps.cfg").c_str(), 1);
  int TextCode = WriteTextCodeEncoding(A2ps, Dir.Path);
  std::string Config = "Include: " + Tool + "/bin/etc/a2ps.cfg\nMedium: Job " +
                       std::to_string(lround(TextJobParams.PageWidth)) + " " +
                       std::to_string(lround(TextJobParams.PageHeight)) + "\n";
  if (TextCode) Config += "PrependLibraryPath: " + Dir.Path + "\n";
  std::string ConfigPath = Dir.Path + "/a2ps.cfg";
  int Status = 127;
  if (WriteNewFile(ConfigPath, Config)) {
    setenv("A2PS_CONFIG", ConfigPath.c_str(), 1);
    std::vector<std::string> Args = FormatterArgs(Nup, TextCode);
    Args.insert(Args.end(), {"--stdin=" + TextCodeOf(DocumentTitle(pPath).c_str()), "-o", Po});
    std::vector<const char*> Argv = {A2ps.c_str()};
    for (const std::string& a : Args) Argv.push_back(a.c_str());
    UniqueFd Null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    Status = RunToFd(Argv, Null.Get() >= 0 ? Null.Get() : STDOUT_FILENO, Text.Get());
  }
  UniqueFd Out(open(Po.c_str(), O_RDONLY | O_CLOEXEC));
  if (Out.Get() < 0 && Status == 0) Status = -1;
  return FinishConversion(Status, Out.Get(), "the text formatter", pPath);
}

// The documents' length now.
static long DataLength() { return static_cast<long>(JobDataLength()); }

// The document written to the data file from Start on gets the job's page
// set (OwnText: the text converter wrote it). A document without page
// comments stays whole, with a warning.
static void ArrangeDocumentPages(long Start, int OwnText, const char* pPath) {
  long End = DataLength();
  std::string Doc(static_cast<size_t>(End - Start), '\0');
  // The data file is open for appending only.
  UniqueFd In(pDFile ? open(pDFile, O_RDONLY | O_CLOEXEC) : -1);
  if (In.Get() < 0 || pread(In.Get(), &Doc[0], Doc.size(), Start) != static_cast<ssize_t>(Doc.size())) return;
  std::string Out;
  if (!ArrangePages(Doc, &JobPages, OwnText, &Out)) {
    fprintf(stderr, XTtyPWarning011, DocumentName(pPath));
    return;
  }
  if (ftruncate(fileno(pPrintOut), Start) != 0) return;
  PutData(Out.data(), Out.size());
}

long PrintJobFile(const char* pPath) {
  long Start = DataLength();
  int Ok = 1;
  switch (job_params.JobType) {
    case JobTypeGif:
    case JobTypeJpeg:
    case JobTypeSunRaster:
    case JobTypeTiff:
    case JobTypePng:
    case JobTypeBmp:
    case JobTypePnm:
      Ok = ConvertFileToPs(job_params.JobType, pPath);
      break;
    case JobTypePdf:
      Ok = ConvertPdfToPs(pPath);
      break;
    case JobTypeText:
      if (flNUP)
        Ok = ConvertFileToPsViaA2ps(flNUP, pPath);
      else if (flManPage)
        Ok = ConvertFileToPsViaA2ps(0, pPath);
      else
        // The title names the document, not the directory it was kept in.
        Ok = ascii_print(DocumentFile(pPath), DocumentTitle(pPath).c_str(), &TextJobParams);
      break;
    default:
      Ok = WriteFile(pPath) >= 0;
      break;
  }
  if (Ok && DataLength() > Start && job_params.JobType != JobTypeRaw && PageSetActive(&JobPages))
    ArrangeDocumentPages(Start, job_params.JobType == JobTypeText && !flNUP && !flManPage, pPath);
  if (!Ok || DataLength() == Start) {
    // Nothing of a document left out stays in the data file.
    if (Ok) fprintf(stderr, XTtyPError003, DocumentName(pPath));
    CutJobData(Start);
    return 0;
  }
  if (pModelUMods && pModelUMods->PostJobCode && !flRelayOption && flFeatures)
    PutData(pModelUMods->PostJobCode, strlen(pModelUMods->PostJobCode));
  return DataLength() - Start;
}

// ====================================================================
// Headers
// ====================================================================

void PrintJobHeader(int Flags, const char* pExclude) {
  PutMem(TakeJobFeatureCode());
  GenPJLCode(pExclude);
  WriteHeader(pExclude);
  GenSetup(Flags, pExclude, job_params.Copies);
}

// A text for a header comment: no line ends or other control bytes.
static std::string CommentValue(const char* pText) {
  std::string Out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pText ? pText : ""); *p;
       p++)
    if (*p >= 32 && *p != 127) Out += static_cast<char>(*p);
  return Out;
}

// The job's user: the one named, else the login name (asked for once).
static std::string JobUser() {
  if (pPerson && *pPerson) return pPerson;
  static std::string Login;
  static bool Asked = false;
  if (!Asked) {
    char* pLogin = GetUserName();
    Login = pLogin ? pLogin : "";
    PutMem(pLogin);
    Asked = true;
  }
  return Login;
}

void WriteHeader(const char* pExclude) {
  GenPSWCode();
  AddFeatureCode(nullptr, "%!PS-Adobe-3.0\n%%BRNbegin\n", nullptr);
  if (pModelUMods && pModelUMods->PrePJLUICode)
    AddFeatureCode(nullptr, pModelUMods->PrePJLUICode, nullptr);
  int Fax = IsFaxJob();
  const char* pName = GivenJobName() ? GivenJobName() : job_params.pDocument ? job_params.pDocument : pJobName;
  if (Fax && pFaxRecipient) {
    GenHeadCode(pExclude);
    WriteFaxHeader(JobUser().c_str(), pName);
  } else {
    AddFeatureCode("%%BRNJOBOWNER=", DscText(CommentValue(JobUser().c_str())).c_str(), "\n");
    // Every header of the job carries the job's name (the name given, else
    // its first document), not the document loaded last.
    const char* pJob = pJobName && *pJobName ? pJobName : pName;
    AddFeatureCode("%%BRNJOBNAME=", DscText(CommentValue(pJob)).c_str(), "\n");
    AddFeatureCode(nullptr, "%%BRNNUMDOCUMENTS=1\n", nullptr);
    AddFeatureCodeF("%%%%BRNCOPYCOUNT=%d\n", job_params.Copies);
  }
  if (job_params.JobType == JobTypeText && !Fax) {
    AddFeatureCode(nullptr, "%%Creator: kprkvxxtty\n%%Pages: (atend)\n", nullptr);
    AddFeatureCodeF("%%%%BoundingBox: 0 0 %d %d\n",
                    static_cast<int>(TextJobParams.PageWidth + 0.999),
                    static_cast<int>(TextJobParams.PageHeight + 0.999));
  }
  if (!Fax) GenHeadCode(pExclude);
  AddFeatureCode(nullptr, "%%BRNend\n%%EndProlog\n\n", nullptr);
}

// The value of the first line of a PPD keyword, from the item or, for a
// keyword the option table keeps without its lines, from the file's entries.
static const char* PpdKeywordValue(const char* pKeyword) {
  if (const char* pValue = GetPpdValue(pKeyword)) return pValue;
  for (int i = 0; PpdEntries && i < PpdEntryCnt; i++)
    if (PpdEntries[i].Keyword && strcmp(PpdEntries[i].Keyword, pKeyword) == 0)
      return PpdEntries[i].Value;
  return nullptr;
}

void GenSetup(int Flags, const char* pExclude, int Copies) {
  AddFeatureCode(nullptr, "%%BeginSetup\n", nullptr);
  if (pModelUMods && pModelUMods->PreHdrUICode)
    AddFeatureCode(nullptr, pModelUMods->PreHdrUICode, nullptr);
  if (const char* pPatch = PpdKeywordValue("JobPatchFile"))
    AddFeatureCode("%% JobPatchFile Begin\n", pPatch, "\n%% JobPatchFile End\n");
  if (pModelUMods && pModelUMods->NumCopies && strncmp(pModelUMods->NumCopies, "OPB", 3) == 0)
    AddFeatureCodeF(
        "\n%%%% Set OPB Copy Count\n  << /NumCopies %d >> brenn$pagedevice copy pop\n\n",
        flGeneratingBannerPage || Copies == 0 ? 1 : Copies);
  GenPpdCode(Flags, pExclude);
  if (Flags & 1) GenNonPpdCode(Copies);
  AddFeatureCode(nullptr, "%%EndSetup\n", nullptr);
  if (pModelUMods && pModelUMods->PreBodyUICode)
    AddFeatureCode(nullptr, pModelUMods->PreBodyUICode, nullptr);
}

// ====================================================================
// Banner pages
// ====================================================================

// Banner texts print in the text code: UTF-8 titles and names as well as
// Latin-1 ones.
std::string CleansePostscriptSpecialChars(const char* pText) {
  return EscapePSString(TextCodeOf(pText).c_str());
}

double GetStrFontSize(const char* pText, int Width, double Maximum) {
  int Chars = static_cast<int>(TextCodeOf(pText).size());
  if (Chars <= 0) return Maximum;
  double Size = (Width / Chars) / 0.6;
  if (Size > Maximum) Size = Maximum;
  if (Size < 10.0) Size = 10.0;
  return Size;
}

// A catalogue text of CoreString, or the English one when it has none.
static std::string CatalogueText(int Set, int Number, const char* pEnglish) {
  char* p = pDrvCoreDB ? NlsFetchString(pDrvCoreDB, nullptr, 3, Set, Number) : nullptr;
  std::string Key = std::to_string(Set) + "_" + std::to_string(Number);
  std::string Text = p && *p && Key != p && strcmp(p, "Error") != 0 ? p : pEnglish;
  PutMem(p);
  return Text;
}

// The banner page's frame, from the banner page size (Letter when none is
// known). Heights scale with pages lower than Letter; the box and the
// lines keep half an inch off the right edge, the date a quarter.
struct BannerFrame {
  int Width;          // text width of the labelled lines, points
  double Scale;       // vertical scale
  double PageInches;  // page width
  double Right;       // right edge of the model box, inches
  double Top;         // baseline of the user and date line, inches
};

// Height of the user and date line on a Letter page, inches.
static const double BannerTopLine = 10.67;

static BannerFrame BannerFrameOf() {
  BannerFrame f = {504, 1.0, 8.5, 7.0, BannerTopLine};
  if (BPTextJobParams.PageWidth > 0 && BPTextJobParams.PageWidth < 612) {
    f.Width = static_cast<int>(BPTextJobParams.PageWidth) - 108;
    f.PageInches = BPTextJobParams.PageWidth / 72.0;
  }
  if (BPTextJobParams.PageHeight > 0 && BPTextJobParams.PageHeight < 792)
    f.Scale = BPTextJobParams.PageHeight / 792.0;
  f.Right = 7.0 * f.Scale;
  if (f.Right > f.PageInches - 0.5) f.Right = f.PageInches - 0.5;
  f.Top = BannerTopLine * f.Scale;
  return f;
}

// Text at x y (inches), squeezed sideways when wider than Max points.
static void PutFittedText(const std::string& Text, double x, double y, double Max) {
  AddFeatureCodeF("(%s) %.2f %.2f %.0f fl\r\n", CleansePostscriptSpecialChars(Text.c_str()).c_str(), x, y,
                  Max > 1 ? Max : 1);
}

void PutBannerLine(const char* pLabel, const char* pValue, double y, int Width) {
  std::string Text = std::string(pLabel ? pLabel : "") + ": " + (pValue ? pValue : "");
  double Size = GetStrFontSize(Text.c_str(), Width, 36.5);
  AddFeatureCodeF("%.2f /Times-Italic-ISOLatin1 sf \r\n", Size);
  PutFittedText(Text, 1.25, y, Width);
}

// One entry of a banner record: keyword .h1 .. .h3, size, text.
struct BannerEntry {
  int Size;
  std::string Text;
};

// The first pattern in the text replaced once, when there is a value.
static void ReplaceFirst(std::string* pText, const char* pPattern, const char* pValue) {
  if (!pValue || !*pValue) return;
  size_t At = pText->find(pPattern);
  if (At != std::string::npos) pText->replace(At, strlen(pPattern), pValue);
}

// The entries of a banner record that are drawn: at most three of .h1 to
// .h3, in record order, without those of size 0.
static std::vector<BannerEntry> BannerEntries(const char* pText) {
  std::vector<BannerEntry> Entries;
  int Taken = 0;
  for (const std::string& Line : SplitWords(pText ? pText : "", "\n")) {
    if (Taken >= 3) break;
    size_t End = Line.find_first_of(" \t");
    std::string Keyword = Line.substr(0, End);
    if (Keyword != ".h1" && Keyword != ".h2" && Keyword != ".h3") continue;
    if (End == std::string::npos) continue;
    size_t SizeStart = Line.find_first_not_of(" \t", End);
    if (SizeStart == std::string::npos) continue;
    size_t SizeEnd = Line.find_first_of(" \t", SizeStart);
    BannerEntry e;
    e.Size = atoi(Line.substr(SizeStart, SizeEnd - SizeStart).c_str());
    e.Text = SizeEnd == std::string::npos ? "" : Line.substr(SizeEnd + 1);
    if (!e.Text.empty() && e.Text.back() == '\r') e.Text.pop_back();
    Taken++;
    if (e.Size > 0) Entries.push_back(e);
  }
  return Entries;
}

// The names filled into a header text: the PostScript name stands for
// $PRINTER, or the printer when the queue has none.
static std::string FillBannerNames(std::string Text) {
  const char* pPrinter = pPSName && *pPSName ? pPSName : pPrinterName;
  size_t Printer = Text.find("$PRINTER"), Queue = Text.find("$QUEUE");
  // Whichever stands first is replaced first, so a value holding the other
  // name is not replaced again.
  if (Printer != std::string::npos && (Queue == std::string::npos || Printer < Queue)) {
    ReplaceFirst(&Text, "$PRINTER", pPrinter);
    ReplaceFirst(&Text, "$QUEUE", pPrinterQueue);
  } else {
    ReplaceFirst(&Text, "$QUEUE", pPrinterQueue);
    ReplaceFirst(&Text, "$PRINTER", pPrinter);
  }
  return Text;
}

void GenBannerHeaderInfo(const char* pText, double y, double Scale) {
  std::vector<BannerEntry> Entries = BannerEntries(pText);
  if (Entries.empty()) return;
  BannerFrame f = BannerFrameOf();
  // The lines share the room between the box and the user and date line
  // (a descender of that 12-point line kept clear). Each takes 1.2 of its
  // size, its baseline a quarter above its foot; when they do not fit they
  // shrink alike, and what room is left spaces them evenly.
  double Low = y + 0.25 * Scale, High = BannerTopLine * Scale - 0.1;
  double Need = 0;
  for (const BannerEntry& e : Entries) Need += 1.2 * e.Size * Scale / 72.0;
  double Shrink = Need > High - Low && Need > 0 ? (High - Low) / Need : 1.0;
  if (Shrink < 0) Shrink = 0;
  double Gap = (High - Low - Need * Shrink) / static_cast<double>(Entries.size() + 1);
  if (Gap < 0) Gap = 0;
  double Foot = Low + Gap;
  for (size_t i = Entries.size(); i-- > 0;) {
    double Size = Entries[i].Size * Scale * Shrink;
    AddFeatureCodeF("%.2f /Times-Italic-ISOLatin1 sf \r\n", Size);
    PutFittedText(FillBannerNames(Entries[i].Text), 0.61, Foot + 0.25 * Size / 72.0,
                  (f.PageInches - 0.5 - 0.61) * 72.0);
    Foot += 1.2 * Size / 72.0 + Gap;
  }
}

void GenBannerHeader(double y, double Scale) {
  std::vector<char> Buf(65537);
  int Length = 0;
  if (pPrinterQueue) {
    std::string Key = std::string(pPrinterQueue) + " **banner";
    Length = DbmGetRecord(QueDbName, Key.c_str(), Buf.data());
  }
  if (Length <= 0) Length = DbmGetRecord(QueDbName, " banner", Buf.data());
  if (Length <= 0) return;
  Buf[Length < 65536 ? Length : 65536] = 0;
  GenBannerHeaderInfo(Buf.data(), y, Scale);
}

// The date or time text of the catalogue format, at most 39 characters.
static std::string TimeText(const struct tm* pNow, int Number, const char* pEnglish) {
  std::string Format = CatalogueText(22, Number, pEnglish);
  char Buf[40];
  if (strftime(Buf, sizeof Buf, Format.c_str(), pNow) == 0) Buf[0] = 0;
  return Buf;
}

void GenBanner(int Duplex) {
  if (!flBannerPage) return;
  time_t Now = time(nullptr);
  struct tm Local;
  localtime_r(&Now, &Local);
  std::string Date = TimeText(&Local, 4, "%a, %b %d %Y");
  std::string Time = TimeText(&Local, 5, "%X");
  if (pModelUMods && pModelUMods->NumCopies &&
      (strncmp(pModelUMods->NumCopies, "True", 4) == 0 ||
       strncmp(pModelUMods->NumCopies, "TRUE", 4) == 0))
    AddFeatureCode(nullptr,
                   "%%BeginFeature: Copies \n<< /NumCopies 1 >> setpagedevice\n%%EndFeature\n\n",
                   nullptr);
  // fl shows a text at x y (inches) squeezed sideways to at most the given
  // points, so no job text runs off the page.
  AddFeatureCode(nullptr,
                 "%!PS-Adobe-3.0\r\n/inch { 72 mul } def\r\n"
                 "/pt { inch exch inch exch } def\r\n"
                 "/sf { findfont exch scalefont setfont } def\r\n"
                 "/tl { pt moveto show } def\r\n"
                 "/fl { /flmax exch def pt moveto dup stringwidth pop dup flmax gt\r\n"
                 "  { flmax exch div gsave 1 scale show grestore } { pop show } ifelse } def\r\n"
                 "/dln { pt lineto } def\r\n"
                 "/drawbox {setlinewidth pt moveto dln dln dln dln closepath stroke } def\r\n"
                 "20 /Times-Italic findfont dup length dict begin {1 index /FID ne {def}{pop "
                 "pop} ifelse} forall /Encoding ",
                 nullptr);
  AddFeatureCode(nullptr, TextCodeEncoding, nullptr);
  AddFeatureCode(nullptr,
                 " def currentdict end /Times-Italic-ISOLatin1 exch definefont\r\n"
                 "0 0 0 setrgbcolor\r\n",
                 nullptr);
  BannerFrame f = BannerFrameOf();
  double Scale = f.Scale;
  double y = Scale * 1.0;
  // The title shows its first line only.
  std::string Title = pJobTitle ? pJobTitle : "";
  Title = Title.substr(0, Title.find_first_of("\r\n"));
  const char* pName = pJobName ? pJobName : job_params.pDocument;
  std::string File = pName ? StripPath(pName) : "";
  const struct {
    int Number;
    const char* English;
    std::string Value;
  } Lines[] = {
      {158, "Time", Time},  {157, "Date", Date},       {156, "Host", pHostName ? pHostName : ""},
      {155, "Title", Title}, {154, "File Name", File}, {153, "User name", JobUser()},
  };
  for (const auto& l : Lines) {
    PutBannerLine(CatalogueText(20, l.Number, l.English).c_str(), l.Value.c_str(), y, f.Width);
    y += Scale;
  }
  y += 0.75 * Scale;
  AddFeatureCodeF("0.5 %.2f 0.5 %.2f %.2f %.2f %.2f %.2f 0.5 %.2f 3 drawbox\r\n", y, y + 0.75,
                  f.Right, y + 0.75, f.Right, y, y);
  const char* pModel = pPrinterModel ? pPrinterModel : "";
  AddFeatureCodeF("%.f /Times-Italic sf \r\n", GetStrFontSize(pModel, f.Width, 36.5));
  PutFittedText(pModel, 0.61, y + 0.25, (f.Right - 0.61 - 0.11) * 72.0);
  GenBannerHeader(y + 0.75, Scale);
  // User and title on the left, date and time on the right, each kept to
  // its side.
  AddFeatureCodeF("%i /Times-Italic-ISOLatin1 sf \r\n", 12);
  double DateX = f.PageInches - 2.25;
  PutFittedText(JobUser() + "        " + Title, 0.25, f.Top, (DateX - 0.25 - 0.15) * 72.0);
  PutFittedText(Date + " " + Time, DateX, f.Top, 2.0 * 72.0);
  AddFeatureCode(nullptr, "showpage\r\n", nullptr);
  if (Duplex) AddFeatureCode(nullptr, "showpage\r\n", nullptr);
  const char* pEnd = pModelUMods ? pModelUMods->EndOfLPDJobCode : nullptr;
  if (pEnd) AddFeatureCode(nullptr, pEnd, nullptr);
  // A PJL job opened by the banner's header ends behind a UEL, unless the
  // model's end code ends it.
  if (flBannerEojDue && !(pEnd && strstr(pEnd, "@PJL EOJ"))) {
    const char* pUel = pModelUMods && pModelUMods->UEL ? pModelUMods->UEL : "\x1b%-12345X";
    AddFeatureCode(pUel, "@PJL EOJ\r\n", pUel);
  }
  flBannerEojDue = 0;
}

// 1 when a feature has a choice other than its first selected.
static int OffFirstChoice(const char* pKeyword) {
  DialogFeature* f = TtyFindFeature(pKeyword);
  return f && f->Current != 0;
}

void GenBannerPage(int Duplex) {
  flGeneratingBannerPage = 1;
  flBannerEojDue = 0;
  DialogFeature* pSizePolicy = TtyFindFeature("SizePolicy");
  intptr_t SavedPolicy = pSizePolicy ? pSizePolicy->Current : 0;
  if (pSizePolicy) pSizePolicy->Current = 0;
  const char* pIgnore = pModelUMods && pModelUMods->BPIgnoreUIList ? pModelUMods->BPIgnoreUIList : "";
  std::string Exclude;
  if (!OffFirstChoice("BPInputSlot") && !OffFirstChoice("BPPageSize") &&
      !(pModelUMods && pModelUMods->BPIgnoreUIList))
    Exclude = std::string(",BPInputSlot,BPPageSize,InputSlot,PageSize,BRNAMediaType,") + pIgnore;
  else
    Exclude = std::string(",InputSlot,PageSize,BRNAMediaType,") + pIgnore;
  PrintJobHeader(0, Exclude.c_str());
  GenBanner(Duplex);
  PutMem(pBannerData);
  pBannerData = TakeJobFeatureCode();
  if (pSizePolicy) pSizePolicy->Current = SavedPolicy;
  flGeneratingBannerPage = 0;
}

// ====================================================================
// The job: documents, per-file list, banner and headers
// ====================================================================

void ForceNormalJobType() {
  PpdItem* pItem = FetchPpdItemByName("JobType");
  int Pos = GetPpdOptionPos(pItem, "Normal");
  if (!Pos) return;
  pItem->DefaultPos = Pos;
  pItem->DefaultOption = pItem->pOptions[Pos - 1].Name;
  if (DialogFeature* f = TtyFindFeature("JobType")) f->Current = Pos - 1;
}

void TakeTextChoices() {
  if (!TtyTextJob.pFont) return;
  TextJobParams.TopMargin = TtyTextJob.TopMargin;
  TextJobParams.BottomMargin = TtyTextJob.BottomMargin;
  TextJobParams.LeftMargin = TtyTextJob.LeftMargin;
  TextJobParams.RightMargin = TtyTextJob.RightMargin;
  TextJobParams.Orientation = TtyTextJob.Orientation;
  TextJobParams.TabWidth = TtyTextJob.TabWidth;
  if (TtyTextJob.FontSize > 0) TextJobParams.FontSize = TtyTextJob.FontSize;
  if (!pPPDFontList || FindTokenWithDelim(pPPDFontList, TtyTextJob.pFont, ',')) {
    PutMem(pASCIIFont);
    pASCIIFont = SaveStr("%s", TtyTextJob.pFont);
    TextJobParams.pFont = pASCIIFont;
  }
}

// The custom page size chosen (the last PageSize choice, with the driver's
// custom paper limits) in points becomes the text page.
static void TakeCustomPage() {
  PpdItem* pItem = FetchPpdItemByName("PageSize");
  int Index = -1;
  if (!pItem || !pModelUMods || !pModelUMods->CustomPaperMinMax) return;
  if (!SelectedOf("PageSize", &Index) || Index != pItem->OptionCnt - 1) return;
  double Dim[2];
  for (int i = 0; i < 2; i++) {
    char* pEnd = nullptr;
    Dim[i] = pCPapDim[i] ? strtod(pCPapDim[i], &pEnd) : 0;
    if (!pCPapDim[i] || pEnd == pCPapDim[i] || Dim[i] <= 0) return;
    if (CPU == 0) Dim[i] *= 72.0;
    if (CPU == 1) Dim[i] = Dim[i] / 2.54 * 72.0;
  }
  TextJobParams.PageWidth = Dim[0];
  TextJobParams.PageHeight = Dim[1];
}

// The finishing flags from the selected choices and the driver lists.
static void SetFinishingFlags() {
  UnixMods* m = pModelUMods;
  const char* pCollator = m && m->Collator ? strchr(m->Collator, ' ') : nullptr;
  flCollate = pCollator ? TestFeature("OutputBin", pCollator + 1) : 0;
  flStaple = m && m->StapleList ? TestFeature("BRStaple", m->StapleList) : 0;
  flDuplex = m && m->DuplexList ? TestFeature("Duplex", m->DuplexList) : 0;
  flOffSet = m && m->OffSet ? TestFeature("Jog", m->OffSet) : 0;
}

// A job held until a time nobody gave would reach the printer with the
// placeholder unfilled: it ends here, before anything is sent.
static void RefuseUntimedHold() {
  const char* pKeyword = "";
  const PpdOption* pOption = UnfilledTimeChoice(&pKeyword);
  if (!pOption) return;
  fprintf(stderr, XTtyPError010, pKeyword, pOption->Name ? pOption->Name : "");
  RemoveJobDataFile();
  RemoveDocumentTemps();
  exit(JobFailStatus(KvFailJob));
}

// The first document also decides the features: the dialog (or the saved
// settings and options without a user), then the text page and the flags.
static void FirstDocument() {
  if (flRelayOption && flDriverMode != 0) {
    flFeatures = 0;
    return;
  }
  FixDisplay(pHostName);
  if (flHelpOptions) ForceNormalJobType();
  int Loaded = job_params.JobType;
  DialogJobType = Loaded;
  RunPrintDialog();
  // The dialogs' type menu ends at raw data and shows a later type (PNG,
  // BMP, PNM, PDF) as PostScript: such a document keeps its type unless
  // another was chosen.
  int Kept = Loaded > JobTypeRaw && DialogJobType == JobTypePS;
  if (DialogJobType >= JobTypePS && DialogJobType <= JobTypeRaw && !Kept)
    job_params.JobType = DialogJobType;
  job_params.Copies = CopyCnt;
  FillJobFeatures();
  RefuseUntimedHold();
  SetupAscIIParams();
  TakeTextChoices();
  TakeCustomPage();
  flPcl = job_params.JobType == JobTypeRaw;
  SetFinishingFlags();
}

// Steps of one input file; the bytes it added to the data file (0 when it
// was left out). *pFirst is cleared once a first document was loaded.
static long OneDocument(const char* pPath, int* pFirst) {
  if (pPath && !*pPath) return 0;  // not found: reported with its name already
  if (*pFirst) {
    InitJobParams();
    if (!LoadDocument(pPath)) return 0;
    *pFirst = 0;
    FirstDocument();
  } else {
    if (!LoadDocument(pPath)) return 0;
    if (!HasToolConfig() && pPath) printf("%s\n", pPath);
  }
  if (!flFeatures) {
    job_params.JobType = JobTypeRaw;
    flPcl = 1;
  }
  return PrintJobFile(pPath);
}

void GenJobHeaders() {
  for (char*& p : pFeatureData) {
    PutMem(p);
    p = nullptr;
  }
  FillJobFeatures();
  PSInit();
  if (flBannerPage && (flBegBannerPage || flEndBannerPage) && !IsFaxJob()) GenBannerPage(flDuplex);
  static const char Exclude[] = ",BPInputSlot,BPPageSize,";
  if (flCollate) {
    int Remaining = CopyCnt ? CopyCnt : job_params.Copies;
    if (Remaining < 1) Remaining = 1;
    // A limit of 0 takes every copy in one pass; the last slot of the
    // header array takes whatever copies are left.
    int Limit = CollatorCopyLimit > 0 ? CollatorCopyLimit : Remaining;
    for (int Pass = 0; Remaining > 0 && Pass < FeatureDataMax - 1; Pass++) {
      int Copies = Remaining < Limit || Pass == FeatureDataMax - 2 ? Remaining : Limit;
      job_params.Copies = Copies;
      PrintJobHeader(1, Exclude);
      pFeatureData[Pass] = TakeJobFeatureCode();
      Remaining -= Copies;
    }
    job_params.Copies = 1;
    return;
  }
  PrintJobHeader(0, Exclude);
  if (flNumCopies) {
    GenNonPpdCode(job_params.Copies);
    if (IsFaxJob()) FaxAfterCopyCount();
    job_params.Copies = 1;
  } else {
    GenNonPpdCode(1);
    if (IsFaxJob()) InjectPageSeperator();
  }
  pFeatureData[0] = TakeJobFeatureCode();
}

void PrintJob() {
  FetchJobFontList();
  // A spooler passes a job without file names on standard input.
  int FromStdin = FilesCnt == 0 && flDriverMode != 0;
  int Count = FromStdin ? 1 : FilesCnt;
  if (Count > FileArrayMax) {
    fprintf(stderr, "ERROR: only the first %d documents of the job are printed\n", FileArrayMax);
    Count = FileArrayMax;
  }
  std::vector<char*> Names(Count);
  int First = 1, Printed = 0, Last = -1;
  for (int i = 0; i < Count; i++) {
    // "-" names standard input.
    const char* pPath = FromStdin || strcmp(pFiles[i], "-") == 0 ? nullptr : pFiles[i];
    FileSizes[i] = OneDocument(pPath, &First);
    FileDocFlags[i] = static_cast<unsigned char>(job_params.DocFlag);
    static char Stdin[] = "-";
    Names[i] = FileSizes[i] > 0 ? (pPath ? const_cast<char*>(pPath) : Stdin) : nullptr;
    if (FileSizes[i] > 0) {
      Printed++;
      Last = i;
    }
  }
  if (!Printed) {
    fputs(XTtyPError008, stderr);
    RemoveJobDataFile();
    RemoveDocumentTemps();
    exit(JobFailStatus(KvFailJob));
  }
  if (pModelUMods && pModelUMods->EndOfLPDJobCode) {
    PutData(pModelUMods->EndOfLPDJobCode, strlen(pModelUMods->EndOfLPDJobCode));
    FileSizes[Last] += static_cast<long>(strlen(pModelUMods->EndOfLPDJobCode));
  }
  if (pPrintOut) {
    fflush(pPrintOut);
    fclose(pPrintOut);
    pPrintOut = nullptr;
  }
  RemoveDocumentTemps();
  if (flDriverMode == 1 && FilesCnt >= 2) CallGenMultiPrint();
  if (!pLprQueName && pModelUMods && pModelUMods->LprQue) pLprQueName = SaveStr("%s", pModelUMods->LprQue);
  PutMem(pFileArray);
  pFileArray = GenFileArray(Count, Names.data(), FileSizes, FileDocFlags, pUEL != nullptr, flStaple,
                            flOffSet);
  if (IsFaxJob()) StartFaxJob();
  if (flPreformattedPSCode && flBannerPage) GenBannerPage(flDuplex);
  if (!flPcl && flFeatures) GenJobHeaders();
}
