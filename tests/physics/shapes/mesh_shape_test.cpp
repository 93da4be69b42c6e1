// The mesh shape: its tree, creation and refusals, active edges, state and
// queries.
#include "physics/shapes/MeshShape.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "physics/core/CoreStreams.h"
#include "physics/shapes/ConvexShapes3.h"
#include "tests/physics/mesh_builders.h"
#include "tests/physics/physics_expect.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

// A strip of count triangles side by side along x, all facing +y.
MeshInput Strip(uint32_t count) {
  MeshInput m;
  for (uint32_t i = 0; i < count; ++i) {
    const float x = float(i) * 2.0f;
    const uint32_t b = uint32_t(m.vertices.size());
    m.vertices.insert(m.vertices.end(), {Vec3(x, 0, 0), Vec3(x, 0, 1), Vec3(x + 1, 0, 0)});
    m.Add(b, b + 1, b + 2);
  }
  return m;
}

TEST(MeshShapeTree, RootLeafAndFirstNodeFollowTheCounts) {
  {
    Ref<MeshShape> one = MakeMesh(Strip(1));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->GetRootID(), 0x80000000u);
    EXPECT_TRUE(one->GetNodes().empty());
    EXPECT_EQ(one->GetSubShapeIDBitsRecursive(), 1u);
    EXPECT_EQ(one->GetType(), EShapeType::Mesh);
    EXPECT_EQ(one->GetSubType(), EShapeSubType::Mesh);
  }
  Ref<MeshShape> eight = MakeMesh(Strip(8));
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->GetRootID(), 0x87000000u);
  EXPECT_TRUE(eight->GetNodes().empty());

  Ref<MeshShape> nine = MakeMesh(Strip(9));
  ASSERT_TRUE(nine);
  EXPECT_EQ(nine->GetRootID(), 0u);
  ASSERT_EQ(nine->GetNodes().size(), 1u);
  const uint32_t expected[4] = {0x81000000u, 0x81000002u, 0x81000004u, 0x82000006u};
  for (int s = 0; s < 4; ++s) EXPECT_EQ(nine->GetNodes()[0].mChildIDs[s], expected[s]) << s;
  EXPECT_EQ(ValidateTree(*nine), "");
}

TEST(MeshShapeTree, SubShapeBitsGrowWithTheCount) {
  const struct {
    uint32_t triangles, bits;
  } cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {17, 5}};
  for (const auto& c : cases) {
    Ref<MeshShape> m = MakeMesh(Strip(c.triangles));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetSubShapeIDBitsRecursive(), c.bits) << c.triangles;
  }
}

TEST(MeshShapeTree, SplitsSortByTheCoordinateSumWithIndexTies) {
  // Nine triangles along x in reverse input order: the first split sorts
  // them by x, so triangle 8 (smallest x) leads the order.
  MeshInput m;
  for (int i = 8; i >= 0; --i) {
    const float x = float(i) * 2.0f;
    const uint32_t b = uint32_t(m.vertices.size());
    m.vertices.insert(m.vertices.end(), {Vec3(x, 0, 0), Vec3(x, 0, 1), Vec3(x + 1, 0, 0)});
    m.Add(b, b + 1, b + 2);
  }
  Ref<MeshShape> mesh = MakeMesh(m);
  ASSERT_TRUE(mesh);
  const std::vector<uint32_t> order(mesh->GetTriangleOrder().begin(), mesh->GetTriangleOrder().end());
  EXPECT_EQ(order, (std::vector<uint32_t>{8, 7, 6, 5, 4, 3, 2, 1, 0}));

  // Nine copies of one triangle: equal keys everywhere, the index decides.
  MeshInput same;
  same.vertices = {Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0)};
  for (int i = 0; i < 9; ++i) same.Add(i % 2 ? 1 : 0, i % 2 ? 2 : 1, i % 2 ? 0 : 2);
  Ref<MeshShape> copies = MakeMesh(same);
  ASSERT_TRUE(copies);
  const std::vector<uint32_t> ordered(copies->GetTriangleOrder().begin(), copies->GetTriangleOrder().end());
  EXPECT_EQ(ordered, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(ValidateTree(*copies), "");
}

