// TtyFeature.cc - the dialog features and constraint propagation: the
// rules both dialogs share, then the text dialog's routines over them.
#include "driver/TtyFeature.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/MemMgr.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/Option.h"
#include "driver/TtyJob.h"

// Holds one dialog feature per printer-description group or choice and carries choice constraints
// between them: choosing an option applies its constraint records to other items and options, and
// releases the records of the option it replaced. The shared rules read and write selections only
// through a FeatureTwin of callbacks; the text dialog binds them with TtyTwin, which keeps each
// feature's Current and Previous in step with its menu line. NewFeatureArray must run before
// NewFeature fills the global array. Propagation, repair (moving constrained selections to free
// options) and recount (clearing and rebuilding all counts) then feed UpdateTtyUI, which hides
// constrained lines and options. flDisableFeature is set around install-feature changes and
// restored by each caller.
DialogFeature* features;
// Number of entries NewFeature has filled, which is also the next free slot; lookups scan only
// these.
int FeatureI;
// Cleared whenever a new feature array is made.
unsigned char flFeaturesOrdered;
// Set to 1 or 2 while install features are propagated or repaired, then restored; UpdateTtyUI adds
// it to every hide state, so any nonzero value hides.
unsigned char flDisableFeature;
// While set, a chosen option imposes its constraints even when it is itself constrained.
unsigned char flSettingDefaults;
unsigned char flProtectInstallOptions;
// Features whose menu is this one count as installable: their selections also apply set-default
// records, under flDisableFeature 1.
TextMenuDef* InstallMenu;

// Usable entries of features (the end entry not counted).
static int FeatureCap;

// Item-level constraints are released when one of these is chosen.
static const char ReleasingOptions[] = ",None,False,";
// The text dialog never offers these JobType choices (unless first).
static const char HiddenJobTypes[] = ",Fax,Delay,";
// UpdateTtyUI leaves this group's line untouched unless flGenSettings is set.
static const char InstallGroupName[] = "InstallableOptions";
// Settings of the driver keyword Hide that are applied.
constexpr int MaxHideSettings = 100;
// Nesting of moves to defaults (each may apply constraints that move others).
constexpr int MaxCheckDepth = 256;

// ------------------------------------------------------------- shared

PpdItem* FeatureItem(const DialogFeature* pFeature) {
  // Group and option nodes are not items, so only real items are cast.
  if (!pFeature || !pFeature->pItem || (pFeature->pItem->UIType & (UITypeGroup | UITypeOption)))
    return nullptr;
  return static_cast<PpdItem*>(pFeature->pItem);
}

// The item a constraint names, unless that is a group (or nothing).
static PpdItem* RecordItem(const PpdConstraint* c) {
  // A group record yields null here, so option lookups get no item.
  if (!c->pItem || (c->pItem->UIType & (UITypeGroup | UITypeOption))) return nullptr;
  return c->pItem;
}

static bool IsPickMany(const PpdItem* pItem) { return pItem && pItem->UIType == UITypePickMany; }

// Both the count and the array must be present for an item to count as having options.
static bool HasOptions(const PpdItem* pItem) {
  return pItem && pItem->OptionCnt > 0 && pItem->pOptions;
}

// Option n (from 0) of the item, or null.
static PpdOption* OptionAt(PpdItem* pItem, intptr_t n) {
  if (!HasOptions(pItem) || n < 0 || n >= pItem->OptionCnt) return nullptr;
  return &pItem->pOptions[n];
}

// The index of the default option, within the options.
static int DefaultIndex(const PpdItem* pItem) {
  // DefaultPos counts from 1, so 0 or a position past the end falls back to the first option:
  // DefaultPos 0 gives index 0, and DefaultPos 5 with 3 options also gives 0.
  int n = pItem->DefaultPos - 1;
  return n >= 0 && n < pItem->OptionCnt ? n : 0;
}

// The value that stands for option n: its index, or its bit for pick-many.
static intptr_t OptionValue(const PpdItem* pItem, int n) {
  // Option 2 is the value 2 for a pick-one item but PickManyBit(2) for a pick-many item.
  return IsPickMany(pItem) ? PickManyBit(n) : n;
}

// Whether option n is current in the value Current.
static bool IsCurrentOption(const PpdItem* pItem, intptr_t Current, int n) {
  return IsPickMany(pItem) ? PickManyHas(Current, n) : Current == n;
}

// The option that names the current value: the current one, or the first
// member of a pick-many set.
static PpdOption* CurrentOption(PpdItem* pItem, intptr_t Current) {
  if (!IsPickMany(pItem)) return OptionAt(pItem, Current);
  // A set can hold at most PickManyBits options; later options are never found.
  for (int k = 0; HasOptions(pItem) && k < pItem->OptionCnt && k < PickManyBits; k++)
    if (PickManyHas(Current, k)) return &pItem->pOptions[k];
  return nullptr;
}

