// utils.cc - the tokenizer, keyword lists, string helpers, error reporting
// and the log file.
#include "common/utils.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/MemMgr.h"

// ---------------------------------------------------------------- tokenizer
char chTokenDel = 0;

// The position a continuing call (null or TokenLineMode as source) resumes from; GetToken and
// GetTokenParse leave it just after the delimiter that ended the token.
static char* pTokenIn = nullptr;      // current scan position
// Set by SetTokenBuf and at the start of every scan call; GetTokenCount saves and restores it
// along with the rest of the scan state.
static char* pTokenSaved = nullptr;   // position where the last call started
static char TokenBuf[TokenBufSize];   // the last token of GetToken
// Lets the next line-mode call report the end of a line without scanning: the line feed that ended
// the token was already consumed.
static unsigned char flTokenLineEnd;  // the last token was ended by a line feed

// The line-end flag is cleared so that a line end left over from an earlier text cannot make the
// first line-mode call on this text return null.
void SetTokenBuf(const char* pText) {
  pTokenIn = const_cast<char*>(pText);
  pTokenSaved = pTokenIn;
  flTokenLineEnd = 0;
}

const char* GetTokenBufInput() { return pTokenIn; }

// Picks the start of a scan from the source argument. Returns null when
// there is nothing to scan; *pLineMode tells whether line mode was asked.
static char* TokenStart(const char* pSource, int* pLineMode) {
  *pLineMode = 0;
  // TokenLineMode is only compared by address and never read; line mode continues from pTokenIn
  // instead of starting a new scan.
  if (pSource == TokenLineMode) {
    *pLineMode = 1;
  } else if (pSource) {
    // A new text drops the line-end flag, which belonged to the old text; a null source keeps both
    // the position and the flag.
    pTokenIn = const_cast<char*>(pSource);
    flTokenLineEnd = 0;
  }
  // Null comes back when no scan was ever set up or SetTokenBuf(nullptr) cleared it.
  pTokenSaved = pTokenIn;
  return pTokenIn;
}

// In line mode, a line that ended with the last token ends now: null, and the
// scan already stands after the line feed.
static int TakeLineEnd(int LineMode) {
  // The flag is cleared in every mode, so each line end yields a single null. For "a b\n\nc", the
  // call after "b" returns null here, and the next call meets the second line feed as a leading
  // delimiter and returns null for the empty line.
  int Ended = LineMode && flTokenLineEnd;
  flTokenLineEnd = 0;
  return Ended;
}

// The check on c keeps the terminating NUL from matching, because strchr would find the terminator
// of pDelimiters; a null list means no character is a delimiter.
static int IsDelim(char c, const char* pDelimiters) { return c && pDelimiters && strchr(pDelimiters, c); }

char* GetToken(const char* pSource, const char* pDelimiters) {
  int LineMode;
  char* p = TokenStart(pSource, &LineMode);
  if (!p || TakeLineEnd(LineMode)) {
    chTokenDel = 0;
    return nullptr;
  }
  int n = 0;
  chTokenDel = 0;
  // Escaped characters are taken literally; characters past the buffer are
  // read but dropped, so the scan still ends at the right delimiter.
  while (*p) {
    char c = *p;
    // The p[1] check keeps a backslash that is the last character as an ordinary character, so
    // "a\" gives the token "a\".
    if (c == '\\' && p[1]) {
      // The escaped character skips the delimiter test below, so "a\,b" split at "," gives the
      // single token "a,b".
      c = *++p;
      if (c == 'n')
        c = '\n';
      else if (c == 'r')
        c = '\r';
      else if (c == 't')
        c = '\t';
    } else if (IsDelim(c, pDelimiters)) {
      // The delimiter is consumed before breaking, so the next call starts after it.
      p++;
      // Only a delimiter after some content ends a token; before that, delimiters are leading ones
      // and are skipped.
      if (n > 0) {
        chTokenDel = c;
        if (c == '\n') flTokenLineEnd = 1;
        break;
      }
      // A line feed before any content ends the line in line mode. For "b \n", the call after "b"
      // skips the blank, meets the line feed and returns null with the scan after it.
      if (LineMode && c == '\n') {
        pTokenIn = p;
        return nullptr;
      }
      continue;
    }
    // Past 127 characters the bytes are dropped but n keeps counting, so the n > 0 test and the
    // scan to the delimiter still work.
    if (n < TokenBufSize - 1) TokenBuf[n] = c;
    n++;
    p++;
  }
  pTokenIn = p;
  // The terminator index is capped at 127, the last byte of TokenBuf.
  TokenBuf[std::min(n, TokenBufSize - 1)] = 0;
  // A token ended by the end of the input leaves chTokenDel at 0.
  return n > 0 ? TokenBuf : nullptr;
}

