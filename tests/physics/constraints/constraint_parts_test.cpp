// Soft-step parameters and their spring selection; the point, axis and angle
// parts with the generic-Jacobian and independent-axis impulses: what an
// impulse does to which body, clamping on the total, degenerate pairs,
// locked degrees of freedom, errors too large for a bias, and a spring joint
// saved and restored mid-run.
#include "physics/constraints/ConstraintParts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/core/CoreStreams.h"
#include "tests/physics/constraint_driver.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_joints.h"

using namespace Qorvik;
using physics_test::Bits;
using physics_test::MakeBody;
using physics_test::StepJoints;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

template <class Part>
testing::AssertionResult Valid(const Part& part) {
  std::string why;
  if (validate(part, &why)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << why;
}

void ExpectSoft(const SoftParams& soft, float biasRate, float massScale, float impulseScale, float tol) {
  EXPECT_NEAR(soft.mBiasRate, biasRate, tol * std::fmax(1.0f, std::fabs(biasRate)));
  EXPECT_NEAR(soft.mMassScale, massScale, tol);
  EXPECT_NEAR(soft.mImpulseScale, impulseScale, tol);
}

void ExpectRigid(const SoftParams& soft) {
  EXPECT_EQ(Bits(soft.mBiasRate), Bits(0.0f));
  EXPECT_EQ(Bits(soft.mMassScale), Bits(1.0f));
  EXPECT_EQ(Bits(soft.mImpulseScale), Bits(0.0f));
}

class PartsTest : public testing::Test {
 protected:
  void SetUp() override { bodies_.Init(32); }
  void TearDown() override {
    std::string why;
    EXPECT_TRUE(bodies_.validate(&why)) << why;
  }

  Body* Make(EMotionType type, const Vec3& position, float mass = 1.0f, uint8_t dofs = EAllowedDOFs::All) {
    Body* body = MakeBody(bodies_, type, position, mass, dofs);
    EXPECT_NE(body, nullptr);
    return body;
  }
  static MotionProperties& Motion(Body* body) { return *body->GetMotionProperties(); }

  BodyManager bodies_;
};

}  // namespace

TEST(PhysicsSoftParams, FrequencyRule) {
  const float dt = 1.0f / 240.0f;
  ExpectSoft(SoftParamsFromFrequency(60.0f, 2.0f, dt), 67.6728f, 0.8974f, 0.1026f, 5e-5f);
  // A damping ratio below 0 (or NaN) counts as 0 instead of making a1 vanish.
  ExpectSoft(SoftParamsFromFrequency(60.0f, -1.0f, dt), 240.0f, 0.7116f, 0.2884f, 5e-5f);
  EXPECT_EQ(SoftParamsFromFrequency(60.0f, kNaN, dt), SoftParamsFromFrequency(60.0f, 0.0f, dt));
  EXPECT_EQ(SoftParamsFromFrequency(60.0f, -1.0f, dt), SoftParamsFromFrequency(60.0f, 0.0f, dt));
  const struct {
    float frequency, damping, dt;
  } rigid[] = {{0.0f, 2.0f, dt},  {-1.0f, 2.0f, dt}, {60.0f, 2.0f, 0.0f}, {60.0f, 2.0f, -dt},
               {kNaN, 2.0f, dt},  {kInf, 2.0f, dt},  {60.0f, 2.0f, kNaN}, {60.0f, 2.0f, kInf},
               {60.0f, kInf, dt}, {3e38f, 2.0f, dt}};
  for (const auto& c : rigid) {
    SCOPED_TRACE(testing::Message() << c.frequency << " " << c.damping << " " << c.dt);
    ExpectRigid(SoftParamsFromFrequency(c.frequency, c.damping, c.dt));
  }
}

TEST(PhysicsSoftParams, StiffnessRuleAndSpringSelection) {
  const float dt = 1.0f / 240.0f;
  // k 100 on an effective mass of 1, c 0 (critical damping).
  ExpectSoft(SoftParamsFromStiffness(100.0f, 0.0f, 1.0f, dt), 4.8980f, 0.0784f, 0.9216f, 5e-5f);
  // An effective mass of 0 is taken as 1e-8: omega = sqrt(100 * 1e8).
  ExpectSoft(SoftParamsFromStiffness(100.0f, 0.0f, 0.0f, dt), 238.8535f, 1.0f, 0.0f, 1e-5f);
  EXPECT_EQ(SoftParamsFromStiffness(100.0f, 0.0f, kNaN, dt), SoftParamsFromStiffness(100.0f, 0.0f, 0.0f, dt));
  // A damping coefficient: zeta = c / (2 m omega) = 20 / (2 * 1 * 10) = 1, as c 0.
  EXPECT_EQ(SoftParamsFromStiffness(100.0f, 20.0f, 1.0f, dt), SoftParamsFromStiffness(100.0f, 0.0f, 1.0f, dt));
  ExpectRigid(SoftParamsFromStiffness(kInf, 0.0f, 1.0f, dt));
  ExpectRigid(SoftParamsFromStiffness(kNaN, 0.0f, 1.0f, dt));
  ExpectRigid(SoftParamsFromStiffness(100.0f, 0.0f, 1.0f, 0.0f));

  const SoftParams stiff = SoftParamsFromStiffness(100.0f, 0.0f, 1.0f, dt);
  EXPECT_EQ(SelectSpringSoftParams(60.0f, 0.0f, 100.0f, 1.0f, dt), stiff);  // both set: the stiffness
  EXPECT_EQ(SelectSpringSoftParams(60.0f, 2.0f, 0.0f, 1.0f, dt), SoftParamsFromFrequency(60.0f, 2.0f, dt));
  ExpectRigid(SelectSpringSoftParams(0.0f, 2.0f, 0.0f, 1.0f, dt));
  const SoftParams motor = SoftParamsFromFrequency(20.0f, 1.0f, dt);
  EXPECT_EQ(SelectSpringSoftParams(0.0f, 0.0f, -5.0f, 1.0f, dt, motor), motor);
}

