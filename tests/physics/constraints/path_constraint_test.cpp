// The path joint: a velocity motor carried to the end of an open path and
// round a looping one, a position motor to a fraction, friction, keeping or
// freeing the orientation, a null path, a shared path's lifetime, the saved
// state, drawing and a detached joint.
#include "physics/constraints/PathConstraint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/physics/constraints/joint_test_support.h"
#include "tests/physics/recording_renderer.h"

using namespace Qorvik;
using physics_test::Bits;
using physics_test::FloatAt;
using physics_test::JointWorld;
using physics_test::RelativeAngle;
using physics_test::RestoreFrom;
using physics_test::SavedState;

namespace {

// RelativeAngle returns radians, so the angle limits below are written as degrees times this.
constexpr float kDegree = 3.14159265f / 180.0f;

// Points (0,0,0), (1,0,0), ... along X with unit tangents: a straight path
// whose fraction is its X coordinate.
Ref<PathSpline> Line(int points) {
  // N points make N - 1 segments, so the fraction runs from 0 to points - 1: Line(3) ends at
  // fraction 2, which is also X = 2.
  Ref<PathSpline> path = new PathSpline;
  for (int i = 0; i < points; ++i) path->AddPoint(Vec3(float(i), 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0));
  return path;
}

// Four points on a circle of radius 2 in the XZ plane.
Ref<PathSpline> Ring() {
  Ref<PathSpline> path = new PathSpline;
  for (int i = 0; i < 4; ++i) {
    // Quarter turns give (2,0,0), (0,0,2), (-2,0,0) and (0,0,-2). The tangent is the circle's
    // direction at each point, and its length 3.3 is a little over the quarter arc, 2 · π/2 ≈
    // 3.14.
    const float a = 1.5707964f * float(i);
    path->AddPoint(Vec3(2.0f * std::cos(a), 0, 2.0f * std::sin(a)), Vec3(-std::sin(a), 0, std::cos(a)) * 3.3f,
                   Vec3(0, 1, 0));
  }
  // Joins the fourth point back to the first. Without it the ring would be an open three-quarter
  // arc and a cart would stop at its end.
  path->SetLooping(true);
  return path;
}

// Everything but the path keeps the defaults checked in SettingsDefaults: motor off, no friction,
// orientation free. A test then sets only what it studies.
PathConstraintSettings On(const Ref<PathSpline>& path) {
  PathConstraintSettings s;
  s.mPath = path;
  return s;
}

// Sets no force bounds, so the motor keeps the default ones; a test that needs a weaker motor
// narrows them itself.
PathConstraintSettings VelocityMotor(const Ref<PathSpline>& path, float speed) {
  PathConstraintSettings s = On(path);
  s.mPositionMotor.mMode = MotorSettings::cVelocity;
  s.mPositionMotor.mTargetVelocity = speed;
  return s;
}

// A spline that reports its destruction.
class WatchedSpline : public PathSpline {
 public:
  // The flag is written from the destructor, so it must outlive the last reference to the spline.
  // The test declares it before its Refs for that reason.
  explicit WatchedSpline(bool* destroyed) : mDestroyed(destroyed) {}
  ~WatchedSpline() override { *mDestroyed = true; }

 private:
  bool* mDestroyed;
};

}  // namespace

TEST(PhysicsPathConstraint, SettingsDefaults) {
  const PathConstraintSettings s;
  EXPECT_EQ(s.mPath, nullptr);
  EXPECT_VEC3_BITS(s.mPathPosition, Vec3::sZero());
  EXPECT_TRUE(physics_test::QuatBits(s.mPathRotation, Quat::sIdentity()));
  EXPECT_EQ(s.mPathFraction, 0.0f);
  EXPECT_EQ(s.mMaxFrictionForce, 0.0f);
  EXPECT_EQ(s.mRotationMode, 0);
  EXPECT_EQ(s.mPositionMotor.mMode, MotorSettings::cOff);
}

