// Four floats side by side, one contact each, for the batched contact
// passes: every lane computes exactly what the one-contact code computes for
// its contact, operation for operation (the same products, sums and
// quotients in the same order, no fused multiply-add), so a batch of four
// gives the bits of four contacts solved one after the other. The selects
// and the std::max-like helpers reproduce the scalar comparisons, NaNs and
// signed zeros included; a masked lane keeps what it held.
//
//   Float4 a = Float4::Load(p), b = Float4::Splat(2.0f);
//   Float4 m = StdMax(a * b, Float4::Zero());          // std::max(a * b, 0) per lane
//   Vec3x4 v = Vec3x4::Load(rows);  Float4 d = v.Dot(v);
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QORVIK_SOLVER_LANES_SSE 1
#endif

#include "physics/core/CoreMath.h"

namespace Qorvik {

constexpr uint32_t cLanes = 4;

#ifdef QORVIK_SOLVER_LANES_SSE

struct Float4 {
  __m128 v;

  static Float4 Zero() { return {_mm_setzero_ps()}; }
  static Float4 Splat(float f) { return {_mm_set1_ps(f)}; }
  static Float4 Set(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
  static Float4 Load(const float* p) { return {_mm_load_ps(p)}; }
  void Store(float* p) const { _mm_store_ps(p, v); }
  float Lane(uint32_t i) const {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[i];
  }

  friend Float4 operator+(Float4 a, Float4 b) { return {_mm_add_ps(a.v, b.v)}; }
  friend Float4 operator-(Float4 a, Float4 b) { return {_mm_sub_ps(a.v, b.v)}; }
  friend Float4 operator*(Float4 a, Float4 b) { return {_mm_mul_ps(a.v, b.v)}; }
  friend Float4 operator/(Float4 a, Float4 b) { return {_mm_div_ps(a.v, b.v)}; }
  // The sign flipped, as the scalar minus does (not 0 - a, which turns -0 into +0).
  friend Float4 operator-(Float4 a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
};

// All bits set in a lane where the condition holds.
struct Mask4 {
  __m128 v;

  static Mask4 None() { return {_mm_setzero_ps()}; }
  static Mask4 All() { return {_mm_castsi128_ps(_mm_set1_epi32(-1))}; }
  static Mask4 Load(const float* p) { return {_mm_load_ps(p)}; }
  void Store(float* p) const { _mm_store_ps(p, v); }
  // Bit i set where lane i holds.
  uint32_t Bits() const { return uint32_t(_mm_movemask_ps(v)); }

  friend Mask4 operator&(Mask4 a, Mask4 b) { return {_mm_and_ps(a.v, b.v)}; }
  friend Mask4 operator|(Mask4 a, Mask4 b) { return {_mm_or_ps(a.v, b.v)}; }
  friend Mask4 operator~(Mask4 a) { return {_mm_xor_ps(a.v, All().v)}; }
};

inline Mask4 Less(Float4 a, Float4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline Mask4 Greater(Float4 a, Float4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
// True for NaN too, as the scalar != is.
inline Mask4 NotEqual(Float4 a, Float4 b) { return {_mm_cmpneq_ps(a.v, b.v)}; }
inline Float4 Select(Mask4 m, Float4 a, Float4 b) {
  return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))};
}
inline Float4 Sqrt(Float4 a) { return {_mm_sqrt_ps(a.v)}; }

// Four runs of four floats (four vectors, say) into their first, second,
// third and fourth rows, and back.
inline void Transpose(const float* a, const float* b, const float* c, const float* d, Float4& x, Float4& y, Float4& z,
                      Float4& w) {
  __m128 r0 = _mm_loadu_ps(a), r1 = _mm_loadu_ps(b), r2 = _mm_loadu_ps(c), r3 = _mm_loadu_ps(d);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  x.v = r0;
  y.v = r1;
  z.v = r2;
  w.v = r3;
}
inline void Transpose(Float4 x, Float4 y, Float4 z, Float4 w, float* a, float* b, float* c, float* d) {
  _MM_TRANSPOSE4_PS(x.v, y.v, z.v, w.v);
  _mm_storeu_ps(a, x.v);
  _mm_storeu_ps(b, y.v);
  _mm_storeu_ps(c, z.v);
  _mm_storeu_ps(d, w.v);
}

#else  // four plain floats: the same operations one lane at a time

struct Float4 {
  float f[4];

