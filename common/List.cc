// List.cc - doubly linked list whose links own a copy of each item.
#include "common/List.h"

#include <cstdio>
#include <cstring>

#include "common/MemMgr.h"

// An empty list needs a null head, tail and cursor, and zero counts and flags. A zero flPushFront
// makes it push at the back.
List* ListCreate() { return NewRec<List>(); }

// The link's pPrev and pNext are overwritten, so it must not still be in a list. In an empty list
// the new link becomes both head and tail.
void ListPushLink(List* pList, ListLink* pLink) {
  if (!pList || !pLink) return;
  if (pList->flPushFront) {
    pLink->pPrev = nullptr;
    pLink->pNext = pList->pHead;
    if (pList->pHead)
      pList->pHead->pPrev = pLink;
    else
      pList->pTail = pLink;
    pList->pHead = pLink;
  } else {
    pLink->pNext = nullptr;
    pLink->pPrev = pList->pTail;
    if (pList->pTail)
      pList->pTail->pNext = pLink;
    else
      pList->pHead = pLink;
    pList->pTail = pLink;
  }
  pList->Count++;
  pList->Bytes += pLink->Size;
}

// pLink must be a link of pList; this is not checked, and a foreign link would corrupt both lists'
// ends and counts.
void ListPopLink(List* pList, ListLink* pLink) {
  if (!pList || !pLink) return;
  if (pLink->pPrev)
    pLink->pPrev->pNext = pLink->pNext;
  else
    pList->pHead = pLink->pNext;
  if (pLink->pNext)
    pLink->pNext->pPrev = pLink->pPrev;
  else
    pList->pTail = pLink->pPrev;
  // A walk that was about to return this link goes on with the next one in
  // its direction.
  if (pList->pCursor == pLink) pList->pCursor = pList->flWalkBack ? pLink->pPrev : pLink->pNext;
  pLink->pPrev = pLink->pNext = nullptr;
  pList->Count--;
  pList->Bytes -= pLink->Size;
}

void* ListPushItem(List* pList, const void* pData, int Size) {
  if (!pList || Size < 1) return nullptr;
  ListLink* pLink = NewRec<ListLink>();
  // The item is exactly Size bytes, and Bytes grows by the same Size when it is pushed.
  void* pItem = GetMem(static_cast<size_t>(Size));
  if (!pLink || !pItem) {
    PutMem(pLink);
    PutMem(pItem);
    return nullptr;
  }
  if (pData) memcpy(pItem, pData, static_cast<size_t>(Size));
  pLink->pItem = pItem;
  pLink->Size = Size;
  ListPushLink(pList, pLink);
  return pItem;
}

// The search goes by item address, not content, and returns the first link from the head that
// holds it.
static ListLink* FindLink(List* pList, const void* pItem) {
  for (ListLink* pLink = pList->pHead; pLink; pLink = pLink->pNext)
    if (pLink->pItem == pItem) return pLink;
  return nullptr;
}

// Unlinks and frees pLink; returns its item, or frees that too with Release.
static void* DropLink(List* pList, ListLink* pLink, int Release) {
  if (!pLink) return nullptr;
  ListPopLink(pList, pLink);
  void* pItem = pLink->pItem;
  PutMem(pLink);
  if (Release) {
    PutMem(pItem);
    return nullptr;
  }
  return pItem;
}

void* ListPopItem(List* pList, void* pItem, int Release) {
  if (!pList) return nullptr;
  // An item this list does not hold gives a null link, so nothing changes and null is returned.
  return DropLink(pList, pItem ? FindLink(pList, pItem) : pList->pHead, Release);
}

void* ListPopFirstItem(List* pList, int Release) {
  if (!pList) return nullptr;
  return DropLink(pList, pList->pHead, Release);
}

void* ListPopLastItem(List* pList, int Release) {
  if (!pList) return nullptr;
  return DropLink(pList, pList->pTail, Release);
}

void* ListFindItemN(List* pList, int n) {
  if (!pList || n < 1) return nullptr;
  ListLink* pLink = pList->pHead;
  // For n = 3 the loop steps twice from the head; past the end pLink becomes null.
  for (int i = 1; pLink && i < n; i++) pLink = pLink->pNext;
  return pLink ? pLink->pItem : nullptr;
}

int ListGetItemPos(List* pList, const void* pItem) {
  if (!pList) return 0;
  int Pos = 1;
  for (ListLink* pLink = pList->pHead; pLink; pLink = pLink->pNext, Pos++)
    if (pLink->pItem == pItem) return Pos;
  return 0;
}

// The same link and item change lists, so the item keeps its address. Bytes and Count move with
// it.
void ListMoveItem(void* pItem, List* pFrom, List* pTo) {
  if (!pFrom || !pTo) return;
  ListLink* pLink = FindLink(pFrom, pItem);
  if (!pLink) return;
  ListPopLink(pFrom, pLink);
  ListPushLink(pTo, pLink);
}

void ListCopy(List* pFrom, List* pTo) {
  // Copying a back-pushing list onto itself would append to the list being walked and never reach
  // its end. A front-pushing pTo receives the copies in reverse order.
  if (!pFrom || !pTo || pFrom == pTo) return;
  for (ListLink* pLink = pFrom->pHead; pLink; pLink = pLink->pNext) ListPushItem(pTo, pLink->pItem, pLink->Size);
}

void ListDelAllItems(List* pList) {
  if (!pList) return;
  while (pList->pHead) DropLink(pList, pList->pHead, 1);
  // The cursor is cleared here as well, so a later ListWalk with Continue 1 returns null.
  pList->pCursor = nullptr;
}

void ListDel(List* pList) {
  if (!pList) return;
  ListDelAllItems(pList);
  PutMem(pList);
}

// The cursor holds the link to return next, not the one just returned, so the caller may pop the
// returned item during the walk. Setting flWalkBack lets ListPopLink move the cursor in this
// walk's direction.
void* ListWalk(List* pList, int Continue) {
  if (!pList) return nullptr;
  if (!Continue) pList->pCursor = pList->pHead;
  pList->flWalkBack = 0;
  ListLink* pLink = pList->pCursor;
  if (!pLink) return nullptr;
  pList->pCursor = pLink->pNext;
  return pLink->pItem;
}

// This is the mirror of ListWalk: it starts at the tail, follows pPrev and marks the walk as
// backward.
void* ListWalkBackward(List* pList, int Continue) {
  if (!pList) return nullptr;
  if (!Continue) pList->pCursor = pList->pTail;
  pList->flWalkBack = 1;
  ListLink* pLink = pList->pCursor;
  if (!pLink) return nullptr;
  pList->pCursor = pLink->pPrev;
  return pLink->pItem;
}

void ListDump(List* pList) {
  if (!pList) return;
  int Pos = 1;
  for (ListLink* pLink = pList->pHead; pLink; pLink = pLink->pNext, Pos++) {
    // The item's first word; a shorter item is read as far as it goes.
    long Word = 0;
    size_t n = static_cast<size_t>(pLink->Size) < sizeof Word ? static_cast<size_t>(pLink->Size) : sizeof Word;
    memcpy(&Word, pLink->pItem, n);
    printf("%3i) %li\n", Pos, Word);
  }
}
