// Scene queries over a world: rays, points, shape overlaps and casts,
// triangle gathering, the filters, the order of hits and the closest-hit
// collector's ties.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "physics/shapes/CollisionCollector.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/system/world_builders.h"

using namespace Qorvik;
using physics_test::AddBody;
using physics_test::Valid;

namespace {

// Accepts everything by id, nothing by body.
class NoBodyLocked : public BodyFilter {
 public:
  // Only the by-body question is overridden, so a query that asks nothing but ShouldCollide(id)
  // still gets the base class's yes. LockedBodyFilterGuardsRaysOnly uses this to tell apart the
  // queries that ask each question.
  bool ShouldCollideLocked(const Body&) const override { return false; }
};

// Remembers the ids it was asked about, accepting all.
class AskedIDs : public BodyFilter {
 public:
  bool ShouldCollide(const BodyID& id) const override {
    // Ids are recorded without removing repeats, so a test that checks the size of the list also
    // checks that a body was asked about just once.
    asked.push_back(id);
    return true;
  }
  // ShouldCollide is const in the interface, so the list must be mutable to grow from inside it.
  mutable std::vector<BodyID> asked;
};

class OnlyLayer : public ObjectLayerFilter {
 public:
  explicit OnlyLayer(ObjectLayer layer) : mLayer(layer) {}
  bool ShouldCollide(ObjectLayer layer) const override { return layer == mLayer; }
  ObjectLayer mLayer;
};

// Stops the query after the first body that reported.
class FirstBodyOnly : public AllHitCollisionCollector<RayCastResult> {
 public:
  // The hit is stored before the stop is requested, so the hit that ends the query is itself kept
  // in mHits.
  void AddHit(const RayCastResult& hit) override {
    AllHitCollisionCollector<RayCastResult>::AddHit(hit);
    ForceEarlyOut();
  }
};

// googletest builds a new fixture for each test, so bodies added to world in one test never show
// up in another. The box reaches from -1 to 1 on each axis and the ball has radius 0.5; the
// fractions and depths expected below follow from these sizes.
class SceneQueryTest : public testing::Test {
 protected:
  void SetUp() override { world.Init(64, nullptr, nullptr); }

  RayCastSettings Solid() const { return RayCastSettings(); }

  PhysicsSystem world;
  Ref<Shape> box = new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f);
  Ref<Shape> ball = new SphereShape(0.5f);
};

// Makes a result with recognisable values, which lets a test see whether a query wrote to its
// output.
RayCastResult Hit(float fraction, uint32_t body, uint32_t subShape) {
  RayCastResult r;
  r.mFraction = fraction;
  r.mBodyID = body;
  r.mSubShapeID2 = SubShapeID(subShape);
  return r;
}

}  // namespace

