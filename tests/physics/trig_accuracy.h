// Accuracy of the engine's trigonometry against long double libm, over
// reproducible pseudo-random points, for the trig test.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/core/Trig.h"

namespace trig_test {

// splitmix64: every run draws the same points.
class PointGenerator {
 public:
  explicit PointGenerator(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  float Uniform(float lo, float hi) { return lo + (hi - lo) * float(double(Next() >> 40) / 16777216.0); }
  // Any finite float, every exponent equally likely.
  float AnyFinite() {
    for (;;) {
      const float f = std::bit_cast<float>(static_cast<uint32_t>(Next()));
      if (std::isfinite(f)) return f;
    }
  }
  // Sign, mantissa and an exponent in [minExp, maxExp].
  float LogUniform(int minExp, int maxExp) {
    const uint64_t r = Next();
    const float m = 1.0f + float(double(r >> 41) / 8388608.0);
    const float v = std::ldexp(m, minExp + int((r >> 8) % uint64_t(maxExp - minExp + 1)));
    return (r & 1) ? -v : v;
  }

 private:
  uint64_t state_;
};

// Distance from the reference in units of the float spacing at the
// reference (the larger spacing at a power of two); subnormal spacing below.
inline double UlpError(float got, long double ref) {
  if (std::isnan(double(ref))) return std::isnan(got) ? 0.0 : 1e30;
  const float near = std::fabs(static_cast<float>(ref));
  if (std::isinf(near)) return std::isinf(got) && (got > 0) == (ref > 0) ? 0.0 : 1e30;
  const float spacing = std::nextafter(near, INFINITY) - near;
  return double(std::fabs(static_cast<long double>(got) - ref) / spacing);
}

struct Accuracy {
  const char* name;
  double worst = 0.0;  // in the bound's unit
  double bound;
  float worstX = 0.0f, worstY = 0.0f;

  void Take(double error, float x, float y = 0.0f) {
    if (error > worst) {
      worst = error;
      worstX = x;
      worstY = y;
    }
  }
};

// Worst error of each function over `points` points: ulps for Sin, Cos,
// ATan, Exp, Log (bound 1), Tan and ATan2 (bound 2); absolute for ASin and
// ACos (bound 2e-6); for Pow the ulps over 1 + 2|b ln a| (bound 1).
inline std::vector<Accuracy> MeasureAll(uint32_t points, uint64_t seed) {
  Accuracy sinA{"Sin", 0, 1}, cosA{"Cos", 0, 1}, tanA{"Tan", 0, 2}, atanA{"ATan", 0, 1}, atan2A{"ATan2", 0, 2},
      asinA{"ASin", 0, 2e-6}, acosA{"ACos", 0, 2e-6}, expA{"Exp", 0, 1}, logA{"Log", 0, 1}, powA{"Pow", 0, 1};
  PointGenerator gen(seed);
  for (uint32_t i = 0; i < points; ++i) {
    // Angles: mostly a few turns, some far out, some tiny.
    const uint32_t kind = i % 4;
    const float x = kind == 0 ? gen.Uniform(-10.0f, 10.0f)
                  : kind == 1 ? gen.Uniform(-100.0f, 100.0f)
                  : kind == 2 ? gen.Uniform(-10000.0f, 10000.0f)
                              : gen.LogUniform(-30, 3);
    float s, c;
    Qorvik::SinCos(x, s, c);
    sinA.Take(UlpError(s, sinl(x)), x);
    cosA.Take(UlpError(c, cosl(x)), x);
    tanA.Take(UlpError(Qorvik::Tan(x), tanl(x)), x);

    const float a = gen.AnyFinite();
    atanA.Take(UlpError(Qorvik::ATan(a), atanl(a)), a);

    const float y2 = gen.LogUniform(-20, 20), x2 = gen.LogUniform(-20, 20);
    atan2A.Take(UlpError(Qorvik::ATan2(y2, x2), atan2l(y2, x2)), y2, x2);

    // Uniform over [-1, 1] and crowded towards the ends.
    const float u = (i & 1) ? gen.Uniform(-1.0f, 1.0f) : std::copysign(1.0f - std::ldexp(gen.Uniform(0.0f, 1.0f), -int(gen.Next() % 24)), gen.Uniform(-1.0f, 1.0f));
    asinA.Take(double(std::fabs(Qorvik::ASin(u) - asinl(u))), u);
    acosA.Take(double(std::fabs(Qorvik::ACos(u) - acosl(u))), u);

    const float e = gen.Uniform(-88.0f, 88.0f);
    expA.Take(UlpError(Qorvik::Exp(e), expl(e)), e);

    const float l = std::fabs(gen.AnyFinite());
    if (l > 0.0f) logA.Take(UlpError(Qorvik::Log(l), logl(l)), l);

    const float pa = std::fabs(gen.LogUniform(-10, 10)), pb = gen.Uniform(-20.0f, 20.0f);
    const long double scale = std::fabs(static_cast<long double>(pb) * logl(pa));
    if (scale < 87.0L) powA.Take(UlpError(Qorvik::Pow(pa, pb), powl(pa, pb)) / (1.0 + 2.0 * double(scale)), pa, pb);
  }
  return {sinA, cosA, tanA, atanA, atan2A, asinA, acosA, expA, logA, powA};
}

}  // namespace trig_test
