// Tests of start-up: language entry, tool configuration, the option walk
// and its exits, the job owner check and the usage text.
#include "driver/xclp.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/Dbm.h"
#include "common/MainUtils.h"
#include "common/SysCmd.h"
#include "common/ostrelbase.h"
#include "driver/Option.h"
#include "driver/TtyJob.h"
#include "tests/TestUtil.h"

namespace {

// argv for the walk: "kprkvxxtty" followed by Args (copies that live as long
// as the vector).
struct Argv {
  std::vector<std::string> Words;
  std::vector<char*> Ptrs;
  explicit Argv(std::initializer_list<const char*> Args) {
    Words.push_back("kprkvxxtty");
    for (const char* a : Args) Words.push_back(a);
    for (auto& w : Words) Ptrs.push_back(&w[0]);
    Ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(Words.size()); }
  char** argv() { return Ptrs.data(); }
};

// Puts back what a walk changes, with the banner flags on and DISPLAY set so
// that clearing them shows.
void ResetWalk(const std::string& SourceDir) {
  flDriverMode = flFilter = flInterface = flAixFilter = flUseTty = 0;
  flBannerPage = flBegBannerPage = flBannerPageOption = 1;
  flAsciiConvertNonPrintable = flDownload = flGenSettings = 0;
  FontSize = 10;
  CmdFontSize = 0;
  CmdCopyCnt = -1;
  pPrinterQueue = pSFn = pJobName = pJobTitle = nullptr;
  pFiles = nullptr;
  FilesCnt = 0;
  pSourceDir = const_cast<char*>(SourceDir.c_str());
  setenv("DISPLAY", ":7", 1);
}

std::string Text(const char* p) { return p ? p : "-"; }

// The walk's results by name; files relative to Dir are shown as "@/name".
std::map<std::string, std::string> WalkState(const std::string& Dir) {
  std::string Files;
  for (int i = 0; i < FilesCnt; i++) {
    std::string f = pFiles[i];
    if (f.compare(0, Dir.size() + 1, Dir + "/") == 0) f = "@/" + f.substr(Dir.size() + 1);
    Files += (i ? "," : "") + f;
  }
  return {
      {"mode", std::to_string(flDriverMode)},
      {"filter", std::to_string(flFilter)},
      {"interface", std::to_string(flInterface)},
      {"aix", std::to_string(flAixFilter)},
      {"tty", std::to_string(flUseTty)},
      {"banner", std::to_string(flBegBannerPage) + std::to_string(flBannerPage) +
                     std::to_string(flBannerPageOption)},
      {"font", std::to_string(FontSize) + "/" + std::to_string(CmdFontSize)},
      {"convert", std::to_string(flAsciiConvertNonPrintable)},
      {"download", std::to_string(flDownload)},
      {"copies", std::to_string(CmdCopyCnt)},
      {"queue", Text(pPrinterQueue)},
      {"profile", Text(pSFn)},
      {"name", Text(pJobName)},
      {"title", Text(pJobTitle)},
      {"display", Text(getenv("DISPLAY"))},
      {"files", Files},
  };
}

}  // namespace