  static Float4 Zero() { return {{0.0f, 0.0f, 0.0f, 0.0f}}; }
  static Float4 Splat(float s) { return {{s, s, s, s}}; }
  static Float4 Set(float a, float b, float c, float d) { return {{a, b, c, d}}; }
  static Float4 Load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
  void Store(float* p) const { std::memcpy(p, f, sizeof(f)); }
  float Lane(uint32_t i) const { return f[i]; }

  template <class Op>
  static Float4 Map(Float4 a, Float4 b, Op op) {
    return {{op(a.f[0], b.f[0]), op(a.f[1], b.f[1]), op(a.f[2], b.f[2]), op(a.f[3], b.f[3])}};
  }
  friend Float4 operator+(Float4 a, Float4 b) { return Map(a, b, [](float x, float y) { return x + y; }); }
  friend Float4 operator-(Float4 a, Float4 b) { return Map(a, b, [](float x, float y) { return x - y; }); }
  friend Float4 operator*(Float4 a, Float4 b) { return Map(a, b, [](float x, float y) { return x * y; }); }
  friend Float4 operator/(Float4 a, Float4 b) { return Map(a, b, [](float x, float y) { return x / y; }); }
  friend Float4 operator-(Float4 a) { return {{-a.f[0], -a.f[1], -a.f[2], -a.f[3]}}; }
};

struct Mask4 {
  uint32_t m[4];

  static Mask4 None() { return {{0, 0, 0, 0}}; }
  static Mask4 All() { return {{~0u, ~0u, ~0u, ~0u}}; }
  static Mask4 Load(const float* p) {
    Mask4 r;
    std::memcpy(r.m, p, sizeof(r.m));
    return r;
  }
  void Store(float* p) const { std::memcpy(p, m, sizeof(m)); }
  uint32_t Bits() const { return (m[0] >> 31) | ((m[1] >> 31) << 1) | ((m[2] >> 31) << 2) | ((m[3] >> 31) << 3); }

  friend Mask4 operator&(Mask4 a, Mask4 b) { return {{a.m[0] & b.m[0], a.m[1] & b.m[1], a.m[2] & b.m[2], a.m[3] & b.m[3]}}; }
  friend Mask4 operator|(Mask4 a, Mask4 b) { return {{a.m[0] | b.m[0], a.m[1] | b.m[1], a.m[2] | b.m[2], a.m[3] | b.m[3]}}; }
  friend Mask4 operator~(Mask4 a) { return {{~a.m[0], ~a.m[1], ~a.m[2], ~a.m[3]}}; }
};

inline Mask4 Less(Float4 a, Float4 b) {
  Mask4 r;
  for (int i = 0; i < 4; ++i) r.m[i] = a.f[i] < b.f[i] ? ~0u : 0u;
  return r;
}
inline Mask4 Greater(Float4 a, Float4 b) { return Less(b, a); }
inline Mask4 NotEqual(Float4 a, Float4 b) {
  Mask4 r;
  for (int i = 0; i < 4; ++i) r.m[i] = a.f[i] != b.f[i] ? ~0u : 0u;
  return r;
}
inline Float4 Select(Mask4 m, Float4 a, Float4 b) {
  Float4 r;
  for (int i = 0; i < 4; ++i) r.f[i] = m.m[i] ? a.f[i] : b.f[i];
  return r;
}
inline Float4 Sqrt(Float4 a) { return {{std::sqrt(a.f[0]), std::sqrt(a.f[1]), std::sqrt(a.f[2]), std::sqrt(a.f[3])}}; }

inline void Transpose(const float* a, const float* b, const float* c, const float* d, Float4& x, Float4& y, Float4& z,
                      Float4& w) {
  const float* rows[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) {
    x.f[i] = rows[i][0];
    y.f[i] = rows[i][1];
    z.f[i] = rows[i][2];
    w.f[i] = rows[i][3];
  }
}
inline void Transpose(Float4 x, Float4 y, Float4 z, Float4 w, float* a, float* b, float* c, float* d) {
  float* rows[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) {
    rows[i][0] = x.f[i];
    rows[i][1] = y.f[i];
    rows[i][2] = z.f[i];
    rows[i][3] = w.f[i];
  }
}

#endif

inline Mask4 Not(Mask4 a) { return ~a; }
inline bool Any(Mask4 m) { return m.Bits() != 0; }
inline Mask4 Select(Mask4 m, Mask4 a, Mask4 b) { return (m & a) | (~m & b); }
// std::max(a, b) and std::min(a, b): the first argument unless the
// comparison says otherwise, so a NaN in a gives a, one in b gives a.
inline Float4 StdMax(Float4 a, Float4 b) { return Select(Less(a, b), b, a); }
inline Float4 StdMin(Float4 a, Float4 b) { return Select(Less(b, a), b, a); }
// v < lo ? lo : (v > hi ? hi : v), the solver's clamp.
inline Float4 ClampLanes(Float4 v, Float4 lo, Float4 hi) { return Select(Less(v, lo), lo, Select(Greater(v, hi), hi, v)); }

// Four Vec3, one a lane, each component a row of lanes.
struct Vec3x4 {
  Float4 x, y, z;

