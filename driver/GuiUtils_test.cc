// Tests of the graphical dialog without a display: ids, custom paper limits,
// the description made from a PPD (escaped labels, nested groups, many
// groups), the constraints shown after a choice, the side windows' events
// (text options, custom paper, PIN entries, profiles, pick-many lists) and
// the settings texts shared with the text dialog.
#include "driver/GuiUtils.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/Dbm.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/ostrelbase.h"
#include "driver/Option.h"
#include "driver/TtyJob.h"
#include "driver/TtyUtils.h"
#include "tests/TestUtil.h"
#include "xmt/XmtFormat.h"
#include "xmt/XmtNew.h"
#include "xmt/XmtString.h"
#include "xmt/XmtUtils.h"

namespace {

TEST(GuiIds, GroupBlocksSkipFixedIds) {
  struct Case {
    int Id, Used, Next;
  } Cases[] = {
      {100, 150, 200},      // the next block
      {200, 350, 400},      // controls past the block push the next one on
      {900, 950, 1100},     // 1000 is the custom paper window
      {19900, 19950, 20400},  // 20000-20300 are the PIN and accounting windows
      {0, 0, 100},          // 10 and 50-99 are in the first block
  };
  for (const Case& c : Cases) EXPECT_EQ(c.Next, GuiNextGroupId(c.Id, c.Used)) << c.Id;
  // However many groups: no block ever holds a fixed id.
  int Id = 100;
  for (int g = 0; g < 400; g++) {
    Id = GuiNextGroupId(Id, Id + 30);
    ASSERT_FALSE(GuiIdCollides(Id, Id + 99)) << Id;
  }
  EXPECT_TRUE(GuiIdCollides(10, 10));
  EXPECT_TRUE(GuiIdCollides(20250, 20260));
  EXPECT_FALSE(GuiIdCollides(101, 999));
}

TEST(GuiCustomPaper, LimitsInEachUnit) {
  double Limits[4];
  ASSERT_EQ(1, ParseCPapMinMax(",100,200,1000,1500,", Limits));
  EXPECT_EQ("f1.389,13.889", CPapWidthFormat(Limits, 0));
  EXPECT_EQ("f2.778,20.833", CPapHeightFormat(Limits, 0));
  EXPECT_EQ("f100.000,1000.000", CPapWidthFormat(Limits, 2));
  EXPECT_EQ("f3.528,35.278", CPapWidthFormat(Limits, 1));
  EXPECT_EQ(0, ParseCPapMinMax(",100,200,", Limits));
  EXPECT_EQ(0, ParseCPapMinMax(nullptr, Limits));
  EXPECT_DOUBLE_EQ(1.389, FixFloatRange(0.5, 1.389, 13.889));
  EXPECT_DOUBLE_EQ(13.889, FixFloatRange(20, 1.389, 13.889));
}

// Labels that hold the description's own punctuation, a nested group and
// an item-level constraint.
const char SmallPpd[] = R"(*PPD-Adobe: "4.3"
*ModelName: "Test (model), 1"
*OpenGroup: General/Paper (main), sizes
*OpenUI *InputSlot/Source (tray), auto: PickOne
*DefaultInputSlot: Tray1
*InputSlot Tray1/Tray (1), upper: "1"
*InputSlot Manual/Manual; feed: "2"
*CloseUI: *InputSlot
*OpenUI *Staple/Stapling: PickOne
*DefaultStaple: None
*Staple None/Off: ""
*Staple Left/Left: ""
*CloseUI: *Staple
*OpenSubGroup: Finish/Finish <more>
*OpenUI *Punch/Punch: PickOne
*DefaultPunch: None
*Punch None/Off: ""
*Punch Yes/On: ""
*CloseUI: *Punch
*CloseSubGroup: Finish
*CloseGroup: General
*UIConstraints: *Punch *Staple
)";

struct GuiDialog {
  TempDir Dir;
  UnixMods Mods{};
  std::string Desc;
  explicit GuiDialog(const std::string& Ppd) {
    pModelUMods = &Mods;
    features = nullptr;
    FeatureI = 0;
    std::string Path = Dir / "gui.ppd";
    WriteFile(Path, Ppd);
    EXPECT_EQ(0, LoadPpdFile(Path.c_str()));
    Desc = GenGuiDesc();
    SetGuiDefaults(-2);
    UpdateGUI();
  }
  ~GuiDialog() {
    FreePpdTable();
    pModelUMods = nullptr;
  }
  // A choice made on the control of pKeyword.
  void Choose(const char* pKeyword, int Index) {
    XmtEvent Event{};
    Event.pName = pKeyword;
    Event.Id = 5000;
    Event.Reason = XmtCR_CHANGED;
    Event.Index = Index;
    EventHandler(&Event);
  }
  PpdItem* Item(const char* pName) { return FetchPpdItemByName(pName); }
};

TEST(GuiDesc, LabelsEscapedAndGroupsAsTabs) {
  GuiDialog d(SmallPpd);
  EXPECT_NE(std::string::npos, d.Desc.find("l(Source \\(tray\\)\\, auto)")) << d.Desc;
  EXPECT_NE(std::string::npos, d.Desc.find("L(Tray \\(1\\)\\, upper,Manual\\; feed)")) << d.Desc;
  // One tab per group, the sub-group a tab form on its group's page.
  EXPECT_NE(std::string::npos, d.Desc.find("# ptm 100\nTB ptab L(")) << d.Desc;
  EXPECT_NE(std::string::npos, d.Desc.find("TB ptab_1_T L(")) << d.Desc;
  EXPECT_NE(std::string::npos, d.Desc.find("# ptab_1_T_1 ")) << d.Desc;
  EXPECT_NE(std::string::npos, d.Desc.find("Test \\(model\\)\\, 1)")) << d.Desc;
  ASSERT_NE(nullptr, GuiFindFeature(Features, "Punch"));
  ASSERT_NE(nullptr, GuiFindFeature(Features, "InputSlot"));
  EXPECT_EQ(nullptr, GuiFindFeature(Features, "Nothing"));
  // The nested group has a window of its own.
  EXPECT_NE(GuiFindFeature(Features, "Punch")->Place, GuiFindFeature(Features, "Staple")->Place);
}

TEST(GuiConstraints, ItemConstraintMovesAndDisables) {
  GuiDialog d(SmallPpd);
  d.Choose("Staple", 1);
  EXPECT_EQ(1, GuiFindFeature(Features, "Staple")->Current);
  // Punch on constrains all of Staple: it goes back to Off and is marked.
  d.Choose("Punch", 1);
  EXPECT_EQ(0, GuiFindFeature(Features, "Staple")->Current);
  EXPECT_EQ(1, d.Item("Staple")->State);
  EXPECT_NE(std::string::npos, GuiMessage().find("Stapling")) << GuiMessage();
  // Punch off releases it.
  d.Choose("Punch", 0);
  EXPECT_EQ(0, d.Item("Staple")->State);
  EXPECT_EQ("", GuiMessage());
  // Save and restore of a window: the choice made after the snapshot goes.
  int Window = GuiFindFeature(Features, "Staple")->Place;
  SaveGuiValues(Window);
  d.Choose("Staple", 1);
  RestoreGuiValues(Window);
  EXPECT_EQ(0, GuiFindFeature(Features, "Staple")->Current);
}

