// The convex cast: against planes exactly, against convex leaves through
// GJK, through compounds, decorations, meshes and height fields down to the
// leaf with its sub-shape id, with the cast shape itself unwrapped the same
// way; fractions bounded by [0, 1] and the collector's early-out fraction.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/collision/CollisionDispatch.h"
#include "physics/collision/CollisionDispatchHelpers.h"
#include "physics/shapes/CompoundShape.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes2.h"
#include "physics/shapes/DecoratedShape.h"
#include "physics/shapes/HeightFieldShape.h"
#include "physics/shapes/MeshShape.h"
#include "physics/shapes/PlaneShape.h"
#include "platform/mvl_hash.h"
#include "tests/physics/mesh_builders.h"
#include "tests/physics/physics_expect.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

const Vec3 kOne(1, 1, 1);

Mat44 At(const Vec3& p) { return Mat44::sTranslation(p); }

struct Cast {
  const Shape* shape;
  Mat44 start;
  Vec3 displacement;
  Vec3 scale = kOne;
  SubShapeIDCreator creator = SubShapeIDCreator(0, 0);
};

std::vector<ShapeCastResult> CastAll(const Cast& c, const Shape* target, const Mat44& transform,
                                     const Vec3& scale = kOne, float earlyOut = CollisionCollector<ShapeCastResult>::kNoEarlyOut) {
  AllHitCollisionCollector<ShapeCastResult> all;
  all.SetContext(77);
  all.UpdateEarlyOutFraction(earlyOut);
  CollisionDispatch::sCastShapeVsShape(c.shape, c.start, c.scale, c.displacement, target, transform, scale, c.creator,
                                       SubShapeIDCreator(0, 0), ShapeCastSettings(), all);
  return all.mHits;
}

// The closest hit, the lower leaf id winning a tie; fraction -1 for none.
ShapeCastResult Closest(const Cast& c, const Shape* target, const Mat44& transform, const Vec3& scale = kOne) {
  ClosestHitCollisionCollector<ShapeCastResult> closest;
  CollisionDispatch::sCastShapeVsShape(c.shape, c.start, c.scale, c.displacement, target, transform, scale, c.creator,
                                       SubShapeIDCreator(0, 0), ShapeCastSettings(), closest);
  ShapeCastResult none;
  none.mFraction = -1.0f;
  return closest.HadHit() ? closest.GetHit() : none;
}

// Shapes are held by reference, as compounds and decorations hold theirs.
const Ref<Shape> kBall = new SphereShape(0.5f);
const Ref<Shape> kUnitBall = new SphereShape(1.0f);
const Ref<Shape> kCube = new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 1000.0f);
const Ref<Shape> kGround = new PlaneShape(Vec3(0, 1, 0), 0.0f);

TEST(PhysicsCast, SphereOntoAPlane) {
  std::vector<ShapeCastResult> hits = CastAll({kBall.GetPtr(), At(Vec3(0, 2, 0)), Vec3(0, -4, 0)}, kGround.GetPtr(), Mat44());
  ASSERT_EQ(hits.size(), 1u);
  const ShapeCastResult& h = hits[0];
  EXPECT_EQ(h.mFraction, 0.375f);
  EXPECT_VEC3_NEAR(h.mContactPointOn1, Vec3(0, 0, 0), 1e-6f);
  EXPECT_VEC3_BITS(h.mContactPointOn1, h.mContactPointOn2);
  EXPECT_VEC3_BITS(h.mPenetrationAxis, Vec3(-0.0f, -1, -0.0f));
  EXPECT_EQ(h.mPenetrationDepth, 0.0f);
  EXPECT_EQ(h.mBodyID2, 77u);
  EXPECT_EQ(h.mIsBackFaceHit, 0);
  EXPECT_TRUE(h.mShape1Face.empty() && h.mShape2Face.empty());

  // Parallel, away, short of it, and not before the early-out fraction.
  EXPECT_TRUE(CastAll({kBall.GetPtr(), At(Vec3(0, 2, 0)), Vec3(1, 0, 0)}, kGround.GetPtr(), Mat44()).empty());
  EXPECT_TRUE(CastAll({kBall.GetPtr(), At(Vec3(0, 2, 0)), Vec3(0, 1, 0)}, kGround.GetPtr(), Mat44()).empty());
  EXPECT_TRUE(CastAll({kBall.GetPtr(), At(Vec3(0, 2, 0)), Vec3(0, -1.4f, 0)}, kGround.GetPtr(), Mat44()).empty());
  EXPECT_TRUE(CastAll({kBall.GetPtr(), At(Vec3(0, 1.5f, 0)), Vec3(0, -2, 0)}, kGround.GetPtr(), Mat44(), kOne, 0.5f).empty());
  EXPECT_EQ(CastAll({kBall.GetPtr(), At(Vec3(0, 1.5f, 0)), Vec3(0, -2, 0)}, kGround.GetPtr(), Mat44(), kOne, 0.51f).size(), 1u);

  // Starting 0.2 deep: fraction 0 at the sphere's lowest point.
  hits = CastAll({kBall.GetPtr(), At(Vec3(0, 0.3f, 0)), Vec3(0, -1, 0)}, kGround.GetPtr(), Mat44());
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].mFraction, 0.0f);
  EXPECT_VEC3_NEAR(hits[0].mContactPointOn1, Vec3(0, -0.2f, 0), 1e-6f);
  EXPECT_VEC3_NEAR(hits[0].mContactPointOn2, Vec3(0, -0.2f, 0), 1e-6f);

  // A turned, lifted plane: its normal and point come from its transform.
  const Mat44 wall = Mat44::sRotationTranslation(Quat(0, 0, 0.70710677f, 0.70710677f), Vec3(3, 0, 0));  // normal -x
  hits = CastAll({kBall.GetPtr(), At(Vec3(0, 0, 0)), Vec3(5, 0, 0)}, kGround.GetPtr(), wall);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].mFraction, 0.5f, 1e-6f);
  EXPECT_VEC3_NEAR(hits[0].mPenetrationAxis, Vec3(1, 0, 0), 1e-6f);
}

