// The convex hull shape: creation from clouds, mass, ray casts, faces, state
// and repeatability.
#include "physics/shapes/ConvexHullShape.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "physics/core/CoreStreams.h"
#include "tests/physics/hull_checks.h"
#include "tests/physics/physics_expect.h"

using namespace Qorvik;

namespace {

constexpr float kTol = 1e-3f;

// Every face of the polyhedron starts where its first three corners give
// its plane back, which is how scaled copies and contact clipping read it.
std::string FacesStartOnTheirPlanes(const Polyhedron& p) {
  for (size_t f = 0; f < p.mFaces.size(); ++f) {
    const Polyhedron::Face& face = p.mFaces[f];
    const Vec3& a = p.mVertices[p.mIndices[face.mFirstIndex]];
    const Vec3& b = p.mVertices[p.mIndices[face.mFirstIndex + 1]];
    const Vec3& c = p.mVertices[p.mIndices[face.mFirstIndex + 2]];
    const float dot = (b - a).Cross(c - a).Normalized().Dot(face.mNormal);
    if (!(dot > 0.9999f)) return hull_test::Describe("face starts off its plane", f, dot);
  }
  return "";
}

// Creates a hull shape, failing the test when creation fails, and checks
// what every hull shape keeps: its faces start on their planes.
Ref<ConvexHullShape> Make(const std::vector<Vec3>& points, float convexRadius = 0.0f, float density = 1000.0f) {
  const Result<Ref<Shape>> r = ConvexHullShape::sCreate(points, convexRadius, density, kTol);
  EXPECT_TRUE(r.IsValid()) << r.GetMessage();
  if (!r.IsValid()) return nullptr;
  EXPECT_EQ(r.Get()->GetType(), EShapeType::Convex);
  EXPECT_EQ(r.Get()->GetSubType(), EShapeSubType::ConvexHull);
  Ref<ConvexHullShape> shape = static_cast<ConvexHullShape*>(r.Get().GetPtr());
  EXPECT_EQ(FacesStartOnTheirPlanes(*shape->GetPolyhedron()), "");
  return shape;
}

std::vector<Vec3> Tetrahedron() { return {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)}; }

using HitCollector = AllHitCollisionCollector<RayCastResult>;
using PointCollector = AllHitCollisionCollector<CollidePointResult>;

std::vector<uint8_t> State(const Shape& s) {
  StreamOutBuffer out;
  s.SaveBinaryState(out);
  return out.GetData();
}

}  // namespace

TEST(ConvexHullShape, CubeOfSideTwoAwayFromTheOrigin) {
  const Ref<ConvexHullShape> cube = Make(hull_test::CubeCorners(1.0f, Vec3(5, 0, 0)), 0.1f, 1000.0f);
  ASSERT_TRUE(cube);
  EXPECT_EQ(cube->GetPolyhedron()->mFaces.size(), 6u);
  EXPECT_EQ(cube->GetPolyhedron()->mEdges.size(), 12u);
  EXPECT_EQ(cube->GetTriangles().size(), 36u);
  EXPECT_NEAR(cube->GetVolume(), 8.0f, 1e-5f);
  const MassProperties m = cube->GetMassProperties();
  EXPECT_NEAR(m.mMass, 8000.0f, 1e-2f);
  EXPECT_EQ(cube->GetCenterOfMass(), Vec3(5, 0, 0));
  // About the centre of mass (about the origin it would be 205333).
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.mInertia(i, j), i == j ? 5333.333f : 0.0f, 0.05f) << i << j;
  EXPECT_EQ(m.mInertia(3, 3), 1.0f);
  EXPECT_NEAR(cube->GetInnerRadius(), 1.0f, 1e-6f);
  EXPECT_EQ(cube->GetConvexRadius(), 0.1f);
  EXPECT_EQ(cube->GetConvexRadiusForDebug(), 0.1f);
  ASSERT_EQ(cube->GetShrunkPoints().size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    const Vec3 c = cube->GetPolyhedron()->mVertices[i] - Vec3(5, 0, 0);
    const Vec3 s = cube->GetShrunkPoints()[i] - Vec3(5, 0, 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s[k], std::copysign(0.9f, c[k]), 1e-6f);
  }
  EXPECT_VEC3_BITS(cube->GetLocalBounds().min, Vec3(4, -1, -1));
  EXPECT_VEC3_BITS(cube->GetLocalBounds().max, Vec3(6, 1, 1));
  const Vec3 support = cube->GetSupportUnscaled(Vec3(1, 1, 1));
  EXPECT_NEAR(support.x, 5.9f, 1e-6f);
  EXPECT_NEAR(support.y, 0.9f, 1e-6f);
  EXPECT_NEAR(support.z, 0.9f, 1e-6f);
  // With the radius added back along the direction the rounded corner is
  // 0.1 beyond the core's corner.
  EXPECT_NEAR((cube->GetSupport(Vec3(1, 1, 1), Vec3(1, 1, 1), true) - support).Length(), 0.1f, 1e-6f);
  EXPECT_EQ(cube->GetDensity(), 1000.0f);
  EXPECT_EQ(cube->GetMaterial(SubShapeID()), PhysicsMaterial::sDefault());
  EXPECT_EQ(cube->GetUserData(), 0u);
}

