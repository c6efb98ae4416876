// RunState.cc - puts back, after each unit test, the inputs a run of the
// program starts from. CTest runs every test in a process of its own; when
// the whole test binary runs in one process, a test must still find no PPD
// loaded, no driver record, no feature array, no catalogue open and $LANG
// as the process got it, however the test before it ended (an assertion
// ends a test before its own clean-up). Everything else a module keeps
// (orders, caches, dialog state) carries over, so that a module used a
// second time in one process shows what it kept from the first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/MainUtils.h"
#include "common/NlsUtils.h"
#include "driver/GuiHooks.h"
#include "driver/Option.h"
#include "driver/ParsePpd.h"
#include "driver/TtyFeature.h"

namespace {

struct RunInputs : testing::EmptyTestEventListener {
  bool HadLang = false;
  std::string Lang;
  char* pStartToolPath = nullptr;

  void OnTestProgramStart(const testing::UnitTest&) override {
    const char* p = getenv("LANG");
    HadLang = p != nullptr;
    Lang = p ? p : "";
    pStartToolPath = pToolPath;
    // The test binary has the windows linked in and translates labels as
    // the program does.
    KvGuiRegister();
    RegisterPpdHooks();
  }

  // Records and catalogues may lie in memory or directories the test has
  // given up: they are let go, not freed.
  void OnTestEnd(const testing::TestInfo&) override {
    FreePpdTable();
    pModelUMods = nullptr;
    features = nullptr;
    FeatureI = 0;
    pTranslations = nullptr;
    pDrvCoreDB = pPrtHelpDB = pPrtCoreDB = pEngPrtStrDB = nullptr;
    if (HadLang)
      setenv("LANG", Lang.c_str(), 1);
    else
      unsetenv("LANG");
    NlsForgetLanguage();
    pToolPath = pStartToolPath;
  }
};

const bool Registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new RunInputs);
  return true;
}();

}  // namespace
