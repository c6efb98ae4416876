// XmtHelp.cc - message window, file selection dialog and help window.
#include "xmt/XmtHelp.h"

#include <Xm/MessageB.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/List.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "common/html.h"
#include "xmt/XmtString.h"
#include "xmt/XmtUtils.h"

namespace {
struct XmtMsg {
  int Id;
  XmtCallback Callback;
  char* pText;   // owned
  char* pTitle;  // owned, or null
};
}  // namespace

static List* pXmtMsgList;
static int PostMsgId;
static XmtCallback pPostMsgCBF;
static unsigned char flPostMsgIsHidden = 1;
static char* pPostMsgHelpWidget;
static XmtCallback FSCBF;
static int FSId;

void XmtSetPostMsgWidget(XmtCallback Callback, int Id) {
  pPostMsgCBF = Callback;
  PostMsgId = Id;
}

void XmtSetPostMsgHelpWidget(const char* pName) {
  XmtFreeStr(pPostMsgHelpWidget);
  pPostMsgHelpWidget = pName ? XmtSaveStr("%s", pName) : nullptr;
}

void XmtHideMsgCancelWidget() {
  XmtData* p = XmtFindObject("XmtPostMsg");
  if (p && p->W)
    if (Widget b = XmMessageBoxGetChild(p->W, XmDIALOG_CANCEL_BUTTON)) XtUnmanageChild(b);
}

int XmtMsgCount() { return pXmtMsgList ? pXmtMsgList->Count : 0; }

const char* XmtShownMsg() {
  if (flPostMsgIsHidden || !pXmtMsgList || !pXmtMsgList->pHead) return nullptr;
  return static_cast<XmtMsg*>(pXmtMsgList->pHead->pItem)->pText;
}

// Makes one of the toolkit's own dialogs on first use, leaving the
// application's callback and id counter as they were.
static void MakeOwnDialog(const char* pName, XmtCallback Handler, const char* pDesc) {
  if (XmtFindObject(pName)) return;
  XmtCallback SavedCB = AppCB;
  int SavedId = AppCBValue;
  XmtNewObject(nullptr, Handler, 0, pDesc);
  AppCB = SavedCB;
  AppCBValue = SavedId;
}

static void XmtMsgEventHandler(XmtEvent* pEvent) {
  if (pEvent->Reason == XmtCR_HELP) {
    XmtData* p = XmtFindObject(pPostMsgHelpWidget);
    if (p && p->pCallback) p->pCallback(pEvent);
    return;
  }
  flPostMsgIsHidden = 1;
  XmtMsg* pMsg = static_cast<XmtMsg*>(ListPopFirstItem(pXmtMsgList, 0));
  if (!pMsg) return;
  if (pMsg->Callback) {
    pEvent->Id = pMsg->Id;
    pMsg->Callback(pEvent);
  }
  XmtFreeStr(pMsg->pText);
  XmtFreeStr(pMsg->pTitle);
  PutMem(pMsg);
}

// The widest line of a message window, in characters: a longer line (a
// long file name) is broken, so that the window fits on the screen.
constexpr int XmtMsgColumns = 72;

// The message with every line longer than XmtMsgColumns broken into lines
// that fit; shorter lines keep their own blanks.
std::string XmtWrapMsg(const char* pText) {
  std::string Out;
  for (const char* p = pText ? pText : ""; *p;) {
    const char* pEnd = strchr(p, '\n');
    std::string Line(p, pEnd ? static_cast<size_t>(pEnd - p) : strlen(p));
    Out += static_cast<int>(Line.size()) > XmtMsgColumns ? BreakString(Line.c_str(), XmtMsgColumns, 0, 0) : Line;
    if (!pEnd) break;
    Out += '\n';
    p = pEnd + 1;
  }
  return Out;
}

static void XmtDisplayMsg() {
  if (!pXmtMsgList || !pXmtMsgList->pHead) return;
  XmtMsg* pMsg = static_cast<XmtMsg*>(pXmtMsgList->pHead->pItem);
  XmtData* p = XmtFindObject("XmtPostMsg");
  if (!p || !p->W) return;
  XmString Text = XmtCreateString(XmtWrapMsg(pMsg->pText).c_str());
  XmString Title = XmtCreateString(pMsg->pTitle ? pMsg->pTitle : "     ");
  XtVaSetValues(p->W, XmNmessageString, Text, XmNdialogTitle, Title, nullptr);
  XmStringFree(Text);
  XmStringFree(Title);
  if (Widget Help = XmMessageBoxGetChild(p->W, XmDIALOG_HELP_BUTTON)) {
    if (pPostMsgHelpWidget)
      XtManageChild(Help);
    else
      XtUnmanageChild(Help);
  }
  XtManageChild(p->W);
  flPostMsgIsHidden = 0;
}

