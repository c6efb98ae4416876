// xmtdemo - shows a window built from a description file of the toolkit's
// description language and reports every event of its objects.
//
//   xmtdemo FILE [-list] [-display DISPLAY]
//
// FILE holds a description (for example "WR Main t(Demo) { bp Quit l(Quit); }").
// Each event that reaches the application callback is written to standard
// output as one line:
//   event <name> id=<id> reason=<reason> index=<index> value=<text or number>
// With -list, once the window is shown, every object is written as
//   object <name> id=<id> type=<type name> <x> <y> <width> <height>
// (position on the screen) in name order, then "shown". Activating an object
// named "Quit" ends the program. Exit status: 0 done,
// 1 the file cannot be read or no display can be opened.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/KvaCommonUtils.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
// clang-format off
#include "xmt/XmtNew.h"
#include "xmt/XmtUtils.h"
// clang-format on

static const char DemoUsage[] = "usage: xmtdemo FILE [-list] [-display DISPLAY]\n";
static const char DemoNoFile[] = "can't read description file %s";

// Whether an event's value field holds a text for this object type.
static bool HasTextValue(const XmtEvent* pEvent) {
  XmtData* p = XmtFindObject(pEvent->pName);
  if (!p || !pEvent->Value.pText) return false;
  switch (p->Type) {
    case XmtText:
    case XmtDataEntryDialog:
    case XmtFileDialog:
    case XmtListBox:
    case XmtRadioBox:
    case XmtListBut:
    case XmtCreatedListBut: return true;
    default: return false;
  }
}

static void DemoCallback(XmtEvent* pEvent) {
  if (HasTextValue(pEvent))
    printf("event %s id=%d reason=%d index=%d value=%s\n", pEvent->pName, pEvent->Id, pEvent->Reason, pEvent->Index,
           pEvent->Value.pText);
  else
    printf("event %s id=%d reason=%d index=%d value=%ld\n", pEvent->pName, pEvent->Id, pEvent->Reason,
           pEvent->Index, static_cast<long>(pEvent->Value.i));
  fflush(stdout);
  if (strcmp(pEvent->pName, "Quit") == 0 && pEvent->Reason == XmtCR_DEFAULT) flExitMainLoop = 1;
}

// Writes every object with its place on the screen.
static void ListObjects() {
  std::vector<XmtData*> Objects;
  int i = 0;
  while (XmtData** pp = static_cast<XmtData**>(WalkHashTable(XmtTable, &i, 0)))
    if (*pp) Objects.push_back(*pp);
  std::sort(Objects.begin(), Objects.end(), [](XmtData* a, XmtData* b) { return strcmp(a->pName, b->pName) < 0; });
  for (XmtData* p : Objects) {
    int x = 0, y = 0;
    Dimension w = 0, h = 0;
    if (p->W && XtIsRealized(p->W)) {
      Window Child;
      XTranslateCoordinates(AppDisplay, XtWindow(p->W), RootWindow(AppDisplay, AppScreen), 0, 0, &x, &y, &Child);
      XtVaGetValues(p->W, XmNwidth, &w, XmNheight, &h, nullptr);
    }
    printf("object %s id=%d type=%s %d %d %d %d\n", p->pName, p->Id, XmtObjectNames[p->Type], x, y, w, h);
  }
  printf("shown\n");
  fflush(stdout);
}

// Lists the objects after the first map of the main window.
static void MapHandler(Widget, XtPointer, XEvent* pEvent, Boolean*) {
  static bool Done;
  if (pEvent->type != MapNotify || Done) return;
  Done = true;
  EventLoopCBF = ListObjects;
}

int main(int argc, char** argv) {
  pProgName = const_cast<char*>("xmtdemo");
  ToolHelpOrVersion(argc, argv, "xmtdemo", DemoUsage);
  if (argc < 2 || argv[1][0] == '-') {
    fputs(DemoUsage, stderr);
    return 1;
  }
  char* pDesc = GetSavedFileContent(argv[1], nullptr);
  if (!pDesc) {
    ErrorMsg(2, 1, DemoNoFile, argv[1]);
  }
  bool List = false;
  for (int i = 2; i < argc; i++)
    if (strcmp(argv[i], "-list") == 0) List = true;
  if (!XmtInitApp("xmtdemo", "XmtDemo", &argc, argv)) return 1;
  XmtNewObject(nullptr, DemoCallback, 1, pDesc);
  PutMem(pDesc);
  if (List && AppShell) XtAddEventHandler(AppShell, StructureNotifyMask, False, MapHandler, nullptr);
  XmtMainEventLoop();
  return 0;
}
