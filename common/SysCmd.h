// SysCmd.h - the table of external commands and the runner that starts them
// with fork/exec and an argument vector (never through a shell), plus the
// process and disk queries built on it.
#pragma once
#include <initializer_list>

// Rows of the command table; the numbers are the interface. Rows 0 and 1 have
// no command: the caller's first argument is the program (a path, or a name
// looked up in the search path) and the rest are its arguments.
// clang-format off
enum SysCmdNumber {
  CmdNone = 0, CmdNone1 = 1,
  CmdCancel = 2, CmdCat = 3, CmdChgrp = 4, CmdChmod = 5, CmdChown = 6, CmdClear = 7,
  CmdCompress = 8, CmdCp = 9, CmdCpR = 10, CmdCupsd = 11, CmdId = 12, CmdEcho = 13,
  CmdEjectF = 14, CmdEjectQ = 15, CmdFile = 16, CmdLn = 17, CmdLp = 18, CmdLpc = 19,
  CmdLpr = 20, CmdLprm = 21, CmdLpstat = 22, CmdLs = 23, CmdKill = 24, CmdMv = 25,
  CmdMkdir = 26, CmdMore = 27, CmdPing = 28, CmdRm = 29, CmdRmR = 30, CmdSh = 31,
  CmdSleep = 32, CmdTarC = 33, CmdTarX = 34, CmdTouch = 35, CmdUncompress = 36,
  CmdWhoami = 37, CmdZcat = 38, CmdUname = 39, CmdSed = 40, CmdDu = 41,
  CmdCheckpc = 42, CmdLpd = 43, CmdPkgadd = 44, CmdPkginfo = 45, CmdPkgrm = 46,
  CmdAccept = 47, CmdDisable = 48, CmdEnable = 49, CmdLpadmin = 50, CmdLpfilter = 51,
  CmdLpsched = 52, CmdLpshut = 53, CmdLpsystem = 54, CmdPs = 55, CmdBar = 56, CmdDf = 57,
  CmdLpq = 58, CmdYpcat = 59, CmdReject = 60, CmdPmadm = 61, CmdSacadm = 62,
  CmdVolcheck = 63, CmdCapture = 64, CmdLpset = 65, CmdInstnetpr = 66, CmdPiomkpq = 67,
  CmdPiomiscExt = 68, CmdPiomiscBase = 69, CmdLsallq = 70, CmdMkque = 71, CmdMkquedev = 72,
  CmdRmque = 73, CmdRmquedev = 74, CmdPiochdfq = 75, CmdEnq = 76, CmdLsquedev = 77,
  CmdLsque = 78, CmdStartsrc = 79, CmdStopsrc = 80, CmdLssrc = 81,
};
// clang-format on
constexpr int SysCmdCnt = 82;

// The fixed directories searched before $PATH.
constexpr const char* SysCmdFixedPath = "/usr/bin:/usr/ucb:/usr/sbin:/bin:/sbin:/usr/lib:/usr/lib/lp";

// Module flags: lazy lookup (on at start: a command's directory is found the
// first time it is used) and command logging (off at start: when on, modes 1
// and 2 print a progress dot and log each command line).
extern unsigned char flLazyCmdLookup;
extern unsigned char flCmdLogging;

// Runs row |Number| with the row's flags followed by Args, each one argv word.
// Number < 0: no progress dot, no log line and no output redirection (the
// command inherits stdout/stderr). Mode 0: stdout/stderr discarded. Modes 1
// and 2: appended to the log file when logging is on, else discarded; a
// failure is logged as "WARNING_MSG: <text>" (mode 1) or "ERROR: <text>"
// (mode 2, which also prints "ERROR: <text>\n" on stdout and exits with
// KvFatalStatus).
// A command missing from the search path prints
// "ERROR: unable to locate system command '<name>'\n" on stderr and exits with
// KvFatalStatus.
// Then the row's pause applies. Returns 0 on success, else the command's exit
// status, 128 + signal when it was killed, or 127 when it could not be run.
int SysCmd(int Number, int Mode, std::initializer_list<const char*> Args);

// The same with a counted argument vector (for argument lists built at run
// time). Null entries are skipped.
int SysCmdV(int Number, int Mode, const char* const* pArgs, int ArgCnt);

// Sends Signal to the command SysCmd is waiting for, if any: a job that is
// stopped stops what it started (the spool sender). Safe in a signal
// handler.
void StopSysCmd(int Signal);

// One line of command output. Lines are GetMem blocks; free the whole list
// with FreeResponseList.
struct CmdResponse {
  CmdResponse* pNext;
  char* pText;   // points at Text
  char Text[1];  // the line, newline removed, NUL-terminated
};

// Runs the command (row flags, then Args) with its stdout read through a
// pipe (stderr stays the caller's) and returns the lines (up to 4095 characters each)
// that contain pFilter (all when pFilter is null or empty), in order; null
// when the command cannot be started or no line passes. A missing command
// ends the program as in SysCmd.
CmdResponse* GetCmdResponse(int Number, const char* pFilter, std::initializer_list<const char*> Args);
CmdResponse* GetCmdResponseV(int Number, const char* pFilter, const char* const* pArgs, int ArgCnt);
void FreeResponseList(CmdResponse* pList);

// The passing lines joined into one GetMem string, each ending with a line
// feed; null when there are none.
char* GetCmdResponseStr(int Number, const char* pFilter, std::initializer_list<const char*> Args);

// Non-zero when the command exists (looked up now when needed); numbers below
// 2 and out of the table are never available.
int TestCmd(int Number);

// For display and logging only: "<dir>/<name> <flags>" (GetMem), or null when
// the command is not found.
char* GetCmd(int Number);

// "<dir>/<name>" (GetMem), or null when not found or Number is out of range.
char* GetCmdNoFlags(int Number);

// 1 when row Number's command was found in the search path (the first
// directory that has it wins; the fixed list, then $PATH as it was when the
// path was first built), else 0.
int FillCmdPath(int Number);

// Fills every row still without a directory whose command pDirectory holds.
// Returns the number of rows filled.
int FillCmdPaths(const char* pDirectory);

// Forgets every directory found and the search path (rebuilt from $PATH on
// next use) and turns lazy lookup back on; for a changed PATH and for tests.
void ResetSysCmdList();

// Turns lazy lookup off and fills the whole table from the search path, then
// exports SHELL as the shell's directory and name.
void InitSysCmdList();

// " <pid> <pid> ... " for every line of `ps -e` whose fourth blank-separated
// field equals pName exactly (GetMem); null when none.
char* GetSysPsIdList(const char* pName);

// "<name> (<pids>)\n" for every blank-separated name in pNames that has
// processes, joined (GetMem); null when none runs.
char* CheckProcTableForExecs(const char* pNames);

// True when cupsd runs.
int SniffCUPS();

// True when `lpd -V` (stderr joined to stdout) mentions "LPRng".
int SniffLprng();

// Sends SIGKILL to every process listed for pName; stops at the first that
// may not be signalled; pauses 1 second at the end.
void KillProcessByName(const char* pName);

// 1 with *pOut = the free space in kilobytes available to unprivileged users
// on the file system holding pPath; when pPath cannot be queried its parent
// directories are tried, up to "/". 0 when none can be.
int GetDiskSpace(const char* pPath, long long* pOut);

// True when the free space of pDirectory (plus the kilobytes of
// pDirectory/pName from `du -s` when it exists, as it will be replaced) is at
// least Needed kilobytes.
int AvailSpace(const char* pDirectory, const char* pName, long long Needed);
