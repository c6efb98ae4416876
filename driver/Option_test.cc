// Option_test.cc - the driver configuration record: reading items from the
// English printer catalogue, handing out code values by name, and the run
// flags decided by the dialog and banner options.
#include "driver/Option.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Dbm.h"
#include "common/Hash.h"
#include "common/List.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "common/ostrelbase.h"
#include "driver/ParsePpd.h"
#include "tests/TestUtil.h"

namespace {

// Every record the tests read, keyed by PPD base name. The catalogue keeps
// each text with its NUL, as the catalogue build stores it.
const struct {
  const char* Key;
  const char* Text;
} Records[] = {
    {"full",
     ".sppditem UEL\n\x1b%-12345X.eppditem\n"
     ".sppditem PrePJLUICode\n%%BRNPREPJL\n.eppditem\n"
     ".sppditem Model\nOstrel 7300\n.eppditem\n"
     ".sppditem Picture\npic s(300)\n.eppditem\n"
     ".sppditem JobAccountingFormat\nA1,8\n.eppditem\n"
     ".sppditem DuplexList\nDuplexNoTumble DuplexTumble\n.eppditem\n"
     ".sppditem ControlFileOrder\nCFLast\n\n.eppditem\n"
     ".sppditem CustomPaperMinMax\n,216,360,612,1008,.eppditem\n"
     ".sppditem PrePJLFeatureList\n.eppditem\n"},
    {"unknown",
     ".sppditem NoSuchKeyword\nskipped\n.eppditem\n"
     ".sppditem model\ncase differs\n.eppditem\n"
     ".sppditem StapleList\nTopLeft\n.eppditem\n"},
    {"twice",
     ".sppditem UEL\nfirst\n.eppditem\n"
     ".sppditem LprQue\nlp\n.eppditem\n"
     ".sppditem UEL\nsecond\n.eppditem\n"},
    {"open",
     ".sppditem StapleList\nTopLeft\n.eppditem\n"
     ".sppditem PostJobCode\n%%EOF\nno end marker"},
    {"broken",
     ".sppditem Collator\n20 Sorter\n"
     ".sppditem OffSet\nEndOfSet\n.eppditem\n"},
    {"items",
     ".sppditem DisabledCmdLineOpts\n \t\nJobType.Fax JobType.Delay\n.eppditem\n"
     ".sppditem Disabled\nshort\n.eppditem\n"
     ".sppditem NoEnd\nrest of record"},
    {"nokeyline", ".sppditem UEL"},
    {"empty", "no items at all\n"},
};

// The English catalogues the build made from data/nls, when it made them.
const char* const BuiltCatalogues[] = {"CoreString.xdb", "PrtHelp.xdb", "PrtString.xdb"};

bool HaveBuiltCatalogues() {
  for (const char* pName : BuiltCatalogues)
    if (!FileExists(BinaryPath(std::string("nls/db/en_US/") + pName))) return false;
  return true;
}

// A record far longer than 16 KiB whose last items follow a long one.
std::string BigRecord() {
  return ".sppditem Picture\n" + std::string(40000, 'x') +
         "\n.eppditem\n"
         ".sppditem DisabledCmdLineOpts\nJobType.Fax\n.eppditem\n"
         ".sppditem UEL\nlast.eppditem\n";
}

// Points pToolPath at a tool directory whose English catalogues are the
// built ones (when there are any) with Records added to PrtString, and
// restores it and pModelUMods when it goes. The directory is made once per
// process: the module opens its record handle once and keeps it.
struct TestCatalogue {
  char* pSaved;
  UnixMods* pSavedMods;  // what the fetches of a test leave must not reach later tests
  TestCatalogue() : pSaved(pToolPath), pSavedMods(pModelUMods) {
    static TempDir Tool;
    static bool Written = Write(Tool);
    EXPECT_TRUE(Written);
    pToolPath = const_cast<char*>(Tool.Path.c_str());
  }
  TestCatalogue(const TestCatalogue&) = delete;
  TestCatalogue& operator=(const TestCatalogue&) = delete;
  ~TestCatalogue() {
    pToolPath = pSaved;
    pModelUMods = pSavedMods;
  }

  static bool Write(const TempDir& Tool) {
    mkdir((Tool / "db").c_str(), 0755);
    mkdir((Tool / "db/en_US").c_str(), 0755);
    if (HaveBuiltCatalogues())
      for (const char* pName : BuiltCatalogues)
        if (!WriteFile(Tool / "db/en_US/" + pName,
                       ReadFile(BinaryPath(std::string("nls/db/en_US/") + pName))))
          return false;
    char* pOld = pToolPath;
    pToolPath = const_cast<char*>(Tool.Path.c_str());
    bool Ok = false;
    if (DbTHandle* pDB = DbTOpen("en_US/PrtString", 0)) {
      Ok = true;
      for (const auto& r : Records)
        Ok = DbmTPutRecord(pDB, r.Key, r.Text, static_cast<int>(strlen(r.Text)) + 1) == 1 && Ok;
      std::string Big = BigRecord();
      Ok = DbmTPutRecord(pDB, "big", Big.c_str(), static_cast<int>(Big.size()) + 1) == 1 && Ok;
      DbTClose(pDB);
    }
    pToolPath = pOld;
    return Ok;
  }
};

std::string Str(const char* p) { return p ? p : "(null)"; }

// A GetPPDModelValue result as a string, released.
std::string ModelValue(const char* pKeyword) {
  char* p = GetPPDModelValue(pKeyword);
  std::string s = Str(p);
  PutMem(p);
  return s;
}

}  // namespace

TEST(FetchUnixMods, ValuesKeepTheirLineFeeds) {
  TestCatalogue Cat;
  UnixMods* p = FetchUnixMods("/any/dir/full.ppd");
  ASSERT_EQ(p, pModelUMods);
  EXPECT_EQ("\x1b%-12345X", Str(p->UEL));
  EXPECT_EQ("Ostrel 7300\n", Str(p->Model));
  EXPECT_EQ("pic s(300)\n", Str(p->Picture));
  EXPECT_EQ(nullptr, p->Reserved);
  EXPECT_EQ("DuplexNoTumble DuplexTumble\n", Str(p->DuplexList));
  EXPECT_EQ(",216,360,612,1008,", Str(p->CustomPaperMinMax));
  // Only the control file order loses a line feed, and only one.
  EXPECT_EQ("CFLast\n", Str(p->ControlFileOrder));
  // An empty item is set all the same: an empty list, not a missing one.
  ASSERT_NE(nullptr, p->PrePJLFeatureList);
  EXPECT_EQ("", Str(p->PrePJLFeatureList));
  EXPECT_EQ(nullptr, p->StapleList);
}

