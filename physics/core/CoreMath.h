// Qorvik's value types: Vec3, Quat, Mat44, AABox and the packed Color.
//
// Plain single-precision values, copied freely, never allocating. Every
// expression here is evaluated exactly as written (the library and everything
// that includes this header build with -ffp-contract=off): the simulation's
// state hashes depend on the last bit of these results, so operand order is
// part of the contract. In particular there is one dot, cross and length
// order, left to right over x, y, z, and no horizontal SIMD sums.
//
//   Mat44 m = Mat44::sRotationTranslation(q, Vec3(10, 0, 0));
//   Vec3 p = m * Vec3(1, 2, 3);               // rotated point plus translation
//   AABox b = AABox(Vec3(-1, -1, -1), Vec3(1, 1, 1)).Transformed(m);
//   Vec3 n = (b.max - b.min).Normalized();    // (0, 1, 0) for a null vector
//   Quat r = m.GetQuaternion();               // not normalised
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace Qorvik {

#if defined(__SSE2__) || defined(_M_X64)
// v with its fourth lane +0, as every Vec3 keeps it: what SIMD code stores
// as a Vec3 or a box corner goes through this.
inline __m128 ClearW(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1))); }
#endif

// The smaller and the larger of two values, a NaN giving way to a number,
// written out because the C library's fmin and fmax leave the sign of a
// zero between -0 and +0 to the library: one returns the second operand,
// another the first, and a compiler that expands them inline may do either.
// A box or a tree grown from those zeros would then differ in its bytes
// from one build to the next. Here equal operands give the second one and
// two NaNs the first.
template <typename T>
inline T FMin(T x, T y) {
  return x < y ? x : (y < x ? y : (y == y ? y : x));
}
template <typename T>
inline T FMax(T x, T y) {
  return x > y ? x : (y > x ? y : (y == y ? y : x));
}

// Four floats in one 16-byte lane set; w is kept 0 by every operation, so
// hashes and binary states can write all 16 bytes.
struct alignas(16) Vec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

  Vec3() = default;
  Vec3(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ), w(0.0f) {}

  static Vec3 sZero() { return Vec3(); }
  static Vec3 sReplicate(float v) { return Vec3(v, v, v); }
  static Vec3 sAxisX() { return Vec3(1, 0, 0); }
  static Vec3 sAxisY() { return Vec3(0, 1, 0); }
  static Vec3 sAxisZ() { return Vec3(0, 0, 1); }
  static Vec3 sMin(const Vec3& a, const Vec3& b) {
    return Vec3(FMin(a.x, b.x), FMin(a.y, b.y), FMin(a.z, b.z));
  }
  static Vec3 sMax(const Vec3& a, const Vec3& b) {
    return Vec3(FMax(a.x, b.x), FMax(a.y, b.y), FMax(a.z, b.z));
  }

  // Lanes 0 to 2; the fourth is not addressable so it cannot be made non-zero.
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

  Vec3 operator+(const Vec3& o) const { return Vec3(x + o.x, y + o.y, z + o.z); }
  Vec3 operator-(const Vec3& o) const { return Vec3(x - o.x, y - o.y, z - o.z); }
  Vec3 operator-() const { return Vec3(-x, -y, -z); }
  Vec3 operator*(const Vec3& o) const { return Vec3(x * o.x, y * o.y, z * o.z); }
  Vec3 operator*(float s) const { return Vec3(x * s, y * s, z * s); }
  Vec3 operator/(float s) const { return Vec3(x / s, y / s, z / s); }
  Vec3 operator/(const Vec3& o) const { return Vec3(x / o.x, y / o.y, z / o.z); }
  Vec3& operator+=(const Vec3& o) { return *this = *this + o; }
  Vec3& operator-=(const Vec3& o) { return *this = *this - o; }
  Vec3& operator*=(float s) { return *this = *this * s; }
  Vec3& operator/=(float s) { return *this = *this / s; }
  friend Vec3 operator*(float s, const Vec3& v) { return v * s; }

  // Exact lane comparison of x, y, z (w is always 0).
  bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const Vec3& o) const { return !(*this == o); }

  float Dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3 Cross(const Vec3& o) const {
    return Vec3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
  }
  float LengthSq() const { return Dot(*this); }
  float Length() const { return std::sqrt(LengthSq()); }
  Vec3 Abs() const { return Vec3(std::fabs(x), std::fabs(y), std::fabs(z)); }
  float ReduceMin() const { return FMin(FMin(x, y), z); }
  float ReduceMax() const { return FMax(FMax(x, y), z); }

  // v / |v|, or (0, 1, 0) when |v|² is 1e-24 or less: the guard of every
  // normal in the engine unless a caller states its own. Finite components
  // whose squares overflow are divided by the largest first: the direction
  // is there, only |v|² is out of reach.
  Vec3 Normalized() const {
    const float lenSq = LengthSq();
    if (std::isinf(lenSq)) {
      const float m = FMax(FMax(std::fabs(x), std::fabs(y)), std::fabs(z));
      if (std::isfinite(m)) return (*this / m).Normalized();
    }
    if (lenSq > 1e-24f) return *this / std::sqrt(lenSq);
    return sAxisY();
  }
  bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

  // The lane (0, 1, 2) of the largest component, ties going to the later
  // lane, so that (0, 0, 0) and NaNs give 2: how the tree builds pick the
  // axis they split along.
  int GetLargestLane() const {
    if (x > y) return x > z ? 0 : 2;
    return y > z ? 1 : 2;
  }
};

