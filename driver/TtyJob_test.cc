// Tests of the job number, the job data file and routing lines.
#include "driver/TtyJob.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/KvaCommonUtils.h"

#include "common/ostrelbase.h"
#include "driver/Option.h"
#include "driver/ParsePpd.h"
#include "tests/TestUtil.h"

TEST(NextJobNumber, StoredNumberWraps) {
  TempDir Dir;
  std::string Qs = Dir / ".qs";
  const struct {
    const char* Stored;  // null: no file
    int Want;
  } Cases[] = {
      {nullptr, 1}, {"", 1},    {"41", 42}, {"12\n", 13}, {"9998", 9999}, {"9999", 0},
      {"0", 1},     {"abc", 1}, {"-5", 1},  {"10000", 1}, {"7x", 1},      {" 8", 9},
  };
  for (const auto& c : Cases) {
    unlink(Qs.c_str());
    if (c.Stored) WriteFile(Qs, c.Stored);
    EXPECT_EQ(c.Want, NextJobNumber(Qs.c_str())) << (c.Stored ? c.Stored : "(none)");
  }
}

TEST(OpenJobDataFile, NumberFileAndName) {
  TempDir Dir;
  mode_t Old = umask(077);
  // 9999 wraps to 0; the name is the first file's last component.
  WriteFile(Dir / ".qs", "9999");
  ASSERT_EQ(0, OpenJobDataFile(Dir.Path.c_str(), "/home/u/report.ps"));
  EXPECT_EQ(0, JobNumber);
  EXPECT_EQ(Dir / "d0.report.ps", pDFile);
  EXPECT_EQ("0", ReadFile(Dir / ".qs"));
  fputs("data", pPrintOut);
  fclose(pPrintOut);
  pPrintOut = nullptr;
  EXPECT_EQ("data", ReadFile(Dir / "d0.report.ps"));
  // The owner's alone whatever the umask: no other user reads a document.
  struct stat St;
  ASSERT_EQ(0, stat(pDFile, &St));
  EXPECT_EQ(0600u, St.st_mode & 0777);
  mode_t Loose = umask(0);
  ASSERT_EQ(0, OpenJobDataFile(Dir.Path.c_str(), "b"));
  ASSERT_EQ(0, stat(pDFile, &St));
  EXPECT_EQ(0600u, St.st_mode & 0777);
  RemoveJobDataFile();
  umask(Loose);
  umask(Old);

  // A missing .qs starts at 1; a number whose file a running job holds is
  // skipped.
  unlink((Dir / ".qs").c_str());
  WriteFile(Dir / "d1.a", "earlier job");
  UniqueFd Running(open((Dir / "d1.a").c_str(), O_RDONLY));
  ASSERT_EQ(0, flock(Running.Get(), LOCK_EX));
  ASSERT_EQ(0, OpenJobDataFile(Dir.Path.c_str(), "a"));
  EXPECT_EQ(Dir / "d2.a", pDFile);
  EXPECT_EQ("2", ReadFile(Dir / ".qs"));
  EXPECT_EQ("earlier job", ReadFile(Dir / "d1.a"));
  RemoveJobDataFile();
  EXPECT_FALSE(FileExists(Dir / "d2.a"));
}

TEST(OpenJobDataFile, MissingDirectory) {
  TempDir Dir;
  std::string Missing = Dir / "none";
  CaptureStderr Err;
  EXPECT_EQ(3, OpenJobDataFile(Missing.c_str(), "a"));
  WriteFile(Dir / "file", "");
  EXPECT_EQ(3, OpenJobDataFile((Dir / "file").c_str(), "a"));
  EXPECT_EQ("", Err.Text());  // the caller names the directory and its command
}

