// Dbm.h - the record database: small keyed files ("<name>.xdb") below the
// "db" directory of the tool directory.
//
// A record is a key (a text) and a block of data bytes. On disk every record
// is: L (2 bytes, bytes that follow), K (2 bytes, key length with its NUL),
// the key with its NUL, the data. All length fields are big-endian on every
// host, in both formats below, so a file reads the same everywhere. Record
// bytes are scrambled with an XOR chain: e[i] = d[i] ^ d[i+1], the last byte
// unchanged.
//   plain format: records from offset 0; K, key and data scrambled as one
//     block.
//   typed format: a 16-byte header ("TXDBAA", the record count in decimal, a
//     NUL, random fill), then records whose L and K are stored as they are and
//     whose key and data are scrambled as two blocks.
// A file is typed exactly when it begins with "TXDBA". Both layers read both
// formats and keep a file's format when they rewrite it; a new file made by
// the plain layer is plain, one made by the typed layer is typed.
//
// Names: "que" or "en_US/PrtString" is the file <pToolPath>/db/<name>.xdb; a
// name that begins with '/' is an absolute path (".xdb" is added unless its
// last component has a dot); one that begins with '.' is a path used as is.
//
// Writers never change a file in place: an update takes the lock file
// "<db>.lock" ("que.lock" beside "que.xdb"; flock), re-reads the database,
// writes a temporary file of its own ("<db>.xdb_new.XXXXXX") in the same
// directory, flushes it to disk and renames it over the database. A killed
// writer leaves the old or the new file whole (its temporary file is removed
// by the next writer, under the lock), and concurrent updates are applied
// one after the other. A database name that is a symbolic link is resolved
// once, when the handle is opened: the real file is read, locked and
// replaced, so the link stays and both names share one lock. A link that
// leads nowhere, a link that appears later, a lock file that is a link, and
// anything that is not a regular file are refused.
//
// A database that exists but cannot be read (no permission, not a regular
// file, a read error) is reported at once, "ERROR: Can't read <path>:
// <reason>", reads find nothing in it, and every update fails without
// writing: a file that could not be read is never replaced. A record is at most
// 65535 bytes (L), a key at most 4095 characters. A database whose load met
// a damaged record (a length field that runs past the file or disagrees with
// another) is read up to that record and never written back: every update
// of it fails with a message and leaves the file as it is.
#pragma once
#include <ctime>
#include <string>
#include <string_view>

struct List;

enum {
  DbTNoReload = 2,  // DbTOpen flag: never reload from disk before an operation
  DbTNoWrite = 4,   // DbTOpen flag: changes stay in memory until DbmTArchiveDb
};

enum { DbTypeNew = 0, DbTypePlain = 1, DbTypeTyped = 2 };

// A database loaded into memory (typed layer).
struct DbTHandle {
  char* pName;              // the name given to DbTOpen
  unsigned char flSwap;     // 1 on a little-endian host unless the file is plain: length fields swapped
  int Flags;                // DbTNoReload | DbTNoWrite
  unsigned char* pBuf;      // the whole file in memory; null when nothing is loaded
  int Size;                 // bytes used in pBuf
  time_t MTime;             // the file's modification time when it was loaded
  int Pos;                  // where the next DbmTGetData/DbmTPutData works in pBuf
  int WalkPos;              // start of the next record of a walk
  int RecCnt;               // records in pBuf
  int Type;                 // DbTypeNew, DbTypePlain or DbTypeTyped
  char* pPath;              // the file the name stands for
  unsigned char flDamaged;  // 1 when the load met a damaged record: never written back
  unsigned char flDirty;    // 1 when pBuf holds changes not yet written (DbTNoWrite)
  long MTimeNs;             // nanoseconds of the modification time
  long FileSize;            // the file's size when it was loaded
  unsigned long Inode;      // the file's inode when it was loaded (a rename changes it)
  List* pPending;           // changes since the last write (DbTNoWrite), replayed onto a file
                            // that another writer replaced meanwhile
  int BufCap;               // bytes allocated for pBuf (at least Size + 1)
  int ReadErr;              // why the file could not be read (errno, or below 0: DbmReadError); 0 read
  unsigned char flCleared;  // 1 after DbTClear until written: the image replaces the file whole
  unsigned Gen;             // counts the changes of pBuf's records; an index of an older count is stale
  struct DbKeyIndex* pIndex;  // key -> record, made by the first lookup after a change; null when none
};

// One record of a walk: valid until the next walk step.
struct DbTRecord {
  unsigned short L;  // bytes after the length field
  unsigned short K;  // key length with its NUL
  char* pKey;        // the unscrambled key (a shared buffer)
  int DataPos;       // offset of the record's data in the handle's buffer
};

// ---------------------------------------------------------------- plain layer
// Every call opens, reads (and for updates rewrites) the file itself.

// Copies the data of the first record whose key equals pKey into pBuf (which
// must hold it: at most 65531 bytes) and returns its length; 0 when absent,
// when the database is missing or on a null argument.
int DbmGetRecord(const char* pName, const char* pKey, char* pBuf);

// Replaces or adds the record (it becomes the last one); creates the database
// and its directories. 1 on success; 0 and "ERROR: Can't write to <name>" on
// stderr when the file cannot be written, the record is too long or the
// database is damaged (the old file stays as it was).
int DbmPutRecord(const char* pName, const char* pKey, const char* pData, int Length);

// Removes every record with this key. 1 on success (also when there was
// none); 0 when the database is missing, damaged or cannot be written.
int DbmDeleteRecord(const char* pName, const char* pKey);