void XmtShowNextMsg() {
  if (flPostMsgIsHidden && XmtMsgCount() > 0) XmtDisplayMsg();
}

void XmtPostMsg(const char* pTitle, const char* pFormat, ...) {
  va_list Args;
  va_start(Args, pFormat);
  char Buf[4096];
  vsnprintf(Buf, sizeof Buf, pFormat, Args);
  va_end(Args);
  int Id = PostMsgId;
  XmtCallback Callback = pPostMsgCBF;
  PostMsgId = 0;
  pPostMsgCBF = nullptr;
  if (!AppDisplay) {
    ErrorMsg(1, 0, "%s", Buf);
    return;
  }
  MakeOwnDialog("XmtPostMsg", XmtMsgEventHandler, "DI XmtPostMsg c(bg white, fg black) M(f) CB(h) St(T);");
  if (!pXmtMsgList) pXmtMsgList = ListCreate();
  XmtMsg Msg{Id, Callback, XmtSaveStr("%s", Buf), pTitle ? XmtSaveStr("%s", pTitle) : nullptr};
  ListPushItem(pXmtMsgList, &Msg, sizeof Msg);
  if (!flInEventLoop) XmtShowNextMsg();
}

static void XmtFSEventHandler(XmtEvent* pEvent) {
  XmtData* p = XmtFindObject("XmtFS");
  if (p && p->W) XtUnmanageChild(p->W);
  if ((pEvent->Reason == XmtCR_OK || pEvent->Reason == XmtCR_APPLY) && FSCBF) {
    pEvent->Id = FSId;
    FSCBF(pEvent);
  }
}

void XmtSelectFile(XmtCallback Callback, int Id, const char* pTitle) {
  FSCBF = Callback;
  FSId = Id;
  if (!AppDisplay) return;
  MakeOwnDialog("XmtFS", XmtFSEventHandler, "Df XmtFS c(bg white, fg black) M(f) St(T) no(help);");
  XmtData* p = XmtFindObject("XmtFS");
  if (!p || !p->W) return;
  if (pTitle) XmtSetTitle("XmtFS", pTitle);
  XtManageChild(p->W);
}

// ------------------------------------------------------------ help window

unsigned char flHelpOnly = 0;

// The help window: a dialog form ("DF", application modal) of the
// application's main window, or a window form ("WF", modeless) when there is
// none; then title and the labels of Exit Help, Contents and Back.
static const char XmtHelpDesc[] =
    ".0 c(bg white)\n .1 c(bg white, fg black)\n .7 F_(7x14)\n %s xmtbw t(%s) margin(0,0) .0 M(%s) {\nid(10000)\n M "
    "xmtbmenu c(bg #BFEFFF) <1 A(tf,lf,rf)> { b(%s) b(%s) b(%s) };\n   t xmtbt s(80,30) .1 .7 CB(m) Sc(F) Sw(T) St(T) "
    "Ss(T,F) Ssp(a) Se(F) A(tw xmtbmenu,rf,lf,bf);\n}";
static const char XmtHelpExitLabel[] = "Exit Help";
static const char XmtHelpContentsLabel[] = "Contents";
static const char XmtHelpBackLabel[] = "Back";

// The controls of the help window in the order of their ids: Exit Help,
// Contents, Back (the menu bar's items) and the text.
enum { HelpExit, HelpContents, HelpBack, HelpText, HelpControls };
static const char* const HelpNames[HelpControls] = {"xmtbmenu_1", "xmtbmenu_2", "xmtbmenu_3", "xmtbt"};
// Their ids as made; the menu bar itself takes the first id of the window.
static int HelpIds[HelpControls] = {-1, -1, -1, -1};
// Set while the window changes its own text or cursor: the events that
// raises (Motif reports them at once, inside the change) are not the user's
// and are ignored.
static unsigned char flHelpSetting = 0;
// For each character shown, its byte offset in the page's text (one more
// entry for the end).
static std::vector<int> HelpShownByte;
static int HelpScrollTarget = 0;

