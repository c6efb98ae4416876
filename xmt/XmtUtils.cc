// XmtUtils.cc - event loop, accessors by object name, timers.
#include "xmt/XmtUtils.h"

#include <X11/cursorfont.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <poll.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/MemMgr.h"
#include "xmt/XmtFormat.h"
#include "xmt/XmtHelp.h"
#include "xmt/XmtPixmap.h"
#include "xmt/XmtString.h"

// The description read position used by XmtFillInfo; SetArgs points it at its own text and puts
// the previous position back afterwards, so a call made during another parse leaves that parse
// where it was.
extern const char* pNewDesc;

// ------------------------------------------------------------- event loop
unsigned char flInEventLoop;
// Ends XmtMainEventLoop once the current HandleNext returns; the loop clears it on the way out so
// a later call runs again.
unsigned char flExitMainLoop;
// A one-shot callback run after the next X event; AfterEvent clears it before the call, so the
// callback may set it again for the event after.
void (*EventLoopCBF)();
// Widgets waiting for XmUpdateDisplay at the end of the current event; at most 10, and a widget
// queued twice is updated twice.
static Widget aUpdateW[10];
static int UpdateWCnt;
// 0 when no inactivity timer runs; AfterEvent restarts it after every X event.
static int XmtET;  // the inactivity timer's id
static int XmtETId;
static XmtCallback pETCBF;
// Set when the inactivity timer expires; nothing in this file clears it.
unsigned char flXmtTimedOut;
// When set, the inactivity timer's expiry also ends the main loop.
unsigned char flXmtETDestroyApp;

// With the queue full, the eleventh widget is redrawn at once instead of being dropped.
void XmtQueueUpdate(Widget W) {
  if (!W) return;
  if (UpdateWCnt >= static_cast<int>(std::size(aUpdateW))) {
    XmUpdateDisplay(W);
    return;
  }
  aUpdateW[UpdateWCnt++] = W;
}

// The work after each event.
static void AfterEvent() {
  // The callback is taken and cleared before it runs, so one that sets EventLoopCBF again is kept
  // for the following event rather than wiped here.
  if (void (*f)() = EventLoopCBF) {
    EventLoopCBF = nullptr;
    f();
  }
  for (int i = 0; i < UpdateWCnt; i++) XmUpdateDisplay(aUpdateW[i]);
  UpdateWCnt = 0;
  // Restarting the inactivity timer makes this event count as activity: the full period starts
  // again from now.
  if (XmtET) XmtResetTimer(XmtET);
  XmtShowNextMsg();
}

// Handles the next X event, timer or input, waiting for one at most a tenth
// of a second. A timer or an input is handled on its own, so that a flag its
// callback sets ends a loop at once instead of at the next X event (Xt's own
// wait runs timers without returning); only an X event (the user's doing)
// counts as activity for the inactivity timer.
static void HandleNext() {
  // A mask of the kinds of work Xt has queued (X events, timers, alternate inputs); 0 when nothing
  // is ready.
  XtInputMask Pending = XtAppPending(AppContext);
  if (!Pending) {
    // Flushing first sends what the last handler drew before sleeping. The poll wakes on input
    // from the server or after 100 ms, and the next call finds any due timer through XtAppPending.
    // With no display the descriptor is -1, which poll ignores, so it simply sleeps.
    if (AppDisplay) XFlush(AppDisplay);
    struct pollfd Wait = {AppDisplay ? ConnectionNumber(AppDisplay) : -1, POLLIN, 0};
    poll(&Wait, 1, 100);
  } else if (Pending & XtIMXEvent) {
    // The event is dispatched by hand so that AfterEvent runs after it and after nothing else.
    XEvent Event;
    XtAppNextEvent(AppContext, &Event);
    XtDispatchEvent(&Event);
    AfterEvent();
  } else {
    // Timers and inputs run without AfterEvent, so they never restart the inactivity timer.
    XtAppProcessEvent(AppContext, Pending);
  }
}

// Does nothing without an application context; realizes the top shell before the first wait.
void XmtMainEventLoop() {
  if (!AppContext) return;
  if (AppShell) XtRealizeWidget(AppShell);
  flInEventLoop = 1;
  while (!flExitMainLoop) HandleNext();
  flInEventLoop = 0;
  // Clearing the flag lets a later call run instead of returning at once.
  flExitMainLoop = 0;
  // Stopping the inactivity timer here keeps it from firing once no loop is running.
  if (XmtET) {
    XmtStopTimer(XmtET);
    XmtET = 0;
  }
}

// Runs until a callback sets *pFlag; the pointer is volatile because the value changes inside
// HandleNext. flExitMainLoop does not end this loop.
void XmtModalAppLoop(volatile unsigned char* pFlag) {
  if (!AppContext || !pFlag) return;
  while (!*pFlag) HandleNext();
}

// Handles everything already queued without waiting. Unlike HandleNext, AfterEvent follows each
// item, timers included, so here a timer also restarts the inactivity timer.
void XmtProcessPending() {
  if (!AppContext) return;
  while (XtAppPending(AppContext)) {
    XtAppProcessEvent(AppContext, XtIMAll);
    AfterEvent();
  }
}

// ------------------------------------------------------- object accessors
static XmtData* Obj(const char* pName) { return XmtFindObject(pName); }

