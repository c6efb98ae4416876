// XmtFormat.cc - validation formats of fields and action lists of objects.
#include "xmt/XmtFormat.h"

#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/MemMgr.h"
#include "common/TextMenu.h"
#include "xmt/XmtHelp.h"
#include "xmt/XmtString.h"
#include "xmt/XmtUtils.h"

// The first %c is the typed character, or '*' for a secret field; the second is the character the
// alternative requires.
static const char FmtVChar[] = "Invalid character '%c'\n'%c' was expected first";

// ------------------------------------------------------------ set formats
static void StoreFormat(XmtData* pData, const char* pText, bool Replace) {
  if (!pData) return;
  // Builds the new text before freeing the old one, because appending uses the old format as
  // input. A null text counts as empty, and a second format is joined to the first with one blank.
  char* pNew = Replace || !pData->pFormat ? XmtSaveStr("%s", pText ? pText : "")
                                         : XmtSaveStr("%s %s", pData->pFormat, pText ? pText : "");
  XmtFreeStr(pData->pFormat);
  pData->pFormat = pNew;
}

// For list-like and text types, the format also goes to the numbered items name_1, name_2 and so
// on. The search stops at the first missing number, so items after a gap get nothing.
static void SetFormat(const char* pName, const char* pText, bool Replace) {
  XmtData* pData = XmtFindObject(pName);
  if (!pData) return;
  StoreFormat(pData, pText, Replace);
  int T = pData->Type;
  if (T != XmtRadioBox && T != XmtListBut && T != XmtListBox && T != XmtListBoxMS && T != XmtText) return;
  for (int n = 1;; n++) {
    // Room for the name, the underscore and the number; snprintf truncates a longer result instead
    // of overflowing.
    char Item[XmtNameMax + 16];
    snprintf(Item, sizeof Item, "%s_%d", pName, n);
    XmtData* p = XmtFindObject(Item);
    if (!p) break;
    StoreFormat(p, pText, Replace);
  }
}

void XmtSetFormat(const char* pName, const char* pText) { SetFormat(pName, pText, false); }
void XmtReplaceFormat(const char* pName, const char* pText) { SetFormat(pName, pText, true); }

// ------------------------------------------------------------- validation
namespace {
// One alternative of a field format in the bracketed form.
struct FmtAlt {
  std::string Format;
  // When this is true and the alternative fails, Validate tries the next alternative instead of
  // reporting the failure.
  bool GivesWay;  // alternatives were on at the "|" that ends it
  char VChar;     // "v c": the typed text must start with c
};
}  // namespace

// Decides which characters after a type letter belong to its range. Digits and ',' always do. For
// 'x', only hex digits. For 'f' and 'D', also '.', '-', 'e', 'E' and '+'. For every other letter,
// only '-'.
static bool IsRangeChar(char Type, char c) {
  if (isdigit(static_cast<unsigned char>(c)) || c == ',') return true;
  if (Type == 'x') return isxdigit(static_cast<unsigned char>(c));
  if (Type == 'f' || Type == 'D') return c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+';
  return c == '-';
}

