// FaxGui.cc - the fax windows: the fax window, the phonebook entry editor,
// the saved-list window and the new shared phonebook window, and the dialog
// fields the fax state is read from and cleared with.
#include "driver/Fax.h"

#include <string>

#include "common/Dbm.h"
#include "common/List.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/utils.h"
// clang-format off
#include <Xm/List.h>
// clang-format on
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/NlsUtils.h"
#include "driver/GuiUtils.h"
#include "driver/Option.h"
#include "driver/ParsePpd.h"
#include "driver/TtyUtils.h"
#include "xmt/XmtFormat.h"
#include "xmt/XmtHelp.h"
#include "xmt/XmtNew.h"
#include "xmt/XmtString.h"
#include "xmt/XmtUtils.h"

// The fax window, the phonebook entry editor, the saved-list window and the
// new shared phonebook window, all written in the description language and
// reporting to FaxEventHandler, which dispatches on the objects' ids.

unsigned char flPBOnlyMode = 0;

static const char* Str(const char* pText) { return pText ? pText : ""; }

// The ids the handler dispatches on. Every control carries its id in its
// description; boxes and labels take ids from ranges no control uses.
enum {
  FaxIdWin = 10,
  FaxIdAdd = 14,
  FaxIdSavedLists = 15,
  FaxIdRecipients = 16,
  FaxIdRemove = 17,
  FaxIdSaveList = 19,
  FaxIdDeleteList = 20,
  FaxIdResolution = 21,
  FaxIdCoverSheet = 22,
  FaxIdNewPB = 23,
  FaxIdPBChooser = 24,
  FaxIdPBList = 26,
  FaxIdPBAdd = 28,
  FaxIdPBRemove = 29,
  FaxIdPBRecipients = 30,
  FaxIdGroupMembers = 32,
  FaxIdGroupOk = 33,
  FaxIdGroupCancel = 34,
  FaxIdGroupDelete = 35,
  FaxIdAddEntry = 36,
  FaxIdAddGroup = 37,
  FaxIdModify = 38,
  FaxIdDelete = 39,
  FaxIdIncRecipient = 40,
  FaxIdCoverDefaults = 41,
  FaxIdIncSender = 42,
  FaxIdForce4800 = 53,
  FaxIdConfirm = 54,
  FaxIdOk = 70,
  FaxIdCancel = 71,
  FaxIdDefaults = 72,
  FaxIdHelp = 73,
  FaxIdEditWin = 100,
  FaxIdEditOk = 120,
  FaxIdEditCancel = 121,
  FaxIdEditHelp = 122,
  FaxIdListWin = 200,
  FaxIdListName = 201,
  FaxIdListChoice = 202,
  FaxIdListOk = 203,
  FaxIdRelist = 204,
  FaxIdSaveSender = 205,
  FaxIdNewPBWin = 206,
  FaxIdNewPBCreate = 208,
  FaxIdNewPBClose = 209,
  FaxIdListCancel = 210,
  FaxIdListHelp = 211,
};

// The fax window (catalogue set 50, texts in the order of the "%s").
static const char FaxDesc[] =
    "DB fswin t(%s) m(6,6) {\n"
    "id(400)\n"
    "B fsmain v {\n"
    "TB fstp L(%s,%s,%s,%s);\n"
    "B fsbt h { bp fso l(%s) id(70); bp fsc l(%s) id(71); bp fsda l(%s) id(72); bp fsh l(%s) id(73); }\n"
    "}\n"
    "P(fstp_1)\n"
    "B fsb1 h { t fn l(%s) h <3 s(20,1) CB(c)> f(p0,64); t ff l(%s) h <3 s(16,1) CB(c)> f(p0,40);"
    " bp fa l(%s) id(14); }\n"
    "Bl fbl l(%s) V(3) L(%x) <3 s(460,-1)> id(15);\n"
    "Bl fl l(%s) V(6) <3 s(460,-1)> id(16);\n"
    "B fsb1a h { bp fr l(%s) id(17); bp fo l(%s) f(Ca[fsewin] Sa[fsewin]); bp fsl l(%s) id(19);"
    " bp fdl l(%s) id(20); }\n"
    "bl fsr l(%s) h L(%x) id(21);\n"
    "bt cst l(%s) id(22);\n"
    "P(fstp_2)\n"
    "B fsb2 h { bp fsnpb l(%s) id(23); Bl fspb l(%s) V(4) <3 s(200,-1)> id(24); }\n"
    "t fste l(%s) h <3 s(48,1) Se(F)>;\n"
    "B fsb3 h { Bl fspl l(%s) V(8) <3 s(200,-1)> id(26); B fsb4 v { bp fsf l(%s) id(28); bp fst l(%s) id(29); }"
    " Bl fsdl l(%s) V(8) <3 s(200,-1)> id(30); }\n"
    "B fsb6 v H { t fgn l(%s) h <3 s(20,1) CB(c)> f(p1,40); Bl fgl l(%s) V(4) <3 s(200,-1)> id(32);"
    " B fsb7 h { bp fgo l(%s) id(33); bp fgc l(%s) id(34); bp fgd l(%s) id(35); } }\n"
    "B fsb5 h { bp fspbau l(%s) id(36); bp fspbag l(%s) id(37); bp fspbm l(%s) id(38);"
    " bp fspbd l(%s) id(39); }\n"
    "P(fstp_3)\n"
    "B fsb8 h { bt iri l(%s) id(40); bp fsd l(%s) id(41); bp fssd l(%x) id(205); }\n"
    "bt isi l(%s) id(42) f(D0[cn cc cv cf ce] E1[cn cc cv cf ce]);\n"
    "t cn l(%s) h <3 s(40,1) CB(c)> f(p0,64);\n"
    "t cc l(%s) h <3 s(40,1) CB(c)> f(p0,64);\n"
    "t cv l(%s) h <3 s(40,1) CB(c)> f(p0,64);\n"
    "t cf l(%s) h <3 s(40,1) CB(c)> f(p0,64);\n"
    "t ce l(%s) h <3 s(40,1) CB(c)> f(p0,64);\n"
    "t ci l(%s) <3 s(80,8)>;\n"
    "P(fstp_4)\n"
    "t udp l(%s) h <3 s(20,1) CB(c)> f(p0,32);\n"
    "t ucc l(%s) h <3 s(32,1) CB(c)> f(p0,64);\n"
    "bt f4t l(%s) id(53);\n"
    "bt crt l(%s) id(54);\n"
    "}\n";

