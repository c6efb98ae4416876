// Option.cc - the driver configuration record of a printer model, the run
// flags that the dialog and banner options decide, and the translation of
// option words into settings lines.
#include "driver/Option.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/Dbm.h"
#include "common/Hash.h"
#include "common/KvaCommonUtils.h"
#include "common/List.h"
#include "common/MainUtils.h"
#include "common/NlsUtils.h"
#include "common/MemMgr.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "common/TextMenu.h"
#include "driver/PageSet.h"
#include "driver/ParsePpd.h"
#include "driver/TtyFeature.h"
#include "driver/TtyJob.h"

const char UnixModsList[] =
    ",Model,ModelName,AppSocket,PSW,BSF,Key,JobOwner,JobName,LprQue,BannerAtEnd,NumCopies,"
    "DuplexList,StapleList,Collator,Offset,Account,JobTypeSecure,JobTypeDelay,KVAUpgrade,Hide,"
    "UEL,Picture,IconInstOptHCF,IconInstOptFax,IconInstOptFinisher,IconInstOptDuplex,"
    "IconInstOptMailbox,IconInstOptEnvTray,IconInstOptExtraTray1,IconInstOptExtraTray2,"
    "IconInstOptExtraTrays,IconInstOptMBF,IconJobType,IconResolution,IconDuplex,IconMediaType,"
    "IconMediaColor,IconCoverType,IconCoverColor,IconJog,IconDraft,IconBanner,IconStapling,"
    "IconCollate,IconInterleave,IconHolePunch,IconFoldOptions,PJLFeatureList,PrePJLFeatureList,"
    "PostPJLFeatureList,HeadFeatureList,PreHeadFeatureList,PostHeadFeatureList,PreFeatureList,"
    "PostFeatureList,OffSet,KVFaxCreditCard,KVFaxJobOwner,KVFaxJobName,KVFaxSendTime,"
    "KVFaxDestination,PPDKeyMods,PrePJLUICode,PreHdrUICode,PreBodyUICode,OptionHideList,"
    "DisableCustomBanner,ProcessConstraints,SecurePwdFmt,TtySecurePwdFmt,ProofPwdUI,PostJobCode,"
    "EndOfLPDJobCode,EndOfLocalDeviceCode,BPDefInpSlotUI,BPIgnoreUIList,SecurePwdLenRange,"
    "ControlFileOrder,CustomPaperMinMax,CustomPaperFormat,ValidateCPapSizes,CopyCountFormat,"
    "TtyCopyCountFormat,PSFontList,JobAccountingFormat,";

UnixMods* pModelUMods = nullptr;

// The field of each keyword, indexed by keyword number - 1. The reserved
// field after UEL has no keyword and so no entry here.
static char* UnixMods::*const UnixModsFields[] = {
    &UnixMods::Model,
    &UnixMods::ModelName,
    &UnixMods::AppSocket,
    &UnixMods::PSW,
    &UnixMods::BSF,
    &UnixMods::Key,
    &UnixMods::JobOwner,
    &UnixMods::JobName,
    &UnixMods::LprQue,
    &UnixMods::BannerAtEnd,
    &UnixMods::NumCopies,
    &UnixMods::DuplexList,
    &UnixMods::StapleList,
    &UnixMods::Collator,
    &UnixMods::Offset,
    &UnixMods::Account,
    &UnixMods::JobTypeSecure,
    &UnixMods::JobTypeDelay,
    &UnixMods::KVAUpgrade,
    &UnixMods::Hide,
    &UnixMods::UEL,
    &UnixMods::Picture,
    &UnixMods::IconInstOptHCF,
    &UnixMods::IconInstOptFax,
    &UnixMods::IconInstOptFinisher,
    &UnixMods::IconInstOptDuplex,
    &UnixMods::IconInstOptMailbox,
    &UnixMods::IconInstOptEnvTray,
    &UnixMods::IconInstOptExtraTray1,
    &UnixMods::IconInstOptExtraTray2,
    &UnixMods::IconInstOptExtraTrays,
    &UnixMods::IconInstOptMBF,
    &UnixMods::IconJobType,
    &UnixMods::IconResolution,
    &UnixMods::IconDuplex,
    &UnixMods::IconMediaType,
    &UnixMods::IconMediaColor,
    &UnixMods::IconCoverType,
    &UnixMods::IconCoverColor,
    &UnixMods::IconJog,
    &UnixMods::IconDraft,
    &UnixMods::IconBanner,
    &UnixMods::IconStapling,
    &UnixMods::IconCollate,
    &UnixMods::IconInterleave,
    &UnixMods::IconHolePunch,
    &UnixMods::IconFoldOptions,
    &UnixMods::PJLFeatureList,
    &UnixMods::PrePJLFeatureList,
    &UnixMods::PostPJLFeatureList,
    &UnixMods::HeadFeatureList,
    &UnixMods::PreHeadFeatureList,
    &UnixMods::PostHeadFeatureList,
    &UnixMods::PreFeatureList,
    &UnixMods::PostFeatureList,
    &UnixMods::OffSet,
    &UnixMods::KVFaxCreditCard,
    &UnixMods::KVFaxJobOwner,
    &UnixMods::KVFaxJobName,
    &UnixMods::KVFaxSendTime,
    &UnixMods::KVFaxDestination,
    &UnixMods::PPDKeyMods,
    &UnixMods::PrePJLUICode,
    &UnixMods::PreHdrUICode,
    &UnixMods::PreBodyUICode,
    &UnixMods::OptionHideList,
    &UnixMods::DisableCustomBanner,
    &UnixMods::ProcessConstraints,
    &UnixMods::SecurePwdFmt,
    &UnixMods::TtySecurePwdFmt,
    &UnixMods::ProofPwdUI,
    &UnixMods::PostJobCode,
    &UnixMods::EndOfLPDJobCode,
    &UnixMods::EndOfLocalDeviceCode,
    &UnixMods::BPDefInpSlotUI,
    &UnixMods::BPIgnoreUIList,
    &UnixMods::SecurePwdLenRange,
    &UnixMods::ControlFileOrder,
    &UnixMods::CustomPaperMinMax,
    &UnixMods::CustomPaperFormat,
    &UnixMods::ValidateCPapSizes,
    &UnixMods::CopyCountFormat,
    &UnixMods::TtyCopyCountFormat,
    &UnixMods::PSFontList,
    &UnixMods::JobAccountingFormat,
};
static_assert(std::size(UnixModsFields) == UnixModsKeywordCnt);

enum { UnixModsControlFileOrder = 78 };

// The catalogue that holds the records, by its name below the db directory.
static const char EngPrtStrName[] = "en_US/PrtString";
// Never reload and never write: the driver records are read-only for a run.
static const int EngPrtStrFlags = DbTNoReload | DbTNoWrite;

static const std::string_view ItemStart = ".sppditem ";
static const std::string_view ItemEnd = ".eppditem";

static UnixMods ModelUMods;               // the one record of the process
static DbTHandle* pUnixModsDB = nullptr;  // opened on first fetch, kept

// A NUL-terminated GetMem copy of Text.
static char* CopyText(std::string_view Text) {
  char* p = static_cast<char*>(GetMem(Text.size() + 1));
  if (p && !Text.empty()) memcpy(p, Text.data(), Text.size());
  return p;
}

// Frees every field of the record, the reserved one included, and nulls it.
static void ClearUnixMods(UnixMods* pMods) {
  for (char* UnixMods::*Field : UnixModsFields) {
    if (pMods->*Field) PutMem(pMods->*Field);
    pMods->*Field = nullptr;
  }
  if (pMods->Reserved) PutMem(pMods->Reserved);
  pMods->Reserved = nullptr;
}

// The record of the PPD file pPpdPath (key: file name without directory and
// extension) as a GetMem buffer of the record's own size plus a NUL, with its
// text length in *pLen; null when the PPD name is empty or there is no
// record. The record's stored size decides the buffer, never a guess.
static char* ReadModelRecord(DbTHandle* pDB, const char* pPpdPath, size_t* pLen) {
  *pLen = 0;
  if (!pDB || !pPpdPath || !*pPpdPath) return nullptr;
  std::string Key = StripPathExt(pPpdPath);
  if (Key.empty()) return nullptr;
  int Size = DbmTGetRecordSize(pDB, Key.c_str());
  if (Size <= 0) return nullptr;
  char* pRecord = static_cast<char*>(GetMem(static_cast<size_t>(Size) + 1));
  if (!pRecord) return nullptr;
  int Got = DbmTGetRecord(pDB, Key.c_str(), pRecord);
  if (Got <= 0 || Got > Size) {
    PutMem(pRecord);
    return nullptr;
  }
  // A stored text ends with its NUL; the text is what comes before it.
  *pLen = strnlen(pRecord, static_cast<size_t>(Got));
  return pRecord;
}

// End of the value that starts at ValueStart: the next ".eppditem"; when the
// marker is missing, the start of the next item or, failing that, the end of
// the record, so that a broken item never swallows the items after it.
// *pNext is where the scan goes on (npos: nothing more to read).
static size_t FindValueEnd(std::string_view Text, size_t ValueStart, size_t* pNext) {
  size_t End = Text.find(ItemEnd, ValueStart);
  size_t NextItem = Text.find(ItemStart, ValueStart);
  if (End != std::string_view::npos && (NextItem == std::string_view::npos || End < NextItem)) {
    *pNext = End + ItemEnd.size();
    return End;
  }
  *pNext = NextItem;
  return NextItem == std::string_view::npos ? Text.size() : NextItem;
}

