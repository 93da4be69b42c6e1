// Bit-exact expectations for the physics engine's value types: the engine's
// results must be the same bits everywhere, so tests compare bits, not values
// within a tolerance, wherever a value is exactly known.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "physics/core/CoreMath.h"

namespace physics_test {

inline uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

inline std::string Show(const float* lanes, int n) {
  std::string s = "(";
  char buf[48];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof(buf), "%s%.9g [%08x]", i ? ", " : "", lanes[i], Bits(lanes[i]));
    s += buf;
  }
  return s + ")";
}

inline testing::AssertionResult LanesEqual(const float* a, const float* b, int n) {
  for (int i = 0; i < n; ++i)
    if (Bits(a[i]) != Bits(b[i]))
      return testing::AssertionFailure() << Show(a, n) << "\n  expected " << Show(b, n) << "\n  lane " << i;
  return testing::AssertionSuccess();
}

inline testing::AssertionResult Vec3Bits(const Qorvik::Vec3& a, const Qorvik::Vec3& b) { return LanesEqual(&a.x, &b.x, 4); }
inline testing::AssertionResult QuatBits(const Qorvik::Quat& a, const Qorvik::Quat& b) { return LanesEqual(&a.x, &b.x, 4); }
inline testing::AssertionResult Mat44Bits(const Qorvik::Mat44& a, const Qorvik::Mat44& b) { return LanesEqual(a.e, b.e, 16); }

// x, y and z within tol of each other, and w exactly 0.
inline testing::AssertionResult Vec3Near(const Qorvik::Vec3& a, const Qorvik::Vec3& b, float tol) {
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(a[i] - b[i]) <= tol))
      return testing::AssertionFailure() << Show(&a.x, 3) << "\n  expected " << Show(&b.x, 3) << " within " << tol;
  if (Bits(a.w) != 0) return testing::AssertionFailure() << "w is " << a.w;
  return testing::AssertionSuccess();
}

// Runs digest (a hash of some queries' results) on `threads` threads at
// once and expects each to give the bytes it gave on this one: queries on
// shared shapes must not depend on the thread or on each other.
template <class Digest>
void ExpectSameOnEveryThread(Digest digest, int threads = 2) {
  const uint64_t expected = digest();
  std::vector<uint64_t> got(size_t(threads), 0);
  std::vector<std::thread> running;
  for (uint64_t& g : got) running.emplace_back([&g, &digest] { g = digest(); });
  for (std::thread& t : running) t.join();
  for (uint64_t g : got) EXPECT_EQ(g, expected);
}

}  // namespace physics_test

// All lanes, w included, bit for bit (+0 and -0 differ).
#define EXPECT_VEC3_BITS(a, b) EXPECT_TRUE(physics_test::Vec3Bits((a), (b)))
#define EXPECT_QUAT_BITS(a, b) EXPECT_TRUE(physics_test::QuatBits((a), (b)))
#define EXPECT_MAT44_BITS(a, b) EXPECT_TRUE(physics_test::Mat44Bits((a), (b)))
#define EXPECT_VEC3_NEAR(a, b, tol) EXPECT_TRUE(physics_test::Vec3Near((a), (b), (tol)))
