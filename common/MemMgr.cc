// MemMgr.cc - the program's allocator.
//
// Shared blocks have a data area of 65536 bytes, handed out in 32-byte units
// by first fit over a per-block map of characters (' ' free, 'U' used);
// larger requests get a dedicated block of whole 64 KiB steps. A block goes
// back to the system as soon as its last allocation is released. Block
// headers are mapped apart from their data areas, so an overrun of an
// allocation cannot destroy the bookkeeping of its block.
#include "common/MemMgr.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#if KV_SYSTEM_ALLOC
#include <unordered_map>
#endif

namespace {

enum { MemUnit = 32, MemUnits = 2048, MemBlockSize = MemUnit * MemUnits };

const char* const MemMgrText[] = {
    "ERROR: %s\n",                // 0
    "Unable to allocate memory",  // 1
};

}  // namespace

#if KV_SYSTEM_ALLOC

// System allocation: every allocation is a calloc of its size plus one byte
// (the same guaranteed zero byte after the request as the block allocator).
// A registry of live allocations with their sizes lets AdjustMem zero-fill
// growth and makes PutMem of a foreign or interior pointer a no-op.
static std::unordered_map<void*, size_t>* pLiveMem;

static std::unordered_map<void*, size_t>& LiveMem() {
  if (!pLiveMem) pLiveMem = new std::unordered_map<void*, size_t>();
  return *pLiveMem;
}

void* GetMem(size_t Size) {
  if (Size == 0 || Size >= SIZE_MAX - MemUnit) return nullptr;
  void* p = calloc(1, Size + 1);
  if (!p) {
    fprintf(stderr, MemMgrText[0], MemMgrText[1]);
    return nullptr;
  }
  LiveMem()[p] = Size;
  return p;
}

void PutMem(void* p) {
  if (!p) return;
  auto It = LiveMem().find(p);
  if (It == LiveMem().end()) return;
  LiveMem().erase(It);
  free(p);
}

void* AdjustMem(void* p, size_t Size) {
  if (Size == 0) {
    PutMem(p);
    return nullptr;
  }
  auto It = p ? LiveMem().find(p) : LiveMem().end();
  if (It == LiveMem().end()) return GetMem(Size);
  size_t Old = It->second;
  // Always move: a sanitizer then catches every use of the stale address.
  void* q = GetMem(Size);
  if (!q) return nullptr;
  memcpy(q, p, Old < Size ? Old : Size);
  PutMem(p);
  return q;
}

void DumpMem() { printf("DumpMem: not available with system allocation\n"); }

int GetMemBlockCnt() { return 0; }

const char* GetMemMap(const void*) { return nullptr; }

#else

namespace {

// One entry per unit position; filled only at the first unit of an
// allocation. The allocation starts at the data area + 32 x the entry's
// position, so the entry holds only its size: the table of a block then
// takes a single page.
struct MemEntry {
  unsigned short Count;  // units of the allocation
};

struct MemBlock {
  MemBlock* pNext;           // towards the tail of the chain
  MemBlock* pPrev;           // towards the head
  long Size;                 // bytes of the data area
  long ExactSize;            // dedicated block: rounded request size; else 0
  int FreeUnits;             // free units (0 in a dedicated block)
  int FirstFree;             // every unit below this one is used
  char* pData;               // the data area
  MemEntry Table[MemUnits];  // allocation table
  char Mat[MemUnits + 1];    // allocation map, NUL-terminated
};

}  // namespace

static MemBlock* pMemChain;  // head of the block chain
static int ZeroFd = -1;      // /dev/zero, opened on first use

// Bytes reserved for a request of Size bytes: Size + 1 rounded up to units.
static size_t RoundSize(size_t Size) { return (Size + 1 + MemUnit - 1) / MemUnit * MemUnit; }

static size_t MapLength(size_t Size) {
  size_t Page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (Size / Page + 1) * Page;
}

