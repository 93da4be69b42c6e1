// The hinge: its angle and sign, the normal-axis fallbacks, velocity and
// position motors (with the target kept where the hinge can read it),
// friction, rigid and springy limits (across ±π too, a rigid one armed
// ahead of its bound), limit drawing (an open side to the half turn), and the
// saved state.
#include "physics/constraints/HingeConstraint.h"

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

constexpr float kPi = 3.1415927f;

// A static frame and a 1000 kg unit box (inertia 166.7 about Z) on the same
// centre, hinged about Z with X normals.
class HingeTest : public testing::Test {
 protected:
  void SetUp() override {
    frame_ = world_.Make(EMotionType::Static, Vec3(0, 0, 0));
    leaf_ = world_.Make(EMotionType::Dynamic, Vec3(0, 0, 0), 1000.0f);
  }
  HingeConstraintSettings Settings() const {
    HingeConstraintSettings s;
    s.mHingeAxis1 = s.mHingeAxis2 = Vec3(0, 0, 1);
    s.mNormalAxis1 = s.mNormalAxis2 = Vec3(1, 0, 0);
    return s;
  }
  HingeConstraint* Make(const HingeConstraintSettings& s) {
    return world_.Add(new HingeConstraint(*frame_, *leaf_, s));
  }
  float Spin() const { return leaf_->GetMotionProperties()->GetAngularVelocity().z; }

  JointWorld world_;
  Body* frame_ = nullptr;
  Body* leaf_ = nullptr;
};

HingeConstraintSettings WithVelocityMotor(HingeConstraintSettings s, float target, float torque) {
  s.mMotor.mMode = MotorSettings::cVelocity;
  s.mMotor.mTargetVelocity = target;
  s.mMotor.mMinTorque = -torque;
  s.mMotor.mMaxTorque = torque;
  return s;
}

}  // namespace

TEST_F(HingeTest, AngleGrowsCounterClockwiseAboutTheAxis) {
  HingeConstraint* hinge = Make(Settings());
  EXPECT_EQ(hinge->GetSubType(), EConstraintSubType::Hinge);
  EXPECT_EQ(hinge->ComputeCurrentAngle(), 0.0f);
  const struct {
    Quat rotation;
    uint32_t bits;
  } cases[] = {{Quat(0, 0, 0.70710677f, 0.70710677f), 0x3FC90FDAu},   // +π/2
               {Quat(0, 0, -0.70710677f, 0.70710677f), 0xBFC90FDAu},  // −π/2
               {Quat(0, 0, 0.9238795f, 0.38268343f), 0x4016CBE4u}};   // 3π/4
  for (const auto& c : cases) {
    leaf_->SetRotation(c.rotation);
    EXPECT_EQ(Bits(hinge->ComputeCurrentAngle()), c.bits) << hinge->ComputeCurrentAngle();
  }
}

TEST_F(HingeTest, NormalFallbacks) {
  const struct {
    Vec3 axis, normal, expected;
  } cases[] = {
      // Along a Z axis: (1, 0, 0), already perpendicular.
      {Vec3(0, 0, 1), Vec3(0, 0, 3), Vec3(1, 0, 0)},
      {Vec3(0, 0, 1), Vec3(0, 0, 0), Vec3(1, 0, 0)},
      // Along a diagonal axis: (1, 0, 0) made perpendicular.
      {Vec3(1, 1, 0), Vec3(2, 2, 0), Vec3(0.70710677f, -0.70710677f, 0)},
      // Along X: (1, 0, 0) would be the axis itself; X's branchless perpendicular.
      {Vec3(1, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, -1)},
      {Vec3(-1, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 1)},
      // A normal off the perpendicular is made perpendicular.
      {Vec3(0, 1, 0), Vec3(1, 1, 0), Vec3(1, 0, 0)},
  };
  for (const auto& c : cases) {
    HingeConstraintSettings s = Settings();
    s.mHingeAxis1 = s.mHingeAxis2 = c.axis;
    s.mNormalAxis1 = s.mNormalAxis2 = c.normal;
    HingeConstraint hinge(*frame_, *leaf_, s);
    EXPECT_VEC3_NEAR(hinge.GetLocalNormalAxis1(), c.expected, 1e-6f);
    EXPECT_VEC3_NEAR(hinge.GetLocalNormalAxis2(), c.expected, 1e-6f);
    std::string why;
    EXPECT_TRUE(validate(hinge, &why)) << why;
  }

  // The X hinge with the default normal reads the turn.
  HingeConstraintSettings x = Settings();
  x.mHingeAxis1 = x.mHingeAxis2 = Vec3(1, 0, 0);
  x.mNormalAxis1 = x.mNormalAxis2 = Vec3(1, 0, 0);
  HingeConstraint hinge(*frame_, *leaf_, x);
  leaf_->SetRotation(Quat(std::sin(0.25f), 0, 0, std::cos(0.25f)));
  EXPECT_NEAR(hinge.ComputeCurrentAngle(), 0.5f, 1e-6f);
}

