// KvaCommonUtils_test.cc - paths, files, line reading and length units.
#include "common/KvaCommonUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/MemMgr.h"
#include "tests/TestUtil.h"

namespace {

// A name that a shell would take apart.
const char HostileName[] = "a b;$(touch x)'\"\n";

// Each case gives a path and the directory part StripFn should return. A path with no slash, an
// empty path and a null pointer all give ".". A leading slash alone gives "/", and a trailing
// slash is dropped with the empty last component, so "a/" gives "a".
TEST(StripFn, DirectoryPart) {
  const struct {
    const char* In;
    const char* Want;
  } Cases[] = {
      {"/a/b", "/a"}, {"/b", "/"}, {"b", "."}, {"", "."}, {nullptr, "."}, {"a/b/c", "a/b"}, {"a/", "a"},
  };
  // A null input is streamed as "(null)" because streaming a null const char* is undefined
  // behaviour.
  for (const auto& c : Cases)
    EXPECT_STREQ(c.Want, StripFn(c.In)) << "path '" << (c.In ? c.In : "(null)") << "'";
}

// Each input is checked by three functions. StripPath keeps what follows the last slash. StripExt
// cuts at the first dot, even one in a directory part ("/x.d/file" gives "/x"). StripPathExt does
// both. A trailing slash leaves an empty last component, and StripExt then has no dot to cut.
TEST(StripPath, LastComponentAndExtension) {
  const struct {
    const char* In;
    const char* Path;
    const char* Ext;
    const char* PathExt;
  } Cases[] = {
      {"/a/b.ps", "b.ps", "/a/b", "b"},     {"b.tar.gz", "b.tar.gz", "b", "b"},
      {"/x.d/file", "file", "/x", "file"},  {"dir/", "", "dir/", ""},
      {"plain", "plain", "plain", "plain"},
  };
  for (const auto& c : Cases) {
    EXPECT_STREQ(c.Path, StripPath(c.In)) << c.In;
    EXPECT_STREQ(c.Ext, StripExt(c.In)) << c.In;
    EXPECT_STREQ(c.PathExt, StripPathExt(c.In)) << c.In;
  }
}

// Results are cut at 127 characters. The 300-character last component gives 127 'n', and the
// 300-character directory part gives 127 'd'.
TEST(StripPath, ResultsAreCutTo127Characters) {
  std::string Long = "/d/" + std::string(300, 'n');
  EXPECT_EQ(std::string(127, 'n'), StripPath(Long.c_str()));
  std::string LongDir = std::string(300, 'd') + "/f";
  EXPECT_EQ(std::string(127, 'd'), StripFn(LongDir.c_str()));
}

// Units 0, 1 and 2 relate as 1 in unit 0 = 2.54 in unit 1 = 72 in unit 2. For example, 10 in unit
// 2 is 10/72 in unit 0. When From equals To, or a unit number is unknown (9), the value comes back
// unchanged.
TEST(CvtFloatFormat, Units) {
  const struct {
    double Value;
    int From, To;
    double Want;
  } Cases[] = {
      {1, 0, 2, 72}, {72, 2, 1, 2.54}, {2.54, 1, 0, 1}, {5, 1, 1, 5}, {10, 2, 0, 10.0 / 72}, {3, 0, 9, 3},
  };
  // A tolerance of 1e-9 absorbs the rounding of the multiply-then-divide conversions.
  for (const auto& c : Cases)
    EXPECT_NEAR(c.Want, CvtFloatFormat(c.Value, c.From, c.To), 1e-9)
        << c.Value << " " << c.From << "->" << c.To;
}

// A backslash right before a newline joins the next line into the same InputLine, keeping both
// characters. InputLineLen is 7 for "first\\\n" plus 7 for "second\n", giving 14. A last line
// without a newline comes back as it is. InputFileStatus stays 0 until a read finds the end, then
// becomes 1. Every later call keeps returning 0.
TEST(GetFileLine, JoinsContinuedLines) {
  TempDir Dir;
  ASSERT_TRUE(WriteFile(Dir / "in", "first\\\nsecond\nthird\nlast"));
  ASSERT_EQ(1, OpenInputFile((Dir / "in").c_str(), 1));
  ASSERT_EQ(1, GetFileLine());
  EXPECT_STREQ("first\\\nsecond\n", InputLine);
  EXPECT_EQ(14, InputLineLen);
  ASSERT_EQ(1, GetFileLine());
  EXPECT_STREQ("third\n", InputLine);
  ASSERT_EQ(1, GetFileLine());
  EXPECT_STREQ("last", InputLine);
  EXPECT_EQ(0, InputFileStatus);
  EXPECT_EQ(0, GetFileLine());
  EXPECT_EQ(1, InputFileStatus);
  EXPECT_EQ(0, GetFileLine());
}

// A line longer than a piece comes back in parts: 510 characters first, then the rest. A line of
// exactly 510 characters plus its newline still comes whole. A chain of continued lines longer
// than InputLineSize is cut so that it fits with its NUL, and InputLineLen still matches strlen.
TEST(GetFileLine, LongLinesComeInPartsAndJoinsStopAtTheBuffer) {
  TempDir Dir;
  std::string Long(600, 'L');
  std::string Exact(510, 'E');
  // A chain of continued lines longer than the 4096-byte buffer.
  std::string Chain;
  // Each piece is 400 'c', a backslash and a newline, 402 bytes in all, so twenty pieces make 8040
  // bytes.
  for (int i = 0; i < 20; i++) Chain += std::string(400, 'c') + "\\\n";
  Chain += "end\n";
  ASSERT_TRUE(WriteFile(Dir / "in", Exact + "\n" + Long + "\n" + Chain));
  ASSERT_EQ(1, OpenInputFile((Dir / "in").c_str(), 0));
  ASSERT_EQ(1, GetFileLine());
  EXPECT_EQ(Exact + "\n", InputLine);
  ASSERT_EQ(1, GetFileLine());
  EXPECT_EQ(510, InputLineLen);
  ASSERT_EQ(1, GetFileLine());
  // The 600-character line leaves 600 − 510 = 90 characters for its second part.
  EXPECT_EQ(std::string(90, 'L') + "\n", InputLine);
  ASSERT_EQ(1, GetFileLine());
  EXPECT_LE(InputLineLen, InputLineSize - 1);
  EXPECT_EQ(size_t(InputLineLen), strlen(InputLine));
  CloseInputFile();
  EXPECT_EQ(1, InputFileStatus);
}

// Report level 1 prints a WARNING, returns 0, sets InputFileStatus to 2 and leaves InputLine
// empty, so GetFileLine returns 0. Level 2 prints an ERROR and ends the process with exit code 0.
TEST(OpenInputFile, MissingFileReportsAndFails) {
  TempDir Dir;
  std::string Missing = Dir / "missing";
  CaptureStderr Err;
  EXPECT_EQ(0, OpenInputFile(Missing.c_str(), 1));
  EXPECT_EQ("WARNING: can't open file, " + Missing + "\n", Err.Text());
  EXPECT_EQ(2, InputFileStatus);
  EXPECT_STREQ("", InputLine);
  EXPECT_EQ(0, GetFileLine());
  EXPECT_EXIT(OpenInputFile(Missing.c_str(), 2), testing::ExitedWithCode(0), "^ERROR: can't open file, ");
}

// Report level 0 is silent and level 1 prints an ERROR line; only one line is expected for the two
// calls. Level 2 ends the process with exit code 1. A stream passed as the first argument is
// closed before the new file is opened.
TEST(OpenFile, ReportsAsAsked) {
  TempDir Dir;
  std::string Missing = Dir / "no/such";
  {
    CaptureStderr Err;
    EXPECT_EQ(nullptr, OpenFile(nullptr, Missing.c_str(), "r", 0));
    EXPECT_EQ(nullptr, OpenFile(nullptr, Missing.c_str(), "r", 1));
    EXPECT_EQ("ERROR: can't open file, " + Missing + "\n", Err.Text());
  }
  EXPECT_EXIT(OpenFile(nullptr, Missing.c_str(), "r", 2), testing::ExitedWithCode(1),
              "can't open file, .*no/such");
  FILE* f = OpenFile(nullptr, (Dir / "new").c_str(), "w", 1);
  ASSERT_NE(nullptr, f);
  f = OpenFile(f, (Dir / "new").c_str(), "r", 1);  // closes the first stream
  ASSERT_NE(nullptr, f);
  fclose(f);
}

// FindFile matches whole directory entry names exactly. A name with a slash is joined to the
// directory and split again. With a null directory the name is a whole path, and with an empty
// name the directory argument itself is split into directory and entry.
TEST(FindFile, ExactEntryNames) {
  TempDir Dir;
  ASSERT_TRUE(WriteFile(Dir / "Report.txt", ""));
  ASSERT_TRUE(WriteFile(Dir / "two words", ""));
  ASSERT_EQ(0, mkdir((Dir / "sub").c_str(), 0755));
  ASSERT_TRUE(WriteFile(Dir / "sub/inner", ""));
  const struct {
    const char* DirArg;  // "@" stands for the temporary directory
    std::string Name;
    int Want;
  } Cases[] = {
      {"@", "Report.txt", 1}, {"@", "report.txt", 0},  // case-sensitive
      {"@", "Report", 0},                              // whole names only
      {"@", "two words", 1},                           // a blank in the name
      {"@", "sub/inner", 1},                           // joined and split again
      {"@", "sub/other", 0},  {nullptr, Dir / "Report.txt", 1}, {nullptr, Dir / "nothing", 0},
  };
  for (const auto& c : Cases) {
    // "@" is replaced here because the temporary directory exists only at run time and cannot
    // appear in the literal table.
    const char* pDir = c.DirArg ? Dir.Path.c_str() : nullptr;
    EXPECT_EQ(c.Want, FindFile(pDir, c.Name.c_str())) << c.Name;
  }
  EXPECT_EQ(1, FindFile((Dir / "Report.txt").c_str(), ""));  // empty name: split the directory
  EXPECT_EQ(0, FindFile((Dir / "none").c_str(), ""));
}

// The list starts and ends with a blank, so FindToken matches whole names: "a.ppd" and ".." are
// found, but "a" is not. The caller frees the list with PutMem. A missing directory gives null.
TEST(GetDirFileList, BlankSeparatedForFindToken) {
  TempDir Dir;
  ASSERT_TRUE(WriteFile(Dir / "a.ppd", ""));
  char* pList = GetDirFileList(Dir.Path.c_str());
  ASSERT_NE(nullptr, pList);
  EXPECT_EQ(' ', pList[0]);
  EXPECT_EQ(' ', pList[strlen(pList) - 1]);
  EXPECT_NE(0, FindToken("a.ppd", pList));
  EXPECT_NE(0, FindToken("..", pList));
  EXPECT_EQ(0, FindToken("a", pList));
  PutMem(pList);
  EXPECT_EQ(nullptr, GetDirFileList((Dir / "none").c_str()));
}

// The first matching line wins, so "beta" returns "beta=2" and not "beta=3". A null key returns
// the first line. No match and a missing file both give null.
TEST(FileSearch, FirstMatchingLine) {
  TempDir Dir;
  ASSERT_TRUE(WriteFile(Dir / "cfg", "alpha=1\nbeta=2\nbeta=3\n"));
  std::string Path = Dir / "cfg";
  EXPECT_STREQ("beta=2\n", FileSearch(Path.c_str(), "beta", 0));
  EXPECT_STREQ("alpha=1\n", FileSearch(Path.c_str(), nullptr, 0));
  EXPECT_EQ(nullptr, FileSearch(Path.c_str(), "gamma", 0));
  EXPECT_EQ(nullptr, FileSearch((Dir / "none").c_str(), "beta", 0));
}

// The file is named either by directory and name, or by a whole path with a null name. The content
// is returned in memory the caller frees with PutMem, and its length is stored in SavedFileSize.
// An empty file gives null, just as a missing one does.
TEST(GetSavedFileContent, WholeFileOrNull) {
  TempDir Dir;
  std::string Big(10000, 'b');
  ASSERT_TRUE(WriteFile(Dir / "big", Big));
  ASSERT_TRUE(WriteFile(Dir / "empty", ""));
  char* p = GetSavedFileContent(Dir.Path.c_str(), "big");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(Big, p);
  EXPECT_EQ(10000, SavedFileSize);
  PutMem(p);
  p = GetSavedFileContent((Dir / "big").c_str(), nullptr);
  ASSERT_NE(nullptr, p);
  PutMem(p);
  EXPECT_EQ(nullptr, GetSavedFileContent(Dir.Path.c_str(), "empty"));
  EXPECT_EQ(nullptr, GetSavedFileContent(Dir.Path.c_str(), "missing"));
}

// A FIFO or a device planted where a settings or data file belongs is
// refused at once with a warning; reading it would block for ever or never
// end. The alarm turns a hang into a failure.
TEST(OpenRegularFile, FifoAndDeviceRefusedWithoutBlocking) {
  TempDir Dir;
  ASSERT_EQ(0, mkfifo((Dir / "fifo").c_str(), 0600));
  const std::string Paths[] = {Dir / "fifo", "/dev/zero", Dir.Path};
  // Each path runs in a child process. The child exits 0 only if all three readers refuse it; any
  // reader that opens the path adds 1 and makes the exit code 3. Stderr must begin with the
  // warning for that path.
  for (const auto& Path : Paths) {
    EXPECT_EXIT(
        {
          alarm(5);
          int n = GetSavedFileContent(Path.c_str(), nullptr) != nullptr;
          n += GetFileContent(Path.c_str(), nullptr);
          n += OpenInputFile(Path.c_str(), 0);
          exit(n == 0 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "^WARNING: " + Path + " is not a regular file; it is not read\n")
        << Path;
  }
  // A regular file is still opened and reads from its first byte; UniqueFile closes it when the
  // test ends.
  ASSERT_TRUE(WriteFile(Dir / "plain", "x\n"));
  UniqueFile f(OpenRegularFile((Dir / "plain").c_str()));
  ASSERT_NE(nullptr, f.get());
  EXPECT_EQ('x', fgetc(f.get()));
}

// At most 4095 bytes are read, one less than the 4096-byte buffer, leaving room for the NUL. A
// missing file returns 0.
TEST(GetFileContent, AtMost4095Bytes) {
  TempDir Dir;
  ASSERT_TRUE(WriteFile(Dir / "big", std::string(5000, 'x')));
  ASSERT_EQ(1, GetFileContent(Dir.Path.c_str(), "big"));
  EXPECT_EQ(4095, InputLineLen);
  EXPECT_EQ(size_t(4095), strlen(InputLine));
  EXPECT_EQ(0, GetFileContent(Dir.Path.c_str(), "none"));
}

// The text is produced from a printf-style format and arguments. The permissions are checked under
// the 07777 mask, so the file type bits are ignored. A file that cannot be opened prints "ERROR:
// couldn't open" with the path and returns 0.
TEST(CreateTextFile, WritesAndSetsPermissions) {
  TempDir Dir;
  std::string Path = Dir / "t.settings";
  ASSERT_EQ(1, CreateTextFile(Path.c_str(), "wt", 0640, "%s=%d\n", "Copies", 2));
  EXPECT_EQ("Copies=2\n", ReadFile(Path));
  struct stat St;
  ASSERT_EQ(0, stat(Path.c_str(), &St));
  EXPECT_EQ(0640u, St.st_mode & 07777);
  CaptureStderr Err;
  EXPECT_EQ(0, CreateTextFile((Dir / "no/dir").c_str(), "wt", 0, "x"));
  EXPECT_EQ("ERROR: couldn't open " + (Dir / "no/dir") + "\n", Err.Text());
}

// Missing parent directories are made, and the mode is given as an octal string. A file named x in
// neither the test directory nor the working directory shows the name was never run as a shell
// command. A mode that is not octal ("9z") or an unknown user makes the call return 0.
TEST(CreateFile, MakesParentsTouchesAndChmods) {
  TempDir Dir;
  std::string Deep = Dir / "p/q/r";
  ASSERT_EQ(1, CreateFile(Deep.c_str(), HostileName, "640", nullptr, nullptr));
  std::string Made = Deep + "/" + HostileName;
  struct stat St;
  ASSERT_EQ(0, stat(Made.c_str(), &St));
  EXPECT_TRUE(S_ISREG(St.st_mode));
  EXPECT_EQ(0640u, St.st_mode & 07777);
  EXPECT_FALSE(FileExists(Dir / "x"));
  EXPECT_FALSE(FileExists("x"));
  // An existing file keeps its content.
  ASSERT_TRUE(WriteFile(Made, "kept"));
  ASSERT_EQ(1, CreateFile(Deep.c_str(), HostileName, nullptr, nullptr, nullptr));
  EXPECT_EQ("kept", ReadFile(Made));
  // Owner and group by name or number: the current ones always work.
  std::string Uid = std::to_string(getuid()), Gid = std::to_string(getgid());
  EXPECT_EQ(1, CreateFile(Deep.c_str(), "owned", "600", Uid.c_str(), Gid.c_str()));
  EXPECT_EQ(0, CreateFile(Deep.c_str(), "badmode", "9z", nullptr, nullptr));
  EXPECT_EQ(0, CreateFile(Deep.c_str(), "nouser", nullptr, "no-such-user-kv", nullptr));
}

// The tree is removed recursively. The symbolic link inside it is removed as a link, so the
// directory it points to keeps its file. A name that does not exist still counts as success. With
// a null name the first argument is the whole path.
TEST(DeleteFile, RemovesTreesWithoutFollowingLinks) {
  TempDir Dir, Outside;
  ASSERT_TRUE(WriteFile(Outside / "keep", "safe"));
  std::string Tree = Dir / HostileName;
  ASSERT_EQ(0, mkdir(Tree.c_str(), 0755));
  ASSERT_EQ(0, mkdir((Tree + "/sub").c_str(), 0755));
  ASSERT_TRUE(WriteFile(Tree + "/sub/f", "x"));
  ASSERT_EQ(0, symlink(Outside.Path.c_str(), (Tree + "/link").c_str()));
  EXPECT_EQ(1, DeleteFile(Dir.Path.c_str(), HostileName));
  EXPECT_FALSE(FileExists(Tree));
  EXPECT_EQ("safe", ReadFile(Outside / "keep"));
  EXPECT_EQ(1, DeleteFile(Dir.Path.c_str(), "absent"));
  ASSERT_TRUE(WriteFile(Dir / "single", ""));
  EXPECT_EQ(1, DeleteFile((Dir / "single").c_str(), nullptr));
  EXPECT_FALSE(FileExists(Dir / "single"));
}

// An existing target is replaced by the moved file. A missing source returns 0 and creates nothing
// under the new name.
TEST(RenameFile, MovesAnyNameIntact) {
  TempDir Dir;
  ASSERT_TRUE(WriteFile(Dir / HostileName, "payload"));
  ASSERT_TRUE(WriteFile(Dir / "target", "old"));
  EXPECT_EQ(1, RenameFile(Dir.Path.c_str(), HostileName, "target"));
  EXPECT_EQ("payload", ReadFile(Dir / "target"));
  EXPECT_FALSE(FileExists(Dir / HostileName));
  EXPECT_FALSE(FileExists(Dir / "x"));
  // Without a directory the names are whole paths.
  EXPECT_EQ(1, RenameFile(nullptr, (Dir / "target").c_str(), (Dir / "b c").c_str()));
  EXPECT_EQ("payload", ReadFile(Dir / "b c"));
  EXPECT_EQ(0, RenameFile(Dir.Path.c_str(), "missing", "other"));
  EXPECT_FALSE(FileExists(Dir / "other"));
}

// The result is the longest leading part of the path that exists, in memory freed with PutMem.
// Same is set to 1 when the whole path exists and to 0 otherwise; starting it at -1 shows that the
// call wrote it.
TEST(FindExistingPath, LongestExistingPrefix) {
  TempDir Dir;
  ASSERT_EQ(0, mkdir((Dir / "a").c_str(), 0755));
  int Same = -1;
  char* p = FindExistingPath((Dir / "a/b/c").c_str(), &Same);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(Dir / "a", p);
  EXPECT_EQ(0, Same);
  PutMem(p);
  p = FindExistingPath((Dir / "a").c_str(), &Same);
  EXPECT_EQ(Dir / "a", p);
  EXPECT_EQ(1, Same);
  PutMem(p);
}

// A missing file gives 0, the same as an empty one.
TEST(GetFileSize, SizeOrZero) {
  TempDir Dir;
  ASSERT_TRUE(WriteFile(Dir / "f", "12345"));
  EXPECT_EQ(5, GetFileSize((Dir / "f").c_str()));
  EXPECT_EQ(0, GetFileSize((Dir / "none").c_str()));
}

}  // namespace

// A marked job file is no dead job's: the cleaner leaves it until the mark
// ends; the mark's descriptor goes with it (a removed file's space is
// freed, a long fax run keeps no descriptors).
TEST(MarkJobFile, HeldUntilUnmarked) {
  TempDir Dir;
  std::string Path = Dir / "d1.a";
  // Only names starting with 'd' count as job files for RemoveStaleJobFiles.
  auto IsJob = [](const char* pName) -> int { return pName[0] == 'd'; };
  // The count includes ".", ".." and the descriptor opendir itself holds. The offset is the same
  // on every call, so only the comparison of two counts matters.
  auto OpenFds = [] {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
      while (readdir(d)) n++;
      closedir(d);
    }
    return n;
  };
  int Before = OpenFds();
  // Three rounds show that marking and unmarking leave no descriptors behind. O_EXCL makes each
  // round fail if the previous round did not remove the file.
  for (int Round = 0; Round < 3; Round++) {
    UniqueFd Fd(open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    ASSERT_EQ(1, MarkJobFile(Fd.Get(), Path.c_str()));
    // The test's own descriptor is closed before the cleaner runs, so the file stays only because
    // of the mark.
    close(Fd.Release());
    EXPECT_EQ(0, RemoveStaleJobFiles(Dir.Path.c_str(), IsJob));
    EXPECT_TRUE(FileExists(Path));
    UnmarkJobFile(Path.c_str());
    EXPECT_EQ(1, RemoveStaleJobFiles(Dir.Path.c_str(), IsJob));
    EXPECT_FALSE(FileExists(Path));
  }
  EXPECT_EQ(Before, OpenFds());
  // A file a cleaner removed before it was marked is not marked.
  UniqueFd Fd(open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
  unlink(Path.c_str());
  // The descriptor is still open, but the path no longer names its file, so the mark is refused.
  EXPECT_EQ(0, MarkJobFile(Fd.Get(), Path.c_str()));
}
