// Tests of the toolkit on a real X server: a private Xvfb per test, windows
// built from descriptions of every object type, accessors by name, formats
// on live fields, messages and timers.
#include "tests/TestUtil.h"
// clang-format off
#include "xmt/XmtUtils.h"
#include "xmt/XmtFormat.h"
#include "xmt/XmtHelp.h"
#include "xmt/XmtPixmap.h"
#include "xmt/XmtString.h"
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
// clang-format on

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Events;
void Record(XmtEvent* pEvent) {
  char Buf[256];
  snprintf(Buf, sizeof Buf, "%s id=%d reason=%d index=%d", pEvent->pName, pEvent->Id, pEvent->Reason, pEvent->Index);
  Events.push_back(Buf);
}

// One private Xvfb per test process, started on first use and killed when
// the process ends (also when it dies: the server gets SIGTERM with its
// parent). The server picks a free display itself (-displayfd), so servers
// started at the same moment never contend for a number; -noreset keeps it
// from resetting each time its last client leaves, which the display probes
// of the toolkit do, and which refused connections under load.
struct PrivateX {
  pid_t Pid = -1;
  std::string Name;
  std::string Why;  // why the start failed

  // True when the display takes connections.
  bool Start() {
    int Fds[2];
    if (pipe(Fds) != 0) return Fail("pipe");
    pid_t Parent = getpid();
    Pid = fork();
    if (Pid < 0) return Fail("fork");
    if (Pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != Parent) _exit(127);
      close(Fds[0]);
      std::string Fd = std::to_string(Fds[1]);
      int Null = open("/dev/null", O_RDWR);
      dup2(Null, 0), dup2(Null, 1), dup2(Null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", Fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset",
             nullptr);
      _exit(127);
    }
    close(Fds[1]);
    // The server writes its display number once it listens; a busy machine
    // may take a while, a server that exits closes the pipe.
    std::string Number;
    for (;;) {
      struct pollfd Poll = {Fds[0], POLLIN, 0};
      if (poll(&Poll, 1, 30000) <= 0) break;
      char c;
      if (read(Fds[0], &c, 1) != 1 || c == '\n') break;
      Number += c;
    }
    close(Fds[0]);
    if (Number.empty()) return Fail("Xvfb wrote no display number");
    Name = ":" + Number;
    for (int i = 0; i < 300; i++) {
      if (Display* d = XOpenDisplay(Name.c_str())) {
        XCloseDisplay(d);
        return true;
      }
      usleep(50000);
    }
    return Fail("display " + Name + " took no connection");
  }
  bool Fail(const std::string& What) {
    Why = What;
    Stop();
    return false;
  }
  void Stop() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
    Pid = -1;
  }
  ~PrivateX() { Stop(); }
};

PrivateX Server;
bool ServerTried;

// Opens the toolkit on the private server of this process; "" when open,
// else why not.
std::string OpenToolkit() {
  if (AppDisplay) return "";
  if (!ServerTried) {
    ServerTried = true;
    if (!Server.Start()) return Server.Why;
  }
  if (Server.Pid < 0) return Server.Why;
  setenv("DISPLAY", Server.Name.c_str(), 1);
  CaptureStderr Err;
  if (!XmtInitApp("xmttest", "XmtTest", nullptr, nullptr)) return "XmtInitApp failed on " + Server.Name;
  return "";
}

class LiveX : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Why = OpenToolkit();
    ASSERT_EQ("", Why) << "no private X server";
    Events.clear();
  }
  // Handles events until Done() holds; false when it does not within
  // Seconds (a limit for a stuck server, not a speed check).
  template <class F>
  static bool PumpUntil(F Done, int Seconds = 20) {
    for (int t = 0; t < Seconds * 100; t++) {
      if (AppDisplay) XSync(AppDisplay, False);
      XmtProcessPending();
      if (Done()) return true;
      usleep(10000);
    }
    return Done();
  }
  // Realizes the window and waits until it is on the screen.
  void Show(const char* pShell) {
    Widget W = XmtGetWidget(pShell);
    ASSERT_NE(nullptr, W);
    XtRealizeWidget(W);
    ASSERT_TRUE(PumpUntil([W] {
      XWindowAttributes a;
      return XGetWindowAttributes(AppDisplay, XtWindow(W), &a) && a.map_state == IsViewable;
    })) << pShell
        << " never shown";
    Pump(100);
  }
  static void Pump(int Ms) {
    for (int t = 0; t < Ms; t += 10) {
      XmtProcessPending();
      usleep(10000);
    }
  }
};

