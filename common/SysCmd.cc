// SysCmd.cc - the command table and the runner. Every command is started
// with fork/exec and an argument vector, so a file name or queue name reaches
// the command as one argument whatever characters it holds.
#include "common/SysCmd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "common/KvaCommonUtils.h"
#include "common/MemMgr.h"
#include "common/utils.h"

unsigned char flLazyCmdLookup = 1;
unsigned char flCmdLogging = 0;

struct ComRow {
  const char* pName;   // the command; empty for rows 0 and 1
  const char* pFlags;  // words placed right after the name
  int Pause;           // seconds to wait after it; -1: until a process of it runs
};

// clang-format off
static const ComRow ComList[SysCmdCnt + 1] = {
    {"", "", 0},           {"", "", 0},           {"cancel", "", 2},      {"cat", "", 0},
    {"chgrp", "", 0},      {"chmod", "", 0},      {"chown", "", 0},       {"clear", "", 0},
    {"compress", "", 0},   {"cp", "-p", 0},       {"cp", "-pr", 0},       {"cupsd", "", 0},
    {"id", "", 0},         {"echo", "", 0},       {"eject", "-f", 1},     {"eject", "-q", 1},
    {"file", "", 0},       {"ln", "", 0},         {"lp", "", 0},          {"lpc", "", 1},
    {"lpr", "", 0},        {"lprm", "", 1},       {"lpstat", "", 1},      {"ls", "", 0},
    {"kill", "-KILL", 0},  {"mv", "-f", 0},       {"mkdir", "-p", 0},     {"more", "", 0},
    {"ping", "", 0},       {"rm", "-f", 0},       {"rm", "-rf", 0},       {"sh", "", 0},
    {"sleep", "", 0},      {"tar", "cvfp", 0},    {"tar", "xvfp", 0},     {"touch", "", 0},
    {"uncompress", "", 0}, {"whoami", "", 0},     {"zcat", "", 0},        {"uname", "", 0},
    {"sed", "", 0},        {"du", "-s", 0},       {"checkpc", "", 0},     {"lpd", "", 0},
    {"pkgadd", "", 1},     {"pkginfo", "", 0},    {"pkgrm", "", 1},       {"accept", "", 1},
    {"disable", "", 1},    {"enable", "", 1},     {"lpadmin", "", 1},     {"lpfilter", "", 1},
    {"lpsched", "", 1},    {"lpshut", "", 1},     {"lpsystem", "", 1},    {"ps", "-e", 0},
    {"bar", "", 0},        {"df", "-b", 0},       {"lpq", "-P", 0},       {"ypcat", "", 0},
    {"reject", "", 1},     {"pmadm", "", 1},      {"sacadm", "", 1},      {"volcheck", "", 0},
    {"capture", "", 0},    {"lpset", "", 1},      {"instnetpr", "", 1},   {"piomkpq", "", 0},
    {"piomisc_ext", "", 0}, {"piomisc_base", "", 0}, {"lsallq", "", 0},   {"mkque", "", 0},
    {"mkquedev", "", 0},   {"rmque", "", 0},      {"rmquedev", "", 0},    {"piochdfq", "", 0},
    {"enq", "", 0},        {"lsquedev", "", 0},   {"lsque", "", 0},       {"startsrc", "", 1},
    {"stopsrc", "", 0},    {"lssrc", "", 0},      {nullptr, nullptr, 0},
};
// clang-format on

static char* pCmdDir[SysCmdCnt];  // where each row's command was found (GetMem)
static char* pSearchPath;         // the fixed list, ":" and $PATH, built once

// Messages of the runner.
static const char SysCmdNotFound[] = "ERROR: unable to locate system command '%s'\n";

static const char* SearchPath() {
  if (!pSearchPath) {
    const char* pPath = getenv("PATH");
    pSearchPath = SaveStr("%s:%s", SysCmdFixedPath, pPath ? pPath : "");
  }
  return pSearchPath;
}

