// SysCmd_test.cc - the command table and the runner.
#include "common/SysCmd.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/KvaCommonUtils.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "tests/TestUtil.h"

namespace {

// Holds a blank, a semicolon, a command substitution, both quote kinds and a line feed; passed as
// one argv word it must reach the program unchanged, whereas a shell would split it and run touch.
const char HostileName[] = "a b;$(touch x)'\"\n";

// Sets PATH for one test and puts it back; the command table is forgotten
// on both ends so lookups see the PATH in force.
struct ScopedPath {
  std::string Saved;
  bool Had;
  explicit ScopedPath(const char* pValue) {
    const char* p = getenv("PATH");
    // Had keeps an unset PATH apart from an empty one, so the destructor restores exactly the
    // state it found.
    Had = p != nullptr;
    Saved = p ? p : "";
    if (pValue)
      setenv("PATH", pValue, 1);
    else
      unsetenv("PATH");
    ResetSysCmdList();
  }
  ~ScopedPath() {
    if (Had)
      setenv("PATH", Saved.c_str(), 1);
    else
      unsetenv("PATH");
    ResetSysCmdList();
  }
};

// Own program name (so own log file), logging on, cleaned up at the end.
struct TestLog {
  std::string Name;
  char* pSaved;
  // pProgName points into this guard's own Name string, so the guard must outlive every log call
  // in the test; the destructor puts the saved pointer back before Name is destroyed.
  TestLog() : Name("kvcmdtest" + std::to_string(getpid())), pSaved(pProgName) {
    pProgName = &Name[0];
    unlink(GetLogFileName());
    flLogging = 1;
  }
  ~TestLog() {
    unlink(GetLogFileName());
    pProgName = pSaved;
    flLogging = 0;
    // The tests turn flCmdLogging on themselves; clearing it here returns the module to its
    // starting state (off) for later tests.
    flCmdLogging = 0;
  }
  std::string Text() const { return ReadFile(GetLogFileName()); }
};

// A copy of sleep under a chosen name, running until the guard ends.
struct NamedSleeper {
  pid_t Pid = -1;
  NamedSleeper(const std::string& Dir, const char* pName) {
    std::string Path = Dir + "/" + pName;
    // A copy of the sleep binary runs under pName, which ps then shows; on any failure Pid stays
    // -1, which the tests assert against.
    if (!WriteFile(Path, ReadFile("/bin/sleep")) || chmod(Path.c_str(), 0755) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      execl(Path.c_str(), pName, "30", static_cast<char*>(nullptr));
      // _exit keeps the child from running the parent's exit handlers; 127 is the runner's own
      // "could not be run" status.
      _exit(127);
    }
    // ps shows the new name only once the child has exec'd.
    std::string Comm = "/proc/" + std::to_string(Pid) + "/comm";
    // Polls at most 100 times at 50 ms, so it gives up after about 5 seconds.
    for (int i = 0; i < 100 && ReadFile(Comm) != std::string(pName) + "\n"; i++) usleep(50000);
  }
  ~NamedSleeper() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
  }
};

TEST(SysCmd, HostileFileNameIsOneArgument) {
  TempDir Dir;
  std::string From = Dir / HostileName;
  std::string To = Dir / "b c;`touch y`";
  ASSERT_TRUE(WriteFile(From, "payload"));
  char Saved[4096];
  ASSERT_NE(nullptr, getcwd(Saved, sizeof Saved));
  ASSERT_EQ(0, chdir(Dir.Path.c_str()));
  // Runs in Dir so that a stray touch from a shell would leave x or y there, where the checks
  // below look.
  int Status = SysCmd(CmdMv, 0, {From.c_str(), To.c_str()});
  ASSERT_EQ(0, chdir(Saved));
  EXPECT_EQ(0, Status);
  EXPECT_EQ("payload", ReadFile(To));
  EXPECT_FALSE(FileExists(From));
  EXPECT_FALSE(FileExists(Dir / "x"));
  EXPECT_FALSE(FileExists(Dir / "y"));
}