TEST(ParseCommandLine, OptionsSetRunModeAndFiles) {
  TempDir Dir;
  WriteFile(Dir / "a", "x");
  WriteFile(Dir / "b", "y");
  pProgName = const_cast<char*>("kprkvxxtty");
  const struct {
    std::initializer_list<const char*> Args;
    const char* Want;  // name=value pairs that must hold after the walk
  } Cases[] = {
      {{"a"}, "mode=0 files=@/a display=:7"},
      {{"-f", "a", "b"}, "mode=1 filter=1 display= files=@/a,@/b"},
      {{"-i", "a"}, "mode=2 interface=1 display= files=@/a"},
      {{"-aix", "a"}, "mode=3 aix=1 display= files=@/a"},
      // -a with anything else is ignored and stays among the files.
      {{"-axx", "a"}, "mode=0 aix=0 files=-axx,@/a"},
      {{"-Pq1", "a"}, "queue=q1 files=@/a"},
      {{"-dq2", "-Pq3", "a"}, "queue=q3 files=@/a"},
      {{"-nb", "a"}, "banner=000 files=@/a"},
      {{"-nx", "a"}, "banner=111 files=@/a"},
      {{"-F15", "a"}, "font=15/15"},
      {{"-F17", "a"}, "font=16/16"},
      {{"-F40", "a"}, "font=40/40"},
      {{"-F4", "a"}, "font=4/4"},
      {{"-FC", "a"}, "convert=1 font=10/0 files=@/a"},
      {{"-c3", "a"}, "copies=3 files=@/a"},
      // A lone "-" is standard input among the files.
      {{"-dq", "-", "a"}, "queue=q files=-,@/a"},
      {{"-t", "-sDraft", "-JJob", "-TTitle", "a"},
       "tty=1 profile=Draft name=Job title=Title files=@/a"},
      {{"-J", "-T", "a"}, "name=- title=- files=@/a"},
      // -DL leaves the file names as they were given.
      {{"-DL", "a"}, "download=1 files=a"},
      {{"a", "-DL", "b"}, "download=1 files=-DL,b"},
      // Without the configuration-tool environment -SBP is not an option.
      {{"-SBP", "a"}, "banner=111 files=-SBP,@/a"},
      // Options must precede the files: each one moves the start of the
      // file list by one argument, wherever it stands.
      {{"a", "-t", "b"}, "tty=1 files=-t,@/b"},
  };
  for (const auto& c : Cases) {
    ResetWalk(Dir.Path);
    Argv A(c.Args);
    ParseCommandLine(A.argc(), A.argv());
    std::string Case;
    for (const char* a : c.Args) Case += std::string(a) + " ";
    auto State = WalkState(Dir.Path);
    std::istringstream Want(c.Want);
    std::string Pair;
    while (Want >> Pair) {
      size_t Eq = Pair.find('=');
      std::string Key = Pair.substr(0, Eq), Value = Pair.substr(Eq + 1);
      ASSERT_TRUE(State.count(Key)) << Key;
      EXPECT_EQ(Value, State[Key]) << "argv: " << Case << "key " << Key;
    }
  }
}

TEST(ParseCommandLine, ConfigurationToolOptions) {
  TempDir Dir;
  WriteFile(Dir / "a", "x");
  pProgName = const_cast<char*>("kprkvxxtty");
  flCfgTool = 1;
  ResetWalk(Dir.Path);
  flBannerPage = 0;
  Argv A({"-SBP", "a"});
  ParseCommandLine(A.argc(), A.argv());
  EXPECT_EQ(1, flBannerPage);
  EXPECT_EQ(1, FilesCnt);

  // -GS stops the walk and names the PPD of settings generation.
  ResetWalk(Dir.Path);
  Argv B({"-GSmodel.ppd", "-q"});
  ParseCommandLine(B.argc(), B.argv());
  EXPECT_EQ(1, flGenSettings);
}

