// Tests of the dialog features and constraint propagation, on small PPDs
// and on the sample Ostrel 7300 description.
#include "driver/TtyFeature.h"

#include <string>
#include <vector>

#include "common/MemMgr.h"
#include "common/utils.h"
#include "driver/Option.h"
#include "tests/TestUtil.h"

namespace {

// A small printer: an installable feeder with a UISetDefault, an item-level
// constraint (Punch on Staple), a pick-many item with an option-level
// constraint, and a medium that forbids every paper source.
const char SmallPpd[] = R"(*PPD-Adobe: "4.3"
*OpenGroup: InstallableOptions/Installable Options
*OpenUI *OptionHCF/Feeder: Boolean
*DefaultOptionHCF: False
*OptionHCF False/Not Installed: ""
*OptionHCF True/Installed: ""
*CloseUI: *OptionHCF
*CloseGroup: InstallableOptions
*OpenGroup: General/General
*OpenUI *InputSlot/Paper Source: PickOne
*DefaultInputSlot: Tray1
*InputSlot Tray1/Tray 1: "1"
*InputSlot HCF/Feeder: "2"
*InputSlot Manual/Manual: "3"
*CloseUI: *InputSlot
*OpenUI *Punch/Punch: PickOne
*DefaultPunch: None
*Punch None/Off: ""
*Punch Yes/On: ""
*CloseUI: *Punch
*OpenUI *Staple/Stapling: PickOne
*DefaultStaple: None
*Staple None/Off: ""
*Staple Left/Left: ""
*Staple Right/Right: ""
*CloseUI: *Staple
*OpenUI *Booklet/Booklet: Boolean
*DefaultBooklet: False
*Booklet True/On: ""
*Booklet False/Off: ""
*CloseUI: *Booklet
*OpenUI *Finish/Finishing: PickMany
*DefaultFinish: None
*Finish None/None: ""
*Finish Fold/Fold: ""
*Finish Trim/Trim: ""
*CloseUI: *Finish
*OpenUI *Media/Media: PickOne
*DefaultMedia: Plain
*Media Plain/Plain: ""
*Media Film/Film: ""
*CloseUI: *Media
*CloseGroup: General
*UIConstraints: *OptionHCF False *InputSlot HCF
*UISetDefault: *OptionHCF True *InputSlot HCF
*UIConstraints: *Punch *Staple
*UIConstraints: *Booklet *Staple
*UIConstraints: *Finish Fold *Staple Right
*UIConstraints: *Media Film *InputSlot Tray1
*UIConstraints: *Media Film *InputSlot HCF
*UIConstraints: *Media Film *InputSlot Manual
)";

// Two items whose choices constrain each other round in a circle.
const char CirclePpd[] = R"(*PPD-Adobe: "4.3"
*OpenGroup: General/General
*OpenUI *X/X: PickOne
*DefaultX: x1
*X x1/x1: ""
*X x2/x2: ""
*CloseUI: *X
*OpenUI *Y/Y: PickOne
*DefaultY: y1
*Y y1/y1: ""
*Y y2/y2: ""
*CloseUI: *Y
*CloseGroup: General
*UIConstraints: *X x1 *Y y1
*UIConstraints: *X x2 *Y y2
*UIConstraints: *Y y1 *X x2
*UIConstraints: *Y y2 *X x1
)";

// The text dialog over a loaded PPD, built as the dialog builds it: one menu
// per group, a pick line per PickOne / Boolean item, a pick-many line per
// PickMany item, each with its feature and ProcessTtySelection.
struct Dialog {
  TempDir Dir;
  std::vector<TextMenuDef*> Menus;
  UnixMods Mods{};

  explicit Dialog(const std::string& Ppd, const char* pFile = nullptr) {
    pModelUMods = &Mods;
    features = nullptr;
    FeatureI = 0;
    InstallMenu = nullptr;
    flDisableFeature = flSettingDefaults = 0;
    FreePpdTable();
    std::string Path = pFile ? std::string(pFile) : Dir / "feature.ppd";
    if (!pFile) WriteFile(Path, Ppd);
    EXPECT_EQ(0, LoadPpdFile(Path.c_str()));
    NewFeatureArray(0);
    for (int g = 0; pMainGroup && g < pMainGroup->MemberCnt; g++) {
      PpdNode* n = pMainGroup->pMembers[g];
      if (n->UIType & UITypeGroup) Build(static_cast<PpdGroup*>(n));
    }
    for (TextMenuDef* m : Menus) InitMenu(m);
    ProcessMenuConstraints(nullptr);
    UpdateTtyUI();
  }
  ~Dialog() {
    FreePpdTable();
    pModelUMods = nullptr;
  }