// Splits a field format into alternatives in the bracketed form.
static std::vector<FmtAlt> TranslateFormat(const char* pFormat) {
  // Starts with one alternative, so a format without '|' yields exactly one and the result is
  // never empty.
  std::vector<FmtAlt> Alts(1, FmtAlt{"", true, 0});
  // Each backtick toggles this flag; the value it has at a '|' decides whether the alternative
  // that '|' ends gives way.
  bool AltOn = true;
  for (const char* p = pFormat ? pFormat : ""; *p;) {
    char c = *p;
    FmtAlt& a = Alts.back();
    if (c == ' ' || c == '\t') {
      p++;
    } else if (c == '`') {
      AltOn = !AltOn;
      p++;
    } else if (c == '|') {
      a.GivesWay = AltOn;
      Alts.push_back(FmtAlt{"", true, 0});
      p++;
    } else if (c == '!' && p[1] == '(') {
      const char* e = strchr(p, ')');
      e = e ? e + 1 : p + strlen(p);
      a.Format.append(p, static_cast<size_t>(e - p));
      p = e;
    } else if (strchr("AaptLdxfD", c) && isdigit(static_cast<unsigned char>(p[1]))) {
      const char* q = p + 1;
      // min,max: a "+" or "-" after the range starts the extras.
      std::string Range;
      while (*q && IsRangeChar(c, *q) && !((*q == '-' || *q == '+') && strchr(Range.c_str(), ','))) {
        Range += *q++;
      }
      // A single number is a maximum, so 0 is supplied as the minimum.
      if (Range.find(',') == std::string::npos) Range = "0," + Range;
      a.Format += std::string(1, c) + "(" + Range + ")";
      // Extras are taken in pairs of a sign and one character. A sign at the very end is left for
      // the final branch, which copies it literally.
      while ((*q == '+' || *q == '-') && q[1]) {
        a.Format += q[0];
        a.Format += q[1];
        q += 2;
      }
      p = q;
    } else if (c == 'l' && isdigit(static_cast<unsigned char>(p[1]))) {
      const char* q = p + 1;
      std::string n;
      while (isdigit(static_cast<unsigned char>(*q))) n += *q++;
      a.Format += "L(0," + n + ")";
      p = q;
    } else if (c == 'v' && p[1]) {
      p++;
      while (*p == ' ') p++;
      if (*p) a.VChar = *p++;
    } else {
      a.Format += c;
      p++;
    }
  }
  return Alts;
}

// Joins the translated alternatives with '|'; the required characters and the give-way flags are
// not part of the output. For example, "d3|l8" gives "d(0,3)|L(0,8)".
std::string XmtBracketFormat(const char* pFormat) {
  std::string Out;
  for (const FmtAlt& a : TranslateFormat(pFormat)) Out += (Out.empty() ? "" : "|") + a.Format;
  return Out;
}

// Filled by CaptureFailure when ValidateEntryReport reports a failure. The state is shared by
// every call, and Validate clears LastMsg before each alternative.
static int LastCode;
static std::string LastMsg;
static void CaptureFailure(int Code, const char* pMsg) {
  LastCode = Code;
  LastMsg = pMsg ? pMsg : "";
}

// Tries the alternatives in order and returns 0 at the first that passes. A failing alternative
// that gives way and is not the last passes control to the next one; any other failure posts its
// message and returns its code.
static int Validate(const char* pTyped, const char* pResult, const char* pFormat, int Secret, int Partial) {
  if (!pFormat) return 0;
  std::vector<FmtAlt> Alts = TranslateFormat(pFormat);
  for (size_t i = 0; i < Alts.size(); i++) {
    const FmtAlt& a = Alts[i];
    int Code = 0;
    LastMsg.clear();
    // The required character is checked against the typed text, and the format against the
    // resulting text. An empty insertion, as when deleting, skips this check.
    if (a.VChar && pTyped && *pTyped && *pTyped != a.VChar) {
      char Buf[128];
      snprintf(Buf, sizeof Buf, FmtVChar, Secret ? '*' : *pTyped, a.VChar);
      LastMsg = Buf;
      Code = 3;
    } else {
      Code = ValidateEntryReport(pResult ? pResult : "", a.Format.c_str(), Secret, Partial, CaptureFailure);
    }
    if (Code == 0) return 0;
    if (i + 1 < Alts.size() && a.GivesWay) continue;
    PostValidateErrMsg(LastMsg.c_str(), 0);
    return Code;
  }
  // Reached only if the list were empty, which TranslateFormat never returns.
  return 0;
}

// Checks an edit in progress, in partial mode and not as a secret.
int XmtValidateEntry(const char* pTyped, const char* pResult, const char* pFormat) {
  return Validate(pTyped, pResult, pFormat, 0, 1);
}

// Checks a complete text; the typed text and the result are the same string.
int XmtCheckEntry(const char* pText, const char* pFormat, int Secret) {
  return Validate(pText, pText, pFormat, Secret, 0);
}

