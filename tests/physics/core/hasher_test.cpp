// The engine's content and state hash: the byte order of each value, zero
// signs, NaN bits and the published basis.
#include "physics/core/Hasher.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

using namespace Qorvik;

namespace {

uint64_t Fnv(std::initializer_list<uint8_t> bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace

TEST(PhysicsHasher, ValuesGoInLittleEndian) {
  EXPECT_EQ(Hasher().Value(), 0xcbf29ce484222325ull);
  Hasher h;
  h.U8(0x01);
  h.U16(0x0302);
  h.U32(0x07060504u);
  h.U64(0x0F0E0D0C0B0A0908ull);
  EXPECT_EQ(h.Value(), Fnv({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

TEST(PhysicsHasher, FloatsByTheirBitsWithOneZero) {
  auto of = [](float f) {
    Hasher h;
    h.Float(f);
    return h.Value();
  };
  EXPECT_EQ(of(-0.0f), of(0.0f));
  EXPECT_EQ(of(1.0f), Fnv({0x00, 0x00, 0x80, 0x3F}));
  EXPECT_NE(of(1e-45f), of(0.0f));
  EXPECT_NE(of(std::bit_cast<float>(0x7FC00000u)), of(std::bit_cast<float>(0xFFC00000u)));
  // Vectors are x, y, z without the fourth lane; rotations x, y, z, w.
  Hasher v, each;
  v.Float3(Vec3(1, -0.0f, 3));
  each.Float(1);
  each.Float(0);
  each.Float(3);
  EXPECT_EQ(v.Value(), each.Value());
  Hasher q, parts;
  q.Float4(Quat(1, 2, 3, 4));
  for (float f : {1.0f, 2.0f, 3.0f, 4.0f}) parts.Float(f);
  EXPECT_EQ(q.Value(), parts.Value());
}
