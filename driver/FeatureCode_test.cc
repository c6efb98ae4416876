// Tests of the feature code of a job header: ordering, the PJL part, the
// header comments, the setup blocks, copies, custom paper, run-time
// placeholders and the delayed-print time.
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/MemMgr.h"
#include "common/ostrelbase.h"
#include "driver/Option.h"
#include "driver/ParsePpd.h"
#include "driver/TtyFeature.h"
#include "driver/TtyJob.h"
#include "tests/TestUtil.h"

namespace {

const char JobPpd[] = R"(*PPD-Adobe: "4.3"
*PJLStartKey: "@PJL JOB"
*OpenGroup: General/General
*OpenUI *PageSize/Paper Size: PickOne
*OrderDependency: 30 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize Letter/Letter: "<< /PageSize [612 792] >> setpagedevice"
*PageSize A4/A4: "<< /PageSize [595 842] >> setpagedevice"
*PageSize Odd/Odd: "odd"
*PageSize Custom/Custom: "userdict /custom true put"
*CloseUI: *PageSize
*OpenUI *Duplex/Duplex: PickOne
*OrderDependency: 40 AnySetup *Duplex
*DefaultDuplex: DuplexNoTumble
*Duplex None/Off: "<< /Duplex false >> setpagedevice"
*Duplex DuplexNoTumble/Long: "<code>"
*CloseUI: *Duplex
*OpenUI *Punch/Punch: PickOne
*OrderDependency: 40 AnySetup *Punch
*DefaultPunch: None
*Punch None/Off: ""
*Punch Two/Two: "2 punch"
*CloseUI: *Punch
*OpenUI *Never/Never: PickOne
*OrderDependency: 3000000000 AnySetup *Never
*DefaultNever: A
*Never A/A: "never"
*CloseUI: *Never
*OpenUI *Priority/Priority: PickOne
*OrderDependency: 5 AnySetup *Priority
*DefaultPriority: High
*Priority High/High: "%%PRIORITY=9"
*Priority Low/Low: "@PJL priority"
*CloseUI: *Priority
*JCLOpenUI *JobType/Job Type: PickOne
*OrderDependency: 10 JCLSetup *JobType
*DefaultJobType: Normal
*JobType Normal/Normal: "@PJL SET HOLD = OFF"
*JobType Secure/Secure: "@PJL SET HOLDKEY = %pr0"
*JobType Pin/Pin: "<< /Pin %p2 >> setpagedevice"
*JobType Plain/Plain: "(%p0) pop"
*JobType Log/Log: "%pe0"
*JobType Pwd/Pwd: "%p4 pop"
*JobType Delay/Delay: "@PJL SET HOLDUNTIL = \"%t1\""
*JobType Shows/Shows: "%%PS only"
*JCLCloseUI: *JobType
*JCLOpenUI *Toner/Toner: Boolean
*OrderDependency: 12 JCLSetup *Toner
*DefaultToner: False
*Toner False/Off: "@PJL SET ECONOMODE = OFF"
*Toner True/On: "@PJL SET ECONOMODE = ON"
*JCLCloseUI: *Toner
*CloseGroup: General
)";

// A loaded PPD with its features at their defaults and a driver record the
// test fills; everything is released when it goes.
struct Job {
  TempDir Dir;
  UnixMods Mods{};
  char PjlList[32] = "JobType Toner";
  char HeadList[32] = "Priority";
  Job(const char* pPpd = JobPpd) {
    pModelUMods = &Mods;
    Mods.PJLFeatureList = PjlList;
    Mods.HeadFeatureList = HeadList;
    features = nullptr;
    FeatureI = 0;
    std::string Path = Dir / "job.ppd";
    WriteFile(Path, pPpd);
    EXPECT_EQ(0, LoadPpdFile(Path.c_str()));
    EXPECT_GT(FillJobFeatures(), 0);
    pJobFeatureCode = nullptr;
    job_params.Copies = 1;
    job_params.JobType = JobTypePS;
  }
  ~Job() {
    PutMem(TakeJobFeatureCode());
    FreePpdTable();
    pModelUMods = nullptr;
  }
  // Lists from the record, then the order.
  void Order() {
    SetFeatureLists();
    PSInit();
  }
  // Selects option pName of feature pKeyword.
  void Select(const char* pKeyword, const char* pName) {
    DialogFeature* f = TtyFindFeature(pKeyword);
    ASSERT_NE(nullptr, f) << pKeyword;
    int Pos = GetPpdOptionPos(FeatureItem(f), pName);
    ASSERT_GT(Pos, 0) << pName;
    f->Current = Pos - 1;
  }
  PpdOption* Option(const char* pKeyword, const char* pName) {
    return FindPpdOption(FetchPpdItemByName(pKeyword), pName);
  }
  // The job feature code so far, taken.
  std::string Code() {
    char* p = TakeJobFeatureCode();
    std::string s = p ? p : "";
    PutMem(p);
    return s;
  }
};

