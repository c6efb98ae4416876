// ParsePpd.cc - PPD reader: the whole file is read into one buffer and cut
// in place into entries; the entries then build the option table (groups,
// UI items, options, non-UI keywords), the constraint and set-default lists
// and the banner-page copies of PageSize and InputSlot.
#include "driver/ParsePpd.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/Hash.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "common/utils.h"

PpdHooks PpdUpper = {};

// Loader messages: ErrorMsg severity 1, file name first, then the line.
static const char PpdWarning001[] = "%s[%i]: undefined option %s";
static const char PpdWarning002[] = "%s[%i]: referenced undefined symbol %s";
static const char PpdWarning007[] = "%s[%i]: missing OpenUI for %s";
static const char PpdWarning009[] = "%s[%i]: missing CloseUI for %s";
static const char PpdWarning010[] = "%s: missing CloseGroup or CloseSubGroup for %s";
static const char PpdWarning011[] = "%s[%i]: missing option name";
static const char PpdWarning012[] = "%s[%i]: missing option value";
static const char PpdWarning013[] = "%s[%i]: undefined UI type %s";
static const char PpdWarning014[] = "%s[%i]: missing keyword";
static const char PpdWarning015[] = "%s[%i]: groups nested too deeply, %s ignored";
static const char PpdWarning016[] = "%s[%i]: NUL byte or no name in a keyword, line ignored";
static const char PpdWarning017[] = "%s[%i]: group %s is named like an item; the name stays the item's";
static const char PpdErrorOpen[] = "ERROR: couldn't open %s\n";
static const char PpdErrorNotFile[] = "ERROR: %s is not a regular file\n";
static const char PpdErrorTooLarge[] = "ERROR: %s is larger than %ld bytes, too large for a PPD file\n";
static const char PpdErrorDamaged[] = "ERROR: %s: damaged compressed file\n";
static const char PpdErrorNotPpd[] = "ERROR: %s is not a PPD file: it does not begin with *PPD-Adobe:\n";

// What a PPD file must begin with.
static const char PpdMagic[] = "*PPD-Adobe:";
// Real PPD files stay below one MiB; a file (or its uncompressed text) larger
// than this is refused rather than read into memory.
constexpr long PpdMaxFileSize = 16L << 20;

// Built-in English labels for catalogue texts that are missing.
static const char PpdBannerSizeLabel[] = "Banner Page Paper Size";    // 30_35
static const char PpdBannerSlotLabel[] = "Banner Page Paper Source";  // 30_36
static const char PpdBannerDefaultLabel[] = "Default";                // 30_37
static const char PpdMainGroupLabel[] = "Main Selections";            // 30_38

const unsigned char UITypes[6] = {UITypeUndefined, UITypePickOne, UITypePickMany,
                                  UITypeBoolean,   UITypeText,    UITypeNumber};
const char* const UITypeNames = ",PickOne,PickMany,Boolean,Text,Number,";

// Keyword classes: position in this list, then 15 query, 16 default, 0 other.
static const char* const PpdClassNames[] = {
    "OpenUI",        "CloseUI",          "JCLOpenUI", "JCLCloseUI", "End",          "OrderDependency", "UISetDefault",
    "UIConstraints", "NonUIConstraints", "OpenGroup", "CloseGroup", "OpenSubGroup", "CloseSubGroup",   "JobPatchFile"};
static const size_t PpdClassNameLens[] = {6, 7, 9, 10, 3, 15, 12, 13, 16, 9, 10, 12, 13, 12};
static_assert(std::size(PpdClassNameLens) == std::size(PpdClassNames));
enum {
  ClassOther = 0,
  ClassOpenUI = 1,
  ClassCloseUI = 2,
  ClassJCLOpenUI = 3,
  ClassJCLCloseUI = 4,
  ClassEnd = 5,
  ClassOrderDependency = 6,
  ClassUISetDefault = 7,
  ClassUIConstraints = 8,
  ClassNonUIConstraints = 9,
  ClassOpenGroup = 10,
  ClassCloseGroup = 11,
  ClassOpenSubGroup = 12,
  ClassCloseSubGroup = 13,
  ClassJobPatchFile = 14,
  ClassQuery = 15,
  ClassDefault = 16
};

char* pPpdFileName = nullptr;
long PpdFileSize = 0;
char* pPpdFileData = nullptr;
PpdEntry* PpdEntries = nullptr;
int PpdEntryCnt = 0;
HashTable* PpdTable = nullptr;
PpdGroup* pMainGroup = nullptr;
PpdGroup* pIG = nullptr;
PpdItem* pBannerPageSizeUI = nullptr;
PpdItem* pBannerPageSlotUI = nullptr;
unsigned char flTranslate = 1;

static char MainGroupName[] = "MainSelections";
static int LoadResult;   // result of the load that built the table
static int EntryCursor;  // next entry for LoadPpdItem
static int GroupDepth;   // nesting of the group LoadPpdItem is reading

// Records that could not go into PpdTable because their name is taken by a
// record of another kind (or a second group of the same name): they stay in
// the tree but are not found by name.
static PpdItem** pOrphans;
static int OrphanCnt;

// The options of all items and the constraint lists read from the file are
// carved out of two arrays made once per load, so a large file costs two
// allocations instead of one per item and per owner. Arrays in them are
// never released or resized one by one.
static PpdOption* pOptionPool;
static int OptionPoolSize, OptionPoolUsed;
static PpdConstraint* pConstraintPool;
static int ConstraintPoolSize, ConstraintPoolUsed;

static bool InOptionPool(const void* p) {
  return pOptionPool && p >= static_cast<const void*>(pOptionPool) &&
         p < static_cast<const void*>(pOptionPool + OptionPoolSize);
}
static bool InConstraintPool(const void* p) {
  return pConstraintPool && p >= static_cast<const void*>(pConstraintPool) &&
         p < static_cast<const void*>(pConstraintPool + ConstraintPoolSize);
}

// N option records from the pool, or from GetMem when it is used up.
static PpdOption* TakeOptions(int n) {
  if (n < 1) return nullptr;
  if (OptionPoolUsed + n <= OptionPoolSize) {
    OptionPoolUsed += n;
    return pOptionPool + OptionPoolUsed - n;
  }
  return NewRec<PpdOption>(n);
}

// Releases an array that did not come from a pool.
static void PutOwnArray(void* p) {
  if (!InOptionPool(p) && !InConstraintPool(p)) PutMem(p);
}

// Strings the loader builds for items, options and the banner copies
// (escaped labels, prefixed names) are packed into chunks of this arena and
// go with the table; a string never starts a chunk's allocation, so a stray
// PutMem of one changes nothing.
struct PpdLabelChunk {
  PpdLabelChunk* pNext;
  int Used, Size;
  char Text[1];
};
constexpr int PpdLabelChunkSize = 16000;
static PpdLabelChunk* pLabelChunks;

// Room for a NUL-terminated text of Len bytes in the arena (zero-filled);
// a long text gets a chunk of its own behind the one being filled.
static char* NewLabelSpace(size_t Len) {
  PpdLabelChunk* c = pLabelChunks;
  if (Len + 1 > PpdLabelChunkSize / 2) {
    c = static_cast<PpdLabelChunk*>(GetMem(sizeof(PpdLabelChunk) + Len + 1));
    if (!c) return nullptr;
    c->Size = c->Used = static_cast<int>(Len) + 1;
    PpdLabelChunk** pp = pLabelChunks ? &pLabelChunks->pNext : &pLabelChunks;
    c->pNext = *pp;
    *pp = c;
    return c->Text;
  }
  if (!c || c->Used + static_cast<int>(Len) + 1 > c->Size) {
    c = static_cast<PpdLabelChunk*>(GetMem(sizeof(PpdLabelChunk) + PpdLabelChunkSize));
    if (!c) return nullptr;
    c->Size = PpdLabelChunkSize;
    c->pNext = pLabelChunks;
    pLabelChunks = c;
  }
  char* p = c->Text + c->Used;
  c->Used += static_cast<int>(Len) + 1;
  return p;
}

// A new string pA + pSep + pB in the label arena.
static char* JoinStr(const char* pA, const char* pSep, const char* pB) {
  const char* pPart[3] = {pA ? pA : "", pSep ? pSep : "", pB ? pB : ""};
  size_t Len[3], Total = 0;
  for (int k = 0; k < 3; k++) Total += Len[k] = strlen(pPart[k]);
  char* p = NewLabelSpace(Total);
  if (!p) return nullptr;
  for (int k = 0, At = 0; k < 3; At += static_cast<int>(Len[k]), k++) memcpy(p + At, pPart[k], Len[k]);
  return p;
}

// The links of nodes (masters, dependencies, set-defaults) come from chunks
// released with the table: few nodes have any, and a node never gives its
// links up.
struct PpdLinkChunk {
  PpdLinkChunk* pNext;
  int Used;
  PpdNodeLinks Links[127];
};
static_assert(std::is_trivial_v<PpdLinkChunk>);
static PpdLinkChunk* pLinkChunks;

// Zeroed links from the chunks, or null without memory.
static PpdNodeLinks* NewLinks() {
  PpdLinkChunk* c = pLinkChunks;
  if (!c || c->Used == static_cast<int>(std::size(c->Links))) {
    c = NewRec<PpdLinkChunk>();
    if (!c) return nullptr;
    c->pNext = pLinkChunks;
    pLinkChunks = c;
  }
  return &c->Links[c->Used++];
}

// The node's links, made when it has none; null without memory.
static PpdNodeLinks* LinksOf(PpdNode* pNode) {
  if (!pNode->pLinks) pNode->pLinks = NewLinks();
  return pNode->pLinks;
}

// Masters beyond the ten slots of a node, so they can be released again.
// An entry counts only while its node has constraints in force.
struct PpdMasterOverflow {
  PpdNode* pNode;
  PpdNode* pMaster;
  int Refs;
};
static PpdMasterOverflow* pOverflow;
static int OverflowCnt;
// Every node's master slots, released with the table.
static PpdMasterSlots** pSlotList;
static int SlotCnt;

// ------------------------------------------------------------ small helpers
static bool IsBlankTab(char c) { return c == ' ' || c == '\t'; }

// Byte classes looked up in a table: the scanner asks for every byte.
enum { ByteWhite = 1, ByteEndsWord = 2 };
struct PpdByteClasses {
  unsigned char Class[256];
};
static constexpr PpdByteClasses MakeByteClasses() {
  PpdByteClasses t{};
  for (unsigned char c : {' ', '\t', '\r', '\n', '\v', '\f'}) t.Class[c] = ByteWhite | ByteEndsWord;
  for (unsigned char c : {'/', ':'}) t.Class[c] = ByteEndsWord;
  return t;
}
static constexpr PpdByteClasses ByteClasses = MakeByteClasses();

static bool IsWhite(char c) { return ByteClasses.Class[static_cast<unsigned char>(c)] & ByteWhite; }

