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
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/sendfile.h>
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
#include "common/utils.h"

static const char BsfUsage[] =
    "usage: bsf [-r TRIES] [-w SECONDS] FILE\n"
    "       bsf [-r TRIES] [-w SECONDS] -t SECONDS FILE\n";
static const char BsfError001[] = "ERROR: bsf: can't read job file %s: %s\n";
static const char BsfError002[] = "ERROR: bsf: %s is not a job file: %s\n";
static const char BsfError003[] = "ERROR: bsf: printer %s did not take job %s: %s\n";

// Connection numbers of the control block.
enum { ConnNis = 1, ConnLocalNet = 2, ConnDirect = 3, ConnServer = 4 };

// Seconds a connection may take, and a silent printer may keep us waiting
// while it reads, answers or finishes (-t).
static const int ConnectTimeout = 10;
static int IoTimeout = 60;
// The connection to the printer while there is one, for the signal handler.
static volatile int PrinterSocket = -1;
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

// ------------------------------------------------------------ connections

// A connected stream socket to Host:Port within ConnectTimeout, or -1 with
// the reason in *pWhy and *pRetry set when trying again may help.
static int ConnectTo(const std::string& Host, const std::string& Port, std::string* pWhy, bool* pRetry) {
  struct addrinfo Hints;
  memset(&Hints, 0, sizeof Hints);
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* pList = nullptr;
  int Rc = getaddrinfo(Host.c_str(), Port.c_str(), &Hints, &pList);
  if (Rc != 0) {
    *pWhy = std::string("unknown host: ") + gai_strerror(Rc);
    *pRetry = Rc == EAI_AGAIN;
    return -1;
  }
  int Fd = -1;
  *pRetry = true;
  for (struct addrinfo* a = pList; a && Fd < 0; a = a->ai_next) {
    UniqueFd s(socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (s.Get() < 0) {
      *pWhy = strerror(errno);
      continue;
    }
    if (connect(s.Get(), a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        *pWhy = strerror(errno);
        continue;
      }
      struct pollfd p = {s.Get(), POLLOUT, 0};
      int Ready = poll(&p, 1, ConnectTimeout * 1000);
      int Error = 0;
      socklen_t Len = sizeof Error;
      if (Ready <= 0) {
        *pWhy = "connection timed out";
        continue;
      }
      getsockopt(s.Get(), SOL_SOCKET, SO_ERROR, &Error, &Len);
      if (Error) {
        *pWhy = strerror(Error);
        continue;
      }
    }
    // Blocking from here on, with time limits on every read and write.
    fcntl(s.Get(), F_SETFL, fcntl(s.Get(), F_GETFL) & ~O_NONBLOCK);
    struct timeval Tv = {IoTimeout, 0};
    setsockopt(s.Get(), SOL_SOCKET, SO_SNDTIMEO, &Tv, sizeof Tv);
    setsockopt(s.Get(), SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv);
    Fd = s.Release();
  }
  freeaddrinfo(pList);
  PrinterSocket = Fd;
  return Fd;
}

// Why a read or write of the printer connection failed: a time limit that
// ran out is the printer that stopped reading or answering.
static std::string IoFailure(int Error) {
  if (Error == EAGAIN || Error == EWOULDBLOCK)
    return "the printer stopped reading or answering for " + std::to_string(IoTimeout) + " seconds";
  return strerror(Error);
}

// Host and port of a printer word "host", "host:port" or "[v6]:port".
static void SplitHostPort(const std::string& Printer, const char* pDefaultPort, std::string* pHost,
                          std::string* pPort) {
  *pHost = Printer;
  *pPort = pDefaultPort;
  if (!Printer.empty() && Printer[0] == '[') {
    size_t Close = Printer.find(']');
    if (Close != std::string::npos) {
      *pHost = Printer.substr(1, Close - 1);
      if (Close + 1 < Printer.size() && Printer[Close + 1] == ':') *pPort = Printer.substr(Close + 2);
    }
    return;
  }
  size_t Colon = Printer.find(':');
  if (Colon != std::string::npos && Printer.find(':', Colon + 1) == std::string::npos) {
    *pHost = Printer.substr(0, Colon);
    *pPort = Printer.substr(Colon + 1);
  }
}

// Writes all of p; false with the reason.
static bool WriteAll(int Fd, const char* p, size_t n, std::string* pWhy) {
  while (n > 0) {
    ssize_t w = send(Fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = write(Fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      *pWhy = w < 0 ? IoFailure(errno) : "nothing written";
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Copies Size bytes of the job file from Offset to Out: by the kernel
// (sendfile) where it can, else through a buffer. False with the reason
// when a byte could not be written.
static bool CopyData(int In, long long Offset, long long Size, int Out, std::string* pWhy) {
  off_t Off = static_cast<off_t>(Offset);
  while (Size > 0) {
    ssize_t n = sendfile(Out, In, &Off, static_cast<size_t>(std::min<long long>(Size, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    // Only an output sendfile cannot serve goes the other way.
    if (n < 0 && (errno == EINVAL || errno == ENOSYS)) break;
    if (n <= 0) {
      *pWhy = n < 0 ? IoFailure(errno) : "the job file ended early";
      return false;
    }
    Size -= n;
  }
  Offset = static_cast<long long>(Off);
  if (Size == 0) return true;
  std::vector<char> Buf(256 * 1024);
  while (Size > 0) {
    size_t Want = static_cast<size_t>(std::min<long long>(Size, static_cast<long long>(Buf.size())));
    ssize_t r = pread(In, Buf.data(), Want, Offset);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      *pWhy = r < 0 ? strerror(errno) : "the job file ended early";
      return false;
    }
    if (!WriteAll(Out, Buf.data(), static_cast<size_t>(r), pWhy)) return false;
    Offset += r;
    Size -= r;
  }
  return true;
}

// ------------------------------------------------------------ delivery
// Each returns 0 when delivered, 1 when trying again may help (nothing
// reached the printer), 2 otherwise; *pWhy says why.

// After our end of stream: true once the printer closed its side cleanly,
// having read everything; false when it reset the connection or did not
// end within the time limit. What it says meanwhile is read and dropped.
static bool AwaitPrinterEnd(int Fd, std::string* pWhy) {
  char Buf[4096];
  for (;;) {
    ssize_t n = recv(Fd, Buf, sizeof Buf, 0);
    if (n == 0) return true;
    if (n > 0 || errno == EINTR) continue;
    *pWhy = errno == EAGAIN || errno == EWOULDBLOCK
                ? "the printer did not finish the job within " + std::to_string(IoTimeout) + " seconds"
                : std::string(strerror(errno));
    return false;
  }
}

static int SendRaw(const BsfJob& Job, int In, std::string* pWhy) {
  std::string Host, Port;
  SplitHostPort(Job.Printer, "9100", &Host, &Port);
  bool Retry = false;
  UniqueFd s(ConnectTo(Host, Port, pWhy, &Retry));
  if (s.Get() < 0) return Retry ? 1 : 2;
  if (!CopyData(In, Job.DataStart, Job.DataSize, s.Get(), pWhy)) return 2;
  if (shutdown(s.Get(), SHUT_WR) != 0) {
    *pWhy = strerror(errno);
    return 2;
  }
  return AwaitPrinterEnd(s.Get(), pWhy) ? 0 : 2;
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
                    : " (" + IoFailure(errno) + ")");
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
  UniqueFd s(ConnectTo(Host, Port, pWhy, &Retry));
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
  if (!WriteAll(s.Get(), Receive.data(), Receive.size(), pWhy) || !LpdAck(s.Get(), "the queue", pWhy)) return 2;

  auto SendControl = [&]() {
    std::string Cmd = "\002" + std::to_string(Control.size()) + " " + CtlName + "\n";
    return WriteAll(s.Get(), Cmd.data(), Cmd.size(), pWhy) && LpdAck(s.Get(), "the control file", pWhy) &&
           WriteAll(s.Get(), Control.c_str(), Control.size() + 1, pWhy) &&
           LpdAck(s.Get(), "the control file", pWhy);
  };
  auto SendData = [&]() {
    std::string Cmd = "\003" + std::to_string(Job.DataSize) + " " + DataName + "\n";
    return WriteAll(s.Get(), Cmd.data(), Cmd.size(), pWhy) && LpdAck(s.Get(), "the data file", pWhy) &&
           CopyData(In, Job.DataStart, Job.DataSize, s.Get(), pWhy) &&
           WriteAll(s.Get(), "", 1, pWhy) && LpdAck(s.Get(), "the data file", pWhy);
  };
  bool ControlLast = Job.Order == "CFLast";
  bool Ok = ControlLast ? SendData() && SendControl() : SendControl() && SendData();
  return Ok ? 0 : 2;
}

[[maybe_unused]] static int SendDevice(const BsfJob& Job, int In, std::string* pWhy) {
  // A device or a file that is there already: never created, never
  // reached through a link.
  if (Job.Printer.empty() || Job.Printer[0] != '/') {
    *pWhy = "a device must be named by its full path";
    return 2;
  }
  UniqueFd Out(open(Job.Printer.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (Out.Get() < 0) {
    *pWhy = strerror(errno);
    return errno == EBUSY || errno == EAGAIN ? 1 : 2;
  }
  if (!CopyData(In, Job.DataStart, Job.DataSize, Out.Get(), pWhy)) return 2;
  if (fsync(Out.Get()) != 0 && errno != EINVAL && errno != EROFS) {
    *pWhy = strerror(errno);
    return 2;
  }
  return 0;
}

// ------------------------------------------------------------ main

#ifndef KV_NO_MAIN
// The bounds of -r, -w and -t: a printer is never waited for without end.
static const int MaxTries = 100;
static const int MaxWait = 3600;

// A stopped job is not delivered: the connection is dropped with a reset,
// so what is still buffered never reaches the printer as a finished job.
static void StopSignal(int Signal) {
  int Fd = PrinterSocket;
  if (Fd >= 0) {
    struct linger Reset = {1, 0};
    setsockopt(Fd, SOL_SOCKET, SO_LINGER, &Reset, sizeof Reset);
    close(Fd);
  }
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
      Bad = !OptionNumber(optarg, 1, MaxWait, &IoTimeout) || Bad;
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
