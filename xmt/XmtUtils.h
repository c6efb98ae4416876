// XmtUtils.h - runtime services of the toolkit: the event loop, accessors
// that work on objects by name, and timers.
#pragma once
#include <cstdint>

#include "xmt/XmtNew.h"

// ------------------------------------------------------------ event loop
extern unsigned char flInEventLoop;
extern unsigned char flExitMainLoop;
// Run once after the next event, then cleared.
extern void (*EventLoopCBF)();
// Realizes the application shell and dispatches events until
// flExitMainLoop is set; stops the inactivity timer on leaving.
void XmtMainEventLoop();
// Dispatches events until *pFlag becomes non-zero.
void XmtModalAppLoop(volatile unsigned char* pFlag);
// Dispatches what is pending without waiting (tests, busy work).
void XmtProcessPending();
// Queues a widget for a display update after the next event (10 at most;
// a full queue updates at once).
void XmtQueueUpdate(Widget W);

// ------------------------------------------------------- object accessors
// A name holding "," or blanks names several objects for the state
// functions: 0 manage, 1 unmanage, 2 sensitive, 3 insensitive, 4 lower,
// 5 raise.
void XmtSetItemState(const char* pNames, int State);
Widget XmtGetWidget(const char* pName);
void XmtShow(const char* pNames);
void XmtHide(const char* pNames);
void XmtEnable(const char* pNames);
void XmtDisable(const char* pNames);
int XmtIsEnabled(const char* pName);
void XmtRaiseItem(const char* pNames);
void XmtLowerItem(const char* pNames);
// Attributes in the description language applied to an existing object.
void XmtSetArgs(const char* pText);
void XmtSetArgsNoUpdate(const char* pText);
// Reads resources of the object as XtVaGetValues does: pairs of a resource
// name and the address that receives its value, ended by a null name.
// 1 when read; 0, with nothing written, for an unknown name or an object
// without a widget.
int XmtGetArgs(const char* pName, ...) __attribute__((sentinel));
void XmtSetXmValue(const char* pName, const char* pResource, XtArgVal Value);
void XmtSetXmValueW(Widget W, const char* pResource, XtArgVal Value);
XtArgVal XmtGetXmValue(const char* pName, const char* pResource);
// Label text (as l(...)); XmtGetLabel: a new text (XmtFreeStr) or null,
// its lines joined by line feeds.
void XmtSetLabel(const char* pName, const char* pText);
char* XmtGetLabel(const char* pName);
// Puts plain pText after the label's ":" (else after its first word, else
// after the whole label), replacing what stood there, with one blank between.
// XmtSetLabelTextSize wraps the label to Width columns (0: no wrapping),
// continuation lines indented by Indent blanks.
void XmtSetLabelText(const char* pName, const char* pText);
void XmtSetLabelTextSize(const char* pName, const char* pText, int Width, int Indent);
void XmtSetTitle(const char* pName, const char* pText);
// Item n (1-based) of an option menu or radio box.
void XmtSetOptionMenu(const char* pName, int n);
void XmtSetRadioBox(const char* pName, int n);
void XmtSetCheckboxState(const char* pName, int State);
// Add an item "<name>_<n>" (n: one past the last item) made from pAttributes
// in the description language to an option menu or created list button
// (XmtAddListButton) or a radio box (XmtAddRadioButton); choosing it reports
// to the menu's callback as the built-in items do (the menu's name and id,
// index n - 1). Labels from outside must be escaped with XmtInsertEscape.
// The new item's number, or 0 when the object is not such a menu.
int XmtAddListButton(const char* pName, const char* pAttributes);
int XmtAddRadioButton(const char* pName, const char* pAttributes);
// Lists.
void XmtAddListItem(const char* pName, const char* pText, int Position);
void XmtDeleteAllListItems(const char* pName);
void XmtReplaceAllListItems(const char* pName, const char* pList);
void XmtSetListItem(const char* pName, int n);
int XmtGetListCount(const char* pName);
// Item n (1-based) of a list: deselected, deleted, or given a new text;
// XmtClearAllListItems deselects every item.
void XmtClearListItem(const char* pName, int n);
void XmtClearAllListItems(const char* pName);
void XmtDeleteListItem(const char* pName, int n);
void XmtReplaceListItem(const char* pName, int n, const char* pText);
// Items n, n+1, ... (1-based) get the texts of the comma list pList (escapes
// honoured), one each; texts past the last item of the list are dropped.
void XmtReplaceListItems(const char* pName, int n, const char* pList);
// Text fields: XmtGetText returns a copy (XtFree). Unknown names, or objects
// that are not text fields, give null, 0 or do nothing.
char* XmtGetText(const char* pName);
int XmtGetTextInt(const char* pName);
double XmtGetTextFloat(const char* pName);
// The program's own text is not checked against the field's format, only
// what the user types (flXmtSettingText is set while it is put in).
void XmtSetText(const char* pName, const char* pText);
extern unsigned char flXmtSettingText;
// Appends pText at the end and shows it (the field's format still checks it).
void XmtAddTextStr(const char* pName, const char* pText);
// The insertion position (characters from the start).
int XmtGetTextPos(const char* pName);
void XmtSetTextPos(const char* pName, int Pos);
// Pos becomes the insertion position and is scrolled to the top line
// (single-line fields: into view).
void XmtSetTextPosTop(const char* pName, int Pos);
// The selected text (XtFree), or null when nothing is selected.
char* XmtGetTextSelection(const char* pName);
// Highlights characters Left to Right (exclusive) as selected; the clear
// removes every highlight.
void XmtSetTextHighlight(const char* pName, int Left, int Right);
void XmtClearTextHighlight(const char* pName);
// Wipes and forgets the hidden text of a password field and clears it.
void XmtClearSecret(const char* pName);
// The value by type: item index, toggle state, text (text fields; the
// hidden text for password fields), selected tab. 0 for unknown names.
intptr_t XmtGetValue(const char* pName);
// Sets a value by type; with RunFormat the object's format runs after.
void XmtSetValuePF(const char* pName, intptr_t Value, int RunFormat);
// Sets a text value (text fields, labels, dialogs' texts).
void XmtSetValueText(const char* pName, const char* pText);
void XmtStoreValue(const char* pNames);
void XmtResetToStoredValue(const char* pNames);
void XmtSetColor(const char* pName, const char* pKey, const char* pColor);
// Keyboard focus. SetFocus moves Motif's keyboard traversal to W and, when
// W's window is viewable, gives it the X input focus; 1 when it did both, 0
// when the window is not on the screen (or W is null).
int SetFocus(Widget W);
// SetFocus on the object's widget.
void XmtSetFocus(const char* pName);
// The same, and when the object's window is not on the screen yet (a dialog
// shown in the same callback) once more when its shell is next mapped.
void XmtSetFocus_(const char* pName);
// Focus to the object the named one belongs to: "<owner>" for a name
// "<owner>_<part>" when that object exists (the menu of an item, the field
// of a label), else the object it was made under.
void XmtSetFocusToParent(const char* pName);
// Focus to a text or password field with the insertion cursor at the end of
// its text; other objects are left alone.
void XmtSetTextFocus(const char* pName);
void XmtSelectTab(const char* pName, int n);
// Tab n (1-based) of a tab form: its button sensitive or not, its tab
// shown or hidden.
void XmtEnableTab(const char* pName, int n);
void XmtDisableTab(const char* pName, int n);
void XmtShowTab(const char* pName, int n);
void XmtHideTab(const char* pName, int n);
// The value kept by XmtStoreValue (a text), or null.
const char* XmtGetStoredValue(const char* pName);
// fontList by font name ("fixed" when it cannot be loaded).
void XmtSetFont(const char* pName, const char* pFont);
// The icon name of the object's shell ("<name>_shell").
void XmtSetIconName(const char* pName, const char* pText);
void* XmtGetAppData(const char* pName);
void XmtSetAppData(const char* pName, void* pData);
void XmtSetCursor(const char* pNames, unsigned int Shape);
void XmtClearCursor(const char* pNames);
void XmtUpdate(const char* pName);

// ------------------------------------------------------------------ timers
// One-second timers on the toolkit's own time-outs. Mode 0 one shot, 1
// repeating, 2 repeating and created suspended. Returns the id (1..100), 0
// when Seconds or the callback is 0 or all 100 ids are in use.
using XmtTimerCB = void (*)(void* pArg);
int XmtStartTimer(int Mode, int Seconds, XmtTimerCB Callback, void* pArg);
void XmtStopTimer(int Id);
void XmtResetTimer(int Id);
void XmtSuspendTimer(int Id);
void XmtResumeTimer(int Id, int Seconds);
// Seconds left of a running timer; -1 when there is no such timer.
int XmtTimerLeft(int Id);
// The inactivity timer: restarted by every event of the loop; when it
// expires flXmtTimedOut is set and the callback gets "XmtET" with Id and
// reason 1; with flXmtETDestroyApp the loop ends.
void XmtStartEventTimer(XmtCallback Callback, int Id, int Seconds);
extern unsigned char flXmtTimedOut;
extern unsigned char flXmtETDestroyApp;
