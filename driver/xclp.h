// xclp.h - the steps of start-up that main takes in order: program name
// and signals, language, tool configuration, the command line and its run
// mode, the printer directory and the job data file. Every step that ends
// the process says so.
#pragma once

// The program's version, printed by -v.
extern const char KvVersion[];

// -c value, kept until the run mode is known (it applies in the command-line
// mode only); -1 when none was given.
extern int CmdCopyCnt;

// Index of the first input file in argv after the option walk.
extern int FileStart;

// Program name "kprkvxxtty", SignalHandler for SIGTERM, SIGINT, SIGHUP and
// SIGQUIT, no PPD or settings yet, and USER=root in the environment.
void InitProcess();

// A signal that ends the job: removes the job data file (when one was
// named) and exits with KvExitSignal + the signal's number.
void SignalHandler(int Signal);

// The value of the language entry: the first word of pOptionList that
// begins with "Lang=", else the first argument 1..argc-1 that begins with
// "Lang=" or "-oLang="; the text after the '=' up to a blank. A new string
// (GetMem), or null when there is no such word.
char* FindLangEntry(const char* pOptionList, int argc, char** argv);

// 1 when the text may become LANG: not empty, letters, digits and "_.@-".
int IsSafeLang(const char* pLang);

// Sets LANG from the language entry of OstrelOption_list or the arguments;
// a value with other characters is refused with a warning.
void SelectLanguage(int argc, char** argv);

// The catalogues CoreString, PrtHelp and PrtString, each unless open.
void OpenCatalogues();

// pToolPath from argv[0]; no tool directory ends the program.
void SetToolPath(const char* pArgv0);

// Spool root, source directory, configuration-tool environment.
void InitJobDefaults();

// flToolCfg from the words of "<tool>/.kv_cfg" (see ToolCfg* of
// ostrelbase.h); without the file 32, plus 4 when LPRng is installed.
// NoDb forces the dialog and banner options to 2.
void SetConfigFlags();

// The flags the words of a .kv_cfg text give.
unsigned char ToolCfgFromText(const char* pText);

// Walks the options of argv[1..argc-1]; sets the run-mode and job variables
// and pFiles/FilesCnt (the arguments after the options, documents made
// absolute unless -DL came first). Ends the program for -v, -D<x>, -G<x>,
// -FP and with the usage text for options it does not accept.
void ParseCommandLine(int argc, char** argv);

// Font size from the text after -F: 16..40 rounded down to even, 4..15
// unchanged; 0 for anything else.
int ParseFontSize(const char* pText);

// -GS: settings-generation mode. Ends the process.
[[noreturn]] void GenerateSettings();

// pMultiPrint by spooler.
void SetMultiPrintDir();

// The set-up of the run mode: filter, interface, download or command line.
void SetupRunMode(int argc);

// Makes pUser the job's owner (pPerson). A name from the command line (-u,
// or an option naming the user), the spooler's environment or a control
// file is honoured only when the real user is root or the spooler's user
// (IsTrustedCaller), or when it is the caller's own login, in every run
// mode; otherwise the job ends with an error (JobFailStatus(KvFailJob)).
void CheckJobOwner(const char* pUser);

// Driver configuration of the PPD (a set DisableCustomBanner turns the
// banner off).
void FetchDriverConfig();

// -s<name>: the saved settings profile becomes pSettings; a profile that
// is not there leaves pSettings null.
void LoadSettingsProfile();

// pPrinterPath: "<spool root>/<printer path>", or with tool configuration 3
// the spool root itself.
void SetPrinterPath();

// LPRng in a spooler mode: no dialog.
void TurnOffLprngDialog();

// The options sheet replaces the input files when it was asked for.
void PrepareOptionsSheet();

// Job number and data file in the printer directory; ends the job when
// either cannot be had (JobFailStatus(KvFailSetup)); a missing printer
// directory is named together with the kvqadmin command that creates it.
void OpenDataFile();

// The custom paper unit and size of the settings in force.
void ApplyCustomPaper();

// Loads the PPD; on failure removes the data file and ends the job with
// JobFailStatus(KvFailSetup) (silently for an unreadable file,
// "Error(s) in PPD file \"%s\"\n" otherwise).
void LoadJobPpd();

// The driver's codes the job stream needs from here on (pUEL, flNumCopies,
// CollatorCopyLimit), fetching the driver configuration when that was not
// done yet.
void TakeModelCodes();

// The usage text on stderr, then the queue list; exit 1.
[[noreturn]] void Help();

// Message 116 with the queue list and 117 with the default queue (or 118)
// on stderr; exit 1.
[[noreturn]] void HelpQueue();

// Routing of pre-built jobs: a two-file call whose first file is one
// routing line hands the second file on and exits 0.
void TestDriverFlags();
