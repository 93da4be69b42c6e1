// The mesh shape's queries: the tree walk, the ray casts, the triangles near
// a box, materials and normals by sub-shape id, state, hash, statistics and
// the debug lists.
#include <algorithm>
#include <cmath>

#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes3.h"
#include "physics/shapes/MeshShape.h"

namespace Qorvik {

namespace {

// Closed intervals, so boxes that only touch overlap. The negated test also makes a NaN bound
// count as no overlap.
bool BoxesOverlap(const AABox& a, const AABox& b) {
  for (int i = 0; i < 3; ++i)
    if (!(a.min[i] <= b.max[i] && a.max[i] >= b.min[i])) return false;
  return true;
}

// The slab test of a ray against child boxes over t in [0, 1], with the
// reciprocals of the direction taken once per ray.
class RaySlabs {
 public:
  explicit RaySlabs(const RayCast& ray) : mOrigin(ray.mOrigin) {
    for (int a = 0; a < 3; ++a) {
      // A direction component this small gets no reciprocal: dividing by zero would give infinity,
      // and infinity times a zero distance is NaN in Enters. The stored 0 is a placeholder that
      // Enters skips by testing mParallel first.
      mParallel[a] = std::fabs(ray.mDirection[a]) < 1.0e-20f;
      mInverse[a] = mParallel[a] ? 0.0f : 1.0f / ray.mDirection[a];
    }
  }

  // Where the ray enters box, or false when it misses it.
  bool Enters(const AABox& box, float& entry) const {
    // Starting from [0, 1] makes an origin inside the box enter at 0 and rejects boxes behind the
    // origin or past the ray's end.
    float in = 0.0f, out = 1.0f;
    for (int a = 0; a < 3; ++a) {
      if (mParallel[a]) {
        if (mOrigin[a] < box.min[a] || mOrigin[a] > box.max[a]) return false;
        continue;
      }
      // Either face may come first, depending on the direction's sign, hence the min and max
      // below. With origin 0, direction 4 and a slab from 1 to 2, t1 is 0.5 and t2 is 0.25, so the
      // ray enters at 0.25.
      const float t1 = (box.max[a] - mOrigin[a]) * mInverse[a];
      const float t2 = mInverse[a] * (box.min[a] - mOrigin[a]);
      in = FMax(in, FMin(t1, t2));
      out = FMin(out, FMax(t1, t2));
      if (in > out) return false;
    }
    entry = in;
    return true;
  }