// Names of the features of an order list.
std::string Names(const int* pList, int Cnt) {
  std::string s;
  for (int i = 0; i < Cnt; i++) s += std::string(features[pList[i]].Keyword) + " ";
  return s;
}

}  // namespace

TEST(AddFeatureCode, AppendsAndStartsAgainAfterTake) {
  pJobFeatureCode = nullptr;
  AddFeatureCode("a", "b", nullptr);
  AddFeatureCode(nullptr, nullptr, "c");
  AddFeatureCodeF("%d%%", 5);
  EXPECT_STREQ("abc5%", pJobFeatureCode);
  EXPECT_EQ(5, JobFeatureCodeLen);
  PutMem(TakeJobFeatureCode());
  AddFeatureCode("x", nullptr, nullptr);
  EXPECT_STREQ("x", pJobFeatureCode);
  EXPECT_EQ(1, JobFeatureCodeLen);
  PutMem(TakeJobFeatureCode());
}

TEST(PSInit, SortsByOrderIntoThreeLists) {
  Job j;
  // A word repeated many times and words naming no feature cannot overflow
  // the lists.
  char Pjl[] = "JobType JobType JobType JobType JobType JobType JobType Toner Nothing Toner";
  char Head[] = "Priority Priority Priority Priority Priority Priority Priority Priority";
  j.Mods.PJLFeatureList = Pjl;
  j.Mods.HeadFeatureList = Head;
  j.Order();
  EXPECT_EQ("JobType Toner ", Names(PJLFeatureIndex, PJLFeatureCnt));
  EXPECT_EQ("Priority ", Names(HeadFeatureIndex, HeadFeatureCnt));
  // Equal order values keep table order; Never (no order value) is nowhere.
  // The banner copy of PageSize follows it.
  EXPECT_EQ("PageSize BPPageSize Duplex Punch ", Names(FeatureIndex, FeatureCnt));
}

TEST(GenPpdCode, BlocksOfTheSetup) {
  Job j;
  j.Order();
  j.Select("Punch", "None");
  GenPpdCode(0, ",BPPageSize,");
  EXPECT_EQ(
      "[{\n%%BeginFeature: *PageSize A4\n<< /PageSize [595 842] >> setpagedevice\n"
      "%%EndFeature\n} stopped cleartomark\n\n"
      "[{\n%%BeginFeature: *Duplex DuplexNoTumble\n<code>\n%%EndFeature\n"
      "} stopped cleartomark\n\n"
      // An empty code gives only its two comment lines.
      "%%BeginFeature: *Punch None\n\n%%EndFeature\n",
      j.Code());
  EXPECT_EQ(595, TextJobParams.PageWidth);
  EXPECT_EQ(842, TextJobParams.PageHeight);

  // Flag 2 and exclusion lists leave features out; a size without numbers
  // sets the text page to Letter.
  j.Select("PageSize", "Odd");
  GenPpdCode(2, ",Punch,BPPageSize,");
  EXPECT_EQ(
      "[{\n%%BeginFeature: *Duplex DuplexNoTumble\n<code>\n%%EndFeature\n"
      "} stopped cleartomark\n\n",
      j.Code());
  EXPECT_EQ(612, TextJobParams.PageWidth);
  EXPECT_EQ(792, TextJobParams.PageHeight);

  // Constrained items and choices give nothing.
  FetchPpdItemByName("Duplex")->State = 1;
  j.Option("PageSize", "Odd")->State = 1;
  GenPpdCode(0, ",Punch,BPPageSize,");
  EXPECT_EQ("", j.Code());
}

