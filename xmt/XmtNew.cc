// XmtNew.cc - interpreter of the description language and the builders of
// its objects.
#include "xmt/XmtNew.h"

#include <Xm/BulletinB.h>
#include <Xm/CascadeB.h>
#include <Xm/DialogS.h>
#include <Xm/DrawingA.h>
#include <Xm/FileSB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/MainW.h>
#include <Xm/MessageB.h>
#include <Xm/PanedW.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ScrolledW.h>
#include <Xm/SelectioB.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <X11/Xft/Xft.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "common/KvaCommonUtils.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "xmt/XmtFormat.h"
#include "xmt/XmtPixmap.h"
#include "xmt/XmtString.h"
#include "xmt/XmtUtils.h"

// ------------------------------------------------------------------ tables
const char* const XmtObjectNames[XmtTypeCnt] = {
    "XmtNoType",       "XmtShell",        "XmtMainWindow",     "XmtChildWindow",  "XmtDataEntryDialog",
    "XmtWarnDialog",   "XmtInfoDialog",   "XmtFileDialog",     "XmtmessageDialog", "XmtBBDialog",
    "XmtDialogShell",  "XmtFormDialog",   "XmtDraw",           "XmtPushBut",      "XmtRadioBox",
    "XmtListBut",      "XmtCreatedListBut", "XmtToggleBut",    "XmtCascadeBut",   "XmtButtonBox",
    "XmtListBox",      "XmtListBoxMS",    "XmtBox",            "XmtForm",         "XmtTabForm",
    "XmtBoard",        "XmtPanedBox",     "XmtScrolledArea",   "XmtMenuBar",      "XmtMenu",
    "XmtSeperator",    "XmtText",         "XmtPasswd",         "XmtLabel",        "XmtImage",
    "XmtPicture",
};

// Object keywords, comma-separated. XmtProcessKey turns a keyword into its position in this list,
// counted from 1, and switches on it: "WM" is 1, "W" is 6, "bp" is 16, "OS" is 45. "P(" and "id("
// differ from "P" and "id" because XmtNewObjectWP appends "(" to a keyword that is directly
// followed by one. A new keyword must go at the end, or every case number after it shifts.
static const char ObjKeys[] =
    ",WM,WP,WB,WR,WF,W,DE,DW,Df,DI,DM,DB,DF,DR,D,bp,br,bl,bL,bt,bb,B,S,BB,Bl,Blm,M,Mb,Mm,s,t,tp,l,F,"
    "T,TB,TI,TW,P,PI,i,P(,id(,O,OS,";
// Compound attribute names. FillCompound's switch numbers them from 1 in this order: "CB" is 1,
// "bo" 2, "Fd" to "F_" 4 to 8, "id" 10, "Ssp" 13, "Vp" 25. Inserting a name shifts every case
// after it.
static const char CompoundArgs[] =
    ",CB,bo,be,Fd,Fb,Fl,Ft,F_,ts,id,sp,ml,Ssp,Ss,Sr,Sw,Se,Sc,Sp,St,Sh,no,Dt,Srp,Vp,";
// Characters that end an attribute token after one character, unless the next character is in
// SingleCharArgs2. So "s(" gives the token "s", while "sp(", "ts(", "ml(" and "id(" run on to
// their two-letter names. "Srp(" gives "Srp": "S" and "r" are not in the set, and "p" stops the
// token because "(" is not in SingleCharArgs2.
static const char SingleCharArgs[] = ".kLlfVAHhvcaotsmxypPM<{};Ti";
static const char SingleCharArgs2[] = "spld";
// Callback keys for SetCallBack, numbered from 1: "me" 1 and "ml" 2 are enter and leave handlers,
// "pe", "pi" and "ps" (3 to 5) go to the picture handler, and "a" (6) through "s" (24) index
// SetCallBack's Resources table at position minus one. The two lists must stay in step.
static const char CBKeyList[] = ",me,ml,pe,pi,ps,a,c,m,fg,fl,sb,ss,sm,sd,se,pu,pd,D,A,t,h,i,e,s,";

// Messages of this module.
static const char XmtWarnNest[] = "description nested deeper than %d levels at %s; ignored";
// The argument order of these formats is fixed by their callers: attribute, object name, limit for
// XmtWarnLong; object name, limit, dropped resource for XmtWarnRes.
static const char XmtWarnLong[] = "%s of object \"%s\" longer than %d characters; cut";
static const char XmtWarnRes[] = "object \"%s\" has more than %d resources; \"%s\" dropped";
static const char XmtWarnFull[] = "object table full; \"%s\" not registered";
static const char XmtWarnMacro[] = "more than %d macros active; macro %d skipped";
static const char XmtWarnUses[] = "%s used more than %d times; the rest is ignored";
static const char XmtWarnInclude[] = "can't read description file %s";
static const char XmtWarnDisplay[] = "%s: WARNING: can't open display\n";
static const char XmtErrColor[] = "Can't allocate color \"%s\"\n";

// ------------------------------------------------------------ module state
XtAppContext AppContext;
// Set only by XmtInitApp. While it is null, widget creation, colours and fonts are skipped, and
// object records are still made.
Display* AppDisplay;
int AppScreen;
Colormap AppColormap;
Widget AppShell;
// The first window made, either the shell object or the main window object. It is the default
// parent for XmtNewObject and for ParentWidget.
XmtData* AppWin;
XmtCallback AppCB;
// The next id handed to an object. XmtNewData advances it for each object made without XmtNoIdBit,
// and "id(n)" or a FirstId sets it directly.
int AppCBValue;
void* pAppData;
unsigned char flNoTraversal;
unsigned char flDefaultTabGroup;
unsigned char flCreateCallback;
unsigned char flInitAppTimedOut;
// When set, GenColor falls back to white for backgrounds and black otherwise if a colour cannot be
// had. When clear, it returns pixel 0.
unsigned char flUseDefaultColor = 1;
XmtData* pNewObjectData;
const char* IconPath = ".";
Pixel XmtPixBg;
unsigned char flXmtPixBg;
// Seconds that ProbeDisplay waits for a display to answer before XmtInitApp gives up on it.
int XmtOpenTimeout = 35;
// XmtTable maps object names to XmtData*, and XmtObjects maps widget addresses to XmtData*. Both
// store a copy of the pointer, so a lookup yields an XmtData**.
HashTable* XmtTable;
HashTable* XmtObjects;
HashTable* XmtPixmaps;
HashTable* XmtImages;
HashTable* XmtFonts;
// Called by XmtNewData for each object once the object is registered by name and widget, before
// any create callback.
void (*pXmtCreateHook)(XmtData* pData, const XmtInfo* pInfo);

const char* pNewDesc;                 // read position of the interpreter
static int SpecifiedAppCBValue = -1;  // id of the parts of a composite, -1 none
static unsigned char flHideObject;
// Replaces flNoTraversal while XmtNewMenuBar reads the items of a bar.
static unsigned char flNoBarMenuTraversal;
static unsigned char flInComposite;   // parts of a composite: H applies to the whole
static unsigned char flMakingParts;   // objects made now are parts of a composite
static int ObjectSeq;                 // objects made
static XmtData* pLastMade;            // chain of every object made, newest first
// Shared by styles and macros: ".N text" stores entry N, "*N" reads it as description text, and
// the ".N" attribute reads it as attributes. Each entry is owned and is freed by DefineStyle when
// redefined, or by XmtFreeObjects.
static char* Macro[100];
struct MacroFrame {
  const char* pSaved;  // read position to return to
  char* pText;         // owned text read instead
};
// One frame per macro being read. When the text of the innermost frame ends, PopMacro returns the
// read position to where the macro was used.
static MacroFrame MacroStack[20];
static int MacroCnt;
static int MacroBase;  // macros of outer levels are not popped by an include
// How deep ApplyStyle is nested. StyleUses restarts only when this is 0, so the use limit covers a
// whole chain of nested styles.
static int StyleDepth;
static int StyleUses;                    // styles applied below the outermost one being applied
static int MacroUses;                    // macros used by the description being interpreted
static int IncludeUses;                  // files included by it
static unsigned char flMacroNestWarned;  // the nesting warning was given for it
static int IncludeDepth;
// A translation table that binds every key press and release to the empty DummyKeyHandler. It is
// built once and applied to each object made while flNoTraversal is set.
static XtTranslations DummyKeyTrans;
// While set, every cascade button made by XmtNewSimpleObject gets this object's widget as its
// XmNsubMenuId. Callers set it around a single creation and restore the old value afterwards.
static XmtData* BarPullDownMenu;

static void Warn(const char* pFormat, ...) KV_PRINTF(1, 2);
// Formats into a 1024-byte buffer, so a longer message is cut by vsnprintf. The text is passed on
// through "%s", so a "%" inside an object name is not read as a format again.
static void Warn(const char* pFormat, ...) {
  char Buf[1024];
  va_list Args;
  va_start(Args, pFormat);
  vsnprintf(Buf, sizeof Buf, pFormat, Args);
  va_end(Args);
  ErrorMsg(1, 0, "%s", Buf);
}

// Builds the tables only once: XmtTable doubles as the "already done" flag. Later calls from
// XmtNewData, XmtNewObject, XmtInitApp and XmtGetFontList do nothing until XmtFreeObjects nulls
// the tables.
static void InitTables() {
  if (XmtTable) return;
  XmtTable = NewHashTable(4096, HashKeyString);
  XmtObjects = NewHashTable(4096, HashKeyInt);
  XmtPixmaps = NewHashTable(4096, HashKeyString);
  XmtImages = NewHashTable(4096, HashKeyString);
  XmtFonts = NewHashTable(140, HashKeyString);
  for (char*& p : Macro) p = nullptr;
  MacroCnt = 0;
}

// Empties a table and frees it with its keys and data.
static void FreeTable(HashTable*& pTable, void (*FreeData)(void*)) {
  if (!pTable) return;
  int i = 0;
  // Each slot's data is freed before its node is popped by key. The walk continues from index i
  // until it yields no slot.
  while (HashSlot* pSlot = static_cast<HashSlot*>(WalkHashTable(pTable, &i, 1))) {
    if (FreeData && pSlot->pData) FreeData(pSlot->pData);
    PopHashNode(pTable, pSlot->pKey, 1);
  }
  PutMem(pTable);
  pTable = nullptr;
}

static void FreeImageData(void* pData) { XmtFreeRawImage(&static_cast<XmtPixmapPair*>(pData)->Raw); }

// Returns 0 and frees nothing while a display is open, because callbacks and handlers registered
// on widgets carry these records as client data. Otherwise it frees every record along the
// pLastMade chain, all the tables and all macros, and returns 1.
int XmtFreeObjects() {
  if (AppDisplay) return 0;
  while (XmtData* p = pLastMade) {
    pLastMade = p->pMadeBefore;
    // Written through a volatile pointer, so the zeroing of the password text is kept even though
    // the buffer is freed right after.
    if (p->pSecret) {
      volatile char* s = p->pSecret;
      while (*s) *s++ = 0;
    }
    // Frees each text the record owns. pExt, the tab set of a tab form, goes with PutMem and needs
    // no destructor.
    for (char* pText : {p->pName, p->pSecret, p->pSelBuf, p->pFormat, p->pIcons}) XmtFreeStr(pText);
    PutMem(p->pExt);
    PutMem(p);
  }
  FreeTable(XmtTable, nullptr);
  FreeTable(XmtObjects, nullptr);
  FreeTable(XmtPixmaps, FreeImageData);
  FreeTable(XmtImages, nullptr);
  FreeTable(XmtFonts, nullptr);
  // Macros are freed and nulled. Together with the nulled tables, this lets InitTables start over
  // on the next use.
  for (char*& p : Macro) {
    XmtFreeStr(p);
    p = nullptr;
  }
  AppWin = nullptr;
  pNewObjectData = nullptr;
  BarPullDownMenu = nullptr;
  // Ids and sequence numbers restart from 0 for the objects made after this.
  AppCBValue = 0;
  ObjectSeq = 0;
  return 1;
}

// Objects with an empty name are never registered, so they cannot be found here.
XmtData* XmtFindObject(const char* pName) {
  if (!XmtTable || !pName || !*pName) return nullptr;
  XmtData** pp = static_cast<XmtData**>(FindHashNode(XmtTable, pName));
  return pp ? *pp : nullptr;
}

XmtData* XmtFindObjectW(Widget W) {
  if (!XmtObjects || !W) return nullptr;
  // The widget's address, as an integer, is the key that XmtNewData stored.
  XmtData** pp = static_cast<XmtData**>(FindHashNode(XmtObjects, HashIntKey(reinterpret_cast<long>(W))));
  return pp ? *pp : nullptr;
}

// Walks all named objects. Among those with the id, it prefers one that is not a part of a
// composite, then the earliest made. Example: a composite with id 5 makes a box part (Seq 10), a
// label part (Seq 11) and its main widget (Seq 12, not a part); the main widget is returned.
XmtData* XmtFindObjectId(int Id) {
  if (!XmtTable) return nullptr;
  XmtData* pFound = nullptr;
  int i = 0;
  auto Better = [](XmtData* a, XmtData* b) { return a->flPart != b->flPart ? !a->flPart : a->Seq < b->Seq; };
  while (XmtData** pp = static_cast<XmtData**>(WalkHashTable(XmtTable, &i, 0)))
    if (*pp && (*pp)->Id == Id && (!pFound || Better(*pp, pFound))) pFound = *pp;
  return pFound;
}

// Returns null outside 0..99 or for an entry never defined.
const char* XmtGetMacro(int N) { return N >= 0 && N < 100 ? Macro[N] : nullptr; }

// -------------------------------------------------------- argument readers
static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
static bool IsNameChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Number: "(" skipped, atoi, digits skipped, then one of ",()" skipped. The
// sign is not skipped, so a negative number is read again by the next call.
static int GetNumber() {
  if (*pNewDesc == '(') pNewDesc++;
  long v = strtol(pNewDesc, nullptr, 10);
  if (v > 1000000) v = 1000000;
  if (v < -1000000) v = -1000000;
  while (isdigit(static_cast<unsigned char>(*pNewDesc))) pNewDesc++;
  if (*pNewDesc == ',' || *pNewDesc == '(' || *pNewDesc == ')') pNewDesc++;
  return static_cast<int>(v);
}

// Value: "(" skipped, copied up to "," or ")" (a backslash is copied with the
// character after it), the terminator skipped and returned (0 at the end).
static char GetValue(std::string* pOut) {
  pOut->clear();
  if (*pNewDesc == '(') pNewDesc++;
  while (*pNewDesc && *pNewDesc != ',' && *pNewDesc != ')') {
    if (*pNewDesc == '\\' && pNewDesc[1]) *pOut += *pNewDesc++;
    *pOut += *pNewDesc++;
  }
  char Term = *pNewDesc;
  if (Term) pNewDesc++;
  return Term;
}

// Values: "(" skipped, everything up to an unescaped ")" (skipped). Raw keeps
// the escapes; otherwise a backslash is dropped and the next character kept,
// a doubled backslash stays doubled.
static void GetValuesRaw(std::string* pOut, bool Raw) {
  pOut->clear();
  if (*pNewDesc == '(') pNewDesc++;
  while (*pNewDesc && *pNewDesc != ')') {
    if (*pNewDesc == '\\' && pNewDesc[1]) {
      if (Raw || pNewDesc[1] == '\\') *pOut += '\\';
      pNewDesc++;
    }
    *pOut += *pNewDesc++;
  }
  if (*pNewDesc == ')') pNewDesc++;
}
static void GetValues(std::string* pOut) { GetValuesRaw(pOut, false); }
// Returns a copy that the caller owns and frees with XmtFreeStr. The escapes are kept so the text
// can be read again as description text later.
static char* GetSavedValues() {
  std::string s;
  GetValuesRaw(&s, true);
  return XmtSaveStr("%s", s.c_str());
}

// Word: blanks skipped, then letters, digits and "_".
static std::string GetWord() {
  std::string w;
  while (IsBlank(*pNewDesc)) pNewDesc++;
  while (IsNameChar(*pNewDesc)) w += *pNewDesc++;
  return w;
}

// Skips a parenthesised argument at the read position (escapes skipped).
static void SkipArg() {
  // Does nothing unless the read position is at "(". Nested parentheses are counted: "(a(b)c) x"
  // is skipped up to " x". An unclosed argument is skipped to the end of the text.
  if (*pNewDesc != '(') return;
  int Level = 0;
  for (; *pNewDesc; pNewDesc++) {
    if (*pNewDesc == '\\' && pNewDesc[1]) {
      pNewDesc++;
      continue;
    }
    if (*pNewDesc == '(') Level++;
    if (*pNewDesc == ')' && --Level == 0) {
      pNewDesc++;
      return;
    }
  }
}

// Copies Src into a buffer of Max characters; a longer text is cut at Max
// with a warning naming the attribute.
static void CopyLimited(char* pDst, int Max, const std::string& Src, const char* pWhat, const char* pName) {
  // pDst must hold Max + 1 characters, for the terminator.
  size_t n = Src.size();
  if (n > static_cast<size_t>(Max)) {
    Warn(XmtWarnLong, pWhat, pName, Max);
    n = static_cast<size_t>(Max);
  }
  memcpy(pDst, Src.data(), n);
  pDst[n] = 0;
}

static void AppendLimited(char* pDst, int Max, const std::string& Src, const char* pWhat, const char* pName) {
  // The limit applies to the joined text, so appending to a full buffer cuts the new text and
  // warns again.
  std::string s = std::string(pDst) + Src;
  CopyLimited(pDst, Max, s, pWhat, pName);
}

// Finds pKey(...) in pText: the start of the key and the end after ")";
// false when absent. The argument, escapes kept, goes to pArg.
static bool FindArg(const char* pKey, const char* pText, const char** ppStart, const char** ppEnd, std::string* pArg) {
  size_t KeyLen = strlen(pKey);
  for (const char* p = pText; *p; p++) {
    if (*p == '\\' && p[1]) {
      p++;
      continue;
    }
    bool Start = p == pText || !IsNameChar(p[-1]);
    if (!Start || strncmp(p, pKey, KeyLen) != 0 || p[KeyLen] != '(') continue;
    const char* q = p + KeyLen + 1;
    pArg->clear();
    while (*q && *q != ')') {
      if (*q == '\\' && q[1]) *pArg += *q++;
      *pArg += *q++;
    }
    *ppStart = p;
    *ppEnd = *q == ')' ? q + 1 : q;
    return true;
  }
  return false;
}

// Returns 1 when "key(...)" occurs in pText, copying its argument to pOut when pOut is given.
// Returns 0 for a null key or text.
int CopyArg(const char* pKey, const char* pText, std::string* pOut) {
  const char *pStart, *pEnd;
  std::string Arg;
  if (!pKey || !pText || !FindArg(pKey, pText, &pStart, &pEnd, &Arg)) return 0;
  if (pOut) *pOut = Arg;
  return 1;
}

// Like CopyArg, but also erases the whole "key(...)" from *pText. The blanks around it stay.
int StripArg(const char* pKey, std::string* pText, std::string* pOut) {
  const char *pStart, *pEnd;
  std::string Arg;
  if (!pKey || !pText || !FindArg(pKey, pText->c_str(), &pStart, &pEnd, &Arg)) return 0;
  if (pOut) *pOut = Arg;
  pText->erase(static_cast<size_t>(pStart - pText->c_str()), static_cast<size_t>(pEnd - pStart));
  return 1;
}

// ------------------------------------------------------------------ macros
std::string ExpandMacro(const char* pTemplate, const char* pArgs) {
  // Arguments keep their escapes, so an escaped "," or ")" of a label stays
  // escaped where the argument lands; \n, \r and \t become the characters.
  std::vector<std::string> Args = XmtSplitList(pArgs ? pArgs : "", ',', 0);
  // Each argument is decoded once. "\n", "\r" and "\t" become the control characters; any other
  // escape keeps its backslash, so the argument lands in the expanded text still escaped.
  for (std::string& a : Args) {
    std::string d;
    for (size_t i = 0; i < a.size(); i++) {
      if (a[i] == '\\' && i + 1 < a.size() && strchr("nrt", a[i + 1])) {
        d += a[i + 1] == 'n' ? '\n' : a[i + 1] == 'r' ? '\r' : '\t';
        i++;
        continue;
      }
      if (a[i] == '\\' && i + 1 < a.size()) d += a[i++];
      d += a[i];
    }
    a = d;
  }
  // In the template, "*" inserts the next argument, "&*" stores the next argument as a variable
  // without inserting it, "&'text'" stores the literal text, and "&N" inserts variable N (one
  // digit). Example: template "l(*) &*k(&0)" with arguments "Save,^S" expands to "l(Save)  k(^S)".
  // Arguments run out as empty text.
  std::string Out;
  std::vector<std::string> Vars;
  size_t NextArg = 0;
  auto TakeArg = [&]() { return NextArg < Args.size() ? Args[NextArg++] : std::string(); };
  for (const char* p = pTemplate ? pTemplate : ""; *p; p++) {
    if (*p == '\\' && p[1]) {
      Out += *p++;
      Out += *p;
    } else if (*p == '*') {
      Out += TakeArg();
    } else if (*p == '&' && p[1] == '*') {
      // Variables keep at most 39 characters.
      Vars.push_back(TakeArg().substr(0, 39));
      p++;
    } else if (*p == '&' && p[1] == '\'') {
      const char* q = strchr(p + 2, '\'');
      if (!q) q = p + strlen(p);
      Vars.push_back(std::string(p + 2, static_cast<size_t>(q - (p + 2))).substr(0, 39));
      // The loop's p++ moves past the closing quote. Without a closing quote, p is left one before
      // the terminator so that the loop ends there.
      p = *q ? q : q - 1;
    } else if (*p == '&' && isdigit(static_cast<unsigned char>(p[1])) && !Vars.empty()) {
      size_t n = static_cast<size_t>(p[1] - '0');
      if (n < Vars.size()) Out += Vars[n];
      p++;
    } else {
      Out += *p;
    }
  }
  return Out;
}

