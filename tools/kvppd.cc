// kvppd.cc - the PPD checker: loads a PPD file with the program's own loader
// and tells what became of it, before a queue is set up with it.
//
//   kvppd FILE          the loader's warnings (stderr) and a one-line summary
//   kvppd FILE --tree   the option table in walk order, one node per line
//
// Options may stand before or after the file. Exit status: 0 loaded, 1 the
// file could not be read or is no PPD file, 2 bad usage, 3 the file is
// broken (an OpenUI line without keyword or type).
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/Hash.h"
#include "common/MainUtils.h"
#include "driver/ParsePpd.h"

static const char KvppdUsage[] =
    "Usage: kvppd [--tree] FILE\n"
    "  FILE     a PPD file, plain or gzip-compressed\n"
    "  --tree   print the option table, one node per line, instead of the summary\n";
static const char KvppdBadOption[] = "kvppd: unknown option '%s'\n";
static const char KvppdNoFile[] = "kvppd: no PPD file given\n";
static const char KvppdTwoFiles[] = "kvppd: one PPD file only, '%s' is a second one\n";
// The entry point's message for a PPD the loader calls broken.
static const char KvppdBroken[] = "kvppd: Error(s) in PPD file \"%s\"\n";

enum { ExitLoaded = 0, ExitUnreadable = 1, ExitUsage = 2, ExitBroken = 3 };

// Every kind of node the walk can give: groups, items of every UI type.
static const int WalkAllMask = 0xFF;

// A text field of the tree: as stored, "" for none.
static const char* Field(const char* p) { return p ? p : ""; }

// A name field that may be absent: "-" for none.
static const char* NameOrDash(const char* p) { return p ? p : "-"; }

// What the tree shows, counted the same way for the summary.
struct TreeCounts {
  int Groups, Items, Options, Constraints;
};

// Prints (when flPrint) one list of records (tag "constraint" or
// "setdefault") owned by pOwnerName itself (pOptionName null) or by its
// option pOptionName.
static void PrintConstraintList(bool flPrint, const char* pTag, const PpdConstraint* pList, int Cnt,
                                const char* pOwnerName, const char* pOptionName) {
  for (int i = 0; flPrint && i < Cnt; i++)
    printf("%s\t%s\t%s\t%s\t%s\n", pTag, Field(pOwnerName), NameOrDash(pOptionName), Field(pList[i].Keyword),
           NameOrDash(pList[i].Option));
}

// One item (tag "item", or "banner" for a banner copy) with its
// constraints, then each option with its own; counted into *pCnt.
static void PrintTreeItem(bool flPrint, const char* pTag, const PpdItem* pItem, TreeCounts* pCnt) {
  if (flPrint)
    printf("%s\t%s\t%s\t%s\t%d\t%g\t%s\n", pTag, Field(pItem->Name), NameOrDash(pItem->UITypeText),
           NameOrDash(pItem->DefaultOption), pItem->OptionCnt, static_cast<double>(pItem->OrderDependency),
           Field(pItem->Label));
  pCnt->Items++;
  pCnt->Options += pItem->OptionCnt;
  pCnt->Constraints += pItem->ConstraintCnt;
  PrintConstraintList(flPrint, "constraint", pItem->pConstraints, pItem->ConstraintCnt, pItem->Name, nullptr);
  PrintConstraintList(flPrint, "setdefault", NodeSetDefaults(pItem), NodeSetDefaultCnt(pItem), pItem->Name, nullptr);
  for (int i = 0; i < pItem->OptionCnt; i++) {
    const PpdOption* pOption = &pItem->pOptions[i];
    if (flPrint) printf("option\t%s\t%s\t%s\n", Field(pItem->Name), Field(pOption->Name), Field(pOption->Label));
    pCnt->Constraints += pOption->ConstraintCnt;
    PrintConstraintList(flPrint, "constraint", pOption->pConstraints, pOption->ConstraintCnt, pItem->Name,
                        pOption->Name);
    PrintConstraintList(flPrint, "setdefault", NodeSetDefaults(pOption), NodeSetDefaultCnt(pOption), pItem->Name,
                        pOption->Name);
  }
}

