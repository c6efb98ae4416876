// Tests of the record database: file bytes of both formats, lookups,
// replacement, damaged files, crash safety and concurrent writers.
#include "common/Dbm.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/MainUtils.h"
#include "common/MemMgr.h"
#include "tests/TestUtil.h"

namespace {

std::string Bytes(std::initializer_list<int> Values) {
  std::string s;
  for (int v : Values) s += static_cast<char>(v);
  return s;
}

const std::string EmptyTypedHeader = std::string("TXDBAA0") + std::string(9, '\0');

// A tool directory of its own for each test.
struct DbmTest : testing::Test {
  TempDir Dir;
  char* pSavedToolPath = pToolPath;
  void SetUp() override { pToolPath = &Dir.Path[0]; }
  void TearDown() override { pToolPath = pSavedToolPath; }
  std::string DbFile(const std::string& Name) { return Dir / ("db/" + Name + ".xdb"); }
  void MakeDbFile(const std::string& Name, const std::string& Content) {
    mkdir((Dir / "db").c_str(), 0755);
    ASSERT_TRUE(WriteFile(DbFile(Name), Content));
  }
  std::string Get(DbTHandle* pDb, const char* pKey) {
    char Buf[65536];
    int n = DbmTGetRecord(pDb, pKey, Buf);
    return n ? std::string(Buf, static_cast<size_t>(n)) : "<none>";
  }
  std::string GetPlain(const char* pName, const char* pKey) {
    char Buf[65536];
    int n = DbmGetRecord(pName, pKey, Buf);
    return n ? std::string(Buf, static_cast<size_t>(n)) : "<none>";
  }
  std::string Keys(DbTHandle* pDb) {
    char* p = DbmTGetRecordList(pDb, ",", ";");
    std::string s = p ? p : "<null>";
    PutMem(p);
    return s;
  }
};

TEST(DbmScramble, XorChainBothWays) {
  const struct {
    std::string Plain, Stored;
  } Cases[] = {
      {"abc", Bytes({0x03, 0x01, 0x63})},
      {"z", "z"},
      {Bytes({0x00, 0x02, 'k', 0x00, 'v'}), Bytes({0x02, 0x69, 0x6B, 0x76, 0x76})},
  };
  for (const auto& c : Cases) {
    std::string s = c.Plain;
    DbmScramble(reinterpret_cast<unsigned char*>(&s[0]), static_cast<int>(s.size()));
    EXPECT_EQ(c.Stored, s) << c.Plain;
    DbmUnscramble(reinterpret_cast<unsigned char*>(&s[0]), static_cast<int>(s.size()));
    EXPECT_EQ(c.Plain, s);
  }
}

// The exact file bytes both layers write: big-endian lengths on any host.
TEST_F(DbmTest, GoldenBytesOfBothFormats) {
  DbTHandle* pDb = DbTOpen("t", 0);
  ASSERT_NE(nullptr, pDb);
  ASSERT_EQ(1, DbmTPutRecord(pDb, "k", "v", 1));
  EXPECT_EQ(std::string("TXDBAA1") + std::string(9, '\0') + Bytes({0x00, 0x05, 0x00, 0x02, 0x6B, 0x00, 0x76}),
            ReadFile(DbFile("t")));
  DbTClose(pDb);

  ASSERT_EQ(1, DbmPutRecord("p", "k", "v", 1));
  EXPECT_EQ(Bytes({0x00, 0x05, 0x02, 0x69, 0x6B, 0x76, 0x76}), ReadFile(DbFile("p")));

  // A 300-byte record: the length field's high byte comes first.
  std::string Big(295, 'x');
  ASSERT_EQ(1, DbmPutRecord("big", "kk", Big.data(), static_cast<int>(Big.size())));
  std::string File = ReadFile(DbFile("big"));
  ASSERT_EQ(302u, File.size());
  EXPECT_EQ(Bytes({0x01, 0x2C}), File.substr(0, 2));
}

TEST_F(DbmTest, PutReplacesAndMovesTheRecordToTheEnd) {
  DbTHandle* pDb = DbTOpen("t", 0);
  DbmTPutRecord(pDb, "a", "1", 1);
  DbmTPutRecord(pDb, "b", "2", 1);
  DbmTPutRecord(pDb, "a", "33", 2);
  EXPECT_EQ(",b,a;", Keys(pDb));
  EXPECT_EQ("33", Get(pDb, "a"));
  EXPECT_EQ(2, pDb->RecCnt);
  EXPECT_EQ(0, ReadFile(DbFile("t")).compare(0, 8, std::string("TXDBAA2") + '\0'));
  DbTClose(pDb);

  DbmPutRecord("p", "a", "1", 1);
  DbmPutRecord("p", "b", "2", 1);
  DbmPutRecord("p", "a", "33", 2);
  char* pList = DbmGetRecordList("p", " ", "\n");
  EXPECT_STREQ(" b a\n", pList);
  PutMem(pList);
  EXPECT_EQ("33", GetPlain("p", "a"));
}

TEST_F(DbmTest, KeysMatchWholly) {
  DbTHandle* pDb = DbTOpen("t", 0);
  DbmTPutRecord(pDb, "abc", "x", 1);
  DbmPutRecord("p", "abc", "x", 1);
  for (const char* k : {"ab", "abcd", "", "ABC"}) {
    EXPECT_EQ("<none>", Get(pDb, k)) << k;
    EXPECT_EQ("<none>", GetPlain("p", k)) << k;
    EXPECT_EQ(0, DbmTGetRecordSize(pDb, k)) << k;
  }
  EXPECT_EQ("x", Get(pDb, "abc"));
  DbTClose(pDb);
}

// Each layer reads the other's files and keeps their format when it writes.
TEST_F(DbmTest, LayersShareFiles) {
  DbTHandle* pTyped = DbTOpen("typed", 0);
  DbmTPutRecord(pTyped, "q1", "typed data", 10);
  DbTClose(pTyped);
  EXPECT_EQ("typed data", GetPlain("typed", "q1"));
  ASSERT_EQ(1, DbmPutRecord("typed", "q2", "via plain", 9));
  EXPECT_EQ("TXDBAA2", ReadFile(DbFile("typed")).substr(0, 7)) << "stays typed";
  pTyped = DbTOpen("typed", 0);
  EXPECT_EQ("via plain", Get(pTyped, "q2"));
  const unsigned char HostBytes[4] = {1, 2, 3, 4};
  unsigned int Word;
  memcpy(&Word, HostBytes, sizeof Word);
  const int LittleEndian = Word != 0x01020304u;
  EXPECT_EQ(LittleEndian, pTyped->flSwap) << "typed files swap on a little-endian host";
  DbTClose(pTyped);

  DbmPutRecord("plain", "k", "v", 1);
  DbTHandle* pDb = DbTOpen("plain", 0);
  EXPECT_EQ(DbTypePlain, pDb->Type);
  EXPECT_EQ(0, pDb->flSwap) << "plain files never swap";
  EXPECT_EQ("v", Get(pDb, "k"));
  ASSERT_EQ(1, DbmTPutRecord(pDb, "k2", "w", 1));
  DbTClose(pDb);
  EXPECT_EQ(Bytes({0x00, 0x05, 0x02, 0x69, 0x6B, 0x76, 0x76, 0x00, 0x06, 0x03, 0x68, 0x59, 0x32, 0x77, 0x77}),
            ReadFile(DbFile("plain")))
      << "records put through the typed layer keep the plain layout";
  EXPECT_EQ("w", GetPlain("plain", "k2"));
}

TEST_F(DbmTest, MissingAndEmptyDatabases) {
  char Buf[16];
  EXPECT_EQ(0, DbmGetRecord("none", "k", Buf));
  EXPECT_EQ(nullptr, DbmGetRecordList("none", ",", ""));
  EXPECT_EQ(0, DbmDeleteRecord("none", "k"));
  EXPECT_FALSE(FileExists(DbFile("none"))) << "reads create nothing";
  DbTHandle* pDb = DbTOpen("none", 0);
  EXPECT_EQ(nullptr, pDb->pBuf);
  EXPECT_EQ("<null>", Keys(pDb));
  EXPECT_EQ(0, DbmTDeleteRecord(pDb, "k"));
  DbTClose(pDb);

  MakeDbFile("empty", "");
  EXPECT_EQ(nullptr, DbmGetRecordList("empty", ",", "")) << "no record: null, not the terminator";
  pDb = DbTOpen("empty", 0);
  EXPECT_EQ(DbTypeNew, pDb->Type);
  EXPECT_EQ(16, pDb->Size);
  DbmTPutRecord(pDb, "k", "v", 1);
  EXPECT_EQ(DbTypeTyped, pDb->Type);
  DbTClose(pDb);
  EXPECT_EQ("v", GetPlain("empty", "k"));
}

TEST_F(DbmTest, DeleteRemovesEveryRecordOfTheKey) {
  // Two records with the same key, as an old writer could leave them.
  DbTHandle* pDb = DbTOpen("t", DbTNoWrite);
  DbmTPutRecord(pDb, "a", "1", 1);
  DbmTPutRecord(pDb, "b", "2", 1);
  ASSERT_EQ(1, DbmTArchiveDb(pDb));
  DbTClose(pDb);
  std::string File = ReadFile(DbFile("t"));
  std::string RecA = File.substr(16, 7);
  WriteFile(DbFile("t"), File + RecA);
  EXPECT_EQ(1, DbmDeleteRecord("t", "a"));
  char* pList = DbmGetRecordList("t", ",", "");
  EXPECT_STREQ(",b", pList);
  PutMem(pList);
  EXPECT_EQ(1, DbmDeleteRecord("t", "zz")) << "an absent key is no failure";
  pDb = DbTOpen("t", 0);
  EXPECT_EQ(1, DbmTDeleteRecord(pDb, "b"));
  EXPECT_EQ(0, DbmTDeleteRecord(pDb, "b"));
  EXPECT_EQ(EmptyTypedHeader, ReadFile(DbFile("t")));
  DbTClose(pDb);
}

TEST_F(DbmTest, LookupsOfTheTypedLayer) {
  DbTHandle* pDb = DbTOpen("u", 0);
  std::string Long(3000, 'L');
  DbmTPutRecord(pDb, "u1", "short", 6);
  DbmTPutRecord(pDb, "g1", Long.c_str(), static_cast<int>(Long.size()) + 1);
  DbmTPutRecord(pDb, "x1", "other", 6);
  char Small[16];
  char* pBuf = Small;
  EXPECT_EQ(6, DbmTGetRecordV(pDb, "u1", &pBuf, sizeof Small));
  EXPECT_EQ(Small, pBuf);
  EXPECT_EQ(3001, DbmTGetRecordV(pDb, "g1", &pBuf, sizeof Small));
  ASSERT_NE(Small, pBuf) << "a longer record gets a buffer of its own";
  EXPECT_EQ(Long, pBuf);
  PutMem(pBuf);
  EXPECT_EQ(3001, DbmTGetRecordSize(pDb, "g1"));
  char* pList = DbmTGetRecordListS(pDb, ",u,g", ",", "");
  EXPECT_STREQ(",u1,g1", pList);
  PutMem(pList);
  DbTRecord Rec;
  ASSERT_EQ(1, FindTRecord(pDb, "x1", &Rec));
  EXPECT_EQ(3, Rec.K);
  EXPECT_EQ(2 + 3 + 6, Rec.L);
  char Data[8];
  DbmTGetData(pDb, Data, 6);
  EXPECT_STREQ("other", Data);
  DbTClose(pDb);
}

// Lookups go through a key index made on the first lookup; every change of
// the image must leave them answering as a walk of the records does (the
// first record of a key wins). Each step runs on a handle that has just
// looked up every key, so a stale index would show.
TEST_F(DbmTest, KeyIndexFollowsEveryChange) {
  auto Walked = [](DbTHandle* pDb, const char* pKey) -> std::string {
    DbTRecord Rec;
    for (DbTRecord* p = WalkDbTRecords(pDb, &Rec, 0); p; p = WalkDbTRecords(pDb, &Rec, 1)) {
      if (strcmp(p->pKey, pKey) != 0) continue;
      char Buf[65536];
      int n = p->L - p->K - 2;
      pDb->Pos = p->DataPos;
      DbmTGetData(pDb, Buf, n);
      return std::string(Buf, static_cast<size_t>(n));
    }
    return "<none>";
  };
  const char* const Probe[] = {"a", "b", "c", "q", "ab", "d", "e", "k0", "k57", "k199", "missing"};
  struct Step {
    const char* pWhat;
    bool TypedOnly;
    void (*Do)(DbTHandle* pDb, DbTHandle* pOther);
  };
  const Step Steps[] = {
      {"put a new key", false, [](DbTHandle* p, DbTHandle*) { DbmTPutRecord(p, "a", "1", 1); }},
      {"put another", false, [](DbTHandle* p, DbTHandle*) { DbmTPutRecord(p, "b", "2", 1); }},
      {"add a key held already", false, [](DbTHandle* p, DbTHandle*) { DbmTAddRecord(p, "a", "dup", 3); }},
      {"replace it", false, [](DbTHandle* p, DbTHandle*) { DbmTPutRecord(p, "a", "3", 1); }},
      {"delete", false, [](DbTHandle* p, DbTHandle*) { DbmTDeleteRecord(p, "b"); }},
      {"put a longer key", false, [](DbTHandle* p, DbTHandle*) { DbmTPutRecord(p, "ab", "4", 1); }},
      {"purge a prefix", false, [](DbTHandle* p, DbTHandle*) { PurgeTRecord(p, "a", 1); }},
      {"put c", false, [](DbTHandle* p, DbTHandle*) { DbmTPutRecord(p, "c", "5", 1); }},
      {"rewrite a key in place", true,
       [](DbTHandle* p, DbTHandle*) {
         DbTRecord Rec;
         ASSERT_NE(nullptr, WalkDbTRecords(p, &Rec, 0));
         DbmTPutData(p, "q", 1);
       }},
      {"another writer replaces the file", false,
       [](DbTHandle*, DbTHandle* pOther) {
         DbTUpDate(pOther);
         DbmTPutRecord(pOther, "d", "6", 1);
       }},
      {"many adds grow the index", false,
       [](DbTHandle* p, DbTHandle*) {
         for (int i = 0; i < 200; i++) {
           std::string Key = "k" + std::to_string(i);
           DbmTAddRecord(p, Key.c_str(), Key.c_str(), static_cast<int>(Key.size()));
         }
       }},
      {"clear", false, [](DbTHandle* p, DbTHandle*) { DbTClear(p); }},
      {"add after the clear", false, [](DbTHandle* p, DbTHandle*) { DbmTAddRecord(p, "e", "7", 1); }},
  };
  for (bool Plain : {false, true}) {
    std::string Name = Plain ? "ixp" : "ixt";
    if (Plain) {
      ASSERT_EQ(1, DbmPutRecord(Name.c_str(), "seed", "0", 1));
    }
    DbTHandle* pDb = DbTOpen(Name.c_str(), 0);
    DbTHandle* pOther = DbTOpen(Name.c_str(), 0);
    for (const Step& S : Steps) {
      if (S.TypedOnly && Plain) continue;
      S.Do(pDb, pOther);
      for (const char* pKey : Probe) {
        std::string Got = Get(pDb, pKey);
        EXPECT_EQ(Walked(pDb, pKey), Got) << S.pWhat << ", key " << pKey << (Plain ? ", plain" : ", typed");
      }
    }
    EXPECT_EQ(Plain ? DbTypePlain : DbTypeTyped, pDb->Type);
    DbTClose(pDb);
    DbTClose(pOther);
  }
}

TEST_F(DbmTest, LimitsOfRecordAndKey) {
  std::string Data(65531, 'd');  // L = 2 + 2 + 65531 = 65535
  ASSERT_EQ(1, DbmPutRecord("t", "k", Data.data(), static_cast<int>(Data.size())));
  EXPECT_EQ(Data, GetPlain("t", "k"));
  std::string Before = ReadFile(DbFile("t"));
  Data += 'd';
  CaptureStderr Err;
  DbmTakeWriteError();
  EXPECT_EQ(0, DbmPutRecord("t", "k", Data.data(), static_cast<int>(Data.size())));
  // The refusal is kept for a dialog to show, once.
  EXPECT_EQ("Can't write to " + DbFile("t") + ": the record is longer than 65535 bytes", DbmTakeWriteError());
  EXPECT_EQ("", DbmTakeWriteError());
  std::string LongKey(4096, 'k');
  DbTHandle* pDb = DbTOpen("t", 0);
  EXPECT_EQ(0, DbmTPutRecord(pDb, LongKey.c_str(), "v", 1));
  EXPECT_EQ(0, DbmTPutRecord(pDb, "k", Data.data(), static_cast<int>(Data.size())));
  EXPECT_EQ(Data.substr(1), Get(pDb, "k")) << "the failed put leaves the old record";
  DbTClose(pDb);
  std::string Text = Err.Text();
  EXPECT_NE(std::string::npos,
            Text.find("ERROR: Can't write to " + DbFile("t") + ": the record is longer than 65535 bytes\n"))
      << Text;
  EXPECT_NE(std::string::npos, Text.find("the key is longer than 4095 characters")) << Text;
  EXPECT_EQ(Before, ReadFile(DbFile("t")));
}

// Damaged and truncated files: the records before the damage are read, no
// update writes the file back (it would lose the rest), nothing crashes.
TEST_F(DbmTest, DamagedFilesAreReadButNeverWrittenBack) {
  const std::string GoodTyped = std::string("TXDBAA1") + std::string(9, '\0') + Bytes({0, 5, 0, 2, 'k', 0, 'v'});
  const std::string GoodPlain = Bytes({0x00, 0x05, 0x02, 0x69, 0x6B, 0x76, 0x76});
  const struct {
    const char* What;
    std::string Content;
    int GoodRecords;
  } Cases[] = {
      {"typed header cut short", "TXDBAA1", 0},
      {"typed record runs past the end", GoodTyped + Bytes({0, 9, 0, 2, 'x', 0, 'y'}), 1},
      {"typed length field cut in half", GoodTyped + Bytes({0}), 1},
      {"typed K larger than L allows", GoodTyped + Bytes({0, 5, 0, 4, 'x', 0, 'y'}), 1},
      {"typed K zero", GoodTyped + Bytes({0, 3, 0, 0, 'x'}), 1},
      {"typed key without its NUL", GoodTyped + Bytes({0, 5, 0, 2, 'x', 'y', 'z'}), 1},
      {"typed L below the smallest record", GoodTyped + Bytes({0, 2, 0, 1}), 1},
      {"plain record runs past the end", GoodPlain + Bytes({0xFF, 0xFF, 1, 2, 3}), 1},
      {"plain K larger than L allows", GoodPlain + Bytes({0x00, 0x04, 0x00, 0x09, 0x61, 0x00}), 1},
      {"plain single byte", Bytes({0x07}), 0},
  };
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.What);
    MakeDbFile("bad", c.Content);
    DbTHandle* pDb = DbTOpen("bad", 0);
    ASSERT_NE(nullptr, pDb);
    EXPECT_EQ(1, pDb->flDamaged);
    EXPECT_EQ(c.GoodRecords, pDb->RecCnt);
    EXPECT_EQ(c.GoodRecords ? "v" : "<none>", Get(pDb, "k"));
    EXPECT_EQ(c.GoodRecords ? "v" : "<none>", GetPlain("bad", "k"));
    CaptureStderr Err;
    EXPECT_EQ(0, DbmTPutRecord(pDb, "n", "1", 1));
    EXPECT_EQ(0, DbmTDeleteRecord(pDb, "k"));
    EXPECT_EQ(0, DbmPutRecord("bad", "n", "1", 1));
    EXPECT_EQ(0, DbmDeleteRecord("bad", "k"));
    EXPECT_EQ(0, DbmTArchiveDb(pDb));
    std::string Text = Err.Text();
    EXPECT_EQ(0u, Text.find("ERROR: Can't write to " + DbFile("bad") + ": the database is damaged at byte ")) << Text;
    EXPECT_EQ(c.Content, ReadFile(DbFile("bad"))) << "the file stays as it was";
    DbTClose(pDb);
  }
}