// The phonebook entry editor (set 51). Its AM/PM menu is ect3: the print
// dialog's delay box holds an ecap of its own, and object names are global.
static const char FaxEDesc[] =
    "DB fsewin t(%s) m(6,6) {\n"
    "id(500)\n"
    "B fse1 v {\n"
    "t ecn l(%s) h <3 s(32,1) CB(c)> f(p0,64);\n"
    "t ecc l(%s) h <3 s(32,1) CB(c)> f(p0,64);\n"
    "t ecf l(%s) h <3 s(32,1) CB(c)> f(p0,64);\n"
    "t ecv l(%s) h <3 s(32,1) CB(c)> f(p0,64);\n"
    "t ece l(%s) h <3 s(32,1) CB(c)> f(p0,64);\n"
    "t ecb l(%s) h <3 s(32,1) CB(c)> f(p0,64);\n"
    "t ecm l(%s) h <3 s(32,1) CB(c)> f(p0,64);\n"
    "t ecd l(%s) h <3 s(32,1) CB(c)> f(p0,64);\n"
    "br sch h L(%s,%s) f(S1[fse3]);\n"
    "B fse3 h H { t ect1 l(%s) h <3 s(3,1) t(12) CB(c)> f(d1,12); t ect2 l(%s) h <3 s(3,1) t(00) CB(c)> f(d0,59);"
    " bl ect3 L(%s,%s); }\n"
    "bt eca l(%s);\n"
    "B fse2 h { bp fseo l(%s) id(120); bp fsec l(%s) id(121); bp fseh l(%s) id(122); }\n"
    "}\n"
    "}\n";

// Saving the recipients as a list (set 52).
static const char FaxRespDiscList[] =
    "DB fsrlwin t(%s) m(6,6) {\n"
    "id(600)\n"
    "B fsr1 v {\n"
    "t fsrn l(%s) h <3 s(30,1) CB(c)> id(201) f(A1,40+-+_);\n"
    "Bl fsrl l(%s) V(5) <3 s(240,-1)> id(202);\n"
    "B fsr2 h { bp fsrlo l(%s) id(203); bp fsrlc l(%s) id(210); bp fsrlh l(%s) id(211); }\n"
    "}\n"
    "}\n";

// A new shared phonebook (set 53).
static const char FaxNewGlobalPB[] =
    "DB ngpbw t(%s) m(6,6) {\n"
    "id(700)\n"
    "B ngpb1 v {\n"
    "t ngpb l(%s) h <3 s(30,1) CB(c)> id(207) f(A1,40+-+_);\n"
    "B ngpb2 h { bp fspbnpbo l(%s) id(208); bp fspbnpbc l(%s) id(209); }\n"
    "}\n"
    "}\n";

// Catalogue texts of this dialog beyond its templates.
enum { FaxCatNew = 50, FaxCatSaveSender = 51 };

std::string FaxFillTemplate(const char* pTemplate, int Set, const std::vector<std::string>& Extra) {
  std::string Out;
  int Next = 1;
  size_t ExtraI = 0;
  for (const char* p = pTemplate ? pTemplate : ""; *p; p++) {
    if (p[0] != '%' || (p[1] != 's' && p[1] != 'x' && p[1] != '%')) {
      Out += *p;
      continue;
    }
    p++;
    if (*p == '%') {
      Out += '%';
    } else if (*p == 'x') {
      if (ExtraI < Extra.size()) Out += Extra[ExtraI++];
    } else {
      // A missing label shows its key.
      std::string Key = std::to_string(Set) + "_" + std::to_string(Next);
      Out += XmtEscape(DialogCatText(Set, Next++, Key.c_str()).c_str());
    }
  }
  return Out;
}

std::string FaxDescList(const std::vector<std::string>& Items) {
  std::string Out;
  for (const std::string& s : Items) Out += (Out.empty() ? "" : ",") + XmtEscape(s.c_str());
  return Out;
}

static std::string FaxCatLabel(int Set, int Number) {
  std::string Key = std::to_string(Set) + "_" + std::to_string(Number);
  return DialogCatText(Set, Number, Key.c_str());
}

// ------------------------------------------------------------ module state

static unsigned char flFaxGuiMade = 0;
static std::vector<std::string> PBKeys;      // the keys shown in fspl, in order
static std::vector<std::string> SavedLists;  // the saved lists shown in fbl after "--- New ---"
static std::vector<std::string> GroupKeys;   // the members shown in fgl
static DbTHandle* pGroupPB = nullptr;        // the phonebook a group is being edited in
static unsigned char flEditGroup = 0;        // the group editor is open
static std::string EditKey;                  // the key of the entry being modified, "" for a new one
static int EditUsage = 0;                    // its usage count, kept on save

// The selected position (from 1) of a list object, 0 without a selection.
static int SelectedPos(const char* pName) {
  Widget W = XmtGetWidget(pName);
  if (!W) return 0;
  int* pPos = nullptr;
  int Cnt = 0;
  int Pos = 0;
  if (XmListGetSelectedPos(W, &pPos, &Cnt) && Cnt > 0) Pos = pPos[0];
  XtFree(reinterpret_cast<char*>(pPos));
  return Pos;
}

static void ClearSelection(const char* pName) {
  if (Widget W = XmtGetWidget(pName)) XmListDeselectAllItems(W);
}

// A text field's text ("" when the object is missing).
static std::string FieldText(const char* pName) {
  char* p = XmtGetText(pName);
  std::string s = p ? p : "";
  if (p) XtFree(p);
  return s;
}