void ResetSysCmdList() {
  for (char*& p : pCmdDir) {
    PutMem(p);
    p = nullptr;
  }
  PutMem(pSearchPath);
  pSearchPath = nullptr;
  flLazyCmdLookup = 1;
}

// 1 when Dir/Name is a file that may be executed.
static int IsCommandIn(const std::string& Dir, const char* pName) {
  std::string Path = Dir + "/" + pName;
  struct stat St;
  return stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && access(Path.c_str(), X_OK) == 0;
}

// The first directory of the search path that holds pName; "" when none.
// Empty and relative entries are skipped: commands are only ever taken from
// absolute directories.
static std::string LookUpCommand(const char* pName) {
  const char* p = SearchPath();
  while (*p) {
    const char* pEnd = strchr(p, ':');
    if (!pEnd) pEnd = p + strlen(p);
    std::string Dir(p, pEnd - p);
    if (!Dir.empty() && Dir[0] == '/' && IsCommandIn(Dir, pName)) return Dir;
    p = *pEnd ? pEnd + 1 : pEnd;
  }
  return std::string();
}

int FillCmdPath(int Number) {
  if (Number < 2 || Number >= SysCmdCnt) return 0;
  if (pCmdDir[Number]) return 1;
  std::string Dir = LookUpCommand(ComList[Number].pName);
  if (Dir.empty()) return 0;
  pCmdDir[Number] = SaveStr("%s", Dir.c_str());
  return 1;
}

int FillCmdPaths(const char* pDirectory) {
  if (!pDirectory || !*pDirectory) return 0;
  int Cnt = 0;
  for (int n = 2; n < SysCmdCnt; n++) {
    if (pCmdDir[n] || !IsCommandIn(pDirectory, ComList[n].pName)) continue;
    pCmdDir[n] = SaveStr("%s", pDirectory);
    Cnt++;
  }
  return Cnt;
}

void InitSysCmdList() {
  flLazyCmdLookup = 0;
  const char* p = SearchPath();
  while (*p) {
    const char* pEnd = strchr(p, ':');
    if (!pEnd) pEnd = p + strlen(p);
    std::string Dir(p, pEnd - p);
    if (!Dir.empty() && Dir[0] == '/') FillCmdPaths(Dir.c_str());
    p = *pEnd ? pEnd + 1 : pEnd;
  }
  if (pCmdDir[CmdSh]) setenv("SHELL", (std::string(pCmdDir[CmdSh]) + "/sh").c_str(), 1);
}

int TestCmd(int Number) {
  if (Number < 2 || Number >= SysCmdCnt) return 0;
  return FillCmdPath(Number);
}

char* GetCmd(int Number) {
  if (!TestCmd(Number)) return nullptr;
  return SaveStr("%s/%s %s", pCmdDir[Number], ComList[Number].pName, ComList[Number].pFlags);
}

char* GetCmdNoFlags(int Number) {
  if (!TestCmd(Number)) return nullptr;
  return SaveStr("%s/%s", pCmdDir[Number], ComList[Number].pName);
}

// ------------------------------------------------------------------ runner
// The argument vector of one command: program path first.
struct CmdLine {
  std::vector<std::string> Words;
  int Ok;  // 0 when rows 0/1 got no program
};

// Builds the vector for row Number (already made non-negative). Rows 2 and up
// whose command is missing end the program, as every caller relies on.
static CmdLine BuildCmdLine(int Number, const char* const* pArgs, int ArgCnt) {
  CmdLine Line{{}, 1};
  int i = 0;
  if (Number < 2) {
    while (i < ArgCnt && !pArgs[i]) i++;
    if (i == ArgCnt || !*pArgs[i]) {
      Line.Ok = 0;
      return Line;
    }
    std::string Prog = pArgs[i++];
    if (Prog.find('/') == std::string::npos) {
      std::string Dir = LookUpCommand(Prog.c_str());
      if (!Dir.empty()) Prog = Dir + "/" + Prog;
    }
    Line.Words.push_back(Prog);
  } else {
    if (!FillCmdPath(Number)) {
      fprintf(stderr, SysCmdNotFound, ComList[Number].pName);
      exit(KvFatalStatus);
    }
    Line.Words.push_back(std::string(pCmdDir[Number]) + "/" + ComList[Number].pName);
    // The row's flags, one word each.
    const char* pFlags = ComList[Number].pFlags;
    while (*pFlags) {
      size_t Len = strcspn(pFlags, " ");
      if (Len) Line.Words.emplace_back(pFlags, Len);
      pFlags += Len;
      while (*pFlags == ' ') pFlags++;
    }
  }
  for (; i < ArgCnt; i++)
    if (pArgs[i]) Line.Words.push_back(pArgs[i]);
  return Line;
}