void PostValidateErrMsg(const char* pMsg, int OnlyFirstLine) {
  std::string Msg = pMsg ? pMsg : "";
  // Cuts at the first newline; for example, the FmtVChar message keeps only its "Invalid
  // character" line.
  if (OnlyFirstLine && Msg.find('\n') != std::string::npos) Msg.erase(Msg.find('\n'));
  XmtPostMsg(nullptr, "%s", Msg.c_str());
}

void XmtAddFormatTranslations(XmtData*) {
  // The checks run in the modify-verify callback; a field with a format
  // needs no translations beyond those of the widget.
}

// --------------------------------------------------------- field changes
// The field's text after the change described by the verify fields.
static std::string ChangedText(const char* pOld, const XmtEvent* pEvent) {
  // Applies the replacement of [StartPos, EndPos) by the inserted text. Start is raised to at
  // least 0, End to at least Start, and both are clamped to the old length. For example, "abcd"
  // with positions 1 and 3 and typed "X" gives "a" + "X" + "d" = "aXd".
  std::string Old = pOld ? pOld : "";
  size_t Start = static_cast<size_t>(std::max(0, pEvent->StartPos));
  size_t End = static_cast<size_t>(std::max(pEvent->StartPos, pEvent->EndPos));
  if (Start > Old.size()) Start = Old.size();
  if (End > Old.size()) End = Old.size();
  // Value2 is used as the byte length of the inserted text, so the copy does not depend on a
  // terminating zero.
  std::string Typed = pEvent->Value.pText ? std::string(pEvent->Value.pText, static_cast<size_t>(pEvent->Value2)) : "";
  return Old.substr(0, Start) + Typed + Old.substr(End);
}

// Wipes and frees a secret text.
static void WipeSecret(char** pp) {
  if (!*pp) return;
  // Writing through a volatile pointer keeps the compiler from dropping the zeroing before the
  // free.
  volatile char* p = *pp;
  while (*p) *p++ = 0;
  XmtFreeStr(*pp);
  *pp = nullptr;
}

// The real text lives only in pSecret, and the widget receives asterisks. The new secret is built
// from the old one and validated as a secret in partial mode. A rejected change clears doit and
// leaves pSecret as it was.
void XmtPasswdVerify(XmtData* pData, XmtEvent* pEvent) {
  if (!pData || !pEvent->pDoit || pEvent->Reason != XmtCR_CHANGED) return;
  std::string New = ChangedText(pData->pSecret, pEvent);
  const char* pTyped = pEvent->Value.pText;
  if (pData->pFormat && Validate(pTyped, New.c_str(), pData->pFormat, 1, 1)) {
    *pEvent->pDoit = False;
    // Zeroes the temporary's buffer before the string is destroyed.
    std::fill(New.begin(), New.end(), 0);
    return;
  }
  WipeSecret(&pData->pSecret);
  pData->pSecret = XmtSaveStr("%s", New.c_str());
  std::fill(New.begin(), New.end(), 0);
  // The widget shows an asterisk for every typed character.
  XmTextVerifyCallbackStruct* pV = static_cast<XmTextVerifyCallbackStruct*>(pEvent->pCallData);
  // A format that starts with 'S' leaves the typed characters visible.
  bool Show = pData->pFormat && pData->pFormat[0] == 'S';
  if (!Show && pV && pV->text && pV->text->ptr)
    for (int i = 0; i < pV->text->length; i++) pV->text->ptr[i] = '*';
  if (pEvent->Value.pText) {
    volatile char* p = pEvent->Value.pText;
    while (*p) *p++ = 0;
  }
}

