// Tests of fax jobs and phonebooks: the fax lines of the job header, the
// send time, the cover sheet (bytes and ghostscript), the recipient list and
// its walk, and the phonebook records, groups, saved lists and owners.
#include "driver/Fax.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/Dbm.h"
#include "common/List.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/Option.h"
#include "driver/ParsePpd.h"
#include "driver/TtyFeature.h"
#include "driver/TtyJob.h"
#include "driver/XTtyP.h"
#include "tests/GsUtil.h"
#include "tests/SampleModel.h"
#include "tests/TestUtil.h"

namespace {

// The sample model with a fax state emptied on both ends.
struct FaxJob : Sample {
  TempDir Dir;
  FaxJob() {
    // Each job starts from default job parameters with one copy, so the header tests can expect
    // %%BRNCOPYCOUNT=1 and no document name unless a test sets one.
    job_params = JobParams{};
    job_params.Copies = 1;
    // The fax state is global, so it is emptied here and again in the destructor; otherwise a
    // test's recipients, options and cover note would reach the next test.
    Reset();
  }
  ~FaxJob() {
    Reset();
    // Tests point pPerson at a local char array; clearing it keeps later code from reading that
    // array after it is gone.
    pPerson = nullptr;
  }
  // Static so the phonebook fixture can empty the fax state without making a job. ClearFaxInfo
  // works on the old contents first; the assignment then zeroes every field, flags such as
  // flCoverSheet and flIncRecipient included.
  static void Reset() {
    ClearFaxInfo();
    *pFaxInfo = FaxInfo{};
  }
};

// A recipient item whose texts the list will own.
FaxListItem Recipient(const char* pKey, const char* pName, const char* pFax, const FaxSendTime* pTime = nullptr) {
  // The stack entry only points at the caller's texts; the item gets its own copies of the key,
  // the entry and the send time, so it can outlive the strings passed in.
  FaxEntry e{};
  e.pKey = const_cast<char*>(pKey);
  e.pName = const_cast<char*>(pName);
  e.pFaxNumber = const_cast<char*>(pFax);
  FaxListItem Item{};
  Item.pKey = SaveStr("%s", pKey);
  Item.pEntry = CopyFaxInfo(&e);
  Item.pSendTime = CopyFaxSendTime(pTime);
  return Item;
}

// struct tm counts years from 1900 and months from 0, hence the offsets; tm_isdst -1 lets mktime
// decide whether summer time applies, so 2026-07-04 15:05 stays 15:05 local wall time.
long LocalTime(int Year, int Month, int Day, int Hour, int Minute) {
  struct tm Tm {};
  Tm.tm_year = Year - 1900;
  Tm.tm_mon = Month - 1;
  Tm.tm_mday = Day;
  Tm.tm_hour = Hour;
  Tm.tm_min = Minute;
  Tm.tm_isdst = -1;
  return static_cast<long>(mktime(&Tm));
}

// The current local date as YYYYMMDD, e.g. "20260704", which the header tests put in place of %D.
std::string Today() {
  time_t t = time(nullptr);
  struct tm Tm;
  localtime_r(&t, &Tm);
  char Buf[16];
  strftime(Buf, sizeof Buf, "%Y%m%d", &Tm);
  return Buf;
}

}  // namespace

// ----------------------------------------------------------- job header

TEST(WriteHeader, FaxLinesForARecipient) {
  // Case one: 12:05 PM scheduled with prefix "0" gives send time 120500 and destination "0,555
  // 123". Case two: 12:30 AM becomes 003000, an empty prefix still leaves the comma, and the card
  // adds a billing line before the send time. Case three is not scheduled, so no send-time line
  // appears.
  const struct {
    const char* Hour;
    const char* Minute;
    unsigned char flPM;
    unsigned char flScheduled;
    const char* Prefix;
    const char* Card;
    const char* Want;  // the lines after the header features; %D is today
  } Cases[] = {
      {"12", "05", 1, 1, "0", "",
       "%%BRNFAXJOBOWNER=\"ann\"\n%%BRNFAXJOBNAME=\"/home/ann/a b.ps\"\n"
       "%%BRNFAXSENDTIME=\"%D120500\"\n%%BRNFAXDESTINATION=\"0,555 123\"\n"},
      {"12", "30", 0, 1, "", "4711",
       "%%BRNFAXJOBOWNER=\"ann\"\n%%BRNFAXJOBNAME=\"/home/ann/a b.ps\"\n%%BRNFAXBILLING=\"4711\"\n"
       "%%BRNFAXSENDTIME=\"%D003000\"\n%%BRNFAXDESTINATION=\",555 123\"\n"},
      {"3", "07", 1, 0, "9", "",
       "%%BRNFAXJOBOWNER=\"ann\"\n%%BRNFAXJOBNAME=\"/home/ann/a b.ps\"\n"
       "%%BRNFAXDESTINATION=\"9,555 123\"\n"},
  };
  for (const auto& c : Cases) {
    // A fresh job per case, so each case starts with an empty recipient list and default options.
    FaxJob j;
    // The expected head holds the fax resolution, cover, confirm and force-4800 lines, which come
    // with the fax job type.
    j.Select("JobType", "Fax");
    FaxSendTime Time{c.flScheduled, const_cast<char*>(c.Hour), const_cast<char*>(c.Minute), c.flPM};
    FaxListItem Item = Recipient("uBob", "Bob", "555 123", &Time);
    ASSERT_NE(nullptr, AddRecipientToList(&Item));
    // The recipient must be made current by the walk; adding it alone does not make it the one the
    // header writes.
    ASSERT_NE(nullptr, GetFaxRecipient());
    pFaxOptions->pDialPrefix = SaveStr("%s", c.Prefix);
    pFaxOptions->pCreditCard = SaveStr("%s", c.Card);
    char User[] = "ann";
    char Doc[] = "/home/ann/a b.ps";
    pPerson = User;
    job_params.pDocument = Doc;
    // The date is read before and after the call so a run that crosses midnight still matches one
    // of the two.
    std::string Before = Today();
    WriteHeader(nullptr);
    std::string After = Today();
    std::string Got = j.Code();
    std::string Want = c.Want;
    // Feature lines end in CR LF while the other lines end in LF, as the expected text shows.
    std::string Head =
        "%!PS-Adobe-3.0\n%%BRNbegin\n%%BRNMODEL=Ostrel 7300\n%%BRNJOBPRIORITY=5\r\n"
        "%%BRNFAXRESOLUTION=STANDARD\r\n%%BRNFAXCOVER=ON\r\n%%BRNFAXCONFIRM=ON\r\n%%BRNFAXFORCE4800=OFF\r\n";
    std::string Tail = "%%BRNend\n%%EndProlog\n\n";
    auto With = [&](const std::string& Date) {
      std::string w = Want;
      // Only the first %D is replaced; each expected text has at most one.
      size_t At = w.find("%D");
      if (At != std::string::npos) w.replace(At, 2, Date);
      return Head + w + Tail;
    };
    // The date taken before the call is tried first; the one taken after is asserted only on a
    // mismatch, so a midnight crossing fails neither way.
    if (Got != With(Before)) {
      EXPECT_EQ(With(After), Got) << c.Hour << " " << c.Minute;
    }
  }
}