// Two unit vectors u and v across the unit vector n, so that u, v, n are a
// right-handed basis, without a branch on n's direction: s follows the sign
// of n.z, so s + n.z stays at least 1 in size and nothing divides by a value
// near 0. Joint frames and the debug drawing's arrows and planes use it.
inline void PerpendicularPair(const Vec3& n, Vec3& u, Vec3& v) {
  const float s = n.z >= 0.0f ? 1.0f : -1.0f;
  const float a = -1.0f / (s + n.z);
  const float b = (n.x * n.y) * a;
  u = Vec3(1.0f + (s * (n.x * n.x)) * a, s * b, -s * n.x);
  v = Vec3(b, s + (n.y * n.y) * a, -n.y);
}

struct alignas(16) Quat {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

  Quat() = default;
  Quat(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

  static Quat sIdentity() { return Quat(); }

  Vec3 GetXYZ() const { return Vec3(x, y, z); }

  bool operator==(const Quat& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
  bool operator!=(const Quat& o) const { return !(*this == o); }

  Quat operator+(const Quat& o) const { return Quat(x + o.x, y + o.y, z + o.z, w + o.w); }
  Quat operator*(float s) const { return Quat(x * s, y * s, z * s, w * s); }
  Quat operator-() const { return Quat(-x, -y, -z, -w); }

  // Hamilton product p * q, evaluated left to right: rotating by it applies
  // q first, then p.
  Quat operator*(const Quat& q) const {
    const Quat& p = *this;
    return Quat(((p.w * q.x + p.x * q.w) + p.y * q.z) - p.z * q.y,
                ((p.w * q.y - p.x * q.z) + p.y * q.w) + p.z * q.x,
                ((p.w * q.z + p.x * q.y) - p.y * q.x) + p.z * q.w,
                ((p.w * q.w - p.x * q.x) - p.y * q.y) - p.z * q.z);
  }

  // Rotates v: t = 2 (u x v); v + w t + u x t, u the vector part.
  Vec3 operator*(const Vec3& v) const {
    const Vec3 u(x, y, z);
    const Vec3 t = u.Cross(v) * 2.0f;
    return (v + t * w) + u.Cross(t);
  }
  // Rotation by the conjugate, the inverse of a unit quaternion.
  Vec3 InverseRotate(const Vec3& v) const { return Conjugated() * v; }

  Quat Conjugated() const { return Quat(-x, -y, -z, w); }
  float Dot(const Quat& o) const { return ((x * o.x + y * o.y) + z * o.z) + w * o.w; }
  float LengthSq() const { return Dot(*this); }
  float Length() const { return std::sqrt(LengthSq()); }

  // q / |q| over all four components, or the identity for a zero length:
  // what every stored rotation goes through. Finite components whose
  // squares overflow (a rotation stepped by a huge angular velocity) are
  // divided by the largest first, so that the rotation stays one instead
  // of becoming (0, 0, 0, 0).
  Quat Normalized() const {
    const float len = Length();
    if (std::isinf(len)) {
      const float m = FMax(FMax(std::fabs(x), std::fabs(y)), FMax(std::fabs(z), std::fabs(w)));
      if (std::isfinite(m)) return Quat(x / m, y / m, z / m, w / m).Normalized();
    }
    if (len > 0.0f) return Quat(x / len, y / len, z / len, w / len);
    return sIdentity();
  }

  // One explicit step of q' = q + ½ (ω, 0) q dt, then normalised.
  Quat IntegrateAngularVelocity(const Vec3& omega, float dt) const {
    const Quat d = Quat(omega.x, omega.y, omega.z, 0.0f) * *this;
    return (d * 0.5f * dt + *this).Normalized();
  }

  bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w); }
};