  void Build(PpdGroup* g) {
    TextMenuDef* m = NewRec<TextMenuDef>();
    m->pTitle = g->Label;
    m->pItems = NewRec<TextMenuItem>(g->MemberCnt + 1);
    int Line = 0;
    for (int i = 0; i < g->MemberCnt; i++) {
      PpdNode* n = g->pMembers[i];
      if (!(n->UIType & UITypeChoice)) continue;
      TextMenuItem* t = &m->pItems[Line];
      t->Kind = n->UIType == UITypePickMany ? MenuKindPickMany : MenuKindPickOne;
      t->pCallback = ProcessTtySelection;
      t->SavedValue.i = -1;
      EXPECT_NE(nullptr, NewFeature(n, FeatureChoice, m, Line++));
    }
    if (strcmp(g->Name, "InstallableOptions") == 0) InstallMenu = m;
    Menus.push_back(m);
  }

  DialogFeature* F(const char* pKeyword) { return TtyFindFeature(pKeyword); }
  TextMenuItem* Line(const char* pKeyword) {
    DialogFeature* f = F(pKeyword);
    return f ? &f->pMenu->pItems[f->Place] : nullptr;
  }
  PpdItem* Item(const char* pKeyword) { return FetchPpdItemByName(pKeyword); }
  int OptionState(const char* pKeyword, int n) { return Item(pKeyword)->pOptions[n].State; }

  // The user chooses option Value (a set for pick-many) on the line.
  void Choose(const char* pKeyword, intptr_t Value) {
    TextMenuItem* t = Line(pKeyword);
    t->PrevValue = t->Value;
    t->Value.i = Value;
    DialogFeature* f = F(pKeyword);
    ProcessTtySelection(f->pMenu, t);
  }
};

}  // namespace

TEST(PickManyNoneRule, FirstOptionIsExclusive) {
  const struct {
    intptr_t Previous, New, Want;
  } Cases[] = {
      {0x1, 0x5, 0x4},  // {0} extended by 2 becomes {2}
      {0x6, 0x7, 0x1},  // {1,2} to which 0 is added becomes {0}
      {0x1, 0x0, 0x1},  // {0} emptied stays {0}
      {0x2, 0x6, 0x6}, {0x6, 0x0, 0x0}, {0x1, 0x1, 0x1},
  };
  for (const auto& c : Cases)
    EXPECT_EQ(c.Want, PickManyNoneRule(c.Previous, c.New)) << c.Previous << " " << c.New;
}

TEST(PickManyBit, SetsBeyondTheirCapacity) {
  EXPECT_EQ(1, PickManyBit(0));
  EXPECT_EQ(intptr_t(uint64_t(1) << 63), PickManyBit(63));
  EXPECT_EQ(0, PickManyBit(64));
  EXPECT_EQ(0, PickManyBit(-1));
  EXPECT_FALSE(PickManyHas(-1, 200));
  EXPECT_TRUE(PickManyHas(-1, 63));
}

TEST(NewFeature, LinksItemLineAndDefault) {
  Dialog d(SmallPpd);
  DialogFeature* f = d.F("InputSlot");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(f, d.Item("InputSlot")->pFeature);
  EXPECT_EQ(f, d.Line("InputSlot")->pUserData);
  EXPECT_STREQ("Paper Source", d.Line("InputSlot")->pLabel);
  EXPECT_STREQ("_Tray 1, Feeder,_Manual", d.Line("InputSlot")->pChoices);  // no feeder installed
  EXPECT_EQ(0, d.Line("InputSlot")->Value.i);
  EXPECT_EQ(1, d.Line("Finish")->Value.i);  // pick-many: the default as a set
  EXPECT_EQ(7, FeatureI);
  // Sized from the PPD: two groups and seven items; the end entry stays.
  while (NewFeature(nullptr, FeatureNumber, nullptr, 0)) {
  }
  EXPECT_EQ(9, FeatureI);
  EXPECT_EQ(FeatureEnd, features[FeatureI].Type);
}