// Anyone who may write to a printer directory could plant a .qs for the next
// user's job: a symbolic link (the job would truncate its target), a FIFO
// (the job would hang) or a file of a third user. Each is refused before
// anything is written; the alarm turns a hang into a failure.
TEST(OpenJobDataFile, PlantedJobNumberFileRefused) {
  const std::string Refused =
      "refused: it must be a regular file owned by the printer directory's owner or by you\n";
  {
    TempDir Dir;
    WriteFile(Dir / "victim", "keep me");
    ASSERT_EQ(0, symlink((Dir / "victim").c_str(), (Dir / ".qs").c_str()));
    CaptureStderr Err;
    EXPECT_EQ(1, OpenJobDataFile(Dir.Path.c_str(), "a"));
    EXPECT_EQ("ERROR: job number file " + Dir / ".qs" + " " + Refused, Err.Text());
    EXPECT_EQ("keep me", ReadFile(Dir / "victim"));
  }
  {
    TempDir Dir;
    ASSERT_EQ(0, mkfifo((Dir / ".qs").c_str(), 0666));
    EXPECT_EXIT(
        {
          alarm(5);
          exit(OpenJobDataFile(Dir.Path.c_str(), "a"));
        },
        testing::ExitedWithCode(1), "job number file .* refused");
  }
  struct passwd* pNobody = getpwnam("nobody");
  if (geteuid() == 0 && pNobody) {
    TempDir Dir;
    WriteFile(Dir / ".qs", "5");
    ASSERT_EQ(0, chown((Dir / ".qs").c_str(), pNobody->pw_uid, pNobody->pw_gid));
    CaptureStderr Err;
    EXPECT_EQ(1, OpenJobDataFile(Dir.Path.c_str(), "a"));
    EXPECT_EQ("ERROR: job number file " + Dir / ".qs" + " " + Refused, Err.Text());
    EXPECT_FALSE(FileExists(Dir / "d6.a"));
  }
}

// After any user (root included) printed first, every other user can still
// print: a new .qs is 0666 whatever the umask, and belongs to the owner of
// the printer directory.
TEST(OpenJobDataFile, NewJobNumberFileOpenToEveryPrinter) {
  TempDir Dir;
  struct passwd* pNobody = getpwnam("nobody");
  bool AsRoot = geteuid() == 0 && pNobody;
  if (AsRoot) {
    ASSERT_EQ(0, chown(Dir.Path.c_str(), pNobody->pw_uid, pNobody->pw_gid));
  }
  mode_t Old = umask(022);
  ASSERT_EQ(0, OpenJobDataFile(Dir.Path.c_str(), "a"));
  umask(Old);
  RemoveJobDataFile();
  struct stat St;
  ASSERT_EQ(0, stat((Dir / ".qs").c_str(), &St));
  EXPECT_EQ(0666u, St.st_mode & 0777);
  if (AsRoot) {
    EXPECT_EQ(pNobody->pw_uid, St.st_uid);
  }
}

// Two jobs started together on one printer: every call gets its own number
// and its own data file, and .qs counts them all. The processes stay alive
// until the files are read: a dead process's files are the next job's to
// remove.
TEST(OpenJobDataFile, ConcurrentJobsNeverShareAFile) {
  TempDir Dir;
  const int Jobs = 40;
  pid_t Pids[2];
  int Done[2], Release[2];
  ASSERT_EQ(0, pipe(Done));
  ASSERT_EQ(0, pipe(Release));
  for (pid_t& Pid : Pids) {
    Pid = fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
      close(Release[1]);
      int Result = 0;
      for (int i = 0; i < Jobs && !Result; i++) {
        if (OpenJobDataFile(Dir.Path.c_str(), "doc.ps") != 0) Result = 1;
        if (Result) break;
        fprintf(pPrintOut, "%d", static_cast<int>(getpid()));
        fclose(pPrintOut);
        pPrintOut = nullptr;
      }
      char c = 0;
      if (write(Done[1], &c, 1) != 1 || read(Release[0], &c, 1) < 0) Result = 1;
      _exit(Result);
    }
  }
  close(Done[1]);
  close(Release[0]);
  char Byte[2];
  for (int Got = 0; Got < 2;) {
    ssize_t n = read(Done[0], Byte, 2 - Got);
    if (n <= 0) break;
    Got += static_cast<int>(n);
  }
  for (int n = 1; n <= 2 * Jobs; n++) {
    std::string Data = ReadFile(Dir / ("d" + std::to_string(n) + ".doc.ps"));
    EXPECT_FALSE(Data.empty()) << "job " << n;
    EXPECT_EQ(std::string::npos, Data.find_first_not_of("0123456789")) << "shared: " << Data;
  }
  EXPECT_EQ(std::to_string(2 * Jobs), ReadFile(Dir / ".qs"));
  close(Release[1]);
  close(Done[0]);
  for (pid_t Pid : Pids) {
    int Status = 0;
    waitpid(Pid, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  }
}

