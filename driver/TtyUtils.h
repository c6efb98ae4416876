// TtyUtils.h - the text print dialog: the menus built from the PPD tree
// with the dialog's own lines (copies, file type, text-file options, print
// to file, profiles), the commit of a job (Print), the settings texts and
// the profiles of the queue database, and the no-echo PIN prompt.
#pragma once
#include <cstdio>
#include <string>

#include "common/TextMenu.h"
#include "driver/ParsePpd.h"

// The menus of the dialog.
extern TextMenuDef MainMenu;
extern TextMenuDef TFMenu;  // text-file options
extern TextMenuDef PPMenu;  // settings profiles

// Features built for the dialog (the array ends after them).
extern int TtyFeatureCnt;
// 1 when the PPD has PageSize.
extern unsigned char flHasPageSize;

// Margin units: 0 inches, 1 centimetres, 2 points; points per unit.
extern int MarginUnits;
extern const double UnitWeight[3];
// Tab sizes by the tab line's index.
extern const int Tabs[4];

// The job type the dialog starts from (the File Type line: 0 PostScript,
// 1..4 images, 5 text, 6 printer-ready data); set by the job before the
// dialog runs, -1 when no document was examined.
extern int DialogJobType;

// The profile list ",Printer Default,Queue Default,<name>,...".
extern char* pProfileList;

// The text-file choices of the job, set by Print (margins in points).
struct TtyTextChoices {
  float TopMargin, BottomMargin, LeftMargin, RightMargin;
  int Orientation;  // 0 portrait, 1 landscape
  int TabWidth;     // characters
  int FontSize;     // points
  char* pFont;      // text font name (GetMem), or null for Courier
};
extern TtyTextChoices TtyTextJob;

// ------------------------------------------------------------- the dialog
// Builds the menus once (later calls do nothing). Always 0.
int InitMainMenu(TextMenuDef* pMenu);

// The menu of a PPD group: with pParent null the main menu is filled.
TextMenuDef* InitAddGroup(TextMenuDef* pParent, PpdGroup* pGroup);

// Runs the dialog: with Interactive 1 the user works the menus; with 0 the
// menus are built, the settings applied and the job committed at once.
// Returns 0 when the job goes on, 1 when it was cancelled (flCancel).
int RunTtyDialog(int Interactive);

// The dialog step of a job: interactive for a command-line job with a
// dialog and a terminal, otherwise without a user. A cancelled job (also one
// whose PIN cannot be asked for) removes its data file and ends (exit 0).
void RunPrintDialog();
// Set when the graphical dialog could not save the queue settings.
extern unsigned char flQueueSettingsFailed;
// The dialog of queue settings (-GS): "Save Queue Settings" writes the tool
// directory's .settings and stores it as the saved settings of the queues
// edited (StoreQueueSettings). Ends the program: exit 0, KvExitFailed when
// saving failed.
[[noreturn]] void RunSettingsDialog();

// Forgets the menus built (for tests and a second PPD): the next run builds
// them again.
void TtyResetDialog();

// Commits the job: 0 to go on, 1 to stay in the menu.
int Print(TextMenuDef* pMenu);
// Cancels the job (flCancel). 0.
int Cancel(TextMenuDef* pMenu, TextMenuItem* pItem);
// Resets every choice of the dialog to its default. 0.
int MainDefaults(TextMenuDef* pMenu, TextMenuItem* pItem);
// Okay of a group menu: every choice of the menu is kept. 0.
int SaveSubMenu(TextMenuDef* pMenu, TextMenuItem* pItem);

// Text-file options.
int TFDefaults(TextMenuDef* pMenu, TextMenuItem* pItem);
int SaveTF(TextMenuDef* pMenu, TextMenuItem* pItem);
int TFUnits(TextMenuDef* pMenu, TextMenuItem* pItem);
int InitTFMenu(TextMenuDef* pMenu);
int InitPPMenu(TextMenuDef* pMenu);
// Sets the four margin lines (value and default), in MarginUnits.
void SetMargins(float Top, float Bottom, float Left, float Right);
// A margin converted from unit From to unit To.
double ConvertMargin(double Value, int From, int To);
// The font sizes of the text options, comma-separated.
extern const char TtyFontSizes[];
// The text converter takes TtyTextJob; margins that fill the page of the
// PageSize choice o (null: Letter) become half an inch.
void CommitTextChoices(const PpdOption* o);

