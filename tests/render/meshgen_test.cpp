/*
 * Checks the built-in mesh generators by their counts, by the values of chosen corners and by the
 * direction their triangles face. A table pairs each shape with its expected sizes, and one loop
 * builds every entry and hands it to expect_outward, which compares winding with normals through
 * small double-precision vector helpers. The later tests pin what that loop cannot see: corner
 * order, the sphere's poles and seam, the capsule's stretch signs and the cone's normal length. No
 * renderer is involved.
 */
#include "render/mvl_meshgen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

struct V3 {
  double x, y, z;
};
V3 pos(const mvl_vertex& v, float stretch = 0.0f) {
  return {v.position[0], v.position[1] + double(v.stretch) * stretch, v.position[2]};
}
V3 nrm(const mvl_vertex& v) { return {v.normal[0], v.normal[1], v.normal[2]}; }
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double len(V3 a) { return std::sqrt(dot(a, a)); }

// Every triangle with a real area must face away from the origin (the plane
// through it: not towards it) and along the normals its corners carry. Returns the number checked.
int expect_outward(const mvlmesh::Mesh& m, const std::string& name, float stretch = 0.0f) {
  int checked = 0;
  for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const mvl_vertex& a = m.vertices[m.indices[t]];
    const mvl_vertex& b = m.vertices[m.indices[t + 1]];
    const mvl_vertex& c = m.vertices[m.indices[t + 2]];
    const V3 pa = pos(a, stretch), pb = pos(b, stretch), pc = pos(c, stretch);
    const V3 face = cross(sub(pb, pa), sub(pc, pa));
    // Triangles with two corners in one place, such as those at a sphere's pole or in an
    // unstretched capsule band, have no direction to test and are not counted.
    if (len(face) < 1e-6) continue;
    const V3 centroid = {(pa.x + pb.x + pc.x) / 3, (pa.y + pb.y + pc.y) / 3, (pa.z + pb.z + pc.z) / 3};
    // The sum stays unnormalised because just the sign of the dot product matters.
    const V3 n = {nrm(a).x + nrm(b).x + nrm(c).x, nrm(a).y + nrm(b).y + nrm(c).y, nrm(a).z + nrm(b).z + nrm(c).z};
    EXPECT_GE(dot(face, centroid), 0.0) << name << " triangle " << t / 3;
    EXPECT_GT(dot(face, n), 0.0) << name << " triangle " << t / 3;
    ++checked;
  }
  return checked;
}

struct Shape {
  const char* name;
  std::function<mvlmesh::Mesh()> make;
  size_t vertices, indices;
};

// The counts follow from the segments: a 32 by 16 sphere has 33 * 17 = 561 vertices and 32 * 16 *
// 6 = 3072 indices. The capsule has two caps of 25 * 9 vertices plus 50 for the band, 500 in all.
const Shape kShapes[] = {
    {"box", [] { return mvlmesh::box(); }, 24, 36},
    {"sphere", [] { return mvlmesh::sphere(32, 16); }, 561, 3072},
    {"capsule", [] { return mvlmesh::capsule(24, 8); }, 500, 2448},
    {"cylinder", [] { return mvlmesh::cylinder(32); }, 134, 384},
    {"cone", [] { return mvlmesh::cone(32); }, 130, 192},
    {"plane", [] { return mvlmesh::plane(); }, 4, 6},
};

}  // namespace

TEST(MeshGen, BuiltInShapesHaveTheirCountsAndFaceOutward) {
  for (const Shape& s : kShapes) {
    const mvlmesh::Mesh m = s.make();
    EXPECT_EQ(m.vertices.size(), s.vertices) << s.name;
    EXPECT_EQ(m.indices.size(), s.indices) << s.name;
    // Fatal on purpose: expect_outward below uses these indices to read the vertex array.
    for (uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size()) << s.name;
    const bool is_capsule = std::string(s.name) == "capsule";
    for (const mvl_vertex& v : m.vertices) {
      EXPECT_EQ(v.joints[0] | v.joints[1] | v.joints[2] | v.joints[3], 0) << s.name;
      EXPECT_TRUE(v.weights[0] == 0 && v.weights[1] == 0 && v.weights[2] == 0 && v.weights[3] == 0) << s.name;
      if (!is_capsule) {
        EXPECT_EQ(v.stretch, 0.0f) << s.name;
      }
    }
    // A count of zero would mean that every triangle was skipped as degenerate and nothing was
    // compared.
    EXPECT_GT(expect_outward(m, s.name), 0) << s.name;
  }
}