TEST_F(SceneQueryTest, RayFractionsHonourTheBodyScale) {
  struct Case {
    Vec3 scale;
    // The near face lies at x = -|scale.x|, so the fraction is (5 - |scale.x|) / 10: 0.4 at scale
    // 1 and 0.3 at both 2 and -2. Scaling y by 3 doesn't move that face, so 0.4 stays.
    float fraction;
  };
  // A half-1 box at the origin and a ray from x = -5 of length 10.
  const Case cases[] = {{Vec3(1, 1, 1), 0.4f}, {Vec3(2, 1, 1), 0.3f}, {Vec3(-2, 1, 1), 0.3f}, {Vec3(1, 3, 1), 0.4f}};
  for (const Case& c : cases) {
    // Each case needs a world of its own: in a shared one the boxes of scale 2 and -2 would still
    // answer at 0.3 when the last case expects 0.4.
    PhysicsSystem w;
    w.Init(4, nullptr, nullptr);
    const BodyID id = AddBody(w, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Static, Quat::sIdentity(), c.scale);
    RayCastResult hit;
    ASSERT_TRUE(w.CastRayClosest({Vec3(-5, 0, 0), Vec3(10, 0, 0)}, hit)) << c.scale.x;
    EXPECT_FLOAT_EQ(hit.mFraction, c.fraction) << c.scale.x << " " << c.scale.y;
    EXPECT_EQ(hit.mBodyID, id.GetIndexAndSequenceNumber());
    EXPECT_TRUE(Valid(w));
  }
  // At scale 1 the world query gives the shape's own fraction, bit for bit,
  // for a turned and moved body too.
  const Quat q = Quat(0.1f, 0.7f, -0.2f, 0.6f).Normalized();
  const BodyID id = AddBody(world, box.GetPtr(), Vec3(0.3f, -0.2f, 0.1f), EMotionType::Dynamic, q);
  const Body& body = *world.GetBodyManager().TryGetBody(id);
  const RRayCast ray{Vec3(-5, 0.1f, 0.2f), Vec3(10, 0.3f, -0.1f)};
  RayCastResult hit;
  ASSERT_TRUE(world.CastRayClosest(ray, hit));
  // Repeats the move into the body's space by hand. The origin takes the whole inverse transform,
  // the direction only its 3x3 part, because a direction must not be shifted by the body's
  // position.
  const Mat44 toLocal = body.GetWorldTransform().InversedRotationTranslation();
  ClosestHitCollisionCollector<RayCastResult> direct;
  box->CastRay({toLocal * ray.mOrigin, toLocal.Multiply3x3(ray.mDirection)}, Solid(), SubShapeIDCreator(0, 0), direct);
  ASSERT_TRUE(direct.HadHit());
  // Comparing bits is stricter than EXPECT_FLOAT_EQ, which forgives a few units in the last place.
  // Reordering the arithmetic that takes the ray into body space can be enough to fail here.
  EXPECT_EQ(physics_test::Bits(hit.mFraction), physics_test::Bits(direct.GetHit().mFraction));
}

