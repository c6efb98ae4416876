// MemMgr.h - the program's allocator: zero-filled memory carved out of
// 64 KiB blocks in 32-byte units, dedicated blocks for larger requests.
//
// Every allocation that outlives its function comes from here. Memory is
// always zero-filled; a request of n bytes reserves n+1 bytes rounded up to
// whole units, so the byte after the request is part of the allocation and
// reads as zero. Built with KV_SYSTEM_ALLOC=1 the same calls take memory from
// the system allocator (so a sanitizer sees every overrun); the block map is
// then not kept and DumpMem says so.
#pragma once
#include <cstddef>
#include <type_traits>

// Zero-filled memory of at least Size bytes, or null when Size is 0 or no
// memory can be had ("ERROR: Unable to allocate memory" on stderr).
void* GetMem(size_t Size);

// Releases an allocation of GetMem/AdjustMem. Null, a pointer outside every
// block and a pointer inside an allocation but not at its start are ignored.
void PutMem(void* p);

// Resizes p to Size bytes and returns where it now lives (possibly moved,
// contents kept up to the smaller size, growth zero-filled). Size 0 releases
// p and returns null; a null p or one outside every block behaves as
// GetMem(Size). Null when no memory can be had, and for an address inside an
// allocation that is not its start; p is then left as it was.
void* AdjustMem(void* p, size_t Size);

// Prints every block with its allocation map to standard output.
void DumpMem();

// Inspection for tests and diagnostics: the number of blocks in the chain and
// the allocation map (' ' free unit, 'U' used unit, 2048 characters) of the
// block whose data area holds p, or null. Both 0/null with KV_SYSTEM_ALLOC.
int GetMemBlockCnt();
const char* GetMemMap(const void* p);

// n zero-filled records of type T (null for n < 1 or no memory). Records
// kept in GetMem memory must be trivial: zero bytes are their initial state.
template <class T>
T* NewRec(int n = 1) {
  static_assert(std::is_trivial_v<T>, "GetMem memory holds trivial records only");
  if (n < 1) return nullptr;
  return static_cast<T*>(GetMem(sizeof(T) * static_cast<size_t>(n)));
}
