// xclp.cc - the program's entry point: main takes one job from start-up to
// exit, one step per call; the steps of start-up live here.
#include "driver/xclp.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Dbm.h"
#include "common/KvaCommonUtils.h"
#include "common/List.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "common/PrinterLink.h"
#include "common/SysCmd.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/Fax.h"
#include "driver/Option.h"
#include "driver/ParsePpd.h"
#include "driver/TtyJob.h"
#include "driver/XTtyP.h"
#include "driver/TtyUtils.h"

int CmdCopyCnt = -1;
// The -c argument as given, for messages.
static const char* pCmdCopies = nullptr;
int FileStart = 1;

// -GS value: the PPD of settings generation.
static char* pGenSettingsPpd = nullptr;
// 1 once the driver configuration of pPPDFile was fetched.
static unsigned char flDriverConfigFetched = 0;

// Messages of this module.
static const char XclpError001[] = "ERROR: undefined option %s\n";
static const char XclpError002[] = "ERROR: Can't open PPD file \"%s\"\n";
static const char XclpError003[] = "Error(s) in PPD file \"%s\"\n";
static const char XclpError004[] = "Can't open temporary output file %s";
static const char XclpError005[] = "can't find the directory that holds %s";
static const char XclpError006[] =
    "user %s refused: only root and the spooler's user %s may name another user as the job's owner";
static const char XclpError007[] =
    "the printer directory %s does not exist; create it with: %s/kvqadmin -spooldir %s";
static const char XclpError020[] = "the spool sender could not deliver the job (status %d)";
static const char XclpError021[] =
    "ERROR: the job was not printed: the spool sender could not deliver it (status %d); no spooler keeps it, "
    "so nothing of it is kept: print it again when the printer answers\n";
static const char XclpWarning001[] =
    "language %s ignored: only letters, digits and _.@- are allowed";

// Profiles are read into a buffer of this size.
static const int ProfileBufSize = 256 * 1024;

// ------------------------------------------------------------ catalogues

void OpenCatalogues() {
  if (!pDrvCoreDB) pDrvCoreDB = NlsOpenDB("CoreString", 7);
  if (!pPrtHelpDB) pPrtHelpDB = NlsOpenDB("PrtHelp", 7);
  if (!pPrtCoreDB) pPrtCoreDB = NlsOpenDB("PrtString", 7);
}

// ------------------------------------------------------------ start-up

// The signals that end a job early: each removes the job data file.
static const int JobSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// The version query is answered before the catalogues, the tool directory
// and its configuration are read: none of them changes the answer.
void AnswerVersionOnly(int argc, char** argv) {
  if (argc != 2 || strcmp(argv[1], "-v") != 0) return;
  fprintf(stderr, "%s %s\n", pProgName, KvVersion);
  exit(0);
}

void InitProcess() {
  pProgName = SaveStr("%spr%stty", "k", "kvxx");
  KvFatalStatus = KvExitFailed;
  for (int Signal : JobSignals) signal(Signal, SignalHandler);
  pPPDFile = nullptr;
  pSettings = nullptr;
  setenv("USER", "root", 1);
  RegisterPpdHooks();
}

void SignalHandler(int Signal) {
  // Only what is safe inside a signal handler: kill, unlink and _exit. A
  // stopped job stops the spool sender it runs.
  StopSysCmd(SIGTERM);
  if (pDFile && *pDFile) unlink(pDFile);
  _exit(KvExitSignal + Signal);
}

// The language of a word that is a language entry: "Lang=<language>" (on
// the command line also as the option "-oLang=<language>"), the text up to
// the next blank. Null for any other word, so a file name that merely holds
// "Lang=" never chooses the language.
static const char* LangValueOf(const char* pWord, bool AsArgument) {
  static const char Entry[] = "Lang=";
  if (AsArgument && strncmp(pWord, "-o", 2) == 0) pWord += 2;
  if (strncmp(pWord, Entry, sizeof Entry - 1) != 0) return nullptr;
  return pWord + sizeof Entry - 1;
}

// The value up to the first blank, tab or line end, as a new string.
static char* TakeLangValue(const char* pValue) {
  std::string Value = pValue;
  return SaveStr("%s", Value.substr(0, Value.find_first_of(" \t\r\n")).c_str());
}

char* FindLangEntry(const char* pOptionList, int argc, char** argv) {
  // The words of the spooler's option list first; the arguments count only
  // when the list has no entry.
  for (const std::string& Word : SplitWords(pOptionList ? pOptionList : "", " \t\r\n"))
    if (const char* pValue = LangValueOf(Word.c_str(), false)) return TakeLangValue(pValue);
  for (int i = 1; argv && i < argc; i++)
    if (const char* pValue = argv[i] ? LangValueOf(argv[i], true) : nullptr) return TakeLangValue(pValue);
  return nullptr;
}

int IsSafeLang(const char* pLang) {
  if (!pLang || !*pLang) return 0;
  for (const char* p = pLang; *p; p++)
    if (!isalnum(static_cast<unsigned char>(*p)) && !strchr("_.@-", *p)) return 0;
  return 1;
}

void SelectLanguage(int argc, char** argv) {
  char* pLang = FindLangEntry(getenv("OstrelOption_list"), argc, argv);
  if (!pLang) return;
  if (IsSafeLang(pLang))
    setenv("LANG", pLang, 1);
  else if (*pLang)
    ErrorMsg(1, 0, XclpWarning001, pLang);
  PutMem(pLang);
}

void SetToolPath(const char* pArgv0) {
  pToolPath = GetToolPath(pArgv0);
  if (!pToolPath) ErrorMsg(2, JobFailStatus(KvFailSetup), XclpError005, pProgName);
}

void InitJobDefaults() {
  pSpoolRoot = SaveStr("%s", GetSpoolRoot());
  pSourceDir = GetEnv("OstrelFileSourceDir");
  if (!pSourceDir) pSourceDir = SaveStr("%s", ".");
  pPrinterQueue = nullptr;
  const char* pCfg = getenv("OstrelCFG");
  flCfgTool = pCfg && strcmp(pCfg, "ostrel") == 0;
  pJobTitle = nullptr;
}

// ------------------------------------------------- tool configuration

unsigned char ToolCfgFromText(const char* pText) {
  // The words of the file as a keyword list " w1 w2 ... ".
  std::string Words = " ";
  std::string Text = pText ? pText : "";
  size_t Pos = 0;
  while ((Pos = Text.find_first_not_of(" \t\r\n,", Pos)) != std::string::npos) {
    size_t End = Text.find_first_of(" \t\r\n,", Pos);
    Words += Text.substr(Pos, End == std::string::npos ? std::string::npos : End - Pos) + " ";
    Pos = End;
  }
  auto Has = [&Words](const char* pWord) { return FindToken(pWord, Words.c_str()) > 0; };
  bool LPRng = Has("LPRng"), Aix = Has("AIX"), Bsd = Has("BSD"), V5 = Has("V5");
  bool Cups = Has("CUPS");
  unsigned char Cfg = 0;
  if (Has("Direct") || Has("StandAlone")) Cfg |= ToolCfgDirect;
  if (Has("NoDb")) Cfg |= ToolCfgNoDb;
  // One spooler: LPRng before AIX before BSD before CUPS; V5 otherwise.
  if (LPRng) Cfg |= ToolCfgLPRng;
  if (Aix && !LPRng) Cfg |= ToolCfgAIX;
  if (Bsd && !LPRng && !Aix) Cfg |= ToolCfgBSD;
  if (Cups && !LPRng && !Aix && !Bsd && !V5) Cfg |= ToolCfgCUPS;
  if (V5 || !(LPRng || Aix || Bsd || Cups)) Cfg |= ToolCfgV5;
  return Cfg;
}

void SetConfigFlags() {
  std::string Path = std::string(pToolPath ? pToolPath : ".") + "/.kv_cfg";
  UniqueFile f(fopen(Path.c_str(), "r"));
  if (!f) {
    flToolCfg = ToolCfgV5;
    if (TestCmd(CmdLpd) && SniffLprng()) flToolCfg |= ToolCfgLPRng;
  } else {
    std::string Text;
    char Buf[4096];
    size_t n;
    while ((n = fread(Buf, 1, sizeof Buf, f.get())) > 0) Text.append(Buf, n);
    flToolCfg = ToolCfgFromText(Text.c_str());
  }
  // Without a queue database the dialog and the banner page are always on.
  if (flToolCfg & ToolCfgNoDb) {
    flUserInterfaceOption = 2;
    flBannerPageOption = 2;
  }
}

// ------------------------------------------------------ the command line
// Each option handler returns whether the argument counts as an option
// (the file list then starts after it) or stays among the files.
enum { OptFile = 0, OptTaken = 1, OptStop = 2 };

static void EmptyDisplay() { setenv("DISPLAY", "", 1); }

static int OptCopies(char* pArg, char*) {
  if (!isdigit(static_cast<unsigned char>(pArg[2]))) Help();
  int n = CopyCountOf(pArg + 2);
  CmdCopyCnt = n < 0 ? INT_MAX : n;
  pCmdCopies = pArg;
  return OptTaken;
}