TEST(GenPpdCode, DriverListsAroundTheFeatures) {
  Job j;
  char Pre[] = "PrePJLUICode Nothing";
  char Post[] = "PreBodyUICode";
  char PreCode[] = "%pre";
  char PostCode[] = "%post";
  j.Mods.PreFeatureList = Pre;
  j.Mods.PostFeatureList = Post;
  j.Mods.PrePJLUICode = PreCode;
  j.Mods.PreBodyUICode = PostCode;
  char Pjl[] = "JobType Toner";
  char Head[] = "Priority";
  j.Mods.PJLFeatureList = Pjl;
  j.Mods.HeadFeatureList = Head;
  j.Order();
  GenPpdCode(0, ",PageSize,BPPageSize,Duplex,Punch,");
  EXPECT_EQ("%pre\r\n%post\r\n", j.Code());
}

TEST(GenPpdCode, EntryCodesTakeOneCheckedValue) {
  const char Ppd[] = R"(*PPD-Adobe: "4.3"
*OpenUI *Name/Name: PickOne
*OrderDependency: 1 AnySetup *Name
*DefaultName: A
*Name A/A: "(%s) /JobName exch def"
*CloseUI: *Name
*OpenUI *Count/Count: PickOne
*OrderDependency: 2 AnySetup *Count
*DefaultCount: A
*Count A/A: "%d /Count exch def"
*CloseUI: *Count
*OpenUI *Bad/Bad: PickOne
*OrderDependency: 3 AnySetup *Bad
*DefaultBad: A
*Bad A/A: "%s %n %s"
*CloseUI: *Bad
)";
  Job j(Ppd);
  j.Order();
  DialogFeature* Name = TtyFindFeature("Name");
  DialogFeature* Count = TtyFindFeature("Count");
  DialogFeature* Bad = TtyFindFeature("Bad");
  char Value[] = "a(b)c\\d";
  char Number[] = "42";
  Name->Type = Bad->Type = FeatureText;
  Name->pValue = Bad->pValue = Value;
  Count->Type = FeatureNumber;
  Count->pValue = Number;
  CaptureStderr Err;
  GenPpdCode(0, nullptr);
  EXPECT_EQ(
      "%%BeginFeature: *Name\n(a\\050b\\051c\\134d) /JobName exch def\n%%EndFeature\n\n"
      "%%BeginFeature: *Count\n42 /Count exch def\n%%EndFeature\n\n"
      "%%BeginFeature: *Bad\n%s %n %s\n%%EndFeature\n\n",
      j.Code());
  EXPECT_EQ("WARNING: code of *Bad A does not take exactly one text value: used unchanged\n",
            Err.Text());
  // A text code used for a number is not filled either.
  Name->Type = FeatureNumber;
  CaptureStderr Err2;
  GenPpdCode(0, ",Count,Bad,");
  EXPECT_EQ("%%BeginFeature: *Name\n(%s) /JobName exch def\n%%EndFeature\n\n", j.Code());
  EXPECT_NE(std::string::npos, Err2.Text().find("*Name A does not take exactly one number"));
}

TEST(GenPpdCode, CustomPageSize) {
  Job j;
  char MinMax[] = ",216,360,612,1008,";
  j.Mods.CustomPaperMinMax = MinMax;
  j.Order();
  j.Select("PageSize", "Custom");
  const struct {
    int Unit;
    const char* W;
    const char* H;
    const char* Want;  // the numbers of the PageSize array
    double Width, Height;
  } Cases[] = {
      {0, "3", "5", "216 360", 216, 360},
      {1, "21", "29.7", "595 841", 21 / 2.54 * 72, 29.7 / 2.54 * 72},
      {2, "300.5", "400", "300 400", 300.5, 400},
  };
  for (const auto& c : Cases) {
    CPU = c.Unit;
    pCPapDim[0] = SaveStr("%s", c.W);
    pCPapDim[1] = SaveStr("%s", c.H);
    GenPpdCode(0, ",Duplex,Punch,BPPageSize,");
    EXPECT_EQ(std::string("[{\n%%BeginFeature: Custom Page Size Definition\n<< /PageSize [") +
                  c.Want +
                  "] /ImagingBBox null >> setpagedevice\n%%EndFeature\n} stopped cleartomark\n\n"
                  "[{\n%%BeginFeature: *PageSize Custom\nuserdict /custom true put\n"
                  "%%EndFeature\n} stopped cleartomark\n\n",
              j.Code())
        << c.W;
    EXPECT_DOUBLE_EQ(c.Width, TextJobParams.PageWidth);
    EXPECT_DOUBLE_EQ(c.Height, TextJobParams.PageHeight);
  }
  // A format that does not take two texts is replaced by the default.
  char BadFormat[] = "%d x %s";
  j.Mods.CustomPaperFormat = BadFormat;
  CPU = 2;
  CaptureStderr Err;
  GenPpdCode(0, ",Duplex,Punch,BPPageSize,");
  EXPECT_NE(std::string::npos, j.Code().find("<< /PageSize [300 400] /ImagingBBox null >>"));
  EXPECT_NE(std::string::npos, Err.Text().find("WARNING: CustomPaperFormat"));
  // Dimensions that are not numbers give no custom block.
  PutMem(pCPapDim[0]);
  pCPapDim[0] = SaveStr("%s", "wide");
  GenPpdCode(0, ",Duplex,Punch,BPPageSize,");
  EXPECT_EQ(std::string::npos, j.Code().find("Custom Page Size"));
}

