// Hash.h - open-addressing hash table keyed by strings or by integers.
//
// A table of key type 1 copies its string keys; any other key type uses the
// key pointer's value itself as an integer key (HashIntKey makes one). Data
// copies come from GetMem. Null arguments are answered with null/0.
#pragma once
#include <cstdint>

enum { HashKeyString = 1, HashKeyInt = 0 };

enum { HashSlotEmpty = 0, HashSlotUsed = 1, HashSlotDeleted = 2 };

struct HashSlot {
  char* pKey;           // own copy of a string key, or the integer key
  void* pData;          // the slot's data (GetMem), null when none
  int Size;             // bytes of pData
  unsigned char State;  // HashSlotEmpty, HashSlotUsed or HashSlotDeleted
};

struct HashTable {
  unsigned char KeyType;  // HashKeyString (1) or integer keys
  int Count;              // insertions made (never decremented)
  int Size;               // number of slots
  HashSlot* pSlots;       // Size slots, in the same allocation after the header
};

// The key argument for an integer-keyed table, and back.
inline const char* HashIntKey(long Key) { return reinterpret_cast<const char*>(static_cast<intptr_t>(Key)); }
inline long HashSlotIntKey(const HashSlot* pSlot) { return static_cast<long>(reinterpret_cast<intptr_t>(pSlot->pKey)); }

// A table of Size slots (one more when Size is a multiple of 31), all empty;
// null for Size < 1 or without memory.
HashTable* NewHashTable(int Size, int KeyType);

// The data pointer of Key's slot, made when the key is new. Size 0 returns the
// slot's current data (null for a new slot); otherwise the data is resized to
// Size bytes, pData (when not null) is copied in and the data is returned.
// Null when the table is full or memory runs out.
void* PushHashNode(HashTable* pTable, const char* pKey, const void* pData, int Size);

// Key's data, or null when absent.
void* FindHashNode(HashTable* pTable, const char* pKey);

// Deletes Key's slot. Release 1 frees data and key copy and returns null;
// otherwise the data is returned and belongs to the caller.
void* PopHashNode(HashTable* pTable, const char* pKey, int Release);

// From slot *pIndex (start with 0) on, the next used slot: *pIndex is left
// just past it and its data (or, with WantSlot, the HashSlot*) is returned;
// null at the end.
void* WalkHashTable(HashTable* pTable, int* pIndex, int WantSlot);