TEST_F(SceneQueryTest, PointsHonourTheBodyScale) {
  // With x scaled by -3 the box covers 7 to 13 in x and still -1 to 1 in y. The point at 12.5 is
  // inside only thanks to the scale, as an unscaled box would end at 11, and the point at y = 1.5
  // is outside because y isn't stretched.
  AddBody(world, box.GetPtr(), Vec3(10, 0, 0), EMotionType::Static, Quat::sIdentity(), Vec3(-3, 1, 1));
  AllHitCollisionCollector<CollidePointResult> hits;
  world.CollidePoint(Vec3(12.5f, 0, 0), hits, BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
  EXPECT_EQ(hits.mHits.size(), 1u);
  hits.Reset();
  world.CollidePoint(Vec3(10, 1.5f, 0), hits, BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
  EXPECT_TRUE(hits.mHits.empty());
}

TEST_F(SceneQueryTest, EmptyWorldAndInsideStarts) {
  // Filled in beforehand so that the checks after the miss prove the output is left as it was, not
  // cleared.
  RayCastResult out = Hit(0.25f, 77, 88);
  EXPECT_FALSE(world.CastRayClosest({Vec3(0, 0, 0), Vec3(1, 0, 0)}, out));
  EXPECT_EQ(out.mFraction, 0.25f);
  EXPECT_EQ(out.mBodyID, 77u);
  EXPECT_EQ(out.mSubShapeID2.GetValue(), 88u);
  EXPECT_TRUE(world.IsBroadPhaseUpToDate());
  EXPECT_TRUE(Valid(world));

  // A ray starting inside a solid convex body hits it at once.
  AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
  // The output still holds 0.25 from the miss above, so the 0 checked next must have been written
  // by this cast.
  ASSERT_TRUE(world.CastRayClosest({Vec3(0.5f, 0, 0), Vec3(10, 0, 0)}, out));
  EXPECT_EQ(out.mFraction, 0.0f);
}

TEST_F(SceneQueryTest, AllHitsComeGroupedByAscendingID) {
  // Ids in the opposite order of the distance along the ray.
  const BodyID far = AddBody(world, box.GetPtr(), Vec3(6, 0, 0), EMotionType::Dynamic);
  // This body is static and its neighbours in id order are dynamic, so the ascending order has to
  // hold across motion types too.
  const BodyID middle = AddBody(world, box.GetPtr(), Vec3(3, 0, 0), EMotionType::Static);
  const BodyID near = AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
  AllHitCollisionCollector<RayCastResult> hits;
  world.CastRay({Vec3(-5, 0, 0), Vec3(20, 0, 0)}, Solid(), hits, BroadPhaseLayerFilter(), ObjectLayerFilter(),
                BodyFilter());
  ASSERT_EQ(hits.mHits.size(), 3u);
  const uint32_t order[3] = {far.GetIndexAndSequenceNumber(), middle.GetIndexAndSequenceNumber(),
                             near.GetIndexAndSequenceNumber()};
  // The near faces are at x = 5, 2 and -1. From -5 along a ray of length 20 that is 10/20, 7/20
  // and 4/20.
  const float fractions[3] = {0.5f, 0.35f, 0.2f};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(hits.mHits[i].mBodyID, order[i]) << i;
    EXPECT_NEAR(hits.mHits[i].mFraction, fractions[i], 1e-6f) << i;
  }

  // The closest wins whatever the visiting order; a collector that stops
  // after one body stops the query there.
  RayCastResult closest;
  ASSERT_TRUE(world.CastRayClosest({Vec3(-5, 0, 0), Vec3(20, 0, 0)}, closest));
  EXPECT_EQ(closest.mBodyID, near.GetIndexAndSequenceNumber());
  FirstBodyOnly first;
  world.CastRay({Vec3(-5, 0, 0), Vec3(20, 0, 0)}, Solid(), first, BroadPhaseLayerFilter(), ObjectLayerFilter(),
                BodyFilter());
  ASSERT_EQ(first.mHits.size(), 1u);
  // The hit kept is the farthest box, since the query stops in id order and not in order of
  // distance. An early out on the first hit is therefore no substitute for the closest-hit query.
  EXPECT_EQ(first.mHits[0].mBodyID, far.GetIndexAndSequenceNumber());
}

TEST_F(SceneQueryTest, EqualFractionsGoToTheLowerIDs) {
  // Two identical boxes: the ray meets both at one fraction.
  const BodyID a = AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
  AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Static);
  RayCastResult hit;
  ASSERT_TRUE(world.CastRayClosest({Vec3(-5, 0, 0), Vec3(10, 0, 0)}, hit));
  EXPECT_EQ(hit.mBodyID, a.GetIndexAndSequenceNumber());

  // A cast's tie looks at the body it hit and that body's sub-shape, not at
  // the cast shape's side, in whichever order the hits come.
  auto cast = [](uint32_t body, uint32_t castSubShape, uint32_t bodySubShape) {
    ShapeCastResult r;
    r.mFraction = 0.5f;
    r.mBodyID2 = body;
    r.mSubShapeID1 = SubShapeID(castSubShape);
    r.mSubShapeID2 = SubShapeID(bodySubShape);
    return r;
  };
  // All four tie at 0.5. Body 4 beats 6, and within body 4 sub-shape 2 beats 9, so the second
  // entry wins even though its cast-side value 7 is larger than 0. The id with the top bit set
  // would come out lowest if ids were compared as signed numbers.
  const ShapeCastResult casts[] = {cast(4, 0, 9), cast(4, 7, 2), cast(6, 0, 0), cast(0x80000000u, 0, 0)};
  // The winner, entry 1, arrives second, third and first in these orders, so it must both replace
  // an equal hit and hold out against later ones.
  for (const auto& order : {std::vector<int>{0, 1, 2, 3}, std::vector<int>{3, 2, 1, 0}, std::vector<int>{1, 3, 0, 2}}) {
    ClosestHitCollisionCollector<ShapeCastResult> closest;
    for (int i : order) closest.AddHit(casts[i]);
    ASSERT_TRUE(closest.HadHit());
    EXPECT_EQ(closest.GetHit().mBodyID2, 4u);
    EXPECT_EQ(closest.GetHit().mSubShapeID2.GetValue(), 2u);
    EXPECT_EQ(closest.GetHit().mSubShapeID1.GetValue(), 7u);
  }
}

