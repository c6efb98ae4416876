// GuiHooks.cc - finding and loading the window module.
#include "driver/GuiHooks.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/MainUtils.h"

GuiHooks GuiUp = {};
unsigned char flGuiTimedOut = 0;
const char GuiModuleFile[] = "lib/kvgui.so";
const char GuiRegisterName[] = "KvGuiRegister";

static const char GuiWarning001[] = "%s: WARNING: can't open display\n";
static const char GuiWarning002[] = "%s: WARNING: can't load the window module %s: %s\n";

// The module's path: below the directory of the program's own file (not of
// the name it was started by), else below the tool directory.
static std::string GuiModulePath() {
  char Exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", Exe, sizeof Exe - 1);
  std::string Dir;
  if (n > 0) {
    Dir.assign(Exe, static_cast<size_t>(n));
    Dir.erase(Dir.find_last_of('/') + 1);
  } else if (pToolPath) {
    Dir = std::string(pToolPath) + "/";
  }
  return Dir + GuiModuleFile;
}

static const char* ProgName() { return pProgName ? pProgName : "kprkvxxtty"; }

int LoadGuiModule() {
  static int Tried = 0;
  if (GuiUp.pRunGui) return 1;
  if (Tried) return 0;
  Tried = 1;
  std::string Path = GuiModulePath();
  struct stat St;
  if (stat(Path.c_str(), &St) != 0) return 0;
  void* pModule = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  GuiRegisterFn* pRegister = pModule ? reinterpret_cast<GuiRegisterFn*>(dlsym(pModule, GuiRegisterName)) : nullptr;
  if (!pRegister) {
    const char* pWhy = dlerror();
    fprintf(stderr, GuiWarning002, ProgName(), Path.c_str(), pWhy ? pWhy : "no registration");
    if (pModule) dlclose(pModule);
    return 0;
  }
  pRegister();
  return GuiUp.pRunGui ? 1 : 0;
}

// Whether a window may open: a display is named and the module is there.
// Without a display the module is never loaded.
static int WindowsAvailable() {
  const char* pDisplay = getenv("DISPLAY");
  if (!pDisplay || !*pDisplay) {
    fprintf(stderr, GuiWarning001, ProgName());
    return 0;
  }
  return LoadGuiModule();
}

int OpenGuiDialog(int AutoPrint) { return WindowsAvailable() ? GuiUp.pRunGui(AutoPrint) : 0; }

void OpenFaxPBGui(const char* pName) {
  if (WindowsAvailable() && GuiUp.pRunFaxPBGui) GuiUp.pRunFaxPBGui(pName);
  exit(0);
}