TEST_F(PartsTest, PointPartStopsTheRelativeMotion) {
  Body* ground = Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* bob = Make(EMotionType::Dynamic, Vec3(0, 1, 0), 2.0f);
  Motion(bob).SetLinearVelocity(Vec3(0, -1, 0));
  PointConstraintPart part;
  EXPECT_TRUE(Valid(part));
  part.CalculateConstraintProperties(ground, Vec3(), bob, Vec3());
  EXPECT_TRUE(Valid(part));
  ASSERT_TRUE(part.IsActive());
  EXPECT_TRUE(part.SolveVelocityConstraint(ground, bob, Vec3(), SoftParams(), false));
  EXPECT_TRUE(Valid(part));
  EXPECT_VEC3_NEAR(Motion(bob).GetLinearVelocity(), Vec3(0, 0, 0), 1e-6f);
  EXPECT_VEC3_NEAR(part.GetTotalLambda(), Vec3(0, 2, 0), 1e-6f);
  EXPECT_VEC3_BITS(ground->GetPosition(), Vec3(0, 0, 0));

  // At rest now: the next iteration has nothing to do and touches nothing.
  EXPECT_FALSE(part.SolveVelocityConstraint(ground, bob, Vec3(), SoftParams(), false));

  // Warm starting applies the scaled total once more: back to falling at
  // half the speed.
  part.WarmStart(ground, bob, 0.5f);
  EXPECT_VEC3_NEAR(part.GetTotalLambda(), Vec3(0, 1, 0), 1e-6f);
  EXPECT_VEC3_NEAR(Motion(bob).GetLinearVelocity(), Vec3(0, 0.5f, 0), 1e-6f);
  EXPECT_TRUE(Valid(part));

  part.Reset();
  EXPECT_FALSE(part.IsActive());
  EXPECT_VEC3_BITS(part.GetTotalLambda(), Vec3());
}

TEST_F(PartsTest, PointPartArmsTurnTheBodies) {
  // Two unit-mass cubes (inertia 1/6) joined at the point between them.
  Body* a = Make(EMotionType::Dynamic, Vec3(-1, 0, 0));
  Body* b = Make(EMotionType::Dynamic, Vec3(1, 0, 0));
  Motion(b).SetLinearVelocity(Vec3(0, 1, 0));
  PointConstraintPart part;
  part.CalculateConstraintProperties(a, Vec3(1, 0, 0), b, Vec3(-1, 0, 0));
  EXPECT_TRUE(part.SolveVelocityConstraint(a, b, Vec3(), SoftParams(), false));
  EXPECT_TRUE(Valid(part));
  // The joint point's velocities agree afterwards.
  const Vec3 pa = Motion(a).GetLinearVelocity() + Motion(a).GetAngularVelocity().Cross(Vec3(1, 0, 0));
  const Vec3 pb = Motion(b).GetLinearVelocity() + Motion(b).GetAngularVelocity().Cross(Vec3(-1, 0, 0));
  EXPECT_VEC3_NEAR(pa, pb, 1e-5f);
  // Momentum is kept, and both bodies spin the same way about z.
  EXPECT_VEC3_NEAR(Motion(a).GetLinearVelocity() + Motion(b).GetLinearVelocity(), Vec3(0, 1, 0), 1e-6f);
  EXPECT_GT(Motion(a).GetAngularVelocity().z, 0.0f);
  EXPECT_NEAR(Motion(a).GetAngularVelocity().z, Motion(b).GetAngularVelocity().z, 1e-5f);
}

