// Tests of the text-to-PostScript converter: exact bytes of the program it
// writes, line and page geometry, wrapping, automatic formatting, and
// ghostscript reading every kind of document it produces.
#include "driver/ascii_print.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/Option.h"
#include "tests/GsUtil.h"
#include "tests/TestUtil.h"

namespace {

// Letter portrait, 18-point margins, 10-point Courier, tab width 8.
TextParams LetterParams() {
  TextParams P{};
  P.PageWidth = 612;
  P.PageHeight = 792;
  P.LeftMargin = P.TopMargin = P.BottomMargin = P.RightMargin = 18;
  P.Rotation = 90;
  P.FontSize = 10;
  P.LineHeight = 10;
  P.TabWidth = 8;
  return P;
}

struct AsciiPrint : testing::Test {
  TempDir Tmp;
  TextParams Params = LetterParams();
  int Result = -1;

  // The converter settings as the program starts with them.
  void SetUp() override {
    LineSpace = 0.0f;
    flAsciiLatinEncoding = flEuroFont = 1;
    flAutoFormat = flMultiPrint = flAsciiConvertNonPrintable = 0;
    pPPDFontList = nullptr;
  }

  // The PostScript for the document Text (converted from a file).
  std::string Convert(const std::string& Text, const char* pTitle = "doc.txt") {
    std::string In = Tmp / "in.txt", Out = Tmp / "out.ps";
    WriteFile(In, Text);
    FILE* f = fopen(Out.c_str(), "w");
    Result = AsciiPrintTo(f, In.c_str(), pTitle, &Params);
    fclose(f);
    return ReadFile(Out);
  }

  // The lines "(...) l" of the output, joined by line feeds.
  static std::string Shown(const std::string& Ps) {
    std::string Lines;
    size_t p = 0;
    while ((p = Ps.find("\n(", p)) != std::string::npos) {
      size_t e = Ps.find(") l\n", p);
      Lines += Ps.substr(p + 2, e - p - 2) + "\n";
      p = e;
    }
    return Lines;
  }

