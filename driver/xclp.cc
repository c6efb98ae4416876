// xclp.cc - the program's entry point: main takes one job from start-up to
// exit, one step per call; the steps of start-up live here.
#include "driver/xclp.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Dbm.h"
#include "common/KvaCommonUtils.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "common/SysCmd.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/Option.h"
#include "driver/ParsePpd.h"
#include "driver/TtyJob.h"
#include "driver/TtyUtils.h"

const char KvVersion[] = "4.00.57";
int CmdCopyCnt = -1;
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

void InitProcess() {
  pProgName = SaveStr("%spr%stty", "k", "kvxx");
  for (int Signal : JobSignals) signal(Signal, SignalHandler);
  pPPDFile = nullptr;
  pSettings = nullptr;
  setenv("USER", "root", 1);
}

void SignalHandler(int Signal) {
  // Only what is safe inside a signal handler: unlink and _exit.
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
  long n = strtol(pArg + 2, nullptr, 10);
  CmdCopyCnt = n > INT_MAX ? INT_MAX : static_cast<int>(n);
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
    if (argv[i][0] != '-') {
      if (!flDownload) pArgs[i] = GenFullName(argv[i]);
      continue;
    }
    int Taken = HandleOption(argv[i], i + 1 < argc ? argv[i + 1] : nullptr);
    if (Taken != OptFile) FileStart++;
    if (Taken == OptStop) break;
  }
  if (FileStart > argc) FileStart = argc;
  pFiles = pArgs + FileStart;
  FilesCnt = argc - FileStart;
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
  pSettings = GetSavedFileContent(pToolPath, ".settings");
  FetchDriverConfig();
  RunSettingsDialog();
}

// ------------------------------------------------------------ run mode

void SetMultiPrintDir() {
  if (flToolCfg & ToolCfgLPRng)
    pMultiPrint = GetEnv("SPOOL_DIR");
  else if (flToolCfg & ToolCfgCUPS)
    pMultiPrint = SaveStr("%s", "/var/spool/cups/tmp");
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

// BSD lpd or LPRng input filter.
static void SetupFilterMode() {
  if (flToolCfg & (ToolCfgNoDb | ToolCfgLPRng)) {
    GetConfig(0);
    if (flToolCfg & ToolCfgLPRng) {
      TakeEnv(&pPerson, "OstrelUser_name");
      TakeEnv(&pHostName, "OstrelHost_name");
      TakeEnv(&pJobTitle, "OstrelJob_title");
      TakeEnv(&pControlFile, "OstrelControl_file");
    }
  } else {
    GetConfig(CfgDotConfig);
    GetFileInfo();
  }
  // A user named by the control file or the environment is checked like -u.
  if (pPerson && *pPerson) CheckJobOwner(pPerson);
  CallMultiPrintCheck();
  CallCnt = 1;
  if (!flRouteJob) TestDriverFlags();
  if (flRouteJob) exit(0);
  SetJobNameDefaults();
}

// System V interface program or CUPS back end.
static void SetupInterfaceMode() {
  if (flToolCfg & ToolCfgCUPS) flCUPSFirstJob = CallCupsStateExists() ? 0 : 1;
  TestDriverFlags();
  GetInterfaceEnvArgs();
  if (pPerson && *pPerson) CheckJobOwner(pPerson);
  AddOptions(getenv("OstrelOption_list"));
  GetConfig(0);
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

// Command line, and the AIX filter.
static void SetupCommandLineMode(int argc) {
  if (flDriverMode == 3) TestDriverFlags();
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
  if (FilesCnt == 0 && !flHelpOptions) Help();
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
  char* pSheet = CallWriteOptionsSheet();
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

void TestDriverFlags() {
  if (FilesCnt != 2) return;
  char* pLine = ReadRouteLine(pFiles[0]);
  if (!pLine) return;
  flRouteJob = 1;
  if ((flToolCfg & ToolCfgCUPS) && flDriverMode == 2) CallCupsRouting(pLine, pFiles[1]);
  if (strcmp(pLine, ",kv_route_bsf,") == 0) {
    RunSpoolSender(pFiles[1]);
  } else if (char* pQueue = RouteQueueName(pLine)) {
    CallPassJobToLp(pQueue, pFiles[1]);
  }
  if (flDriverMode == 1 && FilesCnt >= 2) CallGenMultiPrint();
  exit(0);
}

// ------------------------------------------------------------ main

#ifndef KV_NO_MAIN
int main(int argc, char** argv) {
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
  SetModelName();
  RunPrintDialog();
  CallPrintJob();
}
#endif
