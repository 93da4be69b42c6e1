// Convex against convex: the choice of path, the separating-axis test over
// two polyhedra with its edge-against-edge contact, and the distance path
// through GJK, EPA and MPR. Both paths end in the contact stage
// (CollideConvexVsConvexContacts.cpp) unless they rule the pair out.
#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "physics/collision/CollideConvexVsConvexInternal.h"
#include "physics/collision/CollisionDispatchHelpers.h"

namespace Qorvik {

thread_local SATStats gSATStats;

namespace {

using detail::ContactAxis;
using detail::ContactOutcome;
using detail::DividedBy;

constexpr float kGJKTolerance = 1.0e-5f;

// v / |v|, with a zero (or vanishing) vector left zero.
Vec3 NormalizedOrZero(const Vec3& v) {
  const float lenSq = v.LengthSq();
  return lenSq > 1.0e-24f ? DividedBy(v, std::sqrt(lenSq)) : Vec3::sZero();
}

// v.Normalized() for a v whose squared length, lenSq, is known.
Vec3 Normalized(const Vec3& v, float lenSq) {
  if (lenSq > 1.0e-24f && !std::isinf(lenSq)) return DividedBy(v, std::sqrt(lenSq));
  return v.Normalized();
}

// B's edges as the Gauss-map test reads them, in A's space, one row per
// component so that four edges are tested at once: each edge's two face
// normals and its direction reversed (b0 - b1). The nine rows lie in one
// buffer, each padded with zero edges to a multiple of four; a zero edge
// never passes.
struct GaussEdges {
  enum Component { kN0x, kN0y, kN0z, kN1x, kN1y, kN1z, kDx, kDy, kDz, kRows };
  std::vector<float> mRows;
  size_t mStride = 0;

  // Set() fills the edges themselves; only the padding is cleared here.
  void Resize(size_t count) {
    mStride = (count + 3) & ~size_t(3);
    mRows.resize(kRows * mStride);
    for (size_t r = 0; r < kRows; ++r) std::fill(Row(r) + count, Row(r) + mStride, 0.0f);
  }
  float* Row(size_t r) { return mRows.data() + r * mStride; }
  const float* Row(size_t r) const { return mRows.data() + r * mStride; }
  void Set(size_t i, const Vec3& n0, const Vec3& n1, const Vec3& negDirection) {
    Row(kN0x)[i] = n0.x, Row(kN0y)[i] = n0.y, Row(kN0z)[i] = n0.z;
    Row(kN1x)[i] = n1.x, Row(kN1y)[i] = n1.y, Row(kN1z)[i] = n1.z;
    Row(kDx)[i] = negDirection.x, Row(kDy)[i] = negDirection.y, Row(kDz)[i] = negDirection.z;
  }
  Vec3 Direction(size_t i) const { return Vec3(-Row(kDx)[i], -Row(kDy)[i], -Row(kDz)[i]); }
};

// An edge of A as the Gauss-map test reads it against four edges of B at a
// time: its direction and face normals, each component in every lane, made
// once for all of B's edges.
struct GaussEdgeOfA {
#if defined(__SSE2__) || defined(_M_X64)
  __m128 mDir[3], mFace0[3], mFace1[3];
  GaussEdgeOfA(const Vec3& dirA, const Vec3& fa0, const Vec3& fa1)
      : mDir{_mm_set1_ps(dirA.x), _mm_set1_ps(dirA.y), _mm_set1_ps(dirA.z)},
        mFace0{_mm_set1_ps(fa0.x), _mm_set1_ps(fa0.y), _mm_set1_ps(fa0.z)},
        mFace1{_mm_set1_ps(fa1.x), _mm_set1_ps(fa1.y), _mm_set1_ps(fa1.z)} {}
#else
  Vec3 mDir, mFace0, mFace1;
  GaussEdgeOfA(const Vec3& dirA, const Vec3& fa0, const Vec3& fa1) : mDir(dirA), mFace0(fa0), mFace1(fa1) {}
#endif
};

// Bit k set when edge b + k of B passes against edge a of A: s0 s1 < 0,
// t0 t1 < 0 and t1 s0 > 0. Both forms do each lane's arithmetic in the same
// order, so they agree bit for bit.
uint32_t Passing4(const GaussEdges& edgesB, size_t b, const GaussEdgeOfA& a) {
  using C = GaussEdges::Component;
#if defined(__SSE2__) || defined(_M_X64)
  const float* rows = edgesB.mRows.data() + b;
  const size_t stride = edgesB.mStride;
  const auto dot = [rows, stride](C x, const __m128* v) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(rows + x * stride), v[0]),
                                 _mm_mul_ps(_mm_loadu_ps(rows + (x + 1) * stride), v[1])),
                      _mm_mul_ps(_mm_loadu_ps(rows + (x + 2) * stride), v[2]));
  };
  const __m128 s0 = dot(GaussEdges::kN0x, a.mDir), s1 = dot(GaussEdges::kN1x, a.mDir);
  const __m128 t0 = dot(GaussEdges::kDx, a.mFace0), t1 = dot(GaussEdges::kDx, a.mFace1);
  const __m128 zero = _mm_setzero_ps();
  const __m128 pass = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(_mm_mul_ps(s0, s1), zero),
                                            _mm_cmplt_ps(_mm_mul_ps(t0, t1), zero)),
                                 _mm_cmpgt_ps(_mm_mul_ps(t1, s0), zero));
  return uint32_t(_mm_movemask_ps(pass));
