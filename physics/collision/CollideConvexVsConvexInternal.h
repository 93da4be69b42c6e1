// What the parts of the convex-versus-convex routine share: the axis that
// the separating-axis or the distance path found, handed to the contact
// stage that clips the supporting faces; and what the two forms of the
// separating-axis test share.
#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <cmath>

#include "physics/collision/CollideConvexVsConvex.h"

namespace Qorvik::detail {

// v / s, the three quotients in one instruction where there is one: each
// lane is the same correctly rounded quotient as a division of its own, and
// three divisions in a row wait on each other.
inline Vec3 DividedBy(const Vec3& v, float s) {
#if defined(__SSE2__) || defined(_M_X64)
  Vec3 q;
  _mm_store_ps(&q.x, _mm_div_ps(_mm_load_ps(&v.x), _mm_set1_ps(s)));
  q.w = 0.0f;
  return q;
#else
  return v / s;
#endif
}

#if defined(__SSE2__) || defined(_M_X64)
// A Mat44's columns, one per register.
struct Columns {
  __m128 c[4];
};

inline Columns ColumnsOf(const Mat44& m) {
  return {{_mm_load_ps(m.e), _mm_load_ps(m.e + 4), _mm_load_ps(m.e + 8), _mm_load_ps(m.e + 12)}};
}

// m.InversedRotationTranslation()'s columns: the transposed 3x3 part, and
// the translation minus the transposed part times m's, each lane of it
// summed as Mat44::Multiply3x3 sums it. Formed in registers: the Mat44 that
// the member returns is written a float at a time and read straight back
// as columns, which waits for the writes.
inline Columns InverseRotationTranslationColumns(const Mat44& m) {
  __m128 r0 = _mm_load_ps(m.e), r1 = _mm_load_ps(m.e + 4), r2 = _mm_load_ps(m.e + 8), r3 = _mm_load_ps(m.e + 12);
  const __m128 t = r3;
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  r0 = ClearW(r0), r1 = ClearW(r1), r2 = ClearW(r2);
  const __m128 moved =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(r0, _mm_shuffle_ps(t, t, 0x00)), _mm_mul_ps(r1, _mm_shuffle_ps(t, t, 0x55))),
                 _mm_mul_ps(r2, _mm_shuffle_ps(t, t, 0xAA)));
  const __m128 translation =
      _mm_or_ps(ClearW(_mm_xor_ps(moved, _mm_set1_ps(-0.0f))), _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
  return {{r0, r1, r2, translation}};
}

// a * b a column at a time: lane r of column c is Mat44's element (r, c),
// the four products of a's row r and b's column c summed left to right.
inline Columns Product(const Columns& a, const Mat44& b) {
  Columns m;
  for (int c = 0; c < 4; ++c) {
    const float* bc = b.e + 4 * c;
    m.c[c] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a.c[0], _mm_set1_ps(bc[0])), _mm_mul_ps(a.c[1], _mm_set1_ps(bc[1]))),
                                   _mm_mul_ps(a.c[2], _mm_set1_ps(bc[2]))),
                        _mm_mul_ps(a.c[3], _mm_set1_ps(bc[3])));
  }
  return m;
}

// The 3x3 part times v, lane by lane as Mat44::Multiply3x3; the fourth lane
// is left to the caller.
inline __m128 Rotate(const Columns& m, const Vec3& v) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c[0], _mm_set1_ps(v.x)), _mm_mul_ps(m.c[1], _mm_set1_ps(v.y))),
                    _mm_mul_ps(m.c[2], _mm_set1_ps(v.z)));
}

// m * p as Mat44's point transform, the fourth lane made 0.
inline Vec3 Place(const Columns& m, const Vec3& p) {
  Vec3 out;
  _mm_store_ps(&out.x, ClearW(_mm_add_ps(Rotate(m, p), m.c[3])));
  return out;
}

inline Vec3 Rotated(const Columns& m, const Vec3& v) {
  Vec3 out;
  _mm_store_ps(&out.x, ClearW(Rotate(m, v)));
  return out;
}

// NormalizedOrZero(m.Multiply3x3(v)) in a register, fourth lane 0, with the
// same operations: a direction made of scalar results and read back whole
// for the division waits for its pieces to be stored.
inline __m128 RotatedNormalizedOrZero(const Columns& m, const Vec3& v) {
  const __m128 r = ClearW(Rotate(m, v));
  const __m128 squares = _mm_mul_ps(r, r);
  const float lenSq = _mm_cvtss_f32(
      _mm_add_ss(_mm_add_ss(squares, _mm_shuffle_ps(squares, squares, 0x55)), _mm_shuffle_ps(squares, squares, 0xAA)));
  return lenSq > 1.0e-24f ? _mm_div_ps(r, _mm_set1_ps(std::sqrt(lenSq))) : _mm_setzero_ps();
}

