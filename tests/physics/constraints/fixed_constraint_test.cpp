// The fixed joint: anchors found midway, the orientation error, a weld that
// keeps a turned body turned, breaking and what follows it, the saved state,
// drawing, and the refresh flag's effect on the point-based joints.
#include "physics/constraints/FixedConstraint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/physics/constraints/joint_test_support.h"
#include "tests/physics/recording_renderer.h"

using namespace Qorvik;
using physics_test::About;
using physics_test::Bits;
using physics_test::FloatAt;
using physics_test::JointWorld;
using physics_test::RelativeAngle;
using physics_test::RestoreFrom;
using physics_test::SavedState;

namespace {

// Multiplying by this turns degrees into radians and dividing turns radians into degrees; About
// takes degrees while RelativeAngle returns radians, so both directions are needed here.
constexpr float kDegree = 3.14159265f / 180.0f;

// The two points stay at their defaults because the joint works out its own anchors from the
// positions of the bodies.
FixedConstraintSettings AutoDetect() {
  FixedConstraintSettings s;
  s.mAutoDetectPoint = true;
  return s;
}

// A weld that counts its set-ups.
class CountingWeld : public FixedConstraint {
 public:
  using FixedConstraint::FixedConstraint;
  // The world calls this through the base class, so set-ups made inside a step are counted too.
  // Forwarding to the real set-up keeps the weld behaving like a plain one.
  void SetupVelocityConstraint(float dt) override {
    ++mSetups;
    FixedConstraint::SetupVelocityConstraint(dt);
  }
  int mSetups = 0;
};

}  // namespace

// With the bodies at x = 0 and x = 2 the anchor lands at x = 1, which is +1 seen from body 1 and
// -1 seen from body 2.
TEST(PhysicsFixedConstraint, AutoDetectedAnchorsAndZeroError) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(2, 0, 0));
  FixedConstraintSettings s = AutoDetect();
  s.mPoint1 = Vec3(7, 7, 7);  // not read with auto-detection
  FixedConstraint* weld = world.Add(new FixedConstraint(*a, *b, s));
  EXPECT_VEC3_BITS(weld->GetLocalPoint1(), Vec3(1, 0, 0));
  EXPECT_VEC3_BITS(weld->GetLocalPoint2(), Vec3(-1, 0, 0));
  // The relative rotation is taken when the joint is built, so bodies that have not turned since
  // give an error of exactly zero, not merely a small one.
  EXPECT_VEC3_BITS(OrientationError(a->GetRotation(), b->GetRotation(), weld->GetInitialRelativeRotation()),
                   Vec3::sZero());
  EXPECT_EQ(weld->GetSubType(), EConstraintSubType::Fixed);

  // Given points are converted with each body's pose.
  FixedConstraintSettings given;
  // One world point serves both bodies: for body 2 at (2, 0, 0) it becomes (1 - 2, 1, 0) = (-1, 1,
  // 0).
  given.mPoint1 = given.mPoint2 = Vec3(1, 1, 0);
  FixedConstraint* other = world.Add(new FixedConstraint(*a, *b, given));
  EXPECT_VEC3_BITS(other->GetLocalPoint1(), Vec3(1, 1, 0));
  EXPECT_VEC3_BITS(other->GetLocalPoint2(), Vec3(-1, 1, 0));
}

TEST(PhysicsFixedConstraint, OrientationErrorIsTheRotationAwayFromTheWeld) {
  // Body 2 turned a further 0.01 rad about +Y: the error points along +Y;
  // a quaternion of the other sign (d.w < 0) gives the same error.
  const Quat s = About(Vec3(0, 1, 0), 30.0f);
  // About wants degrees, so the extra 0.01 rad is divided by kDegree, which adds about 0.57
  // degrees to the 30.
  const Quat q2 = About(Vec3(0, 1, 0), 30.0f + 0.01f / kDegree);
  EXPECT_VEC3_NEAR(OrientationError(Quat::sIdentity(), q2, s), Vec3(0, 0.01f, 0), 1e-5f);
  EXPECT_VEC3_NEAR(OrientationError(Quat::sIdentity(), -q2, s), Vec3(0, 0.01f, 0), 1e-5f);
}

TEST(PhysicsFixedConstraint, KeepsATurnedBodyTurned) {
  JointWorld world;
  Body* base = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  // The arm starts 30 degrees away from the base, so a weld that pulled the two rotations
  // together, instead of holding the angle they had when it was built, would fail at once.
  Body* arm = world.Make(EMotionType::Dynamic, Vec3(2, 0, 0), 1.0f, About(Vec3(0, 1, 0), 30.0f));
  world.Add(new FixedConstraint(*base, *arm, AutoDetect()));
  const Vec3 start = arm->GetPosition();
  for (int tick = 0; tick < 120; ++tick) {
    world.Step();
    ASSERT_NEAR(RelativeAngle(base->GetRotation(), arm->GetRotation()) / kDegree, 30.0f, 0.5f) << tick;
  }
  EXPECT_LT((arm->GetPosition() - start).Length(), 0.01f);
}

