// Soft-body shared settings: the three factories' topology and rest state,
// the generators, masses, Validate's rules in order, the content hash's bytes,
// and the calculators' handling of indices past the vertices.
#include "physics/softbody/SoftBodySharedSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/mvl_hash.h"
#include "tests/physics/physics_expect.h"

using namespace Qorvik;
using physics_test::Bits;
using physics_test::Vec3Bits;
using Settings = SoftBodySharedSettings;

namespace {

constexpr float kPi = 3.14159265f;
constexpr uint32_t kFar = 0xFFFFFFFFu;  // far past any vertex list: a read there faults
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// One expected edge. The two indices are in stored order, so (1, 0) and (0, 1) count as different
// edges. Compliance is not part of the row; the tests check it themselves.
struct EdgeRow {
  uint32_t v0, v1;
  float restLength;
};

// A failed ASSERT_EQ on the size leaves only this helper, not the test that called it. The caller
// then goes on with a list of the wrong length, so code after the call must not rely on the count.
void ExpectEdges(const Settings& s, const std::vector<EdgeRow>& expected) {
  ASSERT_EQ(s.mEdges.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Settings::Edge& e = s.mEdges[i];
    EXPECT_EQ(e.mVertex[0], expected[i].v0) << "edge " << i;
    EXPECT_EQ(e.mVertex[1], expected[i].v1) << "edge " << i;
    EXPECT_NEAR(e.mRestLength, expected[i].restLength, 1e-6f) << "edge " << i;
  }
}

// Copies the inverse masses in vertex order. The result is a snapshot: a later mass calculation
// does not change a vector taken before it.
std::vector<float> InverseMasses(const Settings& s) {
  std::vector<float> w;
  for (const Settings::Vertex& v : s.mVertices) w.push_back(v.mInvMass);
  return w;
}

}  // namespace

// The cloth's sizes count vertices, not cells. A size of 1 could form no face, so 1 by 1 comes out
// as the two by two grid, with four vertices and one cell.
TEST(SoftBodySharedSettings, SmallestClothHasTwoFacesFiveEdgesAndOneFlatBend) {
  Ref<Settings> s = Settings::sCreateCloth(1, 1, 1.0f, 0.0f, 0.0f, 0);
  // The Ref held here must be the only owner; a factory that kept a reference of its own would
  // show 2 and the settings would never be freed.
  EXPECT_EQ(s->GetRefCount(), 1u);
  ASSERT_EQ(s->mVertices.size(), 4u);
  // The grid is centred on the origin in the plane y = 0, with x running fastest and z by row. Two
  // vertices at spacing 1 lie at -0.5 and 0.5.
  const Vec3 corners[4] = {Vec3(-0.5f, 0, -0.5f), Vec3(0.5f, 0, -0.5f), Vec3(-0.5f, 0, 0.5f), Vec3(0.5f, 0, 0.5f)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(Vec3Bits(s->mVertices[i].mPosition, corners[i])) << i;
    EXPECT_EQ(s->mVertices[i].mInvMass, 1.0f) << i;
  }

  ASSERT_EQ(s->mFaces.size(), 2u);
  // The cell is split along the diagonal 0-3 and both halves turn the same way: (1, 0, 0) x (1, 0,
  // 1) and (1, 0, 1) x (0, 0, 1) both give (0, -1, 0).
  const uint32_t faces[2][3] = {{0, 1, 3}, {0, 3, 2}};
  for (int f = 0; f < 2; ++f)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(s->mFaces[f].mVertex[k], faces[f][k]) << f;

  // Edges are sorted by smaller index, then larger. The diagonal 0-3 is listed once although both
  // faces have it, and there is no edge 1-2 because the cell is split the other way.
  ExpectEdges(*s, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1.414214f}, {1, 3, 1}, {2, 3, 1}});

  ASSERT_EQ(s->mDihedralBends.size(), 1u);
  const Settings::DihedralBend& b = s->mDihedralBends[0];
  // A bend names its shared edge first, smaller index before larger, then the vertex opposite it
  // in each face, in face order: 1 from (0, 1, 3), then 2 from (0, 3, 2).
  EXPECT_EQ(std::vector<uint32_t>(b.mVertex, b.mVertex + 4), (std::vector<uint32_t>{0, 3, 1, 2}));
  // Flat means pi, not 0: the angle lies between the normals of (0, 3, 1) and (0, 3, 2), both
  // built from the same edge direction, and these point opposite ways when the opposite vertices
  // lie on either side of it.
  EXPECT_NEAR(b.mRestAngle, kPi, 1e-6f);
  EXPECT_TRUE(s->mVolumes.empty());
  EXPECT_STREQ(s->Validate(), "");

  s->CalculateMassFromArea(1.0f);
  const std::vector<float> w = InverseMasses(*s);
  // At density 1 each triangle weighs 0.5 and gives 1/6 to each corner. Vertices 1 and 2 get one
  // share, inverse 6; vertices 0 and 3 get two, 1/3, inverse 3.
  const float expected[4] = {3, 6, 6, 3};  // two triangles of area 0.5 meet at 0 and 3
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(w[i], expected[i], 1e-5f) << i;
}

