// ParsePpd_test.cc - the PPD cutter, the option table, constraints and the
// banner copies, on small PPD texts written inline.
#include "driver/ParsePpd.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "driver/Option.h"
#include "tests/TestUtil.h"

namespace {

// Loads Text as a PPD file; the table goes when the fixture does. A text
// without the "*PPD-Adobe:" line a PPD file begins with gets one in front;
// warnings then count lines from the first line of Text all the same.
struct LoadedPpd {
  // Temporary directory that holds t.ppd; FreePpdTable in the destructor body runs before the
  // members, so the table goes before the directory does.
  TempDir Dir;
  std::string Path;
  // Return code of LoadPpdFile. The tests below expect 0 for a loaded file, 1 when the file cannot
  // be opened or is refused, and 2 for a malformed OpenUI or JCLOpenUI line.
  int Result = -1;
  // Everything the load wrote to stderr; output of later calls made by the test itself is not
  // captured here.
  std::string Err;
  int Added = 0;  // lines written before Text
  explicit LoadedPpd(const std::string& Text) {
    Path = Dir / "t.ppd";
    // rfind with position 0 only tests for a prefix. For example, a Text starting "*OpenUI" gives
    // Added = 1, and the header written in front shifts every line down by one.
    Added = Text.rfind("*PPD-Adobe:", 0) == 0 ? 0 : 1;
    WriteFile(Path, (Added ? "*PPD-Adobe: \"4.3\"\n" : "") + Text);
    // The capture lasts until the end of the constructor, so it holds only what LoadPpdFile
    // printed.
    CaptureStderr Cap;
    Result = LoadPpdFile(Path.c_str());
    Err = Cap.Text();
  }
  // Frees the global table so that the next fixture's LoadPpdFile reads its file; while a table is
  // loaded, a second call reads nothing.
  ~LoadedPpd() { FreePpdTable(); }
  // The WARNING lines, with the file's path written as "t.ppd".
  std::string Warnings() const {
    std::string Out;
    size_t Pos = 0;
    // Splits Err at line feeds; a last line without one runs to the end of Err.
    while (Pos < Err.size()) {
      size_t End = Err.find('\n', Pos);
      if (End == std::string::npos) End = Err.size();
      std::string Line = Err.substr(Pos, End - Pos);
      // Only lines beginning "WARNING: " are kept, so ERROR lines and other output are dropped.
      if (Line.rfind("WARNING: ", 0) == 0) {
        // The find is repeated after each replace, so every occurrence of the temporary path
        // becomes "t.ppd", not only the first.
        for (size_t p; (p = Line.find(Path)) != std::string::npos;) Line.replace(p, Path.size(), "t.ppd");
        size_t At = Line.find("t.ppd[");
        // Line numbers are renumbered only when a header was added and the warning carries one; a
        // warning without "t.ppd[" keeps its text.
        if (Added && At != std::string::npos) {
          // The 6 skips "t.ppd[". This End is a new variable scoped to the if block, so the outer
          // End, which is used for Pos, still marks the end of the line. For example, "t.ppd[4]"
          // with Added = 1 becomes "t.ppd[3]".
          size_t Num = At + 6, End = Line.find(']', Num);
          int n = std::stoi(Line.substr(Num, End - Num)) - Added;
          Line.replace(Num, End - Num, std::to_string(n));
        }
        Out += Line + "\n";
      }
      // When the last line had no line feed, End equals Err.size(), and Pos then passes the end
      // and stops the loop.
      Pos = End + 1;
    }
    return Out;
  }
};

// Cuts Text with ParsePpdFileData alone; the buffer is exactly Text's size.
struct CutPpd {
  explicit CutPpd(const std::string& Text) {
    // The parser is given the text's length, not the allocation's, so it may read only Text.size()
    // bytes.
    PpdFileSize = static_cast<long>(Text.size());
    // One byte beyond the text is allocated; memcpy leaves it unwritten, and the parser is not
    // told about it.
    pPpdFileData = static_cast<char*>(GetMem(Text.size() + 1));
    memcpy(pPpdFileData, Text.data(), Text.size());
    // Fills the global PpdEntries and PpdEntryCnt without building items, groups or constraints.
    ParsePpdFileData();
  }
  ~CutPpd() { FreePpdTable(); }
};

// Turns null into "(null)" so that missing fields can be compared as std::string and printed by
// the test macros.
std::string Str(const char* p) { return p ? p : "(null)"; }

PpdItem* Item(const char* pName) { return FetchPpdItemByName(pName); }

std::string OptionNames(PpdItem* pItem) {
  std::string Out;
  // A second argument of 0 starts the walk at the first option, and 1 moves it on; it ends with
  // null. Each name is followed by a blank, which is why the expected lists end in a space.
  for (PpdOption* o = WalkPpdOptions(pItem, 0); o; o = WalkPpdOptions(pItem, 1)) Out += Str(o->Name) + " ";
  return Out;
}

// Every node of the tree walk, as Name(UIType) in walk order.
std::string WalkAll(int Mask, const char* pExclude = nullptr) {
  std::string Out;
  // Mask selects UI types (0xff takes all of them). pExclude is a comma-framed list of group names
  // whose subtrees are skipped, as the GroupsAndTheTree test shows.
  for (PpdNode* n = WalkPpdTable(Mask, 0, pExclude); n; n = WalkPpdTable(Mask, 1, pExclude)) Out += Str(n->Name) + " ";
  return Out;
}

// A4's quoted value spans two lines. The default names the second of three options, so DefaultPos
// is 2. The order dependency is 10.
const char PageSizeBlock[] = R"(*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]>>
setpagedevice"
*PageSize Env10/Envelope #10: "<</PageSize[297 684]>>setpagedevice"
*CloseUI: *PageSize
)";

}  // namespace

// --------------------------------------------------------------- the cutter
TEST(ParsePpdFileData, CutsOneLineIntoFields) {
  // Class is the line kind the cutter assigns. The cases show 0 for ordinary lines, 1 OpenUI, 2
  // CloseUI, 3 JCLOpenUI, 5 End, 8 UIConstraints, 10 OpenGroup, 14 JobPatchFile, 15 a query and 16
  // a Default line. For the query and Default kinds the prefix is stripped from Keyword.
  const struct {
    const char* Line;
    const char *Keyword, *Option, *Translation, *Value;
    int Class;
  } Cases[] = {
      {"*PageSize Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n", "PageSize", "Letter", "US Letter",
       "<</PageSize[612 792]>>setpagedevice", 0},
      {"*OpenUI *PageSize/Media Size: PickOne\n", "OpenUI", "PageSize", "Media Size", "PickOne", 1},
      {"*CloseUI: *PageSize\n", "CloseUI", nullptr, nullptr, "*PageSize", 2},
      {"*JCLOpenUI *JCLPasscode: PickOne\n", "JCLOpenUI", "JCLPasscode", nullptr, "PickOne", 3},
      {"*End\n", "End", nullptr, nullptr, nullptr, 5},
      {"*UIConstraints: *Duplex *InputSlot Manual\n", "UIConstraints", nullptr, nullptr, "*Duplex *InputSlot Manual",
       8},
      {"*OpenGroup: InstallableOptions/Options Installed\n", "OpenGroup", nullptr, nullptr,
       "InstallableOptions/Options Installed", 10},
      {"*JobPatchFile 1: \"code\"\n", "JobPatchFile", "1", nullptr, "code", 14},
      {"*?PageSize: \"save\"\n", "PageSize", nullptr, nullptr, "save", 15},
      {"*DefaultPageSize: A4\n", "PageSize", nullptr, nullptr, "A4", 16},
      // Keywords and options run on over punctuation to the white space.
      {"*HPOption_Duplexer True/Installed: \"\"\n", "HPOption_Duplexer", "True", "Installed", "", 0},
      {"*Foo.Bar-x A4.Transverse+: y\n", "Foo.Bar-x", "A4.Transverse+", nullptr, "y", 0},
      // CRLF lines and trailing blanks do not reach the value.
      {"*DefaultDuplex: None \r\n", "Duplex", nullptr, nullptr, "None", 16},
      {"*End\r\n", "End", nullptr, nullptr, nullptr, 5},
      {"*Foo\tBar:\tbaz\n", "Foo", "Bar", nullptr, "baz", 0},
      // A translation escapes the byte after a backslash, so \: stays in it.
      {"*Foo Bar/a\\:b: x\n", "Foo", "Bar", "a\\:b", "x", 0},
  };
  // Each case gets its own CutPpd, and its destructor frees the entries before the next case cuts.
  for (const auto& c : Cases) {
    CutPpd Cut(c.Line);
    // ASSERT stops the test at the first case that does not yield exactly one entry, before
    // PpdEntries[0] is read.
    ASSERT_EQ(1, PpdEntryCnt) << c.Line;
    PpdEntry* e = &PpdEntries[0];
    EXPECT_EQ(Str(c.Keyword), Str(e->Keyword)) << c.Line;
    EXPECT_EQ(Str(c.Option), Str(e->Option)) << c.Line;
    EXPECT_EQ(Str(c.Translation), Str(e->Translation)) << c.Line;
    EXPECT_EQ(Str(c.Value), Str(e->Value)) << c.Line;
    EXPECT_EQ(c.Class, e->Class) << c.Line;
    // Lines are counted from 1.
    EXPECT_EQ(1, e->Line) << c.Line;
  }
}

