// Tests of the linked list: order, stack mode, walking, ownership of items.
#include "common/List.h"

#include <string>
#include <vector>

#include "common/MemMgr.h"
#include "tests/TestUtil.h"

namespace {

// Each value is pushed as its own sizeof(int)-byte copy. The flag is set before pushing, so in
// stack mode every value goes to the front. The caller frees the list with ListDel.
List* ListOfInts(std::initializer_list<int> Values, int PushFront = 0) {
  List* pList = ListCreate();
  pList->flPushFront = static_cast<unsigned char>(PushFront);
  for (int v : Values) ListPushItem(pList, &v, sizeof v);
  return pList;
}

// The first call restarts the walk and later calls continue it. The loop stops at the first null,
// which is the end, because no item here is null.
std::vector<int> Forward(List* pList) {
  std::vector<int> Out;
  for (void* p = ListWalk(pList, 0); p; p = ListWalk(pList, 1)) Out.push_back(*static_cast<int*>(p));
  return Out;
}

std::vector<int> Backward(List* pList) {
  std::vector<int> Out;
  for (void* p = ListWalkBackward(pList, 0); p; p = ListWalkBackward(pList, 1)) Out.push_back(*static_cast<int*>(p));
  return Out;
}

// Stack mode reverses both walks: the last value pushed is first from the head.
TEST(ListWalk, OrderOfPushingAndStackMode) {
  List* pQueue = ListOfInts({1, 2, 3});
  EXPECT_EQ((std::vector<int>{1, 2, 3}), Forward(pQueue));
  EXPECT_EQ((std::vector<int>{3, 2, 1}), Backward(pQueue));
  List* pStack = ListOfInts({1, 2, 3}, 1);
  EXPECT_EQ((std::vector<int>{3, 2, 1}), Forward(pStack));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), Backward(pStack));
  ListDel(pQueue);
  ListDel(pStack);
}

// Once the walk is at its end, further calls with Continue 1 keep returning null.
TEST(ListWalk, EmptyAndSingleItem) {
  List* pList = ListCreate();
  EXPECT_EQ(nullptr, ListWalk(pList, 0));
  int v = 5;
  void* pItem = ListPushItem(pList, &v, sizeof v);
  EXPECT_EQ(pItem, ListWalk(pList, 0));
  EXPECT_EQ(nullptr, ListWalk(pList, 1));
  EXPECT_EQ(nullptr, ListWalk(pList, 1)) << "stays at the end";
  EXPECT_EQ(pItem, ListWalk(pList, 0)) << "0 restarts";
  ListDel(pList);
}

// Popping the link a walk would return next lets the walk go on after it.
TEST(ListWalk, PoppingTheNextItemDuringAWalk) {
  // After 1 is returned the cursor is on 2, so popping 2 moves it to 3. In the backward half,
  // popping 2 moves it to 1.
  List* pList = ListOfInts({1, 2, 3});
  EXPECT_EQ(1, *static_cast<int*>(ListWalk(pList, 0)));
  ListPopItem(pList, ListFindItemN(pList, 2), 1);
  EXPECT_EQ(3, *static_cast<int*>(ListWalk(pList, 1)));
  EXPECT_EQ(nullptr, ListWalk(pList, 1));
  ListDel(pList);

  pList = ListOfInts({1, 2, 3});
  EXPECT_EQ(3, *static_cast<int*>(ListWalkBackward(pList, 0)));
  ListPopItem(pList, ListFindItemN(pList, 2), 1);
  EXPECT_EQ(1, *static_cast<int*>(ListWalkBackward(pList, 1)));
  EXPECT_EQ(nullptr, ListWalkBackward(pList, 1));
  ListDel(pList);
}

// Bytes is 4 + 8 = 12. The pushes of size 0 and -1 add neither a link nor bytes.
TEST(ListPushItem, CopiesOrZeroFillsAndCounts) {
  List* pList = ListCreate();
  char Text[] = "abc";
  char* pCopy = static_cast<char*>(ListPushItem(pList, Text, 4));
  Text[0] = 'X';
  EXPECT_STREQ("abc", pCopy) << "the list owns a copy";
  char* pZero = static_cast<char*>(ListPushItem(pList, nullptr, 8));
  ASSERT_NE(nullptr, pZero);
  EXPECT_EQ(std::string(8, '\0'), std::string(pZero, 8));
  EXPECT_EQ(nullptr, ListPushItem(pList, Text, 0));
  EXPECT_EQ(nullptr, ListPushItem(pList, Text, -1));
  EXPECT_EQ(2, pList->Count);
  EXPECT_EQ(12, pList->Bytes);
  ListDel(pList);
}

// Each found item's position must lead back to the same n; n outside 1 to 3 gives null, shown as
// -1.
TEST(ListFindItemN, PositionsFromOne) {
  List* pList = ListOfInts({10, 20, 30});
  const struct {
    int N;
    int Want;
  } Cases[] = {{1, 10}, {2, 20}, {3, 30}, {0, -1}, {4, -1}, {-1, -1}};
  for (const auto& c : Cases) {
    int* p = static_cast<int*>(ListFindItemN(pList, c.N));
    EXPECT_EQ(c.Want, p ? *p : -1) << "n = " << c.N;
    if (p) {
      EXPECT_EQ(c.N, ListGetItemPos(pList, p));
    }
  }
  int Other = 10;
  EXPECT_EQ(0, ListGetItemPos(pList, &Other)) << "positions go by item address, not value";
  ListDel(pList);
}

