// Tests of the allocator. Tests that look at the block map are skipped when
// GetMem takes system memory (KV_SYSTEM_ALLOC); the others run either way.
#include "common/MemMgr.h"

#include <cstring>
#include <string>
#include <vector>

#include "tests/TestUtil.h"

namespace {

#if KV_SYSTEM_ALLOC
#define SKIP_WITHOUT_BLOCK_MAP() GTEST_SKIP() << "no block map with system allocation"
#else
#define SKIP_WITHOUT_BLOCK_MAP() (void)0
#endif

// Units p occupies: the 'U's of its block map that PutMem(p) turns back into
// spaces (p is released).
int UnitsOf(void* p) {
  std::string Before = GetMemMap(p);
  PutMem(p);
  const char* pAfter = GetMemMap(p);
  int Freed = 0;
  for (size_t i = 0; i < Before.size(); i++) Freed += Before[i] == 'U' && (!pAfter || pAfter[i] == ' ');
  return Freed;
}

bool AllZero(const void* p, size_t n) {
  const unsigned char* c = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; i++)
    if (c[i]) return false;
  return true;
}

TEST(GetMem, RoundsRequestPlusOneToUnits) {
  SKIP_WITHOUT_BLOCK_MAP();
  const struct {
    size_t Size;
    int Units;
  } Cases[] = {
      {1, 1}, {31, 1}, {32, 2}, {63, 2}, {64, 3}, {65535 - 32, 2047}, {65535, 2048},
  };
  for (const auto& c : Cases) {
    void* p = GetMem(c.Size);
    ASSERT_NE(nullptr, p) << c.Size;
    EXPECT_EQ(c.Units, UnitsOf(p)) << "request of " << c.Size << " bytes";
  }
}

TEST(GetMem, ZeroBytesIsNull) { EXPECT_EQ(nullptr, GetMem(0)); }

TEST(GetMem, OutOfMemoryIsReported) {
  SKIP_WITHOUT_BLOCK_MAP();
  int Blocks = GetMemBlockCnt();
  CaptureStderr Err;
  EXPECT_EQ(nullptr, GetMem(static_cast<size_t>(1) << 50));  // beyond any address space
  EXPECT_EQ("ERROR: Unable to allocate memory\n", Err.Text());
  EXPECT_EQ(Blocks, GetMemBlockCnt());
  EXPECT_EQ(nullptr, GetMem(static_cast<size_t>(-1)));
}

TEST(GetMem, MemoryIsZeroFilledAgainAfterReuse) {
  for (size_t Size : {1u, 100u, 5000u, 70000u}) {
    char* p = static_cast<char*>(GetMem(Size));
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(AllZero(p, Size + 1)) << Size;
    memset(p, 0x5A, Size + 1);
    PutMem(p);
    p = static_cast<char*>(GetMem(Size));
    EXPECT_TRUE(AllZero(p, Size + 1)) << "reused " << Size;
    PutMem(p);
  }
}

// 65535 bytes round to exactly one shared block; 65536 round to 65568 and
// need a dedicated block of two 64 KiB steps.
TEST(GetMem, SharedBlockLimitAndDedicatedBlock) {
  SKIP_WITHOUT_BLOCK_MAP();
  int Blocks = GetMemBlockCnt();
  char* pWhole = static_cast<char*>(GetMem(65535));
  ASSERT_NE(nullptr, pWhole);
  EXPECT_EQ(Blocks + 1, GetMemBlockCnt()) << "a full-block request needs an empty block";
  EXPECT_EQ(std::string(2048, 'U'), GetMemMap(pWhole));

  char* pBig = static_cast<char*>(GetMem(65536));
  ASSERT_NE(nullptr, pBig);
  EXPECT_EQ(Blocks + 2, GetMemBlockCnt());
  CaptureStdout Out;
  DumpMem();
  std::string Text = Out.Text();
  std::string Want =
      "Dedicated Block(" + std::to_string(reinterpret_cast<intptr_t>(pBig)) + ") size(131072) FreeNodeCount(0)";
  EXPECT_NE(std::string::npos, Text.find(Want)) << Text.substr(0, 300);
  pBig[131071] = 1;  // the whole dedicated block is usable
  PutMem(pBig);
  PutMem(pWhole);
  EXPECT_EQ(Blocks, GetMemBlockCnt());
}

