// The gear and rack-and-pinion joints: a kinematic driver setting the other
// body's rate in one solve, ratios of either sign and 0, two dynamic bodies
// coupled exactly by one solve and over time, static pairs, breaking, the
// saved state, drawing and detached joints.
#include "physics/constraints/GearConstraint.h"

#include <gtest/gtest.h>

#include <cmath>

#include "physics/constraints/RackAndPinionConstraint.h"
#include "tests/physics/constraints/joint_test_support.h"
#include "tests/physics/recording_renderer.h"

using namespace Qorvik;
using physics_test::About;
using physics_test::Bits;
using physics_test::FloatAt;
using physics_test::JointWorld;
using physics_test::RestoreFrom;
using physics_test::SavedState;

namespace {

// The substep that the hand-driven tests pass to set-up and solve. An impulse divided by it is a
// rate per second, so an impulse of 1 counts as 240.
constexpr float kH = 1.0f / 240.0f;

// Space and break threshold keep their defaults; a test that needs others sets them on the
// returned settings.
GearConstraintSettings Gear(const Vec3& axis1, const Vec3& axis2, float ratio) {
  GearConstraintSettings s;
  s.mHingeAxis1 = axis1;
  s.mHingeAxis2 = axis2;
  s.mRatio = ratio;
  return s;
}

// The ratio is the pinion's spin per unit of rack speed along the slider: with 0.5, a rack moving
// at 2 m/s asks for 1 rad/s. Unlike the gear's, a positive ratio gives a positive spin.
RackAndPinionConstraintSettings Rack(const Vec3& hinge, const Vec3& slider, float ratio) {
  RackAndPinionConstraintSettings s;
  s.mHingeAxis1 = hinge;
  s.mSliderAxis2 = slider;
  s.mRatio = ratio;
  return s;
}

// Both helpers return copies in world space, so a value taken before a solve can be compared with
// one taken after it.
Vec3 Spin(const Body* body) { return body->GetMotionProperties()->GetAngularVelocity(); }
Vec3 Velocity(const Body* body) { return body->GetMotionProperties()->GetLinearVelocity(); }

// a1·w1 + ratio·a2·w2, what the gear holds at 0.
float GearRate(const GearConstraint& gear, const Body* b1, const Body* b2) {
  // The gear must have been set up first, since that is what brings the axes into world space.
  // With a ratio of 2, body 2 at 1.5 rad/s is balanced by body 1 at -3: -3 + 2 * 1.5 = 0.
  return gear.GetWorldHingeAxis1().Dot(Spin(b1)) + gear.GetRatio() * gear.GetWorldHingeAxis2().Dot(Spin(b2));
}

}  // namespace

// By default the two gears turn opposite ways at the same rate about parallel axes, as the held
// sum w1 + w2 is 0.
TEST(PhysicsGearConstraint, SettingsDefaults) {
  const GearConstraintSettings g;
  EXPECT_VEC3_BITS(g.mHingeAxis1, Vec3(1, 0, 0));
  EXPECT_VEC3_BITS(g.mHingeAxis2, Vec3(1, 0, 0));
  EXPECT_EQ(g.mRatio, 1.0f);
  const RackAndPinionConstraintSettings r;
  EXPECT_VEC3_BITS(r.mHingeAxis1, Vec3(1, 0, 0));
  EXPECT_VEC3_BITS(r.mSliderAxis2, Vec3(1, 0, 0));
  EXPECT_EQ(r.mRatio, 1.0f);
}