TEST(MeshShapeTree, LargeGridTreeIsSound) {
  Ref<MeshShape> mesh = MakeMesh(WavyGrid(40));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(ValidateTree(*mesh), "");
  EXPECT_GE(mesh->GetNodes().capacity(), 3200u / 4 + 4);
}

TEST(MeshShapeCreate, FailuresCarryTheirCodesAndTexts) {
  const std::vector<Vec3> three = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)};
  const float nan = std::nanf(""), inf = INFINITY;
  const struct Case {
    const char* name;
    std::vector<Vec3> vertices;
    std::vector<IndexedTriangle> triangles;
    EError code;
    const char* message;
  } cases[] = {
      {"no triangles", three, {}, EError::DegenerateGeometry, "Mesh ohne Dreiecke"},
      {"NaN vertex", {Vec3(0, 0, 0), Vec3(1, nan, 0), Vec3(0, 0, 1)}, {{{0, 1, 2}}}, EError::DegenerateGeometry,
       "nicht-endlicher Vertex"},
      // Vertices are checked before any index.
      {"infinite vertex, bad index", {Vec3(0, 0, 0), Vec3(1, 0, -inf), Vec3(0, 0, 1)}, {{{0, 1, 7}}},
       EError::DegenerateGeometry, "nicht-endlicher Vertex"},
      {"unused NaN vertex", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(nan, 0, 0)}, {{{0, 1, 2}}},
       EError::DegenerateGeometry, "nicht-endlicher Vertex"},
      {"index out of range", three, {{{0, 1, 3}}}, EError::InvalidArgument, "Dreiecksindex ausserhalb des Bereichs"},
      // A dropped triangle does not hide a later bad index.
      {"bad index after a degenerate", three, {{{0, 0, 1}}, {{0, 1, 0xFFFFFFFFu}}}, EError::InvalidArgument,
       "Dreiecksindex ausserhalb des Bereichs"},
      {"all degenerate", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(1e-9f, 0, 0), Vec3(0, 0, 1e-9f)},
       {{{0, 1, 2}}, {{1, 1, 2}}, {{0, 3, 4}}}, EError::DegenerateGeometry, "alle Dreiecke degeneriert"},
  };
  for (const Case& c : cases) {
    const Result<Ref<Shape>> r = MeshShape::sCreate(c.vertices, c.triangles, {});
    EXPECT_EQ(r.GetError(), c.code) << c.name;
    EXPECT_STREQ(r.GetMessage(), c.message) << c.name;
    EXPECT_FALSE(r.Get()) << c.name;
  }
}

TEST(MeshShapeCreate, MoreThanTwoToTheTwentyFourTrianglesFail) {
  const std::vector<Vec3> three = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)};
  const std::vector<IndexedTriangle> many(MeshShape::kMaxTriangles + 1u, IndexedTriangle{{0, 1, 2}, 0});
  const Result<Ref<Shape>> r = MeshShape::sCreate(three, many, {});
  EXPECT_EQ(r.GetError(), EError::TooManyPoints);
  EXPECT_STREQ(r.GetMessage(), "mehr als 16M Dreiecke");
}

// Over a GiB and a minute under the sanitizer: run by hand with
// --gtest_also_run_disabled_tests.
TEST(MeshShapeCreate, DISABLED_ExactlyTwoToTheTwentyFourTrianglesAreAccepted) {
  const std::vector<Vec3> three = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)};
  const std::vector<IndexedTriangle> many(MeshShape::kMaxTriangles, IndexedTriangle{{0, 1, 2}, 0});
  const Result<Ref<Shape>> r = MeshShape::sCreate(three, many, {});
  ASSERT_TRUE(r.IsValid()) << r.GetMessage();
  EXPECT_EQ(r.Get()->GetSubShapeIDBitsRecursive(), 24u);
  EXPECT_EQ(r.Get()->GetStats().mNumTriangles, MeshShape::kMaxTriangles);
}