// Options that end the program: the exit status and what it says.
TEST(ParseCommandLine, ExitsAndUsage) {
  TempDir Dir;
  pToolPath = const_cast<char*>(Dir.Path.c_str());
  pProgName = const_cast<char*>("kprkvxxtty");
  const char* Usage = "Usage:(.|\n)*-Pprinter_name  ==> printer queue name";
  const struct {
    std::initializer_list<const char*> Args;
    int Status;
    const char* Output;  // regex over stderr (stdout joined to it)
  } Cases[] = {
      {{"-v"}, 0, "^kprkvxxtty 4.00.57\n$"},
      {{"-DX", "a"}, 0, "^ERROR: undefined option -DX\n$"},
      {{"-Gx"}, 0, "^$"},
      // -GS without the configuration-tool environment.
      {{"-GSmodel"}, 0, "^$"},
      {{"-cX", "a"}, 1, Usage},
      {{"-c", "a"}, 1, Usage},
      {{"-q", "a"}, 1, Usage},
      {{"-F41", "a"}, 1, Usage},
      {{"-F3", "a"}, 1, Usage},
      {{"-Fx", "a"}, 1, Usage},
      {{"-d", "a"}, 1, Usage},
      {{"-P", "a"}, 1, Usage},
      {{"-Xq", "a"}, 1, Usage},
      // -XP needs a direct or database-less configuration.
      {{"-XPmodel:host", "a"}, 1, Usage},
  };
  for (const auto& c : Cases) {
    flToolCfg = ToolCfgV5;
    flCfgTool = 0;
    ResetWalk(Dir.Path);
    std::string Case;
    for (const char* a : c.Args) Case += std::string(a) + " ";
    EXPECT_EXIT(
        {
          dup2(2, 1);
          Argv A(c.Args);
          ParseCommandLine(A.argc(), A.argv());
          exit(99);
        },
        testing::ExitedWithCode(c.Status), c.Output)
        << "argv: " << Case;
  }
}

TEST(ParseCommandLine, DirectPrinter) {
  TempDir Dir;
  WriteFile(Dir / "a", "x");
  pToolPath = const_cast<char*>("/opt/kv");
  pProgName = const_cast<char*>("kprkvxxtty");
  setenv("OstrelSpoolRoot", "/sr", 1);
  const struct {
    const char* Arg;
    const char* PPD;
    const char* Spool;
  } Cases[] = {
      {"-XPm73:10.0.0.9", "/opt/kv/ppd/m73.ppd", "/sr/__kva_download__"},
      {"-XPm73:host:/var/tmp/sd", "/opt/kv/ppd/m73.ppd", "/var/tmp/sd"},
  };
  for (const auto& c : Cases) {
    flToolCfg = ToolCfgDirect | ToolCfgNoDb;
    ResetWalk(Dir.Path);
    Argv A({c.Arg, "a"});
    ParseCommandLine(A.argc(), A.argv());
    EXPECT_STREQ(c.PPD, pPPDFile) << c.Arg;
    EXPECT_STREQ(c.Spool, pSpoolRoot) << c.Arg;
    EXPECT_STREQ("NIS", pConnType);
    EXPECT_STREQ(pPrinterName, pPSName);
    EXPECT_EQ(1, FilesCnt);
  }
  // The PPD is a base name; a missing printer name is an error.
  for (const char* Bad : {"-XP../../etc/x:host", "-XPm73:", "-XPm73", "-XP:host"}) {
    flToolCfg = ToolCfgDirect;
    EXPECT_EXIT(
        {
          Argv A({Bad, "a"});
          ParseCommandLine(A.argc(), A.argv());
          exit(99);
        },
        testing::ExitedWithCode(1), "Usage:")
        << Bad;
  }
  unsetenv("OstrelSpoolRoot");
}

TEST(ParseFontSize, RangesAndRounding) {
  const struct {
    const char* In;
    int Want;
  } Cases[] = {
      // clang-format off
      {"15", 15}, {"16", 16}, {"17", 16}, {"39", 38}, {"40", 40}, {"41", 0}, {"4", 4},
      {"3", 0},   {"0", 0},   {"", 0},    {"x", 0},   {"-5", 0},  {"99999999999999999999", 0},
      // clang-format on
  };
  for (const auto& c : Cases) EXPECT_EQ(c.Want, ParseFontSize(c.In)) << "'" << c.In << "'";
}