// A new GetMem copy of Len bytes of pText.
static char* NewStr(const char* pText, size_t Len) {
  char* p = static_cast<char*>(GetMem(Len + 1));
  if (p) memcpy(p, pText, Len);
  return p;
}

// Cuts the text in place at the first of the stop characters.
static char* CutAt(char* p, const char* pStops) {
  if (p) p[strcspn(p, pStops)] = 0;
  return p;
}

// The first word of p (leading white space skipped), cut in place.
static char* FirstWord(char* p) {
  if (!p) return nullptr;
  while (IsWhite(*p)) p++;
  char* q = p;
  while (*q && !IsWhite(*q)) q++;
  *q = 0;
  return p;
}

// A decimal number at the start of p ([-+]digits[.digits]); locale-free.
static float ReadDecimal(const char* p) {
  if (!p) return 0;
  while (IsWhite(*p)) p++;
  double Sign = 1, v = 0, Scale = 1;
  if (*p == '-' || *p == '+') Sign = *p++ == '-' ? -1 : 1;
  for (; *p >= '0' && *p <= '9'; p++) v = v * 10 + (*p - '0');
  if (*p == '.')
    for (p++; *p >= '0' && *p <= '9'; p++) v += (*p - '0') * (Scale /= 10);
  return static_cast<float>(Sign * v);
}

static bool IsGroup(const PpdNode* p) { return p && p->UIType == UITypeGroup; }

// Appends one record to a list that grows by one each time; a list in the
// pool moves out of it.
static void AppendConstraint(PpdConstraint** ppList, int* pCnt, const PpdConstraint& Rec) {
  void* p;
  if (InConstraintPool(*ppList)) {
    p = GetMem(sizeof(PpdConstraint) * static_cast<size_t>(*pCnt + 1));
    if (p) memcpy(p, *ppList, sizeof(PpdConstraint) * static_cast<size_t>(*pCnt));
  } else {
    p = AdjustMem(*ppList, sizeof(PpdConstraint) * static_cast<size_t>(*pCnt + 1));
  }
  if (!p) return;
  *ppList = static_cast<PpdConstraint*>(p);
  (*ppList)[(*pCnt)++] = Rec;
}

static void AddOrphan(PpdItem* pRec) {
  void* p = AdjustMem(pOrphans, sizeof(PpdItem*) * static_cast<size_t>(OrphanCnt + 1));
  if (!p) return;
  pOrphans = static_cast<PpdItem**>(p);
  pOrphans[OrphanCnt++] = pRec;
}

// A fresh record named pName in PpdTable; when the name is taken (or the
// table is full) a record outside the table. Records are all the size of an
// item, so a group reached through an item pointer reads no options.
static PpdItem* NewRecord(const char* pName) {
  PpdItem* pRec = nullptr;
  if (!FindHashNode(PpdTable, pName))
    pRec = static_cast<PpdItem*>(PushHashNode(PpdTable, pName, nullptr, sizeof(PpdItem)));
  if (!pRec) {
    pRec = NewRec<PpdItem>();
    if (pRec) AddOrphan(pRec);
  }
  return pRec;
}

static void Warn(const char* pFormat, int Line, const char* pName) {
  ErrorMsg(1, 0, pFormat, pPpdFileName, Line, pName ? pName : "");
}

// --------------------------------------------------------------- lookups
PpdItem* FetchPpdItemByName(const char* pName) {
  if (!PpdTable || !pName) return nullptr;
  return static_cast<PpdItem*>(FindHashNode(PpdTable, pName));
}

// The loader looks up runs of lines of one keyword: the last name found is
// remembered. Records never move and are never removed while loading.
struct PpdLookupCache {
  const char* pName;
  PpdItem* pRec;
};
static PpdLookupCache NonUICache;

static PpdItem* FetchCached(PpdLookupCache* c, const char* pName) {
  if (!pName) return nullptr;
  if (c->pRec && strcmp(c->pName, pName) == 0) return c->pRec;
  PpdItem* p = FetchPpdItemByName(pName);
  if (p) *c = PpdLookupCache{pName, p};
  return p;
}

// Constraint lines name the same few hundred keywords over and over, in no
// order: a small direct-mapped memo of found records saves most lookups.
static PpdLookupCache KeyCache[1024];

static PpdItem* FetchKeyword(const char* pName) {
  if (!pName) return nullptr;
  unsigned h = 2166136261u;
  for (const char* p = pName; *p; p++) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  PpdLookupCache* c = &KeyCache[(h ^ (h >> 10)) % std::size(KeyCache)];
  return FetchCached(c, pName);
}

// The record of an ordinary line's keyword: the last one found, else through
// the memo. Files with translations interleave their keywords line by line.
static PpdItem* FetchLineRecord(const char* pName) {
  if (!pName) return nullptr;
  if (NonUICache.pRec && strcmp(NonUICache.pName, pName) == 0) return NonUICache.pRec;
  PpdItem* p = FetchKeyword(pName);
  if (p) NonUICache = PpdLookupCache{pName, p};
  return p;
}

static void ForgetLookups() {
  NonUICache = PpdLookupCache{};
  for (auto& c : KeyCache) c = PpdLookupCache{};
}

// The item record of pName (not a group), or null.
static PpdItem* FindItem(const char* pName) {
  PpdItem* p = FetchPpdItemByName(pName);
  return IsGroup(p) ? nullptr : p;
}

PpdOption* FindPpdOption(PpdItem* pItem, const char* pName) {
  if (!pItem || !pName || IsGroup(pItem) || !pItem->pOptions) return nullptr;
  // Option keywords are short: compared inline.
  for (int i = 0; i < pItem->OptionCnt; i++) {
    const char* a = pItem->pOptions[i].Name;
    if (!a) continue;
    const char* b = pName;
    while (*a && *a == *b) a++, b++;
    if (*a == *b) return &pItem->pOptions[i];
  }
  return nullptr;
}

std::string PlainLabel(const PpdNode* pNode) {
  if (!pNode) return std::string();
  const char* p = pNode->Label && *pNode->Label ? pNode->Label : pNode->Name ? pNode->Name : "";
  std::string Label;
  for (; *p; p++) {
    if (*p == '\\' && p[1]) p++;
    Label += *p;
  }
  return Label;
}

int GetPpdOptionPos(PpdItem* pItem, const char* pName) {
  PpdOption* p = FindPpdOption(pItem, pName);
  return p ? static_cast<int>(p - pItem->pOptions) + 1 : 0;
}

char* GetPpdValue(const char* pKeyword) {
  PpdItem* p = FindItem(pKeyword);
  if (!p || p->OptionCnt < 1 || !p->pOptions) return nullptr;
  return p->pOptions[0].Value;
}

int GetPpdStateByName(const char* pKeyword, const char* pOption) {
  PpdItem* p = FetchPpdItemByName(pKeyword);
  if (!p) return 3;
  if (!pOption || p->State || IsGroup(p) || p->OptionCnt < 1) return p->State;
  PpdOption* o = FindPpdOption(p, pOption);
  return o ? o->State : 3;
}

// ---------------------------------------------------------------- labels
char* GenGroupLabel(const char* pName) {
  if (!pName) pName = "";
  size_t Len = 0;
  for (const char* p = pName; *p; p++) Len += (*p >= 'A' && *p <= 'Z' && p != pName) ? 2 : 1;
  char* pLabel = static_cast<char*>(GetMem(Len + 1));
  if (!pLabel) return nullptr;
  char* q = pLabel;
  for (const char* p = pName; *p; p++) {
    if (*p >= 'A' && *p <= 'Z' && p != pName) *q++ = ' ';
    *q++ = *p;
  }
  return pLabel;
}

// Escapes a label for the dialogs' comma lists: , ( ) get a backslash; a
// backslash before ( ) or a backslash stays with it; any other is doubled.
// The source itself when nothing had to be added.
static char* EscapeLabel(char* pSrc) {
  if (!pSrc) return nullptr;
  if (!strpbrk(pSrc, ",()\\")) return pSrc;
  // First count the backslashes to add, then write the copy in the arena.
  size_t Len = 0, Added = 0;
  for (const char* p = pSrc; *p; p++, Len++) {
    if (*p == ',' || *p == '(' || *p == ')') {
      Added++;
    } else if (*p == '\\') {
      if (p[1] == '(' || p[1] == ')' || p[1] == '\\')
        p++, Len++;
      else
        Added++;
    }
  }
  if (!Added) return pSrc;
  char* pOut = NewLabelSpace(Len + Added);
  if (!pOut) return nullptr;
  size_t n = 0;
  for (const char* p = pSrc; *p; p++) {
    if (*p == ',' || *p == '(' || *p == ')') {
      pOut[n++] = '\\';
    } else if (*p == '\\') {
      if (p[1] == '(' || p[1] == ')' || p[1] == '\\')
        pOut[n++] = *p++;
      else
        pOut[n++] = '\\';
    }
    pOut[n++] = *p;
  }
  return pOut;
}

char* PpdGetLabel(int i) {
  if (i < 0 || i >= PpdEntryCnt) return nullptr;
  PpdEntry* e = &PpdEntries[i];
  // An empty translation counts as none.
  char* pSrc = e->Translation && *e->Translation ? e->Translation : e->Option;
  return EscapeLabel(pSrc);
}

// Option code: a backslash escapes the byte after it and is deleted, except
// that a doubled backslash stays as it is, so PostScript's own escaped
// backslash reaches the printer unchanged.
static char* UnescapeCode(char* s) {
  if (!s || !strchr(s, '\\')) return s;
  char* d = s;
  for (char* p = s; *p;) {
    if (*p != '\\') {
      *d++ = *p++;
    } else if (p[1] == '\\') {
      *d++ = *p++;
      *d++ = *p++;
    } else {
      p++;
      if (*p) *d++ = *p++;
    }
  }
  *d = 0;
  return s;
}

// ------------------------------------------------------------- the cutter
// Set by the cutter when the keyword of the current line holds a NUL byte
// or is empty: the line is dropped with a warning when it ends.
static bool flBadKeyword;

// Ends the current line: a slot with a keyword is classified and committed.
static void CommitEntry(PpdEntry* pCur, int Capacity) {
  if (pCur->Keyword && flBadKeyword) {
    ErrorMsg(1, 0, PpdWarning016, pPpdFileName ? pPpdFileName : "", pCur->Line);
    *pCur = PpdEntry{};
    flBadKeyword = false;
    return;
  }
  if (pCur->Keyword && PpdEntryCnt < Capacity) {
    pCur->Class = ClassOther;
    char c = pCur->Keyword[0];
    if (c == 'O' || c == 'C' || c == 'J' || c == 'E' || c == 'U' || c == 'N') {
      size_t Len = strlen(pCur->Keyword);
      for (size_t k = 0; k < std::size(PpdClassNames); k++)
        if (Len == PpdClassNameLens[k] && memcmp(pCur->Keyword, PpdClassNames[k], Len) == 0)
          pCur->Class = static_cast<unsigned char>(k + 1);
    }
    if (pCur->Class == ClassOther && c == '?') {
      pCur->Class = ClassQuery;
      pCur->Keyword = pCur->Keyword + 1;
    } else if (pCur->Class == ClassOther && strncmp(pCur->Keyword, "Default", 7) == 0) {
      pCur->Class = ClassDefault;
      pCur->Keyword = pCur->Keyword + 7;
    }
    PpdEntries[PpdEntryCnt++] = *pCur;
  }
  *pCur = PpdEntry{};
}