// The command line as text, for the log and messages only.
static std::string CmdText(const CmdLine& Line) {
  std::string Text;
  for (const std::string& w : Line.Words) {
    if (!Text.empty()) Text += ' ';
    Text += w;
  }
  return Text;
}

// Starts the command with the given descriptors for stdout and stderr (-1:
// inherited). Returns the child's pid, or -1.
static pid_t StartCmd(const CmdLine& Line, int OutFd, int ErrFd, int CloseFd) {
  std::vector<char*> Argv;
  for (const std::string& w : Line.Words) Argv.push_back(const_cast<char*>(w.c_str()));
  Argv.push_back(nullptr);
  fflush(nullptr);
  pid_t Pid = fork();
  if (Pid != 0) return Pid;
  // Child: route the output, restore default signal handling, run.
  if (OutFd >= 0) dup2(OutFd, 1);
  if (ErrFd >= 0) dup2(ErrFd, 2);
  if (CloseFd >= 0) close(CloseFd);
  signal(SIGPIPE, SIG_DFL);
  execv(Argv[0], Argv.data());
  _exit(127);
}

// The command being waited for, for StopSysCmd; 0 when none.
static volatile sig_atomic_t RunningPid = 0;

void StopSysCmd(int Signal) {
  pid_t Pid = static_cast<pid_t>(RunningPid);
  if (Pid > 0) kill(Pid, Signal);
}

// The command's status: its exit code, 128 + signal, or 127.
static int WaitCmd(pid_t Pid) {
  if (Pid < 0) return 127;
  int Status = 0;
  RunningPid = Pid;
  while (waitpid(Pid, &Status, 0) < 0) {
    if (errno != EINTR) {
      RunningPid = 0;
      return 127;
    }
  }
  RunningPid = 0;
  if (WIFEXITED(Status)) return WEXITSTATUS(Status);
  if (WIFSIGNALED(Status)) return 128 + WTERMSIG(Status);
  return 127;
}

// Why the command failed, for the log and mode 2's message.
static std::string FailureText(const std::string& Text, int Status) {
  char Buf[64];
  if (Status > 128)
    snprintf(Buf, sizeof Buf, "killed by signal %d", Status - 128);
  else if (Status == 127)
    snprintf(Buf, sizeof Buf, "could not be run");
  else
    snprintf(Buf, sizeof Buf, "exit status %d", Status);
  return Text + ": " + Buf;
}

// After the command: the row's pause.
static void PauseAfter(int Number) {
  int Pause = ComList[Number].Pause;
  if (Pause > 0) {
    sleep(unsigned(Pause));
    return;
  }
  if (Pause < 0) {
    for (int i = 0; i < 10; i++) {
      char* pIds = GetSysPsIdList(ComList[Number].pName);
      PutMem(pIds);
      if (pIds) return;
      sleep(1);
    }
    PutLogMsg("ERROR: Time out for command %s\n", ComList[Number].pName);
  }
}

