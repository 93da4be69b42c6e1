// The pulley joint: the rope length at construction, two hanging masses
// held at it, a ratio lifting one body and letting the other down twice as
// far, the velocity solve at the maximum, slack inside the range, the
// repeated position correction, breaking, the saved state, drawing and a
// detached joint.
#include "physics/constraints/PulleyConstraint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/physics/constraints/joint_test_support.h"
#include "tests/physics/recording_renderer.h"

using namespace Qorvik;
using physics_test::Bits;
using physics_test::FloatAt;
using physics_test::JointWorld;
using physics_test::RestoreFrom;
using physics_test::SavedState;

namespace {

// Step length for the tests that call setup and the velocity solve directly. Direct position
// corrections pass 1/60 instead.
constexpr float kH = 1.0f / 240.0f;

// Body 1 below fixed point (-1, 5, 0), body 2 below (1, 5, 0), both ropes
// to the bodies' centres.
PulleyConstraintSettings Over(const Body& b1, const Body& b2, float ratio = 1.0f) {
  // Both ropes end at the bodies' centres, so the local attachments are zero and a pull causes no
  // turning unless a test moves the points. The length limits stay at their defaults, which makes
  // the length at construction the maximum.
  PulleyConstraintSettings s;
  s.mPoint1 = b1.GetPosition();
  s.mPoint2 = b2.GetPosition();
  s.mFixedPoint1 = Vec3(-1, 5, 0);
  s.mFixedPoint2 = Vec3(1, 5, 0);
  s.mRatio = ratio;
  return s;
}

// dL/dt from the bodies' motion: each attachment's velocity along its
// stretch, the second weighted by the ratio.
float LengthRate(const PulleyConstraint& rope, const Body& b1, const Body& b2) {
  // The direction runs from the fixed point to the attachment, so a positive result means that
  // side is getting longer. The arm's cross product adds the speed that the body's spin gives an
  // off-centre attachment. The body needs motion properties, so a static one cannot be passed.
  auto along = [](const Body& body, const Vec3& local, const Vec3& fixed) {
    const Vec3 arm = body.GetRotation() * local;
    const Vec3 d = (body.GetPosition() + arm - fixed).Normalized();
    const MotionProperties* mp = body.GetMotionProperties();
    return d.Dot(mp->GetLinearVelocity() + mp->GetAngularVelocity().Cross(arm));
  };
  // The fixed points repeat those set in Over and must be changed together with them, or the rate
  // is measured along the wrong lines.
  return along(b1, rope.GetLocalPoint1(), Vec3(-1, 5, 0)) +
         rope.GetRatio() * along(b2, rope.GetLocalPoint2(), Vec3(1, 5, 0));
}

}  // namespace

TEST(PhysicsPulleyConstraint, SettingsDefaultsAndTheLengthAtConstruction) {
  const PulleyConstraintSettings d;
  EXPECT_EQ(d.mRatio, 1.0f);
  EXPECT_EQ(d.mMinLength, 0.0f);
  // A negative maximum asks the constructor to use the length it finds, as the rope built below
  // shows.
  EXPECT_EQ(d.mMaxLength, -1.0f);

  JointWorld world;
  Body* a = world.Make(EMotionType::Dynamic, Vec3(-1, 2, 0));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(1, 3, 0));
  PulleyConstraint* rope = world.Add(new PulleyConstraint(*a, *b, Over(*a, *b, 2.0f)));
  EXPECT_EQ(rope->GetSubType(), EConstraintSubType::Pulley);
  // Body 1 hangs 3 below its fixed point and body 2 hangs 2 below its own, counted twice by the
  // ratio: 3 + 2 * 2 = 7.
  EXPECT_EQ(rope->GetMaxLength(), 3.0f + 2.0f * 2.0f);
  EXPECT_EQ(rope->GetMinLength(), 0.0f);
  EXPECT_VEC3_BITS(rope->GetLocalPoint1(), Vec3::sZero());
  EXPECT_EQ(rope->ComputeCurrentLength(), 7.0f);
}

TEST(PhysicsPulleyConstraint, TwoHangingMassesKeepTheRopeLength) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Dynamic, Vec3(-1, 2, 0));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(1, 3, 0));
  PulleyConstraint* rope = world.Add(new PulleyConstraint(*a, *b, Over(*a, *b)));
  const float length = rope->GetMaxLength();
  for (int tick = 0; tick < 120; ++tick) {
    world.Step();
    const float now = rope->ComputeCurrentLength();
    ASSERT_LE(now, length + 0.01f) << tick;
    ASSERT_GE(now, length - 0.01f) << tick;  // equal masses: both pull, no slack
  }
  EXPECT_NEAR(a->GetPosition().y, 2.0f, 0.02f);
  EXPECT_NEAR(b->GetPosition().y, 3.0f, 0.02f);

  // Slack is allowed: lifting body 1 shortens the rope without any pull.
  a->SetPosition(Vec3(-1, 3, 0));
  // Setup measures the length afresh, so it sees the body that was just moved by hand. Side 1 is
  // now 2 long instead of about 3, which leaves the rope about 1 short of its maximum, and the
  // zero effective mass marks the row as inactive.
  rope->SetupVelocityConstraint(kH);
  EXPECT_FALSE(rope->GetPart().mEffectiveMass != 0.0f);
  EXPECT_LT(rope->GetCurrentLength(), length);
}