// Every truncation of a good file loads without a crash and keeps the
// records that are whole.
TEST_F(DbmTest, EveryTruncationLoads) {
  DbTHandle* pDb = DbTOpen("t", 0);
  for (const char* k : {"one", "two", "three"}) DbmTPutRecord(pDb, k, k, 4);
  DbTClose(pDb);
  DbmPutRecord("p", "one", "1", 1);
  DbmPutRecord("p", "two", "2", 1);
  for (const char* Name : {"t", "p"}) {
    std::string Full = ReadFile(DbFile(Name));
    for (size_t n = 1; n < Full.size(); n++) {
      MakeDbFile("cut", Full.substr(0, n));
      pDb = DbTOpen("cut", 0);
      char* pList = DbmTGetRecordList(pDb, ",", "");
      std::string Keys = pList ? pList : "";
      PutMem(pList);
      EXPECT_EQ(0u, std::string(Name[0] == 't' ? ",one,two,three" : ",one,two").find(Keys)) << Name << " cut at " << n;
      DbTClose(pDb);
    }
  }
}

// Handles see other writers' changes unless told not to reload, and an
// update always goes onto the newest file.
TEST_F(DbmTest, ReloadAndUpdatesOfStaleHandles) {
  DbTHandle* pA = DbTOpen("t", 0);
  DbTHandle* pStale = DbTOpen("t", DbTNoReload);
  DbmTPutRecord(pA, "a", "1", 1);
  DbTHandle* pB = DbTOpen("t", 0);
  DbmTPutRecord(pB, "b", "2", 1);
  EXPECT_EQ("2", Get(pA, "b")) << "reloaded after the other handle's write";
  EXPECT_EQ("<none>", Get(pStale, "b")) << "DbTNoReload keeps the old contents";
  ASSERT_EQ(1, DbmTPutRecord(pStale, "c", "3", 1));
  EXPECT_EQ(",a,b,c;", Keys(pB)) << "the stale handle's put kept the others' records";
  DbTClose(pA);
  DbTClose(pB);
  DbTClose(pStale);
}

