// KvaCommonUtils.cc - paths, files, line reading and length units. Files are
// created, moved and removed with system calls, so no file name can ever be
// read as a command.
#include "common/KvaCommonUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/MemMgr.h"
#include "common/utils.h"

// ------------------------------------------------------------------- paths
constexpr int StripBufSize = 128;

// Copies the first Len bytes of p into Buf, cut to the buffer.
static char* FillStripBuf(char* pBuf, const char* p, size_t Len) {
  if (Len > StripBufSize - 1) Len = StripBufSize - 1;
  memcpy(pBuf, p, Len);
  pBuf[Len] = 0;
  return pBuf;
}

std::string DirPart(const std::string& Path) {
  size_t Slash = Path.find_last_of('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

static std::string LastPart(const std::string& Path) {
  size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// pDirectory/pName, or pDirectory alone when pName is null.
static std::string JoinPath(const char* pDirectory, const char* pName) {
  std::string Path = pDirectory ? pDirectory : "";
  if (pName) {
    if (!Path.empty() && Path.back() != '/') Path += '/';
    Path += pName;
  }
  return Path;
}

char* StripPath(const char* pPath) {
  static char Buf[StripBufSize];
  if (!pPath) pPath = "";
  const char* p = strrchr(pPath, '/');
  p = p ? p + 1 : pPath;
  return FillStripBuf(Buf, p, strlen(p));
}

char* StripFn(const char* pPath) {
  static char Buf[StripBufSize];
  std::string Dir = DirPart(pPath ? pPath : "");
  return FillStripBuf(Buf, Dir.c_str(), Dir.size());
}

char* StripExt(const char* pName) {
  static char Buf[StripBufSize];
  if (!pName) pName = "";
  return FillStripBuf(Buf, pName, strcspn(pName, "."));
}

char* StripPathExt(const char* pPath) {
  static char Buf[StripBufSize];
  if (!pPath) pPath = "";
  const char* p = strrchr(pPath, '/');
  p = p ? p + 1 : pPath;
  return FillStripBuf(Buf, p, strcspn(p, "."));
}

char* FindExistingPath(const char* pPath, int* pSame) {
  if (pSame) *pSame = 0;
  if (!pPath) return nullptr;
  std::string Path = *pPath ? pPath : ".";
  struct stat St;
  for (int Whole = 1;; Whole = 0) {
    if (stat(Path.c_str(), &St) == 0) {
      if (pSame) *pSame = Whole;
      break;
    }
    std::string Up = DirPart(Path);
    if (Up == Path) break;
    Path = Up;
  }
  return SaveStr("%s", Path.c_str());
}

// ------------------------------------------------------------------- files
FILE* OpenFile(FILE* Stream, const char* pPath, const char* pMode, int Report) {
  if (Stream) fclose(Stream);
  FILE* f = pPath && pMode ? fopen(pPath, pMode) : nullptr;
  if (f) return f;
  if (Report == 1) fprintf(stderr, "ERROR: can't open file, %s\n", pPath ? pPath : "");
  if (Report == 2) SysError("can't open file, %s", pPath ? pPath : "");
  return nullptr;
}

// 1 when Name is an entry of the directory Dir.
static int HasEntry(const std::string& Dir, const std::string& Name) {
  if (Name.empty()) return 0;
  DIR* d = opendir(Dir.empty() ? "/" : Dir.c_str());
  if (!d) return 0;
  int Found = 0;
  while (struct dirent* e = readdir(d)) {
    if (Name == e->d_name) {
      Found = 1;
      break;
    }
  }
  closedir(d);
  return Found;
}

int FindFile(const char* pDirectory, const char* pName) {
  std::string Path;
  if (!pDirectory) {
    Path = pName ? pName : "";
  } else if (!pName || !*pName || strchr(pName, '/')) {
    Path = JoinPath(pDirectory, pName && *pName ? pName : nullptr);
  } else {
    return HasEntry(pDirectory, pName);
  }
  if (Path.empty()) return 0;
  return HasEntry(DirPart(Path), LastPart(Path));
}

char* GetDirFileList(const char* pDirectory) {
  if (!pDirectory) return nullptr;
  DIR* d = opendir(pDirectory);
  if (!d) return nullptr;
  std::string List;
  while (struct dirent* e = readdir(d)) {
    List += ' ';
    List += e->d_name;
  }
  closedir(d);
  List += ' ';
  return SaveStr("%s", List.c_str());
}

char* FileSearch(const char* pPath, const char* pText, int Report) {
  static char Line[512];
  UniqueFile f(OpenFile(nullptr, pPath, "r", Report));
  if (!f) return nullptr;
  while (fgets(Line, sizeof Line, f.get()))
    if (!pText || strstr(Line, pText)) return Line;
  return nullptr;
}

long GetFileSize(const char* pPath) {
  struct stat St;
  if (!pPath || stat(pPath, &St) != 0) return 0;
  return long(St.st_size);
}

// ---------------------------------------------------------- line reading
char InputLine[InputLineSize];
int InputLineLen;
char InputFileName[256];
int InputFileStatus = 1;
long SavedFileSize;

static FILE* pInputFile;

void CloseInputFile() {
  if (pInputFile) fclose(pInputFile);
  pInputFile = nullptr;
  InputFileStatus = 1;
}

FILE* OpenRegularFile(const char* pPath) {
  if (!pPath) return nullptr;
  // O_NONBLOCK: opening a FIFO must not wait for a writer before it can be
  // refused.
  UniqueFd Fd(open(pPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (Fd.Get() < 0) return nullptr;
  struct stat St;
  if (fstat(Fd.Get(), &St) != 0 || !S_ISREG(St.st_mode)) {
    ErrorMsg(1, 0, "%s is not a regular file; it is not read", pPath);
    errno = EINVAL;
    return nullptr;
  }
  fcntl(Fd.Get(), F_SETFL, fcntl(Fd.Get(), F_GETFL) & ~O_NONBLOCK);
  FILE* f = fdopen(Fd.Get(), "rb");
  if (f) Fd.Release();
  return f;
}

int OpenInputFile(const char* pPath, int Report) {
  CloseInputFile();
  snprintf(InputFileName, sizeof InputFileName, "%s", pPath ? pPath : "");
  pInputFile = OpenRegularFile(pPath);
  if (pInputFile) {
    InputFileStatus = 0;
    return 1;
  }
  InputFileStatus = 2;
  InputLine[0] = 0;
  InputLineLen = 0;
  ErrorMsg(Report, 0, "can't open file, %s", pPath ? pPath : "");
  return 0;
}

// Reads one line, or the next 510 characters of a longer one, with its line
// feed, into p (Room bytes with the NUL). Returns the bytes stored.
static int ReadLinePart(char* p, int Room) {
  int n = 0;
  int c;
  while (n < Room - 1 && (c = getc(pInputFile)) != EOF) {
    p[n++] = char(c);
    if (c == '\n') break;
    if (n == 510) {
      // A line of exactly 510 characters keeps its line feed.
      c = getc(pInputFile);
      if (c == '\n' && n < Room - 1)
        p[n++] = char(c);
      else if (c != EOF)
        ungetc(c, pInputFile);
      break;
    }
  }
  p[n] = 0;
  return n;
}

int GetFileLine() {
  InputLine[0] = 0;
  InputLineLen = 0;
  if (!pInputFile || InputFileStatus != 0) return 0;
  // A line that ends in backslash-newline takes the next one, while the
  // buffer has room.
  while (InputLineLen < InputLineSize - 1) {
    int n = ReadLinePart(InputLine + InputLineLen, InputLineSize - InputLineLen);
    if (n == 0) break;
    InputLineLen += n;
    if (InputLineLen < 2 || InputLine[InputLineLen - 1] != '\n' || InputLine[InputLineLen - 2] != '\\') break;
  }
  if (InputLineLen == 0) {
    CloseInputFile();
    return 0;
  }
  return 1;
}

int GetFileContent(const char* pDirectory, const char* pName) {
  InputLine[0] = 0;
  InputLineLen = 0;
  std::string Path = JoinPath(pDirectory, pName);
  UniqueFile f(OpenRegularFile(Path.c_str()));
  if (!f) return 0;
  InputLineLen = int(fread(InputLine, 1, InputLineSize - 1, f.get()));
  InputLine[InputLineLen] = 0;
  return 1;
}

char* GetSavedFileContent(const char* pDirectory, const char* pName) {
  SavedFileSize = 0;
  std::string Path = JoinPath(pDirectory, pName);
  UniqueFile f(OpenRegularFile(Path.c_str()));
  if (!f) return nullptr;
  std::string Content;
  char Buf[8192];
  size_t n;
  while ((n = fread(Buf, 1, sizeof Buf, f.get())) > 0) Content.append(Buf, n);
  if (Content.empty()) return nullptr;
  char* p = static_cast<char*>(GetMem(Content.size() + 1));
  if (!p) {
    ErrorMsg(1, 0, "Unable to allocate memory");
    return nullptr;
  }
  memcpy(p, Content.data(), Content.size());
  SavedFileSize = long(Content.size());
  return p;
}

int CreateTextFile(const char* pPath, const char* pMode, int Permissions, const char* pFormat, ...) {
  FILE* f = pPath && pMode ? fopen(pPath, pMode) : nullptr;
  if (!f) {
    fprintf(stderr, "ERROR: couldn't open %s\n", pPath ? pPath : "");
    return 0;
  }
  UniqueFile Closer(f);
  if (pFormat) {
    va_list Args;
    va_start(Args, pFormat);
    vfprintf(f, pFormat, Args);
    va_end(Args);
  }
  if (Permissions) fchmod(fileno(f), mode_t(Permissions));
  return fclose(Closer.release()) == 0;
}

// mkdir -p: creates every missing directory of Path. 1 when it exists after.
static int MakeDirs(const std::string& Path) {
  struct stat St;
  if (Path.empty()) return 0;
  if (stat(Path.c_str(), &St) == 0) return S_ISDIR(St.st_mode);
  std::string Up = DirPart(Path);
  if (Up != Path && !MakeDirs(Up)) return 0;
  if (mkdir(Path.c_str(), 0777) == 0 || errno == EEXIST)
    return stat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
  return 0;
}

// A user or group given by name or number; -1 when unknown.
static long LookUpId(const char* pName, int IsGroup) {
  char* pEnd = nullptr;
  long Id = strtol(pName, &pEnd, 10);
  if (pEnd != pName && !*pEnd && Id >= 0) return Id;
  if (IsGroup) {
    struct group* g = getgrnam(pName);
    return g ? long(g->gr_gid) : -1;
  }
  struct passwd* u = getpwnam(pName);
  return u ? long(u->pw_uid) : -1;
}

int CreateFile(const char* pPath, const char* pName, const char* pMode, const char* pOwner,
               const char* pGroup) {
  if (!pPath || !*pPath) return 0;
  if (!MakeDirs(pPath)) return 0;
  std::string Target = JoinPath(pPath, pName && *pName ? pName : nullptr);
  int Ok = 1;
  // touch: create when missing, else update its times.
  if (pName && *pName) {
    int Fd = open(Target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (Fd < 0) return 0;
    close(Fd);
  }
  utimensat(AT_FDCWD, Target.c_str(), nullptr, 0);
  if (pMode && *pMode) {
    char* pEnd = nullptr;
    long Mode = strtol(pMode, &pEnd, 8);
    if (*pEnd || Mode < 0 || Mode > 07777 || chmod(Target.c_str(), mode_t(Mode)) != 0) Ok = 0;
  }
  if (pOwner && *pOwner) {
    long Uid = LookUpId(pOwner, 0);
    if (Uid < 0 || chown(Target.c_str(), uid_t(Uid), gid_t(-1)) != 0) Ok = 0;
  }
  if (pGroup && *pGroup) {
    long Gid = LookUpId(pGroup, 1);
    if (Gid < 0 || chown(Target.c_str(), uid_t(-1), gid_t(Gid)) != 0) Ok = 0;
  }
  return Ok;
}

// rm -rf of one path: directories are emptied first; links are removed, not
// followed. 1 when nothing is left.
static int RemoveTree(const std::string& Path) {
  struct stat St;
  if (lstat(Path.c_str(), &St) != 0) return errno == ENOENT;
  if (!S_ISDIR(St.st_mode)) return unlink(Path.c_str()) == 0 || errno == ENOENT;
  if (DIR* d = opendir(Path.c_str())) {
    while (struct dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      RemoveTree(Path + "/" + e->d_name);
    }
    closedir(d);
  }
  return rmdir(Path.c_str()) == 0 || errno == ENOENT;
}

int DeleteFile(const char* pDirectory, const char* pName) {
  if (!pDirectory || !*pDirectory) return 0;
  std::string Path = JoinPath(pDirectory, pName);
  struct stat St;
  if (lstat(Path.c_str(), &St) != 0) return 1;
  return RemoveTree(Path);
}

// Copies a regular file to a new place with its permission bits (the move
// between file systems). 1 on success; a partial target is removed.
static int CopyFileContent(const std::string& From, const std::string& To, mode_t Mode) {
  UniqueFd In(open(From.c_str(), O_RDONLY | O_CLOEXEC));
  if (In.Get() < 0) return 0;
  unlink(To.c_str());
  UniqueFd Out(open(To.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode & 07777));
  if (Out.Get() < 0) return 0;
  char Buf[65536];
  ssize_t n;
  int Ok = 1;
  while (Ok && (n = read(In.Get(), Buf, sizeof Buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      Ok = 0;
      break;
    }
    for (ssize_t Done = 0; Ok && Done < n;) {
      ssize_t w = write(Out.Get(), Buf + Done, size_t(n - Done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        Ok = 0;
      else
        Done += w;
    }
  }
  if (close(Out.Release()) != 0) Ok = 0;
  if (!Ok) unlink(To.c_str());
  return Ok;
}

int RenameFile(const char* pDirectory, const char* pFrom, const char* pTo) {
  if (!pFrom || !pTo) return 0;
  std::string From = pDirectory ? JoinPath(pDirectory, pFrom) : pFrom;
  std::string To = pDirectory ? JoinPath(pDirectory, pTo) : pTo;
  struct stat St;
  if (lstat(From.c_str(), &St) != 0) return 0;
  // A target that is a directory receives the source inside it, as mv does.
  struct stat ToSt;
  if (stat(To.c_str(), &ToSt) == 0 && S_ISDIR(ToSt.st_mode) && !S_ISDIR(St.st_mode))
    To = JoinPath(To.c_str(), LastPart(From).c_str());
  if (rename(From.c_str(), To.c_str()) == 0) return 1;
  if (errno != EXDEV || !S_ISREG(St.st_mode)) return 0;
  return CopyFileContent(From, To, St.st_mode) && unlink(From.c_str()) == 0;
}

// ------------------------------------------------------------------- units
double CvtFloatFormat(double Value, int From, int To) {
  static const double PerInch[] = {1.0, 2.54, 72.0};
  if (From == To || From < 0 || To < 0 || From > 2 || To > 2) return Value;
  return Value / PerInch[From] * PerInch[To];
}

bool ReadWholeLine(FILE* f, std::string& Line) {
  Line.clear();
  if (!f) return false;
  int c;
  while ((c = getc(f)) != EOF) {
    if (c == '\n') return true;
    Line += static_cast<char>(c);
  }
  return !Line.empty();
}

// ------------------------------------------------------- locks, job files

std::string LockHolder(int Fd) {
  struct stat St;
  if (fstat(Fd, &St) != 0) return std::string();
  UniqueFile f(fopen("/proc/locks", "r"));
  if (!f) return std::string();
  char Line[256];
  while (fgets(Line, sizeof Line, f.get())) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line
    // has "->" after the number and holds nothing.
    char Kind[16], Mode[16], Access[16];
    int Pid = 0;
    unsigned Major = 0, Minor = 0;
    unsigned long long Ino = 0;
    const char* p = strchr(Line, ':');
    if (!p || strstr(Line, "->")) continue;
    if (sscanf(p + 1, "%15s %15s %15s %d %x:%x:%llu", Kind, Mode, Access, &Pid, &Major, &Minor, &Ino) != 7)
      continue;
    if (Ino != St.st_ino || Major != major(St.st_dev) || Minor != minor(St.st_dev) || Pid <= 0) continue;
    std::string Holder = "process " + std::to_string(Pid);
    struct stat Proc;
    std::string ProcDir = "/proc/" + std::to_string(Pid);
    if (stat(ProcDir.c_str(), &Proc) == 0)
      if (struct passwd* pw = getpwuid(Proc.st_uid)) Holder += std::string(" of user ") + pw->pw_name;
    return Holder;
  }
  return std::string();
}

int WaitForLock(int Fd, int Op, int Seconds) {
  // Tenths of a second, so that a short hold costs little.
  for (int Tenth = 0;; Tenth++) {
    if (flock(Fd, Op | LOCK_NB) == 0) return 1;
    if (errno != EWOULDBLOCK && errno != EINTR) return 0;
    if (Tenth >= Seconds * 10) {
      errno = EWOULDBLOCK;
      return 0;
    }
    usleep(100000);
  }
}

// The descriptors that hold the marks of this process's job files.
struct JobFileMark {
  std::string Path;
  int Fd;
};
static std::vector<JobFileMark> JobFileMarks;

int MarkJobFile(int Fd, const char* pPath) {
  if (Fd < 0 || !pPath) return 0;
  while (flock(Fd, LOCK_EX) != 0)
    if (errno != EINTR) return 0;
  // A cleaner that locked it between its creation and this lock has
  // removed it: the name is free again.
  struct stat St;
  if (fstat(Fd, &St) != 0 || St.st_nlink == 0) return 0;
  // The lock lives with this descriptor until the file goes.
  int Kept = fcntl(Fd, F_DUPFD_CLOEXEC, 0);
  if (Kept >= 0) JobFileMarks.push_back({pPath, Kept});
  return 1;
}

void UnmarkJobFile(const char* pPath) {
  if (!pPath) return;
  for (size_t i = JobFileMarks.size(); i-- > 0;) {
    if (JobFileMarks[i].Path != pPath) continue;
    close(JobFileMarks[i].Fd);
    JobFileMarks.erase(JobFileMarks.begin() + static_cast<long>(i));
  }
}

// Removes the files of the directory Fd (not through links), then the
// directory's entry pName in Parent.
static void RemoveJobDirectory(int Parent, const char* pName, int Fd) {
  DIR* d = fdopendir(dup(Fd));
  if (d) {
    while (struct dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlinkat(dirfd(d), e->d_name, 0);
    closedir(d);
  }
  unlinkat(Parent, pName, AT_REMOVEDIR);
}

int RemoveStaleJobFiles(const char* pDir, int (*IsJobFile)(const char* pName)) {
  if (!pDir || !IsJobFile) return 0;
  DIR* d = opendir(pDir);
  if (!d) return 0;
  // Root and the directory's owner may remove any file of the (sticky)
  // directory, other users their own.
  struct stat Dir;
  bool AnyOwner = geteuid() == 0 || (fstat(dirfd(d), &Dir) == 0 && Dir.st_uid == geteuid());
  int Removed = 0;
  while (struct dirent* e = readdir(d)) {
    if (!IsJobFile(e->d_name)) continue;
    struct stat St, Now;
    if (fstatat(dirfd(d), e->d_name, &St, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (St.st_uid != geteuid() && !AnyOwner) continue;
    if (!S_ISREG(St.st_mode) && !S_ISDIR(St.st_mode)) continue;
    UniqueFd Fd(openat(dirfd(d), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // A live job holds its lock; the entry must still be the file locked.
    if (Fd.Get() < 0 || flock(Fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (fstat(Fd.Get(), &Now) != 0 || Now.st_ino != St.st_ino || Now.st_dev != St.st_dev) continue;
    if (S_ISDIR(Now.st_mode))
      RemoveJobDirectory(dirfd(d), e->d_name, Fd.Get());
    else
      unlinkat(dirfd(d), e->d_name, 0);
    Removed++;
  }
  closedir(d);
  return Removed;
}