TEST(ParsePpdFileData, LinesCommentsAndQuotedValues) {
  // Nine physical lines give four entries: the comment lines and the line not starting with an
  // asterisk make none, and the "y" line belongs to Bar's value.
  CutPpd Cut(
      "*PPD-Adobe: \"4.3\"\n"
      "*% a comment with *Keyword: \"x\n"
      "not a keyword line\n"
      "*Foo A: \"two\n"
      "lines with \\\" inside\"\n"
      "*% ends in a backslash \\\n"
      "*Bar: x\\\n"
      "y\n"
      "*Baz: z\n");
  ASSERT_EQ(4, PpdEntryCnt);
  EXPECT_STREQ("PPD-Adobe", PpdEntries[0].Keyword);
  EXPECT_STREQ("Foo", PpdEntries[1].Keyword);
  EXPECT_EQ(4, PpdEntries[1].Line);
  // The quotes are stripped, but the inner line feed and the backslash-quote pair are kept as
  // written.
  EXPECT_STREQ("two\nlines with \\\" inside", PpdEntries[1].Value);
  // A comment ending in a backslash does not swallow the next line; a
  // backslash before the newline continues an unquoted value.
  EXPECT_STREQ("Bar", PpdEntries[2].Keyword);
  EXPECT_EQ(7, PpdEntries[2].Line);
  EXPECT_STREQ("x\\\ny", PpdEntries[2].Value);
  EXPECT_STREQ("Baz", PpdEntries[3].Keyword);
  EXPECT_EQ(9, PpdEntries[3].Line);
}

TEST(ParsePpdFileData, NeverScansPastTheBuffer) {
  // Each text ends where a scan would want to read on: the buffer holds
  // exactly the text, so an overrun shows under the sanitizer build.
  const struct {
    const char* Text;
    int Entries;
  } Cases[] = {
      {"*Foo: x\\", 1},         // trailing backslash, no newline
      {"*Foo: \"open\n", 1},    // unclosed quote
      {"*Foo: \"a\\", 1},       // backslash inside an unclosed quote
      {"*Foo: x\n*Bar: y", 2},  // the last line counts without its newline too
      {"*Foo A/trans\\", 1},    // translation ends in a backslash
      {"*% comment \\", 0},     // comment ends in a backslash
      {"*", 0},                  // no keyword: dropped with a warning
      {"*Foo ", 1},
      {"*Foo *", 1},
      {":", 0},
      {"/", 0},
      {"", 0},
  };
  for (const auto& c : Cases) {
    // A new capture for each case keeps the warnings of cases like "*" out of the test output.
    CaptureStderr Err;
    CutPpd Cut(c.Text);
    EXPECT_EQ(c.Entries, PpdEntryCnt) << "text '" << c.Text << "'";
  }
}

// ----------------------------------------------------------------- loading
TEST(LoadPpdFile, ResultCodes) {
  {
    CaptureStderr Cap;
    // A path that cannot be opened gives 1 and an ERROR line naming the path.
    EXPECT_EQ(1, LoadPpdFile("/nonexistent/x.ppd"));
    EXPECT_EQ("ERROR: couldn't open /nonexistent/x.ppd\n", Cap.Text());
  }
  {
    CaptureStderr Cap;
    // With a null path the message names "Unknown".
    EXPECT_EQ(1, LoadPpdFile(nullptr));
    EXPECT_EQ("ERROR: couldn't open Unknown\n", Cap.Text());
  }
  const struct {
    const char* Text;
    int Want;
  } Cases[] = {
      {"*OpenUI *Foo: PickOne\n*CloseUI: *Foo\n", 0},
      {"*OpenUI: PickOne\n", 2},
      {"*OpenUI *Foo\n", 2},
      {"*OpenGroup: G\n*JCLOpenUI *JCLFoo\n", 2},
      {"", 0},
  };
  for (const auto& c : Cases) {
    LoadedPpd Ppd(c.Text);
    EXPECT_EQ(c.Want, Ppd.Result) << c.Text;
  }
}

TEST(LoadPpdFile, LoadsOnceAndKeepsAFailure) {
  {
    LoadedPpd Ppd("*OpenUI *Foo: PickOne\n*CloseUI: *Foo\n");
    ASSERT_EQ(0, Ppd.Result);
    // A second call reads nothing, whatever file it names.
    EXPECT_EQ(0, LoadPpdFile("/nonexistent/x.ppd"));
    EXPECT_NE(nullptr, Item("Foo"));
  }
  {
    LoadedPpd Ppd("*ModelName: \"M\"\n*OpenUI *Foo: PickOne\n*OpenUI *Bar\n");
    ASSERT_EQ(2, Ppd.Result);
    // A table whose load gave 2 stays loaded, and a second call repeats the 2 without reading
    // again.
    EXPECT_EQ(2, LoadPpdFile(Ppd.Path.c_str()));
    // What was built stays consistent: no count without its options.
    ASSERT_NE(nullptr, Item("ModelName"));
    // ModelName is created before the error on the third line, but holds no options and yields no
    // value.
    EXPECT_EQ(0, Item("ModelName")->OptionCnt);
    EXPECT_EQ(nullptr, GetPpdValue("ModelName"));
  }
  // After a file that could not be opened, the next call reads again.
  {
    CaptureStderr Cap;
    // The fixture above has freed its table; a failed open leaves nothing loaded, so the next load
    // below reads its file.
    EXPECT_EQ(1, LoadPpdFile("/nonexistent/x.ppd"));
  }
  // This fixture lives until the end of the test and frees its table then.
  LoadedPpd Ppd("*OpenUI *Foo: PickOne\n*CloseUI: *Foo\n");
  EXPECT_EQ(0, Ppd.Result);
}

TEST(LoadPpdFile, BuildsItemsAndOptions) {
  LoadedPpd Ppd(PageSizeBlock);
  ASSERT_EQ(0, Ppd.Result);
  PpdItem* p = Item("PageSize");
  ASSERT_NE(nullptr, p);
  EXPECT_STREQ("Media Size", p->Label);
  EXPECT_STREQ("PickOne", p->UITypeText);
  EXPECT_EQ(UITypePickOne, p->UIType);
  // Items outside any OpenGroup belong to the main group, named "MainSelections".
  EXPECT_STREQ("MainSelections", p->GroupName);
  EXPECT_FLOAT_EQ(10.0f, p->OrderDependency);
  EXPECT_STREQ("A4", p->DefaultOption);
  // DefaultPos counts options from 1, so A4, the second of three, gives 2.
  EXPECT_EQ(2, p->DefaultPos);
  ASSERT_EQ(3, p->OptionCnt);
  EXPECT_EQ("Letter A4 Env10 ", OptionNames(p));
  EXPECT_STREQ("US Letter", p->pOptions[0].Label);
  EXPECT_EQ(UITypeOption, p->pOptions[0].UIType);
  EXPECT_STREQ("<</PageSize[595 842]>>\nsetpagedevice", p->pOptions[1].Value);
  // GetPpdOptionPos also counts from 1 and compares names with case, so "letter" finds nothing and
  // gives 0, as a null item does.
  EXPECT_EQ(1, GetPpdOptionPos(p, "Letter"));
  EXPECT_EQ(0, GetPpdOptionPos(p, "letter"));
  EXPECT_EQ(0, GetPpdOptionPos(nullptr, "Letter"));
  EXPECT_EQ(nullptr, FindPpdOption(p, nullptr));
  EXPECT_EQ("", Ppd.Warnings());
}

// Collate's True comes first in the file, yet False is stored first. The True default therefore
// has DefaultPos 2.
TEST(LoadPpdFile, BooleanFalseFirstAndDefaults) {
  LoadedPpd Ppd(R"(*OpenUI *Collate/Collate: Boolean
*DefaultCollate: True
*Collate True/On: "true"
*Collate False/Off: "false"
*CloseUI: *Collate
*OpenUI *Duplex: PickOne
*DefaultDuplex: Nothing
*Duplex None: ""
*Duplex DuplexTumble: ""
*CloseUI: *Duplex
*OpenUI *Note: Text
*CloseUI: *Note
)");
  PpdItem* c = Item("Collate");
  ASSERT_NE(nullptr, c);
  EXPECT_EQ("False True ", OptionNames(c));
  EXPECT_STREQ("Off", c->pOptions[0].Label);
  EXPECT_EQ(2, c->DefaultPos);
  // Duplex's default names no option, and DefaultPos falls back to 1, the first option.
  EXPECT_EQ(1, Item("Duplex")->DefaultPos);  // the default names no option
  // A Text item has no choices, so its DefaultPos stays 0.
  EXPECT_EQ(0, Item("Note")->DefaultPos);    // only choice kinds get one
}

// Parentheses and commas in a label get a backslash in front, so the label can stand in a
// comma-separated list.
TEST(LoadPpdFile, LabelsEscapedForCommaLists) {
  const struct {
    const char* Translation;
    const char* Want;
  } Cases[] = {
      {"A4 (210 x 297 mm), portrait", "A4 \\(210 x 297 mm\\)\\, portrait"},
      {"a\\(b\\)c\\\\d", "a\\(b\\)c\\\\d"},  // already escaped: unchanged
      {"a\\b", "a\\\\b"},                    // any other backslash is doubled
      {"plain", "plain"},
      {"", "Opt"},  // an empty translation: the option keyword
  };
  for (const auto& c : Cases) {
    // Each case builds a one-option block X with the case's translation after "Opt/".
    LoadedPpd Ppd(std::string("*OpenUI *X: PickOne\n*X Opt/") + c.Translation + ": \"\"\n*CloseUI: *X\n");
    ASSERT_NE(nullptr, Item("X"));
    ASSERT_EQ(1, Item("X")->OptionCnt);
    EXPECT_STREQ(c.Want, Item("X")->pOptions[0].Label) << c.Translation;
  }
  // Labels far longer than usual, escaped ones among them.
  std::string Long(20000, 'a');
  // Escapes at both ends of labels 20000 bytes long: a trailing comma in the first and a leading
  // parenthesis in the second.
  LoadedPpd Ppd("*OpenUI *X: PickOne\n*X A/" + Long + ",: \"\"\n*X B/(" + Long + ": \"\"\n*CloseUI: *X\n");
  ASSERT_EQ(2, Item("X")->OptionCnt);
  EXPECT_EQ(Long + "\\,", Str(Item("X")->pOptions[0].Label));
  EXPECT_EQ("\\(" + Long, Str(Item("X")->pOptions[1].Label));
}

