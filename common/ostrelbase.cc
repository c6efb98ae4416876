// ostrelbase.cc - run mode and job description variables, printer
// configuration and queue discovery, document paths, memory-mapped files.
#include "common/ostrelbase.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/Dbm.h"
#include "common/KvaCommonUtils.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "common/SysCmd.h"
#include "common/utils.h"

// Run mode.
unsigned char flDriverMode = 0;
unsigned char flFilter = 0;
unsigned char flInterface = 0;
unsigned char flAixFilter = 0;
unsigned char flUseTty = 0;
unsigned char flToolCfg = 0;
unsigned char flUserInterface = 0;
unsigned char flUserInterfaceOption = 1;  // as configured until an option says
unsigned char flBannerPage = 0;
unsigned char flBegBannerPage = 0;
unsigned char flEndBannerPage = 0;
unsigned char flBannerPageOption = 1;     // as configured until an option says
unsigned char flFeatures = 1;
unsigned char flRelayOption = 0;
unsigned char flHelpOptions = 0;
unsigned char flGenSettings = 0;
unsigned char flRouteJob = 0;
int CallCnt = 0;
unsigned char flCUPSFirstJob = 0;
unsigned char flPrintToFile = 0;
// Output file name used when flPrintToFile is set.
char* pPrintToFileName = nullptr;

// Job description.
char** pFiles = nullptr;
// Number of entries in pFiles; GetFileInfo sizes the array one slot larger than the control file's
// 'f' lines.
int FilesCnt = 0;
char* pPrinterQueue = nullptr;
char* pDefaultPrinterQueue = nullptr;
char* pPrinterName = nullptr;
char* pPSName = nullptr;
char* pPPDFile = nullptr;
char* pPpdToolPath = nullptr;
char* pConnType = nullptr;
char* pPrinterPath = nullptr;
char* pLprQueName = nullptr;
char* pSourceDir = nullptr;
char* pPerson = nullptr;
char* pHostName = nullptr;
char* pJobName = nullptr;
char* pJobTitle = nullptr;
char* pControlFile = nullptr;
char* pSettings = nullptr;
char* pSFn = nullptr;
char* pReqId = nullptr;
char* pInterface = nullptr;
char* pOptions = nullptr;
// Stays 0 unless the spooler's environment or the control file's '#' line gives a count above 1;
// flLpdCopyCnt is then set too.
int CopyCnt = 0;

// Parses a copy count: leading blanks or tabs, at least one digit, then only blanks, tabs, CR or
// LF. Anything else, including a sign, gives -1. Examples: " 3\n" gives 3, "3x" gives -1, "-2"
// gives -1, and "99999999999" is clamped to INT_MAX.
int CopyCountOf(const char* pText) {
  if (!pText) return -1;
  while (*pText == ' ' || *pText == '\t') pText++;
  if (!isdigit(static_cast<unsigned char>(*pText))) return -1;
  errno = 0;
  char* pEnd = nullptr;
  // strtoll stops at the first non-digit, so pEnd marks where the trailing-text check starts.
  long long n = strtoll(pText, &pEnd, 10);
  while (*pEnd == ' ' || *pEnd == '\t' || *pEnd == '\r' || *pEnd == '\n') pEnd++;
  if (*pEnd) return -1;
  // ERANGE covers values past long long; the n > INT_MAX test covers values that fit long long but
  // not int. Both give INT_MAX.
  return errno == ERANGE || n > INT_MAX ? INT_MAX : static_cast<int>(n);
}
unsigned char flLpdCopyCnt = 0;
int FontSize = 10;
int CmdFontSize = 0;
unsigned char flAsciiConvertNonPrintable = 0;
char* pMultiPrint = nullptr;

unsigned char flUseLpd = 0;
unsigned char flTray2 = 0;
unsigned char flDefaultPrinter = 0;

// Exit status for a failed job, chosen by spooler. LPD mode (flDriverMode 1) discards the job
// unless the tool runs under LPRng, which aborts on setup faults and removes the job otherwise.
// Mode 2 under CUPS fails or cancels in the same split. Every other case returns KvExitFailed.
int JobFailStatus(int Kind) {
  bool Setup = Kind == KvFailSetup;
  if (flDriverMode == 1) {
    if (!(flToolCfg & ToolCfgLPRng)) return KvExitLpdDiscard;
    return Setup ? KvExitLprngAbort : KvExitLprngRemove;
  }
  if (flDriverMode == 2 && (flToolCfg & ToolCfgCUPS)) return Setup ? KvExitCupsFailed : KvExitCupsCancel;
  return KvExitFailed;
}

// The spooler's user when .kv_cfg names none.
static const char DefaultSpoolerUser[] = "lp";

// The name is cached in a static string after the first call. The fallback is non-empty, so
// ToolCfgValue is consulted only once per process.
const char* SpoolerUser() {
  static std::string User;
  if (!User.empty()) return User.c_str();
  User = ToolCfgValue("SpoolUser");
  if (User.empty()) User = DefaultSpoolerUser;
  return User.c_str();
}

// Returns 1 for uid 0 or for the uid of the spooler user's passwd entry. Returns 0 when that user
// has no passwd entry.
int IsTrustedCaller() {
  uid_t Uid = getuid();
  if (Uid == 0) return 1;
  struct passwd* pPw = getpwnam(SpoolerUser());
  return pPw && pPw->pw_uid == Uid;
}

const char QueDbName[] = "que";
// The key starts with a blank, so it cannot match a queue name, which is one blank-free word.
// GetQueueList also skips it for that reason.
const char QueDefaultKey[] = " default";