// Keeps the lowest bit, standing for None, apart from every other bit. With Previous 1, New 0b101
// gives 0b100; New 0 gives 1, so a set never goes empty from None; Previous 0b110 with New 0b111
// gives 1; all other cases return New.
intptr_t PickManyNoneRule(intptr_t Previous, intptr_t New) {
  const intptr_t None = 1;
  if (Previous == None && (New & ~None)) return New & ~None;
  if (Previous == None && New == 0) return None;
  if ((Previous & ~None) && (New & None)) return None;
  return New;
}

// Whole-word match in a list split by commas, blanks, tabs and line ends: "Duplex, InputSlot"
// holds "InputSlot" but not "Input". An empty or null word is never found.
int FeatureListHas(const char* pList, const char* pWord) {
  if (!pList || !pWord || !*pWord) return 0;
  const char* pDelims = ", \t\r\n";
  size_t Len = strlen(pWord);
  for (const char* p = pList; *p;) {
    p += strspn(p, pDelims);
    size_t n = strcspn(p, pDelims);
    if (n == Len && strncmp(p, pWord, n) == 0) return 1;
    p += n;
  }
  return 0;
}

// Unrestricted features always carry constraints; features fixed by Hide do so only when the
// model's ProcessConstraints list names their keyword.
int FeatureProcessesConstraints(const DialogFeature* pFeature) {
  if (!pFeature) return 0;
  if (!pFeature->flRestricted) return 1;
  return pModelUMods && FeatureListHas(pModelUMods->ProcessConstraints, pFeature->Keyword);
}

// Clears the state, the reference count and every master slot, as if nothing constrained the node.
void ClearNodeConstraints(PpdNode* pNode) {
  if (!pNode) return;
  pNode->State = 0;
  pNode->ConstraintRefs = 0;
  if (PpdMasterSlots* s = NodeMasterSlots(pNode)) *s = PpdMasterSlots{};
}

// Counts one constraint of pSource on pNode on or off, once per source.
static void CountConstraint(PpdNode* pNode, int Apply, PpdNode* pSource, PpdItem* pItem) {
  // The node's state changes only when ChangeConstraints reports that this source's hold changed.
  if (ChangeConstraints(pSource, pNode, Apply)) SetPpdItemState(pNode, Apply, pSource, pItem);
}

// Applies or releases the constraints that option n of the item brings.
static void OptionConstraints(const FeatureTwin* pTwin, PpdItem* pItem, intptr_t n, int Apply) {
  PpdOption* o = OptionAt(pItem, n);
  if (o && o->ConstraintCnt > 0)
    FeatureSetConstraints(pTwin, o->pConstraints, o->ConstraintCnt, Apply, o);
}

// For each record, an option record counts only that option; a whole-item record marks the item
// and then counts its options. Records without an item are skipped.
void FeatureSetConstraints(const FeatureTwin* pTwin, PpdConstraint* pList, int Count, int Apply,
                           PpdNode* pSource) {
  if (!pTwin || !pList || !pSource) return;
  for (int i = 0; i < Count; i++) {
    PpdConstraint* c = &pList[i];
    if (!c->pItem) continue;
    PpdItem* pItem = RecordItem(c);
    if (c->Option) {
      if (PpdOption* o = FindPpdOption(pItem, c->Option)) CountConstraint(o, Apply, pSource, pItem);
      continue;
    }
    // The whole item (or group): the item itself, then its other options.
    if (!ChangeConstraints(pSource, c->pItem, Apply)) continue;
    SetPpdItemState(c->pItem, Apply, pSource, c->pItem);
    // Groups have no options, so only the group node itself is marked.
    if (!HasOptions(pItem)) continue;
    // Applying first moves the item to its default, so the current value read below is normally
    // the default and is left free.
    if (Apply) pTwin->CheckOption(pItem);
    DialogFeature* f = pItem->pFeature;
    // Without a feature, -1 matches no option, so every option is counted.
    intptr_t Current = f ? pTwin->GetCurrent(f) : -1;
    // Releasing frees every option this source holds, the current one too.
    for (int k = 0; k < pItem->OptionCnt; k++)
      if (!Apply || !IsCurrentOption(pItem, Current, k))
        CountConstraint(&pItem->pOptions[k], Apply, pSource, pItem);
  }
}

// Set is a pick-many bit set; each member's option records are applied or released.
void FeatureSetStateConstraints(const FeatureTwin* pTwin, PpdItem* pItem, intptr_t Set, int Apply) {
  for (int k = 0; HasOptions(pItem) && k < pItem->OptionCnt && k < PickManyBits; k++)
    if (PickManyHas(Set, k)) OptionConstraints(pTwin, pItem, k, Apply);
}

