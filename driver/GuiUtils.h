// GuiUtils.h - the graphical print dialog: the dialog written as text of the
// toolkit's description language from the PPD tree (one tab per group,
// nested groups as nested tab forms), its features and their constraint
// twins, the event handler, print to file, copies, the custom paper size
// limits and the settings texts of the graphical side.
#pragma once
#include <cstdio>
#include <string>

#include "driver/GuiHooks.h"
#include "driver/TtyFeature.h"

struct XmtEvent;

// The graphical dialog's features: the same array the job reads.
extern DialogFeature*& Features;
// The window (group id) of InstallableOptions, -1 without one.
extern int InstallOptions;
// Set while the display is refreshed: feature events are then ignored.
extern unsigned char flUpdateGUI;

// ------------------------------------------------------------- ids
// Whether any id from First to Last is a fixed id of the dialog's own
// controls (10, 50-99, 1000, 20000-20300).
int GuiIdCollides(int First, int Last);
// The id of the next group after the block that starts at Id, whose
// controls used ids up to Used: a multiple of 100 past both whose block of
// 100 ids holds no fixed id.
int GuiNextGroupId(int Id, int Used);

// ------------------------------------------------------- custom paper
// Lengths convert with CvtFloatFormat (common/KvaCommonUtils.h); the
// limits are read with ParseCPapMinMax (driver/TtyFeature.h).
// The entry formats "f%3.3f,%3.3f" of width and height in unit Unit.
std::string CPapWidthFormat(const double Limits[4], int Unit);
std::string CPapHeightFormat(const double Limits[4], int Unit);

// ------------------------------------------------------- description
// The style and shape definitions every window of the dialogs uses (the
// printer texts' seven fonts); style 2 on a main window gives it and all
// its windows those fonts.
std::string WinStartDesc();
// The description text of the whole dialog for the loaded PPD; fills the
// feature array (controls are made later from the text).
std::string GenGuiDesc();
// The icon list of the driver keyword "Icon<keyword>" with one trailing
// blank removed (a new copy, PutMem), or null when the model has none.
char* GetIcon(const char* pKeyword);
// The width of the driver's picture: the number after " s(" in its text,
// 260 when it gives none.
int GuiPictureWidth(const char* pPicture);

// ------------------------------------------------------- dialog state
DialogFeature* NewGuiFeature(PpdNode* pItem, int Type, const char* pControl, int Window);
DialogFeature* GuiFindFeature(DialogFeature* pArray, const char* pKeyword);
void SetGuiConstraints(PpdNode* pSource, PpdConstraint* pList, int Count, int Apply);
void CheckCurrentOption(PpdItem* pItem);
void ProcessGuiConstraints(DialogFeature* pFeature);
void ProcessGuiConstraintsUI(PpdItem* pItem, int Old, int New);
void SetGuiIODefaults(DialogFeature* pFeature);
// Window -1: every window.
void ProcessGuiWinConstraints(int Window);
void ProcessConstrainedUIs();
void UpdateGUI();
// State 0 enable, 1 disable, 2 show and enable, 3 hide; Option from 0, -1
// the item itself.
void SetGuiState(PpdNode* pItem, int Option, int State);
// Window -1 all, -2 all with propagation.
void SetGuiDefaults(int Window);
void SaveGuiValues(int Window);
void RestoreGuiValues(int Window);
// The message area's text after the last choice ("" when nothing conflicts).
const std::string& GuiMessage();

// ------------------------------------------------------- the dialog
// Runs the graphical dialog: 1 when it ran, 0 when the display could not be
// opened (the text dialog then runs). A command-line job with a dialog and
// the queue-settings editor get the event loop (with AutoPrint, Print is
// pressed after a second and asks no questions); other runs print at once,
// and a job that would need an answer there is cancelled.
int RunGui(int AutoPrint);
// The timer callback that writes the objects of every window to the file
// pPath (KV_GUI_OBJECTS, see GuiUtils.cc); the fax windows use it too.
void ListObjects(void* pPath);
// Builds the dialog (controls, side windows, features) and applies the
// defaults, the queue settings, the option words and the command line's
// font; the controls are made only when the display is open.
void GenGui();
// Forgets the dialog built and the values of its windows (for tests and a
// second PPD): the next run builds it again from the built-in values.
void GuiResetDialog();
// The callback of every control but those of the text options and the
// custom paper size.
void EventHandler(XmtEvent* pEvent);
// The callback of the text options window tm and the custom paper window.
void TextEventHandler(XmtEvent* pEvent);
// The help window on the printer's help document (the pages of the text
// dialog's help screen); the dialog's help buttons call it.
void GuiShowHelp();
// Commits the job: 0 ready, 1 stay in the dialog.
int GuiPrint(int Interactive);

// ------------------------------------------------------- settings
// Writes the settings lines of the dialog's choices (p, t, c, a, C, f and
// h lines, then the job-settings section; never a PIN).
void GuiWriteSettings(FILE* pOut);
// The same as a new text (GetMem), or null without memory.
char* GuiSettingsText();
// Writes "<directory>/<name>" (default the tool directory and .settings).
// 1 when written.
int GuiSaveSettings(const char* pDirectory, const char* pName);
void GuiRestoreSettings(const char* pText, int Checked);
void GuiSetPpdValue(const char* pLine, int Checked, int Notify);
void GuiSetTextValue(const char* pLine);
void GuiSetCPapValues(const char* pLine);
void GuiSetAcctValues(const char* pLine);
// The profile list of the queue into the list "profile".
void UpdateProfileList();
// Loads profile Num: 1 the printer defaults, 2 the queue default (the
// printer defaults when the queue has none), higher the profile pName.
void GuiLoadProfile(int Num, const char* pName);

// ------------------------------------------------------- text options
// The four margins (in the window's unit) set and shown.
void GuiSetMargins(double Top, double Bottom, double Left, double Right);
// A change of the margin unit (0 inches, 1 centimetres, 2 points): the
// margins are converted.
void GuiTFUnits(int To);
// Portrait, tab 8, the PPD's default font, 10 points, margins 0.5 in the
// current unit.
void GuiTFDefaults();
// A change of the custom paper unit: width and height held inside the
// limits, then converted with them.
void GuiCPapUnits(int To);