// Stores Value in the field of keyword Number (1..85); a second item of the
// same keyword replaces the first.
static void SetUnixModsField(UnixMods* pMods, int Number, std::string_view Value) {
  // The control file order is one line: it loses the line feed of its item.
  if (Number == UnixModsControlFileOrder && !Value.empty() && Value.back() == '\n') Value.remove_suffix(1);
  char* UnixMods::*Field = UnixModsFields[Number - 1];
  if (pMods->*Field) PutMem(pMods->*Field);
  pMods->*Field = CopyText(Value);
}

// Fills the record from the items of Text. Items of unknown keywords are
// skipped; a keyword line without its line feed ends the scan.
static void ParseUnixMods(UnixMods* pMods, std::string_view Text) {
  size_t Pos = Text.find(ItemStart);
  while (Pos != std::string_view::npos) {
    size_t KeyStart = Pos + ItemStart.size();
    size_t Lf = Text.find('\n', KeyStart);
    if (Lf == std::string_view::npos) return;
    std::string Keyword(Text.substr(KeyStart, Lf - KeyStart));
    size_t Next = std::string_view::npos;
    size_t ValueEnd = FindValueEnd(Text, Lf + 1, &Next);
    int Number = FindToken(Keyword.c_str(), UnixModsList);
    if (Number >= 1 && Number <= UnixModsKeywordCnt)
      SetUnixModsField(pMods, Number, Text.substr(Lf + 1, ValueEnd - (Lf + 1)));
    Pos = Next == std::string_view::npos ? Next : Text.find(ItemStart, Next);
  }
}

UnixMods* FetchUnixMods(const char* pPpdPath) {
  pModelUMods = &ModelUMods;
  ClearUnixMods(pModelUMods);
  if (!pUnixModsDB) pUnixModsDB = DbTOpen(EngPrtStrName, EngPrtStrFlags);
  size_t Len = 0;
  char* pRecord = ReadModelRecord(pUnixModsDB, pPpdPath, &Len);
  if (!pRecord) return pModelUMods;
  ParseUnixMods(pModelUMods, std::string_view(pRecord, Len));
  PutMem(pRecord);
  return pModelUMods;
}

char* GetPPDModelValue(const char* pKeyword) {
  if (!pKeyword || !pModelUMods) return nullptr;
  int Number = FindToken(pKeyword, UnixModsList);
  // Only code values and icons are handed out by name; the model's own
  // settings (Model .. UEL) are read from the record directly.
  if (Number < UnixModsFirstCodeValue || Number > UnixModsKeywordCnt) return nullptr;
  const char* pValue = pModelUMods->*UnixModsFields[Number - 1];
  return pValue ? CopyText(pValue) : nullptr;
}

// Value of the first item named exactly pName in Text (the keyword line must
// end right after the name), leading blanks, tabs and line feeds skipped.
static bool FindItemValue(std::string_view Text, std::string_view Name, std::string_view* pValue) {
  std::string Line = std::string(ItemStart) + std::string(Name);
  for (size_t Pos = Text.find(Line); Pos != std::string_view::npos; Pos = Text.find(Line, Pos + 1)) {
    size_t After = Pos + Line.size();
    if (After < Text.size() && !strchr(" \t\r\n", Text[After])) continue;
    size_t ValueStart = After;
    while (ValueStart < Text.size() && strchr(" \t\r\n", Text[ValueStart])) ValueStart++;
    size_t Next = 0;
    size_t ValueEnd = FindValueEnd(Text, ValueStart, &Next);
    *pValue = Text.substr(ValueStart, ValueEnd - ValueStart);
    return true;
  }
  return false;
}

char* FetchUnixModItem(const char* pName) {
  if (!pName || !*pName || !pPpdFileName) return nullptr;
  // Its own short-lived handle, loaded once: the size and the record read
  // below then come from the same contents.
  DbTHandle* pDB = DbTOpen(EngPrtStrName, DbTNoReload);
  if (!pDB) return nullptr;
  size_t Len = 0;
  char* pRecord = ReadModelRecord(pDB, pPpdFileName, &Len);
  DbTClose(pDB);
  if (!pRecord) return nullptr;
  std::string_view Value;
  char* pResult = nullptr;
  if (FindItemValue(std::string_view(pRecord, Len), pName, &Value)) pResult = CopyText(Value);
  PutMem(pRecord);
  return pResult;
}

void ModelCopyLimits(int* pMin, int* pMax) {
  int Min = 1, Max = 999;
  UnixMods* m = pModelUMods;
  int a = 0, b = 0;
  if (m && m->TtyCopyCountFormat && sscanf(m->TtyCopyCountFormat, "%*c(%d,%d)", &a, &b) == 2 && a <= b) {
    Min = a;
    Max = b;
  } else if (m && m->CopyCountFormat && sscanf(m->CopyCountFormat, "%*c%d,%d", &a, &b) == 2 && a <= b) {
    Min = a;
    Max = b;
  }
  int PpdMax = CopyCountOf(GetPpdValue("cupsMaxCopies"));
  if (PpdMax >= Min && PpdMax < Max) Max = PpdMax;
  if (Min < 1) Min = 1;
  if (Max < Min) Max = Min;
  *pMin = Min;
  *pMax = Max;
}

void SetDriverConfiguration() {
  if (flRelayOption) flFeatures = 0;
  switch (flBannerPageOption) {
    case 0:
      flBannerPage = 0;
      break;
    case 2:
      flBannerPage = 1;
      break;
  }
  // A model that disables custom banners prints none, whoever asked; a
  // banner wanted at the end is not printed first as well.
  if (pModelUMods && pModelUMods->DisableCustomBanner) flBannerPage = 0;
  flBegBannerPage = flBannerPage && !flEndBannerPage;
  switch (flUserInterfaceOption) {
    case 0:
      flUserInterface = 0;
      break;
    case 2:
      if (!flUserInterface) flUserInterface = 1;
      break;
  }
}

// ------------------------------------------------------ option translation

unsigned char flNUP = 0;
unsigned char flManPage = 0;
unsigned char flAsciiLatinEncoding = 1;
unsigned char flDirect = 0;
unsigned char flAutoFormat = 0;
float LineSpace = 0.0f;
char* pCmdFontName = nullptr;
unsigned char flSecure = 0;
unsigned char flDoSecurePasswd = 0;
unsigned char flCancel = 0;
unsigned char flCancelFault = 0;
char* pPassword1 = nullptr;
char* pPassword2 = nullptr;
List* pFeatureOptions = nullptr;
char* pFeatureSettings = nullptr;
HashTable* pTranslations = nullptr;

const char* const pCoreTranslations =
    "Copies = .C\n"
    "Portrait: .L=0\n"
    "Landscape: .L=1\n"
    "landscape: .L=1\n"
    "TabSize/Tab Size = .TS\n"
    "TopMargin/Top Margin = .MT\n"
    "BottomMargin/Bottom Margin = .MB\n"
    "LeftMargin/Left Margin = .ML\n"
    "RightMargin/Right Margin = .MR\n"
    "MarginUnits/Margin Units = .MU\n"
    "FontSize/Font Size = .FS\n"
    "LineSpace/Line Spacing = .LS\n"
    "AutoFormat/Auto Format = .AF\n"
    "BestFit/Scale image to nearest available size = NearestScale\n";

// The translation table has at least this many slots.
static const int TranslationSlots = 1000;
// The stacks start with room for this many entries.
static const int StackEntries = 20;

// Text settings that ConvertFeature knows, by their position.
static const char TextSettingList[] = ",.MT,.MB,.ML,.MR,.L,.TS,.MU,.FS,.C,.LS,.AF,..Sec,";
enum { TsMT = 1, TsMB, TsML, TsMR, TsL, TsTS, TsMU, TsFS, TsC, TsLS, TsAF, TsSec };

// Margin units of a ".MU" value, by index.
static const char MarginUnitList[] = ",Inches,Centimeters,Points,";

// Messages of this module.
static const char OptionError001[] =
    "ERROR: the secure job's password is not valid; the job is cancelled\n";
static const char OptionWarning001[] = "WARNING: -o%s: the printer has nothing that fits; it is left out\n";

static ByteStack* pPendingWords = nullptr;  // words still to resolve, top first
static ByteStack* pUsedNames = nullptr;     // names resolved for the current word
static std::string NvName, NvValue;          // the pair GetNV hands out
static FeatureNV NvPair;
// Set when GetNV passed a secure-job password on, so the option list drops it.
static unsigned char flTookPassword = 0;

// ------------------------------------------------------------ byte stack

ByteStack* NewStack(int Count, int Size) {
  ByteStack* pStack = NewRec<ByteStack>();
  if (!pStack) return nullptr;
  if (Count < 1) Count = 1;
  if (Size < 1) Size = 1;
  pStack->IndexSize = Count;
  pStack->pIndex = NewRec<int>(Count);
  pStack->AreaSize = Count * Size;
  pStack->pArea = static_cast<char*>(GetMem(pStack->AreaSize));
  if (!pStack->pIndex || !pStack->pArea) {
    FreeStack(pStack);
    return nullptr;
  }
  return pStack;
}

