// Tests of the hand-off: the composed stream byte for byte, print-to-file,
// the failures that must not queue anything, routing through a queue, and
// the multi-print state across calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/PrinterLink.h"
#include "common/ostrelbase.h"
#include "common/utils.h"
#include "driver/Option.h"
#include "driver/TtyJob.h"
#include "driver/ascii_print.h"
#include "driver/xclp.h"
#include "tests/StandInPrinter.h"
#include "tests/TestUtil.h"

namespace {

const std::string A100(100, 'A'), B50(50, 'B');

// A job of two documents (100 and 50 bytes) in a data file of Dir, a UEL of
// 4 bytes and one header of 10, as the header step leaves it.
struct HandOffJobFixture : testing::Test {
  TempDir Dir;
  std::string Data, Uel = "<UE>", Header = "HEADER1234";
  void SetUp() override {
    Data = Dir / "d1.doc";
    ASSERT_TRUE(WriteFile(Data, A100 + B50));
    pDFile = SaveStr("%s", Data.c_str());
    pFileArray = SaveStr("%s", " 100,2 50,0");
    pUEL = SaveStr("%s", Uel.c_str());
    pFeatureData[0] = SaveStr("%s", Header.c_str());
    pFeatureData[1] = nullptr;
    pBannerData = nullptr;
    job_params.Copies = 1;
    flFeatures = 1;
    flRelayOption = 0;
    flBegBannerPage = flEndBannerPage = 0;
    flToolCfg = ToolCfgV5;
    flDriverMode = 0;
    flUseLpd = 0;
    // The job goes to the printer's address; its PostScript name only
    // names it.
    pPrinterName = SaveStr("%s", "127.0.0.1:9100");
    pPSName = SaveStr("%s", "BRN_7300_1");
    pConnType = SaveStr("%s", "NIS");
    pPerson = SaveStr("%s", "alice");
    pLprQueName = nullptr;
    pJobName = SaveStr("%s", "/home/alice/doc.ps");
    pJobTitle = SaveStr("%s", "my title");
    pPrinterPath = SaveStr("%s", Dir.Path.c_str());
    pToolPath = SaveStr("%s", Dir.Path.c_str());
    pSpoolRoot = SaveStr("%s", Dir.Path.c_str());
    pProgName = SaveStr("%s", "kprkvxxtty");
    XclpRetryWait = 0;
    XclpSendWait = 0;
  }
  // The stream XclpWriteFile composes for the node FillNode makes.
  std::string Compose(int Control, long long* pJobLen = nullptr, int* pResult = nullptr) {
    PrintNode Node;
    EXPECT_EQ(0, FillNode(&Node));
    Node.flControl = static_cast<unsigned char>(Control);
    EXPECT_EQ(0, OpenJobData(&Node));
    char* pBuf = nullptr;
    size_t Size = 0;
    FILE* f = open_memstream(&pBuf, &Size);
    int Result = XclpWriteFile(&Node, f, pJobLen);
    fclose(f);
    if (pResult) *pResult = Result;
    std::string Out(pBuf, Size);
    free(pBuf);
    return Out;
  }
  // A spool sender in the tool directory that records its argument.
  void FakeSpoolSender(int Status) {
    WriteFile(Dir / "bsf", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/sent\"\ncat \"$1\" > \"$(dirname \"$0\")/sent.data\"\nexit " +
                               std::to_string(Status) + "\n");
    chmod((Dir / "bsf").c_str(), 0755);
  }
};

const char Block174[] = ".bsf 127.0.0.1:9100 1 alice % /home/alice/doc.ps CFFirst my%20title\n.file 174\n";

// The two documents, 100 bytes with flags 2 and 50 with 0, give UEL, header,
// 100 bytes, header, 50 bytes: 174 bytes behind the control block.
TEST_F(HandOffJobFixture, XclpWriteFileTwoDocuments) {
  long long JobLen = 0;
  std::string Job = Uel + Header + A100 + Header + B50;
  EXPECT_EQ(std::string(Block174) + Job, Compose(1, &JobLen));
  EXPECT_EQ(174, JobLen);
  EXPECT_EQ(Job, Compose(0));
}

// Copies 3 without collation: the documents three times, each with its
// header; the UEL of flag 2 before each set.
TEST_F(HandOffJobFixture, XclpWriteFileCopies) {
  job_params.Copies = 3;
  std::string Set = Uel + Header + A100 + Header + B50;
  EXPECT_EQ(".bsf 127.0.0.1:9100 1 alice % /home/alice/doc.ps CFFirst my%20title\n.file 522\n" + Set + Set + Set,
            Compose(1));
  // Two collator passes: each header in turn.
  job_params.Copies = 1;
  pFeatureData[1] = SaveStr("%s", "PASS2");
  pFeatureData[2] = SaveStr("%s", "");
  EXPECT_EQ(Set + Uel + "PASS2" + A100 + "PASS2" + B50, Compose(0));
}

// Start and end banners: the banner part is banner plus UEL; the end
// banner's length is the job part plus the banner.
TEST_F(HandOffJobFixture, XclpWriteFileBanners) {
  std::string Job = Uel + Header + A100 + Header + B50;
  pBannerData = SaveStr("%s", "BANNER");
  flBegBannerPage = 1;
  EXPECT_EQ(".bsf 127.0.0.1:9100 1 alice % /home/alice/doc.ps CFFirst my%20title\n.file 10 174\n" + Uel +
                "BANNER" + Job,
            Compose(1));
  flBegBannerPage = 0;
  flEndBannerPage = 1;
  EXPECT_EQ(".bsf 127.0.0.1:9100 1 alice % /home/alice/doc.ps CFFirst my%20title\n.file 174 180\n" + Job +
                "BANNER",
            Compose(1));
}

// Document flags: 4 puts the UEL before that document, 1 the binary
// prefix; no UEL at all when features are off. A document of no bytes is
// passed over and the next one is still sent, also one whose first byte
// is 0.
TEST_F(HandOffJobFixture, XclpWriteFileDocumentFlags) {
  pFileArray = SaveStr("%s", " 100,7 0,6 50,4");
  EXPECT_EQ(Uel + Uel + "\001M" + Header + A100 + Uel + Header + B50, Compose(0));
  flFeatures = 0;
  EXPECT_EQ("\001M" + Header + A100 + Header + B50, Compose(0));

  WriteFile(Data, std::string(1, '\0') + A100.substr(1) + B50);
  flFeatures = 1;
  pFileArray = SaveStr("%s", " 100,0 50,0");
  EXPECT_EQ(Header + std::string(1, '\0') + A100.substr(1) + Header + B50, Compose(0));
}

// What cannot be composed is not: no file list, a list naming more bytes
// than the data holds (the first document whole, the second one byte
// short), a word that is not "size,flags". Not a byte goes out, not even
// the control block or the documents before the bad one.
TEST_F(HandOffJobFixture, XclpWriteFileRefusesBadLists) {
  const char* Lists[] = {nullptr, "", " 100,2 51,0", " 100", " -1,0", " 100,2x", " 100,2 50,0 1,0"};
  for (const char* pList : Lists) {
    pFileArray = pList ? SaveStr("%s", pList) : nullptr;
    int Result = 0;
    CaptureStderr Err;
    EXPECT_EQ("", Compose(1, nullptr, &Result)) << (pList ? pList : "null");
    EXPECT_EQ(1, Result) << (pList ? pList : "null");
  }
}

// The control block's words come back exactly: blanks, '%', line ends and
// empty words survive.
TEST(CtlWordQuote, RoundTrip) {
  const struct {
    const char* In;
    const char* Quoted;
  } Cases[] = {
      {"plain", "plain"},           {"", "%"},
      {"a b", "a%20b"},             {"100%", "100%25"},
      {"x\ny\r", "x%0Ay%0D"},       {"$(id);'\"`", "$(id);'\"`"},
      {"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"},
  };
  for (const auto& c : Cases) {
    EXPECT_EQ(c.Quoted, CtlWordQuote(c.In)) << c.In;
    std::string Back;
    EXPECT_TRUE(CtlWordUnquote(CtlWordQuote(c.In), &Back));
    EXPECT_EQ(c.In, Back);
  }
  EXPECT_EQ("%", CtlWordQuote(nullptr));
  const char* Bad[] = {"", "%2", "%G0", "%00", "a b", "a%"};
  for (const char* p : Bad) EXPECT_FALSE(CtlWordUnquote(p, nullptr)) << p;
}

// Print-to-file: the job part alone, nothing queued, the data file stays
// for the caller; a name with '%' is used as it stands. The file is the
// user's alone whatever the umask, also one the user had before.
TEST_F(HandOffJobFixture, XclpPrintToFile) {
  FakeSpoolSender(0);
  std::string Out = Dir / "out%s%n.prn";
  mode_t Old = umask(0);
  EXPECT_EQ(0, xclp(Out.c_str()));
  umask(Old);
  EXPECT_EQ(Uel + Header + A100 + Header + B50, ReadFile(Out));
  EXPECT_FALSE(FileExists(Dir / "sent"));
  EXPECT_TRUE(FileExists(Data));
  struct stat St;
  ASSERT_EQ(0, stat(Out.c_str(), &St));
  EXPECT_EQ(0600u, St.st_mode & 0777);
  ASSERT_EQ(0, chmod(Out.c_str(), 0666));
  EXPECT_EQ(0, xclp(Out.c_str()));
  ASSERT_EQ(0, stat(Out.c_str(), &St));
  EXPECT_EQ(0600u, St.st_mode & 0777);
}

// A directory, a symbolic link or a place the user may not write is refused
// with a message, and nothing is written through the link.
TEST_F(HandOffJobFixture, XclpPrintToFileRefused) {
  std::string Target = Dir / "target", Link = Dir / "link";
  WriteFile(Target, "keep");
  symlink(Target.c_str(), Link.c_str());
  mkdir((Dir / "sub").c_str(), 0755);
  const struct {
    std::string Path;
    const char* Why;
  } Cases[] = {{Link, "it is a symbolic link"}, {Dir / "sub", "it is a directory"}, {"", "no file name"},
               {Dir / "theirs", "it belongs to another user"}};
  // A file another user made where the output goes (a world-writable one
  // in /tmp would hand them the document).
  struct passwd* pNobody = getpwnam("nobody");
  bool AsRoot = geteuid() == 0 && pNobody;
  WriteFile(Dir / "theirs", "keep");
  chmod((Dir / "theirs").c_str(), 0666);
  if (AsRoot) chown((Dir / "theirs").c_str(), pNobody->pw_uid, pNobody->pw_gid);
  for (const auto& c : Cases) {
    if (c.Path == Dir / "theirs" && !AsRoot) continue;
    CaptureStderr Err;
    EXPECT_NE(0, xclp(c.Path.c_str()));
    EXPECT_EQ("ERROR: can't print to file " + c.Path + ": " + c.Why + "\n", Err.Text());
  }
  EXPECT_EQ("keep", ReadFile(Target));
  EXPECT_EQ("keep", ReadFile(Dir / "theirs"));
}

// Documents left in their own files join the data file's bytes in job
// order: a data file of 100 bytes, 50 bytes from the middle of another
// file, 10 more bytes of the data file. Cutting the documents back (a
// document left out) keeps exactly the first bytes, wherever the cut falls;
// a document that shrank before the hand-off fails the composition.
TEST_F(HandOffJobFixture, DocumentPiecesInJobOrder) {
  const std::string C10(10, 'C'), All = A100 + B50 + C10;
  std::string Other = Dir / "other.ps";
  auto Build = [&] {
    RemoveJobDataFile();
    EXPECT_EQ(0, OpenJobDataFile(Dir.Path.c_str(), "doc.ps"));
    Data = pDFile;
    fputs(A100.c_str(), pPrintOut);
    WriteFile(Other, "xyz" + B50 + "tail");
    AddDocumentPiece(open(Other.c_str(), O_RDONLY), 3, 50);
    fputs(C10.c_str(), pPrintOut);
  };
  Build();
  EXPECT_EQ(160, JobDataLength());
  fclose(pPrintOut);
  pPrintOut = nullptr;
  pFileArray = SaveStr("%s", " 100,2 60,0");
  EXPECT_EQ(Uel + Header + A100 + Header + B50 + C10, Compose(0));

  for (int Cut : {160, 155, 150, 120, 100, 40, 0}) {
    SCOPED_TRACE(Cut);
    Build();
    CutJobData(Cut);
    EXPECT_EQ(Cut, JobDataLength());
    fclose(pPrintOut);
    pPrintOut = nullptr;
    pFileArray = SaveStr(" %d,0", Cut);
    EXPECT_EQ(Cut ? Header + All.substr(0, static_cast<size_t>(Cut)) : "", Compose(0));
  }

  Build();
  fclose(pPrintOut);
  pPrintOut = nullptr;
  pFileArray = SaveStr("%s", " 160,0");
  WriteFile(Other, "xyz");
  CaptureStderr Err;
  int Result = 0;
  Compose(0, nullptr, &Result);
  EXPECT_EQ(1, Result);
  EXPECT_NE(std::string::npos, Err.Text().find("a document of the job ended early")) << Err.Text();
  // The pieces go with the data file, so no later job in this process
  // inherits them.
  RemoveJobDataFile();
}

// A data file that vanished stops the job with exit status 1.
TEST_F(HandOffJobFixture, XclpDataFileVanished) {
  unlink(Data.c_str());
  EXPECT_EXIT(xclp(nullptr), testing::ExitedWithCode(1), "^ERROR: Can't locate data file \"" + Data + "\"\n$");
  pDFile = nullptr;
  EXPECT_EQ(1, xclp(nullptr));
}

// A printer that reads everything and closes after us.
void ReadsAll(StandIn* s, int Fd) {
  s->Take(Fd, -1);
  close(Fd);
}

// In a spooler mode a raw printer gets the stream straight from the job's
// pieces: no control block, no output file, no spool sender; nothing of
// the job is left once delivered.
TEST_F(HandOffJobFixture, XclpSpoolSender) {
  FakeSpoolSender(0);
  flToolCfg = ToolCfgLPRng;
  flDriverMode = 1;
  StandIn Printer(ReadsAll);
  pPrinterName = SaveStr("%s", Printer.Printer().c_str());
  EXPECT_EQ(0, xclp(nullptr));
  Printer.Finish();
  EXPECT_EQ(Uel + Header + A100 + Header + B50, Printer.Got);
  EXPECT_FALSE(FileExists(Dir / "sent"));
  EXPECT_FALSE(FileExists(Data + "." + std::to_string(getpid())));
  DeleteFiles();
  EXPECT_FALSE(FileExists(Data));
}

// A job a spooler runs goes to its printer even when a print-to-file name
// was set: nothing is written to the file.
TEST_F(HandOffJobFixture, HandOffJobSpoolerNeverPrintsToFile) {
  flToolCfg = ToolCfgCUPS;
  flDriverMode = 2;
  StandIn Printer(ReadsAll);
  pPrinterName = SaveStr("%s", Printer.Printer().c_str());
  std::string Out = Dir / "pfile.ps";
  flPrintToFile = 1;
  pPrintToFileName = SaveStr("%s", Out.c_str());
  EXPECT_EQ(0, HandOffJob());
  flPrintToFile = 0;
  EXPECT_FALSE(FileExists(Out));
  Printer.Finish();
  EXPECT_NE(std::string::npos, Printer.Got.find(A100));
  DeleteFiles();
}

// With LPRng and CUPS, a printer reached through its own LPD queue keeps
// that connection and gets the job file through the spool sender; NIS and
// LOCAL_NET printers are reached by their socket, straight.
TEST_F(HandOffJobFixture, XclpSpoolerConnections) {
  const struct {
    unsigned char ToolCfg;
    const char* ConnType;
    bool Straight;
  } Cases[] = {
      {ToolCfgLPRng, "SERVER", false}, {ToolCfgCUPS, "SERVER", false}, {ToolCfgLPRng, "NIS", true},
      {ToolCfgCUPS, "LOCAL_NET", true},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.ConnType);
    FakeSpoolSender(0);
    StandIn Printer(ReadsAll);
    pPrinterName = SaveStr("%s", Printer.Printer().c_str());
    flToolCfg = c.ToolCfg;
    flDriverMode = c.ToolCfg == ToolCfgCUPS ? 2 : 1;
    pConnType = SaveStr("%s", c.ConnType);
    ASSERT_EQ(0, xclp(nullptr));
    Printer.Finish();
    if (c.Straight) {
      EXPECT_EQ(Uel + Header + A100 + Header + B50, Printer.Got);
      EXPECT_FALSE(FileExists(Dir / "sent"));
    } else {
      std::string Sent = ReadFile(Dir / "sent.data");
      EXPECT_EQ(".bsf " + Printer.Printer() + " 4 alice % /home/alice/doc.ps CFFirst my%20title",
                Sent.substr(0, Sent.find('\n')));
      EXPECT_EQ("", Printer.Got);
    }
    unlink((Dir / "sent").c_str());
  }
}

