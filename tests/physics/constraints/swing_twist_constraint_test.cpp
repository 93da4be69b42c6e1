// The swing-twist joint: twist and swing limits in both swing modes (a zero
// half angle locking its swing), the twist position motor, motor and
// friction parts left alone when off, breaking by the point part alone, the
// reset that keeps the motors, drawing and the saved state.
#include "physics/constraints/SwingTwistConstraint.h"

#include <gtest/gtest.h>

#include <cmath>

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

// Degrees in one radian. AboutAxis multiplies by it because About takes degrees, while the joint's
// limits and angles here are in radians: 0.5 becomes about 28.65.
constexpr float kDegrees = 57.29578f;

Quat AboutAxis(const Vec3& axis, float radians) { return About(axis, radians * kDegrees); }

// A static base and a 1 kg unit box on the same centre, joined there with
// the twist axes along X and the plane axes along Y; no gravity.
class SwingTwistTest : public testing::Test {
 protected:
  void SetUp() override {
    world_.settings.mGravity = Vec3::sZero();
    base_ = world_.Make(EMotionType::Static, Vec3(0, 0, 0));
    limb_ = world_.Make(EMotionType::Dynamic, Vec3(0, 0, 0));
  }
  // Gives a twist range symmetric about zero and the same half angle to both swings. Friction,
  // motors and the break threshold keep their defaults, so a test that needs them sets them on the
  // result.
  static SwingTwistConstraintSettings Pyramid(float twist, float swing) {
    SwingTwistConstraintSettings s;
    s.mSwingType = SwingTwistConstraintPart::cSwingPyramid;
    s.mTwistMinAngle = -twist;
    s.mTwistMaxAngle = twist;
    s.mNormalHalfConeAngle = s.mPlaneHalfConeAngle = swing;
    return s;
  }
  SwingTwistConstraint* Make(const SwingTwistConstraintSettings& s) {
    return world_.Add(new SwingTwistConstraint(*base_, *limb_, s));
  }
  // The torque is added again before every step, so it presses on the joint for the whole run
  // instead of kicking it once.
  void Torque(const Vec3& torque, int ticks) {
    for (int tick = 0; tick < ticks; ++tick) {
      limb_->GetMotionProperties()->AddTorque(torque);
      world_.Step();
    }
  }

  JointWorld world_;
  Body* base_ = nullptr;
  Body* limb_ = nullptr;
};

}  // namespace

TEST_F(SwingTwistTest, DefaultsAreAFreeBallJoint) {
  SwingTwistConstraint* joint = Make(SwingTwistConstraintSettings());
  EXPECT_EQ(joint->GetSubType(), EConstraintSubType::SwingTwist);
  limb_->GetMotionProperties()->SetAngularVelocity(Vec3(1, 2, 3));
  world_.Step(30);
  const SwingTwistConstraintPart& limits = joint->GetSwingTwistPart();
  EXPECT_FALSE(limits.IsTwistActive() || limits.IsSwingYActive() || limits.IsSwingZActive());
  // Compared bit for bit, so even a tiny impulse from the joint about any axis would fail the
  // test.
  EXPECT_VEC3_BITS(limb_->GetMotionProperties()->GetAngularVelocity(), Vec3(1, 2, 3));
}

TEST_F(SwingTwistTest, TwistLimitHoldsATorque) {
  SwingTwistConstraint* joint = Make(Pyramid(0.2f, 0.4f));
  Torque(Vec3(100, 0, 0), 120);
  const SwingTwistConstraintPart& limits = joint->GetSwingTwistPart();
  // Held on its maximum, crossed or armed ahead of it.
  EXPECT_TRUE(limits.IsTwistActive() || limits.GetArmedSide(0) == ELimitSide::Upper);
  // A limit held at its maximum pushes towards negative twist, so its accumulated impulse is below
  // zero. The angle may settle slightly to either side of 0.2, hence the band from 0.19 to 0.23.
  EXPECT_LT(limits.GetTwistPart().GetTotalLambda(), 0.0f);
  EXPECT_LE(limits.GetTwistAngle(), 0.23f);
  EXPECT_GT(limits.GetTwistAngle(), 0.19f);
  EXPECT_LT(std::fabs(limits.GetSwingYAngle()), 0.01f);
  EXPECT_LT(std::fabs(limits.GetSwingZAngle()), 0.01f);
}

