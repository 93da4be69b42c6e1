// Byte streams and the temporary allocator.
#include "physics/core/CoreStreams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "physics/core/CoreMemory.h"

using namespace Qorvik;

// Round-trips bytes through the output and input streams and probes reads at and past the end,
// then drives a stack-like temporary allocator that passes what its block cannot hold to the
// registered heap hooks. Stream tests own their buffers and share nothing. The allocator tests
// depend on process-wide hooks, so the one that installs its own keeps each allocator in an inner
// scope, destroyed before the hooks change, and ends by registering the defaults again.
TEST(PhysicsStreams, WriteThenReadBack) {
  StreamOutBuffer out;
  out.Write(uint32_t(0x514F5203));
  out.Write(1.5f);
  const uint8_t tail[3] = {7, 8, 9};
  out.WriteBytes(tail, 3);
  out.WriteBytes(nullptr, 0);  // size 0 changes nothing
  EXPECT_FALSE(out.IsFailed());
  // 4 + 4 + 3 bytes: values are packed with no padding or length prefix.
  ASSERT_EQ(out.GetData().size(), 11u);
  EXPECT_EQ(out.GetData()[0], 0x03);  // little-endian

  StreamInBuffer in(out.GetData().data(), out.GetData().size());
  uint32_t magic = 0;
  float f = 0;
  uint8_t back[3] = {};
  in.Read(magic);
  in.Read(f);
  EXPECT_FALSE(in.IsEOF());
  in.ReadBytes(back, 3);
  EXPECT_EQ(magic, 0x514F5203u);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(std::memcmp(back, tail, 3), 0);
  // The end is reached by consuming the last byte exactly; that alone is no failure.
  EXPECT_TRUE(in.IsEOF());
  EXPECT_FALSE(in.IsFailed());
}

TEST(PhysicsStreams, OutputGrowsGeometrically) {
  StreamOutBuffer out;
  std::vector<uint8_t> byte(1, 0xAB);
  size_t reallocations = 0, capacity = 0;
  for (int i = 0; i < 100000; ++i) {
    out.WriteBytes(byte.data(), 1);
    // A changed capacity stands for one reallocation, and the first allocation counts too.
    if (out.GetData().capacity() != capacity) {
      capacity = out.GetData().capacity();
      ++reallocations;
    }
  }
  // Doubling from 1 byte reaches 131072 in 18 steps, whereas growing by a fixed 1000 bytes would
  // take 100.
  EXPECT_LT(reallocations, 40u);
  // One large write takes exactly what it needs on top.
  StreamOutBuffer big;
  std::vector<uint8_t> block(1000, 1);
  big.WriteBytes(block.data(), 10);
  big.WriteBytes(block.data(), 1000);
  EXPECT_EQ(big.GetData().size(), 1010u);
  EXPECT_GE(big.GetData().capacity(), 1010u);
}

TEST(PhysicsStreams, ShortReadGivesZerosFailureAndEnd) {
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  StreamInBuffer in(data, 5);
  uint8_t eight[8];
  std::memset(eight, 0xEE, sizeof(eight));
  in.ReadBytes(eight, 8);
  // A short read is all or nothing: the five bytes that were there are not delivered either.
  for (uint8_t b : eight) EXPECT_EQ(b, 0);
  EXPECT_TRUE(in.IsFailed());
  EXPECT_TRUE(in.IsEOF());
  uint8_t one = 0xEE;
  in.ReadBytes(&one, 1);
  EXPECT_EQ(one, 0);
  EXPECT_TRUE(in.IsFailed());
}

// Reads at the edges: what is left is compared with the size (position +
// size could wrap for a reader that asks for absurd sizes).
TEST(PhysicsStreams, ReadsAtTheEdges) {
  struct Case {
    uint64_t skip, size;
    bool fails;
  };
  const Case cases[] = {
      {0, 16, false}, {0, 17, true}, {4, 12, false}, {4, 13, true}, {16, 1, true}, {16, 0, false}, {15, 1, false},
  };
  uint8_t data[16];
  // Values start at 1, so real data can't be mistaken for the zeros of a failed read.
  for (int i = 0; i < 16; ++i) data[i] = uint8_t(i + 1);
  for (const Case& c : cases) {
    StreamInBuffer in(data, 16);
    // The extra byte keeps data() usable for size 0 and, in dst, serves as a guard behind the
    // requested range.
    std::vector<uint8_t> skip(c.skip + 1), dst(c.size + 1, 0xEE);
    in.ReadBytes(skip.data(), c.skip);
    in.ReadBytes(dst.data(), c.size);
    EXPECT_EQ(in.IsFailed(), c.fails) << c.skip << "+" << c.size;
    for (uint64_t i = 0; i < c.size; ++i) EXPECT_EQ(dst[i], c.fails ? 0 : data[c.skip + i]) << c.skip << "+" << c.size;
    EXPECT_EQ(dst[c.size], 0xEE) << "wrote past the size";
    // A failed read also counts as the end, even when bytes were left, as with 4 + 13.
    EXPECT_EQ(in.IsEOF(), c.fails || c.skip + c.size == 16);
  }
}

