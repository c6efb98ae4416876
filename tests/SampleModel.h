// SampleModel.h - the sample Ostrel 7300 for tests of job headers: its PPD
// file loaded with the features at their defaults, and its driver record
// from the catalogue the build made.
#pragma once
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/utils.h"
#include "driver/Option.h"
#include "driver/ParsePpd.h"
#include "driver/TtyFeature.h"
#include "driver/TtyJob.h"
#include "tests/TestUtil.h"

struct Sample {
  char* pSavedTool = pToolPath;
  Sample() {
    pToolPath = SaveStr("%s", BinaryPath("nls").c_str());
    FreePpdTable();
    features = nullptr;
    FeatureI = 0;
    EXPECT_EQ(0, LoadPpdFile(SourcePath("data/ppd/ostrel7300.ppd").c_str()));
    FetchUnixMods(SourcePath("data/ppd/ostrel7300.ppd").c_str());
    SetFeatureLists();
    FillJobFeatures();
    PSInit();
    job_params.Copies = 1;
  }
  ~Sample() {
    PutMem(TakeJobFeatureCode());
    PutMem(pToolPath);
    pToolPath = pSavedTool;
  }
  // Selects option pName of feature pKeyword.
  void Select(const char* pKeyword, const char* pName) {
    DialogFeature* f = TtyFindFeature(pKeyword);
    ASSERT_NE(nullptr, f) << pKeyword;
    int Pos = GetPpdOptionPos(FeatureItem(f), pName);
    ASSERT_GT(Pos, 0) << pName;
    f->Current = Pos - 1;
  }
  // The job feature code so far, taken.
  static std::string Code() {
    char* p = TakeJobFeatureCode();
    std::string s = p ? p : "";
    PutMem(p);
    return s;
  }
};
