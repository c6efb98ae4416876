// bsf.cc - the spool sender: delivers a job file composed by the program's
// hand-off to its printer.
//
//   bsf [-r TRIES] [-w SECONDS] [-t SECONDS] FILE
//
// FILE begins with a control block of two lines, its words quoted as
// CtlWordQuote writes them:
//   .bsf <printer> <connection> <user> <LPD queue> <job name> <order> <title>
//   .file <part length> ...
// Everything after the block goes to the printer, by connection:
//   1 NIS, 2 LOCAL_NET  raw TCP to <printer>: host or host:port (port 9100)
//   4 SERVER            LPD to the queue <LPD queue> ("lp" when empty) on
//                       <printer> (port 515), control file first or last as
//                       <order> (CFFirst/CFLast) says
//   3 DIRECT            the device or file <printer> names; it must exist
// A printer that refuses the connection or does not answer is tried TRIES
// times in all (3, at most 100), SECONDS apart (-w: 2, at most 3600), each
// time again with a line "INFO: printer <printer> not responding: <reason>,
// retrying" on standard error, as a CUPS back end states it. A job
// counts as delivered only when every byte was written and the printer
// ended cleanly: a raw printer closes its side after ours (-t: it may keep
// us waiting 60 seconds at a time, at most 3600), an LPD server acknowledges
// every step. A reset, a printer that stops reading or answering, or a
// refusal fails the job, which is not tried again here: the job file stays
// for the spooler's retry, which sends it whole. SIGTERM (a cancelled job)
// drops the connection unfinished, so the printer gets no complete job.
// The job file is removed only after delivery.
//
// Exit status: 0 delivered; 1 bad usage or a job file that cannot be read
// or is not one; 2 the printer did not take the job (the file is kept);
// 128 + the signal when stopped.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/MainUtils.h"
#include "common/PrinterLink.h"
#include "common/utils.h"

static const char BsfUsage[] =
    "usage: bsf [-r TRIES] [-w SECONDS] FILE\n"
    "       bsf [-r TRIES] [-w SECONDS] -t SECONDS FILE\n";
static const char BsfError001[] = "ERROR: bsf: can't read job file %s: %s\n";
static const char BsfError002[] = "ERROR: bsf: %s is not a job file: %s\n";
static const char BsfError003[] = "ERROR: bsf: printer %s did not take job %s: %s\n";

// Connection numbers of the control block.
enum { ConnNis = 1, ConnLocalNet = 2, ConnDirect = 3, ConnServer = 4 };

// The longest control block line.
static const size_t CtlLineMax = 65536;

// The job as its control block describes it.
struct BsfJob {
  std::string Printer, User, LpdQueue, JobName, Order, Title;
  int Connection;
  std::vector<long long> Parts;  // part lengths
  long long DataStart;           // offset of the first byte after the block
  long long DataSize;            // bytes after the block
};

// ------------------------------------------------------------ job file

// Reads the control block of the open job file. Empty on success, else the
// reason.
[[maybe_unused]] static std::string ReadControlBlock(int Fd, BsfJob* pJob) {
  std::string Head(CtlLineMax * 2, '\0');
  ssize_t n = pread(Fd, &Head[0], Head.size(), 0);
  if (n < 0) return strerror(errno);
  Head.resize(static_cast<size_t>(n));
  size_t End1 = Head.find('\n');
  size_t End2 = End1 == std::string::npos ? End1 : Head.find('\n', End1 + 1);
  if (End2 == std::string::npos) return "no control block";
  std::vector<std::string> W1 = SplitWords(std::string_view(Head).substr(0, End1), " ");
  std::vector<std::string> W2 = SplitWords(std::string_view(Head).substr(End1 + 1, End2 - End1 - 1), " ");
  if (W1.size() != 8 || W1[0] != ".bsf" || W2.empty() || W2[0] != ".file") return "bad control block";
  std::string* Words[] = {&pJob->Printer, nullptr, &pJob->User, &pJob->LpdQueue, &pJob->JobName, &pJob->Order, &pJob->Title};
  for (int i = 0; i < 7; i++) {
    if (!Words[i]) continue;
    if (!CtlWordUnquote(W1[i + 1], Words[i])) return "bad word '" + W1[i + 1] + "' in the control block";
  }
  char* pEnd = nullptr;
  long Conn = strtol(W1[2].c_str(), &pEnd, 10);
  if (*pEnd || Conn < ConnNis || Conn > ConnServer) return "unknown connection " + W1[2];
  pJob->Connection = static_cast<int>(Conn);
  for (size_t i = 1; i < W2.size(); i++) {
    long long Length = strtoll(W2[i].c_str(), &pEnd, 10);
    if (*pEnd || Length < 0) return "bad part length " + W2[i];
    pJob->Parts.push_back(Length);
  }
  if (pJob->Parts.empty()) return "no part lengths";
  pJob->DataStart = static_cast<long long>(End2 + 1);
  return std::string();
}