// A convex radius of half the inner radius or more, zero, or on a hull
// whose corners meet four faces is silently dropped.
TEST(ConvexHullShape, ConvexRadiusOnlyWhereTheShrinkWorks) {
  for (const float r : {0.5f, 0.0f, -0.1f}) {
    const Ref<ConvexHullShape> cube = Make(hull_test::CubeCorners(1.0f, Vec3(5, 0, 0)), r);
    ASSERT_TRUE(cube);
    EXPECT_EQ(cube->GetConvexRadius(), 0.0f) << r;
    EXPECT_TRUE(cube->GetShrunkPoints().empty());
    EXPECT_VEC3_BITS(cube->GetSupportUnscaled(Vec3(1, 1, 1)), Vec3(6, 1, 1));
  }
  EXPECT_EQ(Make(hull_test::CubeCorners(), 0.49f)->GetConvexRadius(), 0.49f);
  const std::vector<Vec3> octahedron = {Vec3(1, 0, 0), Vec3(-1, 0, 0), Vec3(0, 1, 0),
                                        Vec3(0, -1, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)};
  const Ref<ConvexHullShape> o = Make(octahedron, 0.05f);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->GetConvexRadius(), 0.0f);
  EXPECT_TRUE(o->GetShrunkPoints().empty());
}

TEST(ConvexHullShape, TetrahedronMass) {
  const Ref<ConvexHullShape> t = Make(Tetrahedron());
  ASSERT_TRUE(t);
  const MassProperties m = t->GetMassProperties();
  EXPECT_NEAR(m.mMass, 166.667f, 1e-3f);
  EXPECT_NEAR(t->GetVolume(), 1.0f / 6.0f, 1e-7f);
  const Vec3 com = t->GetCenterOfMass();
  EXPECT_NEAR((com - Vec3(0.25f, 0.25f, 0.25f)).Length(), 0.0f, 1e-7f);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.mInertia(i, j), i == j ? 12.5f : 2.083333f, 1e-4f) << i << j;
  EXPECT_NEAR(t->GetInnerRadius(), 0.144338f, 1e-6f);
}