// Routes an event by object type. Text and password fields validate changes and pass activations
// to the application callback. Buttons run action groups keyed by callback reason, and choice
// objects run groups keyed by the event's index.
void XmtProcessFormat(XmtData* pData, XmtEvent* pEvent, XtPointer) {
  if (!pData) return;
  switch (pData->Type) {
    case XmtText:
      if (pEvent->Reason == XmtCR_DEFAULT) {
        if (pData->pCallback) pData->pCallback(pEvent);
      } else if (pEvent->pDoit && pEvent->Reason == XmtCR_CHANGED && !flXmtSettingText) {
        std::string Result = ChangedText(pData->Value.pText, pEvent);
        if (XmtValidateEntry(pEvent->Value.pText, Result.c_str(), pData->pFormat)) *pEvent->pDoit = False;
      }
      break;
    case XmtPasswd:
      if (pEvent->pDoit)
        XmtPasswdVerify(pData, pEvent);
      else if (pEvent->Reason == XmtCR_DEFAULT && pData->pCallback)
        pData->pCallback(pEvent);
      break;
    case XmtPushBut:
    case XmtCascadeBut: XmtProcessButtonFormat(pData, pEvent); break;
    case XmtBBDialog:
    case XmtRadioBox:
    case XmtListBut:
    case XmtCreatedListBut:
    case XmtToggleBut:
    case XmtButtonBox:
    case XmtListBox:
    case XmtListBoxMS: XmtProcessStateFormat(pData, pEvent); break;
    default: break;
  }
}

// ---------------------------------------------------------------- actions
namespace {
struct FmtGroup {
  // For example, "S1[a b]" gives the head "S1" and the names "a" and "b".
  std::string Head;                 // action letter and key or condition
  std::vector<std::string> Names;   // the objects, commas split
};
}  // namespace

// Reads a sequence of heads, each followed by a bracketed list of names. A head is read up to '['
// or a blank, and one not followed by '[' is dropped, with scanning going on at the next head. An
// unclosed '[' takes the rest of the format.
static std::vector<FmtGroup> ParseGroups(const char* pFormat) {
  std::vector<FmtGroup> Groups;
  const char* p = pFormat ? pFormat : "";
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\n') p++;
    if (!*p) break;
    FmtGroup g;
    while (*p && *p != '[' && *p != ' ') g.Head += *p++;
    while (*p == ' ') p++;
    if (*p != '[') continue;
    p++;
    std::string Name;
    for (; *p && *p != ']'; p++) {
      if (*p == ' ' || *p == '\t') {
        if (!Name.empty()) g.Names.push_back(Name), Name.clear();
        continue;
      }
      Name += *p;
    }
    if (!Name.empty()) g.Names.push_back(Name);
    if (*p == ']') p++;
    // A name with commas stands for each of its names.
    std::vector<std::string> Split;
    for (const std::string& n : g.Names) {
      if (n.find(',') == std::string::npos || n == ".")
        Split.push_back(n);
      else
        for (const std::string& m : XmtSplitList(n.c_str(), ',', 1))
          if (!m.empty()) Split.push_back(m);
    }
    g.Names = Split;
    Groups.push_back(g);
  }
  return Groups;
}

// Empty means false and a leading '*' means true. Otherwise each run of digits is one number, any
// other character separates numbers, and a match of any number with Value gives true. "1,13"
// matches 1 or 13 but not 3. A '-' is skipped, so a negative Value never matches.
int XmtTestFormatState(const char* pCondition, int Value) {
  if (!pCondition || !*pCondition) return 0;
  if (*pCondition == '*') return 1;
  for (const char* p = pCondition; *p;) {
    if (!isdigit(static_cast<unsigned char>(*p))) {
      p++;
      continue;
    }
    long n = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
      // Stops growing a very long digit run, so n cannot overflow.
      if (n < 100000000) n = n * 10 + (*p - '0');
      p++;
    }
    if (n == Value) return 1;
  }
  return 0;
}

// "." or the event's own name calls the source's callback with the original event. Any other name
// gets a copy of the event that carries the target's name, id and widget. Nothing happens when the
// target is missing or has no callback.
void XmtCallApp(const char* pName, XmtData* pData, XmtEvent* pEvent) {
  if (!pName || !pEvent) return;
  if (strcmp(pName, ".") == 0 || (pEvent->pName && strcmp(pName, pEvent->pName) == 0)) {
    if (pData && pData->pCallback) pData->pCallback(pEvent);
    return;
  }
  XmtData* pTo = XmtFindObject(pName);
  if (!pTo || !pTo->pCallback) return;
  XmtEvent Copy = *pEvent;
  Copy.pName = pTo->pName;
  Copy.Id = pTo->Id;
  Copy.W = pTo->W;
  pTo->pCallback(&Copy);
}

