// Tests of the hash table: sizes, probing, deletion, integer keys, walking.
#include "common/Hash.h"

#include <cstring>
#include <set>
#include <string>

#include "common/MemMgr.h"
#include "tests/TestUtil.h"

namespace {

// In a table of 5 slots "a" (97) and "f" (102) hash to the same slot 2.
const char KeyA[] = "a";
const char KeyF[] = "f";

// Each asked size that is a multiple of 31 comes back one larger (62 gives 63, 31 gives 32); other
// sizes are kept, every slot starts empty, and a size of 0 gives no table.
TEST(NewHashTable, SizeAvoidsMultiplesOf31) {
  const struct { int Asked, Got; } Cases[] = {{62, 63}, {64, 64}, {31, 32}, {1, 1}};
  for (const auto& c : Cases) {
    HashTable* pTable = NewHashTable(c.Asked, HashKeyString);
    ASSERT_NE(nullptr, pTable);
    EXPECT_EQ(c.Got, pTable->Size) << c.Asked;
    for (int i = 0; i < pTable->Size; i++) EXPECT_EQ(HashSlotEmpty, pTable->pSlots[i].State);
    PutMem(pTable);
  }
  EXPECT_EQ(nullptr, NewHashTable(0, HashKeyString));
}

TEST(PushHashNode, SameKeyTwiceReplacesTheData) {
  HashTable* pTable = NewHashTable(64, HashKeyString);
  char Key[] = "Duplex";
  PushHashNode(pTable, Key, "None", 5);
  Key[0] = 'X';  // the table keeps its own copy of the key
  // 15 is the 14 characters of DuplexNoTumble plus its NUL. This push replaces the 5-byte "None",
  // and the pointer it returns is the one later lookups give.
  char* p = static_cast<char*>(PushHashNode(pTable, "Duplex", "DuplexNoTumble", 15));
  EXPECT_STREQ("DuplexNoTumble", p);
  EXPECT_EQ(p, FindHashNode(pTable, "Duplex"));
  EXPECT_EQ(1, pTable->Count);
  EXPECT_EQ(p, PushHashNode(pTable, "Duplex", nullptr, 0)) << "size 0 returns the current data";
  EXPECT_EQ(nullptr, PushHashNode(pTable, "New", nullptr, 0)) << "a new slot has no data yet";
  // The size-0 push of New still takes a slot, so the count rises to 2.
  EXPECT_EQ(2, pTable->Count);
}

// The fault this guards: a key that sits after a deleted slot on its probe
// sequence must be found by an insert, not stored a second time.
TEST(PushHashNode, FindsTheKeyBehindADeletedSlot) {
  HashTable* pTable = NewHashTable(5, HashKeyString);
  PushHashNode(pTable, KeyA, "A", 2);
  char* pF = static_cast<char*>(PushHashNode(pTable, KeyF, "F", 2));
  // f finds slot 2 held by a and takes the next one, 3. Popping a then leaves a deleted slot in
  // front of f on its probe sequence.
  ASSERT_EQ(pF, pTable->pSlots[3].pData) << "f collides with a and steps on";
  PopHashNode(pTable, KeyA, 1);
  EXPECT_STREQ("F", static_cast<char*>(FindHashNode(pTable, KeyF))) << "lookups step over deleted slots";
  char* pAgain = static_cast<char*>(PushHashNode(pTable, KeyF, nullptr, 0));
  EXPECT_EQ(pF, pAgain) << "the insert must find the existing key";
  // The expected count stays 2 after a was popped and f was pushed again, so the second push of f
  // must not add another entry.
  EXPECT_EQ(2, pTable->Count);
  PopHashNode(pTable, KeyF, 1);
  EXPECT_EQ(nullptr, FindHashNode(pTable, KeyF)) << "no second copy left behind";
}

TEST(PushHashNode, DeletedSlotIsReusedAndFullTableRefuses) {
  HashTable* pTable = NewHashTable(2, HashKeyString);
  EXPECT_NE(nullptr, PushHashNode(pTable, "x", "1", 2));
  EXPECT_NE(nullptr, PushHashNode(pTable, "y", "2", 2));
  // Both slots of the 2-slot table are used, so a third key has nowhere to go and gets null.
  EXPECT_EQ(nullptr, PushHashNode(pTable, "z", "3", 2)) << "full";
  EXPECT_EQ(nullptr, FindHashNode(pTable, "z"));
  PopHashNode(pTable, "x", 1);
  // The slot freed by popping x is taken again by z, and y is still found.
  EXPECT_STREQ("3", static_cast<char*>(PushHashNode(pTable, "z", "3", 2)));
  EXPECT_STREQ("2", static_cast<char*>(FindHashNode(pTable, "y")));
}

TEST(PopHashNode, WithoutReleaseHandsTheDataOver) {
  HashTable* pTable = NewHashTable(10, HashKeyString);
  char* p = static_cast<char*>(PushHashNode(pTable, "k", "data", 5));
  // With release 0 the table gives up the data and returns it; the caller must free it with
  // PutMem.
  EXPECT_EQ(p, PopHashNode(pTable, "k", 0));
  EXPECT_EQ(nullptr, FindHashNode(pTable, "k"));
  EXPECT_STREQ("data", p) << "the caller keeps the data";
  PutMem(p);
  EXPECT_EQ(nullptr, PopHashNode(pTable, "k", 0)) << "already gone";
  PushHashNode(pTable, "r", "x", 2);
  // With release 1 the table frees the data itself and returns null.
  EXPECT_EQ(nullptr, PopHashNode(pTable, "r", 1));
  EXPECT_EQ(nullptr, FindHashNode(pTable, "r"));
}

TEST(PushHashNode, IntegerKeys) {
  HashTable* pTable = NewHashTable(7, HashKeyInt);
  const long Keys[] = {0, 7, 14, -1, 123456789};  // 0, 7 and 14 share a slot
  // Each key stores its own value as sizeof(long) bytes. The table keeps its own copy, so the
  // value outlives the loop variable k.
  for (long k : Keys) PushHashNode(pTable, HashIntKey(k), &k, sizeof k);
  for (long k : Keys) {
    long* p = static_cast<long*>(FindHashNode(pTable, HashIntKey(k)));
    ASSERT_NE(nullptr, p) << k;
    EXPECT_EQ(k, *p);
  }
  EXPECT_EQ(nullptr, FindHashNode(pTable, HashIntKey(21)));
  // 7 was stored after 0 and before 14 on their shared probe sequence. After 7 is popped, the
  // lookup of 14 must step over its deleted slot.
  PopHashNode(pTable, HashIntKey(7), 1);
  EXPECT_NE(nullptr, FindHashNode(pTable, HashIntKey(14)));
  EXPECT_EQ(nullptr, FindHashNode(pTable, HashIntKey(7)));
}

TEST(WalkHashTable, VisitsEveryUsedSlotOnce) {
  HashTable* pTable = NewHashTable(11, HashKeyString);
  // Each key is also its data, stored with its NUL, so the data size is strlen + 1.
  for (const char* k : {"one", "two", "three", "four"}) PushHashNode(pTable, k, k, static_cast<int>(strlen(k)) + 1);
  PopHashNode(pTable, "two", 1);
  std::set<std::string> Seen;
  int Index = 0;
  while (char* p = static_cast<char*>(WalkHashTable(pTable, &Index, 0))) EXPECT_TRUE(Seen.insert(p).second) << p;
  EXPECT_EQ((std::set<std::string>{"one", "three", "four"}), Seen);
  // Once the walk has reached the end, the index stays past the last slot and later calls keep
  // returning null.
  EXPECT_EQ(nullptr, WalkHashTable(pTable, &Index, 0)) << "stays at the end";
  Index = 0;
  // With mode 1 the walk returns the slot itself rather than its data.
  HashSlot* pSlot = static_cast<HashSlot*>(WalkHashTable(pTable, &Index, 1));
  ASSERT_NE(nullptr, pSlot);
  EXPECT_EQ(HashSlotUsed, pSlot->State);
  EXPECT_EQ(pSlot->Size, static_cast<int>(strlen(pSlot->pKey)) + 1);
}

// No call with a null table, key or index stores anything, so the count stays 0.
TEST(FindHashNode, NullArguments) {
  HashTable* pTable = NewHashTable(3, HashKeyString);
  int Index = 0;
  EXPECT_EQ(nullptr, FindHashNode(nullptr, "k"));
  EXPECT_EQ(nullptr, FindHashNode(pTable, nullptr));
  EXPECT_EQ(nullptr, PushHashNode(pTable, nullptr, "d", 2));
  EXPECT_EQ(nullptr, PushHashNode(nullptr, "k", "d", 2));
  EXPECT_EQ(nullptr, PopHashNode(pTable, nullptr, 1));
  EXPECT_EQ(nullptr, WalkHashTable(nullptr, &Index, 0));
  EXPECT_EQ(nullptr, WalkHashTable(pTable, nullptr, 0));
  EXPECT_EQ(0, pTable->Count);
}

}  // namespace