TEST(ReadRouteLine, OnlyARoutingLineWithoutLineEnd) {
  TempDir Dir;
  const struct {
    const char* Content;
    const char* Want;  // null: not a routing line
  } Cases[] = {
      {",kv_route_bsf,", ",kv_route_bsf,"},
      {",kv_route_lp2,", ",kv_route_lp2,"},
      {",kv_route_bsf,\n", nullptr},
      {",kv_route_bsf,\r", nullptr},
      {"", nullptr},
      // A one-line document is printed, not taken for a route.
      {"hello", nullptr},
      {"%!PS", nullptr},
  };
  for (const auto& c : Cases) {
    WriteFile(Dir / "f", c.Content);
    char* pLine = ReadRouteLine((Dir / "f").c_str());
    if (c.Want)
      EXPECT_STREQ(c.Want, pLine) << "'" << c.Content << "'";
    else
      EXPECT_EQ(nullptr, pLine) << "'" << c.Content << "'";
  }
  EXPECT_EQ(nullptr, ReadRouteLine((Dir / "missing").c_str()));
}

TEST(RouteQueueName, TextFromTheEleventhCharacter) {
  const struct {
    const char* Line;
    const char* Want;
  } Cases[] = {
      {",kv_route_lp2,", "lp2"}, {",kv_route_lp2", "lp2"}, {",kv_route_a,b,", "a"},
      {",kv_route_bsf,", "bsf"}, {",kv_route_,", nullptr}, {",kv_route", nullptr},
      {",kv_rout_x,", nullptr},  {nullptr, nullptr},
  };
  for (const auto& c : Cases) {
    char* pGot = RouteQueueName(c.Line);
    if (c.Want)
      EXPECT_STREQ(c.Want, pGot) << c.Line;
    else
      EXPECT_EQ(nullptr, pGot) << (c.Line ? c.Line : "(null)");
  }
}

TEST(ParseCustomPaper, SettingsLines) {
  const struct {
    const char* Settings;
    int Taken;
    int Unit;
    const char* Width;
    const char* Height;
  } Cases[] = {
      {"p PageSize Custom\nC CPU 1\nC CPW 21.5\nC CPH 29.7\n", 3, 1, "21.5", "29.7"},
      // The value is the text from the 7th character on, blanks included.
      {"C CPW 8.5 in\r\nC  CPH 11\n", 2, -1, "8.5 in", " 11"},
      {"c Copies 2\nC CPX 3\nCC CPU 2\nC CPU\n", 1, 0, nullptr, nullptr},
      {"", 0, -1, nullptr, nullptr},
  };
  for (const auto& c : Cases) {
    int Unit = -1;
    char* pWidth = nullptr;
    char* pHeight = nullptr;
    EXPECT_EQ(c.Taken, ParseCustomPaper(c.Settings, &Unit, &pWidth, &pHeight)) << c.Settings;
    EXPECT_EQ(c.Unit, Unit) << c.Settings;
    EXPECT_STREQ(c.Width, pWidth) << c.Settings;
    EXPECT_STREQ(c.Height, pHeight) << c.Settings;
  }
}

TEST(SetModelName, DriverModelThenPpdThenDefault) {
  SetModelName();
  EXPECT_STREQ("Brenn printer", pPrinterModel);

  TempDir Dir;
  WriteFile(Dir / "m.ppd", "*PPD-Adobe: \"4.3\"\n*ModelName: \"Ostrel 7300 PS\"\n");
  ASSERT_EQ(0, LoadPpdFile((Dir / "m.ppd").c_str()));
  SetModelName();
  EXPECT_STREQ("Ostrel 7300 PS", pPrinterModel);

  // The driver's Model wins over the PPD.
  UnixMods Mods = {};
  Mods.Model = const_cast<char*>("Brenn Ostrel 7300");
  pModelUMods = &Mods;
  SetModelName();
  EXPECT_STREQ("Brenn Ostrel 7300", pPrinterModel);
  pModelUMods = nullptr;
}