static bool PopMacro() {
  // Never pops below MacroBase, so an include or a nested XmtNewObject call cannot pop the frames
  // of the text that started it.
  if (MacroCnt <= MacroBase) return false;
  MacroFrame& f = MacroStack[--MacroCnt];
  pNewDesc = f.pSaved;
  XmtFreeStr(f.pText);
  f = MacroFrame{nullptr, nullptr};
  return true;
}

// "*N" or "*N(args)" at the read position (after the "*").
static void UseMacro() {
  // Up to three digits are read. No digits, N of 100 or more, or an undefined entry give no
  // template. The "(args)" is consumed either way, so it is never read as description text.
  int N = 0, Digits = 0;
  while (isdigit(static_cast<unsigned char>(*pNewDesc)) && Digits < 3) {
    N = N * 10 + (*pNewDesc++ - '0');
    Digits++;
  }
  const char* pTemplate = Digits && N < 100 ? Macro[N] : nullptr;
  std::string Args;
  bool HasArgs = *pNewDesc == '(';
  if (HasArgs) GetValuesRaw(&Args, true);
  if (!pTemplate) return;
  // MacroUses counts per XmtNewObject call. The warning is given only at the first use over the
  // limit.
  if (++MacroUses > XmtMacroUseMax) {
    if (MacroUses == XmtMacroUseMax + 1) Warn(XmtWarnUses, "macros", XmtMacroUseMax);
    return;
  }
  // When all 20 frames are in use, the macro is skipped. The warning is given once per
  // description, because flMacroNestWarned is reset by XmtNewObject.
  if (MacroCnt >= static_cast<int>(std::size(MacroStack))) {
    if (!flMacroNestWarned) Warn(XmtWarnMacro, static_cast<int>(std::size(MacroStack)), N);
    flMacroNestWarned = 1;
    return;
  }
  // The text read is always an own copy: a macro may redefine itself.
  char* pText = HasArgs ? XmtSaveStr("%s", ExpandMacro(pTemplate, Args.c_str()).c_str())
                        : XmtSaveStr("%s", pTemplate);
  // The read position moves into the copy. When the copy ends, XmtNewObjectWP pops the frame and
  // reading resumes after the macro's use.
  MacroStack[MacroCnt++] = MacroFrame{pNewDesc, pText};
  pNewDesc = pText;
}

// ".N text" at the read position (after the "."): stores a style.
static void DefineStyle() {
  // At most two digits are read, so styles are 0..99. The text is the rest of the line, including
  // the blank after the number, and ReadAttributes skips that blank. Without digits the whole line
  // is skipped and nothing is stored.
  int N = 0, Digits = 0;
  while (isdigit(static_cast<unsigned char>(*pNewDesc)) && Digits < 2) {
    N = N * 10 + (*pNewDesc++ - '0');
    Digits++;
  }
  const char* pEnd = strchr(pNewDesc, '\n');
  if (!pEnd) pEnd = pNewDesc + strlen(pNewDesc);
  if (Digits) {
    XmtFreeStr(Macro[N]);
    Macro[N] = XmtSaveStr("%.*s", static_cast<int>(pEnd - pNewDesc), pNewDesc);
  }
  pNewDesc = *pEnd ? pEnd + 1 : pEnd;
}

// ------------------------------------------------------ description record
void XmtFreeInfo(XmtInfo* pInfo) {
  // Frees every owned text and compound string and nulls the pointers, so a second call frees
  // nothing more. Resources in Res that point into Str become dangling, so the record must outlive
  // the widget creation that uses them.
  if (!pInfo) return;
  XmtFreeStr(pInfo->pList);
  XmtFreeStr(pInfo->pNo);
  XmtFreeStr(pInfo->pDt);
  XmtFreeStr(pInfo->pIcons);
  XmtFreeStr(pInfo->pFormat);
  for (char*& p : pInfo->pGroup) {
    XmtFreeStr(p);
    p = nullptr;
  }
  for (int i = 0; i < pInfo->StrCnt; i++) XmStringFree(pInfo->Str[i]);
  pInfo->pList = pInfo->pNo = pInfo->pDt = pInfo->pIcons = pInfo->pFormat = nullptr;
  pInfo->StrCnt = 0;
}

namespace {
// Frees a description record when it goes out of scope.
struct InfoGuard {
  // Each builder zeroes a record on the stack and guards it, so that every return path frees its
  // texts and strings.
  XmtInfo* p;
  ~InfoGuard() { XmtFreeInfo(p); }
};
}  // namespace

static void ClearInfo(XmtInfo* pInfo) {
  // Frees first, so the record must be zeroed or already hold valid pointers. Width and Height of
  // -1 mean "not given".
  XmtFreeInfo(pInfo);
  memset(pInfo, 0, sizeof *pInfo);
  pInfo->Width = pInfo->Height = -1;
}

// Sets resource pName (a later setting of the same resource replaces it).
static void AddRes(XmtInfo* pInfo, const char* pName, XtArgVal Value) {
  // A resource given twice keeps one slot with the later value. This is why group 0, added after a
  // suffix in GenDesc, overrides the suffix's attributes.
  for (int i = 0; i < pInfo->ResCnt; i++)
    if (strcmp(pInfo->Res[i].name, pName) == 0) {
      pInfo->Res[i].value = Value;
      return;
    }
  // The record has room for XmtResMax resources. Past that, new names are dropped with a warning,
  // while settings of names already held still replace their values.
  if (pInfo->ResCnt >= XmtResMax) {
    Warn(XmtWarnRes, pInfo->Name, XmtResMax, pName);
    return;
  }
  // The name pointer is stored, not copied, so it must be a resource-name constant or other text
  // that outlives the record.
  XtSetArg(pInfo->Res[pInfo->ResCnt], const_cast<char*>(pName), Value);
  pInfo->ResCnt++;
}

void XmtAddRes(XmtInfo* pInfo, const char* pName, XtArgVal Value) { AddRes(pInfo, pName, Value); }

// Keeps a compound string for the record's resources; null when full.
static XmString KeepStr(XmtInfo* pInfo, const char* pText) {
  // The strings are owned by the record and freed by XmtFreeInfo. Once XmtStrMax strings are held,
  // null is returned and AddStrRes adds no resource.
  if (pInfo->StrCnt >= XmtStrMax) return nullptr;
  XmString s = XmtCreateString(pText);
  pInfo->Str[pInfo->StrCnt++] = s;
  return s;
}

static void AddStrRes(XmtInfo* pInfo, const char* pName, const char* pText) {
  if (XmString s = KeepStr(pInfo, pText)) AddRes(pInfo, pName, reinterpret_cast<XtArgVal>(s));
}

// Position of the first character of v in pSet; -1 when absent or v is empty.
static int IndexOf(const char* pSet, const std::string& v) {
  // Example: IndexOf("safn", "full") gives 2. An empty value, or a value starting with a character
  // not in the set, gives -1.
  const char* p = v.empty() || !v[0] ? nullptr : strchr(pSet, v[0]);
  return p ? static_cast<int>(p - pSet) : -1;
}

// Only a leading 'T' counts as true; any other value is false.
static bool IsTrue(const std::string& v) { return !v.empty() && v[0] == 'T'; }

// The keys of c(...) and their colour resources.
static const struct {
  const char* pKey;
  const char* pRes;
} ColorKeys[] = {{"bg", XmNbackground},        {"fg", XmNforeground},  {"bo", XmNborderColor},
                 {"hi", XmNhighlightColor},    {"tr", XmNtroughColor}, {"st", XmNtopShadowColor},
                 {"sb", XmNbottomShadowColor}, {"se", XmNselectColor}, {"sa", XmNarmColor}};

// The key is matched on two characters. A background colour is also remembered in XmtPixBg.
// GenColor's success flag is not checked: whatever pixel it returns is set.
static void SetColor(XmtInfo* pInfo, const char* pKey, const std::string& Color) {
  for (const auto& k : ColorKeys) {
    if (strncmp(k.pKey, pKey, 2) != 0) continue;
    int Ok = 0;
    Pixel p = GenColor(Color.c_str(), k.pKey[0] == 'b' && k.pKey[1] == 'g', &Ok);
    if (!AppDisplay) return;
    AddRes(pInfo, k.pRes, static_cast<XtArgVal>(p));
    if (k.pKey[0] == 'b' && k.pKey[1] == 'g') {
      XmtPixBg = p;
      flXmtPixBg = 1;
    }
    return;
  }
}

// Defined with the colour code. It is set by each c(...) so that GetClosestColor hands out
// colormap entries afresh.
extern unsigned char flNewColorSet;

// c(key sep colour, ...)
static void FillColor(XmtInfo* pInfo, const std::string& Arg) {
  flNewColorSet = 1;
  for (const std::string& e : XmtSplitList(Arg.c_str(), ',', 1)) {
    size_t i = 0;
    while (i < e.size() && IsBlank(e[i])) i++;
    if (i + 3 > e.size()) continue;
    std::string Key = e.substr(i, 2);
    std::string Color = e.substr(i + 3);
    while (!Color.empty() && IsBlank(Color.back())) Color.pop_back();
    SetColor(pInfo, Key.c_str(), Color);
  }
}

// Form constraint resources per side: top, bottom, left, right.
static const char* const AttachRes[4] = {XmNtopAttachment, XmNbottomAttachment, XmNleftAttachment, XmNrightAttachment};
static const char* const AttachWidgetRes[4] = {XmNtopWidget, XmNbottomWidget, XmNleftWidget, XmNrightWidget};
static const char* const AttachOffsetRes[4] = {XmNtopOffset, XmNbottomOffset, XmNleftOffset, XmNrightOffset};
static const char* const AttachPositionRes[4] = {XmNtopPosition, XmNbottomPosition, XmNleftPosition, XmNrightPosition};

// A(side kind [name] [offset], ...)
static void FillAttachments(XmtInfo* pInfo, const std::string& Arg) {
  // Example: "l w other 5" sets the left attachment to XmATTACH_WIDGET, the left widget to that of
  // "other" and the left offset to 5. "l p 50" sets the left position to 50. Two-letter kinds are
  // tested first, so "fo" is not read as "f". An unknown side or kind drops the entry.
  for (const std::string& e : XmtSplitList(Arg.c_str(), ',', 1)) {
    const char* p = e.c_str();
    while (IsBlank(*p)) p++;
    int Side = IndexOf("tblr", std::string(p, *p ? 1 : 0));
    if (Side < 0) continue;
    p++;
    while (IsBlank(*p)) p++;
    int Kind = -1;
    bool NeedsName = false;
    if (p[0] == 'f' && p[1] == 'o') Kind = XmATTACH_OPPOSITE_FORM, p += 2;
    else if (p[0] == 'w' && p[1] == 'o') Kind = XmATTACH_OPPOSITE_WIDGET, p += 2, NeedsName = true;
    else if (*p == 'f') Kind = XmATTACH_FORM, p++;
    else if (*p == 'n') Kind = XmATTACH_NONE, p++;
    else if (*p == 'p') Kind = XmATTACH_POSITION, p++;
    else if (*p == 's') Kind = XmATTACH_SELF, p++;
    else if (*p == 'w') Kind = XmATTACH_WIDGET, p++, NeedsName = true;
    if (Kind < 0) continue;
    AddRes(pInfo, AttachRes[Side], Kind);
    if (NeedsName) {
      while (IsBlank(*p)) p++;
      std::string Name;
      while (IsNameChar(*p)) Name += *p++;
      // The named object must already exist and have a widget; otherwise only the attachment kind
      // is set.
      XmtData* pTo = XmtFindObject(Name.c_str());
      if (pTo && pTo->W) AddRes(pInfo, AttachWidgetRes[Side], reinterpret_cast<XtArgVal>(pTo->W));
    }
    while (IsBlank(*p)) p++;
    int Sign = 1;
    // A blank may follow the minus sign: XmtNewTab writes "- 4" as well as "-4".
    if (*p == '-') {
      Sign = -1;
      p++;
      while (IsBlank(*p)) p++;
    }
    int n = static_cast<int>(strtol(p, nullptr, 10)) * Sign;
    // An offset or position of 0 adds no resource, so the widget keeps its default.
    if (n != 0) AddRes(pInfo, Kind == XmATTACH_POSITION ? AttachPositionRes[Side] : AttachOffsetRes[Side], n);
  }
}

// l(label[,accelerator text[,accelerator]]) as a label.
static void FillLabel(XmtInfo* pInfo, int Flags) {
  // Reads up to three comma-separated values: label, accelerator text and accelerator.
  std::string Args[3];
  int n = 0;
  char Term = ',';
  while (n < 3 && Term == ',') Term = GetValue(&Args[n++]);
  if (Term == ',') SkipArg();
  pInfo->flLabel = 1;
  // Flags bit 1 keeps the label as plain, unescaped text with no resource. XmtNewMainWindow and
  // XmtNewPromptDialog use it and apply the label themselves.
  if (Flags & 1) {
    CopyLimited(pInfo->Label, XmtLabelMax, XmtUnescape(Args[0].c_str()), "label", pInfo->Name);
    return;
  }
  // "@name" asks XmtLabelPixmap for a pixmap label. When that returns false, the text, "@"
  // included, is used as an ordinary label.
  if (!Args[0].empty() && Args[0][0] == '@' && XmtLabelPixmap(pInfo, Args[0].c_str() + 1)) return;
  // "~" marks the character before it as the mnemonic; "\c" keeps c.
  std::string Text;
  char Mnemonic = 0;
  // Example: "Fi~le" gives the text "File" with mnemonic 'i'. A "~" at the start sets no mnemonic.
  for (size_t i = 0; i < Args[0].size(); i++) {
    char c = Args[0][i];
    if (c == '\\' && i + 1 < Args[0].size()) {
      Text += Args[0][++i];
    } else if (c == '~') {
      if (!Text.empty()) Mnemonic = Text.back();
    } else {
      Text += c;
    }
  }
  CopyLimited(pInfo->Label, XmtLabelMax, Text, "label", pInfo->Name);
  AddStrRes(pInfo, XmNlabelString, pInfo->Label);
  if (Mnemonic) AddRes(pInfo, XmNmnemonic, static_cast<XtArgVal>(static_cast<unsigned char>(Mnemonic)));
  if (n > 1) AddStrRes(pInfo, XmNacceleratorText, XmtUnescape(Args[1].c_str()).c_str());
  if (n > 2) {
    // The accelerator is appended to the record's Key buffer, and XmNaccelerator points into that
    // buffer, so the record must still exist when the widget is made.
    AppendLimited(pInfo->Key, XmtKeyMax, XmtUnescape(Args[2].c_str()), "accelerator", pInfo->Name);
    AddRes(pInfo, XmNaccelerator, reinterpret_cast<XtArgVal>(pInfo->Key));
  }
}

// t(text): its meaning depends on the object type.
static void FillText(XmtInfo* pInfo, const std::string& Text) {
  CopyLimited(pInfo->Text, XmtTextMax, Text, "text", pInfo->Name);
  pInfo->flText = 1;
  // The type is masked because XmtNewSimpleObject stores it with XmtNoIdBit. Which resource the
  // text sets depends on the type; other types only keep the text in the record.
  switch (pInfo->Type & ~XmtNoIdBit) {
    case XmtText:
    case XmtPasswd: AddRes(pInfo, XmNvalue, reinterpret_cast<XtArgVal>(pInfo->Text)); break;
    case XmtDataEntryDialog: AddStrRes(pInfo, XmNtextString, pInfo->Text); break;
    case XmtWarnDialog:
    case XmtInfoDialog:
    case XmtmessageDialog: AddStrRes(pInfo, XmNmessageString, pInfo->Text); break;
    case XmtBBDialog:
    case XmtDialogShell:
    case XmtFormDialog: AddStrRes(pInfo, XmNdialogTitle, pInfo->Text); break;
    case XmtShell:
    case XmtMainWindow:
      // A window title reaches the window manager in the fonts' character set.
      CopyLimited(pInfo->Text, XmtTextMax, XmtFontText(Text.c_str()), "text", pInfo->Name);
      AddRes(pInfo, XmNtitle, reinterpret_cast<XtArgVal>(pInfo->Text));
      break;
    default: break;
  }
}

// s(w,h)
static void FillSize(XmtInfo* pInfo) {
  // Example: s(40,3) on a text object sets 40 columns and 3 rows and turns on multi-line editing.
  // CreateWidget also reads Height > 1 to choose a scrolled text. A password field always keeps
  // one row.
  int w = GetNumber();
  int h = GetNumber();
  pInfo->Width = w;
  pInfo->Height = h;
  switch (pInfo->Type & ~XmtNoIdBit) {
    case XmtText:
      AddRes(pInfo, XmNcolumns, w);
      AddRes(pInfo, XmNrows, h);
      AddRes(pInfo, XmNnavigationType, XmEXCLUSIVE_TAB_GROUP);
      if (h > 1) AddRes(pInfo, XmNeditMode, XmMULTI_LINE_EDIT);
      break;
    case XmtPasswd:
      AddRes(pInfo, XmNcolumns, w);
      AddRes(pInfo, XmNrows, 1);
      AddRes(pInfo, XmNnavigationType, XmEXCLUSIVE_TAB_GROUP);
      break;
    default:
      // A negative width or height is not set, so the widget keeps its default.
      if (w >= 0) AddRes(pInfo, XmNwidth, w);
      if (h >= 0) AddRes(pInfo, XmNheight, h);
  }
}

static void FillFont(XmtInfo* pInfo, const char* pRes) {
  std::string Name;
  GetValues(&Name);
  // A name that cannot be loaded falls back to "fixed". When neither can be loaded, no resource is
  // added.
  XmFontList f = XmtGetFontList(Name.c_str());
  if (!f) f = XmtGetFontList("fixed");
  if (f) AddRes(pInfo, pRes, reinterpret_cast<XtArgVal>(f));
}

static void ApplyStyle(XmtInfo* pInfo, int N, int Flags);

