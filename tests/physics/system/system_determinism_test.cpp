// Worlds built and queried on several threads at once, a world each over
// shared shapes, give the bits one thread gives: the state hash and every
// query result. Also a ThreadSanitizer suite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/core/Hasher.h"
#include "physics/shapes/DecoratedShape.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/system/world_builders.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using physics_test::TestRandom;

namespace {

// Digest builds a scattered world from a fixed seed, edits it, then folds its state hash, query
// answers and drawing into one 64-bit value. The test takes that value as a baseline, repeats it
// on the same thread and hands the same work to 1, 2, 4 and 8 threads. World, random stream and
// hasher are locals of each call, so the shapes are what the calls share. Results are hashed in
// the order they arrive, so that order is under test too. The offset shape is built from box,
// which must therefore stay declared above it.
struct SharedShapes {
  Ref<Shape> box = new BoxShape(Vec3(0.5f, 0.25f, 1.0f), 0.05f, 1000.0f);
  Ref<Shape> ball = new SphereShape(0.4f);
  Ref<Shape> offset = new OffsetCenterOfMassShape(box.GetPtr(), Vec3(0.1f, 0.2f, 0));
};

// Hashes every primitive as it comes.
class HashingRenderer : public DebugRenderer {
 public:
  explicit HashingRenderer(Hasher& h) : mHash(h) {}
  void SetDrawTag(uint32_t a, uint32_t b) override {
    mHash.U32(a);
    mHash.U32(b);
  }
  void DrawLine(const Vec3& from, const Vec3& to, Color color) override {
    mHash.Float3(from);
    mHash.Float3(to);
    mHash.U32(color.value);
  }
  void DrawTriangle(const Vec3& a, const Vec3& b, const Vec3& c, Color color, ECastShadow) override {
    mHash.Float3(a);
    mHash.Float3(b);
    mHash.Float3(c);
    mHash.U32(color.value);
  }
  void DrawText3D(const Vec3&, const std::string&, Color, float) override {}

 private:
  // Refers to the caller's hasher, so drawn primitives continue the stream the query results
  // began; the hasher has to outlive the renderer.
  Hasher& mHash;
};

// Builds a scattered world, changes it the ways the bookkeeping allows, and
// hashes its state together with the answers of every kind of query.
uint64_t Digest(const SharedShapes& shapes) {
  PhysicsSystem world;
  world.Init(256, nullptr, nullptr);
  TestRandom rng(41);
  const Shape* kinds[3] = {shapes.box.GetPtr(), shapes.ball.GetPtr(), shapes.offset.GetPtr()};
  std::vector<BodyID> ids;
  // Shape, motion type, layer and the add flag cycle with periods 3, 5, 4 and 7, which share no
  // factor, so the settings mix instead of lining up: body 0 is a static box on layer 0, body 5 a
  // static offset shape on layer 1.
  for (int i = 0; i < 150; ++i) {
    BodyCreationSettings s(kinds[i % 3], rng.InBox(20.0f), rng.Rotation(),
                           i % 5 == 0 ? EMotionType::Static : EMotionType::Dynamic, uint16_t(i % 4));
    s.mLinearVelocity = rng.InBox(2.0f);
    ids.push_back(world.CreateAndAddBody(s, i % 7 != 0));
  }
  for (int i = 0; i < 150; i += 11) world.DestroyBody(ids[size_t(i)]);
  // Index 66 is a multiple of 11, so it was destroyed above and this loop passes its stale ID as
  // well; 121 does the same in the removal loop below.
  for (int i = 1; i < 150; i += 13) world.SetPosition(ids[size_t(i)], rng.InBox(20.0f), rng.Rotation(), i % 2 == 0);
  world.ShiftWorld(Vec3(1.5f, -0.5f, 2.0f));
  for (int i = 2; i < 150; i += 17) world.RemoveBody(ids[size_t(i)]);

  Hasher h;
  h.U64(world.GetStateHash());
  // The draws from rng happen whether or not a query hits, so a differing answer changes the hash
  // but not the queries that follow.
  for (int i = 0; i < 40; ++i) {
    RayCastResult hit;
    const Vec3 origin = rng.InBox(25.0f);
    if (world.CastRayClosest({origin, rng.InBox(30.0f)}, hit)) {
      h.Float(hit.mFraction);
      h.U32(hit.mBodyID);
      h.U32(hit.mSubShapeID2.GetValue());
    }
    AllHitCollisionCollector<CollidePointResult> points;
    world.CollidePoint(rng.InBox(20.0f), points, BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
    for (const CollidePointResult& p : points.mHits) h.U32(p.mBodyID);

    CollideShapeSettings settings;
    settings.mMaxSeparationDistance = 0.05f;
    AllHitCollisionCollector<CollideShapeResult> overlaps;
    world.CollideShape(shapes.ball.GetPtr(), Vec3(2, 2, 2), rng.Placement(20.0f), settings, overlaps,
                       BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
    for (const CollideShapeResult& r : overlaps.mHits) {
      h.U32(r.mBodyID2);
      h.Float(r.mPenetrationDepth);
      h.Float3(r.mContactPointOn2);
    }
    ClosestHitCollisionCollector<ShapeCastResult> cast;
    world.CastShape(shapes.box.GetPtr(), Vec3(1, 1, 1), rng.Placement(20.0f), rng.InBox(10.0f), ShapeCastSettings(),
                    cast, BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
    if (cast.HadHit()) {
      h.U32(cast.GetHit().mBodyID2);
      h.Float(cast.GetHit().mFraction);
    }
  }
  std::vector<Vec3> triangles;
  world.GetTriangles(AABox(Vec3(-5, -5, -5), Vec3(5, 5, 5)), triangles, BroadPhaseLayerFilter(), ObjectLayerFilter());
  for (const Vec3& v : triangles) h.Float3(v);
  // Drawing reads the world and the shapes' shared debug caches.
  HashingRenderer r(h);
  world.DrawAll(&r);
  // Digest returns a value, which rules out the ASSERT macros with their bare return; EXPECT
  // records the failure and the digest still comes back.
  EXPECT_TRUE(physics_test::Valid(world));
  return h.Value();
}

}  // namespace

TEST(PhysicsSystemDeterminism, SameWorldOnEveryThreadCount) {
  const SharedShapes shapes;
  const uint64_t once = Digest(shapes);
  EXPECT_EQ(Digest(shapes), once) << "a second run on this thread";
  for (int threads : {1, 2, 4, 8}) physics_test::ExpectSameOnEveryThread([&] { return Digest(shapes); }, threads);
}
