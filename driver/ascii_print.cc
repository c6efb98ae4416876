// ascii_print.cc - plain text turned into PostScript: one show per line, page
// breaks by form feed or overflow, wrapping at the right margin, an ISO
// Latin-1 (optionally euro-capable) copy of a monospaced font, and automatic
// formatting that shrinks the font and spreads the lines to fit.
#include "driver/ascii_print.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/MainUtils.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/Option.h"
#include "driver/TtyJob.h"

TextParams TextJobParams;
TextParams BPTextJobParams;

unsigned char flEuroFont = 1;
unsigned char flMultiPrint = 0;
char* pASCIIFont = nullptr;
char* pPPDFontList = nullptr;

const int aFontSize[27] = {0,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                           18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 0};

// Texts the converter writes; the printf formats are part of the output.
static const char AsciiOpenError[] = "Error: couldn't open input file %s\n";
static const char AsciiReadError[] = "ERROR: can't read %s: %s\n";
static const char AsciiFontWarning[] =
    "WARNING: text font \"%s\" is not a PostScript name; Courier is used\n";
static const char AsciiTitle[] = "%%%%Title: %s\n";
static const char AsciiPortraitIp[] = "/ip { %f %f moveto } bind def\n";
static const char AsciiLandscapeIp90[] = "/ip { %f 0 translate 90 rotate";
static const char AsciiLandscapeIpM90[] = "/ip { 0 %f translate -90 rotate";
static const char AsciiLandscapeIpEnd[] = " %f %f moveto } bind def\n";
static const char AsciiLineProc[] =
    "/l { show %f currentpoint exch pop %f sub moveto } bind def\n";
static const char AsciiLatin1Font[] =
    "/%s findfont dup length dict begin {1 index /FID ne {def}{pop pop} ifelse} forall "
    "/Encoding ISOLatin1Encoding def currentdict end /%s-ISOLatin1 exch definefont pop\n";
static const char AsciiEuroFont[] =
    "/RESDict 12 dict def /RES { RESDict begin /nc exch def /nfn exch def /bfn exch def "
    "/bfd bfn findfont def   /nf bfd maxlength dict def   bfd   { exch dup /FID ne      "
    "{ dup /Encoding eq      { exch dup length array copy nf 3 1 roll put }         "
    "{ exch nf 3 1 roll put }      ifelse     } {pop pop} ifelse   } forall   nf "
    "/FontName nfn put   nc aload pop   nc length 2 idiv { nf /Encoding get 3 1 roll "
    "put } repeat   nfn nf definefont pop   end } def /euc [ 8#244 /Euro ] def \n"
    "/%s-ISOLatin1 /%s-ISOLatin1-euc euc RES \n";
static const char AsciiTextCodeFont[] =
    "/%s findfont dup length dict begin {1 index /FID ne {def}{pop pop} ifelse} forall "
    "/Encoding %s def currentdict end /%s-TextCode exch definefont pop\n";
static const char AsciiReplacedWarning[] =
    "WARNING: %s: %ld characters the printer's fonts do not hold are printed as ?\n";
static const char AsciiSetFont[] = "/%s findfont %f scalefont setfont\n";
static const char AsciiPageStart[] = "%%%%Page: %d\n%%%%BeginPageSetup\nip\n%%%%EndPageSetup\n";
static const char AsciiShowPage[] = "showpage\n";
static const char AsciiTrailer[] = "%%%%Trailer\n%%%%Pages: %d\n%%%%EOF\n";

// The glyph of every code of the text code (null: a control code). ASCII
// and 160..255 are ISO Latin-1 as PostScript's ISOLatin1Encoding names them,
// except that the apostrophe, the hyphen-minus and the grave accent keep
// their ASCII shapes; 128..159 hold the other glyphs of the standard fonts.
// clang-format off
static const char* const TextCodeGlyphs[256] = {
    // 0..31: control codes
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash",
    "zero", "one", "two", "three", "four", "five", "six", "seven",
    "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question",
    "at", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore",
    "grave", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "braceleft", "bar", "braceright", "asciitilde", nullptr,
    "Euro", "OE", "oe", "Scaron", "scaron", "Zcaron", "zcaron", "Ydieresis",
    "quoteleft", "quoteright", "quotesinglbase", "quotedblleft", "quotedblright", "quotedblbase",
    "endash", "emdash",
    "bullet", "ellipsis", "perthousand", "fi", "fl", "dagger", "daggerdbl", "trademark",
    "florin", "guilsinglleft", "guilsinglright", "Lslash", "lslash", "minus", "fraction",
    "dotlessi",
    "space", "exclamdown", "cent", "sterling", "currency", "yen", "brokenbar", "section",
    "dieresis", "copyright", "ordfeminine", "guillemotleft", "logicalnot", "hyphen", "registered",
    "macron",
    "degree", "plusminus", "twosuperior", "threesuperior", "acute", "mu", "paragraph",
    "periodcentered",
    "cedilla", "onesuperior", "ordmasculine", "guillemotright", "onequarter", "onehalf",
    "threequarters", "questiondown",
    "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",
    "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex", "Idieresis",
    "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis", "multiply",
    "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn", "germandbls",
    "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae", "ccedilla",
    "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute", "icircumflex", "idieresis",
    "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde", "odieresis", "divide",
    "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute", "thorn", "ydieresis"};
