// The slider: its anchors, position and normal fallbacks, the velocity motor
// with the sides held, rigid and springy limits (a rigid one armed ahead of
// its bound, an overshoot taken back), when a limit exists and is drawn,
// breaking by what holds the slide, anchors too far apart for a bias, and the
// saved state.
#include "physics/constraints/SliderConstraint.h"

#include <gtest/gtest.h>

#include <cmath>

#include "physics/constraints/JointAnchors.h"
#include "tests/physics/constraints/joint_test_support.h"
#include "tests/physics/recording_renderer.h"

using namespace Qorvik;
using physics_test::Bits;
using physics_test::FloatAt;
using physics_test::JointWorld;
using physics_test::RestoreFrom;
using physics_test::SavedState;

namespace {

constexpr float kNoLimit = 3.4028235e38f;

// A static rail at the origin and a dynamic carriage at (2, 0, 0), sliding
// along X with auto-detected anchors; gravity off unless a test turns it on.
class SliderTest : public testing::Test {
 protected:
  void SetUp() override {
    world_.settings.mGravity = Vec3::sZero();
    rail_ = world_.Make(EMotionType::Static, Vec3(0, 0, 0));
    carriage_ = world_.Make(EMotionType::Dynamic, Vec3(2, 0, 0), 1000.0f);
  }
  SliderConstraintSettings Settings() const {
    SliderConstraintSettings s;
    s.mAutoDetectPoint = true;
    s.mSliderAxis1 = s.mSliderAxis2 = Vec3(1, 0, 0);
    s.mNormalAxis1 = s.mNormalAxis2 = Vec3(0, 1, 0);
    return s;
  }
  SliderConstraint* Make(const SliderConstraintSettings& s) {
    return world_.Add(new SliderConstraint(*rail_, *carriage_, s));
  }
  Vec3 Velocity() const { return carriage_->GetMotionProperties()->GetLinearVelocity(); }

  JointWorld world_;
  Body* rail_ = nullptr;
  Body* carriage_ = nullptr;
};

SliderConstraintSettings WithVelocityMotor(SliderConstraintSettings s, float target, float force) {
  s.mMotor.mMode = MotorSettings::cVelocity;
  s.mMotor.mTargetVelocity = target;
  s.mMotor.mMinForce = -force;
  s.mMotor.mMaxForce = force;
  return s;
}

}  // namespace

TEST_F(SliderTest, AnchorsAndPosition) {
  SliderConstraint* slider = Make(Settings());
  EXPECT_EQ(slider->GetSubType(), EConstraintSubType::Slider);
  EXPECT_VEC3_BITS(JointAnchors::WorldPoint(*rail_, slider->GetLocalAnchor1()), Vec3(1, 0, 0));
  EXPECT_VEC3_BITS(JointAnchors::WorldPoint(*carriage_, slider->GetLocalAnchor2()), Vec3(1, 0, 0));
  EXPECT_EQ(slider->ComputeCurrentPosition(), 0.0f);
  carriage_->SetPosition(Vec3(2.5f, 0, 0));
  EXPECT_EQ(slider->ComputeCurrentPosition(), 0.5f);
  carriage_->SetPosition(Vec3(1.5f, 0, 0));
  EXPECT_EQ(slider->ComputeCurrentPosition(), -0.5f);
  // The second axes are not read.
  SliderConstraintSettings s = Settings();
  s.mSliderAxis2 = Vec3(0, 0, 1);
  s.mNormalAxis2 = Vec3(1, 0, 0);
  SliderConstraint other(*rail_, *carriage_, s);
  EXPECT_VEC3_BITS(other.GetLocalSliderAxis(), slider->GetLocalSliderAxis());
  EXPECT_VEC3_BITS(other.GetLocalNormalAxis(), slider->GetLocalNormalAxis());
}

