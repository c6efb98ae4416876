// Tests of the description language without a display: objects are
// registered without widgets and their description records are watched.
// GoogleTest before the X headers, whose macros (None, Bool) it would meet.
#include "tests/TestUtil.h"
// clang-format off
#include "xmt/XmtNew.h"
// clang-format on

#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <string>

#include "xmt/XmtFormat.h"
#include "xmt/XmtString.h"

namespace {

// What the interpreter made: per name the type, id and resources.
struct Made {
  int Type = 0;
  int Id = 0;
  std::string Parent;
  std::string Label;
  std::string CBKeys;
  std::string Format;
  std::string List;
  std::map<std::string, long> Res;
};
std::map<std::string, Made> Objects;
std::vector<std::string> Order;

void Watch(XmtData* pData, const XmtInfo* pInfo) {
  Made m;
  m.Type = pData->Type;
  m.Id = pData->Id;
  m.Parent = pData->pParent ? pData->pParent->pName : "";
  if (pInfo) {
    m.Label = pInfo->Label;
    m.CBKeys = pInfo->CBKeys;
    m.Format = pInfo->pFormat ? pInfo->pFormat : "";
    m.List = pInfo->pList ? pInfo->pList : "";
    for (int i = 0; i < pInfo->ResCnt; i++) m.Res[pInfo->Res[i].name] = static_cast<long>(pInfo->Res[i].value);
  }
  Objects[pData->pName] = m;
  Order.push_back(pData->pName);
}

class Describe : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");
    Objects.clear();
    Order.clear();
    pXmtCreateHook = Watch;
  }
  void TearDown() override { pXmtCreateHook = nullptr; }
};

TEST_F(Describe, CopiesFieldMakesBoxLabelAndFieldWithOneId) {
  XmtNewObject(nullptr, nullptr, 7,
               "t Copies l(Copies:) h sp(0) t(1) .1 <2 .6> <3 .7 s(4,1) CB(c,a) f(d1,999)>;");
  ASSERT_EQ(3u, Order.size());
  EXPECT_EQ((std::vector<std::string>{"Copies_B1", "Copies_L", "Copies"}), Order);
  EXPECT_EQ(XmtBox, Objects["Copies_B1"].Type);
  EXPECT_EQ(XmtLabel, Objects["Copies_L"].Type);
  EXPECT_EQ(XmtText, Objects["Copies"].Type);
  for (const char* n : {"Copies_B1", "Copies_L", "Copies"}) EXPECT_EQ(7, Objects[n].Id) << n;
  EXPECT_EQ(8, AppCBValue);
  const Made& f = Objects["Copies"];
  EXPECT_EQ(4, f.Res.at(XmNcolumns));
  EXPECT_EQ(1, f.Res.at(XmNrows));
  EXPECT_EQ(",c,a", f.CBKeys);
  EXPECT_EQ("d1,999", f.Format);
  EXPECT_EQ("Copies:", Objects["Copies_L"].Label);
  EXPECT_EQ("Copies_B1", Objects["Copies_L"].Parent);
  EXPECT_EQ("Copies_B1", f.Parent);
  EXPECT_STREQ("d1,999", XmtFindObject("Copies")->pFormat);
  // Group 0 reaches every part, group 2 only the label, group 3 only the field.
  EXPECT_EQ(XmHORIZONTAL, Objects["Copies_B1"].Res.at(XmNorientation));
  EXPECT_EQ(0, Objects["Copies_L"].Res.at(XmNspacing));
  EXPECT_EQ(0, Objects["Copies_B1"].Res.count(XmNcolumns));
}

TEST_F(Describe, IdsCountOnAndAnOwnIdIsUsedOnce) {
  XmtNewObject(nullptr, nullptr, 0, "id(10) bp a; bp b; bp c id(5); bp d;");
  EXPECT_EQ(10, Objects["a"].Id);
  EXPECT_EQ(11, Objects["b"].Id);
  EXPECT_EQ(5, Objects["c"].Id);
  EXPECT_EQ(12, Objects["d"].Id);
  EXPECT_EQ(XmtFindObject("c"), XmtFindObjectId(5));
  EXPECT_EQ(nullptr, XmtFindObjectId(99));
}

