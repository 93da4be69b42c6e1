// The separating-axis test of two small polyhedra (boxes, triangles, hulls
// of a few faces) read as PolyhedronLanes: the same float operations as the
// general form (CollideConvexVsConvexAxes.cpp) on every value that reaches a
// result, four lanes at a time, and the edge pairs that pass the Gauss-map
// test found from the signs of face products before any pair is multiplied
// out.
//
// The Gauss-map products of edge a of A and edge b of B are face products:
// s0 = nB[face 0 of b] · dirA(a) and s1 (face 1) depend only on a and one
// face of B, t0 = -dirB(b) · nA[face 0 of a] and t1 only on b and one face
// of A. Each is formed once per pair of shapes (a dozen edges against six
// faces on each side instead of four products for each of 144 edge pairs),
// with the general form's operations. A pair can pass only if s0 and s1
// have strictly opposite signs, t0 and t1 too, and t1 and s0 the same one,
// so bit masks of those signs rule out every other pair. Of the pairs left,
// those with a tiny product among their four are tested on the products
// themselves, exactly as the general form tests them (a product of two tiny
// values may round to zero); the rest pass on their signs.
#if defined(__SSE2__) || defined(_M_X64)

#include <emmintrin.h>

#include <bit>
#include <cmath>

#include "physics/collision/CollideConvexVsConvexInternal.h"

namespace Qorvik {

namespace {

using detail::AxesResult;
using detail::Columns;
using detail::Product;
using detail::ContactOutcome;
using detail::Normalized;

// Lanes whose value is below zero and above zero, as bit masks.
uint32_t NegativeLanes(__m128 v) { return uint32_t(_mm_movemask_ps(_mm_cmplt_ps(v, _mm_setzero_ps()))); }
uint32_t PositiveLanes(__m128 v) { return uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(v, _mm_setzero_ps()))); }
// Lanes below 2^-63 in size. The product of two values of at least that
// size is at least 2^-126, a normal float, so it is not zero even where
// tiny results are flushed, and its sign is the product of theirs.
uint32_t TinyLanes(__m128 v) {
  return uint32_t(_mm_movemask_ps(_mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), v), _mm_set1_ps(0x1p-63f))));
}

// Element (r, c) of the matrix in every lane, r one of the first three rows.
__m128 Element(const Columns& m, int c, int r) {
  return r == 0 ? _mm_shuffle_ps(m.c[c], m.c[c], 0x00)
                : (r == 1 ? _mm_shuffle_ps(m.c[c], m.c[c], 0x55) : _mm_shuffle_ps(m.c[c], m.c[c], 0xAA));
}

// A list that is written before it is read, so left uninitialised.
template <class T, uint32_t N>
struct Uninitialised {
  union {
    T mItems[N];
  };
  Uninitialised() {}
};

// One side's corners placed in the other's space as Mat44's point
// transform places them, four at a time, one component per row (lanes past
// the last corner hold the first one, placed alike).
struct PlacedCorners {
  alignas(16) float mX[PolyhedronLanes::kMaxVertices], mY[PolyhedronLanes::kMaxVertices],
      mZ[PolyhedronLanes::kMaxVertices];
  uint32_t mCount = 0, mGroups = 0;

