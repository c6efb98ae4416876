// Option.h - the driver configuration of a printer model (the keyword items
// of its record in the English printer catalogue, read into one record per
// process), the dialog and banner options applied at start-up, and the
// translation of option words into settings lines.
#pragma once
#include <cstdio>
#include <string>
#include <type_traits>

struct PpdItem;
struct PpdGroup;

// The keyword vocabulary of a driver configuration record. A keyword's
// number is its 1-based position in this list (FindToken).
extern const char UnixModsList[];

// Keyword numbers that the readers need by number.
enum {
  UnixModsUEL = 21,             // last keyword GetPPDModelValue refuses
  UnixModsFirstCodeValue = 23,  // IconInstOptHCF: first one it gives out
  UnixModsKeywordCnt = 85,
};

// One text per keyword of UnixModsList, in list order, with one reserved
// field after UEL that no keyword fills. A field is null when the record has
// no such item. The texts are GetMem copies owned by the record.
struct UnixMods {
  char* Model;          // printer model text for banners and dialogs
  char* ModelName;      // stored only
  char* AppSocket;      // stored only
  char* PSW;            // set: every header starts with a PJL job and switch
  char* BSF;            // stored only
  char* Key;            // stored only
  char* JobOwner;       // stored only
  char* JobName;        // stored only
  char* LprQue;         // default queue on the printer's LPD server
  char* BannerAtEnd;    // set: a wanted banner goes at the end
  char* NumCopies;      // PJLQTY..., True/TRUE..., OPB...: how copies are asked
  char* DuplexList;     // Duplex choices that mean two-sided
  char* StapleList;     // BRStaple choices that mean stapling
  char* Collator;       // copy limit, blank, the OutputBin choices that collate
  char* Offset;         // stored only (offset stacking reads OffSet)
  char* Account;        // accounting template; "%a2" in it: PJL accounting
  char* JobTypeSecure;  // stored only
  char* JobTypeDelay;   // stored only
  char* KVAUpgrade;     // stored only
  char* Hide;           // fixed, hidden feature settings
  char* UEL;            // universal exit language string
  char* Reserved;       // filled by no keyword
  char* Picture;        // picture page of the graphical dialog
  char* IconInstOptHCF;
  char* IconInstOptFax;
  char* IconInstOptFinisher;
  char* IconInstOptDuplex;
  char* IconInstOptMailbox;
  char* IconInstOptEnvTray;
  char* IconInstOptExtraTray1;
  char* IconInstOptExtraTray2;
  char* IconInstOptExtraTrays;
  char* IconInstOptMBF;
  char* IconJobType;
  char* IconResolution;
  char* IconDuplex;
  char* IconMediaType;
  char* IconMediaColor;
  char* IconCoverType;
  char* IconCoverColor;
  char* IconJog;
  char* IconDraft;
  char* IconBanner;
  char* IconStapling;
  char* IconCollate;
  char* IconInterleave;
  char* IconHolePunch;
  char* IconFoldOptions;
  char* PJLFeatureList;       // PPD features whose code goes into the PJL part
  char* PrePJLFeatureList;    // code values opening the PJL part
  char* PostPJLFeatureList;   // code values closing the PJL part
  char* HeadFeatureList;      // PPD features of the PostScript header comments
  char* PreHeadFeatureList;   // code values before the header features
  char* PostHeadFeatureList;  // code values after the header features
  char* PreFeatureList;       // code values before the setup features
  char* PostFeatureList;      // code values after the setup features
  char* OffSet;               // Jog choices that mean offset stacking
  char* KVFaxCreditCard;      // fax header templates, one %s each
  char* KVFaxJobOwner;
  char* KVFaxJobName;
  char* KVFaxSendTime;
  char* KVFaxDestination;
  char* PPDKeyMods;            // model-specific translation keys
  char* PrePJLUICode;          // code after the header's first comment lines
  char* PreHdrUICode;          // code after %%BeginSetup
  char* PreBodyUICode;         // code after %%EndSetup
  char* OptionHideList;        // comma list of features never shown
  char* DisableCustomBanner;   // set: no banner page
  char* ProcessConstraints;    // restricted features whose constraints count
  char* SecurePwdFmt;          // password entry format, graphical dialog
  char* TtySecurePwdFmt;       // password entry format, text dialog
  char* ProofPwdUI;            // set: proof jobs ask for a password
  char* PostJobCode;           // code after each document
  char* EndOfLPDJobCode;       // code once at the end of the data file
  char* EndOfLocalDeviceCode;  // code for a locally attached device
  char* BPDefInpSlotUI;        // FALSE...: banner copies keep their own choices
  char* BPIgnoreUIList;        // extra features left out of banner headers
  char* SecurePwdLenRange;     // allowed password lengths
  char* ControlFileOrder;      // order of the spooler control file lines
  char* CustomPaperMinMax;     // ",%f,%f,%f,%f,": enables custom paper
  char* CustomPaperFormat;     // PostScript for the custom size, two %s
  char* ValidateCPapSizes;     // model name for the width/height check
  char* CopyCountFormat;       // copy count entry format, graphical dialog
  char* TtyCopyCountFormat;    // copy count entry format, text dialog
  char* PSFontList;            // set: text printing may use the PPD's fonts
  char* JobAccountingFormat;   // entry format of the accounting fields
};
static_assert(std::is_trivial_v<UnixMods>);
static_assert(sizeof(UnixMods) == (UnixModsKeywordCnt + 1) * sizeof(char*));

