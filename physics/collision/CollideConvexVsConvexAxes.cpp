// The separating-axis test over two polyhedra: the face normals of both and
// the cross products of the edge pairs that make a face of the Minkowski
// difference, the edge-against-edge contact, and the scratch the test works
// in. Of its two forms, which give the same bits, this holds the general
// one for any polyhedron and the choice between them; the one for small
// polyhedra read as PolyhedronLanes lies in CollideConvexVsConvexLanes.cpp.
#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QORVIK_SAT_LANES 1
#endif

#include "physics/collision/CollideConvexVsConvexInternal.h"

namespace Qorvik {

thread_local SATStats gSATStats;

namespace {

using detail::ContactAxis;
using detail::ContactOutcome;

using detail::AxesResult;
using detail::Normalized;
using detail::NormalizedOrZero;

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
#ifdef QORVIK_SAT_LANES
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
#ifdef QORVIK_SAT_LANES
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
// ConvexScratchScope holds it; and the lanes of polyhedra that come without.
struct SATScratch {
  Polyhedron mA, mB;
  std::vector<Vec3> mVerticesBInA, mNormalsBInA, mVerticesAInB;
  GaussEdges mEdgesB;
  PolyhedronLanes mLanesA, mLanesB;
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
#ifdef QORVIK_SAT_LANES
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

// The test for any two polyhedra.
ContactOutcome CollideAnyPolyhedra(const ConvexShape& shapeA, const Polyhedron& pa, const Mat44& transformA,
                                   const Vec3& scaleA, const ConvexShape& shapeB, const Polyhedron& pb,
                                   const Mat44& transformB, const Vec3& scaleB, float maxSeparation,
                                   SATScratch& scratch, ContactManifold& manifold) {
  gSATStats.mNumEdgePairsTested += uint64_t(pa.mEdges.size()) * pb.mEdges.size();

  AxesResult r;
  const Mat44 tBA = transformA.InversedRotationTranslation() * transformB;
  std::vector<Vec3>& vB = scratch.mVerticesBInA;
  vB.resize(pb.mVertices.size());
  for (size_t i = 0; i < vB.size(); ++i) vB[i] = tBA * pb.mVertices[i];
  r.sepA = BestFaceSeparation(pa, vB, r.normalA);  // in A's space
  if (r.sepA > maxSeparation) return ContactOutcome::kNone;

  const Mat44 tAB = transformB.InversedRotationTranslation() * transformA;
  std::vector<Vec3>& vA = scratch.mVerticesAInB;
  vA.resize(pa.mVertices.size());
  for (size_t i = 0; i < vA.size(); ++i) vA[i] = tAB * pa.mVertices[i];
  r.sepB = BestFaceSeparation(pb, vA, r.normalB);  // in B's space
  if ((r.sepA < r.sepB - 1.0e-4f ? r.sepB : r.sepA) > maxSeparation) return ContactOutcome::kNone;

  std::vector<Vec3>& nB = scratch.mNormalsBInA;
  nB.resize(pb.mFaces.size());
  for (size_t i = 0; i < nB.size(); ++i) nB[i] = NormalizedOrZero(tBA.Multiply3x3(pb.mFaces[i].mNormal));
  Vec3 centroidA;
  for (const Vec3& v : pa.mVertices) centroidA += v;
  centroidA = centroidA / float(pa.mVertices.size());

  // Edge pairs. The Gauss-map test keeps only pairs whose edges make a face
  // of the Minkowski difference, before any cross product is taken.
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
        if (sep > r.sepE) {
          r.sepE = sep;
          r.bestEdgeA = a;
          r.bestEdgeB = b;
          r.edgeAxis = axis;
          r.haveEdge = true;
        }
      }
    }
  }
  gSATStats.mNumGaussPassed += passed;
  return detail::FinishAxes(shapeA, pa, transformA, scaleA, shapeB, pb, transformB, scaleB, vB.data(), maxSeparation, r,
                    manifold);
}

#ifdef QORVIK_SAT_LANES

// The shape's own lanes when they are of p, else p laid out in `own`; null
// when p does not fit.
const PolyhedronLanes* LanesOf(const ConvexShape& shape, const Polyhedron& p, PolyhedronLanes& own) {
  const PolyhedronLanes* kept = shape.GetPolyhedronLanes();
  if (kept != nullptr && kept->mSource == &p) return kept;
  if (!PolyhedronLanes::sFits(p)) return nullptr;
  BuildPolyhedronLanes(p, own);
  return &own;
}

// The shape's own lanes when its polyhedron stands at the scale as it is.
const PolyhedronLanes* KeptLanes(const ConvexShape& shape, const Polyhedron& p, const Vec3& scale) {
  if (!p.mPlanesFromCorners || scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f) return nullptr;
  const PolyhedronLanes* lanes = shape.GetPolyhedronLanes();
  return lanes != nullptr && lanes->mSource == &p ? lanes : nullptr;
}

#endif  // QORVIK_SAT_LANES