TEST(GuiDesc, ManyGroupsWithLongLabels) {
  std::string Ppd = "*PPD-Adobe: \"4.3\"\n";
  for (int g = 0; g < 30; g++) {
    std::string n = std::to_string(g);
    Ppd += "*OpenGroup: G" + n + "/Group " + n + " (long label, with a comma) and more text to make it long\n";
    Ppd += "*OpenUI *K" + n + "/Item " + n + " (x), y: PickOne\n*DefaultK" + n + ": a\n";
    Ppd += "*K" + n + " a/A (1), b: \"\"\n*K" + n + " b/B: \"\"\n*CloseUI: *K" + n + "\n";
    Ppd += "*CloseGroup: G" + n + "\n";
  }
  GuiDialog d(Ppd);
  std::set<int> Windows;
  for (int g = 0; g < 30; g++) {
    DialogFeature* f = GuiFindFeature(Features, ("K" + std::to_string(g)).c_str());
    ASSERT_NE(nullptr, f) << g;
    EXPECT_FALSE(GuiIdCollides(f->Place, f->Place + 99)) << f->Place;
    Windows.insert(f->Place);
  }
  EXPECT_EQ(30u, Windows.size());
}

// The dialog over the sample PPD in a tool directory of its own (queue
// database directory and trl files), built without a display; the driver
// keywords of custom paper, secure and proof PINs, fixed features and PJL
// accounting are set.
struct GuiJob {
  TempDir Tool;
  UnixMods Mods{};
  explicit GuiJob(const char* pSettingsText = nullptr) {
    mkdir((Tool / "db").c_str(), 0755);
    mkdir((Tool / "trl").c_str(), 0755);
    WriteFile(Tool / "trl/common.trl", ReadFile(SourcePath("data/trl/common.trl")));
    WriteFile(Tool / "trl/ostrel7300.trl", ReadFile(SourcePath("data/trl/ostrel7300.trl")));
    pToolPath = SaveStr("%s", Tool.Path.c_str());
    Mods.CustomPaperMinMax = SaveStr(",216,360,612,1008,");
    Mods.SecurePwdLenRange = SaveStr("d4,4");
    Mods.SecurePwdFmt = SaveStr("d0,9999");
    Mods.ProofPwdUI = SaveStr("True");
    Mods.Hide = SaveStr("BRSleepTime 30\nBRScreen Standard\n");
    Mods.Account = SaveStr("%%a2");
    pModelUMods = &Mods;
    pPrinterQueue = SaveStr("ostrel");
    CopyCnt = 1;
    flLpdCopyCnt = 0;
    pFeatureOptions = nullptr;
    pFeatureSettings = nullptr;
    Load(pSettingsText);
  }
  ~GuiJob() {
    FreePpdTable();
    pModelUMods = nullptr;
  }
  // The graphical dialog built again over a fresh PPD table.
  void Load(const char* pSettingsText) {
    pSettings = pSettingsText ? SaveStr("%s", pSettingsText) : nullptr;
    GuiResetDialog();
    FreePpdTable();
    features = nullptr;
    FeatureI = 0;
    EXPECT_EQ(0, LoadPpdFile(SourcePath("data/ppd/ostrel7300.ppd").c_str()));
    GenGui();
  }
  // The text dialog, run without a user, over a fresh PPD table.
  void LoadTty(const char* pSettingsText) {
    pSettings = pSettingsText ? SaveStr("%s", pSettingsText) : nullptr;
    TtyResetDialog();
    FreePpdTable();
    EXPECT_EQ(0, LoadPpdFile(SourcePath("data/ppd/ostrel7300.ppd").c_str()));
    RunTtyDialog(0);
  }
  static void Event(const char* pName, int Id, int Reason, int Index, const char* pText = nullptr) {
    XmtEvent e{};
    e.pName = pName;
    e.Id = Id;
    e.Reason = Reason;
    e.Index = Index;
    e.Value.pText = const_cast<char*>(pText);
    if (XmtData* p = XmtFindObject(pName)) e.pAppData = p->pAppData;
    EventHandler(&e);
  }
  static void Press(const char* pName, int Id) { Event(pName, Id, XmtCR_DEFAULT, 0); }
  static void TextEvent(const char* pName, int Index) {
    XmtEvent e{};
    e.pName = pName;
    e.Reason = XmtCR_DEFAULT;
    e.Index = Index;
    TextEventHandler(&e);
  }
  std::string Choice(const char* pKeyword) {
    DialogFeature* f = GuiFindFeature(Features, pKeyword);
    PpdItem* pItem = f ? FeatureItem(f) : nullptr;
    if (!pItem || f->Current < 0 || f->Current >= pItem->OptionCnt) return "(none)";
    return pItem->pOptions[f->Current].Name;
  }
  static std::string Text(char* p) {
    std::string s = p ? p : "";
    PutMem(p);
    return s;
  }
  // The dialog lines (p, t, c, a, C, f) of a settings text.
  static std::string Choices(const std::string& Settings) {
    std::string Out;
    for (const std::string& Line : SplitWords(Settings, "\n")) {
      if (Line[0] == '.') break;
      if (Line.compare(0, 2, "h ") != 0) Out += Line + "\n";
    }
    return Out;
  }
  std::string GuiChoices() { return Choices(Text(GuiSettingsText())); }
  std::string TtyChoices() { return Choices(Text(TtySettingsText())); }
};

// The lines a settings text has that the other does not.
std::string Diff(const std::string& a, const std::string& b) {
  std::string Out;
  std::vector<std::string> A = SplitWords(a, "\n"), B = SplitWords(b, "\n");
  for (const std::string& l : A)
    if (std::find(B.begin(), B.end(), l) == B.end()) Out += "-" + l + "\n";
  for (const std::string& l : B)
    if (std::find(A.begin(), A.end(), l) == A.end()) Out += "+" + l + "\n";
  return Out;
}

// The lines of a settings text but the accounting ones.
std::string NoAcct(const std::string& Text) {
  std::string Out;
  for (const std::string& Line : SplitWords(Text, "\n"))
    if (Line.compare(0, 2, "a ") != 0) Out += Line + "\n";
  return Out;
}

const char SomeChoices[] =
    "p PageSize A4\np Duplex DuplexTumble\np BRStaple TopLeft\np ColorModel Gray\nt MT 2.500000\nt L 1\n"
    "t TS 2\nt MU 1\nt FN Helvetica\nt FS 12\nc Copies 4\nC CPU 1\nC CPW 20.000\nC CPH 30.000\nf out.ps\n";