int SysCmdV(int Number, int Mode, const char* const* pArgs, int ArgCnt) {
  int Quiet = Number < 0;
  if (Quiet) Number = -Number;
  if (Number >= SysCmdCnt) return 127;
  CmdLine Line = BuildCmdLine(Number, pArgs, ArgCnt);
  if (!Line.Ok) return 127;
  std::string Text = CmdText(Line);

  if (!Quiet && flCmdLogging && (Mode == 1 || Mode == 2)) {
    fputs(".", stdout);
    fflush(stdout);
    PutLogMsg("%s\n", Text.c_str());
  }
  // Output routing: mode 0 discards; modes 1 and 2 go to the log when logging
  // is on; a negative number leaves modes 1 and 2 on the caller's streams.
  UniqueFd Out;
  if (Mode == 0 || (!Quiet && (Mode == 1 || Mode == 2))) {
    if (Mode != 0 && flLogging) Out.Fd = OpenLogFile();
    if (Out.Fd < 0) Out.Fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  int Status = WaitCmd(StartCmd(Line, Out.Fd, Out.Fd, -1));
  close(Out.Release());

  if (Status != 0 && (Mode == 1 || Mode == 2)) {
    std::string Why = FailureText(Text, Status);
    PutLogMsg("%s: %s\n", Mode == 1 ? "WARNING_MSG" : "ERROR", Why.c_str());
    if (Mode == 2) {
      printf("%s: %s\n", "ERROR", Why.c_str());
      exit(KvFatalStatus);
    }
  }
  PauseAfter(Number);
  return Status;
}

int SysCmd(int Number, int Mode, std::initializer_list<const char*> Args) {
  return SysCmdV(Number, Mode, Args.begin(), int(Args.size()));
}

// ---------------------------------------------------------------- responses
// Runs the command with its stdout on a pipe (stderr too when JoinStderr) and
// keeps the lines that hold pFilter.
static CmdResponse* ReadResponse(int Number, const char* pFilter, const char* const* pArgs, int ArgCnt,
                                 int JoinStderr) {
  if (Number < 0) Number = -Number;
  if (Number >= SysCmdCnt) return nullptr;
  CmdLine Line = BuildCmdLine(Number, pArgs, ArgCnt);
  if (!Line.Ok) return nullptr;
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) return nullptr;
  pid_t Pid = StartCmd(Line, Pipe[1], JoinStderr ? Pipe[1] : -1, Pipe[0]);
  close(Pipe[1]);
  FILE* f = fdopen(Pipe[0], "r");
  if (!f) {
    close(Pipe[0]);
    WaitCmd(Pid);
    return nullptr;
  }
  UniqueFile Closer(f);
  CmdResponse* pFirst = nullptr;
  CmdResponse** ppLast = &pFirst;
  char Buf[4096];
  while (Pid > 0 && fgets(Buf, sizeof Buf, f)) {
    size_t Len = strcspn(Buf, "\n");
    Buf[Len] = 0;
    if (pFilter && *pFilter && !strstr(Buf, pFilter)) continue;
    auto* pNode = static_cast<CmdResponse*>(GetMem(sizeof(CmdResponse) + Len));
    if (!pNode) break;
    memcpy(pNode->Text, Buf, Len + 1);
    pNode->pText = pNode->Text;
    *ppLast = pNode;
    ppLast = &pNode->pNext;
  }
  Closer.reset();
  WaitCmd(Pid);
  return pFirst;
}

CmdResponse* GetCmdResponseV(int Number, const char* pFilter, const char* const* pArgs, int ArgCnt) {
  return ReadResponse(Number, pFilter, pArgs, ArgCnt, 0);
}

CmdResponse* GetCmdResponse(int Number, const char* pFilter, std::initializer_list<const char*> Args) {
  return ReadResponse(Number, pFilter, Args.begin(), int(Args.size()), 0);
}

void FreeResponseList(CmdResponse* pList) {
  while (pList) {
    CmdResponse* pNext = pList->pNext;
    PutMem(pList);
    pList = pNext;
  }
}

char* GetCmdResponseStr(int Number, const char* pFilter, std::initializer_list<const char*> Args) {
  CmdResponse* pList = GetCmdResponse(Number, pFilter, Args);
  if (!pList) return nullptr;
  std::string Text;
  for (CmdResponse* p = pList; p; p = p->pNext) {
    Text += p->pText;
    Text += '\n';
  }
  FreeResponseList(pList);
  return SaveStr("%s", Text.c_str());
}