TEST(MeshShapeCreate, DroppedTrianglesShiftTheLaterOnes) {
  MeshInput m;
  m.vertices = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 1)};
  m.Add(0, 0, 1);     // repeated index
  m.Add(0, 2, 1, 4);  // t1
  m.Add(1, 2, 3, 5);  // t2
  Ref<MeshShape> mesh = MakeMesh(m);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->GetTriangles().size(), 2u);
  EXPECT_EQ(mesh->GetTriangles()[0].mIdx[1], 2u);
  EXPECT_EQ(mesh->GetTriangles()[0].mMaterialIndex, 4u);
  EXPECT_EQ(mesh->GetTriangles()[1].mMaterialIndex, 5u);
}

TEST(MeshShapeCreate, EveryVertexWidensTheBounds) {
  MeshInput m = Strip(1);
  m.vertices.push_back(Vec3(-5, 7, 3));  // used by no triangle
  Ref<MeshShape> mesh = MakeMesh(m);
  ASSERT_TRUE(mesh);
  EXPECT_VEC3_BITS(mesh->GetLocalBounds().min, Vec3(-5, 0, 0));
  EXPECT_VEC3_BITS(mesh->GetLocalBounds().max, Vec3(1, 7, 3));
  EXPECT_EQ(mesh->GetVolume(), 0.0f);
  EXPECT_EQ(mesh->GetInnerRadius(), 0.0f);
  EXPECT_EQ(mesh->GetMassProperties().mMass, 0.0f);
  EXPECT_MAT44_BITS(mesh->GetMassProperties().mInertia, Mat44::sIdentity());
}

// Allocation hooks that refuse the k-th aligned request from the start of a
// test, so every allocation of the factory can be made to fail in turn.
int gRefuseAt = -1;
int gAlignedCalls = 0;
void* RefusingAligned(size_t size, size_t alignment) {
  if (gAlignedCalls++ == gRefuseAt) return nullptr;
  return DefaultAlignedAllocate(size, alignment);
}

TEST(MeshShapeCreate, RefusedMemoryFailsWithOutOfMemory) {
  const MeshInput grid = WavyGrid(6);  // a tree with nodes
  RegisterCustomAllocator(DefaultAllocate, DefaultFree, RefusingAligned, DefaultAlignedFree);
  int refused = 0;
  for (gRefuseAt = 0;; ++gRefuseAt) {
    gAlignedCalls = 0;
    const Result<Ref<Shape>> r = CreateMesh(grid);
    if (r.IsValid()) break;
    EXPECT_EQ(r.GetError(), EError::OutOfMemory) << gRefuseAt;
    EXPECT_STREQ(r.GetMessage(), ErrorString(EError::OutOfMemory));
    EXPECT_FALSE(r.Get());
    ++refused;
  }
  RegisterDefaultAllocator();
  EXPECT_GE(refused, 6);  // vertices, triangles, edges, active edges, order, nodes, split keys
}

TEST(MeshShapeActiveEdges, FlatAndConcaveEdgesAreInactive) {
  // Two coplanar triangles sharing the diagonal 0-2.
  MeshInput quad;
  quad.vertices = {Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(1, 0, 0)};
  quad.Add(0, 1, 2);
  quad.Add(0, 2, 3);
  Ref<MeshShape> flat = MakeMesh(quad);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->GetActiveEdges()[0], 0b011);  // edge 2 (2-0) cleared
  EXPECT_EQ(flat->GetActiveEdges()[1], 0b110);  // edge 0 (0-2) cleared
  std::vector<Vec3> segments = {Vec3(9, 9, 9)};
  flat->GetActiveEdgesForDebug(segments, Vec3(2, 1, 1));
  ASSERT_EQ(segments.size(), 8u);  // four outer edges, the old entry gone
  EXPECT_VEC3_BITS(segments[0], Vec3(0, 0, 0));
  EXPECT_VEC3_BITS(segments[1], Vec3(0, 0, 1));
  EXPECT_VEC3_BITS(segments[3], Vec3(2, 0, 1));

  // Folded up along the shared edge (a valley) versus down (a ridge).
  for (const float y : {0.5f, -0.5f}) {
    MeshInput fold = quad;
    fold.vertices[3] = Vec3(1, y, 0);
    fold.vertices[1] = Vec3(0, y, 1);
    Ref<MeshShape> m = MakeMesh(fold);
    ASSERT_TRUE(m);
    const bool ridge = y < 0;
    EXPECT_EQ(m->GetActiveEdges()[0], ridge ? 0b111 : 0b011) << y;
    EXPECT_EQ(m->GetActiveEdges()[1], ridge ? 0b111 : 0b110) << y;
  }
}

