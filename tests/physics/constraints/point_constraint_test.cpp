// The point joint: anchors from world points, a pendulum that keeps its
// length, body-space points pulled together, SetPoint2 after a move, the
// saved state and drawing.
#include "physics/constraints/PointConstraint.h"

#include <gtest/gtest.h>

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

// Puts the same coordinates into both points, so the constructor derives each body's local anchor
// from one shared spot and the joint starts with no gap. The space is left at its default, which
// the tests here use as world space.
PointConstraintSettings At(const Vec3& point) {
  PointConstraintSettings s;
  s.mPoint1 = s.mPoint2 = point;
  return s;
}

}  // namespace

TEST(PhysicsPointConstraint, AnchorsFromAWorldPoint) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(1, 0, 0));
  // The shared point lies halfway between the bodies: 0.5 - 0 gives 0.5 on the first and 0.5 - 1
  // gives -0.5 on the second. These values are exact in floats, so the anchors can be compared bit
  // for bit.
  PointConstraint* ball = world.Add(new PointConstraint(*a, *b, At(Vec3(0.5f, 0, 0))));
  EXPECT_VEC3_BITS(ball->GetLocalPoint1(), Vec3(0.5f, 0, 0));
  EXPECT_VEC3_BITS(ball->GetLocalPoint2(), Vec3(-0.5f, 0, 0));
  EXPECT_VEC3_BITS(ball->GetTotalLambdaRotation(), Vec3::sZero());
  // Nothing to correct at construction.
  EXPECT_FALSE(ball->SolvePositionConstraint(1.0f / 60.0f, 0.2f));
}

TEST(PhysicsPointConstraint, PendulumKeepsItsLength) {
  JointWorld world;
  Body* pivot = world.Make(EMotionType::Static, Vec3(0, 2, 0));
  Body* bob = world.Make(EMotionType::Dynamic, Vec3(1, 2, 0), 2.0f);
  // The anchor is the pivot's own centre, so the pendulum's length is simply the distance between
  // the two centres, 1 here.
  PointConstraint* ball = world.Add(new PointConstraint(*pivot, *bob, At(Vec3(0, 2, 0))));
  // Starts at the bob's initial height. The lowest point of a swing of length 1 below y = 2 is y =
  // 1, so ending under 1.05 rules out a bob that merely hung still at the right distance.
  float lowest = 2.0f;
  for (int tick = 0; tick < 300; ++tick) {
    world.Step();
    ASSERT_NEAR((bob->GetPosition() - pivot->GetPosition()).Length(), 1.0f, 0.01f) << tick;
    lowest = std::fmin(lowest, bob->GetPosition().y);
  }
  EXPECT_LT(lowest, 1.05f);  // it did swing through the bottom
  EXPECT_GT(ball->GetLastImpulse(), 0.0f);
}

TEST(PhysicsPointConstraint, BodyLocalPointsArePulledTogether) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(1.2f, 0, 0));
  PointConstraintSettings s;
  // Body-local points are taken as given, so unlike a shared world point they can start apart:
  // point 2 is at 1.2 - 0.5 = 0.7 against 0.5 for point 1. Only the dynamic body can move to close
  // that gap.
  s.mSpace = EConstraintSpace::BodyLocal;
  s.mPoint1 = Vec3(0.5f, 0, 0);
  s.mPoint2 = Vec3(-0.5f, 0, 0);  // 0.2 from point 1 in world space
  PointConstraint* ball = world.Add(new PointConstraint(*a, *b, s));
  EXPECT_VEC3_BITS(ball->GetLocalPoint2(), Vec3(-0.5f, 0, 0));
  world.Step(60);
  // The anchors turn with their bodies, so each is rotated before the body's position is added.
  const Vec3 p1 = a->GetPosition() + a->GetRotation() * ball->GetLocalPoint1();
  const Vec3 p2 = b->GetPosition() + b->GetRotation() * ball->GetLocalPoint2();
  EXPECT_LT((p2 - p1).Length(), 1e-3f);
}

TEST(PhysicsPointConstraint, SetPointUsesTheBodysPoseNow) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(1, 0, 0));
  PointConstraint* ball = world.Add(new PointConstraint(*a, *b, At(Vec3(0.5f, 0, 0))));
  world.Step(3);
  // Kept to show that moving either anchor leaves the accumulated impulse untouched, down to the
  // bit.
  const Vec3 impulse = ball->GetTotalLambdaPosition();
  b->SetPosition(Vec3(3, 1, 0));
  b->SetRotation(About(Vec3(0, 0, 1), 90.0f));
  // The world offset from the body's centre is (3, 2, 0) - (3, 1, 0) = (0, 1, 0). Undoing the 90
  // degree turn about Z gives (1, 0, 0), which an anchor worked out from the old pose would miss.
  // The rotation rounds, hence the tolerance.
  ball->SetPoint2(EConstraintSpace::World, Vec3(3, 2, 0));  // one up from the centre: body +X
  EXPECT_VEC3_NEAR(ball->GetLocalPoint2(), Vec3(1, 0, 0), 1e-6f);
  ball->SetPoint1(EConstraintSpace::BodyLocal, Vec3(0, 0.25f, 0));
  EXPECT_VEC3_BITS(ball->GetLocalPoint1(), Vec3(0, 0.25f, 0));
  EXPECT_VEC3_BITS(ball->GetTotalLambdaPosition(), impulse);
}

TEST(PhysicsPointConstraint, SavedStateAndDrawing) {
  JointWorld world;
  Body* pivot = world.Make(EMotionType::Static, Vec3(0, 2, 0));
  Body* bob = world.Make(EMotionType::Dynamic, Vec3(1, 2, 0));
  PointConstraint* ball = world.Add(new PointConstraint(*pivot, *bob, At(Vec3(0, 2, 0))));
  world.Step(4);
  const std::vector<uint8_t> bytes = SavedState(*ball);
  ASSERT_EQ(bytes.size(), PointConstraint::cStateSize);
  // Offsets count bytes. The accumulated position impulse starts at byte 6, and the float at byte
  // 18 must be +0, since -0 would have its sign bit set.
  EXPECT_EQ(Bits(FloatAt(bytes, 6)), Bits(ball->GetTotalLambdaPosition().x));
  EXPECT_EQ(Bits(FloatAt(bytes, 18)), 0u);
  // Built separately and never stepped, so the impulse it ends up with can come only from the
  // restored bytes.
  PointConstraint copy(*pivot, *bob, At(Vec3(0, 2, 0)));
  ASSERT_TRUE(RestoreFrom(copy, bytes));
  EXPECT_EQ(SavedState(copy), bytes);
  EXPECT_VEC3_BITS(copy.GetTotalLambdaPosition(), ball->GetTotalLambdaPosition());

  physics_test::RecordingRenderer renderer;
  ball->DrawConstraint(&renderer);
  ball->DrawConstraintLimits(&renderer);
  ASSERT_EQ(renderer.lines.size(), 7u);
  EXPECT_EQ(renderer.lines[6].color, Color(255, 255, 255, 255));
}