TEST_F(Describe, MacroWithArgumentsAndStyles) {
  XmtNewObject(nullptr, nullptr, 1,
               ".22 bo(3)\n.3 sp(4)\n.7 m(1,2)\n.70 bp * .22 l(*) .3 .7;\n*70(MainPrint,Print now)");
  ASSERT_EQ(1u, Objects.count("MainPrint"));
  const Made& b = Objects["MainPrint"];
  EXPECT_EQ(XmtPushBut, b.Type);
  EXPECT_EQ("Print now", b.Label);
  EXPECT_EQ(3, b.Res.at(XmNborderWidth));
  EXPECT_EQ(4, b.Res.at(XmNspacing));
  EXPECT_EQ(1, b.Res.at(XmNmarginWidth));
  EXPECT_EQ(2, b.Res.at(XmNmarginHeight));
}

TEST_F(Describe, EscapedLabelsAndListItemsStayWhole) {
  // Outside texts holding the language's separators pass through escaped.
  std::string Desc = ".71 bp * l(*);\n*71(Save," + XmtEscape("Save, (all) <now>; a\\b") + ")";
  XmtNewObject(nullptr, nullptr, 1, Desc.c_str());
  EXPECT_EQ("Save, (all) <now>; a\\b", Objects["Save"].Label);
  Objects.clear();
  XmtNewObject(nullptr, nullptr, 1, ("br Tray L(" + XmtEscape("a,b") + ",c);").c_str());
  EXPECT_EQ("a,b", Objects["Tray_1"].Label);
  EXPECT_EQ("c", Objects["Tray_2"].Label);
  EXPECT_EQ(0u, Objects.count("Tray_3"));
  EXPECT_EQ(Objects["Tray"].Id, Objects["Tray_1"].Id);
}

TEST_F(Describe, LabelMnemonicAndNegativeSize) {
  XmtNewObject(nullptr, nullptr, 1, "l a l(P~rint) s(-5,3);");
  const Made& l = Objects["a"];
  EXPECT_EQ("Print", l.Label);
  EXPECT_EQ('P', l.Res.at(XmNmnemonic));
  // The sign is not skipped: -5 is read for both numbers, so neither is set.
  EXPECT_EQ(0u, l.Res.count(XmNwidth));
  EXPECT_EQ(0u, l.Res.count(XmNheight));
}

TEST_F(Describe, AttachmentsAndCommentsOnly) {
  XmtNewObject(nullptr, nullptr, 1, "# only a comment\n\n#another\n");
  EXPECT_TRUE(Order.empty());
  XmtNewObject(nullptr, nullptr, 1, "l Name; l b A(tf,lw Name 20,bp 50);");
  const Made& b = Objects["b"];
  EXPECT_EQ(XmATTACH_FORM, b.Res.at(XmNtopAttachment));
  EXPECT_EQ(XmATTACH_WIDGET, b.Res.at(XmNleftAttachment));
  EXPECT_EQ(20, b.Res.at(XmNleftOffset));
  EXPECT_EQ(XmATTACH_POSITION, b.Res.at(XmNbottomAttachment));
  EXPECT_EQ(50, b.Res.at(XmNbottomPosition));
}

TEST_F(Describe, NestingEndsWithAMessage) {
  const struct {
    const char* pDesc;
    const char* pWant;
  } Cases[] = {
      {".5 .5\nbp loop .5;", "nested deeper than 20 levels at style 5"},
      {"{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{ bp x; }", "nested deeper than 64"},
  };
  for (const auto& c : Cases) {
    CaptureStderr Err;
    XmtNewObject(nullptr, nullptr, 1, c.pDesc);
    EXPECT_NE(std::string::npos, Err.Text().find(c.pWant)) << c.pDesc;
  }
  EXPECT_EQ(1u, Objects.count("loop"));
}

TEST_F(Describe, IncludeOfItselfStops) {
  TempDir d;
  std::string File = d / "self.desc";
  ASSERT_TRUE(WriteFile(File, "bp inc;\n#include " + File + "\n"));
  CaptureStderr Err;
  XmtNewObject(nullptr, nullptr, 1, ("#include " + File + "\nbp after;").c_str());
  EXPECT_NE(std::string::npos, Err.Text().find("nested deeper than 20 levels at " + File));
  EXPECT_EQ(1u, Objects.count("after"));
}

