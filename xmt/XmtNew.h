// XmtNew.h - the description language of the graphical toolkit: a text names
// windows, dialogs and controls with their attributes; the interpreter makes
// the Motif widgets, registers every object under its name and a numeric id
// and routes its callbacks to one application callback.
#pragma once
// The common headers come before the X headers, which define Status and
// other plain words as macros.
#include "common/Hash.h"
#include "common/KvaCommonUtils.h"
#include "common/List.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/TextMenu.h"
#include "common/utils.h"
// clang-format off
#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

// clang-format on
#include <cstdint>
#include <string>
#include <type_traits>

// Object types; XmtObjectNames holds their names.
enum XmtType {
  XmtNoType = 0,
  XmtShell = 1,
  XmtMainWindow = 2,
  XmtChildWindow = 3,
  XmtDataEntryDialog = 4,
  XmtWarnDialog = 5,
  XmtInfoDialog = 6,
  XmtFileDialog = 7,
  XmtmessageDialog = 8,
  XmtBBDialog = 9,
  XmtDialogShell = 10,
  XmtFormDialog = 11,
  XmtDraw = 12,
  XmtPushBut = 13,
  XmtRadioBox = 14,
  XmtListBut = 15,
  XmtCreatedListBut = 16,
  XmtToggleBut = 17,
  XmtCascadeBut = 18,
  XmtButtonBox = 19,
  XmtListBox = 20,
  XmtListBoxMS = 21,
  XmtBox = 22,
  XmtForm = 23,
  XmtTabForm = 24,
  XmtBoard = 25,
  XmtPanedBox = 26,
  XmtScrolledArea = 27,
  XmtMenuBar = 28,
  XmtMenu = 29,
  XmtSeperator = 30,
  XmtText = 31,
  XmtPasswd = 32,
  XmtLabel = 33,
  XmtImage = 34,
  XmtPicture = 35,
  XmtTypeCnt = 36,
};
// Added to a type code: the object is made without consuming an id.
constexpr int XmtNoIdBit = 128;
extern const char* const XmtObjectNames[XmtTypeCnt];

// Reasons of XmtEvent.
enum XmtReason {
  XmtCR_CREATE = 0,
  XmtCR_DEFAULT = 1,
  XmtCR_CHANGED = 2,
  XmtCR_MOTION = 3,
  XmtCR_OK = 4,
  XmtCR_CANCEL = 5,
  XmtCR_APPLY = 6,
  XmtCR_HELP = 7,
  XmtCR_RESIZE = 8,
  XmtCR_INPUT = 9,
  XmtCR_FOCUS = 10,
  XmtCR_LOSING_FOCUS = 11,
  XmtCR_MAP = 12,
  XmtCR_EXPOSE = 13,
  XmtCR_UNMAP = 14,
  XmtCR_ARM = 15,
  XmtCR_DISARM = 16,
  XmtCR_OBSCURED_TRAVERSAL = 17,
  XmtCR_OTHER = 20,
};

struct XmtEvent;
// The application callback: every event of every object arrives here.
using XmtCallback = void (*)(XmtEvent* pEvent);

// A value word: a number or a text, by the object's type.
union XmtValue {
  intptr_t i;
  char* pText;
};

// One created object; allocated once (GetMem) and never freed.
struct XmtData {
  char* pName;          // own copy
  int Id;               // passed to the application
  int Type;             // XmtType (bit 128 removed)
  Widget W;             // the Motif widget; null when no display is open
  XmtCallback pCallback;  // application callback in force when made
  XmtValue Value;       // index, toggle state, text (XtMalloc'd) or list bit mask
  XmtValue PrevValue;   // the value before the last change
  char* pSecret;        // password: the unmasked text (wiped before release);
                        // others: the stored value (XmtStoreValue)
  char* pSelBuf;        // multiple selection: the selected texts, NUL-separated
  char* pFormat;        // field format or action list, or null
  char* pIcons;         // icon list, or null
  void* pAppData;       // pAppData when the object was made
  void* pExt;           // tab set or picture of the object, or null
  struct XmtData* pParent;  // the object it was made under, or null
  int SelBufLen;        // bytes of pSelBuf
  int ItemNo;           // item of a radio box, option menu or button box: its
                        // number from 1; 0 for every other object
  int Seq;              // order of making, from 1
  unsigned char flPart; // a part of a composite object (box, label, item, ...)
  struct XmtData* pMadeBefore;  // the object made before it (XmtFreeObjects)
};
static_assert(std::is_trivial_v<XmtData>);