TEST(GuiSettings, SavedByOneDialogLoadsInTheOtherWithTheSameChoices) {
  GuiJob d;
  // Text dialog -> graphical dialog.
  d.LoadTty(SomeChoices);
  std::string FromTty = d.Text(TtySettingsText());
  EXPECT_EQ("A4",
            std::string(FeatureItem(TtyFindFeature("PageSize"))->pOptions[TtyFindFeature("PageSize")->Current].Name));
  d.Load(FromTty.c_str());
  EXPECT_EQ("A4", d.Choice("PageSize"));
  EXPECT_EQ("DuplexTumble", d.Choice("Duplex"));
  // The accounting lines are the graphical dialog's own.
  EXPECT_EQ("", Diff(GuiJob::Choices(FromTty), NoAcct(d.GuiChoices()))) << FromTty;
  // Graphical dialog -> text dialog, after choices made in its windows.
  GuiJob::Event("Duplex", 5000, XmtCR_CHANGED, 1);
  GuiJob::TextEvent("TabSize", 3);
  GuiJob::TextEvent("MarginUnits", 2);
  GuiJob::TextEvent("CPapSizeUnits", 0);
  std::string FromGui = d.Text(GuiSettingsText());
  EXPECT_NE(std::string::npos, FromGui.find("p Duplex DuplexNoTumble\n")) << FromGui;
  EXPECT_NE(std::string::npos, FromGui.find("t MT 70.866142\n")) << FromGui;  // 2.5 cm
  EXPECT_NE(std::string::npos, FromGui.find("t TS 3\nt MU 2\n")) << FromGui;
  EXPECT_NE(std::string::npos, FromGui.find("C CPU 0\nC CPW 7.874\nC CPH 11.811\n")) << FromGui;
  EXPECT_NE(std::string::npos, FromGui.find("\n.")) << "the job-settings section follows";
  d.LoadTty(FromGui.c_str());
  EXPECT_EQ("", Diff(NoAcct(GuiJob::Choices(FromGui)), d.TtyChoices())) << FromGui;
}

TEST(GuiSetTextValue, LinesAndRefusedValues) {
  GuiJob d;
  const struct {
    const char* Line;
    const char* Want;  // in the written t lines
  } Cases[] = {
      {"MT 1.5", "t MT 1.500000\n"},
      {"MB -1", "t MB 0.500000\n"},
      {"ML abc", "t ML 0.000000\n"},
      {"L 1", "t L 1\n"},
      {"L 2", "t L 0\n"},
      {"TS 3", "t TS 3\n"},
      {"TS 4", "t TS 0\n"},
      {"FS 12", "t FS 12\n"},
      {"FS 17", "t FS 10\n"},
      {"FS 400", "t FS 10\n"},
      {"FN Times-Roman", "t FN Times-Roman\n"},
      {"FN NoSuchFont", "t FN Courier\n"},
      {"MU 2", "t MT 0.500000\n"},
      {"MU x", "t MU 0\n"},
      {"", "t MU 0\n"},
  };
  for (const auto& c : Cases) {
    GuiJob::Event("MainDefaults", 54, XmtCR_DEFAULT, 0);
    GuiSetTextValue(c.Line);
    EXPECT_NE(std::string::npos, d.GuiChoices().find(c.Want)) << "line '" << c.Line << "'\n" << d.GuiChoices();
  }
  // cMU converts the margins from the unit before.
  GuiJob::Event("MainDefaults", 54, XmtCR_DEFAULT, 0);
  GuiSetTextValue("cMU 1");
  EXPECT_NE(std::string::npos, d.GuiChoices().find("t MT 1.270000\nt MB 1.270000\nt ML 1.270000\nt MR 1.270000\n"));
  GuiSetTextValue("cMU 2");
  EXPECT_NE(std::string::npos, d.GuiChoices().find("t MT 36.000000\n"));
  EXPECT_NE(std::string::npos, d.GuiChoices().find("t MU 2\n"));
}

TEST(TextEventHandler, CancelKeepsAndDefaultsReset) {
  GuiJob d;
  GuiJob::Press("tfb", 58);
  GuiJob::TextEvent("Layout", 1);
  GuiJob::TextEvent("fs", 8);  // 12 points
  GuiJob::TextEvent("tmc", 0);
  EXPECT_NE(std::string::npos, d.GuiChoices().find("t L 0\n"));
  EXPECT_NE(std::string::npos, d.GuiChoices().find("t FS 10\n"));
  GuiJob::Press("tfb", 58);
  GuiJob::TextEvent("MarginUnits", 1);
  GuiJob::TextEvent("Layout", 1);
  GuiJob::TextEvent("tmo", 0);
  EXPECT_NE(std::string::npos, d.GuiChoices().find("t MT 1.270000\n"));
  // Defaults: half a unit of the unit in force, portrait.
  GuiJob::TextEvent("tmd", 0);
  EXPECT_NE(std::string::npos,
            d.GuiChoices().find("t MT 0.500000\nt MB 0.500000\nt ML 0.500000\nt MR 0.500000\nt L 0\nt TS 0\nt MU 1\n"))
      << d.GuiChoices();
}

TEST(GuiSetCPapValues, HeldInTheUnitAndItsLimits) {
  GuiJob d;
  // Bad lines change nothing.
  for (const char* pLine : {"CPU 3", "CPU x", "CPW -2", "CPH abc", "CPW", "XYZ 1"}) GuiSetCPapValues(pLine);
  EXPECT_NE(std::string::npos, d.GuiChoices().find("C CPU 0\nC CPW 8.500\nC CPH 8.500\n")) << d.GuiChoices();
  GuiSetCPapValues("CPW 20");  // more than the widest paper, held on a change of unit
  GuiSetCPapValues("CPH 4");
  GuiCPapUnits(2);
  EXPECT_NE(std::string::npos, d.GuiChoices().find("C CPU 2\nC CPW 612.000\nC CPH 360.000\n")) << d.GuiChoices();
  GuiCPapUnits(1);
  EXPECT_NE(std::string::npos, d.GuiChoices().find("C CPU 1\nC CPW 21.590\nC CPH 12.700\n")) << d.GuiChoices();
  // Without a custom entry in PageSize, C lines are not taken.
  PpdItem* pSize = FetchPpdItemByName("PageSize");
  ASSERT_NE(nullptr, pSize);
  pSize->OptionCnt--;  // the last option is Custom
  GuiSetCPapValues("CPW 5");
  pSize->OptionCnt++;
  EXPECT_NE(std::string::npos, d.GuiChoices().find("C CPW 21.590\n"));
}

TEST(GuiSetPpdValue, CheckedFixedAndUnknown) {
  GuiJob d;
  const struct {
    const char* Line;
    int Checked;
    const char *Keyword, *Want;
  } Cases[] = {
      {"InputSlot HCF", 1, "InputSlot", "Tray1"},  // the feeder is not installed
      {"InputSlot HCF", 0, "InputSlot", "HCF"},    // queue settings are taken as they are
      {"BRSleepTime 60", 0, "BRSleepTime", "30"},  // fixed by the driver
      {"Duplex NoSuchChoice", 0, "Duplex", "DuplexNoTumble"},
      {"NoSuchItem A4", 0, "Duplex", "DuplexNoTumble"},
      {"Duplex", 0, "Duplex", "DuplexNoTumble"},
  };
  GuiSetPpdValue("Duplex DuplexNoTumble", 1, 1);
  for (const auto& c : Cases) {
    GuiSetPpdValue(c.Line, c.Checked, 1);
    EXPECT_EQ(c.Want, d.Choice(c.Keyword)) << c.Line << " checked " << c.Checked;
  }
}