static int OptQueue(char* pArg, char*) {
  if (!pArg[2]) Help();
  pPrinterQueue = SaveStr("%s", pArg + 2);
  return OptTaken;
}

static int OptFilter(char*, char*) {
  flFilter = 1;
  flDriverMode = 1;
  EmptyDisplay();
  return OptTaken;
}

static int OptInterface(char*, char*) {
  flInterface = 1;
  flDriverMode = 2;
  EmptyDisplay();
  return OptTaken;
}

static int OptAix(char* pArg, char*) {
  if (strncmp(pArg + 2, "ix", 2) != 0) return OptFile;
  flAixFilter = 1;
  flDriverMode = 3;
  EmptyDisplay();
  return OptTaken;
}

static int OptNoBanner(char* pArg, char*) {
  if (pArg[2] == 'b') flBegBannerPage = flBannerPage = flBannerPageOption = 0;
  return OptTaken;
}

static int OptOption(char* pArg, char*) {
  if (TranslateFaxOption(pArg + 2)) return OptTaken;
  AddCommandLineOption(pArg + 2);
  return OptTaken;
}

static int OptProfile(char* pArg, char*) {
  if (pArg[2]) pSFn = SaveStr("%s", pArg + 2);
  return OptTaken;
}

static int OptTty(char*, char*) {
  flUseTty = 1;
  return OptTaken;
}

static int OptUser(char* pArg, char*) {
  if (pArg[2]) pPerson = SaveStr("%s", pArg + 2);
  return OptTaken;
}

static int OptVersion(char*, char*) {
  fprintf(stderr, "%s %s\n", pProgName, KvVersion);
  exit(0);
}

static int OptJobName(char* pArg, char*) {
  if (pArg[2]) pJobName = SaveStr("%s", pArg + 2);
  return OptTaken;
}

static int OptTitle(char* pArg, char*) {
  if (pArg[2]) pJobTitle = SaveStr("%s", pArg + 2);
  return OptTaken;
}

static int OptDownload(char* pArg, char*) {
  if (pArg[2] != 'L') {
    printf(XclpError001, pArg);
    exit(0);
  }
  flDownload = 1;
  return OptTaken;
}

int ParseFontSize(const char* pText) {
  if (!pText || !isdigit(static_cast<unsigned char>(*pText))) return 0;
  long n = strtol(pText, nullptr, 10);
  if (n >= 16 && n <= 40) return static_cast<int>(n & ~1L);
  if (n >= 4 && n <= 15) return static_cast<int>(n);
  return 0;
}

static int OptFont(char* pArg, char* pNext) {
  if (pArg[2] == 'C') {
    flAsciiConvertNonPrintable = 1;
  } else if (pArg[2] == 'P') {
    CallRunPhonebook(pNext);
  } else {
    int Size = ParseFontSize(pArg + 2);
    if (!Size) Help();
    FontSize = CmdFontSize = Size;
  }
  return OptTaken;
}

static int OptBanner(char* pArg, char*) {
  if (!flCfgTool || strncmp(pArg + 2, "BP", 2) != 0) return OptFile;
  flBannerPage = 1;
  return OptTaken;
}

static int OptGenSettings(char* pArg, char*) {
  if (!flCfgTool || pArg[2] != 'S') exit(0);
  flGenSettings = 1;
  pGenSettingsPpd = SaveStr("%s", pArg + 3);
  return OptStop;
}

// -XP<ppd>:<pname>[:<sd>]: a printer without a configured queue.
static int OptDirect(char* pArg, char*) {
  if (pArg[2] != 'P' || !HasToolConfig()) Help();
  std::string Text = pArg + 3;
  size_t Colon = Text.find(':');
  if (Colon == std::string::npos) Help();
  std::string Ppd = Text.substr(0, Colon);
  std::string Rest = Text.substr(Colon + 1);
  size_t Colon2 = Rest.find(':');
  std::string Name = Rest.substr(0, Colon2);
  std::string Spool = Colon2 == std::string::npos ? "" : Rest.substr(Colon2 + 1);
  // The PPD is named by its base name: it stays inside <tool>/ppd.
  if (Ppd.empty() || Ppd.find('/') != std::string::npos || Name.empty()) Help();
  pPPDFile = SaveStr("%s/ppd/%s.ppd", pToolPath, Ppd.c_str());
  pPrinterName = SaveStr("%s", Name.c_str());
  pPSName = SaveStr("%s", Name.c_str());
  if (Spool.empty())
    pSpoolRoot = SaveStr("%s/__kva_download__", GetSpoolRoot());
  else
    pSpoolRoot = SaveStr("%s", Spool.c_str());
  pConnType = SaveStr("%s", "NIS");
  return OptTaken;
}

static const struct {
  char Letter;
  int (*Handler)(char* pArg, char* pNext);
} OptionTable[] = {
    {'c', OptCopies},    {'d', OptQueue},       {'P', OptQueue},    {'f', OptFilter},
    {'i', OptInterface}, {'a', OptAix},         {'n', OptNoBanner}, {'o', OptOption},
    {'s', OptProfile},   {'t', OptTty},         {'u', OptUser},     {'v', OptVersion},
    {'J', OptJobName},   {'T', OptTitle},       {'D', OptDownload}, {'F', OptFont},
    {'S', OptBanner},    {'G', OptGenSettings}, {'X', OptDirect},
};

// The handler of an option argument; Help for letters nobody takes.
static int HandleOption(char* pArg, char* pNext) {
  for (const auto& o : OptionTable)
    if (o.Letter == pArg[1]) return o.Handler(pArg, pNext);
  Help();
}

void ParseCommandLine(int argc, char** argv) {
  // The file list: arguments 1 .. argc-1, starting after the last option.
  char** pArgs = NewRec<char*>(argc + 1);
  for (int i = 0; i < argc; i++) pArgs[i] = argv[i];
  FileStart = 1;
  for (int i = 1; i < argc; i++) {
    // A lone "-" is a document: standard input.
    if (argv[i][0] != '-' || !argv[i][1]) {
      if (!flDownload && argv[i][0] != '-') pArgs[i] = GenFullName(argv[i]);
      continue;
    }
    int Taken = HandleOption(argv[i], i + 1 < argc ? argv[i + 1] : nullptr);
    if (Taken != OptFile) FileStart++;
    if (Taken == OptStop) break;
  }
  if (FileStart > argc) FileStart = argc;
  pFiles = pArgs + FileStart;
  FilesCnt = argc - FileStart;
  // From here on a fatal failure ends the job as the run mode's spooler
  // expects.
  KvFatalStatus = JobFailStatus(KvFailSetup);
}

// ------------------------------------------------------ settings generation

void GenerateSettings() {
  if (!pGenSettingsPpd || !*pGenSettingsPpd) exit(0);
  flGenSettings = 1;
  pPPDFile = pGenSettingsPpd;
  int Result = LoadPpdFile(pPPDFile);
  if (Result) {
    fprintf(stderr, Result == 1 ? XclpError002 : XclpError003, pPPDFile);
    exit(KvExitFailed);
  }
  pSettings = QueueSettingsText();
  FetchDriverConfig();
  // The saved job-settings section takes the model's PJL and header code.
  SetFeatureLists();
  RunSettingsDialog();
}

// ------------------------------------------------------------ run mode

void SetMultiPrintDir() {
  if (flToolCfg & ToolCfgLPRng)
    pMultiPrint = GetEnv("SPOOL_DIR");
  else if (flToolCfg & ToolCfgCUPS)
    // CUPS gives its back ends their own temporary directory.
    pMultiPrint = GetEnv("TMPDIR") ? GetEnv("TMPDIR") : SaveStr("%s", "/var/spool/cups/tmp");
  if (!pMultiPrint) pMultiPrint = SaveStr("%s", ".");
}

// Job name: the first file; title: the job name's last path component. An
// empty name or title (a control file without J or T) counts as none.
static void SetJobNameDefaults() {
  if ((!pJobName || !*pJobName) && FilesCnt > 0 && pFiles[0]) pJobName = SaveStr("%s", pFiles[0]);
  if ((!pJobTitle || !*pJobTitle) && pJobName) pJobTitle = SaveStr("%s", StripPath(pJobName));
}

// pTarget = the environment variable's value when it is set.
static void TakeEnv(char** pTarget, const char* pName) {
  char* pValue = GetEnv(pName);
  if (pValue) *pTarget = pValue;
}

int LpdCopyCalls = 1;

// LPRng calls its filter once per file and copy and leaves the copy count
// to the filter (OstrelCopies): the job prints once with that many copies,
// and the state counts the calls of every copy.
static void TakeLprngCopies() {
  int n = CopyCountOf(getenv("OstrelCopies"));
  if (n <= 1) return;
  CopyCnt = n;
  flLpdCopyCnt = 1;
  LpdCopyCalls = n;
}