TEST(PhysicsPulleyConstraint, RatioTwoLetsBodyOneMoveTwiceAsFar) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Dynamic, Vec3(-1, 2, 0));
  // A kinematic body follows its set velocity whatever the rope does, so the whole response shows
  // up in the other body. Raising it by 1 shortens side 2 from 2 to 1 and frees 2 * 1 of rope: 7 =
  // 5 + 2 * 1 puts body 1 at 5 - 5 = 0.
  Body* lift = world.Make(EMotionType::Kinematic, Vec3(1, 3, 0));
  PulleyConstraint* rope = world.Add(new PulleyConstraint(*a, *lift, Over(*a, *lift, 2.0f)));
  const float length = rope->GetMaxLength();
  lift->GetMotionProperties()->SetLinearVelocity(Vec3(0, 1, 0));  // 1 up in 60 ticks
  world.Step(60);
  EXPECT_NEAR(lift->GetPosition().y, 4.0f, 1e-4f);
  EXPECT_NEAR(a->GetPosition().y, 0.0f, 0.03f);  // 2 away from fixed point 1
  EXPECT_NEAR(rope->ComputeCurrentLength(), length, 0.03f);
}

TEST(PhysicsPulleyConstraint, OneSolveAtTheMaximumStopsTheStretching) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Dynamic, Vec3(-1, 2, 0), 1.0f, physics_test::About(Vec3(0, 0, 1), 20.0f));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(1, 3, 0), 2.5f, physics_test::About(Vec3(1, 0, 0), 40.0f));
  PulleyConstraintSettings s = Over(*a, *b, 1.5f);
  s.mPoint1 = a->GetPosition() + Vec3(0.2f, 0.3f, 0);  // off the centres: the arms turn the bodies too
  s.mPoint2 = b->GetPosition() + Vec3(-0.1f, 0.4f, 0.1f);
  // The attachments are about 2.71 and 1.61 from their fixed points, so the length is about 2.71 +
  // 1.5 * 1.61 = 5.1, well over 4.
  s.mMaxLength = 4.0f;  // shorter than now: above the maximum
  PulleyConstraint* rope = world.Add(new PulleyConstraint(*a, *b, s));
  a->GetMotionProperties()->SetLinearVelocity(Vec3(0, -1, 0));  // both receding from their fixed points
  b->GetMotionProperties()->SetLinearVelocity(Vec3(0, -1, 0));
  rope->SetupVelocityConstraint(kH);
  EXPECT_GT(rope->GetLengthError(), 0.0f);
  // At the maximum the impulse may only be negative, which pulls the attachments towards their
  // fixed points. The lower bound is the largest finite float, so the pull is in effect unlimited.
  EXPECT_EQ(rope->GetMinImpulse(), -3.4028235e38f);
  EXPECT_EQ(rope->GetMaxImpulse(), 0.0f);
  EXPECT_GT(LengthRate(*rope, *a, *b), 1.0f);
  // The rope is a single equation and nothing else acts on the bodies between the calls, so one
  // solve with the exact effective mass removes the whole rate, about 2.5 beforehand.
  EXPECT_TRUE(rope->SolveVelocityConstraint(kH, true));
  EXPECT_NEAR(LengthRate(*rope, *a, *b), 0.0f, 1e-5f);
  EXPECT_LT(rope->GetPart().mTotalLambda, 0.0f);  // only ever shortening
  // Approaching now: the clamp lets the impulse go back to 0, never past it.
  a->GetMotionProperties()->SetLinearVelocity(Vec3(0, 5, 0));
  // Stopping this approach would take a positive impulse larger than the pull gathered so far. The
  // clamp works on the running total, not on the single step, so the total ends at exactly 0.
  rope->SolveVelocityConstraint(kH, false);
  EXPECT_EQ(rope->GetPart().mTotalLambda, 0.0f);

  // Below a minimum the impulse only lengthens.
  PulleyConstraintSettings m = Over(*a, *b, 1.0f);
  // The bodies have not moved, only their velocities changed, so with centre attachments and ratio
  // 1 the length is 3 + 2 = 5, far below this minimum.
  m.mMinLength = 50.0f;
  m.mMaxLength = 60.0f;
  PulleyConstraint* shortRope = world.Add(new PulleyConstraint(*a, *b, m));
  for (Body* body : {a, b}) {
    body->GetMotionProperties()->SetLinearVelocity(Vec3(0, 1, 0));  // both approaching
    // The earlier solves pulled on off-centre attachments and left the bodies spinning, so the
    // spin is cleared to start from a known motion.
    body->GetMotionProperties()->SetAngularVelocity(Vec3::sZero());
  }
  shortRope->SetupVelocityConstraint(kH);
  // The bounds mirror those at the maximum: here the impulse may only be positive, pushing the
  // attachments away from their fixed points.
  EXPECT_EQ(shortRope->GetMinImpulse(), 0.0f);
  EXPECT_LT(shortRope->GetLengthError(), 0.0f);
  shortRope->SolveVelocityConstraint(kH, true);
  EXPECT_GT(shortRope->GetPart().mTotalLambda, 0.0f);
  EXPECT_NEAR(LengthRate(*shortRope, *a, *b), 0.0f, 1e-5f);
}

