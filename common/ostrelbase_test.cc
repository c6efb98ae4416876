// Tests of the printer configuration, document paths and mapped files, each
// in a temporary tool tree: <tmp>/tool holds db/que.xdb and ppd/, the
// printers file lies in <tmp>.
#include "common/ostrelbase.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Dbm.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "tests/TestUtil.h"

namespace {

// Clears what the configuration fills, so table cases start alike.
void ResetJobVars() {
  // Every job global that the configuration code fills is cleared, so each table case starts from
  // the same state. flFeatures starts at 1 and flToolCfg at ToolCfgV5, not zero;
  // FillsJobVariables, for one, checks that a record turns flFeatures to 0.
  pPrinterQueue = pDefaultPrinterQueue = pPrinterName = pPSName = nullptr;
  pPPDFile = pPpdToolPath = pConnType = pPrinterPath = pLprQueName = nullptr;
  pSettings = pPerson = pHostName = pJobName = pJobTitle = pControlFile = nullptr;
  pReqId = pInterface = pOptions = nullptr;
  pFiles = nullptr;
  FilesCnt = CopyCnt = 0;
  flLpdCopyCnt = flUseLpd = flTray2 = flDefaultPrinter = 0;
  flUserInterface = flBannerPage = flBegBannerPage = flEndBannerPage = 0;
  flFeatures = 1;
  flToolCfg = ToolCfgV5;
}

// A null pointer becomes "(null)", so results can be compared as std::string, and table cases can
// write "(null)" for a pointer the code left unset.
std::string Str(const char* p) { return p ? p : "(null)"; }

// A tool tree: Root/tool/{db,ppd}, pToolPath pointing at Root/tool.
struct ToolTree {
  // Root is the temporary directory; Tool is Root/tool and holds db and ppd.
  TempDir Root;
  std::string Tool;
  ToolTree() {
    Tool = Root / "tool";
    mkdir(Tool.c_str(), 0755);
    mkdir((Tool + "/db").c_str(), 0755);
    mkdir((Tool + "/ppd").c_str(), 0755);
    // pToolPath is set here and is not among what ResetJobVars clears, so it keeps pointing at
    // Tool for the whole test.
    pToolPath = SaveStr("%s", Tool.c_str());
    ResetJobVars();
  }
  void Put(const std::string& Key, const std::string& Data) {
    // The stored length is Data.size() + 1, so the terminating NUL goes into the record too. A
    // later Put with the same key replaces the record, which the table tests rely on.
    ASSERT_EQ(1, DbmPutRecord(QueDbName, Key.c_str(), Data.c_str(), static_cast<int>(Data.size()) + 1))
        << Key;
  }
  // The printers file is written in Root, not under Tool.
  void Printers(const std::string& Text) { ASSERT_TRUE(WriteFile(Root / "73xrirovuers", Text)); }
};

// Runs the test body in another directory and comes back.
struct ChangeDir {
  std::string Old;
  explicit ChangeDir(const std::string& Dir) {
    char b[4096];
    // When getcwd fails, "/" is used, so the destructor always has a directory to return to.
    Old = getcwd(b, sizeof b) ? b : "/";
    EXPECT_EQ(0, chdir(Dir.c_str()));
  }
  ~ChangeDir() {
    if (chdir(Old.c_str()) != 0) {
    }
  }
};

}  // namespace

TEST(GenDirName, SlashesBecomeUnderscores) {
  // Each slash becomes an underscore; a name without slashes comes back unchanged, and null gives
  // an empty string, not null.
  EXPECT_STREQ("_dev_x", GenDirName("/dev/x"));
  EXPECT_STREQ("host", GenDirName("host"));
  EXPECT_STREQ("", GenDirName(nullptr));
}

TEST(ParseQueDescription, FieldsAreCutToTheirLimits) {
  QueDbEntry e;
  memset(&e, 0, sizeof e);
  std::string Long(300, 'p');
  // Ten words: the queue, a 300-character printer, the LPR queue, a 54-character PPD name, then 2
  // 1 0 1 x 7.
  std::string Text =
      "queue_name_longer " + Long + " lprqueue_too_long " + std::string(50, 'd') + ".ppd 2 1 0 1 x 7";
  // The return value is the word count. The queue and LPR queue names are cut to 14 characters,
  // the printer name to 255 and the PPD name to 41 of its 54. The ninth word, x, lands in no field
  // checked here; the tenth, 7, lands in Tenth.
  EXPECT_EQ(10, ParseQueDescription(&e, Text.c_str()));
  EXPECT_STREQ("queue_name_lon", e.QueName);
  EXPECT_EQ(std::string(255, 'p'), e.PrinterName);
  EXPECT_STREQ("lprqueue_too_l", e.LprQueName);
  EXPECT_EQ(41u, strlen(e.PPDFile));
  EXPECT_EQ(2, e.ConnType);
  EXPECT_EQ(1, e.Banner);
  EXPECT_EQ(0, e.Lpd);
  EXPECT_EQ(1, e.Features);
  EXPECT_EQ(7, e.Tenth);
}

TEST(GetQueDbEntry, ReadsSettingsPostScriptNameAndDefault) {
  ToolTree t;
  // The queue name is the key of the queue's description and "<queue> **" the key of its settings.
  // " default", with a leading space, names the default queue. "<printer> count" holds the
  // PostScript name after four leading bytes.
  t.Put("q1", "q1 prn1 lp a.ppd 0 1 1 1 0 0");
  t.Put("q1 **", "C CPU 0\n");
  t.Put(" default", "q1");
  std::string Count = std::string("\x01\x02\x03\x04", 4) + "PS_Name rest";
  ASSERT_EQ(1, DbmPutRecord(QueDbName, "prn1 count", Count.c_str(), static_cast<int>(Count.size()) + 1));

  QueDbEntry e;
  ASSERT_EQ(1, GetQueDbEntry(&e, "q1"));
  EXPECT_STREQ("prn1", e.PrinterName);
  // The PostScript name ends at the first space, so "PS_Name rest" gives "PS_Name".
  EXPECT_STREQ("PS_Name", e.PSName);
  EXPECT_STREQ("C CPU 0\n", e.pSettings);
  // IsDefault is set because the " default" record names q1.
  EXPECT_EQ(1, e.IsDefault);
  EXPECT_EQ(0, GetQueDbEntry(&e, "q"));  // a prefix of a key is no key
  EXPECT_EQ(0, GetQueDbEntry(&e, nullptr));
}