TEST(FetchUnixMods, KeyIsBaseNameInAnyDirectory) {
  TestCatalogue Cat;
  for (const char* pPath : {"full.ppd", "ppd/full.ppd", "/opt/kv/ppd/full.ppd", "../x/full.ppd", "full"}) {
    UnixMods* p = FetchUnixMods(pPath);
    EXPECT_EQ("CFLast\n", Str(p->ControlFileOrder)) << pPath;
  }
}

TEST(FetchUnixMods, UnknownItemsAreSkipped) {
  TestCatalogue Cat;
  UnixMods* p = FetchUnixMods("unknown.ppd");
  // Keywords compare exactly: "model" is not Model.
  EXPECT_EQ(nullptr, p->Model);
  EXPECT_EQ("TopLeft\n", Str(p->StapleList));
}

TEST(FetchUnixMods, LaterItemOfAKeywordWins) {
  TestCatalogue Cat;
  UnixMods* p = FetchUnixMods("twice.ppd");
  EXPECT_EQ("second\n", Str(p->UEL));
  EXPECT_EQ("lp\n", Str(p->LprQue));
}

TEST(FetchUnixMods, ValueWithoutEndMarker) {
  TestCatalogue Cat;
  // At the end of the record: the value runs to the end.
  UnixMods* p = FetchUnixMods("open.ppd");
  EXPECT_EQ("TopLeft\n", Str(p->StapleList));
  EXPECT_EQ("%%EOF\nno end marker", Str(p->PostJobCode));
  // Before another item: it ends where that item starts, and the next item
  // is still read.
  p = FetchUnixMods("broken.ppd");
  EXPECT_EQ("20 Sorter\n", Str(p->Collator));
  EXPECT_EQ("EndOfSet\n", Str(p->OffSet));
  // A keyword line without its line feed stores nothing.
  p = FetchUnixMods("nokeyline.ppd");
  EXPECT_EQ(nullptr, p->UEL);
}

TEST(FetchUnixMods, EveryFetchStartsEmpty) {
  TestCatalogue Cat;
  FetchUnixMods("full.ppd");
  for (const char* pPath : {"empty.ppd", "missing.ppd", "", static_cast<const char*>(nullptr)}) {
    FetchUnixMods("full.ppd");
    UnixMods* p = FetchUnixMods(pPath);
    EXPECT_EQ(nullptr, p->UEL) << Str(pPath);
    EXPECT_EQ(nullptr, p->ControlFileOrder) << Str(pPath);
  }
}

TEST(GetPPDModelValue, OnlyCodeValuesByName) {
  TestCatalogue Cat;
  FetchUnixMods("full.ppd");
  const struct {
    const char* Keyword;
    const char* Want;
  } Cases[] = {
      {"UEL", "(null)"},      // set, but below IconInstOptHCF
      {"Model", "(null)"},    // keyword 1
      {"Picture", "(null)"},  // keyword 22
      {"PrePJLUICode", "%%BRNPREPJL\n"},
      {"JobAccountingFormat", "A1,8\n"},  // keyword 85, the last
      {"IconInstOptHCF", "(null)"},       // first one handed out, unset
      {"NoSuchKeyword", "(null)"},
      {"", "(null)"},
  };
  for (const auto& c : Cases) EXPECT_EQ(c.Want, ModelValue(c.Keyword)) << c.Keyword;
  EXPECT_EQ(nullptr, GetPPDModelValue(nullptr));
}

TEST(GetPPDModelValue, GivesACopy) {
  TestCatalogue Cat;
  FetchUnixMods("full.ppd");
  char* p = GetPPDModelValue("PrePJLUICode");
  ASSERT_NE(nullptr, p);
  EXPECT_NE(p, pModelUMods->PrePJLUICode);
  p[0] = 'X';
  EXPECT_EQ("%%BRNPREPJL\n", Str(pModelUMods->PrePJLUICode));
  PutMem(p);
}

TEST(FetchUnixModItem, ReadsAnyItemOfTheCurrentPpd) {
  TestCatalogue Cat;
  char* pSaved = pPpdFileName;
  pPpdFileName = const_cast<char*>("/somewhere/ppd/items.ppd");
  const struct {
    const char* Name;
    const char* Want;
  } Cases[] = {
      // Leading blanks, tabs and line feeds are skipped.
      {"DisabledCmdLineOpts", "JobType.Fax JobType.Delay\n"},
      // The name must be the whole keyword.
      {"Disabled", "short\n"},
      {"DisabledCmd", "(null)"},
      {"NoEnd", "rest of record"},
      {"Absent", "(null)"},
      {"", "(null)"},
  };
  for (const auto& c : Cases) {
    char* p = FetchUnixModItem(c.Name);
    EXPECT_EQ(c.Want, Str(p)) << c.Name;
    PutMem(p);
  }
  pPpdFileName = nullptr;
  EXPECT_EQ(nullptr, FetchUnixModItem("Disabled"));
  pPpdFileName = pSaved;
}

TEST(FetchUnixModItem, ReadsARecordOfAnySize) {
  TestCatalogue Cat;
  char* pSaved = pPpdFileName;
  pPpdFileName = const_cast<char*>("big.ppd");
  char* p = FetchUnixModItem("DisabledCmdLineOpts");
  EXPECT_EQ("JobType.Fax\n", Str(p));
  PutMem(p);
  pPpdFileName = pSaved;
  UnixMods* pMods = FetchUnixMods("big.ppd");
  EXPECT_EQ("last", Str(pMods->UEL));
  EXPECT_EQ(40001u, Str(pMods->Picture).size());
}

namespace {

// The non-empty words of pText between any of the characters of pDelims.
std::vector<std::string> Words(const char* pText, const char* pDelims) {
  std::vector<std::string> Out;
  std::string Word;
  for (const char* c = pText ? pText : "";; c++) {
    if (!*c || strchr(pDelims, *c)) {
      if (!Word.empty()) Out.push_back(Word);
      Word.clear();
      if (!*c) break;
    } else {
      Word += *c;
    }
  }
  return Out;
}

// Expects every option code of the item pName to begin with pPrefix once
// leading white space is skipped (where the header puts it).
void ExpectCodesBeginWith(const std::string& Name, const char* pPrefix) {
  PpdItem* pItem = FetchPpdItemByName(Name.c_str());
  ASSERT_NE(nullptr, pItem) << Name;
  EXPECT_GT(pItem->OptionCnt, 0) << Name;
  for (int i = 0; i < pItem->OptionCnt; i++) {
    const char* pCode = pItem->pOptions[i].Value ? pItem->pOptions[i].Value : "";
    pCode += strspn(pCode, " \t\r\n");
    EXPECT_EQ(0, strncmp(pCode, pPrefix, strlen(pPrefix))) << Name << " " << pItem->pOptions[i].Name;
  }
}

// Closes the catalogues that loading a PPD opened, so that later tests in
// the same process find them as they were.
struct CatalogueHandles {
  DbTHandle* Saved[4] = {pDrvCoreDB, pPrtHelpDB, pPrtCoreDB, pEngPrtStrDB};
  CatalogueHandles() = default;
  CatalogueHandles(const CatalogueHandles&) = delete;
  CatalogueHandles& operator=(const CatalogueHandles&) = delete;
  ~CatalogueHandles() {
    Restore(pDrvCoreDB, Saved[0]);
    Restore(pPrtHelpDB, Saved[1]);
    Restore(pPrtCoreDB, Saved[2]);
    Restore(pEngPrtStrDB, Saved[3]);
  }
  static void Restore(DbTHandle*& pNow, DbTHandle* pOld) {
    if (pNow == pOld) return;
    if (pNow) DbTClose(pNow);
    pNow = pOld;
  }
};

}  // namespace