// The pieces of pText between the separators (no escapes: names may hold
// backslashes).
static std::vector<std::string> SplitAt(const std::string& Text, char Sep) {
  std::vector<std::string> Out;
  size_t Start = 0;
  while (Start <= Text.size()) {
    size_t End = Text.find(Sep, Start);
    if (End == std::string::npos) End = Text.size();
    if (End > Start) Out.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Out;
}

// A list takes the width of its items whenever they change; the lists of
// these windows keep the width they were made with.
// pName null: every list (once the window is shown).
static void KeepListWidth(const char* pName) {
  static const struct {
    const char* pName;
    int Width;
  } Widths[] = {{"fbl", 460}, {"fl", 460}, {"fspb", 200}, {"fspl", 200}, {"fsdl", 200}, {"fgl", 200}, {"fsrl", 240}};
  for (const auto& w : Widths)
    if ((!pName || strcmp(w.pName, pName) == 0) && XmtGetWidget(w.pName)) XmtSetXmValue(w.pName, XmNwidth, w.Width);
}

static void AddListText(const char* pName, const std::string& Text) {
  XmtAddListItem(pName, Text.c_str(), 0);
  KeepListWidth(pName);
}

static void ClearList(const char* pName) {
  XmtDeleteAllListItems(pName);
  KeepListWidth(pName);
}

// ------------------------------------------------------------ recipients

std::string FaxRecipientLine(const FaxEntry* pEntry) {
  char Buf[256];
  snprintf(Buf, sizeof Buf, "%-20s%-20s", pEntry && pEntry->pName ? pEntry->pName : "",
           pEntry && pEntry->pFaxNumber ? pEntry->pFaxNumber : "");
  return Buf;
}

static void ShowRecipient(const FaxListItem* pItem) {
  if (!pItem) return;
  std::string Line = FaxRecipientLine(pItem->pEntry);
  AddListText("fl", Line);
  AddListText("fsdl", Line);
}

// fl and fsdl rebuilt from the recipient list.
static void UpdateRecipientLists() {
  ClearList("fl");
  ClearList("fsdl");
  List* pList = pFaxInfo->pRecipients;
  for (int n = 1; pList && n <= pList->Count; n++)
    ShowRecipient(static_cast<FaxListItem*>(ListFindItemN(pList, n)));
  XmtDisable("fr,fst");
}

int FaxDataComplete() { return pFaxInfo->pRecipients && pFaxInfo->pRecipients->Count > 0 ? 1 : 0; }

// Removes the n-th recipient (from 1).
static void RemoveRecipient(int n) {
  List* pList = pFaxInfo->pRecipients;
  FaxListItem* pItem = pList ? static_cast<FaxListItem*>(ListFindItemN(pList, n)) : nullptr;
  if (!pItem) return;
  FreeFaxListItem(pItem);
  ListPopItem(pList, pItem, 1);
  UpdateRecipientLists();
}

void AddPhoneBookEntryToList(const char* pKey, int EditingGroup) {
  if (!pKey || !*pKey || !pCurPhonebook) return;
  if (!EditingGroup) {
    AddPBEntryToRecipients(pCurPhonebook, pKey, ShowRecipient);
    return;
  }
  if (*pKey == 'g') {
    // A group adds its members.
    FaxEntry* pGroup = ReadPBEntry(pCurPhonebook, pKey);
    if (pGroup)
      for (const std::string& m : SplitAt(pGroup->pName, ','))
        if (!m.empty()) AddGroupMember(m.c_str());
    PutMem(pGroup);
  } else {
    AddGroupMember(MakePBMemberKey(pCurPhonebook, pKey + 1).c_str());
  }
}

// ------------------------------------------------------------ phonebooks

// The name shown for a phonebook: its last path component.
static std::string PBShownName(const DbTHandle* pPB) {
  const char* pName = pPB && pPB->pName ? pPB->pName : "";
  const char* pSlash = strrchr(pName, '/');
  return pSlash ? pSlash + 1 : pName;
}

std::string PBKeyLabel(DbTHandle* pPB, const char* pKey) {
  if (!pKey || !*pKey) return "";
  if (*pKey == 'g') return std::string("[") + (pKey + 1) + "]";
  std::string Key = pKey;
  if (Key.size() > 1 && Key[1] == '<') {
    // A member in another phonebook: "<book>name".
    size_t End = Key.find('>');
    if (End == std::string::npos) return Key.substr(1);
    std::string Path = Key.substr(2, End - 2);
    size_t Slash = Path.rfind('/');
    return "<" + (Slash == std::string::npos ? Path : Path.substr(Slash + 1)) + ">" + Key.substr(End + 1);
  }
  FaxEntry* pEntry = ReadPBEntry(pPB, pKey);
  std::string Name = pEntry && pEntry->pName && *pEntry->pName ? pEntry->pName : pKey + 1;
  PutMem(pEntry);
  return Name;
}

void UpdatePBListUI(DbTHandle* pPB, const char* pList, const std::vector<std::string>& Keys) {
  ClearList(pList);
  for (const std::string& k : Keys) AddListText(pList, PBKeyLabel(pPB, k.c_str()));
}

// The keys of pPB whose kind letter is in pKinds (",u,g"), sorted or in
// file order (the order FindEntryNByType counts in).
static std::vector<std::string> PBKeysOf(DbTHandle* pPB, const char* pKinds, bool Sorted) {
  std::vector<std::string> Keys;
  char* pText = pPB ? DbmTGetRecordListS(pPB, pKinds, "\n", "") : nullptr;
  if (pText) Keys = SplitAt(pText, '\n');
  PutMem(pText);
  if (Sorted) std::sort(Keys.begin(), Keys.end());
  return Keys;
}

// Modify and delete wait for a selection; adding needs a phonebook the user
// may change (the personal one, or any in phonebook-only mode).
static void SetPBButtons() {
  XmtDisable("fspbm,fspbd,fsf,fst");
  bool Personal = pCurPhonebook && pCurPhonebook == pPersonalPB;
  if (pCurPhonebook && (Personal || flPBOnlyMode))
    XmtEnable("fspbau,fspbag");
  else
    XmtDisable("fspbau,fspbag");
}

void InitPhoneBookInfo(DbTHandle* pPB) {
  PBKeys = PBKeysOf(pPB, ",u,g", true);
  UpdatePBListUI(pPB, "fspl", PBKeys);
  XmtSetText("fste", "");
  SetPBButtons();
}

// The saved lists of the personal phonebook in fbl, after "--- New ---".
static void UpdateSavedLists() {
  SavedLists.clear();
  // Deleting counts the saved lists in file order.
  for (const std::string& k : PBKeysOf(pPersonalPB, ",l", false)) SavedLists.push_back(k.substr(1));
  ClearList("fbl");
  AddListText("fbl", FaxCatLabel(50, FaxCatNew));
  for (const std::string& s : SavedLists) AddListText("fbl", s);
  ClearList("fsrl");
  for (const std::string& s : SavedLists) AddListText("fsrl", s);
  XmtDisable("fdl");
}

void CreateNewPBListWidget() {
  ClearList("fspb");
  AddListText("fspb", FaxUserName());
  for (int i = 0; i < GlobalPBCnt; i++) AddListText("fspb", PBShownName(pGlobalPBs[i]));
}

void InitPhonebookList() {
  OpenPersonalPB();
  OpenGlobalPBs();
  CreateNewPBListWidget();
}

void OpenSpecifiedPhonebook(int n) {
  if (n == 1)
    pCurPhonebook = pPersonalPB;
  else if (n >= 2 && n - 2 < GlobalPBCnt)
    pCurPhonebook = pGlobalPBs[n - 2];
  else
    pCurPhonebook = nullptr;
  InitPhoneBookInfo(pCurPhonebook);
}

void SetPBToCurrent() {
  int n = 0;
  if (pCurPhonebook == pPersonalPB && pPersonalPB) n = 1;
  for (int i = 0; !n && i < GlobalPBCnt; i++)
    if (pGlobalPBs[i] == pCurPhonebook) n = i + 2;
  if (n) XmtSetListItem("fspb", n);
}

void DisplayUserInfo(const char* pKey) {
  std::string Text;
  if (pKey && *pKey == 'g') {
    FaxEntry* pGroup = ReadPBEntry(pCurPhonebook, pKey);
    Text = PBKeyLabel(pCurPhonebook, pKey) + ":";
    if (pGroup)
      for (const std::string& m : SplitAt(pGroup->pName, ','))
        if (!m.empty()) Text += " " + PBKeyLabel(pCurPhonebook, m.c_str());
    PutMem(pGroup);
  } else if (FaxEntry* pEntry = pKey ? ReadPBEntry(pCurPhonebook, pKey) : nullptr) {
    for (const char* p : {pEntry->pName, pEntry->pCompany, pEntry->pFaxNumber, pEntry->pVoiceNumber, pEntry->pEmail})
      if (p && *p) Text += (Text.empty() ? "" : ", ") + std::string(p);
    PutMem(pEntry);
  }
  XmtSetText("fste", Text.c_str());
}

// ------------------------------------------------------------ entry editor

static const char* const EditFields[] = {"ecn", "ecc", "ecf", "ecv", "ece", "ecb", "ecm", "ecd"};

static void ClearEditor() {
  for (const char* p : EditFields) XmtSetText(p, "");
  XmtSetText("ect1", "12");
  XmtSetText("ect2", "00");
  XmtSetValuePF("sch", 1, 1);
  XmtSetValuePF("ect3", 1, 0);
  XmtSetCheckboxState("eca", 0);
  EditKey.clear();
  EditUsage = 0;
}

static void FillEditor(const FaxEntry* pEntry, const FaxSendTime* pTime) {
  ClearEditor();
  if (!pEntry) return;
  const char* Values[] = {pEntry->pName, pEntry->pCompany, pEntry->pFaxNumber, pEntry->pVoiceNumber,
                          pEntry->pEmail, pEntry->pBillingCode, pEntry->pFaxMailbox, pEntry->pDtmf};
  for (size_t i = 0; i < std::size(EditFields); i++) XmtSetText(EditFields[i], Values[i] ? Values[i] : "");
  EditUsage = pEntry->Usage;
  if (pTime && pTime->flScheduled) {
    XmtSetValuePF("sch", 2, 1);
    XmtSetText("ect1", pTime->pHour ? pTime->pHour : "12");
    XmtSetText("ect2", pTime->pMinute ? pTime->pMinute : "00");
    XmtSetValuePF("ect3", pTime->flPM ? 2 : 1, 0);
  }
}

void ModifyDBEntry() {
  int Pos = SelectedPos("fspl");
  if (Pos < 1 || Pos > static_cast<int>(PBKeys.size())) return;
  const std::string& Key = PBKeys[Pos - 1];
  if (Key[0] == 'g') {
    // A group opens in the group editor with its members.
    FaxEntry* pGroup = ReadPBEntry(pCurPhonebook, Key.c_str());
    PutMem(pGrpUsrList);
    pGrpUsrList = nullptr;
    if (pGroup)
      for (const std::string& m : SplitAt(pGroup->pName, ','))
        if (!m.empty()) AddGroupMember(m.c_str());
    PutMem(pGroup);
    pGroupPB = pCurPhonebook;
    flEditGroup = 1;
    XmtSetText("fgn", Key.c_str() + 1);
    XmtShow("fsb6");
    return;
  }
  FaxEntry* pEntry = ReadPBEntry(pCurPhonebook, Key.c_str());
  FillEditor(pEntry, nullptr);
  PutMem(pEntry);
  EditKey = Key;
  XmtShow("fsewin");
}

// The text of the field pObject into *pOut; false after a message naming
// its label when the text cannot be stored.
static bool CheckedField(const char* pObject, const std::string& Label, std::string* pOut) {
  *pOut = FieldText(pObject);
  std::string Why = CheckPBField(pOut->c_str(), Label.c_str());
  if (Why.empty()) return true;
  XmtPostMsg(nullptr, "%s", Why.c_str());
  return false;
}

int SaveRecipientInfo() {
  std::string Values[std::size(EditFields)];
  for (size_t i = 0; i < std::size(EditFields); i++)
    if (!CheckedField(EditFields[i], FaxCatLabel(51, static_cast<int>(i) + 2), &Values[i])) return 0;
  if (Values[0].find_first_not_of(' ') == std::string::npos) {
    char Msg[512];
    XmtPostMsg(nullptr, "%s",
               Nlssprintf(Msg, sizeof Msg, pDrvCoreDB, 30, 45,
                          "The name \"%s\" is not valid: a phonebook entry needs a name.", Values[0].c_str()));
    return 0;
  }
  std::string Key = "u" + Values[0];
  FaxEntry Entry{};
  char* Texts[std::size(EditFields)];
  for (size_t i = 0; i < std::size(EditFields); i++) Texts[i] = const_cast<char*>(Values[i].c_str());
  Entry.pKey = const_cast<char*>(Key.c_str());
  Entry.Usage = EditUsage;
  Entry.pName = Texts[0];
  Entry.pCompany = Texts[1];
  Entry.pFaxNumber = Texts[2];
  Entry.pVoiceNumber = Texts[3];
  Entry.pEmail = Texts[4];
  Entry.pBillingCode = Texts[5];
  Entry.pFaxMailbox = Texts[6];
  Entry.pDtmf = Texts[7];
  FaxSendTime Time{};
  std::string Hour = FieldText("ect1"), Minute = FieldText("ect2");
  if (XmtGetValue("sch") == 1) {
    Time.flScheduled = 1;
    Time.pHour = const_cast<char*>(Hour.c_str());
    Time.pMinute = const_cast<char*>(Minute.c_str());
    Time.flPM = XmtGetValue("ect3") == 1 ? 1 : 0;
  }
  FaxListItem Item{const_cast<char*>(Key.c_str()), &Entry, &Time};
  if (!SaveRecipientToDb(pCurPhonebook, &Item)) return 0;
  // A renamed entry leaves no record under its old name.
  if (!EditKey.empty() && EditKey != Key) DeletePBRecord(pCurPhonebook, EditKey.c_str());
  if (XmtGetValue("eca") && !flPBOnlyMode) {
    FaxListItem Copy{SaveStr("%s", Key.c_str()), CopyFaxInfo(&Entry), CopyFaxSendTime(&Time)};
    if (FaxListItem* pAdded = AddRecipientToList(&Copy))
      ShowRecipient(pAdded);
    else
      FreeFaxListItem(&Copy);
  }
  return 1;
}

// ------------------------------------------------------------ sender defaults

static const char FaxSenderTags[] = ",.num,.name,.company,.fax,.voice,.email,.billcode,.faxmailbox,.dtmf,";
static const char* const SenderFields[] = {"cn", "cc", "cf", "cv", "ce"};
static const int SenderLabels[] = {40, 41, 43, 42, 44};  // their labels in set 50

static const char FaxError011[] =
    "The sender defaults were not saved: %s cannot be written and there is no phonebook of your own.";

// The sender defaults are kept in the record database "pb" under the
// user's name. A user who may not write that database keeps them in the
// own phonebook instead, under the key "s" (no entry, group or list key).
static const char SenderKey[] = "s";

static bool SenderInPBDb() {
  std::string Path = DbDir() + "/pb.xdb";
  if (access(Path.c_str(), W_OK) == 0) return true;
  return errno == ENOENT && access(DbDir().c_str(), W_OK) == 0;
}

// The user's sender record, "" when there is none: from the own phonebook
// when "pb" cannot take it, else (and for defaults never saved there) from
// "pb".
static std::string ReadSenderRecord(const char* pUser) {
  std::vector<char> Buf(65536, 0);
  DbTHandle* pPB = SenderInPBDb() ? nullptr : OpenPersonalPB();
  int n = pPB ? DbmTGetRecord(pPB, SenderKey, Buf.data()) : 0;
  if (n > 0 && n < 65536) return std::string(Buf.data(), strnlen(Buf.data(), static_cast<size_t>(n)));
  n = DbmGetRecord("pb", pUser, Buf.data());
  return n > 0 && n < 65536 ? std::string(Buf.data(), n) : std::string();
}

std::string FaxSenderRecord(const char* pOld, const std::string Values[5]) {
  std::string First = ".num 0";
  if (pOld && *pOld) {
    First = pOld;
    size_t Nl = First.find('\n');
    if (Nl != std::string::npos) First.resize(Nl);
  }
  static const char* const Tags[] = {".name", ".company", ".fax", ".voice", ".email"};
  std::string Out = First + "\n";
  for (int i = 0; i < 5; i++)
    if (!Values[i].empty()) Out += std::string(Tags[i]) + " " + Values[i] + "\n";
  return Out;
}

int SaveDefaultCover() {
  std::string Values[5];
  for (int i = 0; i < 5; i++)
    if (!CheckedField(SenderFields[i], FaxCatLabel(50, SenderLabels[i]), &Values[i])) return 0;
  const char* pUser = FaxUserName();
  std::string Text = FaxSenderRecord(ReadSenderRecord(pUser).c_str(), Values);
  if (!SenderInPBDb()) {
    DbTHandle* pPB = OpenPersonalPB();
    if (!pPB) FaxRefuse(FaxError011, (DbDir() + "/pb.xdb").c_str());
    return pPB ? PutPBRecord(pPB, SenderKey, Text) : 0;
  }
  DbmTakeWriteError();
  if (DbmPutRecord("pb", pUser, Text.c_str(), static_cast<int>(Text.size()))) return 1;
  FaxRefuse("%s", DbmTakeWriteError().c_str());
  return 0;
}

// The sender fields from the record of "pb", when they are all empty.
static void LoadDefaultCover() {
  for (const char* p : SenderFields)
    if (!FieldText(p).empty()) return;
  for (const std::string& Line : SplitAt(ReadSenderRecord(FaxUserName()), '\n')) {
    size_t Blank = Line.find(' ');
    if (Blank == std::string::npos) continue;
    int Tag = FindToken(Line.substr(0, Blank).c_str(), FaxSenderTags);
    if (Tag >= 2 && Tag <= 6) XmtSetText(SenderFields[Tag - 2], Line.substr(Blank + 1).c_str());
  }
}

// ------------------------------------------------------------ PPD options

// The fax feature of the print dialog named pKeyword takes option Index
// (previous choice kept) and its control shows it.
static void SetFaxFeature(const char* pKeyword, int Index) {
  DialogFeature* f = GuiFindFeature(Features, pKeyword);
  PpdItem* pItem = f ? FeatureItem(f) : nullptr;
  if (!pItem || Index < 0 || Index >= pItem->OptionCnt) return;
  f->Previous = f->Current;
  f->Current = Index;
  if (f->pControl) XmtSetValuePF(f->pControl, pItem->UIType == UITypeBoolean ? Index : Index + 1, 0);
}

// A toggle's state as the option of a Boolean feature ("True" or "False").
static void SetFaxBoolFeature(const char* pKeyword, int On) {
  DialogFeature* f = GuiFindFeature(Features, pKeyword);
  PpdItem* pItem = f ? FeatureItem(f) : nullptr;
  if (pItem) SetFaxFeature(pKeyword, GetPpdOptionPos(pItem, On ? "True" : "False") - 1);
}

// The current option of a fax feature: its index, or -1 without the feature.
static int FaxFeatureIndex(const char* pKeyword) {
  DialogFeature* f = GuiFindFeature(Features, pKeyword);
  return f && FeatureItem(f) ? static_cast<int>(f->Current) : -1;
}

static int FaxFeatureIsTrue(const char* pKeyword) {
  DialogFeature* f = GuiFindFeature(Features, pKeyword);
  PpdItem* pItem = f ? FeatureItem(f) : nullptr;
  if (!pItem) return -1;
  return f->Current == GetPpdOptionPos(pItem, "True") - 1 ? 1 : 0;
}

// The labels of the fax resolution options, "" without the feature.
static std::string FaxResolutionList() {
  PpdItem* pItem = FetchPpdItemByName("KVFaxResolution");
  std::vector<std::string> Labels;
  for (int k = 0; pItem && k < pItem->OptionCnt; k++) {
    const PpdOption* o = &pItem->pOptions[k];
    Labels.push_back(o->Label && *o->Label ? XmtUnescape(o->Label) : (o->Name ? o->Name : ""));
  }
  return FaxDescList(Labels);
}

// ------------------------------------------------------------ the window

void InitFaxWindow() {
  XmtDoFormat("isi");
  XmtDoFormat("sch");
  LoadDefaultCover();
  UpdateRecipientLists();
  UpdateSavedLists();
  XmtDisable("fr,fo");
  if (!flPBOnlyMode) {
    struct {
      const char* pKeyword;
      const char* pControl;
    } Toggles[] = {{"KVFaxForce4800", "f4t"}, {"KVFaxConfirmation", "crt"}, {"KVFaxCover", "cst"}};
    for (const auto& t : Toggles) {
      int On = FaxFeatureIsTrue(t.pKeyword);
      if (On < 0)
        XmtHide((std::string(t.pControl) + "_B1," + t.pControl).c_str());
      else
        XmtSetCheckboxState(t.pControl, On);
    }
    int Res = FaxFeatureIndex("KVFaxResolution");
    if (Res < 0)
      XmtHide("fsr_B1");
    else
      XmtSetValuePF("fsr", Res + 1, 0);
    pFaxInfo->flCoverSheet = FaxFeatureIsTrue("KVFaxCover") != 0 ? 1 : 0;
    pFaxInfo->flCoverSheet ? XmtEnable("fstp_B3") : XmtDisable("fstp_B3");
  }
  // Without a credit card line in the job header the entry has no use.
  char* pCard = GetPPDModelValue("KVFaxCreditCard");
  if (!pCard) XmtHide("ucc_B1");
  PutMem(pCard);
  if (!pCurPhonebook) pCurPhonebook = pPersonalPB;
  SetPBToCurrent();
  InitPhoneBookInfo(pCurPhonebook);
}

// The tab form selects its first tab when it is first mapped: the Phonebook
// tab waits for that.
static void DoFaxTabSelection() {
  if (XmtGetValue("fstp") == 0)
    EventLoopCBF = DoFaxTabSelection;
  else
    XmtSelectTab("fstp", 2);
}

void DoSetFaxTab() { EventLoopCBF = DoFaxTabSelection; }

std::string GenFaxDesc(int Window) {
  switch (Window) {
    case 0: {
      std::string New = FaxDescList({FaxCatLabel(50, FaxCatNew)});
      return FaxFillTemplate(FaxDesc, 50, {New, FaxResolutionList(), XmtEscape(FaxCatLabel(50, FaxCatSaveSender).c_str())});
    }
    case 1: return FaxFillTemplate(FaxEDesc, 51, {});
    case 2: return FaxFillTemplate(FaxRespDiscList, 52, {});
    default: return FaxFillTemplate(FaxNewGlobalPB, 53, {});
  }
}

static void ShowFaxRefusal(const char* pText) { XmtPostMsg(nullptr, "%s", pText); }

void GenFaxGui() {
  if (flFaxGuiMade) return;
  flFaxGuiMade = 1;
  SetFaxRefusalShow(ShowFaxRefusal);
  // The print dialog's objects made later go on counting where they were.
  int SavedId = AppCBValue;
  XmtNewObject(nullptr, FaxEventHandler, FaxIdWin, GenFaxDesc(0).c_str());
  XmtNewObject(nullptr, FaxEventHandler, FaxIdEditWin, GenFaxDesc(1).c_str());
  XmtNewObject(nullptr, FaxEventHandler, FaxIdListWin, GenFaxDesc(2).c_str());
  XmtNewObject(nullptr, FaxEventHandler, FaxIdNewPBWin, GenFaxDesc(3).c_str());
  // The window manager's close of a window is its Cancel.
  static const char* const Windows[][2] = {
      {"fswin", "fsc"}, {"fsewin", "fsec"}, {"fsrlwin", "fsrlc"}, {"ngpbw", "fspbnpbc"}};
  for (const auto& w : Windows) XmtSetCloseButton(w[0], w[1]);
  // A new cover sheet shows both blocks.
  XmtSetCheckboxState("iri", 1);
  XmtSetCheckboxState("isi", 1);
  AppCBValue = SavedId;
  InitPhonebookList();
}

void ShowFaxWindow() {
  GenFaxGui();
  InitFaxWindow();
  XmtShow("fswin");
  KeepListWidth(nullptr);
}

// ------------------------------------------------------------ events

// The help of the fax window (catalogue 55: title 1, page 2).
static void FaxHelp() {
  std::string Title = FaxCatLabel(55, 1), Page = FaxCatLabel(55, 2);
  XmtHtmlHelp("pbhelp", Page.c_str(), Title.c_str());
}

// The key of the phonebook entry selected in fspl, or null.
static const char* SelectedPBKey() {
  int Pos = SelectedPos("fspl");
  return Pos >= 1 && Pos <= static_cast<int>(PBKeys.size()) ? PBKeys[Pos - 1].c_str() : nullptr;
}

static void UpdateGroupList() {
  GroupKeys = SplitAt(pGrpUsrList ? pGrpUsrList : "", ',');
  UpdatePBListUI(pGroupPB, "fgl", GroupKeys);
}

static void CloseGroupEditor() {
  flEditGroup = 0;
  PutMem(pGrpUsrList);
  pGrpUsrList = nullptr;
  GroupKeys.clear();
  ClearList("fgl");
  XmtSetText("fgn", "");
  XmtHide("fsb6");
}

// The phonebook-only mode ends with the window.
static void EndPBOnly() {
  if (!flPBOnlyMode) return;
  ClosePhonebooks();
  exit(1);
}

static void FaxListEvent(int Id) {
  switch (Id) {
    case FaxIdRecipients: {
      int Pos = SelectedPos("fl");
      FaxListItem* pItem =
          Pos && pFaxInfo->pRecipients ? static_cast<FaxListItem*>(ListFindItemN(pFaxInfo->pRecipients, Pos)) : nullptr;
      if (!pItem)
        XmtDisable("fr,fo");
      else if (pItem->pKey && pItem->pKey[0] == 'g')
        XmtEnable("fr"), XmtDisable("fo");
      else
        XmtEnable("fr,fo");
      break;
    }
    case FaxIdPBList: {
      XmtDisable("fst");
      bool Personal = pCurPhonebook && pCurPhonebook == pPersonalPB;
      if (SelectedPBKey() && (Personal || (flPBOnlyMode && !flEditGroup))) XmtEnable("fspbm,fspbd");
      if (SelectedPBKey() && (!flPBOnlyMode || flEditGroup)) XmtEnable("fsf");
      ClearSelection("fsdl");
      ClearSelection("fgl");
      DisplayUserInfo(SelectedPBKey());
      break;
    }
    case FaxIdPBRecipients:
      if (!SelectedPos("fsdl")) break;
      XmtDisable("fsf");
      if (!flPBOnlyMode) XmtEnable("fst");
      ClearSelection("fspl");
      break;
    case FaxIdGroupMembers:
      ClearSelection("fspl");
      XmtDisable("fsf");
      break;
    default: break;
  }
}

static void FaxPhonebookEvent(int Id) {
  switch (Id) {
    case FaxIdNewPB:
      XmtSetText("ngpb", "");
      XmtShow("ngpbw");
      break;
    case FaxIdPBChooser:
      // A group being edited stays open: its members may come from any
      // phonebook.
      OpenSpecifiedPhonebook(SelectedPos("fspb"));
      break;
    case FaxIdPBAdd:
      if (const char* pKey = SelectedPBKey()) {
        AddPhoneBookEntryToList(pKey, flEditGroup);
        if (flEditGroup) UpdateGroupList();
      }
      break;
    case FaxIdPBRemove:
      RemoveRecipient(SelectedPos("fsdl"));
      break;
    case FaxIdGroupOk: {
      std::string Name = FieldText("fgn");
      DbTHandle* pSaved = pCurPhonebook;
      pCurPhonebook = pGroupPB;
      int Ok = SaveGroupInfo(Name.c_str());
      pCurPhonebook = pSaved;
      if (!Ok) break;
      CloseGroupEditor();
      InitPhoneBookInfo(pCurPhonebook);
      break;
    }
    case FaxIdGroupCancel: CloseGroupEditor(); break;
    case FaxIdGroupDelete: {
      int Pos = SelectedPos("fgl");
      if (Pos < 1 || Pos > static_cast<int>(GroupKeys.size())) break;
      GroupKeys.erase(GroupKeys.begin() + Pos - 1);
      std::string Text;
      for (const std::string& k : GroupKeys) Text += (Text.empty() ? "" : ",") + k;
      PutMem(pGrpUsrList);
      pGrpUsrList = Text.empty() ? nullptr : SaveStr("%s", Text.c_str());
      UpdateGroupList();
      break;
    }
    case FaxIdAddEntry:
      ClearEditor();
      XmtShow("fsewin");
      break;
    case FaxIdAddGroup:
      CloseGroupEditor();
      flEditGroup = 1;
      pGroupPB = pCurPhonebook;
      XmtShow("fsb6");
      break;
    case FaxIdModify: ModifyDBEntry(); break;
    case FaxIdDelete:
      if (const char* pKey = SelectedPBKey())
        if (DeletePBRecord(pCurPhonebook, pKey)) InitPhoneBookInfo(pCurPhonebook);
      break;
    default: break;
  }
}

static void FaxMainEvent(XmtEvent* pEvent) {
  switch (pEvent->Id) {
    case FaxIdAdd: {
      std::string Name = FieldText("fn"), Number = FieldText("ff");
      if (Number.empty()) break;
      if (FaxListItem* pItem = AddOneOffRecipient(Name.empty() ? Number.c_str() : Name.c_str(), Number.c_str())) {
        ShowRecipient(pItem);
        XmtSetText("fn", "");
        XmtSetText("ff", "");
      }
      break;
    }
    case FaxIdSavedLists: {
      int Pos = SelectedPos("fbl");
      if (Pos <= 1) {
        XmtDisable("fdl");
        break;
      }
      AddListMembersToFaxList(pPersonalPB, "fbl", Pos);
      break;
    }
    case FaxIdRemove: RemoveRecipient(SelectedPos("fl")); break;
    case FaxIdSaveList:
      UpdateSavedLists();
      XmtSetText("fsrn", "");
      XmtShow("fsrlwin");
      break;
    case FaxIdDeleteList: {
      int Pos = SelectedPos("fbl");
      if (Pos > 1 && DeleteSavedList(pPersonalPB, Pos - 1)) UpdateSavedLists();
      break;
    }
    case FaxIdResolution: SetFaxFeature("KVFaxResolution", pEvent->Index); break;
    case FaxIdCoverSheet:
      pFaxInfo->flCoverSheet = pEvent->Index ? 1 : 0;
      SetFaxBoolFeature("KVFaxCover", pEvent->Index);
      pEvent->Index ? XmtEnable("fstp_B3") : XmtDisable("fstp_B3");
      break;
    case FaxIdCoverDefaults:
      for (const char* p : SenderFields) XmtSetText(p, "");
      XmtSetText("ci", "");
      XmtSetValuePF("iri", 1, 1);
      XmtSetValuePF("isi", 1, 1);
      break;
    case FaxIdForce4800: SetFaxBoolFeature("KVFaxForce4800", pEvent->Index); break;
    case FaxIdConfirm: SetFaxBoolFeature("KVFaxConfirmation", pEvent->Index); break;
    case FaxIdOk:
      StoreFaxInfo();
      EndPBOnly();
      XmtHide("fswin");
      break;
    case FaxIdCancel:
      ClearFaxInfo();
      EndPBOnly();
      XmtHide("fswin");
      break;
    case FaxIdDefaults:
      ClearFaxInfo();
      ClearEditor();
      break;
    case FaxIdHelp:
    case FaxIdEditHelp:
    case FaxIdListHelp: FaxHelp(); break;
    default: break;
  }
}

void AddListMembersToFaxList(DbTHandle* pPB, const char* pList, int n) {
  XmtSetListItem(pList, n);
  ClearRecipientInfo();
  if (n <= 1 || n - 2 >= static_cast<int>(SavedLists.size())) {
    XmtDisable("fdl");
    return;
  }
  LoadSavedList(pPB, SavedLists[n - 2].c_str(), ShowRecipient);
  XmtEnable("fdl");
}

void FaxEventHandler(XmtEvent* pEvent) {
  if (!pEvent || pEvent->Reason == XmtCR_CREATE) return;
  if (getenv("KV_GUI_TRACE"))
    fprintf(stderr, "event %s id=%d reason=%d index=%d\n", pEvent->pName ? pEvent->pName : "", pEvent->Id,
            pEvent->Reason, pEvent->Index);
  int Id = pEvent->Id;
  switch (Id) {
    case FaxIdWin: InitFaxWindow(); break;
    case FaxIdRecipients:
    case FaxIdPBList:
    case FaxIdPBRecipients:
    case FaxIdGroupMembers: FaxListEvent(Id); break;
    case FaxIdNewPB:
    case FaxIdPBChooser:
    case FaxIdPBAdd:
    case FaxIdPBRemove:
    case FaxIdGroupOk:
    case FaxIdGroupCancel:
    case FaxIdGroupDelete:
    case FaxIdAddEntry:
    case FaxIdAddGroup:
    case FaxIdModify:
    case FaxIdDelete: FaxPhonebookEvent(Id); break;
    case FaxIdEditWin: {
      // The editor shows the recipient chosen in fl.
      int Pos = SelectedPos("fl");
      FaxListItem* pItem =
          Pos && pFaxInfo->pRecipients ? static_cast<FaxListItem*>(ListFindItemN(pFaxInfo->pRecipients, Pos)) : nullptr;
      FillEditor(pItem ? pItem->pEntry : nullptr, pItem ? pItem->pSendTime : nullptr);
      break;
    }
    case FaxIdEditOk:
      if (!SaveRecipientInfo()) break;
      InitPhoneBookInfo(pCurPhonebook);
      ClearEditor();
      XmtHide("fsewin");
      break;
    case FaxIdEditCancel:
      ClearEditor();
      XmtHide("fsewin");
      break;
    case FaxIdListChoice: {
      int Pos = SelectedPos("fsrl");
      if (Pos >= 1 && Pos <= static_cast<int>(SavedLists.size())) XmtSetText("fsrn", SavedLists[Pos - 1].c_str());
      break;
    }
    case FaxIdListOk: {
      std::string Name = FieldText("fsrn");
      if (Name.empty() || !SaveCurrentList(pPersonalPB, Name.c_str())) break;
      UpdateSavedLists();
      XmtHide("fsrlwin");
      break;
    }
    case FaxIdListCancel: XmtHide("fsrlwin"); break;
    case FaxIdRelist: OpenSpecifiedPhonebook(1), SetPBToCurrent(); break;
    case FaxIdSaveSender: SaveDefaultCover(); break;
    case FaxIdNewPBCreate: {
      std::string Name = FieldText("ngpb");
      DbTHandle* pPB = AddNewGlobalPB(Name.c_str());
      if (!pPB) {
        char Msg[512];
        XmtPostMsg(nullptr, "%s",
                   Nlssprintf(Msg, sizeof Msg, pDrvCoreDB, 22, 3, "The shared phonebook \"%s\" could not be created.",
                              Name.c_str()));
        break;
      }
      CreateNewPBListWidget();
      pCurPhonebook = pPB;
      SetPBToCurrent();
      InitPhoneBookInfo(pCurPhonebook);
      XmtHide("ngpbw");
      break;
    }
    case FaxIdNewPBClose: XmtHide("ngpbw"); break;
    default: FaxMainEvent(pEvent); break;
  }
}

// The phonebook named on the command line: its item in fspb (1 the
// personal one), 0 when there is none of that name.
static int FindPBItem(const char* pName) {
  if (!pName || !*pName || strcmp(pName, FaxUserName()) == 0) return 1;
  for (int i = 0; i < GlobalPBCnt; i++)
    if (PBShownName(pGlobalPBs[i]) == pName) return i + 2;
  return 0;
}

// The display went away or refused a request: the phonebooks are closed
// and the editor fails.
static void PBDisplayLost(const char* pWhy) {
  ClosePhonebooks();
  ErrorMsg(2, KvExitFailed, "%s", pWhy);
}

void RunFaxPBGui(const char* pName) {
  flPBOnlyMode = 1;
  if (!XmtInitApp("kprkvxxtty", "Kprkvxxtty", nullptr, nullptr)) exit(0);
  XmtSetFatalHandler(PBDisplayLost);
  std::string Title = FaxCatLabel(50, 22) + ": " + FaxUserName();
  std::string Desc = WinStartDesc() + "WR MainWin .2 t(" + XmtEscape(Title.c_str()) + ") { l PBUser l(" +
                     XmtEscape(FaxUserName()) + "); }";
  XmtNewObject(nullptr, FaxEventHandler, 800, Desc.c_str());
  GenFaxGui();
  // Only the phonebook is edited here: no recipients, cover or options.
  XmtDisable("fstp_B1,fstp_B3,fstp_B4,fsda");
  XmtHide("fst,fsdl_B1,eca");
  int n = FindPBItem(pName);
  OpenSpecifiedPhonebook(n ? n : 1);
  InitFaxWindow();
  // The editor is the only window: the main window only holds it.
  if (AppShell) {
    XtSetMappedWhenManaged(AppShell, False);
    XtRealizeWidget(AppShell);
  }
  XmtShow("fswin");
  KeepListWidth(nullptr);
  // The message comes over the window.
  if (!n) {
    char Msg[512];
    XmtSetPostMsgWidget(FaxEventHandler, FaxIdRelist);
    XmtPostMsg(nullptr, "%s", Nlssprintf(Msg, sizeof Msg, pDrvCoreDB, 22, 1, "The phonebook \"%s\" cannot be opened.", pName));
  }
  DoSetFaxTab();
  if (const char* pList = getenv("KV_GUI_OBJECTS"))
    if (*pList) XmtStartTimer(1, 1, ListObjects, const_cast<char*>(pList));
  flExitMainLoop = 0;
  XmtMainEventLoop();
  ClosePhonebooks();
  exit(1);
}

// ------------------------------------------------------------ fax state fields

// The text of a dialog object (empty when it does not exist), a GetMem copy.
static char* DialogText(const char* pName) {
  char* p = XmtGetText(pName);
  char* pCopy = SaveStr("%s", Str(p));
  if (p) XtFree(p);
  return pCopy;
}

static void SetText(char** pp, char* pText) {
  PutMem(*pp);
  *pp = pText;
}

void StoreFaxInfo() {
  FaxEntry* s = &pFaxInfo->Sender;
  pFaxInfo->flIncSender = XmtGetValue("isi") ? 1 : 0;
  static const struct {
    char* FaxEntry::*Field;
    const char* Object;
  } SenderFields[] = {
      {&FaxEntry::pName, "cn"},       {&FaxEntry::pCompany, "cc"}, {&FaxEntry::pFaxNumber, "cf"},
      {&FaxEntry::pVoiceNumber, "cv"}, {&FaxEntry::pEmail, "ce"},
  };
  for (const auto& f : SenderFields)
    SetText(&(s->*f.Field), pFaxInfo->flIncSender ? DialogText(f.Object) : nullptr);
  SetText(&pFaxInfo->pCoverNote, DialogText("ci"));
  SetText(&pFaxOptions->pDialPrefix, DialogText("udp"));
  SetText(&pFaxOptions->pCreditCard, DialogText("ucc"));
}

void ClearSenderInfo() {
  ForgetFaxSender();
  for (const char* pName : {"cn", "cc", "cv", "cf", "ce", "ci"}) XmtSetText(pName, "");
}

void ClearRecipientInfo() {
  ForgetFaxRecipients();
  XmtDeleteAllListItems("fl");
  XmtDeleteAllListItems("fsdl");
}

void ClearFaxInfo() {
  ClearSenderInfo();
  ClearRecipientInfo();
  for (const char* pName : {"fn", "ff", "udp", "ucc"}) XmtSetText(pName, "");
  XmtSetOptionMenu("fsr", 1);
  XmtSetOptionMenu("cst", 2);
  XmtSetOptionMenu("f4t", 1);
  XmtSetOptionMenu("crt", 2);
  pFaxInfo->flReserved = 0;
  SetText(&pFaxInfo->pCoverNote, nullptr);
  PutMem(pFaxOptions->pDialPrefix);
  PutMem(pFaxOptions->pCreditCard);
  PutMem(pFaxOptions->pReserved);
  *pFaxOptions = FaxOptions{};
}

void FaxCoverChoices() {
  if (XmtGetWidget("isi")) pFaxInfo->flIncSender = XmtGetValue("isi") ? 1 : 0;
  if (XmtGetWidget("iri")) pFaxInfo->flIncRecipient = XmtGetValue("iri") ? 1 : 0;
}