TEST(ProcessDbmQue, ConnectionTypes) {
  const struct {
    const char* Record;
    const char* ConnType;
    const char* PrinterPath;
    int UseLpd;
  } Cases[] = {
      {"q prn lp a.ppd 0 0 0 1", "NIS", "prn", 0},
      {"q prn lp a.ppd 3 0 0 1", "NIS", "prn", 0},
      {"q prn lp a.ppd 1 0 0 1", "SERVER", "prn", 1},
      {"q /dev/x lp a.ppd 2 0 0 1", "DIRECT", "_dev_x", 0},
      {"q /dev/x lp a.ppd 4 0 0 1", "DIRECT", "_dev_x", 0},
      {"q prn lp a.ppd 2 0 1 1", "DIRECT", "prn", 1},
      {"q prn lp a.ppd 0 0 1 1", "NIS", "prn", 1},
  };
  ToolTree t;
  // Each case overwrites record "q" and clears the job globals, so nothing carries over between
  // cases.
  for (const auto& c : Cases) {
    t.Put("q", c.Record);
    ResetJobVars();
    pPrinterQueue = SaveStr("q");
    ASSERT_EQ(1, ProcessDbmQue()) << c.Record;
    // Types 0 and 3 give NIS, 1 gives SERVER and turns on flUseLpd, and 2 and 4 give DIRECT. A
    // device printer's path goes through GenDirName, so /dev/x becomes _dev_x. As the last two
    // cases show, a 1 in the seventh word turns flUseLpd on whatever the type.
    EXPECT_EQ(c.ConnType, Str(pConnType)) << c.Record;
    EXPECT_EQ(c.PrinterPath, Str(pPrinterPath)) << c.Record;
    EXPECT_EQ(c.UseLpd, flUseLpd) << c.Record;
  }
}

// A record that would number its jobs in the spool root itself (too few
// words, a connection type outside 0..4, no usable printer) is refused with
// a message naming the queue; the job ends as a set-up failure.
TEST(ProcessDbmQue, DamagedRecordRefused) {
  const struct {
    const char* Record;
    const char* Why;
  } Cases[] = {
      {"q", "it needs at least the queue, printer, LPR queue, PPD file and connection type"},
      {"q prn lp a.ppd", "it needs at least the queue, printer, LPR queue, PPD file and connection type"},
      {"q prn lp a.ppd 7 0 0 1", "the connection type must be a number from 0 to 4"},
      {"q prn lp a.ppd -1 0 0 1", "the connection type must be a number from 0 to 4"},
      {"q prn lp a.ppd x 0 0 1", "the connection type must be a number from 0 to 4"},
      {"q ../.. lp a.ppd 0 0 0 1", "the printer name is not a host name, an address or a device path"},
  };
  ToolTree t;
  for (const auto& c : Cases) {
    t.Put("q", c.Record);
    ResetJobVars();
    pPrinterQueue = SaveStr("q");
    // The child must exit with code 2 and print exactly one line, anchored at both ends, that
    // names queue q and the reason.
    EXPECT_EXIT(ProcessDbmQue(), testing::ExitedWithCode(2),
                std::string("^ERROR: the queue database's entry for queue q is refused: ") + c.Why + "\n$")
        << c.Record;
  }
  t.Put("q", "q prn lp a.ppd 4 0 0 1");
  // QueEntryFault returns null both for a valid record and for a queue with no record, so a null
  // result alone does not show the queue exists.
  EXPECT_EQ(nullptr, QueEntryFault("q"));
  EXPECT_EQ(nullptr, QueEntryFault("none"));
}

TEST(ProcessDbmQue, FillsJobVariables) {
  ToolTree t;
  t.Put("q5", "q5 prn5 rq b.ppd 0 1 1 0");
  t.Put(" default", "q5");
  t.Put("q5 **", "settings");
  // With no queue set, ProcessDbmQue takes the queue named by " default" and stores it as both the
  // job's queue and the default queue.
  ASSERT_EQ(1, ProcessDbmQue());  // no queue asked: the default one
  EXPECT_EQ("q5", Str(pPrinterQueue));
  EXPECT_EQ("q5", Str(pDefaultPrinterQueue));
  // The PPD word is a bare name joined to Tool/ppd, and the PPD tool path is Tool itself.
  EXPECT_EQ(t.Tool + "/ppd/b.ppd", Str(pPPDFile));
  EXPECT_EQ(t.Tool, Str(pPpdToolPath));
  EXPECT_EQ("rq", Str(pLprQueName));
  EXPECT_EQ("settings", Str(pSettings));
  EXPECT_EQ(1, flUserInterface);
  EXPECT_EQ(0, flFeatures);
  // The record's 1 in the banner field turns on both flBannerPage and flBegBannerPage. Its final 0
  // clears flFeatures, which ResetJobVars had set to 1.
  EXPECT_EQ(1, flBannerPage);
  EXPECT_EQ(1, flBegBannerPage);

  // Settings already in force are kept.
  ResetJobVars();
  // A pSettings already in force is not replaced by the "q5 **" record.
  pSettings = SaveStr("mine");
  pPrinterQueue = SaveStr("q5");
  ASSERT_EQ(1, ProcessDbmQue());
  EXPECT_EQ("mine", Str(pSettings));
}

