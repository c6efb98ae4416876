// TtyUtils.cc - the text print dialog: menus from the PPD tree, the
// dialog's own lines, Print, the settings texts and profiles, and the
// no-echo PIN prompt.
#include "driver/TtyUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/Dbm.h"
#include "common/KvaCommonUtils.h"
#include "common/List.h"
#include "common/html.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/Option.h"
#include "driver/GuiHooks.h"
#include "driver/PageSet.h"
#include "driver/TtyFeature.h"
#include "driver/TtyJob.h"
#include "driver/XTtyP.h"
#include "driver/ascii_print.h"

int TtyFeatureCnt = 0;
unsigned char flHasPageSize = 0;
int MarginUnits = 0;
const double UnitWeight[3] = {72.0, 28.346457, 1.0};
const int Tabs[4] = {8, 6, 4, 2};
int DialogJobType = -1;
char* pProfileList = nullptr;
TtyTextChoices TtyTextJob = {36, 36, 36, 36, 0, 8, 10, nullptr};

// Built-in texts, used where the catalogue has none.
static const char TtyVersion[] = "4.00.57";
static const char TtyMaker[] = "Brenn";
static const char TtyDefaultModel[] = "Brenn printer";
static const char TtyTitleFmt[] = "%s Printer Driver %s - %s";
static const char TtyJobTitleFmt[] = "%s - Queue: %s - Job: %s";
static const char TtyFileTypes[] =
    "_PostScript,_GIF Image,_JPEG Image,_Sun Raster Image,_TIFF Image,_Text,_Printer Ready";
static const char TtyProfilePrompt[] = "Enter the name of the settings profile: ";
static const char TtyProfileExists[] =
    "A profile named \"%s\" exists. Do you wish to overwrite it";
static const char TtyNoProfile[] = "\nThere is no settings profile named \"%s\".\n";
static const char TtyDeleteProfile[] = "\nDeleting the settings profile \"%s\".\n";
static const char TtyBuiltInProfile[] =
    "The profiles \"Printer Default\" and \"Queue Default\" cannot be deleted.";
static const char TtyProfileListHead[] =
    "Current list of printing profiles:\n Printer Default, Queue Default";
static const char TtyNoQueueDb[] =
    "\nThe profiles of queue %s cannot be changed: you may not write the queue database.\n";
static const char TtyPinPrompt1[] = "Enter the PIN: ";
static const char TtyPinPrompt2[] = "Enter the PIN again: ";
static const char TtyPinDiffer[] = "The two PIN entries differ. Please enter the PIN again.";
static const char TtyNoTerminalPin[] =
    "ERROR: the job needs a PIN and there is no terminal to ask for it; the job is cancelled\n";
static const char TtyFileQuestion[] =
    "\nThe job will be written to the file %s on %s.\nDo you want to continue";
static const char TtyFileRefused[] = "\nYou may not write the file %s.\n";
static const char TtyRawQuestion[] =
    "\nThe file will be sent to the printer unchanged, without any printer settings.\nDo you want "
    "to continue";
static const char TtySettingsWriteError[] = "ERROR: can't write the queue settings %s: %s\n";
static const char TtyProfileTooLong[] =
    "\nThe settings profile \"%s\" is not saved: its %zu bytes do not fit the %d bytes of a profile.\n";
static const char TtyProfileNotStored[] =
    "\nThe settings profile \"%s\" is not saved: the queue database cannot be written.\n";
// The longest record of the queue database, key and data together.
constexpr int ProfileRecordMax = 65533;
static const char TtyQueueSettingsError[] =
    "ERROR: the saved settings of queue %s cannot be stored in the queue database\n";

static const char TtySheetHead[] = "\n  Options of the %s\n  (give them as -o<option> on the command line)\n\n";
static const char TtyError002[] = "ERROR: Can't open PPD file \"%s\"\n";
static const char TtyError003[] = "Error(s) in PPD file \"%s\"\n";
static const char TtyError004[] = "Can't open temporary output file %s";

// Formats of the dialog's entry lines.
static const char TtyCopiesFormat[] = "d(1,999)";
static const char TtyFileFormat[] = "A(1,255)+-+_+.";
// Page numbers, commas and hyphens; TakeTtyPageSet checks the ranges.
static const char TtyPagesFormat[] = "A(0,127)+,+-";
static const char TtyPagesRefused[] = "Pages %s: give page numbers and ranges such as 1-3,7 or 5-";
static const char TtyProfileFormat[] = "A(1,40)+-+_";
static const char TtyMarginFormat[] = "f(0,0)";

// The font sizes of the Font Size line.
const char TtyFontSizes[] =
    "4,5,6,7,8,9,10,11,12,13,14,15,16,18,20,22,24,26,28,30,32,34,36,38,40";

// Profile names that are not records.
static const char PrinterDefaultName[] = "Printer Default";
static const char QueueDefaultName[] = "Queue Default";

// Longest profile name and PIN read.
static const int ProfileNameMax = 127;
static const int PinMax = 127;

// ------------------------------------------------------------ menus

static int TtyOk(TextMenuDef*, TextMenuItem*) { return 0; }
static void TtyMenuHelp(TextMenuDef*);

static std::string Trim(const std::string& Text) {
  size_t Start = Text.find_first_not_of(" \t\r\n");
  if (Start == std::string::npos) return std::string();
  return Text.substr(Start, Text.find_last_not_of(" \t\r\n") - Start + 1);
}
static int PrintItem(TextMenuDef* pMenu, TextMenuItem*);
static void ShowTtyPageSet();
static int TakeTtyPageSet();
static int PrintAccept(TextMenuDef* pMenu) { return Print(pMenu); }
static int TFCancel(TextMenuDef*, TextMenuItem*);

// Indices of the text-file lines.
enum { TfOrientation, TfTab, TfTop, TfBottom, TfLeft, TfRight, TfUnit, TfFontSize, TfFontName, TfText };

// Filled by InitTFMenu: the nine choice lines, a text line, a bar, three
// key lines and the end.
static TextMenuItem TFMenuItems[TfText + 6];
TextMenuDef TFMenu = {"Text File Options Menu", 1, nullptr, nullptr, &MainMenu, InitTFMenu, TFMenuItems,
                      MenuNoEmptyLeave};

enum { PpSave, PpLoad, PpDelete, PpCancel, PpList };
// Filled by InitPPMenu.
static TextMenuItem PPMenuItems[PpList + 2];
TextMenuDef PPMenu = {"Printing Profile Menu", 1, nullptr, nullptr, &MainMenu, InitPPMenu, PPMenuItems,
                      MenuNoEmptyLeave};

TextMenuDef MainMenu = {"", 1, nullptr, PrintAccept, nullptr, InitMainMenu, nullptr, 0};

// Lines of the main menu after the PPD lines, by offset from the first.
enum {
  EndCopies,
  EndFileType,
  EndTextMenu,
  EndFileName,
  EndProfileMenu,
  EndPages,
  EndNup,
  EndReverse,
  EndBar,
  EndDefaults,
  EndPrint,
  EndSave,
  EndCancel,
  EndCnt
};

// The main menu's line indices.
static int MenuCopies = -1, MenuFileType = -1, MenuTextFileMenu = -1, MenuFileName = -1;
static int MenuProfile = -1, MenuPrint = -1, MenuSave = -1;
static int MenuPages = -1, MenuNup = -1, MenuReverse = -1;
static DialogFeature* pCopiesF = nullptr;
static DialogFeature *pSizePolicyF = nullptr, *pPageSizeF = nullptr, *pInputSlotF = nullptr;
static DialogFeature *pBPPageSizeF = nullptr, *pBPInputSlotF = nullptr;
// Positions - 1 of the JobType options that this dialog does not offer.
static int FaxOpt = -1, DelayOpt = -1;
static unsigned char flMainMenuReady = 0;
static unsigned char flTFMenuReady = 0;
static unsigned char flPPMenuReady = 0;
static unsigned char flFirstDefaults = 1;
static unsigned char flInteractive = 0;
// The font list of the Font Name line and the title texts (kept for the run).
static char* pFontChoices = nullptr;
static char* pMainTitle = nullptr;

// A catalogue text of CoreString, or pEnglish when the catalogue has none.
static std::string CatText(int Set, int Number, const char* pEnglish) {
  return NlsCatText(pDrvCoreDB, Set, Number, pEnglish);
}

// A new catalogue text (GetMem) kept for the run.
static char* CatCopy(int Set, int Number, const char* pEnglish) {
  return SaveStr("%s", CatText(Set, Number, pEnglish).c_str());
}

