// kvlprng.cc - the LPRng input filter of the program's queues (printcap
// "if=<tool directory>/kvlprng", "lp=/dev/null").
//
// LPRng starts the filter once per data file of a job, in the queue's spool
// directory, with the job's fields as options (-P queue, -n user, -h host,
// -J job name, -T title, -j job number, -Z the user's options separated by
// commas), the job's data files in DATAFILES and its hold file in HF. Every
// call runs the program in filter mode on all data files of the job, with
// the job name as -J, each option as a -o option, and the other fields in
// the program's variables (OstrelUser_name, OstrelHost_name,
// OstrelJob_title, OstrelControl_file); the first call prints the job and
// records it in the multi-print state of the spool directory, so the later
// calls of the same job print nothing.
//
// LPRng asks for copies by calling the filter again for every file of every
// copy; the filter hands the program the copy count instead (OstrelCopies),
// so the job goes out once with its copies and every call is counted.
//
// A secure-print PIN (-ZSecure=...) is blanked out of the filter's own
// arguments at once, so that ps shows it to nobody; a signal that ends the
// filter (a removed job) ends the program too, and the spool sender it runs.
//
// Exit status: the program's (0 printed or already printed; LPRng's
// JABORT/JREMOVE codes for a failure), 2 when the call names no queue.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/MainUtils.h"
#include "common/utils.h"

static const char KvlprngUsage[] =
    "usage: kvlprng -PQUEUE [-nUSER] [-hHOST] [-JNAME] [-TTITLE] [-jNUMBER] [-ZOPTIONS] ...\n"
    "  the LPRng input filter of a queue (printcap if=); data files in DATAFILES\n";

// LPRng's exit status that stops the queue and keeps the job.
static const int LprngAbort = 2;

// The value of a line "<key>=<value>" of LPRng's hold file (the variable HF
// holds the whole file), or "".
std::string HoldFileField(const char* pHold, const char* pKey);

// The files the program prints for a job: DATAFILES (the job's files, each
// once), with *pCopies = how often LPRng's calls go through them (pEntries:
// the hold file's hfdatafiles, one entry per call, entries separated by
// \001, their fields by \002). Calls in another order give their own order
// and one copy. Names with a path are dropped.
std::vector<std::string> LprngJobFiles(const char* pDataFiles, const char* pEntries, int* pCopies);

// A data file name of the spool directory: no path, nothing hidden.
static bool IsSpoolName(const std::string& Name) {
  return !Name.empty() && Name[0] != '.' && Name.find('/') == std::string::npos;
}

std::string HoldFileField(const char* pHold, const char* pKey) {
  std::string Key = std::string(pKey) + "=";
  for (const std::string& Line : SplitWords(pHold, "\n"))
    if (Line.compare(0, Key.size(), Key) == 0) return Line.substr(Key.size());
  return std::string();
}

std::vector<std::string> LprngJobFiles(const char* pDataFiles, const char* pEntries, int* pCopies) {
  std::vector<std::string> Files, Calls;
  for (const std::string& Name : SplitWords(pDataFiles, " \t\r\n,"))
    if (IsSpoolName(Name)) Files.push_back(Name);
  for (const std::string& Entry : SplitWords(pEntries, "\001"))
    for (const std::string& Field : SplitWords(Entry, "\002"))
      if (Field.compare(0, 15, "dftransfername=") == 0) Calls.push_back(Field.substr(15));
  *pCopies = 1;
  if (Calls.empty() || Files.empty()) return Files;
  // Calls that are the files over and over: that many copies of the job.
  bool Repeated = Calls.size() % Files.size() == 0;
  for (size_t i = 0; Repeated && i < Calls.size(); i++) Repeated = Calls[i] == Files[i % Files.size()];
  if (Repeated) {
    *pCopies = static_cast<int>(Calls.size() / Files.size());
    return Files;
  }
  std::vector<std::string> Ordered;
  for (const std::string& Name : Calls)
    if (IsSpoolName(Name)) Ordered.push_back(Name);
  return Ordered.size() == Calls.size() ? Ordered : Files;
}