TEST_F(PartsTest, OnlyDynamicBodiesAreWritten) {
  // A kinematic body's velocity counts but is never written, not even with
  // the values it has: -0 would become +0.
  Body* mover = Make(EMotionType::Kinematic, Vec3(0, 0, 0));
  Body* bob = Make(EMotionType::Dynamic, Vec3(0, 1, 0));
  Motion(mover).SetLinearVelocity(Vec3(-0.0f, 2.0f, -0.0f));
  const Vec3 moverVelocity = Motion(mover).GetLinearVelocity();
  PointConstraintPart part;
  part.CalculateConstraintProperties(mover, Vec3(), bob, Vec3());
  EXPECT_TRUE(part.SolveVelocityConstraint(mover, bob, Vec3(), SoftParams(), false));
  EXPECT_VEC3_BITS(Motion(mover).GetLinearVelocity(), moverVelocity);
  EXPECT_VEC3_BITS(Motion(mover).GetAngularVelocity(), Vec3());
  EXPECT_VEC3_NEAR(Motion(bob).GetLinearVelocity(), Vec3(0, 2, 0), 1e-6f);
  EXPECT_TRUE(part.SolvePositionConstraint(mover, bob, Vec3(0, 0.5f, 0), 1.0f));
  EXPECT_VEC3_BITS(mover->GetPosition(), Vec3(0, 0, 0));
  EXPECT_VEC3_NEAR(bob->GetPosition(), Vec3(0, 0.5f, 0), 1e-6f);

  // A null body is a static one.
  PointConstraintPart toWorld;
  toWorld.CalculateConstraintProperties(nullptr, Vec3(), bob, Vec3(0, 1, 0));
  EXPECT_TRUE(toWorld.IsActive());
  EXPECT_TRUE(toWorld.SolveVelocityConstraint(nullptr, bob, Vec3(), SoftParams(), false));
  EXPECT_TRUE(Valid(toWorld));
}

TEST_F(PartsTest, KinematicPairIsInert) {
  // Two bodies no impulse can move: K = 0, which inverts to the identity;
  // the part must not accumulate, report or break on that.
  Body* a = Make(EMotionType::Kinematic, Vec3(0, 0, 0));
  Body* b = Make(EMotionType::Kinematic, Vec3(0, 1, 0));
  Motion(b).SetLinearVelocity(Vec3(1, 0, 0));
  physics_test::TestPointJointSettings s;
  s.mPoint1 = s.mPoint2 = Vec3(0, 0.5f, 0);
  s.mBreakThreshold = 0.0f;
  Ref<physics_test::TestPointJoint> joint = new physics_test::TestPointJoint(*a, *b, s);
  const float dt = 1.0f / 240.0f;
  joint->SetupVelocityConstraint(dt);
  EXPECT_FALSE(joint->GetPart().IsActive());
  joint->WarmStartVelocityConstraint(1.0f);
  EXPECT_FALSE(joint->SolveVelocityConstraint(dt, true));
  EXPECT_FALSE(joint->SolveVelocityConstraint(dt, false));
  EXPECT_FALSE(joint->SolvePositionConstraint(1.0f / 60.0f, 0.2f));
  EXPECT_VEC3_BITS(joint->GetTotalLambdaPosition(), Vec3());
  EXPECT_EQ(joint->GetLastImpulse(), 0.0f);
  EXPECT_FALSE(joint->IsBroken());
  EXPECT_VEC3_BITS(Motion(b).GetLinearVelocity(), Vec3(1, 0, 0));
  EXPECT_TRUE(Valid(joint->GetPart()));

  // Two static bodies likewise; so does a dynamic body whose mask leaves
  // it no translation (inverse mass 0) held at its centre.
  Body* s1 = Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* s2 = Make(EMotionType::Static, Vec3(0, 1, 0));
  Body* spinner = Make(EMotionType::Dynamic, Vec3(0, 2, 0), 1.0f, EAllowedDOFs::AllRotation);
  PointConstraintPart part;
  for (Body* other : {s2, spinner}) {
    part.CalculateConstraintProperties(s1, Vec3(), other, Vec3());
    EXPECT_FALSE(part.IsActive());
    EXPECT_FALSE(part.SolveVelocityConstraint(s1, other, Vec3(0, 1, 0), SoftParamsFromFrequency(60, 2, dt), true));
    EXPECT_TRUE(Valid(part));
  }
}

TEST_F(PartsTest, SingularMassNeverPushesWithoutBound) {
  // A body that can only turn, tied to a static body at an arm: K =
  // -[r]x I^-1 [r]x is singular. Where an axis of K is still (the arm along
  // x) the part holds the anchor in the other two and leaves the turn about
  // the arm. The identity that a plain inverse gives a singular K multiplied
  // the spin by thousands on every solve. (A K singular without a still axis
  // is the masked body's case below.)
  const struct {
    uint8_t dofs;
    Vec3 arm;
  } cases[] = {
      {EAllowedDOFs::AllRotation, Vec3(1, 0, 0)},
      {EAllowedDOFs::AllRotation, Vec3(0, 0, -2)},
  };
  Body* ground = Make(EMotionType::Static, Vec3(0, 0, 0));
  const float dt = 1.0f / 240.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "dofs " << int(c.dofs) << " arm " << c.arm.x << "," << c.arm.y << "," << c.arm.z);
    Body* spinner = Make(EMotionType::Dynamic, Vec3(0, 2, 0), 0.3f, c.dofs);
    Motion(spinner).SetAngularVelocity(Vec3(0.3f, 0.2f, 0.1f));
    Motion(spinner).ApplyDOFMask();
    const Vec3 w0 = Motion(spinner).GetAngularVelocity();
    PointConstraintPart part;
    part.CalculateConstraintProperties(ground, Vec3(), spinner, c.arm);
    EXPECT_TRUE(part.IsActive());
    EXPECT_TRUE(Valid(part));
    for (int i = 0; i < 10; ++i) {
      part.SolveVelocityConstraint(ground, spinner, Vec3(), SoftParams(), false);
      part.SolveVelocityConstraint(ground, spinner, Vec3(0, 0.01f, 0), SoftParamsFromFrequency(60, 2, dt), true);
    }
    const Vec3 w = Motion(spinner).GetAngularVelocity();
    ASSERT_TRUE(w.IsFinite());
    // Held: the anchor stands still after an unbiased solve, and the turn
    // about the arm is what it was.
    part.SolveVelocityConstraint(ground, spinner, Vec3(), SoftParams(), false);
    const Vec3 along = c.arm.Normalized();
    EXPECT_NEAR(Motion(spinner).GetAngularVelocity().Cross(c.arm).Length(), 0.0f, 1e-5f);
    EXPECT_NEAR(Motion(spinner).GetAngularVelocity().Dot(along), w0.Dot(along), 1e-6f);
  }
}