// The sample models' driver records against their PPD files (both as the
// build installs them): each choice a record names exists, the PJL and
// header lists name features whose code belongs there, one-line values
// carry no line feed, and the fax templates are formats of one text.
TEST(FetchUnixMods, SampleRecordsMatchTheirPpds) {
  if (!HaveBuiltCatalogues()) GTEST_SKIP() << "the catalogues are not built";
  TestCatalogue Cat;
  CatalogueHandles Handles;
  for (const char* pModel : {"ostrel7300", "ostrel7302"}) {
    SCOPED_TRACE(pModel);
    std::string Ppd = SourcePath(std::string("data/ppd/") + pModel + ".ppd");
    FreePpdTable();
    CaptureStderr Err;
    ASSERT_EQ(0, LoadPpdFile(Ppd.c_str()));
    EXPECT_EQ("", Err.Text()) << "the loader warned";
    UnixMods* p = FetchUnixMods(Ppd.c_str());
    ASSERT_NE(nullptr, p->UEL) << "no record";
    EXPECT_EQ(Str(GetPpdValue("ModelName")), Str(p->Model));

    // Choice lists split at blanks and tabs only: a line feed would spoil
    // the last choice.
    const struct {
      char* UnixMods::*Field;
      const char* Item;
      size_t Skip;  // leading words that are not choices
    } Lists[] = {
        {&UnixMods::DuplexList, "Duplex", 0},
        {&UnixMods::StapleList, "BRStaple", 0},
        {&UnixMods::OffSet, "Jog", 0},
        {&UnixMods::Collator, "OutputBin", 1},
    };
    for (const auto& l : Lists) {
      if (!(p->*l.Field)) continue;
      std::vector<std::string> Choices = Words(p->*l.Field, " \t");
      ASSERT_GT(Choices.size(), l.Skip) << l.Item;
      for (size_t i = l.Skip; i < Choices.size(); i++)
        EXPECT_NE(nullptr, FindPpdOption(FetchPpdItemByName(l.Item), Choices[i].c_str()))
            << l.Item << " '" << Choices[i] << "'";
    }
    if (p->Collator) {
      EXPECT_GT(atoi(p->Collator), 0) << "collator copy limit";
    }

    for (const std::string& Name : Words(p->PJLFeatureList, " ")) ExpectCodesBeginWith(Name, "@PJL");
    for (const std::string& Name : Words(p->HeadFeatureList, " ")) ExpectCodesBeginWith(Name, "%%");
    for (const std::string& Name : Words(p->OptionHideList, ","))
      EXPECT_NE(nullptr, FetchPpdItemByName(Name.c_str())) << "OptionHideList " << Name;
    for (const std::string& Setting : Words(p->Hide, ",\n")) {
      std::vector<std::string> w = Words(Setting.c_str(), " \t");
      ASSERT_EQ(2u, w.size()) << "Hide '" << Setting << "'";
      EXPECT_NE(nullptr, FindPpdOption(FetchPpdItemByName(w[0].c_str()), w[1].c_str())) << "Hide " << Setting;
    }
    char* pDisabled = FetchUnixModItem("DisabledCmdLineOpts");
    for (const std::string& Word : Words(pDisabled, " \t\n")) {
      size_t Dot = Word.find('.');
      ASSERT_NE(std::string::npos, Dot) << Word;
      EXPECT_NE(nullptr,
                FindPpdOption(FetchPpdItemByName(Word.substr(0, Dot).c_str()), Word.substr(Dot + 1).c_str()))
          << "DisabledCmdLineOpts " << Word;
    }
    PutMem(pDisabled);

    for (char* UnixMods::*Field :
         {&UnixMods::Model, &UnixMods::LprQue, &UnixMods::UEL, &UnixMods::NumCopies, &UnixMods::Account,
          &UnixMods::SecurePwdFmt, &UnixMods::TtySecurePwdFmt, &UnixMods::SecurePwdLenRange,
          &UnixMods::ControlFileOrder, &UnixMods::CustomPaperMinMax, &UnixMods::CopyCountFormat,
          &UnixMods::TtyCopyCountFormat, &UnixMods::BPDefInpSlotUI, &UnixMods::KVFaxSendTime})
      if (p->*Field) {
        EXPECT_EQ(nullptr, strchr(p->*Field, '\n')) << "'" << p->*Field << "'";
      }

    // Custom paper: the limits and the last paper size go together.
    PpdItem* pPageSize = FetchPpdItemByName("PageSize");
    ASSERT_NE(nullptr, pPageSize);
    bool HasCustom = !strcmp(pPageSize->pOptions[pPageSize->OptionCnt - 1].Name, "Custom");
    EXPECT_EQ(HasCustom, p->CustomPaperMinMax != nullptr);
    if (p->CustomPaperMinMax) {
      float MinW, MinH, MaxW, MaxH;
      ASSERT_EQ(4, sscanf(p->CustomPaperMinMax, ",%f,%f,%f,%f,", &MinW, &MinH, &MaxW, &MaxH));
      EXPECT_LT(MinW, MaxW);
      EXPECT_LT(MinH, MaxH);
    }

    // The fax templates are printf formats of one quoted text that give a
    // header comment.
    for (const char* pTemplate :
         {p->KVFaxCreditCard, p->KVFaxJobOwner, p->KVFaxJobName, p->KVFaxSendTime, p->KVFaxDestination}) {
      if (!pTemplate) continue;
      std::string Rest = pTemplate;
      for (size_t At; (At = Rest.find("%%")) != std::string::npos;) Rest.erase(At, 2);
      EXPECT_EQ(1, static_cast<int>(std::count(Rest.begin(), Rest.end(), '%'))) << pTemplate;
      EXPECT_NE(std::string::npos, Rest.find("%s")) << pTemplate;
      char Line[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      snprintf(Line, sizeof Line, pTemplate, "\"x\"");
#pragma GCC diagnostic pop
      EXPECT_EQ(0, strncmp(Line, "%%BRN", 5)) << Line;
    }

    // The release time of a delayed job is filled in between its quotes.
    if (PpdOption* pDelay = FindPpdOption(FetchPpdItemByName("JobType"), "Delay")) {
      EXPECT_NE(nullptr, strstr(pDelay->Value, "\"%t1\"")) << pDelay->Value;
    }
  }
  FreePpdTable();
}

// No -nb, yb, Ui or NoUi given: the banner and dialog flags of the queue
// stay as its configuration set them.
TEST(SetDriverConfiguration, WithoutOptionsTheQueueDecides) {
  EXPECT_EQ(1, flBannerPageOption);
  EXPECT_EQ(1, flUserInterfaceOption);
  flBannerPage = flBegBannerPage = flUserInterface = 1;
  SetDriverConfiguration();
  EXPECT_EQ(1, flBannerPage);
  EXPECT_EQ(1, flBegBannerPage);
  EXPECT_EQ(1, flUserInterface);
}

TEST(SetDriverConfiguration, AppliesOptions) {
  const struct {
    unsigned char Relay, BannerOption, Banner, UiOption, Ui;
    unsigned char WantFeatures, WantBanner, WantBegBanner, WantUi;
  } Cases[] = {
      {0, 0, 1, 0, 1, /**/ 1, 0, 0, 0}, {0, 1, 1, 1, 1, /**/ 1, 1, 1, 1}, {0, 1, 0, 1, 0, /**/ 1, 0, 0, 0},
      {0, 2, 0, 2, 0, /**/ 1, 1, 1, 1}, {1, 2, 1, 2, 1, /**/ 0, 1, 1, 1},
  };
  for (const auto& c : Cases) {
    flRelayOption = c.Relay;
    flFeatures = 1;
    flBannerPageOption = c.BannerOption;
    flBannerPage = c.Banner;
    flBegBannerPage = !c.Banner;
    flUserInterfaceOption = c.UiOption;
    flUserInterface = c.Ui;
    SetDriverConfiguration();
    std::string Case = "relay " + std::to_string(c.Relay) + " banner option " +
                       std::to_string(c.BannerOption) + " ui option " + std::to_string(c.UiOption);
    EXPECT_EQ(c.WantFeatures, flFeatures) << Case;
    EXPECT_EQ(c.WantBanner, flBannerPage) << Case;
    EXPECT_EQ(c.WantBegBanner, flBegBannerPage) << Case;
    EXPECT_EQ(c.WantUi, flUserInterface) << Case;
  }
}

// Where and whether a banner prints: a banner wanted at the end (printers
// file BannerPageAtEnd) is not printed first as well, also with -oBanner;
// a model with DisableCustomBanner prints none, -oBanner or not.
TEST(SetDriverConfiguration, BannerAtEndAndDisabledBanners) {
  const struct {
    const char* Case;
    unsigned char BannerOption, Banner, EndBanner, Disabled;
    unsigned char WantBanner, WantBegBanner;
  } Cases[] = {
      {"printers file, at the end", 1, 1, 1, 0, 1, 0},
      {"printers file, at the beginning", 1, 1, 0, 0, 1, 1},
      {"-oBanner, at the end", 2, 0, 1, 0, 1, 0},
      {"-oBanner, disabled", 2, 0, 0, 1, 0, 0},
      {"queue banner, disabled", 1, 1, 0, 1, 0, 0},
      {"-oNoBanner, at the end", 0, 1, 1, 0, 0, 0},
  };
  UnixMods Mods{};
  for (const auto& c : Cases) {
    Mods.DisableCustomBanner = c.Disabled ? const_cast<char*>("True") : nullptr;
    pModelUMods = &Mods;
    flBannerPageOption = c.BannerOption;
    flBannerPage = c.Banner;
    flEndBannerPage = c.EndBanner;
    flBegBannerPage = 1;
    SetDriverConfiguration();
    EXPECT_EQ(c.WantBanner, flBannerPage) << c.Case;
    EXPECT_EQ(c.WantBegBanner, flBegBannerPage) << c.Case;
  }
  pModelUMods = nullptr;
  flBannerPageOption = 1;
  flBannerPage = flBegBannerPage = flEndBannerPage = 0;
}

// ------------------------------------------------------ option translation
namespace {

// The sample PPD loaded, the source tree's trl files in reach, the
// translation table and the option flags fresh; undone when it goes.
struct Translating {
  char* pSavedTool = pToolPath;
  UnixMods* pSavedMods = pModelUMods;
  UnixMods Mods{};
  explicit Translating(const char* pPpd = "data/ppd/ostrel7300.ppd") {
    static std::string Data = SourcePath("data");
    pToolPath = const_cast<char*>(Data.c_str());
    pModelUMods = &Mods;
    FreeTranslations();
    EXPECT_EQ(0, LoadPpdFile(SourcePath(pPpd).c_str()));
  }
  Translating(const Translating&) = delete;
  Translating& operator=(const Translating&) = delete;
  ~Translating() {
    FreeTranslations();
    FreePpdTable();
    pToolPath = pSavedTool;
    pModelUMods = pSavedMods;
  }
  // The settings text of one option word.
  std::string Of(const char* pWord) {
    LoadTranslationHashTable();
    std::string Out;
    TranslateFeature(Out, pWord);
    return Out;
  }
};

}  // namespace

TEST(TranslateFeature, SampleWords) {
  Translating t;
  const struct {
    const char* Word;
    const char* Want;
  } Cases[] = {
      {"Landscape", "t L 1\n"},
      {"landscape", "t L 1\n"},
      {"Portrait", "t L 0\n"},
      {"Copies=3", "c Copies 3\n"},
      {"TabSize=4", "t TS 2\n"},
      {"TabSize=2", "t TS 3\n"},
      {"TabSize=6", "t TS 1\n"},
      {"TabSize=5", "t TS 0\n"},
      {"MarginUnits=Centimeters", "t cMU 1\n"},
      {"MarginUnits=Points", "t cMU 2\n"},
      {"MarginUnits=Furlongs", ""},
      {"TopMargin=1.5", "t MT 1.5\n"},
      {"FontSize=12", "t FS 12\n"},  // the built-in alias comes before the program option
      {"TopMargin", ""},    // a text setting needs its value
      {"PageSize=A4", "p PageSize A4\n"},
      {"A4", "p PageSize A4\n"},
      {"Duplex=DuplexNoTumble", "p Duplex DuplexNoTumble\n"},
      {"DuplexTumble", "p Duplex DuplexTumble\n"},
      {"NoStaple", "p BRStaple None\n"},  // "BR" dropped from the keyword
      {"NoDuplex", "p Duplex None\n"},
      {"True", "p BRMirror True\n"},  // the first Boolean outside the installable options
      // common.trl
      {"TwoSided", "p Duplex DuplexNoTumble\n"},
      {"Draft", "p Resolution 600dpi\np BRTonerSave True\n"},
      {"Sides=DuplexTumble", "p Duplex DuplexTumble\n"},
      {"Tray=Tray2", "p InputSlot Tray2\n"},
      // ostrel7300.trl
      {"StapleLeft", "p BRStaple DualLeft\np OutputBin Sorter\n"},
      {"Grey", "p ColorModel Gray\n"},
      {"NoSuchWord", ""},
      {"", ""},
  };
  for (const auto& c : Cases) EXPECT_EQ(c.Want, t.Of(c.Word)) << "word '" << c.Word << "'";
}

TEST(TranslateFeature, ProgramOptionsInsideMacros) {
  Translating t;
  flNUP = 0;
  EXPECT_EQ("", t.Of("Nup4"));
  EXPECT_EQ(4, flNUP);
  flNUP = 0;
  LineSpace = 0;
  flAutoFormat = 0;
  EXPECT_EQ("", t.Of("LineSpace=0.5"));
  EXPECT_FLOAT_EQ(0.5f, LineSpace);
  EXPECT_EQ("", t.Of("AutoFormat"));
  EXPECT_EQ(1, flAutoFormat);
  LineSpace = 0;
  flAutoFormat = 0;
}

TEST(TranslateFeature, CyclesStopAtTheFirstRepeatedName) {
  Translating t;
  LoadTranslationHashTable();
  EXPECT_EQ(3, LoadTranslations("Self: Landscape Self\n"
                                 "Ping: Pong\nPong = Ping\n",
                                 TrlFileMacro));
  EXPECT_EQ("t L 1\n", t.Of("Self"));
  EXPECT_EQ("", t.Of("Ping"));
  // The used names start afresh for every word.
  EXPECT_EQ("t L 1\n", t.Of("Self"));
}

TEST(LoadTranslations, LineSyntax) {
  Translating t;
  LoadTranslationHashTable();
  LoadTranslations("# only a comment: Landscape\n"
                   "Wide word/Some text: Duplex=DuplexTumble, \\ Resolution = 1200dpi  # note\n"
                   "Under: PageSize=A4_Rotated\n"
                   "NoValue =\n"
                   "NoSeparator Landscape\n"
                   "Copies = .L\n"              // built-in aliases stay
                   "A4 = Legal\n"               // PPD words stay
                   "Grey/Later file wins = Gray\n",  // a file entry is replaced
                   TrlFileMacro);
  auto Entry = [](const char* pName) {
    return static_cast<Translation*>(FindHashNode(pTranslations, pName));
  };
  ASSERT_NE(nullptr, Entry("Wide"));
  EXPECT_EQ(TrlFileMacro, Entry("Wide")->Kind);
  EXPECT_STREQ("Some text", Entry("Wide")->Description);
  EXPECT_STREQ("Duplex=DuplexTumble Resolution 1200dpi", Entry("Wide")->Text);
  EXPECT_STREQ("PageSize=A4 Rotated", Entry("Under")->Text);  // "_" is not a word character
  EXPECT_EQ(nullptr, Entry("NoValue"));
  EXPECT_EQ(nullptr, Entry("NoSeparator"));
  EXPECT_STREQ(".C", Entry("Copies")->Text);
  EXPECT_EQ(TrlPpdOption, Entry("A4")->Kind);
  EXPECT_STREQ("Later file wins", Entry("Grey")->Description);
  EXPECT_EQ(nullptr, Entry("PageRegion"));
}

TEST(LoadTranslationHashTable, ShortNamesAndDisabledWords) {
  const char Ppd[] = R"(*PPD-Adobe: "4.3"
*OpenGroup: InstallableOptions/Options Installed
*OpenUI *OptionFax/Fax Unit: Boolean
*DefaultOptionFax: True
*OptionFax True/Installed: ""
*OptionFax False/Not Installed: ""
*CloseUI: *OptionFax
*CloseGroup: InstallableOptions
*OpenGroup: General/General
*OpenUI *MediaType/Media: PickOne
*DefaultMediaType: Plain_Paper
*MediaType Plain_Paper/Plain: ""
*MediaType Glossy_Paper/Glossy: ""
*CloseUI: *MediaType
*OpenUI *BRNFold/Fold: PickOne
*DefaultBRNFold: None
*BRNFold None/None: ""
*BRNFold Half/Half: ""
*CloseUI: *BRNFold
*CloseGroup: General
)";
  TempDir Dir;
  ASSERT_TRUE(WriteFile(Dir / "short.ppd", Ppd));
  Translating t("data/ppd/ostrel7300.ppd");
  FreePpdTable();
  ASSERT_EQ(0, LoadPpdFile((Dir / "short.ppd").c_str()));
  unsigned char SavedCfg = flToolCfg;
  flToolCfg = 0;
  EXPECT_EQ("p MediaType Glossy_Paper\n", t.Of("Glossy"));
  EXPECT_EQ("p MediaType Glossy_Paper\n", t.Of("Glossy_Paper"));
  EXPECT_EQ("p BRNFold None\n", t.Of("NoFold"));
  EXPECT_EQ("", t.Of("True"));  // installable options are not -o words
  flToolCfg = SavedCfg;
}