TEST(SoftBodySharedSettings, ClothPinFlagsPinCornersOrTheFirstRow) {
  struct Case {
    uint32_t flags;
    std::vector<float> inverseMasses;
  };
  // The grid is three wide, so vertices 0 to 2 are the first row. Bit 1 pins vertex 0, bit 2 pins
  // vertex 2, the two combine in 3, and bit 4 pins the whole row, including vertex 1, which the
  // corner bits leave free.
  const Case cases[] = {
      {0, {1, 1, 1, 1, 1, 1}}, {1, {0, 1, 1, 1, 1, 1}}, {2, {1, 1, 0, 1, 1, 1}},
      {3, {0, 1, 0, 1, 1, 1}}, {4, {0, 0, 0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    Ref<Settings> s = Settings::sCreateCloth(3, 2, 1.0f, 0.0f, 1e-4f, c.flags);
    EXPECT_EQ(InverseMasses(*s), c.inverseMasses) << "flags " << c.flags;
  }
  Ref<Settings> s = Settings::sCreateCloth(3, 2, 1.0f, 0.0f, 1e-4f, 4);
  // The first argument counts along x and the second along z: three vertices span -1 to 1, two
  // span -0.5 to 0.5. Swapped arguments would still give six vertices, but not these positions.
  EXPECT_TRUE(Vec3Bits(s->mVertices[0].mPosition, Vec3(-1, 0, -0.5f)));
  EXPECT_TRUE(Vec3Bits(s->mVertices[5].mPosition, Vec3(1, 0, 0.5f)));
  for (const Settings::DihedralBend& b : s->mDihedralBends) EXPECT_EQ(b.mCompliance, 1e-4f);
}

TEST(SoftBodySharedSettings, FlatClothBendsAreAllAtPi) {
  // Five by four vertices make 4 * 3 = 12 cells and 24 triangles. The inner edges are 4 on each of
  // 2 inner rows, 3 on each of 3 inner columns and 12 diagonals, 29 bends in all; border edges
  // have one face and get none.
  Ref<Settings> s = Settings::sCreateCloth(5, 4, 0.25f, 0.0f, 0.0f, 0);
  EXPECT_EQ(s->mVertices.size(), 20u);
  EXPECT_EQ(s->mFaces.size(), 24u);
  // Every inner edge of the grid (horizontal, vertical and diagonal) joins two faces.
  EXPECT_EQ(s->mDihedralBends.size(), size_t(4 * 2 + 3 * 3 + 4 * 3));
  for (const Settings::DihedralBend& b : s->mDihedralBends) EXPECT_NEAR(b.mRestAngle, kPi, 1e-6f);
}

TEST(SoftBodySharedSettings, BoxHasFaceEdgesThenTheMiddleTetrahedronsAndFiveVolumes) {
  Ref<Settings> s = Settings::sCreateBox(Vec3(1, 1, 1), 0.5f, 0.25f);
  EXPECT_EQ(s->GetRefCount(), 1u);
  EXPECT_EQ(s->mVertices.size(), 8u);
  EXPECT_EQ(s->mFaces.size(), 12u);
  // The argument is the half extent, so a half extent of 1 gives sides of length 2 and face
  // diagonals of 2 * sqrt(2).
  const float a = 2.0f, d = 2.828427f;  // box edge, face diagonal
  // Twelve closed triangles have 12 * 3 / 2 = 18 distinct edges, in key order. The six edges of
  // the tetrahedron (0, 2, 5, 7) follow without a search for duplicates, so 0-2, 0-5 and 0-7 are
  // there twice and the total is 24, not 21.
  ExpectEdges(*s, {{0, 1, a}, {0, 2, d}, {0, 3, a}, {0, 4, a}, {0, 5, d}, {0, 7, d}, {1, 2, a}, {1, 5, a},
                   {1, 6, d}, {2, 3, a}, {2, 6, a}, {3, 6, d}, {3, 7, a}, {4, 5, a}, {4, 6, d}, {4, 7, a},
                   {5, 6, a}, {6, 7, a},
                   // the middle tetrahedron's six edges, three of them again
                   {0, 2, d}, {0, 5, d}, {0, 7, d}, {2, 5, d}, {2, 7, d}, {5, 7, d}});
  for (const Settings::Edge& e : s->mEdges) EXPECT_EQ(e.mCompliance, 0.5f);

  ASSERT_EQ(s->mVolumes.size(), 5u);
  // These are signed by the order of the four vertices in each record, so only the magnitudes add
  // up: 4 * 8 + 16 = 48, which is six times the box's volume of 8. A plain sum would give 16.
  const float sixVolumes[5] = {8, -8, 8, -8, 16};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s->mVolumes[i].mSixRestVolume, sixVolumes[i]) << i;
    EXPECT_EQ(s->mVolumes[i].mCompliance, 0.25f) << i;
  }
  EXPECT_TRUE(s->mDihedralBends.empty());
  // The volume comes from the faces, not from the tetrahedra, whose signs differ here. That is
  // also why it works for the sphere, which has no tetrahedra.
  EXPECT_EQ(s->CalculateVolume(), 8.0f);
  EXPECT_STREQ(s->Validate(), "");

  // Corners 0, 2, 5 and 7 are in four tetrahedra (with the middle one, of
  // twice the volume), the others in one; the masses add up to the volume.
  s->CalculateMassFromVolume(1.0f);
  const std::vector<float> w = InverseMasses(*s);
  // A corner tetrahedron has volume 8 / 6 = 4/3 and gives 1/3 to each vertex; the middle one has
  // 8/3 and gives 2/3. Vertex 1 is in one corner tetrahedron: mass 1/3, inverse 3. Vertex 0 is in
  // three and the middle one: 1 + 2/3 = 5/3, inverse 0.6.
  const float expected[8] = {0.6f, 3, 0.6f, 3, 3, 0.6f, 3, 0.6f};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(w[i], expected[i], 1e-5f) << i;
}