// First fit takes the lowest free run that holds the request, also when
// the units freed last lie below units freed earlier.
TEST(GetMem, FirstFitFindsFreedUnitsBelowLaterOnes) {
  SKIP_WITHOUT_BLOCK_MAP();
  std::vector<char*> P;
  for (int i = 0; i < 6; i++) P.push_back(static_cast<char*>(GetMem(31)));
  for (int i = 1; i < 6; i++)
    if (P[i] != P[0] + 32 * i) GTEST_SKIP() << "no six consecutive free units";
  PutMem(P[4]);
  PutMem(P[2]);
  PutMem(P[1]);  // free: units 1-2 and 4
  char* a = static_cast<char*>(GetMem(40));  // two units
  EXPECT_EQ(P[1], a);
  char* b = static_cast<char*>(GetMem(31));
  EXPECT_EQ(P[4], b);
  PutMem(a);
  char* c = static_cast<char*>(GetMem(31));
  EXPECT_EQ(P[1], c);
  for (char* q : {b, c, P[0], P[3], P[5]}) PutMem(q);
}

// A released dedicated block may serve the next request of its size; what
// it held before never shows, neither fresh nor after growing in place.
TEST(GetMem, ReusedDedicatedBlockIsZeroFilled) {
  char* p = static_cast<char*>(GetMem(100000));
  ASSERT_NE(nullptr, p);
  memset(p, 0xAB, 100000);
  PutMem(p);
  char* q = static_cast<char*>(GetMem(100000));
  ASSERT_NE(nullptr, q);
  EXPECT_TRUE(AllZero(q, 100000));
  memset(q, 0xCD, 100000);
  q = static_cast<char*>(AdjustMem(q, 60000));
  q = static_cast<char*>(AdjustMem(q, 120000));
  ASSERT_NE(nullptr, q);
  EXPECT_TRUE(AllZero(q + 60001, 120000 - 60001)) << "growth after a shrink reads as zero";
  PutMem(q);
}

TEST(PutMem, LastAllocationReleasesTheBlock) {
  SKIP_WITHOUT_BLOCK_MAP();
  int Blocks = GetMemBlockCnt();
  void* p = GetMem(65535);  // alone in a new block
  void* q = AdjustMem(p, 10);
  EXPECT_EQ(p, q) << "shrinking stays in place";
  EXPECT_EQ(Blocks + 1, GetMemBlockCnt());
  PutMem(q);
  EXPECT_EQ(Blocks, GetMemBlockCnt());
  EXPECT_EQ(nullptr, GetMemMap(q));
  void* r = GetMem(65535);
  EXPECT_EQ(Blocks + 1, GetMemBlockCnt()) << "the next request makes a new block";
  PutMem(r);
}

// Addresses that are not the start of an allocation change nothing; the
// allocation stays usable and is released once, at its start.
TEST(PutMem, IgnoresInteriorAndForeignAddresses) {
  char* p = static_cast<char*>(GetMem(100));  // four units
  ASSERT_NE(nullptr, p);
  strcpy(p, "kept");
  const char* pBefore = GetMemMap(p);
  std::string MapBefore = pBefore ? pBefore : "";
  int Local = 0;
  for (void* q : {static_cast<void*>(p + 1), static_cast<void*>(p + 32), static_cast<void*>(p + 96),
                  static_cast<void*>(p + 99), static_cast<void*>(&Local)})
    PutMem(q);
  PutMem(nullptr);
  const char* pAfter = GetMemMap(p);
  EXPECT_EQ(MapBefore, pAfter ? pAfter : "");
  EXPECT_STREQ("kept", p);
  PutMem(p);
}

