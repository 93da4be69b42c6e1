// Default allocation hooks and the counter the step reads.
#include "physics/core/CoreMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "physics/core/CoreInternal.h"

namespace Qorvik {

namespace {
std::atomic<uint64_t> sAllocCount{0};
}  // namespace

AllocateFunction Allocate = DefaultAllocate;
FreeFunction Free = DefaultFree;
AlignedAllocateFunction AlignedAllocate = DefaultAlignedAllocate;
AlignedFreeFunction AlignedFree = DefaultAlignedFree;

namespace detail {

// The size rounded up to whole alignments, as the aligned allocators of the
// C libraries want it. The rounded size is checked before it can wrap.
bool AlignedRequestOf(size_t size, size_t alignment, size_t& outSize, size_t& outAlignment) {
  if (alignment == 0 || size > SIZE_MAX - (alignment - 1)) return false;
  const size_t padded = size + alignment - 1;
  outSize = padded - padded % alignment;
  outAlignment = alignment < 8 ? 8 : alignment;
  return true;
}

}  // namespace detail

void* DefaultAllocate(size_t size) {
  sAllocCount.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size);
}

void DefaultFree(void* block) { std::free(block); }

// Carved out of one malloc block, since not every C library has
// posix_memalign: the block has room to align, and the word just before the
// aligned address holds the block's own start for the free.
void* DefaultAlignedAllocate(size_t size, size_t alignment) {
  sAllocCount.fetch_add(1, std::memory_order_relaxed);
  size_t bytes, align;
  if (!detail::AlignedRequestOf(size, alignment, bytes, align)) return nullptr;
  if ((align & (align - 1)) != 0 || bytes > SIZE_MAX - align - sizeof(void*)) return nullptr;
  void* block = std::malloc(bytes + align + sizeof(void*));
  if (block == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
  void* aligned = reinterpret_cast<void*>((start + align - 1) & ~uintptr_t(align - 1));
  std::memcpy(static_cast<char*>(aligned) - sizeof(void*), &block, sizeof block);
  return aligned;
}

void DefaultAlignedFree(void* block) {
  if (block == nullptr) return;
  void* start;
  std::memcpy(&start, static_cast<char*>(block) - sizeof(void*), sizeof start);
  std::free(start);
}

void RegisterDefaultAllocator() {
  Allocate = DefaultAllocate;
  Free = DefaultFree;
  AlignedAllocate = DefaultAlignedAllocate;
  AlignedFree = DefaultAlignedFree;
}

void RegisterCustomAllocator(AllocateFunction allocate, FreeFunction free, AlignedAllocateFunction alignedAllocate,
                             AlignedFreeFunction alignedFree) {
  Allocate = allocate;
  Free = free;
  AlignedAllocate = alignedAllocate;
  AlignedFree = alignedFree;
}

uint64_t GetAllocationCount() { return sAllocCount.load(std::memory_order_relaxed); }

void ResetAllocationCount() { sAllocCount.store(0, std::memory_order_relaxed); }

}  // namespace Qorvik
