// The separating-axis test over two polyhedra: the face normals of both and
// the cross products of the edge pairs that make a face of the Minkowski
// difference, the edge-against-edge contact, and the scratch the test works
// in. Two forms that give the same bits: the general one for any
// polyhedron, and the one for small polyhedra (boxes, triangles, hulls of a
// few faces), which reads them as PolyhedronLanes and finds the passing edge
// pairs from the signs of the face and edge products before it multiplies
// any pair out.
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
using detail::DividedBy;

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

// What both forms do once the axes are chosen: the edge pair's single
// contact when its separation beats the best face's by the margin, or else
// the contact stage on the best face's normal.
struct AxesResult {
  float sepA = 0.0f, sepB = 0.0f, sepE = -1.0e30f;
  Vec3 normalA, normalB, edgeAxis;
  uint32_t bestEdgeA = 0, bestEdgeB = 0;
  bool haveEdge = false;
};

ContactOutcome FinishAxes(const ConvexShape& shapeA, const Polyhedron& pa, const Mat44& transformA, const Vec3& scaleA,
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
    manifold.mNormal = NormalizedOrZero(transformA.Multiply3x3(r.edgeAxis));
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
    axis.mNormal = -NormalizedOrZero(transformB.Multiply3x3(r.normalB));
    axis.mSeparation = r.sepB;
  } else {
    axis.mNormal = NormalizedOrZero(transformA.Multiply3x3(r.normalA));
    axis.mSeparation = r.sepA;
  }
  return detail::GenerateContacts(shapeA, transformA, scaleA, shapeB, transformB, scaleB, maxSeparation, axis,
                                  manifold);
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
  return FinishAxes(shapeA, pa, transformA, scaleA, shapeB, pb, transformB, scaleB, vB.data(), maxSeparation, r,
                    manifold);
}

#ifdef QORVIK_SAT_LANES

// A Mat44's columns, one per register.
struct Columns {
  __m128 c[4];
};

Columns ColumnsOf(const Mat44& m) {
  return {{_mm_load_ps(m.e), _mm_load_ps(m.e + 4), _mm_load_ps(m.e + 8), _mm_load_ps(m.e + 12)}};
}

// a * b a column at a time: lane r of column c is Mat44's element (r, c),
// the four products of a's row r and b's column c summed left to right.
Columns Product(const Columns& a, const Mat44& b) {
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
__m128 Rotate(const Columns& m, const Vec3& v) {
  return _mm_add_ps(_mm_add_ps(_mm_mul_ps(m.c[0], _mm_set1_ps(v.x)), _mm_mul_ps(m.c[1], _mm_set1_ps(v.y))),
                    _mm_mul_ps(m.c[2], _mm_set1_ps(v.z)));
}

// m * p as Mat44's point transform, the fourth lane made 0.
Vec3 Place(const Columns& m, const Vec3& p) {
  const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  Vec3 out;
  _mm_store_ps(&out.x, _mm_and_ps(_mm_add_ps(Rotate(m, p), m.c[3]), xyz));
  return out;
}

Vec3 Rotated(const Columns& m, const Vec3& v) {
  const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  Vec3 out;
  _mm_store_ps(&out.x, _mm_and_ps(Rotate(m, v), xyz));
  return out;
}

// BestFaceSeparation over the laid-out faces, to the same bits. It may
// return as soon as the best so far lies above stopAbove, with whatever
// normal it has then: a caller that stops there does not read it.
float BestFaceSeparation(const PolyhedronLanes& lanes, const Polyhedron& p, const Vec3* points, uint32_t numPoints,
                         float stopAbove, Vec3& normal) {
  float best = -1.0e30f;
  normal = Vec3(0, 1, 0);
  const uint32_t numFaces = lanes.mNumFaces;
  for (uint32_t f0 = 0; f0 < numFaces; f0 += 4) {
    const __m128 fx = _mm_load_ps(lanes.mFaceX + f0), fy = _mm_load_ps(lanes.mFaceY + f0);
    const __m128 fz = _mm_load_ps(lanes.mFaceZ + f0), fc = _mm_load_ps(lanes.mFaceC + f0);
    // minps keeps its first operand only when it is the lower: the running
    // minimum of the general form.
    __m128 least = _mm_set1_ps(1.0e30f);
    for (uint32_t i = 0; i < numPoints; ++i) {
      const __m128 v = _mm_load_ps(&points[i].x);
      const __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(fx, _mm_shuffle_ps(v, v, 0x00)),
                                                        _mm_mul_ps(fy, _mm_shuffle_ps(v, v, 0x55))),
                                             _mm_mul_ps(fz, _mm_shuffle_ps(v, v, 0xAA))),
                                  fc);
      least = _mm_min_ps(d, least);
    }
    alignas(16) float sep[4];
    _mm_store_ps(sep, least);
    const uint32_t count = numFaces - f0 < 4 ? numFaces - f0 : 4;
    for (uint32_t k = 0; k < count; ++k)
      if (sep[k] > best) {
        best = sep[k];
        normal = p.mFaces[f0 + k].mNormal;
      }
    if (best > stopAbove) return best;
  }
  return best;
}

