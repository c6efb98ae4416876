// kvcups.cc - the CUPS back end of the program's queues (installed by
// "kvqadmin -cupsbackend", which puts a small script named kvxx in CUPS's
// back-end directory that runs this program).
//
//   kvcups                                  device discovery line
//   kvcups JOB USER TITLE COPIES OPTIONS [FILE]
//
// The device URI names the program's queue: kvxx:/<queue> (PRINTER when
// the URI names none). The document (FILE, or standard input, where CUPS
// puts the documents of a job one after another) is copied to a private
// directory, removed on every exit the back end sees (a cancelled job's
// SIGTERM included, which also ends the program); CUPS's arguments become
// the interface environment (OstrelPrinter, OstrelRequest_id,
// OstrelUser_name as USER@HOST, the job's owner and originating host,
// OstrelTitle, OstrelCopies, OstrelOption_list) and the program runs in
// interface mode. A secure-print PIN (Secure=...) is blanked out of the
// back end's own arguments at once, so that ps shows it to nobody.
//
// A job that the program queued itself from its command line arrives as
// the routing line (",kv_route_bsf,", no line end) followed by the composed
// job file; the two are split into two files, so the program's routing
// hands the job file to the spool sender once and unchanged.
//
// Exit status: the program's status when it is a CUPS back-end code (0 to
// 7), else 1 (CUPS_BACKEND_FAILED: the job stays with CUPS).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/KvaCommonUtils.h"
#include "common/MainUtils.h"
#include "common/utils.h"

static const char KvcupsUsage[] = "usage: kvcups JOB USER TITLE COPIES OPTIONS [FILE]\n";
static const char KvcupsDiscovery[] = "direct kvxx \"Unknown\" \"Brenn kvxx queue\"\n";
// The URI scheme of the back end.
static const char KvcupsScheme[] = "kvxx:";
// The routing line's start, and the longest line taken for one.
static const char RoutePrefix[] = ",kv_route_";
static const size_t RouteLineMax = 256;

enum { CupsBackendOk = 0, CupsBackendFailed = 1, CupsBackendRetryCurrent = 7 };

// The files of the job's copy, for the signal handler.
static char JobFiles[2][1100];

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

// The files the signal handler removes.
static void RememberFiles(const std::vector<std::string>& Files) {
  for (size_t i = 0; i < std::size(JobFiles); i++)
    snprintf(JobFiles[i], sizeof JobFiles[i], "%s", i < Files.size() ? Files[i].c_str() : "");
}

// Blanks the PINs of the option list in place (the back end's argument as
// ps shows it); returns the list as it was.
std::string HidePins(char* pOptions) {
  std::string Kept = pOptions;
  HideSecurePins(pOptions);
  return Kept;
}

// Copies the job from In into the directory: a routed job (the routing line
// followed by the job file) into the files route and job, so that the
// program hands the job file on unchanged; anything else into one document
// named Name. The files, in order, or none after a message.
std::vector<std::string> CopyJob(int In, const std::string& Dir, const std::string& Name) {
  std::string Head = ReadHead(In, RouteLineMax);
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
  for (const char* pFile : JobFiles)
    if (*pFile) unlink(pFile);
  if (*JobDir) rmdir(JobDir);
  _exit(CupsBackendFailed);
}

// The value of the word "<Name>=<value>" in the option list, or "".
static std::string OptionValue(const std::string& Options, const char* pName) {
  std::string Key = std::string(pName) + "=";
  for (const std::string& Word : SplitWords(Options, " \t"))
    if (Word.compare(0, Key.size(), Key) == 0) return Word.substr(Key.size());
  return std::string();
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

// Runs the program in interface mode on the files; its exit status.
static int RunProgram(const std::vector<std::string>& Files) {
  std::string Program = std::string(pToolPath) + "/kprkvxxtty";
  std::vector<const char*> Args = {Program.c_str(), "-i"};
  for (const auto& f : Files) Args.push_back(f.c_str());
  Args.push_back(nullptr);
  pid_t Pid = fork();
  if (Pid < 0) return -1;
  if (Pid == 0) {
    execv(Program.c_str(), const_cast<char* const*>(Args.data()));
    Say("can't run %s: %s", Program.c_str(), strerror(errno));
    _exit(127);
  }
  ProgramPid = Pid;
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  ProgramPid = 0;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

int main(int argc, char** argv) {
  pProgName = const_cast<char*>("kvcups");
  ToolHelpOrVersion(argc, argv, "kvcups", KvcupsUsage);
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
  pToolPath = GetToolPath(argv[0]);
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

  std::vector<std::string> Files = CopyJob(In, Dir, argc == 7 ? StripPath(argv[6]) : "stdin");
  int Result = CupsBackendFailed;
  if (!Files.empty()) {
    // The owner is the one CUPS names, from the host the job came from.
    std::string Host = OptionValue(Options, "job-originating-host-name");
    std::string Owner = std::string(argv[2]) + "@" + (Host.empty() ? "localhost" : Host);
    setenv("OstrelPrinter", Queue.c_str(), 1);
    setenv("OstrelRequest_id", argv[1], 1);
    setenv("OstrelUser_name", Owner.c_str(), 1);
    setenv("OstrelTitle", argv[3], 1);
    setenv("OstrelCopies", argv[4], 1);
    setenv("OstrelOption_list", Options.c_str(), 1);
    int Status = RunProgram(Files);
    Result = Status >= CupsBackendOk && Status <= CupsBackendRetryCurrent ? Status : CupsBackendFailed;
    if (Status != 0) fprintf(stderr, "ERROR: kvcups: queue %s: the job was not printed (status %d)\n", Queue.c_str(), Status);
  }
  DeleteFile(Dir.c_str(), nullptr);
  return Result;
}
#endif
