// ppd_bench.cc - load time and peak memory of the program's PPD loader
// against libcups's ppdOpenFile, side by side, on the largest of the given
// PPD files and on a generated large PPD. Not a test: see README.md.
//
//   ppd_bench [-n RUNS] [-k LARGEST] [-g SAVE] FILE_OR_DIR...
//
// -g SAVE also writes the generated PPD to SAVE (for a profiler run).
//
// Time: median CPU time of RUNS loads in this process, the two loaders
// taking turns (ours: LoadPpdFile, the table released after each run and not
// timed; libcups: ppdOpenFile, ppdClose not timed), after one untimed
// warm-up load each. Memory: in a fresh child per
// loader, after a warm-up load of a small PPD (catalogues, locale), the peak
// resident set is reset and the growth of that peak during one load is
// reported. Ratios are libcups / ours: above 1 means ours is faster or
// smaller.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/MainUtils.h"
#include "driver/ParsePpd.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>

namespace {

// The warm-up file reaches every path a real load takes once per process
// (the banner copies of PageSize and InputSlot open the catalogue; the
// constraint code runs), so the measured load pays only for its own file.
const char* const TinyPpd =
    "*PPD-Adobe: \"4.3\"\n*ModelName: \"Tiny\"\n*OpenUI *Duplex/Duplex: PickOne\n*DefaultDuplex: None\n"
    "*Duplex None/Off: \"\"\n*Duplex DuplexNoTumble/On: \"<</Duplex true>>setpagedevice\"\n*CloseUI: *Duplex\n"
    "*OpenUI *PageSize/Page Size: PickOne\n*DefaultPageSize: A4\n"
    "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
    "*PageSize Letter/Letter: \"<</PageSize[612 792]>>setpagedevice\"\n*CloseUI: *PageSize\n"
    "*OpenUI *InputSlot/Paper Source: PickOne\n*DefaultInputSlot: Tray1\n"
    "*InputSlot Tray1/Tray 1: \"\"\n*InputSlot Manual/Manual: \"\"\n*CloseUI: *InputSlot\n"
    "*UIConstraints: *Duplex DuplexNoTumble *InputSlot Manual\n";

struct Loader {
  const char* Name;
  void (*Load)(const char* pPath);  // one load, kept until Release
  void (*Release)();
};

ppd_file_t* pCupsPpd = nullptr;
void CupsLoad(const char* pPath) { pCupsPpd = ppdOpenFile(pPath); }
void CupsRelease() {
  if (pCupsPpd) ppdClose(pCupsPpd);
  pCupsPpd = nullptr;
}
void OurLoad(const char* pPath) { LoadPpdFile(pPath); }
void OurRelease() { FreePpdTable(); }

const Loader Loaders[] = {{"ours", OurLoad, OurRelease}, {"libcups", CupsLoad, CupsRelease}};

// CPU seconds of this process: the machine may be busy with other work,
// and both loaders are single-threaded.
double Now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One load by l, timed; the release is not.
double TimeOneLoad(const Loader& l, const char* pPath) {
  double t0 = Now();
  l.Load(pPath);
  double t = Now() - t0;
  l.Release();
  return t;
}

// Median seconds of one load over Runs loads of each loader, taken in turns
// so that both see the same conditions.
void TimeLoads(const char* pPath, int Runs, double* pMedian) {
  std::vector<double> Times[2];
  for (int l = 0; l < 2; l++) TimeOneLoad(Loaders[l], pPath);
  for (int i = 0; i < Runs; i++)
    for (int l = 0; l < 2; l++) Times[l].push_back(TimeOneLoad(Loaders[l], pPath));
  for (int l = 0; l < 2; l++) {
    std::sort(Times[l].begin(), Times[l].end());
    pMedian[l] = Times[l][Times[l].size() / 2];
  }
}

// A "kB" field of /proc/self/status, or -1.
long StatusKb(const char* pField) {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char Line[256];
  long Kb = -1;
  size_t n = strlen(pField);
  while (fgets(Line, sizeof Line, f))
    if (strncmp(Line, pField, n) == 0 && Line[n] == ':') Kb = atol(Line + n + 1);
  fclose(f);
  return Kb;
}

// Growth of the peak resident set (KiB) during one load in a fresh child;
// -1 when it cannot be measured.
long PeakGrowthKb(const Loader& l, const char* pPath, const char* pTiny) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return -1;
  pid_t Pid = fork();
  if (Pid == 0) {
    close(Pipe[0]);
    l.Load(pTiny);
    l.Release();
    long Growth = -1;
    int Fd = open("/proc/self/clear_refs", O_WRONLY);
    if (Fd >= 0 && write(Fd, "5", 1) == 1) {
      long Base = StatusKb("VmRSS");
      l.Load(pPath);
      long Peak = StatusKb("VmHWM");
      if (Base >= 0 && Peak >= 0) Growth = Peak - Base;
    }
    if (write(Pipe[1], &Growth, sizeof Growth) != sizeof Growth) _exit(1);
    _exit(0);
  }
  close(Pipe[1]);
  long Growth = -1;
  if (Pid < 0 || read(Pipe[0], &Growth, sizeof Growth) != sizeof Growth) Growth = -1;
  close(Pipe[0]);
  if (Pid > 0) waitpid(Pid, nullptr, 0);
  return Growth;
}

