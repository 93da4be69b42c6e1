// The narrow phase's support-function algorithms: support adapters that turn
// a convex shape into a support function, GJK (closest points, ray cast and
// shape cast) over a four-point simplex, EPA penetration depth and MPR
// penetration. Also the dispatch's own leaf routines that no caller outside
// the narrow phase uses: plane against convex and the expansion of shapes
// that are not leaves.
//
// The algorithms never look at geometry, only at GetSupport(direction) of
// their two operands; they are templates over the adapter types and allocate
// nothing. Each query object is per call and per thread; shapes are only read.
// Results are bit-identical across runs and threads: every stop rule, tie and
// evaluation order below is part of what the simulation's contacts depend on.
//
// Sign conventions: GJK's closest-point vector v points from B to A
// (v = pointOnA - pointOnB); EPA's penetration axis points from A to B; the
// shape cast's separating axis points from B to A.
//
//   TransformedConvexSupport a{&sphere, transformA, Vec3(1, 1, 1), false};
//   TransformedConvexSupport b{&box, transformB, Vec3(1, 1, 1), false};
//   GJKClosestPoint<TransformedConvexSupport, TransformedConvexSupport> gjk;
//   Vec3 v = transformB.GetTranslation() - transformA.GetTranslation(), pA, pB;
//   float d2 = gjk.GetClosestPoints(a, b, 1e-5f, 1e30f, v, pA, pB);
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include <vector>

#include "physics/collision/CollisionDispatch.h"
#include "physics/core/CoreMath.h"
#include "physics/shapes/Shape.h"

namespace Qorvik {

class PlaneShape;

// The manifold of a plane (first) and a convex shape (second): the normal is
// the plane's world normal, the contacts the corners of the convex shape's
// supporting face toward the plane that lie behind it or within
// maxSeparation in front, at most four, with the corner's index in the face
// as feature id. The plane takes no scale. False, count 0, when no corner is
// kept, the plane's world normal has no length, or the result is not finite.
// The sub-shape ids are left to the caller.
bool CollidePlaneVsConvex(const PlaneShape& plane, const Mat44& planeTransform, const ConvexShape& convex,
                          const Mat44& convexTransform, const Vec3& convexScale, float maxSeparation,
                          ContactManifold& manifold);

// Handles a pair in which shape is not a leaf (a compound, a decorated shape,
// a mesh or a height field) by colliding its leaves with other, appending
// their manifolds to manifolds in the caller's order of the two shapes:
// swapped says shape was the caller's second. Returns false, appending
// nothing, when it does not handle the pair, so the dispatch may try the
// other way round or a leaf routine.
bool QorExpandCompound(const Shape* shape, const Mat44& transform, const Vec3& scale,
                       const SubShapeIDCreator& creator, const Shape* other, const Mat44& otherTransform,
                       const Vec3& otherScale, const SubShapeIDCreator& otherCreator, float maxSeparation,
                       std::vector<ContactManifold>& manifolds, bool swapped);

// The convex cast behind CollisionDispatch::sCastShapeVsShape, with its
// arguments; the transforms are taken as they come.
void QorCastConvexVsShape(const Shape* castShape, const Mat44& startTransform, const Vec3& castScale,
                          const Vec3& displacement, const Shape* target, const Mat44& targetTransform,
                          const Vec3& targetScale, const SubShapeIDCreator& castCreator,
                          const SubShapeIDCreator& targetCreator, const ShapeCastSettings& settings,
                          CollisionCollector<ShapeCastResult>& collector);

// A convex shape placed in a common query space: its local space scaled,
// then rotated and moved by transform (columns 0 to 2 orthonormal).
struct TransformedConvexSupport {
  const ConvexShape* mShape = nullptr;  // not owned
  Mat44 mTransform;
  Vec3 mScale = Vec3(1, 1, 1);
  bool mIncludeConvexRadius = false;

  Vec3 GetSupport(const Vec3& direction) const {
    const Vec3 local = mTransform.Multiply3x3Transposed(direction);
    return mTransform * mShape->GetSupport(local, mScale, mIncludeConvexRadius);
  }
};

// A scaled convex shape in its own space.
struct ConvexShapeSupport {
  const ConvexShape* mShape = nullptr;  // not owned
  Vec3 mScale = Vec3(1, 1, 1);
  bool mIncludeConvexRadius = true;

  Vec3 GetSupport(const Vec3& direction) const { return mShape->GetSupport(direction, mScale, mIncludeConvexRadius); }
};

// The point operand of the ray cast; the cast keeps the moving point itself.
struct PointSupport {
  Vec3 mPoint;

