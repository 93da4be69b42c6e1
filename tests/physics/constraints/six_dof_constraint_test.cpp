// The six-degree-of-freedom joint: a free joint that changes nothing, when
// translation and rotation limits act (rotation values 2·sin(θ/2)), the
// position motor, all six axes locked with the joint's softness, never
// breaking, drawing and the saved state.
#include "physics/constraints/SixDOFConstraint.h"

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
using S = SixDOFConstraintSettings;

namespace {

// The open end of an impulse range is compared with this by exact equality, so it has to be the
// largest finite float and not an infinity.
constexpr float kNoLimit = 3.4028235e38f;
// Degrees per radian: multiply radians by it, divide degrees by it.
constexpr float kDegrees = 57.29578f;

// A static base at the origin and a 1 kg unit box at (1, 0, 0), joined at
// (0.5, 0, 0) with the frames along the world axes.
class SixDOFTest : public testing::Test {
 protected:
  void SetUp() override {
    base_ = world_.Make(EMotionType::Static, Vec3(0, 0, 0));
    box_ = world_.Make(EMotionType::Dynamic, Vec3(1, 0, 0));
  }
  // Both points start at the same place, so a translation value reads 0 at the starting pose and
  // afterwards equals the box's displacement.
  static S Settings() {
    S s;
    s.mPoint1 = s.mPoint2 = Vec3(0.5f, 0, 0);
    return s;
  }
  // The joint goes into world_, so Step solves it. Tests that call SetupVelocityConstraint
  // themselves build a local joint instead, which leaves the box exactly where they put it.
  SixDOFConstraint* Make(const S& s) { return world_.Add(new SixDOFConstraint(*base_, *box_, s)); }

  JointWorld world_;
  Body* base_ = nullptr;
  Body* box_ = nullptr;
};

}  // namespace

// Runs two worlds that differ only in the joint. The results are compared bit for bit, so even a
// tiny impulse or a rounding change from a joint with default settings would fail.
TEST(SixDOF, AFreeJointChangesNothing) {
  JointWorld with, without;
  Body* bases[2];
  Body* boxes[2];
  JointWorld* worlds[2] = {&with, &without};
  for (int i = 0; i < 2; ++i) {
    bases[i] = worlds[i]->Make(EMotionType::Static, Vec3(0, 0, 0));
    boxes[i] = worlds[i]->Make(EMotionType::Dynamic, Vec3(1, 0, 0));
    // Every component is non-zero, so wrongly holding any one of the six axes would show in the
    // result.
    boxes[i]->GetMotionProperties()->SetLinearVelocity(Vec3(1, 2, 3));
    boxes[i]->GetMotionProperties()->SetAngularVelocity(Vec3(-1, 0.5f, 2));
  }
  SixDOFConstraint* joint = with.Add(new SixDOFConstraint(*bases[0], *boxes[0], S()));
  EXPECT_EQ(joint->GetSubType(), EConstraintSubType::SixDOF);
  with.Step(30);
  without.Step(30);
  const MotionProperties* a = boxes[0]->GetMotionProperties();
  const MotionProperties* b = boxes[1]->GetMotionProperties();
  EXPECT_VEC3_BITS(a->GetLinearVelocity(), b->GetLinearVelocity());
  EXPECT_VEC3_BITS(a->GetAngularVelocity(), b->GetAngularVelocity());
  EXPECT_VEC3_BITS(boxes[0]->GetPosition(), boxes[1]->GetPosition());
  EXPECT_QUAT_BITS(boxes[0]->GetRotation(), boxes[1]->GetRotation());
}

