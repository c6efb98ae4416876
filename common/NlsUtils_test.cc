// Tests of the message catalogues: language choice, fetching, formats from
// catalogues, converters, redirects and the usage text.
#include "common/NlsUtils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/Dbm.h"
#include "common/MainUtils.h"
#include "common/html.h"
#include "common/MemMgr.h"
#include "tests/TestUtil.h"

namespace {

using Records = std::initializer_list<std::pair<const char*, std::string>>;

// Writes the catalogue <tool>/db/<lang>/<name>.xdb with the records (each
// text stored with its NUL, as the catalogue build stores them).
void MakeCatalogue(const TempDir& Tool, const char* pLang, const char* pName, Records Recs) {
  // mkdir makes only the last part of a path, so the db directory comes first and then the
  // language directory. Its errors are ignored, so a second catalogue of the same language reuses
  // directories that already exist.
  mkdir((Tool / "db").c_str(), 0777);
  mkdir((Tool / "db/" + pLang).c_str(), 0777);
  std::string Path = Tool / ("db/" + std::string(pLang) + "/" + pName + ".xdb");
  DbTHandle* pDb = DbTOpen(Path.c_str(), DbTNoWrite);
  // An ASSERT in a void helper returns from this helper only. The calling test goes on, with the
  // failure recorded.
  ASSERT_NE(nullptr, pDb);
  // A record whose put fails stops the loop there, so the records after it are not stored.
  for (const auto& r : Recs)
    ASSERT_EQ(1,
              DbmTPutRecord(pDb, r.first, r.second.c_str(), static_cast<int>(r.second.size()) + 1));
  ASSERT_EQ(1, DbmTArchiveDb(pDb));
  DbTClose(pDb);
}

// Decodes the escapes of a catalogue source line (\\ \t \n \r \xHH).
std::string Unescape(const std::string& s) {
  std::string Out;
  for (size_t i = 0; i < s.size(); i++) {
    // A backslash at the very end has nothing to escape and is kept as it is. Every character that
    // is not a backslash is copied unchanged.
    if (s[i] != '\\' || i + 1 == s.size()) {
      Out.push_back(s[i]);
      continue;
    }
    // The index moves onto the escaped character, so the loop's own increment then steps past it.
    char c = s[++i];
    if (c == 'n')
      Out.push_back('\n');
    else if (c == 't')
      Out.push_back('\t');
    else if (c == 'r')
      Out.push_back('\r');
    else if (c == 'x' && i + 2 < s.size() + 1) {
      // The two characters after the x are read as hex and give one byte, so "\x7e" yields byte
      // 0x7E. The index then skips those two digits.
      Out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else
      Out.push_back(c);
  }
  return Out;
}

// The records of the catalogue source data/nls/<lang>/<name>.txt in file
// order (an empty list when the file is missing).
std::vector<std::pair<std::string, std::string>> ReadSource(const std::string& Lang,
                                                            const char* pName) {
  std::vector<std::pair<std::string, std::string>> Recs;
  std::string Text = ReadFile(SourcePath("data/nls/" + Lang + "/" + pName + ".txt"));
  size_t Start = 0;
  // Lines end at '\n'. A last line without a newline ends at the end of the text, and Start = End
  // + 1 then passes the size and ends the loop.
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(Start, End - Start);
    Start = End + 1;
    // Empty lines and lines starting with '#' are comments of the source and give no record.
    if (Line.empty() || Line[0] == '#') continue;
    // Key and text are split at the first tab, so any later tab stays in the text.
    size_t Tab = Line.find('\t');
    // A line without a tab fails the test through EXPECT, so reading goes on; the line itself is
    // skipped.
    EXPECT_NE(std::string::npos, Tab) << Lang << "/" << pName << ": " << Line;
    if (Tab == std::string::npos) continue;
    Recs.emplace_back(Unescape(Line.substr(0, Tab)), Unescape(Line.substr(Tab + 1)));
  }
  return Recs;
}

// Builds <tool>/db/<lang>/<name>.xdb from the source files of the tree, as
// the build does: the English source first, then the language's own.
void LoadSources(const TempDir& Tool, const char* pLang, const char* pName) {
  mkdir((Tool / "db").c_str(), 0777);
  mkdir((Tool / "db/" + pLang).c_str(), 0777);
  std::string Path = Tool / ("db/" + std::string(pLang) + "/" + pName + ".xdb");
  DbTHandle* pDb = DbTOpen(Path.c_str(), DbTNoWrite);
  ASSERT_NE(nullptr, pDb);
  // The language's own records are put after the English ones. A key the translation lacks still
  // gets its English text in the language's catalogue.
  auto Recs = ReadSource("en_US", pName);
  if (strcmp(pLang, "en_US") != 0) {
    auto Own = ReadSource(pLang, pName);
    Recs.insert(Recs.end(), Own.begin(), Own.end());
  }
  // An empty list means both sources were missing or held only comments, and the tests built on
  // this catalogue would prove nothing.
  ASSERT_FALSE(Recs.empty()) << pLang << "/" << pName;
  for (const auto& r : Recs)
    ASSERT_EQ(1, DbmTPutRecord(pDb, r.first.c_str(), r.second.c_str(),
                               static_cast<int>(r.second.size()) + 1));
  ASSERT_EQ(1, DbmTArchiveDb(pDb));
  DbTClose(pDb);
}

// A tool directory that the module under test uses, with $LANG set for the
// test and restored afterwards.
struct NlsFixture : testing::Test {
  TempDir Tool;
  std::string OldLang;
  bool HadLang = false;
  void SetUp() override {
    // Catalogues and trans.conf are looked up below pToolPath, so pointing it at this test's
    // directory keeps each test apart from the others.
    pToolPath = SaveStr("%s", Tool.Path.c_str());
    // $LANG is saved here so TearDown can restore it, or unset it when it was unset before.
    if (const char* p = getenv("LANG")) {
      HadLang = true;
      OldLang = p;
    }
    // GetDesiredNLSLang keeps its first choice, so a language left by an earlier test has to be
    // forgotten before this one starts.
    NlsForgetLanguage();
    // The handles are only cleared, not closed, so each test opens its catalogues again from its
    // own directory.
    pDrvCoreDB = pPrtHelpDB = pPrtCoreDB = pEngPrtStrDB = nullptr;
  }
  void TearDown() override {
    if (HadLang)
      setenv("LANG", OldLang.c_str(), 1);
    else
      unsetenv("LANG");
    // Forgetting again makes the next test choose from the restored $LANG.
    NlsForgetLanguage();
  }
  void SetLang(const char* pLang) {
    if (pLang)
      setenv("LANG", pLang, 1);
    else
      unsetenv("LANG");
    // Setting LANG alone would have no effect after a first choice, so the language is forgotten
    // each time.
    NlsForgetLanguage();
  }
};

// The empty fixture carries the function's name, and inside the tests that name means the struct.
// The tests therefore call ::GetDesiredNLSLang to reach the global function.
struct GetDesiredNLSLang : NlsFixture {};

TEST_F(GetDesiredNLSLang, ChoosesByTransConf) {
  // The table mixes layouts on purpose: blanks or a tab around "=", no blanks at all, a trailing
  // comment and a "Default" line.
  ASSERT_TRUE(WriteFile(Tool / "trans.conf",
                        "# language table\n"
                        "en_US = C POSIX en en_US en_GB   # English\n"
                        "de_DE =\tde de_DE de_AT de_CH\n"
                        "fr_FR=fr\n"
                        "Default de_DE\n"));
  const struct {
    const char* Lang;
    const char* Want;
  } Cases[] = {
      {nullptr, "de_DE"},        // unset: the default
      {"C", "en_US"},            // the first word listed on the first line
      {"en_GB", "en_US"},        // the last word of a line
      {"de_CH.UTF-8", "de_DE"},  // the codeset suffix is cut
      {"de_AT.ISO8859-1@euro", "de_DE"},
      {"fr", "fr_FR"},     // "=" without blanks
      {"xx_YY", "de_DE"},  // listed nowhere
      {"en_US", "en_US"},  // the language word itself is also a value here
      {"", "de_DE"},
      {"=", "de_DE"},
  };
  // Each case goes through SetLang, so every call chooses afresh from that case's LANG.
  for (const auto& c : Cases) {
    SetLang(c.Lang);
    EXPECT_STREQ(c.Want, ::GetDesiredNLSLang()) << "LANG " << (c.Lang ? c.Lang : "(unset)");
  }
}

TEST_F(GetDesiredNLSLang, ValueOnlyOnDefaultLineSelectsDefault) {
  // de_DE is listed on no line but the "Default" line: the language of the
  // line before it must not be taken.
  ASSERT_TRUE(WriteFile(Tool / "trans.conf", "en_US = en C\nfr_FR = fr\nDefault de_DE\n"));
  // LANG is cut at its dot to de_DE, a word found only after "Default".
  SetLang("de_DE.UTF-8");
  EXPECT_STREQ("de_DE", ::GetDesiredNLSLang());
}

TEST_F(GetDesiredNLSLang, WithoutDefaultFallsBackToEnglish) {
  // The table has no "Default" line and lists fr_FR nowhere, so the choice falls back to en_US.
  ASSERT_TRUE(WriteFile(Tool / "trans.conf", "de_DE = de\n"));
  SetLang("fr_FR");
  EXPECT_STREQ("en_US", ::GetDesiredNLSLang());
  // Nothing at all: no trans.conf and no English catalogue.
  unlink((Tool / "trans.conf").c_str());
  // With trans.conf removed and no English catalogue in the tool directory, text 999_1 cannot be
  // read either.
  SetLang("de");
  EXPECT_STREQ("en_US", ::GetDesiredNLSLang());
}

TEST_F(GetDesiredNLSLang, KeepsTheFirstChoice) {
  ASSERT_TRUE(WriteFile(Tool / "trans.conf", "de_DE = de\nDefault en_US\n"));
  SetLang("de");
  const char* pFirst = ::GetDesiredNLSLang();
  // setenv is used here instead of SetLang, so the language is not forgotten. Getting the same
  // pointer back shows that no second choice was made.
  setenv("LANG", "en", 1);
  EXPECT_EQ(pFirst, ::GetDesiredNLSLang());
  EXPECT_STREQ("de_DE", pNLSLang);
}

TEST_F(GetDesiredNLSLang, WithoutTransConfReadsTable999_1) {
  // Each line of the table text ends in a blank before its newline, the normalised form that
  // ParseTransFile produces.
  MakeCatalogue(Tool, "en_US", "CoreString",
                {{"999_1", "en_US = en C \nde_DE = de de_AT \nDefault en_US \n"}});
  MakeCatalogue(Tool, "de_DE", "CoreString", {{"20_100", "Aufruf"}});
  // LANG is cut to de_AT, which is listed on the de_DE line.
  SetLang("de_AT.UTF-8");
  EXPECT_STREQ("de_DE", ::GetDesiredNLSLang());
  // The English catalogue was only borrowed: the core catalogue opened next
  // is the chosen language's.
  EXPECT_EQ(nullptr, pDrvCoreDB);
  // NlsOpenDB opened after the choice takes db/de_DE/CoreString.xdb, so the German text comes
  // back.
  pDrvCoreDB = ::NlsOpenDB("CoreString", 7);
  char Buf[NLS_BUF_SIZE];
  EXPECT_STREQ("Aufruf", NlsFetchString(pDrvCoreDB, Buf, 0, 20, 100));
}

TEST(ParseTransFile, InstalledTableEqualsBuiltInTable) {
  // Text 999_1 stands in for trans.conf when that file is missing: both must
  // choose alike.
  TempDir Tool;
  // ParseTransFile reads from the tool directory, so the source table is first copied into a fresh
  // one.
  pToolPath = SaveStr("%s", Tool.Path.c_str());
  ASSERT_TRUE(WriteFile(Tool / "trans.conf", ReadFile(SourcePath("data/trans.conf"))));
  char* pTable = ParseTransFile("trans.conf");
  ASSERT_NE(nullptr, pTable);
  std::string BuiltIn;
  // When the English source repeats 999_1, the last record is the one compared.
  for (const auto& r : ReadSource("en_US", "CoreString"))
    if (r.first == "999_1") BuiltIn = r.second;
  // The normalised file text must equal the unescaped catalogue text byte for byte, trailing
  // blanks and newlines included.
  EXPECT_EQ(BuiltIn, pTable);
  PutMem(pTable);
}

TEST_F(GetDesiredNLSLang, TableTextMissingFromCatalogue) {
  // The catalogue opens but holds no 999_1, so no table exists and even LANG=de gives en_US.
  MakeCatalogue(Tool, "en_US", "CoreString", {{"20_100", "Usage"}});
  SetLang("de");
  EXPECT_STREQ("en_US", ::GetDesiredNLSLang());
}

TEST(ParseTransFile, Normalises) {
  TempDir Tool;
  pToolPath = SaveStr("%s", Tool.Path.c_str());
  ASSERT_TRUE(WriteFile(Tool / "t1",
                        "# heading comment\n"
                        "\n"
                        "en_US = C\tPOSIX   en  # trailing comment\n"
                        "de_DE=de de_AT\r\n"
                        "  Default   en_US\n"
                        "Default\n"
                        "last = x"));
  char* pTable = ParseTransFile("t1");
  ASSERT_NE(nullptr, pTable);
  // Traced: comment and empty lines vanish, tabs and runs of blanks become one blank, "=" gets a
  // blank on each side, and the CR goes. Leading blanks before Default go, a bare Default still
  // gets " \n", and the last line gets " \n" although the file has no final newline.
  EXPECT_STREQ(
      "en_US = C POSIX en \n"
      "de_DE = de de_AT \n"
      "Default en_US \n"
      "Default \n"
      "last = x \n",
      pTable);
  PutMem(pTable);

  // A file of comments and white space alone, a missing file and a null name all give null.
  ASSERT_TRUE(WriteFile(Tool / "t2", "# only a comment\n\n \t\n"));
  EXPECT_EQ(nullptr, ParseTransFile("t2"));
  EXPECT_EQ(nullptr, ParseTransFile("missing"));
  EXPECT_EQ(nullptr, ParseTransFile(nullptr));
}

struct NlsOpenDB : NlsFixture {};

TEST_F(NlsOpenDB, MissingEnglishCatalogueIsReported) {
  // LANG=C with neither trans.conf nor an English catalogue chooses en_US, whose missing catalogue
  // is reported.
  SetLang("C");
  CaptureStderr Err;
  EXPECT_EQ(nullptr, ::NlsOpenDB("CoreString", 7));
  // The reported path starts with Tool.Path, showing that pToolPath is used as given.
  EXPECT_EQ("ERROR:  Could not open English database:  " + Tool.Path + "/db/en_US/CoreString.xdb\n",
            Err.Text());
}

TEST_F(NlsOpenDB, MissingCatalogueOfOtherLanguageGivesKeys) {
  ASSERT_TRUE(WriteFile(Tool / "trans.conf", "de_DE = de\n"));
  MakeCatalogue(Tool, "en_US", "CoreString", {{"30_35", "Banner Page Paper Size"}});
  SetLang("de");
  CaptureStderr Err;
  DbTHandle* pDb = ::NlsOpenDB("CoreString", 7);
  // A missing catalogue of a language other than English prints nothing.
  EXPECT_EQ("", Err.Text());
  ASSERT_NE(nullptr, pDb);
  char Buf[NLS_BUF_SIZE];
  EXPECT_STREQ("30_35", NlsFetchString(pDb, Buf, 0, 30, 35));  // no fallback to English
}

// A tool directory named relative to the working directory (as ./.config
// may give it) still holds the catalogues: the path is never taken for a
// database name below some other db directory.
TEST_F(NlsOpenDB, ToolDirectoryRelativeToTheWorkingDirectory) {
  MakeCatalogue(Tool, "en_US", "CoreString", {{"30_38", "General Settings"}});
  MakeCatalogue(Tool, "en_US", "PrtString", {{"OS7350", "Model"}});
  char Cwd[4096];
  ASSERT_NE(nullptr, getcwd(Cwd, sizeof Cwd));
  size_t Slash = Tool.Path.rfind('/');
  // The test moves to the parent directory and names the tool directory by its last component
  // alone, so every catalogue path below it is relative.
  ASSERT_EQ(0, chdir(Tool.Path.substr(0, Slash).c_str()));
  pToolPath = SaveStr("%s", Tool.Path.c_str() + Slash + 1);
  SetLang("C");
  CaptureStderr Err;
  DbTHandle* pDb = ::NlsOpenDB("CoreString", 7);
  char Buf[NLS_BUF_SIZE];
  // Results are read while still in the parent directory. pEng points into the static buffer, so
  // its text is copied into a string at once.
  std::string Core = pDb ? ::NlsFetchString(pDb, Buf, 0, 30, 38) : "<no catalogue>";
  const char* pEng = ::FetchEngPrtStrDBValue("OS7350", nullptr, 0);
  std::string Eng = pEng ? pEng : "<none>";
  // The working directory is restored before the checks run, so a failed check does not leave
  // later tests in the parent directory.
  ASSERT_EQ(0, chdir(Cwd));
  EXPECT_EQ("", Err.Text());
  EXPECT_EQ("General Settings", Core);
  EXPECT_EQ("Model", Eng);
}

struct NlsFetchString : NlsFixture {
  DbTHandle* pDb = nullptr;
  void SetUp() override {
    NlsFixture::SetUp();
    SetLang("C");
    // The 3000-byte text is longer than NLS_BUF_SIZE (2048), which tests truncation. "Page Size"
    // is a plain key for modes 1 and 2.
    MakeCatalogue(Tool, "en_US", "CoreString",
                  {{"30_38", "General Settings"},
                   {"Page Size", "Paper Size"},
                   {"20_1", std::string(3000, 'x')}});
    pDb = ::NlsOpenDB("CoreString", 7);
    ASSERT_NE(nullptr, pDb);
  }
};

TEST_F(NlsFetchString, Modes) {
  char Buf[NLS_BUF_SIZE];
  EXPECT_EQ(Buf, ::NlsFetchString(pDb, Buf, 0, 30, 38));
  EXPECT_STREQ("General Settings", Buf);
  EXPECT_STREQ("Paper Size", ::NlsFetchString(pDb, Buf, 2, "Page Size"));
  EXPECT_STREQ("Paper Size", ::NlsFetchString(pDb, Buf, 1, "Page Size"));

  // Missing texts come back as their keys; a missing catalogue in the keyed
  // modes, a zero set or number, and a null key as "Error".
  const struct {
    DbTHandle* Db;
    int Mode;
    int Set;
    int Number;
    const char* Key;
    const char* Want;
  } Cases[] = {
      {pDb, 0, 30, 35, nullptr, "30_35"},         {pDb, 3, 30, 35, nullptr, "30_35"},
      {pDb, 1, 0, 0, "Paper Tray", "Paper Tray"}, {nullptr, 0, 30, 38, nullptr, "30_38"},
      {nullptr, 1, 0, 0, "Page Size", "Error"},   {nullptr, 2, 0, 0, "Page Size", "Error"},
      {pDb, 0, 0, 38, nullptr, "Error"},          {pDb, 0, 30, 0, nullptr, "Error"},
      {pDb, 1, 0, 0, nullptr, "Error"},           {pDb, 7, 30, 38, nullptr, "Error"},
  };
  for (const auto& c : Cases) {
    // The variable arguments follow the mode: modes 1 and 2 take one const char* key, and the
    // other modes take two ints.
    char* pNew = c.Mode == 1 || c.Mode == 2
                     ? ::NlsFetchString(c.Db, nullptr, c.Mode, c.Key)
                     : ::NlsFetchString(c.Db, nullptr, c.Mode, c.Set, c.Number);
    EXPECT_STREQ(c.Want, pNew) << "mode " << c.Mode << " " << c.Set << "_" << c.Number;
    // Every new text is freed after its check, "Error" and key results included.
    PutMem(pNew);
    // Mode 3 always returns a new text, so it has no buffer form to test.
    if (c.Mode == 3) continue;
    // Filling Buf with '#' keeps an earlier case's result from passing for this one.
    memset(Buf, '#', sizeof Buf);
    char* pIn = c.Mode == 1 || c.Mode == 2 ? ::NlsFetchString(c.Db, Buf, c.Mode, c.Key)
                                           : ::NlsFetchString(c.Db, Buf, c.Mode, c.Set, c.Number);
    EXPECT_EQ(Buf, pIn);
    EXPECT_STREQ(c.Want, Buf) << "mode " << c.Mode << " into a buffer";
  }
}

// Catalogues are UTF-8; the text reaches the user in the locale's own
// character set: unchanged for a UTF-8 locale, one byte per letter for
// ISO-8859-1, and ASCII texts untouched either way.
TEST_F(NlsFetchString, TextInTheLocalesCharacterSet) {
  ASSERT_TRUE(WriteFile(Tool / "trans.conf", "de_DE = de_DE\n"));
  // The first text holds non-ASCII UTF-8 bytes, and the second is ASCII only.
  MakeCatalogue(Tool, "de_DE", "CoreString", {{"20_116", "Verf\xc3\xbc" "gbare Gr\xc3\xb6\xc3\x9f" "e"},
                                                {"20_117", "Standard"}});
  // An English core catalogue with a single text exists, so the English database is present.
  MakeCatalogue(Tool, "en_US", "CoreString", {{"20_1", "x"}});
  const struct {
    const char* Lang;
    const char* Want116;
  } Cases[] = {
      {"de_DE.UTF-8", "Verf\xc3\xbcgbare Gr\xc3\xb6\xc3\x9f" "e"},
      {"de_DE.ISO-8859-1", "Verf\xfcgbare Gr\xf6\xdf" "e"},
      {"de_DE.ISO-8859-15", "Verf\xfcgbare Gr\xf6\xdf" "e"},
  };
  for (const auto& c : Cases) {
    SetLang(c.Lang);
    // LC_ALL and LC_CTYPE would override LANG for the locale's character set, so they are removed.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    DbTHandle* pDb = ::NlsOpenDB("CoreString", 7);
    ASSERT_NE(nullptr, pDb);
    char Buf[NLS_BUF_SIZE];
    EXPECT_STREQ(c.Want116, ::NlsFetchString(pDb, Buf, 0, 20, 116)) << c.Lang;
    // The ASCII text comes out the same in every set; it is fetched by key in mode 1.
    EXPECT_STREQ("Standard", ::NlsFetchString(pDb, Buf, 1, "20_117")) << c.Lang;
    // Each case opens its own handle and closes it, because the language changes between cases.
    DbTClose(pDb);
  }
}

TEST_F(NlsFetchString, LongTexts) {
  // Mode 3 returns the whole text; a caller's buffer gets what fits.
  char* pLong = ::NlsFetchString(pDb, nullptr, 3, 20, 1);
  EXPECT_EQ(std::string(3000, 'x'), pLong);
  PutMem(pLong);
  // The buffer is 16 bytes larger and filled with '#'. The copy must end at 2047 x's plus a NUL
  // and leave byte 2048 untouched.
  char Buf[NLS_BUF_SIZE + 16];
  memset(Buf, '#', sizeof Buf);
  ::NlsFetchString(pDb, Buf, 0, 20, 1);
  EXPECT_EQ(std::string(NLS_BUF_SIZE - 1, 'x'), Buf);
  EXPECT_EQ('#', Buf[NLS_BUF_SIZE]);
}

TEST(NlsSameConversions, ComparesArgumentTypes) {
  const struct {
    const char* Text;
    const char* Format;
    int Want;
  } Cases[] = {
      {"Datei %s auf %s", "File %s on %s", 1},
      {"no conversions 100%%", "none either", 1},
      {"%-20s|%5.2f|%+03d", "%s %f %d", 1},
      {"%c", "%d", 1},  // both read an int
      {"%x %u", "%i %o", 1},
      {"%*d", "%d %d", 1},    // a '*' width reads an int
      {"%s %d", "%d %s", 0},  // order
      {"%s", "%s %s", 0},     // count
      {"%s %s", "%s", 0},
      {"%ld", "%d", 0},  // size
      {"%Lf", "%f", 0},
      {"%lf", "%f", 1},
      {"%p", "%s", 0},
      {"%n", "%n", 0},     // never trusted
      {"%1$s", "%s", 0},   // numbered arguments
      {"100%", "100", 0},  // a lone '%' at the end
      {"%y", "", 0},
      {"%hhd %zu", "%d %zu", 1},
  };
  for (const auto& c : Cases)
    EXPECT_EQ(c.Want, NlsSameConversions(c.Text, c.Format))
        << "'" << c.Text << "' vs '" << c.Format << "'";
  // A null text is not a format and gives 0.
  EXPECT_EQ(0, NlsSameConversions(nullptr, "%s"));
}

TEST(NlsSameConversions, TranslationsKeepTheEnglishConversions) {
  // A translated format whose conversions differ would never be shown: the
  // program falls back to English. Texts that are no printf formats (the
  // strftime formats of the banner page) are not compared.
  for (const char* pName : {"CoreString", "PrtHelp", "PrtString"}) {
    std::map<std::string, std::string> English;
    for (const auto& r : ReadSource("en_US", pName)) English[r.first] = r.second;
    for (const auto& r : ReadSource("de_DE", pName)) {
      auto e = English.find(r.first);
      EXPECT_NE(English.end(), e) << "de_DE/" << pName << " " << r.first << " has no English text";
      // Texts 22_4 and 22_5 are strftime formats, so comparing them as printf formats would be
      // meaningless.
      bool Strftime = r.first == "22_4" || r.first == "22_5";
      // An English text that fails against itself (a lone '%', %n, numbered arguments) is not a
      // plain printf format, and no translation could match it.
      if (e == English.end() || Strftime ||
          !NlsSameConversions(e->second.c_str(), e->second.c_str()))
        continue;
      EXPECT_TRUE(NlsSameConversions(r.second.c_str(), e->second.c_str()))
          << "de_DE/" << pName << " " << r.first << ": '" << r.second << "'";
    }
  }
}

struct Nlsfprintf : NlsFixture {
  DbTHandle* pDb = nullptr;
  void SetUp() override {
    NlsFixture::SetUp();
    SetLang("C");
    // The texts cover one %s that matches, %s with %d, %n, and no conversion at all. 20_119 is
    // left absent.
    MakeCatalogue(Tool, "en_US", "CoreString",
                  {{"20_115", "Queue \"%s\" is unknown.\n"},
                   {"20_116", "%s queues: %d\n"},
                   {"20_117", "pwned %n\n"},
                   {"20_118", "plain text\n"}});
    pDb = ::NlsOpenDB("CoreString", 7);
    ASSERT_NE(nullptr, pDb);
  }
  // Print always passes the English format "English %s\n" with one string. A catalogue text is
  // therefore printed only when it takes exactly one string argument.
  std::string Print(int Number, const char* pArg) {
    CaptureStdout Out;
    ::Nlsfprintf(stdout, pDb, 20, Number, "English %s\n", pArg);
    return Out.Text();
  }
};

TEST_F(Nlsfprintf, CatalogueTextOrFallback) {
  EXPECT_EQ("Queue \"lp1\" is unknown.\n", Print(115, "lp1"));
  EXPECT_EQ("English lp1\n", Print(116, "lp1"));  // %s %d does not match %s
  EXPECT_EQ("English lp1\n", Print(117, "lp1"));  // %n is never used
  EXPECT_EQ("English lp1\n", Print(118, "lp1"));  // fewer conversions than passed
  // A missing text prints "Error" with no newline and ignores the arguments.
  EXPECT_EQ("Error", Print(119, "lp1"));          // missing
  CaptureStdout Out;
  ::Nlsfprintf(stdout, nullptr, 20, 115, "English %s\n", "lp1");
  EXPECT_EQ("Error", Out.Text());
}

TEST_F(Nlsfprintf, SprintfCutsToBuffer) {
  char Buf[12];
  // Buf holds 11 characters plus the NUL, so the catalogue output is cut just before its period
  // and newline.
  EXPECT_STREQ("Queue \"lp1\"", Nlssprintf(Buf, sizeof Buf, pDb, 20, 115, "English %s\n", "lp1"));
  // "%s queues: %d\n" does not take the arguments of "English %s", so the English output, exactly
  // 11 characters, fills the buffer.
  EXPECT_STREQ("English lp1", Nlssprintf(Buf, sizeof Buf, pDb, 20, 116, "English %s", "lp1"));
  EXPECT_STREQ("Error", Nlssprintf(Buf, sizeof Buf, pDb, 20, 999, "English %s", "lp1"));
  // The catalogue text is returned when its conversions match "%s %d". Otherwise the English
  // format comes back, as a new text in both cases.
  char* pFmt = NlsFetchFormat(pDb, 20, 116, "%s %d");
  EXPECT_STREQ("%s queues: %d\n", pFmt);
  PutMem(pFmt);
  pFmt = NlsFetchFormat(pDb, 20, 116, "%s");
  EXPECT_STREQ("%s", pFmt);
  PutMem(pFmt);
}

struct NlsGuiStrCvt : NlsFixture {};

TEST_F(NlsGuiStrCvt, FillsLabelsInOrder) {
  SetLang("C");
  MakeCatalogue(Tool, "en_US", "CoreString", {{"40_1", "Fax"}, {"40_2", "Phonebook"}});
  pDrvCoreDB = ::NlsOpenDB("CoreString", 7);
  char Out[64];
  // '#' fill shows that the call clears the buffer and terminates the output.
  memset(Out, '#', sizeof Out);
  // The three "%s" take 40_1, 40_2 and 40_3, where the missing 40_3 gives its key. "%d" is left
  // untouched because only "%s" is replaced.
  EXPECT_STREQ("T a l(Fax); T b l(Phonebook); T c l(40_3) 100%d",
               ::NlsGuiStrCvt("T a l(%s); T b l(%s); T c l(%s) 100%d", 40, Out, sizeof Out));
  // A size of 9 keeps 8 characters, and the NUL lands at index 8.
  EXPECT_STREQ("T a l(Fa", ::NlsGuiStrCvt("T a l(%s)", 40, Out, 9));
  EXPECT_EQ(0, Out[8]);
}

struct NlsTtyMenuCvt : NlsFixture {};

TEST_F(NlsTtyMenuCvt, LabelsAndPrompts) {
  SetLang("C");
  MakeCatalogue(Tool, "en_US", "CoreString",
                {{"25_310", "Copies"}, {"25_311", "File Type"}, {"25_1022", "How many"}});
  pDrvCoreDB = ::NlsOpenDB("CoreString", 7);
  // A local record with just the two fields the templates use stands in for the menu item type.
  struct Line {
    char* pLabel;
    char* pPrompt;
  } Lines[3] = {};
  // Items 0 to 2 get texts 25_310 to 25_312.
  NlsTtyMenuItemCvt(Lines, 310, 3);
  EXPECT_STREQ("Copies", Lines[0].pLabel);
  EXPECT_STREQ("File Type", Lines[1].pLabel);
  EXPECT_STREQ("25_312", Lines[2].pLabel);  // missing: the key
  NlsTtyMenuItemPromptCvt(Lines, 1022, 1);
  EXPECT_STREQ("How many", Lines[0].pPrompt);
  // Only Count items are touched, so the second prompt stays null from the zeroed array.
  EXPECT_EQ(nullptr, Lines[1].pPrompt);
  char* pTitle = nullptr;
  ::NlsTtyMenuCvt(&pTitle, 311);
  EXPECT_STREQ("File Type", pTitle);
  // Every text handed out is freed; the prompts that stayed null are left out.
  for (char* p : {Lines[0].pLabel, Lines[1].pLabel, Lines[2].pLabel, Lines[0].pPrompt, pTitle})
    PutMem(p);
}

struct CheckForRedirect : NlsFixture {};

TEST_F(CheckForRedirect, ReplacesHelpText) {
  SetLang("C");
  // CheckForRedirect takes the replacement text from the PrtHelp catalogue of the chosen language.
  MakeCatalogue(Tool, "en_US", "PrtHelp", {{"PageSize", "Choose the paper size."}});
  const struct {
    const char* Text;
    const char* Name;
    const char* Cut;
  } Cases[] = {
      {"See $$PageSize.redirect", "PageSize", "See $$PageSize"},
      {"$$PageSize.REDIRECT more", "PageSize", "$$PageSize"},
      {"$$ x $$PageSize.Redirect", "PageSize", "$$ x $$PageSize"},
      {"The list: $$PageSize.options", nullptr, nullptr},
      {"no redirect", nullptr, nullptr},
      {"$$.redirect", nullptr, nullptr},
  };
  for (const auto& c : Cases) {
    char Text[NLS_BUF_SIZE];
    // FindRedirect cuts the text in place, so each case starts from a fresh copy, and the copy is
    // made again at 710.
    strcpy(Text, c.Text);
    char* pName = FindRedirect(Text);
    if (!c.Name) {
      EXPECT_EQ(nullptr, pName) << c.Text;
      EXPECT_STREQ(c.Text, Text);
      continue;
    }
    EXPECT_STREQ(c.Name, pName) << c.Text;
    EXPECT_STREQ(c.Cut, Text);
    strcpy(Text, c.Text);
    EXPECT_STREQ(c.Name, ::CheckForRedirect(Text, sizeof Text));
    EXPECT_STREQ("Choose the paper size.", Text);
  }
  // The help text replaces the redirect within the text's own storage.
  char Small[20] = "$$PageSize.redirect";
  EXPECT_STREQ("PageSize", ::CheckForRedirect(Small, sizeof Small));
  EXPECT_STREQ("Choose the paper si", Small);
}

TEST(FindRedirect, HelpSourcesRedirectToExistingTopics) {
  // A redirect to a topic the catalogue lacks would show the bare topic name;
  // a "$$<item>.<word>" placeholder must end in white space to be replaced.
  for (const char* pLang : {"en_US", "de_DE"}) {
    std::map<std::string, std::string> Help;
    // English texts go in first and the language's own replace them by key, as in the catalogue
    // that LoadSources builds.
    for (const auto& r : ReadSource("en_US", "PrtHelp")) Help[r.first] = r.second;
    for (const auto& r : ReadSource(pLang, "PrtHelp")) Help[r.first] = r.second;
    ASSERT_NE(Help.end(), Help.find("999_999")) << pLang;
    for (const auto& h : Help) {
      std::string Text = h.second;
      // FindRedirect writes into its argument, so it works on a copy and the map text stays
      // unchanged.
      if (char* pName = FindRedirect(&Text[0])) {
        EXPECT_NE(Help.end(), Help.find(pName)) << pLang << " " << h.first << " -> " << pName;
        continue;
      }
      // Every "$$" must be followed somewhere by a blank, tab or newline. Searching from At + 2
      // steps past each pair already found.
      for (size_t At = Text.find("$$"); At != std::string::npos; At = Text.find("$$", At + 2)) {
        size_t End = Text.find_first_of(" \t\n", At);
        EXPECT_NE(std::string::npos, End) << pLang << " " << h.first << ": placeholder at the end";
      }
    }
  }
}

struct FetchEngPrtStrDBValue : NlsFixture {};

TEST_F(FetchEngPrtStrDBValue, ReadsEnglishWhateverTheLanguage) {
  // LANG=de chooses de_DE, which has its own PrtString, yet the English text is what comes back.
  ASSERT_TRUE(WriteFile(Tool / "trans.conf", "de_DE = de\n"));
  MakeCatalogue(Tool, "en_US", "PrtString", {{"OS7350", "Model=Ostrel 7350\n"}});
  MakeCatalogue(Tool, "de_DE", "PrtString", {{"OS7350", "Modell"}});
  SetLang("de");
  char Buf[NLS_BUF_SIZE];
  EXPECT_EQ(Buf, ::FetchEngPrtStrDBValue("OS7350", Buf, sizeof Buf));
  EXPECT_STREQ("Model=Ostrel 7350\n", Buf);
  // Without a buffer the text comes from the static buffer, overwritten by the next call.
  EXPECT_STREQ("Model=Ostrel 7350\n", ::FetchEngPrtStrDBValue("OS7350", nullptr, 0));
  EXPECT_EQ(nullptr, ::FetchEngPrtStrDBValue("OS9999", nullptr, 0));
  char Small[6];
  // A 6-byte buffer keeps 5 characters.
  EXPECT_STREQ("Model", ::FetchEngPrtStrDBValue("OS7350", Small, sizeof Small));
}

struct NlsPrintUsage : NlsFixture {
  std::string Usage(int flToolCfg3) {
    CaptureStderr Err;
    // The core catalogue is opened once per test; the fixture's SetUp clears pDrvCoreDB, so the
    // first call here always opens it.
    if (!pDrvCoreDB) pDrvCoreDB = ::NlsOpenDB("CoreString", 7);
    ::NlsPrintUsage(stderr, pDrvCoreDB, "kprkvxxtty", flToolCfg3);
    return Err.Text();
  }
};

TEST_F(NlsPrintUsage, Order) {
  SetLang("C");
  MakeCatalogue(Tool, "en_US", "CoreString",
                {{"20_100", "<100>"},
                 {"20_101", "<101 %s>"},
                 {"20_102", "<102>"},
                 {"20_103", "<103>"},
                 {"20_104", "<104>"},
                 {"20_105", "<105>"},
                 {"20_106", "<106>"},
                 {"20_107", "<107>"},
                 {"20_108", "<108>"},
                 {"20_109", "<109>"},
                 {"20_110", "<110>"},
                 {"20_111", "<111>"}});
  // Without the flag, 111 comes right after 102 and the full block 103 to 110 follows.
  EXPECT_EQ("<100><101 kprkvxxtty><102><111><103><104><105><106><107><108><109><110>", Usage(0));
  // With the flag, the queue lines shrink to 103, 108 and 109, and 111 moves to the end.
  EXPECT_EQ("<100><101 kprkvxxtty><102><103><108><109><111>", Usage(1));
}

TEST_F(NlsPrintUsage, FromTheInstalledTexts) {
  // The catalogues as built from data/nls: English carries the fixed lines;
  // German is chosen through trans.conf for LANG=de_DE.UTF-8.
  ASSERT_TRUE(WriteFile(Tool / "trans.conf", ReadFile(SourcePath("data/trans.conf"))));
  LoadSources(Tool, "en_US", "CoreString");
  LoadSources(Tool, "de_DE", "CoreString");
  SetLang("en_US.UTF-8");
  std::string En = Usage(0);
  for (const char* pLine :
       {"      -oOptions       ==> print a list of all options available for a printer.\n",
        "      -oOption_name   ==> set the option_name printer feature.\n",
        "      -Pprinter_name  ==> printer queue name\n",
        "      -XPppd:pname:sd ==> ppd is the basename of the printer definition file\n"
        "                          pname is either the IP or Hostname of the printer\n"
        "                          sd specifies an existing print spool directory\n"})
    EXPECT_NE(std::string::npos, En.find(pLine)) << pLine;
  EXPECT_NE(std::string::npos, En.find("kprkvxxtty [options]"));

  SetLang("de_DE.UTF-8");
  // Clearing the handle makes Usage open the German catalogue after the language change; the
  // English handle is not closed.
  pDrvCoreDB = nullptr;
  std::string De = Usage(0);
  EXPECT_NE(std::string::npos, De.find("Aufruf")) << De;
  EXPECT_NE(std::string::npos, De.find("kprkvxxtty [Optionen]")) << De;
  // No "Error" and no bare "20_1..." key in the output shows that every usage line found a German
  // text.
  EXPECT_EQ(std::string::npos, De.find("Error")) << De;
  EXPECT_EQ(std::string::npos, De.find("20_1")) << De;
}

TEST_F(NlsPrintUsage, QueueList) {
  SetLang("C");
  MakeCatalogue(
      Tool, "en_US", "CoreString",
      {{"20_116", "%s queues:%s\n"}, {"20_117", "%s default: %s\n"}, {"20_118", "no default\n"}});
  DbTHandle* pDb = ::NlsOpenDB("CoreString", 7);
  CaptureStderr Err;
  // Each queue in the list already starts with a blank, as the catalogue format "%s queues:%s"
  // expects.
  NlsPrintQueueList(stderr, pDb, " lp1 lp2", "lp1");
  // A null list prints an empty list, and an empty default selects text 118.
  NlsPrintQueueList(stderr, pDb, nullptr, "");
  EXPECT_EQ("Brenn queues: lp1 lp2\nBrenn default: lp1\nBrenn queues:\nno default\n", Err.Text());
}

}  // namespace