// Drives the part directly, without a joint or a world step, so that the sign of its impulse can
// be checked after each single solve.
TEST(SwingTwistPart, PyramidLimitPushesOnlyBackIntoItsRange) {
  JointWorld world;
  Body* base = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* limb = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0));
  SwingTwistConstraintPart part;
  part.SetSwingMode(SwingTwistConstraintPart::cSwingPyramid);
  // The pairs are twist, swing Y and swing Z. Only swing Y is narrow, and its two bounds differ in
  // size, so mixing them up would show: a swing of -0.4 is 0.1 below -0.3, which gives the error
  // of -0.1 expected further down.
  part.SetLimits(-3.0f, 3.0f, -0.3f, 0.5f, -3.0f, 3.0f);
  limb->SetRotation(AboutAxis(Vec3(0, 1, 0), -0.4f));
  limb->GetMotionProperties()->SetAngularVelocity(Vec3(0, -2, 0));
  // The base is not rotated, so the limb's own rotation serves as the rotation between the two
  // bodies.
  part.CalculateConstraintProperties(base, limb, limb->GetRotation(), Quat::sIdentity(),
                                     SoftParamsFromFrequency(60.0f, 2.0f, 1.0f / 240.0f));
  ASSERT_TRUE(part.IsSwingYActive());
  EXPECT_NEAR(part.GetSwingYError(), -0.1f, 1e-5f);
  for (int i = 0; i < 8; ++i) {
    part.SolveVelocityConstraint(base, limb, i % 2 == 0);
    // Below the minimum the part may only push towards positive Y. The accumulated impulse
    // therefore has to stay at or above zero after every iteration, not just the last one.
    ASSERT_GE(part.GetSwingYPart().GetTotalLambda(), 0.0f);
  }
  EXPECT_GT(limb->GetMotionProperties()->GetAngularVelocity().y, -1e-3f);  // stopped, softly
}

TEST_F(SwingTwistTest, ConeWithAZeroHalfAngleLocksThatSwing) {
  // Swing about Y within 0.5, about Z locked.
  SwingTwistConstraintSettings s;
  // The plane half angle bounds the swing about Y and the normal half angle the swing about Z, as
  // the errors checked below show.
  s.mPlaneHalfConeAngle = 0.5f;
  s.mNormalHalfConeAngle = 0.0f;
  SwingTwistConstraint* joint = Make(s);
  const SwingTwistConstraintPart& limits = joint->GetSwingTwistPart();

  // Only the setup is run, so the errors come straight from the pose: 0.6 against a half angle of
  // 0.5 leaves 0.1. The locked Z swing is at zero, which is not past its limit, so it stays
  // inactive.
  limb_->SetRotation(AboutAxis(Vec3(0, 1, 0), 0.6f));
  joint->SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_TRUE(limits.IsSwingYActive());
  EXPECT_NEAR(limits.GetSwingYError(), 0.1f, 1e-5f);
  EXPECT_FALSE(limits.IsSwingZActive());

  // With a half angle of zero the whole swing counts as error, so 0.2 about Z gives 0.2.
  limb_->SetRotation(AboutAxis(Vec3(0, 0, 1), 0.2f));
  joint->SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_TRUE(limits.IsSwingZActive());
  EXPECT_NEAR(limits.GetSwingZError(), 0.2f, 1e-5f);
  EXPECT_FALSE(limits.IsSwingYActive());

  // Starts again from the aligned pose, so the final angle shows what the lock lets through under
  // a steady torque.
  limb_->SetRotation(Quat::sIdentity());
  Torque(Vec3(0, 0, 50), 60);
  EXPECT_LT(std::fabs(limits.GetSwingZAngle()), 0.01f);
}

