// The contact stage of convex against convex: the two supporting faces
// along the contact normal, one clipped against the side planes of the
// other, the clipped points kept within reach of the reference plane and
// reduced to four; and the helpers it is built from.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "physics/collision/CollideConvexVsConvexInternal.h"

namespace Qorvik {

namespace {

// A convex polygon of n corners clipped by k half-planes has at most n + k
// corners, so two faces of 64 fit. Only a face that is not convex could
// make more, and what does not fit is dropped, which bounds the work on any
// input.
constexpr uint32_t kClipCapacity = 2 * SupportingFace::kMaxCorners + 2;

// A list of fixed capacity whose unused slots are never initialised: the
// contact stage keeps several, and clearing them all would cost more than
// the clipping.
template <class T>
struct InlineList {
  union {
    T mItems[kClipCapacity];
  };
  uint32_t mCount = 0;

  InlineList() {}
  InlineList(const InlineList& o) : mCount(o.mCount) { std::copy(o.mItems, o.mItems + o.mCount, mItems); }
  InlineList& operator=(const InlineList& o) {
    mCount = o.mCount;
    std::copy(o.mItems, o.mItems + o.mCount, mItems);
    return *this;
  }

  void Add(const T& item) {
    if (mCount < kClipCapacity) mItems[mCount++] = item;
  }
};

#if defined(__SSE2__) || defined(_M_X64)
#define QORVIK_CLIP_LANES 1
// (v.x + v.y) + v.z, as Vec3's operations sum the three.
inline float SumXYZ(__m128 v) {
  return _mm_cvtss_f32(_mm_add_ss(_mm_add_ss(v, _mm_shuffle_ps(v, v, 0x55)), _mm_shuffle_ps(v, v, 0xAA)));
}
#endif

// Clip points are written and copied as two whole halves, the position and
// the id with the side's label: a half put together from narrower stores
// and read soon after as one waits for the stores to drain, and the clip
// reads every point it writes.
struct ClipList : InlineList<ClipPoint> {
  const Vec3& Position(uint32_t i) const { return mItems[i].mPosition; }
#ifdef QORVIK_CLIP_LANES
  static_assert(sizeof(ClipPoint) == 32 && offsetof(ClipPoint, mID) == 16 && offsetof(ClipPoint, mEdge) == 20);
  __m128 Lanes(uint32_t i) const { return _mm_load_ps(&mItems[i].mPosition.x); }
  // position's fourth lane must be 0, as a Vec3's is.
  void Put(uint32_t i, __m128 position, uint32_t id, uint32_t edge) {
    _mm_store_ps(&mItems[i].mPosition.x, position);
    _mm_store_si128(reinterpret_cast<__m128i*>(&mItems[i].mID), _mm_setr_epi32(int(id), int(edge), 0, 0));
  }
  void Add(__m128 position, uint32_t id, uint32_t edge) {
    if (mCount < kClipCapacity) Put(mCount++, position, id, edge);
  }
  void AddCopy(const ClipPoint& p) {
    if (mCount == kClipCapacity) return;
    ClipPoint& to = mItems[mCount++];
    _mm_store_ps(&to.mPosition.x, _mm_load_ps(&p.mPosition.x));
    _mm_store_si128(reinterpret_cast<__m128i*>(&to.mID), _mm_load_si128(reinterpret_cast<const __m128i*>(&p.mID)));
  }
#else
  void AddCopy(const ClipPoint& p) { InlineList<ClipPoint>::Add(p); }
#endif
};

// The face's corners in world space, ids from base + k. A mirroring scale
// leaves a face wound the other way; it is turned back first, so that the
// corner numbers follow the counter-clockwise order.
void ToWorld(const SupportingFace& face, const Mat44& transform, const Vec3& scale, uint32_t base, ClipList& out) {
  const bool mirrored = (scale.x * scale.y) * scale.z < 0.0f;
  const uint32_t count = std::min(face.mCount, SupportingFace::kMaxCorners);
#ifdef QORVIK_CLIP_LANES
  const detail::Columns columns = detail::ColumnsOf(transform);
#endif
  out.mCount = count;
  for (uint32_t k = 0; k < count; ++k) {
    const Vec3& corner = face.mCorners[mirrored ? count - 1 - k : k];
    const uint32_t id = base + k, edge = base + (k == 0 ? count - 1 : k - 1);
#ifdef QORVIK_CLIP_LANES
    // Mat44's point transform, as detail::Place forms it.
    out.Put(k, ClearW(_mm_add_ps(detail::Rotate(columns, corner), columns.c[3])), id, edge);
#else
    out.mItems[k] = {transform * corner, id, edge};
#endif
  }
}

// (b - a) x (c - a) and its squared length, as Vec3's operations form them.
struct PolygonCross {
  Vec3 mCross;
  float mLengthSq;
  explicit PolygonCross(const ClipList& polygon) {
    const Vec3 &a = polygon.Position(0), &b = polygon.Position(1), &c = polygon.Position(2);
    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    mCross = Vec3(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx);
    mLengthSq = (mCross.x * mCross.x + mCross.y * mCross.y) + mCross.z * mCross.z;
  }
  // The unit normal of the polygon's first three corners, or fallback when
  // they lie on a line.
  Vec3 Normal(const Vec3& fallback) const {
    return mLengthSq > 1.0e-24f ? detail::DividedBy(mCross, std::sqrt(mLengthSq)) : fallback;
  }
};

inline float Dot(const Vec3& a, const Vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline float DistanceSq(const Vec3& a, const Vec3& b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return (x * x + y * y) + z * z;
}

// u.Cross(p - origin).Dot(n), as Vec3's operations form it.
inline float TurnAlong(float ux, float uy, float uz, const Vec3& origin, const Vec3& p, const Vec3& n) {
  const float dx = p.x - origin.x, dy = p.y - origin.y, dz = p.z - origin.z;
  return ((uy * dz - uz * dy) * n.x + (uz * dx - ux * dz) * n.y) + (ux * dy - uy * dx) * n.z;
}

// The id of a clip point on the segment from a to b, from its squared
// distances to both ends: an end's own when it lies on that end, else one
// made of the reference side and the segment.
inline uint32_t ClipIDAt(float toASq, float toBSq, const ClipPoint& a, const ClipPoint& b, uint32_t edge,
                         uint32_t segment) {
  if (toASq <= 1.0000001e-6f) return a.mID;
  if (toBSq <= 1.0000001e-6f) return b.mID;
  return 0x80000000u | edge << 16 | (segment & 0xFFFFu);
}

inline uint32_t ClipID(const Vec3& point, const ClipPoint& a, const ClipPoint& b, uint32_t edge, uint32_t segment) {
  return ClipIDAt(DistanceSq(point, a.mPosition), DistanceSq(point, b.mPosition), a, b, edge, segment);
}

// The corners kept so far, for the test of a new corner against all of
// them four at a time: DistanceSq's operations in each lane, and a lane
// near when its squared distance is not above 1.0000001e-6 (NaN included).
// They are kept whole, each written as one and read back four at once.
struct KeptCorners {
#ifdef QORVIK_CLIP_LANES
  union {
    Vec3 mCorners[kClipCapacity + 3];
  };
  uint32_t mCount = 0;

  KeptCorners() {}
  // A corner that starts a row of four clears the rest of it, so that
  // NearAny reads no slot never written.
  void Add(__m128 p) {
    if (mCount == kClipCapacity) return;
    if (mCount % 4 == 0)
      for (uint32_t k = 1; k < 4; ++k) _mm_store_ps(&mCorners[mCount + k].x, _mm_setzero_ps());
    _mm_store_ps(&mCorners[mCount].x, p);
    ++mCount;
  }
  bool NearAny(__m128 p) const {
    const __m128 px = _mm_shuffle_ps(p, p, 0x00), py = _mm_shuffle_ps(p, p, 0x55), pz = _mm_shuffle_ps(p, p, 0xAA);
    const __m128 limit = _mm_set1_ps(1.0000001e-6f);
    for (uint32_t j = 0; j < mCount; j += 4) {
      __m128 kx = _mm_load_ps(&mCorners[j].x), ky = _mm_load_ps(&mCorners[j + 1].x);
      __m128 kz = _mm_load_ps(&mCorners[j + 2].x), kw = _mm_load_ps(&mCorners[j + 3].x);
      _MM_TRANSPOSE4_PS(kx, ky, kz, kw);
      const __m128 x = _mm_sub_ps(px, kx), y = _mm_sub_ps(py, ky), z = _mm_sub_ps(pz, kz);
      const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
      const uint32_t lanes = mCount - j < 4 ? (1u << (mCount - j)) - 1 : 15u;
      if (uint32_t(_mm_movemask_ps(_mm_cmpngt_ps(d, limit))) & lanes) return true;
    }
    return false;
  }
#else
  float mX[kClipCapacity], mY[kClipCapacity], mZ[kClipCapacity];
  uint32_t mCount = 0;

  void Add(const Vec3& p) {
    if (mCount == kClipCapacity) return;
    mX[mCount] = p.x, mY[mCount] = p.y, mZ[mCount] = p.z;
    ++mCount;
  }
  bool NearAny(const Vec3& p) const {
    for (uint32_t j = 0; j < mCount; ++j)
      if (!(DistanceSq(p, Vec3(mX[j], mY[j], mZ[j])) > 1.0000001e-6f)) return true;
    return false;
  }
#endif
};

detail::ContactOutcome WriteSingleContact(const Vec3& onA, const Vec3& onB, const Vec3& normal, uint32_t featureID,
                                          ContactManifold& manifold) {
  ContactPoint& c = manifold.mContacts[0];
  c.mPointOn1 = onA;
  c.mPointOn2 = onB;
  c.mSeparation = (onB - onA).Dot(normal);
  c.mFeatureID = featureID;
  manifold.mCount = 1;
  return detail::ContactOutcome::kWritten;
}

#ifdef QORVIK_CLIP_LANES
// The side planes of the reference polygon, four sides at a time, each lane
// the scalar form's operations (a correctly rounded square root and
// quotient per lane): the sides do not depend on the clipping, and one after
// another each waited on the last one's square root and divisions.
struct SidePlanes {
  static constexpr uint32_t kGroups = (kClipCapacity + 3) / 4;
  alignas(16) float mX[4 * kGroups], mY[4 * kGroups], mZ[4 * kGroups], mOffset[4 * kGroups];
  uint8_t mVanishing[kGroups];  // per group, the lanes whose normal vanishes

  SidePlanes(const ClipList& reference, bool reversed, const Vec3& m) {
    const uint32_t k = reference.mCount;
    const __m128 mx = _mm_set1_ps(m.x), my = _mm_set1_ps(m.y), mz = _mm_set1_ps(m.z);
    const __m128 tiny = _mm_set1_ps(1.0e-24f);
    for (uint32_t g = 0; 4 * g < k; ++g) {
      // Side e runs from corner c(e) to corner c(e + 1); lanes past the last
      // side repeat it.
      const auto corner = [k, reversed](uint32_t e) { return reversed ? k - 1 - e : e; };
      __m128 r0[4], r1[4];
      for (uint32_t lane = 0; lane < 4; ++lane) {
        const uint32_t e = 4 * g + lane < k ? 4 * g + lane : k - 1;
        r0[lane] = reference.Lanes(corner(e));
        r1[lane] = reference.Lanes(corner(e + 1 == k ? 0 : e + 1));
      }
      _MM_TRANSPOSE4_PS(r0[0], r0[1], r0[2], r0[3]);
      _MM_TRANSPOSE4_PS(r1[0], r1[1], r1[2], r1[3]);
      const __m128 ex = _mm_sub_ps(r1[0], r0[0]), ey = _mm_sub_ps(r1[1], r0[1]), ez = _mm_sub_ps(r1[2], r0[2]);
      __m128 wx = _mm_sub_ps(_mm_mul_ps(ey, mz), _mm_mul_ps(ez, my));
      __m128 wy = _mm_sub_ps(_mm_mul_ps(ez, mx), _mm_mul_ps(ex, mz));
      __m128 wz = _mm_sub_ps(_mm_mul_ps(ex, my), _mm_mul_ps(ey, mx));
      const __m128 wSq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(wx, wx), _mm_mul_ps(wy, wy)), _mm_mul_ps(wz, wz));
      const __m128 length = _mm_sqrt_ps(wSq);
      wx = _mm_div_ps(wx, length), wy = _mm_div_ps(wy, length), wz = _mm_div_ps(wz, length);
      const __m128 unitSq = _mm_add_ps(_mm_add_ps(_mm_mul_ps(wx, wx), _mm_mul_ps(wy, wy)), _mm_mul_ps(wz, wz));
      mVanishing[g] = uint8_t(_mm_movemask_ps(_mm_or_ps(_mm_cmple_ps(wSq, tiny), _mm_cmple_ps(unitSq, tiny))));
      _mm_store_ps(mX + 4 * g, wx);
      _mm_store_ps(mY + 4 * g, wy);
      _mm_store_ps(mZ + 4 * g, wz);
      _mm_store_ps(mOffset + 4 * g,
                   _mm_add_ps(_mm_add_ps(_mm_mul_ps(r0[0], wx), _mm_mul_ps(r0[1], wy)), _mm_mul_ps(r0[2], wz)));
    }
  }
  bool Vanishes(uint32_t e) const { return mVanishing[e / 4] >> (e % 4) & 1u; }
};
#endif

// Clips polygon against the side planes of the reference polygon, walked
// from the corner order (or backwards, reversed set) with outward normal m.
// A point counts as outside only 1e-4 beyond a side. Leaves polygon empty
// when nothing is left. Each side's result goes into the other of two
// lists, so that no list is copied but the last.
void ClipAgainstSides(const ClipList& reference, bool reversed, const Vec3& m, ClipList& polygon) {
  ClipList spare;
  ClipList* in = &polygon;
  ClipList* out = &spare;
  float distances[kClipCapacity];
  const uint32_t k = reference.mCount;
#ifdef QORVIK_CLIP_LANES
  const SidePlanes sides(reference, reversed, m);
#endif
  for (uint32_t e = 0; e < k && in->mCount > 0; ++e) {
#ifdef QORVIK_CLIP_LANES
    if (sides.Vanishes(e)) continue;
    const float wx = sides.mX[e], wy = sides.mY[e], wz = sides.mZ[e], offset = sides.mOffset[e];
#else
    const uint32_t after = e + 1 == k ? 0 : e + 1;
    const Vec3& r0 = reference.Position(reversed ? k - 1 - e : e);
    const Vec3& r1 = reference.Position(reversed ? k - 1 - after : after);
    // The side's outward plane: (r1 - r0) x m, made unit.
    const float ex = r1.x - r0.x, ey = r1.y - r0.y, ez = r1.z - r0.z;
    float wx = ey * m.z - ez * m.y, wy = ez * m.x - ex * m.z, wz = ex * m.y - ey * m.x;
    const float wSq = (wx * wx + wy * wy) + wz * wz;
    if (wSq <= 1.0e-24f) continue;
    const float length = std::sqrt(wSq);
    wx = wx / length, wy = wy / length, wz = wz / length;
    if ((wx * wx + wy * wy) + wz * wz <= 1.0e-24f) continue;
    const float offset = (r0.x * wx + r0.y * wy) + r0.z * wz;
#endif
    const uint32_t count = in->mCount;
    uint32_t first = 0;
    bool anyOut = false, allOut = true;
#if defined(__SSE2__) || defined(_M_X64)
    // Four corners at a time, one per lane, the same operations.
    const __m128 lx = _mm_set1_ps(wx), ly = _mm_set1_ps(wy), lz = _mm_set1_ps(wz);
    const __m128 lOffset = _mm_set1_ps(offset), allowance = _mm_set1_ps(1.0e-4f);
    for (; first + 4 <= count; first += 4) {
      __m128 p0 = _mm_load_ps(&in->mItems[first].mPosition.x), p1 = _mm_load_ps(&in->mItems[first + 1].mPosition.x);
      __m128 p2 = _mm_load_ps(&in->mItems[first + 2].mPosition.x), p3 = _mm_load_ps(&in->mItems[first + 3].mPosition.x);
      _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
      const __m128 along = _mm_add_ps(_mm_add_ps(_mm_mul_ps(p0, lx), _mm_mul_ps(p1, ly)), _mm_mul_ps(p2, lz));
      const __m128 d = _mm_sub_ps(_mm_sub_ps(along, lOffset), allowance);
      _mm_storeu_ps(distances + first, d);
      const int outside = _mm_movemask_ps(_mm_cmpgt_ps(d, _mm_setzero_ps()));
      anyOut |= outside != 0;
      allOut &= outside == 15;
    }
#endif
    for (uint32_t i = first; i < count; ++i) {
      const Vec3& p = in->mItems[i].mPosition;
      distances[i] = (((p.x * wx + p.y * wy) + p.z * wz) - offset) - 1.0e-4f;
      anyOut |= distances[i] > 0.0f;
      allOut &= distances[i] > 0.0f;
    }
    // Many sides leave the polygon as it is: with no corner beyond the side
    // the clip would copy every corner in order, and with all beyond it
    // would leave none. Only a side the polygon crosses is walked.
    if (!anyOut) continue;
    if (allOut) {
      in->mCount = 0;
      break;
    }

    out->mCount = 0;
    const ClipPoint* prev = &in->mItems[count - 1];
    float dPrev = distances[count - 1];
    for (uint32_t i = 0; i < count; ++i) {
      const ClipPoint& cur = in->mItems[i];
      const float dCur = distances[i];
      const bool curOut = dCur > 0.0f, prevOut = dPrev > 0.0f;
      if (curOut != prevOut) {
        // x lies on the side prev-cur. Leaving, the side that ends at x is
        // part of that one; entering, it runs along reference side e.
        const float along = dPrev - dCur;
        const uint32_t edge = curOut ? cur.mEdge : 0x8000u | e;
#ifdef QORVIK_CLIP_LANES
        // Each lane the scalar form's operations; ClipID's too.
        const __m128 a = _mm_load_ps(&prev->mPosition.x), b = in->Lanes(i);
        const __m128 x =
            ClearW(_mm_add_ps(a, _mm_div_ps(_mm_mul_ps(_mm_sub_ps(b, a), _mm_set1_ps(dPrev)), _mm_set1_ps(along))));
        const __m128 toA = _mm_sub_ps(x, a), toB = _mm_sub_ps(x, b);
        out->Add(x, ClipIDAt(SumXYZ(_mm_mul_ps(toA, toA)), SumXYZ(_mm_mul_ps(toB, toB)), *prev, cur, e, cur.mEdge),
                 edge);
#else
        const Vec3& a = prev->mPosition;
        const Vec3& b = cur.mPosition;
        const Vec3 x(a.x + ((b.x - a.x) * dPrev) / along, a.y + ((b.y - a.y) * dPrev) / along,
                     a.z + ((b.z - a.z) * dPrev) / along);
        out->Add({x, ClipID(x, *prev, cur, e, cur.mEdge), edge});
#endif
      }
      if (!curOut) out->AddCopy(cur);
      prev = &cur;
      dPrev = dCur;
    }
    std::swap(in, out);
  }
  if (in != &polygon) polygon = *in;
}

}  // namespace

