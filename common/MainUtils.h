// MainUtils.h - error exits, the log file, the environment and the
// process-wide names (program, tool directory, spool root).
#pragma once
#include "common/utils.h"

// The program's name as messages and the log file show it; main and the
// tools set it (the default is "kprkvxxtty").
extern char* pProgName;

// The absolute tool directory (the directory that holds the program), set by
// main and the tools, usually from GetToolPath(argv[0]); null until then.
extern char* pToolPath;

// The general log switch: when set, PutLogMsg writes and the system commands
// of modes 1 and 2 send their output to the log file. Off at start.
extern unsigned char flLogging;

// severity 1: "WARNING: <message>\n" on stderr; severity 2: "ERROR: <message>\n"
// on stderr, then exit(Status); any other severity prints nothing.
void ErrorMsg(int Severity, int Status, const char* pFormat, ...) KV_PRINTF(3, 4);

// "\n<program>: <message> : <strerror(errno)>\n" on stderr, then exit(1).
[[noreturn]] void SysError(const char* pFormat, ...) KV_PRINTF(1, 2);

// "<program>: <message>\n" on stderr.
void errormsg(const char* pFormat, ...) KV_PRINTF(1, 2);

// The log file "/tmp/<program>.log" (the last component of pProgName), in a
// static buffer.
const char* GetLogFileName();

// Opens the log file for writing (the caller closes the descriptor): the first
// opening of a run truncates it, later ones append. Created 0600, never
// through a symbolic link. -1 after "ERROR: couldn't open <file>\n" on stderr.
int OpenLogFile();

// Appends the message to the log file when flLogging is set. The first
// message of a run truncates the file. The file is created 0600 and never
// opened through a symbolic link; when it cannot be opened,
// "ERROR: couldn't open <file>\n" goes to stderr and nothing is written.
void PutLogMsg(const char* pFormat, ...) KV_PRINTF(1, 2);

// A copy (GetMem; caller frees) of the environment variable's value; null
// when unset.
char* GetEnv(const char* pName);

// A copy (GetMem) of the host name (at most 256 bytes), cut at the first CR or
// LF; an empty string when it cannot be read.
char* GetHostname();

// A copy (GetMem) of the user's name: the first line `whoami` prints, cut at
// CR/LF; when that command is not available or prints nothing, "root" for
// user id 0, else "User ID:  <uid>".
char* GetUserName();

// A copy (GetMem) of the absolute directory that holds the program named by
// pArgv0: its directory part when absolute; else the current directory joined
// with the directory part ("." or "./x" gives the current directory itself,
// "../x" climbs one level first). Null when the current directory cannot be
// read or pArgv0 is null.
char* GetToolPath(const char* pArgv0);

// Reads standard input into pBuffer up to Size - 1 characters or the newline
// (not stored); stops at end of input or a byte 0xFF. Returns pBuffer, or
// null when nothing was read before the end of input (an empty line gives "").
char* Gets(char* pBuffer, int Size);

// The spool root: $OstrelSpoolRoot when set and not empty, otherwise
// "/var/spool/Brenn/kvxx". Printer directories, the download directory and
// per-process scratch names are all built below it.
const char* GetSpoolRoot();
