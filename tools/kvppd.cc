// kvppd.cc - the PPD checker: loads a PPD file with the program's own loader
// and tells what became of it, before a queue is set up with it.
//
//   kvppd FILE          the loader's warnings (stderr) and a one-line summary
//   kvppd --tree FILE   the option table in walk order, one node per line
//
// Exit status: 0 loaded, 1 the file could not be read (or bad usage), 2 the
// file is broken (an OpenUI line without keyword or type).
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/Hash.h"
#include "common/MainUtils.h"
#include "driver/ParsePpd.h"

static const char* const KvppdUsage = "usage: %s [--tree] FILE\n";
// The entry point's message for a PPD the loader calls broken.
static const char* const KvppdBroken = "Error(s) in PPD file \"%s\"\n";

// Every kind of node the walk can give: groups, items of every UI type.
static const int WalkAllMask = 0xFF;

// A text field of the tree: as stored, "" for none.
static const char* Field(const char* p) { return p ? p : ""; }

// A name field that may be absent: "-" for none.
static const char* NameOrDash(const char* p) { return p ? p : "-"; }

// Prints one list of records (tag "constraint" or "setdefault") owned by the
// item pItemName itself (pOptionName null) or by its option pOptionName.
static void PrintConstraintList(const char* pTag, const PpdConstraint* pList, int Cnt, const char* pItemName,
                                const char* pOptionName) {
  for (int i = 0; i < Cnt; i++)
    printf("%s\t%s\t%s\t%s\t%s\n", pTag, Field(pItemName), NameOrDash(pOptionName), Field(pList[i].Keyword),
           NameOrDash(pList[i].Option));
}

// One item with its constraints, then each option with its own.
static void PrintTreeItem(const PpdItem* pItem) {
  printf("item\t%s\t%s\t%s\t%d\t%g\t%s\n", Field(pItem->Name), NameOrDash(pItem->UITypeText),
         NameOrDash(pItem->DefaultOption), pItem->OptionCnt, static_cast<double>(pItem->OrderDependency),
         Field(pItem->Label));
  PrintConstraintList("constraint", pItem->pConstraints, pItem->ConstraintCnt, pItem->Name, nullptr);
  PrintConstraintList("setdefault", pItem->pSetDefaults, pItem->SetDefaultCnt, pItem->Name, nullptr);
  for (int i = 0; i < pItem->OptionCnt; i++) {
    const PpdOption* pOption = &pItem->pOptions[i];
    printf("option\t%s\t%s\t%s\n", Field(pItem->Name), Field(pOption->Name), Field(pOption->Label));
    PrintConstraintList("constraint", pOption->pConstraints, pOption->ConstraintCnt, pItem->Name, pOption->Name);
    PrintConstraintList("setdefault", pOption->pSetDefaults, pOption->SetDefaultCnt, pItem->Name, pOption->Name);
  }
}

// The option table in walk order: groups before their members, the banner
// copies last (the walk gives them whatever the mask says).
static void PrintTree() {
  for (PpdNode* pNode = WalkPpdTable(WalkAllMask, 0, nullptr); pNode; pNode = WalkPpdTable(WalkAllMask, 1, nullptr)) {
    if (pNode->UIType == UITypeGroup)
      printf("group\t%s\t%s\n", Field(pNode->Name), Field(pNode->Label));
    else
      PrintTreeItem(static_cast<const PpdItem*>(pNode));
  }
}

// The one-line summary over every record of the table but the main group and
// the banner copies: groups, UI items (any UI type), their options, and the
// constraint records held by any item, group or option.
static void PrintSummary(const char* pPath) {
  int GroupCnt = 0, ItemCnt = 0, OptionCnt = 0, ConstraintCnt = 0;
  int Index = 0;
  while (void* p = WalkHashTable(PpdTable, &Index, 0)) {
    const PpdNode* pNode = static_cast<const PpdNode*>(p);
    if (pNode == pMainGroup || pNode == pBannerPageSizeUI || pNode == pBannerPageSlotUI) continue;
    ConstraintCnt += pNode->ConstraintCnt;
    if (pNode->UIType == UITypeGroup) {
      GroupCnt++;
      continue;
    }
    const PpdItem* pItem = static_cast<const PpdItem*>(pNode);
    for (int i = 0; i < pItem->OptionCnt; i++) ConstraintCnt += pItem->pOptions[i].ConstraintCnt;
    if (pNode->UIType == UITypeNonUI) continue;
    ItemCnt++;
    OptionCnt += pItem->OptionCnt;
  }
  printf("%s: %d groups, %d UI items, %d options, %d constraints\n", pPath, GroupCnt, ItemCnt, OptionCnt,
         ConstraintCnt);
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

int main(int argc, char** argv) {
  pProgName = const_cast<char*>("kvppd");
  pToolPath = FindToolPath(argv[0]);

  bool flTree = argc == 3 && strcmp(argv[1], "--tree") == 0;
  if (!(argc == 2 && argv[1][0] != '-') && !flTree) {
    fprintf(stderr, KvppdUsage, pProgName);
    return 1;
  }
  const char* pPath = argv[argc - 1];

  int Result = LoadPpdFile(pPath);
  if (Result == 2) fprintf(stderr, KvppdBroken, pPath);
  if (Result != 0) return Result == 1 ? 1 : 2;

  if (flTree)
    PrintTree();
  else
    PrintSummary(pPath);
  return 0;
}