TEST(GenOptionName, NoneDropsTheMakerPrefix) {
  const struct {
    const char *Keyword, *Option, *Want;
  } Cases[] = {
      {"BRStaple", "None", "NoStaple"}, {"BRNFold", "None", "NoFold"}, {"Duplex", "None", "NoDuplex"},
      {"BR", "None", "No"},             {"PageSize", "A4", "A4"},      {"Jog", "none", "none"},
      {nullptr, "None", ""},            {"Jog", nullptr, ""},
  };
  for (const auto& c : Cases)
    EXPECT_EQ(c.Want, GenOptionName(c.Keyword, c.Option)) << Str(c.Keyword) << " " << Str(c.Option);
}

TEST(TranslateOption, ProgramWords) {
  unsigned char SavedMode = flDriverMode;
  flDriverMode = 0;
  flBegBannerPage = flBannerPage = flBannerPageOption = 0;
  EXPECT_EQ(1, TranslateOption("banner", nullptr));
  EXPECT_EQ(2, flBannerPageOption);
  EXPECT_EQ(1, TranslateOption("NB", nullptr));
  EXPECT_EQ(0, flBannerPage);
  EXPECT_EQ(1, TranslateOption("Nup16", nullptr));
  EXPECT_EQ(16, flNUP);
  EXPECT_EQ(1, TranslateOption("FontEncoding=US", nullptr));
  EXPECT_EQ(0, flAsciiLatinEncoding);
  EXPECT_EQ(1, TranslateOption("FontEncoding=Klingon", nullptr));
  EXPECT_EQ(0, flAsciiLatinEncoding);
  EXPECT_EQ(1, TranslateOption("FontEncoding", nullptr));
  EXPECT_EQ(1, flAsciiLatinEncoding);
  EXPECT_EQ(1, TranslateOption("s", "office"));
  EXPECT_STREQ("office", pSFn);
  EXPECT_EQ(1, TranslateOption("FontSize=99", nullptr));
  EXPECT_EQ(1, TranslateOption("FontName=Helvetica", nullptr));
  EXPECT_STREQ("Helvetica", pCmdFontName);
  EXPECT_EQ(0, TranslateOption("PageSize=A4", nullptr));
  EXPECT_EQ(0, TranslateOption("", nullptr));
  EXPECT_EQ(0, TranslateOption(nullptr, nullptr));
  // Display is honoured on the command line only.
  unsetenv("DISPLAY");
  flDriverMode = 2;
  EXPECT_EQ(1, TranslateOption("Display=elsewhere:0", nullptr));
  EXPECT_EQ(nullptr, getenv("DISPLAY"));
  flDriverMode = 0;
  EXPECT_EQ(1, TranslateOption("Display=here:0", nullptr));
  EXPECT_STREQ("here:0", getenv("DISPLAY"));
  unsetenv("DISPLAY");
  // The owner comes from the spooler in its modes, never from an option.
  pPerson = nullptr;
  flDriverMode = 2;
  {
    CaptureStderr Err;
    EXPECT_EQ(1, TranslateOption("UserName=victim", nullptr));
    EXPECT_EQ("WARNING: option UserName ignored: the spooler names the job's owner\n", Err.Text());
  }
  EXPECT_EQ(nullptr, pPerson);
  flDriverMode = 0;
  EXPECT_EQ(1, TranslateOption("UserName=me", nullptr));
  EXPECT_STREQ("me", pPerson);
  pPerson = nullptr;
  flDriverMode = SavedMode;
  flNUP = 0;
}