// A job sent straight counts as delivered only when its printer took all of
// it and ended cleanly. A printer that drops the connection in the middle
// of a document, one that never ends the job and one that is not there
// fail it with the spool sender's messages; a document that ends early is
// cut off with a reset, so the printer never sees a finished job.
TEST_F(HandOffJobFixture, XclpStraightDeliveryFailures) {
  // One document of 8 MB in its own file, more than loopback buffers.
  const long long Size = 8 << 20;
  std::string Doc = Dir / "big.ps", Bytes;
  for (long long i = 0; i < Size; i++) Bytes += static_cast<char>('a' + i % 26);
  WriteFile(Doc, Bytes);
  flToolCfg = ToolCfgLPRng;
  flDriverMode = 1;
  pUEL = nullptr;
  enum Mode { ReadsAllAndCloses, ResetsAfter100000, ReadsAllNeverCloses, NotThere, DocumentShrank };
  const struct {
    const char* Why;
    Mode How;
    const char* WantMessage;  // the reason (any when ""), null when delivered
  } Cases[] = {
      {"a printer that reads all and closes", ReadsAllAndCloses, nullptr},
      // A reset or a broken pipe, as the kernel sees it first.
      {"a reset in the middle of the document", ResetsAfter100000, ""},
      {"a printer that never ends the job", ReadsAllNeverCloses, "the printer did not finish the job within 1 seconds"},
      {"nobody listens", NotThere, "Connection refused, tried 3 times"},
      {"a document that ends early", DocumentShrank, "the file ended early"},
  };
  PrinterIoTimeout = 1;
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Why);
    RemoveJobDataFile();
    ASSERT_EQ(0, OpenJobDataFile(Dir.Path.c_str(), "doc.ps"));
    fputs(Header.c_str(), pPrintOut);
    long long Piece = c.How == DocumentShrank ? Size + 10 : Size;
    AddDocumentPiece(open(Doc.c_str(), O_RDONLY), 0, Piece);
    fclose(pPrintOut);
    pPrintOut = nullptr;
    pFileArray = SaveStr(" %lld,0", Piece + 10);
    StandIn Printer([&c](StandIn* s, int Fd) {
      if (c.How == ResetsAfter100000) {
        s->Take(Fd, 100000);
        Reset(Fd);
        return;
      }
      s->Take(Fd, -1);
      if (c.How == ReadsAllNeverCloses) s->Hold();
      close(Fd);
    });
    std::string Address = Printer.Printer();
    if (c.How == NotThere) Printer.Finish();
    pPrinterName = SaveStr("%s", Address.c_str());
    CaptureStderr Err;
    int Result = xclp(nullptr);
    Printer.Finish();
    std::string Said = Err.Text();
    if (!c.WantMessage) {
      EXPECT_EQ(0, Result) << Said;
      EXPECT_EQ(Header + Header + Bytes, Printer.Got);
      continue;
    }
    EXPECT_NE(0, Result);
    EXPECT_NE(std::string::npos, Said.find("ERROR: bsf: printer " + Address + " did not take job /home/alice/doc.ps: "))
        << Said;
    EXPECT_NE(std::string::npos, Said.find(c.WantMessage)) << Said;
    EXPECT_NE(std::string::npos, Said.find("the spool sender could not deliver the job (status 2)")) << Said;
    if (c.How == NotThere) {
      EXPECT_NE(std::string::npos, Said.find("INFO: printer " + Address + " not responding: Connection refused, retrying"))
          << Said;
    }
    if (c.How == DocumentShrank) {
      EXPECT_EQ(ECONNRESET, Printer.EndError);
    }
  }
  PrinterIoTimeout = 60;
  RemoveJobDataFile();
}

