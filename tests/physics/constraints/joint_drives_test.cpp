// The drives of the one-degree-of-freedom joints: the position motor's
// default spring, the joint spring rule, the motor's bounds (given either
// way round), dt 0, a velocity motor that ignores useBias, mode changes
// between steps, and the bounds a linear drive reads.
#include "physics/constraints/JointDrives.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "tests/physics/constraints/joint_test_support.h"

using namespace Qorvik;
using physics_test::Bits;
using physics_test::JointWorld;

namespace {

constexpr float kDt = 1.0f / 240.0f;

// A static body and a dynamic unit box of mass 6 (inertia 1 about each axis),
// with one angle part and one axis part about and along +Z between them.
class DriveTest : public testing::Test {
 protected:
  void SetUp() override {
    fixed_ = world_.Make(EMotionType::Static, Vec3(0, 0, 0));
    moving_ = world_.Make(EMotionType::Dynamic, Vec3(0, 0, 1), 6.0f);
    frame_.mBody1 = fixed_;
    frame_.mBody2 = moving_;
    frame_.mArm1 = Vec3(0, 0, 0.5f);
    frame_.mArm2 = Vec3(0, 0, -0.5f);
    frame_.mAxis = Vec3(0, 0, 1);
  }
  MotionProperties& Motion() { return *moving_->GetMotionProperties(); }

  JointWorld world_;
  Body* fixed_ = nullptr;
  Body* moving_ = nullptr;
  DriveFrame frame_;
};

}  // namespace

TEST(PhysicsJointDrives, PositionMotorDefaultIsCriticallyDampedTwentyHertz) {
  const SoftParams soft = PositionMotorDefaultSoftParams(kDt);
  EXPECT_EQ(Bits(soft.mBiasRate), 0x42472E87u) << soft.mBiasRate;  // 49.795437
  EXPECT_EQ(Bits(soft.mMassScale), 0x3F11B832u) << soft.mMassScale;  // 0.56921685
  EXPECT_EQ(Bits(soft.mImpulseScale), 0x3EDC8F9Du) << soft.mImpulseScale;  // 0.43078318
  EXPECT_EQ(PositionMotorDefaultSoftParams(0.0f), SoftParams());
  EXPECT_EQ(PositionMotorDefaultSoftParams(-kDt), SoftParams());
}

TEST(PhysicsJointDrives, SpringRule) {
  // Stiffness wins over a frequency given with it; all zero is the default.
  const SpringSettings both{2.0f, 0.5f, 100.0f};
  EXPECT_EQ(JointSpringSoftParams(both, 2.0f, kDt), SoftParamsFromStiffness(100.0f, 0.5f, 2.0f, kDt));
  const SpringSettings frequency{2.0f, 0.5f, 0.0f};
  EXPECT_EQ(JointSpringSoftParams(frequency, 2.0f, kDt), SoftParamsFromFrequency(2.0f, 0.5f, kDt));
  const SpringSettings none{0.0f, 0.0f, 0.0f};
  EXPECT_EQ(JointSpringSoftParams(none, 2.0f, kDt), SoftParams());
  EXPECT_EQ(JointSpringSoftParams(none, 2.0f, kDt, PositionMotorDefaultSoftParams(kDt)),
            PositionMotorDefaultSoftParams(kDt));
  EXPECT_FALSE(none.HasSpring());
  EXPECT_TRUE(frequency.HasSpring());
}

TEST_F(DriveTest, StiffnessSoftensThisSetupsMass) {
  // A fresh part holds effective mass 0; the spring must see the mass the
  // same set-up computes (1 about Z), not 1e-8.
  AngleConstraintPart part;
  CalculateJointSpringProperties(part, frame_, SpringSettings{0.0f, 0.0f, 100.0f}, kDt, 0.25f);
  EXPECT_FLOAT_EQ(part.GetEffectiveMass(), 1.0f);
  const SoftParams expected = SoftParamsFromStiffness(100.0f, 0.0f, part.GetEffectiveMass(), kDt);
  EXPECT_EQ(part.GetSoftParams(), expected);
  EXPECT_EQ(Bits(part.GetBias()), Bits(expected.mBiasRate * 0.25f));
}