// Column-major 4x4: element (row r, column c) is e[4c + r]. Columns 0 to 2
// hold the rotation (or general 3x3 part), column 3 the translation.
struct alignas(16) Mat44 {
  float e[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  Mat44() = default;
  Mat44(const Vec3& c0, const Vec3& c1, const Vec3& c2, const Vec3& translation) {
    SetColumn3(0, c0);
    SetColumn3(1, c1);
    SetColumn3(2, c2);
    SetColumn3(3, translation);
    e[15] = 1.0f;
  }

  static Mat44 sIdentity() { return Mat44(); }
  static Mat44 sZero() {
    Mat44 m;
    for (float& v : m.e) v = 0.0f;
    return m;
  }
  static Mat44 sTranslation(const Vec3& t) {
    Mat44 m;
    m.SetTranslation(t);
    return m;
  }
  static Mat44 sScale(const Vec3& s) {
    Mat44 m;
    m(0, 0) = s.x;
    m(1, 1) = s.y;
    m(2, 2) = s.z;
    return m;
  }
  // Rotation matrix of a unit quaternion, from the doubled components.
  static Mat44 sRotation(const Quat& q) {
    const float tx = q.x + q.x, ty = q.y + q.y, tz = q.z + q.z;
    return Mat44(Vec3(1.0f - (q.y * ty + q.z * tz), q.x * ty + q.w * tz, q.x * tz - q.w * ty),
                 Vec3(q.x * ty - q.w * tz, 1.0f - (q.x * tx + q.z * tz), q.y * tz + q.w * tx),
                 Vec3(q.x * tz + q.w * ty, q.y * tz - q.w * tx, 1.0f - (q.x * tx + q.y * ty)),
                 Vec3::sZero());
  }
  static Mat44 sRotationTranslation(const Quat& q, const Vec3& t) {
    Mat44 m = sRotation(q);
    m.SetTranslation(t);
    return m;
  }

  float operator()(int r, int c) const { return e[4 * c + r]; }
  float& operator()(int r, int c) { return e[4 * c + r]; }

  Vec3 GetColumn3(int c) const { return Vec3(e[4 * c], e[4 * c + 1], e[4 * c + 2]); }
  void SetColumn3(int c, const Vec3& v) {
    e[4 * c] = v.x;
    e[4 * c + 1] = v.y;
    e[4 * c + 2] = v.z;
  }
  Vec3 GetAxisX() const { return GetColumn3(0); }
  Vec3 GetAxisY() const { return GetColumn3(1); }
  Vec3 GetAxisZ() const { return GetColumn3(2); }
  Vec3 GetTranslation() const { return GetColumn3(3); }
  void SetTranslation(const Vec3& t) { SetColumn3(3, t); }

  // Direction transform: the 3x3 part only.
  Vec3 Multiply3x3(const Vec3& v) const {
    return Vec3((e[0] * v.x + e[4] * v.y) + e[8] * v.z, (e[1] * v.x + e[5] * v.y) + e[9] * v.z,
                (e[2] * v.x + e[6] * v.y) + e[10] * v.z);
  }
  // The transposed 3x3 part applied to v (the inverse of a pure rotation).
  Vec3 Multiply3x3Transposed(const Vec3& v) const { return Vec3(GetColumn3(0).Dot(v), GetColumn3(1).Dot(v), GetColumn3(2).Dot(v)); }
  // Point transform: the 3x3 part plus the translation.
  Vec3 operator*(const Vec3& p) const {
    return Vec3(((e[0] * p.x + e[4] * p.y) + e[8] * p.z) + e[12], ((e[1] * p.x + e[5] * p.y) + e[9] * p.z) + e[13],
                ((e[2] * p.x + e[6] * p.y) + e[10] * p.z) + e[14]);
  }
  // Full product: column j of the result is this times column j of o.
  Mat44 operator*(const Mat44& o) const {
    Mat44 m;
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r)
        m(r, c) = (((*this)(r, 0) * o(0, c) + (*this)(r, 1) * o(1, c)) + (*this)(r, 2) * o(2, c)) + (*this)(r, 3) * o(3, c);
    return m;
  }

  Mat44 Transposed3x3() const {
    Mat44 m;
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) m(r, c) = (*this)(c, r);
    return m;
  }
  // Inverse of a rigid transform: transposed rotation, rotated negated translation.
  Mat44 InversedRotationTranslation() const {
    Mat44 m = Transposed3x3();
    m.SetTranslation(-m.Multiply3x3(GetTranslation()));
    return m;
  }

  // Determinant of the 3x3 part, expanded along column 0 exactly as
  // Inversed3x3 computes it.
  float GetDeterminant3x3() const;
  // Inverse of the 3x3 part by the adjugate; the identity when the
  // determinant is exactly 0. Column 3 becomes (0, 0, 0, 1).
  Mat44 Inversed3x3() const;
  // Quaternion of the 3x3 part (assumed a rotation); not normalised.
  Quat GetQuaternion() const;
};