 private:
  Vec3 mOrigin;
  float mInverse[3];
  bool mParallel[3];
};

}  // namespace

template <class SlotPasses, class Leaf>
void MeshShape::Walk(SlotPasses&& slotPasses, Leaf&& leaf) const {
  // This must come before the loop: kNoNode has the leaf bit set and would be decoded as a leaf.
  if (mRoot == kNoNode) return;
  uint32_t stack[kStackSize];
  uint32_t pending = 0;
  stack[pending++] = mRoot;
  while (pending > 0) {
    const uint32_t id = stack[--pending];
    if (id & kLeafBit) {
      // For example, id 0x82000005 is a leaf of 3 triangles at order positions 5, 6 and 7.
      const uint32_t start = id & 0x00FFFFFFu, count = ((id >> 24) & 0x7Fu) + 1;
      for (uint32_t i = start; i < start + count; ++i) leaf(mTriangleOrder[i]);
      continue;
    }
    // Slots in order, so slot 3 comes off the stack first; a slot that
    // passes while the stack is full is skipped.
    const BVHNode& node = mNodes[id];
    // Each node takes one id off and puts back at most four, a net growth of 3 per level, so 42
    // levels of nodes need at most 1 + 42 · 3 = 127 entries. Boxes are tested when pushed and not
    // again when popped.
    for (int slot = 0; slot < 4; ++slot) {
      if (node.mChildIDs[slot] == kNoNode || !node.mChildBounds[slot].IsValid()) continue;
      if (!slotPasses(node.mChildBounds[slot])) continue;
      if (pending < kStackSize) stack[pending++] = node.mChildIDs[slot];
    }
  }
}

bool MeshShape::CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const {
  const uint32_t bits = GetSubShapeIDBitsRecursive();
  const RaySlabs slabs(ray);
  bool hit = false;
  Walk(
      [&](const AABox& box) {
        float entry;
        // io.mFraction shrinks as hits are found, so later slots are pruned against the closest
        // hit so far, including one the caller brought in.
        return slabs.Enters(box, entry) && entry <= io.mFraction;
      },
      [&](uint32_t t) {
        float f;
        // Slots pushed before a closer hit was found are still visited, so this test is what keeps
        // the closest hit. Being strict, it leaves the earlier hit in place on a tie.
        if (!RayTriangle(ray.mOrigin, ray.mDirection, Corner(t, 0), Corner(t, 1), Corner(t, 2), f) ||
            !(f < io.mFraction))
          return;
        io.mFraction = f;
        io.mSubShapeID2 = creator.PushID(t, bits).GetID();
        hit = true;
      });
  return hit;
}

void MeshShape::CastRay(const RayCast& ray, const RayCastSettings&, const SubShapeIDCreator& creator,
                        CollisionCollector<RayCastResult>& collector) const {
  CastRayIntoCollector(*this, ray, creator, collector);
}

void MeshShape::CollectTriangles(const AABox& box, std::vector<TriangleHit>& out) const {
  Walk([&](const AABox& slot) { return BoxesOverlap(slot, box); },
       [&](uint32_t t) {
         const TriangleHit hit{{Corner(t, 0), Corner(t, 1), Corner(t, 2)}, t, mActiveEdges[t],
                               mTriangles[t].mMaterialIndex};
         // A passing slot only shows that the box around several triangles overlaps, so each
         // triangle is tested on its own.
         if (TriangleOverlapsBox(hit, box)) out.push_back(hit);
       });
  // The walk yields triangles in tree order; sorting makes the result independent of the tree's
  // layout.
  std::stable_sort(out.begin(), out.end(),
                   [](const TriangleHit& a, const TriangleHit& b) { return a.mSubShapeIndex < b.mSubShapeIndex; });
}

uint32_t MeshShape::DecodeTriangle(const SubShapeID& id) const {
  const uint32_t bits = GetSubShapeIDBitsRecursive();
  // Bits above the mesh's own are masked off, since PopID fills them with ones. Five triangles use
  // 3 bits, so values 5 to 7 can come out and callers must check the range. The 32-bit case avoids
  // an undefined shift.
  return bits >= 32 ? id.GetValue() : id.GetValue() & ((1u << bits) - 1u);
}

const PhysicsMaterial* MeshShape::GetMaterial(const SubShapeID& subShapeID) const {
  const uint32_t t = DecodeTriangle(subShapeID);
  if (t >= mTriangles.size()) return PhysicsMaterial::sDefault();
  const uint16_t m = mTriangles[t].mMaterialIndex;
  if (m >= mMaterials.size() || !mMaterials[m]) return PhysicsMaterial::sDefault();
  return mMaterials[m].GetPtr();
}

Vec3 MeshShape::GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3&) const {
  const uint32_t t = DecodeTriangle(subShapeID);
  if (t >= mTriangles.size()) return Vec3(0, 1, 0);
  // The direction follows the winding order: the normal points to the side from which the corners
  // run counter-clockwise.
  return (Corner(t, 1) - Corner(t, 0)).Cross(Corner(t, 2) - Corner(t, 0)).Normalized();
}

void MeshShape::GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  for (uint32_t t = 0; t < mTriangles.size(); ++t)
    out.insert(out.end(), {Corner(t, 0) * scale, Corner(t, 1) * scale, Corner(t, 2) * scale});
}

void MeshShape::GetActiveEdgesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  out.clear();
  for (uint32_t t = 0; t < mTriangles.size() && t < mActiveEdges.size(); ++t)
    for (int e = 0; e < 3; ++e)
      if (mActiveEdges[t] & (1u << e)) {
        out.push_back(Corner(t, e) * scale);
        out.push_back(Corner(t, (e + 1) % 3) * scale);
      }
}

void MeshShape::SaveBinaryState(StreamOut& out) const {
  Shape::SaveBinaryState(out);
  out.Write(uint32_t(mVertices.size()));
  for (const Vec3& v : mVertices) out.Write(v);
  out.Write(uint32_t(mTriangles.size()));
  // Written field by field, which keeps the struct's padding bytes out of the stream.
  for (const IndexedTriangle& t : mTriangles) {
    out.Write(t.mIdx[0]);
    out.Write(t.mIdx[1]);
    out.Write(t.mIdx[2]);
    out.Write(t.mMaterialIndex);
  }
  out.Write(uint32_t(mActiveEdges.size()));
  out.WriteBytes(mActiveEdges.data(), mActiveEdges.size());
}

uint64_t MeshShape::GetContentHash() const {
  ShapeHasher h(GetSubType());
  for (const Vec3& v : mVertices) h.Float3(v);
  // Material indices and active edges stay out, so meshes differing only in those hash alike.
  for (const IndexedTriangle& t : mTriangles) {
    h.U32(t.mIdx[0]);
    h.U32(t.mIdx[1]);
    h.U32(t.mIdx[2]);
  }
  return h.Value();
}

Shape::Stats MeshShape::GetStats() const {
  // Counts elements in use, not the capacity the lists have reserved.
  const uint64_t lists = mVertices.size() * sizeof(Vec3) + mTriangles.size() * sizeof(IndexedTriangle) +
                         mTriangleOrder.size() * sizeof(uint32_t) + mNodes.size() * sizeof(BVHNode) +
                         mActiveEdges.size() * sizeof(uint8_t);
  return Stats{sizeof(*this) + lists, uint32_t(mTriangles.size()), 1};
}

}  // namespace Qorvik