TEST_F(LiveX, EveryObjectTypeIsMadeAndFoundByNameAndId) {
  XmtNewObject(nullptr, Record, 100,
               "WM Main t(All objects) {\n"
               "  M Bar { b(File) m(Edit) b(Cut) b(Paste) }\n"
               "  B Box v {\n"
               "    bp Push l(Push);\n"
               "    br Radio l(Radio:) h L(a,b,c);\n"
               "    bl Option l(Option:) h L(x,y);\n"
               "    bL Created l(Created:) L(p,q);\n"
               "    bt Toggle l(Toggle);\n"
               "    bb Buttons h L(One,Two);\n"
               "    Bl List l(List:) L(l1,l2,l3) V(3);\n"
               "    Blm Multi L(m1,m2) V(2);\n"
               "    s Sep;\n"
               "    t Field l(Field:) h <3 s(10,1) f(d1,999)>;\n"
               "    t Area s(20,3);\n"
               "    tp Secret s(8,1);\n"
               "    l Label l(Label);\n"
               "    F Form s(100,40);\n"
               "    BB Board s(60,30);\n"
               "    P Paned;\n"
               "    S Scroll;\n"
               "    DR Draw s(30,20);\n"
               "    T Tabs L(First,Second,Third) CB(tab);\n"
               "  }\n"
               "}\n"
               "DI Info t(Information);\nDW Warn t(Careful);\nDE Prompt t(text);\nDM Message t(m);\nDf Files;\n"
               "DB Board2 t(Board dialog);\nDF FormDlg t(Form dialog);\n");
  const struct {
    const char* pName;
    int Type;
  } Cases[] = {{"Main", XmtMainWindow},
               {"Bar", XmtMenuBar},
               {"Bar_1", XmtCascadeBut},
               {"Bar_2", XmtCascadeBut},
               {"Bar_2_a_1", XmtPushBut},
               {"Push", XmtPushBut},
               {"Radio", XmtRadioBox},
               {"Radio_3", XmtRadioBox},
               {"Option", XmtListBut},
               {"Option_pd", XmtMenu},
               {"Created", XmtCreatedListBut},
               {"Created_cb", XmtCascadeBut},
               {"Toggle", XmtToggleBut},
               {"Buttons_2", XmtButtonBox},
               {"List", XmtListBox},
               {"Multi", XmtListBoxMS},
               {"Sep", XmtSeperator},
               {"Field", XmtText},
               {"Area", XmtText},
               {"Secret", XmtPasswd},
               {"Label", XmtLabel},
               {"Form", XmtForm},
               {"Board", XmtBoard},
               {"Paned", XmtPanedBox},
               {"Scroll", XmtScrolledArea},
               {"Draw", XmtDraw},
               {"Tabs", XmtTabForm},
               {"Tabs_BB3", XmtBox},
               {"Tabs_B2", XmtPushBut},
               {"Tabs_1", XmtForm},
               {"Info", XmtInfoDialog},
               {"Warn", XmtWarnDialog},
               {"Prompt", XmtDataEntryDialog},
               {"Message", XmtmessageDialog},
               {"Files", XmtFileDialog},
               {"Board2", XmtBBDialog},
               {"FormDlg", XmtFormDialog}};
  for (const auto& c : Cases) {
    XmtData* p = XmtFindObject(c.pName);
    ASSERT_NE(nullptr, p) << c.pName;
    EXPECT_EQ(c.Type, p->Type) << c.pName;
    EXPECT_NE(nullptr, p->W) << c.pName;
    EXPECT_EQ(std::string(c.pName), XmtFindObjectW(p->W) ? XmtFindObjectW(p->W)->pName : "");
  }
  EXPECT_EQ(XmtFindObject("Field")->Id, XmtFindObject("Field_L")->Id);
  EXPECT_EQ(XmtFindObject("Radio"), XmtFindObjectId(XmtFindObject("Radio")->Id));
  Show("Main_shell");
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(AppDisplay, XtWindow(XmtGetWidget("Main_shell")), &a));
  EXPECT_EQ(IsViewable, a.map_state);
  EXPECT_GT(a.width, 100);
  // The first tab is selected when the form is first shown, and reported.
  EXPECT_TRUE(PumpUntil([] { return XmtGetValue("Tabs") == 1; }));
  EXPECT_NE(Events.end(), std::find(Events.begin(), Events.end(),
                                    "Tabs id=" + std::to_string(XmtFindObject("Tabs")->Id) + " reason=0 index=1"));
  XmtSelectTab("Tabs", 3);
  EXPECT_EQ(3, XmtGetValue("Tabs"));
}

TEST_F(LiveX, ShowHideEnableByNameLists) {
  XmtNewObject(nullptr, Record, 1, "WR W t(w) { bp a l(a); bp b l(b); bp c l(c); }");
  Show("W_shell");
  XmtHide("a,b");
  EXPECT_FALSE(XtIsManaged(XmtGetWidget("a")));
  EXPECT_FALSE(XtIsManaged(XmtGetWidget("b")));
  EXPECT_TRUE(XtIsManaged(XmtGetWidget("c")));
  XmtShow("a");
  EXPECT_TRUE(XtIsManaged(XmtGetWidget("a")));
  EXPECT_FALSE(XtIsManaged(XmtGetWidget("b")));
  XmtDisable("b c");
  EXPECT_EQ(0, XmtIsEnabled("c"));
  EXPECT_EQ(1, XmtIsEnabled("a"));
  XmtHide("nothing,a");  // unknown names are ignored
  EXPECT_FALSE(XtIsManaged(XmtGetWidget("a")));
}

TEST_F(LiveX, FormatsRefuseTypedTextAndMaskPins) {
  XmtNewObject(nullptr, Record, 1, "WR W t(w) { t Copies s(4,1) CB(c,a) f(d1,999); tp Pin s(8,1) CB(a) f(d0,9999); }");
  Show("W_shell");
  Widget Copies = XmtGetWidget("Copies"), Pin = XmtGetWidget("Pin");
  XmTextFieldInsert(Copies, 0, const_cast<char*>("12"));
  XmTextFieldInsert(Copies, 2, const_cast<char*>("a"));
  char* pText = XmtGetText("Copies");
  EXPECT_STREQ("12", pText);
  XtFree(pText);
  Pump(100);
  EXPECT_EQ(1, XmtMsgCount());
  EXPECT_NE(nullptr, XmtShownMsg());
  // A paste of any length is checked as a whole.
  XmTextFieldInsert(Copies, 0, const_cast<char*>(std::string(2000, '9').c_str()));
  pText = XmtGetText("Copies");
  EXPECT_STREQ("12", pText);
  XtFree(pText);
  // The PIN field shows asterisks; its value is the real text, wiped on clear.
  XmTextFieldInsert(Pin, 0, const_cast<char*>("47"));
  XmTextFieldInsert(Pin, 2, const_cast<char*>("11"));
  XmTextFieldInsert(Pin, 4, const_cast<char*>("x"));
  pText = XmtGetText("Pin");
  EXPECT_STREQ("****", pText);
  XtFree(pText);
  EXPECT_STREQ("4711", reinterpret_cast<const char*>(XmtGetValue("Pin")));
  char* pSecret = XmtFindObject("Pin")->pSecret;
  ASSERT_NE(nullptr, pSecret);
  XmtClearSecret("Pin");
  EXPECT_STREQ("", reinterpret_cast<const char*>(XmtGetValue("Pin")));
}