TEST(GuiSetAcctValues, WrittenBackAndRefusedValues) {
  GuiJob d;
  GuiRestoreSettings("a AE 1\na CU 1\na CA 1\na AcctType 1\na AE 2\na CU x\na XX 1\na CA\n", 0);
  EXPECT_NE(std::string::npos, d.GuiChoices().find("c Copies 1\na AE 1\na CU 1\na CA 1\na AcctType 1\nC CPU 0\n"))
      << d.GuiChoices();
  GuiRestoreSettings("a AE 0\na AcctType 0\n", 0);
  EXPECT_NE(std::string::npos, d.GuiChoices().find("a AE 0\na CU 1\na CA 1\na AcctType 0\n")) << d.GuiChoices();
}

// The PIN of a secure or proof job: two different entries and a PIN of the
// wrong length are refused with a message; an accepted PIN fills the job
// type's code; the entries are wiped either way and no PIN reaches the
// settings or the messages.
TEST(GuiPrint, PinWindows) {
  GuiJob d;
  const struct {
    int Option;  // JobType option index
    const char *pWin, *pCode;
  } Cases[] = {{1, "sec", "HOLDKEY = 9876"}, {2, "prf", "USERJOBID = "}};
  DialogFeature* f = GuiFindFeature(Features, "JobType");
  ASSERT_NE(nullptr, f);
  CaptureStderr Err;
  for (const auto& c : Cases) {
    std::string p1 = std::string(c.pWin) + "p1", p2 = std::string(c.pWin) + "p2", Ok = std::string(c.pWin) + "o";
    int OkId = c.Option == 1 ? 20010 : 20110;
    auto Enter = [&](const char* a, const char* b) {
      XmtFindObject(p1.c_str())->pSecret = XmtSaveStr("%s", a);
      XmtFindObject(p2.c_str())->pSecret = XmtSaveStr("%s", b);
    };
    GuiJob::Event("JobType", 5000, XmtCR_CHANGED, c.Option);
    PpdOption* o = &FeatureItem(f)->pOptions[c.Option];
    flExitMainLoop = 0;
    GuiJob::Press("MainPrint", 51);  // the window asks
    EXPECT_EQ(0, flExitMainLoop) << c.pWin;
    for (auto Bad : {std::pair<const char*, const char*>{"1234", "4321"}, {"123", "123"}}) {
      Enter(Bad.first, Bad.second);
      GuiJob::Press(Ok.c_str(), OkId);
      EXPECT_EQ(0, flExitMainLoop) << c.pWin << " " << Bad.first;
      EXPECT_EQ(nullptr, XmtFindObject(p1.c_str())->pSecret);
      EXPECT_EQ(nullptr, strstr(GetChoiceCode(o), Bad.first)) << GetChoiceCode(o);
    }
    Enter("9876", "9876");
    GuiJob::Press(Ok.c_str(), OkId);
    EXPECT_EQ(1, flExitMainLoop) << c.pWin;
    EXPECT_EQ(nullptr, XmtFindObject(p1.c_str())->pSecret);
    EXPECT_EQ(nullptr, XmtFindObject(p2.c_str())->pSecret);
    // The sample's proof code takes a job name, not the PIN.
    EXPECT_NE(nullptr, strstr(GetChoiceCode(o), c.pCode)) << GetChoiceCode(o);
    EXPECT_EQ(nullptr, strstr(GetChoiceCode(o), "%pr")) << GetChoiceCode(o);
  }
  std::string Settings = d.Text(GuiSettingsText());
  std::string Messages = Err.Text();
  EXPECT_NE(std::string::npos, Messages.find("The two PIN entries differ")) << Messages;
  for (const char* pPin : {"9876", "1234", "4321"}) {
    EXPECT_EQ(std::string::npos, Settings.find(pPin)) << pPin;
    EXPECT_EQ(std::string::npos, Messages.find(pPin)) << pPin;
  }
}

// Profiles of the queue: saved under a checked name, loaded, deleted; the
// built-in entries cannot be deleted.
TEST(GuiProfiles, SaveLoadDelete) {
  GuiJob d;
  auto Names = [] { return std::string(pProfileList ? pProfileList : ""); };
  auto Record = [](const char* pKey) {
    std::vector<char> Buf(65536);
    return DbmGetRecord(QueDbName, pKey, Buf.data()) > 0 ? std::string(Buf.data()) : std::string();
  };
  GuiJob::Event("Duplex", 5000, XmtCR_CHANGED, 2);
  GuiJob::Event("SetName", 56, XmtCR_OK, 0, "bad name!");
  GuiJob::Event("SetName", 56, XmtCR_OK, 0, "");
  EXPECT_EQ(",Printer Default,Queue Default,", Names());
  GuiJob::Event("SetName", 56, XmtCR_OK, 0, "two-sided");
  EXPECT_EQ(",Printer Default,Queue Default,two-sided,", Names());
  EXPECT_NE(std::string::npos, Record("ostrel *two-sided").find("p Duplex DuplexTumble\n"));
  // An existing name is replaced only on yes.
  GuiJob::Event("Duplex", 5000, XmtCR_CHANGED, 1);
  GuiJob::Event("SetName", 56, XmtCR_OK, 0, "two-sided");
  GuiJob::Event("XmtPostMsg", 57, XmtCR_CANCEL, 0);
  EXPECT_NE(std::string::npos, Record("ostrel *two-sided").find("p Duplex DuplexTumble\n"));
  // Printer defaults, then the profile.
  GuiJob::Event("profile", 81, XmtCR_DEFAULT, 0);
  GuiJob::Press("prok", 82);
  EXPECT_EQ("None", d.Choice("Duplex"));
  GuiJob::Event("profile", 81, XmtCR_DEFAULT, 2);
  GuiJob::Press("prok", 82);
  EXPECT_EQ("DuplexTumble", d.Choice("Duplex"));
  // The queue default without a record: the printer defaults.
  GuiJob::Event("profile", 81, XmtCR_DEFAULT, 1);
  GuiJob::Press("prok", 82);
  EXPECT_EQ("None", d.Choice("Duplex"));
  for (int Builtin : {0, 1}) {
    GuiJob::Event("profile", 81, XmtCR_DEFAULT, Builtin);
    GuiJob::Press("prd", 85);
  }
  EXPECT_EQ(",Printer Default,Queue Default,two-sided,", Names());
  GuiJob::Event("profile", 81, XmtCR_DEFAULT, 2);
  GuiJob::Press("prd", 85);
  EXPECT_EQ(",Printer Default,Queue Default,", Names());
  EXPECT_EQ("", Record("ostrel *two-sided"));
}