// Runs the state actions of another object. In "name.arg", a numeric arg is used as the index, and
// any other arg uses the value of the object it names; for example, "box.2" runs box's groups with
// index 2. Without a dot, the event's own index is kept.
void ProcessFormat(const char* pTarget, XmtEvent* pEvent) {
  if (!pTarget || !pEvent) return;
  std::string Name = pTarget, Arg;
  size_t Dot = Name.find('.');
  if (Dot != std::string::npos) Arg = Name.substr(Dot + 1), Name.erase(Dot);
  XmtData* pData = XmtFindObject(Name.c_str());
  if (!pData) return;
  XmtEvent Event = *pEvent;
  if (!Arg.empty() && isdigit(static_cast<unsigned char>(Arg[0])))
    Event.Index = atoi(Arg.c_str());
  else if (!Arg.empty())
    Event.Index = static_cast<int>(XmtGetValue(Arg.c_str()));
  Event.pName = pData->pName;
  Event.Id = pData->Id;
  XmtProcessStateFormat(pData, &Event);
}

// Value actions "v name.text" / "V name.number".
static void SetValueAction(const std::string& Target, bool Number) {
  size_t Dot = Target.find('.');
  if (Dot == std::string::npos) return;
  std::string Name = Target.substr(0, Dot), Value = Target.substr(Dot + 1);
  if (Number)
    XmtSetValuePF(Name.c_str(), static_cast<intptr_t>(atol(Value.c_str())), 0);
  else
    XmtSetValueText(Name.c_str(), Value.c_str());
}

// The reason a callback key of CB(...) stands for; -1 unknown.
static int KeyReason(const std::string& Key) {
  static const struct {
    const char* pKey;
    int Reason;
  } Keys[] = {{"a", XmtCR_DEFAULT}, {"c", XmtCR_CHANGED}, {"m", XmtCR_MOTION}, {"fg", XmtCR_FOCUS},
              {"fl", XmtCR_LOSING_FOCUS}, {"ss", XmtCR_DEFAULT}, {"sb", XmtCR_OTHER}, {"sm", XmtCR_OTHER},
              {"sd", XmtCR_OTHER}, {"se", XmtCR_OTHER}, {"pu", XmtCR_OTHER}, {"pd", XmtCR_OTHER},
              {"D", XmtCR_DISARM}, {"A", XmtCR_ARM}, {"t", XmtCR_OBSCURED_TRAVERSAL}, {"h", XmtCR_HELP},
              {"i", XmtCR_INPUT}, {"e", XmtCR_EXPOSE}, {"s", XmtCR_RESIZE}};
  for (const auto& k : Keys)
    if (Key == k.pKey) return k.Reason;
  return -1;
}

// A head is the action letter, then an optional key, then an optional "_arg". An empty key runs
// the group on every event, while an unknown key maps to -1 and so matches no listed reason. For
// example, "c_red_blue" gives the key "" and the arg "red_blue", which sets fg "red" and bg
// "blue".
void XmtProcessButtonFormat(XmtData* pData, XmtEvent* pEvent) {
  if (!pData || !pEvent) return;
  for (const FmtGroup& g : ParseGroups(pData->pFormat)) {
    if (g.Head.empty()) continue;
    char Action = g.Head[0];
    std::string Key = g.Head.substr(1), Arg;
    size_t Under = Key.find('_');
    if (Under != std::string::npos) Arg = Key.substr(Under + 1), Key.erase(Under);
    if (!Key.empty() && KeyReason(Key) != pEvent->Reason) continue;
    for (const std::string& n : g.Names) {
      const char* pName = n.c_str();
      switch (Action) {
        case 'S': XmtShow(pName); break;
        case 'H': XmtHide(pName); break;
        case 'E': XmtEnable(pName); break;
        case 'D': XmtDisable(pName); break;
        case 'R': XmtResetToStoredValue(pName); break;
        case 'A': XmtStoreValue(pName); break;
        case 'C': XmtCallApp(pName, pData, pEvent); break;
        case 'P': ProcessFormat(pName, pEvent); break;
        // Focuses the source object itself, once for each listed name.
        case 'F': XmtSetFocus(pData->pName); break;
        case 't': XmtSetFocus(pName); break;
        case 'r': XmtRaiseItem(pName); break;
        case 'l': XmtLowerItem(pName); break;
        case 'v': SetValueAction(n, false); break;
        case 'V': SetValueAction(n, true); break;
        case 'b': XmtSetXmValue(pName, XmNborderWidth, static_cast<XtArgVal>(atoi(Arg.c_str()))); break;
        case 'c': {
          size_t Sep = Arg.find('_');
          if (Sep != std::string::npos) {
            XmtSetColor(pName, "fg", Arg.substr(0, Sep).c_str());
            XmtSetColor(pName, "bg", Arg.substr(Sep + 1).c_str());
          }
          break;
        }
        default: break;
      }
    }
  }
}