// clang-format on

const char* TextCodeGlyph(int Code) {
  return Code >= 0 && Code < 256 ? TextCodeGlyphs[Code] : nullptr;
}

// ISOLatin1Encoding with the codes where the text code differs from it.
static const char* MakeTextCodeEncoding() {
  static std::string Ps;
  Ps = "ISOLatin1Encoding 256 array copy";
  for (int Code : {39, 45, 96})
    Ps += " dup " + std::to_string(Code) + " /" + TextCodeGlyphs[Code] + " put";
  Ps += " dup 128 [";
  for (int Code = 128; Code < 160; Code++)
    Ps += std::string(Code > 128 ? " /" : "/") + TextCodeGlyphs[Code];
  Ps += "] putinterval";
  return Ps.c_str();
}
const char* const TextCodeEncoding = MakeTextCodeEncoding();

// The characters at 128..159 of the text code, in the order of their glyphs
// in TextCodeGlyphs.
static const unsigned short ExtraChars[32] = {
    0x20AC, 0x0152, 0x0153, 0x0160, 0x0161, 0x017D, 0x017E, 0x0178,
    0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2013, 0x2014,
    0x2022, 0x2026, 0x2030, 0xFB01, 0xFB02, 0x2020, 0x2021, 0x2122,
    0x0192, 0x2039, 0x203A, 0x0141, 0x0142, 0x2212, 0x2044, 0x0131};

// A zero-width no-break space (a byte order mark) prints as nothing.
constexpr unsigned ByteOrderMark = 0xFEFF;

// Bytes read from the document at a time.
constexpr size_t ReadBlockSize = 64 * 1024;

// ------------------------------------------------------------ module state
static FILE* pOut;             // the stream the PostScript goes to
static int PageCnt;            // pages begun
static int LineNum;            // lines on the current page
static double LinePos;         // baseline of the next line, points from the bottom
static double Line1Pos;        // baseline of a page's first line
static double LineHeight;      // of this document
static double BottomMargin;    // lowest baseline
static unsigned char flPageOpen;  // a page has begun and not been shown
static unsigned char flOverflowBreak;  // the last page ended because it was full
static int OBI;                // bytes in the line buffer
static int EscCnt;             // of them escape characters (not shown)
static int MaxLineLen;         // characters per line
static int BlankPos;           // buffer index of the line's last blank, -1 none
static int BlankEscCnt;        // EscCnt when that blank was appended
static int TabWidth;           // characters per tab stop
static std::vector<char> OutLine;  // "(" and the line buffer

// Byte classes of the conversion loop.
enum : unsigned char { ChPlain, ChLineFeed, ChFormFeed, ChTab, ChBlank, ChEscape, ChOctal };
static unsigned char ByteClass[256];

int GetFontSizeIndex(int Size) {
  if (Size < 4) Size = 4;
  if (Size > 40) Size = 40;
  return Size < 16 ? Size - 3 : (Size - 16) / 2 + 13;
}

int GetMaxLineLen(double Extent, float Margin1, float Margin2, double Size) {
  if (Size <= 0) return 1;
  int n = static_cast<int>((Extent - static_cast<int>(Margin1) - static_cast<int>(Margin2)) *
                           100 / (60 * Size));
  return n < 1 ? 1 : n;
}