TEST_F(Describe, LongTextsAreCut) {
  std::string Long(600, 'x');
  CaptureStderr Err;
  XmtNewObject(nullptr, nullptr, 1, ("l big l(" + Long + "); t field t(" + Long + ");").c_str());
  std::string Msg = Err.Text();
  EXPECT_EQ(256u, Objects["big"].Label.size());
  EXPECT_NE(std::string::npos, Msg.find("label of object \"big\" longer than 256 characters; cut"));
  EXPECT_NE(std::string::npos, Msg.find("text of object \"field\" longer than 512 characters; cut"));
}

TEST_F(Describe, UnknownKeywordsAttributesAndNamesDoNothing) {
  XmtNewObject(nullptr, nullptr, 1, "Zz q; bp ok qq(1,2) Zq(x) l(OK); P(missing) O missing\nbp two;");
  EXPECT_EQ((std::vector<std::string>{"ok", "two"}), Order);
  EXPECT_EQ("OK", Objects["ok"].Label);
}

TEST_F(Describe, PictureIconFormMakesPictureAndIconLabel) {
  // A toggle with a picture and two icons: no box (no label widget, and the
  // list starts "i(@&"), the picture from its layer list, the icon label.
  XmtNewObject(nullptr, nullptr, 3, "bt Duplex l(Two-sided) i(@&dot 0/0,dash 4/4@&on,off);");
  EXPECT_EQ((std::vector<std::string>{"Duplex", "Duplex_p", "Duplex_i"}), Order);
  EXPECT_EQ(XmtPicture, Objects["Duplex_p"].Type);
  EXPECT_EQ("dot 0/0,dash 4/4", Objects["Duplex_p"].List);
  EXPECT_EQ(XmtLabel, Objects["Duplex_i"].Type);
  for (const char* n : {"Duplex", "Duplex_p", "Duplex_i"}) EXPECT_EQ(3, Objects[n].Id) << n;
  EXPECT_STREQ("i(on,off)", XmtFindObject("Duplex")->pIcons);
  // Picture attributes with escaped parentheses; a label makes the box; a
  // list without icons after the picture makes no icon label.
  Order.clear();
  XmtNewObject(nullptr, nullptr, 0, "t Field l(Field:) i(@&s(40,20\\) L(dot 1/2\\)@&);");
  EXPECT_EQ((std::vector<std::string>{"Field_B1", "Field_L", "Field", "Field_p"}), Order);
  EXPECT_EQ("dot 1/2", Objects["Field_p"].List);
  EXPECT_EQ(40, Objects["Field_p"].Res.at(XmNwidth));
  EXPECT_EQ("Field_B1", Objects["Field_p"].Parent);
  EXPECT_EQ(nullptr, XmtFindObject("Field")->pIcons);
  // Any other list makes the box and the icon label; "i(&" only the box.
  Order.clear();
  XmtNewObject(nullptr, nullptr, 0, "bt Go i(go); bt Stop i(&stop);");
  EXPECT_EQ((std::vector<std::string>{"Go_B1", "Go", "Go_i", "Stop_B1", "Stop"}), Order);
}

TEST(BreakString, WrapsAtBlanksWithIndent) {
  const struct {
    const char* pText;
    int Width, Indent, FirstCol;
    const char* pWant;
  } Cases[] = {
      {"a long message that wraps", 20, 2, 8, "a long\n  message that wraps"},
      {"one two three", 0, 4, 0, "one two three"},
      {"one two three", 7, 0, 0, "one two\nthree"},  // a line exactly full
      {"  spaced   out  ", 40, 0, 0, "spaced out"},
      {"abcdefghij", 4, 1, 0, "abcd\n efg\n hij"},  // a word longer than a line
      {"word", 10, 0, 8, "\nword"},                 // no room after the prefix
      {"ab cd", 10, 20, 0, "ab cd"},                // indent beyond the width
      {"x\ny", 10, 2, 0, "x\n  y"},                 // a line feed in the text
      {"", 10, 2, 3, ""},
  };
  for (const auto& c : Cases)
    EXPECT_EQ(c.pWant, BreakString(c.pText, c.Width, c.Indent, c.FirstCol)) << "'" << c.pText << "' " << c.Width;
  // Every line of a long text stays within the width.
  std::string Long;
  for (int i = 0; i < 200; i++) Long += std::string(static_cast<size_t>(i % 13 + 1), 'w') + " ";
  std::string Out = BreakString(Long.c_str(), 17, 3, 5);
  size_t Start = 0;
  for (size_t End; (End = Out.find('\n', Start)) != std::string::npos; Start = End + 1)
    EXPECT_LE(End - Start + (Start == 0 ? 5 : 0), 17u);
}