// A catalogue format used with snprintf when its conversions match pEnglish.
static std::string CatFormat(int Set, int Number, const char* pEnglish) {
  return NlsCatFormat(pDrvCoreDB, Set, Number, pEnglish);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <class... Args>
static std::string Format(const std::string& Fmt, Args... a) {
  int n = snprintf(nullptr, 0, Fmt.c_str(), a...);
  if (n < 0) return std::string();
  std::string Out(n + 1, '\0');
  snprintf(&Out[0], Out.size(), Fmt.c_str(), a...);
  Out.resize(n);
  return Out;
}
#pragma GCC diagnostic pop

static TextMenuItem* MainLine(int Index) {
  return MainMenu.pItems && Index >= 0 ? &MainMenu.pItems[Index] : nullptr;
}

static TextMenuItem* FeatureLineOf(DialogFeature* f) {
  return f && f->pMenu && f->pMenu->pItems && f->Place >= 0 ? &f->pMenu->pItems[f->Place] : nullptr;
}

// -------------------------------------------------------- building menus

// The number of members of a group (lines to allocate).
static int MemberLines(PpdGroup* pGroup) { return pGroup ? pGroup->MemberCnt : 0; }

// A pick line for a PPD item with its feature; the next line index.
static int AddItemLine(TextMenuDef* pMenu, int Line, PpdNode* pNode) {
  TextMenuItem* t = &pMenu->pItems[Line];
  t->Kind = pNode->UIType == UITypePickMany ? MenuKindPickMany : MenuKindPickOne;
  t->pCallback = ProcessTtySelection;
  t->SavedValue.i = -1;
  DialogFeature* f = NewFeature(pNode, FeatureChoice, pMenu, Line);
  if (!f) {
    *t = TextMenuItem{};
    return Line;
  }
  const char* pName = pNode->Name ? pNode->Name : "";
  if (strcmp(pName, "SizePolicy") == 0) pSizePolicyF = f;
  if (strcmp(pName, "PageSize") == 0) pPageSizeF = f;
  if (strcmp(pName, "InputSlot") == 0) pInputSlotF = f;
  return Line + 1;
}

// The banner-page copies of PageSize and InputSlot, right after InputSlot.
static int AddBannerLines(TextMenuDef* pMenu, int Line, PpdItem* pInputSlot) {
  // The slot copy starts where the job's tray starts; the size copy keeps
  // its own default.
  if (pBannerPageSlotUI && pInputSlot && pInputSlot->DefaultPos <= pBannerPageSlotUI->OptionCnt)
    pBannerPageSlotUI->DefaultPos = pInputSlot->DefaultPos;
  if (pBannerPageSizeUI) {
    Line = AddItemLine(pMenu, Line, pBannerPageSizeUI);
    pBPPageSizeF = pBannerPageSizeUI->pFeature;
  }
  if (pBannerPageSlotUI) {
    Line = AddItemLine(pMenu, Line, pBannerPageSlotUI);
    pBPInputSlotF = pBannerPageSlotUI->pFeature;
  }
  return Line;
}

// Okay and Cancel of a group menu.
// Cancel of a group menu: the menu's choices go back to what was kept and
// their constraints with them.
static int CancelSubMenu(TextMenuDef* pMenu, TextMenuItem*) {
  for (int i = 0; i < TtyFeatureCnt; i++) {
    DialogFeature* f = &features[i];
    TextMenuItem* pLine = FeatureLineOf(f);
    if (f->Type != FeatureChoice || f->pMenu != pMenu || !pLine || pLine->Value.i == pLine->Default.i) continue;
    pLine->PrevValue = pLine->Value;
    pLine->Value = pLine->Default;
    ProcessConstraints(pMenu, f->Place);
  }
  UpdateTtyUI();
  return 0;
}

static int AddSubMenuEndItems(TextMenuDef* pMenu, int Line) {
  TextMenuItem* t = &pMenu->pItems[Line];
  t[0].pLabel = const_cast<char*>("");
  t[0].Kind = MenuKindActionBar;
  t[0].Value.i = 3;
  t[1].pLabel = CatCopy(25, 321, "~s Okay / save settings  ");
  t[1].Kind = MenuKindAccept;
  t[1].pCallback = SaveSubMenu;
  t[2].pLabel = CatCopy(25, 322, "~c Cancel                ");
  t[2].Kind = MenuKindCancel;
  t[2].pCallback = CancelSubMenu;
  return Line + 3;
}

// The dialog's own lines after the PPD lines of the main menu.
static int AddMainMenuEndItems(int Line) {
  TextMenuItem* t = &MainMenu.pItems[Line];
  t[EndCopies].pLabel = CatCopy(25, 310, "Copies");
  t[EndCopies].Kind = MenuKindInteger;
  t[EndCopies].pPrompt = CatCopy(25, 1022, "Enter the number of copies to print");
  t[EndCopies].pFormat = pModelUMods && pModelUMods->TtyCopyCountFormat ? pModelUMods->TtyCopyCountFormat
                                                                        : TtyCopiesFormat;
  t[EndFileType].pLabel = CatCopy(25, 311, "File Type");
  t[EndFileType].Kind = MenuKindPickOne;
  t[EndFileType].pChoices = CatCopy(20, 83, TtyFileTypes);
  t[EndFileType].SavedValue.i = -1;
  t[EndTextMenu].pLabel = CatCopy(25, 312, "Text File Options Menu");
  t[EndTextMenu].Kind = MenuKindSubMenu;
  t[EndTextMenu].Value.pMenu = &TFMenu;
  t[EndFileName].pLabel = CatCopy(25, 313, "Print to file");
  t[EndFileName].Kind = MenuKindEntryFree;
  t[EndFileName].pPrompt = CatCopy(25, 1023, "Enter the output file name");
  t[EndFileName].pFormat = TtyFileFormat;
  t[EndProfileMenu].pLabel = CatCopy(25, 314, "Printing Profile Menu");
  t[EndProfileMenu].Kind = MenuKindSubMenu;
  t[EndProfileMenu].Value.pMenu = &PPMenu;
  t[EndPages].pLabel = CatCopy(30, 61, "Pages");
  t[EndPages].Kind = MenuKindEntryFree;
  t[EndPages].pPrompt = CatCopy(30, 65, "Enter the pages to print (such as 1-3,7 or 5-; empty for all)");
  t[EndPages].pFormat = TtyPagesFormat;
  t[EndNup].pLabel = CatCopy(30, 62, "Pages per Sheet");
  t[EndNup].Kind = MenuKindPickOne;
  t[EndNup].pChoices = const_cast<char*>("_1,_2,_4");
  t[EndReverse].pLabel = CatCopy(30, 63, "Reverse Order");
  t[EndReverse].Kind = MenuKindPickOne;
  t[EndReverse].pChoices = CatCopy(30, 66, "_No,_Yes");
  t[EndBar].pLabel = const_cast<char*>("");
  t[EndBar].Kind = MenuKindActionBar;
  t[EndBar].Value.i = 3;
  t[EndDefaults].pLabel = CatCopy(25, 315, "~d Default Settings      ");
  t[EndDefaults].Kind = MenuKindAction;
  t[EndDefaults].pCallback = MainDefaults;
  t[EndPrint].pLabel = CatCopy(25, 316, "~p Print and exit        ");
  t[EndPrint].Kind = MenuKindLeave;
  t[EndPrint].pCallback = PrintItem;
  t[EndSave].pLabel = CatCopy(25, 317, "~s Save Queue Settings   ");
  t[EndSave].Kind = MenuKindLeave;
  t[EndSave].pCallback = TtySaveSettings;
  t[EndCancel].pLabel = CatCopy(25, 318, "~c Cancel                ");
  t[EndCancel].Kind = MenuKindCancel;
  t[EndCancel].pCallback = Cancel;
  MenuCopies = Line + EndCopies;
  MenuFileType = Line + EndFileType;
  MenuTextFileMenu = Line + EndTextMenu;
  MenuFileName = Line + EndFileName;
  MenuProfile = Line + EndProfileMenu;
  MenuPages = Line + EndPages;
  MenuNup = Line + EndNup;
  MenuReverse = Line + EndReverse;
  MenuPrint = Line + EndPrint;
  MenuSave = Line + EndSave;
  return Line + EndCnt;
}

TextMenuDef* InitAddGroup(TextMenuDef* pParent, PpdGroup* pGroup) {
  if (!pGroup) return nullptr;
  TextMenuDef* pMenu = pParent ? NewRec<TextMenuDef>() : &MainMenu;
  if (!pMenu) return nullptr;
  pMenu->pItems = NewRec<TextMenuItem>(MemberLines(pGroup) + 20 + (pParent ? 0 : EndCnt));
  if (!pMenu->pItems) return nullptr;
  if (pParent) {
    pMenu->pTitle = SaveStr("%s", PlainLabel(pGroup).c_str());
    pMenu->TitleStyle = 1;
    pMenu->Flags = MenuNoEmptyLeave;
    pMenu->pParent = pParent;
  }
  if (pGroup->Name && strcmp(pGroup->Name, "InstallableOptions") == 0) InstallMenu = pMenu;
  int Line = 0;
  for (int i = 0; i < pGroup->MemberCnt; i++) {
    PpdNode* pNode = pGroup->pMembers[i];
    if (!pNode) continue;
    if (pNode->UIType & UITypeGroup) {
      TextMenuItem* t = &pMenu->pItems[Line];
      t->Kind = MenuKindSubMenu;
      DialogFeature* f = NewFeature(pNode, FeatureGroup, pMenu, Line);
      if (!f) {
        *t = TextMenuItem{};
        continue;
      }
      t->Value.pMenu = InitAddGroup(pMenu, static_cast<PpdGroup*>(pNode));
      if (!t->Value.pMenu) {
        *t = TextMenuItem{};
        continue;
      }
      if (pNode->Name && strcmp(pNode->Name, "InstallableOptions") == 0 && !flGenSettings)
        t->State = MenuStateHidden;
      Line++;
      continue;
    }
    if (!(pNode->UIType & UITypeChoice)) continue;
    if (pNode->Name && strcmp(pNode->Name, "PageRegion") == 0 && flHasPageSize) continue;
    Line = AddItemLine(pMenu, Line, pNode);
    if (pNode->Name && strcmp(pNode->Name, "InputSlot") == 0)
      Line = AddBannerLines(pMenu, Line, static_cast<PpdItem*>(pNode));
  }
  if (pParent) {
    Line = AddSubMenuEndItems(pMenu, Line);
  } else {
    int First = Line;
    Line = AddMainMenuEndItems(Line);
    pCopiesF = NewFeature(nullptr, FeatureCopies, pMenu, First + EndCopies);
    TtyFeatureCnt = FeatureI;
    TextMenuItem* pCopies = MainLine(MenuCopies);
    pCopies->Default.i = pCopies->Value.i = CopyCnt > 0 ? CopyCnt : 1;
    if (pCopiesF) pCopiesF->Current = pCopies->Value.i;
    ShowTtyPageSet();
  }
  if (Line >= 20) pMenu->Flags |= MenuSingleSpace;
  return pMenu;
}

// ------------------------------------------------------------ text options

static TextMenuItem* TfLine(int Index) { return &TFMenuItems[Index]; }

static float MarginValue(int Index) { return TfLine(Index)->Value.f; }

void SetMargins(float Top, float Bottom, float Left, float Right) {
  const float Values[] = {Top, Bottom, Left, Right};
  for (int i = 0; i < 4; i++) TfLine(TfTop + i)->Default = TfLine(TfTop + i)->Value = MenuFloatValue(Values[i]);
}

double ConvertMargin(double Value, int From, int To) {
  if (From < 0 || From > 2 || To < 0 || To > 2 || From == To) return Value;
  // Through points: inches x 72, centimetres x 28.346457.
  double Points = From == 0 ? Value * 72.0 : From == 1 ? Value * 28.346457 : Value;
  if (To == 0) return From == 1 ? Value / 2.54 : Points / 72.0;
  if (To == 1) return From == 0 ? Value * 2.54 : Points / 28.346457;
  return Points;
}

// The 0-based position of Name in a comma list, or -1.
static int ListIndex(const char* pList, const char* pName) {
  if (!pList || !pName) return -1;
  std::vector<std::string> Words = SplitWords(pList, ",");
  for (size_t i = 0; i < Words.size(); i++) {
    std::string w = Words[i];
    if (!w.empty() && (w[0] == '_' || w[0] == ' ')) w.erase(0, 1);
    if (w == pName) return static_cast<int>(i);
  }
  return -1;
}

static int FontSizeIndex(int Size) {
  int i = ListIndex(TtyFontSizes, std::to_string(Size).c_str());
  return i < 0 ? ListIndex(TtyFontSizes, "10") : i;
}

static int FontSizeAt(int Index) {
  std::vector<std::string> Sizes = SplitWords(TtyFontSizes, ",");
  return Index >= 0 && Index < static_cast<int>(Sizes.size()) ? atoi(Sizes[Index].c_str()) : 10;
}

// The PPD's default font and its index in the Font Name list.
static int DefaultFontIndex() {
  const char* pDefault = nullptr;
  int Index = 0;
  FetchPpdFontList(&pDefault, &Index);
  return Index > 0 ? Index - 1 : 0;
}

// Fills the Font Name line with the PPD's font list (once).
static void SetFontChoices() {
  if (pFontChoices) return;
  std::string List = FetchPpdFontList(nullptr, nullptr);
  pFontChoices = SaveStr("%s", List.c_str());
  if (!pPPDFontList) pPPDFontList = SaveStr("%s", List.c_str());
  TfLine(TfFontName)->pChoices = pFontChoices;
}

int TFDefaults(TextMenuDef*, TextMenuItem*) {
  SetFontChoices();
  const struct {
    int Line;
    intptr_t Value;
  } Picks[] = {{TfOrientation, 0}, {TfTab, 0}, {TfUnit, 0}, {TfFontSize, FontSizeIndex(10)},
               {TfFontName, DefaultFontIndex()}};
  for (const auto& p : Picks) {
    TfLine(p.Line)->Default.i = TfLine(p.Line)->Value.i = p.Value;
    TfLine(p.Line)->PrevValue.i = p.Value;
  }
  SetMargins(0.5f, 0.5f, 0.5f, 0.5f);
  MarginUnits = 0;
  return 0;
}

int InitTFMenu(TextMenuDef*) {
  if (flTFMenuReady) return 0;
  flTFMenuReady = 1;
  TFMenu.pTitle = CatCopy(25, 299, "Text File Options Menu");
  static const int Kinds[] = {MenuKindPickOne, MenuKindPickOne, MenuKindFloat,  MenuKindFloat,
                              MenuKindFloat,   MenuKindFloat,   MenuKindPickOne, MenuKindPickOne,
                              MenuKindPickOne, MenuKindText,    MenuKindActionBar, MenuKindAction,
                              MenuKindAccept,  MenuKindCancel};
  for (int i = 0; i < static_cast<int>(std::size(Kinds)); i++) {
    TFMenuItems[i].Kind = Kinds[i];
    TFMenuItems[i].pLabel = const_cast<char*>("");
  }
  const char* const Labels[] = {"Orientation", "Tab Size(space)", "Top Margin", "Bottom Margin", "Left Margin",
                                "Right Margin", "Margins Unit", "Font Size", "Font Name"};
  for (int i = 0; i < static_cast<int>(std::size(Labels)); i++) TfLine(i)->pLabel = CatCopy(25, 280 + i, Labels[i]);
  TfLine(TfOrientation)->pChoices = CatCopy(25, 291, "_Portrait,_Landscape");
  TfLine(TfTab)->pChoices = const_cast<char*>("_8,_6,_4,_2");
  for (int i = TfTop; i <= TfRight; i++) TfLine(i)->pFormat = TtyMarginFormat;
  TfLine(TfUnit)->pChoices = CatCopy(25, 297, "_Inches,_Centimeters,_points");
  TfLine(TfUnit)->pCallback = TFUnits;
  TfLine(TfFontSize)->pChoices = const_cast<char*>(TtyFontSizes);
  TFMenuItems[TfText + 2].pLabel = CatCopy(25, 292, "~d Default Settings      ");
  TFMenuItems[TfText + 2].pCallback = TFDefaults;
  TFMenuItems[TfText + 3].pLabel = CatCopy(25, 293, "~s Okay / save settings  ");
  TFMenuItems[TfText + 3].pCallback = SaveTF;
  TFMenuItems[TfText + 4].pLabel = CatCopy(25, 294, "~c Cancel                ");
  TFMenuItems[TfText + 4].pCallback = TFCancel;
  TFMenuItems[TfText + 1].Value.i = 3;
  for (int i = 0; i <= TfFontName; i++) TfLine(i)->SavedValue.i = -1;
  TFDefaults(nullptr, nullptr);
  int Size = FontSize > 0 ? FontSize : 10;
  TfLine(TfFontSize)->Default.i = TfLine(TfFontSize)->Value.i = FontSizeIndex(Size);
  return 0;
}

int SaveTF(TextMenuDef*, TextMenuItem*) {
  MarginUnits = static_cast<int>(TfLine(TfUnit)->Value.i);
  for (int i = 0; i <= TfFontName; i++) TfLine(i)->Default = TfLine(i)->Value;
  return 0;
}

// Cancel keeps the margins and their unit as they were saved.
static int TFCancel(TextMenuDef*, TextMenuItem*) {
  MarginUnits = static_cast<int>(TfLine(TfUnit)->Default.i);
  return 0;
}

int TFUnits(TextMenuDef*, TextMenuItem* pItem) {
  int To = static_cast<int>(pItem ? pItem->Value.i : TfLine(TfUnit)->Value.i);
  if (To < 0 || To > 2) return 0;
  for (int i = TfTop; i <= TfRight; i++)
    TfLine(i)->Value = MenuFloatValue(static_cast<float>(ConvertMargin(MarginValue(i), MarginUnits, To)));
  MarginUnits = To;
  return 0;
}

// ------------------------------------------------------------ defaults

static bool HasSetDefaults(const PpdNode* pNode) { return pNode && NodeSetDefaults(pNode) && NodeSetDefaultCnt(pNode) > 0; }

static PpdOption* CurrentOptionOf(DialogFeature* f) {
  PpdItem* pItem = FeatureItem(f);
  TextMenuItem* pLine = FeatureLineOf(f);
  if (!pItem || !pItem->pOptions || pItem->OptionCnt < 1) return nullptr;
  intptr_t v = pLine ? pLine->Value.i : f->Current;
  if (pItem->UIType == UITypePickMany) {
    for (int k = 0; k < pItem->OptionCnt; k++)
      if (PickManyHas(v, k)) return &pItem->pOptions[k];
    return nullptr;
  }
  return v >= 0 && v < pItem->OptionCnt ? &pItem->pOptions[v] : nullptr;
}

static bool IsProtectedInstall(const DialogFeature* f) {
  return flProtectInstallOptions && InstallMenu && f->pMenu == InstallMenu;
}

// The default of a choice feature as its line's value (a set for pick-many).
static intptr_t DefaultValue(PpdItem* pItem) {
  int k = pItem->DefaultPos > 0 ? pItem->DefaultPos - 1 : 0;
  return pItem->UIType == UITypePickMany ? PickManyBit(k) : k;
}

static void SetFileType() {
  TextMenuItem* t = MainLine(MenuFileType);
  if (!t) return;
  int Type = DialogJobType >= 0 && DialogJobType <= 6 ? DialogJobType : flFeatures ? 0 : 6;
  t->Default.i = t->Value.i = Type;
}

int MainDefaults(TextMenuDef*, TextMenuItem*) {
  flSettingDefaults = 1;
  for (int i = 0; i < TtyFeatureCnt; i++) {
    DialogFeature* f = &features[i];
    PpdItem* pItem = FeatureItem(f);
    if (f->Type != FeatureChoice || !pItem || f->flRestricted || IsProtectedInstall(f)) continue;
    if (HasSetDefaults(pItem) || HasSetDefaults(CurrentOptionOf(f))) continue;
    ClearNodeConstraints(pItem);
    for (int k = 0; k < pItem->OptionCnt; k++) ClearNodeConstraints(&pItem->pOptions[k]);
  }
  for (int i = 0; i < TtyFeatureCnt; i++) {
    DialogFeature* f = &features[i];
    PpdItem* pItem = FeatureItem(f);
    TextMenuItem* pLine = FeatureLineOf(f);
    if (f->Type != FeatureChoice || !pItem || !pLine || f->flRestricted || IsProtectedInstall(f)) continue;
    if (HasSetDefaults(pItem) || HasSetDefaults(CurrentOptionOf(f))) {
      if (InstallMenu && f->pMenu == InstallMenu) {
        SetTtyIODefaults(f, 0);
        ProcessConstraints(f->pMenu, f->Place);
      }
      continue;
    }
    intptr_t v = DefaultValue(pItem);
    pLine->Default.i = pLine->Value.i = pLine->PrevValue.i = v;
    f->Current = f->Previous = v;
    ProcessConstraints(f->pMenu, f->Place);
    ProcessStateFormat(f->pMenu, f->Place);
  }
  flSettingDefaults = 0;
  TFDefaults(nullptr, nullptr);
  if (TextMenuItem* c = MainLine(MenuCopies)) {
    c->Default.i = c->Value.i = CopyCnt > 0 ? CopyCnt : 1;
    if (pCopiesF) pCopiesF->Current = c->Value.i;
  }
  SetFileType();
  if (!flFirstDefaults) UpdateTtyUI();
  flFirstDefaults = 0;
  return 0;
}

int SaveSubMenu(TextMenuDef* pMenu, TextMenuItem*) {
  for (int i = 0; i < TtyFeatureCnt; i++) {
    DialogFeature* f = &features[i];
    TextMenuItem* pLine = FeatureLineOf(f);
    if (f->Type != FeatureChoice || f->pMenu != pMenu || !pLine) continue;
    f->Current = pLine->Value.i;
    pLine->Default = pLine->Value;
  }
  return 0;
}

int Cancel(TextMenuDef*, TextMenuItem*) {
  flCancel = 1;
  return 0;
}

// ------------------------------------------------------------ main menu

// Hides a line of the main menu.
static void HideMainLine(int Index) {
  if (TextMenuItem* t = MainLine(Index)) t->State = MenuStateHidden;
}

static void SetDialogTitle() {
  const char* pModel = GetPpdValue("ModelName");
  if (!pModel || !*pModel) pModel = TtyDefaultModel;
  if (flInteractive) {
    std::string Title = Format(CatFormat(25, 500, TtyTitleFmt), TtyMaker, TtyVersion, pModel);
    pMainTitle = SaveStr("%s", Title.c_str());
    if (pPrinterModel) PutMem(pPrinterModel);
    pPrinterModel = SaveStr("%s", pModel);
  }
  if (!flGenSettings) {
    std::string Title = Format(CatFormat(20, 159, TtyJobTitleFmt), pJobTitle ? pJobTitle : "",
                               pPrinterQueue ? pPrinterQueue : "", pJobName ? pJobName : "");
    pMainTitle = SaveStr("%s", Title.c_str());
  }
  MainMenu.pTitle = pMainTitle ? pMainTitle : "";
}

// The JobType options this dialog never offers.
static void NoteJobTypes() {
  PpdItem* pJobType = FetchPpdItemByName("JobType");
  FaxOpt = GetPpdOptionPos(pJobType, "Fax") - 1;
  DelayOpt = GetPpdOptionPos(pJobType, "Delay") - 1;
  if (pJobType && pJobType->pFeature && DelayOpt > 0)
    if (TextMenuItem* t = FeatureLineOf(pJobType->pFeature)) HideStateSelection(t, DelayOpt);
}

// The command line's font size and font name.
static void ApplyCommandFont() {
  if (CmdFontSize > 0) {
    TfLine(TfFontSize)->Default.i = TfLine(TfFontSize)->Value.i = FontSizeIndex(CmdFontSize);
    FontSize = CmdFontSize;
  }
  int Index = ListIndex(pFontChoices, pCmdFontName);
  if (Index >= 0) TfLine(TfFontName)->Default.i = TfLine(TfFontName)->Value.i = Index;
}

// Without a banner page its two lines are hidden and their copies held.
static void HoldBannerLines() {
  if (flBannerPage) return;
  for (DialogFeature* f : {pBPPageSizeF, pBPInputSlotF}) {
    if (!f || !f->pItem) continue;
    if (TextMenuItem* t = FeatureLineOf(f)) t->State = MenuStateHidden;
    f->pItem->ConstraintRefs++;
    f->pItem->State = 1;
  }
}

int InitMainMenu(TextMenuDef*) {
  if (flMainMenuReady) return 0;
  flMainMenuReady = 1;
  flUseTty = 1;
  InstallMenu = nullptr;
  flHasPageSize = FetchPpdItemByName("PageSize") != nullptr;
  // This dialog has no entry for a custom size: the choice stays for a size
  // that settings or a profile bring, shown only while one is known.
  flTtyCustomHeld = flInteractive && flHasPageSize && pModelUMods && pModelUMods->CustomPaperMinMax ? 1 : 0;
  if (!NewFeatureArray(2)) return 0;
  // The help document; "h" opens it when there is one.
  if (flInteractive && HTMLGenHelpBuf(&TtyHelpBuf)) pTextMenuHelp = TtyMenuHelp;
  InitAddGroup(nullptr, pMainGroup);
  if (pModelUMods && pModelUMods->Hide) TtyApplyHide(pModelUMods->Hide);
  SetDialogTitle();
  InitTFMenu(nullptr);
  InitPPMenu(&PPMenu);
  MainDefaults(nullptr, nullptr);
  NoteJobTypes();
  if (pSettings) TtyRestoreSettings(pSettings, 1);
  ApplyCommandFont();
  if (flGenSettings) {
    for (int i : {MenuPrint, MenuProfile, MenuFileType, MenuFileName, MenuPages, MenuNup, MenuReverse}) HideMainLine(i);
  } else {
    HideMainLine(MenuSave);
    flProtectInstallOptions = 1;
  }
  MainMenu.Flags = MenuNoEmptyLeave | MenuKeepBuffers | (MainMenu.Flags & MenuSingleSpace);
  if (pTextMenuHelp) MainMenu.Flags |= MenuHelp;
  if (flLpdCopyCnt && CopyCnt > 0)
    if (TextMenuItem* c = MainLine(MenuCopies)) {
      c->Default.i = c->Value.i = CopyCnt;
      if (pCopiesF) pCopiesF->Current = CopyCnt;
    }
  if (!pFeatureSettings && pFeatureOptions) pFeatureSettings = TranslateFeatures(pFeatureOptions);
  if (flCancel) {
    flExitTextMenu = 1;
    return 0;
  }
  if (pFeatureSettings) {
    TtyRestoreSettings(pFeatureSettings, 1);
    WarnDroppedChoices(pFeatureSettings);
  }
  if (flBannerPage && pModelUMods && pModelUMods->BannerAtEnd) {
    flBegBannerPage = 0;
    flEndBannerPage = 1;
  }
  UpdateTtyUI();
  HoldBannerLines();
  return 0;
}

// ------------------------------------------------------------ PIN

int TtyReadSecret(const char* pPrompt, char* pBuf, int Size) {
  if (!pBuf || Size < 2) return 0;
  pBuf[0] = 0;
  if (!isatty(STDIN_FILENO)) return 0;
  struct termios Saved;
  if (tcgetattr(STDIN_FILENO, &Saved) != 0) return 0;
  struct termios Quiet = Saved;
  Quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  fputs(pPrompt ? pPrompt : "", stdout);
  fflush(stdout);
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &Quiet) != 0) return 0;
  std::string Line;
  int c;
  bool Got = false;
  while ((c = getchar()) != EOF) {
    Got = true;
    if (c == '\n') break;
    if (static_cast<int>(Line.size()) < Size - 1 && static_cast<int>(Line.size()) < PinMax) Line += static_cast<char>(c);
  }
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &Saved);
  fputc('\n', stdout);
  fflush(stdout);
  if (c == EOF) clearerr(stdin);
  memcpy(pBuf, Line.c_str(), Line.size() + 1);
  // The copy in the local string goes away with the function.
  std::fill(Line.begin(), Line.end(), '\0');
  return Got ? 1 : 0;
}

