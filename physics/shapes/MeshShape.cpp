// The mesh shape's creation: checking and copying the input, the active
// edges, and the four-wide tree over the triangle order.
#include "physics/shapes/MeshShape.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "physics/core/CoreSort.h"

namespace Qorvik {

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
    shape->mRoot = count <= kMaxTrianglesPerLeaf ? sLeafID(0, count) : shape->BuildTree();
    result.Set(std::move(shape));
  } catch (const std::bad_alloc&) {
    result.SetError(EError::OutOfMemory);
  }
  return result;
}

void MeshShape::ComputeActiveEdges() {
  const uint32_t count = uint32_t(mTriangles.size());
  mActiveEdges.assign(count, 7);

  // The edges in order of key, then triangle, then edge: counted into one
  // bucket per lower vertex, each bucket filled in triangle and edge order
  // and then sorted stably by the upper vertex (buckets are small: the
  // edges around one vertex). One edge is its upper vertex and triangle x 3
  // + edge; the lower one is the bucket's.
  struct Half {
    uint32_t mUpper, mRef;
  };
  const size_t vertexCount = mVertices.size();
  HookVector<uint32_t> bucket(vertexCount + 1, 0);
  for (uint32_t t = 0; t < count; ++t)
    for (int e = 0; e < 3; ++e) ++bucket[std::min(mTriangles[t].mIdx[e], mTriangles[t].mIdx[(e + 1) % 3]) + 1];
  for (size_t v = 0; v < vertexCount; ++v) bucket[v + 1] += bucket[v];
  HookVector<Half> edges(size_t(count) * 3);
  for (uint32_t t = 0; t < count; ++t)
    for (uint32_t e = 0; e < 3; ++e) {
      const uint32_t a = mTriangles[t].mIdx[e], b = mTriangles[t].mIdx[(e + 1) % 3];
      edges[bucket[std::min(a, b)]++] = {std::max(a, b), t * 3 + e};
    }
  // Each bucket's end is now the next one's start.
  for (size_t v = vertexCount; v > 0; --v) bucket[v] = bucket[v - 1];
  bucket[0] = 0;
  for (size_t v = 0; v < vertexCount; ++v) {
    Half* first = edges.data() + bucket[v];
    Half* last = edges.data() + bucket[v + 1];
    if (last - first <= 16) {
      for (Half* i = first + 1; i < last; ++i) {
        const Half h = *i;
        Half* j = i;
        for (; j > first && h.mUpper < (j - 1)->mUpper; --j) *j = *(j - 1);
        *j = h;
      }
    } else {  // (upper, triangle x 3 + edge) is unique, so a plain sort is the stable one
      std::sort(first, last, [](const Half& x, const Half& y) {
        return x.mUpper < y.mUpper || (x.mUpper == y.mUpper && x.mRef < y.mRef);
      });
    }
  }

  auto normal = [&](uint32_t t) { return (Corner(t, 1) - Corner(t, 0)).Cross(Corner(t, 2) - Corner(t, 0)).Normalized(); };
  // Only consecutive entries pair up, a pair being used up: of three
  // triangles on one edge the first two decide, the third keeps it active.
  // Equal upper vertices in one bucket are equal keys; neighbours across a
  // bucket's end never are.
  size_t v = 0;
  for (size_t k = 1; k < edges.size();) {
    while (bucket[v + 1] <= k - 1) ++v;  // the bucket of entry k - 1
    if (bucket[v + 1] <= k || edges[k - 1].mUpper != edges[k].mUpper) {
      k += 1;
      continue;
    }
    const uint32_t ta = edges[k - 1].mRef / 3, ea = edges[k - 1].mRef % 3;
    const uint32_t tb = edges[k].mRef / 3, eb = edges[k].mRef % 3;
    const Vec3 nA = normal(ta), nB = normal(tb);
    const Vec3 along = Corner(ta, int(ea + 1) % 3) - Corner(ta, int(ea));
    const float alongSq = along.LengthSq();
    const Vec3 d = alongSq > 1.0e-24f ? along / std::sqrt(alongSq) : Vec3(1, 0, 0);
    const bool convexRidge = nA.Cross(nB).Dot(d) > 0.0f && nA.Dot(nB) <= 0.999f;
    if (!convexRidge) {
      mActiveEdges[ta] &= uint8_t(~(1u << ea));
      mActiveEdges[tb] &= uint8_t(~(1u << eb));
    }
    k += 2;
  }
}

// The tree build's working lists. Each triangle's key along each axis,
// (c0[a] + c1[a]) + c2[a], is worked out once; and per axis, every range
// still to be split holds its triangles sorted by that axis's key, ties by
// triangle index. A split takes the lower half of its axis's list and
// partitions the other two lists stably in place, so each list stays sorted
// within each half and no range is ever sorted again; and a range's least
// and greatest key along each axis are the ends of that axis's list.
struct MeshShape::TreeBuild {
  struct Keys {
    float k[4];  // x, y and z; the fourth unused
  };
  HookVector<Keys> keys;
  HookVector<uint32_t> sorted[3];
  HookVector<uint8_t> lower;   // per triangle: in the lower half of the split being made
  HookVector<uint32_t> spill;  // the upper part of a list being partitioned
};

namespace {

// A float's bits as an unsigned number that orders as the float does, the
// two zeros made one first (as the comparison holds them equal).
uint32_t OrderedBits(float v) { return FloatOrderKey(v + 0.0f); }

}  // namespace

