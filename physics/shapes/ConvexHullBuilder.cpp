// Building a hull: the checks of the cloud, the start simplex, the growth
// loop of the solid path and the two-dimensional flat path. Ties are part of
// the result (they fix which points become corners, in which order): a later
// candidate replaces the current one only when strictly better.
#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "physics/shapes/ConvexHullBuilderInternal.h"

namespace Qorvik {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

constexpr const char* kFewValidPoints = "weniger als 4 gueltige Punkte";
constexpr const char* kTooManyPoints = "mehr als 100k Punkte";
constexpr const char* kFewWeldedPoints = "nach dem Verschweissen < 4 Punkte";
constexpr const char* kAllIdentical = "alle Punkte identisch";
constexpr const char* kAllCollinear = "alle Punkte kollinear";
constexpr const char* kFlatWithoutArea = "flache Punktwolke ohne Flaeche";
constexpr const char* kNoStartSimplex = "Startsimplex nicht konstruierbar";
constexpr const char* kHullCollapsed = "Hull kollabiert";

// A growing hull's triangle; the plane is that of (b - a) x (c - a).
struct Tri {
  uint32_t a, b, c;
  QorPlane plane;
  bool removed = false;
};

// The plane through a, b, c, unless its unnormalised normal is shorter than
// minLength or 1e-20.
bool TrianglePlane(const Vec3& a, const Vec3& b, const Vec3& c, float minLength, QorPlane& out) {
  const Vec3 n = (b - a).Cross(c - a);
  const float length = n.Length();
  if (length < minLength || length < 1e-20f) return false;
  out.mNormal = n / length;
  out.mConstant = -out.mNormal.Dot(a);
  return true;
}

// v / |v|, or zero when |v| is 0.
Vec3 NormalizedOrZero(const Vec3& v) {
  const float length = v.Length();
  return length > 0.0f ? v / length : Vec3();
}

// Rounding of a plane through points of the cloud, at a point of the cloud:
// a few units in the last place of its largest coordinate.
float OnPlaneSlack(const std::vector<Vec3>& points) {
  float extent = 0.0f;
  for (const Vec3& p : points) extent = FMax(extent, p.Abs().ReduceMax());
  return 1e-7f + 1e-6f * extent;
}

// The solid path's growth from the start simplex. Each step takes the point
// farthest in front of a live triangle, removes what it sees and closes the
// hole with triangles to it. The cached scan keeps every unused point's
// largest distance over the live triangles; the selection then compares the
// same values the literal scan of all pairs compares.
class HullGrower {
 public:
  HullGrower(const std::vector<Vec3>& points, float tolerance, bool literalScan)
      : mPoints(points),
        mTolerance(tolerance),
        mMinNormalLength(0.001f * (tolerance * tolerance)),
        mOnPlane(OnPlaneSlack(points)),
        mLiteralScan(literalScan),
        mUsed(points.size(), 0) {
    mTris.reserve(256);
  }

  // The four start triangles, turned to face away from their centroid.
  // False when one of them is too thin.
  bool Start(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t corners[4][3] = {{a, b, c}, {a, d, b}, {b, d, c}, {c, d, a}};
    for (const auto& t : corners) {
      Tri tri{t[0], t[1], t[2], {}, false};
      if (!TrianglePlane(mPoints[t[0]], mPoints[t[1]], mPoints[t[2]], mMinNormalLength, tri.plane)) return false;
      mTris.push_back(tri);
    }
    mCentroid = (((mPoints[a] + mPoints[b]) + mPoints[c]) + mPoints[d]) * 0.25f;
    for (Tri& t : mTris)
      if (t.plane.SignedDistance(mCentroid) > 0.0f) {
        std::swap(t.b, t.c);
        t.plane.mNormal = -t.plane.mNormal;
        t.plane.mConstant = -t.plane.mConstant;
      }
    mUsed[a] = mUsed[b] = mUsed[c] = mUsed[d] = 1;
    if (!mLiteralScan) {
      mBest.assign(mPoints.size(), -INFINITY);
      mBestTri.assign(mPoints.size(), kNone);
      mAsleep.assign(mPoints.size(), 0);
      LayOutPlanes();
      for (uint32_t i = 0; i < mPoints.size(); ++i) {
        if (mUsed[i]) continue;
        RaiseOver(i, 0);
        if (!(mBest[i] > mTolerance)) Sleep(i);
      }
    }
    return true;
  }