char* GetTokenN(const char* pSource, const char* pDelimiters, int n) {
  char* pToken = GetToken(pSource, pDelimiters);
  // When n is 1 or less the loop does not run and the first token comes back. For "a b c" with n =
  // 3, the calls give "a", then "b", then "c"; a null ends the loop early.
  for (int i = 1; i < n && pToken; i++) pToken = GetToken(nullptr, pDelimiters);
  return pToken;
}

int GetTokenCount(const char* pSource, const char* pDelimiters) {
  // Every piece of scan state is saved, including the bytes of TokenBuf, because a pointer the
  // caller got from an earlier GetToken points into that buffer and must still read the same token
  // afterwards.
  char* pSavedIn = pTokenIn;
  char* pSavedSaved = pTokenSaved;
  char SavedDel = chTokenDel;
  unsigned char SavedLineEnd = flTokenLineEnd;
  char SavedBuf[TokenBufSize];
  memcpy(SavedBuf, TokenBuf, sizeof SavedBuf);

  int Cnt = 0;
  // With a null source this counts from the current position: after "one" from "one,two;three" it
  // gives 2.
  if (GetToken(pSource, pDelimiters))
    for (Cnt = 1; GetToken(nullptr, pDelimiters);) Cnt++;

  pTokenIn = pSavedIn;
  pTokenSaved = pSavedSaved;
  chTokenDel = SavedDel;
  flTokenLineEnd = SavedLineEnd;
  memcpy(TokenBuf, SavedBuf, sizeof SavedBuf);
  return Cnt;
}

char* GetTokenParse(char* pSource, const char* pDelimiters) {
  int LineMode;
  char* p = TokenStart(pSource, &LineMode);
  if (!p || TakeLineEnd(LineMode)) {
    chTokenDel = 0;
    return nullptr;
  }
  chTokenDel = 0;
  // Leading delimiters are skipped; in line mode a line feed ends the line.
  while (IsDelim(*p, pDelimiters)) {
    char c = *p++;
    if (LineMode && c == '\n') {
      pTokenIn = p;
      return nullptr;
    }
  }
  // Only delimiters were left: the position stays on the NUL and later calls keep returning null.
  if (!*p) {
    pTokenIn = p;
    return nullptr;
  }
  char* pToken = p;
  while (*p) {
    // The backslash and its character are stepped over as a pair and stay in the token, so an
    // escaped delimiter does not end it; a lone backslash at the end is an ordinary byte.
    if (*p == '\\' && p[1]) {
      p += 2;
      continue;
    }
    if (IsDelim(*p, pDelimiters)) {
      // The delimiter is recorded before it is overwritten with NUL in the source.
      chTokenDel = *p;
      if (*p == '\n') flTokenLineEnd = 1;
      *p++ = 0;
      break;
    }
    p++;
  }
  // When the token ran to the end of the input, p stands on the NUL and chTokenDel stays 0.
  pTokenIn = p;
  return pToken;
}

int ParseStr(char* pText, const char* pDelimiters, char** pFields, int Max) {
  // With no field array or Max below 1 nothing is touched and 0 comes back.
  if (!pFields || Max < 1) return 0;
  for (int i = 0; i < Max; i++) pFields[i] = nullptr;
  // A null text still leaves every field cleared.
  if (!pText) return 0;
  int Cnt = 0;
  char* p = pText;
  // After the Max-th field is stored, only its ending delimiter is cut: "x y z" with Max 2 gives
  // "x" and "y", and "z" stays in place, unused.
  while (Cnt < Max) {
    while (IsDelim(*p, pDelimiters)) p++;
    if (!*p) break;
    pFields[Cnt++] = p;
    while (*p && !IsDelim(*p, pDelimiters)) p++;
    if (*p) *p++ = 0;
  }
  return Cnt;
}

// ------------------------------------------------------------ keyword lists
// Number of characters c in p[0..Len-1].
static int CountChar(const char* p, size_t Len, char c) {
  int n = 0;
  for (size_t i = 0; i < Len; i++)
    if (p[i] == c) n++;
  return n;
}