TEST_F(PartsTest, MaskedBodyMassMatchesItsResponse) {
  // A body whose mask locks some turns (and translations), tied to a static
  // body at an arm: the impulse's turn about a locked axis is zeroed, so an
  // effective mass that still counted it overshot on every solve (mask 0x18
  // at an arm: the spin grew about 18 times per solve until it was NaN).
  // Built from what the mask lets through, the solves stop the anchor and
  // the spin stays bounded.
  const struct {
    uint8_t dofs;
    Vec3 arm;
  } cases[] = {
      {EAllowedDOFs::RotationX | EAllowedDOFs::RotationY, Vec3(0.5f, -1.0f, 2.0f)},
      {EAllowedDOFs::RotationX | EAllowedDOFs::RotationY, Vec3(-3.25f, -3.25f, -3.25f)},
      {EAllowedDOFs::RotationX | EAllowedDOFs::RotationY | EAllowedDOFs::TranslationZ, Vec3(1.0f, 0.25f, -0.5f)},
      {EAllowedDOFs::TranslationX | EAllowedDOFs::TranslationY | EAllowedDOFs::AllRotation, Vec3(0.0f, 1.5f, 0.75f)},
  };
  Body* ground = Make(EMotionType::Static, Vec3(0, 0, 0));
  const float dt = 1.0f / 240.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "dofs " << int(c.dofs) << " arm " << c.arm.x << "," << c.arm.y << "," << c.arm.z);
    Body* spinner = Make(EMotionType::Dynamic, Vec3(0, 2, 0), 0.3f, c.dofs);
    Motion(spinner).SetLinearVelocity(Vec3(0.4f, -0.3f, 0.2f));
    Motion(spinner).SetAngularVelocity(Vec3(0.3f, 0.2f, 0.1f));
    Motion(spinner).ApplyDOFMask();
    PointConstraintPart part;
    part.CalculateConstraintProperties(ground, Vec3(), spinner, c.arm);
    ASSERT_TRUE(part.IsActive());
    EXPECT_TRUE(Valid(part));
    for (int i = 0; i < 20; ++i) {
      part.SolveVelocityConstraint(ground, spinner, Vec3(), SoftParams(), false);
      part.SolveVelocityConstraint(ground, spinner, Vec3(0, 0.01f, 0), SoftParamsFromFrequency(60, 2, dt), true);
    }
    ASSERT_TRUE(Motion(spinner).GetAngularVelocity().IsFinite());
    EXPECT_LT(Motion(spinner).GetAngularVelocity().Length(), 10.0f);
    // Held: one unbiased solve leaves the anchor standing still.
    part.SolveVelocityConstraint(ground, spinner, Vec3(), SoftParams(), false);
    const Vec3 anchor = Motion(spinner).GetLinearVelocity() + Motion(spinner).GetAngularVelocity().Cross(c.arm);
    EXPECT_NEAR(anchor.Length(), 0.0f, 1e-4f);
  }
}

TEST_F(PartsTest, PositionSolveKeepsLockedAxes) {
  // Mask 0x3B: translation along z locked. The correction moves x and y only,
  // and a full mask leaves the move as computed.
  Body* ground = Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* locked = Make(EMotionType::Dynamic, Vec3(0, 0, 0), 1.0f, 0x3B);
  Body* free = Make(EMotionType::Dynamic, Vec3(0, 0, 0), 1.0f);
  const Vec3 error(0.1f, 0.2f, 0.3f);
  for (Body* body : {locked, free}) {
    PointConstraintPart part;
    part.CalculateConstraintProperties(ground, Vec3(), body, Vec3());
    EXPECT_TRUE(part.SolvePositionConstraint(ground, body, error, 0.5f));
    EXPECT_TRUE(Valid(part));
  }
  EXPECT_VEC3_NEAR(free->GetPosition(), Vec3(-0.05f, -0.1f, -0.15f), 1e-6f);
  EXPECT_VEC3_BITS(locked->GetPosition(), Vec3(free->GetPosition().x, free->GetPosition().y, 0.0f));

  // Rotation about z locked (0x1F): an arm that would turn the body about z
  // leaves its rotation alone, the other axes turn.
  Body* noSpin = Make(EMotionType::Dynamic, Vec3(0, 0, 0), 1.0f, 0x1F);
  PointConstraintPart arm;
  arm.CalculateConstraintProperties(ground, Vec3(), noSpin, Vec3(1, 0, 0));
  EXPECT_TRUE(arm.SolvePositionConstraint(ground, noSpin, Vec3(0, 0.1f, 0.1f), 1.0f));
  EXPECT_EQ(noSpin->GetRotation().z, 0.0f);
  EXPECT_NE(noSpin->GetRotation().y, 0.0f);

  // An error of exactly zero moves nothing.
  EXPECT_FALSE(arm.SolvePositionConstraint(ground, noSpin, Vec3(0, -0.0f, 0), 1.0f));
}