TEST(LoadPpdFile, OptionCodeEscapes) {
  // A backslash escapes the byte after it and goes; a doubled backslash
  // stays, so PostScript strings keep their own escapes.
  const struct {
    const char* Code;
    const char* Want;
  } Cases[] = {
      {"(a\\\\b) show", "(a\\\\b) show"},
      {"say \\\"hi\\\"", "say \"hi\""},
      {"\\\\\\\"", "\\\\\""},
      {"no escapes", "no escapes"},
  };
  for (const auto& c : Cases) {
    // The code is put between quotes as the value of option A. Escapes are resolved when the table
    // is built, so Value holds the result.
    LoadedPpd Ppd(std::string("*OpenUI *X: PickOne\n*X A: \"") + c.Code + "\"\n*CloseUI: *X\n");
    ASSERT_NE(nullptr, Item("X"));
    ASSERT_EQ(1, Item("X")->OptionCnt) << c.Code;
    EXPECT_STREQ(c.Want, Item("X")->pOptions[0].Value) << c.Code;
  }
}

// A blank goes before each capital except a leading one, and capitals in a row each get one;
// "PPDSettings" becomes "P P D Settings". The result comes from GetMem and goes back with PutMem.
TEST(GenGroupLabel, BlankBeforeCapitals) {
  const struct {
    const char* In;
    const char* Want;
  } Cases[] = {
      {"InstallableOptions", "Installable Options"},
      {"PPDSettings", "P P D Settings"},
      {"general", "general"},
      {"", ""},
  };
  for (const auto& c : Cases) {
    char* p = GenGroupLabel(c.In);
    EXPECT_STREQ(c.Want, p) << c.In;
    PutMem(p);
  }
}

TEST(LoadPpdFile, NonUIKeywordsAndJobPatchFile) {
  // Option-less non-UI lines become items whose value GetPpdValue returns. The commented-out
  // ModelName line does not replace the real one.
  LoadedPpd Ppd(R"(*PPD-Adobe: "4.3"
*% *ModelName: "commented out"
*ModelName: "Ostrel 7300 PS"
*JobPatchFile 1: "first patch"
*JobPatchFile 2: "second patch"
*PaperDimension Letter: "612 792"
*PaperDimension A4: "595 842"
)");
  EXPECT_STREQ("Ostrel 7300 PS", GetPpdValue("ModelName"));
  EXPECT_EQ(UITypeNonUI, Item("ModelName")->UIType);
  PpdItem* j = Item("JobPatchFile");
  ASSERT_NE(nullptr, j);
  // JobPatchFile keeps the value of its first line as its Label and stores no options, although
  // the file has two numbered lines.
  EXPECT_STREQ("first patch", j->Label);
  EXPECT_EQ(0, j->OptionCnt);
  // A non-UI keyword given with option keywords, as PaperDimension is, stores them as options in
  // file order.
  EXPECT_EQ("Letter A4 ", OptionNames(Item("PaperDimension")));
  EXPECT_STREQ("595 842", Item("PaperDimension")->pOptions[1].Value);
  EXPECT_EQ(nullptr, GetPpdValue("Nothing"));
  // Non-UI items are in the table only, not in the tree.
  EXPECT_EQ("", WalkAll(0xff));
}

TEST(LoadPpdFile, OrdinaryLinesOfABlockKeywordStayOut) {
  // Lines of PageSize outside its block, before and after it, would
  // otherwise be stored past the block's three options.
  LoadedPpd Ppd(std::string("*PageSize Early: \"e\"\n") + PageSizeBlock +
                "*PageSize Late1: \"l1\"\n*PageSize Late2: \"l2\"\n*DefaultPageSize: Letter\n");
  PpdItem* p = Item("PageSize");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ("Letter A4 Env10 ", OptionNames(p));
  EXPECT_EQ(3, p->OptionCnt);
  // The late Default names Letter, the first option, so DefaultPos becomes 1.
  EXPECT_STREQ("Letter", p->DefaultOption);  // a default outside the block applies
  EXPECT_EQ(1, p->DefaultPos);
}

TEST(LoadPpdFile, LinesOfOtherKeywordsInsideABlock) {
  {
    // As in printer descriptions that give each output bin its stacking
    // order inside the OutputBin block: those lines are no output bins.
    LoadedPpd Ppd(R"(*OpenUI *OutputBin/Output Bin: PickOne
*DefaultOutputBin: Upper
*DefaultOutputOrder: Normal
*PageStackOrder Upper: Normal
*PageStackOrder Lower: Reverse
*?PageStackOrder: "stack"
*OutputBin Upper/Upper: "1 dict dup /OutputFaceUp false put setpagedevice"
*OutputBin Lower/Lower: "1 dict dup /OutputFaceUp true put setpagedevice"
*?OutputBin: "bin"
*CloseUI: *OutputBin
)");
    PpdItem* b = Item("OutputBin");
    ASSERT_NE(nullptr, b);
    // PageStackOrder lines inside the OutputBin block go to an item of their own, and the
    // ?OutputBin line sets the block's Query.
    EXPECT_EQ("Upper Lower ", OptionNames(b));
    EXPECT_STREQ("1 dict dup /OutputFaceUp false put setpagedevice", b->pOptions[0].Value);
    EXPECT_STREQ("Upper", b->DefaultOption);
    EXPECT_STREQ("bin", b->Query);
    PpdItem* s = Item("PageStackOrder");
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(UITypeNonUI, s->UIType);
    EXPECT_EQ("Upper Lower ", OptionNames(s));
    // For an item holding options, the value returned here is that of its first line, "Upper:
    // Normal".
    EXPECT_STREQ("Normal", GetPpdValue("PageStackOrder"));
    EXPECT_STREQ("stack", s->Query);
    EXPECT_EQ(nullptr, Item("OutputOrder"));  // a default alone makes no item
  }
  // The block's own keyword spelt in another case still counts as its own.
  LoadedPpd Ppd(
      "*OpenUI *ColorModel: PickOne\n*DefaultColorMODEL: Gray\n*ColorModel CMYK: \"c\"\n"
      "*ColorModel Gray: \"g\"\n*?ColorMODEL: \"q\"\n*CloseUI: *ColorModel\n");
  ASSERT_NE(nullptr, Item("ColorModel"));
  EXPECT_STREQ("Gray", Item("ColorModel")->DefaultOption);
  EXPECT_EQ(2, Item("ColorModel")->DefaultPos);
  EXPECT_STREQ("q", Item("ColorModel")->Query);
}

TEST(LoadPpdFile, GroupsAndTheTree) {
  LoadedPpd Ppd(R"(*OpenUI *Top: PickOne
*Top A: ""
*CloseUI: *Top
*OpenGroup: InstallableOptions/Options Installed
*OpenUI *Tray: Boolean
*Tray False: ""
*Tray True: ""
*CloseUI: *Tray
*OpenSubGroup: SubStuff
*OpenUI *Deep: PickOne
*Deep A: ""
*CloseUI: *Deep
*CloseSubGroup: SubStuff
*CloseGroup: SomethingElse
*OpenUI *After: PickMany
*After A: ""
*CloseUI: *After
)");
  ASSERT_EQ(0, Ppd.Result);
  // Groups are walked before their members and subgroups inside their group. The CloseGroup naming
  // "SomethingElse" still closes InstallableOptions, so After is back in the main group.
  EXPECT_EQ("Top InstallableOptions Tray SubStuff Deep After ", WalkAll(0xff));
  // With only the group bit in the mask, the walk still descends into groups but yields only the
  // group nodes.
  EXPECT_EQ("InstallableOptions SubStuff ", WalkAll(UITypeGroup));
  // Excluding InstallableOptions drops the whole subtree under it: Tray, SubStuff and Deep.
  EXPECT_EQ("Top After ", WalkAll(0xff, ",InstallableOptions,"));
  ASSERT_NE(nullptr, pIG);
  // The group's label comes from GenGroupLabel applied to its name; the translation "Options
  // Installed" given on the OpenGroup line is not used.
  EXPECT_STREQ("Installable Options", pIG->Label);
  EXPECT_EQ(0, pIG->State);
  EXPECT_STREQ("InstallableOptions", Item("Tray")->GroupName);
  EXPECT_STREQ("SubStuff", Item("Deep")->GroupName);
  EXPECT_STREQ("MainSelections", pMainGroup->Name);
  EXPECT_STREQ("Main Selections", pMainGroup->Label);
  std::string Members;
  // WalkPpdGroup yields the direct members of one group, so Deep, inside SubStuff, is not listed.
  for (PpdNode* n = WalkPpdGroup("InstallableOptions", 0xff, 0); n; n = WalkPpdGroup("InstallableOptions", 0xff, 1))
    Members += Str(n->Name) + " ";
  EXPECT_EQ("Tray SubStuff ", Members);
  EXPECT_EQ(nullptr, WalkPpdGroup("Tray", 0xff, 0));  // an item is no group
  // The mismatched CloseGroup name produced no warning.
  EXPECT_EQ("", Ppd.Warnings());
}

TEST(LoadPpdFile, TopLevelCloseGroupEndsTheTree) {
  LoadedPpd Ppd(R"(*OpenUI *A: PickOne
*CloseUI: *A
*CloseGroup: Nothing
*OpenUI *B: PickOne
*CloseUI: *B
)");
  EXPECT_EQ(0, Ppd.Result);
  // A CloseGroup with no group open ends the reading of the file: B is never built, and the result
  // is still 0.
  EXPECT_EQ("A ", WalkAll(0xff));
  EXPECT_EQ(nullptr, Item("B"));
}

