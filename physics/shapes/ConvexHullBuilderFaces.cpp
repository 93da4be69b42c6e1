// From a finished triangle list to faces: coplanar triangles are merged,
// each merged plane's boundary is chained into loops, and the corners are
// numbered by first use. Also the closedness check and the convex-radius
// shrink, which both read faces.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "physics/shapes/ConvexHullBuilderInternal.h"

namespace Qorvik {

namespace {

constexpr const char* kTooFewFaces = "Hull hat zu wenige Flaechen";


// Numbers corners by first use and appends faces.
class FaceWriter {
 public:
  FaceWriter(std::span<const Vec3> welded, ConvexHullResult& hull) : mWelded(welded), mHull(hull), mCorner(welded.size(), kUnset) {}

  // False when the hull or the face would need more than 65535 corners.
  bool AddFace(const std::vector<uint32_t>& loop, const QorPlane& plane) {
    if (loop.size() > 0xFFFF) return false;
    mHull.mFaces.push_back({uint32_t(mHull.mIndices.size()), uint16_t(loop.size()), plane});
    for (const uint32_t p : loop) {
      if (mCorner[p] == kUnset) {
        if (mHull.mPoints.size() > 0xFFFF) return false;
        mCorner[p] = uint32_t(mHull.mPoints.size());
        mHull.mPoints.push_back(mWelded[p]);
      }
      mHull.mIndices.push_back(uint16_t(mCorner[p]));
    }
    return true;
  }