TEST(SoftBodySharedSettings, SphereSubdividesOnTheRadiusWithOutwardFaces) {
  struct Case {
    uint32_t levels;
    size_t vertices, faces, edges;
  };
  // Level 0 is an octahedron. Each level adds one vertex per edge and makes four faces of one: 6 +
  // 12 = 18, then 18 + 48 = 66. These counts hold only if neighbouring faces share the midpoint of
  // their common edge; a midpoint made per face would give more vertices.
  const Case cases[] = {{0, 6, 8, 12}, {1, 18, 32, 48}, {2, 66, 128, 192}};
  for (const Case& c : cases) {
    Ref<Settings> s = Settings::sCreateSphere(1.0f, c.levels, 0.125f);
    EXPECT_EQ(s->GetRefCount(), 1u);
    ASSERT_EQ(s->mVertices.size(), c.vertices) << c.levels;
    ASSERT_EQ(s->mFaces.size(), c.faces) << c.levels;
    ASSERT_EQ(s->mEdges.size(), c.edges) << c.levels;
    for (const Settings::Vertex& v : s->mVertices) {
      // The midpoint of a unit octahedron's edge is only about 0.707 from the centre, so new
      // vertices have to be pushed out to the radius.
      EXPECT_NEAR(v.mPosition.Length(), 1.0f, 1e-6f) << c.levels;
      EXPECT_EQ(v.mInvMass, 1.0f);
    }
    for (const Settings::Edge& e : s->mEdges) EXPECT_EQ(e.mCompliance, 0.125f);
    // Closed and wound outward: each face's corners turn counter-clockwise
    // seen from outside.
    for (const Settings::Face& f : s->mFaces) {
      const Vec3 x0 = s->mVertices[f.mVertex[0]].mPosition, x1 = s->mVertices[f.mVertex[1]].mPosition,
                 x2 = s->mVertices[f.mVertex[2]].mPosition;
      // The sphere is centred on the origin, so the sum of a face's corners points outward. The
      // dot product with the face's normal is positive for outward winding and turns negative if
      // two corners are swapped.
      EXPECT_GT((x1 - x0).Cross(x2 - x0).Dot(x0 + x1 + x2), 0.0f) << c.levels;
    }
    EXPECT_TRUE(s->mDihedralBends.empty() && s->mVolumes.empty());
    EXPECT_STREQ(s->Validate(), "");
  }
  // An octahedron of radius 1 consists of eight corner pieces of volume 1/6, so 4/3 is exact for
  // level 0 and far from a true sphere's 4.19. The positive sign depends on the outward winding.
  EXPECT_NEAR(Settings::sCreateSphere(1.0f, 0, 0.0f)->CalculateVolume(), 4.0f / 3.0f, 1e-6f);
}