// Handles that defer their writes: each archive makes its own changes on the
// newest file, so neither writer's records are lost, and an archive without
// changes never puts old contents back.
TEST_F(DbmTest, DeferredWritersKeepEachOthersChanges) {
  DbTHandle* pSetup = DbTOpen("pb", 0);
  DbmTPutRecord(pSetup, "gone", "1", 1);
  DbmTPutRecord(pSetup, "kept", "2", 1);
  DbTHandle* pA = DbTOpen("pb", DbTNoWrite);
  DbTHandle* pB = DbTOpen("pb", DbTNoWrite | DbTNoReload);
  DbmTPutRecord(pA, "a", "A", 1);
  DbmTDeleteRecord(pA, "gone");
  DbmTPutRecord(pB, "b", "B", 1);
  DbmTPutRecord(pB, "kept", "22", 2);
  ASSERT_EQ(1, DbmTArchiveDb(pA));
  ASSERT_EQ(1, DbmTArchiveDb(pB));
  EXPECT_EQ(",a,b,kept;", Keys(pSetup));
  EXPECT_EQ("22", Get(pSetup, "kept"));
  EXPECT_EQ("<none>", Get(pSetup, "gone"));

  // pSetup has no changes of its own: archiving it only takes the file.
  DbmTPutRecord(pA, "late", "L", 1);
  ASSERT_EQ(1, DbmTArchiveDb(pA));
  DbTHandle* pIdle = DbTOpen("pb", DbTNoReload);
  DbTHandle* pOther = DbTOpen("pb", 0);
  DbmTPutRecord(pOther, "newer", "N", 1);
  ASSERT_EQ(1, DbmTArchiveDb(pIdle));
  EXPECT_EQ(",a,b,kept,late,newer;", Keys(pOther));

  // A cleared image replays as a clear: only what came after it stays.
  DbTClear(pB);
  DbmTPutRecord(pB, "only", "O", 1);
  DbmTPutRecord(pOther, "lost", "X", 1);
  ASSERT_EQ(1, DbmTArchiveDb(pB));
  EXPECT_EQ(",only;", Keys(pOther));
  for (DbTHandle* p : {pSetup, pA, pB, pIdle, pOther}) DbTClose(p);
}