TEST(PhysicsPulleyConstraint, InsideTheRangeNoImpulseAndTheLastImpulseKept) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Dynamic, Vec3(-1, 2, 0));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(1, 3, 0));
  PulleyConstraintSettings s = Over(*a, *b);
  // The length is 5, strictly between the default minimum of 0 and this maximum.
  s.mMaxLength = 6.0f;
  PulleyConstraint* rope = world.Add(new PulleyConstraint(*a, *b, s));
  std::vector<uint8_t> bytes = SavedState(*rope);
  const float last = 0.75f, impulse = -0.5f;
  // Bytes 2 to 5 of the saved state hold the last impulse and bytes 6 to 9 the accumulated one.
  // Writing them by hand gives a slack rope a history, so the test can tell which value setup
  // clears and which it leaves alone.
  std::memcpy(bytes.data() + 2, &last, 4);
  std::memcpy(bytes.data() + 6, &impulse, 4);
  ASSERT_TRUE(RestoreFrom(*rope, bytes));
  a->GetMotionProperties()->SetLinearVelocity(Vec3(0, -2, 0));
  rope->SetupVelocityConstraint(kH);
  EXPECT_EQ(rope->GetLengthError(), 0.0f);
  EXPECT_EQ(rope->GetPart().mTotalLambda, 0.0f);
  // With the total cleared, warm starting has nothing to apply. Had the restored -0.5 survived
  // setup, it would change the velocity compared bit for bit at the end.
  rope->WarmStartVelocityConstraint(1.0f);
  EXPECT_FALSE(rope->SolveVelocityConstraint(kH, true));
  EXPECT_FALSE(rope->SolvePositionConstraint(1.0f / 60.0f, 0.2f));
  EXPECT_EQ(rope->GetLastImpulse(), last);
  EXPECT_VEC3_BITS(a->GetMotionProperties()->GetLinearVelocity(), Vec3(0, -2, 0));
}

TEST(PhysicsPulleyConstraint, EveryPositionIterationRepeatsTheSetupsCorrection) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Dynamic, Vec3(-1, 2, 0));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(1, 3, 0), 3.0f);
  PulleyConstraintSettings s = Over(*a, *b);
  s.mMaxLength = 4.0f;
  PulleyConstraint* rope = world.Add(new PulleyConstraint(*a, *b, s));
  rope->SetupVelocityConstraint(kH);
  Vec3 moves[3];
  // Setup is not run again between these calls. If each call measured the remaining error, the
  // second would see 0.8 instead of 1 and move body 1 by 0.12 rather than 0.15.
  for (Vec3& move : moves) {
    const Vec3 before = a->GetPosition();
    EXPECT_TRUE(rope->SolvePositionConstraint(1.0f / 60.0f, 0.2f));
    move = a->GetPosition() - before;
  }
  // Error 1 at baumgarte 0.2, effective mass 1 / (1 + 1/3): body 1 moves
  // 0.15 up each time, however far it already went.
  EXPECT_NEAR(moves[0].y, 0.15f, 1e-6f);
  EXPECT_NEAR(moves[1].y, moves[0].y, 1e-6f);
  EXPECT_NEAR(moves[2].y, moves[0].y, 1e-6f);
  // Body 2 has mass 3, so it moves a third as far each time: 0.05 over three calls adds up to
  // 0.15.
  EXPECT_NEAR(b->GetPosition().y, 3.15f, 1e-5f);
}