TEST_F(SwingTwistTest, TwistPositionMotorTurnsBackToTheTarget) {
  SwingTwistConstraintSettings s;
  s.mTwistMotor.mMode = MotorSettings::cPosition;
  SwingTwistConstraint* joint = Make(s);
  // The motor's target is left at its default, and the limb has to turn from 0.5 back to a twist
  // of about zero.
  limb_->SetRotation(AboutAxis(Vec3(1, 0, 0), 0.5f));
  world_.Step(60);
  EXPECT_LT(std::fabs(joint->GetSwingTwistPart().GetTwistAngle()), 0.01f);
  EXPECT_TRUE(joint->GetMotorPart(0).IsActive());
  EXPECT_FALSE(joint->GetMotorPart(1).IsActive() || joint->GetMotorPart(2).IsActive());
  const std::vector<uint8_t> bytes = SavedState(*joint);
  EXPECT_EQ(Bits(FloatAt(bytes, 42)), 0u);  // motor Y
  EXPECT_EQ(Bits(FloatAt(bytes, 50)), 0u);  // motor Z

  // The reset keeps the motor's impulse; the limits still act afterwards.
  SwingTwistConstraintSettings limited = Pyramid(0.2f, 0.4f);
  limited.mTwistMotor.mMode = MotorSettings::cVelocity;
  limited.mTwistMotor.mMaxTorque = 10.0f;
  // The first joint stays in the world, so both joints act on the limb in the steps that follow.
  SwingTwistConstraint* driven = Make(limited);
  world_.Step(5);
  limb_->SetRotation(AboutAxis(Vec3(0, 0, 1), 0.6f));
  driven->SetupVelocityConstraint(1.0f / 240.0f);
  const float motor = driven->GetMotorPart(0).GetTotalLambda();
  // Without a nonzero impulse here, the check that the reset keeps it would prove nothing.
  ASSERT_NE(motor, 0.0f);
  driven->ResetWarmStart();
  EXPECT_EQ(driven->GetMotorPart(0).GetTotalLambda(), motor);
  EXPECT_VEC3_BITS(driven->GetTotalLambdaPosition(), Vec3::sZero());
  // The limit is found again from the pose after the reset: 0.6 about Z less the half angle of 0.4
  // is 0.2.
  driven->SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_TRUE(driven->GetSwingTwistPart().IsSwingZActive());
  EXPECT_NEAR(driven->GetSwingTwistPart().GetSwingZError(), 0.2f, 1e-5f);
}

TEST_F(SwingTwistTest, MotorsOffLeaveTheirBytesZero) {
  SwingTwistConstraint* joint = Make(Pyramid(0.2f, 0.3f));
  limb_->GetMotionProperties()->SetAngularVelocity(Vec3(2, 3, -2));
  // Records that some limit did act during the run, so the zero bytes are not merely those of an
  // idle joint.
  bool limited = false;
  for (int tick = 0; tick < 60; ++tick) {
    world_.Step();
    const SwingTwistConstraintPart& limits = joint->GetSwingTwistPart();
    limited |= limits.IsTwistActive() || limits.IsSwingYActive() || limits.IsSwingZActive();
    const std::vector<uint8_t> bytes = SavedState(*joint);
    ASSERT_EQ(bytes.size(), SwingTwistConstraint::cStateSize);
    // The motor and friction impulses are saved from byte 34 on.
    for (size_t i = 34; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0u) << "byte " << i << " tick " << tick;
  }
  EXPECT_TRUE(limited);
}

