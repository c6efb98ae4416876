// Dbm.cc - the record database: plain and typed layers over one in-memory
// image of a database file.
//
// Both layers load the whole file, check every record once while loading,
// answer from memory and write the whole file back through a lock, a
// temporary file and a rename. Byte order: every 16-bit length field is
// stored big-endian, in the plain format as well as in the typed one, and is
// read and written byte by byte, so files move between hosts unchanged.
#include "common/Dbm.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/KvaCommonUtils.h"
#include "common/List.h"
#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "common/utils.h"

namespace {

enum {
  DbHeaderSize = 16,    // typed header
  DbMaxRecord = 65535,  // largest L
  DbMaxKey = 4096,      // largest K (key with its NUL)
  DbReadTries = 10,     // attempts to read a file that is momentarily unreadable
  DbMaxFile = 1 << 30,  // larger files are not databases
};

const char* const DbmText[] = {
    "ERROR: Can't write to %s",                                     // 0
    ": %s\n",                                                       // 1 reason after 0
    "the database is damaged at byte %d and is left as it is",      // 2
    "the record is longer than 65535 bytes",                        // 3
    "the key is longer than 4095 characters",                       // 4
    "no memory",                                                    // 5
    "ERROR: Can't read %s: %s\n",                                   // 6
    "it could not be read (%s) and is left as it is",               // 7
    "not a regular file",                                           // 8
    "a symbolic link that leads to no file",                        // 9
    "it became a symbolic link after it was opened",                // 10
    "too large for a database",                                     // 11
    "the lock file %s is a symbolic link or not a regular file",    // 12
    "the lock file %s is held%s%s; try again when it is free",      // 13
};

// Seconds a writer waits for the database's lock: anyone who can read the
// lock file can hold it.
static const int DbLockWait = 10;

// ReadErr values that are no errno.
enum { DbErrNotRegular = -1, DbErrBadLink = -2, DbErrNewLink = -3, DbErrTooLarge = -4 };

// A change kept for replay (DbTNoWrite), followed by the key, its NUL and
// the data.
enum { DbOpPut = 1, DbOpDelete = 2 };
struct DbPending {
  int Op;       // DbOpPut or DbOpDelete
  int KeyLen;   // bytes of the key without its NUL
  int DataLen;  // bytes of data (puts); for a delete the prefix length (0: whole key)
};

// Where a record lies in the buffer of its handle.
struct RecSpan {
  int Start;    // offset of its length field
  int L;        // bytes after the length field
  int K;        // key length with its NUL
  int KeyOff;   // offset of the key: in the buffer (typed) or the decode buffer (plain)
  int DataOff;  // offset of the (scrambled) data in the buffer
  int DataLen;  // bytes of data
};

// Finds records by key without walking the buffer: an open-addressing table
// of the records' offsets, made from the buffer of one generation. Records
// with one key lie on one probe chain in file order, so the first match on
// the chain is the record a walk would find first.
struct DbSlot {
  unsigned Hash;
  int Pos;  // record offset plus one; 0: empty
};

}  // namespace

struct DbKeyIndex {
  unsigned Gen;   // the handle's generation it was made from
  int Size;       // the handle's Size then
  int Used;       // filled slots
  int Mask;       // slots - 1 (a power of two)
  DbSlot Slot[1];
};

// Decoded keys and plain bodies of the current walk step.
static unsigned char* pDecodeBuf;

// ------------------------------------------------------------------ helpers

static int Get16(const unsigned char* p) { return (p[0] << 8) | p[1]; }

static void Put16(unsigned char* p, int n) {
  p[0] = static_cast<unsigned char>(n >> 8);
  p[1] = static_cast<unsigned char>(n);
}

static int HostIsLittleEndian() {
  const unsigned char Bytes[4] = {1, 2, 3, 4};
  unsigned int Word;
  memcpy(&Word, Bytes, sizeof Word);
  return Word != 0x01020304u;
}

void DbmScramble(unsigned char* p, int N) {
  if (!p) return;
  for (int i = 0; i < N - 1; i++) p[i] ^= p[i + 1];
}

void DbmUnscramble(unsigned char* p, int N) {
  if (!p) return;
  for (int i = N - 2; i >= 0; i--) p[i] ^= p[i + 1];
}

static int DecodeBufReady() {
  if (!pDecodeBuf) pDecodeBuf = static_cast<unsigned char*>(GetMem(DbMaxRecord + 1));
  return pDecodeBuf != nullptr;
}

// The file a database name stands for.
static std::string DbPath(const char* pName) {
  std::string Name = pName;
  if (Name[0] == '.') return Name;
  if (Name[0] == '/') {
    size_t Slash = Name.rfind('/');
    if (Name.find('.', Slash) == std::string::npos) Name += ".xdb";
    return Name;
  }
  std::string Tool = pToolPath && *pToolPath ? pToolPath : ".";
  return Tool + "/db/" + Name + ".xdb";
}

// Makes the missing directories of a database below the tool directory's
// "db" (mode 0755). Paths given by the caller must exist already.
static void MakeDbDirs(const char* pName, const std::string& Path) {
  if (pName[0] == '/' || pName[0] == '.') return;
  std::string Tool = pToolPath && *pToolPath ? pToolPath : ".";
  // A name resolved through a symbolic link lies elsewhere and exists.
  if (Path.compare(0, Tool.size() + 4, Tool + "/db/") != 0) return;
  for (size_t Slash = Tool.size() + 1; (Slash = Path.find('/', Slash)) != std::string::npos; Slash++)
    mkdir(Path.substr(0, Slash).c_str(), 0755);
}

static std::string LastWriteError;

static void WriteError(const char* pName, const char* pReason) {
  fprintf(stderr, DbmText[0], pName);
  fprintf(stderr, DbmText[1], pReason);
  LastWriteError = std::string("Can't write to ") + pName + ": " + pReason;
}

std::string DbmTakeWriteError() {
  std::string Text;
  Text.swap(LastWriteError);
  return Text;
}

const char* DbmReadError(int ReadErr) {
  switch (ReadErr) {
    case 0:
      return "";
    case DbErrNotRegular:
      return DbmText[8];
    case DbErrBadLink:
      return DbmText[9];
    case DbErrNewLink:
      return DbmText[10];
    case DbErrTooLarge:
      return DbmText[11];
    default:
      return strerror(ReadErr);
  }
}