int FindToken(const char* pWord, const char* pList) {
  if (!pWord || !pList || !*pWord || !*pList) return 0;
  // The first character of the list is its delimiter, whatever it is.
  char d = pList[0];
  // A word holding the delimiter is refused, since its wrapped form could match across two words
  // of the list.
  if (strchr(pWord, d)) return 0;
  // Wrapping the word in delimiters makes the search match whole words only: "ab" matches ",ab,"
  // in ",abc,ab,", never the inside of ",abc,".
  std::string Wrapped = std::string(1, d) + pWord + d;
  // The position is the number of delimiters from the list's start through the match's opening
  // one: ",LOCAL_NET," is found at offset 4 of ",NIS,LOCAL_NET,...", and bytes 0 to 4 hold two
  // commas, so 2.
  if (const char* p = strstr(pList, Wrapped.c_str())) return CountChar(pList, p - pList + 1, d);
  // A list without a closing delimiter: the word after the last one.
  const char* pLast = strrchr(pList, d);
  // pLast is never null because pList starts with the delimiter. For ",a,b,c" and "c", the last
  // comma is at index 4 and three commas lie in bytes 0 to 4, giving 3; a list ending with the
  // delimiter leaves an empty tail that no non-empty word equals.
  if (strcmp(pLast + 1, pWord) == 0) return CountChar(pList, pLast - pList + 1, d);
  return 0;
}

int FindTokenC(const char* pWord, const char* pList) {
  if (!pWord || !pList || !*pWord || !*pList) return 0;
  char d = pList[0];
  if (strchr(pWord, d)) return 0;
  size_t Len = strlen(pWord);
  int Cnt = 0;
  // Each delimiter counts one word, and the word after it is compared ignoring case.
  for (const char* p = pList; *p; p++) {
    if (*p != d) continue;
    Cnt++;
    // The byte after the compared part must be a delimiter or the end, so "nis" is refused at
    // ",NISX," and found after the second comma of ",NISX,NIS,", giving 2.
    if (strncasecmp(p + 1, pWord, Len) == 0 && (p[1 + Len] == d || p[1 + Len] == 0)) return Cnt;
  }
  return 0;
}

int FindTokenWithDelim(const char* pText, const char* pWord, char Delimiter) {
  if (!pText || !pWord) return 0;
  size_t Len = strlen(pWord);
  int Field = 1;
  // The loop ends only through a return; Field counts the fields passed.
  for (const char* p = pText;; Field++) {
    const char* pEnd = strchr(p, Delimiter);
    // A zero Delimiter makes the whole text one field.
    if (!Delimiter || !pEnd) pEnd = p + strlen(p);
    // Both the length and the bytes must agree, so "a" does not match the field "ab" in "ab:a" and
    // is found as field 2; an empty word matches an empty field, such as the first one of ",a,b".
    if (size_t(pEnd - p) == Len && strncmp(p, pWord, Len) == 0) return Field;
    if (!*pEnd) return 0;
    p = pEnd + 1;
  }
}

void SortTokens(char* pList, char Delimiter, int IgnoreCase) {
  if (!pList) return;
  std::vector<std::string> Words;
  for (char* p = pList; *p;) {
    char* pEnd = strchr(p, Delimiter);
    if (!Delimiter || !pEnd) pEnd = p + strlen(p);
    // Empty words from leading or repeated delimiters are dropped here.
    if (pEnd > p) Words.emplace_back(p, pEnd - p);
    // The scan stops on the terminator instead of stepping past it.
    p = *pEnd ? pEnd + 1 : pEnd;
  }
  // stable_sort keeps words that compare equal in their input order, so "b B a" ignoring case
  // gives "a b B".
  std::stable_sort(Words.begin(), Words.end(), [IgnoreCase](const std::string& a, const std::string& b) {
    // The case-sensitive order compares bytes, so "A" sorts before "a".
    return IgnoreCase ? strcasecmp(a.c_str(), b.c_str()) < 0 : a < b;
  });
  // The joined words are never longer than the list they came from.
  std::string Out;
  for (const std::string& w : Words) {
    if (!Out.empty()) Out += Delimiter;
    Out += w;
  }
  // The copy includes the terminating NUL.
  memcpy(pList, Out.c_str(), Out.size() + 1);
}

