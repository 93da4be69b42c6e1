// The distance joint: a rod, a rope that is free while slack, rigid ends
// armed ahead of their bounds, the spring ends (frequency and stiffness)
// with their soft-step parameters and where they come to rest, coincident
// anchors, the saved state and drawing.
#include "physics/constraints/DistanceConstraint.h"

#include <gtest/gtest.h>

#include "tests/physics/constraints/joint_test_support.h"
#include "tests/physics/recording_renderer.h"

using namespace Qorvik;
using physics_test::Bits;
using physics_test::FloatAt;
using physics_test::JointWorld;
using physics_test::RestoreFrom;
using physics_test::SavedState;

namespace {

DistanceConstraintSettings Between(const Vec3& p1, const Vec3& p2, float minimum, float maximum) {
  DistanceConstraintSettings s;
  s.mPoint1 = p1;
  s.mPoint2 = p2;
  s.mMinDistance = minimum;
  s.mMaxDistance = maximum;
  return s;
}

float AnchorDistance(const Body& a, const Body& b, const DistanceConstraint& joint) {
  return ((b.GetPosition() + b.GetRotation() * joint.GetLocalPoint2()) -
          (a.GetPosition() + a.GetRotation() * joint.GetLocalPoint1()))
      .Length();
}

}  // namespace

TEST(PhysicsDistanceConstraint, RodKeepsItsLengthWhileSwinging) {
  JointWorld world;
  Body* anchor = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* bob = world.Make(EMotionType::Dynamic, Vec3(2, 0, 0), 2.0f);
  DistanceConstraint* rod =
      world.Add(new DistanceConstraint(*anchor, *bob, Between(Vec3(0, 0, 0), Vec3(2, 0, 0), -1.0f, -1.0f)));
  EXPECT_EQ(rod->GetMinDistance(), 2.0f);
  EXPECT_EQ(rod->GetMaxDistance(), 2.0f);
  EXPECT_VEC3_BITS(rod->GetWorldAxis(), Vec3(0, 1, 0));
  float lowest = 0.0f;
  for (int tick = 0; tick < 300; ++tick) {
    world.Step();
    ASSERT_NEAR(AnchorDistance(*anchor, *bob, *rod), 2.0f, 0.01f) << tick;
    lowest = std::fmin(lowest, bob->GetPosition().y);
  }
  EXPECT_LT(lowest, -1.9f);
}

TEST(PhysicsDistanceConstraint, RopeIsFreeWhileSlackAndOnlyPullsWhenTaut) {
  // The same body thrown away from the anchor with and without a rope of 3:
  // bit for bit the same flight until the rope is taut.
  JointWorld roped, free;
  roped.settings.mGravity = free.settings.mGravity = Vec3::sZero();
  Body* anchor = roped.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* bob = roped.Make(EMotionType::Dynamic, Vec3(2, 0, 0));
  Body* twin = free.Make(EMotionType::Dynamic, Vec3(2, 0, 0));
  for (Body* b : {bob, twin}) b->GetMotionProperties()->SetLinearVelocity(Vec3(1.5f, 0.5f, 0));
  DistanceConstraint* rope =
      roped.Add(new DistanceConstraint(*anchor, *bob, Between(Vec3(0, 0, 0), Vec3(2, 0, 0), 0.0f, 3.0f)));
  bool taut = false;
  for (int tick = 0; tick < 120; ++tick) {
    roped.Step();
    free.Step();
    // Slack while the free twin is still within 3: the rope, armed ahead of
    // its end or not, gives no impulse.
    const float flown = (twin->GetPosition() - anchor->GetPosition()).Length();
    if (!taut && flown <= 3.0f) {
      ASSERT_TRUE(physics_test::Vec3Bits(bob->GetPosition(), twin->GetPosition()));
      ASSERT_TRUE(physics_test::Vec3Bits(bob->GetMotionProperties()->GetLinearVelocity(),
                                         twin->GetMotionProperties()->GetLinearVelocity()));
      EXPECT_EQ(rope->GetAxisPart().GetTotalLambda(), 0.0f);
    } else {
      taut = true;
      EXPECT_LE(rope->GetAxisPart().GetTotalLambda(), 0.0f) << tick;
      if (rope->GetAxisPart().IsActive()) {
        EXPECT_EQ(rope->GetMinImpulse(), -3.4028235e38f);
        EXPECT_EQ(rope->GetMaxImpulse(), 0.0f);
      }
      EXPECT_LT(AnchorDistance(*anchor, *bob, *rope), 3.02f) << tick;
    }
  }
  EXPECT_TRUE(taut);

  // A set-up inside the range arms the rope's one end (a minimum of 0 is no
  // end), whichever way the body moves, and drops an impulse a restore
  // handed it that pushes the wrong way for it; one that pulls is kept for
  // warm starting.
  const struct {
    float speed, impulse;
    bool kept;
  } cases[] = {{-1.0f, 0.5f, false}, {1.0f, 0.5f, false}, {1.0f, -0.5f, true}, {-1.0f, -0.5f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << ", impulse " << c.impulse);
    bob->SetPosition(Vec3(1, 0, 0));
    bob->GetMotionProperties()->SetLinearVelocity(Vec3(c.speed, 0, 0));
    std::vector<uint8_t> bytes = SavedState(*rope);
    std::memcpy(bytes.data() + 6, &c.impulse, 4);
    ASSERT_TRUE(RestoreFrom(*rope, bytes));
    rope->SetupVelocityConstraint(1.0f / 240.0f);
    EXPECT_EQ(rope->GetAxisPart().GetTotalLambda(), c.kept ? c.impulse : 0.0f);
    EXPECT_TRUE(rope->GetAxisPart().IsActive());
    EXPECT_EQ(rope->GetSpeculativeSide(), ELimitSide::Upper);
    EXPECT_EQ(rope->GetMinImpulse(), -3.4028235e38f);
    EXPECT_EQ(rope->GetMaxImpulse(), 0.0f);
  }
}

