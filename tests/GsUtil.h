// GsUtil.h - runs ghostscript over PostScript the tests produce: page count
// (nullpage device), text content (txtwrite), the box the marks of the pages
// fill (bbox) and the colour of a pixel of a rendering (ppmraw). Ghostscript is started by fork/exec with its output in
// a temporary file.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/TestUtil.h"

// True when gs can be run.
inline bool HaveGs() { return access("/usr/bin/gs", X_OK) == 0; }

// Runs gs -q -dSAFER -dBATCH -dNOPAUSE with Args; its standard output (and,
// with error output, standard error) becomes *pOut. Returns the exit status,
// -1 when gs could not be run.
inline int RunGs(const std::vector<std::string>& Args, std::string* pOut) {
  char Tmpl[] = "/tmp/kvgs.XXXXXX";
  int t = mkstemp(Tmpl);
  if (t < 0) return -1;
  std::vector<std::string> All = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
  All.insert(All.end(), Args.begin(), Args.end());
  std::vector<char*> Argv;
  for (auto& a : All) Argv.push_back(&a[0]);
  Argv.push_back(nullptr);
  pid_t Pid = fork();
  if (Pid == 0) {
    dup2(t, 1);
    dup2(t, 2);
    int n = open("/dev/null", O_RDONLY);
    dup2(n, 0);
    execv("/usr/bin/gs", Argv.data());
    _exit(127);
  }
  close(t);
  int Status = -1;
  if (Pid > 0) waitpid(Pid, &Status, 0);
  if (pOut) *pOut = ReadFile(Tmpl);
  unlink(Tmpl);
  if (Pid < 0 || !WIFEXITED(Status)) return -1;
  return WEXITSTATUS(Status);
}

// The number of pages ghostscript renders from the file, -1 when it reports
// an error (its output then goes to *pLog when given).
inline int GsPageCount(const std::string& PsPath, std::string* pLog = nullptr) {
  std::string Out;
  int rc = RunGs({"-sDEVICE=nullpage", PsPath, "-c",
                  "currentdevice getdeviceprops .dicttomark /PageCount get == quit"},
                 &Out);
  if (pLog) *pLog = Out;
  if (rc != 0) return -1;
  // The count is the last line; anything before it is output of the job.
  size_t End = Out.find_last_not_of("\n");
  if (End == std::string::npos) return -1;
  size_t Start = Out.find_last_of('\n', End);
  Start = Start == std::string::npos ? 0 : Start + 1;
  return atoi(Out.substr(Start, End - Start + 1).c_str());
}

// The text ghostscript finds on the pages (txtwrite), "" on error.
inline std::string GsText(const std::string& PsPath) {
  std::string Out;
  if (RunGs({"-sDEVICE=txtwrite", "-sOutputFile=-", PsPath}, &Out) != 0) return "";
  return Out;
}

// The box holding every mark of every page (bbox device, in points: left,
// bottom, right, top) into Box. False on error or when nothing is marked.
inline bool GsMarkedBox(const std::string& PsPath, double Box[4]) {
  std::string Out;
  if (RunGs({"-sDEVICE=bbox", PsPath}, &Out) != 0) return false;
  bool Found = false;
  for (size_t p = 0; (p = Out.find("%%HiResBoundingBox:", p)) != std::string::npos; p++) {
    double b[4];
    if (sscanf(Out.c_str() + p, "%%%%HiResBoundingBox: %lf %lf %lf %lf", &b[0], &b[1], &b[2], &b[3]) != 4) continue;
    // An empty page reports a box of nothing at the origin.
    if (b[2] <= b[0] || b[3] <= b[1]) continue;
    for (int i = 0; i < 4; i++)
      if (!Found || (i < 2 ? b[i] < Box[i] : b[i] > Box[i])) Box[i] = b[i];
    Found = true;
  }
  return Found;
}

// A page rendered at Dpi as binary PPM (P6) into *pPixels (3 bytes per
// pixel, rows top down); width and height come back. False on error.
inline bool GsRender(const std::string& PsPath, int Dpi, std::string* pPixels, int* pWidth,
                     int* pHeight) {
  TempDir Tmp;
  std::string Ppm = Tmp / "page.ppm";
  std::string Out;
  if (RunGs({"-sDEVICE=ppmraw", "-r" + std::to_string(Dpi), "-sOutputFile=" + Ppm,
             "-dLastPage=1", PsPath},
            &Out) != 0)
    return false;
  std::string Data = ReadFile(Ppm);
  // Ghostscript puts a comment line after the magic number.
  if (Data.compare(0, 4, "P6\n#") == 0) {
    size_t End = Data.find('\n', 3);
    if (End != std::string::npos) Data.erase(3, End - 2);
  }
  int w = 0, h = 0, Max = 0, Used = 0;
  if (sscanf(Data.c_str(), "P6 %d %d %d%n", &w, &h, &Max, &Used) != 3 || Max != 255) return false;
  Used++;  // the one white-space byte after the maximum
  if (Data.size() < Used + size_t(w) * h * 3) return false;
  *pPixels = Data.substr(Used, size_t(w) * h * 3);
  *pWidth = w;
  *pHeight = h;
  return true;
}

// The header the job stream puts in front of a text document, enough for
// ghostscript to read the document as a page description.
inline std::string TextJobHeader(int Width = 612, int Height = 792) {
  return "%!PS-Adobe-3.0\n%%Creator: kprkvxxtty\n%%Pages: (atend)\n%%BoundingBox: 0 0 " +
         std::to_string(Width) + " " + std::to_string(Height) + "\n%%EndProlog\n\n";
}
