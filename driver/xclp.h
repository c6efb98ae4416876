// xclp.h - the steps of start-up that main takes in order: program name
// and signals, language, tool configuration, the command line and its run
// mode, the printer directory and the job data file. Every step that ends
// the process says so.
#pragma once
#include <cstdio>
#include <type_traits>

#include "driver/TtyJob.h"

// -c value, kept until the run mode is known (it applies in the command-line
// mode only); -1 when none was given.
extern int CmdCopyCnt;

// Index of the first input file in argv after the option walk.
extern int FileStart;

// "-v" as the only argument: "<program> <version>" on stderr and exit 0,
// before anything is set up. Any other command line returns.
void AnswerVersionOnly(int argc, char** argv);

// Program name "kprkvxxtty", KvFatalStatus KvExitFailed, SignalHandler for
// SIGTERM, SIGINT, SIGHUP and SIGQUIT, no PPD or settings yet, USER=root in
// the environment, and the PPD reader's hooks into the option translation.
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
// absolute unless -DL came first); KvFatalStatus follows the run mode.
// Ends the program for -v, -D<x>, -G<x>, -FP and with the usage text for
// options it does not accept.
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

// Holds the copy count within the model's range (ModelCopyLimits): a count
// from the command line (-c, -oCopies) outside it ends the job with a
// message naming the range, one from the spooler is held at the limit with
// a warning.
void HoldCopies();

// The usage text on stderr, then the queue list; exit 1.
[[noreturn]] void Help();

// Message 116 with the queue list and 117 with the default queue (or 118)
// on stderr; exit 1.
[[noreturn]] void HelpQueue();

// Routing of pre-built jobs: a two-file call whose first file is one
// routing line hands the second file on and exits 0.
void TestDriverFlags();

// ------------------------------------------------------------ hand-off
// Composes the final stream of one job (control block, banner, then per
// header and copy: UEL, header, documents) from the data file and the
// header blocks, and delivers it to a file, the spool sender or a queue.

// The banner page job and its length (null/0 without a banner).
extern char* pBannerData;

// Connection numbers of the control block: positions in ConnTypeList.
constexpr const char ConnTypeList[] = ",NIS,LOCAL_NET,DIRECT,SERVER,";
enum { ConnNone = 0, ConnNis = 1, ConnLocalNet = 2, ConnDirect = 3, ConnServer = 4 };

// The print node: everything the composition reads, filled once per call.
struct PrintNode {
  int Pid;                   // this process; names the output file
  char* pDataFile;           // pDFile
  int DataFd;                // the data file, open for reading
  const DataPiece* pPieces;  // the documents, piece by piece (JobDataPieces)
  int PieceCnt;              // their number
  long long DataSize;        // the documents' bytes
  char* pPrinterName;        // pPrinterName, or the transmit queue
  char* pPSName;             // where the spool sender delivers
  char* pLprQueue;           // the printer's LPD queue, or ""
  char* pUser;               // pPerson
  const char* pBanner;       // pBannerData
  int BannerLen;             // its length
  const char* pUEL;          // pUEL
  int UELLen;                // its length
  char* pFileList;           // pFileArray: " size,flags" per document
  int Copies;                // the job's copy count, at least 1
  int Connection;            // ConnNis .. ConnServer, ConnNone
  unsigned char flLpd;       // goes through a queue that forwards to LPD
  unsigned char flBegBanner; // banner at the start
  unsigned char flEndBanner; // banner at the end
  unsigned char flControl;   // a control block leads the stream
  char** pHeaders;           // header blocks, ending at the first empty one
};
static_assert(std::is_trivial_v<PrintNode>);

// Seconds between tries of a failed composition (3; tests set 0).
extern int XclpRetryWait;
// Seconds between tries of a raw printer or device that this process sends
// to itself and that refused the job (2, as the spool sender; tests set 0).
extern int XclpSendWait;