TEST(ConvexHullShape, RayCasts) {
  const Ref<ConvexHullShape> cube = Make(hull_test::CubeCorners(1.0f, Vec3(5, 0, 0)), 0.1f);
  ASSERT_TRUE(cube);
  struct Case {
    Vec3 origin, direction;
    bool hit;
    float fraction;
  };
  const Case cases[] = {
      {Vec3(0, 0, 0), Vec3(10, 0, 0), true, 0.4f},     // the full hull, not the rounded one
      {Vec3(5, 0.5f, 0), Vec3(3, 0, 0), true, 0.0f},   // from inside
      {Vec3(0, 2, 0), Vec3(10, 0, 0), false, 0},       // parallel to the top face, outside it
      {Vec3(0, 0, 0), Vec3(3, 0, 0), false, 0},        // reaches the hull only beyond 1
      {Vec3(0, 0, 0), Vec3(4, 0, 0), true, 1.0f},      // exactly at 1
      {Vec3(10, 0, 0), Vec3(-10, 0, 0), true, 0.4f},   // from the other side
      {Vec3(0, 0, 0), Vec3(-10, 0, 0), false, 0},      // away from it
  };
  for (const Case& c : cases) {
    RayCastResult io;
    const SubShapeIDCreator creator(5, 3);
    const bool hit = cube->CastRay({c.origin, c.direction}, creator, io);
    EXPECT_EQ(hit, c.hit) << c.origin.x << " " << c.direction.x;
    if (!hit) {
      EXPECT_EQ(io.mFraction, 1.000001f);
      EXPECT_TRUE(io.mSubShapeID2.IsEmpty());
      continue;
    }
    EXPECT_NEAR(io.mFraction, c.fraction, 1e-6f);
    EXPECT_EQ(io.mSubShapeID2.GetValue(), 5u);
    // Not taken again at the same fraction.
    EXPECT_FALSE(cube->CastRay({c.origin, c.direction}, creator, io));
  }

  HitCollector collector;
  collector.SetContext(42);
  cube->CastRay({Vec3(0, 0, 0), Vec3(10, 0, 0)}, RayCastSettings(), SubShapeIDCreator(7, 3), collector);
  ASSERT_EQ(collector.mHits.size(), 1u);
  EXPECT_NEAR(collector.mHits[0].mFraction, 0.4f, 1e-6f);
  EXPECT_EQ(collector.mHits[0].mBodyID, 42u);
  EXPECT_EQ(collector.mHits[0].mSubShapeID2.GetValue(), 7u);
  // The early-out fraction bounds the hits; the settings play no part.
  HitCollector bounded;
  bounded.UpdateEarlyOutFraction(0.3f);
  RayCastSettings hollow;
  hollow.mTreatConvexAsSolid = 0;
  cube->CastRay({Vec3(0, 0, 0), Vec3(10, 0, 0)}, hollow, SubShapeIDCreator(), bounded);
  EXPECT_TRUE(bounded.mHits.empty());
  cube->CastRay({Vec3(5, 0, 0), Vec3(10, 0, 0)}, hollow, SubShapeIDCreator(), collector);
  ASSERT_EQ(collector.mHits.size(), 2u);
  EXPECT_EQ(collector.mHits[1].mFraction, 0.0f);
}

TEST(ConvexHullShape, PointsNormalsAndSupportingFaces) {
  const Ref<ConvexHullShape> cube = Make(hull_test::CubeCorners(1.0f, Vec3(5, 0, 0)), 0.1f);
  ASSERT_TRUE(cube);
  PointCollector points;
  points.SetContext(9);
  cube->CollidePoint(Vec3(6, 0, 0), SubShapeIDCreator(3, 2), points);  // on a face counts
  cube->CollidePoint(Vec3(6.0001f, 0, 0), SubShapeIDCreator(), points);
  cube->CollidePoint(Vec3(5, 0.99f, -0.99f), SubShapeIDCreator(), points);
  ASSERT_EQ(points.mHits.size(), 2u);
  EXPECT_EQ(points.mHits[0].mBodyID, 9u);
  EXPECT_EQ(points.mHits[0].mSubShapeID2.GetValue(), 3u);

  EXPECT_VEC3_BITS(cube->GetSurfaceNormal(SubShapeID(), Vec3(7, 0.5f, 0)), Vec3(1, 0, 0));
  EXPECT_VEC3_BITS(cube->GetSurfaceNormal(SubShapeID(), Vec3(5, 0.2f, -0.9f)), Vec3(0, 0, -1));

  SupportingFace face;
  cube->GetSupportingFace(Vec3(1, 0.1f, 0), Vec3(2, 1, 1), face);
  ASSERT_EQ(face.mCount, 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(face.mCorners[i].x, 12.0f);  // corners scaled, in face order
  // The face's corners run around it: consecutive ones differ in one axis.
  for (uint32_t i = 0; i < 4; ++i) {
    const Vec3 d = face.mCorners[(i + 1) % 4] - face.mCorners[i];
    EXPECT_EQ(int(d.y != 0) + int(d.z != 0), 1);
  }

  // A cap of 100 corners gives only the first 64.
  std::vector<Vec3> cylinder;
  for (int i = 0; i < 100; ++i) {
    const float a = 6.2831853f * float(i) / 100.0f;
    cylinder.push_back(Vec3(10 * std::cos(a), -1, 10 * std::sin(a)));
    cylinder.push_back(Vec3(10 * std::cos(a), 1, 10 * std::sin(a)));
  }
  const Ref<ConvexHullShape> c = Make(cylinder);
  ASSERT_TRUE(c);
  c->GetSupportingFace(Vec3(0, 1, 0), Vec3(1, 1, 1), face);
  EXPECT_EQ(face.mCount, 64u);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(face.mCorners[i].y, 1.0f);
}

TEST(ConvexHullShape, FlatHullHasNoVolume) {
  const Ref<ConvexHullShape> flat =
      Make({Vec3(4, 0, 0), Vec3(6, 0, 0), Vec3(6, 0, 2), Vec3(4, 0, 2)}, 0.1f, 1000.0f);
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->GetVolume(), 0.0f);
  EXPECT_EQ(flat->GetMassProperties().mMass, 0.0f);
  EXPECT_EQ(flat->GetInnerRadius(), 0.0f);
  EXPECT_EQ(flat->GetConvexRadius(), 0.0f);
  EXPECT_EQ(flat->GetPolyhedron()->mFaces.size(), 2u);
  EXPECT_EQ(flat->GetPolyhedron()->mEdges.size(), 4u);
}

