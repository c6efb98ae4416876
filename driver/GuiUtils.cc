// GuiUtils.cc - the graphical print dialog (see GuiUtils.h).
#include "driver/GuiUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/Hash.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/Fax.h"
#include "driver/Option.h"
#include "driver/TtyUtils.h"
#include "xmt/XmtHelp.h"
#include "xmt/XmtNew.h"
#include "xmt/XmtString.h"
#include "xmt/XmtUtils.h"

DialogFeature*& Features = features;
int InstallOptions = -1;
unsigned char flUpdateGUI = 0;

static int GuiFeatureCap = 0;
static std::string GuiMsg;
static unsigned char flGuiReady = 0;
static unsigned char flGuiInteractive = 0;
static int AutoPrintTimer = 0;

// The dialog's fixed ids.
enum {
  IdFax = 10,
  IdFileType = 50,
  IdMainPrint = 51,
  IdMainSave = 52,
  IdMainCancel = 53,
  IdMainDefaults = 54,
  IdMainHelp = 55,
  IdFileAnswer = 98,
  IdCPapWin = 1000,
};
// Group ids start here; a group's tab number is its id / 100.
constexpr int GuiFirstGroupId = 100;

static const char GuiFileQuestion[] = "Print to the file %s on %s?";
static const char GuiFileRefused[] = "You may not write the file %s.";
static const char GuiConflictFmt[] = "%s: %s is not available with %s: %s";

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

int ParseCPapMinMax(const char* pText, double Out[4]) {
  if (!pText) return 0;
  return sscanf(pText, ",%lf,%lf,%lf,%lf,", &Out[0], &Out[1], &Out[2], &Out[3]) == 4 ? 1 : 0;
}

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