TEST_F(LiveX, StateFormatsActOnOtherObjects) {
  XmtNewObject(
      nullptr, Record, 1,
      "WR W t(w) { br R L(one,two) f(H1[a b] S0[c]); bp a l(a); bp b l(b); bp c l(c); bp self l(s) f(C[.]); }");
  Show("W_shell");
  XmtSetValuePF("R", 2, 1);
  EXPECT_FALSE(XtIsManaged(XmtGetWidget("a")));
  EXPECT_FALSE(XtIsManaged(XmtGetWidget("b")));
  EXPECT_FALSE(XtIsManaged(XmtGetWidget("c")));
  XmtSetValuePF("R", 1, 1);
  EXPECT_TRUE(XtIsManaged(XmtGetWidget("a")));
  EXPECT_TRUE(XtIsManaged(XmtGetWidget("b")));
  EXPECT_TRUE(XtIsManaged(XmtGetWidget("c")));
  // C[.] on a button calls its own application callback.
  XmAnyCallbackStruct Cbs{XmCR_ACTIVATE, nullptr};
  XtCallCallbacks(XmtGetWidget("self"), XmNactivateCallback, &Cbs);
  ASSERT_FALSE(Events.empty());
  EXPECT_EQ("self id=" + std::to_string(XmtFindObject("self")->Id) + " reason=1 index=0", Events.back());
  // A radio item reports as its radio box with the item's index.
  Events.clear();
  XmtReplaceFormat("R", "");
  XmToggleButtonSetState(XmtGetWidget("R_2"), True, True);
  ASSERT_FALSE(Events.empty());
  EXPECT_EQ("R id=" + std::to_string(XmtFindObject("R")->Id) + " reason=2 index=1", Events.back());
}

int MsgCalls;
int MsgLastId;
void MsgDone(XmtEvent* pEvent) {
  MsgCalls++;
  MsgLastId = pEvent->Id;
}

TEST_F(LiveX, MessagesAreShownOneAfterTheOther) {
  XmtNewObject(nullptr, Record, 1, "WR W t(w) { l x l(x); }");
  Show("W_shell");
  XmtSetPostMsgWidget(MsgDone, 11);
  XmtPostMsg("One", "first %d", 1);
  XmtSetPostMsgWidget(MsgDone, 12);
  XmtPostMsg("Two", "second");
  EXPECT_EQ(2, XmtMsgCount());
  ASSERT_NE(nullptr, XmtShownMsg());
  EXPECT_STREQ("first 1", XmtShownMsg());
  XmAnyCallbackStruct Cbs{XmCR_OK, nullptr};
  XtCallCallbacks(XmtGetWidget("XmtPostMsg"), XmNokCallback, &Cbs);
  EXPECT_EQ(1, MsgCalls);
  EXPECT_EQ(11, MsgLastId);
  XmtShowNextMsg();
  ASSERT_NE(nullptr, XmtShownMsg());
  EXPECT_STREQ("second", XmtShownMsg());
}

int TimerFired[3];
void CountTimer(void* pArg) { TimerFired[reinterpret_cast<intptr_t>(pArg)]++; }

TEST_F(LiveX, TimersFireOnTheirSeconds) {
  EXPECT_EQ(0, XmtStartTimer(0, 0, CountTimer, nullptr));
  EXPECT_EQ(0, XmtStartTimer(0, 1, nullptr, nullptr));
  int Once = XmtStartTimer(0, 1, CountTimer, reinterpret_cast<void*>(0));
  int Again = XmtStartTimer(1, 1, CountTimer, reinterpret_cast<void*>(1));
  int Held = XmtStartTimer(2, 1, CountTimer, reinterpret_cast<void*>(2));
  EXPECT_NE(Once, Again);
  EXPECT_NE(Again, Held);
  EXPECT_EQ(1, XmtTimerLeft(Held));
  EXPECT_TRUE(PumpUntil([] { return TimerFired[1] >= 2; }));
  EXPECT_EQ(1, TimerFired[0]);
  EXPECT_GE(TimerFired[1], 2);
  EXPECT_EQ(0, TimerFired[2]);
  EXPECT_EQ(-1, XmtTimerLeft(Once));
  XmtStopTimer(Again);
  EXPECT_EQ(-1, XmtTimerLeft(Again));
  // Ids stay unique while timers run, also after the counter wraps.
  std::vector<int> Ids;
  for (int i = 0; i < 99; i++) Ids.push_back(XmtStartTimer(2, 5, CountTimer, nullptr));
  EXPECT_EQ(0, XmtStartTimer(2, 5, CountTimer, nullptr));
  std::sort(Ids.begin(), Ids.end());
  EXPECT_EQ(Ids.end(), std::adjacent_find(Ids.begin(), Ids.end()));
  EXPECT_EQ(Ids.end(), std::find(Ids.begin(), Ids.end(), Held));
}

// An image of a red and a transparent pixel.
const std::string DotXpm =
    "i dot !/* XPM */ static char *d[] = {\"2 1 2 1\", \"a c #FF0000\", \"b c None\", \"ab\"};\n";

TEST_F(LiveX, PictureLayersAndTransparentPixels) {
  flSetColorNone = 1;
  XmtNewObject(nullptr, Record, 1,
               (DotXpm + "i dash !! XPM2\n2 1 1 1\nc c #0000FF\ncc\n;\n"
                         "WR W t(w) { PI Pic L(dot 0/0,dash 4/4); }")
                   .c_str());
  XmtPixmapPair* pDot = static_cast<XmtPixmapPair*>(FindHashNode(XmtPixmaps, "dot"));
  ASSERT_NE(nullptr, pDot);
  ASSERT_NE(nullptr, pDot->pImage);
  EXPECT_EQ(XmtTransparentPixel(pDot->pImage->depth), XGetPixel(pDot->pImage, 1, 0));
  // Drawing skips transparent pixels.
  XmtPixmapPair* pDash = static_cast<XmtPixmapPair*>(FindHashNode(XmtPixmaps, "dash"));
  ASSERT_NE(nullptr, pDash);
  XImage* pTarget = pDash->pImage;
  unsigned long Blue = XGetPixel(pTarget, 1, 0);
  XmtCopyImage(pDot->pImage, pTarget, 0, 0, 0);
  EXPECT_NE(Blue, XGetPixel(pTarget, 0, 0));
  EXPECT_EQ(Blue, XGetPixel(pTarget, 1, 0));
  Show("W_shell");
  XmtSetPictureData("Pic", "^dot,-*");
  int Visible = -1, Locked = -1, x = 0, y = 0;
  ASSERT_EQ(1, XmtGetPictureLayer("Pic", "dot", nullptr, nullptr, &Visible, &Locked));
  EXPECT_EQ(1, Visible);
  EXPECT_EQ(1, Locked);
  XmtGetPictureLayer("Pic", "dash", nullptr, nullptr, &Visible, nullptr);
  EXPECT_EQ(0, Visible);
  XmtSetPictureData("Pic", "+da*,>dash 7/2");
  XmtGetPictureLayer("Pic", "dash", &x, &y, &Visible, nullptr);
  EXPECT_EQ(1, Visible);
  EXPECT_EQ(7, x);
  EXPECT_EQ(2, y);
  flSetColorNone = 0;
}