#else
  const auto dot = [&edgesB](C x, size_t i, const Vec3& v) {
    return edgesB.Row(x)[i] * v.x + edgesB.Row(x + 1)[i] * v.y + edgesB.Row(x + 2)[i] * v.z;
  };
  uint32_t mask = 0;
  for (size_t k = 0; k < 4; ++k) {
    const size_t i = b + k;
    const float s0 = dot(GaussEdges::kN0x, i, a.mDir), s1 = dot(GaussEdges::kN1x, i, a.mDir);
    const float t0 = dot(GaussEdges::kDx, i, a.mFace0), t1 = dot(GaussEdges::kDx, i, a.mFace1);
    if (s0 * s1 < 0.0f && t0 * t1 < 0.0f && t1 * s0 > 0.0f) mask |= 1u << k;
  }
  return mask;
#endif
}

// The scaled polyhedra of one pair and their corners and normals in the
// other shape's space, reused from one pair to the next while a
// ConvexScratchScope holds it.
struct SATScratch {
  Polyhedron mA, mB;
  std::vector<Vec3> mVerticesBInA, mNormalsBInA, mVerticesAInB;
  GaussEdges mEdgesB;
};

// The scratch of the scope that holds one on this thread. A plain pointer:
// a thread_local object with a destructor is destroyed, on the Windows
// runtime, after the thread's thread-local storage was freed, so a worker
// thread, as it ended, read its scratch's buffers from freed memory to free
// them, and now and then crashed as its pool was destroyed.
thread_local SATScratch* tHeldScratch = nullptr;

// The polyhedron at the given scale: p itself where a scaled copy would be
// the same bits (scale exactly 1 and planes from the corners, as a box's
// are), else the copy made in `copy`.
const Polyhedron& ScaledOrSame(const Polyhedron& p, const Vec3& scale, Polyhedron& copy) {
  if (p.mPlanesFromCorners && scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f) return p;
  ScalePolyhedron(p, scale, copy);
  return copy;
}