TEST(SwingTwistBreaking, OnlyThePointPartBreaksIt) {
  {
    JointWorld world;
    world.settings.mGravity = Vec3::sZero();
    Body* base = world.Make(EMotionType::Static, Vec3(0, 0, 0));
    Body* limb = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0));
    SwingTwistConstraintSettings s;
    s.mTwistMinAngle = -0.1f;
    s.mTwistMaxAngle = 0.1f;
    s.mBreakThreshold = 1.0f;
    SwingTwistConstraint* joint = world.Add(new SwingTwistConstraint(*base, *limb, s));
    for (int tick = 0; tick < 30; ++tick) {
      // The twist limit carries this torque, far above the break threshold of 1, yet its impulse
      // must not count towards breaking.
      limb->GetMotionProperties()->AddTorque(Vec3(1000, 0, 0));
      world.Step();
    }
    EXPECT_TRUE(joint->GetSwingTwistPart().IsTwistActive());
    EXPECT_FALSE(joint->IsBroken());
  }
  {
    // Gravity keeps the world's default here, so the point part is loaded and a single step has to
    // break the joint.
    JointWorld world;
    Body* base = world.Make(EMotionType::Static, Vec3(0, 0, 0));
    Body* limb = world.Make(EMotionType::Dynamic, Vec3(0, -1, 0), 10.0f);
    SwingTwistConstraintSettings s;
    s.mBreakThreshold = 1.0f;
    SwingTwistConstraint* joint = world.Add(new SwingTwistConstraint(*base, *limb, s));
    world.Step();
    EXPECT_TRUE(joint->IsBroken());
  }
}

TEST_F(SwingTwistTest, DrawingAndSavedState) {
  SwingTwistConstraintSettings s = Pyramid(0.2f, 0.3f);
  // Friction and a swing motor are switched on so that the saved state has more than the limits to
  // carry.
  s.mMaxFrictionTorque = 0.5f;
  s.mSwingMotor.mMode = MotorSettings::cVelocity;
  s.mSwingMotor.mMaxTorque = 1.0f;
  SwingTwistConstraint* joint = Make(s);
  limb_->GetMotionProperties()->SetAngularVelocity(Vec3(1, 2, 2));
  world_.Step(20);

  physics_test::RecordingRenderer renderer;
  joint->DrawConstraint(&renderer);
  EXPECT_EQ(renderer.lines.size(), 36u);
  renderer.Clear();
  joint->DrawConstraintLimits(&renderer);
  EXPECT_EQ(renderer.lines.size(), 65u);
  // The cone drawn is the swing as measured, not the configured limits.
  physics_test::RecordingRenderer expected;
  const SwingTwistConstraintPart& limits = joint->GetSwingTwistPart();
  expected.DrawSwingConeLimits(Mat44::sRotationTranslation(base_->GetRotation() * joint->GetConstraintFrame1(),
                                                           Vec3::sZero()),
                               std::fabs(limits.GetSwingYAngle()), std::fabs(limits.GetSwingZAngle()), 0.4f,
                               Color(255, 255, 0, 255));
  // Stops the test before the loop could index past the shorter list.
  ASSERT_EQ(renderer.lines.size(), expected.lines.size());
  for (size_t i = 0; i < expected.lines.size(); ++i) {
    EXPECT_VEC3_BITS(renderer.lines[i].from, expected.lines[i].from);
    EXPECT_VEC3_BITS(renderer.lines[i].to, expected.lines[i].to);
  }

  const std::vector<uint8_t> bytes = SavedState(*joint);
  ASSERT_EQ(bytes.size(), SwingTwistConstraint::cStateSize);
  for (int i = 0; i < 3; ++i) {
    // Each axis takes eight bytes, motor first and friction four bytes later: 34 and 38, 42 and
    // 46, 50 and 54.
    EXPECT_EQ(Bits(FloatAt(bytes, 34 + 8 * i)), Bits(joint->GetMotorPart(i).GetTotalLambda()));
    EXPECT_EQ(Bits(FloatAt(bytes, 38 + 8 * i)), Bits(joint->GetFrictionPart(i).GetTotalLambda()));
  }
  EXPECT_EQ(Bits(FloatAt(bytes, 22)), Bits(joint->GetTotalLambdaRotation().x));
  // The copy is never added to the world or stepped, so the impulses it saves again can only come
  // from the restored bytes.
  SwingTwistConstraint copy(*base_, *limb_, s);
  ASSERT_TRUE(RestoreFrom(copy, bytes));
  EXPECT_EQ(SavedState(copy), bytes);
  // A state one byte short has to be refused.
  EXPECT_FALSE(RestoreFrom(copy, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)));
}
