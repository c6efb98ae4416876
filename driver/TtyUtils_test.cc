// Tests of the text print dialog: the menus built from the sample PPD, the
// settings texts written and read back, the -o words applied, profiles in
// the queue database and the print-to-file checks.
#include "driver/TtyUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/Dbm.h"
#include "common/List.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/ostrelbase.h"
#include "driver/Option.h"
#include "driver/TtyFeature.h"
#include "driver/TtyJob.h"
#include "tests/TestUtil.h"

namespace {

// The dialog over the sample PPD in a tool directory of its own (trl files
// and an empty queue database directory), run without a user.
struct TtyDialog {
  TempDir Tool;
  UnixMods Mods{};
  explicit TtyDialog(const char* pSettingsText = nullptr, const char* pPpd = "data/ppd/ostrel7300.ppd") {
    mkdir((Tool / "db").c_str(), 0755);
    mkdir((Tool / "trl").c_str(), 0755);
    WriteFile(Tool / "trl/common.trl", ReadFile(SourcePath("data/trl/common.trl")));
    WriteFile(Tool / "trl/ostrel7300.trl", ReadFile(SourcePath("data/trl/ostrel7300.trl")));
    pToolPath = SaveStr("%s", Tool.Path.c_str());
    pModelUMods = &Mods;
    pPrinterQueue = SaveStr("ostrel");
    pSettings = pSettingsText ? SaveStr("%s", pSettingsText) : nullptr;
    CopyCnt = 1;
    flLpdCopyCnt = 0;
    // No option words, font, translated settings or secure-job password of
    // an earlier job.
    pFeatureOptions = nullptr;
    pFeatureSettings = nullptr;
    pCmdFontName = nullptr;
    flSecure = flDoSecurePasswd = 0;
    pPassword1 = pPassword2 = nullptr;
    // No banner page (its items are hidden); the job's features are made,
    // not relayed.
    flBannerPage = flBegBannerPage = flEndBannerPage = 0;
    flFeatures = 1;
    flRelayOption = 0;
    TtyResetDialog();
    FreePpdTable();
    EXPECT_EQ(0, LoadPpdFile(SourcePath(pPpd).c_str()));
  }
  ~TtyDialog() { FreePpdTable(); }
  void Run() { RunTtyDialog(0); }
  DialogFeature* F(const char* pKeyword) { return TtyFindFeature(pKeyword); }
  // The option keyword the feature holds.
  std::string Choice(const char* pKeyword) {
    DialogFeature* f = F(pKeyword);
    PpdItem* pItem = f ? FeatureItem(f) : nullptr;
    if (!pItem) return "(none)";
    intptr_t v = f->pMenu->pItems[f->Place].Value.i;
    return v >= 0 && v < pItem->OptionCnt ? pItem->pOptions[v].Name : "(bad)";
  }
  std::string Settings() {
    char* p = TtySettingsText();
    std::string s = p ? p : "";
    PutMem(p);
    return s;
  }
  // The settings text without its "h" lines and its job-settings section.
  std::string Choices() {
    std::string Out;
    for (const std::string& Line : SplitWords(Settings(), "\n")) {
      if (Line[0] == '.') break;
      if (Line.compare(0, 2, "h ") != 0) Out += Line + "\n";
    }
    return Out;
  }
};

}  // namespace

// The choices of the sample PPD at their defaults, in the order written.
const char DefaultChoices[] =
    "p OptionDuplex True\np OptionFinisher True\np OptionTray2 False\np OptionHCF False\n"
    "p OptionFax True\np PageSize Letter\np InputSlot Tray1\np BPPageSize BPDefaultPageSize\n"
    "p BPInputSlot BPDefaultInputSlot\np MediaType Plain\np Duplex None\np ColorModel CMYK\n"
    "p Resolution 600dpi\np BRScreen Standard\np OutputBin Standard\np BRStaple None\np Jog None\n"
    "p BRMirror False\np BRPriority Normal\np BRSleepTime 30\np JobType Normal\n"
    "p BRTonerSave False\np KVFaxResolution Standard\np KVFaxCover True\n"
    "p KVFaxConfirmation True\np KVFaxForce4800 False\n"
    "t MT 0.500000\nt MB 0.500000\nt ML 0.500000\nt MR 0.500000\nt L 0\nt TS 0\nt MU 0\n"
    "t FN Courier\nt FS 10\nc Copies 1\n";