// Bytes that end a keyword or an option keyword.
static bool EndsWord(char c) { return ByteClasses.Class[static_cast<unsigned char>(c)] & ByteEndsWord; }

// At a '*' that starts the keyword of a line: sets Keyword, Line and, after
// white space, Option. Returns the byte that stopped the scan.
static char* CutKeyword(char* p, char* pEnd, PpdEntry* pCur, int LineCnt) {
  pCur->Keyword = ++p;
  pCur->Line = LineCnt < PpdMaxLine ? LineCnt : PpdMaxLine;
  while (p < pEnd && !EndsWord(*p)) p++;
  // A NUL byte would cut the name short (or leave none): the line goes.
  flBadKeyword = p == pCur->Keyword || memchr(pCur->Keyword, 0, static_cast<size_t>(p - pCur->Keyword));
  if (p >= pEnd || !IsWhite(*p) || *p == '\n') return p;
  *p++ = 0;
  while (p < pEnd && IsBlankTab(*p)) p++;
  if (p < pEnd && *p == '*') p++;
  if (p >= pEnd || EndsWord(*p)) return p;
  pCur->Option = p;
  while (p < pEnd && !EndsWord(*p)) p++;
  if (memchr(pCur->Option, 0, static_cast<size_t>(p - pCur->Option))) flBadKeyword = true;
  return p;
}

// After "*%": skips to the end of the line, whose newline becomes NUL. A
// backslash skips the byte after it, but never the newline.
static char* SkipComment(char* p, char* pEnd) {
  while (p < pEnd && *p != '\n') p += (*p == '\\' && p + 1 < pEnd && p[1] != '\n') ? 2 : 1;
  return p;
}

// After '/': the translation runs to the next ':' or the end of the line.
static char* CutTranslation(char* p, char* pEnd, PpdEntry* pCur) {
  pCur->Translation = p;
  while (p < pEnd && *p != ':' && *p != '\n') p += (*p == '\\' && p + 1 < pEnd && p[1] != '\n') ? 2 : 1;
  return p;
}

// After ':': a quoted value runs to the next unescaped quote across lines
// (the quote becomes NUL); an unquoted one to the end of the line, where a
// backslash before the newline continues it. Newlines inside count lines.
static char* CutValue(char* p, char* pEnd, PpdEntry* pCur, int* pLineCnt) {
  while (p < pEnd && IsBlankTab(*p)) p++;
  if (p < pEnd && *p == '"') {
    pCur->Value = ++p;
    // Most values hold no backslash before their closing quote: count the
    // lines of the span and jump.
    char* q = static_cast<char*>(memchr(p, '"', static_cast<size_t>(pEnd - p)));
    if (q && !memchr(p, '\\', static_cast<size_t>(q - p))) {
      for (char* n = p; (n = static_cast<char*>(memchr(n, '\n', static_cast<size_t>(q - n)))) != nullptr; n++)
        ++*pLineCnt;
      *q = 0;
      return q + 1;
    }
    while (p < pEnd && *p != '"') {
      if (*p == '\\' && p + 1 < pEnd) p++;
      if (*p == '\n') ++*pLineCnt;
      p++;
    }
    if (p < pEnd) *p++ = 0;
    return p;
  }
  pCur->Value = p;
  while (p < pEnd && *p != '\n') {
    if (*p == '\\' && p + 1 < pEnd) {
      p++;
      if (*p == '\n') ++*pLineCnt;
    }
    p++;
  }
  // Trailing blanks and the CR of a CRLF line are not part of the value.
  char* q = p;
  while (q > pCur->Value && (IsBlankTab(q[-1]) || q[-1] == '\r')) *--q = 0;
  return p;
}

// A carriage return that no line feed follows ends a line as well (files
// written with CR line ends): it becomes a line feed. CR LF pairs stay.
static void LoneCRsToLF(char* p, char* pEnd) {
  for (char* q = p; (q = static_cast<char*>(memchr(q, '\r', static_cast<size_t>(pEnd - q)))) != nullptr; q++)
    if (q + 1 >= pEnd || q[1] != '\n') *q = '\n';
}

void ParsePpdFileData() {
  PpdEntries = nullptr;
  PpdEntryCnt = 0;
  flBadKeyword = false;
  if (!pPpdFileData) return;
  char* p = pPpdFileData;
  char* pEnd = p + PpdFileSize;
  LoneCRsToLF(p, pEnd);
  // One slot per line: an entry takes a line (each line feed ends one, and
  // a last line without its line feed is a line too). Slots of lines that
  // hold no entry are never written, so their pages are never touched.
  int Capacity = 1;
  for (char* q = p; (q = static_cast<char*>(memchr(q, '\n', pEnd - q))) != nullptr; q++) Capacity++;
  PpdEntries = NewRec<PpdEntry>(Capacity);
  if (!PpdEntries) return;
  PpdEntry Cur{};
  int LineCnt = 1;
  while (p < pEnd) {
    switch (*p) {
      case '\n':
        *p++ = 0;
        LineCnt++;
        CommitEntry(&Cur, Capacity);
        break;
      case '*':
        if (Cur.Keyword) {
          p++;
        } else if (p + 1 < pEnd && p[1] == '%') {
          p = SkipComment(p + 2, pEnd);
          if (p < pEnd) {
            *p++ = 0;
            LineCnt++;
          }
          Cur = PpdEntry{};
        } else {
          p = CutKeyword(p, pEnd, &Cur, LineCnt);
        }
        break;
      case ' ':
      case '\t':
      case '\r':
        *p++ = 0;
        break;
      case '/':
        *p++ = 0;
        p = CutTranslation(p, pEnd, &Cur);
        break;
      case ':':
        *p++ = 0;
        p = CutValue(p, pEnd, &Cur, &LineCnt);
        break;
      default:
        p++;
    }
  }
  CommitEntry(&Cur, Capacity);
}

// --------------------------------------------------------------- the tree
PpdGroup* NewPpdGroup(const char* pName) {
  if (!pName) pName = "";
  PpdGroup* pGroup = static_cast<PpdGroup*>(static_cast<PpdNode*>(NewRecord(pName)));
  if (!pGroup) return nullptr;
  pGroup->Name = const_cast<char*>(pName);
  pGroup->Label = GenGroupLabel(pName);
  pGroup->UIType = UITypeGroup;
  return pGroup;
}

// Buffers of the members and options being read, shared by the nested
// LoadPpdItem invocations as stacks: an invocation buffers above what its
// callers buffered and drops back to where it started when it ends. They
// live while a file loads. The options of a block are written straight to
// the free end of the option pool, which becomes their array when the block
// closes; only a block that a group interrupts (or that finds the pool full)
// is buffered.
static PpdNode** pMemberBuf;
static int MemberBufSize, MemberBufTop;
static PpdOption* pOptionBuf;
static int OptionBufSize, OptionBufTop;

// Room for one more entry of a buffer (doubling it when full); false
// without memory.
template <class T>
static bool GrowBuf(T** ppBuf, int* pSize, int Top) {
  if (Top < *pSize) return true;
  int n = *pSize ? *pSize * 2 : 64;
  void* p = AdjustMem(*ppBuf, sizeof(T) * static_cast<size_t>(n));
  if (!p) return false;
  *ppBuf = static_cast<T*>(p);
  *pSize = n;
  return true;
}

static void FreeLoadBuffers() {
  PutMem(pMemberBuf);
  PutMem(pOptionBuf);
  pMemberBuf = nullptr;
  pOptionBuf = nullptr;
  MemberBufSize = MemberBufTop = OptionBufSize = OptionBufTop = 0;
}

// What one LoadPpdItem invocation is building.
struct PpdBuild {
  PpdGroup* pGroup;
  int MemberBase;     // its members: pMemberBuf[MemberBase .. MemberBufTop)
  PpdItem* pCur;      // the item of the last OpenUI
  bool flOpen;        // its block is open
  int OptionCnt;      // options of the open block
  bool flBuffered;    // they are in pOptionBuf[OptionBase ..), not at pOptionPool[OptionPoolUsed ..)
  int OptionBase;
  int SkippedGroups;  // OpenGroups ignored for depth, whose closes are ignored too
};

static void AddMember(PpdNode* pNode) {
  if (GrowBuf(&pMemberBuf, &MemberBufSize, MemberBufTop)) pMemberBuf[MemberBufTop++] = pNode;
}

// Moves the options the open block has at the free end of the pool into the
// option buffer, so that the pool can serve other blocks meanwhile.
static void BufferBlock(PpdBuild* b) {
  if (b->flBuffered) return;
  b->flBuffered = true;
  b->OptionBase = OptionBufTop;
  int n = 0;
  for (; n < b->OptionCnt && GrowBuf(&pOptionBuf, &OptionBufSize, OptionBufTop); n++)
    pOptionBuf[OptionBufTop++] = pOptionPool[OptionPoolUsed + n];
  for (int k = 0; k < b->OptionCnt; k++) pOptionPool[OptionPoolUsed + k] = PpdOption{};
  b->OptionCnt = n;
}

static void AddBlockOptionRec(PpdBuild* b, const PpdOption& o) {
  if (!b->flBuffered && OptionPoolUsed + b->OptionCnt < OptionPoolSize) {
    pOptionPool[OptionPoolUsed + b->OptionCnt++] = o;
    return;
  }
  BufferBlock(b);
  if (!GrowBuf(&pOptionBuf, &OptionBufSize, OptionBufTop)) return;
  pOptionBuf[OptionBufTop++] = o;
  b->OptionCnt++;
}

// The block's options become the open item's pOptions; the block closes.
static void FinishBlock(PpdBuild* b) {
  if (!b->flOpen) return;
  PpdItem* pItem = b->pCur;
  int n = b->OptionCnt;
  if (n > 0 && !b->flBuffered) {
    pItem->pOptions = pOptionPool + OptionPoolUsed;
    OptionPoolUsed += n;
    pItem->OptionCnt = n;
  } else if (n > 0 && (pItem->pOptions = TakeOptions(n)) != nullptr) {
    memcpy(static_cast<void*>(pItem->pOptions), pOptionBuf + b->OptionBase, sizeof(PpdOption) * n);
    pItem->OptionCnt = n;
  }
  if (b->flBuffered) OptionBufTop = b->OptionBase;
  b->OptionCnt = 0;
  b->flBuffered = false;
  b->flOpen = false;
}