  Vec3 GetSupport(const Vec3&) const { return mPoint; }
};

namespace gjk {

inline constexpr float kDegenerateSq = 1.0e-24f;   // squared lengths and denominators
inline constexpr float kDuplicateSq = 1.0e-12f;    // a support point already in the simplex
inline constexpr float kFlatTetrahedron = 1.0e-20f;

// Weights of the point of triangle (a, b, c) closest to the origin, by the
// Voronoi region of the origin. False when an edge or face denominator is
// degenerate (the weights are then not written).
inline bool TriangleWeights(const Vec3& a, const Vec3& b, const Vec3& c, float& wa, float& wb, float& wc) {
  const Vec3 ab = b - a, ac = c - a;
  const float d1 = ab.Dot(-a), d2 = ac.Dot(-a);
  if (d1 <= 0.0f && d2 <= 0.0f) {
    wa = 1.0f, wb = 0.0f, wc = 0.0f;
    return true;
  }
  const float d3 = ab.Dot(-b), d4 = ac.Dot(-b);
  if (d3 >= 0.0f && d4 <= d3) {
    wa = 0.0f, wb = 1.0f, wc = 0.0f;
    return true;
  }
  const float d5 = ab.Dot(-c), d6 = ac.Dot(-c);
  if (d6 >= 0.0f && d5 <= d6) {
    wa = 0.0f, wb = 0.0f, wc = 1.0f;
    return true;
  }
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
    const float den = d1 - d3;
    if (std::fabs(den) < kDegenerateSq) return false;
    const float s = d1 / den;
    wa = 1.0f - s, wb = s, wc = 0.0f;
    return true;
  }
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
    const float den = d2 - d6;
    if (std::fabs(den) < kDegenerateSq) return false;
    const float s = d2 / den;
    wa = 1.0f - s, wb = 0.0f, wc = s;
    return true;
  }
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
    const float den = (d4 - d3) + (d5 - d6);
    if (std::fabs(den) < kDegenerateSq) return false;
    const float s = (d4 - d3) / den;
    wa = 0.0f, wb = 1.0f - s, wc = s;
    return true;
  }
  const float den = (va + vb) + vc;
  if (std::fabs(den) < kDegenerateSq) return false;
  const float k = 1.0f / den;
  const float s = vb * k, u = vc * k;
  wa = (1.0f - s) - u, wb = s, wc = u;
  return true;
}

// Triangle weights with the degenerate case answered by vertex a: what the
// witness points and the EPA and MPR contacts use.
inline void TriangleWeightsOrFirst(const Vec3& a, const Vec3& b, const Vec3& c, float& wa, float& wb, float& wc) {
  if (!TriangleWeights(a, b, c, wa, wb, wc)) wa = 1.0f, wb = 0.0f, wc = 0.0f;
}

// Closest point of segment (a, b) to the origin; the point set uses bit 0
// for a and bit 1 for b.
inline Vec3 ClosestOnSegment(const Vec3& a, const Vec3& b, uint32_t& set) {
  const Vec3 d = b - a;
  const float lenSq = d.LengthSq();
  if (lenSq < kDegenerateSq) {
    set = 0b01;
    return a;
  }
  const float t = -(a.Dot(d)) / lenSq;
  if (t <= 0.0f) {
    set = 0b01;
    return a;
  }
  if (t >= 1.0f) {
    set = 0b10;
    return b;
  }
  set = 0b11;
  return b * t + a * (1.0f - t);
}

// Closest point of triangle (a, b, c) to the origin, with the vertices that
// carry it (bits 0, 1, 2). A degenerate triangle answers with the closest of
// its edges, ties going to (a, b), then (b, c).
inline Vec3 ClosestOnTriangle(const Vec3& a, const Vec3& b, const Vec3& c, uint32_t& set) {
  float wa, wb, wc;
  if (TriangleWeights(a, b, c, wa, wb, wc)) {
    // A zero weight drops its vertex; NaN is not zero and keeps it.
    set = (wa != 0.0f ? 0b001u : 0u) | (wb != 0.0f ? 0b010u : 0u) | (wc != 0.0f ? 0b100u : 0u);
    if (set == 0) set = 0b001;
    return c * wc + (b * wb + a * wa);
  }
  uint32_t sab, sbc, sac;
  const Vec3 pab = ClosestOnSegment(a, b, sab);
  const Vec3 pbc = ClosestOnSegment(b, c, sbc);
  const Vec3 pac = ClosestOnSegment(a, c, sac);
  const float lab = pab.LengthSq(), lbc = pbc.LengthSq(), lac = pac.LengthSq();
  if (lbc >= lab && lab <= lac) {
    set = sab;
    return pab;
  }
  if (lbc <= lac) {
    set = sbc << 1;
    return pbc;
  }
  set = (sac & 0b01) | ((sac & 0b10) << 1);
  return pac;
}