#ifndef KV_NO_MAIN
// The program while it runs, which a signal to the filter ends as well.
static volatile pid_t ProgramPid = 0;

static void StopSignal(int Signal) {
  if (ProgramPid > 0) kill(ProgramPid, SIGTERM);
  _exit(128 + Signal);
}

int main(int argc, char** argv) {
  pProgName = const_cast<char*>("kvlprng");
  ToolHelpOrVersion(argc, argv, "kvlprng", KvlprngUsage);
  pToolPath = GetToolPath(argv[0]);
  // The job's fields: LPRng gives each as one argument, letter and value.
  std::string Queue, User, Host, JobName, Title, JobNumber, Options;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (a[0] != '-' || !a[1]) continue;
    std::string Value = a + 2;
    switch (a[1]) {
      case 'P': Queue = Value; break;
      case 'n': User = Value; break;
      case 'h': Host = Value; break;
      case 'J': JobName = Value; break;
      case 'T': Title = Value; break;
      case 'j': JobNumber = Value; break;
      case 'Z':
        Options += (Options.empty() ? "" : ",") + Value;
        HideSecurePins(argv[i] + 2);
        break;
      default: break;
    }
  }
  const char* pPrinter = getenv("PRINTER");
  if (Queue.empty() && pPrinter) Queue = pPrinter;
  const char* pSpool = getenv("SPOOL_DIR");
  if (!pToolPath || Queue.empty() || !pSpool || !*pSpool) {
    fprintf(stderr, "ERROR: kvlprng: no queue or spool directory in the filter's call\n");
    return LprngAbort;
  }

  // The job's data files, by their names in the spool directory, and the
  // copies LPRng would make by calling the filter again.
  const char* pDataFiles = getenv("DATAFILES");
  const char* pHold = getenv("HF");
  std::string Entries = HoldFileField(pHold ? pHold : "", "hfdatafiles");
  int Copies = 1;
  std::vector<std::string> Files;
  for (const std::string& Name : LprngJobFiles(pDataFiles ? pDataFiles : "", Entries.c_str(), &Copies))
    Files.push_back(std::string(pSpool) + "/" + Name);
  if (Files.empty()) {
    fprintf(stderr, "ERROR: kvlprng: queue %s: the job names no data files\n", Queue.c_str());
    return LprngAbort;
  }

  setenv("OstrelUser_name", User.c_str(), 1);
  setenv("OstrelHost_name", Host.c_str(), 1);
  setenv("OstrelJob_title", (Title.empty() ? JobName : Title).c_str(), 1);
  // The job's identity for the multi-print state: its number and host.
  setenv("OstrelControl_file", ("cfA" + JobNumber + Host).c_str(), 1);
  if (Copies > 1)
    setenv("OstrelCopies", std::to_string(Copies).c_str(), 1);
  else
    unsetenv("OstrelCopies");

  std::string Program = std::string(pToolPath) + "/kprkvxxtty";
  std::string QueueArg = "-P" + Queue;
  std::string JobNameArg = "-J" + JobName;
  std::vector<const char*> Args = {Program.c_str(), "-f", QueueArg.c_str()};
  if (!JobName.empty()) Args.push_back(JobNameArg.c_str());
  // The user's options (lpr -Z a,b): each one printer option of its own.
  std::vector<std::string> OptionArgs;
  for (const std::string& Word : SplitWords(Options, ",")) OptionArgs.push_back("-o" + Word);
  for (const auto& o : OptionArgs) Args.push_back(o.c_str());
  for (const auto& f : Files) Args.push_back(f.c_str());
  Args.push_back(nullptr);
  // Standard output is the printer device: the program's goes to stderr.
  pid_t Pid = fork();
  if (Pid < 0) return LprngAbort;
  if (Pid == 0) {
    dup2(2, 1);
    execv(Program.c_str(), const_cast<char* const*>(Args.data()));
    fprintf(stderr, "ERROR: kvlprng: can't run %s: %s\n", Program.c_str(), strerror(errno));
    _exit(LprngAbort);
  }
  ProgramPid = Pid;
  for (int Signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) signal(Signal, StopSignal);
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : LprngAbort;
}
#endif