TEST_F(HingeTest, VelocityMotorTurnsTheAnglePositive) {
  HingeConstraint* hinge = Make(WithVelocityMotor(Settings(), 2.0f, 1.0e30f));
  world_.Step(30);
  // The backend's reading: a1·(ω2 − ω1), positive.
  EXPECT_NEAR(Spin(), 2.0f, 0.02f);
  EXPECT_GT(hinge->ComputeCurrentAngle(), 0.5f);
}

TEST_F(HingeTest, MotorTorqueBound) {
  // 1 N·m on 166.7 kg·m²: 0.006 rad/s after a second.
  Make(WithVelocityMotor(Settings(), 2.0f, 1.0f));
  world_.Step(60);
  EXPECT_NEAR(Spin(), 0.006f, 0.0003f);
}

TEST_F(HingeTest, FrictionSlowsAndStopsWithoutTurningRound) {
  HingeConstraintSettings s = Settings();
  s.mMaxFrictionTorque = 0.5f * (1000.0f / 6.0f);  // 0.5 rad/s² on this box
  Make(s);
  leaf_->GetMotionProperties()->SetAngularVelocity(Vec3(0, 0, 5));
  world_.Step(60);
  EXPECT_NEAR(Spin(), 4.5f, 4.5f * 0.02f);
  for (int tick = 60; tick < 660; ++tick) {
    world_.Step();
    ASSERT_GE(Spin(), -1e-4f) << tick;
    if (tick == 580) {
      EXPECT_GT(Spin(), 0.05f);
    }
  }
  EXPECT_NEAR(Spin(), 0.0f, 1e-3f);
}

TEST_F(HingeTest, RigidLimitsHoldAMotor) {
  // Against a static frame, and against a light dynamic one (unequal masses
  // show a sign slipped between the two bodies).
  for (int c = 0; c < 4; ++c) {
    const float target = c % 2 == 0 ? 5.0f : -5.0f;
    const bool dynamicFrame = c >= 2;
    JointWorld world;
    Body* frame = dynamicFrame ? world.Make(EMotionType::Dynamic, Vec3(0, 0, 0), 50.0f)
                               : world.Make(EMotionType::Static, Vec3(0, 0, 0));
    Body* leaf = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0), 1000.0f);
    HingeConstraintSettings s = WithVelocityMotor(Settings(), target, 500.0f);
    s.mLimitsMin = -0.5f;
    s.mLimitsMax = 0.5f;
    HingeConstraint* hinge = world.Add(new HingeConstraint(*frame, *leaf, s));
    bool hit = false;
    for (int tick = 0; tick < 120; ++tick) {
      world.Step();
      // Crossed, or armed ahead of the bound it holds the leaf on.
      const float impulse = hinge->GetLimitPart().GetTotalLambda();
      const bool armed = hinge->GetSpeculativeLimitSide() != ELimitSide::None && impulse != 0.0f;
      if (!hinge->IsLimitActive() && !armed) continue;
      hit = true;
      const bool below = hinge->IsLimitActive() ? hinge->GetLimitViolation() < 0.0f
                                                : hinge->GetSpeculativeLimitSide() == ELimitSide::Lower;
      if (below)
        ASSERT_GE(impulse, 0.0f) << tick;
      else
        ASSERT_LE(impulse, 0.0f) << tick;
      ASSERT_EQ(below, target < 0.0f) << tick;
    }
    EXPECT_TRUE(hit);
    const float angle = hinge->ComputeCurrentAngle() * (target > 0.0f ? 1.0f : -1.0f);
    EXPECT_GE(angle, 0.49f) << target << " dynamic frame " << dynamicFrame;
    EXPECT_LE(angle, 0.52f) << target << " dynamic frame " << dynamicFrame;
  }
}