// A DIRECT device gets the stream straight after what it held, with the
// model's end-of-device code; a device that is not there is never created.
TEST_F(HandOffJobFixture, XclpStraightToDevice) {
  pModelUMods = NewRec<UnixMods>();
  pModelUMods->EndOfLocalDeviceCode = SaveStr("%s", "\004");
  flToolCfg = ToolCfgLPRng;
  flDriverMode = 1;
  std::string Device = Dir / "device", None = Dir / "none";
  WriteFile(Device, "held\n");
  // Someone who may only read the file and holds a lock on it does not
  // keep the job out.
  UniqueFd Reader(open(Device.c_str(), O_RDONLY));
  ASSERT_EQ(0, flock(Reader.Get(), LOCK_EX));
  pConnType = SaveStr("%s", "DIRECT");
  pPrinterName = SaveStr("%s", Device.c_str());
  EXPECT_EQ(0, xclp(nullptr));
  EXPECT_EQ("held\n" + Uel + Header + A100 + Header + B50 + "\004", ReadFile(Device));
  EXPECT_FALSE(FileExists(Data + "." + std::to_string(getpid())));
  pConnType = SaveStr("%s", "DIRECT");
  pPrinterName = SaveStr("%s", None.c_str());
  CaptureStderr Err;
  EXPECT_NE(0, xclp(nullptr));
  EXPECT_FALSE(FileExists(None));
  EXPECT_NE(std::string::npos, Err.Text().find("ERROR: bsf: printer " + None + " did not take job ")) << Err.Text();
  // A document that ends early while it is sent: the file is left as it
  // was before the job.
  std::string Short = Dir / "short.ps";
  WriteFile(Short, B50);
  RemoveJobDataFile();
  ASSERT_EQ(0, OpenJobDataFile(Dir.Path.c_str(), "doc.ps"));
  fputs(A100.c_str(), pPrintOut);
  AddDocumentPiece(open(Short.c_str(), O_RDONLY), 0, 60);
  fclose(pPrintOut);
  pPrintOut = nullptr;
  pFileArray = SaveStr("%s", " 160,0");
  pConnType = SaveStr("%s", "DIRECT");
  pPrinterName = SaveStr("%s", Device.c_str());
  {
    CaptureStderr Ended;
    EXPECT_NE(0, xclp(nullptr));
    EXPECT_NE(std::string::npos, Ended.Text().find("the file ended early")) << Ended.Text();
  }
  EXPECT_EQ("held\n" + Uel + Header + A100 + Header + B50 + "\004", ReadFile(Device));
  RemoveJobDataFile();
  WriteFile(Data, A100 + B50);
  pDFile = SaveStr("%s", Data.c_str());
  // A list that names more bytes than the data holds: nothing reaches the
  // device, and no delivery is said to have failed.
  pConnType = SaveStr("%s", "DIRECT");
  pPrinterName = SaveStr("%s", Device.c_str());
  pFileArray = SaveStr("%s", " 100,2 60,0");
  WriteFile(Device, "");
  CaptureStderr Bad;
  EXPECT_NE(0, xclp(nullptr));
  EXPECT_EQ("", ReadFile(Device));
  EXPECT_NE(std::string::npos, Bad.Text().find("ERROR: could not write the job to " + Device)) << Bad.Text();
  EXPECT_EQ(std::string::npos, Bad.Text().find("could not deliver")) << Bad.Text();
  pModelUMods = nullptr;
}

