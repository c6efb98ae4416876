// PageSet_test.cc - page ranges, pages per sheet and reverse order on
// documents with and without page comments; ghostscript counts the sheets
// and reads the text of the pages that were kept.
#include "driver/PageSet.h"

#include <fstream>
#include <string>

#include "tests/GsUtil.h"
#include "tests/TestUtil.h"

namespace {

TEST(ValidPageRanges, Forms) {
  const struct {
    const char* pText;
    int Want;
  } Cases[] = {{"", 1},      {"1", 1},     {"1-3,7", 1}, {"5-", 1},    {"2-2", 1},  {"0", 0},
               {"3-1", 0},   {"1,,2", 0},  {"a", 0},     {"1-3,", 0},  {"1 - 3", 0}, {"-3", 0},
               {"1-0", 0},   {"1--2", 0},  {"1234567890", 0}};
  for (const auto& c : Cases) EXPECT_EQ(c.Want, ValidPageRanges(c.pText)) << "'" << c.pText << "'";
  EXPECT_EQ(0, ValidPageRanges(nullptr));
}

TEST(PageInRanges, Pages) {
  const struct {
    const char* pRanges;
    int Page, Want;
  } Cases[] = {{"1-3,7", 1, 1}, {"1-3,7", 3, 1}, {"1-3,7", 4, 0}, {"1-3,7", 7, 1}, {"1-3,7", 8, 0},
               {"5-", 4, 0},    {"5-", 500, 1},  {"", 9, 1},      {"2", 2, 1},     {"2", 1, 0}};
  for (const auto& c : Cases) EXPECT_EQ(c.Want, PageInRanges(c.pRanges, c.Page)) << c.pRanges << " " << c.Page;
}

TEST(TakePageSetWord, WordsAndRefusals) {
  PageSet Set = {{0}, 1, 0};
  EXPECT_EQ(1, TakePageSetWord(&Set, "page-ranges=1-3,7"));
  EXPECT_STREQ("1-3,7", Set.Ranges);
  EXPECT_EQ(1, TakePageSetWord(&Set, "number-up=4"));
  EXPECT_EQ(4, Set.Nup);
  EXPECT_EQ(1, TakePageSetWord(&Set, "outputorder=reverse"));
  EXPECT_EQ(1, Set.flReverse);
  // Refused values leave the set as it was.
  for (const char* p : {"page-ranges=x", "number-up=3", "outputorder=backwards", "page-ranges=3-1"})
    EXPECT_EQ(-1, TakePageSetWord(&Set, p)) << p;
  EXPECT_STREQ("1-3,7", Set.Ranges);
  EXPECT_EQ(4, Set.Nup);
  EXPECT_EQ(1, Set.flReverse);
  EXPECT_EQ(1, TakePageSetWord(&Set, "outputorder=normal"));
  EXPECT_EQ(0, Set.flReverse);
  EXPECT_EQ(0, TakePageSetWord(&Set, "Duplex=None"));
  EXPECT_EQ(0, TakePageSetWord(&Set, "number-up"));
  EXPECT_EQ(-1, TakePageSetWord(&Set, ("page-ranges=" + std::string(130, '1')).c_str()));
}

// A document of Pages pages, each showing "Page <n>", with an embedded
// document on page 2 whose own page comment is no page of this one.
std::string Doc(int Pages) {
  std::string d = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(Pages) + "\n%%EndComments\n";
  d += "%%BeginProlog\n/F { /Helvetica findfont 24 scalefont setfont } bind def\n%%EndProlog\n";
  for (int i = 1; i <= Pages; i++) {
    d += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\nF 72 700 moveto (Page " + std::to_string(i) +
         ") show\n";
    if (i == 2) d += "%%BeginDocument: inner.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%Page: 1 1\n%%EndDocument\n";
    d += "showpage\n";
  }
  return d + "%%Trailer\n%%EOF\n";
}

TEST(ArrangePages, RangeInReverseKeepsPrologAndTrailer) {
  PageSet Set = {"2-3", 1, 1};
  std::string Out;
  ASSERT_EQ(1, ArrangePages(Doc(3), &Set, 0, &Out));
  EXPECT_EQ(
      "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
      "%%BeginProlog\n/F { /Helvetica findfont 24 scalefont setfont } bind def\n%%EndProlog\n"
      "%%Page: 1 1\nF 72 700 moveto (Page 3) show\nshowpage\n"
      "%%Page: 2 2\nF 72 700 moveto (Page 2) show\n"
      "%%BeginDocument: inner.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%Page: 1 1\n%%EndDocument\nshowpage\n"
      "%%Trailer\n%%EOF\n",
      Out);
}

TEST(ArrangePages, WithoutPageCommentsNothingChanges) {
  PageSet Set = {"1", 2, 1};
  std::string Out = "untouched";
  const char* const Docs[] = {"%!PS\n/F {} def\nshowpage\n", "%!PS-Adobe-3.0\n%%EndComments\nshowpage\n",
                              "plain text\n", ""};
  for (const char* d : Docs) {
    EXPECT_EQ(0, ArrangePages(d, &Set, 0, &Out)) << d;
    EXPECT_EQ("untouched", Out);
  }
  // The text converter's pages have no header of their own.
  EXPECT_EQ(1, ArrangePages("/ip {} def\n%%Page: 1\nshowpage\n%%Page: 2\nshowpage\n%%Trailer\n", &Set, 1, &Out));
  EXPECT_EQ(std::string::npos, Out.find("%%Page: 2"));
}

// Ghostscript prints the sheets: the number wanted, with the text of the
// pages kept in the order wanted.
TEST(ArrangePages, SheetsInGhostscript) {
  if (!HaveGs()) GTEST_SKIP() << "no ghostscript";
  const struct {
    const char* pRanges;
    int Nup;
    unsigned char flReverse;
    int Sheets;
    // The pages' numbers from the top of each sheet down: two on a sheet
    // are turned, the first one at the bottom (left when read).
    const char* pText;
  } Cases[] = {
      {"1-3,7", 1, 0, 4, "1237"}, {"", 2, 0, 4, "2143657"}, {"", 4, 0, 2, "1234567"},
      {"", 1, 1, 7, "7654321"},   {"2-", 4, 1, 2, "672345"},
  };
  TempDir Dir;
  for (const auto& c : Cases) {
    PageSet Set = {{0}, c.Nup, c.flReverse};
    snprintf(Set.Ranges, sizeof Set.Ranges, "%s", c.pRanges);
    std::string Out;
    ASSERT_EQ(1, ArrangePages(Doc(7), &Set, 0, &Out));
    std::string Path = Dir.Path + "/out.ps";
    std::ofstream(Path) << Out;
    EXPECT_EQ(c.Sheets, GsPageCount(Path)) << c.pRanges << " " << c.Nup;
    std::string Text = GsText(Path), Order;
    for (size_t p = 0; (p = Text.find("Page ", p)) != std::string::npos; p += 5) Order += Text[p + 5];
    EXPECT_EQ(c.pText, Order) << c.pRanges << " " << c.Nup << " " << Text;
  }
}

}  // namespace