// The largest separation over the faces of p against the points, with that
// face's normal; -1e30 and (0, 1, 0) when there is no face. Among equal
// separations the first face wins.
float BestFaceSeparation(const Polyhedron& p, const std::vector<Vec3>& points, Vec3& normal) {
  float best = -1.0e30f;
  normal = Vec3(0, 1, 0);
  const size_t numFaces = p.mFaces.size();
  for (size_t f0 = 0; f0 < numFaces; f0 += 4) {
    const size_t count = numFaces - f0 < 4 ? numFaces - f0 : 4;
    float sep[4];
#if defined(__SSE2__) || defined(_M_X64)
    // Four faces at once, one lane each, against the points in order: each
    // lane's distance and running minimum are the scalar form's, step for
    // step, so the separations are the same bits.
    alignas(16) float nx[4] = {}, ny[4] = {}, nz[4] = {}, c[4] = {};
    for (size_t k = 0; k < count; ++k) {
      const Polyhedron::Face& face = p.mFaces[f0 + k];
      nx[k] = face.mNormal.x, ny[k] = face.mNormal.y, nz[k] = face.mNormal.z, c[k] = face.mConstant;
    }
    const __m128 fx = _mm_load_ps(nx), fy = _mm_load_ps(ny), fz = _mm_load_ps(nz), fc = _mm_load_ps(c);
    __m128 least = _mm_set1_ps(1.0e30f);
    for (const Vec3& v : points) {
      const __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(fx, _mm_set1_ps(v.x)), _mm_mul_ps(fy, _mm_set1_ps(v.y))),
                                             _mm_mul_ps(fz, _mm_set1_ps(v.z))),
                                  fc);
      const __m128 lower = _mm_cmplt_ps(d, least);
      least = _mm_or_ps(_mm_and_ps(lower, d), _mm_andnot_ps(lower, least));
    }
    _mm_storeu_ps(sep, least);
#else
    for (size_t k = 0; k < count; ++k) {
      const Polyhedron::Face& face = p.mFaces[f0 + k];
      sep[k] = 1.0e30f;
      for (const Vec3& v : points) {
        const float d = face.mNormal.Dot(v) + face.mConstant;
        if (d < sep[k]) sep[k] = d;
      }
    }
#endif
    for (size_t k = 0; k < count; ++k)
      if (sep[k] > best) {
        best = sep[k];
        normal = p.mFaces[f0 + k].mNormal;
      }
  }
  return best;
}