TEST_F(HingeTest, BreakingReadsThePointPartOnly) {
  // A strong motor and a hard limit carry large impulses; with nothing
  // pulling on the anchor the point part carries none, and the hinge holds.
  world_.settings.mGravity = Vec3::sZero();
  HingeConstraintSettings s = WithVelocityMotor(Settings(), 5.0f, 5000.0f);
  s.mLimitsMin = -0.2f;
  s.mLimitsMax = 0.2f;
  s.mBreakThreshold = 1.0f;
  HingeConstraint* hinge = Make(s);
  world_.Step(30);
  EXPECT_GT(std::fabs(hinge->GetMotorPart().GetTotalLambda()) * 240.0f, 100.0f);
  EXPECT_FALSE(hinge->IsBroken());
  EXPECT_LT(hinge->GetLastImpulse() * 240.0f, 1.0f);
  // A pull on the anchor breaks it.
  leaf_->GetMotionProperties()->SetLinearVelocity(Vec3(0, -1, 0));
  world_.Step();
  EXPECT_TRUE(hinge->IsBroken());
}

TEST_F(HingeTest, PositionMotorTargets) {
  const struct {
    float target, minimum, maximum, expected;
  } cases[] = {
      {1.0f, -kPi, kPi, 1.0f},
      {4.0f, -kPi, kPi, -2.2831855f},  // wrapped: the hinge reads (−π, π]
      {4.0f, -1.0f, 1.0f, 1.0f},       // within the limits
  };
  for (const auto& c : cases) {
    JointWorld world;
    Body* frame = world.Make(EMotionType::Static, Vec3(0, 0, 0));
    Body* leaf = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0), 1000.0f);
    HingeConstraintSettings s = Settings();
    s.mLimitsMin = c.minimum;
    s.mLimitsMax = c.maximum;
    s.mMotor.mMode = MotorSettings::cPosition;
    s.mMotor.mTargetPosition = c.target;
    HingeConstraint* hinge = world.Add(new HingeConstraint(*frame, *leaf, s));
    for (int tick = 1; tick <= 240; ++tick) {
      world.Step();
      const float angle = hinge->ComputeCurrentAngle();
      // Never more than 0.05 past the target on the way there.
      ASSERT_LE((angle - c.expected) * (c.expected > 0.0f ? 1.0f : -1.0f), 0.05f) << c.target << " tick " << tick;
      if (tick >= 60) {
        ASSERT_NEAR(angle, c.expected, 0.01f) << c.target << " tick " << tick;
      }
    }
  }

  HingeConstraintSettings s = Settings();
  s.mMotor.mTargetPosition = 4.0f;
  HingeConstraint unlimited(*frame_, *leaf_, s);
  EXPECT_EQ(Bits(unlimited.GetMotorTargetAngle()), 0xC0121FB6u);  // −2.2831855
  for (float t : {-kPi, kPi}) {
    unlimited.mMotor.mTargetPosition = t;
    EXPECT_EQ(unlimited.GetMotorTargetAngle(), kPi) << t;
  }
  unlimited.mMotor.mTargetPosition = 3.0f * kPi;
  EXPECT_NEAR(std::fabs(unlimited.GetMotorTargetAngle()), kPi, 1e-6f);
  s.mLimitsMin = 1.0f;  // inverted limits: defined, the lower bound first
  s.mLimitsMax = -1.0f;
  HingeConstraint inverted(*frame_, *leaf_, s);
  EXPECT_EQ(inverted.GetMotorTargetAngle(), -1.0f);
  inverted.mMotor.mTargetPosition = 0.0f;
  EXPECT_EQ(inverted.GetMotorTargetAngle(), 1.0f);
}