// Moves a feature to its default option: releases the constraints of the current option or set,
// stores the default value and applies the default's constraints. Applying can reach this function
// again through FeatureSetConstraints, so the static Depth stops nesting at MaxCheckDepth and the
// call then does nothing.
void FeatureCheckOption(const FeatureTwin* pTwin, PpdItem* pItem) {
  static int Depth;
  if (!pTwin || !HasOptions(pItem) || !pItem->pFeature || Depth >= MaxCheckDepth) return;
  Depth++;
  DialogFeature* f = pItem->pFeature;
  int Default = DefaultIndex(pItem);
  intptr_t Want = OptionValue(pItem, Default);
  intptr_t Current = pTwin->GetCurrent(f);
  // When the default is already current, nothing is released or applied.
  if (Current != Want) {
    if (IsPickMany(pItem))
      FeatureSetStateConstraints(pTwin, pItem, Current, 0);
    else
      OptionConstraints(pTwin, pItem, Current, 0);
    pTwin->SetCurrent(f, Want);
    OptionConstraints(pTwin, pItem, Default, 1);
  }
  // The default is taken even when constrained: its bookkeeping goes.
  PpdOption* o = &pItem->pOptions[Default];
  if (o->State) ClearNodeConstraints(o);
  Depth--;
}

// First the item's own records are applied, or released when the current option is listed in
// ReleasingOptions. Then, for one choice, the previous option is released and the current one
// applied. For a pick-many set, the whole previous set is released and each current member
// applied. GuiRules skips members that are already constrained, while without it an unchanged,
// nonempty set stops early.
void FeaturePropagate(const FeatureTwin* pTwin, DialogFeature* pFeature, intptr_t Current,
                      intptr_t Previous, int GuiRules) {
  if (!pTwin || !pFeature || !pFeature->pItem || !FeatureProcessesConstraints(pFeature)) return;
  PpdNode* pNode = pFeature->pItem;
  PpdItem* pItem = FeatureItem(pFeature);
  if (pNode->ConstraintCnt > 0 && pNode->pConstraints) {
    PpdOption* o = CurrentOption(pItem, Current);
    int Apply = !(o && FindToken(o->Name, ReleasingOptions));
    FeatureSetConstraints(pTwin, pNode->pConstraints, pNode->ConstraintCnt, Apply, pNode);
  }
  if (!HasOptions(pItem)) return;
  if (IsPickMany(pItem)) {
    if (!GuiRules && Current == Previous && Current != 0) return;
    // Members in both sets are released and then applied again, so their counts come back.
    FeatureSetStateConstraints(pTwin, pItem, Previous, 0);
    for (int k = 0; k < pItem->OptionCnt && k < PickManyBits; k++) {
      if (!PickManyHas(Current, k)) continue;
      if (GuiRules && pItem->pOptions[k].State && !flSettingDefaults) continue;
      OptionConstraints(pTwin, pItem, k, 1);
    }
    return;
  }
  // When Previous equals Current nothing is released, which recounting relies on after clearing.
  if (Previous != Current) OptionConstraints(pTwin, pItem, Previous, 0);
  PpdOption* o = OptionAt(pItem, Current);
  // A constrained option imposes nothing unless defaults are being set.
  if (o && (!o->State || flSettingDefaults)) OptionConstraints(pTwin, pItem, Current, 1);
}

// The free option after option From, wrapping, trying each option once;
// -1 when every option is constrained.
static int NextFreeOption(PpdItem* pItem, intptr_t From) {
  int Cnt = pItem->OptionCnt;
  intptr_t Start = From >= 0 && From < Cnt ? From : 0;
  for (int k = 1; k <= Cnt; k++) {
    int n = static_cast<int>((Start + k) % Cnt);
    if (!pItem->pOptions[n].State) return n;
  }
  return -1;
}

// The value a constrained selection moves to, or -1 to leave it.
static intptr_t RepairCandidate(PpdItem* pItem, intptr_t Current, int DefaultFirst) {
  int Default = DefaultIndex(pItem);
  bool DefaultFree = !pItem->pOptions[Default].State;
  if (IsPickMany(pItem)) {
    // A set keeps its free members; an empty one takes one free option.
    intptr_t Set = 0;
    int First = -1;
    for (int k = 0; k < pItem->OptionCnt && k < PickManyBits; k++) {
      if (!PickManyHas(Current, k)) continue;
      if (First < 0) First = k;
      if (!pItem->pOptions[k].State) Set |= PickManyBit(k);
    }
    if (Set) return Set;
    int n = DefaultFree ? Default : NextFreeOption(pItem, First);
    return n < 0 ? -1 : PickManyBit(n);
  }
  if (DefaultFirst && DefaultFree) return Default;
  if (!DefaultFirst && DefaultFree) return -1;
  return NextFreeOption(pItem, Current);
}

// Whether the feature's current selection holds a constrained option.
static bool SelectionConstrained(PpdItem* pItem, intptr_t Current) {
  if (!IsPickMany(pItem)) {
    PpdOption* o = OptionAt(pItem, Current);
    return o && o->State;
  }
  for (int k = 0; k < pItem->OptionCnt && k < PickManyBits; k++)
    if (PickManyHas(Current, k) && pItem->pOptions[k].State) return true;
  return false;
}

