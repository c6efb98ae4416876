// Tests of the toolkit on a real X server: a private Xvfb per test, windows
// built from descriptions of every object type, accessors by name, formats
// on live fields, messages and timers.
#include "tests/TestUtil.h"
// clang-format off
#include "xmt/XmtUtils.h"
#include "xmt/XmtFormat.h"
#include "xmt/XmtHelp.h"
#include "xmt/XmtPixmap.h"
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
// clang-format on

#include <signal.h>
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

// Starts a private Xvfb (the server picks a free display) and opens it.
class LiveX : public ::testing::Test {
 protected:
  pid_t XvfbPid = -1;
  // Starts Xvfb; true when its display answers within three seconds.
  bool StartXvfb() {
    int Fds[2];
    if (pipe(Fds) != 0) return false;
    XvfbPid = fork();
    if (XvfbPid == 0) {
      close(Fds[0]);
      std::string Fd = std::to_string(Fds[1]);
      int Null = open("/dev/null", O_RDWR);
      dup2(Null, 0), dup2(Null, 1), dup2(Null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", Fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr);
      _exit(127);
    }
    close(Fds[1]);
    char Buf[32] = "";
    ssize_t n = read(Fds[0], Buf, sizeof Buf - 1);
    close(Fds[0]);
    if (n <= 0) {
      StopXvfb();
      return false;
    }
    Buf[n] = 0;
    std::string Name = ":" + std::to_string(atoi(Buf));
    setenv("DISPLAY", Name.c_str(), 1);
    // The server may announce itself before it takes connections.
    for (int i = 0; i < 60; i++) {
      if (Display* d = XOpenDisplay(Name.c_str())) {
        XCloseDisplay(d);
        return true;
      }
      usleep(50000);
    }
    StopXvfb();
    return false;
  }
  void StopXvfb() {
    if (XvfbPid > 0) {
      kill(XvfbPid, SIGTERM);
      waitpid(XvfbPid, nullptr, 0);
    }
    XvfbPid = -1;
  }
  void SetUp() override {
    // Servers started at the same moment on a busy machine can contend for
    // one display number or go away; such a start is tried again with a new
    // server (the toolkit never retries a display that failed it).
    int Open = 0;
    for (int Try = 0; Try < 3 && !Open; Try++) {
      if (!StartXvfb()) continue;
      flInitAppTimedOut = 0;
      CaptureStderr Err;
      Open = XmtInitApp("xmttest", "XmtTest", nullptr, nullptr);
      if (!Open) StopXvfb();
    }
    // The end-to-end test of xmtdemo fails on a display that cannot be
    // opened; here the checks need one and are skipped without it.
    if (!Open) GTEST_SKIP() << "no private X server could be opened";
    Events.clear();
  }
  void TearDown() override { StopXvfb(); }
  // Realizes the window and handles events for a while.
  void Show(const char* pShell) {
    Widget W = XmtGetWidget(pShell);
    ASSERT_NE(nullptr, W);
    XtRealizeWidget(W);
    Pump(300);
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
  } Cases[] = {{"Main", XmtMainWindow}, {"Bar", XmtMenuBar}, {"Bar_1", XmtCascadeBut}, {"Bar_2", XmtCascadeBut},
               {"Bar_2_a_1", XmtPushBut}, {"Push", XmtPushBut}, {"Radio", XmtRadioBox}, {"Radio_3", XmtRadioBox},
               {"Option", XmtListBut}, {"Option_pd", XmtMenu}, {"Created", XmtCreatedListBut},
               {"Created_cb", XmtCascadeBut}, {"Toggle", XmtToggleBut}, {"Buttons_2", XmtButtonBox},
               {"List", XmtListBox}, {"Multi", XmtListBoxMS}, {"Sep", XmtSeperator}, {"Field", XmtText},
               {"Area", XmtText}, {"Secret", XmtPasswd}, {"Label", XmtLabel}, {"Form", XmtForm},
               {"Board", XmtBoard}, {"Paned", XmtPanedBox}, {"Scroll", XmtScrolledArea}, {"Draw", XmtDraw},
               {"Tabs", XmtTabForm}, {"Tabs_BB3", XmtBox}, {"Tabs_B2", XmtPushBut}, {"Tabs_1", XmtForm},
               {"Info", XmtInfoDialog}, {"Warn", XmtWarnDialog}, {"Prompt", XmtDataEntryDialog},
               {"Message", XmtmessageDialog}, {"Files", XmtFileDialog}, {"Board2", XmtBBDialog},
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
  EXPECT_EQ(1, XmtGetValue("Tabs"));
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
  XmtNewObject(nullptr, Record, 1,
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
  Pump(2600);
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

TEST_F(LiveX, PictureLayersAndTransparentPixels) {
  flSetColorNone = 1;
  XmtNewObject(nullptr, Record, 1,
               "i dot !/* XPM */ static char *d[] = {\"2 1 2 1\", \"a c #FF0000\", \"b c None\", \"ab\"};\n"
               "i dash !! XPM2\n2 1 1 1\nc c #0000FF\ncc\n;\n"
               "WR W t(w) { PI Pic L(dot 0/0,dash 4/4); }");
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

}  // namespace