// Closest point of tetrahedron (a, b, c, d) to the origin: the origin itself
// when it is inside (faces included) and the tetrahedron is not flat,
// otherwise the closest of the four faces, the earlier face winning ties.
inline Vec3 ClosestOnTetrahedron(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, uint32_t& set) {
  const Vec3 ab = b - a, ac = c - a, ad = d - a;
  const float det = ad.Dot(ab.Cross(ac));
  if (std::fabs(det) > kFlatTetrahedron) {
    const float s = det > 0.0f ? 1.0f : -1.0f;
    const Vec3 na = -a, nb = -b;
    if (na.Dot(ab.Cross(ac)) * s >= 0.0f && na.Dot(ac.Cross(ad)) * s >= 0.0f && na.Dot(ad.Cross(ab)) * s >= 0.0f &&
        nb.Dot((d - b).Cross(c - b)) * s >= 0.0f) {
      set = 0b1111;
      return Vec3::sZero();
    }
  }
  const Vec3* p[4] = {&a, &b, &c, &d};
  static const int kFaces[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
  float best = 1.0e30f;
  Vec3 closest = a;
  set = 0b0001;
  for (const auto& f : kFaces) {
    uint32_t faceSet;
    const Vec3 q = ClosestOnTriangle(*p[f[0]], *p[f[1]], *p[f[2]], faceSet);
    const float lenSq = q.LengthSq();
    if (lenSq < best) {
      best = lenSq;
      closest = q;
      set = 0;
      for (int k = 0; k < 3; ++k)
        if (faceSet & (1u << k)) set |= 1u << f[k];
    }
  }
  return closest;
}

}  // namespace gjk

// GJK over a simplex of up to four points of a Minkowski difference, with
// the support points on A and on B that made each of them.
template <class A, class B>
class GJKClosestPoint {
 public:
  // Squared distance between a and b (in one space), 0 when they overlap,
  // 1e30 once they are proven farther apart than sqrt(maxDistanceSq) (then
  // the points are not written). searchVector is the first guess of
  // v = pointOnA - pointOnB on entry and v on return.
  float GetClosestPoints(const A& a, const B& b, float tolerance, float maxDistanceSq, Vec3& searchVector,
                         Vec3& pointOnA, Vec3& pointOnB);

  // Fraction along origin + λ·direction at which the ray reaches a's shape
  // (within tolerance); fraction is the largest of interest on entry and the
  // hit on return. An origin inside hits at 0. False, fraction untouched, on
  // a miss.
  bool CastRay(const Vec3& origin, const Vec3& direction, float tolerance, const A& a, float& fraction);

  // First fraction of displacement at which a, swept, touches b (within
  // tolerance), by conservative advancement. pointOnA is on a at its start,
  // pointOnB on b, separatingAxis the last advance's vector from B to A (or
  // -displacement). On a miss nothing is written.
  bool CastShape(const A& a, const B& b, const Vec3& displacement, float tolerance, float& fraction, Vec3& pointOnA,
                 Vec3& pointOnB, Vec3& separatingAxis);

  // The points on A and B that belong to the simplex's closest point; v is
  // not read. A four-point simplex uses its first three points.
  void CalculateWitnessPoints(const Vec3& v, Vec3& pointOnA, Vec3& pointOnB) const;

  // The simplex the last query left, for EPA.
  uint32_t GetNumPoints() const { return mNumPoints; }
  const Vec3& GetY(uint32_t i) const { return mY[i]; }
  const Vec3& GetP(uint32_t i) const { return mP[i]; }
  const Vec3& GetQ(uint32_t i) const { return mQ[i]; }

 private:
  // Appends a point without solving.
  void Append(const Vec3& y, const Vec3& p, const Vec3& q) {
    mY[mNumPoints] = y;
    mP[mNumPoints] = p;
    mQ[mNumPoints] = q;
    ++mNumPoints;
  }
  void Restart(const Vec3& y, const Vec3& p, const Vec3& q) {
    mNumPoints = 0;
    Append(y, p, q);
  }
  bool IsDuplicate(const Vec3& w) const {
    for (uint32_t i = 0; i < mNumPoints; ++i)
      if ((w - mY[i]).LengthSq() <= gjk::kDuplicateSq) return true;
    return false;
  }
  // Closest point of the simplex to the origin, and the set of points that
  // carry it.
  Vec3 Solve(uint32_t& set) const;
  // Keeps the points of the set, in order.
  void Compact(uint32_t set);
  Vec3 SolveAndCompact() {
    uint32_t set;
    const Vec3 v = Solve(set);
    Compact(set);
    return v;
  }
  // Adds w unless it repeats a simplex point, then solves.
  Vec3 AddAndSolve(const Vec3& w, const Vec3& p, const Vec3& q) {
    if (!IsDuplicate(w)) Append(w, p, q);
    return SolveAndCompact();
  }