// Moves each constrained choice to its repair candidate and propagates the move. A move can
// constrain features already passed, so the scan restarts from the first entry. A feature moves at
// most OptionCnt times, which bounds the restarts. Returns the number of moves.
int FeatureRepair(const FeatureTwin* pTwin, DialogFeature* pArray, int Count, int DefaultFirst,
                  bool (*IsInstall)(const DialogFeature* pFeature)) {
  if (!pTwin || !pArray || Count < 1) return 0;
  std::vector<int> Moves(static_cast<size_t>(Count), 0);
  unsigned char SavedFlag = flDisableFeature;
  int Total = 0;
  for (int i = 0; i < Count && pArray[i].Type != FeatureEnd; i++) {
    DialogFeature* f = &pArray[i];
    PpdItem* pItem = FeatureItem(f);
    if (f->Type != FeatureChoice || !HasOptions(pItem) || !(pItem->UIType & UITypeChoice)) continue;
    if (Moves[static_cast<size_t>(i)] >= pItem->OptionCnt) continue;
    intptr_t Current = pTwin->GetCurrent(f);
    if (!SelectionConstrained(pItem, Current)) continue;
    intptr_t Candidate = RepairCandidate(pItem, Current, DefaultFirst);
    if (Candidate < 0 || Candidate == Current) continue;
    // Install features move under flag 2, and the saved flag returns straight after.
    flDisableFeature = IsInstall && IsInstall(f) ? 2 : 0;
    pTwin->SetCurrent(f, Candidate);
    FeaturePropagate(pTwin, f, Candidate, Current, DefaultFirst);
    flDisableFeature = SavedFlag;
    Moves[static_cast<size_t>(i)]++;
    Total++;
    i = -1;  // every move may constrain others: start over
  }
  return Total;
}

// Clears every item and option count, then propagates each choice again, so counts match the
// current selections only.
void FeatureRecount(const FeatureTwin* pTwin, DialogFeature* pArray, int Count, int GuiRules,
                    bool (*IsInstall)(const DialogFeature* pFeature)) {
  if (!pTwin || !pArray) return;
  for (int i = 0; i < Count && pArray[i].Type != FeatureEnd; i++) {
    PpdItem* pItem = FeatureItem(&pArray[i]);
    ClearNodeConstraints(pArray[i].pItem);
    for (int k = 0; HasOptions(pItem) && k < pItem->OptionCnt; k++) ClearNodeConstraints(&pItem->pOptions[k]);
  }
  unsigned char SavedFlag = flDisableFeature;
  for (int i = 0; i < Count && pArray[i].Type != FeatureEnd; i++) {
    DialogFeature* f = &pArray[i];
    if (f->Type != FeatureChoice || !f->pItem) continue;
    // Counted as a choice made from nothing: an unchanged option, an empty set.
    intptr_t Current = pTwin->GetCurrent(f);
    flDisableFeature = IsInstall && IsInstall(f) ? 1 : 0;
    // Previous is chosen so nothing is released: an equal single choice, or the empty set for
    // pick-many.
    FeaturePropagate(pTwin, f, Current, IsPickMany(FeatureItem(f)) ? 0 : Current, GuiRules);
  }
  flDisableFeature = SavedFlag;
}

// ------------------------------------------------------------- text dialog

// The menu line of a text feature, or null.
static TextMenuItem* FeatureLine(const DialogFeature* f) {
  // A Place at or past the first line without a label counts as having no line.
  if (!f || f->Type == FeatureEnd || !f->pMenu || !f->pMenu->pItems || f->Place < 0) return nullptr;
  for (int i = 0; i <= f->Place; i++)
    if (!f->pMenu->pItems[i].pLabel) return nullptr;
  return &f->pMenu->pItems[f->Place];
}

// Reads from the menu line when there is one, otherwise from the feature's own fields.
static intptr_t TtyGetCurrent(DialogFeature* f) {
  TextMenuItem* pLine = FeatureLine(f);
  return pLine ? pLine->Value.i : f->Current;
}

static intptr_t TtyGetPrevious(DialogFeature* f) {
  TextMenuItem* pLine = FeatureLine(f);
  return pLine ? pLine->PrevValue.i : f->Previous;
}

// Writes both places and shifts the old value into Previous, as the getters expect.
static void TtySetCurrent(DialogFeature* f, intptr_t Value) {
  f->Previous = f->Current;
  f->Current = Value;
  if (TextMenuItem* pLine = FeatureLine(f)) {
    pLine->PrevValue = pLine->Value;
    pLine->Value.i = Value;
  }
}

// Binds the shared rules to the text dialog's features and menu lines.
const FeatureTwin TtyTwin = {TtyGetCurrent, TtyGetPrevious, TtySetCurrent, CheckTtyOption};

// Without an install menu, no feature counts as installable.
static bool IsTtyInstall(const DialogFeature* f) { return InstallMenu && f->pMenu == InstallMenu; }

