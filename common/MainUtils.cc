// MainUtils.cc - the environment, the host and user names, the tool
// directory and the spool root.
#include "common/MainUtils.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/KvaCommonUtils.h"
#include "common/MemMgr.h"
#include "common/SysCmd.h"

char* pToolPath = nullptr;

static const char* const DefaultSpoolRoot = "/var/spool/Brenn/kvxx";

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
  // The effective user's entry, read in process: no command runs per job.
  if (struct passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && pw->pw_name[0]) {
    char* pName = SaveStr("%s", pw->pw_name);
    CutAtLineEnd(pName);
    return pName;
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

// The directory of the program as argv[0] names it, links not resolved:
// its directory part when absolute; a bare name found in PATH gives that
// directory; otherwise the directory part joined to the working directory.
static std::string NamedToolDir(const char* pArgv0) {
  std::string Dir = StripFn(pArgv0);
  if (pArgv0[0] == '/') return Dir;
  // A bare name was started through PATH: its directory is the tool
  // directory, not the caller's working directory.
  if (*pArgv0 && !strchr(pArgv0, '/')) {
    std::string Found = FindInPath(pArgv0);
    if (!Found.empty()) return Found;
  }

  char Cwd[4096];
  if (!getcwd(Cwd, sizeof Cwd)) return "";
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
  if (Dir.empty()) return Base;
  if (Base == "/") return "/" + Dir;
  return Base + "/" + Dir;
}

char* GetToolPath(const char* pArgv0) {
  if (!pArgv0) return nullptr;
  std::string Dir = NamedToolDir(pArgv0);
  if (Dir.empty()) return nullptr;
  // The data lives beside the real program: a symbolic link to it (in
  // /usr/local/bin, say) is followed to the file it names.
  std::string Named = (Dir == "/" ? "" : Dir) + "/" + StripPath(pArgv0);
  char Real[PATH_MAX];
  struct stat St;
  if (realpath(Named.c_str(), Real) && stat(Real, &St) == 0 && S_ISREG(St.st_mode))
    return SaveStr("%s", DirPart(Real).c_str());
  return SaveStr("%s", Dir.c_str());
}

char* GetExeToolPath(const char* pArgv0) {
  char Exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", Exe, sizeof Exe - 1);
  if (n <= 0) return GetToolPath(pArgv0);
  Exe[n] = 0;
  return GetToolPath(Exe);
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

std::string ToolCfgValue(const char* pKey) {
  std::string Path = std::string(pToolPath && *pToolPath ? pToolPath : ".") + "/.kv_cfg";
  std::string Prefix = std::string(pKey) + "=", Value;
  UniqueFile f(OpenRegularFile(Path.c_str()));
  std::string Line;
  while (f && ReadWholeLine(f.get(), Line))
    for (const std::string& Word : SplitWords(Line, " \t\r\n,"))
      if (Word.size() > Prefix.size() && Word.compare(0, Prefix.size(), Prefix) == 0) Value = Word.substr(Prefix.size());
  return Value;
}

const char* GetSpoolRoot() {
  const char* pRoot = getenv("OstrelSpoolRoot");
  if (pRoot && *pRoot) return pRoot;
  // A relative directory would depend on where a job happens to run.
  static std::string Configured;
  Configured = ToolCfgValue("SpoolRoot");
  return Configured.size() > 1 && Configured[0] == '/' ? Configured.c_str() : DefaultSpoolRoot;
}