// The buffered members become the group's pMembers; a block still open is
// closed with a warning naming the line that ended it.
static void FinishGroup(PpdBuild* b, int Line) {
  if (b->flOpen) {
    Warn(PpdWarning009, Line, b->pCur->Name);
    FinishBlock(b);
  }
  PpdGroup* g = b->pGroup;
  if (g->pMembers) PutMem(g->pMembers);
  g->pMembers = nullptr;
  g->MemberCnt = 0;
  int n = MemberBufTop - b->MemberBase;
  if (n > 0 && (g->pMembers = NewRec<PpdNode*>(n)) != nullptr) {
    memcpy(g->pMembers, pMemberBuf + b->MemberBase, sizeof(PpdNode*) * n);
    g->MemberCnt = n;
  }
  MemberBufTop = b->MemberBase;
}

// Line of the OpenGroup / OpenSubGroup entry that made each group, for the
// warning when an item later claims the group's name.
static int GroupLine(const PpdNode* pGroup) {
  for (int i = 0; i < PpdEntryCnt; i++) {
    const PpdEntry* e = &PpdEntries[i];
    if ((e->Class == ClassOpenGroup || e->Class == ClassOpenSubGroup) && e->Value == pGroup->Name) return e->Line;
  }
  return 0;
}

// An item keyword pName held by a group that came first: the group keeps
// its place in the tree, but the name goes to the item, so that constraints
// and lookups naming it reach the item. A group named like an item that
// came first never gets the name (NewRecord leaves it out of the table).
static void FreeNameFromGroup(PpdItem* pGroup, const char* pName) {
  Warn(PpdWarning017, GroupLine(pGroup), pName);
  PopHashNode(PpdTable, pName, 0);
  AddOrphan(pGroup);
  ForgetLookups();
}

// OpenUI / JCLOpenUI. 2 when the line has no keyword or no type.
static int OpenBlock(PpdBuild* b, int i) {
  PpdEntry* e = &PpdEntries[i];
  if (!e->Option || !e->Value) return 2;
  if (b->flOpen) {
    Warn(PpdWarning009, e->Line, b->pCur->Name);
    FinishBlock(b);
  }
  // An item of this name is taken over; a group holding the name gives it up.
  PpdItem* pItem = FetchPpdItemByName(e->Option);
  if (IsGroup(pItem)) {
    FreeNameFromGroup(pItem, e->Option);
    pItem = nullptr;
  }
  bool flMember = pItem && pItem->UITypeText;
  if (!pItem) pItem = NewRecord(e->Option);
  if (!pItem) return 0;
  char TypeWord[16] = "";
  size_t Len = strcspn(e->Value, " \t\r\n");
  if (Len < sizeof TypeWord) {
    memcpy(TypeWord, e->Value, Len);
    TypeWord[Len] = 0;
  }
  int Pos = Len < sizeof TypeWord ? FindToken(TypeWord, UITypeNames) : 0;
  if (Pos == 0) Warn(PpdWarning013, e->Line, e->Option);
  PutOwnArray(pItem->pOptions);
  pItem->pOptions = nullptr;
  pItem->OptionCnt = 0;
  pItem->UITypeText = e->Value;
  pItem->UIType = UITypes[Pos];
  pItem->Name = e->Option;
  pItem->Label = PpdGetLabel(i);
  // A second block of the same keyword replaces the options but does not
  // make the item a member twice.
  if (!flMember) {
    pItem->GroupName = b->pGroup->Name;
    AddMember(pItem);
  }
  b->pCur = pItem;
  b->flOpen = true;
  b->OptionCnt = 0;
  b->flBuffered = false;
  return 0;
}

static void CloseBlock(PpdBuild* b, PpdEntry* e) {
  char* pName = CutAt(e->Value, " \t\r\n");
  bool flMatch = b->flOpen && pName && *pName && strcmp(pName + 1, b->pCur->Name) == 0;
  if (!flMatch) {
    const char* pWhat = b->pCur ? b->pCur->Name : (pName && *pName ? pName + 1 : "CloseUI");
    Warn(PpdWarning007, e->Line, pWhat);
  }
  FinishBlock(b);
}

// An option line inside a block.
static void AddBlockOption(PpdBuild* b, int i) {
  PpdEntry* e = &PpdEntries[i];
  if (!e->Option) {
    ErrorMsg(1, 0, PpdWarning011, pPpdFileName, e->Line);
    return;
  }
  if (!e->Value) {
    ErrorMsg(1, 0, PpdWarning012, pPpdFileName, e->Line);
    return;
  }
  PpdOption o{};
  o.Name = e->Option;
  o.Label = PpdGetLabel(i);
  o.UIType = UITypeOption;
  o.Value = UnescapeCode(e->Value);
  AddBlockOptionRec(b, o);
}

// An ordinary line outside a block: the non-UI item of its keyword is made
// and counts the line; pass 1 of ParseStoreConstraints stores the options.
// Keywords that have an OpenUI block keep their block's options only.
static void NoteNonUILine(PpdEntry* e) {
  PpdItem* pItem = FetchLineRecord(e->Keyword);
  if (IsGroup(pItem)) {
    FreeNameFromGroup(pItem, e->Keyword);
    pItem = nullptr;
  }
  if (!pItem) {
    pItem = NewRecord(e->Keyword);
    if (!pItem) return;
    NonUICache = PpdLookupCache{e->Keyword, pItem};
    pItem->Name = e->Keyword;
    pItem->UIType = UITypeNonUI;
    if (e->Class == ClassJobPatchFile) pItem->Label = e->Value;
  }
  if (e->Class == ClassOther && pItem->UIType == UITypeNonUI && !pItem->UITypeText) pItem->OptionCnt++;
}

static int LoadEntry(PpdBuild* b, int i, bool* pflReturn);

// Whether entry e belongs to the open block: a block holds the lines of its
// own keyword, in any case (files spell it differently at times). A line of
// another keyword inside it (a default, a query or an ordinary line, such as
// the page stacking order of each output bin) is read as if it stood
// outside, so it never adds a choice with foreign code to the block's item
// nor changes that item's default.
static bool InOwnBlock(const PpdBuild* b, const PpdEntry* e) {
  return b->flOpen && e->Keyword && strcasecmp(e->Keyword, b->pCur->Name) == 0;
}

int LoadPpdItem(PpdGroup* pGroup) {
  if (!pGroup) return 0;
  PpdBuild b{};
  b.pGroup = pGroup;
  b.MemberBase = MemberBufTop;
  for (; EntryCursor < PpdEntryCnt; EntryCursor++) {
    bool flReturn = false;
    int r = LoadEntry(&b, EntryCursor, &flReturn);
    if (r != 0 || flReturn) {
      FinishGroup(&b, PpdEntries[EntryCursor].Line);
      return r;
    }
  }
  FinishGroup(&b, PpdEntryCnt > 0 ? PpdEntries[PpdEntryCnt - 1].Line : 0);
  return 0;
}

// Handles entry i for the invocation b; *pflReturn is set when the group ends.
static int LoadEntry(PpdBuild* b, int i, bool* pflReturn) {
  PpdEntry* e = &PpdEntries[i];
  switch (e->Class) {
    case ClassOpenUI:
    case ClassJCLOpenUI:
      e->Used = 1;
      return OpenBlock(b, i);
    case ClassCloseUI:
    case ClassJCLCloseUI:
      e->Used = 1;
      CloseBlock(b, e);
      return 0;
    case ClassEnd:
      e->Used = 1;
      return 0;
    case ClassOrderDependency:
      e->Used = 1;
      if (b->flOpen)
        b->pCur->OrderDependency = ReadDecimal(e->Value);
      else
        Warn(PpdWarning007, e->Line, "OrderDependency");
      return 0;
    case ClassOpenGroup:
    case ClassOpenSubGroup: {
      e->Used = 1;
      char* pName = CutAt(e->Value, "/ \t\r\n");
      if (GroupDepth >= PpdMaxDepth) {
        Warn(PpdWarning015, e->Line, pName);
        b->SkippedGroups++;
        return 0;
      }
      PpdItem* pTaken = FetchPpdItemByName(pName);
      if (pTaken && !IsGroup(pTaken)) Warn(PpdWarning017, e->Line, pName);
      PpdGroup* g = NewPpdGroup(pName);
      if (!g) return 0;
      // The group's blocks take from the pool while this block stays open.
      if (b->flOpen) BufferBlock(b);
      g->State = 1;
      AddMember(g);
      EntryCursor++;
      GroupDepth++;
      int r = LoadPpdItem(g);
      GroupDepth--;
      return r;
    }
    case ClassCloseGroup:
    case ClassCloseSubGroup:
      e->Used = 1;
      CutAt(e->Value, "/ \t\r\n");
      if (b->SkippedGroups > 0) {
        b->SkippedGroups--;
        return 0;
      }
      b->pGroup->State = 0;
      *pflReturn = true;
      return 0;
    case ClassQuery:
    case ClassDefault: {
      e->Used = 1;
      char* pWord = FirstWord(e->Value);
      // A default may carry a translation ("A4/A4"): the option is the
      // keyword before the slash.
      if (e->Class == ClassDefault) CutAt(pWord, "/");
      PpdItem* pItem = InOwnBlock(b, e) ? b->pCur : FindItem(e->Keyword);
      if (pItem && e->Class == ClassQuery) pItem->Query = pWord;
      if (pItem && e->Class == ClassDefault) pItem->DefaultOption = pWord;
      return 0;
    }
    case ClassOther:
    case ClassJobPatchFile:
      if (InOwnBlock(b, e)) {
        e->Used = 1;
        AddBlockOption(b, i);
      } else {
        NoteNonUILine(e);
      }
      return 0;
    default:  // constraint lines wait for ParseStoreConstraints
      return 0;
  }
}

// ------------------------------------------------------------ constraints
// Pass 1: unused ordinary lines become the options of their non-UI items.
// An array is made the first time, sized by the lines the tree walk counted;
// lines it did not count (after a top-level CloseGroup) make it grow.
static void StoreNonUIOptions() {
  // While this pass runs, DefaultPos of a non-UI item (which has no default)
  // holds the capacity of the array made here; 0 means none was made here.
  PpdItem* pLast = nullptr;
  for (int i = 0; i < PpdEntryCnt; i++) {
    PpdEntry* e = &PpdEntries[i];
    if (e->Used || e->Class != ClassOther) continue;
    e->Used = 1;
    PpdItem* pItem = FetchLineRecord(e->Keyword);
    if (!pItem || pItem->UIType != UITypeNonUI || pItem->UITypeText) continue;
    if (pItem != pLast && !pItem->pOptions) {
      int n = pItem->OptionCnt > 0 ? pItem->OptionCnt : 1;
      if (!(pItem->pOptions = TakeOptions(n))) continue;
      pItem->OptionCnt = 0;
      pItem->DefaultPos = n;
    }
    if (pItem->DefaultPos < 1) continue;
    if (pItem->OptionCnt >= pItem->DefaultPos) {
      int Cap = pItem->DefaultPos;
      PpdOption* p = NewRec<PpdOption>(Cap * 2);
      if (!p) continue;
      memcpy(static_cast<void*>(p), pItem->pOptions, sizeof(PpdOption) * static_cast<size_t>(Cap));
      PutOwnArray(pItem->pOptions);
      pItem->pOptions = p;
      pItem->DefaultPos = Cap * 2;
    }
    PpdOption* o = &pItem->pOptions[pItem->OptionCnt++];
    o->Name = e->Option;
    o->Label = PpdGetLabel(i);
    o->Value = e->Value;
    pLast = pItem;
  }
  int Index = 0;
  while (void* p = WalkHashTable(PpdTable, &Index, 0)) {
    PpdItem* pRec = static_cast<PpdItem*>(p);
    if (pRec->UIType == UITypeNonUI) pRec->DefaultPos = 0;
  }
  for (int k = 0; k < OrphanCnt; k++)
    if (pOrphans[k]->UIType == UITypeNonUI) pOrphans[k]->DefaultPos = 0;
}