TEST_F(HingeTest, WhenALimitExistsAndHowItIsDrawn) {
  const struct {
    float minimum, maximum;
    bool exists;
  } cases[] = {{-kPi, kPi, false}, {-4.0f, 4.0f, false}, {-kPi, 3.0f, true}, {-1.0f, 4.0f, true}};
  for (const auto& c : cases) {
    HingeConstraintSettings s = Settings();
    s.mLimitsMin = c.minimum;
    s.mLimitsMax = c.maximum;
    HingeConstraint hinge(*frame_, *leaf_, s);
    EXPECT_EQ(hinge.HasLimits(), c.exists) << c.minimum << " " << c.maximum;
    leaf_->SetRotation(About(Vec3(0, 0, 1), 179.0f));
    hinge.SetupVelocityConstraint(1.0f / 240.0f);
    EXPECT_EQ(hinge.IsLimitActive(), c.maximum == 3.0f);
    physics_test::RecordingRenderer renderer;
    hinge.DrawConstraintLimits(&renderer);
    ASSERT_EQ(renderer.lines.size(), c.exists ? 34u : 0u);
    if (c.exists) {
      EXPECT_EQ(renderer.lines[0].color, hinge.IsLimitActive() ? Color(255, 0, 0, 255) : Color(255, 255, 0, 255));
    } else {
      EXPECT_FALSE(hinge.GetLimitPart().IsActive());
    }
    leaf_->SetRotation(Quat::sIdentity());
  }

  // An angle exactly at a limit is inside it.
  HingeConstraintSettings s = Settings();
  HingeConstraint probe(*frame_, *leaf_, s);
  leaf_->SetRotation(About(Vec3(0, 0, 1), 30.0f));
  s.mLimitsMax = probe.ComputeCurrentAngle();
  s.mLimitsMin = -1.0f;
  leaf_->SetRotation(Quat::sIdentity());
  HingeConstraint atLimit(*frame_, *leaf_, s);
  leaf_->SetRotation(About(Vec3(0, 0, 1), 30.0f));
  atLimit.SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_EQ(atLimit.GetCurrentAngle(), s.mLimitsMax);
  EXPECT_FALSE(atLimit.IsLimitActive());
  // Not crossed, only armed ahead of the bound it rests on.
  EXPECT_EQ(atLimit.GetSpeculativeLimitSide(), ELimitSide::Upper);
  EXPECT_EQ(atLimit.GetLimitPart().GetBias(), 0.0f);
}

TEST_F(HingeTest, AnOpenSideOfTheLimitIsDrawnToTheHalfTurn) {
  // A one-sided limit whose open side is the largest float, or anything at
  // or past ±π, draws the pie of that side's half turn: finite points, the
  // same bits as a side of exactly ±π.
  auto draw = [&](float minimum, float maximum) {
    HingeConstraintSettings s = Settings();
    s.mLimitsMin = minimum;
    s.mLimitsMax = maximum;
    HingeConstraint hinge(*frame_, *leaf_, s);
    physics_test::RecordingRenderer renderer;
    hinge.DrawConstraintLimits(&renderer);
    return renderer.lines;
  };
  const float kNoLimit = 3.4028235e38f;
  const struct {
    float minimum, maximum, drawnMinimum, drawnMaximum;
  } cases[] = {{-kNoLimit, 1.0f, -kPi, 1.0f}, {-1.0f, kNoLimit, -1.0f, kPi}, {-5.0f, 0.5f, -kPi, 0.5f},
               {kNoLimit, 0.5f, kPi, 0.5f}};
  for (const auto& c : cases) {
    const auto lines = draw(c.minimum, c.maximum), expected = draw(c.drawnMinimum, c.drawnMaximum);
    ASSERT_EQ(lines.size(), 34u) << c.minimum << " " << c.maximum;
    for (size_t i = 0; i < lines.size(); ++i) {
      ASSERT_TRUE(lines[i].from.IsFinite() && lines[i].to.IsFinite()) << c.minimum << " " << c.maximum << " " << i;
      EXPECT_VEC3_BITS(lines[i].from, expected[i].from);
      EXPECT_VEC3_BITS(lines[i].to, expected[i].to);
    }
  }
}