TEST_F(DbmTest, DeferredWritesAndPaths) {
  DbTHandle* pDb = DbTOpen("sub/dir/t", DbTNoWrite);
  DbmTPutRecord(pDb, "k", "v", 1);
  EXPECT_FALSE(FileExists(DbFile("sub/dir/t"))) << "nothing written before the archive";
  mode_t Old = umask(022);
  ASSERT_EQ(1, DbmTArchiveDb(pDb));
  umask(Old);
  DbTClose(pDb);
  struct stat St;
  ASSERT_EQ(0, stat((Dir / "db/sub/dir").c_str(), &St));
  EXPECT_EQ(0755u, St.st_mode & 0777);
  ASSERT_EQ(0, stat(DbFile("sub/dir/t").c_str(), &St));
  EXPECT_EQ(0644u, St.st_mode & 0777);
  std::vector<std::string> Names;
  if (DIR* d = opendir((Dir / "db/sub/dir").c_str())) {
    while (struct dirent* e = readdir(d))
      if (e->d_name[0] != '.') Names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(Names.begin(), Names.end());
  EXPECT_EQ((std::vector<std::string>{"t.lock", "t.xdb"}), Names) << "no temporary file left";

  // Absolute paths: ".xdb" is added only when the last part has no dot.
  std::string Abs = Dir / "abs";
  pDb = DbTOpen(Abs.c_str(), 0);
  DbmTPutRecord(pDb, "k", "v", 1);
  DbTClose(pDb);
  EXPECT_TRUE(FileExists(Abs + ".xdb"));
  std::string Dotted = Dir / "x.db";
  pDb = DbTOpen(Dotted.c_str(), 0);
  DbmTPutRecord(pDb, "k", "v", 1);
  DbTClose(pDb);
  EXPECT_TRUE(FileExists(Dotted));
  EXPECT_EQ(nullptr, DbTOpen(nullptr, 0));
}

// A writer killed at any moment leaves a whole database: the old one or the
// new one, never a mixture or a cut file.
TEST_F(DbmTest, KilledWriterLeavesAWholeDatabase) {
  std::string Pad(2000, 'p');
  for (int Round = 0; Round < 8; Round++) {
    pid_t Child = fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      for (int i = 0;; i++) {
        std::string Key = "k" + std::to_string(i % 50);
        DbmPutRecord("crash", Key.c_str(), Pad.data(), static_cast<int>(Pad.size()) - i % 100);
      }
    }
    for (int Wait = 0; Wait < 500 && !FileExists(DbFile("crash")); Wait++) usleep(10000);
    usleep(5000 + Round * 7000);
    kill(Child, SIGKILL);
    int Status;
    waitpid(Child, &Status, 0);
    DbTHandle* pDb = DbTOpen("crash", 0);
    ASSERT_NE(nullptr, pDb->pBuf) << "round " << Round;
    EXPECT_EQ(0, pDb->flDamaged) << "round " << Round;
    EXPECT_GT(pDb->RecCnt, 0);
    DbTClose(pDb);
  }
}

