// ParsePpd.h - PPD reader, the option table built from it, and the UI
// constraints that the dialogs count on and off.
//
// Everything in the table (records, option and member arrays, constraint
// lists, names, labels, invocation code) belongs to the loader and lives
// until FreePpdTable: never PutMem any of it. Strings point into the file
// buffer or into arrays the loader shares between records.
#pragma once
#include <string>
#include <type_traits>

struct HashTable;
struct DialogFeature;
struct PpdItem;
struct PpdNode;

// UIType codes: single bits, so a walker can select several kinds at once.
constexpr unsigned char UITypeUndefined = 0x00;
constexpr unsigned char UITypePickOne = 0x01;
constexpr unsigned char UITypePickMany = 0x02;
constexpr unsigned char UITypeBoolean = 0x04;
constexpr unsigned char UITypeText = 0x08;
constexpr unsigned char UITypeNumber = 0x10;
constexpr unsigned char UITypeGroup = 0x20;
constexpr unsigned char UITypeOption = 0x40;
constexpr unsigned char UITypeNonUI = 0x80;
// The kinds whose options are choices (defaults, constraints on options).
constexpr unsigned char UITypeChoice = UITypePickOne | UITypePickMany | UITypeBoolean;

// Code of each word of UITypeNames, by its position (0: none of them).
extern const unsigned char UITypes[6];
extern const char* const UITypeNames;  // ",PickOne,PickMany,Boolean,Text,Number,"

constexpr int PpdMaxMasters = 10;  // Masters slots of a node
// Group nesting: deeper OpenGroup/OpenSubGroup lines are ignored with a
// warning (their items join the enclosing group). Options of a block and
// members of a group have no limit.
constexpr int PpdMaxDepth = 30;

// One UIConstraints / NonUIConstraints / UISetDefault target.
struct PpdConstraint {
  char* Keyword;   // Name of the constrained item
  char* Option;    // option keyword of the constrained option; null: the whole item
  PpdItem* pItem;  // the record Keyword names, or null; may be a group (check UIType)
};
static_assert(std::is_trivial_v<PpdConstraint>);

// The masters of a node: most nodes never have one, so the slots are kept
// apart from the node and made when the first is recorded.
struct PpdMasterSlots {
  PpdNode* Masters[PpdMaxMasters];  // nodes whose constraints are in force here, packed, rest null
  int MasterRefs[PpdMaxMasters];    // how often each master's constraints are in force
};
static_assert(std::is_trivial_v<PpdMasterSlots>);

// The lists few nodes have: kept apart from the node and made when the
// first of them is recorded (read them through the Node... functions).
struct PpdNodeLinks {
  PpdMasterSlots* pMasterSlots;  // its masters; null until one is recorded
  PpdItem** pDependencies;       // installable items whose choices constrain this node
  PpdConstraint* pSetDefaults;   // from UISetDefault, in file order
  int DependencyCnt;             // entries in pDependencies (an item may repeat)
  int SetDefaultCnt;             // records in pSetDefaults
};
static_assert(std::is_trivial_v<PpdNodeLinks>);

// The header every record of the table starts with: groups, items and
// options are constrained alike. Pointers first, then counts and flag
// bytes: a table holds thousands of these (a large file tens of thousands
// of options), and the order leaves no holes.
struct PpdNode {
  char* Name;                    // item keyword, option keyword or group name
  char* Label;                   // text shown to the user, or null
  PpdConstraint* pConstraints;   // from UIConstraints / NonUIConstraints, in file order
  PpdNodeLinks* pLinks;          // masters, dependencies, set-defaults; null while it has none
  union {
    char* Value;              // option: its invocation code
    DialogFeature* pFeature;  // item: the dialog control that shows it (null until then)
  };
  int ConstraintRefs;            // constraints in force on the node, never below 0
  int ConstraintCnt;             // records in pConstraints
  unsigned char State;           // 0 selectable, 1 constrained; a group being read: 1 = still open
  unsigned char UIType;          // UIType code
};
static_assert(std::is_trivial_v<PpdNode>);

// An option: exactly a node. UIType 0x40 inside an OpenUI block, 0 for the
// options of a non-UI keyword.
struct PpdOption : PpdNode {};
static_assert(std::is_trivial_v<PpdOption>);
static_assert(sizeof(PpdOption) == sizeof(PpdNode));

// A group (UIType 0x20): OpenGroup / OpenSubGroup, or the main group.
struct PpdGroup : PpdNode {
  PpdNode** pMembers;  // UI items and subgroups, in file order
  int MemberCnt;       // entries in pMembers
};
static_assert(std::is_trivial_v<PpdGroup>);

// One OpenUI block, or a non-UI keyword (UIType 0x80) with its lines as options.
struct PpdItem : PpdNode {
  char* UITypeText;       // raw OpenUI value ("PickOne", ...); null for a non-UI keyword
  char* GroupName;        // Name of the group that holds the item
  char* DefaultOption;    // option keyword named by the default keyword, or null
  int DefaultPos;         // 1-based position of the default among pOptions (choice kinds)
  float OrderDependency;  // number at the start of the OrderDependency value
  char* Query;            // value of the query keyword, cut after its first word, or null
  int OptionCnt;          // options in pOptions
  PpdOption* pOptions;    // in file order (Boolean: the option other than True first)
};
static_assert(std::is_trivial_v<PpdItem>);