// Corners of one side in the other's space; every one the test reads is
// written first, so the list is left uninitialised.
struct CornerList {
  union {
    Vec3 mItems[PolyhedronLanes::kMaxVertices];
  };
  CornerList() {}
};

// The edge pairs that passed the Gauss-map test, in the order the general
// form meets them (A's edges, then B's).
struct EdgePairs {
  uint8_t mA[PolyhedronLanes::kMaxEdges * PolyhedronLanes::kMaxEdges];
  uint8_t mB[PolyhedronLanes::kMaxEdges * PolyhedronLanes::kMaxEdges];
  uint32_t mCount = 0;
  void Add(uint32_t a, uint32_t b) {
    mA[mCount] = uint8_t(a);
    mB[mCount] = uint8_t(b);
    ++mCount;
  }
};

// B's edges in A's space as the edge-pair axis reads them: vertex 0, vertex
// 1 minus vertex 0 and that direction's squared length.
struct EdgesOfB {
  union {
    Vec3 mStart[PolyhedronLanes::kMaxEdges];
  };
  union {
    Vec3 mDirection[PolyhedronLanes::kMaxEdges];
  };
  float mLengthSq[PolyhedronLanes::kMaxEdges];
  EdgesOfB() {}
};

// Four Vec3s, one per lane, as three rows of lanes.
inline void Rows(const Vec3& v0, const Vec3& v1, const Vec3& v2, const Vec3& v3, __m128& x, __m128& y, __m128& z) {
  __m128 r0 = _mm_load_ps(&v0.x), r1 = _mm_load_ps(&v1.x), r2 = _mm_load_ps(&v2.x), r3 = _mm_load_ps(&v3.x);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  x = r0, y = r1, z = r2;
}

