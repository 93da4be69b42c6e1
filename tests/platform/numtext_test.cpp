/*
 * Checks the conversions between numbers and text in both directions. Floats are written with few
 * digits and read back through the double parser, which must return the same bits. The parsers
 * take a begin and an end pointer and return where they stopped, so a result equal to the
 * beginning means that no number was found.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/mvl_numtext.h"

namespace {

std::string text_of(float v) {
  char buf[mvl::kFloatTextMax];
  mvl::float_to_text(v, buf, sizeof buf);
  return buf;
}

// Stopping short of the end would mean the writer produced something the parser does not fully
// understand. The value is read as a double and then narrowed to float.
float read_back(const std::string& s) {
  double d = 0;
  const char* end = mvl::text_to_double(s.data(), s.data() + s.size(), &d);
  EXPECT_EQ(end, s.data() + s.size()) << s;
  return float(d);
}

// The nearest float to 123456789 is 123456792, and the eight digits of 1.2345679e+08 are enough to
// find it again.
TEST(FloatText, FewestDigitsThatReadBack) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {
      {0.1f, "0.1"},
      {1.0f, "1"},
      {16777216.0f, "16777216"},
      {1.0f / 3.0f, "0.33333334"},
      {123456789.0f, "1.2345679e+08"},
      {-2.5f, "-2.5"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {1e-7f, "1e-07"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::denorm_min(), "1.4013e-45"},
      {13731.5625f, "13731.5625"},  // needs all nine digits
      {1018.61993f, "1018.61993"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.value), c.text) << c.text;
}

TEST(FloatText, EveryFiniteFloatReadsBackIdentical) {
  // A spread of bit patterns across every exponent, both signs and the
  // subnormals: the text must give back the very same bits.
  uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    // Unsigned overflow wraps modulo 2^32, and the fixed seed gives the same patterns on each run.
    state = state * 1664525u + 1013904223u;
    float v;
    std::memcpy(&v, &state, sizeof v);
    // Infinities and NaNs are left out; the text of a NaN need not carry its exact bits.
    if (!std::isfinite(v)) continue;
    const float back = read_back(text_of(v));
    uint32_t a, b;
    std::memcpy(&a, &v, 4);
    std::memcpy(&b, &back, 4);
    // Bits are compared because -0 and 0 are equal as floats, so a lost sign would pass unnoticed.
    ASSERT_EQ(a, b) << text_of(v);
  }
}

TEST(FloatText, CutsToTheCallersBuffer) {
  char buf[4];
  // The result is the full length, 13, even though only three characters and the terminator fit. A
  // caller detects a cut when the result is not less than the buffer size.
  EXPECT_EQ(mvl::float_to_text(123456789.0f, buf, sizeof buf), std::strlen("1.2345679e+08"));
  EXPECT_STREQ(buf, "1.2");
  EXPECT_EQ(mvl::float_to_text(1.5f, nullptr, 0), 3u);
}

TEST(NumberText, DoublesAsTheRuntimeReadsThem) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    size_t used;  // 0: no number
    double value;
  } cases[] = {
      {"1.5", 3, 1.5},          {"-2e3x", 4, -2000},     {"+.5e1", 5, 5},         {"5.", 2, 5},
      {"inf", 3, inf},          {"-Infinity", 9, -inf},  {"1e400", 5, inf},       {"-1e400", 6, -inf},
      {"1e-400", 6, 0},         {"0x1p3", 5, 8},         {"0xg", 1, 0},           {"0x.", 1, 0},           {"-0x10", 5, -16},
      {"0x1p99999", 9, inf},    {"0x1p-99999", 10, 0},           {"--1", 0, 0},
      {"", 0, 0},               {"e5", 0, 0},            {".", 0, 0},             {"abc", 0, 0},
      {"7 8", 1, 7},
  };
  // The longest valid start of the text counts: "0xg" uses 1 byte, the zero, since no hex digit
  // follows the x. Values out of range still use all their text and become infinity or zero.
  for (const Case& c : cases) {
    double d = -1;
    const char* end = mvl::text_to_double(c.text, c.text + std::strlen(c.text), &d);
    EXPECT_EQ(size_t(end - c.text), c.used) << c.text;
    if (c.used) {
      EXPECT_EQ(d, c.value) << c.text;
    }
  }
  double d = 0;
  const char* nan_text = "nan(123)";
  EXPECT_EQ(mvl::text_to_double(nan_text, nan_text + 8, &d), nan_text + 8);
  EXPECT_TRUE(std::isnan(d));
  // The range bound is respected: no terminator is needed.
  const char digits[5] = {'1', '2', '3', '4', '5'};
  EXPECT_EQ(mvl::text_to_double(digits, digits + 3, &d), digits + 3);
  EXPECT_EQ(d, 123);
}

TEST(NumberText, IntegersSaturateAtThe32BitLimits) {
  struct I32Case {
    const char* text;
    bool ok;
    int32_t value;
  } signed_cases[] = {
      {"42", true, 42},
      {"-7x", true, -7},
      {"+5", true, 5},
      {"2147483647", true, 2147483647},
      {"2147483648", true, 2147483647},
      {"4294967296", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<int32_t>::min()},
      {"-99999999999999999999", true, std::numeric_limits<int32_t>::min()},
      {"-", false, 0},
      {"x1", false, 0},
      {"", false, 0},
  };
  for (const I32Case& c : signed_cases) {
    // The starting 99 shows that a failed parse stores 0 and does not leave the variable alone.
    int32_t v = 99;
    const char* end = mvl::text_to_i32(c.text, c.text + std::strlen(c.text), &v);
    EXPECT_EQ(end != c.text, c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  struct U32Case {
    const char* text;
    bool ok;
    uint32_t value;
  } unsigned_cases[] = {
      {"0", true, 0},
      {"4294967295", true, 4294967295u},
      {"4294967296", true, 4294967295u},
      {"99999999999999999999999", true, 4294967295u},
      {"-1", true, 4294967295u},
      {"-4294967295", true, 1},
      {"-4294967296", true, 4294967295u},
      {"+3", true, 3},
      {"+", false, 0},
  };
  // A minus sign negates modulo 2^32, so "-4294967295" gives 1. A magnitude beyond 32 bits
  // saturates first and ignores the sign, so "-4294967296" gives 4294967295, not 0.
  for (const U32Case& c : unsigned_cases) {
    uint32_t v = 99;
    const char* end = mvl::text_to_u32(c.text, c.text + std::strlen(c.text), &v);
    EXPECT_EQ(end != c.text, c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

}  // namespace