double FixFloatRange(double Value, double Min, double Max) {
  if (Value < Min) return Min;
  if (Value > Max) return Max;
  return Value;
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
  XmtSetValuePF(f->pControl, ControlValue(f, f->Current), 0);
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
  if (Type == FeatureChoice && HasOptions(pChoice)) {
    intptr_t v = pChoice->DefaultPos > 0 ? pChoice->DefaultPos - 1 : 0;
    f->Current = f->Previous = f->Saved = v;
  }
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

void CheckCurrentOption(PpdItem* pItem) { FeatureCheckOption(&GuiTwin, pItem); }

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
  for (int i = 0; o->pSetDefaults && i < o->SetDefaultCnt; i++) {
    PpdConstraint* r = &o->pSetDefaults[i];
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

static bool HasSetDefaults(const PpdNode* p) { return p && p->pSetDefaults && p->SetDefaultCnt > 0; }

static PpdOption* CurrentGuiOption(DialogFeature* f) {
  PpdItem* pItem = FeatureItem(f);
  if (!HasOptions(pItem) || f->Current < 0 || f->Current >= pItem->OptionCnt) return nullptr;
  return &pItem->pOptions[f->Current];
}

// Names the first master of a constrained node in the message area: the
// item and its current option whose constraints are in force.
static void NoteConflict(const PpdItem* pItem, const PpdNode* pNode) {
  if (!GuiMsg.empty() || !pNode->State) return;
  for (const PpdNode* m : pNode->Masters) {
    if (!m) continue;
    for (int i = 0; i < FeatureI; i++) {
      PpdItem* pOwner = FeatureItem(&features[i]);
      PpdOption* o = CurrentGuiOption(&features[i]);
      if (!pOwner || !o || (m != pOwner && m != o)) continue;
      GuiMsg = Fmt(CatFormat(20, 161, GuiConflictFmt), NodeLabel(pItem).c_str(), NodeLabel(pNode).c_str(),
                   NodeLabel(pOwner).c_str(), NodeLabel(o).c_str());
      return;
    }
  }
}

void UpdateGUI() {
  flUpdateGUI = 1;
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
    if (f->Type != FeatureChoice || !f->pItem || (!All && f->Place != Window)) continue;
    PpdItem* pItem = FeatureItem(f);
    PpdOption* o = CurrentGuiOption(f);
    bool Jumps = HasSetDefaults(f->pItem) || (HasSetDefaults(o) && !(o && o->ConstraintCnt > 0));
    if (!Jumps && !IsProtected(f) && HasOptions(pItem)) {
      GuiSetCurrent(f, pItem->DefaultPos > 0 ? pItem->DefaultPos - 1 : 0);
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

// The controls of one item of a group whose window is Window.
static void AddItemDesc(std::string* pDesc, PpdItem* pItem, int Window) {
  if (!pItem->Name || !HasOptions(pItem)) return;
  if (strcmp(pItem->Name, "PageRegion") == 0 && FetchPpdItemByName("PageSize")) return;
  std::string Name = Esc(pItem->Name), Label = Esc(NodeLabel(pItem).c_str());
  if (pItem->UIType == UITypeBoolean) {
    *pDesc += "bt " + Name + " l(" + Label + ");\n";
  } else if (pItem->UIType == UITypePickOne || pItem->UIType == UITypePickMany) {
    std::string List;
    for (int k = 0; k < pItem->OptionCnt; k++) {
      if (k) List += ",";
      List += Esc(NodeLabel(&pItem->pOptions[k]).c_str());
    }
    *pDesc += "bl " + Name + " l(" + Label + ") L(" + List + ") h;\n";
  } else {
    return;
  }
  NewGuiFeature(pItem, FeatureChoice, pItem->Name, Window);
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
    if (m && (m->UIType & UITypeChoice)) AddItemDesc(&Text, static_cast<PpdItem*>(m), Window);
  }
  std::vector<PpdGroup*> Subs = Depth < PpdMaxDepth ? SubGroups(pGroup) : std::vector<PpdGroup*>();
  std::string Form = Depth == 0 ? std::string("ptab") : Sheet + "_T";
  if (!Subs.empty()) {
    std::string List;
    for (PpdGroup* g : Subs) List += (List.empty() ? "" : ",") + Esc(NodeLabel(g).c_str());
    Text += "TB " + Form + " L(" + List + ");\n";
  }
  MakeObjects(pDesc, Sheet.c_str(), Window, Text);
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

std::string GenGuiDesc() {
  GroupId = GuiFirstGroupId;
  InstallOptions = -1;
  NewGuiFeatureArray();
  std::string Desc;
  std::string Model = GetPpdValue("ModelName") ? GetPpdValue("ModelName") : "";
  std::string Title = Fmt(CatFormat(30, 1, "%s Printer Driver"), "Brenn") + " 4.00.57 " + CatText(20, 78, "for") + " " + Model;
  std::string Text = "WR MainWin t(" + Esc(Title.c_str()) + ") {\n";
  std::string Queue = CatText(30, 2, "Printer") + ": " + (pPrinterQueue ? pPrinterQueue : "");
  std::string Job = CatText(30, 3, "Document") + ": " + (pJobName ? pJobName : "");
  Text += "l Printer l(" + Esc(Queue.c_str()) + ");\n";
  Text += "l Document l(" + Esc(Job.c_str()) + ");\n";
  Text += "B ptm;\n}\n";
  MakeObjects(&Desc, nullptr, GroupId, Text);
  if (pMainGroup) AddGroupDesc(&Desc, pMainGroup, "ptm", GroupId, 0);
  GroupId = GuiNextGroupId(GroupId, AppCBValue - 1);
  Text = "t Copies l(" + Esc(CatText(30, 4, "Copies").c_str()) + ") h s(5,1) f(d1,999) t(1);\n";
  Text += "t FnOut l(" + Esc(CatText(30, 5, "Print to File").c_str()) + ") h s(24,1) f(A0,255+-+_+.);\n";
  Text += "l GuiMsg l( );\n";
  Text += "bp FaxSetup l(" + Esc(CatText(30, 9, "Fax...").c_str()) + ") id(10) H;\n";
  Text += "B MainPanel h {\n";
  Text += "bp MainPrint l(" + Esc(CatText(30, 10, "Print").c_str()) + ") id(51);\n";
  Text += "bp MainSave l(" + Esc(CatText(30, 11, "Save").c_str()) + ") id(52);\n";
  Text += "bp MainCancel l(" + Esc(CatText(30, 12, "Cancel").c_str()) + ") id(53);\n";
  Text += "bp MainDefaults l(" + Esc(CatText(30, 13, "Defaults").c_str()) + ") id(54);\n";
  Text += "bp MainHelp l(" + Esc(CatText(30, 14, "Help").c_str()) + ") id(55);\n";
  Text += "}\n";
  MakeObjects(&Desc, "MainWin", GroupId, Text);
  return Desc;
}

// ------------------------------------------------------- the dialog

static unsigned char flFileAsked = 0;

// The label of the message area.
static void ShowMessage() { XmtSetLabel("GuiMsg", GuiMsg.empty() ? " " : GuiMsg.c_str()); }

// The fax button is there while the job is a fax.
static void ShowFaxButton() { IsFaxJob() ? XmtShow("FaxSetup") : XmtHide("FaxSetup"); }

// A feature control's event: the choice becomes current and is propagated.
static void FeatureEvent(XmtEvent* pEvent) {
  if (flUpdateGUI || (pEvent->Reason != XmtCR_CHANGED && pEvent->Reason != XmtCR_DEFAULT)) return;
  DialogFeature* f = static_cast<DialogFeature*>(pEvent->pAppData);
  if (!f || f < features || f >= features + FeatureI) f = GuiFindFeature(features, pEvent->pName);
  PpdItem* pItem = f ? FeatureItem(f) : nullptr;
  if (!pItem || f->Type != FeatureChoice || !HasOptions(pItem)) return;
  int New = pEvent->Index;
  if (New < 0 || New >= pItem->OptionCnt || New == f->Current) return;
  f->Previous = f->Current;
  f->Current = New;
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
  UpdateGUI();
  ShowMessage();
  ShowFaxButton();
}

// The print-to-file entry: 0 no file or accepted, 1 the dialog stays (the
// question is posted or the name refused).
static int GuiPrintFile(int Interactive) {
  char* pText = XmtGetText("FnOut");
  std::string Name = pText ? pText : "";
  if (pText) XtFree(pText);
  if (Name.empty()) return 0;
  const char* pBase = StripPath(Name.c_str());
  std::string Path = std::string("/tmp/") + (pBase && *pBase ? pBase : "default.ps");
  if (CheckPrintFile(Path.c_str())) {
    XmtPostMsg(nullptr, "%s", Fmt(CatFormat(20, 67, GuiFileRefused), Path.c_str()).c_str());
    XmtSetText("FnOut", "");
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

int GuiPrint(int Interactive) {
  if (GuiPrintFile(Interactive)) return 1;
  int n = XmtGetTextInt("Copies");
  if (n >= 1 && n <= 999) CopyCnt = n;
  if (DialogJobType < 0) DialogJobType = 0;
  return 0;
}

void EventHandler(XmtEvent* pEvent) {
  if (!pEvent) return;
  if (getenv("KV_GUI_TRACE")) fprintf(stderr, "event %s id=%d reason=%d index=%d\n", pEvent->pName ? pEvent->pName : "", pEvent->Id, pEvent->Reason, pEvent->Index);
  switch (pEvent->Id) {
    case IdFax: ShowFaxWindow(); break;
    case IdMainPrint:
      if (pEvent->Reason == XmtCR_CREATE) break;
      // A fax goes only with its recipients.
      if (IsFaxJob() && !FaxDataComplete()) {
        XmtPostMsg(nullptr, "%s", CatText(20, 81, "The fax cannot be sent: please add at least one recipient in the fax window.").c_str());
        break;
      }
      flFileAsked = 0;
      if (GuiPrint(flGuiInteractive) == 0) flExitMainLoop = 1;
      break;
    case IdFileAnswer:
      if (pEvent->Reason == XmtCR_CANCEL) break;
      flFileAsked = 1;
      if (GuiPrint(0) == 0) flExitMainLoop = 1;
      break;
    case IdMainSave:
      GuiSaveSettings(nullptr, nullptr);
      flExitMainLoop = 1;
      break;
    case IdMainCancel:
      flCancel = 1;
      flExitMainLoop = 1;
      break;
    case IdMainDefaults:
      SetGuiDefaults(-1);
      GuiMsg.clear();
      UpdateGUI();
      ShowMessage();
      break;
    case IdMainHelp:
      GuiShowHelp();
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
  EventHandler(&Event);
}

// Builds the dialog and applies defaults, settings and options.
static void GenGui() {
  GenGuiDesc();
  for (int i = 0; i < FeatureI; i++)
    if (features[i].pControl && features[i].Type == FeatureChoice) XmtSetAppData(features[i].pControl, &features[i]);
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
  SetGuiDefaults(-2);
  if (pSettings) GuiRestoreSettings(pSettings, 0);
  if (!pFeatureSettings && pFeatureOptions) pFeatureSettings = TranslateFeatures(pFeatureOptions);
  if (pFeatureSettings) GuiRestoreSettings(pFeatureSettings, 1);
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
  ShowFaxButton();
}

unsigned char flGuiTimedOut = 0;

// With KV_GUI_OBJECTS naming a file, the objects ("object <name> id=<id>
// <x> <y> <width> <height> <sensitive> <managed>"), the current option of
// every feature and the message line are written there every second (for tests that drive the dialog
// with pointer events); the file is replaced whole each time.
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
  }
  for (int k = 0; k < FeatureI; k++)
    if (PpdOption* o = CurrentGuiOption(&features[k])) fprintf(pOut, "feature %s %s\n", features[k].Keyword, o->Name);
  fprintf(pOut, "message %s\n", GuiMsg.c_str());
  fclose(pOut);
  rename(Tmp.c_str(), Path.c_str());
}

int RunGui(int AutoPrintFlag) {
  time_t Start = time(nullptr);
  if (!XmtInitApp("kprkvxxtty", "Kprkvxxtty", nullptr, nullptr)) {
    // A display that refused at once is no reason to leave the user alone;
    // one that did not answer in time is.
    flGuiTimedOut = time(nullptr) - Start >= XmtOpenTimeout - 1 ? 1 : 0;
    return 0;
  }
  flGuiInteractive = 1;
  if (!flGuiReady) {
    flGuiReady = 1;
    GenGui();
  }
  if (flCancel) return 1;
  if (AutoPrintFlag) AutoPrintTimer = XmtStartTimer(0, 1, AutoPrint, nullptr);
  if (const char* pList = getenv("KV_GUI_OBJECTS"))
    if (*pList) XmtStartTimer(1, 1, ListObjects, const_cast<char*>(pList));
  flExitMainLoop = 0;
  XmtMainEventLoop();
  return 1;
}

// ------------------------------------------------------- settings

void GuiWriteSettings(FILE* pOut) {
  if (!pOut) return;
  for (int i = 0; i < FeatureI; i++) {
    DialogFeature* f = &features[i];
    if (!f->Keyword || f->Type != FeatureChoice) continue;
    if (PpdOption* o = CurrentGuiOption(f)) fprintf(pOut, "p %s %s\n", f->Keyword, o->Name);
  }
  int n = XmtGetTextInt("Copies");
  fprintf(pOut, "c Copies %i\n", n >= 1 && n <= 999 ? n : 1);
  char* pText = XmtGetText("FnOut");
  if (pText && *pText) fprintf(pOut, "f %s\n", pText);
  if (pText) XtFree(pText);
  SaveUIContraintSettings(pOut, features, FeatureI);
}

int GuiSaveSettings(const char* pDirectory, const char* pName) {
  std::string Dir = pDirectory ? pDirectory : (pToolPath ? pToolPath : ".");
  std::string Path = Dir + "/" + (pName ? pName : ".settings");
  std::string Tmp = Path + ".new";
  FILE* pOut = fopen(Tmp.c_str(), "w+");
  if (!pOut) {
    fprintf(stderr, "ERROR: can't write %s\n", Tmp.c_str());
    return 0;
  }
  GuiWriteSettings(pOut);
  fchmod(fileno(pOut), 0644);
  bool Ok = fclose(pOut) == 0 && rename(Tmp.c_str(), Path.c_str()) == 0;
  if (!Ok) unlink(Tmp.c_str());
  return Ok ? 1 : 0;
}

void GuiSetPpdValue(const char* pLine, int Checked, int) {
  char Key[128] = "", Value[128] = "";
  if (!pLine || sscanf(pLine, "%127s %127s", Key, Value) != 2) return;
  DialogFeature* f = GuiFindFeature(features, Key);
  PpdItem* pItem = f ? FeatureItem(f) : nullptr;
  if (!f || f->flRestricted || f->Type != FeatureChoice || !HasOptions(pItem)) return;
  if (!IsProtected(f)) {
    int Pos = GetPpdOptionPos(pItem, Value);
    if (Pos < 1 || Pos - 1 == f->Current) return;
    if (Checked && GetPpdStateByName(Key, Value) != 0) return;
    f->Previous = f->Current;
    f->Current = f->Saved = Pos - 1;
    SetControl(f);
  }
  ProcessGuiConstraints(f);
}

void GuiSetTextValue(const char*) {}

void GuiSetCPapValues(const char*) {}

void GuiRestoreSettings(const char* pText, int Checked) {
  if (!pText) return;
  std::string All = pText;
  size_t Pos = 0;
  while (Pos < All.size()) {
    size_t End = All.find('\n', Pos);
    std::string Line = All.substr(Pos, End == std::string::npos ? std::string::npos : End - Pos);
    Pos = End == std::string::npos ? All.size() : End + 1;
    if (Line.empty()) continue;
    if (Line[0] == '.') break;
    std::string Rest = Line.size() > 2 ? Line.substr(2) : std::string();
    switch (Line[0]) {
      case 'p': GuiSetPpdValue(Rest.c_str(), Checked, 1); break;
      case 't': GuiSetTextValue(Rest.c_str()); break;
      case 'C': GuiSetCPapValues(Rest.c_str()); break;
      case 'c': {
        int n = 0;
        if (sscanf(Rest.c_str(), "Copies %d", &n) == 1 && n > 0) {
          CopyCnt = n;
          XmtSetText("Copies", std::to_string(n).c_str());
        }
        break;
      }
      case 'f':
        if (!Rest.empty()) XmtSetText("FnOut", Rest.c_str());
        break;
      default: break;
    }
  }
}