// BSD lpd or LPRng input filter.
static void SetupFilterMode() {
  if (flToolCfg & (ToolCfgNoDb | ToolCfgLPRng)) {
    GetConfig(0);
    if (flToolCfg & ToolCfgLPRng) {
      TakeEnv(&pPerson, "OstrelUser_name");
      TakeEnv(&pHostName, "OstrelHost_name");
      TakeEnv(&pJobTitle, "OstrelJob_title");
      TakeEnv(&pControlFile, "OstrelControl_file");
      TakeLprngCopies();
    }
  } else {
    GetConfig(CfgDotConfig);
    GetFileInfo();
  }
  // A user named by the control file or the environment is checked like -u.
  if (pPerson && *pPerson) CheckJobOwner(pPerson);
  MultiPrintCheck();
  CallCnt = 1;
  if (!flRouteJob) TestDriverFlags();
  if (flRouteJob) exit(0);
  SetJobNameDefaults();
}

// System V interface program or CUPS back end.
static void SetupInterfaceMode() {
  if (flToolCfg & ToolCfgCUPS) flCUPSFirstJob = ReadCUPSMultiPrint() ? 0 : 1;
  GetInterfaceEnvArgs();
  if (pPerson && *pPerson) CheckJobOwner(pPerson);
  AddOptions(getenv("OstrelOption_list"));
  GetConfig(0);
  // A routed job is checked against the queue just configured.
  TestDriverFlags();
  SetJobNameDefaults();
}

// -DL: the files go to the printer unchanged.
static void SetupDownloadMode() {
  GetConfig(0);
  SetJobNameDefaults();
  pPerson = GetUserName();
  pHostName = GetHostname();
  flFeatures = 0;
}

void CheckJobOwner(const char* pUser) {
  if (!pUser) return;
  // Root and the spooler's user may speak for anyone, whatever the mode the
  // command line asked for; everybody else only for themselves.
  int Allowed = IsTrustedCaller();
  if (!Allowed) {
    struct passwd* pPw = getpwuid(getuid());
    Allowed = pPw && pPw->pw_name && strcmp(pPw->pw_name, pUser) == 0;
  }
  if (!Allowed) ErrorMsg(2, JobFailStatus(KvFailJob), XclpError006, pUser, SpoolerUser());
  if (pPerson != pUser) pPerson = SaveStr("%s", pUser);
}

// Without file names, a pipe or file on standard input is the one
// document, as if "-" had been named; a terminal (or a device) is not. 1 when
// standard input was taken.
static int TakeStdinAsDocument() {
  struct stat St;
  if (isatty(STDIN_FILENO) || fstat(STDIN_FILENO, &St) != 0) return 0;
  if (!S_ISFIFO(St.st_mode) && !S_ISREG(St.st_mode) && !S_ISSOCK(St.st_mode)) return 0;
  static char Stdin[] = "-";
  pFiles = NewRec<char*>(1);
  pFiles[0] = Stdin;
  FilesCnt = 1;
  return 1;
}

// Command line, and the AIX filter.
static void SetupCommandLineMode(int argc) {
  if (argc < 2) Help();
  if (HasToolConfig()) {
    GetConfig(CfgNoExit);
    if (!pPrinterQueue) pPrinterQueue = pPrinterName ? SaveStr("%s", pPrinterName) : GetHostname();
  } else if (GetConfig(CfgNoExit)) {
    if (!pPrinterQueue) Help();
    HelpQueue();
  }
  pHostName = GetHostname();
  // An owner named by -u (or an option) is checked once the mode is known.
  if (pPerson)
    CheckJobOwner(pPerson);
  else
    pPerson = GetUserName();
  // The AIX filter checks a routed job against the queue just configured.
  if (flDriverMode == 3) TestDriverFlags();
  if (FilesCnt == 0 && !flHelpOptions && !TakeStdinAsDocument()) Help();
  SetJobNameDefaults();
  if (CmdCopyCnt >= 0) {
    CopyCnt = CmdCopyCnt;
    flLpdCopyCnt = 1;
  }
}

void SetupRunMode(int argc) {
  if (flDriverMode == 1)
    SetupFilterMode();
  else if (flDriverMode == 2)
    SetupInterfaceMode();
  else if (flDownload)
    SetupDownloadMode();
  else
    SetupCommandLineMode(argc);
}

// ------------------------------------------------- driver and settings

void FetchDriverConfig() {
  if (!pPPDFile) return;
  FetchUnixMods(pPPDFile);
  if (pModelUMods && pModelUMods->DisableCustomBanner) flBannerPage = 0;
  flDriverConfigFetched = 1;
}

// The record "<queue> *<name>" of the queue database (GetMem), or null.
static char* FetchProfile(const char* pQueue, const char* pName) {
  char* pKey = SaveStr("%s *%s", pQueue, pName);
  char* pBuf = static_cast<char*>(GetMem(ProfileBufSize));
  int Length = DbmGetRecord(QueDbName, pKey, pBuf);
  PutMem(pKey);
  if (Length <= 0) {
    PutMem(pBuf);
    return nullptr;
  }
  pBuf[Length < ProfileBufSize ? Length : ProfileBufSize - 1] = 0;
  return pBuf;
}

void LoadSettingsProfile() {
  if (!pSFn || !pPrinterQueue) return;
  // A profile that is not there leaves no settings, not the queue's.
  pSettings = FetchProfile(pPrinterQueue, pSFn);
}

// ------------------------------------------------- printer directory

void SetPrinterPath() {
  if (IsToolConfig3())
    pPrinterPath = SaveStr("%s", pSpoolRoot);
  else
    pPrinterPath = SaveStr("%s/%s", pSpoolRoot, pPrinterPath ? pPrinterPath : "");
}

void TurnOffLprngDialog() {
  if ((flToolCfg & ToolCfgLPRng) && flDriverMode != 0) flUserInterface = flUserInterfaceOption = 0;
}

void PrepareOptionsSheet() {
  if (!flHelpOptions) return;
  char* pSheet = HelpOptions();
  flFeatures = 1;
  flUserInterface = flUserInterfaceOption = 0;
  if (pJobTitle) pJobTitle = SaveStr("%s", "Brenn Command Options");
  pJobName = SaveStr("%s", "Options Sheet");
  pFiles = NewRec<char*>(1);
  pFiles[0] = pSheet;
  FilesCnt = 1;
}

void OpenDataFile() {
  int Result = OpenJobDataFile(pPrinterPath, FilesCnt > 0 ? pFiles[0] : "");
  if (Result == 3) {
    // Name the directory and the command that sets it up.
    const char* pWhat = pPrinterQueue && *pPrinterQueue && !IsToolConfig3() ? pPrinterQueue : pPrinterPath;
    ErrorMsg(2, JobFailStatus(KvFailSetup), XclpError007, pPrinterPath, pToolPath, pWhat);
  }
  if (Result == 1) exit(JobFailStatus(KvFailSetup));
  if (Result) ErrorMsg(2, JobFailStatus(KvFailSetup), XclpError004, pDFile ? pDFile : pPrinterPath);
}

void ApplyCustomPaper() {
  int Unit = -1;
  char* pWidth = nullptr;
  char* pHeight = nullptr;
  if (ParseCustomPaper(pSettings, &Unit, &pWidth, &pHeight))
    CallSetCustomPaper(Unit, pWidth, pHeight);
  PutMem(pWidth);
  PutMem(pHeight);
}

void LoadJobPpd() {
  int Result = pPPDFile ? LoadPpdFile(pPPDFile) : 1;
  if (!Result) return;
  if (Result != 1) fprintf(stderr, XclpError003, pPPDFile ? pPPDFile : "");
  RemoveJobDataFile();
  exit(JobFailStatus(KvFailSetup));
}

void TakeModelCodes() {
  if (!flDriverConfigFetched) FetchDriverConfig();
  pUEL = pModelUMods && pModelUMods->UEL ? SaveStr("%s", pModelUMods->UEL) : nullptr;
  // Any NumCopies value means the model takes a copy count; the collator's
  // limit is the number that leads Collator.
  flNumCopies = pModelUMods && pModelUMods->NumCopies ? 1 : 0;
  CollatorCopyLimit = pModelUMods && pModelUMods->Collator ? atoi(pModelUMods->Collator) : 0;
  SetFeatureLists();
  SetDriverConfiguration();
  // A banner that the model prints last is printed last only.
  if (flBannerPage && pModelUMods && pModelUMods->BannerAtEnd) {
    flBegBannerPage = 0;
    flEndBannerPage = 1;
  }
}

static const char XclpCopiesRefused[] = "ERROR: %s: this printer takes %d to %d copies\n";
static const char XclpCopiesHeld[] =
    "WARNING: the spooler's copy count is %s, this printer takes %d to %d copies: %d copies are printed\n";

