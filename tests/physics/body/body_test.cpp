// Bodies as the body manager builds them: mass from shape and settings, the
// world transform and bounds, sleep test points, impulses under masks,
// creation defaults, rotations that cannot be normalised, and the order in
// which settings and bodies let go of their filter and shape.
#include "physics/body/Body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/DecoratedShape.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using physics_test::About;

namespace {

// Builds bodies through a body manager from creation settings and reads back what came out: mass
// and moments, velocities, transforms, bounds, sleep points and reference counts. The fixture
// tests share one path, from settings through Make to AllocateBody and AddBody, and then query the
// body or its motion properties. Each starts with its own manager, which must still validate when
// the test ends, so a body left in a bad state fails a test whose own checks passed. The release
// test stays outside the fixture because it has to control when the last references go.
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// GoogleTest constructs a new fixture object for each test, so no test sees another's bodies. The
// Body pointers handed out belong to the manager, and tests do not delete them.
class BodyTest : public testing::Test {
 protected:
  void SetUp() override { manager_.Init(16); }
  // Runs even when an ASSERT has cut the test body short, so the manager is validated then as
  // well.
  void TearDown() override {
    std::string why;
    EXPECT_TRUE(manager_.validate(&why)) << why;
  }

  // The checks are EXPECT because the ASSERT forms only compile in functions returning void. A
  // failed allocation is recorded and null is returned, without passing null on to AddBody.
  Body* Make(const BodyCreationSettings& s) {
    Body* body = manager_.AllocateBody(s);
    EXPECT_NE(body, nullptr);
    if (body != nullptr) {
      EXPECT_TRUE(manager_.AddBody(body));
    }
    return body;
  }
  // The three half extents differ, so mixed-up axes show in the moments and sleep points. The box
  // has volume 2 * 4 * 6 = 48, which at density 1000 gives a mass of 48000. A massOverride of 0
  // means no override, and the density decides.
  Body* MakeBox(EMotionType type, uint8_t dofs = EAllowedDOFs::All, float massOverride = 0.0f,
                float inertiaMultiplier = 1.0f, Vec3 scale = Vec3(1, 1, 1)) {
    BodyCreationSettings s(new BoxShape(Vec3(1, 2, 3), 0.05f, 1000.0f), Vec3(0, 0, 0), Quat::sIdentity(), type, 0);
    s.mAllowedDOFs = dofs;
    s.mMassOverride = massOverride;
    s.mInertiaMultiplier = inertiaMultiplier;
    s.mScale = scale;
    return Make(s);
  }

  BodyManager manager_;
};

}  // namespace

TEST_F(BodyTest, MassFromShapeDensityOverrideAndMultiplier) {
  struct Case {
    float override_, multiplier;
    float inverseMass;
    Vec3 moments;
  };
  // A solid box has moments m / 3 times the squares of the other two half extents: 16000 * (4 + 9)
  // = 208000, 16000 * (1 + 9) = 160000 and 16000 * (1 + 4) = 80000. An override of 10 scales them
  // by 10 / 48000, so 208000 becomes 43.3333. The multiplier acts on the moments alone and leaves
  // the inverse mass as it was.
  const Case cases[] = {
      {0.0f, 1.0f, 1.0f / 48000.0f, Vec3(208000, 160000, 80000)},
      {10.0f, 1.0f, 0.1f, Vec3(43.3333f, 33.3333f, 16.6667f)},
      {10.0f, 2.0f, 0.1f, Vec3(86.6667f, 66.6667f, 33.3333f)},
      {0.0f, 2.0f, 1.0f / 48000.0f, Vec3(416000, 320000, 160000)},
  };
  for (const Case& c : cases) {
    Body* body = MakeBox(EMotionType::Dynamic, EAllowedDOFs::All, c.override_, c.multiplier);
    const MotionProperties* mp = body->GetMotionProperties();
    ASSERT_NE(mp, nullptr);
    EXPECT_FLOAT_EQ(mp->GetInverseMass(), c.inverseMass) << c.override_ << " " << c.multiplier;
    const Vec3 inv = mp->GetInverseInertiaDiagonal();
    // Inverses are stored, so each is turned back into a moment. The tolerance is relative because
    // the moments run from about 17 to 416000.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(1.0f / inv[a], c.moments[a], c.moments[a] * 1e-5f) << a;
    // The box's principal axes already lie along its own axes, so the result must be the exact
    // identity, without rounding.
    EXPECT_QUAT_BITS(mp->GetInertiaRotation(), Quat::sIdentity());
  }
}