TEST(FindLangEntry, OptionListThenArguments) {
  const struct {
    const char* OptionList;
    std::initializer_list<const char*> Args;
    const char* Want;
  } Cases[] = {
      // The entry ends at the blank: trailing options are not the language.
      {"Lang=fr_FR Copies=2 Duplex", {}, "fr_FR"},
      {"Copies=2 Lang=de_DE.UTF-8\tNoUi", {}, "de_DE.UTF-8"},
      {nullptr, {"-dq", "-oLang=it_IT", "-oLang=es_ES"}, "it_IT"},
      {"Copies=2", {"-oLang=ja_JP"}, "ja_JP"},
      // An entry in the option list hides the arguments.
      {"Lang=pt_BR", {"-oLang=ja_JP"}, "pt_BR"},
      // Only a word that is an entry counts: not "Lang" alone, not a name
      // that merely holds "Lang=", not an option other than -o.
      {"Lang", {"-oLang=ja_JP"}, "ja_JP"},
      {"XLang=de_DE", {"myLang=de_DE.ps"}, nullptr},
      {nullptr, {"/tmp/Lang=de_DE.ps", "-dLang=de_DE"}, nullptr},
      {nullptr, {"Lang=sv_SE", "doc"}, "sv_SE"},
      {nullptr, {"-dq", "file"}, nullptr},
      {"Lang=", {}, ""},
  };
  for (const auto& c : Cases) {
    Argv A(c.Args);
    char* pGot = FindLangEntry(c.OptionList, A.argc(), A.argv());
    if (!c.Want)
      EXPECT_EQ(nullptr, pGot) << Text(c.OptionList);
    else
      EXPECT_STREQ(c.Want, pGot) << Text(c.OptionList);
  }
}

TEST(SelectLanguage, HostileValueRefused) {
  const struct {
    const char* OptionList;
    const char* WantLang;  // LANG afterwards ("C" = unchanged)
    bool Warned;
  } Cases[] = {
      {"Lang=de_DE.UTF-8 Copies=2", "de_DE.UTF-8", false},
      {"Lang=sr_RS@latin", "sr_RS@latin", false},
      {"Lang=../../x", "C", true},
      {"Lang=$(id)", "C", true},
      {"Lang=de;rm", "C", true},
      {"Lang=", "C", false},
  };
  pProgName = const_cast<char*>("kprkvxxtty");
  for (const auto& c : Cases) {
    setenv("LANG", "C", 1);
    setenv("OstrelOption_list", c.OptionList, 1);
    Argv A({});
    CaptureStderr Err;
    SelectLanguage(A.argc(), A.argv());
    std::string Said = Err.Text();
    EXPECT_STREQ(c.WantLang, getenv("LANG")) << c.OptionList;
    EXPECT_EQ(c.Warned, Said.rfind("WARNING: language ", 0) == 0) << c.OptionList << ": " << Said;
  }
  unsetenv("OstrelOption_list");
}

TEST(ToolCfgFromText, SpoolerPrecedence) {
  const struct {
    const char* Text;
    int Want;
  } Cases[] = {
      {"", 32},
      {"V5", 32},
      {"Direct NoDb", 1 | 2 | 32},
      {"StandAlone\n", 1 | 32},
      {"LPRng AIX BSD CUPS", 4},
      {"AIX BSD", 8},
      {"BSD CUPS", 16},
      {"CUPS", 64},
      {"CUPS V5", 32},
      {"V5 LPRng", 4 | 32},
      {"NoDb,CUPS\n", 2 | 64},
      // Words are matched whole and case-sensitively.
      {"cups", 32},
      {"NoDbx CUPSD", 32},
  };
  for (const auto& c : Cases) EXPECT_EQ(c.Want, ToolCfgFromText(c.Text)) << "'" << c.Text << "'";
}

TEST(SetConfigFlags, FileAndNoDbOptions) {
  TempDir Dir;
  pToolPath = const_cast<char*>(Dir.Path.c_str());
  WriteFile(Dir / ".kv_cfg", "NoDb CUPS\n");
  flUserInterfaceOption = flBannerPageOption = 1;
  SetConfigFlags();
  EXPECT_EQ(ToolCfgNoDb | ToolCfgCUPS, flToolCfg);
  EXPECT_EQ(2, flUserInterfaceOption);
  EXPECT_EQ(2, flBannerPageOption);

  // Without the file: System V, plus LPRng when it is installed.
  unlink((Dir / ".kv_cfg").c_str());
  SetConfigFlags();
  EXPECT_EQ(ToolCfgV5, flToolCfg & ~ToolCfgLPRng);
}