TEST(LoadPpdFile, WarningsWithFileAndLine) {
  LoadedPpd Ppd(R"(*OpenUI *A: PickOne
*A One: "1"
*OpenUI *B: Radio
*B Two
*B/No name: "x"
*CloseUI: *Other
*CloseUI: *B
*OrderDependency: 10 AnySetup *A
*OpenGroup: Open
*OpenUI *C: PickOne
*C X: ""
)");
  EXPECT_EQ(0, Ppd.Result);
  EXPECT_EQ(
      "WARNING: t.ppd[3]: missing CloseUI for A\n"
      "WARNING: t.ppd[3]: undefined UI type B\n"
      "WARNING: t.ppd[4]: missing option value\n"
      "WARNING: t.ppd[5]: missing option name\n"
      "WARNING: t.ppd[6]: missing OpenUI for B\n"
      "WARNING: t.ppd[7]: missing OpenUI for B\n"
      "WARNING: t.ppd[8]: missing OpenUI for OrderDependency\n"
      "WARNING: t.ppd[11]: missing CloseUI for C\n"
      "WARNING: t.ppd: missing CloseGroup or CloseSubGroup for Open\n",
      Ppd.Warnings());
  // Blocks cut short keep what they read, with counts that fit.
  EXPECT_EQ("One ", OptionNames(Item("A")));
  EXPECT_EQ(0, Item("B")->OptionCnt);
  EXPECT_EQ(UITypeUndefined, Item("B")->UIType);
  EXPECT_EQ("X ", OptionNames(Item("C")));
  // The walk reaches A, the group Open and C inside it. B, with UITypeUndefined, matches no bit
  // even of 0xff.
  EXPECT_EQ("A Open C ", WalkAll(0xff));  // B has no type bit for a mask
  EXPECT_EQ(0, Item("Open")->State);
}

TEST(LoadPpdFile, CloseUIWithoutAnOpenBlock) {
  {
    // A CloseUI with no block open warns with its own name, or names CloseUI when the line has no
    // value.
    LoadedPpd Ppd("*CloseUI: *Nothing\n*CloseUI\n");
    EXPECT_EQ(0, Ppd.Result);
    EXPECT_EQ(
        "WARNING: t.ppd[1]: missing OpenUI for Nothing\n"
        "WARNING: t.ppd[2]: missing OpenUI for CloseUI\n",
        Ppd.Warnings());
  }
  // A second CloseUI leaves the options of the block closed before it.
  LoadedPpd Ppd("*OpenUI *A: PickOne\n*A X: \"\"\n*CloseUI: *A\n*CloseUI: *A\n");
  // The second CloseUI for A only warns, and A keeps the X it read inside its block.
  EXPECT_EQ("WARNING: t.ppd[4]: missing OpenUI for A\n", Ppd.Warnings());
  EXPECT_EQ("X ", OptionNames(Item("A")));
}

TEST(LoadPpdFile, LimitsGrowOrStopWithAWarning) {
  std::string Text;
  // 1500 options in one block and 1500 members in the main group.
  Text += "*OpenUI *Big: PickOne\n";
  // 1500 options in one block and, below, 1500 Text items in the main group; both counts are
  // expected in full, so the stores must grow past their first sizes.
  for (int i = 0; i < 1500; i++) Text += "*Big O" + std::to_string(i) + ": \"\"\n";
  Text += "*CloseUI: *Big\n";
  for (int i = 0; i < 1500; i++)
    Text += "*OpenUI *M" + std::to_string(i) + ": Text\n*CloseUI: *M" + std::to_string(i) + "\n";
  // Groups 40 deep: the ones past 30 are not groups of their own.
  for (int i = 0; i < 40; i++) Text += "*OpenGroup: G" + std::to_string(i) + "\n";
  Text += "*OpenUI *Inner: PickOne\n*Inner A: \"\"\n*CloseUI: *Inner\n";
  for (int i = 0; i < 40; i++) Text += "*CloseGroup: G" + std::to_string(i) + "\n";
  Text += "*OpenUI *Last: PickOne\n*CloseUI: *Last\n";
  LoadedPpd Ppd(Text);
  ASSERT_EQ(0, Ppd.Result);
  EXPECT_EQ(1500, Item("Big")->OptionCnt);
  EXPECT_STREQ("O1499", Item("Big")->pOptions[1499].Name);
  // The main group holds Big, the 1500 M items, the group G0 and Last.
  EXPECT_EQ(1 + 1500 + 2, pMainGroup->MemberCnt);
  // G30 to G39 make no records, and Inner is placed in G29, the deepest group that was opened.
  EXPECT_EQ(nullptr, Item("G30"));
  ASSERT_NE(nullptr, Item("G29"));
  EXPECT_STREQ("G29", Item("Inner")->GroupName);
  EXPECT_NE(std::string::npos, Ppd.Warnings().find("WARNING: t.ppd[4533]: groups nested too deeply, G30 ignored\n"));
  std::string Walk = WalkAll(UITypeGroup | UITypePickOne);
  EXPECT_EQ(std::string::npos, Walk.find("G30"));
  // Text items are masked out, so after Inner the walk goes straight to Last. Last is therefore
  // built, although forty CloseGroup lines follow thirty groups.
  EXPECT_NE(std::string::npos, Walk.find("G29 Inner Last "));
}

TEST(LoadPpdFile, NameClashesMakeSeparateRecords) {
  // A group named like an item never takes the item's name, whichever comes
  // first: constraints and lookups naming it reach the item.
  LoadedPpd Ppd(R"(*OpenUI *Color: PickOne
*Color A: ""
*CloseUI: *Color
*OpenGroup: Color
*OpenUI *Color2: PickOne
*CloseUI: *Color2
*CloseGroup: Color
*OpenGroup: Finish
*CloseGroup: Finish
*OpenUI *Finish: PickOne
*Finish B: ""
*CloseUI: *Finish
*OpenGroup: Vendor
*CloseGroup: Vendor
*Vendor: "Someone"
*UIConstraints: *Finish B *Color A
*UIConstraints: *Color A *Finish
)");
  ASSERT_EQ(0, Ppd.Result);
  // Item and group records share a name but are separate: item Color, group Color, then group
  // Finish before item Finish. Vendor is listed once, as a group, since non-UI items stay out of
  // the walk.
  EXPECT_EQ("Color Color Color2 Finish Finish Vendor ", WalkAll(0xff));
  EXPECT_EQ(UITypePickOne, Item("Color")->UIType);
  EXPECT_EQ("A ", OptionNames(Item("Color")));
  ASSERT_EQ(UITypePickOne, Item("Finish")->UIType);
  EXPECT_EQ("B ", OptionNames(Item("Finish")));
  ASSERT_EQ(1, Item("Finish")->pOptions[0].ConstraintCnt);
  // A constraint naming Color reaches the item, not the group of that name, in either order of
  // definition.
  EXPECT_EQ(Item("Color"), Item("Finish")->pOptions[0].pConstraints[0].pItem);
  ASSERT_EQ(1, Item("Color")->pOptions[0].ConstraintCnt);
  // The second constraint line targets the whole Finish item, and it is still recorded on Color's
  // option A.
  EXPECT_EQ(Item("Finish"), Item("Color")->pOptions[0].pConstraints[0].pItem);
  EXPECT_STREQ("Someone", GetPpdValue("Vendor"));
  EXPECT_EQ(
      "WARNING: t.ppd[4]: group Color is named like an item; the name stays the item's\n"
      "WARNING: t.ppd[8]: group Finish is named like an item; the name stays the item's\n"
      "WARNING: t.ppd[13]: group Vendor is named like an item; the name stays the item's\n",
      Ppd.Warnings());
}

TEST(LoadPpdFile, TableHasRoomForTheBannerCopies) {
  // Two entries, five records: main group, two items, two copies.
  LoadedPpd Ppd("*OpenUI *PageSize: PickOne\n*OpenUI *InputSlot: PickOne\n");
  ASSERT_EQ(0, Ppd.Result);
  EXPECT_NE(nullptr, Item("PageSize"));
  EXPECT_NE(nullptr, Item("InputSlot"));
  // The banner copies can be looked up by name, and the lookups return the globals that point at
  // them.
  EXPECT_EQ(pBannerPageSizeUI, Item("BPPageSize"));
  EXPECT_EQ(pBannerPageSlotUI, Item("BPInputSlot"));
  EXPECT_NE(nullptr, pBannerPageSlotUI);
}

TEST(GetPpdStateByName, ItemOptionAndMissing) {
  LoadedPpd Ppd(PageSizeBlock);
  PpdItem* p = Item("PageSize");
  // Marks option A4 with state 1 by hand.
  p->pOptions[1].State = 1;
  // A null option asks for the item's own state. An unknown option or item gives 3.
  EXPECT_EQ(0, GetPpdStateByName("PageSize", nullptr));
  EXPECT_EQ(1, GetPpdStateByName("PageSize", "A4"));
  EXPECT_EQ(3, GetPpdStateByName("PageSize", "B5"));
  EXPECT_EQ(3, GetPpdStateByName("Nothing", nullptr));
  // A nonzero item state is returned for every option of that item, even one whose own state is 0.
  p->State = 1;  // a constrained item answers for its options
  EXPECT_EQ(1, GetPpdStateByName("PageSize", "Letter"));
}