// What the application callback receives (zeroed, then filled).
struct XmtEvent {
  const char* pName;     // the object's name
  int Id;                // the object's id
  int Reason;            // XmtReason
  XmtValue Value;        // a text (text fields, list items, option items) or a number
  char* pListBuf;        // multiple selection: selected texts, NUL-separated
  int* pSelPositions;    // multiple selection: positions as the list gives them
  int SelCnt;            // multiple selection: their count
  intptr_t Value2;       // text fields: length of the typed text
  int CurrInsert;        // text verify callbacks
  int NewInsert;
  int StartPos;
  int EndPos;
  Boolean* pDoit;        // text verify: clear to refuse the change
  int Index;             // selected item (from 0), toggle state, item number - 1
  intptr_t Reserved;
  XtPointer pCallData;   // the Motif callback structure
  Widget W;              // the widget
  void* pAppData;        // the object's application data
};
static_assert(std::is_trivial_v<XmtEvent>);

// Limits of one object's description.
constexpr int XmtLabelMax = 256;
constexpr int XmtTextMax = 512;
constexpr int XmtNameMax = 80;
constexpr int XmtResMax = 40;
constexpr int XmtKeyMax = 256;
constexpr int XmtCBKeysMax = 256;
constexpr int XmtStrMax = 8;  // compound strings one object may hold
// Nesting of styles, includes and braces stops at this depth with a warning.
constexpr int XmtNestMax = 20;
// Uses that may branch (a style or macro using others twice or more) are
// counted too: per style applied to an object, and per description for
// macros and includes; past these counts the rest is ignored with a warning.
constexpr int XmtStyleUseMax = 256;
constexpr int XmtMacroUseMax = 65536;
constexpr int XmtIncludeUseMax = 1024;
constexpr int XmtBraceMax = 64;

// The working record of one object's description.
struct XmtInfo {
  char Label[XmtLabelMax + 1];
  char Title[XmtLabelMax + 1];
  char Text[XmtTextMax + 1];
  char Key[XmtKeyMax + 1];
  char Name[XmtNameMax + 1];
  char* pList;               // L(...), raw, own copy (GetMem)
  unsigned char Type;        // XmtType, with bit 128
  char CBKeys[XmtCBKeysMax + 1];
  char* pNo;                 // no(...), own copy
  char* pDt;                 // Dt(...), own copy
  char* pIcons;              // i(...), raw with "i(" and ")", own copy
  int ResCnt;
  Arg Res[XmtResMax];
  int Width, Height;         // s(w,h); -1 when not given
  int Id;                    // id(n); valid when flId
  unsigned char flId;
  unsigned char flHide;      // H
  unsigned char flLabel;     // l(...) was given
  unsigned char flText;      // t(...) was given
  unsigned char flTitle;     // T(...) was given
  char* pGroup[10];          // part groups, own copies
  XmString Str[XmtStrMax];   // compound strings made for the resources
  int StrCnt;
  char* pFormat;             // f(...), own copy
  struct XmtData* pParentOverride;  // P(...)
  Widget TextSource;         // ts(...)
};
static_assert(std::is_trivial_v<XmtInfo>);

// ------------------------------------------------------------ module state
extern XtAppContext AppContext;
extern Display* AppDisplay;
extern int AppScreen;
extern Colormap AppColormap;
extern Widget AppShell;
extern XmtData* AppWin;        // the main window object
extern XmtCallback AppCB;      // callback of the objects being made
extern int AppCBValue;         // next id
extern void* pAppData;         // application data of the objects being made
extern unsigned char flNoTraversal;      // new objects take no keyboard traversal
extern unsigned char flDefaultTabGroup;  // new objects keep the default navigation
extern unsigned char flCreateCallback;   // call the application with reason 0 per object
extern unsigned char flInitAppTimedOut;  // the display could not be opened
extern XmtData* pNewObjectData;          // the object made last
extern const char* IconPath;             // directory for pixmap and image files
extern Pixel XmtPixBg;                   // background for pixmaps
extern unsigned char flXmtPixBg;         // XmtPixBg is set
extern int XmtOpenTimeout;               // seconds to wait for the display (35)

extern HashTable* XmtTable;    // name -> XmtData*
extern HashTable* XmtObjects;  // widget -> XmtData*
extern HashTable* XmtPixmaps;  // name -> XmtPixmapPair (XmtPixmap.h)
extern HashTable* XmtImages;
extern HashTable* XmtFonts;    // name -> XmFontList