  Vec3 mY[4];  // points of the difference
  Vec3 mP[4];  // support points on A
  Vec3 mQ[4];  // support points on B
  uint32_t mNumPoints = 0;
};

template <class A, class B>
Vec3 GJKClosestPoint<A, B>::Solve(uint32_t& set) const {
  switch (mNumPoints) {
    case 1:
      set = 0b0001;
      return mY[0];
    case 2:
      return gjk::ClosestOnSegment(mY[0], mY[1], set);
    case 3:
      return gjk::ClosestOnTriangle(mY[0], mY[1], mY[2], set);
    default:
      return gjk::ClosestOnTetrahedron(mY[0], mY[1], mY[2], mY[3], set);
  }
}

template <class A, class B>
void GJKClosestPoint<A, B>::Compact(uint32_t set) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < mNumPoints; ++i) {
    if ((set & (1u << i)) == 0) continue;
    mY[kept] = mY[i];
    mP[kept] = mP[i];
    mQ[kept] = mQ[i];
    ++kept;
  }
  mNumPoints = kept;
}

template <class A, class B>
void GJKClosestPoint<A, B>::CalculateWitnessPoints(const Vec3&, Vec3& pointOnA, Vec3& pointOnB) const {
  switch (mNumPoints) {
    case 0:
      pointOnA = Vec3::sZero();
      pointOnB = Vec3::sZero();
      return;
    case 1:
      pointOnA = mP[0];
      pointOnB = mQ[0];
      return;
    case 2: {
      const Vec3 d = mY[1] - mY[0];
      const float lenSq = d.LengthSq();
      float w0 = 1.0f, w1 = 0.0f;
      if (lenSq >= gjk::kDegenerateSq) {
        const float t = -(mY[0].Dot(d)) / lenSq;
        const float u = 1.0f - t;
        if (u < 0.0f)
          w0 = 0.0f, w1 = 1.0f;
        else if (u > 1.0f)
          w0 = 1.0f, w1 = 0.0f;
        else
          w0 = u, w1 = 1.0f - u;
      }
      pointOnA = mP[1] * w1 + mP[0] * w0;
      pointOnB = mQ[1] * w1 + mQ[0] * w0;
      return;
    }
    default: {
      float w0, w1, w2;
      gjk::TriangleWeightsOrFirst(mY[0], mY[1], mY[2], w0, w1, w2);
      pointOnA = mP[2] * w2 + (mP[1] * w1 + mP[0] * w0);
      pointOnB = mQ[2] * w2 + (mQ[1] * w1 + mQ[0] * w0);
      return;
    }
  }
}

template <class A, class B>
float GJKClosestPoint<A, B>::GetClosestPoints(const A& a, const B& b, float tolerance, float maxDistanceSq,
                                              Vec3& searchVector, Vec3& pointOnA, Vec3& pointOnB) {
  mNumPoints = 0;
  const float tolSq = tolerance * tolerance;
  Vec3 v = searchVector.LengthSq() <= gjk::kDegenerateSq ? Vec3(1, 0, 0) : searchVector;
  float prev = 1.0e30f;
  float result = v.LengthSq();

  for (int iteration = 0; iteration < 64; ++iteration) {
    const Vec3 p = a.GetSupport(-v);
    const Vec3 q = b.GetSupport(v);
    const Vec3 w = p - q;
    const float vv = v.LengthSq();
    result = vv;
    const float vw = v.Dot(w);

    if (vw > 0.0f && vw * vw > maxDistanceSq * vv) {
      searchVector = v;
      return 1.0e30f;
    }

    Vec3 next;
    if (mNumPoints == 0) {
      // The first support pair is always taken: stopping on the guess alone
      // would report the guess as the distance, with no witnesses.
      Append(w, p, q);
      next = w;
    } else {
      if (tolSq * vv >= vv - vw || tolSq >= vv) break;
      if (IsDuplicate(w)) break;
      Append(w, p, q);
      uint32_t set;
      next = Solve(set);
      if (set == 0b1111) {  // the simplex encloses the origin
        result = 0.0f;
        v = Vec3::sZero();
        break;
      }
      if (next.LengthSq() >= prev) {
        // No progress: v stays, and so must the simplex that gave it, for
        // the witness points to belong to v.
        --mNumPoints;
        break;
      }
      Compact(set);
    }

    const float l = next.LengthSq();
    v = next;
    searchVector = v;
    result = l;
    if (l <= tolSq) break;
    prev = l;
  }

  CalculateWitnessPoints(v, pointOnA, pointOnB);
  searchVector = v;
  return result;
}