TEST_F(Describe, BranchingStylesAndMacrosStopWithAMessage) {
  // Each style or macro uses itself three times: without a count of uses
  // the nesting limit alone would allow 3^20 uses.
  const struct {
    const char* pDesc;
    const char* pWarn;
  } Cases[] = {
      {".1 .1 .1 .1\nbp b .1 l(B);", "WARNING: styles used more than 256 times; the rest is ignored"},
      {".2 *2 *2 *2\n*2 bp m l(M);", "WARNING: macros used more than 65536 times; the rest is ignored"},
  };
  for (const auto& c : Cases) {
    Order.clear();
    CaptureStderr Err;
    XmtNewObject(nullptr, nullptr, 1, c.pDesc);
    EXPECT_NE(std::string::npos, Err.Text().find(c.pWarn)) << c.pDesc;
    // The object after the branching use is still made.
    EXPECT_EQ(1u, Order.size()) << c.pDesc;
  }
  EXPECT_EQ("B", Objects["b"].Label);
}

TEST_F(Describe, FreeObjectsStartsFromEmptyTables) {
  XmtNewObject(nullptr, nullptr, 5, ".3 l(S)\nbp a .3; t F l(F:) f(d1,9);");
  ASSERT_NE(nullptr, XmtFindObject("F_L"));
  EXPECT_EQ(1, XmtFreeObjects());
  for (const char* n : {"a", "F", "F_L", "F_B1"}) EXPECT_EQ(nullptr, XmtFindObject(n)) << n;
  EXPECT_EQ(nullptr, XmtGetMacro(3));
  EXPECT_EQ(nullptr, XmtFindObjectId(5));
  // The next description is read as if it were the first.
  Order.clear();
  XmtNewObject(nullptr, nullptr, 0, "bp a l(again);");
  ASSERT_NE(nullptr, XmtFindObject("a"));
  EXPECT_EQ(0, XmtFindObject("a")->Id);
  EXPECT_EQ("again", Objects["a"].Label);
}

TEST(ExpandMacro, ArgumentsAndVariables) {
  const struct {
    const char* pTemplate;
    const char* pArgs;
    const char* pWant;
  } Cases[] = {
      {"bp * l(*);", "a,b", "bp a l(b);"},
      {"&*&'x y'l(&1 &0)", "first", "l(x y first)"},
      {"l(*)", "a\\,b", "l(a\\,b)"},
      {"t(*)", "one\\ntwo", "t(one\ntwo)"},
      {"\\*x*", "q", "\\*xq"},
      {"* * *", "a", "a  "},
  };
  for (const auto& c : Cases) EXPECT_EQ(c.pWant, ExpandMacro(c.pTemplate, c.pArgs)) << c.pTemplate;
}

TEST(XmtInsertEscape, EscapesTheSeparators) {
  char Buf[64];
  EXPECT_EQ(18, XmtInsertEscape("a(b),c;d<e>f", Buf, sizeof Buf));
  EXPECT_STREQ("a\\(b\\)\\,c\\;d\\<e\\>f", Buf);
  EXPECT_EQ(2, XmtInsertEscape("\\", Buf, sizeof Buf));
  EXPECT_STREQ("\\\\", Buf);
  // Too small: whole characters with their escapes only.
  EXPECT_EQ(-1, XmtInsertEscape("ab(c", Buf, 4));
  EXPECT_STREQ("ab", Buf);
  EXPECT_EQ(0, XmtInsertEscape(nullptr, Buf, sizeof Buf));
}