// Texts of this module. The catalogue texts 20_112 to 20_115 fall back to
// the English defaults when the catalogue has none.
static const char PrinterFileName[] = "73xrirovuers";
static const char ConfigError001[] = "Error: couldn't open printer config file 73xrirovuers\n";
static const char ConfigError002[] =
    "the entry for queue %s in %s needs a printer name, a PPD file and a connection type";
static const char ConfigError003[] = "can't read the lock file ./lock";
static const char ConfigError004[] = "the lock file ./lock names no control file";
static const char ConfigError005[] = "can't read the control file %s";
static const char ConfigError006[] = "Environment variable HOME has not been defined.";
static const char ConfigError007[] = "'/' was expected after'~' in %s";
static const char ConfigError008[] = "a filename was expected after\"~/\" in %s";
static const char ConfigError009[] = "Can't locate %s\n";
static const char ConfigError010[] = "Can't print directory %s\n";
static const char ConfigError011[] = "Can't locate %s: too many levels of symbolic links\n";
static const char ConfigError012[] = "unable to open %s\n";
// Filled with the queue and the reason returned by QueEntryFault.
static const char ConfigError013[] = "the queue database's entry for queue %s is refused: %s";

// Maps catalogue numbers (set 20) to the English text ConfigMsg uses when the catalogue gives
// nothing usable.
static const struct {
  int Number;
  const char* pDefault;
} ConfigMessages[] = {
    {112, "ERROR: The file ./.config must name the queue and the tool directory.\n"},
    {113, "ERROR: Can't read the file ./.config.\n"},
    {114, "ERROR: No printer queue was given and no default queue is set.\n"},
    {115, "ERROR: The printer queue \"%s\" is not configured.\n"},
};

// Option words of a printers-file line.
static const char PrinterOptionList[] = ",Tray2,NoGui,BannerPageAtBeginning,BannerPageAtEnd,Default,Tty,";

// Symbolic links followed for one document before giving up.
static const int MaxLinkCnt = 40;

// --------------------------------------------------------------- helpers

// Line cut at its first CR or LF.
static std::string CutAtLineEnd(std::string_view Text) {
  // npos when there is no line end, in which case substr keeps the whole text.
  size_t n = Text.find_first_of("\r\n");
  return std::string(Text.substr(0, n));
}

static char* Dup(const std::string& s) { return SaveStr("%s", s.c_str()); }

// Prints catalogue message 20_Number (or its English default when the
// catalogue has none or one that does not fit) on stderr; pQueue fills the
// "%s" of 20_115.
static void ConfigMsg(int Number, const char* pQueue) {
  // Numbers missing from ConfigMessages fall back to an empty format, which becomes a bare
  // newline.
  const char* pDefault = "";
  for (const auto& m : ConfigMessages)
    if (m.Number == Number) pDefault = m.pDefault;
  char* pText = pDrvCoreDB ? NlsFetchFormat(pDrvCoreDB, 20, Number, pDefault) : nullptr;
  // A catalogue answer of exactly "Error" is treated as no answer, and the default is used.
  std::string Format = pText && strcmp(pText, "Error") != 0 ? pText : pDefault;
  PutMem(pText);
  if (Format.empty() || Format.back() != '\n') Format += '\n';
  // Formats 112 to 114 have no %s, so the queue argument is ignored for them.
  fprintf(stderr, Format.c_str(), pQueue ? pQueue : "");
  fflush(stderr);
}

// ----------------------------------------------------------- queue database

// The data of record pKey of the queue database, NUL-terminated, or "" with
// false when there is none.
static bool QueDbFetch(const std::string& Key, std::string& Data) {
  // Records larger than the buffer are cut to its size on the next lines. Data may hold embedded
  // NULs, which TextOf cuts off.
  std::vector<char> Buf(65536);  // the plain layer reads at most 65527 bytes
  int n = DbmGetRecord(QueDbName, Key.c_str(), Buf.data());
  if (n <= 0) {
    Data.clear();
    return false;
  }
  if (n > static_cast<int>(Buf.size())) n = static_cast<int>(Buf.size());
  Data.assign(Buf.data(), static_cast<size_t>(n));
  return true;
}

// Text up to its first NUL.
static std::string_view TextOf(const std::string& Data) { return std::string_view(Data.c_str()); }

// Copies at most Cap - 1 characters of Word into Field, NUL-terminated.
static void CopyField(char* pField, size_t Cap, std::string_view Word) {
  // Cap must be at least 1. Example: with Cap 15, a 20-character word keeps its first 14
  // characters plus the NUL.
  size_t n = Word.size() < Cap - 1 ? Word.size() : Cap - 1;
  memcpy(pField, Word.data(), n);
  pField[n] = 0;
}

