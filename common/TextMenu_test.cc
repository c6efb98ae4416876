// Tests of the text menu engine, menu state files, entry validation and
// prompts. Catalogues are not open here, so the built-in English texts show.
#include "common/TextMenu.h"

#include <string>
#include <vector>

#include "common/KvaCommonUtils.h"
#include "common/Dbm.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "tests/TestUtil.h"

namespace {

// ------------------------------------------------------------ fixtures

// Scripted standard input whose stdio buffer is dropped on both ends, so
// that several scripts can follow each other in one test.
struct Script {
  // Members start in declaration order, so this flush runs before In is built and the new script
  // never follows bytes that an earlier script left in the stdio buffer.
  int Dropped = fflush(stdin);
  FeedStdin In;
  explicit Script(const std::string& Text) : In(Text) {}
  // The destructor body runs before In is destroyed, so whatever the code under test left unread
  // of this script is dropped while the scripted input is still in place.
  ~Script() { fflush(stdin); }
};

// An item with the fields the tests need; choices are copied so that
// markers can be written into them.
TextMenuItem Item(const char* pLabel, int Kind, intptr_t Default = 0,
                  const char* pChoices = nullptr, const char* pFormat = nullptr) {
  // The item type is trivial, so this zeroes every field: null callback, prompt and format, normal
  // state, and run-time fields that InitMenu fills in later.
  TextMenuItem t{};
  t.pLabel = const_cast<char*>(pLabel);
  t.Kind = Kind;
  // The choices are copied because HideStateSelection and ShowStateSelection write the marker into
  // the choice text, which a string literal would not allow.
  t.pChoices = pChoices ? SaveStr("%s", pChoices) : nullptr;
  t.Default.i = Default;
  t.pFormat = pFormat;
  // -1 marks "nothing saved"; a zero here would read as a saved value 0 that a later state format
  // could restore.
  t.SavedValue.i = -1;
  return t;
}

TextMenuItem TextItem(const char* pLabel, int Kind, const char* pDefault) {
  TextMenuItem t = Item(pLabel, Kind);
  // Text kinds keep their default as a text; the layout copies it into the item's own text buffer,
  // so the caller's string is only read.
  t.Default.pText = const_cast<char*>(pDefault);
  return t;
}

TextMenuItem FloatItem(const char* pLabel, float Default) {
  TextMenuItem t = Item(pLabel, MenuKindFloat);
  // MenuFloatValue clears the whole word before storing the float, so on a 64-bit build the bytes
  // past the float are zero and stored values compare equal.
  t.Default = MenuFloatValue(Default);
  return t;
}

// A menu over a vector of items that ends with the null label.
struct Menu {
  // The items, ending with the null-label item pushed by the constructor; Def.pItems points into
  // this storage, so the vector must not grow after construction.
  std::vector<TextMenuItem> Items;
  TextMenuDef Def{};
  Menu(const char* pTitle, std::vector<TextMenuItem> List, unsigned short Flags = 0) : Items(List) {
    // A value-initialised item has a null label, which is what ends the menu for every walk over
    // pItems.
    Items.push_back(TextMenuItem{});
    Def.pTitle = pTitle;
    Def.pItems = Items.data();
    Def.Flags = Flags;
  }
  TextMenuItem& operator[](int i) { return Items[static_cast<size_t>(i)]; }
};

// Runs the menu interactively on the scripted input; returns what it printed.
std::string RunScripted(TextMenuDef* pMenu, const std::string& Input) {
  // The script is set up before the capture so that prompts written while reading it are captured;
  // both end when this function returns.
  Script In(Input);
  CaptureStdout Out;
  RunMenu(pMenu, nullptr, 1);
  return Out.Text();
}

// The screens of a run: the text after each form feed.
std::vector<std::string> Screens(const std::string& Out) {
  // Each form feed starts a new screen and any text before the first one is dropped; "x\fA\fB"
  // gives {"A", "B"}.
  std::vector<std::string> List;
  size_t Pos = Out.find('\f');
  while (Pos != std::string::npos) {
    size_t Next = Out.find('\f', Pos + 1);
    List.push_back(
        Out.substr(Pos + 1, Next == std::string::npos ? std::string::npos : Next - Pos - 1));
    Pos = Next;
  }
  return List;
}

// Validation with the "press Return" wait answered; the code and the message.
struct Checked {
  int Code;
  std::string Msg;
};
Checked Validate(const char* pEntry, const char* pFormat, int Secret = 0) {
  // A single empty line answers the "press Return" wait that a failed check adds; a valid entry
  // leaves it unread, and Script drops it afterwards.
  Script In("\n");
  CaptureStdout Out;
  int Code = ValidateEntry(pEntry, pFormat, Secret);
  return {Code, Out.Text()};
}

// Counts item callback calls; each test that reads it sets it to 0 first.
int CallCnt;
int CountCB(TextMenuDef*, TextMenuItem*) {
  CallCnt++;
  return 0;
}
// Counts menu commit calls made through pAccept; reset by the tests that check it.
int AcceptCnt;
int AcceptCB(TextMenuDef*) {
  AcceptCnt++;
  return 0;
}

// The closing line of every validation failure and of PostMsg; the expected messages end with it
// and no line break.
const char* const PressReturn = "Press <Return> to continue";

}  // namespace

// ------------------------------------------------------------ validation

TEST(ValidateEntry, FormatTable) {
  const struct {
    const char* Entry;
    const char* Format;
    int Want;
  } Cases[] = {
      {"0", "d(1,999)", 1},
      {"1000", "d(1,999)", 1},
      {"12a", "d(1,999)", 3},
      {"-5", "d(1,999)", 3},
      {"999", "d(1,999)", 0},
      {"1", "d(1,999)", 0},
      {"99999999999", "d(1,999)", 1},  // never wraps into the range
      {"4294967297", "d(0,5)", 1},     // 2^32 + 1 would read as 1
      {"", "d(1,999)", 1},
      {"15", "d(0,0)-5", 3},  // an exclusion refuses a digit
      {"1.5", "f(0,0)", 0},
      {"1.2.3", "f(0,0)", 1},
      {"1,5", "f(0,0)", 3},
      {"2.5", "f(1,2)", 1},
      {"my_file.v2.ps", "A(1,255)+-+_+.", 0},
      {"ab cd", "A(1,255)+-+_+.", 3},
      {"", "A(1,255)+-+_+.", 2},
      {"/tmp/menu_state", "/A(1,255)+-+_+/", 0},
      {"tmp/menu_state", "/A(1,255)+-+_+/", 3},
      {"ab", "A(1,3)|!(none)", 0},
      {"none", "A(1,3)|!(none)", 4},
      {"abcdef", "A(1,3)|!(none)", 0},
      {"abc", "d(1,10)|t(1,4)", 3},  // a value element does not fall through
      {"ab1", "a(1,5)", 3},
      {"Hello, world!", "p(1,20)", 0},
      {"tab\there", "p(1,20)", 3},
      {"anything at all", "t(0,0)", 0},
      {"abcd", "L(1,3)", 2},
      {"ff", "x(1,255)", 0},
      {"100", "x(1,255)", 1},
      {"1g", "x(1,255)", 0},  // the number ends at the first other character
      {"12345678901234567", "D(1,99999999999999999)", 0},
      {"123456789012345678", "D(1,99999999999999999)", 1},
      {"1234 5678", "D(0,0)", 3},
      {"ab12", "a(2,2)&A(1,4)", 3},  // both checks must hold
      {"ab", "a(2,2)&A(1,4)", 0},
      {"ab", " a(1,2) &\n A(1,4) ", 0},  // blanks between elements are skipped
      {"ab", "a (1,2)", 3},              // but not inside one: "a" is then a literal
      {"x", nullptr, 0},
  };
  // Only the code is compared here; the printed messages are checked by the next test.
  for (const auto& c : Cases)
    EXPECT_EQ(c.Want, Validate(c.Entry, c.Format).Code)
        << "entry '" << c.Entry << "' format '" << (c.Format ? c.Format : "(null)") << "'";
}