// ------------------------------------------------------ settings texts
// Writes the settings lines of the dialog's choices to pOut (the p, t, c,
// C, f and h lines, then the job-settings section; never a PIN or
// password).
void TtyWriteSettings(FILE* pOut);
// The settings text of the dialog's choices (GetMem).
char* TtySettingsText();
// Saves a profile (job mode) or the queue settings (queue-settings mode,
// then the program ends). 0.
int TtySaveSettings(TextMenuDef* pMenu, TextMenuItem* pItem);
// Writes the queue settings file "<directory>/.settings" by rename, mode
// 0644. 1 when written.
int TtyWriteQueueSettings(const char* pDirectory);
// The queue settings the queue-settings mode starts from (GetMem): the tool
// directory's .settings (its own last save), else, before the first save,
// the saved settings ("<queue> **") of the queue given with -d or of the
// first queue of the queue database that prints with the PPD being edited;
// null when there are none.
// The queues whose saved settings -GS edits, separated by ", " ("" when
// no queue prints with its PPD).
std::string SettingsQueueNames();
char* QueueSettingsText();
// Stores the tool directory's .settings, just written, as the saved
// settings of those queues, which the queues' jobs start from: 1 when
// stored (or when no queue uses the PPD), 0 with a message on stderr.
int StoreQueueSettings();
// Applies a settings text to the menus.
void TtyRestoreSettings(const char* pText, int Propagate);
// Apply one "p" or "t" line without its first two characters.
void TtySetPpdValue(const char* pLine, int Hide, int Propagate);
void TtySetTextValue(const char* pLine);

// Profiles of the queue in the queue database.
int TtyUpdateProfileList(TextMenuDef* pMenu);
int TtyPrLoad(TextMenuDef* pMenu, TextMenuItem* pItem);
int TtyPrDelete(TextMenuDef* pMenu, TextMenuItem* pItem);
// Stores pText as the profile pName of the queue; asks before replacing an
// existing one when Ask is set. A text longer than a record is stored
// without its h lines. 1 stored; 0 kept or refused (a message says why);
// -1 too long even so, -2 the database could not be written (nothing said:
// TtyProfileFailure gives the caller's message).
int TtyStoreProfile(const char* pName, const char* pText, int Ask);
// The message for a TtyStoreProfile result that did not store pText, or
// an empty text.
std::string TtyProfileFailure(const char* pName, const char* pText, int Stored);

// ------------------------------------------------------------- prompts
// Reads a line from the terminal with echo off after showing pPrompt; the
// line (without its line end, at most 127 characters) goes into pBuf of
// Size bytes. 1 when read; 0 without a terminal or at end of input.
int TtyReadSecret(const char* pPrompt, char* pBuf, int Size);

// Checks a print-to-file path: 0 when the user may write it (not a
// directory, not a symbolic link, writable or creatable); else an errno.
int CheckPrintFile(const char* pPath);

// ------------------------------------------------------------- options sheet
// Writes the options sheet of the PPD into a new private file in the
// printer's directory and returns its name (GetMem). A PPD that cannot be
// loaded ends the program (exit 0) with a message; a file that cannot be
// made is a fatal error.
char* HelpOptions();

// ------------------------------------------------------------- help
// The dialog's help document (made once, when the PPD is loaded).
extern std::string TtyHelpBuf;
// Opens the help browser on the page pName of the help text pData (named
// "dhelp" for the dialog's own) and runs the help menu until it is left.
void TtyHtmlHelp(const char* pName, const char* pData, const char* pTitle);
// The help menu's lines for the current page: its text, one line per link,
// the Exit, Contents and Back keys.
void TtyHelpBuildMenuItems(TextMenuDef* pMenu);
int TtyHelpGotoLink(TextMenuDef* pMenu, TextMenuItem* pItem);
int TtyHelpContents(TextMenuDef* pMenu, TextMenuItem* pItem);
int TtyHelpBack(TextMenuDef* pMenu, TextMenuItem* pItem);

// ------------------------------------------------------------- catalogue
// A CoreString text, or pEnglish when the catalogue has none; the Format
// form keeps pEnglish unless the conversions match.
std::string DialogCatText(int Set, int Number, const char* pEnglish);
std::string DialogCatFormat(int Set, int Number, const char* pEnglish);
