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

#include <algorithm>
#include <string>
#include <vector>

#include "common/html.h"

namespace {

// Contents, a second page, and a long page with an anchor far down.
std::string Pages() {
  std::string Long;
  for (int i = 0; i < 60; i++) Long += "line " + std::to_string(i) + "<br>";
  return "<html><body>Contents<br><a href=\"#two\">Second page</a><br><a href=\"#deep\">Far down</a></body></html>"
         "<html page=\"two\"><body>Page two</body></html>"
         "<html page=\"long\"><body>" + Long + "<a name=\"deep\">Deep</a></body></html>";
}

std::vector<std::string> Seen;  // the text of the window at each step
XmTextPosition DeepTop = -1;    // the first character in view on the long page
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

// The cursor moved onto the text pText, as a click there moves it.
void ClickOn(const char* pText) {
  size_t At = Seen.back().find(pText);
  XmTextSetInsertionPosition(XmtGetWidget("xmtbt"), static_cast<XmTextPosition>(At));
}

// One step of the user, run from the window's own event loop.
void Drive(XtPointer, XtIntervalId*) {
  Seen.push_back(WindowText());
  switch (Step++) {
    case 0: ClickOn("Second"); break;
    case 1: Press("xmtbmenu_3"); break;  // Back
    case 2: ClickOn("Far"); break;
    default:
      DeepTop = XmTextGetTopCharacter(XmtGetWidget("xmtbt"));
      Press("xmtbmenu_1");  // Exit Help ends the loop
      return;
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
  ASSERT_EQ(1, XmtHtmlHelp("pages.html", Pages().c_str(), "Test Help"));
  ASSERT_EQ(4u, Seen.size());
  EXPECT_EQ("Contents\n<Second page>\n<Far down>\n", Seen[0]);
  EXPECT_EQ("Page two\n", Seen[1]);
  EXPECT_EQ(Seen[0], Seen[2]);
  // The anchor reached is on the top line.
  EXPECT_EQ(0u, Seen[3].find("line 0\n"));
  EXPECT_EQ(static_cast<XmTextPosition>(Seen[3].find("Deep")), DeepTop);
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

// A message window breaks only the lines too long for it: a long file name
// is cut into lines that fit, short lines keep their blanks.
TEST(XmtWrapMsg, LongLinesOnly) {
  std::string Path = "/tmp/" + std::string(150, 'x');
  std::string Wrapped = XmtWrapMsg(("Print to the file " + Path + " ?\n  kept  as is").c_str());
  size_t Start = 0, Lines = 0;
  std::string Joined;
  for (size_t End; (End = Wrapped.find('\n', Start)) != std::string::npos; Start = End + 1, Lines++) {
    EXPECT_LE(End - Start, 72u) << Wrapped;
    Joined += Wrapped.substr(Start, End - Start);
  }
  EXPECT_EQ("  kept  as is", Wrapped.substr(Start));
  EXPECT_GE(Lines, 3u);
  // Nothing of the name is lost.
  EXPECT_NE(std::string::npos, Joined.find(std::string(60, 'x')));
  EXPECT_EQ(150u, static_cast<size_t>(std::count(Joined.begin(), Joined.end(), 'x')));
  EXPECT_EQ("short\n\nline", XmtWrapMsg("short\n\nline"));
  EXPECT_EQ("", XmtWrapMsg(nullptr));
}
