// utils_test.cc - tokenizer, keyword lists and string helpers.
#include "common/utils.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/MemMgr.h"

namespace {

// Every token of one scan, continued with null.
std::vector<std::string> Tokens(const char* pText, const char* pDelims) {
  // Calls GetToken until it returns null, copying each token before the next call overwrites the
  // token buffer.
  std::vector<std::string> Out;
  for (char* p = GetToken(pText, pDelims); p; p = GetToken(nullptr, pDelims)) Out.push_back(p);
  return Out;
}

// Each case starts a new scan, so one case's state cannot leak into the next.
TEST(GetToken, SplitsAndDecodesEscapes) {
  const struct {
    const char* In;
    const char* Delims;
    std::vector<std::string> Want;
  } Cases[] = {
      {"  a,b", " ,", {"a", "b"}},
      {"a\\,b", ",", {"a,b"}},               // escaped delimiter stays in the token
      {"x\\ny\\tz\\r", " ", {"x\ny\tz\r"}},  // \n \t \r decoded
      {"\\q\\\\", " ", {"q\\"}},             // any other escaped character is itself
      {",,,", ",", {}},                      // delimiters only
      {"", ",", {}},
      {"one two  three ", " ", {"one", "two", "three"}},
      {"a\\", " ", {"a\\"}},  // a lone trailing backslash is kept
  };
  for (const auto& c : Cases) EXPECT_EQ(c.Want, Tokens(c.In, c.Delims)) << "input '" << c.In << "'";
}

// chTokenDel is the ';' that ended "a", then 0 because "b" ran to the end of the input.
TEST(GetToken, RemembersTheEndingDelimiter) {
  EXPECT_STREQ("a", GetToken("a;b", ",;"));
  EXPECT_EQ(';', chTokenDel);
  EXPECT_STREQ("b", GetToken(nullptr, ",;"));
  EXPECT_EQ(0, chTokenDel);
  EXPECT_EQ(nullptr, GetToken(nullptr, ",;"));
}

// 200 characters go in; the buffer keeps 127, and the dropped rest still counts toward finding the
// comma.
TEST(GetToken, LongTokenKeeps127Characters) {
  std::string Long(200, 'x');
  std::string Text = Long + ",y";
  char* p = GetToken(Text.c_str(), ",");
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(std::string(127, 'x'), p);
  // The scan still ends at the delimiter after the long token.
  EXPECT_STREQ("y", GetToken(nullptr, ","));
}

// "a" starts the scan; "b" ends at the first line feed and sets the line-end flag; the flag gives
// the first null; the second line feed, met before any content, gives the second null; "c" ends at
// the last line feed, whose flag gives the next null; then the input is exhausted.
TEST(GetToken, LineModeStopsAtEachLineEnd) {
  const char* Text = "a b\n\nc\n";
  EXPECT_STREQ("a", GetToken(Text, " \n"));
  EXPECT_STREQ("b", GetToken(TokenLineMode, " \n"));
  EXPECT_EQ(nullptr, GetToken(TokenLineMode, " \n"));  // end of the first line
  EXPECT_EQ(nullptr, GetToken(TokenLineMode, " \n"));  // the empty line
  EXPECT_STREQ("c", GetToken(TokenLineMode, " \n"));
  EXPECT_EQ(nullptr, GetToken(TokenLineMode, " \n"));
  EXPECT_EQ(nullptr, GetToken(TokenLineMode, " \n"));  // end of input
  // Without line mode a line feed is just a delimiter.
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Tokens(Text, " \n"));
}

// n of -1 and 0 behave like 1; 4 asks past the three tokens.
TEST(GetTokenN, CountsFromOne) {
  const struct {
    int n;
    const char* Want;
  } Cases[] = {{-1, "a"}, {0, "a"}, {1, "a"}, {3, "c"}, {4, nullptr}};
  for (const auto& c : Cases) {
    char* p = GetTokenN("a b c", " ", c.n);
    if (c.Want)
      EXPECT_STREQ(c.Want, p) << "n=" << c.n;
    else
      EXPECT_EQ(nullptr, p) << "n=" << c.n;
  }
}

