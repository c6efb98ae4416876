// KvaCommonUtils.h - path splitting, whole-file and line-by-line reading,
// directory listings, file creation and removal, length units.
#pragma once
#include <cstdio>
#include <string>

#include "common/utils.h"

// ------------------------------------------------------------------- paths
// Each Strip function returns its own 128-byte static buffer, overwritten by
// its next call; longer results are cut to 127 characters.

// The last component: the text after the last '/' (the whole text when none).
char* StripPath(const char* pPath);

// The directory part: everything before the last '/'; "/" when that slash is
// the first character; "." when there is no slash or the path is empty/null.
char* StripFn(const char* pPath);

// StripFn's rule without its length limit: the text before the last '/',
// "/" for a name under the root, "." without a slash.
std::string DirPart(const std::string& Path);

// The text before the first '.'.
char* StripExt(const char* pName);

// The last component without its extension (text before its first '.').
char* StripPathExt(const char* pPath);

// A copy (GetMem) of the longest leading part of pPath that exists, found by
// climbing with StripFn; *pSame (when given) becomes 1 when that is the whole
// path, else 0. Null for a null path.
char* FindExistingPath(const char* pPath, int* pSame);

// ------------------------------------------------------------------- files
// Closes Stream when given, then opens pPath with pMode. On failure: Report 1
// prints "ERROR: can't open file, <path>\n" on stderr; Report 2 ends the
// program via SysError("can't open file, %s"); other values are silent.
FILE* OpenFile(FILE* Stream, const char* pPath, const char* pMode, int Report);

// 1 when pName is an entry of pDirectory (exact, case-sensitive; any name,
// blanks included), else 0.
// Null directory: pName is a full path; empty name: pDirectory is split into
// directory and last component; a name holding '/' is joined to the directory
// and split again.
int FindFile(const char* pDirectory, const char* pName);

// Every entry name of the directory, each preceded by a blank, one blank at
// the end (a keyword list for FindToken), in GetMem memory; null when the
// directory cannot be opened.
char* GetDirFileList(const char* pDirectory);

// The first line of the file containing pText (the first line when pText is
// null), with its line feed, in a 512-byte static buffer (longer lines are
// read in parts); null when none or
// the file cannot be opened (Report 1/2 as in OpenFile).
char* FileSearch(const char* pPath, const char* pText, int Report);

// Size in bytes; 0 when the file does not exist.
long GetFileSize(const char* pPath);

// Opens pPath for reading ("rb") when it is a regular file. A FIFO, device
// or directory in its place is refused without waiting on it: the warning
// "<path> is not a regular file; it is not read" and null (errno EINVAL).
// Null without a message when it cannot be opened. Settings, translation
// and other data files are read through it.
FILE* OpenRegularFile(const char* pPath);

// ------------------------------------------------------- locks, job files
// Who holds a lock on the open file Fd: "process <pid> of user <name>" (or
// "process <pid>"), from the kernel's lock table; "" when unknown.
std::string LockHolder(int Fd);

// Takes the flock Op (LOCK_EX or LOCK_SH) on Fd, waiting at most Seconds
// for a holder to let go. 1 when locked, 0 when the wait ran out (errno
// EWOULDBLOCK) or the lock failed.
int WaitForLock(int Fd, int Op, int Seconds);

// A file of a running job in a directory other jobs share carries an
// exclusive flock from its creation until it is removed or the process
// ends (a descriptor kept open for it, not inherited by commands). Fd is
// the file just created at pPath (or a directory). 1 when marked; 0 when
// a cleaner took it for a dead job's and removed it first: create it
// again.
int MarkJobFile(int Fd, const char* pPath);

// Ends the mark of the job file pPath before it is removed (or after
// another process removed it), so that its disk space goes with it.
void UnmarkJobFile(const char* pPath);