// The cart has 1.5 m to go at 1 m/s, about 90 ticks, so most of the 300 ticks are spent pressing
// against the end.
TEST(PhysicsPathConstraint, VelocityMotorStopsAtTheEndOfAnOpenPath) {
  JointWorld world;
  Body* ground = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* cart = world.Make(EMotionType::Dynamic, Vec3(0.5f, 0.2f, 0));  // a little above the path
  // A motor of 10 N: an unbounded one would push on against the end's
  // soft-step spring, which yields to any force.
  PathConstraintSettings s = VelocityMotor(Line(3), 1.0f);
  s.mPositionMotor.mMinForce = -10.0f;
  s.mPositionMotor.mMaxForce = 10.0f;
  PathConstraint* joint = world.Add(new PathConstraint(*ground, *cart, s));
  EXPECT_EQ(joint->GetSubType(), EConstraintSubType::Path);
  bool reachedEnd = false;
  for (int tick = 0; tick < 300; ++tick) {
    world.Step();
    // The far end may only push the cart back, against the tangent, so its impulse is zero or
    // negative on every tick, including those before the end is reached.
    ASSERT_LE(joint->GetEndPart().GetTotalLambda(), 0.0f) << tick;
    // The cart starts 0.2 off the path, hence the wide limit for the first half second; after that
    // it must have been pulled in to within 0.01.
    ASSERT_NEAR(cart->GetPosition().y, 0.0f, tick < 30 ? 0.25f : 0.01f) << tick;  // held on the path against gravity
    if (joint->GetEndState() == 1) {
      reachedEnd = true;
      EXPECT_TRUE(joint->GetEndPart().IsActive());
    }
  }
  EXPECT_TRUE(reachedEnd);
  EXPECT_GE(joint->GetPathFraction(), 1.999f);
  EXPECT_LE(std::fabs(cart->GetMotionProperties()->GetLinearVelocity().Dot(joint->GetTangent())), 0.01f);
  EXPECT_LT(joint->GetEndPart().GetTotalLambda(), 0.0f);  // still pushing back against the motor
  EXPECT_NEAR(cart->GetPosition().x, 2.0f, 0.01f);
  // The joint never breaks and never writes its last impulse.
  EXPECT_EQ(joint->GetLastImpulse(), 0.0f);
  // Even an attached joint pressing on its end reports no work from the position pass.
  EXPECT_FALSE(joint->SolvePositionConstraint(1.0f / 60.0f, 0.2f));
}

// One lap is 2π · 2 ≈ 12.6 m and the motor covers about 20 m in 5 s, so at least one full lap is
// due. Gravity is off so that the final speed comes from the motor alone.
TEST(PhysicsPathConstraint, VelocityMotorKeepsGoingRoundALoop) {
  JointWorld world;
  world.settings.mGravity = Vec3::sZero();
  Body* ground = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* cart = world.Make(EMotionType::Dynamic, Vec3(2, 0, 0));
  PathConstraint* joint = world.Add(new PathConstraint(*ground, *cart, VelocityMotor(Ring(), 4.0f)));
  int laps = 0;
  float previous = 0.0f;
  for (int tick = 0; tick < 300; ++tick) {
    world.Step();
    ASSERT_EQ(joint->GetEndState(), 0);
    // A looping path has no end to push against, so the end part must stay inactive even while the
    // cart crosses the seam.
    ASSERT_FALSE(joint->GetEndPart().IsActive());
    // The fraction grows by only about 0.02 per tick (4/60 m of a 3.14 m segment), so a drop of
    // more than 2 can only be the wrap back to the start.
    if (joint->GetPathFraction() < previous - 2.0f) ++laps;
    previous = joint->GetPathFraction();
    // The spline only approximates the circle and the cart is held by soft constraints, so the
    // radius gets some slack.
    ASSERT_NEAR(Vec3(cart->GetPosition().x, 0, cart->GetPosition().z).Length(), 2.0f, 0.1f) << tick;
  }
  EXPECT_GE(laps, 1);
  EXPECT_NEAR(cart->GetMotionProperties()->GetLinearVelocity().Length(), 4.0f, 0.05f);
}