void FreeStack(ByteStack* pStack) {
  if (!pStack) return;
  PutMem(pStack->pArea);
  PutMem(pStack->pIndex);
  PutMem(pStack);
}

int PushStack(ByteStack* pStack, const char* pData, int Length) {
  if (!pStack || !pData) return 0;
  if (Length < 0) Length = static_cast<int>(strlen(pData));
  if (pStack->Count == pStack->IndexSize) {
    int* pIndex = static_cast<int*>(AdjustMem(pStack->pIndex, sizeof(int) * pStack->IndexSize * 2));
    if (!pIndex) return 0;
    pStack->pIndex = pIndex;
    pStack->IndexSize *= 2;
  }
  int Need = pStack->AreaUsed + Length + 1;
  if (Need > pStack->AreaSize) {
    int Size = pStack->AreaSize * 2 > Need ? pStack->AreaSize * 2 : Need;
    char* pArea = static_cast<char*>(AdjustMem(pStack->pArea, Size));
    if (!pArea) return 0;
    pStack->pArea = pArea;
    pStack->AreaSize = Size;
  }
  memcpy(pStack->pArea + pStack->AreaUsed, pData, Length);
  pStack->pArea[pStack->AreaUsed + Length] = 0;
  pStack->pIndex[pStack->Count++] = pStack->AreaUsed;
  pStack->AreaUsed = Need;
  return 1;
}

char* PopStack(ByteStack* pStack) {
  if (!pStack || pStack->Count == 0) return nullptr;
  int Offset = pStack->pIndex[--pStack->Count];
  pStack->AreaUsed = Offset;
  return pStack->pArea + Offset;
}

int FindStackItem(const ByteStack* pStack, const char* pData) {
  if (!pStack || !pData) return 0;
  for (int i = 0; i < pStack->Count; i++)
    if (strcmp(pStack->pArea + pStack->pIndex[i], pData) == 0) return 1;
  return 0;
}

// Empties a stack, making it first when needed. 0 without memory.
static int ResetStack(ByteStack** ppStack) {
  if (!*ppStack) *ppStack = NewStack(StackEntries, 32);
  if (!*ppStack) return 0;
  (*ppStack)->Count = 0;
  (*ppStack)->AreaUsed = 0;
  return 1;
}

// ------------------------------------------------------ program options

// Splits Word at its first "=" into *pName and *pValue; false without one.
static bool SplitNameValue(std::string_view Word, std::string* pName, std::string* pValue) {
  size_t Eq = Word.find('=');
  *pName = std::string(Word.substr(0, Eq));
  *pValue = Eq == std::string_view::npos ? std::string() : std::string(Word.substr(Eq + 1));
  return Eq != std::string_view::npos;
}

static void SetText(char** ppText, const char* pValue) {
  if (*ppText) PutMem(*ppText);
  *ppText = pValue ? SaveStr("%s", pValue) : nullptr;
}

// The secure-job password: both entries, asked no more.
static void TakePassword(const char* pValue) {
  SetText(&pPassword1, pValue);
  SetText(&pPassword2, pValue);
  flDoSecurePasswd = 0;
  flSecure = 1;
}

static const char OptionWarnPageSet[] =
    "WARNING: option %s=%s ignored: pages are given as 1-3,7; 1, 2 or 4 per sheet; order normal or reverse\n";

static bool IsWord(const std::string& Name, const char* pWord) { return strcasecmp(Name.c_str(), pWord) == 0; }

int TranslateOption(const char* pWord, const char* pValue) {
  if (!pWord || !*pWord) return 0;
  std::string Name = pWord, Value;
  bool HasValue = pValue != nullptr;
  if (pValue)
    Value = pValue;
  else
    HasValue = SplitNameValue(pWord, &Name, &Value);
  // The pages of each document: page-ranges=, number-up=, outputorder=.
  if (HasValue) {
    int Taken = TakePageSetWord(&JobPages, (Name + "=" + Value).c_str());
    if (Taken < 0) fprintf(stderr, OptionWarnPageSet, Name.c_str(), Value.c_str());
    if (Taken) return 1;
  }
  static const unsigned char NupValues[] = {2, 4, 6, 8, 9, 16};
  static const char* const NupWords[] = {"Nup2", "Nup4", "Nup6", "Nup8", "Nup9", "Nup16"};
  for (size_t i = 0; i < std::size(NupWords); i++)
    if (IsWord(Name, NupWords[i])) {
      flNUP = NupValues[i];
      return 1;
    }
  if (IsWord(Name, "yb") || IsWord(Name, "Banner")) {
    flBegBannerPage = flBannerPage = 1;
    flBannerPageOption = 2;
  } else if (IsWord(Name, "nb") || IsWord(Name, "NoBanner")) {
    flBegBannerPage = flBannerPage = flBannerPageOption = 0;
  } else if (IsWord(Name, "relay")) {
    flRelayOption = 1;
  } else if (IsWord(Name, "Display")) {
    // A spooled job never opens a window, least of all on another host.
    if (HasValue && !Value.empty() && flDriverMode == 0) {
      setenv("DISPLAY", Value.c_str(), 1);
      flUserInterfaceOption = 2;
    }
  } else if (IsWord(Name, "Ui")) {
    flUserInterfaceOption = 2;
  } else if (IsWord(Name, "NoUi")) {
    flUserInterfaceOption = 0;
  } else if (IsWord(Name, "Options")) {
    flHelpOptions = 1;
  } else if (IsWord(Name, "Man")) {
    flManPage = 1;
  } else if (IsWord(Name, "FontEncoding")) {
    if (!HasValue || IsWord(Value, "Latin"))
      flAsciiLatinEncoding = 1;
    else if (IsWord(Value, "US"))
      flAsciiLatinEncoding = 0;
  } else if (IsWord(Name, "US")) {
    flAsciiLatinEncoding = 0;
  } else if (IsWord(Name, "Latin")) {
    flAsciiLatinEncoding = 1;
  } else if (IsWord(Name, "Direct")) {
    flDirect = 1;
  } else if (IsWord(Name, "Secure")) {
    // Not handled: the word goes on to select the secure job type.
    if (HasValue && !Value.empty())
      TakePassword(Value.c_str());
    else
      flDoSecurePasswd = 1;
    return 0;
  } else if (IsWord(Name, "s")) {
    if (!Value.empty()) SetText(&pSFn, Value.c_str());
  } else if (IsWord(Name, "FontName")) {
    SetText(&pCmdFontName, Value.empty() ? nullptr : Value.c_str());
  } else if (IsWord(Name, "FontSize")) {
    int Size = atoi(Value.c_str());
    if (Size >= 4 && Size <= 40) CmdFontSize = Size;
  } else if (IsWord(Name, "UserName")) {
    // The owner is checked with -u's rules once the run mode is known. A
    // spooler names the owner itself: an option never does.
    if (flDriverMode != 0)
      fprintf(stderr, "WARNING: option UserName ignored: the spooler names the job's owner\n");
    else if (!Value.empty())
      SetText(&pPerson, Value.c_str());
  } else {
    return 0;
  }
  return 1;
}

void AddFeatureOption(const char* pWord) {
  if (!pWord || !*pWord) return;
  if (!pFeatureOptions) pFeatureOptions = ListCreate();
  std::string Word = pWord;
  // The password was taken by TranslateOption; the list keeps the bare word.
  if (strncasecmp(pWord, "Secure=", 7) == 0) Word.resize(6);
  ListPushItem(pFeatureOptions, Word.c_str(), static_cast<int>(Word.size()) + 1);
}

void AddCommandLineOption(char* pWord) {
  if (!pWord || !*pWord) return;
  if (!TranslateOption(pWord, nullptr)) AddFeatureOption(pWord);
  if (strncasecmp(pWord, "Secure=", 7) == 0)
    for (char* p = pWord + 7; *p; p++) *p = 'x';
}

void AddOptions(const char* pText) {
  if (!pText) return;
  for (const std::string& Word : SplitWords(pText, " \t\r\n"))
    if (!TranslateOption(Word.c_str(), nullptr)) AddFeatureOption(Word.c_str());
}

// ------------------------------------------------------ translation table

std::string GenOptionName(const char* pKeyword, const char* pOption) {
  if (!pKeyword || !pOption) return std::string();
  if (strcmp(pOption, "None") != 0) return pOption;
  const char* pRest = pKeyword;
  if (strncmp(pRest, "BRN", 3) == 0)
    pRest += 3;
  else if (strncmp(pRest, "BR", 2) == 0)
    pRest += 2;
  return std::string("No") + pRest;
}

static void FreeTranslationText(Translation* pEntry) {
  PutMem(pEntry->ShortName);
  PutMem(pEntry->Description);
  PutMem(pEntry->Text);
  pEntry->ShortName = pEntry->Description = pEntry->Text = nullptr;
}