// One single-character attribute.
static void FillSingle(XmtInfo* pInfo, char c, int Flags) {
  std::string v;
  switch (c) {
    case '.': ApplyStyle(pInfo, GetNumber(), Flags); break;
    case '<': {
      // "<n ... >" with one digit from 1 to 9 stores part group n for composites; it is not
      // applied to this object. A missing digit or "0" stores nothing here and leaves the rest to
      // be read as attributes.
      int n = isdigit(static_cast<unsigned char>(*pNewDesc)) ? *pNewDesc++ - '0' : 0;
      if (n == 0) break;
      std::string Group;
      while (*pNewDesc && *pNewDesc != '>') {
        if (*pNewDesc == '\\' && pNewDesc[1]) Group += *pNewDesc++;
        Group += *pNewDesc++;
      }
      if (*pNewDesc == '>') pNewDesc++;
      XmtFreeStr(pInfo->pGroup[n]);
      pInfo->pGroup[n] = XmtSaveStr("%s", Group.c_str());
      break;
    }
    case 'A': GetValues(&v), FillAttachments(pInfo, v); break;
    case 'H': pInfo->flHide = 1; break;
    case 'L': XmtFreeStr(pInfo->pList), pInfo->pList = GetSavedValues(); break;
    case 'M': {
      GetValue(&v);
      static const int Values[] = {XmDIALOG_SYSTEM_MODAL, XmDIALOG_PRIMARY_APPLICATION_MODAL,
                                   XmDIALOG_FULL_APPLICATION_MODAL, XmDIALOG_MODELESS};
      // The letters s, a, f and n select system, primary application, full application and
      // modeless dialog styles.
      if (int i = IndexOf("safn", v); i >= 0) AddRes(pInfo, XmNdialogStyle, Values[i]);
      break;
    }
    case 'P': {
      GetValue(&v);
      // Only an existing object can become the parent; an unknown name is ignored.
      if (XmtData* p = XmtFindObject(v.c_str())) pInfo->pParentOverride = p;
      break;
    }
    case 'T':
      GetValues(&v);
      CopyLimited(pInfo->Title, XmtLabelMax, v, "title", pInfo->Name);
      pInfo->flTitle = 1;
      AddStrRes(pInfo, XmNdialogTitle, pInfo->Title);
      break;
    case 'V': AddRes(pInfo, XmNvisibleItemCount, GetNumber()); break;
    case 'a': {
      GetValue(&v);
      int i = IndexOf("lcr", v);
      if (i < 0) break;
      // One of l, c, r sets both the entry alignment and the alignment, and also packs the entries
      // in columns.
      static const int Align[] = {XmALIGNMENT_BEGINNING, XmALIGNMENT_CENTER, XmALIGNMENT_END};
      AddRes(pInfo, XmNpacking, XmPACK_COLUMN);
      AddRes(pInfo, XmNisAligned, True);
      AddRes(pInfo, XmNentryAlignment, Align[i]);
      AddRes(pInfo, XmNalignment, Align[i]);
      break;
    }
    case 'c': GetValues(&v), FillColor(pInfo, v); break;
    case 'f': {
      GetValues(&v);
      XmtFreeStr(pInfo->pFormat);
      pInfo->pFormat = XmtSaveStr("%s", v.c_str());
      break;
    }
    case 'h': AddRes(pInfo, XmNorientation, XmHORIZONTAL); break;
    case 'v': AddRes(pInfo, XmNorientation, XmVERTICAL); break;
    case 'i': {
      char* pRaw = GetSavedValues();
      XmtFreeStr(pInfo->pIcons);
      // Stored as "i(...)", escapes kept, in the same form XmtFillInfoDesc uses.
      pInfo->pIcons = XmtSaveStr("i(%s)", pRaw);
      XmtFreeStr(pRaw);
      break;
    }
    case 'k': GetValues(&v), AppendLimited(pInfo->Key, XmtKeyMax, v, "key", pInfo->Name); break;
    case 'l': FillLabel(pInfo, Flags); break;
    case 'm': {
      int w = GetNumber(), h = GetNumber();
      AddRes(pInfo, XmNmarginWidth, w);
      AddRes(pInfo, XmNmarginHeight, h);
      break;
    }
    // o(T) allows overlap; any other value turns it off.
    case 'o': GetValue(&v), AddRes(pInfo, XmNallowOverlap, IsTrue(v)); break;
    case 'p': {
      int x = GetNumber(), y = GetNumber();
      AddRes(pInfo, XmNx, x);
      AddRes(pInfo, XmNy, y);
      break;
    }
    case 'x': AddRes(pInfo, XmNx, GetNumber()); break;
    case 'y': AddRes(pInfo, XmNy, GetNumber()); break;
    case 's': FillSize(pInfo); break;
    case 't': GetValues(&v), FillText(pInfo, v); break;
    default: break;
  }
}

// One compound attribute (index in CompoundArgs, from 1).
static void FillCompound(XmtInfo* pInfo, int Index) {
  std::string v;
  static const char* const Fonts[] = {XmNdefaultFontList, XmNbuttonFontList, XmNlabelFontList,
                                      XmNtextFontList, XmNfontList};
  // Reads one value whose first letter sets the first resource and whose second letter sets the
  // second. Example: Ss(TF) turns vertical scrolling on and horizontal off.
  auto Bool2 = [&](const char* pFirst, const char* pSecond) {
    GetValue(&v);
    AddRes(pInfo, pFirst, v.size() > 0 && v[0] == 'T');
    if (pSecond) AddRes(pInfo, pSecond, v.size() > 1 && v[1] == 'T');
  };
  switch (Index) {
    // The keys are appended with a leading comma, so several CB(...) attributes add up.
    // SetCallBack splits them on the commas.
    case 1: GetValues(&v), AppendLimited(pInfo->CBKeys, XmtCBKeysMax, "," + v, "callback keys", pInfo->Name); break;
    case 2: AddRes(pInfo, XmNborderWidth, GetNumber()); break;
    case 3: AddRes(pInfo, XmNentryBorder, GetNumber()); break;
    case 4: case 5: case 6: case 7: case 8: FillFont(pInfo, Fonts[Index - 4]); break;
    case 9: {
      GetValue(&v);
      // ts(name) shares the text source of an existing text or password object, so both widgets
      // edit the same text.
      XmtData* p = XmtFindObject(v.c_str());
      if (p && p->W && (p->Type == XmtText || p->Type == XmtPasswd))
        AddRes(pInfo, XmNsource, reinterpret_cast<XtArgVal>(XmTextGetSource(p->W)));
      break;
    }
    case 10: {
      int n = GetNumber();
      // id(0) takes the current AppCBValue. Because flId is set, XmtNewData does not advance it,
      // so the next object gets the same id.
      pInfo->Id = n ? n : AppCBValue;
      pInfo->flId = 1;
      break;
    }
    case 11: AddRes(pInfo, XmNspacing, GetNumber()); break;
    case 12: AddRes(pInfo, XmNmaxLength, GetNumber()); break;
    case 13: {
      GetValue(&v);
      // 'a' selects automatic scrolling; 'c' or 'd' selects application-defined scrolling; any
      // other value is ignored.
      if (!v.empty() && strchr("acd", v[0]))
        AddRes(pInfo, XmNscrollingPolicy, v[0] == 'a' ? XmAUTOMATIC : XmAPPLICATION_DEFINED);
      break;
    }
    case 14: Bool2(XmNscrollVertical, XmNscrollHorizontal); break;
    case 15: Bool2(XmNresizeWidth, XmNresizeHeight); break;
    case 16: Bool2(XmNwordWrap, nullptr); break;
    case 17: Bool2(XmNeditable, nullptr); break;
    case 18: Bool2(XmNcursorPositionVisible, nullptr); break;
    case 19: {
      GetValue(&v);
      static const int Policy[] = {XmSINGLE_SELECT, XmBROWSE_SELECT, XmMULTIPLE_SELECT, XmEXTENDED_SELECT};
      if (int i = IndexOf("sbme", v); i >= 0) AddRes(pInfo, XmNselectionPolicy, Policy[i]);
      break;
    }
    case 20: Bool2(XmNtraversalOn, nullptr); break;
    case 21: AddRes(pInfo, XmNshadowThickness, GetNumber()); break;
    // no(...) and Dt(...) keep their raw text for XmtNewPromptDialog, which alone reads them.
    case 22: XmtFreeStr(pInfo->pNo), pInfo->pNo = GetSavedValues(); break;
    case 23: XmtFreeStr(pInfo->pDt), pInfo->pDt = GetSavedValues(); break;
    case 24: {
      GetValue(&v);
      static const int Policy[] = {XmRESIZE_ANY, XmRESIZE_NONE, XmRESIZE_GROW};
      if (int i = IndexOf("ang", v); i >= 0) AddRes(pInfo, XmNresizePolicy, Policy[i]);
      break;
    }
    case 25: {
      GetValue(&v);
      if (!v.empty() && strchr("cv", v[0]))
        AddRes(pInfo, XmNvisualPolicy, v[0] == 'c' ? XmCONSTANT : XmVARIABLE);
      break;
    }
    default: break;
  }
}

// Reads one attribute token at the read position.
static std::string ReadAttrToken() {
  std::string t;
  // The "(" is not consumed, so it is still at the read position for the reader of the attribute's
  // argument.
  while (*pNewDesc && !IsBlank(*pNewDesc) && *pNewDesc != '(') {
    char c = *pNewDesc++;
    t += c;
    if (strchr(SingleCharArgs, c) && !(*pNewDesc && strchr(SingleCharArgs2, *pNewDesc))) break;
  }
  return t;
}

static void ReadAttributes(XmtInfo* pInfo, int Flags) {
  for (;;) {
    while (IsBlank(*pNewDesc)) pNewDesc++;
    char c = *pNewDesc;
    // The end of text, "{" and "}" end the attributes without being consumed, so the caller still
    // sees them. ";" is consumed.
    if (!c || c == '{' || c == '}') return;
    if (c == ';') {
      pNewDesc++;
      return;
    }
    std::string Token = ReadAttrToken();
    if (Token.size() == 1) {
      // An unknown one-character token is passed to FillSingle, which ignores it; an unknown
      // longer token gets index 0 and is dropped.
      FillSingle(pInfo, Token[0], Flags);
    } else if (!Token.empty()) {
      if (int i = FindToken(Token.c_str(), CompoundArgs)) FillCompound(pInfo, i);
    }
    // Discards any parenthesised argument the reader left unread, so an unknown attribute such as
    // "zz(1,2)" is skipped whole.
    SkipArg();
  }
}

// The text of style N read as further attributes of this object.
static void ApplyStyle(XmtInfo* pInfo, int N, int Flags) {
  const char* pStyle = XmtGetMacro(N);
  if (!pStyle) return;
  // StyleUses restarts only for the outermost style, so the limit counts every style nested inside
  // it.
  if (StyleDepth == 0) StyleUses = 0;
  if (++StyleUses > XmtStyleUseMax) {
    if (StyleUses == XmtStyleUseMax + 1) Warn(XmtWarnUses, "styles", XmtStyleUseMax);
    return;
  }
  if (StyleDepth >= XmtNestMax) {
    char Where[16];
    snprintf(Where, sizeof Where, "style %d", N);
    Warn(XmtWarnNest, XmtNestMax, Where);
    return;
  }
  // An own copy: the style may be redefined while it is read.
  char* pCopy = XmtSaveStr("%s", pStyle);
  const char* pSaved = pNewDesc;
  pNewDesc = pCopy;
  StyleDepth++;
  // Flags bit 8 goes with the style's attributes into nested styles and labels.
  ReadAttributes(pInfo, Flags | 8);
  StyleDepth--;
  pNewDesc = pSaved;
  XmtFreeStr(pCopy);
}

// The empty action behind DummyKeyTrans: keys reach it and do nothing.
static void DummyKeyHandler(Widget, XEvent*, String*, Cardinal*) {}

void XmtFillInfo(XmtInfo* pInfo, int Flags) {
  // Flags bits: 8 keeps the record and its name and only adds attributes (used by "OS"); 4 keeps
  // the type across the clear; 16 leaves out the no-traversal resources (dialogs, main windows); 1
  // asks for a plain label.
  if (!(Flags & 8)) {
    unsigned char Type = pInfo->Type;
    ClearInfo(pInfo);
    if (Flags & 4) pInfo->Type = Type;
    CopyLimited(pInfo->Name, XmtNameMax, GetWord(), "name", "");
    // Unless flDefaultTabGroup is set, each object becomes an exclusive tab group. flNoTraversal
    // then replaces that with XmNONE, because AddRes keeps one value per name.
    if (!flDefaultTabGroup) AddRes(pInfo, XmNnavigationType, XmEXCLUSIVE_TAB_GROUP);
    if (flNoTraversal && !(Flags & 16)) {
      AddRes(pInfo, XmNnavigationType, XmNONE);
      AddRes(pInfo, XmNtraversalOn, False);
      // The action is registered and the table parsed once per process, and only after
      // XtAppContext exists. Until then no translations are overridden.
      if (!DummyKeyTrans && AppContext) {
        static XtActionsRec Actions[] = {{const_cast<char*>("DummyKeyHandler"), DummyKeyHandler}};
        XtAppAddActions(AppContext, Actions, 1);
        DummyKeyTrans = XtParseTranslationTable(
            "#replace\n<KeyDown>: DummyKeyHandler()\n<KeyUp>: DummyKeyHandler()\n");
      }
    }
  }
  ReadAttributes(pInfo, Flags);
}

// ----------------------------------------------------------------- objects
static bool IsDialogType(int Type) { return Type >= XmtDataEntryDialog && Type <= XmtFormDialog; }

// The widget an object is made under: its own, or the application shell.
static Widget ParentWidget(XmtData* pParent) {
  // Falls back to the widget of AppWin and then to AppShell. It is null before any window exists.
  if (pParent && pParent->W) return pParent->W;
  return AppWin && AppWin->W ? AppWin->W : AppShell;
}

// Whether W is a pull-down or pop-up menu pane.
static bool IsMenuPane(Widget W) {
  if (!W || !XmIsRowColumn(W)) return false;
  unsigned char Kind = 0;
  XtVaGetValues(W, XmNrowColumnType, &Kind, nullptr);
  return Kind == XmMENU_PULLDOWN || Kind == XmMENU_POPUP;
}

// Menu panes and the items in them keep the navigation Motif gives them:
// made tab groups, the arrow keys of a posted menu find no next item (and
// with the menu posted from the keyboard Motif's traversal crashed).
static void KeepMenuNavigation(int Type, Widget Parent, XmtInfo* pInfo) {
  // Only a menu, or an object whose parent is a menu pane, is changed. Because AddRes never stores
  // a name twice, one removal clears the setting, and the last resource fills the freed slot.
  if (Type != XmtMenu && !IsMenuPane(Parent)) return;
  for (int i = 0; i < pInfo->ResCnt; i++)
    if (strcmp(pInfo->Res[i].name, XmNnavigationType) == 0) {
      pInfo->Res[i] = pInfo->Res[--pInfo->ResCnt];
      return;
    }
}

// A dialog is a shell of its own and would draw in the toolkit's default
// font: it takes the main window's fonts that its description does not set.
static void InheritShellFonts(XmtInfo* pInfo) {
  if (!AppShell) return;
  // A font already set by the description is kept. A font the shell does not hold is read back as
  // null and adds nothing.
  for (const char* pRes : {XmNbuttonFontList, XmNlabelFontList, XmNtextFontList}) {
    bool Set = false;
    for (int i = 0; i < pInfo->ResCnt; i++) Set = Set || strcmp(pInfo->Res[i].name, pRes) == 0;
    XmFontList Fonts = nullptr;
    if (!Set) XtVaGetValues(AppShell, pRes, &Fonts, nullptr);
    if (Fonts) AddRes(pInfo, pRes, reinterpret_cast<XtArgVal>(Fonts));
  }
}

// Creates the Motif widget of a type with the record's resources; null
// without a display or a parent.
static Widget CreateWidget(int Type, Widget Parent, XmtInfo* pInfo) {
  // Types without a case here, such as the prompt dialogs, shells and images, also give null.
  if (!AppDisplay || !Parent) return nullptr;
  KeepMenuNavigation(Type, Parent, pInfo);
  if (Type == XmtBBDialog || Type == XmtFormDialog) InheritShellFonts(pInfo);
  char* pName = const_cast<char*>(pInfo->Name[0] ? pInfo->Name : "xmt");
  Arg* a = pInfo->Res;
  Cardinal n = static_cast<Cardinal>(pInfo->ResCnt);
  switch (Type) {
    case XmtBBDialog: return XmCreateBulletinBoardDialog(Parent, pName, a, n);
    case XmtDialogShell: return XmCreateDialogShell(Parent, pName, a, n);
    case XmtFormDialog: return XmCreateFormDialog(Parent, pName, a, n);
    case XmtDraw:
    case XmtPicture: return XmCreateDrawingArea(Parent, pName, a, n);
    case XmtPushBut: return XmCreatePushButton(Parent, pName, a, n);
    case XmtRadioBox: return XmCreateRadioBox(Parent, pName, a, n);
    case XmtListBut: return XmCreateOptionMenu(Parent, pName, a, n);
    case XmtCreatedListBut:
      // The added resource changes ResCnt, so this call passes the record's resources again rather
      // than a and n, which were taken before the addition.
      AddRes(pInfo, XmNrowColumnType, XmMENU_OPTION);
      return XmCreateRowColumn(Parent, pName, pInfo->Res, static_cast<Cardinal>(pInfo->ResCnt));
    case XmtToggleBut: return XmCreateToggleButton(Parent, pName, a, n);
    case XmtCascadeBut: return XmCreateCascadeButton(Parent, pName, a, n);
    case XmtButtonBox:
    case XmtBox: return XmCreateRowColumn(Parent, pName, a, n);
    case XmtListBox:
    case XmtListBoxMS: return XmCreateScrolledList(Parent, pName, a, n);
    case XmtForm:
    case XmtTabForm: return XmCreateForm(Parent, pName, a, n);
    case XmtBoard: return XmCreateBulletinBoard(Parent, pName, a, n);
    case XmtPanedBox: return XmCreatePanedWindow(Parent, pName, a, n);
    case XmtScrolledArea: return XmCreateScrolledWindow(Parent, pName, a, n);
    case XmtMenuBar: return XmCreateMenuBar(Parent, pName, a, n);
    case XmtMenu: return XmCreatePulldownMenu(Parent, pName, a, n);
    case XmtSeperator: return XmCreateSeparator(Parent, pName, a, n);
    case XmtText:
      // Height > 1 gives a scrolled multi-line text; otherwise a single-line text field is made.
      return pInfo->Height > 1 ? XmCreateScrolledText(Parent, pName, a, n)
                               : XmCreateTextField(Parent, pName, a, n);
    case XmtPasswd: return XmCreateTextField(Parent, pName, a, n);
    case XmtLabel: return XmCreateLabel(Parent, pName, a, n);
    default: return nullptr;
  }
}

XmtData* XmtNewData(const char* pName, int Type, Widget W, const XmtInfo* pInfo, XmtData* pParent) {
  InitTables();
  XmtData* pData = NewRec<XmtData>();
  if (!pData) return nullptr;
  pData->pName = XmtSaveStr("%s", pName ? pName : "");
  pData->Type = Type & ~XmtNoIdBit;
  pData->W = W;
  // The callback and application data are those current at creation. XmtNewMenuItem swaps AppCB
  // and pAppData to give items their menu's.
  pData->pCallback = AppCB;
  pData->pAppData = pAppData;
  pData->pParent = pParent;
  pData->Seq = ++ObjectSeq;
  pData->pMadeBefore = pLastMade;
  pLastMade = pData;
  pData->flPart = flMakingParts;
  // An id of its own is used once; the parts of a composite share one id.
  if (pInfo && pInfo->flId) {
    pData->Id = pInfo->Id;
  } else if (SpecifiedAppCBValue >= 0) {
    pData->Id = SpecifiedAppCBValue;
  } else {
    pData->Id = AppCBValue;
    if (!(Type & XmtNoIdBit)) AppCBValue++;
  }
  if (pInfo && pInfo->pFormat) pData->pFormat = XmtSaveStr("%s", pInfo->pFormat);
  // A false result from PushHashNode is reported as a full table; the object still exists but
  // cannot be found by name.
  if (pData->pName[0] && !PushHashNode(XmtTable, pData->pName, &pData, sizeof pData))
    Warn(XmtWarnFull, pData->pName);
  if (W) PushHashNode(XmtObjects, HashIntKey(reinterpret_cast<long>(W)), &pData, sizeof pData);
  pNewObjectData = pData;
  if (pXmtCreateHook) pXmtCreateHook(pData, pInfo);
  // The create event is sent straight to the callback, so neither format processing nor password
  // handling applies to it.
  if (flCreateCallback && pData->pCallback) {
    XmtEvent Event;
    memset(&Event, 0, sizeof Event);
    Event.pName = pData->pName;
    Event.Id = pData->Id;
    Event.Reason = XmtCR_CREATE;
    Event.W = W;
    Event.pAppData = pData->pAppData;
    pData->pCallback(&Event);
  }
  return pData;
}

// Enter and leave handlers of the "me" and "ml" keys.
static void CrossingHandler(Widget W, XtPointer pClient, XEvent* pEvent, Boolean*) {
  XmtData* pData = static_cast<XmtData*>(pClient);
  XmtEvent Event;
  memset(&Event, 0, sizeof Event);
  Event.pName = pData->pName;
  Event.Id = pData->Id;
  // Entering counts as XmtCR_FOCUS and leaving as XmtCR_LOSING_FOCUS. The event goes through
  // XmtDispatch, so format and password handling apply.
  Event.Reason = pEvent->type == EnterNotify ? XmtCR_FOCUS : XmtCR_LOSING_FOCUS;
  Event.W = W;
  Event.pAppData = pData->pAppData;
  XmtDispatch(pData, &Event);
}

void SetCallBack(XmtData* pData, const char* pKeys) {
  static const char* const Resources[] = {
      nullptr, nullptr, XmNexposeCallback, XmNinputCallback, XmNresizeCallback, XmNactivateCallback,
      XmNmodifyVerifyCallback, XmNmotionVerifyCallback, XmNfocusCallback, XmNlosingFocusCallback,
      XmNbrowseSelectionCallback, XmNsingleSelectionCallback, XmNmultipleSelectionCallback,
      XmNdefaultActionCallback, XmNextendedSelectionCallback, XmNpopupCallback, XmNpopdownCallback,
      XmNdisarmCallback, XmNarmCallback, XmNtraversalCallback, XmNhelpCallback, XmNinputCallback,
      XmNexposeCallback, XmNresizeCallback};
  // Does nothing for an object without a widget. Each key adds its own callback, so calling twice
  // with the same key registers the callback twice.
  if (!pData || !pData->W || !pKeys) return;
  for (const std::string& Key : XmtSplitList(pKeys, ',', 1)) {
    // Example: "a,fg" adds XmtEventHandler to the activate and focus callbacks. Unknown keys give
    // 0 and are skipped.
    int i = FindToken(Key.c_str(), CBKeyList);
    if (i == 1 || i == 2) {
      XtAddEventHandler(pData->W, i == 1 ? EnterWindowMask : LeaveWindowMask, False, CrossingHandler, pData);
    } else if (i >= 3 && i <= 5) {
      // The picture keys "pe", "pi" and "ps" use the same expose, input and resize callbacks as
      // "e", "i" and "s", but with the picture handler.
      XtAddCallback(pData->W, Resources[i - 1], XmtPictureEventHandler, pData);
    } else if (i > 5 && i <= static_cast<int>(std::size(Resources))) {
      XtAddCallback(pData->W, Resources[i - 1], XmtEventHandler, pData);
    }
  }
}