TEST_F(PartsTest, AxisPartClampsTheTotal) {
  Body* ground = Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* bob = Make(EMotionType::Dynamic, Vec3(0, 1, 0));
  AxisConstraintPart part;
  EXPECT_TRUE(Valid(part));
  EXPECT_VEC3_BITS(part.GetAxis(), Vec3(1, 0, 0));
  part.CalculateConstraintProperties(ground, Vec3(), bob, Vec3(), Vec3(0, 1, 0), SoftParams(), 0.0f);
  EXPECT_EQ(part.GetEffectiveMass(), 1.0f);
  EXPECT_TRUE(Valid(part));

  // Total 5 and a candidate of 5 - 1 * 8 = -3 with only pushing allowed: the
  // total stops at 0, so -5 is what reaches the body.
  part.SetTotalLambda(5.0f);
  Motion(bob).SetLinearVelocity(Vec3(0, 8, 0));
  EXPECT_TRUE(part.SolveVelocityConstraint(ground, bob, 0.0f, 3.4028235e38f, false));
  EXPECT_EQ(part.GetTotalLambda(), 0.0f);
  EXPECT_VEC3_NEAR(Motion(bob).GetLinearVelocity(), Vec3(0, 3, 0), 1e-6f);

  // An impulse of 0 returns false and leaves the bits (a -0 included) alone.
  Motion(bob).SetLinearVelocity(Vec3(-0.0f, 0.0f, 2.0f));
  EXPECT_FALSE(part.SolveVelocityConstraint(ground, bob, -FLT_MAX, FLT_MAX, true));
  EXPECT_VEC3_BITS(Motion(bob).GetLinearVelocity(), Vec3(-0.0f, 0.0f, 2.0f));

  // The upper bound holds the total too, also in the biased solve.
  Motion(bob).SetLinearVelocity(Vec3(0, -4, 0));
  EXPECT_TRUE(part.SolveVelocityConstraint(ground, bob, -FLT_MAX, 1.5f, true));
  EXPECT_EQ(part.GetTotalLambda(), 1.5f);
  EXPECT_VEC3_NEAR(Motion(bob).GetLinearVelocity(), Vec3(0, -2.5f, 0), 1e-6f);

  // A motor drives the relative velocity to its target, no bias involved.
  part.SetTotalLambda(0.0f);
  EXPECT_TRUE(part.SolveVelocityConstraintWithTargetVelocity(ground, bob, 2.0f, -FLT_MAX, FLT_MAX));
  EXPECT_VEC3_NEAR(Motion(bob).GetLinearVelocity(), Vec3(0, 2, 0), 1e-6f);
  EXPECT_NEAR(part.GetTotalLambda(), 4.5f, 1e-6f);
  EXPECT_TRUE(Valid(part));

  part.Deactivate();
  EXPECT_FALSE(part.IsActive());
  EXPECT_FALSE(part.SolveVelocityConstraint(ground, bob, -FLT_MAX, FLT_MAX, true));
  part.WarmStart(ground, bob, 1.0f);
  EXPECT_VEC3_NEAR(Motion(bob).GetLinearVelocity(), Vec3(0, 2, 0), 1e-6f);
}

TEST_F(PartsTest, AxisPartBiasAndSoftness) {
  // A biased solve with soft parameters: impulse = -m (mass scale) (v + bias)
  // - (impulse scale) total.
  Body* ground = Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* bob = Make(EMotionType::Dynamic, Vec3(0, 1, 0), 0.5f);  // effective mass 0.5
  const SoftParams soft = SoftParamsFromFrequency(60.0f, 2.0f, 1.0f / 240.0f);
  AxisConstraintPart part;
  part.CalculateConstraintProperties(ground, Vec3(), bob, Vec3(), Vec3(0, 1, 0), soft, 0.1f);
  EXPECT_FLOAT_EQ(part.GetBias(), soft.mBiasRate * 0.1f);
  part.SetTotalLambda(1.0f);
  Motion(bob).SetLinearVelocity(Vec3(0, -1, 0));
  EXPECT_TRUE(part.SolveVelocityConstraint(ground, bob, -FLT_MAX, FLT_MAX, true));
  const float expected = 1.0f - 0.5f * soft.mMassScale * (-1.0f + soft.mBiasRate * 0.1f) - soft.mImpulseScale * 1.0f;
  EXPECT_NEAR(part.GetTotalLambda(), expected, 1e-5f);
  EXPECT_NEAR(Motion(bob).GetLinearVelocity().y, -1.0f + 2.0f * (expected - 1.0f), 1e-4f);
  EXPECT_TRUE(Valid(part));
}