// Splits the description at blanks. Word N fills field N in the order queue, printer, LPR queue,
// PPD file, connection type, banner, LPD, features; the tenth word fills Tenth. Words without a
// case are counted but not stored. Numeric words go through strtol, so "x" stores 0. Fields not
// named are left untouched, which is why GetQueDbEntry zeroes the entry first. Returns the word
// count.
int ParseQueDescription(QueDbEntry* pEntry, const char* pText) {
  if (!pEntry || !pText) return 0;
  std::vector<std::string> Words = SplitWords(pText, " ");
  for (size_t i = 0; i < Words.size(); i++) {
    const char* w = Words[i].c_str();
    switch (i + 1) {
      case 1:
        CopyField(pEntry->QueName, sizeof pEntry->QueName, w);
        break;
      case 2:
        CopyField(pEntry->PrinterName, sizeof pEntry->PrinterName, w);
        break;
      case 3:
        CopyField(pEntry->LprQueName, sizeof pEntry->LprQueName, w);
        break;
      case 4:
        CopyField(pEntry->PPDFile, sizeof pEntry->PPDFile, w);
        break;
      case 5:
        pEntry->ConnType = static_cast<int32_t>(strtol(w, nullptr, 10));
        break;
      case 6:
        pEntry->Banner = static_cast<unsigned char>(strtol(w, nullptr, 10));
        break;
      case 7:
        pEntry->Lpd = static_cast<unsigned char>(strtol(w, nullptr, 10));
        break;
      case 8:
        pEntry->Features = static_cast<unsigned char>(strtol(w, nullptr, 10));
        break;
      case 10:
        pEntry->Tenth = static_cast<unsigned char>(strtol(w, nullptr, 10));
        break;
      default:
        break;
    }
  }
  return static_cast<int>(Words.size());
}

// True when every character of Text is a letter, a digit or one of pExtra.
static bool AllOf(std::string_view Text, const char* pExtra) {
  for (char c : Text)
    if (!isalnum(static_cast<unsigned char>(c)) && !strchr(pExtra, c)) return false;
  return true;
}

// True when Text is a decimal number from 0 to Max.
static bool IsNumber(std::string_view Text, long Max) {
  // At most nine digits, so std::stol cannot overflow. Example: "256" with Max 255 fails; "007"
  // passes as 7.
  if (Text.empty() || Text.size() > 9 || Text.find_first_not_of("0123456789") != Text.npos) return false;
  return std::stol(std::string(Text)) <= Max;
}

// Names become words of the description, keyword-list entries, file names
// and directory names below the spool root: no blanks, commas, colons, no
// path that climbs.
const char* CheckQueWord(int Word, const char* pValue) {
  // Word numbers match the description's word positions; 0 is the PostScript name. Returns null
  // when the value passes, else the reason text.
  std::string_view v = pValue ? pValue : "";
  switch (Word) {
    case 0:
      if (v.empty() || v.size() > QuePSNameMax || !AllOf(v, "_.+-"))
        return "the PostScript name must be 1 to 255 letters, digits, '_', '.', '+' or '-'";
      return nullptr;
    case 1:
      if (v.empty() || v.size() > QueNameMax || !AllOf(v, "_.-") || v[0] == '.' || v[0] == '-')
        return "the queue name must be 1 to 14 letters, digits, '_', '.' or '-', not starting with '.' or "
               "'-'";
      return nullptr;
    case 2:
      // A printer value with a '/' must be absolute and contain no "/." sequence. "/dev/lp0"
      // passes; "dev/lp0" and "/dev/../x" are refused, as are "." and "..".
      if (v.empty() || v.size() > QuePrinterNameMax || !AllOf(v, "_.:/-") || v[0] == '-' || v == "." ||
          v == ".." || (v.find('/') != v.npos && v[0] != '/') || v.find("/.") != v.npos)
        return "the printer must be a host name, an address or a device path of 1 to 255 characters";
      return nullptr;
    case 3:
      if (v.empty() || v.size() > QueLprQueNameMax || !AllOf(v, "_.+-") || v[0] == '-')
        return "the LPR queue name must be 1 to 14 letters, digits, '_', '.', '+' or '-'";
      return nullptr;
    case 4:
      if (v.empty() || v.size() > QuePPDFileMax || !AllOf(v, "_.+-") || v[0] == '.' || v[0] == '-')
        return "the PPD file must be a file name of 1 to 41 letters, digits, '_', '.', '+' or '-'";
      return nullptr;
    case 5:
      return IsNumber(v, QueConnTypeMax) ? nullptr : "the connection type must be a number from 0 to 4";
    case 6:
    case 7:
    case 8:
    case 10:
      return IsNumber(v, 255) ? nullptr : "a flag must be a number from 0 to 255";
    default:
      return "no such word in a queue description";
  }
}

// Returns 0 with an all-zero entry when there is no queue name or no record. Otherwise it fills
// the entry from the description, the settings record, the printer record and the default record,
// and returns 1. The caller owns pEntry->pSettings and frees it with PutMem.
int GetQueDbEntry(QueDbEntry* pEntry, const char* pQueue) {
  if (!pEntry) return 0;
  memset(pEntry, 0, sizeof *pEntry);
  if (!pQueue || !*pQueue) return 0;
  std::string Data;
  if (!QueDbFetch(pQueue, Data)) return 0;
  ParseQueDescription(pEntry, std::string(TextOf(Data)).c_str());

  // The saved settings are taken whole.
  if (QueDbFetch(std::string(pQueue) + " **", Data)) {
    // The copy is allocated one byte larger than the data.
    char* p = static_cast<char*>(GetMem(Data.size() + 1));
    if (p) memcpy(p, Data.data(), Data.size());
    pEntry->pSettings = p;
  }

  // The printer's record: 4 bytes, then its PostScript name as first word.
  if (QueDbFetch(std::string(pEntry->PrinterName) + " count", Data) && Data.size() > 4) {
    std::vector<std::string> Words = SplitWords(TextOf(Data.substr(4)), " \t\r\n");
    if (!Words.empty()) CopyField(pEntry->PSName, sizeof pEntry->PSName, Words[0]);
  }

  if (QueDbFetch(QueDefaultKey, Data)) {
    std::vector<std::string> Words = SplitWords(TextOf(Data), " \t\r\n");
    // IsDefault is set only when the default record's first word equals this queue's name.
    pEntry->IsDefault = !Words.empty() && Words[0] == pEntry->QueName;
  }
  return 1;
}