// Adds the entry Name, or replaces one made from a translation file. 1 when
// stored.
static int PutTranslation(const std::string& Name, int Kind, PpdItem* pItem, const char* pShort,
                          const char* pDescription, const std::string& Text) {
  if (!pTranslations || Name.empty()) return 0;
  Translation* pOld = static_cast<Translation*>(FindHashNode(pTranslations, Name.c_str()));
  if (pOld && pOld->Kind != TrlFileMacro && pOld->Kind != TrlFileAlias) return 0;
  if (pOld) FreeTranslationText(pOld);
  Translation Entry = {};
  Entry.pItem = pItem;
  Entry.Kind = Kind;
  Entry.ShortName = pShort ? SaveStr("%s", pShort) : nullptr;
  Entry.Description = pDescription && *pDescription ? SaveStr("%s", pDescription) : nullptr;
  Entry.Text = SaveStr("%s", Text.c_str());
  if (!PushHashNode(pTranslations, Name.c_str(), &Entry, sizeof Entry)) {
    FreeTranslationText(&Entry);
    return 0;
  }
  return 1;
}

static bool IsMacroChar(char c, char Extra) {
  return isalnum(static_cast<unsigned char>(c)) || c == Extra;
}

// The words of a macro value separated by single blanks: runs of letters,
// digits and Extra; an "=" right after a word joins it with the next word.
static std::string NormaliseMacro(std::string_view Value, char Extra) {
  std::string Out;
  size_t i = 0;
  while (i < Value.size()) {
    if (!IsMacroChar(Value[i], Extra)) {
      i++;
      continue;
    }
    if (!Out.empty()) Out += ' ';
    while (i < Value.size()) {
      while (i < Value.size() && IsMacroChar(Value[i], Extra)) Out += Value[i++];
      if (i + 1 < Value.size() && Value[i] == '=' && IsMacroChar(Value[i + 1], Extra)) {
        Out += Value[i++];
        continue;
      }
      break;
    }
  }
  return Out;
}

static std::string Trim(std::string_view Text) {
  size_t Start = Text.find_first_not_of(" \t\r\n");
  if (Start == std::string_view::npos) return std::string();
  size_t End = Text.find_last_not_of(" \t\r\n");
  return std::string(Text.substr(Start, End - Start + 1));
}

// One definition line (comment already removed). 1 when an entry was stored.
static int LoadTranslationLine(std::string_view Line, int Base) {
  size_t Sep = Line.find(':');
  if (Sep == std::string_view::npos) Sep = Line.find('=');
  if (Sep == std::string_view::npos) return 0;
  bool Macro = Line[Sep] == ':';
  std::string_view NamePart = Line.substr(0, Sep);
  std::string Description;
  size_t Slash = NamePart.find('/');
  if (Slash != std::string_view::npos) {
    Description = Trim(NamePart.substr(Slash + 1));
    NamePart = NamePart.substr(0, Slash);
  }
  std::vector<std::string> Names = SplitWords(NamePart, " \t\r");
  if (Names.empty()) return 0;
  std::string_view Value = Line.substr(Sep + 1);
  std::string Text;
  if (Macro) {
    Text = NormaliseMacro(Value, Base == TrlCoreMacro ? '.' : '-');
  } else {
    std::vector<std::string> Words = SplitWords(Value, " \t\r");
    if (!Words.empty()) Text = Words[0];
  }
  if (Text.empty()) return 0;
  return PutTranslation(Names[0], Macro ? Base : Base + 1, nullptr, nullptr, Description.c_str(), Text);
}

int LoadTranslations(const char* pText, int Base) {
  if (!pText || !pTranslations) return 0;
  int Count = 0;
  for (const std::string& Line : SplitWords(pText, "\n"))
    Count += LoadTranslationLine(std::string_view(Line).substr(0, Line.find('#')), Base);
  return Count;
}

// Loads "<tool>/trl/<name>.trl" with base 0 when the file exists.
static void LoadTranslationFile(const std::string& Name) {
  char* pText = GetSavedFileContent(pToolPath ? pToolPath : ".", ("trl/" + Name + ".trl").c_str());
  if (!pText) return;
  LoadTranslations(pText, TrlFileMacro);
  PutMem(pText);
}

// The PPD options of the tree, first name wins.
static void LoadPpdTranslations() {
  // Without any dialog the driver may bar some choices from the command line.
  char* pDisabled = flUserInterface ? nullptr : FetchUnixModItem("DisabledCmdLineOpts");
  std::vector<std::string> Disabled = SplitWords(pDisabled ? pDisabled : "", " \t\r\n,");
  PutMem(pDisabled);
  const char* pExclude = HasToolConfig() ? nullptr : ",InstallableOptions,";
  for (PpdNode* pNode = WalkPpdTable(UITypePickOne | UITypeBoolean, 0, pExclude); pNode;
       pNode = WalkPpdTable(UITypePickOne | UITypeBoolean, 1, pExclude)) {
    PpdItem* pItem = static_cast<PpdItem*>(pNode);
    if (!pItem->Name || strcmp(pItem->Name, "PageRegion") == 0) continue;
    for (int i = 0; i < pItem->OptionCnt; i++) {
      const char* pOption = pItem->pOptions[i].Name;
      if (!pOption) continue;
      std::string Dotted = std::string(pItem->Name) + "." + pOption;
      bool Barred = false;
      for (const std::string& Word : Disabled) Barred |= Word == Dotted;
      if (Barred) continue;
      std::string Name = GenOptionName(pItem->Name, pOption);
      if (Name.empty() || FindHashNode(pTranslations, Name.c_str())) continue;
      std::string Short;
      if (const char* pUnder = strchr(pOption, '_')) Short.assign(pOption, pUnder - pOption);
      PutTranslation(Name, TrlPpdOption, pItem, Short.empty() ? nullptr : Short.c_str(), nullptr,
                     std::string(pItem->Name) + "=" + pOption);
      if (!Short.empty() && !FindHashNode(pTranslations, Short.c_str()))
        PutTranslation(Short, TrlCoreAlias, nullptr, nullptr, nullptr, Name);
    }
  }
}

// Slots for the table: room for every option word twice over.
static int TranslationTableSize() {
  int Options = 0;
  for (PpdNode* pNode = WalkPpdTable(UITypePickOne | UITypeBoolean, 0, nullptr); pNode;
       pNode = WalkPpdTable(UITypePickOne | UITypeBoolean, 1, nullptr))
    Options += static_cast<PpdItem*>(pNode)->OptionCnt;
  return Options * 2 + 200 > TranslationSlots ? Options * 2 + 200 : TranslationSlots;
}

void LoadTranslationHashTable() {
  if (pTranslations) return;
  pTranslations = NewHashTable(TranslationTableSize(), HashKeyString);
  if (!pTranslations) return;
  LoadPpdTranslations();
  LoadTranslations(pCoreTranslations, TrlCoreMacro);
  LoadTranslationFile("common");
  if (pPpdFileName) {
    char* pModel = StripPathExt(pPpdFileName);
    if (pModel && *pModel) LoadTranslationFile(pModel);
  }
}

void FreeTranslations() {
  if (pTranslations) {
    int Index = 0;
    while (Translation* pEntry = static_cast<Translation*>(WalkHashTable(pTranslations, &Index, 0)))
      FreeTranslationText(pEntry);
    Index = 0;
    while (HashSlot* pSlot = static_cast<HashSlot*>(WalkHashTable(pTranslations, &Index, 1))) {
      std::string Key = pSlot->pKey;
      PopHashNode(pTranslations, Key.c_str(), 1);
    }
    PutMem(pTranslations);
    pTranslations = nullptr;
  }
  FreeStack(pPendingWords);
  FreeStack(pUsedNames);
  pPendingWords = pUsedNames = nullptr;
}

// ------------------------------------------------------ translation

static const FeatureNV* SetNV(const std::string& Name, const std::string* pValue) {
  NvName = Name;
  NvValue = pValue ? *pValue : std::string();
  NvPair.Name = NvName.c_str();
  NvPair.Value = pValue ? NvValue.c_str() : nullptr;
  return &NvPair;
}

const FeatureNV* GetNV(const char* pText) {
  if (!pPendingWords && !ResetStack(&pPendingWords)) return nullptr;
  if (!pUsedNames && !ResetStack(&pUsedNames)) return nullptr;
  std::string Word;
  if (pText) {
    std::vector<std::string> Words = SplitWords(pText, " \t\r\n");
    if (Words.empty()) return nullptr;
    // The later words come out in their order, after this one.
    for (size_t i = Words.size(); i-- > 1;) PushStack(pPendingWords, Words[i].c_str(), -1);
    Word = Words[0];
  } else {
    char* pWord = PopStack(pPendingWords);
    if (!pWord) return nullptr;
    Word = pWord;
  }
  if (Word.empty()) return nullptr;
  std::string Name, Value;
  bool HasValue = SplitNameValue(Word, &Name, &Value);
  if (HasValue && Name == "Secure") {
    TranslateOption(Name.c_str(), Value.c_str());
    flTookPassword = 1;
  }
  Translation* pEntry =
      pTranslations ? static_cast<Translation*>(FindHashNode(pTranslations, Name.c_str())) : nullptr;
  if (!pEntry) return SetNV(Name, HasValue ? &Value : nullptr);
  // A name met again during one word is a cycle: the resolution stops.
  if (FindStackItem(pUsedNames, Name.c_str())) return nullptr;
  PushStack(pUsedNames, Name.c_str(), -1);
  switch (pEntry->Kind) {
    case TrlFileMacro:
    case TrlCoreMacro: {
      std::string Text = pEntry->Text;
      return GetNV(Text.c_str());
    }
    case TrlFileAlias:
    case TrlCoreAlias: {
      std::string Text = pEntry->Text;
      if (HasValue) Text += "=" + Value;
      return GetNV(Text.c_str());
    }
    default: {
      std::string Keyword, Option;
      SplitNameValue(pEntry->Text, &Keyword, &Option);
      return SetNV(Keyword, &Option);
    }
  }
}