TEST(ValidateEntry, MessagesAndTheWaitForReturn) {
  const struct {
    const char* Entry;
    const char* Format;
    const char* Msg;
  } Cases[] = {
      {"12a", "d(1,999)", "Invalid digit:  a\n"},
      {"0", "d(1,999)", "This number must be between 1 to 999.\n"},
      {"100", "x(1,255)", "This number must be between 1 to ff.\n"},
      {"1.2.3", "f(0,0)", "Only one '.' may be entered.\n"},
      {"1,5", "f(0,0)", "Invalid character ','\nThis text may contain \"0123456789.\"\n"},
      {"3", "f(0.5,2)", "This number must be between 0.500000 to 2.000000.\n"},
      {"ab cd", "A(1,255)+-+_+.",
       "Invalid character ' '\nThis text may contain \"abc..zABC..Z012..9-_.\"\n"},
      {"ab1", "a(1,5)+_", "Invalid character '1'\nThis text may contain \"abc..zABC..Z_\"\n"},
      {"", "A(1,255)", "This text length must be from 1 to 255 characters long.\n"},
      {"abc", "A(4,4)", "This text length must be 4 characters long.\n"},
      {"none", "A(1,3)|!(none)", "Invalid entry \"none\"\n"},
      {"tmp/x", "/A(1,255)+-+_+/", "Invalid character t\n/ was expected after \"\"\n"},
      {"ab-c", "ab/a(1,9)", "Invalid character -\n/ was expected after \"ab\"\n"},
      {"1x", "D(0,0)", "Invalid character 'x'\nThis text may contain \"0123456789.\"\n"},
      {"9", "D(1,5)", "This number must be between 1 to 5.\n"},
  };
  // Each message is the report followed by the "press Return" line, exactly as written to standard
  // output.
  for (const auto& c : Cases)
    EXPECT_EQ(std::string(c.Msg) + PressReturn, Validate(c.Entry, c.Format).Msg)
        << "entry '" << c.Entry << "' format '" << c.Format << "'";
}

TEST(ValidateEntry, SecretEntriesNeverShowTheirCharacters) {
  const struct {
    const char* Entry;
    const char* Format;
  } Cases[] = {
      {"ab%Q", "A(1,8)"},     {"12Q4", "d(0,0)"}, {"Qx", "/a(1,4)"},
      {"QQ", "A(3,4)|!(QQ)"}, {"Q.1.", "f(0,0)"}, {"Q", "t(4,8)"},
  };
  // Every entry holds a Q, so any report that echoed the entry or one of its characters would
  // contain one; all six must fail and none may show it.
  for (const auto& c : Cases) {
    Checked r = Validate(c.Entry, c.Format, 1);
    EXPECT_NE(0, r.Code) << c.Entry;
    EXPECT_EQ(std::string::npos, r.Msg.find('Q')) << c.Entry << ": " << r.Msg;
  }
}

TEST(ValidateEntryLen, ShortFormRange) {
  // Max has 64 characters and passes "p0,64"; Over has 65 and fails it, so the upper bound is
  // inclusive.
  const std::string Max(64, 'x'), Over(65, 'x');
  const struct {
    const char* Entry;
    const char* Format;
    const char* Want;
  } Cases[] = {
      {"", "p0,64", nullptr},
      {Max.c_str(), "p0,64", nullptr},
      {Over.c_str(), "p0,64", "This text length must be from 0 to 64 characters long."},
      {nullptr, "p0,64", nullptr},
      {"1234", nullptr, nullptr},
      {"123", nullptr, "This text length must be 4 characters long."},
      {nullptr, nullptr, "This text length must be 4 characters long."},
  };
  for (const auto& c : Cases) {
    const char* p = ValidateEntryLen(c.Entry, c.Format);
    // A null expected value means the entry must pass, which shows as a null result; otherwise the
    // message text is compared.
    if (c.Want)
      EXPECT_STREQ(c.Want, p) << c.Format;
    else
      EXPECT_EQ(nullptr, p) << (c.Entry ? c.Entry : "(null)");
  }
}

TEST(getMinMax, ShortForms) {
  const struct {
    const char* Format;
    int Min, Max;
  } Cases[] = {
      {"p0,64", 0, 64}, {"4,8", 4, 8},   {"A1,32+-+~", 1, 32},     {"d6", 6, 0},
      {"", 0, 0},       {nullptr, 0, 0}, {"p99999999999,5", 0, 5},  // a number beyond int reads as
                                                                    // 0, never wraps
  };
  for (const auto& c : Cases) {
    // Min starts at -1 so the test can see that getMinMax writes it even when the result is 0, as
    // for "" and null.
    int Min = -1;
    EXPECT_EQ(c.Max, getMinMax(c.Format, &Min)) << (c.Format ? c.Format : "(null)");
    EXPECT_EQ(c.Min, Min) << (c.Format ? c.Format : "(null)");
  }
}

TEST(ValidateEntryTty, LengthThenDigitsWithoutShowingThePin) {
  const struct {
    const char* Entry;
    int Want;
    const char* Msg;
  } Cases[] = {
      {"1234", 0, ""},
      {"123", 2, "This text length must be from 4 to 8 characters long.\n"},
      {"12a4", 3, "Invalid digit:  *\n"},
  };
  // "p4,8" asks for 4 to 8 digits; "123" fails on length before any character is looked at, and
  // "12a4" reports "*" instead of the "a" it found.
  for (const auto& c : Cases) {
    Script In("\n");
    CaptureStdout Out;
    EXPECT_EQ(c.Want, ValidateEntryTty(c.Entry, "p4,8")) << c.Entry;
    std::string Text = Out.Text();
    // A valid PIN prints nothing and leaves the Return line unread; failures print their message
    // and the Return line.
    EXPECT_EQ(c.Want ? std::string(c.Msg) + PressReturn : "", Text) << c.Entry;
  }
  // ValidateEntryDigit gives back the offending character itself, here the third one, and 0 for an
  // all-digit or null entry.
  EXPECT_EQ('a', ValidateEntryDigit("12a4"));
  EXPECT_EQ(0, ValidateEntryDigit("1234"));
  EXPECT_EQ(0, ValidateEntryDigit(nullptr));
}

// ------------------------------------------------------------ prompts

TEST(PromptYN, OnlyLowerCaseYOrNAnswers) {
  // Asked counts how often the question was printed; "Y\nN\nx\nyes please\n" asks four times
  // because only the lower-case fourth answer begins with "y".
  const struct {
    const char* Input;
    int Want;
    int Asked;
  } Cases[] = {
      {"y\n", 1, 1},      {"n\n", 0, 1}, {"Y\nN\nx\nyes please\n", 1, 4},
      {"\nnope\n", 0, 2}, {"", 0, 1},    {"Y\n", 0, 2},  // end of input answers no
  };
  // With "Y\n" the upper-case answer is refused, the question is asked again and end of input then
  // answers no: two prompts, result 0.
  for (const auto& c : Cases) {
    Script In(c.Input);
    CaptureStdout Out;
    EXPECT_EQ(c.Want, PromptYN("Go on %s", "now")) << c.Input;
    std::string Text = Out.Text(), Want;
    for (int i = 0; i < c.Asked; i++) Want += "Go on now? [y/n] ";
    EXPECT_EQ(Want, Text) << c.Input;
  }
}

