// MainUtils_test.cc - error exits, the log file, the environment helpers.
#include "common/MainUtils.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/MemMgr.h"
#include "tests/TestUtil.h"

namespace {

// Gives this test its own program name, hence its own log file in /tmp, and
// removes that file at the end.
struct TestLog {
  std::string Name;
  char* pSavedProg;
  // The name carries the process id, so tests running at once in separate processes each get a log
  // file of their own in /tmp.
  TestLog() : Name("kvlogtest" + std::to_string(getpid())), pSavedProg(pProgName) {
    // pProgName points into Name's buffer, so it stays valid only while this object lives; the
    // destructor restores the saved pointer before Name is destroyed.
    pProgName = &Name[0];
    // GetLogFileName is built from pProgName, so it must be set first; removing the file here lets
    // every test start without a log.
    unlink(GetLogFileName());
    flLogging = 1;
  }
  ~TestLog() {
    // The file is removed before pProgName is restored, while the name still leads to this test's
    // log.
    unlink(GetLogFileName());
    pProgName = pSavedProg;
    flLogging = 0;
  }
  std::string Path() const { return GetLogFileName(); }
};

// Severity 1 prints a WARNING and returns, 0 and 3 print nothing, and 2 prints an ERROR and exits
// with the second argument as the exit code.
TEST(ErrorMsg, SeverityDecidesTextAndExit) {
  CaptureStderr Err;
  ErrorMsg(1, 5, "bad value %d in %s", 7, "x.ppd");
  ErrorMsg(0, 5, "silent");
  ErrorMsg(3, 5, "silent");
  EXPECT_EQ("WARNING: bad value 7 in x.ppd\n", Err.Text());
  // EXPECT_EXIT runs the call in a child process; the anchored pattern requires stderr to hold
  // exactly this one line.
  EXPECT_EXIT(ErrorMsg(2, 0, "queue %s unknown", "q1"), testing::ExitedWithCode(0),
              "^ERROR: queue q1 unknown\n$");
  EXPECT_EXIT(ErrorMsg(2, 3, "x"), testing::ExitedWithCode(3), "^ERROR: x\n$");
}

TEST(SysError, NamesProgramAndSystemError) {
  TestLog Log;
  // errno is set first because SysError appends the system's text for it, here "No such file or
  // directory".
  errno = ENOENT;
  std::string Want = "^\n" + Log.Name + ": can't open file, f : No such file or directory\n$";
  EXPECT_EXIT(SysError("can't open file, %s", "f"), testing::ExitedWithCode(1), Want);
}

TEST(errormsg, ProgramPrefix) {
  TestLog Log;
  CaptureStderr Err;
  errormsg("no %s", "queue");
  EXPECT_EQ(Log.Name + ": no queue\n", Err.Text());
}

// Stale text from an earlier run is dropped by the first message of the process, and later
// messages are appended; with flLogging at 0 nothing reaches the file.
TEST(PutLogMsg, TruncatesOnceThenAppends) {
  TestLog Log;
  ASSERT_TRUE(WriteFile(Log.Path(), "stale from an earlier run\n"));
  PutLogMsg("one %d\n", 1);
  PutLogMsg("two\n");
  EXPECT_EQ("one 1\ntwo\n", ReadFile(Log.Path()));
  flLogging = 0;
  PutLogMsg("not written\n");
  EXPECT_EQ("one 1\ntwo\n", ReadFile(Log.Path()));
}

TEST(PutLogMsg, NewFileIsNotWorldWritable) {
  TestLog Log;
  PutLogMsg("x\n");
  struct stat St;
  ASSERT_EQ(0, stat(Log.Path().c_str(), &St));
  // Masking with 0077 keeps the group and other permission bits, which must all be clear.
  EXPECT_EQ(0u, St.st_mode & 0077);
}

TEST(PutLogMsg, RefusesASymbolicLink) {
  TestLog Log;
  TempDir Dir;
  std::string Victim = Dir / "victim";
  ASSERT_TRUE(WriteFile(Victim, "precious\n"));
  // A symbolic link in place of the log must not be followed; the victim keeps its text and only
  // the error reaches stderr.
  ASSERT_EQ(0, symlink(Victim.c_str(), Log.Path().c_str()));
  CaptureStderr Err;
  PutLogMsg("overwrite?\n");
  EXPECT_EQ("ERROR: couldn't open " + Log.Path() + "\n", Err.Text());
  EXPECT_EQ("precious\n", ReadFile(Victim));
}

// A FIFO in place of the log neither blocks the program (with or without a
// reader at the other end) nor receives its messages.
TEST(PutLogMsg, RefusesAFifo) {
  TestLog Log;
  ASSERT_EQ(0, mkfifo(Log.Path().c_str(), 0600));
  {
    CaptureStderr Err;
    PutLogMsg("no reader\n");
    EXPECT_EQ("ERROR: couldn't open " + Log.Path() + "\n", Err.Text());
  }
  // O_NONBLOCK keeps this open from waiting for a writer, which the code under test never becomes.
  int Reader = open(Log.Path().c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(Reader, 0);
  CaptureStderr Err;
  PutLogMsg("with a reader\n");
  EXPECT_EQ("ERROR: couldn't open " + Log.Path() + "\n", Err.Text());
  char Buf[64];
  // With no writer, read returns 0, or -1 when nothing is pending; either means no message
  // arrived.
  EXPECT_LE(read(Reader, Buf, sizeof Buf), 0) << "nothing reached the FIFO";
  close(Reader);
}

TEST(GetToolPath, DirectoryOfTheProgram) {
  TempDir Dir;
  ASSERT_EQ(0, mkdir((Dir / "bin").c_str(), 0755));
  char Saved[4096];
  ASSERT_NE(nullptr, getcwd(Saved, sizeof Saved));
  ASSERT_EQ(0, chdir((Dir / "bin").c_str()));
  char Cwd[4096];
  ASSERT_NE(nullptr, getcwd(Cwd, sizeof Cwd));  // the real path, links resolved
  std::string Here = Cwd;
  // Here minus its last component, e.g. "/tmp/d/bin" gives "/tmp/d", the expectation for "../"
  // names.
  std::string Up = Here.substr(0, Here.rfind('/'));
  const struct {
    const char* Argv0;
    std::string Want;
  } Cases[] = {
      {"/opt/kv/kprkvxxtty", "/opt/kv"},
      {"/kprkvxxtty", "/"},
      {"kprkvxxtty", Here},
      {"./kprkvxxtty", Here},
      {"./tools/kprkvxxtty", Here + "/tools"},
      {"tools/kprkvxxtty", Here + "/tools"},
      {"../kprkvxxtty", Up},
      {"../lib/kprkvxxtty", Up + "/lib"},
  };
  for (const auto& c : Cases) {
    char* p = GetToolPath(c.Argv0);
    // A null result is shown as "(null)", so a failure reports a readable string instead of
    // comparing with a null pointer.
    EXPECT_EQ(c.Want, p ? p : "(null)") << c.Argv0;
    // PutMem ignores null, so a failed lookup needs no check here.
    PutMem(p);
  }
  EXPECT_EQ(nullptr, GetToolPath(nullptr));
  ASSERT_EQ(0, chdir(Saved));
}

// A program started by its bare name through PATH lives where PATH found it;
// only a name PATH does not know falls back to the working directory.
TEST(GetToolPath, BareNameFoundThroughPath) {
  TempDir Dir;
  ASSERT_EQ(0, mkdir((Dir / "bin").c_str(), 0755));
  ASSERT_TRUE(WriteFile(Dir / "bin/kvtoolx", "#!/bin/sh\n"));
  ASSERT_TRUE(WriteFile(Dir / "bin/kvplain", "not executable\n"));
  ASSERT_EQ(0, chmod((Dir / "bin/kvtoolx").c_str(), 0755));
  const char* pSaved = getenv("PATH");
  std::string SavedPath = pSaved ? pSaved : "";
  // Only the last entry holds the program, and it ends in a slash that must not appear in the
  // result; the relative and nonexistent entries come first.
  setenv("PATH", ("relative:/nonexistent:" + Dir.Path + "/bin/").c_str(), 1);
  char Cwd[4096];
  ASSERT_NE(nullptr, getcwd(Cwd, sizeof Cwd));
  const struct {
    const char* Argv0;
    std::string Want;
  } Cases[] = {
      {"kvtoolx", Dir.Path + "/bin"},
      {"kvplain", Cwd},
      {"kvmissing", Cwd},
  };
  for (const auto& c : Cases) {
    char* p = GetToolPath(c.Argv0);
    EXPECT_EQ(c.Want, p ? p : "(null)") << c.Argv0;
    PutMem(p);
  }
  setenv("PATH", SavedPath.c_str(), 1);
}

// The tool directory is where the real program lies: a symbolic link to it
// (absolute or relative, a link to a link, a linked directory) leads there,
// however it was started.
TEST(GetToolPath, SymbolicLinksLeadToTheRealProgram) {
  TempDir Dir;
  ASSERT_EQ(0, mkdir((Dir / "tool").c_str(), 0755));
  ASSERT_EQ(0, mkdir((Dir / "bin").c_str(), 0755));
  ASSERT_TRUE(WriteFile(Dir / "tool/kvprog", "#!/bin/sh\n"));
  ASSERT_EQ(0, chmod((Dir / "tool/kvprog").c_str(), 0755));
  ASSERT_EQ(0, symlink((Dir / "tool/kvprog").c_str(), (Dir / "bin/abs").c_str()));
  ASSERT_EQ(0, symlink("../tool/kvprog", (Dir / "bin/rel").c_str()));
  // "twice" links to "abs", which links to the program, so two links must be followed.
  ASSERT_EQ(0, symlink("abs", (Dir / "bin/twice").c_str()));
  // A link to the directory rather than to the file; the result must still be the real "tool"
  // directory.
  ASSERT_EQ(0, symlink("tool", (Dir / "linkdir").c_str()));
  char Real[4096];
  // TempDir's own path may pass through links, so the expected directory is resolved the same way.
  ASSERT_NE(nullptr, realpath((Dir / "tool").c_str(), Real));
  std::string Tool = Real;
  char Saved[4096];
  ASSERT_NE(nullptr, getcwd(Saved, sizeof Saved));
  ASSERT_EQ(0, chdir((Dir / "bin").c_str()));
  const char* pSavedPath = getenv("PATH");
  std::string SavedPath = pSavedPath ? pSavedPath : "";
  setenv("PATH", (Dir.Path + "/bin").c_str(), 1);
  // "./rel" and "twice" are read from bin, the current directory, which the PATH setting also
  // names.
  const std::string Cases[] = {Dir / "bin/abs", Dir / "bin/rel", Dir / "bin/twice", "./rel", "twice",
                               Dir / "linkdir/kvprog"};
  for (const auto& c : Cases) {
    char* p = GetToolPath(c.c_str());
    EXPECT_EQ(Tool, p ? p : "(null)") << c;
    PutMem(p);
  }
  setenv("PATH", SavedPath.c_str(), 1);
  ASSERT_EQ(0, chdir(Saved));
}

TEST(Gets, ReadsOneLineWithinTheBuffer) {
  FeedStdin In("short\n\n0123456789\nlast");
  // Eight bytes hold at most seven characters plus the terminator, which produces the split of
  // "0123456789" below.
  char Buf[8];
  EXPECT_STREQ("short", Gets(Buf, sizeof Buf));
  EXPECT_STREQ("", Gets(Buf, sizeof Buf));         // an empty line is not the end
  EXPECT_STREQ("0123456", Gets(Buf, sizeof Buf));  // Size - 1 characters
  EXPECT_STREQ("789", Gets(Buf, sizeof Buf));      // the rest of that line
  EXPECT_STREQ("last", Gets(Buf, sizeof Buf));     // no newline at the end
  EXPECT_EQ(nullptr, Gets(Buf, sizeof Buf));
}

TEST(Gets, StopsAtByte0xFF) {
  // The literal is split because a hex escape takes every following hex digit, and "c" and "d"
  // would join "\xff" otherwise.
  FeedStdin In(
      "ab\xff"
      "cd\n");
  char Buf[16];
  EXPECT_STREQ("ab", Gets(Buf, sizeof Buf));
}

// The environment overrides the tool directory's .kv_cfg, which overrides
// the built-in root; an empty or relative setting counts as none.
TEST(GetSpoolRoot, EnvironmentThenToolConfigurationThenDefault) {
  const char* pSaved = getenv("OstrelSpoolRoot");
  std::string Saved = pSaved ? pSaved : "";
  char* pSavedTool = pToolPath;
  TempDir Tool;
  // GetSpoolRoot reads .kv_cfg from pToolPath; the saved pointer is put back after the loop.
  pToolPath = &Tool.Path[0];
  const struct {
    const char* pEnv;  // null: unset
    const char* pCfg;  // null: no .kv_cfg
    const char* pWant;
  } Cases[] = {
      {nullptr, nullptr, "/var/spool/Brenn/kvxx"},
      {"", nullptr, "/var/spool/Brenn/kvxx"},
      {"/tmp/spool", nullptr, "/tmp/spool"},
      {nullptr, "CUPS SpoolRoot=/srv/kv\n", "/srv/kv"},
      {nullptr, "LPRng,SpoolRoot=/srv/kv,SpoolUser=daemon", "/srv/kv"},
      {nullptr, "SpoolRoot=/a\nSpoolRoot=/b\n", "/b"},
      {"", "CUPS SpoolRoot=/srv/kv\n", "/srv/kv"},
      {"/tmp/spool", "CUPS SpoolRoot=/srv/kv\n", "/tmp/spool"},
      {nullptr, "CUPS SpoolRoot=\n", "/var/spool/Brenn/kvxx"},
      {nullptr, "CUPS SpoolRoot=spool\n", "/var/spool/Brenn/kvxx"},
      {nullptr, "CUPS MySpoolRoot=/srv/kv\n", "/var/spool/Brenn/kvxx"},
  };
  for (const auto& c : Cases) {
    // The file is removed every round, so a case with a null pCfg sees no configuration left by
    // the case before.
    unlink((Tool / ".kv_cfg").c_str());
    if (c.pCfg) {
      EXPECT_TRUE(WriteFile(Tool / ".kv_cfg", c.pCfg));
    }
    if (c.pEnv)
      setenv("OstrelSpoolRoot", c.pEnv, 1);
    else
      unsetenv("OstrelSpoolRoot");
    // The returned text is compared at once, since it stays valid only until the next call.
    EXPECT_STREQ(c.pWant, GetSpoolRoot()) << "env " << (c.pEnv ? c.pEnv : "unset") << ", .kv_cfg "
                                          << (c.pCfg ? c.pCfg : "missing");
  }
  pToolPath = pSavedTool;
  if (pSaved)
    setenv("OstrelSpoolRoot", Saved.c_str(), 1);
  else
    unsetenv("OstrelSpoolRoot");
}

TEST(GetUserName, LoginNameOfTheUser) {
  char* p = GetUserName();
  ASSERT_NE(nullptr, p);
  struct passwd* pw = getpwuid(getuid());
  // The expected name is checked only when a password entry exists; without one GetUserName builds
  // its own text.
  if (pw) {
    EXPECT_STREQ(pw->pw_name, p);
  }
  EXPECT_EQ(nullptr, strpbrk(p, "\r\n"));
  PutMem(p);
}

TEST(GetEnv, CopyOrNull) {
  setenv("KV_TEST_VAR", "value", 1);
  char* p = GetEnv("KV_TEST_VAR");
  ASSERT_NE(nullptr, p);
  EXPECT_STREQ("value", p);
  PutMem(p);
  unsetenv("KV_TEST_VAR");
  EXPECT_EQ(nullptr, GetEnv("KV_TEST_VAR"));
  char* pHost = GetHostname();
  ASSERT_NE(nullptr, pHost);
  // The zeroed 257-byte buffer keeps a terminator even when gethostname fills all 256 bytes.
  char Want[257] = "";
  gethostname(Want, 256);
  EXPECT_STREQ(Want, pHost);
  PutMem(pHost);
}

}  // namespace