TEST(AdjustMem, NullZeroAndUnknownPointers) {
  char* p = static_cast<char*>(AdjustMem(nullptr, 10));
  ASSERT_NE(nullptr, p) << "null behaves as GetMem";
  EXPECT_TRUE(AllZero(p, 11));
  EXPECT_EQ(nullptr, AdjustMem(p, 0)) << "size 0 releases";
  int Local = 7;
  char* q = static_cast<char*>(AdjustMem(&Local, 8));
  ASSERT_NE(nullptr, q) << "a pointer in no block behaves as GetMem";
  EXPECT_NE(static_cast<void*>(&Local), static_cast<void*>(q));
  EXPECT_EQ(7, Local);
  PutMem(q);
#if !KV_SYSTEM_ALLOC
  char* r = static_cast<char*>(GetMem(100));
  EXPECT_EQ(nullptr, AdjustMem(r + 32, 10)) << "not the start of an allocation";
  PutMem(r);
#endif
}

// Contents survive every kind of resize and what is gained is zero.
TEST(AdjustMem, KeepsContentsAndZeroFillsGrowth) {
  const struct {
    size_t From, To;
  } Cases[] = {
      {10, 20}, {10, 200}, {200, 10}, {1000, 65535}, {100, 70000}, {70000, 100000}, {100000, 50}, {70000, 300000},
  };
  for (const auto& c : Cases) {
    unsigned char* p = static_cast<unsigned char*>(GetMem(c.From));
    ASSERT_NE(nullptr, p);
    for (size_t i = 0; i < c.From; i++) p[i] = static_cast<unsigned char>(i % 251 + 1);
    unsigned char* q = static_cast<unsigned char*>(AdjustMem(p, c.To));
    ASSERT_NE(nullptr, q) << c.From << " -> " << c.To;
    size_t Kept = c.From < c.To ? c.From : c.To;
    size_t Bad = Kept;
    for (size_t i = 0; i < Kept && Bad == Kept; i++)
      if (q[i] != static_cast<unsigned char>(i % 251 + 1)) Bad = i;
    EXPECT_EQ(Kept, Bad) << c.From << " -> " << c.To << ": content lost at byte " << Bad;
    if (c.To > c.From) {
      EXPECT_TRUE(AllZero(q + c.From, c.To - c.From)) << c.From << " -> " << c.To;
    }
    PutMem(q);
  }
}

// Shrinking frees the tail units and zeroes them, so growing again in place
// finds zeros.
TEST(AdjustMem, ShrinkThenGrowInPlace) {
  SKIP_WITHOUT_BLOCK_MAP();
  char* p = static_cast<char*>(GetMem(65535));
  memset(p, 'x', 65535);
  char* q = static_cast<char*>(AdjustMem(p, 63));  // two units
  ASSERT_EQ(p, q);
  EXPECT_EQ("UU" + std::string(2046, ' '), GetMemMap(p));
  q = static_cast<char*>(AdjustMem(p, 200));  // seven units, in place
  ASSERT_EQ(p, q);
  EXPECT_EQ(std::string(7, 'U') + std::string(2041, ' '), GetMemMap(p));
  EXPECT_EQ(std::string(63, 'x'), std::string(q, 63));
  EXPECT_TRUE(AllZero(q + 64, 200 - 64));
  PutMem(q);
}