// ------------------------------------------------------------ delivery
// Each returns 0 when delivered, 1 when trying again may help (nothing
// reached the printer), 2 otherwise; *pWhy says why.

static int SendRaw(const BsfJob& Job, int In, std::string* pWhy) {
  std::string Host, Port;
  SplitHostPort(Job.Printer, "9100", &Host, &Port);
  bool Retry = false;
  UniqueFd s(ConnectPrinter(Host, Port, pWhy, &Retry));
  if (s.Get() < 0) return Retry ? 1 : 2;
  if (!PrinterCopy(In, Job.DataStart, Job.DataSize, s.Get(), pWhy)) return 2;
  return FinishRawJob(s.Get(), pWhy) ? 0 : 2;
}

// The byte an LPD server answers with: 0 means taken.
static bool LpdAck(int Fd, const char* pStep, std::string* pWhy) {
  char c = 1;
  ssize_t n;
  while ((n = recv(Fd, &c, 1, 0)) < 0 && errno == EINTR) {
  }
  if (n == 1 && c == 0) return true;
  *pWhy = std::string("the LPD server refused ") + pStep +
          (n == 1   ? ""
           : n == 0 ? " (it closed the connection)"
                    : " (" + PrinterIoFailure(errno) + ")");
  return false;
}

// A control file value: control bytes become blanks, cut at Max bytes.
static std::string LpdValue(const std::string& Text, size_t Max) {
  std::string Out = Text.substr(0, Max);
  for (char& c : Out)
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) c = ' ';
  return Out;
}

// This host's name as LPD file names may carry it.
static std::string LpdHostName() {
  char Name[256] = "";
  gethostname(Name, sizeof Name - 1);
  std::string Host;
  for (const char* p = Name; *p && Host.size() < 31; p++)
    if (isalnum(static_cast<unsigned char>(*p)) || *p == '-' || *p == '.') Host += *p;
  return Host.empty() ? "localhost" : Host;
}

static int SendLpd(const BsfJob& Job, int In, std::string* pWhy) {
  std::string Host, Port;
  SplitHostPort(Job.Printer, "515", &Host, &Port);
  bool Retry = false;
  UniqueFd s(ConnectPrinter(Host, Port, pWhy, &Retry));
  if (s.Get() < 0) return Retry ? 1 : 2;

  std::string Me = LpdHostName();
  char Number[8];
  snprintf(Number, sizeof Number, "%03d", static_cast<int>(getpid() % 1000));
  std::string DataName = std::string("dfA") + Number + Me;
  std::string CtlName = std::string("cfA") + Number + Me;
  std::string User = Job.User.empty() ? "nobody" : Job.User;
  std::string Control = "H" + Me + "\nP" + LpdValue(User, 31) + "\n";
  if (!Job.JobName.empty()) Control += "J" + LpdValue(Job.JobName, 99) + "\n";
  if (!Job.Title.empty()) Control += "T" + LpdValue(Job.Title, 79) + "\n";
  Control += "l" + DataName + "\nU" + DataName + "\nN" +
             LpdValue(Job.Title.empty() ? Job.JobName : Job.Title, 131) + "\n";

  std::string Queue = Job.LpdQueue.empty() ? "lp" : LpdValue(Job.LpdQueue, 255);
  std::string Receive = "\002" + Queue + "\n";
  if (!PrinterWriteAll(s.Get(), Receive.data(), Receive.size(), pWhy) || !LpdAck(s.Get(), "the queue", pWhy)) return 2;

  auto SendControl = [&]() {
    std::string Cmd = "\002" + std::to_string(Control.size()) + " " + CtlName + "\n";
    return PrinterWriteAll(s.Get(), Cmd.data(), Cmd.size(), pWhy) && LpdAck(s.Get(), "the control file", pWhy) &&
           PrinterWriteAll(s.Get(), Control.c_str(), Control.size() + 1, pWhy) &&
           LpdAck(s.Get(), "the control file", pWhy);
  };
  auto SendData = [&]() {
    std::string Cmd = "\003" + std::to_string(Job.DataSize) + " " + DataName + "\n";
    return PrinterWriteAll(s.Get(), Cmd.data(), Cmd.size(), pWhy) && LpdAck(s.Get(), "the data file", pWhy) &&
           PrinterCopy(In, Job.DataStart, Job.DataSize, s.Get(), pWhy) &&
           PrinterWriteAll(s.Get(), "", 1, pWhy) && LpdAck(s.Get(), "the data file", pWhy);
  };
  bool ControlLast = Job.Order == "CFLast";
  bool Ok = ControlLast ? SendData() && SendControl() : SendControl() && SendData();
  return Ok ? 0 : 2;
}