// A loaded profile is the printer defaults with the profile's choices and
// their constraints counted afresh: transparencies chosen before the queue
// default (long-edge duplex, which excludes them) give way to plain paper,
// the duplex stays free, and transparencies are free again once the duplex
// is off.
TEST(GuiProfiles, LoadedChoicesTakeTheirConstraints) {
  GuiJob d;
  std::string Key = "ostrel **";
  const char Text[] = "p Duplex DuplexNoTumble\nc Copies 1\n";
  ASSERT_EQ(1, DbmPutRecord(QueDbName, Key.c_str(), Text, static_cast<int>(sizeof Text)));
  PpdItem* pMedia = FetchPpdItemByName("MediaType");
  int Transparency = GetPpdOptionPos(pMedia, "Transparency") - 1;
  ASSERT_GE(Transparency, 0);
  GuiJob::Event("MediaType", 5000, XmtCR_CHANGED, Transparency);
  ASSERT_EQ("Transparency", d.Choice("MediaType"));
  ASSERT_EQ(1, FetchPpdItemByName("Duplex")->State);
  GuiJob::Event("profile", 81, XmtCR_DEFAULT, 1);
  GuiJob::Press("prok", 82);
  EXPECT_EQ("Plain", d.Choice("MediaType"));
  EXPECT_EQ("DuplexNoTumble", d.Choice("Duplex"));
  EXPECT_EQ(0, FetchPpdItemByName("Duplex")->State);
  EXPECT_EQ(1, pMedia->pOptions[Transparency].State);
  std::string Saved = d.GuiChoices();
  EXPECT_NE(std::string::npos, Saved.find("p MediaType Plain\n")) << Saved;
  EXPECT_NE(std::string::npos, Saved.find("p Duplex DuplexNoTumble\n")) << Saved;
  GuiJob::Event("Duplex", 5000, XmtCR_CHANGED, 0);
  EXPECT_EQ(0, pMedia->pOptions[Transparency].State);
  GuiJob::Event("MediaType", 5000, XmtCR_CHANGED, Transparency);
  EXPECT_EQ("Transparency", d.Choice("MediaType"));
  // A profile of transparencies loaded over a duplex choice: its
  // transparencies exclude the duplex again.
  const char Film[] = "p MediaType Transparency\np Duplex None\n";
  ASSERT_EQ(1, DbmPutRecord(QueDbName, "ostrel *film", Film, static_cast<int>(sizeof Film)));
  UpdateProfileList();
  GuiJob::Event("MediaType", 5000, XmtCR_CHANGED, 0);
  GuiJob::Event("Duplex", 5000, XmtCR_CHANGED, 1);
  ASSERT_EQ("DuplexNoTumble", d.Choice("Duplex"));
  GuiJob::Event("profile", 81, XmtCR_DEFAULT, 2);
  GuiJob::Press("prok", 82);
  EXPECT_EQ("Transparency", d.Choice("MediaType"));
  EXPECT_EQ("None", d.Choice("Duplex"));
  EXPECT_EQ(1, FetchPpdItemByName("Duplex")->State);
}

// A pick-many list: its first entry stands alone.
TEST(GuiPickMany, FirstEntryApart) {
  TempDir Dir;
  UnixMods Mods{};
  pModelUMods = &Mods;
  features = nullptr;
  FeatureI = 0;
  WriteFile(Dir / "pm.ppd", R"(*PPD-Adobe: "4.3"
*OpenUI *Punch/Punch: PickMany
*DefaultPunch: None
*Punch None/None: ""
*Punch Left/Left: ""
*Punch Right/Right: ""
*Punch Top/Top: ""
*CloseUI: *Punch
)");
  ASSERT_EQ(0, LoadPpdFile((Dir / "pm.ppd").c_str()));
  std::string Desc = GenGuiDesc();
  EXPECT_NE(std::string::npos, Desc.find("Blm Punch l(Punch) V(3) L(None,Left,Right,Top);")) << Desc;
  SetGuiDefaults(-2);
  DialogFeature* f = GuiFindFeature(Features, "Punch");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(1, f->Current);
  const struct {
    std::vector<int> Selected;  // positions from 1
    intptr_t Want;
  } Cases[] = {
      {{1, 3}, 0x4},   // another entry while None is set: None goes
      {{1, 3, 4}, 1},  // None added to others: None alone
      {{}, 1},         // nothing: None
      {{2}, 0x2},     {{2, 4}, 0xa},
  };
  for (const auto& c : Cases) {
    XmtEvent e{};
    e.pName = "Punch";
    e.Id = 5000;
    e.Reason = XmtCR_OTHER;
    std::vector<int> Pos = c.Selected;
    e.pSelPositions = Pos.data();
    e.SelCnt = static_cast<int>(Pos.size());
    EventHandler(&e);
    EXPECT_EQ(c.Want, f->Current) << c.Selected.size();
  }
  GuiSetPpdValue("Punch Right", 0, 1);
  EXPECT_EQ(0x4, f->Current);
  FreePpdTable();
  pModelUMods = nullptr;
}

// The dialog over the fixture with a Text and a Number item (KVNote, KVCount
// 1 to 100, default 5), both constrained by two-sided long edge.
struct EntryDialog : GuiDialog {
  EntryDialog() : GuiDialog(ReadFile(SourcePath("tests/data/textnum.ppd"))) {}
  static DialogFeature* Note() { return GuiFindFeature(Features, "KVNote"); }
  static DialogFeature* Count() { return GuiFindFeature(Features, "KVCount"); }
  static std::string NoteText() { return Note()->pValue ? Note()->pValue : "(none)"; }
  static std::string Settings() {
    char* p = GuiSettingsText();
    std::string s = p ? p : "";
    PutMem(p);
    return s;
  }
};

// The entries' formats refuse a blank in a text (it would end the word of
// its settings line) and numbers outside the limits.
TEST(GuiEntries, FormatsAndStartValues) {
  EntryDialog d;
  EXPECT_NE(std::string::npos, d.Desc.find("t KVNote l(Note \\(job\\)\\, text) h s(32,1) f(")) << d.Desc;
  ASSERT_NE(nullptr, d.Note());
  ASSERT_NE(nullptr, d.Count());
  EXPECT_EQ(FeatureText, d.Note()->Type);
  EXPECT_EQ(FeatureNumber, d.Count()->Type);
  EXPECT_EQ(5, d.Count()->Current);
  EXPECT_STREQ("5", d.Count()->pValue);
  EXPECT_EQ(nullptr, d.Note()->pValue);
  const char* pNoteFormat = XmtFindObject("KVNote")->pFormat;
  const char* pCountFormat = XmtFindObject("KVCount")->pFormat;
  ASSERT_NE(nullptr, pNoteFormat);
  ASSERT_NE(nullptr, pCountFormat);
  EXPECT_STREQ("d1,100", pCountFormat);
  const struct {
    const char* Text;
    bool Number, Valid;
  } Cases[] = {
      {"Quarterly-report_(1)", false, true},
      {"two words", false, false},
      {"", false, true},
      {"50", true, true},
      {"100", true, true},
      {"101", true, false},
      {"0", true, false},
      {"5x", true, false},
      {"-3", true, false},
  };
  CaptureStderr Err;
  for (const auto& c : Cases)
    EXPECT_EQ(c.Valid, XmtCheckEntry(c.Text, c.Number ? pCountFormat : pNoteFormat, 0) == 0) << "'" << c.Text << "'";
}