// A large PPD: tens of groups, hundreds of PickOne items of dozens of
// options (a few Boolean), PageSize and InputSlot for the banner copies,
// installable options and thousands of constraints between choices.
std::string GenLargePpd() {
  const int GroupCnt = 40, ItemsPerGroup = 12, OptionsPerItem = 36, ConstraintCnt = 6000;
  std::string s =
      "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
      "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"LARGE.PPD\"\n"
      "*Manufacturer: \"Bench\"\n*Product: \"(Large)\"\n*ModelName: \"Bench Large\"\n"
      "*ShortNickName: \"Bench Large\"\n*NickName: \"Bench Large\"\n*PSVersion: \"(3010.000) 0\"\n"
      "*ColorDevice: True\n*DefaultColorSpace: CMYK\n*FileSystem: False\n*Throughput: \"40\"\n"
      "*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n";
  char Buf[512];
  s += "*OpenGroup: InstallableOptions/Installable Options\n";
  for (int i = 0; i < 10; i++) {
    snprintf(Buf, sizeof Buf,
             "*OpenUI *Inst%d/Installed unit %d: Boolean\n*DefaultInst%d: False\n"
             "*Inst%d True/Installed: \"\"\n*Inst%d False/Not Installed: \"\"\n*CloseUI: *Inst%d\n",
             i, i, i, i, i, i);
    s += Buf;
  }
  s += "*CloseGroup: InstallableOptions\n";
  s += "*OpenGroup: General/General\n*OpenUI *PageSize/Media Size: PickOne\n"
       "*OrderDependency: 10 AnySetup *PageSize\n*DefaultPageSize: S0\n";
  for (int i = 0; i < 30; i++) {
    snprintf(Buf, sizeof Buf, "*PageSize S%d/Size %d: \"<</PageSize[%d %d]/ImagingBBox null>>setpagedevice\"\n", i, i,
             300 + i, 400 + i);
    s += Buf;
  }
  s += "*CloseUI: *PageSize\n*OpenUI *InputSlot/Paper Source: PickOne\n"
       "*OrderDependency: 20 AnySetup *InputSlot\n*DefaultInputSlot: T0\n";
  for (int i = 0; i < 8; i++) {
    snprintf(Buf, sizeof Buf, "*InputSlot T%d/Tray %d: \"<</ManualFeed false /MediaPosition %d>>setpagedevice\"\n", i,
             i, i);
    s += Buf;
  }
  s += "*CloseUI: *InputSlot\n*CloseGroup: General\n";
  for (int g = 0; g < GroupCnt; g++) {
    snprintf(Buf, sizeof Buf, "*OpenGroup: Group%02d/Feature Group %d\n", g, g);
    s += Buf;
    for (int i = 0; i < ItemsPerGroup; i++) {
      int Item = g * ItemsPerGroup + i;
      bool Bool = Item % 10 == 9;
      snprintf(Buf, sizeof Buf,
               "*OpenUI *Opt%03d/Feature %d: %s\n*OrderDependency: %d AnySetup *Opt%03d\n"
               "*DefaultOpt%03d: %s\n",
               Item, Item, Bool ? "Boolean" : "PickOne", 30 + Item, Item, Item, Bool ? "False" : "C00");
      s += Buf;
      int Cnt = Bool ? 2 : OptionsPerItem;
      for (int o = 0; o < Cnt; o++) {
        if (Bool)
          snprintf(Buf, sizeof Buf, "*Opt%03d %s/%s: \"<</Feature%d %s>>setpagedevice\"\n", Item, o ? "False" : "True",
                   o ? "Off" : "On", Item, o ? "false" : "true");
        else if (o % 6 == 5)
          snprintf(Buf, sizeof Buf,
                   "*Opt%03d C%02d/Choice %d (of %d): \"\n  userdict /kvfeature%d known\n"
                   "  { /kvfeature%d %d def } if\n  <</Feature%d %d>> setpagedevice\"\n*End\n",
                   Item, o, o, Cnt, Item, Item, o, Item, o);
        else
          snprintf(Buf, sizeof Buf, "*Opt%03d C%02d/Choice %d of %d: \"<</Feature%d %d>>setpagedevice\"\n", Item, o, o,
                   Cnt, Item, o);
        s += Buf;
      }
      snprintf(Buf, sizeof Buf, "*CloseUI: *Opt%03d\n", Item);
      s += Buf;
    }
    snprintf(Buf, sizeof Buf, "*CloseGroup: Group%02d\n", g);
    s += Buf;
  }
  // Constraints between choices of PickOne items, both directions, and from
  // installable options onto paper sizes and features.
  unsigned Seed = 12345;
  auto Next = [&Seed](unsigned n) {
    Seed = Seed * 1103515245u + 12345u;
    return (Seed >> 16) % n;
  };
  const int ItemCnt = GroupCnt * ItemsPerGroup;
  for (int c = 0; c < ConstraintCnt / 2; c++) {
    int a = static_cast<int>(Next(ItemCnt)), b = static_cast<int>(Next(ItemCnt));
    if (a % 10 == 9 || b % 10 == 9 || a == b) continue;
    int oa = static_cast<int>(Next(OptionsPerItem)), ob = static_cast<int>(Next(OptionsPerItem));
    snprintf(Buf, sizeof Buf,
             "*UIConstraints: *Opt%03d C%02d *Opt%03d C%02d\n*UIConstraints: *Opt%03d C%02d *Opt%03d C%02d\n", a, oa, b,
             ob, b, ob, a, oa);
    s += Buf;
  }
  for (int i = 0; i < 10; i++) {
    for (int k = 0; k < 10; k++) {
      snprintf(Buf, sizeof Buf,
               "*UIConstraints: *Inst%d False *PageSize S%d\n*UIConstraints: *PageSize S%d *Inst%d False\n", i,
               (i * 3 + k) % 30, (i * 3 + k) % 30, i);
      s += Buf;
      snprintf(Buf, sizeof Buf, "*UIConstraints: *Inst%d False *Opt%03d C%02d\n", i,
               static_cast<int>(Next(ItemCnt / 10)) * 10, static_cast<int>(Next(OptionsPerItem)));
      s += Buf;
    }
  }
  s += "*% End of the generated file\n";
  return s;
}

