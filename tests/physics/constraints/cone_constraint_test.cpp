// The cone joint: when its limit acts, by how much and about which axis
// (opposite twist axes too), a kicked rod kept inside its cone with the
// limit only ever closing it, free twist, drawing (a half angle of no limit
// too) and the saved state.
#include "physics/constraints/ConeConstraint.h"

#include <gtest/gtest.h>

#include <cmath>

#include "physics/core/Trig.h"
#include "tests/physics/constraints/joint_test_support.h"
#include "tests/physics/recording_renderer.h"

using namespace Qorvik;
using physics_test::Bits;
using physics_test::FloatAt;
using physics_test::JointWorld;
using physics_test::RestoreFrom;
using physics_test::SavedState;

namespace {

Quat AboutZ(float angle) {
  float s, c;
  SinCos(angle * 0.5f, s, c);
  return Quat(0, 0, s, c);
}

// A static base at the origin and a 1 m rod (a 1 kg box centred at
// (1, 0, 0)) hung from it at the origin, both twist axes along X; no gravity.
class ConeTest : public testing::Test {
 protected:
  void SetUp() override {
    world_.settings.mGravity = Vec3::sZero();
    base_ = world_.Make(EMotionType::Static, Vec3(0, 0, 0));
    rod_ = world_.Make(EMotionType::Dynamic, Vec3(1, 0, 0));
  }
  ConeConstraintSettings Settings(float halfAngle) const {
    ConeConstraintSettings s;
    s.mTwistAxis1 = s.mTwistAxis2 = Vec3(1, 0, 0);
    s.mHalfConeAngle = halfAngle;
    return s;
  }
  ConeConstraint* Make(float halfAngle) { return world_.Add(new ConeConstraint(*base_, *rod_, Settings(halfAngle))); }

  JointWorld world_;
  Body* base_ = nullptr;
  Body* rod_ = nullptr;
};

}  // namespace

TEST_F(ConeTest, WhenTheLimitActsAndAboutWhichAxis) {
  ConeConstraint cone(*base_, *rod_, Settings(0.5f));
  EXPECT_EQ(cone.GetSubType(), EConstraintSubType::Cone);
  rod_->SetRotation(AboutZ(0.4f));
  cone.SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_FALSE(cone.IsLimitActive());
  EXPECT_EQ(cone.GetLimitViolation(), 0.0f);
  // Not crossed, only armed ahead of the cone, with no gap closed yet.
  EXPECT_TRUE(cone.IsLimitArmed());
  EXPECT_EQ(cone.GetLimitPart().GetBias(), 0.0f);

  rod_->SetRotation(AboutZ(0.7f));
  cone.SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_TRUE(cone.IsLimitActive());
  EXPECT_FALSE(cone.IsLimitArmed());
  EXPECT_EQ(Bits(cone.GetLimitViolation()), 0x3E4CCCCCu) << cone.GetLimitViolation();
  EXPECT_NEAR(cone.GetWorldLimitAxis().z, 1.0f, 1e-6f);
  EXPECT_TRUE(cone.GetLimitPart().IsActive());

  // The angle exactly on the cone is inside.
  rod_->SetRotation(AboutZ(0.7f));
  ConeConstraint onTheCone(*base_, *rod_, Settings(cone.ComputeConeAngle()));
  onTheCone.SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_FALSE(onTheCone.IsLimitActive());

  // Opposite axes: X's branchless perpendicular.
  ConeConstraintSettings s = Settings(0.5f);
  s.mTwistAxis2 = Vec3(-1, 0, 0);
  rod_->SetRotation(Quat::sIdentity());
  ConeConstraint opposite(*base_, *rod_, s);
  opposite.SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_TRUE(opposite.IsLimitActive());
  EXPECT_EQ(opposite.GetWorldLimitAxis(), Vec3(0, 0, -1));
  std::string why;
  EXPECT_TRUE(validate(opposite, &why)) << why;
}

TEST_F(ConeTest, AKickedRodStaysInsideItsCone) {
  const struct {
    float halfAngle;
    bool staysInside;
  } cases[] = {{0.3f, true}, {3.1415927f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.halfAngle);
    JointWorld world;
    world.settings.mGravity = Vec3::sZero();
    Body* base = world.Make(EMotionType::Static, Vec3(0, 0, 0));
    Body* rod = world.Make(EMotionType::Dynamic, Vec3(1, 0, 0));
    ConeConstraint* cone = world.Add(new ConeConstraint(*base, *rod, Settings(c.halfAngle)));
    rod->GetMotionProperties()->SetLinearVelocity(Vec3(0, 1, 0.3f));
    float widest = 0.0f;
    for (int tick = 0; tick < 300; ++tick) {
      world.Step();
      widest = std::fmax(widest, cone->ComputeConeAngle());
      ASSERT_LE(cone->GetLimitPart().GetTotalLambda(), 0.0f);
    }
    if (c.staysInside)
      EXPECT_LT(widest, 0.35f);
    else
      EXPECT_GT(widest, 0.5f);
  }
}

TEST_F(ConeTest, TwistIsFree) {
  ConeConstraint* cone = Make(0.3f);
  rod_->GetMotionProperties()->SetAngularVelocity(Vec3(3, 0, 0));
  for (int tick = 0; tick < 60; ++tick) {
    world_.Step();
    ASSERT_NEAR(rod_->GetMotionProperties()->GetAngularVelocity().x, 3.0f, 0.03f) << tick;
  }
  EXPECT_LT(cone->ComputeConeAngle(), 1e-3f);
}