// The solve cannot change the driver, so the wheel takes the whole correction and ends at minus
// the ratio times the driver's 1 rad/s, whatever it was doing before.
TEST(PhysicsGearConstraint, KinematicDriverSetsTheRateInOneSolve) {
  struct Case {
    const char* name;
    Vec3 axis1, axis2;
    float ratio;
    float expected;  // body 1's spin about its axis
  } cases[] = {
      {"ratio 2", Vec3(0, 0, 1), Vec3(0, 0, 1), 2.0f, -2.0f},
      {"ratio -1, parallel axes: same way, same rate", Vec3(0, 0, 1), Vec3(0, 0, 1), -1.0f, 1.0f},
      {"ratio 0.5, crossed axes", Vec3(1, 0, 0), Vec3(0, 1, 0), 0.5f, -0.5f},
      {"ratio 0: body 1 held still", Vec3(0, 0, 1), Vec3(0, 0, 1), 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    JointWorld world;
    // The wheel starts turned and, below, with a stray spin about all three axes, so the expected
    // rate cannot come out right by way of a convenient starting state.
    Body* wheel = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0), 2.0f, About(Vec3(1, 1, 0), 30.0f));
    Body* driver = world.Make(EMotionType::Kinematic, Vec3(2, 0, 0));
    driver->GetMotionProperties()->SetAngularVelocity(c.axis2);  // 1 rad/s about its axis
    wheel->GetMotionProperties()->SetAngularVelocity(Vec3(0.3f, -0.2f, 0.1f));
    GearConstraint* gear = world.Add(new GearConstraint(*wheel, *driver, Gear(c.axis1, c.axis2, c.ratio)));
    EXPECT_EQ(gear->GetSubType(), EConstraintSubType::Gear);
    gear->SetupVelocityConstraint(kH);
    // The solve returns true when it applied an impulse. Every case needs one, even ratio 0, where
    // the wheel's starting 0.1 rad/s about Z has to be removed.
    EXPECT_TRUE(gear->SolveVelocityConstraint(kH, true)) << c.name;
    EXPECT_NEAR(gear->GetWorldHingeAxis1().Dot(Spin(wheel)), c.expected, 1e-5f) << c.name;
    EXPECT_VEC3_BITS(Spin(driver), c.axis2);  // a kinematic body is never written
    EXPECT_EQ(Bits(gear->GetLastImpulse()), Bits(std::fabs(gear->GetTotalLambda()))) << c.name;
  }
}

// The gear is one scalar equation, so a single solve with the right effective mass must meet it
// whatever the masses, rotations, axes and spins are. The later part needs iterations, because
// there two gears share a body.
TEST(PhysicsGearConstraint, OneSolveCouplesTwoDynamicBodies) {
  physics_test::TestRandom random(461);
  for (int trial = 0; trial < 20; ++trial) {
    JointWorld world;
    // One draw a statement: the order of a call's arguments is the
    // compiler's, and every compiler must see the same trials.
    const Quat turnA = random.Rotation();
    const float massA = random.Uniform(0.5f, 4.0f);
    Body* a = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0), massA, turnA);
    const Quat turnB = random.Rotation();
    const float massB = random.Uniform(0.5f, 4.0f);
    Body* b = world.Make(EMotionType::Dynamic, Vec3(3, 0, 0), massB, turnB);
    a->GetMotionProperties()->SetAngularVelocity(random.InBox(3.0f));
    b->GetMotionProperties()->SetAngularVelocity(random.InBox(3.0f));
    // The order of the draws fixes the trials: adding, removing or swapping one changes the values
    // that follow it.
    const float ratio = random.Uniform(-3.0f, 3.0f);
    const Vec3 axis2 = random.InBox(1.0f);
    const Vec3 axis1 = random.InBox(1.0f);
    GearConstraint* gear = world.Add(new GearConstraint(*a, *b, Gear(axis1, axis2, ratio)));
    gear->SetupVelocityConstraint(kH);
    gear->SolveVelocityConstraint(kH, true);
    EXPECT_NEAR(GearRate(*gear, a, b), 0.0f, 1e-6f) << trial;
  }

  // Over time, on the driver, a kinematic pinion spinning two dynamic gears
  // in a chain holds both rates.
  JointWorld world;
  world.settings.mGravity = Vec3::sZero();
  Body* motor = world.Make(EMotionType::Kinematic, Vec3(0, 0, 0));
  Body* first = world.Make(EMotionType::Dynamic, Vec3(2, 0, 0), 1.0f);
  Body* second = world.Make(EMotionType::Dynamic, Vec3(4, 0, 0), 3.0f);
  motor->GetMotionProperties()->SetAngularVelocity(Vec3(0, 0, 1.5f));
  // The driven gear is body 1 and the motor body 2, so first + 2 * 1.5 = 0 gives -3 rad/s.
  GearConstraint* g1 = world.Add(new GearConstraint(*first, *motor, Gear(Vec3(0, 0, 1), Vec3(0, 0, 1), 2.0f)));
  // Here the first gear plays body 2: second - 0.5 * (-3) = 0 gives -1.5 rad/s, the same way round
  // as the first because the ratio is negative.
  GearConstraint* g2 = world.Add(new GearConstraint(*second, *first, Gear(Vec3(0, 0, 1), Vec3(0, 0, 1), -0.5f)));
  // The second gear disturbs the first within an iteration; warm starting
  // settles both within a few ticks.
  for (int tick = 0; tick < 60; ++tick) {
    world.Step();
    if (tick < 10) continue;
    ASSERT_NEAR(GearRate(*g1, first, motor), 0.0f, 1e-3f) << tick;
    ASSERT_NEAR(GearRate(*g2, second, first), 0.0f, 1e-3f) << tick;
  }
  EXPECT_NEAR(Spin(first).z, -3.0f, 1e-3f);
  EXPECT_NEAR(Spin(second).z, -1.5f, 1e-3f);
  // The gear holds rates and not angles, so its position pass has nothing to correct and reports
  // that it did nothing.
  EXPECT_FALSE(g1->SolvePositionConstraint(1.0f / 60.0f, 0.2f));
}