// Writers in separate processes at the same time: every record of each
// arrives (updates are serialised and re-read the file under the lock).
TEST_F(DbmTest, ConcurrentWritersLoseNothing) {
  const int PerWriter = 40;
  pid_t Writers[2];
  for (int w = 0; w < 2; w++) {
    Writers[w] = fork();
    ASSERT_GE(Writers[w], 0);
    if (Writers[w] == 0) {
      DbTHandle* pDb = DbTOpen("both", w ? DbTNoReload : 0);
      for (int i = 0; i < PerWriter; i++) {
        std::string Key = "w" + std::to_string(w) + "_" + std::to_string(i);
        int Ok = w ? DbmTPutRecord(pDb, Key.c_str(), "x", 1) : DbmPutRecord("both", Key.c_str(), "x", 1);
        if (!Ok) _exit(1);
      }
      _exit(0);
    }
  }
  for (pid_t Pid : Writers) {
    int Status;
    waitpid(Pid, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  }
  DbTHandle* pDb = DbTOpen("both", 0);
  EXPECT_EQ(0, pDb->flDamaged);
  EXPECT_EQ(2 * PerWriter, pDb->RecCnt);
  for (int w = 0; w < 2; w++)
    for (int i = 0; i < PerWriter; i++) {
      std::string Key = "w" + std::to_string(w) + "_" + std::to_string(i);
      EXPECT_EQ("x", Get(pDb, Key.c_str())) << Key;
    }
  DbTClose(pDb);
}

// Clearing the image of a file too short for its typed header (what
// "kvdb load" does first) makes a whole header in a buffer that holds it.
TEST_F(DbmTest, ClearOfAFileShorterThanItsHeader) {
  const std::string Golden = std::string("TXDBAA1") + std::string(9, '\0') + Bytes({0, 5, 0, 2, 'k', 0, 'v'});
  for (size_t n = 5; n < 16; n++) {
    SCOPED_TRACE(n);
    MakeDbFile("short", Golden.substr(0, n));
    DbTHandle* pDb = DbTOpen("short", DbTNoReload | DbTNoWrite);
    ASSERT_NE(nullptr, pDb);
    DbTClear(pDb);
    ASSERT_EQ(1, DbmTPutRecord(pDb, "k", "v", 1));
    ASSERT_EQ(1, DbmTArchiveDb(pDb));
    EXPECT_EQ(Golden, ReadFile(DbFile("short")));
    DbTClose(pDb);
  }
}

// Runs Check as a user who is not the files' owner (as root: in a child
// as "nobody"); its result, 0 for success.
static int AsOtherUser(int (*Check)(const std::string&), const std::string& Arg) {
  if (geteuid() != 0) return Check(Arg);
  pid_t Child = fork();
  if (Child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(Check(Arg));
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 101;
}

// The checks on a database the process may not read; a number per failure.
static int UpdatesOfAnUnreadableDatabase(const std::string& File) {
  CaptureStderr Err;
  DbTHandle* pDb = DbTOpen("locked", 0);
  if (!pDb || pDb->ReadErr != EACCES) return 1;
  if (DbmTGetRecordSize(pDb, "old") != 0) return 2;
  if (DbmTPutRecord(pDb, "new", "1", 1) != 0) return 3;
  if (DbmPutRecord("locked", "new", "1", 1) != 0) return 4;
  if (DbmDeleteRecord("locked", "old") != 0) return 5;
  DbTHandle* pLoad = DbTOpen("locked", DbTNoReload | DbTNoWrite);
  DbTClear(pLoad);
  DbmTPutRecord(pLoad, "new", "1", 1);
  if (DbmTArchiveDb(pLoad) != 0) return 6;
  std::string Text = Err.Text();
  std::string Want = "ERROR: Can't read " + File + ": Permission denied\n";
  if (Text.compare(0, Want.size(), Want) != 0) return 7;
  if (Text.find("ERROR: Can't write to " + File + ": it could not be read (Permission denied) and is left as it is") ==
      std::string::npos)
    return 8;
  return 0;
}

// A database that exists but cannot be read is reported at once with its
// path and reason, and no update replaces it (it would lose every record).
TEST_F(DbmTest, UnreadableDatabaseIsNeverReplaced) {
  MakeDbFile("locked", "");
  DbTHandle* pSetup = DbTOpen("locked", 0);
  DbmTPutRecord(pSetup, "old", "kept", 4);
  DbTClose(pSetup);
  const std::string Before = ReadFile(DbFile("locked"));
  // Another user may write the directory but not read the file.
  chmod(Dir.Path.c_str(), 0755);
  chmod((Dir / "db").c_str(), 0777);
  chmod(DbFile("locked").c_str(), 0);
  time_t Start = time(nullptr);
  EXPECT_EQ(0, AsOtherUser(UpdatesOfAnUnreadableDatabase, DbFile("locked")));
  EXPECT_LT(time(nullptr) - Start, 5) << "no retries for a file that cannot be read";
  chmod(DbFile("locked").c_str(), 0644);
  EXPECT_EQ(Before, ReadFile(DbFile("locked")));
}

// A removal with PurgeTRecord is a change like a delete: it is written, also
// onto a file that another writer replaced after the handle loaded it.
TEST_F(DbmTest, PurgeIsReplayedOntoANewerFile) {
  DbTHandle* pOther = DbTOpen("que", 0);
  for (const char* k : {"q", "q *p1", "q *p2", "keep"}) DbmTPutRecord(pOther, k, "1", 1);
  DbTHandle* pDeferred = DbTOpen("que", DbTNoReload | DbTNoWrite);
  DbTHandle* pDirect = DbTOpen("que", 0);
  EXPECT_EQ(1, PurgeTRecord(pDeferred, "q", 0));
  EXPECT_EQ(1, PurgeTRecord(pDeferred, "q *", 3));
  DbmTPutRecord(pOther, "newer", "2", 1);
  ASSERT_EQ(1, DbmTArchiveDb(pDeferred));
  EXPECT_EQ(",keep,newer;", Keys(pOther));

  // A handle that writes at once keeps its purge until its next write.
  EXPECT_EQ(1, PurgeTRecord(pDirect, "keep", 0));
  DbmTPutRecord(pOther, "third", "3", 1);
  ASSERT_EQ(1, DbmTPutRecord(pDirect, "mine", "4", 1));
  EXPECT_EQ(",newer,third,mine;", Keys(pOther));
  for (DbTHandle* p : {pOther, pDeferred, pDirect}) DbTClose(p);
}

// Temporary files of writers killed during an update go at the next write;
// other files stay.
TEST_F(DbmTest, StaleTemporariesOfDeadWritersGo) {
  DbmPutRecord("t", "k", "v", 1);
  for (const char* Name : {"t.xdb_new.Ab3xZ9", "t.xdb_new.000000", "t.xdb_new.toolong1", "u.xdb_new.Ab3xZ9"})
    WriteFile(Dir / ("db/" + std::string(Name)), "junk");
  ASSERT_EQ(0, mkdir((Dir / "db/t.xdb_new.dir123").c_str(), 0755));
  DbTHandle* pDb = DbTOpen("t", DbTNoWrite);
  DbmTPutRecord(pDb, "k2", "v", 1);
  EXPECT_TRUE(FileExists(Dir / "db/t.xdb_new.Ab3xZ9")) << "nothing removed before the write";
  ASSERT_EQ(1, DbmTArchiveDb(pDb));
  DbTClose(pDb);
  EXPECT_FALSE(FileExists(Dir / "db/t.xdb_new.Ab3xZ9"));
  EXPECT_FALSE(FileExists(Dir / "db/t.xdb_new.000000"));
  for (const char* Kept : {"t.xdb_new.toolong1", "u.xdb_new.Ab3xZ9", "t.xdb_new.dir123"})
    EXPECT_TRUE(FileExists(Dir / ("db/" + std::string(Kept)))) << Kept;
}

// Adding records without a lookup: after a clear the image replaces the
// file whole; without one, an add made again on a newer file replaces that
// file's record of the key.
TEST_F(DbmTest, AddedRecordsAndTheirReplay) {
  DbTHandle* pOther = DbTOpen("t", 0);
  DbmTPutRecord(pOther, "old", "1", 1);
  DbTHandle* pLoad = DbTOpen("t", DbTNoReload | DbTNoWrite);
  DbTClear(pLoad);
  for (const char* k : {"a", "b", "c"}) ASSERT_EQ(1, DbmTAddRecord(pLoad, k, k, 1));
  DbmTPutRecord(pOther, "meanwhile", "2", 1);
  ASSERT_EQ(1, DbmTArchiveDb(pLoad));
  EXPECT_EQ(",a,b,c;", Keys(pOther));

  DbTHandle* pAdd = DbTOpen("t", DbTNoReload | DbTNoWrite);
  ASSERT_EQ(1, DbmTAddRecord(pAdd, "d", "D", 1));
  DbmTPutRecord(pOther, "d", "x", 1);
  ASSERT_EQ(1, DbmTArchiveDb(pAdd));
  EXPECT_EQ(",a,b,c,d;", Keys(pOther));
  EXPECT_EQ("D", Get(pOther, "d"));
  for (DbTHandle* p : {pOther, pLoad, pAdd}) DbTClose(p);
}

// A database name that is a symbolic link stands for the real file: it is
// read, locked and replaced there, and the link stays. Links that lead
// nowhere and lock files that are links are refused; nothing is created
// through them.
TEST_F(DbmTest, SymbolicLinks) {
  mkdir((Dir / "db").c_str(), 0755);
  mkdir((Dir / "real").c_str(), 0755);
  DbTHandle* pReal = DbTOpen((Dir / "real/x.xdb").c_str(), 0);
  DbmTPutRecord(pReal, "r", "1", 1);
  ASSERT_EQ(0, symlink("../real/x.xdb", DbFile("link").c_str()));
  DbTHandle* pLink = DbTOpen("link", 0);
  EXPECT_EQ("1", Get(pLink, "r"));
  ASSERT_EQ(1, DbmTPutRecord(pLink, "l", "2", 1));
  ASSERT_EQ(1, DbmPutRecord("link", "p", "3", 1));
  struct stat St;
  ASSERT_EQ(0, lstat(DbFile("link").c_str(), &St));
  EXPECT_TRUE(S_ISLNK(St.st_mode)) << "the link was replaced by a file";
  EXPECT_EQ(",r,l,p;", Keys(pReal));
  EXPECT_TRUE(FileExists(Dir / "real/x.lock"));
  EXPECT_FALSE(FileExists(Dir / "db/link.lock")) << "both names lock the real file";
  DbTClose(pLink);
  DbTClose(pReal);

  ASSERT_EQ(0, symlink("../real/missing.xdb", DbFile("dangling").c_str()));
  ASSERT_EQ(0, symlink("../real/target", (Dir / "db/locklink.lock").c_str()));
  const struct {
    const char* Name;
    const char* Why;
  } Refused[] = {
      {"dangling", "a symbolic link that leads to no file"},
      {"locklink", "the lock file "},
  };
  for (const auto& c : Refused) {
    SCOPED_TRACE(c.Name);
    CaptureStderr Err;
    DbTHandle* pDb = DbTOpen(c.Name, 0);
    EXPECT_EQ(0, DbmTPutRecord(pDb, "k", "v", 1));
    EXPECT_EQ(0, DbmPutRecord(c.Name, "k", "v", 1));
    DbTClose(pDb);
    EXPECT_NE(std::string::npos, Err.Text().find(c.Why)) << Err.Text();
  }
  EXPECT_FALSE(FileExists(Dir / "real/missing.xdb"));
  EXPECT_FALSE(FileExists(Dir / "real/target"));
  EXPECT_FALSE(FileExists(Dir / "db/locklink.xdb"));
  ASSERT_EQ(0, lstat(DbFile("dangling").c_str(), &St));
  EXPECT_TRUE(S_ISLNK(St.st_mode));
}

// Anything but a regular file in place of a database (a FIFO, also behind a
// link, a directory) is refused before it is read, without waiting on it,
// and is never replaced.
TEST_F(DbmTest, OnlyRegularFilesAreRead) {
  mkdir((Dir / "db").c_str(), 0755);
  ASSERT_EQ(0, mkfifo(DbFile("fifo").c_str(), 0644));
  ASSERT_EQ(0, mkfifo((Dir / "fifo2").c_str(), 0644));
  ASSERT_EQ(0, symlink((Dir / "fifo2").c_str(), DbFile("tofifo").c_str()));
  ASSERT_EQ(0, mkdir(DbFile("dir").c_str(), 0755));
  alarm(20);  // a reader that waits on a FIFO ends the test here
  for (const char* Name : {"fifo", "tofifo", "dir"}) {
    SCOPED_TRACE(Name);
    CaptureStderr Err;
    DbTHandle* pDb = DbTOpen(Name, 0);
    ASSERT_NE(nullptr, pDb);
    EXPECT_EQ(nullptr, pDb->pBuf);
    EXPECT_EQ(0, DbmTPutRecord(pDb, "k", "v", 1));
    DbTClear(pDb);
    EXPECT_EQ(0, DbmTArchiveDb(pDb));
    EXPECT_EQ(0, DbmPutRecord(Name, "k", "v", 1));
    EXPECT_EQ(nullptr, DbmGetRecordList(Name, ",", ";"));
    std::string Path = pDb->pPath;
    DbTClose(pDb);
    std::string Text = Err.Text();
    EXPECT_EQ(0u, Text.find("ERROR: Can't read " + Path + ": not a regular file\n")) << Text;
    struct stat St;
    ASSERT_EQ(0, stat(Path.c_str(), &St));
    EXPECT_FALSE(S_ISREG(St.st_mode)) << "replaced by a file";
  }
  alarm(0);
}

// A handle that writes at once drops a change whose write failed (here: the
// file size limit) and takes the file again, instead of keeping the change
// in memory for a later write.
TEST_F(DbmTest, FailedWriteIsDropped) {
  DbTHandle* pDb = DbTOpen("t", 0);
  ASSERT_EQ(1, DbmTPutRecord(pDb, "old", "1", 1));
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit Saved;
  getrlimit(RLIMIT_FSIZE, &Saved);
  struct rlimit Small = Saved;
  Small.rlim_cur = 150;  // room for the message, not for the file
  setrlimit(RLIMIT_FSIZE, &Small);
  std::string Big(300, 'b');
  CaptureStderr Err;
  EXPECT_EQ(0, DbmTPutRecord(pDb, "big", Big.data(), static_cast<int>(Big.size())));
  EXPECT_EQ(0u, Err.Text().find("ERROR: Can't write to " + DbFile("t") + ": File too large"));
  setrlimit(RLIMIT_FSIZE, &Saved);
  EXPECT_EQ(",old;", Keys(pDb));
  DbTHandle* pOther = DbTOpen("t", 0);
  ASSERT_EQ(1, DbmTPutRecord(pOther, "other", "2", 1));
  EXPECT_EQ(",old,other;", Keys(pDb));
  ASSERT_EQ(1, DbmTPutRecord(pDb, "mine", "3", 1));
  EXPECT_EQ(",old,other,mine;", Keys(pOther)) << "the failed put is not written later";
  DbTClose(pOther);
  DbTClose(pDb);
}

TEST(DbmTextEscape, EveryByteRoundTrips) {
  std::string All;
  for (int c = 0; c < 256; c++) All += static_cast<char>(c);
  All += "é€😀";
  for (int IsKey : {0, 1}) {
    std::string Text;
    DbmTextEscape(All.data(), static_cast<int>(All.size()), IsKey, &Text);
    EXPECT_EQ(std::string::npos, Text.find_first_of("\t\n\r")) << "one line, one TAB";
    std::string Back;
    const char* pWhy = nullptr;
    ASSERT_EQ(1, DbmTextUnescape(Text, &Back, &pWhy)) << pWhy;
    EXPECT_EQ(All, Back);
  }
}

TEST(DbmTextEscape, ReadableForms) {
  const struct {
    std::string In;
    int IsKey;
    const char* Want;
  } Cases[] = {
      {"a\tb\nc\rd\\e", 0, "a\\tb\\nc\\rd\\\\e"},
      {Bytes({0, 1, 0x7F, 0xFF}), 0, "\\x00\\x01\\x7F\\xFF"},
      {"Größe €", 0, "Größe €"},
      {Bytes({0xC3}), 0, "\\xC3"},             // a cut UTF-8 sequence
      {Bytes({0xC0, 0xAF}), 0, "\\xC0\\xAF"},  // an overlong form
      {"#x", 1, "\\x23x"},
      {"#x", 0, "#x"},
      {"a#", 1, "a#"},
  };
  for (const auto& c : Cases) {
    std::string Text;
    DbmTextEscape(c.In.data(), static_cast<int>(c.In.size()), c.IsKey, &Text);
    EXPECT_EQ(c.Want, Text);
  }
}

TEST(DbmTextParseLine, RecordsCommentsAndErrors) {
  const struct {
    const char* Line;
    int Want;
    const char* Key;
    std::string Data;
    const char* Why;
  } Cases[] = {
      {"30_1\tHello %s", 1, "30_1", "Hello %s", nullptr},
      {"k\ta\tb", 1, "k", "a\tb", nullptr},
      {"k\t", 1, "k", "", nullptr},
      {"\tv", 1, "", "v", nullptr},
      {"k\\tx\t\\x41\\\\", 1, "k\tx", "A\\", nullptr},
      {"# comment\twith tab", 0, "", "", nullptr},
      {"", 0, "", "", nullptr},
      {"no tab here", -1, "", "", "no TAB between key and data"},
      {"k\tbad \\q", -1, "", "", "unknown escape (use \\\\ for a backslash)"},
      {"k\tend\\", -1, "", "", "a backslash ends the text"},
      {"k\t\\x4", -1, "", "", "\\x needs two hex digits"},
      {"k\t\\xZZ", -1, "", "", "\\x needs two hex digits"},
      {"a\\x00b\tv", -1, "", "", "a key cannot hold a NUL byte"},
  };
  for (const auto& c : Cases) {
    std::string Key, Data;
    const char* pWhy = nullptr;
    int Got = DbmTextParseLine(c.Line, &Key, &Data, &pWhy);
    EXPECT_EQ(c.Want, Got) << c.Line;
    if (Got == 1) {
      EXPECT_EQ(c.Key, Key) << c.Line;
      EXPECT_EQ(c.Data, Data) << c.Line;
    }
    if (c.Why) {
      EXPECT_STREQ(c.Why, pWhy) << c.Line;
    }
  }
}

}  // namespace