// Another user's name is trusted only from root or the spooler's user, in
// every run mode: an ordinary user choosing -f, -i or -aix on the command
// line gains nothing. The spooler's user (here nobody, by .kv_cfg) may.
TEST(CheckJobOwner, OtherUserOnlyForRootOrSpooler) {
  pProgName = const_cast<char*>("kprkvxxtty");
  struct passwd* pPw = getpwuid(getuid());
  ASSERT_NE(nullptr, pPw);
  std::string Me = pPw->pw_name;
  flDriverMode = 0;
  CheckJobOwner(Me.c_str());
  EXPECT_STREQ(Me.c_str(), pPerson);

  if (getuid() != 0) {
    EXPECT_EXIT(
        {
          flDriverMode = 0;
          CheckJobOwner("root");
          exit(99);
        },
        testing::ExitedWithCode(2), "^ERROR: user root refused");
    return;
  }
  struct passwd* pNobody = getpwnam("nobody");
  if (!pNobody) GTEST_SKIP() << "no user nobody";
  uid_t Nobody = pNobody->pw_uid;
  const struct {
    unsigned char Mode;
    unsigned char Cfg;
    int Status;
  } Modes[] = {{0, ToolCfgV5, 2}, {1, ToolCfgBSD, 2}, {1, ToolCfgLPRng, 3},
               {2, ToolCfgV5, 2}, {2, ToolCfgCUPS, 5}, {3, ToolCfgAIX, 2}};
  for (const auto& m : Modes) {
    EXPECT_EXIT(
        {
          if (setuid(Nobody) != 0) exit(98);
          flDriverMode = m.Mode;
          flToolCfg = m.Cfg;
          CheckJobOwner("root");
          exit(99);
        },
        testing::ExitedWithCode(m.Status),
        "^ERROR: user root refused: only root and the spooler's user lp may name another user as the "
        "job's owner\n$")
        << "mode " << int(m.Mode);
  }
  TempDir Tool;
  WriteFile(Tool / ".kv_cfg", "CUPS SpoolUser=nobody\n");
  ASSERT_EQ(0, chmod(Tool.Path.c_str(), 0755));  // the tool directory is readable by all
  ASSERT_EQ(0, chmod((Tool / ".kv_cfg").c_str(), 0644));
  pToolPath = SaveStr("%s", Tool.Path.c_str());
  EXPECT_EXIT(
      {
        if (setuid(Nobody) != 0) exit(98);
        flDriverMode = 2;
        CheckJobOwner("alice");
        exit(strcmp(pPerson, "alice") == 0 ? 7 : 8);
      },
      testing::ExitedWithCode(7), "");
  flDriverMode = 0;
}

TEST(Help, ToolConfiguration3LeavesQueueLines) {
  TempDir Dir;
  pToolPath = const_cast<char*>(Dir.Path.c_str());
  pProgName = const_cast<char*>("kprkvxxtty");
  // Direct and NoDb: no queue lines, the -XP text last, no queue list.
  flToolCfg = ToolCfgDirect | ToolCfgNoDb;
  EXPECT_EXIT(Help(), testing::ExitedWithCode(1),
              "^\nUsage:\n    kprkvxxtty \\[options\\] file ...\n\n    Options:\n"
              "      -c#(.|\n)*-v              ==> print the program version\n"
              "      -oOptions       ==> print a list(.|\n)*"
              "      -XPppd:pname:sd ==> ppd is the basename of the printer definition file\n"
              "                          pname is either the IP or Hostname of the printer\n"
              "                          sd specifies an existing print spool directory\n$");
  // Otherwise the queue lines, then the list of queues.
  flToolCfg = ToolCfgV5;
  EXPECT_EXIT(Help(), testing::ExitedWithCode(1),
              "-XPppd(.|\n)*-Pprinter_name(.|\n)*-DL(.|\n)*\nAvailable Brenn print queues:");
}

