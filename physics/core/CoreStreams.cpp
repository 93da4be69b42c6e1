// Memory streams and the temporary allocator.
#include "physics/core/CoreStreams.h"

#include <algorithm>
#include <cstring>

#include "physics/core/CoreMemory.h"

namespace Qorvik {

namespace {
// Rounds up to a multiple of 16 in 64 bits: 1 gives 16, 16 stays 16, 17 gives 32.
uint64_t RoundUp16(uint64_t size) { return (size + 15) & ~uint64_t(15); }
}  // namespace

void StreamOutBuffer::WriteBytes(const void* data, uint64_t size) {
  if (size == 0) return;
  const size_t old = mData.size();
  // Room at least doubles whenever it runs out (100 bytes held and 8 more coming reserve 200), so
  // a long run of small writes does not copy the whole buffer each time.
  if (mData.capacity() - old < size) mData.reserve(old + std::max<size_t>(old, size));
  const auto* bytes = static_cast<const uint8_t*>(data);
  mData.insert(mData.end(), bytes, bytes + size);
}

void StreamOutSpan::WriteBytes(const void* data, uint64_t size) {
  if (size > mLeft) {
    // A refused write moves neither mAt nor mLeft, so a later, smaller one may still land; the
    // flag stays set either way.
    mFailed = true;
    return;
  }
  if (size != 0) std::memcpy(mAt, data, size_t(size));
  mAt += size;
  mLeft -= size_t(size);
}

void StreamInBuffer::ReadBytes(void* data, uint64_t size) {
  if (size == 0) return;
  // Compared as what is left, since position + size can wrap.
  if (size > mSize - mPosition) {
    SetFailed();
    std::memset(data, 0, size);
    // With nothing left, each later non-empty read fails here too.
    mPosition = mSize;
    return;
  }
  std::memcpy(data, mData + mPosition, size);
  mPosition += size;
}

TempAllocatorImpl::TempAllocatorImpl(uint32_t size)
    : mBlock(static_cast<uint8_t*>(AlignedAllocate(size, 64))), mSize(mBlock ? size : 0) {}

TempAllocatorImpl::~TempAllocatorImpl() {
  if (mBlock) AlignedFree(mBlock);
}

bool TempAllocatorImpl::Owns(const void* block) const {
  const auto* p = static_cast<const uint8_t*>(block);
  return mBlock && p >= mBlock && p < mBlock + mSize;
}

void* TempAllocatorImpl::Allocate(uint32_t size) {
  if (size == 0) return nullptr;
  // In 64 bits: above 0xFFFFFFF0 the rounded size would wrap to 0.
  const uint64_t rounded = RoundUp16(size);
  if (uint64_t(mTop) + rounded > mSize) {
    mOverflow = 1;
    return Qorvik::Allocate(size);
  }
  // With the top at 32, a request for 20 bytes returns offset 32 and moves the top to 64.
  void* block = mBlock + mTop;
  mTop = static_cast<uint32_t>(mTop + rounded);
  return block;
}

void TempAllocatorImpl::Free(void* block, uint32_t size) {
  if (!block) return;
  if (!Owns(block)) {
    Qorvik::Free(block);
    return;
  }
  // Only the size counts here, not the block's address, which is why blocks must come back in
  // reverse order with their own sizes.
  mTop = static_cast<uint32_t>(mTop - std::min<uint64_t>(mTop, RoundUp16(size)));
}

}  // namespace Qorvik
