// TtyJob.h - the job's output variables (data file, per-file list, UEL,
// header blocks), the job number and data file of a printer directory,
// routing of pre-built jobs, and the hooks through which start-up reaches
// the steps that other modules carry out.
#pragma once
#include <cstdio>
#include <ctime>
#include <string>
#include <type_traits>
#include <vector>

#include "common/utils.h"
#include "driver/ascii_print.h"

struct DialogFeature;
struct PpdOption;

// ------------------------------------------------------- per-job output
constexpr int FeatureDataMax = 1000;  // header blocks, one per collator pass

extern char* pDFile;                        // full name of the job data file, or null
extern FILE* pPrintOut;                     // the open (appending) stream on pDFile
extern char* pFileArray;                    // " size,flag" per file, for the hand-off
extern char* pUEL;                          // the driver's universal exit language string
extern char* pFeatureData[FeatureDataMax];  // generated header blocks
extern char* pJobFeatureCode;               // the header being built

// ------------------------------------------------- job and text parameters
// Kinds of document (job types).
enum {
  JobTypePS = 0,
  JobTypeGif = 1,
  JobTypeJpeg = 2,
  JobTypeSunRaster = 3,
  JobTypeTiff = 4,
  JobTypeText = 5,
  JobTypeRaw = 6,  // PCL or other printer-ready data
  JobTypePng = 7,
  JobTypeBmp = 8,
  JobTypePnm = 9,  // portable anymap (bitmap, graymap, pixmap)
  JobTypePdf = 10,
};

// The job parameters, one record per process.
struct JobParams {
  char* pDocument;  // name of the current input file; null = standard input
  int JobType;      // JobType*
  int DocFlag;      // 1 when the document began with 01 'M' before "%!"
  int Copies;       // the job's copy count
  int TextOption;   // handed to the text converter; 0
};
static_assert(std::is_trivial_v<JobParams>);
extern JobParams job_params;

// Flags of the job, set while documents are loaded and by the dialogs.
extern unsigned char flPcl;                 // raw job (job type 6): no headers
extern unsigned char flCollate;             // the OutputBin choice collates
extern unsigned char flStaple;              // the BRStaple choice staples
extern unsigned char flDuplex;              // the Duplex choice prints two-sided
extern unsigned char flOffSet;              // the Jog choice stacks with offset
extern unsigned char flPreformattedPSCode;  // the document was made by this program

// ------------------------------------------------------- feature code
// The job feature code: pJobFeatureCode grows by appending; its length is
// kept beside it and starts from 0 again whenever the pointer is null.
extern int JobFeatureCodeLen;

// Appends prefix, text and suffix (null = empty) to the job feature code.
void AddFeatureCode(const char* pPrefix, const char* pText, const char* pSuffix);
// Appends the printf text to the job feature code.
void AddFeatureCodeF(const char* pFormat, ...) KV_PRINTF(1, 2);
// Hands the job feature code over (null when empty) and starts a new one.
char* TakeJobFeatureCode();

// The driver lists (copies of the driver record's values, null when unset).
extern char* pPJLFeatureList;
extern char* pPrePJLFeatureList;
extern char* pPostPJLFeatureList;
extern char* pHeadFeatureList;
extern char* pPreHeadFeatureList;
extern char* pPostHeadFeatureList;
extern char* pPreFeatureList;
extern char* pPostFeatureList;

// Takes the eight lists from the driver record (pModelUMods).
void SetFeatureLists();

// The order lists PSInit makes: indexes into features, in emission order.
extern int* PJLFeatureIndex;
extern int PJLFeatureCnt;
extern int* HeadFeatureIndex;
extern int HeadFeatureCnt;
extern int* FeatureIndex;
extern int FeatureCnt;  // after PSInit: the number of body (setup) features

// Custom paper: unit (0 inches, the default; 1 centimetres; 2 points) and the
// width and height texts (GetMem, null when unknown).
extern int CPU;
extern char* pCPapDim[2];