// Settings lines of the entries: a number held inside the limits, a text;
// bad values change nothing; the lines written load again.
TEST(GuiSetPpdValue, EntriesTakeNumbersAndTexts) {
  EntryDialog d;
  const struct {
    const char* Line;
    long Count;
    const char* Note;
  } Cases[] = {
      {"KVCount 42", 42, "(none)"},         {"KVCount 500", 100, "(none)"},
      {"KVCount 0", 1, "(none)"},           {"KVCount abc", 1, "(none)"},
      {"KVCount 99999999999", 1, "(none)"}, {"KVCount 7", 7, "(none)"},
      {"KVNote hello", 7, "hello"},         {"KVNote", 7, "hello"},
      {"KVNote two words", 7, "two"},
  };
  for (const auto& c : Cases) {
    GuiSetPpdValue(c.Line, 0, 1);
    EXPECT_EQ(c.Count, d.Count()->Current) << c.Line;
    EXPECT_EQ(c.Note, d.NoteText()) << c.Line;
  }
  EXPECT_STREQ("7", d.Count()->pValue);
  std::string Saved = d.Settings();
  EXPECT_NE(std::string::npos, Saved.find("p Duplex None\np KVNote two\np KVCount 7\n")) << Saved;
  EXPECT_NE(std::string::npos, Saved.find("h KVNote 0 0\n")) << Saved;
  // A new dialog takes them back.
  EntryDialog e;
  GuiRestoreSettings(Saved.c_str(), 0);
  EXPECT_EQ(7, e.Count()->Current);
  EXPECT_EQ("two", e.NoteText());
  // Without a text the line is left out.
  GuiSetPpdValue("KVNote x", 0, 1);
  EXPECT_EQ(std::string::npos, EntryDialog::Settings().find("p KVNote two")) << "a new value";
}

// A choice that constrains the entries disables them but keeps their values
// (an entry has no default option to move back to); releasing frees them.
TEST(GuiConstraints, EntriesKeepTheirValues) {
  EntryDialog d;
  GuiSetPpdValue("KVCount 42", 0, 1);
  GuiSetPpdValue("KVNote hello", 0, 1);
  d.Choose("Duplex", 1);
  EXPECT_EQ(1, d.Item("KVCount")->State);
  EXPECT_EQ(1, d.Item("KVNote")->State);
  EXPECT_EQ(42, d.Count()->Current);
  EXPECT_STREQ("42", d.Count()->pValue);
  EXPECT_EQ("hello", d.NoteText());
  EXPECT_NE(std::string::npos, GuiMessage().find("is not available with Two-Sided: Long Edge")) << GuiMessage();
  d.Choose("Duplex", 0);
  EXPECT_EQ(0, d.Item("KVCount")->State);
  EXPECT_EQ(0, d.Item("KVNote")->State);
  EXPECT_EQ(42, d.Count()->Current);
}

// The job code of the entries: the number (however large against the
// item's option count) and the text fill their item's code.
TEST(GenFeatureCode, EntriesFillTheirCode) {
  EntryDialog d;
  GuiSetPpdValue("KVCount 42", 0, 1);
  GuiSetPpdValue("KVNote a(b)", 0, 1);
  pJobFeatureCode = nullptr;
  GenFeatureCode(d.Count(), "", 0);
  GenFeatureCode(d.Note(), "", 0);
  char* pCode = TakeJobFeatureCode();
  EXPECT_STREQ("42 /KVCount exch def\r\n(a\\050b\\051) /KVNote exch def\r\n", pCode);
  PutMem(pCode);
}

// The entry lines of the graphical dialog in the text dialog, which has no
// entries: they are kept as read and the other lines still apply.
TEST(GuiSettings, EntryLinesLoadInTheTextDialog) {
  TempDir Dir;
  UnixMods Mods{};
  pModelUMods = &Mods;
  pToolPath = SaveStr("%s", Dir.Path.c_str());
  pSettings = SaveStr("p KVNote hello\np KVCount 7\np Duplex DuplexNoTumble\nc Copies 3\n");
  TtyResetDialog();
  ASSERT_EQ(0, LoadPpdFile(SourcePath("tests/data/textnum.ppd").c_str()));
  RunTtyDialog(0);
  char* p = TtySettingsText();
  std::string Text = p ? p : "";
  PutMem(p);
  EXPECT_NE(std::string::npos, Text.find("p Duplex DuplexNoTumble\n")) << Text;
  EXPECT_NE(std::string::npos, Text.find("c Copies 3\n")) << Text;
  // The text dialog shows no entries but keeps their values: saving from it
  // must not lose what the graphical dialog stored.
  EXPECT_NE(std::string::npos, Text.find("p KVNote hello\np KVCount 7\n")) << Text;
  // A new dialog keeps only what its own settings hold.
  pSettings = SaveStr("p Duplex DuplexTumble\n");
  TtyResetDialog();
  RunTtyDialog(0);
  p = TtySettingsText();
  Text = p ? p : "";
  PutMem(p);
  EXPECT_EQ(std::string::npos, Text.find("KVNote")) << Text;
  FreePpdTable();
  pModelUMods = nullptr;
}

// OK, Cancel and Defaults of a feature window (ids 60 to 62) through the
// handler: the window is the button's name read as a number.
TEST(EventHandler, FeatureWindowButtons) {
  GuiDialog d(SmallPpd);
  DialogFeature* f = GuiFindFeature(Features, "Staple");
  ASSERT_NE(nullptr, f);
  std::string Window = std::to_string(f->Place);
  auto Press = [&](int Id, int Reason = XmtCR_DEFAULT) {
    XmtEvent e{};
    e.pName = Window.c_str();
    e.Id = Id;
    e.Reason = Reason;
    EventHandler(&e);
  };
  d.Choose("Staple", 1);
  Press(60);
  EXPECT_EQ(1, f->Saved);
  d.Choose("Staple", 0);
  Press(61, XmtCR_CREATE);  // not a press
  EXPECT_EQ(0, f->Current);
  Press(61);
  EXPECT_EQ(1, f->Current);
  // Another window's Cancel leaves this one alone.
  d.Choose("Staple", 0);
  std::string Other = Window;
  Window = "1";
  Press(61);
  EXPECT_EQ(0, f->Current);
  Window = Other;
  d.Choose("Staple", 1);
  Press(62);
  EXPECT_EQ(0, f->Current);
}

TEST(GetIcon, ValueOfTheIconKeyword) {
  UnixMods Mods{};
  char Duplex[] = "d0.xpm,d1.xpm";
  char Jog[] = "j0.xpm,j1.xpm ";
  char Collate[] = "c0.xpm  ";
  Mods.IconDuplex = Duplex;
  Mods.IconJog = Jog;
  Mods.IconCollate = Collate;
  Mods.Picture = Duplex;
  pModelUMods = &Mods;
  const struct {
    const char* pKeyword;
    const char* pWant;  // null: no icon
  } Cases[] = {
      {"Duplex", "d0.xpm,d1.xpm"},
      {"Jog", "j0.xpm,j1.xpm"},  // the trailing blank goes
      {"Collate", "c0.xpm "},    // only one of two
      {"MediaType", nullptr},    // a keyword of the list, not set
      {"BRStaple", nullptr},     // "IconBRStaple" is no keyword
      {"", nullptr},             // "Icon" alone neither
      {"ture", nullptr},         // nor a name that only ends one
      {nullptr, nullptr},
  };
  for (const auto& c : Cases) {
    char* pIcon = GetIcon(c.pKeyword);
    if (c.pWant)
      EXPECT_STREQ(c.pWant, pIcon) << c.pKeyword;
    else
      EXPECT_EQ(nullptr, pIcon) << (c.pKeyword ? c.pKeyword : "(null)");
    PutMem(pIcon);
  }
  // The value itself stays as the model record holds it.
  EXPECT_STREQ("j0.xpm,j1.xpm ", Mods.IconJog);
  pModelUMods = nullptr;
  EXPECT_EQ(nullptr, GetIcon("Duplex"));
}