// ----------------------------------------------------------------- walkers
TEST(WalkPpdTable, BannerCopiesComeLast) {
  {
    LoadedPpd Ppd(std::string(PageSizeBlock) +
                  "*OpenUI *InputSlot: PickOne\n*InputSlot Upper: \"\"\n*CloseUI: *InputSlot\n");
    // The copies come whatever mask and exclusion say.
    EXPECT_EQ("PageSize InputSlot BPPageSize BPInputSlot ", WalkAll(0xff));
    // The copies are listed even when the mask and the exclusion filter out every other item.
    EXPECT_EQ("BPPageSize BPInputSlot ", WalkAll(UITypeText, ",PageSize,InputSlot,"));
  }
  {
    // Without PageSize there is no copy in the walk at all.
    LoadedPpd Ppd("*OpenUI *InputSlot: PickOne\n*InputSlot Upper: \"\"\n*CloseUI: *InputSlot\n");
    // The slot copy is built even without a PageSize, but then neither copy is walked.
    EXPECT_NE(nullptr, pBannerPageSlotUI);
    EXPECT_EQ("InputSlot ", WalkAll(0xff));
  }
}

TEST(WalkPpdTable, NoTable) {
  // With no table loaded, both starting and continuing the walk give null.
  EXPECT_EQ(nullptr, WalkPpdTable(0xff, 0, nullptr));
  EXPECT_EQ(nullptr, WalkPpdTable(0xff, 1, nullptr));
}

// ------------------------------------------------------------- constraints
namespace {
// Line numbers in the warnings count from the OpenUI line, since LoadedPpd prepends a header and
// Warnings takes it back out.
const char ConstraintPpd[] = R"(*OpenUI *Duplex: PickOne
*DefaultDuplex: None
*Duplex None: ""
*Duplex DuplexNoTumble: ""
*Duplex DuplexTumble: ""
*CloseUI: *Duplex
*OpenUI *InputSlot: PickOne
*InputSlot Manual: ""
*InputSlot Upper: ""
*CloseUI: *InputSlot
*OpenUI *Note: Text
*CloseUI: *Note
*UIConstraints: *Duplex DuplexNoTumble *InputSlot Manual
*UISetDefault: *Duplex DuplexNoTumble *InputSlot Upper
*UIConstraints: *Duplex DuplexNoTumble *Note
*UIConstraints: *Duplex
*UIConstraints: *Duplex *Missing
*UIConstraints: *Duplex Nope *InputSlot
*UIConstraints: *Duplex *InputSlot Nope
*UIConstraints: *Note *Duplex
*NonUIConstraints: *ModelName *Duplex DuplexTumble
*UIConstraints: ignored *InputSlot Upper *Duplex
*ModelName: "M"
)";
}

TEST(ParseStoreConstraints, RecordsOwnersAndWarnings) {
  LoadedPpd Ppd(ConstraintPpd);
  ASSERT_EQ(0, Ppd.Result);
  EXPECT_EQ(
      "WARNING: t.ppd[16]: missing keyword\n"
      "WARNING: t.ppd[17]: referenced undefined symbol Missing\n"
      "WARNING: t.ppd[18]: undefined option Nope\n"
      "WARNING: t.ppd[19]: undefined option Nope\n",
      Ppd.Warnings());
  PpdOption* o = FindPpdOption(Item("Duplex"), "DuplexNoTumble");
  ASSERT_NE(nullptr, o);
  // The set-default line between two constraint lines shifts neither.
  ASSERT_EQ(2, o->ConstraintCnt);
  EXPECT_STREQ("InputSlot", o->pConstraints[0].Keyword);
  EXPECT_STREQ("Manual", o->pConstraints[0].Option);
  EXPECT_EQ(Item("InputSlot"), o->pConstraints[0].pItem);
  EXPECT_STREQ("Note", o->pConstraints[1].Keyword);
  EXPECT_EQ(nullptr, o->pConstraints[1].Option);
  // UISetDefault lines go to a separate list of the owning option, which WalkPpdSetDefaults walks
  // with 0 to start and 1 to continue.
  ASSERT_EQ(1, NodeSetDefaultCnt(o));
  EXPECT_STREQ("Upper", NodeSetDefaults(o)[0].Option);
  EXPECT_EQ(&NodeSetDefaults(o)[0], WalkPpdSetDefaults(o, 0));
  EXPECT_EQ(nullptr, WalkPpdSetDefaults(o, 1));
  // A Text item owns nothing; a non-UI item owns its records itself.
  EXPECT_EQ(0, Item("Note")->ConstraintCnt);
  // The NonUIConstraints line is owned by ModelName, which is defined only on the last line; its
  // record is still stored on the item.
  ASSERT_EQ(1, Item("ModelName")->ConstraintCnt);
  EXPECT_STREQ("DuplexTumble", Item("ModelName")->pConstraints[0].Option);
  // Words before the first keyword are ignored; an item as a whole owns.
  PpdOption* u = FindPpdOption(Item("InputSlot"), "Upper");
  ASSERT_EQ(1, u->ConstraintCnt);
  EXPECT_EQ(&u->pConstraints[0], WalkPpdConstraints(u, 0));
  EXPECT_STREQ("Duplex", u->pConstraints[0].Keyword);
  EXPECT_EQ(nullptr, u->pConstraints[0].Option);
  // Every constraint line owned by Duplex as a whole was either warned about or owned by one of
  // its options, so the item owns no record.
  EXPECT_EQ(0, Item("Duplex")->ConstraintCnt);
}

TEST(FinishDependencyList, InstallableChoicesReachTheirTargets) {
  LoadedPpd Ppd(R"(*OpenGroup: InstallableOptions
*OpenUI *Duplexer: Boolean
*Duplexer True: ""
*Duplexer False: ""
*CloseUI: *Duplexer
*CloseGroup: InstallableOptions
*OpenUI *Duplex: PickOne
*Duplex None: ""
*Duplex DuplexTumble: ""
*CloseUI: *Duplex
*UIConstraints: *Duplexer False *Duplex DuplexTumble
*UIConstraints: *Duplexer False *Duplex
*UIConstraints: *Duplex DuplexTumble *Duplexer False
)");
  PpdItem* d = Item("Duplexer");
  PpdOption* t = FindPpdOption(Item("Duplex"), "DuplexTumble");
  // The first constraint line is owned by an option of an item in the InstallableOptions group. It
  // gives the target choice a dependency on the owning item, Duplexer.
  ASSERT_EQ(1, NodeDependencyCnt(t));
  EXPECT_EQ(d, NodeDependencies(t)[0]);
  ASSERT_EQ(1, NodeDependencyCnt(Item("Duplex")));
  // The second line targets the whole Duplex item, which gets the same dependency.
  EXPECT_EQ(d, NodeDependencies(Item("Duplex"))[0]);
  // Constraints owned outside the installable group make no dependency.
  EXPECT_EQ(0, NodeDependencyCnt(FindPpdOption(d, "False")));
}

TEST(ChangeConstraints, CountsEachMasterOnce) {
  PpdNode Node{}, M1{}, M2{};
  PpdItem It{};
  // ChangeConstraints returns nonzero only when a new master takes hold of the node. The second
  // pass with M1 returns 0, so the node is counted once.
  for (int k = 0; k < 2; k++)
    if (ChangeConstraints(&M1, &Node, 1)) SetPpdItemState(&Node, 1, &M1, &It);
  EXPECT_EQ(1, Node.ConstraintRefs);
  EXPECT_EQ(1, Node.State);
  // M2 never held the node, so releasing it changes nothing and returns 0.
  EXPECT_EQ(0, ChangeConstraints(&M2, &Node, 0));
  ASSERT_EQ(1, ChangeConstraints(&M1, &Node, 0));
  SetPpdItemState(&Node, 0, &M1, &It);
  EXPECT_EQ(0, Node.ConstraintRefs);
  EXPECT_EQ(0, Node.State);
  EXPECT_EQ(nullptr, NodeMaster(&Node, 0));
  // Null arguments change nothing.
  SetPpdItemState(&Node, 1, nullptr, &It);
  SetPpdItemState(&Node, 1, &M1, nullptr);
  EXPECT_EQ(0, Node.ConstraintRefs);
}

TEST(SetPpdItemState, MasterSlots) {
  PpdNode Node{}, M[12]{};
  PpdItem It{};
  // The masters take slots 0, 1 and 2 in the order they arrive.
  for (int i = 0; i < 3; i++) SetPpdItemState(&Node, 1, &M[i], &It);
  // Releasing the middle master moves the third into its slot.
  SetPpdItemState(&Node, 0, &M[1], &It);
  EXPECT_EQ(&M[0], NodeMaster(&Node, 0));
  EXPECT_EQ(&M[2], NodeMaster(&Node, 1));
  EXPECT_EQ(nullptr, NodeMaster(&Node, 2));
  // NodeMasterRefs gives the count for a slot; the moved master kept its count of 1.
  EXPECT_EQ(1, NodeMasterRefs(&Node, 1));
  EXPECT_EQ(2, Node.ConstraintRefs);
  EXPECT_EQ(1, Node.State);  // still held by the other two
  // Releasing below zero keeps zero.
  PpdNode Free{};
  // Releasing a master from a node that holds none leaves ConstraintRefs at 0.
  SetPpdItemState(&Free, 0, &M[0], &It);
  EXPECT_EQ(0, Free.ConstraintRefs);
}

TEST(SetPpdItemState, MastersBeyondTheTenthSlot) {
  PpdNode Node{}, M[11]{};
  PpdItem It{};
  for (auto& m : M)
    if (ChangeConstraints(&m, &Node, 1)) SetPpdItemState(&Node, 1, &m, &It);
  EXPECT_EQ(11, Node.ConstraintRefs);
  for (int i = 0; i < PpdMaxMasters; i++) EXPECT_EQ(&M[i], NodeMaster(&Node, i));
  // The eleventh counts once, and can be released again: the node frees up
  // once every master has gone.
  EXPECT_EQ(0, ChangeConstraints(&M[10], &Node, 1));
  ASSERT_EQ(1, ChangeConstraints(&M[10], &Node, 0));
  SetPpdItemState(&Node, 0, &M[10], &It);
  EXPECT_EQ(10, Node.ConstraintRefs);
  EXPECT_EQ(1, Node.State);
  for (int i = 0; i < PpdMaxMasters; i++) EXPECT_EQ(&M[i], NodeMaster(&Node, i));
  // Once released, it cannot be released a second time.
  EXPECT_EQ(0, ChangeConstraints(&M[10], &Node, 0));
  for (int i = 0; i < PpdMaxMasters; i++)
    if (ChangeConstraints(&M[i], &Node, 0)) SetPpdItemState(&Node, 0, &M[i], &It);
  EXPECT_EQ(0, Node.ConstraintRefs);
  EXPECT_EQ(0, Node.State);
}