extern char* pPpdFileData;  // the whole file, cut in place; lives for the run

// A text of an entry: where it starts in pPpdFileData (0 for none: no text
// of a line starts at the file's first byte). Half the size of a pointer,
// and a file has an entry for nearly every line; reads as a char*.
class PpdEntryText {
 public:
  operator char*() const { return At ? pPpdFileData + At : nullptr; }
  PpdEntryText& operator=(char* p) {
    At = p ? static_cast<unsigned>(p - pPpdFileData) : 0;
    return *this;
  }

 private:
  unsigned At;
};
static_assert(std::is_trivial_v<PpdEntryText>);

// One keyword line of the file, cut in place.
struct PpdEntry {
  PpdEntryText Keyword;      // main keyword without * (query: without ?, default: without "Default")
  PpdEntryText Option;       // option keyword without a leading *, or null
  PpdEntryText Translation;  // text between / and :, or null
  PpdEntryText Value;        // value after :, quoted value without its quotes, or null
  int Line : 24;             // 1-based line of the keyword (the largest, PpdMaxLine, stands for any later one)
  unsigned Class : 7;        // keyword class, 0..16
  unsigned Used : 1;         // 1 once a loading step consumed the entry
};
static_assert(std::is_trivial_v<PpdEntry>);
static_assert(sizeof(PpdEntry) == 20);
constexpr int PpdMaxLine = (1 << 23) - 1;

// ----------------------------------------------------------- module state
extern char* pPpdFileName;          // copy of the path given to LoadPpdFile
extern long PpdFileSize;            // bytes in pPpdFileData
extern PpdEntry* PpdEntries;        // one slot per newline of the file
extern int PpdEntryCnt;             // slots filled
extern HashTable* PpdTable;         // name -> record (groups, items, banner copies)
extern PpdGroup* pMainGroup;        // root group "MainSelections"
extern PpdGroup* pIG;               // group "InstallableOptions", or null
extern PpdItem* pBannerPageSizeUI;  // banner copy BPPageSize, or null
extern PpdItem* pBannerPageSlotUI;  // banner copy BPInputSlot, or null
extern unsigned char flTranslate;   // labels are translated after loading (1)

// What the reader asks of the option translation layer above it. That layer
// fills the table in (RegisterPpdHooks); a program without it leaves the
// hooks null and the reader does without: labels stay as the file gives
// them, and banner copies get their extra first choice.
struct PpdHooks {
  void (*pTranslateLabels)();      // the labels into the user's language
  const char* (*pBannerSlotUI)();  // the model's BPDefInpSlotUI text, or null
};
extern PpdHooks PpdUpper;

// ------------------------------------------------------------- loading
// Reads the PPD file (plain or gzip-compressed) into the option table. 0
// loaded; 1 the file cannot be read, is not a regular file, is larger than
// 16 MiB (its text, when compressed), is damaged compressed data or does not
// begin with "*PPD-Adobe:" (an "ERROR: " line on stderr says which); 2 an
// OpenUI/JCLOpenUI line without keyword or type (what was built before it
// stays). The file is read once per run: later calls return the first
// result, except after 1, when nothing was built and the next call reads
// again.
int LoadPpdFile(const char* pPath);

// Releases the option table, the entries and the file buffer and resets the
// walkers, so the next LoadPpdFile reads a file again. For tools and tests.
void FreePpdTable();

// Cuts pPpdFileData (PpdFileSize bytes followed by a NUL) into PpdEntries.
void ParsePpdFileData();

// Builds the members of pGroup from the entries at the module's cursor;
// returns at the group's CloseGroup/CloseSubGroup or the end of the entries.
// 0, or 2 for an OpenUI/JCLOpenUI without keyword or type.
int LoadPpdItem(PpdGroup* pGroup);

// A new group record in PpdTable, labelled GenGroupLabel(pName), no members.
PpdGroup* NewPpdGroup(const char* pName);

// A new string: pName with a blank before every capital but a leading one.
char* GenGroupLabel(const char* pName);

// Label of entry i for the dialogs' comma lists: its translation, else its
// option keyword, with , ( ) escaped by a backslash; null when neither.
char* PpdGetLabel(int i);

// Master slot i of a node and its count (null / 0 for a node without
// masters).
inline PpdMasterSlots* NodeMasterSlots(const PpdNode* pNode) {
  return pNode->pLinks ? pNode->pLinks->pMasterSlots : nullptr;
}
inline PpdNode* NodeMaster(const PpdNode* pNode, int i) {
  PpdMasterSlots* s = NodeMasterSlots(pNode);
  return s ? s->Masters[i] : nullptr;
}
inline int NodeMasterRefs(const PpdNode* pNode, int i) {
  PpdMasterSlots* s = NodeMasterSlots(pNode);
  return s ? s->MasterRefs[i] : 0;
}

