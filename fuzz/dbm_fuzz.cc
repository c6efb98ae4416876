// Fuzz target for the record database readers: the input is loaded as a
// database file through both layers (walk, lookups, key lists), cleared and
// refilled, taken as the newer file that deferred changes are made again on,
// and read as record text lines.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/Dbm.h"
#include "common/MemMgr.h"

static std::string FuzzDbPath() {
  char Name[64];
  snprintf(Name, sizeof Name, "/tmp/dbm_fuzz.%d.xdb", static_cast<int>(getpid()));
  return Name;
}

static void ReadDatabase(const std::string& Path) {
  DbTHandle* pDb = DbTOpen(Path.c_str(), DbTNoReload | DbTNoWrite);
  if (!pDb) return;
  std::string Keys;
  DbTRecord Rec;
  for (DbTRecord* p = WalkDbTRecords(pDb, &Rec, 0); p; p = WalkDbTRecords(pDb, &Rec, 1))
    if (Keys.size() < 4096) Keys.append(p->pKey, p->K);
  static char Buf[65536];
  for (size_t i = 0; i < Keys.size(); i += std::string_view(Keys.c_str() + i).size() + 1) {
    const char* pKey = Keys.c_str() + i;
    int Size = DbmTGetRecordSize(pDb, pKey);
    if (Size < 0 || Size > 65535) __builtin_trap();
    DbmTGetRecord(pDb, pKey, Buf);
    char* pSmall = Buf;
    int Got = DbmTGetRecordV(pDb, pKey, &pSmall, 8);
    if (pSmall != Buf) PutMem(pSmall);
    if (Got != Size) __builtin_trap();
    DbmGetRecord(Path.c_str(), pKey, Buf);
  }
  PutMem(DbmTGetRecordList(pDb, ",", ";"));
  PutMem(DbmTGetRecordListS(pDb, ",a,b", ",", ";"));
  PutMem(DbmGetRecordList(Path.c_str(), ",", ";"));
  // Changes in memory only: the image must stay walkable.
  DbmTPutRecord(pDb, "fuzz", "x", 1);
  PurgeTRecord(pDb, "fuzz", 0);
  DbTClose(pDb);
}

// Walks every record; a walk that does not end in reach of the image's size
// is a fault.
static void WalkAll(DbTHandle* pDb) {
  DbTRecord Rec;
  int Cnt = 0;
  for (DbTRecord* p = WalkDbTRecords(pDb, &Rec, 0); p; p = WalkDbTRecords(pDb, &Rec, 1))
    if (++Cnt > pDb->Size) __builtin_trap();
}

// The paths that change an image loaded from the input: a clear and refill
// (what "kvdb load" does), and changes made on an older file that are made
// again on the input when it replaces that file (what a writer does after
// another writer's update). Writes go to the input's path.
static void ChangeDatabase(const std::string& Path, const uint8_t* pData, size_t Size) {
  DbTHandle* pDb = DbTOpen(Path.c_str(), DbTNoReload | DbTNoWrite);
  if (!pDb) return;
  DbTClear(pDb);
  DbmTAddRecord(pDb, "a", "1", 1);
  DbmTPutRecord(pDb, "fuzz", "x", 1);
  WalkAll(pDb);
  DbTClose(pDb);

  unlink(Path.c_str());
  pDb = DbTOpen(Path.c_str(), DbTNoReload | DbTNoWrite);
  if (!pDb) return;
  DbmTPutRecord(pDb, "fuzz", "x", 1);
  DbmTAddRecord(pDb, "b", "2", 1);
  PurgeTRecord(pDb, "b", 0);
  DbmTDeleteRecord(pDb, "fuzz");
  PurgeTRecord(pDb, "a", 1);
  FILE* f = fopen(Path.c_str(), "wb");
  if (f) {
    fwrite(pData, 1, Size, f);
    fclose(f);
    DbmTArchiveDb(pDb);
    WalkAll(pDb);
  }
  DbTClose(pDb);
}

static void ReadText(std::string_view Text) {
  std::string Key, Data;
  const char* pWhy = nullptr;
  for (size_t Start = 0; Start < Text.size();) {
    size_t End = Text.find('\n', Start);
    if (End == std::string_view::npos) End = Text.size();
    if (DbmTextParseLine(Text.substr(Start, End - Start), &Key, &Data, &pWhy) == 1) {
      std::string Again, Back;
      DbmTextEscape(Data.data(), static_cast<int>(Data.size()), 0, &Again);
      if (!DbmTextUnescape(Again, &Back, &pWhy) || Back != Data) __builtin_trap();
    }
    Start = End + 1;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t Size) {
  static const std::string Path = FuzzDbPath();
  FILE* f = fopen(Path.c_str(), "wb");
  if (!f) return 0;
  fwrite(pData, 1, Size, f);
  fclose(f);
  ReadDatabase(Path);
  ChangeDatabase(Path, pData, Size);
  unlink(Path.c_str());
  static const std::string Lock = Path.substr(0, Path.size() - 4) + ".lock";
  unlink(Lock.c_str());
  ReadText(std::string_view(reinterpret_cast<const char*>(pData), Size));
  return 0;
}
