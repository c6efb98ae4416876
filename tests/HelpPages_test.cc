// HelpPages_test.cc - the help pages of the sample installation as both
// dialogs show them: the document generated from a sample PPD with the
// built catalogues, laid out as text, in English and in German; and a help
// text of each language for every group and item of the sample PPDs.
#include <sys/stat.h>

#include <map>
#include <string>

#include "common/Dbm.h"
#include "common/List.h"
#include "common/MainUtils.h"
#include "common/NlsUtils.h"
#include "common/html.h"
#include "common/utils.h"
#include "driver/Option.h"
#include "driver/ParsePpd.h"
#include "tests/TestUtil.h"

namespace {

const char* const Langs[] = {"en_US", "de_DE"};
const char* const SamplePpds[] = {"data/ppd/ostrel7300.ppd", "data/ppd/ostrel7302.ppd"};

bool HaveBuiltCatalogues() {
  for (const char* pLang : Langs)
    for (const char* pName : {"CoreString", "PrtHelp", "PrtString"})
      if (!FileExists(BinaryPath(std::string("nls/db/") + pLang + "/" + pName + ".xdb"))) return false;
  return true;
}

// A tool directory holding the built catalogues and the language table, with
// LANG set; the sample PPD loaded (labels translated) with its model's
// driver record, and its help document read by the renderer.
struct SampleHelp {
  TempDir Tool;
  std::string Help;
  explicit SampleHelp(const char* pLang, const char* pPpd = SamplePpds[0]) {
    mkdir((Tool / "db").c_str(), 0755);
    for (const char* l : Langs) {
      mkdir((Tool / "db/" + l).c_str(), 0755);
      for (const char* pName : {"CoreString", "PrtHelp", "PrtString"}) {
        std::string Rel = std::string(l) + "/" + pName + ".xdb";
        EXPECT_TRUE(WriteFile(Tool / "db/" + Rel, ReadFile(BinaryPath("nls/db/" + Rel)))) << Rel;
      }
    }
    EXPECT_TRUE(WriteFile(Tool / "trans.conf", ReadFile(SourcePath("data/trans.conf"))));
    pToolPath = SaveStr("%s", Tool.Path.c_str());
    setenv("LANG", pLang, 1);
    NlsForgetLanguage();
    pEngPrtStrDB = nullptr;
    // As the program opens them before it loads the PPD.
    pDrvCoreDB = NlsOpenDB("CoreString", 7);
    pPrtHelpDB = NlsOpenDB("PrtHelp", 7);
    pPrtCoreDB = NlsOpenDB("PrtString", 7);
    std::string Ppd = SourcePath(pPpd);
    FetchUnixMods(Ppd.c_str());
    FreePpdTable();
    EXPECT_EQ(0, LoadPpdFile(Ppd.c_str()));
    EXPECT_EQ(1, HTMLGenHelpBuf(&Help));
    HtmlReset();
    EXPECT_EQ(1, HtmlHelp("dhelp", Help.c_str()));
  }
  // The laid-out text of the page or anchor pTarget ("" for the contents).
  static std::string Page(const char* pTarget) {
    if (*pTarget)
      EXPECT_EQ(1, GoToTarget(pTarget)) << pTarget;
    else
      HtmlSetHistory(0);
    HtmlPage* p = HtmlCurrentPage();
    return p && p->pText ? p->pText : "(none)";
  }
};

// KEY, TAB, TEXT lines of a catalogue source.
std::map<std::string, std::string> ReadHelpSource(const char* pLang) {
  std::map<std::string, std::string> Out;
  std::string Text = ReadFile(SourcePath(std::string("data/nls/") + pLang + "/PrtHelp.txt"));
  size_t Pos = 0;
  while (Pos < Text.size()) {
    size_t End = Text.find('\n', Pos);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(Pos, End - Pos);
    Pos = End + 1;
    size_t Tab = Line.find('\t');
    if (Line.empty() || Line[0] == '#' || Tab == std::string::npos) continue;
    Out[Line.substr(0, Tab)] = Line.substr(Tab + 1);
  }
  return Out;
}

}  // namespace