AABox MeshShape::RangeBounds(const TreeBuild& build, int axis, uint32_t start, uint32_t end) const {
  // Least and greatest are exact in any order. Only which of two zeros a
  // side keeps depends on the order the corners come in, so a box with a
  // side at zero is grown again corner by corner as the corners themselves
  // grow it.
  const HookVector<uint32_t>& order = build.sorted[axis];
  float lo[3] = {1.0e30f, 1.0e30f, 1.0e30f}, hi[3] = {-1.0e30f, -1.0e30f, -1.0e30f};
  for (uint32_t i = start; i < end; ++i) {
    const IndexedTriangle& t = mTriangles[order[i]];
    for (int c = 0; c < 3; ++c) {
      const Vec3& p = mVertices[t.mIdx[c]];
      lo[0] = std::min(lo[0], p.x), lo[1] = std::min(lo[1], p.y), lo[2] = std::min(lo[2], p.z);
      hi[0] = std::max(hi[0], p.x), hi[1] = std::max(hi[1], p.y), hi[2] = std::max(hi[2], p.z);
    }
  }
  AABox box(Vec3(lo[0], lo[1], lo[2]), Vec3(hi[0], hi[1], hi[2]));
  if (lo[0] == 0.0f || lo[1] == 0.0f || lo[2] == 0.0f || hi[0] == 0.0f || hi[1] == 0.0f || hi[2] == 0.0f) {
    box = AABox();
    for (uint32_t i = start; i < end; ++i)
      for (int c = 0; c < 3; ++c) box.Encapsulate(Corner(order[i], c));
  }
  return box;
}

uint32_t MeshShape::Split(TreeBuild& build, uint32_t start, uint32_t end, int& axis) {
  // The centroids' box: a centroid is ((c0 + c1) + c2) x 0.33333334, its
  // coordinates the keys times that, which keeps their order; so the box's
  // sides are the first and the last key of each list, times it, held (as
  // a box grown from empty holds them) to at most 1e30 below and at least
  // -1e30 above. Its extents only choose the axis: which zero a side holds
  // does not matter.
  float lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = std::min(1.0e30f, build.keys[build.sorted[a][start]].k[a] * 0.33333334f);
    hi[a] = std::max(-1.0e30f, build.keys[build.sorted[a][end - 1]].k[a] * 0.33333334f);
  }
  // The longest extent; ties go to the later axis.
  axis = (Vec3(hi[0], hi[1], hi[2]) - Vec3(lo[0], lo[1], lo[2])).GetLargestLane();

  // The lower half is the first half of the axis's list; the other lists
  // keep their order within each half, each entry written to both places
  // and kept in the one its half names, without a branch on it.
  const uint32_t mid = start + (end - start) / 2;
  uint32_t* const lists[3] = {build.sorted[0].data(), build.sorted[1].data(), build.sorted[2].data()};
  SplitOtherLists(lists, axis, start, mid, end, build.lower.data(), build.spill.data());
  return mid;
}

uint32_t MeshShape::BuildBVH(TreeBuild& build, uint32_t start, uint32_t end) {
  if (start >= end) return kNoNode;
  if (end - start <= kMaxTrianglesPerLeaf) return sLeafID(start, end - start);

  int axis, lowerAxis, upperAxis;
  const uint32_t mid = Split(build, start, end, axis);
  const uint32_t q1 = Split(build, start, mid, lowerAxis);
  const uint32_t q3 = Split(build, mid, end, upperAxis);
  // The parent goes in before its children; the list may grow below, so
  // the node is addressed by index.
  const uint32_t id = uint32_t(mNodes.size());
  mNodes.emplace_back();
  const uint32_t cuts[5] = {start, q1, mid, q3, end};
  for (int slot = 0; slot < 4; ++slot) {
    const uint32_t s = cuts[slot], e = cuts[slot + 1];
    if (s == e) continue;
    // The slot's range stands in the order of the split that made it; a
    // leaf keeps that order as its part of the triangle order.
    const int order = slot < 2 ? lowerAxis : upperAxis;
    const AABox box = RangeBounds(build, order, s, e);
    uint32_t child;
    if (e - s <= kMaxTrianglesPerLeaf) {
      std::copy(build.sorted[order].begin() + s, build.sorted[order].begin() + e, mTriangleOrder.begin() + s);
      child = sLeafID(s, e - s);
    } else {
      child = BuildBVH(build, s, e);
    }
    mNodes[id].mChildBounds[slot] = box;
    mNodes[id].mChildIDs[slot] = child;
  }
  return id;
}

uint32_t MeshShape::BuildTree() {
  const uint32_t count = uint32_t(mTriangles.size());
  TreeBuild build;
  build.keys.resize(count);
  for (uint32_t t = 0; t < count; ++t) {
    const Vec3 sum = (Corner(t, 0) + Corner(t, 1)) + Corner(t, 2);
    build.keys[t] = {{sum.x, sum.y, sum.z, 0.0f}};
  }
  HookVector<uint32_t> bits(count);
  HookVector<uint64_t> pairs(count), scratch(count);
  for (int axis = 0; axis < 3; ++axis) {
    for (uint32_t t = 0; t < count; ++t) bits[t] = OrderedBits(build.keys[t].k[axis]);
    build.sorted[axis].resize(count);
    SortIndicesByKey(bits.data(), count, build.sorted[axis].data(), pairs.data(), scratch.data());
  }
  build.lower.resize(count);
  build.spill.resize(count);
  return BuildBVH(build, 0, count);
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
