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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/ParsePpd.h"
#include "tests/TestUtil.h"

#ifdef KV_HAVE_CUPS
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <cups/ppd.h>
#endif

// libcups itself is not built with the sanitizer, but its allocations go
// through the sanitizer's allocator, which makes it take seconds per large
// PPD; the plain build makes the comparison.
#if defined(__SANITIZE_ADDRESS__)
#define KV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_UNDER_ASAN 1
#endif
#endif

#ifdef KV_UNDER_ASAN
#include <sanitizer/common_interface_defs.h>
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
  if (Pid < 0 || waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return {};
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
// The entry whose text field (chosen by Field) holds p, for telling which
// line made a record: record strings point into the file buffer.
using EntryIndex = std::unordered_map<const char*, const PpdEntry*>;

EntryIndex IndexEntries(PpdEntryText PpdEntry::*Field) {
  EntryIndex Index;
  for (int e = 0; e < PpdEntryCnt; e++)
    if (const char* p = PpdEntries[e].*Field) Index.emplace(p, &PpdEntries[e]);
  return Index;
}

// Adds every UI item of the tree below pGroup to *pView. An option made by a
// line of another keyword, and a default set by a default line of another
// keyword, are marked foreign.
void AddOurGroup(const PpdGroup* pGroup, int Depth, const EntryIndex& ByOption, const EntryIndex& ByValue,
                 TableView* pView) {
  if (!pGroup || Depth > PpdMaxDepth) return;
  for (int m = 0; m < pGroup->MemberCnt; m++) {
    const PpdNode* pNode = pGroup->pMembers[m];
    if (!pNode) continue;
    if (pNode->UIType == UITypeGroup) {
      AddOurGroup(static_cast<const PpdGroup*>(pNode), Depth + 1, ByOption, ByValue, pView);
      continue;
    }
    const PpdItem* pItem = static_cast<const PpdItem*>(pNode);
    ItemView& v = (*pView)[pItem->Name];
    v = ItemView{};
    v.Type = pItem->UITypeText ? pItem->UITypeText : "";
    v.Default = pItem->DefaultOption ? pItem->DefaultOption : "";
    // The default is its line's value cut after the first word; blanks
    // before that word (in a quoted value) were skipped, so step back.
    const char* p = pItem->DefaultOption;
    while (p && !ByValue.count(p) && p > pPpdFileData && (p[-1] == ' ' || p[-1] == '\t')) p--;
    auto Line = p ? ByValue.find(p) : ByValue.end();
    v.ForeignDefault =
        Line != ByValue.end() && Line->second->Class == 16 && strcmp(Line->second->Keyword, pItem->Name) != 0;
    for (int o = 0; o < pItem->OptionCnt; o++) {
      const char* pName = pItem->pOptions[o].Name;
      auto It = ByOption.find(pName);
      bool Foreign = It != ByOption.end() && (It->second->Class != 0 || strcmp(It->second->Keyword, pItem->Name) != 0);
      (Foreign ? v.Foreign : v.Options).push_back(pName ? pName : "");
    }
  }
}

// Type of the view entries for OpenUI blocks that were never built into the
// tree: they stand after a CloseGroup at the top level, which ends the tree.
const char* const NotBuilt = "-";

// Reads Path with our loader: the loader's result, and the tree when 0.
int OurRead(const char* pPath, TableView* pView) {
  int Result = LoadPpdFile(pPath);
  if (Result != 0) return Result;
  AddOurGroup(pMainGroup, 0, IndexEntries(&PpdEntry::Option), IndexEntries(&PpdEntry::Value), pView);
  for (int e = 0; e < PpdEntryCnt; e++) {
    const PpdEntry& Entry = PpdEntries[e];
    const char* pName = Entry.Option;
    if ((Entry.Class == 1 || Entry.Class == 3) && !Entry.Used && pName && !pView->count(pName))
      (*pView)[pName].Type = NotBuilt;
  }
  return 0;
}

// ------------------------------------------------------------ libcups
#ifdef KV_HAVE_CUPS
void AddCupsGroup(const ppd_group_t* pGroup, TableView* pView) {
  for (int i = 0; i < pGroup->num_options; i++) {
    const ppd_option_t* o = &pGroup->options[i];
    ItemView& v = (*pView)[o->keyword];
    v.Type = o->ui == PPD_UI_BOOLEAN ? "Boolean" : o->ui == PPD_UI_PICKMANY ? "PickMany" : "PickOne";
    v.Default = o->defchoice;
    for (int c = 0; c < o->num_choices; c++) v.Options.push_back(o->choices[c].choice);
  }
  for (int s = 0; s < pGroup->num_subgroups; s++) AddCupsGroup(&pGroup->subgroups[s], pView);
}

// Reads Path with libcups: 0 and its options, or 1 when it refuses the file.
[[maybe_unused]] int CupsRead(const char* pPath, TableView* pView) {
  ppd_file_t* pPpd = ppdOpenFile(pPath);
  if (!pPpd) return 1;
  for (int g = 0; g < pPpd->num_groups; g++) AddCupsGroup(&pPpd->groups[g], pView);
  ppdClose(pPpd);
  return 0;
}
#endif

// ------------------------------------------------------------ child runs
std::string SplitLast(std::string& Line) {
  size_t t = Line.rfind('\t');
  std::string Last = t == std::string::npos ? Line : Line.substr(t + 1);
  Line.resize(t == std::string::npos ? 0 : t);
  return Last;
}

// One line per item ("I", keyword, type, default, foreign default) and per
// option ("O" or "F" for a foreign one, name); names hold no tab or newline.
std::string ViewText(const TableView& View) {
  std::string Out;
  for (const auto& [Key, v] : View) {
    Out += "I\t" + Key + "\t" + v.Type + "\t" + v.Default + "\t" + (v.ForeignDefault ? "1" : "0") + "\n";
    for (const auto& o : v.Options) Out += "O\t" + o + "\n";
    for (const auto& o : v.Foreign) Out += "F\t" + o + "\n";
  }
  return Out;
}

TableView ParseViewText(const std::string& Text) {
  TableView View;
  ItemView* pCur = nullptr;
  size_t Pos = 0;
  while (Pos < Text.size()) {
    size_t End = Text.find('\n', Pos);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(Pos, End - Pos);
    Pos = End + 1;
    if (Line.size() < 2) continue;
    char Tag = Line[0];
    Line.erase(0, 2);
    if (Tag == 'I') {
      bool ForeignDefault = SplitLast(Line) == "1";
      std::string Default = SplitLast(Line);
      std::string Type = SplitLast(Line);
      pCur = &View[Line];
      *pCur = ItemView{Type, Default, ForeignDefault, {}, {}};
    } else if (pCur) {
      (Tag == 'F' ? pCur->Foreign : pCur->Options).push_back(Line);
    }
  }
  return View;
}

void WriteAll(int Fd, const std::string& Text) {
  size_t Done = 0;
  while (Done < Text.size()) {
    ssize_t n = write(Fd, Text.data() + Done, Text.size() - Done);
    if (n <= 0) return;
    Done += static_cast<size_t>(n);
  }
}

// Runs Reader on Path in a child process (a fresh option table each time,
// and the parent stays small, so forking stays cheap under a sanitizer).
// Returns the child's fate: "" when it exited, with the reader's result in
// *pResult and its view in *pView; else what happened ("hung", "killed by
// signal 11").
std::string ReadInChild(const std::string& Path, int (*Reader)(const char*, TableView*), int* pResult,
                        TableView* pView) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return "no pipe";
  pid_t Pid = fork();
  if (Pid < 0) return "no fork";
  if (Pid == 0) {
    close(Pipe[0]);
#ifdef KV_UNDER_ASAN
    // A sanitizer report still reaches the test's output.
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(dup(2))));
#endif
    int Null = open("/dev/null", O_WRONLY);
    if (Null >= 0) dup2(Null, 2);  // the loader's warnings
    alarm(20);
    TableView View;
    int Result = Reader(Path.c_str(), &View);
    WriteAll(Pipe[1], ViewText(View));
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
  *pView = ParseViewText(Text);
  return "";
}

