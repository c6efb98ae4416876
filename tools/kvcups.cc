// kvcups.cc - the CUPS back end of the program's queues (installed by
// "kvqadmin -cupsbackend", which links kvxx in CUPS's back-end directory
// to this program, or puts a small script there that runs it when a spool
// root must be carried). The tool directory is where this program's file
// is: CUPS passes a back end its device URI as argv[0].
//
//   kvcups                                  device discovery line
//   kvcups JOB USER TITLE COPIES OPTIONS [FILE]
//   kvcups -filter JOB USER TITLE COPIES OPTIONS [FILE]
//
// -filter is the pass-through filter of the queues' PPD copies, as the
// program kvxxpass is (common/DocMark.h): it runs once per document of a
// job and copies it unchanged, marked. CUPS hands the back end the
// documents of a job one after another on standard input; the marks let it
// take them apart again, so that each prints as its own document, of its
// own kind. A stream without marks (a raw job) is one document.
//
// The device URI names the program's queue: kvxx:/<queue> (PRINTER when
// the URI names none). The documents are copied to a private directory,
// removed on every exit the back end sees (a cancelled job's SIGTERM
// included, which also ends the program); CUPS's arguments become the
// interface environment (OstrelPrinter, OstrelRequest_id, OstrelUser_name
// as USER@HOST, the job's owner and originating host, OstrelTitle and
// OstrelJob_name, the title or else the document's name, OstrelCopies,
// OstrelOption_list) and the program runs in interface mode. A secure-print
// PIN (Secure=...) is blanked out of the back end's and the filter's own
// arguments at once, so that ps shows it to nobody.
//
// A job that the program queued itself from its command line arrives as
// the routing line (",kv_route_bsf,", no line end) followed by the composed
// job file, two documents; they are kept as two files, so the program's
// routing hands the job file to the spool sender once and unchanged.
//
// The program's messages pass through to CUPS. While the spool sender
// cannot reach the printer its reason is the printer's state message (and
// state connecting-to-device); when the sender gives up, the back end asks
// CUPS to retry the job later.
//
// Exit status: CUPS_BACKEND_RETRY when the printer did not take the job;
// else the program's status when it is a CUPS back-end code (0 to 7), else 1
// (CUPS_BACKEND_FAILED: the job stays with CUPS).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

#include "common/DocMark.h"
#include "common/KvaCommonUtils.h"
#include "common/MainUtils.h"
#include "common/utils.h"

static const char KvcupsUsage[] =
    "usage: kvcups JOB USER TITLE COPIES OPTIONS [FILE]\n"
    "       kvcups -filter JOB USER TITLE COPIES OPTIONS [FILE]\n";
static const char KvcupsDiscovery[] = "direct kvxx \"Unknown\" \"Brenn kvxx queue\"\n";
// The URI scheme of the back end.
static const char KvcupsScheme[] = "kvxx:";
// The routing line's start, and the longest line taken for one.
static const char RoutePrefix[] = ",kv_route_";
static const size_t RouteLineMax = 256;
// The longest mark line taken.
static const size_t DocMarkMax = 1024;
// The longest name a document's file gets.
static const size_t DocNameMax = 200;

enum { CupsBackendOk = 0, CupsBackendFailed = 1, CupsBackendRetry = 6, CupsBackendRetryCurrent = 7 };

// The files and directories of the job's copy, each ended by a NUL, for the
// signal handler.
static char JobFiles[64 * 1024];
static size_t JobFilesLen = 0;

// "ERROR: <message>\n" on stderr, which CUPS shows as the job's state.
static void Say(const char* pFormat, const char* pArg, const char* pWhy) {
  fprintf(stderr, "ERROR: kvcups: ");
  fprintf(stderr, pFormat, pArg, pWhy);
  fputc('\n', stderr);
}