// The records built while constraints are read lie in the constraint pool
// in file order, one per line at most. Until they join their owners' lists,
// a record's pItem holds the node that is to own it instead, its lowest bit
// set when a set-default line made the record (nodes are aligned, so the
// bit is free); the item is looked up again by Keyword when the record is
// placed. No array beside the pool is needed for the owners.
static PpdConstraint* pPendingPool;
static int PendingCnt;

static PpdNode* PendingOwner(const PpdConstraint& r) {
  return reinterpret_cast<PpdNode*>(reinterpret_cast<uintptr_t>(r.pItem) & ~uintptr_t{1});
}
static bool PendingIsDefault(const PpdConstraint& r) { return reinterpret_cast<uintptr_t>(r.pItem) & 1; }

// A pending record as its owner's list keeps it: pItem the record named
// Keyword, as found when the record was made.
static PpdConstraint Placed(PpdConstraint r) {
  r.pItem = FetchKeyword(r.Keyword);
  return r;
}

void StoreConstraint(PpdNode* pOwner, const char* pKeyword, const char* pOption, int Line, int EntryIndex) {
  if (!pOwner || EntryIndex < 0 || EntryIndex >= PpdEntryCnt) return;
  PpdItem* pItem = FetchKeyword(pKeyword);
  if (!pItem) {
    Warn(PpdWarning002, Line, pKeyword);
    return;
  }
  if (pOption && !FindPpdOption(pItem, pOption)) {
    Warn(PpdWarning001, Line, pOption);
    return;
  }
  PpdEntry* e = &PpdEntries[EntryIndex];
  if (!pPendingPool) return;
  PpdConstraint* pRec = &pPendingPool[PendingCnt++];
  pRec->Keyword = const_cast<char*>(pKeyword);
  pRec->Option = const_cast<char*>(pOption);
  uintptr_t Owner = reinterpret_cast<uintptr_t>(pOwner) | (e->Class == ClassUISetDefault ? 1 : 0);
  pRec->pItem = reinterpret_cast<PpdItem*>(Owner);
  // The line is used up by its record.
  e->Used = 1;
  // Constraint lines reserve their place in the owner's list; set-default
  // lines reserve nothing, so they cannot shift constraints already placed.
  if (e->Class != ClassUISetDefault) pOwner->ConstraintCnt++;
}

// Pass 2: one constraint or set-default line.
static void ParseConstraintLine(int i) {
  PpdEntry* e = &PpdEntries[i];
  char* pWords[4] = {};
  int n = 0;
  for (char* s = e->Value; s && *s && n < 4;) {
    while (IsWhite(*s)) s++;
    if (!*s) break;
    pWords[n++] = s;
    while (*s && !IsWhite(*s)) s++;
    if (*s) *s++ = 0;
  }
  char *pKey1 = nullptr, *pOpt1 = nullptr, *pKey2 = nullptr, *pOpt2 = nullptr;
  for (int k = 0; k < n; k++) {
    if (pWords[k][0] == '*') {
      if (!pKey1)
        pKey1 = pWords[k] + 1;
      else if (!pKey2)
        pKey2 = pWords[k] + 1;
    } else if (pKey2) {
      pOpt2 = pWords[k];
    } else if (pKey1) {
      pOpt1 = pWords[k];
    }
  }
  if (!pKey1 || !pKey2) {
    ErrorMsg(1, 0, PpdWarning014, pPpdFileName, e->Line);
    return;
  }
  PpdItem* pItem = FetchKeyword(pKey1);
  if (!pItem) {
    Warn(PpdWarning002, e->Line, pKey1);
    return;
  }
  PpdNode* pOwner = nullptr;
  if (pItem->UIType & UITypeChoice) {
    pOwner = pItem;
    if (pOpt1 && !(pOwner = FindPpdOption(pItem, pOpt1))) {
      Warn(PpdWarning001, e->Line, pOpt1);
      return;
    }
  } else if (pItem->UIType & (UITypeGroup | UITypeOption | UITypeNonUI)) {
    pOwner = pItem;
  } else {
    return;  // Text, Number and undefined items own no constraints
  }
  StoreConstraint(pOwner, pKey2, pOpt2, e->Line, i);
}

// Pass 3 without room to move the records in place: each owner's list gets
// an array of its own. On entry the owners' counts are their final counts
// and the pool holds the records as they were built.
static void AttachConstraintsApart() {
  for (int k = 0; k < PendingCnt; k++)
    if (!PendingIsDefault(pConstraintPool[k])) PendingOwner(pConstraintPool[k])->pConstraints = nullptr;
  for (int k = 0; k < PendingCnt; k++) {
    if (PendingIsDefault(pConstraintPool[k])) continue;
    PpdNode* o = PendingOwner(pConstraintPool[k]);
    if (!o->pConstraints) {
      o->pConstraints = NewRec<PpdConstraint>(o->ConstraintCnt);
      o->ConstraintCnt = 0;
    }
    if (o->pConstraints) o->pConstraints[o->ConstraintCnt++] = Placed(pConstraintPool[k]);
  }
}

// Whether pTarget holds every position 0 .. n-1 once.
static bool IsPermutation(const int* pTarget, int n) {
  char* pSeen = static_cast<char*>(GetMem(static_cast<size_t>(n) + 1));
  bool flOk = pSeen != nullptr;
  for (int i = 0; flOk && i < n; i++) {
    flOk = pTarget[i] >= 0 && pTarget[i] < n && !pSeen[pTarget[i]];
    if (flOk) pSeen[pTarget[i]] = 1;
  }
  PutMem(pSeen);
  return flOk;
}

// Pass 3: pending records join their owners' lists in file order. Each
// owner gets a stretch of the pool as long as its reservations, and the
// records are moved there in place. Set-default records are copied to
// their lists first; their places go to the end of the pool.
static void AttachConstraints() {
  int Records = PendingCnt;
  int* pTarget = NewRec<int>(Records);  // pool position each record moves to
  for (int k = 0; k < Records; k++) {
    if (!PendingIsDefault(pConstraintPool[k])) continue;
    PpdNodeLinks* l = LinksOf(PendingOwner(pConstraintPool[k]));
    if (l) AppendConstraint(&l->pSetDefaults, &l->SetDefaultCnt, Placed(pConstraintPool[k]));
    if (pTarget) pTarget[k] = -1;
  }
  int Cursor = 0;  // start of the next owner's stretch
  for (int k = 0; k < Records; k++) {
    if (PendingIsDefault(pConstraintPool[k])) continue;
    PpdNode* o = PendingOwner(pConstraintPool[k]);
    if (!o->pConstraints) {
      o->pConstraints = pConstraintPool + Cursor;
      Cursor += o->ConstraintCnt;
      o->ConstraintCnt = 0;
    }
    int Pos = static_cast<int>(o->pConstraints - pConstraintPool) + o->ConstraintCnt++;
    if (pTarget) pTarget[k] = Pos;
  }
  for (int i = 0, Tail = Cursor; pTarget && i < Records; i++)
    if (pTarget[i] == -1) pTarget[i] = Tail++;
  if (pTarget && IsPermutation(pTarget, Records)) {
    for (int i = 0; i < Records; i++) {
      while (pTarget[i] != i) {
        int j = pTarget[i];
        PpdConstraint t = pConstraintPool[i];
        pConstraintPool[i] = pConstraintPool[j];
        pConstraintPool[j] = t;
        pTarget[i] = pTarget[j];
        pTarget[j] = j;
      }
    }
    for (int i = 0; i < Cursor; i++) pConstraintPool[i] = Placed(pConstraintPool[i]);
    for (int i = Cursor; i < Records; i++) pConstraintPool[i] = PpdConstraint{};
    ConstraintPoolUsed = Cursor;
  } else {
    AttachConstraintsApart();
    for (int i = 0; i < Records; i++) pConstraintPool[i] = PpdConstraint{};
    ConstraintPoolUsed = ConstraintPoolSize;
  }
  PutMem(pTarget);
}

int ParseStoreConstraints() {
  StoreNonUIOptions();
  int Lines = 0;
  for (int i = 0; i < PpdEntryCnt; i++) {
    unsigned char c = PpdEntries[i].Class;
    if (c == ClassUISetDefault || c == ClassUIConstraints || c == ClassNonUIConstraints) Lines++;
  }
  // Records are built in the pool, in file order, one per line at most.
  pConstraintPool = NewRec<PpdConstraint>(Lines);
  ConstraintPoolSize = pConstraintPool ? Lines : 0;
  ConstraintPoolUsed = 0;
  pPendingPool = pConstraintPool;
  PendingCnt = 0;
  for (int i = 0; i < PpdEntryCnt; i++) {
    PpdEntry* e = &PpdEntries[i];
    if (!e->Used &&
        (e->Class == ClassUISetDefault || e->Class == ClassUIConstraints || e->Class == ClassNonUIConstraints))
      ParseConstraintLine(i);
  }
  if (pPendingPool) AttachConstraints();
  pPendingPool = nullptr;
  PpdGroup* g = static_cast<PpdGroup*>(static_cast<PpdNode*>(FetchPpdItemByName("InstallableOptions")));
  pIG = IsGroup(g) ? g : nullptr;
  return 0;
}

void AppendDependency(PpdNode* pNode, PpdItem* pItem) {
  PpdNodeLinks* l = pNode && pItem ? LinksOf(pNode) : nullptr;
  if (!l) return;
  void* p = AdjustMem(l->pDependencies, sizeof(PpdItem*) * static_cast<size_t>(l->DependencyCnt + 1));
  if (!p) return;
  l->pDependencies = static_cast<PpdItem**>(p);
  l->pDependencies[l->DependencyCnt++] = pItem;
}

void FinishDependencyList(PpdGroup* pGroup) {
  if (!pGroup) return;
  for (int m = 0; m < pGroup->MemberCnt; m++) {
    PpdNode* pMember = pGroup->pMembers[m];
    if (!(pMember->UIType & UITypeChoice)) continue;
    PpdItem* pItem = static_cast<PpdItem*>(pMember);
    for (int k = 0; k < pItem->OptionCnt; k++) {
      PpdOption* o = &pItem->pOptions[k];
      for (int c = 0; c < o->ConstraintCnt; c++) {
        PpdConstraint* r = &o->pConstraints[c];
        PpdNode* pTarget = r->pItem;
        if (r->Option) pTarget = FindPpdOption(r->pItem, r->Option);
        if (pTarget) AppendDependency(pTarget, pItem);
      }
    }
  }
}

