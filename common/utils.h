// utils.h - the tokenizer, keyword lists, string helpers and the guards that
// close files and descriptors or remove temporary files on every path.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Marks a printf-like function so every call's arguments are checked.
#define KV_PRINTF(FmtArg, FirstArg) __attribute__((format(printf, FmtArg, FirstArg)))

// ---------------------------------------------------------------- tokenizer
// One module-wide scan: the current position, the position saved after every
// call, a 128-byte token buffer and the delimiter that ended the last token.
// A token keeps at most 127 characters; the characters past that limit are
// read (so the scan still ends at the right delimiter) but dropped.
constexpr int TokenBufSize = 128;

// Passed as the source of GetToken/GetTokenParse: continue in line mode, where
// a line feed (when it is one of the delimiters) ends the line: the last
// token of a line is returned as usual, and the next line-mode call yields
// null with the scan standing after the line feed, ready for the next line.
// An empty line yields null at once.
inline const char* const TokenLineMode = reinterpret_cast<const char*>(-1);

// The delimiter that ended the last token; 0 when the input ended.
extern char chTokenDel;

// Sets the current and the saved scan position to pText (null clears them).
void SetTokenBuf(const char* pText);

// The current scan position (null when no scan is set up). Save it before
// calling something that tokenizes, and hand it back to SetTokenBuf after.
const char* GetTokenBufInput();

// The next token, in the module's token buffer (overwritten by the next call),
// or null when the input holds no more tokens. pSource: text to start a new
// scan; null to continue; TokenLineMode to continue in line mode. A backslash
// takes the next character literally (\n, \r, \t become LF, CR, TAB) and an
// escaped character never ends a token. Leading delimiters are skipped.
char* GetToken(const char* pSource, const char* pDelimiters);

// The n-th token (1-based; n below 1 counts as 1) from pSource (or from the
// current position when pSource is null), in the token buffer; null when
// there are fewer tokens.
char* GetTokenN(const char* pSource, const char* pDelimiters, int n);

// The number of tokens in pSource (or from the current position when null).
// The scan positions, the token buffer and chTokenDel are left as they were.
int GetTokenCount(const char* pSource, const char* pDelimiters);

// Like GetToken but in place: the delimiter that ends the token is overwritten
// with NUL and a pointer into the source comes back; escapes are kept as they
// are (backslash and the next character), though an escaped delimiter still
// does not end the token. pSource must be writable text; continuing (null or
// TokenLineMode) requires that the current position was set from writable
// text. Null when no token is left.
char* GetTokenParse(char* pSource, const char* pDelimiters);

// Splits pText in place into at most Max fields at runs of delimiters
// (leading delimiters skipped), clearing pFields[0..Max-1] first; each field
// is NUL-terminated at its delimiter. Returns the number of fields stored;
// text after the Max-th field is left unsplit and unused.
int ParseStr(char* pText, const char* pDelimiters, char** pFields, int Max);

// ------------------------------------------------------------ keyword lists
// A keyword list is a string whose first character is its delimiter, e.g.
// ",NIS,LOCAL_NET,DIRECT,SERVER,". Words are matched whole.

// 1-based position of pWord in pList (case-sensitive); 0 when absent, when
// either is null or empty, or when pWord contains the list's delimiter.
int FindToken(const char* pWord, const char* pList);

// The same, ignoring case.
int FindTokenC(const char* pWord, const char* pList);

// 1-based number of the field of pText (split at Delimiter; the text before
// the first delimiter is field 1, so a leading delimiter gives an empty field
// 1) that equals pWord; 0 when none or an argument is null.
int FindTokenWithDelim(const char* pText, const char* pWord, char Delimiter);

// Sorts the words of pList (separated by Delimiter) in place into ascending
// byte order (IgnoreCase: case-insensitive), dropping empty words and leading
// delimiters and joining the words with single delimiters.
void SortTokens(char* pList, char Delimiter, int IgnoreCase);

// ------------------------------------------------------------------ strings
// A new string (GetMem memory, the caller frees it with PutMem) holding the
// formatted text. Never null: out of memory ends the program via SysError.
char* SaveStr(const char* pFormat, ...) KV_PRINTF(1, 2);

// strlen that takes null as 0.
int StrLen(const char* s);

// First occurrence of pNeedle in pHaystack; null when either is null, the
// haystack is empty or there is none. An empty needle matches at the start.
char* StrStr(const char* pHaystack, const char* pNeedle);

// The same, ignoring case.
char* StrCaseStr(const char* pHaystack, const char* pNeedle);

// First c in s that is not escaped (a backslash and the character after it
// are skipped); null when none or s is null.
char* StrChr(const char* s, int c);

// The n-th (1-based) occurrence of c in s; null when there are fewer.
char* StrNChr(const char* s, int c, int n);

// The n-th (1-based) occurrence of pSub in s; null when there are fewer.
// Occurrences do not overlap.
char* StrNStr(const char* s, const char* pSub, int n);

// Copies n bytes from pSrc to pDst; in reverse byte order when Reverse is set.
void SetVarContent(void* pDst, const void* pSrc, int n, int Reverse);

