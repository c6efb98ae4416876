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

// What the pass-through filter marks, the back end takes apart: each
// document into a file of its own, named as its mark says; a stream cut
// short or a document without its mark fails the job.
TEST(CopyJob, MarkedDocumentsSplitApart) {
  const std::string Big(600 * 1024, 'b');
  const struct {
    const char* Why;
    std::vector<std::pair<std::string, std::string>> Docs;  // name, text
    std::vector<std::string> WantNames;
  } Cases[] = {
      {"three kinds", {{"a.ps", "%!PS\nshowpage\n"}, {"b.txt", "plain\n"}, {"c.jpg", "\xff\xd8\xff\xe0"}},
       {"1/a.ps", "2/b.txt", "3/c.jpg"}},
      {"a routed job stays two files", {{"", ",kv_route_bsf,"}, {"", ".bsf x\n"}}, {"1/doc", "2/doc"}},
      {"names from other places", {{"../x/y z%", "1"}, {"..", "2"}, {"a\nb", "3"}}, {"1/y z%", "2/doc", "3/ab"}},
      {"an empty and a large document", {{"e", ""}, {"big", Big}}, {"1/e", "2/big"}},
  };
  for (const auto& c : Cases) {
    TempDir Dir;
    std::string Stream;
    for (const auto& d : c.Docs) {
      WriteFile(Dir / "doc", d.second);
      WriteFile(Dir / "marked", "");
      UniqueFd In(open((Dir / "doc").c_str(), O_RDONLY)), Out(open((Dir / "marked").c_str(), O_WRONLY));
      ASSERT_TRUE(MarkDocument(In.Get(), Out.Get(), "text/plain", d.first)) << c.Why;
      Stream += ReadFile(Dir / "marked");
    }
    WriteFile(Dir / "in", Stream);
    std::string Out = Dir / "out";
    mkdir(Out.c_str(), 0700);
    UniqueFd In(open((Dir / "in").c_str(), O_RDONLY));
    std::string First;
    std::vector<std::string> Files = CopyJob(In.Get(), Out, "stdin", &First);
    ASSERT_EQ(c.WantNames.size(), Files.size()) << c.Why;
    for (size_t i = 0; i < Files.size(); i++) {
      EXPECT_EQ(Out + "/" + c.WantNames[i], Files[i]) << c.Why;
      EXPECT_EQ(c.Docs[i].second, ReadFile(Files[i])) << c.Why;
    }
    EXPECT_EQ(MarkName(MarkWord(c.Docs[0].first)), First) << c.Why;
  }
  const std::string Mark = "\033%-kvxx-document text/plain a\n";
  for (const std::string& Bad : {Mark + "5\nab", Mark + "2\nab", Mark + "zz\nab0\n", Mark + "0\nnot a mark\n"}) {
    TempDir Dir;
    WriteFile(Dir / "in", Bad);
    UniqueFd In(open((Dir / "in").c_str(), O_RDONLY));
    EXPECT_TRUE(CopyJob(In.Get(), Dir.Path, "stdin").empty()) << Bad;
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