TEST(MeshShapeActiveEdges, ClosedBoxKeepsItsTwelveOuterEdges) {
  Ref<MeshShape> box = MakeMesh(BoxMesh());
  ASSERT_TRUE(box);
  int bits = 0;
  for (uint8_t e : box->GetActiveEdges()) bits += std::popcount(e);
  EXPECT_EQ(bits, 24);
  // Every triangle's diagonal (corner 0 to 2 or 0 to 2 of its pair) is off.
  for (size_t t = 0; t < box->GetActiveEdges().size(); ++t)
    EXPECT_EQ(box->GetActiveEdges()[t], t % 2 ? 0b110 : 0b011) << t;
}

TEST(MeshShapeActiveEdges, OnlyConsecutivePairsOnAnEdgeAreEvaluated) {
  // Three triangles on the edge 0-1: two coplanar, then a third standing up.
  MeshInput m;
  m.vertices = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, 0, -1), Vec3(0, 1, 0)};
  m.Add(0, 1, 2);
  m.Add(1, 0, 3);
  m.Add(0, 1, 4);
  Ref<MeshShape> mesh = MakeMesh(m);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->GetActiveEdges()[0] & 1, 0);
  EXPECT_EQ(mesh->GetActiveEdges()[1] & 1, 0);
  EXPECT_EQ(mesh->GetActiveEdges()[2] & 1, 1);
}

TEST(MeshShapeState, BinaryStateHashAndStats) {
  MeshInput m;
  m.vertices = {Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 1), Vec3(1, 0, 0)};
  m.Add(0, 1, 2, 3);
  m.Add(0, 2, 3, 1);
  Ref<MeshShape> mesh = MakeMesh(m);
  ASSERT_TRUE(mesh);
  mesh->SetUserData(0x1122334455667788ull);
  StreamOutBuffer out;
  mesh->SaveBinaryState(out);
  const std::vector<uint8_t>& b = out.GetData();
  ASSERT_EQ(b.size(), 120u);
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
  };
  EXPECT_EQ(b[4], uint8_t(EShapeType::Mesh));
  EXPECT_EQ(b[5], uint8_t(EShapeSubType::Mesh));
  EXPECT_EQ(u32(14), 4u);             // vertex count
  EXPECT_EQ(u32(18 + 2 * 16), 0x3F800000u);  // vertex 2's x
  EXPECT_EQ(u32(82), 2u);             // triangle count
  EXPECT_EQ(u32(86 + 14 + 4), 2u);    // triangle 1's i1
  EXPECT_EQ(b[86 + 14 + 12], 1u);     // its material index
  EXPECT_EQ(u32(114), 2u);            // active-edge bytes
  EXPECT_EQ(b[118], 0b011);
  EXPECT_EQ(b[119], 0b110);

  // The hash sees vertices and indices, not materials, edges or -0.
  MeshInput other = m;
  other.triangles[0].mMaterialIndex = 9;
  other.vertices[0] = Vec3(-0.0f, 0, -0.0f);
  EXPECT_EQ(MakeMesh(other)->GetContentHash(), mesh->GetContentHash());
  other.vertices[3] = Vec3(1, 0.001f, 0);  // also turns edge bits on
  EXPECT_NE(MakeMesh(other)->GetContentHash(), mesh->GetContentHash());
  other = m;
  std::swap(other.triangles[1].mIdx[0], other.triangles[1].mIdx[1]);
  EXPECT_NE(MakeMesh(other)->GetContentHash(), mesh->GetContentHash());

  const Shape::Stats s = mesh->GetStats();
  EXPECT_EQ(s.mNumTriangles, 2u);
  EXPECT_EQ(s.mNumShapes, 1u);
  EXPECT_EQ(s.mSizeBytes, sizeof(MeshShape) + 4 * sizeof(Vec3) + 2 * sizeof(IndexedTriangle) + 2 * 4 + 2);

  std::vector<Vec3> tris = {Vec3(5, 5, 5)};
  mesh->GetTrianglesForDebug(tris, Vec3(1, 2, -1));
  ASSERT_EQ(tris.size(), 7u);  // appended
  EXPECT_VEC3_BITS(tris[2], Vec3(0, 0, -1));
  EXPECT_VEC3_BITS(tris[3], Vec3(1, 0, -1));
}