// Writes the head bytes and then the rest of In (none when In < 0) to the
// new file pPath; false after a message.
static bool CopyToFile(int In, const std::string& Path, const char* pHead, size_t HeadLen) {
  UniqueFd Out(open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
  if (Out.Get() < 0) {
    Say("can't create %s: %s", Path.c_str(), strerror(errno));
    return false;
  }
  std::vector<char> Buf(256 * 1024);
  if (HeadLen && write(Out.Get(), pHead, HeadLen) != static_cast<ssize_t>(HeadLen)) {
    Say("can't write %s: %s", Path.c_str(), strerror(errno));
    return false;
  }
  for (; In >= 0;) {
    ssize_t n = read(In, Buf.data(), Buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Say("can't read the job%s: %s", "", strerror(errno));
      return false;
    }
    if (n == 0) break;
    if (write(Out.Get(), Buf.data(), static_cast<size_t>(n)) != n) {
      Say("can't write %s: %s", Path.c_str(), strerror(errno));
      return false;
    }
  }
  return close(Out.Release()) == 0;
}

static std::string ReadHead(int In, size_t Max);

// Adds a file or directory to those the signal handler removes; false when
// there is no room for its name.
static bool RememberFile(const std::string& Path) {
  if (Path.size() + 1 > sizeof JobFiles - JobFilesLen) return false;
  memcpy(JobFiles + JobFilesLen, Path.c_str(), Path.size() + 1);
  JobFilesLen += Path.size() + 1;
  return true;
}

// The files the signal handler removes.
static void RememberFiles(const std::vector<std::string>& Files) {
  JobFilesLen = 0;
  for (const auto& f : Files) RememberFile(f);
}

// The job stream: bytes read ahead, then the rest of Fd.
struct JobStream {
  int Fd;
  std::string Buf;
  size_t Pos;
};

// At least one byte ahead; false at the end of the stream or on an error.
static bool Fill(JobStream* s) {
  if (s->Pos < s->Buf.size()) return true;
  s->Buf.resize(256 * 1024);
  s->Pos = 0;
  ssize_t n;
  while ((n = read(s->Fd, &s->Buf[0], s->Buf.size())) < 0 && errno == EINTR) {
  }
  s->Buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return n > 0;
}

// The next line of at most Max bytes, without its end; false when there is
// none.
static bool ReadLine(JobStream* s, size_t Max, std::string* pLine) {
  pLine->clear();
  while (Fill(s)) {
    char c = s->Buf[s->Pos++];
    if (c == '\n') return true;
    if (pLine->size() >= Max) return false;
    *pLine += c;
  }
  return false;
}

// Copies the next Len bytes of the stream to Out.
static bool CopyBytes(JobStream* s, size_t Len, int Out) {
  while (Len > 0) {
    if (!Fill(s)) return false;
    size_t n = std::min(Len, s->Buf.size() - s->Pos);
    if (write(Out, s->Buf.data() + s->Pos, n) != static_cast<ssize_t>(n)) return false;
    s->Pos += n;
    Len -= n;
  }
  return true;
}

// A document's name from its mark: %XX decoded, the last path component,
// no control bytes, at most DocNameMax bytes; "" for none.
std::string MarkName(const std::string& Word) {
  std::string Name;
  for (size_t i = 0; i < Word.size(); i++) {
    char c = Word[i];
    if (c == '%' && i + 2 < Word.size() && isxdigit(static_cast<unsigned char>(Word[i + 1])) &&
        isxdigit(static_cast<unsigned char>(Word[i + 2]))) {
      c = static_cast<char>(strtol(Word.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    }
    if (c == '/')
      Name.clear();
    else if (static_cast<unsigned char>(c) >= ' ' && c != 127)
      Name += c;
  }
  if (Name == "-" || Name == "." || Name == "..") Name.clear();
  return Name.substr(0, DocNameMax);
}

// Copies the marked documents of the stream into Dir/<number>/<name> ("doc"
// when the mark names none); the files in order, or none after a message.
static std::vector<std::string> SplitDocuments(JobStream* s, const std::string& Dir, std::string* pFirstName) {
  std::vector<std::string> Files;
  std::string Line;
  for (int Number = 1; ReadLine(s, DocMarkMax, &Line); Number++) {
    if (Line.compare(0, strlen(DocMark), DocMark) != 0) {
      Say("document %s of the job has no mark%s", std::to_string(Number).c_str(), "");
      return {};
    }
    std::vector<std::string> Words = SplitWords(Line.substr(strlen(DocMark)), " ");
    std::string Name = Words.size() > 1 ? MarkName(Words[1]) : std::string();
    if (Number == 1 && pFirstName) *pFirstName = Name;
    std::string Sub = Dir + "/" + std::to_string(Number);
    std::string Path = Sub + "/" + (Name.empty() ? "doc" : Name);
    if (!RememberFile(Sub) || !RememberFile(Path)) {
      Say("too many documents in the job%s%s", "", "");
      return {};
    }
    if (mkdir(Sub.c_str(), 0700) != 0) {
      Say("can't create %s: %s", Sub.c_str(), strerror(errno));
      return {};
    }
    UniqueFd Out(open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
    if (Out.Get() < 0) {
      Say("can't create %s: %s", Path.c_str(), strerror(errno));
      return {};
    }
    for (;;) {
      char* pEnd = nullptr;
      bool Ok = ReadLine(s, 32, &Line);
      unsigned long long Len = Ok ? strtoull(Line.c_str(), &pEnd, 16) : 0;
      if (!Ok || Line.empty() || *pEnd) {
        Say("document %s of the job is cut short%s", std::to_string(Number).c_str(), "");
        return {};
      }
      if (Len == 0) break;
      if (!CopyBytes(s, static_cast<size_t>(Len), Out.Get())) {
        Say("can't copy document %s of the job: %s", std::to_string(Number).c_str(),
            errno ? strerror(errno) : "cut short");
        return {};
      }
    }
    if (close(Out.Release()) != 0) {
      Say("can't write %s: %s", Path.c_str(), strerror(errno));
      return {};
    }
    Files.push_back(Path);
  }
  return Files;
}

// Copies the job from In into the directory. Marked documents each into a
// file of its own (see SplitDocuments); an unmarked stream that is a routed
// job (the routing line followed by the job file) into the files route and
// job, so that the program hands the job file on unchanged; anything else
// into one document named Name. The files, in order, or none after a
// message; *pFirstName is the first document's name from its mark.
std::vector<std::string> CopyJob(int In, const std::string& Dir, const std::string& Name,
                                 std::string* pFirstName = nullptr) {
  std::string Head = ReadHead(In, RouteLineMax);
  if (Head.compare(0, strlen(DocMark), DocMark) == 0) {
    JobStream s{In, Head, 0};
    JobFilesLen = 0;
    return SplitDocuments(&s, Dir, pFirstName);
  }
  size_t End =
      Head.compare(0, strlen(RoutePrefix), RoutePrefix) == 0 ? Head.find(',', strlen(RoutePrefix)) : std::string::npos;
  std::vector<std::string> Files;
  bool Ok;
  if (End != std::string::npos && Head.find_first_of("\r\n") > End) {
    Files = {Dir + "/route", Dir + "/job"};
    RememberFiles(Files);
    Ok = CopyToFile(-1, Files[0], Head.data(), End + 1);
    Ok = Ok && CopyToFile(In, Files[1], Head.data() + End + 1, Head.size() - End - 1);
  } else {
    Files = {Dir + "/" + Name};
    RememberFiles(Files);
    Ok = CopyToFile(In, Files[0], Head.data(), Head.size());
  }
  if (!Ok) Files.clear();
  return Files;
}

// Reads up to Max bytes from the start of In.
static std::string ReadHead(int In, size_t Max) {
  std::string Head(Max, '\0');
  size_t Have = 0;
  while (Have < Max) {
    ssize_t n = read(In, &Head[Have], Max - Have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    Have += static_cast<size_t>(n);
  }
  Head.resize(Have);
  return Head;
}

#ifndef KV_NO_MAIN
// What the signal handler cleans up besides the files: the private
// directory, and the program while it runs. Set before they are used.
static char JobDir[1024];
static volatile pid_t ProgramPid = 0;

// Ends the back end on a signal: the program is stopped (and with it the
// spool sender it runs), the copy of the job removed.
static void StopSignal(int Signal) {
  (void)Signal;
  if (ProgramPid > 0) kill(ProgramPid, SIGTERM);
  // The files first, then their directories.
  for (size_t i = 0; i < JobFilesLen; i += strlen(JobFiles + i) + 1) unlink(JobFiles + i);
  for (size_t i = 0; i < JobFilesLen; i += strlen(JobFiles + i) + 1) rmdir(JobFiles + i);
  if (*JobDir) rmdir(JobDir);
  _exit(CupsBackendFailed);
}

// The queue the device URI names, else PRINTER.
static std::string QueueName() {
  const char* pUri = getenv("DEVICE_URI");
  std::string Queue;
  if (pUri && strncmp(pUri, KvcupsScheme, strlen(KvcupsScheme)) == 0) {
    Queue = pUri + strlen(KvcupsScheme);
    while (!Queue.empty() && Queue[0] == '/') Queue.erase(0, 1);
  }
  if (Queue.empty() && getenv("PRINTER")) Queue = getenv("PRINTER");
  return Queue;
}

// What the spool sender said of a printer that did not answer.
struct PrinterTrouble {
  bool Connecting = false;  // connecting-to-device is the printer's state
  bool GaveUp = false;      // the sender gave up on the printer
  std::string Printer, Why;
};

// Passes one line of the program's messages on to CUPS, and notes the spool
// sender's word on the printer: while it tries again, its reason is the
// printer's state message; when it gives up, CUPS is to retry the job.
static void PassLine(const std::string& Line, PrinterTrouble* t) {
  static const char Retrying[] = "INFO: printer ";
  static const char GaveUp[] = "ERROR: bsf: printer ";
  static const char NotTaken[] = " did not take job ";
  fprintf(stderr, "%s\n", Line.c_str());
  if (Line.compare(0, strlen(Retrying), Retrying) == 0 && Line.find(" not responding: ") != std::string::npos) {
    if (!t->Connecting) fputs("STATE: +connecting-to-device\n", stderr);
    t->Connecting = true;
  } else if (Line.compare(0, strlen(GaveUp), GaveUp) == 0) {
    size_t At = Line.find(NotTaken);
    size_t Colon = At == std::string::npos ? At : Line.find(": ", At + strlen(NotTaken));
    if (Colon != std::string::npos) {
      t->GaveUp = true;
      t->Printer = Line.substr(strlen(GaveUp), At - strlen(GaveUp));
      t->Why = Line.substr(Colon + 2);
      while (!t->Why.empty() && (t->Why.back() == '\n' || t->Why.back() == '\r')) t->Why.pop_back();
    }
  }
  fflush(stderr);
}

// Runs the program in interface mode on the files, its messages passed on
// through PassLine; its exit status.
static int RunProgram(const std::vector<std::string>& Files, PrinterTrouble* t) {
  std::string Program = std::string(pToolPath) + "/kprkvxxtty";
  std::vector<const char*> Args = {Program.c_str(), "-i"};
  for (const auto& f : Files) Args.push_back(f.c_str());
  Args.push_back(nullptr);
  int Pipe[2];
  if (pipe(Pipe) != 0) return -1;
  pid_t Pid = fork();
  if (Pid < 0) {
    close(Pipe[0]);
    close(Pipe[1]);
    return -1;
  }
  if (Pid == 0) {
    close(Pipe[0]);
    dup2(Pipe[1], 2);
    close(Pipe[1]);
    execv(Program.c_str(), const_cast<char* const*>(Args.data()));
    Say("can't run %s: %s", Program.c_str(), strerror(errno));
    _exit(127);
  }
  ProgramPid = Pid;
  close(Pipe[1]);
  UniqueFile Messages(fdopen(Pipe[0], "r"));
  std::string Line;
  if (Messages)
    while (ReadWholeLine(Messages.get(), Line)) PassLine(Line, t);
  else
    close(Pipe[0]);
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  ProgramPid = 0;
  if (t->Connecting) fputs("STATE: -connecting-to-device\n", stderr);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

int main(int argc, char** argv) {
  pProgName = const_cast<char*>("kvcups");
  ToolHelpOrVersion(argc, argv, "kvcups", KvcupsUsage);
  if (argc > 1 && strcmp(argv[1], "-filter") == 0) return RunPassFilter(argc - 1, argv + 1, KvcupsUsage);
  if (argc == 1) {
    fputs(KvcupsDiscovery, stdout);
    return CupsBackendOk;
  }
  if (argc != 6 && argc != 7) {
    fputs(KvcupsUsage, stderr);
    return CupsBackendFailed;
  }
  std::string Options = HidePins(argv[5]);
  for (int Signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) signal(Signal, StopSignal);
  pToolPath = GetExeToolPath(argv[0]);
  std::string Queue = QueueName();
  if (!pToolPath || Queue.empty() || Queue.find('/') != std::string::npos) {
    Say("no queue in the device URI%s%s", "", "");
    return CupsBackendFailed;
  }

  int In = 0;
  UniqueFd File(-1);
  if (argc == 7) {
    File.Fd = open(argv[6], O_RDONLY);
    if (File.Get() < 0) {
      Say("can't open %s: %s", argv[6], strerror(errno));
      return CupsBackendFailed;
    }
    In = File.Get();
  }
  const char* pTmp = getenv("TMPDIR");
  std::string Dir = std::string(pTmp && *pTmp ? pTmp : "/tmp") + "/kvcups.XXXXXX";
  if (Dir.size() >= sizeof JobDir || !mkdtemp(&Dir[0])) {
    Say("can't create a directory in %s: %s", pTmp ? pTmp : "/tmp", strerror(errno));
    return CupsBackendFailed;
  }
  snprintf(JobDir, sizeof JobDir, "%s", Dir.c_str());

  std::string Name = argc == 7 ? StripPath(argv[6]) : "stdin";
  std::string FirstName;
  std::vector<std::string> Files = CopyJob(In, Dir, Name, &FirstName);
  int Result = CupsBackendFailed;
  if (!Files.empty()) {
    // The owner is the one CUPS names, from the host the job came from.
    std::string Host = CupsOptionValue(Options, "job-originating-host-name");
    std::string Owner = std::string(argv[2]) + "@" + (Host.empty() ? "localhost" : Host);
    setenv("OstrelPrinter", Queue.c_str(), 1);
    setenv("OstrelRequest_id", argv[1], 1);
    setenv("OstrelUser_name", Owner.c_str(), 1);
    setenv("OstrelTitle", argv[3], 1);
    // The job's name: the title, else the document's own name.
    std::string JobName = *argv[3] ? argv[3] : !FirstName.empty() ? FirstName : CupsOptionValue(Options, "document-name-supplied");
    setenv("OstrelJob_name", (JobName.empty() ? Name : JobName).c_str(), 1);
    setenv("OstrelCopies", argv[4], 1);
    setenv("OstrelOption_list", Options.c_str(), 1);
    PrinterTrouble Trouble;
    int Status = RunProgram(Files, &Trouble);
    Result = Status >= CupsBackendOk && Status <= CupsBackendRetryCurrent ? Status : CupsBackendFailed;
    // A printer that never answered (not one that broke off the job).
    if (Status != 0 && Trouble.Connecting && Trouble.GaveUp) {
      // The printer's state message names it and the reason.
      fprintf(stderr, "INFO: printer %s not responding: %s; the job is tried again later\n", Trouble.Printer.c_str(),
              Trouble.Why.c_str());
      Result = CupsBackendRetry;
    } else if (Status != 0) {
      fprintf(stderr, "ERROR: kvcups: queue %s: the job was not printed (status %d)\n", Queue.c_str(), Status);
    }
  }
  DeleteFile(Dir.c_str(), nullptr);
  return Result;
}
#endif
