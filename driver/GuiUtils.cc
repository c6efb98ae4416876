// GuiUtils.cc - the graphical print dialog (see GuiUtils.h).
#include "driver/GuiUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/Dbm.h"
#include "common/Hash.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/Fax.h"
#include "driver/Option.h"
#include "driver/PageSet.h"
#include "driver/TtyJob.h"
#include "driver/TtyUtils.h"
#include "driver/XTtyP.h"
#include "xmt/XmtFormat.h"
#include "xmt/XmtHelp.h"
#include "xmt/XmtNew.h"
#include "xmt/XmtPixmap.h"
#include "xmt/XmtString.h"
#include "xmt/XmtUtils.h"
// clang-format off
#include <Xm/List.h>
// clang-format on

DialogFeature*& Features = features;
int InstallOptions = -1;
unsigned char flUpdateGUI = 0;

static int GuiFeatureCap = 0;
static std::string GuiMsg;
static unsigned char flGuiReady = 0;
static unsigned char flGuiInteractive = 0;
static int AutoPrintTimer = 0;
// Why the last save of the settings failed.
static std::string GuiSaveError;

// The dialog's fixed ids.
enum {
  IdFax = 10,
  IdFileType = 50,
  IdMainPrint = 51,
  IdMainSave = 52,
  IdMainCancel = 53,
  IdMainDefaults = 54,
  IdMainHelp = 55,
  IdSetName = 56,
  IdOverwrite = 57,
  IdTextButton = 58,
  IdProfileButton = 59,
  IdWinOk = 60,  // OK, Cancel and Defaults of a feature window
  IdWinCancel = 61,
  IdWinDefaults = 62,
  IdTextHelp = 63,
  IdPages = 64,  // the page range, pages per sheet and reverse order
  IdNup = 65,
  IdReverse = 66,
  IdTextWin = 69,
  IdProfileWin = 80,
  IdProfileList = 81,
  IdProfileOk = 82,
  IdProfileSave = 83,
  IdProfileClose = 84,
  IdProfileDelete = 85,
  IdProfileHelp = 86,
  IdBPInputSlot = 87,
  IdBPPageSize = 88,
  IdActWin = 90,
  IdActOk = 91,
  IdSaveFailed = 97,
  IdFileAnswer = 98,
  IdRawAnswer = 99,
  IdCPapWin = 1000,
  IdSecWin = 20000,
  IdSecOk = 20010,
  IdSecCancel = 20011,
  IdDelay = 20020,
  IdPrfWin = 20100,
  IdPrfOk = 20110,
  IdPrfCancel = 20111,
  IdAcctCancel = 20121,
  IdCPapAnswer = 20130,
  IdCPapControls = 20131,
  IdFontName = 20140,
  IdTextControls = 20141,
  IdMeterWin = 20200,
  IdMeterType = 20210,
  IdAcctType = 20300,
  IdAcctSwitches = 20301,
};
// Group ids start here; a group's tab number is its id / 100.
constexpr int GuiFirstGroupId = 100;

static const char GuiFileQuestion[] = "Print to the file %s on %s?";
static const char GuiFileRefused[] = "You may not write the file %s.";
static const char GuiConflictFmt[] = "%s: %s is not available with %s: %s";
static const char GuiItemConflictFmt[] = "%s is not available with %s: %s";
static const char GuiPagesRefused[] = "Pages %s: give page numbers and ranges such as 1-3,7 or 5-";
static const char GuiUnanswered[] = "the job needs an answer in the print dialog and nobody can give it: not printed";

// ------------------------------------------------------------- ids

int GuiIdCollides(int First, int Last) {
  static const int Fixed[][2] = {{10, 10}, {50, 99}, {1000, 1000}, {20000, 20300}};
  for (const auto& r : Fixed)
    if (First <= r[1] && Last >= r[0]) return 1;
  return 0;
}

int GuiNextGroupId(int Id, int Used) {
  int Next = (Id / 100 + 1) * 100;
  while (Next <= Used) Next += 100;
  while (GuiIdCollides(Next, Next + 99)) Next += 100;
  return Next;
}

// ------------------------------------------------------- custom paper

static std::string CPapFormat(double Min, double Max) {
  char Buf[96];
  snprintf(Buf, sizeof Buf, "f%3.3f,%3.3f", Min, Max);
  return Buf;
}

std::string CPapWidthFormat(const double Limits[4], int Unit) {
  return CPapFormat(CvtFloatFormat(Limits[0], 2, Unit), CvtFloatFormat(Limits[2], 2, Unit));
}

std::string CPapHeightFormat(const double Limits[4], int Unit) {
  return CPapFormat(CvtFloatFormat(Limits[1], 2, Unit), CvtFloatFormat(Limits[3], 2, Unit));
}

// ------------------------------------------------------- catalogue