TEST(MeshShapeQueries, MaterialsAndNormalsById) {
  MeshInput m = Strip(3);
  m.triangles[1].mMaterialIndex = 1;
  m.triangles[2].mMaterialIndex = 7;  // past the list
  Ref<PhysicsMaterial> ice = new PhysicsMaterial("ice", 3, MaterialCoefficients(), Color::sWhite());
  const std::vector<Ref<const PhysicsMaterial>> materials = {nullptr, ice};
  const Result<Ref<Shape>> r = CreateMesh(m, materials);
  ASSERT_TRUE(r.IsValid());
  const Shape& mesh = *r.Get();
  EXPECT_EQ(ice->GetRefCount(), 3u);  // ours, the list's, the mesh's
  EXPECT_EQ(mesh.GetMaterial(SubShapeID(0)), PhysicsMaterial::sDefault());  // null entry
  EXPECT_EQ(mesh.GetMaterial(SubShapeID(1)), ice.GetPtr());
  EXPECT_EQ(mesh.GetMaterial(SubShapeID(2)), PhysicsMaterial::sDefault());
  EXPECT_EQ(mesh.GetMaterial(SubShapeID(3)), PhysicsMaterial::sDefault());  // past the triangles
  // Bits above the two-bit width are not the mesh's.
  EXPECT_EQ(mesh.GetMaterial(SubShapeID(0xFFFFFFFDu)), ice.GetPtr());
  EXPECT_EQ(MakeMesh(m)->GetMaterial(SubShapeID(1)), PhysicsMaterial::sDefault());  // no list

  EXPECT_VEC3_BITS(mesh.GetSurfaceNormal(SubShapeID(2), Vec3()), Vec3(0, 1, 0));
  MeshInput tilted;
  tilted.vertices = {Vec3(0, 0, 0), Vec3(0, 0, 2), Vec3(2, 2, 0)};
  tilted.Add(0, 1, 2);
  EXPECT_VEC3_NEAR(MakeMesh(tilted)->GetSurfaceNormal(SubShapeID(0), Vec3()), Vec3(-0.70710677f, 0.70710677f, 0),
                   1e-6f);
  EXPECT_VEC3_BITS(MakeMesh(tilted)->GetSurfaceNormal(SubShapeID(1), Vec3()), Vec3(0, 1, 0));
}