TEST(ProcessConfigEntry, SplitsPrinterAndFindsPpdToolPath) {
  const struct {
    const char* Line;
    const char* PrinterName;
    const char* PrinterPath;
    const char* PpdToolPath;
  } Cases[] = {
      {"q1 host,spool/dir /opt/k/ppd/a.ppd NIS", "host", "spool/dir", "/opt/k"},
      {"q1 host /opt/k/other/a.ppd SERVER", "host", "host", "/opt/k/other"},
      {"q1\thost,p\t/ppd/a.ppd\tDIRECT\r", "host", "p", "/"},
      {"q1 host a.ppd NIS", "host", "host", "."},
  };
  // The printer field splits at the comma into name and path; without a comma, the path is the
  // name. The PPD tool path is the PPD file's directory with a last component named ppd dropped:
  // /opt/k/ppd/a.ppd gives /opt/k, /opt/k/other/a.ppd keeps /opt/k/other, /ppd/a.ppd gives /, and
  // a bare a.ppd gives ".". Tabs also separate words, and a trailing carriage return is dropped.
  for (const auto& c : Cases) {
    ResetJobVars();
    ProcessConfigEntry(c.Line);
    EXPECT_EQ("q1", Str(pPrinterQueue)) << c.Line;
    EXPECT_EQ(c.PrinterName, Str(pPrinterName)) << c.Line;
    EXPECT_EQ(c.PrinterPath, Str(pPrinterPath)) << c.Line;
    EXPECT_EQ(c.PpdToolPath, Str(pPpdToolPath)) << c.Line;
    // None of these printers-file lines sets an LPR queue name.
    EXPECT_EQ(nullptr, pLprQueName);
  }
}

TEST(ProcessConfigEntry, OptionWords) {
  ResetJobVars();
  // flUserInterface is set first so that NoGui clearing it can be seen.
  flUserInterface = 1;
  // BannerPageAtEnd turns on flBannerPage and flEndBannerPage only. Tty and the unknown word Bogus
  // leave every checked flag unchanged and do not end the program.
  ProcessConfigEntry("q host a.ppd NIS Tray2 NoGui BannerPageAtEnd Tty Bogus");
  EXPECT_EQ("NIS", Str(pConnType));
  EXPECT_EQ(1, flTray2);
  EXPECT_EQ(0, flUserInterface);
  EXPECT_EQ(1, flBannerPage);
  EXPECT_EQ(1, flEndBannerPage);
  EXPECT_EQ(0, flBegBannerPage);
  EXPECT_EQ(0, flDefaultPrinter);

  ResetJobVars();
  // BannerPageAtBeginning sets flBegBannerPage, and the separate word Default marks the default
  // printer.
  ProcessConfigEntry("q host a.ppd NIS BannerPageAtBeginning Default");
  EXPECT_EQ(1, flBegBannerPage);
  EXPECT_EQ(1, flDefaultPrinter);
}

TEST(ProcessConfigEntry, MissingFieldsEndTheProgram) {
  // A line needs the queue, the printer, the PPD file and the connection type. An empty printer
  // name before the comma counts as missing. Each case ends the program with code 2.
  for (const char* Line : {"q host a.ppd", "q host", "q ,path a.ppd NIS"}) {
    ResetJobVars();
    EXPECT_EXIT(ProcessConfigEntry(Line), testing::ExitedWithCode(2), "^ERROR: the entry for queue q in ")
        << Line;
  }
}

TEST(FindPrinter, DatabaseWinsOverPrintersFile) {
  ToolTree t;
  // q1 is both in the database and in the printers file. The database record is used, and its type
  // 0 gives NIS rather than the file's SERVER.
  t.Put("q1", "q1 dbhost lp a.ppd 0 0 0 1");
  t.Printers("q1 filehost /x/ppd/b.ppd SERVER\nq2 other /x/ppd/c.ppd NIS\n");
  ASSERT_EQ(1, FindPrinter("q1"));
  EXPECT_EQ("dbhost", Str(pPrinterName));
  EXPECT_EQ("NIS", Str(pConnType));

  ResetJobVars();
  // q2 is only in the printers file, so its line supplies the printer and the PPD path exactly as
  // written.
  ASSERT_EQ(1, FindPrinter("q2"));
  EXPECT_EQ("other", Str(pPrinterName));
  EXPECT_EQ("/x/ppd/c.ppd", Str(pPPDFile));

  ResetJobVars();
  // A queue found in neither place gives 0.
  EXPECT_EQ(0, FindPrinter("q3"));
}

TEST(FindPrinter, DefaultOnlyAsWholeWord) {
  ToolTree t;
  // Only a separate word Default marks a line; DefaultTray and ",Default" inside the printer field
  // do not. The first marked line picks queue qb, and its printer then comes from the later qb
  // line.
  t.Printers(
      "qa hosta a.ppd NIS DefaultTray\n"
      "qb hostb b.ppd NIS Default\n"
      "qc hostc,Default c.ppd NIS\n"
      "qb hostb2 b.ppd NIS Default\n");
  ASSERT_EQ(1, FindPrinter(nullptr));
  EXPECT_EQ("qb", Str(pPrinterQueue));
  EXPECT_EQ("qb", Str(pDefaultPrinterQueue));
  EXPECT_EQ("hostb2", Str(pPrinterName));  // the later line wins
  EXPECT_EQ(1, flDefaultPrinter);
}