// The given files and the *.ppd files of the given directories.
std::vector<std::string> CollectFiles(const std::vector<std::string>& Args) {
  std::vector<std::string> Files;
  for (const auto& a : Args) {
    struct stat St;
    if (stat(a.c_str(), &St) != 0) {
      fprintf(stderr, "ppd_bench: no such file: %s\n", a.c_str());
      continue;
    }
    if (!S_ISDIR(St.st_mode)) {
      Files.push_back(a);
      continue;
    }
    if (DIR* d = opendir(a.c_str())) {
      while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ppd") == 0) Files.push_back(a + "/" + n);
      }
      closedir(d);
    }
  }
  return Files;
}

long FileSize(const std::string& Path) {
  struct stat St;
  return stat(Path.c_str(), &St) == 0 ? static_cast<long>(St.st_size) : 0;
}

std::string TempFileWith(const std::string& Text, const char* pSuffix) {
  const char* pBase = getenv("TMPDIR");
  std::string Path = std::string(pBase && *pBase ? pBase : "/tmp") + "/ppd_bench.XXXXXX" + pSuffix;
  int Fd = mkstemps(&Path[0], static_cast<int>(strlen(pSuffix)));
  if (Fd < 0) return "";
  bool Ok = write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
  close(Fd);
  return Ok ? Path : "";
}

