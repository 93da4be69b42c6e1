// Bytes become a triangle mesh, then rays and boxes against it. The mode
// byte picks raw floats (infinities, NaNs, the float range's ends) or small
// integers, optionally scaled, for the shared edges, ties and axis-aligned
// triangles raw bytes rarely make, and byte or raw 32-bit indices (so some
// fall outside the vertex list). Creation either fails with one of its
// codes, a null value and a text, or gives a mesh whose tree is sound and,
// with its active edges, byte for byte the one first built (kept in the
// test support); each ray's hit is a real one at the smallest fraction of
// the triangles the tree reports, never below the brute-force minimum, and
// each box collects exactly the brute-force set in ascending order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "physics/core/CoreStreams.h"
#include "physics/shapes/ConvexShapes3.h"
#include "physics/shapes/MeshShape.h"
#include "tests/fuzz/physics/fuzz_reader.h"
#include "tests/physics/mesh_builders.h"
#include "tests/support/reference_mesh_tree.h"

using namespace Qorvik;

using physics_fuzz::Reader;

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "mesh shape fuzz: %s\n", what);
  std::abort();
}

struct Input {
  Reader in;
  uint8_t mode;
  float scale;

  Vec3 Point() {
    if (mode & 1) {
      const float s = (mode & 2) ? scale : 1.0f;
      const float x = float(int8_t(in.Byte())), y = float(int8_t(in.Byte())), z = float(int8_t(in.Byte()));
      return Vec3(x * s, y * s, z * s);
    }
    const float x = in.Float(), y = in.Float(), z = in.Float();
    return Vec3(x, y, z);
  }
};

void CheckFailure(const Result<Ref<Shape>>& r) {
  if (r.Get()) Fail("a failure holds a shape");
  const EError e = r.GetError();
  if (e != EError::InvalidArgument && e != EError::DegenerateGeometry && e != EError::OutOfMemory)
    Fail("unexpected error code");
  if (r.GetMessage() == nullptr || r.GetMessage()[0] == 0) Fail("a failure without a text");
}

void CheckRay(const MeshShape& mesh, const RayCast& ray) {
  const auto& tris = mesh.GetTriangles();
  const auto& verts = mesh.GetVertices();
  auto corner = [&](uint32_t t, int c) { return verts[tris[t].mIdx[c]]; };
  float brute = 1.000001f;
  for (uint32_t t = 0; t < tris.size(); ++t) {
    float f;
    if (RayTriangle(ray.mOrigin, ray.mDirection, corner(t, 0), corner(t, 1), corner(t, 2), f) && f < brute) brute = f;
  }
  RayCastResult io;
  const bool hit = mesh.CastRay(ray, SubShapeIDCreator(0, 0), io);
  if (!hit) {
    if (io.mFraction != 1.000001f || !io.mSubShapeID2.IsEmpty()) Fail("a miss changed the result");
    return;
  }
  const uint32_t t = io.mSubShapeID2.GetValue();
  if (t >= tris.size()) Fail("hit id past the triangles");
  float f;
  if (!RayTriangle(ray.mOrigin, ray.mDirection, corner(t, 0), corner(t, 1), corner(t, 2), f) || f != io.mFraction)
    Fail("the hit triangle is not met at the fraction");
  if (io.mFraction < brute) Fail("a hit below the brute-force minimum");

  AllHitCollisionCollector<RayCastResult> all;
  mesh.CastRay(ray, RayCastSettings(), SubShapeIDCreator(), all);
  if (all.mHits.size() > 1) Fail("collector cast reported more than one hit");
  for (const RayCastResult& h : all.mHits)
    if (!(h.mFraction < 1.000001f)) Fail("collector hit at 1.000001 or more");
}

