// Tests of the CUPS back end's view of a job: how a routed job is split into
// its routing line and its job file, what stays one document, and that a
// PIN leaves the back end's visible arguments.
#include <gtest/gtest.h>

#include "tests/TestUtil.h"
#include "tools/kvcups.cc"

namespace {

TEST(CopyJob, RoutedJobsSplitOtherJobsWhole) {
  const std::string Job = ".bsf 127.0.0.1:9100 2 alice % job CFFirst t\n.file 5\n%!PS\n";
  const std::string Long(300, 'x');
  const struct {
    const char* Why;
    std::string In;
    std::vector<std::string> WantNames, WantTexts;
  } Cases[] = {
      {"routing line and job file", ",kv_route_bsf," + Job, {"route", "job"}, {",kv_route_bsf,", Job}},
      {"a named queue", ",kv_route_r,%!PS\n", {"route", "job"}, {",kv_route_r,", "%!PS\n"}},
      {"the routing line alone", ",kv_route_bsf,", {"route", "job"}, {",kv_route_bsf,", ""}},
      // A line end before the routing line's comma: a document.
      {"a line end inside", ",kv_route\n_bsf," + Job, {"doc"}, {",kv_route\n_bsf," + Job}},
      {"no closing comma in reach", ",kv_route_" + Long + "," + Job, {"doc"}, {",kv_route_" + Long + "," + Job}},
      {"a document", "%!PS\n,kv_route_bsf,", {"doc"}, {"%!PS\n,kv_route_bsf,"}},
      {"an empty document", "", {"doc"}, {""}},
  };
  for (const auto& c : Cases) {
    TempDir Dir;
    WriteFile(Dir / "in", c.In);
    std::string Out = Dir / "out";
    mkdir(Out.c_str(), 0700);
    UniqueFd In(open((Dir / "in").c_str(), O_RDONLY));
    std::vector<std::string> Files = CopyJob(In.Get(), Out, "doc");
    ASSERT_EQ(c.WantNames.size(), Files.size()) << c.Why;
    for (size_t i = 0; i < Files.size(); i++) {
      EXPECT_EQ(Out + "/" + c.WantNames[i], Files[i]) << c.Why;
      EXPECT_EQ(c.WantTexts[i], ReadFile(Files[i])) << c.Why;
    }
  }
}

TEST(HidePins, SecureValuesBlankedListKept) {
  const struct {
    const char* In;
    const char* WantShown;
  } Cases[] = {
      {"finishings=3 Secure=4711 number-up=1", "finishings=3 Secure=xxxx number-up=1"},
      {"secure=12 SECURE=345", "secure=xx SECURE=xxx"},
      {"Secure=4711", "Secure=xxxx"},
      {"Duplex=None,Secure=12,Copies=2", "Duplex=None,Secure=xx,Copies=2"},
      {"Secure Insecure=1 NotSecure=9", "Secure Insecure=1 NotSecure=9"},
      {"", ""},
  };
  for (const auto& c : Cases) {
    std::string Arg = c.In;
    EXPECT_EQ(c.In, HidePins(&Arg[0]));
    EXPECT_STREQ(c.WantShown, Arg.c_str());
  }
}

}  // namespace