TEST_F(BodyTest, KinematicAndStaticBodiesCarryNoMass) {
  // 0x3B is binary 111011. Bits 0 to 2 allow translation along x, y and z, bits 3 to 5 rotation
  // about them, so only z translation is locked. The mask is kept even though a kinematic body has
  // no mass for it to act on.
  Body* kinematic = MakeBox(EMotionType::Kinematic, 0x3B);
  ASSERT_NE(kinematic->GetMotionProperties(), nullptr);
  EXPECT_EQ(kinematic->GetMotionProperties()->GetInverseMass(), 0.0f);
  EXPECT_VEC3_BITS(kinematic->GetMotionProperties()->GetInverseInertiaDiagonal(), Vec3(0, 0, 0));
  EXPECT_EQ(kinematic->GetMotionProperties()->GetAllowedDOFs(), 0x3B);
  EXPECT_EQ(kinematic->GetBroadPhaseLayer(), BroadPhaseLayers::DYNAMIC);

  Body* fixed = MakeBox(EMotionType::Static);
  EXPECT_EQ(fixed->GetMotionProperties(), nullptr);
  EXPECT_EQ(fixed->GetBroadPhaseLayer(), BroadPhaseLayers::STATIC);
  EXPECT_FALSE(fixed->IsActive());
}

TEST_F(BodyTest, ImpulsesKeepToTheAllowedDegreesOfFreedom) {
  // Held in the x-y plane (no z translation): a push along z at the centre
  // of mass leaves it there.
  Body* planar = MakeBox(EMotionType::Dynamic, 0x3B);
  planar->AddImpulse(Vec3(0, 0, 1), planar->GetPosition());
  EXPECT_VEC3_BITS(planar->GetLinearVelocity(), Vec3(0, 0, 0));
  EXPECT_VEC3_BITS(planar->GetAngularVelocity(), Vec3(0, 0, 0));
  // The x part equals the mass, so x gains 48000 / 48000 = 1, while the equal z part is dropped by
  // the mask.
  planar->AddImpulse(Vec3(48000, 0, 48000), planar->GetPosition());
  EXPECT_VEC3_BITS(planar->GetLinearVelocity(), Vec3(1, 0, 0));

  // Off the centre: linear and angular parts both.
  Body* free = MakeBox(EMotionType::Dynamic);
  free->AddImpulse(Vec3(0, 0, 48000), free->GetPosition() + Vec3(1, 0, 0));
  EXPECT_VEC3_NEAR(free->GetLinearVelocity(), Vec3(0, 0, 1), 1e-6f);
  // r x J = (1, 0, 0) x (0, 0, 48000) = (0, -48000, 0), over Iyy = 160000.
  EXPECT_VEC3_NEAR(free->GetAngularVelocity(), Vec3(0, -0.3f, 0), 1e-6f);

  // Nothing for kinematic and static bodies, nor for a static body switched
  // to dynamic, which has no motion state to move with.
  Body* kinematic = MakeBox(EMotionType::Kinematic);
  kinematic->AddImpulse(Vec3(5, 5, 5), Vec3(1, 2, 3));
  EXPECT_VEC3_BITS(kinematic->GetLinearVelocity(), Vec3(0, 0, 0));
  Body* fixed = MakeBox(EMotionType::Static);
  // The switch must also leave the manager's records consistent, since TearDown validates them
  // afterwards.
  fixed->SetMotionType(EMotionType::Dynamic);
  EXPECT_FALSE(fixed->IsDynamic());
  fixed->AddImpulse(Vec3(5, 5, 5), Vec3(1, 2, 3));
  EXPECT_VEC3_BITS(fixed->GetLinearVelocity(), Vec3(0, 0, 0));
}