ContactOutcome CollideSeparatingAxis(const ConvexShape& shapeA, const Polyhedron& polyA, const Mat44& transformA,
                                     const Vec3& scaleA, const ConvexShape& shapeB, const Polyhedron& polyB,
                                     const Mat44& transformB, const Vec3& scaleB, float maxSeparation,
                                     ContactManifold& manifold) {
  // Made only when no scope holds one: even empty, its many buffers cost a
  // destructor call per pair.
  std::optional<SATScratch> own;
  SATScratch& scratch = tHeldScratch != nullptr ? *tHeldScratch : own.emplace();
  const Polyhedron& pa = ScaledOrSame(polyA, scaleA, scratch.mA);
  const Polyhedron& pb = ScaledOrSame(polyB, scaleB, scratch.mB);

  // A face that parts the shapes by more than maxSeparation decides the
  // pair: the face result is then none, and an edge result needs sepE above
  // maxFace + 1e-4, so above maxSeparation too, which is none as well. Such
  // a pair (most pairs whose boxes overlap) skips the edge pairs, which the
  // tested counter still counts as ruled out.
  const uint64_t edgePairs = uint64_t(pa.mEdges.size()) * pb.mEdges.size();
  gSATStats.mNumEdgePairsTested += edgePairs;

  const Mat44 tBA = transformA.InversedRotationTranslation() * transformB;
  std::vector<Vec3>& vB = scratch.mVerticesBInA;
  vB.resize(pb.mVertices.size());
  for (size_t i = 0; i < vB.size(); ++i) vB[i] = tBA * pb.mVertices[i];
  Vec3 normalA, normalB;
  const float sepA = BestFaceSeparation(pa, vB, normalA);  // in A's space
  if (sepA > maxSeparation) return ContactOutcome::kNone;

  const Mat44 tAB = transformB.InversedRotationTranslation() * transformA;
  std::vector<Vec3>& vA = scratch.mVerticesAInB;
  vA.resize(pa.mVertices.size());
  for (size_t i = 0; i < vA.size(); ++i) vA[i] = tAB * pa.mVertices[i];
  const float sepB = BestFaceSeparation(pb, vA, normalB);  // in B's space
  // Face A wins over face B unless B is better by more than 1e-4.
  const bool faceOfB = sepA < sepB - 1.0e-4f;
  if ((faceOfB ? sepB : sepA) > maxSeparation) return ContactOutcome::kNone;

  std::vector<Vec3>& nB = scratch.mNormalsBInA;
  nB.resize(pb.mFaces.size());
  for (size_t i = 0; i < nB.size(); ++i) nB[i] = NormalizedOrZero(tBA.Multiply3x3(pb.mFaces[i].mNormal));
  Vec3 centroidA;
  for (const Vec3& v : pa.mVertices) centroidA += v;
  centroidA = centroidA / float(pa.mVertices.size());

  // Edge pairs. The Gauss-map test keeps only pairs whose edges make a face
  // of the Minkowski difference, before any cross product is taken.
  float sepE = -1.0e30f;
  uint32_t bestEdgeA = 0, bestEdgeB = 0;
  bool haveEdge = false;
  Vec3 edgeAxis;
  uint64_t passed = 0;
  GaussEdges& edgesB = scratch.mEdgesB;
  edgesB.Resize(pb.mEdges.size());
  for (size_t b = 0; b < pb.mEdges.size(); ++b) {
    const Polyhedron::Edge& eb = pb.mEdges[b];
    edgesB.Set(b, nB[eb.mFace0], nB[eb.mFace1], -(vB[eb.mVertex1] - vB[eb.mVertex0]));
  }
  for (uint32_t a = 0; a < pa.mEdges.size(); ++a) {
    const Polyhedron::Edge& ea = pa.mEdges[a];
    const Vec3& a0 = pa.mVertices[ea.mVertex0];
    const Vec3 dirA = pa.mVertices[ea.mVertex1] - a0;
    const GaussEdgeOfA gaussA(dirA, pa.mFaces[ea.mFace0].mNormal, pa.mFaces[ea.mFace1].mNormal);
    for (uint32_t b4 = 0; b4 < pb.mEdges.size(); b4 += 4) {
      for (uint32_t mask = Passing4(edgesB, b4, gaussA); mask != 0; mask &= mask - 1) {
        const uint32_t b = b4 + uint32_t(std::countr_zero(mask));
        ++passed;
        const Vec3 dirB = edgesB.Direction(b);
        const Vec3 cross = dirA.Cross(dirB);
        const float crossSq = cross.LengthSq();
        float sep = -1.0e30f;
        Vec3 axis;
        if (!(crossSq < (dirA.LengthSq() * 1.0e-10f) * dirB.LengthSq())) {
          axis = Normalized(cross, crossSq);
          if ((a0 - centroidA).Dot(axis) < 0.0f) axis = -axis;
          sep = (vB[pb.mEdges[b].mVertex0] - a0).Dot(axis);
        }
        if (sep > sepE) {
          sepE = sep;
          bestEdgeA = a;
          bestEdgeB = b;
          edgeAxis = axis;
          haveEdge = true;
        }
      }
    }
  }
  gSATStats.mNumGaussPassed += passed;

  const float maxFace = sepA > sepB ? sepA : sepB;
  if (haveEdge && sepE > 0.05f * std::fabs(sepE) + (maxFace + 1.0e-4f)) {
    if (sepE > maxSeparation) return ContactOutcome::kNone;
    const Polyhedron::Edge& ea = pa.mEdges[bestEdgeA];
    const Polyhedron::Edge& eb = pb.mEdges[bestEdgeB];
    Vec3 onA, onB;
    ClosestPointsSegmentSegment(pa.mVertices[ea.mVertex0], pa.mVertices[ea.mVertex1], vB[eb.mVertex0],
                                vB[eb.mVertex1], onA, onB);
    manifold.mNormal = NormalizedOrZero(transformA.Multiply3x3(edgeAxis));
    manifold.mDeepestPenetration = -sepE;
    manifold.mCount = 1;
    ContactPoint& c = manifold.mContacts[0];
    c.mPointOn1 = transformA * onA;
    c.mPointOn2 = transformA * onB;
    c.mSeparation = sepE;
    c.mFeatureID = 0x40000000u | bestEdgeA << 12 | bestEdgeB;
    return ContactOutcome::kWritten;
  }

  ContactAxis axis;
  axis.mFromSeparatingAxis = true;
  if (faceOfB) {
    axis.mNormal = -NormalizedOrZero(transformB.Multiply3x3(normalB));
    axis.mSeparation = sepB;
  } else {
    axis.mNormal = NormalizedOrZero(transformA.Multiply3x3(normalA));
    axis.mSeparation = sepA;
  }
  return detail::GenerateContacts(shapeA, transformA, scaleA, shapeB, transformB, scaleB, maxSeparation, axis,
                                  manifold);
}