TEST_F(SliderTest, NormalFallbacks) {
  const struct {
    Vec3 axis, normal, expected;
  } cases[] = {
      {Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(0, 1, 0)},  // along the axis: (0, 1, 0)
      {Vec3(1, 0, 0), Vec3(0, 0, 0), Vec3(0, 1, 0)},  // zero: the same
      {Vec3(1, 1, 0), Vec3(1, 1, 0), Vec3(-0.70710677f, 0.70710677f, 0)},  // (0, 1, 0) made perpendicular
      // Along Y, (0, 1, 0) would be the axis: its branchless perpendicular.
      {Vec3(0, 1, 0), Vec3(0, 1, 0), Vec3(1, 0, 0)},
      {Vec3(0, -1, 0), Vec3(0, 0, 0), Vec3(1, 0, 0)},
      {Vec3(1, 0, 0), Vec3(1, 1, 1), Vec3(0, 0.70710677f, 0.70710677f)},  // made perpendicular
  };
  for (const auto& c : cases) {
    SliderConstraintSettings s = Settings();
    s.mSliderAxis1 = c.axis;
    s.mNormalAxis1 = c.normal;
    SliderConstraint slider(*rail_, *carriage_, s);
    const Vec3 n = slider.GetLocalNormalAxis();
    EXPECT_NEAR(n.x, c.expected.x, 1e-6f) << "case " << (&c - cases);
    EXPECT_NEAR(n.y, c.expected.y, 1e-6f) << "case " << (&c - cases);
    EXPECT_NEAR(n.z, c.expected.z, 1e-6f) << "case " << (&c - cases);
    slider.SetupVelocityConstraint(1.0f / 240.0f);
    std::string why;
    EXPECT_TRUE(validate(slider, &why)) << why;
  }
}

TEST_F(SliderTest, VelocityMotorSlidesWithTheSidesHeld) {
  for (const bool sideGravity : {false, true}) {
    SCOPED_TRACE(sideGravity ? "gravity across the slide" : "no gravity");
    JointWorld world;
    world.settings.mGravity = sideGravity ? Vec3(0, -9.81f, 0) : Vec3::sZero();
    Body* rail = world.Make(EMotionType::Static, Vec3(0, 0, 0));
    Body* carriage = world.Make(EMotionType::Dynamic, Vec3(2, 0, 0), 10.0f);
    SliderConstraint* slider = world.Add(new SliderConstraint(*rail, *carriage, WithVelocityMotor(Settings(), 1.0f, 1e30f)));
    world.Step(60);
    EXPECT_NEAR(carriage->GetMotionProperties()->GetLinearVelocity().x, 1.0f, 0.01f);
    EXPECT_NEAR(slider->ComputeCurrentPosition(), 1.0f, 0.05f);
    const float drift = sideGravity ? 0.01f : 1e-4f;
    EXPECT_LT(std::fabs(carriage->GetPosition().y), drift);
    EXPECT_LT(std::fabs(carriage->GetPosition().z), drift);
    EXPECT_LT(physics_test::RelativeAngle(rail->GetRotation(), carriage->GetRotation()), drift);
  }
}

TEST_F(SliderTest, AxisAlongYWithANormalAlongIt) {
  // A vertical slider given the normal (0, 1, 0): both sides stay held while
  // it slides under gravity.
  world_.settings.mGravity = Vec3(0.5f, -9.81f, 0.5f);
  SliderConstraintSettings s = Settings();
  s.mSliderAxis1 = Vec3(0, 1, 0);
  s.mNormalAxis1 = Vec3(0, 1, 0);
  SliderConstraint* slider = Make(s);
  world_.Step(30);
  EXPECT_LT(slider->ComputeCurrentPosition(), -0.5f);
  EXPECT_NEAR(carriage_->GetPosition().x, 2.0f, 1e-3f);
  EXPECT_NEAR(carriage_->GetPosition().z, 0.0f, 1e-3f);
}