// ------------------------------------------------------------------ strings
char* SaveStr(const char* pFormat, ...) {
  // A null format is treated as an empty one and yields an empty string.
  if (!pFormat) pFormat = "";
  va_list Args;
  va_start(Args, pFormat);
  // Only a format that is exactly "%s" takes the copy path below; any other format goes through
  // vsnprintf.
  if (strcmp(pFormat, "%s") == 0) {
    // The common plain copy, without the formatter's cost.
    const char* pText = va_arg(Args, const char*);
    va_end(Args);
    if (!pText) pText = "(null)";  // as printf shows it
    size_t Len = strlen(pText);
    char* p = static_cast<char*>(GetMem(Len + 1));
    // SysError does not return, so a null p is never used below.
    if (!p) SysError("Unable to allocate memory");
    memcpy(p, pText, Len + 1);
    return p;
  }
  va_list Copy;
  va_copy(Copy, Args);
  // The length is measured on a copy, because a va_list used by one vsnprintf call cannot be used
  // again; the second call below uses Args itself.
  int Len = vsnprintf(nullptr, 0, pFormat, Copy);
  va_end(Copy);
  // A formatting error counts as length 0, so only one byte is allocated.
  if (Len < 0) Len = 0;
  char* p = static_cast<char*>(GetMem(size_t(Len) + 1));
  if (!p) {
    va_end(Args);
    SysError("Unable to allocate memory");
  }
  vsnprintf(p, size_t(Len) + 1, pFormat, Args);
  va_end(Args);
  return p;
}

int StrLen(const char* s) { return s ? int(strlen(s)) : 0; }

char* StrStr(const char* pHaystack, const char* pNeedle) {
  // An empty haystack gives null even for an empty needle, unlike strstr.
  if (!pHaystack || !pNeedle || !*pHaystack) return nullptr;
  return const_cast<char*>(strstr(pHaystack, pNeedle));
}

char* StrCaseStr(const char* pHaystack, const char* pNeedle) {
  if (!pHaystack || !pNeedle || !*pHaystack) return nullptr;
  // An empty needle has length 0 and so matches at the haystack's first byte.
  size_t Len = strlen(pNeedle);
  for (const char* p = pHaystack; *p; p++)
    if (strncasecmp(p, pNeedle, Len) == 0) return const_cast<char*>(p);
  return nullptr;
}

char* StrChr(const char* s, int c) {
  if (!s) return nullptr;
  for (const char* p = s; *p; p++) {
    if (*p == char(c)) return const_cast<char*>(p);
    // The equality test comes before this, so a search for a backslash finds the first one;
    // otherwise the backslash and the byte after it are skipped, and a backslash at the end stops
    // the search. In "a\,b,c" the escaped comma is passed over and the comma at offset 4 is found.
    if (*p == '\\' && !*++p) break;
  }
  return nullptr;
}

char* StrNChr(const char* s, int c, int n) {
  if (!s) return nullptr;
  // p starts one byte before s so that the first strchr searches from s itself.
  const char* p = s - 1;
  // An n below 1 is treated as 1. For "a.b.c.d" and n = 3, the searches find offsets 1, 3 and 5.
  for (int i = 0; i < std::max(n, 1); i++) {
    p = strchr(p + 1, c);
    // When c is 0, strchr finds the terminator, which comes back at once since the next search
    // would start past the string.
    if (!p || !c) return const_cast<char*>(p);
  }
  return const_cast<char*>(p);
}

char* StrNStr(const char* s, const char* pSub, int n) {
  if (!s || !pSub || !*pSub) return nullptr;
  size_t Len = strlen(pSub);
  const char* p = strstr(s, pSub);
  // Each search starts after the end of the previous match, so matches do not overlap: in "aaa"
  // the second search for "aa" starts at "a" and fails.
  for (int i = 1; i < n && p; i++) p = strstr(p + Len, pSub);
  return const_cast<char*>(p);
}

void SetVarContent(void* pDst, const void* pSrc, int n, int Reverse) {
  // A null pointer or a count of 0 or less copies nothing.
  if (!pDst || !pSrc || n <= 0) return;
  auto* d = static_cast<unsigned char*>(pDst);
  auto* s = static_cast<const unsigned char*>(pSrc);
  if (!Reverse) {
    memmove(d, s, size_t(n));
    return;
  }
  // Separate ranges are copied reversed byte by byte; overlapping ones, including a copy onto
  // itself, are moved first and then reversed in the destination.
  if (d + n <= s || s + n <= d) {
    for (int i = 0; i < n; i++) d[i] = s[n - 1 - i];
  } else {
    memmove(d, s, size_t(n));
    std::reverse(d, d + n);
  }
}