// Popping without release hands the item to the caller, who frees it with PutMem. With release the
// head is still popped, but null is returned.
TEST(ListPopItem, ReleaseOrHandOver) {
  List* pList = ListOfInts({1, 2, 3, 4});
  int* pTwo = static_cast<int*>(ListFindItemN(pList, 2));
  int* pGot = static_cast<int*>(ListPopItem(pList, pTwo, 0));
  EXPECT_EQ(pTwo, pGot) << "handed over to the caller";
  EXPECT_EQ(2, *pGot);
  PutMem(pGot);
  EXPECT_EQ(nullptr, ListPopItem(pList, nullptr, 1)) << "null item pops the head";
  EXPECT_EQ((std::vector<int>{3, 4}), Forward(pList));
  EXPECT_EQ(4, *static_cast<int*>(ListPopLastItem(pList, 0)));
  EXPECT_EQ(3, *static_cast<int*>(ListPopFirstItem(pList, 0)));
  EXPECT_EQ(0, pList->Count);
  EXPECT_EQ(0, pList->Bytes);
  EXPECT_EQ(nullptr, pList->pHead);
  EXPECT_EQ(nullptr, pList->pTail);
  int NotThere = 0;
  EXPECT_EQ(nullptr, ListPopItem(pList, &NotThere, 0));
  EXPECT_EQ(nullptr, ListPopFirstItem(pList, 0));
  ListDel(pList);
}

// pTo is in stack mode, so the moved link goes to its front and 2 comes before 9.
TEST(ListMoveItem, MovesTheLinkBetweenLists) {
  List* pFrom = ListOfInts({1, 2, 3});
  List* pTo = ListOfInts({9}, 1);
  void* pTwo = ListFindItemN(pFrom, 2);
  ListMoveItem(pTwo, pFrom, pTo);
  EXPECT_EQ((std::vector<int>{1, 3}), Forward(pFrom));
  EXPECT_EQ((std::vector<int>{2, 9}), Forward(pTo)) << "pushed at the front of a stack list";
  EXPECT_EQ(pTwo, ListFindItemN(pTo, 1)) << "the same item, not a copy";
  ListMoveItem(pTwo, pFrom, pTo);  // pFrom no longer holds it
  EXPECT_EQ(2, pTo->Count);
  ListDel(pFrom);
  ListDel(pTo);
}

// pTo pushes at the back, so the copies follow 0 in pFrom's order, at new addresses.
// ListDelAllItems leaves an empty header that can still be walked.
TEST(ListCopy, CopiesItemsInOrder) {
  List* pFrom = ListOfInts({1, 2});
  List* pTo = ListOfInts({0});
  ListCopy(pFrom, pTo);
  EXPECT_EQ((std::vector<int>{0, 1, 2}), Forward(pTo));
  EXPECT_NE(ListFindItemN(pFrom, 1), ListFindItemN(pTo, 2));
  ListDelAllItems(pTo);
  EXPECT_EQ(0, pTo->Count);
  EXPECT_EQ(nullptr, ListWalk(pTo, 0));
  ListDel(pFrom);
  ListDel(pTo);
}

// "%3i" pads each position to three characters. The one-byte item is printed as 3.
TEST(ListDump, PositionAndFirstWord) {
  List* pList = ListCreate();
  long Values[] = {42, -7};
  for (long v : Values) ListPushItem(pList, &v, sizeof v);
  char Short = 3;
  ListPushItem(pList, &Short, 1);
  CaptureStdout Out;
  ListDump(pList);
  EXPECT_EQ("  1) 42\n  2) -7\n  3) 3\n", Out.Text());
  ListDel(pList);
}

// Each call must return null or 0, or do nothing, without touching memory.
TEST(ListCreate, NullListIsHarmless) {
  int v = 1;
  EXPECT_EQ(nullptr, ListPushItem(nullptr, &v, sizeof v));
  EXPECT_EQ(nullptr, ListPopItem(nullptr, nullptr, 1));
  EXPECT_EQ(nullptr, ListPopFirstItem(nullptr, 0));
  EXPECT_EQ(nullptr, ListPopLastItem(nullptr, 0));
  EXPECT_EQ(nullptr, ListFindItemN(nullptr, 1));
  EXPECT_EQ(0, ListGetItemPos(nullptr, &v));
  EXPECT_EQ(nullptr, ListWalk(nullptr, 0));
  EXPECT_EQ(nullptr, ListWalkBackward(nullptr, 0));
  ListMoveItem(&v, nullptr, nullptr);
  ListCopy(nullptr, nullptr);
  ListPushLink(nullptr, nullptr);
  ListPopLink(nullptr, nullptr);
  ListDelAllItems(nullptr);
  ListDel(nullptr);
  ListDump(nullptr);
}

}  // namespace
