// The constraint base: sub-type names, the settings-to-body-space
// conversions, BasisToQuat, the base state block, the breaking rule through
// the joint driver, and a joint whose bodies were detached and freed.
#include "physics/constraints/Constraint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"
#include "tests/physics/constraint_driver.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_joints.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using physics_test::About;
using physics_test::MakeBody;
using physics_test::StepJoints;
using physics_test::TestPointJoint;
using physics_test::TestPointJointSettings;

namespace {

std::vector<uint8_t> SavedState(const Constraint& joint) {
  StreamOutBuffer out;
  joint.SaveState(out);
  return out.GetData();
}

void Restore(Constraint& joint, const std::vector<uint8_t>& bytes) {
  StreamInBuffer in(bytes.data(), bytes.size());
  joint.RestoreState(in);
}

// Counts what a joint draws.
class CountingRenderer : public DebugRenderer {
 public:
  void DrawLine(const Vec3&, const Vec3&, Color) override { ++mLines; }
  void DrawTriangle(const Vec3&, const Vec3&, const Vec3&, Color, ECastShadow) override { ++mTriangles; }
  void DrawText3D(const Vec3&, const std::string&, Color, float) override { ++mTexts; }
  int Total() const { return mLines + mTriangles + mTexts; }

  int mLines = 0, mTriangles = 0, mTexts = 0;
};

// A point joint that counts the world's calls and notes which solve first
// applied an impulse and which first left the joint broken.
class CountingJoint : public TestPointJoint {
 public:
  using TestPointJoint::TestPointJoint;
  void SetupVelocityConstraint(float dt) override {
    ++mSetups;
    TestPointJoint::SetupVelocityConstraint(dt);
  }
  bool SolveVelocityConstraint(float dt, bool useBias) override {
    const bool applied = TestPointJoint::SolveVelocityConstraint(dt, useBias);
    if (applied && mFirstApplied < 0) mFirstApplied = mSolves;
    if (IsBroken() && mFirstBroken < 0) mFirstBroken = mSolves;
    ++mSolves;
    return applied;
  }

  int mSetups = 0, mSolves = 0, mFirstApplied = -1, mFirstBroken = -1;
};

// A static anchor at (0, 2, 0) and a dynamic bob of mass 2 at (0, 1, 0),
// joined at (0, 1.5, 0); gravity pulls the bob from the first substep on.
class PendulumTest : public testing::Test {
 protected:
  void SetUp() override {
    bodies_.Init(8);
    anchor_ = MakeBody(bodies_, EMotionType::Static, Vec3(0, 2, 0));
    bob_ = MakeBody(bodies_, EMotionType::Dynamic, Vec3(0, 1, 0), 2.0f);
    ASSERT_NE(anchor_, nullptr);
    ASSERT_NE(bob_, nullptr);
  }
  void TearDown() override {
    std::string why;
    EXPECT_TRUE(bodies_.validate(&why)) << why;
  }

  TestPointJointSettings Settings(float threshold) const {
    TestPointJointSettings s;
    s.mPoint1 = s.mPoint2 = Vec3(0, 1.5f, 0);
    s.mBreakThreshold = threshold;
    s.mUserData = 0x1234567890ull;
    return s;
  }

  BodyManager bodies_;
  Body* anchor_ = nullptr;
  Body* bob_ = nullptr;
};

}  // namespace

TEST(PhysicsConstraint, SubTypeNames) {
  const struct {
    uint8_t value;
    const char* name;
  } cases[] = {{0, "Fixed"},      {1, "Point"},          {2, "Hinge"}, {3, "Slider"},   {4, "Distance"},
               {5, "Cone"},       {6, "SwingTwist"},     {7, "SixDOF"}, {8, "Path"},      {9, "RackAndPinion"},
               {10, "Gear"},      {11, "Pulley"},        {12, "Vehicle"}, {13, "?"},      {255, "?"}};
  for (const auto& c : cases) EXPECT_STREQ(ConstraintSubTypeName(EConstraintSubType(c.value)), c.name) << int(c.value);
}

