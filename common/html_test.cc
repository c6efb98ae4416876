// Tests of the help renderer: entities, pages and anchors, the 132-column
// layout with lists and tables, link following and the back history.
#include "common/html.h"

#include <string>

#include "common/List.h"
#include "common/MemMgr.h"
#include "common/utils.h"
#include "tests/TestUtil.h"

namespace {

std::string Render(const char* pHtml) {
  HtmlReset();
  char* p = HtmlRenderText(pHtml);
  std::string s = p ? p : "(null)";
  PutMem(p);
  return s;
}

// The current page's text.
std::string Shown() {
  HtmlPage* p = HtmlCurrentPage();
  return p && p->pText ? p->pText : "(none)";
}

// The character offset of Text in the current page.
int At(const char* pText) { return static_cast<int>(Shown().find(pText)); }

}  // namespace

TEST(ParseHtml, EntitiesAndWhiteSpace) {
  const struct {
    const char* Html;
    const char* Want;
  } Cases[] = {
      {"<html><body>&nbsp;</body></html>", "\xa0\n"},
      {"<html><body>&#65;&#66;C</body></html>", "ABC\n"},
      {"<html><body>&quot;x&quot; &yuml;</body></html>", "\"x\" \xff\n"},
      {"<html><body>&#0;&#256;&#9999;&amp;&bogus;</body></html>", "&#0;&#256;&#9999;&amp;&bogus;\n"},
      {"<html><body>  two \t\n words  </body></html>", "two words\n"},
      {"<html><body>a<br>b<p>c</p>d</body></html>", "a\nb\nc\nd\n"},
      {"<html><body><h1>Title</h1>text</body></html>", "\nTitle\n\ntext\n"},
      {"<html><body><ol><li>one<li>two</ol>end</body></html>", "\n   1. one\n   2. two\nend\n"},
  };
  for (const auto& c : Cases) EXPECT_EQ(c.Want, Render(c.Html)) << c.Html;
}

TEST(BuildTextImage, TitleCentredAndLongTextWraps) {
  // A word wider than the 80 columns of a help screen is cut there.
  std::string Long(140, 'x');
  std::string Html = "<html><head><title>Help</title></head><body>" + Long + "</body></html>";
  EXPECT_EQ(std::string(38, ' ') + "Help\n\n" + std::string(80, 'x') + "\n" + std::string(60, 'x') + "\n",
            Render(Html.c_str()));
  // A title wider than 80 columns starts at column 0.
  std::string Wide = "<html><head><title>" + std::string(90, 't') + "</title></head><body>x</body></html>";
  EXPECT_EQ(std::string(90, 't') + "\n\nx\n", Render(Wide.c_str()));
}

// Running text breaks at blanks within 80 columns: no word is cut, no line
// starts with the blank it broke at, and a link that fits a line is kept
// whole on the next one.
TEST(BuildTextImage, TextWrapsAtBlanks) {
  std::string Words;
  for (int i = 0; i < 30; i++) Words += "word" + std::to_string(i) + " ";
  std::string Html = "<html><body>" + Words + "</body></html>";
  std::string Text = Render(Html.c_str());
  std::string Joined;
  for (const std::string& Line : SplitWords(Text, "\n")) {
    EXPECT_LE(Line.size(), 80u) << Line;
    EXPECT_NE(' ', Line[0]) << Line;
    Joined += Line + " ";
  }
  EXPECT_EQ(Words, Joined);
  std::string Linked = "<html><body>" + std::string(70, 'a') +
                       " <a href=\"#Paper\">Paper Size</a>.</body></html>";
  EXPECT_EQ(std::string(70, 'a') + "\n<Paper Size>.\n", Render(Linked.c_str()));
}