// A text for the window's Latin-1 font: a UTF-8 letter of Latin-1 becomes
// its byte, any other UTF-8 letter "?", every other byte stays. pMap gets the
// byte offset of each character shown, and one more for the end.
static std::string HelpLatin1(const char* pText, std::vector<int>* pMap) {
  if (pMap) pMap->clear();
  std::string Out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pText ? pText : "");
  int i = 0;
  while (p[i]) {
    if (pMap) pMap->push_back(i);
    unsigned char c = p[i];
    int Len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
    for (int k = 1; k < Len; k++)
      if ((p[i + k] & 0xC0) != 0x80) Len = 1;
    if (Len == 1)
      Out += static_cast<char>(c);
    else if (Len == 2 && c <= 0xC3)
      Out += static_cast<char>(((c & 0x1F) << 6) | (p[i + 1] & 0x3F));
    else
      Out += '?';
    i += Len;
  }
  if (pMap) pMap->push_back(i);
  return Out;
}

// The shown character at byte offset Byte of the page, and back.
static int HelpShownPos(int Byte) {
  auto It = std::upper_bound(HelpShownByte.begin(), HelpShownByte.end(), Byte);
  return It == HelpShownByte.begin() ? 0 : static_cast<int>(It - HelpShownByte.begin()) - 1;
}
static int HelpByteAt(int Shown) {
  if (HelpShownByte.empty() || Shown < 0) return 0;
  return HelpShownByte[std::min<size_t>(static_cast<size_t>(Shown), HelpShownByte.size() - 1)];
}

// With KV_HELP_TRACE set, each page shown is written to standard error, for
// tests that drive the window with pointer events:
//   help page <name> top <offset of the first character in view> target <offset>
//   help text <the first line of the text widget>
//   help link <target> <x> <y>   (each link in view, a point of it on the screen)
//   help end
static void HelpTrace() {
  if (!getenv("KV_HELP_TRACE")) return;
  Widget W = XmtGetWidget("xmtbt");
  HtmlPage* pPage = HtmlCurrentPage();
  if (!W || !pPage) return;
  int Top = HelpByteAt(static_cast<int>(XmTextGetTopCharacter(W)));
  fprintf(stderr, "help page %s top %d target %d\n", pPage->Name && *pPage->Name ? pPage->Name : "-", Top,
          HtmlTargetPos());
  char* pText = XmTextGetString(W);
  fprintf(stderr, "help text %.*s\n", static_cast<int>(strcspn(pText ? pText : "", "\n")), pText ? pText : "");
  XtFree(pText);
  for (void* p = ListWalk(pPage->pLinks, 0); p; p = ListWalk(pPage->pLinks, 1)) {
    HtmlAnchor* a = *static_cast<HtmlAnchor**>(p);
    Position x = 0, y = 0, RootX = 0, RootY = 0;
    // The second character: the first is the "<" drawn before a link.
    if (!XmTextPosToXY(W, HelpShownPos(a->Start) + 1, &x, &y)) continue;
    XtTranslateCoords(W, x, y, &RootX, &RootY);
    fprintf(stderr, "help link %s %d %d\n", a->Target ? a->Target : "", RootX + 3, RootY - 4);
  }
  fputs("help end\n", stderr);
  fflush(stderr);
}

// The current page's text into the text of the window.
static void HelpShowPage() {
  HtmlPage* pPage = HtmlCurrentPage();
  std::string Text = HelpLatin1(pPage && pPage->pText ? pPage->pText : "", &HelpShownByte);
  flHelpSetting = 1;
  XmtSetText("xmtbt", Text.c_str());
  flHelpSetting = 0;
}

// Scrolls the text so that the byte offset Target of the page is on the top
// line; with InView only as far as needed to bring it into view.
static void SetGuiPos(int Target, int InView = 0) {
  Widget W = XmtGetWidget("xmtbt");
  if (!W) return;
  XmTextPosition Pos = HelpShownPos(Target);
  flHelpSetting = 1;
  XmTextSetInsertionPosition(W, Pos);
  if (InView)
    XmTextShowPosition(W, Pos);
  else
    XmTextSetTopCharacter(W, Pos);
  flHelpSetting = 0;
  HelpTrace();
}

