// ppd_fuzz.cc - libFuzzer target for the PPD loader: each input is written
// to a file (plain or gzip-compressed), loaded into the option table, walked the way the dialogs walk
// it, its constraints counted on and off, and the table released again.
//
// The loader's warnings go to stderr; scripts/fuzz runs the target with
// -close_fd_mask=2, which silences them while libFuzzer and the sanitizers
// still report on their own descriptor.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "driver/ParsePpd.h"

static std::string FuzzPath;  // the file each input is written to

static void RemoveFuzzFile() {
  if (!FuzzPath.empty()) unlink(FuzzPath.c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* pBase = getenv("TMPDIR");
  std::string Tmpl = std::string(pBase && *pBase ? pBase : "/tmp") + "/ppd_fuzz.XXXXXX";
  int Fd = mkstemp(&Tmpl[0]);
  if (Fd < 0) abort();
  close(Fd);
  FuzzPath = Tmpl;
  atexit(RemoveFuzzFile);
  return 0;
}

static volatile size_t Sink;  // keeps the reads below from being optimised away

static void Touch(const char* p) {
  if (p) Sink = Sink + strlen(p);
}

// Applies (Apply 1) or releases every constraint of the options of pItem,
// the way the dialogs do when an option is chosen and given up.
static void ToggleConstraints(PpdItem* pItem, int Apply) {
  for (int i = 0; i < pItem->OptionCnt; i++) {
    PpdOption* o = &pItem->pOptions[i];
    for (int c = 0; c < o->ConstraintCnt; c++) {
      PpdConstraint* r = &o->pConstraints[c];
      PpdNode* pTarget = r->pItem;
      if (r->Option) pTarget = FindPpdOption(r->pItem, r->Option);
      if (pTarget && ChangeConstraints(o, pTarget, Apply)) SetPpdItemState(pTarget, Apply, o, r->pItem);
    }
  }
}

// Reads every node, option and constraint record the walkers give, so a
// record the loader left inconsistent is seen, then counts every option's
// constraints on and off again.
static void WalkEverything() {
  std::vector<PpdItem*> Items;
  for (PpdNode* pNode = WalkPpdTable(0xFF, 0, nullptr); pNode; pNode = WalkPpdTable(0xFF, 1, nullptr)) {
    Touch(pNode->Name);
    Touch(pNode->Label);
    for (PpdConstraint* c = WalkPpdConstraints(pNode, 0); c; c = WalkPpdConstraints(pNode, 1)) {
      Touch(c->Keyword);
      if (c->pItem) Touch(c->pItem->Name);
    }
    if (pNode->UIType == UITypeGroup) continue;
    PpdItem* pItem = static_cast<PpdItem*>(pNode);
    Items.push_back(pItem);
    (void)FindPpdOption(pItem, pItem->DefaultOption);
    for (PpdOption* o = WalkPpdOptions(pItem, 0); o; o = WalkPpdOptions(pItem, 1)) {
      Touch(o->Label);
      Touch(o->Value);
      (void)GetPpdStateByName(pItem->Name, o->Name);
      for (PpdConstraint* s = WalkPpdSetDefaults(o, 0); s; s = WalkPpdSetDefaults(o, 1)) Touch(s->Option);
    }
    if (char* p = GenOptionListStr(pItem, "_")) PutMem(p);
  }
  for (PpdItem* pItem : Items) ToggleConstraints(pItem, 1);
  for (PpdItem* pItem : Items) ToggleConstraints(pItem, 0);
}

// The line a PPD file must begin with; inputs without it get it in front
// (gzip data excepted, which the loader inflates first), so that mutated
// inputs still reach the cutter instead of the refusal.
static const char PpdHeader[] = "*PPD-Adobe: \"4.3\"\n";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  bool flGzip = Size >= 2 && Data[0] == 0x1f && Data[1] == 0x8b;
  bool flHeader = Size >= 11 && memcmp(Data, PpdHeader, 11) == 0;
  int Fd = open(FuzzPath.c_str(), O_WRONLY | O_TRUNC);
  if (Fd < 0) return 0;
  bool Ok = true;
  if (!flGzip && !flHeader) Ok = write(Fd, PpdHeader, sizeof PpdHeader - 1) == static_cast<ssize_t>(sizeof PpdHeader - 1);
  Ok = Ok && write(Fd, Data, Size) == static_cast<ssize_t>(Size);
  close(Fd);
  if (!Ok) return 0;
  if (LoadPpdFile(FuzzPath.c_str()) == 0) WalkEverything();
  FreePpdTable();
  return 0;
}
