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
