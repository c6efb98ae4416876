// Hash.cc - open-addressing hash table keyed by strings or by integers.
//
// Probing starts at the key's hash and steps by 31 slots; a table size is
// never a multiple of 31, so the steps visit every slot once.
#include "common/Hash.h"

#include <cstring>

#include "common/MemMgr.h"

HashTable* NewHashTable(int Size, int KeyType) {
  if (Size < 1) return nullptr;
  if (Size % 31 == 0) Size++;
  size_t Bytes = sizeof(HashTable) + sizeof(HashSlot) * static_cast<size_t>(Size);
  HashTable* pTable = static_cast<HashTable*>(GetMem(Bytes));
  if (!pTable) return nullptr;
  pTable->KeyType = static_cast<unsigned char>(KeyType);
  pTable->Size = Size;
  pTable->pSlots = static_cast<HashSlot*>(static_cast<void*>(pTable + 1));
  return pTable;
}

static int IsStringTable(const HashTable* pTable) { return pTable->KeyType == HashKeyString; }

static unsigned long HashOf(const HashTable* pTable, const char* pKey) {
  unsigned long Size = static_cast<unsigned long>(pTable->Size);
  if (!IsStringTable(pTable)) return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pKey)) * 31UL % Size;
  // h = ((h + c) * 31) mod Size per byte. The sum is reduced only when the
  // next step could overflow 64 bits: reducing later gives the same result.
  const uint64_t Limit = UINT64_MAX / 31 - 256;
  uint64_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(pKey); *p; p++) {
    h = (h + *p) * 31;
    if (h > Limit) h %= Size;
  }
  return static_cast<unsigned long>(h % Size);
}

static int SameKey(const HashTable* pTable, const HashSlot* pSlot, const char* pKey) {
  if (!IsStringTable(pTable)) return pSlot->pKey == pKey;
  return strcmp(pSlot->pKey, pKey) == 0;
}

// The slot of pKey, or null. A lookup ends at the first empty slot and steps
// over deleted ones. An insert looks along the whole probe sequence for the
// key before it takes the first deleted or empty slot it passed, so a key is
// never stored twice.
static HashSlot* GetNode(HashTable* pTable, const char* pKey, int Insert) {
  unsigned long h = HashOf(pTable, pKey);
  unsigned long Size = static_cast<unsigned long>(pTable->Size);
  HashSlot* pFree = nullptr;
  for (int Tries = 0; Tries < pTable->Size; Tries++, h = (h + 31) % Size) {
    HashSlot* pSlot = &pTable->pSlots[h];
    if (pSlot->State == HashSlotUsed) {
      if (SameKey(pTable, pSlot, pKey)) return pSlot;
      continue;
    }
    if (!pFree) pFree = pSlot;
    if (pSlot->State == HashSlotEmpty) break;
  }
  if (!Insert || !pFree) return nullptr;
  char* pCopy = const_cast<char*>(pKey);
  if (IsStringTable(pTable)) {
    size_t Len = strlen(pKey);
    pCopy = static_cast<char*>(GetMem(Len + 1));
    if (!pCopy) return nullptr;
    memcpy(pCopy, pKey, Len);
  }
  *pFree = HashSlot{};
  pFree->pKey = pCopy;
  pFree->State = HashSlotUsed;
  pTable->Count++;
  return pFree;
}

void* PushHashNode(HashTable* pTable, const char* pKey, const void* pData, int Size) {
  if (!pTable || Size < 0 || (IsStringTable(pTable) && !pKey)) return nullptr;
  HashSlot* pSlot = GetNode(pTable, pKey, 1);
  if (!pSlot) return nullptr;
  if (Size == 0) return pSlot->pData;
  void* pNew = AdjustMem(pSlot->pData, static_cast<size_t>(Size));
  if (!pNew) return nullptr;
  pSlot->pData = pNew;
  pSlot->Size = Size;
  if (pData) memcpy(pNew, pData, static_cast<size_t>(Size));
  return pNew;
}

void* FindHashNode(HashTable* pTable, const char* pKey) {
  if (!pTable || (IsStringTable(pTable) && !pKey)) return nullptr;
  HashSlot* pSlot = GetNode(pTable, pKey, 0);
  return pSlot ? pSlot->pData : nullptr;
}

void* PopHashNode(HashTable* pTable, const char* pKey, int Release) {
  if (!pTable || (IsStringTable(pTable) && !pKey)) return nullptr;
  HashSlot* pSlot = GetNode(pTable, pKey, 0);
  if (!pSlot) return nullptr;
  void* pData = pSlot->pData;
  // The key copy belongs to the table and goes with the slot either way.
  if (IsStringTable(pTable)) PutMem(pSlot->pKey);
  *pSlot = HashSlot{};
  pSlot->State = HashSlotDeleted;
  if (Release) {
    PutMem(pData);
    return nullptr;
  }
  return pData;
}

void* WalkHashTable(HashTable* pTable, int* pIndex, int WantSlot) {
  if (!pTable || !pIndex || *pIndex < 0) return nullptr;
  for (int i = *pIndex; i < pTable->Size; i++) {
    HashSlot* pSlot = &pTable->pSlots[i];
    if (pSlot->State != HashSlotUsed) continue;
    *pIndex = i + 1;
    return WantSlot ? static_cast<void*>(pSlot) : pSlot->pData;
  }
  *pIndex = pTable->Size;
  return nullptr;
}
