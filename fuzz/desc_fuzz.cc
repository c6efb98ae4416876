// Fuzz target for the description language: each input is interpreted as a
// description without a display (objects are registered without widgets),
// the objects made are read back by name, then everything is forgotten so
// the next input starts from empty tables.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/Hash.h"
// clang-format off
#include "xmt/XmtNew.h"
#include "xmt/XmtFormat.h"
#include "xmt/XmtUtils.h"
// clang-format on

static void CountEvent(XmtEvent* pEvent) {
  static volatile int Cnt;
  Cnt = Cnt + pEvent->Id;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  unsetenv("DISPLAY");
  flCreateCallback = 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size) {
  static bool Quiet = freopen("/dev/null", "w", stderr) != nullptr;
  (void)Quiet;
  // A NUL inside the input ends the description there, as it would in C.
  std::string Text(reinterpret_cast<const char*>(pData), Size);
  XmtNewObject(nullptr, CountEvent, 1, Text.c_str());
  // Every object made is found by its name and its id; its format runs.
  int i = 0;
  while (XmtData** pp = static_cast<XmtData**>(WalkHashTable(XmtTable, &i, 0))) {
    if (!*pp) continue;
    XmtData* p = *pp;
    if (XmtFindObject(p->pName) != p || !XmtFindObjectId(p->Id)) abort();
    XmtGetValue(p->pName);
    if (p->pFormat) XmtDoFormat(p->pName);
  }
  XmtFreeObjects();
  return 0;
}