TEST(ConvexHullShape, FailuresAreTheBuilders) {
  const Result<Ref<Shape>> r = ConvexHullShape::sCreate(std::vector<Vec3>{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)},
                                                        0.0f, 1000.0f, kTol);
  EXPECT_EQ(r.GetError(), EError::DegenerateGeometry);
  EXPECT_STREQ(r.GetMessage(), "weniger als 4 gueltige Punkte");
  EXPECT_FALSE(r.Get());
  // A hull whose mass or inertia at the density does not fit a float.
  for (const float half : {2e7f, 1e9f}) {
    const Result<Ref<Shape>> huge = ConvexHullShape::sCreate(hull_test::CubeCorners(half), 0.0f, 1000.0f, kTol);
    EXPECT_EQ(huge.GetError(), EError::OutOfRange) << half;
    EXPECT_STREQ(huge.GetMessage(), "ausserhalb des gueltigen Bereichs");
    EXPECT_FALSE(huge.Get());
  }
  EXPECT_TRUE(ConvexHullShape::sCreate(hull_test::CubeCorners(1e6f), 0.0f, 1000.0f, kTol).IsValid());
  const std::vector<Vec3> many(100001, Vec3(1, 2, 3));
  const Result<Ref<Shape>> big = ConvexHullShape::sCreate(many, 0.0f, 1000.0f, kTol);
  EXPECT_EQ(big.GetError(), EError::TooManyPoints);
  EXPECT_STREQ(big.GetMessage(), "mehr als 100k Punkte");
}

