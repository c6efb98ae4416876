// text_bench.cc - throughput and peak memory of the program's text-to-
// PostScript converter (ascii_print) against enscript and a2ps on the same
// generated text. Not a test: see README.md.
//
//   text_bench [-m MEGABYTES] [-l MEGABYTES] [-n RUNS] [-u] [-k]
//
// The corpus (default 24 MB) has lines of mixed length (empty to 2000
// characters), tabs, parentheses and backslashes, Latin-1 letters and a
// form feed now and then; a second corpus of a tenth of the size shows
// whether memory grows with the document. With -u ours reads the corpus
// written in UTF-8 (its Latin-1 letters as two bytes each), the peers the
// same text in Latin-1. Then the same words in very long lines (10,000 to
// 100,000 characters; -l, default 1 MB) against prose of the same size,
// ours and enscript's, in interleaved runs (at least 15). -k keeps the
// corpus files.
//
// Every converter runs in a new process writing to /dev/null (ours is this
// program started again with --convert FILE); the child's
// CPU time (user + system) and peak resident set come from wait4. Times are
// the median of RUNS (default 3) runs. Ratios are peer / ours: above 1
// means ours is faster or smaller.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/ascii_print.h"

namespace {

// A small deterministic generator, so every run sees the same corpus.
struct Rand {
  unsigned long long s;
  unsigned Next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>(s >> 33);
  }
  int Range(int Lo, int Hi) { return Lo + static_cast<int>(Next() % (Hi - Lo + 1)); }
};

// Writes about Bytes bytes of text to pPath, with LongLines lines of
// 10,000 to 100,000 characters. False on a write error.
bool MakeCorpus(const char* pPath, size_t Bytes, bool LongLines = false) {
  FILE* f = fopen(pPath, "wb");
  if (!f) return false;
  Rand r{12345};
  std::string Line;
  size_t Done = 0;
  while (Done < Bytes) {
    int k = r.Range(0, 99);
    int Len = LongLines ? r.Range(10000, 100000)
              : k < 40  ? r.Range(0, 40)
              : k < 80  ? r.Range(40, 96)
              : k < 95  ? r.Range(96, 200)
                        : r.Range(200, 2000);
    Line.clear();
    while (static_cast<int>(Line.size()) < Len) {
      int Word = r.Range(1, 10);
      for (int i = 0; i < Word; i++)
        Line += r.Range(0, 19) ? static_cast<char>('a' + r.Range(0, 25))
                               : static_cast<char>(0xe0 + r.Range(0, 31));
      int Sep = r.Range(0, 99);
      Line += Sep < 5 ? '\t' : Sep < 7 ? '(' : Sep < 8 ? '\\' : Sep < 9 ? ')' : ' ';
    }
    Line += '\n';
    if (r.Range(0, 199) == 0) Line += '\f';
    fwrite(Line.data(), 1, Line.size(), f);
    Done += Line.size();
  }
  return fclose(f) == 0;
}

// Writes the Latin-1 file pFrom again in UTF-8 as pTo. False on an error.
bool ToUtf8(const char* pFrom, const char* pTo) {
  FILE* In = fopen(pFrom, "rb");
  FILE* Out = In ? fopen(pTo, "wb") : nullptr;
  if (!Out) {
    if (In) fclose(In);
    return false;
  }
  std::vector<unsigned char> Buf(1 << 16);
  std::string Text;
  size_t n;
  while ((n = fread(Buf.data(), 1, Buf.size(), In)) > 0) {
    Text.clear();
    for (size_t i = 0; i < n; i++) {
      unsigned char c = Buf[i];
      if (c < 0x80) {
        Text += static_cast<char>(c);
      } else {
        Text += static_cast<char>(0xc0 | c >> 6);
        Text += static_cast<char>(0x80 | (c & 0x3f));
      }
    }
    fwrite(Text.data(), 1, Text.size(), Out);
  }
  bool Ok = !ferror(In);
  fclose(In);
  return fclose(Out) == 0 && Ok;
}

struct Sample {
  double Cpu;    // seconds, user + system
  double Wall;   // seconds
  long PeakKb;   // peak resident set
  int Status;    // exit status, -1 when it did not exit
};

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// Our converter, run in the child.
int RunOurs(const char* pCorpus) {
  TextParams P{};
  P.PageWidth = 612;
  P.PageHeight = 792;
  P.LeftMargin = P.TopMargin = P.BottomMargin = P.RightMargin = 18;
  P.Rotation = 90;
  P.FontSize = 10;
  P.LineHeight = 10;
  P.TabWidth = 8;
  FILE* pOut = fopen("/dev/null", "w");
  if (!pOut) return 1;
  int Ok = AsciiPrintTo(pOut, pCorpus, "corpus", &P);
  return fclose(pOut) == 0 && Ok ? 0 : 1;
}

