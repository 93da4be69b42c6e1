// The convex primitives' toolkit: polyhedron edges and scaling, the mesh
// integrals, profile tessellation and the generic convex ray cast.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/core/Trig.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes3.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

using Edge = Polyhedron::Edge;

bool SameEdges(const std::vector<Edge>& a, const std::vector<Edge>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].mVertex0 != b[i].mVertex0 || a[i].mVertex1 != b[i].mVertex1 || a[i].mFace0 != b[i].mFace0 ||
        a[i].mFace1 != b[i].mFace1)
      return false;
  return true;
}

// The pairing rule written as the plain quadratic scan.
std::vector<Edge> BruteForceEdges(const Polyhedron& p) {
  struct Half {
    uint16_t a, b, face;
  };
  std::vector<Half> halves;
  for (size_t f = 0; f < p.mFaces.size(); ++f) {
    const auto& face = p.mFaces[f];
    for (uint32_t j = 0; j < face.mIndexCount; ++j)
      halves.push_back({p.mIndices[face.mFirstIndex + j], p.mIndices[face.mFirstIndex + (j + 1) % face.mIndexCount],
                        uint16_t(f)});
  }
  std::vector<bool> used(halves.size());
  std::vector<Edge> edges;
  for (size_t i = 0; i < halves.size(); ++i) {
    if (used[i]) continue;
    for (size_t j = i + 1; j < halves.size(); ++j)
      if (!used[j] && halves[j].a == halves[i].b && halves[j].b == halves[i].a) {
        used[i] = used[j] = true;
        edges.push_back({halves[i].a, halves[i].b, halves[i].face, halves[j].face});
        break;
      }
  }
  return edges;
}

// Every edge runs vertex 0 to 1 in face 0 and back in face 1.
testing::AssertionResult EdgesMatchFaces(const Polyhedron& p) {
  auto runs = [&](uint16_t face, uint16_t a, uint16_t b) {
    const auto& f = p.mFaces[face];
    for (uint32_t j = 0; j < f.mIndexCount; ++j)
      if (p.mIndices[f.mFirstIndex + j] == a && p.mIndices[f.mFirstIndex + (j + 1) % f.mIndexCount] == b) return true;
    return false;
  };
  for (const Edge& e : p.mEdges) {
    if (e.mFace0 == e.mFace1) return testing::AssertionFailure() << "edge within face " << e.mFace0;
    if (!runs(e.mFace0, e.mVertex0, e.mVertex1) || !runs(e.mFace1, e.mVertex1, e.mVertex0))
      return testing::AssertionFailure() << "edge " << e.mVertex0 << "-" << e.mVertex1 << " not in its faces";
  }
  return testing::AssertionSuccess();
}

Polyhedron FacesOf(const std::vector<std::vector<uint16_t>>& faces) {
  Polyhedron p;
  for (const auto& corners : faces) {
    Polyhedron::Face f;
    f.mFirstIndex = uint32_t(p.mIndices.size());
    f.mIndexCount = uint16_t(corners.size());
    p.mFaces.push_back(f);
    p.mIndices.insert(p.mIndices.end(), corners.begin(), corners.end());
  }
  return p;
}

// The twelve outward triangles of the cube (0, 0, 0) to (1, 1, 1).
struct Mesh {
  std::vector<Vec3> vertices;
  std::vector<uint32_t> indices;
  uint32_t Triangles() const { return uint32_t(indices.size() / 3); }
};

Mesh UnitCube(bool outward) {
  Mesh m;
  const Polyhedron box = BoxShape::BuildPolyhedron(Vec3(0.5f, 0.5f, 0.5f));
  for (const Vec3& v : box.mVertices) m.vertices.push_back(v + Vec3(0.5f, 0.5f, 0.5f));
  for (const auto& f : box.mFaces)
    for (uint32_t i = 2; i < f.mIndexCount; ++i) {
      const uint32_t a = box.mIndices[f.mFirstIndex], b = box.mIndices[f.mFirstIndex + i - 1],
                     c = box.mIndices[f.mFirstIndex + i];
      if (outward)
        m.indices.insert(m.indices.end(), {a, b, c});
      else
        m.indices.insert(m.indices.end(), {a, c, b});
    }
  return m;
}

}  // namespace