// How deep two overlapping cores are, EPA first, then MPR. A penetration is
// never compared with maxSeparation. cA and cB are GJK's on entry and the
// penetration's points on success.
bool FindPenetration(const TransformedConvexSupport& supportA, const TransformedConvexSupport& supportB,
                     const ConvexShape& shapeA, const Mat44& transformA, const Vec3& scaleA, const ConvexShape& shapeB,
                     const Mat44& transformB, const Vec3& scaleB, Vec3 v, float rA, float rB, Vec3& cA, Vec3& cB,
                     ContactAxis& axis) {
  Vec3 pA, pB, penetration;
  EPAPenetrationDepth<TransformedConvexSupport, TransformedConvexSupport> epa;
  if (epa.GetPenetrationDepth(supportA, supportB, kGJKTolerance, v, pA, pB, penetration) &&
      penetration.LengthSq() > 1.0e-24f) {
    const float len = penetration.Length();
    axis.mNormal = penetration / len;
    axis.mSeparation = (-len - rA) - rB;
  } else {
    float depth = 0.0f;
    if (!MPR<TransformedConvexSupport, TransformedConvexSupport>::GetPenetration(
            supportA, supportB, detail::MPRInnerPoint(shapeA, transformA, scaleA), detail::MPRInnerPoint(shapeB, transformB, scaleB),
            kGJKTolerance, axis.mNormal, depth, pA, pB))
      return false;
    axis.mSeparation = (-depth - rA) - rB;
  }
  cA = pA;
  cB = pB;
  return true;
}

// A convex radius scaled as the support scales it: by the smallest |scale|.
float ScaledConvexRadius(const ConvexShape& shape, const Vec3& scale) {
  const float r = shape.GetConvexRadius();
  return r > 0.0f ? r * scale.Abs().ReduceMin() : 0.0f;
}

