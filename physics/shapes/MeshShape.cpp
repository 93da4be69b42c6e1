// The mesh shape's creation: checking and copying the input, the active
// edges, and the four-wide tree over the triangle order.
#include "physics/shapes/MeshShape.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace Qorvik {

namespace {

// One triangle edge, keyed by its two vertex indices, the lower first.
struct EdgeRef {
  uint64_t mKey;
  uint32_t mTriangle;
  uint8_t mEdge;
};

}  // namespace

Result<Ref<Shape>> MeshShape::sCreate(std::span<const Vec3> vertices, std::span<const IndexedTriangle> triangles,
                                      std::span<const Ref<const PhysicsMaterial>> materials) {
  Result<Ref<Shape>> result;
  if (triangles.empty()) {
    result.SetError(EError::DegenerateGeometry, "Mesh ohne Dreiecke");
    return result;
  }
  if (triangles.size() > kMaxTriangles) {
    result.SetError(EError::TooManyPoints, "mehr als 16M Dreiecke");
    return result;
  }
  // Over a million triangles the lists run to hundreds of megabytes: a
  // refused allocation anywhere below releases the half-built shape and
  // reports EError 2.
  try {
    Ref<MeshShape> shape = new MeshShape();
    shape->mMaterials.assign(materials.begin(), materials.end());
    shape->mVertices.reserve(vertices.size());
    for (const Vec3& v : vertices) {
      if (!v.IsFinite()) {
        result.SetError(EError::DegenerateGeometry, "nicht-endlicher Vertex");
        return result;
      }
      shape->mVertices.push_back(Vec3(v.x, v.y, v.z));
    }

    const uint64_t vertexCount = vertices.size();
    shape->mTriangles.reserve(triangles.size());
    for (const IndexedTriangle& t : triangles) {
      if (t.mIdx[0] >= vertexCount || t.mIdx[1] >= vertexCount || t.mIdx[2] >= vertexCount) {
        result.SetError(EError::InvalidArgument, "Dreiecksindex ausserhalb des Bereichs");
        return result;
      }
      if (t.mIdx[0] == t.mIdx[1] || t.mIdx[1] == t.mIdx[2] || t.mIdx[0] == t.mIdx[2]) continue;
      const Vec3& c0 = shape->mVertices[t.mIdx[0]];
      const Vec3 n = (shape->mVertices[t.mIdx[1]] - c0).Cross(shape->mVertices[t.mIdx[2]] - c0);
      if (n.LengthSq() < 1.0e-16f) continue;
      shape->mTriangles.push_back(t);
    }
    if (shape->mTriangles.empty()) {
      result.SetError(EError::DegenerateGeometry, "alle Dreiecke degeneriert");
      return result;
    }

    for (const Vec3& v : shape->mVertices) shape->mLocalBounds.Encapsulate(v);
    shape->ComputeActiveEdges();

    const uint32_t count = uint32_t(shape->mTriangles.size());
    shape->mTriangleOrder.resize(count);
    for (uint32_t i = 0; i < count; ++i) shape->mTriangleOrder[i] = i;
    shape->mNodes.reserve(count / 4 + 4);
    shape->mRoot = count <= kMaxTrianglesPerLeaf ? sLeafID(0, count) : shape->BuildBVH(0, count);
    result.Set(std::move(shape));
  } catch (const std::bad_alloc&) {
    result.SetError(EError::OutOfMemory);
  }
  return result;
}

