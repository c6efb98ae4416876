// XmtString.cc - strings of the graphical toolkit.
#include "xmt/XmtString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <langinfo.h>

#include "common/MemMgr.h"

#include <Xm/Xm.h>

// Characters that end arguments or objects in a description.
static const char XmtEscapedChars[] = "(),;<>\\";

char* XmtSaveStr(const char* pFormat, ...) {
  va_list Args;
  va_start(Args, pFormat);
  char Small[256];
  va_list Copy;
  va_copy(Copy, Args);
  int Len = vsnprintf(Small, sizeof Small, pFormat, Copy);
  va_end(Copy);
  std::string Text;
  if (Len >= static_cast<int>(sizeof Small)) {
    Text.resize(static_cast<size_t>(Len) + 1);
    vsnprintf(&Text[0], Text.size(), pFormat, Args);
    Text.resize(static_cast<size_t>(Len));
  } else if (Len > 0) {
    Text = Small;
  }
  va_end(Args);
  // SaveStr ends the program with "Unable to allocate memory" when it must.
  return SaveStr("%s", Text.c_str());
}

void XmtFreeStr(char* p) { PutMem(p); }

int XmtInsertEscape(const char* pText, char* pOut, size_t OutSize) {
  if (!pOut || OutSize == 0) return -1;
  size_t n = 0;
  for (const char* p = pText ? pText : ""; *p; p++) {
    size_t Need = strchr(XmtEscapedChars, *p) ? 2 : 1;
    if (n + Need >= OutSize) {
      pOut[n] = 0;
      return -1;
    }
    if (Need == 2) pOut[n++] = '\\';
    pOut[n++] = *p;
  }
  pOut[n] = 0;
  return static_cast<int>(n);
}

std::string XmtEscape(const char* pText) {
  std::string Out;
  for (const char* p = pText ? pText : ""; *p; p++) {
    if (strchr(XmtEscapedChars, *p)) Out += '\\';
    Out += *p;
  }
  return Out;
}

static char DecodeEscape(char c) {
  switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;
  }
}

std::string XmtUnescape(const char* pText) {
  std::string Out;
  for (const char* p = pText ? pText : ""; *p; p++) {
    if (*p == '\\' && p[1]) {
      Out += DecodeEscape(*++p);
      continue;
    }
    Out += *p;
  }
  return Out;
}

std::string BreakString(const char* pText, int Width, int Indent, int FirstCol) {
  if (!pText) return "";
  if (Width <= 0) return pText;
  // Every line keeps room for at least one character.
  if (Indent < 0) Indent = 0;
  if (Indent >= Width) Indent = Width - 1;
  std::string Out;
  int Col = FirstCol;
  bool LineEmpty = true;  // no word on the current line yet
  auto NewLine = [&]() {
    Out += '\n';
    Out.append(static_cast<size_t>(Indent), ' ');
    Col = Indent;
    LineEmpty = true;
  };
  const char* p = pText;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    if (*p == '\n') {
      NewLine();
      p++;
      continue;
    }
    const char* pEnd = p;
    while (*pEnd && *pEnd != ' ' && *pEnd != '\t' && *pEnd != '\n') pEnd++;
    int Len = static_cast<int>(pEnd - p);
    int Gap = LineEmpty ? 0 : 1;
    // A word that does not fit goes to a new line; so does the first word
    // after a prefix when a fresh line would hold it whole.
    if (Col + Gap + Len > Width && (!LineEmpty || (Col > Indent && Indent + Len <= Width))) {
      NewLine();
      Gap = 0;
    }
    // Longer than a line: cut.
    while (Len > 0) {
      int Room = Width - Col - Gap;
      if (Room <= 0) {
        NewLine();
        Gap = 0;
        continue;
      }
      int n = Len < Room ? Len : Room;
      if (Gap) Out += ' ';
      Out.append(p, static_cast<size_t>(n));
      Col += Gap + n;
      Gap = 0;
      LineEmpty = false;
      p += n;
      Len -= n;
    }
  }
  return Out;
}

