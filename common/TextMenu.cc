// TextMenu.cc - the text menu engine, menu state files, entry validation and
// the prompts of the text dialogs.
#include "common/TextMenu.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/KvaCommonUtils.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "common/SysCmd.h"

unsigned char flExitTextMenu;
unsigned char flLoadedSettings;
void (*pTextMenuHelp)(TextMenuDef* pMenu);
void (*pTextMenuEndOfInput)();

// Lines read from the user hold at most this many bytes.
constexpr int MenuLineSize = 4096;
// The current choice of a pick item is a token of at most 127 characters.
constexpr int MenuChoiceSize = TokenBufSize;
// A screen is laid out for this many columns.
constexpr int ScreenWidth = 80;

// Built-in texts, used when the catalogue has none (or one whose printf
// conversions differ).
static const char MenuStoreHint[] = " or s for store settings in a file";    // 25/230
static const char MenuHelpHint[] = " or h for help";                         // 25/231
static const char MenuReturnHint[] = " or <Return> to exit";                 // 25/232
static const char MenuSetOpen[] = " [";                                      // 25/270
static const char MenuSetNone[] = "None";                                    // 25/271
static const char MenuPrompt[] = "\nEnter a line number%s%s%s: ";            // 25/510
static const char MenuPressReturn[] = "Press <Return> to continue";          // 25/1001
static const char MenuIntRange[] = "This number must be between %i to %i.";  // 25/1003
static const char MenuHexRange[] = "This number must be between %x to %x.";  // 25/1004
static const char MenuBadChar[] = "Invalid character '%c'";                  // 25/1005
static const char MenuBadFloatChar[] =                                       // 25/1006
    "Invalid character '%c'\nThis text may contain \"0123456789.\"";
static const char MenuBadAlnumChar[] =  // 25/1007
    "Invalid character '%c'\nThis text may contain \"abc..zABC..Z012..9%s\"";
static const char MenuBadAlphaChar[] =  // 25/1008
    "Invalid character '%c'\nThis text may contain \"abc..zABC..Z%s\"";
static const char MenuBadEntry[] = "Invalid entry \"%s\"";  // 25/1009
static const char MenuNamesMissing[] =                      // 25/1011
    "\nAll names must be set before applying setup.\nPress <Return> to continue";
static const char MenuEndOfInput[] = "End of input";                                     // 25/1016
static const char MenuReturnTo[] = "\nDo you want to return to %s menu";                 // 25/1017
static const char MenuExitProg[] = "\nDo you want to exit %s";                           // 25/1018
static const char MenuLiteral[] = "Invalid character %c\n%c was expected after \"%s\"";  // 25/1002
static const char MenuTwoDots[] = "Only one '.' may be entered.";                        // 25/1020
static const char MenuBadDigit[] = "Invalid digit:  %c\n";                               // 25/1021
static const char MenuLongRange[] = "This number must be between %.0Lf to %.0Lf.";       // 25/1024
static const char MenuLenRange[] =
    "This text length must be from %i to %i characters long.";                      // 30/42
static const char MenuLenExact[] = "This text length must be %i characters long.";  // 30/44
static const char MenuFloatRange[] = "This number must be between %f to %f.";
static const char MenuBadDChar[] = "Invalid character '%c'\nThis text may contain \"0123456789.\"";
static const char MenuAskFile[] = "Enter the settings file name: ";
static const char MenuFileFormat[] = "/A(1,255)+-+_+/";
static const char MenuSettingsFile[] = ".settings";
static const char MenuStateDamaged[] = "%s[%i]: damaged menu state line; the menu keeps its values";
static const char MenuStateIgnored[] = "%s[%i]: menu state line does not fit item %i; ignored";
static const char MenuStateLoop[] = "menu state format of item %i refers back to itself; stopped";
static const char MenuStateNoNumber[] = "menu state format of item %i: item %i holds no number; S ignored";
static const char MenuLineCut[] = "\nThe line was longer than %i characters: the rest of it is ignored.\n";

// What secret entries show in place of their characters and texts.
static const char SecretChar = '*';
static const char SecretText[] = "****";

// ------------------------------------------------------------ catalogue

// Catalogue text Set_Number of the core catalogue, or pEnglish when there is
// none.
static std::string CatText(int Set, int Number, const char* pEnglish) {
  if (!pDrvCoreDB) return pEnglish;
  char* p = NlsFetchString(pDrvCoreDB, nullptr, 3, Set, Number);
  std::string Key = std::to_string(Set) + "_" + std::to_string(Number);
  std::string Text = (p && Key != p && strcmp(p, "Error") != 0) ? p : pEnglish;
  PutMem(p);
  return Text;
}