// After the click that followed a link has been handled by the text.
static void HelpScrollLater(XtPointer, XtIntervalId*) { SetGuiPos(HelpScrollTarget); }

static void HelpShowWindow(int Show) {
  const char* pName = XmtFindObject("xmtbw_shell") ? "xmtbw_shell" : "xmtbw";
  if (Show)
    XmtShow(pName);
  else
    XmtHide(pName);
}

void XmtHtmlEventHandler(XmtEvent* pEvent) {
  if (!pEvent || pEvent->Reason == XmtCR_CREATE) return;
  int Control = static_cast<int>(std::find(HelpIds, HelpIds + HelpControls, pEvent->Id) - HelpIds);
  switch (Control) {
    case HelpExit:
      HelpShowWindow(0);
      if (flHelpOnly) flExitMainLoop = 1;
      break;
    case HelpContents:
      HtmlSetHistory(0);
      HelpShowPage();
      SetGuiPos(0);
      break;
    case HelpBack:
      // With an empty history Back shows the contents.
      if (!HtmlSetHistory(-1)) HtmlSetHistory(0);
      // The page as it was left: the place clicked there in view.
      HelpShowPage();
      SetGuiPos(HtmlTargetPos(), 1);
      break;
    case HelpText: {
      if (flHelpSetting || pEvent->Reason != XmtCR_MOTION) break;
      HtmlPage* pOld = HtmlCurrentPage();
      int OldTarget = HtmlTargetPos();
      HtmlProcessLink(HelpByteAt(pEvent->NewInsert));
      if (HtmlCurrentPage() == pOld && HtmlTargetPos() == OldTarget) break;  // no link there
      // The cursor stays where the new page puts it.
      if (pEvent->pDoit) *pEvent->pDoit = False;
      HelpShowPage();
      HelpScrollTarget = HtmlTargetPos();
      XtAppAddTimeOut(AppContext, 0, HelpScrollLater, nullptr);
      break;
    }
    default: break;
  }
}

// Makes the help window titled pTitle; 1 when it exists.
static int MakeHelpWindow(const char* pTitle) {
  if (XmtFindObject("xmtbw")) return 1;
  std::string Title = XmtEscape(HelpLatin1(pTitle, nullptr).c_str());
  auto Label = [](int Number, const char* pEnglish) {
    return XmtEscape(HelpLatin1(NlsCatText(pDrvCoreDB, 35, Number, pEnglish).c_str(), nullptr).c_str());
  };
  std::string Exit = Label(1, XmtHelpExitLabel), Contents = Label(2, XmtHelpContentsLabel),
              Back = Label(3, XmtHelpBackLabel);
  std::vector<char> Desc(sizeof XmtHelpDesc + Title.size() + Exit.size() + Contents.size() + Back.size() + 4);
  snprintf(Desc.data(), Desc.size(), XmtHelpDesc, AppWin ? "DF" : "WF", Title.c_str(), AppWin ? "a" : "n",
           Exit.c_str(), Contents.c_str(), Back.c_str());
  MakeOwnDialog("xmtbw", XmtHtmlEventHandler, Desc.data());
  // The window manager's close is Exit Help.
  XmtSetCloseButton("xmtbw", HelpNames[HelpExit]);
  for (int i = 0; i < HelpControls; i++) {
    XmtData* p = XmtFindObject(HelpNames[i]);
    HelpIds[i] = p ? p->Id : -1;
  }
  return XmtFindObject("xmtbt") ? 1 : 0;
}

int XmtHtmlHelp(const char* pName, const char* pBuffer, const char* pTitle) {
  if (!AppDisplay || !MakeHelpWindow(pTitle) || !HtmlHelp(pName, pBuffer)) return 0;
  // Another help shown later in the same window has a title of its own.
  if (pTitle) XmtSetTitle("xmtbw", HelpLatin1(pTitle, nullptr).c_str());
  HelpShowPage();
  HelpShowWindow(1);
  XmtSetFocus("xmtbt");
  SetGuiPos(HtmlTargetPos());
  if (flHelpOnly) {
    flExitMainLoop = 0;
    XmtMainEventLoop();
  }
  return 1;
}