// Accounting, set by the dialogs: the Account template, user and account
// id, AccountingType 0 (attribute pairs) or 1 (one combined value), and
// AccountingAcctType 1 (general account) or 2 (group account).
extern char* pAccounting;
extern char* pAccountUser;
extern char* pAccountId;
extern int AccountingType;
extern int AccountingAcctType;

// Set while the banner job's header is built.
extern unsigned char flGeneratingBannerPage;
// Set when the banner job's header opened a PJL job that the banner page
// must end (behind a UEL, after its PostScript).
extern unsigned char flBannerEojDue;

// The features of the job when no dialog filled them: one per group and
// choice item of the PPD (and banner copy), each at the item's default
// option (the PPD's defaults, after the queue settings and options were
// applied to it), with the driver keyword Hide applied. Does nothing when
// the array is filled already. Returns the number of features.
int FillJobFeatures();

// Orders the features by their items' order values into the PJL, head and
// body lists (once per feature array; nothing without features).
void PSInit();

// The PJL part of a header; pExclude is a comma list of PPD keywords whose
// code is left out (null: none).
void GenPJLCode(const char* pExclude);
// Accounting comments and the header features.
void GenHeadCode(const char* pExclude);
// The PJL prefix of the PSW keyword.
void GenPSWCode();
// The setup features; flag 2 leaves PageSize out (after taking the text
// page size from it).
void GenPpdCode(int Flags, const char* pExclude);
// The PostScript copy-count block (NumCopies beginning True or TRUE).
void GenNonPpdCode(int Copies);
// The code values a blank-separated list of driver keywords names.
void GenKeyWordCode(const char* pList);
// One feature's code, followed by "\r\n", when it begins with the Length
// bytes of pPrefix.
void GenFeatureCode(const DialogFeature* pEntry, const char* pPrefix, int Length);

// 1 when the selected choice of the feature pKeyword is one of the words
// (blanks and tabs) of pChoices; 0 otherwise.
int TestFeature(const char* pKeyword, const char* pChoices);

// The code of a choice for this job: the filled copy that EmitCustomPSCode
// or SetUIDelay made, else the PPD's own code (null when it has none).
const char* GetChoiceCode(const PpdOption* pOption);

// Fills the first run-time placeholder of the choice's PPD code (%pr0,
// %pr1/%sv0, %pr2/%sv1, %p0/%p3, %p1, %p2, %pe0, %p4) into the job's copy of
// the code; the PPD's code keeps its placeholder, so a value entered again
// is used again. 1 when a placeholder was filled, 0 otherwise.
int EmitCustomPSCode(PpdOption* pOption, const char* pValue);

// Fills the delayed-print time placeholder "%t1" (with its quotes) of the
// choice's code: the 12-hour time today, or tomorrow when it has passed.
// 1 when filled, 0 otherwise. SetUIDelayAt takes the current time.
int SetUIDelay(PpdOption* pOption, int Hour, int Minute, int Pm);
int SetUIDelayAt(PpdOption* pOption, int Hour, int Minute, int Pm, time_t Now);

// The selected choice of the job's features whose code still holds the
// time placeholder (a delayed job no time was given for), or null; its
// item's keyword in *ppKeyword.
const PpdOption* UnfilledTimeChoice(const char** ppKeyword);