TEST(SignalHandler, EndingSignalsRemoveDataFile) {
  for (int Signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    TempDir Dir;
    EXPECT_EXIT(
        {
          InitProcess();
          if (OpenJobDataFile(Dir.Path.c_str(), "a") != 0) exit(9);
          raise(Signal);
          exit(8);
        },
        testing::ExitedWithCode(128 + Signal), "")
        << "signal " << Signal;
    EXPECT_TRUE(FileExists(Dir / ".qs"));
    EXPECT_FALSE(FileExists(Dir / "d1.a")) << "signal " << Signal;
  }
}

// The queue a routed job is served on: q, printer 127.0.0.1:9100 by the raw
// protocol (NIS), the spooler's user alice; a spool sender that records the
// file it was given.
struct RoutedQueue {
  TempDir Dir;
  std::string Route = Dir / "route", Job = Dir / "job; touch pwned";
  RoutedQueue() {
    pToolPath = const_cast<char*>(Dir.Path.c_str());
    pProgName = const_cast<char*>("kprkvxxtty");
    WriteFile(Dir / "bsf", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/sent\"\n");
    chmod((Dir / "bsf").c_str(), 0755);
    pPrinterQueue = const_cast<char*>("q");
    pPrinterName = pPSName = const_cast<char*>("127.0.0.1:9100");
    pConnType = const_cast<char*>("NIS");
    pPerson = const_cast<char*>("alice");
    pLprQueName = nullptr;
    flToolCfg = ToolCfgV5;
    flDriverMode = 2;
  }
  void Files(const char* pLine, const std::string& Block) {
    WriteFile(Route, pLine);
    WriteFile(Job, Block + "%!PS\n");
    static char* Two[2];
    Two[0] = &Route[0];
    Two[1] = &Job[0];
    pFiles = Two;
    FilesCnt = 2;
  }
};

// A stopped job stops the command it waits for (the spool sender), which
// would otherwise go on and deliver a cancelled job.
TEST(SignalHandler, StopsTheCommandTheJobWaitsFor) {
  TempDir Dir;
  std::string PidFile = Dir / "pid";
  EXPECT_EXIT(
      {
        InitProcess();
        if (fork() == 0) {
          for (int i = 0; i < 500 && ReadFile(PidFile).empty(); i++) usleep(10000);
          kill(getppid(), SIGTERM);
          _exit(0);
        }
        // The command keeps none of the test's descriptors open.
        SysCmd(-CmdNone1, 0,
               {"perl", "-e",
                "use POSIX; POSIX::close($_) for 3..255; open(F, '>', $ARGV[0]); print F $$; "
                "close F; sleep 30",
                PidFile.c_str()});
        exit(8);
      },
      testing::ExitedWithCode(128 + SIGTERM), "");
  pid_t Pid = atoi(ReadFile(PidFile).c_str());
  ASSERT_GT(Pid, 0);
  // Gone, or ended and not yet reaped.
  std::string State;
  for (int i = 0; i < 500; i++) {
    std::string Stat = ReadFile("/proc/" + std::to_string(Pid) + "/stat");
    size_t Close = Stat.rfind(')');
    State = Close == std::string::npos ? "gone" : Stat.substr(Close + 2, 1);
    if (State == "gone" || State == "Z") break;
    usleep(10000);
  }
  EXPECT_TRUE(State == "gone" || State == "Z") << "the command runs on: state " << State;
  if (State != "gone" && State != "Z") kill(Pid, SIGKILL);
}