// Asks for a PIN twice until both entries agree and pass the length check
// (pRange: SecurePwdLenRange, checked when Check is set). 1 with the PIN in
// pPin; 0 without a terminal or at end of input.
static int AskPin(char* pPin, int Size, int Check) {
  char Again[PinMax + 1];
  for (;;) {
    std::string P1 = CatText(33, 2, TtyPinPrompt1), P2 = CatText(33, 3, TtyPinPrompt2);
    if (!TtyReadSecret(P1.c_str(), pPin, Size)) return 0;
    if (!TtyReadSecret(P2.c_str(), Again, sizeof Again)) return 0;
    bool Same = *pPin && strcmp(pPin, Again) == 0;
    memset(Again, 0, sizeof Again);
    if (!Same) {
      PostMsg("%s", CatText(30, 43, TtyPinDiffer).c_str());
      continue;
    }
    if (Check && ValidateEntryTty(pPin, pModelUMods ? pModelUMods->SecurePwdLenRange : nullptr)) continue;
    return 1;
  }
}

// Sends the PIN with the chosen job type option: its code takes it. The
// PIN is kept for a proof or saved job of the same run.
static void SendJobPin(PpdOption* pOption, const char* pPin) {
  if (pPin != pPassword1) {
    if (pPassword1) PutMem(pPassword1);
    if (pPassword2) PutMem(pPassword2);
    pPassword1 = SaveStr("%s", pPin ? pPin : "");
    pPassword2 = SaveStr("%s", pPin ? pPin : "");
  }
  EmitCustomPSCode(pOption, pPin ? pPin : "");
}