int AppendFeature(std::string& Out, const char* pFormat, ...) {
  va_list Args;
  va_start(Args, pFormat);
  char Small[256];
  va_list Copy;
  va_copy(Copy, Args);
  int n = vsnprintf(Small, sizeof Small, pFormat, Copy);
  va_end(Copy);
  if (n >= static_cast<int>(sizeof Small)) {
    std::string Big(n + 1, '\0');
    vsnprintf(&Big[0], Big.size(), pFormat, Args);
    Out.append(Big.c_str(), n);
  } else if (n > 0) {
    Out.append(Small, n);
  }
  va_end(Args);
  return static_cast<int>(Out.size());
}

// Whether the secure-job password passes the text dialog's check: with the
// driver keyword TtySecurePwdFmt, a length in SecurePwdLenRange and digits
// only. Nothing is shown.
static bool SecurePasswordValid(const char* pPassword) {
  if (!pPassword || !*pPassword) return false;
  if (!pModelUMods || !pModelUMods->TtySecurePwdFmt) return true;
  return !ValidateEntryLen(pPassword, pModelUMods->SecurePwdLenRange) && !ValidateEntryDigit(pPassword);
}

// The secure job type, with or without its password.
static int ConvertSecure(std::string& Out, const char* pValue) {
  PpdItem* pJobType = FetchPpdItemByName("JobType");
  if (!pJobType || !FindPpdOption(pJobType, "Secure")) return -1;
  size_t Before = Out.size();
  if (pValue && *pValue && SecurePasswordValid(pValue)) {
    TakePassword(pValue);
  } else if (pValue && *pValue && !flUserInterface) {
    // Nobody can be asked for a better one.
    flCancel = flCancelFault = 1;
    fputs(OptionError001, stderr);
    return -1;
  } else {
    flDoSecurePasswd = 1;
  }
  AppendFeature(Out, "p JobType Secure\n");
  return static_cast<int>(Out.size() - Before);
}

int ConvertFeature(std::string& Out, const char* pName, const char* pValue) {
  if (!pName || !*pName) return -1;
  size_t Before = Out.size();
  PpdItem* pItem = FetchPpdItemByName(pName);
  if (pItem && pValue) {
    AppendFeature(Out, "p %s %s\n", pName, pValue);
    return static_cast<int>(Out.size() - Before);
  }
  if (TranslateOption(pName, pValue)) return 0;
  int Setting = FindToken(pName, TextSettingList);
  if (!Setting) return -1;
  if (Setting != TsAF && !pValue) return -1;
  const char* pWord = pName + 1;
  switch (Setting) {
    case TsTS: {
      int Size = atoi(pValue);
      AppendFeature(Out, "t %s %i\n", pWord, Size == 2 ? 3 : Size == 4 ? 2 : Size == 6 ? 1 : 0);
      break;
    }
    case TsMU: {
      int Unit = FindToken(pValue, MarginUnitList);
      if (!Unit) return -1;
      AppendFeature(Out, "t c%s %i\n", pWord, Unit - 1);
      break;
    }
    case TsC:
      AppendFeature(Out, "c Copies %s\n", pValue);
      break;
    case TsLS:
      LineSpace = static_cast<float>(atof(pValue));
      return 0;
    case TsAF:
      flAutoFormat = 1;
      return 0;
    case TsSec:
      return ConvertSecure(Out, pValue);
    default:
      AppendFeature(Out, "t %s %s\n", pWord, pValue);
      break;
  }
  return static_cast<int>(Out.size() - Before);
}

int TranslateFeature(std::string& Out, const char* pWord) {
  if (!ResetStack(&pUsedNames) || !ResetStack(&pPendingWords)) return -1;
  int Sum = 0;
  for (const FeatureNV* pNV = GetNV(pWord ? pWord : ""); pNV; pNV = GetNV(nullptr)) {
    std::string Name = pNV->Name;
    std::string Value = pNV->Value ? pNV->Value : "";
    Sum += ConvertFeature(Out, Name.c_str(), pNV->Value ? Value.c_str() : nullptr);
  }
  return Sum;
}

// The number of single-letter edits (case ignored) that make a into b.
static size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> Row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) Row[j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    size_t Diagonal = Row[0];
    Row[0] = i;
    for (size_t j = 1; j <= b.size(); j++) {
      size_t Above = Row[j];
      bool Same = tolower(static_cast<unsigned char>(a[i - 1])) == tolower(static_cast<unsigned char>(b[j - 1]));
      Row[j] = std::min({Row[j] + 1, Row[j - 1] + 1, Diagonal + (Same ? 0 : 1)});
      Diagonal = Above;
    }
  }
  return Row[b.size()];
}

// " (did you mean X?)" for the candidate closest to Word when it is close
// (a third of the word's letters, at least 2), else "".
static std::string NearestWord(const std::string& Word, const std::vector<std::string>& Candidates) {
  std::string Best;
  size_t BestDistance = std::max<size_t>(2, Word.size() / 3) + 1;
  for (const std::string& c : Candidates) {
    size_t d = EditDistance(Word, c);
    if (d < BestDistance) {
      BestDistance = d;
      Best = c;
    }
  }
  return Best.empty() ? "" : " (did you mean " + Best + "?)";
}

// Names an option word the printer does not know: from the command line
// any unknown word or choice, from a spooler (which passes words of its
// own) only an unknown choice of one of the PPD's options.
static void WarnUnknownWord(const char* pText, int Known) {
  std::string Word = pText, Name = Word, Value;
  std::string Given = (flDriverMode == 0 ? "-o" : "") + Word;
  const char* pWord = Given.c_str();
  size_t Eq = Word.find('=');
  if (Eq != std::string::npos) {
    Name = Word.substr(0, Eq);
    Value = Word.substr(Eq + 1);
  }
  PpdItem* pItem = FetchPpdItemByName(Name.c_str());
  if (pItem && Eq != std::string::npos && pItem->pOptions && !FindPpdOption(pItem, Value.c_str())) {
    std::vector<std::string> Choices;
    for (int i = 0; i < pItem->OptionCnt; i++)
      if (pItem->pOptions[i].Name) Choices.push_back(pItem->pOptions[i].Name);
    fprintf(stderr, "WARNING: %s: %s has no choice %s%s; it is left out\n", pWord, Name.c_str(), Value.c_str(),
            NearestWord(Value, Choices).c_str());
    return;
  }
  if (Known || flDriverMode != 0) return;
  std::vector<std::string> Words = SplitWords(",yb,Banner,nb,NoBanner,Ui,NoUi,Options,Nup2,Nup4,Man,Direct,Secure,"
                                              "FontName,FontSize,UserName,Copies,", ",");
  for (int i = 0; PpdEntries && i < PpdEntryCnt; i++) {
    const PpdEntry* e = &PpdEntries[i];
    if (const char* pKeyword = e->Keyword; pKeyword && FetchPpdItemByName(pKeyword)) Words.push_back(pKeyword);
    if (const char* pOption = e->Option) Words.push_back(pOption);
  }
  fprintf(stderr, "WARNING: %s: unknown option %s%s; it is left out\n", pWord, Name.c_str(),
          NearestWord(Name, Words).c_str());
}

// ------------------------------------------------------ standard options

// The words that desktop dialogs and the spoolers' own lp send, mapped onto
// the PPD's features where the PPD has them. Each row names the word, what
// it maps onto and how; values are matched without regard to case, '-', '_'
// and '.'.
//   StdChoice  pTarget is a PPD keyword; pValues lists per value the choices
//              to look for, first found wins ("value=ChoiceA|ChoiceB;...");
//              a value not listed is looked for as a choice itself
//   StdWord    pValues gives per value the program's own word(s)
//   StdMedia   each comma-separated part: a paper size (by name, or a
//              self-describing name such as iso_a4_210x297mm by its size),
//              else a paper source, else a media type
//   StdCount   a whole number above 0 becomes pTarget=number
enum StdKind { StdChoice, StdWord, StdMedia, StdCount };
struct StdOption {
  const char* pName;    // the word as sent
  StdKind Kind;         // how its value maps
  const char* pTarget;  // PPD keyword or program word, as the kind says
  const char* pValues;  // value table, as the kind says
};
static const StdOption StdOptions[] = {
    {"sides", StdChoice, "Duplex",
     "one-sided=None|Off|False;two-sided-long-edge=DuplexNoTumble|LongEdge|True;"
     "two-sided-short-edge=DuplexTumble|ShortEdge"},
    {"media", StdMedia, nullptr, nullptr},
    {"media-source", StdChoice, "InputSlot",
     "auto=Auto|AutoSelect|Default;main=Tray1|Main|Upper;alternate=Tray2|Lower;manual=Manual|ManualFeed;"
     "by-pass-tray=MPTray|MultiPurpose|Bypass|Manual;large-capacity=HCF|LargeCapacity"},
    {"media-type", StdChoice, "MediaType", "stationery=Plain|Stationery;transparency=Transparency|OHP"},
    {"print-color-mode", StdChoice, "ColorModel",
     "color=CMYK|RGB|Color|CMY|RGBA;monochrome=Gray|Grayscale|Mono|Monochrome|Black;"
     "auto-monochrome=Gray|Grayscale|Mono|Monochrome|Black;bi-level=Gray|Grayscale|Mono|Monochrome|Black"},
    {"output-bin", StdChoice, "OutputBin",
     "face-down=Standard|FaceDown|Upper|Top;face-up=FaceUp|Rear|Lower;top=Upper|Top|Standard;"
     "rear=Rear|FaceUp;stacker=Stacker;auto=Auto|Default"},
    {"collate", StdChoice, "Collate", "true=True|On;false=False|Off"},
    {"number-up", StdWord, nullptr, "1=;2=Nup2;4=Nup4;6=Nup6;8=Nup8;9=Nup9;16=Nup16"},
    {"orientation-requested", StdWord, nullptr, "3=Portrait;4=Landscape;5=Landscape;6=Portrait"},
    {"landscape", StdWord, nullptr, "=Landscape;true=Landscape;yes=Landscape;on=Landscape;false=Portrait;"
     "no=Portrait;off=Portrait"},
    {"copies", StdCount, "Copies", nullptr},
};

