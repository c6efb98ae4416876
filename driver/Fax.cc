// Fax.cc - fax jobs and phonebooks: the recipient list and its walk, the
// fax lines of the job header, the cover sheet program, the phonebook
// records. The fax windows are in FaxGui.cc.
#include "driver/Fax.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/Dbm.h"
#include "common/List.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/NlsUtils.h"
#include "common/utils.h"
#include "driver/GuiHooks.h"
#include "driver/Option.h"
#include "driver/TtyJob.h"
#include "driver/ascii_print.h"

// The job's fax data and options are file-level records; pFaxInfo and pFaxOptions start out
// pointing at them, so the code here reads them without null checks.
static FaxInfo FaxInfoRec;
static FaxOptions FaxOptionsRec;
FaxInfo* pFaxInfo = &FaxInfoRec;
FaxOptions* pFaxOptions = &FaxOptionsRec;
// pFaxRecipient is the recipient the walk handed out last, and the one WriteFaxHeader and
// FaxCoverSheet use; FaxRecipientWalk counts the recipients handed out so far and is 0 before the
// first GetFaxRecipient.
FaxListItem* pFaxRecipient = nullptr;
int FaxRecipientWalk = 0;

// pPersonalPB caches the handle OpenPersonalPB opened; pGlobalPBs holds GlobalPBCnt handles, grown
// one at a time; pGrpUsrList is the comma-joined, sorted member list of the group being edited,
// which SaveGroupInfo stores into pCurPhonebook.
DbTHandle* pPersonalPB = nullptr;
DbTHandle** pGlobalPBs = nullptr;
int GlobalPBCnt = 0;
DbTHandle* pCurPhonebook = nullptr;
char* pGrpUsrList = nullptr;

static const char FaxWarning001[] = "the fax header template %s \"%s\" is not a format of one text: left out";
static const char FaxWarning002[] = "the send time %s:%s of the fax to %s is not a time of day: sent at once";
static const char FaxWarning003[] = "no entry or group \"%s\" in your phonebook";
static const char FaxWarning004[] = "the group member \"%s\" names a phonebook that does not exist: skipped";
static const char FaxWarning005[] = "the record \"%s\" of phonebook %s is damaged: skipped";
static const char FaxWarning006[] = "the fax to %s was not sent";
static const char FaxError001[] = "the phonebook name \"%s\" is not valid: 1 to 40 letters, digits, - or _";
static const char FaxError002[] = "the phonebook \"%s\" exists already";
static const char FaxError003[] = "can't create the phonebook %s: %s";
static const char FaxError004[] = "can't make the directory %s: %s";
static const char FaxError005[] = "the %s \"%s\" can't be stored: %s";
static const char FaxError006[] = "\"%s\" in phonebook %s belongs to %s: only they may change it";
static const char FaxError007[] = "can't write phonebook %s";
static const char FaxError010[] = "your phonebook %s is not used: %s";
static const char FaxError008[] = "the name \"%s\" can't hold ',', '<' or '>'";

// Where a refusal is shown besides standard error: set by the fax dialog,
// whose user would not see standard error.
static void (*pFaxRefusalShow)(const char*) = nullptr;

// Passing nullptr turns the dialog display off again, so refusals only reach standard error.
void SetFaxRefusalShow(void (*pShow)(const char*)) { pFaxRefusalShow = pShow; }

// A phonebook change refused: a warning, and a message in the dialog.
void FaxRefuse(const char* pFormat, ...) {
  // The text is formatted once into a 1024-byte buffer, so a longer message is cut short, and the
  // same text goes to both places; ErrorMsg gets it through "%s" so a % inside a name is not read
  // as a conversion.
  va_list Args;
  va_start(Args, pFormat);
  char Buf[1024];
  vsnprintf(Buf, sizeof Buf, pFormat, Args);
  va_end(Args);
  ErrorMsg(1, 0, "%s", Buf);
  if (pFaxRefusalShow) pFaxRefusalShow(Buf);
}
// FaxNoRecipient is the fallback text of a catalog message; FaxNameRequired is a fallback format
// with one %s that CheckRecordName fills with the name.
static const char FaxNoRecipient[] = "ERROR: No fax recipient was given; the fax was not sent.\n";
static const char FaxNameRequired[] = "The name \"%s\" is not valid: a phonebook entry needs a name.";

// ============================================================ fax job data

// A GetMem copy of a text; null stays null.
static char* CopyText(const char* pText) { return pText ? SaveStr("%s", pText) : nullptr; }

// Lets optional texts go straight into string code: a null field reads as an empty text.
static const char* Str(const char* pText) { return pText ? pText : ""; }

// The text fields of an address record, in record order.
static char* FaxEntry::*const EntryTexts[] = {
    &FaxEntry::pName,        &FaxEntry::pCompany, &FaxEntry::pFaxNumber,   &FaxEntry::pFaxMailbox,
    &FaxEntry::pVoiceNumber, &FaxEntry::pEmail,   &FaxEntry::pBillingCode, &FaxEntry::pDtmf,
};

// Deep copy: the key and each of the eight texts get their own block, so the copy outlives a
// source parsed into a single block; Usage is not copied, which is why AddKey sets it afterwards.
FaxEntry* CopyFaxInfo(const FaxEntry* pEntry) {
  if (!pEntry) return nullptr;
  FaxEntry* p = NewRec<FaxEntry>();
  if (!p) return nullptr;
  p->pKey = CopyText(pEntry->pKey);
  for (char* FaxEntry::*f : EntryTexts) p->*f = CopyText(pEntry->*f);
  p->EntryType = pEntry->EntryType;
  return p;
}

// Frees the texts of a record made by CopyFaxInfo and the record.
static void FreeFaxEntry(FaxEntry* p) {
  // Only for records whose texts are separate blocks; a record from ParsePBEntryData keeps its
  // texts inside its own block and is freed with one PutMem.
  if (!p) return;
  PutMem(p->pKey);
  for (char* FaxEntry::*f : EntryTexts) PutMem(p->*f);
  PutMem(p);
}

// The struct copy brings the flags along; the hour and minute texts are then replaced so that the
// copy and the source share no text.
FaxSendTime* CopyFaxSendTime(const FaxSendTime* pTime) {
  if (!pTime) return nullptr;
  FaxSendTime* p = NewRec<FaxSendTime>();
  if (!p) return nullptr;
  *p = *pTime;
  p->pHour = CopyText(pTime->pHour);
  p->pMinute = CopyText(pTime->pMinute);
  return p;
}

// Frees what the item owns, not the item itself, whose storage belongs to its list, and zeroes it
// so no pointer to a freed text is left behind.
void FreeFaxListItem(FaxListItem* pItem) {
  if (!pItem) return;
  PutMem(pItem->pKey);
  FreeFaxEntry(pItem->pEntry);
  if (pItem->pSendTime) {
    PutMem(pItem->pSendTime->pHour);
    PutMem(pItem->pSendTime->pMinute);
    PutMem(pItem->pSendTime);
  }
  *pItem = FaxListItem{};
}

// Linear search by exact key over the job's list; null when there is no list or no such key.
FaxListItem* GetRecipientFromLList(const char* pKey) {
  if (!pKey || !pFaxInfo->pRecipients) return nullptr;
  for (ListLink* l = pFaxInfo->pRecipients->pHead; l; l = l->pNext) {
    FaxListItem* p = static_cast<FaxListItem*>(l->pItem);
    if (p->pKey && strcmp(p->pKey, pKey) == 0) return p;
  }
  return nullptr;
}

// Refuses an item without a key or with a key already listed, which keeps one item per key. The
// list is created on first use. On success the list's item takes over the texts the passed item
// points to, so callers free their local item only when this returns null.
FaxListItem* AddRecipientToList(const FaxListItem* pItem) {
  if (!pItem || !pItem->pKey) return nullptr;
  if (GetRecipientFromLList(pItem->pKey)) return nullptr;
  if (!pFaxInfo->pRecipients && !(pFaxInfo->pRecipients = ListCreate())) return nullptr;
  return static_cast<FaxListItem*>(ListPushItem(pFaxInfo->pRecipients, pItem, sizeof *pItem));
}

// The sender is embedded in the job data, so its texts are freed one by one and the record is
// zeroed instead of freed.
void ForgetFaxSender() {
  FaxEntry* s = &pFaxInfo->Sender;
  PutMem(s->pKey);
  for (char* FaxEntry::*f : EntryTexts) PutMem(s->*f);
  *s = FaxEntry{};
}

// Resetting the walk and the current recipient keeps the next GetFaxRecipient from reaching an
// item of the deleted list.
void ForgetFaxRecipients() {
  if (List* l = pFaxInfo->pRecipients) {
    for (ListLink* p = l->pHead; p; p = p->pNext) FreeFaxListItem(static_cast<FaxListItem*>(p->pItem));
    ListDel(l);
  }
  pFaxInfo->pRecipients = nullptr;
  pFaxRecipient = nullptr;
  FaxRecipientWalk = 0;
}

FaxListItem* GetFaxRecipient() {
  // Without a list the current recipient is cleared, and null is returned.
  if (!pFaxInfo->pRecipients) return pFaxRecipient = nullptr;
  // Asks for item FaxRecipientWalk + 1: with the walk at 0 the first call gets the first recipient
  // and moves the walk to 1. At the end of the list the walk stays put, so later calls keep
  // returning null.
  FaxListItem* p = static_cast<FaxListItem*>(ListFindItemN(pFaxInfo->pRecipients, FaxRecipientWalk + 1));
  if (p) FaxRecipientWalk++;
  return pFaxRecipient = p;
}