void ClosestPointsSegmentSegment(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2, Vec3& c1, Vec3& c2) {
  constexpr float eps = 1.0e-12f;
  const Vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  const float a = d1.Dot(d1), e = d2.Dot(d2), f = d2.Dot(r);
  if (a <= eps && e <= eps) {
    c1 = p1;
    c2 = p2;
    return;
  }
  float s, t;
  if (a <= eps) {
    s = 0.0f;
    t = std::clamp(f / e, 0.0f, 1.0f);
  } else {
    const float c = d1.Dot(r);
    if (e <= eps) {
      t = 0.0f;
      s = std::clamp(-c / a, 0.0f, 1.0f);
    } else {
      const float b = d1.Dot(d2);
      const float denom = a * e - b * b;
      s = denom > eps ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
      t = (b * s + f) / e;
      if (t < 0.0f) {
        t = 0.0f;
        s = std::clamp(-c / a, 0.0f, 1.0f);
      } else if (t > 1.0f) {
        t = 1.0f;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
      }
    }
  }
  c1 = p1 + d1 * s;
  c2 = p2 + d2 * t;
}

uint32_t StableClipID(const Vec3& point, const ClipPoint& a, const ClipPoint& b, uint32_t edge, uint32_t segment) {
  return ClipID(point, a, b, edge, segment);
}

