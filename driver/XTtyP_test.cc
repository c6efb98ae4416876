// Tests of the documents, the job header and the banner page: the kind of a
// document, copying it into the data file, the bytes of headers, and every
// piece of PostScript run through ghostscript.
#include "driver/XTtyP.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/Dbm.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/Option.h"
#include "driver/ParsePpd.h"
#include "driver/TtyFeature.h"
#include "driver/TtyJob.h"
#include "tests/GsUtil.h"
#include "tests/SampleModel.h"
#include "tests/TestUtil.h"

namespace {

// A data file of the test's own as the job's output stream.
struct DataFile {
  TempDir Dir;
  std::string Path;
  DataFile() {
    Path = Dir / "d1.job";
    pDFile = SaveStr("%s", Path.c_str());
    pPrintOut = fopen(Path.c_str(), "a");
    CutJobData(0);
    pPrinterPath = SaveStr("%s", Dir.Path.c_str());
    job_params = JobParams{};
    flRelayOption = flPreformattedPSCode = 0;
    flFeatures = 1;
  }
  ~DataFile() {
    if (pPrintOut) fclose(pPrintOut);
    pPrintOut = nullptr;
    pModelUMods = nullptr;
  }
  // The documents as the hand-off reads them: the data file's bytes and
  // the documents left in their own files, piece by piece.
  std::string Text() {
    fflush(pPrintOut);
    std::string Data = ReadFile(Path), Out;
    for (const DataPiece& p : JobDataPieces(static_cast<long long>(Data.size()))) {
      if (p.Fd < 0) {
        Out += Data.substr(static_cast<size_t>(p.Offset), static_cast<size_t>(p.Len));
        continue;
      }
      std::string Buf(static_cast<size_t>(p.Len), '\0');
      EXPECT_EQ(p.Len, pread(p.Fd, &Buf[0], Buf.size(), p.Offset));
      Out += Buf;
    }
    return Out;
  }
  std::string File(const std::string& Name, const std::string& Content) {
    std::string p = Dir / Name;
    WriteFile(p, Content);
    return p;
  }
  // Files in the directory other than the data file.
  int Others() {
    int n = 0;
    if (DIR* d = opendir(Dir.Path.c_str())) {
      while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.' && std::string(e->d_name) != "d1.job") n++;
      closedir(d);
    }
    return n;
  }
};

// Makes Mods the driver configuration for one test; the global never
// outlives the test's own record.
struct ModsInUse {
  explicit ModsInUse(UnixMods* pMods) { pModelUMods = pMods; }
  ~ModsInUse() { pModelUMods = nullptr; }
  ModsInUse(const ModsInUse&) = delete;
  ModsInUse& operator=(const ModsInUse&) = delete;
};

std::string Taken() {
  char* p = TakeJobFeatureCode();
  std::string s = p ? p : "";
  PutMem(p);
  return s;
}

}  // namespace

