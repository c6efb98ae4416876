// GuiModule.cc - the entry of the window module: the windows that the
// layers below open, entered in their table.
#include "driver/Fax.h"
#include "driver/GuiHooks.h"
#include "driver/GuiUtils.h"

extern "C" void KvGuiRegister() {
  GuiUp.pRunGui = RunGui;
  GuiUp.pRunFaxPBGui = RunFaxPBGui;
  GuiUp.pFaxCoverChoices = FaxCoverChoices;
}