// The text after the action letter is a condition tested against the event's index. The paired
// actions (H/S, E/D, r/l) apply the opposite when the condition fails, so each state leaves a
// defined result. C, P, v, V and f run only when it holds, and R, A and t run regardless.
void XmtProcessStateFormat(XmtData* pData, XmtEvent* pEvent) {
  if (!pData || !pEvent) return;
  for (const FmtGroup& g : ParseGroups(pData->pFormat)) {
    if (g.Head.empty()) continue;
    char Action = g.Head[0];
    bool Holds = XmtTestFormatState(g.Head.c_str() + 1, pEvent->Index) != 0;
    for (const std::string& n : g.Names) {
      const char* pName = n.c_str();
      switch (Action) {
        case 'H': Holds ? XmtHide(pName) : XmtShow(pName); break;
        case 'S': Holds ? XmtShow(pName) : XmtHide(pName); break;
        case 'E': Holds ? XmtEnable(pName) : XmtDisable(pName); break;
        case 'D': Holds ? XmtDisable(pName) : XmtEnable(pName); break;
        case 'r': Holds ? XmtRaiseItem(pName) : XmtLowerItem(pName); break;
        case 'l': Holds ? XmtLowerItem(pName) : XmtRaiseItem(pName); break;
        case 'C': if (Holds) XmtCallApp(pName, pData, pEvent); break;
        case 'P': if (Holds) ProcessFormat(pName, pEvent); break;
        case 'v': if (Holds) SetValueAction(n, false); break;
        case 'V': if (Holds) SetValueAction(n, true); break;
        // Blanks separate names, so '_' stands for a blank in the new format; for example,
        // "fld.d3_v_x" replaces fld's format with "d3 v x".
        case 'f': {
          size_t Dot = n.find('.');
          if (!Holds || Dot == std::string::npos) break;
          std::string Format = n.substr(Dot + 1);
          for (char& c : Format)
            if (c == '_') c = ' ';
          XmtReplaceFormat(n.substr(0, Dot).c_str(), Format.c_str());
          break;
        }
        case 'R': XmtResetToStoredValue(pName); break;
        case 'A': XmtStoreValue(pName); break;
        case 't': XmtSetFocus(pName); break;
        default: break;
      }
    }
  }
}

// Runs an object's format as for an activation, with its current value as the index.
void XmtDoFormat(const char* pName) {
  XmtData* pData = XmtFindObject(pName);
  if (!pData || !pData->pFormat) return;
  XmtEvent Event;
  // Zeroing leaves pDoit null, so the text and password branches skip validation, and the other
  // fields are empty.
  memset(&Event, 0, sizeof Event);
  Event.pName = pData->pName;
  Event.Id = pData->Id;
  Event.Reason = XmtCR_DEFAULT;
  Event.Index = static_cast<int>(XmtGetValue(pName));
  Event.W = pData->W;
  Event.pAppData = pData->pAppData;
  XmtProcessFormat(pData, &Event, nullptr);
}
