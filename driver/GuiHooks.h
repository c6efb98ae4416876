// GuiHooks.h - the windows as the layers below them see them. The graphical
// dialog, its help window and the fax windows live in a module of the tool
// directory (lib/kvgui.so beside the program) that is loaded when a window
// is first wanted, so a filter run, a companion tool or a job without a
// display never maps the X libraries. The module fills in this table when
// it is loaded; nothing below the windows reaches them another way.
#pragma once

struct GuiHooks {
  int (*pRunGui)(int AutoPrint);            // the graphical dialog (GuiUtils.h RunGui)
  void (*pRunFaxPBGui)(const char* pName);  // the phonebook editor alone; ends the program
  void (*pFaxCoverChoices)();               // the fax window's cover sheet toggles into the fax state
};
extern GuiHooks GuiUp;

// Set when the display did not answer in time: the text dialog then runs
// without a user.
extern unsigned char flGuiTimedOut;

// The module's file below the program's own directory.
extern const char GuiModuleFile[];

// The function the module exports that fills in GuiUp (a program with the
// windows linked in calls it itself), and its name for dlsym.
extern "C" void KvGuiRegister();
typedef void GuiRegisterFn();
extern const char GuiRegisterName[];

// Loads the module once (a program that has the windows linked in has
// filled in the table already). 1 when the table is filled in; 0 when the
// module is not installed or does not load (a warning names the reason
// unless the file is simply absent).
int LoadGuiModule();

// The graphical dialog when DISPLAY names a display that may answer (a
// local one whose server's socket takes a connection) and the module loads:
// what RunGui returns. 0 otherwise, after the warning that no display can be
// opened: the text dialog runs instead.
int OpenGuiDialog(int AutoPrint);

// The phonebook editor run alone on the phonebook pName (null: the personal
// one). Without a display or the module the program ends (0) after a
// warning.
[[noreturn]] void OpenFaxPBGui(const char* pName);