// Text for comparing values and choices: lower case without '-', '_', '.'
// and blanks.
static std::string StdKey(std::string_view Text) {
  std::string Key;
  for (char c : Text)
    if (c != '-' && c != '_' && c != '.' && c != ' ') Key += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return Key;
}

// The choices listed for Value in a value table ("" when none is listed, so
// that the value itself is tried); null when the table has no entry.
static bool StdValueWords(const char* pValues, const std::string& Value, std::string* pWords) {
  if (!pValues) return false;
  for (const std::string& Entry : SplitWords(pValues, ";")) {
    size_t Eq = Entry.find('=');
    if (Eq != std::string::npos && StdKey(Entry.substr(0, Eq)) == StdKey(Value)) {
      *pWords = Entry.substr(Eq + 1);
      return true;
    }
  }
  return false;
}

// "Keyword=Choice" for the first of the candidate names (separated by '|')
// that is a choice of the PPD's item Keyword, matched as StdKey does; "" when
// there is no such item or choice.
static std::string StdFindChoice(const char* pKeyword, const std::string& Candidates) {
  PpdItem* pItem = pKeyword ? FetchPpdItemByName(pKeyword) : nullptr;
  if (!pItem || !pItem->UITypeText || !pItem->pOptions) return std::string();
  for (const std::string& Name : SplitWords(Candidates, "|"))
    for (int i = 0; i < pItem->OptionCnt; i++)
      if (pItem->pOptions[i].Name && StdKey(pItem->pOptions[i].Name) == StdKey(Name))
        return std::string(pKeyword) + "=" + pItem->pOptions[i].Name;
  return std::string();
}

// The size in points that a self-describing paper name ends in
// ("..._210x297mm", "..._8.5x11in"); false when it ends in none.
static bool StdMediaSize(const std::string& Name, double* pWidth, double* pHeight) {
  size_t Under = Name.rfind('_');
  std::string Size = Under == std::string::npos ? Name : Name.substr(Under + 1);
  double Unit = Size.size() > 2 && Size.compare(Size.size() - 2, 2, "mm") == 0   ? 72 / 25.4
                : Size.size() > 2 && Size.compare(Size.size() - 2, 2, "in") == 0 ? 72
                                                                                 : 0;
  char* pEnd = nullptr;
  double w = strtod(Size.c_str(), &pEnd);
  if (!Unit || !pEnd || *pEnd != 'x') return false;
  double h = strtod(pEnd + 1, &pEnd);
  if (pEnd != Size.c_str() + Size.size() - 2 || w <= 0 || h <= 0) return false;
  *pWidth = w * Unit;
  *pHeight = h * Unit;
  return true;
}

// "PageSize=<choice>" for one paper name: a choice of that name, else the
// choice whose paper dimension is the size the name ends in (within 2
// points); "" when none fits.
static std::string StdPageSize(const std::string& Name) {
  std::string Found = StdFindChoice("PageSize", Name);
  double w, h;
  if (!Found.empty() || !StdMediaSize(Name, &w, &h)) return Found;
  for (int i = 0; PpdEntries && i < PpdEntryCnt; i++) {
    const PpdEntry* e = &PpdEntries[i];
    double pw, ph;
    if (!e->Keyword || strcmp(e->Keyword, "PaperDimension") != 0 || !e->Option || !e->Value ||
        sscanf(e->Value, "%lf %lf", &pw, &ph) != 2)
      continue;
    if (std::abs(pw - w) <= 2 && std::abs(ph - h) <= 2) {
      Found = StdFindChoice("PageSize", static_cast<const char*>(e->Option));
      if (!Found.empty()) return Found;
    }
  }
  return Found;
}

// The row of a standard option word, or null.
static const StdOption* StdFind(const std::string& Name) {
  for (const StdOption& o : StdOptions)
    if (Name == o.pName) return &o;
  return nullptr;
}

// The words of a media value: per comma-separated part a paper size, else
// a paper source, else a media type; parts that fit nothing are left out.
static std::string StdMediaWords(const std::string& Value) {
  std::string Words;
  for (const std::string& Part : SplitWords(Value, ",")) {
    std::string Word = StdPageSize(Part);
    if (Word.empty()) {
      std::string Listed;
      Word = StdFindChoice("InputSlot", StdValueWords(StdFind("media-source")->pValues, Part, &Listed) ? Listed : Part);
    }
    if (Word.empty()) Word = StdFindChoice("MediaType", Part);
    if (!Word.empty()) Words += (Words.empty() ? "" : " ") + Word;
  }
  return Words;
}

int MapStandardOption(const char* pWord, std::string* pWords) {
  pWords->clear();
  if (!pWord) return 0;
  std::string Name, Value;
  SplitNameValue(pWord, &Name, &Value);
  const StdOption* pOption = StdFind(Name);
  if (!pOption) return 0;
  std::string Listed;
  bool HasListed = StdValueWords(pOption->pValues, Value, &Listed);
  switch (pOption->Kind) {
    case StdChoice: {
      *pWords = StdFindChoice(pOption->pTarget, HasListed ? Listed : Value);
      // A spooler adds the queue's colour mode to every job (the PPD's
      // default): the queue's own saved choice does not yield to that.
      PpdItem* pItem = FetchPpdItemByName(pOption->pTarget);
      if (flDriverMode != 0 && strcmp(pOption->pName, "print-color-mode") == 0 && pItem && pItem->DefaultOption &&
          *pWords == std::string(pOption->pTarget) + "=" + pItem->DefaultOption) {
        pWords->clear();
        return 1;
      }
      return pWords->empty() ? 2 : 1;
    }
    case StdWord:
      *pWords = Listed;
      return HasListed ? 1 : 2;
    case StdMedia:
      *pWords = StdMediaWords(Value);
      return pWords->empty() ? 2 : 1;
    case StdCount: {
      char* pEnd = nullptr;
      long n = strtol(Value.c_str(), &pEnd, 10);
      if (Value.empty() || *pEnd || n <= 0) return 2;
      *pWords = std::string(pOption->pTarget) + "=" + Value;
      return 1;
    }
  }
  return 2;
}

char* TranslateFeatures(List* pList) {
  if (!pList) return nullptr;
  LoadTranslationHashTable();
  std::string Out;
  for (char* pWord = static_cast<char*>(ListWalk(pList, 0)); pWord;
       pWord = static_cast<char*>(ListWalk(pList, 1))) {
    flTookPassword = 0;
    std::vector<std::string> Words = SplitWords(pWord, " \t\n");
    std::string Mapped;
    int Standard = Words.empty() ? 0 : MapStandardOption(Words[0].c_str(), &Mapped);
    if (Standard == 1) {
      for (const std::string& Word : SplitWords(Mapped, " ")) TranslateFeature(Out, Word.c_str());
    } else if (Standard == 2) {
      // The printer has nothing that fits; only a user on the command line is told.
      if (flDriverMode == 0) fprintf(stderr, OptionWarning001, Words[0].c_str());
    } else if (!Words.empty()) {
      WarnUnknownWord(Words[0].c_str(), TranslateFeature(Out, Words[0].c_str()) >= 0);
    }
    // A password is used once and not kept in the option list.
    if (flTookPassword)
      if (char* pEq = strchr(pWord, '=')) memset(pEq, 0, strlen(pEq));
  }
  flTookPassword = 0;
  return Out.empty() ? nullptr : SaveStr("%s", Out.c_str());
}

// ------------------------------------------------------------- listings

// The font list holds at most this many characters.
static const size_t FontListMax = 65535;