TEST(PhysicsDistanceConstraint, RodFollowsItsLineThroughTheSubsteps) {
  // A rod of 1.5 level with its anchor, its bob sent off sideways at 3 m/s:
  // a swing that falls and circles. With the refresh flag (the world's
  // default) every iteration holds the rod along the line through the
  // anchors as the substeps leave it, and it keeps its length to a
  // millimetre; held along the set-up's line for the whole step it
  // stretches by the square of the step's arc over twice its length.
  float worst[2] = {0.0f, 0.0f};
  for (int refresh = 0; refresh < 2; ++refresh) {
    JointWorld world;
    world.settings.mJointRefresh = uint8_t(refresh);
    Body* anchor = world.Make(EMotionType::Static, Vec3(0, 0, 0));
    Body* bob = world.Make(EMotionType::Dynamic, Vec3(1.5f, 0, 0), 4.0f);
    bob->GetMotionProperties()->SetLinearVelocity(Vec3(0, 0, 3));
    DistanceConstraint* rod =
        world.Add(new DistanceConstraint(*anchor, *bob, Between(Vec3(0, 0, 0), Vec3(1.5f, 0, 0), -1.0f, -1.0f)));
    for (int tick = 0; tick < 300; ++tick) {
      world.Step();
      worst[refresh] = std::fmax(worst[refresh], std::fabs(AnchorDistance(*anchor, *bob, *rod) - 1.5f));
      if (refresh == 0) {
        EXPECT_VEC3_BITS(rod->GetAxisPart().GetAxis(), rod->GetWorldAxis());
      }
    }
  }
  EXPECT_LE(worst[1], 1e-3f) << "held along the set-up's line: " << worst[0];
  EXPECT_GT(worst[0], 2.0f * worst[1]);
}