  // Output with a job header in front, ready for ghostscript.
  std::string PsFile(const std::string& Text, int Width = 612, int Height = 792) {
    std::string Ps = Tmp / "job.ps";
    WriteFile(Ps, TextJobHeader(Width, Height) + Convert(Text));
    return Ps;
  }
};

const char DefaultProlog[] =
    "%%Title: doc.txt\n"
    "/ip { 18.000000 764.000000 moveto } bind def\n"
    "/l { show 18.000000 currentpoint exch pop 10.000000 sub moveto } bind def\n"
    "/Courier findfont dup length dict begin {1 index /FID ne {def}{pop pop} ifelse} forall "
    "/Encoding ISOLatin1Encoding def currentdict end /Courier-ISOLatin1 exch definefont pop\n"
    "/RESDict 12 dict def /RES { RESDict begin /nc exch def /nfn exch def /bfn exch def "
    "/bfd bfn findfont def   /nf bfd maxlength dict def   bfd   { exch dup /FID ne      "
    "{ dup /Encoding eq      { exch dup length array copy nf 3 1 roll put }         "
    "{ exch nf 3 1 roll put }      ifelse     } {pop pop} ifelse   } forall   nf "
    "/FontName nfn put   nc aload pop   nc length 2 idiv { nf /Encoding get 3 1 roll "
    "put } repeat   nfn nf definefont pop   end } def /euc [ 8#244 /Euro ] def \n"
    "/Courier-ISOLatin1 /Courier-ISOLatin1-euc euc RES \n"
    "/Courier-ISOLatin1-euc findfont 10.000000 scalefont setfont\n";

TEST_F(AsciiPrint, WholeProgramForOneLine) {
  EXPECT_EQ(std::string(DefaultProlog) +
                "%%Page: 1\n%%BeginPageSetup\nip\n%%EndPageSetup\n"
                "(a\\(b\\)c\\\\d) l\n"
                "showpage\n%%Trailer\n%%Pages: 1\n%%EOF\n",
            Convert("a(b)c\\d\n"));
  EXPECT_EQ(1, Result);
}

TEST_F(AsciiPrint, FontChoice) {
  char Times[] = "Times-Roman", Bad[] = "Courier) show (x", List[] = "Helvetica,Times-Roman";
  // Plain font name without Latin-1; Latin-1 without the euro copy.
  flAsciiLatinEncoding = 0;
  Params.pFont = Times;
  std::string Ps = Convert("x\n");
  EXPECT_NE(std::string::npos, Ps.find("\n/Times-Roman findfont 10.000000 scalefont setfont\n"));
  EXPECT_EQ(std::string::npos, Ps.find("ISOLatin1"));
  flAsciiLatinEncoding = 1;
  flEuroFont = 0;
  Ps = Convert("x\n");
  EXPECT_NE(std::string::npos, Ps.find("/Times-Roman-ISOLatin1 exch definefont pop\n"
                                       "/Times-Roman-ISOLatin1 findfont 10.000000 scalefont"));
  // A font the PPD does not list, and text that is no PostScript name, give Courier.
  pPPDFontList = List;
  EXPECT_NE(std::string::npos, Convert("x\n").find("/Times-Roman-ISOLatin1 findfont"));
  Params.pFont = List;
  EXPECT_NE(std::string::npos, Convert("x\n").find("/Courier-ISOLatin1 findfont"));
  pPPDFontList = nullptr;
  Params.pFont = Bad;
  CaptureStderr Err;
  Ps = Convert("x\n");
  EXPECT_NE(std::string::npos, Ps.find("/Courier-ISOLatin1 findfont"));
  EXPECT_EQ(std::string::npos, Ps.find("show (x"));
  EXPECT_EQ("WARNING: text font \"Courier) show (x\" is not a PostScript name; Courier is used\n",
            Err.Text());
}

TEST(GetMaxLineLen, LetterAndA4) {
  // (612 - 18 - 18) * 100 / 600 = 96 characters at 10 points on Letter.
  EXPECT_EQ(96, GetMaxLineLen(612, 18, 18, 10));
  EXPECT_EQ(160, GetMaxLineLen(612, 18, 18, 6));
  EXPECT_EQ(96, GetMaxLineLen(612, 18.9f, 18.9f, 10));  // whole points of the margins
  EXPECT_EQ(126, GetMaxLineLen(792, 18, 18, 10));       // landscape
  EXPECT_EQ(1, GetMaxLineLen(100, 60, 60, 10));         // never below one
}

TEST(GetFontSizeIndex, Table) {
  const struct { int Size, Want; } Cases[] = {
      {1, 4}, {4, 4}, {10, 10}, {15, 15}, {16, 16}, {17, 16}, {18, 18}, {39, 38}, {40, 40}, {99, 40},
  };
  for (const auto& c : Cases)
    EXPECT_EQ(c.Want, aFontSize[GetFontSizeIndex(c.Size)]) << "size " << c.Size;
}

TEST_F(AsciiPrint, LetterLineHolds96Characters) {
  std::string Line96(96, 'x');
  EXPECT_EQ(Line96 + "\n", Shown(Convert(Line96 + "\n")));
  // One more character goes on a line of its own (no blank to break at).
  EXPECT_EQ(Line96 + "\ny\n", Shown(Convert(Line96 + "y\n")));
  // Escaped characters count once.
  std::string Parens(48, '(');
  Parens += std::string(48, ')');
  std::string Esc;
  for (char c : Parens) Esc += std::string("\\") + c;
  EXPECT_EQ(Esc + "\n", Shown(Convert(Parens + "\n")));
}

TEST_F(AsciiPrint, WrapsAtTheLastBlankKeepingIndentation) {
  std::string Text = "   " + std::string(80, 'a') + " " + std::string(20, 'b') + "\n";
  EXPECT_EQ("   " + std::string(80, 'a') + "\n   " + std::string(20, 'b') + "\n",
            Shown(Convert(Text)));
  // An indentation of half a line or more is not repeated.
  Text = std::string(50, ' ') + std::string(30, 'a') + " " + std::string(20, 'b') + "\n";
  EXPECT_EQ(std::string(50, ' ') + std::string(30, 'a') + "\n" + std::string(20, 'b') + "\n",
            Shown(Convert(Text)));
  // A blank only inside the indentation is no place to break.
  Text = "  " + std::string(100, 'c') + "\n";
  EXPECT_EQ("  " + std::string(94, 'c') + "\n" + std::string(6, 'c') + "\n", Shown(Convert(Text)));
}

// Escapes before the break of a wrapped line belong to the broken part: the
// continuation line holds no more characters than any other line, and
// nothing the pages show crosses the right margin.
TEST_F(AsciiPrint, WrappedLineWithEscapesStaysInsideTheMargin) {
  std::string Escaped;
  for (int i = 0; i < 20; i++) Escaped += "(\\)";
  // 90 characters, 60 of them escaped, then the break.
  std::string Text = Escaped + std::string(30, 'a') + " " + std::string(200, 'b') + "\n";
  std::string Esc;
  for (char c : Escaped) Esc += std::string("\\") + c;
  EXPECT_EQ(Esc + std::string(30, 'a') + "\n" + std::string(96, 'b') + "\n" + std::string(96, 'b') + "\n" +
                std::string(8, 'b') + "\n",
            Shown(Convert(Text)));
  if (!HaveGs()) GTEST_SKIP() << "no ghostscript";
  double Box[4];
  ASSERT_TRUE(GsMarkedBox(PsFile(Text), Box));
  EXPECT_LE(Box[2], 612.0 - Params.RightMargin) << "right edge of the marks";
  EXPECT_GE(Box[0], Params.LeftMargin) << "left edge of the marks";
}

TEST_F(AsciiPrint, TabsFollowShownColumns) {
  Params.TabWidth = 4;
  EXPECT_EQ("a   b\n\\(   c\n        d\n", Shown(Convert("a\tb\n(\tc\n\t\td\n")));
}

TEST_F(AsciiPrint, NonPrintableBytes) {
  std::string Text = "caf\xe9\r";
  Text += '\0';
  Text += "\x04\x1b\n";
  // NUL, Ctrl-D and ESC always go out as octal, other bytes unchanged.
  EXPECT_EQ("caf\xe9\r\\000\\004\\033\n", Shown(Convert(Text)));
  flAsciiConvertNonPrintable = 1;
  EXPECT_EQ("caf\\351\\015\\000\\004\\033\n", Shown(Convert(Text)));
  // An octal escape counts as one character of the line.
  std::string Wide(96, '\xe9');
  std::string Want;
  for (int i = 0; i < 96; i++) Want += "\\351";
  EXPECT_EQ(Want + "\n", Shown(Convert(Wide + "\n")));
}

TEST_F(AsciiPrint, PagesAndFormFeeds) {
  const char PageStart[] = "%%Page: 2\n%%BeginPageSetup\nip\n%%EndPageSetup\n(b) l\n";
  // A form feed ends the page; one at the end leaves no empty page.
  std::string Ps = Convert("a\fb\f");
  EXPECT_NE(std::string::npos, Ps.find("(a) l\nshowpage\n" + std::string(PageStart)));
  EXPECT_NE(std::string::npos, Ps.find("(b) l\nshowpage\n%%Trailer\n%%Pages: 2\n%%EOF\n"));
  // 75 lines fit a Letter page at 10 points: 764 down to 24.
  std::string Lines;
  for (int i = 0; i < 76; i++) Lines += "x\n";
  Ps = Convert(Lines);
  EXPECT_NE(std::string::npos, Ps.find("%%Pages: 2\n"));
  EXPECT_EQ(75, int(Ps.find("showpage") - Ps.find("%%Page: 1")) / 6 - 7);
  // A form feed right after a full page adds no empty page; a second one does.
  Lines.resize(75 * 2);
  Ps = Convert(Lines + "\f");
  EXPECT_NE(std::string::npos, Ps.find("%%Pages: 1\n"));
  Ps = Convert(Lines + "\f\fz\n");
  EXPECT_NE(std::string::npos, Ps.find("%%Page: 2\n%%BeginPageSetup\nip\n%%EndPageSetup\n() l\nshowpage\n%%Page: 3\n"));
  EXPECT_NE(std::string::npos, Ps.find("%%Pages: 3\n"));
  // Nothing at all gives no page.
  Ps = Convert("");
  EXPECT_EQ(std::string::npos, Ps.find("%%Page:"));
  EXPECT_NE(std::string::npos, Ps.find("%%Pages: 0\n"));
}

TEST_F(AsciiPrint, LongLinesShrinkTheFont) {
  flAutoFormat = 1;
  // 150 characters on Letter portrait: 6 points holds 160 per line.
  std::string Ps = Convert(std::string(150, 'x') + "\n");
  EXPECT_NE(std::string::npos,
            Ps.find("/Courier-ISOLatin1-euc findfont 6.000000 scalefont setfont\n"));
  EXPECT_EQ(std::string(150, 'x') + "\n", Shown(Ps));
  // A single short line spreads to double spacing; the procedures follow.
  EXPECT_NE(std::string::npos, Ps.find("/ip { 18.000000 762.000000 moveto } bind def\n"
                                       "/Courier-ISOLatin1-euc findfont 6.000000 scalefont "
                                       "setfont\n/l { show 18.000000 currentpoint exch pop "
                                       "12.000000 sub moveto } bind def\n%%Page: 1\n"));
  // Far too long a line stops at 4 points.
  Ps = Convert(std::string(1000, 'x') + "\n");
  EXPECT_NE(std::string::npos, Ps.find(" 4.000000 scalefont setfont\n"));
  // A set spacing is kept.
  LineSpace = 0.5f;
  Ps = Convert(std::string(150, 'x') + "\n");
  EXPECT_NE(std::string::npos, Ps.find("exch pop 9.000000 sub moveto"));
}

TEST_F(AsciiPrint, AutoFormatFitsTheLongestPage) {
  flAutoFormat = 1;
  // 80 lines do not fit at 10 points (75): spacing stays 0.0 and the size 10.
  std::string Lines;
  for (int i = 0; i < 80; i++) Lines += "line\n";
  std::string Ps = Convert(Lines);
  EXPECT_NE(std::string::npos, Ps.find("exch pop 10.000000 sub moveto } bind def\n%%Page: 1"));
  // 50 lines: 756 / 15 = 50 at spacing 0.5, 756 / 16 = 47 at 0.6.
  Lines.clear();
  for (int i = 0; i < 50; i++) Lines += "line\n";
  Lines += "\fshort page\n";
  Ps = Convert(Lines);
  EXPECT_NE(std::string::npos, Ps.find("exch pop 15.000000 sub moveto } bind def\n%%Page: 1"));
  EXPECT_NE(std::string::npos, Ps.find("%%Pages: 2\n"));
}

TEST_F(AsciiPrint, NothingCarriesOverToTheNextDocument) {
  flAutoFormat = 1;
  Convert(std::string(150, 'x') + "\n");
  std::string Ps = Convert("short\n");
  EXPECT_NE(std::string::npos, Ps.find(" 10.000000 scalefont setfont\n"));
  EXPECT_EQ(0.0f, LineSpace);
  flAutoFormat = 0;
  Ps = Convert("a\n");
  EXPECT_NE(std::string::npos, Ps.find("exch pop 10.000000 sub moveto"));
  EXPECT_NE(std::string::npos, Ps.find("%%Page: 1\n"));
}

TEST_F(AsciiPrint, Landscape) {
  Params.Orientation = 1;
  std::string Ps = Convert("x\n");
  // The first line sits below the top of the turned page (its width).
  EXPECT_NE(std::string::npos,
            Ps.find("/ip { 612.000000 0 translate 90 rotate 18.000000 584.000000 moveto } "
                    "bind def\n"));
  Params.Rotation = 0;
  EXPECT_NE(std::string::npos,
            Convert("x\n").find("/ip { 0 792.000000 translate -90 rotate 18.000000 "
                                "584.000000 moveto } bind def\n"));
  // 126 characters per line along the long side.
  EXPECT_EQ(std::string(126, 'y') + "\ny\n", Shown(Convert(std::string(127, 'y') + "\n")));
}

TEST_F(AsciiPrint, LongLineWithoutLineEndAndNul) {
  std::string Text(1 << 20, 'q');
  Text[5000] = '\0';
  std::string Ps = Convert(Text);
  EXPECT_EQ(1, Result);
  EXPECT_NE(std::string::npos, Ps.find("\\000"));
  // 1048576 characters at 96 a line: 10923 lines, 146 pages of 75.
  EXPECT_NE(std::string::npos, Ps.find("%%Pages: 146\n"));
  // Blanks and tabs past the end of a line do not pile up in the line.
  for (char Blank : {' ', '\t'}) {
    Ps = Convert("x" + std::string(1 << 22, Blank) + "y\n");
    EXPECT_EQ("x" + std::string(Blank == ' ' ? 95 : 191, ' ') + "\ny\n", Shown(Ps))
        << int(Blank);
  }
  // A tab right after a full line goes with the text carried to the next.
  EXPECT_EQ(std::string(90, 'a') + "\nzzzzz        b\n",
            Shown(Convert(std::string(90, 'a') + " zzzzz\tb\n")));
}

TEST_F(AsciiPrint, ParametersBeyondReason) {
  const double Nan = std::nan("");
  const struct {
    const char* Name;
    void (*Spoil)(TextParams*);
    const char* Want;  // in the output
  } Cases[] = {
      {"no numbers", [](TextParams* p) { p->PageWidth = p->LeftMargin = p->FontSize = std::nan(""); },
       "/ip { 18.000000 764.000000 moveto }"},
      {"huge", [](TextParams* p) { p->TopMargin = p->FontSize = 1e30; p->TabWidth = 1 << 30; },
       " 1000.000000 scalefont setfont"},
      {"negative", [](TextParams* p) { p->PageHeight = -1; p->TopMargin = -5; p->TabWidth = -1; },
       "/ip { 18.000000 764.000000 moveto }"},
  };
  for (const auto& c : Cases) {
    Params = LetterParams();
    c.Spoil(&Params);
    LineSpace = static_cast<float>(Nan);
    std::string Ps = Convert("a\tb\n" + std::string(300, 'x') + "\n");
    EXPECT_EQ(1, Result) << c.Name;
    EXPECT_NE(std::string::npos, Ps.find(c.Want)) << c.Name << "\n" << Ps;
  }
}

// The title stays one 7-bit comment line: control bytes become ?, a title
// with other bytes (UTF-8) a PostScript string.
TEST_F(AsciiPrint, TitleStaysOneComment) {
  const struct { const char* Title; const char* Want; } Cases[] = {
      {"a\nshowpage\n", "%%Title: a?showpage?\n"},
      {"Gr\xc3\xbc\xc3\x9f" "e (1).txt", "%%Title: (Gr\\303\\274\\303\\237e \\0501\\051.txt)\n"},
      {"plain (1).txt", "%%Title: plain (1).txt\n"},
  };
  for (const auto& c : Cases) EXPECT_EQ(0u, Convert("x\n", c.Title).find(c.Want)) << c.Title;
}

TEST_F(AsciiPrint, UnreadableDocuments) {
  const struct { std::string Path; const char* Want; } Cases[] = {
      {Tmp / "missing", "Error: couldn't open input file %s\n"},
      {Tmp.Path, "Error: couldn't open input file %s\n"},
  };
  for (const auto& c : Cases) {
    CaptureStderr Err;
    FILE* f = tmpfile();
    EXPECT_EQ(0, AsciiPrintTo(f, c.Path.c_str(), "t", &Params)) << c.Path;
    fclose(f);
    char Want[512];
    snprintf(Want, sizeof Want, c.Want, c.Path.c_str());
    EXPECT_EQ(Want, Err.Text());
  }
}

TEST_F(AsciiPrint, StandardInputWithAutoFormatFromAPipe) {
  flAutoFormat = 1;
  int Pipe[2];
  ASSERT_EQ(0, pipe(Pipe));
  std::string Text = std::string(150, 'x') + "\nend\n";
  ASSERT_EQ(ssize_t(Text.size()), write(Pipe[1], Text.data(), Text.size()));
  close(Pipe[1]);
  int Saved = dup(0);
  dup2(Pipe[0], 0);
  close(Pipe[0]);
  FILE* f = tmpfile();
  EXPECT_EQ(1, AsciiPrintTo(f, nullptr, "stdin", &Params));
  dup2(Saved, 0);
  close(Saved);
  rewind(f);
  std::string Ps;
  char Buf[4096];
  size_t n;
  while ((n = fread(Buf, 1, sizeof Buf, f)) > 0) Ps.append(Buf, n);
  fclose(f);
  EXPECT_NE(std::string::npos, Ps.find(" 6.000000 scalefont setfont\n"));
  EXPECT_EQ(std::string(150, 'x') + "\nend\n", Shown(Ps));
}

// Ghostscript reads every kind of document: pages counted, text checked.
TEST_F(AsciiPrint, GhostscriptReadsTheOutput) {
  if (!HaveGs()) GTEST_SKIP() << "no ghostscript";
  std::string Many;
  for (int i = 0; i < 160; i++) Many += "line " + std::to_string(i) + "\n";
  const struct {
    const char* Name;
    std::string Text;
    int Orientation;
    unsigned char AutoFormat;
    int Pages;
    std::string Want;  // text on the pages (a line of it)
  } Cases[] = {
      {"plain", "Hello world\nsecond line\n", 0, 0, 1, "Hello world"},
      {"tabs", "a\tb\tc\n", 0, 0, 1, "a       b       c"},
      {"form feeds", "one\ftwo\fthree\f", 0, 0, 3, "three"},
      {"overflow", Many, 0, 0, 3, "line 159"},
      {"latin-1", "gr\xfc\xdf und \xa4\n", 0, 0, 1, "gr\xc3\xbc\xc3\x9f und \xe2\x82\xac"},
      {"utf-8", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xc5\x93 \xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\xa6\n", 0, 0,
       1, "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xc5\x93 \xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\xa6"},
      {"parentheses", "a(b)c\\d\n", 0, 0, 1, "a(b)c\\d"},
      {"long lines", std::string(300, 'w') + " end\n", 0, 0, 1, "end"},
      {"long lines shrunk", std::string(150, 'v') + "\n", 0, 1, 1, std::string(150, 'v')},
      {"landscape", "across the long side\n", 1, 0, 1, "across the long side"},
      {"landscape auto", Many, 1, 1, 3, "line 159"},
  };
  for (const auto& c : Cases) {
    Params.Orientation = c.Orientation;
    flAutoFormat = c.AutoFormat;
    std::string Ps = PsFile(c.Text);
    std::string Log;
    EXPECT_EQ(c.Pages, GsPageCount(Ps, &Log)) << c.Name << "\n" << Log;
    EXPECT_NE(std::string::npos, GsText(Ps).find(c.Want)) << c.Name << "\n" << GsText(Ps);
  }
}

}  // namespace