TEST_F(PartsTest, AnErrorNoBiasCanHoldGivesNone) {
  // Rate 67.7 (60 Hz, damping 2, 1/240 s) times an error of 1e37 is past the
  // largest float, and a rigid rate of 0 times an infinite error is NaN: the
  // axis, angle and point parts, set up or handed the error later, take no
  // bias and still stop the motion along their axes with the soft solve's
  // impulse.
  Body* ground = Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* bob = Make(EMotionType::Dynamic, Vec3(0, 1, 0), 0.5f);  // effective mass 0.5, inertia about z 1/12
  const SoftParams soft = SoftParamsFromFrequency(60.0f, 2.0f, 1.0f / 240.0f);
  struct Case {
    SoftParams soft;
    float error;
  };
  for (const Case c : {Case{soft, 1.0e37f}, Case{soft, -1.0e37f}, Case{soft, FLT_MAX}, Case{soft, kInf},
                       Case{soft, kNaN}, Case{SoftParams(), kInf}, Case{SoftParams(), -kInf}, Case{SoftParams(), kNaN}}) {
    SCOPED_TRACE(testing::Message() << "rate " << c.soft.mBiasRate << " error " << c.error);
    AxisConstraintPart axis;
    axis.CalculateConstraintProperties(ground, Vec3(), bob, Vec3(), Vec3(0, 1, 0), c.soft, c.error);
    AngleConstraintPart angle;
    angle.CalculateConstraintProperties(ground, bob, Vec3(0, 0, 1), c.soft, c.error);
    for (float bias : {axis.GetBias(), angle.GetBias()}) EXPECT_EQ(Bits(bias), Bits(0.0f));
    EXPECT_TRUE(axis.IsActive() && angle.IsActive());
    EXPECT_TRUE(Valid(axis));
    EXPECT_TRUE(Valid(angle));

    Motion(bob).SetLinearVelocity(Vec3(0, -1, 0));
    Motion(bob).SetAngularVelocity(Vec3(0, 0, 3));
    EXPECT_TRUE(axis.SolveVelocityConstraint(ground, bob, -FLT_MAX, FLT_MAX, true));
    EXPECT_TRUE(angle.SolveVelocityConstraint(ground, bob, -FLT_MAX, FLT_MAX, true));
    EXPECT_NEAR(axis.GetTotalLambda(), 0.5f * c.soft.mMassScale, 1e-6f);
    EXPECT_NEAR(angle.GetTotalLambda(), -3.0f / 12.0f * c.soft.mMassScale, 1e-6f);
    EXPECT_NEAR(Motion(bob).GetLinearVelocity().y, -1.0f + c.soft.mMassScale, 1e-5f);
    EXPECT_NEAR(Motion(bob).GetAngularVelocity().z, 3.0f * (1.0f - c.soft.mMassScale), 1e-5f);

    // An owner that measures again between iterations.
    for (float error : {1.0e37f, kInf, kNaN}) {
      axis.SetError(error);
      angle.SetError(error);
      EXPECT_EQ(Bits(axis.GetBias()), Bits(0.0f));
      EXPECT_EQ(Bits(angle.GetBias()), Bits(0.0f));
      EXPECT_TRUE(Valid(axis));
      EXPECT_TRUE(Valid(angle));
    }

    // The point part is handed its error at every iteration: a component
    // whose bias is not a float gets none, as if that component were 0, and
    // the others keep theirs bit for bit.
    PointConstraintPart point, reference;
    point.CalculateConstraintProperties(ground, Vec3(), bob, Vec3());
    reference.CalculateConstraintProperties(ground, Vec3(), bob, Vec3());
    Motion(bob).SetLinearVelocity(Vec3(0, -1, 0));
    EXPECT_TRUE(point.SolveVelocityConstraint(ground, bob, Vec3(c.error, 0.5f, -c.error), c.soft, true));
    const Vec3 after = Motion(bob).GetLinearVelocity();
    Motion(bob).SetLinearVelocity(Vec3(0, -1, 0));
    EXPECT_TRUE(reference.SolveVelocityConstraint(ground, bob, Vec3(0, 0.5f, 0), c.soft, true));
    EXPECT_VEC3_BITS(point.GetTotalLambda(), reference.GetTotalLambda());
    EXPECT_VEC3_BITS(after, Motion(bob).GetLinearVelocity());
    EXPECT_VEC3_NEAR(point.GetTotalLambda(),
                     Vec3(0, 0.5f * c.soft.mMassScale * (1.0f - 0.5f * c.soft.mBiasRate), 0), 1e-4f);
    EXPECT_TRUE(Valid(point));
  }
  // Every error whose bias is a float keeps it bit for bit, a rigid -0 too.
  AxisConstraintPart part;
  part.CalculateConstraintProperties(ground, Vec3(), bob, Vec3(), Vec3(0, 1, 0), soft, 5.0e36f);
  EXPECT_EQ(Bits(part.GetBias()), Bits(soft.mBiasRate * 5.0e36f));
  part.CalculateConstraintProperties(ground, Vec3(), bob, Vec3(), Vec3(0, 1, 0), SoftParams(), -2.0f);
  EXPECT_EQ(Bits(part.GetBias()), Bits(-0.0f));
}