TEST(AddCommandLineOption, SecurePasswordLeavesArgvAndTheList) {
  char Arg[] = "Secure=4711";
  flSecure = flDoSecurePasswd = 0;
  AddCommandLineOption(Arg);
  EXPECT_STREQ("Secure=xxxx", Arg);
  EXPECT_STREQ("4711", pPassword1);
  EXPECT_STREQ("4711", pPassword2);
  EXPECT_EQ(1, flSecure);
  ASSERT_NE(nullptr, pFeatureOptions);
  EXPECT_STREQ("Secure", static_cast<char*>(ListWalk(pFeatureOptions, 0)));
  AddOptions("Copies=2\tNup2 Landscape\r\n");
  std::vector<std::string> Words;
  for (char* p = static_cast<char*>(ListWalk(pFeatureOptions, 0)); p;
       p = static_cast<char*>(ListWalk(pFeatureOptions, 1)))
    Words.push_back(p);
  EXPECT_EQ((std::vector<std::string>{"Secure", "Copies=2", "Landscape"}), Words);
  flNUP = 0;
}

TEST(TranslateFeatures, SecureJobs) {
  Translating t;
  List* pList = ListCreate();
  const char Word[] = "PIN=1234";
  ListPushItem(pList, Word, sizeof Word);
  ListPushItem(pList, "Copies=2", 9);
  LoadTranslationHashTable();
  LoadTranslations("PIN = Secure\n", TrlFileMacro);
  flSecure = flDoSecurePasswd = 0;
  char* pText = TranslateFeatures(pList);
  EXPECT_STREQ("p JobType Secure\nc Copies 2\n", pText);
  EXPECT_STREQ("1234", pPassword1);
  EXPECT_STREQ("PIN", static_cast<char*>(ListWalk(pList, 0)));  // the password is gone
  PutMem(pText);
  ListDel(pList);
  // "..Sec" checks the password against the driver's length range.
  LoadTranslations("Pin = ..Sec\n", TrlFileMacro);
  t.Mods.TtySecurePwdFmt = const_cast<char*>("x");
  t.Mods.SecurePwdLenRange = const_cast<char*>("4,8");
  flUserInterface = 1;
  EXPECT_EQ("p JobType Secure\n", t.Of("Pin=12"));
  EXPECT_EQ(1, flDoSecurePasswd);
  EXPECT_EQ(0, flCancel);
  flUserInterface = 0;
  CaptureStderr Err;
  EXPECT_EQ("", t.Of("Pin=12ab"));
  EXPECT_EQ(1, flCancel);
  EXPECT_EQ("ERROR: the secure job's password is not valid; the job is cancelled\n", Err.Text());
  flCancel = 0;
  EXPECT_EQ("p JobType Secure\n", t.Of("Pin=98765"));
  EXPECT_STREQ("98765", pPassword1);
  EXPECT_EQ(0, flDoSecurePasswd);
}

