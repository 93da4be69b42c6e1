// The engine's own trigonometry: pinned bits, edge cases, huge arguments and
// accuracy.
#include "physics/core/Trig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform/mvl_hash.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/trig_accuracy.h"

using namespace Qorvik;
using physics_test::Bits;

namespace {

float FromBits(uint32_t b) { return std::bit_cast<float>(b); }

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const uint32_t kPi = 0x40490FDB, kHalfPi = 0x3FC90FDB, kMinusHalfPi = 0xBFC90FDB;

struct BitsCase {
  const char* call;
  float got;
  uint32_t expected;
};

void ExpectBits(const BitsCase* cases, size_t n) {
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(Bits(cases[i].got), cases[i].expected)
        << cases[i].call << " = " << cases[i].got << std::hex << " bits " << Bits(cases[i].got);
}

}  // namespace

// Values of this algorithm, which differ from libm in the last bit in places
// (Pow(10, 2) is 100.00001): a libm stand-in or a reordered sum fails here.
TEST(PhysicsTrig, BitsOfTheAlgorithm) {
  const float nearHalfPi = 1.57079637f;
  const BitsCase cases[] = {
      {"Sin(1)", Sin(1.0f), 0x3F576AA4},
      {"Cos(1)", Cos(1.0f), 0x3F0A5140},
      {"Cos(1.57079637)", Cos(nearHalfPi), 0xB33BBD2E},
      {"Tan(1.57079637)", Tan(nearHalfPi), 0xCBAE8A4B},
      {"ATan2(-0, -1)", ATan2(-0.0f, -1.0f), kPi},
      {"ATan2(1, -1)", ATan2(1.0f, -1.0f), 0x4016CBE4},
      {"Exp(1)", Exp(1.0f), 0x402DF854},
      {"Log(2)", Log(2.0f), 0x3F317218},
      {"Log(+inf)", Log(kInf), 0x42B17218},
      {"Pow(10, 2)", Pow(10.0f, 2.0f), 0x42C80001},
      {"Pow(2, 10)", Pow(2.0f, 10.0f), 0x44800000},
  };
  ExpectBits(cases, std::size(cases));
}

TEST(PhysicsTrig, EdgeCases) {
  float s = -1, c = -1;
  const BitsCase cases[] = {
      {"Sin(+inf)", Sin(kInf), 0},
      {"Cos(+inf)", Cos(kInf), 0x3F800000},
      {"Sin(-inf)", Sin(-kInf), 0},
      {"Cos(NaN)", Cos(kNaN), 0x3F800000},
      {"Sin(NaN)", Sin(kNaN), 0},
      {"Sin(0)", Sin(0.0f), 0},
      {"Cos(0)", Cos(0.0f), 0x3F800000},
      {"Sin(-1)", Sin(-1.0f), 0x3F576AA4 | 0x80000000u},
      {"Tan(0)", Tan(0.0f), 0},
      {"ATan(+inf)", ATan(kInf), kHalfPi},
      {"ATan(-inf)", ATan(-kInf), kMinusHalfPi},
      {"ATan(NaN)", ATan(kNaN), kMinusHalfPi},
      {"ATan(-0)", ATan(-0.0f), 0},
      {"ATan2(0, 0)", ATan2(0.0f, 0.0f), 0},
      {"ATan2(1, 0)", ATan2(1.0f, 0.0f), kHalfPi},
      {"ATan2(-1, -0)", ATan2(-1.0f, -0.0f), kMinusHalfPi},
      {"ATan2(0, -1)", ATan2(0.0f, -1.0f), kPi},
      {"ASin(2)", ASin(2.0f), kHalfPi},
      {"ASin(-2)", ASin(-2.0f), kMinusHalfPi},
      {"ASin(1)", ASin(1.0f), kHalfPi},
      {"ASin(-1)", ASin(-1.0f), kMinusHalfPi},
      {"ASin(0)", ASin(0.0f), 0},
      {"ACos(-2)", ACos(-2.0f), kPi},
      {"ACos(2)", ACos(2.0f), 0},
      {"ACos(0)", ACos(0.0f), kHalfPi},
      {"ACos(-1)", ACos(-1.0f), kPi},
      {"ACos(1)", ACos(1.0f), 0},
      {"Exp(88.5)", Exp(88.5f), Bits(FLT_MAX)},
      {"Exp(-88.5)", Exp(-88.5f), 0},
      {"Exp(0)", Exp(0.0f), 0x3F800000},
      {"Log(0)", Log(0.0f), Bits(-FLT_MAX)},
      {"Log(-0)", Log(-0.0f), Bits(-FLT_MAX)},
      {"Log(1)", Log(1.0f), 0},
      {"Pow(0, 2)", Pow(0.0f, 2.0f), 0},
      {"Pow(-8, 1/3)", Pow(-8.0f, 1.0f / 3.0f), 0},
  };
  ExpectBits(cases, std::size(cases));
  SinCos(0.0f, s, c);
  EXPECT_EQ(Bits(s), 0u);
  EXPECT_EQ(Bits(c), 0x3F800000u);
  // The float nearest pi/2 has a cosine of about -4.4e-8, not 0, so its
  // tangent is large and finite.
  EXPECT_LT(Cos(1.57079637f), 0.0f);
  EXPECT_NEAR(Cos(1.57079637f), -4.37e-8f, 0.01e-8f);
  EXPECT_TRUE(std::isfinite(Tan(1.57079637f)));
  EXPECT_TRUE(std::isnan(Log(-1.0f)));
}