TEST(SoftBodySharedSettings, AddingByHandStoresRestValuesOrZeroOutOfRange) {
  Settings s;
  EXPECT_EQ(s.AddVertex(Vec3(0, 0, 0), 1.0f), 0u);
  EXPECT_EQ(s.AddVertex(Vec3(3, 4, 0), 0.5f), 1u);
  EXPECT_EQ(s.AddVertex(Vec3(0, 1, 0), 0.0f), 2u);
  EXPECT_EQ(s.AddVertex(Vec3(0, 0, 2), 2.0f), 3u);
  s.AddEdge(0, 1, 0.25f);
  // With four vertices, 4 is the first index past the end. The edge is still stored, with rest
  // length 0, and it is left to Validate to report it.
  s.AddEdge(1, 4, 0.0f);
  s.AddTetrahedron(0, 1, 2, 3, 0.5f);
  s.AddTetrahedron(0, 1, 2, kFar, 0.0f);
  s.AddFace(0, 0, 9);  // stored as given

  EXPECT_EQ(s.mEdges[0].mRestLength, 5.0f);
  EXPECT_EQ(s.mEdges[0].mCompliance, 0.25f);
  EXPECT_EQ(s.mEdges[1].mRestLength, 0.0f);
  EXPECT_EQ(s.mVolumes[0].mSixRestVolume, 6.0f);  // (3, 4, 0) x (0, 1, 0) . (0, 0, 2)
  EXPECT_EQ(s.mVolumes[0].mCompliance, 0.5f);
  EXPECT_EQ(s.mVolumes[1].mSixRestVolume, 0.0f);
  EXPECT_EQ(std::vector<uint32_t>(s.mFaces[0].mVertex, s.mFaces[0].mVertex + 3), (std::vector<uint32_t>{0, 0, 9}));
  // The second tetrahedron and the face point past the vertices as well, but the edge is reported
  // because edges are checked before both. The texts are compared whole, so a changed wording in
  // Validate must be changed here too.
  EXPECT_STREQ(s.Validate(), "Edge zeigt auf einen nicht vorhandenen Vertex");
}

TEST(SoftBodySharedSettings, CreateEdgesKeepsEachFaceEdgeOnceInKeyOrderAfterHandEdges) {
  Settings s;
  // Points on the parabola y = x * x: no two pairs are the same distance apart, so a rest length
  // taken from the wrong pair shows up.
  for (int i = 0; i < 4; ++i) s.AddVertex(Vec3(float(i), float(i * i), 0), 1.0f);
  s.AddEdge(1, 0, 0.0f);
  s.AddFace(2, 1, 0);
  s.AddFace(0, 0, 3);  // (0, 0) is no edge; (0, 3) and (3, 0) are one
  s.CreateEdges(0.5f);
  // The hand-made (1, 0) stays first and keeps its order and compliance. It does not stop (0, 1)
  // from being generated from the first face, so that pair is present twice.
  ExpectEdges(s, {{1, 0, std::sqrt(2.0f)}, {0, 1, std::sqrt(2.0f)}, {0, 2, std::sqrt(20.0f)},
                  {0, 3, std::sqrt(90.0f)}, {1, 2, std::sqrt(10.0f)}});
  EXPECT_EQ(s.mEdges[0].mCompliance, 0.0f);
  for (size_t i = 1; i < s.mEdges.size(); ++i) EXPECT_EQ(s.mEdges[i].mCompliance, 0.5f);
}

TEST(SoftBodySharedSettings, BendsOnlyWhereExactlyTwoProperFacesMeet) {
  struct Case {
    const char* name;
    std::vector<Settings::Face> faces;
    std::vector<std::vector<uint32_t>> bends;
  };
  // Bends come in key order of the shared edge, with the opposites in face order. In the last row
  // edge 0-2 is in (2, 3, 0) and (0, 1, 2), opposites 3 and 1, hence {0, 2, 3, 1}. A third face on
  // an edge removes its bend altogether instead of keeping the first two faces.
  const Case cases[] = {
      {"two faces", {{{1, 0, 2}}, {{0, 1, 3}}}, {{0, 1, 2, 3}}},
      {"a third face on the edge", {{{1, 0, 2}}, {{0, 1, 3}}, {{0, 4, 1}}}, {}},
      {"a degenerate face does not count", {{{1, 0, 2}}, {{0, 1, 1}}, {{0, 1, 3}}}, {{0, 1, 2, 3}}},
      {"the first two faces' opposites", {{{2, 3, 0}}, {{3, 2, 4}}, {{0, 1, 2}}, {{2, 1, 4}}},
       {{0, 2, 3, 1}, {1, 2, 0, 4}, {2, 3, 0, 4}, {2, 4, 3, 1}}},
  };
  for (const Case& c : cases) {
    Settings s;
    for (int i = 0; i < 5; ++i) s.AddVertex(Vec3(float(i % 2), float(i / 2), float(i == 4)), 1.0f);
    // The faces are set directly and no edges are created: bends are found from the faces alone,
    // whether or not mEdges has been filled.
    s.mFaces = c.faces;
    s.CreateDihedralBendConstraints(0.75f);
    ASSERT_EQ(s.mDihedralBends.size(), c.bends.size()) << c.name;
    for (size_t i = 0; i < c.bends.size(); ++i) {
      const Settings::DihedralBend& b = s.mDihedralBends[i];
      EXPECT_EQ(std::vector<uint32_t>(b.mVertex, b.mVertex + 4), c.bends[i]) << c.name;
      EXPECT_EQ(b.mCompliance, 0.75f) << c.name;
    }
  }
}