TEST_F(SceneQueryTest, LockedBodyFilterGuardsRaysOnly) {
  AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
  const NoBodyLocked filter;
  AllHitCollisionCollector<RayCastResult> rays;
  // The ray crosses the box and would hit it at 0.4, so the empty list is due to
  // ShouldCollideLocked alone.
  world.CastRay({Vec3(-5, 0, 0), Vec3(10, 0, 0)}, Solid(), rays, BroadPhaseLayerFilter(), ObjectLayerFilter(), filter);
  EXPECT_TRUE(rays.mHits.empty());

  AllHitCollisionCollector<CollidePointResult> points;
  // From here on the same filter is passed to the point, overlap and cast queries, and each still
  // reports the box. ShouldCollideLocked can't be relied on to keep a body out of them.
  world.CollidePoint(Vec3(0.5f, 0, 0), points, BroadPhaseLayerFilter(), ObjectLayerFilter(), filter);
  EXPECT_EQ(points.mHits.size(), 1u);

  AllHitCollisionCollector<CollideShapeResult> overlaps;
  world.CollideShape(ball.GetPtr(), Vec3(1, 1, 1), Mat44::sTranslation(Vec3(1.2f, 0, 0)), CollideShapeSettings(),
                     overlaps, BroadPhaseLayerFilter(), ObjectLayerFilter(), filter);
  EXPECT_FALSE(overlaps.mHits.empty());

  AllHitCollisionCollector<ShapeCastResult> casts;
  world.CastShape(ball.GetPtr(), Vec3(1, 1, 1), Mat44::sTranslation(Vec3(-5, 0, 0)), Vec3(10, 0, 0),
                  ShapeCastSettings(), casts, BroadPhaseLayerFilter(), ObjectLayerFilter(), filter);
  // Must be an ASSERT, because the next check reads element 0.
  ASSERT_FALSE(casts.mHits.empty());
  EXPECT_NEAR(casts.mHits[0].mFraction, 0.35f, 1e-4f);  // the ball's front meets x = -1 after 3.5
}

TEST_F(SceneQueryTest, LayerFiltersAndSensors) {
  // Layer 3 is filtered out by its object layer, the sensor stays in.
  AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Static, Quat::sIdentity(), Vec3(1, 1, 1), 3);
  BodyCreationSettings s(box.GetPtr(), Vec3(4, 0, 0), Quat::sIdentity(), EMotionType::Dynamic, 1);
  s.mIsSensor = 1;
  const BodyID sensor = world.CreateAndAddBody(s, true);
  AllHitCollisionCollector<RayCastResult> hits;
  // The ray runs from x = -5 to 15 and crosses both boxes, so a single hit means the filter
  // removed the other one.
  world.CastRay({Vec3(-5, 0, 0), Vec3(20, 0, 0)}, Solid(), hits, BroadPhaseLayerFilter(), OnlyLayer(1), BodyFilter());
  ASSERT_EQ(hits.mHits.size(), 1u);
  EXPECT_EQ(hits.mHits[0].mBodyID, sensor.GetIndexAndSequenceNumber());

  // The broad-phase layer filter drops whole trees.
  class NoStatic : public BroadPhaseLayerFilter {
   public:
    bool ShouldCollide(BroadPhaseLayer layer) const override { return layer != BroadPhaseLayers::STATIC; }
  };
  hits.Reset();
  // The object layer filter is now the default one, so layer 3 is no longer refused there; the
  // static box has to be dropped by its broad-phase layer.
  world.CastRay({Vec3(-5, 0, 0), Vec3(20, 0, 0)}, Solid(), hits, NoStatic(), ObjectLayerFilter(), BodyFilter());
  ASSERT_EQ(hits.mHits.size(), 1u);
  EXPECT_EQ(hits.mHits[0].mBodyID, sensor.GetIndexAndSequenceNumber());
}