// Hands the job over: to the file pPrintToFile when given, else to the spool
// sender or the spooler. 0 on success; non-zero after a message on stderr
// when the job could not be delivered. No data file named: 1. A data file
// that vanished: "ERROR: Can't locate data file \"<file>\"\n", exit 1.
int xclp(const char* pPrintToFile);

// Fills the node from the job variables. 1 without a data file, 2 when it
// does not exist, 0 otherwise.
int FillNode(PrintNode* pNode);

// Opens the node's data file (once per data file) and gives the node the
// documents' pieces. 1 after "ERROR: Can't locate data file ..." on stderr.
int OpenJobData(PrintNode* pNode);

// Writes the stream of pNode to Out (blocks of at most 512 bytes); with a
// null Out only counts. *pJobLen (when given) receives the job part's
// length. 0 on success; 1 without a file list, on a write error, or when
// the list names more bytes than the data holds (with a message).
int XclpWriteFile(const PrintNode* pNode, FILE* Out, long long* pJobLen = nullptr);

// Composes the stream into the output file and delivers it as the run mode
// and spooler ask; a job this process delivers itself to a raw TCP printer
// or a DIRECT device goes there from its pieces, without an output file. 0
// on success, non-zero after a message.
int XclpPrintJob(PrintNode* pNode, int UsePipes, const char* pPrintToFile);

// Removes the data file, the composed output file (unless it was the
// print-to-file output) and the temporary pipe file.
void DeleteFiles();

// Queues the files on pQueue with the system spooler (lpr -P<queue> for
// LPRng and BSD, lp -c -d <queue> for AIX and System V, lp -d<queue> for
// CUPS; every name one argument) and removes them. 0 when the spooler took
// them; otherwise its exit status after "ERROR: queue <q> refused the job
// (status <n>)\n".
int PassJobToLp(const char* pQueue, const char* const* pFiles, int Count);

// SIGTERM: drops a printer connection of this process with a reset (the
// printer gets no finished job), DeleteFiles and exit KvExitSignal +
// SIGTERM; SIGPIPE: the next delivery reuses the mapping it has.
void XclpSignalHandler(int Signal);

// ------------------------------------------------------------ multi-print
// The state of a job across the spooler's calls: ".multiprint" (filter
// mode, matched by the control file) and ".<PRINTER>multiprint" (CUPS,
// matched by the request id and printer) in pMultiPrint.

// The CUPS queue a routed set goes to.
extern char* pCUPSQueue;

// CallCnt + 1 written to .multiprint with the control file and the routing
// flag (written to a new file, then renamed into place). A file that cannot
// be written: "ERROR: Can't open temporary data file .multiprint\n", exit 0.
void GenMultiPrint();

// 1 when .multiprint exists and names this job's control file; CallCnt and
// flRouteJob are then taken from it. Otherwise a state file of another job
// is removed and 0 comes back.
int ReadMultiPrint();

// Writes the CUPS state (job identity, routing flag, pCUPSQueue); the same
// failure as GenMultiPrint.
void GenCUPSMultiPrint();

// 1 when the CUPS state file names this job; the routing flag and
// pCUPSQueue are then taken from it.
int ReadCUPSMultiPrint();

// Removes the state file of this run mode.
void DeleteMultiPrint();

// Filter mode: a repeated call of a job already printed records the call
// (or removes the state after the last one) and exits 0. A job has one call
// per file and, with LPRng, per copy.
void MultiPrintCheck();

// LPRng's copy count of the job (1 otherwise): its filter runs once per file
// and copy.
extern int LpdCopyCalls;

// Filter mode, after the hand-off: a job that went out records its state
// (once) when it has further calls; a job that failed leaves none, so the
// spooler's next run of it prints the whole job again.
void SettleMultiPrint(int Result);

// Steps 31 and 32 of a job: xclp with the print-to-file name when the
// dialog asked for one, the CUPS state of a first job; on failure the data
// file (and an options sheet) removed. Returns xclp's result.
int HandOffJob();

// The last step: DeleteFiles, then exit 0, or when the hand-off failed the
// run mode's status for a failed set-up (the spooler keeps the job).
[[noreturn]] void EndJob(int Result);
