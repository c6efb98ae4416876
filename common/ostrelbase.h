// ostrelbase.h - the job's run mode and description, the printer
// configuration that fills them (queue database, printers file, spooler
// files and environment), document paths, and memory-mapped files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---------------------------------------------------------------------------
// Run mode, set by the entry point from the command line and environment.
extern unsigned char flDriverMode;           // 0 command line, 1 filter, 2 interface, 3 AIX
extern unsigned char flFilter;               // -f
extern unsigned char flInterface;            // -i
extern unsigned char flAixFilter;            // -aix
extern unsigned char flUseTty;               // -t: text dialog only
extern unsigned char flToolCfg;              // bits of .kv_cfg (ToolCfg* below)
extern unsigned char flUserInterface;        // a dialog is shown
extern unsigned char flUserInterfaceOption;  // 0 never, 1 as configured, 2 always
extern unsigned char flBannerPage;           // banner page wanted
extern unsigned char flBegBannerPage;        // banner at the start
extern unsigned char flEndBannerPage;        // banner at the end
extern unsigned char flBannerPageOption;     // 0 off, 1 as configured, 2 on
extern unsigned char flFeatures;             // 1 (initially): the job gets feature code
extern unsigned char flRelayOption;          // relay the files without a dialog
extern unsigned char flHelpOptions;          // print the options sheet
extern unsigned char flGenSettings;          // settings-generation mode (-GS)
extern unsigned char flRouteJob;             // the job was routed to another queue
extern int CallCnt;                          // spooler calls seen for a multi-file job
extern unsigned char flCUPSFirstJob;         // first job of a CUPS multi-print set
extern unsigned char flPrintToFile;          // the dialog asked for a file
extern char* pPrintToFileName;               // ... named this

// Tool configuration bits (flToolCfg) from the words of .kv_cfg.
enum {
  ToolCfgDirect = 1,  // Direct or StandAlone
  ToolCfgNoDb = 2,    // NoDb
  ToolCfgLPRng = 4,
  ToolCfgAIX = 8,
  ToolCfgBSD = 16,
  ToolCfgV5 = 32,
  ToolCfgCUPS = 64,
};

// The exit status of a failed job in the run mode in force (flDriverMode,
// flToolCfg): Kind is KvFailJob or KvFailSetup; the rule per spooler is
// given with KvExitStatus in utils.h.
int JobFailStatus(int Kind);

// ---------------------------------------------------------------------------
// Job description.
extern char** pFiles;  // input files, FilesCnt of them
extern int FilesCnt;
extern char* pPrinterQueue;         // the queue the job goes to
extern char* pDefaultPrinterQueue;  // the configured default queue, or null
extern char* pPrinterName;          // host name, address or device of the printer
extern char* pPSName;               // the printer's PostScript name
extern char* pPPDFile;              // full path of the PPD file
extern char* pPpdToolPath;          // tool directory the PPD belongs to
extern char* pConnType;             // "NIS", "LOCAL_NET", "DIRECT" or "SERVER"
extern char* pPrinterPath;          // the printer's directory below the spool root
extern char* pLprQueName;           // the printer's own LPD queue, or null
extern char* pSourceDir;            // base of relative document paths
extern char* pPerson;               // user
extern char* pHostName;             // host the job came from
extern char* pJobName;
extern char* pJobTitle;
extern char* pControlFile;                        // BSD control file of the job
extern char* pSettings;                           // saved settings text in force, or null
extern char* pSFn;                                // name of a saved settings profile
extern char* pReqId;                              // System V request id
extern char* pInterface;                          // System V interface program path
extern char* pOptions;                            // System V option list
extern int CopyCnt;                               // copies asked by the spooler or -c
extern unsigned char flLpdCopyCnt;                // CopyCnt came from the spooler or -c