TEST(GenFileArray, FlagsPerFile) {
  char A[] = "/a", B[] = "/b", Empty[] = "";
  char* Names[] = {A, Empty, B};
  const long Sizes[] = {100, 0, 250};
  const struct {
    unsigned char Doc[3];
    int UEL, Staple, OffSet;
    const char* Want;
  } Cases[] = {
      {{0, 0, 0}, 0, 0, 0, " 100,0 250,0"},
      {{0, 0, 0}, 1, 0, 0, " 100,6 250,6"},
      {{0, 0, 0}, 1, 1, 0, " 100,2 250,2"},
      // A document flag marks every file while the UEL joins them...
      {{0, 0, 1}, 1, 1, 0, " 100,3 250,3"},
      // ... but only the first when they are offset or there is no UEL.
      {{0, 0, 1}, 1, 0, 1, " 100,3 250,2"},
      {{1, 0, 0}, 0, 0, 0, " 100,1 250,0"},
  };
  for (const auto& c : Cases) {
    char* pGot = GenFileArray(3, Names, Sizes, c.Doc, c.UEL, c.Staple, c.OffSet);
    EXPECT_STREQ(c.Want, pGot) << c.UEL << c.Staple << c.OffSet;
  }
}

TEST(FixDisplay, DialogModeOnly) {
  const struct {
    int Mode;
    const char* Before;  // null: unset
    const char* Want;
  } Cases[] = {
      {0, nullptr, "ws1:0.0"}, {0, "", "ws1:0.0"}, {0, ":1", ":1"}, {1, "", ""},
      {2, nullptr, nullptr},
  };
  for (const auto& c : Cases) {
    flDriverMode = c.Mode;
    if (c.Before)
      setenv("DISPLAY", c.Before, 1);
    else
      unsetenv("DISPLAY");
    FixDisplay("ws1");
    const char* pGot = getenv("DISPLAY");
    if (c.Want)
      EXPECT_STREQ(c.Want, pGot) << c.Mode;
    else
      EXPECT_EQ(nullptr, pGot) << c.Mode;
  }
  flDriverMode = 0;
}