TEST(GenNonPpdCode, CopiesBlockForTrueOnly) {
  Job j;
  const struct {
    const char* Mode;
    int Copies;
    const char* Want;
  } Cases[] = {
      {"True", 3, "%%BeginFeature: Copies \n<< /NumCopies 3 >> setpagedevice\n%%EndFeature\n\n"},
      {"TRUE", 0, "%%BeginFeature: Copies \n<< /NumCopies 1 >> setpagedevice\n%%EndFeature\n\n"},
      {"PJLQTY", 3, ""},
      {"OPB", 3, ""},
      {nullptr, 3, ""},
  };
  for (const auto& c : Cases) {
    j.Mods.NumCopies = const_cast<char*>(c.Mode);
    GenNonPpdCode(c.Copies);
    EXPECT_EQ(c.Want, j.Code()) << (c.Mode ? c.Mode : "(none)");
  }
}

TEST(GenPJLCode, PartsInOrder) {
  Job j;
  char Pjl[] = "JobType Toner";
  char Pre[] = "IconJog";
  char Post[] = "IconDraft";
  char Jog[] = "@PJL SET JOG = ON";
  char Draft[] = "@PJL COMMENT END";
  char Qty[] = "PJLQTY";
  j.Mods.PJLFeatureList = Pjl;
  j.Mods.PrePJLFeatureList = Pre;
  j.Mods.PostPJLFeatureList = Post;
  j.Mods.IconJog = Jog;
  j.Mods.IconDraft = Draft;
  j.Mods.NumCopies = Qty;
  j.Order();
  job_params.Copies = 4;
  char Account[] = "%a2";
  char User[] = "ann\"\r\nb";
  char Id[] = "77";
  pAccounting = Account;
  pAccountUser = User;
  pAccountId = Id;
  GenPJLCode(nullptr);
  EXPECT_EQ(
      "@PJL JOB\r\n@PJL SET JOG = ON\r\n"
      "@PJL COMMENT OID_ATT_ACCOUNTING_INFORMATION \"77|042annb\"\r\n"
      "@PJL SET HOLD = OFF\r\n@PJL SET ECONOMODE = OFF\r\n"
      "@PJL SET QTY = 4\n@PJL ENTER LANGUAGE=POSTSCRIPT\n@PJL COMMENT END\r\n",
      j.Code());
  // The texts are this test's own: nothing after it may read them.
  pAccounting = pAccountUser = pAccountId = nullptr;

  // Banner headers: one copy; excluded features are left out; the job is
  // ended after the banner page, not in the PostScript that follows here.
  flGeneratingBannerPage = flBannerPage = 1;
  flBannerEojDue = 0;
  GenPJLCode(",Toner,");
  EXPECT_EQ(
      "@PJL JOB\r\n@PJL SET JOG = ON\r\n@PJL SET HOLD = OFF\r\n"
      "@PJL SET QTY = 1\n@PJL ENTER LANGUAGE=POSTSCRIPT\n",
      j.Code());
  EXPECT_EQ(1, flBannerEojDue);
  flGeneratingBannerPage = flBannerPage = flBannerEojDue = 0;

  // *NO_PJL_HDR* drops the job start and the PostScript switch, not PCL's.
  char NoHdr[] = "*NO_PJL_HDR* IconJog";
  j.Mods.PrePJLFeatureList = NoHdr;
  SetFeatureLists();
  GenPJLCode(nullptr);
  EXPECT_EQ(
      "@PJL SET JOG = ON\r\n@PJL SET HOLD = OFF\r\n@PJL SET ECONOMODE = OFF\r\n"
      "@PJL SET QTY = 4\n@PJL COMMENT END\r\n",
      j.Code());
  job_params.JobType = JobTypeRaw;
  GenPJLCode(nullptr);
  EXPECT_NE(std::string::npos, j.Code().find("@PJL SET QTY = 4\n@PJL ENTER LANGUAGE=PCL\n"));

  // Without any PJL list and accounting there is no PJL part.
  j.Mods.PJLFeatureList = j.Mods.PrePJLFeatureList = j.Mods.PostPJLFeatureList = nullptr;
  SetFeatureLists();
  GenPJLCode(nullptr);
  EXPECT_EQ("", j.Code());
}

