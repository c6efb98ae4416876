// ascii_print.h - plain text turned into PostScript: the text parameters of a
// job (page, margins, font, spacing, tabs, orientation) and the converter
// that writes one text document into the job data file.
#pragma once
#include <cstdio>
#include <string>
#include <type_traits>

// The text parameters of one layout. SetupAscIIParams fills TextJobParams
// for the documents and BPTextJobParams for banner pages; the dialogs may
// change them. The converter only reads them.
struct TextParams {
  double PageWidth;     // points; 612 without a PageSize choice
  double PageHeight;    // points; 792 without a PageSize choice
  float LeftMargin;     // points, 18 by default
  float TopMargin;      // points, 18 by default
  float BottomMargin;   // points, 18 by default
  float RightMargin;    // points, 18 by default
  int Orientation;      // the text option: 0 portrait, other landscape
  int Rotation;         // landscape direction: 90, any other value -90
  char* pFont;          // PostScript name of the text font (pASCIIFont), or null
  double FontSize;      // points (FontSize)
  double LineHeight;    // points, 10.0; the converter works out its own
  int TabWidth;         // characters, 8
};
static_assert(std::is_trivial_v<TextParams>);

extern TextParams TextJobParams;    // documents
extern TextParams BPTextJobParams;  // banner pages

// Converter settings; they hold for every document of the job. LineSpace
// (0.0 lets automatic formatting choose), flAsciiLatinEncoding and
// flAutoFormat are set by the option words (driver/Option.h), FontSize and
// flAsciiConvertNonPrintable by the command line (common/ostrelbase.h).
extern unsigned char flEuroFont;             // Latin-1 copy with the euro glyph at 0244 (on)
extern unsigned char flMultiPrint;           // leave out procedure and font definitions
extern char* pASCIIFont;                     // text font chosen for the job, or null
extern char* pPPDFontList;                   // the PPD's fonts, comma-separated, or null

// Font sizes automatic formatting steps through (0 at both ends).
extern const int aFontSize[27];

// Index in aFontSize of Size clamped to 4..40 (an odd size above 16 gives
// the next smaller even one).
int GetFontSizeIndex(int Size);

// Characters of a monospaced font of Size points that fit into Extent points
// less the whole points of both margins.
int GetMaxLineLen(double Extent, float Margin1, float Margin2, double Size);

// The text code: one byte per character for the PostScript fonts of text,
// banners and cover sheets. ASCII and 160..255 are Latin-1; 128..159 hold
// the other glyphs the printers' standard fonts carry (euro, OE oe, S/Z
// caron, Y dieresis, typographic quotes and dashes, bullet, ellipsis, per
// mille, fi fl, daggers, trademark, florin, L slash, minus, fraction,
// dotless i). TextCodeEncoding is the PostScript that leaves that encoding
// on the operand stack.
extern const char* const TextCodeEncoding;

// The PostScript name of the glyph at Code of the text code; null for a
// control code (0..31, 127) or a code outside 0..255.
const char* TextCodeGlyph(int Code);

// 1 when the n bytes at p are valid UTF-8 holding non-ASCII characters.
int IsUtf8Text(const char* p, size_t n);

// pText in the text code: UTF-8 when it is valid UTF-8 with non-ASCII
// characters, Latin-1 otherwise. A character the fonts lack (and a control
// byte of 128..159) becomes '?'; *pReplaced, when given, gets their count.
std::string TextCodeOf(const char* pText, int* pReplaced = nullptr);

// Copies the text document read from InFd (from its position, which must be
// seekable) to OutFd in the text code: a document of valid UTF-8 holding
// non-ASCII characters decoded, any other byte for byte as Latin-1 with its
// control bytes 128..159 as '?'. *pUtf8, when given, tells which. Returns
// the number of characters of a UTF-8 document the fonts lack (written as
// '?'); -1 on a read or write error (errno tells).
long CopyInTextCode(int InFd, int OutFd, int* pUtf8 = nullptr);

// The warning for a document with Count characters the fonts lack (nothing
// when Count is 0).
void WarnReplacedChars(const char* pName, long Count);

// Converts the text file pPath (standard input when null) into PostScript
// appended to pPrintOut; pTitle is the document name for %%Title.
// A document of valid UTF-8 holding non-ASCII characters prints in the
// text code (one warning on stderr names how many characters became '?');
// any other prints byte for byte as Latin-1. Returns 1;
// 0 when the file cannot be opened or read ("Error: couldn't open input file
// %s\n" or "ERROR: can't read %s: <reason>\n" on stderr), leaving what was
// already written.
int ascii_print(const char* pPath, const char* pTitle, const TextParams* pParams);

// The same into the stream pOut.
int AsciiPrintTo(FILE* pOut, const char* pPath, const char* pTitle,
                 const TextParams* pParams);