TEST(PostMsg, MessageThenReturnLineThenWait) {
  // The script holds the empty answer to the wait and a second line; reading "next" afterwards
  // proves PostMsg took exactly one line.
  Script In("\nnext\n");
  CaptureStdout Out;
  // "Copies: 3" has no line break at its end, so PostMsg adds one before the Return line.
  PostMsg("Copies: %i", 3);
  EXPECT_EQ(std::string("Copies: 3\n") + PressReturn, Out.Text());
  char Line[64];
  EXPECT_STREQ("next", Gets(Line, sizeof Line));  // exactly one line was read
}

TEST(PromptUser, IntoBufferOrNewCopy) {
  Script In("first\nsecond\n");
  CaptureStdout Out;
  char Buf[4096];
  // With a buffer the same pointer comes back and the line's line break is not kept.
  EXPECT_EQ(Buf, PromptUser("Name: ", Buf));
  EXPECT_STREQ("first", Buf);
  // Without a buffer the line is a new GetMem copy, which PutMem gives back below.
  char* p = PromptUser("Again: ", nullptr);
  ASSERT_NE(nullptr, p);
  EXPECT_STREQ("second", p);
  PutMem(p);
  // At end of input the prompt is still printed, as the final output shows, but null comes back.
  EXPECT_EQ(nullptr, PromptUser("End: ", nullptr));
  EXPECT_EQ("Name: Again: End: ", Out.Text());
}

// ------------------------------------------------------------ screens

TEST(RunMenu, GoldenScreenOfATitledMenu) {
  // Five items: an integer with a 1 to 999 range, a pick-one of four choices, an entry, a float
  // and a key item that accepts.
  Menu m("Test Menu",
         {Item("Copies", MenuKindInteger, 1, nullptr, "d(1,999)"),
          Item("Paper", MenuKindPickOne, 0, "_8,_6,_4,_2"), TextItem("Name", MenuKindEntry, "abc"),
          FloatItem("Scale", 0.5f), Item("~p Print and exit", MenuKindAccept)});
  // The empty line leaves at once; with no change and no leave question the exit question is
  // asked, and "y" answers it.
  std::string Out = RunScripted(&m.Def, "\ny\n");
  // The pick-one shows its value 0 as "1. 8": the choice number from 1 and the choice without its
  // "_" marker; the float 0.5 shows with three decimals.
  const char* Want =
      "\f\nTest Menu:\n\n"
      " 1) Copies ........... [1]\n\n"
      " 2) Paper ............ [1. 8]\n\n"
      " 3) Name ............. [abc]\n\n"
      " 4) Scale ............ [0.500]\n\n"
      " p) Print and exit \n\n"
      "\nEnter a line number or <Return> to exit: "
      "\nDo you want to exit kprkvxxtty? [y/n] \n";
  EXPECT_EQ(Want, Out);
}

TEST(RunMenu, PickOneByArgumentAndByStepping) {
  Menu m("Paper", {Item("Size", MenuKindPickOne, 0, "_8,_6,_4,_2")});
  // Six screens: the first draw, then one after each of the five lines "1 3", "1", "1", "1 9" and
  // "1 2 "; the empty line then asks the exit question without a new screen.
  std::vector<std::string> S = Screens(RunScripted(&m.Def, "1 3\n1\n1\n1 9\n1 2 \n\ny\n"));
  ASSERT_EQ(6u, S.size());
  // "1 2 " with a blank after the number still picks choice 2.
  const char* Want[] = {"[1. 8]", "[3. 4]", "[4. 2]", "[1. 8]", "[2. 6]", "[2. 6]"};
  for (size_t i = 0; i < 6; i++)
    EXPECT_NE(std::string::npos, S[i].find(std::string(" 1) Size  ") + Want[i]))
        << i << ": " << S[i];
}

TEST(RunMenu, HiddenChoicesAreSkippedAndAllHiddenShowsEmpty) {
  // Default 1 is the second choice, "_6".
  Menu m("Paper", {Item("Size", MenuKindPickOne, 1, "_8,_6,_4,_2")});
  InitMenu(&m.Def);
  HideStateSelection(&m[0], 1);  // the current choice: the value moves on
  EXPECT_EQ(2, m[0].Value.i);
  EXPECT_STREQ("_8, 6,_4,_2", m[0].pChoices);
  // Argument "2" names choice index 1, which is hidden, so the next shown choice, index 2, is
  // taken and counts as a change.
  EXPECT_EQ(1, ProcessSelection(&m.Def, 0, "2"));  // hidden: the next shown one is taken
  EXPECT_EQ(2, m[0].Value.i);
  // An empty argument steps on from index 2 to index 3.
  EXPECT_EQ(1, ProcessSelection(&m.Def, 0, ""));
  EXPECT_EQ(3, m[0].Value.i);
  for (int n = 0; n < 4; n++) HideStateSelection(&m[0], n);
  EXPECT_EQ(3, m[0].Value.i);  // every choice hidden: the value stays
  // With every choice hidden the step finds nothing: 0 comes back, the value stays 3 and the
  // screen shows an empty choice.
  EXPECT_EQ(0, ProcessSelection(&m.Def, 0, ""));
  CaptureStdout Out;
  PrintMenu(&m.Def, 4, 5);
  EXPECT_NE(std::string::npos, Out.Text().find(" 1) Size  [ ]\n")) << Out.Text();
  // Showing choice 2 writes "_" back over its first character; the other three keep the blank
  // marker.
  ShowStateSelection(&m[0], 2);
  EXPECT_STREQ(" 8, 6,_4, 2", m[0].pChoices);
  // The value 3 points at a hidden choice, so the update moves it to the only shown one, index 2,
  // and its current choice "_4" keeps its marker.
  UpdateStateSelection(&m[0]);
  EXPECT_EQ(2, m[0].Value.i);
  EXPECT_STREQ("_4", m[0].pCurChoice);
}

TEST(PrintMenu, TitleStyles) {
  const struct {
    int Style;
    std::string Title;
    std::string Want;
  } Cases[] = {
      {0, "Main", "\f\nMain:\n\n"},
      {1, "Main", "\f\n" + std::string(38, ' ') + "Main\n\n"},
      {2, "Main", "\f\n" + std::string(76, ' ') + "Main\n\n"},
      {1, "Two\nlines", "\f\n" + std::string(38, ' ') + "Two\nlines\n\n"},
      {2, std::string(80, 'T'), "\f\n" + std::string(80, 'T') + "\n\n"},
  };
  // Title is a local copy whose text must outlive the menu, since pTitle keeps only the pointer.
  for (const auto& c : Cases) {
    std::string Title = c.Title;
    // MenuNoEmptyLeave drops "or <Return> to exit" from the prompt, which the expected text relies
    // on.
    Menu m(Title.c_str(), {}, MenuNoEmptyLeave);
    m.Def.TitleStyle = c.Style;
    CaptureStdout Out;
    // The title width is the first line's length, as the run would pass it: "Two\nlines" gives 3
    // and is centred as (80 - 3) / 2 = 38 blanks, "Main" right-aligned gets 80 - 4 = 76.
    PrintMenu(&m.Def, 0,
              int(Title.find('\n') == std::string::npos ? Title.size() : Title.find('\n')));
    EXPECT_EQ(c.Want + "\nEnter a line number: ", Out.Text()) << c.Style << " " << Title;
  }
}

TEST(PrintMenu, ThreeColumnBarWithALongLabel) {
  // Bar value 0 means three columns; the item after the key item is 25 characters long and must be
  // cut to fit its cell.
  Menu m("Bar",
         {Item("", MenuKindActionBar, 0), Item("~d Default Settings", MenuKindAction),
          Item("A label of twenty-five ch", MenuKindAction), Item("~c Cancel", MenuKindCancel)},
         MenuSingleSpace);
  // InitMenu's longest label length is the width PrintMenu uses for the leaders.
  int Width = InitMenu(&m.Def);
  CaptureStdout Out;
  // PrintMenu counts the four items up to the null label, the bar item included.
  EXPECT_EQ(4, PrintMenu(&m.Def, Width, 3));
  EXPECT_EQ(
      "\f\nBar:\n\n"
      " d) Default Settings     \n"
      " 1) A label of twenty-fi \n"
      " c) Cancel               \n"
      "\nEnter a line number or <Return> to exit: ",
      Out.Text());
}

