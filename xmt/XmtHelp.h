// XmtHelp.h - the message window (queued messages shown one at a time), the
// file selection dialog and the help window (laid-out HTML help pages with
// links, Contents and Back).
#pragma once
#include <string>

#include "common/utils.h"
#include "xmt/XmtNew.h"

// Formats a message and queues it with the id and callback set by
// XmtSetPostMsgWidget (then cleared). Without a display the message goes to
// standard error as a warning.
void XmtPostMsg(const char* pTitle, const char* pFormat, ...) KV_PRINTF(2, 3);
// The text a message window shows: lines too long for the window broken
// into shorter ones.
std::string XmtWrapMsg(const char* pText);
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

// Help-only mode: XmtHtmlHelp runs the event loop until the help window is
// closed, and Exit Help ends that loop.
extern unsigned char flHelpOnly;
// Shows the help file pName, or the text pBuffer named pName, in the help
// window "xmtbw" titled pTitle (made on first use, a dialog of the main
// window when there is one). 1 when shown; 0 without a display or when the
// help cannot be read (the renderer's message is on standard output and the
// window stays as it was). With KV_HELP_TRACE set, every page shown is
// reported on standard error (see XmtHelp.cc).
int XmtHtmlHelp(const char* pName, const char* pBuffer, const char* pTitle);
// The help window's callback: Exit Help, Contents, Back and a click in the
// text (the link under it is followed).
void XmtHtmlEventHandler(XmtEvent* pEvent);
