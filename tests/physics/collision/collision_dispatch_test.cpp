// The dispatch and its plane routine: plane contacts in both argument orders
// (normal, points, ids, sub-shape ids in the caller's order), the reach of
// maxSeparation, the pairs that give nothing, the output vector's earlier
// entries, and the query's results and early out.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "physics/collision/CollisionDispatch.h"
#include "physics/collision/CollisionDispatchHelpers.h"
#include "physics/shapes/ConvexHullShape.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/PlaneShape.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

const Vec3 kOne(1, 1, 1);
const SubShapeIDCreator kCreator1(5, 3), kCreator2(9, 4);

std::vector<ContactManifold> Dispatch(const Shape* a, const Mat44& ta, const Shape* b, const Mat44& tb,
                                      float maxSeparation = 0.0f) {
  std::vector<ContactManifold> out;
  CollisionDispatch::sCollideShapeVsShape(a, ta, kOne, b, tb, kOne, kCreator1, kCreator2, maxSeparation, out);
  return out;
}

// Collects hits and asks for an early out after the given number.
class StoppingCollector final : public CollisionCollector<CollideShapeResult> {
 public:
  explicit StoppingCollector(size_t stopAfter) : mStopAfter(stopAfter) {}
  void AddHit(const CollideShapeResult& r) override {
    mHits.push_back(r);
    if (mHits.size() >= mStopAfter) ForceEarlyOut();
  }
  std::vector<CollideShapeResult> mHits;

 private:
  size_t mStopAfter;
};

const PlaneShape kGround(Vec3(0, 1, 0), 0.0f);
const BoxShape kUnitBox(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 1000.0f);

}  // namespace

// The box's bottom face, 0.01 into the ground: the plane routine's corners
// in face order, seen from both argument orders.
TEST(PhysicsCollisionDispatch, BoxOnPlaneInBothOrders) {
  const Mat44 box = At(Vec3(0, 0.49f, 0));
  const Vec3 onPlane[] = {Vec3(-0.5f, 0, -0.5f), Vec3(0.5f, 0, -0.5f), Vec3(0.5f, 0, 0.5f), Vec3(-0.5f, 0, 0.5f)};
  const float depth = 0.5f - 0.49f;

  std::vector<ContactManifold> out = Dispatch(&kGround, Mat44(), &kUnitBox, box);
  ASSERT_EQ(out.size(), 1u);
  const ContactManifold m = out[0];
  EXPECT_VEC3_BITS(m.mNormal, Vec3(0, 1, 0));
  EXPECT_NEAR(m.mDeepestPenetration, depth, 1e-6f);
  ASSERT_EQ(m.mCount, 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_VEC3_NEAR(m.mContacts[i].mPointOn1, onPlane[i], 1e-6f);
    EXPECT_VEC3_NEAR(m.mContacts[i].mPointOn2, onPlane[i] + Vec3(0, -depth, 0), 1e-6f);
    EXPECT_NEAR(m.mContacts[i].mSeparation, -depth, 1e-6f);
    EXPECT_EQ(m.mContacts[i].mFeatureID, i);
  }
  EXPECT_EQ(m.mSubShapeID1, kCreator1.GetID());
  EXPECT_EQ(m.mSubShapeID2, kCreator2.GetID());
  EXPECT_VEC3_BITS(m.mBaseOffset, Vec3());

  // Box first: the normal turns round and the points swap; separations, ids
  // and the deepest penetration stay; the sub-shape ids keep the caller's order.
  out = Dispatch(&kUnitBox, box, &kGround, Mat44());
  ASSERT_EQ(out.size(), 1u);
  const ContactManifold& f = out[0];
  EXPECT_VEC3_NEAR(f.mNormal, Vec3(0, -1, 0), 0.0f);
  EXPECT_EQ(f.mDeepestPenetration, m.mDeepestPenetration);
  ASSERT_EQ(f.mCount, 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_VEC3_BITS(f.mContacts[i].mPointOn1, m.mContacts[i].mPointOn2);
    EXPECT_VEC3_BITS(f.mContacts[i].mPointOn2, m.mContacts[i].mPointOn1);
    EXPECT_EQ(f.mContacts[i].mSeparation, m.mContacts[i].mSeparation);
    EXPECT_EQ(f.mContacts[i].mFeatureID, i);
  }
  EXPECT_EQ(f.mSubShapeID1, kCreator1.GetID());
  EXPECT_EQ(f.mSubShapeID2, kCreator2.GetID());
}