TEST(PrintMenu, ItemForms) {
  // One item of each form: a text line, a hidden and a disabled integer, two pick-many sets and an
  // action; the flags add the s and h commands to the prompt.
  Menu m("Forms",
         {Item("Intro", MenuKindText), Item("Gone", MenuKindInteger, 5),
          Item("Greyed", MenuKindInteger, 6), Item("Set", MenuKindPickMany, 0, "_a,_b,_c,_d"),
          Item("Both", MenuKindPickMany, 0, "_a,_b,_c,_d"), Item("Last", MenuKindAction)},
         MenuSingleSpace | MenuNoEmptyLeave | MenuHelp | MenuStoreFile);
  m[1].State = MenuStateHidden;
  m[2].State = MenuStateDisabled;
  // 0xA has bits 1 and 3 set, the second and fourth choices, so the set prints as "[2,4]".
  m[4].Value.i = 0xA;
  int Width = InitMenu(&m.Def);
  // Hiding a choice of a pick-many item only writes the marker; the bit set is not a choice index
  // and stays 0xA.
  HideStateSelection(&m[4], 1);  // a marker only: a set is not a choice index
  EXPECT_EQ(0xA, m[4].Value.i);
  // An empty set is laid out as value 1, bit 0, yet the screen still shows "None".
  EXPECT_EQ(1, m[3].Value.i);  // an empty set starts as the first choice
  // SelKey is the item's index here, so numbers stay stable when items before them are hidden or
  // disabled.
  EXPECT_EQ(5, m[5].SelKey);   // hidden and disabled items keep their numbers
  CaptureStdout Out;
  PrintMenu(&m.Def, Width, 5);
  // The hidden item prints no line, and the disabled one prints four blanks where " n) " would
  // stand, so it cannot be chosen.
  EXPECT_EQ(
      "\f\nForms:\n\n"
      "Intro \n"
      "    Greyed  [6]\n"
      " 3) Set ... [None]\n"
      " 4) Both .. [2,4]\n"
      " 5) Last \n"
      "\nEnter a line number or s for store settings in a file or h for help: ",
      Out.Text());
}

// Dot leaders line up by columns: a UTF-8 label counts its characters, a
// label in a single-byte character set (not UTF-8) its bytes.
TEST(InitMenu, LabelColumnsCountUtf8Characters) {
  const struct {
    const char* Label;
    int Columns;
  } Cases[] = {
      {"Papiergr\xc3\xb6\xc3\x9f" "e", 11},   // UTF-8 o-umlaut and sharp s: 13 bytes
      {"Papiergr\xf6\xdf" "e", 11},           // the same in Latin-1: one byte each
      {"Seiten\xe2\x80\x93" "Layout", 13},   // a three-byte dash
      {"cut \xc3", 5},                         // a sequence cut short: bytes
  };
  for (const auto& c : Cases) {
    // One integer item per label; only LabelLen, the column count the leaders are laid out by, is
    // checked.
    Menu m("T", {Item(c.Label, MenuKindInteger, 1)}, 0);
    InitMenu(&m.Def);
    EXPECT_EQ(c.Columns, m[0].LabelLen) << c.Label;
  }
}

// ------------------------------------------------------------ selection

TEST(FindSelection, NumbersKeysAndArguments) {
  Menu m("Keys",
         {Item("Note", MenuKindText), Item("One", MenuKindInteger), Item("Two", MenuKindInteger),
          Item("Three", MenuKindInteger), Item("Off", MenuKindAction),
          Item("~d Defaults", MenuKindAction), Item("~x Hidden key", MenuKindAction)});
  // The disabled item 4 and the hidden key item 6 must not be selectable, by number or by key.
  m[4].State = MenuStateDisabled;
  m[6].State = MenuStateHidden;
  // InitMenu assigns the selection keys FindSelection matches against.
  InitMenu(&m.Def);
  const struct {
    const char* Line;
    int Want;
    const char* Arg;
  } Cases[] = {
      {"3 10", 4, "10"},      {"  1", 2, ""},
      {"D", 6, ""},           {"d now", 6, "now"},
      {"4", 0, ""},           {"x", 0, ""},
      {"0", 0, ""},           {"9", 0, ""},
      {"99999999999", 0, ""}, {"4294967298", 0, ""},  // never wraps onto item 2
      {"q", 0, ""},           {"2  two words ", 3, "two words "},
  };
  for (const auto& c : Cases) {
    std::string Line = c.Line;
    char* pArg = nullptr;
    EXPECT_EQ(c.Want, FindSelection(&m.Def, &Line[0], 8, &pArg)) << c.Line;
    // The argument pointer is set on every call, even when nothing is selected, and then points at
    // an empty string.
    ASSERT_NE(nullptr, pArg);
    EXPECT_STREQ(c.Arg, pArg) << c.Line;
  }
}

TEST(RunMenu, ArgumentSetsTheItemAndKeyLetterRunsTheAction) {
  CallCnt = 0;
  Menu m("Keys", {Item("One", MenuKindInteger), Item("Two", MenuKindInteger),
                  Item("Three", MenuKindInteger, 0, nullptr, "d(1,99)"),
                  Item("~d Defaults", MenuKindAction)});
  // Both the integer item with the 1 to 99 format and the action item count their callbacks.
  m[3].pCallback = CountCB;
  m[2].pCallback = CountCB;
  // "3 10" sets item 2 and calls back; "D" runs the action; "3 100" is refused and its message
  // waits for the next empty line; the one after leaves and "y" answers the exit question.
  RunScripted(&m.Def, "3 10\nD\n3 100\n\n\ny\n");
  EXPECT_EQ(10, m[2].Value.i);  // 100 was refused by the format
  EXPECT_EQ(2, CallCnt);        // once for the value, once for the action
}

TEST(RunMenu, EntryItemsPromptWhenNoArgumentIsGiven) {
  Menu m(
      "Entries",
      {TextItem("Name", MenuKindEntry, ""), Item("Count", MenuKindInteger), FloatItem("Margin", 0)},
      MenuKeepBuffers);
  m[0].pPrompt = const_cast<char*>("Enter the name");
  std::string Long(300, 'n');
  // "1" alone prompts for the name and reads "my name"; later "1" with 300 characters is cut to
  // the 255 a text buffer holds.
  std::string Out = RunScripted(&m.Def, "1\nmy name\n2 77\n3 0.25\n1 " + Long + "\n\ny\n");
  EXPECT_NE(std::string::npos, Out.find("Enter the name: ")) << Out;
  EXPECT_EQ(std::string(255, 'n'), m[0].Value.pText ? m[0].Value.pText : "(freed)");
}

TEST(RunMenu, EmptyLineWithFlagOnlyRedraws) {
  // With MenuNoEmptyLeave the two empty lines only redraw, giving three screens; "c" then leaves
  // through the cancel item without any question.
  Menu m("Stay", {Item("~c Cancel", MenuKindCancel)}, MenuNoEmptyLeave);
  std::string Out = RunScripted(&m.Def, "\n\nc\n");
  EXPECT_EQ(3u, Screens(Out).size());
  EXPECT_EQ(std::string::npos, Out.find("[y/n]"));
  EXPECT_EQ(std::string::npos, Out.find("<Return>"));
}