// After a shrink the byte after the request reads as zero, and growing again
// brings back none of the old bytes: the block allocator keeps the memory in
// place, so it must clear what the system allocator never copies.
TEST(AdjustMem, ShrinkLeavesNoOldBytesPastTheRequest) {
  const struct {
    size_t From, To;
  } Cases[] = {
      {100, 98}, {65535, 63}, {200, 10}, {100000, 70000}, {100000, 50},
  };
  for (const auto& c : Cases) {
    char* p = static_cast<char*>(GetMem(c.From));
    ASSERT_NE(nullptr, p);
    memset(p, 'x', c.From);
    char* q = static_cast<char*>(AdjustMem(p, c.To));
    ASSERT_NE(nullptr, q) << c.From << " -> " << c.To;
    EXPECT_EQ(std::string(c.To, 'x'), std::string(q, c.To)) << c.From << " -> " << c.To;
    EXPECT_EQ(0, q[c.To]) << c.From << " -> " << c.To << ": the byte after the request";
    q = static_cast<char*>(AdjustMem(q, c.From));
    ASSERT_NE(nullptr, q);
    EXPECT_TRUE(AllZero(q + c.To, c.From - c.To)) << c.From << " -> " << c.To << " -> " << c.From;
    PutMem(q);
  }
}

// An allocation whose following units are used but whose preceding units are
// free grows downwards: it moves to a lower address with its contents.
TEST(AdjustMem, GrowsDownwardsKeepingContents) {
  SKIP_WITHOUT_BLOCK_MAP();
  char* pBlock = static_cast<char*>(GetMem(65535));  // a block of its own
  ASSERT_NE(nullptr, pBlock);
  char* p = static_cast<char*>(AdjustMem(pBlock, 95));  // units 0..2
  ASSERT_EQ(pBlock, p);
  // One-unit allocations fill the holes of earlier blocks first (first fit
  // from the head of the chain) and then land right after p.
  std::vector<void*> Fillers;
  char* q;
  while ((q = static_cast<char*>(GetMem(31))) && GetMemMap(q) != GetMemMap(pBlock)) Fillers.push_back(q);
  char* r = static_cast<char*>(GetMem(31));
  ASSERT_EQ(pBlock + 96, q);
  ASSERT_EQ(pBlock + 128, r);
  // Free units 0..2: [free x3][q][r][rest free]
  PutMem(p);
  strcpy(q, "thirty bytes of content here!");
  char* Moved = static_cast<char*>(AdjustMem(q, 95));  // 1 -> 3 units
  EXPECT_EQ(pBlock + 32, Moved);
  EXPECT_STREQ("thirty bytes of content here!", Moved);
  EXPECT_TRUE(AllZero(Moved + 32, 64));
  EXPECT_EQ(" UUUU" + std::string(2043, ' '), GetMemMap(Moved));
  PutMem(q);  // the old start is no allocation any more
  EXPECT_EQ(" UUUU" + std::string(2043, ' '), GetMemMap(Moved));
  PutMem(Moved);
  PutMem(r);
  for (void* f : Fillers) PutMem(f);
}

TEST(DumpMem, PrintsMapAndNodes) {
  SKIP_WITHOUT_BLOCK_MAP();
  char* pBlock = static_cast<char*>(GetMem(65535));
  char* p = static_cast<char*>(AdjustMem(pBlock, 31));
  strcpy(p, "hello");
  CaptureStdout Out;
  DumpMem();
  std::string Text = Out.Text();
  std::string Addr = std::to_string(reinterpret_cast<intptr_t>(p));
  EXPECT_NE(std::string::npos, Text.find("size(65536) Free(2047) Used(1) FreeNodeCount(2047) SizeCnt(2047)"));
  EXPECT_NE(std::string::npos, Text.find("\tBlock MAT:\n\tU" + std::string(63, '_') + "\n\t" + std::string(64, '_')));
  EXPECT_NE(std::string::npos,
            Text.find("\tMAT index(     0) Memory Addr(" + Addr + ") nodes(    1) size(   32) Memory(hello)\n"));
  PutMem(p);
}

struct Rec {
  int Count;
  char* pText;
};

TEST(NewRec, ZeroFilledRecordsAndBadCounts) {
  Rec* p = NewRec<Rec>(3);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0, p[2].Count);
  EXPECT_EQ(nullptr, p[2].pText);
  PutMem(p);
  EXPECT_EQ(nullptr, NewRec<Rec>(0));
  EXPECT_EQ(nullptr, NewRec<Rec>(-1));
}

}  // namespace