// The pixels of a window's area (an X image; XDestroyImage it).
XImage* Grab(Widget W) {
  Dimension w = 0, h = 0;
  XtVaGetValues(W, XmNwidth, &w, XmNheight, &h, nullptr);
  XSync(AppDisplay, False);
  return XGetImage(AppDisplay, XtWindow(W), 0, 0, w, h, AllPlanes, ZPixmap);
}

bool SameImage(XImage* a, XImage* b) {
  if (!a || !b || a->width != b->width || a->height != b->height) return false;
  for (int y = 0; y < a->height; y++)
    for (int x = 0; x < a->width; x++)
      if (XGetPixel(a, x, y) != XGetPixel(b, x, y)) return false;
  return true;
}

TEST_F(LiveX, TextAccessors) {
  // No insertion cursor: its blinking would change the drawn field.
  XmtNewObject(nullptr, Record, 1, "WR W t(w) { t Line s(20,1) Sc(F); t Area s(20,3); l Status l(Status: idle); }");
  Show("W_shell");
  XmtSetText("Line", "2.5");
  EXPECT_DOUBLE_EQ(2.5, XmtGetTextFloat("Line"));
  XmtAddTextStr("Line", "0 mm");
  char* pText = XmtGetText("Line");
  EXPECT_STREQ("2.50 mm", pText);
  XtFree(pText);
  XmtSetTextPos("Line", 3);
  EXPECT_EQ(3, XmtGetTextPos("Line"));
  // Nothing selected, then the first three characters.
  EXPECT_EQ(nullptr, XmtGetTextSelection("Line"));
  XmTextSetSelection(XmtGetWidget("Line"), 0, 3, XtLastTimestampProcessed(AppDisplay));
  pText = XmtGetTextSelection("Line");
  EXPECT_STREQ("2.5", pText);
  XtFree(pText);
  // A position scrolled to the top of a three-line area.
  XmtSetText("Area", "l1\nl2\nl3\nl4\nl5\nl6");
  XmtSetTextPosTop("Area", 9);
  EXPECT_EQ(9, XmTextGetTopCharacter(XmtGetWidget("Area")));
  EXPECT_EQ(9, XmtGetTextPos("Area"));
  // A highlight changes the drawn field; clearing it draws it as before.
  XmTextClearSelection(XmtGetWidget("Line"), XtLastTimestampProcessed(AppDisplay));
  XmtSetTextPos("Line", 0);
  Pump(100);
  XImage* pBefore = Grab(XmtGetWidget("Line"));
  XmtSetTextHighlight("Line", 0, 4);
  Pump(100);
  XImage* pLit = Grab(XmtGetWidget("Line"));
  XmtClearTextHighlight("Line");
  Pump(100);
  XImage* pAfter = Grab(XmtGetWidget("Line"));
  EXPECT_FALSE(SameImage(pBefore, pLit));
  EXPECT_TRUE(SameImage(pBefore, pAfter));
  for (XImage* p : {pBefore, pLit, pAfter})
    if (p) XDestroyImage(p);
  // Unknown names and objects that are not text fields.
  EXPECT_EQ(0, XmtGetTextFloat("nothing"));
  EXPECT_EQ(nullptr, XmtGetTextSelection("Status"));
  EXPECT_EQ(0, XmtGetTextPos("Status"));
  XmtAddTextStr("Status", "x");
  XmtSetTextHighlight("nothing", 0, 1);
}

TEST_F(LiveX, LabelTextAfterColonOrFirstWord) {
  XmtNewObject(nullptr, Record, 1, "WR W t(w) { l Status l(Status: idle); l Page l(Page one); l Ready l(Ready); }");
  Show("W_shell");
  const struct {
    const char* pName;
    const char* pText;
    int Width, Indent;
    const char* pWant;
  } Cases[] = {
      {"Status", "printing", 0, 0, "Status: printing"},
      {"Status", "done", 0, 0, "Status: done"},  // replaces what stood after ":"
      {"Page", "3", 0, 0, "Page 3"},
      {"Ready", "now", 0, 0, "Ready now"},
      {"Status", "a long message that wraps", 20, 2, "Status: a long\n  message that wraps"},
      {"Status", "", 0, 0, "Status:"},
  };
  for (const auto& c : Cases) {
    XmtSetLabelTextSize(c.pName, c.pText, c.Width, c.Indent);
    char* pLabel = XmtGetLabel(c.pName);
    EXPECT_STREQ(c.pWant, pLabel) << c.pName << " " << c.pText;
    XmtFreeStr(pLabel);
  }
  // The wrapped label asks for two lines: taller than one.
  XtWidgetGeometry One, Two;
  XtQueryGeometry(XmtGetWidget("Page"), nullptr, &One);
  XmtSetLabelTextSize("Status", "a long message that wraps", 20, 2);
  XtQueryGeometry(XmtGetWidget("Status"), nullptr, &Two);
  EXPECT_GT(Two.height, One.height);
  XmtSetLabelText("nothing", "x");
}

TEST_F(LiveX, GetInfoReadsResourcesBackAsADescription) {
  XmtNewObject(nullptr, Record, 1,
               "WF Win t(w) s(300,200) {\n"
               "  l Name l(Name\\: \\(first\\)) A(tf,lf 5);\n"
               "  t Field s(12,1) m(3,2) t(a\\,b) c(bg #FF0000,fg #0000FF) A(tf,lw Name 20);\n"
               "  t Copy s(5,1);\n"
               "  B Row h o(T);\n"
               "}\n");
  Show("Win_shell");
  char* pInfo = XmtGetInfo("Field");
  ASSERT_NE(nullptr, pInfo);
  std::string Field = pInfo;
  XmtFreeStr(pInfo);
  for (const char* pWant : {"Field t(a\\,b) s(12,1) m(3,2) p(", " c(bg #FF0000,fg #0000FF,", " A(tf,lw Name 20)"})
    EXPECT_NE(std::string::npos, Field.find(pWant)) << pWant << " in " << Field;
  pInfo = XmtGetInfo("Name");
  ASSERT_NE(nullptr, pInfo);
  EXPECT_NE(std::string::npos, std::string(pInfo).find("Name l(Name: \\(first\\)) ")) << pInfo;
  EXPECT_NE(std::string::npos, std::string(pInfo).find(" A(tf,lf 5)")) << pInfo;
  XmtFreeStr(pInfo);
  pInfo = XmtGetInfo("Row");
  ASSERT_NE(nullptr, pInfo);
  EXPECT_NE(std::string::npos, std::string(pInfo).find(" h ")) << pInfo;
  XmtFreeStr(pInfo);
  // Applied to another field, the description gives it the same resources.
  XmtSetArgs(("Copy" + Field.substr(5)).c_str());
  Pump(100);
  pInfo = XmtGetInfo("Copy");
  ASSERT_NE(nullptr, pInfo);
  EXPECT_EQ("Copy" + Field.substr(5), pInfo);
  XmtFreeStr(pInfo);
  EXPECT_EQ(nullptr, XmtGetInfo("nothing"));
  EXPECT_EQ("", GetAttachment(XmtGetWidget("Win")));
}