[[maybe_unused]] static int SendDevice(const BsfJob& Job, int In, std::string* pWhy) {
  bool Retry = false;
  UniqueFd Out(OpenPrinterDevice(Job.Printer, pWhy, &Retry));
  if (Out.Get() < 0) return Retry ? 1 : 2;
  if (!PrinterCopy(In, Job.DataStart, Job.DataSize, Out.Get(), pWhy)) return 2;
  return FinishDeviceJob(Out.Get(), pWhy) ? 0 : 2;
}

// ------------------------------------------------------------ main

#ifndef KV_NO_MAIN
// The bounds of -r, -w and -t: a printer is never waited for without end.
static const int MaxTries = 100;
static const int MaxWait = 3600;

// A stopped job is not delivered (DropPrinterLink).
static void StopSignal(int Signal) {
  DropPrinterLink();
  _exit(128 + Signal);
}

// *pValue = the decimal number Text when it lies in Min..Max; false else.
static bool OptionNumber(const char* pText, int Min, int Max, int* pValue) {
  char* pEnd = nullptr;
  errno = 0;
  long n = strtol(pText, &pEnd, 10);
  if (!isdigit(static_cast<unsigned char>(*pText)) || *pEnd || errno || n < Min || n > Max) return false;
  *pValue = static_cast<int>(n);
  return true;
}

int main(int argc, char** argv) {
  pProgName = SaveStr("%s", "bsf");
  ToolHelpOrVersion(argc, argv, "bsf", BsfUsage);
  signal(SIGPIPE, SIG_IGN);
  for (int Signal : {SIGTERM, SIGINT, SIGHUP}) signal(Signal, StopSignal);
  int Tries = 3, Wait = 2, c;
  bool Bad = false;
  while ((c = getopt(argc, argv, "r:w:t:")) != -1) {
    if (c == 'r')
      Bad = !OptionNumber(optarg, 1, MaxTries, &Tries) || Bad;
    else if (c == 'w')
      Bad = !OptionNumber(optarg, 0, MaxWait, &Wait) || Bad;
    else if (c == 't')
      Bad = !OptionNumber(optarg, 1, MaxWait, &PrinterIoTimeout) || Bad;
    else
      Bad = true;
  }
  if (Bad || optind != argc - 1) {
    fputs(BsfUsage, stderr);
    return 1;
  }
  const char* pFile = argv[optind];
  UniqueFd In(open(pFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat St;
  if (In.Get() < 0 || fstat(In.Get(), &St) != 0) {
    fprintf(stderr, BsfError001, pFile, strerror(errno));
    return 1;
  }
  BsfJob Job;
  std::string Why = S_ISREG(St.st_mode) ? ReadControlBlock(In.Get(), &Job) : "not a plain file";
  if (Why.empty()) {
    Job.DataSize = St.st_size - Job.DataStart;
    // Every part must be there: a job cut short is never sent.
    if (*std::max_element(Job.Parts.begin(), Job.Parts.end()) > Job.DataSize)
      Why = "the job is shorter than its control block says";
  }
  if (!Why.empty()) {
    fprintf(stderr, BsfError002, pFile, Why.c_str());
    return 1;
  }

  int Result = 1;
  for (int Try = 1; Try <= Tries && Result == 1; Try++) {
    if (Try > 1 && Wait > 0) sleep(static_cast<unsigned>(Wait));
    if (Job.Connection == ConnServer)
      Result = SendLpd(Job, In.Get(), &Why);
    else if (Job.Connection == ConnDirect)
      Result = SendDevice(Job, In.Get(), &Why);
    else
      Result = SendRaw(Job, In.Get(), &Why);
    PrinterSocket = -1;
    if (Result == 1 && Try < Tries)
      fprintf(stderr, "INFO: printer %s not responding: %s, retrying\n", Job.Printer.c_str(), Why.c_str());
  }
  if (Result != 0) {
    if (Result == 1) Why += ", tried " + std::to_string(Tries) + " times";
    fprintf(stderr, BsfError003, Job.Printer.c_str(), pFile, Why.c_str());
    return 2;
  }
  unlink(pFile);
  return 0;
}
#endif
