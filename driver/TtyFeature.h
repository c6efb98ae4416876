// TtyFeature.h - the dialog state: the features that join PPD items to
// dialog controls, and the propagation of UI constraints and UISetDefault
// jumps between them. The rules both dialogs share work over a FeatureTwin
// (how a dialog reads and moves a feature's current option); the text
// dialog's routines carry the Tty names.
#pragma once
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "common/TextMenu.h"
#include "driver/ParsePpd.h"

// Feature types.
enum {
  FeatureEnd = 0,     // ends the array
  FeatureChoice = 1,  // a PPD item shown as a choice list
  FeatureNumber = 2,  // dialog entries whose code takes the entered value
  FeatureText = 3,
  FeatureGroup = 4,  // no printer feature (a group's sub-menu or page)
  FeatureCopies = 5,
};

// One dialog control tied to the option table.
struct DialogFeature {
  char* Keyword;   // the PPD item's Name; null without an item
  PpdNode* pItem;  // the PpdItem (or PpdGroup) shown; FeatureItem() gives the item
  int Type;        // Feature* type; 0 ends the array
  union {
    TextMenuDef* pMenu;  // text dialog: the menu that holds the line
    char* pControl;      // graphical dialog: the control's object name
  };
  int Place;                   // text: index of the menu line; graphical: the window (tab)
  intptr_t Current;            // index (from 0) of the current option; pick-many: bit set
  intptr_t Previous;           // the value before the last change
  intptr_t Saved;              // graphical: the value when a window was opened
  unsigned char flRestricted;  // fixed by the driver keyword Hide
  char* pValue;                // types 2 and 3: the entered value, for the job's code
  unsigned char flPlaced;      // used while the job's features are ordered
};
static_assert(std::is_trivial_v<DialogFeature>);

// The text dialog's features, filled in order by NewFeature; the array
// always ends with an entry of type 0. FeatureI counts the entries used.
extern DialogFeature* features;
extern int FeatureI;
// 1 once the job ordered the entries of this array (PSInit); every new
// array starts unordered, so an order made for an earlier one is never used.
extern unsigned char flFeaturesOrdered;

// 1 while a change in the installable-options menu is propagated, 2 while
// its constrained selections are repaired; added to every displayed state.
extern unsigned char flDisableFeature;
// Set while all features are reset to their defaults.
extern unsigned char flSettingDefaults;
// Keeps the installable options when defaults are set (job mode).
extern unsigned char flProtectInstallOptions;
// The menu that shows the group InstallableOptions, or null.
extern TextMenuDef* InstallMenu;

// ------------------------------------------------------------- shared
// A pick-many bit set holds options 0 .. PickManyBits - 1; options past it
// are never members of a set.
constexpr int PickManyBits = 64;
inline intptr_t PickManyBit(int k) {
  return k >= 0 && k < PickManyBits ? static_cast<intptr_t>(uint64_t(1) << k) : 0;
}
inline bool PickManyHas(intptr_t Set, int k) { return PickManyBit(k) && (Set & PickManyBit(k)); }

// The item a feature shows, or null for a group or no item.
PpdItem* FeatureItem(const DialogFeature* pFeature);

// The first option is exclusive in a pick-many set: added to other options
// it replaces them; another option added to it removes it; an empty set
// becomes it. Returns the set to keep.
intptr_t PickManyNoneRule(intptr_t Previous, intptr_t New);

// 1 when pWord is one of the words of pList (separated by commas, blanks,
// tabs or line feeds); 0 when either is null.
int FeatureListHas(const char* pList, const char* pWord);

// Whether changes of the feature count: not restricted, or its keyword is
// listed in the driver keyword ProcessConstraints.
int FeatureProcessesConstraints(const DialogFeature* pFeature);

// Clears a node's constraint bookkeeping: State, ConstraintRefs and every
// Masters / MasterRefs slot.
void ClearNodeConstraints(PpdNode* pNode);

// How one dialog reads and moves a feature's current option.
struct FeatureTwin {
  intptr_t (*GetCurrent)(DialogFeature* pFeature);
  intptr_t (*GetPrevious)(DialogFeature* pFeature);
  // previous := current, current := Value (in the feature and its control)
  void (*SetCurrent)(DialogFeature* pFeature, intptr_t Value);
  // move an item that became constrained back to its default
  void (*CheckOption)(PpdItem* pItem);
};

// Applies (Apply 1) or releases (0) the records of a constraint list whose
// source is the option or item pSource.
void FeatureSetConstraints(const FeatureTwin* pTwin, PpdConstraint* pList, int Count, int Apply,
                           PpdNode* pSource);

// Moves pItem's feature to the default option when it is elsewhere, with
// the constraints of both options, and frees the option now current.
void FeatureCheckOption(const FeatureTwin* pTwin, PpdItem* pItem);

// Propagates a change of pFeature from option Previous to Current (bit sets
// for pick-many). GuiRules 0 (text dialog): an unchanged, non-empty set does
// nothing. GuiRules 1 (graphical dialog): a set is always propagated, and its
// constrained members apply nothing unless defaults are being set.
void FeaturePropagate(const FeatureTwin* pTwin, DialogFeature* pFeature, intptr_t Current,
                      intptr_t Previous, int GuiRules);