TEST(SysCmd, ReturnsTheRealExitStatus) {
  const struct {
    std::vector<const char*> Args;
    int Want;
  } Cases[] = {
      {{"true"}, 0},
      {{"false"}, 1},
      {{"sh", "-c", "exit 3"}, 3},
      {{"sh", "-c", "kill -9 $$"}, 128 + 9},
      {{"/nonexistent/program"}, 127},
      {{"no-such-program-kv"}, 127},
  };
  // Row 0 takes the program from the first argument: a path is run as given, a bare name is looked
  // up in the search path, and a miss gives 127.
  for (const auto& c : Cases)
    EXPECT_EQ(c.Want, SysCmdV(0, 0, c.Args.data(), int(c.Args.size()))) << c.Args[0];
  EXPECT_NE(0, SysCmd(CmdLs, 0, {"/nonexistent/dir"}));
  // Row 0 with no arguments has no program to run.
  EXPECT_EQ(127, SysCmd(0, 0, {}));
}

TEST(SysCmd, ModeTwoFailureExitsWithOne) {
  // The first call exits with the default KvFatalStatus of 1; the second shows that a mode 2
  // success returns, so exit(9) is reached.
  EXPECT_EXIT(SysCmd(0, 2, {"false"}), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(SysCmd(0, 2, {"true"}); exit(9), testing::ExitedWithCode(9), "");
}

TEST(SysCmd, FailuresAreLoggedByMode) {
  TestLog Log;
  CaptureStdout Out;
  // Mode 1 returns the status instead of exiting; stdout stays empty because command logging is
  // off, yet the failure still reaches the log.
  EXPECT_EQ(1, SysCmd(0, 1, {"false"}));
  EXPECT_EQ("", Out.Text());
  std::string Text = Log.Text();
  EXPECT_NE(std::string::npos, Text.find("WARNING_MSG: ")) << Text;
  EXPECT_NE(std::string::npos, Text.find("exit status 1")) << Text;
}

TEST(SysCmd, OutputRoutingByMode) {
  TestLog Log;
  flCmdLogging = 1;
  {
    CaptureStdout Out;
    SysCmd(CmdEcho, 0, {"discarded"});
    SysCmd(-CmdEcho, 0, {"discarded too"});
    EXPECT_EQ("", Out.Text());
  }
  {
    CaptureStdout Out;
    SysCmd(CmdEcho, 1, {"to the log"});
    EXPECT_EQ(".", Out.Text());  // the progress dot
  }
  std::string Text = Log.Text();
  // The logged command line ends with echo's full path and its argument, and the command's output
  // follows it in the log.
  EXPECT_NE(std::string::npos, Text.find("/echo to the log\nto the log\n")) << Text;
  {
    // A negative number: no dot, no log line, output on the caller's stdout.
    CaptureStdout Out;
    SysCmd(-CmdEcho, 1, {"on stdout"});
    EXPECT_EQ("on stdout\n", Out.Text());
  }
  // The negative call added nothing to the log.
  EXPECT_EQ(Text, Log.Text());
  // Logging off: modes 1 and 2 discard the output (the dot still shows).
  flLogging = 0;
  CaptureStdout Out;
  SysCmd(CmdEcho, 1, {"gone"});
  EXPECT_EQ(".", Out.Text());
}

TEST(SysCmd, NegativeNumberMovesQuietly) {
  TestLog Log;
  flCmdLogging = 1;
  TempDir Dir;
  ASSERT_TRUE(WriteFile(Dir / "f", "1"));
  CaptureStdout Out;
  EXPECT_EQ(0, SysCmd(-CmdMv, 1, {(Dir / "f").c_str(), (Dir / "g").c_str()}));
  EXPECT_EQ("", Out.Text());
  EXPECT_TRUE(FileExists(Dir / "g"));
  EXPECT_EQ("", Log.Text());
}

TEST(SysCmd, MissingCommandEndsTheProgram) {
  TempDir Dir;
  ScopedPath Path(Dir.Path.c_str());
  // The fixed directories are searched before PATH, so an installed volcheck would be found there
  // and this test could not see a miss.
  if (TestCmd(CmdVolcheck)) GTEST_SKIP() << "volcheck is installed here";
  EXPECT_EXIT(SysCmd(CmdVolcheck, 0, {}), testing::ExitedWithCode(1),
              "^ERROR: unable to locate system command 'volcheck'\n$");
  // A job whose command is missing has failed: never a success status.
  EXPECT_EXIT(
      {
        KvFatalStatus = 5;
        SysCmd(CmdVolcheck, 0, {});
      },
      testing::ExitedWithCode(5), "unable to locate");
}

TEST(FillCmdPath, SearchesFixedListThenPath) {
  TempDir Dir;
  std::string Fake = Dir / "volcheck";
  ASSERT_TRUE(WriteFile(Fake, "#!/bin/sh\necho fake volcheck \"$@\"\n"));
  ASSERT_EQ(0, chmod(Fake.c_str(), 0755));
  {
    ScopedPath Path(Dir.Path.c_str());
    ASSERT_EQ(1, FillCmdPath(CmdVolcheck));
    char* p = GetCmdNoFlags(CmdVolcheck);
    EXPECT_EQ(Fake, p ? p : "");
    PutMem(p);
    // The script echoes "$@", so the hostile name comes back intact; its embedded line feed splits
    // the output into two lines, and the line feed appended to each line rebuilds the exact text.
    char* pLine = GetCmdResponseStr(CmdVolcheck, nullptr, {HostileName});
    EXPECT_EQ(std::string("fake volcheck ") + HostileName + "\n", pLine ? pLine : "");
    PutMem(pLine);
  }
  {
    // PATH unset: only the fixed directories.
    ScopedPath Path(nullptr);
    EXPECT_EQ(0, TestCmd(CmdVolcheck));
    // sh is still found through the fixed directories such as /bin.
    EXPECT_NE(0, TestCmd(CmdSh));
  }
  {
    // A relative or empty PATH entry never supplies a command.
    char Saved[4096];
    ASSERT_NE(nullptr, getcwd(Saved, sizeof Saved));
    ASSERT_EQ(0, chdir(Dir.Path.c_str()));
    // "." would be Dir, which holds the fake volcheck, and the two empty entries would also mean
    // the current directory; neither may supply it.
    ScopedPath Path(".::");
    EXPECT_EQ(0, TestCmd(CmdVolcheck));
    ASSERT_EQ(0, chdir(Saved));
  }
}

TEST(TestCmd, RowsBelowTwoAndOutOfTableAreNeverAvailable) {
  // -1, 0 and 1 lie below row 2; SysCmdCnt is the first number past the table.
  const int Numbers[] = {-1, 0, 1, SysCmdCnt, 1000};
  for (int n : Numbers) {
    EXPECT_EQ(0, TestCmd(n)) << n;
    EXPECT_EQ(nullptr, GetCmd(n)) << n;
  }
  EXPECT_NE(0, TestCmd(CmdMv));
}

TEST(GetCmd, NameAndFlagsForDisplay) {
  char* p = GetCmd(CmdMv);
  ASSERT_NE(nullptr, p);
  std::string s = p;
  // mv's row carries the flag -f, so the display text ends with the program name and that flag.
  EXPECT_EQ("/mv -f", s.substr(s.rfind('/')));
  PutMem(p);
  p = GetCmd(CmdCat);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(' ', p[strlen(p) - 1]);  // "%s/%s %s" with no flags
  PutMem(p);
}

TEST(InitSysCmdList, FillsTheTableAndExportsShell) {
  InitSysCmdList();
  // The table is now filled eagerly, and lazy lookup stays off for the tests that follow.
  EXPECT_EQ(0, flLazyCmdLookup);
  char* pSh = GetCmdNoFlags(CmdSh);
  ASSERT_NE(nullptr, pSh);
  EXPECT_STREQ(pSh, getenv("SHELL"));
  PutMem(pSh);
}

TEST(GetCmdResponse, FilteredLinesInOrder) {
  // printf expands the \n escapes into four lines; only b1 and b2 contain "b".
  CmdResponse* pList = GetCmdResponse(0, "b", {"printf", "a\\nb1\\nc\\nb2\\n"});
  ASSERT_NE(nullptr, pList);
  EXPECT_STREQ("b1", pList->pText);
  ASSERT_NE(nullptr, pList->pNext);
  EXPECT_STREQ("b2", pList->pNext->pText);
  EXPECT_EQ(nullptr, pList->pNext->pNext);
  FreeResponseList(pList);
  EXPECT_EQ(nullptr, GetCmdResponse(0, "zzz", {"printf", "a\\n"}));
  EXPECT_EQ(nullptr, GetCmdResponse(0, nullptr, {"true"}));
  // printf leaves the last line "y" without a line feed, but the joined string ends every line
  // with one.
  char* p = GetCmdResponseStr(0, "", {"printf", "x\\ny"});
  EXPECT_STREQ("x\ny\n", p);
  PutMem(p);
}

// Process names of this test process alone (the same tests may run in other
// build trees at the same time), within the 15 characters ps shows.
std::string OwnName(const char* pPrefix) { return pPrefix + std::to_string(getpid()); }

TEST(GetSysPsIdList, ExactCommandName) {
  TempDir Dir;
  // With pid 4321, ShortName is "kvs4321" and LongName "kvs4321x"; a prefix or substring match
  // would also list the long sleeper, so only Short.Pid may come back.
  std::string ShortName = OwnName("kvs"), LongName = ShortName + "x";
  NamedSleeper Short(Dir.Path, ShortName.c_str());
  NamedSleeper Long(Dir.Path, LongName.c_str());
  ASSERT_GT(Short.Pid, 0);
  ASSERT_GT(Long.Pid, 0);
  char* p = GetSysPsIdList(ShortName.c_str());
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(" " + std::to_string(Short.Pid) + " ", std::string(p));
  PutMem(p);
  p = CheckProcTableForExecs(("kvnothing " + LongName).c_str());
  ASSERT_NE(nullptr, p);
  // The pid list carries its own leading and trailing blanks, hence the spaces inside the
  // parentheses.
  EXPECT_EQ(LongName + " ( " + std::to_string(Long.Pid) + " )\n", std::string(p));
  PutMem(p);
  // "kvs432", one character short, matches nothing, which shows there is no prefix matching.
  EXPECT_EQ(nullptr, GetSysPsIdList(ShortName.substr(0, ShortName.size() - 1).c_str()));
  EXPECT_EQ(nullptr, CheckProcTableForExecs("kvnothing"));
}

TEST(KillProcessByName, KillsListedProcesses) {
  TempDir Dir;
  std::string Name = OwnName("kvvictim");
  NamedSleeper Victim(Dir.Path, Name.c_str());
  ASSERT_GT(Victim.Pid, 0);
  KillProcessByName(Name.c_str());
  int Status = 0;
  ASSERT_EQ(Victim.Pid, waitpid(Victim.Pid, &Status, 0));
  // The child is already reaped, so the destructor must not kill or wait for it again.
  Victim.Pid = -1;
  EXPECT_TRUE(WIFSIGNALED(Status));
  EXPECT_EQ(SIGKILL, WTERMSIG(Status));
}

TEST(GetDiskSpace, ClimbsToAnExistingDirectory) {
  TempDir Dir;
  long long Free = -1;
  // The path does not exist, so its parents are tried until Dir answers.
  ASSERT_EQ(1, GetDiskSpace((Dir / "not/made/yet").c_str(), &Free));
  EXPECT_GE(Free, 0);
  EXPECT_EQ(0, GetDiskSpace("relative/none", &Free));
  EXPECT_EQ(1, AvailSpace(Dir.Path.c_str(), nullptr, 0));
  // 1 << 50 kilobytes is more than any file system offers.
  EXPECT_EQ(0, AvailSpace(Dir.Path.c_str(), nullptr, 1LL << 50));
  // The file to be replaced counts as free space.
  ASSERT_TRUE(WriteFile(Dir / "old", std::string(8 << 20, 'o')));
  long long Before = 0;
  ASSERT_EQ(1, GetDiskSpace(Dir.Path.c_str(), &Before));
  // The 8 MiB file is about 8192 kilobytes under du -s; only by counting it does a need of the
  // free space plus 4096 kilobytes pass.
  EXPECT_EQ(1, AvailSpace(Dir.Path.c_str(), "old", Before + 4096));
}

}  // namespace