std::vector<std::string> SplitWords(std::string_view Text, const char* pDelims) {
  std::vector<std::string> Words;
  size_t i = 0;
  while (i < Text.size()) {
    // Each pass skips a run of delimiters, so no empty word is produced.
    size_t b = Text.find_first_not_of(pDelims, i);
    if (b == std::string_view::npos) break;
    size_t e = Text.find_first_of(pDelims, b);
    if (e == std::string_view::npos) e = Text.size();
    Words.emplace_back(Text.substr(b, e - b));
    i = e;
  }
  return Words;
}

// --------------------------------------------------- errors and the log
int KvFatalStatus = KvExitToolFailed;
// ProgName falls back to this whenever pProgName is null or empty.
static char DefaultProgName[] = "kprkvxxtty";
char* pProgName = DefaultProgName;
unsigned char flLogging = 0;

// Tells the first opening of the log file in this run, which truncates, from later ones, which
// append.
static unsigned char flLogStarted;  // the log file was opened in this run

// The formatted text as a string (no length limit).
static std::string FormatV(const char* pFormat, va_list Args) {
  if (!pFormat) return std::string();
  va_list Copy;
  va_copy(Copy, Args);
  int Len = vsnprintf(nullptr, 0, pFormat, Copy);
  va_end(Copy);
  // A formatting error or empty output gives an empty string.
  if (Len <= 0) return std::string();
  // One extra byte holds the terminator vsnprintf writes; the resize below drops it again.
  std::string Out(size_t(Len) + 1, '\0');
  vsnprintf(&Out[0], Out.size(), pFormat, Args);
  Out.resize(size_t(Len));
  return Out;
}

static const char* ProgName() { return pProgName && *pProgName ? pProgName : DefaultProgName; }

void ErrorMsg(int Severity, int Status, const char* pFormat, ...) {
  // Any other severity returns before the message is formatted.
  if (Severity != 1 && Severity != 2) return;
  va_list Args;
  va_start(Args, pFormat);
  std::string Msg = FormatV(pFormat, Args);
  va_end(Args);
  if (Severity == 1) {
    fprintf(stderr, "WARNING: %s\n", Msg.c_str());
    return;
  }
  fprintf(stderr, "ERROR: %s\n", Msg.c_str());
  exit(Status);
}

void SysError(const char* pFormat, ...) {
  // errno is read first, because formatting and writing the message may change it.
  int Err = errno;
  va_list Args;
  va_start(Args, pFormat);
  std::string Msg = FormatV(pFormat, Args);
  va_end(Args);
  fprintf(stderr, "\n%s: %s : %s\n", ProgName(), Msg.c_str(), strerror(Err));
  exit(KvFatalStatus);
}

void errormsg(const char* pFormat, ...) {
  va_list Args;
  va_start(Args, pFormat);
  std::string Msg = FormatV(pFormat, Args);
  va_end(Args);
  fprintf(stderr, "%s: %s\n", ProgName(), Msg.c_str());
}

const char* GetLogFileName() {
  // Every call overwrites this buffer.
  static char LogName[512];
  const char* pName = strrchr(ProgName(), '/');
  // The part after the last slash is used: "/usr/bin/tool" gives "/tmp/tool.log"; a name ending in
  // a slash is used whole.
  pName = pName && pName[1] ? pName + 1 : ProgName();
  snprintf(LogName, sizeof LogName, "/tmp/%s.log", pName);
  return LogName;
}

int OpenLogFile() {
  // The first opening of a run starts the file afresh. A symbolic link is
  // never followed, and a new file is readable by its owner only. Only a
  // plain file is a log: a FIFO or device planted in /tmp must not block or
  // swallow the program's writes (O_NONBLOCK keeps the open itself from
  // waiting for a reader).
  int Flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (flLogStarted ? O_APPEND : O_TRUNC);
  int Fd = open(GetLogFileName(), Flags, 0600);
  struct stat St;
  // Anything but a regular file is closed and reported like a failed open.
  if (Fd >= 0 && (fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode))) {
    close(Fd);
    Fd = -1;
  }
  if (Fd < 0) {
    fprintf(stderr, "ERROR: couldn't open %s\n", GetLogFileName());
    return -1;
  }
  // Non-blocking mode is turned off once the file is known to be regular, so writes to it behave
  // normally.
  fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
  // flLogStarted is set only after a successful open, so after a failed first open the next try
  // still truncates.
  if (!flLogStarted) {
    flLogStarted = 1;
    // Later writers append; O_TRUNC has done its work.
    fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_APPEND);
  }
  return Fd;
}