// ------------------------------------------------------------------- guards
struct FileCloser {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Closes the descriptor unless released.
struct UniqueFd {
  int Fd;
  explicit UniqueFd(int fd = -1) : Fd(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (Fd >= 0) close(Fd);
  }
  int Get() const { return Fd; }
  int Release() {
    int f = Fd;
    Fd = -1;
    return f;
  }
};

// Writes all n bytes at p to Fd, again after an interrupted write; false
// on an error.
bool WriteFdAll(int Fd, const char* p, size_t n);

// Removes a temporary file when it goes out of scope, unless released after
// the file was handed over to its next owner.
struct TempFileGuard {
  std::string Path;
  explicit TempFileGuard(const char* pPath = nullptr) : Path(pPath ? pPath : "") {}
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard() {
    if (!Path.empty()) unlink(Path.c_str());
  }
  void Set(const char* pPath) { Path = pPath ? pPath : ""; }
  void Release() { Path.clear(); }
};

// The words of Text at runs of the characters of pDelims (leading and
// trailing delimiters make no empty words).
std::vector<std::string> SplitWords(std::string_view Text, const char* pDelims);

// ------------------------------------------------- errors and the log file
// Error reporting sits at the bottom of the runtime so every module can use
// it without depending on the modules above it.

// Exit statuses of the program and its companion tools. Which failure status
// a job ends with depends on who started it (JobFailStatus, ostrelbase.h):
//   command line, -DL and the AIX filter  KvExitFailed for every failure;
//   BSD lpd filter                        KvExitLpdDiscard (the job is dropped,
//                                         never reprinted);
//   LPRng filter                          KvExitLprngRemove for a fault of the
//                                         job, KvExitLprngAbort when the queue
//                                         is set up wrongly (never JFAIL, which
//                                         retries for ever);
//   CUPS                                  the back-end codes: KvExitCupsCancel
//                                         for a fault of the job,
//                                         KvExitCupsFailed for the set-up;
//   System V interface program            KvExitFailed (this request failed,
//                                         later requests are not affected).
// The usage text and the queue list end with KvExitUsage in every mode; a
// caught signal ends the process with KvExitSignal + its number.
enum KvExitStatus {
  KvExitOk = 0,
  KvExitUsage = 1,        // the program's usage text or queue list was shown
  KvExitFailed = 2,       // the job failed; nothing was handed to the spooler
  KvExitToolUsage = 2,    // a companion tool's command line was refused
  KvExitToolFailed = 1,   // a companion tool could not do what was asked
  KvExitLpdDiscard = 2,   // BSD lpd filter: discard the job
  KvExitLprngAbort = 2,   // LPRng filter JABORT: stop the queue
  KvExitLprngRemove = 3,  // LPRng filter JREMOVE: remove the job
  KvExitCupsFailed = 1,   // CUPS_BACKEND_FAILED
  KvExitCupsCancel = 5,   // CUPS_BACKEND_CANCEL
  KvExitSignal = 128,     // plus the signal's number
};

// The status the process ends with when a step it cannot do without fails
// outside the job's own checks: SysError, a system command that is missing
// or fails in mode 2. The companion tools keep KvExitToolFailed; the
// program sets JobFailStatus(KvFailSetup) as soon as its run mode is known.
extern int KvFatalStatus;

// What failed, for JobFailStatus: the job itself (a refused owner, a missing
// document, a cancelled dialog) or the set-up every job of the queue needs
// (queue, printer directory, PPD file, job number file).
enum KvFailKind { KvFailJob = 1, KvFailSetup = 2 };

// The program's name as messages and the log file show it; main and the
// tools set it (the default is "kprkvxxtty").
extern char* pProgName;

// The general log switch: when set, PutLogMsg writes and the system commands
// of modes 1 and 2 send their output to the log file. Off at start.
extern unsigned char flLogging;

// severity 1: "WARNING: <message>\n" on stderr; severity 2: "ERROR: <message>\n"
// on stderr, then exit(Status); any other severity prints nothing.
void ErrorMsg(int Severity, int Status, const char* pFormat, ...) KV_PRINTF(3, 4);

// "\n<program>: <message> : <strerror(errno)>\n" on stderr, then
// exit(KvFatalStatus).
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

// ------------------------------------------------ job file control words
// A word of a job file's control block written so that the reader gets it
// back byte for byte: '%', blanks, control bytes and bytes above '~' become
// "%XX" (two upper-case hex digits), and an empty or null word is a lone "%".
std::string CtlWordQuote(const char* pWord);

// The word a quoted control word stands for; false (and *pOut untouched)
// when Text is not one: empty, or '%' not followed by two hex digits (except
// the lone "%"), or a byte that would have been quoted.
bool CtlWordUnquote(std::string_view Text, std::string* pOut);

// Overwrites with 'x' the value of every "Secure=<PIN>" word (the name in
// any case) of an option list in place, words separated by blanks, tabs or
// commas: a PIN in a process's own arguments is then not shown by ps.
void HideSecurePins(char* pText);

// The program's version: -v of the print program, --version of the tools.
extern const char KvVersion[];

// The two options every companion tool takes as its only argument:
// "--help" prints pUsage on standard output, "--version" "<pName> <version>";
// either ends the process with KvExitOk. Any other command line returns.
void ToolHelpOrVersion(int argc, char** argv, const char* pName, const char* pUsage);