TEST(FindFileType, SignaturesMatchInFull) {
  TempDir Dir;
  const struct {
    std::string Content;
    const char* Want;
  } Cases[] = {
      {"[ID]x", "int"},
      {std::string("\x59\xa6\x6a\x95", 4) + "rest", "sunras"},
      {"GIF89a....", "gif"},
      {"GIF87a....", "gif"},
      {"GIFTS for everyone\n", "unknown"},  // text that begins with GIF
      {std::string("MM\0*", 4), "tif"},
      {"MMMM text\n", "unknown"},  // text that begins with MM
      {std::string("II*\0", 4), "tif"},
      {std::string("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11), "jpg"},
      {"\xff\xd8\xff\xdb", "jpg"},
      {"%!PS", "ps"},
      {"\x01M%!PS", "psb"},
      {"\x89PNG\r\n\x1a\n....", "png"},
      {"%PDF-1.7\n", "pdf"},
      {"%PDF is a format\n", "unknown"},
      {std::string("BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0", 18), "bmp"},
      {"BMW drivers and their cars\n", "unknown"},  // text that begins with BM
      {"P6\n# a comment\n3 1\n255\n", "pnm"},
      {"P1 2 2\n0 1 1 0\n", "pnm"},
      {"P3 is the third point\n", "unknown"},  // text that begins with P3
      {"P5 10\n", "unknown"},
      {"plain text", "unknown"},
      {"", "unknown"},
  };
  for (const auto& c : Cases) {
    WriteFile(Dir / "f", c.Content);
    EXPECT_STREQ(c.Want, FindFileType((Dir / "f").c_str())) << c.Content;
  }
  EXPECT_STREQ("unknown - cannot open file", FindFileType((Dir / "none").c_str()));
}

TEST(LoadDocument, KindsOfDocuments) {
  DataFile d;
  const struct {
    std::string Content;
    int JobType, DocFlag;
  } Cases[] = {
      {"\x04\x04%!PS\n", JobTypePS, 0},
      {"\x01M%!PS\n", JobTypePS, 1},
      {"GIF89a", JobTypeGif, 0},
      {"\xff\xd8\xff\xe0", JobTypeJpeg, 0},
      {std::string("MM\0*", 4), JobTypeTiff, 0},
      {"\x59\xa6\x6a\x95", JobTypeSunRaster, 0},
      {"text\x1b(s0B\n", JobTypeRaw, 0},
      {"GIFTS for everyone\n", JobTypeText, 0},
      {"MMMM text\n", JobTypeText, 0},
      {"caf\xe9\tcr\xe8me\r\n\f", JobTypeText, 0},
      {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac\n", JobTypeText, 0},
      {"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", JobTypePdf, 0},
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", JobTypePng, 0},
      {"P6\n3 1\n255\n\xff\0\0", JobTypePnm, 0},
  };
  for (const auto& c : Cases) {
    std::string p = d.File("doc", c.Content);
    job_params.DocFlag = 7;
    ASSERT_EQ(1, LoadDocument(p.c_str())) << c.Content;
    EXPECT_EQ(c.JobType, job_params.JobType) << c.Content;
    EXPECT_EQ(c.DocFlag, job_params.DocFlag) << c.Content;
  }
  // A job this program made is relayed without a new header.
  std::string p = d.File("made", "\x04%!PS-Adobe-3.0\n%%Creator: kprkvxxtty\n");
  ASSERT_EQ(1, LoadDocument(p.c_str()));
  EXPECT_EQ(JobTypePS, job_params.JobType);
  EXPECT_EQ(1, flRelayOption);
  EXPECT_EQ(0, flFeatures);
  EXPECT_EQ(1, flPreformattedPSCode);
}

TEST(LoadDocument, BadDocumentsAreNamedAndLeftOut) {
  DataFile d;
  std::string Binary;
  for (int i = 0; i < 300; i++) Binary += static_cast<char>(i % 27);  // no ESC, NULs
  const struct {
    std::string Path;
    std::string Want;
  } Cases[] = {
      {d.File("empty", ""), "ERROR: " + d.Dir / "empty" + " is empty: left out of the job\n"},
      {d.Dir / "none", "Error: couldn't open input file " + d.Dir / "none" + "\n"},
      {d.Dir.Path, "ERROR: can't read " + d.Dir.Path + ": Is a directory: left out of the job\n"},
      {d.File("bin", Binary),
       "ERROR: " + d.Dir / "bin" + " holds binary data, not a document: left out of the job\n"},
  };
  for (const auto& c : Cases) {
    CaptureStderr Err;
    EXPECT_EQ(0, LoadDocument(c.Path.c_str())) << c.Path;
    EXPECT_EQ(c.Want, Err.Text());
  }
}

TEST(LoadDocument, ReadOnlyDocumentLockedByAReader) {
  DataFile d;
  std::string p = d.File("ro.txt", "read only\n");
  chmod(p.c_str(), 0444);
  // Another reader holds a read lock: reading is still allowed at once.
  // The reader says when it holds the lock and keeps it until the end of
  // the test closes Done (also when an assertion ends the test early).
  UniqueFd Fd(open(p.c_str(), O_RDONLY));
  int Ready[2], Done[2];
  ASSERT_EQ(0, pipe(Ready));
  ASSERT_EQ(0, pipe(Done));
  UniqueFd ReadyIn(Ready[0]), DoneOut(Done[1]);
  pid_t Pid = fork();
  if (Pid == 0) {
    close(Ready[0]);
    close(Done[1]);
    struct flock Lock {};
    Lock.l_type = F_RDLCK;
    Lock.l_whence = SEEK_SET;
    char c = fcntl(Fd.Get(), F_SETLK, &Lock) == 0 ? 'y' : 'n';
    if (write(Ready[1], &c, 1) == 1) {
      ssize_t n = read(Done[0], &c, 1);
      (void)n;
    }
    _exit(0);
  }
  close(Ready[1]);
  close(Done[0]);
  char Held = 0;
  ASSERT_EQ(1, read(ReadyIn.Get(), &Held, 1));
  ASSERT_EQ('y', Held);
  time_t Start = time(nullptr);
  EXPECT_EQ(1, LoadDocument(p.c_str()));
  EXPECT_LE(time(nullptr) - Start, 1);
  EXPECT_EQ(JobTypeText, job_params.JobType);
  close(DoneOut.Release());
  waitpid(Pid, nullptr, 0);
}

TEST(WriteFile, ControlBytesAtTheEnds) {
  DataFile d;
  // Ctrl-D runs across the 64 KiB blocks the ends are read in.
  std::string Long = std::string(65535, 'x') + "\x04\x04" + "y";
  const struct {
    std::string In;
    int JobType;
    std::string Want;
  } Cases[] = {
      {"\x04\x04%!PS\nshowpage\n\x04\x04", JobTypePS, "%!PS\nshowpage\n"},
      {"\x01M%!PS\n", JobTypePS, "%!PS\n"},
      {"%!PS\x04mid\n", JobTypePS, "%!PS\x04mid\n"},
      {Long + "\x04", JobTypePS, Long},
      {std::string(65536, '\x04') + "%!\n", JobTypePS, "%!\n"},
      {"%!\n" + std::string(65537, '\x04'), JobTypePS, "%!\n"},
      {std::string(3, '\x04'), JobTypePS, ""},
      {std::string(3, '\x04') + "\x01M%!\n\x04", JobTypePS, "%!\n"},
      {"\x04\x1b" "E\x04", JobTypeRaw, "\x04\x1b" "E\x04"},
  };
  for (const auto& c : Cases) {
    CutJobData(0);
    std::string p = d.File("in", c.In);
    job_params.JobType = c.JobType;
    EXPECT_EQ(static_cast<long>(c.Want.size()), WriteFile(p.c_str()));
    EXPECT_EQ(c.Want, d.Text());
  }
  CaptureStderr Err;
  EXPECT_EQ(-1, WriteFile((d.Dir / "none").c_str()));
  EXPECT_EQ("Error: couldn't open input file " + d.Dir / "none" + "\n", Err.Text());
}

TEST(LoadDocument, StandardInputReadOnce) {
  DataFile d;
  FeedStdin In("\x04%!PS\n% from stdin\nshowpage\n");
  ASSERT_EQ(1, LoadDocument(nullptr));
  EXPECT_EQ(JobTypePS, job_params.JobType);
  EXPECT_EQ(nullptr, job_params.pDocument);
  EXPECT_EQ(27, PrintJobFile(nullptr));
  EXPECT_EQ("%!PS\n% from stdin\nshowpage\n", d.Text());
  RemoveDocumentTemps();
  EXPECT_EQ(0, d.Others());
}

TEST(PrintJobFile, ConverterFailuresLeaveTheDocumentOut) {
  DataFile d;
  TempDir Tool;
  char* pSaved = pToolPath;
  pToolPath = SaveStr("%s", Tool.Path.c_str());
  mkdir((Tool / "bin").c_str(), 0755);
  mkdir((Tool / "bin/bin").c_str(), 0755);
  // A converter that fails, one that prints nothing, and none at all.
  WriteFile(Tool / "bin/duv", "#!/bin/sh\necho partial; exit 3\n");
  chmod((Tool / "bin/duv").c_str(), 0755);
  WriteFile(Tool / "bin/bin/a2ps", "#!/bin/sh\nexit 0\n");
  chmod((Tool / "bin/bin/a2ps").c_str(), 0755);
  fputs("%!before\n", pPrintOut);
  std::string Gif = d.File("pic.gif", "GIF89a truncated");
  std::string Txt = d.File("t.txt", "text\n");
  {
    CaptureStderr Err;
    job_params.JobType = JobTypeGif;
    EXPECT_EQ(0, PrintJobFile(Gif.c_str()));
    EXPECT_EQ("ERROR: " + Gif +
                  " could not be converted to PostScript (the image converter failed with "
                  "status 3): left out of the job\n",
              Err.Text());
  }
  {
    CaptureStderr Err;
    job_params.JobType = JobTypeText;
    flNUP = 4;
    EXPECT_EQ(0, PrintJobFile(Txt.c_str()));
    flNUP = 0;
    EXPECT_EQ("ERROR: " + Txt +
                  " could not be converted to PostScript (the text formatter produced nothing): "
                  "left out of the job\n",
              Err.Text());
    // The formatter's configuration is set for it alone.
    EXPECT_EQ(nullptr, getenv("A2PS_CONFIG"));
  }
  unlink((Tool / "bin/duv").c_str());
  {
    CaptureStderr Err;
    job_params.JobType = JobTypeJpeg;
    EXPECT_EQ(0, PrintJobFile(Gif.c_str()));
    EXPECT_NE(std::string::npos, Err.Text().find("the image converter could not be run"));
  }
  // Nothing of them reached the data file, and no temporary file stays.
  EXPECT_EQ("%!before\n", d.Text());
  EXPECT_EQ(2, d.Others());
  pToolPath = pSaved;
}

TEST(PrintJobFile, PostJobCodeAfterEachDocument) {
  DataFile d;
  UnixMods Mods{};
  char Post[] = "\n%%BRNEndOfDocument\n";
  Mods.PostJobCode = Post;
  pModelUMods = &Mods;
  std::string p = d.File("a.ps", "%!PS\n");
  job_params.JobType = JobTypePS;
  EXPECT_EQ(25, PrintJobFile(p.c_str()));
  flRelayOption = 1;
  EXPECT_EQ(5, PrintJobFile(p.c_str()));
  EXPECT_EQ("%!PS\n\n%%BRNEndOfDocument\n%!PS\n", d.Text());
}

TEST(PrintJobHeader, TextJobHeaderBytes) {
  TempDir Dir;
  UnixMods Mods{};
  ModsInUse UseMods(&Mods);
  char Pjl[] = "Toner";
  char Empty[] = "";
  Mods.PJLFeatureList = Pjl;
  Mods.PrePJLFeatureList = Empty;
  WriteFile(Dir / "t.ppd", R"(*PPD-Adobe: "4.3"
*PJLStartKey: "@PJL JOB"
*OpenUI *PageSize/Paper Size: PickOne
*OrderDependency: 30 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<< /PageSize [595 842] >> setpagedevice"
*CloseUI: *PageSize
*JCLOpenUI *Toner/Toner: Boolean
*OrderDependency: 12 JCLSetup *Toner
*DefaultToner: False
*Toner False/Off: "@PJL SET ECONOMODE = OFF"
*Toner True/On: "@PJL SET ECONOMODE = ON"
*JCLCloseUI: *Toner
)");
  FreePpdTable();
  features = nullptr;
  FeatureI = 0;
  ASSERT_EQ(0, LoadPpdFile((Dir / "t.ppd").c_str()));
  SetFeatureLists();
  FillJobFeatures();
  PSInit();
  char User[] = "ann\nx";
  char Doc[] = "/home/ann/notes.txt";
  pPerson = User;
  job_params = JobParams{Doc, JobTypeText, 0, 2, 0};
  SetupAscIIParams();
  TextJobParams.PageWidth = 595.3;
  PrintJobHeader(0, ",BPInputSlot,BPPageSize,");
  EXPECT_EQ(
      "@PJL JOB\r\n@PJL SET ECONOMODE = OFF\r\n@PJL ENTER LANGUAGE=POSTSCRIPT\n"
      "%!PS-Adobe-3.0\n%%BRNbegin\n"
      "%%BRNJOBOWNER=annx\n%%BRNJOBNAME=/home/ann/notes.txt\n%%BRNNUMDOCUMENTS=1\n"
      "%%BRNCOPYCOUNT=2\n"
      "%%Creator: kprkvxxtty\n%%Pages: (atend)\n%%BoundingBox: 0 0 596 842\n"
      "%%BRNend\n%%EndProlog\n\n"
      "%%BeginSetup\n"
      "[{\n%%BeginFeature: *PageSize A4\n<< /PageSize [595 842] >> setpagedevice\n"
      "%%EndFeature\n} stopped cleartomark\n\n"
      "%%EndSetup\n",
      Taken());
  // A UTF-8 owner and job name stay 7-bit: as PostScript strings.
  char Utf8User[] = "J\xc3\xb6rg";
  char Utf8Doc[] = "/home/j/Gr\xc3\xbc\xc3\x9f" "e.txt";
  pPerson = Utf8User;
  job_params.pDocument = Utf8Doc;
  PrintJobHeader(0, ",BPInputSlot,BPPageSize,");
  std::string Header = Taken();
  EXPECT_NE(std::string::npos, Header.find("%%BRNJOBOWNER=(J\\303\\266rg)\n")) << Header;
  EXPECT_NE(std::string::npos, Header.find("%%BRNJOBNAME=(/home/j/Gr\\303\\274\\303\\237e.txt)\n")) << Header;
  pPerson = nullptr;
}

TEST(GenSetup, OpbCopyCountAndPatchFile) {
  TempDir Dir;
  UnixMods Mods{};
  ModsInUse UseMods(&Mods);
  char Opb[] = "OPB";
  char Hdr[] = "%hdr\n";
  char Body[] = "%body\n";
  Mods.NumCopies = Opb;
  Mods.PreHdrUICode = Hdr;
  Mods.PreBodyUICode = Body;
  WriteFile(Dir / "t.ppd", "*PPD-Adobe: \"4.3\"\n*JobPatchFile 1: \"patch\"\n");
  FreePpdTable();
  features = nullptr;
  FeatureI = 0;
  ASSERT_EQ(0, LoadPpdFile((Dir / "t.ppd").c_str()));
  GenSetup(1, nullptr, 3);
  EXPECT_EQ(
      "%%BeginSetup\n%hdr\n%% JobPatchFile Begin\npatch\n%% JobPatchFile End\n"
      "\n%% Set OPB Copy Count\n  << /NumCopies 3 >> brenn$pagedevice copy pop\n\n"
      "%%EndSetup\n%body\n",
      Taken());
  // One copy while a banner is built, and for 0 copies.
  flGeneratingBannerPage = 1;
  GenSetup(0, nullptr, 3);
  EXPECT_NE(std::string::npos, Taken().find("<< /NumCopies 1 >> brenn$pagedevice"));
  flGeneratingBannerPage = 0;
  GenSetup(0, nullptr, 0);
  EXPECT_NE(std::string::npos, Taken().find("<< /NumCopies 1 >> brenn$pagedevice"));
}

TEST(GetStrFontSize, FitsTheWidth) {
  const struct {
    int Chars, Width;
    double Max, Want;
  } Cases[] = {
      {60, 504, 36.5, 8 / 0.6}, {90, 504, 36.5, 10.0}, {5, 504, 36.5, 36.5}, {0, 504, 36.5, 36.5},
  };
  for (const auto& c : Cases)
    EXPECT_DOUBLE_EQ(c.Want, GetStrFontSize(std::string(c.Chars, 'x').c_str(), c.Width, c.Max))
        << c.Chars;
}

TEST(PutBannerLine, JobTextsAreEscaped) {
  pJobFeatureCode = nullptr;
  PutBannerLine("User name", "a(b)c\\d\xe9", 1.0, 504);
  EXPECT_EQ(
      "36.50 /Times-Italic-ISOLatin1 sf \r\n(User name: a\\050b\\051c\\134d\\351) 1.25 1.00 504 "
      "fl\r\n",
      Taken());
}

TEST(PutBannerLine, Utf8TitleInTheTextCode) {
  pJobFeatureCode = nullptr;
  // One character each: the size follows characters, not bytes.
  std::string Title = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac " + std::string(40, 'x');
  PutBannerLine("Title", Title.c_str(), 1.0, 504);
  EXPECT_EQ("15.00 /Times-Italic-ISOLatin1 sf \r\n(Title: Gr\\374\\337e \\200 " +
                std::string(40, 'x') + ") 1.25 1.00 504 fl\r\n",
            Taken());
}

TEST(GenBannerHeaderInfo, EntriesFromTheTop) {
  pJobFeatureCode = nullptr;
  BPTextJobParams.PageWidth = BPTextJobParams.PageHeight = 0;
  char Queue[] = "q1";
  char Ps[] = "ps(1)";
  char Printer[] = "10.0.0.9";
  pPrinterQueue = Queue;
  pPrinterName = Printer;
  // One line of 24 points between the box top (8.5 in) and the user line
  // (10.67 in, less its descender): the room left over above and below it.
  GenBannerHeaderInfo(".h2 24 Word\n", 8.5, 1.0);
  EXPECT_EQ("24.00 /Times-Italic-ISOLatin1 sf \r\n(Word) 0.61 9.54 532 fl\r\n", Taken());
  // At most three entries, drawn from the last up; other keywords and size 0
  // are skipped; the names are filled in and escaped, the printer standing
  // for a queue without a PostScript name.
  const struct {
    char* PSName;
    const char* Want;
  } Cases[] = {
      {Ps,
       "5.00 /Times-Italic-ISOLatin1 sf \r\n(B) 0.61 2.43 532 fl\r\n"
       "10.00 /Times-Italic-ISOLatin1 sf \r\n(q1 on ps\\0501\\051) 0.61 3.82 532 fl\r\n"},
      {nullptr,
       "5.00 /Times-Italic-ISOLatin1 sf \r\n(B) 0.61 2.43 532 fl\r\n"
       "10.00 /Times-Italic-ISOLatin1 sf \r\n(q1 on 10.0.0.9) 0.61 3.82 532 fl\r\n"},
  };
  for (const auto& c : Cases) {
    pPSName = c.PSName;
    GenBannerHeaderInfo(".h1 20 $QUEUE on $PRINTER\n.x 9 skip\n.h3 0 zero\n.h2 10 B\n.h1 9 four\n", 1.0, 0.5);
    EXPECT_EQ(c.Want, Taken());
  }
  // Lines too high for the room shrink alike and stay inside it.
  GenBannerHeaderInfo(".h1 72 A\n.h2 72 B\n.h3 72 C\n", 8.5, 1.0);
  EXPECT_EQ(
      "36.40 /Times-Italic-ISOLatin1 sf \r\n(C) 0.61 8.88 532 fl\r\n"
      "36.40 /Times-Italic-ISOLatin1 sf \r\n(B) 0.61 9.48 532 fl\r\n"
      "36.40 /Times-Italic-ISOLatin1 sf \r\n(A) 0.61 10.09 532 fl\r\n",
      Taken());
  pPrinterQueue = pPSName = pPrinterName = nullptr;
}

// The job texts of a banner page with the banner on and the model and
// page parameters set up, for one test; cleared when it goes.
struct BannerTexts {
  BannerTexts(char* pUser, char* pTitle, char* pName, char* pHost) {
    pPerson = pUser;
    pJobTitle = pTitle;
    pJobName = pName;
    pHostName = pHost;
    flBannerPage = 1;
    SetModelName();
    SetupAscIIParams();
  }
  ~BannerTexts() {
    pPerson = pJobTitle = pJobName = pHostName = nullptr;
    flBannerPage = 0;
  }
  BannerTexts(const BannerTexts&) = delete;
  BannerTexts& operator=(const BannerTexts&) = delete;
};

// The banner page of the sample printer: scaled for A5, with hostile job
// texts, accepted by ghostscript as one page (two with duplex).
TEST(GenBannerPage, GhostscriptTakesIt) {
  if (!HaveGs()) GTEST_SKIP() << "no ghostscript";
  Sample s;
  TempDir Dir;
  char User[] = "ev(il)\\user";
  char Title[] = "Line one) (\nline two";
  char Name[] = "/tmp/a(b).txt";
  char Host[] = "host";
  BannerTexts Texts(User, Title, Name, Host);
  BPTextJobParams.PageWidth = 420;
  BPTextJobParams.PageHeight = 595;
  for (int Duplex = 0; Duplex < 2; Duplex++) {
    GenBannerPage(Duplex);
    ASSERT_NE(nullptr, pBannerData);
    std::string Banner = pBannerData;
    EXPECT_EQ(0, flGeneratingBannerPage);
    EXPECT_EQ(std::string::npos, Banner.find("line two"));
    EXPECT_NE(std::string::npos, Banner.find("(User name: ev\\050il\\051\\134user)"));
    // The first step up is 595/792 of an inch.
    EXPECT_NE(std::string::npos, Banner.find(") 1.25 0.75 312 fl")) << Banner;
    WriteFile(Dir / "banner.ps", Banner);
    std::string Log;
    EXPECT_EQ(1 + Duplex, GsPageCount(Dir / "banner.ps", &Log)) << Log << Banner;
  }
  std::string Text = GsText(Dir / "banner.ps");
  EXPECT_NE(std::string::npos, Text.find("ev(il)\\user")) << Text;
  EXPECT_NE(std::string::npos, Text.find("Brenn Ostrel 7300")) << Text;
}

// A banner whose header opened a PJL job ends it after the page, behind a
// UEL, unless the model's end code does; a banner without one adds none.
TEST(GenBanner, EndsItsPjlJobAfterThePage) {
  UnixMods Mods{};
  char Uel[] = "<UEL>";
  char EndCode[] = "<UEL>@PJL EOJ\r\n<UEL>";
  char OtherEnd[] = "%end\n";
  Mods.UEL = Uel;
  ModsInUse UseMods(&Mods);
  const struct {
    unsigned char Due;
    char* End;
    const char* WantTail;
  } Cases[] = {
      {1, nullptr, "showpage\r\n<UEL>@PJL EOJ\r\n<UEL>"},
      {1, EndCode, "showpage\r\n<UEL>@PJL EOJ\r\n<UEL>"},
      {1, OtherEnd, "showpage\r\n%end\n<UEL>@PJL EOJ\r\n<UEL>"},
      {0, nullptr, "showpage\r\n"},
  };
  flBannerPage = 1;
  for (const auto& c : Cases) {
    Mods.EndOfLPDJobCode = c.End;
    pJobFeatureCode = nullptr;
    flBannerEojDue = c.Due;
    GenBanner(0);
    std::string Code = Taken();
    std::string Tail = Code.substr(Code.rfind("showpage"));
    EXPECT_EQ(c.WantTail, Tail) << (c.End ? c.End : "no end code");
    EXPECT_EQ(0, flBannerEojDue);
  }
  flBannerPage = 0;
}

// The marks of a banner page as ghostscript draws it on a page of Width x
// Height points: each shown text and each stroke with its box in points.
struct BannerMark {
  std::string Kind;  // "TEXT" or "STROKE"
  double Box[4];     // left, bottom, right, top
};

static std::vector<BannerMark> BannerMarks(const std::string& PsPath, int Width, int Height, std::string* pLog) {
  // show and stroke report the box of their path in default user space.
  const char Probe[] =
      "/kvbox { matrix defaultmatrix setmatrix { pathbbox 4 array astore { 20 string cvs print ( ) print } "
      "forall (\\n) print } stopped pop } bind def "
      "/kvshow /show load def /kvstroke /stroke load def "
      "/show { dup length 0 gt { gsave dup false charpath flattenpath (TEXT ) print kvbox grestore } if kvshow } "
      "bind def "
      "/stroke { gsave strokepath flattenpath (STROKE ) print kvbox grestore kvstroke } bind def";
  std::vector<BannerMark> Marks;
  if (RunGs({"-sDEVICE=nullpage", "-dDEVICEWIDTHPOINTS=" + std::to_string(Width),
             "-dDEVICEHEIGHTPOINTS=" + std::to_string(Height), "-dFIXEDMEDIA", "-c", Probe, "-f", PsPath},
            pLog) != 0)
    return Marks;
  for (const std::string& Line : SplitWords(*pLog, "\n")) {
    BannerMark m;
    char Kind[16];
    if (sscanf(Line.c_str(), "%15s %lf %lf %lf %lf", Kind, &m.Box[0], &m.Box[1], &m.Box[2], &m.Box[3]) != 5) continue;
    m.Kind = Kind;
    Marks.push_back(m);
  }
  return Marks;
}

// The banner page on every paper size of the sample printer, with long job
// texts and three header lines: every mark stays on the page and no two
// texts overlap.
TEST(GenBannerPage, EveryPaperSizeKeepsItsLinesApart) {
  if (!HaveGs()) GTEST_SKIP() << "no ghostscript";
  Sample s;
  TempDir Dir;
  char* pSampleTool = pToolPath;
  pToolPath = const_cast<char*>(Dir.Path.c_str());
  mkdir((Dir / "db").c_str(), 0755);
  const char Record[] = ".h1 36 Brenn $PRINTER at the far end of the third floor\n.h2 24 Queue $QUEUE\n"
                        ".h3 18 Ask at the desk for paper\n";
  ASSERT_EQ(1, DbmPutRecord(QueDbName, " banner", Record, static_cast<int>(sizeof Record)));
  std::string Title = "Quarterly report on the state of the " + std::string(40, 'w') + " department";
  std::string Name = "/tmp/" + std::string(70, 'n') + ".txt";
  char User[] = "a.rather.long.user.name";
  char Host[] = "host.of.the.user.example";
  char Queue[] = "q1";
  char Printer[] = "127.0.0.1:9100";
  BannerTexts Texts(User, &Title[0], &Name[0], Host);
  pPrinterQueue = Queue;
  pPrinterName = Printer;
  pPSName = nullptr;
  int Sizes = 0;
  for (int i = 0; i < PpdEntryCnt; i++) {
    const PpdEntry* e = &PpdEntries[i];
    int Width = 0, Height = 0;
    if (!e->Keyword || strcmp(e->Keyword, "PaperDimension") != 0 || !e->Value ||
        sscanf(e->Value, "%d %d", &Width, &Height) != 2)
      continue;
    Sizes++;
    BPTextJobParams.PageWidth = Width;
    BPTextJobParams.PageHeight = Height;
    GenBannerPage(0);
    ASSERT_NE(nullptr, pBannerData);
    std::string Banner = pBannerData;
    EXPECT_NE(std::string::npos, Banner.find("(Brenn 127.0.0.1:9100 at the far end")) << static_cast<const char*>(e->Option);
    WriteFile(Dir / "banner.ps", Banner);
    std::string Log;
    std::vector<BannerMark> Marks = BannerMarks(Dir / "banner.ps", Width, Height, &Log);
    int Texts = 0;
    for (const BannerMark& m : Marks) Texts += m.Kind == "TEXT";
    // Six labelled lines, the model, three header lines, user and date.
    EXPECT_EQ(12, Texts) << static_cast<const char*>(e->Option) << Log;
    for (size_t a = 0; a < Marks.size(); a++) {
      const double* b = Marks[a].Box;
      EXPECT_TRUE(b[0] >= 0 && b[1] >= 0 && b[2] <= Width && b[3] <= Height)
          << static_cast<const char*>(e->Option) << ": " << Marks[a].Kind << " " << b[0] << " " << b[1] << " " << b[2] << " " << b[3];
      for (size_t k = a + 1; k < Marks.size(); k++) {
        const double* c = Marks[k].Box;
        if (Marks[a].Kind != "TEXT" || Marks[k].Kind != "TEXT") continue;
        bool Apart = b[2] <= c[0] || c[2] <= b[0] || b[3] <= c[1] || c[3] <= b[1];
        EXPECT_TRUE(Apart) << static_cast<const char*>(e->Option) << ": texts " << a << " and " << k << " overlap: " << b[1] << "-" << b[3]
                           << " and " << c[1] << "-" << c[3];
      }
    }
  }
  EXPECT_GE(Sizes, 9);
  pPrinterQueue = pPrinterName = nullptr;
  pToolPath = pSampleTool;
}

// Every choice of every feature of the sample PPD, in a header before a
// one-page document, as the stream will send it: ghostscript prints one
// page each time.
TEST(PrintJobHeader, EveryFeatureOfTheSamplePpd) {
  if (!HaveGs()) GTEST_SKIP() << "no ghostscript";
  Sample s;
  TempDir Dir;
  const std::string Doc = "%!PS\n/Courier findfont 12 scalefont setfont 72 72 moveto (x) show showpage\n";
  // One job per choice, one after another, each behind its UEL.
  std::string Stream;
  int Jobs = 0;
  for (int i = 0; i < FeatureI; i++) {
    DialogFeature* f = &features[i];
    PpdItem* pItem = FeatureItem(f);
    if (!pItem || f->Type != FeatureChoice) continue;
    intptr_t Saved = f->Current;
    for (int k = 0; k < pItem->OptionCnt; k++) {
      f->Current = pItem->UIType == UITypePickMany ? PickManyBit(k) : k;
      PrintJobHeader(1, ",BPInputSlot,BPPageSize,");
      Stream += "\x1b%-12345X" + Taken() + Doc;
      Jobs++;
    }
    f->Current = Saved;
  }
  EXPECT_GT(Jobs, 40);
  WriteFile(Dir / "jobs.ps", Stream);
  std::string Log;
  EXPECT_EQ(Jobs, GsPageCount(Dir / "jobs.ps", &Log)) << Log;
}

// The collator passes: each header asks for the copies of its pass; a limit
// of 0 takes every copy at once; the header array is never overrun.
TEST(GenJobHeaders, CollatorPasses) {
  TempDir Dir;
  UnixMods Mods{};
  char True[] = "True";
  Mods.NumCopies = True;
  ModsInUse UseMods(&Mods);
  WriteFile(Dir / "c.ppd", "*PPD-Adobe: \"4.3\"\n");
  FreePpdTable();
  features = nullptr;
  FeatureI = 0;
  ASSERT_EQ(0, LoadPpdFile((Dir / "c.ppd").c_str()));
  flNumCopies = 1;
  flCollate = 1;
  flBannerPage = 0;
  const struct {
    int Limit, Copies;
    std::vector<int> Want;
  } Cases[] = {
      {0, 5, {5}}, {2, 5, {2, 2, 1}}, {20, 20, {20}}, {1, 3, {1, 1, 1}},
  };
  auto Passes = [] {
    std::vector<int> Got;
    for (int i = 0; i < FeatureDataMax && pFeatureData[i]; i++) {
      const char* p = strstr(pFeatureData[i], "<< /NumCopies ");
      Got.push_back(p ? atoi(p + 14) : -1);
    }
    return Got;
  };
  for (const auto& c : Cases) {
    CollatorCopyLimit = c.Limit;
    CopyCnt = c.Copies;
    GenJobHeaders();
    EXPECT_EQ(c.Want, Passes()) << c.Limit << " " << c.Copies;
    EXPECT_EQ(1, job_params.Copies);
  }
  CollatorCopyLimit = 1;
  CopyCnt = 5000;
  GenJobHeaders();
  std::vector<int> Got = Passes();
  ASSERT_EQ(static_cast<size_t>(FeatureDataMax - 1), Got.size());
  EXPECT_EQ(5000 - (FeatureDataMax - 2), Got.back());
  EXPECT_EQ(nullptr, pFeatureData[FeatureDataMax - 1]);
  // Without the collator: one header with the job's copies.
  flCollate = 0;
  CopyCnt = 0;
  job_params.Copies = 4;
  GenJobHeaders();
  EXPECT_EQ(std::vector<int>{4}, Passes());
  EXPECT_EQ(1, job_params.Copies);
}

// Text through the system's formatter with the program's command lines: 2-up
// and 4-up sheets, manual pages one per sheet, each accepted by ghostscript.
TEST(ConvertFileToPsViaA2ps, NupThroughTheFormatter) {
  if (!HaveGs() || access("/usr/bin/a2ps", X_OK) != 0) GTEST_SKIP() << "no gs or a2ps";
  DataFile d;
  TempDir Tool;
  char* pSaved = pToolPath;
  pToolPath = SaveStr("%s", Tool.Path.c_str());
  mkdir((Tool / "bin").c_str(), 0755);
  mkdir((Tool / "bin/bin").c_str(), 0755);
  mkdir((Tool / "bin/etc").c_str(), 0755);
  symlink("/usr/bin/a2ps", (Tool / "bin/bin/a2ps").c_str());
  WriteFile(Tool / "bin/etc/a2ps.cfg", "Include: /etc/a2ps.cfg\nUserOption: BRENN --medium=Letter\n");
  std::string Txt = d.File("t.txt", "page one\n\fpage two\n\fpage three\n");
  const struct {
    int Nup, Sheets;
  } Cases[] = {{2, 2}, {4, 1}, {3, 3}};
  for (const auto& c : Cases) {
    CutJobData(0);
    CaptureStderr Err;
    ASSERT_EQ(1, ConvertFileToPsViaA2ps(c.Nup, Txt.c_str())) << Err.Text();
    d.Text();  // flushed
    std::string Log;
    EXPECT_EQ(c.Sheets, GsPageCount(d.Path, &Log)) << c.Nup << Log;
    EXPECT_NE(std::string::npos, GsText(d.Path).find("page three")) << c.Nup;
  }
  EXPECT_EQ(1, d.Others());  // the text file only: no output or backup stays
  pToolPath = pSaved;
}

// Images of the four kinds through the built image converter: one page
// each, red where the image is red.
TEST(ConvertFileToPs, FourKindsOfImages) {
  std::string Duv = BinaryPath("duv");
  if (!HaveGs() || access(Duv.c_str(), X_OK) != 0 || access("/usr/bin/ppmtogif", X_OK) != 0)
    GTEST_SKIP() << "no gs, duv or netpbm";
  DataFile d;
  TempDir Tool;
  char* pSaved = pToolPath;
  pToolPath = SaveStr("%s", Tool.Path.c_str());
  mkdir((Tool / "bin").c_str(), 0755);
  symlink(Duv.c_str(), (Tool / "bin/duv").c_str());
  std::string Ppm = "P6\n2 2\n255\n" + std::string("\xff\x00\x00", 3) + std::string("\xff\x00\x00", 3) +
                    std::string("\xff\x00\x00", 3) + std::string("\xff\x00\x00", 3);
  WriteFile(d.Dir / "red.ppm", Ppm);
  const struct {
    const char* Tool;
    int Type;
  } Cases[] = {{"ppmtogif", JobTypeGif},
               {"pnmtojpeg", JobTypeJpeg},
               {"pnmtorast", JobTypeSunRaster},
               {"pnmtotiff", JobTypeTiff}};
  for (const auto& c : Cases) {
    std::string Img = d.Dir / (std::string("img.") + c.Tool);
    std::string Cmd = std::string(c.Tool) + " " + (d.Dir / "red.ppm") + " > " + Img + " 2>/dev/null";
    ASSERT_EQ(0, system(Cmd.c_str())) << Cmd;
    ASSERT_EQ(1, LoadDocument(Img.c_str()));
    EXPECT_EQ(c.Type, job_params.JobType) << c.Tool;
    ftruncate(fileno(pPrintOut), 0);
    ASSERT_GT(PrintJobFile(Img.c_str()), 0) << c.Tool;
    std::string Pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(GsRender(d.Path, 20, &Pixels, &w, &h)) << c.Tool;
    size_t At = (size_t(h / 2) * w + w / 2) * 3;
    EXPECT_GT(static_cast<unsigned char>(Pixels[At]), 200) << c.Tool;
    EXPECT_LT(static_cast<unsigned char>(Pixels[At + 1]), 80) << c.Tool;
    EXPECT_LT(static_cast<unsigned char>(Pixels[At + 2]), 80) << c.Tool;
  }
  // A truncated GIF is named and left out.
  std::string Gif = ReadFile(d.Dir / "img.ppmtogif");
  std::string Cut = d.File("cut.gif", Gif.substr(0, 12));
  ftruncate(fileno(pPrintOut), 0);
  CaptureStderr Err;
  ASSERT_EQ(1, LoadDocument(Cut.c_str()));
  EXPECT_EQ(0, PrintJobFile(Cut.c_str()));
  EXPECT_NE(std::string::npos, Err.Text().find("ERROR: " + Cut + " could not be converted"));
  EXPECT_EQ("", d.Text());
  pToolPath = pSaved;
}