TEST_F(ConeTest, PositionPassClosesTheCone) {
  ConeConstraint* cone = Make(0.5f);
  rod_->SetRotation(AboutZ(0.7f));
  rod_->SetPosition(Vec3(std::cos(0.7f), std::sin(0.7f), 0));  // the anchor stays on the base's
  cone->SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_TRUE(cone->SolvePositionConstraint(1.0f / 60.0f, 0.2f));
  const float after = cone->ComputeConeAngle();
  EXPECT_LT(after, 0.7f);
  EXPECT_GT(after, 0.5f);
  // Inside the cone only the point part can move anything.
  rod_->SetRotation(AboutZ(0.4f));
  rod_->SetPosition(Vec3(std::cos(0.4f), std::sin(0.4f), 0));
  const Quat before = rod_->GetRotation();
  cone->SolvePositionConstraint(1.0f / 60.0f, 0.2f);
  EXPECT_NEAR(physics_test::RelativeAngle(before, rod_->GetRotation()), 0.0f, 1e-5f);
}

TEST_F(ConeTest, SavedStateAndDrawing) {
  ConeConstraint* cone = Make(0.3f);
  rod_->GetMotionProperties()->SetLinearVelocity(Vec3(0, 2, 0));
  // The limit stops the rod (armed, it does not cross the cone).
  for (int tick = 0; tick < 60 && cone->GetLimitPart().GetTotalLambda() == 0.0f; ++tick) world_.Step();
  const std::vector<uint8_t> bytes = SavedState(*cone);
  ASSERT_EQ(bytes.size(), ConeConstraint::cStateSize);
  EXPECT_EQ(Bits(FloatAt(bytes, 22)), Bits(cone->GetLimitPart().GetTotalLambda()));
  EXPECT_NE(cone->GetLimitPart().GetTotalLambda(), 0.0f);
  EXPECT_VEC3_BITS(cone->GetTotalLambdaPosition(), cone->GetPointPart().GetTotalLambda());
  EXPECT_VEC3_BITS(cone->GetTotalLambdaRotation(), Vec3::sZero());
  ConeConstraint copy(*base_, *rod_, Settings(0.3f));
  ASSERT_TRUE(RestoreFrom(copy, bytes));
  EXPECT_EQ(SavedState(copy), bytes);
  EXPECT_FALSE(RestoreFrom(copy, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)));

  physics_test::RecordingRenderer renderer;
  rod_->SetRotation(AboutZ(0.4f));  // beyond the cone
  cone->SetupVelocityConstraint(1.0f / 240.0f);
  ASSERT_TRUE(cone->IsLimitActive());
  cone->DrawConstraint(&renderer);
  ASSERT_EQ(renderer.lines.size(), 13u);
  EXPECT_EQ(renderer.lines[3].color, Color(0, 0, 255, 255));
  EXPECT_EQ(renderer.lines[8].color, Color(0, 255, 0, 255));
  renderer.Clear();
  cone->DrawConstraintLimits(&renderer);
  ASSERT_EQ(renderer.lines.size(), 65u);
  // The colour is the joint's; the alpha is the cone drawing's own.
  EXPECT_EQ(renderer.lines[0].color.value & 0xFFFFFFu, 0x0000FFu);  // active: red
  renderer.Clear();
  ConeConstraint wide(*base_, *rod_, Settings(3.1415927f));
  wide.DrawConstraintLimits(&renderer);
  ASSERT_EQ(renderer.lines.size(), 65u);
  EXPECT_EQ(renderer.lines[0].color.value & 0xFFFFFFu, 0x00FFFFu);  // inactive: yellow
}

TEST_F(ConeTest, AHalfAngleBeyondPiDrawsTheWidestCone) {
  // The twist axes never open past π, so every half angle from π up to the
  // largest float (no limit) draws the cone of π, and a negative one as
  // large draws that of −π: finite lines, none of them NaN.
  auto draw = [&](float halfAngle) {
    ConeConstraint cone(*base_, *rod_, Settings(halfAngle));
    cone.SetupVelocityConstraint(1.0f / 240.0f);
    EXPECT_FALSE(cone.IsLimitActive() && halfAngle >= 3.1415927f) << halfAngle;
    physics_test::RecordingRenderer renderer;
    cone.DrawConstraintLimits(&renderer);
    return renderer.lines;
  };
  rod_->SetRotation(AboutZ(0.7f));
  struct Case {
    float halfAngle, drawnAs;
  };
  for (const Case c : {Case{4.0f, 3.1415927f}, Case{1.0e20f, 3.1415927f}, Case{3.4028235e38f, 3.1415927f},
                       Case{-4.0f, -3.1415927f}, Case{-3.4028235e38f, -3.1415927f}}) {
    const auto lines = draw(c.halfAngle), expected = draw(c.drawnAs);
    ASSERT_EQ(lines.size(), 65u) << c.halfAngle;
    for (size_t i = 0; i < lines.size(); ++i) {
      ASSERT_TRUE(lines[i].from.IsFinite() && lines[i].to.IsFinite()) << c.halfAngle << " line " << i;
      EXPECT_VEC3_BITS(lines[i].from, expected[i].from);
      EXPECT_VEC3_BITS(lines[i].to, expected[i].to);
      EXPECT_EQ(lines[i].color, expected[i].color);
    }
  }
  // Within ±π the joint's own half angle is drawn.
  const auto narrow = draw(0.5f), wide = draw(3.1415927f);
  ASSERT_EQ(narrow.size(), wide.size());
  EXPECT_FALSE(physics_test::Vec3Bits(narrow[1].to, wide[1].to));
}