TEST_F(PendulumTest, SettingsPointsAndAxesToBodySpace) {
  // A body moved to (1, 2, 3) and turned +90 degrees about +Y.
  Body* turned = MakeBody(bodies_, EMotionType::Dynamic, Vec3(1, 2, 3), 1.0f, EAllowedDOFs::All,
                          About(Vec3(0, 1, 0), 90.0f));
  ASSERT_NE(turned, nullptr);

  EXPECT_VEC3_NEAR(AxisToLocal(*turned, EConstraintSpace::World, Vec3(0, 0, 2)), Vec3(-1, 0, 0), 1e-6f);
  EXPECT_VEC3_NEAR(AxisToLocalA(*turned, EConstraintSpace::World, Vec3(0, 0, 2)), Vec3(-1, 0, 0), 1e-6f);
  EXPECT_VEC3_NEAR(AxisToLocal(*turned, EConstraintSpace::BodyLocal, Vec3(0, 0, 2)), Vec3(0, 0, 1), 0.0f);
  for (EConstraintSpace space : {EConstraintSpace::World, EConstraintSpace::BodyLocal, EConstraintSpace(7)}) {
    EXPECT_VEC3_BITS(AxisToLocal(*turned, space, Vec3(0, 0, 0)), Vec3(1, 0, 0));
    // Squared length 1e-26: tested before normalising, so no overflow to inf.
    EXPECT_VEC3_BITS(AxisToLocal(*turned, space, Vec3(1e-13f, 0, 0)), Vec3(1, 0, 0));
    // Squared length past the largest float: still a unit axis, not zero.
    EXPECT_VEC3_NEAR(AxisToLocal(*turned, EConstraintSpace::BodyLocal, Vec3(3e30f, 0, -4e30f)), Vec3(0.6f, 0, -0.8f),
                     1e-6f);
    // No direction at all.
    EXPECT_VEC3_BITS(AxisToLocal(*turned, space, Vec3(INFINITY, 0, 0)), Vec3(1, 0, 0));
    EXPECT_VEC3_BITS(AxisToLocal(*turned, space, Vec3(NAN, 1, 0)), Vec3(1, 0, 0));
  }

  // World (1, 2, 4) is one unit along world +Z from the centre: body -X.
  EXPECT_VEC3_NEAR(PointToLocal(*turned, EConstraintSpace::World, Vec3(1, 2, 4)), Vec3(-1, 0, 0), 1e-6f);
  EXPECT_VEC3_BITS(PointToLocal(*turned, EConstraintSpace::BodyLocal, Vec3(0.25f, -3, 7)), Vec3(0.25f, -3, 7));
}

TEST(PhysicsConstraint, BasisToQuat) {
  const struct {
    Vec3 x, y;
    Quat expected;
  } cases[] = {
      {Vec3(1, 0, 0), Vec3(0, 1, 0), Quat::sIdentity()},
      // Nothing given: X = (1, 0, 0), Y = (0, 0, -1) from the branchless basis, Z = (0, 1, 0).
      {Vec3(0, 0, 0), Vec3(0, 0, 0), Quat(-0.707107f, 0, 0, 0.707107f)},
      // Trace -1, X.x = Y.y = 0: the tie goes to the Y branch.
      {Vec3(0, 1, 0), Vec3(1, 0, 0), Quat(0.707107f, 0.707107f, 0, 0)},
      // Unnormalised and not perpendicular: y loses its part along x; the
      // frame X = +Z, Y = +Y is -90 degrees about Y.
      {Vec3(0, 0, 3), Vec3(0, 2, 5), Quat(0, -0.707107f, 0, 0.707107f)},
      // y parallel to x: the perpendicular is chosen for it.
      {Vec3(2, 0, 0), Vec3(-4, 0, 0), Quat(-0.707107f, 0, 0, 0.707107f)},
  };
  for (const auto& c : cases) {
    const Quat q = BasisToQuat(c.x, c.y);
    EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
    EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
    EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
    EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
    // The frame's X axis comes back as x's direction.
    const Vec3 axisX = Mat44::sRotation(q).GetAxisX();
    EXPECT_VEC3_NEAR(axisX, c.x.LengthSq() > 0 ? c.x.Normalized() : Vec3(1, 0, 0), 1e-6f);
  }
}