// A secure, proof, saved or personal job gets its PIN. 1 when the job can
// go on; 0 when it is cancelled.
static int HandleJobType() {
  DialogFeature* f = TtyFindFeature("JobType");
  PpdOption* o = f ? CurrentOptionOf(f) : nullptr;
  if (!o || !o->Name) return 1;
  bool Check = pModelUMods && pModelUMods->TtySecurePwdFmt;
  bool Secure = strcmp(o->Name, "Secure") == 0;
  bool Proof = strcmp(o->Name, "Proof") == 0;
  if (!Secure && !Proof) {
    if (strcmp(o->Name, "Saved") == 0 || strcmp(o->Name, "Personal") == 0) SendJobPin(o, pPassword1);
    return 1;
  }
  if (Proof && !(pModelUMods && pModelUMods->ProofPwdUI)) {
    SendJobPin(o, pPassword1);
    return 1;
  }
  // A PIN given with the options is used when it passes.
  if (Secure && flSecure && pPassword1 && pPassword2 && strcmp(pPassword1, pPassword2) == 0 && *pPassword1) {
    if (!Check || (!ValidateEntryLen(pPassword1, pModelUMods->SecurePwdLenRange) && !ValidateEntryDigit(pPassword1))) {
      SendJobPin(o, pPassword1);
      flDoSecurePasswd = 2;
      return 1;
    }
  }
  char Pin[PinMax + 1];
  if (!AskPin(Pin, sizeof Pin, Check ? 1 : 0)) {
    fputs(TtyNoTerminalPin, stderr);
    flCancel = flCancelFault = 1;
    return 0;
  }
  SendJobPin(o, Pin);
  memset(Pin, 0, sizeof Pin);
  flSecure = 1;
  flDoSecurePasswd = 2;
  return 1;
}

// ------------------------------------------------------------ print to file

int CheckPrintFile(const char* pPath) {
  if (!pPath || !*pPath) return EINVAL;
  struct stat St;
  if (lstat(pPath, &St) == 0) {
    if (S_ISLNK(St.st_mode)) return ELOOP;
    if (S_ISDIR(St.st_mode)) return EISDIR;
    if (!S_ISREG(St.st_mode)) return EINVAL;
    return access(pPath, W_OK) == 0 ? 0 : EACCES;
  }
  if (errno != ENOENT) return errno;
  std::string Dir = DirPart(pPath);
  return access(Dir.c_str(), W_OK | X_OK) == 0 ? 0 : EACCES;
}

// The print-to-file line: 1 when the dialog stays open.
// The page lines show JobPages (the -o words' choice).
static void ShowTtyPageSet() {
  if (TextMenuItem* t = MainLine(MenuPages)) {
    if (!t->Value.pText) t->Value.pText = static_cast<char*>(GetMem(MenuTextSize));
    if (t->Value.pText) snprintf(t->Value.pText, MenuTextSize, "%s", JobPages.Ranges);
    // The menu's defaults keep the range when the lines are reset.
    PutMem(t->Default.pText);
    t->Default.pText = SaveStr("%s", JobPages.Ranges);
  }
  if (TextMenuItem* t = MainLine(MenuNup)) t->Default.i = t->Value.i = JobPages.Nup == 4 ? 2 : JobPages.Nup == 2 ? 1 : 0;
  if (TextMenuItem* t = MainLine(MenuReverse)) t->Default.i = t->Value.i = JobPages.flReverse;
}

