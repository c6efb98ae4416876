// XmtHelp_test.cc - the help window on a live display: a help-only run
// follows a link clicked in the text, goes back and ends its event loop with
// Exit Help. The display is the one named by KV_HELP_DISPLAY:
// tests/e2e/gui_help.sh starts a private server and runs this test on it;
// without the variable the test is skipped.
// Google Test comes before the X headers, which define None as a macro.
#include "tests/TestUtil.h"
// clang-format off
#include "xmt/XmtHelp.h"
#include "xmt/XmtUtils.h"
#include <Xm/Text.h>
// clang-format on

#include <string>
#include <vector>

#include "common/html.h"

namespace {

const char TwoPages[] =
    "<html><body>Contents<br><a href=\"#two\">Second page</a></body></html>"
    "<html page=\"two\"><body>Page two</body></html>";

std::vector<std::string> Seen;  // the text of the window at each step
int Step = 0;

std::string WindowText() {
  char* p = XmtGetText("xmtbt");
  std::string s = p ? p : "(none)";
  XtFree(p);
  return s;
}

// A menu bar item's activation, as a click on it makes it.
void Press(const char* pName) {
  XmAnyCallbackStruct Call = {XmCR_ACTIVATE, nullptr};
  XtCallCallbacks(XmtGetWidget(pName), XmNactivateCallback, &Call);
}

// One step of the user, run from the window's own event loop.
void Drive(XtPointer, XtIntervalId*) {
  Seen.push_back(WindowText());
  switch (Step++) {
    case 0: {
      // The cursor moved onto the link, as a click there moves it.
      size_t At = Seen.back().find("Second");
      XmTextSetInsertionPosition(XmtGetWidget("xmtbt"), static_cast<XmTextPosition>(At));
      break;
    }
    case 1: Press("xmtbmenu_3"); break;  // Back
    default: Press("xmtbmenu_1"); return;  // Exit Help ends the loop
  }
  XtAppAddTimeOut(AppContext, 100, Drive, nullptr);
}

}  // namespace

TEST(XmtHtmlHelp, HelpOnlyRunFollowsALinkGoesBackAndExits) {
  const char* pDisplay = getenv("KV_HELP_DISPLAY");
  if (!pDisplay || !*pDisplay) GTEST_SKIP() << "KV_HELP_DISPLAY names no display";
  setenv("DISPLAY", pDisplay, 1);
  ASSERT_EQ(1, XmtInitApp("xmthelp", "XmtHelp", nullptr, nullptr));
  HtmlReset();
  flHelpOnly = 1;
  XtAppAddTimeOut(AppContext, 300, Drive, nullptr);
  // Returns once Exit Help has ended the loop.
  ASSERT_EQ(1, XmtHtmlHelp("two.html", TwoPages, "Test Help"));
  ASSERT_EQ(3u, Seen.size());
  EXPECT_EQ("Contents\n<Second page>\n", Seen[0]);
  EXPECT_EQ("Page two\n", Seen[1]);
  EXPECT_EQ(Seen[0], Seen[2]);
  // Without a main window the help is a window of its own, closed now.
  XmtData* pShell = XmtFindObject("xmtbw_shell");
  ASSERT_NE(nullptr, pShell);
  XmtProcessPending();
  XWindowAttributes a;
  ASSERT_NE(0, XGetWindowAttributes(AppDisplay, XtWindow(pShell->W), &a));
  EXPECT_NE(IsViewable, a.map_state);
  // Unreadable help leaves the window closed.
  flHelpOnly = 0;
  CaptureStdout Out;
  EXPECT_EQ(0, XmtHtmlHelp("nohelp", "no pages here", "Test Help"));
  EXPECT_EQ("Error reading HTML buffer\n", Out.Text());
}
