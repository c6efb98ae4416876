// TestUtil.h - fixtures shared by the unit tests: a temporary directory that
// goes away even when an assertion fails, file helpers and stream capture.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

// A fresh directory below $TMPDIR (or /tmp), removed with its contents.
struct TempDir {
  std::string Path;
  TempDir() {
    const char* pBase = getenv("TMPDIR");
    std::string Tmpl = std::string(pBase && *pBase ? pBase : "/tmp") + "/kvtest.XXXXXX";
    char* p = mkdtemp(&Tmpl[0]);
    if (p) Path = p;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    if (!Path.empty()) RemoveTree(Path);
  }
  std::string operator/(const std::string& Name) const { return Path + "/" + Name; }

  static void RemoveTree(const std::string& Dir) {
    struct stat St;
    if (lstat(Dir.c_str(), &St) != 0) return;
    if (S_ISDIR(St.st_mode)) {
      if (DIR* d = opendir(Dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
          std::string n = e->d_name;
          if (n != "." && n != "..") RemoveTree(Dir + "/" + n);
        }
        closedir(d);
      }
      rmdir(Dir.c_str());
    } else {
      unlink(Dir.c_str());
    }
  }
};

// Writes Text to Path (creating parents is the caller's business).
inline bool WriteFile(const std::string& Path, const std::string& Text) {
  FILE* f = fopen(Path.c_str(), "wb");
  if (!f) return false;
  bool Ok = fwrite(Text.data(), 1, Text.size(), f) == Text.size();
  return fclose(f) == 0 && Ok;
}

// The whole file, or "" when it cannot be read.
inline std::string ReadFile(const std::string& Path) {
  std::string Out;
  FILE* f = fopen(Path.c_str(), "rb");
  if (!f) return Out;
  char Buf[8192];
  size_t n;
  while ((n = fread(Buf, 1, sizeof Buf, f)) > 0) Out.append(Buf, n);
  fclose(f);
  return Out;
}

inline bool FileExists(const std::string& Path) {
  struct stat St;
  return lstat(Path.c_str(), &St) == 0;
}

// Captures what the code under test writes to stdout or stderr (the C
// streams and the descriptor alike): CaptureStderr c; ...; c.Text().
struct CaptureFd {
  int Fd;
  FILE* Stream;
  int Saved = -1;
  std::string File;
  CaptureFd(int fd, FILE* stream) : Fd(fd), Stream(stream) {
    char Tmpl[] = "/tmp/kvcap.XXXXXX";
    int t = mkstemp(Tmpl);
    if (t < 0) return;
    File = Tmpl;
    fflush(Stream);
    Saved = dup(Fd);
    dup2(t, Fd);
    close(t);
  }
  CaptureFd(const CaptureFd&) = delete;
  CaptureFd& operator=(const CaptureFd&) = delete;
  // Restores the stream and returns everything written since the start.
  std::string Text() {
    Restore();
    return ReadFile(File);
  }
  void Restore() {
    if (Saved < 0) return;
    fflush(Stream);
    dup2(Saved, Fd);
    close(Saved);
    Saved = -1;
  }
  ~CaptureFd() {
    Restore();
    if (!File.empty()) unlink(File.c_str());
  }
};
struct CaptureStderr : CaptureFd {
  CaptureStderr() : CaptureFd(2, stderr) {}
};
struct CaptureStdout : CaptureFd {
  CaptureStdout() : CaptureFd(1, stdout) {}
};

// Feeds Text to the code under test as its standard input until destroyed.
struct FeedStdin {
  int Saved = -1;
  std::string File;
  explicit FeedStdin(const std::string& Text) {
    char Tmpl[] = "/tmp/kvin.XXXXXX";
    int t = mkstemp(Tmpl);
    if (t < 0) return;
    File = Tmpl;
    if (write(t, Text.data(), Text.size()) < 0) {}
    lseek(t, 0, SEEK_SET);
    Saved = dup(0);
    // Drop what stdio buffered from the previous input, so the code under
    // test reads exactly Text.
    __fpurge(stdin);
    dup2(t, 0);
    close(t);
    clearerr(stdin);
  }
  FeedStdin(const FeedStdin&) = delete;
  FeedStdin& operator=(const FeedStdin&) = delete;
  ~FeedStdin() {
    if (Saved >= 0) {
      __fpurge(stdin);
      dup2(Saved, 0);
      close(Saved);
      clearerr(stdin);
    }
    if (!File.empty()) unlink(File.c_str());
  }
};

// Paths of the source tree and the build tree (set by the build).
inline std::string SourcePath(const std::string& Rel) { return std::string(KV_SOURCE_DIR) + "/" + Rel; }
inline std::string BinaryPath(const std::string& Rel) { return std::string(KV_BINARY_DIR) + "/" + Rel; }