int IsFaxJob() { return TestFeature("JobType", "Fax"); }

// ========================================================= the job header

// A value for a quoted header template: no double quote, CR or LF.
static std::string QuotedValue(const char* pText) {
  // A dropped character would end the quoted value or the header line: for Ab"c the result is
  // "Abc" with its own quotes around it.
  std::string Out = "\"";
  for (const char* p = Str(pText); *p; p++)
    if (*p != '"' && *p != '\r' && *p != '\n') Out += *p;
  return Out + "\"";
}

// Appends the template filled with the quoted value, when the template is
// a format of one text.
static void AddFaxTemplate(const char* pKeyword, const char* pTemplate, const char* pValue,
                           const char* pSuffix) {
  // A model without this template gets no line for it.
  if (!pTemplate) return;
  // The template is used as a printf format below, so it must carry exactly the conversions of
  // "%s"; any other template is warned about and skipped.
  if (!NlsSameConversions(pTemplate, "%s")) {
    ErrorMsg(1, 0, FaxWarning001, pKeyword, pTemplate);
    return;
  }
  std::string Value = QuotedValue(pValue);
  // Two passes: the first snprintf measures, the buffer gets room for the NUL, the second fills
  // it, and the resize drops the NUL again.
  int n = snprintf(nullptr, 0, pTemplate, Value.c_str());
  if (n < 0) return;
  std::string Line(static_cast<size_t>(n) + 1, '\0');
  snprintf(&Line[0], Line.size(), pTemplate, Value.c_str());
  Line.resize(static_cast<size_t>(n));
  AddFeatureCode(nullptr, Line.c_str(), pSuffix);
}

// The hour of a send time on the 24-hour clock, -1 when the texts are not a
// time: 12 AM is 0 and 12 PM is 12.
static int SendHour(const FaxSendTime* t, int* pMinute) {
  // Both texts must be whole decimal numbers: an hour from 0 to 12 and a minute from 0 to 59.
  char* pEnd = nullptr;
  long h = strtol(Str(t->pHour), &pEnd, 10);
  if (!t->pHour || pEnd == t->pHour || *pEnd || h < 0 || h > 12) return -1;
  long m = strtol(Str(t->pMinute), &pEnd, 10);
  if (!t->pMinute || pEnd == t->pMinute || *pEnd || m < 0 || m > 59) return -1;
  *pMinute = static_cast<int>(m);
  // h % 12 turns 12 into 0 before PM adds 12: 12 AM gives 0, 12 PM gives 12, 7 PM gives 19.
  return static_cast<int>(h % 12 + (t->flPM ? 12 : 0));
}

// Empty for an unscheduled or unreadable time. The date is Now's local date even when the hour has
// passed; the text is year, month, day, hour, minute and 00 seconds, so 7:05 PM ends in 190500.
std::string FaxSendTimeValue(const FaxSendTime* pTime, long Now) {
  if (!pTime || !pTime->flScheduled) return "";
  int Minute = 0;
  int Hour = SendHour(pTime, &Minute);
  if (Hour < 0) return "";
  time_t t = static_cast<time_t>(Now);
  struct tm Tm;
  localtime_r(&t, &Tm);
  char Buf[64];
  snprintf(Buf, sizeof Buf, "%04d%02d%02d%02d%02d00", Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, Hour,
           Minute);
  return Buf;
}

// Writes the fax lines for the current recipient, so it runs once per recipient after
// GetFaxRecipient has moved the walk. Without pModelUMods no lines are written.
void WriteFaxHeader(const char* pOwner, const char* pJobName) {
  UnixMods* u = pModelUMods;
  if (!u) return;
  const FaxListItem* r = pFaxRecipient;
  if (pOwner && *pOwner) AddFaxTemplate("KVFaxJobOwner", u->KVFaxJobOwner, pOwner, nullptr);
  if (pJobName && *pJobName) AddFaxTemplate("KVFaxJobName", u->KVFaxJobName, pJobName, nullptr);
  if (pFaxOptions->pCreditCard && *pFaxOptions->pCreditCard)
    AddFaxTemplate("KVFaxCreditCard", u->KVFaxCreditCard, pFaxOptions->pCreditCard, nullptr);
  // An unreadable send time costs only the warning: no send time line is written for this
  // recipient.
  if (r && r->pSendTime && r->pSendTime->flScheduled) {
    std::string When = FaxSendTimeValue(r->pSendTime, static_cast<long>(time(nullptr)));
    if (When.empty())
      ErrorMsg(1, 0, FaxWarning002, Str(r->pSendTime->pHour), Str(r->pSendTime->pMinute),
               r->pEntry ? Str(r->pEntry->pName) : "");
    else
      AddFaxTemplate("KVFaxSendTime", u->KVFaxSendTime, When.c_str(), "\n");
  }
  if (r && r->pEntry && r->pEntry->pFaxNumber && *r->pEntry->pFaxNumber) {
    // The dial prefix and the number are joined with a comma: prefix 9 and number 123 give 9,123,
    // and without a prefix the value starts with the comma.
    std::string Dest = std::string(Str(pFaxOptions->pDialPrefix)) + "," + r->pEntry->pFaxNumber;
    AddFaxTemplate("KVFaxDestination", u->KVFaxDestination, Dest.c_str(), nullptr);
  }
}

// ========================================================= the cover sheet

// The note as PostScript strings: one per line; a last line without a line
// end counts when it is not empty.
static std::string CoverNoteStrings(const char* pNote) {
  // Each line becomes one (...) string after conversion to the text code and escaping. A CR before
  // the LF is dropped, and a final line end adds no empty string: a, LF, b, LF gives (a)(b), while
  // a, LF, LF, b gives (a)()(b).
  std::string Out;
  std::string_view Note = Str(pNote);
  while (!Note.empty()) {
    size_t End = Note.find('\n');
    std::string Line(Note.substr(0, End));
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Out += "(" + EscapePSString(TextCodeOf(Line.c_str()).c_str()) + ")";
    if (End == std::string_view::npos) break;
    Note.remove_prefix(End + 1);
  }
  return Out;
}

// CoverHead opens the page setup; FaxCoverSheet puts the parameters and the encoding definition
// between it and CoverDetails, whose first line ends the setup.
static const char CoverHead[] = "%!PS-Adobe-3.0\n%%Page: FaxCover 1\n%%BeginPageSetup\n";

// There are sixteen %s, in the order of the Params call: ten escaped texts, the note as a run of
// (...) strings, then five bare numbers. The 8 dict opened here also takes /TextCodeEncoding and
// is closed by the last end of CoverDetails. There is no /PageCount key, so the pages field shows
// only when another dictionary on the stack defines it.
static const char CoverParameters[] =
    "     8 dict begin\n"
    "     /BRNFaxCoverSheetParameters <<\n"
    "       /RecipientName    (%s)\n"
    "       /RecipientCompany (%s)\n"
    "       /RecipientPhone   (%s)\n"
    "       /RecipientFax     (%s)\n"
    "       /RecipientEmail   (%s)\n"
    "       /SenderName       (%s)\n"
    "       /SenderCompany    (%s)\n"
    "       /SenderPhone      (%s)\n"
    "       /SenderFax        (%s)\n"
    "       /SenderEmail      (%s)\n"
    "       /CoverNote        [ %s ]\n"
    "       /Year             %s\n"
    "       /Month            %s\n"
    "       /MonthDay         %s\n"
    "       /Hour             %s\n"
    "       /Minute           %s\n"
    "     >> def\n";