TEST_F(BodyTest, WorldTransformRemovesTheScaledRotatedCentreOfMass) {
  // The Ref keeps the box alive for both bodies below, the second of which uses it without the
  // offset.
  Ref<Shape> box = new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f);
  BodyCreationSettings s(new OffsetCenterOfMassShape(box.GetPtr(), Vec3(0, 1, 0)), Vec3(0, 0, 0), About(Vec3(0, 0, 1), 90),
                         EMotionType::Dynamic, 0);
  // The offset (0, 1, 0) is scaled to (0, 2, 0) first, and the quarter turn about z then takes it
  // to (-2, 0, 0). An unequal scale makes the order matter: rotating first would give (-1, 0, 0).
  s.mScale = Vec3(1, 2, 1);
  Body* body = Make(s);
  // The centre of mass sits at the origin's rotated, scaled offset.
  EXPECT_VEC3_NEAR(body->GetPosition(), Vec3(-2, 0, 0), 1e-6f);
  // Position means the centre of mass. With that at the origin, the shape's own origin lies at 0 -
  // (-2, 0, 0) = (2, 0, 0), which is the translation expected next.
  body->SetPosition(Vec3(0, 0, 0));
  const Mat44 m = body->GetWorldTransform();
  EXPECT_VEC3_NEAR(m.GetTranslation(), Vec3(2, 0, 0), 1e-6f);
  EXPECT_VEC3_NEAR(m.GetAxisX(), Vec3(0, 1, 0), 1e-6f);
  EXPECT_EQ(m(3, 3), 1.0f);
  EXPECT_EQ(m(3, 0), 0.0f);
  // The scaled half extents (1, 2, 1) become (2, 1, 1) after the turn. Around the shape origin (2,
  // 0, 0) they span x from 0 to 4 and y and z from -1 to 1.
  body->CalculateWorldSpaceBounds();
  EXPECT_VEC3_NEAR(body->GetWorldSpaceBounds().min, Vec3(0, -1, -1), 1e-5f);
  EXPECT_VEC3_NEAR(body->GetWorldSpaceBounds().max, Vec3(4, 1, 1), 1e-5f);

  // Centre of mass at the shape's origin: the translation is the position.
  BodyCreationSettings plain(box.GetPtr(), Vec3(3, 4, 5), About(Vec3(1, 0, 0), 30), EMotionType::Static, 0);
  Body* other = Make(plain);
  EXPECT_VEC3_BITS(other->GetWorldTransform().GetTranslation(), Vec3(3, 4, 5));
  EXPECT_VEC3_BITS(other->GetPosition(), Vec3(3, 4, 5));
}

TEST_F(BodyTest, SleepTestPointsOnTheFacesOfTheScaledBounds) {
  // Mirroring in x must not move the first point to -1: the points come from the bounds, whose
  // half extents stay positive.
  for (const Vec3& scale : {Vec3(1, 1, 1), Vec3(-1, 1, 1)}) {
    const MotionProperties* mp = MakeBox(EMotionType::Dynamic, EAllowedDOFs::All, 0, 1, scale)->GetMotionProperties();
    EXPECT_VEC3_BITS(mp->GetSleepTestPoint(0), Vec3(1, 0, 0)) << scale.x;
    EXPECT_VEC3_BITS(mp->GetSleepTestPoint(1), Vec3(0, 2, 0));
    EXPECT_VEC3_BITS(mp->GetSleepTestPoint(2), Vec3(0, 0, 3));
  }
  // Relative to the centre of mass when it is off the shape's origin.
  Ref<Shape> box = new BoxShape(Vec3(1, 2, 3), 0.0f, 1000.0f);
  BodyCreationSettings s(new OffsetCenterOfMassShape(box.GetPtr(), Vec3(0.5f, 0, 0)), Vec3(), Quat(),
                         EMotionType::Kinematic, 0);
  // The face centres are (1, 0, 0) and (0, 2, 0) from the shape's origin. Taking off the centre of
  // mass (0.5, 0, 0) gives (0.5, 0, 0) and (-0.5, 2, 0), so the offset shows in x on the y face
  // too.
  const MotionProperties* mp = Make(s)->GetMotionProperties();
  EXPECT_VEC3_BITS(mp->GetSleepTestPoint(0), Vec3(0.5f, 0, 0));
  EXPECT_VEC3_BITS(mp->GetSleepTestPoint(1), Vec3(-0.5f, 2, 0));
}