TEST(PhysicsDistanceConstraint, RigidEndsActBeforeTheyAreCrossed) {
  // A rod exactly at its length, hanging at rest: its body does not fall
  // for a step before the rod notices.
  {
    JointWorld world;
    Body* anchor = world.Make(EMotionType::Static, Vec3(0, 0, 0));
    Body* bob = world.Make(EMotionType::Dynamic, Vec3(0, -2, 0), 2.0f);
    DistanceConstraint* rod =
        world.Add(new DistanceConstraint(*anchor, *bob, Between(Vec3(0, 0, 0), Vec3(0, -2, 0), -1.0f, -1.0f)));
    world.Step();
    EXPECT_EQ(rod->GetSpeculativeSide(), ELimitSide::Upper);
    EXPECT_NEAR(AnchorDistance(*anchor, *bob, *rod), 2.0f, 1e-5f);
  }
  // A body flying out at 6 m/s (a tenth of a metre a step) and back in at
  // 6 m/s against a rope of 3 with a minimum of 1: it stops at either end,
  // never past it.
  for (float speed : {6.0f, -6.0f}) {
    SCOPED_TRACE(testing::Message() << "speed " << speed);
    JointWorld world;
    world.settings.mGravity = Vec3::sZero();
    Body* anchor = world.Make(EMotionType::Static, Vec3(0, 0, 0));
    Body* bob = world.Make(EMotionType::Dynamic, Vec3(2, 0, 0));
    DistanceConstraint* rope =
        world.Add(new DistanceConstraint(*anchor, *bob, Between(Vec3(0, 0, 0), Vec3(2, 0, 0), 1.0f, 3.0f)));
    bob->GetMotionProperties()->SetLinearVelocity(Vec3(speed, 0, 0));
    float nearest = 2.0f, furthest = 2.0f;
    for (int tick = 0; tick < 30; ++tick) {
      world.Step();
      const float d = AnchorDistance(*anchor, *bob, *rope);
      nearest = std::fmin(nearest, d);
      furthest = std::fmax(furthest, d);
    }
    if (speed > 0.0f) {
      EXPECT_LE(furthest, 3.0f + 1e-4f);
      EXPECT_NEAR(furthest, 3.0f, 1e-4f);
    } else {
      EXPECT_GE(nearest, 1.0f - 1e-4f);
      EXPECT_NEAR(nearest, 1.0f, 1e-4f);
    }
  }
  // A springy end is never armed.
  JointWorld world;
  Body* anchor = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* bob = world.Make(EMotionType::Dynamic, Vec3(2, 0, 0));
  DistanceConstraintSettings s = Between(Vec3(0, 0, 0), Vec3(2, 0, 0), 1.0f, 3.0f);
  s.mSpring = SpringSettings{2.0f, 1.0f, 0.0f};
  DistanceConstraint* springy = world.Add(new DistanceConstraint(*anchor, *bob, s));
  bob->GetMotionProperties()->SetLinearVelocity(Vec3(6, 0, 0));
  springy->SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_EQ(springy->GetSpeculativeSide(), ELimitSide::None);
  EXPECT_FALSE(springy->GetAxisPart().IsActive());
}

TEST(PhysicsDistanceConstraint, OverstretchedRopeIsCorrectedAndDrawnRed) {
  JointWorld world;
  Body* anchor = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* bob = world.Make(EMotionType::Dynamic, Vec3(2, 0, 0));
  DistanceConstraint* rope =
      world.Add(new DistanceConstraint(*anchor, *bob, Between(Vec3(0, 0, 0), Vec3(2, 0, 0), 0.0f, 3.0f)));
  physics_test::RecordingRenderer renderer;
  rope->DrawConstraint(&renderer);
  ASSERT_EQ(renderer.lines.size(), 7u);
  EXPECT_EQ(renderer.lines[6].color, Color(0, 255, 0, 255));

  bob->SetPosition(Vec3(3.5f, 0, 0));
  rope->SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_VEC3_BITS(rope->GetWorldAxis(), Vec3(1, 0, 0));
  EXPECT_EQ(rope->GetCurrentDistance(), 3.5f);
  // C = 0.5: a rigid position step at 0.2 moves the bob 0.1 back.
  EXPECT_TRUE(rope->SolvePositionConstraint(1.0f / 60.0f, 0.2f));
  EXPECT_NEAR(bob->GetPosition().x, 3.4f, 1e-6f);
  renderer.Clear();
  rope->DrawConstraint(&renderer);
  ASSERT_EQ(renderer.lines.size(), 7u);
  EXPECT_EQ(renderer.lines[6].color, Color(255, 0, 0, 255));
}

TEST(PhysicsDistanceConstraint, FrequencySpringSagsByGOverOmegaSquared) {
  JointWorld world;
  Body* anchor = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* bob = world.Make(EMotionType::Dynamic, Vec3(0, -3, 0));
  DistanceConstraintSettings s = Between(Vec3(0, 0, 0), Vec3(0, -3, 0), -1.0f, -1.0f);
  s.mSpring = SpringSettings{2.0f, 0.5f, 0.0f};
  DistanceConstraint* spring = world.Add(new DistanceConstraint(*anchor, *bob, s));
  world.Step(2);  // exactly 3 at the first set-up: inside, so the spring acts from the second
  ASSERT_TRUE(spring->GetAxisPart().IsActive());
  const SoftParams& soft = spring->GetAxisPart().GetSoftParams();
  EXPECT_EQ(Bits(soft.mBiasRate), 0x413F0EE2u) << soft.mBiasRate;  // 11.9411335
  EXPECT_EQ(Bits(soft.mMassScale), 0x3D55E8A9u) << soft.mMassScale;  // 0.052223835
  EXPECT_EQ(Bits(soft.mImpulseScale), 0x3F72A176u) << soft.mImpulseScale;  // 0.9477762
  // Springs are never position-corrected.
  const Vec3 before = bob->GetPosition();
  EXPECT_FALSE(spring->SolvePositionConstraint(1.0f / 60.0f, 0.2f));
  EXPECT_VEC3_BITS(bob->GetPosition(), before);
  world.Step(598);
  EXPECT_NEAR(AnchorDistance(*anchor, *bob, *spring), 3.062f, 0.002f);
}