TEST_F(SixDOFTest, TranslationLimit) {
  S s = Settings();
  s.mAxisModes[S::cTranslationX] = S::cLimited;
  s.mLimitMin[0] = -1.0f;
  s.mLimitMax[0] = 1.0f;
  SixDOFConstraint joint(*base_, *box_, s);
  // The box's point lies 0.5 behind its centre, so it moves to x = 1.0, which is 0.5 from the
  // base's point.
  box_->SetPosition(Vec3(1.5f, 0, 0));
  joint.SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_EQ(joint.GetAxisValue(0), 0.5f);
  EXPECT_FALSE(joint.IsLimitActive(0));
  // Inside: only armed ahead of the nearer bound, with no gap closed yet.
  EXPECT_EQ(joint.GetSpeculativeLimitSide(0), ELimitSide::Upper);
  EXPECT_EQ(joint.GetTranslationPart(0).GetBias(), 0.0f);
  // The value is now 1.5, past the upper bound of 1 by 0.5. The impulse may then only be negative:
  // it pushes the box back and never further out.
  box_->SetPosition(Vec3(2.5f, 0, 0));
  joint.SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_TRUE(joint.IsLimitActive(0));
  EXPECT_EQ(joint.GetSpeculativeLimitSide(0), ELimitSide::None);
  EXPECT_EQ(joint.GetAxisError(0), 0.5f);
  float lower, upper;
  joint.GetLimitImpulseRange(0, lower, upper);
  EXPECT_EQ(lower, -kNoLimit);
  EXPECT_EQ(upper, 0.0f);
  // Mirror case: the value is -1.5, so the error against the lower bound of -1 is -0.5 and the
  // allowed sign flips.
  box_->SetPosition(Vec3(-0.5f, 0, 0));
  joint.SetupVelocityConstraint(1.0f / 240.0f);
  joint.GetLimitImpulseRange(0, lower, upper);
  EXPECT_EQ(joint.GetAxisError(0), -0.5f);
  EXPECT_EQ(lower, 0.0f);
  EXPECT_EQ(upper, kNoLimit);
}

// A limit of 1.5 is reached where 2·sin(θ/2) = 1.5, at θ = 2·asin(0.75) = 1.6961242 rad, or about
// 97.2 degrees; the first two cases sit 0.01 degrees either side. The value cannot exceed 2, its
// size at half a turn, so a limit of 2.5 never acts, even at 179 degrees.
TEST_F(SixDOFTest, RotationLimitsReadTwiceTheHalfAngleSine) {
  const struct {
    float limit, degrees;
    bool active;
  } cases[] = {{1.5f, 1.6961242f * kDegrees - 0.01f, false},
               {1.5f, 1.6961242f * kDegrees + 0.01f, true},
               {2.5f, 170.0f, false},
               {2.5f, 179.0f, false}};
  for (const auto& c : cases) {
    S s = Settings();
    s.mAxisModes[S::cRotationZ] = S::cLimited;
    s.mLimitMin[S::cRotationZ] = -c.limit;
    s.mLimitMax[S::cRotationZ] = c.limit;
    // The box still has the previous case's turn. Undoing it before the joint is built makes the
    // value measure this case's angle alone.
    box_->SetRotation(Quat::sIdentity());
    SixDOFConstraint joint(*base_, *box_, s);
    box_->SetRotation(About(Vec3(0, 0, 1), c.degrees));
    joint.SetupVelocityConstraint(1.0f / 240.0f);
    EXPECT_EQ(joint.IsLimitActive(S::cRotationZ), c.active) << c.limit << " at " << c.degrees;
    EXPECT_NEAR(joint.GetAxisValue(S::cRotationZ), 2.0f * std::sin(c.degrees / kDegrees * 0.5f), 1e-5f);
  }
}

TEST_F(SixDOFTest, PositionMotorOnATranslation) {
  // The other five axes are free, so with gravity on the box would also fall during the run.
  world_.settings.mGravity = Vec3::sZero();
  S s = Settings();
  s.mMotors[S::cTranslationX].mMode = MotorSettings::cPosition;
  s.mMotors[S::cTranslationX].mTargetPosition = 0.25f;
  SixDOFConstraint* joint = Make(s);
  world_.Step(60);
  EXPECT_NEAR(joint->GetAxisValue(0), 0.25f, 0.005f);
  EXPECT_NEAR(box_->GetPosition().x, 1.25f, 0.005f);
}