TEST(PhysicsPathConstraint, PositionMotorDrivesToAFraction) {
  JointWorld world;
  Body* ground = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  // Starting at 0.2 with the target at 2.5, the cart has to cross two path points, so the motor's
  // error must be measured over the whole fraction and not within one segment.
  Body* cart = world.Make(EMotionType::Dynamic, Vec3(0.2f, 0, 0));
  PathConstraintSettings s = On(Line(4));
  s.mPositionMotor.mMode = MotorSettings::cPosition;
  s.mPositionMotor.mTargetPosition = 2.5f;
  s.mPositionMotor.mSpring = SpringSettings{1.0f, 0.0f, 0.0f};  // not read: always 20 Hz
  PathConstraint* joint = world.Add(new PathConstraint(*ground, *cart, s));
  world.Step(120);
  EXPECT_NEAR(joint->GetPathFraction(), 2.5f, 0.005f);  // segment 2 at t 0.5
  EXPECT_NEAR(cart->GetPosition().x, 2.5f, 0.005f);
  EXPECT_TRUE(joint->GetDrives().IsMotorPositionMode());
  // The 20 Hz critically damped parameters over this substep, whatever the record's spring.
  EXPECT_EQ(joint->GetMotorPart().GetSoftParams(), PositionMotorDefaultSoftParams(1.0f / 240.0f));
  EXPECT_NEAR(cart->GetMotionProperties()->GetLinearVelocity().x, 0.0f, 0.01f);

  // Modes other than 0 and 2 drive the velocity (to the target velocity).
  PathConstraintSettings other = s;
  // The number is read differently here than by JointDrives, where any mode but 0 and 1 drives the
  // position. The copied target position of 2.5 must have no effect.
  other.mPositionMotor.mMode = 3;
  other.mPositionMotor.mTargetVelocity = 0.5f;
  Body* second = world.Make(EMotionType::Dynamic, Vec3(0.2f, 0, 5));
  // The path is placed in body 1's space. Moving it 5 along Z with the second cart keeps that cart
  // on its own path, starting at the same fraction as the first.
  other.mPathPosition = Vec3(0, 0, 5);
  PathConstraint* velocity = world.Add(new PathConstraint(*ground, *second, other));
  world.Step(30);
  EXPECT_FALSE(velocity->GetDrives().IsMotorPositionMode());
  EXPECT_NEAR(second->GetMotionProperties()->GetLinearVelocity().x, 0.5f, 0.01f);
}

// 2 N on 1 kg takes off 2 m/s per second: 15 ticks (0.25 s) bring 1 m/s down to 0.5. The second
// cart has no friction and shows that nothing else slows them.
TEST(PhysicsPathConstraint, FrictionBrakesAlongThePath) {
  JointWorld world;
  world.settings.mGravity = Vec3::sZero();
  Body* ground = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* braked = world.Make(EMotionType::Dynamic, Vec3(1, 0, 0));
  Body* free = world.Make(EMotionType::Dynamic, Vec3(1, 0, 3));
  for (Body* b : {braked, free}) b->GetMotionProperties()->SetLinearVelocity(Vec3(1, 0, 0));
  PathConstraintSettings s = On(Line(5));
  s.mMaxFrictionForce = 2.0f;  // 1 kg at 1 m/s: stops in half a second
  PathConstraint* withFriction = world.Add(new PathConstraint(*ground, *braked, s));
  PathConstraintSettings f = On(Line(5));
  f.mPathPosition = Vec3(0, 0, 3);
  PathConstraint* without = world.Add(new PathConstraint(*ground, *free, f));
  world.Step(15);
  EXPECT_NEAR(braked->GetMotionProperties()->GetLinearVelocity().x, 0.5f, 0.02f);
  EXPECT_NEAR(free->GetMotionProperties()->GetLinearVelocity().x, 1.0f, 1e-5f);
  // Offset 38 holds the friction impulse, negative because it acts against motion along +X.
  EXPECT_LT(FloatAt(SavedState(*withFriction), 38), 0.0f);
  // Comparing bits rules out -0.0 as well, which a plain float comparison with 0 would accept.
  EXPECT_EQ(Bits(FloatAt(SavedState(*without), 38)), 0u);
  EXPECT_FALSE(without->GetFrictionPart().IsActive());
  world.Step(30);
  // By now 0.75 s have passed, longer than the stop takes, so this also shows that friction does
  // not push the cart backwards.
  EXPECT_NEAR(braked->GetMotionProperties()->GetLinearVelocity().x, 0.0f, 1e-4f);
  EXPECT_EQ(Bits(FloatAt(SavedState(*without), 38)), 0u);
}