static int MapReason(int Reason) {
  switch (Reason) {
    // Several Motif reasons share one reason here: activate and single selection both become
    // XmtCR_DEFAULT, and a value change and a text modification both become XmtCR_CHANGED.
    case XmCR_HELP: return XmtCR_HELP;
    case XmCR_VALUE_CHANGED: return XmtCR_CHANGED;
    case XmCR_ACTIVATE: return XmtCR_DEFAULT;
    case XmCR_ARM: return XmtCR_ARM;
    case XmCR_DISARM: return XmtCR_DISARM;
    case XmCR_MAP: return XmtCR_MAP;
    case XmCR_UNMAP: return XmtCR_UNMAP;
    case XmCR_FOCUS: return XmtCR_FOCUS;
    case XmCR_LOSING_FOCUS: return XmtCR_LOSING_FOCUS;
    case XmCR_MODIFYING_TEXT_VALUE: return XmtCR_CHANGED;
    case XmCR_MOVING_INSERT_CURSOR: return XmtCR_MOTION;
    case XmCR_SINGLE_SELECT: return XmtCR_DEFAULT;
    case XmCR_OK: return XmtCR_OK;
    case XmCR_CANCEL: return XmtCR_CANCEL;
    case XmCR_APPLY: return XmtCR_APPLY;
    case XmCR_EXPOSE: return XmtCR_EXPOSE;
    case XmCR_RESIZE: return XmtCR_RESIZE;
    case XmCR_INPUT: return XmtCR_INPUT;
    case XmCR_CREATE: return XmtCR_CREATE;
    case XmCR_OBSCURED_TRAVERSAL: return XmtCR_OBSCURED_TRAVERSAL;
    default: return XmtCR_OTHER;
  }
}

// The number after the last "_" of a name, or 0 when there is none.
static int NameNumber(const char* pName) {
  // Examples: "menu_12" gives 12, "a_3_b_4" gives 4, and "menu_x" or a name without "_" gives 0.
  const char* p = pName ? strrchr(pName, '_') : nullptr;
  return p && isdigit(static_cast<unsigned char>(p[1])) ? atoi(p + 1) : 0;
}

// The object a menu item belongs to: its name up to the last "_".
static XmtData* ItemOwner(const XmtData* pItem) {
  // Example: the item "Fruit_3" belongs to the object "Fruit". An item without "_", or whose owner
  // is not registered, gives null.
  const char* p = strrchr(pItem->pName, '_');
  if (!p) return nullptr;
  std::string Owner(pItem->pName, static_cast<size_t>(p - pItem->pName));
  return XmtFindObject(Owner.c_str());
}

static std::string XmStringText(XmString s) {
  std::string Out;
  if (!s) return Out;
  // Only the text segments are taken.
  char* p = static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  if (p) {
    Out = p;
    XtFree(p);
  }
  return Out;
}

// Takes down the pull-downs of a menu after a choice: "<menu>_pd" and the
// cascaded blocks "<menu>_sm<i>" (a choice in a block left the first
// pull-down posted, holding the keyboard).
static void HideMenuPanes(const XmtData* pMenu) {
  std::string Name = std::string(pMenu->pName) + "_pd";
  // Stops at the first name that is not registered, so "_sm" panes are found only while their
  // numbers run on without a gap, as XmtNewListObjects makes them.
  for (int i = 1; XmtData* p = XmtFindObject(Name.c_str()); i++) {
    if (p->W && XtIsManaged(p->W)) XtUnmanageChild(p->W);
    Name = std::string(pMenu->pName) + "_sm" + std::to_string(i);
  }
}

// The current text of a text or password widget (XtMalloc'd).
static char* WidgetText(Widget W) {
  // The caller frees the result with XtFree.
  return XmIsTextField(W) ? XmTextFieldGetString(W) : XmTextGetString(W);
}

void XmtDispatch(XmtData* pData, XmtEvent* pEvent) {
  if (!pData) return;
  // Typed characters of a password field never reach the application.
  if (pData->Type == XmtPasswd && pEvent->pDoit) {
    XmtPasswdVerify(pData, pEvent);
    return;
  }
  if (pData->pFormat && *pData->pFormat && pEvent->Reason != XmtCR_CREATE) {
    XmtProcessFormat(pData, pEvent, pEvent->pCallData);
    return;
  }
  if (pData->pCallback) pData->pCallback(pEvent);
}

void XmtEventHandler(Widget W, XtPointer pClient, XtPointer pCall) {
  XmtData* pData = static_cast<XmtData*>(pClient);
  if (!pData) return;
  XmAnyCallbackStruct* pAny = static_cast<XmAnyCallbackStruct*>(pCall);
  XmtEvent Event;
  memset(&Event, 0, sizeof Event);
  Event.pName = pData->pName;
  Event.Id = pData->Id;
  Event.W = W;
  Event.pAppData = pData->pAppData;
  Event.pCallData = pCall;
  Event.Reason = pAny ? MapReason(pAny->reason) : XmtCR_OTHER;
  // The event points into these locals and into ListBuf, so what it carries is valid only while it
  // is dispatched; a callback must copy anything it keeps.
  std::string Typed, Text;  // texts the event points at while it is handled
  std::vector<char> ListBuf;
  switch (pData->Type) {
    case XmtText:
    case XmtPasswd: {
      // The text object's value is refreshed on each of its events. The previous copy is freed
      // with XtFree because WidgetText returns toolkit memory.
      if (pData->Type == XmtText) {
        XtFree(pData->Value.pText);
        pData->Value.pText = WidgetText(W);
      }
      if (Event.Reason == XmtCR_DEFAULT) {
        // On activation a password field passes pSecret and a text object passes its whole current
        // text.
        Event.Value.pText = pData->Type == XmtPasswd ? pData->pSecret : pData->Value.pText;
      } else if (pAny && (pAny->reason == XmCR_MODIFYING_TEXT_VALUE || pAny->reason == XmCR_MOVING_INSERT_CURSOR)) {
        XmTextVerifyCallbackStruct* pV = static_cast<XmTextVerifyCallbackStruct*>(pCall);
        Event.CurrInsert = static_cast<int>(pV->currInsert);
        Event.NewInsert = static_cast<int>(pV->newInsert);
        Event.StartPos = static_cast<int>(pV->startPos);
        Event.EndPos = static_cast<int>(pV->endPos);
        Event.pDoit = &pV->doit;
        // For a modification, the typed text and its length (Value2) are passed. Insertion cursor
        // moves carry only the positions.
        if (pAny->reason == XmCR_MODIFYING_TEXT_VALUE && pV->text && pV->text->ptr && pV->text->length > 0)
          Typed.assign(pV->text->ptr, static_cast<size_t>(pV->text->length));
        if (pAny->reason == XmCR_MODIFYING_TEXT_VALUE) {
          Event.Value.pText = const_cast<char*>(Typed.c_str());
          Event.Value2 = static_cast<intptr_t>(Typed.size());
        }
      }
      break;
    }
    case XmtDataEntryDialog:
    case XmtFileDialog:
      if (Event.Reason == XmtCR_OK || Event.Reason == XmtCR_APPLY) {
        Text = XmStringText(static_cast<XmSelectionBoxCallbackStruct*>(pCall)->value);
        Event.Value.pText = const_cast<char*>(Text.c_str());
      }
      break;
    case XmtToggleBut: {
      // The state is 0 or 1. XmtSelectIcon shows the icon for that state.
      int Set = XmToggleButtonGetState(W) ? 1 : 0;
      pData->PrevValue = pData->Value;
      pData->Value.i = Set;
      Event.Index = Set;
      XmtSelectIcon(pData, Set);
      break;
    }
    case XmtCascadeBut:
    // Example: the item "bar_3" gives index 2. A name without a trailing number gives -1.
    case XmtButtonBox: Event.Index = NameNumber(pData->pName) - 1; break;
    case XmtListBox: {
      XmListCallbackStruct* pL = static_cast<XmListCallbackStruct*>(pCall);
      int* pPos = nullptr;
      int Cnt = 0;
      Event.Index = 0;
      // The first selected position, counted from 0. With nothing selected, the index is 0.
      if (XmListGetSelectedPos(W, &pPos, &Cnt) && Cnt > 0) Event.Index = pPos[0] - 1;
      XtFree(reinterpret_cast<char*>(pPos));
      pData->PrevValue = pData->Value;
      pData->Value.i = Event.Index;
      if (pL && pL->item) Text = XmStringText(pL->item);
      Event.Value.pText = const_cast<char*>(Text.c_str());
      break;
    }
    case XmtListBoxMS: {
      XmListCallbackStruct* pL = static_cast<XmListCallbackStruct*>(pCall);
      intptr_t Mask = 0;
      // ListBuf collects each selected item's text with a terminating NUL, followed by one more
      // NUL at the end. Example: with positions 1 and 3 selected, Mask is binary 101, that is 5.
      for (int i = 0; pL && i < pL->selected_item_count; i++) {
        std::string Item = XmStringText(pL->selected_items[i]);
        ListBuf.insert(ListBuf.end(), Item.begin(), Item.end());
        ListBuf.push_back(0);
        // The first four selections set bit position-1 of the value; a
        // position past the width of the value sets none.
        int Pos = pL->selected_item_positions ? pL->selected_item_positions[i] : 0;
        if (i < 4 && Pos >= 1 && Pos <= static_cast<int>(sizeof(intptr_t) * 8 - 1))
          Mask |= static_cast<intptr_t>(1) << (Pos - 1);
      }
      ListBuf.push_back(0);
      PutMem(pData->pSelBuf);
      pData->pSelBuf = static_cast<char*>(GetMem(ListBuf.size()));
      if (pData->pSelBuf) memcpy(pData->pSelBuf, ListBuf.data(), ListBuf.size());
      pData->SelBufLen = static_cast<int>(ListBuf.size());
      Event.pListBuf = pData->pSelBuf;
      Event.pSelPositions = pL ? pL->selected_item_positions : nullptr;
      Event.SelCnt = pL ? pL->selected_item_count : 0;
      pData->PrevValue = pData->Value;
      pData->Value.i = Mask;
      Event.Value.i = Mask;
      break;
    }
    case XmtRadioBox:
    case XmtListBut:
    case XmtCreatedListBut: {
      // Objects made as menu items have a nonzero ItemNo. For the menu object itself, or an item
      // without one, the event goes on unchanged.
      if (!pData->ItemNo) break;
      // A radio toggle that is turning off sends no event, so one choice gives one event.
      if (pData->Type == XmtRadioBox && !XmToggleButtonGetState(W)) return;
      XmtData* pMenu = ItemOwner(pData);
      // The event is reported as the owner menu's: its name, id and data, the item's index counted
      // from 0, and the item's label as the value.
      Event.Index = pData->ItemNo - 1;
      char* pLabel = XmtGetLabel(pData->pName);
      Text = pLabel ? pLabel : "";
      XmtFreeStr(pLabel);
      Event.Value.pText = const_cast<char*>(Text.c_str());
      if (!pMenu) break;
      Event.pName = pMenu->pName;
      Event.Id = pMenu->Id;
      Event.pAppData = pMenu->pAppData;
      pMenu->PrevValue = pMenu->Value;
      pMenu->Value.i = Event.Index;
      XmtSelectIcon(pMenu, Event.Index);
      // Option menus take down their pull-downs and return keyboard traversal to the menu's widget
      // after a choice.
      if (pMenu->Type != XmtRadioBox) HideMenuPanes(pMenu);
      if (pMenu->Type != XmtRadioBox && pMenu->W) XmProcessTraversal(pMenu->W, XmTRAVERSE_CURRENT);
      // The owner's format or callback handles the event.
      pData = pMenu;
      break;
    }
    default: break;
  }
  XmtDispatch(pData, &Event);
}

// ------------------------------------------------------- window closing
// The button that the window manager's close of a window presses, by the
// name of the window's object.
static std::map<std::string, std::string> CloseButtons;

void XmtSetCloseButton(const char* pWindow, const char* pButton) {
  if (!pWindow || !*pWindow) return;
  // An empty or null button removes the window's entry, so the default close handling applies
  // again.
  if (pButton && *pButton)
    CloseButtons[pWindow] = pButton;
  else
    CloseButtons.erase(pWindow);
}

static void PressButton(Widget B) {
  XmPushButtonCallbackStruct Cb;
  memset(&Cb, 0, sizeof Cb);
  // The callbacks are called directly, without arm or disarm. XmtEventHandler maps the activate
  // reason to XmtCR_DEFAULT.
  Cb.reason = XmCR_ACTIVATE;
  Cb.click_count = 1;
  XtCallCallbacks(B, XmNactivateCallback, &Cb);
}

// WM_DELETE_WINDOW on the shell of the object pClient: the window's own
// button, a message or prompt box's Cancel (OK when Cancel is hidden), a
// side window taken down, a main window's event loop ended.
static void CloseWindow(Widget, XtPointer pClient, XtPointer) {
  XmtData* pData = static_cast<XmtData*>(pClient);
  if (!pData || !pData->W) return;
  // A registered close button takes priority over every other close action.
  auto It = CloseButtons.find(pData->pName);
  XmtData* pButton = It == CloseButtons.end() ? nullptr : XmtFindObject(It->second.c_str());
  if (pButton && pButton->W) {
    PressButton(pButton->W);
    return;
  }
  Widget W = pData->W;
  if (XmIsMessageBox(W) || XmIsSelectionBox(W)) {
    Widget Cancel = XmIsMessageBox(W) ? XmMessageBoxGetChild(W, XmDIALOG_CANCEL_BUTTON)
                                      : XmSelectionBoxGetChild(W, XmDIALOG_CANCEL_BUTTON);
    // A Cancel button hidden by no(cancel) is not managed, so OK is sent instead. The box is
    // unmanaged before the callback runs.
    bool UseCancel = Cancel && XtIsManaged(Cancel);
    XmSelectionBoxCallbackStruct Cb;
    memset(&Cb, 0, sizeof Cb);
    Cb.reason = UseCancel ? XmCR_CANCEL : XmCR_OK;
    XtUnmanageChild(W);
    XtCallCallbacks(W, UseCancel ? XmNcancelCallback : XmNokCallback, &Cb);
  } else if (pData->Type == XmtMainWindow || pData->Type == XmtShell) {
    // Main windows and application shells only set flExitMainLoop; the event loop ends the
    // program's windows.
    flExitMainLoop = 1;
  } else if (XtIsShell(W)) {
    XtPopdown(W);
  } else {
    XtUnmanageChild(W);
  }
}