template <class A, class B>
bool GJKClosestPoint<A, B>::CastRay(const Vec3& origin, const Vec3& direction, float tolerance, const A& a,
                                    float& fraction) {
  float lambda = 0.0f;
  Vec3 x = origin;
  mNumPoints = 0;
  const float tolSq = tolerance * tolerance;

  Vec3 v = x - a.GetSupport(Vec3::sZero());
  if (v.LengthSq() <= gjk::kDegenerateSq) v = Vec3(1.0e-6f, 0, 0);

  for (int iteration = 0; iteration < 64; ++iteration) {
    const Vec3 p = a.GetSupport(v);
    const Vec3 w = x - p;
    const float vw = v.Dot(w);
    if (vw > 0.0f) {
      // The shape lies wholly beyond the plane through x normal to v:
      // advance x to that plane, or miss when the ray does not approach it.
      const float vd = v.Dot(direction);
      if (vd >= 0.0f) return false;
      lambda = lambda - vw / vd;
      if (lambda >= fraction) return false;
      x = direction * lambda + origin;
      Restart(x - p, p, x);
      v = SolveAndCompact();
    } else {
      v = AddAndSolve(w, p, x);
    }
    if (mNumPoints == 4 || v.LengthSq() <= tolSq) break;
  }
  fraction = lambda;
  return true;
}

template <class A, class B>
bool GJKClosestPoint<A, B>::CastShape(const A& a, const B& b, const Vec3& displacement, float tolerance,
                                      float& fraction, Vec3& pointOnA, Vec3& pointOnB, Vec3& separatingAxis) {
  Vec3 v = a.GetSupport(Vec3::sZero()) - b.GetSupport(Vec3::sZero());
  if (v.LengthSq() <= gjk::kDegenerateSq) {
    const float dispSq = displacement.LengthSq();
    v = dispSq > gjk::kDegenerateSq ? (-displacement) / std::sqrt(dispSq) : Vec3(-1, 0, 0);
  }
  float lambda = 0.0f;
  Vec3 x = Vec3::sZero();
  Vec3 savedAxis = Vec3::sZero();
  mNumPoints = 0;
  const float tolSq = tolerance * tolerance;

  for (int iteration = 0; iteration < 64; ++iteration) {
    Vec3 p = a.GetSupport(-v) + x;
    const Vec3 q = b.GetSupport(v);
    Vec3 w = p - q;
    const float vw = v.Dot(w);
    if (vw > 0.0f) {
      const float vd = v.Dot(displacement);
      if (vd >= 0.0f) return false;
      lambda = lambda - vw / vd;
      if (lambda >= fraction) return false;
      mNumPoints = 0;
      x = displacement * lambda;
      savedAxis = v;
      p = a.GetSupport(-v) + x;
      w = p - q;
    }
    v = AddAndSolve(w, p, q);
    if (mNumPoints == 4 || v.LengthSq() <= tolSq) break;
  }

  // Reached by contact or by the iteration limit: either way the point on A
  // is carried back to A's start.
  fraction = lambda;
  Vec3 pa, pb;
  CalculateWitnessPoints(v, pa, pb);
  pointOnA = pa - displacement * lambda;
  pointOnB = pb;
  separatingAxis = savedAxis.LengthSq() > gjk::kDegenerateSq ? savedAxis : -displacement;
  return true;
}

// Penetration of two overlapping convex shapes by expanding a polytope inside
// their Minkowski difference from the final GJK simplex. The object is large
// (fixed arrays, no heap) and serves one query.
template <class A, class B>
class EPAPenetrationDepth {
 public:
  static constexpr uint32_t kMaxPoints = 128;
  static constexpr uint32_t kMaxFaces = 256;
  static constexpr uint32_t kMaxEdges = 768;

  // True with penetrationAxis (from A to B, its length the depth) and the
  // contact points. False after a GJK separation, with GJK's points and
  // vector, or after a degenerate start, with nothing written.
  bool GetPenetrationDepth(const A& a, const B& b, float tolerance, Vec3& searchVector, Vec3& pointOnA,
                           Vec3& pointOnB, Vec3& penetrationAxis);
  // Completes the points to a tetrahedron and builds its faces; false for
  // fewer than three usable faces.
  bool BuildInitialTetrahedron(const A& a, const B& b);
  // Adds a support point and replaces the faces that see it.
  bool ExpandPolytope(const Vec3& w, const Vec3& supportA, const Vec3& supportB);