TEST(SoftBodySharedSettings, RestStateResetsEveryRestValueFromThePositions) {
  Settings s;
  s.AddVertex(Vec3(0, 0, 0), 1.0f);
  s.AddVertex(Vec3(1, 0, 0), 1.0f);
  s.AddVertex(Vec3(0.5f, 0, 1), 1.0f);
  s.AddVertex(Vec3(0.5f, 1, 0), 1.0f);
  s.AddVertex(Vec3(0.5f, 0, -1), 1.0f);
  s.AddVertex(Vec3(2, 0, 0), 1.0f);
  s.AddEdge(0, 1, 0.0f);
  s.AddTetrahedron(0, 1, 2, 3, 0.0f);
  struct Case {
    uint32_t v2, v3;
    float angle;
  };
  // All four bends share edge 0-1 along x, and moving vertex 1 along x later changes none of the
  // angles. In the last row one normal has no length; the result must be 0 and not a NaN from
  // dividing by it.
  const Case cases[] = {
      {2, 3, kPi / 2},  // faces at a right angle
      {2, 4, kPi},      // a flat sheet, the opposites on either side
      {2, 2, 0.0f},     // folded shut
      {5, 3, 0.0f},     // an opposite vertex on the edge's line
  };
  // A measured angle lies between 0 and pi, so a leftover -7 cannot pass for a computed one.
  for (const Case& c : cases) s.mDihedralBends.push_back(Settings::DihedralBend{{0, 1, c.v2, c.v3}, -7.0f, 0.0f});
  s.mEdges[0].mRestLength = 9.0f;
  s.mVolumes[0].mSixRestVolume = 9.0f;
  s.mVertices[1].mPosition = Vec3(2, 0, 0);

  s.CalculateRestState();
  EXPECT_EQ(s.mEdges[0].mRestLength, 2.0f);
  EXPECT_EQ(s.mVolumes[0].mSixRestVolume, -2.0f);  // (2, 0, 0) x (0.5, 0, 1) . (0.5, 1, 0)
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_NEAR(s.mDihedralBends[i].mRestAngle, cases[i].angle, 1e-6f) << i;

  // Generating bends recomputes too, and so undoes a hand-set rest length.
  s.mEdges[0].mRestLength = 9.0f;
  // There are no faces here, so no bend is added and only the recomputation shows. Rest values set
  // by hand must therefore be set after the bends are generated.
  s.CreateDihedralBendConstraints(0.0f);
  EXPECT_EQ(s.mEdges[0].mRestLength, 2.0f);
}

TEST(SoftBodySharedSettings, MassesSpareThePinnedAndGiveMasslessVerticesOne) {
  Settings s;
  s.AddVertex(Vec3(0, 0, 0), 0.0f);
  s.AddVertex(Vec3(2, 0, 0), kNaN);  // not pinned: a NaN is not 0
  s.AddVertex(Vec3(0, 0, 2), -3.0f);
  s.AddVertex(Vec3(5, 5, 5), 0.25f);  // in no face
  s.AddVertex(Vec3(1, 1, 1), -0.0f);  // pinned: -0.0 is 0
  s.AddFace(0, 1, 2);
  // The triangle weighs 2 * 3 = 6, 2 per corner, inverse 0.5. Vertex 0 stays pinned and its share
  // is not passed on to the other corners. The old values of vertices 1 and 2, NaN and -3, are
  // simply replaced.
  s.CalculateMassFromArea(3.0f);  // area 2, each corner 2
  EXPECT_TRUE(physics_test::LanesEqual(InverseMasses(s).data(), std::vector<float>{0, 0.5f, 0.5f, 1, -0.0f}.data(), 5));

  // A massless vertex gets 1, since inverting a mass of 0 would give infinity, and leaving it at 0
  // would pin it.
  s.CalculateMassFromArea(0.0f);  // no mass anywhere
  EXPECT_TRUE(physics_test::LanesEqual(InverseMasses(s).data(), std::vector<float>{0, 1, 1, 1, -0.0f}.data(), 5));

  // This record's signed value is -20, so the mass has to come from the magnitude. Vertex 3, in no
  // face, now gets a mass as well.
  s.AddTetrahedron(1, 0, 3, 2, 0.0f);
  s.CalculateMassFromVolume(2.0f);  // |6V| 20: each corner 20 / 6 * 2 / 4
  const std::vector<float> w = InverseMasses(s);
  EXPECT_EQ(w[0], 0.0f);
  for (int i = 1; i < 4; ++i) EXPECT_NEAR(w[i], 0.6f, 1e-6f) << i;
}