  // Runs the growth loop; false when the hull collapsed.
  bool Grow(uint32_t maxVertices) {
    const uint32_t budget = 8u * maxVertices;  // wraps as the 32-bit product does
    const uint64_t steps = uint64_t(mPoints.size()) + 1024;
    for (uint64_t step = 0; step < steps; ++step) {
      const uint32_t p = mLiteralScan ? SelectLiteral() : SelectCached();
      if (p == kNone) break;
      mUsed[p] = 1;
      if (mTris.size() > budget) {
        mLeftOut = p;
        break;
      }
      AddPoint(p);
      if (mTris.size() <= 3) return false;
    }
    return true;
  }

  // Every point the growth took lies behind every triangle, up to the
  // tolerance and rounding far inside a thousandth of the cloud's size (the
  // point the budget stopped at excepted). Grown with a tolerance far below
  // the rounding of the coordinates' size, the in-front tests are noise and
  // the surface can fold over itself or lose a corner it took.
  bool HoldsItsPoints() const {
    float extent = 0.0f;
    for (uint32_t i = 0; i < mPoints.size(); ++i)
      if (mUsed[i]) extent = FMax(extent, mPoints[i].Abs().ReduceMax());
    const float slack = FMax(mTolerance, 0.0f) + 2e-7f + 1e-3f * extent;
    for (uint32_t i = 0; i < mPoints.size(); ++i) {
      if (!mUsed[i] || i == mLeftOut) continue;
      for (const Tri& t : mTris)
        if (!t.removed && Distance(t, i) > slack) return false;
    }
    return true;
  }

  std::vector<detail::HullTriangle> LiveTriangles() const {
    std::vector<detail::HullTriangle> out;
    out.reserve(mTris.size());
    for (const Tri& t : mTris)
      if (!t.removed) out.push_back({t.a, t.b, t.c, t.plane});
    return out;
  }

 private:
  float Distance(const Tri& t, uint32_t p) const { return t.plane.SignedDistance(mPoints[p]); }

  uint32_t SelectLiteral() const {
    float best = mTolerance;
    uint32_t chosen = kNone;
    for (uint32_t i = 0; i < mPoints.size(); ++i) {
      if (mUsed[i]) continue;
      for (const Tri& t : mTris) {
        if (t.removed) continue;
        const float d = Distance(t, i);
        if (d > best) {
          best = d;
          chosen = i;
        }
      }
    }
    return chosen;
  }

  // The literal scan's choice: the largest distance, of equals the lowest
  // index (the scan goes by index and takes only a strictly larger one).
  uint32_t SelectCached() const {
    float best = mTolerance;
    uint32_t chosen = kNone;
    if (mBlockOf.empty()) {  // before the blocks the awake points are not listed
      for (uint32_t i = 0; i < mPoints.size(); ++i)
        if (!mUsed[i] && !mAsleep[i] && mBest[i] > best) {
          best = mBest[i];
          chosen = i;
        }
      return chosen;
    }
    for (const uint32_t i : mAwake) {
      const float v = mBest[i];
      if (mUsed[i]) continue;  // taken by a step that saw no triangle go
      if (v > best || (v == best && chosen != kNone && i < chosen)) {
        best = v;
        chosen = i;
      }
    }
    return chosen;
  }

  // Point i measured afresh over all live triangles.
  void Remeasure(uint32_t i) {
    mBest[i] = -INFINITY;
    mBestTri[i] = kNone;
    RaiseOver(i, 0);
  }

  // The live triangles' planes laid out per component, four to a step, a
  // removed triangle's constant (and the padding's) -inf so that it is
  // never in front of anything.
  void LayOutPlanes() {
    const size_t n = (mTris.size() + 3) & ~size_t(3);
    mNx.resize(n);
    mNy.resize(n);
    mNz.resize(n);
    mD.resize(n);
    for (size_t t = 0; t < n; ++t) {
      const bool live = t < mTris.size() && !mTris[t].removed;
      const QorPlane& plane = live ? mTris[t].plane : QorPlane();
      mNx[t] = plane.mNormal.x;
      mNy[t] = plane.mNormal.y;
      mNz[t] = plane.mNormal.z;
      mD[t] = live ? plane.mConstant : -INFINITY;
    }
  }

