// Deterministic trigonometry. Every bracket below is the evaluation order:
// reordering one sum changes last bits and so every state hash downstream.
// SinCos, ATan, Exp and Log work in double and round to float once.
#include "physics/core/Trig.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace Qorvik {

namespace {

constexpr double kTwoOverPi = 0.6366197723675814;
// pi/2 in three parts, so that q * C1 stays exact for the reduction.
constexpr double kPiOver2C1 = 1.5707963267341256;
constexpr double kPiOver2C2 = 6.077100506506192e-11;
constexpr double kPiOver2C3 = 2.0222662487959506e-21;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPiOver6 = 0.5235987755982989;
constexpr double kTanPiOver12 = 0.2679491924311227;
constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kLog2E = 1.4426950408889634;
constexpr double kLn2Hi = 0.6931471803691238;
constexpr double kLn2Lo = 1.9082149292705877e-10;
constexpr double kLn2 = 0.6931471805599453;

const float kPiF = std::bit_cast<float>(0x40490FDBu);
const float kHalfPiF = std::bit_cast<float>(0x3FC90FDBu);
const float kSqrt2F = std::bit_cast<float>(0x3FB504F3u);

bool IsInfOrNaN(float x) { return (std::bit_cast<uint32_t>(x) & 0x7F800000u) == 0x7F800000u; }

// Rounds half away from zero and truncates to 64 bits. A value outside the
// 64-bit range gives -2^63, the value x86-64's truncating conversion yields,
// instead of undefined behaviour. Never called with NaN.
int64_t RoundHalfAway(double a) {
  const double t = a >= 0.0 ? a + 0.5 : a - 0.5;
  if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

}  // namespace

void SinCos(float x, float& sinOut, float& cosOut) {
  if (IsInfOrNaN(x)) {
    sinOut = 0.0f;
    cosOut = 1.0f;
    return;
  }
  const double d = x;
  const int64_t q = RoundHalfAway(d * kTwoOverPi);
  const double qd = static_cast<double>(q);
  const double r = ((d - qd * kPiOver2C1) - qd * kPiOver2C2) - qd * kPiOver2C3;

  // Taylor polynomials, 1/11! .. 1/3! and 1/10! .. 1/2!.
  const double z = r * r;
  const double s =
      r + (r * z) * (((((-2.505210838544172e-08 * z + 2.7557319223985893e-06) * z - 0.0001984126984126984) * z +
                        0.008333333333333333) *
                           z -
                       0.16666666666666666));
  const double c =
      (((((-2.755731922398589e-07 * z + 2.48015873015873e-05) * z - 0.001388888888888889) * z + 0.041666666666666664) *
            z -
        0.5) *
       z) +
      1.0;

  const float fs = static_cast<float>(s);
  const float fc = static_cast<float>(c);
  switch (q & 3) {
    case 0: sinOut = fs; cosOut = fc; break;
    case 1: sinOut = fc; cosOut = -fs; break;
    case 2: sinOut = -fs; cosOut = -fc; break;
    default: sinOut = -fc; cosOut = fs; break;
  }
}

float Sin(float x) {
  float s, c;
  SinCos(x, s, c);
  return s;
}

float Cos(float x) {
  float s, c;
  SinCos(x, s, c);
  return c;
}

float Tan(float x) {
  float s, c;
  SinCos(x, s, c);
  if (!(c == 0.0f)) return s / c;
  return s >= 0.0f ? FLT_MAX : -FLT_MAX;
}

float ATan(float x) {
  if (IsInfOrNaN(x)) return x > 0.0f ? kHalfPiF : -kHalfPiF;
  double d = x;
  double sign = 1.0;
  if (x < 0.0f) {
    d = -d;
    sign = -1.0;
  }
  bool inverted = false;
  if (d > 1.0) {
    d = 1.0 / d;
    inverted = true;
  }
  double offset = 0.0;
  if (d > kTanPiOver12) {
    d = (d * kSqrt3 - 1.0) / (kSqrt3 + d);
    offset = kPiOver6;
  }
  const double z = d * d;
  double p = (((((0.07692307692307693 * z - 0.09090909090909091) * z + 0.1111111111111111) * z -
                0.14285714285714285) *
                   z +
               0.2) *
                  z -
              0.3333333333333333) *
                 (z * d) +
             d + offset;
  if (inverted) p = kHalfPi - p;
  return static_cast<float>(sign * p);
}

float ATan2(float y, float x) {
  if (x == 0.0f) {
    if (y > 0.0f) return kHalfPiF;
    if (y < 0.0f) return -kHalfPiF;
    return 0.0f;
  }
  const float r = ATan(y / x);
  if (x > 0.0f) return r;
  // x < 0 or NaN; a negative zero y counts as y >= 0.
  return y >= 0.0f ? r + kPiF : r - kPiF;
}

float ASin(float x) {
  if (x < -1.0f) return -kHalfPiF;
  if (x > 1.0f) return kHalfPiF;
  const float s = std::sqrt(1.0f - x * x);
  if (s == 0.0f) {
    if (x > 0.0f) return kHalfPiF;
    if (x < 0.0f) return -kHalfPiF;
    return 0.0f;
  }
  const float r = ATan(x / s);
  if (s > 0.0f) return r;
  return x >= 0.0f ? r + kPiF : r - kPiF;  // only NaN gets here
}

float ACos(float x) {
  if (x < -1.0f) return ATan(-0.0f) + kPiF;
  if (x > 1.0f) return 0.0f;
  const float s = std::sqrt(1.0f - x * x);
  if (x == 0.0f) return kHalfPiF;
  const float r = ATan(s / x);
  if (x > 0.0f) return r;
  return s >= 0.0f ? r + kPiF : r - kPiF;
}

float Exp(float x) {
  if (x != x) return x;  // NaN has no integer part to split off
  if (x > 88.0f) return FLT_MAX;
  if (x < -88.0f) return 0.0f;
  const double d = x;
  const int64_t k = RoundHalfAway(d * kLog2E);
  const double kd = static_cast<double>(k);
  const double r = (d - kd * kLn2Hi) - kd * kLn2Lo;
  double sum = 1.0, term = 1.0;
  for (int i = 1; i <= 9; ++i) {
    term = term * r;
    term = term / i;
    sum = sum + term;
  }
  const double scale = std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
  return static_cast<float>(sum * scale);
}

float Log(float x) {
  if (x == 0.0f) return -FLT_MAX;
  if (x < 0.0f) return std::numeric_limits<float>::quiet_NaN();
  if (x != x) return x;
  uint32_t bits = std::bit_cast<uint32_t>(x);
  int e = static_cast<int>((bits >> 23) & 0xFFu);
  if (e == 0) {
    // Subnormal: 2^23 x is normal and exact, so split that and take 23 off.
    bits = std::bit_cast<uint32_t>(x * 8388608.0f);
    e = static_cast<int>((bits >> 23) & 0xFFu) - 23;
  }
  float m = std::bit_cast<float>((bits & 0x007FFFFFu) | (127u << 23));
  if (m > kSqrt2F) {
    m = m * 0.5f;
    e -= 126;
  } else {
    e -= 127;
  }
  // ln m = 2 atanh t with t = (m - 1) / (m + 1), odd powers up to t^15.
  const double t = (static_cast<double>(m) - 1.0) / (static_cast<double>(m) + 1.0);
  const double t2 = t * t;
  double sum = 0.0, power = t;
  for (int n = 1; n <= 15; n += 2) {
    sum = sum + power / n;
    power = power * t2;
  }
  return static_cast<float>(static_cast<double>(e) * kLn2 + (sum + sum));
}

float Pow(float a, float b) {
  if (a <= 0.0f) return 0.0f;
  return Exp(Log(a) * b);
}

}  // namespace Qorvik
