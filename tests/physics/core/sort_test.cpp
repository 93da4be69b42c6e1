// The shared ordering: floats as keys in their order, indices by key with
// ties by index, and a split that keeps each half of the other axes' lists
// in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "physics/core/CoreSort.h"

using namespace Qorvik;

namespace {

std::vector<uint32_t> Sorted(const std::vector<uint32_t>& keys) {
  const uint32_t n = uint32_t(keys.size());
  std::vector<uint32_t> out(n, 0xFFFFFFFFu);
  std::vector<uint64_t> pairs(n), scratch(n);
  SortIndicesByKey(keys.data(), n, out.data(), pairs.data(), scratch.data());
  return out;
}

TEST(CoreSort, FloatKeysOrderAsTheFloatsAndGiveThemBack) {
  const float inf = std::numeric_limits<float>::infinity();
  const float tiny = std::numeric_limits<float>::denorm_min();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Ascending, -0 just below +0 and a NaN beyond the infinity of its sign.
  const float ascending[] = {-nan, -inf, -3.0e38f, -1.0f, -tiny, -0.0f, 0.0f, tiny, 1.0f, 3.0e38f, inf, nan};
  for (size_t i = 0; i < std::size(ascending); ++i) {
    const float f = ascending[i];
    if (i + 1 < std::size(ascending)) {
      EXPECT_LT(FloatOrderKey(f), FloatOrderKey(ascending[i + 1])) << i;
    }
    EXPECT_EQ(std::bit_cast<uint32_t>(FloatFromOrderKey(FloatOrderKey(f))), std::bit_cast<uint32_t>(f)) << i;
  }
}

TEST(CoreSort, IndicesComeInKeyOrderWithTiesByIndex) {
  struct Case {
    const char* what;
    std::vector<uint32_t> keys;
  };
  const Case cases[] = {
      {"one", {7}},
      {"all equal", {5, 5, 5, 5}},
      {"every digit differs", {0xFFFFFFFFu, 0x01020304u, 0x80000000u, 0u, 0x01020303u}},
      {"only the top digit differs", {0x03000000u, 0x01000000u, 0x02000000u, 0x01000000u}},
      {"only the low digit differs", {0x12345603u, 0x12345601u, 0x12345601u, 0x12345600u}},
      {"ties between far places", {9, 1, 9, 1, 9, 1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> want(c.keys.size());
    std::iota(want.begin(), want.end(), 0u);
    std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) { return c.keys[a] < c.keys[b]; });
    EXPECT_EQ(Sorted(c.keys), want) << c.what;
  }
  EXPECT_TRUE(Sorted({}).empty());
}

TEST(CoreSort, SplitKeepsEachHalfInItsListOrder) {
  // Six items; on axis 0 in the order 4 1 5 0 3 2, so the lower half of a
  // split at 3 is {4, 1, 5}. The other lists keep their own order within
  // each half.
  std::vector<uint32_t> x = {4, 1, 5, 0, 3, 2}, y = {0, 1, 2, 3, 4, 5}, z = {5, 3, 1, 4, 2, 0};
  uint32_t* const lists[3] = {x.data(), y.data(), z.data()};
  std::vector<uint8_t> lower(6);
  std::vector<uint32_t> upper(6);
  SplitOtherLists(lists, 0, 0, 3, 6, lower.data(), upper.data());
  EXPECT_EQ(x, (std::vector<uint32_t>{4, 1, 5, 0, 3, 2}));
  EXPECT_EQ(y, (std::vector<uint32_t>{1, 4, 5, 0, 2, 3}));
  EXPECT_EQ(z, (std::vector<uint32_t>{5, 1, 4, 3, 2, 0}));

  // A range inside the lists: only its places move.
  std::vector<uint32_t> a = {9, 2, 0, 1, 8}, b = {9, 0, 1, 2, 8}, c = {9, 1, 2, 0, 8};
  uint32_t* const inner[3] = {a.data(), b.data(), c.data()};
  std::vector<uint8_t> marks(10);
  SplitOtherLists(inner, 1, 1, 2, 4, marks.data(), upper.data());
  EXPECT_EQ(a, (std::vector<uint32_t>{9, 0, 2, 1, 8}));
  EXPECT_EQ(b, (std::vector<uint32_t>{9, 0, 1, 2, 8}));
  EXPECT_EQ(c, (std::vector<uint32_t>{9, 0, 1, 2, 8}));
}

}  // namespace