// Every key in file order, each preceded by pSeparator, then pTerminator, as
// a new string (GetMem); null when the database is missing or empty.
char* DbmGetRecordList(const char* pName, const char* pSeparator, const char* pTerminator);

// ---------------------------------------------------------------- typed layer

// Opens (loads) the database; a missing file gives an empty handle that the
// first put creates. Null for a null name or without memory.
DbTHandle* DbTOpen(const char* pName, int Flags);
void DbTClose(DbTHandle* pDb);

// Loads or reloads the file when it changed since the last load.
void DbTUpDate(DbTHandle* pDb);

// Sets the type (DbTypePlain/DbTypeTyped) and the swap flag.
void DbTSetDbType(DbTHandle* pDb, int Type);

// The next record (Continue 0: the first one), or null at the end. The
// handle's position is left at the record's (scrambled) key; its data are
// read with Pos = DataPos and DbmTGetData(L - K - 2 bytes).
DbTRecord* WalkDbTRecords(DbTHandle* pDb, DbTRecord* pRec, int Continue);

// 1 when a record with exactly this key exists; the position is then at its
// data and pRec (when given) describes it.
int FindTRecord(DbTHandle* pDb, const char* pKey, DbTRecord* pRec);

// Unscrambles N bytes (one block) from the position into pDest / scrambles N
// bytes of pSrc to the position (inside the buffer only); both advance it.
void DbmTGetData(DbTHandle* pDb, char* pDest, int N);
void DbmTPutData(DbTHandle* pDb, const char* pSrc, int N);

// Copies the record's data into pBuf (which must hold it) and returns its
// length; 0 when absent.
int DbmTGetRecord(DbTHandle* pDb, const char* pKey, char* pBuf);

// As DbmTGetRecord into *ppBuf of Capacity bytes; when the data is longer, a
// new buffer of the data's length (GetMem, plus a NUL) is stored in *ppBuf.
int DbmTGetRecordV(DbTHandle* pDb, const char* pKey, char** ppBuf, int Capacity);

// The data length of the record, 0 when absent.
int DbmTGetRecordSize(DbTHandle* pDb, const char* pKey);

// Replaces or adds the record (Length > 0) and, unless DbTNoWrite, writes the
// file: 1 on success, 0 on failure (message as DbmPutRecord).
int DbmTPutRecord(DbTHandle* pDb, const char* pKey, const char* pData, int Length);

// Removes every record with this key and, unless DbTNoWrite, writes the file;
// 1 when something was removed (and written), else 0.
int DbmTDeleteRecord(DbTHandle* pDb, const char* pKey);

// Keys as DbmGetRecordList; ...S takes only keys that begin with one of the
// comma-separated prefixes in pPrefixes.
char* DbmTGetRecordList(DbTHandle* pDb, const char* pSeparator, const char* pTerminator);
char* DbmTGetRecordListS(DbTHandle* pDb, const char* pPrefixes, const char* pSeparator, const char* pTerminator);

// As DbmTPutRecord for a key the image does not hold (after DbTClear, or a
// key known to be new): appends without looking for an old record, so that
// loading n records takes time linear in n.
int DbmTAddRecord(DbTHandle* pDb, const char* pKey, const char* pData, int Length);

// Cuts every record with this key (Length > 0: whose key begins with its
// first Length bytes) out of the buffer; 1 when one was removed. The removal
// is a change like a delete: DbmTArchiveDb writes it, also onto a file that
// another writer replaced meanwhile.
int PurgeTRecord(DbTHandle* pDb, const char* pKey, int Length);

// Writes the buffer to the file (lock, temporary file, rename). When another
// writer replaced the file since the load, the handle's pending changes are
// made again on the newer contents; a handle without changes then only
// reloads. 1/0.
int DbmTArchiveDb(DbTHandle* pDb);

// Rewrites the 16-byte typed header from the record count.
void UpdateHeader(DbTHandle* pDb);

// Drops every record from the image (also of a damaged database, which may
// then be written again); the file changes at the next DbmTArchiveDb, which
// writes the image whole, whatever other writers stored meanwhile.
void DbTClear(DbTHandle* pDb);

// The reason text for a DbTHandle's ReadErr.
const char* DbmReadError(int ReadErr);

// The last refused write as reported on stderr, without "ERROR: " and the
// line feed ("Can't write to <file>: <reason>"), or "" when none was
// refused since the previous call; the call forgets it.
std::string DbmTakeWriteError();

// Scrambles / unscrambles N bytes in place (the XOR chain above).
void DbmScramble(unsigned char* p, int N);
void DbmUnscramble(unsigned char* p, int N);

// ------------------------------------------------------- record text format
// One record per line: KEY, one TAB, DATA, newline. In KEY and DATA the
// escapes \\ \t \n \r and \xHH (two hex digits) stand for bytes; every other
// byte stands for itself. Lines that start with '#' and empty lines are
// ignored. Writing escapes backslash, TAB, LF, CR, the other control bytes,
// DEL, bytes that are not part of valid UTF-8, and a '#' that starts a key.

// Appends the text form of the N bytes at p to *pOut.
void DbmTextEscape(const char* p, int N, int IsKey, std::string* pOut);

// The bytes a text form stands for: 1, or 0 with the reason in *ppWhy.
int DbmTextUnescape(std::string_view Text, std::string* pOut, const char** ppWhy);

// One line (without its newline): 1 with key and data, 0 for a comment or an
// empty line, -1 with the reason in *ppWhy.
int DbmTextParseLine(std::string_view Line, std::string* pKey, std::string* pData, const char** ppWhy);