TEST_F(SliderTest, RigidLimitActsInTheSubstepThatWouldCrossIt) {
  // A motor drives the carriage into the maximum at 1 m/s and at 6 m/s (a
  // tenth of a metre a step): it stops on the limit, never past it, both
  // ways round, with the limit armed ahead of the bound it heads for.
  for (float speed : {1.0f, 6.0f, -6.0f}) {
    SCOPED_TRACE(testing::Message() << "speed " << speed);
    JointWorld world;
    world.settings.mGravity = Vec3::sZero();
    Body* rail = world.Make(EMotionType::Static, Vec3(0, 0, 0));
    Body* carriage = world.Make(EMotionType::Dynamic, Vec3(2, 0, 0), 1000.0f);
    SliderConstraintSettings s = WithVelocityMotor(Settings(), speed, 1e6f);
    s.mLimitsMin = -0.5f;
    s.mLimitsMax = 0.5f;
    SliderConstraint* slider = world.Add(new SliderConstraint(*rail, *carriage, s));
    const float bound = speed > 0.0f ? 0.5f : -0.5f;
    float furthest = 0.0f;
    bool armed = false;
    for (int tick = 0; tick < 60; ++tick) {
      world.Step();
      const float p = slider->ComputeCurrentPosition() * (speed > 0.0f ? 1.0f : -1.0f);
      furthest = std::fmax(furthest, p);
      armed |= slider->GetSpeculativeLimitSide() == (speed > 0.0f ? ELimitSide::Upper : ELimitSide::Lower);
      EXPECT_LE(slider->GetLimitPart().GetTotalLambda() * (speed > 0.0f ? 1.0f : -1.0f), 0.0f) << tick;
    }
    EXPECT_TRUE(armed);
    EXPECT_LE(furthest, 0.5f + 1e-4f);
    EXPECT_NEAR(slider->ComputeCurrentPosition(), bound, 1e-4f);
  }

  // Moving away from the bound it is nearest, the limit it heads for is the
  // other one; a springy limit is never armed.
  SliderConstraintSettings s = Settings();
  s.mLimitsMin = -0.5f;
  s.mLimitsMax = 0.5f;
  SliderConstraint* slider = Make(s);
  carriage_->SetPosition(Vec3(2.4f, 0, 0));
  carriage_->GetMotionProperties()->SetLinearVelocity(Vec3(-1, 0, 0));
  slider->SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_FALSE(slider->IsLimitActive());
  EXPECT_EQ(slider->GetSpeculativeLimitSide(), ELimitSide::Lower);
  s.mLimitsSpring = SpringSettings{2.0f, 1.0f, 0.0f};
  SliderConstraint springy(*rail_, *carriage_, s);
  springy.SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_EQ(springy.GetSpeculativeLimitSide(), ELimitSide::None);
  EXPECT_FALSE(springy.GetLimitPart().IsActive());
}

TEST_F(SliderTest, RigidLimitTakesBackTheOvershoot) {
  // Put 0.1 beyond the maximum (as a teleport or a push through the limit
  // leaves it), the carriage is stopped there and the position pass takes
  // the overshoot back.
  SliderConstraintSettings s = WithVelocityMotor(Settings(), 1.0f, 1e4f);
  s.mLimitsMax = 0.5f;
  SliderConstraint* slider = Make(s);
  carriage_->SetPosition(Vec3(2.6f, 0, 0));
  slider->SetupVelocityConstraint(1.0f / 240.0f);
  ASSERT_TRUE(slider->IsLimitActive());
  EXPECT_EQ(slider->GetSpeculativeLimitSide(), ELimitSide::None);
  EXPECT_EQ(slider->GetLimitPart().GetBias(), 0.0f);  // rigid: no push back in the velocity pass
  EXPECT_TRUE(slider->SolvePositionConstraint(1.0f / 60.0f, 0.2f));
  EXPECT_NEAR(slider->ComputeCurrentPosition(), 0.58f, 1e-5f);
  for (int tick = 1; tick <= 60; ++tick) {
    world_.Step();
    EXPECT_LE(slider->ComputeCurrentPosition(), 0.58f) << tick;
  }
  EXPECT_NEAR(slider->ComputeCurrentPosition(), 0.5f, 1e-4f);
  EXPECT_TRUE(slider->IsLimitActive() || slider->ComputeCurrentPosition() <= 0.5f);
}

TEST_F(SliderTest, SpringyLimitPushesBackSoftly) {
  SliderConstraintSettings s = Settings();
  s.mLimitsMax = 0.5f;
  s.mLimitsSpring = SpringSettings{2.0f, 1.0f, 0.0f};
  SliderConstraint* springy = Make(s);
  carriage_->SetPosition(Vec3(2.8f, 0, 0));  // 0.3 beyond
  springy->SetupVelocityConstraint(1.0f / 240.0f);
  ASSERT_TRUE(springy->IsLimitActive());
  EXPECT_EQ(springy->GetLimitPart().GetSoftParams(), SoftParamsFromFrequency(2.0f, 1.0f, 1.0f / 240.0f));
  const Vec3 before = carriage_->GetPosition();
  springy->SolvePositionConstraint(1.0f / 60.0f, 0.2f);
  EXPECT_VEC3_BITS(carriage_->GetPosition(), before);

  world_.Step(15);
  const float p = springy->ComputeCurrentPosition();
  EXPECT_LT(p, 0.8f);
  EXPECT_GT(p, 0.5f);  // a 2 Hz spring is not done in a quarter second
}

