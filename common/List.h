// List.h - doubly linked list whose links own a copy of each item.
//
// Every operation on a null list does nothing and returns null or 0. Items
// and links come from GetMem. The walk cursor is shared state: one walk per
// list at a time.
#pragma once

struct ListLink {
  ListLink* pPrev;  // towards the head, null at the head
  ListLink* pNext;  // towards the tail, null at the tail
  void* pItem;      // the item's own copy (GetMem)
  int Size;         // the item's size in bytes
};

struct List {
  ListLink* pHead;            // first link
  ListLink* pTail;            // last link
  ListLink* pCursor;          // next link ListWalk/ListWalkBackward returns
  int Count;                  // number of links
  long Bytes;                 // sum of the item sizes of all links
  unsigned char flPushFront;  // 1: new links go to the front (a stack)
  unsigned char flWalkBack;   // 1 while the walk goes from the tail (ListWalkBackward)
};

// A new empty list pushing at the back, or null without memory.
List* ListCreate();

// Pushes a copy of Size bytes of pData (zero-filled when pData is null) and
// returns the copy; 0 when Size < 1 or without memory (nothing pushed).
void* ListPushItem(List* pList, const void* pData, int Size);

// Links pLink in (front or back by flPushFront) / unlinks it; both keep
// Count and Bytes up to date. The link itself is not allocated or freed.
void ListPushLink(List* pList, ListLink* pLink);
void ListPopLink(List* pList, ListLink* pLink);

// Unlinks the link holding pItem (the head's item when pItem is null) and
// frees the link. Release 1 frees the item too and returns null; otherwise
// the item is returned and belongs to the caller. Null when nothing matches.
void* ListPopItem(List* pList, void* pItem, int Release);
void* ListPopFirstItem(List* pList, int Release);
void* ListPopLastItem(List* pList, int Release);

// The item of the n-th link counting from 1; null for n < 1 or past the end.
void* ListFindItemN(List* pList, int n);

// 1-based position of the link holding pItem, 0 when none does.
int ListGetItemPos(List* pList, const void* pItem);

// Moves the link holding pItem from pFrom into pTo (front or back by pTo's
// flag). Nothing happens when pFrom does not hold it.
void ListMoveItem(void* pItem, List* pFrom, List* pTo);

// Pushes a copy of every item of pFrom, in order and with its size, onto pTo.
void ListCopy(List* pFrom, List* pTo);

// Frees every item and link, then the header (ListDel) or keeps the now
// empty header (ListDelAllItems).
void ListDel(List* pList);
void ListDelAllItems(List* pList);

// The next item from the front (ListWalk) or from the back
// (ListWalkBackward); Continue 0 restarts at the head/tail. Null at the end.
void* ListWalk(List* pList, int Continue);
void* ListWalkBackward(List* pList, int Continue);

// Prints "%3i) %li\n" per link: its position and the item's first word.
void ListDump(List* pList);
