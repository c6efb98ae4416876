// DocMark.cc - the CUPS pass-through filter's document marks.
#include "common/DocMark.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/utils.h"

// The longest chunk the filter writes.
static const size_t ChunkMax = 256 * 1024;
// Room before a chunk for its length line.
static const size_t LenRoom = 32;

// Turns one CUPS filter call into a marked document on standard output. RunPassFilter checks the
// arguments, keeps the option list while blanking its PINs, opens the named file or a duplicate of
// standard input, and passes the content type and the document-name-supplied option to
// MarkDocument. MarkDocument writes the mark line with MarkWord's escaped name, then the chunked
// bytes.
std::string MarkWord(const std::string& Name) {
  std::string Word;
  char Hex[4];
  for (unsigned char c : Name) {
    if (c <= ' ' || c == '%' || c == 127) {
      snprintf(Hex, sizeof Hex, "%%%02X", c);
      Word += Hex;
    } else {
      Word += static_cast<char>(c);
    }
  }
  // Example: "a b" becomes "a%20b"; an empty name gives "-".
  return Word.empty() ? "-" : Word;
}

bool MarkDocument(int In, int Out, const std::string& Type, const std::string& Name) {
  bool TypeOk = !Type.empty() && Type.find_first_not_of(
                                     "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./+-_") ==
                                     std::string::npos;
  std::string Mark = DocMark + (TypeOk ? Type : std::string("-")) + " " + MarkWord(Name) + "\n";
  if (!WriteFdAll(Out, Mark.data(), Mark.size())) return false;
  std::vector<char> Buf(ChunkMax + LenRoom);
  for (;;) {
    // Bytes land LenRoom into Buf so the length line can be placed just before them.
    ssize_t n = read(In, Buf.data() + LenRoom, ChunkMax);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // The chunk's length line just before its bytes: one write per chunk.
    char Len[LenRoom];
    int l = snprintf(Len, sizeof Len, "%zx\n", static_cast<size_t>(n));
    // Example: n = 4096 gives "1000\n", l = 5, copied to Buf[27..31] right before the data.
    memcpy(Buf.data() + LenRoom - l, Len, static_cast<size_t>(l));
    if (!WriteFdAll(Out, Buf.data() + LenRoom - l, static_cast<size_t>(l + n))) return false;
    // The zero-length chunk has just been written, so the end marker is always sent before
    // returning true.
    if (n == 0) return true;
  }
}

std::string HidePins(char* pOptions) {
  // Copied first, because HideSecurePins changes the buffer in place.
  std::string Kept = pOptions;
  HideSecurePins(pOptions);
  return Kept;
}

std::string CupsOptionValue(const std::string& Options, const char* pName) {
  std::string Key = std::string(pName) + "=";
  for (const std::string& Word : SplitWords(Options, " \t"))
    if (Word.compare(0, Key.size(), Key) == 0) return Word.substr(Key.size());
  return std::string();
}

int RunPassFilter(int argc, char** argv, const char* pUsage) {
  if (argc != 6 && argc != 7) {
    fputs(pUsage, stderr);
    return 1;
  }
  std::string Options = HidePins(argv[5]);
  const char* pFrom = argc == 7 ? argv[6] : "standard input";
  UniqueFd File(argc == 7 ? open(argv[6], O_RDONLY) : dup(0));
  if (File.Get() < 0) {
    fprintf(stderr, "ERROR: %s: can't open %s: %s\n", pProgName, pFrom, strerror(errno));
    return 1;
  }
  const char* pType = getenv("CONTENT_TYPE");
  // A missing CONTENT_TYPE passes "", which MarkDocument writes as "-".
  if (!MarkDocument(File.Get(), 1, pType ? pType : "", CupsOptionValue(Options, "document-name-supplied"))) {
    fprintf(stderr, "ERROR: %s: can't pass the document on: %s\n", pProgName, strerror(errno));
    return 1;
  }
  return 0;
}