  // Point i's largest distance, raised by the live triangles from `first` on;
  // each distance is the one Distance gives, so their largest is too (which
  // of equal ones names the best triangle does not matter). A few new
  // triangles are met one by one, in line; more, four at a time.
  void RaiseOver(uint32_t i, size_t first) {
    if (mTris.size() - first >= 8) return RaiseOverWide(i, first);
    const Vec3& p = mPoints[i];
    float best = mBest[i];
    uint32_t bestTri = mBestTri[i];
    for (size_t t = first; t < mTris.size(); ++t) RaiseOne(p, t, best, bestTri);
    mBest[i] = best;
    mBestTri[i] = bestTri;
  }

  [[gnu::noinline]] void RaiseOverWide(uint32_t i, size_t first) {
    const Vec3& p = mPoints[i];
    float best = mBest[i];
    uint32_t bestTri = mBestTri[i];
    size_t t = first;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 px = _mm_set1_ps(p.x), py = _mm_set1_ps(p.y), pz = _mm_set1_ps(p.z);
    for (; t < ((first + 3) & ~size_t(3)) && t < mTris.size(); ++t) RaiseOne(p, t, best, bestTri);
    const size_t blocks = mD.size();
    __m128 most = _mm_set1_ps(-INFINITY);
    __m128i at = _mm_set1_epi32(-1);
    for (; t + 4 <= blocks; t += 4) {
      const __m128 d = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(&mNx[t]), px), _mm_mul_ps(_mm_loadu_ps(&mNy[t]), py)),
                                             _mm_mul_ps(_mm_loadu_ps(&mNz[t]), pz)),
                                  _mm_loadu_ps(&mD[t]));
      const __m128 more = _mm_cmpgt_ps(d, most);
      most = _mm_max_ps(d, most);
      at = _mm_or_si128(_mm_and_si128(_mm_castps_si128(more), _mm_add_epi32(_mm_set1_epi32(int32_t(t)), _mm_setr_epi32(0, 1, 2, 3))),
                        _mm_andnot_si128(_mm_castps_si128(more), at));
    }
    alignas(16) float lane[4];
    alignas(16) int32_t laneAt[4];
    _mm_store_ps(lane, most);
    _mm_store_si128(reinterpret_cast<__m128i*>(laneAt), at);
    for (int k = 0; k < 4; ++k)
      if (lane[k] > best) {
        best = lane[k];
        bestTri = uint32_t(laneAt[k]);
      }