volatile unsigned char DialogDone;
void AnswerDialog(XmtEvent* pEvent) {
  Record(pEvent);
  if (strcmp(pEvent->pName, "Ask") == 0 && pEvent->Reason == XmtCR_OK) DialogDone = 1;
}
void GiveUp(void*) { DialogDone = 2; }

TEST_F(LiveX, ModalLoopEndsWhenTheDialogIsAnswered) {
  XmtNewObject(nullptr, AnswerDialog, 40, "WR W t(w) { l x l(x); }\nDI Ask t(Continue?) M(a);");
  Show("W_shell");
  XmtShow("Ask");
  Widget Box = XmtGetWidget("Ask");
  Widget Ok = XmMessageBoxGetChild(Box, XmDIALOG_OK_BUTTON);
  ASSERT_TRUE(PumpUntil([Box] {
    XWindowAttributes a;
    return XtIsRealized(Box) && XGetWindowAttributes(AppDisplay, XtWindow(Box), &a) && a.map_state == IsViewable;
  }));
  Pump(100);
  Position x = 0, y = 0;
  XtTranslateCoords(Ok, 0, 0, &x, &y);
  Dimension w = 0, h = 0;
  XtVaGetValues(Ok, XmNwidth, &w, XmNheight, &h, nullptr);
  // A real click on OK from another client while the modal loop runs; the
  // loop gives up after 20 seconds should the click never arrive.
  std::string X = std::to_string(x + w / 2), Y = std::to_string(y + h / 2);
  const char* Argv[] = {"xdotool", "mousemove", "--sync", X.c_str(), Y.c_str(), "click", "1", nullptr};
  pid_t Pid = -1;
  ASSERT_EQ(0, posix_spawnp(&Pid, "xdotool", nullptr, nullptr, const_cast<char**>(Argv), environ));
  int Guard = XmtStartTimer(0, 20, GiveUp, nullptr);
  DialogDone = 0;
  XmtModalAppLoop(&DialogDone);
  XmtStopTimer(Guard);
  int WaitStatus = 0;
  waitpid(Pid, &WaitStatus, 0);
  EXPECT_EQ(0, WaitStatus);
  EXPECT_EQ(1, DialogDone);
  std::string Want = "Ask id=" + std::to_string(XmtFindObject("Ask")->Id) + " reason=4 index=0";
  EXPECT_NE(Events.end(), std::find(Events.begin(), Events.end(), Want));
}

TEST_F(LiveX, PictureIconFollowsTheToggle) {
  flSetColorNone = 1;
  XmtNewObject(nullptr, Record, 1,
               (DotXpm + "i on !! XPM2\n1 1 1 1\nc c #00FF00\nc\n;\n"
                         "i off !! XPM2\n1 1 1 1\nc c #0000FF\nc\n;\n"
                         "WR W t(w) { bt Duplex l(Two-sided) i(@&dot 0/0@&on,off); }")
                   .c_str());
  flSetColorNone = 0;
  Show("W_shell");
  int Visible = 0;
  ASSERT_EQ(1, XmtGetPictureLayer("Duplex_p", "dot", nullptr, nullptr, &Visible, nullptr));
  EXPECT_EQ(1, Visible);
  auto Shown = [] {
    Pixmap Pix = 0;
    XtVaGetValues(XmtGetWidget("Duplex_i"), XmNlabelPixmap, &Pix, nullptr);
    return Pix;
  };
  auto Icon = [](const char* pName) { return static_cast<XmtPixmapPair*>(FindHashNode(XmtPixmaps, pName))->Pix; };
  ASSERT_NE(0u, Icon("on"));
  EXPECT_EQ(Icon("on"), Shown());
  XmToggleButtonSetState(XmtGetWidget("Duplex"), True, True);
  EXPECT_EQ(Icon("off"), Shown());
}

TEST_F(LiveX, WhitePixelsOfPicturesStayWhite) {
  // On a 24-bit screen white has the value of the transparent marker and
  // near white that of the recolourable one: only pixels the image marks so
  // are left out or recoloured.
  flSetColorNone = 1;
  XmtNewObject(nullptr, Record, 1,
               "i wn !/* XPM */ static char *d[] = {\"4 1 4 1\", \"w c #FFFFFF\", \"n c #FFFFFE\", \"o c None\","
               " \"s s mask c #00FF00\", \"wnos\"};\n"
               "WB W t(w) { PI Pic s(4,1) c(bg #102030) L(wn 0/0); }");
  flSetColorNone = 0;
  Show("W_shell");
  XmtSetPictureData("Pic", "cwn #0000FF");
  XImage* pShot = Grab(XmtGetWidget("Pic"));
  ASSERT_NE(nullptr, pShot);
  auto Rgb = [pShot](int x) {
    XColor c;
    c.pixel = XGetPixel(pShot, x, 0);
    XQueryColor(AppDisplay, AppColormap, &c);
    char Buf[8];
    snprintf(Buf, sizeof Buf, "%02X%02X%02X", c.red >> 8, c.green >> 8, c.blue >> 8);
    return std::string(Buf);
  };
  EXPECT_EQ("FFFFFF", Rgb(0));  // white
  EXPECT_EQ("FFFFFE", Rgb(1));  // near white
  EXPECT_EQ("102030", Rgb(2));  // "None": the picture's background
  EXPECT_EQ("0000FF", Rgb(3));  // recoloured in the layer's colour
  XDestroyImage(pShot);
}