static std::string CatText(int Set, int Number, const char* pEnglish) { return DialogCatText(Set, Number, pEnglish); }
static std::string CatFormat(int Set, int Number, const char* pEnglish) { return DialogCatFormat(Set, Number, pEnglish); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class... Args>
static std::string Fmt(const std::string& Format, Args... a) {
  int n = snprintf(nullptr, 0, Format.c_str(), a...);
  if (n < 0) return std::string();
  std::string Out(n + 1, '\0');
  snprintf(&Out[0], Out.size(), Format.c_str(), a...);
  Out.resize(n);
  return Out;
}
#pragma GCC diagnostic pop

// An outside text made safe as one argument of a description.
static std::string Esc(const char* pText) { return XmtEscape(pText ? pText : ""); }

// The label shown for a node: its Label's first line, else its Name.
static std::string NodeLabel(const PpdNode* p) {
  // Translated labels keep the escapes of their catalogue.
  std::string Label = XmtUnescape(p->Label && *p->Label ? p->Label : (p->Name ? p->Name : ""));
  size_t Nl = Label.find('\n');
  if (Nl != std::string::npos) Label.resize(Nl);
  return Label;
}

// The longest label a control shows; a longer one is cut with "..." (the
// help pages show it whole), so that no PPD label makes the window wider
// than the screen.
constexpr size_t GuiLabelMax = 48;

// The label of a control: NodeLabel, cut to GuiLabelMax bytes without
// splitting a UTF-8 character.
static std::string ControlLabel(const PpdNode* p) {
  std::string Label = NodeLabel(p);
  if (Label.size() <= GuiLabelMax) return Label;
  size_t Cut = GuiLabelMax - 3;
  while (Cut > 0 && (static_cast<unsigned char>(Label[Cut]) & 0xC0) == 0x80) Cut--;
  return Label.substr(0, Cut) + "...";
}

// ------------------------------------------------------- dialog state

static bool HasOptions(const PpdItem* p) { return p && p->OptionCnt > 0 && p->pOptions; }

static bool IsGuiInstall(const DialogFeature* f) { return InstallOptions >= 0 && f->Place == InstallOptions; }

// The control's value of an option index: option menus count from 1,
// toggles show the index itself (the option other than True comes first).
static intptr_t ControlValue(const DialogFeature* f, intptr_t Current) {
  PpdItem* pItem = FeatureItem(f);
  if (pItem && pItem->UIType == UITypeBoolean) return Current;
  return Current + 1;
}

static void SetControl(DialogFeature* f) {
  if (!f->pControl || f->Type != FeatureChoice) return;
  PpdItem* pItem = FeatureItem(f);
  if (pItem && pItem->UIType == UITypePickMany) {
    // A pick-many list selects every member of the set.
    Widget W = XmtGetWidget(f->pControl);
    if (!W || !XmIsList(W)) return;
    XmListDeselectAllItems(W);
    for (int k = 0; k < pItem->OptionCnt; k++)
      if (PickManyHas(f->Current, k)) XmListSelectPos(W, k + 1, False);
    return;
  }
  XmtData* pObj = XmtFindObject(f->pControl);
  intptr_t Shown = pObj ? pObj->Value.i : -1;
  XmtSetValuePF(f->pControl, ControlValue(f, f->Current), 0);
  // Setting a value does not select its icon as a user's choice does.
  if (pObj && pObj->Value.i != Shown) XmtSelectIcon(pObj, static_cast<int>(f->Current));
}

// The default option of an item as a feature value (a set for pick-many).
static intptr_t DefaultGuiValue(const PpdItem* pItem) {
  int k = pItem->DefaultPos > 0 ? pItem->DefaultPos - 1 : 0;
  return pItem->UIType == UITypePickMany ? PickManyBit(k) : k;
}

static intptr_t GuiGetCurrent(DialogFeature* f) { return f->Current; }
static intptr_t GuiGetPrevious(DialogFeature* f) { return f->Previous; }
static void GuiSetCurrent(DialogFeature* f, intptr_t Value) {
  f->Previous = f->Current;
  f->Current = Value;
  SetControl(f);
}

static const FeatureTwin GuiTwin = {GuiGetCurrent, GuiGetPrevious, GuiSetCurrent, CheckCurrentOption};

static int CountFeatureSlots() {
  int Cnt = 0;
  for (PpdNode* p = WalkPpdTable(UITypeGroup | UITypeChoice | UITypeText | UITypeNumber, 0, nullptr); p;
       p = WalkPpdTable(UITypeGroup | UITypeChoice | UITypeText | UITypeNumber, 1, nullptr))
    Cnt++;
  return Cnt;
}

static DialogFeature* NewGuiFeatureArray() {
  int Cnt = CountFeatureSlots() + 4;
  PutMem(features);
  features = NewRec<DialogFeature>(Cnt + 1);
  GuiFeatureCap = features ? Cnt : 0;
  FeatureI = 0;
  flFeaturesOrdered = 0;
  return features;
}

DialogFeature* NewGuiFeature(PpdNode* pItem, int Type, const char* pControl, int Window) {
  if (!features || FeatureI >= GuiFeatureCap) return nullptr;
  DialogFeature* f = &features[FeatureI++];
  *f = DialogFeature{};
  f->pItem = pItem;
  f->Type = Type;
  f->pControl = pControl ? SaveStr("%s", pControl) : nullptr;
  f->Place = Window;
  if (pItem) {
    f->Keyword = pItem->Name;
    pItem->pFeature = f;
  }
  PpdItem* pChoice = FeatureItem(f);
  if (Type == FeatureChoice && HasOptions(pChoice)) f->Current = f->Previous = f->Saved = DefaultGuiValue(pChoice);
  return f;
}

DialogFeature* GuiFindFeature(DialogFeature* pArray, const char* pKeyword) {
  if (!pArray || !pKeyword) return nullptr;
  for (int i = 0; i < FeatureI && pArray[i].Type != FeatureEnd; i++)
    if (pArray[i].Keyword && strcmp(pArray[i].Keyword, pKeyword) == 0) return &pArray[i];
  return nullptr;
}

void SetGuiConstraints(PpdNode* pSource, PpdConstraint* pList, int Count, int Apply) {
  FeatureSetConstraints(&GuiTwin, pList, Count, Apply, pSource);
}

// An entry keeps its value: only choices move back to their default.
void CheckCurrentOption(PpdItem* pItem) {
  if (pItem && pItem->pFeature && pItem->pFeature->Type == FeatureChoice) FeatureCheckOption(&GuiTwin, pItem);
}

void ProcessGuiConstraints(DialogFeature* pFeature) {
  if (!pFeature) return;
  FeaturePropagate(&GuiTwin, pFeature, pFeature->Current, pFeature->Previous, 1);
}

void ProcessGuiConstraintsUI(PpdItem* pItem, int Old, int New) {
  if (!pItem || !pItem->pFeature || pItem->State) return;
  FeaturePropagate(&GuiTwin, pItem->pFeature, New, Old, 1);
}

void SetGuiIODefaults(DialogFeature* pFeature) {
  PpdItem* pItem = FeatureItem(pFeature);
  if (!HasOptions(pItem) || pFeature->Current < 0 || pFeature->Current >= pItem->OptionCnt) return;
  PpdOption* o = &pItem->pOptions[pFeature->Current];
  for (int i = 0; NodeSetDefaults(o) && i < NodeSetDefaultCnt(o); i++) {
    PpdConstraint* r = &NodeSetDefaults(o)[i];
    PpdItem* pTarget = r->pItem && !(r->pItem->UIType & UITypeGroup) ? r->pItem : nullptr;
    int Pos = pTarget && r->Option ? GetPpdOptionPos(pTarget, r->Option) : 0;
    if (!Pos) continue;
    pTarget->DefaultOption = pTarget->pOptions[Pos - 1].Name;
    pTarget->DefaultPos = Pos;
    DialogFeature* t = pTarget->pFeature;
    if (!t) continue;
    t->Previous = t->Current;
    t->Current = Pos - 1;
    if (t->Previous != t->Current)
      ProcessGuiConstraintsUI(pTarget, static_cast<int>(t->Previous), static_cast<int>(t->Current));
    SetControl(t);
  }
}

// The first free option from the default, then from the first.
static void FreeCurrentOption(DialogFeature* f) {
  PpdItem* pItem = FeatureItem(f);
  if (!HasOptions(pItem) || pItem->UIType == UITypePickMany) return;
  if (f->Current < 0 || f->Current >= pItem->OptionCnt || !pItem->pOptions[f->Current].State) return;
  int Def = pItem->DefaultPos > 0 ? pItem->DefaultPos - 1 : 0;
  int Pick = -1;
  if (Def < pItem->OptionCnt && !pItem->pOptions[Def].State) Pick = Def;
  for (int k = 0; Pick < 0 && k < pItem->OptionCnt; k++)
    if (!pItem->pOptions[k].State) Pick = k;
  if (Pick >= 0) GuiSetCurrent(f, Pick);
}

void ProcessGuiWinConstraints(int Window) {
  unsigned char Saved = flDisableFeature;
  for (int i = 0; features && i < FeatureI; i++) {
    DialogFeature* f = &features[i];
    if (f->Type != FeatureChoice || !f->pItem || (Window != -1 && f->Place != Window)) continue;
    FreeCurrentOption(f);
    flDisableFeature = IsGuiInstall(f) ? 1 : 0;
    ProcessGuiConstraints(f);
  }
  flDisableFeature = Saved;
}

void ProcessConstrainedUIs() { FeatureRepair(&GuiTwin, features, FeatureI, 1, IsGuiInstall); }

static void SetNamedState(const char* pName, int State) {
  if (State == 0 || State == 2) XmtEnable(pName);
  if (State == 2) XmtShow(pName);
  if (State == 1) XmtDisable(pName);
  if (State == 3) XmtHide(pName);
}

void SetGuiState(PpdNode* pItem, int Option, int State) {
  if (!pItem || !pItem->pFeature || !pItem->Name) return;
  DialogFeature* f = pItem->pFeature;
  if (pItem->UIType & UITypeGroup) {
    if (f->pControl) (State == 0 || State == 2) ? XmtEnable(f->pControl) : XmtDisable(f->pControl);
    return;
  }
  std::string Name = pItem->Name;
  if (pItem->UIType == UITypeBoolean) {
    (State == 0 || State == 2) ? XmtEnable(Name.c_str()) : XmtDisable(Name.c_str());
    return;
  }
  if (pItem->UIType & (UITypeText | UITypeNumber)) {
    State == 0 ? XmtEnable(Name.c_str()) : XmtDisable(Name.c_str());
    return;
  }
  if (Option >= 0) {
    SetNamedState(Fmt(std::string("%s_%i"), Name.c_str(), Option + 1).c_str(), State);
    return;
  }
  SetNamedState((Name + "_B1").c_str(), State);
}

static bool HasSetDefaults(const PpdNode* p) { return p && NodeSetDefaults(p) && NodeSetDefaultCnt(p) > 0; }

// The current option of a choice feature (the first of a pick-many set).
static PpdOption* CurrentGuiOption(DialogFeature* f) {
  PpdItem* pItem = FeatureItem(f);
  if (f->Type != FeatureChoice || !HasOptions(pItem)) return nullptr;
  if (pItem->UIType == UITypePickMany) {
    for (int k = 0; k < pItem->OptionCnt; k++)
      if (PickManyHas(f->Current, k)) return &pItem->pOptions[k];
    return nullptr;
  }
  if (f->Current < 0 || f->Current >= pItem->OptionCnt) return nullptr;
  return &pItem->pOptions[f->Current];
}

// The choice the user made last: the message area names what it rules out
// rather than a conflict that stood before it (null outside that update).
static DialogFeature* pLastChoice = nullptr;

// The first whole item and the first single option that UpdateGUI finds
// ruled out, named with what rules them out.
static std::string GuiItemConflict, GuiOptionConflict;

// Notes a master of a constrained node for the message area: the item and
// its current option whose constraints are in force. While a choice is
// being taken only that choice is named; a whole item ruled out is named
// without an option of its own.
static void NoteConflict(const PpdItem* pItem, const PpdNode* pNode) {
  std::string& Note = pNode == pItem ? GuiItemConflict : GuiOptionConflict;
  if (!Note.empty() || !pNode->State) return;
  for (int k = 0; k < PpdMaxMasters; k++) {
    const PpdNode* m = NodeMaster(pNode, k);
    if (!m) continue;
    for (int i = 0; i < FeatureI; i++) {
      if (pLastChoice && &features[i] != pLastChoice) continue;
      PpdItem* pOwner = FeatureItem(&features[i]);
      PpdOption* o = CurrentGuiOption(&features[i]);
      if (!pOwner || !o || (m != pOwner && m != o)) continue;
      if (pNode == pItem)
        Note = Fmt(CatFormat(20, 162, GuiItemConflictFmt), NodeLabel(pItem).c_str(), NodeLabel(pOwner).c_str(),
                   NodeLabel(o).c_str());
      else
        Note = Fmt(CatFormat(20, 161, GuiConflictFmt), NodeLabel(pItem).c_str(), NodeLabel(pNode).c_str(),
                   NodeLabel(pOwner).c_str(), NodeLabel(o).c_str());
      return;
    }
  }
}

void UpdateGUI() {
  flUpdateGUI = 1;
  GuiItemConflict.clear();
  GuiOptionConflict.clear();
  ProcessConstrainedUIs();
  int Flag = flDisableFeature;
  for (int i = 0; features && i < FeatureI; i++) {
    DialogFeature* f = &features[i];
    PpdNode* pNode = f->pItem;
    if (!pNode) continue;
    PpdItem* pItem = FeatureItem(f);
    bool Off = pNode->State != 0;
    if (pNode->UIType & UITypeGroup) {
      if (pNode->Name && strcmp(pNode->Name, "InstallableOptions") == 0 && !flGenSettings) continue;
    } else if (pNode->UIType == UITypeBoolean) {
      for (int k = 0; HasOptions(pItem) && k < pItem->OptionCnt && k < 2; k++) Off = Off || pItem->pOptions[k].State;
    } else if ((pNode->UIType == UITypePickOne || pNode->UIType == UITypePickMany) && HasOptions(pItem)) {
      for (int k = 0; k < pItem->OptionCnt; k++) {
        SetGuiState(pItem, k, (pItem->pOptions[k].State ? 1 : 0) + Flag);
        NoteConflict(pItem, &pItem->pOptions[k]);
      }
      SetControl(f);
    }
    if (Off && pItem) NoteConflict(pItem, pNode);
    SetGuiState(pNode, -1, (Off ? 1 : 0) + Flag);
  }
  // A whole item ruled out says more than one of its choices.
  if (GuiMsg.empty()) GuiMsg = GuiItemConflict.empty() ? GuiOptionConflict : GuiItemConflict;
  flUpdateGUI = 0;
}

const std::string& GuiMessage() { return GuiMsg; }

static bool IsProtected(const DialogFeature* f) { return flProtectInstallOptions && IsGuiInstall(f); }

void SetGuiDefaults(int Window) {
  flSettingDefaults = 1;
  bool All = Window == -1 || Window == -2;
  if (Window == -1 || Window == -2) {
    for (int i = 0; i < FeatureI; i++) {
      DialogFeature* f = &features[i];
      if (!f->Keyword || f->Type == FeatureCopies || IsProtected(f)) continue;
      if (HasSetDefaults(f->pItem) || HasSetDefaults(CurrentGuiOption(f))) continue;
      ClearNodeConstraints(f->pItem);
      PpdItem* pItem = FeatureItem(f);
      for (int k = 0; HasOptions(pItem) && k < pItem->OptionCnt; k++) ClearNodeConstraints(&pItem->pOptions[k]);
    }
  }
  for (int i = 0; i < FeatureI; i++) {
    DialogFeature* f = &features[i];
    if (f->Type != FeatureChoice || !f->pItem || f->flRestricted || (!All && f->Place != Window)) continue;
    PpdItem* pItem = FeatureItem(f);
    PpdOption* o = CurrentGuiOption(f);
    bool Jumps = HasSetDefaults(f->pItem) || (HasSetDefaults(o) && !(o && o->ConstraintCnt > 0));
    if (!Jumps && !IsProtected(f) && HasOptions(pItem)) {
      GuiSetCurrent(f, DefaultGuiValue(pItem));
      SetGuiIODefaults(f);
      if (Window == -2) ProcessGuiConstraints(f);
    } else if (IsGuiInstall(f) && !IsProtected(f)) {
      SetGuiIODefaults(f);
      ProcessGuiConstraints(f);
    }
  }
  flSettingDefaults = 0;
}

void SaveGuiValues(int Window) {
  for (int i = 0; i < FeatureI; i++) {
    DialogFeature* f = &features[i];
    if (f->Type != FeatureChoice || f->Place != Window) continue;
    f->Previous = f->Saved = f->Current;
    ProcessGuiConstraints(f);
  }
}

void RestoreGuiValues(int Window) {
  for (int i = 0; i < FeatureI; i++) {
    DialogFeature* f = &features[i];
    if (f->Type != FeatureChoice || f->Place != Window) continue;
    if (HasSetDefaults(f->pItem) || HasSetDefaults(CurrentGuiOption(f))) continue;
    GuiSetCurrent(f, f->Saved);
    ProcessGuiConstraints(f);
  }
}

// ------------------------------------------------------- side windows

// Makes objects with ids of their own (the dialog's fixed ids): the id
// counter of the groups goes on where it was.
static void MakeFixedObjects(std::string* pDesc, const char* pParent, int FirstId, const std::string& Text,
                             XmtCallback Callback) {
  int Next = AppCBValue;
  *pDesc += "# " + std::string(pParent ? pParent : "") + " " + std::to_string(FirstId) + "\n" + Text;
  XmtNewObject(pParent, Callback, FirstId, Text.c_str());
  AppCBValue = Next;
}

// The text-file options of the window tm, margins in the unit Unit.
struct GuiTextValues {
  double Margin[4];  // top, bottom, left, right
  int Layout;        // 0 portrait, 1 landscape
  int Tab;           // index into Tabs
  int Unit;          // 0 inches, 1 centimetres, 2 points
  int Font;          // index into the font list
  int Size;          // points
};
static const GuiTextValues GuiTextBuiltIn = {{0.5, 0.5, 0.5, 0.5}, 0, 0, 0, 0, 10};
static GuiTextValues GuiText = GuiTextBuiltIn;
// The values when the window was opened, for its Cancel.
static GuiTextValues GuiTextSaved = GuiText;
static const char* const MarginControls[4] = {"MarginTop", "MarginBottom", "MarginLeft", "MarginRight"};
static const char* const MarginKeys[4] = {"MT", "MB", "ML", "MR"};

// The custom paper size: limits in points, the unit and the two texts in
// that unit; the Saved copies are put back by the window's Cancel.
static double CPapLimits[4];
static int GuiCPU = 0;
static const char CPapBuiltIn[] = "8.500";
static std::string CPapWidth = CPapBuiltIn, CPapHeight = CPapBuiltIn;
static int SavedCPU = 0;
static std::string SavedCPapWidth, SavedCPapHeight;

// Accounting: the switches of the accounting page (enabled, prompt for the
// user, prompt for the account), whether a window asks now and whether the
// values were accepted.
static int AcctEnabled = 0, AcctPromptUser = 0, AcctPromptAcct = 0;
static unsigned char flAcounting = 0, flAcctTaken = 0;

// PIN entry: the window that asks (sec or prf) is shown.
static unsigned char flProof = 0;

static const char GuiUnitNames[] = "Inches,Centimeters,Points";
static const char GuiDefaultPinFormat[] = "d0,9999";
static const char GuiAcctFormat[] = "A1,32+-+~+!+@+#+$+%+^+&+*+(+)+_+=+\\+:+/+.+,";
static const char GuiPinDiffer[] = "The two PIN entries differ. Please enter the PIN again.";
static const char GuiBadDigit[] = "Invalid digit:  %c";
static const char GuiBadDelay[] = "Please enter the time of the delayed print: hour 1 to 12, minute 0 to 59.";
static const char GuiCPapSwap[] =
    "Invalid entry:  Width must be smaller than Height\nWould you like the driver to correct this?";
static const char GuiProfileEmpty[] = "Please enter a name for the profile.";
static const char GuiProfileExists[] = "A profile named \"%s\" exists. Do you wish to overwrite it?";
static const char GuiBuiltInProfile[] = "The profiles \"Printer Default\" and \"Queue Default\" cannot be deleted.";
static const char GuiRawQuestion[] =
    "The file will be sent to the printer unchanged, without any printer settings.\nDo you want to continue?";
static const char GuiProfileFormat[] = "A1,40+-+_";
static const char GuiFileTypes[] =
    "_PostScript,_GIF Image,_JPEG Image,_Sun Raster Image,_TIFF Image,_Text,_Printer Ready";

static int GuiHasCustomPaper() {
  PpdItem* pSize = FetchPpdItemByName("PageSize");
  return pModelUMods && ParseCPapMinMax(pModelUMods->CustomPaperMinMax, CPapLimits) && pSize &&
                 GetPpdOptionPos(pSize, "Custom") > 0
             ? 1
             : 0;
}

static int GuiHasAccounting() { return pModelUMods && pModelUMods->Account && *pModelUMods->Account ? 1 : 0; }

// The font sizes of the fs list.
static std::vector<std::string> FontSizes() { return SplitWords(TtyFontSizes, ","); }

static int FontSizeIndex(int Size) {
  std::vector<std::string> Sizes = FontSizes();
  for (size_t i = 0; i < Sizes.size(); i++)
    if (atoi(Sizes[i].c_str()) == Size) return static_cast<int>(i);
  return -1;
}

static std::vector<std::string> GuiFonts() { return SplitWords(FetchPpdFontList(nullptr, nullptr), ","); }

static int GuiFontIndex(const char* pName) {
  std::vector<std::string> Fonts = GuiFonts();
  for (size_t i = 0; pName && i < Fonts.size(); i++)
    if (Fonts[i] == pName) return static_cast<int>(i);
  return -1;
}

static std::string GuiFontName(int Index) {
  std::vector<std::string> Fonts = GuiFonts();
  return Index >= 0 && Index < static_cast<int>(Fonts.size()) ? Fonts[Index] : std::string("Courier");
}

static std::string Num3(double v) { return Fmt(std::string("%.3f"), v); }

// The window tm shows GuiText.
static void ShowTextValues() {
  XmtSetValuePF("Layout", GuiText.Layout + 1, 0);
  XmtSetValuePF("TabSize", GuiText.Tab + 1, 0);
  XmtSetValuePF("MarginUnits", GuiText.Unit + 1, 0);
  for (int i = 0; i < 4; i++) XmtSetText(MarginControls[i], Num3(GuiText.Margin[i]).c_str());
  XmtSetValuePF("FontName", GuiText.Font + 1, 0);
  // The chosen font is scrolled into the list's view.
  if (Widget W = XmtGetWidget("FontName"))
    if (XmIsList(W)) XmListSetPos(W, GuiText.Font + 1 > 2 ? GuiText.Font - 1 : 1);
  int Size = FontSizeIndex(GuiText.Size);
  if (Size >= 0) XmtSetValuePF("fs", Size + 1, 0);
}

// The margins typed into the window; a text that is not a number of 0 or
// more keeps the value before.
static void ReadMargins() {
  for (int i = 0; i < 4; i++) {
    char* pText = XmtGetText(MarginControls[i]);
    if (!pText) continue;
    char* pEnd = nullptr;
    double v = strtod(pText, &pEnd);
    if (pEnd != pText && std::isfinite(v) && v >= 0) GuiText.Margin[i] = v;
    XtFree(pText);
  }
}

void GuiSetMargins(double Top, double Bottom, double Left, double Right) {
  const double Values[] = {Top, Bottom, Left, Right};
  for (int i = 0; i < 4; i++) GuiText.Margin[i] = Values[i];
  for (int i = 0; i < 4; i++) XmtSetText(MarginControls[i], Num3(Values[i]).c_str());
}

void GuiTFUnits(int To) {
  if (To < 0 || To > 2) return;
  ReadMargins();
  for (double& m : GuiText.Margin) m = ConvertMargin(m, GuiText.Unit, To);
  GuiText.Unit = To;
  ShowTextValues();
}

void GuiTFDefaults() {
  GuiText.Layout = GuiText.Tab = 0;
  const char* pDefault = nullptr;
  int Index = 0;
  FetchPpdFontList(&pDefault, &Index);
  GuiText.Font = Index > 0 ? Index - 1 : 0;
  GuiText.Size = 10;
  GuiSetMargins(0.5, 0.5, 0.5, 0.5);
  ShowTextValues();
}

// The text job takes the window's values (margins in points).
static void GuiSetTextJob() {
  double Weight = UnitWeight[GuiText.Unit >= 0 && GuiText.Unit <= 2 ? GuiText.Unit : 0];
  TtyTextJob.TopMargin = static_cast<float>(GuiText.Margin[0] * Weight);
  TtyTextJob.BottomMargin = static_cast<float>(GuiText.Margin[1] * Weight);
  TtyTextJob.LeftMargin = static_cast<float>(GuiText.Margin[2] * Weight);
  TtyTextJob.RightMargin = static_cast<float>(GuiText.Margin[3] * Weight);
  TtyTextJob.Orientation = GuiText.Layout ? 1 : 0;
  TtyTextJob.TabWidth = Tabs[GuiText.Tab >= 0 && GuiText.Tab < 4 ? GuiText.Tab : 0];
  TtyTextJob.FontSize = GuiText.Size;
  FontSize = GuiText.Size;
  if (TtyTextJob.pFont) PutMem(TtyTextJob.pFont);
  TtyTextJob.pFont = SaveStr("%s", GuiFontName(GuiText.Font).c_str());
  DialogFeature* f = GuiFindFeature(features, "PageSize");
  CommitTextChoices(f ? CurrentGuiOption(f) : nullptr);
}

// ----- custom paper

// The entry formats of width and height in the unit GuiCPU.
static void SetCPapFormats() {
  XmtReplaceFormat("CustomPaperWidth", CPapWidthFormat(CPapLimits, GuiCPU).c_str());
  XmtReplaceFormat("CustomPaperHeight", CPapHeightFormat(CPapLimits, GuiCPU).c_str());
}

// The label of PageSize's custom entry: catalogue format, width, height and
// unit name.
static void LabelCustomEntry() {
  PpdItem* pSize = FetchPpdItemByName("PageSize");
  int Pos = GetPpdOptionPos(pSize, "Custom");
  if (!Pos) return;
  std::vector<std::string> Units = SplitWords(GuiUnitNames, ",");
  std::string Label = Fmt(CatFormat(20, 160, "Custom %s x %s %s"), CPapWidth.c_str(), CPapHeight.c_str(),
                          Units[GuiCPU >= 0 && GuiCPU <= 2 ? GuiCPU : 0].c_str());
  XmtSetLabel(Fmt(std::string("PageSize_%d"), Pos).c_str(), Esc(Label.c_str()).c_str());
}

static void ShowCPapValues() {
  XmtSetValuePF("CPapSizeUnits", GuiCPU + 1, 0);
  XmtSetText("CustomPaperWidth", CPapWidth.c_str());
  XmtSetText("CustomPaperHeight", CPapHeight.c_str());
  SetCPapFormats();
}

// The two texts typed into the window, when it has widgets.
static void ReadCPapValues() {
  for (auto [pName, pValue] :
       {std::pair<const char*, std::string*>{"CustomPaperWidth", &CPapWidth}, {"CustomPaperHeight", &CPapHeight}}) {
    char* pText = XmtGetText(pName);
    if (pText && *pText) *pValue = pText;
    if (pText) XtFree(pText);
  }
}

void GuiCPapUnits(int To) {
  if (To < 0 || To > 2 || To == GuiCPU) return;
  ReadCPapValues();
  // Values outside the limits are first brought inside them.
  double w = FixFloatRange(atof(CPapWidth.c_str()), CvtFloatFormat(CPapLimits[0], 2, GuiCPU),
                           CvtFloatFormat(CPapLimits[2], 2, GuiCPU));
  double h = FixFloatRange(atof(CPapHeight.c_str()), CvtFloatFormat(CPapLimits[1], 2, GuiCPU),
                           CvtFloatFormat(CPapLimits[3], 2, GuiCPU));
  CPapWidth = Num3(CvtFloatFormat(w, GuiCPU, To));
  CPapHeight = Num3(CvtFloatFormat(h, GuiCPU, To));
  GuiCPU = To;
  ShowCPapValues();
}

// Width and height inside their limits in the current unit; 0 when one is
// not (the entry's format posts why).
static int CheckCPapValues() {
  return XmtCheckEntry(CPapWidth.c_str(), CPapWidthFormat(CPapLimits, GuiCPU).c_str(), 0) == 0 &&
                 XmtCheckEntry(CPapHeight.c_str(), CPapHeightFormat(CPapLimits, GuiCPU).c_str(), 0) == 0
             ? 1
             : 0;
}

// Keeps the values of the window, names them on PageSize's custom entry and
// chooses that entry.
static void TakeCPapValues() {
  SavedCPU = GuiCPU;
  SavedCPapWidth = CPapWidth;
  SavedCPapHeight = CPapHeight;
  LabelCustomEntry();
  XmtHide("CPapWin");
  DialogFeature* f = GuiFindFeature(features, "PageSize");
  PpdItem* pSize = f ? FeatureItem(f) : nullptr;
  int Pos = GetPpdOptionPos(pSize, "Custom");
  if (!Pos || Pos - 1 == f->Current || pSize->pOptions[Pos - 1].State) return;
  GuiSetCurrent(f, Pos - 1);
  ProcessGuiConstraints(f);
  UpdateGUI();
}

// OK of the custom paper window: the sizes checked, a width larger than the
// height offered to be exchanged.
static void ConfirmCPap() {
  ReadCPapValues();
  if (!CheckCPapValues()) return;
  if (pModelUMods && pModelUMods->ValidateCPapSizes && atof(CPapWidth.c_str()) > atof(CPapHeight.c_str())) {
    XmtSetPostMsgWidget(TextEventHandler, IdCPapAnswer);
    XmtPostMsg(nullptr, "%s", CatText(20, 162, GuiCPapSwap).c_str());
    return;
  }
  TakeCPapValues();
}

void GuiSetCPapValues(const char* pLine) {
  std::vector<std::string> Words = SplitWords(pLine ? pLine : "", " \t\r\n");
  if (Words.size() < 2 || !GuiHasCustomPaper()) return;
  if (Words[0] == "CPU") {
    int u = atoi(Words[1].c_str());
    if (u < 0 || u > 2 || Words[1].find_first_not_of("0123456789") != std::string::npos) return;
    GuiCPU = SavedCPU = u;
  } else if (Words[0] == "CPW" || Words[0] == "CPH") {
    char* pEnd = nullptr;
    double v = strtod(Words[1].c_str(), &pEnd);
    if (pEnd == Words[1].c_str() || *pEnd || !std::isfinite(v) || v <= 0) return;
    (Words[0] == "CPW" ? CPapWidth : CPapHeight) = Words[1];
    (Words[0] == "CPW" ? SavedCPapWidth : SavedCPapHeight) = Words[1];
  } else {
    return;
  }
  ShowCPapValues();
  LabelCustomEntry();
}

// ----- text options and custom paper events

void TextEventHandler(XmtEvent* pEvent) {
  if (!pEvent || !pEvent->pName || pEvent->Reason == XmtCR_CREATE) return;
  if (getenv("KV_GUI_TRACE"))
    fprintf(stderr, "event %s id=%d reason=%d index=%d\n", pEvent->pName, pEvent->Id, pEvent->Reason, pEvent->Index);
  std::string Name = pEvent->pName;
  bool Choice = pEvent->Reason == XmtCR_CHANGED || pEvent->Reason == XmtCR_DEFAULT;
  int Index = pEvent->Index;
  if (pEvent->Id == IdCPapAnswer) {
    // The answer to the exchange of width and height.
    if (pEvent->Reason == XmtCR_OK) {
      std::swap(CPapWidth, CPapHeight);
      ShowCPapValues();
      TakeCPapValues();
    } else {
      XmtShow("CPapWin");
    }
  } else if (Name == "Layout" && Choice && Index >= 0 && Index <= 1) {
    GuiText.Layout = Index;
  } else if (Name == "TabSize" && Choice && Index >= 0 && Index <= 3) {
    GuiText.Tab = Index;
  } else if (Name == "MarginUnits" && Choice) {
    GuiTFUnits(Index);
  } else if (Name == "FontName" && Choice && Index >= 0) {
    GuiText.Font = Index;
  } else if (Name == "fs" && Choice && Index >= 0 && Index < static_cast<int>(FontSizes().size())) {
    GuiText.Size = atoi(FontSizes()[Index].c_str());
  } else if (Name == "tmo" && pEvent->Reason == XmtCR_DEFAULT) {
    ReadMargins();
    GuiTextSaved = GuiText;
    XmtHide("tm");
  } else if (Name == "tmc" && pEvent->Reason == XmtCR_DEFAULT) {
    GuiText = GuiTextSaved;
    ShowTextValues();
    XmtHide("tm");
  } else if (Name == "tmd" && pEvent->Reason == XmtCR_DEFAULT) {
    GuiTFDefaults();
  } else if (Name == "CPapSizeUnits" && Choice) {
    GuiCPapUnits(Index);
  } else if (Name == "cpo" && pEvent->Reason == XmtCR_DEFAULT) {
    ConfirmCPap();
  } else if (Name == "cpc" && pEvent->Reason == XmtCR_DEFAULT) {
    GuiCPU = SavedCPU;
    CPapWidth = SavedCPapWidth;
    CPapHeight = SavedCPapHeight;
    ShowCPapValues();
    XmtHide("CPapWin");
  } else if ((Name == "tmh" || Name == "cph") && pEvent->Reason == XmtCR_DEFAULT) {
    GuiShowHelp();
  }
}

// ----- descriptions of the side windows

static std::string Btn(const char* pName, int Set, int Number, const char* pEnglish, int Id) {
  return Fmt(std::string("bp %s l(%s) .70 id(%i);\n"), pName, Esc(CatText(Set, Number, pEnglish).c_str()).c_str(), Id);
}

// The pages of each document: a range, pages per sheet, reverse order.
static std::string PagesDesc() {
  std::string Text;
  Text += "t Pages l(" + Esc(CatText(30, 61, "Pages").c_str()) + ") h s(12,1) f(A0,127+,+-) <3 .6 CB(c)> id(64);\n";
  Text += "bl Nup l(" + Esc(CatText(30, 62, "Pages per Sheet").c_str()) + ") L(1,2,4) h id(65);\n";
  Text += "bt Reverse l(" + Esc(CatText(30, 63, "Reverse Order").c_str()) + ") id(66);\n";
  return Text;
}

// The controls of the page set show JobPages.
static void ShowPageSet() {
  XmtSetText("Pages", JobPages.Ranges);
  XmtSetValuePF("Nup", JobPages.Nup == 4 ? 3 : JobPages.Nup == 2 ? 2 : 1, 0);
  XmtSetValuePF("Reverse", JobPages.flReverse, 0);
}

// JobPages from its controls; 0 with a message when the range is no range.
static int TakePageSet() {
  if (!XmtGetWidget("Pages")) return 1;
  char* pText = XmtGetText("Pages");
  std::string Ranges = pText ? pText : "";
  if (pText) XtFree(pText);
  if (Ranges.size() >= sizeof JobPages.Ranges || !ValidPageRanges(Ranges.c_str())) {
    XmtPostMsg(nullptr, "%s", Fmt(CatFormat(30, 64, GuiPagesRefused), Ranges.c_str()).c_str());
    return 0;
  }
  snprintf(JobPages.Ranges, sizeof JobPages.Ranges, "%s", Ranges.c_str());
  static const int NupChoices[] = {1, 2, 4};
  intptr_t Nup = XmtGetValue("Nup");  // the item from 0
  JobPages.Nup = Nup >= 0 && Nup < 3 ? NupChoices[Nup] : 1;
  JobPages.flReverse = XmtGetValue("Reverse") ? 1 : 0;
  return 1;
}

// Copies, print to file, the file type with the buttons of the text options
// and the profiles, the message line, the buttons and the name dialog.
// The entries of the main window check each typed change against their
// formats (c) and report Return (a), as the feature entries do.
static std::string WinEndDesc() {
  const char* pCopies = pModelUMods && pModelUMods->CopyCountFormat ? pModelUMods->CopyCountFormat : "d1,999";
  std::string Text = "B PrintBox1 h {\n";
  Text += "t Copies l(" + Esc(CatText(30, 4, "Copies").c_str()) + ") h s(5,1) f(" + Esc(pCopies) + ") t(1) <3 .6 CB(c,a)>;\n";
  Text += "t FnOut l(" + Esc(CatText(30, 5, "Print to File").c_str()) + ") h s(24,1) f(A0,255+-+_+.) <3 .6 CB(c,a)>;\n";
  Text += PagesDesc() + "}\n";
  // The text dialog's file type choices without their markers.
  std::string Types;
  for (std::string w : SplitWords(CatText(20, 83, GuiFileTypes), ",")) {
    if (!w.empty() && w[0] == '_') w.erase(0, 1);
    Types += (Types.empty() ? "" : ",") + Esc(w.c_str());
  }
  Text += "B FileBox h {\n";
  Text += "bl FileType l(" + Esc(CatText(30, 6, "File Type").c_str()) + ") L(" + Types + ") h id(50);\n";
  Text += Btn("tfb", 30, 7, "Text Options...", IdTextButton);
  if (!flGenSettings) Text += Btn("csp", 30, 8, "Profiles...", IdProfileButton);
  Text += "bp FaxSetup l(" + Esc(CatText(30, 9, "Fax...").c_str()) + ") id(10) H;\n";
  Text += "}\n";
  PpdItem* pJobType = FetchPpdItemByName("JobType");
  if (GetPpdOptionPos(pJobType, "Delay")) {
    Text += "B fdt3 h {\n";
    Text += "l fdt3l l(" + Esc(CatText(30, 48, "Delayed Print").c_str()) + ") .7;\n";
    Text += "t dt1 l(" + Esc(CatText(30, 49, "Hour").c_str()) + ") h s(3,1) f(d1,12) id(20020) <3 .6 CB(c,a)>;\n";
    Text += "t dt2 l(" + Esc(CatText(30, 50, "Minute").c_str()) + ") h s(3,1) f(d0,59) id(20021) <3 .6 CB(c,a)>;\n";
    Text += "bl ecap L(" + Esc(CatText(30, 51, "AM").c_str()) + "," + Esc(CatText(30, 52, "PM").c_str()) +
            ") id(20022);\n}\n";
  }
  Text += "l GuiMsg l( ) .8 .10;\n";
  Text += "B MainPanel h .71 {\n";
  Text += Btn("MainPrint", 30, 10, "Print", IdMainPrint);
  Text += Btn("MainSave", 30, 11, "Save", IdMainSave);
  Text += Btn("MainCancel", 30, 12, "Cancel", IdMainCancel);
  Text += Btn("MainDefaults", 30, 13, "Defaults", IdMainDefaults);
  Text += Btn("MainHelp", 30, 14, "Help", IdMainHelp);
  Text += "}\n";
  std::string NameLabel = Esc(CatText(30, 16, "Profile Name").c_str());
  Text += "DE SetName T(" + NameLabel + ") l(" + NameLabel + ") id(56);\n";
  return Text;
}

// A labelled text entry; Kind "t" or "tp" (hidden). Each typed change is
// checked against the format (a hidden entry always checks its changes).
static std::string Entry(const char* pKind, const char* pName, const std::string& Label, int Width,
                         const std::string& Format, int Id) {
  return Fmt(std::string("%s %s l(%s) h s(%i,1) f(%s) <3 .6%s> id(%i);\n"), pKind, pName, Esc(Label.c_str()).c_str(),
             Width, Esc(Format.c_str()).c_str(), strcmp(pKind, "t") == 0 ? " CB(c)" : "", Id);
}

static std::string TextOptionsDesc() {
  std::string Fonts;
  for (const std::string& f : GuiFonts()) Fonts += (Fonts.empty() ? "" : ",") + Esc(f.c_str());
  std::string Sizes;
  for (const std::string& f : FontSizes()) Sizes += (Sizes.empty() ? "" : ",") + f;
  std::string T = "DB tm t(" + Esc(CatText(25, 299, "Text File Options").c_str()) + ") .72 id(69) {\nB tmbox {\n";
  T += "br Layout l(" + Esc(CatText(30, 17, "Layout").c_str()) + ") h L(" + Esc(CatText(30, 18, "Portrait").c_str()) +
       "," + Esc(CatText(30, 19, "Landscape").c_str()) + ") id(70);\n";
  T += "bl TabSize l(" + Esc(CatText(30, 21, "Tab Size").c_str()) + ") L(8,6,4,2) h id(71);\n";
  T += "bl MarginUnits l(" + Esc(CatText(30, 27, "Units").c_str()) + ") L(" + Esc(CatText(30, 28, "Inches").c_str()) +
       "," + Esc(CatText(30, 29, "Centimeters").c_str()) + "," + Esc(CatText(30, 30, "Points").c_str()) +
       ") h id(72);\n";
  const int Labels[] = {23, 24, 25, 26};
  const char* const English[] = {"Top", "Bottom", "Left", "Right"};
  for (int i = 0; i < 4; i++)
    T += Entry("t", MarginControls[i], CatText(30, 20, "Margins") + " " + CatText(30, Labels[i], English[i]), 8, "f0,0",
               73 + i);
  T += "Bl FontName l(" + Esc(CatText(30, 31, "Font").c_str()) + ") V(5) L(" + Fonts + ") <3 .23> id(20140);\n";
  T += "bl fs l(" + Esc(CatText(30, 32, "Font Size").c_str()) + ") L(" + Sizes + ") h id(77);\n";
  T += "B tmbb h .71 {\n" + Btn("tmo", 30, 15, "OK", 78) + Btn("tmc", 30, 12, "Cancel", 79) +
       Btn("tmd", 30, 13, "Defaults", IdTextControls) + Btn("tmh", 30, 14, "Help", IdTextHelp) + "}\n}\n}\n";
  return T;
}

static std::string ProfileDesc() {
  std::string T = "DB prw t(" + Esc(CatText(30, 33, "Settings Profiles").c_str()) + ") .72 id(80) {\nB prbox {\n";
  T += "Bl profile l(" + Esc(CatText(30, 33, "Settings Profiles").c_str()) + ") V(6) L(x) id(81);\n";
  T += "B prbb h .71 {\n" + Btn("prok", 30, 56, "Load", IdProfileOk) + Btn("prs", 30, 11, "Save", IdProfileSave) +
       Btn("prc", 30, 12, "Cancel", IdProfileClose) + Btn("prd", 30, 57, "Delete", IdProfileDelete) +
       Btn("prh", 30, 14, "Help", IdProfileHelp) + "}\n}\n}\n";
  return T;
}

static std::string CustomPaperSizeDesc() {
  std::string T = "DB CPapWin t(" + Esc(CatText(30, 34, "Custom Paper Size").c_str()) + ") .72 id(1000) {\nB cpbox {\n";
  T += Entry("t", "CustomPaperWidth", CatText(30, 39, "Width"), 10, CPapWidthFormat(CPapLimits, GuiCPU), 20131);
  T += Entry("t", "CustomPaperHeight", CatText(30, 40, "Height"), 10, CPapHeightFormat(CPapLimits, GuiCPU), 20132);
  T += "bl CPapSizeUnits l(" + Esc(CatText(30, 27, "Units").c_str()) + ") L(" + Esc(CatText(30, 28, "Inches").c_str()) +
       "," + Esc(CatText(30, 29, "Centimeters").c_str()) + "," + Esc(CatText(30, 30, "Points").c_str()) +
       ") h id(20133);\n";
  T += "B cpbb h .71 {\n" + Btn("cpo", 30, 15, "OK", 20134) + Btn("cpc", 30, 12, "Cancel", 20135) +
       Btn("cph", 30, 14, "Help", 20136) + "}\n}\n}\n";
  return T;
}

// The PIN window pWin (sec or prf) with the hidden entries <win>p1 and
// <win>p2 and the buttons <win>o and <win>c.
static std::string PinDesc(const char* pWin, int WinId, int Title, const char* pTitle) {
  const char* pFormat = pModelUMods && pModelUMods->SecurePwdFmt ? pModelUMods->SecurePwdFmt : GuiDefaultPinFormat;
  std::string Label = CatText(30, 41, "PIN"), Win = pWin;
  std::string T = Fmt(std::string("DB %s t(%s) .72 id(%i) {\nB %sbox {\n"), pWin,
                      Esc(CatText(30, Title, pTitle).c_str()).c_str(), WinId, pWin);
  T += Entry("tp", (Win + "p1").c_str(), Label, 8, pFormat, WinId + 1);
  T += Entry("tp", (Win + "p2").c_str(), Label, 8, pFormat, WinId + 2);
  T += "B " + Win + "bb h .71 {\n" + Btn((Win + "o").c_str(), 30, 15, "OK", WinId + 10) +
       Btn((Win + "c").c_str(), 30, 12, "Cancel", WinId + 11) + "}\n}\n}\n";
  return T;
}

// The accounting page: the switch that turns accounting on, its type and
// the prompts.
static std::string ActPageDesc() {
  std::string T = "B UserPre {\n";
  T += "bt acte l(" + Esc(CatText(30, 53, "Accounting").c_str()) + ") id(20301);\n";
  T += "bl AccountingTypeUI l(" + Esc(CatText(30, 58, "Accounting Type").c_str()) +
       ") L(Meterlog,Network) h id(20300);\n";
  T += "bt actcui l(" + Esc(CatText(30, 59, "Prompt for the User ID").c_str()) + ") id(20302);\n";
  T += "bt actcai l(" + Esc(CatText(30, 60, "Prompt for the Account ID").c_str()) + ") id(20303);\n}\n";
  return T;
}

static std::string ActDesc() {
  std::string User = CatText(30, 54, "User ID"), Account = CatText(30, 55, "Account ID");
  std::string T = "DB act t(" + Esc(CatText(30, 53, "Accounting").c_str()) + ") .72 id(90) {\nB actbox {\n";
  T += Entry("t", "actu", User, 20, "A0,32", 20122) + Entry("t", "acti", Account, 20, "A0,32", 20123);
  T += "B actbb h .71 {\n" + Btn("acto", 30, 15, "OK", IdActOk) + Btn("actc", 30, 12, "Cancel", IdAcctCancel) + "}\n}\n}\n";
  T += "DB MeterlogAcct t(" + Esc(CatText(30, 53, "Accounting").c_str()) + ") .72 id(20200) {\nB mabox {\n";
  T += Entry("t", "MeterlogAcctUser", User, 20, "A0,32", 20201) +
       Entry("t", "MeterlogAcctAccount", Account, 20, "A0,32", 20202);
  T += "bl MeterlogAcctTypeWidget l(" + Esc(CatText(30, 58, "Accounting Type").c_str()) +
       ") L(None,General,Group) h id(20210);\n";
  T += "B mabb h .71 {\n" + Btn("MeterlogAcctOk", 30, 15, "OK", IdActOk) +
       Btn("MeterlogAcctCancel", 30, 12, "Cancel", IdAcctCancel) + "}\n}\n}\n";
  return T;
}

// The side windows: text options, custom paper, profiles (job mode), PIN
// windows of the job types and the accounting windows.
static void GenSideWindows(std::string* pDesc) {
  MakeFixedObjects(pDesc, nullptr, IdTextWin, TextOptionsDesc(), TextEventHandler);
  if (GuiHasCustomPaper()) MakeFixedObjects(pDesc, nullptr, IdCPapWin, CustomPaperSizeDesc(), TextEventHandler);
  if (!flGenSettings) MakeFixedObjects(pDesc, nullptr, IdProfileWin, ProfileDesc(), EventHandler);
  PpdItem* pJobType = FetchPpdItemByName("JobType");
  if (GetPpdOptionPos(pJobType, "Secure"))
    MakeFixedObjects(pDesc, nullptr, IdSecWin, PinDesc("sec", IdSecWin, 46, "Secure Print"), EventHandler);
  if (GetPpdOptionPos(pJobType, "Proof") && pModelUMods && pModelUMods->ProofPwdUI && !flGenSettings)
    MakeFixedObjects(pDesc, nullptr, IdPrfWin, PinDesc("prf", IdPrfWin, 47, "Proof Print"), EventHandler);
  if (GuiHasAccounting()) MakeFixedObjects(pDesc, nullptr, IdActWin, ActDesc(), EventHandler);
}

// ------------------------------------------------------- description

static int GroupId = GuiFirstGroupId;

// The members of pGroup that are groups.
static std::vector<PpdGroup*> SubGroups(PpdGroup* pGroup) {
  std::vector<PpdGroup*> Out;
  for (int i = 0; i < pGroup->MemberCnt; i++) {
    PpdNode* m = pGroup->pMembers[i];
    if (m && (m->UIType & UITypeGroup)) Out.push_back(static_cast<PpdGroup*>(m));
  }
  return Out;
}

// The banner-page copies of PageSize and InputSlot, right after InputSlot.
static void AddBannerDesc(std::string* pDesc, PpdItem* pInputSlot, int Window) {
  // The slot copy starts where the job's tray starts; the size copy keeps
  // its own default.
  if (pBannerPageSlotUI && pInputSlot->DefaultPos <= pBannerPageSlotUI->OptionCnt)
    pBannerPageSlotUI->DefaultPos = pInputSlot->DefaultPos;
  const struct {
    PpdItem* pItem;
    int Id, Label;
    const char* pEnglish;
  } Copies[] = {{pBannerPageSizeUI, IdBPPageSize, 35, "Banner Page Paper Size"},
                {pBannerPageSlotUI, IdBPInputSlot, 36, "Banner Page Paper Source"}};
  for (const auto& c : Copies) {
    if (!c.pItem || !c.pItem->Name || !HasOptions(c.pItem)) continue;
    std::string List;
    for (int k = 0; k < c.pItem->OptionCnt; k++)
      List += (k ? "," : "") + Esc(ControlLabel(&c.pItem->pOptions[k]).c_str());
    *pDesc += Fmt(std::string("bl %s l(%s) L(%s) h id(%i);\n"), Esc(c.pItem->Name).c_str(),
                  Esc(CatText(30, c.Label, c.pEnglish).c_str()).c_str(), List.c_str(), c.Id);
    NewGuiFeature(c.pItem, FeatureChoice, c.pItem->Name, Window);
  }
}

// Without a banner page its two lists are hidden and their copies held.
static void HoldBannerLists() {
  if (flBannerPage) return;
  for (PpdItem* p : {pBannerPageSizeUI, pBannerPageSlotUI}) {
    if (!p || !p->Name || !p->pFeature) continue;
    XmtHide((std::string(p->Name) + "_B1").c_str());
    p->ConstraintRefs++;
    p->State = 1;
  }
}

// ----- Text and Number entries

// The limits of a Number item: the numbers after the first and second blank
// of its UITypeText ("Number 1 100"). 1 when both are there and Min is not
// above Max.
static int NumberLimits(const PpdItem* pItem, long* pMin, long* pMax) {
  if (!pItem || !pItem->UITypeText) return 0;
  return sscanf(pItem->UITypeText, "%*s %ld %ld", pMin, pMax) == 2 && *pMin <= *pMax ? 1 : 0;
}

// The number of a typed or saved text, held inside the item's limits; 0
// when the text is not a whole number of int size.
static int EntryNumberOf(const PpdItem* pItem, const char* pText, long* pOut) {
  if (!pText) return 0;
  char* pEnd = nullptr;
  errno = 0;
  long v = strtol(pText, &pEnd, 10);
  if (pEnd == pText || *pEnd || errno || v < INT_MIN || v > INT_MAX) return 0;
  long Min = 0, Max = 0;
  if (NumberLimits(pItem, &Min, &Max)) v = v < Min ? Min : v > Max ? Max : v;
  *pOut = v;
  return 1;
}

// A text entry's format: up to 127 characters (a settings word) and no
// blank, which would end the word of its settings line.
static const char GuiEntryTextFormat[] = "t0,127- ";

// The format of a Number entry: digits, inside the item's limits (a
// negative minimum cannot be typed: the format takes digits only).
static std::string EntryNumberFormat(const PpdItem* pItem) {
  long Min = 0, Max = 0;
  if (!NumberLimits(pItem, &Min, &Max) || Max < 0) return "d0,0";
  return Fmt(std::string("d%ld,%ld"), Min < 0 ? 0L : Min, Max);
}

// A Number feature takes the number n: current, the text the job's code is
// filled with, and the control's text.
static void SetEntryNumber(DialogFeature* f, long n) {
  f->Previous = f->Current;
  f->Current = n;
  PutMem(f->pValue);
  f->pValue = SaveStr("%ld", n);
  XmtSetText(f->pControl, f->pValue);
}

// A Text feature takes the text up to its first blank (null when empty).
static void SetEntryText(DialogFeature* f, const char* pText) {
  std::string Word = pText ? pText : "";
  Word.resize(std::min(Word.find_first_of(" \t\r\n"), Word.size()));
  PutMem(f->pValue);
  f->pValue = Word.empty() ? nullptr : SaveStr("%s", Word.c_str());
  XmtSetText(f->pControl, Word.c_str());
}

static bool IsEntry(const DialogFeature* f) {
  return (f->Type == FeatureNumber || f->Type == FeatureText) && FeatureItem(f);
}

// Number and text features take their values from their controls (kept as
// they are without a widget): a number held inside the item's limits (a
// text that is no number shows the number kept), a text up to its first
// blank.
static void TakeEntryValues() {
  for (int i = 0; features && i < FeatureI; i++) {
    DialogFeature* f = &features[i];
    if (!IsEntry(f) || !f->pControl) continue;
    char* pText = XmtGetText(f->pControl);
    if (!pText) continue;
    std::string Text = pText;
    XtFree(pText);
    long n = 0;
    if (f->Type == FeatureText)
      SetEntryText(f, Text.c_str());
    else if (EntryNumberOf(FeatureItem(f), Text.c_str(), &n))
      SetEntryNumber(f, n);
    else
      XmtSetText(f->pControl, f->pValue);
  }
}

// A Text or Number item: an entry (a Number one refuses typed text outside
// its limits) and a feature of type 3 or 2. A number starts at the PPD's
// default when that is a number, else at the minimum.
static void AddEntryDesc(std::string* pDesc, PpdItem* pItem, int Window) {
  bool Number = pItem->UIType == UITypeNumber;
  std::string Format = Number ? EntryNumberFormat(pItem) : std::string(GuiEntryTextFormat);
  // The field checks each change (c) and reports Return (a).
  *pDesc += Fmt(std::string("t %s l(%s) h s(%i,1) f(%s) <3 .6 CB(c,a)>;\n"), Esc(pItem->Name).c_str(),
                Esc(ControlLabel(pItem).c_str()).c_str(), Number ? 20 : 32, Esc(Format.c_str()).c_str());
  DialogFeature* f = NewGuiFeature(pItem, Number ? FeatureNumber : FeatureText, pItem->Name, Window);
  if (!f || !Number) return;
  long n = 0, Max = 0;
  if (!EntryNumberOf(pItem, pItem->DefaultOption, &n) && !NumberLimits(pItem, &n, &Max)) n = 0;
  SetEntryNumber(f, n);
  f->Previous = f->Saved = n;
}

// ----- icons and the picture

char* GetIcon(const char* pKeyword) {
  if (!pKeyword) return nullptr;
  char* pIcon = GetPPDModelValue(("Icon" + std::string(pKeyword)).c_str());
  size_t Len = pIcon ? strlen(pIcon) : 0;
  if (Len && pIcon[Len - 1] == ' ') pIcon[Len - 1] = 0;
  return pIcon;
}

// " i(<icons>)" for a pick-one or Boolean item with icons, else "".
static std::string IconDesc(const PpdItem* pItem) {
  if (pItem->UIType != UITypePickOne && pItem->UIType != UITypeBoolean) return "";
  char* pIcon = GetIcon(pItem->Name);
  if (!pIcon || !*pIcon) {
    PutMem(pIcon);
    return "";
  }
  // Each name is made safe; the commas between them stay list separators.
  std::string Desc = " i(";
  for (const char* p = pIcon;; p++) {
    const char* pEnd = strchr(p, ',');
    Desc += Esc(std::string(p, pEnd ? static_cast<size_t>(pEnd - p) : strlen(p)).c_str());
    if (!pEnd) break;
    Desc += ",";
    p = pEnd;
  }
  PutMem(pIcon);
  return Desc + ")";
}

int GuiPictureWidth(const char* pPicture) {
  const char* p = pPicture ? strstr(pPicture, " s(") : nullptr;
  return p ? atoi(p + 3) : 260;
}

// The picture beside the dialog's pages: a column as wide as the picture
// holding the driver's picture text; "" without one.
static std::string PictureDesc() {
  const char* pPicture = pModelUMods ? pModelUMods->Picture : nullptr;
  if (!pPicture || !*pPicture) return "";
  return "B ppic bo(0) s(" + std::to_string(GuiPictureWidth(pPicture)) + ",-1) Sr(FT) {\n" + pPicture + "\n}\n";
}

// The controls of one item of a group whose window is Window.
static void AddItemDesc(std::string* pDesc, PpdItem* pItem, int Window) {
  if (pItem->Name && (pItem->UIType == UITypeText || pItem->UIType == UITypeNumber)) {
    AddEntryDesc(pDesc, pItem, Window);
    return;
  }
  if (!pItem->Name || !HasOptions(pItem)) return;
  if (strcmp(pItem->Name, "PageRegion") == 0 && FetchPpdItemByName("PageSize")) return;
  std::string Name = Esc(pItem->Name), Label = Esc(ControlLabel(pItem).c_str());
  std::string List;
  for (int k = 0; k < pItem->OptionCnt; k++) {
    if (k) List += ",";
    List += Esc(ControlLabel(&pItem->pOptions[k]).c_str());
  }
  // The custom paper button stands beside the paper size it sets.
  bool CPapRow = strcmp(pItem->Name, "PageSize") == 0 && GuiHasCustomPaper();
  if (CPapRow) *pDesc += "B PageSizeRow h bo(0) m(0,0) {\n";
  if (pItem->UIType == UITypeBoolean) {
    *pDesc += "bt " + Name + " l(" + Label + ")" + IconDesc(pItem) + ";\n";
  } else if (pItem->UIType == UITypePickOne) {
    *pDesc += "bl " + Name + " l(" + Label + ") L(" + List + ") h" + IconDesc(pItem) + ";\n";
  } else if (pItem->UIType == UITypePickMany) {
    *pDesc += "Blm " + Name + " l(" + Label + ") V(3) L(" + List + ");\n";
  } else {
    return;
  }
  NewGuiFeature(pItem, FeatureChoice, pItem->Name, Window);
  if (strcmp(pItem->Name, "InputSlot") == 0) AddBannerDesc(pDesc, pItem, Window);
  if (CPapRow)
    *pDesc += "bp CPapSetupButton l(" + Esc(CatText(30, 34, "Custom Paper Size").c_str()) + "...) id(1000);\n}\n";
}

// Makes the objects of pText under the object pParent, ids from FirstId;
// the text is also kept in pDesc.
static void MakeObjects(std::string* pDesc, const char* pParent, int FirstId, const std::string& Text) {
  *pDesc += "# " + std::string(pParent ? pParent : "") + " " + std::to_string(FirstId) + "\n" + Text;
  XmtNewObject(pParent, EventHandler, FirstId, Text.c_str());
}

// The members of pGroup into the sheet Sheet; sub-groups become a tab form
// on it ("ptab" at the top, "<sheet>_T" below), one page per sub-group.
static void AddGroupDesc(std::string* pDesc, PpdGroup* pGroup, const std::string& Sheet, int Window, int Depth) {
  std::string Text;
  for (int i = 0; i < pGroup->MemberCnt; i++) {
    PpdNode* m = pGroup->pMembers[i];
    if (m && (m->UIType & (UITypeChoice | UITypeText | UITypeNumber)))
      AddItemDesc(&Text, static_cast<PpdItem*>(m), Window);
  }
  std::vector<PpdGroup*> Subs = Depth < PpdMaxDepth ? SubGroups(pGroup) : std::vector<PpdGroup*>();
  std::string Form = Depth == 0 ? std::string("ptab") : Sheet + "_T";
  // The accounting page follows the groups' pages on the top tab form.
  bool Acct = Depth == 0 && GuiHasAccounting();
  if (!Subs.empty() || Acct) {
    std::string List;
    for (PpdGroup* g : Subs) List += (List.empty() ? "" : ",") + Esc(ControlLabel(g).c_str());
    if (Acct) List += (List.empty() ? "" : ",") + Esc(CatText(30, 53, "Accounting").c_str());
    Text += "TB " + Form + " L(" + List + ") <1 .3>;\n";
  }
  MakeObjects(pDesc, Sheet.c_str(), Window, Text);
  if (Acct)
    MakeFixedObjects(pDesc, (Form + "_" + std::to_string(Subs.size() + 1)).c_str(), IdAcctSwitches, ActPageDesc(),
                     EventHandler);
  int Tab = 1;
  for (PpdGroup* g : Subs) {
    GroupId = GuiNextGroupId(GroupId, AppCBValue - 1);
    std::string Page = Form + "_" + std::to_string(Tab);
    DialogFeature* f = NewGuiFeature(g, FeatureGroup, (Form + "_B" + std::to_string(Tab)).c_str(), GroupId);
    Tab++;
    if (g->Name && strcmp(g->Name, "InstallableOptions") == 0) {
      InstallOptions = GroupId;
      if (f && !flGenSettings) XmtDisable(f->pControl);
    }
    AddGroupDesc(pDesc, g, Page, GroupId, Depth + 1);
  }
}

// The icon files of the installed tool directory.
static std::string GuiIconPath;

// The dialog's fonts: the printer texts DrvGuiFontDef1 to DrvGuiFontDef7
// (labels, bold labels, titles, fixed width, small, italic, headings).
static const char* const GuiFontDefaults[7] = {
    "-*-helvetica-medium-r-normal-*-12-*-*-*-*-*-*-*", "-*-helvetica-bold-r-normal-*-12-*-*-*-*-*-*-*",
    "-*-helvetica-bold-r-normal-*-14-*-*-*-*-*-*-*",   "-*-courier-medium-r-normal-*-12-*-*-*-*-*-*-*",
    "-*-helvetica-medium-r-normal-*-10-*-*-*-*-*-*-*", "-*-helvetica-medium-o-normal-*-12-*-*-*-*-*-*-*",
    "-*-helvetica-bold-r-normal-*-18-*-*-*-*-*-*-*"};

static std::string DialogFontDef(int n) {
  if (n < 1 || n > 7) return "fixed";
  std::string Key = "DrvGuiFontDef" + std::to_string(n);
  std::string Name;
  if (pPrtCoreDB) {
    char* p = NlsFetchString(pPrtCoreDB, nullptr, 2, Key.c_str());
    if (p && *p && Key != p && strcmp(p, "Error") != 0) Name = p;
    PutMem(p);
  }
  // A name ends at the end of its line and may not end the attribute.
  Name.resize(std::min(Name.find_first_of("\n\r()"), Name.size()));
  return Name.empty() ? GuiFontDefaults[n - 1] : Name;
}

// The styles and shapes every window of the dialog uses. Styles: 1 labels,
// 2 the fonts of a window (buttons and labels, fixed-width entries), 3 tab
// buttons, 4 titles, 5 small print, 6 entries, 7 bold labels, 8 the message
// line, 9 headings, 10 the message line's colour, 11 the entries' colour,
// 22 lists and option menus, 23 fixed-width lists. Shapes: 70 buttons, 71
// button rows, 72 side windows.
std::string WinStartDesc() {
  std::string F[8];
  for (int n = 1; n <= 7; n++) F[n] = Esc(DialogFontDef(n).c_str());
  std::string T;
  T += ".1 F_(" + F[1] + ")\n";
  T += ".2 Fd(" + F[1] + ") Fb(" + F[1] + ") Fl(" + F[1] + ") Ft(" + F[4] + ")\n";
  T += ".3 F_(" + F[2] + ")\n";
  T += ".4 F_(" + F[3] + ")\n";
  T += ".5 F_(" + F[5] + ")\n";
  T += ".6 F_(" + F[4] + ") .11\n";
  T += ".7 F_(" + F[2] + ")\n";
  T += ".8 F_(" + F[6] + ")\n";
  T += ".9 F_(" + F[7] + ")\n";
  T += ".10 c(fg #8B0000)\n";
  T += ".11 c(bg #FFFFFF)\n";
  T += ".22 F_(" + F[1] + ")\n";
  T += ".23 F_(" + F[4] + ")\n";
  T += ".70 m(6,2)\n";
  T += ".71 sp(8) m(4,4)\n";
  T += ".72 m(6,6)\n";
  return T;
}

std::string GenGuiDesc() {
  if (pToolPath) {
    GuiIconPath = std::string(pToolPath) + "/icons";
    IconPath = GuiIconPath.c_str();
  }
  GroupId = GuiFirstGroupId;
  InstallOptions = -1;
  NewGuiFeatureArray();
  std::string Desc;
  std::string Model = GetPpdValue("ModelName") ? GetPpdValue("ModelName") : "";
  std::string Title = Fmt(CatFormat(30, 1, "%s Printer Driver"), "Brenn") + " 4.00.57 " + CatText(20, 78, "for") + " " + Model;
  std::string Text = WinStartDesc() + "WR MainWin .2 t(" + Esc(Title.c_str()) + ") {\n";
  // The queue settings name the queues they are saved for (the PPD file
  // when no queue prints with it).
  std::string QueueName = pPrinterQueue ? pPrinterQueue : "";
  if (flGenSettings && QueueName.empty()) QueueName = SettingsQueueNames();
  if (flGenSettings && QueueName.empty() && pPPDFile) QueueName = pPPDFile;
  std::string Queue = CatText(30, 2, "Printer") + ": " + QueueName;
  std::string Job = CatText(30, 3, "Document") + ": " + (pJobName ? pJobName : "");
  Text += "B InfoBox {\nl Printer l(" + Esc(Queue.c_str()) + ") .4;\n";
  Text += "l Document l(" + Esc(Job.c_str()) + ") .1;\n}\n";
  // The driver's picture stands to the right of the pages.
  std::string Picture = PictureDesc();
  Text += "B PrintBox" + std::string(Picture.empty() ? "" : " h") + " {\nB ptm;\n" + Picture + "}\n}\n";
  MakeObjects(&Desc, nullptr, GroupId, Text);
  if (pMainGroup) AddGroupDesc(&Desc, pMainGroup, "ptm", GroupId, 0);
  GroupId = GuiNextGroupId(GroupId, AppCBValue - 1);
  MakeObjects(&Desc, "MainWin", GroupId, WinEndDesc());
  GenSideWindows(&Desc);
  return Desc;
}

// ------------------------------------------------------- the dialog

static unsigned char flFileAsked = 0;
// The file type chosen in FileType (the File Type line of the text dialog).
static int FileJobType = 0;
// The print-to-file name of the settings when the entry has no widget.
static std::string GuiFnOut;

// The print-to-file name shown.
static std::string GuiFileName() {
  char* pText = XmtGetText("FnOut");
  std::string Name = pText ? pText : GuiFnOut;
  if (pText) XtFree(pText);
  return Name;
}
// Progress of the PIN entry: 0 not asked, 1 window shown, 2 the PIN sent.
static int PinStep = 0;
// The profile chosen in prw: 0 none, 1 printer defaults, 2 queue default,
// higher a named profile; its name; the name waiting for the overwrite
// answer.
static int PrNum = 0;
static std::string PrName, PendingProfile;

// The label of the message area.
// The message in lines that fit the width of the window the label stands in
// (the text as it is before the window has a size).
static std::string WrapMessage(const std::string& Text) {
  Widget W = XmtGetWidget("GuiMsg");
  Widget Parent = W ? XtParent(W) : nullptr;
  if (!Parent || !XtIsRealized(Parent) || Text.empty()) return Text;
  Dimension Room = 0, Margin = 0;
  Position x = 0;
  XmFontList Fonts = nullptr;
  XtVaGetValues(Parent, XmNwidth, &Room, nullptr);
  XtVaGetValues(W, XmNx, &x, XmNmarginWidth, &Margin, XmNfontList, &Fonts, nullptr);
  int Avail = Room - 2 * (x + Margin) - 4;
  XmString s = XmtCreateString(Text.c_str());
  int Wide = Fonts ? XmStringWidth(Fonts, s) : 0;
  XmStringFree(s);
  if (Avail <= 0 || Wide <= Avail) return Text;
  // Columns from the text's mean character width.
  int Cols = static_cast<int>(static_cast<long>(Avail) * static_cast<long>(XmtFontText(Text.c_str()).size()) / Wide);
  return BreakString(Text.c_str(), Cols > 10 ? Cols - 1 : 10, 0, 0);
}

// Set as a compound string: outside text holds characters that a label's
// description would read as its end or as a mnemonic.
static void ShowMessage() {
  Widget W = XmtGetWidget("GuiMsg");
  if (!W) return;
  XmString s = XmtCreateString(GuiMsg.empty() ? " " : WrapMessage(GuiMsg).c_str());
  XtVaSetValues(W, XmNlabelString, s, nullptr);
  XmStringFree(s);
  XmUpdateDisplay(W);
}

// The fax button is there while the job is a fax.
static void ShowFaxButton() { IsFaxJob() ? XmtShow("FaxSetup") : XmtHide("FaxSetup"); }

// The set of a pick-many list event: every selected position (the event's
// value when it carries no positions).
static intptr_t EventSet(const XmtEvent* pEvent) {
  if (!pEvent->pSelPositions) return pEvent->Value.i;
  intptr_t Set = 0;
  for (int i = 0; i < pEvent->SelCnt; i++) Set |= PickManyBit(pEvent->pSelPositions[i] - 1);
  return Set;
}

// A feature control's event: the choice becomes current and is propagated.
// A pick-many list keeps its first entry apart from the others.
static void FeatureEvent(XmtEvent* pEvent) {
  if (flUpdateGUI || pEvent->Reason == XmtCR_CREATE) return;
  DialogFeature* f = static_cast<DialogFeature*>(pEvent->pAppData);
  if (!f || f < features || f >= features + FeatureI) f = GuiFindFeature(features, pEvent->pName);
  PpdItem* pItem = f ? FeatureItem(f) : nullptr;
  if (!pItem || f->Type != FeatureChoice || !HasOptions(pItem)) return;
  intptr_t New;
  if (pItem->UIType == UITypePickMany) {
    New = PickManyNoneRule(f->Current, EventSet(pEvent));
    if (New == f->Current) {
      SetControl(f);
      return;
    }
  } else {
    if (pEvent->Reason != XmtCR_CHANGED && pEvent->Reason != XmtCR_DEFAULT) return;
    New = pEvent->Index;
    if (New < 0 || New >= pItem->OptionCnt || New == f->Current) return;
  }
  f->Previous = f->Current;
  f->Current = New;
  if (pItem->UIType == UITypePickMany) SetControl(f);
  if (IsGuiInstall(f)) {
    unsigned char Saved = flDisableFeature;
    flDisableFeature = 1;
    ProcessGuiConstraints(f);
    SetGuiIODefaults(f);
    flDisableFeature = Saved;
  } else {
    ProcessGuiConstraints(f);
  }
  GuiMsg.clear();
  pLastChoice = f;
  UpdateGUI();
  pLastChoice = nullptr;
  ShowMessage();
  ShowFaxButton();
}

// The print-to-file entry: 0 no file or accepted, 1 the dialog stays (the
// question is posted or the name refused).
static int GuiPrintFile(int Interactive) {
  std::string Name = GuiFileName();
  if (Name.empty()) return 0;
  const char* pBase = StripPath(Name.c_str());
  std::string Path = std::string("/tmp/") + (pBase && *pBase ? pBase : "default.ps");
  if (CheckPrintFile(Path.c_str())) {
    XmtPostMsg(nullptr, "%s", Fmt(CatFormat(20, 67, GuiFileRefused), Path.c_str()).c_str());
    XmtSetText("FnOut", "");
    GuiFnOut.clear();
    return 1;
  }
  if (Interactive && !flFileAsked) {
    XmtSetPostMsgWidget(EventHandler, IdFileAnswer);
    XmtPostMsg(nullptr, "%s", Fmt(CatFormat(20, 66, GuiFileQuestion), Path.c_str(), pHostName ? pHostName : "").c_str());
    return 1;
  }
  flPrintToFile = 1;
  if (pPrintToFileName) PutMem(pPrintToFileName);
  pPrintToFileName = SaveStr("%s", Path.c_str());
  return 0;
}

// ----- job types

static PpdOption* JobTypeOption() {
  DialogFeature* f = GuiFindFeature(features, "JobType");
  return f ? CurrentGuiOption(f) : nullptr;
}

// Checks a PIN: equal entries, the length range of the driver, digits only.
// Null when it passes, else the message.
static std::string PinProblem(const char* p1, const char* p2) {
  if (!*p1 || strcmp(p1, p2) != 0) return CatText(30, 43, GuiPinDiffer);
  if (pModelUMods && pModelUMods->SecurePwdLenRange)
    if (const char* pMsg = ValidateEntryLen(p1, pModelUMods->SecurePwdLenRange)) return pMsg;
  if (int c = ValidateEntryDigit(p1)) return Fmt(CatFormat(25, 1021, GuiBadDigit), c);
  return std::string();
}

// The two hidden entries of the PIN window pWin: a PIN that passes is sent
// with the option o and the window hidden; either way both entries are
// wiped. 1 when sent.
static int TakePin(const char* pWin, PpdOption* o) {
  std::string n1 = std::string(pWin) + "p1", n2 = std::string(pWin) + "p2";
  const char* p1 = reinterpret_cast<const char*>(XmtGetValue(n1.c_str()));
  const char* p2 = reinterpret_cast<const char*>(XmtGetValue(n2.c_str()));
  std::string Problem = PinProblem(p1 ? p1 : "", p2 ? p2 : "");
  if (Problem.empty()) EmitCustomPSCode(o, p1);
  XmtClearSecret(n1.c_str());
  XmtClearSecret(n2.c_str());
  if (!Problem.empty()) {
    XmtPostMsg(nullptr, "%s", Problem.c_str());
    return 0;
  }
  XmtHide(pWin);
  return 1;
}

// The secure and proof PINs, the delay and the saved jobs of the JobType
// choice. 1 when printing goes on, 0 when a window asks or an entry was
// refused.
static int GuiJobType() {
  PpdOption* o = JobTypeOption();
  if (!o || !o->Name) return 1;
  bool Secure = strcmp(o->Name, "Secure") == 0, Proof = strcmp(o->Name, "Proof") == 0;
  bool ProofPin = Proof && pModelUMods && pModelUMods->ProofPwdUI && !flGenSettings;
  if (Secure || ProofPin) {
    const char* pWin = Secure ? "sec" : "prf";
    if (PinStep == 2 && flProof == (Proof ? 1 : 0)) return 1;
    // A PIN given with the options needs no window when it passes.
    if (Secure && PinStep == 0 && flSecure && pPassword1 && pPassword2) {
      std::string Problem = PinProblem(pPassword1, pPassword2);
      if (Problem.empty()) {
        EmitCustomPSCode(o, pPassword1);
        PinStep = 2;
        flDoSecurePasswd = 2;
        flProof = 0;
        return 1;
      }
      XmtPostMsg(nullptr, "%s", Problem.c_str());
    }
    if (PinStep != 1 || flProof != (Proof ? 1 : 0)) {
      PinStep = 1;
      flProof = Proof ? 1 : 0;
      XmtShow(pWin);
      return 0;
    }
    if (!TakePin(pWin, o)) return 0;
    PinStep = 2;
    flDoSecurePasswd = 2;
    if (Secure) flSecure = 1;
    return 1;
  }
  if (Proof || strcmp(o->Name, "Saved") == 0 || strcmp(o->Name, "Personal") == 0)
    EmitCustomPSCode(o, pPassword1 ? pPassword1 : "");
  if (strcmp(o->Name, "Delay") == 0) {
    char* pHour = XmtGetText("dt1");
    char* pMinute = XmtGetText("dt2");
    int Hour = pHour && *pHour && !XmtCheckEntry(pHour, "d1,12", 0) ? atoi(pHour) : -1;
    int Minute = pMinute && *pMinute && !XmtCheckEntry(pMinute, "d0,59", 0) ? atoi(pMinute) : -1;
    if (pHour) XtFree(pHour);
    if (pMinute) XtFree(pMinute);
    if (Hour < 1 || Minute < 0 || !SetUIDelay(o, Hour, Minute, XmtGetValue("ecap") == 1 ? 1 : 0)) {
      XmtPostMsg(nullptr, "%s", CatText(30, 61, GuiBadDelay).c_str());
      return 0;
    }
  }
  return 1;
}

// Cancel of a PIN window: both entries wiped, nothing sent.
static void CancelPin(const char* pWin) {
  XmtClearSecret((std::string(pWin) + "p1").c_str());
  XmtClearSecret((std::string(pWin) + "p2").c_str());
  XmtHide(pWin);
  PinStep = 0;
  if (strcmp(pWin, "prf") == 0)
    flProof = 0;
  else
    flSecure = 0;
}

// ----- accounting

// The text of an entry, or "" (a new GetMem copy).
static char* EntryCopy(const char* pName) {
  char* pText = XmtGetText(pName);
  char* pCopy = SaveStr("%s", pText ? pText : "");
  if (pText) XtFree(pText);
  return pCopy;
}

// Shows the accounting window pWin the first time; on the next Print its
// entries are checked. 1 when the user and account pass (*ppUser, *ppAccount
// set), 0 when the window asks.
static int AskAccounting(const char* pWin, const char* pUserEntry, const char* pAcctEntry, const char* pUserFormat,
                         const char* pAcctFormat, char** ppUser, char** ppAccount) {
  if (flAcctTaken) return 1;
  if (!flAcounting) {
    flAcounting = 1;
    XmtShow(pWin);
    return 0;
  }
  char* pUser = EntryCopy(pUserEntry);
  char* pAcct = EntryCopy(pAcctEntry);
  int Ok = *pUser && !XmtCheckEntry(pUser, pUserFormat, 0);
  if (!Ok) XmtSetText(pUserEntry, "");
  if (Ok && pAcctFormat && (!*pAcct || XmtCheckEntry(pAcct, pAcctFormat, 0))) {
    XmtSetText(pAcctEntry, "");
    Ok = 0;
  }
  if (!Ok) {
    PutMem(pUser);
    PutMem(pAcct);
    return 0;
  }
  PutMem(*ppUser);
  PutMem(*ppAccount);
  *ppUser = pUser;
  *ppAccount = pAcct;
  flAcounting = 0;
  flAcctTaken = 1;
  XmtHide(pWin);
  return 1;
}

static int ProcessMeterlogAccounting(char** ppUser, char** ppAccount) {
  const char* pAcctFormat = AccountingAcctType == 1 ? "D0,99999" : AccountingAcctType == 2 ? "D0,255" : nullptr;
  return AskAccounting("MeterlogAcct", "MeterlogAcctUser", "MeterlogAcctAccount", "D1,999999999999", pAcctFormat,
                       ppUser, ppAccount);
}

static int ProcessNetworkAccounting(char** ppUser, char** ppAccount) {
  const char* pFormat =
      pModelUMods && pModelUMods->JobAccountingFormat ? pModelUMods->JobAccountingFormat : GuiAcctFormat;
  return AskAccounting("act", "actu", "acti", pFormat, pFormat, ppUser, ppAccount);
}

// 1 when printing goes on with the accounting values, 0 when a window asks.
static int GetAccountingValues(char** ppUser, char** ppAccount) {
  if (AccountingType == 0) return ProcessMeterlogAccounting(ppUser, ppAccount);
  if (AccountingType == 1) return ProcessNetworkAccounting(ppUser, ppAccount);
  return 0;
}

// An accounting type without an account (None) leaves the account entry
// empty and disabled.
static void ShowAcctType() {
  if (AccountingAcctType == 0) {
    XmtSetText("MeterlogAcctAccount", "");
    XmtDisable("MeterlogAcctAccount");
  } else {
    XmtEnable("MeterlogAcctAccount");
  }
}

static void CancelAccounting() {
  for (const char* p : {"actu", "acti", "MeterlogAcctUser", "MeterlogAcctAccount"}) XmtSetText(p, "");
  XmtHide("act,MeterlogAcct");
  flAcounting = flAcctTaken = 0;
}

// The events of the accounting page and windows; 1 when the event was one.
static int AccountingEvent(XmtEvent* pEvent) {
  int Id = pEvent->Id;
  bool Changed = pEvent->Reason == XmtCR_CHANGED || pEvent->Reason == XmtCR_DEFAULT;
  if (Id == IdAcctCancel && pEvent->Reason == XmtCR_DEFAULT) {
    CancelAccounting();
  } else if (Id == IdMeterType && Changed) {
    AccountingAcctType = pEvent->Index;
    ShowAcctType();
  } else if (Id == IdAcctType && Changed) {
    AccountingType = pEvent->Index;
  } else if (Id == IdAcctSwitches && Changed) {
    AcctEnabled = pEvent->Index ? 1 : 0;
    flAcctTaken = 0;
    AcctEnabled ? XmtEnable("actcui,actcai,AccountingTypeUI") : XmtDisable("actcui,actcai,AccountingTypeUI");
  } else if (Id == IdAcctSwitches + 1 && Changed) {
    AcctPromptUser = pEvent->Index ? 1 : 0;
  } else if (Id == IdAcctSwitches + 2 && Changed) {
    AcctPromptAcct = pEvent->Index ? 1 : 0;
  } else {
    return Id == IdAcctCancel || Id == IdMeterType || Id == IdAcctType ||
           (Id >= IdAcctSwitches && Id <= IdAcctSwitches + 2);
  }
  return 1;
}

int GuiPrint(int Interactive) {
  if (!GuiJobType()) return 1;
  if (AcctEnabled && pAccounting && !GetAccountingValues(&pAccountUser, &pAccountId)) return 1;
  TakeEntryValues();
  if (!TakePageSet()) return 1;
  if (GuiPrintFile(Interactive)) return 1;
  char* pCopies = XmtGetText("Copies");
  int n = pCopies ? atoi(pCopies) : CopyCnt;
  if (pCopies) XtFree(pCopies);
  int Min = 1,
      Max = getMinMax(pModelUMods && pModelUMods->CopyCountFormat ? pModelUMods->CopyCountFormat : "d1,999", &Min);
  if (n >= 1 && n <= Max) CopyCnt = n;
  DialogFeature* pSize = GuiFindFeature(features, "PageSize");
  PpdOption* o = pSize ? CurrentGuiOption(pSize) : nullptr;
  if (GuiHasCustomPaper() && o && o->Name && strcmp(o->Name, "Custom") == 0) {
    CallSetCustomPaper(GuiCPU, CPapWidth.c_str(), CPapHeight.c_str());
  }
  DialogJobType = FileJobType;
  if (DialogJobType == 6) {
    flBannerPage = flBegBannerPage = flEndBannerPage = 0;
    flUserInterface = 0;
  } else {
    GuiSetTextJob();
  }
  return 0;
}

// ----- profiles

char* GuiSettingsText() {
  char* pText = nullptr;
  size_t Size = 0;
  FILE* pOut = open_memstream(&pText, &Size);
  if (!pOut) return nullptr;
  GuiWriteSettings(pOut);
  fclose(pOut);
  char* pCopy = SaveStr("%s", pText ? pText : "");
  free(pText);
  return pCopy;
}

void UpdateProfileList() {
  TtyUpdateProfileList(nullptr);
  std::string Items;
  for (const std::string& Name : SplitWords(pProfileList ? pProfileList : "", ","))
    Items += (Items.empty() ? "" : ",") + Esc(Name.c_str());
  XmtReplaceAllListItems("profile", Items.c_str());
  PrNum = 0;
  PrName.clear();
  XmtDisable("prok,prd");
}

// The record of profile Num (2: the queue default) as a new text, or null.
static char* ProfileRecord(int Num, const std::string& Name) {
  char* pKey = Num == 2 ? SaveStr("%s **", pPrinterQueue ? pPrinterQueue : "")
                        : SaveStr("%s *%s", pPrinterQueue ? pPrinterQueue : "", Name.c_str());
  char* pBuf = static_cast<char*>(GetMem(65536));
  int Len = pBuf ? DbmGetRecord(QueDbName, pKey, pBuf) : 0;
  PutMem(pKey);
  char* pText = nullptr;
  if (Len > 0) {
    pBuf[Len < 65536 ? Len : 65535] = 0;
    pText = SaveStr("%s", pBuf);
  }
  PutMem(pBuf);
  return pText;
}

void GuiLoadProfile(int Num, const char* pName) {
  char* pText = Num >= 2 ? ProfileRecord(Num, pName ? pName : "") : nullptr;
  // A named profile that is gone changes nothing.
  if (!pText && Num > 2) {
    XmtHide("prw");
    return;
  }
  // The printer defaults, and over them the profile's lines with every
  // constraint counted afresh from what is then chosen.
  SetGuiDefaults(-1);
  GuiText.Unit = 0;
  GuiTFDefaults();
  FileJobType = DialogJobType >= 0 && DialogJobType <= 6 ? DialogJobType : flFeatures ? 0 : 6;
  XmtSetValuePF("FileType", FileJobType + 1, 0);
  XmtSetText("Copies", "1");
  if (pText) {
    pSettings = pText;
    GuiRestoreSettings(pText, 0);
    FeatureRecount(&GuiTwin, features, FeatureI, 1, IsGuiInstall);
    HoldBannerLists();
  }
  GuiMsg.clear();
  UpdateGUI();
  for (int i = 0; i < FeatureI; i++)
    if (features[i].Type == FeatureChoice) features[i].Saved = features[i].Current;
  ShowMessage();
  XmtHide("prw");
}

// Stores the dialog's settings as the profile pName.
static void StoreProfile(const std::string& Name) {
  char* pText = GuiSettingsText();
  std::string Why = TtyProfileFailure(Name.c_str(), pText, TtyStoreProfile(Name.c_str(), pText, 0));
  if (!Why.empty()) XmtPostMsg(nullptr, "%s", Why.c_str());
  PutMem(pText);
  UpdateProfileList();
}

// The name given to save a profile: checked, and asked about when it
// exists.
static void SaveProfileAs(const char* pName) {
  std::string Name = pName ? pName : "";
  if (Name.empty()) {
    XmtPostMsg(nullptr, "%s", CatText(20, 71, GuiProfileEmpty).c_str());
    return;
  }
  if (XmtCheckEntry(Name.c_str(), GuiProfileFormat, 0)) return;
  char* pOld = ProfileRecord(3, Name);
  if (pOld) {
    PutMem(pOld);
    PendingProfile = Name;
    XmtSetPostMsgWidget(EventHandler, IdOverwrite);
    XmtPostMsg(nullptr, "%s", Fmt(CatFormat(20, 70, GuiProfileExists), Name.c_str()).c_str());
    return;
  }
  StoreProfile(Name);
}

static void DeleteProfile() {
  if (PrNum <= 0) return;
  if (PrNum <= 2) {
    XmtPostMsg(nullptr, "%s", CatText(20, 69, GuiBuiltInProfile).c_str());
    return;
  }
  char* pKey = SaveStr("%s *%s", pPrinterQueue ? pPrinterQueue : "", PrName.c_str());
  DbmTakeWriteError();
  if (!DbmDeleteRecord(QueDbName, pKey)) {
    std::string Why = DbmTakeWriteError();
    if (!Why.empty()) XmtPostMsg(nullptr, "%s", Why.c_str());
  }
  PutMem(pKey);
  UpdateProfileList();
}

// The events of the profile window; 1 when the event was one.
static int ProfileEvent(XmtEvent* pEvent) {
  bool Press = pEvent->Reason == XmtCR_DEFAULT;
  switch (pEvent->Id) {
    case IdProfileButton:
      if (!Press) break;
      UpdateProfileList();
      XmtShow("prw");
      break;
    case IdProfileList: {
      if (pEvent->Reason == XmtCR_CREATE) break;
      std::vector<std::string> Names = SplitWords(pProfileList ? pProfileList : "", ",");
      int k = pEvent->Index;
      PrNum = k >= 0 && k < static_cast<int>(Names.size()) ? k + 1 : 0;
      PrName = PrNum ? Names[k] : std::string();
      PrNum ? XmtEnable("prok,prd") : XmtDisable("prok,prd");
      break;
    }
    case IdProfileOk:
      if (Press && PrNum) GuiLoadProfile(PrNum, PrName.c_str());
      break;
    case IdProfileSave:
      if (Press) XmtShow("SetName");
      break;
    case IdProfileClose:
      if (Press) XmtHide("prw");
      break;
    case IdProfileDelete:
      if (Press) DeleteProfile();
      break;
    case IdSetName:
      if (pEvent->Reason == XmtCR_OK) SaveProfileAs(pEvent->Value.pText);
      break;
    case IdOverwrite:
      if (pEvent->Reason == XmtCR_OK && !PendingProfile.empty()) StoreProfile(PendingProfile);
      PendingProfile.clear();
      break;
    default:
      return 0;
  }
  return 1;
}

// Hides the window (an object made at the top) that holds the object pName,
// unless that is the main window.
static void HideOwnWindow(const char* pName) {
  XmtData* pSelf = pName ? XmtFindObject(pName) : nullptr;
  XmtData* p = pSelf;
  while (p && p->pParent) p = p->pParent;
  if (p && p != pSelf && p != AppWin && p->pName) XmtHide(p->pName);
}

// OK, Cancel and Defaults of a feature window, whose number is the button's
// name read as a number: OK keeps the window's values, Cancel puts back
// those kept, and both hide the window; Defaults resets every feature.
static void FeatureWindowEvent(const XmtEvent* pEvent) {
  if (pEvent->Reason != XmtCR_DEFAULT || !pEvent->pName) return;
  int Window = atoi(pEvent->pName);
  if (pEvent->Id == IdWinDefaults) {
    SetGuiDefaults(-1);
  } else {
    pEvent->Id == IdWinOk ? SaveGuiValues(Window) : RestoreGuiValues(Window);
    HideOwnWindow(pEvent->pName);
  }
  GuiMsg.clear();
  UpdateGUI();
  ShowMessage();
}

// Set while the auto-print timer presses Print: nobody is there to answer.
static unsigned char flAutoPrint = 0;

// Print pressed (also by the OK of a window that Print opened).
static void MainPrint(int Reason) {
  if (Reason == XmtCR_CREATE) return;
  // A fax goes only with its recipients.
  if (IsFaxJob() && !FaxDataComplete()) {
    XmtPostMsg(nullptr, "%s",
               CatText(20, 81, "The fax cannot be sent: please add at least one recipient in the fax window.").c_str());
    return;
  }
  flFileAsked = 0;
  int Ask = flGuiInteractive && !flAutoPrint;
  if (FileJobType == 6 && Ask) {
    XmtSetPostMsgWidget(EventHandler, IdRawAnswer);
    XmtPostMsg(nullptr, "%s", CatText(20, 68, GuiRawQuestion).c_str());
    return;
  }
  if (GuiPrint(Ask) == 0) flExitMainLoop = 1;
}

void EventHandler(XmtEvent* pEvent) {
  if (!pEvent) return;
  if (getenv("KV_GUI_TRACE")) fprintf(stderr, "event %s id=%d reason=%d index=%d\n", pEvent->pName ? pEvent->pName : "", pEvent->Id, pEvent->Reason, pEvent->Index);
  if (ProfileEvent(pEvent) || AccountingEvent(pEvent)) return;
  switch (pEvent->Id) {
    case IdFax:
      ShowFaxWindow();
      break;
    case IdMainPrint:
    case IdSecOk:
    case IdPrfOk:
    case IdActOk:
      MainPrint(pEvent->Reason);
      break;
    case IdFileAnswer:
      if (pEvent->Reason == XmtCR_CANCEL) break;
      flFileAsked = 1;
      if (GuiPrint(0) == 0) flExitMainLoop = 1;
      break;
    case IdRawAnswer:
      if (pEvent->Reason == XmtCR_CANCEL) break;
      if (GuiPrint(1) == 0) flExitMainLoop = 1;
      break;
    case IdSecCancel:
    case IdPrfCancel:
      if (pEvent->Reason == XmtCR_DEFAULT) CancelPin(pEvent->Id == IdSecCancel ? "sec" : "prf");
      break;
    case IdMainSave:
      if (pEvent->Reason != XmtCR_DEFAULT) break;
      GuiSaveError.clear();
      DbmTakeWriteError();
      if (GuiSaveSettings(nullptr, nullptr) && StoreQueueSettings()) {
        flExitMainLoop = 1;
        break;
      }
      // The user learns why before the dialog ends.
      flQueueSettingsFailed = 1;
      if (GuiSaveError.empty()) GuiSaveError = DbmTakeWriteError();
      if (GuiSaveError.empty()) GuiSaveError = "the queue's saved settings cannot be stored in the queue database";
      XmtSetPostMsgWidget(EventHandler, IdSaveFailed);
      XmtPostMsg(nullptr, "%s", GuiSaveError.c_str());
      break;
    case IdSaveFailed:
      flExitMainLoop = 1;
      break;
    case IdMainCancel:
      flCancel = 1;
      flExitMainLoop = 1;
      break;
    case IdMainDefaults:
      GuiLoadProfile(flGenSettings ? 1 : 2, nullptr);
      break;
    case IdWinOk:
    case IdWinCancel:
    case IdWinDefaults:
      FeatureWindowEvent(pEvent);
      break;
    case IdTextButton:
      if (pEvent->Reason != XmtCR_DEFAULT) break;
      GuiTextSaved = GuiText;
      ShowTextValues();
      XmtShow("tm");
      break;
    case IdCPapWin:
      if (pEvent->Reason != XmtCR_DEFAULT) break;
      SavedCPU = GuiCPU;
      SavedCPapWidth = CPapWidth;
      SavedCPapHeight = CPapHeight;
      ShowCPapValues();
      XmtShow("CPapWin");
      break;
    case IdFileType:
      if ((pEvent->Reason == XmtCR_CHANGED || pEvent->Reason == XmtCR_DEFAULT) && pEvent->Index >= 0 &&
          pEvent->Index <= 6)
        FileJobType = pEvent->Index;
      break;
    case IdDelay:
    case IdDelay + 1:
    case IdDelay + 2:
      break;
    case IdMainHelp:
    case IdTextHelp:
    case IdProfileHelp:
      if (pEvent->Reason == XmtCR_DEFAULT) GuiShowHelp();
      break;
    default:
      FeatureEvent(pEvent);
      break;
  }
}

void GuiShowHelp() {
  if (TtyHelpBuf.empty() && !HTMLGenHelpBuf(&TtyHelpBuf)) return;
  XmtHtmlHelp("dhelp", TtyHelpBuf.c_str(), Fmt(CatFormat(30, 22, "%s Driver Help"), "Brenn").c_str());
}

static void AutoPrint(void*) {
  AutoPrintTimer = 0;
  XmtEvent Event;
  memset(&Event, 0, sizeof Event);
  Event.pName = "MainPrint";
  Event.Id = IdMainPrint;
  Event.Reason = XmtCR_DEFAULT;
  flAutoPrint = 1;
  EventHandler(&Event);
  flAutoPrint = 0;
}

// Fixes the feature of each "keyword option" of the driver keyword Hide
// (separated by commas or line feeds) at that option and hides its control.
static void GuiApplyHide(const char* pHide) {
  for (const std::string& Entry : SplitWords(pHide ? pHide : "", ",\n")) {
    std::vector<std::string> Words = SplitWords(Entry, " \t\r");
    DialogFeature* f = Words.size() == 2 ? GuiFindFeature(features, Words[0].c_str()) : nullptr;
    PpdItem* pItem = f ? FeatureItem(f) : nullptr;
    int Pos = pItem ? GetPpdOptionPos(pItem, Words[1].c_str()) : 0;
    if (!Pos || f->Type != FeatureChoice) continue;
    f->Previous = f->Current = f->Saved = pItem->UIType == UITypePickMany ? PickManyBit(Pos - 1) : Pos - 1;
    SetControl(f);
    f->flRestricted = 1;
    XmtHide(pItem->UIType == UITypeBoolean ? pItem->Name : (Words[0] + "_B1").c_str());
  }
}

// The values the side windows start from: file type, text options, custom
// paper, accounting and the job type controls of the driver keywords.
static void GuiStartValues() {
  if (pModelUMods && pModelUMods->Hide) GuiApplyHide(pModelUMods->Hide);
  FileJobType = DialogJobType >= 0 && DialogJobType <= 6 ? DialogJobType : flFeatures ? 0 : 6;
  XmtSetValuePF("FileType", FileJobType + 1, 0);
  GuiTFDefaults();
  GuiText.Size = FontSize > 0 && FontSizeIndex(FontSize) >= 0 ? FontSize : 10;
  GuiTextSaved = GuiText;
  ShowTextValues();
  if (GuiHasCustomPaper()) {
    SavedCPU = GuiCPU;
    SavedCPapWidth = CPapWidth;
    SavedCPapHeight = CPapHeight;
    ShowCPapValues();
    XmtHide("CPapWin");
  }
  if (!flGenSettings) UpdateProfileList();
  if (GuiHasAccounting()) {
    std::string Account = pModelUMods->Account;
    if (!Account.empty() && Account.back() == '\n') Account.pop_back();
    PutMem(pAccounting);
    pAccounting = SaveStr("%s", Account.c_str());
    XmtDisable("actcui,actcai,AccountingTypeUI");
    // PJL accounting knows one kind only.
    if (Account.compare(0, 2, "%a") == 0) {
      AccountingType = 0;
      XmtSetValuePF("AccountingTypeUI", 1, 0);
      XmtHide("AccountingTypeUI_B1,AcctPromptSettingUI_B1,AcctDefaultUserID_B1,AcctDefaultAcct_B1");
    }
  }
}

// The font size and name of the command line.
static void GuiCommandFont() {
  if (CmdFontSize > 0 && FontSizeIndex(CmdFontSize) >= 0) GuiText.Size = CmdFontSize;
  int Index = GuiFontIndex(pCmdFontName);
  if (Index >= 0) GuiText.Font = Index;
  GuiTextSaved = GuiText;
  ShowTextValues();
}

// The window manager's close of a window is that window's Cancel (the main
// window's cancels the job), so that no state a window started stays behind.
static void SetCloseButtons() {
  static const char* const Windows[][2] = {{"MainWin", "MainCancel"}, {"tm", "tmc"},
                                           {"CPapWin", "cpc"},        {"prw", "prc"},
                                           {"sec", "secc"},           {"prf", "prfc"},
                                           {"act", "actc"},           {"MeterlogAcct", "MeterlogAcctCancel"}};
  for (const auto& w : Windows) XmtSetCloseButton(w[0], w[1]);
}

void GenGui() {
  GenGuiDesc();
  SetCloseButtons();
  for (int i = 0; i < FeatureI; i++)
    if (features[i].pControl && features[i].Type == FeatureChoice) XmtSetAppData(features[i].pControl, &features[i]);
  // Pick-one items that the model lists in OptionHideList are not shown.
  const char* pHideList = pModelUMods ? pModelUMods->OptionHideList : nullptr;
  for (int i = 0; pHideList && i < FeatureI; i++) {
    const DialogFeature* f = &features[i];
    const PpdItem* pItem = f->Type == FeatureChoice ? FeatureItem(f) : nullptr;
    if (pItem && pItem->UIType == UITypePickOne && FeatureListHas(pHideList, f->Keyword))
      XmtHide((std::string(f->Keyword) + "_B1").c_str());
  }
  // The number entries show their starting numbers.
  for (int i = 0; i < FeatureI; i++)
    if (features[i].pControl && features[i].Type == FeatureNumber) XmtSetText(features[i].pControl, features[i].pValue);
  // The first tab shown is the first one that can be used.
  int Tab = 1;
  for (int i = 0; i < FeatureI; i++) {
    DialogFeature* f = &features[i];
    if (f->Type != FeatureGroup || !f->pControl || strncmp(f->pControl, "ptab_B", 6) != 0) continue;
    if (f->Place == InstallOptions && !flGenSettings) {
      XmtDisable(f->pControl);
      if (Tab == atoi(f->pControl + 6)) Tab++;
    }
  }
  XmtSelectTab("ptab", Tab);
  GuiStartValues();
  SetGuiDefaults(-2);
  if (pSettings) GuiRestoreSettings(pSettings, 0);
  if (!pFeatureSettings && pFeatureOptions) pFeatureSettings = TranslateFeatures(pFeatureOptions);
  if (pFeatureSettings) {
    GuiRestoreSettings(pFeatureSettings, 1);
    WarnDroppedChoices(pFeatureSettings);
  }
  GuiCommandFont();
  if (flGenSettings) {
    XmtHide("Document,MainPrint,csp,FileType_B1,FnOut_B1");
    XmtShow("MainSave");
  } else {
    XmtHide("MainSave");
    flProtectInstallOptions = 1;
  }
  GuiMsg.clear();
  UpdateGUI();
  ShowMessage();
  if (flLpdCopyCnt && CopyCnt > 0) XmtSetText("Copies", std::to_string(CopyCnt).c_str());
  HoldBannerLists();
  ShowFaxButton();
  ShowPageSet();
  if (GuiHasAccounting()) {
    XmtSetValuePF("MeterlogAcctTypeWidget", AccountingAcctType + 1, 0);
    ShowAcctType();
  }
}

// With KV_GUI_OBJECTS naming a file, the objects ("object <name> id=<id>
// <x> <y> <width> <height> <sensitive> <managed>", then "label <name>
// <text>" for labels and buttons), the current option of every feature
// ("feature <keyword> <option>"), the text of every Text and Number entry
// ("entry <keyword> <text>") and the message line are written there every
// second (for tests that drive the dialog with pointer events); the file is
// replaced whole each time.
void ListObjects(void* pPath) {
  std::string Path = static_cast<const char*>(pPath), Tmp = Path + ".new";
  FILE* pOut = fopen(Tmp.c_str(), "w");
  if (!pOut) return;
  int i = 0;
  while (XmtData** pp = static_cast<XmtData**>(WalkHashTable(XmtTable, &i, 0))) {
    XmtData* p = *pp;
    if (!p || !p->W || !XtIsRealized(p->W)) continue;
    int x = 0, y = 0;
    Dimension w = 0, h = 0;
    Window Child;
    XTranslateCoordinates(AppDisplay, XtWindow(p->W), RootWindow(AppDisplay, AppScreen), 0, 0, &x, &y, &Child);
    XtVaGetValues(p->W, XmNwidth, &w, XmNheight, &h, nullptr);
    fprintf(pOut, "object %s id=%d %d %d %d %d %d %d\n", p->pName, p->Id, x, y, w, h, XtIsSensitive(p->W) ? 1 : 0,
            XtIsManaged(p->W) ? 1 : 0);
    // The label as drawn (the font's bytes), a line feed as "\n".
    if (p->Type == XmtLabel || p->Type == XmtPushBut || p->Type == XmtToggleBut || p->Type == XmtCascadeBut) {
      char* pLabel = XmtGetLabel(p->pName);
      std::string Text = pLabel ? pLabel : "";
      XmtFreeStr(pLabel);
      for (size_t n = 0; (n = Text.find('\n', n)) != std::string::npos;) Text.replace(n, 1, "\\n");
      fprintf(pOut, "label %s %s\n", p->pName, Text.c_str());
    }
    // A text entry's text (never a hidden one's).
    if (p->Type == XmtText) {
      char* pText = XmtGetText(p->pName);
      std::string Text = pText ? pText : "";
      if (pText) XtFree(pText);
      for (size_t n = 0; (n = Text.find('\n', n)) != std::string::npos;) Text.replace(n, 1, "\\n");
      fprintf(pOut, "text %s %s\n", p->pName, Text.c_str());
    }
  }
  for (int k = 0; k < FeatureI; k++) {
    DialogFeature* f = &features[k];
    if (PpdOption* o = CurrentGuiOption(f)) fprintf(pOut, "feature %s %s\n", f->Keyword, o->Name);
    // An entry as its control shows it.
    char* pText = IsEntry(f) && f->pControl ? XmtGetText(f->pControl) : nullptr;
    if (pText) fprintf(pOut, "entry %s %s\n", f->Keyword, pText);
    if (pText) XtFree(pText);
  }
  fprintf(pOut, "message %s\n", GuiMsg.c_str());
  fclose(pOut);
  rename(Tmp.c_str(), Path.c_str());
}

void GuiResetDialog() {
  // The windows' objects made without a display go too.
  XmtFreeObjects();
  flGuiReady = flGuiInteractive = flAutoPrint = flUpdateGUI = 0;
  flProtectInstallOptions = 0;
  AutoPrintTimer = 0;
  InstallOptions = -1;
  GuiMsg.clear();
  GuiText = GuiTextBuiltIn;
  GuiTextSaved = GuiText;
  GuiCPU = SavedCPU = 0;
  CPapWidth = CPapHeight = CPapBuiltIn;
  SavedCPapWidth.clear();
  SavedCPapHeight.clear();
  AcctEnabled = AcctPromptUser = AcctPromptAcct = 0;
  flAcounting = flAcctTaken = flProof = 0;
  flFileAsked = 0;
  FileJobType = 0;
  GuiFnOut.clear();
  PinStep = PrNum = 0;
  PrName.clear();
  PendingProfile.clear();
}

// The display went away or refused a request: the job fails and leaves
// nothing in the spool directory.
static void GuiDisplayLost(const char* pWhy) {
  RemoveJobDataFile();
  RemoveDocumentTemps();
  ErrorMsg(2, JobFailStatus(KvFailJob), "%s", pWhy);
}

int RunGui(int AutoPrintFlag) {
  time_t Start = time(nullptr);
  if (!XmtInitApp("kprkvxxtty", "Kprkvxxtty", nullptr, nullptr)) {
    // A display that refused at once is no reason to leave the user alone;
    // one that did not answer in time is.
    flGuiTimedOut = time(nullptr) - Start >= XmtOpenTimeout - 1 ? 1 : 0;
    return 0;
  }
  XmtSetFatalHandler(GuiDisplayLost);
  // A user works the dialog of a command-line job and the queue-settings
  // editor; other runs print at once.
  flGuiInteractive = flGenSettings || (flDriverMode == 0 && flUserInterface) ? 1 : 0;
  if (!flGuiReady) {
    flGuiReady = 1;
    GenGui();
  }
  if (flCancel) return 1;
  if (!flGuiInteractive) {
    // A job that needs an answer (a PIN, an account) cannot get one here.
    if (GuiPrint(0) != 0) {
      ErrorMsg(1, 0, "%s", GuiUnanswered);
      flCancel = flCancelFault = 1;
    }
    return 1;
  }
  if (AutoPrintFlag) AutoPrintTimer = XmtStartTimer(0, 1, AutoPrint, nullptr);
  if (const char* pList = getenv("KV_GUI_OBJECTS"))
    if (*pList) XmtStartTimer(1, 1, ListObjects, const_cast<char*>(pList));
  flExitMainLoop = 0;
  XmtMainEventLoop();
  return 1;
}

// ------------------------------------------------------- settings

// The copy count shown (the job's count without a display).
static int GuiCopyCount() {
  char* pText = XmtGetText("Copies");
  int n = pText ? atoi(pText) : CopyCnt;
  if (pText) XtFree(pText);
  return n >= 1 ? n : 1;
}

void GuiWriteSettings(FILE* pOut) {
  if (!pOut) return;
  TakeEntryValues();
  for (int i = 0; i < FeatureI; i++) {
    DialogFeature* f = &features[i];
    if (!f->Keyword) continue;
    if (PpdOption* o = CurrentGuiOption(f)) fprintf(pOut, "p %s %s\n", f->Keyword, o->Name);
    // Entries: the number, the text when there is one.
    if (IsEntry(f) && f->Type == FeatureNumber) fprintf(pOut, "p %s %ld\n", f->Keyword, static_cast<long>(f->Current));
    if (IsEntry(f) && f->Type == FeatureText && f->pValue) fprintf(pOut, "p %s %s\n", f->Keyword, f->pValue);
  }
  // The text options and the custom size as confirmed in their windows.
  for (int i = 0; i < 4; i++) fprintf(pOut, "t %s %f\n", MarginKeys[i], GuiText.Margin[i]);
  fprintf(pOut, "t L %i\nt TS %i\nt MU %i\n", GuiText.Layout, GuiText.Tab, GuiText.Unit);
  fprintf(pOut, "t FN %s\nt FS %i\n", GuiFontName(GuiText.Font).c_str(), GuiText.Size);
  fprintf(pOut, "c Copies %i\n", GuiCopyCount());
  if (GuiHasAccounting())
    fprintf(pOut, "a AE %i\na CU %i\na CA %i\na AcctType %i\n", AcctEnabled, AcctPromptUser, AcctPromptAcct,
            AccountingType);
  if (GuiHasCustomPaper()) {
    fprintf(pOut, "C CPU %i\nC CPW %s\nC CPH %s\n", GuiCPU, CPapWidth.c_str(), CPapHeight.c_str());
  }
  // A print-to-file name is the one job's: a profile or the queue's
  // settings never divert later jobs into a file.
  SaveUIContraintSettings(pOut, features, FeatureI);
  // The job-settings section carries the text parameters in points, on the
  // page chosen.
  SetupAscIIParams();
  GuiSetTextJob();
  PSInit();
  SavePostscriptSettings(pOut);
}

int GuiSaveSettings(const char* pDirectory, const char* pName) {
  std::string Dir = pDirectory ? pDirectory : (pToolPath ? pToolPath : ".");
  std::string Path = Dir + "/" + (pName ? pName : ".settings");
  std::string Tmp = Path + ".new";
  FILE* pOut = fopen(Tmp.c_str(), "w+");
  if (!pOut) {
    GuiSaveError = Fmt(std::string("can't write %s: %s"), Tmp.c_str(), strerror(errno));
    fprintf(stderr, "ERROR: %s\n", GuiSaveError.c_str());
    return 0;
  }
  GuiWriteSettings(pOut);
  fchmod(fileno(pOut), 0644);
  bool Ok = fclose(pOut) == 0 && rename(Tmp.c_str(), Path.c_str()) == 0;
  if (!Ok) {
    GuiSaveError = Fmt(std::string("can't write %s: %s"), Path.c_str(), strerror(errno));
    fprintf(stderr, "ERROR: %s\n", GuiSaveError.c_str());
    unlink(Tmp.c_str());
  }
  return Ok ? 1 : 0;
}

void GuiSetPpdValue(const char* pLine, int Checked, int) {
  char Key[128] = "", Value[128] = "";
  if (!pLine || sscanf(pLine, "%127s %127s", Key, Value) != 2) return;
  DialogFeature* f = GuiFindFeature(features, Key);
  PpdItem* pItem = f ? FeatureItem(f) : nullptr;
  // An entry takes a number (held inside its limits) or a text.
  long n = 0;
  if (f && !f->flRestricted && IsEntry(f) && !IsProtected(f)) {
    if (f->Type == FeatureText) SetEntryText(f, Value);
    if (f->Type == FeatureNumber && !EntryNumberOf(pItem, Value, &n)) return;
    if (f->Type == FeatureNumber) SetEntryNumber(f, n);
    f->Saved = f->Current;
    ProcessGuiConstraints(f);
    return;
  }
  if (!f || f->flRestricted || f->Type != FeatureChoice || !HasOptions(pItem)) return;
  if (!IsProtected(f)) {
    int Pos = GetPpdOptionPos(pItem, Value);
    intptr_t v = pItem->UIType == UITypePickMany ? PickManyBit(Pos - 1) : Pos - 1;
    if (Pos < 1 || v == f->Current) return;
    if (Checked && GetPpdStateByName(Key, Value) != 0) return;
    f->Previous = f->Current;
    f->Current = f->Saved = v;
    SetControl(f);
  }
  ProcessGuiConstraints(f);
}

// The first two words of a settings line.
static bool LineWords(const char* pLine, std::string* pKey, std::string* pValue) {
  std::vector<std::string> Words = SplitWords(pLine ? pLine : "", " \t\r\n");
  if (Words.size() < 2) return false;
  *pKey = Words[0];
  *pValue = Words[1];
  return true;
}

// A whole number from Min to Max, or -1.
static int LineNumber(const std::string& Value, int Min, int Max) {
  char* pEnd = nullptr;
  long v = strtol(Value.c_str(), &pEnd, 10);
  return pEnd != Value.c_str() && !*pEnd && v >= Min && v <= Max ? static_cast<int>(v) : -1;
}

void GuiSetTextValue(const char* pLine) {
  std::string Key, Value;
  if (!LineWords(pLine, &Key, &Value)) return;
  int n = FindToken(Key.c_str(), ",MT,MB,ML,MR,L,TS,MU,FS,cMU,FN,");
  if (n >= 1 && n <= 4) {
    double v = atof(Value.c_str());
    if (std::isfinite(v) && v >= 0) GuiText.Margin[n - 1] = v;
  } else if (n == 5 || n == 6) {
    int v = LineNumber(Value, 0, n == 5 ? 1 : 3);
    if (v >= 0) (n == 5 ? GuiText.Layout : GuiText.Tab) = v;
  } else if (n == 7) {
    int v = LineNumber(Value, 0, 2);
    if (v >= 0) GuiText.Unit = v;
  } else if (n == 8) {
    int v = LineNumber(Value, 4, 40);
    if (v >= 0 && FontSizeIndex(v) >= 0) GuiText.Size = v;
  } else if (n == 9) {
    int v = LineNumber(Value, 0, 2);
    if (v < 0) return;
    for (double& m : GuiText.Margin) m = ConvertMargin(m, GuiText.Unit, v);
    GuiText.Unit = v;
  } else if (n == 10) {
    // An unknown font keeps the font before.
    int Index = GuiFontIndex(Value.c_str());
    if (Index >= 0) GuiText.Font = Index;
  }
  GuiTextSaved = GuiText;
}

void GuiSetAcctValues(const char* pLine) {
  std::string Key, Value;
  if (!GuiHasAccounting() || !LineWords(pLine, &Key, &Value)) return;
  int n = FindToken(Key.c_str(), ",AE,CU,CA,AcctType,");
  int v = LineNumber(Value, 0, 1);
  if (!n || v < 0) return;
  if (n == 1) {
    AcctEnabled = v;
    XmtSetValuePF("acte", v, 0);
    if (v) XmtEnable("actcui,actcai,AccountingTypeUI");
  } else if (n == 2) {
    AcctPromptUser = v;
    XmtSetValuePF("actcui", v, 0);
  } else if (n == 3) {
    AcctPromptAcct = v;
    XmtSetValuePF("actcai", v, 0);
  } else {
    AccountingType = v;
    XmtSetValuePF("AccountingTypeUI", v + 1, 0);
  }
}

// The copy count of a "c Copies n" line, held within the model's range.
static void GuiSetCopies(const char* pLine) {
  std::string Key, Value;
  if (!LineWords(pLine, &Key, &Value) || Key != "Copies") return;
  int n = LineNumber(Value, 1, 0x7fffffff);
  if (n < 1 || flLpdCopyCnt) return;
  int Min = 1, Max = 999;
  ModelCopyLimits(&Min, &Max);
  n = n < Min ? Min : n > Max ? Max : n;
  CopyCnt = n;
  XmtSetText("Copies", std::to_string(n).c_str());
}

void GuiRestoreSettings(const char* pText, int Checked) {
  if (!pText) return;
  for (const std::string& Line : SplitWords(pText, "\n")) {
    if (Line.empty()) continue;
    if (Line[0] == '.') break;
    const char* pRest = Line.size() > 2 ? Line.c_str() + 2 : "";
    switch (Line[0]) {
      case 'p':
        GuiSetPpdValue(pRest, Checked, 1);
        break;
      case 't':
        GuiSetTextValue(pRest);
        break;
      case 'a':
        GuiSetAcctValues(pRest);
        break;
      case 'C':
        GuiSetCPapValues(pRest);
        break;
      case 'c':
        GuiSetCopies(pRest);
        break;
      case 'f':
        // A print-to-file line (of a file saved before) is not taken: only
        // the user of the dialog names a file, for the job at hand.
        break;
      default: break;
    }
  }
  // The margins and the other text options show once all lines are read.
  ShowTextValues();
}
