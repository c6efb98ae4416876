// TextMenu.h - line-oriented full-screen menus on a plain terminal, the
// menu state files that let them run without a user, the entry validation
// format language and the small prompts of the text dialogs.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "common/utils.h"

struct TextMenuDef;
struct TextMenuItem;

// An item callback returns 0 for success; a menu callback's result is unused.
using TextMenuItemCB = int (*)(TextMenuDef* pMenu, TextMenuItem* pItem);
using TextMenuCB = int (*)(TextMenuDef* pMenu);

// Item kinds. Kind 2 is not used.
enum TextMenuKind {
  MenuKindText = 0,        // label and a blank; cannot be chosen
  MenuKindTextBar = 1,     // takes the kind-0 items right after it, one row each
  MenuKindActionBar = 3,   // the following items in columns; value = column count (0 = 3)
  MenuKindAccept = 4,      // names check, callback, leaves on success
  MenuKindCancel = 5,      // callback, leaves on success
  MenuKindLeave = 6,       // callback, leaves on success
  MenuKindAction = 7,      // callback, stays
  MenuKindSubMenu = 8,     // opens the sub-menu (value), or one of several (conditions)
  MenuKindPickOne = 9,     // value = choice index from 0
  MenuKindPickMany = 10,   // value = bit set of choices; shown, not chosen here
  MenuKindEntry = 11,      // text, checked by the names check
  MenuKindEntryFree = 12,  // text, not checked by the names check
  MenuKindInteger = 13,    // value = integer
  MenuKindFloat = 14,      // value = 32-bit float
};

// Item states.
enum { MenuStateNormal = 0, MenuStateDisabled = 1, MenuStateHidden = 2 };

// Menu flags.
enum : unsigned short {
  MenuNoEmptyLeave = 0x001,    // Return on an empty line only redraws
  MenuHelp = 0x002,            // h opens the help browser
  MenuKeepBuffers = 0x004,     // text buffers are kept when the menu is left
  MenuStoreFile = 0x008,       // s stores the values into a file the user names
  MenuStoreSettings = 0x010,   // s stores into ".settings" and ends the program
  MenuRelayoutAction = 0x040,  // a successful action item lays the menu out again
  MenuKindBefore = 0x080,      // the chosen item's kind is taken before processing
  MenuSingleSpace = 0x100,     // one newline after each item
};

// One word of an item that holds what its kind needs: an integer, a choice
// index or bit set, a text, a float, a sub-menu or an array of sub-menus.
union TextMenuValue {
  intptr_t i;
  char* pText;
  float f;
  TextMenuDef* pMenu;
  TextMenuDef** ppMenus;
};
static_assert(std::is_trivial_v<TextMenuValue>);

// Text buffers of the text kinds hold this many bytes (255 characters).
constexpr int MenuTextSize = 256;

// One line of a menu.
struct TextMenuItem {
  char* pLabel;              // shown text; "~x text" is a key item with key letter x
  int Kind;                  // TextMenuKind
  int State;                 // 0 normal, 1 disabled, 2 hidden
  char* pPrompt;             // question before reading a value ("%s: ")
  char* pChoices;            // pick kinds: choices separated by commas, marker "_" or " "
  char* pCurChoice;          // run time: the current choice (own 128-byte buffer)
  TextMenuValue Default;     // the default in the value's form
  TextMenuValue Value;       // the current value
  TextMenuValue PrevValue;   // the value before the last change
  TextMenuItemCB pCallback;  // called after a successful choice, or null
  int LabelLen;              // run time: columns of pLabel (UTF-8 characters)
  const char* pFormat;       // entry kinds: validation format; 9: state format; 8: conditions
  TextMenuValue SavedValue;  // saved by an S state action; i == -1: nothing saved
  int ChoiceCnt;             // run time: choices of a pick kind
  void* pUserData;           // the owner's
  int SelKey;                // run time: the item's number, key letter, or 0
};
static_assert(std::is_trivial_v<TextMenuItem>);

// One menu; pItems ends with an item whose label is null.
struct TextMenuDef {
  const char* pTitle;          // heading; the first line's length aligns it
  int TitleStyle;              // 0 left with a colon, 1 centred, 2 right-aligned
  const char* pLeaveQuestion;  // asked when leaving after a change, or null
  TextMenuCB pAccept;          // commits the menu, or null
  TextMenuDef* pParent;        // the menu this one was opened from, or null
  TextMenuCB pInit;            // fills in the items before layout, or null
  TextMenuItem* pItems;        // ends with a null label
  unsigned short Flags;        // Menu* flags
};
static_assert(std::is_trivial_v<TextMenuDef>);

// Set by an owner's callback to unwind every running menu.
extern unsigned char flExitTextMenu;
// Set once a menu state file has been loaded.
extern unsigned char flLoadedSettings;
// The help browser, called for "h" in a menu with MenuHelp; null: nothing.
extern void (*pTextMenuHelp)(TextMenuDef* pMenu);
// Called when the end of input ends the program in a menu, before the
// message: the owner removes what the unfinished run left. Null: nothing.
extern void (*pTextMenuEndOfInput)();

// Helpers for the value word of float items.
inline float MenuFloat(TextMenuValue v) { return v.f; }
inline TextMenuValue MenuFloatValue(float f) {
  TextMenuValue v;
  v.i = 0;
  v.f = f;
  return v;
}