 private:
  struct Face {
    uint16_t mIndex[3];
    Vec3 mNormal;  // unit, outwards
    float mDistance;
    bool mRemoved;
  };

  // Stores face (i, j, k) facing away from the polytope's inner point, or
  // nothing when its normal is degenerate.
  void AddFace(uint32_t i, uint32_t j, uint32_t k);

  Vec3 mY[kMaxPoints];
  Vec3 mP[kMaxPoints];
  Vec3 mQ[kMaxPoints];
  uint32_t mNumPoints = 0;
  Face mFaces[kMaxFaces];
  uint32_t mNumFaces = 0;
  // The initial tetrahedron's centroid, inside every later polytope. Faces
  // are oriented by it rather than by the origin, which may lie on the
  // boundary when the shapes only touch.
  Vec3 mInner;
};

template <class A, class B>
void EPAPenetrationDepth<A, B>::AddFace(uint32_t i, uint32_t j, uint32_t k) {
  const Vec3 n = (mY[j] - mY[i]).Cross(mY[k] - mY[i]);
  const float len = n.Length();
  if (len < 1.0e-12f) return;
  Vec3 unit = n / len;
  Face& f = mFaces[mNumFaces++];
  f.mRemoved = false;
  if ((mY[i] - mInner).Dot(unit) < 0.0f) {
    unit = -unit;
    f.mIndex[0] = uint16_t(i), f.mIndex[1] = uint16_t(k), f.mIndex[2] = uint16_t(j);
  } else {
    f.mIndex[0] = uint16_t(i), f.mIndex[1] = uint16_t(j), f.mIndex[2] = uint16_t(k);
  }
  f.mNormal = unit;
  f.mDistance = mY[i].Dot(unit);
}

template <class A, class B>
bool EPAPenetrationDepth<A, B>::BuildInitialTetrahedron(const A& a, const B& b) {
  for (int attempt = 0; attempt < 16 && mNumPoints < 4; ++attempt) {
    Vec3 dir;
    switch (mNumPoints) {
      case 0:
        dir = Vec3(1, 0, 0);
        break;
      case 1:
        dir = Vec3(0, 1, 0);
        break;
      case 2: {
        const Vec3 d = mY[1] - mY[0];
        const float lenSq = d.LengthSq();
        if (lenSq <= gjk::kDegenerateSq) {
          dir = Vec3(0, 0, -1);
        } else {
          const Vec3 u = d / std::sqrt(lenSq);
          const float sigma = u.z >= 0.0f ? 1.0f : -1.0f;
          const float k = -1.0f / (sigma + u.z);
          dir = Vec3(1.0f + (sigma * (u.x * u.x)) * k, ((sigma * u.x) * u.y) * k, -sigma * u.x);
        }
        break;
      }
      default: {
        dir = (mY[1] - mY[0]).Cross(mY[2] - mY[0]);
        if (dir.LengthSq() <= gjk::kDegenerateSq) dir = Vec3(0, 0, 1);
        break;
      }
    }
    Vec3 pA = a.GetSupport(dir), pB = b.GetSupport(-dir);
    Vec3 w = pA - pB;
    if (mNumPoints > 0) {
      bool repeats = false;
      for (uint32_t i = 0; i < mNumPoints; ++i)
        if ((w - mY[i]).LengthSq() <= gjk::kDuplicateSq) repeats = true;
      if (repeats) {
        pA = a.GetSupport(-dir);
        pB = b.GetSupport(dir);
        w = pA - pB;
      }
    }
    mY[mNumPoints] = w;
    mP[mNumPoints] = pA;
    mQ[mNumPoints] = pB;
    ++mNumPoints;
  }
  if (mNumPoints < 4) return false;

  mInner = (((mY[0] + mY[1]) + mY[2]) + mY[3]) * 0.25f;
  mNumFaces = 0;
  AddFace(0, 1, 2);
  AddFace(0, 2, 3);
  AddFace(0, 3, 1);
  AddFace(1, 3, 2);
  return mNumFaces >= 3;
}