std::vector<std::string> XmtSplitList(const char* pList, char Sep, int Decode) {
  std::vector<std::string> Items;
  if (!pList || !*pList) return Items;
  std::string Item;
  for (const char* p = pList;; p++) {
    if (*p == '\\' && p[1]) {
      if (Decode) {
        Item += *++p;
      } else {
        Item += *p++;
        Item += *p;
      }
      continue;
    }
    if (*p == Sep || !*p) {
      Items.push_back(Item);
      Item.clear();
      if (!*p) break;
      continue;
    }
    Item += *p;
  }
  return Items;
}

// ------------------------------------------------------------------ tokens
char chXmtTokenDel;
static const char* pXmtTokenIn;
static char XmtGetTokenBuf[512];

void XmtSetTokenBuf(const char* pText) { pXmtTokenIn = pText; }

// Reads one token from *pp into Out (Size bytes), decoding escapes; leaves
// *pp after the delimiter and returns the delimiter (0 at the end).
static char ReadToken(const char** pp, const char* pDelims, char* pOut, size_t Size) {
  const char* p = *pp;
  size_t n = 0;
  char Del = 0;
  for (; *p; p++) {
    char c = *p;
    if (c == '\\' && p[1]) {
      c = DecodeEscape(*++p);
    } else if (strchr(pDelims, c)) {
      Del = c;
      p++;
      break;
    }
    if (n + 1 < Size) pOut[n++] = c;
  }
  pOut[n] = 0;
  *pp = p;
  return Del;
}

char* XmtGetToken(const char* pText, const char* pDelims) {
  if (pText) pXmtTokenIn = pText;
  if (!pXmtTokenIn || !pDelims) return nullptr;
  while (*pXmtTokenIn && *pXmtTokenIn != '\\' && strchr(pDelims, *pXmtTokenIn)) pXmtTokenIn++;
  if (!*pXmtTokenIn) {
    chXmtTokenDel = 0;
    return nullptr;
  }
  chXmtTokenDel = ReadToken(&pXmtTokenIn, pDelims, XmtGetTokenBuf, sizeof XmtGetTokenBuf);
  return XmtGetTokenBuf;
}

char* XmtStrTok(XmtStrTokState* pState, const char* pText, const char* pDelims) {
  if (!pState || !pDelims) return nullptr;
  if (pText) pState->pPos = pText;
  if (!pState->pPos) return nullptr;
  while (*pState->pPos) {
    pState->Delim = ReadToken(&pState->pPos, pDelims, pState->Token, sizeof pState->Token);
    if (pState->Token[0]) return pState->Token;
  }
  pState->Delim = 0;
  return nullptr;
}

int XmtFindToken(const char* pWord, const char* pList) { return FindToken(pWord, pList); }

// ------------------------------------------------------------ shown texts
std::string XmtLatin1Text(const char* pText) {
  std::string Out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pText ? pText : "");
  while (*p) {
    // Only the two-byte forms C2 80..C3 BF name characters up to U+00FF.
    if ((p[0] == 0xC2 || p[0] == 0xC3) && (p[1] & 0xC0) == 0x80) {
      Out += static_cast<char>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
      continue;
    }
    Out += static_cast<char>(*p++);
  }
  return Out;
}

// The toolkit loads core X fonts, which draw one byte per character; only a
// UTF-8 locale gives Motif font sets that read UTF-8.
static int XmtFontsTakeUtf8() {
  static int Utf8 = -1;
  if (Utf8 < 0) {
    const char* pSet = nl_langinfo(CODESET);
    Utf8 = pSet && (strcmp(pSet, "UTF-8") == 0 || strcmp(pSet, "utf8") == 0) ? 1 : 0;
  }
  return Utf8;
}

std::string XmtFontText(const char* pText) {
  return XmtFontsTakeUtf8() ? std::string(pText ? pText : "") : XmtLatin1Text(pText);
}

XmString XmtCreateString(const char* pText) {
  std::string Text = XmtFontText(pText);
  return XmStringCreateLocalized(const_cast<char*>(Text.c_str()));
}