TEST(RunMenu, LeaveQuestionAfterAChangeCommits) {
  AcceptCnt = 0;
  Menu m("Sub", {Item("Count", MenuKindInteger)});
  // After a change the leave question replaces the exit question, and a yes commits through
  // pAccept.
  m.Def.pLeaveQuestion = "Save the changes";
  m.Def.pAccept = AcceptCB;
  // "1 4" changes the count, the empty line asks the leave question and "y" commits once.
  std::string Out = RunScripted(&m.Def, "1 4\n\ny\n");
  EXPECT_NE(std::string::npos, Out.find("Save the changes? [y/n] "));
  EXPECT_EQ(std::string::npos, Out.find("Do you want to exit"));
  EXPECT_EQ(1, AcceptCnt);
}

TEST(RunMenu, NamesCheckKeepsTheMenuOpen) {
  CallCnt = 0;
  Menu m("Names", {TextItem("Name", MenuKindEntry, ""), Item("~o Okay", MenuKindAccept)});
  m[1].pCallback = CountCB;
  // The first "o" fails the names check with the name empty: the message takes the empty line, "1
  // x" sets the name and the second "o" runs the callback and leaves.
  std::string Out = RunScripted(&m.Def, "o\n\n1 x\no\n");
  EXPECT_NE(std::string::npos, Out.find("All names must be set before applying setup."));
  EXPECT_EQ(1, CallCnt);
}

TEST(RunMenu, EndOfInputEndsTheProgram) {
  Menu m("Eof", {Item("One", MenuKindInteger)});
  // The death test runs in a child: after "1 3" the input ends while the menu waits for a line, so
  // the child exits with code 1 and "End of input" on standard error.
  EXPECT_EXIT(
      {
        Script In("1 3\n");
        RunMenu(&m.Def, nullptr, 1);
      },
      testing::ExitedWithCode(1), "End of input");
}

namespace {
TextMenuDef* pOpenedSub;
// Init callback that records which menu it was run for.
int SubInit(TextMenuDef* pMenu) {
  pOpenedSub = pMenu;
  return 0;
}
}  // namespace

TEST(RunMenu, SubMenuShowsItsTitleAndReturnQuestionNamesTheParent) {
  // The sub-menu's init hook records the menu RunMenu opens.
  Menu Sub("Text Options", {Item("Tab", MenuKindInteger, 8)});
  Sub.Def.pInit = SubInit;
  Menu Main("Main Menu",
            {Item("ignored label", MenuKindSubMenu), Item("~p Print", MenuKindAccept)});
  Main[0].Value.pMenu = &Sub.Def;
  pOpenedSub = nullptr;
  // "1" opens the sub-menu, "1 4" changes Tab, the empty line asks to return to the parent, "y"
  // returns, and the parent's empty line and "y" end the run.
  std::string Out = RunScripted(&Main.Def, "1\n1 4\n\ny\n\ny\n");
  EXPECT_EQ(&Sub.Def, pOpenedSub);
  // A sub-menu item shows the sub-menu's title instead of its own label.
  EXPECT_NE(std::string::npos, Out.find(" 1) Text Options \n")) << Out;
  EXPECT_EQ(std::string::npos, Out.find("ignored label"));
  EXPECT_NE(std::string::npos, Out.find("Do you want to return to Main Menu menu? [y/n] "));
}

// ------------------------------------------------------------ state formats

TEST(ProcessStateFormat, DisableHideSetAndRestore) {
  // "N1{1}" disables item 1 for value 1, "H2{2,3}" hides items 2 and 3 for value 2, and
  // "S1:2{4.7}" sets item 4 to 7 for values 1 and 2, saving its old value.
  Menu m("States", {Item("Mode", MenuKindPickOne, 0, "_a,_b,_c", "N1{1} H2{2,3} S1:2{4.7}"),
                    Item("One", MenuKindInteger), Item("Two", MenuKindInteger),
                    Item("Three", MenuKindInteger), Item("Four", MenuKindInteger, 3)});
  // The layout applies the format for value 0, which leaves every item normal and Four at its
  // default 3.
  InitMenu(&m.Def);
  EXPECT_EQ(0, m[1].State);
  EXPECT_EQ(3, m[4].Value.i);
  ProcessSelection(&m.Def, 0, "2");  // value 1
  EXPECT_EQ(1, m[1].State);
  EXPECT_EQ(0, m[2].State);
  EXPECT_EQ(7, m[4].Value.i);
  // The user's 8 is not saved again: value 2 sets 7 once more and keeps the 3 saved first.
  m[4].Value.i = 8;
  ProcessSelection(&m.Def, 0, "3");  // value 2: still in the S list
  EXPECT_EQ(0, m[1].State);
  EXPECT_EQ(2, m[2].State);
  EXPECT_EQ(2, m[3].State);
  EXPECT_EQ(7, m[4].Value.i);
  // Leaving the S values restores the first saved 3 and marks SavedValue empty with -1.
  ProcessSelection(&m.Def, 0, "1");  // value 0: the first saved value comes back
  EXPECT_EQ(3, m[4].Value.i);
  EXPECT_EQ(-1, m[4].SavedValue.i);
}

TEST(ProcessStateFormat, SelfReferenceEndsAndBadTargetsAreIgnored) {
  CallCnt = 0;
  // Item 0's P action names item 0 itself, and its N action names an index beyond the menu, a
  // negative one and a non-number.
  Menu m("Loop", {Item("Self", MenuKindPickOne, 0, "_a,_b", "P*{0,1} N*{99,-1,x}"),
                  Item("Other", MenuKindPickOne, 0, "_a,_b", "P*{0}")});
  m[0].pCallback = CountCB;
  CaptureStderr Err;
  // The layout runs the formats; it must return, and it warns on standard error about the targets
  // it cannot use.
  InitMenu(&m.Def);
  EXPECT_NE(std::string::npos, Err.Text().find("WARNING: menu state format of item"));
  EXPECT_GT(CallCnt, 0);
}

TEST(TestStateCondition, Terms) {
  Menu m("Cond", {Item("A", MenuKindInteger, 1), Item("B", MenuKindInteger, 2),
                  Item("C", MenuKindInteger, 3), Item("Sub", MenuKindSubMenu)});
  InitMenu(&m.Def);
  // Item 2 is disabled so the condition terms that test the item's state can be checked.
  m[2].State = MenuStateDisabled;
  const struct {
    const char* Cond;
    int Want;
  } Cases[] = {
      {"0.1", 1},           {"0.2", 0},           {"-3.1", 1},          {"-1.3", 1},
      {"+1.1", 0},          {"0.1&1.2", 1},       {"0.1&1.3", 0},       {"0.2|1.2", 1},
      {"!0.2", 1},          {"!0.1", 0},          {"2.3A", 1},          {"1.2A", 0},
      {"(0.2|1.2)&2.3", 1}, {"0.1&(1.3|2.4)", 0}, {"0.1&!1.3", 1},      {"0.2|1.3|2.3", 1},
      {"9.1", 0},           {"-9.1", 0},          {"99999999999.1", 0}, {"", 0},
      {"((((((((0.1", 1},
  };
  for (const auto& c : Cases) EXPECT_EQ(c.Want, TestStateCondition(&m.Def, c.Cond, 3)) << c.Cond;
}

TEST(ValidateMenu, ConditionsChooseTheSubMenu) {
  Menu A("Menu A", {}), B("Menu B", {});
  TextMenuDef* Subs[] = {&A.Def, &B.Def};
  // The conditions "0.1 0.2" pick the first sub-menu when item 0 is 1 and the second when it is 2.
  Menu m("Main",
         {Item("Mode", MenuKindInteger, 0), Item("Sub", MenuKindSubMenu, 0, nullptr, "0.1 0.2")});
  // With conditions the value word is an array of sub-menus, indexed by the condition that holds.
  m[1].Value.ppMenus = Subs;
  InitMenu(&m.Def);
  // Item 0 starts at 0, so neither condition holds and no sub-menu opens.
  EXPECT_EQ(nullptr, ValidateMenu(&m.Def, 1));
  m[0].Value.i = 2;
  EXPECT_EQ(&B.Def, ValidateMenu(&m.Def, 1));
  m[0].Value.i = 1;
  EXPECT_EQ(&A.Def, ValidateMenu(&m.Def, 1));
  // A disabled sub-menu item opens nothing; neither does a non-sub-menu item or an index past the
  // end.
  m[1].State = MenuStateDisabled;
  EXPECT_EQ(nullptr, ValidateMenu(&m.Def, 1));
  EXPECT_EQ(nullptr, ValidateMenu(&m.Def, 0));
  EXPECT_EQ(nullptr, ValidateMenu(&m.Def, 7));
}