TEST(MeshShapeQueries, RayCastsHitBothFacesUpToTheEnd) {
  Ref<MeshShape> mesh = MakeMesh(Strip(3));  // triangles at x in [0,1], [2,3], [4,5], y = 0
  ASSERT_TRUE(mesh);
  const struct Case {
    const char* name;
    RayCast ray;
    bool hit;
    float fraction;
    uint32_t id;
  } cases[] = {
      {"from above", {Vec3(2.25f, 2, 0.25f), Vec3(0, -4, 0)}, true, 0.5f, 1},
      {"from below", {Vec3(4.25f, -1, 0.25f), Vec3(0, 4, 0)}, true, 0.25f, 2},
      {"ends exactly on it", {Vec3(0.25f, 1, 0.25f), Vec3(0, -1, 0)}, true, 1.0f, 0},
      {"stops short", {Vec3(0.25f, 1, 0.25f), Vec3(0, -0.99f, 0)}, false, 0, 0},
      {"in the plane", {Vec3(-1, 0, 0.25f), Vec3(10, 0, 0)}, false, 0, 0},
      {"parallel above", {Vec3(-1, 0.5f, 0.25f), Vec3(10, 0, 0)}, false, 0, 0},
      {"between triangles", {Vec3(1.5f, 1, 0.25f), Vec3(0, -2, 0)}, false, 0, 0},
  };
  for (const Case& c : cases) {
    RayCastResult io;
    const bool hit = mesh->CastRay(c.ray, SubShapeIDCreator(), io);
    EXPECT_EQ(hit, c.hit) << c.name;
    if (!hit) {
      EXPECT_EQ(io.mFraction, 1.000001f) << c.name;
      continue;
    }
    EXPECT_EQ(io.mFraction, c.fraction) << c.name;
    // Pushed on top of the creator's id with two bits.
    EXPECT_EQ(io.mSubShapeID2.GetValue(), 0xFFFFFFFCu | c.id) << c.name;
    EXPECT_EQ(io.mBodyID, 0xFFFFFFFFu);

    RayCastResult closer;
    closer.mFraction = c.fraction;  // only strictly closer hits count
    EXPECT_FALSE(mesh->CastRay(c.ray, SubShapeIDCreator(), closer)) << c.name;
  }
}

TEST(MeshShapeQueries, EqualFractionsKeepTheFirstInTreeOrder) {
  // Sixteen triangles on y = 0; triangles 7 and 8 share the edge x = 8 of
  // a ray straight down, and sit in slots 1 and 2 of the root: slot 2 is
  // walked first, so triangle 8 stays although 7 is the lower index.
  MeshInput m;
  for (uint32_t i = 0; i < 16; ++i) {
    const float x = float(i);
    const uint32_t b = uint32_t(m.vertices.size());
    if (i % 2 == 0)
      m.vertices.insert(m.vertices.end(), {Vec3(x, 0, 0), Vec3(x, 0, 1), Vec3(x + 1, 0, 0)});
    else
      m.vertices.insert(m.vertices.end(), {Vec3(x + 1, 0, 0), Vec3(x, 0, 0), Vec3(x + 1, 0, 1)});
    m.Add(b, b + 1, b + 2);
  }
  Ref<MeshShape> mesh = MakeMesh(m);
  ASSERT_TRUE(mesh);
  ASSERT_EQ(mesh->GetNodes().size(), 1u);
  const RayCast ray{Vec3(8, 1, 0.5f), Vec3(0, -2, 0)};
  RayCastResult io;
  ASSERT_TRUE(mesh->CastRay(ray, SubShapeIDCreator(0, 0), io));
  EXPECT_EQ(io.mFraction, 0.5f);
  for (const uint32_t t : {7u, 8u}) {
    const Vec3* c = &m.vertices[3 * t];
    float f;
    ASSERT_TRUE(RayTriangle(ray.mOrigin, ray.mDirection, c[0], c[1], c[2], f));
    EXPECT_EQ(f, 0.5f) << t;
  }
  EXPECT_EQ(io.mSubShapeID2.GetValue(), 8u);
}