TEST_F(PartsTest, AnglePart) {
  Body* ground = Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* wheel = Make(EMotionType::Dynamic, Vec3(0, 1, 0), 6.0f);  // inertia 1
  AngleConstraintPart part;
  EXPECT_TRUE(Valid(part));
  part.CalculateConstraintProperties(ground, wheel, Vec3(0, 0, 1), SoftParams(), 0.0f);
  EXPECT_NEAR(part.GetEffectiveMass(), 1.0f, 1e-6f);
  Motion(wheel).SetAngularVelocity(Vec3(0.5f, 0, 2));
  EXPECT_TRUE(part.SolveVelocityConstraint(ground, wheel, -FLT_MAX, FLT_MAX, false));
  EXPECT_VEC3_NEAR(Motion(wheel).GetAngularVelocity(), Vec3(0.5f, 0, 0), 1e-6f);
  EXPECT_VEC3_BITS(Motion(wheel).GetLinearVelocity(), Vec3());
  EXPECT_NEAR(part.GetTotalLambda(), -2.0f, 1e-6f);

  part.SetTotalLambda(0.0f);
  EXPECT_TRUE(part.SolveVelocityConstraintWithTargetVelocity(ground, wheel, 3.0f, -FLT_MAX, 1.0f));
  EXPECT_EQ(part.GetTotalLambda(), 1.0f);  // wanted 3, held at 1
  EXPECT_VEC3_NEAR(Motion(wheel).GetAngularVelocity(), Vec3(0.5f, 0, 1), 1e-6f);

  // Position correction: baumgarte of the error, as a turn of the dynamic body.
  part.CalculateConstraintProperties(ground, wheel, Vec3(0, 0, 1), SoftParams(), 0.2f);
  EXPECT_FALSE(part.SolvePositionConstraint(ground, wheel, 0.0f, 0.5f));
  EXPECT_TRUE(part.SolvePositionConstraint(ground, wheel, 0.2f, 0.5f));
  EXPECT_NEAR(2.0f * std::atan2(wheel->GetRotation().z, wheel->GetRotation().w), -0.1f, 1e-3f);
  EXPECT_QUAT_BITS(ground->GetRotation(), Quat::sIdentity());
  EXPECT_TRUE(Valid(part));

  // Between two static bodies it is inert.
  Body* other = Make(EMotionType::Static, Vec3(0, 2, 0));
  part.CalculateConstraintProperties(ground, other, Vec3(0, 0, 1), SoftParams(), 0.2f);
  EXPECT_FALSE(part.IsActive());
  EXPECT_FALSE(part.SolvePositionConstraint(ground, other, 0.2f, 0.5f));
}

TEST_F(PartsTest, SharedImpulseApplications) {
  Body* a = Make(EMotionType::Dynamic, Vec3(0, 0, 0), 2.0f);  // inverse mass 0.5, inertia 1/3
  Body* b = Make(EMotionType::Dynamic, Vec3(3, 0, 0), 1.0f);

  // The generic Jacobian carries its own signs: both bodies get +impulse.
  GenericJacobianPart generic;
  generic.mLinear1 = Vec3(1, 0, 0);
  generic.mLinear2 = Vec3(0, -1, 0);
  generic.mInvI1Angular1 = Vec3(0, 0, 3);
  generic.mInvI2Angular2 = Vec3(0, 6, 0);
  generic.ApplyLambda(a, b, 2.0f);
  EXPECT_VEC3_NEAR(Motion(a).GetLinearVelocity(), Vec3(1, 0, 0), 1e-6f);
  EXPECT_VEC3_NEAR(Motion(a).GetAngularVelocity(), Vec3(0, 0, 6), 1e-6f);
  EXPECT_VEC3_NEAR(Motion(b).GetLinearVelocity(), Vec3(0, -2, 0), 1e-6f);
  EXPECT_VEC3_NEAR(Motion(b).GetAngularVelocity(), Vec3(0, 12, 0), 1e-6f);

  // Independent axes: body 1 along -n1, body 2 along +n2.
  IndependentAxisConstraintPart independent;
  independent.mN1 = Vec3(1, 0, 0);
  independent.mN2 = Vec3(0, 0, 1);
  independent.mInvI1R1xN1 = Vec3(0, 1, 0);
  independent.mInvI2R2xN2 = Vec3(1, 0, 0);
  independent.ApplyLambda(a, b, 1.0f);
  EXPECT_VEC3_NEAR(Motion(a).GetLinearVelocity(), Vec3(0.5f, 0, 0), 1e-6f);
  EXPECT_VEC3_NEAR(Motion(a).GetAngularVelocity(), Vec3(0, -1, 6), 1e-6f);
  EXPECT_VEC3_NEAR(Motion(b).GetLinearVelocity(), Vec3(0, -2, 1), 1e-6f);
  EXPECT_VEC3_NEAR(Motion(b).GetAngularVelocity(), Vec3(1, 12, 0), 1e-6f);

  // Neither writes a body that is not dynamic, and both keep to the mask.
  Body* wall = Make(EMotionType::Static, Vec3(9, 0, 0));
  Body* rail = Make(EMotionType::Dynamic, Vec3(0, 5, 0), 1.0f, EAllowedDOFs::TranslationZ);
  generic.ApplyLambda(wall, rail, 1.0f);
  independent.ApplyLambda(rail, wall, 1.0f);
  EXPECT_VEC3_BITS(Motion(rail).GetLinearVelocity(), Vec3());
  EXPECT_VEC3_BITS(Motion(rail).GetAngularVelocity(), Vec3());
}