// Entered text made safe for a PostScript string: ( ) \ and bytes outside
// printable ASCII as a backslash and three octal digits.
std::string EscapePSString(const char* pText);
// The text of a header comment: as it is while it is printable ASCII; text
// holding other bytes (a UTF-8 title or user name) as a PostScript string,
// "(" EscapePSString ")", so that the comment stays 7-bit.
std::string DscText(const std::string& Text);
// Entered text made safe inside a PJL quoted value or a header comment:
// double quotes and control bytes are left out.
std::string EscapePJLValue(const char* pText);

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
// job data file "<dir>/d<n>.<last component of pFirstFile>" (mode 0600,
// marked as a live job's file, MarkJobFile). First the files that dead jobs
// of this user left in pDir go (RemoveStaleJobFiles). The number is read
// and rewritten ("%i") under an exclusive lock on "<dir>/.qs"; a lock
// another process holds longer than JobNumberLockWait seconds is passed
// by (a warning names it and its holder; .qs is then left as it is). The
// data file is created exclusively, so two jobs never share one: a number
// whose file exists is skipped, and after 100 taken numbers the name gets
// a random part, "d<n>.XXXXXX.<name>". .qs is never opened
// through a symbolic link and must be a regular file owned by the
// directory's owner or by this user; a new .qs gets mode 0666 and (when root
// creates it) the directory's owner. Sets JobNumber, pDFile and pPrintOut
// (appending). Returns 0; 1 when .qs cannot be opened or is refused (the
// reason on stderr: "ERROR: can't open file, <path>\n" or "ERROR: job number
// file <path> refused: ..."), nothing created; 2 when no data file can be
// created (pDFile names the last one tried, no message); 3 when pDir is no
// directory (no message: the caller names the command that creates it).
int OpenJobDataFile(const char* pDir, const char* pFirstFile);

// Seconds OpenJobDataFile waits for another process's lock on .qs (5).
extern int JobNumberLockWait;

// Closes pPrintOut and removes the data file when one was named.
void RemoveJobDataFile();

// The job's documents as the hand-off reads them: Len bytes from Offset of
// a file, piece after piece. What was converted or copied lies in the data
// file (Fd -1); a document that needs no change stays in its own file and
// is read from there once, when the job file is composed.
struct DataPiece {
  int Fd;            // open on the document's file; -1: the data file
  long long Offset;  // where the piece starts in that file
  long long Len;     // its bytes
};
static_assert(std::is_trivial_v<DataPiece>);

// Appends Len bytes from Offset of the open file Fd to the documents; the
// descriptor is taken over (closed with the data file). Writes to
// pPrintOut before the call come first.
void AddDocumentPiece(int Fd, long long Offset, long long Len);

// The documents' length so far: the data file's bytes and the pieces kept
// in their own files (pPrintOut is flushed).
long long JobDataLength();

// Cuts the documents back to their first Len bytes (a document left out).
void CutJobData(long long Len);

// Every piece of the documents in order, the data file holding
// DataFileSize bytes; one piece of the whole data file when no document
// stayed in its own file.
std::vector<DataPiece> JobDataPieces(long long DataFileSize);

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
// (null when absent) of the saved settings become CPU and pCPapDim.
void CallSetCustomPaper(int Unit, const char* pWidth, const char* pHeight);

// The phonebook dialog (-FP), and the rest of the job: documents, headers,
// hand-off. Each ends the process.
[[noreturn]] void CallRunPhonebook(const char* pName);
[[noreturn]] void CallPrintJob();

// The hand-off of the job whose data file, per-file list (pFileArray),
// headers (pFeatureData), banner (pBannerData) and UEL are ready: composes
// the stream, delivers it and ends the process. Without a hand-off step
// the job ends here ("... is not available in this build").
[[noreturn]] void CallHandOff();

// Records the multi-print state of a filter job with several files (nothing
// without a multi-print step).
void CallGenMultiPrint();

// The hand-off and its multi-print state live in the program's own source,
// outside this library; the program fills these steps in before main runs.
// The companion tools link the library without them and never reach them.
extern void (*pHandOffStep)();
extern void (*pGenMultiPrintStep)();

// ------------------------------------------------------ saved job settings
// The job-settings section of a settings file, written to pOut: the
// finishing values (.uel, .duplex, .staple, .collate, .offset), the
// banner setup (.bpss ... .bpse), PJL part (.pjls ... .pjle) and job setup
// (.jpss ... .jpse), the model (.pmodel), the text parameters (.tlm to .tf)
// and .nc. A job with a secure password gets no code sections: a filled
// password or PIN is never stored. The header being built is kept.
void SavePostscriptSettings(FILE* pOut);