void MeshShape::ComputeActiveEdges() {
  const uint32_t count = uint32_t(mTriangles.size());
  mActiveEdges.assign(count, 7);

  HookVector<EdgeRef> edges;
  edges.reserve(uint64_t(count) * 3);
  for (uint32_t t = 0; t < count; ++t)
    for (uint8_t e = 0; e < 3; ++e) {
      const uint32_t a = mTriangles[t].mIdx[e], b = mTriangles[t].mIdx[(e + 1) % 3];
      edges.push_back({(uint64_t(std::min(a, b)) << 32) | std::max(a, b), t, e});
    }
  // (key, triangle, edge) is unique, so a plain sort is the stable one.
  std::sort(edges.begin(), edges.end(), [](const EdgeRef& x, const EdgeRef& y) {
    if (x.mKey != y.mKey) return x.mKey < y.mKey;
    if (x.mTriangle != y.mTriangle) return x.mTriangle < y.mTriangle;
    return x.mEdge < y.mEdge;
  });

  auto normal = [&](uint32_t t) { return (Corner(t, 1) - Corner(t, 0)).Cross(Corner(t, 2) - Corner(t, 0)).Normalized(); };
  // Only consecutive entries pair up, a pair being used up: of three
  // triangles on one edge the first two decide, the third keeps it active.
  for (size_t k = 1; k < edges.size();) {
    if (edges[k - 1].mKey != edges[k].mKey) {
      k += 1;
      continue;
    }
    const EdgeRef& a = edges[k - 1];
    const EdgeRef& b = edges[k];
    const Vec3 nA = normal(a.mTriangle), nB = normal(b.mTriangle);
    const Vec3 along = Corner(a.mTriangle, (a.mEdge + 1) % 3) - Corner(a.mTriangle, a.mEdge);
    const float alongSq = along.LengthSq();
    const Vec3 d = alongSq > 1.0e-24f ? along / std::sqrt(alongSq) : Vec3(1, 0, 0);
    const bool convexRidge = nA.Cross(nB).Dot(d) > 0.0f && nA.Dot(nB) <= 0.999f;
    if (!convexRidge) {
      mActiveEdges[a.mTriangle] &= uint8_t(~(1u << a.mEdge));
      mActiveEdges[b.mTriangle] &= uint8_t(~(1u << b.mEdge));
    }
    k += 2;
  }
}

AABox MeshShape::RangeBounds(uint32_t start, uint32_t end) const {
  AABox box;
  for (uint32_t i = start; i < end; ++i)
    for (int c = 0; c < 3; ++c) box.Encapsulate(Corner(mTriangleOrder[i], c));
  return box;
}

uint32_t MeshShape::Split(uint32_t start, uint32_t end) {
  AABox centroids;
  for (uint32_t i = start; i < end; ++i) {
    const uint32_t t = mTriangleOrder[i];
    centroids.Encapsulate(((Corner(t, 0) + Corner(t, 1)) + Corner(t, 2)) * 0.33333334f);
  }
  // The longest extent; ties go to the later axis, an empty range to z.
  const int axis = (centroids.max - centroids.min).GetLargestLane();

  // The plain coordinate sum, not the centroid, with the triangle index
  // breaking ties: (key, index) pairs are unique, so a plain sort is stable.
  HookVector<std::pair<float, uint32_t>> keys;
  keys.reserve(end - start);
  for (uint32_t i = start; i < end; ++i) {
    const uint32_t t = mTriangleOrder[i];
    keys.push_back({(Corner(t, 0)[axis] + Corner(t, 1)[axis]) + Corner(t, 2)[axis], t});
  }
  std::sort(keys.begin(), keys.end());
  for (uint32_t i = start; i < end; ++i) mTriangleOrder[i] = keys[i - start].second;
  return start + (end - start) / 2;
}

uint32_t MeshShape::BuildBVH(uint32_t start, uint32_t end) {
  if (start >= end) return kNoNode;
  if (end - start <= kMaxTrianglesPerLeaf) return sLeafID(start, end - start);

  const uint32_t mid = Split(start, end);
  const uint32_t q1 = Split(start, mid);
  const uint32_t q3 = Split(mid, end);
  // The parent goes in before its children; the list may grow below, so
  // the node is addressed by index.
  const uint32_t id = uint32_t(mNodes.size());
  mNodes.emplace_back();
  const uint32_t cuts[5] = {start, q1, mid, q3, end};
  for (int slot = 0; slot < 4; ++slot) {
    const uint32_t s = cuts[slot], e = cuts[slot + 1];
    if (s == e) continue;
    const AABox box = RangeBounds(s, e);
    const uint32_t child = e - s <= kMaxTrianglesPerLeaf ? sLeafID(s, e - s) : BuildBVH(s, e);
    mNodes[id].mChildBounds[slot] = box;
    mNodes[id].mChildIDs[slot] = child;
  }
  return id;
}

uint32_t MeshShape::GetSubShapeIDBitsRecursive() const {
  const uint32_t count = uint32_t(mTriangles.size());
  return count < 2 ? 1u : uint32_t(std::bit_width(count - 1));
}

MassProperties MeshShape::GetMassProperties() const {
  MassProperties m;
  m.mInertia = Mat44::sIdentity();
  return m;
}

}  // namespace Qorvik
