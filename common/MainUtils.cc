// MainUtils.cc - error exits, the log file, the environment and the
// process-wide names.
#include "common/MainUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/KvaCommonUtils.h"
#include "common/MemMgr.h"
#include "common/SysCmd.h"

static char DefaultProgName[] = "kprkvxxtty";
char* pProgName = DefaultProgName;
char* pToolPath = nullptr;
unsigned char flLogging = 0;

static unsigned char flLogStarted;  // the log file was opened in this run

static const char* const DefaultSpoolRoot = "/var/spool/Brenn/kvxx";

// The formatted text as a string (no length limit).
static std::string FormatV(const char* pFormat, va_list Args) {
  if (!pFormat) return std::string();
  va_list Copy;
  va_copy(Copy, Args);
  int Len = vsnprintf(nullptr, 0, pFormat, Copy);
  va_end(Copy);
  if (Len <= 0) return std::string();
  std::string Out(size_t(Len) + 1, '\0');
  vsnprintf(&Out[0], Out.size(), pFormat, Args);
  Out.resize(size_t(Len));
  return Out;
}

static const char* ProgName() { return pProgName && *pProgName ? pProgName : DefaultProgName; }

void ErrorMsg(int Severity, int Status, const char* pFormat, ...) {
  if (Severity != 1 && Severity != 2) return;
  va_list Args;
  va_start(Args, pFormat);
  std::string Msg = FormatV(pFormat, Args);
  va_end(Args);
  if (Severity == 1) {
    fprintf(stderr, "WARNING: %s\n", Msg.c_str());
    return;
  }
  fprintf(stderr, "ERROR: %s\n", Msg.c_str());
  exit(Status);
}

void SysError(const char* pFormat, ...) {
  int Err = errno;
  va_list Args;
  va_start(Args, pFormat);
  std::string Msg = FormatV(pFormat, Args);
  va_end(Args);
  fprintf(stderr, "\n%s: %s : %s\n", ProgName(), Msg.c_str(), strerror(Err));
  exit(1);
}

void errormsg(const char* pFormat, ...) {
  va_list Args;
  va_start(Args, pFormat);
  std::string Msg = FormatV(pFormat, Args);
  va_end(Args);
  fprintf(stderr, "%s: %s\n", ProgName(), Msg.c_str());
}

const char* GetLogFileName() {
  static char LogName[512];
  const char* pName = strrchr(ProgName(), '/');
  pName = pName && pName[1] ? pName + 1 : ProgName();
  snprintf(LogName, sizeof LogName, "/tmp/%s.log", pName);
  return LogName;
}

int OpenLogFile() {
  // The first opening of a run starts the file afresh. A symbolic link is
  // never followed, and a new file is readable by its owner only. Only a
  // plain file is a log: a FIFO or device planted in /tmp must not block or
  // swallow the program's writes (O_NONBLOCK keeps the open itself from
  // waiting for a reader).
  int Flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (flLogStarted ? O_APPEND : O_TRUNC);
  int Fd = open(GetLogFileName(), Flags, 0600);
  struct stat St;
  if (Fd >= 0 && (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode))) {
    close(Fd);
    Fd = -1;
  }
  if (Fd < 0) {
    fprintf(stderr, "ERROR: couldn't open %s\n", GetLogFileName());
    return -1;
  }
  fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  if (!flLogStarted) {
    flLogStarted = 1;
    // Later writers append; O_TRUNC has done its work.
    fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_APPEND);
  }
  return Fd;
}