// ------------------------------------------------------------- menus
// Runs pMenu: init callback, layout, the state file pSettingsFile when given
// (a file that cannot be opened runs the first cancel item's callback and
// returns), then either commits at once (Interactive 0) or reads and
// processes lines until the menu is left. Always 0. End of standard input
// while waiting for a line ends the program.
int RunMenu(TextMenuDef* pMenu, const char* pSettingsFile, int Interactive);

// Lays the menu out: label lengths, choice counts, values from defaults,
// text buffers, selection keys. Returns the longest label length.
int InitMenu(TextMenuDef* pMenu);

// Clears the terminal and prints the menu and its prompt line. Returns the
// number of items walked (the items up to the null label).
int PrintMenu(TextMenuDef* pMenu, int LabelWidth, int TitleWidth);

// Interprets a line read for the menu: commands h and s, a key letter, or a
// number, among the first ItemCnt items. Returns index + 1 of the selected
// item, or 0; *ppArg (when given) points at the argument inside pLine.
int FindSelection(TextMenuDef* pMenu, char* pLine, int ItemCnt, char** ppArg);

// Processes item Index (from 0) with the argument (null or empty: none).
// 1 when a value changed or an action succeeded, else 0.
int ProcessSelection(TextMenuDef* pMenu, int Index, const char* pArg);

// The first item of kind Kind, or null.
TextMenuItem* FindTextMenuItem(TextMenuDef* pMenu, int Kind);

// Reads a menu state file from the current input file (OpenInputFile) into
// the menu and, block by block, its sub-menus. 1 when read; 0 when the file
// was damaged: a warning names it and the menu keeps its values.
int LoadMenu(TextMenuDef* pMenu);

// Writes the menu's values and those of its open sub-menus to pOut.
void StoreMenu(TextMenuDef* pMenu, FILE* pOut);

// Returns the text buffers of the text items and clears their values.
void FreeMenu(TextMenuDef* pMenu);

// Keeps a pick-one item on a shown choice and refreshes its current choice.
void UpdateStateSelection(TextMenuItem* pItem);
// Hides / shows choice n (from 0) by writing the marker " " / "_" over the
// first character of that choice (only a choice that carries a marker).
void HideStateSelection(TextMenuItem* pItem, int n);
void ShowStateSelection(TextMenuItem* pItem, int n);

// The sub-menu that the kind-8 item Index opens now, or null.
TextMenuDef* ValidateMenu(TextMenuDef* pMenu, int Index);

// Applies the state format of the pick-one item Index to its targets.
void ProcessStateFormat(TextMenuDef* pMenu, int Index);
// 1 when Value is one of the numbers of pList ("*" matches all), else 0.
int TestFormatState(const char* pList, intptr_t Value);
// 1 when the condition holds for the item Index, else 0.
int TestStateCondition(TextMenuDef* pMenu, const char* pCondition, int Index);
// A term "[+|-]i.v": 0 when item i's value is not v, 1 when it is and the
// item is normal, 2 when it is and the item is disabled or hidden.
int TestState(TextMenuDef* pMenu, const char* pTerm, int Index);

// 1 when every entry item before the first hidden one has a text; else the
// user is told so and 0 comes back.
int TestNames(TextMenuDef* pMenu);

// ------------------------------------------------------------- validation
// Checks pEntry against the validation format pFormat (null: anything).
// 0 valid, 1 value out of range, 2 wrong length, 3 character not allowed,
// 4 refused text. A failure is reported on standard output, followed by the
// wait for Return. With Secret set (passwords, PINs) the report never shows
// the entry or any of its characters.
int ValidateEntry(const char* pEntry, const char* pFormat, int Secret = 0);

// ValidateEntry for other front ends: the failure is handed to pReport
// (code and message; null: standard output as ValidateEntry). With Partial
// the entry is one that may still grow (a field being typed): minimum
// lengths and values and literals past its end are not checked.
int ValidateEntryReport(const char* pEntry, const char* pFormat, int Secret, int Partial,
                        void (*pReport)(int Code, const char* pMsg));

// Checks a numeric entry (PIN) against the short form "<letter>min,max":
// 0 valid, 2 wrong length, 3 a character that is not a decimal digit. The
// report never shows the entry's characters.
int ValidateEntryTty(const char* pEntry, const char* pFormat);

// Null when the length of pEntry (null: 0) lies in [min, max] of the short
// form pFormat (null: 4,4); else the message, in a buffer of this module
// that the next call overwrites.
const char* ValidateEntryLen(const char* pEntry, const char* pFormat);

// The short form: the first character is skipped unless it is a digit, then
// min is read into *pMin, then max after one separating character. Returns
// max. Numbers that do not fit an int read as 0.
int getMinMax(const char* pFormat, int* pMin);

// The first character of pEntry that is not a decimal digit, or 0.
int ValidateEntryDigit(const char* pEntry);

// ------------------------------------------------------------- prompts
// Asks the question (a printf format) followed by "? [y/n] " until the answer
// begins with "y" or "n". 1 for yes; 0 for no and at end of input.
int PromptYN(const char* pQuestion, ...) KV_PRINTF(1, 2);

// Writes the message, a line break when it has none at its end and the
// "press Return" line, then waits for a line (end of input counts as one).
void PostMsg(const char* pFormat, ...) KV_PRINTF(1, 2);

// Writes pPrompt and reads a line: into pBuffer (4096 bytes) when given,
// which is returned; otherwise a new copy (GetMem; the caller frees it) of
// the line. Null at end of input.
char* PromptUser(const char* pPrompt, char* pBuffer);