// ------------------------------------------------------------ UTF-8
// The length of the UTF-8 sequence at p (before pEnd) with its character
// in *pCp; 0 when the sequence is cut short by pEnd, -1 when the bytes are
// not UTF-8 (overlong forms, surrogates and values past U+10FFFF are not).
static int DecodeUtf8(const unsigned char* p, const unsigned char* pEnd, unsigned* pCp) {
  unsigned c = p[0];
  int Len;
  unsigned Min;
  if (c < 0x80) {
    *pCp = c;
    return 1;
  }
  if (c < 0xC2) return -1;
  if (c < 0xE0) {
    Len = 2, Min = 0x80, c &= 0x1F;
  } else if (c < 0xF0) {
    Len = 3, Min = 0x800, c &= 0x0F;
  } else if (c < 0xF5) {
    Len = 4, Min = 0x10000, c &= 0x07;
  } else
    return -1;
  for (int i = 1; i < Len; i++) {
    if (p + i >= pEnd) return 0;
    if ((p[i] & 0xC0) != 0x80) return -1;
    c = c << 6 | (p[i] & 0x3F);
  }
  if (c < Min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  *pCp = c;
  return Len;
}

// The text code of character Cp; 0 when the fonts do not hold it.
static unsigned char TextCodeFor(unsigned Cp) {
  if (Cp < 128 || (Cp >= 160 && Cp <= 255)) return static_cast<unsigned char>(Cp);
  for (int i = 0; i < static_cast<int>(std::size(ExtraChars)); i++)
    if (ExtraChars[i] == Cp) return static_cast<unsigned char>(128 + i);
  return 0;
}

// The bytes from p that are whole UTF-8 sequences, setting *pNonAscii when
// one is not ASCII; what is left (fewer than 4 bytes) is a sequence cut
// short. -1 when the bytes are not UTF-8.
static long Utf8Prefix(const unsigned char* p, const unsigned char* pEnd, int* pNonAscii) {
  const unsigned char* pStart = p;
  while (p < pEnd) {
    // ASCII eight bytes at a time.
    uint64_t w;
    if (pEnd - p >= 8 && (memcpy(&w, p, 8), (w & 0x8080808080808080ull) == 0)) {
      p += 8;
      continue;
    }
    unsigned Cp;
    int Len = DecodeUtf8(p, pEnd, &Cp);
    if (Len < 0) return -1;
    if (Len == 0) break;
    if (Len > 1) *pNonAscii = 1;
    p += Len;
  }
  return p - pStart;
}

int IsUtf8Text(const char* p, size_t n) {
  if (!p) return 0;
  auto* q = reinterpret_cast<const unsigned char*>(p);
  int NonAscii = 0;
  return Utf8Prefix(q, q + n, &NonAscii) == static_cast<long>(n) && NonAscii;
}

// Appends the characters of the UTF-8 bytes from p to *pCode in the text
// code, counting those the fonts lack in *pReplaced. Returns the bytes
// taken: a sequence cut short by pEnd is left.
static long Utf8ToTextCode(const unsigned char* p, const unsigned char* pEnd, std::string* pCode,
                           int* pReplaced) {
  const unsigned char* pStart = p;
  while (p < pEnd) {
    // A run of ASCII is its own text code: taken whole, eight bytes at a
    // time while it lasts.
    const unsigned char* pRun = p;
    uint64_t w;
    while (pEnd - p >= 8 && (memcpy(&w, p, 8), (w & 0x8080808080808080ull) == 0)) p += 8;
    while (p < pEnd && *p < 0x80) p++;
    if (p > pRun) pCode->append(reinterpret_cast<const char*>(pRun), static_cast<size_t>(p - pRun));
    if (p >= pEnd) break;
    unsigned Cp;
    int Len = DecodeUtf8(p, pEnd, &Cp);
    if (Len == 0) break;
    if (Len < 0) Len = 1, Cp = 0xFFFD;
    p += Len;
    if (Cp == ByteOrderMark) continue;
    unsigned char Code = TextCodeFor(Cp);
    if (!Code && Cp) {
      Code = '?';
      (*pReplaced)++;
    }
    *pCode += static_cast<char>(Code);
  }
  return p - pStart;
}

// A Latin-1 byte in the text code: 128..159 are control bytes in Latin-1,
// not the extra glyphs, and become '?'.
static inline char Latin1InTextCode(unsigned char c) {
  return c >= 128 && c < 160 ? '?' : static_cast<char>(c);
}

std::string TextCodeOf(const char* pText, int* pReplaced) {
  int Replaced = 0;
  std::string Code;
  const char* p = pText ? pText : "";
  size_t n = strlen(p);
  auto* q = reinterpret_cast<const unsigned char*>(p);
  if (IsUtf8Text(p, n)) {
    Utf8ToTextCode(q, q + n, &Code, &Replaced);
  } else {
    for (size_t i = 0; i < n; i++) {
      Code += Latin1InTextCode(q[i]);
      if (Code.back() != p[i]) Replaced++;
    }
  }
  if (pReplaced) *pReplaced = Replaced;
  return Code;
}

static void Put(const char* p, size_t n) { fwrite_unlocked(p, 1, n, pOut); }

// Byte classes for this document: parentheses and backslash are escaped;
// NUL, Ctrl-D and ESC always go out as octal (a NUL would end C strings on
// the way, Ctrl-D and ESC mean end of job and printer commands to the
// channel), with -FC every byte outside 32..126.
static void SetByteClasses() {
  for (int c = 0; c < 256; c++)
    ByteClass[c] = (flAsciiConvertNonPrintable && (c < 32 || c > 126)) ? ChOctal : ChPlain;
  ByteClass[0] = ByteClass[4] = ByteClass[27] = ChOctal;
  ByteClass['\n'] = ChLineFeed;
  ByteClass['\f'] = ChFormFeed;
  ByteClass['\t'] = ChTab;
  ByteClass[' '] = ChBlank;
  ByteClass['('] = ByteClass[')'] = ByteClass['\\'] = ChEscape;
}

// Room for n more bytes in the line buffer.
static inline char* LineRoom(size_t n) {
  size_t Need = 1 + OBI + n + 8;
  if (OutLine.size() < Need) {
    OutLine.resize(Need * 2);
    OutLine[0] = '(';
  }
  return OutLine.data() + 1 + OBI;
}

// Ends the open page (showpage); with NewPage the next line begins a new
// one at the first line's position. A page is begun by its first line, so a
// form feed at the end of the text leaves no empty page.
static void ShowPage(int NewPage) {
  if (flPageOpen) {
    Put(AsciiShowPage, sizeof AsciiShowPage - 1);
    flPageOpen = 0;
  }
  if (NewPage) {
    LinePos = Line1Pos;
    LineNum = 0;
  }
}

// Writes the buffered line as "(text) l", empties the buffer and moves one
// line down; below the bottom margin the page ends.
static void PutLine() {
  if (!flPageOpen) {
    fprintf(pOut, AsciiPageStart, ++PageCnt);
    flPageOpen = 1;
    flOverflowBreak = 0;
  }
  LineRoom(0);
  Put(OutLine.data(), OBI + 1);
  Put(") l\n", 4);
  OBI = 0;
  EscCnt = 0;
  BlankPos = -1;
  LinePos -= LineHeight;
  if (LinePos < BottomMargin) {
    ShowPage(1);
    flOverflowBreak = 1;
  } else
    LineNum++;
}

// The line holds MaxLineLen characters and another one follows: it is
// broken at its last blank (when that blank follows some text) and the rest
// goes on a new line indented like the broken one, unless that indentation
// is half a line or more; without such a blank the line is printed whole.
static void WrapLine() {
  const char* pLine = OutLine.data() + 1;
  int Lead = 0;
  while (Lead < OBI && pLine[Lead] == ' ') Lead++;
  if (BlankPos <= Lead) {
    PutLine();
    return;
  }
  int RestStart = BlankPos < OBI ? BlankPos + 1 : OBI;
  int RestLen = OBI - RestStart;
  int RestEsc = EscCnt - BlankEscCnt;
  OBI = BlankPos;
  EscCnt = BlankEscCnt;
  PutLine();
  int Indent = Lead < MaxLineLen / 2 ? Lead : 0;
  char* pBuf = OutLine.data() + 1;
  memmove(pBuf + Indent, pBuf + RestStart, RestLen);
  memset(pBuf, ' ', Indent);
  OBI = Indent + RestLen;
  EscCnt = RestEsc;
}

// Skips from p towards pStop over bytes that are certainly plain or blank,
// 16 at a time, noting the last blank in *ppBlank; stops before a group
// holding anything else (control bytes, parentheses, backslash, and with
// -FC bytes from 127 up), which the byte-wise loop then takes.
static inline const unsigned char* ScanRun(const unsigned char* p, const unsigned char* pStop,
                                           const unsigned char** ppBlank) {
#if defined(__SSE2__)
  const __m128i Blank = _mm_set1_epi8(' ');
  const __m128i Open = _mm_set1_epi8('('), Close = _mm_set1_epi8(')');
  const __m128i Backslash = _mm_set1_epi8('\\');
  const __m128i Del = _mm_set1_epi8(127);
  const bool Octal = flAsciiConvertNonPrintable;
  while (pStop - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i Low = _mm_cmpeq_epi8(_mm_min_epu8(v, Blank), v);  // <= 32
    __m128i IsBlank = _mm_cmpeq_epi8(v, Blank);
    __m128i Other = _mm_or_si128(_mm_andnot_si128(IsBlank, Low),
                                 _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, Open),
                                                           _mm_cmpeq_epi8(v, Close)),
                                              _mm_cmpeq_epi8(v, Backslash)));
    if (Octal) Other = _mm_or_si128(Other, _mm_cmpeq_epi8(_mm_max_epu8(v, Del), v));
    unsigned Stop = static_cast<unsigned>(_mm_movemask_epi8(Other));
    unsigned Blanks = static_cast<unsigned>(_mm_movemask_epi8(IsBlank));
    if (Stop) {
      Blanks &= (1u << __builtin_ctz(Stop)) - 1;
      if (Blanks) *ppBlank = p + 31 - __builtin_clz(Blanks);
      return p + __builtin_ctz(Stop);
    }
    if (Blanks) *ppBlank = p + 31 - __builtin_clz(Blanks);
    p += 16;
  }