// The default is one queue: the database's record wins over a printers-file
// line marked Default, and among such lines the first; FindDefaultQueue
// says which and where from, as a job without a queue would use it.
TEST(FindPrinter, OneDefaultQueue) {
  ToolTree t;
  t.Printers("qa hosta a.ppd NIS Default\nqb hostb b.ppd NIS Default\n");
  char* pQueue = nullptr;
  // With no database default, the first Default line of the printers file wins, and
  // FindDefaultQueue also loads that queue into the job globals.
  EXPECT_EQ(DefaultFromPrintersFile, FindDefaultQueue(&pQueue));
  EXPECT_EQ("qa", Str(pQueue));
  EXPECT_EQ("qa", Str(pPrinterQueue));
  EXPECT_EQ("hosta", Str(pPrinterName));

  t.Put("q1", "q1 dbhost lp a.ppd 0 0 0 1");
  t.Put(" default", "q1");
  ResetJobVars();
  ASSERT_EQ(1, FindPrinter(nullptr));
  EXPECT_EQ("q1", Str(pDefaultPrinterQueue));
  ResetJobVars();
  // GetConfig returns 0 on success; with no queue given, it settles on the database default q1.
  ASSERT_EQ(0, GetConfig(CfgNoExit));
  EXPECT_EQ("q1", Str(pPrinterQueue));
  EXPECT_EQ("q1", Str(pDefaultPrinterQueue));
  EXPECT_EQ(DefaultFromDb, FindDefaultQueue(&pQueue));
  EXPECT_EQ("q1", Str(pQueue));

  // A database default that names a printers-file queue: that queue.
  t.Put(" default", "qb");
  EXPECT_EQ(DefaultFromDb, FindDefaultQueue(&pQueue));
  EXPECT_EQ("qb", Str(pQueue));
  EXPECT_EQ("hostb", Str(pPrinterName));

  // With no marked line and no " default" record there is no default, and pQueue comes back null.
  t.Printers("qa hosta a.ppd NIS\n");
  ASSERT_EQ(1, DbmDeleteRecord(QueDbName, " default"));
  EXPECT_EQ(DefaultNone, FindDefaultQueue(&pQueue));
  EXPECT_EQ(nullptr, pQueue);
}

TEST(FindPrinter, NoPrintersFile) {
  ToolTree t;
  // The lookup fails without a printers file, yet pPrinterQueue already holds the name that was
  // asked for.
  EXPECT_EQ(0, FindPrinter("q"));
  EXPECT_EQ("q", Str(pPrinterQueue));
}

TEST(FindPrinter, UnreadablePrintersFileEndsTheProgram) {
  ToolTree t;
  t.Printers("q host a.ppd NIS\n");
  // The file gets mode 0 and Root gets 0755, so only reading the file itself fails.
  chmod((t.Root / "73xrirovuers").c_str(), 0);
  chmod(t.Root.Path.c_str(), 0755);  // so the user reaches the file
  // Root reads any file: the child gives up root first, as a user would run.
  auto AsUser = [] {
    // When running as root, the child drops to uid and gid 65534. If that fails it leaves with
    // code 9, so the expected code 2 cannot be met by chance.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(9);
    FindPrinter("q");
  };
  // The message gives the bare file name, not its full path.
  EXPECT_EXIT(AsUser(), testing::ExitedWithCode(2),
              "^Error: couldn't open printer config file 73xrirovuers\n");
}

TEST(GetConfig, QueueNotFound) {
  ToolTree t;
  // Without CfgNoExit, a missing queue ends the program with code 2. With it, GetConfig prints the
  // error and returns 1.
  EXPECT_EXIT(GetConfig(0), testing::ExitedWithCode(2), "No printer queue was given");
  {
    CaptureStderr Err;
    EXPECT_EQ(1, GetConfig(CfgNoExit));
    EXPECT_EQ("ERROR: No printer queue was given and no default queue is set.\n", Err.Text());
  }
  pPrinterQueue = SaveStr("nosuch");
  CaptureStderr Err;
  EXPECT_EQ(1, GetConfig(CfgNoExit));
  // A queue known to neither the database nor the printers file gets its own message, with the
  // name quoted.
  EXPECT_EQ("ERROR: The printer queue \"nosuch\" is not configured.\n", Err.Text());
}

TEST(GetConfig, MessagesComeFromTheCatalogue) {
  ToolTree t;
  std::string Cat = t.Root / "CoreString.xdb";
  // pDrvCoreDB holds message texts under keys such as 20_115, and GetConfig prints the text found
  // there in place of its built-in English.
  pDrvCoreDB = DbTOpen(Cat.c_str(), 0);
  ASSERT_NE(nullptr, pDrvCoreDB);
  const char Text[] = "Warteschlange %s fehlt\n";
  ASSERT_EQ(1, DbmTPutRecord(pDrvCoreDB, "20_115", Text, sizeof Text));
  const char Bad[] = "Zahl %d\n";  // does not take the queue name: not used
  // This text has a %d conversion. The second check below expects the built-in English instead, so
  // this catalogue text is passed over.
  ASSERT_EQ(1, DbmTPutRecord(pDrvCoreDB, "20_114", Bad, sizeof Bad));

  pPrinterQueue = SaveStr("qx");
  {
    CaptureStderr Err;
    EXPECT_EQ(1, GetConfig(CfgNoExit));
    EXPECT_EQ("Warteschlange qx fehlt\n", Err.Text());
  }
  pPrinterQueue = nullptr;
  CaptureStderr Err;
  EXPECT_EQ(1, GetConfig(CfgNoExit));
  EXPECT_EQ("ERROR: No printer queue was given and no default queue is set.\n", Err.Text());
  // pDrvCoreDB is a global, so it is cleared before the next test.
  pDrvCoreDB = nullptr;
}

TEST(GetConfig, FindsQueueAndSkipsLookupForDirectWithoutDb) {
  ToolTree t;
  t.Printers("pq host a.ppd NIS\n");
  pPrinterQueue = SaveStr("pq");
  EXPECT_EQ(0, GetConfig(0));
  EXPECT_EQ("host", Str(pPrinterName));

  ResetJobVars();
  // With ToolCfgDirect and ToolCfgNoDb together, GetConfig returns 1 without a lookup and leaves
  // pPrinterName null.
  flToolCfg = ToolCfgDirect | ToolCfgNoDb;
  pPrinterQueue = SaveStr("pq");
  EXPECT_EQ(1, GetConfig(0));
  EXPECT_EQ(nullptr, pPrinterName);
}