uint32_t SelectContactPoints(const Vec3* points, const float* depths, uint32_t count, const Vec3& normal,
                             uint32_t chosen[ContactManifold::kMaxContacts]) {
  if (count <= ContactManifold::kMaxContacts) {
    for (uint32_t i = 0; i < count; ++i) chosen[i] = i;
    return count;
  }
  // Every step keeps the first of equal values, and runs only when the one
  // before it found a candidate.
  uint32_t k0 = 0;
  for (uint32_t j = 1; j < count; ++j)
    if (depths[j] > depths[k0]) k0 = j;
  uint32_t n = 0;
  chosen[n++] = k0;
  const Vec3& p0 = points[k0];

  float best = -1.0f;
  uint32_t k1 = count;
  for (uint32_t j = 0; j < count; ++j) {
    if (j == k0) continue;
    const float d = DistanceSq(points[j], p0);
    if (d > best) best = d, k1 = j;
  }
  if (k1 < count) {
    chosen[n++] = k1;
    const Vec3& p1 = points[k1];
    const float e01x = p1.x - p0.x, e01y = p1.y - p0.y, e01z = p1.z - p0.z;
    best = -1.0f;
    uint32_t k2 = count;
    for (uint32_t j = 0; j < count; ++j) {
      if (j == k0 || j == k1) continue;
      const float area = std::fabs(TurnAlong(e01x, e01y, e01z, p0, points[j], normal));
      if (area > best) best = area, k2 = j;
    }
    if (k2 < count) {
      chosen[n++] = k2;
      const Vec3& p2 = points[k2];
      const float e12x = p2.x - p1.x, e12y = p2.y - p1.y, e12z = p2.z - p1.z;
      const float e20x = p0.x - p2.x, e20y = p0.y - p2.y, e20z = p0.z - p2.z;
      best = 0.0f;
      uint32_t k3 = count;
      for (uint32_t j = 0; j < count; ++j) {
        if (j == k0 || j == k1 || j == k2) continue;
        const Vec3& pj = points[j];
        const float a01 = TurnAlong(e01x, e01y, e01z, p0, pj, normal);
        const float a12 = TurnAlong(e12x, e12y, e12z, p1, pj, normal);
        const float a20 = TurnAlong(e20x, e20y, e20z, p2, pj, normal);
        float score = -a01;
        if (-a12 > score) score = -a12;
        if (-a20 > score) score = -a20;
        if (score > best) best = score, k3 = j;
      }
      if (k3 < count) chosen[n++] = k3;
    }
  }
  std::sort(chosen, chosen + n);
  return n;
}