#else
  (void)pStop;
  (void)ppBlank;
#endif
  return p;
}

// Converts one block of the document.
static void ConvertBlock(const unsigned char* p, const unsigned char* pEnd) {
  while (p < pEnd) {
    unsigned char c = *p;
    switch (ByteClass[c]) {
      case ChBlank:
        // A blank never breaks the line. Past the line's end it is not kept
        // (it would not show) but marks the place where the line breaks if
        // more text follows, so blanks cannot make the buffer grow.
        if (OBI - EscCnt >= MaxLineLen) {
          BlankPos = OBI;
          BlankEscCnt = EscCnt;
          break;
        }
        [[fallthrough]];
      case ChPlain: {
        if (OBI - EscCnt >= MaxLineLen) WrapLine();
        // A run of plain bytes and blanks up to the end of the line goes in
        // at once; its last blank is where the line may be broken.
        const unsigned char* q = p;
        const unsigned char* pBlank = nullptr;
        const unsigned char* pStop = p + (MaxLineLen - (OBI - EscCnt));
        if (pStop > pEnd) pStop = pEnd;
        q = ScanRun(q, pStop, &pBlank);
        for (; q < pStop; q++) {
          unsigned char k = ByteClass[*q];
          if (k == ChPlain) continue;
          if (k != ChBlank) break;
          pBlank = q;
        }
        if (pBlank) {
          BlankPos = OBI + static_cast<int>(pBlank - p);
          BlankEscCnt = EscCnt;
        }
        memcpy(LineRoom(q - p), p, q - p);
        OBI += q - p;
        p = q;
        continue;
      }
      case ChLineFeed:
        PutLine();
        break;
      case ChFormFeed:
        // The form feed ends the page after its pending text. Right after a
        // full page it is that page's end; after another form feed it makes
        // an empty page.
        if (OBI > 0 || (!flPageOpen && !flOverflowBreak)) PutLine();
        flOverflowBreak = 0;
        ShowPage(1);
        break;
      case ChTab: {
        // Tab stops count shown characters, not escape characters.
        int Col = OBI - EscCnt;
        // Past the line's end the blanks of a tab go to the next line with
        // the text after the last blank; beyond two lines they could only
        // fill a line that is broken anyway, so they are not kept.
        if (Col >= 2 * MaxLineLen) break;
        int n = TabWidth - Col % TabWidth;
        memset(LineRoom(n), ' ', n);
        OBI += n;
        break;
      }
      case ChEscape: {
        if (OBI - EscCnt >= MaxLineLen) WrapLine();
        char* q = LineRoom(2);
        q[0] = '\\';
        q[1] = static_cast<char>(c);
        OBI += 2;
        EscCnt++;
        break;
      }
      case ChOctal: {
        if (OBI - EscCnt >= MaxLineLen) WrapLine();
        char* q = LineRoom(4);
        q[0] = '\\';
        q[1] = static_cast<char>('0' + (c >> 6));
        q[2] = static_cast<char>('0' + ((c >> 3) & 7));
        q[3] = static_cast<char>('0' + (c & 7));
        OBI += 4;
        EscCnt += 3;
        break;
      }
    }
    p++;
  }
}

