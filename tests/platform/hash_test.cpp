/*
 * Checks 64-bit FNV-1a in two forms: a single call over a buffer, pinned to known values, and a
 * running object that must agree with that call however its input is split.
 */
#include "platform/mvl_hash.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Fnv1a64, PublishedVectorsAndBasis) {
  struct Case {
    const char* text;
    uint64_t expected;
  };
  // Reference values of 64-bit FNV-1a with the published offset basis.
  const Case cases[] = {
      {"", 0xcbf29ce484222325ull},
      {"a", 0xaf63dc4c8601ec8cull},
      {"foobar", 0x85944171f73967e8ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mvl::fnv1a64(c.text, std::strlen(c.text), mvl::kFnvPublishedBasis), c.expected) << c.text;
  }
  // No bytes give the basis itself, whichever basis.
  EXPECT_EQ(mvl::fnv1a64(nullptr, 0, mvl::kFnvProgramBasis), 0x14650fb0739d0383ull);
}

TEST(Fnv1a64, RunningHashEqualsOneShot) {
  const char text[] = "split across calls";
  mvl::Fnv1a64 h(mvl::kFnvProgramBasis);
  h.bytes(text, 5);
  // sizeof counts the closing zero: 19 - 1 - 5 leaves 13 bytes.
  h.bytes(text + 5, sizeof(text) - 1 - 5);
  EXPECT_EQ(h.value(), mvl::fnv1a64(text, sizeof(text) - 1, mvl::kFnvProgramBasis));

  mvl::Fnv1a64 a(mvl::kFnvProgramBasis);
  // The integer goes in low byte first, whatever the machine's own byte order.
  a.u32(0x04030201u);
  const uint8_t le[4] = {1, 2, 3, 4};
  EXPECT_EQ(a.value(), mvl::fnv1a64(le, 4, mvl::kFnvProgramBasis));
}