TEST(PhysicsConstraint, BasisToQuatWithYAlongX) {
  // A y along x as rounding leaves it (the normalised x itself, or within a
  // milliradian), or with no direction, takes x's branchless perpendicular:
  // normalising the remainder gave a Y along X and a frame that is no
  // rotation at all.
  const Vec3 x = Vec3(1, 2, 3).Normalized();
  const float inf = std::numeric_limits<float>::infinity();
  const Vec3 ys[] = {x, x * -7.0f, x + BranchlessPerpendicular2(x) * 1e-4f, Vec3(inf, 0, 0),
                     Vec3(std::numeric_limits<float>::quiet_NaN(), 1, 0)};
  for (const Vec3& y : ys) {
    const Quat q = BasisToQuat(x, y);
    EXPECT_NEAR(q.Length(), 1.0f, 1e-6f);
    const Mat44 m = Mat44::sRotation(q);
    EXPECT_VEC3_NEAR(m.GetAxisX(), x, 1e-6f);
    EXPECT_VEC3_NEAR(m.GetAxisY(), BranchlessPerpendicular1(x), 1e-6f);
  }
  // A thousandth and more of y off x is kept.
  const Quat kept = BasisToQuat(x, x + BranchlessPerpendicular2(x) * 2e-3f);
  EXPECT_VEC3_NEAR(Mat44::sRotation(kept).GetAxisY(), BranchlessPerpendicular2(x), 1e-5f);
}

TEST_F(PendulumTest, ConstructionCopiesTheHeader) {
  Ref<TestPointJoint> joint = new TestPointJoint(*anchor_, *bob_, Settings(5.0f));
  EXPECT_EQ(joint->GetSubType(), EConstraintSubType::Point);
  EXPECT_EQ(joint->GetBreakThreshold(), 5.0f);
  EXPECT_EQ(joint->GetUserData(), 0x1234567890ull);
  EXPECT_TRUE(joint->GetEnabled());
  EXPECT_FALSE(joint->IsBroken());
  EXPECT_TRUE(joint->GetRefreshEveryIteration());
  EXPECT_EQ(joint->GetFrequency(), 60.0f);
  EXPECT_EQ(joint->GetDamping(), 2.0f);
  EXPECT_EQ(joint->GetLastImpulse(), 0.0f);
  Body *b1 = nullptr, *b2 = nullptr;
  joint->GetBodies(b1, b2);
  EXPECT_EQ(b1, anchor_);
  EXPECT_EQ(b2, bob_);
  EXPECT_EQ(ConstraintSettings().mBreakThreshold, 1e30f);
  EXPECT_EQ(ConstraintSettings().mSpace, EConstraintSpace::World);
}

TEST_F(PendulumTest, BaseStateBlock) {
  Ref<TestPointJoint> joint = new TestPointJoint(*anchor_, *bob_, Settings(1e30f));
  const std::vector<uint8_t> fresh = SavedState(*joint);
  ASSERT_EQ(fresh.size(), Constraint::cBaseStateSize + 16u);
  const uint8_t expected[6] = {1, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(fresh.data(), expected, 6), 0);

  // Any non-zero byte restores true; last impulse is taken as stored.
  joint->SetEnabled(false);
  std::vector<uint8_t> block = fresh;
  block[0] = 7;
  block[1] = 3;
  const float impulse = 2.5f;
  std::memcpy(&block[2], &impulse, 4);
  Restore(*joint, block);
  EXPECT_TRUE(joint->GetEnabled());
  EXPECT_TRUE(joint->IsBroken());
  EXPECT_EQ(joint->GetLastImpulse(), 2.5f);
  EXPECT_EQ(SavedState(*joint)[1], 1);

  // A block saved before the joint broke makes it whole again.
  Restore(*joint, fresh);
  EXPECT_FALSE(joint->IsBroken());
  EXPECT_EQ(joint->GetLastImpulse(), 0.0f);

  // A short stream leaves the fields as it delivered them (zeros past its
  // end) and its failure flag for the world's reader.
  const uint8_t shortBlock[3] = {0, 1, 0xAA};
  StreamInBuffer in(shortBlock, sizeof(shortBlock));
  joint->RestoreState(in);
  EXPECT_TRUE(in.IsFailed());
  EXPECT_FALSE(joint->GetEnabled());
  EXPECT_TRUE(joint->IsBroken());
  EXPECT_EQ(physics_test::Bits(joint->GetLastImpulse()), 0u);
  EXPECT_VEC3_BITS(joint->GetTotalLambdaPosition(), Vec3::sZero());
}