TEST(PhysicsCollisionDispatch, PlaneReachAndSingleContacts) {
  // Hovering 0.05: within a reach of 0.1, not of 0.02.
  std::vector<ContactManifold> out = Dispatch(&kGround, Mat44(), &kUnitBox, At(Vec3(0, 0.55f, 0)), 0.1f);
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].mCount, 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(out[0].mContacts[i].mSeparation, 0.05f, 1e-6f);
  EXPECT_NEAR(out[0].mDeepestPenetration, -0.05f, 1e-6f);
  EXPECT_TRUE(Dispatch(&kGround, Mat44(), &kUnitBox, At(Vec3(0, 0.55f, 0)), 0.02f).empty());

  // Exactly touching with no reach still counts.
  out = Dispatch(&kGround, Mat44(), &kUnitBox, At(Vec3(0, 0.5f, 0)));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].mCount, 4u);
  EXPECT_EQ(out[0].mDeepestPenetration, 0.0f);

  // A sphere has no face: its support point is the one contact, id 0.
  const SphereShape sphere(1.0f);
  out = Dispatch(&kGround, Mat44(), &sphere, At(Vec3(0, 0.8f, 0)));
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].mCount, 1u);
  EXPECT_EQ(out[0].mContacts[0].mFeatureID, 0u);
  EXPECT_NEAR(out[0].mContacts[0].mSeparation, -0.2f, 1e-6f);
  EXPECT_NEAR(out[0].mDeepestPenetration, 0.2f, 1e-6f);
  EXPECT_VEC3_NEAR(out[0].mContacts[0].mPointOn1, Vec3(0, 0, 0), 1e-6f);
  EXPECT_VEC3_NEAR(out[0].mContacts[0].mPointOn2, Vec3(0, -0.2f, 0), 1e-6f);

  // A plane placed by its transform: the surface y = 1 turned to face -x
  // and moved to x = 3 is the wall x = 2, solid beyond it.
  const PlaneShape raised(Vec3(0, 1, 0), -1.0f);
  out = Dispatch(&raised, At(Vec3(3, 0, 0), About(Vec3(0, 0, 1), 90)), &sphere, At(Vec3(1.1f, 0, 0)));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_VEC3_NEAR(out[0].mNormal, Vec3(-1, 0, 0), 1e-6f);
  EXPECT_NEAR(out[0].mContacts[0].mSeparation, -0.1f, 1e-5f);
  EXPECT_VEC3_NEAR(out[0].mContacts[0].mPointOn1, Vec3(2, 0, 0), 1e-5f);
  EXPECT_VEC3_NEAR(out[0].mContacts[0].mPointOn2, Vec3(2.1f, 0, 0), 1e-5f);
}

// More than four corners of an irregular hexagon, tilted so that corner d
// is deepest: d, then a farthest from it, b spanning the largest triangle
// with them, f with the best score of the three left; in face order.
TEST(PhysicsCollisionDispatch, PlaneKeepsFourOfAHexagon) {
  const float corners[6][2] = {{2, 0}, {1, 1.5f}, {-1, 1.2f}, {-2.5f, 0}, {-1, -0.8f}, {1, -1}};  // a to f
  std::vector<Vec3> points;
  for (const auto& c : corners)
    for (float y : {-0.5f, 0.5f}) points.push_back(Vec3(c[0], y, c[1]));
  const Result<Ref<Shape>> r = ConvexHullShape::sCreate(points, 0.0f, 1000.0f, 0.001f);
  ASSERT_TRUE(r.IsValid()) << r.GetMessage();
  const ConvexShape& prism = static_cast<const ConvexShape&>(*r.Get());

  const Mat44 placed = At(Vec3(0, 0.56f, 0), About(Vec3(0, 0, 1), 2));
  SupportingFace base;
  prism.GetSupportingFace(placed.Multiply3x3Transposed(Vec3(0, -1, 0)), kOne, base);
  ASSERT_EQ(base.mCount, 6u);

  ContactManifold m;
  ASSERT_TRUE(CollidePlaneVsConvex(kGround, Mat44(), prism, placed, kOne, 0.5f, m));
  ASSERT_EQ(m.mCount, 4u);
  std::vector<int> kept;
  for (uint32_t i = 0; i < 4; ++i) {
    const ContactPoint& c = m.mContacts[i];
    if (i > 0) {
      EXPECT_LT(m.mContacts[i - 1].mFeatureID, c.mFeatureID);
    }
    ASSERT_LT(c.mFeatureID, 6u);
    EXPECT_VEC3_BITS(c.mPointOn2, placed * base.mCorners[c.mFeatureID]);
    EXPECT_NEAR(c.mPointOn1.y, 0.0f, 1e-6f);
    for (int k = 0; k < 6; ++k)
      if (std::fabs(base.mCorners[c.mFeatureID].x - corners[k][0]) < 1e-5f &&
          std::fabs(base.mCorners[c.mFeatureID].z - corners[k][1]) < 1e-5f)
        kept.push_back(k);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<int>{0, 1, 3, 5}));
  EXPECT_NEAR(m.mDeepestPenetration, -(placed * Vec3(-2.5f, -0.5f, 0)).y, 1e-6f);
}