// Axis-aligned box; the empty box runs from +1e30 to -1e30 so that the first
// Encapsulate makes it the point.
struct AABox {
  Vec3 min = Vec3::sReplicate(1.0e30f);
  Vec3 max = Vec3::sReplicate(-1.0e30f);

  AABox() = default;
  AABox(const Vec3& inMin, const Vec3& inMax) : min(inMin), max(inMax) {}

  static AABox sEmpty() { return AABox(); }

  bool IsValid() const { return min.x <= max.x && min.y <= max.y && min.z <= max.z; }
  Vec3 GetCenter() const { return (min + max) * 0.5f; }
  Vec3 GetExtent() const { return (max - min) * 0.5f; }
  Vec3 GetSize() const { return max - min; }

  void Encapsulate(const Vec3& p) {
    min = Vec3::sMin(min, p);
    max = Vec3::sMax(max, p);
  }
  void Encapsulate(const AABox& b) {
    min = Vec3::sMin(min, b.min);
    max = Vec3::sMax(max, b.max);
  }
  void ExpandBy(const Vec3& v) {
    min -= v;
    max += v;
  }
  void Translate(const Vec3& t) {
    min += t;
    max += t;
  }
  AABox Translated(const Vec3& t) const { return AABox(min + t, max + t); }

  bool Contains(const Vec3& p) const {
    return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y && p.z <= max.z;
  }
  bool Overlaps(const AABox& b) const {
    return !(b.min.x > max.x || b.min.y > max.y || b.min.z > max.z || b.max.x < min.x || b.max.y < min.y ||
             b.max.z < min.z);
  }
  // Overlaps without a branch per axis, for loops that test box after box:
  // the same six comparisons three lanes at a time, so the same answer, a
  // NaN failing to part the boxes as it does there.
  bool OverlapsBranchFree(const AABox& b) const {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 apart = _mm_or_ps(_mm_cmpgt_ps(_mm_load_ps(&b.min.x), _mm_load_ps(&max.x)),
                                   _mm_cmplt_ps(_mm_load_ps(&b.max.x), _mm_load_ps(&min.x)));
    return (_mm_movemask_ps(apart) & 7) == 0;
#else
    return Overlaps(b);
#endif
  }

  // OverlapsBranchFree of copies of both boxes grown by `grow` on every
  // side (ExpandBy with sReplicate(grow)): the same sums lane by lane, kept
  // in registers. Copies grown one component at a time leave the
  // comparison's wide loads waiting on narrow stores, which costs more than
  // the test itself in a loop over pairs.
  bool OverlapsGrownBranchFree(const AABox& b, float grow) const {
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 g = _mm_set1_ps(grow);
    const __m128 aMin = _mm_sub_ps(_mm_load_ps(&min.x), g), aMax = _mm_add_ps(_mm_load_ps(&max.x), g);
    const __m128 bMin = _mm_sub_ps(_mm_load_ps(&b.min.x), g), bMax = _mm_add_ps(_mm_load_ps(&b.max.x), g);
    const __m128 apart = _mm_or_ps(_mm_cmpgt_ps(bMin, aMax), _mm_cmplt_ps(bMax, aMin));
    return (_mm_movemask_ps(apart) & 7) == 0;
#else
    AABox a = *this, c = b;
    a.ExpandBy(Vec3::sReplicate(grow));
    c.ExpandBy(Vec3::sReplicate(grow));
    return a.Overlaps(c);
#endif
  }

  // Per-axis scale; each axis re-sorted so negative scales keep a valid box.
  AABox Scaled(const Vec3& s) const {
    const Vec3 a = min * s, b = max * s;
    return AABox(Vec3::sMin(a, b), Vec3::sMax(a, b));
  }
  // The axis-aligned box around this box under m.
  AABox Transformed(const Mat44& m) const;
};

// Packed colour, red in the lowest byte and alpha in the highest.
struct Color {
  uint32_t value = 0xFFFFFFFFu;

  Color() = default;
  constexpr explicit Color(uint32_t packed) : value(packed) {}
  constexpr Color(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
      : value(uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24)) {}

  uint8_t r() const { return uint8_t(value); }
  uint8_t g() const { return uint8_t(value >> 8); }
  uint8_t b() const { return uint8_t(value >> 16); }
  uint8_t a() const { return uint8_t(value >> 24); }

  bool operator==(const Color& o) const { return value == o.value; }
  bool operator!=(const Color& o) const { return value != o.value; }

  static constexpr Color sWhite() { return Color(0xFFFFFFFFu); }
  static constexpr Color sLightGrey() { return Color(0xFFCCCCCCu); }

  // Entry index mod 12 of a fixed table of opaque colours that tell
  // neighbours apart: red, green, blue, yellow, magenta, cyan, orange,
  // violet, azure, chartreuse, rose, spring green.
  static Color sGetDistinctColor(uint32_t index);
};

}  // namespace Qorvik