TEST_F(SliderTest, WhenALimitExistsAndHowItIsDrawn) {
  const struct {
    float minimum, maximum;
    bool exists;
    size_t lines;
  } cases[] = {{-kNoLimit, kNoLimit, false, 11}, {-kNoLimit, 0.5f, true, 11}, {-0.5f, kNoLimit, true, 11},
               {-0.5f, 0.5f, true, 12}};
  for (const auto& c : cases) {
    SliderConstraintSettings s = Settings();
    s.mLimitsMin = c.minimum;
    s.mLimitsMax = c.maximum;
    SliderConstraint slider(*rail_, *carriage_, s);
    EXPECT_EQ(slider.HasLimits(), c.exists) << c.minimum << " " << c.maximum;
    physics_test::RecordingRenderer renderer;
    slider.DrawConstraint(&renderer);
    slider.DrawConstraintLimits(&renderer);
    ASSERT_EQ(renderer.lines.size(), c.lines) << c.minimum << " " << c.maximum;
    EXPECT_EQ(renderer.lines[6].color, Color(0, 255, 255, 255));
    EXPECT_VEC3_BITS(renderer.lines[6].to, Vec3(1.5f, 0, 0));
    if (c.lines == 12) {
      EXPECT_EQ(renderer.lines[11].color, Color(255, 255, 0, 255));
      EXPECT_VEC3_BITS(renderer.lines[11].from, Vec3(0.5f, 0, 0));
      EXPECT_VEC3_BITS(renderer.lines[11].to, Vec3(1.5f, 0, 0));
    }
  }
  // A position exactly on a limit is inside: not crossed, only armed (the
  // maximum for a carriage at rest between two bounds equally near), with
  // no gap left to close.
  SliderConstraintSettings s = Settings();
  s.mLimitsMin = 0.0f;
  s.mLimitsMax = 0.0f;
  SliderConstraint pinned(*rail_, *carriage_, s);
  pinned.SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_FALSE(pinned.IsLimitActive());
  EXPECT_EQ(pinned.GetSpeculativeLimitSide(), ELimitSide::Upper);
  EXPECT_EQ(pinned.GetLimitPart().GetBias(), 0.0f);
  carriage_->SetPosition(Vec3(2.25f, 0, 0));
  pinned.SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_TRUE(pinned.IsLimitActive());
  EXPECT_EQ(pinned.GetLimitViolation(), 0.25f);
  EXPECT_EQ(pinned.GetLimitPart().GetBias(), 0.0f);  // rigid
}

TEST_F(SliderTest, AnchorsTooFarApartForABiasStayFinite) {
  // Body 1's anchor 1e37 off to the side: the joint's softness (bias rate
  // 67.7) times that error is past the largest float. The sides take no
  // bias, still hold the sideways motion, and the position pass pulls the
  // carriage a fraction of the way; everything stays finite and valid. The
  // pull's turn on the carriage's lever is past what a rotation step holds:
  // it turns nothing, and the carriage keeps a rotation (the step's
  // normalising once made it (0, 0, 0, 0)).
  SliderConstraintSettings s = Settings();
  s.mAutoDetectPoint = false;
  s.mPoint1 = Vec3(1, 1.0e37f, 0);
  s.mPoint2 = Vec3(1, 0, 0);
  SliderConstraint* slider = Make(s);
  carriage_->GetMotionProperties()->SetLinearVelocity(Vec3(0.5f, 2, 0));
  slider->SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_TRUE(slider->GetPerpendicularPart1().IsActive());
  EXPECT_EQ(Bits(slider->GetPerpendicularPart1().GetBias()), Bits(0.0f));
  world_.Step(3);
  EXPECT_TRUE(carriage_->GetPosition().IsFinite());
  EXPECT_GT(carriage_->GetPosition().y, 1.0e36f);
  EXPECT_NEAR(carriage_->GetRotation().LengthSq(), 1.0f, 1e-5f);
  EXPECT_TRUE(Velocity().IsFinite());
  EXPECT_NEAR(Velocity().x, 0.5f, 1e-4f);  // the slide itself is free
  EXPECT_TRUE(slider->GetTotalLambdaRotation().IsFinite());
}