TEST(NewFeature, LineShowsTheLabelsFirstLine) {
  char Label[] = "Two\\, sided \\(x\\)\nlines";
  PpdItem Item{};
  Item.Name = const_cast<char*>("K");
  Item.Label = Label;
  Item.UIType = UITypePickOne;
  TextMenuItem Lines[2]{};
  TextMenuDef Menu{};
  Menu.pItems = Lines;
  NewFeatureArray(1);
  DialogFeature* f = NewFeature(&Item, FeatureChoice, &Menu, 0);
  ASSERT_NE(nullptr, f);
  // The loader's escapes do not show.
  EXPECT_STREQ("Two, sided (x)", Lines[0].pLabel);
  EXPECT_STREQ("Two\\, sided \\(x\\)", Item.Label);
  EXPECT_EQ(nullptr, Lines[0].pChoices);  // no options, no choices
  EXPECT_EQ(f, Item.pFeature);
  EXPECT_STREQ("K", f->Keyword);
  EXPECT_EQ(f, TtyFindFeature("K"));
  EXPECT_EQ(nullptr, NewFeature(&Item, FeatureChoice, &Menu, 0));
}

TEST(ProcessTtySelection, ItemLevelConstraintHidesResetsAndReleases) {
  // Punch "Yes" and Booklet "True" constrain the whole Staple item; "None"
  // and "False" (stored first) release it.
  for (const char* pMaster : {"Punch", "Booklet"}) {
    Dialog d(SmallPpd);
    d.Choose("Staple", 2);
    d.Choose(pMaster, 1);
    EXPECT_EQ(1, d.Item("Staple")->State) << pMaster;
    EXPECT_EQ(MenuStateHidden, d.Line("Staple")->State) << pMaster;
    EXPECT_EQ(0, d.Line("Staple")->Value.i) << pMaster;  // back to its default
    EXPECT_EQ(0, d.OptionState("Staple", 0)) << pMaster;
    EXPECT_EQ(1, d.OptionState("Staple", 1)) << pMaster;
    EXPECT_EQ(1, d.OptionState("Staple", 2)) << pMaster;
    d.Choose(pMaster, 0);
    EXPECT_EQ(0, d.Item("Staple")->State) << pMaster;
    EXPECT_EQ(MenuStateNormal, d.Line("Staple")->State) << pMaster;
    for (int k = 0; k < 3; k++) EXPECT_EQ(0, d.OptionState("Staple", k)) << pMaster << k;
    EXPECT_STREQ("_Off,_Left,_Right", d.Line("Staple")->pChoices) << pMaster;
  }
}

TEST(ProcessTtySelection, PickManySetsApplyAndRelease) {
  Dialog d(SmallPpd);
  d.Choose("Finish", 0x3);  // {0} extended by Fold becomes {Fold}
  EXPECT_EQ(0x2, d.Line("Finish")->Value.i);
  EXPECT_EQ(1, d.OptionState("Staple", 2));
  EXPECT_STREQ("_Off,_Left, Right", d.Line("Staple")->pChoices);
  d.Choose("Finish", 0x6);
  EXPECT_EQ(1, d.OptionState("Staple", 2));
  d.Choose("Finish", 0x7);  // None added to {Fold, Trim} becomes {None}
  EXPECT_EQ(0x1, d.Line("Finish")->Value.i);
  EXPECT_EQ(0, d.OptionState("Staple", 2));
}

TEST(ProcessTtySelection, InstallableOptionSetsDefaultsAndReleases) {
  Dialog d(SmallPpd);
  EXPECT_EQ(1, d.OptionState("InputSlot", 1));  // no feeder: its tray is constrained
  EXPECT_STREQ("_Tray 1, Feeder,_Manual", d.Line("InputSlot")->pChoices);
  d.Choose("OptionHCF", 1);
  EXPECT_EQ(0, d.OptionState("InputSlot", 1));
  EXPECT_EQ(1, d.Line("InputSlot")->Value.i);  // the UISetDefault jump
  EXPECT_EQ(1, d.Line("InputSlot")->Default.i);
  EXPECT_EQ(2, d.Item("InputSlot")->DefaultPos);
  EXPECT_STREQ("HCF", d.Item("InputSlot")->DefaultOption);
  EXPECT_EQ(0, flDisableFeature);
}