TEST(WriteHeader, FaxJobWithoutRecipientKeepsTheOwnerLines) {
  FaxJob j;
  j.Select("JobType", "Fax");
  char User[] = "ann";
  pPerson = User;
  WriteHeader(nullptr);
  // With no recipient, the fax job falls back to the plain owner lines: the job name is empty as
  // no document is set, and the copy count is the 1 the fixture set.
  EXPECT_EQ("%!PS-Adobe-3.0\n%%BRNbegin\n%%BRNMODEL=Ostrel 7300\n%%BRNJOBOWNER=ann\n%%BRNJOBNAME=\n%%BRNNUMDOCUMENTS=1\n"
            "%%BRNCOPYCOUNT=1\n%%BRNend\n%%EndProlog\n\n",
            j.Code());
}

TEST(FaxSendTimeValue, HoursOfTheDay) {
  // "Now" is 10:00; every valid time is dated that same day, even 01:00, which lies before it.
  long Now = LocalTime(2026, 7, 4, 10, 0);
  const struct {
    const char* Hour;
    const char* Minute;
    unsigned char flPM;
    const char* Want;
  } Cases[] = {
      {"3", "05", 1, "20260704150500"},  {"12", "00", 1, "20260704120000"},
      {"12", "00", 0, "20260704000000"}, {"11", "59", 1, "20260704235900"},
      {"1", "0", 0, "20260704010000"},   {"13", "00", 0, ""},
      {"5", "60", 0, ""},                {"x", "10", 0, ""},
      {"", "10", 0, ""},                 {"5", "", 1, ""},
      {"-1", "10", 0, ""},
  };
  for (const auto& c : Cases) {
    FaxSendTime t{1, const_cast<char*>(c.Hour), const_cast<char*>(c.Minute), c.flPM};
    EXPECT_EQ(c.Want, FaxSendTimeValue(&t, Now)) << c.Hour << ":" << c.Minute << " pm " << int(c.flPM);
  }
  // A time that is not scheduled, or no time at all, gives "" whatever its hour and minute.
  FaxSendTime Off{0, const_cast<char*>("3"), const_cast<char*>("05"), 1};
  EXPECT_EQ("", FaxSendTimeValue(&Off, Now));
  EXPECT_EQ("", FaxSendTimeValue(nullptr, Now));
}

TEST(WriteFaxHeader, TemplatesAndValuesThatCannotBeUsed) {
  FaxJob j;
  // The number holds a quote, CR and LF; with the empty prefix the destination becomes ",5551".
  FaxListItem Item = Recipient("uBob", "Bob", "55\"5\r\n1");
  AddRecipientToList(&Item);
  GetFaxRecipient();
  char TwoTexts[] = "%%BRN=%s %s\n";
  char Number[] = "%%BRN=%d\n";
  char Store[] = "%n%s\n";
  char NoConversion[] = "%%BRNFIXED\n";
  // The model's templates are shared; the copy is put back at the end so later tests see the real
  // ones.
  UnixMods Saved = *pModelUMods;
  pModelUMods->KVFaxJobOwner = TwoTexts;
  pModelUMods->KVFaxJobName = Number;
  pModelUMods->KVFaxCreditCard = Store;
  // A template with no conversion draws no warning here, and writes no line, as the recipient has
  // no send time.
  pModelUMods->KVFaxSendTime = NoConversion;
  // A card number is set so the credit-card template is reached and its warning shows.
  pFaxOptions->pCreditCard = SaveStr("x");
  CaptureStderr Err;
  // Only the destination line is written: the owner, job name and card templates are each refused
  // with a warning.
  WriteFaxHeader("a\"nn", "doc");
  EXPECT_EQ(
      "WARNING: the fax header template KVFaxJobOwner \"%%BRN=%s %s\n\" is not a format of one text: left out\n"
      "WARNING: the fax header template KVFaxJobName \"%%BRN=%d\n\" is not a format of one text: left out\n"
      "WARNING: the fax header template KVFaxCreditCard \"%n%s\n\" is not a format of one text: left out\n",
      Err.Text());
  // Quotes, CR and LF never reach the quoted value.
  EXPECT_EQ("%%BRNFAXDESTINATION=\",5551\"\n", j.Code());
  *pModelUMods = Saved;
}

// ----------------------------------------------------------- cover sheet

TEST(GenFaxCoverPage, NoSheetGivesThePageSeparator) {
  FaxJob j;
  // Without a cover sheet only the page trailer is written, keeping the page structure of the job.
  pFaxInfo->flCoverSheet = 0;
  GenFaxCoverPage();
  EXPECT_EQ("%%PageTrailer\n\n", j.Code());
}