// DefaultChoices with one line replaced.
std::string With(const std::string& From, const std::string& To) {
  std::string s = DefaultChoices;
  size_t At = s.find(From);
  if (At != std::string::npos) s.replace(At, From.size(), To);
  return s;
}

TEST(TtyWriteSettings, LinesInOrderAndConstraintState) {
  TtyDialog d;
  d.Run();
  std::string Text = d.Settings();
  EXPECT_EQ(DefaultChoices, d.Choices());
  // The h lines follow the c line: per option, then the item with its masters.
  EXPECT_NE(std::string::npos, Text.find("c Copies 1\nh InstallableOptions 0 0\nh ,OptionDuplex False 0 0\n"
                                         "h ,OptionDuplex True 0 0\nh OptionDuplex 0 0\n"));
  EXPECT_NE(std::string::npos, Text.find("h ,InputSlot HCF 1 1\n"));  // no feeder installed
}

TEST(TtyRestoreSettings, FourLinesAndTheEnd) {
  TtyDialog d("p PageSize A4\nt MU 1\nc Copies 3\n.end of the dialog part\np Duplex DuplexTumble\n");
  d.Run();
  EXPECT_EQ("A4", d.Choice("PageSize"));
  EXPECT_EQ("None", d.Choice("Duplex"));
  EXPECT_EQ(1, MarginUnits);
  EXPECT_EQ(3, CopyCnt);
  // The unit changed without converting the margins.
  EXPECT_NE(std::string::npos, d.Choices().find("t MT 0.500000\n"));
}

TEST(TtyRestoreSettings, BadLinesChangeNothing) {
  std::string Long(10000, 'x');
  std::string Text = "garbage\np\np NoSuchItem A4\np PageSize NoSuchSize\nt\nt MT abc\nt TS 9\nt MU -1\n"
                     "t FS 400\nt FN NoSuchFont\nc Copies many\nc Copies\nf\n" +
                     Long + "\np " + Long + " " + Long + "\n\x01\x02\n";
  TtyDialog d(Text.c_str());
  d.Run();
  EXPECT_EQ(With("t MT 0.500000", "t MT 0.000000"), d.Choices());  // atof("abc") is 0
}

// A count outside the model's range is held at its limit; one that is no
// number gives 1.
TEST(TtyRestoreSettings, CopiesOutsideTheRangeAreHeldAtTheLimit) {
  const struct {
    const char* Line;
    const char* Format;
    int Want;
  } Cases[] = {
      {"c Copies 5000\n", nullptr, 999}, {"c Copies 999\n", nullptr, 999}, {"c Copies 0\n", nullptr, 1},
      {"c Copies 12\n", "d(1,10)", 10},  {"c Copies 5x\n", nullptr, 1},    {"c Copies 7\n", "d(1,10)", 7},
  };
  for (const auto& c : Cases) {
    TtyDialog d;
    d.Mods.TtyCopyCountFormat = const_cast<char*>(c.Format);
    d.Run();
    flLpdCopyCnt = 0;
    TtyRestoreSettings(c.Line, 0);
    EXPECT_EQ(c.Want, CopyCnt) << c.Line;
  }
}

TEST(TtyRestoreSettings, HiddenFixedFeatureStays) {
  TtyDialog d("p OutputBin Sorter\np Duplex DuplexTumble\n");
  d.Mods.Hide = const_cast<char*>("OutputBin FaceUp");
  d.Run();
  EXPECT_EQ("FaceUp", d.Choice("OutputBin"));
  EXPECT_EQ(1, d.F("OutputBin")->flRestricted);
  EXPECT_EQ(MenuStateHidden, d.F("OutputBin")->pMenu->pItems[d.F("OutputBin")->Place].State);
  EXPECT_EQ("DuplexTumble", d.Choice("Duplex"));
}

TEST(TtyRestoreSettings, WrittenTextReadsBackToTheSameChoices) {
  std::string Saved;
  {
    TtyDialog d("p PageSize A4\np Duplex DuplexTumble\np BRStaple TopLeft\nt L 1\nt TS 2\nt MU 1\n"
                "t MT 2.5\nt FN Helvetica\nt FS 12\nc Copies 4\nf out.ps\n");
    d.Run();
    Saved = d.Settings();
    EXPECT_EQ("TopLeft", d.Choice("BRStaple"));
  }
  FreePpdTable();
  TtyDialog d2(Saved.c_str());
  d2.Run();
  EXPECT_EQ(Saved, d2.Settings());
}

