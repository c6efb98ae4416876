// Tests of the graphical dialog's pure parts: ids, custom paper limits, the
// description made from a PPD (escaped labels, nested groups, many groups)
// and the constraints shown after a choice, without a display.
#include "driver/GuiUtils.h"

#include <set>
#include <string>

#include "common/MemMgr.h"
#include "driver/Option.h"
#include "tests/TestUtil.h"
#include "xmt/XmtNew.h"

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

}  // namespace