const char* FetchPpdFontList(const char** ppDefault, int* pIndex) {
  static std::string List, Default;
  List.clear();
  Default.clear();
  int Index = 0, Count = 0;
  for (int i = 0; PpdEntries && i < PpdEntryCnt; i++) {
    const PpdEntry* e = &PpdEntries[i];
    if (!e->Keyword || strcmp(e->Keyword, "Font") != 0) continue;
    const char* pName = e->Option;
    if (!pName) {
      if (const char* pValue = e->Value; pValue && Default.empty()) Default = pValue;
      continue;
    }
    if (List.size() + strlen(pName) + 1 > FontListMax) break;
    List += pName;
    List += ',';
    Count++;
    if (!Index && Default == pName) Index = Count;
  }
  if (!List.empty()) List.pop_back();
  if (List.empty()) List = "Courier";
  // A default named after its Font line is found in the list too.
  if (!Index && !Default.empty()) {
    std::vector<std::string> Names = SplitWords(List, ",");
    for (size_t k = 0; k < Names.size() && !Index; k++)
      if (Names[k] == Default) Index = static_cast<int>(k) + 1;
  }
  if (ppDefault) *ppDefault = Default.c_str();
  if (pIndex) *pIndex = Index;
  return List.c_str();
}

// Built-in texts of the options sheet, where the catalogue has none.
static const char OptionSheetFonts[] = "  Fonts for text files (-oFontName=<font>):\n";
static const char* const OptionSheetCore[] = {
    "  Banner Page:\n\tPrint a banner page            ==> Banner\n\tNo banner page                 ==> "
    "NoBanner\n\n",
    "  Text Files:\n\tPortrait                       ==> Portrait\n\tLandscape                      ==> "
    "Landscape\n\tTab size (8, 6, 4, 2)          ==> TabSize=n\n\tMargins                        ==> "
    "TopMargin=n BottomMargin=n LeftMargin=n RightMargin=n\n\tMargin unit                    ==> "
    "MarginUnits=Inches|Centimeters|Points\n\tFont size                      ==> FontSize=n\n\tFont "
    "name                      ==> FontName=name\n\tLatin-1 or US characters       ==> Latin, US\n\tManual "
    "page layout             ==> Man\n\n",
    "  Pages per Sheet:\n\t2, 4, 6, 8, 9 or 16 pages      ==> Nup2, Nup4, Nup6, Nup8, Nup9, Nup16\n\n",
    "  Other Options:\n\tNumber of copies               ==> Copies=n\n\tShow the print dialog          ==> "
    "Ui\n\tNo print dialog                ==> NoUi\n\tSettings profile               ==> s=name\n\tUser "
    "name                      ==> UserName=name\n\tThis options sheet             ==> Options\n\n",
};
static const char OptionSheetUserHead[] = "\n  User Defined Translations\n";

// A catalogue text of CoreString used as a printf format with the
// arguments of pEnglish, else pEnglish itself.
static std::string SheetFormat(int Set, int Number, const char* pEnglish) {
  return NlsCatFormat(pDrvCoreDB, Set, Number, pEnglish);
}

// The option labels as shown: the label without the backslashes that
// escape its commas and parentheses, or the keyword without a label.
static std::string OptionLabel(const PpdOption* o) { return PlainLabel(o); }

void DumpDepend(FILE* pOut, PpdItem*) {
  if (pOut) fputc('\n', pOut);
}

void DumpPpdOptions(FILE* pOut, PpdItem* pItem) {
  if (!pOut || !pItem) return;
  LoadTranslationHashTable();
  bool JobType = pItem->Name && strcmp(pItem->Name, "JobType") == 0;
  int LabelWidth = 0, WordWidth = 0;
  for (int i = 0; i < pItem->OptionCnt; i++) {
    const PpdOption* o = &pItem->pOptions[i];
    LabelWidth = std::max(LabelWidth, static_cast<int>(OptionLabel(o).size()));
    WordWidth = std::max(WordWidth, StrLen(o->Name));
  }
  for (int i = 0; i < pItem->OptionCnt; i++) {
    const PpdOption* o = &pItem->pOptions[i];
    if (!o->Name || (JobType && strcmp(o->Name, "Delay") == 0)) continue;
    std::string Name = GenOptionName(pItem->Name, o->Name);
    Translation* pEntry = pTranslations ? static_cast<Translation*>(FindHashNode(pTranslations, Name.c_str())) : nullptr;
    if (!pEntry) continue;
    std::string Own = std::string(pItem->Name) + "=" + o->Name;
    std::string Word = Own;
    if (pItem->UIType == UITypePickOne && pEntry->Kind == TrlPpdOption && pEntry->pItem == pItem && Own == pEntry->Text) {
      // The short name only where it selects this option: of options that
      // share one (A_1, A_2) it belongs to the first.
      Translation* pShort =
          pEntry->ShortName ? static_cast<Translation*>(FindHashNode(pTranslations, pEntry->ShortName)) : nullptr;
      Word = pShort && pShort->Text && Name == pShort->Text ? pEntry->ShortName : Name;
    }
    if (JobType && strcmp(o->Name, "Secure") == 0) Word += "[=password]";
    std::string Label = OptionLabel(o);
    fprintf(pOut, "\t%s%*s==> ", Label.c_str(), LabelWidth + 1 - static_cast<int>(Label.size()), "");
    fprintf(pOut, "%s%*s\n", Word.c_str(), std::max(0, WordWidth + 1 - static_cast<int>(Word.size())), "");
  }
  fputc('\n', pOut);
}

void DumpCoreItems(FILE* pOut) {
  if (!pOut) return;
  int First = pModelUMods && pModelUMods->DisableCustomBanner ? 301 : 300;
  for (int n = First; n <= 303; n++) fputs(SheetFormat(70, n, OptionSheetCore[n - 300]).c_str(), pOut);
}

void DumpPSFonts(FILE* pOut, const char* pFontList) {
  if (!pOut) return;
  fputs(SheetFormat(20, 167, OptionSheetFonts).c_str(), pOut);
  for (const std::string& Font : SplitWords(pFontList ? pFontList : "", ",")) fprintf(pOut, "   %s\n", Font.c_str());
}

void DumpPpdItems(FILE* pOut, PpdGroup*, int) {
  if (!pOut) return;
  const char* pHide = pModelUMods ? pModelUMods->OptionHideList : nullptr;
  bool HideAll = pHide && SplitWords(pHide, " \t\r\n,").empty();
  const char* pExclude = HasToolConfig() ? nullptr : ",InstallableOptions,";
  const int Mask = UITypePickOne | UITypeBoolean | UITypeText | UITypeNumber;
  std::vector<PpdItem*> Items;
  for (PpdNode* p = WalkPpdTable(Mask, 0, pExclude); p; p = WalkPpdTable(Mask, 1, pExclude))
    Items.push_back(static_cast<PpdItem*>(p));
  for (PpdItem* pItem : Items) {
    if (HideAll || FeatureListHas(pHide, pItem->Name)) continue;
    if (pItem->pFeature && pItem->pFeature->flRestricted) continue;
    fprintf(pOut, "  %s:", PlainLabel(pItem).c_str());
    DumpDepend(pOut, pItem);
    DumpPpdOptions(pOut, pItem);
  }
  DumpCoreItems(pOut);
  if (pModelUMods && pModelUMods->PSFontList) DumpPSFonts(pOut, FetchPpdFontList(nullptr, nullptr));
}

void DumpTranslationItems(FILE* pOut) {
  if (!pOut) return;
  LoadTranslationHashTable();
  fputs(OptionSheetUserHead, pOut);
  int Index = 0;
  while (HashSlot* pSlot = pTranslations ? static_cast<HashSlot*>(WalkHashTable(pTranslations, &Index, 1)) : nullptr) {
    const Translation* t = static_cast<const Translation*>(pSlot->pData);
    if (!t || (t->Kind != TrlFileMacro && t->Kind != TrlFileAlias)) continue;
    const char* pText = t->Description ? t->Description : pSlot->pKey;
    fprintf(pOut, "\t%s%*s==> %s\n", pText, std::max(1, 40 - static_cast<int>(strlen(pText))), "", pSlot->pKey);
  }
}

// ------------------------------------------------------------- help text

// The default help text, where the catalogue has none.
static const char OptionHelpDefault[] =
    "No help is available for this option. The choices offered come from the printer description "
    "file of your printer model.";

std::string HtmlEscape(const char* pText) {
  std::string Out;
  for (const char* p = pText ? pText : ""; *p; p++) {
    if (*p == '<')
      Out += "&#60;";
    else if (*p == '>')
      Out += "&#62;";
    else if (*p == '&')
      Out += "&#38;";
    else if (*p == '\\' && p[1])
      Out += *++p;  // the loader's escapes of commas and parentheses
    else
      Out += *p;
  }
  return Out;
}

// The PrtHelp text of pKey, or "" when there is none.
static std::string HelpText(const char* pKey) {
  if (!pPrtHelpDB) pPrtHelpDB = NlsOpenDB("PrtHelp", 7);
  if (!pPrtHelpDB || !pKey) return std::string();
  char* p = NlsFetchString(pPrtHelpDB, nullptr, 1, pKey);
  std::string Text = p ? p : "";
  PutMem(p);
  return Text == pKey || Text == "Error" ? std::string() : Text;
}

// A help text with its redirect resolved.
static std::string Redirected(const std::string& Text) {
  std::vector<char> Buf(65536, 0);
  snprintf(Buf.data(), Buf.size(), "%s", Text.c_str());
  CheckForRedirect(Buf.data(), Buf.size());
  return Buf.data();
}