// Applies or releases the constraints of every option in a pick-many set.
void FeatureSetStateConstraints(const FeatureTwin* pTwin, PpdItem* pItem, intptr_t Set, int Apply);

// Repairs constrained selections of Count features from pArray: a choice item
// whose current option is constrained moves to a free one (DefaultFirst:
// the default when free; else only when the default is constrained too, to
// the next free option after the current one) and the change is propagated;
// the walk starts over after each move. Every feature is moved at most as
// often as it has options, so items that constrain each other end.
// IsInstall tells the features of the installable options. Returns the
// number of moves.
int FeatureRepair(const FeatureTwin* pTwin, DialogFeature* pArray, int Count, int DefaultFirst,
                  bool (*IsInstall)(const DialogFeature* pFeature));

// Counts every constraint afresh from the features' current choices: the
// bookkeeping of all their items and options is cleared, then each choice
// feature applies what its current option brings, in array order, as a
// choice does (an item it constrains whole moves to its default). Used
// when many choices change at once, so that no constraint of an option no
// longer chosen stays and none of a chosen one is missing.
void FeatureRecount(const FeatureTwin* pTwin, DialogFeature* pArray, int Count, int GuiRules,
                    bool (*IsInstall)(const DialogFeature* pFeature));

// ------------------------------------------------------------- text dialog
// Makes room for the features of the loaded PPD (groups, choice items and
// banner copies) plus Extra entries of the dialog's own and the end entry;
// the old array is released. Returns the array, or null without memory.
DialogFeature* NewFeatureArray(int Extra);

// The next feature: keyword, item, type, menu and line; the item's feature
// and the line's user data point to it. A line with an item shows its Label
// cut at the first newline; a type-1 line gets the item's options as choices
// and the default option as default, value and current (for pick-many as a
// set). Null when the array is full.
DialogFeature* NewFeature(PpdNode* pItem, int Type, TextMenuDef* pMenu, int Index);

// The feature of a keyword, or null.
DialogFeature* TtyFindFeature(const char* pKeyword);

// Names on stderr each choice of pSettings ("p Keyword Choice" lines; the
// last line of a keyword counts) that its feature does not hold once the
// settings were applied: a constraint refused or dropped it. The warning
// names the choice in force against it. Unknown choices and features fixed
// by Hide are left to others.
void WarnDroppedChoices(const char* pSettings);

// The text twin.
extern const FeatureTwin TtyTwin;

void SetConstraints(PpdConstraint* pList, int Count, int Apply, PpdNode* pSource);
void CheckTtyOption(PpdItem* pItem);
// Propagates the change of the feature on line Index of pMenu.
void ProcessConstraints(TextMenuDef* pMenu, int Index);
void ProcessStateConstraints(PpdItem* pItem, intptr_t Set, int Apply);
// Applies the UISetDefault records of the feature's current option.
void SetTtyIODefaults(DialogFeature* pFeature, int Propagate);
// Propagates every type-1 feature of pMenu (null: of every menu).
void ProcessMenuConstraints(TextMenuDef* pMenu);
// Set when the text dialog offers the custom paper size (PageSize Custom)
// only while a custom width and height are known (pCPapDim): an interactive
// dialog of a model with custom paper limits, which has no entry for them.
extern unsigned char flTtyCustomHeld;
void ProcessConstrainedTtyUIs();

// FeatureRecount over the text dialog's features.
void TtyRecountConstraints();
void UpdateTtyUI();
// Shows option Option (from 0; -1 the item itself) of pItem by State: 0
// shows, any other value hides.
void SetUIState(PpdNode* pItem, int Option, int State);
// The callback of every PPD menu line.
int ProcessTtySelection(TextMenuDef* pMenu, TextMenuItem* pLine);

// Fixes the feature of pKeyword at option pOption (no propagation), hides
// its line and marks it restricted. 1 when fixed.
int TtyFixFeature(const char* pKeyword, const char* pOption);
// Applies the driver keyword Hide: up to 100 "keyword option" settings
// separated by commas or line feeds. Returns the number fixed.
int TtyApplyHide(const char* pHide);

// ------------------------------------------------------------- settings
// Writes the constraint state of the first Count features of pArray as
// "h" lines: for a type-1 feature one "h ,<keyword> <option> <state> <refs>"
// line per option; for types 1 to 4 "h <keyword> <state> <refs>" followed by
// the Name of each master of the item (at most 10).
void SaveUIContraintSettings(FILE* pOut, const DialogFeature* pArray, int Count);

// ------------------------------------------------------------- custom paper
// Reads the driver keyword CustomPaperMinMax ",minw,minh,maxw,maxh,"
// (points) into Out; 1 when all four are read.
int ParseCPapMinMax(const char* pText, double Out[4]);
// Value held inside [Min, Max].
double FixFloatRange(double Value, double Min, double Max);