TEST_F(PendulumTest, ThresholdZeroBreaksAfterTheFirstAppliedImpulse) {
  Ref<CountingJoint> joint = new CountingJoint(*anchor_, *bob_, Settings(0.0f));
  StepJoints(bodies_, {joint.GetPtr()});
  EXPECT_TRUE(joint->IsBroken());
  EXPECT_EQ(joint->mSetups, 1);
  EXPECT_EQ(joint->mFirstApplied, 0);
  EXPECT_EQ(joint->mFirstBroken, 0);
  EXPECT_GT(joint->GetLastImpulse(), 0.0f);
  // Still solved to the end of the step it broke in: 4 substeps, 2 solves each.
  EXPECT_EQ(joint->mSolves, 8);

  // From the next step on it is neither set up nor solved; it keeps its impulse.
  const Vec3 kept = joint->GetTotalLambdaPosition();
  StepJoints(bodies_, {joint.GetPtr()});
  EXPECT_EQ(joint->mSetups, 1);
  EXPECT_EQ(joint->mSolves, 8);
  EXPECT_VEC3_BITS(joint->GetTotalLambdaPosition(), kept);
}

TEST_F(PendulumTest, ZeroStepNeverBreaks) {
  Ref<CountingJoint> joint = new CountingJoint(*anchor_, *bob_, Settings(0.0f));
  bob_->GetMotionProperties()->SetLinearVelocity(Vec3(0, -1, 0));
  joint->SetupVelocityConstraint(0.0f);
  EXPECT_TRUE(joint->SolveVelocityConstraint(0.0f, true));
  EXPECT_GT(joint->GetLastImpulse(), 0.0f);
  EXPECT_FALSE(joint->IsBroken());
}

TEST_F(PendulumTest, LargeThresholdHoldsForTenSeconds) {
  Ref<CountingJoint> joint = new CountingJoint(*anchor_, *bob_, Settings(1e30f));
  for (int i = 0; i < 600; ++i) StepJoints(bodies_, {joint.GetPtr()});
  EXPECT_FALSE(joint->IsBroken());
  EXPECT_EQ(joint->mSetups, 600);
  // The bob hangs where it started: the joint carries its weight.
  EXPECT_VEC3_NEAR(bob_->GetPosition(), Vec3(0, 1, 0), 1e-3f);
  EXPECT_GT(joint->GetLastImpulse(), 0.0f);
}

TEST_F(PendulumTest, DisabledJointIsSkipped) {
  Ref<CountingJoint> joint = new CountingJoint(*anchor_, *bob_, Settings(1e30f));
  joint->SetEnabled(false);
  StepJoints(bodies_, {joint.GetPtr()});
  EXPECT_EQ(joint->mSetups, 0);
  EXPECT_EQ(joint->mSolves, 0);
  EXPECT_LT(bob_->GetPosition().y, 1.0f);  // falls freely
}

TEST_F(PendulumTest, DetachedJointIsInert) {
  Ref<TestPointJoint> joint = new TestPointJoint(*anchor_, *bob_, Settings(0.0f));
  CountingRenderer drawn;
  joint->DrawConstraint(&drawn);
  EXPECT_EQ(drawn.mLines, 1);
  joint->SetupVelocityConstraint(1.0f / 240.0f);
  const std::vector<uint8_t> before = SavedState(*joint);

  joint->DetachBodies();
  bodies_.DestroyBody(bob_->GetID());
  bodies_.DestroyBody(anchor_->GetID());
  anchor_ = bob_ = nullptr;

  // Every operation of the table, none of which may reach the freed bodies.
  Constraint& c = *joint;
  c.SetupVelocityConstraint(1.0f / 240.0f);
  c.WarmStartVelocityConstraint(1.0f);
  EXPECT_FALSE(c.SolveVelocityConstraint(1.0f / 240.0f, true));
  EXPECT_FALSE(c.SolveVelocityConstraint(1.0f / 240.0f, false));
  EXPECT_FALSE(c.SolvePositionConstraint(1.0f / 60.0f, 0.2f));
  Body* notNull = reinterpret_cast<Body*>(&drawn);
  Body *b1 = notNull, *b2 = notNull;
  c.GetBodies(b1, b2);
  EXPECT_EQ(b1, nullptr);
  EXPECT_EQ(b2, nullptr);
  CountingRenderer none;
  c.DrawConstraint(&none);
  c.DrawConstraintLimits(&none);
  c.DrawConstraint(nullptr);
  EXPECT_EQ(none.Total(), 0);
  EXPECT_EQ(SavedState(c), before);
  Restore(c, before);
  EXPECT_VEC3_BITS(c.GetTotalLambdaPosition(), Vec3::sZero());
  EXPECT_VEC3_BITS(c.GetTotalLambdaRotation(), Vec3::sZero());
  c.ResetWarmStart();
  EXPECT_FALSE(c.IsBroken());
  StepJoints(bodies_, {&c});
  joint = nullptr;  // the destructor, last
}
