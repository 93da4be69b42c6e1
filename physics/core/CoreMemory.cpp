// Default allocation hooks and the counter the step reads.
#include "physics/core/CoreMemory.h"

#include <cstdlib>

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

// posix_memalign, since 12 bytes at alignment 8 is no valid aligned_alloc
// request. The rounded size is checked before it can wrap.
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

void* DefaultAlignedAllocate(size_t size, size_t alignment) {
  sAllocCount.fetch_add(1, std::memory_order_relaxed);
  size_t bytes, align;
  if (!detail::AlignedRequestOf(size, alignment, bytes, align)) return nullptr;
  void* block = nullptr;
  if (posix_memalign(&block, align, bytes) != 0) return nullptr;
  return block;
}

void DefaultAlignedFree(void* block) { std::free(block); }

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