// Null both for an unknown name and for an object whose widget does not exist.
Widget XmtGetWidget(const char* pName) {
  XmtData* p = Obj(pName);
  return p ? p->W : nullptr;
}

// The widget that shows an object: the shell of a dialog.
static Widget ShownWidget(XmtData* p) { return p->W; }

// State 0 shows, 1 hides, 2 enables, 3 disables, 4 lowers and 5 raises; other values do nothing.
// Shells are popped up or down, other widgets managed or unmanaged. Raising and lowering need a
// realized widget, because only that has a window.
static void SetOneState(XmtData* p, int State) {
  if (!p || !p->W) return;
  Widget W = ShownWidget(p);
  switch (State) {
    case 0:
      if (XtIsShell(W))
        XtPopup(W, XtGrabNone);
      else
        XtManageChild(W);
      break;
    case 1:
      if (XtIsShell(W))
        XtPopdown(W);
      else
        XtUnmanageChild(W);
      break;
    case 2: XtSetSensitive(W, True); break;
    case 3: XtSetSensitive(W, False); break;
    case 4:
    case 5:
      if (XtIsRealized(W)) {
        if (State == 5)
          XRaiseWindow(XtDisplay(W), XtWindow(W));
        else
          XLowerWindow(XtDisplay(W), XtWindow(W));
      }
      break;
    default: break;
  }
}

// Names are separated by commas, blanks or tabs, so "ok, cancel" acts on both; unknown names are
// skipped.
void XmtSetItemState(const char* pNames, int State) {
  if (!pNames) return;
  for (const std::string& n : SplitWords(pNames, ", \t")) SetOneState(Obj(n.c_str()), State);
}

void XmtShow(const char* pNames) { XmtSetItemState(pNames, 0); }
void XmtHide(const char* pNames) { XmtSetItemState(pNames, 1); }
void XmtEnable(const char* pNames) { XmtSetItemState(pNames, 2); }
void XmtDisable(const char* pNames) { XmtSetItemState(pNames, 3); }
void XmtLowerItem(const char* pNames) { XmtSetItemState(pNames, 4); }
void XmtRaiseItem(const char* pNames) { XmtSetItemState(pNames, 5); }

int XmtIsEnabled(const char* pName) {
  XmtData* p = Obj(pName);
  return p && p->W && XtIsSensitive(p->W) ? 1 : 0;
}

// Reads the leading name (letters, digits, "_") after blanks, then has XmtFillInfo parse the rest
// as that object's arguments; for example "ok l(Go)" gives the object "ok" the label "Go". The
// resources found go to the widget in one XtSetValues.
static void SetArgs(const char* pText, bool Update) {
  if (!pText) return;
  const char* pSaved = pNewDesc;
  pNewDesc = pText;
  while (*pNewDesc == ' ') pNewDesc++;
  std::string Name;
  while (isalnum(static_cast<unsigned char>(*pNewDesc)) || *pNewDesc == '_') Name += *pNewDesc++;
  XmtData* p = Obj(Name.c_str());
  XmtInfo Info;
  memset(&Info, 0, sizeof Info);
  Info.Width = Info.Height = -1;
  // An unknown name gives type 0: the text is still parsed and freed, but nothing is applied.
  Info.Type = static_cast<unsigned char>(p ? p->Type : 0);
  snprintf(Info.Name, sizeof Info.Name, "%s", Name.c_str());
  XmtFillInfo(&Info, 8);
  pNewDesc = pSaved;
  if (p && p->W) {
    if (Info.ResCnt) XtSetValues(p->W, Info.Res, static_cast<Cardinal>(Info.ResCnt));
    // Only list boxes take a parsed item list, and it replaces all of their items.
    if ((p->Type == XmtListBox || p->Type == XmtListBoxMS) && Info.pList) XmtReplaceAllListItems(p->pName, Info.pList);
    if (Update) XmUpdateDisplay(p->W);
  }
  XmtFreeInfo(&Info);
}

void XmtSetArgs(const char* pText) { SetArgs(pText, true); }
void XmtSetArgsNoUpdate(const char* pText) { SetArgs(pText, false); }

// The variadic arguments are pairs of resource name and address to store into, ended by a null
// name. Returns 0 for an unknown widget, else 1, even when no pairs were given.
int XmtGetArgs(const char* pName, ...) {
  Widget W = XmtGetWidget(pName);
  if (!W) return 0;
  std::vector<Arg> Args;
  va_list Ap;
  va_start(Ap, pName);
  while (const char* pResource = va_arg(Ap, const char*)) {
    Arg a;
    XtSetArg(a, const_cast<char*>(pResource), reinterpret_cast<XtArgVal>(va_arg(Ap, XtPointer)));
    Args.push_back(a);
  }
  va_end(Ap);
  if (!Args.empty()) XtGetValues(W, Args.data(), static_cast<Cardinal>(Args.size()));
  return 1;
}

void XmtSetXmValueW(Widget W, const char* pResource, XtArgVal Value) {
  if (!W || !pResource) return;
  Arg a;
  XtSetArg(a, const_cast<char*>(pResource), Value);
  XtSetValues(W, &a, 1);
}

void XmtSetXmValue(const char* pName, const char* pResource, XtArgVal Value) {
  XmtSetXmValueW(XmtGetWidget(pName), pResource, Value);
}