// The copy count a text gives: a whole decimal number (blanks around it
// allowed), counts above INT_MAX as INT_MAX; -1 when it is no number.
int CopyCountOf(const char* pText);
extern int FontSize;                              // text font size, 10 by default
extern int CmdFontSize;                           // font size from the command line
extern unsigned char flAsciiConvertNonPrintable;  // -FC
extern char* pMultiPrint;                         // directory of the multi-print state file

// Printer flags set by the configuration.
extern unsigned char flUseLpd;          // the printer is reached through LPD
extern unsigned char flTray2;           // the printer has a second tray
extern unsigned char flDefaultPrinter;  // the printers-file line says Default

// ---------------------------------------------------------------------------
// Queue database "que".

// Field limits of a queue description (characters, without the NUL).
enum {
  QueNameMax = 14,
  QuePrinterNameMax = 255,
  QuePSNameMax = 255,
  QueLprQueNameMax = 14,
  QuePPDFileMax = 41,
  QueConnTypeMax = 4,  // connection types run 0..4
};

// One queue of the queue database.
struct QueDbEntry {
  char QueName[QueNameMax + 1];             // queue name
  char PrinterName[QuePrinterNameMax + 1];  // host, address or device
  char PSName[QuePSNameMax + 1];            // from the printer's " count" record
  char LprQueName[QueLprQueNameMax + 1];    // the printer's own queue
  char PPDFile[QuePPDFileMax + 1];          // file name below <tool>/ppd
  char* pSettings;                          // copy of the " **" record (GetMem), or null
  int32_t ConnType;                         // 0 NIS, 1 SERVER, 2/4 DIRECT, 3 NIS
  unsigned char Banner;                     // non-zero: banner page at the start
  unsigned char Lpd;                        // LPD flag, also the dialog flag
  unsigned char Features;                   // features flag
  unsigned char IsDefault;                  // the " default" record names this queue
  unsigned char Tenth;                      // tenth word, kept, not used by the lookup
};
static_assert(std::is_trivial_v<QueDbEntry>);

// Database name and the keys of its special records.
extern const char QueDbName[];      // "que"
extern const char QueDefaultKey[];  // " default"

// GetConfig flags.
enum {
  CfgDotConfig = 1,  // take queue and tool directory from ./.config
  CfgNoExit = 2,     // return 1 instead of exiting when no queue is found
};

// Finds queue, printer, PPD and connection of the job. 0 when a queue was
// found, 1 otherwise (and always 1 with tool configuration 3). Without
// CfgNoExit a missing queue prints its message and ends the job; an
// unreadable or incomplete ./.config always does. Such ends exit with
// JobFailStatus(KvFailSetup), as do the other configuration faults below.
int GetConfig(int Flags);

// 1 when pPrinterQueue (or the database's default queue) is in the queue
// database; fills the job variables from its entry. 0 otherwise. A record
// that QueEntryFault refuses ends the job with a message naming the queue.
int ProcessDbmQue();

// Null when the queue database's record for pQueue is usable (or there is
// none); else why it is refused (an English text): fewer than five words, a
// connection type outside 0..4, or a printer word that is no host name,
// address or device path. ProcessDbmQue ends the job on such a record
// ("the queue database's entry for queue <q> is refused: <why>").
const char* QueEntryFault(const char* pQueue);

// 1 and *pEntry filled when the database has a record for pQueue, else 0
// (entry zeroed). pEntry->pSettings is a GetMem copy the caller frees.
int GetQueDbEntry(QueDbEntry* pEntry, const char* pQueue);

// Splits one queue-description text into *pEntry (words at single blanks,
// each copied up to its field's limit). Returns the number of words.
int ParseQueDescription(QueDbEntry* pEntry, const char* pText);

// Checks one word of a queue description before it is stored (Word is its
// 1-based number: 1 queue, 2 printer, 3 LPR queue, 4 PPD file, 5 connection
// type, 6 banner, 7 LPD, 8 features, 10 tenth; 0 checks a PostScript name).
// Null when pValue fits, else the reason as an English text.
const char* CheckQueWord(int Word, const char* pValue);