TEST(PhysicsPolyhedron, BoxAndTriangleEdges) {
  const Polyhedron box = BoxShape::BuildPolyhedron(Vec3(1, 2, 3));
  EXPECT_EQ(box.mEdges.size(), 12u);
  EXPECT_TRUE(EdgesMatchFaces(box));
  const Vec3 normals[6] = {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 1, 0), Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)};
  const float constants[6] = {-1, -1, -2, -2, -3, -3};
  for (int f = 0; f < 6; ++f) {
    EXPECT_VEC3_BITS(box.mFaces[f].mNormal, normals[f]);
    EXPECT_EQ(box.mFaces[f].mConstant, constants[f]) << f;
  }

  const TriangleShape triangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), 0.0f, 1000.0f);
  const std::vector<Edge> expected = {{0, 1, 0, 1}, {1, 2, 0, 1}, {2, 0, 0, 1}};
  EXPECT_TRUE(SameEdges(triangle.GetPolyhedron()->mEdges, expected));
}

TEST(PhysicsPolyhedron, OpenAndMalformedFaceLists) {
  // One face alone: no half-edge has a partner.
  Polyhedron open = FacesOf({{0, 1, 2}});
  open.BuildEdgesFromFaces();
  EXPECT_TRUE(open.mEdges.empty());

  // Two triangles share one edge; the other four half-edges stay unpaired.
  Polyhedron strip = FacesOf({{0, 1, 2}, {2, 1, 3}});
  strip.BuildEdgesFromFaces();
  EXPECT_TRUE(SameEdges(strip.mEdges, {{1, 2, 0, 1}}));

  // A face with no corners adds nothing, and one that reaches past the index
  // list is skipped rather than read out of bounds.
  Polyhedron odd = FacesOf({{0, 1, 2}, {}, {2, 1, 5}});
  odd.mFaces.push_back({4, 9, Vec3(0, 1, 0), 0.0f});
  odd.BuildEdgesFromFaces();
  EXPECT_TRUE(SameEdges(odd.mEdges, {{1, 2, 0, 2}}));

  // Three faces on one directed pair: the first unused partner after each.
  Polyhedron fan = FacesOf({{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 5}});
  fan.BuildEdgesFromFaces();
  EXPECT_TRUE(SameEdges(fan.mEdges, BruteForceEdges(fan)));
  EXPECT_TRUE(SameEdges(fan.mEdges, {{0, 1, 0, 1}, {0, 1, 2, 3}}));
}

// Random face lists up to 1000 corners, over small vertex pools so that
// directed pairs repeat and many half-edges compete for one partner.
TEST(PhysicsPolyhedron, EdgesEqualTheQuadraticPairing) {
  TestRandom random(30);
  for (int round = 0; round < 60; ++round) {
    const uint32_t corners = round == 0 ? 1000 : 3 + uint32_t(random.Next() % 998);
    const uint32_t pool = 2 + uint32_t(random.Next() % (round % 3 == 0 ? 8 : 64));
    std::vector<std::vector<uint16_t>> faces;
    for (uint32_t used = 0; used < corners;) {
      const uint32_t n = std::min<uint32_t>(corners - used, 3 + uint32_t(random.Next() % 4));
      std::vector<uint16_t> face;
      for (uint32_t k = 0; k < n; ++k) face.push_back(uint16_t(random.Next() % pool));
      faces.push_back(face);
      used += n;
    }
    Polyhedron p = FacesOf(faces);
    p.BuildEdgesFromFaces();
    ASSERT_TRUE(SameEdges(p.mEdges, BruteForceEdges(p))) << "round " << round;
  }

  // And a closed surface of 1000 corners: a tessellated ring's quads.
  std::vector<std::vector<uint16_t>> quads;
  const uint16_t rings = 25, around = 10;
  for (uint16_t r = 0; r < rings; ++r)
    for (uint16_t a = 0; a < around; ++a) {
      const uint16_t b = (a + 1) % around, r1 = (r + 1) % rings;
      quads.push_back({uint16_t(r * around + a), uint16_t(r * around + b), uint16_t(r1 * around + b),
                       uint16_t(r1 * around + a)});
    }
  Polyhedron torus = FacesOf(quads);
  torus.BuildEdgesFromFaces();
  EXPECT_EQ(torus.mIndices.size(), 1000u);
  EXPECT_EQ(torus.mEdges.size(), 500u);
  EXPECT_TRUE(EdgesMatchFaces(torus));
  EXPECT_TRUE(SameEdges(torus.mEdges, BruteForceEdges(torus)));
}