// 0 when the widget or the resource name is missing.
XtArgVal XmtGetXmValue(const char* pName, const char* pResource) {
  Widget W = XmtGetWidget(pName);
  XtArgVal v = 0;
  if (W && pResource) XtVaGetValues(W, pResource, &v, nullptr);
  return v;
}

// Builds the description "<name> l(<text>)" and runs it through SetArgs. The text goes in as
// written, so text containing description characters needs XmtEscape first.
void XmtSetLabel(const char* pName, const char* pText) {
  XmtData* p = Obj(pName);
  if (!p || !p->W) return;
  std::string Desc = std::string(p->pName) + " l(" + (pText ? pText : "") + ")";
  SetArgs(Desc.c_str(), true);
}

// The text of a compound string with its separators as line feeds (XtFree).
static char* UnparseLines(XmString s) {
  // Built once and kept for the program's life. On output it turns each separator into a line
  // feed.
  static XmParseMapping Table[1];
  if (!Table[0]) {
    XmString Sep = XmStringSeparatorCreate();
    Arg a[4];
    int n = 0;
    XtSetArg(a[n], XmNincludeStatus, XmINSERT), n++;
    XtSetArg(a[n], XmNsubstitute, Sep), n++;
    XtSetArg(a[n], XmNpattern, const_cast<char*>("\n")), n++;
    XtSetArg(a[n], XmNpatternType, XmCHARSET_TEXT), n++;
    Table[0] = XmParseMappingCreate(a, static_cast<Cardinal>(n));
    XmStringFree(Sep);
  }
  return static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, Table, 1, XmOUTPUT_ALL));
}

// Returns an XmtSaveStr copy (free with XmtFreeStr), or null when there is no widget or no label
// string. The compound string fetched from the widget is freed here.
char* XmtGetLabel(const char* pName) {
  Widget W = XmtGetWidget(pName);
  if (!W) return nullptr;
  XmString s = nullptr;
  XtVaGetValues(W, XmNlabelString, &s, nullptr);
  if (!s) return nullptr;
  char* p = UnparseLines(s);
  XmStringFree(s);
  char* pOut = XmtSaveStr("%s", p ? p : "");
  XtFree(p);
  return pOut;
}