// Zero-filled memory for Size bytes (one page more than the whole pages that
// fit), or null.
static void* MapBlock(size_t Size) {
  if (ZeroFd < 0) ZeroFd = open("/dev/zero", O_RDWR | O_CLOEXEC);
  void* p = ZeroFd >= 0 ? mmap(nullptr, MapLength(Size), PROT_READ | PROT_WRITE, MAP_PRIVATE, ZeroFd, 0)
                        : mmap(nullptr, MapLength(Size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

static void UnmapBlock(void* p, size_t Size) {
  if (p) munmap(p, MapLength(Size));
}

// Appends a header at the tail of the chain.
static void PushBlock(MemBlock* pBlock) {
  MemBlock* pTail = pMemChain;
  while (pTail && pTail->pNext) pTail = pTail->pNext;
  pBlock->pPrev = pTail;
  pBlock->pNext = nullptr;
  if (pTail)
    pTail->pNext = pBlock;
  else
    pMemChain = pBlock;
}

static void PopBlock(MemBlock* pBlock) {
  if (pBlock->pPrev)
    pBlock->pPrev->pNext = pBlock->pNext;
  else
    pMemChain = pBlock->pNext;
  if (pBlock->pNext) pBlock->pNext->pPrev = pBlock->pPrev;
}

static void UnmapWholeBlock(MemBlock* pBlock) {
  UnmapBlock(pBlock->pData, static_cast<size_t>(pBlock->Size));
  UnmapBlock(pBlock, sizeof(MemBlock));
}

// Released blocks stay mapped, up to a total data size, for the next block
// of the same size: a program that releases its memory and allocates it again
// (reloading a file) does not fault every page in anew. They are out of the
// chain, so DumpMem and the block count do not see them; newest first.
static MemBlock* pSpareBlocks;
static long SpareBytes;
enum : long { MaxSpareBytes = 8L << 20 };

// A spare block with a data area of Size bytes, reset to an empty block at the
// tail of the chain, or null. Its allocation table is all zero (a block is
// released only when its last allocation is gone, which clears its entry);
// its data is zeroed up to ZeroBytes.
static MemBlock* ReuseSpareBlock(size_t Size, size_t ZeroBytes) {
  MemBlock** pp = &pSpareBlocks;
  while (*pp && (*pp)->Size != static_cast<long>(Size)) pp = &(*pp)->pNext;
  MemBlock* pBlock = *pp;
  if (!pBlock) return nullptr;
  *pp = pBlock->pNext;
  SpareBytes -= pBlock->Size;
  memset(pBlock->Mat, ' ', MemUnits);
  pBlock->ExactSize = 0;
  pBlock->FreeUnits = MemUnits;
  pBlock->FirstFree = 0;
  memset(pBlock->pData, 0, ZeroBytes);
  PushBlock(pBlock);
  return pBlock;
}

// A new empty block with a data area of Size bytes (at least 65536) at the
// tail of the chain, or null after the out-of-memory message. A fresh
// mapping is all zero; a reused one is zeroed up to ZeroBytes.
static MemBlock* GetNewBlock(size_t Size, size_t ZeroBytes) {
  if (Size < MemBlockSize + 1) Size = MemBlockSize;
  if (MemBlock* pSpare = ReuseSpareBlock(Size, ZeroBytes)) return pSpare;
  MemBlock* pBlock = static_cast<MemBlock*>(MapBlock(sizeof(MemBlock)));
  char* pData = static_cast<char*>(MapBlock(Size));
  if (!pBlock || !pData) {
    UnmapBlock(pBlock, sizeof(MemBlock));
    UnmapBlock(pData, Size);
    fprintf(stderr, MemMgrText[0], MemMgrText[1]);
    return nullptr;
  }
  memset(pBlock->Mat, ' ', MemUnits);
  pBlock->Mat[MemUnits] = 0;
  PushBlock(pBlock);
  pBlock->Size = static_cast<long>(Size);
  pBlock->pData = pData;
  pBlock->FreeUnits = MemUnits;
  return pBlock;
}

// The block whose data area holds p (start included, end excluded), or null.
static MemBlock* FindBlock(const void* p) {
  const char* pc = static_cast<const char*>(p);
  for (MemBlock* pBlock = pMemChain; pBlock; pBlock = pBlock->pNext) {
    if (std::less_equal<const char*>()(pBlock->pData, pc) && std::less<const char*>()(pc, pBlock->pData + pBlock->Size))
      return pBlock;
  }
  return nullptr;
}

// Takes the block out of the chain and keeps it as a spare, the oldest spares
// making room; a block larger than all spares together is unmapped.
static void FreeBlock(MemBlock* pBlock) {
  PopBlock(pBlock);
  if (pBlock->Size > MaxSpareBytes) {
    UnmapWholeBlock(pBlock);
    return;
  }
  pBlock->pPrev = nullptr;
  pBlock->pNext = pSpareBlocks;
  pSpareBlocks = pBlock;
  SpareBytes += pBlock->Size;
  while (SpareBytes > MaxSpareBytes) {
    MemBlock** pp = &pSpareBlocks;
    while ((*pp)->pNext) pp = &(*pp)->pNext;
    SpareBytes -= (*pp)->Size;
    UnmapWholeBlock(*pp);
    *pp = nullptr;
  }
}

// 1 when the Count map characters from Index on are all Ch (and inside the map).
static int TestMAT(const MemBlock* pBlock, int Index, char Ch, int Count) {
  if (Index < 0 || Index + Count > MemUnits) return 0;
  for (int i = Index; i < Index + Count; i++)
    if (pBlock->Mat[i] != Ch) return 0;
  return 1;
}

// First position of a run of Units free units in the block, or -1. The
// search starts at the block's first free unit and jumps from free unit to
// free unit; it remembers the first free unit it meets.
static int FindFreeRun(MemBlock* pBlock, int Units) {
  const char* pMat = pBlock->Mat;
  int i = pBlock->FirstFree;
  bool flFirst = true;
  while (i + Units <= MemUnits) {
    const void* pSpace = memchr(pMat + i, ' ', static_cast<size_t>(MemUnits - i));
    if (!pSpace) {
      if (flFirst) pBlock->FirstFree = MemUnits;
      return -1;
    }
    i = static_cast<int>(static_cast<const char*>(pSpace) - pMat);
    if (flFirst) pBlock->FirstFree = i;
    flFirst = false;
    if (i + Units > MemUnits) return -1;
    const void* pUsed = Units > 1 ? memchr(pMat + i, 'U', static_cast<size_t>(Units)) : nullptr;
    if (!pUsed) return i;
    i = static_cast<int>(static_cast<const char*>(pUsed) - pMat) + 1;
  }
  return -1;
}

static void* TakeUnits(MemBlock* pBlock, int Index, int Units) {
  memset(pBlock->Mat + Index, 'U', Units);
  char* p = pBlock->pData + MemUnit * Index;
  pBlock->Table[Index].Count = static_cast<unsigned short>(Units);
  memset(p, 0, static_cast<size_t>(Units) * MemUnit);
  pBlock->FreeUnits -= Units;
  if (Index == pBlock->FirstFree) pBlock->FirstFree = Index + Units;
  return p;
}

static void* GetSharedMem(int Units) {
  // Units are zeroed when taken: a reused block needs no clearing.
  if (!pMemChain && !GetNewBlock(MemBlockSize, 0)) return nullptr;
  MemBlock* pBlock = pMemChain;
  for (;; pBlock = pBlock->pNext) {
    if (pBlock->FreeUnits >= Units) {
      int Index = FindFreeRun(pBlock, Units);
      if (Index >= 0) return TakeUnits(pBlock, Index, Units);
    }
    if (!pBlock->pNext) break;
  }
  pBlock = GetNewBlock(MemBlockSize, 0);
  if (!pBlock) return nullptr;
  return TakeUnits(pBlock, 0, Units);
}

static void* GetDedicatedMem(size_t Rounded) {
  size_t Blocks = Rounded / MemBlockSize + (Rounded % MemBlockSize ? 1 : 0);
  // The whole data area reads as zero: AdjustMem counts on the bytes past
  // the request being zero when it grows the allocation.
  MemBlock* pBlock = GetNewBlock(Blocks * MemBlockSize, Blocks * MemBlockSize);
  if (!pBlock) return nullptr;
  memset(pBlock->Mat, 'U', MemUnits);
  pBlock->FreeUnits = 0;
  pBlock->ExactSize = static_cast<long>(Rounded);
  return pBlock->pData;
}

void* GetMem(size_t Size) {
  if (Size == 0 || Size >= SIZE_MAX - 2 * MemBlockSize) return nullptr;
  size_t Rounded = RoundSize(Size);
  if (Rounded < MemBlockSize + 1) return GetSharedMem(static_cast<int>(Rounded / MemUnit));
  return GetDedicatedMem(Rounded);
}

static int IsDedicated(const MemBlock* pBlock) { return pBlock->ExactSize != 0; }

// The allocation table index of p in a shared block, or -1 when p is not the
// start of an allocation.
static int EntryOf(const MemBlock* pBlock, const void* p) {
  long Offset = static_cast<const char*>(p) - pBlock->pData;
  int Index = static_cast<int>(Offset / MemUnit);
  if (Offset % MemUnit || pBlock->Table[Index].Count == 0) return -1;
  return Index;
}

void PutMem(void* p) {
  if (!p) return;
  MemBlock* pBlock = FindBlock(p);
  if (!pBlock) return;
  if (IsDedicated(pBlock)) {
    if (p == pBlock->pData) FreeBlock(pBlock);
    return;
  }
  int Index = EntryOf(pBlock, p);
  if (Index < 0) return;
  int Units = pBlock->Table[Index].Count;
  pBlock->FreeUnits += Units;
  memset(pBlock->Mat + Index, ' ', Units);
  pBlock->Table[Index] = MemEntry{};
  if (Index < pBlock->FirstFree) pBlock->FirstFree = Index;
  // The free count equals the spaces of the map: all free, no 'U' left.
  if (pBlock->FreeUnits == MemUnits) FreeBlock(pBlock);
}

// Resizes an allocation of a shared block to Units units (at most 2048).
static void* AdjustShared(MemBlock* pBlock, int Index, int Units, size_t Size) {
  char* p = pBlock->pData + MemUnit * Index;
  int Old = pBlock->Table[Index].Count;
  // Kept in place: what lies past the new request reads as zero, as in a
  // fresh allocation (a shrink must not leave old bytes behind its end).
  if (Units <= Old) memset(p + Size, 0, static_cast<size_t>(Units) * MemUnit - Size);
  if (Units == Old) return p;
  if (Units < Old) {
    memset(pBlock->Mat + Index + Units, ' ', Old - Units);
    memset(p + MemUnit * Units, 0, static_cast<size_t>(Old - Units) * MemUnit);
    pBlock->Table[Index].Count = static_cast<unsigned short>(Units);
    pBlock->FreeUnits += Old - Units;
    if (Index + Units < pBlock->FirstFree) pBlock->FirstFree = Index + Units;
    return p;
  }
  int Grow = Units - Old;
  // Free units right after the allocation: grow in place.
  if (TestMAT(pBlock, Index + Old, ' ', Grow)) {
    memset(pBlock->Mat + Index + Old, 'U', Grow);
    memset(p + MemUnit * Old, 0, static_cast<size_t>(Grow) * MemUnit);
    pBlock->Table[Index].Count = static_cast<unsigned short>(Units);
    pBlock->FreeUnits -= Grow;
    return p;
  }
  // Free units right before it: grow downwards, moving the contents.
  if (TestMAT(pBlock, Index - Grow, ' ', Grow)) {
    int NewIndex = Index - Grow;
    char* q = pBlock->pData + MemUnit * NewIndex;
    memset(pBlock->Mat + NewIndex, 'U', Grow);
    memmove(q, p, static_cast<size_t>(Old) * MemUnit);
    memset(q + MemUnit * Old, 0, static_cast<size_t>(Grow) * MemUnit);
    pBlock->Table[Index] = MemEntry{};
    pBlock->Table[NewIndex].Count = static_cast<unsigned short>(Units);
    pBlock->FreeUnits -= Grow;
    return q;
  }
  void* q = GetMem(Size);
  if (!q) return nullptr;
  memcpy(q, p, static_cast<size_t>(Old) * MemUnit);
  PutMem(p);
  return q;
}

void* AdjustMem(void* p, size_t Size) {
  if (Size == 0) {
    PutMem(p);
    return nullptr;
  }
  MemBlock* pBlock = p ? FindBlock(p) : nullptr;
  if (!pBlock) return GetMem(Size);
  if (Size >= SIZE_MAX - 2 * MemBlockSize) return nullptr;
  size_t Rounded = RoundSize(Size);
  if (!IsDedicated(pBlock)) {
    int Index = EntryOf(pBlock, p);
    if (Index < 0) return nullptr;
    if (Rounded < MemBlockSize + 1) return AdjustShared(pBlock, Index, static_cast<int>(Rounded / MemUnit), Size);
    void* q = GetMem(Size);
    if (!q) return nullptr;
    memcpy(q, p, static_cast<size_t>(pBlock->Table[Index].Count) * MemUnit);
    PutMem(p);
    return q;
  }
  if (p != pBlock->pData) return nullptr;
  // A dedicated block keeps its data in place while the request fits it; the
  // bytes between the old and the new size are zeroed either way round.
  if (Rounded <= static_cast<size_t>(pBlock->Size)) {
    size_t Exact = static_cast<size_t>(pBlock->ExactSize);
    if (Rounded < Exact) memset(pBlock->pData + Rounded, 0, Exact - Rounded);
    if (Rounded > Exact) memset(pBlock->pData + Exact, 0, Rounded - Exact);
    if (Rounded <= Exact) memset(pBlock->pData + Size, 0, Rounded - Size);
    pBlock->ExactSize = static_cast<long>(Rounded);
    return p;
  }
  void* q = GetMem(Size);
  if (!q) return nullptr;
  memcpy(q, p, static_cast<size_t>(pBlock->Size));
  PutMem(p);
  return q;
}

static long AddrOf(const void* p) { return static_cast<long>(reinterpret_cast<intptr_t>(p)); }

static void DumpSharedBlock(const MemBlock* pBlock) {
  int Spaces = 0, Counted = 0;
  for (int i = 0; i < MemUnits; i++) {
    if (pBlock->Mat[i] == ' ') Spaces++;
    Counted += pBlock->Table[i].Count;
  }
  printf(
      "\n============ Block(%li) size(%li) Free(%i) Used(%i) FreeNodeCount(%i) SizeCnt(%i) <==(%li) (%li)==>\n\tBlock "
      "MAT:",
      AddrOf(pBlock), pBlock->Size, Spaces, MemUnits - Spaces, pBlock->FreeUnits, MemUnits - Counted,
      AddrOf(pBlock->pPrev), AddrOf(pBlock->pNext));
  for (int i = 0; i < MemUnits; i++) {
    if (i % 64 == 0) printf("\n\t");
    putchar(pBlock->Mat[i] == ' ' ? '_' : pBlock->Mat[i]);
  }
  printf("\n\n\tAllocated Nodes:\n");
  for (int i = 0; i < MemUnits; i++) {
    const MemEntry& e = pBlock->Table[i];
    const char* pAddr = pBlock->pData + MemUnit * i;
    if (!e.Count) continue;
    // The memory is shown as a string, cut at the allocation's end.
    int Len = static_cast<int>(strnlen(pAddr, static_cast<size_t>(e.Count) * MemUnit));
    printf("\tMAT index(%6i) Memory Addr(%6li) nodes(%5i) size(%5i) Memory(%.*s)\n", i, AddrOf(pAddr), e.Count,
           e.Count * MemUnit, Len, pAddr);
  }
  printf("\n");
}

void DumpMem() {
  for (const MemBlock* pBlock = pMemChain; pBlock; pBlock = pBlock->pNext) {
    if (pBlock->Size > MemBlockSize)
      printf("\n============ Dedicated Block(%li) size(%li) FreeNodeCount(%i) <==(%li) (%li)==>", AddrOf(pBlock->pData),
             pBlock->Size, pBlock->FreeUnits, AddrOf(pBlock->pPrev), AddrOf(pBlock->pNext));
    else
      DumpSharedBlock(pBlock);
  }
}

int GetMemBlockCnt() {
  int n = 0;
  for (const MemBlock* pBlock = pMemChain; pBlock; pBlock = pBlock->pNext) n++;
  return n;
}

const char* GetMemMap(const void* p) {
  const MemBlock* pBlock = p ? FindBlock(p) : nullptr;
  return pBlock ? pBlock->Mat : nullptr;
}

#endif