std::string Ratio(double Peer, double Ours) {
  if (Peer <= 0 || Ours <= 0) return "n/a";
  char Buf[32];
  snprintf(Buf, sizeof Buf, "%.2f", Peer / Ours);
  return Buf;
}

}  // namespace

int main(int argc, char** argv) {
  pProgName = const_cast<char*>("ppd_bench");
  pToolPath = GetToolPath(argv[0]);
  int Runs = 15, Largest = 5;
  const char* pSave = nullptr;
  std::vector<std::string> Args;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-n") == 0 && i + 1 < argc)
      Runs = std::max(1, atoi(argv[++i]));
    else if (strcmp(argv[i], "-k") == 0 && i + 1 < argc)
      Largest = std::max(0, atoi(argv[++i]));
    else if (strcmp(argv[i], "-g") == 0 && i + 1 < argc)
      pSave = argv[++i];
    else
      Args.push_back(argv[i]);
  }

  std::vector<std::string> Files = CollectFiles(Args);
  std::sort(Files.begin(), Files.end(),
            [](const std::string& a, const std::string& b) { return FileSize(a) > FileSize(b); });
  if (static_cast<int>(Files.size()) > Largest) Files.resize(static_cast<size_t>(Largest));
  std::string LargeText = GenLargePpd();
  std::string Large = TempFileWith(LargeText, ".ppd");
  if (pSave) {
    FILE* f = fopen(pSave, "wb");
    if (!f || fwrite(LargeText.data(), 1, LargeText.size(), f) != LargeText.size())
      fprintf(stderr, "ppd_bench: cannot write %s\n", pSave);
    if (f) fclose(f);
  }
  std::string Tiny = TempFileWith(TinyPpd, ".ppd");
  if (Large.empty() || Tiny.empty()) {
    fprintf(stderr, "ppd_bench: cannot write temporary files\n");
    return 1;
  }
  Files.push_back(Large);

  // The loader's warnings would drown the table.
  fflush(stderr);
  int SavedErr = dup(2);
  int Null = open("/dev/null", O_WRONLY);
  if (Null >= 0) dup2(Null, 2);

  printf("%-44s %9s %10s %10s %6s %10s %10s %6s\n", "file", "KiB", "ours ms", "cups ms", "time", "ours KiB", "cups KiB",
         "mem");
  // Memory first: a child forked after the timing runs would inherit the
  // heap those runs grew and freed, and a loader reusing it would look free.
  std::vector<std::array<long, 2>> Mems;
  for (const auto& Path : Files)
    Mems.push_back(
        {PeakGrowthKb(Loaders[0], Path.c_str(), Tiny.c_str()), PeakGrowthKb(Loaders[1], Path.c_str(), Tiny.c_str())});
  for (size_t f = 0; f < Files.size(); f++) {
    const std::string& Path = Files[f];
    const long* Mem = Mems[f].data();
    double Time[2];
    TimeLoads(Path.c_str(), Runs, Time);
    std::string Name = Path == Large ? "(generated large PPD)" : Path.substr(Path.rfind('/') + 1);
    if (Name.size() > 44) Name = Name.substr(0, 41) + "...";
    printf("%-44s %9ld %10.3f %10.3f %6s %10ld %10ld %6s\n", Name.c_str(), FileSize(Path) / 1024, Time[0] * 1e3,
           Time[1] * 1e3, Ratio(Time[1], Time[0]).c_str(), Mem[0], Mem[1],
           Ratio(static_cast<double>(Mem[1]), static_cast<double>(Mem[0])).c_str());
    fflush(stdout);
  }
  printf("ratios are libcups / ours (above 1: ours is faster or smaller); time: median CPU time of %d loads\n", Runs);

  if (SavedErr >= 0) dup2(SavedErr, 2);
  unlink(Large.c_str());
  unlink(Tiny.c_str());
  return 0;
}

#pragma GCC diagnostic pop