TEST(SliderBreaking, ByWhatHoldsTheSlide) {
  const struct {
    const char* name;
    Vec3 axis;
    float minimum;
    bool breaks;
  } cases[] = {{"horizontal, held up by its sides", Vec3(1, 0, 0), -kNoLimit, true},
               {"vertical, resting on its lower limit", Vec3(0, 1, 0), 1e-3f, true},
               {"vertical, sliding freely", Vec3(0, 1, 0), -kNoLimit, false}};
  // The resting slider starts a millimetre below its limit, as one that came
  // to rest on it sits: a position on the limit is inside it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JointWorld world;
    Body* rail = world.Make(EMotionType::Static, Vec3(0, 0, 0));
    Body* carriage = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0), 10.0f);
    SliderConstraintSettings s;
    s.mSliderAxis1 = c.axis;
    s.mNormalAxis1 = Vec3(0, 0, 1);
    s.mLimitsMin = c.minimum;
    s.mBreakThreshold = 1.0f;
    SliderConstraint* slider = world.Add(new SliderConstraint(*rail, *carriage, s));
    world.Step();
    EXPECT_EQ(slider->IsBroken(), c.breaks) << slider->GetLastImpulse();
    if (!c.breaks) {
      world.Step(30);
      EXPECT_FALSE(slider->IsBroken());
    }
  }
}

TEST_F(SliderTest, SavedState) {
  SliderConstraintSettings s = WithVelocityMotor(Settings(), 1.0f, 1e4f);
  s.mLimitsMax = 0.2f;
  s.mMaxFrictionForce = 10.0f;
  world_.settings.mGravity = Vec3(0, -9.81f, 0);
  SliderConstraint* slider = Make(s);
  carriage_->GetMotionProperties()->SetAngularVelocity(Vec3(0, 1, 0));
  world_.Step(30);
  ASSERT_TRUE(slider->IsLimitActive());
  const std::vector<uint8_t> bytes = SavedState(*slider);
  ASSERT_EQ(bytes.size(), SliderConstraint::cStateSize);
  EXPECT_EQ(Bits(FloatAt(bytes, 6)), Bits(slider->GetPerpendicularPart1().GetTotalLambda()));
  EXPECT_EQ(Bits(FloatAt(bytes, 10)), Bits(slider->GetPerpendicularPart2().GetTotalLambda()));
  EXPECT_EQ(Bits(FloatAt(bytes, 30)), Bits(slider->GetLimitPart().GetTotalLambda()));
  EXPECT_EQ(Bits(FloatAt(bytes, 34)), Bits(slider->GetMotorPart().GetTotalLambda()));
  EXPECT_EQ(Bits(FloatAt(bytes, 38)), Bits(slider->GetFrictionPart().GetTotalLambda()));
  EXPECT_NE(slider->GetLimitPart().GetTotalLambda(), 0.0f);
  EXPECT_NE(slider->GetPerpendicularPart1().GetTotalLambda(), 0.0f);
  EXPECT_VEC3_BITS(slider->GetTotalLambdaPosition(), Vec3::sZero());
  EXPECT_VEC3_BITS(slider->GetTotalLambdaRotation(), slider->GetRotationPart().GetTotalLambda());

  SliderConstraint copy(*rail_, *carriage_, s);
  ASSERT_TRUE(RestoreFrom(copy, bytes));
  EXPECT_EQ(SavedState(copy), bytes);
  EXPECT_FALSE(RestoreFrom(copy, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)));
  copy.ResetWarmStart();
  EXPECT_EQ(copy.GetMotorPart().GetTotalLambda(), 0.0f);
  EXPECT_VEC3_BITS(copy.GetTotalLambdaRotation(), Vec3::sZero());
}