TEST(PhysicsDistanceConstraint, StiffnessSpringSoftensThisSetupsMass) {
  // 2 kg hung by its centre: effective mass 2 at every set-up, so every
  // set-up gets the same parameters (a mass lagging one set-up would give
  // the first a bias rate of 238.85349 from 1e-8); it rests at mg/k below 3.
  JointWorld world;
  Body* anchor = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* bob = world.Make(EMotionType::Dynamic, Vec3(0, -3, 0), 2.0f);
  DistanceConstraintSettings s = Between(Vec3(0, 0, 0), Vec3(0, -3, 0), -1.0f, -1.0f);
  s.mSpring = SpringSettings{2.0f, 0.0f, 100.0f};
  DistanceConstraint* spring = world.Add(new DistanceConstraint(*anchor, *bob, s));
  bool taut = false;
  for (int tick = 0; tick < 2400; ++tick) {
    world.Step();
    const AxisConstraintPart& part = spring->GetAxisPart();
    if (part.IsActive()) {
      taut = true;
      ASSERT_EQ(part.GetEffectiveMass(), 2.0f) << tick;
      ASSERT_EQ(Bits(part.GetSoftParams().mBiasRate), 0x405EFD3Fu) << tick;  // 3.484207
      ASSERT_EQ(Bits(part.GetSoftParams().mMassScale), 0x3D6718BBu) << tick;  // 0.05642007
      ASSERT_EQ(Bits(part.GetSoftParams().mImpulseScale), 0x3F718E75u) << tick;  // 0.94358
    } else {
      ASSERT_FALSE(taut) << "slack again at tick " << tick;
    }
  }
  EXPECT_TRUE(taut);
  EXPECT_NEAR(AnchorDistance(*anchor, *bob, *spring), 3.196f, 0.002f);
}

// The velocity pass of a rigid joint has no bias, so it is the position pass
// that must push coincident anchors apart, along the set-up's axis.
TEST(PhysicsDistanceConstraint, CoincidentAnchorsArePushedApartAlongY) {
  JointWorld world;
  world.settings.mGravity = Vec3::sZero();
  Body* a = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0));
  DistanceConstraint* joint = world.Add(new DistanceConstraint(*a, *b, Between(Vec3(), Vec3(), 1.0f, 5.0f)));
  joint->SetupVelocityConstraint(1.0f / 240.0f);
  EXPECT_VEC3_BITS(joint->GetWorldAxis(), Vec3(0, 1, 0));
  EXPECT_EQ(joint->GetMinImpulse(), 0.0f);
  EXPECT_TRUE(joint->SolvePositionConstraint(1.0f / 60.0f, 0.2f));
  EXPECT_GT(b->GetPosition().y, a->GetPosition().y);
  world.Step(60);
  EXPECT_NEAR(b->GetPosition().y - a->GetPosition().y, 1.0f, 0.02f);
  EXPECT_EQ(b->GetPosition().x, 0.0f);
  EXPECT_EQ(b->GetPosition().z, 0.0f);
}

TEST(PhysicsDistanceConstraint, SavedStateAndTotalLambda) {
  JointWorld world;
  Body* anchor = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* bob = world.Make(EMotionType::Dynamic, Vec3(1, -1, 0));
  DistanceConstraint* rod =
      world.Add(new DistanceConstraint(*anchor, *bob, Between(Vec3(0, 0, 0), Vec3(1, -1, 0), -1.0f, -1.0f)));
  world.Step(3);
  const std::vector<uint8_t> bytes = SavedState(*rod);
  ASSERT_EQ(bytes.size(), DistanceConstraint::cStateSize);
  const float lambda = rod->GetAxisPart().GetTotalLambda();
  EXPECT_EQ(Bits(FloatAt(bytes, 6)), Bits(lambda));
  EXPECT_VEC3_BITS(rod->GetTotalLambdaPosition(), rod->GetWorldAxis() * lambda);
  EXPECT_VEC3_BITS(rod->GetTotalLambdaRotation(), Vec3::sZero());
  EXPECT_EQ(Bits(rod->GetLastImpulse()), Bits(std::fabs(lambda)));
  DistanceConstraint copy(*anchor, *bob, Between(Vec3(0, 0, 0), Vec3(1, -1, 0), -1.0f, -1.0f));
  ASSERT_TRUE(RestoreFrom(copy, bytes));
  EXPECT_EQ(SavedState(copy), bytes);
  EXPECT_FALSE(RestoreFrom(copy, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 7)));
}