  static Vec3x4 Zero() { return {Float4::Zero(), Float4::Zero(), Float4::Zero()}; }
  // From rows [component][lane].
  static Vec3x4 Load(const float (*rows)[4]) { return {Float4::Load(rows[0]), Float4::Load(rows[1]), Float4::Load(rows[2])}; }
  void Store(float (*rows)[4]) const {
    x.Store(rows[0]);
    y.Store(rows[1]);
    z.Store(rows[2]);
  }
  // Lane i as a Vec3, and a Vec3 put into lane i.
  Vec3 Lane(uint32_t i) const { return Vec3(x.Lane(i), y.Lane(i), z.Lane(i)); }

  Vec3x4 operator+(const Vec3x4& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3x4 operator-(const Vec3x4& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3x4 operator*(const Vec3x4& o) const { return {x * o.x, y * o.y, z * o.z}; }
  Vec3x4 operator*(Float4 s) const { return {x * s, y * s, z * s}; }
  Vec3x4 operator/(Float4 s) const { return {x / s, y / s, z / s}; }
  // Vec3::Dot and Vec3::Cross, term for term.
  Float4 Dot(const Vec3x4& o) const { return (x * o.x + y * o.y) + z * o.z; }
  Vec3x4 Cross(const Vec3x4& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
};

inline Vec3x4 Select(Mask4 m, const Vec3x4& a, const Vec3x4& b) {
  return {Select(m, a.x, b.x), Select(m, a.y, b.y), Select(m, a.z, b.z)};
}

// Four rotations, one a lane.
struct Quatx4 {
  Float4 x, y, z, w;

  // Quat * Vec3: t = 2 (u x v); v + w t + u x t.
  Vec3x4 Rotate(const Vec3x4& v) const {
    const Vec3x4 u{x, y, z};
    const Vec3x4 t = u.Cross(v) * Float4::Splat(2.0f);
    return (v + t * w) + u.Cross(t);
  }
  // Quat::InverseRotate: the same through the conjugate.
  Vec3x4 InverseRotate(const Vec3x4& v) const { return Quatx4{-x, -y, -z, w}.Rotate(v); }
};

// The x, y, z rows of four Vec3 (one a lane), and the four Vec3 (w 0) of
// the rows.
inline Vec3x4 GatherVec3(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
  Vec3x4 r;
  Float4 w;
  Transpose(&a.x, &b.x, &c.x, &d.x, r.x, r.y, r.z, w);
  return r;
}
inline Quatx4 GatherQuat(const Quat& a, const Quat& b, const Quat& c, const Quat& d) {
  Quatx4 r;
  Transpose(&a.x, &b.x, &c.x, &d.x, r.x, r.y, r.z, r.w);
  return r;
}
inline void ScatterVec3(const Vec3x4& v, Vec3& a, Vec3& b, Vec3& c, Vec3& d) {
  Transpose(v.x, v.y, v.z, Float4::Zero(), &a.x, &b.x, &c.x, &d.x);
}

// `count` (at least 4) consecutive floats from each of four places into
// `count` rows of four, one place a lane, and back. Runs of four; a count
// that is no multiple of four ends with a run that overlaps the one before,
// so nothing past the count is touched.
inline void GatherRows(const float* const from[4], float (*rows)[4], uint32_t count) {
  for (uint32_t i = 0; i < count; i += 4) {
    const uint32_t at = i + 4 <= count ? i : count - 4;
    Float4 r[4];
    Transpose(from[0] + at, from[1] + at, from[2] + at, from[3] + at, r[0], r[1], r[2], r[3]);
    for (uint32_t j = 0; j < 4; ++j) r[j].Store(rows[at + j]);
  }
}
inline void ScatterRows(const float (*rows)[4], float* const to[4], uint32_t count) {
  for (uint32_t i = 0; i < count; i += 4) {
    const uint32_t at = i + 4 <= count ? i : count - 4;
    Transpose(Float4::Load(rows[at]), Float4::Load(rows[at + 1]), Float4::Load(rows[at + 2]), Float4::Load(rows[at + 3]),
              to[0] + at, to[1] + at, to[2] + at, to[3] + at);
  }
}

}  // namespace Qorvik