// The driver configuration record of this process (the one FetchUnixMods
// fills); its fields are all null until the first fetch.
extern UnixMods* pModelUMods;

// Reads the record of the model whose PPD file is pPpdPath (any directory;
// the key is the file name without directory and extension) from the
// English printer catalogue into the process's record and returns it. Every
// call first clears all fields. A missing database, record, PPD name or item
// leaves the fields null; it never fails otherwise.
UnixMods* FetchUnixMods(const char* pPpdPath);

// A new copy (GetMem; the caller frees it) of the value of keyword pKeyword
// when it is one of IconInstOptHCF .. JobAccountingFormat and set; null for
// the keywords Model .. UEL, for unknown names and unset values.
char* GetPPDModelValue(const char* pKeyword);

// A new copy (GetMem) of the value of any item pName in the record of the
// current PPD file (pPpdFileName), leading blanks, tabs and line feeds
// skipped; null when the record or the item is absent.
char* FetchUnixModItem(const char* pName);

// Applies the relay, banner and dialog options to the run flags: relay
// turns feature code off; banner option 0 clears the banner, 1 keeps the
// configured wish, 2 turns it on, and a model with DisableCustomBanner has
// none; a banner wanted at the end (printers file, model) is not printed
// first. Dialog option 0 clears the dialog flag,
// 1 keeps it, 2 sets it.
void SetDriverConfiguration();

// The copy counts the model takes: the text dialog's entry format
// "d(min,max)", else the graphical dialog's "dmin,max", else 1 to 999; a
// loaded PPD's *cupsMaxCopies below that maximum lowers it.
void ModelCopyLimits(int* pMin, int* pMax);

// ------------------------------------------------------ option translation
// Run flags and values that program option words (-o, the spooler's option
// list, translated settings) set.
extern unsigned char flNUP;                 // N-up printing: 0, 2, 4, 6, 8, 9 or 16
extern unsigned char flManPage;             // text files formatted as manual pages
extern unsigned char flAsciiLatinEncoding;  // text fonts re-encoded to Latin-1 (default 1)
extern unsigned char flDirect;              // deliver through the spool sender
extern unsigned char flAutoFormat;          // text files laid out automatically
extern float LineSpace;                     // extra text line spacing, fraction of the size
extern char* pCmdFontName;                  // text font named by an option, or null
extern unsigned char flSecure;              // a secure-job password was given
extern unsigned char flDoSecurePasswd;      // the dialog still has to ask for the password
extern unsigned char flCancel;              // the job is cancelled
extern unsigned char flCancelFault;         // ... for want of an answer nobody could give: a failure
// The password of a secure job as given (both entries), or null. Never
// logged, never written to settings.
extern char* pPassword1;
extern char* pPassword2;

