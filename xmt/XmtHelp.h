// XmtHelp.h - the message window (queued messages shown one at a time) and
// the file selection dialog.
#pragma once
#include "common/utils.h"
#include "xmt/XmtNew.h"

// Formats a message and queues it with the id and callback set by
// XmtSetPostMsgWidget (then cleared). Without a display the message goes to
// standard error as a warning.
void XmtPostMsg(const char* pTitle, const char* pFormat, ...) KV_PRINTF(2, 3);
// Id and callback of the next posted message (called when it is dismissed).
void XmtSetPostMsgWidget(XmtCallback Callback, int Id);
// The object whose callback handles the message window's help button.
void XmtSetPostMsgHelpWidget(const char* pName);
void XmtHideMsgCancelWidget();
// Shows the next queued message when the window is hidden.
void XmtShowNextMsg();
// Messages waiting, the one shown included.
int XmtMsgCount();
// The text of the message shown, or null (tests).
const char* XmtShownMsg();
// Shows the file selection dialog; OK or apply calls Callback with Id.
void XmtSelectFile(XmtCallback Callback, int Id, const char* pTitle);