// The separation of every passing edge pair along its axis, four pairs at a
// time, and the best of them into r as the general form's loop keeps it:
// the first pair of the largest separation. Each lane does the general
// form's operations for its pair: the cross product, the parallel test,
// the unit axis (one correctly rounded square root and quotient per lane,
// as DividedBy gives), its turn away from A's centre and the separation of
// B's edge start along it. An axis whose squared length needs
// Vec3::Normalized's guards is made by the general form's code.
void BestEdgePair(const PolyhedronLanes& lanesA, const EdgesOfB& edgesB, const EdgePairs& pairs, AxesResult& r) {
  const __m128 zero = _mm_setzero_ps(), signBit = _mm_set1_ps(-0.0f);
  const __m128 tiny = _mm_set1_ps(1.0e-24f), infinity = _mm_set1_ps(INFINITY), none = _mm_set1_ps(-1.0e30f);
  for (uint32_t i = 0; i < pairs.mCount; i += 4) {
    const uint32_t count = pairs.mCount - i < 4 ? pairs.mCount - i : 4;
    // Lanes past the last pair repeat it, and are not read back.
    uint32_t a[4], b[4];
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t j = i + (k < count ? k : count - 1);
      a[k] = pairs.mA[j], b[k] = pairs.mB[j];
    }
    __m128 dax, day, daz, dbx, dby, dbz;
    Rows(lanesA.mEdgeDirection[a[0]], lanesA.mEdgeDirection[a[1]], lanesA.mEdgeDirection[a[2]],
         lanesA.mEdgeDirection[a[3]], dax, day, daz);
    Rows(edgesB.mDirection[b[0]], edgesB.mDirection[b[1]], edgesB.mDirection[b[2]], edgesB.mDirection[b[3]], dbx,
         dby, dbz);
    const __m128 cx = _mm_sub_ps(_mm_mul_ps(day, dbz), _mm_mul_ps(daz, dby));
    const __m128 cy = _mm_sub_ps(_mm_mul_ps(daz, dbx), _mm_mul_ps(dax, dbz));
    const __m128 cz = _mm_sub_ps(_mm_mul_ps(dax, dby), _mm_mul_ps(day, dbx));
    const __m128 crossSq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(cx, cx), _mm_mul_ps(cy, cy)), _mm_mul_ps(cz, cz));
    const __m128 tolerance =
        _mm_mul_ps(_mm_setr_ps(lanesA.mEdgeTolerance[a[0]], lanesA.mEdgeTolerance[a[1]], lanesA.mEdgeTolerance[a[2]],
                               lanesA.mEdgeTolerance[a[3]]),
                   _mm_setr_ps(edgesB.mLengthSq[b[0]], edgesB.mLengthSq[b[1]], edgesB.mLengthSq[b[2]],
                               edgesB.mLengthSq[b[3]]));
    const __m128 parallel = _mm_cmplt_ps(crossSq, tolerance);
    const __m128 guarded = _mm_andnot_ps(
        parallel, _mm_or_ps(_mm_cmpngt_ps(crossSq, tiny), _mm_cmpeq_ps(crossSq, infinity)));
    const __m128 length = _mm_sqrt_ps(crossSq);
    __m128 nx = _mm_div_ps(cx, length), ny = _mm_div_ps(cy, length), nz = _mm_div_ps(cz, length);
    __m128 fx, fy, fz;
    Rows(lanesA.mEdgeFromCentroid[a[0]], lanesA.mEdgeFromCentroid[a[1]], lanesA.mEdgeFromCentroid[a[2]],
         lanesA.mEdgeFromCentroid[a[3]], fx, fy, fz);
    const __m128 turn = _mm_and_ps(
        _mm_cmplt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(fx, nx), _mm_mul_ps(fy, ny)), _mm_mul_ps(fz, nz)), zero),
        signBit);
    nx = _mm_xor_ps(nx, turn), ny = _mm_xor_ps(ny, turn), nz = _mm_xor_ps(nz, turn);
    __m128 ax, ay, az, bx, by, bz;
    Rows(lanesA.mEdgeStart[a[0]], lanesA.mEdgeStart[a[1]], lanesA.mEdgeStart[a[2]], lanesA.mEdgeStart[a[3]], ax, ay,
         az);
    Rows(edgesB.mStart[b[0]], edgesB.mStart[b[1]], edgesB.mStart[b[2]], edgesB.mStart[b[3]], bx, by, bz);
    const __m128 sep = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(bx, ax), nx), _mm_mul_ps(_mm_sub_ps(by, ay), ny)),
                                  _mm_mul_ps(_mm_sub_ps(bz, az), nz));
    alignas(16) float seps[4], axisX[4], axisY[4], axisZ[4];
    _mm_store_ps(seps, _mm_or_ps(_mm_and_ps(parallel, none), _mm_andnot_ps(parallel, sep)));
    _mm_store_ps(axisX, nx), _mm_store_ps(axisY, ny), _mm_store_ps(axisZ, nz);
    const uint32_t guardedLanes = uint32_t(_mm_movemask_ps(guarded));
    for (uint32_t k = 0; k < count; ++k) {
      Vec3 axis(axisX[k], axisY[k], axisZ[k]);
      float sepK = seps[k];
      if (guardedLanes & (1u << k)) {
        const Vec3& dirA = lanesA.mEdgeDirection[a[k]];
        const Vec3 cross = dirA.Cross(edgesB.mDirection[b[k]]);
        axis = Normalized(cross, cross.LengthSq());
        if (lanesA.mEdgeFromCentroid[a[k]].Dot(axis) < 0.0f) axis = -axis;
        sepK = (edgesB.mStart[b[k]] - lanesA.mEdgeStart[a[k]]).Dot(axis);
      }
      if (sepK > r.sepE) {
        r.sepE = sepK;
        r.bestEdgeA = a[k];
        r.bestEdgeB = b[k];
        r.edgeAxis = axis;
        r.haveEdge = true;
      }
    }
  }
}

