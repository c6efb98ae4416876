// XmtString.h - strings of the graphical toolkit: owned formatted copies, the
// escape that makes outside text safe inside a description, splitting of
// escaped lists, and the toolkit's tokenizers.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "common/utils.h"

// Motif's compound string, declared as <Xm/Xm.h> does so that this header
// brings no X macros into its users.
typedef union __XmStringRec* XmString;

// A new formatted string (GetMem; free with XmtFreeStr). Never null: running
// out of memory ends the program with "Unable to allocate memory".
char* XmtSaveStr(const char* pFormat, ...) KV_PRINTF(1, 2);
void XmtFreeStr(char* p);

// Copies pText into pOut (OutSize bytes with the NUL) putting a backslash
// before "(", ")", ",", ";", "<", ">" and doubling backslashes, so the text
// reads back unchanged as one argument of a description. Returns the length
// written; -1 when the escaped text does not fit (pOut then holds as many
// whole characters with their escapes as fit). A null text copies as "".
int XmtInsertEscape(const char* pText, char* pOut, size_t OutSize);
// The same into a std::string of any length.
std::string XmtEscape(const char* pText);

// Splits pList at every Sep that is not escaped by a backslash. With Decode
// the items lose their escapes (a backslash and the next character become
// that character); otherwise the items keep them as written. An empty list
// gives no items.
std::vector<std::string> XmtSplitList(const char* pList, char Sep, int Decode);

// Removes the escapes of pText: a backslash followed by n, r or t gives a
// line feed, carriage return or tab; followed by any other character, that
// character.
std::string XmtUnescape(const char* pText);

// Wraps pText to lines of at most Width columns, breaking at blanks; the
// first line starts at column FirstCol (after a prefix the caller puts
// before it), the others with Indent blanks. A word longer than a line is
// cut; a line feed in the text starts a new line. Width 0 or less: the text
// unchanged.
std::string BreakString(const char* pText, int Width, int Indent, int FirstCol);

// ----------------------------------------------------------------- tokens
// The delimiter that ended the last XmtGetToken token; 0 at the end.
extern char chXmtTokenDel;
// Sets the read position of XmtGetToken.
void XmtSetTokenBuf(const char* pText);
// The next token of pText (null: continue) ended by one of pDelims, in a
// 512-byte buffer of this module (longer tokens are cut, the rest of the
// token skipped); null when no token is left. Escapes are decoded as in
// XmtUnescape and an escaped character never ends a token.
char* XmtGetToken(const char* pText, const char* pDelims);

// State of XmtStrTok, kept by the caller.
struct XmtStrTokState {
  char Token[4096];
  const char* pPos;
  char Delim;
};
// The next non-empty token of pText (null: continue from pState), with the
// escapes of XmtGetToken; null at the end.
char* XmtStrTok(XmtStrTokState* pState, const char* pText, const char* pDelims);

// FindToken of the common runtime: 1-based position of pWord in the keyword
// list pList (the first character is the delimiter), 0 when absent.
int XmtFindToken(const char* pWord, const char* pList);

// ------------------------------------------------------------ shown texts
// pText for a font that draws one byte per character in Latin-1: every UTF-8
// sequence of a character up to U+00FF becomes that character's byte; every
// other byte stays as it is (text that is Latin-1 already, characters above
// U+00FF, broken sequences). A null text gives "".
std::string XmtLatin1Text(const char* pText);
// pText as the toolkit's fonts show it: XmtLatin1Text unless the fonts take
// UTF-8 (a UTF-8 locale), else unchanged.
std::string XmtFontText(const char* pText);
// A new compound string (XmStringFree) of XmtFontText(pText); every
// compound string the toolkit makes from a text comes from here.
XmString XmtCreateString(const char* pText);