// Returns null when there is no queue or no record. The connection type is checked before the
// printer name, so a record with both wrong reports the type.
const char* QueEntryFault(const char* pQueue) {
  std::string Data;
  if (!pQueue || !QueDbFetch(pQueue, Data)) return nullptr;
  std::vector<std::string> Words = SplitWords(TextOf(Data), " ");
  if (Words.size() < 5)
    return "it needs at least the queue, printer, LPR queue, PPD file and connection type";
  // Word 5 is the connection type, checked as CheckQueWord numbers it.
  if (CheckQueWord(5, Words[4].c_str())) return "the connection type must be a number from 0 to 4";
  if (CheckQueWord(2, Words[1].c_str()))
    return "the printer name is not a host name, an address or a device path";
  return nullptr;
}

// Replaces each '/' with '_', so "/dev/lp0" becomes "_dev_lp0", truncated to 4095 characters. The
// result lives in one static buffer that the next call overwrites, so callers copy it
// (ProcessDbmQue duplicates it at once).
char* GenDirName(const char* pName) {
  static char DirName[4096];
  size_t i = 0;
  for (; pName && pName[i] && i < sizeof DirName - 1; i++) DirName[i] = pName[i] == '/' ? '_' : pName[i];
  DirName[i] = 0;
  return DirName;
}

// Loads the current queue from the queue database into the job globals. The default record names
// the default queue and also serves as the queue when none was given. Returns 0 when no queue is
// known or it has no record.
int ProcessDbmQue() {
  std::string Data;
  if (QueDbFetch(QueDefaultKey, Data)) {
    std::vector<std::string> Words = SplitWords(TextOf(Data), " \t\r\n");
    if (!Words.empty()) {
      pDefaultPrinterQueue = Dup(Words[0]);
      if (!pPrinterQueue || !*pPrinterQueue) pPrinterQueue = Dup(Words[0]);
    }
  }
  QueDbEntry Entry;
  if (!pPrinterQueue || !GetQueDbEntry(&Entry, pPrinterQueue)) return 0;
  if (const char* pWhy = QueEntryFault(pPrinterQueue)) {
    PutMem(Entry.pSettings);
    // ErrorMsg at level 2 with the setup exit status. The settings copy is freed before the call.
    ErrorMsg(2, JobFailStatus(KvFailSetup), ConfigError013, pPrinterQueue, pWhy);
  }

  // Settings already present, for example from the job's options, take precedence, and the
  // database copy is then freed.
  if (!pSettings)
    pSettings = Entry.pSettings;
  else
    PutMem(Entry.pSettings);
  // A queue counts as LPD when its LPD flag is set or its connection type is 1 (SERVER).
  flUseLpd = (Entry.Lpd || Entry.ConnType == 1) ? 1 : 0;
  pPrinterName = Dup(Entry.PrinterName);
  pPSName = Dup(Entry.PSName);
  // The PPD name in the database is a bare file name, looked up in the ppd directory below the
  // tool path (or "./ppd" when the path is unset).
  pPPDFile = SaveStr("%s/ppd/%s", pToolPath ? pToolPath : ".", Entry.PPDFile);
  pPpdToolPath = Dup(pToolPath ? pToolPath : ".");

  // A DIRECT printer reached without LPD is a device: its path becomes one
  // directory name below the spool root.
  switch (Entry.ConnType) {
    case 0:
    case 3:
      pConnType = Dup("NIS");
      pPrinterPath = Dup(Entry.PrinterName);
      break;
    case 1:
      pConnType = Dup("SERVER");
      pPrinterPath = Dup(Entry.PrinterName);
      break;
    case 2:
    case 4:
      pConnType = Dup("DIRECT");
      pPrinterPath = Dup(flUseLpd ? Entry.PrinterName : GenDirName(Entry.PrinterName));
      break;
    default:
      break;
  }
  flUserInterface = Entry.Lpd;
  flFeatures = Entry.Features;
  flBannerPage = flBegBannerPage = Entry.Banner;
  pLprQueName = Dup(Entry.LprQueName);
  return 1;
}

// ------------------------------------------------------------ printers file

const char* PrinterConfigFile() {
  // The printers file sits in the parent of the tool directory; trailing slashes are dropped
  // first. Example: "/opt/kv/bin/" gives "/opt/kv/" plus PrinterFileName, and an unset path gives
  // "../" plus it. The static string is rewritten on each call.
  static std::string Path;
  std::string Tool = pToolPath && *pToolPath ? pToolPath : ".";
  while (Tool.size() > 1 && Tool.back() == '/') Tool.pop_back();
  std::string Parent = Tool == "." ? ".." : DirPart(Tool);
  Path = (Parent == "/" ? "" : Parent) + "/" + PrinterFileName;
  return Path.c_str();
}

void SetPrinterOption(const char* pWord) {
  // Cases follow the words' order in PrinterOptionList: Tray2, NoGui, BannerPageAtBeginning,
  // BannerPageAtEnd, Default.
  switch (FindToken(pWord, PrinterOptionList)) {
    case 1:
      flTray2 = 1;
      break;
    case 2:
      flUserInterface = 0;
      break;
    case 3:
      flBannerPage = flBegBannerPage = 1;
      break;
    case 4:
      flBannerPage = flEndBannerPage = 1;
      break;
    case 5:
      flDefaultPrinter = 1;
      break;
    default:
      break;  // Tty and unknown words change nothing
  }
}