TEST(TextCodeOf, Utf8Latin1AndSubstitutes) {
  const struct { const char* In; const char* Want; int Replaced; } Cases[] = {
      {"plain", "plain", 0},
      {"Gr\xc3\xbc\xc3\x9f" "e 5 \xe2\x82\xac \xc2\xa3", "Gr\xfc\xdf" "e 5 \x80 \xa3", 0},
      // Quotes, dashes, ligature, per mille, dotless i: the extra glyphs.
      {"\xe2\x80\x9e" "a\xe2\x80\x9c\xe2\x80\x94\xef\xac\x81\xe2\x80\xb0\xc4\xb1",
       "\x8d" "a\x8b\x8f\x93\x92\x9f", 0},
      // Not in the fonts: CJK, a C1 control; a byte order mark shows nothing.
      {"\xe4\xbd\xa0" "x\xc2\x85\xef\xbb\xbf", "?x?", 2},
      // Not UTF-8 (Latin-1, an overlong form, a cut sequence): Latin-1,
      // its control bytes 128..159 as '?'.
      {"caf\xe9", "caf\xe9", 0},
      {"\xc0\xaf\xe9", "\xc0\xaf\xe9", 0},
      {"\xe2\x82", "\xe2?", 1},
  };
  for (const auto& c : Cases) {
    int Replaced = -1;
    EXPECT_EQ(c.Want, TextCodeOf(c.In, &Replaced)) << "text '" << c.In << "'";
    EXPECT_EQ(c.Replaced, Replaced) << "text '" << c.In << "'";
  }
  EXPECT_EQ("", TextCodeOf(nullptr));
}