void HoldCopies() {
  int Min = 1, Max = 999;
  ModelCopyLimits(&Min, &Max);
  if (flDriverMode == 0) {
    std::vector<std::string> Refused;
    if (CmdCopyCnt >= 0 && (CmdCopyCnt < Min || CmdCopyCnt > Max)) Refused.push_back(pCmdCopies ? pCmdCopies : "-c");
    for (void* p = pFeatureOptions ? ListWalk(pFeatureOptions, 0) : nullptr; p; p = ListWalk(pFeatureOptions, 1)) {
      const char* pWord = static_cast<const char*>(p);
      if (strncasecmp(pWord, "Copies=", 7) != 0) continue;
      int n = CopyCountOf(pWord + 7);
      if (n < Min || n > Max) Refused.push_back(std::string("-o") + pWord);
    }
    if (Refused.empty()) return;
    for (const std::string& Arg : Refused) fprintf(stderr, XclpCopiesRefused, Arg.c_str(), Min, Max);
    RemoveJobDataFile();
    exit(JobFailStatus(KvFailJob));
  }
  if (!flLpdCopyCnt || (CopyCnt >= Min && CopyCnt <= Max)) return;
  int Held = CopyCnt < Min ? Min : Max;
  fprintf(stderr, XclpCopiesHeld, CopyCnt < Min ? "too small" : "too large", Min, Max, Held);
  // LpdCopyCalls stays: the spooler still calls the filter that often.
  CopyCnt = Held;
}

// ------------------------------------------------------------ usage

void Help() {
  int Cfg3 = IsToolConfig3();
  NlsPrintUsage(stderr, pDrvCoreDB, pProgName, Cfg3);
  if (Cfg3) exit(1);
  GetConfig(CfgNoExit);
  HelpQueue();
}

void HelpQueue() {
  NlsPrintQueueList(stderr, pDrvCoreDB, GetQueueList(), pDefaultPrinterQueue);
  exit(1);
}

// ------------------------------------------------------------ routing

static int SubmitToQueue(const char* pQueue, const char* const* pFiles, int Count, int Report);

static std::string RoutingRefusal(const char* pLine, const char* pJobFile);
static bool RoutesToQueue(const PrintNode* p);

// Hands the routed job file on as the routing line says, when it goes to the
// queue's own printer (RoutingRefusal); otherwise nothing is sent and the
// job fails with a message naming the queue. Exits.
[[noreturn]] static void RouteJob(const char* pLine, const char* pJobFile) {
  std::string Why = RoutingRefusal(pLine, pJobFile);
  if (!Why.empty()) {
    fprintf(stderr, "ERROR: queue %s refused a routed job: %s\n", pPrinterQueue ? pPrinterQueue : "", Why.c_str());
    exit(JobFailStatus(KvFailJob));
  }
  int Status;
  if (strcmp(pLine, ",kv_route_bsf,") == 0) {
    Status = RunSpoolSender(pJobFile);
    if (Status) ErrorMsg(1, 0, XclpError020, Status);
  } else {
    char* pQueue = RouteQueueName(pLine);
    const char* Files[] = {pJobFile};
    Status = PassJobToLp(pQueue, Files, 1);
  }
  if (flDriverMode == 1 && FilesCnt >= 2) GenMultiPrint();
  exit(Status ? JobFailStatus(KvFailSetup) : 0);
}

// CUPS interface mode: the calls of one job set across the spooler's calls.
// A call with the routing line alone records where the set goes; a later
// call of that set hands its file on. Exits when it handled the call.
static void CupsRouting() {
  if (!flCUPSFirstJob && flRouteJob && FilesCnt >= 1) {
    std::string Line = std::string(",kv_route_") + (pCUPSQueue ? pCUPSQueue : "") + ",";
    DeleteMultiPrint();
    RouteJob(Line.c_str(), pFiles[0]);
  }
  if (FilesCnt != 1) return;
  char* pLine = ReadRouteLine(pFiles[0]);
  if (!pLine) return;
  flRouteJob = 1;
  pCUPSQueue = strcmp(pLine, ",kv_route_bsf,") == 0 ? SaveStr("%s", "bsf") : RouteQueueName(pLine);
  GenCUPSMultiPrint();
  exit(0);
}

void TestDriverFlags() {
  if ((flToolCfg & ToolCfgCUPS) && flDriverMode == 2) CupsRouting();
  if (FilesCnt != 2) return;
  char* pLine = ReadRouteLine(pFiles[0]);
  if (!pLine) return;
  flRouteJob = 1;
  RouteJob(pLine, pFiles[1]);
}

// ------------------------------------------------------------ hand-off

int XclpRetryWait = 3;
int XclpSendWait = 2;
char* pCUPSQueue = nullptr;

// The node of this process's hand-off.
static PrintNode printNodeInfo;
// Deliver through a temporary file and the spooler (flDirect, the spool
// sender, is also set by the option word Direct); the option was given.
static unsigned char flUsePipes = 0;
static unsigned char flAskedDirect = 0;
// The print-to-file name of this hand-off, or null.
static const char* pWriteFile = nullptr;
// The composed output file and the temporary file of the pipe path; fixed
// buffers so that the signal handler can remove them.
static char printFile[512];
static char pTmpFName[512];
// Set by SIGPIPE: the next delivery reuses the documents it has open.
static volatile sig_atomic_t flRetryJob = 0;
// The data file, opened once per process, and the documents' pieces.
static int DataFd = -1;
static std::string DataFdName;
static std::vector<DataPiece> DataPieces;

// Tries of a composition before the hand-off gives up.
static const int XclpTries = 3;
// The largest block one write hands to the output; pieces from this size
// on are written without the stream's buffer.
static const int XclpBlockSize = 512;
static const long long XclpDirectWrite = 64 * 1024;
// Tries of a printer that refuses the connection, as the spool sender makes
// them.
static const int XclpSendTries = 3;
// A document's bytes move file to file in the kernel; where it cannot,
// through a buffer of this size.
static const size_t XclpCopyBlock = 1 << 20;

// The line that routes a job through a queue to the spool sender or to
// another queue, and the file holding it.
static const char RouteFileName[] = "KvFlags";


// The job's copy count as the header step left it.
static int JobCopyCount() { return job_params.Copies; }

// Writes Count bytes to the sink in blocks; only counts without an output.
// A sink to the printer itself (PrinterFd, Out null) gathers the small
// pieces and sends the documents from their files.
struct StreamSink {
  FILE* Out = nullptr;
  long long Count = 0;
  int Failed = 0;
  int PrinterFd = -1;
  std::string Pending;
  std::string Why;  // why sending to the printer failed
};

// Sends what the printer sink gathered.
static void FlushPending(StreamSink* s) {
  if (s->Failed || s->Pending.empty()) return;
  if (!PrinterWriteAll(s->PrinterFd, s->Pending.data(), s->Pending.size(), &s->Why)) s->Failed = 1;
  s->Pending.clear();
}

static void Put(StreamSink* s, const char* p, long long n) {
  if (n <= 0) return;
  s->Count += n;
  if (s->PrinterFd >= 0 && !s->Failed) {
    s->Pending.append(p, static_cast<size_t>(n));
    if (static_cast<long long>(s->Pending.size()) >= XclpDirectWrite) FlushPending(s);
    return;
  }
  if (!s->Out || s->Failed) return;
  // A document's bytes go straight from the mapping to the file, past the
  // stream's buffer.
  if (n >= XclpDirectWrite) {
    if (fflush(s->Out) != 0) {
      s->Failed = 1;
      return;
    }
    if (!WriteFdAll(fileno(s->Out), p, static_cast<size_t>(n))) s->Failed = 1;
    return;
  }
  while (n > 0) {
    size_t Block = n > XclpBlockSize ? XclpBlockSize : static_cast<size_t>(n);
    if (fwrite(p, 1, Block, s->Out) != Block) {
      s->Failed = 1;
      return;
    }
    p += Block;
    n -= static_cast<long long>(Block);
  }
}

// Copies Len bytes from Offset of the file In to the sink's output: in the
// kernel where the output has a descriptor (PrinterCopy), else through a
// buffer. A file that ends early fails the sink.
static void CopyOut(StreamSink* s, int In, long long Offset, long long Len) {
  s->Count += Len;
  if (s->Failed || Len <= 0 || (s->PrinterFd < 0 && !s->Out)) return;
  int OutFd = s->PrinterFd;
  if (OutFd >= 0) {
    FlushPending(s);
  } else {
    OutFd = fileno(s->Out);
    if (OutFd >= 0 && fflush(s->Out) != 0) s->Failed = 1;
  }
  if (s->Failed) return;
  if (OutFd >= 0) {
    std::string Why;
    if (PrinterCopy(In, Offset, Len, OutFd, &Why)) return;
    s->Failed = 1;
    if (s->PrinterFd >= 0) s->Why = Why;
    else if (Why == PrinterFileEnded)
      fprintf(stderr, "ERROR: a document of the job ended early: it changed while it was printed\n");
    return;
  }
  // An output without a descriptor (a stream in memory) takes it through
  // the stream.
  std::vector<char> Buf(XclpCopyBlock);
  while (Len > 0) {
    ssize_t n = pread(In, Buf.data(), static_cast<size_t>(std::min<long long>(Len, XclpCopyBlock)), Offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || fwrite(Buf.data(), 1, n, s->Out) != static_cast<size_t>(n)) {
      if (n == 0) fprintf(stderr, "ERROR: a document of the job ended early: it changed while it was printed\n");
      s->Failed = 1;
      return;
    }
    Offset += n;
    Len -= n;
  }
}