// Building the rest state, the masses and the volume reads positions through
// the records' indices; a record that points past the vertices must be left
// out, not read.
TEST(SoftBodySharedSettings, CalculatorsSkipRecordsThatPointPastTheVertices) {
  Settings s;
  s.AddVertex(Vec3(0, 0, 0), 1.0f);
  s.AddVertex(Vec3(1, 0, 0), 1.0f);
  s.AddVertex(Vec3(0, 1, 0), 1.0f);
  s.AddFace(0, 1, kFar);
  s.AddFace(kFar, 1, 2);
  // Pushed directly because AddEdge would already store 0 for such an index. The 3.0 in these
  // three records has to be overwritten with 0 by CalculateRestState.
  s.mEdges.push_back(Settings::Edge{{kFar, 0}, 3.0f, 0.0f});
  s.mVolumes.push_back(Settings::Volume{{0, 1, 2, kFar}, 3.0f, 0.0f});
  s.mDihedralBends.push_back(Settings::DihedralBend{{0, 1, kFar, 2}, 3.0f, 0.0f});

  s.CalculateRestState();
  EXPECT_EQ(s.mEdges[0].mRestLength, 0.0f);
  EXPECT_EQ(s.mVolumes[0].mSixRestVolume, 0.0f);
  EXPECT_EQ(s.mDihedralBends[0].mRestAngle, 0.0f);
  // Matching faces compares indices and reads no position, so this edge gets a bend like any
  // other, appended after the hand-made one. Its angle needs the missing position and comes out as
  // 0.
  s.CreateDihedralBendConstraints(0.0f);  // edge (1, kFar) is shared by both faces
  EXPECT_EQ(s.mDihedralBends.size(), 2u);
  EXPECT_EQ(s.mDihedralBends[1].mRestAngle, 0.0f);
  EXPECT_EQ(s.CalculateVolume(), 0.0f);
  s.CalculateMassFromArea(1.0f);
  s.CalculateMassFromVolume(1.0f);
  // With both faces and the tetrahedron left out, no vertex receives mass, so each ends at the
  // fallback of 1.
  EXPECT_EQ(InverseMasses(s), (std::vector<float>{1, 1, 1}));
  EXPECT_STREQ(s.Validate(), "Edge zeigt auf einen nicht vorhandenen Vertex");
}

TEST(SoftBodySharedSettings, VolumeAndBounds) {
  Settings empty;
  const AABox none = empty.CalculateBounds();
  // Without vertices the box stays inverted, min above max, which marks it as empty rather than as
  // a point at the origin.
  EXPECT_TRUE(Vec3Bits(none.min, Vec3::sReplicate(1e30f)));
  EXPECT_TRUE(Vec3Bits(none.max, Vec3::sReplicate(-1e30f)));
  EXPECT_EQ(empty.CalculateVolume(), 0.0f);

  Ref<Settings> box = Settings::sCreateBox(Vec3(1, 2, 3), 0.0f, 0.0f);
  const AABox bounds = box->CalculateBounds();
  EXPECT_TRUE(Vec3Bits(bounds.min, Vec3(-1, -2, -3)));
  EXPECT_TRUE(Vec3Bits(bounds.max, Vec3(1, 2, 3)));
  EXPECT_EQ(box->CalculateVolume(), 48.0f);
  // Each of the 12 triangles contributes 48 / 12 = 4, measured from the centre. Swapping two
  // corners turns +4 into -4, so the sum drops by 8 to 40.
  std::swap(box->mFaces[0].mVertex[1], box->mFaces[0].mVertex[2]);  // turned inside out
  EXPECT_EQ(box->CalculateVolume(), 48.0f - 2 * 4.0f);
}