// The standard words of desktop dialogs and lp, through the whole
// translation: onto the PPD's choices where it has them, nothing (with a
// warning on the command line only) where it has not.
TEST(TranslateFeatures, StandardOptionWords) {
  const char* const Colour = "data/ppd/ostrel7300.ppd";
  const char* const Mono = "data/ppd/ostrel7302.ppd";  // no ColorModel, OutputBin
  const struct {
    const char* Ppd;
    unsigned char Mode;  // flDriverMode
    const char* Word;
    const char* Want;    // settings text
    bool Warned;         // a warning on stderr
    unsigned char Nup;   // flNUP afterwards
  } Cases[] = {
      {Colour, 0, "sides=one-sided", "p Duplex None\n", false, 0},
      {Colour, 0, "sides=two-sided-long-edge", "p Duplex DuplexNoTumble\n", false, 0},
      {Colour, 2, "sides=two-sided-short-edge", "p Duplex DuplexTumble\n", false, 0},
      {Colour, 0, "sides=three-sided", "", true, 0},
      {Colour, 2, "sides=three-sided", "", false, 0},
      // Paper by its name in any case, by a self-describing name's size,
      // with a source and a media type beside it.
      {Colour, 0, "media=A4", "p PageSize A4\n", false, 0},
      {Colour, 2, "media=a4", "p PageSize A4\n", false, 0},
      {Colour, 2, "media=iso_a4_210x297mm", "p PageSize A4\n", false, 0},
      {Colour, 2, "media=na_legal_8.5x14in", "p PageSize Legal\n", false, 0},
      {Colour, 2, "media=iso_dl_110x220mm", "p PageSize EnvDL\n", false, 0},
      {Colour, 2, "media=iso_a3_297x420mm", "", false, 0},
      {Colour, 2, "media=A5,tray-2,thick", "p PageSize A5\np InputSlot Tray2\np MediaType Thick\n", false, 0},
      {Colour, 2, "PageSize=Legal", "p PageSize Legal\n", false, 0},
      {Colour, 2, "media-source=manual", "p InputSlot Manual\n", false, 0},
      {Colour, 2, "media-source=by-pass-tray", "p InputSlot MPTray\n", false, 0},
      {Colour, 2, "media-source=large-capacity", "p InputSlot HCF\n", false, 0},
      {Colour, 2, "media-type=transparency", "p MediaType Transparency\n", false, 0},
      // The colour mode a spooler adds to every job is the PPD's default:
      // it leaves the queue's choice alone; the other mode is chosen.
      {Colour, 0, "print-color-mode=color", "p ColorModel CMYK\n", false, 0},
      {Colour, 2, "print-color-mode=color", "", false, 0},
      {Colour, 2, "print-color-mode=monochrome", "p ColorModel Gray\n", false, 0},
      {Mono, 0, "print-color-mode=monochrome", "", true, 0},
      {Mono, 2, "print-color-mode=color", "", false, 0},
      {Colour, 2, "output-bin=face-up", "p OutputBin FaceUp\n", false, 0},
      {Colour, 2, "output-bin=stacker", "p OutputBin Stacker\n", false, 0},
      {Mono, 2, "output-bin=face-up", "", false, 0},
      {Colour, 0, "collate=true", "", true, 0},  // no Collate feature
      {Colour, 2, "number-up=4", "", false, 4},
      {Colour, 2, "number-up=1", "", false, 0},
      {Colour, 0, "number-up=3", "", true, 0},
      {Colour, 2, "orientation-requested=4", "t L 1\n", false, 0},
      {Colour, 2, "orientation-requested=3", "t L 0\n", false, 0},
      {Colour, 2, "landscape", "t L 1\n", false, 0},
      {Colour, 2, "landscape=false", "t L 0\n", false, 0},
      {Colour, 0, "copies=3", "c Copies 3\n", false, 0},
      {Colour, 0, "copies=0", "", true, 0},
      {Colour, 0, "copies=two", "", true, 0},
      // Spooler words of no meaning here stay as quiet as before.
      {Colour, 2, "job-uuid=urn:uuid:1", "", false, 0},
      {Colour, 2, "finishings=3", "", false, 0},
  };
  unsigned char SavedMode = flDriverMode;
  for (const auto& c : Cases) {
    std::string Case = std::string(c.Word) + " (" + c.Ppd + ", mode " + std::to_string(c.Mode) + ")";
    Translating t(c.Ppd);
    flDriverMode = c.Mode;
    flNUP = 0;
    List* pList = ListCreate();
    ListPushItem(pList, c.Word, static_cast<int>(strlen(c.Word)) + 1);
    CaptureStderr Err;
    char* pText = TranslateFeatures(pList);
    std::string Warning = Err.Text();
    EXPECT_EQ(std::string(c.Want), pText ? pText : "") << Case;
    EXPECT_EQ(c.Warned, Warning.find("WARNING") != std::string::npos) << Case << ": " << Warning;
    EXPECT_EQ(c.Nup, flNUP) << Case;
    PutMem(pText);
    ListDel(pList);
  }
  flDriverMode = SavedMode;
  flNUP = 0;
}