// JobPages from the page lines; 0 with a message when the pages are no
// range list (the entry is emptied).
static int TakeTtyPageSet() {
  TextMenuItem* t = MainLine(MenuPages);
  if (!t) return 1;
  const char* pRanges = t->Value.pText ? t->Value.pText : "";
  if (strlen(pRanges) >= sizeof JobPages.Ranges || !ValidPageRanges(pRanges)) {
    PostMsg("%s", Format(CatFormat(30, 64, TtyPagesRefused), pRanges).c_str());
    if (t->Value.pText) t->Value.pText[0] = 0;
    return 0;
  }
  snprintf(JobPages.Ranges, sizeof JobPages.Ranges, "%s", pRanges);
  static const int NupChoices[] = {1, 2, 4};
  TextMenuItem* n = MainLine(MenuNup);
  JobPages.Nup = n && n->Value.i >= 0 && n->Value.i < 3 ? NupChoices[n->Value.i] : 1;
  TextMenuItem* r = MainLine(MenuReverse);
  JobPages.flReverse = r && r->Value.i == 1 ? 1 : 0;
  return 1;
}

static int HandlePrintFile() {
  TextMenuItem* t = MainLine(MenuFileName);
  if (!t || !t->Value.pText || !*t->Value.pText) return 0;
  const char* pName = StripPath(t->Value.pText);
  std::string Path = std::string("/tmp/") + (pName && *pName ? pName : "default.ps");
  if (CheckPrintFile(Path.c_str())) {
    PostMsg("%s", Format(CatFormat(20, 67, TtyFileRefused), Path.c_str()).c_str());
    t->Value.pText[0] = 0;
    return 1;
  }
  if (flInteractive) {
    std::string Question = Format(CatFormat(20, 66, TtyFileQuestion), Path.c_str(), pHostName ? pHostName : "");
    if (!PromptYN("%s", Question.c_str())) {
      t->Value.pText[0] = 0;
      return 1;
    }
  }
  flPrintToFile = 1;
  if (pPrintToFileName) PutMem(pPrintToFileName);
  pPrintToFileName = SaveStr("%s", Path.c_str());
  return 0;
}

// ------------------------------------------------------------ print

// The text-file choices in points, margins kept inside the page.
static void SetTextChoices() {
  double Weight = UnitWeight[MarginUnits >= 0 && MarginUnits <= 2 ? MarginUnits : 0];
  TtyTextJob.TopMargin = static_cast<float>(MarginValue(TfTop) * Weight);
  TtyTextJob.BottomMargin = static_cast<float>(MarginValue(TfBottom) * Weight);
  TtyTextJob.LeftMargin = static_cast<float>(MarginValue(TfLeft) * Weight);
  TtyTextJob.RightMargin = static_cast<float>(MarginValue(TfRight) * Weight);
  TtyTextJob.Orientation = TfLine(TfOrientation)->Value.i ? 1 : 0;
  int Tab = static_cast<int>(TfLine(TfTab)->Value.i);
  TtyTextJob.TabWidth = Tabs[Tab >= 0 && Tab < 4 ? Tab : 0];
  TtyTextJob.FontSize = FontSizeAt(static_cast<int>(TfLine(TfFontSize)->Value.i));
  FontSize = TtyTextJob.FontSize;
  std::vector<std::string> Fonts = SplitWords(pFontChoices ? pFontChoices : "", ",");
  int f = static_cast<int>(TfLine(TfFontName)->Value.i);
  if (TtyTextJob.pFont) PutMem(TtyTextJob.pFont);
  TtyTextJob.pFont = SaveStr("%s", f >= 0 && f < static_cast<int>(Fonts.size()) ? Fonts[f].c_str() : "Courier");
  CommitTextChoices(pPageSizeF ? CurrentOptionOf(pPageSizeF) : nullptr);
}

void CommitTextChoices(const PpdOption* o) {
  // Page size from the PageSize choice: "[w h" in its code.
  double Width = 612, Height = 792;
  if (o && o->Value)
    if (const char* p = strchr(o->Value, '[')) sscanf(p + 1, "%lf %lf", &Width, &Height);
  if (TtyTextJob.Orientation) std::swap(Width, Height);
  if (TtyTextJob.LeftMargin + TtyTextJob.RightMargin >= Width) TtyTextJob.LeftMargin = TtyTextJob.RightMargin = 36;
  if (TtyTextJob.TopMargin + TtyTextJob.BottomMargin >= Height) TtyTextJob.TopMargin = TtyTextJob.BottomMargin = 36;
  TakeTextChoices();
}

int Print(TextMenuDef*) {
  if (flCancel) return 0;
  for (int i = 0; i < TtyFeatureCnt; i++) {
    DialogFeature* f = &features[i];
    TextMenuItem* pLine = FeatureLineOf(f);
    if (!pLine || f->Type == FeatureGroup) continue;
    if (f->Type == FeatureChoice || f->Type == FeatureCopies) {
      f->Previous = f->Current;
      f->Current = pLine->Value.i;
    }
    if (f->Type == FeatureChoice && (flLoadedSettings || f->pMenu == &MainMenu)) ProcessConstraints(f->pMenu, f->Place);
  }
  if (!HandleJobType()) {
    flExitTextMenu = 1;
    return 0;
  }
  if (!TakeTtyPageSet()) return 1;
  if (HandlePrintFile()) return 1;
  TextMenuItem* pType = MainLine(MenuFileType);
  int Type = pType ? static_cast<int>(pType->Value.i) : 0;
  DialogJobType = Type;
  if (TextMenuItem* c = MainLine(MenuCopies)) CopyCnt = static_cast<int>(c->Value.i);
  if (Type != 6) {
    SetTextChoices();
    return 0;
  }
  if (flInteractive && flDriverMode == 0 && !PromptYN("%s", CatText(20, 68, TtyRawQuestion).c_str())) return 1;
  flBannerPage = flBegBannerPage = flEndBannerPage = 0;
  flUserInterface = 0;
  return 0;
}

static int PrintItem(TextMenuDef* pMenu, TextMenuItem*) { return Print(pMenu) == 0 ? 0 : 1; }

// The text dialog shows no line for Text and Number items, but settings
// written by the graphical dialog hold their values; they are kept here as
// read, in order, and written back, so that saving from this dialog does
// not lose them.
static std::vector<std::pair<std::string, std::string>> KeptEntryLines;

void TtyResetDialog() {
  KeptEntryLines.clear();
  flMainMenuReady = flTFMenuReady = flPPMenuReady = 0;
  flFirstDefaults = 1;
  flInteractive = 0;
  MainMenu = TextMenuDef{"", 1, nullptr, PrintAccept, nullptr, InitMainMenu, nullptr, 0};
  for (TextMenuItem& t : TFMenuItems) t = TextMenuItem{};
  for (TextMenuItem& t : PPMenuItems) t = TextMenuItem{};
  pFontChoices = nullptr;
  pMainTitle = nullptr;
  pCopiesF = pSizePolicyF = pPageSizeF = pInputSlotF = pBPPageSizeF = pBPInputSlotF = nullptr;
  MenuCopies = MenuFileType = MenuTextFileMenu = MenuFileName = MenuProfile = MenuPrint = MenuSave = -1;
  MenuPages = MenuNup = MenuReverse = -1;
  TtyFeatureCnt = 0;
  MarginUnits = 0;
  InstallMenu = nullptr;
  flExitTextMenu = flCancel = 0;
  flProtectInstallOptions = 0;
  pFeatureSettings = nullptr;
}

int RunTtyDialog(int Interactive) {
  flInteractive = Interactive ? 1 : 0;
  // A job whose user went away leaves no data file behind.
  pTextMenuEndOfInput = RemoveJobDataFile;
  // The menu is built before it runs: RunMenu needs its lines. A menu built
  // earlier (the options sheet's) did not know the document yet: its File
  // Type line takes the document's type now.
  bool Built = flMainMenuReady;
  InitMainMenu(&MainMenu);
  if (Built) SetFileType();
  if (!flExitTextMenu) RunMenu(&MainMenu, nullptr, flInteractive);
  return flCancel ? 1 : 0;
}

// A user can work the dialog: a command-line job that wants one, with a
// terminal on standard input.
static int DialogHasUser() { return flDriverMode == 0 && flUserInterface && isatty(STDIN_FILENO); }

void RunPrintDialog() {
  // A relayed spooler job goes out as it came.
  if (flRelayOption && flDriverMode != 0) return;
  // The graphical dialog when allowed and a display answers; else the text one.
  bool Gui = flDriverMode == 0 && !flUseTty && flUserInterface && OpenGuiDialog(0);
  if (!Gui) RunTtyDialog(DialogHasUser() && !flGuiTimedOut);
  if (!flCancel) return;
  RemoveJobDataFile();
  // A job its user cancelled ends well; one nobody could answer for failed.
  if (flCancelFault) exit(JobFailStatus(KvFailJob));
  if (flDriverMode == 1 && FilesCnt >= 2) CallGenMultiPrint();
  exit(0);
}

unsigned char flQueueSettingsFailed = 0;

void RunSettingsDialog() {
  flGenSettings = 1;
  if (!flUseTty && OpenGuiDialog(0)) exit(flQueueSettingsFailed ? KvExitFailed : 0);
  RunTtyDialog(isatty(STDIN_FILENO) && !flGuiTimedOut);
  exit(0);
}

// ------------------------------------------------------------ settings texts

static void WriteCPapLines(FILE* pOut);

// The margin value as written: "%f".
static void WriteTextLines(FILE* pOut) {
  static const char* const Names[] = {"MT", "MB", "ML", "MR"};
  for (int i = 0; i < 4; i++) fprintf(pOut, "t %s %f\n", Names[i], double(MarginValue(TfTop + i)));
  fprintf(pOut, "t L %i\n", static_cast<int>(TfLine(TfOrientation)->Value.i));
  fprintf(pOut, "t TS %i\n", static_cast<int>(TfLine(TfTab)->Value.i));
  fprintf(pOut, "t MU %i\n", MarginUnits);
  std::vector<std::string> Fonts = SplitWords(pFontChoices ? pFontChoices : "", ",");
  int f = static_cast<int>(TfLine(TfFontName)->Value.i);
  fprintf(pOut, "t FN %s\n", f >= 0 && f < static_cast<int>(Fonts.size()) ? Fonts[f].c_str() : "Courier");
  fprintf(pOut, "t FS %i\n", FontSizeAt(static_cast<int>(TfLine(TfFontSize)->Value.i)));
}

