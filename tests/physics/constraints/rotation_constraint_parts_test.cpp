// The rotation parts: the rotation-euler lock, the hinge's two
// perpendicular locks, and the twist and swing limits measured from a
// relative rotation, with their owners' warm start, iterations and position
// corrections.
#include "physics/constraints/RotationConstraintParts.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/core/CoreStreams.h"
#include "physics/shapes/Shape.h"
#include "tests/physics/constraint_driver.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using physics_test::About;
using physics_test::MakeBody;

namespace {

template <class Part>
testing::AssertionResult Valid(const Part& part) {
  std::string why;
  if (validate(part, &why)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << why;
}

// A rotation of `angle` radians about a unit axis.
Quat Turn(const Vec3& axis, float angle) { return About(axis, angle * 57.29577951308232f); }

class RotationPartsTest : public testing::Test {
 protected:
  void SetUp() override {
    bodies_.Init(16);
    ground_ = MakeBody(bodies_, EMotionType::Static, Vec3(0, 0, 0));
    bob_ = MakeBody(bodies_, EMotionType::Dynamic, Vec3(0, 1, 0));  // inertia 1/6 about each axis
    ASSERT_NE(ground_, nullptr);
    ASSERT_NE(bob_, nullptr);
  }
  void TearDown() override {
    std::string why;
    EXPECT_TRUE(bodies_.validate(&why)) << why;
  }
  static MotionProperties& Motion(Body* body) { return *body->GetMotionProperties(); }

  BodyManager bodies_;
  Body* ground_ = nullptr;
  Body* bob_ = nullptr;
};

}  // namespace

TEST_F(RotationPartsTest, RotationEulerStopsRelativeSpin) {
  RotationEulerConstraintPart part;
  EXPECT_TRUE(Valid(part));
  part.CalculateConstraintProperties(ground_, bob_);
  ASSERT_TRUE(part.IsActive());
  Motion(bob_).SetAngularVelocity(Vec3(0, 0, 1));
  EXPECT_TRUE(part.SolveVelocityConstraint(ground_, bob_, Vec3(), SoftParams(), false));
  EXPECT_TRUE(Valid(part));
  EXPECT_VEC3_NEAR(Motion(bob_).GetAngularVelocity(), Vec3(0, 0, 0), 1e-6f);
  EXPECT_VEC3_NEAR(part.GetTotalLambda(), Vec3(0, 0, -1.0f / 6.0f), 1e-6f);
  EXPECT_VEC3_BITS(Motion(bob_).GetLinearVelocity(), Vec3());
  EXPECT_FALSE(part.SolveVelocityConstraint(ground_, bob_, Vec3(), SoftParams(), false));

  // Warm start: the scaled total spins the bob the other way.
  part.WarmStart(ground_, bob_, 1.0f);
  EXPECT_VEC3_NEAR(Motion(bob_).GetAngularVelocity(), Vec3(0, 0, -1), 1e-5f);

  // The biased solve drives out an orientation error.
  Motion(bob_).SetAngularVelocity(Vec3());
  part.Reset();
  part.CalculateConstraintProperties(ground_, bob_);
  const SoftParams soft = SoftParamsFromFrequency(60.0f, 2.0f, 1.0f / 240.0f);
  EXPECT_TRUE(part.SolveVelocityConstraint(ground_, bob_, Vec3(0.1f, 0, 0), soft, true));
  EXPECT_NEAR(Motion(bob_).GetAngularVelocity().x, -soft.mMassScale * soft.mBiasRate * 0.1f, 1e-4f);

  // Position correction turns the bob back by baumgarte of the error.
  EXPECT_FALSE(part.SolvePositionConstraint(ground_, bob_, Vec3(), 0.5f));
  EXPECT_TRUE(part.SolvePositionConstraint(ground_, bob_, Vec3(0, 0.2f, 0), 0.5f));
  EXPECT_NEAR(2.0f * std::atan2(bob_->GetRotation().y, bob_->GetRotation().w), -0.1f, 1e-3f);
  EXPECT_QUAT_BITS(ground_->GetRotation(), Quat::sIdentity());
  EXPECT_TRUE(Valid(part));
}

TEST_F(RotationPartsTest, RotationEulerKeepsLockedRotations) {
  // Rotation about z locked (mask 0x1F): neither velocity nor position
  // corrections turn the body about z.
  Body* noSpin = MakeBody(bodies_, EMotionType::Dynamic, Vec3(0, 2, 0), 1.0f, 0x1F);
  RotationEulerConstraintPart part;
  part.CalculateConstraintProperties(ground_, noSpin);
  EXPECT_TRUE(part.SolvePositionConstraint(ground_, noSpin, Vec3(0.1f, 0, 0.3f), 1.0f));
  EXPECT_EQ(noSpin->GetRotation().z, 0.0f);
  EXPECT_NE(noSpin->GetRotation().x, 0.0f);
  Motion(noSpin).SetAngularVelocity(Vec3(1, 0, 0));
  EXPECT_TRUE(part.SolveVelocityConstraint(ground_, noSpin, Vec3(0, 0, 0.3f), SoftParams(), false));
  EXPECT_EQ(Motion(noSpin).GetAngularVelocity().z, 0.0f);
}

TEST_F(RotationPartsTest, RotationEulerOfABodyThatCannotTurnOneWay) {
  // Zero inertia about z leaves a light body no turn about z, so the sum of
  // inverse inertias is singular in that axis: it takes no mass and the
  // other two their own, and one solve stops the turn. The identity that a
  // plain inverse gives the singular sum overshot more each solve.
  Body* light = MakeBody(bodies_, EMotionType::Dynamic, Vec3(0, 4, 0), 0.01f);
  MassProperties props;
  props.mMass = 0.01f;
  props.mInertia = Mat44::sScale(Vec3(1.0f / 600.0f, 1.0f / 600.0f, 0.0f));
  Motion(light).SetMassProperties(EAllowedDOFs::All, props);
  light->SetRotation(Turn(Vec3(0, 0, 1), 0.5f));
  Motion(light).SetAngularVelocity(Vec3(1, 0.5f, 0));
  RotationEulerConstraintPart part;
  part.CalculateConstraintProperties(ground_, light);
  EXPECT_TRUE(part.IsActive());
  EXPECT_TRUE(Valid(part));
  EXPECT_EQ(part.GetEffectiveMass()(2, 2), 0.0f);
  for (int i = 0; i < 10; ++i) part.SolveVelocityConstraint(ground_, light, Vec3(), SoftParams(), false);
  EXPECT_VEC3_NEAR(Motion(light).GetAngularVelocity(), Vec3(), 1e-6f);
}

TEST_F(RotationPartsTest, StaticPairsAreInert) {
  Body* other = MakeBody(bodies_, EMotionType::Static, Vec3(0, 3, 0));
  RotationEulerConstraintPart euler;
  euler.CalculateConstraintProperties(ground_, other);
  EXPECT_FALSE(euler.IsActive());
  EXPECT_FALSE(euler.SolveVelocityConstraint(ground_, other, Vec3(1, 0, 0), SoftParams(), true));
  EXPECT_FALSE(euler.SolvePositionConstraint(ground_, other, Vec3(1, 0, 0), 0.5f));
  EXPECT_TRUE(Valid(euler));
  HingeRotationConstraintPart hinge;
  hinge.CalculateConstraintProperties(ground_, Vec3(0, 0, 1), other, Vec3(0, 1, 0));
  EXPECT_FALSE(hinge.IsActive());
  EXPECT_FALSE(hinge.SolveVelocityConstraint(ground_, other, SoftParams(), true));
  EXPECT_FALSE(hinge.SolvePositionConstraint(ground_, other, 0.5f));
  EXPECT_TRUE(Valid(hinge));
}

TEST_F(RotationPartsTest, HingeRotation) {
  HingeRotationConstraintPart part;
  EXPECT_TRUE(Valid(part));
  part.CalculateConstraintProperties(ground_, Vec3(0, 0, -1), bob_, Vec3(0, 0, -1));
  EXPECT_TRUE(Valid(part));
  EXPECT_VEC3_NEAR(part.GetPerpendicular1(), Vec3(1, 0, 0), 0.0f);
  EXPECT_VEC3_NEAR(part.GetPerpendicular2(), Vec3(0, -1, 0), 0.0f);
  // Aligned axes: nothing to correct.
  EXPECT_FALSE(part.SolvePositionConstraint(ground_, bob_, 0.5f));

  // Spin about the hinge axis is free; spin that tilts the axis is removed.
  Motion(bob_).SetAngularVelocity(Vec3(0.5f, -0.25f, 2));
  EXPECT_TRUE(part.SolveVelocityConstraint(ground_, bob_, SoftParams(), false));
  EXPECT_VEC3_NEAR(Motion(bob_).GetAngularVelocity(), Vec3(0, 0, 2), 1e-6f);
  EXPECT_VEC3_NEAR(part.GetTotalLambda(), Vec3(-0.5f / 6.0f, 0.25f / 6.0f, 0), 1e-6f);
  EXPECT_TRUE(Valid(part));

  // Tilted axes: the biased solve and the position solve both turn a2 back
  // towards a1 (the bias uses a1 x a2).
  const Vec3 tilted = Turn(Vec3(1, 0, 0), 0.2f) * Vec3(0, 0, 1);
  part.Reset();
  part.CalculateConstraintProperties(ground_, Vec3(0, 0, 1), bob_, tilted);
  Motion(bob_).SetAngularVelocity(Vec3());
  const SoftParams soft = SoftParamsFromFrequency(60.0f, 2.0f, 1.0f / 240.0f);
  EXPECT_TRUE(part.SolveVelocityConstraint(ground_, bob_, soft, true));
  EXPECT_LT(Motion(bob_).GetAngularVelocity().x, 0.0f);  // a2 is a1 turned by +0.2 about x
  EXPECT_NEAR(Motion(bob_).GetAngularVelocity().z, 0.0f, 1e-6f);
  bob_->SetRotation(Turn(Vec3(1, 0, 0), 0.2f));
  EXPECT_TRUE(part.SolvePositionConstraint(ground_, bob_, 0.5f));
  const Quat q = bob_->GetRotation();
  EXPECT_NEAR(2.0f * std::atan2(q.x, q.w), 0.1f, 2e-3f);
  EXPECT_TRUE(Valid(part));

  // The warm start applies the total again.
  part.SetTotalLambda(Vec3(1.0f / 6.0f, 0, 0));
  Motion(bob_).SetAngularVelocity(Vec3());
  part.WarmStart(ground_, bob_, 1.0f);
  EXPECT_VEC3_NEAR(Motion(bob_).GetAngularVelocity(), Vec3(1, 0, 0), 1e-5f);
}

TEST_F(RotationPartsTest, HingePerpendicularsAreOrthonormal) {
  const Vec3 axes[] = {Vec3(0, 0, 1), Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, -1, 0),
                       Vec3(0.6f, 0, -0.8f), Vec3(0.48f, 0.6f, 0.64f), Vec3(-0.36f, 0.48f, -0.8f)};
  for (const Vec3& axis : axes) {
    HingeRotationConstraintPart part;
    part.CalculateConstraintProperties(ground_, axis, bob_, axis);
    EXPECT_TRUE(part.IsActive());
    EXPECT_TRUE(Valid(part)) << axis.x << " " << axis.y << " " << axis.z;
  }
}