int FillHtmlHelp(std::string* pText, const char* pItemName) {
  if (!pText) return 0;
  size_t At = pText->find("$$");
  if (At == std::string::npos) return 0;
  size_t Dot = pText->find('.', At + 2);
  if (Dot == std::string::npos) return 0;
  std::string Name = pItemName ? pItemName : pText->substr(At + 2, Dot - At - 2);
  PpdItem* pItem = FetchPpdItemByName(Name.c_str());
  if (!pItem || !(pItem->UIType & UITypeChoice)) return 0;
  size_t WordEnd = pText->find_first_of(" \t\r\n", Dot);
  size_t After = WordEnd == std::string::npos ? pText->size() : WordEnd + 1;
  std::string Out = pText->substr(0, At) + "<BR>\n";
  for (int i = 0; i < pItem->OptionCnt; i++) {
    const PpdOption* o = &pItem->pOptions[i];
    Out += "\t" + HtmlEscape(o->Label ? o->Label : o->Name) + "<BR>\n";
  }
  Out += "<BR>\n" + pText->substr(After);
  *pText = Out;
  return 1;
}

static bool HelpListed(const PpdNode* n) {
  return n && (n->UIType & UITypeChoice) &&
         !FeatureListHas(pModelUMods ? pModelUMods->OptionHideList : nullptr, n->Name);
}

// One group's page: its heading, help text and member links.
static void GroupPage(std::string& Out, PpdNode* pGroup, const std::string& Default, bool Links) {
  std::string Name = HtmlEscape(pGroup->Name), Label = HtmlEscape(pGroup->Label ? pGroup->Label : pGroup->Name);
  std::string Help = HelpText(pGroup->Name);
  Help = Help.empty() ? Default : Redirected(Help);
  AppendFeature(Out, "\n<HTML PAGE=\"%s_GROUP\">\n<BODY>\n<A NAME=\"%s_GROUP\">%s</A>\n<BR><BR>\n%s\n<BR>\n",
                Name.c_str(), Name.c_str(), Label.c_str(), Help.c_str());
  PpdGroup* g = Links && (pGroup->UIType & UITypeGroup) ? static_cast<PpdGroup*>(pGroup) : nullptr;
  for (int i = 0; g && i < g->MemberCnt; i++) {
    PpdNode* m = g->pMembers[i];
    if (!HelpListed(m)) continue;
    AppendFeature(Out, "<A HREF=\"#%s\">%s</A><BR>\n", HtmlEscape(m->Name).c_str(),
                  HtmlEscape(m->Label ? m->Label : m->Name).c_str());
  }
  Out += "</BODY>\n</HTML>\n<BR>\n";
}

// The pages of a group's choice items.
static void ItemPages(std::string& Out, PpdGroup* g, const std::string& Default) {
  for (int i = 0; g && i < g->MemberCnt; i++) {
    PpdNode* m = g->pMembers[i];
    if (!m || !(m->UIType & UITypeChoice) || !m->Name) continue;
    std::string Help = HelpText(m->Name);
    if (Help.empty()) {
      Help = Default;
    } else {
      Help = Redirected(Help);
      FillHtmlHelp(&Help, m->Name);
    }
    std::string Name = HtmlEscape(m->Name);
    AppendFeature(Out, "\n<HTML PAGE=\"%s\">\n<BODY>\n<A NAME=\"%s\">%s</A><BR><BR>\n%s<BR>\n</BODY>\n</HTML>\n<BR>\n",
                  Name.c_str(), Name.c_str(), HtmlEscape(m->Label ? m->Label : m->Name).c_str(), Help.c_str());
  }
}

int HTMLGenHelpBuf(std::string* pBuf) {
  if (!pBuf || !pBuf->empty() || !pMainGroup) return 0;
  std::string Default = HelpText("999_999");
  if (Default.empty()) Default = OptionHelpDefault;
  std::vector<PpdNode*> Groups;
  for (PpdNode* p = WalkPpdTable(UITypeGroup, 0, nullptr); p; p = WalkPpdTable(UITypeGroup, 1, nullptr))
    if (p != pMainGroup) Groups.push_back(p);
  std::string& Out = *pBuf;
  AppendFeature(Out, "\n<HTML>\n<BODY>\n<A HREF=\"#%s_GROUP\">%s</A><BR>\n", HtmlEscape(pMainGroup->Name).c_str(),
                HtmlEscape(pMainGroup->Label ? pMainGroup->Label : pMainGroup->Name).c_str());
  for (PpdNode* g : Groups)
    AppendFeature(Out, "<A HREF=\"#%s_GROUP\">%s</A><BR>\n", HtmlEscape(g->Name).c_str(),
                  HtmlEscape(g->Label ? g->Label : g->Name).c_str());
  Out += "</BODY>\n</HTML><BR>\n";
  GroupPage(Out, pMainGroup, Default, true);
  for (PpdNode* g : Groups) GroupPage(Out, g, Default, (g->UIType & UITypeGroup) != 0);
  ItemPages(Out, pMainGroup, Default);
  for (PpdNode* g : Groups)
    if (g->UIType & UITypeGroup) ItemPages(Out, static_cast<PpdGroup*>(g), Default);
  return 1;
}

// ------------------------------------------------------------- labels

std::string FetchKeySpecificTranslation(const char* pLabel, const char* pOption) {
  std::string Key = pLabel ? pLabel : "";
  if (pOption) Key += std::string(" ") + pOption;
  const char* pMods = pModelUMods ? pModelUMods->PPDKeyMods : nullptr;
  const char* pLang = pNLSLang ? pNLSLang : GetDesiredNLSLang();
  for (const std::string& Line : SplitWords(pMods ? pMods : "", "\n")) {
    if (Line.compare(0, Key.size() + 1, Key + ",") != 0) continue;
    for (const std::string& Lang : SplitWords(Line.substr(Key.size() + 1), ",\r "))
      if (pLang && Lang == pLang) return "PpdKeyMod " + Key;
  }
  return Key;
}

// A table label without its escapes, and a text with them.
static std::string Unescaped(const char* p) {
  std::string s;
  for (; p && *p; p++) {
    if (*p == '\\' && p[1]) p++;
    s += *p;
  }
  return s;
}
static std::string Escaped(const std::string& Text) {
  std::string s;
  for (char c : Text) {
    if (c == ',' || c == '(' || c == ')') s += '\\';
    s += c;
  }
  return s;
}

// Translations of the labels met in one pass over the table, by label as
// the table holds it: "" for a label that has none. A PPD repeats its
// choice labels item after item, and each is looked up once.
using LabelMemo = std::unordered_map<std::string, std::string>;

// The label's translation (a new table text), or the label itself.
static char* TranslatedLabel(char* pLabel, LabelMemo* pMemo) {
  if (!pLabel || !pPrtCoreDB) return pLabel;
  auto [It, flNew] = pMemo->try_emplace(pLabel);
  if (flNew) {
    std::string Key = FetchKeySpecificTranslation(Unescaped(pLabel).c_str(), nullptr);
    char* p = NlsFetchString(pPrtCoreDB, nullptr, 2, Key.c_str());
    std::string Text = p ? p : "";
    PutMem(p);
    if (!Text.empty() && Text != Key && Text != "Error") It->second = Escaped(Text);
  }
  if (It->second.empty()) return pLabel;
  return SaveStr("%s", It->second.c_str());
}

static void TranslateItemLabels(PpdNode* pNode, LabelMemo* pMemo) {
  if (!pNode || !(pNode->UIType & UITypeChoice)) return;
  PpdItem* pItem = static_cast<PpdItem*>(pNode);
  pItem->Label = TranslatedLabel(pItem->Label, pMemo);
  for (int i = 0; i < pItem->OptionCnt && pItem->pOptions; i++)
    pItem->pOptions[i].Label = TranslatedLabel(pItem->pOptions[i].Label, pMemo);
}

void NlsTranslateLabels() {
  if (!pPrtCoreDB) pPrtCoreDB = NlsOpenDB("PrtString", 7);
  if (!pPrtCoreDB || !pMainGroup) return;
  LabelMemo Memo;
  for (int i = 0; i < pMainGroup->MemberCnt; i++) TranslateItemLabels(pMainGroup->pMembers[i], &Memo);
  for (PpdNode* p = WalkPpdTable(UITypeGroup, 0, nullptr); p; p = WalkPpdTable(UITypeGroup, 1, nullptr)) {
    if (p == pMainGroup || !(p->UIType & UITypeGroup)) continue;
    std::string Label = Unescaped(p->Label);
    if (Label == "Banner Page Paper Size" || Label == "Banner Page Paper Source") continue;
    p->Label = TranslatedLabel(p->Label, &Memo);
    PpdGroup* g = static_cast<PpdGroup*>(p);
    for (int i = 0; i < g->MemberCnt; i++) TranslateItemLabels(g->pMembers[i], &Memo);
  }
}

static const char* BannerSlotUI() { return pModelUMods ? pModelUMods->BPDefInpSlotUI : nullptr; }

void RegisterPpdHooks() {
  PpdUpper.pTranslateLabels = NlsTranslateLabels;
  PpdUpper.pBannerSlotUI = BannerSlotUI;
}