// Counts group and choice nodes (walk mode 0 starts, 1 continues), adds Extra and allocates one
// more entry for the end. The old array is released first. A failed allocation leaves a capacity
// of 0, so NewFeature returns null.
DialogFeature* NewFeatureArray(int Extra) {
  int Cnt = 0;
  for (PpdNode* p = WalkPpdTable(UITypeGroup | UITypeChoice, 0, nullptr); p;
       p = WalkPpdTable(UITypeGroup | UITypeChoice, 1, nullptr))
    Cnt++;
  if (Extra > 0) Cnt += Extra;
  PutMem(features);
  features = NewRec<DialogFeature>(Cnt + 1);
  FeatureCap = features ? Cnt : 0;
  FeatureI = 0;
  flFeaturesOrdered = 0;
  return features;
}

// Takes the next free slot and links item, feature and menu line to one another. The line starts
// with the item's label, its option list and the default value.
DialogFeature* NewFeature(PpdNode* pItem, int Type, TextMenuDef* pMenu, int Index) {
  if (!features || FeatureI >= FeatureCap) return nullptr;
  DialogFeature* f = &features[FeatureI++];
  *f = DialogFeature{};
  f->pItem = pItem;
  f->Type = Type;
  f->pMenu = pMenu;
  f->Place = Index;
  if (pItem) {
    f->Keyword = pItem->Name;
    // SetUIState, FeatureSetConstraints and the set-default code reach the feature through this
    // link.
    pItem->pFeature = f;
  }
  // Index must lie within the menu's lines; it is not checked against their count.
  TextMenuItem* pLine = pMenu && pMenu->pItems && Index >= 0 ? &pMenu->pItems[Index] : nullptr;
  if (!pLine) return f;
  pLine->pUserData = f;
  if (pItem) {
    // The line shows the label's first line (cut in the label itself),
    // without the loader's escapes.
    if (pItem->Label) {
      if (char* pNl = strchr(pItem->Label, '\n')) *pNl = 0;
    }
    pLine->pLabel = SaveStr("%s", PlainLabel(pItem).c_str());
  }
  PpdItem* pChoiceItem = FeatureItem(f);
  if (Type == FeatureChoice && HasOptions(pChoiceItem)) {
    pLine->pChoices = GenOptionListStr(pChoiceItem, "_");
    intptr_t v = OptionValue(pChoiceItem, DefaultIndex(pChoiceItem));
    // Default, value and previous all start equal, so the first propagation releases nothing.
    pLine->Default.i = pLine->Value.i = pLine->PrevValue.i = v;
    f->Current = f->Previous = v;
  }
  return f;
}

// Finds the first filled feature whose keyword matches exactly (case-sensitive).
DialogFeature* TtyFindFeature(const char* pKeyword) {
  if (!features || !pKeyword) return nullptr;
  for (int i = 0; i < FeatureI; i++)
    if (features[i].Keyword && strcmp(features[i].Keyword, pKeyword) == 0) return &features[i];
  return nullptr;
}

// "Keyword=Choice" of a node that constrains others: a choice or a whole
// item of a feature; "" when no feature shows it.
static std::string ConstrainerName(const PpdNode* pNode) {
  for (int i = 0; pNode && features && i < FeatureI; i++) {
    PpdItem* pItem = FeatureItem(&features[i]);
    if (!pItem) continue;
    if (pItem == pNode) return pItem->Name ? pItem->Name : "";
    for (int k = 0; k < pItem->OptionCnt; k++)
      if (&pItem->pOptions[k] == pNode)
        return std::string(pItem->Name ? pItem->Name : "") + "=" + (pNode->Name ? pNode->Name : "");
  }
  return "";
}

static const char FeatureWarning001[] = "WARNING: %s=%s cannot be combined with %s; it is left out\n";
static const char FeatureWarning002[] = "WARNING: %s=%s cannot be combined with the other settings; it is left out\n";