TEST_F(DriveTest, PositionMotorSetup) {
  AngleConstraintPart motor;
  JointDrives drives;
  MotorSettings settings;
  settings.mMode = 7;  // any mode but 0 and 1 drives the position
  drives.SetupMotor(motor, frame_, settings, EDriveKind::Angular, 0.75f, 0.25f, kDt);
  EXPECT_TRUE(drives.IsMotorPositionMode());
  EXPECT_EQ(motor.GetSoftParams(), PositionMotorDefaultSoftParams(kDt));
  EXPECT_EQ(Bits(motor.GetBias()), Bits(PositionMotorDefaultSoftParams(kDt).mBiasRate * 0.5f));
  EXPECT_EQ(drives.GetMotorTargetRate(), 0.0f);
  EXPECT_EQ(Bits(drives.GetMotorLowerImpulse()), Bits(kDt * -1.0e30f));
  EXPECT_EQ(Bits(drives.GetMotorUpperImpulse()), Bits(kDt * 1.0e30f));

  // dt 0: no impulse allowed either way and the spring rigid.
  drives.SetupMotor(motor, frame_, settings, EDriveKind::Angular, 0.75f, 0.25f, 0.0f);
  EXPECT_EQ(drives.GetMotorLowerImpulse(), 0.0f);
  EXPECT_EQ(drives.GetMotorUpperImpulse(), 0.0f);
  EXPECT_EQ(motor.GetSoftParams(), SoftParams());
  AngleConstraintPart friction;
  drives.SetupFriction(friction, frame_, 3.0f, 0.0f);
  EXPECT_EQ(drives.GetFrictionImpulse(), 0.0f);
}

TEST_F(DriveTest, BoundsGivenTheWrongWayRound) {
  // Minimum torque 5 above maximum 2: a candidate below 5·dt gets 5·dt,
  // every other 2·dt.
  MotorSettings settings;
  settings.mMode = MotorSettings::cVelocity;
  settings.mMinTorque = 5.0f;
  settings.mMaxTorque = 2.0f;
  const struct {
    float target;
    float expected;
  } cases[] = {{-100.0f, 5.0f * kDt}, {0.0f, 5.0f * kDt}, {100.0f, 2.0f * kDt}};
  for (const auto& c : cases) {
    AngleConstraintPart motor;
    JointDrives drives;
    settings.mTargetVelocity = c.target;
    Motion().SetAngularVelocity(Vec3::sZero());
    drives.SetupMotor(motor, frame_, settings, EDriveKind::Angular, 0.0f, 0.0f, kDt);
    EXPECT_TRUE(drives.SolveMotor(motor, fixed_, moving_, true));
    EXPECT_EQ(Bits(motor.GetTotalLambda()), Bits(c.expected)) << c.target;
  }
}

TEST_F(DriveTest, LinearDriveReadsTheForceBounds) {
  AxisConstraintPart motor;
  JointDrives drives;
  MotorSettings settings;
  settings.mMode = MotorSettings::cVelocity;
  settings.mTargetVelocity = 50.0f;
  settings.mMinForce = -3.0f;
  settings.mMaxForce = 3.0f;
  settings.mMinTorque = -1000.0f;
  settings.mMaxTorque = 1000.0f;
  drives.SetupMotor(motor, frame_, settings, EDriveKind::Linear, 0.0f, 0.0f, kDt);
  EXPECT_TRUE(drives.SolveMotor(motor, fixed_, moving_, true));
  EXPECT_EQ(Bits(motor.GetTotalLambda()), Bits(3.0f * kDt));
  EXPECT_FLOAT_EQ(Motion().GetLinearVelocity().z, 3.0f * kDt / 6.0f);

  // Friction along the axis takes off at most its bound per step (the bound
  // is on the accumulated impulse) and never turns the motion round.
  AxisConstraintPart friction;
  drives.SetupFriction(friction, frame_, 12.0f, kDt);
  EXPECT_EQ(Bits(drives.GetFrictionImpulse()), Bits(12.0f * kDt));
  Motion().SetLinearVelocity(Vec3(0, 0, 0.01f));
  EXPECT_TRUE(drives.SolveFriction(friction, fixed_, moving_));
  const float slowed = Motion().GetLinearVelocity().z;
  EXPECT_NEAR(slowed, 0.01f - 12.0f * kDt / 6.0f, 1e-7f);
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(drives.SolveFriction(friction, fixed_, moving_));
  EXPECT_EQ(Bits(Motion().GetLinearVelocity().z), Bits(slowed));
  Motion().SetLinearVelocity(Vec3(0, 0, -0.001f));
  drives.SetupFriction(friction, frame_, 12.0f, kDt);
  EXPECT_TRUE(drives.SolveFriction(friction, fixed_, moving_));
  EXPECT_NEAR(Motion().GetLinearVelocity().z, 0.0f, 1e-8f);
}