// The catalogue format Set_Number when its conversions match pEnglish's,
// else pEnglish.
static std::string CatFormat(int Set, int Number, const char* pEnglish) {
  if (!pDrvCoreDB) return pEnglish;
  char* p = NlsFetchFormat(pDrvCoreDB, Set, Number, pEnglish);
  std::string Text = (p && strcmp(p, "Error") != 0) ? p : pEnglish;
  PutMem(p);
  return Text;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
static std::string VFormat(const char* pFormat, va_list Args) {
  va_list Copy;
  va_copy(Copy, Args);
  int n = vsnprintf(nullptr, 0, pFormat, Copy);
  va_end(Copy);
  if (n <= 0) return std::string();
  std::string Out(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(&Out[0], Out.size(), pFormat, Args);
  Out.resize(static_cast<size_t>(n));
  return Out;
}

// The catalogue format Set_Number (checked against pEngFmt, which the
// compiler checks against the arguments) filled in.
static std::string CatPrintf(int Set, int Number, const char* pEngFmt, ...) KV_PRINTF(3, 4);
static std::string CatPrintf(int Set, int Number, const char* pEngFmt, ...) {
  std::string Format = CatFormat(Set, Number, pEngFmt);
  va_list Args;
  va_start(Args, pEngFmt);
  std::string Out = VFormat(Format.c_str(), Args);
  va_end(Args);
  return Out;
}

// A built-in format filled in.
static std::string Printf(const char* pFormat, ...) KV_PRINTF(1, 2);
static std::string Printf(const char* pFormat, ...) {
  va_list Args;
  va_start(Args, pFormat);
  std::string Out = VFormat(pFormat, Args);
  va_end(Args);
  return Out;
}
#pragma GCC diagnostic pop

// ------------------------------------------------------------ input

// Reads the rest of a line of standard input and drops it; false when there
// was nothing but its line feed (or the end of input).
static bool DiscardRestOfLine() {
  int c = getchar();
  if (c == '\n' || c == EOF) return false;
  while (c != '\n' && c != EOF) c = getchar();
  return true;
}

// Reads a line of standard input into pBuf (Size bytes). False at end of input.
// A line longer than the buffer is cut: its rest is read and dropped, so it
// never comes back as a line of its own, and the user is told so.
static bool ReadLine(char* pBuf, int Size) {
  fflush(stdout);
  if (!Gets(pBuf, Size)) return false;
  if (static_cast<int>(strlen(pBuf)) == Size - 1 && DiscardRestOfLine()) {
    printf(MenuLineCut, Size - 1);
    fputs(CatText(25, 1001, MenuPressReturn).c_str(), stdout);
    fflush(stdout);
    char Wait[MenuLineSize];
    if (Gets(Wait, sizeof Wait) && static_cast<int>(strlen(Wait)) == MenuLineSize - 1) DiscardRestOfLine();
  }
  return true;
}

// The end of input while a menu waits ends the program. The system's text
// after the message names a read error, or the lack of data at the end.
[[noreturn]] static void EndOfInput() {
  int Err = ferror(stdin) ? errno : ENODATA;
  if (pTextMenuEndOfInput) pTextMenuEndOfInput();
  errno = Err;
  SysError("%s", CatText(25, 1016, MenuEndOfInput).c_str());
}

// Waits for the user to press Return; end of input counts as Return.
static void WaitForReturn() {
  char Line[MenuLineSize];
  ReadLine(Line, sizeof Line);
}

// Shows a finished message text, then the "press Return" line, and waits.
static void ShowMsg(const std::string& Msg) {
  fputs(Msg.c_str(), stdout);
  if (Msg.empty() || Msg.back() != '\n') fputc('\n', stdout);
  fputs(CatText(25, 1001, MenuPressReturn).c_str(), stdout);
  WaitForReturn();
}

void PostMsg(const char* pFormat, ...) {
  if (!pFormat) return;
  va_list Args;
  va_start(Args, pFormat);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::string Msg = VFormat(pFormat, Args);
#pragma GCC diagnostic pop
  va_end(Args);
  ShowMsg(Msg);
}

int PromptYN(const char* pQuestion, ...) {
  std::string Question;
  if (pQuestion) {
    va_list Args;
    va_start(Args, pQuestion);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    Question = VFormat(pQuestion, Args);
#pragma GCC diagnostic pop
    va_end(Args);
  }
  char Line[MenuLineSize];
  // Only a lower-case y or n answers; the end of input answers no.
  for (;;) {
    fputs(Question.c_str(), stdout);
    fputs("? [y/n] ", stdout);
    if (!ReadLine(Line, sizeof Line)) return 0;
    if (Line[0] == 'y') return 1;
    if (Line[0] == 'n') return 0;
  }
}

char* PromptUser(const char* pPrompt, char* pBuffer) {
  if (pPrompt) fputs(pPrompt, stdout);
  if (pBuffer) return ReadLine(pBuffer, MenuLineSize) ? pBuffer : nullptr;
  char Line[1024];
  if (!ReadLine(Line, sizeof Line)) return nullptr;
  return SaveStr("%s", Line);
}

// ------------------------------------------------------------ numbers

// Reads an unsigned decimal number at *pp (advancing past its digits) into
// *pValue. False when there are no digits or the number does not fit an int.
static bool ReadInt(const char** pp, long long* pValue) {
  const char* p = *pp;
  long long v = 0;
  bool Overflow = false;
  if (*p < '0' || *p > '9') return false;
  for (; *p >= '0' && *p <= '9'; p++) {
    if (!Overflow) v = v * 10 + (*p - '0');
    if (v > INT_MAX) Overflow = true;
  }
  *pp = p;
  *pValue = v;
  return !Overflow;
}

// A signed decimal number of a whole text ("-12", "7"); false when the text
// is not one or does not fit an int.
static bool ParseInt(const char* pText, int* pValue) {
  if (!pText) return false;
  const char* p = pText;
  bool Negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  long long v;
  if (!ReadInt(&p, &v) || *p) return false;
  *pValue = static_cast<int>(Negative ? -v : v);
  return true;
}

// atoi without the wrap: a value beyond the int range is cut to its limit.
static int ClampAtoi(const char* pText) {
  errno = 0;
  long v = strtol(pText, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// ------------------------------------------------------------ validation

namespace {
// One element of a validation format.
struct FmtElement {
  char Type;           // A a p t L d x f D !, or 0 for a literal, '&', '|'
  char Literal;        // the literal character
  std::string Arg;     // the text between the brackets
  std::string Extras;  // characters added by "+c"
  std::string Excl;    // characters refused by "-c"
  const char* pNext;   // the format after the element and its pairs
};

// A failure kept until it is clear that no alternative follows.
struct FmtFailure {
  int Code;
  std::string Msg;
};
}  // namespace

// Set by ValidateEntryReport: an entry that may still grow is checked, and
// its failures go to pValidateReport instead of standard output.
static int flValidatePartial;
static void (*pValidateReport)(int Code, const char* pMsg);

static bool IsFormatBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
static bool IsAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
static bool IsPunct(unsigned char c) { return c > ' ' && c < 127 && !IsAlpha(c) && !IsDigit(c); }

// Reads the element at p (after blanks); false at the end of the format.
static bool NextElement(const char* p, FmtElement* e) {
  while (IsFormatBlank(*p)) p++;
  if (!*p) return false;
  *e = FmtElement{0, 0, {}, {}, {}, nullptr};
  if (strchr("AaptLdxfD!", *p) && p[1] == '(') {
    e->Type = *p;
    const char* pClose = strchr(p + 2, ')');
    if (!pClose) pClose = p + strlen(p);
    e->Arg.assign(p + 2, static_cast<size_t>(pClose - (p + 2)));
    p = *pClose ? pClose + 1 : pClose;
    // "+c" adds c to the extras, "-c" to the exclusions.
    while ((*p == '+' || *p == '-') && p[1]) {
      (*p == '+' ? e->Extras : e->Excl) += p[1];
      p += 2;
    }
  } else if (*p == '&' || *p == '|') {
    e->Type = *p++;
  } else {
    e->Literal = *p++;
  }
  e->pNext = p;
  return true;
}

// Splits "min,max" of an element into two texts.
static void SplitRange(const std::string& Arg, std::string* pMin, std::string* pMax) {
  size_t Comma = Arg.find(',');
  *pMin = Arg.substr(0, Comma);
  *pMax = Comma == std::string::npos ? std::string() : Arg.substr(Comma + 1);
}

// An integer bound; 0 when it is not a number that fits an int.
static int IntBound(const std::string& Text) {
  int v = 0;
  return ParseInt(Text.c_str(), &v) ? v : 0;
}

// The checks of one character-class element on the entry from Pos.
static int CheckClass(const FmtElement& e, const char* pEntry, size_t Pos, int Secret,
                      FmtFailure* pFail) {
  for (const char* p = pEntry + Pos; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool Ok = e.Type == 't' || e.Type == 'L' || e.Extras.find(char(c)) != std::string::npos ||
              (e.Type == 'A' && (IsAlpha(c) || IsDigit(c))) || (e.Type == 'a' && IsAlpha(c)) ||
              (e.Type == 'p' && (IsAlpha(c) || IsDigit(c) || IsPunct(c) || c == ' '));
    if (Ok && e.Excl.find(char(c)) == std::string::npos) continue;
    int Shown = Secret ? SecretChar : c;
    if (e.Type == 'a')
      pFail->Msg = CatPrintf(25, 1008, MenuBadAlphaChar, Shown, e.Extras.c_str());
    else if (e.Type == 'A' || e.Type == 'p')
      pFail->Msg = CatPrintf(25, 1007, MenuBadAlnumChar, Shown, e.Extras.c_str());
    else
      pFail->Msg = CatPrintf(25, 1005, MenuBadChar, Shown);
    return pFail->Code = 3;
  }
  std::string Min, Max;
  SplitRange(e.Arg, &Min, &Max);
  int MinLen = IntBound(Min), MaxLen = IntBound(Max);
  int Len = static_cast<int>(strlen(pEntry));
  if (MaxLen == 0 || ((Len >= MinLen || flValidatePartial) && Len <= MaxLen)) return 0;
  pFail->Msg = MinLen != MaxLen ? CatPrintf(30, 42, MenuLenRange, MinLen, MaxLen)
                                : CatPrintf(30, 44, MenuLenExact, MinLen);
  return pFail->Code = 2;
}

// The checks of one value element on the entry from Pos. Its failures are
// final: alternatives are not tried after them.
static int CheckValue(const FmtElement& e, const char* pEntry, size_t Pos, int Secret,
                      FmtFailure* pFail) {
  const char* pText = pEntry + Pos;
  std::string Min, Max;
  SplitRange(e.Arg, &Min, &Max);
  bool Excluded = false;
  int Dots = 0;
  // Characters first, in entry order.
  for (const char* p = pText; e.Type != 'x' && *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    int Shown = Secret ? SecretChar : c;
    Excluded = e.Excl.find(char(c)) != std::string::npos;
    if (e.Type == 'f' && c == '.' && !Excluded) {
      if (++Dots > 1) {
        pFail->Msg = CatText(25, 1020, MenuTwoDots);
        return pFail->Code = 1;
      }
      continue;
    }
    if (IsDigit(c) && !Excluded) continue;
    if (e.Type == 'd')
      pFail->Msg = Printf(MenuBadDigit, Shown);
    else if (e.Type == 'f')
      pFail->Msg = CatPrintf(25, 1006, MenuBadFloatChar, Shown);
    else
      pFail->Msg = Printf(MenuBadDChar, Shown);
    return pFail->Code = 3;
  }
  // Then the value, against the range when max is not 0.
  if (e.Type == 'd') {
    int MinV = IntBound(Min), MaxV = IntBound(Max);
    long long v = 0;
    const char* p = pText;
    bool Fits = !*p || ReadInt(&p, &v);
    if (MaxV == 0 || (Fits && (v >= MinV || flValidatePartial) && v <= MaxV)) return 0;
    pFail->Msg = CatPrintf(25, 1003, MenuIntRange, MinV, MaxV);
  } else if (e.Type == 'x') {
    int MinV = IntBound(Min), MaxV = IntBound(Max);
    unsigned long long v = 0;
    bool Fits = true;
    for (const char* p = pText; isxdigit(static_cast<unsigned char>(*p)); p++) {
      int d = IsDigit(*p) ? *p - '0' : (*p | 0x20) - 'a' + 10;
      if (Fits) v = v * 16 + static_cast<unsigned>(d);
      if (v > UINT_MAX) Fits = false;
    }
    if (MaxV == 0 || (Fits && (v >= static_cast<unsigned long long>(static_cast<unsigned>(MinV)) || flValidatePartial) &&
                      v <= static_cast<unsigned>(MaxV)))
      return 0;
    pFail->Msg =
        CatPrintf(25, 1004, MenuHexRange, static_cast<unsigned>(MinV), static_cast<unsigned>(MaxV));
  } else if (e.Type == 'f') {
    float MinV = strtof(Min.c_str(), nullptr), MaxV = strtof(Max.c_str(), nullptr);
    float v = strtof(pText, nullptr);
    if (MaxV == 0.0f || (std::isfinite(v) && (v >= MinV || flValidatePartial) && v <= MaxV)) return 0;
    pFail->Msg = Printf(MenuFloatRange, double(MinV), double(MaxV));
  } else {
    long double MinV = strtold(Min.c_str(), nullptr), MaxV = strtold(Max.c_str(), nullptr);
    long double v = strtold(pText, nullptr);
    if (MaxV == 0.0L || ((v >= MinV || flValidatePartial) && v <= MaxV)) return 0;
    pFail->Msg = CatPrintf(25, 1024, MenuLongRange, MinV, MaxV);
  }
  return pFail->Code = 1;
}

// Skips elements from p to the next "&" or "|" (returned), or the end.
static const char* SkipToJoin(const char* p) {
  FmtElement e;
  while (NextElement(p, &e)) {
    if (e.Type == '&' || e.Type == '|') {
      while (IsFormatBlank(*p)) p++;
      return p;
    }
    p = e.pNext;
  }
  return p + strlen(p);
}

static void ReportFailure(const FmtFailure& Fail) {
  if (pValidateReport)
    pValidateReport(Fail.Code, Fail.Msg.c_str());
  else
    ShowMsg(Fail.Msg);
}

int ValidateEntryReport(const char* pEntry, const char* pFormat, int Secret, int Partial,
                        void (*pReport)(int Code, const char* pMsg)) {
  flValidatePartial = Partial;
  pValidateReport = pReport;
  int Code = ValidateEntry(pEntry, pFormat, Secret);
  flValidatePartial = 0;
  pValidateReport = nullptr;
  return Code;
}

int ValidateEntry(const char* pEntry, const char* pFormat, int Secret) {
  if (!pFormat) return 0;
  if (!pEntry) pEntry = "";
  size_t Len = strlen(pEntry);
  size_t Pos = 0;
  const char* f = pFormat;
  FmtElement e;
  while (NextElement(f, &e)) {
    FmtFailure Fail{0, {}};
    if (e.Type == '|') return 0;
    if (e.Type == '&') {
      Pos = 0;
      f = e.pNext;
      continue;
    }
    if (e.Type == 0) {
      if (flValidatePartial && !pEntry[Pos]) {
        f = e.pNext;
        continue;
      }
      if (pEntry[Pos] == e.Literal) {
        Pos++;
        f = e.pNext;
        continue;
      }
      char Got = pEntry[Pos] ? pEntry[Pos] : ' ';
      std::string Before(pEntry, Pos);
      Fail.Msg = Secret ? CatPrintf(25, 1002, MenuLiteral, SecretChar, e.Literal, SecretText)
                        : CatPrintf(25, 1002, MenuLiteral, Got, e.Literal, Before.c_str());
      Fail.Code = 3;
    } else if (e.Type == '!') {
      if (e.Arg != pEntry) return 0;
      Fail.Msg = CatPrintf(25, 1009, MenuBadEntry, Secret ? SecretText : pEntry);
      Fail.Code = 4;
    } else if (strchr("dxfD", e.Type)) {
      if (CheckValue(e, pEntry, Pos, Secret, &Fail)) {
        ReportFailure(Fail);
        return Fail.Code;
      }
      Pos = Len;
      f = SkipToJoin(e.pNext);
      continue;
    } else if (!CheckClass(e, pEntry, Pos, Secret, &Fail)) {
      Pos = Len;
      f = e.pNext;
      continue;
    }
    // A failed element gives way to the next alternative, if there is one.
    f = SkipToJoin(e.pNext);
    if (*f != '|') {
      ReportFailure(Fail);
      return Fail.Code;
    }
    f++;
    Pos = 0;
  }
  return 0;
}

int getMinMax(const char* pFormat, int* pMin) {
  int Min = 0, Max = 0;
  const char* p = pFormat ? pFormat : "";
  if (*p && !IsDigit(*p)) p++;
  long long v;
  if (ReadInt(&p, &v)) Min = static_cast<int>(v);
  while (IsDigit(*p)) p++;
  if (*p) {
    p++;
    if (ReadInt(&p, &v)) Max = static_cast<int>(v);
  }
  if (pMin) *pMin = Min;
  return Max;
}

int ValidateEntryDigit(const char* pEntry) {
  for (const char* p = pEntry ? pEntry : ""; *p; p++)
    if (!IsDigit(*p)) return static_cast<unsigned char>(*p);
  return 0;
}

const char* ValidateEntryLen(const char* pEntry, const char* pFormat) {
  static char Msg[1024];
  int Min = 4, Max = 4;
  if (pFormat) Max = getMinMax(pFormat, &Min);
  int Len = pEntry ? static_cast<int>(strlen(pEntry)) : 0;
  if (Len >= Min && Len <= Max) return nullptr;
  std::string Text =
      Min != Max ? CatPrintf(30, 42, MenuLenRange, Min, Max) : CatPrintf(30, 44, MenuLenExact, Min);
  snprintf(Msg, sizeof Msg, "%s", Text.c_str());
  return Msg;
}

int ValidateEntryTty(const char* pEntry, const char* pFormat) {
  if (const char* pMsg = ValidateEntryLen(pEntry, pFormat)) {
    ShowMsg(pMsg);
    return 2;
  }
  // The offending character of a PIN is never shown.
  if (ValidateEntryDigit(pEntry)) {
    ShowMsg(Printf(MenuBadDigit, SecretChar));
    return 3;
  }
  return 0;
}

// ------------------------------------------------------------ items

// Copies pText into a text item's buffer, cut to 255 characters.
static void CopyText(char* pBuf, const char* pText) {
  size_t n = strnlen(pText ? pText : "", MenuTextSize - 1);
  if (n) memcpy(pBuf, pText, n);
  pBuf[n] = 0;
}

static bool IsKeyItem(const TextMenuItem* pItem) {
  return pItem->pLabel && pItem->pLabel[0] == '~' && pItem->pLabel[1];
}

// The text a key item shows: its label from the fourth character on.
static const char* KeyItemText(const TextMenuItem* pItem) {
  size_t n = strlen(pItem->pLabel);
  return pItem->pLabel + (n < 3 ? n : 3);
}

static int KeyLetter(const TextMenuItem* pItem) {
  return tolower(static_cast<unsigned char>(pItem->pLabel[1]));
}

static int ItemCount(const TextMenuDef* pMenu) {
  int n = 0;
  if (pMenu && pMenu->pItems)
    while (pMenu->pItems[n].pLabel) n++;
  return n;
}

TextMenuItem* FindTextMenuItem(TextMenuDef* pMenu, int Kind) {
  if (!pMenu || !pMenu->pItems) return nullptr;
  for (TextMenuItem* p = pMenu->pItems; p->pLabel; p++)
    if (p->Kind == Kind) return p;
  return nullptr;
}

// Choice n (from 0) of a pick item into pBuf (MenuChoiceSize bytes), as the
// tokenizer gives it (escapes resolved); false when there is no such choice.
// The tokenizer's position is kept for whoever is using it.
static bool GetChoice(const TextMenuItem* pItem, intptr_t n, char* pBuf) {
  pBuf[0] = 0;
  if (!pItem->pChoices || n < 0 || n >= pItem->ChoiceCnt) return false;
  const char* pSaved = GetTokenBufInput();
  char* p = GetTokenN(pItem->pChoices, ",", static_cast<int>(n) + 1);
  if (p) snprintf(pBuf, MenuChoiceSize, "%s", p);
  SetTokenBuf(pSaved);
  return p != nullptr;
}

static bool ChoiceShown(const TextMenuItem* pItem, intptr_t n) {
  char Choice[MenuChoiceSize];
  return GetChoice(pItem, n, Choice) && Choice[0] != ' ';
}

// Copies the current choice into the item's own buffer.
static void RefreshCurChoice(TextMenuItem* pItem) {
  if (!pItem->pCurChoice) pItem->pCurChoice = static_cast<char*>(GetMem(MenuChoiceSize));
  if (pItem->pCurChoice) GetChoice(pItem, pItem->Value.i, pItem->pCurChoice);
}

void UpdateStateSelection(TextMenuItem* pItem) {
  // Only a pick-one value is a choice index; a pick-many set stays as it is.
  if (!pItem || pItem->Kind != MenuKindPickOne) return;
  int Cnt = pItem->ChoiceCnt;
  // Step to the next shown choice, wrapping, at most once round the list.
  for (int n = 0; n < Cnt && !ChoiceShown(pItem, pItem->Value.i); n++) {
    pItem->PrevValue = pItem->Value;
    pItem->Value.i = ((pItem->Value.i + 1) % Cnt + Cnt) % Cnt;
  }
  RefreshCurChoice(pItem);
}

// Writes Marker over the first character of choice n, when that is a marker.
static void MarkChoice(TextMenuItem* pItem, int n, char Marker) {
  if (!pItem || !pItem->pChoices || n < 0) return;
  char* p = pItem->pChoices;
  for (int k = 0;; k++) {
    while (*p == ',') p++;  // empty choices are no choices, as for the tokenizer
    if (!*p) return;
    if (k == n) {
      if (*p == '_' || *p == ' ') *p = Marker;
      return;
    }
    for (; *p && *p != ','; p++)
      if (*p == '\\' && p[1]) p++;
  }
}

void HideStateSelection(TextMenuItem* pItem, int n) {
  MarkChoice(pItem, n, ' ');
  if (pItem) UpdateStateSelection(pItem);
}

void ShowStateSelection(TextMenuItem* pItem, int n) {
  MarkChoice(pItem, n, '_');
  if (pItem) RefreshCurChoice(pItem);
}

// ------------------------------------------------------------ state formats

// Nesting of state formats and conditions now being processed. A format
// is not entered again while it is being processed, so formats that name
// each other end.
static int StateDepth;
constexpr int MaxStateDepth = 64;
static const TextMenuItem* ActiveFormats[MaxStateDepth];

int TestFormatState(const char* pList, intptr_t Value) {
  if (!pList) return 0;
  for (const char* p = pList; *p;) {
    if (*p == '*') return 1;
    long long v;
    if (IsDigit(*p)) {
      bool Fits = ReadInt(&p, &v);
      if (Fits && v == Value) return 1;
    } else {
      p++;
    }
  }
  return 0;
}

// Reads a target "i" or "i.v" at p; false when it holds no item number.
static bool ReadTarget(const char** pp, int* pIndex, int* pValue) {
  const char* p = *pp;
  long long i = 0, v = 0;
  bool Ok = ReadInt(&p, &i);
  if (*p == '.') {
    p++;
    bool Negative = *p == '-';
    if (Negative) p++;
    if (!ReadInt(&p, &v)) Ok = false;
    if (Negative) v = -v;
  }
  // Whatever else stands in the target is skipped.
  while (*p && *p != ',' && *p != '}' && *p != ' ') p++;
  *pp = p;
  *pIndex = static_cast<int>(i);
  *pValue = static_cast<int>(v);
  return Ok;
}

// One action of a state format on the target item.
static void StateAction(TextMenuDef* pMenu, int Source, char Action, bool Match, int Target, int v) {
  TextMenuItem* t = &pMenu->pItems[Target];
  switch (Action) {
    case 'N':
      t->State = Match ? MenuStateDisabled : MenuStateNormal;
      break;
    case 'H':
      t->State = Match ? MenuStateHidden : MenuStateNormal;
      break;
    case 'P':
      if (!Match) break;
      ProcessStateFormat(pMenu, Target);
      if (t->pCallback) t->pCallback(pMenu, t);
      break;
    case 'S':
      // Only a choice index, a set or an integer is a number; the value word
      // of any other kind (a text buffer, a float, a sub-menu) is left alone.
      if (t->Kind != MenuKindPickOne && t->Kind != MenuKindPickMany && t->Kind != MenuKindInteger) {
        ErrorMsg(1, 0, MenuStateNoNumber, Source, Target);
        break;
      }
      // The value saved first is the one that comes back: a second match
      // must not save the forced value over it.
      if (Match) {
        if (t->SavedValue.i == -1) t->SavedValue = t->Value;
        t->Value.i = v;
      } else if (t->SavedValue.i != -1) {
        t->Value = t->SavedValue;
        t->SavedValue.i = -1;
      }
      break;
  }
}

void ProcessStateFormat(TextMenuDef* pMenu, int Index) {
  int Cnt = ItemCount(pMenu);
  if (Index < 0 || Index >= Cnt) return;
  TextMenuItem* pItem = &pMenu->pItems[Index];
  if (pItem->Kind != MenuKindPickOne || pItem->State != MenuStateNormal || !pItem->pFormat) return;
  bool Active = false;
  for (int i = 0; i < StateDepth; i++) Active = Active || ActiveFormats[i] == pItem;
  if (Active || StateDepth >= MaxStateDepth) {
    ErrorMsg(1, 0, MenuStateLoop, Index);
    return;
  }
  ActiveFormats[StateDepth++] = pItem;
  // Groups: action letter, value list, "{", targets separated by ",", "}".
  const char* p = pItem->pFormat;
  while (*p) {
    while (*p == ' ' || *p == '}' || *p == ',' || *p == '.') p++;
    if (!*p) break;
    char Action = *p++;
    const char* pOpen = strchr(p, '{');
    if (!pOpen) break;
    std::string List(p, static_cast<size_t>(pOpen - p));
    bool Match = TestFormatState(List.c_str(), pItem->Value.i);
    p = pOpen + 1;
    while (*p && *p != '}' && *p != ' ') {
      int Target, v;
      bool Ok = ReadTarget(&p, &Target, &v);
      if (Ok && Target >= 0 && Target < Cnt) StateAction(pMenu, Index, Action, Match, Target, v);
      if (*p == ',') p++;
    }
  }
  StateDepth--;
}

// ------------------------------------------------------------ conditions

int TestState(TextMenuDef* pMenu, const char* pTerm, int Index) {
  if (!pMenu || !pTerm) return 0;
  const char* p = pTerm;
  int Sign = 0;
  if (*p == '+' || *p == '-') Sign = *p++ == '+' ? 1 : -1;
  long long i, v;
  if (!ReadInt(&p, &i) || *p++ != '.' || !ReadInt(&p, &v)) return 0;
  long long Target = Sign ? Index + Sign * i : i;
  if (Target < 0 || Target >= ItemCount(pMenu)) return 0;
  const TextMenuItem* t = &pMenu->pItems[Target];
  if (t->Value.i != v) return 0;
  return t->State == MenuStateNormal ? 1 : 2;
}

// Evaluates a condition from *pp. An operand ends after its first term, at
// ")" or at the end; a bracket or the whole text runs to ")" or the end.
static int EvalCondition(TextMenuDef* pMenu, const char** pp, int Index, bool Operand) {
  std::string Term;
  int Result = 0;
  auto TakeTerm = [&]() {
    if (!Term.empty()) Result = TestState(pMenu, Term.c_str(), Index) != 0;
    Term.clear();
  };
  // Brackets nest at most MaxStateDepth deep.
  static int CondDepth;
  if (++CondDepth > MaxStateDepth) {
    CondDepth--;
    *pp += strlen(*pp);
    return 0;
  }
  const char*& p = *pp;
  while (*p) {
    char c = *p;
    if ((c == '&' || c == '|') && Operand && !Term.empty()) break;
    if (c == '&' || c == '|') {
      p++;
      TakeTerm();
      int Next = EvalCondition(pMenu, pp, Index, true);
      Result = c == '&' ? (Result && Next) : (Result || Next);
      if (Operand) break;
    } else if (c == '!') {
      p++;
      Result = !EvalCondition(pMenu, pp, Index, true);
      if (Operand) break;
    } else if (c == '(') {
      p++;
      Result = EvalCondition(pMenu, pp, Index, false);
      if (Operand) break;
    } else if (c == ')') {
      if (!Operand) p++;
      break;
    } else if (c == 'A' && !Term.empty()) {
      p++;
      Result = TestState(pMenu, Term.c_str(), Index) == 2;
      Term.clear();
      if (Operand) break;
    } else {
      Term += c;
      p++;
    }
  }
  TakeTerm();
  CondDepth--;
  return Result;
}

int TestStateCondition(TextMenuDef* pMenu, const char* pCondition, int Index) {
  if (!pMenu || !pCondition) return 0;
  const char* p = pCondition;
  return EvalCondition(pMenu, &p, Index, false);
}

TextMenuDef* ValidateMenu(TextMenuDef* pMenu, int Index) {
  if (!pMenu || Index < 0 || Index >= ItemCount(pMenu)) return nullptr;
  TextMenuItem* pItem = &pMenu->pItems[Index];
  if (pItem->Kind != MenuKindSubMenu || pItem->State != MenuStateNormal) return nullptr;
  if (!pItem->pFormat) return pItem->Value.pMenu;
  if (!pItem->Value.ppMenus) return nullptr;
  // One sub-menu per condition; the first condition that holds chooses.
  std::string Conditions = pItem->pFormat;
  size_t Pos = 0;
  for (int k = 0;; k++) {
    Pos = Conditions.find_first_not_of(' ', Pos);
    if (Pos == std::string::npos) return nullptr;
    size_t End = Conditions.find(' ', Pos);
    std::string Condition = Conditions.substr(Pos, End - Pos);
    if (TestStateCondition(pMenu, Condition.c_str(), Index)) return pItem->Value.ppMenus[k];
    if (End == std::string::npos) return nullptr;
    Pos = End;
  }
}

// ------------------------------------------------------------ layout

// The columns a label takes: its characters when it is UTF-8 (a multibyte
// letter is one column), else its bytes (a single-byte character set).
static int LabelColumns(const char* pLabel) {
  int Len = static_cast<int>(strlen(pLabel)), Chars = 0;
  for (int i = 0; i < Len; Chars++) {
    unsigned char c = static_cast<unsigned char>(pLabel[i++]);
    int Extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (Extra < 0) return Len;
    for (; Extra > 0; Extra--)
      if (i >= Len || (static_cast<unsigned char>(pLabel[i++]) & 0xC0) != 0x80) return Len;
  }
  return Chars;
}

int InitMenu(TextMenuDef* pMenu) {
  if (!pMenu || !pMenu->pItems) return 0;
  int Max = 0, Number = 0;
  for (int i = 0; pMenu->pItems[i].pLabel; i++) {
    TextMenuItem* p = &pMenu->pItems[i];
    p->LabelLen = LabelColumns(p->pLabel);
    if (p->LabelLen > Max) Max = p->LabelLen;
    if (p->Kind == MenuKindPickOne || p->Kind == MenuKindPickMany) {
      p->ChoiceCnt = p->pChoices ? GetTokenCount(p->pChoices, ",") : 0;
      if (p->Kind == MenuKindPickOne) p->Value = p->Default;
      if (p->Kind == MenuKindPickMany && p->Value.i == 0) p->Value.i = p->Default.i = 1;
      p->PrevValue = p->Default;
      UpdateStateSelection(p);
      ProcessStateFormat(pMenu, i);
    } else if (p->Kind == MenuKindEntry || p->Kind == MenuKindEntryFree) {
      if (!p->Value.pText) p->Value.pText = static_cast<char*>(GetMem(MenuTextSize));
      if (p->Value.pText) CopyText(p->Value.pText, p->Default.pText);
    } else if (p->Kind == MenuKindInteger || p->Kind == MenuKindFloat) {
      p->Value = p->Default;
    }
    if (p->Kind < MenuKindAccept)
      p->SelKey = 0;
    else if (IsKeyItem(p))
      p->SelKey = KeyLetter(p);
    else
      p->SelKey = ++Number;
  }
  return Max;
}

void FreeMenu(TextMenuDef* pMenu) {
  if (!pMenu || !pMenu->pItems) return;
  for (TextMenuItem* p = pMenu->pItems; p->pLabel; p++) {
    if (p->Kind != MenuKindEntry && p->Kind != MenuKindEntryFree) continue;
    PutMem(p->Value.pText);
    p->Value.pText = nullptr;
  }
}

// ------------------------------------------------------------ printing

// The terminal is cleared by the system's clear command (its output goes
// nowhere) and by the form feed that starts every screen.
static void ClearScreen() {
  fflush(stdout);
  if (TestCmd(CmdClear)) SysCmd(CmdClear, 0, {});
}

static int FirstLineLen(const char* pText) {
  if (!pText) return 0;
  const char* pEnd = strchr(pText, '\n');
  return static_cast<int>(pEnd ? pEnd - pText : static_cast<long>(strlen(pText)));
}

static void PrintTitle(const TextMenuDef* pMenu, int TitleWidth) {
  const char* pTitle = pMenu->pTitle ? pMenu->pTitle : "";
  if (pMenu->TitleStyle == 0) {
    printf("\f\n%s:\n\n", pTitle);
    return;
  }
  fputs("\f\n", stdout);
  int Blanks = 0;
  if (pMenu->TitleStyle == 1 && TitleWidth <= ScreenWidth) Blanks = (ScreenWidth - TitleWidth) / 2;
  if (pMenu->TitleStyle == 2 && TitleWidth < ScreenWidth) Blanks = ScreenWidth - TitleWidth;
  printf("%*s%s\n\n", Blanks, "", pTitle);
}

// One bar cell: the number or key and the label, padded or cut to Width - 2
// characters, then a blank. An item that cannot be chosen has no number: a
// text shows its label alone, a disabled item four blanks before it.
static void PrintCell(const TextMenuItem* p, int Width) {
  std::string Cell;
  if (p->Kind < MenuKindAccept)
    Cell = p->pLabel;
  else if (p->State == MenuStateDisabled)
    Cell = Printf("    %s", IsKeyItem(p) ? KeyItemText(p) : p->pLabel);
  else if (IsKeyItem(p))
    Cell = Printf(" %c) %s", p->pLabel[1], KeyItemText(p));
  else
    Cell = Printf("%2i) %s", p->SelKey, p->pLabel);
  size_t n = Width > 2 ? static_cast<size_t>(Width - 2) : 0;
  Cell.resize(n, ' ');
  printf("%s ", Cell.c_str());
}

static int BarColumns(const TextMenuItem* p) {
  return p->Value.i > 0 && p->Value.i <= ScreenWidth ? static_cast<int>(p->Value.i) : 3;
}

// Prints the bar that item i starts; returns the index of its last item.
static int PrintBar(TextMenuDef* pMenu, int i) {
  TextMenuItem* pItems = pMenu->pItems;
  if (pItems[i].Kind == MenuKindTextBar) {
    // A text bar takes the kind-0 items right after it, a new row each.
    while (pItems[i + 1].pLabel && pItems[i + 1].Kind == MenuKindText) {
      fputc('\n', stdout);
      i++;
    }
    return i;
  }
  int Cols = BarColumns(&pItems[i]);
  int Width = ScreenWidth / Cols;
  int Pos = 0;
  for (i++; pItems[i].pLabel; i++) {
    TextMenuItem* p = &pItems[i];
    if (p->Kind == MenuKindActionBar) {
      fputc('\n', stdout);
      Cols = BarColumns(p);
      Width = ScreenWidth / Cols;
      Pos = 0;
      continue;
    }
    int Len = p->LabelLen;
    if (Pos + Len > ScreenWidth || (Pos != 0 && Len > Width - 5)) {
      fputc('\n', stdout);
      Pos = 0;
    }
    if (p->State == MenuStateHidden) continue;
    PrintCell(p, Width);
    if (Len > Width - Cols) {
      fputc('\n', stdout);
      Pos = 0;
    } else {
      Pos += Width;
    }
  }
  return i - 1;
}

// The value of a pick-many line: the numbers of its set bits, or "None"
// when only the first is set.
static void PrintSet(const TextMenuItem* p) {
  fputs(CatText(25, 270, MenuSetOpen).c_str(), stdout);
  if (p->Value.i == 1) {
    fputs(CatText(25, 271, MenuSetNone).c_str(), stdout);
  } else {
    const char* pSep = "";
    for (int k = 0; k < 64; k++) {
      if (!(static_cast<uint64_t>(p->Value.i) >> k & 1)) continue;
      printf("%s%i", pSep, k + 1);
      pSep = ",";
    }
  }
  fputc(']', stdout);
}

static void PrintValue(TextMenuItem* p, int LabelWidth) {
  for (int n = p->LabelLen; n < LabelWidth; n++) fputc('.', stdout);
  switch (p->Kind) {
    case MenuKindPickOne:
      RefreshCurChoice(p);
      if (p->pCurChoice && p->pCurChoice[0] && p->pCurChoice[0] != ' ') {
        const char* pText = p->pCurChoice + (p->pCurChoice[0] == '_');
        printf(" [%i. %s]", static_cast<int>(p->Value.i) + 1, pText);
      } else {
        fputs(" [ ]", stdout);
      }
      break;
    case MenuKindPickMany:
      PrintSet(p);
      break;
    case MenuKindEntry:
    case MenuKindEntryFree:
      printf(" [%s]", p->Value.pText ? p->Value.pText : "");
      break;
    case MenuKindInteger:
      printf(" [%i]", static_cast<int>(p->Value.i));
      break;
    case MenuKindFloat:
      printf(" [%.3f]", double(p->Value.f));
      break;
  }
}

int PrintMenu(TextMenuDef* pMenu, int LabelWidth, int TitleWidth) {
  if (!pMenu || !pMenu->pItems) return 0;
  ClearScreen();
  PrintTitle(pMenu, TitleWidth);
  int i = 0;
  for (; pMenu->pItems[i].pLabel; i++) {
    TextMenuItem* p = &pMenu->pItems[i];
    if (p->Kind == MenuKindSubMenu) {
      TextMenuDef* pSub = ValidateMenu(pMenu, i);
      if (!pSub) continue;
      const char* pTitle = pSub->pTitle ? pSub->pTitle : "";
      if (IsKeyItem(p))
        printf(" %c) %s ", p->pLabel[1], pTitle);
      else
        printf("%2i) %s ", p->SelKey, pTitle);
    } else if (p->Kind == MenuKindTextBar || p->Kind == MenuKindActionBar) {
      i = PrintBar(pMenu, i);
    } else if (p->Kind == MenuKindText) {
      printf("%s ", p->pLabel);
    } else if (p->State == MenuStateHidden) {
      continue;
    } else if (p->State == MenuStateDisabled) {
      printf("    %s ", p->pLabel);
    } else if (IsKeyItem(p)) {
      printf(" %c) %s ", p->pLabel[1], KeyItemText(p));
    } else {
      printf("%2i) %s ", p->SelKey, p->pLabel);
    }
    if (p->Kind >= MenuKindPickOne) PrintValue(p, LabelWidth);
    fputc('\n', stdout);
    if (!(pMenu->Flags & MenuSingleSpace)) fputc('\n', stdout);
  }
  unsigned short Flags = pMenu->Flags;
  std::string Store =
      Flags & (MenuStoreFile | MenuStoreSettings) ? CatText(25, 230, MenuStoreHint) : "";
  std::string Help = Flags & MenuHelp ? CatText(25, 231, MenuHelpHint) : "";
  std::string Leave = Flags & MenuNoEmptyLeave ? "" : CatText(25, 232, MenuReturnHint);
  fputs(CatPrintf(25, 510, MenuPrompt, Store.c_str(), Help.c_str(), Leave.c_str()).c_str(), stdout);
  fflush(stdout);
  return i;
}

// ------------------------------------------------------------ selection

// Asks for a file name and stores the menu into it.
static void StoreMenuAsked(TextMenuDef* pMenu) {
  char Line[MenuLineSize];
  if (!PromptUser(MenuAskFile, Line)) return;
  if (ValidateEntry(Line, MenuFileFormat)) return;
  UniqueFile f(OpenFile(nullptr, Line, "wt", 1));
  if (f) StoreMenu(pMenu, f.get());
}

static void StoreSettingsAndExit(TextMenuDef* pMenu) {
  UniqueFile f(OpenFile(nullptr, MenuSettingsFile, "wt", 1));
  if (f) StoreMenu(pMenu, f.get());
  f.reset();
  exit(0);
}

int FindSelection(TextMenuDef* pMenu, char* pLine, int ItemCnt, char** ppArg) {
  if (!pMenu || !pMenu->pItems || !pLine) return 0;
  char* p = pLine;
  while (*p == ' ' || *p == '\t') p++;
  char* pWord = p;
  while (*p && *p != ' ' && *p != '\t') p++;
  while (*p == ' ' || *p == '\t') p++;
  if (ppArg) *ppArg = p;
  int Cnt = ItemCount(pMenu);
  if (ItemCnt > Cnt) ItemCnt = Cnt;
  if (!IsDigit(*pWord)) {
    int c = tolower(static_cast<unsigned char>(*pWord));
    if (c == 'h' && (pMenu->Flags & MenuHelp)) {
      if (pTextMenuHelp) pTextMenuHelp(pMenu);
      return 0;
    }
    if (c == 's' && (pMenu->Flags & MenuStoreFile)) {
      StoreMenuAsked(pMenu);
      return 0;
    }
    if (c == 's' && (pMenu->Flags & MenuStoreSettings)) StoreSettingsAndExit(pMenu);
    for (int i = 0; c && i < ItemCnt; i++) {
      const TextMenuItem* q = &pMenu->pItems[i];
      if (IsKeyItem(q) && q->State == MenuStateNormal && KeyLetter(q) == c) return i + 1;
    }
    return 0;
  }
  const char* pNum = pWord;
  long long n;
  if (!ReadInt(&pNum, &n)) return 0;
  for (int i = 0; i < ItemCnt; i++) {
    const TextMenuItem* q = &pMenu->pItems[i];
    if (!IsKeyItem(q) && q->State == MenuStateNormal && q->Kind >= MenuKindAccept && q->SelKey == n)
      return i + 1;
  }
  return 0;
}

int TestNames(TextMenuDef* pMenu) {
  if (!pMenu || !pMenu->pItems) return 1;
  for (TextMenuItem* p = pMenu->pItems; p->pLabel && p->State != MenuStateHidden; p++) {
    if (p->Kind != MenuKindEntry || (p->Value.pText && p->Value.pText[0])) continue;
    fputs(CatText(25, 1011, MenuNamesMissing).c_str(), stdout);
    WaitForReturn();
    return 0;
  }
  return 1;
}

// The number at the start of an argument, as atoi reads it (blanks after it,
// such as those a user leaves at the end of the line, do not matter); 0 when
// there is none or it does not fit an int.
static int LeadingInt(const char* pArg) {
  if (!pArg) return 0;
  const char* p = pArg;
  while (*p == ' ' || *p == '\t') p++;
  bool Negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  long long v;
  if (!ReadInt(&p, &v)) return 0;
  return static_cast<int>(Negative ? -v : v);
}

// A new choice for a pick-one item from the argument; -1 when none is shown.
static intptr_t PickChoice(const TextMenuItem* p, const char* pArg) {
  int Cnt = p->ChoiceCnt;
  int n = LeadingInt(pArg);
  if (n >= 1 && n <= Cnt && ChoiceShown(p, n - 1)) return n - 1;
  intptr_t Start = n >= 1 && n <= Cnt ? n - 1 : p->Value.i;
  for (int k = 1; k <= Cnt; k++) {
    intptr_t j = ((Start + k) % Cnt + Cnt) % Cnt;
    if (ChoiceShown(p, j)) return j;
  }
  return -1;
}

// Reads and stores the value of an entry item; 1 when stored.
static int ProcessEntry(TextMenuItem* p, const char* pArg) {
  char Line[MenuLineSize];
  if (!pArg || !*pArg) {
    printf("%s: ", p->pPrompt ? p->pPrompt : "");
    if (!ReadLine(Line, sizeof Line) || !Line[0]) return 0;
    pArg = Line;
  }
  if (ValidateEntry(pArg, p->pFormat)) return 0;
  if (p->Kind == MenuKindInteger) {
    p->PrevValue = p->Value;
    p->Value.i = ClampAtoi(pArg);
  } else if (p->Kind == MenuKindFloat) {
    p->PrevValue = p->Value;
    p->Value = MenuFloatValue(static_cast<float>(atof(pArg)));
  } else {
    if (!p->Value.pText) p->Value.pText = static_cast<char*>(GetMem(MenuTextSize));
    if (!p->Value.pText) return 0;
    CopyText(p->Value.pText, pArg);
  }
  return 1;
}

int ProcessSelection(TextMenuDef* pMenu, int Index, const char* pArg) {
  if (!pMenu || Index < 0 || Index >= ItemCount(pMenu)) return 0;
  TextMenuItem* p = &pMenu->pItems[Index];
  int Result = 0;
  switch (p->Kind) {
    case MenuKindAccept:
    case MenuKindCancel:
    case MenuKindLeave:
    case MenuKindAction:
      if (p->Kind == MenuKindAccept && !TestNames(pMenu)) return 0;
      return !p->pCallback || p->pCallback(pMenu, p) == 0;
    case MenuKindSubMenu:
      if (TextMenuDef* pSub = ValidateMenu(pMenu, Index)) {
        if (!pSub->pParent) pSub->pParent = pMenu;
        RunMenu(pSub, nullptr, 1);
        if (pMenu->pInit) pMenu->pInit(pMenu);
      }
      return 0;
    case MenuKindPickOne: {
      if (p->ChoiceCnt < 1) return 0;
      intptr_t New = PickChoice(p, pArg);
      if (New < 0) return 0;
      p->PrevValue = p->Value;
      p->Value.i = New;
      RefreshCurChoice(p);
      ProcessStateFormat(pMenu, Index);
      Result = 1;
      break;
    }
    case MenuKindEntry:
    case MenuKindEntryFree:
    case MenuKindInteger:
    case MenuKindFloat:
      Result = ProcessEntry(p, pArg);
      break;
    default:
      return 0;
  }
  if (Result == 1 && p->pCallback) p->pCallback(pMenu, p);
  return Result;
}

// ------------------------------------------------------------ running

// Leaves the menu: its text buffers go unless it keeps them.
static void LeaveMenu(TextMenuDef* pMenu) {
  if (!(pMenu->Flags & MenuKeepBuffers)) FreeMenu(pMenu);
}

// An empty line: commit and leave, or ask whether to leave. True to leave.
static bool EmptyLine(TextMenuDef* pMenu, bool Changed) {
  if (!pMenu->pLeaveQuestion) {
    if (pMenu->pAccept) pMenu->pAccept(pMenu);
  } else if (Changed && PromptYN("%s", pMenu->pLeaveQuestion)) {
    if (!TestNames(pMenu)) return false;
    if (pMenu->pAccept) pMenu->pAccept(pMenu);
    LeaveMenu(pMenu);
    return true;
  }
  // The leave question names the parent menu, or the program at the top.
  bool Yes;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  if (pMenu->pParent)
    Yes = PromptYN(CatFormat(25, 1017, MenuReturnTo).c_str(),
                   pMenu->pParent->pTitle ? pMenu->pParent->pTitle : "");
  else
    Yes = PromptYN(CatFormat(25, 1018, MenuExitProg).c_str(), pProgName ? pProgName : "");
#pragma GCC diagnostic pop
  if (Yes) {
    LeaveMenu(pMenu);
    if (!pMenu->pParent) fputc('\n', stdout);
    return true;
  }
  if (pMenu->pInit) pMenu->pInit(pMenu);
  return false;
}

int RunMenu(TextMenuDef* pMenu, const char* pSettingsFile, int Interactive) {
  if (!pMenu || !pMenu->pItems) return 0;
  if (pMenu->pInit) pMenu->pInit(pMenu);
  if (flExitTextMenu) return 0;
  int LabelWidth = InitMenu(pMenu);
  if (pSettingsFile) {
    if (!OpenInputFile(pSettingsFile, 1)) {
      if (TextMenuItem* c = FindTextMenuItem(pMenu, MenuKindCancel))
        if (c->pCallback) c->pCallback(pMenu, c);
      return 0;
    }
    LoadMenu(pMenu);
    CloseInputFile();
  }
  if (!Interactive) {
    if (pMenu->pAccept) pMenu->pAccept(pMenu);
    return 0;
  }
  int TitleWidth = FirstLineLen(pMenu->pTitle);
  bool Changed = false;
  char Line[MenuLineSize];
  for (;;) {
    int ItemCnt = PrintMenu(pMenu, LabelWidth, TitleWidth);
    if (!ReadLine(Line, sizeof Line)) EndOfInput();
    if (!Line[0]) {
      if (pMenu->Flags & MenuNoEmptyLeave) continue;
      if (EmptyLine(pMenu, Changed)) return 0;
      continue;
    }
    char* pArg = nullptr;
    int Sel = FindSelection(pMenu, Line, ItemCnt, &pArg);
    if (!Sel) continue;
    TextMenuItem* p = &pMenu->pItems[Sel - 1];
    int KindBefore = p->Kind;
    int Result = ProcessSelection(pMenu, Sel - 1, pArg);
    int Kind = pMenu->Flags & MenuKindBefore ? KindBefore : p->Kind;
    if (flExitTextMenu) break;
    if (Result == 1 && (Kind == MenuKindAccept || Kind == MenuKindCancel || Kind == MenuKindLeave))
      break;
    if (Result == 1 && Kind == MenuKindAction && (pMenu->Flags & MenuRelayoutAction))
      LabelWidth = InitMenu(pMenu);
    else if (Result == 1)
      Changed = true;
  }
  LeaveMenu(pMenu);
  return 0;
}

// ------------------------------------------------------------ state files

// Sub-menu blocks a state file holds at most (also when storing).
constexpr int MaxStateBlocks = 32;

void StoreMenu(TextMenuDef* pMenu, FILE* pOut) {
  static int Depth;
  if (!pMenu || !pMenu->pItems || !pOut || Depth > MaxStateBlocks) return;
  int Cnt = ItemCount(pMenu);
  for (int i = 0; i < Cnt; i++) {
    const TextMenuItem* p = &pMenu->pItems[i];
    switch (p->Kind) {
      case MenuKindPickOne:
      case MenuKindInteger:
        fprintf(pOut, "%i[%i] %i %i\n", i, static_cast<int>(p->Value.i), p->Kind, p->State);
        break;
      case MenuKindEntry:
      case MenuKindEntryFree:
        fprintf(pOut, "%i[%s] %i %i\n", i, p->Value.pText ? p->Value.pText : "", p->Kind, p->State);
        break;
      case MenuKindFloat:
        fprintf(pOut, "%i[%.3f] %i %i\n", i, double(p->Value.f), p->Kind, p->State);
        break;
    }
  }
  for (int i = 0; i < Cnt; i++) {
    if (pMenu->pItems[i].Kind != MenuKindSubMenu) continue;
    TextMenuDef* pSub = ValidateMenu(pMenu, i);
    if (!pSub) continue;
    fprintf(pOut, "%i{\n", i);
    Depth++;
    StoreMenu(pSub, pOut);
    Depth--;
    fputs("}\n", pOut);
  }
}

namespace {
// One line of a menu state file, read before anything is applied.
struct StateLine {
  int Line;                      // line number in the file
  int Index;                     // item index
  bool Block;                    // "{": the lines of a sub-menu follow
  bool Closed;                   // a block ended by its "}" line
  std::string Value;             // the text between "[" and the last "]"
  int Kind, State;               // stored kind and state
  std::vector<StateLine> Lines;  // a block's lines
};
}  // namespace

// Parses one value line "i[value] kind state"; false when it is damaged.
static bool ParseStateLine(const std::string& Text, StateLine* s) {
  const char* p = Text.c_str();
  long long Index;
  if (!ReadInt(&p, &Index)) return false;
  s->Index = static_cast<int>(Index);
  if (*p == '{') {
    s->Block = true;
    return p[1] == 0;
  }
  if (*p != '[') return false;
  // The value runs to the last "]", so a text with blanks or "]" comes whole.
  size_t Open = static_cast<size_t>(p - Text.c_str());
  size_t Close = Text.rfind(']');
  if (Close == std::string::npos || Close <= Open) return false;
  s->Value = Text.substr(Open + 1, Close - Open - 1);
  std::string Rest = Text.substr(Close + 1);
  char Kind[16], State[16], Extra;
  if (sscanf(Rest.c_str(), "%15s %15s %c", Kind, State, &Extra) != 2) return false;
  return ParseInt(Kind, &s->Kind) && ParseInt(State, &s->State);
}

// Reads the lines of one level up to its "}" (or the end of the file) from
// the current input file. False when a line is damaged.
static bool ReadStateLines(std::vector<StateLine>* pLines, int Depth, bool* pClosed, int* pLineNo) {
  *pClosed = false;
  while (GetFileLine()) {
    ++*pLineNo;
    std::string Text(InputLine, static_cast<size_t>(InputLineLen));
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r')) Text.pop_back();
    if (Text.find_first_not_of(" \t") == std::string::npos) continue;
    if (Text[0] == '}') {
      *pClosed = true;
      return true;
    }
    StateLine s{*pLineNo, 0, false, false, {}, 0, 0, {}};
    if (!ParseStateLine(Text, &s) || (s.Block && Depth >= MaxStateBlocks)) {
      ErrorMsg(1, 0, MenuStateDamaged, InputFileName, *pLineNo);
      return false;
    }
    if (s.Block && !ReadStateLines(&s.Lines, Depth + 1, &s.Closed, pLineNo)) return false;
    pLines->push_back(std::move(s));
  }
  return true;
}

// Whether a stored kind may replace the item's kind: only between the two
// text kinds, and the item's own kind; 0 leaves the kind alone.
static bool KindSwitchAllowed(int ItemKind, int StoredKind) {
  if (StoredKind == 0 || StoredKind == ItemKind) return true;
  bool ItemText = ItemKind == MenuKindEntry || ItemKind == MenuKindEntryFree;
  bool StoredText = StoredKind == MenuKindEntry || StoredKind == MenuKindEntryFree;
  return ItemText && StoredText;
}

// Sets one item from a value line; false when the line does not fit it.
static bool ApplyStateValue(TextMenuItem* p, const StateLine& s) {
  if (s.State < MenuStateNormal || s.State > MenuStateHidden) return false;
  if (!KindSwitchAllowed(p->Kind, s.Kind)) return false;
  int v = 0;
  switch (p->Kind) {
    case MenuKindPickOne:
      if (!ParseInt(s.Value.c_str(), &v) || v < 0 || (p->ChoiceCnt && v >= p->ChoiceCnt))
        return false;
      p->Value.i = v;
      RefreshCurChoice(p);
      break;
    case MenuKindInteger:
      if (!ParseInt(s.Value.c_str(), &v)) return false;
      p->Value.i = v;
      break;
    case MenuKindEntry:
    case MenuKindEntryFree:
      if (!p->Value.pText) p->Value.pText = static_cast<char*>(GetMem(MenuTextSize));
      if (!p->Value.pText) return false;
      CopyText(p->Value.pText, s.Value.c_str());
      break;
    case MenuKindFloat: {
      char* pEnd = nullptr;
      float f = strtof(s.Value.c_str(), &pEnd);
      if (s.Value.empty() || *pEnd || !std::isfinite(f)) return false;
      p->Value = MenuFloatValue(f);
      break;
    }
    default:
      break;
  }
  p->State = s.State;
  if (s.Kind && p->Kind >= MenuKindPickOne && p->Kind != MenuKindPickMany) p->Kind = s.Kind;
  return true;
}

// Applies the lines of one level to pMenu; a closed block then commits the
// sub-menu through its first accept item's callback.
static void ApplyStateLines(TextMenuDef* pMenu, const std::vector<StateLine>& Lines) {
  int Cnt = ItemCount(pMenu);
  for (const StateLine& s : Lines) {
    // Lines of items the menu does not have are ignored.
    if (s.Index < 0 || s.Index >= Cnt) continue;
    if (s.Block) {
      // A block whose sub-menu does not open now is skipped whole.
      TextMenuDef* pSub = ValidateMenu(pMenu, s.Index);
      if (!pSub || pSub == pMenu) continue;
      if (!pSub->pParent) pSub->pParent = pMenu;
      if (pSub->pInit) pSub->pInit(pSub);
      InitMenu(pSub);
      ApplyStateLines(pSub, s.Lines);
      if (!s.Closed) continue;
      if (TextMenuItem* a = FindTextMenuItem(pSub, MenuKindAccept))
        if (a->pCallback) a->pCallback(pSub, a);
      continue;
    }
    if (!ApplyStateValue(&pMenu->pItems[s.Index], s))
      ErrorMsg(1, 0, MenuStateIgnored, InputFileName, s.Line, s.Index);
  }
}

int LoadMenu(TextMenuDef* pMenu) {
  if (!pMenu || !pMenu->pItems) return 0;
  flLoadedSettings = 1;
  // The whole file is read first: a damaged one changes nothing.
  std::vector<StateLine> Lines;
  bool Closed = false;
  int LineNo = 0;
  if (!ReadStateLines(&Lines, 0, &Closed, &LineNo)) return 0;
  ApplyStateLines(pMenu, Lines);
  return 1;
}