// The pairs that need scratch: scaled polyhedra, polyhedra laid out per
// pair, the general form. Out of line, so that the common pair of shapes
// that keep their lanes does not set up the scratch's frame.
[[gnu::noinline]] ContactOutcome CollideWithScratch(const ConvexShape& shapeA, const Polyhedron& polyA,
                                                    const Mat44& transformA, const Vec3& scaleA,
                                                    const ConvexShape& shapeB, const Polyhedron& polyB,
                                                    const Mat44& transformB, const Vec3& scaleB, float maxSeparation,
                                                    ContactManifold& manifold) {
  // Made only when no scope holds one: even empty, its many buffers cost a
  // destructor call per pair.
  std::optional<SATScratch> own;
  SATScratch& scratch = tHeldScratch != nullptr ? *tHeldScratch : own.emplace();
  const Polyhedron& pa = ScaledOrSame(polyA, scaleA, scratch.mA);
  const Polyhedron& pb = ScaledOrSame(polyB, scaleB, scratch.mB);
#ifdef QORVIK_SAT_LANES
  if (!detail::gSATGeneralFormOnly) {
    const PolyhedronLanes* lanesA = LanesOf(shapeA, pa, scratch.mLanesA);
    const PolyhedronLanes* lanesB = lanesA != nullptr ? LanesOf(shapeB, pb, scratch.mLanesB) : nullptr;
    if (lanesB != nullptr)
      return detail::CollideSmallPolyhedra(shapeA, pa, *lanesA, transformA, scaleA, shapeB, pb, *lanesB, transformB, scaleB,
                                   maxSeparation, manifold);
  }
#endif
  return CollideAnyPolyhedra(shapeA, pa, transformA, scaleA, shapeB, pb, transformB, scaleB, maxSeparation, scratch,
                             manifold);
}

}  // namespace

ContactOutcome detail::FinishAxes(const ConvexShape& shapeA, const Polyhedron& pa, const Mat44& transformA, const Vec3& scaleA,
                          const ConvexShape& shapeB, const Polyhedron& pb, const Mat44& transformB, const Vec3& scaleB,
                          const Vec3* vB, float maxSeparation, const AxesResult& r, ContactManifold& manifold) {
  const float maxFace = r.sepA > r.sepB ? r.sepA : r.sepB;
  if (r.haveEdge && r.sepE > 0.05f * std::fabs(r.sepE) + (maxFace + 1.0e-4f)) {
    if (r.sepE > maxSeparation) return ContactOutcome::kNone;
    const Polyhedron::Edge& ea = pa.mEdges[r.bestEdgeA];
    const Polyhedron::Edge& eb = pb.mEdges[r.bestEdgeB];
    Vec3 onA, onB;
    ClosestPointsSegmentSegment(pa.mVertices[ea.mVertex0], pa.mVertices[ea.mVertex1], vB[eb.mVertex0],
                                vB[eb.mVertex1], onA, onB);
#ifdef QORVIK_SAT_LANES
    _mm_store_ps(&manifold.mNormal.x, detail::RotatedNormalizedOrZero(detail::ColumnsOf(transformA), r.edgeAxis));
#else
    manifold.mNormal = NormalizedOrZero(transformA.Multiply3x3(r.edgeAxis));
#endif
    manifold.mDeepestPenetration = -r.sepE;
    manifold.mCount = 1;
    ContactPoint& c = manifold.mContacts[0];
    c.mPointOn1 = transformA * onA;
    c.mPointOn2 = transformA * onB;
    c.mSeparation = r.sepE;
    c.mFeatureID = 0x40000000u | r.bestEdgeA << 12 | r.bestEdgeB;
    return ContactOutcome::kWritten;
  }

  // Face A wins over face B unless B is better by more than 1e-4.
  ContactAxis axis;
  axis.mFromSeparatingAxis = true;
  if (r.sepA < r.sepB - 1.0e-4f) {
#ifdef QORVIK_SAT_LANES
    const __m128 negateXYZ = _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, INT32_MIN, INT32_MIN, 0));
    _mm_store_ps(&axis.mNormal.x,
                 _mm_xor_ps(detail::RotatedNormalizedOrZero(detail::ColumnsOf(transformB), r.normalB), negateXYZ));
#else
    axis.mNormal = -NormalizedOrZero(transformB.Multiply3x3(r.normalB));
#endif
    axis.mSeparation = r.sepB;
  } else {
#ifdef QORVIK_SAT_LANES
    _mm_store_ps(&axis.mNormal.x, detail::RotatedNormalizedOrZero(detail::ColumnsOf(transformA), r.normalA));
#else
    axis.mNormal = NormalizedOrZero(transformA.Multiply3x3(r.normalA));
#endif
    axis.mSeparation = r.sepA;
  }
  return detail::GenerateContacts(shapeA, transformA, scaleA, shapeB, transformB, scaleB, maxSeparation, axis,
                                  manifold);
}

ContactOutcome detail::CollideSeparatingAxis(const ConvexShape& shapeA, const Polyhedron& polyA,
                                             const Mat44& transformA, const Vec3& scaleA, const ConvexShape& shapeB,
                                             const Polyhedron& polyB, const Mat44& transformB, const Vec3& scaleB,
                                             float maxSeparation, ContactManifold& manifold) {
#ifdef QORVIK_SAT_LANES
  if (!gSATGeneralFormOnly) {
    const PolyhedronLanes* lanesA = KeptLanes(shapeA, polyA, scaleA);
    const PolyhedronLanes* lanesB = lanesA != nullptr ? KeptLanes(shapeB, polyB, scaleB) : nullptr;
    if (lanesB != nullptr)
      return detail::CollideSmallPolyhedra(shapeA, polyA, *lanesA, transformA, scaleA, shapeB, polyB, *lanesB, transformB,
                                   scaleB, maxSeparation, manifold);
  }
#endif
  return CollideWithScratch(shapeA, polyA, transformA, scaleA, shapeB, polyB, transformB, scaleB, maxSeparation,
                            manifold);
}

thread_local bool detail::gSATGeneralFormOnly = false;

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

}  // namespace Qorvik