TEST(PushStack, GrowsAndPopsInOrder) {
  ByteStack* s = NewStack(1, 1);
  ASSERT_NE(nullptr, s);
  std::string Long(5000, 'w');
  for (int i = 0; i < 50; i++) ASSERT_EQ(1, PushStack(s, (Long + std::to_string(i)).c_str(), -1));
  EXPECT_EQ(1, FindStackItem(s, (Long + "17").c_str()));
  EXPECT_EQ(0, FindStackItem(s, "w"));
  for (int i = 49; i >= 0; i--) EXPECT_EQ(Long + std::to_string(i), PopStack(s));
  EXPECT_EQ(nullptr, PopStack(s));
  EXPECT_EQ(1, PushStack(s, "ab", 1));
  EXPECT_STREQ("a", PopStack(s));
  FreeStack(s);
}

// ------------------------------------------------------------- listings
namespace {

const char SheetPpd[] = R"PPD(*PPD-Adobe: "4.3"
*ModelName: "Sheet Printer"
*DefaultFont: Times-Roman
*Font Courier: Standard "(1)" Standard ROM
*Font Helvetica: Standard "(1)" Standard ROM
*Font Times-Roman: Standard "(1)" Standard ROM
*OpenGroup: General/General
*OpenUI *PageSize/Paper Size: PickOne
*DefaultPageSize: Letter
*PageSize Letter/US Letter: ""
*PageSize A4_Long/A4 (long): ""
*PageSize A4_Short/A4 (short): ""
*CloseUI: *PageSize
*OpenUI *PageRegion/Region: PickOne
*DefaultPageRegion: Letter
*PageRegion Letter/US Letter: ""
*PageRegion Odd/Odd: ""
*CloseUI: *PageRegion
*OpenUI *BRStaple/Stapling, (finisher): PickOne
*DefaultBRStaple: None
*BRStaple None/Off: ""
*BRStaple Left/Left: ""
*CloseUI: *BRStaple
*OpenUI *Mirror/Mirror: Boolean
*DefaultMirror: False
*Mirror False/Off: ""
*Mirror True/On: ""
*CloseUI: *Mirror
*JCLOpenUI *JobType/Job Type: PickOne
*DefaultJobType: Normal
*JobType Normal/Normal: ""
*JobType Secure/Secure: ""
*JobType Delay/Delay: ""
*JCLCloseUI: *JobType
*CloseGroup: General
)PPD";

// What pDump writes.
std::string Sheet(void (*pDump)(FILE*)) {
  char* pText = nullptr;
  size_t Size = 0;
  FILE* f = open_memstream(&pText, &Size);
  pDump(f);
  fclose(f);
  std::string s(pText, Size);
  free(pText);
  return s;
}

}  // namespace

// The sample sheet PPD loaded with the source tree's trl files.
struct SheetFixture : Translating {
  TempDir Dir;
  SheetFixture() {
    WriteFile(Dir / "sheet.ppd", SheetPpd);
    FreePpdTable();
    EXPECT_EQ(0, LoadPpdFile((Dir / "sheet.ppd").c_str()));
  }
};