// Reads "p keyword option" lines, keeping the last option given for each keyword. For each
// unrestricted choice feature whose named option exists but is not held now, writes a warning to
// stderr.
void WarnDroppedChoices(const char* pSettings) {
  if (!pSettings) return;
  // The last choice given for each keyword, in the order first given.
  std::vector<std::pair<std::string, std::string>> Wanted;
  for (const std::string& Line : SplitWords(pSettings, "\n")) {
    // substr(2) drops the p and one separator: "p Duplex None" yields the words Duplex and None.
    if (Line.size() < 3 || Line[0] != 'p') continue;
    std::vector<std::string> Words = SplitWords(Line.substr(2), " \t\r");
    if (Words.size() < 2) continue;
    bool Seen = false;
    for (auto& w : Wanted)
      if (w.first == Words[0]) {
        w.second = Words[1];
        Seen = true;
      }
    if (!Seen) Wanted.emplace_back(Words[0], Words[1]);
  }
  for (const auto& w : Wanted) {
    DialogFeature* f = TtyFindFeature(w.first.c_str());
    PpdItem* pItem = f ? FeatureItem(f) : nullptr;
    if (!pItem || f->Type != FeatureChoice || f->flRestricted) continue;
    int Pos = GetPpdOptionPos(pItem, w.second.c_str());
    // Positions count from 1; 0 means the option is unknown.
    if (!Pos) continue;
    bool Held = pItem->UIType == UITypePickMany ? PickManyHas(f->Current, Pos - 1) : f->Current == Pos - 1;
    if (Held) continue;
    // The whole item, else the choice, carries the constraints in force.
    const PpdNode* pHeld = pItem->State ? static_cast<const PpdNode*>(pItem) : &pItem->pOptions[Pos - 1];
    // Only the first master slot is named; when it is empty or no feature shows it, the general
    // warning is used.
    std::string By = ConstrainerName(NodeMaster(pHeld, 0));
    if (By.empty())
      fprintf(stderr, FeatureWarning002, w.first.c_str(), w.second.c_str());
    else
      fprintf(stderr, FeatureWarning001, w.first.c_str(), w.second.c_str(), By.c_str());
  }
  fflush(stderr);
}

// Text-dialog forms of the shared rules, each bound to TtyTwin.
void SetConstraints(PpdConstraint* pList, int Count, int Apply, PpdNode* pSource) {
  FeatureSetConstraints(&TtyTwin, pList, Count, Apply, pSource);
}

void CheckTtyOption(PpdItem* pItem) { FeatureCheckOption(&TtyTwin, pItem); }

// Every line up to Index must have a label. The line must point back to a feature placed at that
// very line. Propagation then uses the line's value and previous value without GUI rules.
void ProcessConstraints(TextMenuDef* pMenu, int Index) {
  if (!pMenu || !pMenu->pItems || Index < 0) return;
  for (int i = 0; i <= Index; i++)
    if (!pMenu->pItems[i].pLabel) return;
  TextMenuItem* pLine = &pMenu->pItems[Index];
  DialogFeature* f = static_cast<DialogFeature*>(pLine->pUserData);
  if (!f || f->pMenu != pMenu || f->Place != Index) return;
  FeaturePropagate(&TtyTwin, f, pLine->Value.i, pLine->PrevValue.i, 0);
}

void ProcessStateConstraints(PpdItem* pItem, intptr_t Set, int Apply) {
  FeatureSetStateConstraints(&TtyTwin, pItem, Set, Apply);
}

// Propagates a text feature from its line (or its own fields without one).
static void PropagateTtyFeature(DialogFeature* f) {
  // Going through the line keeps its value and the feature's fields from differing.
  if (FeatureLine(f))
    ProcessConstraints(f->pMenu, f->Place);
  else
    FeaturePropagate(&TtyTwin, f, f->Current, f->Previous, 0);
}

// Each set-default record of the current option names a target item and option. The target's
// default moves to that option and its feature takes it, and the target line's default, value and
// previous are updated. Records without an option, or with an unknown one, are skipped. The whole
// run is under flDisableFeature 1.
void SetTtyIODefaults(DialogFeature* pFeature, int Propagate) {
  PpdItem* pItem = FeatureItem(pFeature);
  // -1 leaves an item without options with no current option, so nothing is done.
  PpdOption* o = CurrentOption(pItem, HasOptions(pItem) ? TtyGetCurrent(pFeature) : -1);
  if (!o || !NodeSetDefaults(o) || NodeSetDefaultCnt(o) < 1) return;
  unsigned char SavedFlag = flDisableFeature;
  flDisableFeature = 1;
  for (int i = 0; i < NodeSetDefaultCnt(o); i++) {
    PpdConstraint* r = &NodeSetDefaults(o)[i];
    PpdItem* pTarget = RecordItem(r);
    int Pos = r->Option ? GetPpdOptionPos(pTarget, r->Option) : 0;
    if (!Pos) continue;
    pTarget->DefaultOption = pTarget->pOptions[Pos - 1].Name;
    pTarget->DefaultPos = Pos;
    DialogFeature* t = pTarget->pFeature;
    if (!t) continue;
    intptr_t v = OptionValue(pTarget, Pos - 1);
    TextMenuItem* pLine = FeatureLine(t);
    // Against a line holding only None (1), the bit for option 2 replaces None.
    if (pLine && IsPickMany(pTarget)) v = PickManyNoneRule(pLine->Value.i, v);
    t->Previous = t->Current;
    t->Current = v;
    if (pLine) {
      pLine->Default.i = v;
      pLine->PrevValue = pLine->Value;
      pLine->Value.i = v;
    }
    if (Propagate) PropagateTtyFeature(t);
  }
  flDisableFeature = SavedFlag;
}