TEST(RunTtyDialog, OptionWordsWithoutAUser) {
  TtyDialog d;
  pFeatureOptions = nullptr;
  for (const char* pWord : {"-oDuplex=DuplexNoTumble", "-oLandscape", "-oCopies=3", "-oA4", "-oTray=HCF"}) {
    char Arg[64];
    snprintf(Arg, sizeof Arg, "%s", pWord + 2);
    AddCommandLineOption(Arg);
  }
  d.Run();
  EXPECT_EQ(0, flCancel);
  EXPECT_EQ("DuplexNoTumble", d.Choice("Duplex"));
  EXPECT_EQ("A4", d.Choice("PageSize"));
  EXPECT_EQ("Tray1", d.Choice("InputSlot"));  // the feeder is not installed
  EXPECT_EQ(1, d.F("Duplex")->Current);
  EXPECT_EQ(3, CopyCnt);
  EXPECT_EQ(1, TtyTextJob.Orientation);
  std::string Want = With("p Duplex None", "p Duplex DuplexNoTumble");
  Want.replace(Want.find("p PageSize Letter"), 17, "p PageSize A4");
  Want.replace(Want.find("t L 0"), 5, "t L 1");
  Want.replace(Want.find("c Copies 1"), 10, "c Copies 3");
  EXPECT_EQ(Want, d.Choices());
}

TEST(TtyDialog, MarginUnitsConvert) {
  TtyDialog d;
  d.Run();
  EXPECT_NEAR(1.27, ConvertMargin(0.5, 0, 1), 1e-9);
  EXPECT_NEAR(36.0, ConvertMargin(1.27, 1, 2), 1e-4);
  EXPECT_NEAR(0.5, ConvertMargin(36, 2, 0), 1e-9);
  EXPECT_NEAR(0.5, ConvertMargin(1.27, 1, 0), 1e-9);
  EXPECT_NEAR(1.27, ConvertMargin(36, 2, 1), 1e-4);
  EXPECT_NEAR(36.0, ConvertMargin(0.5, 0, 2), 1e-9);
  TtySetTextValue("cMU 1");
  EXPECT_NE(std::string::npos, d.Choices().find("t MT 1.270000\nt MB 1.270000\nt ML 1.270000\nt MR 1.270000\n"));
  TtySetTextValue("cMU 2");
  EXPECT_NE(std::string::npos, d.Choices().find("t MT 36.000000\n"));
  EXPECT_NE(std::string::npos, d.Choices().find("t MU 2\n"));
}

TEST(Print, MarginsThatFillThePageBecomeHalfAnInch) {
  TtyDialog d("t ML 5\nt MR 5\nt MT 1\nt MB 1\nt FS 12\n");
  d.Run();
  EXPECT_FLOAT_EQ(36.0f, TtyTextJob.LeftMargin);
  EXPECT_FLOAT_EQ(36.0f, TtyTextJob.RightMargin);
  EXPECT_FLOAT_EQ(72.0f, TtyTextJob.TopMargin);
  EXPECT_EQ(12, TtyTextJob.FontSize);
  EXPECT_EQ(8, TtyTextJob.TabWidth);
}

// A profile of a large PPD whose constraint lines take it past one record
// of the queue database is stored without them (no reader takes them
// back), with every choice and the job section.
TEST(TtyStoreProfile, OverARecordWithoutTheConstraintLines) {
  TtyDialog d;
  std::string Text = "p PageSize A4\nc Copies 2\n";
  for (int i = 0; i < 3000; i++) Text += "h ,Keyword" + std::to_string(i) + " SomeOptionName 0 0\n";
  Text += ".pmodel Brenn Ostrel 7300\n";
  ASSERT_GT(Text.size(), 65536u);
  ASSERT_EQ(1, TtyStoreProfile("big", Text.c_str(), 0));
  std::vector<char> Buf(65536);
  ASSERT_GT(DbmGetRecord(QueDbName, "ostrel *big", Buf.data()), 0);
  EXPECT_STREQ("p PageSize A4\nc Copies 2\n.pmodel Brenn Ostrel 7300\n", Buf.data());
  // One that fits is kept whole.
  ASSERT_EQ(1, TtyStoreProfile("small", "p PageSize A4\nh PageSize 0 0\n", 0));
  ASSERT_GT(DbmGetRecord(QueDbName, "ostrel *small", Buf.data()), 0);
  EXPECT_STREQ("p PageSize A4\nh PageSize 0 0\n", Buf.data());
  // Choices alone past a record: nothing stored, and the dialog says why.
  std::string Huge;
  for (int i = 0; i < 3000; i++) Huge += "p Keyword" + std::to_string(i) + " SomeOptionName\n";
  EXPECT_EQ(-1, TtyStoreProfile("huge", Huge.c_str(), 0));
  EXPECT_EQ(0, DbmGetRecord(QueDbName, "ostrel *huge", Buf.data()));
  EXPECT_EQ("\nThe settings profile \"huge\" is not saved: its " + std::to_string(Huge.size()) +
                " bytes do not fit the 65533 bytes of a profile.\n",
            TtyProfileFailure("huge", Huge.c_str(), -1));
  EXPECT_EQ("", TtyProfileFailure("small", "", 1));
}