TEST_F(SceneQueryTest, CollideShapeVisitsBodiesWithinTheSeparation) {
  // Tree boxes without the broad phase's margin, so the query's own growth
  // is all that makes a body 0.05 away a candidate.
  world.GetSettings().mBroadPhaseMargin = 0.0f;
  const BodyID id = AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Static);
  const Mat44 at = Mat44::sTranslation(Vec3(1.55f, 0, 0));  // the ball's bounds start at 1.05
  struct Case {
    float separation;
    bool visited;
  };
  for (const Case& c : {Case{0.1f, true}, Case{0.0f, false}}) {
    CollideShapeSettings settings;
    // The gap between ball and box is 0.05. A separation of 0.1 lets the query's bounds reach down
    // to 0.95, past the face at 1, and the near miss is reported as a hit. With 0 they stay at
    // 1.05 and the filter isn't even asked.
    settings.mMaxSeparationDistance = c.separation;
    AskedIDs asked;
    AllHitCollisionCollector<CollideShapeResult> hits;
    world.CollideShape(ball.GetPtr(), Vec3(1, 1, 1), at, settings, hits, BroadPhaseLayerFilter(), ObjectLayerFilter(),
                       asked);
    EXPECT_EQ(asked.asked.size(), c.visited ? 1u : 0u) << c.separation;
    EXPECT_EQ(hits.mHits.empty(), !c.visited) << c.separation;
    for (const CollideShapeResult& h : hits.mHits) EXPECT_EQ(h.mBodyID2, id.GetIndexAndSequenceNumber());
  }
}

TEST_F(SceneQueryTest, StaleIDsAreNotVisited) {
  const BodyID old = AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
  // The trees must take in the old id before its slot is freed, otherwise there would be no stale
  // entry to test.
  world.OptimizeBroadPhase();
  // Behind the world's back the slot is freed and taken again, so the fresh
  // trees still list the old id.
  BodyManager& manager = world.GetBodyManager();
  manager.DestroyBody(old);
  BodyCreationSettings s(box.GetPtr(), Vec3(0, 0, 0), Quat::sIdentity(), EMotionType::Dynamic, 0);
  Body* reused = manager.AllocateBody(s);
  manager.AddBody(reused);
  // These two checks are the test's precondition: same slot, different id. A lookup by index alone
  // would find the new body, which stands in the ray's path; only the whole id shows that the
  // tree's entry is out of date.
  ASSERT_EQ(reused->GetID().GetIndex(), old.GetIndex());
  ASSERT_NE(reused->GetID(), old);
  AskedIDs asked;
  AllHitCollisionCollector<RayCastResult> hits;
  world.CastRay({Vec3(-5, 0, 0), Vec3(10, 0, 0)}, Solid(), hits, BroadPhaseLayerFilter(), ObjectLayerFilter(), asked);
  // An empty list means the stale id is discarded before the filter sees it, so a filter isn't
  // handed the id of a destroyed body.
  EXPECT_TRUE(asked.asked.empty());
  EXPECT_TRUE(hits.mHits.empty());
}