 private:
  static constexpr uint32_t kUnset = 0xFFFFFFFFu;
  std::span<const Vec3> mWelded;
  ConvexHullResult& mHull;
  std::vector<uint32_t> mCorner;
};

constexpr uint32_t kNotOnLoop = 0xFFFFFFFFu;

// Writes a chained boundary loop as faces, each a loop that passes every
// corner once. A merged plane's triangles can meet at a corner alone (two
// groups of nearly coplanar triangles on either side of one that is not),
// and the chain then runs through that corner twice: the part between the
// two visits is a face of its own, cut off where the chain returns, and the
// rest goes on. A loop without such a corner is written as it is. Each part
// keeps the loop's edges in their order, so every edge still meets its
// reverse. Loops of fewer than 3 corners are left out. `onLoop` is all
// kNotOnLoop on entry and on return. False when a face would need more than
// 65535 corners.
bool AddSimpleFaces(FaceWriter& writer, const std::vector<uint32_t>& loop, const QorPlane& plane,
                    std::vector<uint32_t>& onLoop) {
  std::vector<uint32_t> open;  // the chain so far, no corner twice
  open.reserve(loop.size());
  bool ok = true;
  for (const uint32_t corner : loop) {
    const uint32_t at = onLoop[corner];
    if (at == kNotOnLoop) {
      onLoop[corner] = uint32_t(open.size());
      open.push_back(corner);
      continue;
    }
    // Back at a corner of the chain: from there on is a face.
    const std::vector<uint32_t> part(open.begin() + at, open.end());
    for (size_t k = at + 1; k < open.size(); ++k) onLoop[open[k]] = kNotOnLoop;
    open.resize(at + 1);
    if (ok && part.size() >= 3) ok = writer.AddFace(part, plane);
  }
  for (const uint32_t corner : open) onLoop[corner] = kNotOnLoop;
  if (ok && open.size() >= 3) ok = writer.AddFace(open, plane);
  return ok;
}

}  // namespace

size_t detail::AddOrCancelEdge(std::vector<HullEdge>& edges, uint32_t start, uint32_t end) {
  for (size_t i = 0; i < edges.size(); ++i)
    if (edges[i].start == end && edges[i].end == start) {
      edges[i] = edges.back();
      edges.pop_back();
      return i;
    }
  edges.push_back({start, end});
  return edges.size() - 1;
}

Result<ConvexHullResult> detail::HullFailure(EError code, const char* message) {
  Result<ConvexHullResult> r;
  r.SetError(code, message);
  return r;
}

bool detail::FinishCentroidAndCheckPlanes(ConvexHullResult& hull) {
  Vec3 sum;
  for (const Vec3& c : hull.mPoints) sum += c;
  hull.mCentroid = sum / float(hull.mPoints.size());
  for (const ConvexHullResult::Face& f : hull.mFaces)
    if (!(std::fabs(f.mPlane.mNormal.LengthSq() - 1.0f) <= 1e-5f) || !std::isfinite(f.mPlane.mConstant)) return false;
  return hull.mCentroid.IsFinite();
}

Result<ConvexHullResult> detail::AssembleSolidHull(std::span<const Vec3> welded, std::span<const HullTriangle> triangles,
                                                   float tolerance) {
  // A triangle joins the first merged plane close enough in normal and
  // constant; the plane keeps its first triangle's normal and constant.
  std::vector<QorPlane> planes;
  std::vector<uint32_t> planeOf(triangles.size());
  for (size_t t = 0; t < triangles.size(); ++t) {
    const QorPlane& own = triangles[t].plane;
    size_t p = 0;
    while (p < planes.size() && !(planes[p].mNormal.Dot(own.mNormal) > 0.9999f &&
                                  std::fabs(planes[p].mConstant - own.mConstant) < tolerance))
      ++p;
    if (p == planes.size()) planes.push_back(own);
    planeOf[t] = uint32_t(p);
  }
  // Each plane's triangles in list order.
  std::vector<uint32_t> firstOfPlane(planes.size() + 1, 0);
  for (const uint32_t p : planeOf) ++firstOfPlane[p + 1];
  for (size_t p = 0; p < planes.size(); ++p) firstOfPlane[p + 1] += firstOfPlane[p];
  std::vector<uint32_t> byPlane(triangles.size());
  {
    std::vector<uint32_t> fill(firstOfPlane.begin(), firstOfPlane.end() - 1);
    for (size_t t = 0; t < triangles.size(); ++t) byPlane[fill[planeOf[t]]++] = uint32_t(t);
  }

  ConvexHullResult hull;
  FaceWriter writer(welded, hull);
  std::vector<HullEdge> edges;
  std::vector<uint8_t> edgeUsed;
  std::vector<uint32_t> loop;
  std::vector<uint32_t> onLoop(welded.size(), kNotOnLoop);
  for (size_t p = 0; p < planes.size(); ++p) {
    edges.clear();
    for (uint32_t k = firstOfPlane[p]; k < firstOfPlane[p + 1]; ++k) {
      const HullTriangle& t = triangles[byPlane[k]];
      AddOrCancelEdge(edges, t.a, t.b);
      AddOrCancelEdge(edges, t.b, t.c);
      AddOrCancelEdge(edges, t.c, t.a);
    }
    if (edges.size() < 3) continue;
    // Every loop of the boundary is a face: a plane whose triangles fall
    // into separate groups has one loop per group.
    edgeUsed.assign(edges.size(), 0);
    size_t start = 0;
    for (;;) {
      while (start < edges.size() && edgeUsed[start]) ++start;
      if (start == edges.size()) break;
      loop.clear();
      const uint32_t first = edges[start].start;
      uint32_t current = edges[start].end;
      edgeUsed[start] = 1;
      loop.push_back(first);
      for (size_t step = 1; current != first && step < edges.size() + 2; ++step) {
        size_t j = 0;
        while (j < edges.size() && (edgeUsed[j] || edges[j].start != current)) ++j;
        if (j == edges.size()) break;
        loop.push_back(current);
        current = edges[j].end;
        edgeUsed[j] = 1;
      }
      if (!AddSimpleFaces(writer, loop, planes[p], onLoop)) return HullFailure(EError::TooManyPoints);
    }
  }

  if (hull.mFaces.size() < 4 || hull.mPoints.size() < 4) return HullFailure(EError::DegenerateGeometry, kTooFewFaces);
  // An open surface (a skipped thin triangle, a loop that ended early) has
  // no volume or inertia to speak of.
  if (!IsClosedHull(hull)) return HullFailure(EError::DegenerateGeometry);
  if (!FinishCentroidAndCheckPlanes(hull)) return HullFailure(EError::DegenerateGeometry);
  hull.mPointsLeftInside = uint32_t(welded.size() - hull.mPoints.size());
  hull.mFlat = false;

  Result<ConvexHullResult> r;
  r.Set(std::move(hull));
  return r;
}

bool detail::IsClosedHull(const ConvexHullResult& hull) {
  // (start, end, face) of every face edge, sorted, so each reverse is found
  // by binary search.
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> halfEdges;
  halfEdges.reserve(hull.mIndices.size());
  for (uint32_t f = 0; f < hull.mFaces.size(); ++f) {
    const ConvexHullResult::Face& face = hull.mFaces[f];
    if (uint64_t(face.mFirstIndex) + face.mIndexCount > hull.mIndices.size()) return false;
    for (uint32_t k = 0; k < face.mIndexCount; ++k) {
      const uint32_t a = hull.mIndices[face.mFirstIndex + k];
      const uint32_t b = hull.mIndices[face.mFirstIndex + (k + 1) % face.mIndexCount];
      halfEdges.emplace_back(a, b, f);
    }
  }
  std::sort(halfEdges.begin(), halfEdges.end());
  for (const auto& [a, b, f] : halfEdges) {
    auto it = std::lower_bound(halfEdges.begin(), halfEdges.end(), std::make_tuple(b, a, 0u));
    bool paired = false;
    for (; it != halfEdges.end() && std::get<0>(*it) == b && std::get<1>(*it) == a; ++it)
      if (std::get<2>(*it) != f) {
        paired = true;
        break;
      }
    if (!paired) return false;
  }
  return true;
}

bool ConvexHullBuilder::ShrinkByConvexRadius(const ConvexHullResult& hull, float radius, std::vector<Vec3>& out) {
  out.clear();
  if (radius <= 0.0f || hull.mFlat) return false;

  // The faces of every corner, in face order.
  std::vector<std::vector<uint32_t>> facesOf(hull.mPoints.size());
  for (uint32_t f = 0; f < hull.mFaces.size(); ++f) {
    const ConvexHullResult::Face& face = hull.mFaces[f];
    for (uint32_t k = 0; k < face.mIndexCount; ++k) facesOf[hull.mIndices[face.mFirstIndex + k]].push_back(f);
  }

  out.resize(hull.mPoints.size());
  for (size_t i = 0; i < hull.mPoints.size(); ++i) {
    if (facesOf[i].size() != 3) return false;
    // Rows are the three normals; the right side moves each plane inwards.
    Mat44 m = Mat44::sZero();
    Vec3 rhs;
    for (int row = 0; row < 3; ++row) {
      const QorPlane& plane = hull.mFaces[facesOf[i][row]].mPlane;
      for (int col = 0; col < 3; ++col) m(row, col) = plane.mNormal[col];
      rhs[row] = -(plane.mConstant + radius);
    }
    if (std::fabs(m.GetDeterminant3x3()) < 1e-9f) return false;
    const Vec3 p = m.Inversed3x3().Multiply3x3(rhs);
    if (!p.IsFinite()) return false;
    out[i] = p;
  }
  return true;
}

}  // namespace Qorvik