TEST(ProcessTtySelection, OptionHeldByTwoConstraintsStaysHeldWhenOneIsReleased) {
  // The feeder's tray is held by the feeder not installed and by Film;
  // going back to Plain releases only Film's hold.
  Dialog d(SmallPpd);
  d.Choose("Media", 1);
  EXPECT_EQ(1, d.OptionState("InputSlot", 1));
  d.Choose("Media", 0);
  EXPECT_EQ(0, d.OptionState("InputSlot", 0));
  EXPECT_EQ(1, d.OptionState("InputSlot", 1));
  EXPECT_EQ(0, d.OptionState("InputSlot", 2));
  EXPECT_STREQ("_Tray 1, Feeder,_Manual", d.Line("InputSlot")->pChoices);
}

TEST(ProcessConstrainedTtyUIs, AllOptionsConstrainedLeavesTheItem) {
  Dialog d(SmallPpd);
  d.Choose("InputSlot", 2);
  d.Choose("Media", 1);  // Film forbids every source
  for (int k = 0; k < 3; k++) EXPECT_EQ(1, d.OptionState("InputSlot", k)) << k;
  EXPECT_EQ(2, d.Line("InputSlot")->Value.i);
  ProcessConstrainedTtyUIs();
  EXPECT_EQ(2, d.Line("InputSlot")->Value.i);
  EXPECT_STREQ(" Tray 1, Feeder, Manual", d.Line("InputSlot")->pChoices);
}

TEST(FeatureRepair, ItemsThatConstrainEachOtherEnd) {
  for (int DefaultFirst = 0; DefaultFirst < 2; DefaultFirst++) {
    Dialog d(CirclePpd);
    d.Line("X")->Value.i = 0;
    d.Line("Y")->Value.i = 1;
    ProcessMenuConstraints(nullptr);
    int Moves = FeatureRepair(&TtyTwin, features, FeatureI, DefaultFirst, nullptr);
    EXPECT_LE(Moves, 4) << DefaultFirst;  // each item moves at most once per option
  }
}

// A forbidden pair of choices set without propagation (as settings or
// options may leave them) is mended: in the graphical dialog's mode the
// constrained side goes to its default when that is free; the text dialog
// leaves a selection whose default is free for the user to see.
TEST(FeatureRepair, ForbiddenPairIsMended) {
  const struct {
    const char *Master, *Slave;
    intptr_t MasterValue, SlaveValue;
    int DefaultFirst;
    intptr_t WantSlave;
  } Cases[] = {
      {"Finish", "Staple", 0x2, 2, 1, 0},     // Fold forbids Right: back to None
      {"OptionHCF", "InputSlot", 0, 1, 1, 0},  // no feeder, its tray: back to Tray 1
      {"Finish", "Staple", 0x2, 2, 0, 2},     // text dialog: left as it is
  };
  for (const auto& c : Cases) {
    Dialog d(SmallPpd);
    d.Line(c.Master)->Value.i = c.MasterValue;
    d.Line(c.Slave)->Value.i = c.SlaveValue;
    ProcessMenuConstraints(nullptr);
    ASSERT_EQ(1, d.OptionState(c.Slave, static_cast<int>(c.SlaveValue))) << c.Slave;
    FeatureRepair(&TtyTwin, features, FeatureI, c.DefaultFirst, nullptr);
    EXPECT_EQ(c.MasterValue, d.Line(c.Master)->Value.i) << c.Master << " " << c.DefaultFirst;
    EXPECT_EQ(c.WantSlave, d.Line(c.Slave)->Value.i) << c.Slave << " " << c.DefaultFirst;
    EXPECT_EQ(c.WantSlave != c.SlaveValue ? 0 : 1, d.OptionState(c.Slave, static_cast<int>(d.Line(c.Slave)->Value.i)))
        << c.Slave << " " << c.DefaultFirst;
  }
}