// ------------------------------------------------ counting constraints
static PpdMasterOverflow* FindOverflow(PpdNode* pMaster, PpdNode* pNode) {
  for (int i = 0; i < OverflowCnt; i++)
    if (pOverflow[i].pNode == pNode && pOverflow[i].pMaster == pMaster) return &pOverflow[i];
  return nullptr;
}

// Drops the overflow entries of a node that has no constraint in force (its
// bookkeeping was reset, or never held one).
static void PurgeOverflow(PpdNode* pNode) {
  if (pNode->ConstraintRefs != 0) return;
  int n = 0;
  for (int i = 0; i < OverflowCnt; i++)
    if (pOverflow[i].pNode != pNode) pOverflow[n++] = pOverflow[i];
  OverflowCnt = n;
}

int ChangeConstraints(PpdNode* pMaster, PpdNode* pNode, int Apply) {
  if (!pMaster || !pNode) return 0;
  bool flFound = false;
  for (int i = 0; i < PpdMaxMasters && NodeMaster(pNode, i); i++)
    if (NodeMaster(pNode, i) == pMaster) flFound = true;
  if (!flFound && OverflowCnt) {
    PurgeOverflow(pNode);
    flFound = FindOverflow(pMaster, pNode) != nullptr;
  }
  return Apply == 1 ? !flFound : flFound;
}

void AddMasterToSlave(PpdNode* pMaster, PpdNode* pNode) {
  if (!pMaster || !pNode) return;
  if (PpdMasterOverflow* o = OverflowCnt ? FindOverflow(pMaster, pNode) : nullptr) {
    o->Refs++;
    return;
  }
  if (!NodeMasterSlots(pNode)) {
    PpdNodeLinks* l = LinksOf(pNode);
    void* p = l ? AdjustMem(pSlotList, sizeof(PpdMasterSlots*) * static_cast<size_t>(SlotCnt + 1)) : nullptr;
    PpdMasterSlots* pSlots = p ? NewRec<PpdMasterSlots>() : nullptr;
    if (p) pSlotList = static_cast<PpdMasterSlots**>(p);
    if (!pSlots) return;
    pSlotList[SlotCnt++] = pSlots;
    l->pMasterSlots = pSlots;
  }
  PpdMasterSlots* s = NodeMasterSlots(pNode);
  for (int i = 0; i < PpdMaxMasters; i++) {
    if (!s->Masters[i] || s->Masters[i] == pMaster) {
      s->Masters[i] = pMaster;
      s->MasterRefs[i]++;
      return;
    }
  }
  // All ten slots hold other masters: remember this one beside them.
  void* p = AdjustMem(pOverflow, sizeof(PpdMasterOverflow) * static_cast<size_t>(OverflowCnt + 1));
  if (!p) return;
  pOverflow = static_cast<PpdMasterOverflow*>(p);
  pOverflow[OverflowCnt++] = PpdMasterOverflow{pNode, pMaster, 1};
}

void RemoveMasterFromSlave(PpdNode* pMaster, PpdNode* pNode) {
  if (!pMaster || !pNode) return;
  int i = 0;
  while (i < PpdMaxMasters && NodeMaster(pNode, i) && NodeMaster(pNode, i) != pMaster) i++;
  if (i < PpdMaxMasters && pMaster == NodeMaster(pNode, i)) {
    PpdMasterSlots* s = NodeMasterSlots(pNode);
    if (s->MasterRefs[i] > 0) s->MasterRefs[i]--;
    if (s->MasterRefs[i] > 0) return;
    // The slots after it move up one place, with their counts.
    for (; i + 1 < PpdMaxMasters && s->Masters[i + 1]; i++) {
      s->Masters[i] = s->Masters[i + 1];
      s->MasterRefs[i] = s->MasterRefs[i + 1];
    }
    s->Masters[i] = nullptr;
    s->MasterRefs[i] = 0;
    return;
  }
  if (PpdMasterOverflow* o = OverflowCnt ? FindOverflow(pMaster, pNode) : nullptr) {
    if (--o->Refs <= 0) *o = pOverflow[--OverflowCnt];
  }
}

void SetPpdItemState(PpdNode* pNode, int Apply, PpdNode* pMaster, PpdItem* pItem) {
  if (!pNode || !pMaster || !pItem) return;
  if (Apply == 1) {
    if (pNode->ConstraintRefs == 0 && OverflowCnt) PurgeOverflow(pNode);
    pNode->ConstraintRefs++;
    AddMasterToSlave(pMaster, pNode);
  } else {
    if (pNode->ConstraintRefs > 0) pNode->ConstraintRefs--;
    RemoveMasterFromSlave(pMaster, pNode);
  }
  pNode->State = pNode->ConstraintRefs != 0;
  if (IsGroup(pNode)) {
    PpdGroup* g = static_cast<PpdGroup*>(pNode);
    for (int i = 0; i < g->MemberCnt; i++) SetPpdItemState(g->pMembers[i], Apply, pMaster, pItem);
  }
}

char* GenOptionListStr(PpdItem* pItem, const char* pMarker) {
  if (!pItem || IsGroup(pItem) || pItem->OptionCnt < 1 || !pItem->pOptions) return nullptr;
  std::string Out;
  for (int i = 0; i < pItem->OptionCnt; i++) {
    if (i) Out += ',';
    if (pMarker) Out += pMarker;
    const PpdOption* o = &pItem->pOptions[i];
    for (const char* p = o->Label ? o->Label : (o->Name ? o->Name : ""); *p; p++) {
      if (*p == '\\' && p[1]) {
        Out += *p++;
      } else if (*p == ',' || *p == '(' || *p == ')') {
        Out += '\\';
      }
      Out += *p;
    }
  }
  return NewStr(Out.data(), Out.size());
}

// --------------------------------------------------------- banner copies
void SetCopyConstraintList(PpdNode* pSource, PpdNode* pCopy, const char* pFilter, const char* pPrefix) {
  if (!pCopy) return;
  pCopy->pConstraints = nullptr;
  pCopy->ConstraintCnt = 0;
  if (!pSource || !pFilter || !pPrefix || pSource->ConstraintCnt < 1) return;
  int n = 0;
  for (int i = 0; i < pSource->ConstraintCnt; i++)
    if (StrStr(pFilter, pSource->pConstraints[i].Keyword)) n++;
  if (n == 0 || !(pCopy->pConstraints = NewRec<PpdConstraint>(n))) return;
  for (int i = 0; i < pSource->ConstraintCnt; i++) {
    const PpdConstraint* r = &pSource->pConstraints[i];
    if (!StrStr(pFilter, r->Keyword)) continue;
    PpdConstraint* c = &pCopy->pConstraints[pCopy->ConstraintCnt++];
    const char* pOption = r->Option ? r->Option : "Undefined";
    if (strcmp(r->Keyword, "OutputBin") == 0) {
      c->Keyword = JoinStr(r->Keyword, "", "");
      c->Option = JoinStr(pOption, "", "");
    } else {
      c->Keyword = JoinStr(pPrefix, "", r->Keyword);
      c->Option = JoinStr(pPrefix, "", pOption);
    }
    c->pItem = r->pItem;
  }
}

void SetConstraintListItem(PpdItem* pItem) {
  if (!pItem) return;
  for (int i = 0; i < pItem->ConstraintCnt; i++)
    pItem->pConstraints[i].pItem = FetchPpdItemByName(pItem->pConstraints[i].Keyword);
  for (int k = 0; k < pItem->OptionCnt; k++) {
    PpdOption* o = &pItem->pOptions[k];
    for (int i = 0; i < o->ConstraintCnt; i++)
      o->pConstraints[i].pItem = FetchPpdItemByName(o->pConstraints[i].Keyword);
  }
}

void AppendDependencyConstraints(PpdItem* pCopy, PpdOption* pOption, const char* pKeyword, const char* pOptionKeyword) {
  if (!pCopy || !pOption || !pKeyword || !pOptionKeyword) return;
  for (int d = 0; d < NodeDependencyCnt(pOption); d++) {
    PpdItem* pInst = NodeDependencies(pOption)[d];
    for (int k = 0; k < pInst->OptionCnt; k++) {
      PpdOption* o = &pInst->pOptions[k];
      int n = o->ConstraintCnt;  // records present when the step starts
      for (int i = 0; i < n; i++) {
        const PpdConstraint* r = &o->pConstraints[i];
        if (r->Keyword && r->Option && strcmp(r->Keyword, pKeyword) == 0 && strcmp(r->Option, pOptionKeyword) == 0)
          AppendConstraint(&o->pConstraints, &o->ConstraintCnt, PpdConstraint{pCopy->Name, pOption->Name, pCopy});
      }
    }
  }
}

// Name without the prefix when it carries it.
static const char* Unprefixed(const char* pName, const char* pPrefix) {
  size_t n = strlen(pPrefix);
  return strncmp(pName, pPrefix, n) == 0 ? pName + n : pName;
}

void CopyDependencyConstraints(PpdItem* pCopy, const char* pPrefix) {
  if (!pCopy || !pPrefix) return;
  for (int k = 0; k < pCopy->OptionCnt; k++) {
    PpdOption* o = &pCopy->pOptions[k];
    if (NodeDependencyCnt(o) > 0)
      AppendDependencyConstraints(pCopy, o, Unprefixed(pCopy->Name, pPrefix), Unprefixed(o->Name, pPrefix));
  }
}

void RemoveOption(PpdItem* pItem, const char* pPrefix) {
  if (!pItem || !pPrefix || IsGroup(pItem) || !pItem->pOptions) return;
  size_t Len = strlen(pPrefix);
  int n = 0;
  for (int i = 0; i < pItem->OptionCnt; i++) {
    PpdOption* o = &pItem->pOptions[i];
    if (o->Name && strncmp(o->Name, pPrefix, Len) == 0) continue;
    if (n != i) pItem->pOptions[n] = *o;
    n++;
  }
  for (int i = n; i < pItem->OptionCnt; i++) pItem->pOptions[i] = PpdOption{};
  pItem->OptionCnt = n;
}

// Catalogue text Set_Number of the core catalogue (in pBuf, NLS_BUF_SIZE
// bytes), or pDefault when missing.
static const char* CoreText(int Set, int Number, const char* pDefault, char* pBuf) {
  char Key[32];
  snprintf(Key, sizeof Key, "%d_%d", Set, Number);
  pBuf[0] = 0;
  const char* p = NlsFetchString(pDrvCoreDB, pBuf, 0, Set, Number);
  if (!p || !*p || strcmp(p, Key) == 0 || strcmp(p, "Error") == 0) return pDefault;
  return p;
}