TEST_F(AsciiPrint, Utf8DocumentPrintsInTheTextCode) {
  Params.TabWidth = 4;
  CaptureStderr Err;
  // A character is one column for tabs and line length, whatever its bytes.
  std::string Ps = Convert("\xc3\xa4\tb\n\xe2\x82\xac\xe4\xbd\xa0\xe4\xbd\xa0\n");
  EXPECT_EQ(std::string::npos, Ps.find("-ISOLatin1"));
  EXPECT_NE(std::string::npos, Ps.find("/Encoding " + std::string(TextCodeEncoding) +
                                       " def currentdict end /Courier-TextCode exch definefont"));
  EXPECT_NE(std::string::npos, Ps.find("/Courier-TextCode findfont 10.000000 scalefont"));
  // Named by the document's name, not by the (perhaps temporary) path read.
  EXPECT_EQ("WARNING: doc.txt: 2 characters the printer's fonts do not hold are printed as ?\n", Err.Text());
  EXPECT_EQ("\xe4   b\n\x80??\n", Shown(Ps));
}

TEST_F(AsciiPrint, Utf8LinesCountCharacters) {
  std::string Line;
  for (int i = 0; i < 97; i++) Line += "\xc3\xa9";
  std::string Want(96, '\xe9');
  EXPECT_EQ(Want + "\n\xe9\n", Shown(Convert(Line + "\n")));
  // Automatic formatting measures characters too: 96 fit at 10 points.
  flAutoFormat = 1;
  EXPECT_NE(std::string::npos,
            Convert(Line.substr(0, 192) + "\n").find("findfont 10.000000 scalefont"));
}