// A small set that passes, and one change per row of Validate's table; the
// later rows show which problem wins when there are two.
TEST(SoftBodySharedSettings, ValidateReportsTheFirstProblemInOrder) {
  // Builds a fresh set for each row. The edges come out as (0, 1), (0, 2), (0, 3), (1, 2), (2, 3),
  // and the one bend lies on 0-2; the rows below index into these. Inverse masses of 0 and -0.0
  // and four weights are the limits that must still pass.
  auto valid = [] {
    Settings s;
    s.AddVertex(Vec3(0, 0, 0), 1.0f);
    s.AddVertex(Vec3(1, 0, 0), 0.0f);
    s.AddVertex(Vec3(0, 1, 0), 2.0f);
    s.AddVertex(Vec3(0, 0, 1), -0.0f);
    s.AddFace(0, 1, 2);
    s.AddFace(0, 2, 3);
    s.CreateEdges(1e-4f);
    s.CreateDihedralBendConstraints(0.0f);
    s.AddTetrahedron(0, 1, 2, 3, 0.0f);
    Settings::SkinnedVertex skin;
    skin.mVertex = 3;
    skin.mNumWeights = 4;
    s.mSkinnedVertices.push_back(skin);
    return s;
  };
  ASSERT_STREQ(valid().Validate(), "");
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    const char* text;
    const char* indexText = nullptr;  // ValidateIndices' text where it differs from Validate's
  };
  // Each row breaks the valid set and names the text expected. NaN rows sit next to the negative
  // ones because NaN < 0 is false: a check written that way would let NaN through.
  const Case cases[] = {
      {"no vertices", [](Settings& s) { s = Settings(); }, "keine Vertices"},
      {"infinite x", [&](Settings& s) { s.mVertices[2].mPosition.x = inf; }, "Vertex-Position ist nicht endlich"},
      {"NaN z", [](Settings& s) { s.mVertices[0].mPosition.z = kNaN; }, "Vertex-Position ist nicht endlich"},
      {"negative inverse mass", [](Settings& s) { s.mVertices[1].mInvMass = -1.0f; }, "negative inverse Masse"},
      {"NaN inverse mass", [](Settings& s) { s.mVertices[1].mInvMass = kNaN; }, "negative inverse Masse"},
      {"edge index", [](Settings& s) { s.mEdges[3].mVertex[1] = 4; }, "Edge zeigt auf einen nicht vorhandenen Vertex"},
      {"edge ends", [](Settings& s) { s.mEdges[2].mVertex[0] = s.mEdges[2].mVertex[1]; }, "Edge mit identischen Enden"},
      {"negative rest length", [](Settings& s) { s.mEdges[1].mRestLength = -1.0f; }, "negative Ruhelaenge"},
      {"NaN rest length", [](Settings& s) { s.mEdges[1].mRestLength = kNaN; }, "negative Ruhelaenge"},
      {"negative compliance", [](Settings& s) { s.mEdges[0].mCompliance = -1e-6f; }, "negative Compliance"},
      {"NaN compliance", [](Settings& s) { s.mEdges[0].mCompliance = kNaN; }, "negative Compliance"},
      {"bend index", [](Settings& s) { s.mDihedralBends[0].mVertex[3] = kFar; }, "Bend zeigt auf einen nicht vorhandenen Vertex"},
      {"volume index", [](Settings& s) { s.mVolumes[0].mVertex[0] = 4; }, "Volume zeigt auf einen nicht vorhandenen Vertex"},
      {"face index", [](Settings& s) { s.mFaces[1].mVertex[2] = 4; }, "Face zeigt auf einen nicht vorhandenen Vertex"},
      {"skinned index", [](Settings& s) { s.mSkinnedVertices[0].mVertex = 4; }, "Skinning zeigt auf einen nicht vorhandenen Vertex"},
      {"five weights", [](Settings& s) { s.mSkinnedVertices[0].mNumWeights = 5; }, "mehr als vier Skinning-Gewichte"},
      // Not checked: bend and volume compliances, joint indices, weights.
      {"unchecked fields",
       [](Settings& s) {
         s.mDihedralBends[0].mCompliance = -1.0f;
         s.mVolumes[0].mCompliance = kNaN;
         s.mSkinnedVertices[0].mWeights[0] = Settings::SkinWeight{kFar, -2.0f};
       },
       ""},
      // Each vertex is checked whole before the next, before any edge.
      {"vertex by vertex",
       [](Settings& s) {
         s.mVertices[0].mInvMass = -1.0f;
         s.mVertices[1].mPosition.y = kNaN;
       },
       "negative inverse Masse"},
      {"vertices before edges",
       [](Settings& s) {
         s.mEdges[0].mVertex[0] = kFar;
         s.mVertices[3].mInvMass = -1.0f;
       },
       "negative inverse Masse", "Edge zeigt auf einen nicht vorhandenen Vertex"},
      // Each edge is checked whole before the next.
      {"edge by edge",
       [](Settings& s) {
         s.mEdges[0].mCompliance = -1.0f;
         s.mEdges[1].mVertex[0] = kFar;
       },
       "negative Compliance", "Edge zeigt auf einen nicht vorhandenen Vertex"},
      {"edges before bends",
       [](Settings& s) {
         s.mDihedralBends[0].mVertex[0] = kFar;
         s.mEdges[4].mRestLength = -1.0f;
       },
       "negative Ruhelaenge", "Bend zeigt auf einen nicht vorhandenen Vertex"},
      {"faces before skinning",
       [](Settings& s) {
         s.mSkinnedVertices[0].mVertex = kFar;
         s.mFaces[0].mVertex[0] = kFar;
       },
       "Face zeigt auf einen nicht vorhandenen Vertex"},
      // Every skinned index before any weight count.
      {"skinned indices before weights",
       [](Settings& s) {
         // Entry 0 has too many weights and entry 1 a bad index. The index is reported, so the
         // weights are checked in a second pass over the list, not entry by entry.
         s.mSkinnedVertices[0].mNumWeights = 5;
         s.mSkinnedVertices.push_back(Settings::SkinnedVertex{});
         s.mSkinnedVertices[1].mVertex = 4;
       },
       "Skinning zeigt auf einen nicht vorhandenen Vertex"},
  };
  for (const Case& c : cases) {
    Settings s = valid();
    c.change(s);
    EXPECT_STREQ(s.Validate(), c.text) << c.name;
    // The index rules alone: the same text for an index, nothing otherwise.
    const bool aboutIndex = std::string(c.text).find("zeigt auf") != std::string::npos;
    // ValidateIndices ignores values: a negative compliance alone gives an empty text. Where a row
    // has both a bad value and a bad index, Validate may stop at the value while ValidateIndices
    // goes on to the index, and indexText holds that second answer.
    EXPECT_STREQ(s.ValidateIndices(), c.indexText ? c.indexText : (aboutIndex ? c.text : "")) << c.name;
  }
}