// A copied node gets links of its own: it shares its source's dependency
// and set-default lists (released with the source), but its masters are
// its own.
static void UnshareLinks(PpdNode* pCopy) {
  if (!pCopy->pLinks) return;
  PpdNodeLinks* l = NewLinks();
  if (l) {
    *l = *pCopy->pLinks;
    l->pMasterSlots = nullptr;
  }
  pCopy->pLinks = l;
}

PpdItem* CopyPpdItem(PpdItem* pItem, const char* pPrefix, const char* pFilter, const char* pLabel) {
  if (!pItem || !pPrefix || IsGroup(pItem)) return nullptr;
  char* pName = JoinStr(pPrefix, "", pItem->Name);
  PpdItem* pCopy = NewRecord(pName);
  if (!pCopy) return nullptr;
  *pCopy = *pItem;
  UnshareLinks(pCopy);
  pCopy->Name = pName;
  pCopy->Label = JoinStr(pLabel ? pLabel : pName, "", "");
  if (pItem->OptionCnt < 1 || !pItem->pOptions) {
    pCopy->pOptions = nullptr;
    pCopy->OptionCnt = 0;
    return pCopy;
  }
  pCopy->pConstraints = nullptr;
  pCopy->ConstraintCnt = 0;
  if (pItem->ConstraintCnt > 0) SetCopyConstraintList(pItem, pCopy, pFilter, pPrefix);
  const char* pSlotUI = PpdUpper.pBannerSlotUI ? PpdUpper.pBannerSlotUI() : nullptr;
  bool flOwnChoices = pSlotUI && strncmp(pSlotUI, "FALSE", 5) == 0;
  int n = pItem->OptionCnt + (flOwnChoices ? 0 : 1);
  PpdOption* pOptions = NewRec<PpdOption>(n);
  pCopy->pOptions = pOptions;
  pCopy->OptionCnt = 0;
  if (!pOptions) return pCopy;
  int k = 0;
  if (!flOwnChoices) {
    // A first choice that leaves the printer's own default in force.
    static bool flTriedCore;  // a missing catalogue is reported once
    if (!pDrvCoreDB && !flTriedCore) pDrvCoreDB = NlsOpenDB("CoreString", 7);
    flTriedCore = true;
    char Buf[NLS_BUF_SIZE];
    const char* pText = CoreText(30, 37, PpdBannerDefaultLabel, Buf);
    const char* pItemLabel = pItem->Label ? pItem->Label : pItem->Name;
    const char* pLang = pNLSLang ? pNLSLang : GetDesiredNLSLang();
    PpdOption* o = &pOptions[k++];
    o->Name = JoinStr(pPrefix, "Default", pItem->Name);
    if (pLang && strcmp(pLang, "en_US") == 0)
      o->Label = JoinStr(pText, " ", pItemLabel);
    else
      o->Label = JoinStr(pItemLabel, " ", pText);
    o->Value = JoinStr("", "", "");
    o->UIType = UITypeOption;
  }
  for (int i = 0; i < pItem->OptionCnt; i++, k++) {
    pOptions[k] = pItem->pOptions[i];
    UnshareLinks(&pOptions[k]);
    SetCopyConstraintList(&pItem->pOptions[i], &pOptions[k], pFilter, pPrefix);
    pOptions[k].Name = JoinStr(pPrefix, "", pItem->pOptions[i].Name);
  }
  pCopy->OptionCnt = n;
  return pCopy;
}

// Banner copies of PageSize and InputSlot, then their constraint fix-ups.
static void MakeBannerCopies() {
  char Buf[NLS_BUF_SIZE];
  const char* pSizeLabel = CoreText(30, 35, PpdBannerSizeLabel, Buf);
  if (PpdItem* p = FindItem("PageSize")) pBannerPageSizeUI = CopyPpdItem(p, "BP", "InputSlot", pSizeLabel);
  const char* pSlotLabel = CoreText(30, 36, PpdBannerSlotLabel, Buf);
  if (PpdItem* p = FindItem("InputSlot")) pBannerPageSlotUI = CopyPpdItem(p, "BP", "PageSize, OutputBin", pSlotLabel);
  if (pBannerPageSizeUI) {
    SetConstraintListItem(pBannerPageSlotUI);
    RemoveOption(pBannerPageSizeUI, "BPEnv");
    RemoveOption(pBannerPageSizeUI, "BPCustom");
    CopyDependencyConstraints(pBannerPageSizeUI, "BP");
    if (pBannerPageSlotUI) {
      SetConstraintListItem(pBannerPageSizeUI);
      RemoveOption(pBannerPageSlotUI, "BPEnv");
      CopyDependencyConstraints(pBannerPageSlotUI, "BP");
    }
  } else if (pBannerPageSlotUI) {
    RemoveOption(pBannerPageSlotUI, "BPEnv");
    CopyDependencyConstraints(pBannerPageSlotUI, "BP");
  }
}

// ---------------------------------------------------------------- loading
// Boolean order, default positions and groups left open, for one record.
static void FinishRecord(PpdItem* pRec) {
  if (IsGroup(pRec)) {
    if (pRec->State) {
      ErrorMsg(1, 0, PpdWarning010, pPpdFileName, pRec->Name);
      pRec->State = 0;
    }
    return;
  }
  // Boolean items keep False first; DefaultPos counts in that order.
  if (pRec->UIType == UITypeBoolean && pRec->OptionCnt >= 2 && pRec->pOptions[0].Name &&
      strcmp(pRec->pOptions[0].Name, "True") == 0) {
    PpdOption t = pRec->pOptions[0];
    pRec->pOptions[0] = pRec->pOptions[1];
    pRec->pOptions[1] = t;
  }
  if (pRec->UIType & UITypeChoice) {
    int Pos = GetPpdOptionPos(pRec, pRec->DefaultOption);
    pRec->DefaultPos = Pos ? Pos : 1;
  }
}

// The number of different keywords among the ordinary and JobPatchFile
// lines, at most Runs (the runs of lines of one keyword); Runs when there is
// no memory to count them.
static long CountKeywords(long Runs) {
  long Size = 64;
  while (Size < 2 * Runs) Size *= 2;
  int* pSlots = NewRec<int>(static_cast<int>(Size));  // entry index + 1, 0 when free
  if (!pSlots) return Runs;
  long Cnt = 0;
  const char* pPrev = nullptr;
  for (int i = 0; i < PpdEntryCnt; i++) {
    const PpdEntry* e = &PpdEntries[i];
    if (e->Class != ClassOther && e->Class != ClassJobPatchFile) continue;
    if (pPrev && strcmp(pPrev, e->Keyword) == 0) continue;
    pPrev = e->Keyword;
    unsigned h = 2166136261u;
    for (const char* p = e->Keyword; *p; p++) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    long k = static_cast<long>(h) & (Size - 1);
    while (pSlots[k] && strcmp(PpdEntries[pSlots[k] - 1].Keyword, e->Keyword) != 0) k = (k + 1) & (Size - 1);
    if (!pSlots[k]) {
      pSlots[k] = i + 1;
      Cnt++;
    }
  }
  PutMem(pSlots);
  return Cnt;
}

// Makes PpdTable and the option pool for the entries. A record is made by
// an OpenUI, JCLOpenUI, OpenGroup or OpenSubGroup line, or by the first
// ordinary or JobPatchFile line of its keyword; then come the main group
// and the two banner copies. Half as many slots again keep the probe
// sequences short. Each option comes from an ordinary or JobPatchFile line.
static void MakeTables() {
  long Records = 3, Runs = 0;
  const char* pPrev = nullptr;
  OptionPoolSize = OptionPoolUsed = 0;
  for (int i = 0; i < PpdEntryCnt; i++) {
    const PpdEntry* e = &PpdEntries[i];
    switch (e->Class) {
      case ClassOpenUI:
      case ClassJCLOpenUI:
      case ClassOpenGroup:
      case ClassOpenSubGroup:
        Records++;
        break;
      case ClassOther:
      case ClassJobPatchFile:
        if (!pPrev || strcmp(pPrev, e->Keyword) != 0) Runs++;
        pPrev = e->Keyword;
        OptionPoolSize++;
        break;
    }
  }
  // Files with translations interleave their keywords: then the runs
  // overstate the records many times, and the different keywords are counted.
  Records += Runs > 256 ? CountKeywords(Runs) : Runs;
  pOptionPool = NewRec<PpdOption>(OptionPoolSize);
  if (!pOptionPool) OptionPoolSize = 0;
  PpdTable = NewHashTable(static_cast<int>(Records + Records / 2), HashKeyString);
}

// Inflates the gzip data of pPpdFileData (PpdFileSize bytes; members one
// after another are read as one text) into a new buffer that takes its place.
// False when the data is damaged or its text too large (reported).
static bool InflatePpdData() {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(pPpdFileData);
  z.avail_in = static_cast<uInt>(PpdFileSize);
  size_t Size = static_cast<size_t>(PpdFileSize) * 4 + 4096, Got = 0;
  char* pOut = static_cast<char*>(GetMem(Size + 1));
  int r = Z_OK;
  while (pOut) {
    if (Got == Size) {
      if (Size >= static_cast<size_t>(PpdMaxFileSize)) {
        fprintf(stderr, PpdErrorTooLarge, pPpdFileName, PpdMaxFileSize);
        r = Z_MEM_ERROR;
        break;
      }
      Size = std::min(Size * 2, static_cast<size_t>(PpdMaxFileSize));
      char* p = static_cast<char*>(AdjustMem(pOut, Size + 1));
      if (!p) break;
      pOut = p;
    }
    z.next_out = reinterpret_cast<Bytef*>(pOut + Got);
    z.avail_out = static_cast<uInt>(Size - Got);
    r = inflate(&z, Z_NO_FLUSH);
    Got = Size - z.avail_out;
    if (r == Z_STREAM_END) {
      // Another member follows: go on with it; anything else ends the text.
      if (z.avail_in < 2 || z.next_in[0] != 0x1f || z.next_in[1] != 0x8b) break;
      inflateReset(&z);
      continue;
    }
    if (r != Z_OK && !(r == Z_BUF_ERROR && z.avail_out == 0)) {
      fprintf(stderr, PpdErrorDamaged, pPpdFileName);
      break;
    }
  }
  inflateEnd(&z);
  if (!pOut || r != Z_STREAM_END) {
    PutMem(pOut);
    return false;
  }
  pOut[Got] = 0;
  PutMem(pPpdFileData);
  pPpdFileData = pOut;
  PpdFileSize = static_cast<long>(Got);
  return true;
}