// Lanes whose value is below zero and above zero, as bit masks.
inline uint32_t NegativeLanes(__m128 v) { return uint32_t(_mm_movemask_ps(_mm_cmplt_ps(v, _mm_setzero_ps()))); }
inline uint32_t PositiveLanes(__m128 v) { return uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(v, _mm_setzero_ps()))); }

// The test for two polyhedra that fit PolyhedronLanes: the same float
// operations as CollideAnyPolyhedra on every value that reaches a result.
//
// The Gauss-map products of edge a of A and edge b of B are face products:
// s0 = nB[face 0 of b] · dirA(a) and s1 likewise with face 1 depend only on
// a and one face of B, t0 = -dirB(b) · nA[face 0 of a] and t1 only on b and
// one face of A. Each is formed once per pair of shapes (a dozen edges
// against six faces on each side instead of four products for each of the
// 144 edge pairs), with the general form's operations. A pair can pass only
// if s0 and s1 have strictly opposite signs, t0 and t1 too, and t1 and s0
// the same one, so bit masks of those signs rule out every other pair; the
// pairs left are tested on the products themselves, exactly as the general
// form tests them (a product of two tiny values may round to zero).
ContactOutcome CollideSmallPolyhedra(const ConvexShape& shapeA, const Polyhedron& pa, const PolyhedronLanes& lanesA,
                                     const Mat44& transformA, const Vec3& scaleA, const ConvexShape& shapeB,
                                     const Polyhedron& pb, const PolyhedronLanes& lanesB, const Mat44& transformB,
                                     const Vec3& scaleB, float maxSeparation, ContactManifold& manifold) {
  const uint32_t numEdgesA = lanesA.mNumEdges, numEdgesB = lanesB.mNumEdges;
  gSATStats.mNumEdgePairsTested += uint64_t(numEdgesA) * numEdgesB;

  AxesResult r;
  const Columns tBA = Product(ColumnsOf(transformA.InversedRotationTranslation()), transformB);
  CornerList cornersB;
  Vec3* vB = cornersB.mItems;
  for (uint32_t i = 0; i < lanesB.mNumVertices; ++i) vB[i] = Place(tBA, pb.mVertices[i]);
  r.sepA = BestFaceSeparation(lanesA, pa, vB, lanesB.mNumVertices, maxSeparation, r.normalA);  // in A's space
  if (r.sepA > maxSeparation) return ContactOutcome::kNone;

  const Columns tAB = Product(ColumnsOf(transformB.InversedRotationTranslation()), transformA);
  CornerList cornersA;
  Vec3* vA = cornersA.mItems;
  for (uint32_t i = 0; i < lanesA.mNumVertices; ++i) vA[i] = Place(tAB, pa.mVertices[i]);
  r.sepB = BestFaceSeparation(lanesB, pb, vA, lanesA.mNumVertices, 1.0e30f, r.normalB);  // in B's space
  if ((r.sepA < r.sepB - 1.0e-4f ? r.sepB : r.sepA) > maxSeparation) return ContactOutcome::kNone;

  // B's face normals in A's space, a component per row of lanes.
  alignas(16) float nBx[8] = {}, nBy[8] = {}, nBz[8] = {};
  for (uint32_t f = 0; f < lanesB.mNumFaces; ++f) {
    const Vec3 n = NormalizedOrZero(Rotated(tBA, pb.mFaces[f].mNormal));
    nBx[f] = n.x, nBy[f] = n.y, nBz[f] = n.z;
  }
  // B's edges reversed (b0 - b1), likewise; zero past the last edge, and a
  // zero edge has no sign.
  alignas(16) float dBx[PolyhedronLanes::kMaxEdges] = {}, dBy[PolyhedronLanes::kMaxEdges] = {},
                    dBz[PolyhedronLanes::kMaxEdges] = {};
  for (uint32_t b = 0; b < numEdgesB; ++b) {
    const Polyhedron::Edge& eb = pb.mEdges[b];
    const Vec3 d = -(vB[eb.mVertex1] - vB[eb.mVertex0]);
    dBx[b] = d.x, dBy[b] = d.y, dBz[b] = d.z;
  }

  // t for every face of A against every edge of B, and the edges of B for
  // which it is below and above zero.
  alignas(16) float t[PolyhedronLanes::kMaxFaces][PolyhedronLanes::kMaxEdges];
  uint32_t tNegative[PolyhedronLanes::kMaxFaces], tPositive[PolyhedronLanes::kMaxFaces];
  for (uint32_t g = 0; g < lanesA.mNumFaces; ++g) {
    const __m128 nx = _mm_set1_ps(lanesA.mFaceX[g]), ny = _mm_set1_ps(lanesA.mFaceY[g]),
                 nz = _mm_set1_ps(lanesA.mFaceZ[g]);
    tNegative[g] = tPositive[g] = 0;
    for (uint32_t b4 = 0; b4 < numEdgesB; b4 += 4) {
      const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(dBx + b4), nx), _mm_mul_ps(_mm_load_ps(dBy + b4), ny)),
                                  _mm_mul_ps(_mm_load_ps(dBz + b4), nz));
      _mm_store_ps(t[g] + b4, v);
      tNegative[g] |= NegativeLanes(v) << b4;
      tPositive[g] |= PositiveLanes(v) << b4;
    }
  }

  const __m128 fbx0 = _mm_load_ps(nBx), fby0 = _mm_load_ps(nBy), fbz0 = _mm_load_ps(nBz);
  const __m128 fbx1 = _mm_load_ps(nBx + 4), fby1 = _mm_load_ps(nBy + 4), fbz1 = _mm_load_ps(nBz + 4);
  const uint32_t faceSetsB = (1u << lanesB.mNumFaces) - 1;
  EdgePairs passing;
  for (uint32_t a = 0; a < numEdgesA; ++a) {
    const Polyhedron::Edge& ea = pa.mEdges[a];
    const Vec3& dirA = lanesA.mEdgeDirection[a];
    // s for every face of B against this edge, and the faces for which it
    // is below and above zero.
    const __m128 dx = _mm_set1_ps(dirA.x), dy = _mm_set1_ps(dirA.y), dz = _mm_set1_ps(dirA.z);
    const __m128 s0123 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(fbx0, dx), _mm_mul_ps(fby0, dy)), _mm_mul_ps(fbz0, dz));
    const __m128 s4567 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(fbx1, dx), _mm_mul_ps(fby1, dy)), _mm_mul_ps(fbz1, dz));
    const uint32_t sNegative = (NegativeLanes(s0123) | NegativeLanes(s4567) << 4) & faceSetsB;
    const uint32_t sPositive = (PositiveLanes(s0123) | PositiveLanes(s4567) << 4) & faceSetsB;
    // The edges of B by the sign of s on their face 0 and face 1.
    const uint32_t neg0 = lanesB.mEdgesByFace0[sNegative], pos0 = lanesB.mEdgesByFace0[sPositive];
    const uint32_t neg1 = lanesB.mEdgesByFace1[sNegative], pos1 = lanesB.mEdgesByFace1[sPositive];
    const uint32_t g0 = ea.mFace0, g1 = ea.mFace1;
    const uint32_t sOpposite = (neg0 & pos1) | (pos0 & neg1);
    const uint32_t tOpposite = (tNegative[g0] & tPositive[g1]) | (tPositive[g0] & tNegative[g1]);
    const uint32_t sameSign = (tPositive[g1] & pos0) | (tNegative[g1] & neg0);
    const uint32_t candidates = sOpposite & tOpposite & sameSign;
    if (candidates == 0) continue;

    alignas(16) float s[8];
    _mm_store_ps(s, s0123);
    _mm_store_ps(s + 4, s4567);
    for (uint32_t mask = candidates; mask != 0; mask &= mask - 1) {
      const uint32_t b = uint32_t(std::countr_zero(mask));
      const Polyhedron::Edge& eb = pb.mEdges[b];
      const float s0 = s[eb.mFace0], s1 = s[eb.mFace1], t0 = t[g0][b], t1 = t[g1][b];
      if (s0 * s1 < 0.0f && t0 * t1 < 0.0f && t1 * s0 > 0.0f) passing.Add(a, b);
    }
  }
  gSATStats.mNumGaussPassed += passing.mCount;
  if (passing.mCount > 0) {
    EdgesOfB edgesB;
    for (uint32_t b = 0; b < numEdgesB; ++b) {
      const Polyhedron::Edge& eb = pb.mEdges[b];
      edgesB.mStart[b] = vB[eb.mVertex0];
      edgesB.mDirection[b] = vB[eb.mVertex1] - vB[eb.mVertex0];
      edgesB.mLengthSq[b] = edgesB.mDirection[b].LengthSq();
    }
    BestEdgePair(lanesA, edgesB, passing, r);
  }
  return FinishAxes(shapeA, pa, transformA, scaleA, shapeB, pb, transformB, scaleB, vB, maxSeparation, r, manifold);
}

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
      return CollideSmallPolyhedra(shapeA, pa, *lanesA, transformA, scaleA, shapeB, pb, *lanesB, transformB, scaleB,
                                   maxSeparation, manifold);
  }
#endif
  return CollideAnyPolyhedra(shapeA, pa, transformA, scaleA, shapeB, pb, transformB, scaleB, maxSeparation, scratch,
                             manifold);
}

}  // namespace

ContactOutcome detail::CollideSeparatingAxis(const ConvexShape& shapeA, const Polyhedron& polyA,
                                             const Mat44& transformA, const Vec3& scaleA, const ConvexShape& shapeB,
                                             const Polyhedron& polyB, const Mat44& transformB, const Vec3& scaleB,
                                             float maxSeparation, ContactManifold& manifold) {
#ifdef QORVIK_SAT_LANES
  if (!gSATGeneralFormOnly) {
    const PolyhedronLanes* lanesA = KeptLanes(shapeA, polyA, scaleA);
    const PolyhedronLanes* lanesB = lanesA != nullptr ? KeptLanes(shapeB, polyB, scaleB) : nullptr;
    if (lanesB != nullptr)
      return CollideSmallPolyhedra(shapeA, polyA, *lanesA, transformA, scaleA, shapeB, polyB, *lanesB, transformB,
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