// ---------------------------------------------------------------- processes
char* GetSysPsIdList(const char* pName) {
  if (!pName || !*pName) return nullptr;
  CmdResponse* pList = GetCmdResponse(CmdPs, nullptr, {});
  std::string Ids;
  for (CmdResponse* p = pList; p; p = p->pNext) {
    // "  PID TTY          TIME CMD": the fourth field is the command.
    std::string Copy = p->pText;
    char* pFields[4];
    if (ParseStr(&Copy[0], " \t", pFields, 4) == 4 && strcmp(pFields[3], pName) == 0) {
      Ids += ' ';
      Ids += pFields[0];
    }
  }
  FreeResponseList(pList);
  if (Ids.empty()) return nullptr;
  Ids += ' ';
  return SaveStr("%s", Ids.c_str());
}

char* CheckProcTableForExecs(const char* pNames) {
  if (!pNames) return nullptr;
  std::string Names = pNames;
  std::string Out;
  char* pFields[64];
  int Cnt = ParseStr(&Names[0], " \t", pFields, int(std::size(pFields)));
  for (int i = 0; i < Cnt; i++) {
    char* pIds = GetSysPsIdList(pFields[i]);
    if (!pIds) continue;
    Out += pFields[i];
    Out += " (";
    Out += pIds;
    Out += ")\n";
    PutMem(pIds);
  }
  return Out.empty() ? nullptr : SaveStr("%s", Out.c_str());
}

int SniffCUPS() {
  char* pIds = GetSysPsIdList("cupsd");
  PutMem(pIds);
  return pIds != nullptr;
}

int SniffLprng() {
  if (!TestCmd(CmdLpd)) return 0;
  const char* Args[] = {"-V"};
  CmdResponse* pList = ReadResponse(CmdLpd, "LPRng", Args, 1, 1);
  FreeResponseList(pList);
  return pList != nullptr;
}

void KillProcessByName(const char* pName) {
  char* pIds = GetSysPsIdList(pName);
  if (!pIds) return;
  std::string Ids = pIds;
  PutMem(pIds);
  char* pFields[256];
  int Cnt = ParseStr(&Ids[0], " ", pFields, int(std::size(pFields)));
  for (int i = 0; i < Cnt; i++) {
    pid_t Pid = pid_t(atol(pFields[i]));
    if (Pid > 0 && kill(Pid, SIGKILL) != 0 && errno == EPERM) break;
  }
  sleep(1);
}

// ----------------------------------------------------------------- disk space
int GetDiskSpace(const char* pPath, long long* pOut) {
  if (!pPath || !*pPath) return 0;
  std::string Path = pPath;
  // A path that cannot be asked for (not made yet) is answered by the
  // nearest directory above it, up to "/".
  for (;;) {
    struct statvfs Fs;
    if (statvfs(Path.c_str(), &Fs) == 0) {
      if (pOut) *pOut = (long long)Fs.f_bavail * (long long)Fs.f_frsize / 1024;
      return 1;
    }
    size_t Slash = Path.find_last_of('/');
    if (Path == "/" || Slash == std::string::npos) return 0;
    Path = Slash == 0 ? "/" : Path.substr(0, Slash);
  }
}

int AvailSpace(const char* pDirectory, const char* pName, long long Needed) {
  long long Free = 0;
  if (!GetDiskSpace(pDirectory, &Free)) return 0;
  // The file about to be replaced gives its space back.
  if (pName && *pName && FindFile(pDirectory, pName) && TestCmd(CmdDu)) {
    std::string Path = std::string(pDirectory) + "/" + pName;
    CmdResponse* pList = GetCmdResponse(CmdDu, nullptr, {Path.c_str()});
    if (pList) Free += atoll(pList->pText);
    FreeResponseList(pList);
  }
  return Free >= Needed;
}