void TtyWriteSettings(FILE* pOut) {
  if (!pOut) return;
  for (int i = 0; i < TtyFeatureCnt; i++) {
    DialogFeature* f = &features[i];
    if (!f->Keyword || f->Type != FeatureChoice) continue;
    if (TextMenuItem* pLine = FeatureLineOf(f)) f->Current = pLine->Value.i;
    if (PpdOption* o = CurrentOptionOf(f)) fprintf(pOut, "p %s %s\n", f->Keyword, o->Name);
  }
  for (const auto& Kept : KeptEntryLines) fprintf(pOut, "p %s %s\n", Kept.first.c_str(), Kept.second.c_str());
  WriteTextLines(pOut);
  TextMenuItem* c = MainLine(MenuCopies);
  fprintf(pOut, "c Copies %i\n", c ? static_cast<int>(c->Value.i) : 1);
  WriteCPapLines(pOut);
  // A print-to-file name is the one job's: a profile or the queue's
  // settings never divert later jobs into a file.
  SaveUIContraintSettings(pOut, features, TtyFeatureCnt);
  // The job-settings section carries the text parameters in points, on
  // the page chosen.
  SetupAscIIParams();
  SetTextChoices();
  PSInit();
  SavePostscriptSettings(pOut);
}

char* TtySettingsText() {
  char* pText = nullptr;
  size_t Size = 0;
  FILE* pOut = open_memstream(&pText, &Size);
  if (!pOut) return nullptr;
  TtyWriteSettings(pOut);
  fclose(pOut);
  char* pCopy = SaveStr("%s", pText ? pText : "");
  free(pText);
  return pCopy;
}

int TtyWriteQueueSettings(const char* pDirectory) {
  std::string Dir = pDirectory && *pDirectory ? pDirectory : ".";
  std::string Final = Dir + "/.settings";
  std::string Temp = Dir + "/.settings.XXXXXX";
  int Fd = mkstemp(&Temp[0]);
  if (Fd < 0) {
    fprintf(stderr, TtySettingsWriteError, Final.c_str(), strerror(errno));
    return 0;
  }
  fchmod(Fd, 0644);
  FILE* pOut = fdopen(Fd, "w");
  if (!pOut) {
    close(Fd);
    unlink(Temp.c_str());
    return 0;
  }
  TtyWriteSettings(pOut);
  bool Ok = fflush(pOut) == 0 && fsync(Fd) == 0;
  Ok = fclose(pOut) == 0 && Ok;
  if (!Ok || rename(Temp.c_str(), Final.c_str()) != 0) {
    fprintf(stderr, TtySettingsWriteError, Final.c_str(), strerror(errno));
    unlink(Temp.c_str());
    return 0;
  }
  return 1;
}

// Whether the queue database may be written by this user: it is replaced
// whole by rename, so its directory must take a new file, and a database
// made read-only is left alone.
static bool QueDbWritable() {
  std::string Db = std::string(pToolPath ? pToolPath : ".") + "/db/que.xdb";
  if (access(DirPart(Db).c_str(), W_OK | X_OK) != 0) return false;
  return access(Db.c_str(), F_OK) != 0 || access(Db.c_str(), W_OK) == 0;
}

// The profile text as one record of the queue database can hold it under a
// key of KeyLen bytes: whole when it fits, else without its h lines (the
// constraint states, which no reader takes back); empty when even that is
// too long.
static std::string FittingProfile(const char* pText, size_t KeyLen) {
  size_t Max = static_cast<size_t>(ProfileRecordMax) - KeyLen - 1;
  std::string Text = pText;
  if (Text.size() + 1 <= Max) return Text;
  std::string Kept;
  for (const std::string& Line : SplitWords(Text, "\n"))
    if (Line.compare(0, 2, "h ") != 0) Kept += Line + "\n";
  return Kept.size() + 1 <= Max ? Kept : std::string();
}

std::string TtyProfileFailure(const char* pName, const char* pText, int Stored) {
  if (Stored == -1)
    return Format(CatFormat(20, 125, TtyProfileTooLong), pName ? pName : "", pText ? strlen(pText) : 0,
                  ProfileRecordMax);
  if (Stored == -2) return Format(CatFormat(20, 126, TtyProfileNotStored), pName ? pName : "");
  return std::string();
}

int TtyStoreProfile(const char* pName, const char* pText, int Ask) {
  if (!pName || !*pName || !pText || !pPrinterQueue) return 0;
  if (!QueDbWritable()) {
    PostMsg("%s", Format(CatFormat(20, 124, TtyNoQueueDb), pPrinterQueue).c_str());
    return 0;
  }
  char* pKey = SaveStr("%s *%s", pPrinterQueue, pName);
  std::string Fitting = FittingProfile(pText, strlen(pKey));
  if (Fitting.empty()) {
    PutMem(pKey);
    return -1;
  }
  pText = Fitting.c_str();
  char* pOld = static_cast<char*>(GetMem(65536));
  bool Exists = pOld && DbmGetRecord(QueDbName, pKey, pOld) > 0;
  PutMem(pOld);
  int Stored = 0;
  if (!Exists || !Ask || PromptYN("%s", Format(CatFormat(20, 123, TtyProfileExists), pName).c_str())) {
    Stored = DbmPutRecord(QueDbName, pKey, pText, static_cast<int>(strlen(pText)) + 1) ? 1 : -2;
  }
  PutMem(pKey);
  return Stored;
}

// The queues whose saved settings the queue-settings mode edits: the queue
// given with -d, else every queue of the queue database that prints with
// the PPD being edited (the same file name below ppd/).
static std::vector<std::string> SettingsQueues() {
  std::vector<std::string> Queues;
  if (pPrinterQueue && *pPrinterQueue) {
    Queues.emplace_back(pPrinterQueue);
    return Queues;
  }
  const char* pPpd = pPPDFile ? strrchr(pPPDFile, '/') : nullptr;
  pPpd = pPpd ? pPpd + 1 : pPPDFile;
  if (!pPpd || !*pPpd) return Queues;
  char* pKeys = DbmGetRecordList(QueDbName, ",", "");
  for (const std::string& Key : SplitWords(pKeys ? pKeys : "", ",")) {
    // Queue records have keys without blanks.
    if (Key.find(' ') != std::string::npos) continue;
    QueDbEntry Entry;
    if (!GetQueDbEntry(&Entry, Key.c_str())) continue;
    PutMem(Entry.pSettings);
    if (strcmp(Entry.PPDFile, pPpd) == 0) Queues.push_back(Key);
  }
  PutMem(pKeys);
  return Queues;
}

std::string SettingsQueueNames() {
  std::string Names;
  for (const std::string& Queue : SettingsQueues()) Names += (Names.empty() ? "" : ", ") + Queue;
  return Names;
}

char* QueueSettingsText() {
  if (char* pText = GetSavedFileContent(pToolPath, ".settings")) return pText;
  for (const std::string& Queue : SettingsQueues()) {
    QueDbEntry Entry;
    if (GetQueDbEntry(&Entry, Queue.c_str()) && Entry.pSettings) return Entry.pSettings;
  }
  return nullptr;
}

int StoreQueueSettings() {
  std::vector<std::string> Queues = SettingsQueues();
  if (Queues.empty()) return 1;
  char* pText = GetSavedFileContent(pToolPath, ".settings");
  if (!pText) return 0;
  int Stored = 1;
  for (const std::string& Queue : Queues) {
    char* pKey = SaveStr("%s **", Queue.c_str());
    if (!QueDbWritable() || !DbmPutRecord(QueDbName, pKey, pText, static_cast<int>(strlen(pText)) + 1)) {
      fprintf(stderr, TtyQueueSettingsError, Queue.c_str());
      Stored = 0;
    }
    PutMem(pKey);
  }
  PutMem(pText);
  return Stored;
}

int TtySaveSettings(TextMenuDef*, TextMenuItem*) {
  if (flGenSettings) {
    int Saved = TtyWriteQueueSettings(pToolPath) && StoreQueueSettings();
    exit(Saved ? 0 : KvExitFailed);
  }
  char Name[4096];
  std::string Prompt = CatText(25, 1015, TtyProfilePrompt);
  if (!PromptUser(Prompt.c_str(), Name)) return 0;
  Name[ProfileNameMax] = 0;
  if (ValidateEntry(Name, TtyProfileFormat)) return 0;
  char* pText = TtySettingsText();
  std::string Why = TtyProfileFailure(Name, pText, TtyStoreProfile(Name, pText, 1));
  if (!Why.empty()) PostMsg("%s", Why.c_str());
  PutMem(pText);
  TtyUpdateProfileList(&PPMenu);
  return 0;
}

// The value after the first word of a settings line (the line's rest).
static bool LineWords(const char* pLine, std::string* pKey, std::string* pValue) {
  std::vector<std::string> Words = SplitWords(pLine ? pLine : "", " \t\r\n");
  if (Words.size() < 2) return false;
  *pKey = Words[0];
  *pValue = Words[1];
  return true;
}

static void KeepEntryLine(const char* pLine) {
  std::string Keyword, Value;
  if (!LineWords(pLine, &Keyword, &Value) || TtyFindFeature(Keyword.c_str())) return;
  PpdItem* pItem = FetchPpdItemByName(Keyword.c_str());
  if (!pItem || !(pItem->UIType & (UITypeText | UITypeNumber))) return;
  for (auto& Kept : KeptEntryLines)
    if (Kept.first == Keyword) {
      Kept.second = Value;
      return;
    }
  KeptEntryLines.emplace_back(Keyword, Value);
}

void TtySetPpdValue(const char* pLine, int Hide, int Propagate) {
  std::string Keyword, Value;
  if (!LineWords(pLine, &Keyword, &Value)) return;
  DialogFeature* f = TtyFindFeature(Keyword.c_str());
  if (!f || f->flRestricted) return;
  TextMenuItem* t = FeatureLineOf(f);
  PpdItem* pItem = FeatureItem(f);
  if (f->Type == FeatureChoice && pItem && t) {
    int Pos = GetPpdOptionPos(pItem, Value.c_str());
    if (!Pos) return;
    intptr_t v = pItem->UIType == UITypePickMany ? PickManyBit(Pos - 1) : Pos - 1;
    if (Propagate) {
      if (GetPpdStateByName(Keyword.c_str(), Value.c_str()) != 0) return;
      t->PrevValue.i = t->Value.i;
      f->Previous = f->Current;
      t->Default.i = t->Value.i = v;
      f->Current = v;
      ProcessConstraints(f->pMenu, f->Place);
    } else if (t->Value.i != v) {
      t->PrevValue.i = t->Value.i;
      t->Default.i = t->Value.i = v;
      f->Current = v;
    }
  } else if (f->Type == FeatureNumber && t) {
    int n = atoi(Value.c_str());
    f->Previous = f->Current = n;
    t->Default.i = t->Value.i = n;
  } else if (f->Type == FeatureText && t) {
    t->Default.pText = SaveStr("%s", Value.c_str());
  }
  if (Hide && t) {
    t->State = MenuStateHidden;
    f->flRestricted = 1;
  }
}