TEST(PhysicsCast, ConvexLeavesThroughGJK) {
  std::vector<ShapeCastResult> hits =
      CastAll({kUnitBall.GetPtr(), At(Vec3(0, 0, 0)), Vec3(4, 0, 0), kOne, SubShapeIDCreator(3, 2)}, kUnitBall.GetPtr(),
              At(Vec3(4, 0, 0)));
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].mFraction, 0.5f, 1e-3f);
  EXPECT_VEC3_NEAR(hits[0].mPenetrationAxis, Vec3(1, 0, 0), 1e-3f);
  EXPECT_VEC3_NEAR(hits[0].mContactPointOn2, Vec3(3, 0, 0), 1e-3f);
  // The point on the cast shape is given at its start.
  EXPECT_VEC3_NEAR(hits[0].mContactPointOn1, Vec3(1, 0, 0), 1e-3f);
  EXPECT_EQ(hits[0].mSubShapeID1.GetValue(), 3u);
  EXPECT_EQ(hits[0].mSubShapeID2.GetValue(), 0u);

  // A box dropped onto a slab whose top is at 0.5: its bottom falls 4 of 10.
  const BoxShape slab(Vec3(5, 0.5f, 5), 0.0f, 1000.0f);
  hits = CastAll({kCube.GetPtr(), At(Vec3(0, 5, 0)), Vec3(0, -10, 0)}, &slab, Mat44());
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].mFraction, 0.4f, 1e-4f);
  EXPECT_VEC3_NEAR(hits[0].mPenetrationAxis, Vec3(0, -1, 0), 1e-4f);

  // Starting inside: fraction 0, with the axis of the overlap as the ball
  // stands, down into the slab, whether it moves along the slab or not at
  // all; apart and not moving: nothing.
  hits = CastAll({kBall.GetPtr(), At(Vec3(0, 0.3f, 0)), Vec3(0, 0, 2)}, &slab, Mat44());
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].mFraction, 0.0f);
  EXPECT_VEC3_NEAR(hits[0].mPenetrationAxis, Vec3(0, -1, 0), 1e-6f);
  hits = CastAll({kBall.GetPtr(), At(Vec3(0, 0.3f, 0)), Vec3()}, &slab, Mat44());
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].mFraction, 0.0f);
  EXPECT_VEC3_NEAR(hits[0].mPenetrationAxis, Vec3(0, -1, 0), 1e-6f);
  EXPECT_TRUE(CastAll({kBall.GetPtr(), At(Vec3(0, 3, 0)), Vec3()}, &slab, Mat44()).empty());
  // Beyond the end, or past the early-out fraction: nothing.
  EXPECT_TRUE(CastAll({kCube.GetPtr(), At(Vec3(0, 5, 0)), Vec3(0, -3, 0)}, &slab, Mat44()).empty());
  EXPECT_TRUE(CastAll({kCube.GetPtr(), At(Vec3(0, 5, 0)), Vec3(0, -10, 0)}, &slab, Mat44(), kOne, 0.3f).empty());
}