// A spool sender that fails makes the hand-off fail; a composition that
// fails queues nothing and says so.
TEST_F(HandOffJobFixture, XclpFailureIsReported) {
  flToolCfg = ToolCfgLPRng;
  flDriverMode = 1;
  pConnType = SaveStr("%s", "SERVER");
  FakeSpoolSender(2);
  {
    CaptureStderr Err;
    EXPECT_NE(0, xclp(nullptr));
    EXPECT_NE(std::string::npos, Err.Text().find("the spool sender could not deliver")) << Err.Text();
  }
  unlink((Dir / "sent").c_str());
  FakeSpoolSender(0);
  pFileArray = SaveStr("%s", " 100,2 60,0");
  CaptureStderr Err;
  EXPECT_NE(0, xclp(nullptr));
  EXPECT_FALSE(FileExists(Dir / "sent"));
  EXPECT_FALSE(FileExists(Data + "." + std::to_string(getpid())));
  EXPECT_NE(std::string::npos, Err.Text().find("ERROR: could not write the job to ")) << Err.Text();
}

// An output file name that is already taken (a link planted in the shared
// directory) is never written through: the job's file gets a name with a
// random part, and the job is sent all the same.
TEST_F(HandOffJobFixture, XclpOutputFileExclusive) {
  FakeSpoolSender(0);
  flToolCfg = ToolCfgLPRng;
  flDriverMode = 1;
  pConnType = SaveStr("%s", "SERVER");
  std::string Target = Dir / "victim", Planted = Data + "." + std::to_string(getpid());
  WriteFile(Target, "keep");
  symlink(Target.c_str(), Planted.c_str());
  EXPECT_EQ(0, xclp(nullptr));
  EXPECT_EQ("keep", ReadFile(Target));
  std::string Sent = ReadFile(Dir / "sent");
  // "<planted name>.XXXXXX" and the line end.
  EXPECT_EQ(0u, Sent.find(Planted + ".")) << Sent;
  EXPECT_EQ(Planted.size() + 8, Sent.size()) << Sent;
  EXPECT_NE(std::string::npos, ReadFile(Dir / "sent.data").find(A100));
  struct stat St;
  EXPECT_EQ(0, lstat(Planted.c_str(), &St));
  EXPECT_TRUE(S_ISLNK(St.st_mode));
  DeleteFiles();
}