TEST(TestDriverFlags, RoutedJobsHandedOnAndEnded) {
  RoutedQueue q;
  q.Files(",kv_route_bsf,", ".bsf 127.0.0.1:9100 1 alice % job CFFirst t\n.file 5\n");
  EXPECT_EXIT(TestDriverFlags(), testing::ExitedWithCode(0), "");
  // The file name reaches the sender as one argument, never through a shell.
  EXPECT_EQ("1|" + q.Job, ReadFile(q.Dir / "sent"));
  EXPECT_FALSE(FileExists(q.Dir / "pwned"));

  // A one-line document, or three files, are not routed.
  const struct {
    const char* First;
    int Count;
  } Plain[] = {{"hello", 2}, {",kv_route_bsf,\n", 2}, {",kv_route_bsf,", 3}};
  for (const auto& c : Plain) {
    WriteFile(q.Route, c.First);
    char* Three[] = {&q.Route[0], &q.Job[0], &q.Job[0]};
    pFiles = Three;
    FilesCnt = c.Count;
    flRouteJob = 0;
    TestDriverFlags();
    EXPECT_EQ(0, flRouteJob) << c.First;
  }
}

// A routed job goes only to the printer of the queue being served, for the
// owner the spooler named: any other job file is refused, naming the queue,
// and nothing is sent.
TEST(TestDriverFlags, ForgedRoutingRefused) {
  const struct {
    const char* Line;
    const char* Block;
    const char* Why;
  } Cases[] = {
      {",kv_route_bsf,", ".bsf /var/log/acct 3 alice % job CFFirst t\n.file 5\n",
       "it names another printer than 127.0.0.1:9100"},
      {",kv_route_bsf,", ".bsf 10.9.8.7:9100 1 alice % job CFFirst t\n.file 5\n",
       "it names another printer than 127.0.0.1:9100"},
      {",kv_route_bsf,", ".bsf 127.0.0.1:9100 4 alice % job CFFirst t\n.file 5\n",
       "it names another printer than 127.0.0.1:9100"},
      {",kv_route_bsf,", ".bsf 127.0.0.1:9100 1 root % job CFFirst t\n.file 5\n", "it names another owner than alice"},
      {",kv_route_bsf,", "%!PS\n", "it is not a job file"},
      {",kv_route_r,", "%!PS\n", "its routing line names another queue \\(r\\)"},
  };
  for (const auto& c : Cases) {
    RoutedQueue q;
    q.Files(c.Line, c.Block);
    EXPECT_EXIT(TestDriverFlags(), testing::ExitedWithCode(KvExitFailed),
                std::string("^ERROR: queue q refused a routed job: ") + c.Why + "\n$")
        << c.Block;
    EXPECT_FALSE(FileExists(q.Dir / "sent")) << c.Block;
  }
  // The LPRng filter: the spool sender delivers this printer raw as
  // LOCAL_NET (2), so a job file asking for NIS (1) is not one of its own.
  {
    RoutedQueue q;
    flToolCfg = ToolCfgLPRng;
    flDriverMode = 1;
    q.Files(",kv_route_bsf,", ".bsf 127.0.0.1:9100 1 alice % job CFFirst t\n.file 5\n");
    EXPECT_EXIT(TestDriverFlags(), testing::ExitedWithCode(KvExitLprngRemove),
                "^ERROR: queue q refused a routed job: it names another printer than 127.0.0.1:9100\n$");
    EXPECT_FALSE(FileExists(q.Dir / "sent"));
  }
  // Root's jobs may name their owner.
  RoutedQueue q;
  pPerson = const_cast<char*>("root");
  q.Files(",kv_route_bsf,", ".bsf 127.0.0.1:9100 1 alice % job CFFirst t\n.file 5\n");
  EXPECT_EXIT(TestDriverFlags(), testing::ExitedWithCode(0), "");
  EXPECT_TRUE(FileExists(q.Dir / "sent"));
}