TEST(XmtColorValue, NamesCompareExactly) {
  EXPECT_STREQ("#F8F8FF", XmtColorValue("ghost white"));
  EXPECT_STREQ("#F8F8FF", XmtColorValue("GhostWhite"));
  EXPECT_STREQ("#FFFAFA", XmtColorValue("snow"));
  EXPECT_STREQ("#FFFFFF", XmtColorValue("grey100"));
  EXPECT_EQ(nullptr, XmtColorValue("ghostWhite"));
  EXPECT_EQ(nullptr, XmtColorValue(""));
}

// A display that could not be opened keeps the toolkit off for the rest of
// the process, and these tests fail one on purpose: they start with the
// toolkit allowed to try and leave it so (with the time-out as it was) for
// the tests after them in the same process.
struct DisplayTries {
  int Timeout = XmtOpenTimeout;
  DisplayTries() { flInitAppTimedOut = 0; }
  ~DisplayTries() {
    flInitAppTimedOut = 0;
    XmtOpenTimeout = Timeout;
  }
};

TEST(XmtInitApp, NoDisplayWarnsOnceAndStaysOff) {
  DisplayTries Tries;
  unsetenv("DISPLAY");
  CaptureStderr Err;
  EXPECT_EQ(0, XmtInitApp("demo", "Demo", nullptr, nullptr));
  setenv("DISPLAY", ":0", 1);
  EXPECT_EQ(0, XmtInitApp("demo", "Demo", nullptr, nullptr));
  unsetenv("DISPLAY");
  std::string Want = std::string(pProgName) + ": WARNING: can't open display\n";
  EXPECT_EQ(Want + Want, Err.Text());
  EXPECT_EQ(1, flInitAppTimedOut);
}

TEST(XmtInitApp, DisplayThatNeverAnswersTimesOut) {
  DisplayTries Tries;
  // A listening socket that accepts and never speaks the X protocol.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int Display = -1;
  for (int n = 50; n < 200 && Display < 0; n++) {
    a.sin_port = htons(static_cast<uint16_t>(6000 + n));
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) Display = n;
  }
  ASSERT_GE(Display, 0);
  ASSERT_EQ(0, listen(s, 4));
  setenv("DISPLAY", ("127.0.0.1:" + std::to_string(Display)).c_str(), 1);
  XmtOpenTimeout = 1;
  time_t Start = time(nullptr);
  CaptureStderr Err;
  EXPECT_EQ(0, XmtInitApp("demo", "Demo", nullptr, nullptr));
  EXPECT_LE(time(nullptr) - Start, 4);
  EXPECT_EQ(std::string(pProgName) + ": WARNING: can't open display\n", Err.Text());
  EXPECT_EQ(nullptr, AppDisplay);
  unsetenv("DISPLAY");
  close(s);
}

TEST(XmtBracketFormat, ShortFormsBecomeElements) {
  const struct {
    const char* pIn;
    const char* pWant;
  } Cases[] = {
      {"d1,999", "d(1,999)"},         {"A0,255+-+_+.", "A(0,255)+-+_+."},
      {"f0,0", "f(0,0)"},             {"p0,64", "p(0,64)"},
      {"t x", "tx"},                  {"l8", "L(0,8)"},
      {"/A1,255+-+_+/", "/A(1,255)+-+_+/"}, {"d1,5|a1,3", "d(1,5)|a(1,3)"},
      {"x0,ff", "x(0,ff)"},
  };
  for (const auto& c : Cases) EXPECT_EQ(c.pWant, XmtBracketFormat(c.pIn)) << c.pIn;
}