TEST_F(DriveTest, VelocityMotorIgnoresUseBias) {
  // Two identical pairs, one solved biased and one not: the same bits.
  Body* fixed2 = world_.Make(EMotionType::Static, Vec3(5, 0, 0));
  Body* moving2 = world_.Make(EMotionType::Dynamic, Vec3(5, 0, 1), 6.0f);
  DriveFrame frame2 = frame_;
  frame2.mBody1 = fixed2;
  frame2.mBody2 = moving2;
  MotorSettings settings;
  settings.mMode = MotorSettings::cVelocity;
  settings.mTargetVelocity = 1.5f;
  settings.mMaxTorque = 20.0f;
  AngleConstraintPart motor1, motor2;
  JointDrives drives1, drives2;
  Motion().SetAngularVelocity(Vec3(0.1f, -0.2f, 0.3f));
  moving2->GetMotionProperties()->SetAngularVelocity(Vec3(0.1f, -0.2f, 0.3f));
  drives1.SetupMotor(motor1, frame_, settings, EDriveKind::Angular, 0.4f, 0.0f, kDt);
  drives2.SetupMotor(motor2, frame2, settings, EDriveKind::Angular, 0.4f, 0.0f, kDt);
  for (int i = 0; i < 5; ++i) {
    drives1.SolveMotor(motor1, fixed_, moving_, true);
    drives2.SolveMotor(motor2, fixed2, moving2, false);
  }
  EXPECT_VEC3_BITS(Motion().GetAngularVelocity(), moving2->GetMotionProperties()->GetAngularVelocity());
  EXPECT_EQ(Bits(motor1.GetTotalLambda()), Bits(motor2.GetTotalLambda()));
  EXPECT_NE(motor1.GetTotalLambda(), 0.0f);
}

TEST_F(DriveTest, ModeChangesBetweenSteps) {
  AngleConstraintPart motor;
  JointDrives drives;
  MotorSettings settings;
  settings.mMode = MotorSettings::cPosition;
  settings.mTargetPosition = 1.0f;
  drives.SetupMotor(motor, frame_, settings, EDriveKind::Angular, 0.0f, settings.mTargetPosition, kDt);
  for (int i = 0; i < 3; ++i) drives.SolveMotor(motor, fixed_, moving_, true);
  const float kept = motor.GetTotalLambda();
  ASSERT_NE(kept, 0.0f);

  // Position to velocity keeps the impulse for the next warm start ...
  settings.mMode = MotorSettings::cVelocity;
  drives.SetupMotor(motor, frame_, settings, EDriveKind::Angular, 0.0f, 0.0f, kDt);
  EXPECT_EQ(Bits(motor.GetTotalLambda()), Bits(kept));
  EXPECT_FALSE(drives.IsMotorPositionMode());
  EXPECT_TRUE(motor.IsActive());

  // ... off clears it and the part drops out of warm start and solve.
  settings.mMode = MotorSettings::cOff;
  drives.SetupMotor(motor, frame_, settings, EDriveKind::Angular, 0.0f, 0.0f, kDt);
  EXPECT_EQ(motor.GetTotalLambda(), 0.0f);
  EXPECT_FALSE(motor.IsActive());
  const Vec3 before = Motion().GetAngularVelocity();
  motor.WarmStart(fixed_, moving_, 1.0f);
  EXPECT_FALSE(drives.SolveMotor(motor, fixed_, moving_, true));
  EXPECT_VEC3_BITS(Motion().GetAngularVelocity(), before);
}

TEST_F(DriveTest, TargetsAndBoundsThatAreNotFinite) {
  // A broken target drives to 0 and a broken bound does not bound: the
  // velocities stay finite whatever the owner wrote.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const float bad : {nan, inf, -inf}) {
    MotorSettings settings;
    settings.mMode = MotorSettings::cVelocity;
    settings.mTargetVelocity = bad;
    settings.mMinTorque = bad;
    settings.mMaxTorque = bad;
    AngleConstraintPart motor;
    JointDrives drives;
    Motion().SetAngularVelocity(Vec3(0, 0, 1));
    drives.SetupMotor(motor, frame_, settings, EDriveKind::Angular, 0.0f, 0.0f, kDt);
    EXPECT_EQ(drives.GetMotorTargetRate(), 0.0f);
    EXPECT_EQ(drives.GetMotorLowerImpulse(), -FLT_MAX);
    EXPECT_EQ(drives.GetMotorUpperImpulse(), FLT_MAX);
    drives.SolveMotor(motor, fixed_, moving_, true);
    EXPECT_NEAR(Motion().GetAngularVelocity().z, 0.0f, 1e-6f) << bad;

    settings.mMode = MotorSettings::cPosition;
    drives.SetupMotor(motor, frame_, settings, EDriveKind::Angular, 0.5f, bad, kDt);
    EXPECT_TRUE(std::isfinite(motor.GetBias())) << bad;
    EXPECT_EQ(Bits(motor.GetBias()), Bits(PositionMotorDefaultSoftParams(kDt).mBiasRate * 0.5f)) << bad;
  }
}