// Propagates every choice feature, or only those of pMenu when one is given. Install features use
// flag 1.
void ProcessMenuConstraints(TextMenuDef* pMenu) {
  unsigned char SavedFlag = flDisableFeature;
  for (int i = 0; features && i < FeatureI; i++) {
    DialogFeature* f = &features[i];
    if (f->Type != FeatureChoice || !f->pItem || (pMenu && f->pMenu != pMenu)) continue;
    flDisableFeature = IsTtyInstall(f) ? 1 : 0;
    PropagateTtyFeature(f);
  }
  flDisableFeature = SavedFlag;
}

// When set, a PageSize option named Custom is hidden unless both pCPapDim entries are nonzero.
unsigned char flTtyCustomHeld = 0;

// With DefaultFirst 0, a constrained single choice moves only when its default is constrained too;
// pick-many sets drop their constrained members.
void ProcessConstrainedTtyUIs() { FeatureRepair(&TtyTwin, features, FeatureI, 0, IsTtyInstall); }

void TtyRecountConstraints() { FeatureRecount(&TtyTwin, features, FeatureI, 0, IsTtyInstall); }

// Group lines are hidden for any nonzero State. For choice, text and number items, Option 0 or
// above hides or shows that option in the line; otherwise the whole line is shown only for State
// 0.
void SetUIState(PpdNode* pItem, int Option, int State) {
  if (!pItem || !pItem->pFeature) return;
  DialogFeature* f = pItem->pFeature;
  TextMenuItem* pLine = FeatureLine(f);
  if (!pLine) return;
  if (pItem->UIType & UITypeGroup) {
    pLine->State = State ? MenuStateHidden : MenuStateNormal;
    return;
  }
  if (!(pItem->UIType & (UITypeChoice | UITypeText | UITypeNumber))) return;
  if (Option >= 0) {
    if (State)
      HideStateSelection(pLine, Option);
    else
      ShowStateSelection(pLine, Option);
    return;
  }
  // Features fixed by Hide stay hidden whatever their constraints.
  pLine->State = State == 0 && !f->flRestricted ? MenuStateNormal : MenuStateHidden;
}

// Shows or hides the options of a pick item by their constraints, one by
// one in option order: hiding the current choice moves the line on to the
// next choice shown at that moment, and a later hide moves it again.
static void ShowPickOptions(PpdItem* pItem, int Flag) {
  // JobType keeps its first option even when HiddenJobTypes names it.
  bool JobType = strcmp(pItem->Name ? pItem->Name : "", "JobType") == 0;
  bool NoCustom = flTtyCustomHeld && strcmp(pItem->Name ? pItem->Name : "", "PageSize") == 0 &&
                  !(pCPapDim[0] && pCPapDim[1]);
  for (int k = 0; k < pItem->OptionCnt; k++) {
    const PpdOption* o = &pItem->pOptions[k];
    bool Off = o->State || (JobType && k > 0 && FindToken(o->Name, HiddenJobTypes)) ||
               (NoCustom && o->Name && strcmp(o->Name, "Custom") == 0);
    // Off plus a nonzero Flag is still nonzero, so a set flag hides every option.
    SetUIState(pItem, k, (Off ? 1 : 0) + Flag);
  }
}

// Repairs selections first, so the states shown match the moved values. Features named in the
// model's OptionHideList are left as they are. A boolean line is off when the item or either of
// its two options is constrained; pick lines also set each option.
void UpdateTtyUI() {
  ProcessConstrainedTtyUIs();
  const char* pHideList = pModelUMods ? pModelUMods->OptionHideList : nullptr;
  int Flag = flDisableFeature;
  for (int i = 0; features && i < FeatureI; i++) {
    DialogFeature* f = &features[i];
    PpdNode* pNode = f->pItem;
    if (!pNode || FeatureListHas(pHideList, f->Keyword)) continue;
    PpdItem* pItem = FeatureItem(f);
    bool Off = pNode->State != 0;
    if (pNode->UIType & UITypeGroup) {
      if (pNode->Name && strcmp(pNode->Name, InstallGroupName) == 0 && !flGenSettings) continue;
    } else if (pNode->UIType == UITypeBoolean) {
      for (int k = 0; HasOptions(pItem) && k < pItem->OptionCnt && k < 2; k++)
        Off = Off || pItem->pOptions[k].State;
    } else if ((pNode->UIType == UITypePickOne || pNode->UIType == UITypePickMany) &&
               HasOptions(pItem)) {
      ShowPickOptions(pItem, Flag);
    }
    SetUIState(pNode, -1, (Off ? 1 : 0) + Flag);
  }
}

// Handles a changed line: applies the None rule to pick-many sets and propagates the change. On
// the install menu it also applies set-defaults under flag 1. It then refreshes the whole dialog
// and always returns 0.
int ProcessTtySelection(TextMenuDef* pMenu, TextMenuItem* pLine) {
  if (!pMenu || !pLine || !pMenu->pItems) return 0;
  DialogFeature* f = static_cast<DialogFeature*>(pLine->pUserData);
  if (!f || f->pMenu != pMenu) return 0;
  if (IsPickMany(FeatureItem(f)))
    pLine->Value.i = PickManyNoneRule(pLine->PrevValue.i, pLine->Value.i);
  // pLine must lie inside pMenu's line array for this index to be right.
  int Index = static_cast<int>(pLine - pMenu->pItems);
  if (pMenu == InstallMenu) {
    unsigned char SavedFlag = flDisableFeature;
    flDisableFeature = 1;
    ProcessConstraints(pMenu, Index);
    SetTtyIODefaults(f, 1);
    flDisableFeature = SavedFlag;
  } else {
    ProcessConstraints(pMenu, Index);
  }
  UpdateTtyUI();
  return 0;
}