TEST(CheckTtyOption, DefaultTakenEvenWhenConstrainedClearsEverySlot) {
  Dialog d(SmallPpd);
  d.Choose("InputSlot", 2);
  PpdItem* pSlot = d.Item("InputSlot");
  PpdOption* pTray = &pSlot->pOptions[0];
  PpdNode Masters[3]{};
  for (int i = 0; i < 3; i++) AddMasterToSlave(&Masters[i], pTray);
  pTray->ConstraintRefs = 3;
  pTray->State = 1;
  CheckTtyOption(pSlot);
  EXPECT_EQ(0, d.Line("InputSlot")->Value.i);
  EXPECT_EQ(2, d.Line("InputSlot")->PrevValue.i);
  EXPECT_EQ(0, pTray->State);
  EXPECT_EQ(0, pTray->ConstraintRefs);
  for (int i = 0; i < PpdMaxMasters; i++) {
    EXPECT_EQ(nullptr, NodeMaster(pTray, i)) << i;
    EXPECT_EQ(0, NodeMasterRefs(pTray, i)) << i;
  }
}

TEST(ProcessConstraints, RestrictedFeatureCountsOnlyWhenListed) {
  for (const char* pList : {static_cast<const char*>(nullptr), "Media, Punch"}) {
    Dialog d(SmallPpd);
    d.Mods.ProcessConstraints = const_cast<char*>(pList);
    EXPECT_EQ(1, TtyApplyHide("Punch Yes,\n  Bogus Value, Media"));
    EXPECT_EQ(1, d.F("Punch")->flRestricted);
    EXPECT_EQ(MenuStateHidden, d.Line("Punch")->State);
    EXPECT_EQ(1, d.Line("Punch")->Value.i);
    DialogFeature* f = d.F("Punch");
    ProcessConstraints(f->pMenu, f->Place);
    EXPECT_EQ(pList ? 1 : 0, d.Item("Staple")->State) << (pList ? pList : "(none)");
    UpdateTtyUI();
    EXPECT_EQ(MenuStateHidden, d.Line("Punch")->State);  // a fixed line stays hidden
    EXPECT_EQ(0, TtyFixFeature("Punch", "None"));        // and fixed
  }
}

TEST(UpdateTtyUI, OptionHideListAndJobTypeChoices) {
  const char Ppd[] = R"(*PPD-Adobe: "4.3"
*OpenGroup: Job/Job
*JCLOpenUI *JobType/Job Type: PickOne
*DefaultJobType: Normal
*JobType Normal/Normal: ""
*JobType Fax/Fax: ""
*JobType Delay/Delay: ""
*JobType Secure/Secure: ""
*JCLCloseUI: *JobType
*OpenUI *Color/Colour: PickOne
*DefaultColor: Yes
*Color Yes/Yes: ""
*Color No/No: ""
*CloseUI: *Color
*CloseGroup: Job
*UIConstraints: *JobType Secure *Color No
)";
  Dialog d(Ppd);
  EXPECT_STREQ("_Normal, Fax, Delay,_Secure", d.Line("JobType")->pChoices);
  d.Mods.OptionHideList = const_cast<char*>("Color");
  d.Choose("JobType", 3);
  EXPECT_EQ(1, d.OptionState("Color", 1));
  EXPECT_STREQ("_Yes,_No", d.Line("Color")->pChoices);  // listed: not touched
}

TEST(ProcessStateConstraints, PickManyWiderThanASet) {
  std::string Ppd =
      "*PPD-Adobe: \"4.3\"\n*OpenGroup: G/G\n*OpenUI *Wide/Wide: PickMany\n*DefaultWide: o68\n";
  for (int k = 0; k < 70; k++)
    Ppd += "*Wide o" + std::to_string(k) + "/o" + std::to_string(k) + ": \"\"\n";
  Ppd +=
      "*CloseUI: *Wide\n*OpenUI *Side/Side: PickOne\n*DefaultSide: a\n*Side a/a: \"\"\n*Side b/b: "
      "\"\"\n"
      "*CloseUI: *Side\n*CloseGroup: G\n*UIConstraints: *Wide o2 *Side b\n*UIConstraints: *Wide "
      "o66 *Side a\n";
  Dialog d(Ppd);
  EXPECT_EQ(1, d.Line("Wide")->Value.i);  // option 68 cannot be held: the set starts as {0}
  ProcessStateConstraints(d.Item("Wide"), -1, 1);
  EXPECT_EQ(1, d.OptionState("Side", 1));
  EXPECT_EQ(0, d.OptionState("Side", 0));
  ProcessStateConstraints(d.Item("Wide"), -1, 0);
  EXPECT_EQ(0, d.OptionState("Side", 1));
}