// A load of 10 kg weighs about 98 N, far over the threshold of 1, so the weld gives way as soon as
// it has to carry anything.
TEST(PhysicsFixedConstraint, BreaksInItsFirstTickThenFallsFree) {
  JointWorld world;
  Body* base = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* load = world.Make(EMotionType::Dynamic, Vec3(0, -1, 0), 10.0f);
  FixedConstraintSettings s = AutoDetect();
  s.mBreakThreshold = 1.0f;
  CountingWeld* weld = world.Add(new CountingWeld(*base, *load, s));
  world.Step();
  EXPECT_TRUE(weld->IsBroken());
  EXPECT_EQ(weld->mSetups, 1);
  world.Step(59);
  // The count stays at 1 through 59 more steps, which shows that a broken joint is no longer set
  // up by the world.
  EXPECT_EQ(weld->mSetups, 1);
  // Sixty steps of 1/60 s make one second of fall, hence about 9.81 m/s. A first step held
  // entirely by the weld would cost 9.81 / 60, about 0.16, which the tolerance of 0.2 still
  // admits.
  EXPECT_NEAR(load->GetMotionProperties()->GetLinearVelocity().y, -9.81f, 0.2f);
}

TEST(PhysicsFixedConstraint, StrongerWeldHolds) {
  // 10 kg under gravity needs about 98 N: a threshold of 200 holds.
  JointWorld world;
  Body* base = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* load = world.Make(EMotionType::Dynamic, Vec3(0, -1, 0), 10.0f);
  FixedConstraintSettings s = AutoDetect();
  s.mBreakThreshold = 200.0f;
  FixedConstraint* weld = world.Add(new FixedConstraint(*base, *load, s));
  world.Step(600);
  EXPECT_FALSE(weld->IsBroken());
  EXPECT_NEAR(load->GetPosition().y, -1.0f, 0.01f);
  // The last impulse covers one substep of 1/240 s, so multiplying by 240 gives the force: about
  // 0.409 per substep becomes 98.1 N. The load hangs straight below the base, so its weight puts
  // no torque on the anchor.
  EXPECT_NEAR(weld->GetLastImpulse() * 240.0f, 98.1f, 2.0f);
}

TEST(PhysicsFixedConstraint, SavedStateAndRestoreIntoOtherAnchors) {
  JointWorld world;
  Body* base = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  // The load sits to the side of the base, so its weight also twists the weld about Z. That gives
  // the saved state an angular impulse to carry besides the linear one along Y.
  Body* load = world.Make(EMotionType::Dynamic, Vec3(1, -1, 0), 3.0f, About(Vec3(0, 0, 1), 20.0f));
  FixedConstraint* weld = world.Add(new FixedConstraint(*base, *load, AutoDetect()));
  world.Step(5);
  const std::vector<uint8_t> bytes = SavedState(*weld);
  ASSERT_EQ(bytes.size(), FixedConstraint::cStateSize);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 0);
  // From here the layout is pinned by offset: the last impulse at 2, the linear impulse at 6 and
  // the angular one at 22. Each vector is three floats followed by a fourth of zero bits, at 18
  // and 34.
  EXPECT_EQ(Bits(FloatAt(bytes, 2)), Bits(weld->GetLastImpulse()));
  EXPECT_EQ(Bits(FloatAt(bytes, 6 + 4)), Bits(weld->GetTotalLambdaPosition().y));
  EXPECT_EQ(Bits(FloatAt(bytes, 18)), 0u);
  EXPECT_EQ(Bits(FloatAt(bytes, 22 + 8)), Bits(weld->GetTotalLambdaRotation().z));
  EXPECT_EQ(Bits(FloatAt(bytes, 34)), 0u);

  FixedConstraintSettings elsewhere;
  elsewhere.mPoint1 = Vec3(0.25f, 0, 0);
  elsewhere.mPoint2 = Vec3(0.5f, 0, 0);
  FixedConstraint other(*base, *load, elsewhere);
  // These are copies taken before the restore, so the comparison below can show that a state
  // brings impulses but leaves the joint's own anchors alone.
  const Vec3 anchor1 = other.GetLocalPoint1(), anchor2 = other.GetLocalPoint2();
  ASSERT_TRUE(RestoreFrom(other, bytes));
  EXPECT_VEC3_BITS(other.GetLocalPoint1(), anchor1);
  EXPECT_VEC3_BITS(other.GetLocalPoint2(), anchor2);
  EXPECT_EQ(SavedState(other), bytes);

  // A short stream is reported; reset clears the impulses.
  std::vector<uint8_t> shortBytes(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(RestoreFrom(other, shortBytes));
  other.ResetWarmStart();
  EXPECT_VEC3_BITS(other.GetTotalLambdaPosition(), Vec3::sZero());
  EXPECT_VEC3_BITS(other.GetTotalLambdaRotation(), Vec3::sZero());
}