TEST(PhysicsPathConstraint, RotationModeFiveKeepsTheOrientation) {
  // Mode 5 holds the orientation; 0 and 4 are the counterexamples that must leave it free under
  // the same spin.
  for (uint8_t mode : {uint8_t(5), uint8_t(0), uint8_t(4)}) {
    JointWorld world;
    world.settings.mGravity = Vec3::sZero();
    // With body 1 free to turn too, only the relative orientation can be held; a joint that pinned
    // the cart to world axes would fail here.
    Body* ground = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0), 5.0f);  // both bodies move
    // The 20° start makes the initial orientation differ from identity, so the joint has to keep
    // the recorded one and not simply align the bodies.
    Body* cart = world.Make(EMotionType::Dynamic, Vec3(1, 0, 0), 1.0f, physics_test::About(Vec3(0, 0, 1), 20.0f));
    PathConstraintSettings s = On(Line(3));
    s.mRotationMode = mode;
    PathConstraint* joint = world.Add(new PathConstraint(*ground, *cart, s));
    const Quat initial = joint->GetInitialOrientation();
    cart->GetMotionProperties()->SetAngularVelocity(Vec3(0, 3, 1));
    float worst = 0.0f;
    for (int tick = 0; tick < 60; ++tick) {
      world.Step();
      const Quat relative = ground->GetRotation().Conjugated() * cart->GetRotation();
      // The largest angle is kept, so a drift that is later pulled back still counts.
      worst = FMax(worst, RelativeAngle(initial, relative));
    }
    if (mode == 5) {
      EXPECT_LT(worst, 0.5f * kDegree);
      EXPECT_TRUE(joint->GetRotationPart().IsActive());
    } else {
      // The spin of about 3.2 rad/s lasts one second, so a free cart passes 30° easily.
      EXPECT_GT(worst, 30.0f * kDegree) << int(mode);
      EXPECT_FALSE(joint->GetRotationPart().IsActive());
      EXPECT_VEC3_BITS(joint->GetRotationPart().GetTotalLambda(), Vec3::sZero());
    }
  }
}