TEST_F(BodyTest, CreationCopiesTheSettings) {
  BodyCreationSettings s;
  EXPECT_EQ(s.mMotionType, EMotionType::Dynamic);
  EXPECT_EQ(s.mMaxAngularVelocity, 47.1238898f);
  s.mShape = new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f);
  s.mPosition = Vec3(1, 2, 3);
  s.mLinearVelocity = Vec3(900, 0, 0);  // neither masked nor clamped
  s.mAngularVelocity = Vec3(0, 100, 0);
  // Binary 111110 locks x translation, yet the x velocity of 900 has to survive creation. It is
  // also above the linear limit of 500, as the angular 100 is above 47.12.
  s.mAllowedDOFs = 0x3E;
  s.mIsSensor = 1;
  s.mAllowSleeping = 0;
  s.mApplyGyroscopicForce = 1;
  s.mMotionQuality = EMotionQuality::LinearCast;
  s.mObjectLayer = 7;
  s.mFriction = 0.25f;
  s.mRestitution = 0.5f;
  // Needs more than 32 bits, so a narrowed copy of the user data would show.
  s.mUserData = 0x1234567890ull;
  s.mGravityFactor = 0.5f;
  s.mCollisionGroup.SetGroupID(3);
  s.mCollisionGroup.SetSubGroupID(4);
  Body* body = Make(s);
  // The first body of a new manager takes slot 0, which the active index of 0 further down
  // matches.
  EXPECT_EQ(body->GetID(), BodyID(0));
  EXPECT_VEC3_BITS(body->GetPosition(), Vec3(1, 2, 3));
  EXPECT_EQ(body->GetObjectLayer(), 7);
  EXPECT_EQ(body->GetFriction(), 0.25f);
  EXPECT_EQ(body->GetRestitution(), 0.5f);
  EXPECT_EQ(body->GetUserData(), 0x1234567890ull);
  // An exact comparison, so a stray extra flag fails as well as a missing one.
  EXPECT_EQ(body->GetFlags(), Body::cFlagSensor | Body::cFlagInWorld);
  EXPECT_EQ(body->GetCollisionGroup().GetGroupID(), 3u);
  EXPECT_EQ(body->GetCollisionGroup().GetSubGroupID(), 4u);
  const MotionProperties* mp = body->GetMotionProperties();
  EXPECT_VEC3_BITS(mp->GetLinearVelocity(), Vec3(900, 0, 0));
  EXPECT_VEC3_BITS(mp->GetAngularVelocity(), Vec3(0, 100, 0));
  EXPECT_EQ(mp->GetAllowedDOFs(), 0x3E);
  EXPECT_TRUE(mp->GetApplyGyroscopicForce());
  EXPECT_EQ(mp->GetMotionQuality(), EMotionQuality::LinearCast);
  EXPECT_EQ(mp->GetMotionTypeAtCreation(), EMotionType::Dynamic);
  EXPECT_EQ(mp->GetLinearDamping(), 0.05f);
  EXPECT_EQ(mp->GetAngularDamping(), 0.05f);
  EXPECT_EQ(mp->GetGravityFactor(), 0.5f);
  EXPECT_EQ(mp->GetMaxLinearVelocity(), 500.0f);
  EXPECT_EQ(mp->GetMaxAngularVelocity(), 47.1238898f);
  EXPECT_EQ(mp->GetIslandIndex(), 0xFFFFFFFFu);
  EXPECT_EQ(mp->GetActiveIndex(), 0u);
  // The bounds are ready without a call to CalculateWorldSpaceBounds here: position (1, 2, 3) plus
  // and minus the half extent 1.
  EXPECT_VEC3_BITS(body->GetWorldSpaceBounds().min, Vec3(0, 1, 2));
  EXPECT_VEC3_BITS(body->GetWorldSpaceBounds().max, Vec3(2, 3, 4));
}

