// MainUtils.h - the environment, host and user names, the tool directory
// and the spool root. Error reporting and the log file (ErrorMsg, SysError,
// PutLogMsg, pProgName) sit below it in utils.h, which this header includes.
#pragma once
#include "common/utils.h"

// The absolute tool directory (the directory that holds the program), set by
// main and the tools, usually from GetToolPath(argv[0]); null until then.
extern char* pToolPath;

// A copy (GetMem; caller frees) of the environment variable's value; null
// when unset.
char* GetEnv(const char* pName);

// A copy (GetMem) of the host name (at most 256 bytes), cut at the first CR or
// LF; an empty string when it cannot be read.
char* GetHostname();

// A copy (GetMem) of the user's name: the password entry of the effective
// user id, cut at CR/LF; without an entry, "root" for user id 0, else
// "User ID:  <uid>".
char* GetUserName();

// A copy (GetMem) of the absolute directory that holds the program named by
// pArgv0: its directory part when absolute; a bare name found in PATH gives
// that directory; else the current directory joined with the directory part
// ("." or "./x" gives the current directory itself, "../x" climbs one level
// first). When the file so named exists, symbolic links are resolved: the
// result is the directory of the real program. Null when the current
// directory cannot be read or pArgv0 is null.
char* GetToolPath(const char* pArgv0);

// A copy (GetMem) of the directory of the running program's real file (as
// the kernel names it); GetToolPath(pArgv0) where that cannot be read. For
// programs started under a link or with an argv[0] that is not their path
// (CUPS gives a back end its device URI there).
char* GetExeToolPath(const char* pArgv0);

// Reads standard input into pBuffer up to Size - 1 characters or the newline
// (not stored); stops at end of input or a byte 0xFF. Returns pBuffer, or
// null when nothing was read before the end of input (an empty line gives "").
char* Gets(char* pBuffer, int Size);

// The value of the last word "<pKey>=<value>" with a value of the tool
// directory's .kv_cfg (words separated by blanks, tabs, line ends or
// commas); "" when the file or such a word is missing.
std::string ToolCfgValue(const char* pKey);

// The spool root: $OstrelSpoolRoot when set and not empty, else the
// absolute directory of the word "SpoolRoot=<dir>" of the tool directory's
// .kv_cfg, else "/var/spool/Brenn/kvxx". Printer directories, the download
// directory and per-process scratch names are all built below it. The text
// stays valid until the next call.
const char* GetSpoolRoot();