// Draws the form and the parameters: labels and field places of the page,
// the date as "MM/DD/YYYY hh:mm AM", the note clipped to the margins. The
// operand and dictionary stacks are as deep after it as before.
static const char CoverDetails[] = R"PS(%%EndPageSetup
/BRNFaxCoverSheetDetails 100 dict def
BRNFaxCoverSheetDetails begin
% ---- form strings: text, x, y and an optional font size
/FaxLabel                [ (Fax Cover Sheet) 77 700 24 ] def
/RecipientLabel          [ (To:) 77 650 16 ] def
/RecipientNameLabel      [ (Name:) 77 630 ] def
/RecipientCompanyLabel   [ (Organization:) 77 610 ] def
/RecipientPhoneLabel     [ (Voice:) 77 590 ] def
/RecipientFaxLabel       [ (Fax:) 77 570 ] def
/RecipientEmailLabel     [ (E-Mail:) 77 550 ] def
/SenderLabel             [ (From:) 77 510 16 ] def
/SenderNameLabel         [ (Name:) 77 490 ] def
/SenderCompanyLabel      [ (Organization:) 77 470 ] def
/SenderPhoneLabel        [ (Voice:) 77 450 ] def
/SenderFaxLabel          [ (Fax:) 77 430 ] def
/SenderEmailLabel        [ (E-Mail:) 77 410 ] def
/FaxDateLabel            [ (Date:) 77 350 ] def
/FaxPagesLabel           [ (Pages:) 77 330 ] def
/IncCoverSheetLabel      [ (\(including cover sheet\)) 377 330 10 ] def
/NoteLabel               [ (Note:) 77 290 16 ] def
/DateTimeFormat          (00/00/0000 00:00 AM) def
/24HourClock             false def
/MonthOffset 0 def /DayOffset 3 def /YearOffset 6 def
/HourOffset 11 def /MinuteOffset 14 def /MeridianOffset 17 def
/AnteMeridian (AM) def
/PostMeridian (PM) def
% ---- field places
/RecipientNamePos    [ 221 630 ] def
/RecipientCompanyPos [ 221 610 ] def
/RecipientPhonePos   [ 221 590 ] def
/RecipientFaxPos     [ 221 570 ] def
/RecipientEmailPos   [ 221 550 ] def
/SenderNamePos       [ 221 490 ] def
/SenderCompanyPos    [ 221 470 ] def
/SenderPhonePos      [ 221 450 ] def
/SenderFaxPos        [ 221 430 ] def
/SenderEmailPos      [ 221 410 ] def
/FaxDatePos          [ 221 350 ] def
/FaxPagesPos         [ 221 330 ] def
/CoverNotePos        [ 77 270 ] def
/CoverNoteFont       /Times-Roman-ISOLatin1 def
/CoverNoteSize       12 def
% ---- page
/PageWidth 612 def /PageHeight 792 def
/LeftMargin 72 def /RightMargin 72 def /TopMargin 72 def /BottomMargin 72 def
/DefaultFont /Helvetica-ISOLatin1 def
/DefaultFontSize 14 def
/Digits (0123456789ABCDEF) def
/FrameWidth 468 def
% ---- procedures
% font name, base font name -> the base font re-encoded in the text code
% (Latin-1 with the other glyphs of the standard fonts at 128..159)
/ReEncode {
  findfont dup length dict begin
    { 1 index /FID ne { def } { pop pop } ifelse } forall
    /Encoding TextCodeEncoding def
    currentdict
  end definefont pop
} bind def
% string char -> string, every byte char
/strfill { /sfc exch def 0 1 2 index length 1 sub { 1 index exch sfc put } for } bind def
% int -> one-character string of the digit
/Digit { Digits exch 1 getinterval } bind def
% int base -> number of digits of int written in base
/IntegerLength { /ilb exch def abs /ili exch def 1 { ili ilb lt { exit } if /ili ili ilb idiv def 1 add } loop } bind def
% int -> decimal string
/IntToStr { dup 10 IntegerLength string cvs } bind def
% string int offset width -> string, int written at offset with leading zeros
/FormatInteger {
  /fiw exch def /fio exch def /fin exch def
  fiw 1 sub -1 0 {
    /fii exch def
    dup fio fii add fin 10 mod Digit putinterval
    /fin fin 10 idiv def
  } for
} bind def
% year month day hour minute -> the date and time text
/FormatDateTime {
  /fdmi exch def /fdh exch def /fdd exch def /fdmo exch def /fdy exch def
  DateTimeFormat length string dup 0 DateTimeFormat putinterval
  fdmo MonthOffset 2 FormatInteger
  fdd DayOffset 2 FormatInteger
  fdy YearOffset 4 FormatInteger
  24HourClock {
    fdh HourOffset 2 FormatInteger
  } {
    fdh 12 mod dup 0 eq { pop 12 } if HourOffset 2 FormatInteger
    dup MeridianOffset fdh 12 lt { AnteMeridian } { PostMeridian } ifelse putinterval
  } ifelse
  fdmi MinuteOffset 2 FormatInteger
} bind def
% -> clip to the page inside the margins / back
/BeginClip {
  gsave newpath LeftMargin BottomMargin moveto
  PageWidth LeftMargin sub RightMargin sub 0 rlineto
  0 PageHeight TopMargin sub BottomMargin sub rlineto
  PageWidth LeftMargin sub RightMargin sub neg 0 rlineto closepath clip newpath
} bind def
/EndClip { grestore } bind def
% string x y size -> shown in the default font
/PrintString { DefaultFont findfont exch scalefont setfont moveto show } bind def
% form string array -> shown at its place in its size
/PrintLabel {
  aload length 4 eq { } { DefaultFontSize } ifelse PrintString
} bind def
% string [x y] -> shown at the place
/PrintField { aload pop DefaultFontSize PrintString } bind def
% array of strings x y -> one line each, going down
/PrintStringList {
  /psy exch def /psx exch def
  CoverNoteFont findfont CoverNoteSize scalefont setfont
  { psx psy moveto show /psy psy CoverNoteSize 1.2 mul sub def } forall
} bind def
% number [x y] -> shown at the place
/PrintNumber { exch IntToStr exch PrintField } bind def
% x1 y1 x2 y2 -> a line
/PrintLine { newpath 4 2 roll moveto lineto 0.5 setlinewidth stroke } bind def
% -> the frame around the form
/PrintFrame {
  LeftMargin 720 LeftMargin FrameWidth add 720 PrintLine
  LeftMargin 690 LeftMargin FrameWidth add 690 PrintLine
  LeftMargin 530 LeftMargin FrameWidth add 530 PrintLine
  LeftMargin 370 LeftMargin FrameWidth add 370 PrintLine
  LeftMargin 310 LeftMargin FrameWidth add 310 PrintLine
} bind def
end
% ---- the page
gsave
count /BRNOperandDepth exch def
countdictstack /BRNDictDepth exch def
BRNFaxCoverSheetDetails begin
/Helvetica-ISOLatin1 /Helvetica ReEncode
/Times-Roman-ISOLatin1 /Times-Roman ReEncode
0 setgray
PrintFrame
[ FaxLabel RecipientLabel RecipientNameLabel RecipientCompanyLabel RecipientPhoneLabel
  RecipientFaxLabel RecipientEmailLabel SenderLabel SenderNameLabel SenderCompanyLabel
  SenderPhoneLabel SenderFaxLabel SenderEmailLabel FaxDateLabel FaxPagesLabel
  IncCoverSheetLabel NoteLabel ] { PrintLabel } forall
BeginClip
BRNFaxCoverSheetParameters begin
/RecipientName where { pop RecipientName RecipientNamePos PrintField } if
/RecipientCompany where { pop RecipientCompany RecipientCompanyPos PrintField } if
/RecipientPhone where { pop RecipientPhone RecipientPhonePos PrintField } if
/RecipientFax where { pop RecipientFax RecipientFaxPos PrintField } if
/RecipientEmail where { pop RecipientEmail RecipientEmailPos PrintField } if
/SenderName where { pop SenderName SenderNamePos PrintField } if
/SenderCompany where { pop SenderCompany SenderCompanyPos PrintField } if
/SenderPhone where { pop SenderPhone SenderPhonePos PrintField } if
/SenderFax where { pop SenderFax SenderFaxPos PrintField } if
/SenderEmail where { pop SenderEmail SenderEmailPos PrintField } if
/Year where { pop Year Month MonthDay Hour Minute FormatDateTime FaxDatePos PrintField } if
/PageCount where { pop PageCount 1 add FaxPagesPos PrintNumber } if
/CoverNote where { pop CoverNote CoverNotePos aload pop PrintStringList } if
end
EndClip
showpage
end
count BRNOperandDepth sub dup 0 gt { { pop } repeat } { pop } ifelse
countdictstack BRNDictDepth sub dup 0 gt { { end } repeat } { pop } ifelse
grestore
end
%%PageTrailer
)PS";