TEST(SetPpdItemState, GroupPassesToItsMembers) {
  LoadedPpd Ppd(R"(*OpenGroup: G
*OpenUI *A: PickOne
*A X: ""
*CloseUI: *A
*OpenSubGroup: S
*OpenUI *B: PickOne
*CloseUI: *B
*CloseSubGroup: S
*CloseGroup: G
)");
  PpdNode Master{};
  PpdItem* g = Item("G");
  // Setting the group's state reaches item A, and item B through the subgroup S, each with the
  // master recorded.
  SetPpdItemState(g, 1, &Master, g);
  EXPECT_EQ(1, g->State);
  EXPECT_EQ(1, Item("A")->State);
  EXPECT_EQ(1, Item("B")->State);
  EXPECT_EQ(&Master, NodeMaster(Item("B"), 0));
  EXPECT_EQ(0, Item("A")->pOptions[0].State);  // options are not members
  // Releasing through the group clears the members' state again.
  SetPpdItemState(g, 0, &Master, g);
  EXPECT_EQ(0, Item("B")->State);
}

TEST(GenOptionListStr, LabelsJoinedWithMarker) {
  LoadedPpd Ppd("*OpenUI *X: PickOne\n*X A/a,b: \"\"\n*X B/c: \"\"\n*X C/(d\\): \"\"\n*CloseUI: *X\n");
  // Labels, escaped when the table was built, are joined with commas, each prefixed with the
  // marker. The list comes from GetMem and goes back with PutMem; an unknown item gives null.
  char* p = GenOptionListStr(Item("X"), "_");
  EXPECT_STREQ("_a\\,b,_c,_\\(d\\)", p);
  PutMem(p);
  EXPECT_EQ(nullptr, GenOptionListStr(Item("Nothing"), "_"));
}

// ----------------------------------------------------------- banner copies
namespace {
// InputSlot Upper constrains Duplex, which is not defined here, so no target exists for it.
const char BannerPpd[] = R"(*OpenGroup: InstallableOptions
*OpenUI *EnvTray: Boolean
*EnvTray False: ""
*EnvTray True: ""
*CloseUI: *EnvTray
*CloseGroup: InstallableOptions
*OpenUI *PageSize/Paper Size: PickOne
*PageSize Letter/Letter: "l"
*PageSize Env10/Env: "e"
*PageSize A5/A5: "a5"
*CloseUI: *PageSize
*OpenUI *InputSlot/Paper Source: PickOne
*InputSlot Upper/Upper: "u"
*InputSlot Manual/Manual: "m"
*CloseUI: *InputSlot
*OpenUI *OutputBin: PickOne
*OutputBin Face: ""
*CloseUI: *OutputBin
*UIConstraints: *PageSize A5 *InputSlot Manual
*UIConstraints: *InputSlot Manual *PageSize A5
*UIConstraints: *InputSlot Manual *OutputBin
*UIConstraints: *InputSlot Upper *Duplex
*UIConstraints: *EnvTray False *PageSize A5
)";
}

TEST(CopyPpdItem, BannerCopiesWithDefaultChoice) {
  LoadedPpd Ppd(BannerPpd);
  ASSERT_EQ(0, Ppd.Result);
  PpdItem* s = pBannerPageSizeUI;
  PpdItem* t = pBannerPageSlotUI;
  ASSERT_NE(nullptr, s);
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("BPPageSize", s->Name);
  // A copy's label is "Banner Page " followed by its source item's label.
  EXPECT_STREQ("Banner Page Paper Size", s->Label);
  EXPECT_STREQ("Banner Page Paper Source", t->Label);
  // Envelopes go from the size copy; the first choice keeps the default.
  EXPECT_EQ("BPDefaultPageSize BPLetter BPA5 ", OptionNames(s));
  EXPECT_STREQ("Default Paper Size", s->pOptions[0].Label);
  EXPECT_STREQ("", s->pOptions[0].Value);
  EXPECT_STREQ("A5", s->pOptions[2].Label);
  EXPECT_STREQ("a5", s->pOptions[2].Value);
  // PageSize keeps only InputSlot records, prefixed, pointing at the copy.
  PpdOption* a5 = &s->pOptions[2];
  // Of A5's records, only the one against InputSlot is kept. It is renamed with the prefix and
  // points at the slot copy.
  ASSERT_EQ(1, a5->ConstraintCnt);
  EXPECT_STREQ("BPInputSlot", a5->pConstraints[0].Keyword);
  EXPECT_STREQ("BPManual", a5->pConstraints[0].Option);
  EXPECT_EQ(t, a5->pConstraints[0].pItem);
  // InputSlot keeps PageSize (prefixed) and OutputBin (as it is) records.
  PpdOption* m = FindPpdOption(t, "BPManual");
  ASSERT_NE(nullptr, m);
  ASSERT_EQ(2, m->ConstraintCnt);
  EXPECT_STREQ("BPPageSize", m->pConstraints[0].Keyword);
  EXPECT_STREQ("BPA5", m->pConstraints[0].Option);
  EXPECT_EQ(s, m->pConstraints[0].pItem);
  EXPECT_STREQ("OutputBin", m->pConstraints[1].Keyword);
  // A whole-item target outside the pair keeps its keyword and original item, but its Option reads
  // "Undefined" instead of null.
  EXPECT_STREQ("Undefined", m->pConstraints[1].Option);
  EXPECT_EQ(Item("OutputBin"), m->pConstraints[1].pItem);
  // Upper's only record aimed at the undefined Duplex, so BPUpper has none.
  EXPECT_EQ(0, FindPpdOption(t, "BPUpper")->ConstraintCnt);
  // The source lists are untouched.
  EXPECT_STREQ("InputSlot", FindPpdOption(Item("PageSize"), "A5")->pConstraints[0].Keyword);
  // The installable choice that forbids A5 now forbids BPA5 as well.
  PpdOption* f = FindPpdOption(Item("EnvTray"), "False");
  ASSERT_EQ(2, f->ConstraintCnt);
  // The new record is appended after the original one, which still aims at A5.
  EXPECT_STREQ("BPPageSize", f->pConstraints[1].Keyword);
  EXPECT_STREQ("BPA5", f->pConstraints[1].Option);
  EXPECT_EQ(s, f->pConstraints[1].pItem);
}

// A copied choice keeps its source's dependencies, but constraints counted
// on the copy are the copy's alone, and the other way round.
TEST(CopyPpdItem, CopyAndSourceKeepTheirOwnMasters) {
  LoadedPpd Ppd(BannerPpd);
  ASSERT_EQ(0, Ppd.Result);
  PpdOption* pSource = FindPpdOption(Item("PageSize"), "A5");
  PpdOption* pCopy = FindPpdOption(pBannerPageSizeUI, "BPA5");
  ASSERT_NE(nullptr, pSource);
  ASSERT_NE(nullptr, pCopy);
  PpdItem* pEnv = Item("EnvTray");
  // The copy carries the source's dependency on EnvTray.
  ASSERT_EQ(1, NodeDependencyCnt(pCopy));
  EXPECT_EQ(pEnv, NodeDependencies(pCopy)[0]);
  PpdOption* pManual = FindPpdOption(Item("InputSlot"), "Manual");
  // A master set on the copy is not seen on the source, and the other way round below.
  SetPpdItemState(pCopy, 1, pManual, Item("InputSlot"));
  EXPECT_EQ(pManual, NodeMaster(pCopy, 0));
  EXPECT_EQ(nullptr, NodeMaster(pSource, 0));
  EXPECT_EQ(0, pSource->State);
  SetPpdItemState(pSource, 1, &pEnv->pOptions[0], pEnv);
  EXPECT_EQ(&pEnv->pOptions[0], NodeMaster(pSource, 0));
  EXPECT_EQ(pManual, NodeMaster(pCopy, 0));
  EXPECT_EQ(nullptr, NodeMaster(pCopy, 1));
}

TEST(CopyPpdItem, OwnChoicesWhenConfigured) {
  // Mods starts zeroed except for the one field set below.
  UnixMods Mods{};
  char Value[] = "FALSE\n";
  Mods.BPDefInpSlotUI = Value;
  UnixMods* pSaved = pModelUMods;
  // The global model settings are swapped for Mods. Only EXPECT checks run before the restore, so
  // the old pointer always comes back.
  pModelUMods = &Mods;
  {
    LoadedPpd Ppd(BannerPpd);
    // With this setting, neither copy gets the default first choice.
    EXPECT_EQ("BPLetter BPA5 ", OptionNames(pBannerPageSizeUI));
    EXPECT_EQ("BPUpper BPManual ", OptionNames(pBannerPageSlotUI));
  }
  pModelUMods = pSaved;
}

TEST(CopyPpdItem, DefaultChoiceLabelFollowsTheLanguage) {
  // Another language puts the item's label first. The catalogue handles are
  // left as they were found.
  char Lang[] = "de_DE";
  char* pSavedLang = pNLSLang;
  DbTHandle* pSavedDb = pDrvCoreDB;
  pNLSLang = Lang;
  {
    LoadedPpd Ppd(BannerPpd);
    ASSERT_NE(nullptr, pBannerPageSizeUI);
    // Under this language the default choice reads as the item label followed by "Default".
    EXPECT_STREQ("Paper Size Default", pBannerPageSizeUI->pOptions[0].Label);
  }
  pNLSLang = pSavedLang;
  pDrvCoreDB = pSavedDb;
}