  PlacedCorners(const Columns& m, const PolyhedronLanes& lanes) : mCount(lanes.mNumVertices) {
    mGroups = (mCount + 3) / 4;
    const auto at = [&m](int c, int r) { return Element(m, c, r); };
    const __m128 e0 = at(0, 0), e1 = at(0, 1), e2 = at(0, 2), e4 = at(1, 0), e5 = at(1, 1), e6 = at(1, 2);
    const __m128 e8 = at(2, 0), e9 = at(2, 1), e10 = at(2, 2), e12 = at(3, 0), e13 = at(3, 1), e14 = at(3, 2);
    for (uint32_t g = 0; g < mGroups; ++g) {
      const __m128 x = _mm_load_ps(lanes.mVertexX + 4 * g), y = _mm_load_ps(lanes.mVertexY + 4 * g);
      const __m128 z = _mm_load_ps(lanes.mVertexZ + 4 * g);
      _mm_store_ps(mX + 4 * g, _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(e0, x), _mm_mul_ps(e4, y)), _mm_mul_ps(e8, z)), e12));
      _mm_store_ps(mY + 4 * g, _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(e1, x), _mm_mul_ps(e5, y)), _mm_mul_ps(e9, z)), e13));
      _mm_store_ps(mZ + 4 * g, _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(e2, x), _mm_mul_ps(e6, y)), _mm_mul_ps(e10, z)), e14));
    }
  }

  // The corners as Vec3s, the fourth lanes 0.
  void Write(Vec3* out) const {
    const __m128 zero = _mm_setzero_ps();
    for (uint32_t g = 0; g < mGroups; ++g) {
      __m128 x = _mm_load_ps(mX + 4 * g), y = _mm_load_ps(mY + 4 * g), z = _mm_load_ps(mZ + 4 * g), w = zero;
      _MM_TRANSPOSE4_PS(x, y, z, w);
      const __m128 corners[4] = {x, y, z, w};
      for (uint32_t k = 0; k < 4 && 4 * g + k < mCount; ++k) _mm_store_ps(&out[4 * g + k].x, corners[k]);
    }
  }
};