// A printers-file line reads "queue printer[,path] ppdfile conntype option...". Example: "q1
// lp0,/dev/lp0 /opt/kv/ppd/x.ppd DIRECT Tray2" sets the name lp0, the path /dev/lp0, the PPD tool
// path /opt/kv and Tray2.
void ProcessConfigEntry(const char* pLine) {
  std::vector<std::string> Words = SplitWords(pLine ? pLine : "", " \t\r\n");
  if (Words.empty()) return;
  if (!pPrinterQueue || !*pPrinterQueue) pPrinterQueue = Dup(Words[0]);
  size_t Comma = Words.size() > 1 ? Words[1].find(',') : std::string::npos;
  // Fewer than four words, or a printer word starting with a comma (an empty name), is reported as
  // a setup fault.
  if (Words.size() < 4 || Comma == 0)
    ErrorMsg(2, JobFailStatus(KvFailSetup), ConfigError002, Words[0].c_str(), PrinterConfigFile());

  // "name,path": the spool path differs from the printer name.
  if (Comma == std::string::npos) {
    pPrinterName = Dup(Words[1]);
    pPrinterPath = Dup(Words[1]);
  } else {
    pPrinterName = Dup(Words[1].substr(0, Comma));
    pPrinterPath = Dup(Words[1].substr(Comma + 1));
  }
  pPPDFile = Dup(Words[2]);
  pConnType = Dup(Words[3]);
  // Printers-file queues have no LPR queue name, unlike database entries.
  pLprQueName = nullptr;

  // A PPD file kept in a directory named ppd belongs to the directory above.
  std::string Dir = DirPart(Words[2]);
  size_t Slash = Dir.rfind('/');
  // Only a last directory component of exactly "ppd" is stepped over. "/opt/kv/ppd/x.ppd" gives
  // "/opt/kv", but "/opt/myppd/x.ppd" keeps "/opt/myppd".
  if ((Slash == std::string::npos ? Dir : Dir.substr(Slash + 1)) == "ppd") Dir = DirPart(Dir);
  pPpdToolPath = Dup(Dir);

  for (size_t i = 4; i < Words.size(); i++) SetPrinterOption(Words[i].c_str());
}

// True when a word after the first is "Default": such a line names the
// default queue.
static bool MarksDefault(const std::vector<std::string>& Words) {
  // Starts at the second word, so a queue that is itself named Default does not mark its line.
  for (size_t i = 1; i < Words.size(); i++)
    if (Words[i] == "Default") return true;
  return false;
}

// The database is tried first and wins. The printers file is read only when the database has no
// usable entry. Returns 0 when that file does not exist; an existing file that cannot be opened
// ends the process.
int FindPrinter(const char* pQueue) {
  // Cleared so that a default found in an earlier search does not leak into this one.
  pDefaultPrinterQueue = nullptr;
  if (pQueue) pPrinterQueue = SaveStr("%s", pQueue);
  if (ProcessDbmQue()) return 1;

  const char* pFile = PrinterConfigFile();
  struct stat St;
  if (stat(pFile, &St) != 0) return 0;
  UniqueFile f(fopen(pFile, "r"));
  if (!f) {
    fputs(ConfigError001, stderr);
    exit(JobFailStatus(KvFailSetup));
  }

  // Every line is read: a later line for the queue overrides an earlier one.
  int Matched = 0;
  std::string Line;
  while (ReadWholeLine(f.get(), Line)) {
    std::vector<std::string> Words = SplitWords(Line, " \t\r");
    if (Words.empty()) continue;
    // The default is one queue: the database's when it names one, else the
    // first line marked Default; the queue asked for is never replaced.
    if (MarksDefault(Words) && !pDefaultPrinterQueue) {
      pDefaultPrinterQueue = Dup(Words[0]);
      if (!pPrinterQueue || !*pPrinterQueue) pPrinterQueue = Dup(Words[0]);
    }
    if (pPrinterQueue && Words[0] == pPrinterQueue) {
      ProcessConfigEntry(Line.c_str());
      Matched = 1;
    }
  }
  return Matched;
}

// pPrinterQueue is cleared so FindPrinter adopts the default queue as the queue to search for. The
// return value tells which source named the default, found by checking the database record again.
int FindDefaultQueue(char** ppQueue) {
  if (ppQueue) *ppQueue = nullptr;
  pPrinterQueue = nullptr;
  FindPrinter(nullptr);
  if (!pDefaultPrinterQueue || !*pDefaultPrinterQueue) return DefaultNone;
  if (ppQueue) *ppQueue = Dup(pDefaultPrinterQueue);
  std::string Data;
  bool FromDb = QueDbFetch(QueDefaultKey, Data) && !SplitWords(TextOf(Data), " \t\r\n").empty();
  return FromDb ? DefaultFromDb : DefaultFromPrintersFile;
}

// --------------------------------------------------------------- GetConfig

// Queue and tool directory from the first line of ./.config; exits 0 when
// the file is unreadable, empty or short.
static void ReadDotConfig() {
  UniqueFile f(fopen("./.config", "r"));
  std::string Line;
  if (!f || !ReadWholeLine(f.get(), Line) || Line.empty()) {
    ConfigMsg(113, nullptr);
    exit(JobFailStatus(KvFailSetup));
  }
  std::vector<std::string> Words = SplitWords(Line, " \t\r");
  if (Words.size() < 2) {
    ConfigMsg(112, nullptr);
    exit(JobFailStatus(KvFailSetup));
  }
  pPrinterQueue = Dup(Words[0]);
  pToolPath = Dup(Words[1]);
}