TEST_F(SceneQueryTest, TrianglesInWorldSpace) {
  AddBody(world, box.GetPtr(), Vec3(10, 0, 0), EMotionType::Static, Quat::sIdentity(), Vec3(1, 1, 1), 1);
  AddBody(world, box.GetPtr(), Vec3(-10, 0, 0), EMotionType::Dynamic, Quat::sIdentity(), Vec3(1, 2, 1), 2);
  AddBody(world, box.GetPtr(), Vec3(100, 0, 0), EMotionType::Dynamic);  // outside the box asked about
  std::vector<Vec3> out = {Vec3(1, 2, 3)};  // emptied first
  const AABox around(Vec3(-20, -20, -20), Vec3(20, 20, 20));
  world.GetTriangles(around, out, BroadPhaseLayerFilter(), ObjectLayerFilter());
  // Two boxes of 12 triangles, two to a face, with three vertices each make 72. The vertex put in
  // beforehand would make it 73, and the box at x = 100 would add 36.
  ASSERT_EQ(out.size(), 2u * 12u * 3u);
  AABox all;
  for (const Vec3& v : out) all.Encapsulate(v);
  // The box at -10 gives the lowest x, -11, and its y scale of 2 gives -2 and 2; the box at 10
  // gives the highest x, 11. Vertices left in body space would stay within -1 to 1 in x.
  EXPECT_VEC3_NEAR(all.min, Vec3(-11, -2, -1), 1e-6f);
  EXPECT_VEC3_NEAR(all.max, Vec3(11, 2, 1), 1e-6f);

  world.GetTriangles(around, out, BroadPhaseLayerFilter(), OnlyLayer(2));
  ASSERT_EQ(out.size(), 12u * 3u);
  // The body in layer 2 covers x from -11 to -9, so a vertex beyond -9 would belong to another
  // body.
  for (const Vec3& v : out) EXPECT_LE(v.x, -9.0f);
  EXPECT_TRUE(Valid(world));
}

TEST_F(SceneQueryTest, ShapeCastAndPairQuery) {
  const BodyID wall = AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Static);
  ClosestHitCollisionCollector<ShapeCastResult> closest;
  world.CastShape(ball.GetPtr(), Vec3(1, 1, 1), Mat44::sTranslation(Vec3(-5, 0, 0)), Vec3(10, 0, 0),
                  ShapeCastSettings(), closest, BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
  ASSERT_TRUE(closest.HadHit());
  EXPECT_EQ(closest.GetHit().mBodyID2, wall.GetIndexAndSequenceNumber());
  EXPECT_NEAR(closest.GetHit().mFraction, 0.35f, 1e-4f);
  // Scaled twice, the ball meets the wall after 3 of its 10.
  closest.Reset();
  // At scale 2 the ball's radius is 1, so its front starts at -4 and has 3 to go to the face at
  // -1.
  world.CastShape(ball.GetPtr(), Vec3(2, 2, 2), Mat44::sTranslation(Vec3(-5, 0, 0)), Vec3(10, 0, 0),
                  ShapeCastSettings(), closest, BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
  ASSERT_TRUE(closest.HadHit());
  EXPECT_NEAR(closest.GetHit().mFraction, 0.3f, 1e-4f);

  // The pair query alone, no world.
  AllHitCollisionCollector<CollideShapeResult> hits;
  // Each shape's transform comes before its scale here, whereas the world's CollideShape takes the
  // scale first. The ball reaches down to 1.4 - 0.5 = 0.9 and the box ends at 1, hence the depth
  // of 0.1.
  PhysicsSystem::CollideShapeVsShape(ball.GetPtr(), Mat44::sTranslation(Vec3(1.4f, 0, 0)), Vec3(1, 1, 1), box.GetPtr(),
                                     Mat44::sIdentity(), Vec3(1, 1, 1), CollideShapeSettings(), hits);
  ASSERT_FALSE(hits.mHits.empty());
  EXPECT_NEAR(hits.mHits[0].mPenetrationDepth, 0.1f, 1e-4f);
  EXPECT_EQ(hits.mHits[0].mSubShapeID1.GetValue(), 0u);
  EXPECT_EQ(hits.mHits[0].mSubShapeID2.GetValue(), 0u);
}