TEST(PhysicsPathConstraint, NullPathIsInertAndSavesAllBytes) {
  JointWorld world;
  Body* ground = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* cart = world.Make(EMotionType::Dynamic, Vec3(1, 0, 0));
  PathConstraintSettings s;
  // A fraction other than 0 and a running motor make the test meaningful: neither may have an
  // effect without a path, yet the fraction must still be saved.
  s.mPathFraction = 1.25f;
  s.mPositionMotor.mMode = MotorSettings::cVelocity;
  s.mPositionMotor.mTargetVelocity = 3.0f;
  PathConstraint* joint = world.Add(new PathConstraint(*ground, *cart, s));
  physics_test::RecordingRenderer renderer;
  joint->DrawConstraint(&renderer);
  EXPECT_TRUE(renderer.lines.empty());
  world.Step(10);  // falls freely
  // At 9.8 m/s², the 1/6 s of free fall is about 0.14 m.
  EXPECT_LT(cart->GetPosition().y, -0.1f);
  EXPECT_FALSE(joint->SolveVelocityConstraint(1.0f / 240.0f, true));
  const std::vector<uint8_t> bytes = SavedState(*joint);
  ASSERT_EQ(bytes.size(), PathConstraint::cStateSize);
  EXPECT_EQ(FloatAt(bytes, 6), 1.25f);  // the settings' fraction, never replaced
  // The impulses follow the fraction, which ends at byte 10; with no path no part ever gathers
  // one.
  for (size_t i = 10; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(PhysicsPathConstraint, SharedPathLivesUntilItsLastJoint) {
  bool destroyed = false;
  JointWorld world;
  Body* ground = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* a = world.Make(EMotionType::Dynamic, Vec3(0.5f, 0, 0));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(1.5f, 0, 0));
  Ref<Constraint> first, second;
  {
    // The inner scope drops the test's own reference, leaving the two joints as the only owners.
    // The points go in before the joints are made, since the path is read-only afterwards.
    Ref<PathSpline> path = new WatchedSpline(&destroyed);
    path->AddPoint(Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(0, 1, 0));
    path->AddPoint(Vec3(2, 0, 0), Vec3(2, 0, 0), Vec3(0, 1, 0));
    first = new PathConstraint(*ground, *a, On(path));
    second = new PathConstraint(*ground, *b, On(path));
    // One reference for the local and one for each joint; the temporary settings from On() are
    // gone by this line.
    EXPECT_EQ(path->GetRefCount(), 3u);
    EXPECT_TRUE(path->IsReadOnly());
  }
  // The joints are not added to the world, because its list would hold a reference to them and
  // keep the path alive past the resets below.
  std::vector<Constraint*> joints{first.GetPtr(), second.GetPtr()};
  physics_test::StepJoints(world.bodies, joints);
  first = nullptr;
  EXPECT_FALSE(destroyed);
  // A new list is needed: the old one still has the pointer to the first joint, which has just
  // been released.
  physics_test::StepJoints(world.bodies, {second.GetPtr()});
  EXPECT_NEAR(b->GetPosition().y, 0.0f, 0.01f);
  second = nullptr;
  EXPECT_TRUE(destroyed);
}

TEST(PhysicsPathConstraint, SavedStateRoundTripsAndDropsTheFourthLane) {
  JointWorld world;
  // The pull along Z loads the second direction across the path as well, so that both the normal
  // and the binormal part carry an impulse to save.
  world.settings.mGravity = Vec3(0, -9.81f, 2.0f);
  Body* ground = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* cart = world.Make(EMotionType::Dynamic, Vec3(0.5f, 0, 0));
  PathConstraintSettings s = VelocityMotor(Line(3), 5.0f);
  s.mRotationMode = 5;
  s.mMaxFrictionForce = 1.0f;
  PathConstraint* joint = world.Add(new PathConstraint(*ground, *cart, s));
  cart->GetMotionProperties()->SetAngularVelocity(Vec3(1, 2, 3));
  world.Step(40);  // at the end: every part has an impulse
  std::vector<uint8_t> bytes = SavedState(*joint);
  // Six bytes come first, then ten floats: fraction, normal, binormal, four rotation lanes, motor,
  // friction and end, so 6 + 10 · 4 = 46.
  ASSERT_EQ(bytes.size(), 46u);
  EXPECT_EQ(Bits(FloatAt(bytes, 6)), Bits(joint->GetPathFraction()));
  EXPECT_EQ(Bits(FloatAt(bytes, 10)), Bits(joint->GetNormalPart().GetTotalLambda()));
  EXPECT_EQ(Bits(FloatAt(bytes, 14)), Bits(joint->GetBinormalPart().GetTotalLambda()));
  EXPECT_EQ(Bits(FloatAt(bytes, 18)), Bits(joint->GetRotationPart().GetTotalLambda().x));
  EXPECT_EQ(Bits(FloatAt(bytes, 30)), 0u);
  EXPECT_EQ(Bits(FloatAt(bytes, 34)), Bits(joint->GetMotorPart().GetTotalLambda()));
  EXPECT_EQ(Bits(FloatAt(bytes, 38)), Bits(joint->GetFrictionPart().GetTotalLambda()));
  EXPECT_EQ(Bits(FloatAt(bytes, 42)), Bits(joint->GetEndPart().GetTotalLambda()));
  // Without impulses other than zero the round trip below could pass while restoring nothing.
  EXPECT_NE(FloatAt(bytes, 42), 0.0f);
  EXPECT_NE(FloatAt(bytes, 14), 0.0f);

  // The copy never joins the world and is never stepped, so the impulses it saves can only come
  // from the restore.
  PathConstraint copy(*ground, *cart, s);
  const float garbage = 7.0f;
  std::memcpy(bytes.data() + 30, &garbage, 4);
  ASSERT_TRUE(RestoreFrom(copy, bytes));
  // The garbage in the fourth lane must not survive a restore, so the expected bytes have 0 there
  // again.
  std::memset(bytes.data() + 30, 0, 4);
  EXPECT_EQ(SavedState(copy), bytes);
  std::string why;
  EXPECT_TRUE(validate(copy, &why)) << why;
  // One byte short of the full state must be reported as a failure.
  EXPECT_FALSE(RestoreFrom(copy, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 45)));

  copy.ResetWarmStart();
  const std::vector<uint8_t> reset = SavedState(copy);
  for (size_t i = 10; i < reset.size(); ++i) EXPECT_EQ(reset[i], 0) << i;
}