// Walks the option table in walk order: groups before their members, then
// the banner copies (the walk gives them whatever the mask says), which are
// counted apart. Prints each node when flPrint.
static void WalkTree(bool flPrint, TreeCounts* pCnt, TreeCounts* pBanner) {
  *pCnt = TreeCounts{};
  *pBanner = TreeCounts{};
  for (PpdNode* pNode = WalkPpdTable(WalkAllMask, 0, nullptr); pNode; pNode = WalkPpdTable(WalkAllMask, 1, nullptr)) {
    if (pNode->UIType == UITypeGroup) {
      if (flPrint) printf("group\t%s\t%s\n", Field(pNode->Name), Field(pNode->Label));
      pCnt->Groups++;
      pCnt->Constraints += pNode->ConstraintCnt;
      PrintConstraintList(flPrint, "constraint", pNode->pConstraints, pNode->ConstraintCnt, pNode->Name, nullptr);
    } else if (pNode == pBannerPageSizeUI || pNode == pBannerPageSlotUI) {
      PrintTreeItem(flPrint, "banner", static_cast<const PpdItem*>(pNode), pBanner);
    } else {
      PrintTreeItem(flPrint, "item", static_cast<const PpdItem*>(pNode), pCnt);
    }
  }
}

// "1 group", "2 groups".
static std::string Counted(int n, const char* pWhat) {
  return std::to_string(n) + " " + pWhat + (n == 1 ? "" : "s");
}

// The one-line summary of what --tree shows: groups, UI items, their options
// and the constraint records of groups, items and options; the banner
// copies are named apart.
static void PrintSummary(const char* pPath) {
  TreeCounts Cnt, Banner;
  WalkTree(false, &Cnt, &Banner);
  std::string Line = Counted(Cnt.Groups, "group") + ", " + Counted(Cnt.Items, "UI item") + ", " +
                     Counted(Cnt.Options, "option") + ", " + Counted(Cnt.Constraints, "constraint");
  if (Banner.Items > 0) {
    Line += "; banner copies: ";
    const PpdItem* pCopies[] = {pBannerPageSizeUI, pBannerPageSlotUI};
    const char* pSep = "";
    for (const PpdItem* p : pCopies) {
      if (!p) continue;
      Line += pSep + std::string(Field(p->Name)) + " (" + Counted(p->OptionCnt, "option") + ")";
      pSep = ", ";
    }
  }
  printf("%s: %s\n", pPath, Line.c_str());
}

// The tool directory (catalogues, translation files): the directory of this
// program, also when it was found through PATH and argv[0] names no
// directory.
static char* FindToolPath(const char* pArgv0) {
  char Exe[PATH_MAX];
  ssize_t n = strchr(pArgv0, '/') ? -1 : readlink("/proc/self/exe", Exe, sizeof Exe - 1);
  if (n <= 0) return GetToolPath(pArgv0);
  Exe[n] = 0;
  return GetToolPath(Exe);
}

// A usage error: the bad argument's message (when given), then the usage.
static int UsageError(const char* pFormat, const char* pArg) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  fprintf(stderr, pFormat, pArg);
#pragma GCC diagnostic pop
  fputs(KvppdUsage, stderr);
  return ExitUsage;
}

int main(int argc, char** argv) {
  pProgName = const_cast<char*>("kvppd");
  ToolHelpOrVersion(argc, argv, "kvppd", KvppdUsage);
  pToolPath = FindToolPath(argv[0]);

  // Options before or after the file; "--" ends them.
  bool flTree = false, flOptions = true;
  const char* pPath = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* pArg = argv[i];
    if (flOptions && strcmp(pArg, "--") == 0) {
      flOptions = false;
    } else if (flOptions && (strcmp(pArg, "-h") == 0 || strcmp(pArg, "--help") == 0)) {
      fputs(KvppdUsage, stdout);
      return ExitLoaded;
    } else if (flOptions && strcmp(pArg, "--tree") == 0) {
      flTree = true;
    } else if (flOptions && pArg[0] == '-' && pArg[1]) {
      return UsageError(KvppdBadOption, pArg);
    } else if (pPath) {
      return UsageError(KvppdTwoFiles, pArg);
    } else {
      pPath = pArg;
    }
  }
  if (!pPath) return UsageError(KvppdNoFile, "");

  int Result = LoadPpdFile(pPath);
  if (Result == 2) fprintf(stderr, KvppdBroken, pPath);
  if (Result != 0) return Result == 1 ? ExitUnreadable : ExitBroken;

  if (flTree) {
    TreeCounts Cnt, Banner;
    WalkTree(true, &Cnt, &Banner);
  } else {
    PrintSummary(pPath);
  }
  return ExitLoaded;
}