// The general form's BestFaceSeparation over the laid-out faces against
// the placed corners, to the same bits. It may return as soon as the best
// so far lies above stopAbove, with whatever normal it has then: a caller
// that stops there does not read it.
float BestFaceSeparation(const PolyhedronLanes& lanes, const Polyhedron& p, const PlacedCorners& corners,
                         float stopAbove, Vec3& normal) {
  float best = -1.0e30f;
  normal = Vec3(0, 1, 0);
  const uint32_t numFaces = lanes.mNumFaces;
  if (lanes.mAxialFaces) {
    // A face along an axis: the general form's distance of a finite point
    // (the axis component times ±1, plus two zero products, plus c) is
    // that component, signed, plus c, rounded once; as rounding keeps the
    // order, the least over the points is the least component (or the
    // greatest, negated) plus c, and never -0 (so the order the extremes
    // are taken in does not matter). A point with a component that is not
    // finite makes a product NaN, which the general form skips: such
    // points go the general way.
    __m128 lx = _mm_load_ps(corners.mX), ly = _mm_load_ps(corners.mY), lz = _mm_load_ps(corners.mZ);
    __m128 hx = lx, hy = ly, hz = lz;
    __m128 unordered = _mm_or_ps(_mm_or_ps(_mm_sub_ps(lx, lx), _mm_sub_ps(ly, ly)), _mm_sub_ps(lz, lz));
    for (uint32_t g = 1; g < corners.mGroups; ++g) {
      const __m128 x = _mm_load_ps(corners.mX + 4 * g), y = _mm_load_ps(corners.mY + 4 * g);
      const __m128 z = _mm_load_ps(corners.mZ + 4 * g);
      lx = _mm_min_ps(x, lx), ly = _mm_min_ps(y, ly), lz = _mm_min_ps(z, lz);
      hx = _mm_max_ps(x, hx), hy = _mm_max_ps(y, hy), hz = _mm_max_ps(z, hz);
      unordered = _mm_or_ps(unordered, _mm_or_ps(_mm_or_ps(_mm_sub_ps(x, x), _mm_sub_ps(y, y)), _mm_sub_ps(z, z)));
    }
    if (_mm_movemask_ps(_mm_cmpunord_ps(unordered, unordered)) == 0) {
      // The four lanes' extremes, one component per lane.
      __m128 l0 = lx, l1 = ly, l2 = lz, l3 = lz, h0 = hx, h1 = hy, h2 = hz, h3 = hz;
      _MM_TRANSPOSE4_PS(l0, l1, l2, l3);
      _MM_TRANSPOSE4_PS(h0, h1, h2, h3);
      // Each face's distance picked from the extremes by its axis and sign,
      // eight faces side by side: taken face by face, every face's turn to
      // be the best so far was a branch on a float.
      alignas(16) float extremes[8];  // the least components, then the greatest negated
      _mm_store_ps(extremes, _mm_min_ps(_mm_min_ps(l0, l1), _mm_min_ps(l2, l3)));
      _mm_store_ps(extremes + 4, _mm_xor_ps(_mm_max_ps(_mm_max_ps(h0, h1), _mm_max_ps(h2, h3)), _mm_set1_ps(-0.0f)));
      // Lanes past the last face read an axis and sign that the layout left
      // zero, or face 0's, and are set aside below.
      static_assert(PolyhedronLanes::kMaxFaces == 6);
      const auto extreme = [&](uint32_t f) {
        return extremes[lanes.mFaceAxis[f] + 4u * uint32_t(lanes.mFaceNegative[f])];
      };
      // minps keeps its first operand only when it is the lower: the
      // general form's least, which starts at 1e30.
      const __m128 start = _mm_set1_ps(1.0e30f);
      __m128 sep0 = _mm_min_ps(
          _mm_add_ps(_mm_setr_ps(extreme(0), extreme(1), extreme(2), extreme(3)), _mm_load_ps(lanes.mFaceC)), start);
      __m128 sep1 = _mm_min_ps(
          _mm_add_ps(_mm_setr_ps(extreme(4), extreme(5), extreme(0), extreme(0)), _mm_load_ps(lanes.mFaceC + 4)),
          start);
      // Lanes past the last face lie below every separation.
      const __m128i faces = _mm_set1_epi32(int(numFaces));
      const __m128 below = _mm_set1_ps(-INFINITY);
      const __m128 face0 = _mm_castsi128_ps(_mm_cmpgt_epi32(faces, _mm_setr_epi32(0, 1, 2, 3)));
      const __m128 face1 = _mm_castsi128_ps(_mm_cmpgt_epi32(faces, _mm_setr_epi32(4, 5, 6, 7)));
      sep0 = _mm_or_ps(_mm_and_ps(face0, sep0), _mm_andnot_ps(face0, below));
      sep1 = _mm_or_ps(_mm_and_ps(face1, sep1), _mm_andnot_ps(face1, below));
      // No separation is NaN or -0, so the largest does not depend on the
      // order it is looked for in, and the general form keeps the first
      // face at it, if it lies above the -1e30 it starts from.
      __m128 largest = _mm_max_ps(sep0, sep1);
      largest = _mm_max_ps(largest, _mm_shuffle_ps(largest, largest, 0x4E));
      largest = _mm_max_ps(largest, _mm_shuffle_ps(largest, largest, 0xB1));
      largest = _mm_max_ps(largest, _mm_set1_ps(best));
      best = _mm_cvtss_f32(largest);
      const uint32_t at = uint32_t(_mm_movemask_ps(_mm_cmpeq_ps(sep0, largest))) |
                          uint32_t(_mm_movemask_ps(_mm_cmpeq_ps(sep1, largest))) << 4;
      if (best > -1.0e30f) normal = p.mFaces[std::countr_zero(at)].mNormal;
      return best;
    }
  }
  Uninitialised<Vec3, PolyhedronLanes::kMaxVertices> points;
  corners.Write(points.mItems);
  for (uint32_t f0 = 0; f0 < numFaces; f0 += 4) {
    const __m128 fx = _mm_load_ps(lanes.mFaceX + f0), fy = _mm_load_ps(lanes.mFaceY + f0);
    const __m128 fz = _mm_load_ps(lanes.mFaceZ + f0), fc = _mm_load_ps(lanes.mFaceC + f0);
    // minps keeps its first operand only when it is the lower: the running
    // minimum of the general form.
    __m128 least = _mm_set1_ps(1.0e30f);
    for (uint32_t i = 0; i < corners.mCount; ++i) {
      const __m128 v = _mm_load_ps(&points.mItems[i].x);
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

// B's edges in A's space as the edge-pair test reads them: vertex 0, vertex
// 1 minus vertex 0 and that direction's squared length.
struct EdgesOfB {
  Uninitialised<Vec3, PolyhedronLanes::kMaxEdges> mStart, mDirection;
  float mLengthSq[PolyhedronLanes::kMaxEdges];
};

// The edge pairs that pass the Gauss-map test, B's edge outer, A's inner.
struct EdgePairs {
  uint8_t mA[PolyhedronLanes::kMaxEdges * PolyhedronLanes::kMaxEdges];
  uint8_t mB[PolyhedronLanes::kMaxEdges * PolyhedronLanes::kMaxEdges];
  uint32_t mCount = 0;
};

// Four Vec3s, one per lane, as three rows of lanes.
void Rows(const Vec3& v0, const Vec3& v1, const Vec3& v2, const Vec3& v3, __m128& x, __m128& y, __m128& z) {
  __m128 r0 = _mm_load_ps(&v0.x), r1 = _mm_load_ps(&v1.x), r2 = _mm_load_ps(&v2.x), r3 = _mm_load_ps(&v3.x);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  x = r0, y = r1, z = r2;
}

// The axis and separation of the pair of edge a of A and edge b of B, as
// the general form's loop forms them: the cross product, the parallel test,
// the unit axis, its turn away from A's centre, the separation of B's edge
// start along it; -1e30 for a parallel pair.
float EdgePairSeparation(const PolyhedronLanes& lanesA, const EdgesOfB& edgesB, uint32_t a, uint32_t b, Vec3& axis) {
  const Vec3& dirA = lanesA.mEdgeDirection[a];
  const Vec3& dirB = edgesB.mDirection.mItems[b];
  const Vec3 cross = dirA.Cross(dirB);
  const float crossSq = cross.LengthSq();
  if (crossSq < lanesA.mEdgeTolerance[a] * edgesB.mLengthSq[b]) return -1.0e30f;
  axis = Normalized(cross, crossSq);
  if (lanesA.mEdgeFromCentroid[a].Dot(axis) < 0.0f) axis = -axis;
  return (edgesB.mStart.mItems[b] - lanesA.mEdgeStart[a]).Dot(axis);
}

// The best of the passing pairs into r, as the general form's loop over A's
// edges, then B's, keeps it: the largest separation, the first pair of that
// order on a tie, never one at -1e30 or NaN. The separations are taken four
// pairs at a time, each lane EdgePairSeparation's operations (one correctly
// rounded square root and quotient per lane, as DividedBy gives); a lane
// whose squared length needs Vec3::Normalized's guards goes through
// EdgePairSeparation itself, and so does the best pair for its axis.
void BestEdgePair(const PolyhedronLanes& lanesA, const EdgesOfB& edgesB, const EdgePairs& pairs, AxesResult& r) {
  const __m128 zero = _mm_setzero_ps(), signBit = _mm_set1_ps(-0.0f);
  const __m128 tiny = _mm_set1_ps(1.0e-24f), infinity = _mm_set1_ps(INFINITY), none = _mm_set1_ps(-1.0e30f);
  alignas(16) float seps[PolyhedronLanes::kMaxEdges * PolyhedronLanes::kMaxEdges + 4];
  __m128 largest = none;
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
    Rows(edgesB.mDirection.mItems[b[0]], edgesB.mDirection.mItems[b[1]], edgesB.mDirection.mItems[b[2]],
         edgesB.mDirection.mItems[b[3]], dbx, dby, dbz);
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
    Rows(edgesB.mStart.mItems[b[0]], edgesB.mStart.mItems[b[1]], edgesB.mStart.mItems[b[2]],
         edgesB.mStart.mItems[b[3]], bx, by, bz);
    const __m128 sep = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(bx, ax), nx), _mm_mul_ps(_mm_sub_ps(by, ay), ny)),
                                  _mm_mul_ps(_mm_sub_ps(bz, az), nz));
    _mm_store_ps(seps + i, _mm_or_ps(_mm_and_ps(parallel, none), _mm_andnot_ps(parallel, sep)));
    const __m128 guarded =
        _mm_andnot_ps(parallel, _mm_or_ps(_mm_cmpngt_ps(crossSq, tiny), _mm_cmpeq_ps(crossSq, infinity)));
    for (uint32_t mask = uint32_t(_mm_movemask_ps(guarded)) & ((1u << count) - 1); mask != 0; mask &= mask - 1) {
      const uint32_t k = uint32_t(std::countr_zero(mask));
      Vec3 axis;
      seps[i + k] = EdgePairSeparation(lanesA, edgesB, a[k], b[k], axis);
    }
    // maxps keeps its first operand only when it is the larger, so NaN is
    // passed over, and so are the lanes past the last pair.
    const __m128 beyond = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_setr_epi32(1, 2, 3, 4), _mm_set1_epi32(int(count))));
    const __m128 stored = _mm_load_ps(seps + i);
    largest = _mm_max_ps(_mm_or_ps(_mm_and_ps(beyond, none), _mm_andnot_ps(beyond, stored)), largest);
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, largest);
  float best = -1.0e30f;
  for (float v : lanes) best = v > best ? v : best;
  if (!(best > -1.0e30f)) return;  // no pair above -1e30
  // Of the pairs at the largest separation the first of A's edges, then B's.
  // The separations are compared four at a time (every lane of the last
  // four was written), and the rare equal ones looked at one by one.
  uint32_t chosen = 0xFFFFu;
  const __m128 bestLanes = _mm_set1_ps(best);
  for (uint32_t i = 0; i < pairs.mCount; i += 4) {
    uint32_t equal = uint32_t(_mm_movemask_ps(_mm_cmpeq_ps(_mm_load_ps(seps + i), bestLanes)));
    if (pairs.mCount - i < 4) equal &= (1u << (pairs.mCount - i)) - 1;
    for (; equal != 0; equal &= equal - 1) {
      const uint32_t j = i + uint32_t(std::countr_zero(equal));
      const uint32_t key = uint32_t(pairs.mA[j]) << 8 | pairs.mB[j];
      chosen = key < chosen ? key : chosen;
    }
  }
  r.bestEdgeA = chosen >> 8;
  r.bestEdgeB = chosen & 0xFF;
  r.sepE = EdgePairSeparation(lanesA, edgesB, r.bestEdgeA, r.bestEdgeB, r.edgeAxis);
  r.haveEdge = true;
}

}  // namespace