// A plane squashed flat by its transform has no normal: nothing, rather than
// contacts pushing along a zero vector. Non-finite placements give nothing.
TEST(PhysicsCollisionDispatch, DegeneratePlanesAndPlacementsGiveNothing) {
  Mat44 squashed;
  for (int i = 0; i < 12; ++i) squashed.e[i] = 0.0f;
  ContactManifold m;
  EXPECT_FALSE(CollidePlaneVsConvex(kGround, squashed, kUnitBox, At(Vec3(0, 0.49f, 0)), kOne, 0.0f, m));
  EXPECT_EQ(m.mCount, 0u);
  EXPECT_TRUE(Dispatch(&kUnitBox, At(Vec3(0, 0.49f, 0)), &kGround, squashed).empty());

  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf, -inf}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(Dispatch(&kGround, Mat44(), &kUnitBox, At(Vec3(0, bad, 0))).empty());
    EXPECT_TRUE(Dispatch(&kGround, At(Vec3(bad, 0, 0)), &kUnitBox, At(Vec3(0, 0.49f, 0))).empty());
    std::vector<ContactManifold> out;
    CollisionDispatch::sCollideShapeVsShape(&kGround, Mat44(), kOne, &kUnitBox, At(Vec3(0, 0.49f, 0)),
                                            Vec3(1, bad, 1), kCreator1, kCreator2, 0.0f, out);
    EXPECT_TRUE(out.empty());
  }
}

TEST(PhysicsCollisionDispatch, PairsWithoutARoutineGiveNothing) {
  // Sub-type Empty: the expansion declines them whatever their type.
  const PlainShape empty(EShapeType::Empty, EShapeSubType::Empty), mesh(EShapeType::Mesh, EShapeSubType::Empty),
      field(EShapeType::HeightField, EShapeSubType::Empty);
  const PlaneShape other(Vec3(1, 0, 0), 0.0f);
  const Mat44 near = At(Vec3(0, 0.49f, 0));
  const struct {
    const Shape* a;
    const Shape* b;
  } pairs[] = {{nullptr, &kUnitBox}, {&kUnitBox, nullptr}, {nullptr, nullptr}, {&empty, &kUnitBox},
               {&kUnitBox, &empty},  {&empty, &kGround},   {&kGround, &other}, {&kGround, &mesh},
               {&mesh, &kGround},    {&mesh, &mesh},       {&mesh, &field},    {&field, &kGround}};
  for (const auto& p : pairs) {
    SCOPED_TRACE(testing::Message() << (p.a ? int(p.a->GetType()) : -1) << " " << (p.b ? int(p.b->GetType()) : -1));
    EXPECT_TRUE(Dispatch(p.a, Mat44(), p.b, near).empty());
  }
}

// What the output held before stays as it was (its base offset too); what
// the call appends is absolute.
TEST(PhysicsCollisionDispatch, EarlierManifoldsAreLeftAlone) {
  ContactManifold before;
  before.mBaseOffset = Vec3(7, 8, 9);
  before.mCount = 1;
  before.mContacts[0].mFeatureID = 42;
  std::vector<ContactManifold> out{before};
  for (int i = 0; i < 2; ++i)
    CollisionDispatch::sCollideShapeVsShape(&kUnitBox, Mat44(), kOne, &kUnitBox, At(Vec3(0.2f, 0.9f, 0.1f)), kOne,
                                            kCreator1, kCreator2, 0.0f, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_VEC3_BITS(out[0].mBaseOffset, Vec3(7, 8, 9));
  EXPECT_EQ(out[0].mContacts[0].mFeatureID, 42u);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_VEC3_BITS(out[i].mBaseOffset, Vec3());
    EXPECT_EQ(out[i].mCount, 4u);
    EXPECT_EQ(out[i].mSubShapeID1, kCreator1.GetID());
    EXPECT_EQ(out[i].mSubShapeID2, kCreator2.GetID());
  }
}