// Rounding half away from zero is trunc(a + 0.5): at a = 4503599752694573
// (odd, above 2^52) a + 0.5 rounds up to the next integer, where llround
// would keep a, and the quadrant differs. These inputs pin that.
TEST(PhysicsTrig, QuadrantRoundingAboveTwoTo52) {
  const float x = FromBits(0x59C90FDB);
  ASSERT_EQ(double(x) * 0.6366197723675814, 4503599752694573.0);
  float s, c;
  SinCos(x, s, c);
  const BitsCase cases[] = {
      {"Sin(0x59C90FDB)", s, 0x3F757FE3},
      {"Cos(0x59C90FDB)", c, 0xBE91224C},
  };
  ExpectBits(cases, std::size(cases));
}

// Beyond |x| of about 1.45e19 the quotient does not fit 64 bits; that
// conversion is undefined in C++, so the quotient is taken as -2^63 (what
// x86-64 yields) whatever the sign. The reduction means nothing there (the
// results are infinities), but they are the same bits on every build.
TEST(PhysicsTrig, HugeArgumentsTakeTheMinimumQuadrant) {
  float s1, c1, s2, c2;
  SinCos(1.4e19f, s1, c1);  // still inside: odd symmetry holds
  SinCos(-1.4e19f, s2, c2);
  EXPECT_EQ(Bits(s1), Bits(-s2));
  EXPECT_EQ(Bits(c1), Bits(c2));
  const BitsCase cases[] = {
      {"Sin(1.5e19)", Sin(1.5e19f), 0xFF800000},
      {"Cos(1.5e19)", Cos(1.5e19f), 0xFF800000},
      {"Sin(-1.5e19)", Sin(-1.5e19f), 0x7F800000},
      {"Sin(FLT_MAX)", Sin(FLT_MAX), 0xFF800000},
      {"Cos(-FLT_MAX)", Cos(-FLT_MAX), 0xFF800000},
  };
  ExpectBits(cases, std::size(cases));
}

// Mended: NaN reached an integer conversion in Exp and the bit split gave a
// finite Log; subnormals were split without normalising.
TEST(PhysicsTrig, NaNAndSubnormals) {
  EXPECT_TRUE(std::isnan(Exp(kNaN)));
  EXPECT_TRUE(std::isnan(Log(kNaN)));
  EXPECT_TRUE(std::isnan(Pow(kNaN, 2.0f)));
  EXPECT_TRUE(std::isnan(Pow(2.0f, kNaN)));
  EXPECT_NEAR(Log(1e-40f), -92.1034f, 1e-4f);
  EXPECT_NEAR(Log(FromBits(1)), -103.2789f, 1e-4f);           // smallest subnormal
  EXPECT_NEAR(Log(FromBits(0x007FFFFF)), -87.33655f, 1e-4f);  // largest subnormal
  EXPECT_NEAR(Exp(-87.5f), 1.0e-38f, 0.01e-38f);               // subnormal result
}

// Bit-reproducibility guard: a hash of every function over a fixed set of
// inputs. It changes if any operation is reordered, contracted or replaced.
TEST(PhysicsTrig, HashOfResultsIsPinned) {
  mvl::Fnv1a64 h(mvl::kFnvPublishedBasis);
  trig_test::PointGenerator gen(7);
  for (int i = 0; i < 4096; ++i) {
    const float wide = gen.Uniform(-1000.0f, 1000.0f), unit = gen.Uniform(-1.0f, 1.0f);
    const float any = gen.AnyFinite(), positive = std::fabs(gen.AnyFinite());
    float s, c;
    SinCos(wide, s, c);
    const float results[] = {s, c, Tan(wide), ATan(any), ATan2(unit, wide), ASin(unit), ACos(unit),
                             Exp(gen.Uniform(-88.0f, 88.0f)), Log(positive), Pow(gen.Uniform(0.0f, 50.0f), unit * 8.0f)};
    for (float r : results) h.u32(Bits(r));
  }
  EXPECT_EQ(h.value(), 0x0e239eaf5d1f4c77ull);
}

// Accuracy against long double libm over 10^6 points per function (about
// two seconds under the sanitizers).
TEST(PhysicsTrig, AccuracyAgainstLongDouble) {
  const uint32_t points = 1000000;
  for (const trig_test::Accuracy& a : trig_test::MeasureAll(points, 2024)) {
    std::printf("%-6s worst %.3g (bound %.3g) at x=%.9g y=%.9g\n", a.name, a.worst, a.bound, a.worstX, a.worstY);
    EXPECT_LE(a.worst, a.bound) << a.name << " worst at x=" << a.worstX << " y=" << a.worstY;
  }
}