TEST_F(LiveX, ListAndTabAccessors) {
  XmtNewObject(nullptr, Record, 1,
               "WR W t(w) { Bl List L(a,b,c) V(3); T Tabs L(A,B,C); t Field s(8,1) t(kept); tp Pin s(4,1); }");
  Show("W_shell");
  Widget List = XmtGetWidget("List");
  auto Selected = [List] {
    int* pPos = nullptr;
    int Cnt = 0;
    int First = XmListGetSelectedPos(List, &pPos, &Cnt) && Cnt > 0 ? pPos[0] : 0;
    XtFree(reinterpret_cast<char*>(pPos));
    return First;
  };
  XmtSetListItem("List", 2);
  EXPECT_EQ(2, Selected());
  XmtClearListItem("List", 2);
  EXPECT_EQ(0, Selected());
  XmtSetListItem("List", 3);
  XmtClearAllListItems("List");
  EXPECT_EQ(0, Selected());
  XmtReplaceListItem("List", 3, "z");
  XmtDeleteListItem("List", 1);
  XmtDeleteListItem("List", 7);  // no such item
  ASSERT_EQ(2, XmtGetListCount("List"));
  XmString z = XmStringCreateLocalized(const_cast<char*>("z"));
  EXPECT_EQ(2, XmListItemPos(List, z));
  XmStringFree(z);
  // Tabs: the second button insensitive, the third tab hidden and back.
  XmtDisableTab("Tabs", 2);
  EXPECT_EQ(0, XmtIsEnabled("Tabs_B2"));
  XmtEnableTab("Tabs", 2);
  EXPECT_EQ(1, XmtIsEnabled("Tabs_B2"));
  XmtHideTab("Tabs", 3);
  EXPECT_FALSE(XtIsManaged(XmtGetWidget("Tabs_BB3")));
  XmtShowTab("Tabs", 3);
  EXPECT_TRUE(XtIsManaged(XmtGetWidget("Tabs_BB3")));
  // A stored text value; a password field never keeps one.
  EXPECT_EQ(nullptr, XmtGetStoredValue("Field"));
  XmtStoreValue("Field,Pin");
  ASSERT_NE(nullptr, XmtGetStoredValue("Field"));
  EXPECT_STREQ("kept", XmtGetStoredValue("Field"));
  EXPECT_EQ(nullptr, XmtGetStoredValue("Pin"));
  XmtSetIconName("W", "Icon");
  char* pIcon = nullptr;
  XtVaGetValues(XmtGetWidget("W_shell"), XmNiconName, &pIcon, nullptr);
  EXPECT_STREQ("Icon", pIcon);
}

// The centre of a widget in root coordinates, as xdotool arguments.
std::vector<std::string> Centre(Widget W) {
  Position x = 0, y = 0;
  XtTranslateCoords(W, 0, 0, &x, &y);
  Dimension w = 0, h = 0;
  XtVaGetValues(W, XmNwidth, &w, XmNheight, &h, nullptr);
  return {std::to_string(x + w / 2), std::to_string(y + h / 2)};
}

// Runs xdotool with Args while handling events, so that the events it
// makes reach the toolkit; true when it ran and exited with status 0.
bool Xdotool(std::vector<std::string> Args) {
  Args.insert(Args.begin(), "xdotool");
  std::vector<char*> Argv;
  for (std::string& a : Args) Argv.push_back(a.data());
  Argv.push_back(nullptr);
  pid_t Pid = -1;
  if (posix_spawnp(&Pid, "xdotool", nullptr, nullptr, Argv.data(), environ) != 0) return false;
  int WaitStatus = -1;
  for (int t = 0; t < 2000; t++) {
    XmtProcessPending();
    if (waitpid(Pid, &WaitStatus, WNOHANG) == Pid) return WaitStatus == 0;
    usleep(10000);
  }
  kill(Pid, SIGKILL);
  waitpid(Pid, nullptr, 0);
  return false;
}

bool Viewable(Widget W) {
  XWindowAttributes a;
  return W && XtIsRealized(W) && XGetWindowAttributes(AppDisplay, XtWindow(W), &a) && a.map_state == IsViewable;
}

// Events with the text value of menu items: "<name> id=<id> index=<i> value=<text>".
std::vector<std::string> ItemEvents;
void RecordItem(XmtEvent* pEvent) {
  Record(pEvent);
  if (pEvent->Reason == XmtCR_CREATE) return;
  ItemEvents.push_back(std::string(pEvent->pName) + " id=" + std::to_string(pEvent->Id) +
                       " index=" + std::to_string(pEvent->Index) +
                       " value=" + (pEvent->Value.pText ? pEvent->Value.pText : ""));
}

TEST_F(LiveX, GetArgsReadsResourcesOfTheNamedObject) {
  XmtNewObject(nullptr, Record, 1, "WR W t(w) { t Field s(12,1) t(abc); l Label l(Label); }");
  Show("W_shell");
  short Columns = 0;
  char* pValue = nullptr;
  Dimension Width = 0;
  EXPECT_EQ(1, XmtGetArgs("Field", XmNcolumns, &Columns, XmNvalue, &pValue, XmNwidth, &Width, nullptr));
  EXPECT_EQ(12, Columns);
  EXPECT_STREQ("abc", pValue);
  XtFree(pValue);
  EXPECT_GT(Width, 20);
  EXPECT_EQ(1, XmtGetArgs("Label", nullptr));
  // An unknown object writes nothing.
  Columns = 7;
  EXPECT_EQ(0, XmtGetArgs("nothing", XmNcolumns, &Columns, nullptr));
  EXPECT_EQ(0, XmtGetArgs(nullptr, XmNcolumns, &Columns, nullptr));
  EXPECT_EQ(7, Columns);
}