// Records why the file could not be read (0: it could, or it is missing);
// a new reason is reported once.
static void SetReadError(DbTHandle* pDb, int ReadErr) {
  if (ReadErr && ReadErr != pDb->ReadErr) fprintf(stderr, DbmText[6], pDb->pPath, DbmReadError(ReadErr));
  pDb->ReadErr = ReadErr;
}

static int StartOfRecords(const DbTHandle* pDb) { return pDb->Type == DbTypePlain ? 0 : DbHeaderSize; }

// Reads the record at Pos into *pSpan; 0 when its length fields run past the
// buffer or disagree. A plain body is left unscrambled in the decode buffer;
// a typed key is left unscrambled there too, unless its length differs from
// a wanted key length OnlyK (0: any).
static int ParseRecord(const DbTHandle* pDb, int Pos, RecSpan* pSpan, int OnlyK = 0) {
  if (Pos + 2 > pDb->Size || !DecodeBufReady()) return 0;
  const unsigned char* p = pDb->pBuf + Pos;
  int L = Get16(p);
  if (L < 3 || L > pDb->Size - Pos - 2) return 0;
  int K;
  if (pDb->Type == DbTypePlain) {
    memcpy(pDecodeBuf, p + 2, static_cast<size_t>(L));
    DbmUnscramble(pDecodeBuf, L);
    K = Get16(pDecodeBuf);
    if (K < 1 || K > L - 2 || pDecodeBuf[2 + K - 1] != 0) return 0;
    pSpan->KeyOff = 2;
    pSpan->DataOff = Pos + 4 + K;
  } else {
    K = Get16(p + 2);
    if (K < 1 || K > L - 2 || p[4 + K - 1] != 0) return 0;
    if (!OnlyK || K == OnlyK) {
      memcpy(pDecodeBuf, p + 4, static_cast<size_t>(K));
      DbmUnscramble(pDecodeBuf, K);
    }
    pSpan->KeyOff = 0;
    pSpan->DataOff = Pos + 4 + K;
  }
  pSpan->Start = Pos;
  pSpan->L = L;
  pSpan->K = K;
  pSpan->DataLen = L - 2 - K;
  return 1;
}

static const char* SpanKey(const RecSpan* pSpan) { return reinterpret_cast<const char*>(pDecodeBuf + pSpan->KeyOff); }

// ------------------------------------------------------------------ key index

static unsigned KeyHash(const char* p, int N) {
  unsigned h = 2166136261u;
  for (int i = 0; i < N; i++) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
  return h;
}

// Forgets the index: the buffer's records changed.
static void Touch(DbTHandle* pDb) {
  pDb->Gen++;
  PutMem(pDb->pIndex);
  pDb->pIndex = nullptr;
}

static int IndexIsCurrent(const DbTHandle* pDb) {
  return pDb->pIndex && pDb->pIndex->Gen == pDb->Gen && pDb->pIndex->Size == pDb->Size;
}

static void IndexInsert(DbKeyIndex* pIx, unsigned Hash, int Pos) {
  int i = static_cast<int>(Hash) & pIx->Mask;
  while (pIx->Slot[i].Pos) i = (i + 1) & pIx->Mask;
  pIx->Slot[i].Hash = Hash;
  pIx->Slot[i].Pos = Pos + 1;
  pIx->Used++;
}

// Makes the index of the records up to the first damaged one (a walk stops
// there too); 0 without memory.
static int BuildIndex(DbTHandle* pDb) {
  Touch(pDb);
  RecSpan Span;
  int Cnt = 0;
  for (int Pos = StartOfRecords(pDb); Pos < pDb->Size && ParseRecord(pDb, Pos, &Span, -1); Pos += Span.L + 2) Cnt++;
  int Slots = 16;
  while (Slots < 2 * Cnt + 2) Slots *= 2;
  DbKeyIndex* pIx = static_cast<DbKeyIndex*>(GetMem(sizeof(DbKeyIndex) + sizeof(DbSlot) * static_cast<size_t>(Slots)));
  if (!pIx) return 0;
  pIx->Gen = pDb->Gen;
  pIx->Size = pDb->Size;
  pIx->Used = 0;
  pIx->Mask = Slots - 1;
  for (int Pos = StartOfRecords(pDb); Pos < pDb->Size && ParseRecord(pDb, Pos, &Span); Pos += Span.L + 2)
    IndexInsert(pIx, KeyHash(SpanKey(&Span), Span.K - 1), Pos);
  pDb->pIndex = pIx;
  return 1;
}

// After AppendRecord put a record of this key at Pos: a current index that
// has room takes it, any other is forgotten.
static void IndexAppended(DbTHandle* pDb, const char* pKey, int K, int Pos) {
  DbKeyIndex* pIx = pDb->pIndex;
  int Current = pIx && pIx->Gen == pDb->Gen && pIx->Size == Pos && 2 * (pIx->Used + 1) <= pIx->Mask + 1;
  if (!Current) {
    Touch(pDb);
    return;
  }
  IndexInsert(pIx, KeyHash(pKey, K - 1), Pos);
  pIx->Size = pDb->Size;
  pIx->Gen = ++pDb->Gen;
}

// The first record with this key (K: its length with the NUL) through the
// index: 1 found, 0 absent, -1 when no index can be made.
static int IndexFind(DbTHandle* pDb, const char* pKey, int K, RecSpan* pSpan) {
  if (!IndexIsCurrent(pDb) && !BuildIndex(pDb)) return -1;
  const DbKeyIndex* pIx = pDb->pIndex;
  unsigned Hash = KeyHash(pKey, K - 1);
  for (int i = static_cast<int>(Hash) & pIx->Mask; pIx->Slot[i].Pos; i = (i + 1) & pIx->Mask) {
    if (pIx->Slot[i].Hash != Hash) continue;
    if (ParseRecord(pDb, pIx->Slot[i].Pos - 1, pSpan, K) && pSpan->K == K &&
        memcmp(SpanKey(pSpan), pKey, static_cast<size_t>(K)) == 0)
      return 1;
  }
  return 0;
}