void PutLogMsg(const char* pFormat, ...) {
  if (!flLogging) return;
  va_list Args;
  va_start(Args, pFormat);
  std::string Msg = FormatV(pFormat, Args);
  va_end(Args);
  UniqueFd Log(OpenLogFile());
  if (Log.Get() < 0) return;
  const char* p = Msg.data();
  size_t Left = Msg.size();
  while (Left > 0) {
    ssize_t n = write(Log.Get(), p, Left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    Left -= size_t(n);
  }
}

char* GetEnv(const char* pName) {
  if (!pName) return nullptr;
  const char* pValue = getenv(pName);
  return pValue ? SaveStr("%s", pValue) : nullptr;
}

// Cuts p at the first CR or LF.
static void CutAtLineEnd(char* p) {
  if (p) p[strcspn(p, "\r\n")] = 0;
}

char* GetHostname() {
  char Name[257] = "";
  if (gethostname(Name, 256) != 0) Name[0] = 0;
  Name[256] = 0;
  CutAtLineEnd(Name);
  return SaveStr("%s", Name);
}

char* GetUserName() {
  if (TestCmd(CmdWhoami)) {
    CmdResponse* pLines = GetCmdResponse(CmdWhoami, nullptr, {});
    if (pLines && pLines->pText[0]) {
      char* pName = SaveStr("%s", pLines->pText);
      FreeResponseList(pLines);
      CutAtLineEnd(pName);
      return pName;
    }
    FreeResponseList(pLines);
  }
  uid_t Uid = getuid();
  if (Uid == 0) return SaveStr("root");
  return SaveStr("User ID:  %d", int(Uid));
}

// The directory above Dir ("/" stays "/").
static std::string ParentDir(const std::string& Dir) {
  size_t Slash = Dir.find_last_of('/');
  if (Slash == std::string::npos || Slash == 0) return "/";
  return Dir.substr(0, Slash);
}

// The absolute directory of PATH that holds the executable file pName, as
// the shell found it; "" when none does.
static std::string FindInPath(const char* pName) {
  const char* pPath = getenv("PATH");
  if (!pPath) return "";
  std::string List = pPath;
  size_t Start = 0;
  while (Start <= List.size()) {
    size_t End = List.find(':', Start);
    if (End == std::string::npos) End = List.size();
    std::string Dir = List.substr(Start, End - Start);
    Start = End + 1;
    if (Dir.empty() || Dir[0] != '/') continue;
    std::string File = Dir + "/" + pName;
    struct stat St;
    if (stat(File.c_str(), &St) == 0 && S_ISREG(St.st_mode) && access(File.c_str(), X_OK) == 0) {
      while (Dir.size() > 1 && Dir.back() == '/') Dir.pop_back();
      return Dir;
    }
  }
  return "";
}

char* GetToolPath(const char* pArgv0) {
  if (!pArgv0) return nullptr;
  std::string Dir = StripFn(pArgv0);
  if (pArgv0[0] == '/') return SaveStr("%s", Dir.c_str());
  // A bare name was started through PATH: its directory is the tool
  // directory, not the caller's working directory.
  if (*pArgv0 && !strchr(pArgv0, '/')) {
    std::string Found = FindInPath(pArgv0);
    if (!Found.empty()) return SaveStr("%s", Found.c_str());
  }

  char Cwd[4096];
  if (!getcwd(Cwd, sizeof Cwd)) return nullptr;
  std::string Base = Cwd;
  // Leading "./" stay in the current directory, leading "../" climb; what
  // remains is joined below.
  for (;;) {
    if (Dir == "." || Dir == "./") {
      Dir.clear();
    } else if (Dir.compare(0, 2, "./") == 0) {
      Dir.erase(0, 2);
    } else if (Dir == ".." || Dir == "../") {
      Base = ParentDir(Base);
      Dir.clear();
    } else if (Dir.compare(0, 3, "../") == 0) {
      Base = ParentDir(Base);
      Dir.erase(0, 3);
    } else {
      break;
    }
  }
  while (!Dir.empty() && Dir.back() == '/') Dir.pop_back();
  if (Dir.empty()) return SaveStr("%s", Base.c_str());
  if (Base == "/") return SaveStr("/%s", Dir.c_str());
  return SaveStr("%s/%s", Base.c_str(), Dir.c_str());
}

char* Gets(char* pBuffer, int Size) {
  if (!pBuffer || Size < 1) return nullptr;
  int n = 0;
  int c = 0;
  while (n < Size - 1) {
    c = getchar();
    if (c == EOF || c == 0xFF || c == '\n') break;
    pBuffer[n++] = char(c);
  }
  pBuffer[n] = 0;
  if (n == 0 && (c == EOF || c == 0xFF)) return nullptr;
  return pBuffer;
}

const char* GetSpoolRoot() {
  const char* pRoot = getenv("OstrelSpoolRoot");
  return pRoot && *pRoot ? pRoot : DefaultSpoolRoot;
}