// A leaf pair is tested in place when the output has room and on the side
// when it has none; both give the same manifold to the bit, and a miss
// leaves the output as it was.
TEST(PhysicsCollisionDispatch, OutputWithAndWithoutRoomGetsTheSameManifold) {
  const Quat turned = Quat(0.1f, 0.3f, -0.2f, 0.9f).Normalized();
  const struct {
    const char* name;
    const Shape* a;
    Mat44 ta;
    const Shape* b;
    Mat44 tb;
    uint32_t count;
  } cases[] = {
      {"resting", &kUnitBox, Mat44(), &kUnitBox, At(Vec3(0.2f, 0.99f, 0.1f)), 4},
      {"turned", &kUnitBox, Mat44(), &kUnitBox, At(Vec3(0.1f, 1.1f, 0.0f), turned), 1},
      {"plane first", &kGround, Mat44(), &kUnitBox, At(Vec3(0, 0.49f, 0)), 4},
      {"plane second", &kUnitBox, At(Vec3(0, 0.49f, 0)), &kGround, Mat44(), 4},
      {"apart", &kUnitBox, Mat44(), &kUnitBox, At(Vec3(0, 1.5f, 0)), 0},
  };
  ContactManifold before;
  before.mContacts[0].mFeatureID = 42;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ContactManifold> tight{before}, roomy;
    roomy.reserve(4);
    roomy.push_back(before);
    ASSERT_EQ(tight.size(), tight.capacity());
    for (std::vector<ContactManifold>* out : {&tight, &roomy})
      CollisionDispatch::sCollideShapeVsShape(c.a, c.ta, kOne, c.b, c.tb, kOne, kCreator1, kCreator2, 0.02f, *out);
    ASSERT_EQ(tight.size(), c.count > 0 ? 2u : 1u);
    ASSERT_EQ(roomy.size(), tight.size());
    EXPECT_EQ(roomy[0].mContacts[0].mFeatureID, 42u);
    if (c.count == 0) continue;
    const ContactManifold &t = tight[1], &r = roomy[1];
    ASSERT_EQ(t.mCount, c.count);
    ASSERT_EQ(r.mCount, t.mCount);
    EXPECT_VEC3_BITS(r.mNormal, t.mNormal);
    EXPECT_EQ(std::bit_cast<uint32_t>(r.mDeepestPenetration), std::bit_cast<uint32_t>(t.mDeepestPenetration));
    for (uint32_t i = 0; i < ContactManifold::kMaxContacts; ++i) {
      SCOPED_TRACE(i);
      EXPECT_VEC3_BITS(r.mContacts[i].mPointOn1, t.mContacts[i].mPointOn1);
      EXPECT_VEC3_BITS(r.mContacts[i].mPointOn2, t.mContacts[i].mPointOn2);
      EXPECT_EQ(std::bit_cast<uint32_t>(r.mContacts[i].mSeparation), std::bit_cast<uint32_t>(t.mContacts[i].mSeparation));
      EXPECT_EQ(r.mContacts[i].mFeatureID, t.mContacts[i].mFeatureID);
    }
    EXPECT_EQ(r.mSubShapeID1, t.mSubShapeID1);
    EXPECT_EQ(r.mSubShapeID2, t.mSubShapeID2);
    EXPECT_VEC3_BITS(r.mBaseOffset, Vec3());
  }
}

TEST(PhysicsCollisionDispatch, QueryReportsEveryPointUntilTheCollectorStops) {
  CollideShapeSettings settings;
  settings.mMaxSeparationDistance = 0.1f;
  const auto query = [&](const Mat44& box, StoppingCollector& collector) {
    collector.SetContext(77);
    CollisionDispatch::sCollideShapeVsShapeQuery(&kGround, Mat44(), kOne, &kUnitBox, box, kOne, kCreator1, kCreator2,
                                                 settings, collector);
  };

  StoppingCollector all(100);
  query(At(Vec3(0, 0.49f, 0)), all);
  ASSERT_EQ(all.mHits.size(), 4u);
  for (const CollideShapeResult& r : all.mHits) {
    EXPECT_NEAR(r.mPenetrationDepth, 0.01f, 1e-6f);
    EXPECT_VEC3_BITS(r.mPenetrationAxis, Vec3(0, 1, 0));
    EXPECT_NEAR(r.mContactPointOn1.y, 0.0f, 1e-6f);
    EXPECT_NEAR(r.mContactPointOn2.y, -0.01f, 1e-6f);
    EXPECT_EQ(r.mSubShapeID1, kCreator1.GetID());
    EXPECT_EQ(r.mSubShapeID2, kCreator2.GetID());
    EXPECT_EQ(r.mBodyID2, 77u);
    EXPECT_TRUE(r.mShape1Face.empty() && r.mShape2Face.empty());
  }

  // Separated but within reach: a negative depth.
  StoppingCollector hovering(100);
  query(At(Vec3(0, 0.55f, 0)), hovering);
  ASSERT_EQ(hovering.mHits.size(), 4u);
  EXPECT_NEAR(hovering.mHits[0].mPenetrationDepth, -0.05f, 1e-6f);

  // The stop flag is read before every point, also before the first.
  StoppingCollector two(2);
  query(At(Vec3(0, 0.49f, 0)), two);
  EXPECT_EQ(two.mHits.size(), 2u);
  StoppingCollector stopped(100);
  stopped.ForceEarlyOut();
  query(At(Vec3(0, 0.49f, 0)), stopped);
  EXPECT_TRUE(stopped.mHits.empty());
}