// Returns 0 when a queue was found, else 1. The direct mode without a database also returns 1,
// before any lookup. With CfgDotConfig, the queue and tool path come from ./.config; otherwise,
// outside a tool configuration, the working directory becomes the tool path.
int GetConfig(int Flags) {
  if (Flags & CfgDotConfig) {
    ReadDotConfig();
  } else if (!flToolCfg) {
    char Cwd[4096];
    if (getcwd(Cwd, sizeof Cwd)) pToolPath = Dup(Cwd);
  }
  pDefaultPrinterQueue = nullptr;
  if ((flToolCfg & (ToolCfgDirect | ToolCfgNoDb)) == (ToolCfgDirect | ToolCfgNoDb)) return 1;
  // FindPrinter tries the database again itself and then the printers file.
  if (ProcessDbmQue() || FindPrinter(nullptr)) return 0;

  // Message 114 means no queue was given and no default exists. Message 115 names the given queue,
  // or the default when none was given.
  if ((!pPrinterQueue || !*pPrinterQueue) && !pDefaultPrinterQueue)
    ConfigMsg(114, nullptr);
  else
    ConfigMsg(115, pPrinterQueue && *pPrinterQueue ? pPrinterQueue : pDefaultPrinterQueue);
  // With CfgNoExit the caller gets 1 and decides what to do.
  if (!(Flags & CfgNoExit)) exit(JobFailStatus(KvFailSetup));
  return 1;
}

// ------------------------------------------------------- spooler handshakes

const char* GivenJobName() {
  // Returns null when no job name is set, or when the name equals the first document's path.
  if (!pJobName || !*pJobName) return nullptr;
  if (FilesCnt > 0 && pFiles && pFiles[0] && strcmp(pJobName, pFiles[0]) == 0) return nullptr;
  return pJobName;
}

void GetInterfaceEnvArgs() {
  // The variable holds a path; its last component becomes the queue name, and the whole value is
  // kept in pInterface.
  if (const char* p = getenv("OstrelPrinter")) {
    pInterface = SaveStr("%s", p);
    const char* pSlash = strrchr(p, '/');
    pPrinterQueue = SaveStr("%s", pSlash ? pSlash + 1 : p);
  }
  if (const char* p = getenv("OstrelRequest_id")) pReqId = SaveStr("%s", p);

  // "user@host", or "host!user"; a value without '!' is all host.
  if (const char* p = getenv("OstrelUser_name")) {
    // Examples: "ann@pc1" gives person ann and host pc1; "pc1!ann" gives host pc1 and person ann;
    // "pc1" gives host only and leaves pPerson untouched. '@' is checked first, so "a!b@c" splits
    // at the '@'.
    std::string v = CutAtLineEnd(p);
    size_t At = v.find('@');
    size_t Bang = v.find('!');
    if (At != std::string::npos) {
      pPerson = Dup(v.substr(0, At));
      pHostName = Dup(v.substr(At + 1));
    } else if (Bang != std::string::npos) {
      pHostName = Dup(v.substr(0, Bang));
      pPerson = Dup(v.substr(Bang + 1));
    } else {
      pHostName = Dup(v);
    }
  }
  if (const char* p = getenv("OstrelTitle")) pJobTitle = SaveStr("%s", p);
  if (const char* p = getenv("OstrelJob_name"); p && *p) pJobName = SaveStr("%s", p);
  if (const char* p = getenv("OstrelCopies")) {
    int n = CopyCountOf(p);
    // A count of 1, or text CopyCountOf refuses (-1), keeps the default copy handling.
    if (n > 1) {
      CopyCnt = n;
      flLpdCopyCnt = 1;
    }
  }
  if (const char* p = getenv("OstrelOption_list")) pOptions = SaveStr("%s", p);
}

// The control file's name: the second line of ./lock.
static std::string ReadLockFile() {
  // The control file name is on the second line. The first read is discarded by the second read
  // into the same string.
  UniqueFile f(fopen("./lock", "r"));
  if (!f) ErrorMsg(2, JobFailStatus(KvFailSetup), ConfigError003);
  std::string Line;
  if (!ReadWholeLine(f.get(), Line) || !ReadWholeLine(f.get(), Line))
    ErrorMsg(2, JobFailStatus(KvFailSetup), ConfigError004);
  Line = CutAtLineEnd(Line);
  if (Line.empty()) ErrorMsg(2, JobFailStatus(KvFailSetup), ConfigError004);
  return Line;
}