#endif
    for (; t < mTris.size(); ++t) RaiseOne(p, t, best, bestTri);
    mBest[i] = best;
    mBestTri[i] = bestTri;
  }

  void RaiseOne(const Vec3& p, size_t t, float& best, uint32_t& bestTri) const {
    if (mTris[t].removed) return;
    const float d = mTris[t].plane.SignedDistance(p);
    if (d > best) {
      best = d;
      bestTri = uint32_t(t);
    }
  }

  void AddPoint(uint32_t p) {
    mHorizon.clear();
    bool removedAny = false;
    for (Tri& t : mTris) {
      if (t.removed || !(Distance(t, p) > 1e-7f)) continue;
      t.removed = true;
      removedAny = true;
      detail::AddOrCancelEdge(mHorizon, t.a, t.b);
      detail::AddOrCancelEdge(mHorizon, t.b, t.c);
      detail::AddOrCancelEdge(mHorizon, t.c, t.a);
    }
    if (!removedAny) return;
    WidenOverCoplanarNeighbours(p);

    const bool rebuild = !mHorizon.empty();
    size_t firstNew = mTris.size();
    if (rebuild) {
      mOld.swap(mTris);
      mTris.clear();
      mTris.reserve(mOld.size());
      mRemap.assign(mOld.size(), kNone);
      for (size_t i = 0; i < mOld.size(); ++i)
        if (!mOld[i].removed) {
          mRemap[i] = uint32_t(mTris.size());
          mTris.push_back(mOld[i]);
        }
      firstNew = mTris.size();
      for (const detail::HullEdge& e : mHorizon) {
        Tri t{e.start, e.end, p, {}, false};
        if (!TrianglePlane(mPoints[e.start], mPoints[e.end], mPoints[p], mMinNormalLength, t.plane)) continue;
        if (t.plane.SignedDistance(mCentroid) > 0.0f) {
          t.b = p;
          t.c = e.end;
          t.plane.mNormal = -t.plane.mNormal;
          t.plane.mConstant = -t.plane.mConstant;
        }
        mTris.push_back(t);
      }
    }
    if (!mLiteralScan) {
      LayOutPlanes();
      UpdateCache(rebuild ? mOld : mTris, rebuild, firstNew);
    }
  }

  // A horizon triangle (start, end, p) faces the inside only when p lies on
  // the plane of the live triangle beyond that edge, over it, and so was not
  // counted as seen: turning the new triangle over would put a second copy
  // over that triangle and leave the surface open. The triangle beyond goes
  // too, and the horizon runs around it instead, until every new triangle
  // faces outwards. (In general position nothing needs turning and nothing
  // changes.) Only a triangle that p lies on, within the rounding of the
  // cloud's coordinates, goes: a new triangle turned by rounding alone (a
  // sliver) must not eat its way through the hull.
  void WidenOverCoplanarNeighbours(uint32_t p) {
    for (size_t h = 0; h < mHorizon.size();) {
      const detail::HullEdge e = mHorizon[h];
      QorPlane plane;
      size_t beyond = kNone;
      if (TrianglePlane(mPoints[e.start], mPoints[e.end], mPoints[p], mMinNormalLength, plane) &&
          plane.SignedDistance(mCentroid) > 0.0f) {
        beyond = LiveTriangleWithEdge(e.end, e.start);
        if (beyond != kNone && !(Distance(mTris[beyond], p) >= -mOnPlane)) beyond = kNone;
      }
      if (beyond == kNone) {
        ++h;
        continue;
      }
      // Entries before the first one these edges change keep their verdict:
      // it depends only on the edge.
      Tri& t = mTris[beyond];
      t.removed = true;
      h = std::min({h, detail::AddOrCancelEdge(mHorizon, t.a, t.b), detail::AddOrCancelEdge(mHorizon, t.b, t.c),
                    detail::AddOrCancelEdge(mHorizon, t.c, t.a)});
    }
  }

  size_t LiveTriangleWithEdge(uint32_t start, uint32_t end) const {
    for (size_t i = 0; i < mTris.size(); ++i) {
      const Tri& t = mTris[i];
      if (!t.removed && ((t.a == start && t.b == end) || (t.b == start && t.c == end) || (t.c == start && t.a == end)))
        return i;
    }
    return kNone;
  }

  // After a step: an awake point whose best triangle went is measured again
  // over all live triangles; every other unused point meets the new
  // triangles, an awake one keeping the largest distance, a sleeping one
  // waking (measured over all live triangles) when it is more than the
  // tolerance in front. A whole block of points is passed over for a new
  // triangle when no point in its box can be more than the tolerance in
  // front of its plane, bounded with the rounding of the distance's own
  // arithmetic: no awake point's best can be raised there (it is more than
  // the tolerance), and no sleeping point wakes. An awake point whose best
  // is then at most the tolerance goes to sleep.
  void UpdateCache(const std::vector<Tri>& before, bool rebuilt, size_t firstNew) {
    // The blocks pay for themselves once the growth has gone a few steps; a
    // hull of few corners is done before, point by point in one pass.
    if (mBlockOf.empty() && ++mSteps >= kStepsBeforeBlocks) {
      MakeBlocks();
      mAwake.clear();
      for (uint32_t i = 0; i < mPoints.size(); ++i)
        if (!mUsed[i] && !mAsleep[i]) mAwake.push_back(i);
    }
    if (mBlockOf.empty()) {
      for (uint32_t i = 0; i < mPoints.size(); ++i) {
        if (mUsed[i]) continue;
        if (!mAsleep[i]) {
          const uint32_t bestTri = mBestTri[i];
          if (bestTri != kNone && before[bestTri].removed) {
            Remeasure(i);
          } else {
            if (rebuilt && bestTri != kNone) mBestTri[i] = mRemap[bestTri];
            RaiseOver(i, firstNew);
          }
        } else {
          for (size_t t = firstNew; t < mTris.size() && mAsleep[i]; ++t)
            if (Distance(mTris[t], i) > mTolerance) {
              mAsleep[i] = 0;
              Remeasure(i);
            }
          if (mAsleep[i]) continue;
        }
        if (!(mBest[i] > mTolerance)) Sleep(i);
      }
      return;
    }

    for (const uint32_t i : mAwake) {
      if (mUsed[i]) continue;
      const uint32_t bestTri = mBestTri[i];
      if (bestTri != kNone && before[bestTri].removed)
        Remeasure(i);
      else if (rebuilt && bestTri != kNone)
        mBestTri[i] = mRemap[bestTri];
    }
    // An unused point meets a new triangle.
    const auto meet = [&](uint32_t i, float dist, size_t t) {
      if (!mAsleep[i]) {
        if (dist > mBest[i]) {
          mBest[i] = dist;
          mBestTri[i] = uint32_t(t);
        }
      } else if (dist > mTolerance) {
        Wake(i);
      }
    };
    // A whole block of points is passed over for a new triangle when no
    // point in its box can be more than the tolerance in front of its plane.
    const float* bx = mBlockX.data();
    const float* by = mBlockY.data();
    const float* bz = mBlockZ.data();
    for (size_t t = firstNew; t < mTris.size(); ++t) {
      const QorPlane& plane = mTris[t].plane;
      const WideSide side(plane);
      for (size_t g = 0; g < mGroupUnused.size(); ++g) {
        if (mGroupUnused[g] == 0 || !side.MayReach(mGroupBox[g], mTolerance)) continue;
        const size_t lastBlock = std::min(mBlockUnused.size(), (g + 1) * kGroup);
        for (size_t b = g * kGroup; b < lastBlock; ++b) {
          if (mBlockUnused[b] == 0 || !side.MayReach(mBlockBox[b], mTolerance)) continue;
          const size_t end = std::min(mBlockOrder.size(), (b + 1) * kBlock);
          for (size_t k = b * kBlock; k < end; ++k) {
            const uint32_t i = mBlockOrder[k];
            if (mUsed[i]) continue;
            meet(i, ((plane.mNormal.x * bx[k] + plane.mNormal.y * by[k]) + plane.mNormal.z * bz[k]) + plane.mConstant, t);
          }
        }
      }
    }

    size_t kept = 0;
    for (const uint32_t i : mAwake) {
      if (mUsed[i]) {
        Leave(i);
        continue;
      }
      if (mBest[i] > mTolerance)
        mAwake[kept++] = i;
      else
        Sleep(i);
    }
    mAwake.resize(kept);
  }

  // The unused points in blocks of kBlock that lie close together (in the
  // order of their cells in a 16^3 grid over the cloud), each block with its
  // box and its number of unused points, blocks gathered in groups of
  // kGroup with boxes of their own, and the blocks' coordinates laid out
  // per axis.
  void MakeBlocks() {
    const uint32_t n = uint32_t(mPoints.size());
    // Any box around the points serves: it only spreads them over the grid.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (const Vec3& p : mPoints)
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
    float scale[3];
    for (int a = 0; a < 3; ++a) scale[a] = hi[a] > lo[a] ? 16.0f / (hi[a] - lo[a]) : 0.0f;
    const auto cell = [&](float v, int a) {
      const float f = (v - lo[a]) * scale[a];
      return f >= 15.0f ? 15u : f > 0.0f ? uint32_t(f) : 0u;  // also NaN (from infinite extents) to 0
    };
    std::vector<uint32_t> code(n), at(4097, 0);
    for (uint32_t i = 0; i < n; ++i) {
      if (mUsed[i]) continue;
      const Vec3& p = mPoints[i];
      code[i] = (cell(p.x, 0) * 16 + cell(p.y, 1)) * 16 + cell(p.z, 2);
      ++at[code[i] + 1];
    }
    for (int c = 0; c < 4096; ++c) at[c + 1] += at[c];
    std::vector<uint32_t> order(at[4096]);
    for (uint32_t i = 0; i < n; ++i)
      if (!mUsed[i]) order[at[code[i]]++] = i;
    mBlockOrder.resize(order.size());
    mBlockX.resize(order.size());
    mBlockY.resize(order.size());
    mBlockZ.resize(order.size());
    mBlockOf.assign(n, kNone);
    const size_t blocks = (order.size() + kBlock - 1) / kBlock;
    mBlockBox.assign(blocks, BlockBox());
    mBlockUnused.assign(blocks, 0);
    mGroupBox.assign((blocks + kGroup - 1) / kGroup, BlockBox());
    mGroupUnused.assign(mGroupBox.size(), 0);
    for (size_t k = 0; k < order.size(); ++k) {
      const uint32_t i = order[k];
      const Vec3& p = mPoints[i];
      mBlockOrder[k] = i;
      mBlockX[k] = p.x;
      mBlockY[k] = p.y;
      mBlockZ[k] = p.z;
      mBlockOf[i] = uint32_t(k / kBlock);
      mBlockBox[k / kBlock].Grow(p);
      ++mBlockUnused[k / kBlock];
      ++mGroupUnused[k / (kBlock * kGroup)];
    }
    for (size_t b = 0; b < blocks; ++b) {
      mBlockBox[b].Finish();
      mGroupBox[b / kGroup].Take(mBlockBox[b]);
    }
    for (BlockBox& box : mGroupBox) box.Finish();
  }

  void Sleep(uint32_t i) { mAsleep[i] = 1; }

  void Wake(uint32_t i) {
    mAsleep[i] = 0;
    Remeasure(i);
    mAwake.push_back(i);
  }

  // A point the growth took leaves its block (if it was taken after the
  // blocks were made).
  void Leave(uint32_t i) {
    if (mBlockOf.empty() || mBlockOf[i] == kNone) return;
    --mBlockUnused[mBlockOf[i]];
    --mGroupUnused[mBlockOf[i] / kGroup];
  }

  static constexpr uint32_t kStepsBeforeBlocks = 8;
  static constexpr size_t kBlock = 16;  // points
  static constexpr size_t kGroup = 8;   // blocks
  struct BlockBox {
    double lo[3] = {INFINITY, INFINITY, INFINITY};
    double hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    double reach[3] = {0, 0, 0};  // the largest magnitude per axis
    void Grow(const Vec3& p) {
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], double(p[a]));
        hi[a] = std::max(hi[a], double(p[a]));
      }
    }
    void Take(const BlockBox& b) {
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], b.lo[a]);
        hi[a] = std::max(hi[a], b.hi[a]);
      }
    }
    void Finish() {
      for (int a = 0; a < 3; ++a) reach[a] = std::max(std::fabs(lo[a]), std::fabs(hi[a]));
    }
  };
  // A triangle's plane in double, to bound its float distances over a box.
  struct WideSide {
    double n[3], d, an[3], ad;
    explicit WideSide(const QorPlane& plane)
        : n{plane.mNormal.x, plane.mNormal.y, plane.mNormal.z},
          d(plane.mConstant),
          an{std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])},
          ad(std::fabs(d)) {}
    // False when no point of the box can be more than tol in front: the
    // float sum of three products and the constant differs from the exact
    // one by less than 4 units of 2^-24 of the sum of their magnitudes, and
    // by a few of the smallest subnormals where they underflow. Where the
    // float sums could overflow nothing is bounded.
    bool MayReach(const BlockBox& box, float tol) const {
      const double most = ((d + n[0] * (n[0] >= 0 ? box.hi[0] : box.lo[0])) + n[1] * (n[1] >= 0 ? box.hi[1] : box.lo[1])) +
                          n[2] * (n[2] >= 0 ? box.hi[2] : box.lo[2]);
      const double size = ((ad + an[0] * box.reach[0]) + an[1] * box.reach[1]) + an[2] * box.reach[2];
      if (!(size < 1e37)) return true;
      return most + 1e-6 * size + 1e-37 > double(tol);
    }
  };

  const std::vector<Vec3>& mPoints;
  const float mTolerance;
  const float mMinNormalLength;
  const float mOnPlane;  // how far off a plane rounding can put a point of the cloud
  const bool mLiteralScan;
  std::vector<uint8_t> mUsed;
  std::vector<Tri> mTris;
  std::vector<Tri> mOld;
  std::vector<uint32_t> mRemap;
  std::vector<detail::HullEdge> mHorizon;
  // The cached scan: every awake point's largest distance over the live
  // triangles (more than the tolerance) and a triangle giving it; a
  // sleeping point's is at most the tolerance and not kept.
  std::vector<float> mBest;
  std::vector<uint32_t> mBestTri;
  std::vector<float> mNx, mNy, mNz, mD;  // LayOutPlanes
  std::vector<uint32_t> mAwake;
  std::vector<uint8_t> mAsleep;
  uint32_t mSteps = 0;                    // of the growth, until the blocks are made
  std::vector<uint32_t> mBlockOrder, mBlockOf;  // MakeBlocks
  std::vector<float> mBlockX, mBlockY, mBlockZ;
  std::vector<BlockBox> mBlockBox, mGroupBox;
  std::vector<uint32_t> mBlockUnused, mGroupUnused;
  Vec3 mCentroid;
  uint32_t mLeftOut = kNone;
};