// ------------------------------------------------------------ comparison
std::string Join(const std::vector<std::string>& Words) {
  std::string Out;
  for (const auto& w : Words) Out += (Out.empty() ? "" : " ") + w;
  return "[" + Out + "]";
}

// The number of OpenUI and JCLOpenUI lines for Key in FileText (which
// starts with a newline).
int CountBlocks(const std::string& FileText, const std::string& Key) {
  int n = 0;
  for (const char* pOpen : {"\n*OpenUI *", "\n*JCLOpenUI *"}) {
    std::string Head = pOpen + Key;
    for (size_t At = FileText.find(Head); At != std::string::npos; At = FileText.find(Head, At + 1)) {
      char c = At + Head.size() < FileText.size() ? FileText[At + Head.size()] : 0;
      if (c == '/' || c == ':' || c == ' ' || c == '\t') n++;
    }
  }
  return n;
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
// - OpenUI blocks after a CloseGroup at the top level are not in our tree;
// - a keyword with two OpenUI blocks has the options of one block for us and
//   the choices of both for libcups;
// - libcups drops a "/translation" from a default value;
// - libcups reads Text, Number and unknown UI types as PickOne;
// - libcups cuts names at 40 bytes.
[[maybe_unused]] std::vector<std::string> CompareTables(const TableView& Ours, const TableView& Cups,
                                                        const std::string& FileText) {
  std::vector<std::string> Diffs;
  for (const auto& [Key, Our] : Ours) {
    if (Key == "BPPageSize" || Key == "BPInputSlot" || Our.Type == NotBuilt) continue;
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
    if (CountBlocks(FileText, Key) > 1) {
      std::vector<std::string> Once;
      for (const auto& w : Want)
        if (std::find(Once.begin(), Once.end(), w) == Once.end()) Once.push_back(w);
      Want = Once;
    }
    if (Got != Want) Diffs.push_back("item " + Key + ": options " + Join(Got) + " vs libcups " + Join(Want));
    if (!Our.ForeignDefault && CupsName(Our.Default.substr(0, Our.Default.find('/'))) != Cup.Default)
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
    std::string Fate = ReadInChild(Path, OurRead, &Result, &View);
    EXPECT_EQ("", Fate) << Path;
    EXPECT_EQ(0, Result) << Path;
  }
}

// For every real PPD the UI items, their options in order and their defaults
// are those libcups reads, but for the differences CompareTables lists.
TEST(LoadPpdFile, RealPpdsAgreeWithLibcups) {
#if !defined(KV_HAVE_CUPS)
  GTEST_SKIP() << "built without libcups";
#elif defined(KV_UNDER_ASAN)
  GTEST_SKIP() << "libcups is too slow under AddressSanitizer; the plain build compares";
#else
  std::vector<std::string> Files = RealPpdFiles();
  if (Files.empty()) GTEST_SKIP() << "no real PPD files installed (hp-ppd, openprinting-ppds, cups-filters)";
  int Compared = 0;
  for (const auto& Path : Files) {
    int CupsResult = -1, Result = -1;
    TableView Cups, Ours;
    if (!ReadInChild(Path, CupsRead, &CupsResult, &Cups).empty() || CupsResult != 0) continue;  // libcups refuses it
    if (!ReadInChild(Path, OurRead, &Result, &Ours).empty() || Result != 0) continue;  // the other test says so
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

// The largest real PPDs, gzip-compressed as the driver packages ship many of
// theirs, build the same table as the plain files (their texts take several
// rounds of the inflater's growing buffer).
TEST(LoadPpdFile, RealPpdsReadTheSameGzipCompressed) {
  std::vector<std::string> Files = RealPpdFiles();
  if (Files.empty()) GTEST_SKIP() << "no real PPD files installed (hp-ppd, openprinting-ppds, cups-filters)";
  std::vector<std::pair<long, std::string>> BySize;
  for (const auto& Path : Files) {
    struct stat St;
    if (stat(Path.c_str(), &St) == 0) BySize.emplace_back(static_cast<long>(St.st_size), Path);
  }
  std::sort(BySize.rbegin(), BySize.rend());
  if (BySize.size() > 3) BySize.resize(3);
  TempDir d;
  for (const auto& [Size, Path] : BySize) {
    std::string Text = ReadFile(Path);
    std::string Gz = d / "real.ppd.gz";
    gzFile f = gzopen(Gz.c_str(), "wb9");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(static_cast<int>(Text.size()), gzwrite(f, Text.data(), static_cast<unsigned>(Text.size())));
    ASSERT_EQ(Z_OK, gzclose(f));
    int Plain = -1, Packed = -1;
    TableView PlainView, PackedView;
    EXPECT_EQ("", ReadInChild(Path, OurRead, &Plain, &PlainView)) << Path;
    EXPECT_EQ("", ReadInChild(Gz, OurRead, &Packed, &PackedView)) << Path;
    EXPECT_EQ(0, Packed) << Path;
    EXPECT_EQ(Plain, Packed) << Path;
    EXPECT_EQ(ViewText(PlainView), ViewText(PackedView)) << Path;
    EXPECT_FALSE(PlainView.empty()) << Path;
  }
}