// Labels with a catalogue text take it (escaped for the comma lists) each
// time they occur, item labels and choice labels alike; others stay.
TEST(NlsTranslateLabels, EveryOccurrenceOfALabelIsTranslated) {
  TempDir Tool;
  mkdir((Tool / "db").c_str(), 0755);
  mkdir((Tool / "db/en_US").c_str(), 0755);
  char* pSavedTool = pToolPath;
  char* pSavedLang = pNLSLang;
  char English[] = "en_US";
  pToolPath = const_cast<char*>(Tool.Path.c_str());
  pNLSLang = English;
  if (DbTHandle* pDB = DbTOpen("en_US/PrtString", 0)) {
    const char* const Texts[][2] = {{"Paper Size", "Size, of the paper"}, {"Off", "Not at all"}, {"Left", "Left"}};
    for (const auto& t : Texts) DbmTPutRecord(pDB, t[0], t[1], static_cast<int>(strlen(t[1])) + 1);
    DbTClose(pDB);
  }
  {
    CatalogueHandles Handles;
    pPrtCoreDB = nullptr;
    FreePpdTable();
    WriteFile(Tool / "t.ppd",
              "*PPD-Adobe: \"4.3\"\n"
              "*OpenUI *PageSize/Paper Size: PickOne\n*PageSize A4/Off: \"\"\n*PageSize A5/Left: \"\"\n"
              "*CloseUI: *PageSize\n"
              "*OpenUI *Staple/Staple: PickOne\n*Staple None/Off: \"\"\n*Staple Top/Paper Size: \"\"\n"
              "*Staple Left/Left: \"\"\n*CloseUI: *Staple\n");
    EXPECT_EQ(0, LoadPpdFile((Tool / "t.ppd").c_str()));
    PpdItem* pSize = FetchPpdItemByName("PageSize");
    PpdItem* pStaple = FetchPpdItemByName("Staple");
    ASSERT_NE(nullptr, pSize);
    ASSERT_NE(nullptr, pStaple);
    EXPECT_STREQ("Size\\, of the paper", pSize->Label);
    EXPECT_STREQ("Not at all", pSize->pOptions[0].Label);
    EXPECT_STREQ("Left", pSize->pOptions[1].Label);
    EXPECT_STREQ("Staple", pStaple->Label);
    EXPECT_STREQ("Not at all", pStaple->pOptions[0].Label);
    EXPECT_STREQ("Size\\, of the paper", pStaple->pOptions[1].Label);
    EXPECT_STREQ("Left", pStaple->pOptions[2].Label);
    FreePpdTable();
  }
  pToolPath = pSavedTool;
  pNLSLang = pSavedLang;
}

TEST(DumpPpdItems, SheetOfASmallPpd) {
  SheetFixture t;
  t.Mods.OptionHideList = const_cast<char*>(",Mirror,");
  t.Mods.DisableCustomBanner = const_cast<char*>("True");
  t.Mods.PSFontList = const_cast<char*>("True");
  std::string Text = Sheet([](FILE* f) { DumpPpdItems(f, pMainGroup, 1); });
  const char Want[] =
      "  Paper Size:\n"
      "\tUS Letter  ==> Letter   \n"
      "\tA4 (long)  ==> A4       \n"  // the short name of A4_Long
      "\tA4 (short) ==> A4_Short \n"  // A4 selects A4_Long, not this one
      "\n"
      "  Region:\n"
      "\tUS Letter ==> PageRegion=Letter\n"  // the word belongs to PageSize; Odd has none
      "\n"
      "  Stapling, (finisher):\n"  // without the loader's escapes
      "\tOff  ==> NoStaple\n"  // padded to the longest option keyword
      "\tLeft ==> Left \n"
      "\n"
      "  Job Type:\n"
      "\tNormal ==> Normal \n"
      "\tSecure ==> Secure[=password]\n"
      "\n"
      "  Banner Page Paper Size:\n";
  EXPECT_EQ(Want, Text.substr(0, sizeof Want - 1));
  EXPECT_EQ(std::string::npos, Text.find("Banner Page:\n"));  // no banner words
  EXPECT_NE(std::string::npos, Text.find("\n  Text Files:\n"));
  EXPECT_NE(std::string::npos, Text.find("  Fonts for text files (-oFontName=<font>):\n   Courier\n   Helvetica\n"
                                         "   Times-Roman\n"));
  // An empty hide list hides every PPD item.
  t.Mods.OptionHideList = const_cast<char*>("");
  EXPECT_EQ(0u, Sheet([](FILE* f) { DumpPpdItems(f, pMainGroup, 1); }).find("  Text Files:"));
}

TEST(FetchPpdFontList, DefaultIndexAndTheTextFont) {
  SheetFixture t;
  const char* pDefault = nullptr;
  int Index = -1;
  EXPECT_STREQ("Courier,Helvetica,Times-Roman", FetchPpdFontList(&pDefault, &Index));
  EXPECT_STREQ("Times-Roman", pDefault);
  EXPECT_EQ(3, Index);
  FreePpdTable();
  ASSERT_EQ(0, LoadPpdFile(SourcePath("tests/data/mini.ppd").c_str()));
  EXPECT_STREQ("Courier", FetchPpdFontList(nullptr, &Index));
  EXPECT_EQ(0, Index);
}

TEST(DumpTranslationItems, DescriptionsPaddedToForty) {
  SheetFixture t;
  LoadTranslationHashTable();
  std::string Text = Sheet(DumpTranslationItems);
  EXPECT_EQ(0u, Text.find("\n  User Defined Translations\n"));
  EXPECT_NE(std::string::npos, Text.find("\tPrint on one side only                  ==> OneSided\n"));
  EXPECT_NE(std::string::npos, Text.find("\tPrint on both sides (long edge)         ==> TwoSided\n"));
  EXPECT_EQ(std::string::npos, Text.find("==> Copies\n"));  // built-in words are not the user's
}

// ------------------------------------------------------------- help text

TEST(FillHtmlHelp, PlaceholderBecomesTheOptionLabels) {
  SheetFixture t;
  std::string Text = "Choose a size: $$PageSize.list more words";
  EXPECT_EQ(1, FillHtmlHelp(&Text, nullptr));
  EXPECT_EQ("Choose a size: <BR>\n\tUS Letter<BR>\n\tA4 (long)<BR>\n\tA4 (short)<BR>\n<BR>\nmore words", Text);
  std::string None = "no placeholder";
  EXPECT_EQ(0, FillHtmlHelp(&None, nullptr));
  std::string Unknown = "$$NoSuchItem.list x";
  EXPECT_EQ(0, FillHtmlHelp(&Unknown, nullptr));
  EXPECT_EQ("$$NoSuchItem.list x", Unknown);
}

TEST(HTMLGenHelpBuf, ContentsGroupAndItemPages) {
  SheetFixture t;
  std::string Help;
  EXPECT_EQ(0, HTMLGenHelpBuf(nullptr));
  ASSERT_EQ(1, HTMLGenHelpBuf(&Help));
  EXPECT_EQ(0, HTMLGenHelpBuf(&Help));  // made once
  EXPECT_EQ(0u, Help.find("\n<HTML>\n<BODY>\n<A HREF=\"#MainSelections_GROUP\">"));
  EXPECT_NE(std::string::npos, Help.find("<A HREF=\"#General_GROUP\">General</A><BR>\n"));
  EXPECT_NE(std::string::npos, Help.find("\n<HTML PAGE=\"General_GROUP\">\n<BODY>\n<A NAME=\"General_GROUP\">General</A>\n"
                                         "<BR><BR>\n"));
  EXPECT_NE(std::string::npos, Help.find("<A HREF=\"#PageSize\">Paper Size</A><BR>\n<A HREF=\"#PageRegion\">Region</A>"));
  // Item page: the label escaped for HTML.
  EXPECT_NE(std::string::npos, Help.find("\n<HTML PAGE=\"PageSize\">\n<BODY>\n<A NAME=\"PageSize\">Paper Size</A><BR><BR>\n"));
  EXPECT_EQ("a&#60;b&#62; &#38; (c)", HtmlEscape("a<b> & \\(c\\)"));
}