void CheckBox(const MeshShape& mesh, const AABox& box) {
  std::vector<uint32_t> expected;
  const auto& tris = mesh.GetTriangles();
  const auto& verts = mesh.GetVertices();
  for (uint32_t t = 0; t < tris.size(); ++t)
    if (TriangleOverlapsBox({{verts[tris[t].mIdx[0]], verts[tris[t].mIdx[1]], verts[tris[t].mIdx[2]]}}, box))
      expected.push_back(t);
  std::vector<TriangleHit> hits;
  mesh.CollectTriangles(box, hits);
  if (hits.size() != expected.size()) Fail("collected set differs from brute force");
  for (size_t i = 0; i < hits.size(); ++i)
    if (hits[i].mSubShapeIndex != expected[i] || hits[i].mActiveEdges > 7) Fail("collected set or order differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{Reader(data, size), 0, 1.0f};
  input.mode = input.in.Byte();
  const uint32_t vertexCount = input.in.Byte() % 65;
  const uint32_t triangleCount = input.in.Byte() % 129;
  input.scale = input.in.Float();

  std::vector<Vec3> vertices;
  for (uint32_t i = 0; i < vertexCount; ++i) vertices.push_back(input.Point());
  std::vector<IndexedTriangle> triangles;
  for (uint32_t i = 0; i < triangleCount; ++i) {
    IndexedTriangle t;
    for (uint32_t& idx : t.mIdx) idx = (input.mode & 4) ? input.in.U32() : input.in.Byte() % (vertexCount + 1);
    t.mMaterialIndex = input.in.Byte();
    triangles.push_back(t);
  }

  const Result<Ref<Shape>> r = MeshShape::sCreate(vertices, triangles, {});
  if (!r.IsValid()) {
    CheckFailure(r);
    return 0;
  }
  const MeshShape& mesh = static_cast<const MeshShape&>(*r.Get());
  const std::string tree = physics_test::ValidateTree(mesh);
  if (!tree.empty()) Fail(tree.c_str());
  // The tree and the active edges as first built, byte for byte.
  const reference::MeshTree first = reference::BuildMeshTree(mesh.GetVertices(), mesh.GetTriangles());
  if (first.root != mesh.GetRootID() || first.nodes.size() != mesh.GetNodes().size() ||
      (!first.nodes.empty() &&
       std::memcmp(first.nodes.data(), mesh.GetNodes().data(), first.nodes.size() * sizeof(MeshShape::BVHNode)) != 0) ||
      !std::equal(first.order.begin(), first.order.end(), mesh.GetTriangleOrder().begin(), mesh.GetTriangleOrder().end()))
    Fail("tree differs from the one first built");
  const std::vector<uint8_t> firstEdges = reference::MeshActiveEdges(mesh.GetVertices(), mesh.GetTriangles());
  if (!std::equal(firstEdges.begin(), firstEdges.end(), mesh.GetActiveEdges().begin(), mesh.GetActiveEdges().end()))
    Fail("active edges differ from the ones first made");
  if (mesh.GetTriangles().empty() || mesh.GetTriangles().size() > triangles.size()) Fail("triangle count");
  StreamOutBuffer state;
  mesh.SaveBinaryState(state);
  if (state.GetData().size() != 14 + 4 + 16 * vertices.size() + 4 + 14 * mesh.GetTriangles().size() + 4 +
                                    mesh.GetTriangles().size())
    Fail("state size");
  std::vector<Vec3> edges;
  mesh.GetActiveEdgesForDebug(edges, Vec3(1, 1, 1));
  (void)mesh.GetSurfaceNormal(SubShapeID(input.in.U32()), Vec3());
  (void)mesh.GetMaterial(SubShapeID(input.in.U32()));

  while (input.in.Left() > 0) {
    const Vec3 origin = input.Point(), direction = input.Point();
    CheckRay(mesh, {origin, direction});
    const Vec3 a = input.Point(), b = input.Point();
    CheckBox(mesh, AABox(a, b));                                  // maybe inside out
    CheckBox(mesh, AABox(Vec3::sMin(a, b), Vec3::sMax(a, b)));
  }
  return 0;
}