// A field stays an empty string unless a non-empty value replaces it.
std::string FaxCoverSheet(long Now) {
  const char* Empty = "";
  // Recipient fields first, then the sender's: name, company, voice, fax, e-mail.
  const char* Fields[10] = {Empty, Empty, Empty, Empty, Empty, Empty, Empty, Empty, Empty, Empty};
  auto Fill = [&Fields](int First, const FaxEntry* e) {
    const char* Values[] = {e->pName, e->pCompany, e->pVoiceNumber, e->pFaxNumber, e->pEmail};
    for (int i = 0; i < 5; i++)
      if (Values[i] && *Values[i]) Fields[First + i] = Values[i];
  };
  // The recipient fields need their option and a current recipient with an entry; the sender
  // fields need only their option.
  if (pFaxInfo->flIncRecipient && pFaxRecipient && pFaxRecipient->pEntry) Fill(0, pFaxRecipient->pEntry);
  if (pFaxInfo->flIncSender) Fill(5, &pFaxInfo->Sender);
  std::string Ps[10];
  for (int i = 0; i < 10; i++) Ps[i] = EscapePSString(TextCodeOf(Fields[i]).c_str());
  std::string Note = CoverNoteStrings(pFaxInfo->pCoverNote);

  // Each date part is its own number text. %H is the 24-hour hour, which FormatDateTime turns into
  // 12-hour time, so 13 prints as 01 PM and 0 as 12 AM.
  time_t t = static_cast<time_t>(Now);
  struct tm Tm;
  localtime_r(&t, &Tm);
  char Date[5][8];
  static const char* const DateFormats[] = {"%Y", "%m", "%d", "%H", "%M"};
  // The widest part, the four-digit year, fits the 8 bytes together with its NUL.
  for (int i = 0; i < 5; i++) strftime(Date[i], sizeof Date[i], DateFormats[i], &Tm);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  auto Params = [&](char* pBuf, size_t Size) {
    return snprintf(pBuf, Size, CoverParameters, Ps[0].c_str(), Ps[1].c_str(), Ps[2].c_str(), Ps[3].c_str(),
                    Ps[4].c_str(), Ps[5].c_str(), Ps[6].c_str(), Ps[7].c_str(), Ps[8].c_str(),
                    Ps[9].c_str(), Note.c_str(), Date[0], Date[1], Date[2], Date[3], Date[4]);
  };
#pragma GCC diagnostic pop
  // A failed measure (n below 1) leaves the middle part empty instead of sizing a buffer from a
  // negative count.
  int n = Params(nullptr, 0);
  std::string Mid(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
  if (n > 0) Params(&Mid[0], Mid.size());
  Mid.resize(n > 0 ? static_cast<size_t>(n) : 0);
  // The order matters: the header, the parameters, the encoding definition that ReEncode uses,
  // then the drawing program.
  return CoverHead + Mid + "/TextCodeEncoding " + TextCodeEncoding + " def\n" + CoverDetails;
}

// Ends the page when no cover sheet is made, with a blank line after the trailer.
void InjectPageSeperator() { AddFeatureCode(nullptr, "%%PageTrailer\n\n", nullptr); }

void GenFaxCoverPage() {
  if (!pFaxInfo->flCoverSheet) {
    InjectPageSeperator();
    return;
  }
  // The dialog's choices win; without the dialog the stored flags hold.
  if (GuiUp.pFaxCoverChoices) GuiUp.pFaxCoverChoices();
  // The sheet is built from the current time and the current recipient, so GetFaxRecipient must
  // have moved the walk first.
  AddFeatureCode(nullptr, FaxCoverSheet(static_cast<long>(time(nullptr))).c_str(), nullptr);
}

// ===================================================== the fax job pipeline

// Recipients named with -o, in order: "u" or "g" lookups of the personal
// phonebook ("t" + name) and numbers typed by hand ("n" + number).
static std::vector<std::string> CmdRecipients;

// Consumes the FaxTo= and FaxNumber= options: FaxTo=Bob queues tBob and FaxNumber=123 queues n123,
// and the 1 tells the caller the option was taken. StartFaxJob reads the queue and clears it.
int TranslateFaxOption(const char* pText) {
  if (!pText) return 0;
  static const struct {
    const char* Word;
    char Kind;
  } Words[] = {{"FaxTo=", 't'}, {"FaxNumber=", 'n'}};
  for (const auto& w : Words) {
    size_t n = strlen(w.Word);
    if (strncmp(pText, w.Word, n) == 0) {
      CmdRecipients.push_back(std::string(1, w.Kind) + (pText + n));
      return 1;
    }
  }
  return 0;
}

int StartFaxJob() {
  // Queued recipients are added after any already listed, and the walk restarts, so the first
  // listed recipient becomes the current one.
  if (!CmdRecipients.empty()) {
    // Without the dialog the sheet shows the recipient when the job asks
    // for a cover sheet.
    pFaxInfo->flCoverSheet = TestFeature("KVFaxCover", "True") ? 1 : 0;
    pFaxInfo->flIncRecipient = 1;
  }
  for (const std::string& r : CmdRecipients) {
    const char* pValue = r.c_str() + 1;
    // A typed number doubles as the recipient's name.
    if (r[0] == 'n') {
      AddOneOffRecipient(pValue, pValue);
      continue;
    }
    // The personal phonebook is searched for an entry of that name first, then for a group; after
    // the first call OpenPersonalPB returns its cached handle.
    DbTHandle* pPB = OpenPersonalPB();
    std::string Entry = std::string("u") + pValue, Group = std::string("g") + pValue;
    if (pPB && DbmTGetRecordSize(pPB, Entry.c_str()) > 0)
      AddPBEntryToRecipients(pPB, Entry.c_str(), nullptr);
    else if (pPB && DbmTGetRecordSize(pPB, Group.c_str()) > 0)
      AddPBEntryToRecipients(pPB, Group.c_str(), nullptr);
    else
      ErrorMsg(1, 0, FaxWarning003, pValue);
  }
  CmdRecipients.clear();
  FaxRecipientWalk = 0;
  // 1 when at least one recipient is listed.
  return GetFaxRecipient() != nullptr;
}

// Runs after the copy count is written. With a recipient it adds the cover page or the page
// separator; without one it tells the user, removes the job data file and ends the process with
// status 0.
void FaxAfterCopyCount() {
  if (pFaxRecipient) {
    GenFaxCoverPage();
    return;
  }
  fputs(NlsCatText(pDrvCoreDB, 20, 121, FaxNoRecipient).c_str(), stderr);
  RemoveJobDataFile();
  exit(0);
}

int FaxHandOff(int (*pHandOff)(), void (*pGenHeaders)()) {
  // pHandOff returns 0 on success. The first call sends to the recipient already current; each
  // later success moves the walk, writes new headers and sends again. With three recipients and
  // the second failing, the loop stops and the third is reported unsent.
  int Result = pHandOff();
  if (!pFaxInfo->pRecipients) return Result;
  while (!Result && GetFaxRecipient()) {
    pGenHeaders();
    Result = pHandOff();
  }
  // A delivery that failed leaves the recipients after it unsent.
  if (Result)
    for (FaxListItem* p = GetFaxRecipient(); p; p = GetFaxRecipient())
      ErrorMsg(1, 0, FaxWarning006, p->pEntry ? Str(p->pEntry->pName) : Str(p->pKey));
  return Result;
}

// ================================================================ phonebooks

// Tags of the record texts; the reader takes the values of the first ten
// and of .setp.
static const char FaxDBKeyWords[] =
    ",.susg,.snam,.sgen,.scmp,.sfxn,.sfxm,.svon,.seml,.sblc,.sdtm,.setp,.supr,.susj,.suhr,.sumn,.su12";
// ParsePBEntryData numbers the tags from 1 in list order: .susg is 1, .snam 2, .sgen 3 and so on
// up to .sdtm 10, with .setp 11; tags after it are matched but not read. Only the first 100 lines
// of a record are parsed.
static const int SetpTag = 11;
static const int MaxRecordLines = 100;
// Records in a global phonebook name their writer under this tag, and MayChangeRecord reads it.
static const char OwnerTag[] = ".sown";

// The name becomes a file name in the users' directory, so a name that is empty, holds '/', or is
// . or .. is replaced by the numeric uid. The result sits in one static buffer that each call
// overwrites.
const char* FaxUserName() {
  static char Name[256];
  uid_t Uid = getuid();
  struct passwd* pw = getpwuid(Uid);
  if (pw && pw->pw_name && *pw->pw_name && !strchr(pw->pw_name, '/') && strcmp(pw->pw_name, ".") &&
      strcmp(pw->pw_name, ".."))
    snprintf(Name, sizeof Name, "%s", pw->pw_name);
  else
    snprintf(Name, sizeof Name, "%u", static_cast<unsigned>(Uid));
  return Name;
}

// The name becomes a file name, so it must be 1 to 40 ASCII letters, digits, '-' or '_'.
int IsValidPBName(const char* pName) {
  if (!pName) return 0;
  size_t n = strlen(pName);
  if (n < 1 || n > 40) return 0;
  for (const char* p = pName; *p; p++)
    if (!(((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) || *p == '-' ||
          *p == '_'))
      return 0;
  return 1;
}

// Without a tool path the directory is /db.
std::string DbDir() { return std::string(Str(pToolPath)) + "/db"; }

// Makes the directory when missing (mode, umask ignored). 1 when it exists.
static int MakeDir(const std::string& Path, mode_t Mode) {
  struct stat St;
  // A path that already exists is kept as it is: the result is 1 only when it is a directory, and
  // its mode is left alone.
  if (stat(Path.c_str(), &St) == 0) return S_ISDIR(St.st_mode);
  // EEXIST covers a directory made by another process between the stat and the mkdir.
  if (mkdir(Path.c_str(), Mode) != 0 && errno != EEXIST) {
    ErrorMsg(1, 0, FaxError004, Path.c_str(), strerror(errno));
    return 0;
  }
  // mkdir applies the umask, so chmod sets the mode exactly; with umask 022, a 01777 directory
  // would otherwise end up as 01755.
  chmod(Path.c_str(), Mode);
  return 1;
}

// Set once the user was told that their phonebook is not used.
static unsigned char flPersonalPBRefused = 0;

// Why a file of the user's own phonebook (the phonebook or its lock) in the
// users' directory, where anyone may add files, is not to be used: a link
// (even to a file of the user), anything but a regular file, or a file of
// another user planted before the user made it. "" when it is missing or
// the user's own.
static std::string ForeignPBFile(const std::string& Path) {
  struct stat St;
  // lstat looks at the link itself, not at its target.
  if (lstat(Path.c_str(), &St) != 0) return std::string();
  if (S_ISLNK(St.st_mode)) return "it is a symbolic link";
  if (!S_ISREG(St.st_mode)) return "it is not a regular file";
  if (St.st_uid != getuid()) return "it belongs to another user";
  return std::string();
}

DbTHandle* OpenPersonalPB() {
  // A handle opened once is reused until ClosePhonebooks.
  if (pPersonalPB) return pPersonalPB;
  // Every user's phonebook sits in one directory that everyone may add to;
  // the sticky bit keeps each user's file to its owner.
  std::string Db = DbDir();
  // The users' directory gets 01777: anyone may create a file in it, and the sticky bit lets only
  // the owner remove or rename one.
  if (!MakeDir(Db, 0755) || !MakeDir(Db + "/phonebook", 0755) || !MakeDir(Db + "/phonebook/user", 01777))
    return nullptr;
  std::string Name = std::string("phonebook/user/") + FaxUserName();
  // Nothing of a planted phonebook or lock is read or written.
  for (const char* pExt : {".xdb", ".lock"}) {
    std::string Path = Db + "/" + Name + pExt;
    std::string Why = ForeignPBFile(Path);
    if (Why.empty()) continue;
    // The user is told only once; each later call still returns null while the file stays.
    if (!flPersonalPBRefused) FaxRefuse(FaxError010, Path.c_str(), Why.c_str());
    flPersonalPBRefused = 1;
    return nullptr;
  }
  // DbTOpen gets the name relative to the db directory, without the extensions checked above. A
  // failed open leaves the cache empty, so the next call tries again.
  pPersonalPB = DbTOpen(Name.c_str(), 0);
  return pPersonalPB;
}

int IsGlobalPB(const DbTHandle* pPB) {
  // Matches by handle, so only handles in pGlobalPBs count and the personal phonebook is not
  // global.
  for (int i = 0; pPB && i < GlobalPBCnt; i++)
    if (pGlobalPBs[i] == pPB) return 1;
  return 0;
}

static void AddGlobalHandle(DbTHandle* pPB) {
  // Grows the array by one; when growing fails, the array and the count stay as they were and the
  // handle is not listed.
  DbTHandle** p = static_cast<DbTHandle**>(AdjustMem(pGlobalPBs, sizeof(DbTHandle*) * (GlobalPBCnt + 1)));
  if (!p) return;
  pGlobalPBs = p;
  pGlobalPBs[GlobalPBCnt++] = pPB;
}

int OpenGlobalPBs() {
  // A rescan starts from nothing: handles opened earlier are closed first, so earlier pointers to
  // them must not be used.
  for (int i = 0; i < GlobalPBCnt; i++) DbTClose(pGlobalPBs[i]);
  PutMem(pGlobalPBs);
  pGlobalPBs = nullptr;
  GlobalPBCnt = 0;
  std::string Dir = DbDir() + "/phonebook";
  std::vector<std::string> Names;
  if (DIR* d = opendir(Dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string File = e->d_name;
      // Only visible regular files named something.xdb count, so the users' directory and dot
      // files are passed over; stat follows links.
      if (File.size() <= 4 || File.compare(File.size() - 4, 4, ".xdb") != 0 || File[0] == '.') continue;
      struct stat St;
      if (stat((Dir + "/" + File).c_str(), &St) != 0 || !S_ISREG(St.st_mode)) continue;
      Names.push_back(File.substr(0, File.size() - 4));
    }
    closedir(d);
  }
  // readdir gives no set order, so sorting keeps the order the same on each scan.
  std::sort(Names.begin(), Names.end());
  // A phonebook that fails to open is left out, so the count returned can be lower than the number
  // of files.
  for (const std::string& n : Names)
    if (DbTHandle* p = DbTOpen(("phonebook/" + n).c_str(), 0)) AddGlobalHandle(p);
  return GlobalPBCnt;
}

void ClosePhonebooks() {
  // Closes every handle and forgets the current phonebook and the refusal flag, so a later
  // OpenPersonalPB starts afresh and may tell the user again.
  for (int i = 0; i < GlobalPBCnt; i++) DbTClose(pGlobalPBs[i]);
  PutMem(pGlobalPBs);
  pGlobalPBs = nullptr;
  GlobalPBCnt = 0;
  if (pPersonalPB) DbTClose(pPersonalPB);
  pPersonalPB = nullptr;
  pCurPhonebook = nullptr;
  flPersonalPBRefused = 0;
}

DbTHandle* AddNewGlobalPB(const char* pName) {
  // The name is checked first because it becomes part of a file path.
  if (!IsValidPBName(pName)) {
    FaxRefuse(FaxError001, Str(pName));
    return nullptr;
  }
  std::string Db = DbDir();
  if (!MakeDir(Db, 0755) || !MakeDir(Db + "/phonebook", 0755)) return nullptr;
  std::string Path = Db + "/phonebook/" + pName + ".xdb";
  // O_EXCL makes the existence test and the creation one step, so an existing phonebook of that
  // name is refused; O_NOFOLLOW refuses a symbolic link at the path.
  UniqueFd Fd(open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666));
  if (Fd.Fd < 0) {
    if (errno == EEXIST)
      FaxRefuse(FaxError002, pName);
    else
      FaxRefuse(FaxError003, Path.c_str(), strerror(errno));
    return nullptr;
  }
  // A shared phonebook is written by everyone who uses it.
  fchmod(Fd.Fd, 0666);
  // The file exists from here on even when DbTOpen fails; a handle that does open is also listed
  // as global.
  DbTHandle* p = DbTOpen((std::string("phonebook/") + pName).c_str(), 0);
  if (p) AddGlobalHandle(p);
  return p;
}

// ------------------------------------------------------------- record texts

// The lines of a record text (LF, CR or CR LF end a line), at most Max.
static std::vector<std::string_view> RecordLines(std::string_view Text, size_t Max) {
  // LF, CR and CR LF each end one line: a, CR LF, b, CR, c gives a, b, c. A line end at the very
  // end adds no empty line, but two line ends in a row give an empty one.
  std::vector<std::string_view> Lines;
  while (!Text.empty() && Lines.size() < Max) {
    size_t End = Text.find_first_of("\r\n");
    Lines.push_back(Text.substr(0, End));
    if (End == std::string_view::npos) break;
    size_t Next = End + 1;
    if (Text[End] == '\r' && Next < Text.size() && Text[Next] == '\n') Next++;
    Text.remove_prefix(Next);
  }
  return Lines;
}

// Tag lines are recognised by their first two bytes: .s opens a field and .e closes it.
static bool IsStartTag(std::string_view Line) { return Line.size() >= 2 && Line[0] == '.' && Line[1] == 's'; }
static bool IsEndTag(std::string_view Line) { return Line.size() >= 2 && Line[0] == '.' && Line[1] == 'e'; }

FaxEntry* ParsePBEntryData(FaxEntry* pBlock, const char* pKey, const char* pText, int Length) {
  // The whole entry lives in one block: the FaxEntry, the key and a NUL, the text copy and a NUL,
  // and one more NUL as a shared empty text. Every text field starts at that empty text, so a
  // field without a tag reads as empty, and one PutMem frees everything.
  if (!pText || Length <= 0 || !pKey || !*pKey) return nullptr;
  size_t KeyLen = strlen(pKey), TextLen = static_cast<size_t>(Length);
  size_t Size = sizeof(FaxEntry) + KeyLen + 1 + TextLen + 2;
  // With pBlock the existing block is resized and reused; the memset wipes its previous contents.
  FaxEntry* e = static_cast<FaxEntry*>(pBlock ? AdjustMem(pBlock, Size) : GetMem(Size));
  if (!e) return nullptr;
  // The memset supplies all three NULs of the layout.
  memset(e, 0, Size);
  char* pKeyCopy = reinterpret_cast<char*>(e + 1);
  memcpy(pKeyCopy, pKey, KeyLen);
  char* pCopy = pKeyCopy + KeyLen + 1;
  memcpy(pCopy, pText, TextLen);
  char* pEmpty = pCopy + TextLen + 1;
  e->pKey = pKeyCopy;
  for (char* FaxEntry::*f : EntryTexts) e->*f = pEmpty;

  // The lines are views into the copy inside the block, so values can be cut out in place.
  std::vector<std::string_view> Lines = RecordLines(std::string_view(pCopy, TextLen), MaxRecordLines);
  for (size_t i = 0; i < Lines.size(); i++) {
    if (!IsStartTag(Lines[i])) continue;
    std::string Tag(Lines[i]);
    int n = FindToken(Tag.c_str(), FaxDBKeyWords);
    size_t Next = i + 1;
    // A value is read only for a known tag followed by a line that is not itself a tag: .snam,
    // Bob, .enam gives pName Bob, while .snam directly followed by .enam leaves pName empty.
    if (n >= 1 && (n <= 10 || n == SetpTag) && Next < Lines.size() && !IsEndTag(Lines[Next]) &&
        !IsStartTag(Lines[Next])) {
      // The value line ends in the copy: its line end becomes the NUL.
      char* pValue = pCopy + (Lines[Next].data() - pCopy);
      // The byte after the value is its line end or the NUL after the copy, and both lie inside
      // the block.
      pValue[Lines[Next].size()] = 0;
      switch (n) {
        case 1: e->Usage = atoi(pValue); break;
        // A group's member list (.sgen) is kept in pName, where AddKey splits it.
        case 2: case 3: e->pName = pValue; break;
        case 4: e->pCompany = pValue; break;
        case 5: e->pFaxNumber = pValue; break;
        case 6: e->pFaxMailbox = pValue; break;
        case 7: e->pVoiceNumber = pValue; break;
        case 8: e->pEmail = pValue; break;
        case 9: e->pBillingCode = pValue; break;
        case 10: e->pDtmf = pValue; break;
        default: e->EntryType = atoi(pValue); break;
      }
      // Skips past the value line; the loop below then passes over any further untagged lines up
      // to the next tag, such as extra value lines or the value of an unread tag like .sown.
      i = Next;
    }
    while (i + 1 < Lines.size() && !IsEndTag(Lines[i + 1]) && !IsStartTag(Lines[i + 1])) i++;
  }
  return e;
}

// 1 when the record text is not one this module writes: a byte that no
// field holds, or a line outside a start and end tag.
static int PBRecordDamaged(const char* pText, int Length) {
  // Checks only the structure: a start tag must be closed by an end tag before the next start tag,
  // and outside a pair only empty lines may stand. .snam, Bob with no end tag is damaged; an empty
  // line between two fields is not.
  std::string_view Text(pText, static_cast<size_t>(Length));
  if (Text.find('\0') != std::string_view::npos) return 1;
  std::vector<std::string_view> Lines = RecordLines(Text, static_cast<size_t>(-1));
  bool Inside = false;
  for (std::string_view l : Lines) {
    if (IsStartTag(l)) {
      if (Inside) return 1;
      Inside = true;
    } else if (IsEndTag(l)) {
      if (!Inside) return 1;
      Inside = false;
    } else if (!Inside && !l.empty()) {
      return 1;
    }
  }
  return Inside ? 1 : 0;
}

// Reads the whole text, not just the parser's first 100 lines. The owner is the line after the
// first .sown that is not an end tag, and empty when there is none.
std::string PBRecordOwner(const char* pText, int Length) {
  if (!pText || Length <= 0) return "";
  std::vector<std::string_view> Lines = RecordLines(std::string_view(pText, static_cast<size_t>(Length)),
                                                    static_cast<size_t>(-1));
  for (size_t i = 0; i + 1 < Lines.size(); i++)
    if (Lines[i] == OwnerTag && !IsEndTag(Lines[i + 1])) return std::string(Lines[i + 1]);
  return "";
}

// Writes the usage, the eight fields in record order, the entry type and, when pOwner is given,
// the owner. A null field is written as an empty line, which reads back as an empty text. Values
// go in raw, so CheckEntryFields must keep line ends and tag-like texts out of them first. With
// Usage 2 and name Bob the text starts .susg, 2, .eusg, .snam, Bob, .enam.
std::string MakePBEntryText(const FaxEntry* e, const char* pOwner) {
  std::string Out = ".susg\n" + std::to_string(e->Usage) + "\n.eusg\n";
  static const struct {
    char* FaxEntry::*Field;
    const char* Tag;
  } Tags[] = {
      {&FaxEntry::pName, "nam"},        {&FaxEntry::pCompany, "cmp"}, {&FaxEntry::pFaxNumber, "fxn"},
      {&FaxEntry::pFaxMailbox, "fxm"},  {&FaxEntry::pVoiceNumber, "von"}, {&FaxEntry::pEmail, "eml"},
      {&FaxEntry::pBillingCode, "blc"}, {&FaxEntry::pDtmf, "dtm"},
  };
  for (const auto& t : Tags) Out += std::string(".s") + t.Tag + "\n" + Str(e->*t.Field) + "\n.e" + t.Tag + "\n";
  Out += ".setp\n" + std::to_string(e->EntryType) + "\n.eetp\n";
  if (pOwner) Out += std::string(OwnerTag) + "\n" + pOwner + "\n.eown\n";
  return Out;
}

// The record text of pKey (empty when absent).
static std::string GetRecordText(DbTHandle* pPB, const char* pKey) {
  // Size plus one leaves room for a NUL. A failed read (n not above 0) gives an empty text, as
  // does a missing handle, key or record.
  int Size = pPB && pKey ? DbmTGetRecordSize(pPB, pKey) : 0;
  if (Size <= 0) return "";
  std::string Text(static_cast<size_t>(Size) + 1, '\0');
  int n = DbmTGetRecord(pPB, pKey, &Text[0]);
  Text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  // Records stored as C texts end in a NUL that is not part of the text.
  while (!Text.empty() && Text.back() == '\0') Text.pop_back();
  return Text;
}

// The handle's name as used in messages and cross-phonebook keys; empty without one.
static const char* PBName(const DbTHandle* pPB) { return pPB && pPB->pName ? pPB->pName : ""; }

// Null for a missing or empty record and, after a warning, for a damaged one. The result is one
// ParsePBEntryData block, freed with PutMem.
FaxEntry* ReadPBEntry(DbTHandle* pPB, const char* pKey) {
  std::string Text = GetRecordText(pPB, pKey);
  if (Text.empty()) return nullptr;
  if (PBRecordDamaged(Text.data(), static_cast<int>(Text.size()))) {
    ErrorMsg(1, 0, FaxWarning005, pKey, PBName(pPB));
    return nullptr;
  }
  return ParsePBEntryData(nullptr, pKey, Text.data(), static_cast<int>(Text.size()));
}

std::string CheckPBField(const char* pText, const char* pWhat) {
  // Returns a message for the first rule the text breaks, or an empty text when it keeps all
  // three: no line end, no start with .s or .e, at most 1024 characters. The message shows the
  // first 40 characters with line ends as spaces, and the 512-byte buffer cuts a longer message
  // short.
  std::string_view t = Str(pText);
  const char* pWhy = nullptr;
  if (t.find_first_of("\r\n") != std::string_view::npos)
    pWhy = "a line end";
  else if (IsStartTag(t) || IsEndTag(t))
    pWhy = "a text beginning with .s or .e";
  else if (t.size() > 1024)
    pWhy = "more than 1024 characters";
  if (!pWhy) return "";
  std::string Shown(t.substr(0, 40));
  for (char& c : Shown)
    if (c == '\r' || c == '\n') c = ' ';
  char Buf[512];
  snprintf(Buf, sizeof Buf, FaxError005, pWhat, Shown.c_str(), pWhy);
  return Buf;
}

// Checks the entry's name and fields; 0 after a message.
static int CheckEntryFields(const FaxEntry* e) {
  static const struct {
    char* FaxEntry::*Field;
    const char* What;
  } Fields[] = {
      {&FaxEntry::pName, "name"},          {&FaxEntry::pCompany, "company"},
      {&FaxEntry::pFaxNumber, "fax number"}, {&FaxEntry::pFaxMailbox, "fax mailbox"},
      {&FaxEntry::pVoiceNumber, "voice number"}, {&FaxEntry::pEmail, "e-mail address"},
      {&FaxEntry::pBillingCode, "billing code"}, {&FaxEntry::pDtmf, "DTMF digits"},
  };
  // Stops at the first bad field, so the user sees one message at a time.
  for (const auto& f : Fields) {
    std::string Why = CheckPBField(e->*f.Field, f.What);
    if (!Why.empty()) {
      FaxRefuse("%s", Why.c_str());
      return 0;
    }
  }
  return 1;
}

// 1 when the name can be a record name: not blank, no ',' '<' '>' (they
// separate and mark keys inside group and list records).
static int CheckRecordName(const char* pName) {
  std::string_view n = Str(pName);
  // Blank means empty or made only of spaces and tabs.
  if (n.find_first_not_of(" \t") == std::string_view::npos) {
    // The catalog format (set 30, message 45) falls back to FaxNameRequired and must carry one %s.
    std::string Format = NlsCatFormat(pDrvCoreDB, 30, 45, FaxNameRequired);
    char Buf[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(Buf, sizeof Buf, Format.c_str(), Str(pName));
#pragma GCC diagnostic pop
    FaxRefuse("%s", Buf);
    return 0;
  }
  if (n.find_first_of(",<>") != std::string_view::npos) {
    FaxRefuse(FaxError008, Str(pName));
    return 0;
  }
  // The name is also a field of the record, so the field rules apply to it too.
  std::string Why = CheckPBField(pName, "name");
  if (!Why.empty()) {
    FaxRefuse("%s", Why.c_str());
    return 0;
  }
  return 1;
}

// In a global phonebook: 1 when the user may change the record pKey (it is
// new, theirs, or has no owner yet); 0 after a message.
static int MayChangeRecord(DbTHandle* pPB, const char* pKey) {
  // The personal phonebook has no owners, so every change is allowed.
  if (!IsGlobalPB(pPB)) return 1;
  std::string Text = GetRecordText(pPB, pKey);
  std::string Owner = PBRecordOwner(Text.data(), static_cast<int>(Text.size()));
  // A new record has no text and so no owner; the user becomes its owner when it is written.
  if (Owner.empty() || Owner == FaxUserName()) return 1;
  // pKey + 1 shows the name without its kind letter.
  FaxRefuse(FaxError006, pKey + 1, PBName(pPB), Owner.c_str());
  return 0;
}

// Stores a record text and archives the phonebook. 1/0 after a message.
int PutPBRecord(DbTHandle* pPB, const char* pKey, const std::string& Text) {
  // Stored as a C text, with its NUL, like every text record.
  if (!pPB || !DbmTPutRecord(pPB, pKey, Text.c_str(), static_cast<int>(Text.size()) + 1) ||
      !DbmTArchiveDb(pPB)) {
    // Both the store and the archive must succeed; either one failing gives the same refusal.
    FaxRefuse(FaxError007, PBName(pPB));
    return 0;
  }
  return 1;
}

int SaveRecipientToDb(DbTHandle* pPB, const FaxListItem* pItem) {
  if (!pPB || !pItem || !pItem->pKey || !pItem->pEntry) return 0;
  // The key's first letter is the record kind, so pKey + 1 is the name that gets checked: for uBob
  // it is Bob.
  if (!CheckRecordName(pItem->pKey + 1) || !CheckEntryFields(pItem->pEntry)) return 0;
  if (!MayChangeRecord(pPB, pItem->pKey)) return 0;
  // In a global phonebook the writer is stamped as owner, and MayChangeRecord checks that stamp
  // next time.
  std::string Text = MakePBEntryText(pItem->pEntry, IsGlobalPB(pPB) ? FaxUserName() : nullptr);
  return PutPBRecord(pPB, pItem->pKey, Text);
}

int SaveGroupToDb(DbTHandle* pPB, const char* pName, const char* pText) {
  if (!pPB || !CheckRecordName(pName)) return 0;
  // The member list is one field of the record, so it follows the field rules: no line end and at
  // most 1024 characters.
  std::string Why = CheckPBField(pText, "member list");
  if (!Why.empty()) {
    FaxRefuse("%s", Why.c_str());
    return 0;
  }
  std::string Key = std::string("g") + pName;
  if (!MayChangeRecord(pPB, Key.c_str())) return 0;
  // The record takes the form .sgen, list, .egen, which ParsePBEntryData reads into pName.
  std::string Text = std::string(".sgen\n") + Str(pText) + "\n.egen\n";
  if (IsGlobalPB(pPB)) Text += std::string(OwnerTag) + "\n" + FaxUserName() + "\n.eown\n";
  return PutPBRecord(pPB, Key.c_str(), Text);
}

int DeletePBRecord(DbTHandle* pPB, const char* pKey) {
  // Only the owner may delete a record of a global phonebook, and the archive must succeed too.
  if (!pPB || !pKey || !MayChangeRecord(pPB, pKey)) return 0;
  if (DbmTDeleteRecord(pPB, pKey) && DbmTArchiveDb(pPB)) return 1;
  FaxRefuse(FaxError007, PBName(pPB));
  return 0;
}

int SaveGroupInfo(const char* pName) {
  if (!pCurPhonebook) return 0;
  // An empty member list means the group goes; when no such record exists, nothing is done and the
  // result is 1.
  if (!pGrpUsrList || !*pGrpUsrList) {
    std::string Key = std::string("g") + Str(pName);
    if (DbmTGetRecordSize(pCurPhonebook, Key.c_str()) <= 0) return 1;
    return DeletePBRecord(pCurPhonebook, Key.c_str());
  }
  return SaveGroupToDb(pCurPhonebook, pName, pGrpUsrList);
}

int AddGroupMember(const char* pMemberKey) {
  if (!pMemberKey || !*pMemberKey) return 0;
  // Members stay sorted and unique: a key already present returns 0 and leaves the list alone, and
  // adding uBob to uAnn,uCid gives uAnn,uBob,uCid.
  std::vector<std::string> Members = SplitWords(Str(pGrpUsrList), ",");
  if (std::find(Members.begin(), Members.end(), pMemberKey) != Members.end()) return 0;
  Members.push_back(pMemberKey);
  std::sort(Members.begin(), Members.end());
  std::string Joined;
  for (const std::string& m : Members) Joined += (Joined.empty() ? "" : ",") + m;
  // The old list block is freed before the new one takes its place.
  PutMem(pGrpUsrList);
  pGrpUsrList = SaveStr("%s", Joined.c_str());
  return 1;
}

// ------------------------------------------------------ cross-phonebook keys

std::string MakePBMemberKey(DbTHandle* pPB, const char* pName) {
  // The name loses ',', '<' and '>' so the key splits cleanly: a phonebook named phonebook/sales
  // and the name Bob give u<phonebook/sales>Bob.
  std::string Name;
  for (const char* p = Str(pName); *p; p++)
    if (*p != ',' && *p != '<' && *p != '>') Name += *p;
  return std::string("u<") + PBName(pPB) + ">" + Name;
}

int GetUserPBKeyName(char* pKey, DbTHandle** ppPB, const char** ppPath) {
  // Rewrites a cross-phonebook key in place to the plain key: u<phonebook/sales>Bob becomes uBob
  // with the path phonebook/sales. A key not of this form is left alone, with both outputs null.
  if (ppPB) *ppPB = nullptr;
  if (ppPath) *ppPath = nullptr;
  if (!pKey || pKey[0] != 'u' || pKey[1] != '<') return 0;
  char* pEnd = strchr(pKey + 2, '>');
  if (!pEnd) return 0;
  // The path sits in a static buffer that each call overwrites.
  static char Path[4096];
  snprintf(Path, sizeof Path, "%.*s", static_cast<int>(pEnd - pKey - 2), pKey + 2);
  memmove(pKey + 1, pEnd + 1, strlen(pEnd + 1) + 1);
  if (ppPath) *ppPath = Path;
  std::string Personal = std::string("phonebook/user/") + FaxUserName();
  // The user's own phonebook yields its handle but returns 0; only a listed global phonebook
  // returns 1. A path matching neither leaves the handle null with the path set, which ResolveKey
  // takes as a missing phonebook.
  if (Personal == Path) {
    if (ppPB) *ppPB = OpenPersonalPB();
    return 0;
  }
  for (int i = 0; i < GlobalPBCnt; i++)
    if (strcmp(PBName(pGlobalPBs[i]), Path) == 0) {
      if (ppPB) *ppPB = pGlobalPBs[i];
      return 1;
    }
  return 0;
}

// The recipient list key of entry pKey ("u" + name) of pPB: the same key
// for the personal phonebook, a cross-phonebook key for another one, so
// that an entry reached twice has one key and two people of one name in
// two phonebooks have two.
static std::string RecipientKey(DbTHandle* pPB, const char* pKey) {
  // Group keys and keys of the personal phonebook stay as they are; an entry of another phonebook
  // gets its name wrapped in a cross key.
  if (pKey[0] != 'u' || pPB == pPersonalPB) return pKey;
  return MakePBMemberKey(pPB, pKey + 1);
}

// Resolves a member or list key into its phonebook and plain key; false when
// it names a phonebook that does not exist.
static bool ResolveKey(DbTHandle* pDefault, const std::string& Key, DbTHandle** ppPB, std::string* pPlain) {
  // GetUserPBKeyName edits the key in place, so it works on a writable copy.
  std::vector<char> Buf(Key.begin(), Key.end());
  Buf.push_back(0);
  DbTHandle* pPB = nullptr;
  const char* pPath = nullptr;
  GetUserPBKeyName(Buf.data(), &pPB, &pPath);
  // A named path without a handle means the phonebook is gone, so the member is skipped with a
  // warning.
  if (pPath && !pPB) {
    ErrorMsg(1, 0, FaxWarning004, Key.c_str());
    return false;
  }
  *ppPB = pPath ? pPB : pDefault;
  *pPlain = Buf.data();
  return true;
}

static int AddKey(DbTHandle* pPB, const char* pKey, void (*pShow)(const FaxListItem*), int Depth) {
  // Adds pKey of pPB and, for a group, its members. Returns how many recipients were added; one
  // already listed counts nothing.
  if (!pPB || !pKey || !*pKey) return 0;
  FaxEntry* e = ReadPBEntry(pPB, pKey);
  if (!e) return 0;
  int Added = 0;
  if (pKey[0] == 'g') {
    // Groups of groups are followed a few levels deep, never round a circle.
    if (Depth < 8)
      for (const std::string& m : SplitWords(e->pName, ",")) {
        DbTHandle* pMemberPB = nullptr;
        std::string Plain;
        if (ResolveKey(pPB, m, &pMemberPB, &Plain)) Added += AddKey(pMemberPB, Plain.c_str(), pShow, Depth + 1);
      }
  } else if (pKey[0] == 'u' || pKey[0] == 'o') {
    // Entries (u) and one-offs (o) become recipients; other kinds, such as saved lists, add
    // nothing.
    std::string Key = RecipientKey(pPB, pKey);
    if (!GetRecipientFromLList(Key.c_str())) {
      FaxListItem Item{};
      Item.pKey = SaveStr("%s", Key.c_str());
      // The copy gives the entry its own texts, since e goes with the PutMem below. Its key is
      // replaced by the recipient key, and Usage, which CopyFaxInfo does not carry, is set by
      // hand.
      Item.pEntry = CopyFaxInfo(e);
      PutMem(Item.pEntry->pKey);
      Item.pEntry->pKey = SaveStr("%s", Key.c_str());
      Item.pEntry->Usage = e->Usage;
      // Each recipient gets its own send time record, which WriteFaxHeader reads.
      Item.pSendTime = NewRec<FaxSendTime>();
      if (FaxListItem* p = AddRecipientToList(&Item)) {
        Added++;
        // pShow gets the item as stored in the list.
        if (pShow) pShow(p);
      } else {
        FreeFaxListItem(&Item);
      }
    }
  }
  // e is a single ParsePBEntryData block, so one PutMem frees it.
  PutMem(e);
  return Added;
}

int AddPBEntryToRecipients(DbTHandle* pPB, const char* pKey, void (*pShow)(const FaxListItem*)) {
  return AddKey(pPB, pKey, pShow, 0);
}

FaxListItem* AddOneOffRecipient(const char* pName, const char* pFaxNumber) {
  // A one-off must follow the rules of a stored record, since SaveCurrentList may store it later.
  if (!CheckRecordName(pName)) return nullptr;
  std::string Why = CheckPBField(pFaxNumber, "fax number");
  if (!Why.empty()) {
    FaxRefuse("%s", Why.c_str());
    return nullptr;
  }
  FaxEntry e{};
  // The key is o followed by the name, so a second one-off with the same name is refused by
  // AddRecipientToList.
  std::string Key = std::string("o") + pName;
  // e points at texts that belong to this call only; CopyFaxInfo below gives the item its own
  // copies.
  e.pKey = const_cast<char*>(Key.c_str());
  e.pName = const_cast<char*>(pName);
  e.pFaxNumber = const_cast<char*>(Str(pFaxNumber));
  FaxListItem Item{};
  Item.pKey = SaveStr("%s", Key.c_str());
  Item.pEntry = CopyFaxInfo(&e);
  // The fields CopyFaxInfo left null get empty texts, so code reading a one-off finds a text in
  // each field.
  for (char* FaxEntry::*f : EntryTexts)
    if (!(Item.pEntry->*f)) Item.pEntry->*f = SaveStr("%s", "");
  Item.pSendTime = NewRec<FaxSendTime>();
  FaxListItem* p = AddRecipientToList(&Item);
  if (!p) FreeFaxListItem(&Item);
  return p;
}

// ------------------------------------------------------------ saved lists

char* FindEntryNByType(DbTHandle* pPB, int n, int Kinds) {
  // Counts from 1 over the matching keys, in the order of the phonebook's record list: for
  // uA,gB,lC,lD with the list kind, n = 2 gives lD. The returned key is a new block the caller
  // frees with PutMem; null when there are fewer matches.
  if (!pPB || n < 1) return nullptr;
  char* pList = DbmTGetRecordList(pPB, ",", "");
  if (!pList) return nullptr;
  char* pFound = nullptr;
  int Seen = 0;
  for (const std::string& Key : SplitWords(pList, ",")) {
    // The first letter of a key tells its kind; an unknown letter matches no kind.
    int Kind = Key[0] == 'u' ? PBKindEntry : Key[0] == 'g' ? PBKindGroup : Key[0] == 'l' ? PBKindList
               : Key[0] == 'o' ? PBKindOneOff : 0;
    if ((Kind & Kinds) && ++Seen == n) {
      pFound = SaveStr("%s", Key.c_str());
      break;
    }
  }
  PutMem(pList);
  return pFound;
}

// The keys of a saved list record ".slst\n,k1,k2\n.elst".
static std::vector<std::string> SavedListKeys(const std::string& Text) {
  std::vector<std::string_view> Lines = RecordLines(Text, static_cast<size_t>(-1));
  // Only the line after .slst is read; SaveCurrentList writes the keys there, each led by a comma.
  for (size_t i = 0; i + 1 < Lines.size(); i++)
    if (Lines[i] == ".slst" && !IsEndTag(Lines[i + 1])) return SplitWords(Lines[i + 1], ",");
  return {};
}

// The one-off key of a recipient: its own for one typed by hand, else "o"
// and its name.
static std::string OneOffKey(const FaxListItem* pItem) {
  // A recipient typed by hand already has an o key; any other recipient is kept under o and its
  // name, so two entries with one name share a one-off.
  if (pItem->pKey[0] == 'o') return pItem->pKey;
  return std::string("o") + Str(pItem->pEntry ? pItem->pEntry->pName : nullptr);
}

int AddOneOffToDB(DbTHandle* pPB, const FaxListItem* pItem) {
  // Stores the recipient as a one-off whose Usage counts the saved lists naming it: 1 when new,
  // and the stored count plus one when it exists, so a one-off named in two lists holds 2.
  if (!pPB || !pItem || !pItem->pKey || !pItem->pEntry) return 0;
  std::string Key = OneOffKey(pItem);
  std::string Old = GetRecordText(pPB, Key.c_str());
  int Usage = 0;
  if (!Old.empty())
    if (FaxEntry* e = ParsePBEntryData(nullptr, Key.c_str(), Old.data(), static_cast<int>(Old.size()))) {
      Usage = e->Usage;
      PutMem(e);
    }
  // These are shallow copies, so pItem is left untouched; Key and e live until SaveRecipientToDb
  // has returned.
  FaxListItem Item = *pItem;
  FaxEntry e = *pItem->pEntry;
  e.Usage = Usage + 1;
  Item.pKey = const_cast<char*>(Key.c_str());
  Item.pEntry = &e;
  return SaveRecipientToDb(pPB, &Item);
}

// Lowers the usage of the one-offs a saved list names; a one-off no list
// names any more goes.
static void ReleaseOneOffs(DbTHandle* pPB, const std::string& ListText) {
  // Only o keys count. A one-off at usage 1 or less is deleted through DeletePBRecord; a higher
  // usage is lowered by one and written back, with the current user as owner in a global
  // phonebook.
  for (const std::string& Key : SavedListKeys(ListText)) {
    if (Key[0] != 'o') continue;
    std::string Text = GetRecordText(pPB, Key.c_str());
    if (Text.empty()) continue;
    FaxEntry* e = ParsePBEntryData(nullptr, Key.c_str(), Text.data(), static_cast<int>(Text.size()));
    if (!e) continue;
    if (e->Usage <= 1) {
      DeletePBRecord(pPB, Key.c_str());
    } else {
      e->Usage--;
      PutPBRecord(pPB, Key.c_str(), MakePBEntryText(e, IsGlobalPB(pPB) ? FaxUserName() : nullptr));
    }
    PutMem(e);
  }
}

int SaveCurrentList(DbTHandle* pPB, const char* pName) {
  // Saving runs in this order: the owner check, the release of the old list's one-offs, one key
  // per recipient, then the record write.
  if (!pPB || !CheckRecordName(pName)) return 0;
  std::string ListKey = std::string("l") + pName;
  if (!MayChangeRecord(pPB, ListKey.c_str())) return 0;
  // A list saved again under its name gives up the one-offs it named.
  std::string Old = GetRecordText(pPB, ListKey.c_str());
  if (!Old.empty()) ReleaseOneOffs(pPB, Old);
  std::string Text = ".slst\n";
  for (ListLink* l = pFaxInfo->pRecipients ? pFaxInfo->pRecipients->pHead : nullptr; l; l = l->pNext) {
    FaxListItem* p = static_cast<FaxListItem*>(l->pItem);
    DbTHandle* pOwnPB = nullptr;
    std::string Plain;
    // Only a plain or cross u key whose record still exists stays a reference. A plain key is
    // looked up in the phonebook the list goes to, so an entry of another phonebook stays a
    // reference only under a cross key.
    bool Known = p->pKey[0] == 'u' && ResolveKey(pPB, p->pKey, &pOwnPB, &Plain) &&
                 DbmTGetRecordSize(pOwnPB, Plain.c_str()) > 0;
    if (Known) {
      Text += std::string(",") + p->pKey;
    } else {
      // Typed by hand, or gone from its phonebook: kept as a one-off that
      // counts the lists naming it.
      if (!AddOneOffToDB(pPB, p)) return 0;
      Text += "," + OneOffKey(p);
    }
  }
  // The record reads .slst, the keys each led by a comma, .elst, and, in a global phonebook, the
  // owner after it.
  Text += "\n.elst";
  if (IsGlobalPB(pPB)) Text += std::string("\n") + OwnerTag + "\n" + FaxUserName() + "\n.eown\n";
  return PutPBRecord(pPB, ListKey.c_str(), Text);
}

int DeleteSavedList(DbTHandle* pPB, int n) {
  // n counts saved lists only, from 1, in the order FindEntryNByType uses.
  char* pKey = FindEntryNByType(pPB, n, PBKindList);
  if (!pKey) return 0;
  int Done = 0;
  if (MayChangeRecord(pPB, pKey)) {
    // The one-offs are released before the list goes, and only when the user may change the list.
    ReleaseOneOffs(pPB, GetRecordText(pPB, pKey));
    Done = DeletePBRecord(pPB, pKey);
  }
  PutMem(pKey);
  return Done;
}

int LoadSavedList(DbTHandle* pPB, const char* pName, void (*pShow)(const FaxListItem*)) {
  // A missing list gives an empty text, so the current recipients are cleared and 0 is returned.
  std::string Text = GetRecordText(pPB, (std::string("l") + Str(pName)).c_str());
  ForgetFaxRecipients();
  int Added = 0;
  for (const std::string& Key : SavedListKeys(Text)) {
    DbTHandle* pOwnPB = nullptr;
    std::string Plain;
    // Keys of a phonebook that no longer exists are skipped with a warning; the rest are added
    // starting at depth 0, groups included.
    if (ResolveKey(pPB, Key, &pOwnPB, &Plain)) Added += AddKey(pOwnPB, Plain.c_str(), pShow, 0);
  }
  return Added;
}

char* EscapeSpaces(const char* pText) {
  std::string Out;
  for (const char* p = Str(pText); *p; p++) {
    if (*p == ' ') Out += '\\';
    Out += *p;
  }
  return SaveStr("%s", Out.c_str());
}