template <class A, class B>
bool EPAPenetrationDepth<A, B>::ExpandPolytope(const Vec3& w, const Vec3& supportA, const Vec3& supportB) {
  if (mNumPoints >= kMaxPoints) return false;
  const uint32_t m = mNumPoints++;
  mY[m] = w;
  mP[m] = supportA;
  mQ[m] = supportB;

  // The horizon: edges of the faces that see w, an edge shared by two such
  // faces cancelling out (the last edge moves into the freed slot).
  uint16_t edges[kMaxEdges][2];
  uint32_t numEdges = 0;
  for (uint32_t f = 0; f < mNumFaces; ++f) {
    Face& face = mFaces[f];
    if (face.mRemoved || face.mNormal.Dot(w - mY[face.mIndex[0]]) <= 0.0f) continue;
    face.mRemoved = true;
    for (int e = 0; e < 3; ++e) {
      const uint16_t from = face.mIndex[e], to = face.mIndex[(e + 1) % 3];
      bool cancelled = false;
      for (uint32_t k = 0; k < numEdges; ++k) {
        if (edges[k][0] == to && edges[k][1] == from) {
          --numEdges;
          edges[k][0] = edges[numEdges][0];
          edges[k][1] = edges[numEdges][1];
          cancelled = true;
          break;
        }
      }
      if (!cancelled && numEdges < kMaxEdges) {
        edges[numEdges][0] = from;
        edges[numEdges][1] = to;
        ++numEdges;
      }
    }
  }
  if (numEdges == 0) return false;

  uint32_t kept = 0;
  for (uint32_t f = 0; f < mNumFaces; ++f)
    if (!mFaces[f].mRemoved) mFaces[kept++] = mFaces[f];
  mNumFaces = kept;

  for (uint32_t e = 0; e < numEdges && mNumFaces < kMaxFaces; ++e) AddFace(edges[e][0], edges[e][1], m);
  return mNumFaces > 0;
}

template <class A, class B>
bool EPAPenetrationDepth<A, B>::GetPenetrationDepth(const A& a, const B& b, float tolerance, Vec3& searchVector,
                                                    Vec3& pointOnA, Vec3& pointOnB, Vec3& penetrationAxis) {
  GJKClosestPoint<A, B> gjkQuery;
  Vec3 gjkA, gjkB;
  const float distSq = gjkQuery.GetClosestPoints(a, b, tolerance, 0.0f, searchVector, gjkA, gjkB);
  if (distSq > tolerance * tolerance && gjkQuery.GetNumPoints() <= 3) {
    pointOnA = gjkA;
    pointOnB = gjkB;
    penetrationAxis = searchVector;
    return false;
  }

  mNumPoints = 0;
  mNumFaces = 0;
  for (uint32_t i = 0; i < gjkQuery.GetNumPoints(); ++i) {
    mY[i] = gjkQuery.GetY(i);
    mP[i] = gjkQuery.GetP(i);
    mQ[i] = gjkQuery.GetQ(i);
    ++mNumPoints;
  }
  if (!BuildInitialTetrahedron(a, b)) return false;

  Vec3 n(0, 1, 0);
  float d = 1.0e30f;
  uint16_t best[3] = {mFaces[0].mIndex[0], mFaces[0].mIndex[1], mFaces[0].mIndex[2]};
  for (int iteration = 0; iteration < 64; ++iteration) {
    // The closest face; the earlier wins a tie.
    int closest = -1;
    float closestDist = 1.0e30f;
    for (uint32_t f = 0; f < mNumFaces; ++f)
      if (!mFaces[f].mRemoved && mFaces[f].mDistance < closestDist) {
        closestDist = mFaces[f].mDistance;
        closest = int(f);
      }
    if (closest < 0) break;
    const Face& face = mFaces[closest];
    n = face.mNormal;
    d = face.mDistance;
    best[0] = face.mIndex[0], best[1] = face.mIndex[1], best[2] = face.mIndex[2];

    const Vec3 pA = a.GetSupport(n), pB = b.GetSupport(-n);
    const Vec3 w = pA - pB;
    if (n.Dot(w) - d < 1.0e-4f) break;  // the face lies on the boundary
    if (mNumPoints > kMaxPoints - 1) break;
    if (!ExpandPolytope(w, pA, pB)) break;
  }

  const Vec3 c = n * d;
  float w0, w1, w2;
  gjk::TriangleWeightsOrFirst(mY[best[0]] - c, mY[best[1]] - c, mY[best[2]] - c, w0, w1, w2);
  pointOnA = mP[best[2]] * w2 + (mP[best[1]] * w1 + mP[best[0]] * w0);
  pointOnB = mQ[best[2]] * w2 + (mQ[best[1]] * w1 + mQ[best[0]] * w0);
  penetrationAxis = d > 0.0f ? n * d : Vec3::sZero();
  if (penetrationAxis.LengthSq() <= gjk::kDegenerateSq) penetrationAxis = n * 1.0e-6f;
  return true;
}