TEST(DrawTableArea, BorderedTableOfTwoColumns) {
  EXPECT_EQ(
      ",--+------,\n"
      "|ab|cdef  |\n"
      "|--+------|\n"
      "|x |yy    |\n"
      "|  |second|\n"
      "'--+------'\n"
      "after\n",
      Render("<html><body><table border=1><tr><td>ab</td><td>cdef</td></tr>"
             "<tr><td>x</td><td>yy<br>second</td></tr></table>after</body></html>"));
  // Without a border the same area is blank.
  EXPECT_EQ("\n a b\n\n", Render("<html><body><table><tr><td>a</td><td>b</td></tr></table></body></html>"));
  // Padding and a pixel width per column.
  EXPECT_EQ(",---+--------,\n| a | b      |\n'---+--------'\n",
            Render("<html><body><table border=1 cellpadding=7><tr><td>a</td><td width=42>b</td></tr></table>"
                   "</body></html>"));
}

TEST(GoToTarget, PagesAnchorsAndHistory) {
  HtmlReset();
  const char Help[] =
      "<html><body>Contents <a href=\"#intro\">Intro</a> <a href=\"#deep\">Deep</a></body></html>"
      "<html page=\"intro\"><body>Introduction <a href=\"#deep\">more</a></body></html>"
      "<html page=\"other\"><body>line<br><a name=\"deep\">Deep part</a></body></html>"
      "<html SkipPage><body>never shown</body></html>";
  ASSERT_EQ(1, HtmlHelp("help", Help));
  EXPECT_EQ("Contents <Intro><Deep>\n", Shown());
  int Click = At("Intro") + 2;
  HtmlProcessLink(Click);
  EXPECT_EQ("Introduction <more>\n", Shown());
  EXPECT_EQ(0, HtmlTargetPos());  // a page is shown from its top, not at the click's offset
  int Click2 = At("more");
  HtmlProcessLink(Click2);
  EXPECT_EQ("line\nDeep part\n", Shown());
  EXPECT_EQ(5, HtmlTargetPos());  // the anchor's offset
  HtmlProcessLink(0);             // no link there: nothing happens
  EXPECT_EQ("line\nDeep part\n", Shown());
  EXPECT_EQ(5, HtmlTargetPos());
  // Each step back returns to the place that was clicked.
  EXPECT_EQ(1, HtmlSetHistory(-1));
  EXPECT_EQ("Introduction <more>\n", Shown());
  EXPECT_EQ(Click2, HtmlTargetPos());
  EXPECT_EQ(1, HtmlSetHistory(-1));
  EXPECT_EQ("Contents <Intro><Deep>\n", Shown());
  EXPECT_EQ(Click, HtmlTargetPos());
  EXPECT_EQ(0, HtmlSetHistory(-1));
  EXPECT_EQ(0, GoToTarget("#nowhere"));
}

TEST(HtmlHelp, UnreadableInputsAndWebLinks) {
  HtmlReset();
  CaptureStdout Out;
  EXPECT_EQ(0, HtmlHelp("/no/such/help.html", nullptr));
  EXPECT_EQ(0, HtmlHelp("buf", "no html here"));
  EXPECT_EQ(0, HtmlHelp("http://example.invalid/help.html", nullptr));
  EXPECT_EQ("Error in reading HTML file /no/such/help.html\nError reading HTML buffer\n"
            "Error in reading HTML file http://example.invalid/help.html\n",
            Out.Text());
}

TEST(HtmlSetHistory, ContentsIsTheFirstPageOfTheHelpOpenedLast) {
  // Two helps read in one run (the dialog's and the fax window's): Contents
  // stays in the one shown, however many files came before.
  HtmlReset();
  ASSERT_EQ(1, HtmlHelp("dhelp", "<html><body>Printer help</body></html>"));
  ASSERT_EQ(1, HtmlHelp("pbhelp", "<html><body>Fax <a href=\"#two\">more</a></body></html>"
                                   "<html page=\"two\"><body>Fax page two</body></html>"));
  HtmlProcessLink(At("more"));
  EXPECT_EQ("Fax page two\n", Shown());
  EXPECT_EQ(1, HtmlSetHistory(0));
  EXPECT_EQ("Fax <more>\n", Shown());
  // Opened again, the first help is home again.
  ASSERT_EQ(1, HtmlHelp("dhelp", nullptr));
  EXPECT_EQ(0, HtmlSetHistory(0));
  EXPECT_EQ("Printer help\n", Shown());
}