TEST(FaxCoverSheet, ParameterDictionary) {
  FaxJob j;
  const struct {
    const char* Note;
    const char* Want;
  } Notes[] = {
      {"one", "/CoverNote        [ (one) ]\n"},
      {"a\nb", "/CoverNote        [ (a)(b) ]\n"},
      {"a\n", "/CoverNote        [ (a) ]\n"},
      {"a\n\nb\n", "/CoverNote        [ (a)()(b) ]\n"},
      {"", "/CoverNote        [  ]\n"},
      {"(x) \\y\tz\r\n", "/CoverNote        [ (\\050x\\051 \\134y\\011z) ]\n"},
      // UTF-8 in the text code of the cover sheet's fonts.
      {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac", "/CoverNote        [ (Gr\\374\\337e \\200) ]\n"},
  };
  for (const auto& n : Notes) {
    // Set, rendered, freed and cleared per note so each case starts with no note.
    pFaxInfo->pCoverNote = SaveStr("%s", n.Note);
    // A fixed time makes the date fields predictable: 15:05 on 2026-07-04 gives Hour 15, Minute 05
    // and a zero-padded Month 07.
    std::string Sheet = FaxCoverSheet(LocalTime(2026, 7, 4, 15, 5));
    EXPECT_NE(std::string::npos, Sheet.find(n.Want)) << "note '" << n.Note << "'";
    PutMem(pFaxInfo->pCoverNote);
    pFaxInfo->pCoverNote = nullptr;
  }
  // Only what is included shows; a missing field is "()", never "(null)".
  FaxListItem Item = Recipient("uBob", "B(o)b\\", nullptr);
  AddRecipientToList(&Item);
  GetFaxRecipient();
  // The sender name is set but flIncSender is not, so SenderName stays "()"; the recipient is
  // included, so its name shows.
  pFaxInfo->Sender.pName = SaveStr("Sue");
  pFaxInfo->flIncRecipient = 1;
  std::string Sheet = FaxCoverSheet(LocalTime(2026, 7, 4, 15, 5));
  // Position 0 means the sheet begins with exactly these lines.
  EXPECT_EQ(0u, Sheet.find("%!PS-Adobe-3.0\n%%Page: FaxCover 1\n%%BeginPageSetup\n"
                           "     8 dict begin\n     /BRNFaxCoverSheetParameters <<\n"
                           "       /RecipientName    (B\\050o\\051b\\134)\n       /RecipientCompany ()\n"
                           "       /RecipientPhone   ()\n       /RecipientFax     ()\n"
                           "       /RecipientEmail   ()\n       /SenderName       ()\n"));
  EXPECT_NE(std::string::npos, Sheet.find("       /Year             2026\n       /Month            07\n"
                                          "       /MonthDay         04\n       /Hour             15\n"
                                          "       /Minute           05\n     >> def\n"));
  EXPECT_EQ(std::string::npos, Sheet.find("(null)"));
  // The page trailer must be the last thing in the sheet, so the document pages follow it
  // directly.
  EXPECT_EQ(Sheet.size() - strlen("%%PageTrailer\n"), Sheet.rfind("%%PageTrailer\n"));
}

TEST(FaxCoverSheet, GhostscriptDrawsOnePage) {
  // Skipped where no ghostscript can be run.
  if (!HaveGs()) GTEST_SKIP() << "no ghostscript";
  FaxJob j;
  // Names mixing parentheses, backslash and non-ASCII bytes, each expected back in the text
  // ghostscript extracts.
  FaxListItem Item = Recipient("uBob", "Bob (Sales) \\ M\xfcller", "+49 (0)30-555");
  Item.pEntry->pCompany = SaveStr("\xc9tude & Fils");
  AddRecipientToList(&Item);
  GetFaxRecipient();
  pFaxInfo->flIncRecipient = pFaxInfo->flIncSender = 1;
  pFaxInfo->Sender.pName = SaveStr("Sue \\o/ (HQ)");
  pFaxInfo->Sender.pEmail = SaveStr("sue@example.org");
  // A note longer than the page and a line wider than it stay on one page.
  std::string Note = "First line (of the note)\nZ\xfcrich\n" + std::string(3000, 'w') + "\n";
  for (int i = 0; i < 80; i++) Note += "line " + std::to_string(i) + "\n";
  pFaxInfo->pCoverNote = SaveStr("%s", Note.c_str());
  std::string Sheet = FaxCoverSheet(LocalTime(2026, 7, 4, 15, 5));
  // The stacks are as deep after the sheet as before it.
  std::string Ps = Sheet + "count == countdictstack ==\n";
  WriteFile(j.Dir / "sheet.ps", Ps);
  WriteFile(j.Dir / "empty.ps", "count == countdictstack ==\n");
  std::string Log;
  EXPECT_EQ(1, GsPageCount(j.Dir / "sheet.ps", &Log)) << Log;
  std::string Base, Out;
  // The baseline: the same operators run on their own.
  RunGs({"-sDEVICE=nullpage", j.Dir / "empty.ps"}, &Base);
  RunGs({"-sDEVICE=nullpage", j.Dir / "sheet.ps"}, &Out);
  EXPECT_EQ(Base, Out);
  // The extracted text should show the time 15:05 in the form "07/04/2026 03:05 PM".
  std::string Text = GsText(j.Dir / "sheet.ps");
  for (const char* pWant : {"Fax Cover Sheet", "Bob (Sales) \\ M\xc3\xbcller", "\xc3\x89tude & Fils",
                            "+49 (0)30-555", "Sue \\o/ (HQ)", "sue@example.org", "07/04/2026 03:05 PM",
                            "First line (of the note)", "Z\xc3\xbcrich", "(including cover sheet)", "line 5"})
    EXPECT_NE(std::string::npos, Text.find(pWant)) << pWant << "\n" << Text;
}

// ------------------------------------------------------ recipient list

TEST(AddRecipientToList, DuplicatesAndTheWalk) {
  FaxJob j;
  // With an empty list the walk yields nothing.
  EXPECT_EQ(nullptr, GetFaxRecipient());
  FaxListItem a = Recipient("uAnn", "Ann", "1"), b = Recipient("oBob", "Bob", "2"), a2 = Recipient("uAnn", "Ann", "3");
  ASSERT_NE(nullptr, AddRecipientToList(&a));
  ASSERT_NE(nullptr, AddRecipientToList(&b));
  // A key already in the list is refused with nullptr and the list keeps the first item; the
  // caller still owns the refused item, hence the free below.
  EXPECT_EQ(nullptr, AddRecipientToList(&a2));
  FreeFaxListItem(&a2);
  EXPECT_STREQ("2", GetRecipientFromLList("oBob")->pEntry->pFaxNumber);
  EXPECT_EQ(nullptr, GetRecipientFromLList("uBob"));
  // The walk returns items in the order they were added, then nullptr, and leaves no current
  // recipient.
  EXPECT_STREQ("uAnn", GetFaxRecipient()->pKey);
  EXPECT_STREQ("oBob", GetFaxRecipient()->pKey);
  EXPECT_EQ(nullptr, GetFaxRecipient());
  EXPECT_EQ(nullptr, pFaxRecipient);
  // After clearing, a new list's walk starts at its first item.
  ClearRecipientInfo();
  EXPECT_EQ(nullptr, pFaxInfo->pRecipients);
  FaxListItem c = Recipient("uCy", "Cy", "4");
  AddRecipientToList(&c);
  EXPECT_STREQ("uCy", GetFaxRecipient()->pKey);
}

TEST(FaxHandOff, OneJobPerRecipientUntilADeliveryFails) {
  FaxJob j;
  for (const char* pName : {"Ann", "Bob", "Cy"}) {
    FaxListItem Item = Recipient((std::string("u") + pName).c_str(), pName, "1");
    AddRecipientToList(&Item);
  }
  // Static so the lambdas can reach them without captures.
  static std::vector<std::string> Sent;
  static int FailAt;
  auto HandOff = []() -> int {
    Sent.push_back(pFaxRecipient ? pFaxRecipient->pKey : "-");
    // Fails on the FailAt-th delivery; with FailAt 0 no call fails, as the count is at least 1.
    return static_cast<int>(Sent.size()) == FailAt ? 1 : 0;
  };
  auto Headers = []() {};
  Sent.clear();
  FailAt = 0;
  // The walk is positioned on the first recipient before the hand-off begins.
  GetFaxRecipient();
  EXPECT_EQ(0, FaxHandOff(HandOff, Headers));
  EXPECT_EQ((std::vector<std::string>{"uAnn", "uBob", "uCy"}), Sent);

  Sent.clear();
  FailAt = 2;
  // Resets the walk so GetFaxRecipient starts again from the first recipient.
  FaxRecipientWalk = 0;
  GetFaxRecipient();
  CaptureStderr Err;
  // The second delivery fails: the hand-off returns 1, the third recipient is never handed off and
  // a warning names it.
  EXPECT_EQ(1, FaxHandOff(HandOff, Headers));
  EXPECT_EQ((std::vector<std::string>{"uAnn", "uBob"}), Sent);
  EXPECT_EQ("WARNING: the fax to Cy was not sent\n", Err.Text());
}

// ------------------------------------------------------------ phonebooks

namespace {

// A tool directory of the test's own with the phonebooks closed on both ends.
struct Books {
  TempDir Dir;
  // The tool path is global; it is saved here and restored in the destructor.
  char* pSavedTool = pToolPath;
  Books() {
    // Phonebooks are then made under the test's own directory, in its db subdirectory.
    pToolPath = SaveStr("%s", Dir.Path.c_str());
    mkdir((Dir / "db").c_str(), 0755);
    // Any phonebook left open by an earlier test is closed, so the next open uses this directory.
    ClosePhonebooks();
    FaxJob::Reset();
  }
  ~Books() {
    FaxJob::Reset();
    ClosePhonebooks();
    // The group member list is global and built up by AddGroupMember; it is freed so the next test
    // starts without members.
    PutMem(pGrpUsrList);
    pGrpUsrList = nullptr;
    PutMem(pToolPath);
    pToolPath = pSavedTool;
  }
  // Saves an entry with a name and fax number under "u" and the name.
  static int Save(DbTHandle* pPB, const char* pName, const char* pFax) {
    FaxListItem Item = Recipient((std::string("u") + pName).c_str(), pName, pFax);
    int Ok = SaveRecipientToDb(pPB, &Item);
    FreeFaxListItem(&Item);
    return Ok;
  }
  static std::vector<std::string> Keys() {
    // Recipient keys in list order; empty when there is no list.
    std::vector<std::string> Out;
    for (ListLink* l = pFaxInfo->pRecipients ? pFaxInfo->pRecipients->pHead : nullptr; l; l = l->pNext)
      Out.push_back(static_cast<FaxListItem*>(l->pItem)->pKey);
    return Out;
  }
  static int Usage(DbTHandle* pPB, const char* pKey) {
    FaxEntry* e = ReadPBEntry(pPB, pKey);
    // -1 tells "no such entry" apart from a usage count of 0.
    int n = e ? e->Usage : -1;
    PutMem(e);
    return n;
  }
};

}  // namespace

TEST(ParsePBEntryData, FieldsTagsAndLineEnds) {
  const struct {
    const char* Text;
    const char* Name;
    const char* Company;
    const char* Fax;
    int Usage;
    int Type;
  } Cases[] = {
      {".susg\n3\n.eusg\n.snam\nAnn\n.enam\n.scmp\nACME\n.ecmp\n.sfxn\n555\n.efxn\n.setp\n2\n.eetp\n", "Ann",
       "ACME", "555", 3, 2},
      // A value line missing between the tags leaves the field empty.
      {".snam\n.enam\n.scmp\nACME\n.ecmp\n", "", "ACME", "", 0, 0},
      {".snam\r\nAnn\r\n.enam\r.sfxn\r555\r.efxn", "Ann", "", "555", 0, 0},
      // Tags that are not read are skipped with their value.
      {".supr\n.snam\n.eupr\n.sown\nbob\n.eown\n.snam\nAnn\n.enam\n", "Ann", "", "", 0, 0},
      {".sgen\nuAnn,uBob\n.egen\n", "uAnn,uBob", "", "", 0, 0},
  };
  for (const auto& c : Cases) {
    // Tags come in .s/.e pairs with the value on the line between; LF, CR LF and CR all end lines.
    // An unread tag skips its value, so a ".snam" inside it is not read as a name. Group members
    // under .sgen land in the name field.
    FaxEntry* e = ParsePBEntryData(nullptr, "uAnn", c.Text, static_cast<int>(strlen(c.Text)));
    ASSERT_NE(nullptr, e) << c.Text;
    EXPECT_STREQ("uAnn", e->pKey);
    EXPECT_STREQ(c.Name, e->pName) << c.Text;
    EXPECT_STREQ(c.Company, e->pCompany) << c.Text;
    EXPECT_STREQ(c.Fax, e->pFaxNumber) << c.Text;
    // Fields missing from the record read as "", never as null.
    EXPECT_STREQ("", e->pEmail) << c.Text;
    EXPECT_EQ(c.Usage, e->Usage);
    EXPECT_EQ(c.Type, e->EntryType);
    // A block given is reused for the next entry.
    e = ParsePBEntryData(e, "uB", ".snam\nB\n.enam\n", 12);
    EXPECT_STREQ("B", e->pName);
    EXPECT_STREQ("", e->pCompany);
    PutMem(e);
  }
  // Empty data, an empty key or a null key give no entry.
  EXPECT_EQ(nullptr, ParsePBEntryData(nullptr, "uAnn", "", 0));
  EXPECT_EQ(nullptr, ParsePBEntryData(nullptr, "", ".snam\nA\n.enam\n", 14));
  EXPECT_EQ(nullptr, ParsePBEntryData(nullptr, nullptr, ".snam\nA\n.enam\n", 14));
}

TEST(SaveRecipientToDb, RoundTripAndRefusedFields) {
  Books b;
  DbTHandle* pPB = OpenPersonalPB();
  ASSERT_NE(nullptr, pPB);
  struct stat St;
  // Opening the personal phonebook makes the users' directory, world-writable with the sticky bit.
  ASSERT_EQ(0, stat((b.Dir / "db/phonebook/user").c_str(), &St));
  EXPECT_EQ(01777u, St.st_mode & 07777u) << "the users' directory is sticky";

  FaxEntry e{};
  char Key[] = "uM\xfcller, Anna";
  FaxListItem Item{};
  Item.pKey = Key;
  Item.pEntry = &e;
  // The name points into the key buffer, so changing the key changes the name too.
  e.pName = Key + 1;
  char Company[] = "\xc9tude (Paris)";
  char Fax[] = "+33 1 555";
  char Mail[] = "a@b.fr";
  e.pCompany = Company;
  e.pFaxNumber = Fax;
  e.pEmail = Mail;
  e.EntryType = 3;
  e.Usage = 2;
  CaptureStderr Err;
  // ',' '<' '>' separate keys inside group and list records.
  EXPECT_EQ(0, SaveRecipientToDb(pPB, &Item));
  // Index 7 is the comma in the key; a space takes its place in both key and name.
  Key[7] = ' ';
  ASSERT_EQ(1, SaveRecipientToDb(pPB, &Item));
  FaxEntry* r = ReadPBEntry(pPB, "uM\xfcller  Anna");
  ASSERT_NE(nullptr, r);
  EXPECT_STREQ("M\xfcller  Anna", r->pName);
  EXPECT_STREQ(Company, r->pCompany);
  EXPECT_STREQ(Fax, r->pFaxNumber);
  EXPECT_STREQ(Mail, r->pEmail);
  EXPECT_STREQ("", r->pVoiceNumber);
  EXPECT_STREQ("", r->pDtmf);
  EXPECT_EQ(3, r->EntryType);
  EXPECT_EQ(2, r->Usage);
  PutMem(r);

  // Texts that would break the record are refused, never cut.
  const struct {
    char* FaxEntry::*Field;
    const char* Text;
  } Bad[] = {
      {&FaxEntry::pCompany, "two\nlines"},
      {&FaxEntry::pEmail, "cr\rhere"},
      {&FaxEntry::pVoiceNumber, ".enam"},
      {&FaxEntry::pDtmf, ".sfxn"},
  };
  for (const auto& c : Bad) {
    FaxEntry Copy = e;
    Copy.*c.Field = const_cast<char*>(c.Text);
    Item.pEntry = &Copy;
    // Each field with a line end, or starting with a tag, is refused and nothing is written.
    EXPECT_EQ(0, SaveRecipientToDb(pPB, &Item)) << c.Text;
  }
  // A key of "u" and blanks only has no name and is refused.
  char Blank[] = "u  ";
  Item.pKey = Blank;
  EXPECT_EQ(0, SaveRecipientToDb(pPB, &Item));
  // Line ends in the refused texts are shown as spaces in the warnings.
  EXPECT_EQ(
      "WARNING: the name \"M\xfcller, Anna\" can't hold ',', '<' or '>'\n"
      "WARNING: the company \"two lines\" can't be stored: a line end\n"
      "WARNING: the e-mail address \"cr here\" can't be stored: a line end\n"
      "WARNING: the voice number \".enam\" can't be stored: a text beginning with .s or .e\n"
      "WARNING: the DTMF digits \".sfxn\" can't be stored: a text beginning with .s or .e\n"
      "WARNING: The name \"  \" is not valid: a phonebook entry needs a name.\n",
      Err.Text());
  r = ReadPBEntry(pPB, "uM\xfcller  Anna");
  ASSERT_NE(nullptr, r);
  // The refused saves left the stored entry untouched.
  EXPECT_STREQ(Company, r->pCompany) << "a refused change left the entry as it was";
  PutMem(r);
}

TEST(ReadPBEntry, DamagedRecordIsNamedAndOthersStay) {
  Books b;
  DbTHandle* pPB = OpenPersonalPB();
  ASSERT_EQ(1, Books::Save(pPB, "Ann", "1"));
  ASSERT_EQ(1, Books::Save(pPB, "Cy", "3"));
  // sizeof counts the terminating zero, hence the - 1; the record is written raw, bypassing the
  // checks of SaveRecipientToDb.
  const char Junk[] = ".snam\nBob\n.sfxn\n2\n";  // a tag never ended
  ASSERT_EQ(1, DbmTPutRecord(pPB, "uBob", Junk, sizeof Junk - 1));
  ASSERT_EQ(1, SaveGroupToDb(pPB, "all", "uAnn,uBob,uCy"));
  CaptureStderr Err;
  // The group names three entries; the damaged one is skipped with a warning, so two are added.
  EXPECT_EQ(2, AddPBEntryToRecipients(pPB, "gall", nullptr));
  EXPECT_EQ("WARNING: the record \"uBob\" of phonebook phonebook/user/" + std::string(FaxUserName()) +
                " is damaged: skipped\n",
            Err.Text());
  EXPECT_EQ((std::vector<std::string>{"uAnn", "uCy"}), Books::Keys());
}

TEST(AddPBEntryToRecipients, GroupsAcrossPhonebooks) {
  Books b;
  DbTHandle* pMine = OpenPersonalPB();
  DbTHandle* pShared = AddNewGlobalPB("sales");
  ASSERT_NE(nullptr, pShared);
  ASSERT_EQ(1, Books::Save(pMine, "Ann", "1"));
  ASSERT_EQ(1, Books::Save(pMine, "Bob", "2"));
  ASSERT_EQ(1, Books::Save(pShared, "Bob", "22"));
  ASSERT_EQ(1, Books::Save(pShared, "Cy", "33"));
  // A group of the personal phonebook naming entries of both, and one
  // naming a phonebook that is gone.
  pCurPhonebook = pMine;
  // A member's name loses ',', '<' and '>', as the list below shows "Cy" for "C,<y>"; the missing
  // phonebook is still accepted as a member.
  for (const std::string& m : {MakePBMemberKey(pShared, "C,<y>"), MakePBMemberKey(pMine, "Ann"),
                               MakePBMemberKey(pShared, "Bob"), std::string("u<phonebook/gone>Dan")})
    EXPECT_EQ(1, AddGroupMember(m.c_str()));
  // The same member twice is refused with 0.
  EXPECT_EQ(0, AddGroupMember(MakePBMemberKey(pMine, "Ann").c_str()));
  // Ann once more as a plain key: still faxed once.
  EXPECT_EQ(1, AddGroupMember("uAnn"));
  ASSERT_EQ(1, SaveGroupInfo("mix"));
  // The members come out in byte order here, not in the order they were added.
  EXPECT_EQ("u<phonebook/gone>Dan,u<phonebook/sales>Bob,u<phonebook/sales>Cy,u<phonebook/user/" +
                std::string(FaxUserName()) + ">Ann,uAnn",
            std::string(pGrpUsrList));

  std::vector<std::string> Shown;
  // Static so the capture-less lambda can reach the vector.
  static std::vector<std::string>* pShown;
  pShown = &Shown;
  FaxListItem Ann = Recipient("uAnn", "Ann", "1");
  AddRecipientToList(&Ann);
  CaptureStderr Err;
  // Ann is in the list already (and named twice): only the others come;
  // Bob of the shared phonebook is another person than the personal Bob.
  EXPECT_EQ(2, AddPBEntryToRecipients(pMine, "gmix", [](const FaxListItem* p) { pShown->push_back(p->pKey); }));
  EXPECT_EQ("WARNING: the group member \"u<phonebook/gone>Dan\" names a phonebook that does not exist: skipped\n",
            Err.Text());
  EXPECT_EQ((std::vector<std::string>{"u<phonebook/sales>Bob", "u<phonebook/sales>Cy"}), Shown);
  // The personal Bob is added beside the shared one; each keeps its own fax number.
  EXPECT_EQ(1, AddPBEntryToRecipients(pMine, "uBob", nullptr));
  EXPECT_STREQ("22", GetRecipientFromLList("u<phonebook/sales>Bob")->pEntry->pFaxNumber);
  EXPECT_STREQ("2", GetRecipientFromLList("uBob")->pEntry->pFaxNumber);

  // An empty member list deletes the group.
  PutMem(pGrpUsrList);
  pGrpUsrList = nullptr;
  // Saving with no members removes the group record, so its size reads 0.
  EXPECT_EQ(1, SaveGroupInfo("mix"));
  EXPECT_EQ(0, DbmTGetRecordSize(pMine, "gmix"));
}

TEST(GetUserPBKeyName, ReferencesAndPlainKeys) {
  Books b;
  DbTHandle* pMine = OpenPersonalPB();
  DbTHandle* pShared = AddNewGlobalPB("sales");
  std::string MinePath = std::string("phonebook/user/") + FaxUserName();
  const struct {
    std::string Key;
    int Result;
    DbTHandle* pPB;
    std::string Path;  // "" when none comes back
    const char* After;
  } Cases[] = {
      {"u<phonebook/sales>Bob", 1, pShared, "phonebook/sales", "uBob"},
      {"u<" + MinePath + ">Ann", 0, pMine, MinePath, "uAnn"},
      {"u<phonebook/none>Cy", 0, nullptr, "phonebook/none", "uCy"},
      {"uDan", 0, nullptr, "", "uDan"},
      {"u<unclosed", 0, nullptr, "", "u<unclosed"},
      {"g<phonebook/sales>x", 0, nullptr, "", "g<phonebook/sales>x"},
  };
  for (const auto& c : Cases) {
    std::vector<char> Buf(c.Key.begin(), c.Key.end());
    Buf.push_back(0);
    // Non-null starting values show that the call overwrites both outputs every time.
    DbTHandle* pPB = pShared;
    const char* pPath = "x";
    EXPECT_EQ(c.Result, GetUserPBKeyName(Buf.data(), &pPB, &pPath)) << c.Key;
    EXPECT_EQ(c.pPB, pPB) << c.Key;
    EXPECT_EQ(c.Path, pPath ? pPath : "") << c.Key;
    EXPECT_STREQ(c.After, Buf.data());
  }
}

TEST(SaveCurrentList, OneOffsCountTheListsNamingThem) {
  Books b;
  DbTHandle* pPB = OpenPersonalPB();
  ASSERT_EQ(1, Books::Save(pPB, "Ann", "1"));
  ASSERT_EQ(1, AddPBEntryToRecipients(pPB, "uAnn", nullptr));
  // One-off recipients are keyed by "o" and the name.
  ASSERT_NE(nullptr, AddOneOffRecipient("Xavier", "555-1"));
  ASSERT_NE(nullptr, AddOneOffRecipient("Yvonne", "555-2"));
  ASSERT_EQ(1, SaveCurrentList(pPB, "first"));
  ClearRecipientInfo();
  AddOneOffRecipient("Xavier", "555-1");
  ASSERT_EQ(1, SaveCurrentList(pPB, "second"));
  // A one-off counts the saved lists that name it: two for Xavier, one for Yvonne.
  EXPECT_EQ(2, Books::Usage(pPB, "oXavier"));
  EXPECT_EQ(1, Books::Usage(pPB, "oYvonne"));
  // Saving a list again under its name counts its one-offs once.
  ASSERT_EQ(1, SaveCurrentList(pPB, "second"));
  EXPECT_EQ(2, Books::Usage(pPB, "oXavier"));

  // A saved list loads back with its one-offs and entries.
  EXPECT_EQ(3, LoadSavedList(pPB, "first", nullptr));
  EXPECT_EQ((std::vector<std::string>{"uAnn", "oXavier", "oYvonne"}), Books::Keys());
  EXPECT_STREQ("555-2", GetRecipientFromLList("oYvonne")->pEntry->pFaxNumber);

  // Records count in file order, only those of the kinds asked for.
  const struct {
    int n;
    int Kinds;
    const char* Want;
  } Finds[] = {
      {1, PBKindList, "lfirst"}, {2, PBKindList, "lsecond"}, {3, PBKindList, nullptr},
      {1, PBKindEntry, "uAnn"},  {0, PBKindList, nullptr},   {3, PBKindOneOff, nullptr},
      {1, PBKindGroup, nullptr},
  };
  for (const auto& f : Finds) {
    char* pKey = FindEntryNByType(pPB, f.n, f.Kinds);
    if (f.Want) {
      EXPECT_STREQ(f.Want, pKey) << f.n << " of " << f.Kinds;
    } else {
      EXPECT_EQ(nullptr, pKey) << f.n << " of " << f.Kinds;
    }
    PutMem(pKey);
  }
  std::vector<std::string> OneOffs;
  for (int n : {1, 2}) {
    char* pKey = FindEntryNByType(pPB, n, PBKindOneOff | PBKindGroup);
    OneOffs.push_back(pKey ? pKey : "");
    PutMem(pKey);
  }
  // Sorted, as only which one-offs come back is checked, not their order.
  std::sort(OneOffs.begin(), OneOffs.end());
  EXPECT_EQ((std::vector<std::string>{"oXavier", "oYvonne"}), OneOffs);

  // Deleting the first list lowers each one-off's count; Yvonne reaches 0 and her record goes,
  // Xavier stays at 1.
  EXPECT_EQ(1, DeleteSavedList(pPB, 1));
  EXPECT_EQ(1, Books::Usage(pPB, "oXavier"));
  EXPECT_EQ(0, DbmTGetRecordSize(pPB, "oYvonne"));
  // The second list is now number 1; deleting it removes Xavier as well, while the phonebook entry
  // stays, as only one-offs go with lists.
  EXPECT_EQ(1, DeleteSavedList(pPB, 1));
  EXPECT_EQ(0, DbmTGetRecordSize(pPB, "oXavier"));
  EXPECT_EQ(0, DbmTGetRecordSize(pPB, "lsecond"));
  EXPECT_GT(DbmTGetRecordSize(pPB, "uAnn"), 0);
  // No list is left, so deleting gives 0.
  EXPECT_EQ(0, DeleteSavedList(pPB, 1));
}

TEST(AddNewGlobalPB, NamesAndExistingFiles) {
  Books b;
  CaptureStderr Err;
  const std::string TooLong(41, 'a');
  // Empty names, paths, dots, blanks, an extension, shell characters and 41 characters are
  // refused; 40 characters are accepted.
  for (const char* pBad : {"", "a/b", "..", "has blank", "x.xdb", "a;rm", TooLong.c_str()})
    EXPECT_EQ(nullptr, AddNewGlobalPB(pBad)) << pBad;
  ASSERT_NE(nullptr, AddNewGlobalPB(std::string(40, 'a').c_str()));
  ASSERT_NE(nullptr, AddNewGlobalPB("Sales-2_b"));
  // The second phonebook added is at index 1 while both are freshly made.
  ASSERT_EQ(1, Books::Save(pGlobalPBs[1], "Ann", "1"));
  std::string Before = ReadFile(b.Dir / "db/phonebook/Sales-2_b.xdb");
  // An existing phonebook is refused and its file is left byte for byte.
  EXPECT_EQ(nullptr, AddNewGlobalPB("Sales-2_b"));
  EXPECT_EQ(Before, ReadFile(b.Dir / "db/phonebook/Sales-2_b.xdb"));
  std::string Text = Err.Text();
  EXPECT_NE(std::string::npos, Text.find("WARNING: the phonebook name \"a/b\" is not valid"));
  EXPECT_NE(std::string::npos, Text.find("WARNING: the phonebook \"Sales-2_b\" exists already\n"));
  // Rereading the directory finds both files and puts Sales-2_b at index 0, with its entry still
  // there.
  EXPECT_EQ(2, OpenGlobalPBs());
  EXPECT_STREQ("phonebook/Sales-2_b", pGlobalPBs[0]->pName);
  EXPECT_GT(DbmTGetRecordSize(pGlobalPBs[0], "uAnn"), 0);
}

TEST(FaxUserName, RealUserNotTheEnvironment) {
  const char* pOld = getenv("USER");
  std::string Saved = pOld ? pOld : "";
  // Both environment variables are changed; the name must still come from the password entry of
  // the real user id.
  setenv("USER", "mallory", 1);
  setenv("LOGNAME", "mallory", 1);
  struct passwd* pw = getpwuid(getuid());
  ASSERT_NE(nullptr, pw);
  EXPECT_STREQ(pw->pw_name, FaxUserName());
  if (pOld) setenv("USER", Saved.c_str(), 1);
}

namespace {
// Exit status of a child: 0 when the entry was saved in the shared phonebook.
int Add(const char* pName, const char* pFax) {
  // The child's exit status: 0 when saved, 1 when refused or no shared phonebook is open.
  return Books::Save(GlobalPBCnt ? pGlobalPBs[0] : nullptr, pName, pFax) ? 0 : 1;
}
}  // namespace

// Two users (run as root, the test becomes each in a child) share a
// phonebook: each changes their own entries, never the other's. Who the
// user is comes from the real user id.
TEST(SaveRecipientToDb, TwoUsersOnASharedPhonebook) {
  // Becoming two users needs root; otherwise the test is skipped.
  if (getuid() != 0) GTEST_SKIP() << "needs root to become two users";
  struct passwd* pw = getpwnam("daemon");
  if (!pw) GTEST_SKIP() << "no user daemon";
  uid_t Uid1 = pw->pw_uid;
  pw = getpwnam("nobody");
  if (!pw) GTEST_SKIP() << "no user nobody";
  uid_t Uid2 = pw->pw_uid;
  Books b;
  ASSERT_NE(nullptr, AddNewGlobalPB("team"));
  // Closed so each child opens the phonebook afresh under its own user.
  ClosePhonebooks();
  // Runs Step as the user in a child; its exit status.
  auto As = [](uid_t Uid, int (*Step)()) {
    // Buffered output is flushed before forking so the parent and child do not both write it.
    fflush(nullptr);
    pid_t Pid = fork();
    if (Pid == 0) {
      // The real user changes, the effective one stays: the program as
      // installed to write the shared files, run by that user.
      if (setresuid(Uid, 0, 0) != 0) _exit(99);
      OpenGlobalPBs();
      // _exit leaves the child without running the parent's destructors, so the fixture's
      // directory is not removed by the child.
      _exit(Step());
    }
    int Status = 0;
    waitpid(Pid, &Status, 0);
    // -1 when the child did not exit normally.
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  };
  // Each user adds their own entry; the second user can neither overwrite nor delete the first
  // user's, nor the reverse; each can change or delete their own.
  EXPECT_EQ(0, As(Uid1, [] { return Add("Ann", "1"); }));
  EXPECT_EQ(0, As(Uid2, [] { return Add("Bob", "2"); }));
  EXPECT_EQ(1, As(Uid2, [] { return Add("Ann", "666"); }));
  EXPECT_EQ(1, As(Uid2, [] { return DeletePBRecord(pGlobalPBs[0], "uAnn") ? 0 : 1; }));
  EXPECT_EQ(1, As(Uid1, [] { return Add("Bob", "666"); }));
  EXPECT_EQ(0, As(Uid1, [] { return Add("Ann", "11"); }));
  EXPECT_EQ(0, As(Uid2, [] { return DeletePBRecord(pGlobalPBs[0], "uBob") ? 0 : 1; }));
  // The parent reopens to see what the children wrote: only the first user's updated entry
  // remains.
  OpenGlobalPBs();
  ASSERT_EQ(1, GlobalPBCnt);
  FaxEntry* e = ReadPBEntry(pGlobalPBs[0], "uAnn");
  ASSERT_NE(nullptr, e);
  EXPECT_STREQ("11", e->pFaxNumber);
  PutMem(e);
  EXPECT_EQ(0, DbmTGetRecordSize(pGlobalPBs[0], "uBob"));
}

// Anyone may add files to the users' phonebook directory. A phonebook or
// lock planted there under a user's name (a link, a FIFO, a file of another
// user) is never read, written or followed: the user is told, once, and has
// no personal phonebook in this run; the planted file and what a link leads
// to stay as they were.
TEST(OpenPersonalPB, PlantedFilesRefused) {
  struct passwd* pNobody = getpwnam("nobody");
  // Planting another user's file needs chown, so those cases run only as root with a nobody user.
  bool AsRoot = geteuid() == 0 && pNobody;
  const struct {
    const char* Ext;
    const char* Kind;  // "link", "fifo" or "other"
    const char* Why;
  } Cases[] = {
      {".xdb", "link", "it is a symbolic link"},      {".lock", "link", "it is a symbolic link"},
      {".xdb", "fifo", "it is not a regular file"},   {".xdb", "other", "it belongs to another user"},
      {".lock", "other", "it belongs to another user"},
  };
  for (const auto& c : Cases) {
    if (strcmp(c.Kind, "other") == 0 && !AsRoot) continue;
    // A fresh fixture per case, so each planted file is met by a first open.
    Books b;
    mkdir((b.Dir / "db/phonebook").c_str(), 0755);
    // The directories are made ahead so the file can be planted before the first open; the users'
    // directory is sticky and world-writable.
    mkdir((b.Dir / "db/phonebook/user").c_str(), 01777);
    std::string Path = b.Dir / ("db/phonebook/user/" + std::string(FaxUserName()) + c.Ext);
    std::string Target = b.Dir / "target";
    WriteFile(Target, "keep");
    if (strcmp(c.Kind, "link") == 0) {
      ASSERT_EQ(0, symlink(Target.c_str(), Path.c_str()));
    } else if (strcmp(c.Kind, "fifo") == 0) {
      ASSERT_EQ(0, mkfifo(Path.c_str(), 0666));
    } else {
      // A phonebook file gets a record to read; a lock file is left empty.
      WriteFile(Path, c.Ext[1] == 'x' ? "uteam\n.snam\nteam\n.enam\n" : "");
      ASSERT_EQ(0, chown(Path.c_str(), pNobody->pw_uid, pNobody->pw_gid));
    }
    CaptureStderr Err;
    // Opened twice: the warning checked below must appear once only.
    EXPECT_EQ(nullptr, OpenPersonalPB()) << c.Ext << " " << c.Kind;
    EXPECT_EQ(nullptr, OpenPersonalPB()) << c.Ext << " " << c.Kind;
    EXPECT_EQ("WARNING: your phonebook " + Path + " is not used: " + c.Why + "\n", Err.Text());
    // The link's target keeps its contents and no lock appears beside it.
    EXPECT_EQ("keep", ReadFile(Target));
    EXPECT_FALSE(FileExists(b.Dir / "target.lock")) << c.Ext << " " << c.Kind;
  }
  // The user's own files are used.
  Books b;
  // After the refused cases, files the user makes are opened and written.
  DbTHandle* pPB = OpenPersonalPB();
  ASSERT_NE(nullptr, pPB);
  EXPECT_EQ(1, Books::Save(pPB, "Ann", "1"));
}