TEST(PhysicsGearConstraint, StaticPairIsInertAndBreakingIsPerSecond) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* b = world.Make(EMotionType::Static, Vec3(1, 0, 0));
  GearConstraint* still = world.Add(new GearConstraint(*a, *b, Gear(Vec3(0, 0, 1), Vec3(0, 0, 1), 1.0f)));
  still->SetupVelocityConstraint(kH);
  // Neither body can move, so there is no inverse mass to invert. The effective mass has to come
  // out as 0, and the solve then reports that it applied nothing.
  EXPECT_EQ(still->GetEffectiveMass(), 0.0f);
  EXPECT_FALSE(still->SolveVelocityConstraint(kH, true));

  // 1 kg (inertia 1/6) stopped from 6 rad/s by a static gear: an impulse of
  // 1, i.e. 240 per second at this substep.
  for (float threshold : {239.0f, 241.0f}) {
    Body* wheel = world.Make(EMotionType::Dynamic, Vec3(0, 3, 0));
    wheel->GetMotionProperties()->SetAngularVelocity(Vec3(0, 0, 6));
    GearConstraintSettings s = Gear(Vec3(0, 0, 1), Vec3(0, 0, 1), 1.0f);
    s.mBreakThreshold = threshold;
    GearConstraint* gear = world.Add(new GearConstraint(*wheel, *a, s));
    gear->SetupVelocityConstraint(kH);
    gear->SolveVelocityConstraint(kH, true);
    EXPECT_NEAR(gear->GetLastImpulse(), 1.0f, 1e-5f);
    // The world is never stepped here, so the set-up and solve calls alone have to mark the gear
    // as broken.
    EXPECT_EQ(gear->IsBroken(), threshold < 240.0f) << threshold;
  }
}

TEST(PhysicsGearConstraint, SavedStateWarmStartAndDrawing) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0));
  // The quarter turn about Y makes the world axis (0, 0, 1) lie along this body's own X axis. Its
  // local and world hinge axes therefore differ, and the checks on them can tell one from the
  // other.
  Body* b = world.Make(EMotionType::Dynamic, Vec3(2, 0, 0), 1.0f, About(Vec3(0, 1, 0), 90.0f));
  a->GetMotionProperties()->SetAngularVelocity(Vec3(0, 0, 2));
  GearConstraintSettings s = Gear(Vec3(0, 0, 1), Vec3(0, 0, 1), 1.0f);
  GearConstraint* gear = world.Add(new GearConstraint(*a, *b, s));
  // The world axes are the local ones until the first set-up.
  EXPECT_VEC3_BITS(gear->GetWorldHingeAxis2(), gear->GetLocalHingeAxis2());
  gear->SetupVelocityConstraint(kH);
  gear->SolveVelocityConstraint(kH, true);
  const std::vector<uint8_t> bytes = SavedState(*gear);
  ASSERT_EQ(bytes.size(), GearConstraint::cStateSize);
  EXPECT_EQ(Bits(FloatAt(bytes, 6)), Bits(gear->GetTotalLambda()));
  // With an impulse of zero the restore and warm start checks below would pass without showing
  // anything.
  EXPECT_NE(gear->GetTotalLambda(), 0.0f);

  // A restored impulse is what the next warm start applies.
  GearConstraint copy(*a, *b, s);
  ASSERT_TRUE(RestoreFrom(copy, bytes));
  EXPECT_EQ(SavedState(copy), bytes);
  // The set-up has to come before the warm start, which needs its axes and masses, and it must
  // leave the restored impulse in place.
  copy.SetupVelocityConstraint(kH);
  const Vec3 before = Spin(a);
  // The factor scales the stored impulse before it is applied: the total becomes half of the
  // gear's, and body 1's spin changes although this copy has never been solved.
  copy.WarmStartVelocityConstraint(0.5f);
  EXPECT_EQ(copy.GetTotalLambda(), gear->GetTotalLambda() * 0.5f);
  EXPECT_NE(Spin(a).z, before.z);
  copy.ResetWarmStart();
  EXPECT_EQ(copy.GetTotalLambda(), 0.0f);
  // The impulse takes bytes 6 to 9, so a stream of nine bytes ends one short of it and the restore
  // must report failure.
  EXPECT_FALSE(RestoreFrom(copy, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 9)));

  physics_test::RecordingRenderer renderer;
  gear->DrawConstraint(&renderer);
  // A gear has no limits to show, so this call adds no lines to the two arrows.
  gear->DrawConstraintLimits(&renderer);
  ASSERT_EQ(renderer.lines.size(), 10u);  // two arrows: shaft and four head lines each
  // The first arrow's shaft starts at body 1 and runs 0.4 along its world hinge axis. The body has
  // not moved, since the world was not stepped.
  EXPECT_TRUE(physics_test::Vec3Near(renderer.lines[0].to, a->GetPosition() + Vec3(0, 0, 0.4f), 1e-5f));
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(renderer.lines[i].color, Color(0, 0, 255, 255));
  for (size_t i = 5; i < 10; ++i) EXPECT_EQ(renderer.lines[i].color, Color(0, 255, 0, 255));
  EXPECT_TRUE(physics_test::Vec3Near(renderer.lines[5].to - renderer.lines[5].from,
                                     b->GetRotation() * gear->GetLocalHingeAxis2() * 0.4f, 1e-5f));
}