TEST(GenHeadCode, AccountingAndHeaderFeatures) {
  Job j;
  char Head[] = "Priority";
  j.Mods.HeadFeatureList = Head;
  j.Order();
  char Account[] = "acct";
  char User[] = "bob\"x";
  char Id[] = "A1";
  pAccounting = Account;
  pAccountUser = User;
  pAccountId = Id;
  AccountingType = 0;
  AccountingAcctType = 2;
  GenHeadCode(nullptr);
  EXPECT_EQ(
      "%%OID_ATT_ACCOUNTING_INFORMATION_AVP \"BRN_USERID,bobx\";\r\n"
      "%%OID_ATT_ACCOUNTING_INFORMATION_AVP \"BRN_GROUPACCT,A1\";\r\n"
      "%%PRIORITY=9\r\n",
      j.Code());
  AccountingType = 1;
  GenHeadCode(",Priority,");
  EXPECT_EQ("%%OID_ATT_ACCOUNTING_INFORMATION \"bobx|042A1\";\r\n", j.Code());
  pAccounting = pAccountUser = pAccountId = nullptr;
  // A header feature whose code is not a comment gives nothing.
  j.Select("Priority", "Low");
  GenHeadCode(nullptr);
  EXPECT_EQ("", j.Code());
}

TEST(TestFeature, SelectedChoiceAmongWords) {
  Job j;
  EXPECT_EQ(1, TestFeature("Duplex", "DuplexTumble\tDuplexNoTumble"));
  EXPECT_EQ(0, TestFeature("Duplex", "DuplexTumble"));
  // A list ending in a line feed leaves that line feed on its last word.
  EXPECT_EQ(0, TestFeature("Duplex", "DuplexNoTumble\n"));
  EXPECT_EQ(0, TestFeature("Nothing", "A"));
  FetchPpdItemByName("Duplex")->State = 1;
  EXPECT_EQ(0, TestFeature("Duplex", "DuplexNoTumble"));
}

TEST(EmitCustomPSCode, PlaceholdersFillACopy) {
  Job j;
  char File[] = "/home/ann/Report.final.ps";
  char* Files[] = {File};
  pFiles = Files;
  FilesCnt = 1;
  char User[] = "ann(x)";
  pPerson = User;
  PpdOption* pPin = j.Option("JobType", "Pin");
  ASSERT_EQ(1, EmitCustomPSCode(pPin, "1234"));
  EXPECT_STREQ("<< /Pin <31323334> >> setpagedevice", GetChoiceCode(pPin));
  // The PPD keeps its placeholder: a PIN entered again is used again.
  EXPECT_STREQ("<< /Pin %p2 >> setpagedevice", pPin->Value);
  ASSERT_EQ(1, EmitCustomPSCode(pPin, "98)7"));
  EXPECT_STREQ("<< /Pin <39382937> >> setpagedevice", GetChoiceCode(pPin));

  PpdOption* pSecure = j.Option("JobType", "Secure");
  ASSERT_EQ(1, EmitCustomPSCode(pSecure, "12\"34"));
  EXPECT_STREQ("@PJL SET HOLDKEY = 1234\n@PJL JOB NAME = \"Report.final\"", GetChoiceCode(pSecure));

  PpdOption* pPlain = j.Option("JobType", "Plain");
  ASSERT_EQ(1, EmitCustomPSCode(pPlain, "a)b"));
  EXPECT_STREQ("(a\\051b) pop", GetChoiceCode(pPlain));

  ASSERT_EQ(1, EmitCustomPSCode(j.Option("JobType", "Log"), nullptr));
  EXPECT_STREQ(
      "\t/ROVudiroDered /ProcSet findresource (logjobinfo) known {\n"
      "\t(ann\\050x\\051) /ROVudiroDered /ProcSet findresource begin logusername end\n"
      "\t(Report.final) /ROVudiroDered /ProcSet findresource begin logfilename end\n"
      "\t(Report.final) /ROVudiroDered /ProcSet findresource begin logjobname end\n"
      "\t/ROVudiroDered /ProcSet findresource begin logjobinfo end\n\t} if\n"
      "\tuserdict /brenn$jobpassword (Report.final) put\n"
      "\tuserdict /brenn$jobname brenn$jobpassword put\n"
      "\tbrenn$jobname 6 /ROVudiroDered /ProcSet findresource /setjobtype get exec\n"
      "\tuserdict /brenn$set_job_type false put\n",
      GetChoiceCode(j.Option("JobType", "Log")));
  ASSERT_EQ(1, EmitCustomPSCode(j.Option("JobType", "Pwd"), "4321"));
  std::string Pwd = GetChoiceCode(j.Option("JobType", "Pwd"));
  EXPECT_EQ(0u, Pwd.find("/ROVudiroDered /ProcSet findresource (logjobinfo) known {\n"));
  EXPECT_NE(std::string::npos,
            Pwd.find("\t/brenn$password 17 string def\n\tbrenn$password 0 (4321) putinterval\n"
                     "\tbrenn$password 4 (Report.final) putinterval\n\tbrenn$password pop"));
  // The first input file keeps its full name.
  EXPECT_STREQ("/home/ann/Report.final.ps", pFiles[0]);
  EXPECT_EQ(0, EmitCustomPSCode(j.Option("JobType", "Normal"), "1"));

  // Without an input file the proof job name stands in.
  FilesCnt = 0;
  PpdOption* pSecure2 = j.Option("JobType", "Secure");
  EmitCustomPSCode(pSecure2, "5");
  EXPECT_STREQ("@PJL SET HOLDKEY = 5\n@PJL JOB NAME = \"ProofPrintJob\"", GetChoiceCode(pSecure2));
  pFiles = nullptr;
  pPerson = nullptr;
}