TEST_F(BodyTest, RotationsThatCannotBeNormalisedBecomeTheIdentity) {
  struct Case {
    Quat in;
    Quat out;
  };
  // A usable quaternion is divided by its length, as (0, 0, 3, 4) / 5 shows. The others have a
  // squared length that is zero, infinite or NaN, so no division can give a unit rotation.
  const Case cases[] = {
      {Quat(0, 0, 0, 2), Quat(0, 0, 0, 1)},
      {Quat(0, 0, 3, 4), Quat(0, 0, 0.6f, 0.8f)},
      {Quat(0, 0, 0, 0), Quat::sIdentity()},
      {Quat(kNaN, 0, 0, 1), Quat::sIdentity()},
      {Quat(kInf, 0, 0, 1), Quat::sIdentity()},
      {Quat(1e30f, 1e30f, 0, 0), Quat::sIdentity()},  // the square sum overflows
      {Quat(1e-30f, 0, 0, 0), Quat::sIdentity()},     // ... or underflows to 0
  };
  for (const Case& c : cases) {
    BodyCreationSettings s(new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f), Vec3(), c.in, EMotionType::Static, 0);
    Body* body = Make(s);
    EXPECT_QUAT_BITS(body->GetRotation(), c.out);
    // The bounds are computed from the rotation, so a NaN or infinity that got past the fallback
    // would show up here.
    EXPECT_TRUE(body->GetWorldSpaceBounds().min.IsFinite());
  }
}

namespace {

// Records, in a shared log, when a shape or a filter goes away.
struct Log {
  std::string text;
};
// Writes to the log from its destructor, so the Log must outlive every reference to the shape.
class LoggedBox : public physics_test::PlainShape {
 public:
  explicit LoggedBox(Log* log) : PlainShape(EShapeType::Convex, EShapeSubType::Box), mLog(log) {}
  ~LoggedBox() override { mLog->text += "shape;"; }
  Log* mLog;
};
class LoggedFilter : public GroupFilter {
 public:
  explicit LoggedFilter(Log* log) : mLog(log) {}
  ~LoggedFilter() override { mLog->text += "filter;"; }
  Log* mLog;
};

}  // namespace

TEST(BodyRelease, FilterReferenceGoesBeforeTheShape) {
  // Declared ahead of the settings and the manager, so it is destroyed after them and late
  // destructors still have a log to write to.
  Log log;
  {
    // The settings hold the only references here, so closing the scope destroys both objects and
    // the log shows the order.
    BodyCreationSettings s(new LoggedBox(&log), Vec3(), Quat(), EMotionType::Dynamic, 0);
    s.mCollisionGroup.SetGroupFilter(new LoggedFilter(&log));
  }
  EXPECT_EQ(log.text, "filter;shape;");

  log.text.clear();
  BodyManager manager;
  manager.Init(2);
  {
    BodyCreationSettings s(new LoggedBox(&log), Vec3(), Quat(), EMotionType::Dynamic, 0);
    s.mCollisionGroup.SetGroupFilter(new LoggedFilter(&log));
    Body* body = manager.AllocateBody(s);
    ASSERT_TRUE(manager.AddBody(body));
    // One reference from the settings and one from the body. The same holds for the filter.
    EXPECT_EQ(body->GetShape()->GetRefCount(), 2u);
    EXPECT_EQ(body->GetCollisionGroup().GetGroupFilter()->GetRefCount(), 2u);
  }
  EXPECT_EQ(log.text, "");  // the body holds its own references
  // The body now holds the last references, so destroying it must release both at once, in the
  // same order as the settings did.
  manager.DestroyBody(BodyID(0));
  EXPECT_EQ(log.text, "filter;shape;");
}

// The base class accepts pairs whatever their ids, including groups that have no filter set.
TEST(GroupFilterBase, LetsEveryPairCollide) {
  GroupFilter filter;
  EXPECT_TRUE(filter.CanCollide(CollisionGroup(), CollisionGroup(nullptr, 1, 2)));
}