// A DIRECT printer gets the model's end-of-device code last, and the
// device path in the control block.
TEST_F(HandOffJobFixture, XclpWriteFileDirectDevice) {
  pModelUMods = NewRec<UnixMods>();
  pModelUMods->EndOfLocalDeviceCode = SaveStr("%s", "\004");
  pModelUMods->ControlFileOrder = SaveStr("%s", "CFLast");
  pConnType = SaveStr("%s", "DIRECT");
  pLprQueName = SaveStr("%s", "raw");
  EXPECT_EQ(".bsf 127.0.0.1:9100 3 alice raw /home/alice/doc.ps CFLast my%20title\n.file 174\n" + Uel + Header +
                A100 + Header + B50 + "\004",
            Compose(1));
}

// ------------------------------------------------------------ multi-print

struct MultiPrintFixture : testing::Test {
  TempDir Dir;
  void SetUp() override {
    pMultiPrint = SaveStr("%s", Dir.Path.c_str());
    pControlFile = SaveStr("%s", "cfA123host");
    CallCnt = 1;
    flRouteJob = 0;
    flToolCfg = ToolCfgLPRng;
    flDriverMode = 1;
  }
};

// A three-file job: call 1 records count 2, call 2 count 3, call 3 removes
// the state; the later calls exit 0 without printing.
TEST_F(MultiPrintFixture, ThreeFileJob) {
  FilesCnt = 3;
  GenMultiPrint();
  EXPECT_EQ("cfA123host\n2\n0\n", ReadFile(Dir / ".multiprint"));
  // Each later call runs in a child of its own, as the spooler starts it.
  EXPECT_EXIT(
      {
        MultiPrintCheck();
        exit(9);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ("cfA123host\n3\n0\n", ReadFile(Dir / ".multiprint"));
  EXPECT_EXIT(
      {
        MultiPrintCheck();
        exit(9);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_FALSE(FileExists(Dir / ".multiprint"));
}

// LPRng calls the filter once per file and copy: two files with two copies
// make four calls, one file with two copies two, and only the first prints.
TEST_F(MultiPrintFixture, LprngCopiesCountCalls) {
  const struct {
    int Files, Copies;
  } Cases[] = {{2, 2}, {1, 2}, {1, 3}};
  for (const auto& c : Cases) {
    FilesCnt = c.Files;
    LpdCopyCalls = c.Copies;
    CallCnt = 1;
    // The first call went out and records its state.
    SettleMultiPrint(0);
    for (int Call = 2; Call <= c.Files * c.Copies; Call++) {
      ASSERT_TRUE(FileExists(Dir / ".multiprint")) << c.Files << "x" << c.Copies << " call " << Call;
      EXPECT_EQ("cfA123host\n" + std::to_string(Call) + "\n0\n", ReadFile(Dir / ".multiprint"));
      EXPECT_EXIT(
          {
            MultiPrintCheck();
            exit(9);
          },
          testing::ExitedWithCode(0), "");
      // The parent plays the next call: it reads what the child left.
      if (Call < c.Files * c.Copies) {
        ReadMultiPrint();
      }
    }
    EXPECT_FALSE(FileExists(Dir / ".multiprint")) << c.Files << "x" << c.Copies;
  }
}

// A job whose delivery failed leaves no state: the spooler's next run of
// its first call prints the whole job instead of taking it as done.
TEST_F(MultiPrintFixture, FailedDeliveryLeavesNoState) {
  FilesCnt = 2;
  CallGenMultiPrint();  // the documents were written: the step records
  ASSERT_TRUE(FileExists(Dir / ".multiprint"));
  SettleMultiPrint(1);
  EXPECT_FALSE(FileExists(Dir / ".multiprint"));
  EXPECT_EQ(0, ReadMultiPrint());
  // A delivered job keeps the state its documents step wrote, once.
  CallCnt = 1;
  CallGenMultiPrint();
  SettleMultiPrint(0);
  EXPECT_EQ("cfA123host\n2\n0\n", ReadFile(Dir / ".multiprint"));
}

// The state of another job, even one whose control file shares its first
// characters, is removed and the job printed.
TEST_F(MultiPrintFixture, OtherJobStateRemoved) {
  WriteFile(Dir / ".multiprint", "cfA123hostX\n2\n1\n");
  EXPECT_EQ(0, ReadMultiPrint());
  EXPECT_FALSE(FileExists(Dir / ".multiprint"));
  WriteFile(Dir / ".multiprint", "cfA123host");
  EXPECT_EQ(0, ReadMultiPrint());
  // Without a control file name no state is taken for this job.
  WriteFile(Dir / ".multiprint", "\n2\n1\n");
  pControlFile = nullptr;
  EXPECT_EQ(0, ReadMultiPrint());
}

// A link planted as the state file is replaced, not written through.
TEST_F(MultiPrintFixture, StateFileReplacedNotFollowed) {
  WriteFile(Dir / "victim", "keep");
  symlink((Dir / "victim").c_str(), (Dir / ".multiprint").c_str());
  GenMultiPrint();
  EXPECT_EQ("keep", ReadFile(Dir / "victim"));
  EXPECT_EQ("cfA123host\n2\n0\n", ReadFile(Dir / ".multiprint"));
}

// CUPS: the state names request id and printer; two jobs whose files share
// their first characters are different jobs.
TEST_F(MultiPrintFixture, CupsStateByJobIdentity) {
  flToolCfg = ToolCfgCUPS;
  flDriverMode = 2;
  setenv("PRINTER", "q1", 1);
  pReqId = SaveStr("%s", "17");
  flRouteJob = 1;
  pCUPSQueue = SaveStr("%s", "bsf");
  GenCUPSMultiPrint();
  EXPECT_EQ("17@q1\n1\nbsf\n", ReadFile(Dir / ".q1multiprint"));
  flRouteJob = 0;
  pCUPSQueue = nullptr;
  ASSERT_EQ(1, ReadCUPSMultiPrint());
  EXPECT_EQ(1, flRouteJob);
  EXPECT_STREQ("bsf", pCUPSQueue);
  pReqId = SaveStr("%s", "18");
  EXPECT_EQ(0, ReadCUPSMultiPrint());
  setenv("PRINTER", "q2", 1);
  pReqId = SaveStr("%s", "17");
  EXPECT_EQ(0, ReadCUPSMultiPrint());
  unsetenv("PRINTER");
}

}  // namespace

namespace {

// The job-settings section: exact lines, and no code sections (which would
// carry it) for a job with a secure password.
TEST(SavePostscriptSettings, LinesAndNoPassword) {
  pModelUMods = NewRec<UnixMods>();
  pModelUMods->UEL = SaveStr("%s", "<UE>");
  pModelUMods->DuplexList = SaveStr("%s", "DuplexNoTumble");
  pModelUMods->NumCopies = SaveStr("%s", "True");
  pPrinterModel = nullptr;
  pASCIIFont = nullptr;
  TextJobParams = TextParams{612, 792, 18, 18, 18, 18, 0, 90, nullptr, 10, 10, 8};
  // Only the first entry of a password given, no secure-job option.
  flSecure = 0;
  pPassword2 = nullptr;
  pPassword1 = SaveStr("%s", "1234");
  char* pBuf = nullptr;
  size_t Size = 0;
  FILE* f = open_memstream(&pBuf, &Size);
  SavePostscriptSettings(f);
  fclose(f);
  EXPECT_EQ(
      ".uel <UE>\n.duplex 0\n.pmodel Brenn printer\n.tlm 18.000000\n.trm 18.000000\n.ttm 18.000000\n"
      ".tbm 18.000000\n.tpw 612.000000\n.tph 792.000000\n.tfs 10.000000\n.tls 10.000000\n.tts 8\n.to 0\n"
      ".ta 90\n.tf Courier\n.nc 1\n",
      std::string(pBuf, Size));
  free(pBuf);

  // Without a password the three code sections come in order, and the
  // header being built stays.
  pPassword1 = nullptr;
  AddFeatureCode(nullptr, "BUILDING", nullptr);
  f = open_memstream(&pBuf, &Size);
  SavePostscriptSettings(f);
  fclose(f);
  std::string Out(pBuf, Size);
  free(pBuf);
  size_t b = Out.find(".bpss\n"), p = Out.find(".pjls\n"), j = Out.find(".jpss\n");
  EXPECT_TRUE(b != std::string::npos && b < Out.find(".bpse\n") && Out.find(".bpse\n") < p && p < j &&
              j < Out.find(".jpse\n") && Out.find(".jpse\n") < Out.find(".pmodel"))
      << Out;
  EXPECT_STREQ("BUILDING", pJobFeatureCode);
}

}  // namespace