// ------------------------------------------------------------ state files

namespace {
// A menu tree to store and load: a pick-one, a text, an integer, a float and
// a sub-menu with a text and a pick-one.
struct StateTree {
  // The sub-menu's accept item counts its callback, which a loaded "}" runs to commit the block.
  Menu Sub{"Sub",
           {TextItem("Font", MenuKindEntry, "Courier"),
            Item("Unit", MenuKindPickOne, 0, "_in,_cm,_pt"), Item("~s Okay", MenuKindAccept)}};
  Menu Main{"Main",
            {Item("Mode", MenuKindPickOne, 0, "_a,_b,_c"), TextItem("Name", MenuKindEntry, "job"),
             Item("Copies", MenuKindInteger, 1), TextItem("Free", MenuKindEntryFree, ""),
             FloatItem("Scale", 1.0f), Item("Options", MenuKindSubMenu),
             Item("~c Cancel", MenuKindCancel)}};
  StateTree() {
    // Item 5 opens Sub; the cancel item and the menu's pAccept count their calls for the
    // non-interactive run.
    Main[5].Value.pMenu = &Sub.Def;
    Sub[2].pCallback = CountCB;
    Main[6].pCallback = CountCB;
    Main.Def.pAccept = AcceptCB;
  }
};

std::string Stored(TextMenuDef* pMenu) {
  // The directory and its file go away when d goes out of scope, after the text has been read.
  TempDir d;
  std::string Path = d / "state";
  FILE* f = fopen(Path.c_str(), "w");
  // StoreMenu only writes; the caller opens and closes the file.
  StoreMenu(pMenu, f);
  fclose(f);
  return ReadFile(Path);
}

// Loads Text as a state file into pMenu (laid out first); stderr comes back.
std::string Loaded(TextMenuDef* pMenu, const std::string& Text, int* pResult = nullptr) {
  TempDir d;
  WriteFile(d / "state", Text);
  // The menu is laid out first so that text items own buffers for loaded texts to land in.
  InitMenu(pMenu);
  CaptureStderr Err;
  EXPECT_EQ(1, OpenInputFile((d / "state").c_str(), 1));
  // LoadMenu reads the file opened with OpenInputFile, so the file is closed again before
  // returning.
  int r = LoadMenu(pMenu);
  CloseInputFile();
  if (pResult) *pResult = r;
  return Err.Text();
}
}  // namespace

TEST(StoreMenu, ValueLinesThenSubMenuBlocks) {
  StateTree t;
  // Both menus are laid out so the sub-menu's texts have buffers before values are set.
  InitMenu(&t.Main.Def);
  InitMenu(&t.Sub.Def);
  t.Main[0].Value.i = 2;
  snprintf(t.Main[1].Value.pText, MenuTextSize, "%s", "two words");
  t.Main[2].Value.i = 5;
  t.Main[4].Value = MenuFloatValue(0.5f);
  t.Main[3].State = MenuStateHidden;
  t.Sub[1].Value.i = 1;
  // Each line is "index[value] kind state": hidden item 3 stores state 2, the float stores 0.500,
  // and the sub-menu item stores its menu as a "5{ ... }" block; action, accept and cancel items
  // store nothing.
  EXPECT_EQ(
      "0[2] 9 0\n1[two words] 11 0\n2[5] 13 0\n3[] 12 2\n4[0.500] 14 0\n"
      "5{\n0[Courier] 11 0\n1[1] 9 0\n}\n",
      Stored(&t.Main.Def));
  t.Main[5].State = MenuStateDisabled;  // a sub-menu that does not open has no block
  EXPECT_EQ(std::string::npos, Stored(&t.Main.Def).find('{'));
}

TEST(LoadMenu, RoundTripAndSubMenuCommit) {
  StateTree t;
  CallCnt = 0;
  // The text of item 1 contains "]"; the value runs to the bracket before the kind and state, so
  // the inner one stays part of the text.
  const std::string Text =
      "0[1] 9 0\n1[a name with ] and blanks] 11 0\n2[13] 13 0\n3[] 11 0\n4[0.250] 14 1\n"
      "5{\n0[Helvetica Bold] 11 0\n1[2] 9 0\n}\n";
  EXPECT_EQ("", Loaded(&t.Main.Def, Text));
  EXPECT_EQ(1, flLoadedSettings);
  EXPECT_EQ(1, t.Main[0].Value.i);
  EXPECT_STREQ("a name with ] and blanks", t.Main[1].Value.pText);
  EXPECT_EQ(13, t.Main[2].Value.i);
  // Item 3 was laid out as kind 12 and the file's kind 11 is taken, so a stored file may turn a
  // free entry into a checked one.
  EXPECT_EQ(MenuKindEntry, t.Main[3].Kind);  // 12 may become 11
  EXPECT_EQ(1, t.Main[4].State);
  EXPECT_STREQ("Helvetica Bold", t.Sub[0].Value.pText);
  EXPECT_EQ(2, t.Sub[1].Value.i);
  // Only the sub-menu's accept item counts here, called once when the block's "}" was read.
  EXPECT_EQ(1, CallCnt);  // the block's "}" committed the sub-menu
  // Storing again gives the loaded text byte for byte.
  EXPECT_EQ(Text, Stored(&t.Main.Def));
}

TEST(LoadMenu, BlockWithoutItsClosingLineIsNotCommitted) {
  StateTree t;
  CallCnt = 0;
  // The block's value lands in Sub, but with no "}" the sub-menu is never committed.
  Loaded(&t.Main.Def, "5{\n0[Times] 11 0\n");
  EXPECT_STREQ("Times", t.Sub[0].Value.pText);
  EXPECT_EQ(0, CallCnt);
}

// Each line below names an existing item but does not fit it; it is warned about and skipped, and
// the file still loads.
TEST(LoadMenu, LinesThatDoNotFitTheirItemAreIgnored) {
  const struct {
    const char* Line;
    const char* Why;
  } Cases[] = {
      {"2[abc] 11 0\n", "a number item never becomes a text item"},
      {"0[1] 13 0\n", "a pick-one item never becomes a number item"},
      {"2[12abc] 13 0\n", "not a number"},
      {"2[99999999999] 13 0\n", "a number beyond int"},
      {"0[7] 9 0\n", "a choice the item does not have"},
      {"0[-1] 9 0\n", "a negative choice"},
      {"0[1] 9 5\n", "a state beyond hidden"},
      {"4[abc] 14 0\n", "not a float"},
      {"4[inf] 14 0\n", "not a finite float"},
  };
  for (const auto& c : Cases) {
    StateTree t;
    // Sub is laid out too, so the stored text shows its default block for comparison.
    InitMenu(&t.Sub.Def);
    std::string Err = Loaded(&t.Main.Def, c.Line);
    EXPECT_NE(std::string::npos, Err.find("WARNING: ")) << c.Why;
    // Every value is still its default, so each rejected line changed nothing.
    EXPECT_EQ(
        "0[0] 9 0\n1[job] 11 0\n2[1] 13 0\n3[] 12 0\n4[1.000] 14 0\n5{\n0[Courier] 11 0\n1[0] 9 "
        "0\n}\n",
        Stored(&t.Main.Def))
        << c.Why;
  }
  StateTree t;
  // Item 9 and block 77 do not exist: they are skipped without a warning and the line after them
  // still sets Copies to 4.
  EXPECT_EQ("", Loaded(&t.Main.Def, "9[1] 9 0\n77{\n}\n2[4] 13 0\n"));  // unknown items are ignored
  EXPECT_EQ(4, t.Main[2].Value.i);
}