bool CollideDistance(const ConvexShape& shapeA, const Mat44& transformA, const Vec3& scaleA,
                     const ConvexShape& shapeB, const Mat44& transformB, const Vec3& scaleB, float maxSeparation,
                     ContactManifold& manifold) {
  const float rA = ScaledConvexRadius(shapeA, scaleA);
  const float rB = ScaledConvexRadius(shapeB, scaleB);
  const TransformedConvexSupport supportA{&shapeA, transformA, scaleA, false};
  const TransformedConvexSupport supportB{&shapeB, transformB, scaleB, false};

  Vec3 v = transformB.GetTranslation() - transformA.GetTranslation();
  if (v.LengthSq() <= 1.0e-24f) v = Vec3(1, 0, 0);
  const float reach = (maxSeparation + rA) + rB;
  Vec3 cA, cB;
  GJKClosestPoint<TransformedConvexSupport, TransformedConvexSupport> gjk;
  const float d2 = gjk.GetClosestPoints(supportA, supportB, kGJKTolerance, reach * reach, v, cA, cB);
  if (d2 >= 1.0e29f) return false;

  // GJK stops once v is within its tolerance of the origin, whether the
  // cores touch or overlap deeply, and v's direction then means nothing.
  // Such a result goes to EPA and MPR too; only if both fail is it taken as
  // the separation it may also be.
  ContactAxis axis;
  const float d = std::sqrt(d2);
  const bool separated = d > 1.0e-6f;
  if (d > kGJKTolerance || !FindPenetration(supportA, supportB, shapeA, transformA, scaleA, shapeB, transformB, scaleB,
                                            v, rA, rB, cA, cB, axis)) {
    if (!separated) return false;
    axis.mNormal = (cB - cA) / d;
    axis.mSeparation = (d - rA) - rB;
    if (axis.mSeparation > maxSeparation) return false;
  }
  axis.mPointOnA = cA + axis.mNormal * rA;
  axis.mPointOnB = cB - axis.mNormal * rB;
  return detail::GenerateContacts(shapeA, transformA, scaleA, shapeB, transformB, scaleB, maxSeparation, axis,
                                  manifold) == ContactOutcome::kWritten;
}

bool UsablePolyhedron(const Polyhedron* p) { return p != nullptr && p->mVertices.size() >= 3 && !p->mFaces.empty(); }

}  // namespace

struct ConvexScratchScope::Storage {
  SATScratch mScratch;
};

ConvexScratchScope::ConvexScratchScope() {
  if (tHeldScratch != nullptr) return;
  mOwned = new Storage;
  tHeldScratch = &mOwned->mScratch;
}

ConvexScratchScope::~ConvexScratchScope() {
  if (mOwned == nullptr) return;
  tHeldScratch = nullptr;
  delete mOwned;
}

// The mean of the corners rather than the origin: a hull need not be
// centred on its origin, and a mesh triangle carries the whole mesh's
// transform, so the origin may lie outside the shape, and MPR started from
// there returns a wrong normal or depth. A box's mean is exactly its origin.
Vec3 detail::MPRInnerPoint(const ConvexShape& shape, const Mat44& transform, const Vec3& scale) {
  const Polyhedron* p = shape.GetPolyhedron();
  if (p == nullptr || p->mVertices.empty()) return transform.GetTranslation();
  Vec3 sum;
  for (const Vec3& v : p->mVertices) sum += v * scale;
  return transform * (sum / float(p->mVertices.size()));
}

bool CollideConvexVsConvex(const ConvexShape& shapeA, const Mat44& transformA, const Vec3& scaleA,
                           const ConvexShape& shapeB, const Mat44& transformB, const Vec3& scaleB, float maxSeparation,
                           ContactManifold& manifold) {
  manifold.mCount = 0;
  const Polyhedron* polyA = shapeA.GetPolyhedron();
  const Polyhedron* polyB = shapeB.GetPolyhedron();
  bool hit;
  if (UsablePolyhedron(polyA) && UsablePolyhedron(polyB)) {
    // Two small faces (a hull's triangles, say) may be the best axis's
    // supporting faces while their outlines miss each other: the shapes
    // still overlap, and the distance path finds where.
    const ContactOutcome outcome = CollideSeparatingAxis(shapeA, *polyA, transformA, scaleA, shapeB, *polyB,
                                                         transformB, scaleB, maxSeparation, manifold);
    hit = outcome == ContactOutcome::kWritten ||
          (outcome == ContactOutcome::kClippedAway &&
           CollideDistance(shapeA, transformA, scaleA, shapeB, transformB, scaleB, maxSeparation, manifold));
  } else {
    hit = CollideDistance(shapeA, transformA, scaleA, shapeB, transformB, scaleB, maxSeparation, manifold);
  }
  if (hit) return manifold.KeepIfFinite();
  manifold.mCount = 0;
  return false;
}

}  // namespace Qorvik