// Checks every record; the buffer ends before the first damaged one, which
// marks the handle damaged. Counts the records.
static void CheckRecords(DbTHandle* pDb) {
  int Pos = StartOfRecords(pDb), Cnt = 0;
  if (Pos > pDb->Size) {
    pDb->flDamaged = 1;
    pDb->Size = 0;
  }
  RecSpan Span;
  while (Pos < pDb->Size) {
    if (!ParseRecord(pDb, Pos, &Span)) {
      pDb->flDamaged = 1;
      pDb->Size = Pos;
      break;
    }
    Pos += Span.L + 2;
    Cnt++;
  }
  pDb->RecCnt = Cnt;
}

static int FileChanged(const DbTHandle* pDb, const struct stat& St) {
  return St.st_mtime != pDb->MTime || St.st_mtim.tv_nsec != pDb->MTimeNs || St.st_size != pDb->FileSize ||
         St.st_ino != pDb->Inode;
}

static void RememberFile(DbTHandle* pDb, const struct stat& St) {
  pDb->MTime = St.st_mtime;
  pDb->MTimeNs = St.st_mtim.tv_nsec;
  pDb->FileSize = St.st_size;
  pDb->Inode = St.st_ino;
}

// Reads the whole file into a new buffer (GetMem, one byte more than the
// file) with its stat: 0, or ENOENT when the file is missing, or why it
// cannot be read (an errno or a DbErr value). Only a regular file is read,
// and it is opened without following a link or waiting on a FIFO. A file
// that shrinks while it is read is read again (DbReadTries times, one second
// apart); every other failure counts at once.
static int ReadDbFile(const char* pPath, struct stat* pSt, unsigned char** ppBuf, int* pSize) {
  for (int Try = 0; Try < DbReadTries; Try++) {
    if (Try) sleep(1);
    UniqueFd Fd(open(pPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (Fd.Fd < 0) return errno == ELOOP ? DbErrNewLink : errno;
    if (fstat(Fd.Fd, pSt) != 0) return errno;
    if (!S_ISREG(pSt->st_mode)) return DbErrNotRegular;
    if (pSt->st_size > DbMaxFile) return DbErrTooLarge;
    int Size = static_cast<int>(pSt->st_size);
    unsigned char* pBuf = static_cast<unsigned char*>(GetMem(static_cast<size_t>(Size) + 1));
    if (!pBuf) return ENOMEM;
    int Got = 0;
    ssize_t n = 0;
    while (Got < Size) {
      n = read(Fd.Fd, pBuf + Got, static_cast<size_t>(Size - Got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      Got += static_cast<int>(n);
    }
    if (Got == Size) {
      *ppBuf = pBuf;
      *pSize = Size;
      return 0;
    }
    int Err = errno;
    PutMem(pBuf);
    if (n < 0) return Err;
  }
  return EIO;
}

// Clears everything from the buffer on and makes a new empty typed image.
static int MakeEmpty(DbTHandle* pDb) {
  Touch(pDb);
  PutMem(pDb->pBuf);
  pDb->pBuf = static_cast<unsigned char*>(GetMem(DbHeaderSize + 1));
  pDb->BufCap = pDb->pBuf ? DbHeaderSize + 1 : 0;
  pDb->Size = pDb->pBuf ? DbHeaderSize : 0;
  pDb->Pos = pDb->WalkPos = pDb->RecCnt = 0;
  pDb->Type = DbTypeNew;
  pDb->flDamaged = pDb->flDirty = 0;
  UpdateHeader(pDb);
  return pDb->pBuf != nullptr;
}

// Loads the file when it changed since the last load (Force: even then). A
// missing file changes nothing; one that cannot be read keeps the image and
// sets ReadErr, which stops every write.
static void LoadDb(DbTHandle* pDb, int Force) {
  struct stat St;
  if (lstat(pDb->pPath, &St) != 0) {
    SetReadError(pDb, errno == ENOENT ? 0 : errno);
    return;
  }
  if (pDb->pBuf && !Force && !pDb->ReadErr && !FileChanged(pDb, St)) return;
  int Size = 0;
  unsigned char* pBuf = nullptr;
  int Err = S_ISLNK(St.st_mode)    ? DbErrNewLink
            : !S_ISREG(St.st_mode) ? DbErrNotRegular
                                   : ReadDbFile(pDb->pPath, &St, &pBuf, &Size);
  if (Err == DbErrNewLink && pDb->ReadErr == DbErrBadLink) Err = DbErrBadLink;
  SetReadError(pDb, Err == ENOENT ? 0 : Err);
  if (!pBuf) return;
  PutMem(pDb->pBuf);
  Touch(pDb);
  pDb->pBuf = pBuf;
  pDb->BufCap = Size + 1;
  pDb->Size = Size;
  pDb->Pos = pDb->WalkPos = 0;
  pDb->flDamaged = pDb->flDirty = 0;
  RememberFile(pDb, St);
  if (Size == 0) {
    MakeEmpty(pDb);
    return;
  }
  DbTSetDbType(pDb, Size >= 5 && memcmp(pBuf, "TXDBA", 5) == 0 ? DbTypeTyped : DbTypePlain);
  CheckRecords(pDb);
}

void DbTUpDate(DbTHandle* pDb) {
  // Changes not yet written are never thrown away by a reload.
  if (!pDb || pDb->flDirty) return;
  LoadDb(pDb, 0);
}

// Reloads before an operation unless the handle says never to.
static void Refresh(DbTHandle* pDb) {
  if (!(pDb->Flags & DbTNoReload)) DbTUpDate(pDb);
}

void DbTSetDbType(DbTHandle* pDb, int Type) {
  if (!pDb) return;
  Touch(pDb);
  pDb->Type = Type;
  // Plain files never swap; the others do on a little-endian host.
  pDb->flSwap = static_cast<unsigned char>(Type != DbTypePlain && HostIsLittleEndian());
}

void UpdateHeader(DbTHandle* pDb) {
  if (!pDb || !pDb->pBuf || pDb->Size < DbHeaderSize) return;
  // The fill after the count is zero, so equal records give equal files.
  char Header[DbHeaderSize + 16] = {};
  snprintf(Header, sizeof Header, "TXDBAA%d", pDb->RecCnt);
  memcpy(pDb->pBuf, Header, DbHeaderSize);
  pDb->pBuf[DbHeaderSize - 1] = 0;
}

// ------------------------------------------------------------------ records

static int FindSpan(DbTHandle* pDb, const char* pKey, RecSpan* pSpan) {
  int K = static_cast<int>(strlen(pKey)) + 1;
  int Found = IndexFind(pDb, pKey, K, pSpan);
  if (Found >= 0) return Found;
  for (int Pos = StartOfRecords(pDb); Pos < pDb->Size; Pos += pSpan->L + 2) {
    if (!ParseRecord(pDb, Pos, pSpan, K)) return 0;
    if (pSpan->K == K && memcmp(SpanKey(pSpan), pKey, static_cast<size_t>(K)) == 0) return 1;
  }
  return 0;
}

DbTRecord* WalkDbTRecords(DbTHandle* pDb, DbTRecord* pRec, int Continue) {
  if (!pDb || !pRec) return nullptr;
  if (!Continue) pDb->WalkPos = StartOfRecords(pDb);
  RecSpan Span;
  if (pDb->WalkPos >= pDb->Size || !ParseRecord(pDb, pDb->WalkPos, &Span)) return nullptr;
  pRec->L = static_cast<unsigned short>(Span.L);
  pRec->K = static_cast<unsigned short>(Span.K);
  pRec->pKey = reinterpret_cast<char*>(pDecodeBuf + Span.KeyOff);
  pRec->DataPos = Span.DataOff;
  pDb->Pos = Span.Start + (pDb->Type == DbTypePlain ? 2 : 4);
  pDb->WalkPos += Span.L + 2;
  return pRec;
}

int FindTRecord(DbTHandle* pDb, const char* pKey, DbTRecord* pRec) {
  if (!pDb || !pKey) return 0;
  Refresh(pDb);
  RecSpan Span;
  if (!FindSpan(pDb, pKey, &Span)) return 0;
  if (pRec) {
    pRec->L = static_cast<unsigned short>(Span.L);
    pRec->K = static_cast<unsigned short>(Span.K);
    pRec->pKey = reinterpret_cast<char*>(pDecodeBuf + Span.KeyOff);
    pRec->DataPos = Span.DataOff;
  }
  pDb->Pos = Span.DataOff;
  return 1;
}

// The data block is the tail of its scrambled block in both formats, so it
// unscrambles on its own.
void DbmTGetData(DbTHandle* pDb, char* pDest, int N) {
  if (!pDb || !pDest || N < 1 || pDb->Pos < 0 || N > pDb->Size - pDb->Pos) return;
  memcpy(pDest, pDb->pBuf + pDb->Pos, static_cast<size_t>(N));
  DbmUnscramble(reinterpret_cast<unsigned char*>(pDest), N);
  pDb->Pos += N;
}

void DbmTPutData(DbTHandle* pDb, const char* pSrc, int N) {
  if (!pDb || !pSrc || N < 1 || pDb->Pos < 0 || N > pDb->Size - pDb->Pos) return;
  Touch(pDb);
  memcpy(pDb->pBuf + pDb->Pos, pSrc, static_cast<size_t>(N));
  DbmScramble(pDb->pBuf + pDb->Pos, N);
  pDb->Pos += N;
}

// Cuts the records out of the image (PurgeTRecord without keeping the
// change); 1 when one was removed.
static int CutRecords(DbTHandle* pDb, const char* pKey, int Length) {
  if (!pDb->pBuf) return 0;
  int K = static_cast<int>(strlen(pKey)) + 1;
  int Removed = 0;
  RecSpan Span;
  for (int Pos = StartOfRecords(pDb); Pos < pDb->Size;) {
    if (!ParseRecord(pDb, Pos, &Span, Length > 0 ? 0 : K)) break;
    const char* pStored = SpanKey(&Span);
    int Match = Length > 0 ? strncmp(pStored, pKey, static_cast<size_t>(Length)) == 0
                           : Span.K == K && memcmp(pStored, pKey, static_cast<size_t>(K)) == 0;
    if (!Match) {
      Pos += Span.L + 2;
      continue;
    }
    // Cut it out; the walk goes on at the same place.
    int End = Pos + Span.L + 2;
    memmove(pDb->pBuf + Pos, pDb->pBuf + End, static_cast<size_t>(pDb->Size - End));
    pDb->Size -= Span.L + 2;
    memset(pDb->pBuf + pDb->Size, 0, static_cast<size_t>(Span.L + 2));
    if (pDb->RecCnt) pDb->RecCnt--;
    Removed = 1;
    Touch(pDb);
  }
  return Removed;
}

// Null when a record of this key and data length fits the format, else the
// reason.
static const char* RecordTooLong(const char* pKey, int Length) {
  int K = static_cast<int>(strlen(pKey)) + 1;
  if (K > DbMaxKey) return DbmText[4];
  if (Length > DbMaxRecord - 2 - K) return DbmText[3];
  return nullptr;
}

// Makes room for Need bytes in the buffer (zero-filled growth); growing by
// half again at least keeps a run of appends linear. 1/0.
static int Reserve(DbTHandle* pDb, int Need) {
  if (pDb->pBuf && Need <= pDb->BufCap) return 1;
  long Cap = pDb->pBuf ? pDb->BufCap + pDb->BufCap / 2 : 0;
  if (Cap < Need) Cap = Need;
  if (Cap < 256) Cap = 256;
  if (Cap > DbMaxFile) Cap = Need;
  unsigned char* pBuf = static_cast<unsigned char*>(AdjustMem(pDb->pBuf, static_cast<size_t>(Cap)));
  if (!pBuf) return 0;
  pDb->pBuf = pBuf;
  pDb->BufCap = static_cast<int>(Cap);
  return 1;
}

// Appends a record (of a size RecordTooLong allows) in the handle's format;
// 0 (with the reason in *ppWhy) when memory runs out.
static int AppendRecord(DbTHandle* pDb, const char* pKey, const char* pData, int Length, const char** ppWhy) {
  int K = static_cast<int>(strlen(pKey)) + 1;
  int L = K + Length + 2;
  if (!Reserve(pDb, pDb->Size + L + 2 + 1) || !DecodeBufReady()) {
    *ppWhy = DbmText[5];
    return 0;
  }
  unsigned char* p = pDb->pBuf + pDb->Size;
  Put16(p, L);
  Put16(p + 2, K);
  memcpy(p + 4, pKey, static_cast<size_t>(K));
  memcpy(p + 4 + K, pData, static_cast<size_t>(Length));
  if (pDb->Type == DbTypePlain) {
    DbmScramble(p + 2, L);
  } else {
    DbmScramble(p + 4, K);
    DbmScramble(p + 4 + K, Length);
  }
  int Pos = pDb->Size;
  pDb->Size += L + 2;
  pDb->RecCnt++;
  IndexAppended(pDb, pKey, K, Pos);
  return 1;
}

// ------------------------------------------------------------------ writing

// Serialises the updates of one database: an exclusive flock on "<db>.lock"
// ("que.lock" beside "que.xdb"), released when the descriptor closes. The
// lock file stays: removing it would let two writers lock different files.
// A lock file that is a symbolic link or not a regular file is refused (it
// is never followed nor created elsewhere). -1 when the lock cannot be had
// (message printed).
static int LockDb(const std::string& Path) {
  std::string Lock = Path;
  if (Lock.size() > 4 && Lock.compare(Lock.size() - 4, 4, ".xdb") == 0) Lock.resize(Lock.size() - 4);
  Lock += ".lock";
  UniqueFd Fd(open(Lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644));
  struct stat St;
  if (Fd.Fd < 0 && errno != ELOOP) {
    WriteError(Path.c_str(), strerror(errno));
    return -1;
  }
  if (Fd.Fd < 0 || fstat(Fd.Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    char Why[PATH_MAX + 128];
    snprintf(Why, sizeof Why, DbmText[12], Lock.c_str());
    WriteError(Path.c_str(), Why);
    return -1;
  }
  if (!WaitForLock(Fd.Fd, LOCK_EX, DbLockWait)) {
    if (errno != EWOULDBLOCK) {
      WriteError(Path.c_str(), strerror(errno));
      return -1;
    }
    std::string Holder = LockHolder(Fd.Fd);
    char Why[PATH_MAX + 256];
    snprintf(Why, sizeof Why, DbmText[13], Lock.c_str(), Holder.empty() ? "" : " by ", Holder.c_str());
    WriteError(Path.c_str(), Why);
    return -1;
  }
  return Fd.Release();
}

static int WriteAll(int Fd, const unsigned char* p, int Size) {
  while (Size > 0) {
    ssize_t n = write(Fd, p, static_cast<size_t>(Size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    p += n;
    Size -= static_cast<int>(n);
  }
  return 1;
}

// The directory part of a path ("." for none).
static std::string DirOf(const std::string& Path) {
  size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
}

// Removes the temporary files "<db>_new.XXXXXX" that writers killed during
// an update left behind. The caller holds the lock, so no live writer owns
// one.
static void RemoveStaleTemps(const std::string& Path) {
  std::string Dir = DirOf(Path);
  size_t Slash = Path.rfind('/');
  std::string Prefix = (Slash == std::string::npos ? Path : Path.substr(Slash + 1)) + "_new.";
  DIR* d = opendir(Dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    size_t Len = strlen(e->d_name);
    if (Len != Prefix.size() + 6 || strncmp(e->d_name, Prefix.c_str(), Prefix.size()) != 0) continue;
    std::string Tmp = Dir + "/" + e->d_name;
    struct stat St;
    if (lstat(Tmp.c_str(), &St) == 0 && S_ISREG(St.st_mode)) unlink(Tmp.c_str());
  }
  closedir(d);
}

// Writes the image to a temporary file of this process beside the database,
// flushes it to disk and renames it over the database. The caller holds the
// lock. A damaged database or one that could not be read is never written.
// 1/0 (message printed).
static int WriteDbFile(DbTHandle* pDb) {
  if (pDb->flDamaged) {
    char Why[128];
    snprintf(Why, sizeof Why, DbmText[2], pDb->Size);
    WriteError(pDb->pPath, Why);
    return 0;
  }
  if (pDb->ReadErr) {
    char Why[256];
    snprintf(Why, sizeof Why, DbmText[7], DbmReadError(pDb->ReadErr));
    WriteError(pDb->pPath, Why);
    return 0;
  }
  // Only a regular file (or none) is replaced, also after a clear that did
  // not read it.
  struct stat Old;
  if (lstat(pDb->pPath, &Old) == 0 && !S_ISREG(Old.st_mode)) {
    SetReadError(pDb, S_ISLNK(Old.st_mode) ? DbErrNewLink : DbErrNotRegular);
    char Why[256];
    snprintf(Why, sizeof Why, DbmText[7], DbmReadError(pDb->ReadErr));
    WriteError(pDb->pPath, Why);
    return 0;
  }
  if (pDb->Type == DbTypeTyped || pDb->Type == DbTypeNew) UpdateHeader(pDb);
  RemoveStaleTemps(pDb->pPath);
  std::string Tmp = std::string(pDb->pPath) + "_new.XXXXXX";
  UniqueFd Fd(mkstemp(&Tmp[0]));
  if (Fd.Fd < 0) {
    WriteError(pDb->pPath, strerror(errno));
    return 0;
  }
  TempFileGuard Guard(Tmp.c_str());
  struct stat St;
  if (fchmod(Fd.Fd, 0644) != 0 || !WriteAll(Fd.Fd, pDb->pBuf, pDb->Size) || fsync(Fd.Fd) != 0 ||
      fstat(Fd.Fd, &St) != 0 || close(Fd.Release()) != 0 || rename(Tmp.c_str(), pDb->pPath) != 0) {
    WriteError(pDb->pPath, strerror(errno));
    return 0;
  }
  Guard.Release();
  // The rename itself reaches the disk with the directory.
  UniqueFd DirFd(open(DirOf(pDb->pPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (DirFd.Fd >= 0) fsync(DirFd.Fd);
  RememberFile(pDb, St);
  pDb->flDirty = pDb->flCleared = 0;
  ListDelAllItems(pDb->pPending);
  return 1;
}

// Keeps a change not yet written, for Replay. After a clear the image
// replaces the file whole and needs no list.
static void Remember(DbTHandle* pDb, int Op, const char* pKey, const char* pData, int Length) {
  pDb->flDirty = 1;
  if (pDb->flCleared) return;
  if (!pDb->pPending) pDb->pPending = ListCreate();
  DbPending Head = {Op, static_cast<int>(strlen(pKey)), Length};
  int DataLen = Op == DbOpPut ? Length : 0;
  int Size = static_cast<int>(sizeof Head) + Head.KeyLen + 1 + DataLen;
  char* p = static_cast<char*>(ListPushItem(pDb->pPending, nullptr, Size));
  if (!p) return;
  memcpy(p, &Head, sizeof Head);
  memcpy(p + sizeof Head, pKey, static_cast<size_t>(Head.KeyLen));
  if (DataLen) memcpy(p + sizeof Head + Head.KeyLen + 1, pData, static_cast<size_t>(DataLen));
}

// Empties the image, keeping its format; 0 without memory.
static int ClearImage(DbTHandle* pDb) {
  if (!pDb->pBuf) return MakeEmpty(pDb);
  if (pDb->Type != DbTypePlain && !Reserve(pDb, DbHeaderSize + 1)) return 0;
  Touch(pDb);
  pDb->Size = pDb->Type == DbTypePlain ? 0 : DbHeaderSize;
  pDb->RecCnt = pDb->Pos = pDb->WalkPos = 0;
  pDb->flDamaged = 0;
  UpdateHeader(pDb);
  return 1;
}

// Makes the pending changes again, in order, on a freshly loaded image.
static void Replay(DbTHandle* pDb) {
  for (void* p = ListWalk(pDb->pPending, 0); p; p = ListWalk(pDb->pPending, 1)) {
    DbPending Head;
    memcpy(&Head, p, sizeof Head);
    const char* pKey = static_cast<const char*>(p) + sizeof Head;
    const char* pWhy = nullptr;
    if (pDb->flDamaged) continue;
    if (Head.Op == DbOpDelete) {
      CutRecords(pDb, pKey, Head.DataLen);
      continue;
    }
    CutRecords(pDb, pKey, 0);
    if (!pDb->pBuf && !MakeEmpty(pDb)) continue;
    if (pDb->Type == DbTypeNew) DbTSetDbType(pDb, DbTypeTyped);
    AppendRecord(pDb, pKey, pKey + Head.KeyLen + 1, Head.DataLen, &pWhy);
  }
}

// Under the lock: brings the image up to date with the file. A handle
// without changes of its own reloads a changed file; one with changes loads
// the newer file and makes its changes again on it, unless it was cleared
// (its image then replaces the file whole).
static void CatchUp(DbTHandle* pDb) {
  if (!pDb->flDirty) {
    LoadDb(pDb, 0);
    return;
  }
  struct stat St;
  if (pDb->flCleared || lstat(pDb->pPath, &St) != 0 || !FileChanged(pDb, St)) return;
  LoadDb(pDb, 1);
  Replay(pDb);
  pDb->flDirty = 1;
}

// Takes the lock and brings the image up to date with the file; -1 when the
// lock cannot be had (message printed).
static int BeginUpdate(DbTHandle* pDb) {
  MakeDbDirs(pDb->pName, pDb->pPath);
  int Fd = LockDb(pDb->pPath);
  if (Fd >= 0) CatchUp(pDb);
  return Fd;
}

int DbmTArchiveDb(DbTHandle* pDb) {
  if (!pDb) return 0;
  MakeDbDirs(pDb->pName, pDb->pPath);
  UniqueFd Lock(LockDb(pDb->pPath));
  if (Lock.Fd < 0) return 0;
  struct stat St;
  if (!pDb->flDirty && lstat(pDb->pPath, &St) == 0 && FileChanged(pDb, St)) {
    // Another writer replaced the file and there is nothing of ours to
    // write: take its contents.
    LoadDb(pDb, 0);
    if (!pDb->flDamaged && !pDb->ReadErr) return 1;
  }
  CatchUp(pDb);
  if (!pDb->pBuf) return 0;
  return WriteDbFile(pDb);
}

// After a failed write of a handle that writes at once: its changes are
// dropped, and the next use takes the file again.
static void DropChanges(DbTHandle* pDb) {
  ListDelAllItems(pDb->pPending);
  pDb->flDirty = pDb->flCleared = 0;
  pDb->MTime = 0;
  pDb->Inode = 0;
}

// Replaces (Replace 1) or adds the record in the image (a new image becomes
// NewType) and writes it unless the handle defers writing.
static int PutRecord(DbTHandle* pDb, const char* pKey, const char* pData, int Length, int NewType, int Replace) {
  UniqueFd Lock(-1);
  if (!(pDb->Flags & DbTNoWrite)) {
    Lock.Fd = BeginUpdate(pDb);
    if (Lock.Fd < 0) return 0;
  }
  if (pDb->flDamaged || pDb->ReadErr) return WriteDbFile(pDb);
  if (!pDb->pBuf && !MakeEmpty(pDb)) return 0;
  if (pDb->Type == DbTypeNew) {
    DbTSetDbType(pDb, NewType);
    if (NewType == DbTypePlain) pDb->Size = 0;
  }
  const char* pWhy = RecordTooLong(pKey, Length);
  if (pWhy) {
    WriteError(pDb->pPath, pWhy);
    return 0;
  }
  if (Replace) CutRecords(pDb, pKey, 0);
  if (!AppendRecord(pDb, pKey, pData, Length, &pWhy)) {
    WriteError(pDb->pPath, pWhy);
    // The image lost the old record: take the file again at the next use.
    pDb->MTime = 0;
    pDb->Inode = 0;
    return 0;
  }
  Remember(pDb, DbOpPut, pKey, pData, Length);
  if (pDb->Flags & DbTNoWrite) return 1;
  if (WriteDbFile(pDb)) return 1;
  DropChanges(pDb);
  return 0;
}

static int DeleteRecord(DbTHandle* pDb, const char* pKey) {
  UniqueFd Lock(-1);
  if (!(pDb->Flags & DbTNoWrite)) {
    Lock.Fd = BeginUpdate(pDb);
    if (Lock.Fd < 0) return 0;
  }
  if (!CutRecords(pDb, pKey, 0)) return 0;
  Remember(pDb, DbOpDelete, pKey, nullptr, 0);
  if (pDb->Flags & DbTNoWrite) return 1;
  if (WriteDbFile(pDb)) return 1;
  DropChanges(pDb);
  return 0;
}

int PurgeTRecord(DbTHandle* pDb, const char* pKey, int Length) {
  if (!pDb || !pKey) return 0;
  if (!CutRecords(pDb, pKey, Length)) return 0;
  Remember(pDb, DbOpDelete, pKey, nullptr, Length > 0 ? Length : 0);
  return 1;
}

// Keys that begin with one of the comma-separated prefixes (all keys when
// pPrefixes is null), each after pSeparator, then pTerminator; null when none.
static char* KeyList(DbTHandle* pDb, const char* pPrefixes, const char* pSeparator, const char* pTerminator) {
  std::string Out;
  int Cnt = 0;
  DbTRecord Rec;
  for (DbTRecord* p = WalkDbTRecords(pDb, &Rec, 0); p; p = WalkDbTRecords(pDb, &Rec, 1)) {
    if (pPrefixes) {
      int Take = 0;
      std::string List = pPrefixes;
      for (size_t Start = 0; Start <= List.size() && !Take;) {
        size_t Comma = List.find(',', Start);
        if (Comma == std::string::npos) Comma = List.size();
        std::string Prefix = List.substr(Start, Comma - Start);
        Take = !Prefix.empty() && strncmp(p->pKey, Prefix.c_str(), Prefix.size()) == 0;
        Start = Comma + 1;
      }
      if (!Take) continue;
    }
    Out += pSeparator ? pSeparator : "";
    Out += p->pKey;
    Cnt++;
  }
  if (!Cnt) return nullptr;
  Out += pTerminator ? pTerminator : "";
  char* pList = static_cast<char*>(GetMem(Out.size() + 1));
  if (pList) memcpy(pList, Out.data(), Out.size());
  return pList;
}

// ---------------------------------------------------------------- typed layer

DbTHandle* DbTOpen(const char* pName, int Flags) {
  if (!pName || !*pName) return nullptr;
  DbTHandle* pDb = NewRec<DbTHandle>();
  if (!pDb) return nullptr;
  std::string Path = DbPath(pName);
  // A link is resolved once: the real file is read, locked and replaced.
  struct stat St;
  int BadLink = 0;
  if (lstat(Path.c_str(), &St) == 0 && S_ISLNK(St.st_mode)) {
    char Real[PATH_MAX];
    if (realpath(Path.c_str(), Real))
      Path = Real;
    else
      BadLink = 1;
  }
  size_t NameLen = strlen(pName);
  pDb->pName = static_cast<char*>(GetMem(NameLen + 1));
  pDb->pPath = static_cast<char*>(GetMem(Path.size() + 1));
  if (!pDb->pName || !pDb->pPath) {
    DbTClose(pDb);
    return nullptr;
  }
  memcpy(pDb->pName, pName, NameLen);
  memcpy(pDb->pPath, Path.c_str(), Path.size());
  pDb->Flags = Flags;
  DbTSetDbType(pDb, DbTypeNew);
  if (BadLink) SetReadError(pDb, DbErrBadLink);
  LoadDb(pDb, 1);
  return pDb;
}

void DbTClose(DbTHandle* pDb) {
  if (!pDb) return;
  ListDel(pDb->pPending);
  Touch(pDb);
  PutMem(pDb->pBuf);
  PutMem(pDb->pName);
  PutMem(pDb->pPath);
  PutMem(pDb);
}

int DbmTGetRecordSize(DbTHandle* pDb, const char* pKey) {
  if (!pDb || !pKey) return 0;
  Refresh(pDb);
  RecSpan Span;
  return FindSpan(pDb, pKey, &Span) ? Span.DataLen : 0;
}

int DbmTGetRecord(DbTHandle* pDb, const char* pKey, char* pBuf) {
  if (!pDb || !pKey || !pBuf) return 0;
  Refresh(pDb);
  RecSpan Span;
  if (!FindSpan(pDb, pKey, &Span)) return 0;
  pDb->Pos = Span.DataOff;
  DbmTGetData(pDb, pBuf, Span.DataLen);
  return Span.DataLen;
}

int DbmTGetRecordV(DbTHandle* pDb, const char* pKey, char** ppBuf, int Capacity) {
  if (!pDb || !pKey || !ppBuf) return 0;
  Refresh(pDb);
  RecSpan Span;
  if (!FindSpan(pDb, pKey, &Span)) return 0;
  if (Span.DataLen > Capacity || !*ppBuf) {
    char* pNew = static_cast<char*>(GetMem(static_cast<size_t>(Span.DataLen) + 1));
    if (!pNew) return 0;
    *ppBuf = pNew;
  }
  pDb->Pos = Span.DataOff;
  DbmTGetData(pDb, *ppBuf, Span.DataLen);
  return Span.DataLen;
}

int DbmTPutRecord(DbTHandle* pDb, const char* pKey, const char* pData, int Length) {
  if (!pDb || !pKey || !pData || Length < 1) return 0;
  if (pDb->Flags & DbTNoWrite) Refresh(pDb);
  return PutRecord(pDb, pKey, pData, Length, DbTypeTyped, 1);
}

int DbmTAddRecord(DbTHandle* pDb, const char* pKey, const char* pData, int Length) {
  if (!pDb || !pKey || !pData || Length < 1) return 0;
  if (pDb->Flags & DbTNoWrite) Refresh(pDb);
  return PutRecord(pDb, pKey, pData, Length, DbTypeTyped, 0);
}

int DbmTDeleteRecord(DbTHandle* pDb, const char* pKey) {
  if (!pDb || !pKey) return 0;
  if (pDb->Flags & DbTNoWrite) Refresh(pDb);
  return DeleteRecord(pDb, pKey);
}

char* DbmTGetRecordList(DbTHandle* pDb, const char* pSeparator, const char* pTerminator) {
  if (!pDb) return nullptr;
  Refresh(pDb);
  return KeyList(pDb, nullptr, pSeparator, pTerminator);
}

char* DbmTGetRecordListS(DbTHandle* pDb, const char* pPrefixes, const char* pSeparator, const char* pTerminator) {
  if (!pDb || !pPrefixes) return nullptr;
  Refresh(pDb);
  return KeyList(pDb, pPrefixes, pSeparator, pTerminator);
}

// ---------------------------------------------------------------- plain layer

// A handle that lives for one plain-layer call.
struct PlainDb {
  DbTHandle* pDb;
  explicit PlainDb(const char* pName) : pDb(DbTOpen(pName, DbTNoReload)) {}
  PlainDb(const PlainDb&) = delete;
  PlainDb& operator=(const PlainDb&) = delete;
  ~PlainDb() { DbTClose(pDb); }
};

int DbmGetRecord(const char* pName, const char* pKey, char* pBuf) {
  if (!pName || !*pName || !pKey || !pBuf) return 0;
  PlainDb Db(pName);
  return DbmTGetRecord(Db.pDb, pKey, pBuf);
}

int DbmPutRecord(const char* pName, const char* pKey, const char* pData, int Length) {
  if (!pName || !*pName || !pKey || !pData || Length < 1) return 0;
  PlainDb Db(pName);
  if (!Db.pDb) return 0;
  return PutRecord(Db.pDb, pKey, pData, Length, DbTypePlain, 1);
}

int DbmDeleteRecord(const char* pName, const char* pKey) {
  if (!pName || !*pName || !pKey) return 0;
  PlainDb Db(pName);
  if (!Db.pDb || !Db.pDb->pBuf) return 0;
  UniqueFd Lock(BeginUpdate(Db.pDb));
  if (Lock.Fd < 0) return 0;
  if (!CutRecords(Db.pDb, pKey, 0)) return Db.pDb->flDamaged || Db.pDb->ReadErr ? WriteDbFile(Db.pDb) : 1;
  return WriteDbFile(Db.pDb);
}

char* DbmGetRecordList(const char* pName, const char* pSeparator, const char* pTerminator) {
  if (!pName || !*pName) return nullptr;
  PlainDb Db(pName);
  if (!Db.pDb) return nullptr;
  return KeyList(Db.pDb, nullptr, pSeparator, pTerminator);
}

void DbTClear(DbTHandle* pDb) {
  if (!pDb || !ClearImage(pDb)) return;
  ListDelAllItems(pDb->pPending);
  pDb->flDirty = pDb->flCleared = 1;
}

// -------------------------------------------------------- record text format

static const char* const DbmTextWhy[] = {
    "a backslash ends the text",                  // 0
    "unknown escape (use \\\\ for a backslash)",  // 1
    "\\x needs two hex digits",                   // 2
    "no TAB between key and data",                // 3
    "a key cannot hold a NUL byte",               // 4
};

// Length of the valid UTF-8 sequence at p (of at most N bytes), 0 if none.
static int Utf8Len(const unsigned char* p, int N) {
  int Len = p[0] >= 0xF0 && p[0] <= 0xF4 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 && p[0] < 0xE0 ? 2 : 0;
  if (!Len || Len > N) return 0;
  for (int i = 1; i < Len; i++)
    if ((p[i] & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and values past U+10FFFF are not text.
  if (Len == 3 && ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] >= 0xA0))) return 0;
  if (Len == 4 && ((p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] >= 0x90))) return 0;
  return Len;
}

void DbmTextEscape(const char* p, int N, int IsKey, std::string* pOut) {
  if (!p || !pOut) return;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  for (int i = 0; i < N; i++) {
    unsigned char c = s[i];
    if (c == '\\') {
      *pOut += "\\\\";
    } else if (c == '\t') {
      *pOut += "\\t";
    } else if (c == '\n') {
      *pOut += "\\n";
    } else if (c == '\r') {
      *pOut += "\\r";
    } else if (c >= 0x80 && Utf8Len(s + i, N - i)) {
      int Len = Utf8Len(s + i, N - i);
      pOut->append(p + i, static_cast<size_t>(Len));
      i += Len - 1;
    } else if (c < 0x20 || c >= 0x7F || (IsKey && i == 0 && c == '#')) {
      char Hex[8];
      snprintf(Hex, sizeof Hex, "\\x%02X", c);
      *pOut += Hex;
    } else {
      *pOut += static_cast<char>(c);
    }
  }
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int DbmTextUnescape(std::string_view Text, std::string* pOut, const char** ppWhy) {
  pOut->clear();
  for (size_t i = 0; i < Text.size(); i++) {
    char c = Text[i];
    if (c != '\\') {
      *pOut += c;
      continue;
    }
    if (++i == Text.size()) return *ppWhy = DbmTextWhy[0], 0;
    switch (Text[i]) {
      case '\\':
        *pOut += '\\';
        break;
      case 't':
        *pOut += '\t';
        break;
      case 'n':
        *pOut += '\n';
        break;
      case 'r':
        *pOut += '\r';
        break;
      case 'x': {
        int Hi = i + 1 < Text.size() ? HexValue(Text[i + 1]) : -1;
        int Lo = i + 2 < Text.size() ? HexValue(Text[i + 2]) : -1;
        if (Hi < 0 || Lo < 0) return *ppWhy = DbmTextWhy[2], 0;
        *pOut += static_cast<char>(Hi * 16 + Lo);
        i += 2;
        break;
      }
      default:
        return *ppWhy = DbmTextWhy[1], 0;
    }
  }
  return 1;
}

int DbmTextParseLine(std::string_view Line, std::string* pKey, std::string* pData, const char** ppWhy) {
  if (Line.empty() || Line[0] == '#') return 0;
  size_t Tab = Line.find('\t');
  if (Tab == std::string_view::npos) return *ppWhy = DbmTextWhy[3], -1;
  if (!DbmTextUnescape(Line.substr(0, Tab), pKey, ppWhy)) return -1;
  if (pKey->find('\0') != std::string::npos) return *ppWhy = DbmTextWhy[4], -1;
  if (!DbmTextUnescape(Line.substr(Tab + 1), pData, ppWhy)) return -1;
  return 1;
}