TEST_F(RotationPartsTest, TwistAngles) {
  SwingTwistConstraintPart part;
  part.SetLimits(-FLT_MAX, FLT_MAX, -1, 1, -1, 1);
  const struct {
    float degrees, twist;
    float tol;
  } cases[] = {{190.0f, -2.96706f, 1e-6f}, {90.0f, 1.5707964f, 1e-7f}, {-170.0f, -2.96706f, 1e-6f},
               {0.0f, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    part.CalculateConstraintProperties(ground_, bob_, About(Vec3(1, 0, 0), c.degrees), Quat::sIdentity(),
                                       SoftParams());
    EXPECT_NEAR(part.GetTwistAngle(), c.twist, c.tol) << c.degrees;
    EXPECT_NEAR(part.GetSwingYAngle(), 0.0f, 1e-6f);
    EXPECT_FALSE(part.IsTwistActive());
    EXPECT_TRUE(Valid(part));
  }
  // Exactly half a turn is pi, not wrapped to -pi.
  part.CalculateConstraintProperties(ground_, bob_, Quat(1, 0, 0, 0), Quat::sIdentity(), SoftParams());
  EXPECT_EQ(part.GetTwistAngle(), 3.1415927f);
  // No twist component at all (a half turn about Y): pure swing.
  part.CalculateConstraintProperties(ground_, bob_, Quat(0, 1, 0, 0), Quat::sIdentity(), SoftParams());
  EXPECT_EQ(part.GetTwistAngle(), 0.0f);
  EXPECT_NEAR(part.GetSwingYAngle(), 3.1415927f, 1e-6f);
}

TEST_F(RotationPartsTest, ConeLimits) {
  SwingTwistConstraintPart part;
  // Half angles 0.5 about Y and 0 about Z.
  part.SetLimits(-1, 1, -0.5f, 0.5f, -0.0f, 0.0f);
  part.CalculateConstraintProperties(ground_, bob_, Turn(Vec3(0, 1, 0), 0.6f), Quat::sIdentity(), SoftParams());
  EXPECT_TRUE(part.IsSwingYActive());
  EXPECT_NEAR(part.GetSwingYError(), 0.1f, 1e-6f);
  // The error is (1 - 1/H) times the angle: H = 1.2.
  EXPECT_NEAR(1.0f / (1.0f - part.GetSwingYError() / part.GetSwingYAngle()), 1.2f, 1e-5f);
  EXPECT_FALSE(part.IsSwingZActive());
  EXPECT_EQ(part.GetSwingZError(), 0.0f);
  EXPECT_TRUE(part.GetSwingYPart().IsActive());
  EXPECT_FALSE(part.GetSwingZPart().IsActive());
  EXPECT_TRUE(Valid(part));

  // A half angle of 0 locks that swing: any swing about Z is its error.
  part.CalculateConstraintProperties(ground_, bob_, Turn(Vec3(0, 0, 1), 0.2f), Quat::sIdentity(), SoftParams());
  EXPECT_TRUE(part.IsSwingZActive());
  EXPECT_NEAR(part.GetSwingZError(), 0.2f, 1e-6f);
  EXPECT_FALSE(part.IsSwingYActive());
  EXPECT_TRUE(Valid(part));

  // Both half angles 0: both swings locked.
  part.SetLimits(-1, 1, 0, 0, 0, 0);
  part.CalculateConstraintProperties(ground_, bob_, Turn(Vec3(0, 1, 0), 0.3f), Quat::sIdentity(), SoftParams());
  EXPECT_TRUE(part.IsSwingYActive());
  EXPECT_NEAR(part.GetSwingYError(), 0.3f, 1e-6f);
  EXPECT_FALSE(part.IsSwingZActive());

  // Inside an ellipse of 0.5 by 0.4: no limit, no impulse kept.
  part.SetLimits(-1, 1, -0.5f, 0.5f, -0.4f, 0.4f);
  part.CalculateConstraintProperties(ground_, bob_, Turn(Vec3(0, 0.6f, 0.8f), 0.4f), Quat::sIdentity(),
                                     SoftParams());
  EXPECT_FALSE(part.IsSwingYActive());
  EXPECT_FALSE(part.IsSwingZActive());
  // Beyond it along both axes: both errors, in proportion to the angles.
  part.CalculateConstraintProperties(ground_, bob_, Turn(Vec3(0, 0.6f, 0.8f), 0.8f), Quat::sIdentity(),
                                     SoftParams());
  ASSERT_TRUE(part.IsSwingYActive() && part.IsSwingZActive());
  EXPECT_NEAR(part.GetSwingYError() / part.GetSwingYAngle(), part.GetSwingZError() / part.GetSwingZAngle(), 1e-5f);
  EXPECT_TRUE(Valid(part));
}

TEST_F(RotationPartsTest, PyramidLimitOnlyPushesBack) {
  SwingTwistConstraintPart part;
  part.SetSwingMode(SwingTwistConstraintPart::cSwingPyramid);
  part.SetLimits(-1, 1, -0.3f, 0.5f, -0.2f, 0.2f);
  const SoftParams soft = SoftParamsFromFrequency(60.0f, 2.0f, 1.0f / 240.0f);
  part.CalculateConstraintProperties(ground_, bob_, Turn(Vec3(0, 1, 0), -0.4f), Quat::sIdentity(), soft);
  EXPECT_TRUE(part.IsSwingYActive());
  EXPECT_NEAR(part.GetSwingYError(), -0.1f, 1e-6f);
  EXPECT_FALSE(part.IsSwingZActive());
  EXPECT_FALSE(part.IsTwistActive());

  // The bob turns back towards the range fast enough that an unclamped
  // impulse would pull it the other way: the total stays at or above 0.
  Motion(bob_).SetAngularVelocity(Vec3(0, 3, 0));
  for (int i = 0; i < 10; ++i) {
    part.SolveVelocityConstraint(ground_, bob_, i % 2 == 0);
    EXPECT_GE(part.GetSwingYPart().GetTotalLambda(), 0.0f) << i;
    EXPECT_TRUE(Valid(part));
  }
  EXPECT_EQ(part.GetSwingYPart().GetTotalLambda(), 0.0f);
  EXPECT_VEC3_NEAR(Motion(bob_).GetAngularVelocity(), Vec3(0, 3, 0), 1e-6f);

  // Turning further out is stopped.
  Motion(bob_).SetAngularVelocity(Vec3(0, -3, 0));
  EXPECT_TRUE(part.SolveVelocityConstraint(ground_, bob_, false));
  EXPECT_NEAR(Motion(bob_).GetAngularVelocity().y, 0.0f, 1e-6f);
  EXPECT_GT(part.GetSwingYPart().GetTotalLambda(), 0.0f);

  // Beyond the upper limit the impulse may only be negative.
  part.CalculateConstraintProperties(ground_, bob_, Turn(Vec3(0, 1, 0), 0.6f), Quat::sIdentity(), soft);
  EXPECT_NEAR(part.GetSwingYError(), 0.1f, 1e-6f);
  Motion(bob_).SetAngularVelocity(Vec3(0, 2, 0));
  EXPECT_TRUE(part.SolveVelocityConstraint(ground_, bob_, false));
  EXPECT_LE(part.GetSwingYPart().GetTotalLambda(), 0.0f);
}

TEST_F(RotationPartsTest, LimitsWithinRangeDropTheirImpulse) {
  SwingTwistConstraintPart part;
  part.SetLimits(-0.5f, 0.5f, -0.3f, 0.3f, -0.3f, 0.3f);
  part.CalculateConstraintProperties(ground_, bob_, Turn(Vec3(1, 0, 0), 0.7f), Quat::sIdentity(), SoftParams());
  ASSERT_TRUE(part.IsTwistActive());
  EXPECT_NEAR(part.GetTwistError(), 0.2f, 1e-6f);
  Motion(bob_).SetAngularVelocity(Vec3(-1, 0, 0));
  EXPECT_FALSE(part.SolveVelocityConstraint(ground_, bob_, true));  // turning back in: no push
  Motion(bob_).SetAngularVelocity(Vec3(1, 0, 0));
  EXPECT_TRUE(part.SolveVelocityConstraint(ground_, bob_, true));
  EXPECT_LT(part.GetTwistPart().GetTotalLambda(), 0.0f);
  EXPECT_EQ(part.GetTotalLambda().x, part.GetTwistPart().GetTotalLambda());

  // Next step the twist is back within its limits: part cleared.
  part.CalculateConstraintProperties(ground_, bob_, Turn(Vec3(1, 0, 0), 0.2f), Quat::sIdentity(), SoftParams());
  EXPECT_FALSE(part.IsTwistActive());
  EXPECT_EQ(part.GetTwistPart().GetEffectiveMass(), 0.0f);
  EXPECT_EQ(part.GetTwistPart().GetTotalLambda(), 0.0f);
  EXPECT_TRUE(Valid(part));
}

TEST_F(RotationPartsTest, SwingTwistPositionCorrection) {
  // Frame 1 turned so its twist axis is world +Y: the limits act about the
  // frame's axes in world space.
  const Quat frame = Turn(Vec3(0, 0, 1), 1.5707964f);
  SwingTwistConstraintPart part;
  part.SetSwingMode(SwingTwistConstraintPart::cSwingPyramid);
  part.SetLimits(-0.2f, 0.2f, -0.3f, 0.3f, -0.3f, 0.3f);
  bob_->SetRotation(Turn(Vec3(0, 1, 0), 0.5f));  // a twist of 0.5 about the frame's X = world Y
  const Quat relative = frame.Conjugated() * bob_->GetRotation() * frame;
  EXPECT_TRUE(part.SolvePositionConstraint(ground_, bob_, relative, frame, 0.5f));
  EXPECT_TRUE(Valid(part));
  EXPECT_NEAR(part.GetTwistError(), 0.3f, 1e-5f);
  const Quat q = bob_->GetRotation();
  EXPECT_NEAR(2.0f * std::atan2(q.y, q.w), 0.35f, 2e-3f);  // half of the 0.3 beyond the limit removed
  EXPECT_QUAT_BITS(ground_->GetRotation(), Quat::sIdentity());

  // Within every limit: nothing to do.
  bob_->SetRotation(Quat::sIdentity());
  EXPECT_FALSE(part.SolvePositionConstraint(ground_, bob_, Quat::sIdentity(), frame, 0.5f));
}

TEST_F(RotationPartsTest, WarmStartAndSavedState) {
  SwingTwistConstraintPart part;
  part.SetLimits(-0.1f, 0.1f, -0.1f, 0.1f, -0.1f, 0.1f);
  part.CalculateConstraintProperties(ground_, bob_, Turn(Vec3(1, 0, 0), 0.5f), Quat::sIdentity(), SoftParams());
  Motion(bob_).SetAngularVelocity(Vec3(1, 0, 0));
  EXPECT_TRUE(part.SolveVelocityConstraint(ground_, bob_, false));
  const Vec3 total = part.GetTotalLambda();
  EXPECT_NEAR(total.x, -1.0f / 6.0f, 1e-6f);

  StreamOutBuffer out;
  part.SaveState(out);
  EXPECT_EQ(out.GetData().size(), 12u);

  // Warm starting applies the scaled totals again.
  Motion(bob_).SetAngularVelocity(Vec3());
  part.WarmStart(ground_, bob_, 0.5f);
  EXPECT_VEC3_NEAR(Motion(bob_).GetAngularVelocity(), Vec3(-0.5f, 0, 0), 1e-5f);

  // A reset keeps the limits and mode; a restore brings the totals back.
  part.Reset();
  EXPECT_VEC3_BITS(part.GetTotalLambda(), Vec3());
  EXPECT_FALSE(part.IsTwistActive());
  StreamInBuffer in(out.GetData().data(), out.GetData().size());
  part.RestoreState(in);
  EXPECT_VEC3_BITS(part.GetTotalLambda(), total);
  part.CalculateConstraintProperties(ground_, bob_, Turn(Vec3(1, 0, 0), 0.5f), Quat::sIdentity(), SoftParams());
  EXPECT_TRUE(part.IsTwistActive());
  EXPECT_TRUE(Valid(part));

  // Vec3 totals restored from outside bytes keep their fourth lane 0.
  RotationEulerConstraintPart euler;
  const float lanes[4] = {1, 2, 3, 99};
  StreamInBuffer dirty(lanes, sizeof(lanes));
  euler.RestoreState(dirty);
  EXPECT_VEC3_BITS(euler.GetTotalLambda(), Vec3(1, 2, 3));
  EXPECT_TRUE(Valid(euler));
}

// The restored part is the saved part: the limits the saved impulses belong
// to are active again, whatever the restoring part had measured, and a limit
// without an impulse comes back inactive and inert.
TEST_F(RotationPartsTest, RestoreBringsBackWhichLimitsAreActive) {
  const Quat frame = Quat::sIdentity();
  SwingTwistConstraintPart saved;
  saved.SetLimits(-0.1f, 0.1f, -0.1f, 0.1f, -0.1f, 0.1f);
  saved.SetSwingMode(SwingTwistConstraintPart::cSwingPyramid);
  saved.CalculateConstraintProperties(ground_, bob_, Turn(Vec3(1, 0, 0), 0.5f), frame, SoftParams());
  Motion(bob_).SetAngularVelocity(Vec3(1, 0, 0));
  ASSERT_TRUE(saved.SolveVelocityConstraint(ground_, bob_, false));
  ASSERT_TRUE(saved.IsTwistActive());
  ASSERT_FALSE(saved.IsSwingYActive() || saved.IsSwingZActive());
  StreamOutBuffer out;
  saved.SaveState(out);
  const std::vector<uint8_t> bytes = out.GetData();

  // Restored into a part that measured every limit as kept, and into one
  // that measured the swing limits as violated.
  SwingTwistConstraintPart within, swung;
  for (SwingTwistConstraintPart* part : {&within, &swung}) {
    part->SetLimits(-0.1f, 0.1f, -0.1f, 0.1f, -0.1f, 0.1f);
    part->SetSwingMode(SwingTwistConstraintPart::cSwingPyramid);
  }
  within.CalculateConstraintProperties(ground_, bob_, Quat::sIdentity(), frame, SoftParams());
  swung.CalculateConstraintProperties(ground_, bob_, Turn(Vec3(0, 0.6f, 0.8f), 0.5f), frame, SoftParams());
  ASSERT_TRUE(swung.IsSwingYActive() && swung.IsSwingZActive());
  ASSERT_TRUE(swung.GetSwingYPart().IsActive());
  for (SwingTwistConstraintPart* part : {&within, &swung}) {
    StreamInBuffer in(bytes.data(), bytes.size());
    part->RestoreState(in);
    EXPECT_FALSE(in.IsFailed());
    EXPECT_TRUE(Valid(*part));
    EXPECT_EQ(part->IsTwistActive(), saved.IsTwistActive());
    EXPECT_EQ(part->IsSwingYActive(), saved.IsSwingYActive());
    EXPECT_EQ(part->IsSwingZActive(), saved.IsSwingZActive());
    EXPECT_FALSE(part->GetSwingYPart().IsActive());
    EXPECT_VEC3_BITS(part->GetTotalLambda(), saved.GetTotalLambda());
    StreamOutBuffer again;
    part->SaveState(again);
    EXPECT_EQ(again.GetData(), bytes);
  }

  // Impulses from outside bytes make their limits active; a zero of either
  // sign leaves its limit inactive and reads back as it came.
  const float impulses[3] = {-0.0f, 0.25f, 0.0f};
  StreamInBuffer raw(impulses, sizeof impulses);
  within.RestoreState(raw);
  EXPECT_TRUE(Valid(within));
  EXPECT_FALSE(within.IsTwistActive());
  EXPECT_TRUE(within.IsSwingYActive());
  EXPECT_FALSE(within.IsSwingZActive());
  StreamOutBuffer back;
  within.SaveState(back);
  ASSERT_EQ(back.GetData().size(), sizeof impulses);
  EXPECT_EQ(std::memcmp(back.GetData().data(), impulses, sizeof impulses), 0);
}