// pFirst points into the token buffer, so checking it after the counts shows that the buffer
// contents were restored, not just the position.
TEST(GetTokenCount, RestoresPositionBufferAndDelimiter) {
  char* pFirst = GetToken("one,two;three", ",;");
  ASSERT_STREQ("one", pFirst);
  const char* pPos = GetTokenBufInput();
  EXPECT_EQ(3, GetTokenCount("p q r", " "));
  // From the current position only "two" and "three" are left.
  EXPECT_EQ(2, GetTokenCount(nullptr, ",;"));  // from the current position
  EXPECT_EQ(pPos, GetTokenBufInput());
  EXPECT_STREQ("one", pFirst);
  EXPECT_EQ(',', chTokenDel);
  EXPECT_STREQ("two", GetToken(nullptr, ",;"));
  EXPECT_EQ(0, GetTokenCount("", ","));
}

// The escaped comma stays in the first token with its backslash, and "c\n" keeps the two-byte
// escape and ends at the blank.
TEST(GetTokenParse, CutsInPlaceAndKeepsEscapes) {
  char Text[] = "  a\\,b,c\\n d";
  char* p = GetTokenParse(Text, ", ");
  EXPECT_STREQ("a\\,b", p);
  // The token is a pointer into Text itself, after the two leading blanks.
  EXPECT_EQ(Text + 2, p);
  EXPECT_EQ(',', chTokenDel);
  EXPECT_STREQ("c\\n", GetTokenParse(nullptr, ", "));
  EXPECT_STREQ("d", GetTokenParse(nullptr, ", "));
  // "d" ran to the end of the text, so no delimiter is recorded.
  EXPECT_EQ(0, chTokenDel);
  EXPECT_EQ(nullptr, GetTokenParse(nullptr, ", "));
}

TEST(GetTokenParse, LineMode) {
  char Text[] = "k v\nw\n";
  EXPECT_STREQ("k", GetTokenParse(Text, " \n"));
  // The cast only fits the char* parameter; the sentinel is compared, never written through.
  EXPECT_STREQ("v", GetTokenParse(const_cast<char*>(TokenLineMode), " \n"));
  // The line feed after "v" was consumed with it, so the flag gives this null.
  EXPECT_EQ(nullptr, GetTokenParse(const_cast<char*>(TokenLineMode), " \n"));
  EXPECT_STREQ("w", GetTokenParse(const_cast<char*>(TokenLineMode), " \n"));
}

// Filling the array with non-null pointers first shows that ParseStr clears the unused entries.
TEST(ParseStr, SplitsRunsAndClearsFields) {
  char Text[] = "  a  b,c ,d";
  char* pFields[6];
  for (char*& p : pFields) p = Text;  // must be cleared
  ASSERT_EQ(4, ParseStr(Text, " ,", pFields, 6));
  EXPECT_STREQ("a", pFields[0]);
  EXPECT_STREQ("b", pFields[1]);
  EXPECT_STREQ("c", pFields[2]);
  EXPECT_STREQ("d", pFields[3]);
  EXPECT_EQ(nullptr, pFields[4]);
  EXPECT_EQ(nullptr, pFields[5]);

  char Text2[] = "x y z";
  char* pTwo[2];
  // Only two fields are stored; "z" is left unsplit.
  EXPECT_EQ(2, ParseStr(Text2, " ", pTwo, 2));
  EXPECT_STREQ("y", pTwo[1]);
  // A null text still clears the fields it is given.
  EXPECT_EQ(0, ParseStr(nullptr, " ", pTwo, 2));
  EXPECT_EQ(nullptr, pTwo[0]);
}