TEST(HTMLGenHelpBuf, SamplePagesInEachLanguage) {
  if (!HaveBuiltCatalogues()) GTEST_SKIP() << "catalogues not built";
  const struct {
    const char* Lang;
    const char* Contents;
    const char* Group;  // General_GROUP: PageRegion is hidden by the model's record
    const char* Item;   // Duplex, with the choices filled in
  } Cases[] = {
      {"C",
       "<General Settings>\n"
       "<Installable Options>\n"
       "<General>\n"
       "<Print Quality>\n"
       "<Finishing>\n"
       "<Job Handling>\n"
       "<Fax>\n"
       "<Banner Page Paper Size>\n"
       "<Banner Page Paper Source>\n",
       "General\n"
       "\n"
       "Paper, paper source, two-sided printing, colour and print quality.\n"
       "<Paper Size>\n"
       "<Paper Source>\n"
       "<Media Type>\n"
       "<Two-Sided Printing>\n",
       "Two-Sided Printing\n"
       "\n"
       "Prints on both sides of the sheet.\n"
       "\"Long Edge\" turns the pages like a book in portrait; \"Short Edge\" turns them\n"
       "like a calendar (top to bottom). The choices:\n"
       "Off\n"
       "Long Edge (Standard)\n"
       "Short Edge (Flip)\n"
       "\n"
       "Needs the duplex unit.\n"},
      {"de_DE.UTF-8",
       "<Allgemeine Einstellungen>\n"
       "<Installierte Optionen>\n"
       "<Allgemein>\n"
       "<Druckqualität>\n"
       "<Weiterverarbeitung>\n"
       "<Auftragsverwaltung>\n"
       "<Fax>\n"
       "<Papierformat des Deckblatts>\n"
       "<Papierzufuhr des Deckblatts>\n",
       "Allgemein\n"
       "\n"
       "Papier, Papierzufuhr, beidseitiger Druck, Farbe und Druckqualität.\n"
       "<Papierformat>\n"
       "<Papierzufuhr>\n"
       "<Druckmedium>\n"
       "<Beidseitiger Druck>\n",
       "Beidseitiger Druck\n"
       "\n"
       "Druckt auf beide Seiten des Blattes.\n"
       "\"Lange Kante\" wendet die Seiten im Hochformat wie in einem Buch, \"Kurze Kante\"\n"
       "wie bei einem Kalender (von oben nach unten).\n"
       "Die Werte:\n"
       "Aus\n"
       "Lange Kante (Standard)\n"
       "Kurze Kante (Wenden)\n"
       "\n"
       "Erfordert die Duplexeinheit.\n"},
  };
  for (const auto& c : Cases) {
    SampleHelp h(c.Lang);
    EXPECT_EQ(c.Contents, SampleHelp::Page("")) << c.Lang;
    EXPECT_EQ(c.Group, SampleHelp::Page("General_GROUP")) << c.Lang;
    EXPECT_EQ(c.Item, SampleHelp::Page("Duplex")) << c.Lang;
  }
}

TEST(HTMLGenHelpBuf, PageSizeListFilledAndRedirectsFollowed) {
  if (!HaveBuiltCatalogues()) GTEST_SKIP() << "catalogues not built";
  SampleHelp h("C");
  std::string Sizes = SampleHelp::Page("PageSize");
  EXPECT_EQ(std::string::npos, Sizes.find("$$")) << Sizes;
  EXPECT_NE(std::string::npos, Sizes.find(":\nUS Letter\nUS Legal\nExecutive\nA4\nA5\nJIS B5\nEnvelope #10\n"
                                          "Envelope DL\nEnvelope C5\nCustom Size\n\nCustom sizes"))
      << Sizes;
  // The item copied for the banner page has its own text.
  std::string Banner = SampleHelp::Page("BPPageSize_GROUP");
  EXPECT_EQ(0u, Banner.find("Banner Page Paper Size\n\nThe size of the paper for the banner page")) << Banner;
  // A redirect shows the text it names, its placeholder filled.
  std::string Region = SampleHelp::Page("PageRegion");
  EXPECT_EQ(0u, Region.find("Paper Region\n\nThe size of the paper the document is printed on.\n")) << Region;
  EXPECT_NE(std::string::npos, Region.find(":\nUS Letter\n")) << Region;
}

TEST(HTMLGenHelpBuf, SampleTextsFitTheRowsAndHoldNoPlaceholder) {
  // Every row fits the 80 columns of a help screen (characters, not bytes,
  // in UTF-8): text is broken at its blanks, not where a terminal would cut
  // it. Group pages fill no option lists.
  if (!HaveBuiltCatalogues()) GTEST_SKIP() << "catalogues not built";
  for (const char* pLang : {"C", "de_DE.UTF-8"})
    for (const char* pPpd : SamplePpds) {
      SampleHelp h(pLang, pPpd);
      HtmlFile* f = FindHtmlFile("dhelp");
      ASSERT_NE(nullptr, f);
      for (void* p = ListWalk(f->pPages, 0); p; p = ListWalk(f->pPages, 1)) {
        HtmlPage* pPage = static_cast<HtmlPage*>(p);
        std::string Text = pPage->pText ? pPage->pText : "";
        EXPECT_EQ(std::string::npos, Text.find("$$")) << pLang << " " << pPpd << " page " << pPage->Name;
        for (size_t Pos = 0, End; Pos < Text.size(); Pos = End + 1) {
          End = Text.find('\n', Pos);
          if (End == std::string::npos) End = Text.size();
          size_t Columns = 0;
          for (size_t i = Pos; i < End; i++) Columns += (static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80;
          EXPECT_LE(Columns, 80u) << pLang << " " << pPpd << " page " << pPage->Name << ": "
                                  << Text.substr(Pos, End - Pos);
        }
      }
    }
}

TEST(PrtHelp, EveryGroupAndItemOfTheSamplePpdsHasATextInEachLanguage) {
  std::map<std::string, std::string> Texts[2] = {ReadHelpSource(Langs[0]), ReadHelpSource(Langs[1])};
  for (const char* pPpd : SamplePpds) {
    FreePpdTable();
    ASSERT_EQ(0, LoadPpdFile(SourcePath(pPpd).c_str())) << pPpd;
    for (PpdNode* n = WalkPpdTable(0xff, 0, nullptr); n; n = WalkPpdTable(0xff, 1, nullptr)) {
      if (!(n->UIType & (UITypeGroup | UITypeChoice)) || !n->Name) continue;
      std::string Key = n->Name;
      auto En = Texts[0].find(Key);
      ASSERT_NE(Texts[0].end(), En) << pPpd << ": no English help for " << Key;
      // A redirect serves every language through the text it names.
      if (En->second.find(".redirect") != std::string::npos) continue;
      auto De = Texts[1].find(Key);
      ASSERT_NE(Texts[1].end(), De) << pPpd << ": no German help for " << Key;
      EXPECT_NE(En->second, De->second) << Key;
    }
  }
}
