// XmtFormat.h - field formats: validation formats of text and password
// fields (the language of the text dialog's entries, written without
// brackets) and action lists of buttons, menus, toggles and lists.
#pragma once
#include <string>

#include "xmt/XmtNew.h"

// Appends " text" to an object's format ("%s %s"), also for its items
// "<name>_1", "<name>_2", ... (radio boxes, option menus, lists, texts).
void XmtSetFormat(const char* pName, const char* pText);
// Replaces the format.
void XmtReplaceFormat(const char* pName, const char* pText);

// Runs an object's format for an event.
void XmtProcessFormat(XmtData* pData, XmtEvent* pEvent, XtPointer pCall);
void XmtProcessButtonFormat(XmtData* pData, XmtEvent* pEvent);
void XmtProcessStateFormat(XmtData* pData, XmtEvent* pEvent);
// A password field's change: checked against the format (if any) and the
// hidden text, then masked in the widget unless the format starts with "S".
void XmtPasswdVerify(XmtData* pData, XmtEvent* pEvent);
// 1 when Condition starts with "*" or one of its numbers equals Value.
int XmtTestFormatState(const char* pCondition, int Value);
// Calls the application as the object pName ("." : the record itself).
void XmtCallApp(const char* pName, XmtData* pData, XmtEvent* pEvent);
// Target "name", "name.n" or "name.other": runs name's state format.
void ProcessFormat(const char* pTarget, XmtEvent* pEvent);
// Runs the format of an object with reason 1 and its current value.
void XmtDoFormat(const char* pName);

// Checks a change of a field: the typed text and the text after the change
// against a validation format. The field may still grow: minimum lengths
// and values are not checked. 0 valid, else the code of the text side (1 out
// of range, 2 length, 3 character, 4 refused text); the failure is posted.
int XmtValidateEntry(const char* pTyped, const char* pResult, const char* pFormat);
// The same for a finished entry (all limits checked); Secret hides the
// entry's characters in the message.
int XmtCheckEntry(const char* pText, const char* pFormat, int Secret);
// The format in the bracketed form of the text side, for tests: "d1,999"
// gives "d(1,999)".
std::string XmtBracketFormat(const char* pFormat);

// Posts a validation message in the message window; with OnlyFirstLine set
// only its first line.
void PostValidateErrMsg(const char* pMsg, int OnlyFirstLine);
// Adds the translations a text field with a format needs.
void XmtAddFormatTranslations(XmtData* pData);