// Keeps the label's lead and puts the wrapped text after it. For example, with "Size: 12 MB" the
// lead is "Size:", and with Width 0 the text "a b" gives "Size: a b". "Copies 3" keeps "Copies",
// and a single word with no blank is kept whole.
void XmtSetLabelTextSize(const char* pName, const char* pText, int Width, int Indent) {
  Widget W = XmtGetWidget(pName);
  char* pOld = XmtGetLabel(pName);
  if (!W || !pOld) return;
  // The label's own part: up to its ":", else its first word, else all.
  std::string Label = pOld;
  XmtFreeStr(pOld);
  size_t End = Label.find(':');
  if (End != std::string::npos)
    End++;
  else
    End = Label.find_first_of(" \n");
  if (End != std::string::npos) Label.erase(End);
  // The first wrapped line starts after the lead and one blank, hence FirstCol is the lead's
  // length plus 1.
  std::string Rest = BreakString(pText ? pText : "", Width, Indent, static_cast<int>(Label.size()) + 1);
  // A wrapped text that opens with a line feed gets no blank before it.
  if (!Rest.empty()) Label += (Rest[0] == '\n' ? "" : " ") + Rest;
  XmString s = XmtCreateString(Label.c_str());
  XtVaSetValues(W, XmNlabelType, XmSTRING, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

// Width 0 means BreakString leaves the text as it is.
void XmtSetLabelText(const char* pName, const char* pText) { XmtSetLabelTextSize(pName, pText, 0, 0); }

// Prefers the window title of the object "<name>_shell". It returns once that object exists, even
// when the object has no widget. Otherwise the object's own dialog title is set.
void XmtSetTitle(const char* pName, const char* pText) {
  XmtData* p = Obj(pName);
  if (!p || !pText) return;
  std::string Shell = std::string(p->pName) + "_shell";
  if (XmtData* s = Obj(Shell.c_str())) {
    if (s->W) XtVaSetValues(s->W, XmNtitle, XmtFontText(pText).c_str(), nullptr);
    return;
  }
  if (p->W) {
    XmString s = XmtCreateString(pText);
    XtVaSetValues(p->W, XmNdialogTitle, s, nullptr);
    XmStringFree(s);
  }
}

// Item n (1-based) of a menu or radio box: the object "<name>_<n>".
static XmtData* Item(const char* pName, int n) {
  char Buf[XmtNameMax + 16];
  snprintf(Buf, sizeof Buf, "%s_%d", pName ? pName : "", n);
  return Obj(Buf);
}

// n is 1-based while Value holds the 0-based index. The previous value is kept in PrevValue, and
// nothing changes when item n does not exist.
void XmtSetOptionMenu(const char* pName, int n) {
  XmtData* p = Obj(pName);
  XmtData* pItem = Item(pName, n);
  if (!p || !pItem) return;
  p->PrevValue = p->Value;
  p->Value.i = n - 1;
  if (p->W && pItem->W) XtVaSetValues(p->W, XmNmenuHistory, pItem->W, nullptr);
}

// Walks the items "<name>_1", "<name>_2", … up to the first missing one, setting only item n on
// and without notifying. An n outside the items turns all of them off, yet Value still becomes
// n-1.
void XmtSetRadioBox(const char* pName, int n) {
  XmtData* p = Obj(pName);
  if (!p) return;
  p->PrevValue = p->Value;
  p->Value.i = n - 1;
  for (int i = 1;; i++) {
    XmtData* pItem = Item(pName, i);
    if (!pItem) break;
    if (pItem->W) XmToggleButtonSetState(pItem->W, i == n, False);
  }
}

void XmtSetCheckboxState(const char* pName, int State) {
  XmtData* p = Obj(pName);
  if (!p) return;
  p->PrevValue = p->Value;
  p->Value.i = State ? 1 : 0;
  if (p->W) XmToggleButtonSetState(p->W, State ? True : False, False);
}

// Returns the new item's number, or 0 when the object is not a list button or no item was made.
int XmtAddListButton(const char* pName, const char* pAttributes) {
  XmtData* p = Obj(pName);
  if (!p || (p->Type != XmtListBut && p->Type != XmtCreatedListBut)) return 0;
  XmtData* pItem = XmtNewMenuItem(p, pAttributes);
  return pItem ? pItem->ItemNo : 0;
}

int XmtAddRadioButton(const char* pName, const char* pAttributes) {
  XmtData* p = Obj(pName);
  if (!p || p->Type != XmtRadioBox) return 0;
  XmtData* pItem = XmtNewMenuItem(p, pAttributes);
  return pItem ? pItem->ItemNo : 0;
}

// A list box counts only once its widget exists.
static bool IsList(XmtData* p) { return p && p->W && (p->Type == XmtListBox || p->Type == XmtListBoxMS); }

void XmtAddListItem(const char* pName, const char* pText, int Position) {
  XmtData* p = Obj(pName);
  if (!IsList(p)) return;
  XmString s = XmtCreateString(pText ? pText : "");
  // Position 0 appends after the last item, as in Motif.
  XmListAddItemUnselected(p->W, s, Position);
  XmStringFree(s);
}

void XmtDeleteAllListItems(const char* pName) {
  XmtData* p = Obj(pName);
  if (IsList(p)) XmListDeleteAllItems(p->W);
}

void XmtReplaceAllListItems(const char* pName, const char* pList) {
  XmtData* p = Obj(pName);
  if (!IsList(p)) return;
  XmListDeleteAllItems(p->W);
  int Cnt = 0;
  XmString* pItems = XmtGenStringTable(pList, &Cnt);
  // Position 0 adds the new items after the last one.
  if (pItems) XmListAddItems(p->W, pItems, Cnt, 0);
  XmtFreeStringTable(pItems);
}

// Selects without running the selection callbacks and stores the 0-based index.
void XmtSetListItem(const char* pName, int n) {
  XmtData* p = Obj(pName);
  if (!IsList(p)) return;
  XmListSelectPos(p->W, n, False);
  p->PrevValue = p->Value;
  p->Value.i = n - 1;
}

int XmtGetListCount(const char* pName) {
  XmtData* p = Obj(pName);
  int Cnt = 0;
  if (IsList(p)) XtVaGetValues(p->W, XmNitemCount, &Cnt, nullptr);
  return Cnt;
}

void XmtClearListItem(const char* pName, int n) {
  XmtData* p = Obj(pName);
  if (IsList(p)) XmListDeselectPos(p->W, n);
}

void XmtClearAllListItems(const char* pName) {
  XmtData* p = Obj(pName);
  if (IsList(p)) XmListDeselectAllItems(p->W);
}

void XmtDeleteListItem(const char* pName, int n) {
  XmtData* p = Obj(pName);
  // Positions outside 1..count are ignored.
  if (IsList(p) && n >= 1 && n <= XmtGetListCount(pName)) XmListDeletePos(p->W, n);
}

void XmtReplaceListItem(const char* pName, int n, const char* pText) {
  XmtData* p = Obj(pName);
  if (!IsList(p) || n < 1 || n > XmtGetListCount(pName)) return;
  XmString s = XmStringCreateLocalized(const_cast<char*>(pText ? pText : ""));
  XmListReplaceItemsPos(p->W, &s, 1, n);
  XmStringFree(s);
}

// Replaces at most the items from n to the end, and extra list entries are dropped. For example,
// with 5 items, n = 4 and a list of 3, Cnt becomes min(3, 2) = 2, which replaces items 4 and 5.
void XmtReplaceListItems(const char* pName, int n, const char* pList) {
  XmtData* p = Obj(pName);
  int Have = XmtGetListCount(pName);
  if (!IsList(p) || n < 1 || n > Have || !pList) return;
  int Cnt = 0;
  XmString* pItems = XmtGenStringTable(pList, &Cnt);
  Cnt = std::min(Cnt, Have - n + 1);
  if (pItems && Cnt > 0) XmListReplaceItemsPos(p->W, pItems, Cnt, n);
  XmtFreeStringTable(pItems);
}

static bool IsText(XmtData* p) { return p && (p->Type == XmtText || p->Type == XmtPasswd); }

// The result comes from Motif and is freed with XtFree. Fields and multi-line texts are read
// through their own calls.
char* XmtGetText(const char* pName) {
  XmtData* p = Obj(pName);
  if (!IsText(p) || !p->W) return nullptr;
  return XmIsTextField(p->W) ? XmTextFieldGetString(p->W) : XmTextGetString(p->W);
}

// Text that is no number gives 0, as does a missing field.
int XmtGetTextInt(const char* pName) {
  char* p = XmtGetText(pName);
  int v = p ? atoi(p) : 0;
  XtFree(p);
  return v;
}

// Set while XmtSetText changes a field, so the field's callbacks can tell program changes from
// typing.
unsigned char flXmtSettingText = 0;

void XmtSetText(const char* pName, const char* pText) {
  XmtData* p = Obj(pName);
  if (!IsText(p) || !p->W) return;
  flXmtSettingText = 1;
  if (XmIsTextField(p->W))
    XmTextFieldSetString(p->W, const_cast<char*>(pText ? pText : ""));
  else
    XmTextSetString(p->W, const_cast<char*>(pText ? pText : ""));
  flXmtSettingText = 0;
}

double XmtGetTextFloat(const char* pName) {
  char* p = XmtGetText(pName);
  double v = p ? atof(p) : 0;
  XtFree(p);
  return v;
}

// The widget of a text or password field, or null.
static Widget TextWidget(const char* pName) {
  XmtData* p = Obj(pName);
  return IsText(p) ? p->W : nullptr;
}

// Inserts at the end and scrolls so that the new end is visible.
void XmtAddTextStr(const char* pName, const char* pText) {
  Widget W = TextWidget(pName);
  if (!W || !pText) return;
  XmTextPosition End = XmTextGetLastPosition(W);
  XmTextInsert(W, End, const_cast<char*>(pText));
  XmTextShowPosition(W, XmTextGetLastPosition(W));
}

int XmtGetTextPos(const char* pName) {
  Widget W = TextWidget(pName);
  return W ? static_cast<int>(XmTextGetInsertionPosition(W)) : 0;
}

void XmtSetTextPos(const char* pName, int Pos) {
  if (Widget W = TextWidget(pName)) XmTextSetInsertionPosition(W, Pos);
}

// Also scrolls: Pos becomes the top character of a multi-line text, or is shown in a one-line
// field.
void XmtSetTextPosTop(const char* pName, int Pos) {
  Widget W = TextWidget(pName);
  if (!W) return;
  XmTextSetInsertionPosition(W, Pos);
  if (XmIsTextField(W))
    XmTextFieldShowPosition(W, Pos);
  else
    XmTextSetTopCharacter(W, Pos);
}

char* XmtGetTextSelection(const char* pName) {
  Widget W = TextWidget(pName);
  return W ? XmTextGetSelection(W) : nullptr;
}

void XmtSetTextHighlight(const char* pName, int Left, int Right) {
  if (Widget W = TextWidget(pName)) XmTextSetHighlight(W, Left, Right, XmHIGHLIGHT_SELECTED);
}

void XmtClearTextHighlight(const char* pName) {
  if (Widget W = TextWidget(pName)) XmTextSetHighlight(W, 0, XmTextGetLastPosition(W), XmHIGHLIGHT_NORMAL);
}

// The secret is overwritten through a volatile pointer, so the zeroing stores are kept before the
// memory is freed. Only password objects are touched.
void XmtClearSecret(const char* pName) {
  XmtData* p = Obj(pName);
  if (!p || p->Type != XmtPasswd) return;
  if (p->pSecret) {
    volatile char* s = p->pSecret;
    while (*s) *s++ = 0;
    XmtFreeStr(p->pSecret);
    p->pSecret = nullptr;
  }
  // Clearing the widget runs the verify callback with a deletion.
  XmtSetText(pName, "");
}

// For a text with a widget, each call frees the previous copy in Value.pText and stores a fresh
// one, so the returned pointer lasts until the next call for that object. Passwords return their
// secret, or "" when none is set. Tab forms return XmtGetTab's result, and other types return
// Value.i.
intptr_t XmtGetValue(const char* pName) {
  XmtData* p = Obj(pName);
  if (!p) return 0;
  switch (p->Type) {
    case XmtText: {
      if (!p->W) return p->Value.i;
      XtFree(p->Value.pText);
      p->Value.pText = XmtGetText(pName);
      return reinterpret_cast<intptr_t>(p->Value.pText);
    }
    case XmtPasswd: return reinterpret_cast<intptr_t>(p->pSecret ? p->pSecret : "");
    case XmtTabForm: return XmtGetTab(p);
    default: return p->Value.i;
  }
}

// Types not listed take pText as a number through atol (null gives 0) and are set without running
// their format.
void XmtSetValueText(const char* pName, const char* pText) {
  XmtData* p = Obj(pName);
  if (!p) return;
  switch (p->Type) {
    case XmtText:
    case XmtPasswd: XmtSetText(pName, pText); break;
    case XmtPushBut:
    case XmtLabel:
    case XmtToggleBut:
    case XmtCascadeBut: XmtSetLabel(pName, pText); break;
    case XmtDataEntryDialog:
    case XmtWarnDialog:
    case XmtInfoDialog:
    case XmtmessageDialog: {
      if (!p->W) break;
      XmString s = XmtCreateString(pText ? pText : "");
      XtVaSetValues(p->W, p->Type == XmtDataEntryDialog ? XmNtextString : XmNmessageString, s, nullptr);
      XmStringFree(s);
      break;
    }
    case XmtPicture: XmtSetPictureData(pName, pText); break;
    default: XmtSetValuePF(pName, atol(pText ? pText : "0"), 0); break;
  }
}

// Value is the 1-based position for radio boxes, option menus and lists; text fields show it as a
// decimal number. With RunFormat, the object's format runs with a built event whose Index is the
// stored 0-based value.
void XmtSetValuePF(const char* pName, intptr_t Value, int RunFormat) {
  XmtData* p = Obj(pName);
  if (!p) return;
  switch (p->Type) {
    case XmtRadioBox: XmtSetRadioBox(pName, static_cast<int>(Value)); break;
    case XmtListBut:
    case XmtCreatedListBut: XmtSetOptionMenu(pName, static_cast<int>(Value)); break;
    // Values above 1 become 1. Any nonzero value turns the toggle on, because XmtSetCheckboxState
    // tests only for zero.
    case XmtToggleBut: XmtSetCheckboxState(pName, Value > 1 ? 1 : static_cast<int>(Value)); break;
    case XmtListBox:
    case XmtListBoxMS: XmtSetListItem(pName, static_cast<int>(Value)); break;
    case XmtTabForm: XmtSetTab(static_cast<int>(Value), p, 1); break;
    case XmtText:
    case XmtPasswd: {
      char Buf[32];
      snprintf(Buf, sizeof Buf, "%ld", static_cast<long>(Value));
      XmtSetText(pName, Buf);
      break;
    }
    default: break;
  }
  if (RunFormat && p->pFormat) {
    XmtEvent Event;
    memset(&Event, 0, sizeof Event);
    Event.pName = p->pName;
    Event.Id = p->Id;
    Event.Reason = IsText(p) ? XmtCR_CHANGED : XmtCR_DEFAULT;
    Event.Index = static_cast<int>(p->Value.i);
    Event.W = p->W;
    Event.pAppData = p->pAppData;
    XmtProcessFormat(p, &Event, nullptr);
  }
}

// The stored value lives in the secret-text word (never for passwords).
void XmtStoreValue(const char* pNames) {
  if (!pNames) return;
  for (const std::string& n : SplitWords(pNames, ", \t")) {
    XmtData* p = Obj(n.c_str());
    if (!p || p->Type == XmtPasswd) continue;
    XmtFreeStr(p->pSecret);
    if (p->Type == XmtText) {
      char* t = XmtGetText(n.c_str());
      p->pSecret = XmtSaveStr("%s", t ? t : "");
      XtFree(t);
    } else {
      p->pSecret = XmtSaveStr("%ld", static_cast<long>(p->Value.i));
    }
  }
}

// The stored 0-based index gets +1 back to the 1-based position XmtSetValuePF takes, while a
// toggle's 0/1 is used as it is. For example, a radio box on item 3 stores "2" and is reset to 3.
void XmtResetToStoredValue(const char* pNames) {
  if (!pNames) return;
  for (const std::string& n : SplitWords(pNames, ", \t")) {
    XmtData* p = Obj(n.c_str());
    if (!p || !p->pSecret || p->Type == XmtPasswd) continue;
    if (p->Type == XmtText)
      XmtSetText(n.c_str(), p->pSecret);
    else
      XmtSetValuePF(n.c_str(), atol(p->pSecret) + (p->Type == XmtToggleBut ? 0 : 1), 0);
  }
}

// FindToken gives the key's 1-based place in Keys, and Res holds the resource at the same place.
// For example, "fg" is 3 and maps to XmNforeground. Unknown keys do nothing.
void XmtSetColor(const char* pName, const char* pKey, const char* pColor) {
  static const char Keys[] = ",bg,bo,fg,hi,r,sb,st,se,sa,";
  static const char* const Res[] = {XmNbackground, XmNborderColor, XmNforeground, XmNhighlightColor,
                                    XmNtroughColor, XmNbottomShadowColor, XmNtopShadowColor, XmNselectColor,
                                    XmNarmColor};
  Widget W = XmtGetWidget(pName);
  int i = FindToken(pKey, Keys);
  if (!W || !i || !pColor) return;
  int Ok = 0;
  Pixel Pix = GenColor(pColor, i == 1, &Ok);
  XmtSetXmValueW(W, Res[i - 1], static_cast<XtArgVal>(Pix));
}

// Moves Motif's traversal focus first, then the X focus. Returns 1 only when the X focus was set,
// which needs a realized widget whose window is viewable.
int SetFocus(Widget W) {
  if (!W) return 0;
  XmProcessTraversal(W, XmTRAVERSE_CURRENT);
  if (!XtIsRealized(W)) return 0;
  // The X server refuses the focus to a window that is not viewable.
  Window Win = XtWindowOfObject(W);
  XWindowAttributes a;
  if (!XGetWindowAttributes(XtDisplayOfObject(W), Win, &a) || a.map_state != IsViewable) return 0;
  XSetInputFocus(XtDisplayOfObject(W), Win, RevertToParent, CurrentTime);
  return 1;
}

void XmtSetFocus(const char* pName) { SetFocus(XmtGetWidget(pName)); }

// Gives the focus to the object of pClient once its shell is mapped.
static void FocusWhenMapped(Widget Shell, XtPointer pClient, XEvent* pEvent, Boolean*) {
  if (pEvent->type != MapNotify) return;
  XtRemoveEventHandler(Shell, StructureNotifyMask, False, FocusWhenMapped, pClient);
  SetFocus(static_cast<XmtData*>(pClient)->W);
}

// Tries at once. When that fails, waits for the widget's shell to be mapped, passing the object
// itself to the handler, so the object must still exist then.
void XmtSetFocus_(const char* pName) {
  XmtData* p = Obj(pName);
  if (!p || !p->W || SetFocus(p->W)) return;
  Widget Shell = p->W;
  while (Shell && !XtIsShell(Shell)) Shell = XtParent(Shell);
  if (Shell) XtAddEventHandler(Shell, StructureNotifyMask, False, FocusWhenMapped, p);
}

// The owner is the object named by the text before the last "_"; for example, "dlg_ok" gives
// "dlg". Without such an object it is pParent.
void XmtSetFocusToParent(const char* pName) {
  XmtData* p = Obj(pName);
  if (!p) return;
  XmtData* pOwner = nullptr;
  if (const char* pLast = strrchr(p->pName, '_'))
    pOwner = Obj(std::string(p->pName, static_cast<size_t>(pLast - p->pName)).c_str());
  if (!pOwner) pOwner = p->pParent;
  if (pOwner) SetFocus(pOwner->W);
}

// Puts the cursor after the last character before taking the focus.
void XmtSetTextFocus(const char* pName) {
  Widget W = TextWidget(pName);
  if (!W) return;
  XmTextSetInsertionPosition(W, XmTextGetLastPosition(W));
  SetFocus(W);
}

void XmtSelectTab(const char* pName, int n) {
  if (XmtData* p = Obj(pName)) XmtSetTab(n, p, 1);
}

// The widget "<name>_<Suffix><n>" of tab n of a tab form.
static const char* TabPart(const char* pName, const char* pSuffix, int n) {
  static char Buf[XmtNameMax + 16];
  snprintf(Buf, sizeof Buf, "%s_%s%d", pName ? pName : "", pSuffix, n);
  return Buf;
}

// Enabling and disabling act on "<name>_B<n>"; showing and hiding act on "<name>_BB<n>".
void XmtEnableTab(const char* pName, int n) { XmtEnable(TabPart(pName, "B", n)); }
void XmtDisableTab(const char* pName, int n) { XmtDisable(TabPart(pName, "B", n)); }
void XmtShowTab(const char* pName, int n) { XmtShow(TabPart(pName, "BB", n)); }
void XmtHideTab(const char* pName, int n) { XmtHide(TabPart(pName, "BB", n)); }

// The string saved by XmtStoreValue, or null; null for passwords, whose pSecret holds the secret.
const char* XmtGetStoredValue(const char* pName) {
  XmtData* p = Obj(pName);
  return p && p->Type != XmtPasswd ? p->pSecret : nullptr;
}

// A font name that gives no font list falls back to "fixed".
void XmtSetFont(const char* pName, const char* pFont) {
  Widget W = XmtGetWidget(pName);
  if (!W || !pFont) return;
  XmFontList f = XmtGetFontList(pFont);
  if (!f) f = XmtGetFontList("fixed");
  if (f) XtVaSetValues(W, XmNfontList, f, nullptr);
}

void XmtSetIconName(const char* pName, const char* pText) {
  if (!pName || !pText) return;
  std::string Shell = std::string(pName) + "_shell";
  if (Widget W = XmtGetWidget(Shell.c_str())) XtVaSetValues(W, XmNiconName, pText, nullptr);
}

void* XmtGetAppData(const char* pName) {
  XmtData* p = Obj(pName);
  return p ? p->pAppData : nullptr;
}

void XmtSetAppData(const char* pName, void* pData) {
  if (XmtData* p = Obj(pName)) p->pAppData = pData;
}

// One cursor per shape is created on first use and kept for the program. Only realized widgets get
// it, and the flush sends the change at once even if the caller does not return to the event loop.
void XmtSetCursor(const char* pNames, unsigned int Shape) {
  static Cursor Cursors[XC_num_glyphs];
  if (!AppDisplay || !pNames || Shape >= XC_num_glyphs) return;
  if (!Cursors[Shape]) Cursors[Shape] = XCreateFontCursor(AppDisplay, Shape);
  for (const std::string& n : SplitWords(pNames, ", \t")) {
    Widget W = XmtGetWidget(n.c_str());
    if (W && XtIsRealized(W)) XDefineCursor(AppDisplay, XtWindow(W), Cursors[Shape]);
  }
  XFlush(AppDisplay);
}

void XmtClearCursor(const char* pNames) {
  if (!AppDisplay || !pNames) return;
  for (const std::string& n : SplitWords(pNames, ", \t")) {
    Widget W = XmtGetWidget(n.c_str());
    if (W && XtIsRealized(W)) XUndefineCursor(AppDisplay, XtWindow(W));
  }
}

void XmtUpdate(const char* pName) {
  if (Widget W = XmtGetWidget(pName)) XmUpdateDisplay(W);
}

// ------------------------------------------------------------------ timers
namespace {
// One of 100 second-counting timers, each driven by its own one-second Xt time-out.
struct XmtTimer {
  int Id;              // 1..100; 0 free
  int State;           // 1 running, 2 suspended
  int Left;            // seconds remaining
  unsigned char flRepeat;
  int Period;
  XmtTimerCB Callback;
  void* pArg;
  XtIntervalId Tick;   // the pending one-second time-out, or 0
};
}  // namespace

static XmtTimer TimerList[100];
// The count of timers started; the search for a free id begins just after it.
static int TimerId;  // timers started

// Id 0 never matches, so FindTimer(0) is always null.
static XmtTimer* FindTimer(int Id) {
  for (XmtTimer& t : TimerList)
    if (Id && t.Id == Id) return &t;
  return nullptr;
}

static void TimerTick(XtPointer pClient, XtIntervalId*);

// The check on Tick keeps a timer from ever having two pending time-outs.
static void ArmTick(XmtTimer* t) {
  if (!t->Tick && AppContext) t->Tick = XtAppAddTimeOut(AppContext, 1000, TimerTick, reinterpret_cast<XtPointer>(static_cast<intptr_t>(t->Id)));
}

static void DisarmTick(XmtTimer* t) {
  if (t->Tick) XtRemoveTimeOut(t->Tick);
  t->Tick = 0;
}

// Counts Left down once a second and fires at 0. For example, Seconds 3 gives 2, 1, then 0, so the
// callback runs after three ticks. The callback and its argument are taken before the slot is
// reloaded or cleared, and the callback runs last, so it may stop, restart or start timers, this
// one included.
static void TimerTick(XtPointer pClient, XtIntervalId*) {
  XmtTimer* t = FindTimer(static_cast<int>(reinterpret_cast<intptr_t>(pClient)));
  if (!t) return;
  t->Tick = 0;
  // A tick for a timer that is not running ends here without rearming.
  if (t->State != 1 || --t->Left > 0) {
    if (t->State == 1) ArmTick(t);
    return;
  }
  XmtTimerCB Callback = t->Callback;
  void* pArg = t->pArg;
  if (t->flRepeat) {
    t->Left = t->Period;
    ArmTick(t);
  } else {
    *t = XmtTimer{};
  }
  Callback(pArg);
}

// Mode 0 is one-shot, 1 repeating, and 2 repeating but starting suspended. Returns the new id, or
// 0 for Seconds ≤ 0, a null callback, or all 100 in use.
int XmtStartTimer(int Mode, int Seconds, XmtTimerCB Callback, void* pArg) {
  if (Seconds <= 0 || !Callback) return 0;
  // The next id after the count of timers started that is not in use.
  int Id = 0;
  for (int i = 0; i < 100 && !Id; i++) {
    // Ids cycle through 1..100 and skip those in use. For example, TimerId 0 tries 1 first, 99
    // tries 100, and 100 tries 1 again.
    int Candidate = (TimerId + i) % 100 + 1;
    if (!FindTimer(Candidate)) Id = Candidate;
  }
  XmtTimer* t = Id ? FindTimer(0) : nullptr;
  // The first free slot.
  for (XmtTimer& x : TimerList)
    if (!x.Id) {
      t = &x;
      break;
    }
  if (!Id || !t) return 0;
  TimerId++;
  *t = XmtTimer{Id, Mode == 2 ? 2 : 1, Seconds, static_cast<unsigned char>(Mode != 0), Seconds, Callback, pArg, 0};
  if (t->State == 1) ArmTick(t);
  return Id;
}

void XmtStopTimer(int Id) {
  if (XmtTimer* t = FindTimer(Id)) {
    DisarmTick(t);
    *t = XmtTimer{};
  }
}

// Restarts the full period and also makes a suspended timer run again.
void XmtResetTimer(int Id) {
  if (XmtTimer* t = FindTimer(Id)) {
    DisarmTick(t);
    t->Left = t->Period;
    t->State = 1;
    ArmTick(t);
  }
}

// Keeps Left. However, XmtResumeTimer starts from its own Seconds and not from what was left.
void XmtSuspendTimer(int Id) {
  if (XmtTimer* t = FindTimer(Id)) {
    DisarmTick(t);
    t->State = 2;
  }
}

// Seconds becomes the new period, which later repeats also use; Seconds ≤ 0 leaves the timer as it
// was.
void XmtResumeTimer(int Id, int Seconds) {
  XmtTimer* t = FindTimer(Id);
  if (!t || Seconds <= 0) return;
  DisarmTick(t);
  t->Period = t->Left = Seconds;
  t->State = 1;
  ArmTick(t);
}

// -1 for an unknown id.
int XmtTimerLeft(int Id) {
  XmtTimer* t = FindTimer(Id);
  return t ? t->Left : -1;
}

// Runs from a repeating timer, so it fires again after another idle period. The callback gets an
// event named "XmtET" carrying the id given to XmtStartEventTimer.
static void EventTimerExpired(void*) {
  flXmtTimedOut = 1;
  if (pETCBF) {
    XmtEvent Event;
    memset(&Event, 0, sizeof Event);
    Event.pName = "XmtET";
    Event.Id = XmtETId;
    Event.Reason = XmtCR_DEFAULT;
    pETCBF(&Event);
  }
  if (flXmtETDestroyApp) flExitMainLoop = 1;
}

// Replaces any earlier inactivity timer. Seconds ≤ 0 leaves none (XmtET 0). Because AfterEvent
// restarts it after every X event, it fires only after Seconds without user input.
void XmtStartEventTimer(XmtCallback Callback, int Id, int Seconds) {
  if (XmtET) XmtStopTimer(XmtET);
  pETCBF = Callback;
  XmtETId = Id;
  XmtET = XmtStartTimer(1, Seconds, EventTimerExpired, nullptr);
}
