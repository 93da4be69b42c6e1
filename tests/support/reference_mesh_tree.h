// The mesh shape's four-wide tree build and active-edge pass as first
// written, kept for the tests of the fast ones: every split sorts its range
// afresh by the axis key, every slot's box is grown over its triangles'
// corners one by one, and the edges are sorted in one list.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/shapes/MeshShape.h"

namespace Qorvik::reference {

struct MeshTree {
  std::vector<MeshShape::BVHNode> nodes;
  std::vector<uint32_t> order;  // the triangle order
  uint32_t root = MeshShape::kNoNode;
};

// The tree over the accepted triangles of a mesh, as sCreate builds it.
MeshTree BuildMeshTree(const HookVector<Vec3>& vertices, const HookVector<IndexedTriangle>& triangles);

// The active-edge bytes of the accepted triangles: every edge reference
// sorted by (key, triangle, edge) with one sort, neighbours paired.
std::vector<uint8_t> MeshActiveEdges(const HookVector<Vec3>& vertices, const HookVector<IndexedTriangle>& triangles);

}  // namespace Qorvik::reference