// Called after every object is registered (tests and tools may watch the
// description records); null by default.
extern void (*pXmtCreateHook)(XmtData* pData, const XmtInfo* pInfo);

// ------------------------------------------------------------ interpreter
// Interprets pDesc. The objects are made under the object pParentName (null:
// the main window, or none); a parent name that is unknown while there is no
// main window makes nothing. Callback becomes the callback of every object
// made; a non-zero FirstId is the next id. Without an open display the
// objects are registered without widgets.
void XmtNewObject(const char* pParentName, XmtCallback Callback, int FirstId, const char* pDesc);

// The interpreter loop over the current description with parent pParent;
// returns at "}" or the end of the text.
void XmtNewObjectWP(XmtData* pParent, int Depth);

// Performs one keyword; the object made, or null. *ppParent is set by the
// keywords that become the parent when it is still null.
XmtData* XmtProcessKey(XmtData** ppParent, const char* pKeyword);

// Reads one object's name and attributes from the current description.
// Flags: 1 l(...) as plain text; 4 keep the type; 8 neither clear nor read a
// name; 16 no no-traversal settings.
void XmtFillInfo(XmtInfo* pInfo, int Flags);
void XmtFreeInfo(XmtInfo* pInfo);

// Makes one object of Type from the current description under pParent.
XmtData* XmtNewSimpleObject(int Type, XmtData* pParent, const char* pCBResource);
// The same from the description text pDesc.
XmtData* XmtNewWidget(const char* pDesc, int Type, XmtData* pParent, const char* pCBResource);
// Sets a resource of the record (a later setting replaces an earlier one).
void XmtAddRes(XmtInfo* pInfo, const char* pName, XtArgVal Value);
// Registers an object (name, id, tables). pInfo may be null.
XmtData* XmtNewData(const char* pName, int Type, Widget W, const XmtInfo* pInfo, XmtData* pParent);
// Composite objects (labelled fields, radio boxes, option menus, ...).
XmtData* XmtBuildObject(XmtData* pParent, int Type, const char* pParts);
// Adds the next item "<menu>_<n>" (n one past the last item) to a radio box
// (a toggle), an option menu or a created list button (a push button in its
// "<menu>_pd" pull-down) from the attributes pAttributes (texts from outside
// escaped with XmtInsertEscape). The item is made as the built-in ones: a
// part with the menu's id, type, callback and application data, reporting
// as the menu with index n - 1. The item, or null when pMenu is not such a
// menu.
XmtData* XmtNewMenuItem(XmtData* pMenu, const char* pAttributes);
// Attaches the callbacks of the key list pKeys.
void SetCallBack(XmtData* pData, const char* pKeys);
// The callback of every Motif callback of an object.
void XmtEventHandler(Widget W, XtPointer pClient, XtPointer pCall);
// Calls the record's application callback, or its format (XmtFormat.h).
void XmtDispatch(XmtData* pData, XmtEvent* pEvent);

// The description text of one part of a composite object (see XmtBuildObject).
std::string GenDesc(const XmtInfo* pInfo, int Selector, const char* pSuffix);
// Copies (CopyArg) or cuts out (StripArg) the argument of the attribute pKey
// written as pKey(...) in pText; 1 when found.
int CopyArg(const char* pKey, const char* pText, std::string* pOut);
int StripArg(const char* pKey, std::string* pText, std::string* pOut);

// Styles and macros: entry N (0..99) of the macro table.
const char* XmtGetMacro(int N);
// Expands a macro template with its arguments (raw, escapes kept).
std::string ExpandMacro(const char* pTemplate, const char* pArgs);

// Forgets every object, image, style and macro and frees their memory, so
// that the next description starts from empty tables; the id counter and
// the main window start over. Only without a display (widgets are not
// destroyed): with one open it does nothing and returns 0, else 1. For
// tools that interpret many descriptions, such as the fuzz target.
int XmtFreeObjects();

// The object of that name, or null.
XmtData* XmtFindObject(const char* pName);
// The object of a widget, or null.
XmtData* XmtFindObjectW(Widget W);
// The object whose id is Id, or null: the first one made that is not a part
// of a composite object (else the first part).
XmtData* XmtFindObjectId(int Id);