// A point of the flat path in plane coordinates.
struct P2 {
  float u, v;
  uint32_t index;
};

// (a - o) x (p - o) in double, from float differences.
double Turn(const P2& o, const P2& a, const P2& p) {
  return double(a.u - o.u) * double(p.v - o.v) - double(a.v - o.v) * double(p.u - o.u);
}

// The cloud lies within the tolerance of the plane through `origin` with
// normal n: its two-dimensional hull, as two opposite faces.
Result<ConvexHullResult> BuildFlat(const std::vector<Vec3>& points, const Vec3& origin, const Vec3& n) {
  // Orthonormal basis of the plane, branch-free (Duff et al. 2017).
  Vec3 b1(1, 0, 0), b2(0, 1, 0);
  if (n != Vec3()) {
    const float sign = n.z >= 0.0f ? 1.0f : -1.0f;
    const float a = -1.0f / (sign + n.z);
    const float b = (n.x * n.y) * a;
    b1 = Vec3(1.0f + (sign * (n.x * n.x)) * a, sign * b, -sign * n.x);
    b2 = Vec3(b, sign + (n.y * n.y) * a, -n.y);
  }

  std::vector<P2> records;
  records.reserve(points.size());
  for (uint32_t i = 0; i < points.size(); ++i) {
    const Vec3 rel = points[i] - origin;
    const P2 r{rel.Dot(b1), rel.Dot(b2), i};
    // Coordinates so large that the plane coordinates overflow have no
    // meaningful hull (and no order to sort by).
    if (!std::isfinite(r.u) || !std::isfinite(r.v)) return detail::HullFailure(EError::DegenerateGeometry);
    records.push_back(r);
  }
  std::stable_sort(records.begin(), records.end(),
                   [](const P2& x, const P2& y) { return x.u < y.u || (x.u == y.u && x.v < y.v); });

  // Monotone chain: the lower chain, then the upper one back to the start.
  std::vector<P2> chain(2 * records.size());
  size_t k = 0;
  for (const P2& r : records) {
    while (k >= 2 && Turn(chain[k - 2], chain[k - 1], r) <= 0.0) --k;
    chain[k++] = r;
  }
  const size_t lowerEnd = k + 1;
  for (size_t i = records.size() - 1; i-- > 0;) {
    while (k >= lowerEnd && Turn(chain[k - 2], chain[k - 1], records[i]) <= 0.0) --k;
    chain[k++] = records[i];
  }
  if (k < 4) return detail::HullFailure(EError::DegenerateGeometry, kFlatWithoutArea);
  const size_t m = k - 1;
  if (m > 0xFFFF) return detail::HullFailure(EError::TooManyPoints);

  ConvexHullResult hull;
  hull.mPoints.reserve(m);
  for (size_t i = 0; i < m; ++i) hull.mPoints.push_back(points[chain[i].index]);
  hull.mIndices.reserve(2 * m);
  for (size_t i = 0; i < m; ++i) hull.mIndices.push_back(uint16_t(i));
  for (size_t i = m; i-- > 0;) hull.mIndices.push_back(uint16_t(i));

  const Vec3& p0 = hull.mPoints[0];
  const Vec3 normal = NormalizedOrZero((hull.mPoints[1] - p0).Cross(hull.mPoints[2] - p0));
  hull.mFaces.push_back({0, uint16_t(m), {normal, -normal.Dot(p0)}});
  hull.mFaces.push_back({uint32_t(m), uint16_t(m), {-normal, normal.Dot(p0)}});
  hull.mPointsLeftInside = 0;
  hull.mFlat = true;
  if (!detail::FinishCentroidAndCheckPlanes(hull)) return detail::HullFailure(EError::DegenerateGeometry);

  Result<ConvexHullResult> r;
  r.Set(std::move(hull));
  return r;
}

}  // namespace