TEST(ConvexHullShape, StateHashStatsAndDebugTriangles) {
  const Ref<ConvexHullShape> cube = Make(hull_test::CubeCorners(1.0f, Vec3(5, 0, 0)), 0.1f, 1000.0f);
  ASSERT_TRUE(cube);
  const std::vector<uint8_t> state = State(*cube);
  ASSERT_EQ(state.size(), 438u);
  const uint8_t header[14] = {0x00, 0x03, 0x00, 0x00, 0x00, 0x07, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(state.data(), header, 14), 0);
  auto u32At = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, &state[at], 4);
    return v;
  };
  const Polyhedron& p = *cube->GetPolyhedron();
  EXPECT_EQ(u32At(14), 8u);
  EXPECT_EQ(std::memcmp(&state[18], &p.mVertices[0], 16), 0);
  EXPECT_EQ(u32At(146), 24u);
  EXPECT_EQ(std::memcmp(&state[150], p.mIndices.data(), 48), 0);
  EXPECT_EQ(u32At(198), 6u);
  for (size_t f = 0; f < 6; ++f) {
    const size_t at = 202 + 38 * f;
    EXPECT_EQ(u32At(at), p.mFaces[f].mFirstIndex);
    uint16_t count;
    std::memcpy(&count, &state[at + 4], 2);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::memcmp(&state[at + 6], &p.mFaces[f].mNormal, 16), 0);
    EXPECT_EQ(std::memcmp(&state[at + 22], &p.mFaces[f].mConstant, 4), 0);
    for (size_t k = 26; k < 38; ++k) EXPECT_EQ(state[at + k], 0) << f;
  }
  float tail[2];
  std::memcpy(tail, &state[430], 8);
  EXPECT_EQ(tail[0], 0.1f);
  EXPECT_EQ(tail[1], 1000.0f);

  // The hash covers the corners, the radius and the density, -0 as +0.
  std::vector<Vec3> corners = hull_test::CubeCorners(1.0f, Vec3(0, 0, 0));
  const Ref<ConvexHullShape> a = Make(corners);
  for (Vec3& c : corners) c = c * 2.0f - c;  // the same values
  EXPECT_EQ(Make(corners)->GetContentHash(), a->GetContentHash());
  EXPECT_NE(Make(corners, 0.1f)->GetContentHash(), a->GetContentHash());
  EXPECT_NE(Make(corners, 0.0f, 999.0f)->GetContentHash(), a->GetContentHash());
  std::vector<Vec3> withZero = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  std::vector<Vec3> withNegativeZero = {Vec3(-0.0f, 0, -0.0f), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
  EXPECT_EQ(Make(withZero)->GetContentHash(), Make(withNegativeZero)->GetContentHash());
  EXPECT_NE(State(*Make(withZero)), State(*Make(withNegativeZero)));  // the state keeps the bits

  const Shape::Stats stats = cube->GetStats();
  EXPECT_EQ(stats.mNumTriangles, 12u);
  EXPECT_EQ(stats.mNumShapes, 1u);
  EXPECT_EQ(stats.mSizeBytes, sizeof(ConvexHullShape) + 8 * sizeof(Vec3) + 24 * 2 + 6 * sizeof(Polyhedron::Face) +
                                  12 * sizeof(Polyhedron::Edge));

  std::vector<Vec3> triangles = {Vec3(9, 9, 9)};
  cube->GetTrianglesForDebug(triangles, Vec3(1, 2, -1));
  ASSERT_EQ(triangles.size(), 37u);  // appended after what was there
  double volume = 0;
  for (size_t i = 1; i < triangles.size(); i += 3) {
    const Vec3& x = triangles[i];
    const Vec3& y = triangles[i + 1];
    const Vec3& z = triangles[i + 2];
    volume += double(x.Dot(y.Cross(z))) / 6.0;
    EXPECT_EQ(std::bit_cast<uint32_t>(x.w), 0u);
  }
  EXPECT_NEAR(std::fabs(volume), 16.0, 1e-4);  // the cube scaled by 2 in y
}

// A merged face of a noisy cloud may begin with a reflex or nearly
// collinear run of corners; the polyhedron starts it where its corners span
// its plane, so a plane rebuilt from the first three (a scaled copy) agrees
// with the hull's. The builder's own result keeps its order.
TEST(ConvexHullShape, FacesStartWhereTheirCornersSpanThePlane) {
  for (const uint64_t seed : {19u, 81u}) {
    SCOPED_TRACE(seed);
    const std::vector<Vec3> cloud = hull_test::NoisyCubeSurface(seed);
    const Result<ConvexHullResult> built = ConvexHullBuilder::Build(cloud, kTol, ConvexHullShape::kMaxVertices);
    ASSERT_TRUE(built.IsValid());
    bool badStart = false;
    for (const ConvexHullResult::Face& f : built.Get().mFaces) {
      const std::vector<Vec3>& c = built.Get().mPoints;
      const Vec3& a = c[built.Get().mIndices[f.mFirstIndex]];
      const Vec3& b = c[built.Get().mIndices[f.mFirstIndex + 1]];
      const Vec3& d = c[built.Get().mIndices[f.mFirstIndex + 2]];
      badStart |= !((b - a).Cross(d - a).Normalized().Dot(f.mPlane.mNormal) > 0.9999f);
    }
    EXPECT_TRUE(badStart);  // the case is there to mend

    const Ref<ConvexHullShape> shape = Make(cloud);
    ASSERT_TRUE(shape);
    const Polyhedron& p = *shape->GetPolyhedron();
    const Polyhedron same = ScalePolyhedron(p, Vec3(1, 1, 1));
    const Polyhedron mirrored = ScalePolyhedron(p, Vec3(-1, 1, 1));
    for (size_t f = 0; f < p.mFaces.size(); ++f) {
      EXPECT_GT(same.mFaces[f].mNormal.Dot(p.mFaces[f].mNormal), 0.9999f) << f;
      const Vec3 n = p.mFaces[f].mNormal;
      EXPECT_GT(mirrored.mFaces[f].mNormal.Dot(Vec3(-n.x, n.y, n.z)), 0.9999f) << f;
      // Each face keeps its corners, only turned.
      EXPECT_EQ(p.mFaces[f].mFirstIndex, built.Get().mFaces[f].mFirstIndex);
      EXPECT_EQ(p.mFaces[f].mIndexCount, built.Get().mFaces[f].mIndexCount);
    }
    EXPECT_EQ(p.mEdges.size(), p.mIndices.size() / 2);  // closed: every edge between two faces
  }
  // A face that already starts well is left as it is.
  Polyhedron quad;
  quad.mVertices = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0), Vec3(0.5f, 0, 0)};
  quad.mIndices = {0, 1, 2, 3, 0, 4, 1, 2, 3};
  quad.mFaces = {{0, 4, Vec3(0, 0, 1), 0.0f}, {4, 5, Vec3(0, 0, 1), 0.0f}};
  detail::StartFacesWhereTheySpanTheirPlanes(quad);
  EXPECT_EQ(quad.mIndices, (std::vector<uint16_t>{0, 1, 2, 3, 4, 1, 2, 3, 0}));
}