TEST(PhysicsPathConstraint, DrawsThePathAndThePathPoint) {
  JointWorld world;
  // Body 1 is both raised and turned, so drawing in its local space or forgetting either part of
  // its pose shows up in the positions below.
  Body* ground = world.Make(EMotionType::Static, Vec3(0, 1, 0), 1.0f, physics_test::About(Vec3(0, 1, 0), 90.0f));
  Body* cart = world.Make(EMotionType::Dynamic, Vec3(0, 1, -1));
  PathConstraintSettings s = On(Line(3));
  s.mPathPosition = Vec3(0, 0, 0);
  PathConstraint* joint = world.Add(new PathConstraint(*ground, *cart, s));
  // Only the set-up runs, with no step, so the path point and fraction are found for the cart
  // exactly where it was placed.
  joint->SetupVelocityConstraint(1.0f / 240.0f);
  physics_test::RecordingRenderer renderer;
  joint->DrawConstraint(&renderer);
  joint->DrawConstraintLimits(&renderer);
  ASSERT_GT(renderer.lines.size(), 64u);
  // The path comes first, as exactly 64 lines in one colour; everything after it belongs to the
  // marks in the other colour.
  for (size_t i = 0; i < 64; ++i) ASSERT_EQ(renderer.lines[i].color, Color(0, 255, 255, 255)) << i;
  for (size_t i = 64; i < renderer.lines.size(); ++i) ASSERT_EQ(renderer.lines[i].color, Color(255, 0, 0, 255)) << i;
  // Body 1 turned 90° about Y takes the path's +X to world −Z.
  EXPECT_TRUE(physics_test::Vec3Near(renderer.lines[0].from, Vec3(0, 1, 0), 1e-6f));
  EXPECT_TRUE(physics_test::Vec3Near(renderer.lines[63].to, Vec3(0, 1, -2), 1e-5f));
  EXPECT_TRUE(physics_test::Vec3Near(joint->GetPathPoint(), Vec3(0, 1, -1), 1e-4f));
  // The cart's world (0,1,-1) is X = 1 in body 1's space, which on this line is fraction 1.
  EXPECT_NEAR(joint->GetPathFraction(), 1.0f, 1e-4f);
}

TEST(PhysicsPathConstraint, DetachedJointIsInert) {
  for (bool withPath : {true, false}) {
    JointWorld world;
    Body* ground = world.Make(EMotionType::Static, Vec3(0, 0, 0));
    Body* cart = world.Make(EMotionType::Dynamic, Vec3(0.5f, 0, 0));
    PathConstraintSettings s = VelocityMotor(withPath ? Line(3) : Ref<PathSpline>(), 1.0f);
    s.mRotationMode = 5;
    PathConstraint* joint = world.Add(new PathConstraint(*ground, *cart, s));
    // Stepping first gives the joint with a path real impulses, so that detaching is tried on a
    // used joint and not a fresh one.
    world.Step(2);
    // Detaching must come before the bodies are destroyed, or the joint would keep pointers to
    // freed bodies.
    joint->DetachBodies();
    world.bodies.DestroyBody(cart->GetID());
    world.bodies.DestroyBody(ground->GetID());
    physics_test::ExpectDetachedJointInert(*joint, PathConstraint::cStateSize);
    // The detached joint is still in the world's list, so the driver must step over it and it must
    // still validate.
    world.Step();
  }
}