TEST(ProcessTtySelection, SampleFinisherEnablesAndDisablesStapling) {
  Dialog d("", (SourcePath("data/ppd/ostrel7300.ppd")).c_str());
  ASSERT_NE(nullptr, d.F("BRStaple"));
  ASSERT_NE(nullptr, InstallMenu);
  EXPECT_EQ(MenuStateNormal, d.Line("BRStaple")->State);
  d.Choose("OptionFinisher", 0);  // not installed
  EXPECT_EQ(1, d.Item("BRStaple")->State);
  EXPECT_EQ(MenuStateHidden, d.Line("BRStaple")->State);
  EXPECT_EQ(0, d.Line("BRStaple")->Value.i);
  EXPECT_EQ(1, d.OptionState("OutputBin", GetPpdOptionPos(d.Item("OutputBin"), "Sorter") - 1));
  d.Choose("OptionFinisher", 1);  // installed again
  EXPECT_EQ(0, d.Item("BRStaple")->State);
  EXPECT_EQ(MenuStateNormal, d.Line("BRStaple")->State);
  for (int k = 0; k < d.Item("BRStaple")->OptionCnt; k++)
    EXPECT_EQ(0, d.OptionState("BRStaple", k)) << k;
  EXPECT_EQ(0, d.OptionState("OutputBin", GetPpdOptionPos(d.Item("OutputBin"), "Sorter") - 1));
  EXPECT_EQ('_', d.Line("BRStaple")->pChoices[0]);
  EXPECT_EQ(nullptr, strstr(d.Line("BRStaple")->pChoices, ", "));  // every choice shown
}

TEST(UpdateTtyUI, ConstrainedCurrentChoiceIsHiddenAndTheLineMovesOn) {
  // Fold forbids Right; Staple's default is free, so the repair walk leaves
  // the line, and hiding the choice moves its value to the next shown one.
  Dialog d(SmallPpd);
  d.Choose("Staple", 2);
  d.Choose("Finish", 0x2);
  EXPECT_EQ(1, d.OptionState("Staple", 2));
  EXPECT_STREQ("_Off,_Left, Right", d.Line("Staple")->pChoices);
  EXPECT_EQ(0, d.Line("Staple")->Value.i);
  EXPECT_EQ(2, d.Line("Staple")->PrevValue.i);
}

TEST(UpdateTtyUI, ChoicesAreShownOrHiddenInOptionOrder) {
  // Media m1 hides Tray b, m2 hides Tray a. With Tray on a (its default c is
  // free, so the repair walk leaves it) the change to m2 hides a while b is
  // still hidden: taken in option order the line moves on to c, and b is
  // shown after.
  const char Ppd[] = R"(*PPD-Adobe: "4.3"
*OpenGroup: General/General
*OpenUI *Media/Media: PickOne
*DefaultMedia: m1
*Media m1/m1: ""
*Media m2/m2: ""
*CloseUI: *Media
*OpenUI *Tray/Tray: PickOne
*DefaultTray: c
*Tray a/a: ""
*Tray b/b: ""
*Tray c/c: ""
*CloseUI: *Tray
*CloseGroup: General
*UIConstraints: *Media m1 *Tray b
*UIConstraints: *Media m2 *Tray a
)";
  Dialog d(Ppd);
  d.Choose("Tray", 0);
  ASSERT_STREQ("_a, b,_c", d.Line("Tray")->pChoices);
  ASSERT_EQ(0, d.Line("Tray")->Value.i);
  d.Choose("Media", 1);
  EXPECT_STREQ(" a,_b,_c", d.Line("Tray")->pChoices);
  EXPECT_EQ(2, d.Line("Tray")->Value.i);
}
