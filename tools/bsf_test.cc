// Tests of the spool sender's protocol steps against stand-in printers in
// the test process: when a raw printer or an LPD server has taken a job, and
// that a reset, a printer that stops reading or answering, or a refusal at
// any step fails the job.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/StandInPrinter.h"
#include "tests/TestUtil.h"
#include "tools/bsf.cc"

namespace {

// A job of Size bytes (a pattern, or a hole when Sparse) in a file of the
// directory; its descriptor, open for reading.
struct JobData {
  TempDir Dir;
  int Fd = -1;
  BsfJob Job;
  std::string Bytes;
  JobData(const std::string& Printer, long long Size, bool Sparse = false) {
    std::string Path = Dir / "job";
    if (Sparse) {
      UniqueFd f(open(Path.c_str(), O_WRONLY | O_CREAT, 0600));
      EXPECT_EQ(0, ftruncate(f.Get(), Size));
    } else {
      for (long long i = 0; i < Size; i++) Bytes += static_cast<char>('a' + i % 26);
      WriteFile(Path, Bytes);
    }
    Fd = open(Path.c_str(), O_RDONLY);
    Job.Printer = Printer;
    Job.User = "alice";
    Job.JobName = "job";
    Job.Title = "title";
    Job.Order = "CFFirst";
    Job.Connection = ConnLocalNet;
    Job.DataStart = 0;
    Job.DataSize = Size;
  }
  ~JobData() { close(Fd); }
};

TEST(SendRaw, DeliveredOnlyWhenThePrinterEndsCleanly) {
  PrinterIoTimeout = 1;
  enum Mode { ReadsAllAndCloses, ResetsAfter1000, ReadsAllNeverCloses, NeverReads };
  const struct {
    const char* Why;
    Mode How;
    long long Size;
    bool Sparse;
    int Want;
    const char* WantWhy;
  } Cases[] = {
      {"a printer that reads all and closes", ReadsAllAndCloses, 2420, false, 0, ""},
      {"a reset after 1000 of 2420 bytes", ResetsAfter1000, 2420, false, 2, "Connection reset by peer"},
      {"a printer that never ends the job", ReadsAllNeverCloses, 2420, false, 2,
       "the printer did not finish the job within 1 seconds"},
      // More than loopback's buffers hold: the writes stop.
      {"a printer that never reads", NeverReads, 64LL << 20, true, 2,
       "the printer stopped reading or answering for 1 seconds"},
  };
  for (const auto& c : Cases) {
    StandIn Printer([&c](StandIn* s, int Fd) {
      if (c.How == ResetsAfter1000) {
        s->Take(Fd, 1000);
        Reset(Fd);
        return;
      }
      if (c.How != NeverReads) s->Take(Fd, -1);
      if (c.How != ReadsAllAndCloses) s->Hold();
      close(Fd);
    });
    JobData d(Printer.Printer(), c.Size, c.Sparse);
    std::string Why;
    EXPECT_EQ(c.Want, SendRaw(d.Job, d.Fd, &Why)) << c.Why << ": " << Why;
    EXPECT_EQ(c.WantWhy, Why) << c.Why;
    Printer.Finish();
    if (c.Want == 0) {
      EXPECT_EQ(d.Bytes, Printer.Got) << c.Why;
    }
  }
}

// An LPD server that answers each step with 0 except the step Refuse (counted
// from 0: queue, first file's command, its bytes, second file's command, its
// bytes), which gets Answer: 1 a refusal, 'c' a closed connection, 'h' no
// answer at all.
void ServeLpd(StandIn* s, int Fd, int Refuse, char Answer) {
  int Step = 0;
  auto Ack = [&]() {
    if (Step++ != Refuse) return send(Fd, "", 1, 0) == 1;
    if (Answer == 1) send(Fd, "\001", 1, 0);
    if (Answer == 'h') s->Hold();
    return false;
  };
  s->Got += s->Line(Fd) + "\n";
  if (!Ack()) return static_cast<void>(close(Fd));
  for (int File = 0; File < 2; File++) {
    std::string Cmd = s->Line(Fd);
    s->Got += Cmd + "\n";
    if (!Ack()) return static_cast<void>(close(Fd));
    s->Take(Fd, atol(Cmd.c_str() + 1) + 1);
    if (!Ack()) return static_cast<void>(close(Fd));
  }
  close(Fd);
}

TEST(SendLpd, EveryStepMustBeAcknowledged) {
  PrinterIoTimeout = 1;
  const struct {
    const char* Why;
    const char* Order;
    int Refuse;
    char Answer;
    const char* WantWhy;
  } Cases[] = {
      {"all taken", "CFFirst", -1, 1, ""},
      {"queue refused", "CFFirst", 0, 1, "the LPD server refused the queue"},
      {"control file refused", "CFFirst", 2, 1, "the LPD server refused the control file"},
      {"data file refused at its end", "CFFirst", 4, 1, "the LPD server refused the data file"},
      {"closed instead of the last answer", "CFFirst", 4, 'c',
       "the LPD server refused the data file (it closed the connection)"},
      {"no last answer", "CFFirst", 4, 'h',
       "the LPD server refused the data file (the printer stopped reading or answering for 1 seconds)"},
      {"control file last, refused at its end", "CFLast", 4, 1, "the LPD server refused the control file"},
  };
  for (const auto& c : Cases) {
    StandIn Server([&c](StandIn* s, int Fd) { ServeLpd(s, Fd, c.Refuse, c.Answer); });
    JobData d(Server.Printer(), 3000);
    d.Job.Connection = ConnServer;
    d.Job.LpdQueue = "raw";
    d.Job.Order = c.Order;
    std::string Why;
    EXPECT_EQ(c.Refuse < 0 ? 0 : 2, SendLpd(d.Job, d.Fd, &Why)) << c.Why << ": " << Why;
    EXPECT_EQ(c.WantWhy, Why) << c.Why;
    if (c.Refuse >= 0) continue;
    Server.Finish();
    // Queue, then the files in the asked order, the data whole.
    EXPECT_EQ(0u, Server.Got.find("\002raw\n")) << c.Why;
    EXPECT_NE(std::string::npos, Server.Got.find(d.Bytes)) << c.Why;
  }
}

// The whole program against an LPD server that refuses the data file: the
// job is reported as not delivered, naming printer and reason, and its file
// stays for the spooler's retry.
TEST(BsfMain, RefusedDataFileKeepsTheJob) {
  StandIn Server([](StandIn* s, int Fd) { ServeLpd(s, Fd, 4, 1); });
  TempDir Dir;
  std::string Job = Dir / "job";
  WriteFile(Job, ".bsf " + Server.Printer() + " 4 alice % job CFFirst t\n.file 5\n%!PS\n");
  std::string Bsf = BinaryPath("bsf"), Err = Dir / "err";
  pid_t Pid = fork();
  if (Pid == 0) {
    int Fd = open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(Fd, 2);
    execl(Bsf.c_str(), "bsf", "-r1", Job.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int Status = 0;
  waitpid(Pid, &Status, 0);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 2) << Status;
  EXPECT_EQ("ERROR: bsf: printer " + Server.Printer() + " did not take job " + Job +
                ": the LPD server refused the data file\n",
            ReadFile(Dir / "err"));
  EXPECT_TRUE(FileExists(Job));
}

}  // namespace