Result<ConvexHullResult> detail::BuildHull(std::span<const Vec3> input, float tolerance, uint32_t maxVertices,
                                           const HullBuildOptions& options) {
  // Counted before copying, so a huge cloud is refused without the copy.
  size_t finite = 0;
  for (const Vec3& p : input) finite += p.IsFinite() ? 1 : 0;
  if (finite < 4) return detail::HullFailure(EError::DegenerateGeometry, kFewValidPoints);
  if (finite > ConvexHullBuilder::kMaxInputPoints) return detail::HullFailure(EError::TooManyPoints, kTooManyPoints);

  std::vector<Vec3> points;
  points.reserve(finite);
  for (const Vec3& p : input)
    if (p.IsFinite()) points.push_back(Vec3(p.x, p.y, p.z));
  const float weldDistance = 0.1f * tolerance;
  if (options.literalWeld)
    WeldPointsLiteral(points, weldDistance);
  else
    ConvexHullBuilder::WeldPoints(points, weldDistance);
  if (points.size() < 4) return detail::HullFailure(EError::DegenerateGeometry, kFewWeldedPoints);
  const uint32_t count = uint32_t(points.size());
  const float toleranceSq = tolerance * tolerance;

  // The farthest pair among the extremes along x, y and z.
  uint32_t smallest[3] = {0, 0, 0}, largest[3] = {0, 0, 0};
  for (int axis = 0; axis < 3; ++axis) {
    float lo = 1e30f, hi = -1e30f;
    for (uint32_t i = 0; i < count; ++i) {
      const float v = points[i][axis];
      if (v < lo) {
        lo = v;
        smallest[axis] = i;
      }
      if (v > hi) {
        hi = v;
        largest[axis] = i;
      }
    }
  }
  uint32_t ia = 0, ib = 0;
  float spanSq = -1e30f;
  for (int axis = 0; axis < 3; ++axis) {
    const float d = (points[largest[axis]] - points[smallest[axis]]).LengthSq();
    if (d > spanSq) {
      spanSq = d;
      ia = smallest[axis];
      ib = largest[axis];
    }
  }
  if (spanSq < toleranceSq) return detail::HullFailure(EError::DegenerateGeometry, kAllIdentical);
  const Vec3 a = points[ia];

  // The point farthest from the line through A and B.
  const Vec3 direction = NormalizedOrZero(points[ib] - a);
  uint32_t ic = 0;
  float lineSq = -1.0f;
  for (uint32_t i = 0; i < count; ++i) {
    const Vec3 rel = points[i] - a;
    const float d = (rel - direction * rel.Dot(direction)).LengthSq();
    if (d > lineSq) {
      lineSq = d;
      ic = i;
    }
  }
  if (toleranceSq > lineSq) return detail::HullFailure(EError::DegenerateGeometry, kAllCollinear);

  // The point farthest from the plane through A, B and C.
  const Vec3 normal = NormalizedOrZero((points[ib] - a).Cross(points[ic] - a));
  uint32_t id = 0;
  float s = 0.0f, farthest = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    const float d = (points[i] - a).Dot(normal);
    if (std::fabs(d) > farthest) {
      farthest = std::fabs(d);
      s = d;
      id = i;
    }
  }
  if (tolerance > std::fabs(s)) return BuildFlat(points, a, normal);

  if (s > 0.0f) std::swap(ib, ic);  // D then lies behind the plane of A, B, C
  HullGrower grower(points, tolerance, options.literalScan);
  if (!grower.Start(ia, ib, ic, id)) return detail::HullFailure(EError::DegenerateGeometry, kNoStartSimplex);
  if (!grower.Grow(maxVertices)) return detail::HullFailure(EError::DegenerateGeometry, kHullCollapsed);
  if (!grower.HoldsItsPoints()) return detail::HullFailure(EError::DegenerateGeometry);
  const std::vector<HullTriangle> triangles = grower.LiveTriangles();
  return AssembleSolidHull(points, triangles, tolerance);
}

Result<ConvexHullResult> ConvexHullBuilder::Build(std::span<const Vec3> points, float tolerance, uint32_t maxVertices) {
  return detail::BuildHull(points, tolerance, maxVertices, detail::HullBuildOptions());
}

}  // namespace Qorvik