void TtySetTextValue(const char* pLine) {
  std::string Key, Value;
  if (!LineWords(pLine, &Key, &Value)) return;
  static const char Keys[] = ",MT,MB,ML,MR,L,TS,MU,FS,cMU,FN,";
  int n = FindToken(Key.c_str(), Keys);
  if (n >= 1 && n <= 4) {
    float v = static_cast<float>(atof(Value.c_str()));
    if (!std::isfinite(v) || v < 0) return;
    TfLine(TfTop + n - 1)->Default = TfLine(TfTop + n - 1)->Value = MenuFloatValue(v);
  } else if (n == 5 || n == 6) {
    int Max = n == 5 ? 1 : 3;
    int v = atoi(Value.c_str());
    if (v < 0 || v > Max) return;
    TextMenuItem* t = TfLine(n == 5 ? TfOrientation : TfTab);
    t->Default.i = t->Value.i = v;
  } else if (n == 7) {
    int v = atoi(Value.c_str());
    if (v < 0 || v > 2) return;
    TfLine(TfUnit)->Default.i = TfLine(TfUnit)->Value.i = v;
    MarginUnits = v;
  } else if (n == 8) {
    int v = atoi(Value.c_str());
    if (v < 4 || v > 40) return;
    FontSize = v;
    TfLine(TfFontSize)->Default.i = TfLine(TfFontSize)->Value.i = FontSizeIndex(v);
  } else if (n == 9) {
    int v = atoi(Value.c_str());
    if (v < 0 || v > 2) return;
    TfLine(TfUnit)->Default.i = TfLine(TfUnit)->Value.i = v;
    for (int i = TfTop; i <= TfRight; i++)
      TfLine(i)->Default = TfLine(i)->Value =
          MenuFloatValue(static_cast<float>(ConvertMargin(MarginValue(i), MarginUnits, v)));
    MarginUnits = v;
  } else if (n == 10) {
    // An unknown font keeps the default font.
    int Index = ListIndex(pFontChoices, Value.c_str());
    if (Index >= 0) TfLine(TfFontName)->Default.i = TfLine(TfFontName)->Value.i = Index;
  }
}

// The copy count of a "c Copies n" line, held within the model's range
// (the command line's counts were checked before): a count outside it is
// held at the limit, a word that is no count leaves 1, each with a warning.
static void SetCopiesValue(const char* pLine) {
  if (flLpdCopyCnt) return;
  std::string Key, Value;
  if (!LineWords(pLine, &Key, &Value) || Key != "Copies") return;
  TextMenuItem* c = MainLine(MenuCopies);
  int Min = 1, Max = 999;
  ModelCopyLimits(&Min, &Max);
  int n = CopyCountOf(Value.c_str());
  CopyCnt = n < 0 ? 1 : n < Min ? Min : n > Max ? Max : n;
  if (n != CopyCnt)
    fprintf(stderr, "WARNING: Copies=%s: this printer takes %d to %d copies: %d copies are printed\n", Value.c_str(),
            Min, Max, CopyCnt);
  if (c) c->Default.i = c->Value.i = CopyCnt;
  if (pCopiesF) pCopiesF->Current = CopyCnt;
}

// ------------------------------------------------------------ custom paper

// The custom paper lines of one settings text, applied after its last line
// so that the unit is known whatever the order.
struct CPapLines {
  int Unit = -1;
  std::string Width, Height;
};

// One "C" line (without its first two characters) into pLines.
static void ReadCPapLine(const char* pLine, CPapLines* pLines) {
  std::string Key, Value;
  if (!LineWords(pLine, &Key, &Value)) return;
  if (Key == "CPU") {
    char* pEnd = nullptr;
    long n = strtol(Value.c_str(), &pEnd, 10);
    if (pEnd && !*pEnd && n >= 0 && n <= 2) pLines->Unit = static_cast<int>(n);
  } else if (Key == "CPW") {
    pLines->Width = Value;
  } else if (Key == "CPH") {
    pLines->Height = Value;
  }
}

// A custom paper length text held inside [Min, Max] points in unit Unit:
// the text as given when inside, "%.3f" of the limit when outside, empty
// when it is not a positive number.
static std::string CPapLength(const std::string& Text, int Unit, double MinPt, double MaxPt, bool Limited) {
  char* pEnd = nullptr;
  double v = strtod(Text.c_str(), &pEnd);
  if (Text.empty() || !pEnd || *pEnd || !std::isfinite(v) || v <= 0) return std::string();
  if (!Limited) return Text;
  double Min = CvtFloatFormat(MinPt, 2, Unit), Max = CvtFloatFormat(MaxPt, 2, Unit);
  double Held = FixFloatRange(v, Min, Max);
  if (Held == v) return Text;
  char Buf[64];
  snprintf(Buf, sizeof Buf, "%.3f", Held);
  return Buf;
}

// The custom paper size of the job takes the lines read: a unit of its own
// converts a size kept from before; sizes outside the driver's limits are
// held at them; what is not a number is ignored.
static void ApplyCPapLines(const CPapLines& Lines) {
  if (Lines.Unit < 0 && Lines.Width.empty() && Lines.Height.empty()) return;
  double Limits[4] = {0, 0, 0, 0};
  bool Limited = pModelUMods && ParseCPapMinMax(pModelUMods->CustomPaperMinMax, Limits);
  int Unit = Lines.Unit >= 0 ? Lines.Unit : CPU;
  const std::string* pGiven[2] = {&Lines.Width, &Lines.Height};
  for (int i = 0; i < 2; i++) {
    std::string Text = *pGiven[i];
    if (Text.empty() && pCPapDim[i] && Unit != CPU) {
      char* pEnd = nullptr;
      double v = strtod(pCPapDim[i], &pEnd);
      if (pEnd != pCPapDim[i]) {
        char Buf[64];
        snprintf(Buf, sizeof Buf, "%.3f", CvtFloatFormat(v, CPU, Unit));
        Text = Buf;
      }
    }
    if (Text.empty()) continue;
    std::string Held = CPapLength(Text, Unit, Limits[i], Limits[i + 2], Limited);
    if (Held.empty()) continue;
    PutMem(pCPapDim[i]);
    pCPapDim[i] = SaveStr("%s", Held.c_str());
  }
  CPU = Unit;
}

// The custom paper lines, written with the driver's custom paper and a size.
static void WriteCPapLines(FILE* pOut) {
  if (!pModelUMods || !pModelUMods->CustomPaperMinMax || !pCPapDim[0] || !pCPapDim[1]) return;
  fprintf(pOut, "C CPU %i\nC CPW %s\nC CPH %s\n", CPU, pCPapDim[0], pCPapDim[1]);
}

void TtyRestoreSettings(const char* pText, int Propagate) {
  if (!pText) return;
  CPapLines CPap;
  for (const std::string& Line : SplitWords(pText, "\n")) {
    if (Line.empty()) continue;
    if (Line[0] == '.') break;
    const char* pRest = Line.size() > 2 ? Line.c_str() + 2 : "";
    switch (Line[0]) {
      case 'f':
        // A print-to-file line (of a file saved before) is not taken: only
        // the user of the dialog names a file, for the job at hand.
        break;
      case 'p':
        TtySetPpdValue(pRest, 0, Propagate);
        KeepEntryLine(pRest);
        break;
      case 't':
        TtySetTextValue(pRest);
        break;
      case 'c':
        SetCopiesValue(pRest);
        break;
      case 'C':
        ReadCPapLine(pRest, &CPap);
        break;
      default:
        break;
    }
  }
  ApplyCPapLines(CPap);
}

// ------------------------------------------------------------ profiles

int TtyUpdateProfileList(TextMenuDef*) {
  std::string List = std::string(",") + PrinterDefaultName + "," + QueueDefaultName + ",";
  std::string Text = CatText(20, 122, TtyProfileListHead);
  char* pKeys = DbmGetRecordList(QueDbName, ",", "");
  std::string Prefix = std::string(pPrinterQueue ? pPrinterQueue : "") + " *";
  for (const std::string& Key : SplitWords(pKeys ? pKeys : "", ",")) {
    if (Key.compare(0, Prefix.size(), Prefix) != 0 || Key.size() == Prefix.size()) continue;
    if (Key[Prefix.size()] == '*') continue;
    std::string Name = Key.substr(Prefix.size());
    List += Name + ",";
    Text += ", " + Name;
  }
  PutMem(pKeys);
  PutMem(pProfileList);
  pProfileList = SaveStr("%s", List.c_str());
  static char* pListLine = nullptr;
  PutMem(pListLine);
  pListLine = SaveStr("%s", Text.c_str());
  PPMenuItems[PpList].pLabel = pListLine;
  return 0;
}

int InitPPMenu(TextMenuDef* pMenu) {
  if (!flPPMenuReady) {
    flPPMenuReady = 1;
    PPMenu.pTitle = CatCopy(25, 334, "Printing Profile Menu");
    static const int Kinds[] = {MenuKindLeave, MenuKindLeave, MenuKindLeave, MenuKindCancel, MenuKindText};
    for (int i = 0; i <= PpList; i++) {
      PPMenuItems[i].Kind = Kinds[i];
      PPMenuItems[i].pLabel = const_cast<char*>("");
    }
    const char* const Labels[] = {"Save Settings Profile", "Load Settings Profile", "Delete Settings Profile",
                                  "~c Cancel"};
    for (int i = 0; i < 4; i++) PPMenuItems[i].pLabel = CatCopy(25, 330 + i, Labels[i]);
    PPMenuItems[PpSave].pCallback = TtySaveSettings;
    PPMenuItems[PpLoad].pCallback = TtyPrLoad;
    PPMenuItems[PpDelete].pCallback = TtyPrDelete;
    PPMenuItems[PpCancel].pCallback = TtyOk;
  }
  return TtyUpdateProfileList(pMenu);
}

// Asks for a profile name; its position in pProfileList (0: not listed).
static int AskProfile(std::string* pName) {
  char Line[4096];
  std::string Prompt = CatText(25, 1015, TtyProfilePrompt);
  if (!PromptUser(Prompt.c_str(), Line)) return -1;
  std::string Name = Trim(Line);
  *pName = Name;
  if (Name.empty()) return -1;
  return FindToken(Name.c_str(), pProfileList);
}