// 1 when the queue database or the printers file describes pQueue (or,
// with null, the default queue); fills the job variables. 0 otherwise.
// A printers file that exists but cannot be opened ends the job.
int FindPrinter(const char* pQueue);

// Fills the job variables from one printers-file line. A line without
// printer, PPD file or connection type prints an error and ends the job.
void ProcessConfigEntry(const char* pLine);

// Applies one option word of a printers-file line (unknown words: nothing).
void SetPrinterOption(const char* pWord);

// The default queue a job uses when none is asked for, the same rule as
// GetConfig: the queue database's " default" record when it has one, else
// the first printers-file line marked Default. *ppQueue (when given) gets a
// new copy of its name or null; returns where it comes from. Fills the job
// variables as FindPrinter does.
enum { DefaultNone = 0, DefaultFromDb = 1, DefaultFromPrintersFile = 2 };
int FindDefaultQueue(char** ppQueue);

// The user the spooler runs this program as: the word "SpoolUser=<name>" of
// "<tool>/.kv_cfg", else "lp". Printer directories belong to this user.
const char* SpoolerUser();

// 1 when the real user may speak for other users (name a job's owner):
// root or the spooler's user.
int IsTrustedCaller();

// Full path of the printers file: "<parent of pToolPath>/73xrirovuers".
// Static buffer, overwritten by the next call.
const char* PrinterConfigFile();

// pName with every '/' turned into '_', in a static buffer overwritten by
// the next call (a device path becomes one directory name).
char* GenDirName(const char* pName);

// System V interface mode: queue, request id, user, host, title, job name,
// copies and option list from the Ostrel* environment variables.
void GetInterfaceEnvArgs();

// The job's name when one was given (-J, the spooler's job name), not
// merely taken from the first file; null otherwise.
const char* GivenJobName();

// BSD filter mode, run in the spool directory: control file from ./lock,
// then user, title, files, job name, host and copies from the control file.
// ./lock unreadable or short, or the control file unreadable, ends the job.
void GetFileInfo();

// ---------------------------------------------------------------------------
// Document paths. Results are new strings (GetMem); the caller frees them.

// pPath made absolute against pSourceDir (or HOME for "~/..."). A "~" path
// without HOME, without '/' after '~' or without a name after "~/" is a
// fatal error (ErrorMsg severity 2, JobFailStatus(KvFailJob)).
char* LocatePath(const char* pPath);

// Target of the symbolic link pPath whose link text is pTarget: absolute
// targets unchanged, others relative to the link's directory.
char* LocateLink(const char* pPath, const char* pTarget);

// Full name of a document to print, following symbolic links (at most 40);
// "" (reported on stderr) when it does not exist, is a directory or the
// links loop. Null pPath gives "".
char* GenFullName(const char* pPath);

// 1 when pUser may write print-to-file output pPath: only inside /tmp, and
// the file (or /tmp when it does not exist yet) is writable by others or
// owned and writable by pUser. 0 otherwise or for null arguments.
int CanWriteFile(const char* pPath, const char* pUser);

// The configured queues for the usage text, each preceded by a blank:
// the names "kvqadmin -LQ" prints that are also in the queue database or
// the printers file. Null when none. New string (GetMem).
char* GetQueueList();

// ---------------------------------------------------------------------------
// Memory-mapped files.

// Maps pPath read/write and shared, its length set to Size rounded up to
// the next whole page (a whole number of pages still gets one more page).
// The file grows to that length but never shrinks. FdFlag is 0 (the file
// is opened by path). Close 1 closes the descriptor; 0 keeps it open for
// the life of the process. Null on failure ("unable to open %s\n" on
// stdout, or "ftruncate: ..." on stderr).
void* MapMemFile(const char* pPath, int FdFlag, size_t Size, int Close);