TEST_F(LiveX, ReplaceListItemsFromAPosition) {
  XmtNewObject(nullptr, Record, 1, "WR W t(w) { Bl List L(a,b,c,d) V(4); l Label l(x); }");
  Show("W_shell");
  auto Items = [] {
    XmString* pItems = nullptr;
    int Cnt = 0;
    XtVaGetValues(XmtGetWidget("List"), XmNitems, &pItems, XmNitemCount, &Cnt, nullptr);
    std::string Out;
    for (int i = 0; i < Cnt; i++) {
      char* p = static_cast<char*>(XmStringUnparse(pItems[i], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0,
                                                   XmOUTPUT_ALL));
      Out += (i ? "|" : "") + std::string(p ? p : "");
      XtFree(p);
    }
    return Out;
  };
  const struct {
    int n;
    const char* pList;
    const char* pWant;
  } Cases[] = {
      {2, "x,y", "a|x|y|d"},
      {1, "x", "x|b|c|d"},
      {4, "x", "a|b|c|x"},
      {3, "x,y,z", "a|b|x|y"},          // texts past the last item are dropped
      {1, "p\\,q,r\\)", "p,q|r)|c|d"},  // escaped separators stay in the text
      {0, "x", "a|b|c|d"},
      {5, "x", "a|b|c|d"},
      {2, "", "a|b|c|d"},
  };
  for (const auto& c : Cases) {
    XmtReplaceAllListItems("List", "a,b,c,d");
    XmtReplaceListItems("List", c.n, c.pList);
    EXPECT_EQ(c.pWant, Items()) << c.n << " " << c.pList;
  }
  XmtReplaceListItems("nothing", 1, "x");
  XmtReplaceListItems("Label", 1, "x");
  XmtReplaceListItems("List", 1, nullptr);
  EXPECT_EQ("a|b|c|d", Items());
}

TEST_F(LiveX, AddedMenuItemsReportLikeTheBuiltInOnes) {
  XmtNewObject(nullptr, RecordItem, 30,
               "WR W t(w) {\n"
               "  bl Opt l(Option:) h L(x,y);\n"
               "  br Radio l(Radio:) h L(one,two);\n"
               "  bL Created l(Created:) L(p,q);\n"
               "  l Label l(x);\n"
               "}\n");
  int NextId = AppCBValue;
  const std::string Odd = "Tray (A), upper";
  std::string Label = "l(" + XmtEscape(Odd.c_str()) + ")";
  EXPECT_EQ(3, XmtAddListButton("Opt", Label.c_str()));
  EXPECT_EQ(3, XmtAddRadioButton("Radio", Label.c_str()));
  EXPECT_EQ(3, XmtAddListButton("Created", "l(r)"));
  EXPECT_EQ(4, XmtAddListButton("Created", "l(s)"));
  // Only option menus take list buttons and only radio boxes radio buttons.
  const struct {
    int (*Add)(const char*, const char*);
    const char* pName;
  } Refused[] = {{XmtAddListButton, "Radio"}, {XmtAddRadioButton, "Opt"}, {XmtAddListButton, "Label"},
                 {XmtAddRadioButton, "nothing"}, {XmtAddListButton, nullptr}};
  for (const auto& r : Refused) EXPECT_EQ(0, r.Add(r.pName, "l(z)")) << (r.pName ? r.pName : "null");
  EXPECT_EQ(nullptr, XmtFindObject("Label_1"));
  EXPECT_EQ(NextId, AppCBValue);  // the items take no ids of their own
  for (const char* pItem : {"Opt_3", "Radio_3", "Created_4"}) {
    XmtData* p = XmtFindObject(pItem);
    ASSERT_NE(nullptr, p) << pItem;
    EXPECT_EQ(XmtFindObject(std::string(pItem).substr(0, std::string(pItem).find('_')).c_str())->Id, p->Id);
  }
  EXPECT_EQ(XmtGetWidget("Opt_pd"), XtParent(XmtGetWidget("Opt_3")));
  EXPECT_EQ(XmtGetWidget("Created_pd"), XtParent(XmtGetWidget("Created_4")));
  EXPECT_EQ(XmtGetWidget("Radio"), XtParent(XmtGetWidget("Radio_3")));
  char* pText = XmtGetLabel("Opt_3");
  EXPECT_STREQ(Odd.c_str(), pText);
  XmtFreeStr(pText);
  Show("W_shell");
  std::string OptId = std::to_string(XmtFindObject("Opt")->Id);
  std::string RadioId = std::to_string(XmtFindObject("Radio")->Id);

  // Real clicks: the option menu posted, then its new item chosen.
  Widget Button = XmOptionButtonGadget(XmtGetWidget("Opt"));
  ASSERT_NE(nullptr, Button);
  Position bx = 0, by = 0;
  Dimension bw = 0, bh = 0;
  XtVaGetValues(Button, XmNx, &bx, XmNy, &by, XmNwidth, &bw, XmNheight, &bh, nullptr);
  Position rx = 0, ry = 0;
  XtTranslateCoords(XtParent(Button), bx + bw / 2, by + bh / 2, &rx, &ry);
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(rx), std::to_string(ry), "click", "1"}));
  ASSERT_TRUE(PumpUntil([] { return Viewable(XmtGetWidget("Opt_pd")); })) << "the option menu was not posted";
  Pump(100);
  std::vector<std::string> At = Centre(XmtGetWidget("Opt_3"));
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", At[0], At[1], "click", "1"}));
  ASSERT_TRUE(PumpUntil([] { return !ItemEvents.empty(); }));
  EXPECT_EQ("Opt id=" + OptId + " index=2 value=" + Odd, ItemEvents.back());
  EXPECT_EQ(2, XmtGetValue("Opt"));
  Widget Shown = nullptr;
  XtVaGetValues(XmtGetWidget("Opt"), XmNmenuHistory, &Shown, nullptr);
  EXPECT_EQ(XmtGetWidget("Opt_3"), Shown);

  // A real click on the new radio button.
  ItemEvents.clear();
  At = Centre(XmtGetWidget("Radio_3"));
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", At[0], At[1], "click", "1"}));
  ASSERT_TRUE(PumpUntil([] { return !ItemEvents.empty(); }));
  EXPECT_EQ("Radio id=" + RadioId + " index=2 value=" + Odd, ItemEvents.back());
  EXPECT_FALSE(XmToggleButtonGetState(XmtGetWidget("Radio_1")));
  XmtSetRadioBox("Radio", 1);
  EXPECT_FALSE(XmToggleButtonGetState(XmtGetWidget("Radio_3")));

  // The created list button's item activated as the toolkit does.
  ItemEvents.clear();
  XmAnyCallbackStruct Cbs{XmCR_ACTIVATE, nullptr};
  XtCallCallbacks(XmtGetWidget("Created_4"), XmNactivateCallback, &Cbs);
  ASSERT_FALSE(ItemEvents.empty());
  EXPECT_EQ("Created id=" + std::to_string(XmtFindObject("Created")->Id) + " index=3 value=s", ItemEvents.back());
}