// Removes from pDir the job files a dead process left: the entries for
// which IsJobFile(name) is 1 that no live process holds (MarkJobFile) and
// that this process may remove: its user's own, or any user's for root
// and the directory's owner. A directory goes with its files; links stay.
// The number removed.
int RemoveStaleJobFiles(const char* pDir, int (*IsJobFile)(const char* pName));

// ---------------------------------------------------------- line reading
// One input file at a time, read into the 4096-byte line buffer InputLine.
constexpr int InputLineSize = 4096;
extern char InputLine[InputLineSize];  // the line read last (NUL-terminated)
extern int InputLineLen;               // its length
extern char InputFileName[256];        // the open input file's name
extern int InputFileStatus;            // 0 open, 1 closed, 2 failed to open

// 1 when pPath is now the input file (a previous one is closed; only a
// regular file is opened, see OpenRegularFile); 0 on failure, reported
// through ErrorMsg(Report, 0, "can't open file, %s"), with status 2 and an
// empty line buffer.
int OpenInputFile(const char* pPath, int Report);

// 1 when the next line is in InputLine, as read with its line feed (up to 510
// characters and the line feed; a longer line comes in parts of 510). A line ending in
// backslash-newline continues with the next one, appended after the kept
// backslash-newline, up to 4095 bytes in all. 0 at end of file or when no file is open; at end of
// file the input is closed and the status becomes 1.
int GetFileLine();

// Closes the input file (status 1).
void CloseInputFile();

// Reads one whole line of any length from f into Line, without its line
// feed; false at the end of the file when nothing was read.
bool ReadWholeLine(FILE* f, std::string& Line);

// 1 when up to 4095 bytes of pDirectory/pName (pDirectory alone when pName is
// null) are in InputLine, NUL-terminated; 0 when it cannot be opened or is
// not a regular file (OpenRegularFile).
int GetFileContent(const char* pDirectory, const char* pName);

// Bytes read by the last GetSavedFileContent.
extern long SavedFileSize;

// A new buffer (GetMem; caller frees) with the whole file pDirectory/pName
// (pDirectory alone when pName is null), NUL-terminated; null when the file
// is missing, empty or not a regular file (OpenRegularFile). Out of memory:
// the warning "Unable to allocate memory".
char* GetSavedFileContent(const char* pDirectory, const char* pName);

// Opens pPath with the fopen mode pMode, writes the formatted text, sets the
// permission bits Permissions (e.g. 0666) when non-zero, closes. 1 on
// success; on failure "ERROR: couldn't open <path>\n" on stderr and 0.
int CreateTextFile(const char* pPath, const char* pMode, int Permissions, const char* pFormat, ...)
    KV_PRINTF(4, 5);

// Creates the directory pPath with its parents when missing, creates the
// empty file pPath/pName when pName is given and missing (an existing file is
// kept and its time updated), then applies the octal mode text pMode (e.g.
// "666"), the owner and the group, each when given (non-null, non-empty), to
// pPath/pName or to pPath. Done with system calls, never a shell. 1 when all
// steps succeeded, else 0.
int CreateFile(const char* pPath, const char* pName, const char* pMode, const char* pOwner,
               const char* pGroup);

// Removes pDirectory/pName (pDirectory alone when pName is null), a whole
// tree when it is a directory, when it exists; symbolic links are removed,
// never followed. 1 when removed or absent, 0 when something stayed.
int DeleteFile(const char* pDirectory, const char* pName);

// Moves pDirectory/pFrom to pDirectory/pTo (pFrom to pTo when pDirectory is
// null), replacing the target, when the source exists; into the target when
// that is a directory; a regular file is copied across file systems. 1 on success, 0 when
// the source is missing or the move failed.
int RenameFile(const char* pDirectory, const char* pFrom, const char* pTo);

// ------------------------------------------------------------------- units
// Value converted between the length units 0 = inches, 1 = centimetres,
// 2 = points (1 in = 2.54 cm = 72 pt); equal or unknown units: unchanged.
double CvtFloatFormat(double Value, int From, int To);
