// The body passes: velocity and position integration (gravity, damping,
// masks, speed limits, the gyroscopic term), restitution, storing impulses,
// the slide-or-stick state, the sanitiser and the previous velocities.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "physics/core/CoreErrors.h"
#include "physics/core/CoreJobs.h"
#include "physics/core/CoreProfiler.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/system/contact_worlds.h"
#include "tests/support/test_support.h"

namespace physics_test {
namespace {

// Runs the passes of a world step one at a time on small worlds, so that a result can be traced to
// the pass just called. Bodies get their velocities directly, and the contact tests build a
// constraint by hand and push it into the world's list, where the restitution, impulse and
// friction passes find it. Those that check stored state also need a matching entry in the contact
// cache, named by index. Most checks with EXPECT_VEC3_BITS or Bits() stand where a value must be
// exactly zero or an unchanged copy. The time step is 1/240 s unless a test picks its own.
constexpr float kH = 1.0f / 240.0f;

// The order of the two passes decides the distance fallen in one second. With velocities first,
// step i moves by g*h*h*i, in all 9.81 * (240*241/2) / 240^2 = 4.92544; with positions first the
// sum is 240*239/2, giving 4.88456. The exact fall of 4.905 lies about 0.02 from both, so the
// tolerance of 1e-3 tells all three apart.
TEST(BodyPasses, GravityIntegratesSemiImplicitly) {
  for (bool positionsFirst : {false, true}) {
    auto world = MakeWorld();
    const BodyID box = AddBox(*world, Vec3(0, 10, 0));
    const float y0 = BodyOf(*world, box).GetPosition().y;
    for (int i = 0; i < 240; ++i) {
      if (positionsFirst) world->IntegratePositions(kH);
      world->IntegrateVelocities(kH);
      if (!positionsFirst) world->IntegratePositions(kH);
    }
    EXPECT_NEAR(MotionOf(*world, box).GetLinearVelocity().y, -9.81f, 1e-4f);
    EXPECT_NEAR(BodyOf(*world, box).GetPosition().y - y0, positionsFirst ? -4.88456f : -4.92544f, 1e-3f);
  }
}

// Each case starts from the same velocities and integrates once. In the damping case 100 * 0.1 =
// 10, so a linear factor 1 - 10 = -9 would reverse the motion; the body has to stop instead.
// Without inertia a torque of 100 must leave the spin as it was, not divide by zero.
TEST(BodyPasses, VelocityIntegrationEdgeCases) {
  struct Case {
    const char* what;
    uint8_t dofs;
    float gravityFactor, damping, h;
    bool noInertia;
    Vec3 torque;
    Vec3 wantV, wantW;  // after one integration from v (1, 2, 3), w (0.5, -0.5, 0.25)
  };
  const Case cases[] = {
      {"no gravity", EAllowedDOFs::All, 0.0f, 0.0f, kH, false, Vec3(), Vec3(1, 2, 3), Vec3(0.5f, -0.5f, 0.25f)},
      {"no inertia", EAllowedDOFs::All, 0.0f, 0.0f, kH, true, Vec3(100, 100, 100), Vec3(1, 2, 3), Vec3(0.5f, -0.5f, 0.25f)},
      {"translation only", EAllowedDOFs::AllTranslation, 0.0f, 0.0f, kH, false, Vec3(1, 1, 1), Vec3(1, 2, 3), Vec3()},
      {"damping past stop", EAllowedDOFs::All, 0.0f, 100.0f, 0.1f, false, Vec3(), Vec3(), Vec3()},
  };
  for (const Case& k : cases) {
    auto world = MakeWorld();
    BodyCreationSettings s(new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f), Vec3(0, 1, 0), Quat::sIdentity(),
                           EMotionType::Dynamic, 0);
    s.mAllowedDOFs = k.dofs;
    s.mGravityFactor = k.gravityFactor;
    s.mLinearDamping = s.mAngularDamping = k.damping;
    s.mInertiaMultiplier = k.noInertia ? 0.0f : 1.0f;
    s.mLinearVelocity = Vec3(1, 2, 3);
    s.mAngularVelocity = Vec3(0.5f, -0.5f, 0.25f);
    const BodyID id = world->CreateAndAddBody(s, true);
    MotionProperties& mp = MotionOf(*world, id);
    mp.AddTorque(k.torque);
    world->IntegrateVelocities(k.h);
    EXPECT_VEC3_NEAR(mp.GetLinearVelocity(), k.wantV, 1e-6f) << k.what;
    // With rotation locked, even the spin given at creation must become exactly zero, despite the
    // torque. The other branch compares with wantW only where the torque cannot change the spin.
    if (k.dofs == EAllowedDOFs::AllTranslation) {
      EXPECT_VEC3_BITS(mp.GetAngularVelocity(), Vec3()) << k.what;
    } else if (k.torque == Vec3() || k.noInertia) {
      EXPECT_VEC3_NEAR(mp.GetAngularVelocity(), k.wantW, 1e-6f) << k.what;
    }
  }
}

TEST(BodyPasses, SpeedLimitsAndMaskHoldUnderGravity) {
  auto world = MakeWorld();
  world->GetSettings().mGravity = Vec3(0, 0, -9.81f);
  // 0x3B: everything but translation along z.
  const BodyID box = AddBox(*world, Vec3(0, 0.5f, 0), EMotionType::Dynamic, 0.5f, Quat::sIdentity(), 1.0f, 0x3B);
  // The start of 30 is far over the limit of 2. Gravity points along the locked z axis, so it adds
  // nothing, and the length must end at the limit itself.
  MotionOf(*world, box).SetMaxLinearVelocity(2.0f);
  MotionOf(*world, box).SetLinearVelocity(Vec3(30, 0, 0));
  for (int i = 0; i < 10; ++i) {
    world->IntegrateVelocities(kH);
    // Compares the bit pattern, so a negative zero fails as well as a small drift.
    EXPECT_EQ(Bits(MotionOf(*world, box).GetLinearVelocity().z), 0u);
  }
  EXPECT_NEAR(MotionOf(*world, box).GetLinearVelocity().Length(), 2.0f, 1e-5f);

  // Restitution keeps to the mask too: a bounce off a wall facing +z.
  const BodyID wall = AddGround(*world, -5.0f);
  // Along the normal (0, 0.6, 0.8) the approach speed is 3 * 0.6 = 1.8, above the restitution
  // threshold of 1, so a bounce is due. Its impulse has a z part, which the mask must drop while
  // the y part still acts.
  MotionOf(*world, box).SetLinearVelocity(Vec3(0, -3, 0));
  BodyOf(*world, box).SetRestitution(0.8f);
  ContactConstraint c = MakeContact(*world, wall, box, MakeManifold(Vec3(0, 0.6f, 0.8f), {Vec3(0, 0, 0)}, -0.01f));
  // Set by hand because no SolveContact runs here to build up an impulse.
  c.mPoints[0].mNormalImpulse = 0.5f;
  world->GetContactConstraints().push_back(c);
  world->ApplyRestitution();
  EXPECT_EQ(Bits(MotionOf(*world, box).GetLinearVelocity().z), 0u);
  EXPECT_GT(MotionOf(*world, box).GetLinearVelocity().y, -3.0f);
}

TEST(BodyPasses, GyroscopicTermKeepsAngularMomentumThroughTheFlip) {
  // A spin about the intermediate axis of a brick turns over (Dzhanibekov)
  // while the angular momentum's length stays.
  auto world = MakeWorld();
  world->GetSettings().mGravity = Vec3::sZero();
  // With these half extents the inertias about x, y and z are in the ratio 0.05 : 0.26 : 0.29, so
  // y is the intermediate axis. The spins of 0.01 about x and z are the disturbance that grows
  // into the flip; a pure y spin would have nothing to grow from.
  BodyCreationSettings s(new BoxShape(Vec3(0.5f, 0.2f, 0.1f), 0.05f, 1000.0f), Vec3(0, 0, 0), Quat::sIdentity(),
                         EMotionType::Dynamic, 0);
  s.mApplyGyroscopicForce = 1;
  s.mLinearDamping = s.mAngularDamping = 0.0f;
  s.mAngularVelocity = Vec3(0.01f, 5.0f, 0.01f);
  const BodyID id = world->CreateAndAddBody(s, true);
  Body& body = BodyOf(*world, id);
  MotionProperties& mp = MotionOf(*world, id);
  const Vec3 inverse = mp.GetInverseInertiaDiagonal();
  auto momentum = [&] {
    // Goes to the frame in which the inertia is diagonal, where dividing by the inverse inertia
    // gives the momentum per axis. Its length is the same in any rotated frame, so there is no
    // need to turn it back.
    const Quat q = body.GetRotation() * mp.GetInertiaRotation();
    const Vec3 local = q.InverseRotate(mp.GetAngularVelocity());
    return (Vec3(local.x / inverse.x, local.y / inverse.y, local.z / inverse.z)).Length();
  };
  const float l0 = momentum();
  bool flipped = false;
  for (int i = 0; i < 960; ++i) {
    world->IntegrateVelocities(kH);
    world->IntegratePositions(kH);
    // Measured after both passes, since the momentum depends on the rotation as well as on the
    // angular velocity.
    EXPECT_NEAR(momentum(), l0, 1e-4f * l0) << i;
    // The spin started along the body's +y; a negative y part in body space means the brick has
    // turned over relative to it.
    flipped = flipped || body.GetRotation().InverseRotate(mp.GetAngularVelocity()).y < 0.0f;
  }
  EXPECT_TRUE(flipped);
}

TEST(BodyPasses, IntegrationsOnWorkersGiveTheSerialBitsAndLog) {
  // Enough bodies for several batches; the log lines stay in active-list
  // order, written by the calling thread.
  auto run = [](JobSystem* jobs) {
    auto world = MakeWorld(2500);
    for (int i = 0; i < 2500; ++i) {
      const BodyID id = AddBox(*world, Vec3(float(i % 50), float(i / 50), 0));
      MotionOf(*world, id).SetAngularVelocity(Vec3(0.1f * float(i % 7), 1.0f, 0.3f));
      MotionOf(*world, id).SetApplyGyroscopicForce(true);
    }
    world->DeactivateBody(BodyID(7, 0));
    world->ActivateBody(BodyID(7, 0));  // now last in the active list
    // A folder of its own: two runs of the suite at once must not share a log.
    const mvl_test::TempDir dir;
    const std::string path = dir.file("integrate.txt");
    EXPECT_TRUE(DetLog::Open(path.c_str()));
    for (int i = 0; i < 3; ++i) {
      world->IntegrateVelocities(kH, jobs);
      world->IntegratePositions(kH, jobs);
    }
    // Closed before the file is read back, so that no line is still waiting to be written.
    DetLog::Close();
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string serial = run(nullptr);
  JobSystemThreadPool pool(3);
  EXPECT_EQ(run(&pool), serial);
  // Must be checked before the order: if body 7 were missing, find would give npos and the
  // comparison below would pass for nothing. The trailing space keeps 7 from matching 70 or 700.
  EXPECT_NE(serial.find("integrate_vel 7 "), std::string::npos);
  // Body 7 was reactivated last, so its first line comes after that of body 2499; a log in index
  // order would have it the other way round.
  EXPECT_LT(serial.find("integrate_vel 2499 "), serial.find("integrate_vel 7 "));
}

TEST(BodyPasses, PositionIntegrationMovesKinematicBodiesAndNormalises) {
  auto world = MakeWorld();
  const BodyID kinematic = AddBox(*world, Vec3(0, 0, 0), EMotionType::Kinematic);
  MotionOf(*world, kinematic).SetLinearVelocity(Vec3(2, 0, 0));
  // 3 * 0.5 is a turn of 1.5 rad in one step, large enough to show missing normalisation: a
  // first-order update of the identity would have length sqrt(1 + 0.75^2) = 1.25.
  MotionOf(*world, kinematic).SetAngularVelocity(Vec3(0, 3, 0));
  world->IntegratePositions(0.5f);
  EXPECT_VEC3_NEAR(BodyOf(*world, kinematic).GetPosition(), Vec3(1, 0, 0), 1e-6f);
  EXPECT_NEAR(BodyOf(*world, kinematic).GetRotation().Length(), 1.0f, 1e-6f);
  // A rotation too small to normalise becomes the identity.
  const BodyID tiny = AddBox(*world, Vec3(5, 0, 0));
  // The square of 1e-30 underflows to zero in a float, so the squared length is zero and dividing
  // by the length would not give a usable rotation.
  BodyOf(*world, tiny).SetRotation(Quat(1e-30f, 0, 0, 0));
  world->IntegratePositions(kH);
  EXPECT_QUAT_BITS(BodyOf(*world, tiny).GetRotation(), Quat::sIdentity());
}

TEST(BodyPasses, RestitutionOnlyAboveTheThreshold) {
  struct Case {
    float restitution, approach, want;
  };
  // The contact has stopped the box; restitution gives back e times the
  // approach speed when that was at least the threshold (1 m/s).
  const Case cases[] = {{0.5f, 5.0f, 2.5f}, {0.0f, 5.0f, 0.0f}, {0.5f, 0.5f, 0.0f}};
  for (const Case& k : cases) {
    auto world = MakeWorld();
    const BodyID ground = AddGround(*world);
    const BodyID box = AddBox(*world, Vec3(0, 0.49f, 0), EMotionType::Dynamic, 0.5f, Quat::sIdentity(), 1.0f);
    BodyOf(*world, box).SetRestitution(k.restitution);
    // Set before the contact is built and solved. By the time ApplyRestitution runs the box has
    // been stopped, so the approach speed has to come from what the constraint kept. For the first
    // case that is 0.5 * 5 = 2.5; in the third, 0.5 is below the threshold, so the result is 0 and
    // not 0.25.
    MotionOf(*world, box).SetLinearVelocity(Vec3(0, -k.approach, 0));
    // One point under the centre: the pass takes points one after the other.
    ContactConstraint c = MakeContact(*world, ground, box, MakeManifold(Vec3(0, 1, 0), {Vec3(0, 0, 0)}, -0.01f));
    world->SolveContact(c, kH, false);
    world->GetContactConstraints().push_back(c);
    world->ApplyRestitution();
    EXPECT_NEAR(MotionOf(*world, box).GetLinearVelocity().y, k.want, 1e-4f) << k.restitution << " " << k.approach;
  }
}

// A box on the ground with its contact in the world's list and cache.
struct Contacted {
  // The members initialise in this order, and the two bodies are added through world, so it must
  // stay first.
  std::unique_ptr<PhysicsSystem> world = MakeWorld();
  BodyID ground = AddGround(*world);
  BodyID box = AddBox(*world, Vec3(0, 0.49f, 0));

  Contacted() {
    ContactConstraint c = MakeContact(*world, ground, box, MakeManifold(Vec3(0, 1, 0), {Vec3(0.1f, 0, 0.2f)}, -0.01f));
    // Ties the constraint to the entry pushed below, the first in the cache; the passes that write
    // back find it through this index.
    c.mCacheIndex = 0;
    world->GetContactConstraints().push_back(c);
    CachedContact e;
    e.mKey = {ground, box, SubShapeID(0), SubShapeID(0)};
    world->GetContactCache().push_back(e);
  }
  ContactConstraint& C() { return world->GetContactConstraints()[0]; }
};

TEST(BodyPasses, StoreImpulsesFillsTheNamedEntry) {
  Contacted t;
  // An index past the cache is skipped.
  ContactConstraint stray = t.C();
  stray.mCacheIndex = 5;
  t.world->GetContactConstraints().push_back(stray);
  // Taken after the push_back above, which may move the constraints and leave an earlier reference
  // dangling.
  ContactConstraintPoint& p = t.C().mPoints[0];
  p.mNormalImpulse = 1.5f;
  p.mTangent1Impulse = -0.25f;
  p.mTangent2Impulse = 0.125f;
  p.mFrictionAnchor1 = Vec3(1, 2, 3);
  p.mAnchorValid = 1;
  t.C().mRollingImpulse = 0.5f;
  t.C().mSpinImpulse = -0.5f;
  t.C().mSliding = 1;
  // The age is not part of what gets stored, so the 7 must survive the pass.
  t.world->GetContactCache()[0].mAge = 7;
  t.world->StoreImpulses();
  const CachedContact& e = t.world->GetContactCache()[0];
  EXPECT_EQ(e.mNumPoints, 1u);
  EXPECT_EQ(e.mFeatureIDs[0], 1u);
  EXPECT_EQ(e.mNormalImpulses[0], 1.5f);
  EXPECT_EQ(e.mTangent1Impulses[0], -0.25f);
  EXPECT_EQ(e.mTangent2Impulses[0], 0.125f);
  EXPECT_VEC3_BITS(e.mPositions[0], p.mLocalAnchor1);
  EXPECT_VEC3_BITS(e.mFrictionAnchors1[0], Vec3(1, 2, 3));
  EXPECT_EQ(e.mAnchorValid[0], 1);
  EXPECT_EQ(e.mRollingImpulse, 0.5f);
  EXPECT_EQ(e.mSpinImpulse, -0.5f);
  EXPECT_EQ(e.mSliding, 1);
  EXPECT_EQ(e.mAge, 7u);
  EXPECT_EQ(t.world->GetContactCache().size(), 1u);
}

// Two thresholds give the state hysteresis: sticking turns to sliding only above 0.05, sliding to
// sticking only below 0.02, and speeds between them keep the present state. The box does not spin,
// so the speed at the contact point is that of the box.
TEST(BodyPasses, FrictionStateSlidesAndSticks) {
  struct Case {
    uint8_t sliding;
    float speed;
    uint8_t want;
  };
  const Case cases[] = {
      {0, 0.0f, 0},    // still and sticking: stays
      {0, 0.06f, 1},   // above the slide threshold 0.05
      {0, 0.05f, 0},   // at it: stays
      {1, 0.02f, 1},   // at the stick threshold: stays
      {1, 0.01f, 0},   // below it
  };
  for (const Case& k : cases) {
    Contacted t;
    t.C().mSliding = k.sliding;
    MotionOf(*t.world, t.box).SetLinearVelocity(Vec3(k.speed, -3.0f, 0));  // the normal part does not count
    t.world->UpdateFrictionState();
    EXPECT_EQ(t.C().mSliding, k.want) << int(k.sliding) << " " << k.speed;
    // The new state has to reach the cache entry too, not just the constraint.
    EXPECT_EQ(t.world->GetContactCache()[0].mSliding, k.want);
  }
  Contacted off;
  off.world->GetSettings().mTrackFrictionState = 0;
  // A hundred times the slide threshold, yet with tracking off the state must not change.
  MotionOf(*off.world, off.box).SetLinearVelocity(Vec3(5, 0, 0));
  off.world->UpdateFrictionState();
  EXPECT_EQ(off.C().mSliding, 0);
}

TEST(BodyPasses, SanitiserResetsAndDeactivatesNonFiniteBodies) {
  struct Captured {
    std::vector<std::string> texts;
  } captured;
  SetErrorCallback(
      [](EErrorCategory category, const char* text, void* user) {
        if (category == EErrorCategory::DebugWarning) static_cast<Captured*>(user)->texts.push_back(text);
      },
      &captured);
  auto world = MakeWorld();
  const BodyID fine = AddBox(*world, Vec3(0, 1, 0));
  const BodyID far = AddBox(*world, Vec3(0, 2, 0));
  const BodyID spinning = AddBox(*world, Vec3(0, 3, 0));
  BodyOf(*world, far).SetPosition(Vec3(std::numeric_limits<float>::infinity(), 0, 0));
  MotionOf(*world, far).SetLinearVelocity(Vec3(1, 1, 1));
  MotionOf(*world, spinning).SetAngularVelocity(Vec3(0, std::nanf(""), 0));
  world->SanitizeActiveBodies();
  world->SanitizeActiveBodies();  // nothing left to report
  // Removed before the ASSERT below, which can leave the test early; the callback holds a pointer
  // to a local variable.
  SetErrorCallback(nullptr, nullptr);

  ASSERT_EQ(captured.texts.size(), 2u);
  EXPECT_EQ(captured.texts[0], "Body 1 hatte NaN/Inf nach der Integration und wurde deaktiviert (§13.1)");
  EXPECT_EQ(captured.texts[1], "Body 2 hatte NaN/Inf nach der Integration und wurde deaktiviert (§13.1)");
  // Counts each body once, although the pass ran twice: the first run took both off the active
  // list.
  EXPECT_EQ(world->GetNumSanitizedBodies(), 2u);
  EXPECT_VEC3_BITS(BodyOf(*world, far).GetPosition(), Vec3());
  // This velocity was finite, but it is cleared along with the bad position.
  EXPECT_VEC3_BITS(MotionOf(*world, far).GetLinearVelocity(), Vec3());
  EXPECT_FALSE(BodyOf(*world, far).IsActive());
  // The bounds must belong to the reset position, not to the infinite one.
  EXPECT_TRUE(BodyOf(*world, far).GetWorldSpaceBounds().IsValid());
  // Only the spin was bad here, so the finite position is kept.
  EXPECT_VEC3_NEAR(BodyOf(*world, spinning).GetPosition(), Vec3(0, 3, 0), 1e-6f);
  EXPECT_VEC3_BITS(MotionOf(*world, spinning).GetAngularVelocity(), Vec3());
  EXPECT_FALSE(BodyOf(*world, spinning).IsActive());
  EXPECT_TRUE(BodyOf(*world, fine).IsActive());
  EXPECT_TRUE(Valid(*world));
}

TEST(BodyPasses, PreviousVelocitiesFollowTheActiveBodies) {
  auto world = MakeWorld();
  const BodyID awake = AddBox(*world, Vec3(0, 1, 0));
  const BodyID asleep = AddBox(*world, Vec3(0, 3, 0));
  // Put to sleep before the pass, so its previous velocity is expected to stay exactly zero while
  // the awake body's is an exact copy.
  world->DeactivateBody(asleep);
  MotionOf(*world, awake).SetLinearVelocity(Vec3(1, 2, 3));
  MotionOf(*world, awake).SetAngularVelocity(Vec3(4, 5, 6));
  world->UpdatePrevVelocities();
  EXPECT_VEC3_BITS(MotionOf(*world, awake).GetPreviousLinearVelocity(), Vec3(1, 2, 3));
  EXPECT_VEC3_BITS(MotionOf(*world, awake).GetPreviousAngularVelocity(), Vec3(4, 5, 6));
  EXPECT_VEC3_BITS(MotionOf(*world, asleep).GetPreviousLinearVelocity(), Vec3());
}

}  // namespace
}  // namespace physics_test