#endif

struct ContactAxis {
  Vec3 mNormal;  // world space, from A toward B; normalised again by the contact stage
  float mSeparation = 0.0f;
  // Set by the separating-axis path; the distance path also gives the
  // points on A and on B that belong to the separation, each moved out by
  // its shape's convex radius.
  bool mFromSeparatingAxis = false;
  Vec3 mPointOnA;
  Vec3 mPointOnB;
};

// Where MPR starts inside a shape: the mean of its scaled polyhedron's
// corners in world space, or its translation when it has no polyhedron.
Vec3 MPRInnerPoint(const ConvexShape& shape, const Mat44& transform, const Vec3& scale);

enum class ContactOutcome : uint8_t {
  kWritten,      // the manifold holds at least one contact
  kNone,         // no contact within reach
  kClippedAway,  // separating-axis faces whose outlines miss each other
};

// The separating-axis test of two shapes' polyhedra at their scales: the
// manifold of the best axis (kWritten), kNone when the shapes lie apart by
// more than maxSeparation, or kClippedAway when the best faces' outlines
// miss each other and the distance path must decide.
ContactOutcome CollideSeparatingAxis(const ConvexShape& shapeA, const Polyhedron& polyA, const Mat44& transformA,
                                     const Vec3& scaleA, const ConvexShape& shapeB, const Polyhedron& polyB,
                                     const Mat44& transformB, const Vec3& scaleB, float maxSeparation,
                                     ContactManifold& manifold);

// Set on a thread, its separating-axis tests take the general form even for
// polyhedra small enough for the laid-out one: for tests that hold the two
// forms to the same bits.
extern thread_local bool gSATGeneralFormOnly;

// v / |v|, with a zero (or vanishing) vector left zero.
inline Vec3 NormalizedOrZero(const Vec3& v) {
  const float lenSq = v.LengthSq();
  return lenSq > 1.0e-24f ? DividedBy(v, std::sqrt(lenSq)) : Vec3::sZero();
}

// v.Normalized() for a v whose squared length, lenSq, is known.
inline Vec3 Normalized(const Vec3& v, float lenSq) {
  if (lenSq > 1.0e-24f && !std::isinf(lenSq)) return DividedBy(v, std::sqrt(lenSq));
  return v.Normalized();
}

// What a separating-axis test found: the best face separation of each side
// with its normal (in that side's space), and the best edge pair with its
// axis (in A's space) if any pair gave a separation above -1e30.
struct AxesResult {
  float sepA = 0.0f, sepB = 0.0f, sepE = -1.0e30f;
  Vec3 normalA, normalB, edgeAxis;
  uint32_t bestEdgeA = 0, bestEdgeB = 0;
  bool haveEdge = false;
};

// What both forms do once the axes are chosen: the edge pair's single
// contact when its separation beats the best face's by the margin, or else
// the contact stage on the best face's normal. vB: B's corners in A's space.
ContactOutcome FinishAxes(const ConvexShape& shapeA, const Polyhedron& pa, const Mat44& transformA, const Vec3& scaleA,
                          const ConvexShape& shapeB, const Polyhedron& pb, const Mat44& transformB, const Vec3& scaleB,
                          const Vec3* vB, float maxSeparation, const AxesResult& r, ContactManifold& manifold);

#if defined(__SSE2__) || defined(_M_X64)
// The test for two polyhedra laid out as lanes (CollideConvexVsConvexLanes.cpp).
ContactOutcome CollideSmallPolyhedra(const ConvexShape& shapeA, const Polyhedron& pa, const PolyhedronLanes& lanesA,
                                     const Mat44& transformA, const Vec3& scaleA, const ConvexShape& shapeB,
                                     const Polyhedron& pb, const PolyhedronLanes& lanesB, const Mat44& transformB,
                                     const Vec3& scaleB, float maxSeparation, ContactManifold& manifold);
#endif

// Writes the manifold from the two supporting faces along axis.
ContactOutcome GenerateContacts(const ConvexShape& shapeA, const Mat44& transformA, const Vec3& scaleA,
                      const ConvexShape& shapeB, const Mat44& transformB, const Vec3& scaleB, float maxSeparation,
                      const ContactAxis& axis, ContactManifold& manifold);

}  // namespace Qorvik::detail
