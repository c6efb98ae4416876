// Tests of kvqadmin's LPRng printcap editing: which entry is a queue's, and
// that everything else of the printcap stays as it was.
#include <gtest/gtest.h>

#include "tools/kvqadmin.cc"

namespace {

// Each case gives a printcap text and a queue name, and expects the text with that queue's entry
// removed, plus the two flags. The cases show that an entry is removed only when its `if=` filter
// lies under pToolPath; any other entry with the queue's name is kept and reported as found but
// not ours.
TEST(PrintcapWithout, TakesOutOnlyTheQueuesEntry) {
  // The `if=` filter paths in the cases are compared against this tool directory.
  pToolPath = const_cast<char*>("/opt/kvxx");
  // A comment line, an entry named by the alias list "lp|main" and continued by backslashes, then
  // a blank line; all of it must survive.
  const std::string Other = "# site printers\nlp|main:\\\n  :sd=/var/spool/lpd/lp:\\\n  :lp=/dev/lp0:\n\n";
  // An entry whose `if=` filter is under the tool directory, so it counts as ours.
  const std::string Ours = "kvq:\\\n  :lp=/dev/null:\\\n  :if=/opt/kvxx/kvlprng:\\\n  :sh:mx=0:\n";
  const struct {
    const char* Why;
    std::string Text, Queue, Want;
    // Found: an entry carries the queue's name. IsOurs: that entry's filter is under the tool
    // directory.
    bool Found, IsOurs;
  } Cases[] = {
      {"ours, between others", Other + Ours + "b:\\\n  :lp=/dev/null:\n", "kvq", Other + "b:\\\n  :lp=/dev/null:\n",
       true, true},
      {"ours by an alias", "x|kvq:\\\n  :if=/opt/kvxx/kvlprngif:\n" + Other, "kvq", Other, true, true},
      {"lines continued by leading blanks and ':' alone",
       "kvq\n  :if=/opt/kvxx/kvlprng:\n:sh:\nnext:lp=/dev/null:\n", "kvq", "next:lp=/dev/null:\n", true, true},
      {"not ours: kept", Other, "main", Other, true, false},
      {"another tool directory's filter: not ours", "kvq:if=/opt/other/kvlprng:\n", "kvq",
       "kvq:if=/opt/other/kvlprng:\n", true, false},
      {"a longer name is another queue", Ours, "kv", Ours, false, false},
      {"a comment naming it is no entry", "#kvq:\\\n" + Other, "kvq", "#kvq:\\\n" + Other, false, false},
      {"last line without a line end", "kvq:if=/opt/kvxx/kvlprng:", "kvq", "", true, true},
      {"empty printcap", "", "kvq", "", false, false},
  };
  for (const auto& c : Cases) {
    // Seeding each flag with the opposite of the expected value makes a case fail if
    // PrintcapWithout leaves a flag unwritten.
    bool Found = !c.Found, IsOurs = !c.IsOurs;
    EXPECT_EQ(c.Want, PrintcapWithout(c.Text, c.Queue, &Found, &IsOurs)) << c.Why;
    EXPECT_EQ(c.Found, Found) << c.Why;
    EXPECT_EQ(c.IsOurs, IsOurs) << c.Why;
  }
}

// The LPRng verbs take exactly one queue.
TEST(ParseArgs, LprngVerbsTakeOneQueue) {
  // Kept as writable arrays because ParseArgs takes char**, like argv.
  char Prog[] = "kvqadmin", Add[] = "-lprngadd", Del[] = "-lprngdel", Q[] = "q", Q2[] = "q2";
  char* One[] = {Prog, Add, Q};
  // at(0) throws when no operand was stored, which fails the test instead of reading past the end.
  EXPECT_EQ("q", ParseArgs(3, One).Operands.at(0));
  char* None[] = {Prog, Del};
  // EXPECT_EXIT runs the call in a child process; it must exit with status 2 and write a
  // standard-error message that starts with the program name.
  EXPECT_EXIT(ParseArgs(2, None), testing::ExitedWithCode(2), "^kvqadmin: -lprngdel needs a queue name\n");
  char* Two[] = {Prog, Add, Q, Q2};
  EXPECT_EXIT(ParseArgs(4, Two), testing::ExitedWithCode(2), "^kvqadmin: unexpected argument 'q2'\n");
}

}  // namespace

namespace {

// The cases expect a copy of the default policy's rules to be placed right after it as `<Policy
// kvxx>`, with JobPrivateAccess set to default and the pins added to JobPrivateValues. They expect
// an empty result when no default policy exists, and no change when the kvxx policy is already
// there.
TEST(WithPinPolicy, DefaultPolicyCopiedWithPinsPrivate) {
  const std::string Rules = "  <Limit All>\n    Order deny,allow\n  </Limit>\n";
  const std::string Head = "LogLevel warn\n<Policy default>\n";
  const std::string Tail = "</Policy>\n<Policy other>\n</Policy>\n";
  // The expected added block: the default policy's Limit rules follow the two Job lines unchanged.
  const auto Added = [&](const std::string& Values) {
    return "<Policy kvxx>\n  JobPrivateAccess default\n  JobPrivateValues " + Values + "\n" + Rules + "</Policy>\n";
  };
  const std::string Pins = "Secure secure SECURE";
  // What an absent or "default" JobPrivateValues line expands to before the pins are added. Per
  // the cases, "all" stays "all", "none" becomes the pins alone, and a list of its own keeps its
  // names.
  const std::string Std = "job-name job-originating-host-name job-originating-user-name phone";
  const struct {
    const char* Why;
    std::string Conf, Want;
  } Cases[] = {
      {"no private values set", Head + Rules + Tail,
       Head + Rules + "</Policy>\n" + Added(Std + " " + Pins) + "<Policy other>\n</Policy>\n"},
      {"default values", Head + "  JobPrivateValues default\n  JobPrivateAccess @OWNER\n" + Rules + Tail,
       Head + "  JobPrivateValues default\n  JobPrivateAccess @OWNER\n" + Rules + "</Policy>\n" +
           Added(Std + " " + Pins) + "<Policy other>\n</Policy>\n"},
      {"all private", Head + "  JobPrivateValues all\n" + Rules + Tail,
       Head + "  JobPrivateValues all\n" + Rules + "</Policy>\n" + Added("all") + "<Policy other>\n</Policy>\n"},
      {"none private", Head + "  JobPrivateValues none\n" + Rules + Tail,
       Head + "  JobPrivateValues none\n" + Rules + "</Policy>\n" + Added(Pins) + "<Policy other>\n</Policy>\n"},
      {"a list of its own", Head + "  JobPrivateValues job-name phone\n" + Rules + "</Policy>",
       Head + "  JobPrivateValues job-name phone\n" + Rules + "</Policy>\n" + Added("job-name phone " + Pins)},
      {"there already", Head + Rules + "</Policy>\n" + Added(Pins), Head + Rules + "</Policy>\n" + Added(Pins)},
      {"no default policy", "LogLevel warn\n<Policy other>\n</Policy>\n", ""},
  };
  // Why labels which case failed.
  for (const auto& c : Cases) EXPECT_EQ(c.Want, WithPinPolicy(c.Conf)) << c.Why;
}

}  // namespace