// Each row is one lookup; the list's first character picks its delimiter.
TEST(FindToken, Positions) {
  const struct {
    const char* Word;
    const char* List;
    int Want;
  } Cases[] = {
      {"LOCAL_NET", ",NIS,LOCAL_NET,DIRECT,SERVER,", 2},
      {"NET", ",NIS,LOCAL_NET,DIRECT,SERVER,", 0},
      {"NIS", ",NIS,LOCAL_NET,DIRECT,SERVER,", 1},
      {"SERVER", ",NIS,LOCAL_NET,DIRECT,SERVER,", 4},
      {"c", ",a,b,c", 3},  // no closing delimiter
      {"b", ",a,b,c", 2},
      {"nis", ",NIS,", 0},  // case-sensitive
      {"a,b", ",a,b,", 0},  // a word holding the delimiter never matches
      {"", ",a,,b,", 0},
      {"x", " x y ", 1},  // any first character is the delimiter
      {"a", "", 0},
      {nullptr, ",a,", 0},
      {"a", nullptr, 0},
      {"ab", ",abc,ab,", 2},  // whole words only
  };
  for (const auto& c : Cases)
    EXPECT_EQ(c.Want, FindToken(c.Word, c.List))
        << "word '" << (c.Word ? c.Word : "(null)") << "' list '" << (c.List ? c.List : "(null)") << "'";
}

// The same lookup ignoring case; the word must still end at a delimiter or the list's end.
TEST(FindTokenC, IgnoresCase) {
  const struct {
    const char* Word;
    const char* List;
    int Want;
  } Cases[] = {
      {"local_net", ",NIS,LOCAL_NET,DIRECT,", 2},
      {"Direct", ",NIS,LOCAL_NET,DIRECT", 3},  // last word, no closing delimiter
      {"net", ",NIS,LOCAL_NET,", 0},
      {"nis", ",NISX,NIS,", 2},
      {"a|b", "|a|b|", 0},
      {"", ",a,", 0},
  };
  for (const auto& c : Cases) EXPECT_EQ(c.Want, FindTokenC(c.Word, c.List)) << c.Word << " in " << c.List;
}

// Fields are counted from the text's first byte, so a leading delimiter makes an empty field 1.
TEST(FindTokenWithDelim, CountsTheFirstFieldAsOne) {
  const struct {
    const char* Text;
    const char* Word;
    char Delim;
    int Want;
  } Cases[] = {
      {",a,b", "a", ',', 2}, {"a,b", "a", ',', 1}, {"a,b", "b", ',', 2},
      {"a,b", "c", ',', 0},  {",a,b", "", ',', 1},  // the empty first field
      {"ab:a", "a", ':', 2}, {"", "a", ',', 0},
  };
  for (const auto& c : Cases)
    EXPECT_EQ(c.Want, FindTokenWithDelim(c.Text, c.Word, c.Delim)) << c.Word << " in '" << c.Text << "'";
}

// Empty words vanish, and the result is joined with single delimiters and no leading or trailing
// one.
TEST(SortTokens, SortsAndJoins) {
  const struct {
    const char* In;
    char Delim;
    int IgnoreCase;
    const char* Want;
  } Cases[] = {
      {",c,a,b,", ',', 0, "a,b,c"}, {"  b  A a", ' ', 0, "A a b"},
      {"b B a", ' ', 1, "a b B"},   {"", ',', 0, ""},
      {",,,", ',', 0, ""},
  };
  for (const auto& c : Cases) {
    std::string Buf = c.In;
    SortTokens(&Buf[0], c.Delim, c.IgnoreCase);
    EXPECT_STREQ(c.Want, Buf.c_str()) << "list '" << c.In << "'";
  }
}

// The first call goes through vsnprintf and the later two through the plain "%s" copy, including
// an empty string and a long one.
TEST(SaveStr, FormatsWithoutALengthLimit) {
  std::string Long(20000, 'q');
  char* p = SaveStr("<%s>%d", Long.c_str(), 7);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ("<" + Long + ">7", std::string(p));
  PutMem(p);
  p = SaveStr("%s", "");
  ASSERT_NE(nullptr, p);
  EXPECT_STREQ("", p);
  PutMem(p);
  p = SaveStr("%s", Long.c_str());
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(Long, std::string(p));
  PutMem(p);
}