TEST(GetConfig, DotConfigNamesQueueAndToolPath) {
  ToolTree t;
  t.Put("bq", "bq prn lp a.ppd 0 0 0 1");
  std::string Spool = t.Root / "spool";
  mkdir(Spool.c_str(), 0755);
  // The first line of .config holds the queue and the tool directory, separated by a tab; later
  // lines are ignored.
  ASSERT_TRUE(WriteFile(Spool + "/.config", "bq\t" + t.Tool + "\nignored\n"));
  // pToolPath is cleared so the tool directory can only come from .config.
  pToolPath = nullptr;
  ChangeDir Cd(Spool);
  EXPECT_EQ(0, GetConfig(CfgDotConfig));
  EXPECT_EQ("bq", Str(pPrinterQueue));
  EXPECT_EQ(t.Tool, Str(pToolPath));
  EXPECT_EQ("prn", Str(pPrinterName));
}

TEST(GetConfig, DotConfigMissingOrShort) {
  ToolTree t;
  ChangeDir Cd(t.Root.Path);
  // CfgNoExit does not prevent this exit: a missing ./.config ends the program even so.
  EXPECT_EXIT(GetConfig(CfgDotConfig | CfgNoExit), testing::ExitedWithCode(2),
              "Can't read the file ./.config.");
  // A file holding only an empty line is reported as unreadable, the same as a missing one.
  ASSERT_TRUE(WriteFile(t.Root / ".config", "\n"));
  EXPECT_EXIT(GetConfig(CfgDotConfig), testing::ExitedWithCode(2), "Can't read the file ./.config.");
  ASSERT_TRUE(WriteFile(t.Root / ".config", "onlyqueue\n"));
  EXPECT_EXIT(GetConfig(CfgDotConfig), testing::ExitedWithCode(2),
              "must name the queue and the tool directory.");
}

TEST(GetInterfaceEnvArgs, UserAndHost) {
  const struct {
    const char* Value;
    const char* Person;
    const char* Host;
  } Cases[] = {
      {"bob@h1", "bob", "h1"},      {"h2!amy", "amy", "h2"}, {"h3", "(null)", "h3"},
      {"ann@h4\r\nX", "ann", "h4"}, {"h5!x@y", "h5!x", "y"},
  };
  // "user@host" and "host!user" both split into person and host, and a value with neither gives
  // only a host. Everything from a carriage return on is dropped. With both separators, as in
  // h5!x@y, the @ decides: person h5!x, host y.
  for (const auto& c : Cases) {
    ResetJobVars();
    setenv("OstrelUser_name", c.Value, 1);
    GetInterfaceEnvArgs();
    EXPECT_EQ(c.Person, Str(pPerson)) << c.Value;
    EXPECT_EQ(c.Host, Str(pHostName)) << c.Value;
  }
  // With the variable unset, both stay null.
  unsetenv("OstrelUser_name");
  ResetJobVars();
  GetInterfaceEnvArgs();
  EXPECT_EQ(nullptr, pPerson);
  EXPECT_EQ(nullptr, pHostName);
}

TEST(GetInterfaceEnvArgs, QueueTitleCopiesOptions) {
  ResetJobVars();
  setenv("OstrelPrinter", "/etc/lp/interfaces/q7", 1);
  setenv("OstrelRequest_id", "q7-12", 1);
  setenv("OstrelTitle", "My title", 1);
  setenv("OstrelCopies", "1", 1);
  setenv("OstrelOption_list", "Lang=de_DE nb", 1);
  GetInterfaceEnvArgs();
  // The queue is the last component of the interface path, while pInterface keeps the whole path.
  EXPECT_EQ("q7", Str(pPrinterQueue));
  EXPECT_EQ("/etc/lp/interfaces/q7", Str(pInterface));
  EXPECT_EQ("q7-12", Str(pReqId));
  EXPECT_EQ("My title", Str(pJobTitle));
  EXPECT_EQ("Lang=de_DE nb", Str(pOptions));
  EXPECT_EQ(0, CopyCnt);  // one copy is no copy count
  EXPECT_EQ(0, flLpdCopyCnt);
  setenv("OstrelCopies", "3", 1);
  GetInterfaceEnvArgs();
  // Three copies set both CopyCnt and flLpdCopyCnt.
  EXPECT_EQ(3, CopyCnt);
  EXPECT_EQ(1, flLpdCopyCnt);
  // Environment variables are process-wide, so they are removed for the tests that follow.
  for (const char* v :
       {"OstrelPrinter", "OstrelRequest_id", "OstrelTitle", "OstrelCopies", "OstrelOption_list"})
    unsetenv(v);
}

TEST(GetFileInfo, ReadsLockAndControlFile) {
  TempDir d;
  // The second line of the lock file names the control file.
  ASSERT_TRUE(WriteFile(d / "lock", "4711\ncfA001host\r\n"));
  ASSERT_TRUE(WriteFile(d / "dfA001host", "%!PS\n"));
  ASSERT_TRUE(WriteFile(d / "dfB001host", "%!PS\n"));
  // A 5000-byte title whose part after the first 511 bytes looks like a file
  // line of its own.
  std::string Title = "T" + std::string(510, 'x') + "f/etc/passwd" + std::string(4478, 'y') + "\n";
  // Control lines: H is the host, P the person, J the job name, T the title, # the copy count and
  // f a data file. A carriage return that ends a line is dropped, and U lines add no file.
  ASSERT_TRUE(WriteFile(d / "cfA001host", "Hclient\nPfirst\nPsecond\nJjob1\n" + Title +
                                              "#3\nfdfA001host\r\nUdfA001host\nfdfB001host\n"));
  ResetJobVars();
  pSourceDir = SaveStr("%s", d.Path.c_str());
  ChangeDir Cd(d.Path);
  GetFileInfo();
  EXPECT_EQ("cfA001host", Str(pControlFile));
  ASSERT_EQ(2, FilesCnt);
  // Data files are joined to pSourceDir. The "f/etc/passwd" inside the title does not become a
  // third file.
  EXPECT_EQ(d / "dfA001host", Str(pFiles[0]));
  EXPECT_EQ(d / "dfB001host", Str(pFiles[1]));
  // Only the first P line counts; "second" is ignored.
  EXPECT_EQ("first", Str(pPerson));
  EXPECT_EQ("client", Str(pHostName));
  EXPECT_EQ("job1", Str(pJobName));
  EXPECT_EQ(5000u, strlen(pJobTitle));
  EXPECT_EQ(3, CopyCnt);
  EXPECT_EQ(1, flLpdCopyCnt);
}