// Makes the window manager's close of Shell reach CloseWindow for pData
// instead of unmapping or destroying the window behind the program's back.
static void WatchClose(Widget Shell, XmtData* pData) {
  // Only vendor shells take window manager protocols. XmDO_NOTHING stops the toolkit from
  // unmapping or destroying the shell itself.
  if (!Shell || !pData || !XtIsVendorShell(Shell)) return;
  Atom Delete = XmInternAtom(XtDisplay(Shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
  XtVaSetValues(Shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
  XmAddWMProtocolCallback(Shell, Delete, CloseWindow, pData);
}

// Applies what a made widget needs after creation: callbacks, management,
// hiding, translations.
static void FinishObject(XmtData* pData, XmtInfo* pInfo, const char* pCBResource) {
  Widget W = pData->W;
  if (!W) return;
  if (pCBResource) XtAddCallback(W, pCBResource, XmtEventHandler, pData);
  // A password field always gets the modify verify callback, so that each typed character reaches
  // XmtPasswdVerify.
  if (pData->Type == XmtPasswd) SetCallBack(pData, "c");
  SetCallBack(pData, pInfo->CBKeys);
  int Type = pData->Type;
  // Dialogs stay unmanaged until the application shows them. Option menus are managed later by
  // XmtBuildObject once their pull-down is attached, and pull-down menus are shown through their
  // cascades.
  bool Manage = !IsDialogType(Type) && Type != XmtListBut && Type != XmtMenu;
  if (IsDialogType(Type)) WatchClose(Type == XmtDialogShell ? W : XtParent(W), pData);
  if (Manage) XtManageChild(W);
  if (pInfo->flHide) {
    // Inside a composite, H only raises flHideObject, and the builder then hides the whole
    // composite. Objects not managed here are not hidden either.
    if (flInComposite)
      flHideObject = 1;
    else if (Manage)
      XtUnmanageChild(W);
  }
  // Only objects made while flNoTraversal is set, and after DummyKeyTrans exists, swallow their
  // keys.
  if (flNoTraversal && DummyKeyTrans) XtOverrideTranslations(W, DummyKeyTrans);
}

XmtData* XmtNewSimpleObject(int Type, XmtData* pParent, const char* pCBResource) {
  XmtInfo Info;
  memset(&Info, 0, sizeof Info);
  InfoGuard Guard{&Info};
  int Plain = Type & ~XmtNoIdBit;
  Info.Type = static_cast<unsigned char>(Type);
  // Dialog shells and form or bulletin board dialogs get flag 16, so the no-traversal resources
  // are left out for them.
  XmtFillInfo(&Info, 4 | (Plain == XmtBBDialog || Plain == XmtDialogShell || Plain == XmtFormDialog ? 16 : 0));
  if (Info.pParentOverride) pParent = Info.pParentOverride;
  if (Plain == XmtCascadeBut && BarPullDownMenu && BarPullDownMenu->W)
    AddRes(&Info, XmNsubMenuId, reinterpret_cast<XtArgVal>(BarPullDownMenu->W));
  XmString* pItems = nullptr;
  if ((Plain == XmtListBox || Plain == XmtListBoxMS) && Info.pList) {
    int Cnt = 0;
    // XmtGenStringTable's item table is passed as XmNitems and freed as soon as the widget is
    // made.
    pItems = XmtGenStringTable(Info.pList, &Cnt);
    AddRes(&Info, XmNitems, reinterpret_cast<XtArgVal>(pItems));
    AddRes(&Info, XmNitemCount, Cnt);
  }
  Widget W = CreateWidget(Plain, ParentWidget(pParent), &Info);
  XmtFreeStringTable(pItems);
  // The type is passed with its XmtNoIdBit, so XmtNewData can tell whether to advance the id.
  XmtData* pData = XmtNewData(Info.Name, Type, W, &Info, pParent);
  if (!pData) return nullptr;
  if (Info.pIcons) pData->pIcons = XmtSaveStr("%s", Info.pIcons);
  if (Plain == XmtPicture) XmtInitPicture(pData, &Info);
  FinishObject(pData, &Info, pCBResource);
  return pData;
}

XmtData* XmtNewWidget(const char* pDesc, int Type, XmtData* pParent, const char* pCBResource) {
  // Reads a generated description instead of the main text and then restores the read position, so
  // the outer reading continues where it stopped.
  const char* pSaved = pNewDesc;
  pNewDesc = pDesc;
  XmtData* pData = XmtNewSimpleObject(Type, pParent, pCBResource);
  pNewDesc = pSaved;
  return pData;
}

std::string GenDesc(const XmtInfo* pInfo, int Selector, const char* pSuffix) {
  std::string Out;
  auto Add = [&](const char* p) {
    if (!p || !*p) return;
    if (!Out.empty()) Out += ' ';
    Out += p;
  };
  // Selector bits: 32 adds the name, 64 the label as l(...), the low four bits part group n, 128
  // the format and 256 the list. Group 0 is always added. Example: name "Sz", label "Size", group
  // 0 "bo(1)", Selector 32|64 and suffix "_L bo(0)" give "Sz_L bo(0) l(Size) bo(1);", where bo(1)
  // replaces bo(0).
  if (Selector & 32) Out = pInfo->Name;
  if (pSuffix) Out += pSuffix;
  // The label is kept raw by XmtFillInfoDesc, so escaped commas and parentheses survive being read
  // again.
  if (Selector & 64) Add(("l(" + std::string(pInfo->Label) + ")").c_str());
  Add(pInfo->pGroup[0]);
  if (int n = Selector & 15) Add(pInfo->pGroup[n]);
  if ((Selector & 256) && pInfo->pList) Add(("L(" + std::string(pInfo->pList) + ")").c_str());
  if ((Selector & 128) && pInfo->pFormat) Add(("f(" + std::string(pInfo->pFormat) + ")").c_str());
  return Out + ";";
}

// Pre-reads a composite object's text up to ";" or "{": the name, the plain
// label, list, format, icon list and part groups 1..9; everything else, as
// written, goes to group 0.
static void XmtFillInfoDesc(XmtInfo* pInfo) {
  ClearInfo(pInfo);
  CopyLimited(pInfo->Name, XmtNameMax, GetWord(), "name", "");
  std::string Group0;
  std::string v;
  for (;;) {
    while (IsBlank(*pNewDesc)) pNewDesc++;
    char c = *pNewDesc;
    if (!c || c == '{' || c == '}') break;
    if (c == ';') {
      pNewDesc++;
      break;
    }
    const char* pStart = pNewDesc;
    // An escaped pair goes to group 0 as written.
    if (c == '\\' && pNewDesc[1]) {
      pNewDesc += 2;
      Group0 += std::string(pStart, 2) + ' ';
      continue;
    }
    std::string Token = ReadAttrToken();
    // These four attributes are taken out of group 0 with their raw text: the label applies to the
    // label part, and the list, format and icons are used by the builders.
    if (Token == "l" || Token == "L" || Token == "f" || Token == "i") {
      GetValuesRaw(&v, true);
      if (Token == "l") {
        pInfo->flLabel = 1;
        CopyLimited(pInfo->Label, XmtLabelMax, v, "label", pInfo->Name);
      } else {
        char*& p = Token == "L" ? pInfo->pList : Token == "f" ? pInfo->pFormat : pInfo->pIcons;
        XmtFreeStr(p);
        p = Token == "i" ? XmtSaveStr("i(%s)", v.c_str()) : XmtSaveStr("%s", v.c_str());
      }
      continue;
    }
    if (Token == "<") {
      int n = isdigit(static_cast<unsigned char>(*pNewDesc)) ? *pNewDesc++ - '0' : 0;
      std::string Group;
      while (*pNewDesc && *pNewDesc != '>') {
        if (*pNewDesc == '\\' && pNewDesc[1]) Group += *pNewDesc++;
        Group += *pNewDesc++;
      }
      if (*pNewDesc == '>') pNewDesc++;
      // "<0 ... >", or "<" with no digit, adds its contents to group 0 without the brackets, so
      // they apply to every part.
      if (n == 0) {
        Group0 += Group + ' ';
      } else {
        XmtFreeStr(pInfo->pGroup[n]);
        pInfo->pGroup[n] = XmtSaveStr("%s", Group.c_str());
      }
      continue;
    }
    // A character that starts no token, such as a stray ")", is dropped.
    if (Token.empty() && *pNewDesc != '(') {
      pNewDesc++;
      continue;
    }
    SkipArg();
    // Any other attribute goes to group 0 as written, with its argument, and is later given to
    // each part by GenDesc.
    Group0 += std::string(pStart, static_cast<size_t>(pNewDesc - pStart)) + ' ';
  }
  while (!Group0.empty() && Group0.back() == ' ') Group0.pop_back();
  if (!Group0.empty()) pInfo->pGroup[0] = XmtSaveStr("%s", Group0.c_str());
}

// The items of an L(...) list as buttons of ItemType under pUnder, named
// "<name>_<n>", with the part group Group; an option menu splits its items
// into cascades of 20.
static int XmtNewListObjects(XmtInfo* pInfo, XmtData* pUnder, int ItemType, int Group, int MenuType) {
  // Example: the composite "Fruit" with the list "Apple,Pear" makes "Fruit_1 l(Apple) ...;" and
  // "Fruit_2 l(Pear) ...;", each followed by group 0 and group Group.
  std::vector<std::string> Items = XmtSplitList(pInfo->pList, ',', 0);
  const char* pCB = ItemType == XmtToggleBut ? XmNvalueChangedCallback : XmNactivateCallback;
  XmtData* pPane = pUnder;
  int n = 0;
  for (const std::string& Item : Items) {
    n++;
    char Num[16];
    snprintf(Num, sizeof Num, "_%d", n);
    std::string Desc = std::string(pInfo->Name) + Num + " l(" + Item + ")";
    if (pInfo->pGroup[0]) Desc += std::string(" ") + pInfo->pGroup[0];
    if (Group > 0 && Group < 10 && pInfo->pGroup[Group]) Desc += std::string(" ") + pInfo->pGroup[Group];
    Desc += ";";
    // Items are made with XmtNoIdBit; inside a composite they take its id through
    // SpecifiedAppCBValue.
    if (XmtData* pItem = XmtNewWidget(Desc.c_str(), ItemType | XmtNoIdBit, pPane, pCB)) {
      // The item takes the menu's type, so XmtEventHandler handles it as a menu item and reports
      // the choice as the owner's. For a button box, NameNumber gives the index.
      pItem->Type = MenuType;
      pItem->ItemNo = n;
    }
    // After every 20th item of an option menu the rest go into a cascade.
    if (MenuType == XmtListBut && n % 20 == 0 && n < static_cast<int>(Items.size())) {
      char Buf[64];
      snprintf(Buf, sizeof Buf, "_sm%d", n / 20);
      std::string Parts = pInfo->pGroup[0] ? pInfo->pGroup[0] : "";
      XmtData* pSub = XmtNewWidget((pInfo->Name + std::string(Buf) + " " + Parts + ";").c_str(),
                                   XmtMenu | XmtNoIdBit, pPane, nullptr);
      snprintf(Buf, sizeof Buf, "_cb%d", n / 20);
      XmtData* pSaved = BarPullDownMenu;
      BarPullDownMenu = pSub;
      XmtNewWidget((pInfo->Name + std::string(Buf) + " l(==>) " + Parts + ";").c_str(), XmtCascadeBut | XmtNoIdBit,
                   pPane, nullptr);
      BarPullDownMenu = pSaved;
      if (pSub) pPane = pSub;
    }
  }
  return n;
}

XmtData* XmtNewMenuItem(XmtData* pMenu, const char* pAttributes) {
  if (!pMenu || !pMenu->pName) return nullptr;
  int MenuType = pMenu->Type;
  if (MenuType != XmtRadioBox && MenuType != XmtListBut && MenuType != XmtCreatedListBut) return nullptr;
  // The next number after the items already made.
  int n = 1;
  // Probes Name_1, Name_2, ... and takes the first number not registered.
  for (;; n++) {
    std::string Item = std::string(pMenu->pName) + "_" + std::to_string(n);
    if (!XmtFindObject(Item.c_str())) break;
  }
  // P(...) places the item in the menu's "_pd" pull-down. A radio box has no such pane, so the
  // attribute finds nothing and the item goes under pMenu.
  std::string Desc = std::string(pMenu->pName) + "_" + std::to_string(n) + " P(" + pMenu->pName + "_pd) " +
                     (pAttributes ? pAttributes : "") + ";";
  bool Radio = MenuType == XmtRadioBox;
  // Made as the built-in items are: a part with the menu's id, callback and
  // application data.
  XmtCallback SavedCB = AppCB;
  void* pSavedAppData = pAppData;
  int SavedSpecified = SpecifiedAppCBValue;
  unsigned char SavedParts = flMakingParts;
  // The globals are switched so the item gets the menu's callback, data and id, and is marked as a
  // part. They are restored right after.
  AppCB = pMenu->pCallback;
  pAppData = pMenu->pAppData;
  SpecifiedAppCBValue = pMenu->Id;
  flMakingParts = 1;
  XmtData* pItem = XmtNewWidget(Desc.c_str(), (Radio ? XmtToggleBut : XmtPushBut) | XmtNoIdBit, pMenu,
                                Radio ? XmNvalueChangedCallback : XmNactivateCallback);
  AppCB = SavedCB;
  pAppData = pSavedAppData;
  SpecifiedAppCBValue = SavedSpecified;
  flMakingParts = SavedParts;
  if (!pItem) return nullptr;
  // As with the built-in items, the item takes the menu's type and number, so XmtEventHandler
  // reports it as a choice of the menu.
  pItem->Type = MenuType;
  pItem->ItemNo = n;
  return pItem;
}

XmtData* XmtBuildObject(XmtData* pParent, int Type, const char* pParts) {
  XmtInfo Info;
  memset(&Info, 0, sizeof Info);
  InfoGuard Guard{&Info};
  XmtFillInfoDesc(&Info);
  int Plain = Type & ~XmtNoIdBit;
  // All parts share the id of the main widget.
  std::string IdArg;
  int Id;
  // An id(...) in group 0 or group 3 gives the whole composite its id; id(0) takes the current
  // AppCBValue without advancing it.
  if ((Info.pGroup[0] && CopyArg("id", Info.pGroup[0], &IdArg)) ||
      (Info.pGroup[3] && CopyArg("id", Info.pGroup[3], &IdArg))) {
    Id = atoi(IdArg.c_str());
    if (Id == 0) Id = AppCBValue;
  } else {
    Id = AppCBValue;
    if (!(Type & XmtNoIdBit)) AppCBValue++;
  }
  int SavedSpecified = SpecifiedAppCBValue;
  unsigned char SavedComposite = flInComposite;
  // Every part made from here on shares Id, because SpecifiedAppCBValue takes precedence in
  // XmtNewData for parts without their own id.
  SpecifiedAppCBValue = Id;
  flInComposite = 1;
  flHideObject = 0;

  // Part groups are numbered in order of creation. With a box and a label, group 1 is the box, 2
  // the label, 3 the main widget, then 4, 5 for the pull-down and items. Without box or label,
  // group 1 is the main widget. A toggle carries its label itself, and its box lays out
  // horizontally.
  bool HasLabel = Info.flLabel && Plain != XmtToggleBut;
  // Only an icon list with a different prefix gets a box of its own.
  bool IconBox = Info.pIcons && strncmp(Info.pIcons, "i(@&", 4) != 0;
  XmtData* pBox = nullptr;
  int Group = 1;
  unsigned char SavedParts = flMakingParts;
  flMakingParts = 1;
  if (HasLabel || IconBox) {
    pBox = XmtNewWidget(GenDesc(&Info, 32 | 1, Plain == XmtToggleBut ? "_B1 bo(0) h" : "_B1 bo(0)").c_str(),
                        XmtBox, pParent, nullptr);
    Group = 2;
    if (HasLabel) {
      XmtNewWidget(GenDesc(&Info, 32 | 64 | 2, "_L bo(0)").c_str(), XmtLabel, pBox, nullptr);
      Group = 3;
    }
  }
  int MainSel = 32 | 128 | Group | (Plain == XmtToggleBut ? 64 : 0);
  const char* pCB = Plain == XmtToggleBut ? XmNvalueChangedCallback : nullptr;
  // The main widget is made with the caller's parts flag, so XmtFindObjectId prefers it over the
  // box and label.
  flMakingParts = SavedParts;
  XmtData* pMain = XmtNewWidget(GenDesc(&Info, MainSel, nullptr).c_str(), Plain, pBox ? pBox : pParent, pCB);
  flMakingParts = 1;
  int Next = Group + 1;
  XmtData* pPulldown = nullptr;
  int ItemCnt = 0;
  // The parts string: 'm' makes the "_pd" pull-down, and "Lt" or "Lp" makes the list items as
  // toggles or push buttons, inside the pull-down when one was made.
  for (const char* p = pParts ? pParts : ""; *p; p++) {
    if (*p == 'm') {
      std::string Desc = std::string(Info.Name) + "_pd";
      if (Next < 10 && Info.pGroup[Next]) Desc += std::string(" ") + Info.pGroup[Next];
      pPulldown = XmtNewWidget((Desc + ";").c_str(), XmtMenu, pBox ? pBox : pParent, nullptr);
      Next++;
    } else if (*p == 'L' && (p[1] == 't' || p[1] == 'p')) {
      int ItemType = p[1] == 't' ? XmtToggleBut : XmtPushBut;
      int MenuType = Plain == XmtButtonBox ? XmtButtonBox : Plain;
      ItemCnt = XmtNewListObjects(&Info, pPulldown ? pPulldown : pMain, ItemType, Next++, MenuType);
      p++;
    }
  }
  if (pMain && pMain->W) {
    char Buf[XmtNameMax + 16];
    snprintf(Buf, sizeof Buf, "%s_1", Info.Name);
    XmtData* pFirst = XmtFindObject(Buf);
    Widget First = pFirst ? pFirst->W : nullptr;
    switch (Plain) {
      case XmtRadioBox:
        // The first item is set without calling its callbacks, so creation sends no selection
        // event.
        XtVaSetValues(pMain->W, XmNbuttonSet, 0, XmNbuttonCount, ItemCnt, XmNmenuHistory, First, nullptr);
        if (First) XmToggleButtonSetState(First, True, False);
        break;
      case XmtListBut:
        if (pPulldown && pPulldown->W)
          XtVaSetValues(pMain->W, XmNsubMenuId, pPulldown->W, XmNmenuHistory, First, nullptr);
        // Managed only after its pull-down is attached, because FinishObject left option menus
        // unmanaged.
        XtManageChild(pMain->W);
        break;
      case XmtCreatedListBut: {
        XmtData* pSaved = BarPullDownMenu;
        BarPullDownMenu = pPulldown;
        // Made while BarPullDownMenu is the pull-down, so XmtNewSimpleObject gives the cascade the
        // pull-down as its submenu.
        XmtData* pCascade = XmtNewWidget(GenDesc(&Info, 32, "_cb bo(1)").c_str(), XmtCascadeBut, pMain, nullptr);
        BarPullDownMenu = pSaved;
        if (pPulldown && pPulldown->W)
          XtVaSetValues(pMain->W, XmNsubMenuId, pPulldown->W, XmNmenuHistory, First, XmNpostFromButton, 0,
                        nullptr);
        (void)pCascade;
        break;
      }
      case XmtDraw: {
        static XtTranslations DrawTrans;
        // Parsed once. Every key and button event also reaches DrawingAreaInput, which calls the
        // input callback that "i" registers.
        if (!DrawTrans)
          DrawTrans = XtParseTranslationTable(
              "<Key>Return: DrawingAreaInput() ManagerGadgetActivate()\n"
              "<Key>osfActivate: DrawingAreaInput() ManagerGadgetActivate()\n"
              "<Key>osfCancel: DrawingAreaInput() ManagerParentCancel()\n"
              "<Key>osfHelp: DrawingAreaInput() ManagerGadgetHelp()\n"
              "<Key>space: DrawingAreaInput() ManagerGadgetSelect()\n"
              "<Key>osfSelect: DrawingAreaInput() ManagerGadgetSelect()\n"
              "<KeyDown>: DrawingAreaInput() ManagerGadgetKeyInput()\n"
              "<KeyUp>: DrawingAreaInput()\n"
              "<Motion>: DrawingAreaInput() ManagerGadgetButtonMotion()\n"
              "<BtnDown>: DrawingAreaInput() ManagerGadgetArm()\n"
              "<BtnUp>: DrawingAreaInput() ManagerGadgetActivate()\n");
        SetCallBack(pMain, "i,e,s");
        XtOverrideTranslations(pMain->W, DrawTrans);
        break;
      }
      case XmtText:
      case XmtPasswd:
        // Only text objects with a format get the format's translations.
        if (pMain->pFormat) XmtAddFormatTranslations(pMain);
        break;
      default: break;
    }
  } else if (pMain && Plain == XmtDraw) {
    SetCallBack(pMain, "i,e,s");
  }
  if (pMain && Info.pIcons) {
    // The icon list is kept unescaped on the main object before XmtMakeIcon places the icon, in
    // the box when there is one.
    std::string Icons = XmtUnescape(Info.pIcons);
    XmtFreeStr(pMain->pIcons);
    pMain->pIcons = XmtSaveStr("%s", Icons.c_str());
    XmtMakeIcon(pMain, pBox);
  }
  flMakingParts = SavedParts;
  // A hidden composite hides as a whole.
  if (flHideObject) {
    XmtData* pOuter = pBox ? pBox : pMain;
    if (pOuter && pOuter->W) XtUnmanageChild(pOuter->W);
    flHideObject = 0;
  }
  SpecifiedAppCBValue = SavedSpecified;
  flInComposite = SavedComposite;
  return pMain;
}

// ---------------------------------------------------------------- builders
XmtData* XmtNewMainWindow(int Kind) {
  XmtInfo Info;
  memset(&Info, 0, sizeof Info);
  InfoGuard Guard{&Info};
  Info.Type = XmtShell;
  // Flags 1|4|16 keep the type and the plain label and leave out the no-traversal resources.
  XmtFillInfo(&Info, 1 | 4 | 16);
  AddRes(&Info, XmNshadowThickness, 0);
  Widget Shell = nullptr;
  if (AppDisplay) {
    std::string ShellName = std::string(Info.Name) + "_shell";
    Arg a[8];
    int n = 0;
    // Up to eight shell resources: the colormap, the title, and the font lists the description
    // sets, so that every widget in the window takes those fonts unless it sets its own.
    XtSetArg(a[n], XmNcolormap, AppColormap), n++;
    if (Info.flText) XtSetArg(a[n], XmNtitle, Info.Text), n++;
    // The window's fonts are the shell's, which every widget inside takes
    // unless it has fonts of its own.
    for (int i = 0; i < Info.ResCnt; i++)
      for (const char* pRes : {XmNdefaultFontList, XmNbuttonFontList, XmNlabelFontList, XmNtextFontList})
        if (strcmp(Info.Res[i].name, pRes) == 0 && n < static_cast<int>(std::size(a))) a[n++] = Info.Res[i];
    Shell = XtAppCreateShell(ShellName.c_str(), "XmtShell", applicationShellWidgetClass, AppDisplay, a,
                             static_cast<Cardinal>(n));
    // The first shell made becomes AppShell, from which dialogs take their fonts.
    if (!AppShell) AppShell = Shell;
  }
  std::string ShellName = std::string(Info.Name) + "_shell";
  XmtData* pShell = XmtNewData(ShellName.c_str(), XmtShell | XmtNoIdBit, Shell, nullptr, nullptr);
  // Kind 0 ("W") makes only the shell object, and that object is what the window manager's close
  // reaches.
  if (!Kind) {
    WatchClose(Shell, pShell);
    if (!AppWin) AppWin = pShell;
    return pShell;
  }
  Widget W = nullptr;
  if (Shell) {
    Arg* a = Info.Res;
    Cardinal n = static_cast<Cardinal>(Info.ResCnt);
    char* pName = Info.Name;
    // 'M' makes a main window, 'R' a row column, 'P' a paned window, 'B' a bulletin board, and any
    // other kind a form. The record's resources go to this widget, not to the shell.
    switch (Kind) {
      case 'M': W = XmCreateMainWindow(Shell, pName, a, n); break;
      case 'R': W = XmCreateRowColumn(Shell, pName, a, n); break;
      case 'P': W = XmCreatePanedWindow(Shell, pName, a, n); break;
      case 'B': W = XmCreateBulletinBoard(Shell, pName, a, n); break;
      default: W = XmCreateForm(Shell, pName, a, n); break;
    }
    XtManageChild(W);
  }
  // Both the shell and the window take no id. The shell object is the window's parent record.
  XmtData* pWin = XmtNewData(Info.Name, XmtMainWindow | XmtNoIdBit, W, &Info, pShell);
  SetCallBack(pWin, Info.CBKeys);
  WatchClose(Shell, pWin);
  if (!AppWin) AppWin = pWin;
  return pWin;
}

XmtData* XmtNewPromptDialog(XmtData* pParent, int Type) {
  XmtInfo Info;
  memset(&Info, 0, sizeof Info);
  InfoGuard Guard{&Info};
  Info.Type = static_cast<unsigned char>(Type);
  // Flags 1|4 keep the type and the plain label, which becomes the selection label here.
  XmtFillInfo(&Info, 1 | 4);
  if (Info.pParentOverride) pParent = Info.pParentOverride;
  InheritShellFonts(&Info);
  // L(ok,cancel,apply), l(...) and T(...) become resources of the dialog,
  // and so do the fonts taken from the main window.
  Arg a[12];
  // At most twelve resources: three button labels, the selection label, one dialog type and the
  // font lists, the last bounded by the size check.
  int n = 0;
  XmString Strs[5];
  int StrCnt = 0;
  bool HasApply = false;
  auto Str = [&](const std::string& s) { return Strs[StrCnt++] = XmtCreateString(s.c_str()); };
  std::vector<std::string> Labels = XmtSplitList(Info.pList, ',', 1);
  static const char* const LabelRes[] = {XmNokLabelString, XmNcancelLabelString, XmNapplyLabelString};
  // An empty entry keeps Motif's label. A third entry also gives the dialog an apply callback.
  for (size_t i = 0; i < Labels.size() && i < 3; i++) {
    if (Labels[i].empty()) continue;
    XtSetArg(a[n], const_cast<char*>(LabelRes[i]), Str(Labels[i])), n++;
    if (i == 2) HasApply = true;
  }
  if (Info.flLabel) XtSetArg(a[n], XmNselectionLabelString, Str(Info.Label)), n++;
  // Dt(?...) makes a question dialog and Dt(i...) an information dialog.
  if (Info.pDt && Info.pDt[0] == '?') XtSetArg(a[n], XmNdialogType, XmDIALOG_QUESTION), n++;
  if (Info.pDt && Info.pDt[0] == 'i') XtSetArg(a[n], XmNdialogType, XmDIALOG_INFORMATION), n++;
  for (int i = 0; i < Info.ResCnt; i++)
    for (const char* pRes : {XmNbuttonFontList, XmNlabelFontList, XmNtextFontList})
      if (strcmp(Info.Res[i].name, pRes) == 0 && n < static_cast<int>(std::size(a))) a[n++] = Info.Res[i];
  Widget W = nullptr;
  Widget Parent = ParentWidget(pParent);
  if (AppDisplay && Parent) {
    char* pName = Info.Name;
    switch (Type) {
      case XmtDataEntryDialog: W = XmCreatePromptDialog(Parent, pName, a, static_cast<Cardinal>(n)); break;
      case XmtWarnDialog: W = XmCreateWarningDialog(Parent, pName, a, static_cast<Cardinal>(n)); break;
      case XmtInfoDialog: W = XmCreateInformationDialog(Parent, pName, a, static_cast<Cardinal>(n)); break;
      case XmtFileDialog: W = XmCreateFileSelectionDialog(Parent, pName, a, static_cast<Cardinal>(n)); break;
      default: W = XmCreateMessageDialog(Parent, pName, a, static_cast<Cardinal>(n)); break;
    }
  }
  // The compound strings are freed as soon as the dialog is made.
  for (int i = 0; i < StrCnt; i++) XmStringFree(Strs[i]);
  XmtData* pData = XmtNewData(Info.Name, Type, W, &Info, pParent);
  if (!pData || !W) return pData;
  // The dialog's own shell is the one the window manager closes.
  WatchClose(XtParent(W), pData);
  XtAddCallback(W, XmNokCallback, XmtEventHandler, pData);
  XtAddCallback(W, XmNcancelCallback, XmtEventHandler, pData);
  XtAddCallback(W, XmNhelpCallback, XmtEventHandler, pData);
  if (HasApply) XtAddCallback(W, XmNapplyCallback, XmtEventHandler, pData);
  // no(ok,cancel,help) hides those buttons.
  for (const std::string& b : XmtSplitList(Info.pNo, ',', 1)) {
    // no(ok,cancel,help) names the buttons to hide; other names are ignored.
    int Child = b == "ok" ? XmDIALOG_OK_BUTTON : b == "cancel" ? XmDIALOG_CANCEL_BUTTON
                : b == "help" ? XmDIALOG_HELP_BUTTON : -1;
    if (Child < 0) continue;
    Widget Button = Type == XmtFileDialog || Type == XmtDataEntryDialog
                        ? XmSelectionBoxGetChild(W, static_cast<unsigned char>(Child))
                        : XmMessageBoxGetChild(W, static_cast<unsigned char>(Child));
    if (Button) XtUnmanageChild(Button);
  }
  SetCallBack(pData, Info.CBKeys);
  // The other resources of the record, such as t(...) or fonts, are applied after creation, while
  // the guard still holds their strings.
  if (Info.ResCnt) XtSetValues(W, Info.Res, static_cast<Cardinal>(Info.ResCnt));
  return pData;
}

// Bl / Blm: a labelled scrolled list.
XmtData* XmtNewListBox(XmtData* pParent, int Multiple) {
  XmtInfo Info;
  memset(&Info, 0, sizeof Info);
  InfoGuard Guard{&Info};
  XmtFillInfoDesc(&Info);
  // A list box always takes a fresh id, whatever XmtNoIdBit would say.
  int Id = AppCBValue++;
  int SavedSpecified = SpecifiedAppCBValue;
  unsigned char SavedComposite = flInComposite;
  SpecifiedAppCBValue = Id;
  flInComposite = 1;
  flHideObject = 0;
  XmtData* pBox = nullptr;
  int Group = 1;
  if (Info.flLabel) {
    unsigned char SavedParts = flMakingParts;
    flMakingParts = 1;
    pBox = XmtNewWidget(GenDesc(&Info, 32 | 1, "_B1 bo(0)").c_str(), XmtBox, pParent, nullptr);
    XmtNewWidget(GenDesc(&Info, 32 | 64 | 2, "_L bo(0)").c_str(), XmtLabel, pBox, nullptr);
    flMakingParts = SavedParts;
    Group = 3;
  }
  // "Sp(m)" or "Sp(s)" picks the selection policy, but group 0 is added after it and can override
  // it.
  std::string Desc = GenDesc(&Info, 32 | 128 | 256 | Group, Multiple ? " Sp(m)" : " Sp(s)");
  XmtData* pList = XmtNewWidget(Desc.c_str(), Multiple ? XmtListBoxMS : XmtListBox, pBox ? pBox : pParent,
                                Multiple ? XmNmultipleSelectionCallback : XmNsingleSelectionCallback);
  if (flHideObject) {
    XmtData* pOuter = pBox ? pBox : pList;
    if (pOuter && pOuter->W) XtUnmanageChild(pOuter->W);
    flHideObject = 0;
  }
  SpecifiedAppCBValue = SavedSpecified;
  flInComposite = SavedComposite;
  return pList;
}

// -------------------------------------------------------------- menu bars
namespace {
// The state shared by the nested ReadMenuItems calls of one bar.
struct MenuBarState {
  std::string Name;   // the menu bar's name
  // Appended to each item's description, so group 1 styles every item of the bar.
  std::string Group;  // part group 1 of the bar
  int TopNo;          // top-level items made
  // Toggled by 'a'. While it is set, each button gets a copy of its unescaped label as its
  // application data.
  unsigned char flLabelData;  // labels become the items' application data
};
}  // namespace

static std::string MenuLabelArg() {
  // The label is kept raw, so it can be written into a generated "l(...)".
  std::string v;
  GetValuesRaw(&v, true);
  return v;
}

// Reads the item language of a menu bar into pPane (null: the bar itself)
// until ";", the closing "}" or the end. Path is the letter path of pPane.
static void ReadMenuItems(MenuBarState* s, XmtData* pBar, XmtData* pPane, const std::string& Path, int Depth) {
  // Items: "b[f(format)](label)" is a button, "m(label)" a pull-down, "s" a separator, "id(n)"
  // sets the next id, "i(file)" reads items from a file, "a" toggles label data, and "#" starts a
  // comment to the end of the line. Example with bar "mb": "m(File){b(Open)b(Quit)}" makes the
  // pane "mb_1_a_0_pd", the cascade "mb_1" and the buttons "mb_1_a_1" and "mb_1_a_2".
  int ItemNo = 0;
  while (*pNewDesc) {
    char c = *pNewDesc++;
    if (IsBlank(c)) continue;
    if (c == ';' || c == '}') return;
    if (c == '#') {
      while (*pNewDesc && *pNewDesc != '\n') pNewDesc++;
      continue;
    }
    char Buf[3 * XmtNameMax + 64];
    if (c == 'b') {
      std::string Format;
      if (*pNewDesc == 'f') {
        pNewDesc++;
        GetValuesRaw(&Format, true);
      }
      std::string Label = MenuLabelArg();
      XmtData* pItem;
      // A button at the top level is a cascade button of the bar with an activate callback, named
      // "<bar>_<n>".
      if (!pPane) {
        snprintf(Buf, sizeof Buf, "%s_%d", s->Name.c_str(), ++s->TopNo);
        pItem = XmtNewWidget((Buf + (" l(" + Label + ") ") + s->Group + ";").c_str(), XmtCascadeBut, pBar,
                             XmNactivateCallback);
      } else {
        snprintf(Buf, sizeof Buf, "%s_%d_%s_%d", s->Name.c_str(), s->TopNo, Path.c_str(), ++ItemNo);
        pItem = XmtNewWidget((Buf + (" l(" + Label + ") ") + s->Group + ";").c_str(), XmtPushBut, pPane,
                             XmNactivateCallback);
      }
      // The item's format and data are set after it is made, so its create event, if any, comes
      // without them.
      if (pItem && !Format.empty()) pItem->pFormat = XmtSaveStr("%s", XmtUnescape(Format.c_str()).c_str());
      if (pItem && s->flLabelData) pItem->pAppData = XmtSaveStr("%s", XmtUnescape(Label.c_str()).c_str());
    } else if (c == 'm') {
      std::string Label = MenuLabelArg();
      if (!pPane) s->TopNo++;
      snprintf(Buf, sizeof Buf, "%s_%d_%s_%d_pd", s->Name.c_str(), s->TopNo, pPane ? Path.c_str() : "a",
               pPane ? ++ItemNo : 0);
      XmtData* pSub = XmtNewWidget((std::string(Buf) + ";").c_str(), XmtMenu | XmtNoIdBit, pPane ? pPane : pBar,
                                   nullptr);
      if (!pPane)
        snprintf(Buf, sizeof Buf, "%s_%d", s->Name.c_str(), s->TopNo);
      else
        snprintf(Buf, sizeof Buf, "%s_%d_%s_%d_cb", s->Name.c_str(), s->TopNo, Path.c_str(), ItemNo);
      XmtData* pSaved = BarPullDownMenu;
      BarPullDownMenu = pSub;
      XmtNewWidget((Buf + (" l(" + Label + ") ") + s->Group + ";").c_str(), XmtCascadeBut, pPane ? pPane : pBar,
                   nullptr);
      BarPullDownMenu = pSaved;
      while (IsBlank(*pNewDesc)) pNewDesc++;
      std::string SubPath = pPane ? Path + "a" + std::to_string(ItemNo) : "a";
      if (*pNewDesc == '{') {
        pNewDesc++;
        // Deeper pull-downs than XmtNestMax end the reading of this pane, and the rest of the text
        // is left to the caller.
        if (Depth >= XmtNestMax) {
          Warn(XmtWarnNest, XmtNestMax, "menu");
          return;
        }
        ReadMenuItems(s, pBar, pSub, SubPath, Depth + 1);
      } else if (!pPane) {
        // The items up to the next top-level pull-down go into this one.
        pPane = pSub;
        ItemNo = 0;
        ReadMenuItems(s, pBar, pSub, SubPath, Depth + 1);
        return;
      }
    } else if (c == 's') {
      // Separators run vertically in the bar and horizontally in panes. Top-level ones use the
      // path "a".
      snprintf(Buf, sizeof Buf, "%s_%d_%s_%d_s %s %s;", s->Name.c_str(), s->TopNo, Path.empty() ? "a" : Path.c_str(),
               ++ItemNo, pPane ? "h" : "v", s->Group.c_str());
      XmtNewWidget(Buf, XmtSeperator | XmtNoIdBit, pPane ? pPane : pBar, nullptr);
    } else if (c == 'i' && *pNewDesc == 'd') {
      pNewDesc++;
      AppCBValue = GetNumber();
    } else if (c == 'i') {
      std::string File;
      GetValues(&File);
      if (Depth >= XmtNestMax) {
        Warn(XmtWarnNest, XmtNestMax, File.c_str());
        continue;
      }
      // The file's items go into the current pane, one level deeper. The file text is freed once
      // read.
      if (char* pText = GetSavedFileContent(File.c_str(), nullptr)) {
        const char* pSaved = pNewDesc;
        pNewDesc = pText;
        ReadMenuItems(s, pBar, pPane, Path, Depth + 1);
        pNewDesc = pSaved;
        PutMem(pText);
      } else {
        Warn(XmtWarnInclude, File.c_str());
      }
    } else if (c == 'a') {
      s->flLabelData = !s->flLabelData;
    } else if (c == '(') {
      // A stray parenthesised argument is skipped whole.
      pNewDesc--;
      SkipArg();
    }
  }
}

XmtData* XmtNewMenuBar(XmtData* pParent) {
  XmtInfo Info;
  memset(&Info, 0, sizeof Info);
  InfoGuard Guard{&Info};
  Info.Type = XmtMenuBar;
  XmtFillInfo(&Info, 4);
  if (Info.pParentOverride) pParent = Info.pParentOverride;
  Widget W = CreateWidget(XmtMenuBar, ParentWidget(pParent), &Info);
  XmtData* pBar = XmtNewData(Info.Name, XmtMenuBar, W, &Info, pParent);
  if (!pBar) return nullptr;
  FinishObject(pBar, &Info, nullptr);
  // Becomes the main window's menu bar only when it is made directly in AppWin's main window.
  if (AppWin && AppWin->W && W && XmIsMainWindow(AppWin->W) && XtParent(W) == AppWin->W)
    XtVaSetValues(AppWin->W, XmNmenuBar, W, nullptr);
  MenuBarState s{Info.Name, Info.pGroup[1] ? Info.pGroup[1] : "", 0, 0};
  while (IsBlank(*pNewDesc)) pNewDesc++;
  // The items may be wrapped in braces. The closing brace or ";" ends the reading in
  // ReadMenuItems.
  if (*pNewDesc == '{') pNewDesc++;
  int SavedSpecified = SpecifiedAppCBValue;
  unsigned char SavedTraversal = flNoTraversal;
  // The bar's items follow flNoBarMenuTraversal instead of flNoTraversal. Both values are restored
  // after reading.
  flNoTraversal = flNoBarMenuTraversal;
  ReadMenuItems(&s, pBar, nullptr, "", 0);
  flNoTraversal = SavedTraversal;
  SpecifiedAppCBValue = SavedSpecified;
  return pBar;
}

// Mm name rest;  a pull-down with its cascade button.
XmtData* XmtNewMenuBarMenu(XmtData* pParent) {
  // The pane is named after the word, and its cascade "<name>_cb" gets the rest of the attributes.
  std::string Name = GetWord();
  XmtData* pPane = XmtNewWidget((Name + ";").c_str(), XmtMenu | XmtNoIdBit, pParent, nullptr);
  const char* pEnd = pNewDesc;
  while (*pEnd && *pEnd != ';' && *pEnd != '{' && *pEnd != '}') pEnd++;
  std::string Rest(pNewDesc, static_cast<size_t>(pEnd - pNewDesc));
  pNewDesc = *pEnd == ';' ? pEnd + 1 : pEnd;
  XmtData* pSaved = BarPullDownMenu;
  BarPullDownMenu = pPane;
  XmtNewWidget((Name + "_cb " + Rest + ";").c_str(), XmtCascadeBut, pParent, nullptr);
  BarPullDownMenu = pSaved;
  return pPane;
}

XmtData* XmtNewMenuBarButton(XmtData* pParent) {
  return XmtNewSimpleObject(XmtCascadeBut, pParent, XmNactivateCallback);
}

// -------------------------------------------------------------- tab forms
namespace {
// The tabs of one tab form (the form's extension).
struct XmtTabSet {
  // A tab form's pExt. Its arrays allow 64 tabs, and XmtNewTab refuses more.
  int Cnt;             // tabs made
  int Selected;        // 1-based, 0 none
  // The tab selected before the form was first mapped. XmtTab raises it at the first map.
  int Pending;         // selected before the form was mapped
  XmtData* pRaise;     // raised together with the selected tab
  unsigned char flNotify;  // a change notifies the application
  unsigned char flMapped;
  XmtData* pButton[64];
  XmtData* pFrame[64];
  XmtData* pStrip[64];
  XmtData* pSheet[64];
};
// XmtFreeObjects frees pExt with PutMem and runs no destructor, which the trivial type allows.
static_assert(std::is_trivial_v<XmtTabSet>);
}  // namespace

static XmtTabSet* TabSetOf(XmtData* pForm) {
  // Only a tab form's pExt is read as a tab set.
  return pForm && pForm->Type == XmtTabForm ? static_cast<XmtTabSet*>(pForm->pExt) : nullptr;
}

int XmtGetTab(XmtData* pForm) {
  XmtTabSet* t = TabSetOf(pForm);
  return t ? t->Selected : 0;
}

static void RaiseWindow(XmtData* p, bool Raise) {
  // Only realized widgets have a window to restack. Raising or lowering changes only the stacking
  // among siblings.
  if (p && p->W && XtIsRealized(p->W)) {
    if (Raise)
      XRaiseWindow(XtDisplay(p->W), XtWindow(p->W));
    else
      XLowerWindow(XtDisplay(p->W), XtWindow(p->W));
  }
}

void XmtSetTab(int Tab, XmtData* pForm, int Reason) {
  XmtTabSet* t = TabSetOf(pForm);
  // Tabs are counted from 1. A tab out of range changes nothing and sends no event.
  if (!t || Tab < 1 || Tab > t->Cnt) return;
  t->Selected = Tab;
  // A form not shown yet raises this tab when it is.
  if (!t->flMapped) t->Pending = Tab;
  pForm->PrevValue = pForm->Value;
  pForm->Value.i = Tab;
  for (int i = 0; i < t->Cnt; i++) {
    // All sheets share one place in the form, so raising one shows it. The selected frame's border
    // takes its highlight colour, and the others blend in with their background.
    bool On = i + 1 == Tab;
    RaiseWindow(t->pSheet[i], On);
    RaiseWindow(t->pStrip[i], On);
    if (t->pFrame[i] && t->pFrame[i]->W) {
      Pixel Border = 0;
      XtVaGetValues(t->pFrame[i]->W, On ? XmNhighlightColor : XmNbackground, &Border, nullptr);
      XtVaSetValues(t->pFrame[i]->W, XmNborderColor, Border, nullptr);
    }
  }
  // Raised last, so it stays above the sheets.
  if (t->pRaise) RaiseWindow(t->pRaise, true);
  if (t->flNotify && pForm->pCallback) {
    XmtEvent Event;
    memset(&Event, 0, sizeof Event);
    Event.pName = pForm->pName;
    Event.Id = pForm->Id;
    // Reason is 1 when a tab button is pressed and 0 for the first selection when the form is
    // mapped.
    Event.Reason = Reason;
    Event.Index = Tab;
    Event.W = pForm->W;
    Event.pAppData = pForm->pAppData;
    pForm->pCallback(&Event);
  }
}

static void XmtTabFormEventHandler(Widget, XtPointer pClient, XtPointer) {
  XmtData* pButton = static_cast<XmtData*>(pClient);
  XmtData* pForm = pButton ? pButton->pParent : nullptr;
  while (pForm && pForm->Type != XmtTabForm) pForm = pForm->pParent;
  if (pForm) XmtSetTab(pButton->ItemNo, pForm, 1);
}

// Selects the first tab once the form is shown.
static void XmtTab(Widget, XtPointer pClient, XEvent* pEvent, Boolean*) {
  XmtData* pForm = static_cast<XmtData*>(pClient);
  XmtTabSet* t = TabSetOf(pForm);
  // Only the first MapNotify selects a tab. Later maps keep the current selection.
  if (!t || pEvent->type != MapNotify || t->flMapped) return;
  t->flMapped = 1;
  XmtSetTab(t->Pending ? t->Pending : 1, pForm, 0);
}

XmtData* XmtNewTab(XmtData* pForm, const char* pLabel, int Gap, int ContainerType, const char* pGroup) {
  XmtTabSet* t = TabSetOf(pForm);
  if (!t || t->Cnt >= static_cast<int>(std::size(t->pSheet))) return nullptr;
  int n = ++t->Cnt;
  const char* pName = pForm->pName;
  char Buf[8 * XmtNameMax + 256];
  // The first frame attaches 20 pixels from the form's left edge, and each later frame attaches
  // Gap pixels right of the one before it; all attach to the form's top.
  if (n == 1)
    snprintf(Buf, sizeof Buf, "%s_BB%d m(4,4) bo(2) %s A(tf,lf 20);", pName, n, pGroup);
  else
    snprintf(Buf, sizeof Buf, "%s_BB%d m(4,4) bo(2) %s A(tf,lw %s_BB%d %d);", pName, n, pGroup, pName, n - 1, Gap);
  XmtData* pFrame = XmtNewWidget(Buf, XmtBox | XmtNoIdBit, pForm, nullptr);
  // The frame's edge: its border and shadow, the line the strip covers.
  int Shadow = 2;
  if (pFrame && pFrame->W) {
    Dimension s = 0, b = 0;
    XtVaGetValues(pFrame->W, XmNshadowThickness, &s, XmNborderWidth, &b, nullptr);
    // Example: shadow 2 and border 2 give 4. The strip is then 12 pixels high, overlaps the
    // frame's bottom edge by 4 and is inset 4 on each side.
    Shadow = s + b;
  }
  // The strip hangs below its frame and covers the line between the selected tab and its sheet.
  snprintf(Buf, sizeof Buf, "%s_S%d s(0,%d) bo(0) A(tw %s_BB%d -%d,lwo %s_BB%d %d,rwo %s_BB%d %d);", pName, n,
           3 * Shadow, pName, n, Shadow, pName, n, Shadow, pName, n, -Shadow);
  // A separator without a line: an empty box would keep a height of its
  // own and hide the top of the page below the line the strip is to cover.
  XmtData* pStrip = XmtNewWidget(Buf, XmtSeperator | XmtNoIdBit, pForm, nullptr);
  if (pStrip && pStrip->W && pFrame && pFrame->W) {
    Pixel Bg = 0;
    XtVaGetValues(pFrame->W, XmNbackground, &Bg, nullptr);
    XtVaSetValues(pStrip->W, XmNbackground, Bg, XmNseparatorType, XmNO_LINE, XmNmargin, 0, XmNshadowThickness, 0,
                  XmNheight, static_cast<Dimension>(3 * Shadow), nullptr);
  }
  snprintf(Buf, sizeof Buf, "%s_B%d l(%s) %s;", pName, n, pLabel, pGroup);
  XmtData* pButton = XmtNewWidget(Buf, XmtPushBut | XmtNoIdBit, pFrame, nullptr);
  if (pButton) {
    // The button carries its tab number, and its parent becomes the form for
    // XmtTabFormEventHandler.
    pButton->ItemNo = n;
    pButton->pParent = pForm;
    if (pButton->W) XtAddCallback(pButton->W, XmNactivateCallback, XmtTabFormEventHandler, pButton);
  }
  // Every sheet hangs below the first frame and fills the form, so only stacking decides which one
  // shows.
  snprintf(Buf, sizeof Buf, "%s_%d m(4,4) bo(2) %s A(tw %s_BB1 - %d,lf,rf,bf);", pName, n, pGroup, pName, Shadow);
  XmtData* pSheet = XmtNewWidget(Buf, ContainerType | XmtNoIdBit, pForm, nullptr);
  t->pButton[n - 1] = pButton;
  t->pFrame[n - 1] = pFrame;
  t->pStrip[n - 1] = pStrip;
  t->pSheet[n - 1] = pSheet;
  return pSheet;
}

// T / TB: a tab form with one tab per item of its list.
XmtData* XmtNewTabForm(XmtData* pParent, int ContainerType) {
  XmtInfo Info;
  memset(&Info, 0, sizeof Info);
  InfoGuard Guard{&Info};
  XmtFillInfoDesc(&Info);
  // sp(...), id(...), CB(...) and P(...) are taken out of group 0, and the rest goes to the form.
  // The gap defaults to 10 pixels, and a CB containing "tab" turns on notification.
  std::string Rest = Info.pGroup[0] ? Info.pGroup[0] : "";
  std::string v;
  int Gap = 10;
  if (StripArg("sp", &Rest, &v)) Gap = atoi(v.c_str());
  int FirstId = 0;
  if (StripArg("id", &Rest, &v)) FirstId = atoi(v.c_str());
  bool Notify = false;
  if (StripArg("CB", &Rest, &v)) Notify = v.find("tab") != std::string::npos;
  if (StripArg("P", &Rest, &v))
    if (XmtData* p = XmtFindObject(v.c_str())) pParent = p;
  XmtData* pForm = pParent;
  // Under an existing tab form and without a list, no new form is made: the parent form is
  // returned, with notification possibly turned on.
  if (!(pParent && pParent->Type == XmtTabForm && !Info.pList)) {
    std::string Desc = std::string(Info.Name) + " " + Rest + ";";
    // A first id from id(...) sets AppCBValue before the form takes its id.
    if (FirstId) AppCBValue = FirstId;
    pForm = XmtNewWidget(Desc.c_str(), XmtTabForm, pParent, nullptr);
    if (!pForm) return nullptr;
    pForm->pExt = NewRec<XmtTabSet>();
    if (pForm->W) XtAddEventHandler(pForm->W, StructureNotifyMask, False, XmtTab, pForm);
  }
  XmtTabSet* t = TabSetOf(pForm);
  if (!t) return pForm;
  t->flNotify = Notify ? 1 : t->flNotify;
  XmtData* pSheet = pForm;
  const char* pGroup = Info.pGroup[1] ? Info.pGroup[1] : "";
  // Each list item makes a tab with group 1 as its attributes. The last sheet is returned, so a
  // following "{...}" block fills it.
  for (const std::string& Item : XmtSplitList(Info.pList, ',', 0))
    pSheet = XmtNewTab(pForm, Item.c_str(), Gap, ContainerType, pGroup);
  return pSheet;
}

// TI: an object made under the tab form and raised with the selected tab;
// TW name: an existing object raised with the selected tab.
XmtData* XmtNewTabIcon(XmtData* pParent, int ByName) {
  XmtData* pForm = pParent;
  while (pForm && pForm->Type != XmtTabForm) pForm = pForm->pParent;
  XmtData* pObj = nullptr;
  if (ByName) {
    pObj = XmtFindObject(GetWord().c_str());
    while (*pNewDesc && *pNewDesc != ';' && *pNewDesc != '{' && *pNewDesc != '}') pNewDesc++;
    if (*pNewDesc == ';') pNewDesc++;
  } else {
    pObj = XmtNewSimpleObject(XmtLabel | XmtNoIdBit, pForm ? pForm : pParent, nullptr);
  }
  // A later TI or TW replaces the object raised with the tabs.
  if (XmtTabSet* t = TabSetOf(pForm)) t->pRaise = pObj;
  return pObj;
}

// ------------------------------------------------------------ interpreter
XmtData* XmtProcessKey(XmtData** ppParent, const char* pKeyword) {
  // pKeyword may end in "(" (see ObjKeys). An unknown keyword makes nothing.
  int Key = FindToken(pKeyword, ObjKeys);
  if (!Key) return nullptr;
  XmtData* pParent = *ppParent;
  XmtData* pMade = nullptr;
  bool BecomesParent = false;
  std::string v;
  switch (Key) {
    // Keywords 1 to 6 map in order to the window kinds 'M', 'P', 'B', 'R', 'F' and 0.
    case 1: case 2: case 3: case 4: case 5: case 6: {
      static const int Kinds[] = {'M', 'P', 'B', 'R', 'F', 0};
      pMade = XmtNewMainWindow(Kinds[Key - 1]);
      BecomesParent = true;
      break;
    }
    case 7: pMade = XmtNewPromptDialog(pParent, XmtDataEntryDialog); break;
    case 8: pMade = XmtNewPromptDialog(pParent, XmtWarnDialog); break;
    case 9: pMade = XmtNewPromptDialog(pParent, XmtFileDialog); break;
    case 10: pMade = XmtNewPromptDialog(pParent, XmtInfoDialog); break;
    case 11: pMade = XmtNewPromptDialog(pParent, XmtmessageDialog); break;
    case 12: pMade = XmtNewSimpleObject(XmtBBDialog, pParent, nullptr), BecomesParent = true; break;
    case 13: pMade = XmtNewSimpleObject(XmtFormDialog, pParent, nullptr), BecomesParent = true; break;
    case 14: pMade = XmtBuildObject(pParent, XmtDraw, ""); break;
    case 15: pMade = XmtNewSimpleObject(XmtDialogShell, pParent, nullptr), BecomesParent = true; break;
    case 16: pMade = XmtNewSimpleObject(XmtPushBut, pParent, XmNactivateCallback); break;
    case 17: pMade = XmtBuildObject(pParent, XmtRadioBox, "Lt"); break;
    case 18: pMade = XmtBuildObject(pParent, XmtListBut, "mLp"); break;
    case 19: pMade = XmtBuildObject(pParent, XmtCreatedListBut, "mLp"); break;
    case 20: pMade = XmtBuildObject(pParent, XmtToggleBut, ""); break;
    case 21: pMade = XmtBuildObject(pParent, XmtButtonBox, "Lp"); break;
    case 22: pMade = XmtBuildObject(pParent, XmtButtonBox, ""); break;
    case 23: pMade = XmtBuildObject(pParent, XmtScrolledArea, ""); break;
    case 24: pMade = XmtNewSimpleObject(XmtBoard, pParent, nullptr); break;
    case 25: pMade = XmtNewListBox(pParent, 0); break;
    case 26: pMade = XmtNewListBox(pParent, 1); break;
    case 27: pMade = XmtNewMenuBar(pParent); break;
    case 28: pMade = XmtNewMenuBarButton(pParent); break;
    case 29: pMade = XmtNewMenuBarMenu(pParent); break;
    case 30: pMade = XmtNewSimpleObject(XmtSeperator, pParent, nullptr); break;
    case 31: pMade = XmtBuildObject(pParent, XmtText, ""); break;
    case 32: pMade = XmtBuildObject(pParent, XmtPasswd, ""); break;
    case 33: pMade = XmtNewSimpleObject(XmtLabel, pParent, nullptr); break;
    case 34: pMade = XmtNewSimpleObject(XmtForm, pParent, nullptr); break;
    case 35: pMade = XmtNewTabForm(pParent, XmtForm); break;
    case 36: pMade = XmtNewTabForm(pParent, XmtBox); break;
    case 37: pMade = XmtNewTabIcon(pParent, 0); break;
    case 38: pMade = XmtNewTabIcon(pParent, 1); break;
    case 39: pMade = XmtNewSimpleObject(XmtPanedBox, pParent, nullptr); break;
    case 40: pMade = XmtNewPicture(pParent); break;
    case 41: XmtNewImage(nullptr); break;
    case 42:  // P(name)
      GetValue(&v);
      // The parent changes for the rest of the current block.
      if (XmtData* p = XmtFindObject(v.c_str())) *ppParent = p;
      return nullptr;
    case 43:  // id(n)
      AppCBValue = GetNumber();
      return nullptr;
    case 44:  // O name
      // Returns an existing object, so a following "{" adds children to it.
      return XmtFindObject(GetWord().c_str());
    case 45: {  // OS name attributes
      XmtData* p = XmtFindObject(GetWord().c_str());
      XmtInfo Info;
      memset(&Info, 0, sizeof Info);
      InfoGuard Guard{&Info};
      ClearInfo(&Info);
      Info.Type = static_cast<unsigned char>(p ? p->Type : 0);
      if (p) snprintf(Info.Name, sizeof Info.Name, "%s", p->pName);
      // Flags 8 keeps the object's name and type while the attributes are read. The resources are
      // then set on the live widget and the display is brought up to date.
      XmtFillInfo(&Info, 8);
      if (p && p->W && Info.ResCnt) {
        XtSetValues(p->W, Info.Res, static_cast<Cardinal>(Info.ResCnt));
        XmUpdateDisplay(p->W);
      }
      return nullptr;
    }
    default: return nullptr;
  }
  // Example: "WM main; bp ok" read with no parent makes the button under the main window. A window
  // or dialog becomes the parent only when there is none yet.
  if (BecomesParent && !*ppParent) *ppParent = pMade;
  return pMade;
}

// Skips a "{ ... }" block (after its "{") without interpreting it.
static void SkipBlock() {
  int Level = 1;
  for (; *pNewDesc && Level; pNewDesc++) {
    // Escaped characters are stepped over, and the read position ends after the matching "}".
    if (*pNewDesc == '\\' && pNewDesc[1]) pNewDesc++;
    else if (*pNewDesc == '{') Level++;
    else if (*pNewDesc == '}') Level--;
  }
}

// "#include file" or a comment line (after the "#").
static void IncludeOrComment(XmtData* pParent, int Depth) {
  if (strncmp(pNewDesc, "include", 7) == 0) {
    pNewDesc += 7;
    while (*pNewDesc == ' ' || *pNewDesc == '\t') pNewDesc++;
    std::string File;
    while (*pNewDesc && !strchr(" \t\n", *pNewDesc)) File += *pNewDesc++;
    while (*pNewDesc && *pNewDesc != '\n') pNewDesc++;
    // Nested includes are limited by IncludeDepth. The per-description count of includes warns
    // once, at the first one over the limit.
    if (IncludeDepth >= XmtNestMax) {
      Warn(XmtWarnNest, XmtNestMax, File.c_str());
      return;
    }
    if (++IncludeUses > XmtIncludeUseMax) {
      if (IncludeUses == XmtIncludeUseMax + 1) Warn(XmtWarnUses, "includes", XmtIncludeUseMax);
      return;
    }
    char* pText = File.empty() ? nullptr : GetSavedFileContent(File.c_str(), nullptr);
    if (!pText) {
      Warn(XmtWarnInclude, File.c_str());
      return;
    }
    const char* pSaved = pNewDesc;
    int SavedBase = MacroBase;
    // Raising MacroBase makes the file's reading stop at its own end, instead of continuing an
    // outer macro. The frames the file left open are popped afterwards.
    MacroBase = MacroCnt;
    pNewDesc = pText;
    IncludeDepth++;
    // The file is read as a nested block at Depth + 1, so its braces count toward XmtBraceMax.
    XmtNewObjectWP(pParent, Depth + 1);
    IncludeDepth--;
    while (PopMacro()) {
    }
    MacroBase = SavedBase;
    pNewDesc = pSaved;
    PutMem(pText);
    return;
  }
  while (*pNewDesc && *pNewDesc != '\n') pNewDesc++;
}

void XmtNewObjectWP(XmtData* pParent, int Depth) {
  char Key[8];
  int KeyLen = 0;
  bool KeyTooLong = false;
  XmtData* pLast = nullptr;
  // Sends a collected keyword to XmtProcessKey. A keyword longer than six characters is dropped
  // whole. The builder then reads the object's name and attributes from the read position.
  auto Perform = [&]() {
    if (KeyLen && !KeyTooLong) {
      Key[KeyLen] = 0;
      pLast = XmtProcessKey(&pParent, Key);
    }
    KeyLen = 0;
    KeyTooLong = false;
  };
  for (;;) {
    if (!*pNewDesc) {
      // At the end of a macro's text, reading goes back to where the macro was used; at the end of
      // the outermost text, the level ends.
      if (PopMacro()) continue;
      Perform();
      return;
    }
    char c = *pNewDesc++;
    if (isalnum(static_cast<unsigned char>(c))) {
      if (KeyLen < static_cast<int>(sizeof Key) - 2)
        Key[KeyLen++] = c;
      else
        KeyTooLong = true;
    } else if (IsBlank(c)) {
      Perform();
    } else if (c == '(') {
      // A "(" right after a keyword becomes part of it, as in "P(" and "id("; the argument stays
      // at the read position for the key's reader.
      if (KeyLen) {
        Key[KeyLen++] = '(';
        Perform();
      }
    } else if (c == '{') {
      Perform();
      if (Depth >= XmtBraceMax) {
        Warn(XmtWarnNest, XmtBraceMax, "\"{\"");
        SkipBlock();
      } else {
        // A block's objects go under the object made last at this level, or under the current
        // parent when none was made.
        XmtNewObjectWP(pLast ? pLast : pParent, Depth + 1);
      }
    } else if (c == '}') {
      Perform();
      return;
    } else if (c == '.' && !KeyLen) {
      DefineStyle();
    } else if (c == '*' && !KeyLen) {
      UseMacro();
    } else if (c == '#' && !KeyLen) {
      IncludeOrComment(pParent, Depth);
    }
    // A hide request left by the last object hides that object once its text is read.
    if (flHideObject) {
      if (pLast && pLast->W) XtUnmanageChild(pLast->W);
      flHideObject = 0;
    }
  }
}

void XmtNewObject(const char* pParentName, XmtCallback Callback, int FirstId, const char* pDesc) {
  InitTables();
  if (!pDesc) return;
  XmtData* pParent = nullptr;
  if (pParentName) {
    pParent = XmtFindObject(pParentName);
    // An unknown parent name reads nothing when there is no window yet; otherwise AppWin becomes
    // the parent.
    if (!pParent && !AppWin) return;
  }
  if (!pParent) pParent = AppWin;
  AppCB = Callback;
  // A FirstId of 0 continues the ids where the last description left off.
  if (FirstId) AppCBValue = FirstId;
  const char* pSaved = pNewDesc;
  int SavedBase = MacroBase;
  // The counters and the macro base are saved, so a description read from inside a callback of
  // another one leaves the outer reading's limits and frames intact.
  int SavedMacroUses = MacroUses, SavedIncludeUses = IncludeUses;
  unsigned char SavedWarned = flMacroNestWarned;
  MacroBase = MacroCnt;
  MacroUses = IncludeUses = 0;
  flMacroNestWarned = 0;
  pNewDesc = pDesc;
  XmtNewObjectWP(pParent, 0);
  while (PopMacro()) {
  }
  MacroBase = SavedBase;
  MacroUses = SavedMacroUses;
  IncludeUses = SavedIncludeUses;
  flMacroNestWarned = SavedWarned;
  pNewDesc = pSaved;
}

// ----------------------------------------------------------------- start-up
// Whether a display answers within Seconds: a child process opens it, so a
// display that hangs costs only the child, and nothing has to jump out of
// the toolkit. 1 answered, 0 failed or timed out.
static int ProbeDisplay(const char* pName, int Seconds) {
  fflush(nullptr);
  // If fork fails, or the child is reaped elsewhere, 1 is returned, so only a display that fails
  // or hangs in the child is refused.
  pid_t Pid = fork();
  if (Pid < 0) return 1;  // no probe possible: let the toolkit try
  if (Pid == 0) {
    Display* d = XOpenDisplay(pName);
    _exit(d ? 0 : 1);
  }
  struct timespec Step = {0, 20 * 1000 * 1000};
  // Polls every 20 ms. Example: 35 seconds allow up to 1751 polls before the child is killed and
  // reaped, and 0 is returned.
  for (long Waited = 0; Waited <= Seconds * 1000L; Waited += 20) {
    int WaitStatus = 0;
    pid_t r = waitpid(Pid, &WaitStatus, WNOHANG);
    if (r == Pid) return WIFEXITED(WaitStatus) && WEXITSTATUS(WaitStatus) == 0;
    if (r < 0) return 1;  // reaped elsewhere: let the toolkit try
    nanosleep(&Step, nullptr);
  }
  kill(Pid, SIGKILL);
  waitpid(Pid, nullptr, 0);
  return 0;
}

int XmtInitApp(const char* pAppName, const char* pAppClass, int* pArgc, char** pArgv) {
  if (AppDisplay) return 1;
  const char* pName = getenv("DISPLAY");
  // The last "-display name" pair in the arguments overrides DISPLAY.
  for (int i = 1; pArgc && pArgv && i + 1 < *pArgc; i++)
    if (strcmp(pArgv[i], "-display") == 0) pName = pArgv[i + 1];
  // Once a probe has failed, later calls do not try again; they print the warning and return 0.
  if (!flInitAppTimedOut && pName && *pName && ProbeDisplay(pName, XmtOpenTimeout)) {
    XtToolkitInitialize();
    AppContext = XtCreateApplicationContext();
    int Argc = pArgc ? *pArgc : 0;
    // Argc stands in when the caller passes no count.
    AppDisplay = XtOpenDisplay(AppContext, pName, pAppName, pAppClass, nullptr, 0, pArgc ? pArgc : &Argc, pArgv);
    if (!AppDisplay) {
      XtDestroyApplicationContext(AppContext);
      AppContext = nullptr;
    }
  }
  if (!AppDisplay) {
    fprintf(stderr, XmtWarnDisplay, pProgName ? pProgName : pAppName);
    AppContext = nullptr;
    flInitAppTimedOut = 1;
    return 0;
  }
  // pName is not null here, because a display is opened only for a non-empty name. Example: ":0.1"
  // gives screen 1; a screen the display does not have falls back to its default screen.
  const char* pColon = strrchr(pName, ':');
  const char* pDot = pColon ? strchr(pColon, '.') : nullptr;
  AppScreen = pDot ? atoi(pDot + 1) : 0;
  if (AppScreen < 0 || AppScreen >= ScreenCount(AppDisplay)) AppScreen = DefaultScreen(AppDisplay);
  AppColormap = DefaultColormap(AppDisplay, AppScreen);
  InitTables();
  return 1;
}

// ------------------------------------------------------------ lost display
static void (*pFatalHandler)(const char* pWhy) = nullptr;

[[noreturn]] static void Fatal(const char* pWhy) {
  static unsigned char flDying = 0;
  // A handler that fails again on the display ends here.
  if (pFatalHandler && !flDying) {
    flDying = 1;
    pFatalHandler(pWhy);
  }
  fprintf(stderr, "%s: %s\n", pProgName ? pProgName : "kprkvxxtty", pWhy);
  exit(1);
}

// The display's I/O error handler. Fatal never returns.
static int LostDisplay(Display*) { Fatal("the connection to the X display was lost"); }

// Every protocol error is fatal, with the error text and the request's major and minor codes.
static int RefusedRequest(Display* d, XErrorEvent* e) {
  char Text[200] = "";
  XGetErrorText(d, e->error_code, Text, sizeof Text);
  char Why[300];
  snprintf(Why, sizeof Why, "the X display refused a request: %s (request %d.%d)", Text, e->request_code,
           e->minor_code);
  Fatal(Why);
}

__attribute__((noreturn)) static void ToolkitError(String pMsg) { Fatal(pMsg ? pMsg : "X toolkit error"); }

// The Xlib handlers apply process-wide at once. The toolkit handler is set only once an
// application context exists, so this must be called after XmtInitApp to cover toolkit errors too.
void XmtSetFatalHandler(void (*pHandler)(const char* pWhy)) {
  pFatalHandler = pHandler;
  XSetIOErrorHandler(LostDisplay);
  XSetErrorHandler(RefusedRequest);
  if (AppContext) XtAppSetErrorHandler(AppContext, ToolkitError);
}

// ------------------------------------------------------------------ colours
static const struct {
  const char* pValue;
  const char* pName;
} pColor[] = {
#include "xmt/XmtColors.inc"
    {"", ""},
};

// An exact, case-sensitive match of the name.
const char* XmtColorValue(const char* pName) {
  if (!pName || !*pName) return nullptr;
  for (const auto& c : pColor)
    if (c.pName[0] && strcmp(c.pName, pName) == 0) return c.pValue;
  return nullptr;
}

// Letters compared without case, blanks skipped: how the X server matches
// colour names.
static bool SameColorName(const char* a, const char* b) {
  // Example: "Light Blue" matches "lightblue".
  for (;;) {
    while (*a == ' ') a++;
    while (*b == ' ') b++;
    if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) return false;
    if (!*a) return true;
    a++, b++;
  }
}

const char* XmtColorValueAnyCase(const char* pName) {
  // An exact match wins over a match that ignores case and blanks.
  if (const char* p = XmtColorValue(pName)) return p;
  if (!pName || !*pName) return nullptr;
  for (const auto& c : pColor)
    if (c.pName[0] && SameColorName(c.pName, pName)) return c.pValue;
  return nullptr;
}

// Set by FillColor for each c(...). GetClosestColor clears its "handed out" marks when it finds it
// set, then clears it.
unsigned char flNewColorSet;
static XColor* pColorCache;
static unsigned char* pColorUsed;
static int ColorCacheCnt;

// Square root by bisection to 0.01.
static double Sqrt(double v) {
  // Bisection on [0, max(v, 1)] until the interval is 0.01 wide: below 1 the root is larger than
  // v, hence the upper bound 1. Example: v = 2 gives about 1.414.
  if (v <= 0) return 0;
  double Lo = 0, Hi = v < 1 ? 1 : v;
  while (Hi - Lo > 0.01) {
    double Mid = (Lo + Hi) / 2;
    if (Mid * Mid > v)
      Hi = Mid;
    else
      Lo = Mid;
  }
  return (Lo + Hi) / 2;
}

// Distance of a colormap entry from an 8-bit colour: the channels and the
// differences between channels, all on the 8-bit scale.
static double RGBDiff(const XColor& e, int r, int g, int b) {
  // The 16-bit channels are reduced to 8 bits. Differences between channel pairs count too, so the
  // shape of a colour weighs as well as its channels. Example: entry (255,0,0) against (200,0,0)
  // gives differences 55,0,0,55,0,55, a sum of 9075 and a distance of about 95.3.
  int R = e.red >> 8, G = e.green >> 8, B = e.blue >> 8;
  double d[6] = {double(R - r), double(G - g), double(B - b), double(abs(R - G) - abs(r - g)),
                 double(abs(G - B) - abs(g - b)), double(abs(R - B) - abs(r - b))};
  double Sum = 0;
  for (double x : d) Sum += x * x;
  return Sqrt(Sum);
}

// The nearest colormap entry not yet handed out since the last colour
// setting, or null.
static XColor* GetClosestColor(const char* pColor) {
  size_t Len = pColor ? strlen(pColor) : 0;
  // Only "#RRGGBB" or "#RRRRGGGGBBBB" in hex is matched. Four-digit channels are reduced to their
  // top 8 bits.
  if (!AppDisplay || (Len != 7 && Len != 13) || pColor[0] != '#') return nullptr;
  for (size_t i = 1; i < Len; i++)
    if (!isxdigit(static_cast<unsigned char>(pColor[i]))) return nullptr;
  int Digits = static_cast<int>(Len - 1) / 3;
  auto Channel = [&](int n) {
    unsigned v = 0;
    sscanf(std::string(pColor + 1 + n * Digits, static_cast<size_t>(Digits)).c_str(), "%X", &v);
    return static_cast<int>(Digits == 4 ? v >> 8 : v);
  };
  int r = Channel(0), g = Channel(1), b = Channel(2);
  if (!pColorCache) {
    Visual* V = DefaultVisual(AppDisplay, AppScreen);
    // The colormap is read once. A visual with no entries, or more than 4096, is read as 256
    // entries.
    ColorCacheCnt = V->map_entries > 0 && V->map_entries <= 4096 ? V->map_entries : 256;
    pColorCache = static_cast<XColor*>(GetMem(sizeof(XColor) * static_cast<size_t>(ColorCacheCnt)));
    pColorUsed = static_cast<unsigned char*>(GetMem(static_cast<size_t>(ColorCacheCnt)));
    if (!pColorCache || !pColorUsed) return nullptr;
    for (int i = 0; i < ColorCacheCnt; i++) pColorCache[i].pixel = static_cast<unsigned long>(i);
    XQueryColors(AppDisplay, AppColormap, pColorCache, ColorCacheCnt);
  }
  // The marks are cleared once per colour setting, so the colours of one c(...) do not all land on
  // the same entry.
  if (flNewColorSet) {
    memset(pColorUsed, 0, static_cast<size_t>(ColorCacheCnt));
    flNewColorSet = 0;
  }
  // The start value is larger than any distance, which is at most about 625 for 8-bit channels.
  // BestIndex stays -1 only when every entry is marked.
  float Best = 1000000.0f;
  int BestIndex = -1;
  for (int i = 0; i < ColorCacheCnt; i++) {
    if (pColorUsed[i]) continue;
    double d = RGBDiff(pColorCache[i], r, g, b);
    if (d < Best) {
      Best = static_cast<float>(d);
      BestIndex = i;
    }
  }
  if (BestIndex < 0) return nullptr;
  pColorUsed[BestIndex] = 1;
  return &pColorCache[BestIndex];
}

Pixel GenColor(const char* pColor, int IsBackground, int* pOk) {
  if (pOk) *pOk = 0;
  if (!pColor || !AppDisplay) return 0;
  while (*pColor == ' ' || *pColor == '\t') pColor++;
  std::string Text = pColor;
  if (Text[0] != '#')
    if (const char* pValue = XmtColorValue(Text.c_str())) Text = pValue;
  XColor c;
  if (XParseColor(AppDisplay, AppColormap, Text.c_str(), &c) && XAllocColor(AppDisplay, AppColormap, &c)) {
    if (pOk) *pOk = 1;
    return c.pixel;
  }
  // When the colour cannot be allocated, the nearest entry not yet handed out is used, which works
  // only for "#" values.
  if (XColor* pNear = GetClosestColor(Text.c_str())) {
    if (pOk) *pOk = 1;
    return pNear->pixel;
  }
  // The fallback is white for a background and black otherwise. If even that cannot be allocated,
  // the program prints the colour and exits with status 1.
  if (!flUseDefaultColor) return 0;
  const char* pDefault = IsBackground ? "#FFFFFF" : "#000000";
  if (XParseColor(AppDisplay, AppColormap, pDefault, &c) && XAllocColor(AppDisplay, AppColormap, &c))
    return c.pixel;
  fprintf(stderr, XmtErrColor, pColor);
  exit(1);
}

// -------------------------------------------------------------------- fonts
unsigned char flXmtScalableFonts = 1;

std::string XmtScalableFontName(const char* pXlfd) {
  // Example: "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1" gives
  // "fixed:weight=medium:slant=roman:pixelsize=13:antialias=true". A name not starting with "-",
  // or with fewer than eight fields, gives an empty pattern, and the core font is loaded instead.
  if (!pXlfd || *pXlfd != '-') return "";
  // Fields after the leading "-": foundry, family, weight, slant, set width,
  // style, pixel size, point size, ...
  std::vector<std::string> Fields;
  for (const char* p = pXlfd + 1;; p++) {
    const char* pEnd = strchr(p, '-');
    Fields.emplace_back(p, pEnd ? static_cast<size_t>(pEnd - p) : strlen(p));
    if (!pEnd) break;
    // The loop's p++ moves past the "-", so empty fields such as the style's are kept in their
    // place.
    p = pEnd;
  }
  if (Fields.size() < 8) return "";
  auto Given = [](const std::string& f) { return !f.empty() && f != "*" && f != "?"; };
  // A family of "*", "?" or nothing becomes "sans".
  std::string Name = Given(Fields[1]) ? Fields[1] : "sans";
  // Characters that separate the parts of a pattern cannot stand in a family.
  for (char& c : Name)
    if (c == ':' || c == ',' || c == '=' || c == '\\') c = ' ';
  if (Given(Fields[2])) Name += ":weight=" + Fields[2];
  static const struct {
    const char* pXlfd;
    const char* pSlant;
  } Slants[] = {{"r", "roman"}, {"i", "italic"}, {"o", "oblique"}};
  for (const auto& s : Slants)
    if (Fields[3] == s.pXlfd) Name += std::string(":slant=") + s.pSlant;
  // The pixel size, else the point size in tenths.
  int Pixels = Given(Fields[6]) ? atoi(Fields[6].c_str()) : 0;
  // Point sizes are in tenths: 120 gives size=12. The pixel size takes precedence.
  int Tenths = Given(Fields[7]) ? atoi(Fields[7].c_str()) : 0;
  if (Pixels > 0)
    Name += ":pixelsize=" + std::to_string(Pixels);
  else if (Tenths > 0)
    Name += ":size=" + std::to_string(Tenths / 10);
  return Name + ":antialias=true";
}

// The server draws anti-aliased text only with the RENDER extension.
static bool ServerRenders() {
  int Op = 0, Event = 0, Error = 0;
  // ScalableFontList is tried only when this is true.
  return XQueryExtension(AppDisplay, "RENDER", &Op, &Event, &Error) != 0;
}

// A render table of the scalable font that matches the pattern best, or
// null when none does. The toolkit opens a font by family, style and size
// in points: those of the match are given.
// Motif keeps the font name and style of a rendition by reference and
// compares them with later renditions' names: they must live as long as
// the process.
static const char* KeptFontText(const std::string& Text) {
  // The set only grows, and inserting a text already held returns the same string, so each name
  // keeps one pointer for the life of the process.
  static std::set<std::string> Kept;
  return Kept.insert(Text).first->c_str();
}

static XmFontList ScalableFontList(const std::string& Pattern) {
  FcPattern* pWanted = XftNameParse(Pattern.c_str());
  if (!pWanted) return nullptr;
  XftResult Result;
  FcPattern* pMatch = XftFontMatch(AppDisplay, DefaultScreen(AppDisplay), pWanted, &Result);
  FcPatternDestroy(pWanted);
  if (!pMatch) return nullptr;
  FcChar8* pFamily = nullptr;
  FcChar8* pStyle = nullptr;
  double Pixels = 0, Dpi = 0;
  FcPatternGetString(pMatch, FC_FAMILY, 0, &pFamily);
  FcPatternGetString(pMatch, FC_STYLE, 0, &pStyle);
  FcPatternGetDouble(pMatch, FC_PIXEL_SIZE, 0, &Pixels);
  FcPatternGetDouble(pMatch, FC_DPI, 0, &Dpi);
  std::string Family = pFamily ? reinterpret_cast<char*>(pFamily) : "";
  std::string Style = pStyle ? reinterpret_cast<char*>(pStyle) : "";
  // Example: 13 pixels at 96 dpi give 13 × 72 / 96 + 0.5 = 10.25, so 10 points. A match without a
  // family or a positive size gives null, and the core font is tried instead.
  int Points = Pixels > 0 && Dpi > 0 ? static_cast<int>(Pixels * 72 / Dpi + 0.5) : 0;
  FcPatternDestroy(pMatch);
  if (Family.empty() || Points <= 0) return nullptr;
  Arg a[5];
  int n = 0;
  XtSetArg(a[n], XmNfontName, const_cast<char*>(KeptFontText(Family))), n++;
  if (!Style.empty()) XtSetArg(a[n], XmNfontStyle, const_cast<char*>(KeptFontText(Style))), n++;
  XtSetArg(a[n], XmNfontSize, Points), n++;
  XtSetArg(a[n], XmNfontType, XmFONT_IS_XFT), n++;
  XtSetArg(a[n], XmNloadModel, XmLOAD_IMMEDIATE), n++;
  XmRendition r = XmRenditionCreate(XmGetXmDisplay(AppDisplay), const_cast<char*>(XmFONTLIST_DEFAULT_TAG), a,
                                    static_cast<Cardinal>(n));
  if (!r) return nullptr;
  XmRenderTable Table = XmRenderTableAddRenditions(nullptr, &r, 1, XmMERGE_REPLACE);
  // The rendition is freed once it is added to the new table.
  XmRenditionFree(r);
  return Table;
}

XmFontList XmtGetFontList(const char* pName) {
  if (!pName || !*pName || !AppDisplay) return nullptr;
  InitTables();
  // Lists are cached by the name asked for, and a cached list is never freed by XmtFreeObjects.
  if (XmFontList* p = static_cast<XmFontList*>(FindHashNode(XmtFonts, pName))) return *p;
  XmFontList List = nullptr;
  std::string Pattern = flXmtScalableFonts ? XmtScalableFontName(pName) : std::string();
  if (!Pattern.empty() && ServerRenders()) List = ScalableFontList(Pattern);
  if (!List) {
    XFontStruct* pFont = XLoadQueryFont(AppDisplay, pName);
    // A name that loads neither way gives null and is not cached, so it is tried again next time.
    if (!pFont) return nullptr;
    List = XmFontListCreate(pFont, const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  }
  PushHashNode(XmtFonts, pName, &List, sizeof List);
  return List;
}

// ------------------------------------------------------------ string tables
XmString* XmtGenStringTable(const char* pList, int* pCount) {
  std::vector<std::string> Items = XmtSplitList(pList, ',', 1);
  // The count is set even when the table cannot be allocated.
  if (pCount) *pCount = static_cast<int>(Items.size());
  // The table has one slot past the items; XmtFreeStringTable stops at the first null entry.
  XmString* pTable = static_cast<XmString*>(GetMem(sizeof(XmString) * (Items.size() + 1)));
  if (!pTable) return nullptr;
  for (size_t i = 0; i < Items.size(); i++) pTable[i] = XmtCreateString(Items[i].c_str());
  return pTable;
}

void XmtFreeStringTable(XmString* pTable) {
  if (!pTable) return;
  for (XmString* p = pTable; *p; p++) XmStringFree(*p);
  PutMem(pTable);
}

// ---------------------------------------------------------------- read back
// Whether the widget has the resource, its own or a form constraint.
static bool HasResource(Widget W, const char* pRes) {
  XtResourceList List = nullptr;
  Cardinal Cnt = 0;
  bool Found = false;
  // The class's own resources are searched first, then the constraint resources of a constraint
  // parent, such as a form's attachments.
  XtGetResourceList(XtClass(W), &List, &Cnt);
  for (Cardinal i = 0; i < Cnt && !Found; i++) Found = strcmp(List[i].resource_name, pRes) == 0;
  XtFree(reinterpret_cast<char*>(List));
  Widget Parent = XtParent(W);
  if (!Found && Parent && XtIsConstraint(Parent)) {
    List = nullptr;
    Cnt = 0;
    XtGetConstraintResourceList(XtClass(Parent), &List, &Cnt);
    for (Cardinal i = 0; i < Cnt && !Found; i++) Found = strcmp(List[i].resource_name, pRes) == 0;
    XtFree(reinterpret_cast<char*>(List));
  }
  return Found;
}

std::string GetAttachment(Widget W) {
  // Returns empty unless the widget is in a form. The result is written in the A(...) syntax that
  // FillAttachments reads. Example: "tf,lw other 5".
  if (!W || !XtParent(W) || !XmIsForm(XtParent(W))) return "";
  std::string Out;
  for (int i = 0; i < 4; i++) {
    unsigned char Kind = XmATTACH_NONE;
    Widget To = nullptr;
    int Off = 0, Pos = 0;
    XtVaGetValues(W, AttachRes[i], &Kind, AttachWidgetRes[i], &To, AttachOffsetRes[i], &Off, AttachPositionRes[i], &Pos,
                  nullptr);
    const char* pKind = nullptr;
    switch (Kind) {
      case XmATTACH_FORM:
        pKind = "f";
        break;
      case XmATTACH_OPPOSITE_FORM:
        pKind = "fo";
        break;
      case XmATTACH_POSITION:
        pKind = "p";
        break;
      case XmATTACH_SELF:
        pKind = "s";
        break;
      case XmATTACH_WIDGET:
        pKind = "w";
        break;
      case XmATTACH_OPPOSITE_WIDGET:
        pKind = "wo";
        break;
      default:
        // XmATTACH_NONE and unknown kinds are left out.
        continue;
    }
    if (!Out.empty()) Out += ',';
    Out += "tblr"[i];
    Out += pKind;
    if (Kind == XmATTACH_WIDGET || Kind == XmATTACH_OPPOSITE_WIDGET) {
      XmtData* pTo = XmtFindObjectW(To);
      // A widget not made by this module has no registered name, and only the kind and offset are
      // written.
      if (pTo) Out += std::string(" ") + pTo->pName;
    }
    int n = Kind == XmATTACH_POSITION ? Pos : Off;
    if (n) Out += " " + std::to_string(n);
  }
  return Out;
}

// "#RRGGBB" of a pixel of the application's colormap.
static std::string PixelText(Pixel Pix) {
  XColor c;
  memset(&c, 0, sizeof c);
  c.pixel = Pix;
  XQueryColor(AppDisplay, AppColormap, &c);
  char Buf[16];
  // The top 8 bits of each 16-bit channel: 0xFFFF gives "FF".
  snprintf(Buf, sizeof Buf, "#%02X%02X%02X", c.red >> 8, c.green >> 8, c.blue >> 8);
  return Buf;
}

static std::string BoolText(Boolean b) { return b ? "T" : "F"; }

char* XmtGetInfo(const char* pName) {
  // Describes the object's current state in the description language: name, text and size or
  // label, margins, position, scrolling, visible items, resizing, orientation, overlap, colours
  // and attachments. The caller frees the result with XmtFreeStr. An object without a widget, or
  // no display, gives null.
  XmtData* p = XmtFindObject(pName);
  if (!p || !p->W || !AppDisplay) return nullptr;
  Widget W = p->W;
  std::string Out = p->pName;
  auto Has = [W](const char* pRes) { return HasResource(W, pRes); };
  if (p->Type == XmtText || p->Type == XmtPasswd) {
    char* pText = XmTextGetString(W);
    Out += " t(" + XmtEscape(pText) + ")";
    XtFree(pText);
    short Columns = 0, Rows = 1;
    XtVaGetValues(W, XmNcolumns, &Columns, nullptr);
    // A text field has no rows resource and is reported as one row.
    if (!XmIsTextField(W)) XtVaGetValues(W, XmNrows, &Rows, nullptr);
    Out += " s(" + std::to_string(Columns) + "," + std::to_string(Rows) + ")";
  } else if (Has(XmNlabelString)) {
    unsigned char Type = XmSTRING;
    XmString s = nullptr;
    XtVaGetValues(W, XmNlabelType, &Type, XmNlabelString, &s, nullptr);
    // Only string labels are written; a pixmap label is left out.
    if (s && Type == XmSTRING) Out += " l(" + XmtEscape(XmStringText(s).c_str()) + ")";
    if (s) XmStringFree(s);
  }
  if (Has(XmNmarginWidth) && Has(XmNmarginHeight)) {
    Dimension w = 0, h = 0;
    XtVaGetValues(W, XmNmarginWidth, &w, XmNmarginHeight, &h, nullptr);
    Out += " m(" + std::to_string(w) + "," + std::to_string(h) + ")";
  }
  Position x = 0, y = 0;
  XtVaGetValues(W, XmNx, &x, XmNy, &y, nullptr);
  Out += " p(" + std::to_string(x) + "," + std::to_string(y) + ")";
  if (Has(XmNscrollingPolicy)) {
    unsigned char Policy = XmAPPLICATION_DEFINED;
    XtVaGetValues(W, XmNscrollingPolicy, &Policy, nullptr);
    Out += Policy == XmAUTOMATIC ? " Ssp(a)" : " Ssp(d)";
  }
  if (Has(XmNvisibleItemCount)) {
    int n = 0;
    XtVaGetValues(W, XmNvisibleItemCount, &n, nullptr);
    Out += " V(" + std::to_string(n) + ")";
  }
  if (Has(XmNresizeWidth) && Has(XmNresizeHeight)) {
    Boolean rw = False, rh = False;
    XtVaGetValues(W, XmNresizeWidth, &rw, XmNresizeHeight, &rh, nullptr);
    Out += " Sr(" + BoolText(rw) + BoolText(rh) + ")";
  }
  if (Has(XmNorientation)) {
    unsigned char o = XmVERTICAL;
    XtVaGetValues(W, XmNorientation, &o, nullptr);
    Out += o == XmHORIZONTAL ? " h" : " v";
  }
  if (Has(XmNallowOverlap)) {
    Boolean b = False;
    XtVaGetValues(W, XmNallowOverlap, &b, nullptr);
    Out += " o(" + BoolText(b) + ")";
  }
  std::string Cols;
  for (const auto& c : ColorKeys) {
    if (!Has(c.pRes)) continue;
    Pixel Pix = 0;
    XtVaGetValues(W, c.pRes, &Pix, nullptr);
    // Written with a blank between key and colour, which FillColor reads as the separator.
    Cols += std::string(Cols.empty() ? "" : ",") + c.pKey + " " + PixelText(Pix);
  }
  if (!Cols.empty()) Out += " c(" + Cols + ")";
  std::string Attach = GetAttachment(W);
  if (!Attach.empty()) Out += " A(" + Attach + ")";
  return XmtSaveStr("%s", Out.c_str());
}