// ------------------------------------------------------------ start-up
// Opens the display and makes the application context. 1 on success; 0 with
// "<prog>: WARNING: can't open display" on stderr when there is no display
// or it does not answer within XmtOpenTimeout seconds; a display that failed
// once is never tried again.
int XmtInitApp(const char* pAppName, const char* pAppClass, int* pArgc, char** pArgv);

// The display is lost (the connection broke) or refused a request (an X
// protocol error, such as a window destroyed behind the program's back):
// the handler is called with the reason and must not return; without one
// the program ends with status 1. Set after XmtInitApp.
void XmtSetFatalHandler(void (*pHandler)(const char* pWhy));

// The window manager's close (WM_DELETE_WINDOW) of the window that holds
// object pWindow works as a click on the button pButton. Every window
// handles the close: without a button a message or prompt box answers with
// its Cancel (its OK when Cancel is hidden), another side window is taken
// down, and a main window ends the event loop.
void XmtSetCloseButton(const char* pWindow, const char* pButton);

// Colour of a text (a name or "#RRGGBB"); see XmtNew.cc.
Pixel GenColor(const char* pColor, int IsBackground, int* pOk);
extern unsigned char flUseDefaultColor;
// The colour-name table: name -> "#RRGGBB", or null; names compare exactly.
const char* XmtColorValue(const char* pName);
// The same matched as the X server matches names (case and blanks ignored),
// for images decoded without a server.
const char* XmtColorValueAnyCase(const char* pName);
// Font list by name (cached), or null. An X font name (XLFD) is drawn with
// an anti-aliased scalable font of its family, weight, slant and pixel size
// where the server can render them (RENDER extension); otherwise, and for
// every other name, the core X font of that name is loaded.
XmFontList XmtGetFontList(const char* pName);
// The scalable font pattern for an XLFD ("-*-helvetica-bold-r-normal-*-12-...")
// "helvetica:weight=bold:slant=roman:pixelsize=12:antialias=true"; "" for a
// name that is no XLFD.
std::string XmtScalableFontName(const char* pXlfd);
// Off: every font is a core X font (set before the first font is loaded).
extern unsigned char flXmtScalableFonts;
// A null-terminated table of compound strings from a comma list (escapes
// honoured); XmtFreeStringTable frees it.
XmString* XmtGenStringTable(const char* pList, int* pCount);
void XmtFreeStringTable(XmString* pTable);

// ---------------------------------------------------------------- builders
// Main window of a kind: 'M' main window, 'P' paned window, 'B' bulletin
// board, 'R' row column, 'F' form, 0 the shell only.
XmtData* XmtNewMainWindow(int Kind);
// Prompt, warning, information, file selection and message dialogs.
XmtData* XmtNewPromptDialog(XmtData* pParent, int Type);
// Labelled scrolled list, single or multiple selection.
XmtData* XmtNewListBox(XmtData* pParent, int Multiple);
// Menu bar with its item language; Mm and Mb.
XmtData* XmtNewMenuBar(XmtData* pParent);
XmtData* XmtNewMenuBarMenu(XmtData* pParent);
XmtData* XmtNewMenuBarButton(XmtData* pParent);
// Tab forms: the sheet of the last tab made.
XmtData* XmtNewTabForm(XmtData* pParent, int ContainerType);
XmtData* XmtNewTab(XmtData* pForm, const char* pLabel, int Gap, int ContainerType, const char* pGroup);
XmtData* XmtNewTabIcon(XmtData* pParent, int ByName);
// Selects tab Tab (1-based) of a tab form; Reason goes to the application
// when the form notifies (0 first selection, 1 later ones).
void XmtSetTab(int Tab, XmtData* pForm, int Reason);
// The selected tab (1-based), 0 none or not a tab form.
int XmtGetTab(XmtData* pForm);

// ------------------------------------------------------------ read back
// An object's current resources as a description: the name followed by the
// attributes that would make them (t(...) for a text's value, l(...) for a
// label string, s(columns,rows), m(...), p(x,y), Ssp(...), V(...), Sr(...),
// h or v, o(...), c(...) and A(...)), each only where the widget has that
// resource. XmtSetArgs applies the text back. A new text (XmtFreeStr), or
// null for an unknown name or an object without a widget.
char* XmtGetInfo(const char* pName);
// The form attachments of a widget as the argument of A(...) ("tf,lw Name
// 20"); "" when its parent is not a form or nothing is attached.
std::string GetAttachment(Widget W);