// Len bytes of the documents from position Pos, piece by piece.
static void PutDocument(StreamSink* s, const PrintNode* p, long long Pos, long long Len) {
  if (!s->Out && s->PrinterFd < 0) {
    s->Count += Len;
    return;
  }
  long long At = 0;
  for (int i = 0; i < p->PieceCnt && Len > 0; i++) {
    const DataPiece& d = p->pPieces[i];
    if (Pos < At + d.Len) {
      long long Skip = Pos - At;
      long long n = std::min(Len, d.Len - Skip);
      CopyOut(s, d.Fd >= 0 ? d.Fd : p->DataFd, d.Offset + Skip, n);
      Pos += n;
      Len -= n;
    }
    At += d.Len;
  }
}

// One document of the file list.
struct DocEntry {
  long long Size;
  int Flags;
};

// The documents of a file list " size,flags ..."; false when a word is not
// two numbers or a size is negative.
static bool ParseFileList(const char* pList, std::vector<DocEntry>* pDocs) {
  pDocs->clear();
  for (const std::string& Word : SplitWords(pList ? pList : "", " \t\r\n")) {
    long long Size;
    int Flags;
    char Rest;
    if (sscanf(Word.c_str(), "%lld,%d%c", &Size, &Flags, &Rest) != 2 || Size < 0) return false;
    pDocs->push_back({Size, Flags});
  }
  return true;
}

// The job part: per header and copy, the UEL (flag 2 of the first
// document), then for each document with bytes its UEL (flag 4), the
// binary-protocol prefix (flag 1), the header and the bytes. A document of
// no bytes is passed over; the next one is still sent. 1 when the list
// names more bytes than the data holds.
static int WriteJobPart(const PrintNode* p, const std::vector<DocEntry>& Docs, StreamSink* s) {
  static char Empty[] = "";
  char* NoHeader[] = {Empty, nullptr};
  char** pHeaders = p->pHeaders && p->pHeaders[0] && *p->pHeaders[0] ? p->pHeaders : NoHeader;
  int UelOn = p->UELLen > 0 && flFeatures && !flRelayOption;
  for (int h = 0; h < FeatureDataMax && pHeaders[h] && (h == 0 || *pHeaders[h]); h++) {
    long long HeaderLen = static_cast<long long>(strlen(pHeaders[h]));
    for (int Copy = 0; Copy < p->Copies; Copy++) {
      if (UelOn && !Docs.empty() && (Docs[0].Flags & 2)) Put(s, p->pUEL, p->UELLen);
      long long Pos = 0;
      for (const DocEntry& d : Docs) {
        if (d.Size > p->DataSize - Pos) {
          fprintf(stderr, "ERROR: the data file %s holds %lld bytes, the job names more\n",
                  p->pDataFile ? p->pDataFile : "", p->DataSize);
          return 1;
        }
        if (d.Size > 0) {
          if (UelOn && (d.Flags & 4)) Put(s, p->pUEL, p->UELLen);
          if (d.Flags & 1) Put(s, "\001M", 2);
          Put(s, pHeaders[h], HeaderLen);
          PutDocument(s, p, Pos, d.Size);
        }
        Pos += d.Size;
      }
    }
  }
  return 0;
}

// The first line of the control block, quoted word by word. The spool
// sender delivers to the printer's address; the PostScript name only names
// the printer in banners and PostScript.
static std::string ControlLine(const PrintNode* p) {
  const char* pOrder = pModelUMods && pModelUMods->ControlFileOrder && *pModelUMods->ControlFileOrder
                           ? pModelUMods->ControlFileOrder
                           : "CFFirst";
  std::string Order = SplitWords(pOrder, " \t\r\n").empty() ? "CFFirst" : SplitWords(pOrder, " \t\r\n")[0];
  return ".bsf " + CtlWordQuote(p->pPrinterName) + " " + std::to_string(p->Connection) + " " +
         CtlWordQuote(p->pUser) + " " + CtlWordQuote(p->pLprQueue) + " " + CtlWordQuote(pJobName) + " " +
         CtlWordQuote(Order.c_str()) + " " + CtlWordQuote(pJobTitle) + "\n";
}

// The stream of the node into the sink (XclpWriteFile).
static int WriteStream(const PrintNode* p, StreamSink* pSink, long long* pJobLen) {
  std::vector<DocEntry> Docs;
  if (!p || !p->pFileList || !ParseFileList(p->pFileList, &Docs) || Docs.empty()) return 1;
  // The job part is measured by the same walk before anything is written.
  StreamSink Measure;
  if (WriteJobPart(p, Docs, &Measure)) return 1;
  long long JobLen = Measure.Count;
  if (pJobLen) *pJobLen = JobLen;

  StreamSink& s = *pSink;
  int Banner = p->pBanner && p->BannerLen > 0;
  int BegBanner = Banner && p->flBegBanner;
  int EndBanner = Banner && !p->flBegBanner;
  if (p->flControl) {
    std::string Block = ControlLine(p) + ".file";
    if (BegBanner) Block += " " + std::to_string(p->BannerLen + p->UELLen);
    Block += " " + std::to_string(JobLen);
    if (EndBanner) Block += " " + std::to_string(JobLen + p->BannerLen);
    Block += "\n";
    Put(&s, Block.data(), static_cast<long long>(Block.size()));
  }
  if (BegBanner) {
    Put(&s, p->pUEL, p->UELLen);
    Put(&s, p->pBanner, p->BannerLen);
  }
  WriteJobPart(p, Docs, &s);
  if (EndBanner) Put(&s, p->pBanner, p->BannerLen);
  const char* pEnd = pModelUMods ? pModelUMods->EndOfLocalDeviceCode : nullptr;
  if (p->Connection == ConnDirect && pEnd) Put(&s, pEnd, static_cast<long long>(strlen(pEnd)));
  if (s.PrinterFd >= 0) FlushPending(&s);
  return s.Failed ? 1 : 0;
}

int XclpWriteFile(const PrintNode* p, FILE* Out, long long* pJobLen) {
  StreamSink s;
  s.Out = Out;
  return WriteStream(p, &s, pJobLen);
}

// The node's printer, owner and connection from the job variables.
static void FillPrinter(PrintNode* p) {
  static char Empty[] = "";
  p->pPrinterName = pPrinterName ? pPrinterName : Empty;
  p->pPSName = pPSName && *pPSName ? pPSName : p->pPrinterName;
  p->pLprQueue = pLprQueName ? pLprQueName : Empty;
  if (!*p->pLprQueue && pModelUMods && pModelUMods->LprQue) p->pLprQueue = pModelUMods->LprQue;
  p->pUser = pPerson ? pPerson : Empty;
  p->Connection = pConnType ? FindToken(pConnType, ConnTypeList) : ConnNone;
  // A DIRECT device is reached without LPD, and so is every printer of a
  // directly driven installation.
  p->flLpd = flUseLpd && p->Connection != ConnDirect && !(flToolCfg & ToolCfgDirect);
}

int FillNode(PrintNode* p) {
  memset(p, 0, sizeof *p);
  p->Pid = static_cast<int>(getpid());
  if (!pDFile || !*pDFile) return 1;
  p->pDataFile = pDFile;
  struct stat St;
  if (stat(pDFile, &St) != 0) return 2;
  FillPrinter(p);
  p->pBanner = pBannerData;
  p->BannerLen = StrLen(pBannerData);
  p->pUEL = pUEL;
  p->UELLen = StrLen(pUEL);
  p->pFileList = pFileArray;
  p->Copies = JobCopyCount() > 0 ? JobCopyCount() : 1;
  p->flBegBanner = flBegBannerPage;
  p->flEndBanner = flEndBannerPage;
  p->pHeaders = pFeatureData;
  return 0;
}