// Feature options: the option words that are not program options, in order
// (a List of strings, created on first use), and their translation into a
// settings text (null until translated, or when nothing resulted).
struct List;
extern List* pFeatureOptions;
extern char* pFeatureSettings;

// Kinds of translation entries.
enum {
  TrlFileMacro = 0,   // "name: words" of a translation file
  TrlFileAlias = 1,   // "name = word" of a translation file
  TrlCoreMacro = 2,   // built-in macro
  TrlCoreAlias = 3,   // built-in alias, or a short name of a PPD option
  TrlPpdOption = 4,   // a PPD option word
};

// One entry of the translation table, keyed by its option word.
struct Translation {
  PpdItem* pItem;      // the item of a PPD option (kind 4), else null
  int Kind;            // Trl* kind
  char* ShortName;     // kind 4: option keyword part before its first "_", or null
  char* Description;   // text after "/" in a translation line, or null
  char* Text;          // kind 4 "keyword=option"; macro: its words; alias: the target
};
static_assert(std::is_trivial_v<Translation>);

// The translation table (1000 slots or more; built on first use), or null.
struct HashTable;
extern HashTable* pTranslations;

// The built-in translation lines.
extern const char* const pCoreTranslations;

// 1 when pWord (with pValue, or split at its first "=" when pValue is null)
// is a program option and was applied; 0 otherwise. "Secure" counts as not
// handled so that the word also reaches the feature translation.
int TranslateOption(const char* pWord, const char* pValue);

// Appends one feature option word to pFeatureOptions. A "Secure=" word is
// kept without its password (the password stays in pPassword1/2 only).
void AddFeatureOption(const char* pWord);

// TranslateOption for one command-line -o word, else AddFeatureOption. The
// password of a "Secure=" word is overwritten in place (with 'x') so that it
// does not show in the process list.
void AddCommandLineOption(char* pWord);

// For each word of pText (blanks, tabs, CR, LF): TranslateOption, else
// AddFeatureOption.
void AddOptions(const char* pText);

// Builds the translation table once; later calls return at once.
void LoadTranslationHashTable();

// Adds the definitions of a translation text: Base 0 for translation files
// (kinds 0/1), 2 for the built-in lines (kinds 2/3). Returns the number of
// entries added or replaced.
int LoadTranslations(const char* pText, int Base);

// Frees the translation table and the stacks (tests, a new PPD).
void FreeTranslations();

// The option word of a PPD option: the option keyword, or for "None" "No"
// followed by the keyword without a leading "BRN" or "BR"; "" when either
// is null.
std::string GenOptionName(const char* pKeyword, const char* pOption);

// Maps a standard option word that desktop dialogs and lp send (sides,
// media, media-source, media-type, print-color-mode, output-bin, collate,
// number-up, orientation-requested, landscape, copies; name=value) onto the
// loaded PPD's choices or the program's own words, blank-separated in
// *pWords. 0 when the word is not a standard option; 1 when mapped (*pWords
// may be empty: nothing to do, as for number-up=1 or the colour mode a
// spooler adds by default); 2 when the printer has nothing that fits.
int MapStandardOption(const char* pWord, std::string* pWords);

// A settings text (GetMem) for all the words of pList (a List of strings),
// or null when nothing resulted.
char* TranslateFeatures(List* pList);

// Translates one option word, appending settings lines to Out. Returns the
// sum of the ConvertFeature results (negative for an unrecognised word).
int TranslateFeature(std::string& Out, const char* pWord);

// The next name/value pair that pText resolves to (null pText: continue with
// the pending words), or null when nothing more is left. The pair lives in
// this module until the next call; Value is null when the word had none.
struct FeatureNV {
  const char* Name;
  const char* Value;
};
const FeatureNV* GetNV(const char* pText);

