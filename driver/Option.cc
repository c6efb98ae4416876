// Option.cc - the driver configuration record of a printer model and the
// run flags that the dialog and banner options decide.
#include "driver/Option.h"

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "common/Dbm.h"
#include "common/KvaCommonUtils.h"
#include "common/MemMgr.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/ParsePpd.h"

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

void SetDriverConfiguration() {
  if (flRelayOption) flFeatures = 0;
  switch (flBannerPageOption) {
    case 0:
      flBegBannerPage = flBannerPage = 0;
      break;
    case 1:
      flBegBannerPage = flBannerPage;
      break;
    case 2:
      flBegBannerPage = flBannerPage = 1;
      break;
  }
  switch (flUserInterfaceOption) {
    case 0:
      flUserInterface = 0;
      break;
    case 2:
      if (!flUserInterface) flUserInterface = 1;
      break;
  }
}