void PutLogMsg(const char* pFormat, ...) {
  // With logging off the message is not even formatted.
  if (!flLogging) return;
  va_list Args;
  va_start(Args, pFormat);
  std::string Msg = FormatV(pFormat, Args);
  va_end(Args);
  // The file is opened afresh for each message; UniqueFd closes it on every return.
  UniqueFd Log(OpenLogFile());
  if (Log.Get() < 0) return;
  const char* p = Msg.data();
  size_t Left = Msg.size();
  while (Left > 0) {
    ssize_t n = write(Log.Get(), p, Left);
    // An interrupted write is retried.
    if (n < 0 && errno == EINTR) continue;
    // An error or a zero-byte write ends the loop silently and leaves any part already written in
    // the file.
    if (n <= 0) break;
    p += n;
    Left -= size_t(n);
  }
}

// ------------------------------------------------ job file control words

// Bytes a control word carries as they are.
static bool IsPlainCtlByte(unsigned char c) { return c > ' ' && c <= '~' && c != '%'; }

std::string CtlWordQuote(const char* pWord) {
  // An empty word needs a mark of its own; a non-empty word never quotes to a lone "%", because
  // '%' itself is always escaped.
  if (!pWord || !*pWord) return "%";
  static const char Hex[] = "0123456789ABCDEF";
  std::string Out;
  for (const char* p = pWord; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (IsPlainCtlByte(c)) {
      Out += static_cast<char>(c);
    } else {
      Out += '%';
      // The high four bits come first, then the low four: a blank becomes "%20".
      Out += Hex[c >> 4];
      Out += Hex[c & 15];
    }
  }
  return Out;
}

// The value of one hex digit, -1 for other bytes.
static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool CtlWordUnquote(std::string_view Text, std::string* pOut) {
  if (Text.empty()) return false;
  std::string Word;
  // A lone "%" stands for the empty word.
  if (Text != "%") {
    for (size_t i = 0; i < Text.size(); i++) {
      unsigned char c = static_cast<unsigned char>(Text[i]);
      if (c != '%') {
        if (!IsPlainCtlByte(c)) return false;
        Word += static_cast<char>(c);
        continue;
      }
      // Fewer than two bytes after the '%' ("%4" at the end, for instance) is not a quoted word.
      if (i + 2 >= Text.size()) return false;
      int Hi = HexValue(Text[i + 1]);
      int Lo = HexValue(Text[i + 2]);
      // "%00" is refused: CtlWordQuote reads a NUL-terminated word and so never writes a NUL
      // escape.
      if (Hi < 0 || Lo < 0 || (Hi == 0 && Lo == 0)) return false;
      Word += static_cast<char>(Hi * 16 + Lo);
      i += 2;
    }
  }
  // *pOut is written only after the whole text has been checked.
  if (pOut) *pOut = Word;
  return true;
}

void HideSecurePins(char* pText) {
  if (!pText) return;
  static const char Name[] = "secure=";
  static const char Separators[] = " \t,";
  for (char* p = pText; *p; p++) {
    // A match counts only at the start of a word: at the text's start or right after a blank, tab
    // or comma.
    if ((p != pText && !strchr(Separators, p[-1])) || strncasecmp(p, Name, sizeof Name - 1) != 0) continue;
    // The value runs to the next separator or the end and keeps its length: "a,Secure=1234 b"
    // becomes "a,Secure=xxxx b".
    for (p += sizeof Name - 1; *p && !strchr(Separators, *p); p++) *p = 'x';
    // Stopping here keeps the outer p++ from stepping past the terminator.
    if (!*p) break;
  }
}

const char KvVersion[] = "4.00.57";

void ToolHelpOrVersion(int argc, char** argv, const char* pName, const char* pUsage) {
  // Only a command line with exactly one argument is looked at.
  if (argc != 2) return;
  if (strcmp(argv[1], "--help") == 0) {
    fputs(pUsage, stdout);
  } else if (strcmp(argv[1], "--version") == 0) {
    printf("%s %s\n", pName, KvVersion);
  } else {
    return;
  }
  fflush(stdout);
  // A failed write to standard output ends with the failure status instead of KvExitOk.
  exit(ferror(stdout) ? KvExitToolFailed : KvExitOk);
}

bool WriteFdAll(int Fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(Fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A write that returns 0 counts as a failure, so the loop cannot spin without progress.
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}