// One run of a converter: ours (Argv empty) or the peer command Argv.
Sample RunOnce(const std::vector<std::string>& Argv, const char* pCorpus) {
  double t0 = Now();
  pid_t Pid = fork();
  if (Pid == 0) {
    int Null = open("/dev/null", O_RDWR);
    dup2(Null, 0);
    dup2(Null, 1);
    std::vector<char*> a;
    // Ours runs in a fresh image of this program, so its memory is its own.
    if (Argv.empty()) {
      char Self[] = "/proc/self/exe", Opt[] = "--convert";
      char* Args[] = {Self, Opt, const_cast<char*>(pCorpus), nullptr};
      execv(Self, Args);
      _exit(127);
    }
    for (const auto& s : Argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    dup2(Null, 2);
    execvp(a[0], a.data());
    _exit(127);
  }
  Sample S{0, 0, 0, -1};
  int Status = 0;
  rusage Ru{};
  if (Pid < 0 || wait4(Pid, &Status, 0, &Ru) < 0) return S;
  S.Wall = Now() - t0;
  S.Cpu = Ru.ru_utime.tv_sec + Ru.ru_utime.tv_usec / 1e6 + Ru.ru_stime.tv_sec +
          Ru.ru_stime.tv_usec / 1e6;
  S.PeakKb = Ru.ru_maxrss;
  S.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return S;
}

struct Result {
  const char* Name;
  double Cpu, Wall;
  long PeakKb, SmallPeakKb;
  bool Ok;
};

// Median time of Runs runs on the large corpus; peak memory on both.
Result Measure(const char* pName, std::vector<std::string> Argv, const std::string& Large,
               const std::string& Small, int Runs) {
  auto With = [&](const std::string& File) {
    std::vector<std::string> a = Argv;
    if (!a.empty()) a.push_back(File);
    return a;
  };
  std::vector<double> Cpu, Wall;
  Result R{pName, 0, 0, 0, 0, true};
  for (int i = 0; i < Runs; i++) {
    Sample S = RunOnce(With(Large), Large.c_str());
    if (S.Status != 0) R.Ok = false;
    Cpu.push_back(S.Cpu);
    Wall.push_back(S.Wall);
    R.PeakKb = std::max(R.PeakKb, S.PeakKb);
  }
  std::sort(Cpu.begin(), Cpu.end());
  std::sort(Wall.begin(), Wall.end());
  R.Cpu = Cpu[Cpu.size() / 2];
  R.Wall = Wall[Wall.size() / 2];
  Sample S = RunOnce(With(Small), Small.c_str());
  if (S.Status != 0) R.Ok = false;
  R.SmallPeakKb = S.PeakKb;
  return R;
}

// Long lines against prose of the same size, ours and enscript's, runs
// interleaved so that a change of the machine's load touches all four.
// Prints the median CPU times and whether ours holds 3 times enscript's
// throughput on long lines.
void LongLines(const std::string& Dir, int Megabytes, int Runs, bool Keep) {
  std::string Long = Dir + "/long.txt", Prose = Dir + "/prose.txt";
  size_t Bytes = static_cast<size_t>(Megabytes) << 20;
  if (!MakeCorpus(Long.c_str(), Bytes, true) || !MakeCorpus(Prose.c_str(), Bytes)) {
    perror("corpus");
    return;
  }
  const std::vector<std::string> Enscript = {"enscript", "-q", "-B", "-p", "/dev/null"};
  struct Case {
    const char* Name;
    const std::string* pFile;
    bool Ours;
    std::vector<double> Cpu;
    bool Ok;
  } Cases[] = {{"ascii_print long", &Long, true, {}, true},
               {"enscript long", &Long, false, {}, true},
               {"ascii_print prose", &Prose, true, {}, true},
               {"enscript prose", &Prose, false, {}, true}};
  for (int i = 0; i < std::max(Runs, 15); i++)
    for (Case& c : Cases) {
      std::vector<std::string> Argv;
      if (!c.Ours) {
        Argv = Enscript;
        Argv.push_back(*c.pFile);
      }
      Sample S = RunOnce(Argv, c.pFile->c_str());
      c.Ok = c.Ok && S.Status == 0;
      c.Cpu.push_back(S.Cpu);
    }
  printf("\n%d MiB of long lines (10,000 to 100,000 characters) and of prose, median of %zu:\n",
         Megabytes, Cases[0].Cpu.size());
  double Median[4];
  for (int i = 0; i < 4; i++) {
    std::vector<double>& v = Cases[i].Cpu;
    std::sort(v.begin(), v.end());
    Median[i] = v[v.size() / 2];
    printf("  %-18s %8.2f ms cpu%s\n", Cases[i].Name, Median[i] * 1000,
           Cases[i].Ok ? "" : "  (FAILED)");
  }
  printf("  long lines: enscript / ours x%.2f (prose x%.2f); ours long / prose x%.2f\n",
         Median[1] / Median[0], Median[3] / Median[2], Median[0] / Median[2]);
  printf("goal: enscript throughput ratio on long lines >= 3: %s\n",
         Median[1] / Median[0] >= 3 ? "met" : "NOT met");
  if (Keep) return;
  unlink(Long.c_str());
  unlink(Prose.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--convert") == 0) return RunOurs(argv[2]);
  int Megabytes = 24, LongMegabytes = 1, Runs = 3;
  bool Keep = false, Utf8 = false;
  int c;
  while ((c = getopt(argc, argv, "m:l:n:uk")) != -1) {
    if (c == 'm') Megabytes = atoi(optarg);
    else if (c == 'l') LongMegabytes = atoi(optarg);
    else if (c == 'n') Runs = atoi(optarg);
    else if (c == 'u') Utf8 = true;
    else if (c == 'k') Keep = true;
    else {
      fprintf(stderr, "usage: text_bench [-m MEGABYTES] [-l MEGABYTES] [-n RUNS] [-u] [-k]\n");
      return 2;
    }
  }
  if (Megabytes < 1) Megabytes = 1;
  if (LongMegabytes < 1) LongMegabytes = 1;
  if (Runs < 1) Runs = 1;
  const char* pTmp = getenv("TMPDIR");
  std::string Dir = std::string(pTmp && *pTmp ? pTmp : "/tmp") + "/kvtextbench.XXXXXX";
  if (!mkdtemp(&Dir[0])) {
    perror("mkdtemp");
    return 1;
  }
  std::string Large = Dir + "/corpus.txt", Small = Dir + "/small.txt";
  size_t Bytes = static_cast<size_t>(Megabytes) << 20;
  if (!MakeCorpus(Large.c_str(), Bytes) || !MakeCorpus(Small.c_str(), Bytes / 10)) {
    perror("corpus");
    return 1;
  }
  // Ours reads the UTF-8 copies when asked to.
  std::string OursLarge = Large, OursSmall = Small;
  if (Utf8) {
    OursLarge = Dir + "/corpus-utf8.txt";
    OursSmall = Dir + "/small-utf8.txt";
    if (!ToUtf8(Large.c_str(), OursLarge.c_str()) || !ToUtf8(Small.c_str(), OursSmall.c_str())) {
      perror("UTF-8 corpus");
      return 1;
    }
  }
  struct stat St;
  stat(Large.c_str(), &St);
  double Mb = St.st_size / 1048576.0;
  printf("corpus: %.1f MiB (%s), small corpus %.1f MiB, median of %d runs\n", Mb,
         Large.c_str(), Mb / 10, Runs);
  if (Utf8 && stat(OursLarge.c_str(), &St) == 0)
    printf("ascii_print reads the same text in UTF-8: %.1f MiB (%s); MiB/s below count the Latin-1 size\n",
           St.st_size / 1048576.0, OursLarge.c_str());

  std::vector<Result> All;
  All.push_back(Measure(Utf8 ? "ascii_print (UTF-8)" : "ascii_print", {}, OursLarge, OursSmall, Runs));
  All.push_back(Measure("enscript", {"enscript", "-q", "-B", "-p", "/dev/null"}, Large, Small,
                        Runs));
  All.push_back(Measure("a2ps", {"a2ps", "-q", "-1", "-B", "--borders=no", "-o", "/dev/null"},
                        Large, Small, Runs));

  printf("\n%-20s %10s %10s %10s %12s %12s\n", "converter", "cpu s", "wall s", "MiB/s cpu",
         "peak KiB", "small KiB");
  for (const auto& r : All)
    printf("%-20s %10.3f %10.3f %10.1f %12ld %12ld%s\n", r.Name, r.Cpu, r.Wall,
           r.Cpu > 0 ? Mb / r.Cpu : 0.0, r.PeakKb, r.SmallPeakKb, r.Ok ? "" : "  (FAILED)");
  const Result& Ours = All[0];
  printf("\nratios (peer / ours; above 1: ours faster or smaller)\n");
  for (size_t i = 1; i < All.size(); i++)
    printf("  %-10s throughput x%.2f (cpu), x%.2f (wall); peak memory x%.2f\n", All[i].Name,
           All[i].Cpu / Ours.Cpu, All[i].Wall / Ours.Wall,
           static_cast<double>(All[i].PeakKb) / Ours.PeakKb);
  printf("ascii_print memory: %ld KiB on %.1f MiB, %ld KiB on %.1f MiB (growth %ld KiB)\n",
         Ours.SmallPeakKb, Mb / 10, Ours.PeakKb, Mb, Ours.PeakKb - Ours.SmallPeakKb);
  printf("goal: enscript throughput ratio >= 3: %s\n",
         All[1].Cpu / Ours.Cpu >= 3 ? "met" : "NOT met");

  LongLines(Dir, LongMegabytes, Runs, Keep);

  if (!Keep) {
    for (const std::string& f : {Large, Small, OursLarge, OursSmall}) unlink(f.c_str());
    rmdir(Dir.c_str());
  }
  return 0;
}