TEST(MeshShapeQueries, CollectorCastReportsAtMostOneHitBelowItsBound) {
  Ref<MeshShape> mesh = MakeMesh(Strip(3));
  ASSERT_TRUE(mesh);
  // Two triangles of a stack on the ray: only the closest is reported.
  MeshInput stack = Strip(1);
  stack.vertices.insert(stack.vertices.end(), {Vec3(0, -1, 0), Vec3(0, -1, 1), Vec3(1, -1, 0)});
  stack.Add(3, 4, 5);
  Ref<MeshShape> two = MakeMesh(stack);
  AllHitCollisionCollector<RayCastResult> all;
  all.SetContext(42);
  two->CastRay({Vec3(0.25f, 1, 0.25f), Vec3(0, -2, 0)}, RayCastSettings(), SubShapeIDCreator(), all);
  ASSERT_EQ(all.mHits.size(), 1u);
  EXPECT_EQ(all.mHits[0].mFraction, 0.5f);
  EXPECT_EQ(all.mHits[0].mBodyID, 42u);
  EXPECT_EQ(all.mHits[0].mSubShapeID2.GetValue(), 0xFFFFFFFEu);

  // However large the early-out fraction, nothing at 1.000001 or beyond.
  for (const float end : {1.0f, 1.0000005f, 1.000001f, 1.5f}) {
    all.Reset();
    mesh->CastRay({Vec3(0.25f, end, 0.25f), Vec3(0, -1, 0)}, RayCastSettings(), SubShapeIDCreator(), all);
    for (const RayCastResult& h : all.mHits) EXPECT_LT(h.mFraction, 1.000001f) << end;
    EXPECT_EQ(all.mHits.size(), end == 1.0f ? 1u : 0u) << end;
  }
  all.Reset();
  all.UpdateEarlyOutFraction(0.5f);  // the hit at 0.5 is not closer
  mesh->CastRay({Vec3(0.25f, 1, 0.25f), Vec3(0, -2, 0)}, RayCastSettings(), SubShapeIDCreator(), all);
  EXPECT_TRUE(all.mHits.empty());

  AllHitCollisionCollector<CollidePointResult> points;
  mesh->CollidePoint(Vec3(0.25f, 0, 0.25f), SubShapeIDCreator(), points);
  EXPECT_TRUE(points.mHits.empty());
}

TEST(MeshShapeQueries, CollectTrianglesTouchingBoxesInIndexOrder) {
  Ref<MeshShape> mesh = MakeMesh(Strip(12));  // triangle i spans x in [2i, 2i + 1]
  ASSERT_TRUE(mesh);
  auto indices = [](const std::vector<TriangleHit>& hits) {
    std::vector<uint32_t> v;
    for (const TriangleHit& h : hits) v.push_back(h.mSubShapeIndex);
    return v;
  };
  std::vector<TriangleHit> hits;
  mesh->CollectTriangles(AABox(Vec3(3, 0, -1), Vec3(16, 0, 0)), hits);  // touches at x = 3 and at z = 0
  EXPECT_EQ(indices(hits), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_VEC3_BITS(hits[0].mCorners[0], Vec3(2, 0, 0));
  EXPECT_VEC3_BITS(hits[0].mCorners[1], Vec3(2, 0, 1));
  EXPECT_EQ(hits[0].mActiveEdges, 7);

  // Earlier entries are sorted in with the new ones.
  std::vector<TriangleHit> mixed(1);
  mixed[0].mSubShapeIndex = 5;
  mixed[0].mMaterialIndex = 77;
  mesh->CollectTriangles(AABox(Vec3(9.5f, -1, 0), Vec3(12, 1, 1)), mixed);
  EXPECT_EQ(indices(mixed), (std::vector<uint32_t>{5, 5, 6}));
  EXPECT_EQ(mixed[0].mMaterialIndex, 77);  // stable: the old entry first

  hits.clear();
  mesh->CollectTriangles(AABox(Vec3(1.01f, -1, -1), Vec3(1.99f, 1, 2)), hits);
  EXPECT_TRUE(hits.empty());
  const float nan = std::nanf("");
  mesh->CollectTriangles(AABox(Vec3(nan, -1, -1), Vec3(100, 1, 2)), hits);
  EXPECT_TRUE(hits.empty());
}

}  // namespace