TEST_F(HingeTest, RigidLimitActsInTheSubstepThatWouldCrossIt) {
  // A motor swings the leaf into the limit at 3 and at 12 rad/s (a fifth of
  // a radian a step): it stops on the limit, never past it, either way.
  for (float speed : {3.0f, 12.0f, -12.0f}) {
    SCOPED_TRACE(testing::Message() << "speed " << speed);
    JointWorld world;
    Body* frame = world.Make(EMotionType::Static, Vec3(0, 0, 0));
    Body* leaf = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0), 1000.0f);
    HingeConstraintSettings s = WithVelocityMotor(Settings(), speed, 1e6f);
    s.mLimitsMin = -0.5f;
    s.mLimitsMax = 0.5f;
    HingeConstraint* hinge = world.Add(new HingeConstraint(*frame, *leaf, s));
    const float sign = speed > 0.0f ? 1.0f : -1.0f;
    float furthest = 0.0f;
    for (int tick = 0; tick < 60; ++tick) {
      world.Step();
      furthest = std::fmax(furthest, hinge->ComputeCurrentAngle() * sign);
      EXPECT_LE(hinge->GetLimitPart().GetTotalLambda() * sign, 0.0f) << tick;
    }
    EXPECT_LE(furthest, 0.5f + 1e-4f);
    EXPECT_NEAR(hinge->ComputeCurrentAngle(), 0.5f * sign, 1e-4f);
  }

  // A springy limit is never armed: its spring acts once it is crossed.
  HingeConstraintSettings s = Settings();
  s.mLimitsMin = -0.5f;
  s.mLimitsMax = 0.5f;
  s.mLimitsSpring = SpringSettings{2.0f, 1.0f, 0.0f};
  HingeConstraint springy(*frame_, *leaf_, s);
  springy.SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_EQ(springy.GetSpeculativeLimitSide(), ELimitSide::None);
  EXPECT_FALSE(springy.GetLimitPart().IsActive());
}

TEST_F(HingeTest, LimitPressedAcrossPiHolds) {
  // A motor presses the leaf into a rigid limit next to ±π: it holds there.
  {
    JointWorld world;
    Body* frame = world.Make(EMotionType::Static, Vec3(0, 0, 0));
    Body* leaf = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0), 1000.0f);
    HingeConstraintSettings s = WithVelocityMotor(Settings(), 3.0f, 2000.0f);
    s.mLimitsMin = -3.1f;
    s.mLimitsMax = 3.1f;
    HingeConstraint* hinge = world.Add(new HingeConstraint(*frame, *leaf, s));
    leaf->SetRotation(About(Vec3(0, 0, 1), 170.0f));
    for (int tick = 0; tick < 300; ++tick) {
      world.Step();
      ASSERT_GT(hinge->ComputeCurrentAngle(), 2.9f) << tick;
      ASSERT_LT(hinge->ComputeCurrentAngle(), 3.11f) << tick;
    }
  }

  // Within a step that found the leaf beyond the maximum, it is turned on
  // across π, where the angle reads −3.12: it is still beyond the maximum
  // (3.16, not below the minimum), so a springy limit keeps pushing it back
  // and a rigid one turns it back the way it came.
  for (bool springy : {true, false}) {
    HingeConstraintSettings s = Settings();
    s.mLimitsMin = -3.1f;
    s.mLimitsMax = 3.1f;
    if (springy) s.mLimitsSpring = SpringSettings{5.0f, 1.0f, 0.0f};
    leaf_->SetRotation(Quat::sIdentity());
    HingeConstraint hinge(*frame_, *leaf_, s);
    leaf_->SetRotation(Quat(0, 0, std::sin(1.56f), std::cos(1.56f)));  // 3.12
    leaf_->GetMotionProperties()->SetAngularVelocity(Vec3::sZero());
    hinge.SetupVelocityConstraint(1.0f / 240.0f);
    ASSERT_TRUE(hinge.IsLimitActive());
    ASSERT_GT(hinge.GetLimitViolation(), 0.0f);
    leaf_->SetRotation(Quat(0, 0, std::sin(1.58f), std::cos(1.58f)));  // 3.16
    ASSERT_LT(hinge.ComputeCurrentAngle(), -3.1f);
    if (springy) {
      EXPECT_TRUE(hinge.SolveVelocityConstraint(1.0f / 240.0f, true));
      EXPECT_LT(hinge.GetLimitPart().GetTotalLambda(), 0.0f);
      EXPECT_LT(Spin(), 0.0f);
    } else {
      EXPECT_TRUE(hinge.SolvePositionConstraint(1.0f / 60.0f, 1.0f));
      EXPECT_GT(hinge.ComputeCurrentAngle(), 3.0f);
    }
  }
}