TEST(MeshGen, BoxAndPlaneCornersAndUvs) {
  const mvlmesh::Mesh b = mvlmesh::box();
  const mvl_vertex& first = b.vertices[0];
  EXPECT_EQ(first.position[0], 1.0f);
  EXPECT_EQ(first.position[1], -1.0f);
  EXPECT_EQ(first.position[2], 1.0f);
  EXPECT_EQ(first.normal[0], 1.0f);
  EXPECT_EQ(first.uv[0], 0.0f);
  EXPECT_EQ(first.uv[1], 0.0f);
  // Faces never share vertices: each run of four carries one normal.
  for (size_t v = 0; v < b.vertices.size(); ++v) {
    for (int a = 0; a < 3; ++a) EXPECT_EQ(b.vertices[v].normal[a], b.vertices[v - v % 4].normal[a]);
  }

  const mvlmesh::Mesh p = mvlmesh::plane();
  const float expected[4][4] = {{-1, -1, 0, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}, {1, -1, 1, 0}};  // x z u v
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.vertices[i].position[0], expected[i][0]);
    EXPECT_EQ(p.vertices[i].position[2], expected[i][1]);
    EXPECT_EQ(p.vertices[i].uv[0], expected[i][2]);
    EXPECT_EQ(p.vertices[i].uv[1], expected[i][3]);
    EXPECT_EQ(p.vertices[i].normal[1], 1.0f);
  }
  // Corners 0, 1, 2 give the edges (0, 0, 2) and (2, 0, 2), whose cross product is (0, 4, 0): the
  // winding agrees with the normal pointing up.
  const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.indices[i], quad[i]);
}

TEST(MeshGen, SpherePolesSeamAndSinglePrecisionAngles) {
  const mvlmesh::Mesh m = mvlmesh::sphere(32, 16);
  const mvl_vertex& top = m.vertices.front();
  EXPECT_EQ(top.position[1], 1.0f);
  EXPECT_EQ(top.uv[0], 0.0f);
  EXPECT_EQ(top.uv[1], 0.0f);
  const mvl_vertex& bottom = m.vertices.back();
  EXPECT_NEAR(bottom.position[0], 0.0f, 1e-6);
  EXPECT_NEAR(bottom.position[1], -1.0f, 1e-6);
  EXPECT_NEAR(bottom.position[2], 0.0f, 1e-6);
  EXPECT_EQ(bottom.uv[0], 1.0f);
  EXPECT_EQ(bottom.uv[1], 1.0f);
  // The seam column repeats column 0 at the same place with u = 1.
  const mvl_vertex& row8col0 = m.vertices[8 * 33];
  // 32 segments need 33 columns, so row 8 starts at 264 and its seam vertex is 296.
  const mvl_vertex& row8seam = m.vertices[8 * 33 + 32];
  EXPECT_NEAR(row8seam.position[0], row8col0.position[0], 1e-6);
  EXPECT_NEAR(row8seam.position[2], row8col0.position[2], 1e-6);
  EXPECT_EQ(row8seam.uv[0], 1.0f);

  // A quarter turn taken in single precision does not land on cos = 0: the
  // angle 1.5707964f lies just past pi / 2.
  const mvlmesh::Mesh c = mvlmesh::cylinder(32);
  // The side stores two vertices per column, so column 8 of 32, a quarter turn, begins at vertex
  // 16.
  EXPECT_EQ(c.vertices[2 * 8].position[0], std::cos(1.5707964f));
  EXPECT_LT(c.vertices[2 * 8].position[0], 0.0f);
}

TEST(MeshGen, CapsuleStretchSignsMakeAnyHeight) {
  const mvlmesh::Mesh m = mvlmesh::capsule(24, 8);
  ASSERT_EQ(m.vertices.size(), 500u);
  // Each cap fills 25 * 9 = 225 vertices, the upper one first; the 50 band vertices then alternate
  // between top and bottom.
  for (size_t i = 0; i < 225; ++i) EXPECT_EQ(m.vertices[i].stretch, 1.0f) << i;
  for (size_t i = 225; i < 450; ++i) EXPECT_EQ(m.vertices[i].stretch, -1.0f) << i;
  for (size_t i = 450; i < 500; ++i) EXPECT_EQ(m.vertices[i].stretch, i % 2 == 0 ? 1.0f : -1.0f) << i;
  EXPECT_EQ(m.vertices[0].position[1], 1.0f);
  EXPECT_EQ(m.vertices[225].position[1], -1.0f);

  // Stretched, the band gains height and every piece still faces outward; the
  // band alone contributes 48 real triangles.
  const int at_rest = expect_outward(m, "capsule");
  const int stretched = expect_outward(m, "stretched capsule", 0.75f);
  // 24 segments with two triangles each make 48, which have no area until the stretch pulls the
  // band apart.
  EXPECT_EQ(stretched, at_rest + 48);
  float lo = 0, hi = 0;
  for (const mvl_vertex& v : m.vertices) {
    const float y = v.position[1] + v.stretch * 0.75f;
    lo = std::min(lo, y);
    hi = std::max(hi, y);
  }
  EXPECT_FLOAT_EQ(lo, -1.75f);
  EXPECT_FLOAT_EQ(hi, 1.75f);
}

TEST(MeshGen, ConeSideNormalsKeepTheirShortLength) {
  const mvlmesh::Mesh m = mvlmesh::cone(32);
  for (int k = 0; k < 32 * 3; ++k) {
    const mvl_vertex& v = m.vertices[k];
    EXPECT_EQ(v.normal[1], 0.4472136f);
    // A unit normal would have 2 / sqrt(5) = 0.8944272 here and miss the tolerance; the length
    // expected is slightly below one.
    EXPECT_NEAR(std::hypot(v.normal[0], v.normal[2]), 0.894, 1e-6);
  }
  EXPECT_EQ(m.vertices[0].position[1], 1.0f);  // apex first in each side triangle
  for (size_t k = 96; k < m.vertices.size(); ++k) EXPECT_EQ(m.vertices[k].normal[1], -1.0f);
}