TEST(RemoveOption, KeepsTheOrderOfTheRest) {
  LoadedPpd Ppd("*OpenUI *X: PickOne\n*X EnvA: \"\"\n*X A: \"\"\n*X EnvB: \"\"\n*X B: \"\"\n*CloseUI: *X\n");
  // Every option whose name begins with "Env" goes, and A and B keep their order.
  RemoveOption(Item("X"), "Env");
  EXPECT_EQ("A B ", OptionNames(Item("X")));
  // A prefix that matches nothing leaves the count as it was.
  RemoveOption(Item("X"), "Nothing");
  EXPECT_EQ(2, Item("X")->OptionCnt);
}

// ------------------------------------------------------- a whole sample file
namespace {
// One line per record: tag, keyword, option and the name of the target item.
std::string DumpConstraints(const char* pTag, PpdConstraint* pList, int Cnt) {
  std::string Out;
  for (int i = 0; i < Cnt; i++)
    Out += std::string("    ") + pTag + " " + Str(pList[i].Keyword) + " " + Str(pList[i].Option) + " -> " +
           (pList[i].pItem ? Str(pList[i].pItem->Name) : "(null)") + "\n";
  return Out;
}

std::string DumpNode(PpdNode* n) {
  std::string Out =
      DumpConstraints("C", n->pConstraints, n->ConstraintCnt) + DumpConstraints("S", NodeSetDefaults(n), NodeSetDefaultCnt(n));
  for (int i = 0; i < NodeDependencyCnt(n); i++) Out += "    D " + Str(NodeDependencies(n)[i]->Name) + "\n";
  return Out;
}

// The tree walk with every field the loader fills, one line per record.
std::string DumpTable() {
  std::string Out;
  char Buf[64];
  for (PpdNode* n = WalkPpdTable(0xff, 0, nullptr); n; n = WalkPpdTable(0xff, 1, nullptr)) {
    // Groups print only name, label and their lists.
    if (n->UIType == UITypeGroup) {
      Out += "G " + Str(n->Name) + " [" + Str(n->Label) + "]\n" + DumpNode(n);
      continue;
    }
    // Every node in the walk that is not a group is taken to be an item.
    PpdItem* p = static_cast<PpdItem*>(n);
    // %#x prints the type in hex with 0x in front, and %g prints 10.0 as "10". The fields are
    // short enough for the 64-byte buffer.
    snprintf(Buf, sizeof Buf, " type=%#x pos=%d order=%g", p->UIType, p->DefaultPos, p->OrderDependency);
    Out += "I " + Str(p->Name) + " [" + Str(p->Label) + "] " + Str(p->UITypeText) + Buf +
           " default=" + Str(p->DefaultOption) + " group=" + Str(p->GroupName) + " query=" + Str(p->Query) + "\n" +
           DumpNode(p);
    for (int i = 0; i < p->OptionCnt; i++) {
      PpdOption* o = &p->pOptions[i];
      Out += "  O " + Str(o->Name) + " [" + Str(o->Label) + "] " + Str(o->Value) + "\n" + DumpNode(o);
    }
  }
  return Out;
}
}  // namespace

TEST(LoadPpdFile, SampleFileTable) {
  // A sample file from the source tree. It begins with the header itself, so nothing is prepended.
  LoadedPpd Ppd(ReadFile(SourcePath("tests/data/mini.ppd")));
  ASSERT_EQ(0, Ppd.Result);
  EXPECT_EQ("", Ppd.Warnings());
  // Groups come before their members, Boolean items keep False first, the
  // banner copies drop envelopes (BPEnv...) and come last with a first
  // choice of their own.
  EXPECT_EQ(R"(G InstallableOptions [Installable Options]
I EnvTray [Envelope Feeder] Boolean type=0x4 pos=1 order=0 default=False group=InstallableOptions query=(null)
  O False [Not Installed] 
    C InputSlot Envelope -> InputSlot
  O True [Installed] 
    S InputSlot Envelope -> InputSlot
I Duplexer [Duplex Unit] Boolean type=0x4 pos=2 order=0 default=True group=InstallableOptions query=(null)
  O False [Not Installed] 
    C Duplex DuplexTumble -> Duplex
    C Duplex DuplexNoTumble -> Duplex
  O True [Installed] 
G General [General]
I JCLJobType [Job Type] PickOne type=0x1 pos=1 order=10 default=Normal group=General query=(null)
  O Normal [Normal] @PJL SET HOLD=OFF<0A>
  O Proof [Proof and Hold] @PJL SET HOLD=PROOF<0A>
I PageSize [Paper Size] PickOne type=0x1 pos=2 order=30 default=A4 group=General query=save
  O Letter [Letter \(8.5 x 11 in\)] <</PageSize[612 792]>>setpagedevice
  O A4 [A4] <</PageSize[595 842]>>setpagedevice
  O Env10 [Envelope #10] <</PageSize[297 684]>>setpagedevice
    C Duplex (null) -> Duplex
I InputSlot [Paper Source] PickOne type=0x1 pos=1 order=30 default=Tray1 group=General query=(null)
  O Tray1 [Tray 1] <</MediaPosition 1>>setpagedevice
  O Envelope [Envelope Feeder] <</MediaPosition 2>>setpagedevice
    C PageSize A4 -> PageSize
    C OutputBin Back -> OutputBin
    D EnvTray
G Finishing [Finishing]
I Duplex [Two-Sided] PickOne type=0x1 pos=1 order=50 default=None group=Finishing query=(null)
  O None [Off] <</Duplex false>>setpagedevice
  O DuplexNoTumble [Long Edge] <</Duplex true/Tumble false>>setpagedevice
    D Duplexer
  O DuplexTumble [Short Edge] <</Duplex true/Tumble true>>setpagedevice
    D Duplexer
I OutputBin [Output Bin] PickMany type=0x2 pos=1 order=60 default=Face group=Finishing query=(null)
  O Face [Face Down] 
  O Back [Face Up] 
I Account [Account Number] Text type=0x8 pos=0 order=0 default=None group=MainSelections query=(null)
I BPPageSize [Banner Page Paper Size] PickOne type=0x1 pos=2 order=30 default=A4 group=General query=save
  O BPDefaultPageSize [Default Paper Size] 
  O BPLetter [Letter \(8.5 x 11 in\)] <</PageSize[612 792]>>setpagedevice
  O BPA4 [A4] <</PageSize[595 842]>>setpagedevice
I BPInputSlot [Banner Page Paper Source] PickOne type=0x1 pos=1 order=30 default=Tray1 group=General query=(null)
  O BPDefaultInputSlot [Default Paper Source] 
  O BPTray1 [Tray 1] <</MediaPosition 1>>setpagedevice
)",
            DumpTable());
  // Non-UI values from the sample are checked outside the dump, since the walk leaves them out.
  EXPECT_STREQ("Ostrel 7300 Mini", GetPpdValue("ModelName"));
  EXPECT_STREQ("/JobPatch true def", Item("JobPatchFile")->Label);
  EXPECT_EQ("Letter A4 Env10 ", OptionNames(Item("PaperDimension")));
}

// ------------------------------------------------------- files to refuse
// The text gzip-compressed, as `gzip` writes it.
static std::string Gzip(const std::string& Text) {
  z_stream z{};
  // A windowBits value of 15 + 16 selects the gzip wrapper, with its header and CRC-32 trailer.
  EXPECT_EQ(Z_OK, deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY));
  // deflateBound gives the largest possible output, so a single deflate with Z_FINISH can complete
  // the stream.
  std::string Out(deflateBound(&z, Text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Text.data()));
  z.avail_in = static_cast<uInt>(Text.size());
  z.next_out = reinterpret_cast<Bytef*>(&Out[0]);
  z.avail_out = static_cast<uInt>(Out.size());
  EXPECT_EQ(Z_STREAM_END, deflate(&z, Z_FINISH));
  // Trims the buffer to the bytes actually written.
  Out.resize(z.total_out);
  deflateEnd(&z);
  return Out;
}

// Loads the file at Path; the result and what went to stderr.
static int LoadFile(const std::string& Path, std::string* pErr) {
  // Captures everything the load prints; the caller compares it whole.
  CaptureStderr Cap;
  int r = LoadPpdFile(Path.c_str());
  *pErr = Cap.Text();
  return r;
}

// Starts with the header, so its line numbers count from it.
const char SmallPpd[] = "*PPD-Adobe: \"4.3\"\n*OpenUI *Duplex/Duplex: PickOne\n*DefaultDuplex: None\n"
                        "*Duplex None/Off: \"\"\n*Duplex Long/On: \"<</Duplex true>>setpagedevice\"\n"
                        "*CloseUI: *Duplex\n*ModelName: \"Small\"\n";

TEST(LoadPpdFile, ATextThatIsNoPpdIsRefused) {
  TempDir d;
  const struct {
    std::string Text;
  } Cases[] = {
      {"root:x:0:0:root:/root:/bin/bash\n"}, {""}, {"*PPD-Adobe"}, {" *PPD-Adobe: \"4.3\"\n*ModelName: \"M\"\n"},
      {"*% comment first\n*PPD-Adobe: \"4.3\"\n"},
  };
  for (const auto& c : Cases) {
    WriteFile(d / "x.ppd", c.Text);
    std::string Err;
    EXPECT_EQ(1, LoadFile(d / "x.ppd", &Err)) << c.Text;
    EXPECT_EQ("ERROR: " + (d / "x.ppd") + " is not a PPD file: it does not begin with *PPD-Adobe:\n", Err);
    // A refused file builds no table.
    EXPECT_EQ(nullptr, PpdTable);
    // Frees between cases so that each case reads its own file.
    FreePpdTable();
  }
  // The header without a line feed and nothing after it is accepted.
  WriteFile(d / "x.ppd", "*PPD-Adobe: \"4.3\"");  // the header alone is a PPD
  std::string Err;
  EXPECT_EQ(0, LoadFile(d / "x.ppd", &Err));
  // No message names the file, so neither a warning nor an error was printed.
  EXPECT_EQ(std::string::npos, Err.find("x.ppd")) << Err;
  FreePpdTable();
}