TEST(LoadMenu, DamagedFileKeepsEveryValue) {
  // Each file starts with a good line that sets Copies to 4 and then breaks the line format.
  const char* Cases[] = {
      "2[4] 13 0\ngarbage\n",
      "2[4] 13 0\n3[no closing bracket 11 0\n",
      "2[4] 13 0\n3[x] 11\n",
      "2[4] 13 0\n3[x] 11 0 extra\n",
      "2[4] 13 0\n99999999999[1] 9 0\n",
      "2[4] 13 0\n5{ trailing\n}\n",
  };
  for (const char* Text : Cases) {
    StateTree t;
    int Result = -1;
    std::string Err = Loaded(&t.Main.Def, Text, &Result);
    EXPECT_EQ(0, Result) << Text;
    EXPECT_NE(std::string::npos, Err.find("damaged menu state line")) << Text;
    // A damaged file keeps every value as before, even the one set by the good line that preceded
    // the damage.
    EXPECT_EQ(1, t.Main[2].Value.i) << Text;
  }
  std::string Deep;
  // A hundred nested blocks with no ends must also end as damaged.
  for (int i = 0; i < 100; i++) Deep += "5{\n";
  StateTree t;
  int Result = -1;
  Loaded(&t.Main.Def, Deep, &Result);
  EXPECT_EQ(0, Result);
}

TEST(LoadMenu, BlockOfASubMenuThatNoLongerOpensIsSkippedWhole) {
  StateTree t;
  // A disabled sub-menu item opens no sub-menu, so its stored block has nowhere to go.
  t.Main[5].State = MenuStateDisabled;
  // Skipping the block whole keeps its "2[9]" out of Main; the "2[6]" after it applies.
  EXPECT_EQ("", Loaded(&t.Main.Def, "5{\n2[9] 13 0\n}\n2[6] 13 0\n"));
  EXPECT_EQ(6, t.Main[2].Value.i);           // the block's line did not land in Main
  EXPECT_EQ(nullptr, t.Sub[0].Value.pText);  // the sub-menu was never laid out
}

TEST(RunMenu, NonInteractiveFromAStateFile) {
  StateTree t;
  AcceptCnt = CallCnt = 0;
  TempDir d;
  // Copies is set to 3 and the sub-menu's font to Times; nothing else in the file.
  WriteFile(d / "saved", "2[3] 13 0\n5{\n0[Times] 11 0\n}\n");
  {
    CaptureStdout Out;
    // Interactive 0 loads the file and commits at once without printing a screen.
    RunMenu(&t.Main.Def, (d / "saved").c_str(), 0);
    EXPECT_EQ("", Out.Text());  // nothing is shown
  }
  EXPECT_EQ(3, t.Main[2].Value.i);
  EXPECT_STREQ("Times", t.Sub[0].Value.pText);
  // The menu's pAccept commits once and the block's "}" runs Sub's accept callback once.
  EXPECT_EQ(1, AcceptCnt);
  EXPECT_EQ(1, CallCnt);
  // A missing file runs the cancel item instead.
  CaptureStderr Err;
  // A file that cannot be opened runs the cancel item's callback, raising the count to 2, and
  // commits nothing.
  RunMenu(&t.Main.Def, (d / "missing").c_str(), 0);
  EXPECT_EQ(2, CallCnt);
  EXPECT_EQ(1, AcceptCnt);
}

TEST(FindSelection, StoreCommandWritesTheNamedFile) {
  StateTree t;
  t.Main.Def.Flags = MenuStoreFile;
  InitMenu(&t.Main.Def);
  // The file name format admits letters, digits, "-", "_" and "/" only.
  char Dir[] = "/tmp/kvmenuXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(Dir));
  std::string Path = std::string(Dir) + "/menu_state";
  Script In(Path + "\n");
  CaptureStdout Out;
  char Line[] = "S";
  // "S" is the store command regardless of case: it prompts for a name, writes the file and
  // selects no item.
  EXPECT_EQ(0, FindSelection(&t.Main.Def, Line, 7, nullptr));
  EXPECT_NE(std::string::npos, Out.Text().find("Enter the settings file name: "));
  EXPECT_EQ(0u, ReadFile(Path).find("0[0] 9 0\n1[job] 11 0\n"));
  TempDir::RemoveTree(Dir);
}

namespace {
TextMenuDef* pHelpMenu;
// Help browser hook that records the menu it was opened for.
void HelpHook(TextMenuDef* pMenu) { pHelpMenu = pMenu; }
}  // namespace

TEST(FindSelection, HelpLetterOpensTheBrowserOnlyWithItsFlag) {
  Menu m("Help", {Item("~h Hidden key h", MenuKindAction)});
  InitMenu(&m.Def);
  pTextMenuHelp = HelpHook;
  pHelpMenu = nullptr;
  char Line[] = "H";
  // Without MenuHelp "H" is just the key letter of item 0 and the browser stays unused.
  EXPECT_EQ(1, FindSelection(&m.Def, Line, 1, nullptr));  // without the flag: the key item
  EXPECT_EQ(nullptr, pHelpMenu);
  m.Def.Flags = MenuHelp;
  // With MenuHelp the h command takes the letter first: the browser opens and no item is selected.
  EXPECT_EQ(0, FindSelection(&m.Def, Line, 1, nullptr));
  EXPECT_EQ(&m.Def, pHelpMenu);
  pTextMenuHelp = nullptr;
}

TEST(FindSelection, StoreSettingsWritesDotSettingsAndExits) {
  StateTree t;
  t.Main.Def.Flags = MenuStoreSettings;
  InitMenu(&t.Main.Def);
  TempDir d;
  // The death test runs in a child, so its chdir leaves the parent's working directory alone; exit
  // codes 3 and 2 make a failed chdir or a returning FindSelection count as a failed test.
  EXPECT_EXIT(
      {
        if (chdir(d.Path.c_str()) != 0) exit(3);
        char Line[] = "s";
        FindSelection(&t.Main.Def, Line, 7, nullptr);
        exit(2);
      },
      testing::ExitedWithCode(0), "");
  // The child wrote ".settings" in d and exited with 0; the parent reads the file there.
  EXPECT_EQ(0u, ReadFile(d / ".settings").find("0[0] 9 0\n1[job] 11 0\n2[1] 13 0\n"));
}

TEST(LoadMenu, TextsAreBounded) {
  StateTree t;
  // A 300-character text loads without a warning, cut to the 255 the item's buffer holds.
  EXPECT_EQ("", Loaded(&t.Main.Def, "1[" + std::string(300, 'x') + "] 11 0\n"));
  EXPECT_EQ(std::string(255, 'x'), t.Main[1].Value.pText);
  // A line longer than the file reader's line comes in parts: damaged.
  StateTree u;
  int Result = -1;
  // The 600-character line is longer than the file reader's line, so the file counts as damaged
  // and even the earlier "2[4]" is dropped.
  Loaded(&u.Main.Def, "2[4] 13 0\n1[" + std::string(600, 'y') + "] 11 0\n", &Result);
  EXPECT_EQ(0, Result);
  EXPECT_STREQ("job", u.Main[1].Value.pText);
  EXPECT_EQ(1, u.Main[2].Value.i);
}

