// Tests of the fax dialog's pure parts without a display: the window
// descriptions (escaped labels, the ids the handler dispatches on), the
// lines shown in its lists and the sender defaults record.
#include <map>
#include <string>
#include <vector>

#include "driver/Fax.h"
#include "tests/TestUtil.h"
#include "xmt/XmtNew.h"

namespace {

// The labels of the objects made while the hook is set, by object name.
std::map<std::string, std::string> MadeLabels;
void RecordLabel(XmtData* pData, const XmtInfo* pInfo) {
  if (pData && pInfo && pInfo->flLabel) MadeLabels[pData->pName] = pInfo->Label;
}

TEST(FaxFillTemplate, LabelsEscapedExtrasAsGiven) {
  // Without catalogues every label shows its key.
  EXPECT_EQ("bp a l(50_1); bp b l(50_2) L(x\\,y,z) 100%;",
            FaxFillTemplate("bp a l(%s); bp b l(%s) L(%x) 100%%;", 50, {"x\\,y,z"}));
  // A missing extra leaves its place empty rather than reading past the list.
  EXPECT_EQ("L()", FaxFillTemplate("L(%x)", 50, {}));
  EXPECT_EQ("", FaxFillTemplate(nullptr, 50, {}));
}

TEST(FaxDescList, NamesWithSeparatorsStayOneItem) {
  // An option label holding ")" or "," must neither end the list nor split
  // an item: each item of the option menu keeps its whole label.
  pXmtCreateHook = RecordLabel;
  std::string List = FaxDescList({"Fine (200 dpi)", "Super, Fine", "a\\b;<c>"});
  XmtNewObject(nullptr, nullptr, 1, ("bl fsr l(Resolution) L(" + List + "); bp after l(After);").c_str());
  pXmtCreateHook = nullptr;
  EXPECT_EQ("Fine (200 dpi)", MadeLabels["fsr_1"]);
  EXPECT_EQ("Super, Fine", MadeLabels["fsr_2"]);
  EXPECT_EQ("a\\b;<c>", MadeLabels["fsr_3"]);
  EXPECT_EQ(nullptr, XmtFindObject("fsr_4"));
  EXPECT_EQ("After", MadeLabels["after"]);
}

// The four windows made from their descriptions, as GenFaxGui makes them.
void MakeFaxWindows() {
  XmtNewObject(nullptr, nullptr, 10, GenFaxDesc(0).c_str());
  XmtNewObject(nullptr, nullptr, 100, GenFaxDesc(1).c_str());
  XmtNewObject(nullptr, nullptr, 200, GenFaxDesc(2).c_str());
  XmtNewObject(nullptr, nullptr, 206, GenFaxDesc(3).c_str());
}

TEST(GenFaxDesc, HandlerIdsNameTheirControls) {
  MakeFaxWindows();
  const struct {
    int Id;
    const char* pName;
  } Cases[] = {
      {10, "fswin"},     {14, "fa"},        {15, "fbl"},      {16, "fl"},        {17, "fr"},
      {19, "fsl"},       {20, "fdl"},       {21, "fsr"},      {22, "cst"},       {23, "fsnpb"},
      {24, "fspb"},      {26, "fspl"},      {28, "fsf"},      {29, "fst"},       {30, "fsdl"},
      {32, "fgl"},       {33, "fgo"},       {34, "fgc"},      {35, "fgd"},       {36, "fspbau"},
      {37, "fspbag"},    {38, "fspbm"},     {39, "fspbd"},    {40, "iri"},       {41, "fsd"},
      {42, "isi"},       {53, "f4t"},       {54, "crt"},      {70, "fso"},       {71, "fsc"},
      {72, "fsda"},      {73, "fsh"},       {100, "fsewin"},  {120, "fseo"},     {121, "fsec"},
      {122, "fseh"},     {200, "fsrlwin"},  {202, "fsrl"},    {203, "fsrlo"},    {205, "fssd"},
      {206, "ngpbw"},    {208, "fspbnpbo"}, {209, "fspbnpbc"}, {210, "fsrlc"},   {211, "fsrlh"},
  };
  for (const auto& c : Cases) {
    XmtData* p = XmtFindObjectId(c.Id);
    ASSERT_NE(nullptr, p) << c.Id;
    EXPECT_STREQ(c.pName, p->pName) << c.Id;
  }
}

TEST(GenFaxDesc, NoTwoControlsShareAnId) {
  MakeFaxWindows();
  // Every object that can raise an event, with the parts of a composite
  // (which share its id by design) left out.
  std::map<int, std::string> Seen;
  int i = 0;
  while (XmtData** pp = static_cast<XmtData**>(WalkHashTable(XmtTable, &i, 0))) {
    XmtData* p = *pp;
    if (p->flPart || p->ItemNo) continue;
    switch (p->Type) {
      case XmtPushBut: case XmtToggleBut: case XmtListBox: case XmtListBut: case XmtRadioBox:
      case XmtText: case XmtBBDialog: {
        auto r = Seen.emplace(p->Id, p->pName);
        EXPECT_TRUE(r.second) << p->pName << " and " << r.first->second << " share id " << p->Id;
        break;
      }
      default: break;
    }
  }
  // The sender name field keeps an id of its own next to the force-4800
  // toggle, whose events the handler takes at 53.
  ASSERT_NE(nullptr, XmtFindObject("cn"));
  EXPECT_NE(53, XmtFindObject("cn")->Id);
}

TEST(FaxRecipientLine, NameAndNumberInColumns) {
  FaxEntry e{};
  e.pName = const_cast<char*>("Anna");
  e.pFaxNumber = const_cast<char*>("0301234");
  EXPECT_EQ("Anna                0301234             ", FaxRecipientLine(&e));
  e.pFaxNumber = nullptr;
  EXPECT_EQ(std::string("Anna") + std::string(36, ' '), FaxRecipientLine(&e));
  EXPECT_EQ(std::string(40, ' '), FaxRecipientLine(nullptr));
}

TEST(PBKeyLabel, GroupsAndMembersOfOtherPhonebooks) {
  const struct {
    const char* pKey;
    const char* pWant;
  } Cases[] = {
      {"gFriends", "[Friends]"},
      {"u<phonebook/sales>Bob", "<sales>Bob"},
      {"u<phonebook/user/anna>Bob Smith", "<anna>Bob Smith"},
      {"u<broken", "<broken"},
      {"", ""},
  };
  for (const auto& c : Cases) EXPECT_EQ(c.pWant, PBKeyLabel(nullptr, c.pKey)) << c.pKey;
  // An entry that cannot be read shows the name of its key.
  EXPECT_EQ("Carl", PBKeyLabel(nullptr, "uCarl"));
}

TEST(FaxSenderRecord, KeepsFirstLineAndSkipsEmptyFields) {
  const std::string Values[5] = {"Anna Berg", "", "030 1234", "", "anna@example.org"};
  EXPECT_EQ(".num 0\n.name Anna Berg\n.fax 030 1234\n.email anna@example.org\n", FaxSenderRecord(nullptr, Values));
  EXPECT_EQ(".num 7\n.name Anna Berg\n.fax 030 1234\n.email anna@example.org\n",
            FaxSenderRecord(".num 7\n.name Old\n.voice 1\n", Values));
  const std::string Empty[5];
  EXPECT_EQ(".num 3\n", FaxSenderRecord(".num 3", Empty));
}

}  // namespace