int OpenJobData(PrintNode* p) {
  if (DataFd < 0 || DataFdName != p->pDataFile) {
    if (DataFd >= 0) close(DataFd);
    DataFd = -1;
    UniqueFd Fd(open(p->pDataFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat St;
    if (Fd.Get() < 0 || fstat(Fd.Get(), &St) != 0) {
      fprintf(stderr, "ERROR: Can't locate data file \"%s\"\n", p->pDataFile);
      return 1;
    }
    DataPieces = JobDataPieces(St.st_size);
    DataFd = Fd.Release();
    DataFdName = p->pDataFile;
  }
  p->DataFd = DataFd;
  p->pPieces = DataPieces.data();
  p->PieceCnt = static_cast<int>(DataPieces.size());
  p->DataSize = 0;
  for (const DataPiece& d : DataPieces) p->DataSize += d.Len;
  return 0;
}

// A new file of the job in a directory others may write: created here,
// never through a link, with the given mode, marked as a live job's file.
// When another file has the name, the name (in pPath, Size bytes) gets a
// random part ".XXXXXX": no one can take every name a job may use. Null
// (and errno) when it cannot be created.
static FILE* CreateNewFile(char* pPath, size_t Size, mode_t Mode) {
  UniqueFd Fd(-1);
  for (int Try = 0; Try < 3 && Fd.Get() < 0; Try++) {
    Fd.Fd = open(pPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, Mode);
    if (Fd.Get() < 0 && errno == EEXIST) {
      std::string Tmpl = std::string(pPath) + ".XXXXXX";
      if (Tmpl.size() >= Size) return nullptr;
      Fd.Fd = mkostemp(&Tmpl[0], O_CLOEXEC);
      if (Fd.Get() >= 0) snprintf(pPath, Size, "%s", Tmpl.c_str());
    }
    if (Fd.Get() < 0) return nullptr;
    if (!MarkJobFile(Fd.Get(), pPath)) close(Fd.Release());
  }
  if (Fd.Get() < 0) return nullptr;
  fchmod(Fd.Get(), Mode);
  FILE* f = fdopen(Fd.Get(), "w");
  if (f) Fd.Release();
  return f;
}

// The print-to-file output, opened for writing: the name is used as it
// stands; a directory, a symbolic link or anything but a plain file is
// refused, and so is another user's file or a place the user may not
// write. The file is the user's alone (0600). Null after a message.
static FILE* OpenPrintToFile(const char* pPath) {
  struct stat St;
  int Exists = lstat(pPath, &St) == 0;
  const char* pWhy = nullptr;
  if (!*pPath)
    pWhy = "no file name";
  else if (Exists && S_ISLNK(St.st_mode))
    pWhy = "it is a symbolic link";
  else if (Exists && S_ISDIR(St.st_mode))
    pWhy = "it is a directory";
  else if (Exists && !S_ISREG(St.st_mode))
    pWhy = "it is not a plain file";
  else if (Exists && St.st_uid != getuid())
    pWhy = "it belongs to another user";
  // The real user decides, also when the program runs with other rights.
  else if (Exists ? access(pPath, W_OK) != 0 : access(DirPart(pPath).c_str(), W_OK | X_OK) != 0)
    pWhy = "the user may not write there";
  if (pWhy) {
    fprintf(stderr, "ERROR: can't print to file %s: %s\n", pPath, pWhy);
    return nullptr;
  }
  // Opened without truncating until it is known to be the user's own.
  UniqueFd Fd(open(pPath, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600));
  if (Fd.Get() < 0 || fstat(Fd.Get(), &St) != 0 || !S_ISREG(St.st_mode) || St.st_uid != getuid() ||
      ftruncate(Fd.Get(), 0) != 0 || fchmod(Fd.Get(), 0600) != 0) {
    fprintf(stderr, "ERROR: Could not open data file %s for writing\n", pPath);
    return nullptr;
  }
  FILE* f = fdopen(Fd.Get(), "w");
  if (f) Fd.Release();
  return f;
}

// Composes the stream into pPath (a new file, whose name in the Size bytes
// of pPath may get a random part, or the print-to-file output),
// trying a bounded number of times. 0 on success, 1 after a message; a
// failed composition leaves no file of ours behind.
static int ComposeInto(PrintNode* p, char* pPath, size_t Size, int ToFile) {
  for (int Try = 1; Try <= XclpTries; Try++) {
    FILE* f = ToFile ? OpenPrintToFile(pPath) : CreateNewFile(pPath, Size, 0600);
    if (!f) {
      if (!ToFile) fprintf(stderr, "ERROR: Could not open data file %s for writing\n", pPath);
      return 1;
    }
    int Result = XclpWriteFile(p, f);
    if (fclose(f) != 0) Result = 1;
    if (!Result) return 0;
    if (!ToFile) {
      UnmarkJobFile(pPath);
      unlink(pPath);
    }
    if (Try < XclpTries && XclpRetryWait > 0) sleep(static_cast<unsigned>(XclpRetryWait));
  }
  fprintf(stderr, "ERROR: could not write the job to %s\n", pPath);
  return 1;
}

// Queues the routing file and the output file on pQueue, so that the
// spooler runs this program as its filter (or back end) with both. The
// routing file names the spool sender, or the queue that forwards to an LPD
// printer where the spooler has one (RoutesToQueue). 0 when the queue took
// them.
static int RouteThroughQueue(PrintNode* p, const char* pQueue, int Report) {
  char Route[600];
  snprintf(Route, sizeof Route, "%s/%s.%d", pPrinterPath ? pPrinterPath : ".", RouteFileName, p->Pid);
  FILE* f = CreateNewFile(Route, sizeof Route, 0600);
  if (!f) {
    fprintf(stderr, "ERROR: Could not open data file %s for writing\n", Route);
    return 1;
  }
  TempFileGuard Guard(Route);
  int Ok = fprintf(f, ",kv_route_%s,", RoutesToQueue(p) ? p->pPrinterName : "bsf") > 0;
  if (fclose(f) != 0 || !Ok) {
    fprintf(stderr, "ERROR: could not write the job to %s\n", Route);
    return 1;
  }
  const char* Files[] = {Route, printFile};
  int Status = Report ? PassJobToLp(pQueue, Files, 2) : SubmitToQueue(pQueue, Files, 2, 0);
  UnmarkJobFile(Route);
  return Status;
}

// The status of a delivery (the spool sender's), told: a spooler keeps a
// job that was not delivered; from the command line nothing does, and the
// job's files go as after any failure.
static int ReportDelivery(int Status) {
  if (Status && flDriverMode == 0)
    fprintf(stderr, XclpError021, Status);
  else if (Status)
    ErrorMsg(1, 0, XclpError020, Status);
  return Status;
}

// Runs the spool sender on the output file; 0 when it delivered.
static int SendDirect() { return ReportDelivery(RunSpoolSender(printFile)); }

// A job this process sends itself, as the spool sender would send its job
// file, but from the job's pieces: a raw TCP printer or a DIRECT device.
static bool SendsStraight(const PrintNode* p) {
  return p->flControl && (p->Connection == ConnNis || p->Connection == ConnLocalNet || p->Connection == ConnDirect);
}

// One try of SendStraight: 0 delivered, 1 when trying again may help
// (nothing reached the printer), 2 otherwise; *pWhy says why.
static int SendStraightOnce(const PrintNode* p, std::string* pWhy) {
  bool Raw = p->Connection != ConnDirect, Retry = false;
  UniqueFd Out(-1);
  if (Raw) {
    std::string Host, Port;
    SplitHostPort(p->pPrinterName, "9100", &Host, &Port);
    Out.Fd = ConnectPrinter(Host, Port, pWhy, &Retry);
  } else {
    Out.Fd = OpenPrinterDevice(p->pPrinterName, pWhy, &Retry);
  }
  if (Out.Get() < 0) return Retry ? 1 : 2;
  // Where the job starts in a plain file, which a failed job leaves as it
  // found it.
  struct stat St;
  off_t Start = !Raw && fstat(Out.Get(), &St) == 0 && S_ISREG(St.st_mode) ? lseek(Out.Get(), 0, SEEK_CUR) : -1;
  // What follows the control block of the job file, no block.
  PrintNode Node = *p;
  Node.flControl = 0;
  StreamSink s;
  s.PrinterFd = Out.Get();
  bool Ok = WriteStream(&Node, &s, nullptr) == 0;
  if (!Ok) *pWhy = s.Why.empty() ? "a document of the job could not be read" : s.Why;
  Ok = Ok && (Raw ? FinishRawJob(Out.Get(), pWhy) : FinishDeviceJob(Out.Get(), pWhy));
  // A job cut short ends with a reset: the printer never takes it for a
  // finished one.
  if (!Ok && Raw) {
    Out.Release();
    DropPrinterLink();
  }
  if (!Ok && Start >= 0 && ftruncate(Out.Get(), Start) != 0) *pWhy += " (the part written stays)";
  PrinterSocket = -1;
  return Ok ? 0 : 2;
}

// Sends the job from its pieces straight to its printer, with the spool
// sender's tries and messages; its status (0 delivered, 2 not).
static int SendStraight(const PrintNode* p) {
  // A printer that went away fails the write, not the process.
  struct sigaction Ignore, Old;
  memset(&Ignore, 0, sizeof Ignore);
  Ignore.sa_handler = SIG_IGN;
  sigemptyset(&Ignore.sa_mask);
  sigaction(SIGPIPE, &Ignore, &Old);
  std::string Why;
  int Result = 1;
  for (int Try = 1; Try <= XclpSendTries && Result == 1; Try++) {
    if (Try > 1 && XclpSendWait > 0) sleep(static_cast<unsigned>(XclpSendWait));
    Result = SendStraightOnce(p, &Why);
    if (Result == 1 && Try < XclpSendTries)
      fprintf(stderr, "INFO: printer %s not responding: %s, retrying\n", p->pPrinterName, Why.c_str());
  }
  sigaction(SIGPIPE, &Old, nullptr);
  if (Result == 0) return 0;
  if (Result == 1) Why += ", tried " + std::to_string(XclpSendTries) + " times";
  fprintf(stderr, "ERROR: bsf: printer %s did not take job %s: %s\n", p->pPrinterName,
          pJobName && *pJobName ? pJobName : p->pDataFile, Why.c_str());
  return 2;
}

int XclpPrintJob(PrintNode* p, int UsePipes, const char* pPrintToFile) {
  if (!flRetryJob && OpenJobData(p)) return 1;
  flRetryJob = 0;
  // A file left by an earlier hand-off of this process (an earlier fax
  // recipient whose delivery failed) makes way.
  for (char* pOld : {printFile, pTmpFName}) {
    UnmarkJobFile(pOld);
    if (pOld[0]) unlink(pOld);
    pOld[0] = 0;
  }
  const char* pRoot = pSpoolRoot && *pSpoolRoot ? pSpoolRoot : GetSpoolRoot();

  // Through a temporary file that the printer's queue takes over.
  if (UsePipes && !pPrintToFile && flDriverMode != 0) {
    snprintf(pTmpFName, sizeof pTmpFName, "%s/%s.%d", pRoot, pProgName ? pProgName : "kprkvxxtty",
             p->Pid ? p->Pid : 1);
    if (ComposeInto(p, pTmpFName, sizeof pTmpFName, 0)) {
      pTmpFName[0] = 0;
      return 1;
    }
    const char* Files[] = {pTmpFName};
    return PassJobToLp(p->pPrinterName, Files, 1);
  }

  if (pPrintToFile) {
    std::string Name = pPrintToFile;
    return ComposeInto(p, &Name[0], Name.size() + 1, 1);
  }
  // A command-line job on a CUPS queue goes through CUPS, whose back end
  // hands it to the spool sender; a queue CUPS does not know (or the option
  // Direct) is served here at once. Either way the job is sent once.
  bool ThroughCups = flDriverMode == 0 && (flToolCfg & ToolCfgCUPS) && !flAskedDirect && pPrinterQueue;
  bool Direct = (flDriverMode != 0 && !p->flLpd) || flDirect;
  if (pJobName) setenv("OstrelJob_name", pJobName, 1);
  // A raw printer or a device gets the documents from their own files,
  // without a job file.
  if (Direct && !ThroughCups && SendsStraight(p)) {
    // Nothing composes when the list does not fit the data: the printer is
    // not even reached.
    if (XclpWriteFile(p, nullptr)) {
      fprintf(stderr, "ERROR: could not write the job to %s\n", p->pPrinterName);
      return 1;
    }
    return ReportDelivery(SendStraight(p));
  }

  snprintf(printFile, sizeof printFile, "%s.%i", p->pDataFile, p->Pid);
  if (ComposeInto(p, printFile, sizeof printFile, 0)) {
    printFile[0] = 0;
    return 1;
  }

  if (ThroughCups && RouteThroughQueue(p, pPrinterQueue, 0) == 0) return 0;
  if (Direct) return SendDirect();
  if (flDriverMode == 0) return RouteThroughQueue(p, pPrinterQueue, 1);
  const char* Files[] = {printFile};
  return PassJobToLp(p->pPrinterName, Files, 1);
}

// Where the node's job goes as this installation delivers it. With LPRng
// or CUPS the spool sender delivers to the printer's address the queue
// names (the printer's " count" record holds its PostScript name, which
// only names it): by LPD to a printer reached through its own LPD queue
// (its host and port speak LPD, not the raw protocol), to the device of a
// DIRECT printer, raw (LOCAL_NET) to any other. A DIRECT device is named by
// the printer, not by a PostScript name.
static void SetDestination(PrintNode* p) {
  if (flToolCfg & (ToolCfgLPRng | ToolCfgCUPS)) {
    p->flLpd = 0;
    if (p->Connection != ConnDirect && p->Connection != ConnServer) p->Connection = ConnLocalNet;
  }
  if (p->Connection == ConnDirect) p->pPSName = p->pPrinterName;
}

// The routing line that makes the queue's filter hand the job on: the spool
// sender, or, where a spooler queue forwards to the printer's LPD, that
// queue (the printer name).
static bool RoutesToQueue(const PrintNode* p) {
  return p->Connection == ConnServer && !(flToolCfg & (ToolCfgLPRng | ToolCfgCUPS));
}

// The words of a job file's first line, "" when it has none.
static std::vector<std::string> FirstLineWords(const char* pPath) {
  UniqueFd Fd(open(pPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  std::string Head(65536, '\0');
  ssize_t n = Fd.Get() < 0 ? -1 : pread(Fd.Get(), &Head[0], Head.size(), 0);
  Head.resize(n > 0 ? static_cast<size_t>(n) : 0);
  size_t End = Head.find('\n');
  if (End == std::string::npos) return {};
  return SplitWords(std::string_view(Head).substr(0, End), " ");
}

// Why the routed job may not go where its routing line and control block
// send it, or "" when it goes to the printer of the queue being served, as
// its configuration names it, for the owner the spooler gave. The routing
// line names the spool sender, or the one queue this queue forwards to.
static std::string RoutingRefusal(const char* pLine, const char* pJobFile) {
  if (!flDriverConfigFetched) FetchDriverConfig();
  PrintNode n;
  memset(&n, 0, sizeof n);
  FillPrinter(&n);
  SetDestination(&n);
  if (strcmp(pLine, ",kv_route_bsf,") != 0) {
    char* pQueue = RouteQueueName(pLine);
    if (pQueue && RoutesToQueue(&n) && strcmp(pQueue, n.pPrinterName) == 0) return std::string();
    return std::string("its routing line names another queue (") + (pQueue ? pQueue : pLine) + ")";
  }
  if (RoutesToQueue(&n)) return "the queue forwards to " + std::string(n.pPrinterName) + ", not to the spool sender";
  std::vector<std::string> w = FirstLineWords(pJobFile);
  if (w.size() != 8 || w[0] != ".bsf") return "it is not a job file";
  if (w[1] != CtlWordQuote(n.pPrinterName) || w[2] != std::to_string(n.Connection) ||
      (n.Connection == ConnServer && w[4] != CtlWordQuote(n.pLprQueue)))
    return "it names another printer than " + std::string(n.pPrinterName);
  // The owner is the spooler's; only root's jobs may name another.
  if (w[3] != CtlWordQuote(n.pUser) && strcmp(n.pUser, "root") != 0)
    return "it names another owner than " + std::string(n.pUser);
  return std::string();
}

static void InstallHandler(int Signal) {
  struct sigaction Action;
  memset(&Action, 0, sizeof Action);
  Action.sa_handler = XclpSignalHandler;
  sigemptyset(&Action.sa_mask);
  sigaction(Signal, &Action, nullptr);
}

int xclp(const char* pPrintToFile) {
  // The child-status signal keeps its default: waiting for commands needs it.
  InstallHandler(SIGTERM);
  InstallHandler(SIGPIPE);
  PrintNode* p = &printNodeInfo;
  int Filled = FillNode(p);
  if (Filled == 1) return 1;
  if (Filled == 2) ErrorMsg(2, 1, "Can't locate data file \"%s\"", pDFile);

  flAskedDirect = flDirect;
  flUsePipes = 0;
  SetDestination(p);
  if (flToolCfg & (ToolCfgLPRng | ToolCfgCUPS)) {
    flDirect = 1;
    if (p->Connection == ConnDirect)
      pConnType = SaveStr("%s", "LOCAL");
    else if (p->Connection == ConnLocalNet)
      pConnType = SaveStr("%s", "LOCAL_NET");
  } else {
    flUsePipes = p->flLpd;
  }
  p->flControl = !pPrintToFile && !(p->flLpd && p->Connection == ConnServer);
  pWriteFile = pPrintToFile;
  int Result = XclpPrintJob(p, flUsePipes, pPrintToFile);
  fflush(stdout);
  return Result;
}

void DeleteFiles() {
  // Only unlink: this also runs inside the signal handler.
  if (pDFile && *pDFile) unlink(pDFile);
  if (printFile[0] && !pWriteFile) unlink(printFile);
  if (pTmpFName[0]) unlink(pTmpFName);
}

// Runs the spooler's submit command for the files; its status (127 when the
// command is missing). Reports a refusal when asked.
static int SubmitToQueue(const char* pQueue, const char* const* pFiles, int Count, int Report) {
  if (!pQueue || !*pQueue || !pFiles || Count <= 0) return 1;
  std::vector<const char*> Args;
  std::string QueueArg;
  int Cmd = CmdLp;
  if (flToolCfg & (ToolCfgLPRng | ToolCfgBSD)) {
    Cmd = CmdLpr;
    QueueArg = std::string("-P") + pQueue;
    Args.push_back(QueueArg.c_str());
  } else if (flToolCfg & ToolCfgCUPS) {
    QueueArg = std::string("-d") + pQueue;
    Args.push_back(QueueArg.c_str());
  } else {
    Args.insert(Args.end(), {"-c", "-d", pQueue});
  }
  for (int i = 0; i < Count; i++) Args.push_back(pFiles[i]);
  int Status = TestCmd(Cmd) ? SysCmdV(Cmd, 0, Args.data(), static_cast<int>(Args.size())) : 127;
  if (Status && Report) fprintf(stderr, "ERROR: queue %s refused the job (status %d)\n", pQueue, Status);
  return Status;
}

int PassJobToLp(const char* pQueue, const char* const* pFiles, int Count) {
  int Status = SubmitToQueue(pQueue, pFiles, Count, 1);
  // The spooler has its own copies once it took the job.
  if (!Status)
    for (int i = 0; i < Count; i++) {
      UnmarkJobFile(pFiles[i]);
      unlink(pFiles[i]);
    }
  return Status;
}

void XclpSignalHandler(int Signal) {
  int Error = errno;
  // Like every caught signal: the status tells which one ended the job.
  if (Signal == SIGTERM) {
    DropPrinterLink();
    StopSysCmd(SIGTERM);
    DeleteFiles();
    _exit(KvExitSignal + Signal);
  }
  if (Signal == SIGPIPE) {
    flRetryJob = 1;
    InstallHandler(SIGPIPE);
  }
  errno = Error;
}

int HandOffJob() {
  // A job a spooler runs goes to its printer, never into a file.
  int ToFile = flPrintToFile && pPrintToFileName && flDriverMode == 0;
  int Result = xclp(ToFile ? pPrintToFileName : nullptr);
  if (Result) RemoveJobDataFile();
  return Result;
}

void EndJob(int Result) {
  DeleteFiles();
  // The options sheet was written for this job only.
  if (flHelpOptions && FilesCnt > 0 && pFiles[0]) unlink(pFiles[0]);
  // A printer that did not take the job leaves it with the spooler.
  exit(Result ? JobFailStatus(KvFailSetup) : 0);
}

// The filter calls the spooler makes for this job: one per file and copy.
static int JobCallCount() { return FilesCnt * (LpdCopyCalls > 1 ? LpdCopyCalls : 1); }

// The call that prints a job is its first (CallCnt 1); recording the state
// counts it. Records once, so that the later calls of the job print nothing.
static void KeepMultiPrint() {
  if (CallCnt <= 1) GenMultiPrint();
}

void SettleMultiPrint(int Result) {
  if (flDriverMode != 1) return;
  // A job that did not go out is printed whole when the spooler runs it
  // again: no state may tell that call the job is done.
  if (Result) {
    if (CallCnt > 1) DeleteMultiPrint();
    CallCnt = 1;
  } else if (JobCallCount() >= 2) {
    KeepMultiPrint();
  }
}

// The job steps of the library reach the multi-print state (and, once the
// job pipeline hands its jobs over, the hand-off: pHandOffStep) through
// these pointers, filled in before main runs.
static void HandOffStep() {
  int Result = IsFaxJob() ? FaxHandOff(HandOffJob, GenJobHeaders) : HandOffJob();
  SettleMultiPrint(Result);
  EndJob(Result);
}
[[maybe_unused]] static const bool StepsJoined = (pGenMultiPrintStep = KeepMultiPrint, pHandOffStep = HandOffStep,
                                                  true);

// ------------------------------------------------------------ multi-print

// The state file of filter mode, and of CUPS (".<PRINTER>multiprint"; a
// printer name that could leave the directory names none).
static std::string MultiPrintPath() {
  return std::string(pMultiPrint && *pMultiPrint ? pMultiPrint : ".") + "/.multiprint";
}

static std::string CupsStatePath() {
  const char* pPrinter = getenv("PRINTER");
  std::string Name = pPrinter ? pPrinter : "";
  if (Name.find('/') != std::string::npos || Name == "." || Name == "..") Name.clear();
  return std::string(pMultiPrint && *pMultiPrint ? pMultiPrint : ".") + "/." + Name + "multiprint";
}

// The identity of a CUPS job: request id and printer.
static std::string CupsJobIdentity() {
  const char* pPrinter = getenv("PRINTER");
  // The request id may be asked for before the interface environment is read.
  const char* pId = pReqId && *pReqId ? pReqId : getenv("OstrelRequest_id");
  return std::string(pId ? pId : "") + "@" + (pPrinter ? pPrinter : "");
}

// Replaces the state file by Text: written to a new file beside it, then
// renamed into place. Exits 0 with the message when that fails.
static void WriteStateFile(const std::string& Path, const std::string& Text) {
  std::string Tmp = Path + ".XXXXXX";
  int Fd = mkstemp(&Tmp[0]);
  bool Ok = Fd >= 0;
  if (Ok) {
    fchmod(Fd, 0644);
    Ok = write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
    Ok = close(Fd) == 0 && Ok;
    Ok = Ok && rename(Tmp.c_str(), Path.c_str()) == 0;
    if (!Ok) unlink(Tmp.c_str());
  }
  if (!Ok) {
    fprintf(stderr, "ERROR: Can't open temporary data file .multiprint\n");
    exit(0);
  }
}

// The lines of a state file (never read through a link); false when it is
// missing or holds no line end.
static bool ReadStateFile(const std::string& Path, std::vector<std::string>* pLines) {
  UniqueFd Fd(open(Path.c_str(), O_RDONLY | O_NOFOLLOW));
  if (Fd.Get() < 0) return false;
  char Buf[4096];
  ssize_t n = read(Fd.Get(), Buf, sizeof Buf - 1);
  if (n <= 0) return false;
  std::string Text(Buf, static_cast<size_t>(n));
  if (Text.find('\n') == std::string::npos) return false;
  pLines->clear();
  size_t Pos = 0, End;
  while ((End = Text.find('\n', Pos)) != std::string::npos) {
    pLines->push_back(Text.substr(Pos, End - Pos));
    Pos = End + 1;
  }
  return true;
}

void GenMultiPrint() {
  CallCnt++;
  WriteStateFile(MultiPrintPath(), std::string(pControlFile ? pControlFile : "") + "\n" +
                                       std::to_string(CallCnt) + "\n" + std::to_string(flRouteJob) + "\n");
}

int ReadMultiPrint() {
  std::string Path = MultiPrintPath();
  std::vector<std::string> Lines;
  // A job without a control file name is never taken for another one.
  if (ReadStateFile(Path, &Lines) && pControlFile && *pControlFile && Lines[0] == pControlFile) {
    CallCnt = Lines.size() > 1 ? atoi(Lines[1].c_str()) : 0;
    flRouteJob = Lines.size() > 2 && atoi(Lines[2].c_str()) ? 1 : 0;
    return 1;
  }
  unlink(Path.c_str());
  return 0;
}

void GenCUPSMultiPrint() {
  WriteStateFile(CupsStatePath(), CupsJobIdentity() + "\n" + std::to_string(flRouteJob) + "\n" +
                                      (pCUPSQueue ? pCUPSQueue : "") + "\n");
}

int ReadCUPSMultiPrint() {
  std::vector<std::string> Lines;
  if (CupsJobIdentity()[0] == '@' || !ReadStateFile(CupsStatePath(), &Lines) || Lines[0] != CupsJobIdentity())
    return 0;
  flRouteJob = Lines.size() > 1 && atoi(Lines[1].c_str()) ? 1 : 0;
  if (Lines.size() > 2 && !Lines[2].empty()) pCUPSQueue = SaveStr("%s", Lines[2].c_str());
  return 1;
}

void DeleteMultiPrint() {
  unlink(((flToolCfg & ToolCfgCUPS) && flDriverMode == 2 ? CupsStatePath() : MultiPrintPath()).c_str());
}

void MultiPrintCheck() {
  if (!ReadMultiPrint()) return;
  // A later call of a job already printed: count it, or end the state.
  if (JobCallCount() > CallCnt)
    GenMultiPrint();
  else
    DeleteMultiPrint();
  exit(0);
}

// ------------------------------------------------------------ main

#ifndef KV_NO_MAIN
int main(int argc, char** argv) {
  AnswerVersionOnly(argc, argv);
  InitProcess();
  SelectLanguage(argc, argv);
  SetToolPath(argc > 0 ? argv[0] : nullptr);
  OpenCatalogues();
  InitJobDefaults();
  SetConfigFlags();
  ParseCommandLine(argc, argv);
  if (flGenSettings) GenerateSettings();
  SetMultiPrintDir();
  SetupRunMode(argc);
  FetchDriverConfig();
  LoadSettingsProfile();
  SetDriverConfiguration();
  SetPrinterPath();
  TurnOffLprngDialog();
  PrepareOptionsSheet();
  OpenDataFile();
  ApplyCustomPaper();
  LoadJobPpd();
  TakeModelCodes();
  HoldCopies();
  SetModelName();
  CallPrintJob();
}
#endif
