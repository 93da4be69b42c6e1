// The mesh's tree and active edges against the ones first written, kept in
// the test support: node bytes, triangle order, root and active-edge bytes
// equal on the benchmarks' 10^5-triangle grid and on meshes made to find
// where a faster build could differ (equal keys, zeros of both signs on a
// box's side, coordinates past the empty box's 1e30, fans around one
// vertex, edges of three triangles, soups).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/physics/mesh_builders.h"
#include "tests/support/reference_mesh_tree.h"

using namespace physics_test;

namespace {

::testing::AssertionResult SameAsReference(const MeshInput& input) {
  const Ref<MeshShape> mesh = MakeMesh(input);
  if (!mesh) return ::testing::AssertionFailure() << "no mesh";
  const reference::MeshTree want = reference::BuildMeshTree(mesh->GetVertices(), mesh->GetTriangles());
  const auto& nodes = mesh->GetNodes();
  if (mesh->GetRootID() != want.root) return ::testing::AssertionFailure() << "root differs";
  if (nodes.size() != want.nodes.size()) return ::testing::AssertionFailure() << "node count differs";
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (std::memcmp(&nodes[i], &want.nodes[i], sizeof(nodes[i])) != 0)
      return ::testing::AssertionFailure() << "node " << i << " differs";
  }
  if (!std::equal(want.order.begin(), want.order.end(), mesh->GetTriangleOrder().begin(), mesh->GetTriangleOrder().end()))
    return ::testing::AssertionFailure() << "triangle order differs";
  const std::vector<uint8_t> edges = reference::MeshActiveEdges(mesh->GetVertices(), mesh->GetTriangles());
  if (!std::equal(edges.begin(), edges.end(), mesh->GetActiveEdges().begin(), mesh->GetActiveEdges().end()))
    return ::testing::AssertionFailure() << "active edges differ";
  const std::string tree = ValidateTree(*mesh);
  if (!tree.empty()) return ::testing::AssertionFailure() << tree;
  return ::testing::AssertionSuccess();
}

// n x n quads whose every vertex has a coordinate of zero on some axis in
// some sign: a box side at zero then depends on which zero comes last.
MeshInput SignedZeroGrid(uint32_t n) {
  MeshInput m = WavyGrid(n, 1.0f, 0.0f);
  for (size_t i = 0; i < m.vertices.size(); ++i) {
    Vec3& v = m.vertices[i];
    v.y = (i * 7 % 3) ? 0.0f : -0.0f;
    if (v.x == 0.0f && i % 2) v.x = -0.0f;
    if (v.z == 0.0f && i % 3 == 0) v.z = -0.0f;
  }
  return m;
}

}  // namespace

TEST(MeshTreeAgainstReference, BenchmarkGrid) {
  const uint32_t n = uint32_t(std::sqrt(100000.0 / 2.0) + 0.5);  // as the benchmark makes it
  EXPECT_TRUE(SameAsReference(WavyGrid(n, 1.0f, 3.0f)));
}

TEST(MeshTreeAgainstReference, MeshesMadeToDiffer) {
  // Every triangle alike: one key along every axis, the index decides.
  MeshInput copies;
  copies.vertices = {Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0)};
  for (int i = 0; i < 300; ++i) copies.Add(i % 3, (i + 1) % 3, (i + 2) % 3);
  EXPECT_TRUE(SameAsReference(copies)) << "copies";

  EXPECT_TRUE(SameAsReference(SignedZeroGrid(30))) << "signed zeros";
  // A flat grid: every y key equal.
  EXPECT_TRUE(SameAsReference(WavyGrid(25, 0.5f, 0.0f))) << "flat";

  // A fan of 400 triangles around vertex 0, in two layers sharing their
  // rim edges, so that edges of three and four triangles meet.
  MeshInput fan;
  fan.vertices.push_back(Vec3(0, 0, 0));
  for (int i = 0; i < 200; ++i) {
    const float a = 0.0314159f * float(i);
    fan.vertices.push_back(Vec3(std::cos(a), 0.01f * float(i % 5), std::sin(a)));
  }
  for (uint32_t i = 1; i <= 200; ++i) {
    fan.Add(0, i, i % 200 + 1);
    fan.Add(0, i % 200 + 1, i);
  }
  EXPECT_TRUE(SameAsReference(fan)) << "fan";

  EXPECT_TRUE(SameAsReference(BoxMesh(2.0f))) << "box";
  // Coordinates past 1e30, where a box grown from empty keeps its side at
  // 1e30 and the centroids' extents are measured from there.
  MeshInput far = WavyGrid(12, 1.0f, 2.0f);
  for (Vec3& v : far.vertices) v = Vec3(v.x * 3e35f + 2e36f, v.y * 1e35f + 1e36f, v.z * 5e34f - 4e36f);
  EXPECT_TRUE(SameAsReference(far)) << "far";
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    MeshInput soup = RandomSoup(500 * seed, -10.0f, 10.0f, 2.0f, seed);
    if (seed % 2) soup.Append(RandomSoup(300, 0.0f, 0.0f, 0.5f, seed + 100));  // a pile around the origin
    EXPECT_TRUE(SameAsReference(soup)) << "soup " << seed;
  }
}