TEST(TtyWriteQueueSettings, ReplacesTheFileByRenameMode0644) {
  TtyDialog d("p Duplex DuplexTumble\n");
  d.Run();
  std::string Path = d.Tool / ".settings";
  ASSERT_TRUE(WriteFile(Path, "old\n"));
  chmod(Path.c_str(), 0600);
  ASSERT_EQ(1, TtyWriteQueueSettings(d.Tool.Path.c_str()));
  EXPECT_EQ(d.Settings(), ReadFile(Path));
  struct stat St;
  ASSERT_EQ(0, stat(Path.c_str(), &St));
  EXPECT_EQ(0644u, St.st_mode & 07777);
  EXPECT_NE(std::string::npos, ReadFile(Path).find("p Duplex DuplexTumble\n"));
  // A directory that cannot be written keeps what it has and says so.
  CaptureStderr Err;
  EXPECT_EQ(0, TtyWriteQueueSettings((d.Tool / "missing").c_str()));
  EXPECT_EQ(0u, Err.Text().find("ERROR: can't write the queue settings " + d.Tool.Path + "/missing/.settings: "));
}

TEST(TtyRestoreSettings, CustomPaperLines) {
  // Limits in points: width 216..612, height 360..1008.
  const struct {
    const char* Text;
    int Unit;
    const char* Width;
    const char* Height;
  } Cases[] = {
      {"C CPU 1\nC CPW 21.5\nC CPH 29.7\n", 1, "21.5", "29.7"},
      {"C CPU 0\nC CPW 20\nC CPH 2\n", 0, "8.500", "5.000"},          // held at the limits
      {"C CPW 100\nC CPH 2000\nC CPU 2\n", 2, "216.000", "1008.000"},  // the unit applies whatever the order
      {"C CPW abc\nC CPH 11\n", 0, "8", "11"},                         // not a number: kept
      {"C CPW -4\nC CPH 0\n", 0, "8", "10"},
      {"C CPU 7\nC CPU x\n", 0, "8", "10"},
      {"C CPU 1\n", 1, "20.320", "25.400"},  // a unit alone converts the size kept
      {"C\nC CPW\nC CPH 9 in\n", 0, "8", "9"},
      {".\nC CPW 7\n", 0, "8", "10"},
  };
  for (const auto& c : Cases) {
    TtyDialog d;
    d.Mods.CustomPaperMinMax = const_cast<char*>(",216,360,612,1008,");
    d.Run();
    CPU = 0;
    PutMem(pCPapDim[0]);
    PutMem(pCPapDim[1]);
    pCPapDim[0] = SaveStr("8");
    pCPapDim[1] = SaveStr("10");
    TtyRestoreSettings(c.Text, 0);
    EXPECT_EQ(c.Unit, CPU) << c.Text;
    EXPECT_STREQ(c.Width, pCPapDim[0]) << c.Text;
    EXPECT_STREQ(c.Height, pCPapDim[1]) << c.Text;
  }
}

