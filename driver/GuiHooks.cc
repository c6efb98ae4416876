// GuiHooks.cc - finding and loading the window module.
#include "driver/GuiHooks.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Whether a connection to the socket Addr (Len bytes of it) is taken.
static int SocketAnswers(int Family, const void* pAddr, socklen_t Len) {
  int Fd = socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return 1;  // no test possible: let the toolkit try
  int Answered = connect(Fd, static_cast<const sockaddr*>(pAddr), Len) == 0;
  close(Fd);
  return Answered;
}

// Whether the display pName ("[host]:number[.screen]") may answer. One of
// this machine answers only when its server takes a connection: without a
// host or with "unix" on its socket (in the file system or the abstract
// name space), with "localhost" or the machine's name on its loopback TCP
// port. A display of another host is left to the toolkit to try.
static int DisplayMayAnswer(const char* pName) {
  const char* pColon = strrchr(pName, ':');
  if (!pColon) return 0;
  std::string Host(pName, static_cast<size_t>(pColon - pName));
  std::string Number(pColon + 1, strcspn(pColon + 1, "."));
  if (Number.empty() || Number.size() > 4 || Number.find_first_not_of("0123456789") != std::string::npos) return 0;
  if (Host.empty() || Host == "unix") {
    std::string Socket = "/tmp/.X11-unix/X" + Number;
    for (int Abstract = 0; Abstract < 2; Abstract++) {
      sockaddr_un Addr = {};
      Addr.sun_family = AF_UNIX;
      memcpy(Addr.sun_path + Abstract, Socket.data(), Socket.size());
      socklen_t Len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Abstract + Socket.size());
      if (SocketAnswers(AF_UNIX, &Addr, Len)) return 1;
    }
    return 0;
  }
  char Own[256] = "";
  gethostname(Own, sizeof Own - 1);
  if (Host != "localhost" && Host != "127.0.0.1" && Host != Own) return 1;
  sockaddr_in Tcp = {};
  Tcp.sin_family = AF_INET;
  Tcp.sin_port = htons(static_cast<uint16_t>(6000 + atoi(Number.c_str())));
  Tcp.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return SocketAnswers(AF_INET, &Tcp, sizeof Tcp);
}

// Whether a window may open: a display that may answer and the module.
// Without one the module is never loaded.
static int WindowsAvailable() {
  const char* pDisplay = getenv("DISPLAY");
  if (!pDisplay || !*pDisplay || !DisplayMayAnswer(pDisplay)) {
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
