// XmtHelp.cc - message window and file selection dialog.
#include "xmt/XmtHelp.h"

#include <Xm/MessageB.h>
#include <Xm/SelectioB.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/List.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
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

static void XmtDisplayMsg() {
  if (!pXmtMsgList || !pXmtMsgList->pHead) return;
  XmtMsg* pMsg = static_cast<XmtMsg*>(pXmtMsgList->pHead->pItem);
  XmtData* p = XmtFindObject("XmtPostMsg");
  if (!p || !p->W) return;
  XmString Text = XmStringCreateLocalized(pMsg->pText);
  XmString Title = XmStringCreateLocalized(const_cast<char*>(pMsg->pTitle ? pMsg->pTitle : "     "));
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