// A cast that starts in contact hits at 0, and its axis is the touching
// surface's own normal, from the cast shape into what it touches, not the way
// it was about to move: within the cast's tolerance of a slab's top or side,
// a little into a box's side or a mesh floor, and a few millimetres off the
// face of a long wall, where GJK cannot prove the gap.
TEST(PhysicsCast, CastsThatStartInContactReportTheSurface) {
  const BoxShape slab(Vec3(5, 0.5f, 5), 0.0f, 1000.0f);
  const BoxShape longWall(Vec3(0.5f, 2, 20), 0.05f, 1000.0f);
  const Ref<MeshShape> floor = MakeMesh(WavyGrid(4, 2.0f, 0.0f));
  const Ref<Shape> capsule = new CapsuleShape(0.9f, 0.3f);
  struct Case {
    const char* what;
    Cast cast;
    const Shape* target;
    Mat44 transform;
    Vec3 axis;
  };
  const Case cases[] = {
      {"ball resting on the slab, rolling along it", {kBall.GetPtr(), At(Vec3(0, 1.0f + 5e-5f, 0)), Vec3(3, 0, 1)},
       &slab, Mat44(), Vec3(0, -1, 0)},
      {"ball resting on the slab, pressed into it", {kBall.GetPtr(), At(Vec3(0, 1.0f + 5e-5f, 0)), Vec3(1, -2, 0)},
       &slab, Mat44(), Vec3(0, -1, 0)},
      {"cube against the slab's side, moving up it", {kCube.GetPtr(), At(Vec3(5.5f + 5e-5f, 0, 0)), Vec3(0, 2, 0)},
       &slab, Mat44(), Vec3(-1, 0, 0)},
      {"cube a little into the slab's side, moving into it", {kCube.GetPtr(), At(Vec3(5.4f, 0, 0)), Vec3(-1, 0, 0.5f)},
       &slab, Mat44(), Vec3(-1, 0, 0)},
      {"ball a little into a mesh floor, rolling", {kBall.GetPtr(), At(Vec3(3, 0.45f, 3)), Vec3(2, 0, 0)},
       floor.GetPtr(), Mat44(), Vec3(0, -1, 0)},
      {"capsule a few millimetres off a long wall, along it", {capsule.GetPtr(), At(Vec3(0.697f, 1.2f, 0)), Vec3(0.02f, 0, 0.02f)},
       &longWall, At(Vec3(1.5f, 2, 0)), Vec3(1, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Triangles further along the floor's path may also be met, later.
    int atStart = 0;
    for (const ShapeCastResult& hit : CastAll(c.cast, c.target, c.transform)) {
      if (hit.mFraction != 0.0f) continue;
      ++atStart;
      EXPECT_EQ(hit.mBodyID2, 77u);
      EXPECT_VEC3_NEAR(hit.mPenetrationAxis, c.axis, 1e-4f);
    }
    EXPECT_GT(atStart, 0);
  }
}

TEST(PhysicsCast, TargetsAreWalkedToTheirLeaves) {
  // A compound of two boxes, one far off the path: both are cast (no box
  // test), only the near one reports, with its index as id 2.
  const Result<Ref<Shape>> pair =
      StaticCompoundShape::sCreate({{kCube.GetPtr(), Vec3(0, 0, 100)}, {kCube.GetPtr(), Vec3(0, 0, 0)}});
  ASSERT_TRUE(pair.IsValid());
  std::vector<ShapeCastResult> hits = CastAll({kBall.GetPtr(), At(Vec3(0, 5, 0)), Vec3(0, -10, 0)}, pair.Get().GetPtr(), Mat44());
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].mSubShapeID2.GetValue(), 1u);
  EXPECT_NEAR(hits[0].mFraction, 0.4f, 1e-4f);

  // Decorations: the scaled shape's scale and the placed shape's position.
  const Ref<Shape> tall = new ScaledShape(kCube.GetPtr(), Vec3(1, 4, 1));
  const Ref<Shape> lifted = new RotatedTranslatedShape(tall.GetPtr(), Vec3(0, 1, 0), Quat::sIdentity());
  const Ref<Shape> offset = new OffsetCenterOfMassShape(lifted.GetPtr(), Vec3(0, -3, 0));
  hits = CastAll({kBall.GetPtr(), At(Vec3(0, 10, 0)), Vec3(0, -10, 0)}, offset.GetPtr(), Mat44(), Vec3(1, 0.5f, 1));
  ASSERT_EQ(hits.size(), 1u);  // top at (1 + 2) · 0.5 = 1.5, the ball's bottom there after 8
  EXPECT_NEAR(hits[0].mFraction, 0.8f, 1e-4f);

  // A mesh target: the triangle the ball lands on, by its index (its
  // neighbours are met later, once the ball reaches their edges).
  const Ref<MeshShape> grid = MakeMesh(WavyGrid(4, 1.0f, 0.0f));  // 32 triangles, 5 bits
  ShapeCastResult hit = Closest({kBall.GetPtr(), At(Vec3(1.3f, 3, 2.2f)), Vec3(0, -6, 0)}, grid.GetPtr(), Mat44());
  EXPECT_NEAR(hit.mFraction, 2.5f / 6.0f, 1e-4f);
  EXPECT_EQ(hit.mSubShapeID2.GetValue(), 18u);  // cell (1, 2), its first triangle
  hits = CastAll({kBall.GetPtr(), At(Vec3(1.3f, 3, 2.2f)), Vec3(0, -6, 0)}, grid.GetPtr(), Mat44());
  EXPECT_GT(hits.size(), 1u);
  for (const ShapeCastResult& h : hits) EXPECT_GE(h.mFraction, hit.mFraction);
  // The mesh placed and scaled: the triangles come scaled too.
  hit = Closest({kBall.GetPtr(), At(Vec3(2.6f, 3, 4.4f)), Vec3(0, -6, 0)}, grid.GetPtr(), At(Vec3(0, -1, 0)), Vec3(2, 1, 2));
  EXPECT_NEAR(hit.mFraction, 3.5f / 6.0f, 1e-4f);
  EXPECT_EQ(hit.mSubShapeID2.GetValue(), 18u);

  // A height field target: n = 3, cell (1, 0) holds triangles 2 and 3.
  const float flat[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Result<Ref<Shape>> field = HeightFieldShape::sCreate(flat, 3, Vec3(), kOne);
  ASSERT_TRUE(field.IsValid());
  hit = Closest({kBall.GetPtr(), At(Vec3(1.25f, 2, 0.25f)), Vec3(0, -4, 0)}, field.Get().GetPtr(), Mat44());
  EXPECT_NEAR(hit.mFraction, 0.375f, 1e-4f);
  EXPECT_EQ(hit.mSubShapeID2.GetValue(), 2u);
  hit = Closest({kBall.GetPtr(), At(Vec3(1.75f, 2, 0.75f)), Vec3(0, -4, 0)}, field.Get().GetPtr(), Mat44());
  EXPECT_EQ(hit.mSubShapeID2.GetValue(), 3u);

  // Empty and null targets, and non-convex cast shapes: nothing.
  EXPECT_TRUE(CastAll({kBall.GetPtr(), At(Vec3(0, 5, 0)), Vec3(0, -10, 0)}, nullptr, Mat44()).empty());
  EXPECT_TRUE(CastAll({nullptr, At(Vec3(0, 5, 0)), Vec3(0, -10, 0)}, kCube.GetPtr(), Mat44()).empty());
  EXPECT_TRUE(CastAll({grid.GetPtr(), At(Vec3(0, 5, 0)), Vec3(0, -10, 0)}, kCube.GetPtr(), Mat44()).empty());
  EXPECT_TRUE(CastAll({kGround.GetPtr(), At(Vec3(0, 5, 0)), Vec3(0, -10, 0)}, kCube.GetPtr(), Mat44()).empty());
}

TEST(PhysicsCast, CastShapesAreUnwrappedToTheirLeaves) {
  const BoxShape slab(Vec3(5, 0.5f, 5), 0.0f, 1000.0f);
  // A scaled cube (half height 1) falls 3.5 onto the slab.
  const Ref<Shape> tall = new ScaledShape(kCube.GetPtr(), Vec3(1, 2, 1));
  std::vector<ShapeCastResult> hits = CastAll({tall.GetPtr(), At(Vec3(0, 5, 0)), Vec3(0, -10, 0)}, &slab, Mat44());
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].mFraction, 0.35f, 1e-4f);
  // Scaled again by the body: half height 2.
  hits = CastAll({tall.GetPtr(), At(Vec3(0, 5, 0)), Vec3(0, -10, 0), Vec3(1, 2, 1)}, &slab, Mat44());
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_NEAR(hits[0].mFraction, 0.25f, 1e-4f);
  // Moved down 1 inside a rotated-translated shape, under a body scale of 2.
  const Ref<Shape> low = new RotatedTranslatedShape(kCube.GetPtr(), Vec3(0, -1, 0), Quat::sIdentity());
  hits = CastAll({low.GetPtr(), At(Vec3(0, 5, 0)), Vec3(0, -10, 0), Vec3(1, 2, 1)}, kGround.GetPtr(), Mat44());
  ASSERT_EQ(hits.size(), 1u);  // bottom at 5 - 2 - 1 = 2
  EXPECT_NEAR(hits[0].mFraction, 0.2f, 1e-6f);

  // Each child of a compound cast shape sweeps on its own, its index on
  // creator 1 above the caller's bits.
  const Result<Ref<Shape>> pair = StaticCompoundShape::sCreate({{kBall.GetPtr(), Vec3(-3, 0, 0)}, {kBall.GetPtr(), Vec3(3, -1, 0)}});
  ASSERT_TRUE(pair.IsValid());
  hits = CastAll({pair.Get().GetPtr(), At(Vec3(0, 5, 0)), Vec3(0, -10, 0), kOne, SubShapeIDCreator(1, 1)}, kGround.GetPtr(),
                 Mat44());
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].mSubShapeID1.GetValue(), 1u);
  EXPECT_NEAR(hits[0].mFraction, 0.45f, 1e-6f);
  EXPECT_EQ(hits[1].mSubShapeID1.GetValue(), 1u | (1u << 1));
  EXPECT_NEAR(hits[1].mFraction, 0.35f, 1e-6f);
  ClosestHitCollisionCollector<ShapeCastResult> closest;
  CollisionDispatch::sCastShapeVsShape(pair.Get().GetPtr(), At(Vec3(0, 5, 0)), kOne, Vec3(0, -10, 0), kGround.GetPtr(),
                                       Mat44(), kOne, SubShapeIDCreator(0, 0), SubShapeIDCreator(0, 0),
                                       ShapeCastSettings(), closest);
  ASSERT_TRUE(closest.HadHit());
  EXPECT_EQ(closest.GetHit().mSubShapeID1.GetValue(), 1u);
}