// The encoding the PostScript builds holds, code by code, the glyph the
// table names, and Courier draws every one of them (a misspelt name would
// print as nothing).
TEST(TextCodeGlyph, EncodingAndCourierAgree) {
  if (!HaveGs()) GTEST_SKIP() << "no gs";
  std::string Names;
  for (int Code = 0; Code < 256; Code++)
    Names += TextCodeGlyph(Code) ? std::string("/") + TextCodeGlyph(Code) + " " : "/.notdef ";
  TempDir Tmp;
  WriteFile(Tmp / "enc.ps", "/Want [" + Names + "] def /Got " + TextCodeEncoding +
                                " def /Glyphs /Courier findfont /CharStrings get def\n"
                                "0 1 255 { /c exch def Want c get Got c get ne { (differs ) print c == } if\n"
                                "  Want c get dup /.notdef ne { Glyphs exch known not { (missing ) print c == } if }"
                                " { pop } ifelse } for (done) = quit\n");
  std::string Out;
  ASSERT_EQ(0, RunGs({"-sDEVICE=nullpage", Tmp / "enc.ps"}, &Out)) << Out;
  EXPECT_EQ("done\n", Out);
  EXPECT_EQ(nullptr, TextCodeGlyph(31));
  EXPECT_STREQ("quotesingle", TextCodeGlyph('\''));
  EXPECT_STREQ("Euro", TextCodeGlyph(128));
  EXPECT_EQ(nullptr, TextCodeGlyph(256));
}