// A loaded profile becomes the dialog's choices: the printer defaults, the
// profile's lines over them, every constraint counted afresh from what is
// then chosen (so a line the others exclude moves as a choice would), and
// each menu keeps the result for its Cancel.
static void TtyApplyProfile(const char* pText) {
  MainDefaults(nullptr, nullptr);
  // Every choice starts from its default, also one that the defaults keep
  // (an option with set-default records).
  for (int i = 0; i < TtyFeatureCnt; i++) {
    DialogFeature* f = &features[i];
    PpdItem* pItem = FeatureItem(f);
    TextMenuItem* pLine = FeatureLineOf(f);
    if (f->Type != FeatureChoice || !pItem || !pLine || f->flRestricted || IsProtectedInstall(f)) continue;
    pLine->Value.i = f->Current = DefaultValue(pItem);
  }
  TtyRestoreSettings(pText, 0);
  TtyRecountConstraints();
  HoldBannerLines();
  UpdateTtyUI();
  for (int i = 0; i < TtyFeatureCnt; i++) {
    DialogFeature* f = &features[i];
    TextMenuItem* pLine = FeatureLineOf(f);
    if (f->Type != FeatureChoice || !pLine) continue;
    pLine->Default = pLine->PrevValue = pLine->Value;
    f->Current = f->Previous = pLine->Value.i;
  }
}

int TtyPrLoad(TextMenuDef*, TextMenuItem*) {
  TtyUpdateProfileList(&PPMenu);
  std::string Name;
  int Pos = AskProfile(&Name);
  if (Pos < 0) return 0;
  if (Pos == 0) {
    PostMsg("%s", Format(CatFormat(20, 119, TtyNoProfile), Name.c_str()).c_str());
    return 0;
  }
  if (Pos == 1) {
    MainDefaults(nullptr, nullptr);
    return 0;
  }
  char* pKey = Pos == 2 ? SaveStr("%s **", pPrinterQueue ? pPrinterQueue : "")
                        : SaveStr("%s *%s", pPrinterQueue ? pPrinterQueue : "", Name.c_str());
  char* pBuf = static_cast<char*>(GetMem(65536));
  int Len = pBuf ? DbmGetRecord(QueDbName, pKey, pBuf) : 0;
  PutMem(pKey);
  if (Len > 0) {
    pBuf[Len < 65536 ? Len : 65535] = 0;
    pSettings = SaveStr("%s", pBuf);
    TtyApplyProfile(pSettings);
  }
  PutMem(pBuf);
  return 0;
}

int TtyPrDelete(TextMenuDef*, TextMenuItem*) {
  TtyUpdateProfileList(&PPMenu);
  std::string Name;
  int Pos = AskProfile(&Name);
  if (Pos < 0) return 0;
  if (Pos == 0) {
    PostMsg("%s", Format(CatFormat(20, 119, TtyNoProfile), Name.c_str()).c_str());
  } else if (Pos <= 2) {
    PostMsg("%s", CatText(20, 69, TtyBuiltInProfile).c_str());
  } else if (!QueDbWritable()) {
    PostMsg("%s", Format(CatFormat(20, 124, TtyNoQueueDb), pPrinterQueue ? pPrinterQueue : "").c_str());
  } else {
    PostMsg("%s", Format(CatFormat(20, 120, TtyDeleteProfile), Name.c_str()).c_str());
    char* pKey = SaveStr("%s *%s", pPrinterQueue ? pPrinterQueue : "", Name.c_str());
    DbmDeleteRecord(QueDbName, pKey);
    PutMem(pKey);
    TtyUpdateProfileList(&PPMenu);
  }
  return 0;
}

// ------------------------------------------------------------ options sheet

char* HelpOptions() {
  int Result = pPPDFile ? LoadPpdFile(pPPDFile) : 1;
  if (Result) {
    fprintf(stderr, Result == 1 ? TtyError002 : TtyError003, pPPDFile ? pPPDFile : "Unknown");
    exit(JobFailStatus(KvFailSetup));
  }
  InitMainMenu(&MainMenu);
  std::string Template = std::string(pPrinterPath ? pPrinterPath : ".") + "/OptionsXXXXXX";
  // A name of its own, readable by the user only: the directory is shared.
  int Fd = mkstemp(&Template[0]);
  if (Fd < 0) ErrorMsg(2, JobFailStatus(KvFailSetup), TtyError004, Template.c_str());
  FILE* pOut = fdopen(Fd, "w");
  if (!pOut) {
    close(Fd);
    unlink(Template.c_str());
    ErrorMsg(2, JobFailStatus(KvFailSetup), TtyError004, Template.c_str());
  }
  const char* pModel = GetPpdValue("ModelName");
  std::string Head = CatFormat(20, 165, TtySheetHead);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  fprintf(pOut, Head.c_str(), pModel && *pModel ? pModel : "Brenn printer");
#pragma GCC diagnostic pop
  LoadTranslationHashTable();
  DumpPpdItems(pOut, pMainGroup, 1);
  DumpTranslationItems(pOut);
  if (fclose(pOut) != 0) {
    unlink(Template.c_str());
    ErrorMsg(2, JobFailStatus(KvFailSetup), TtyError004, Template.c_str());
  }
  return SaveStr("%s", Template.c_str());
}

// ------------------------------------------------------------ help

std::string TtyHelpBuf;

static const char TtyHelpTitleFmt[] = "%s Driver Help";
static TextMenuDef HelpMenu = {"", 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0x1C1};
// The link of each numbered help line, in line order.
static std::vector<HtmlAnchor*> HelpLinks;
static std::vector<std::string> HelpLabels;
// The two item arrays the help menu alternates between: the one in use is
// never freed while its menu runs.
static TextMenuItem* pHelpItems[2] = {nullptr, nullptr};
static int HelpItemsTurn = 0;
static char* pHelpPageText = nullptr;

void TtyHelpBuildMenuItems(TextMenuDef* pMenu) {
  HtmlPage* pPage = HtmlCurrentPage();
  std::string Text = pPage && pPage->pText ? pPage->pText : "";
  HelpLinks.clear();
  HelpLabels.clear();
  if (pPage && pPage->pLinks)
    for (void* p = ListWalk(pPage->pLinks, 0); p; p = ListWalk(pPage->pLinks, 1)) {
      HtmlAnchor* a = *static_cast<HtmlAnchor**>(p);
      if (a->Kind != HtmlAnchorHref || a->Start < 0 || a->End > static_cast<int>(Text.size())) continue;
      std::string Label = Text.substr(a->Start, a->End - a->Start);
      if (Label.size() >= 2) Label = Label.substr(1, Label.size() - 2);  // without "<" and ">"
      std::replace(Label.begin(), Label.end(), '\n', ' ');
      HelpLinks.push_back(a);
      HelpLabels.push_back(Label);
    }
  // Old arrays go two turns later, when no menu loop holds them.
  HelpItemsTurn ^= 1;
  PutMem(pHelpItems[HelpItemsTurn]);
  int n = static_cast<int>(HelpLinks.size());
  TextMenuItem* t = NewRec<TextMenuItem>(n + 7);
  pHelpItems[HelpItemsTurn] = t;
  PutMem(pHelpPageText);
  while (!Text.empty() && Text.back() == '\n') Text.pop_back();
  pHelpPageText = SaveStr("%s", Text.c_str());
  t[0].pLabel = pHelpPageText;
  t[0].Kind = MenuKindText;
  for (int i = 0; i < n; i++) {
    t[1 + i].pLabel = const_cast<char*>(HelpLabels[i].c_str());
    t[1 + i].Kind = MenuKindAction;
    t[1 + i].pCallback = TtyHelpGotoLink;
  }
  TextMenuItem* e = &t[1 + n];
  e[0] = TextMenuItem{};
  e[0].pLabel = const_cast<char*>("");
  e[0].Kind = MenuKindActionBar;
  e[0].Value.i = 1;
  e[1].pLabel = const_cast<char*>("");
  e[1].Kind = MenuKindActionBar;
  e[1].Value.i = 3;
  static char* pLabels[3] = {nullptr, nullptr, nullptr};
  if (!pLabels[0]) {
    pLabels[0] = CatCopy(20, 150, "~e Exit Help");
    pLabels[1] = CatCopy(20, 151, "~c Contents");
    pLabels[2] = CatCopy(20, 152, "~b Back");
  }
  e[2].pLabel = pLabels[0];
  e[2].Kind = MenuKindLeave;
  e[2].pCallback = TtyOk;
  e[3].pLabel = pLabels[1];
  e[3].Kind = MenuKindAction;
  e[3].pCallback = TtyHelpContents;
  e[4].pLabel = pLabels[2];
  e[4].Kind = MenuKindAction;
  e[4].pCallback = TtyHelpBack;
  pMenu->pItems = t;
}

int TtyHelpGotoLink(TextMenuDef* pMenu, TextMenuItem* pItem) {
  int i = static_cast<int>(pItem - pMenu->pItems) - 1;
  if (i < 0 || i >= static_cast<int>(HelpLinks.size())) return 1;
  ProcessLink(HelpLinks[i]);
  TtyHelpBuildMenuItems(pMenu);
  return 0;
}

int TtyHelpContents(TextMenuDef* pMenu, TextMenuItem*) {
  HtmlSetHistory(0);
  TtyHelpBuildMenuItems(pMenu);
  return 0;
}

int TtyHelpBack(TextMenuDef* pMenu, TextMenuItem*) {
  if (!HtmlSetHistory(-1)) HtmlSetHistory(0);
  TtyHelpBuildMenuItems(pMenu);
  return 0;
}

void TtyHtmlHelp(const char* pName, const char* pData, const char* pTitle) {
  if (!HtmlHelp(pName, pData)) return;
  static char* pHelpTitle = nullptr;
  if (!pHelpTitle) pHelpTitle = SaveStr("%s", Format(CatFormat(30, 22, TtyHelpTitleFmt), pTitle ? pTitle : TtyMaker).c_str());
  HelpMenu.pTitle = pHelpTitle;
  HelpMenu.Flags = 0x1C1;
  TtyHelpBuildMenuItems(&HelpMenu);
  RunMenu(&HelpMenu, nullptr, 1);
  flExitTextMenu = 0;
}

// The "h" key of the main menu.
static void TtyMenuHelp(TextMenuDef*) { TtyHtmlHelp("dhelp", TtyHelpBuf.c_str(), TtyMaker); }

std::string DialogCatText(int Set, int Number, const char* pEnglish) { return CatText(Set, Number, pEnglish); }
std::string DialogCatFormat(int Set, int Number, const char* pEnglish) { return CatFormat(Set, Number, pEnglish); }