TEST(NlsHelpTexts, WordsAfterAClosingTagKeepTheirBlank) {
  // The help renderer drops white space that starts a text run, so a blank
  // written after a closing tag ("<B>Fax</B> page") is lost and the words
  // run together; the blank belongs inside the tag.
  for (const char* pLang : {"en_US", "de_DE"})
    for (const char* pName : {"CoreString", "PrtHelp"})
      for (const auto& r : ReadSource(pLang, pName)) {
        // Only texts holding a BODY tag are rendered as HTML; all other texts are skipped.
        if (r.second.find("<BODY>") == std::string::npos && r.second.find("<body>") == std::string::npos) continue;
        // The rendered text is a new one, copied into Shown and then freed with PutMem.
        char* pText = HtmlRenderText(r.second.c_str());
        ASSERT_NE(nullptr, pText) << pLang << "/" << pName << " " << r.first;
        std::string Shown = pText;
        PutMem(pText);
        for (size_t At = r.second.find("</"); At != std::string::npos; At = r.second.find("</", At + 2)) {
          size_t Close = r.second.find('>', At);
          // Only a closing tag whose '>' is followed by a single blank and then a letter or digit
          // is checked.
          if (Close == std::string::npos || Close + 2 >= r.second.size() || r.second[Close + 1] != ' ' ||
              !isalnum(static_cast<unsigned char>(r.second[Close + 2])))
            continue;
          // Before is the text from the previous '>' up to the closing tag: the word inside the
          // tag.
          size_t Word = r.second.rfind('>', At - 1);
          std::string Before = Word == std::string::npos ? "" : r.second.substr(Word + 1, At - Word - 1);
          // After is the next word up to a blank, '<', '.' or ','. If none follows, npos makes
          // substr take the rest.
          std::string After = r.second.substr(Close + 2, r.second.find_first_of(" <.,", Close + 2) - Close - 2);
          // For "<B>Fax</B> page", Before is "Fax" and After is "page". The check fails when
          // "Faxpage" appears in the rendered text.
          EXPECT_EQ(std::string::npos, Shown.find(Before + After))
              << pLang << "/" << pName << " " << r.first << ": \"" << Before << "\" and \"" << After
              << "\" run together";
        }
      }
}