TEST(GetFileInfo, TitleAlreadySetIsKept) {
  TempDir d;
  ASSERT_TRUE(WriteFile(d / "lock", "1\ncf\n"));
  ASSERT_TRUE(WriteFile(d / "cf", "Tfrom control\n"));
  ResetJobVars();
  // A title already set is kept. With no P line, pPerson becomes an empty string rather than
  // staying null.
  pJobTitle = SaveStr("given");
  ChangeDir Cd(d.Path);
  GetFileInfo();
  EXPECT_EQ("given", Str(pJobTitle));
  EXPECT_EQ(0, FilesCnt);
  EXPECT_EQ("", Str(pPerson));
}

TEST(GetFileInfo, MissingFiles) {
  TempDir d;
  ChangeDir Cd(d.Path);
  // Each missing piece ends the program with code 2: first the lock file in the current directory,
  // then a lock file without a second line, then the control file it names.
  EXPECT_EXIT(GetFileInfo(), testing::ExitedWithCode(2), "^ERROR: can't read the lock file ./lock\n");
  ASSERT_TRUE(WriteFile(d / "lock", "4711\n"));
  EXPECT_EXIT(GetFileInfo(), testing::ExitedWithCode(2),
              "^ERROR: the lock file ./lock names no control file\n");
  ASSERT_TRUE(WriteFile(d / "lock", "4711\ncfGone\n"));
  EXPECT_EXIT(GetFileInfo(), testing::ExitedWithCode(2), "^ERROR: can't read the control file cfGone\n");
}

TEST(LocatePath, ByFirstCharacter) {
  const struct {
    const char* In;
    const char* Want;
  } Cases[] = {
      {"/a/b", "/a/b"}, {"../x", "/s/../x"}, {"./x", "/s/x"},
      {".x", "/s/.x"},  {"x/y", "/s/x/y"},   {"~/doc", "/home/u/doc"},
  };
  // Paths starting with "/" stay as they are. "./" is dropped before joining to pSourceDir, while
  // "../" and a leading dot in a name are kept. "~/" is replaced by HOME.
  pSourceDir = SaveStr("/s");
  setenv("HOME", "/home/u", 1);
  for (const auto& c : Cases) EXPECT_EQ(c.Want, Str(LocatePath(c.In))) << c.In;
  pSourceDir = nullptr;
  // Without pSourceDir, a relative name is joined to ".".
  EXPECT_EQ("./x", Str(LocatePath("x")));
}

TEST(LocatePath, TildeErrorsAreFatal) {
  setenv("HOME", "/home/u", 1);
  // Only "~/" is expanded. "~bob" is refused, and so is "~/" with nothing after it; GenFullName
  // goes through the same check.
  EXPECT_EXIT(LocatePath("~bob/x"), testing::ExitedWithCode(2),
              "^ERROR: '/' was expected after'~' in ~bob/x\n");
  EXPECT_EXIT(LocatePath("~/"), testing::ExitedWithCode(2),
              "^ERROR: a filename was expected after\"~/\" in ~/\n");
  EXPECT_EXIT(GenFullName("~bob/x"), testing::ExitedWithCode(2), "'/' was expected after'~'");
  unsetenv("HOME");
  // With HOME unset, even a well-formed "~/x" ends the program.
  EXPECT_EXIT(LocatePath("~/x"), testing::ExitedWithCode(2),
              "^ERROR: Environment variable HOME has not been defined.\n");
}

TEST(LocateLink, TargetRelativeToLinkDirectory) {
  const struct {
    const char* Path;
    const char* Target;
    const char* Want;
  } Cases[] = {
      {"/d/link", "/abs/t", "/abs/t"},
      {"/d/link", "t", "/d/t"},
      {"/d/link", "./t", "/d/t"},
      {"/d/e/link", "../t", "/d/e/../t"},
      {"/d/link", "  t", "/d/t"},
      {"link", "t", "t"},
      {"/link", "t", "/t"},
  };
  // An absolute target stays as it is. A relative one is joined to the link's directory, with a
  // leading "./" and leading spaces dropped. A link without a directory gives the target
  // unchanged, and a link in / gives /t.
  for (const auto& c : Cases)
    EXPECT_EQ(c.Want, Str(LocateLink(c.Path, c.Target))) << c.Path << " -> " << c.Target;
}