// Reads the control file named in ./lock into the job globals. Lines are first collected whole to
// count the 'f' lines, which size pFiles with one spare slot. Lines are then dispatched on their
// first character, with the rest of the line as the value.
void GetFileInfo() {
  std::string ControlFile = ReadLockFile();
  pControlFile = Dup(ControlFile);
  UniqueFile f(fopen(ControlFile.c_str(), "r"));
  if (!f) ErrorMsg(2, JobFailStatus(KvFailJob), ConfigError005, ControlFile.c_str());

  // Whole lines, so the tail of a long line never reads as a line of its own.
  std::vector<std::string> Lines;
  std::string Line;
  int FileLineCnt = 0;
  while (ReadWholeLine(f.get(), Line)) {
    Lines.push_back(CutAtLineEnd(Line));
    if (!Lines.back().empty() && Lines.back()[0] == 'f') FileLineCnt++;
  }
  pFiles = NewRec<char*>(FileLineCnt + 1);
  FilesCnt = 0;
  // Job name, host and person start empty so that the first P, J or H line wins and later ones are
  // ignored.
  pJobName = Dup("");
  pHostName = Dup("");
  pPerson = Dup("");

  for (const std::string& l : Lines) {
    if (l.empty()) continue;
    std::string Value = l.substr(1);
    switch (l[0]) {
      case 'P':
        if (!*pPerson) pPerson = Dup(Value);
        break;
      case 'T':
        // A title already taken from the environment is kept over the control file's T line.
        if (!pJobTitle || !*pJobTitle) pJobTitle = Dup(Value);
        break;
      case 'f':
        // Each 'f' line is resolved to a full path, and links are followed. A file that cannot be
        // resolved is stored as "".
        if (FilesCnt < FileLineCnt) pFiles[FilesCnt++] = GenFullName(Value.c_str());
        break;
      case 'J':
        if (!*pJobName) pJobName = Dup(Value);
        break;
      case 'H':
        if (!*pHostName) pHostName = Dup(Value);
        break;
      case '#': {
        int n = CopyCountOf(Value.c_str());
        if (n > 1) {
          CopyCnt = n;
          flLpdCopyCnt = 1;
        }
        break;
      }
      default:
        break;
    }
  }
}

// ------------------------------------------------------------ document paths

char* LocatePath(const char* pPath) {
  // Resolves a document path against pSourceDir, or against "." when that is unset. With source
  // dir "/home/a": "/x" stays as it is, "x" and ".x" give "/home/a/x" and "/home/a/.x", "./x"
  // gives "/home/a/x", "../x" gives "/home/a/../x", and "~/x" gives $HOME/x. An empty path gives
  // "/home/a/".
  if (!pPath) return nullptr;
  std::string Src = pSourceDir && *pSourceDir ? pSourceDir : ".";
  std::string Path = pPath;
  switch (Path.empty() ? 0 : Path[0]) {
    case '/':
      return Dup(Path);
    case '.':
      if (Path.compare(0, 3, "../") == 0) return Dup(Src + "/" + Path);
      if (Path.compare(0, 2, "./") == 0) return Dup(Src + Path.substr(1));
      return Dup(Src + "/" + Path);
    case '~': {
      const char* pHome = getenv("HOME");
      if (!pHome) ErrorMsg(2, JobFailStatus(KvFailJob), ConfigError006);
      // A '~' must be followed by '/' and a name; other users' homes ("~bob") are refused.
      if (Path.size() < 2 || Path[1] != '/') ErrorMsg(2, JobFailStatus(KvFailJob), ConfigError007, pPath);
      if (Path.size() < 3) ErrorMsg(2, JobFailStatus(KvFailJob), ConfigError008, pPath);
      return Dup(std::string(pHome) + "/" + Path.substr(2));
    }
    default:
      return Dup(Src + "/" + Path);
  }
}

// Resolves a link target against the link's directory: an absolute target, or a link path without
// '/', returns the target itself. Example: link "/a/b/l" with target "./c" gives "/a/b/c"; target
// "../c" gives "/a/b/../c".
char* LocateLink(const char* pPath, const char* pTarget) {
  if (!pPath) return nullptr;
  if (!pTarget) return Dup(pPath);
  std::string_view Target(pTarget);
  while (!Target.empty() && (Target[0] == ' ' || Target[0] == '\t')) Target.remove_prefix(1);
  std::string Path = pPath;
  size_t Slash = Path.rfind('/');
  if ((!Target.empty() && Target[0] == '/') || Slash == std::string::npos) return Dup(std::string(Target));
  if (Target.substr(0, 2) == "./") Target.remove_prefix(2);
  return Dup(Path.substr(0, Slash) + "/" + std::string(Target));
}

// Returns a new string: the located path with every symbolic link followed. On a missing path, a
// directory, an unreadable link or more than MaxLinkCnt links, a message goes to stderr and "" is
// returned.
char* GenFullName(const char* pPath) {
  if (!pPath) return Dup("");
  char* pLocated = LocatePath(pPath);
  std::string Path = pLocated;
  PutMem(pLocated);

  // Follow symbolic links; their targets are located again.
  for (int LinkCnt = 0;; LinkCnt++) {
    struct stat St;
    if (lstat(Path.c_str(), &St) != 0) {
      fprintf(stderr, ConfigError009, Path.c_str());
      return Dup("");
    }
    if (S_ISDIR(St.st_mode)) {
      fprintf(stderr, ConfigError010, Path.c_str());
      return Dup("");
    }
    if (!S_ISLNK(St.st_mode)) return Dup(Path);
    // The check runs only once the path is known to be a link, so a chain of exactly MaxLinkCnt
    // links still resolves.
    if (LinkCnt >= MaxLinkCnt) {
      fprintf(stderr, ConfigError011, pPath);
      return Dup("");
    }
    // One byte beyond st_size leaves room for the NUL that readlink does not write. When st_size
    // is 0, 4096 bytes are used.
    std::vector<char> Target(St.st_size > 0 ? St.st_size + 1 : 4096);
    ssize_t n = readlink(Path.c_str(), Target.data(), Target.size() - 1);
    if (n < 0) {
      fprintf(stderr, ConfigError009, Path.c_str());
      return Dup("");
    }
    Target[n] = 0;
    char* pLink = LocateLink(Path.c_str(), Target.data());
    // The target goes through LocatePath again, so a relative result with no directory part is
    // taken relative to the source directory.
    char* pNext = LocatePath(pLink);
    Path = pNext;
    PutMem(pLink);
    PutMem(pNext);
  }
}