TEST(TtyWriteSettings, CustomPaperLinesAfterCopiesThenTheJobSection) {
  TtyDialog d("p PageSize A4\nc Copies 2\nC CPU 1\nC CPW 21.5\nC CPH 29.7\nf out.ps\n");
  d.Mods.CustomPaperMinMax = const_cast<char*>(",216,360,612,1008,");
  d.Run();
  std::string Text = d.Settings();
  // A print-to-file line is neither taken nor written: a profile never
  // diverts a job into a file.
  EXPECT_NE(std::string::npos, Text.find("t FS 10\nc Copies 2\nC CPU 1\nC CPW 21.5\nC CPH 29.7\nh "));
  EXPECT_EQ(std::string::npos, Text.find("\nf "));
  // The job-settings section comes last and carries the text page in points.
  size_t Section = Text.find("\n.");
  ASSERT_NE(std::string::npos, Section);
  EXPECT_EQ(std::string::npos, Text.find("\nh ", Section));
  EXPECT_NE(std::string::npos, Text.find("\n.tpw 595.000000\n.tph 842.000000\n", Section));
  EXPECT_NE(std::string::npos, Text.find("%%BeginFeature: *PageSize A4", Section));
  // Read back, the same text.
  FreePpdTable();
  TtyDialog d2(Text.c_str());
  d2.Mods.CustomPaperMinMax = const_cast<char*>(",216,360,612,1008,");
  d2.Run();
  EXPECT_EQ(Text, d2.Settings());
  // Without custom paper of the driver no C lines are written.
  d2.Mods.CustomPaperMinMax = nullptr;
  EXPECT_EQ(std::string::npos, d2.Settings().find("\nC "));
}

TEST(RunTtyDialog, BadInputIsNamedAndChangesNothing) {
  const std::string Long(10000, '7');
  const struct {
    std::string Keys;
    const char* Message;
  } Cases[] = {
      {"6 abc\n\n", "Invalid digit:  a\n"},
      {"6 -5\n\n", "Invalid digit:  -\n"},
      {"6 1000\n\n", "This number must be between 1 to 999."},
      {"6 0\n\n", "This number must be between 1 to 999."},
      // Cut at the line buffer; the rest never comes back as a line.
      {"6 " + Long + "\n\n\n", "This number must be between 1 to 999."},
      {"8\n3 1,5\n\nc\n", "Invalid character ','\nThis text may contain \"0123456789.\""},
      {"8\n3 1.2.3\n\nc\n", "Only one '.' may be entered."},
      {"10\n1\nmy office\n\n", "Invalid character ' '"},
      {"10\n1\nbad/name\n\n", "Invalid character '/'"},
      {"10\n1\n" + std::string(10000, 'x') + "\n\n\n", "This text length must be from 1 to 40 characters long."},
      {"10\n1\n\n\n", "This text length must be from 1 to 40 characters long."},
      {"99\nz\n" + Long + "\n\n", "Enter a line number"},
  };
  for (const auto& c : Cases) {
    TtyDialog d;
    d.Run();
    std::string Before = d.Choices();
    std::string Out;
    {
      FeedStdin In(c.Keys + "c\n");
      CaptureStdout Cap;
      TtyResetDialog();
      RunTtyDialog(1);
      Out = Cap.Text();
    }
    EXPECT_NE(std::string::npos, Out.find(c.Message)) << c.Keys.substr(0, 40) << "\n" << Out.substr(Out.size() > 1500 ? Out.size() - 1500 : 0);
    EXPECT_EQ(Before, d.Choices()) << c.Keys.substr(0, 40);
    char* pKeys = DbmGetRecordList(QueDbName, ",", "");
    EXPECT_STREQ("", pKeys ? pKeys : "") << c.Keys.substr(0, 40);
    PutMem(pKeys);
    EXPECT_EQ(1, flCancel);
  }
}

TEST(HelpOptions, SheetOfTheSamplePpd) {
  TtyDialog d;
  // The sample model's keywords that shape the sheet.
  d.Mods.OptionHideList = const_cast<char*>(",PageRegion,");
  d.Mods.PSFontList = const_cast<char*>("True");
  pPPDFile = SaveStr("%s", SourcePath("data/ppd/ostrel7300.ppd").c_str());
  pPrinterPath = SaveStr("%s", d.Tool.Path.c_str());
  char* pSheet = HelpOptions();
  ASSERT_NE(nullptr, pSheet);
  std::string Text = ReadFile(pSheet);
  struct stat St;
  ASSERT_EQ(0, stat(pSheet, &St));
  EXPECT_EQ(0600u, St.st_mode & 0777);  // a private file of its own name
  EXPECT_NE(d.Tool / "Options", std::string(pSheet));
  std::string Want = ReadFile(SourcePath("tests/data/screens/options.en_US.txt"));
  EXPECT_EQ(Want, Text);
}