TEST(PhysicsPolyhedron, Scaling) {
  const Polyhedron box = BoxShape::BuildPolyhedron(Vec3(1, 1, 1));

  const Polyhedron stretched = ScalePolyhedron(box, Vec3(2, 3, 4));
  EXPECT_EQ(stretched.mIndices, box.mIndices);
  EXPECT_TRUE(SameEdges(stretched.mEdges, box.mEdges));
  const float constants[6] = {-2, -2, -3, -3, -4, -4};
  for (int f = 0; f < 6; ++f) {
    EXPECT_VEC3_BITS(stretched.mFaces[f].mNormal, box.mFaces[f].mNormal);
    EXPECT_EQ(stretched.mFaces[f].mConstant, constants[f]) << f;
  }
  EXPECT_VEC3_BITS(stretched.mVertices[6], Vec3(2, 3, 4));

  // Mirrored: every face reversed, normals still outward, edges rebuilt.
  const Polyhedron mirrored = ScalePolyhedron(box, Vec3(-1, 1, 1));
  for (int f = 0; f < 6; ++f) {
    const auto& face = mirrored.mFaces[f];
    for (uint32_t k = 0; k < 4; ++k)
      EXPECT_EQ(mirrored.mIndices[face.mFirstIndex + k], box.mIndices[face.mFirstIndex + 3 - k]);
    Vec3 centre;
    for (uint32_t k = 0; k < 4; ++k) centre += mirrored.mVertices[mirrored.mIndices[face.mFirstIndex + k]] * 0.25f;
    EXPECT_VEC3_NEAR(face.mNormal, centre, 0.0f);  // the face centre of a unit box is its normal
    EXPECT_EQ(face.mConstant, -1.0f);
  }
  EXPECT_EQ(mirrored.mEdges.size(), 12u);
  EXPECT_TRUE(EdgesMatchFaces(mirrored));

  // Two mirrors make a rotation: nothing reversed, the edges kept.
  const Polyhedron turned = ScalePolyhedron(box, Vec3(-1, -1, 1));
  EXPECT_EQ(turned.mIndices, box.mIndices);
  EXPECT_TRUE(SameEdges(turned.mEdges, box.mEdges));
  EXPECT_VEC3_BITS(turned.mFaces[0].mNormal, Vec3(-1, 0, 0));

  // A face whose first corners lie on a line gets the normal (0, 1, 0).
  Polyhedron line = FacesOf({{0, 1, 2}});
  line.mVertices = {Vec3(0, 0, 0), Vec3(1, 1, 1), Vec3(2, 2, 2)};
  const Polyhedron scaled = ScalePolyhedron(line, Vec3(2, 2, 2));
  EXPECT_VEC3_BITS(scaled.mFaces[0].mNormal, Vec3(0, 1, 0));
  EXPECT_EQ(scaled.mFaces[0].mConstant, 0.0f);
}

TEST(PhysicsMeshIntegrals, CubeAndTetrahedron) {
  const Mesh cube = UnitCube(true);
  Vec3 centre(9, 9, 9);
  const MassProperties m = ComputeMassPropertiesOfMesh(cube.vertices.data(), cube.indices.data(), cube.Triangles(), 1.0f,
                                                       &centre);
  EXPECT_FLOAT_EQ(ComputeVolumeOfMesh(cube.vertices.data(), cube.indices.data(), cube.Triangles()), 1.0f);
  EXPECT_FLOAT_EQ(m.mMass, 1.0f);
  EXPECT_VEC3_NEAR(centre, Vec3(0.5f, 0.5f, 0.5f), 1e-7f);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const float expected = r == 3 && c == 3 ? 1.0f : (r == c && r < 3 ? 1.0f / 6.0f : 0.0f);
      EXPECT_NEAR(m.mInertia(r, c), expected, 1e-7f) << r << "," << c;
    }

  // Wound inward the signed volume is -1: no mass, but the volume is 1.
  const Mesh inward = UnitCube(false);
  const MassProperties none = ComputeMassPropertiesOfMesh(inward.vertices.data(), inward.indices.data(),
                                                          inward.Triangles(), 1.0f, &centre);
  EXPECT_EQ(none.mMass, 0.0f);
  Mat44 expected = Mat44::sZero();
  expected(3, 3) = 1.0f;
  EXPECT_MAT44_BITS(none.mInertia, expected);
  EXPECT_VEC3_BITS(centre, Vec3(0, 0, 0));
  EXPECT_FLOAT_EQ(ComputeVolumeOfMesh(inward.vertices.data(), inward.indices.data(), inward.Triangles()), 1.0f);
  EXPECT_EQ(ComputeVolumeOfMesh(nullptr, nullptr, 0), 0.0f);
  // No centre asked for.
  EXPECT_EQ(ComputeMassPropertiesOfMesh(inward.vertices.data(), inward.indices.data(), inward.Triangles(), 1, nullptr)
                .mMass,
            0.0f);

  const std::vector<Vec3> tv = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  const std::vector<uint32_t> ti = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  const MassProperties t = ComputeMassPropertiesOfMesh(tv.data(), ti.data(), 4, 1.0f, &centre);
  EXPECT_FLOAT_EQ(t.mMass, 1.0f / 6.0f);
  EXPECT_VEC3_NEAR(centre, Vec3(0.25f, 0.25f, 0.25f), 1e-7f);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(t.mInertia(r, c), r == c ? 0.0125f : 1.0f / 480.0f, 1e-8f) << r << c;

  // Moved away from the origin, the inertia about the centre stays.
  std::vector<Vec3> moved;
  for (const Vec3& v : tv) moved.push_back(v + Vec3(3, -7, 11));
  const MassProperties tm = ComputeMassPropertiesOfMesh(moved.data(), ti.data(), 4, 1.0f, &centre);
  EXPECT_VEC3_NEAR(centre, Vec3(3.25f, -6.75f, 11.25f), 1e-5f);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(tm.mInertia(r, c), t.mInertia(r, c), 2e-5f) << r << c;
}