TEST(PhysicsCast, SameBytesOnEveryThread) {
  // Balls and turned boxes swept from random places against a wavy mesh, a
  // compound and a plane, every hit's bytes digested.
  const Ref<MeshShape> grid = MakeMesh(WavyGrid(12, 1.0f, 1.0f));
  const Result<Ref<Shape>> pair =
      StaticCompoundShape::sCreate({{kCube.GetPtr(), Vec3(3, 0, 3)}, {kBall.GetPtr(), Vec3(8, 0.5f, 6)}});
  ASSERT_TRUE(pair.IsValid());
  const Shape* targets[] = {grid.GetPtr(), pair.Get().GetPtr(), kGround.GetPtr()};
  TestRandom rng(4);
  std::vector<Cast> casts;
  for (int i = 0; i < 120; ++i) {
    const Vec3 turn = rng.InBox(1.0f);
    const Quat q = Quat(turn.x, turn.y, turn.z, 1.0f).Normalized();
    const Vec3 at{rng.Uniform(0.0f, 12.0f), rng.Uniform(1.0f, 4.0f), rng.Uniform(0.0f, 12.0f)};
    const Vec3 d{rng.Uniform(-3.0f, 3.0f), -6.0f, rng.Uniform(-3.0f, 3.0f)};
    casts.push_back({i % 2 ? kBall.GetPtr() : kCube.GetPtr(), Mat44::sRotationTranslation(q, at), d});
  }
  auto digest = [&] {
    mvl::Fnv1a64 h(mvl::kFnvPublishedBasis);
    for (const Cast& c : casts)
      for (const Shape* target : targets)
        for (const ShapeCastResult& r : CastAll(c, target, Mat44())) {
          h.bytes(&r.mContactPointOn1, sizeof(Vec3));
          h.bytes(&r.mContactPointOn2, sizeof(Vec3));
          h.bytes(&r.mPenetrationAxis, sizeof(Vec3));
          h.bytes(&r.mFraction, 4);
          h.u32(r.mSubShapeID2.GetValue());
        }
    return h.value();
  };
  EXPECT_NE(digest(), mvl::Fnv1a64(mvl::kFnvPublishedBasis).value());  // some hits
  ExpectSameOnEveryThread(digest);
}

}  // namespace