TEST(GenFullName, FilesDirectoriesAndLinks) {
  TempDir d;
  mkdir((d / "sub").c_str(), 0755);
  ASSERT_TRUE(WriteFile(d / "sub/file", "x"));
  ASSERT_EQ(0, symlink("sub/file", (d / "rel").c_str()));
  ASSERT_EQ(0, symlink("../rel", (d / "sub/up").c_str()));
  ASSERT_EQ(0, symlink("gone", (d / "dangling").c_str()));
  pSourceDir = SaveStr("%s", d.Path.c_str());

  EXPECT_EQ(d / "sub/file", Str(GenFullName("sub/file")));
  // Links are followed: rel points to sub/file relative to d.
  EXPECT_EQ(d / "sub/file", Str(GenFullName("rel")));
  // sub/up points to ../rel, taken relative to d/sub as d/sub/../rel. rel then points to sub/file
  // relative to d/sub/.., giving d/sub/../sub/file with no folding of "..".
  EXPECT_EQ(d / "sub/../sub/file", Str(GenFullName((d / "sub/up").c_str())));
  EXPECT_EQ("", Str(GenFullName(nullptr)));

  CaptureStderr Err;
  // A directory, a missing file and a dangling link each give an empty string and one line on
  // stderr. For the dangling link, that line names the missing target d/gone, not the link.
  EXPECT_EQ("", Str(GenFullName("sub")));
  EXPECT_EQ("", Str(GenFullName("nofile")));
  EXPECT_EQ("", Str(GenFullName("dangling")));
  EXPECT_EQ("Can't print directory " + d / "sub\n" + "Can't locate " + d / "nofile\n" + "Can't locate " +
                d / "gone\n",
            Err.Text());
}

TEST(GenFullName, LinkCycleEnds) {
  TempDir d;
  ASSERT_EQ(0, symlink("b", (d / "a").c_str()));
  ASSERT_EQ(0, symlink("a", (d / "b").c_str()));
  ASSERT_EQ(0, symlink("self", (d / "self").c_str()));
  pSourceDir = SaveStr("%s", d.Path.c_str());
  CaptureStderr Err;
  // Both the two-link cycle and the self-link end with an empty string. The message names the link
  // that was asked for and adds the system's text for too many levels of links.
  EXPECT_EQ("", Str(GenFullName("a")));
  EXPECT_EQ("", Str(GenFullName("self")));
  EXPECT_EQ(
      "Can't locate a: too many levels of symbolic links\n"
      "Can't locate self: too many levels of symbolic links\n",
      Err.Text());
}

// Files for CanWriteFile must lie directly in /tmp.
struct TmpFile {
  std::string Path;
  explicit TmpFile(const char* pTag) {
    // The pid keeps concurrent runs apart, and any file left from an earlier run is removed, so
    // each test starts with the file absent.
    Path = "/tmp/kvcw." + std::to_string(getpid()) + "." + pTag;
    unlink(Path.c_str());
  }
  ~TmpFile() { unlink(Path.c_str()); }
};

TEST(CanWriteFile, OnlyInsideTmp) {
  const char* pUser = getpwuid(geteuid()) ? getpwuid(geteuid())->pw_name : "root";
  TmpFile Missing("missing");
  EXPECT_EQ(1, CanWriteFile(Missing.Path.c_str(), pUser));  // answered for /tmp (mode 1777)
  // A path not directly in /tmp, a null path and a null user all give 0.
  EXPECT_EQ(0, CanWriteFile("/var/tmp/kvcw.x", pUser));
  EXPECT_EQ(0, CanWriteFile("/tmp/sub/x", pUser));
  EXPECT_EQ(0, CanWriteFile(nullptr, pUser));
  EXPECT_EQ(0, CanWriteFile(Missing.Path.c_str(), nullptr));

  TmpFile Own("own");
  ASSERT_TRUE(WriteFile(Own.Path, "x"));
  chmod(Own.Path.c_str(), 0644);
  EXPECT_EQ(1, CanWriteFile(Own.Path.c_str(), pUser));
  // The owner may write its own 0644 file, but an unknown user name gets 0; once the file is 0666,
  // even that name gets 1.
  EXPECT_EQ(0, CanWriteFile(Own.Path.c_str(), "no-such-user-kv"));
  chmod(Own.Path.c_str(), 0666);
  EXPECT_EQ(1, CanWriteFile(Own.Path.c_str(), "no-such-user-kv"));

  // A link in /tmp to a file elsewhere answers for that file.
  TempDir d;
  ASSERT_TRUE(WriteFile(d / "f", "x"));
  chmod((d / "f").c_str(), 0666);
  TmpFile Link("link");
  ASSERT_EQ(0, symlink((d / "f").c_str(), Link.Path.c_str()));
  // The link itself lies in /tmp, yet the answer is 0 even though its target has mode 0666.
  EXPECT_EQ(0, CanWriteFile(Link.Path.c_str(), pUser));
}

TEST(CanWriteFile, FileOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "chown needs root";
  const struct passwd* pw = getpwnam("nobody");
  if (!pw) GTEST_SKIP() << "no user nobody";
  TmpFile Other("other");
  ASSERT_TRUE(WriteFile(Other.Path, "x"));
  chmod(Other.Path.c_str(), 0644);
  ASSERT_EQ(0, chown(Other.Path.c_str(), pw->pw_uid, pw->pw_gid));
  // Even root gets 0 for a 0644 file it does not own, while the owner, nobody, gets 1.
  EXPECT_EQ(0, CanWriteFile(Other.Path.c_str(), "root"));
  EXPECT_EQ(1, CanWriteFile(Other.Path.c_str(), "nobody"));
}

TEST(GetQueueList, KnownQueuesFromDatabaseAndPrintersFile) {
  ToolTree t;
  // Without an executable kvqadmin in Tool there is no list.
  EXPECT_EQ(nullptr, GetQueueList());  // no kvqadmin
  // The script answers only -LQ and prints four lines: "q1 host", "q3: x", "q9" and a tab-indented
  // "qx".
  ASSERT_TRUE(WriteFile(t.Tool + "/kvqadmin",
                        "#!/bin/sh\n[ \"$1\" = -LQ ] || exit 1\n"
                        "printf 'q1 host\\nq3: x\\nq9\\n\\tqx\\n'\n"));
  chmod((t.Tool + "/kvqadmin").c_str(), 0755);
  EXPECT_EQ(nullptr, GetQueueList());  // none of them configured
  t.Put("q1", "q1 h lp a.ppd 0 0 0 1");
  t.Put("q2", "q2 h lp a.ppd 0 0 0 1");
  t.Put("q1 **", "s");
  t.Put(" default", "q1");
  t.Printers("q3 host a.ppd NIS\nq4 host a.ppd NIS\nq1 host a.ppd NIS\n\nqx h a.ppd NIS\n");
  // A listed queue is kept only when the database or the printers file configures it. Queues stay
  // in kvqadmin's order, each preceded by a space, and a trailing colon or a leading tab does not
  // hide a name. q9 is dropped, and q2 and q4, configured but not listed, never appear.
  EXPECT_EQ(" q1 q3 qx", Str(GetQueueList()));
}