namespace detail {

ContactOutcome GenerateContacts(const ConvexShape& shapeA, const Mat44& transformA, const Vec3& scaleA,
                                const ConvexShape& shapeB, const Mat44& transformB, const Vec3& scaleB,
                                float maxSeparation, const ContactAxis& axis, ContactManifold& manifold) {
  Vec3 n = axis.mNormal;
  if (std::fabs(n.LengthSq() - 1.0f) > 0.001f) n = n.Normalized();
  manifold.mNormal = n;
  manifold.mDeepestPenetration = -axis.mSeparation;

  ClipList a, b;
  {
    SupportingFace face;
    shapeA.GetSupportingFace(transformA.Multiply3x3Transposed(n), scaleA, face);
    ToWorld(face, transformA, scaleA, 0, a);
    shapeB.GetSupportingFace(transformB.Multiply3x3Transposed(-n), scaleB, face);
    ToWorld(face, transformB, scaleB, 0x1000, b);
  }

  if (a.mCount <= 1 || b.mCount <= 1) {
    if (!axis.mFromSeparatingAxis) return WriteSingleContact(axis.mPointOnA, axis.mPointOnB, n, 1, manifold);
    const Vec3 onA = a.mCount > 0 ? a.Position(0) : transformA.GetTranslation();
    const Vec3 onB = b.mCount > 0 ? b.Position(0) : transformB.GetTranslation();
    return WriteSingleContact(onA, onB, n, 1, manifold);
  }
  if (a.mCount == 2 && b.mCount == 2) {
    Vec3 onA, onB;
    ClosestPointsSegmentSegment(a.Position(0), a.Position(1), b.Position(0), b.Position(1), onA, onB);
    return WriteSingleContact(onA, onB, n, 2, manifold);
  }

  // The reference face R is A's unless B's face is the segment or is more
  // aligned with n by over 0.001; the other is clipped against R's sides.
  bool referenceIsA;
  // R's unit normal when the choice formed it already (both faces are
  // polygons) and its corners do not lie on a line.
  bool haveNormal = false;
  Vec3 normal;
  if (a.mCount == 2) {
    referenceIsA = false;
  } else if (b.mCount == 2) {
    referenceIsA = true;
  } else {
    const PolygonCross crossA(a), crossB(b);
    const Vec3 normalA = crossA.Normal(n), normalB = crossB.Normal(n);
    referenceIsA = std::fabs(normalB.Dot(n)) - 0.001f <= std::fabs(normalA.Dot(n));
    haveNormal = (referenceIsA ? crossA : crossB).mLengthSq > 1.0e-24f;
    normal = referenceIsA ? normalA : normalB;
  }
  const ClipList& reference = referenceIsA ? a : b;
  ClipList& clipped = referenceIsA ? b : a;

  // R's outward normal. Faces come counter-clockwise around it; a clockwise
  // one is walked backwards, so that its side planes still face out.
  const Vec3 outward = referenceIsA ? n : -n;
  Vec3 m = haveNormal ? normal : PolygonCross(reference).Normal(outward);
  const bool reversed = m.Dot(outward) < 0.0f;
  if (reversed) m = -m;

  ClipAgainstSides(reference, reversed, m, clipped);
  if (clipped.mCount == 0) {
    if (axis.mFromSeparatingAxis) return ContactOutcome::kClippedAway;
    return WriteSingleContact(axis.mPointOnA, axis.mPointOnB, n, 3, manifold);
  }

  // Near-duplicates go first, then the points too far above the plane.
  const float planeOffset = Dot(reference.Position(0), m);
  InlineList<Vec3> points;
  InlineList<float> depths;
  InlineList<uint32_t> ids;
  {
    KeptCorners kept;
    for (uint32_t i = 0; i < clipped.mCount; ++i) {
      const Vec3& p = clipped.Position(i);
#ifdef QORVIK_CLIP_LANES
      if (kept.NearAny(clipped.Lanes(i))) continue;
      kept.Add(clipped.Lanes(i));
#else
      if (kept.NearAny(p)) continue;
      kept.Add(p);
#endif
      const float h = Dot(p, m) - planeOffset;
      if (!(h <= maxSeparation)) continue;
      points.Add(p);
      depths.Add(-h);
      ids.Add(clipped.mItems[i].mID);
    }
  }
  if (points.mCount == 0) {
    // The distance path has already found the shapes within reach: a face
    // that lies farther off than its shape's nearest point (a capsule's side
    // line over a slope the round end rests on) must not lose the contact.
    if (axis.mFromSeparatingAxis) return ContactOutcome::kNone;
    return WriteSingleContact(axis.mPointOnA, axis.mPointOnB, n, 3, manifold);
  }

  uint32_t chosen[ContactManifold::kMaxContacts];
  const uint32_t count = SelectContactPoints(points.mItems, depths.mItems, points.mCount, m, chosen);
  float smallest = 0.0f;
#ifdef QORVIK_CLIP_LANES
  // The scalar form's operations in each lane, every field written whole:
  // the finite test reads the manifold back at once.
  static_assert(sizeof(ContactPoint) == 48 && offsetof(ContactPoint, mSeparation) == 32 &&
                offsetof(ContactPoint, mFeatureID) == 36);
  const __m128 mLanes = _mm_setr_ps(m.x, m.y, m.z, 0.0f), nLanes = _mm_setr_ps(n.x, n.y, n.z, 0.0f);
  _mm_store_ps(&manifold.mNormal.x, nLanes);
  for (uint32_t i = 0; i < count; ++i) {
    const __m128 p = _mm_load_ps(&points.mItems[chosen[i]].x);
    const float h = -depths.mItems[chosen[i]];
    const __m128 q = ClearW(_mm_sub_ps(p, _mm_mul_ps(mLanes, _mm_set1_ps(h))));  // onto R's plane
    const __m128 on1 = referenceIsA ? q : p, on2 = referenceIsA ? p : q;
    const float separation = SumXYZ(_mm_mul_ps(_mm_sub_ps(on2, on1), nLanes));
    const uint32_t id = referenceIsA ? ids.mItems[chosen[i]] : ids.mItems[chosen[i]] | 0x20000000u;
    ContactPoint& c = manifold.mContacts[i];
    _mm_store_ps(&c.mPointOn1.x, on1);
    _mm_store_ps(&c.mPointOn2.x, on2);
    _mm_store_si128(reinterpret_cast<__m128i*>(&c.mSeparation),
                    _mm_unpacklo_epi32(_mm_castps_si128(_mm_set_ss(separation)), _mm_cvtsi32_si128(int(id))));
    if (i == 0 || separation < smallest) smallest = separation;
  }
#else
  for (uint32_t i = 0; i < count; ++i) {
    const Vec3& p = points.mItems[chosen[i]];
    const float h = -depths.mItems[chosen[i]];
    const Vec3 q = p - m * h;  // onto R's plane
    ContactPoint& c = manifold.mContacts[i];
    c.mPointOn1 = referenceIsA ? q : p;
    c.mPointOn2 = referenceIsA ? p : q;
    c.mSeparation = (c.mPointOn2 - c.mPointOn1).Dot(n);
    c.mFeatureID = referenceIsA ? ids.mItems[chosen[i]] : ids.mItems[chosen[i]] | 0x20000000u;
    if (i == 0 || c.mSeparation < smallest) smallest = c.mSeparation;
  }
#endif
  manifold.mCount = count;
  manifold.mDeepestPenetration = -smallest;
  return ContactOutcome::kWritten;
}

}  // namespace detail

}  // namespace Qorvik