TEST_F(HingeTest, SpringyLimitIsNotPositionCorrected) {
  HingeConstraintSettings s = Settings();
  s.mLimitsMin = -0.5f;
  s.mLimitsMax = 0.5f;
  s.mLimitsSpring = SpringSettings{2.0f, 1.0f, 0.0f};
  HingeConstraint* springy = Make(s);
  s.mLimitsSpring = SpringSettings{0.0f, 0.0f, 0.0f};
  HingeConstraint rigid(*frame_, *leaf_, s);
  leaf_->SetRotation(About(Vec3(0, 0, 1), 60.0f));
  springy->SetupVelocityConstraint(1.0f / 240.0f);
  ASSERT_TRUE(springy->IsLimitActive());
  EXPECT_EQ(springy->GetLimitPart().GetSoftParams(), SoftParamsFromFrequency(2.0f, 1.0f, 1.0f / 240.0f));
  const Quat before = leaf_->GetRotation();
  EXPECT_FALSE(springy->SolvePositionConstraint(1.0f / 60.0f, 0.2f));
  EXPECT_QUAT_BITS(leaf_->GetRotation(), before);

  // The same limit rigid turns the leaf back.
  rigid.SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_TRUE(rigid.SolvePositionConstraint(1.0f / 60.0f, 0.2f));
  EXPECT_LT(rigid.ComputeCurrentAngle(), 60.0f * kPi / 180.0f);
}

TEST_F(HingeTest, SavedStateAndDrawing) {
  HingeConstraintSettings s = WithVelocityMotor(Settings(), 5.0f, 500.0f);
  s.mLimitsMin = -0.5f;
  s.mLimitsMax = 0.5f;
  s.mMaxFrictionTorque = 10.0f;
  s.mPoint1 = s.mPoint2 = Vec3(0.5f, 0, 0);
  HingeConstraint* hinge = Make(s);
  world_.Step(40);
  ASSERT_TRUE(hinge->IsLimitActive());
  const std::vector<uint8_t> bytes = SavedState(*hinge);
  ASSERT_EQ(bytes.size(), HingeConstraint::cStateSize);
  EXPECT_EQ(Bits(FloatAt(bytes, 38)), Bits(hinge->GetLimitPart().GetTotalLambda()));
  EXPECT_EQ(Bits(FloatAt(bytes, 42)), Bits(hinge->GetMotorPart().GetTotalLambda()));
  EXPECT_EQ(Bits(FloatAt(bytes, 46)), Bits(hinge->GetFrictionPart().GetTotalLambda()));
  EXPECT_EQ(Bits(FloatAt(bytes, 18)), 0u);
  EXPECT_EQ(Bits(FloatAt(bytes, 34)), 0u);
  EXPECT_NE(hinge->GetLimitPart().GetTotalLambda(), 0.0f);

  HingeConstraint copy(*frame_, *leaf_, s);
  ASSERT_TRUE(RestoreFrom(copy, bytes));
  EXPECT_EQ(SavedState(copy), bytes);
  EXPECT_VEC3_BITS(copy.GetTotalLambdaPosition(), hinge->GetTotalLambdaPosition());
  EXPECT_VEC3_BITS(copy.GetTotalLambdaRotation(), hinge->GetTotalLambdaRotation());
  EXPECT_FALSE(RestoreFrom(copy, std::vector<uint8_t>(bytes.begin(), bytes.end() - 2)));
  copy.ResetWarmStart();
  EXPECT_EQ(copy.GetMotorPart().GetTotalLambda(), 0.0f);

  physics_test::RecordingRenderer renderer;
  hinge->DrawConstraint(&renderer);
  ASSERT_EQ(renderer.lines.size(), 12u);
  EXPECT_EQ(renderer.lines[6].color, Color(0, 0, 255, 255));
  EXPECT_VEC3_BITS(renderer.lines[6].to, hinge->GetBody1()->GetPosition() + Vec3(0.5f, 0, 0.5f));
  EXPECT_EQ(renderer.lines[11].color, Color(255, 255, 255, 255));
  hinge->DrawConstraintLimits(&renderer);
  EXPECT_EQ(renderer.lines.size(), 12u + 34u);
}