TEST_F(SixDOFTest, AllSixFixedHoldUnderGravityAndNeverBreak) {
  S s = Settings();
  for (uint8_t& mode : s.mAxisModes) mode = S::cFixed;
  // A low threshold, so that the huge force applied below would break a joint that honoured it.
  s.mBreakThreshold = 1.0f;
  SixDOFConstraint* joint = Make(s);
  const Vec3 start = box_->GetPosition();
  for (int tick = 0; tick < 120; ++tick) {
    world_.Step();
    ASSERT_LT((box_->GetPosition() - start).Length(), 0.01f) << tick;
    ASSERT_LT(physics_test::RelativeAngle(Quat::sIdentity(), box_->GetRotation()) * kDegrees, 0.5f) << tick;
  }
  // Unsprung locks are as soft as the joint: 60 Hz, damping 2 over 1/240 s.
  for (int i = 0; i < 3; ++i) {
    for (const SoftParams& soft : {joint->GetTranslationPart(i).GetSoftParams(), joint->GetRotationPart(i).GetSoftParams()}) {
      // Comparing bits pins the exact floats: reordering the softness arithmetic can change a last
      // digit and fail here.
      EXPECT_EQ(Bits(soft.mBiasRate), 0x42875873u);
      EXPECT_EQ(Bits(soft.mMassScale), 0x3F65BEC4u);
      EXPECT_EQ(Bits(soft.mImpulseScale), 0x3DD209E5u);
    }
  }
  for (int tick = 0; tick < 10; ++tick) {
    box_->GetMotionProperties()->AddForce(Vec3(1e9f, 0, 0));
    world_.Step();
  }
  EXPECT_FALSE(joint->IsBroken());
  // Reads exactly 0 although the locks have carried load, so it cannot be used to measure the
  // force on this joint.
  EXPECT_EQ(joint->GetLastImpulse(), 0.0f);
}

TEST_F(SixDOFTest, SavedStateAndDrawing) {
  S s = Settings();
  s.mAxisModes[S::cTranslationY] = S::cFixed;
  s.mAxisModes[S::cRotationX] = S::cFixed;
  s.mMotors[S::cTranslationZ].mMode = MotorSettings::cVelocity;
  s.mMotors[S::cTranslationZ].mTargetVelocity = 0.5f;
  s.mMotors[S::cRotationY].mMode = MotorSettings::cVelocity;
  // A 1 kg unit box has inertia 1/6, so at this torque it needs about 1.7 s to reach the target
  // speed of 1.
  s.mMotors[S::cRotationY].mMaxTorque = 0.1f;
  s.mMotors[S::cRotationY].mTargetVelocity = 1.0f;
  SixDOFConstraint* joint = Make(s);
  world_.Step(10);
  const std::vector<uint8_t> bytes = SavedState(*joint);
  ASSERT_EQ(bytes.size(), SixDOFConstraint::cStateSize);
  // After 6 leading bytes come three 16-byte groups, one per axis, each holding four floats:
  // translation limit, rotation limit, translation motor, rotation motor. For axis 1 they start at
  // bytes 22, 26, 30 and 34.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Bits(FloatAt(bytes, 6 + 16 * i)), Bits(joint->GetTranslationPart(i).GetTotalLambda()));
    EXPECT_EQ(Bits(FloatAt(bytes, 10 + 16 * i)), Bits(joint->GetRotationPart(i).GetTotalLambda()));
    EXPECT_EQ(Bits(FloatAt(bytes, 14 + 16 * i)), Bits(joint->GetTranslationMotorPart(i).GetTotalLambda()));
    EXPECT_EQ(Bits(FloatAt(bytes, 18 + 16 * i)), Bits(joint->GetRotationMotorPart(i).GetTotalLambda()));
  }
  // Guards against a comparison of nothing but zeros: the Y lock carries the box's weight and both
  // motors have pushed.
  EXPECT_NE(joint->GetTranslationPart(1).GetTotalLambda(), 0.0f);
  EXPECT_NE(joint->GetTranslationMotorPart(2).GetTotalLambda(), 0.0f);
  EXPECT_NE(joint->GetRotationMotorPart(1).GetTotalLambda(), 0.0f);
  // With only one axis of each group fixed, the impulses sit in the per-axis parts and these
  // vector totals stay 0.
  EXPECT_VEC3_BITS(joint->GetTotalLambdaPosition(), Vec3::sZero());
  EXPECT_VEC3_BITS(joint->GetTotalLambdaRotation(), Vec3::sZero());
  SixDOFConstraint copy(*base_, *box_, s);
  ASSERT_TRUE(RestoreFrom(copy, bytes));
  EXPECT_EQ(SavedState(copy), bytes);
  // A state one byte short must be reported as a failed restore.
  EXPECT_FALSE(RestoreFrom(copy, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)));
  copy.ResetWarmStart();
  EXPECT_EQ(copy.GetRotationMotorPart(1).GetTotalLambda(), 0.0f);

  physics_test::RecordingRenderer renderer;
  joint->DrawConstraint(&renderer);
  // Has to be an ASSERT, since the next check reads the last of the 31 lines by index.
  ASSERT_EQ(renderer.lines.size(), 31u);
  EXPECT_EQ(renderer.lines[30].color, Color(255, 255, 255, 255));
}