// The hash's exact bytes: 4-byte values in record order with no counts,
// -0.0 as +0.0, without the bend and volume compliances or the skinning.
TEST(SoftBodySharedSettings, ContentHashCoversTheRestStateInRecordOrder) {
  Settings s;
  s.AddVertex(Vec3(1, 2, 3), 0.5f);
  s.AddVertex(Vec3(-0.0f, 4, 5), 0.0f);
  s.AddVertex(Vec3(6, 7, 8), 1.0f);
  s.mEdges.push_back(Settings::Edge{{0, 1}, 1.5f, 0.25f});
  s.mDihedralBends.push_back(Settings::DihedralBend{{0, 1, 2, 2}, 3.0f, 0.75f});
  s.mVolumes.push_back(Settings::Volume{{2, 1, 0, 2}, -6.0f, 0.125f});
  s.mFaces.push_back(Settings::Face{{0, 1, 2}});
  s.mSkinnedVertices.push_back(Settings::SkinnedVertex{});

  std::vector<uint32_t> words;
  // Each vertex is its position followed by its inverse mass. The second one's x was set to -0.0
  // and is expected here as 0.0.
  for (float f : {1.0f, 2.0f, 3.0f, 0.5f, 0.0f, 4.0f, 5.0f, 0.0f, 6.0f, 7.0f, 8.0f, 1.0f}) words.push_back(Bits(f));
  // In order: the edge with rest length and compliance, the bend with its angle, the volume with
  // its rest value, and the face. The 0.75 and 0.125 set above are absent. With the 12 vertex
  // words this makes 29 words, 116 bytes.
  for (uint32_t w : {0u, 1u, Bits(1.5f), Bits(0.25f), 0u, 1u, 2u, 2u, Bits(3.0f), 2u, 1u, 0u, 2u, Bits(-6.0f), 0u, 1u, 2u})
    words.push_back(w);
  std::vector<uint8_t> bytes;
  // Shifting puts the lowest byte first whatever the machine's own byte order, so the expected
  // bytes are the same on every platform.
  for (uint32_t w : words)
    for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(w >> (8 * k)));
  EXPECT_EQ(s.GetContentHash(), mvl::fnv1a64(bytes.data(), bytes.size(), mvl::kFnvPublishedBasis));
  // Since no counts are hashed, empty settings feed in no bytes and the result is the starting
  // value itself.
  EXPECT_EQ(Settings().GetContentHash(), mvl::kFnvPublishedBasis);
}

TEST(SoftBodySharedSettings, ContentHashFollowsWhatTheSimulationUses) {
  const uint64_t base = Settings::sCreateCloth(3, 3, 0.5f, 0.0f, 1e-4f, 1)->GetContentHash();
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
    bool same;
  };
  const Case cases[] = {
      {"bend compliance", [](Settings& s) { s.mDihedralBends[2].mCompliance = 0.5f; }, true},
      {"skinning", [](Settings& s) { s.mSkinnedVertices.push_back(Settings::SkinnedVertex{}); }, true},
      {"-0.0 coordinate", [](Settings& s) { s.mVertices[4].mPosition.y = -0.0f; }, true},
      {"edge compliance", [](Settings& s) { s.mEdges[3].mCompliance = 1e-6f; }, false},
      {"edge rest length", [](Settings& s) { s.mEdges[3].mRestLength += 0.001f; }, false},
      {"inverse mass", [](Settings& s) { s.mVertices[8].mInvMass = 0.5f; }, false},
      {"position", [](Settings& s) { s.mVertices[0].mPosition.z += 0.25f; }, false},
      {"bend rest angle", [](Settings& s) { s.mDihedralBends[1].mRestAngle = 3.0f; }, false},
      {"face winding", [](Settings& s) { std::swap(s.mFaces[5].mVertex[0], s.mFaces[5].mVertex[1]); }, false},
  };
  for (const Case& c : cases) {
    // Built with the same arguments as base, so the one change in the row is the only difference
    // between the two hashes.
    Ref<Settings> s = Settings::sCreateCloth(3, 3, 0.5f, 0.0f, 1e-4f, 1);
    c.change(*s);
    EXPECT_EQ(s->GetContentHash() == base, c.same) << c.name;
  }

  Ref<Settings> a = Settings::sCreateBox(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 0.0f);
  Ref<Settings> b = Settings::sCreateBox(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 0.5f);  // volume compliance
  EXPECT_EQ(a->GetContentHash(), b->GetContentHash());
  // For half extents of 0.5 the middle tetrahedron's value is 16 / 8 = 2, so 1.5 is a real change.
  // The rest volume counts towards the hash although the volume's compliance does not.
  b->mVolumes[4].mSixRestVolume = 1.5f;
  EXPECT_NE(a->GetContentHash(), b->GetContentHash());
}