// Reads up to Size bytes, retrying interrupted reads. -1 on error.
static ssize_t ReadBlock(int Fd, unsigned char* pBuf, size_t Size) {
  for (;;) {
    ssize_t n = read(Fd, pBuf, Size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// What automatic formatting measures: the longest line in characters and
// the most lines of a page (pages end at form feeds).
struct TextMeasure {
  long LongestLine;
  long LongestPage;
};

// Measures the text from the current position to its end, counting
// characters of UTF-8 with Utf8 set (a continuation byte adds nothing). 0 on
// a read error.
static int MeasureText(int Fd, unsigned char* pBuf, int Utf8, TextMeasure* pM) {
  long Col = 0, Lines = 0;
  pM->LongestLine = pM->LongestPage = 0;
  ssize_t n;
  while ((n = ReadBlock(Fd, pBuf, ReadBlockSize)) > 0) {
    for (ssize_t i = 0; i < n; i++) {
      switch (pBuf[i]) {
        case '\n':
          if (Col > pM->LongestLine) pM->LongestLine = Col;
          Col = 0;
          Lines++;
          break;
        case '\f':
          if (Col > pM->LongestLine) pM->LongestLine = Col;
          if (Col > 0) Lines++;
          Col = 0;
          if (Lines > pM->LongestPage) pM->LongestPage = Lines;
          Lines = 0;
          break;
        case '\t':
          Col += TabWidth - Col % TabWidth;
          break;
        default:
          if (!Utf8 || (pBuf[i] & 0xC0) != 0x80) Col++;
      }
    }
  }
  if (n < 0) return 0;
  if (Col > 0) {
    if (Col > pM->LongestLine) pM->LongestLine = Col;
    Lines++;
  }
  if (Lines > pM->LongestPage) pM->LongestPage = Lines;
  return 1;
}

// A name PostScript reads as one name: printable, no blanks or delimiters.
static int IsPsName(const char* p) {
  if (!p || !*p) return 0;
  for (; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 32 || c > 126 || strchr("()<>[]{}/%", c)) return 0;
  }
  return 1;
}

// The base font of the text: the parameters' font when it is set, a
// PostScript name and (with a PPD font list) one of the printer's fonts;
// Courier otherwise.
static const char* ChooseBaseFont(const char* pFont) {
  if (!pFont || !*pFont) return "Courier";
  if (!IsPsName(pFont)) {
    fprintf(stderr, AsciiFontWarning, pFont);
    return "Courier";
  }
  if (pPPDFontList && !FindTokenWithDelim(pPPDFontList, pFont, ',')) return "Courier";
  return pFont;
}

// The title for %%Title: control bytes would end the comment line.
static std::string CleanTitle(const char* pTitle) {
  std::string t = pTitle ? pTitle : "";
  for (char& c : t)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  return t;
}

// The document as a descriptor that can be read twice: a file that cannot
// seek (a pipe on standard input) is first copied into a private temporary
// file. -1 (message given) on failure.
static int MakeRereadable(int Fd, const char* pName, unsigned char* pBuf, off_t* pStart) {
  *pStart = lseek(Fd, 0, SEEK_CUR);
  if (*pStart >= 0) return Fd;
  FILE* pTmp = tmpfile();
  if (!pTmp) {
    fprintf(stderr, AsciiReadError, pName, strerror(errno));
    return -1;
  }
  int TmpFd = dup(fileno(pTmp));
  fclose(pTmp);
  ssize_t n;
  while ((n = ReadBlock(Fd, pBuf, ReadBlockSize)) > 0) {
    if (write(TmpFd, pBuf, n) != n) {
      n = -1;
      break;
    }
  }
  if (n < 0) {
    fprintf(stderr, AsciiReadError, pName, strerror(errno));
    close(TmpFd);
    return -1;
  }
  *pStart = 0;
  lseek(TmpFd, 0, SEEK_SET);
  return TmpFd;
}

// 1 when the file from the current position to its end is UTF-8 holding
// non-ASCII characters, 0 when it is not, -1 on a read error. Leaves the
// position anywhere.
static int ScanUtf8File(int Fd, unsigned char* pBuf) {
  int Carry = 0, NonAscii = 0;
  ssize_t n;
  while ((n = ReadBlock(Fd, pBuf + Carry, ReadBlockSize - Carry)) > 0) {
    long Whole = Utf8Prefix(pBuf, pBuf + Carry + n, &NonAscii);
    if (Whole < 0) return 0;
    Carry = static_cast<int>(Carry + n - Whole);
    memmove(pBuf, pBuf + Whole, Carry);
  }
  if (n < 0) return -1;
  return Carry == 0 && NonAscii;
}

void WarnReplacedChars(const char* pName, long Count) {
  if (Count > 0) fprintf(stderr, AsciiReplacedWarning, pName ? pName : "standard input", Count);
}

// Writes n bytes; 0 on a write error.
static int WriteAll(int Fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(Fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 1;
}

long CopyInTextCode(int InFd, int OutFd, int* pUtf8) {
  std::vector<unsigned char> Block(ReadBlockSize);
  off_t Start = lseek(InFd, 0, SEEK_CUR);
  int Utf8 = Start >= 0 ? ScanUtf8File(InFd, Block.data()) : -1;
  if (Utf8 < 0 || lseek(InFd, Start, SEEK_SET) < 0) return -1;
  if (pUtf8) *pUtf8 = Utf8;
  int Carry = 0, Replaced = 0;
  ssize_t n;
  std::string Code;
  while ((n = ReadBlock(InFd, Block.data() + Carry, ReadBlockSize - Carry)) > 0) {
    Code.clear();
    unsigned char* pEnd = Block.data() + Carry + n;
    if (Utf8) {
      // A sequence cut by the block's end waits for the next block.
      long Taken = Utf8ToTextCode(Block.data(), pEnd, &Code, &Replaced);
      Carry = static_cast<int>(pEnd - Block.data() - Taken);
      memmove(Block.data(), Block.data() + Taken, Carry);
    } else {
      for (ssize_t i = 0; i < n; i++) Code += Latin1InTextCode(Block[i]);
    }
    if (!WriteAll(OutFd, reinterpret_cast<const unsigned char*>(Code.data()), Code.size()))
      return -1;
  }
  return n == 0 ? Replaced : -1;
}

// Value v held to Lo..Hi; Default when it is not a number or below Lo.
static double Held(double v, double Lo, double Hi, double Default) {
  if (!(v == v)) return Default;
  return v < Lo ? Default : v > Hi ? Hi : v;
}

// The parameters as the converter uses them: sizes beyond any page and
// values that are no numbers (from settings files or dialogs) are held to
// working values.
static TextParams SaneParams(const TextParams* pGiven) {
  TextParams P = *pGiven;
  P.PageWidth = P.PageWidth > 0 ? Held(P.PageWidth, 1, 100000, 612) : 612;
  P.PageHeight = P.PageHeight > 0 ? Held(P.PageHeight, 1, 100000, 792) : 792;
  P.LeftMargin = static_cast<float>(Held(P.LeftMargin, 0, 100000, 18));
  P.TopMargin = static_cast<float>(Held(P.TopMargin, 0, 100000, 18));
  P.BottomMargin = static_cast<float>(Held(P.BottomMargin, 0, 100000, 18));
  P.RightMargin = static_cast<float>(Held(P.RightMargin, 0, 100000, 18));
  double Size = FontSize > 0 && FontSize <= 1000 ? FontSize : 10;
  P.FontSize = P.FontSize > 0 ? Held(P.FontSize, 0.1, 1000, Size) : Size;
  if (P.TabWidth < 1 || P.TabWidth > 255) P.TabWidth = 8;
  return P;
}

int ascii_print(const char* pPath, const char* pTitle, const TextParams* pParams) {
  return AsciiPrintTo(pPrintOut, pPath, pTitle, pParams);
}

int AsciiPrintTo(FILE* pOutStream, const char* pPath, const char* pTitle,
                 const TextParams* pGiven) {
  if (!pOutStream || !pGiven) return 0;
  TextParams Sane = SaneParams(pGiven);
  const TextParams* pParams = &Sane;
  const char* pName = pPath ? pPath : "standard input";
  UniqueFd File(pPath ? open(pPath, O_RDONLY | O_CLOEXEC) : dup(0));
  struct stat St;
  if (File.Get() < 0 || fstat(File.Get(), &St) != 0 || S_ISDIR(St.st_mode)) {
    fprintf(stderr, AsciiOpenError, pName);
    return 0;
  }
  std::vector<unsigned char> Block(ReadBlockSize);

  // Every document starts from the parameters and settings as they stand:
  // nothing measured for one document is kept for the next.
  pOut = pOutStream;
  PageCnt = LineNum = OBI = EscCnt = 0;
  BlankPos = -1;
  flPageOpen = flOverflowBreak = 0;
  TabWidth = pParams->TabWidth;
  SetByteClasses();
  double Size = pParams->FontSize;
  double Spacing = Held(LineSpace, 0, 10, 0);
  LineHeight = Size + Spacing * Size;
  int Landscape = pParams->Orientation != 0;
  double Width = pParams->PageWidth;
  double Height = pParams->PageHeight;
  double VExtent = Landscape ? Width : Height;
  double HExtent = Landscape ? Height : Width;
  BottomMargin = pParams->BottomMargin;
  fprintf(pOut, AsciiTitle, DscText(CleanTitle(pTitle)).c_str());

  // The document is read twice (or three times with automatic formatting):
  // once to tell UTF-8 from Latin-1, again to print it.
  off_t Start;
  int Fd = MakeRereadable(File.Get(), pName, Block.data(), &Start);
  if (Fd < 0) return 0;
  UniqueFd Copy(Fd != File.Get() ? Fd : -1);
  int Utf8 = ScanUtf8File(Fd, Block.data());
  if (Utf8 < 0 || lseek(Fd, Start, SEEK_SET) < 0) {
    fprintf(stderr, AsciiReadError, pName, strerror(errno));
    return 0;
  }

  // The page procedure ip puts the first line at the top left of the text
  // area, rotating the page for landscape; l shows a line and moves down.
  // UTF-8 prints in the text code, Latin-1 in a Latin-1 copy of the font.
  const char* pBase = ChooseBaseFont(pParams->pFont);
  std::string Font = pBase;
  if (Utf8)
    Font += "-TextCode";
  else if (flAsciiLatinEncoding)
    Font += flEuroFont ? "-ISOLatin1-euc" : "-ISOLatin1";
  auto WriteIp = [&]() {
    double y = VExtent - pParams->TopMargin - LineHeight;
    if (!Landscape) {
      fprintf(pOut, AsciiPortraitIp, pParams->LeftMargin, y);
      return;
    }
    if (pParams->Rotation == 90)
      fprintf(pOut, AsciiLandscapeIp90, Width);
    else
      fprintf(pOut, AsciiLandscapeIpM90, Height);
    fprintf(pOut, AsciiLandscapeIpEnd, pParams->LeftMargin, y);
  };
  if (!flMultiPrint) {
    WriteIp();
    fprintf(pOut, AsciiLineProc, pParams->LeftMargin, LineHeight);
    if (Utf8) {
      fprintf(pOut, AsciiTextCodeFont, pBase, TextCodeEncoding, pBase);
    } else if (flAsciiLatinEncoding) {
      fprintf(pOut, AsciiLatin1Font, pBase, pBase);
      if (flEuroFont) fprintf(pOut, AsciiEuroFont, pBase, pBase);
    }
    if (!flAutoFormat) fprintf(pOut, AsciiSetFont, Font.c_str(), Size);
  }
  Line1Pos = static_cast<int>(VExtent - pParams->TopMargin - LineHeight);
  MaxLineLen = GetMaxLineLen(HExtent, pParams->LeftMargin, pParams->RightMargin, Size);

  if (flAutoFormat) {
    TextMeasure M;
    if (!MeasureText(Fd, Block.data(), Utf8, &M)) {
      fprintf(stderr, AsciiReadError, pName, strerror(errno));
      return 0;
    }
    // The largest table size at or below the font size whose line holds the
    // longest line (4 points at the least).
    if (M.LongestLine > MaxLineLen) {
      int i = GetFontSizeIndex(static_cast<int>(Size));
      do {
        Size = aFontSize[i];
        MaxLineLen = GetMaxLineLen(HExtent, pParams->LeftMargin, pParams->RightMargin, Size);
        i--;
      } while (M.LongestLine > MaxLineLen && i > 0);
    }
    LineHeight = Size + Spacing * Size;
    // Without a set spacing, the widest of 0.0, 0.1 ... 1.0 that still holds
    // the longest page.
    if (Spacing == 0.0) {
      int Avail = static_cast<int>(VExtent) - static_cast<int>(pParams->TopMargin) -
                  static_cast<int>(pParams->BottomMargin);
      for (int s = 0; s <= 10; s++) {
        double h = Size + s / 10.0 * Size;
        if (static_cast<long>(Avail / h) >= M.LongestPage) LineHeight = h;
      }
    }
    // The first line and the procedures follow the new font and spacing.
    Line1Pos = static_cast<int>(VExtent - pParams->TopMargin - LineHeight);
    WriteIp();
    fprintf(pOut, AsciiSetFont, Font.c_str(), Size);
    fprintf(pOut, AsciiLineProc, pParams->LeftMargin, LineHeight);
    if (lseek(Fd, Start, SEEK_SET) < 0) {
      fprintf(stderr, AsciiReadError, pName, strerror(errno));
      return 0;
    }
  }

  ShowPage(1);
  ssize_t n;
  int Carry = 0, Replaced = 0;
  std::string Code;
  while ((n = ReadBlock(Fd, Block.data() + Carry, ReadBlockSize - Carry)) > 0) {
    if (!Utf8) {
      ConvertBlock(Block.data(), Block.data() + n);
      continue;
    }
    // UTF-8 goes through the text code, a character to a byte; a sequence
    // cut by the block's end waits for the next block.
    Code.clear();
    unsigned char* pEnd = Block.data() + Carry + n;
    long Taken = Utf8ToTextCode(Block.data(), pEnd, &Code, &Replaced);
    Carry = static_cast<int>(pEnd - Block.data() - Taken);
    memmove(Block.data(), Block.data() + Taken, Carry);
    auto* pCode = reinterpret_cast<const unsigned char*>(Code.data());
    ConvertBlock(pCode, pCode + Code.size());
  }
  int Ok = n == 0;
  if (!Ok) fprintf(stderr, AsciiReadError, pName, strerror(errno));
  // The document by its own name: under a spooler its path is a temporary one.
  WarnReplacedChars(pTitle && *pTitle ? pTitle : pName, Replaced);
  if (OBI > 0) PutLine();
  if (flPageOpen) ShowPage(0);
  fprintf(pOut, AsciiTrailer, PageCnt);
  if (OutLine.size() > 1 << 20) std::vector<char>().swap(OutLine);
  return Ok && !ferror(pOut);
}