// Minkowski portal refinement between two convex shapes, from one point
// inside each.
template <class A, class B>
class MPR {
 public:
  // True when the shapes overlap: normal from A towards B (out of A - B),
  // depth >= 0 and the contact points. False, nothing written, when no
  // overlap was found or the portal degenerated.
  static bool GetPenetration(const A& a, const B& b, const Vec3& insideA, const Vec3& insideB, float tolerance,
                             Vec3& normal, float& depth, Vec3& pointOnA, Vec3& pointOnB);

 private:
  struct Vertex {
    Vec3 mV, mA, mB;  // difference point and the supports that made it
  };
  static Vertex Support(const A& a, const B& b, const Vec3& d) {
    Vertex s;
    s.mA = a.GetSupport(d);
    s.mB = b.GetSupport(-d);
    s.mV = s.mA - s.mB;
    return s;
  }
};

template <class A, class B>
bool MPR<A, B>::GetPenetration(const A& a, const B& b, const Vec3& insideA, const Vec3& insideB, float tolerance,
                               Vec3& normal, float& depth, Vec3& pointOnA, Vec3& pointOnB) {
  Vec3 v0 = insideA - insideB;
  if (v0.LengthSq() <= gjk::kDegenerateSq) v0 = Vec3(1.0e-5f, 0, 0);

  Vertex v1 = Support(a, b, -v0);
  if ((-v0).Dot(v1.mV) <= 0.0f) return false;

  Vec3 n = v1.mV.Cross(v0);
  if (n.LengthSq() <= gjk::kDegenerateSq) {
    // v0, v1 and the origin on one line: the boundary point v1 lies on it.
    const Vec3 e = v1.mV - v0;
    const float eSq = e.LengthSq();
    normal = eSq <= gjk::kDegenerateSq ? Vec3(1, 0, 0) : e / std::sqrt(eSq);
    depth = FMax(v1.mV.Dot(normal), 0.0f);
    pointOnA = v1.mA;
    pointOnB = v1.mB;
    return true;
  }

  Vertex v2 = Support(a, b, n);
  if (n.Dot(v2.mV) <= 0.0f) return false;
  if ((v1.mV - v0).Cross(v2.mV - v0).Dot(v0) > 0.0f) std::swap(v1, v2);

  // Portal discovery: a triangle (v1, v2, v3) that the ray from v0 towards
  // the origin passes through.
  Vertex v3;
  for (int iteration = 0; iteration < 64; ++iteration) {
    n = (v1.mV - v0).Cross(v2.mV - v0);
    if (n.LengthSq() <= gjk::kDegenerateSq) return false;
    v3 = Support(a, b, n);
    if (n.Dot(v3.mV) <= 0.0f) return false;
    if (v0.Cross(v1.mV).Dot(v3.mV) < 0.0f) {
      v2 = v3;
      continue;
    }
    if (v0.Cross(v3.mV).Dot(v2.mV) < 0.0f) {
      v1 = v3;
      continue;
    }
    break;
  }

  // Refinement towards the boundary of A - B.
  Vec3 unit;
  float planeDist = 0.0f;
  for (int iteration = 0; iteration < 64; ++iteration) {
    const Vec3 pn = (v2.mV - v1.mV).Cross(v3.mV - v1.mV);
    const float len = pn.Length();
    if (len < 1.0e-12f) return false;
    unit = pn / len;
    planeDist = unit.Dot(v1.mV);
    const Vertex v4 = Support(a, b, unit);
    if (tolerance > unit.Dot(v4.mV) - planeDist || iteration == 63) break;
    const Vec3 c = v0.Cross(v4.mV);
    if (c.Dot(v1.mV) < 0.0f) {
      if (c.Dot(v2.mV) < 0.0f)
        v1 = v4;
      else
        v3 = v4;
    } else {
      if (c.Dot(v3.mV) < 0.0f)
        v2 = v4;
      else
        v1 = v4;
    }
  }

  normal = unit;
  depth = planeDist > 0.0f ? planeDist : 0.0f;
  const Vec3 foot = unit * planeDist;
  float w1, w2, w3;
  gjk::TriangleWeightsOrFirst(v1.mV - foot, v2.mV - foot, v3.mV - foot, w1, w2, w3);
  pointOnA = v3.mA * w3 + (v2.mA * w2 + v1.mA * w1);
  pointOnB = v3.mB * w3 + (v2.mB * w2 + v1.mB * w1);
  return true;
}

}  // namespace Qorvik