TEST(ConvexHullShape, SameCloudSameBytes) {
  const std::vector<Vec3> ball = hull_test::BallCloud(5, 500);
  const Ref<ConvexHullShape> a = Make(ball, 0.02f);
  const Ref<ConvexHullShape> b = Make(ball, 0.02f);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(State(*a), State(*b));
  EXPECT_EQ(a->GetContentHash(), b->GetContentHash());
  EXPECT_EQ(a->GetConvexRadius(), 0.0f);  // its corners meet more than three faces

  // A dodecahedron's corners meet three faces each: every shrunk corner lies
  // the radius inside the planes of its faces and inside all the others.
  const float phi = 1.618034f, inv = 1.0f / phi;
  std::vector<Vec3> dodecahedron = hull_test::CubeCorners();
  for (float s : {-inv, inv})
    for (float t : {-phi, phi})
      for (const Vec3& v : {Vec3(0, s, t), Vec3(s, t, 0), Vec3(t, 0, s)}) dodecahedron.push_back(v);
  const Ref<ConvexHullShape> d = Make(dodecahedron, 0.05f);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->GetConvexRadius(), 0.05f);
  ASSERT_EQ(d->GetShrunkPoints().size(), 20u);
  for (const Vec3& s : d->GetShrunkPoints()) {
    int onPlanes = 0;
    for (const Polyhedron::Face& f : d->GetPolyhedron()->mFaces) {
      const float distance = f.mNormal.Dot(s) + f.mConstant;
      EXPECT_LE(distance, -0.05f + 1e-5f);
      onPlanes += std::fabs(distance + 0.05f) < 1e-5f;
    }
    EXPECT_EQ(onPlanes, 3);
  }
}

// Noisy clouds of every kind: each face of each hull starts on its plane.
TEST(ConvexHullShape, EveryFaceStartsOnItsPlane) {
  int shapes = 0;
  for (uint64_t seed = 0; seed < 150; ++seed) {
    std::vector<Vec3> cloud = hull_test::NoisyCubeSurface(seed);
    if (seed % 3 == 1) cloud = hull_test::BallCloud(seed, 60);
    if (seed % 3 == 2) {
      hull_test::Rng rng(seed);
      cloud.clear();
      for (int i = 0; i < 40; ++i) {
        const float a = rng.Signed() * 3.14159265f;
        const float y = rng.Below(2) ? 1.0f + rng.Signed() * 1e-3f : -1.0f;
        cloud.push_back(Vec3(std::cos(a), y, std::sin(a)));
      }
    }
    const Result<Ref<Shape>> r = ConvexHullShape::sCreate(cloud, 0.0f, 1000.0f, kTol);
    if (!r.IsValid()) continue;
    ++shapes;
    const ConvexShape& shape = static_cast<const ConvexShape&>(*r.Get());
    EXPECT_EQ(FacesStartOnTheirPlanes(*shape.GetPolyhedron()), "") << "cloud " << seed;
  }
  EXPECT_GT(shapes, 140);
}