// Items of every choice type whose keyword has an icon keyword (Duplex,
// Collate, Stapling, Jog) beside some without (InputSlot, Draft has an
// empty one).
const char IconPpd[] = R"(*PPD-Adobe: "4.3"
*OpenGroup: General/General
*OpenUI *Duplex/Two-Sided: PickOne
*DefaultDuplex: None
*Duplex None/Off: ""
*Duplex Long/Long: ""
*CloseUI: *Duplex
*OpenUI *InputSlot/Source: PickOne
*DefaultInputSlot: Tray1
*InputSlot Tray1/Tray 1: ""
*CloseUI: *InputSlot
*OpenUI *Collate/Collate: Boolean
*DefaultCollate: True
*Collate False/Off: ""
*Collate True/On: ""
*CloseUI: *Collate
*OpenUI *Draft/Draft: Boolean
*DefaultDraft: False
*Draft False/Off: ""
*Draft True/On: ""
*CloseUI: *Draft
*OpenUI *Stapling/Stapling: PickMany
*DefaultStapling: None
*Stapling None/None: ""
*Stapling Left/Left: ""
*CloseUI: *Stapling
*OpenUI *Jog/Offset: PickOne
*DefaultJog: None
*Jog None/Off: ""
*Jog Set/Per copy: ""
*CloseUI: *Jog
*CloseGroup: General
)";

// The description of IconPpd for a model record with the given fields.
struct IconDialog {
  TempDir Dir;
  std::string Desc;
  explicit IconDialog(UnixMods* pMods) {
    pModelUMods = pMods;
    features = nullptr;
    FeatureI = 0;
    std::string Path = Dir / "icons.ppd";
    WriteFile(Path, IconPpd);
    EXPECT_EQ(0, LoadPpdFile(Path.c_str()));
    Desc = GenGuiDesc();
  }
  ~IconDialog() {
    FreePpdTable();
    pModelUMods = nullptr;
  }
};

TEST(GuiDesc, IconsOnItemsWithIcons) {
  UnixMods Mods{};
  char Duplex[] = "dup_off.xpm,dup (long).xpm ";
  char Collate[] = "col0.xpm,col1.xpm";
  char Stapling[] = "staple.xpm";
  char Draft[] = " ";
  char Jog[] = "jog.xpm";
  Mods.IconDuplex = Duplex;
  Mods.IconCollate = Collate;
  Mods.IconStapling = Stapling;
  Mods.IconDraft = Draft;
  Mods.IconJog = Jog;
  IconDialog d(&Mods);
  const char* Lines[] = {
      // A name's own parentheses are escaped, the trailing blank is gone.
      "bl Duplex l(Two-Sided) L(Off,Long) h i(dup_off.xpm,dup \\(long\\).xpm);\n",
      "bl InputSlot l(Source) L(Tray 1) h;\n",
      "bt Collate l(Collate) i(col0.xpm,col1.xpm);\n",
      // Only blank: no icon list.
      "bt Draft l(Draft);\n",
      // A pick-many list takes no icon.
      "Blm Stapling l(Stapling) V(3) L(None,Left);\n",
      "bl Jog l(Offset) L(Off,Per copy) h i(jog.xpm);\n",
  };
  for (const char* pLine : Lines) EXPECT_NE(std::string::npos, d.Desc.find(pLine)) << pLine << d.Desc;
  // Without a picture the pages stand alone.
  EXPECT_NE(std::string::npos, d.Desc.find("B PrintBox {\nB ptm;\n}\n")) << d.Desc;
}

TEST(GuiDesc, PictureBesideThePages) {
  const struct {
    const char* pPicture;
    int Width;
  } Cases[] = {
      {"PI pic s(190,150) L(body.xpm 4/10);", 190},
      {"PI pic L(body.xpm 4/10);", 260},     // the picture's own size: 260
      {"PI pic s(7) L(a 0/0) s(99,1);", 7},  // the first size counts
      {"PI pic bs(50,50);", 260},            // " s(" only
      {"", 260},
      {nullptr, 260},
  };
  for (const auto& c : Cases) EXPECT_EQ(c.Width, GuiPictureWidth(c.pPicture)) << (c.pPicture ? c.pPicture : "(null)");

  UnixMods Mods{};
  char Picture[] = "PI ppicture s(190,150) L(body.xpm 4/10,unit.xpm 4/121);";
  Mods.Picture = Picture;
  IconDialog d(&Mods);
  EXPECT_NE(std::string::npos, d.Desc.find("B PrintBox h {\nB ptm;\nB ppic bo(0) s(190,-1) Sr(FT) {\n"
                                           "PI ppicture s(190,150) L(body.xpm 4/10,unit.xpm 4/121);\n}\n}\n"))
      << d.Desc;
}

TEST(GenGuiDesc, IconPathInTheToolDirectory) {
  TempDir Tool;
  char* pSavedTool = pToolPath;
  pToolPath = SaveStr("%s", Tool.Path.c_str());
  UnixMods Mods{};
  {
    IconDialog d(&Mods);
    EXPECT_EQ(Tool.Path + "/icons", IconPath);
  }
  PutMem(pToolPath);
  pToolPath = pSavedTool;
}

// A private Xvfb for a test that opens the dialog on a display: DISPLAY
// names it; it is stopped when the test ends, and gets SIGTERM when the
// test process dies. Name stays empty when it did not start. -noreset: the
// toolkit's display probe is a client that leaves, and a reset then refuses
// the next connection.
struct TestDisplay {
  pid_t Pid = -1;
  std::string Name;
  TestDisplay() {
    int Fds[2];
    if (pipe(Fds) != 0) return;
    pid_t Parent = getpid();
    Pid = fork();
    if (Pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != Parent) _exit(127);
      int Null = open("/dev/null", O_RDWR);
      dup2(Null, 0), dup2(Null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", std::to_string(Fds[1]).c_str(), "-screen", "0", "800x600x24", "-nolisten",
             "tcp", "-noreset", nullptr);
      _exit(127);
    }
    close(Fds[1]);
    // The server writes its display number once it takes connections.
    FILE* pIn = fdopen(Fds[0], "r");
    int Number = -1;
    if (pIn && Pid > 0 && fscanf(pIn, "%d", &Number) == 1 && Number >= 0) Name = ":" + std::to_string(Number);
    if (pIn) fclose(pIn);
    if (!Name.empty()) setenv("DISPLAY", Name.c_str(), 1);
  }
  ~TestDisplay() {
    if (Pid <= 0) return;
    kill(Pid, SIGTERM);
    waitpid(Pid, nullptr, 0);
  }
};

