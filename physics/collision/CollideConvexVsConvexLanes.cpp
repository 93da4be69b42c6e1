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
// so bit masks of those signs rule out every other pair; the pairs left are
// tested on the products themselves, exactly as the general form tests them
// (a product of two tiny values may round to zero).
#if defined(__SSE2__) || defined(_M_X64)

#include <emmintrin.h>

#include <bit>
#include <cmath>

#include "physics/collision/CollideConvexVsConvexInternal.h"

namespace Qorvik {

namespace {

using detail::AxesResult;
using detail::Columns;
using detail::ColumnsOf;
using detail::Place;
using detail::Product;
using detail::Rotated;
using detail::ContactOutcome;
using detail::Normalized;
using detail::NormalizedOrZero;

// Lanes whose value is below zero and above zero, as bit masks.
uint32_t NegativeLanes(__m128 v) { return uint32_t(_mm_movemask_ps(_mm_cmplt_ps(v, _mm_setzero_ps()))); }
uint32_t PositiveLanes(__m128 v) { return uint32_t(_mm_movemask_ps(_mm_cmpgt_ps(v, _mm_setzero_ps()))); }

// The general form's BestFaceSeparation over the laid-out faces, to the
// same bits. It may return as soon as the best so far lies above
// stopAbove, with whatever normal it has then: a caller that stops there
// does not read it.
float BestFaceSeparation(const PolyhedronLanes& lanes, const Polyhedron& p, const Vec3* points, uint32_t numPoints,
                         float stopAbove, Vec3& normal) {
  float best = -1.0e30f;
  normal = Vec3(0, 1, 0);
  const uint32_t numFaces = lanes.mNumFaces;
  if (lanes.mAxialFaces) {
    // A face along an axis: the general form's distance of a finite point
    // (the axis component times ±1, plus two zero products, plus c) is
    // that component, signed, plus c, rounded once; as rounding keeps the
    // order, the least over the points is the least component (or the
    // greatest, negated) plus c, and never -0. A point with a component
    // that is not finite makes a product NaN, which the general form
    // skips: such points go the general way.
    __m128 least = _mm_set1_ps(INFINITY), most = _mm_set1_ps(-INFINITY), unordered = _mm_setzero_ps();
    for (uint32_t i = 0; i < numPoints; ++i) {
      const __m128 v = _mm_load_ps(&points[i].x);
      least = _mm_min_ps(v, least);
      most = _mm_max_ps(v, most);
      unordered = _mm_or_ps(unordered, _mm_sub_ps(v, v));
    }
    if ((_mm_movemask_ps(_mm_cmpunord_ps(unordered, unordered)) & 7) == 0) {
      alignas(16) float lo[4], hi[4];
      _mm_store_ps(lo, least);
      _mm_store_ps(hi, most);
      for (uint32_t f = 0; f < numFaces; ++f) {
        const uint32_t axis = lanes.mFaceAxis[f];
        const float d = (lanes.mFaceNegative[f] ? -hi[axis] : lo[axis]) + lanes.mFaceC[f];
        const float sep = d < 1.0e30f ? d : 1.0e30f;  // the general form's least starts there
        if (sep > best) {
          best = sep;
          normal = p.mFaces[f].mNormal;
        }
      }
      return best;
    }
  }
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

// A list that is written before it is read, so left uninitialised.
template <class T, uint32_t N>
struct Uninitialised {
  union {
    T mItems[N];
  };
  Uninitialised() {}
};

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

// The passing pairs four at a time: the separation along each one's axis,
// each lane the general form's operations (the cross product, the parallel
// test, the unit axis from one correctly rounded square root and quotient
// per lane as DividedBy gives, its turn away from A's centre, the
// separation of B's edge start along it); an axis whose squared length
// needs Vec3::Normalized's guards is made by the general form's code. The
// best goes into r as the general form's loop over A's edges, then B's,
// keeps it: the largest separation, the first such pair of that order on a
// tie, never one at -1e30 or NaN.
void BestEdgePair(const PolyhedronLanes& lanesA, const EdgesOfB& edgesB, const EdgePairs& pairs, AxesResult& r) {
  const __m128 zero = _mm_setzero_ps(), signBit = _mm_set1_ps(-0.0f);
  const __m128 tiny = _mm_set1_ps(1.0e-24f), infinity = _mm_set1_ps(INFINITY), none = _mm_set1_ps(-1.0e30f);
  // Per lane, the best so far: its separation, axis and pair (A's edge in
  // the byte above B's), and whether it has one.
  __m128 bestSep = none, bestX = zero, bestY = zero, bestZ = zero, have = zero;
  __m128i bestKey = _mm_setzero_si128();
  const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
  for (uint32_t i = 0; i < pairs.mCount; i += 4) {
    const uint32_t count = pairs.mCount - i < 4 ? pairs.mCount - i : 4;
    // Lanes past the last pair repeat it, and are not read back.
    uint32_t a[4], b[4];
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t j = i + (k < count ? k : count - 1);
      a[k] = pairs.mA[j], b[k] = pairs.mB[j];
    }
    const uint32_t valid = (1u << count) - 1;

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
    const __m128 guarded =
        _mm_andnot_ps(parallel, _mm_or_ps(_mm_cmpngt_ps(crossSq, tiny), _mm_cmpeq_ps(crossSq, infinity)));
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
    __m128 seps = _mm_or_ps(_mm_and_ps(parallel, none), _mm_andnot_ps(parallel, sep));
    const __m128i keys = _mm_setr_epi32(int(a[0] << 8 | b[0]), int(a[1] << 8 | b[1]), int(a[2] << 8 | b[2]),
                                        int(a[3] << 8 | b[3]));
    const uint32_t guardedLanes = uint32_t(_mm_movemask_ps(guarded)) & valid;
    if (guardedLanes != 0) {
      alignas(16) float sepOf[4], xOf[4], yOf[4], zOf[4];
      _mm_store_ps(sepOf, seps), _mm_store_ps(xOf, nx), _mm_store_ps(yOf, ny), _mm_store_ps(zOf, nz);
      for (uint32_t mask = guardedLanes; mask != 0; mask &= mask - 1) {
        const uint32_t k = uint32_t(std::countr_zero(mask));
        const Vec3& dirA = lanesA.mEdgeDirection[a[k]];
        const Vec3 cross = dirA.Cross(edgesB.mDirection.mItems[b[k]]);
        Vec3 axis = Normalized(cross, cross.LengthSq());
        if (lanesA.mEdgeFromCentroid[a[k]].Dot(axis) < 0.0f) axis = -axis;
        sepOf[k] = (edgesB.mStart.mItems[b[k]] - lanesA.mEdgeStart[a[k]]).Dot(axis);
        xOf[k] = axis.x, yOf[k] = axis.y, zOf[k] = axis.z;
      }
      seps = _mm_load_ps(sepOf), nx = _mm_load_ps(xOf), ny = _mm_load_ps(yOf), nz = _mm_load_ps(zOf);
    }
    // Each lane keeps the best of the pairs it saw: a larger separation, or
    // an equal one of a pair that comes first, once it has one.
    const __m128 validLanes = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_set1_epi32(int(count)), lane));
    const __m128 earlier = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(seps, bestSep), have),
                                      _mm_castsi128_ps(_mm_cmplt_epi32(keys, bestKey)));
    const __m128 better = _mm_and_ps(validLanes, _mm_or_ps(_mm_cmpgt_ps(seps, bestSep), earlier));
    const auto blend = [&better](__m128 now, __m128 kept) {
      return _mm_or_ps(_mm_and_ps(better, now), _mm_andnot_ps(better, kept));
    };
    bestSep = blend(seps, bestSep);
    bestX = blend(nx, bestX), bestY = blend(ny, bestY), bestZ = blend(nz, bestZ);
    bestKey = _mm_castps_si128(blend(_mm_castsi128_ps(keys), _mm_castsi128_ps(bestKey)));
    have = _mm_or_ps(have, better);
  }
  // The lanes' bests by the same rule, which does not depend on the order.
  alignas(16) float sepOf[4], xOf[4], yOf[4], zOf[4];
  alignas(16) int32_t keyOf[4];
  _mm_store_ps(sepOf, bestSep), _mm_store_ps(xOf, bestX), _mm_store_ps(yOf, bestY), _mm_store_ps(zOf, bestZ);
  _mm_store_si128(reinterpret_cast<__m128i*>(keyOf), bestKey);
  const uint32_t haveLanes = uint32_t(_mm_movemask_ps(have));
  uint32_t chosenKey = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    if (!(haveLanes & (1u << k))) continue;
    const uint32_t key = uint32_t(keyOf[k]);
    if (sepOf[k] > r.sepE || (sepOf[k] == r.sepE && r.haveEdge && key < chosenKey)) {
      r.sepE = sepOf[k];
      r.edgeAxis = Vec3(xOf[k], yOf[k], zOf[k]);
      r.bestEdgeA = key >> 8;
      r.bestEdgeB = key & 0xFF;
      r.haveEdge = true;
      chosenKey = key;
    }
  }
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
  const Columns tBA = Product(ColumnsOf(transformA.InversedRotationTranslation()), transformB);
  Uninitialised<Vec3, PolyhedronLanes::kMaxVertices> cornersB;
  Vec3* vB = cornersB.mItems;
  for (uint32_t i = 0; i < lanesB.mNumVertices; ++i) vB[i] = Place(tBA, pb.mVertices[i]);
  r.sepA = BestFaceSeparation(lanesA, pa, vB, lanesB.mNumVertices, maxSeparation, r.normalA);  // in A's space
  if (r.sepA > maxSeparation) return ContactOutcome::kNone;

  const Columns tAB = Product(ColumnsOf(transformB.InversedRotationTranslation()), transformA);
  Uninitialised<Vec3, PolyhedronLanes::kMaxVertices> cornersA;
  Vec3* vA = cornersA.mItems;
  for (uint32_t i = 0; i < lanesA.mNumVertices; ++i) vA[i] = Place(tAB, pa.mVertices[i]);
  r.sepB = BestFaceSeparation(lanesB, pb, vA, lanesA.mNumVertices, 1.0e30f, r.normalB);  // in B's space
  if ((r.sepA < r.sepB - 1.0e-4f ? r.sepB : r.sepA) > maxSeparation) return ContactOutcome::kNone;

  // s for every face of B against every edge of A, and the edges of A for
  // which it is below and above zero.
  alignas(16) float s[PolyhedronLanes::kMaxFaces][PolyhedronLanes::kMaxEdges];  // s[f][a]
  uint32_t sNegative[PolyhedronLanes::kMaxFaces], sPositive[PolyhedronLanes::kMaxFaces];
  for (uint32_t f = 0; f < lanesB.mNumFaces; ++f) {
    const Vec3 n = NormalizedOrZero(Rotated(tBA, pb.mFaces[f].mNormal));  // B's face normal in A's space
    const __m128 nx = _mm_set1_ps(n.x), ny = _mm_set1_ps(n.y), nz = _mm_set1_ps(n.z);
    sNegative[f] = sPositive[f] = 0;
    for (uint32_t a4 = 0; a4 < numEdgesA; a4 += 4) {
      const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, _mm_load_ps(lanesA.mEdgeX + a4)),
                                             _mm_mul_ps(ny, _mm_load_ps(lanesA.mEdgeY + a4))),
                                  _mm_mul_ps(nz, _mm_load_ps(lanesA.mEdgeZ + a4)));
      _mm_store_ps(s[f] + a4, v);
      sNegative[f] |= NegativeLanes(v) << a4;
      sPositive[f] |= PositiveLanes(v) << a4;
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
    alignas(16) float t[8];
    _mm_store_ps(t, t0123);
    _mm_store_ps(t + 4, t4567);
    const float* s0Row = s[f0];
    const float* s1Row = s[f1];
    for (uint32_t mask = candidates; mask != 0; mask &= mask - 1) {
      const uint32_t a = uint32_t(std::countr_zero(mask));
      const float s0 = s0Row[a], s1 = s1Row[a], t0 = t[lanesA.mEdgeFace0[a]], t1 = t[lanesA.mEdgeFace1[a]];
      if (!(s0 * s1 < 0.0f && t0 * t1 < 0.0f && t1 * s0 > 0.0f)) continue;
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