// The node's set-default records (UISetDefault) and installable items that
// constrain it: null / 0 for a node without them.
inline PpdConstraint* NodeSetDefaults(const PpdNode* pNode) {
  return pNode->pLinks ? pNode->pLinks->pSetDefaults : nullptr;
}
inline int NodeSetDefaultCnt(const PpdNode* pNode) { return pNode->pLinks ? pNode->pLinks->SetDefaultCnt : 0; }
inline PpdItem** NodeDependencies(const PpdNode* pNode) {
  return pNode->pLinks ? pNode->pLinks->pDependencies : nullptr;
}
inline int NodeDependencyCnt(const PpdNode* pNode) { return pNode->pLinks ? pNode->pLinks->DependencyCnt : 0; }

// ------------------------------------------------------------- lookups
// The option of pItem named exactly pName, or null.
PpdOption* FindPpdOption(PpdItem* pItem, const char* pName);

// The node's label as a user reads it: the backslashes the loader put
// before "," "(" ")" (and any other escape) taken out; the Name when there
// is no label; empty for a null node.
std::string PlainLabel(const PpdNode* pNode);

// 1-based position of option pName in pItem; 0 when absent or an argument is null.
int GetPpdOptionPos(PpdItem* pItem, const char* pName);

// Value of the first option of the item pKeyword, or null.
char* GetPpdValue(const char* pKeyword);

// The record named pName (item, group or banner copy), or null.
PpdItem* FetchPpdItemByName(const char* pName);

// State of the item (pOption null, item constrained or without options) or of
// its option pOption; 3 when the item or the option does not exist.
int GetPpdStateByName(const char* pKeyword, const char* pOption);

// Banner copy of pItem named pPrefix + Name, labelled pLabel (or its name);
// its constraints keep the keywords that occur in pFilter, prefixed.
PpdItem* CopyPpdItem(PpdItem* pItem, const char* pPrefix, const char* pFilter, const char* pLabel);

// Removes every option of pItem whose Name begins with pPrefix, keeping order.
void RemoveOption(PpdItem* pItem, const char* pPrefix);

// ------------------------------------------------------------- walkers
// Continue 0 starts a walk, anything else continues it; null at the end. One
// cursor per kind of walk: a walk must not be restarted by what it calls.

// Depth-first over the tree (a group before its members); nodes whose UIType
// shares a bit with Mask; pExclude (a FindToken list, or null) skips a member
// and all below it. Then BPPageSize and BPInputSlot when they exist.
PpdNode* WalkPpdTable(int Mask, int Continue, const char* pExclude);

// Direct members of the group pGroupName whose UIType shares a bit with Mask.
PpdNode* WalkPpdGroup(const char* pGroupName, int Mask, int Continue);

PpdOption* WalkPpdOptions(PpdItem* pItem, int Continue);
PpdConstraint* WalkPpdConstraints(PpdNode* pNode, int Continue);
PpdConstraint* WalkPpdSetDefaults(PpdNode* pNode, int Continue);

// ------------------------------------------------------------- constraints
// Stores the non-UI options, the constraint and set-default records; sets pIG.
int ParseStoreConstraints();

// One pending record {pKeyword, pOption, its item} owned by pOwner for entry
// EntryIndex; warns (file[Line]) and stores nothing when a name is unknown.
void StoreConstraint(PpdNode* pOwner, const char* pKeyword, const char* pOption, int Line, int EntryIndex);

// Links each installable choice of pGroup's items to the nodes it constrains.
void FinishDependencyList(PpdGroup* pGroup);

// Appends pItem to pNode's dependencies (nothing when either is null).
void AppendDependency(PpdNode* pNode, PpdItem* pItem);

// Whether SetPpdItemState would change pNode's bookkeeping for pMaster:
// applying (Apply 1) and pMaster is not among the Masters, or releasing
// (Apply other) and it is. 1 or 0.
int ChangeConstraints(PpdNode* pMaster, PpdNode* pNode, int Apply);

// Counts one constraint of pMaster on pNode on (Apply 1) or off, keeps the
// Masters slots and State; a group passes the call to all its members.
// Nothing when pNode, pMaster or pItem is null.
void SetPpdItemState(PpdNode* pNode, int Apply, PpdNode* pMaster, PpdItem* pItem);

void AddMasterToSlave(PpdNode* pMaster, PpdNode* pNode);
void RemoveMasterFromSlave(PpdNode* pMaster, PpdNode* pNode);

// A new string: pMarker + label of each option, comma-separated (commas and
// parentheses in labels escaped); null when the item has no options.
char* GenOptionListStr(PpdItem* pItem, const char* pMarker);

// Banner-copy steps.
void SetCopyConstraintList(PpdNode* pSource, PpdNode* pCopy, const char* pFilter, const char* pPrefix);
void SetConstraintListItem(PpdItem* pItem);
void CopyDependencyConstraints(PpdItem* pCopy, const char* pPrefix);
void AppendDependencyConstraints(PpdItem* pCopy, PpdOption* pOption, const char* pKeyword, const char* pOptionKeyword);