TEST_F(PartsTest, StiffSpringStartsSoftAtItsFirstSetup) {
  // k 100, c 0 against an effective mass of 1 (a unit body on a static
  // anchor, zero arms): the first setup already sees that mass, and so does
  // the first after a reset.
  Body* anchor = Make(EMotionType::Static, Vec3(0, 2, 0));
  Body* bob = Make(EMotionType::Dynamic, Vec3(0, 0, 0));
  physics_test::TestSpringJointSettings s;
  s.mPoint1 = Vec3(0, 2, 0);
  s.mPoint2 = Vec3(0, 0, 0);
  s.mRestLength = 1.5f;
  s.mStiffness = 100.0f;
  s.mFrequency = 60.0f;  // ignored: the stiffness wins
  Ref<physics_test::TestSpringJoint> spring = new physics_test::TestSpringJoint(*anchor, *bob, s);
  const float dt = 1.0f / 240.0f;
  for (int round = 0; round < 2; ++round) {
    spring->SetupVelocityConstraint(dt);
    const AxisConstraintPart& part = spring->GetPart();
    EXPECT_EQ(part.GetEffectiveMass(), 1.0f);
    ExpectSoft(part.GetSoftParams(), 4.8980f, 0.0784f, 0.9216f, 5e-5f);
    EXPECT_NEAR(part.GetBias(), 4.8980f * 0.5f, 1e-3f);
    EXPECT_TRUE(Valid(part));
    spring->ResetWarmStart();
  }
}

TEST_F(PartsTest, SpringRestoredMidRunReplaysBitForBit) {
  // The spring joint, its anchor and its bob run 30 steps; bodies and joint
  // are saved, restored into fresh ones, and both worlds run 30 more.
  struct World {
    BodyManager bodies;
    Body* anchor = nullptr;
    Body* bob = nullptr;
    Ref<physics_test::TestSpringJoint> spring;
    World() {
      bodies.Init(4);
      anchor = MakeBody(bodies, EMotionType::Static, Vec3(0, 2, 0));
      bob = MakeBody(bodies, EMotionType::Dynamic, Vec3(0.3f, 0, 0.1f), 1.0f);
      physics_test::TestSpringJointSettings s;
      s.mPoint1 = Vec3(0, 2, 0);
      s.mPoint2 = Vec3(0.3f, 0.2f, 0.1f);  // off the centre: the bob swings and turns
      s.mRestLength = 1.5f;
      s.mStiffness = 100.0f;
      s.mDamping = 2.0f;
      spring = new physics_test::TestSpringJoint(*anchor, *bob, s);
    }
    void Run(int steps) {
      for (int i = 0; i < steps; ++i) StepJoints(bodies, {spring.GetPtr()});
    }
    std::vector<uint8_t> State() const {
      StreamOutBuffer out;
      out.Write(bob->GetPosition());
      out.Write(bob->GetRotation());
      bob->GetMotionProperties()->SaveState(out);
      spring->SaveState(out);
      return out.GetData();
    }
    void Restore(const std::vector<uint8_t>& bytes) {
      StreamInBuffer in(bytes.data(), bytes.size());
      Vec3 position;
      Quat rotation;
      in.Read(position);
      in.Read(rotation);
      bob->SetPosition(position);
      bob->SetRotation(rotation);
      bob->GetMotionProperties()->RestoreState(in);
      spring->RestoreState(in);
      EXPECT_FALSE(in.IsFailed());
      EXPECT_TRUE(in.IsEOF());
    }
  };
  World original;
  original.Run(30);
  const std::vector<uint8_t> saved = original.State();
  World restored;
  restored.Restore(saved);
  EXPECT_EQ(restored.State(), saved);
  original.Run(30);
  restored.Run(30);
  EXPECT_EQ(restored.State(), original.State());
  EXPECT_NE(original.State(), saved);  // it did move
}

TEST_F(PartsTest, NonFiniteBodyLeavesPartsInert) {
  // A body turned by NaN: its inverse inertia is NaN, so the parts that need
  // it go inactive instead of spreading NaN into the other body.
  Body* ground = Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* broken = Make(EMotionType::Dynamic, Vec3(0, 1, 0));
  broken->SetRotation(Quat(kNaN, 0, 0, 1));
  Motion(broken).SetLinearVelocity(Vec3(0, 1, 0));
  PointConstraintPart point;
  point.CalculateConstraintProperties(ground, Vec3(), broken, Vec3(0, 1, 0));
  EXPECT_FALSE(point.IsActive());
  EXPECT_TRUE(Valid(point));
  AngleConstraintPart angle;
  angle.CalculateConstraintProperties(ground, broken, Vec3(0, 0, 1), SoftParams(), 1.0f);
  EXPECT_FALSE(angle.IsActive());
  EXPECT_TRUE(Valid(angle));
  EXPECT_FALSE(point.SolveVelocityConstraint(ground, broken, Vec3(), SoftParams(), true));
  EXPECT_FALSE(angle.SolveVelocityConstraint(ground, broken, -FLT_MAX, FLT_MAX, true));
  EXPECT_VEC3_BITS(Motion(broken).GetLinearVelocity(), Vec3(0, 1, 0));
}
