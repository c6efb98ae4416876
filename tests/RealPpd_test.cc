// RealPpd_test.cc - the PPD files of the installed printer packages load
// without a crash, and their UI items, options and defaults agree with what
// libcups reads from the same files.
//
// The files are gathered at run time by scripts/ppd-corpus into the build
// tree (once; later runs reuse them). Each file is loaded in a child process,
// since the option table is built once per process, and a child that dies or
// hangs is reported with the file's name.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/ParsePpd.h"
#include "tests/TestUtil.h"

#ifdef KV_HAVE_CUPS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>
#endif

namespace {

// What both readers say about one UI item.
struct ItemView {
  std::string Type;     // "PickOne", "PickMany", "Boolean", or our raw type text
  std::string Default;  // default option keyword, "" when none
  // Our default came from a default line of another keyword inside the
  // item's OpenUI block (libcups reads only the item's own default line).
  bool ForeignDefault = false;
  std::vector<std::string> Options;
  // Our options that come from lines of another keyword standing inside the
  // item's OpenUI block (libcups keeps those as attributes, not choices).
  std::vector<std::string> Foreign;
};
using TableView = std::map<std::string, ItemView>;

// The real PPDs, gathered once into the build tree; empty when the machine
// has none (or the collector cannot run).
std::vector<std::string> RealPpdFiles() {
  std::string Dir = BinaryPath("ppd-corpus");
  std::string Script = SourcePath("scripts/ppd-corpus");
  pid_t Pid = fork();
  if (Pid == 0) {
    execlp("bash", "bash", Script.c_str(), Dir.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int Status = 0;
  if (Pid < 0 || waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    return {};
  std::vector<std::string> Files;
  if (DIR* d = opendir(Dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ppd") == 0) Files.push_back(Dir + "/" + n);
    }
    closedir(d);
  }
  std::sort(Files.begin(), Files.end());
  return Files;
}

// ------------------------------------------------------------ our loader
// Whether our default of pItem was set by a default line of another keyword:
// DefaultOption points into the value of the line that set it.
bool DefaultFromOtherKeyword(const PpdItem* pItem) {
  const char* p = pItem->DefaultOption;
  if (!p) return false;
  for (int e = 0; e < PpdEntryCnt; e++) {
    const PpdEntry& Entry = PpdEntries[e];
    if (Entry.Class == 16 && Entry.Value && p >= Entry.Value && p <= Entry.Value + strlen(Entry.Value))
      return strcmp(Entry.Keyword, pItem->Name) != 0;
  }
  return false;
}

// Child side: appends every UI item of the tree below pGroup to Out, one
// "I\tkeyword\ttype\tdefault\tforeign" line per item and "O\tname\tforeign"
// per option.
void DumpGroup(const PpdGroup* pGroup, int Depth, std::string& Out) {
  if (!pGroup || Depth > PpdMaxDepth) return;
  for (int m = 0; m < pGroup->MemberCnt; m++) {
    const PpdNode* pNode = pGroup->pMembers[m];
    if (!pNode) continue;
    if (pNode->UIType == UITypeGroup) {
      DumpGroup(static_cast<const PpdGroup*>(pNode), Depth + 1, Out);
      continue;
    }
    const PpdItem* pItem = static_cast<const PpdItem*>(pNode);
    Out += std::string("I\t") + pItem->Name + "\t" + (pItem->UITypeText ? pItem->UITypeText : "") + "\t" +
           (pItem->DefaultOption ? pItem->DefaultOption : "") + "\t" + (DefaultFromOtherKeyword(pItem) ? "1" : "0") +
           "\n";
    for (int o = 0; o < pItem->OptionCnt; o++) {
      const char* pName = pItem->pOptions[o].Name;
      // Option names point into the file buffer, at the option of the line
      // that made them; that line's keyword tells a foreign line.
      bool Foreign = false;
      for (int e = 0; e < PpdEntryCnt; e++) {
        if (PpdEntries[e].Option == pName) {
          Foreign = PpdEntries[e].Class != 0 || strcmp(PpdEntries[e].Keyword, pItem->Name) != 0;
          break;
        }
      }
      Out += std::string("O\t") + (pName ? pName : "") + "\t" + (Foreign ? "1" : "0") + "\n";
    }
  }
}

void WriteAll(int Fd, const std::string& Text) {
  size_t Done = 0;
  while (Done < Text.size()) {
    ssize_t n = write(Fd, Text.data() + Done, Text.size() - Done);
    if (n <= 0) return;
    Done += static_cast<size_t>(n);
  }
}

// Loads Path with our loader in a child. Returns the child's fate: "" when it
// exited with the loader's result (in *pResult) and its table in *pView,
// else a description ("killed by signal 11", "hung").
std::string LoadInChild(const std::string& Path, int* pResult, TableView* pView) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return "no pipe";
  pid_t Pid = fork();
  if (Pid < 0) return "no fork";
  if (Pid == 0) {
    close(Pipe[0]);
    int Null = open("/dev/null", O_WRONLY);
    if (Null >= 0) dup2(Null, 2);  // the loader's warnings
    alarm(20);
    int Result = LoadPpdFile(Path.c_str());
    std::string Out;
    if (Result == 0) DumpGroup(pMainGroup, 0, Out);
    WriteAll(Pipe[1], Out);
    close(Pipe[1]);
    _exit(Result);
  }
  close(Pipe[1]);
  std::string Text;
  char Buf[65536];
  ssize_t n;
  while ((n = read(Pipe[0], Buf, sizeof Buf)) > 0) Text.append(Buf, static_cast<size_t>(n));
  close(Pipe[0]);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  if (WIFSIGNALED(Status))
    return WTERMSIG(Status) == SIGALRM ? "hung" : "killed by signal " + std::to_string(WTERMSIG(Status));
  *pResult = WEXITSTATUS(Status);

  ItemView* pCur = nullptr;
  size_t Pos = 0;
  while (Pos < Text.size()) {
    size_t End = Text.find('\n', Pos);
    std::string Line = Text.substr(Pos, End - Pos);
    Pos = End == std::string::npos ? Text.size() : End + 1;
    std::vector<std::string> F;
    size_t s = 0;
    for (size_t t; (t = Line.find('\t', s)) != std::string::npos; s = t + 1) F.push_back(Line.substr(s, t - s));
    F.push_back(Line.substr(s));
    if (F[0] == "I" && F.size() == 5) {
      pCur = &(*pView)[F[1]];
      *pCur = ItemView{F[2], F[3], F[4] == "1", {}, {}};
    } else if (F[0] == "O" && F.size() == 3 && pCur) {
      (F[2] == "1" ? pCur->Foreign : pCur->Options).push_back(F[1]);
    }
  }
  return "";
}

// ------------------------------------------------------------ libcups
#ifdef KV_HAVE_CUPS
void CupsAddGroup(const ppd_group_t* pGroup, TableView* pView) {
  for (int i = 0; i < pGroup->num_options; i++) {
    const ppd_option_t* o = &pGroup->options[i];
    ItemView& v = (*pView)[o->keyword];
    v.Type = o->ui == PPD_UI_BOOLEAN ? "Boolean" : o->ui == PPD_UI_PICKMANY ? "PickMany" : "PickOne";
    v.Default = o->defchoice;
    for (int c = 0; c < o->num_choices; c++) v.Options.push_back(o->choices[c].choice);
  }
  for (int s = 0; s < pGroup->num_subgroups; s++) CupsAddGroup(&pGroup->subgroups[s], pView);
}

// libcups's view of Path, or false when it refuses the file.
bool CupsLoad(const std::string& Path, TableView* pView) {
  ppd_file_t* pPpd = ppdOpenFile(Path.c_str());
  if (!pPpd) return false;
  for (int g = 0; g < pPpd->num_groups; g++) CupsAddGroup(&pPpd->groups[g], pView);
  ppdClose(pPpd);
  return true;
}
#endif

// ------------------------------------------------------------ comparison
std::string Join(const std::vector<std::string>& Words) {
  std::string Out;
  for (const auto& w : Words) Out += (Out.empty() ? "" : " ") + w;
  return "[" + Out + "]";
}

// libcups keeps keywords in 41-byte fields: longer names arrive cut to 40.
std::string CupsName(const std::string& Name) { return Name.substr(0, 40); }

// Differences between our table and libcups's for one file, one line each,
// after the differences that are by design are taken out:
// - the banner copies BPPageSize and BPInputSlot exist in our table only;
// - a Boolean item whose options come True first keeps the other option
//   first in our table;
// - libcups adds a choice "Custom" to an item that has a Custom<keyword>
//   line (and to PageRegion for CustomPageSize); ours keeps that line as a
//   non-UI keyword;
// - a line of another keyword inside an OpenUI block is an option of the
//   block's item for us and an attribute for libcups, and a default line of
//   another keyword there sets the block's default for us only;
// - libcups reads Text, Number and unknown UI types as PickOne;
// - libcups cuts names at 40 bytes.
std::vector<std::string> CompareTables(const TableView& Ours, const TableView& Cups, const std::string& FileText) {
  std::vector<std::string> Diffs;
  for (const auto& [Key, Our] : Ours) {
    if (Key == "BPPageSize" || Key == "BPInputSlot") continue;
    auto It = Cups.find(CupsName(Key));
    if (It == Cups.end()) {
      Diffs.push_back("item " + Key + " missing in libcups");
      continue;
    }
    const ItemView& Cup = It->second;
    std::string OurType = Our.Type.substr(0, Our.Type.find_first_of(" \t"));
    if (OurType != "PickMany" && OurType != "Boolean") OurType = "PickOne";
    if (OurType != Cup.Type) Diffs.push_back("item " + Key + ": type " + Our.Type + " vs " + Cup.Type);

    std::vector<std::string> Want = Cup.Options;
    if (Cup.Type == "Boolean" && Want.size() >= 2 && Want[0] == "True") std::swap(Want[0], Want[1]);
    bool HasCustomLine = FileText.find("\n*Custom" + Key + " ") != std::string::npos ||
                         (Key == "PageRegion" && FileText.find("\n*CustomPageSize ") != std::string::npos);
    std::vector<std::string> Got;
    for (const auto& o : Our.Options) Got.push_back(CupsName(o));
    if (HasCustomLine && std::find(Got.begin(), Got.end(), "Custom") == Got.end())
      Want.erase(std::remove(Want.begin(), Want.end(), "Custom"), Want.end());
    if (Got != Want) Diffs.push_back("item " + Key + ": options " + Join(Got) + " vs libcups " + Join(Want));
    if (!Our.ForeignDefault && CupsName(Our.Default) != Cup.Default)
      Diffs.push_back("item " + Key + ": default '" + Our.Default + "' vs libcups '" + Cup.Default + "'");
  }
  for (const auto& [Key, Cup] : Cups) {
    bool Found = false;
    for (const auto& [OurKey, Our] : Ours) Found = Found || CupsName(OurKey) == Key;
    if (!Found) Diffs.push_back("item " + Key + " missing in our table");
  }
  return Diffs;
}

}  // namespace

// Every real PPD loads (result 0) in a process that neither crashes nor hangs.
TEST(LoadPpdFile, RealPpdsLoadWithoutCrash) {
  std::vector<std::string> Files = RealPpdFiles();
  if (Files.empty()) GTEST_SKIP() << "no real PPD files installed (hp-ppd, openprinting-ppds, cups-filters)";
  for (const auto& Path : Files) {
    int Result = -1;
    TableView View;
    std::string Fate = LoadInChild(Path, &Result, &View);
    EXPECT_EQ("", Fate) << Path;
    EXPECT_EQ(0, Result) << Path;
  }
}

// For every real PPD the UI items, their options in order and their defaults
// are those libcups reads, but for the differences CompareTables lists.
TEST(LoadPpdFile, RealPpdsAgreeWithLibcups) {
#ifndef KV_HAVE_CUPS
  GTEST_SKIP() << "built without libcups";
#else
  std::vector<std::string> Files = RealPpdFiles();
  if (Files.empty()) GTEST_SKIP() << "no real PPD files installed (hp-ppd, openprinting-ppds, cups-filters)";
  int Compared = 0;
  for (const auto& Path : Files) {
    TableView Cups;
    if (!CupsLoad(Path, &Cups)) continue;  // libcups refuses it: nothing to compare
    int Result = -1;
    TableView Ours;
    if (!LoadInChild(Path, &Result, &Ours).empty() || Result != 0) continue;  // the other test says so
    Compared++;
    std::vector<std::string> Diffs = CompareTables(Ours, Cups, "\n" + ReadFile(Path));
    std::string Text;
    for (const auto& d : Diffs) Text += "\n  " + d;
    EXPECT_TRUE(Diffs.empty()) << Path << ":" << Text;
  }
  EXPECT_GT(Compared, 0) << "libcups read none of the " << Files.size() << " files";
#endif
}

#ifdef KV_HAVE_CUPS
#pragma GCC diagnostic pop
#endif