// -s<name>: the profile record "<queue> *<name>" replaces the queue's
// settings; a profile that is not there leaves no settings at all.
TEST(LoadSettingsProfile, FoundProfileOrNoSettings) {
  TempDir Dir;
  mkdir((Dir / "db").c_str(), 0755);
  pToolPath = const_cast<char*>(Dir.Path.c_str());
  const char Profile[] = "C CPU 1\n";
  ASSERT_EQ(1, DbmPutRecord("que", "q1 *Draft", Profile, sizeof Profile));
  char QueueSettings[] = "queue settings";
  const struct {
    const char* Name;
    const char* Want;
  } Cases[] = {{"Draft", Profile}, {"Nope", nullptr}, {"Dra", nullptr}, {nullptr, QueueSettings}};
  for (const auto& c : Cases) {
    pPrinterQueue = const_cast<char*>("q1");
    pSFn = const_cast<char*>(c.Name);
    pSettings = QueueSettings;
    LoadSettingsProfile();
    EXPECT_STREQ(c.Want, pSettings) << (c.Name ? c.Name : "no -s");
  }
  pSFn = pSettings = pPrinterQueue = nullptr;
}

// The model's copy handling and collator limit come from its driver record.
TEST(TakeModelCodes, CopiesAndCollatorOfTheModel) {
  pPPDFile = nullptr;
  const struct {
    const char* NumCopies;
    const char* Collator;
    unsigned char WantNumCopies;
    int WantLimit;
  } Cases[] = {
      {"PJLQTY\n", "5 Bin1 Bin2\n", 1, 5},
      {"True", "10\n", 1, 10},
      {nullptr, nullptr, 0, 0},
  };
  for (const auto& c : Cases) {
    UnixMods Mods{};
    Mods.NumCopies = const_cast<char*>(c.NumCopies);
    Mods.Collator = const_cast<char*>(c.Collator);
    Mods.UEL = const_cast<char*>("\033%-12345X");
    pModelUMods = &Mods;
    flNumCopies = 7;
    CollatorCopyLimit = 7;
    TakeModelCodes();
    EXPECT_EQ(c.WantNumCopies, flNumCopies) << (c.NumCopies ? c.NumCopies : "no NumCopies");
    EXPECT_EQ(c.WantLimit, CollatorCopyLimit) << (c.Collator ? c.Collator : "no Collator");
    EXPECT_STREQ("\033%-12345X", pUEL);
  }
  pModelUMods = nullptr;
}

// A BSD filter job whose control file has no J or T line: the job is named
// after its first file, the title is that file's last component.
TEST(SetupRunMode, BsdFilterNamesTheJobAfterItsFirstFile) {
  TempDir Dir;
  std::string Tool = Dir / "tool", Spool = Dir / "spool";
  mkdir(Tool.c_str(), 0755);
  mkdir((Tool + "/db").c_str(), 0755);
  mkdir(Spool.c_str(), 0755);
  pToolPath = const_cast<char*>(Tool.c_str());
  const char Queue[] = "q1 10.0.0.9 lp m.ppd 0 0 0 1 0 0";
  ASSERT_EQ(1, DbmPutRecord("que", "q1", Queue, sizeof Queue));
  WriteFile(Spool + "/.config", "q1 " + Tool + "\n");
  WriteFile(Spool + "/lock", "123\ncfA001host\n");
  WriteFile(Spool + "/cfA001host", "Halpha\nPalice\nfdfA001host\nUdfA001host\n");
  WriteFile(Spool + "/dfA001host", "%!PS\n");
  char Cwd[4096];
  ASSERT_NE(nullptr, getcwd(Cwd, sizeof Cwd));
  ASSERT_EQ(0, chdir(Spool.c_str()));
  pSourceDir = const_cast<char*>(Spool.c_str());
  flToolCfg = ToolCfgBSD;
  flDriverMode = 1;
  pJobName = pJobTitle = pPrinterQueue = nullptr;
  SetupRunMode(2);
  EXPECT_EQ(0, chdir(Cwd));
  EXPECT_STREQ("q1", pPrinterQueue);
  EXPECT_STREQ("alice", pPerson);
  ASSERT_EQ(1, FilesCnt);
  EXPECT_EQ(Spool + "/dfA001host", pFiles[0]);
  EXPECT_STREQ(pFiles[0], pJobName);
  EXPECT_STREQ("dfA001host", pJobTitle);
  flDriverMode = 0;
}