TEST(PrintMenu, CatalogueTextsWithEnglishForMissingAndMismatchedOnes) {
  TempDir d;
  // A catalogue with three records is opened and put in place of the program's strings for this
  // test.
  DbTHandle* pDb = DbTOpen((d / "CoreString.xdb").c_str(), 0);
  ASSERT_NE(nullptr, pDb);
  const struct {
    const char* Key;
    const char* Text;
  } Records[] = {
      {"25_232", " oder <Return> zum Verlassen"},
      {"25_1001", "Weiter mit <Return>"},
      {"25_1003", "Die Zahl %s ist falsch."},  // conversions differ: not trusted
  };
  for (const auto& r : Records)
    ASSERT_EQ(1, DbmTPutRecord(pDb, r.Key, r.Text, static_cast<int>(strlen(r.Text)) + 1));
  // pDrvCoreDB is reset before the catalogue is closed so later tests see the built-in English
  // texts again.
  pDrvCoreDB = pDb;
  Menu m("Cat", {Item("One", MenuKindInteger)});
  InitMenu(&m.Def);
  std::string Screen;
  {
    CaptureStdout Out;
    PrintMenu(&m.Def, 3, 3);
    Screen = Out.Text();
  }
  // The validation message itself comes out in English, since its record is not used, while the
  // Return line comes from the catalogue.
  Checked r = Validate("0", "d(1,9)");
  pDrvCoreDB = nullptr;
  DbTClose(pDb);
  // 25_510 is missing: the English prompt, not the key.
  EXPECT_NE(std::string::npos, Screen.find("\nEnter a line number oder <Return> zum Verlassen: "))
      << Screen;
  EXPECT_EQ("This number must be between 1 to 9.\nWeiter mit <Return>", r.Msg);
}

// ------------------------------------------------------------ faults mended

TEST(PrintMenu, KeyLabelledSubMenuShowsItsKeyLetter) {
  Menu Sub("Text Options", {Item("Tab", MenuKindInteger, 8)});
  Menu Main("Main Menu", {Item("Copies", MenuKindInteger, 1), Item("~t Text options", MenuKindSubMenu)});
  Main[1].Value.pMenu = &Sub.Def;
  // "t" opens the sub-menu, the empty line and "y" return to the main menu, and the empty line and
  // "y" end the run: three screens.
  std::string Out = RunScripted(&Main.Def, "t\n\ny\n\ny\n");
  std::vector<std::string> S = Screens(Out);
  ASSERT_EQ(3u, S.size()) << Out;
  // The sub-menu item shows the sub-menu's title but keeps its key letter t, and no number is
  // printed instead of the letter.
  EXPECT_NE(std::string::npos, S[0].find("\n t) Text Options \n")) << S[0];
  EXPECT_EQ(std::string::npos, S[0].find("116)")) << S[0];
  EXPECT_NE(std::string::npos, S[1].find("Text Options:")) << S[1];  // the key opened it
}

TEST(PrintMenu, BarItemsThatCannotBeChosenShowNoNumber) {
  // Bar value 2 gives two columns; the text item and the disabled action share rows with
  // selectable items.
  Menu m("Bar",
         {Item("", MenuKindActionBar, 2), Item("Choose:", MenuKindText), Item("Apply", MenuKindAction),
          Item("Greyed", MenuKindAction), Item("~c Cancel", MenuKindCancel)},
         MenuSingleSpace);
  m[3].State = MenuStateDisabled;
  int Width = InitMenu(&m.Def);
  m[0].Value.i = 2;  // two columns of 40
  CaptureStdout Out;
  PrintMenu(&m.Def, Width, 3);
  // Every cell pads to 39 characters: "Choose:" 7 plus 32 blanks, " 1) Apply" 9 plus 30, and the
  // disabled item gets four blanks instead of a number.
  EXPECT_EQ("\f\nBar:\n\n" + std::string("Choose:") + std::string(32, ' ') + " 1) Apply" +
                std::string(30, ' ') + "\n    Greyed" + std::string(29, ' ') + " c) Cancel" +
                std::string(29, ' ') + "\n\nEnter a line number or <Return> to exit: ",
            Out.Text());
  EXPECT_EQ(std::string::npos, Out.Text().find(" 0)"));
}

TEST(RunMenu, OverLongLineIsCutAndItsRestDiscarded) {
  // A 4096-byte line buffer holds 4095 characters plus the terminating zero.
  const int Room = 4095;  // characters a line buffer of 4096 bytes holds
  const struct {
    std::string Line;  // the first line typed
    bool Message;      // the user is told that the rest was dropped
  } Cases[] = {
      // The tail would have set item 2 to 7 as a command of its own.
      {"1 " + std::string(Room - 2, 'a') + "2 7", true},
      {"1 " + std::string(5000, 'a') + "2 7", true},
      // Exactly full: the line feed that follows belongs to it.
      {"1 " + std::string(Room - 2, 'a'), false},
  };
  for (const auto& c : Cases) {
    Menu m("Long", {TextItem("Text", MenuKindEntryFree, ""), Item("Two", MenuKindInteger, 3)},
           MenuKeepBuffers);
    // Return for the message, when one is shown; then leave.
    std::string Input = c.Line + "\n" + (c.Message ? "\n" : "") + "\ny\n";
    std::string Out = RunScripted(&m.Def, Input);
    EXPECT_EQ(3, m[1].Value.i) << c.Line.size();
    ASSERT_NE(nullptr, m[0].Value.pText);
    // The entry is cut again to the 255 characters of the item's text buffer.
    EXPECT_EQ(std::string(MenuTextSize - 1, 'a'), m[0].Value.pText);
    bool Told = Out.find("longer than 4095 characters") != std::string::npos;
    EXPECT_EQ(c.Message, Told) << Out.substr(0, 300);
    EXPECT_NE(std::string::npos, Out.find("Do you want to exit")) << c.Line.size();
    // The buffers were kept by MenuKeepBuffers, so they are returned here before the next case.
    FreeMenu(&m.Def);
  }
}

TEST(PromptUser, OverLongAnswerKeepsTheNextLineApart) {
  // A 5000-character answer, an empty line and then "next".
  Script In(std::string(5000, 'b') + "\n\nnext\n");
  CaptureStdout Out;
  char Buf[4096];
  ASSERT_NE(nullptr, PromptUser("? ", Buf));
  // The answer keeps 4095 characters, as many as the 4096-byte buffer holds.
  EXPECT_EQ(std::string(4095, 'b'), Buf);
  ASSERT_NE(nullptr, PromptUser("? ", Buf));
  // The blank line is consumed before the second prompt returns, so neither the dropped tail nor
  // that line becomes the answer.
  EXPECT_STREQ("next", Buf);
}

TEST(ProcessStateFormat, SetActionOnlyReachesItemsWithANumberValue) {
  // Item 1 holds a text: an S action must not write a number over it.
  Menu m("Kinds", {Item("Mode", MenuKindPickOne, 0, "_a,_b", "S0{1.5,2.6,3.7}"),
                   TextItem("Name", MenuKindEntry, "abc"), Item("Count", MenuKindInteger, 1),
                   FloatItem("Scale", 0.5f)});
  CaptureStderr Err;
  InitMenu(&m.Def);
  // InitMenu ran the format before laying out the items after it, which reset them to their
  // defaults, so the choice is made again here.
  ProcessSelection(&m.Def, 0, "1");  // the layout reset the later items: again
  ASSERT_NE(nullptr, m[1].Value.pText);
  EXPECT_STREQ("abc", m[1].Value.pText);
  // The integer item takes 6, while the text keeps "abc" and the float keeps 0.5.
  EXPECT_EQ(6, m[2].Value.i);
  EXPECT_EQ(0.5f, MenuFloat(m[3].Value));
  EXPECT_NE(std::string::npos, Err.Text().find("WARNING: menu state format of item 0: item 1 holds no number"))
      << Err.Text();
  CaptureStdout Out;
  PrintMenu(&m.Def, 5, 5);
  EXPECT_NE(std::string::npos, Out.Text().find("[abc]"));
  // The entry's text buffer is returned before the menu goes out of scope.
  FreeMenu(&m.Def);
}