TEST(PhysicsRackAndPinionConstraint, KinematicRackTurnsThePinion) {
  JointWorld world;
  Body* pinion = world.Make(EMotionType::Dynamic, Vec3(0, 1, 0), 2.0f);
  Body* rack = world.Make(EMotionType::Kinematic, Vec3(0, 0, 0), 1.0f, About(Vec3(0, 0, 1), 30.0f));
  // Slider axis (1, 0, 0) in the rack's own space.
  RackAndPinionConstraintSettings s = Rack(Vec3(0, 0, 1), Vec3(1, 0, 0), 0.5f);
  // The axis now turns with the rack. Read as a world axis it would catch only 2 * cos 30 = 1.73
  // m/s of the rack's motion, and the pinion would end near 0.87 rad/s instead of 1.
  s.mSpace = EConstraintSpace::BodyLocal;
  RackAndPinionConstraint* joint = world.Add(new RackAndPinionConstraint(*pinion, *rack, s));
  EXPECT_EQ(joint->GetSubType(), EConstraintSubType::RackAndPinion);
  // The velocity is turned by the rack's rotation so that all 2 m/s lie along the slider, which
  // makes the expected spin 0.5 * 2 = 1.
  rack->GetMotionProperties()->SetLinearVelocity(rack->GetRotation() * Vec3(2, 0, 0));
  joint->SetupVelocityConstraint(kH);
  EXPECT_TRUE(joint->SolveVelocityConstraint(kH, true));
  EXPECT_NEAR(Spin(pinion).z, 1.0f, 1e-5f);
  EXPECT_VEC3_NEAR(Velocity(pinion), Vec3::sZero(), 0.0f);  // the pinion's travel is not coupled
  EXPECT_EQ(Bits(joint->GetLastImpulse()), Bits(std::fabs(joint->GetPart().mTotalLambda)));
  EXPECT_FALSE(joint->SolvePositionConstraint(1.0f / 60.0f, 0.2f));
}

TEST(PhysicsRackAndPinionConstraint, OneSolveCouplesTwoDynamicBodies) {
  physics_test::TestRandom random(462);
  for (int trial = 0; trial < 20; ++trial) {
    JointWorld world;
    // One draw a statement, as above.
    const Quat turnPinion = random.Rotation();
    const float massPinion = random.Uniform(0.5f, 4.0f);
    Body* pinion = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0), massPinion, turnPinion);
    const Quat turnRack = random.Rotation();
    const float massRack = random.Uniform(0.5f, 4.0f);
    Body* rack = world.Make(EMotionType::Dynamic, Vec3(0, -1, 0), massRack, turnRack);
    // Only the pinion's spin and the rack's linear velocity get starting values, as these are the
    // two motions that the joint ties together.
    pinion->GetMotionProperties()->SetAngularVelocity(random.InBox(3.0f));
    rack->GetMotionProperties()->SetLinearVelocity(random.InBox(3.0f));
    const float ratio = random.Uniform(-3.0f, 3.0f);
    const Vec3 sliderAxis = random.InBox(1.0f);
    const Vec3 hingeAxis = random.InBox(1.0f);
    RackAndPinionConstraint* joint =
        world.Add(new RackAndPinionConstraint(*pinion, *rack, Rack(hingeAxis, sliderAxis, ratio)));
    joint->SetupVelocityConstraint(kH);
    joint->SolveVelocityConstraint(kH, true);
    // The minus sign makes the pinion's spin equal the ratio times the rack's speed along the
    // slider. Motion across either axis does not enter the rate and stays free.
    const float rate = joint->GetWorldHingeAxis1().Dot(Spin(pinion)) -
                       ratio * joint->GetWorldSliderAxis2().Dot(Velocity(rack));
    EXPECT_NEAR(rate, 0.0f, 1e-5f) << trial;
  }
}