// A document copied into the text code: UTF-8 decoded (a character cut by
// the 64 KiB read block included), Latin-1 byte for byte with its control
// bytes as '?'; the count is of UTF-8 characters the fonts lack.
TEST(CopyInTextCode, Utf8AndLatin1Documents) {
  std::string Long(64 * 1024 - 1, 'a');
  const struct {
    std::string In, Want;
    int Utf8;
    long Replaced;
  } Cases[] = {
      {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xe4\xbd\xa0\xef\xbb\xbf\n", "Gr\xfc\xdf" "e \x80 ?\n", 1, 1},
      {Long + "\xe2\x80\x94|", Long + "\x8f|", 1, 0},
      {"caf\xe9 \x80\x9f\n", "caf\xe9 ??\n", 0, 0},
      {"plain\n", "plain\n", 0, 0},
      {"", "", 0, 0},
  };
  TempDir Tmp;
  for (const auto& c : Cases) {
    WriteFile(Tmp / "in", c.In);
    UniqueFd In(open((Tmp / "in").c_str(), O_RDONLY));
    UniqueFd Out(open((Tmp / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    int Utf8 = -1;
    EXPECT_EQ(c.Replaced, CopyInTextCode(In.Get(), Out.Get(), &Utf8)) << c.In.substr(0, 20);
    EXPECT_EQ(c.Utf8, Utf8) << c.In.substr(0, 20);
    EXPECT_TRUE(ReadFile(Tmp / "out") == c.Want) << c.In.substr(0, 20);
  }
  // A descriptor that cannot be read.
  UniqueFd Dir(open(Tmp.Path.c_str(), O_RDONLY | O_DIRECTORY));
  EXPECT_EQ(-1, CopyInTextCode(Dir.Get(), 1));
}