// A job killed outright leaves its files in the printer directory. The next
// job removes them, unless a live job holds them (its lock): a user their
// own, root (and the directory's owner) anyone's. Links and files of other
// names stay.
TEST(OpenJobDataFile, StaleJobFilesGo) {
  TempDir Dir;
  const char* const Stale[] = {"d7.a", "d8.a.1234", "stdin.Ab12Cd", "ri.x1y2z3", "KvFlags.99"};
  for (const char* pName : Stale) WriteFile(Dir / pName, "old document");
  mkdir((Dir / "a2ps.Q1w2E3").c_str(), 0700);
  WriteFile(Dir / "a2ps.Q1w2E3/po", "old page");
  const char* const Kept[] = {"d9.a", "notes.txt", "d.a", "dx.a", "target"};
  for (const char* pName : Kept) WriteFile(Dir / pName, "keep");
  ASSERT_EQ(0, symlink((Dir / "target").c_str(), (Dir / "d10.a").c_str()));
  // A live job's file: locked through a descriptor of its own.
  UniqueFd Live(open((Dir / "d9.a").c_str(), O_RDONLY));
  ASSERT_EQ(0, flock(Live.Get(), LOCK_EX));
  struct passwd* pNobody = getpwnam("nobody");
  bool AsRoot = geteuid() == 0 && pNobody;
  if (AsRoot) {
    WriteFile(Dir / "d11.a", "another user's");
    ASSERT_EQ(0, chown((Dir / "d11.a").c_str(), pNobody->pw_uid, pNobody->pw_gid));
  }
  ASSERT_EQ(0, OpenJobDataFile(Dir.Path.c_str(), "a"));
  for (const char* pName : Stale) EXPECT_FALSE(FileExists(Dir / pName)) << pName;
  EXPECT_FALSE(FileExists(Dir / "a2ps.Q1w2E3"));
  for (const char* pName : Kept) EXPECT_EQ("keep", ReadFile(Dir / pName)) << pName;
  struct stat St;
  EXPECT_EQ(0, lstat((Dir / "d10.a").c_str(), &St));
  EXPECT_FALSE(FileExists(Dir / "d11.a"));
  // This job's own file is marked: another job does not take it for stale.
  std::string Mine = pDFile;
  fclose(pPrintOut);
  pPrintOut = nullptr;
  auto IsJob = [](const char* pName) -> int { return pName[0] == 'd' && isdigit(static_cast<unsigned char>(pName[1])); };
  EXPECT_EQ(0, RemoveStaleJobFiles(Dir.Path.c_str(), IsJob));
  EXPECT_TRUE(FileExists(Mine));
  unlink(Mine.c_str());
  if (!AsRoot) return;
  // Another user in root's sticky directory removes their own only.
  ASSERT_EQ(0, chmod(Dir.Path.c_str(), 01777));
  WriteFile(Dir / "d12.a", "root's");
  WriteFile(Dir / "d13.a", "theirs");
  ASSERT_EQ(0, chown((Dir / "d13.a").c_str(), pNobody->pw_uid, pNobody->pw_gid));
  pid_t Pid = fork();
  ASSERT_GE(Pid, 0);
  if (Pid == 0) {
    if (setgid(pNobody->pw_gid) != 0 || setuid(pNobody->pw_uid) != 0) _exit(99);
    _exit(RemoveStaleJobFiles(Dir.Path.c_str(), IsJob));
  }
  int Status = 0;
  waitpid(Pid, &Status, 0);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 1) << Status;
  EXPECT_EQ("root's", ReadFile(Dir / "d12.a"));
  EXPECT_FALSE(FileExists(Dir / "d13.a"));
}

// Any user can open .qs and hold its lock, and can fill the printer
// directory with names: a job waits a bounded time, says who holds the
// lock, and still gets a data file of its own.
TEST(OpenJobDataFile, HeldLockAndTakenNames) {
  TempDir Dir;
  WriteFile(Dir / ".qs", "0");
  UniqueFd Held(open((Dir / ".qs").c_str(), O_RDONLY));
  ASSERT_EQ(0, flock(Held.Get(), LOCK_SH));
  // Every number a job would try first is taken by files that live
  // processes hold (or by other users' files a user may not remove).
  std::vector<int> Locks;
  for (int n = 1; n <= 120; n++) {
    std::string Name = Dir / ("d" + std::to_string(n) + ".stdin");
    WriteFile(Name, "");
    Locks.push_back(open(Name.c_str(), O_RDONLY));
    flock(Locks.back(), LOCK_EX);
  }
  int SavedWait = JobNumberLockWait;
  JobNumberLockWait = 0;
  CaptureStderr Err;
  ASSERT_EQ(0, OpenJobDataFile(Dir.Path.c_str(), "/tmp/stdin"));
  JobNumberLockWait = SavedWait;
  std::string Text = Err.Text();
  EXPECT_EQ(0u, Text.find("WARNING: job number file " + Dir / ".qs" + " is held by process " +
                          std::to_string(getpid())))
      << Text;
  EXPECT_NE(std::string::npos, Text.find(": the job is numbered without it\n")) << Text;
  // After 100 numbers a random part, with the document's name.
  std::string Name = StripPath(pDFile);
  EXPECT_EQ(0u, Name.find("d101.")) << Name;
  EXPECT_EQ(Name.size() - 6, Name.rfind(".stdin")) << Name;
  EXPECT_EQ(strlen("d101.XXXXXX.stdin"), Name.size()) << Name;
  EXPECT_EQ("0", ReadFile(Dir / ".qs"));
  RemoveJobDataFile();
  for (int Fd : Locks) close(Fd);
}