// The escaped comma at offset 2 is skipped; searching for the backslash finds it at offset 1.
TEST(StrChr, SkipsEscapedCharacters) {
  const char* s = "a\\,b,c";
  EXPECT_EQ(s + 4, StrChr(s, ','));
  EXPECT_EQ(s + 1, StrChr(s, '\\'));
  EXPECT_EQ(nullptr, StrChr("a\\,", ','));
  EXPECT_EQ(nullptr, StrChr("abc\\", 'x'));
  EXPECT_EQ(nullptr, StrChr(nullptr, ','));
}

TEST(StrStr, NullAndEmptyArguments) {
  EXPECT_EQ(nullptr, StrStr(nullptr, "a"));
  EXPECT_EQ(nullptr, StrStr("a", nullptr));
  // Both empty: null, unlike strstr, which would match at the start.
  EXPECT_EQ(nullptr, StrStr("", ""));
  const char* s = "Hello World";
  EXPECT_EQ(s + 6, StrStr(s, "World"));
  EXPECT_EQ(nullptr, StrStr(s, "world"));
  EXPECT_EQ(s + 6, StrCaseStr(s, "wORLD"));
  EXPECT_EQ(nullptr, StrCaseStr(s, "planet"));
  EXPECT_EQ(nullptr, StrCaseStr("", "x"));
  EXPECT_EQ(0, StrLen(nullptr));
  EXPECT_EQ(3, StrLen("abc"));
}

// Occurrences are 1-based; asking one past the last gives null.
TEST(StrNChr, NthOccurrence) {
  const char* s = "a.b.c.d";
  EXPECT_EQ(s + 1, StrNChr(s, '.', 1));
  EXPECT_EQ(s + 5, StrNChr(s, '.', 3));
  EXPECT_EQ(nullptr, StrNChr(s, '.', 4));
  const char* t = "xxabxxabab";
  EXPECT_EQ(t + 2, StrNStr(t, "ab", 1));
  EXPECT_EQ(t + 8, StrNStr(t, "ab", 3));
  EXPECT_EQ(nullptr, StrNStr(t, "ab", 4));
  EXPECT_EQ(t + 4, StrNStr(t, "xx", 2));
  EXPECT_EQ(nullptr, StrNStr("aaa", "aa", 2));  // occurrences do not overlap
}

TEST(SetVarContent, CopiesForwardOrReversed) {
  const unsigned char Src[4] = {1, 2, 3, 4};
  unsigned char Dst[4] = {};
  SetVarContent(Dst, Src, 4, 0);
  EXPECT_EQ(0, memcmp(Dst, Src, 4));
  SetVarContent(Dst, Src, 4, 1);
  const unsigned char Want[4] = {4, 3, 2, 1};
  EXPECT_EQ(0, memcmp(Dst, Want, 4));
  unsigned char Same[3] = {7, 8, 9};
  // Source and destination are the same bytes, so the overlapping branch reverses in place.
  SetVarContent(Same, Same, 3, 1);  // in place
  EXPECT_EQ(9, Same[0]);
  EXPECT_EQ(7, Same[2]);
}

TEST(TempFileGuard, RemovesUnlessReleased) {
  char Tmpl[] = "/tmp/kvguard.XXXXXX";
  int Fd = mkstemp(Tmpl);
  ASSERT_GE(Fd, 0);
  { UniqueFd Closer(Fd); }
  // fcntl on a closed descriptor fails, showing that UniqueFd closed it.
  EXPECT_EQ(-1, fcntl(Fd, F_GETFD));  // the descriptor was closed
  { TempFileGuard Guard(Tmpl); }
  // The guard removed the file when its scope ended.
  EXPECT_NE(0, access(Tmpl, F_OK));

  char Kept[] = "/tmp/kvguard.XXXXXX";
  Fd = mkstemp(Kept);
  ASSERT_GE(Fd, 0);
  close(Fd);
  {
    TempFileGuard Guard(Kept);
    // After Release the destructor leaves the file alone, so the test removes it itself.
    Guard.Release();
  }
  EXPECT_EQ(0, access(Kept, F_OK));
  unlink(Kept);
}

}  // namespace