// Appends the settings line of one name/value pair to Out; the characters
// added, 0 for a program option applied, -1 for an unknown name or a text
// setting without its value.
int ConvertFeature(std::string& Out, const char* pName, const char* pValue);

// Appends formatted text to Out; returns Out's new length.
int AppendFeature(std::string& Out, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));

// A stack of byte strings: copies kept in one area that grows, with an index
// of offsets that grows too.
struct ByteStack {
  char* pArea;    // the copies, each followed by a NUL
  int AreaSize;   // bytes allocated for pArea
  int AreaUsed;   // bytes in use
  int* pIndex;    // offset of each entry in pArea
  int IndexSize;  // entries allocated for pIndex
  int Count;      // entries on the stack
};
static_assert(std::is_trivial_v<ByteStack>);

// A new empty stack with room for Count entries of about Size bytes.
ByteStack* NewStack(int Count, int Size);
void FreeStack(ByteStack* pStack);
// Pushes a copy of Length bytes of pData (Length < 0: the string). 0 without
// memory.
int PushStack(ByteStack* pStack, const char* pData, int Length);
// The top entry (valid until the next push) after removing it, or null.
char* PopStack(ByteStack* pStack);
// 1 when an entry equals the string pData.
int FindStackItem(const ByteStack* pStack, const char* pData);


// ------------------------------------------------------------- listings
// The printer's fonts, comma-separated, from the PPD's Font lines in file
// order (a static buffer; at most 65535 characters of whole names); the
// text font "Courier" when the PPD lists none. *ppDefault (when given) gets
// the default font's name (a static buffer, "" without one) and *pIndex its
// 1-based position in the list (0 when it is not listed).
const char* FetchPpdFontList(const char** ppDefault, int* pIndex);

// Writes the item part of the options sheet for the tree (pGroup unused:
// the whole tree; Level unused): each listed item's label and the words of
// its options, then the program's own words and, with the driver keyword
// PSFontList, the fonts.
void DumpPpdItems(FILE* pOut, PpdGroup* pGroup, int Level);
// The words of one item's options, a blank line after them.
void DumpPpdOptions(FILE* pOut, PpdItem* pItem);
// Ends an item's heading line.
void DumpDepend(FILE* pOut, PpdItem* pItem);
// The program's own option words (catalogue texts 70_300 .. 70_303).
void DumpCoreItems(FILE* pOut);
// The heading 20_167 and each font of pFontList (comma-separated) on a line.
void DumpPSFonts(FILE* pOut, const char* pFontList);
// The words of the translation files with their descriptions.
void DumpTranslationItems(FILE* pOut);

// ------------------------------------------------------------- help text
// Writes the help document of the PPD (contents, a page per group, a page
// per item, with the PrtHelp texts) into *pBuf. 1 when written; 0 when pBuf
// is null or not empty (the document is made once).
int HTMLGenHelpBuf(std::string* pBuf);

// Replaces the placeholder "$$<name>.<word>" of a help text by the option
// labels of the item pItemName (or, when null, the item the placeholder
// names), one per line. 1 when replaced; 0 without a placeholder or item.
int FillHtmlHelp(std::string* pText, const char* pItemName);

// Text with <, > and & written as character references, for HTML.
std::string HtmlEscape(const char* pText);

// ------------------------------------------------------------- labels
// Replaces the labels of the option table (groups, choice items and their
// options) by their PrtString translations; a label without one keeps its
// text. Run by LoadPpdFile once RegisterPpdHooks has been called.
void NlsTranslateLabels();

// Gives the PPD reader this module's services: label translation and the
// model's banner slot rule (driver keyword BPDefInpSlotUI). A program calls
// it before it loads a PPD file.
void RegisterPpdHooks();

// The catalogue key of a label (with " <option>" when pOption is given):
// "PpdKeyMod <key>" when the driver keyword PPDKeyMods has a line
// "<key>,<languages>" that lists the current language.
std::string FetchKeySpecificTranslation(const char* pLabel, const char* pOption);