TEST(GenFeatureCode, FilledCodeReachesTheHeader) {
  Job j;
  char Pjl[] = "JobType";
  j.Mods.PJLFeatureList = Pjl;
  j.Order();
  j.Select("JobType", "Secure");
  char* Files[] = {const_cast<char*>("/x/doc.txt")};
  pFiles = Files;
  FilesCnt = 1;
  EmitCustomPSCode(j.Option("JobType", "Secure"), "1111");
  GenFeatureCode(TtyFindFeature("JobType"), "@PJL", 4);
  EXPECT_EQ("@PJL SET HOLDKEY = 1111\n@PJL JOB NAME = \"doc\"\r\n", j.Code());
  // A code without the prefix is not emitted.
  j.Select("JobType", "Shows");
  GenFeatureCode(TtyFindFeature("JobType"), "@PJL", 4);
  EXPECT_EQ("", j.Code());
  pFiles = nullptr;
  FilesCnt = 0;
}

TEST(SetUIDelay, TodayOrTheNextDay) {
  setenv("TZ", "UTC", 1);
  tzset();
  Job j;
  PpdOption* pDelay = j.Option("JobType", "Delay");
  // 2026-01-31 23:59:40 and 2026-12-31 10:00:00 UTC.
  const time_t Jan31 = 1769903980, Dec31 = 1798711200;
  const struct {
    time_t Now;
    int Hour, Minute, Pm;
    const char* Want;
  } Cases[] = {
      {Jan31, 11, 59, 1, "20260131235900"},  // the current minute is still today
      {Jan31, 11, 58, 1, "20260201235800"},  // past: the first of the next month
      {Jan31, 12, 5, 0, "20260201000500"},   // 12 am is hour 0
      {Dec31, 9, 30, 0, "20270101093000"},   // past on the last day of the year
      {Dec31, 12, 0, 1, "20261231120000"},   // 12 pm is noon
  };
  for (const auto& c : Cases) {
    ASSERT_EQ(1, SetUIDelayAt(pDelay, c.Hour, c.Minute, c.Pm, c.Now));
    EXPECT_EQ(std::string("@PJL SET HOLDUNTIL = \"") + c.Want + "\"", GetChoiceCode(pDelay))
        << c.Hour << ":" << c.Minute;
  }
  EXPECT_EQ("@PJL SET HOLDUNTIL = \"%t1\"", std::string(pDelay->Value));
  EXPECT_EQ(0, SetUIDelayAt(j.Option("JobType", "Normal"), 1, 0, 0, Jan31));
}