TEST(PhysicsStreams, ReadersMayMarkBadContent) {
  const uint8_t data[4] = {1, 0, 0, 0};
  StreamInBuffer in(data, 4);
  uint32_t version;
  in.Read(version);
  if (version != 2) in.SetFailed();
  EXPECT_TRUE(in.IsFailed());
}

TEST(PhysicsTempAllocator, ThirtyTwoByteSequence) {
  RegisterDefaultAllocator();
  TempAllocatorImpl temp(32);
  EXPECT_EQ(temp.Allocate(0), nullptr);
  EXPECT_EQ(temp.GetUsage(), 0u);
  void* a = temp.Allocate(1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);  // the block start
  // One byte is rounded up to 16, and Free must be given the same size to take the same amount
  // back.
  EXPECT_EQ(temp.GetUsage(), 16u);
  EXPECT_FALSE(temp.HadOverflow());
  // 16 + 32 > 32: from the hook, and remembered.
  void* b = temp.Allocate(17);
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(temp.Owns(b));
  EXPECT_TRUE(temp.HadOverflow());
  EXPECT_EQ(temp.GetUsage(), 16u);
  std::memset(b, 0x5A, 17);
  temp.Free(b, 17);  // to the hook; top unchanged
  EXPECT_EQ(temp.GetUsage(), 16u);
  void* c = temp.Allocate(16);
  // The overflow block took no stack space, so 16 + 16 fills the 32 bytes exactly.
  EXPECT_EQ(static_cast<uint8_t*>(c), static_cast<uint8_t*>(a) + 16);
  temp.Free(c, 16);
  temp.Free(a, 1);
  EXPECT_EQ(temp.GetUsage(), 0u);
  temp.Free(nullptr, 16);
  EXPECT_TRUE(temp.HadOverflow());  // never cleared
}

namespace {
std::vector<size_t> gHookSizes;
void* RecordingAllocate(size_t size) {
  gHookSizes.push_back(size);
  // Refusing above 1 MiB makes the huge request fail without asking the real heap for it.
  return size > (1u << 20) ? nullptr : DefaultAllocate(size);
}
void* RefusingAligned(size_t, size_t) { return nullptr; }
}  // namespace

// Mended: the rounding wrapped above 0xFFFFFFF0, so such a request got a
// zero-size block from the stack; Free could take the top below 0; a block
// the hook refused was used as if it existed.
TEST(PhysicsTempAllocator, HugeRequestsOddFreesAndNoBlock) {
  RegisterCustomAllocator(RecordingAllocate, DefaultFree, DefaultAlignedAllocate, DefaultAlignedFree);
  gHookSizes.clear();
  {
    TempAllocatorImpl temp(1024);
    // In 32 bits 0xFFFFFFF8 + 15 wraps to 7, which rounds down to 0 and would seem to fit.
    EXPECT_EQ(temp.Allocate(0xFFFFFFF8u), nullptr);  // the hook refuses it
    ASSERT_EQ(gHookSizes.size(), 1u);
    EXPECT_EQ(gHookSizes[0], 0xFFFFFFF8u);
    EXPECT_EQ(temp.GetUsage(), 0u);
    void* a = temp.Allocate(32);
    temp.Free(a, 1000);  // more than in use: top stops at 0
    EXPECT_EQ(temp.GetUsage(), 0u);
    // Getting the same address again shows the top went back to the block start.
    EXPECT_EQ(temp.Allocate(32), a);
  }
  RegisterCustomAllocator(RecordingAllocate, DefaultFree, RefusingAligned, DefaultAlignedFree);
  gHookSizes.clear();
  {
    TempAllocatorImpl temp(1024);
    // With the aligned hook refusing, there is no block, so the next request must go to the
    // ordinary hook.
    EXPECT_EQ(temp.GetSize(), 0u);
    void* p = temp.Allocate(64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gHookSizes, std::vector<size_t>{64});
    EXPECT_TRUE(temp.HadOverflow());
    temp.Free(p, 64);
  }
  RegisterDefaultAllocator();
}

TEST(PhysicsTempAllocator, BlocksAreSixteenAlignedInsideTheBlock) {
  TempAllocatorImpl temp(4096);
  std::vector<std::pair<void*, uint32_t>> stack;
  // Rounded to 16 these take 528 bytes, well inside 4096, so none may overflow.
  const uint32_t sizes[] = {1, 15, 16, 17, 100, 3, 64, 255};
  for (uint32_t s : sizes) {
    void* p = temp.Allocate(s);
    ASSERT_TRUE(temp.Owns(p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << s;
    std::memset(p, 0x11, s);
    stack.emplace_back(p, s);
  }
  // Blocks go back in reverse order, since freeing only lowers the top by the rounded size.
  while (!stack.empty()) {
    temp.Free(stack.back().first, stack.back().second);
    stack.pop_back();
  }
  EXPECT_EQ(temp.GetUsage(), 0u);
  EXPECT_FALSE(temp.HadOverflow());
}