// Returns 1 only for a path whose resolved directory is exactly /tmp and that is either writable
// by others or owned and owner-writable by pUser. An existing file is judged by its own mode; a
// new one by the mode of /tmp. "/tmp/sub/x" returns 0.
int CanWriteFile(const char* pPath, const char* pUser) {
  if (!pPath || !*pPath || !pUser || !*pUser) return 0;

  // An existing file is resolved (links followed); a new one is answered for
  // its directory.
  struct stat St;
  bool Exists = lstat(pPath, &St) == 0;
  std::string Target = pPath;
  if (Exists) {
    char* pFull = GenFullName(pPath);
    Target = pFull;
    PutMem(pFull);
    // GenFullName returned "" because the path could not be resolved.
    if (Target.empty()) return 0;
  }
  std::string Dir = DirPart(Target);
  if (Dir != "/tmp") return 0;
  const std::string& Queried = Exists ? Target : Dir;
  if (stat(Queried.c_str(), &St) != 0) return 0;
  if (St.st_mode & S_IWOTH) return 1;
  const struct passwd* pw = getpwnam(pUser);
  return pw && pw->pw_uid == St.st_uid && (St.st_mode & S_IWUSR) ? 1 : 0;
}

// -------------------------------------------------------------- queue list

char* GetQueueList() {
  // Lists the configured queues: names reported by kvqadmin -LQ that also appear as database keys
  // or as printers-file queues. Database order comes first, then file order, with no repeats. Each
  // name is added with a leading blank, so a result looks like " q1 q2". Returns null when nothing
  // matches.
  std::string Admin = std::string(pToolPath ? pToolPath : ".") + "/kvqadmin";
  CmdResponse* pLines = GetCmdResponse(CmdNone, nullptr, {Admin.c_str(), "-LQ"});
  if (!pLines) return nullptr;
  std::vector<std::string> Known;
  for (CmdResponse* p = pLines; p; p = p->pNext) {
    // The first word of each response line, split at blanks, colons, tabs or newlines, is taken as
    // a known queue name.
    std::vector<std::string> Words = SplitWords(p->pText, " :\t\n");
    if (!Words.empty()) Known.push_back(Words[0]);
  }
  FreeResponseList(pLines);
  if (Known.empty()) return nullptr;

  std::string List;
  auto Add = [&](const std::string& Name) {
    bool IsKnown = false, Listed = false;
    for (const auto& k : Known) IsKnown |= k == Name;
    for (const auto& w : SplitWords(List, " ")) Listed |= w == Name;
    if (IsKnown && !Listed) List += " " + Name;
  };

  // Database keys that hold a blank are settings, profiles and printers.
  if (char* pKeys = DbmGetRecordList(QueDbName, "\n", "")) {
    for (const auto& Key : SplitWords(pKeys, "\n"))
      if (Key.find(' ') == std::string::npos) Add(Key);
    PutMem(pKeys);
  }

  const char* pFile = PrinterConfigFile();
  struct stat St;
  if (stat(pFile, &St) == 0) {
    UniqueFile f(fopen(pFile, "r"));
    // An existing file that cannot be opened is reported, and the loop is skipped because f is
    // null.
    if (!f) fputs(ConfigError001, stderr);
    std::string Line;
    while (f && ReadWholeLine(f.get(), Line)) {
      std::vector<std::string> Words = SplitWords(Line, " \t\r");
      if (!Words.empty()) Add(Words[0]);
    }
  }
  return List.empty() ? nullptr : Dup(List);
}

// --------------------------------------------------------- mapped files

void* MapMemFile(const char* pPath, int FdFlag, size_t Size, int Close) {
  (void)FdFlag;
  // Opened read-write because the mapping is shared and writable.
  UniqueFd Fd(pPath ? open(pPath, O_RDWR) : -1);
  if (Fd.Get() < 0) {
    printf(ConfigError012, pPath ? pPath : "");
    fflush(stdout);
    return nullptr;
  }

  // Whole pages, one more when Size is already whole pages.
  size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Always one page more than Size's whole pages. With 4096-byte pages, Size 100 maps 4096 bytes,
  // and Size 4096 maps 8192.
  size_t Pages = Size / Page + 1;
  // Keeps Rounded within a 64-bit off_t before ftruncate. Larger requests fail with EFBIG.
  if (Pages > static_cast<size_t>(INT64_MAX) / Page) {
    errno = EFBIG;
    perror("ftruncate");
    return nullptr;
  }
  size_t Rounded = Pages * Page;

  // The file grows to the mapped length but never loses what it holds.
  struct stat St;
  // A file already at least Rounded bytes long keeps its length and contents. A failed fstat also
  // leads to ftruncate.
  if (fstat(Fd.Get(), &St) != 0 || static_cast<size_t>(St.st_size) < Rounded) {
    if (ftruncate(Fd.Get(), static_cast<off_t>(Rounded)) != 0) {
      perror("ftruncate");
      return nullptr;
    }
  }
  void* p = mmap(nullptr, Rounded, PROT_READ | PROT_WRITE, MAP_SHARED, Fd.Get(), 0);
  if (p == MAP_FAILED) return nullptr;
  // The mapping stays valid after the descriptor is closed, so Close only decides whether Fd gives
  // up the descriptor or closes it on return.
  if (!Close) Fd.Release();
  return p;
}