TEST(PhysicsFixedConstraint, Drawing) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(2, 0, 0));
  FixedConstraint* weld = world.Add(new FixedConstraint(*a, *b, AutoDetect()));
  physics_test::RecordingRenderer renderer;
  weld->DrawConstraint(&renderer);
  weld->DrawConstraintLimits(&renderer);
  // A null renderer must be accepted and draw nothing; the line count below includes whatever the
  // two real calls recorded.
  weld->DrawConstraint(nullptr);
  ASSERT_EQ(renderer.lines.size(), 37u);
  EXPECT_EQ(renderer.lines[0].color, Color(255, 0, 0, 255));
  EXPECT_EQ(renderer.lines[3].color, Color(0, 255, 0, 255));
  EXPECT_EQ(renderer.lines[6].color, Color(255, 255, 255, 255));
  // Both anchors lie at the midpoint (1, 0, 0) while the weld is unstretched, so this line starts
  // and ends at the same place.
  EXPECT_VEC3_BITS(renderer.lines[6].from, Vec3(1, 0, 0));
  EXPECT_VEC3_BITS(renderer.lines[6].to, Vec3(1, 0, 0));
}

// Fixed, point and hinge alike: with the refresh flag off the velocity
// iterations keep the point part's effective mass from the set-up while its
// arms follow the rotations; with it on the mass follows too.
TEST(PhysicsPointBasedJoints, RefreshFlagOffKeepsTheSetupMass) {
  // Each row pairs a factory with an accessor for the same joint class. The accessors downcast
  // without a check, so a row that mixed two classes would be undefined behaviour.
  struct Kind {
    const char* name;
    std::function<Constraint*(Body&, Body&)> make;
    std::function<const PointConstraintPart&(const Constraint&)> part;
  };
  const Kind kinds[] = {
      {"fixed",
       [](Body& a, Body& b) { return new FixedConstraint(a, b, AutoDetect()); },
       [](const Constraint& j) -> const PointConstraintPart& {
         return static_cast<const FixedConstraint&>(j).GetPointPart();
       }},
      {"point",
       [](Body& a, Body& b) {
         PointConstraintSettings s;
         // This is the point that auto-detection finds for the weld, so body 2's arm starts as
         // (-1, 0, 0) for all three kinds and one expected value serves them all.
         s.mPoint1 = s.mPoint2 = Vec3(1, 0, 0);
         return new PointConstraint(a, b, s);
       },
       [](const Constraint& j) -> const PointConstraintPart& {
         return static_cast<const PointConstraint&>(j).GetPointPart();
       }},
      {"hinge",
       [](Body& a, Body& b) {
         HingeConstraintSettings s;
         s.mPoint1 = s.mPoint2 = Vec3(1, 0, 0);
         return new HingeConstraint(a, b, s);
       },
       [](const Constraint& j) -> const PointConstraintPart& {
         return static_cast<const HingeConstraint&>(j).GetPointPart();
       }},
  };
  for (const Kind& kind : kinds) {
    for (bool refresh : {false, true}) {
      JointWorld world;
      Body* a = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0));
      Body* b = world.Make(EMotionType::Dynamic, Vec3(2, 0, 0));
      // The joint is held here and not added to the world, so nothing sets it up or solves it
      // except the calls below.
      Ref<Constraint> joint = kind.make(*a, *b);
      joint->SetRefreshEveryIteration(refresh);
      joint->SetupVelocityConstraint(1.0f / 240.0f);
      // The matrix is copied because the solve may rewrite the part's own one, and a reference
      // would then compare it with itself.
      const Mat44 setupMass = kind.part(*joint).GetEffectiveMass();
      // Turning the body between set-up and solve imitates what a substep does to it. The arm (-1,
      // 0, 0) should then be about (-0.766, -0.643, 0) with the flag on or off.
      b->SetRotation(About(Vec3(0, 0, 1), 40.0f));
      joint->SolveVelocityConstraint(1.0f / 240.0f, true);
      const PointConstraintPart& part = kind.part(*joint);
      EXPECT_VEC3_NEAR(part.GetArm2(), About(Vec3(0, 0, 1), 40.0f) * Vec3(-1, 0, 0), 1e-6f) << kind.name;
      bool same = true;
      // All sixteen elements are compared by bits: with the flag off none may change, and with it
      // on a single changed element is enough.
      for (int i = 0; i < 16; ++i) same = same && Bits(part.GetEffectiveMass().e[i]) == Bits(setupMass.e[i]);
      EXPECT_EQ(same, !refresh) << kind.name << " refresh " << refresh;
    }
  }
}