// Reads the whole file into pPpdFileData, inflating a gzip-compressed one.
// 0, or 1 when it cannot be read or is no PPD file (reported). Only a
// regular file is read: a FIFO or a device is refused before it can block.
static int ReadPpdFile(const char* pPath) {
  const char* pShown = pPath ? pPath : "Unknown";
  UniqueFd Fd(pPath ? open(pPath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1);
  struct stat St;
  if (Fd.Get() < 0 || fstat(Fd.Get(), &St) != 0) {
    fprintf(stderr, PpdErrorOpen, pShown);
    return 1;
  }
  if (!S_ISREG(St.st_mode)) {
    fprintf(stderr, PpdErrorNotFile, pShown);
    return 1;
  }
  if (St.st_size > PpdMaxFileSize) {
    fprintf(stderr, PpdErrorTooLarge, pShown, PpdMaxFileSize);
    return 1;
  }
  pPpdFileName = SaveStr("%s", pPath);
  PpdFileSize = St.st_size > 0 ? static_cast<long>(St.st_size) : 0;
  pPpdFileData = static_cast<char*>(GetMem(static_cast<size_t>(PpdFileSize) + 1));
  if (!pPpdFileData) {
    PpdFileSize = 0;
    return 1;
  }
  long Got = 0;
  while (Got < PpdFileSize) {
    ssize_t n = read(Fd.Get(), pPpdFileData + Got, static_cast<size_t>(PpdFileSize - Got));
    if (n <= 0) break;
    Got += n;
  }
  PpdFileSize = Got;
  pPpdFileData[Got] = 0;
  bool flGzip = Got >= 2 && static_cast<unsigned char>(pPpdFileData[0]) == 0x1f &&
                static_cast<unsigned char>(pPpdFileData[1]) == 0x8b;
  if (flGzip && !InflatePpdData()) return 1;
  if (PpdFileSize < static_cast<long>(sizeof PpdMagic) - 1 ||
      memcmp(pPpdFileData, PpdMagic, sizeof PpdMagic - 1) != 0) {
    fprintf(stderr, PpdErrorNotPpd, pShown);
    return 1;
  }
  return 0;
}

int LoadPpdFile(const char* pPath) {
  if (PpdTable) return LoadResult;
  if (ReadPpdFile(pPath) != 0) {
    FreePpdTable();
    return 1;
  }
  ParsePpdFileData();
  MakeTables();
  pMainGroup = NewPpdGroup(MainGroupName);
  if (!PpdTable || !pMainGroup) {
    FreePpdTable();
    return 1;
  }
  PutMem(pMainGroup->Label);
  char Buf[NLS_BUF_SIZE];
  const char* pMainLabel = CoreText(30, 38, PpdMainGroupLabel, Buf);
  pMainGroup->Label = NewStr(pMainLabel, strlen(pMainLabel));
  EntryCursor = 0;
  GroupDepth = 0;
  ForgetLookups();
  LoadResult = LoadPpdItem(pMainGroup);
  FreeLoadBuffers();
  if (LoadResult != 0) {
    // Lines counted for non-UI items are never stored now: no count may
    // promise options that are not there.
    int Index = 0;
    while (void* p = WalkHashTable(PpdTable, &Index, 0)) {
      PpdItem* pRec = static_cast<PpdItem*>(p);
      if (!IsGroup(pRec) && !pRec->pOptions) pRec->OptionCnt = 0;
    }
    return LoadResult;
  }
  ParseStoreConstraints();
  int Index = 0;
  while (void* p = WalkHashTable(PpdTable, &Index, 0)) FinishRecord(static_cast<PpdItem*>(p));
  for (int i = 0; i < OrphanCnt; i++) FinishRecord(pOrphans[i]);
  if (flTranslate && PpdUpper.pTranslateLabels) PpdUpper.pTranslateLabels();
  if (pIG) FinishDependencyList(pIG);
  MakeBannerCopies();
  return 0;
}

// ---------------------------------------------------------------- walkers
static struct {
  bool flStarted;
  int Depth;  // index of the top of Stack, -1 when the tree is done
  struct {
    PpdGroup* pGroup;
    int Pos;
  } Stack[PpdMaxDepth + 1];
  int BannerStage;  // 0 next: size copy; 1 next: slot copy; 2 done
} TableWalk;

PpdNode* WalkPpdTable(int Mask, int Continue, const char* pExclude) {
  if (!Continue || !TableWalk.flStarted) {
    TableWalk.flStarted = true;
    TableWalk.Depth = pMainGroup ? 0 : -1;
    TableWalk.Stack[0].pGroup = pMainGroup;
    TableWalk.Stack[0].Pos = 0;
    TableWalk.BannerStage = pMainGroup ? 0 : 2;
  }
  while (TableWalk.Depth >= 0) {
    auto& Top = TableWalk.Stack[TableWalk.Depth];
    if (Top.Pos >= Top.pGroup->MemberCnt) {
      TableWalk.Depth--;
      continue;
    }
    PpdNode* m = Top.pGroup->pMembers[Top.Pos++];
    if (pExclude && FindToken(m->Name, pExclude)) continue;
    if (IsGroup(m) && TableWalk.Depth < PpdMaxDepth) {
      TableWalk.Depth++;
      TableWalk.Stack[TableWalk.Depth].pGroup = static_cast<PpdGroup*>(m);
      TableWalk.Stack[TableWalk.Depth].Pos = 0;
    }
    if (m->UIType & Mask) return m;
  }
  if (TableWalk.BannerStage == 0) {
    TableWalk.BannerStage = pBannerPageSizeUI ? 1 : 2;
    return pBannerPageSizeUI;
  }
  if (TableWalk.BannerStage == 1) {
    TableWalk.BannerStage = 2;
    return pBannerPageSlotUI;
  }
  return nullptr;
}

static struct {
  PpdGroup* pGroup;  // null when no walk is under way
  int Pos;
} GroupWalk;

PpdNode* WalkPpdGroup(const char* pGroupName, int Mask, int Continue) {
  if (!Continue) {
    PpdItem* p = FetchPpdItemByName(pGroupName);
    GroupWalk.pGroup = IsGroup(p) ? static_cast<PpdGroup*>(static_cast<PpdNode*>(p)) : nullptr;
    GroupWalk.Pos = 0;
  }
  PpdGroup* g = GroupWalk.pGroup;
  if (!g) return nullptr;
  while (GroupWalk.Pos < g->MemberCnt) {
    PpdNode* m = g->pMembers[GroupWalk.Pos++];
    if (m->UIType & Mask) return m;
  }
  return nullptr;
}

PpdOption* WalkPpdOptions(PpdItem* pItem, int Continue) {
  static int Pos;
  if (!Continue) Pos = 0;
  if (!pItem || IsGroup(pItem) || !pItem->pOptions || Pos >= pItem->OptionCnt) return nullptr;
  return &pItem->pOptions[Pos++];
}

PpdConstraint* WalkPpdConstraints(PpdNode* pNode, int Continue) {
  static int Pos;
  if (!Continue) Pos = 0;
  if (!pNode || !pNode->pConstraints || Pos >= pNode->ConstraintCnt) return nullptr;
  return &pNode->pConstraints[Pos++];
}

PpdConstraint* WalkPpdSetDefaults(PpdNode* pNode, int Continue) {
  static int Pos;
  if (!Continue) Pos = 0;
  if (!pNode || !NodeSetDefaults(pNode) || Pos >= NodeSetDefaultCnt(pNode)) return nullptr;
  return &NodeSetDefaults(pNode)[Pos++];
}

// ---------------------------------------------------------------- release
// What a record of the file owns: its lists and option arrays, and a
// group its label. Other strings lie in the file buffer or the arena.
static void FreeRecordParts(PpdItem* pRec) {
  PutOwnArray(pRec->pConstraints);
  PutMem(NodeDependencies(pRec));
  PutMem(NodeSetDefaults(pRec));
  if (IsGroup(pRec)) {
    PutMem(pRec->Label);
    PutMem(static_cast<PpdGroup*>(static_cast<PpdNode*>(pRec))->pMembers);
    return;
  }
  for (int k = 0; pRec->pOptions && k < pRec->OptionCnt; k++) {
    PpdOption* o = &pRec->pOptions[k];
    PutOwnArray(o->pConstraints);
    PutMem(NodeDependencies(o));
    PutMem(NodeSetDefaults(o));
  }
  PutOwnArray(pRec->pOptions);
}

// A banner copy owns its option array and rebuilt constraint lists; the
// rest is shared with its source or lies in the arena. A copy without
// options shares its source's constraint list too.
static void FreeCopyParts(PpdItem* pCopy) {
  if (!pCopy->pOptions) return;
  PutMem(pCopy->pConstraints);
  for (int k = 0; k < pCopy->OptionCnt; k++) PutMem(pCopy->pOptions[k].pConstraints);
  PutMem(pCopy->pOptions);
}

void FreePpdTable() {
  PpdItem* pCopies[2] = {pBannerPageSizeUI, pBannerPageSlotUI};
  for (int c = 0; c < 2; c++)
    if (pCopies[c]) FreeCopyParts(pCopies[c]);
  if (PpdTable) {
    for (int i = 0; i < PpdTable->Size; i++) {
      HashSlot* s = &PpdTable->pSlots[i];
      if (s->State != HashSlotUsed) continue;
      PpdItem* pRec = static_cast<PpdItem*>(s->pData);
      if (pRec && pRec != pCopies[0] && pRec != pCopies[1]) FreeRecordParts(pRec);
      PutMem(s->pData);
      PutMem(s->pKey);
    }
    PutMem(PpdTable);
  }
  for (int i = 0; i < OrphanCnt; i++) {
    if (pOrphans[i] != pCopies[0] && pOrphans[i] != pCopies[1]) FreeRecordParts(pOrphans[i]);
    PutMem(pOrphans[i]);
  }
  PutMem(pOrphans);
  PutMem(pOverflow);
  for (int i = 0; i < SlotCnt; i++) PutMem(pSlotList[i]);
  PutMem(pSlotList);
  pSlotList = nullptr;
  SlotCnt = 0;
  FreeLoadBuffers();
  PutMem(pOptionPool);
  PutMem(pConstraintPool);
  PutMem(PpdEntries);
  PutMem(pPpdFileData);
  PutMem(pPpdFileName);
  pOrphans = nullptr;
  OrphanCnt = 0;
  pOverflow = nullptr;
  OverflowCnt = 0;
  pOptionPool = nullptr;
  OptionPoolSize = OptionPoolUsed = 0;
  while (PpdLabelChunk* c = pLabelChunks) {
    pLabelChunks = c->pNext;
    PutMem(c);
  }
  while (PpdLinkChunk* c = pLinkChunks) {
    pLinkChunks = c->pNext;
    PutMem(c);
  }
  pConstraintPool = nullptr;
  ConstraintPoolSize = ConstraintPoolUsed = 0;
  PpdTable = nullptr;
  PpdEntries = nullptr;
  PpdEntryCnt = 0;
  pPpdFileData = nullptr;
  pPpdFileName = nullptr;
  PpdFileSize = 0;
  pMainGroup = nullptr;
  pIG = nullptr;
  pBannerPageSizeUI = pBannerPageSlotUI = nullptr;
  LoadResult = 0;
  EntryCursor = 0;
  GroupDepth = 0;
  TableWalk.flStarted = false;
  GroupWalk.pGroup = nullptr;
  ForgetLookups();
}