TEST(LoadPpdFile, GzipCompressedFilesAreReadAndDamagedOnesRefused) {
  TempDir d;
  std::string Gz = Gzip(SmallPpd);
  WriteFile(d / "s.ppd.gz", Gz);
  std::string Err;
  ASSERT_EQ(0, LoadFile(d / "s.ppd.gz", &Err));
  EXPECT_EQ(std::string::npos, Err.find("s.ppd.gz")) << Err;  // no warning, no error
  EXPECT_EQ("None Long ", OptionNames(Item("Duplex")));
  EXPECT_STREQ("Small", GetPpdValue("ModelName"));
  EXPECT_STREQ("<</Duplex true>>setpagedevice", Item("Duplex")->pOptions[1].Value);
  FreePpdTable();
  // Two members one after the other are one text, as for gzip itself.
  std::string Text = SmallPpd;
  // The split at byte 40 falls inside a line; the two gzip members must be joined before cutting.
  WriteFile(d / "two.gz", Gzip(Text.substr(0, 40)) + Gzip(Text.substr(40)));
  ASSERT_EQ(0, LoadFile(d / "two.gz", &Err));
  EXPECT_STREQ("Small", GetPpdValue("ModelName"));
  FreePpdTable();
  // Cut short, a byte of the data changed, the check sum changed.
  std::string Flipped = Gz, BadSum = Gz;
  // A byte flipped in the middle of the compressed data.
  Flipped[Gz.size() / 2] ^= 0x55;
  // The gzip trailer is a CRC-32 followed by a 4-byte length, so size minus 6 lies inside the CRC.
  BadSum[Gz.size() - 6] ^= 0x01;
  // Truncated by 10 bytes, cut to 12 bytes, data changed and CRC changed: each must give 1 and
  // build no table.
  for (const std::string& Bad : {Gz.substr(0, Gz.size() - 10), Gz.substr(0, 12), Flipped, BadSum}) {
    WriteFile(d / "bad.ppd.gz", Bad);
    EXPECT_EQ(1, LoadFile(d / "bad.ppd.gz", &Err)) << Bad.size();
    EXPECT_EQ("ERROR: " + (d / "bad.ppd.gz") + ": damaged compressed file\n", Err);
    EXPECT_EQ(nullptr, PpdTable);
    FreePpdTable();
  }
  // Compressed, a text that is no PPD is refused like a plain one.
  WriteFile(d / "passwd.gz", Gzip("root:x:0:0\n"));
  // A compressed text without the header gives the same refusal as a plain one.
  EXPECT_EQ(1, LoadFile(d / "passwd.gz", &Err));
  EXPECT_NE(std::string::npos, Err.find("is not a PPD file")) << Err;
  FreePpdTable();
}

TEST(LoadPpdFile, OnlyARegularFileOfBoundedSizeIsRead) {
  TempDir d;
  ASSERT_EQ(0, mkfifo((d / "fifo.ppd").c_str(), 0600));
  // Its return value is not checked; the directory case below relies on the mkdir succeeding.
  mkdir((d / "dir.ppd").c_str(), 0700);
  // A FIFO nobody writes to, a device and a directory: refused at once.
  for (const std::string& Path : {d / "fifo.ppd", std::string("/dev/null"), d / "dir.ppd"}) {
    std::string Err;
    EXPECT_EQ(1, LoadFile(Path, &Err)) << Path;
    EXPECT_EQ("ERROR: " + Path + " is not a regular file\n", Err);
    FreePpdTable();
  }
  // 16 MiB is the limit, for the file and for the text of a compressed one.
  const long Limit = 16L << 20;
  std::string Err;
  {
    // The file descriptor is closed when this block ends, before the load below.
    UniqueFd Fd(open((d / "big.ppd").c_str(), O_WRONLY | O_CREAT, 0600));
    // The file is made one byte over the limit without writing data.
    ASSERT_EQ(0, ftruncate(Fd.Get(), Limit + 1));
  }
  EXPECT_EQ(1, LoadFile(d / "big.ppd", &Err));
  EXPECT_EQ("ERROR: " + (d / "big.ppd") + " is larger than 16777216 bytes, too large for a PPD file\n", Err);
  FreePpdTable();
  std::string Text = "*PPD-Adobe: \"4.3\"\n";
  // The text is padded with blanks to exactly the limit, which is still accepted once
  // decompressed.
  Text.resize(static_cast<size_t>(Limit), ' ');
  WriteFile(d / "atlimit.ppd.gz", Gzip(Text));
  EXPECT_EQ(0, LoadFile(d / "atlimit.ppd.gz", &Err)) << Err;
  FreePpdTable();
  // One byte more of decompressed text is refused with the same message as the large plain file.
  Text += "\n";
  WriteFile(d / "bomb.ppd.gz", Gzip(Text));
  EXPECT_EQ(1, LoadFile(d / "bomb.ppd.gz", &Err));
  EXPECT_EQ("ERROR: " + (d / "bomb.ppd.gz") + " is larger than 16777216 bytes, too large for a PPD file\n", Err);
  FreePpdTable();
}

// ------------------------------------------------------- line ends and bytes
TEST(LoadPpdFile, LastLineWithoutLineFeedAndCarriageReturnLineEnds) {
  const std::string Lf =
      "*PPD-Adobe: \"4.3\"\n*OpenUI *Duplex: PickOne\n*Duplex None: \"\"\n*Duplex Long: \"a\nb\"\n*CloseUI: *Duplex\n"
      "*OpenUI *InputSlot: PickOne\n*InputSlot Manual: \"\"\n*CloseUI: *InputSlot\n"
      "*UIConstraints: *Duplex Long *InputSlot Manual";
  std::string Cr = Lf, CrLf;
  // Every line feed becomes a carriage return, including the one inside the quoted value.
  for (char& c : Cr)
    if (c == '\n') c = '\r';
  // Every line feed becomes a carriage return followed by a line feed.
  for (char c : Lf) CrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& Text : {Lf, Cr, CrLf}) {
    LoadedPpd Ppd(Text);
    ASSERT_EQ(0, Ppd.Result);
    EXPECT_EQ("", Ppd.Warnings());
    EXPECT_EQ("None Long ", OptionNames(Item("Duplex")));
    PpdOption* o = FindPpdOption(Item("Duplex"), "Long");
    ASSERT_NE(nullptr, o);
    ASSERT_EQ(1, o->ConstraintCnt);  // the last line, without its line feed
    EXPECT_STREQ("InputSlot", o->pConstraints[0].Keyword);
    EXPECT_EQ(10, PpdEntries[PpdEntryCnt - 1].Line);  // lines count alike
  }
  // A last CloseUI without its line feed closes its block: no false warning.
  LoadedPpd Ppd("*OpenUI *A: PickOne\n*A x: \"\"\n*CloseUI: *A");
  EXPECT_EQ("", Ppd.Warnings());
  EXPECT_EQ("x ", OptionNames(Item("A")));
}

TEST(LoadPpdFile, KeywordWithANulByteIsSkipped) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL bytes in the string; a plain literal would end at the
  // first of them.
  LoadedPpd Ppd("*OpenUI *A: PickOne\n*A x: \"\"\n*A\0y: \"\"\n*\0B: \"\"\n*A y\0z: \"\"\n*CloseUI: *A\n"
                "*Vendor: \"V\"\n*\0: \"W\"\n*: \"E\"\n"s);
  ASSERT_EQ(0, Ppd.Result);
  EXPECT_EQ("x ", OptionNames(Item("A")));
  EXPECT_EQ(nullptr, Item(""));
  EXPECT_STREQ("V", GetPpdValue("Vendor"));
  EXPECT_EQ(
      "WARNING: t.ppd[3]: NUL byte or no name in a keyword, line ignored\n"
      "WARNING: t.ppd[4]: NUL byte or no name in a keyword, line ignored\n"
      "WARNING: t.ppd[5]: NUL byte or no name in a keyword, line ignored\n"
      "WARNING: t.ppd[8]: NUL byte or no name in a keyword, line ignored\n"
      "WARNING: t.ppd[9]: NUL byte or no name in a keyword, line ignored\n",
      Ppd.Warnings());
}

TEST(LoadPpdFile, DefaultWithATranslationNamesTheKeywordBeforeTheSlash) {
  LoadedPpd Ppd(R"(*OpenUI *HKLeadingEdge/Leading Edge: PickOne
*DefaultHKLeadingEdge: AutoSelect/AutoSelect
*HKLeadingEdge Short/Short Edge: ""
*HKLeadingEdge AutoSelect/AutoSelect: ""
*CloseUI: *HKLeadingEdge
*OpenUI *Tray: PickOne
*Tray a: ""
*Tray b: ""
*CloseUI: *Tray
*DefaultTray: b/Tray B
)");
  ASSERT_EQ(0, Ppd.Result);
  // Only the part before the slash names the option, so AutoSelect, the second option, gives
  // DefaultPos 2.
  EXPECT_STREQ("AutoSelect", Item("HKLeadingEdge")->DefaultOption);
  EXPECT_EQ(2, Item("HKLeadingEdge")->DefaultPos);
  // The same holds for a Default line after its block has closed.
  EXPECT_STREQ("b", Item("Tray")->DefaultOption);
  EXPECT_EQ(2, Item("Tray")->DefaultPos);
}