TEST(PhysicsPulleyConstraint, BreaksInItsSecondTickNotItsFirst) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Dynamic, Vec3(-1, 2, 0));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(1, 3, 0));
  PulleyConstraintSettings s = Over(*a, *b);
  s.mBreakThreshold = 1.0f;
  PulleyConstraint* rope = world.Add(new PulleyConstraint(*a, *b, s));
  world.Step();  // exactly at its maximum: inside, so slack
  EXPECT_FALSE(rope->IsBroken());
  EXPECT_EQ(rope->GetLastImpulse(), 0.0f);
  world.Step();  // stretched by the first tick's fall
  EXPECT_TRUE(rope->IsBroken());
  // Height at the moment of breaking. A rope that still held would keep the body near it, so a
  // clear drop over the next ticks shows that the broken joint no longer pulls.
  const float y = a->GetPosition().y;
  world.Step(10);  // no longer solved: free fall
  EXPECT_LT(a->GetPosition().y, y - 0.05f);
}

TEST(PhysicsPulleyConstraint, SavedStateDrawingAndAnAttachmentOnItsFixedPoint) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Dynamic, Vec3(-1, 2, 0));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(1, 3, 0));
  PulleyConstraint* rope = world.Add(new PulleyConstraint(*a, *b, Over(*a, *b)));
  world.Step(3);
  const std::vector<uint8_t> bytes = SavedState(*rope);
  ASSERT_EQ(bytes.size(), PulleyConstraint::cStateSize);
  EXPECT_EQ(Bits(FloatAt(bytes, 6)), Bits(rope->GetPart().mTotalLambda));
  // Guards the comparisons that follow: with a zero impulse, a copy that restored nothing could
  // pass them as well.
  EXPECT_NE(rope->GetPart().mTotalLambda, 0.0f);
  PulleyConstraint copy(*a, *b, Over(*a, *b));
  ASSERT_TRUE(RestoreFrom(copy, bytes));
  EXPECT_EQ(SavedState(copy), bytes);
  // Resetting clears the accumulated impulse and also puts the stored axis back to (1, 0, 0), so
  // no direction from the restored state lingers.
  copy.ResetWarmStart();
  EXPECT_EQ(copy.GetPart().mTotalLambda, 0.0f);
  EXPECT_VEC3_BITS(copy.GetPart().mN1, Vec3(1, 0, 0));

  physics_test::RecordingRenderer renderer;
  rope->DrawConstraint(&renderer);
  rope->DrawConstraintLimits(&renderer);
  // The two draw calls share one list and yield three lines in order: body 1 to its fixed point,
  // across to the other fixed point in grey, then down to body 2. The outer ends match the body
  // positions bit for bit because the attachments are the centres.
  ASSERT_EQ(renderer.lines.size(), 3u);
  EXPECT_EQ(renderer.lines[0].color, Color(255, 255, 0, 255));
  EXPECT_EQ(renderer.lines[1].color, Color(128, 128, 128, 255));
  EXPECT_EQ(renderer.lines[2].color, Color(255, 255, 0, 255));
  EXPECT_VEC3_BITS(renderer.lines[0].from, a->GetPosition());
  EXPECT_VEC3_BITS(renderer.lines[1].from, Vec3(-1, 5, 0));
  EXPECT_VEC3_BITS(renderer.lines[2].to, b->GetPosition());

  // An attachment right on its fixed point pulls along (0, 1, 0).
  Body* c = world.Make(EMotionType::Dynamic, Vec3(-1, 5, 0));
  PulleyConstraintSettings on = Over(*c, *b);
  // Side 1 has length 0, but side 2 is still about 2 long, so this maximum keeps the rope over its
  // limit and setup needs a direction even where the zero stretch offers none.
  on.mMaxLength = 0.5f;
  PulleyConstraint* touching = world.Add(new PulleyConstraint(*c, *b, on));
  touching->SetupVelocityConstraint(kH);
  EXPECT_VEC3_BITS(touching->GetDirection1(), Vec3(0, 1, 0));
  std::string why;
  EXPECT_TRUE(validate(*touching, &why)) << why;
}

TEST(PhysicsPulleyConstraint, DetachedJointIsInert) {
  JointWorld world;
  Body* a = world.Make(EMotionType::Dynamic, Vec3(-1, 2, 0));
  Body* b = world.Make(EMotionType::Dynamic, Vec3(1, 3, 0));
  PulleyConstraint* rope = world.Add(new PulleyConstraint(*a, *b, Over(*a, *b)));
  world.Step(3);
  // Detaching comes before the bodies are destroyed, so the joint is not left referring to bodies
  // that are gone.
  rope->DetachBodies();
  world.bodies.DestroyBody(a->GetID());
  world.bodies.DestroyBody(b->GetID());
  physics_test::ExpectDetachedJointInert(*rope, PulleyConstraint::cStateSize);
  // Without bodies there is no stretch to measure, so the length reads 0. The final step then runs
  // the world with the detached rope still added to it.
  EXPECT_EQ(rope->ComputeCurrentLength(), 0.0f);
  world.Step();
}