ContactOutcome detail::CollideSmallPolyhedra(const ConvexShape& shapeA, const Polyhedron& pa,
                                             const PolyhedronLanes& lanesA, const Mat44& transformA,
                                             const Vec3& scaleA, const ConvexShape& shapeB, const Polyhedron& pb,
                                             const PolyhedronLanes& lanesB, const Mat44& transformB,
                                             const Vec3& scaleB, float maxSeparation, ContactManifold& manifold) {
  const uint32_t numEdgesA = lanesA.mNumEdges, numEdgesB = lanesB.mNumEdges;
  gSATStats.mNumEdgePairsTested += uint64_t(numEdgesA) * numEdgesB;

  AxesResult r;
  const Columns tBA = Product(detail::InverseRotationTranslationColumns(transformA), transformB);
  const PlacedCorners placedB(tBA, lanesB);  // B's corners in A's space
  r.sepA = BestFaceSeparation(lanesA, pa, placedB, maxSeparation, r.normalA);  // in A's space
  if (r.sepA > maxSeparation) return ContactOutcome::kNone;

  const Columns tAB = Product(detail::InverseRotationTranslationColumns(transformB), transformA);
  r.sepB = BestFaceSeparation(lanesB, pb, PlacedCorners(tAB, lanesA), 1.0e30f, r.normalB);  // in B's space
  if ((r.sepA < r.sepB - 1.0e-4f ? r.sepB : r.sepA) > maxSeparation) return ContactOutcome::kNone;
  Uninitialised<Vec3, PolyhedronLanes::kMaxVertices> cornersB;
  Vec3* vB = cornersB.mItems;
  placedB.Write(vB);

  // s for every face of B against every edge of A, and the edges of A for
  // which it is below and above zero.
  alignas(16) float s[PolyhedronLanes::kMaxFaces][PolyhedronLanes::kMaxEdges];  // s[f][a]
  uint32_t sNegative[PolyhedronLanes::kMaxFaces], sPositive[PolyhedronLanes::kMaxFaces];
  uint32_t sTiny[PolyhedronLanes::kMaxFaces];
  // The normals of B's faces that are not the negated normal of an earlier
  // face, in A's space, four at a time, slot k the k-th such face's: each
  // lane detail::RotatedNormalizedOrZero's operations. Formed face by face,
  // each waited on the last one's square root and division.
  alignas(16) float normalX[PolyhedronLanes::kMaxFaces + 2], normalY[PolyhedronLanes::kMaxFaces + 2],
      normalZ[PolyhedronLanes::kMaxFaces + 2];
  {
    uint32_t faces[PolyhedronLanes::kMaxFaces], count = 0;
    for (uint32_t f = 0; f < lanesB.mNumFaces; ++f)
      if (!(lanesB.mOppositeFace[f] < f)) faces[count++] = f;
    const auto at = [&tBA](int c, int r) { return Element(tBA, c, r); };
    const __m128 e0 = at(0, 0), e1 = at(0, 1), e2 = at(0, 2), e4 = at(1, 0), e5 = at(1, 1), e6 = at(1, 2);
    const __m128 e8 = at(2, 0), e9 = at(2, 1), e10 = at(2, 2);
    for (uint32_t k = 0; k < count; k += 4) {
      // Lanes past the last face repeat it.
      __m128 v[4];
      for (uint32_t lane = 0; lane < 4; ++lane)
        v[lane] = _mm_load_ps(&pb.mFaces[faces[k + lane < count ? k + lane : count - 1]].mNormal.x);
      _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
      const __m128 x = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e0, v[0]), _mm_mul_ps(e4, v[1])), _mm_mul_ps(e8, v[2]));
      const __m128 y = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1, v[0]), _mm_mul_ps(e5, v[1])), _mm_mul_ps(e9, v[2]));
      const __m128 z = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e2, v[0]), _mm_mul_ps(e6, v[1])), _mm_mul_ps(e10, v[2]));
      const __m128 lenSq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
      const __m128 kept = _mm_cmpgt_ps(lenSq, _mm_set1_ps(1.0e-24f));
      const __m128 length = _mm_sqrt_ps(lenSq);
      _mm_store_ps(normalX + k, _mm_and_ps(kept, _mm_div_ps(x, length)));
      _mm_store_ps(normalY + k, _mm_and_ps(kept, _mm_div_ps(y, length)));
      _mm_store_ps(normalZ + k, _mm_and_ps(kept, _mm_div_ps(z, length)));
    }
  }
  uint32_t slot = 0;
  for (uint32_t f = 0; f < lanesB.mNumFaces; ++f) {
    const uint32_t opposite = lanesB.mOppositeFace[f];
    if (opposite < f) {
      // The negated normal of an earlier face: every product and sum is
      // that face's negated, and so is every s, zeros aside, whose sign no
      // pass test reads.
      for (uint32_t a4 = 0; a4 < numEdgesA; a4 += 4)
        _mm_store_ps(s[f] + a4, _mm_xor_ps(_mm_load_ps(s[opposite] + a4), _mm_set1_ps(-0.0f)));
      sNegative[f] = sPositive[opposite];
      sPositive[f] = sNegative[opposite];
      sTiny[f] = sTiny[opposite];
      continue;
    }
    const __m128 nx = _mm_set1_ps(normalX[slot]), ny = _mm_set1_ps(normalY[slot]), nz = _mm_set1_ps(normalZ[slot]);
    ++slot;
    sNegative[f] = sPositive[f] = sTiny[f] = 0;
    for (uint32_t a4 = 0; a4 < numEdgesA; a4 += 4) {
      const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, _mm_load_ps(lanesA.mEdgeX + a4)),
                                             _mm_mul_ps(ny, _mm_load_ps(lanesA.mEdgeY + a4))),
                                  _mm_mul_ps(nz, _mm_load_ps(lanesA.mEdgeZ + a4)));
      _mm_store_ps(s[f] + a4, v);
      sNegative[f] |= NegativeLanes(v) << a4;
      sPositive[f] |= PositiveLanes(v) << a4;
      sTiny[f] |= TinyLanes(v) << a4;
    }
  }

  // For every edge of B: t against every face of A, from the signs of s
  // and t the edges of A that may pass against it, and of those the ones
  // whose products pass.
  EdgesOfB edgesB;
  EdgePairs pairs;
  const __m128 fax0 = _mm_load_ps(lanesA.mFaceX), fay0 = _mm_load_ps(lanesA.mFaceY), faz0 = _mm_load_ps(lanesA.mFaceZ);
  const __m128 fax1 = _mm_load_ps(lanesA.mFaceX + 4), fay1 = _mm_load_ps(lanesA.mFaceY + 4),
               faz1 = _mm_load_ps(lanesA.mFaceZ + 4);
  const __m128 signBit = _mm_set1_ps(-0.0f);
  const uint32_t faceSetsA = (1u << lanesA.mNumFaces) - 1;
  for (uint32_t b = 0; b < numEdgesB; ++b) {
    const Polyhedron::Edge& eb = pb.mEdges[b];
    const __m128 start = _mm_load_ps(&vB[eb.mVertex0].x);
    const __m128 direction = _mm_sub_ps(_mm_load_ps(&vB[eb.mVertex1].x), start);
    _mm_store_ps(&edgesB.mStart.mItems[b].x, start);
    _mm_store_ps(&edgesB.mDirection.mItems[b].x, direction);
    const __m128 squares = _mm_mul_ps(direction, direction);
    edgesB.mLengthSq[b] = _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(squares, _mm_shuffle_ps(squares, squares, 0x55)),
                                                   _mm_shuffle_ps(squares, squares, 0xAA)));
    const __m128 reversed = _mm_xor_ps(direction, signBit);  // b0 - b1
    const __m128 dx = _mm_shuffle_ps(reversed, reversed, 0x00), dy = _mm_shuffle_ps(reversed, reversed, 0x55),
                 dz = _mm_shuffle_ps(reversed, reversed, 0xAA);
    const __m128 t0123 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, fax0), _mm_mul_ps(dy, fay0)), _mm_mul_ps(dz, faz0));
    const __m128 t4567 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, fax1), _mm_mul_ps(dy, fay1)), _mm_mul_ps(dz, faz1));
    const uint32_t tNegative = (NegativeLanes(t0123) | NegativeLanes(t4567) << 4) & faceSetsA;
    const uint32_t tPositive = (PositiveLanes(t0123) | PositiveLanes(t4567) << 4) & faceSetsA;
    // The edges of A by the sign of t on their face 0 and face 1.
    const uint32_t neg0 = lanesA.mEdgesByFace0[tNegative], pos0 = lanesA.mEdgesByFace0[tPositive];
    const uint32_t neg1 = lanesA.mEdgesByFace1[tNegative], pos1 = lanesA.mEdgesByFace1[tPositive];
    const uint32_t f0 = lanesB.mEdgeFace0[b], f1 = lanesB.mEdgeFace1[b];
    const uint32_t sOpposite = (sNegative[f0] & sPositive[f1]) | (sPositive[f0] & sNegative[f1]);
    const uint32_t tOpposite = (neg0 & pos1) | (pos0 & neg1);
    const uint32_t sameSign = (pos1 & sPositive[f0]) | (neg1 & sNegative[f0]);
    const uint32_t candidates = sOpposite & tOpposite & sameSign;
    if (candidates == 0) continue;
    // A candidate whose four products are of no tiny value passes on its
    // signs alone; the others are tested on the products.
    const uint32_t tTiny = (TinyLanes(t0123) | TinyLanes(t4567) << 4) & faceSetsA;
    const uint32_t tiny = sTiny[f0] | sTiny[f1] | lanesA.mEdgesByFace0[tTiny] | lanesA.mEdgesByFace1[tTiny];
    alignas(16) float t[8];
    _mm_store_ps(t, t0123);
    _mm_store_ps(t + 4, t4567);
    const float* s0Row = s[f0];
    const float* s1Row = s[f1];
    for (uint32_t mask = candidates; mask != 0; mask &= mask - 1) {
      const uint32_t a = uint32_t(std::countr_zero(mask));
      if (tiny >> a & 1u) {
        const float s0 = s0Row[a], s1 = s1Row[a], t0 = t[lanesA.mEdgeFace0[a]], t1 = t[lanesA.mEdgeFace1[a]];
        if (!(s0 * s1 < 0.0f && t0 * t1 < 0.0f && t1 * s0 > 0.0f)) continue;
      }
      pairs.mA[pairs.mCount] = uint8_t(a);
      pairs.mB[pairs.mCount] = uint8_t(b);
      ++pairs.mCount;
    }
  }
  gSATStats.mNumGaussPassed += pairs.mCount;
  BestEdgePair(lanesA, edgesB, pairs, r);
  return detail::FinishAxes(shapeA, pa, transformA, scaleA, shapeB, pb, transformB, scaleB, vB, maxSeparation, r,
                            manifold);
}

}  // namespace Qorvik

#endif