// Auto-print: in a run without a user the dialog prints at once; with one,
// the timer presses Print and nothing waits for an answer (print to file
// asks nothing). Either way the entries' values come from their controls;
// a print-to-file line of the settings diverts nothing, only the name in
// the dialog's own entry counts.
void AutoPrintWithoutAnswers() {
  TestDisplay X;
  ASSERT_NE("", X.Name) << "no Xvfb";
  TempDir Tool;
  mkdir((Tool / "db").c_str(), 0755);
  UnixMods Mods{};
  pModelUMods = &Mods;
  pToolPath = SaveStr("%s", Tool.Path.c_str());
  pPrinterQueue = SaveStr("q");
  std::string File = "kvgui_auto_" + std::to_string(getpid()) + ".ps";
  pSettings = SaveStr("f %s\np KVCount 500\np KVNote hi\n", File.c_str());
  features = nullptr;
  FeatureI = 0;
  ASSERT_EQ(0, LoadPpdFile(SourcePath("tests/data/textnum.ppd").c_str()));
  const struct {
    unsigned char Mode, Ui;  // run mode (0 command line) and the dialog wish
    const char* Count;       // typed into the number entry before the run
    const char* Want;
    int ToFile;              // the file name typed into the dialog
  } Runs[] = {{1, 0, nullptr, "100", 0}, {0, 1, "77", "77", 1}};
  for (const auto& r : Runs) {
    flDriverMode = r.Mode;
    flUserInterface = r.Ui;
    flPrintToFile = 0;
    flCancel = 0;
    pPrintToFileName = nullptr;
    if (r.Count) XmtSetText("KVCount", r.Count);
    if (r.ToFile) XmtSetText("FnOut", File.c_str());
    EXPECT_EQ(1, RunGui(1)) << int(r.Mode);
    EXPECT_EQ(0, flCancel) << int(r.Mode);
    EXPECT_EQ(r.ToFile, flPrintToFile) << int(r.Mode);
    if (r.ToFile) {
      EXPECT_STREQ(("/tmp/" + File).c_str(), pPrintToFileName) << int(r.Mode);
    } else {
      EXPECT_EQ(nullptr, pPrintToFileName) << int(r.Mode);
    }
    DialogFeature* f = GuiFindFeature(Features, "KVCount");
    ASSERT_NE(nullptr, f);
    EXPECT_STREQ(r.Want, f->pValue) << int(r.Mode);
    EXPECT_STREQ("hi", GuiFindFeature(Features, "KVNote")->pValue) << int(r.Mode);
  }
  // Accounting switched on needs a user's entry: without a user the job is
  // cancelled with a warning instead of going out without it.
  char Account[] = "%a2";
  Mods.Account = Account;
  pAccounting = SaveStr("%%a2");
  GuiSetAcctValues("AE 1");
  flDriverMode = 1;
  flUserInterface = 0;
  flCancel = 0;
  CaptureStderr Err;
  EXPECT_EQ(1, RunGui(1));
  EXPECT_EQ(1, flCancel);
  EXPECT_NE(std::string::npos, Err.Text().find("WARNING: the job needs an answer")) << Err.Text();
  flDriverMode = 0;
  flUserInterface = 0;
  flCancel = 0;
  pAccounting = nullptr;
  FreePpdTable();
  pModelUMods = nullptr;
}

// The toolkit keeps its display for the rest of the process, and the test's
// X server stops when the test ends: the dialog runs in a child process, so
// no later test of the same process talks to a server that has gone. The
// child's failures are written to standard error, which a mismatch shows.
TEST(RunGui, AutoPrintWithoutAnswers) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        AutoPrintWithoutAnswers();
        fflush(stdout);
        exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace

// A PPD of Count pick-one items <prefix>1.. whose code names them, each
// with its own order.
static std::string OrderedPpd(const char* pPrefix, int Count) {
  std::string Ppd = "*PPD-Adobe: \"4.3\"\n";
  for (int i = 1; i <= Count; i++) {
    std::string k = pPrefix + std::to_string(i);
    Ppd += "*OpenUI *" + k + "/" + k + ": PickOne\n*OrderDependency: " + std::to_string(10 * i) + " AnySetup *" + k +
           "\n*Default" + k + ": On\n*" + k + " On/On: \"%" + k + "\"\n*CloseUI: *" + k + "\n";
  }
  return Ppd;
}

// A job on the PPD at Path alone: loaded afresh, its features filled at
// their defaults and ordered. The number of setup features.
static int OrderedJob(const std::string& Path) {
  FreePpdTable();
  features = nullptr;
  FeatureI = 0;
  if (LoadPpdFile(Path.c_str()) != 0) return -1;
  FillJobFeatures();
  PSInit();
  return FeatureCnt;
}

// The job's feature order indexes the feature array it was made for; once
// that array is gone (a job without features after an ordered one), no code
// is made from the old order.
TEST(GenFeatureCode, NoFeaturesNoCodeAfterAnOrderedJob) {
  TempDir Dir;
  WriteFile(Dir / "big.ppd", OrderedPpd("Big", 6));
  ASSERT_EQ(6, OrderedJob(Dir / "big.ppd"));
  features = nullptr;
  FeatureI = 0;
  pJobFeatureCode = nullptr;
  GenPJLCode(nullptr);
  GenHeadCode(nullptr);
  GenPpdCode(0, nullptr);
  char* pCode = TakeJobFeatureCode();
  EXPECT_EQ(std::string::npos, std::string(pCode ? pCode : "").find("Big")) << pCode;
  PutMem(pCode);
  FreePpdTable();
}

// A dialog set up after a job (or after another dialog) in the same process
// gets a new feature array: the job's order must be made again for it, not
// kept from the array it replaced. The settings texts write the ordered
// features' code, so they read the order too.
TEST(PSInit, OrdersTheArrayOfALaterDialog) {
  TempDir Dir;
  WriteFile(Dir / "big.ppd", OrderedPpd("Big", 6));
  WriteFile(Dir / "small.ppd", OrderedPpd("Small", 2));
  UnixMods Mods{};
  pModelUMods = &Mods;
  pToolPath = SaveStr("%s", Dir.Path.c_str());
  const struct {
    const char* Dialog;
    void (*SetUp)();
    char* (*SettingsText)();
  } Dialogs[] = {
      {"text", [] { TtyResetDialog(); RunTtyDialog(0); }, TtySettingsText},
      {"graphical", [] { GenGuiDesc(); }, GuiSettingsText},
  };
  for (const auto& d : Dialogs) {
    // A job on the bigger PPD, ordered.
    ASSERT_EQ(6, OrderedJob(Dir / "big.ppd")) << d.Dialog;
    // Then the dialog, on a PPD with fewer features.
    FreePpdTable();
    pSettings = nullptr;
    ASSERT_EQ(0, LoadPpdFile((Dir / "small.ppd").c_str()));
    d.SetUp();
    PSInit();
    ASSERT_EQ(2, FeatureCnt) << d.Dialog;
    EXPECT_STREQ("Small1", features[FeatureIndex[0]].Keyword) << d.Dialog;
    EXPECT_STREQ("Small2", features[FeatureIndex[1]].Keyword) << d.Dialog;
    char* p = d.SettingsText();
    std::string Text = p ? p : "";
    PutMem(p);
    EXPECT_NE(std::string::npos, Text.find("%Small1")) << d.Dialog << "\n" << Text;
    EXPECT_NE(std::string::npos, Text.find("%Small2")) << d.Dialog << "\n" << Text;
    EXPECT_EQ(std::string::npos, Text.find("Big")) << d.Dialog << "\n" << Text;
  }
  FreePpdTable();
  pModelUMods = nullptr;
}