TEST_F(LiveX, FocusLandsOnTheChosenObject) {
  XmtNewObject(nullptr, Record, 1,
               "WR W t(w) {\n"
               "  t A s(10,1) t(hello);\n"
               "  t B s(10,1);\n"
               "  t Copies l(Copies:) h <3 s(4,1)>;\n"
               "  bl Opt l(Option:) h L(x,y);\n"
               "  l Label l(x);\n"
               "}\n"
               "DB Ask t(Ask) { t In s(8,1); }\n");
  Show("W_shell");
  auto Focused = [](const char* pName) {
    Window Win = 0;
    int Revert = 0;
    XGetInputFocus(AppDisplay, &Win, &Revert);
    Widget W = XmtGetWidget(pName);
    return XmGetFocusWidget(W) == W && Win == XtWindow(W);
  };
  XmtSetFocus("B");
  EXPECT_TRUE(PumpUntil([&] { return Focused("B"); }));
  XmtSetTextFocus("A");
  EXPECT_TRUE(PumpUntil([&] { return Focused("A"); }));
  EXPECT_EQ(5, XmtGetTextPos("A"));
  XmtSetFocusToParent("Copies_L");  // a label's field
  EXPECT_TRUE(PumpUntil([&] { return Focused("Copies"); }));
  XmtSetFocusToParent("Opt_2");  // an item's menu
  Widget Opt = XmtGetWidget("Opt");
  EXPECT_TRUE(PumpUntil([Opt] {
    Widget F = XmGetFocusWidget(Opt);
    return F == Opt || (F && XtParent(F) == Opt);
  }));
  // Unknown names, objects that are not text fields and unviewable windows
  // leave the focus where it is.
  XmtSetFocus("B");
  ASSERT_TRUE(PumpUntil([&] { return Focused("B"); }));
  XmtSetTextFocus("Label");
  XmtSetTextFocus("nothing");
  XmtSetFocus("nothing");
  XmtSetFocus_("nothing");
  XmtSetFocusToParent("nothing");
  XmtSetFocusToParent(nullptr);
  XmtSetFocus("In");
  Pump(100);
  EXPECT_TRUE(Focused("B"));
  // Asked before its dialog is shown, the focus goes there once it is.
  XmtSetFocus_("In");
  XmtShow("Ask");
  EXPECT_TRUE(PumpUntil([&] { return Focused("In"); }));
}

// Arrow keys in posted menus: option menus of a dialog, the cascade that
// holds the items past the 20th, and a pull-down of the menu bar. Made as
// tab groups, menu items took no arrow keys, and Motif's traversal crashed
// on the first arrow key; a choice in the cascade left the first pull-down
// posted, holding the keyboard.
TEST_F(LiveX, ArrowKeysTraversePostedMenus) {
  XmtNewObject(nullptr, Record, 1,
               "WM Main t(w) {\n"
               "  M Bar { b(File) m(Edit) b(Cut) b(Paste) }\n"
               "  t Field s(10,1);\n"
               "}\n"
               "DB tm t(Text) {\n"
               "  B tmbox {\n"
               "    br Layout l(Layout) h L(Portrait,Landscape);\n"
               "    bl TabSize l(Tab Size) L(8,6,4,2) h;\n"
               "    bl fs l(Font Size) L(4,5,6,7,8,9,10,11,12,13,14,15,16,18,20,22,24,26,28,30,32,34,36,38,40) h;\n"
               "    bp tmo l(OK);\n"
               "  }\n"
               "}\n");
  Show("Main_shell");
  XmtShow("tm");
  ASSERT_TRUE(PumpUntil([] { return Viewable(XmtGetWidget("tm")); }));
  Pump(100);
  std::string Downs20;
  for (int i = 0; i < 20; i++) Downs20 += "Down ";
  // Each menu is posted from the keyboard on its first item.
  const struct {
    const char* pFocus;  // the object given the focus before the keys
    std::string Keys;
    const char* pName;   // the object that reports
    int Index;
  } Cases[] = {
      {"TabSize", "space Down Down Return", "TabSize", 2},
      {"fs", "space " + Downs20 + "Right Down Return", "fs", 21},
      {"fs", "space Down Return", "fs", 1},
      {"Field", "F10 Right Down Down Return", "Bar_2_a_2", 0},
  };
  for (const auto& c : Cases) {
    Events.clear();
    if (XmtFindObject(c.pFocus)->Type == XmtListBut) XmtSetOptionMenu(c.pFocus, 1);
    XmtSetFocus(c.pFocus);
    Pump(100);
    std::vector<std::string> Args = {"key", "--delay", "30"};
    for (const std::string& k : SplitWords(c.Keys.c_str(), " ")) Args.push_back(k);
    ASSERT_TRUE(Xdotool(Args)) << c.Keys;
    std::string Want = std::string(c.pName) + " id=" + std::to_string(XmtFindObject(c.pName)->Id) +
                       " reason=1 index=" + std::to_string(c.Index);
    EXPECT_TRUE(PumpUntil([&Want] { return !Events.empty() && Events.back() == Want; }, 5))
        << c.Keys << ": " << (Events.empty() ? "no event" : Events.back());
    // A choice takes every pull-down of the menu down.
    for (const char* pPane : {"TabSize_pd", "fs_pd", "fs_sm1"})
      EXPECT_TRUE(PumpUntil([pPane] { return !Viewable(XmtGetWidget(pPane)); }, 2)) << c.Keys << ": " << pPane;
  }
}

}  // namespace

namespace {
int IdleEvents = 0;
void CountIdle(XmtEvent* pEvent) {
  if (pEvent && pEvent->Id == 77) IdleEvents++;
}
}  // namespace

// With nobody at the display the inactivity timer ends the main loop: the
// flag its callback sets must end the loop without waiting for an X event
// that never comes. A loop that does not wake is stopped by the alarm.
TEST_F(LiveX, InactivityEndsAnIdleMainLoop) {
  XmtNewObject(nullptr, nullptr, 0, "WR Idle t(idle) { l x l(x); }");
  Show("Idle_shell");
  IdleEvents = 0;
  flXmtTimedOut = 0;
  flXmtETDestroyApp = 1;
  XmtStartEventTimer(CountIdle, 77, 1);
  alarm(60);
  XmtMainEventLoop();
  alarm(0);
  flXmtETDestroyApp = 0;
  EXPECT_EQ(1, flXmtTimedOut);
  EXPECT_EQ(1, IdleEvents);
}