TEST(MapMemFile, GrowsToWholePagesNeverShrinks) {
  // Each row gives the requested size, the file size before and the file size after.
  const long Page = sysconf(_SC_PAGESIZE);
  const struct {
    size_t Size;
    long Before;
    long After;
  } Cases[] = {
      {10, 0, Page},
      {static_cast<size_t>(Page), 0, 2 * Page},
      {static_cast<size_t>(Page) - 1, 100, Page},
      {10, 3 * Page + 5, 3 * Page + 5},  // a longer file keeps its data
  };
  TempDir d;
  for (const auto& c : Cases) {
    std::string Path = d / "map";
    std::string Data(static_cast<size_t>(c.Before), 'a');
    ASSERT_TRUE(WriteFile(Path, Data));
    // The file is grown to (Size / Page + 1) pages. 10 bytes gives one page, exactly one page
    // gives two, and Page - 1 with 100 bytes already present gives one. A file already longer, 3
    // pages plus 5 bytes, keeps its size.
    char* p = static_cast<char*>(MapMemFile(Path.c_str(), 0, c.Size, 1));
    ASSERT_NE(nullptr, p) << c.Size;
    struct stat St;
    ASSERT_EQ(0, stat(Path.c_str(), &St));
    EXPECT_EQ(c.After, St.st_size) << c.Size << " " << c.Before;
    // The mapping shows the file's bytes and writes go to the file.
    size_t Shown = std::min(Data.size(), static_cast<size_t>((c.Size / Page + 1) * Page));
    EXPECT_TRUE(Data.compare(0, Shown, p, Shown) == 0) << c.Size << " " << c.Before;
    p[0] = 'Z';
    // The byte written through the mapping is there when the file is read back.
    EXPECT_EQ('Z', ReadFile(Path)[0]);
  }
}

TEST(MapMemFile, MissingFile) {
  CaptureStdout Out;
  EXPECT_EQ(nullptr, MapMemFile("/nonexistent/kv/map", 0, 10, 1));
  // The failure message goes to stdout, not stderr, and the result is null.
  EXPECT_EQ("unable to open /nonexistent/kv/map\n", Out.Text());
}

TEST(CheckQueWord, LimitsOfTheDescription) {
  const struct {
    int Word;
    const char* Value;
    bool Ok;
  } Cases[] = {
      {1, "q1", true},
      {1, "abcdefghijklmn", true},
      {1, "abcdefghijklmno", false},
      {1, "", false},
      {1, "a b", false},
      {1, "a,b", false},
      {1, "a:b", false},
      {1, ".q", false},
      {1, "a/b", false},
      {1, nullptr, false},
      {2, "host.example.com", true},
      {2, "10.1.2.3", true},
      {2, "/dev/lp0", true},
      {2, "dev/lp0", false},
      {2, "/dev/../etc", false},
      {2, "..", false},
      {2, "-x", false},
      {2, "h h", false},
      {3, "lp", true},
      {3, "abcdefghijklmno", false},
      {4, "Ostrel7300.ppd", true},
      {4, "../x.ppd", false},
      {4, "a/b.ppd", false},
      {4, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.ppd", false},
      {5, "0", true},
      {5, "4", true},
      {5, "5", false},
      {5, "-1", false},
      {5, "1x", false},
      {6, "255", true},
      {6, "256", false},
      {7, "", false},
      {8, "1", true},
      {10, "0", true},
      {9, "0", false},
      {0, "Ostrel_73xx", true},
      {0, "a b", false},
  };
  for (const auto& c : Cases)
    EXPECT_EQ(c.Ok, CheckQueWord(c.Word, c.Value) == nullptr) << c.Word << " '" << Str(c.Value) << "'";
}

TEST(JobFailStatus, FollowsTheSpoolerOfTheRunMode) {
  const struct {
    unsigned char Mode;
    unsigned char Cfg;
    int Kind;
    int Want;
  } Cases[] = {
      {0, ToolCfgV5, KvFailJob, 2},      {0, ToolCfgCUPS, KvFailSetup, 2},  // command line
      {3, ToolCfgAIX, KvFailJob, 2},                                         // AIX filter
      {1, ToolCfgBSD, KvFailJob, 2},     {1, ToolCfgBSD, KvFailSetup, 2},   // lpd: discard
      {1, ToolCfgLPRng, KvFailJob, 3},   {1, ToolCfgLPRng, KvFailSetup, 2},  // JREMOVE, JABORT
      {2, ToolCfgCUPS, KvFailJob, 5},    {2, ToolCfgCUPS, KvFailSetup, 1},  // CANCEL, FAILED
      {2, ToolCfgV5, KvFailJob, 2},      {2, ToolCfgV5, KvFailSetup, 2},    // System V
  };
  for (const auto& c : Cases) {
    // flDriverMode and flToolCfg are globals that JobFailStatus reads.
    flDriverMode = c.Mode;
    flToolCfg = c.Cfg;
    EXPECT_EQ(c.Want, JobFailStatus(c.Kind)) << "mode " << int(c.Mode) << " cfg " << int(c.Cfg)
                                             << " kind " << c.Kind;
  }
  // flDriverMode goes back to 0, the command-line mode, so later tests are not affected.
  flDriverMode = 0;
}