TEST(PhysicsRackAndPinionConstraint, SavedStateAndDrawing) {
  JointWorld world;
  Body* pinion = world.Make(EMotionType::Dynamic, Vec3(0, 1, 0));
  Body* rack = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0));
  // Gravity acts across the slider, so without this push both sides of the coupling would stay at
  // rest and the saved impulse would be zero.
  rack->GetMotionProperties()->SetLinearVelocity(Vec3(1, 0, 0));
  RackAndPinionConstraint* joint =
      world.Add(new RackAndPinionConstraint(*pinion, *rack, Rack(Vec3(0, 0, 1), Vec3(1, 0, 0), 2.0f)));
  world.Step(2);
  const std::vector<uint8_t> bytes = SavedState(*joint);
  ASSERT_EQ(bytes.size(), RackAndPinionConstraint::cStateSize);
  EXPECT_EQ(Bits(FloatAt(bytes, 6)), Bits(joint->GetPart().mTotalLambda));
  EXPECT_NE(joint->GetPart().mTotalLambda, 0.0f);
  RackAndPinionConstraint copy(*pinion, *rack, Rack(Vec3(0, 0, 1), Vec3(1, 0, 0), 2.0f));
  ASSERT_TRUE(RestoreFrom(copy, bytes));
  EXPECT_EQ(SavedState(copy), bytes);
  copy.ResetWarmStart();
  EXPECT_EQ(copy.GetPart().mTotalLambda, 0.0f);

  physics_test::RecordingRenderer renderer;
  joint->DrawConstraint(&renderer);
  ASSERT_EQ(renderer.lines.size(), 10u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(renderer.lines[i].color, Color(0, 0, 255, 255));
  for (size_t i = 5; i < 10; ++i) EXPECT_EQ(renderer.lines[i].color, Color(0, 255, 255, 255));
  // The rack was made unturned, so the slider axis in its own space is still (1, 0, 0); rotating
  // that by the current pose gives the direction of the arrow after the two steps.
  EXPECT_TRUE(physics_test::Vec3Near(renderer.lines[5].to, rack->GetPosition() + rack->GetRotation() * Vec3(0.4f, 0, 0), 1e-5f));
}

TEST(PhysicsGearConstraint, DetachedCouplingsAreInert) {
  for (int kind = 0; kind < 2; ++kind) {
    JointWorld world;
    Body* a = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0));
    Body* b = world.Make(EMotionType::Dynamic, Vec3(2, 0, 0));
    a->GetMotionProperties()->SetAngularVelocity(Vec3(0, 0, 1));
    // The cast gives both branches of the conditional one common type; pointers to two sibling
    // classes would not compile there.
    TwoBodyConstraint* joint =
        kind == 0 ? static_cast<TwoBodyConstraint*>(world.Add(new GearConstraint(*a, *b, Gear(Vec3(0, 0, 1), Vec3(0, 0, 1), 1.0f))))
                  : world.Add(new RackAndPinionConstraint(*a, *b, Rack(Vec3(0, 0, 1), Vec3(1, 0, 0), 1.0f)));
    // The steps let the joint gather bodies' data and an impulse first, so it is detached from a
    // working state and not a fresh one.
    world.Step(2);
    // Detaching comes before the bodies are destroyed, because the world still holds the joint and
    // it would otherwise be left referring to bodies that no longer exist.
    joint->DetachBodies();
    world.bodies.DestroyBody(a->GetID());
    world.bodies.DestroyBody(b->GetID());
    physics_test::ExpectDetachedJointInert(*joint, 10);
  }
}