// Forces a choice feature to the named option, hides its line and marks it restricted. Returns 1
// when it did so, and 0 for an unknown keyword or option, a non-choice, or a feature already
// fixed, so the first setting for a keyword wins.
int TtyFixFeature(const char* pKeyword, const char* pOption) {
  DialogFeature* f = TtyFindFeature(pKeyword);
  PpdItem* pItem = FeatureItem(f);
  int Pos = pItem && pOption ? GetPpdOptionPos(pItem, pOption) : 0;
  if (!f || f->flRestricted || f->Type != FeatureChoice || !Pos) return 0;
  intptr_t v = OptionValue(pItem, Pos - 1);
  f->Previous = f->Current;
  f->Current = v;
  if (TextMenuItem* pLine = FeatureLine(f)) {
    pLine->PrevValue = pLine->Value;
    pLine->Default.i = pLine->Value.i = v;
    pLine->State = MenuStateHidden;
  }
  f->flRestricted = 1;
  return 1;
}

// Settings are split at commas and line ends, each as "keyword option"; words past the option are
// ignored. At most MaxHideSettings non-blank settings are read, a keyword without an option
// counting too. Returns how many were fixed: "Duplex None, InputSlot" can fix Duplex, while
// InputSlot is counted but skipped.
int TtyApplyHide(const char* pHide) {
  if (!pHide) return 0;
  std::string Text = pHide;
  int Fixed = 0, Settings = 0;
  size_t Pos = 0;
  while (Pos < Text.size() && Settings < MaxHideSettings) {
    size_t End = Text.find_first_of(",\n", Pos);
    std::string Setting =
        Text.substr(Pos, End == std::string::npos ? std::string::npos : End - Pos);
    Pos = End == std::string::npos ? Text.size() : End + 1;
    // "keyword option", separated by blanks or tabs.
    size_t k0 = Setting.find_first_not_of(" \t\r");
    if (k0 == std::string::npos) continue;
    Settings++;
    size_t k1 = Setting.find_first_of(" \t\r", k0);
    size_t v0 =
        k1 == std::string::npos ? std::string::npos : Setting.find_first_not_of(" \t\r", k1);
    if (v0 == std::string::npos) continue;
    size_t v1 = Setting.find_first_of(" \t\r", v0);
    std::string Keyword = Setting.substr(k0, k1 - k0);
    std::string Option = Setting.substr(v0, v1 == std::string::npos ? std::string::npos : v1 - v0);
    Fixed += TtyFixFeature(Keyword.c_str(), Option.c_str());
  }
  return Fixed;
}

// ------------------------------------------------------------- settings

void SaveUIContraintSettings(FILE* pOut, const DialogFeature* pArray, int Count) {
  if (!pOut || !pArray) return;
  for (int i = 0; i < Count && pArray[i].Type != FeatureEnd; i++) {
    const DialogFeature* f = &pArray[i];
    if (!f->Keyword || !f->pItem || f->Type < FeatureChoice || f->Type > FeatureGroup) continue;
    PpdItem* pItem = FeatureItem(f);
    if (f->Type == FeatureChoice && HasOptions(pItem))
      for (int k = 0; k < pItem->OptionCnt; k++) {
        const PpdOption* o = &pItem->pOptions[k];
        fprintf(pOut, "h ,%s %s %i %i\n", f->Keyword, o->Name ? o->Name : "", o->State, o->ConstraintRefs);
      }
    const PpdNode* n = f->pItem;
    fprintf(pOut, "h %s %i %i", f->Keyword, n->State, n->ConstraintRefs);
    // Empty slots and masters without a name are not written.
    for (int m = 0; m < PpdMaxMasters; m++)
      if (NodeMaster(n, m) && NodeMaster(n, m)->Name) fprintf(pOut, " %s", NodeMaster(n, m)->Name);
    fputc('\n', pOut);
  }
}

// ------------------------------------------------------- custom paper

int ParseCPapMinMax(const char* pText, double Out[4]) {
  if (!pText) return 0;
  return sscanf(pText, ",%lf,%lf,%lf,%lf,", &Out[0], &Out[1], &Out[2], &Out[3]) == 4 ? 1 : 0;
}

// Clamps to the range; a NaN fails both tests and is returned unchanged.
double FixFloatRange(double Value, double Min, double Max) {
  if (Value < Min) return Min;
  if (Value > Max) return Max;
  return Value;
}