TEST(PhysicsTessellation, ProfilesOfRevolution) {
  std::vector<Vec3> vertices = {Vec3(7, 7, 7)};
  std::vector<uint32_t> indices = {7};
  TessellateProfile({Vec3(1, -1, 0), Vec3(1, 1, 0)}, 16, vertices, indices);
  EXPECT_EQ(vertices.size(), 34u);
  EXPECT_EQ(indices.size(), 64u * 3);
  EXPECT_NEAR(ComputeVolumeOfMesh(vertices.data(), indices.data(), 64), 6.122935f, 1e-6f);
  // Wound outward: the signed integral finds the same volume as mass.
  EXPECT_NEAR(ComputeMassPropertiesOfMesh(vertices.data(), indices.data(), 64, 1.0f, nullptr).mMass, 6.122935f, 1e-6f);
  // Ring a at angle (a · 2π) / N through the engine's own sine and cosine.
  float s, c;
  SinCos((5.0f * 6.2831855f) / 16.0f, s, c);
  EXPECT_VEC3_BITS(vertices[5 * 2 + 1], Vec3(c, 1, s));
  EXPECT_VEC3_BITS(vertices[32], Vec3(0, -1, 0));  // bottom centre, then top
  EXPECT_VEC3_BITS(vertices[33], Vec3(0, 1, 0));

  // Poles at both ends: no caps, and no side between two pole points.
  TessellateProfile({Vec3(0, -1, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 2, 0)}, 8, vertices, indices);
  EXPECT_EQ(vertices.size(), 32u);
  EXPECT_EQ(indices.size(), 32u * 3);
  for (uint32_t i : indices) EXPECT_LT(i, 32u);

  TessellateProfile({}, 8, vertices, indices);
  EXPECT_TRUE(vertices.empty());
  EXPECT_TRUE(indices.empty());
}

TEST(PhysicsGenericRayCast, FractionsAndLimits) {
  const SphereShape sphere(1.0f);
  // The surface is 2 from the origin: direction lengths put the hit at 0.7
  // and at 0.3.
  float f = 0.5f;
  EXPECT_FALSE(CastRayGenericConvex(sphere, {Vec3(-3, 0, 0), Vec3(2.0f / 0.7f, 0, 0)}, f));
  EXPECT_EQ(f, 0.5f);
  EXPECT_TRUE(CastRayGenericConvex(sphere, {Vec3(-3, 0, 0), Vec3(2.0f / 0.3f, 0, 0)}, f));
  EXPECT_NEAR(f, 0.3f, 1e-4f);
  // A hit beyond 1 never counts, whatever the fraction of interest.
  f = 5.0f;
  EXPECT_FALSE(CastRayGenericConvex(sphere, {Vec3(-3, 0, 0), Vec3(1, 0, 0)}, f));
  // From inside: 0.
  f = 1.0f;
  EXPECT_TRUE(CastRayGenericConvex(sphere, {Vec3(0.2f, 0, 0), Vec3(5, 0, 0)}, f));
  EXPECT_EQ(f, 0.0f);
}