TEST(XmtValidateEntry, FieldChanges) {
  const std::string Long(65, 'x');
  const struct {
    const char* pTyped;
    const char* pResult;
    const char* pFormat;
    int Want;
  } Cases[] = {
      {"a", "1a", "d1,999", 3},           // a letter in the copies field
      {"0", "1000", "d1,999", 1},         // above the maximum
      {"0", "0", "d1,999", 0},            // below the minimum: may still grow
      {"9", "999", "d1,999", 0},
      {" ", "a b", "A0,255+-+_+.", 3},
      {"c", "my_file.ps", "A0,255+-+_+.", 0},
      {"x", Long.c_str(), "p0,64", 2},
      {"", "", "p0,64", 0},
      {"q", "q", "v x", 3},               // the first typed character must be x
      {"abc", "abc", "d1,5|a1,3", 0},     // the second alternative holds
      {"7", "7", "d1,5|a1,3", 3},         // both fail: the last failure
      {"abc", "abc", "`d1,5|a1,3`", 3},   // alternatives off: the first failure
      {"t", "/t", "/A1,255+-+_+/", 0},
      {"t", "t", "/A1,255+-+_+/", 3},     // the literal does not match
      {"", "", "/A1,255", 0},             // nothing typed yet
  };
  for (const auto& c : Cases) {
    CaptureStderr Err;
    EXPECT_EQ(c.Want, XmtValidateEntry(c.pTyped, c.pResult, c.pFormat)) << c.pFormat << " '" << c.pResult << "'";
    EXPECT_EQ(c.Want != 0, !Err.Text().empty()) << c.pFormat;
  }
}

TEST(XmtCheckEntry, FinishedEntriesCheckTheMinimum) {
  CaptureStderr Err;
  EXPECT_EQ(1, XmtCheckEntry("0", "d1,999", 0));
  EXPECT_EQ(0, XmtCheckEntry("1", "d1,999", 0));
  EXPECT_EQ(2, XmtCheckEntry("", "A1,40+-+_", 0));
  EXPECT_EQ(3, XmtCheckEntry("12a4", "d0,9999", 1));
  // A secret entry's characters never appear in the message.
  EXPECT_EQ(std::string::npos, Err.Text().find("Invalid digit:  a"));
}

TEST(XmtTestFormatState, Conditions) {
  const struct {
    const char* pCond;
    int Value;
    int Want;
  } Cases[] = {{"*", 7, 1}, {"1", 1, 1}, {"0", 1, 0}, {"1,3", 3, 1}, {"12", 1, 0}, {"", 0, 0}, {"2x4", 4, 1}};
  for (const auto& c : Cases) EXPECT_EQ(c.Want, XmtTestFormatState(c.pCond, c.Value)) << c.pCond;
}

// An X font name becomes the scalable font of its family, weight, slant
// and size; what is no X font name stays a core font.
TEST(XmtScalableFontName, FromXlfd) {
  const struct {
    const char* pIn;
    const char* pWant;
  } Cases[] = {
      {"-*-helvetica-medium-r-normal-*-12-*-*-*-*-*-*-*",
       "helvetica:weight=medium:slant=roman:pixelsize=12:antialias=true"},
      {"-*-helvetica-bold-o-normal-*-18-*-*-*-*-*-*-*", "helvetica:weight=bold:slant=oblique:pixelsize=18:antialias=true"},
      {"-adobe-courier-medium-i-normal--*-120-*-*-*-*-iso8859-1",
       "courier:weight=medium:slant=italic:size=12:antialias=true"},
      {"-*-*-*-*-*-*-*-*-*-*-*-*-*-*", "sans:antialias=true"},
      {"-*-odd:name,x-bold-r-normal-*-10-*", "odd name x:weight=bold:slant=roman:pixelsize=10:antialias=true"},
      {"-*-helvetica-bold", ""},
      {"fixed", ""},
      {"", ""},
  };
  for (const auto& c : Cases) EXPECT_EQ(c.pWant, XmtScalableFontName(c.pIn)) << c.pIn;
  EXPECT_EQ("", XmtScalableFontName(nullptr));
}

TEST(XmtSplitList, EscapedSeparators) {
  EXPECT_EQ((std::vector<std::string>{"a,b", "c"}), XmtSplitList("a\\,b,c", ',', 1));
  EXPECT_EQ((std::vector<std::string>{"a\\,b", "c"}), XmtSplitList("a\\,b,c", ',', 0));
  EXPECT_EQ((std::vector<std::string>{"", ""}), XmtSplitList(",", ',', 1));
  EXPECT_TRUE(XmtSplitList("", ',', 1).empty());
}

}  // namespace
