// TtyJob.h - the job's output variables (data file, per-file list, UEL,
// header blocks), the job number and data file of a printer directory,
// routing of pre-built jobs, and the hooks through which start-up reaches
// the steps that other modules carry out.
#pragma once
#include <cstdio>

// ------------------------------------------------------- per-job output
constexpr int FeatureDataMax = 1000;  // header blocks, one per collator pass

extern char* pDFile;                        // full name of the job data file, or null
extern FILE* pPrintOut;                     // the open (appending) stream on pDFile
extern char* pFileArray;                    // " size,flag" per file, for the hand-off
extern char* pUEL;                          // the driver's universal exit language string
extern char* pFeatureData[FeatureDataMax];  // generated header blocks
extern char* pJobFeatureCode;               // the header being built

// ------------------------------------------------- start-up state of the job
extern unsigned char flDownload;  // -DL: files go to the printer unchanged
extern unsigned char flCfgTool;   // OstrelCFG is "ostrel": -SBP and -GS allowed
extern char* pSpoolRoot;          // spool root in force (-XP may name another)
extern int JobNumber;             // number of the job data file, 0..9999

extern char* pPrinterModel;  // the printer model text (SetModelName)

// From the model's driver record (TakeModelCodes): 1 when it names how
// copies are asked for (NumCopies set); the copies its collator takes in
// one pass (the leading number of Collator, 0 without one).
extern unsigned char flNumCopies;
extern int CollatorCopyLimit;

constexpr const char JobNumberFile[] = ".qs";

// True when .kv_cfg names a direct printer or no queue database (bit 1 or
// 2): queue errors then do not stop a command-line job.
int HasToolConfig();

// Tool configuration 3: both Direct/StandAlone and NoDb.
int IsToolConfig3();

// pPrinterModel: the driver keyword Model when set, else the PPD's
// ModelName value, else "Brenn printer".
void SetModelName();

// Custom paper lines of a settings text: "C CPU <unit>", "C CPW <width>",
// "C CPH <height>" (first word C, second the name; the value is the text
// from the 7th character on). Sets *pUnit (0 inches, 1 centimetres, 2
// points) and the width and height texts (GetMem) for the lines present;
// returns how many lines were taken.
int ParseCustomPaper(const char* pSettings, int* pUnit, char** ppWidth, char** ppHeight);

// In the dialog mode an unset or empty DISPLAY becomes "<host>:0.0".
void FixDisplay(const char* pHost);

// The per-file list for the hand-off: " <size>,<flag>" for each file with a
// name, where flag = 1 while some file's document flag is set ("any", which
// is cleared after a file when offset stacking is on or there is no UEL),
// plus 2 with a UEL, plus 4 with a UEL and neither stapling nor offset.
// A new string (GetMem).
char* GenFileArray(int Count, char* const* pNames, const long* pSizes,
                   const unsigned char* pDocFlags, int HasUEL, int Staple, int OffSet);

// ------------------------------------------------ job number and data file
// The job number that follows the one stored in pQsPath: (n + 1) modulo
// 10000 for a stored decimal n from 0 to 9999; 1 when the file is missing,
// empty or holds anything else.
int NextJobNumber(const char* pQsPath);

// Takes the next job number of the printer directory pDir and creates the
// job data file "<dir>/d<n>.<last component of pFirstFile>" (mode 0644). The
// number is read and rewritten ("%i") under an exclusive lock on
// "<dir>/.qs", and the data file is created exclusively, so two jobs never
// share one: a number whose file exists is skipped. .qs is never opened
// through a symbolic link and must be a regular file owned by the
// directory's owner or by this user; a new .qs gets mode 0666 and (when root
// creates it) the directory's owner. Sets JobNumber, pDFile and pPrintOut
// (appending). Returns 0; 1 when .qs cannot be opened or is refused (the
// reason on stderr: "ERROR: can't open file, <path>\n" or "ERROR: job number
// file <path> refused: ..."), nothing created; 2 when no data file can be
// created (pDFile names the last one tried, no message); 3 when pDir is no
// directory (no message: the caller names the command that creates it).
int OpenJobDataFile(const char* pDir, const char* pFirstFile);

// Closes pPrintOut and removes the data file when one was named.
void RemoveJobDataFile();

// ------------------------------------------------------------- routing
// The routing line of a two-file call: the first file's whole content when
// it is one line without a line end (its size equals the length of its
// first line) that begins with ",kv_route", as a new string (GetMem); null
// otherwise, so a one-line document is printed, never taken for a route.
char* ReadRouteLine(const char* pPath);

// The queue a routing line names: the text from the 11th character up to
// the next comma, for a line beginning ",kv_route"; a new string (GetMem),
// null when the line names none.
char* RouteQueueName(const char* pLine);

// Runs "<tool>/bsf <file>" (as two argv words, no shell), starting it again
// a few times while it cannot be started. Returns its exit status.
int RunSpoolSender(const char* pFile);

// --------------------------------------------------- hooks to other steps
// Each hook stands for a step whose module is not part of the build yet.
// A step the job cannot do without ends the job with
// "ERROR: <step> is not available in this build\n" on stderr and exit 0;
// the others do nothing yet, as said below.

// The custom paper unit (-1 when the settings name none) and size texts
// (null when absent) of the saved settings, for the feature code (nothing
// yet).
void CallSetCustomPaper(int Unit, const char* pWidth, const char* pHeight);

// Multi-print bookkeeping of a filter job: exits 0 when this call repeats a
// job already printed (nothing yet: every call is a first call).
void CallMultiPrintCheck();
// Records the multi-print state of a routed filter job with several files
// (nothing yet).
void CallGenMultiPrint();
// CUPS interface mode: 1 when a CUPS multi-print state exists for this job
// (0 yet).
int CallCupsStateExists();
// Passes pFile unchanged to queue pQueue (ends the job).
void CallPassJobToLp(const char* pQueue, const char* pFile);

// CUPS interface mode: routing of a set of jobs across calls. Exits 0.
[[noreturn]] void CallCupsRouting(const char* pLine, const char* pFile);

// The options sheet of the PPD written to a new file; its name (GetMem).
char* CallWriteOptionsSheet();

// The dialog of settings generation (-GS), the phonebook dialog (-FP), and
// the rest of the job: dialog, documents, headers, hand-off. Each ends the
// process.
[[noreturn]] void CallRunSettingsDialog();
[[noreturn]] void CallRunPhonebook(const char* pName);
[[noreturn]] void CallPrintJob();
