// The contact solver on hand-built manifolds: the tangent frame, the contact
// softness, set-up (materials, point modes, which bodies count), the velocity
// iteration (speculative, soft and relax responses, friction limits, spin and
// rolling limits, inert contacts) and the position iteration.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/physics/physics_expect.h"
#include "tests/physics/system/contact_worlds.h"

namespace physics_test {
namespace {

// Worlds of a few bodies get a contact constraint through MakeContact, and the tests hand it
// straight to SolveContact, WarmStartContact or SolveContactPosition, then read the impulses back
// from the constraint and the motion from the bodies. Material and mode settings go in before
// MakeContact, which uses them, while a coefficient or flag changed afterwards is set on the
// constraint itself. Expected numbers depend on this substep: a gap of 0.01 may close at 0.01 *
// 240 = 2.4 per second, and the frequency cap is 0.25 * 240 = 60.
constexpr float kH = 1.0f / 240.0f;

// The four bottom corners of a unit box centred at (0, centreY, 0).
std::vector<Vec3> BottomCorners(float y) {
  // y is the height of the corners themselves, so a unit box standing on them has its centre at y
  // + 0.5. The order goes round the square, so neighbours in the list share an edge.
  return {Vec3(-0.5f, y, -0.5f), Vec3(0.5f, y, -0.5f), Vec3(0.5f, y, 0.5f), Vec3(-0.5f, y, 0.5f)};
}

TEST(ContactConstraint, TangentsFormARightHandedFrame) {
  struct Case {
    Vec3 normal, tangent1, tangent2;
  };
  // Exact frames pin the choice of tangents, not just their validity: any rotation about the
  // normal would pass the checks further down. Crossing (1, 0, 0) with (0, -1, 0) gives (0, 0,
  // -1), the first normal.
  const Case exact[] = {
      {Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, -1, 0)},  // s = -1
      {Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(0, 0, -1)},
  };
  for (const Case& c : exact) {
    Vec3 t1, t2;
    ContactTangents(c.normal, t1, t2);
    EXPECT_EQ(t1, c.tangent1);
    EXPECT_EQ(t2, c.tangent2);
  }
  // Unit normals with z positive, zero and negative, so that both signs of s are taken, including
  // z = -1 itself.
  const Vec3 normals[] = {Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(0.6f, 0, 0.8f), Vec3(0.6f, 0, -0.8f),
                          Vec3(0.48f, -0.6f, -0.64f), Vec3(-1, 0, 0)};
  for (const Vec3& n : normals) {
    Vec3 t1, t2;
    ContactTangents(n, t1, t2);
    EXPECT_NEAR(t1.Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(t2.Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(t1.Dot(n), 0.0f, 1e-6f);
    EXPECT_NEAR(t2.Dot(n), 0.0f, 1e-6f);
    EXPECT_VEC3_NEAR(t1.Cross(t2), n, 1e-6f);
    // Comparing bits also rejects a w of -0, which a comparison of floats would let through.
    EXPECT_EQ(Bits(t1.w), 0u);
    EXPECT_EQ(Bits(t2.w), 0u);
  }
}

TEST(ContactConstraint, SoftnessFollowsTheFrequencyCap) {
  PhysicsSettings s;
  struct Case {
    float h;
    bool oneDynamic;
    float frequency, biasRate, massScale, impulseScale;
  };
  // The cap is a quarter of the substep rate: 0.25 * 240 = 60, 0.25 * 1000 = 250, 0.25 * 60 = 15.
  // So 60 doubled to 120 is cut back at 1/240 but kept at 1/1000, and at 1/60 even the plain 60
  // falls to 15. The mass and impulse scales sum to 1.
  const Case cases[] = {
      {kH, true, 60.0f, 17.4769f, 0.971333f, 0.0286670f},   // 120 capped to 60
      {kH, false, 60.0f, 17.4769f, 0.971333f, 0.0286670f},
      {1.0f / 1000.0f, true, 120.0f, 0, 0, 0},              // doubled, under the cap
      {1.0f / 1000.0f, false, 60.0f, 0, 0, 0},
      {1.0f / 60.0f, false, 15.0f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ContactSoftness soft = ComputeContactSoftness(s, c.h, c.oneDynamic);
    EXPECT_FLOAT_EQ(soft.mFrequency, c.frequency) << c.h;
    // A bias rate of 0 in the table marks a row that checks the frequency alone.
    if (c.biasRate == 0) continue;
    EXPECT_NEAR(soft.mBiasRate, c.biasRate, 1e-4f);
    EXPECT_NEAR(soft.mMassScale, c.massScale, 1e-6f);
    EXPECT_NEAR(soft.mImpulseScale, c.impulseScale, 1e-6f);
  }
  // No time or no frequency: rigid.
  PhysicsSettings off;
  off.mContactFrequency = 0.0f;
  // Rigid means the full effective mass, no bias velocity and nothing taken back from the
  // accumulated impulse.
  for (const ContactSoftness& soft : {ComputeContactSoftness(s, 0.0f, true), ComputeContactSoftness(off, kH, true)}) {
    EXPECT_EQ(soft.mBiasRate, 0.0f);
    EXPECT_EQ(soft.mMassScale, 1.0f);
    EXPECT_EQ(soft.mImpulseScale, 0.0f);
  }
  // Without doubling one dynamic body gets the plain frequency.
  s.mDoubleFrequencyOneDynamic = 0;
  EXPECT_FLOAT_EQ(ComputeContactSoftness(s, 1.0f / 1000.0f, true).mFrequency, 60.0f);
}

TEST(ContactConstraint, AFreshConstraintHasItsDefaults) {
  const ContactConstraint c;
  EXPECT_EQ(c.mCacheIndex, 0xFFFFFFFFu);
  EXPECT_EQ(c.mNormal, Vec3(0, 1, 0));
  EXPECT_EQ(c.mTangent1, Vec3(1, 0, 0));
  EXPECT_EQ(c.mTangent2, Vec3(0, 0, 1));
  const MaterialCoefficients k = c.mCoefficients;
  EXPECT_EQ(k, (MaterialCoefficients{0.6f, 0.4f, 0.05f, 0.02f, 0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(c.mSingleManifold, 1);
  EXPECT_EQ(c.mSliding + c.mSensor + c.mListenerSettings, 0);
  EXPECT_EQ(c.mInvMassScale1 * c.mInvMassScale2 * c.mInvInertiaScale1 * c.mInvInertiaScale2, 1.0f);
  EXPECT_EQ(c.mNumPoints, 0u);
  for (const ContactConstraintPoint& p : c.mPoints) EXPECT_EQ(p.mNormalImpulse + p.mTangent1Impulse + p.mAnchorValid, 0);
}

TEST(ContactConstraint, SetUpCombinesMaterialsAndBodies) {
  struct Case {
    float friction1, friction2, combined;
  };
  // Friction combines as the geometric mean: sqrt(1.0 * 0.25) = 0.5, where the arithmetic mean
  // would be 0.625. The equal pair must come out unchanged.
  for (const Case& f : {Case{0.6f, 0.6f, 0.6f}, Case{1.0f, 0.25f, 0.5f}}) {
    auto world = MakeWorld();
    const BodyID ground = AddGround(*world);
    const BodyID box = AddBox(*world, Vec3(0, 0.5f, 0));
    BodyOf(*world, ground).SetFriction(f.friction1);
    BodyOf(*world, box).SetFriction(f.friction2);
    BodyOf(*world, ground).SetRestitution(0.3f);
    // One sensor body is enough to make the contact a sensor contact.
    BodyOf(*world, box).SetIsSensor(true);
    // The corners lie midway between the two surfaces. With a separation of -0.01 the box's own
    // point is at y = -0.005, which from the centre at 0.5 gives the local anchor's -0.505.
    const ContactConstraint c = MakeContact(*world, ground, box, MakeManifold(Vec3(0, 1, 0), BottomCorners(0), -0.01f));
    EXPECT_FLOAT_EQ(c.mCoefficients.mStaticFriction, f.combined);
    EXPECT_FLOAT_EQ(c.mCoefficients.mDynamicFriction, f.combined);
    EXPECT_FLOAT_EQ(c.mRestitution, 0.3f);
    EXPECT_EQ(c.mSensor, 1);
    EXPECT_EQ(c.mNumPoints, 4u);
    EXPECT_FLOAT_EQ(c.mSmallerInnerRadius, 0.5f);
    // Local anchors: the corners from the box's centre, in its frame.
    EXPECT_VEC3_NEAR(c.mPoints[0].mLocalAnchor2, Vec3(-0.5f, -0.505f, -0.5f), 1e-6f);
    EXPECT_EQ(c.mPoints[2].mFeatureID, 3u);
    EXPECT_FLOAT_EQ(c.mPoints[1].mSeparation, -0.01f);
  }
}

TEST(ContactConstraint, PointModesSetTheTangentMasses) {
  auto world = MakeWorld();
  const BodyID ground = AddGround(*world);
  const BodyID box = AddBox(*world, Vec3(0, 0.5f, 0));
  // Off centre, so that the two tangents see different masses.
  const ContactManifold m = MakeManifold(Vec3(0, 1, 0), {Vec3(0.5f, 0, 0.1f)}, -0.01f);
  // Set-up reads the mode, so it must be set before MakeContact; a constraint keeps the masses it
  // was built with.
  world->GetSettings().mContactPointMode = 0;
  const ContactConstraint separate = MakeContact(*world, ground, box, m);
  // The lever arm from the box's centre is about (0.5, -0.5, 0.1). For a cube of mass m the
  // inverse masses are roughly (1 + 6 * 0.26) / m = 2.6 / m along x and (1 + 6 * 0.5) / m = 4 / m
  // along z, so the first tangent has the larger mass.
  const float m1 = separate.mPoints[0].mTangent1EffectiveMass, m2 = separate.mPoints[0].mTangent2EffectiveMass;
  // With equal masses the minimum and the mean would be the same number, and the loop below could
  // not tell the modes apart.
  ASSERT_NE(m1, m2);
  for (uint32_t mode : {1u, 2u}) {
    world->GetSettings().mContactPointMode = mode;
    const ContactConstraint c = MakeContact(*world, ground, box, m);
    const float want = mode == 1 ? std::min(m1, m2) : (m1 + m2) * 0.5f;
    EXPECT_FLOAT_EQ(c.mPoints[0].mTangent1EffectiveMass, want) << mode;
    EXPECT_FLOAT_EQ(c.mPoints[0].mTangent2EffectiveMass, want) << mode;
  }
}

TEST(ContactConstraint, OnlyDynamicBodiesCountInTheEffectiveMass) {
  // A body switched to kinematic keeps its inverse mass; the contact must
  // see it as immovable, as it sees the static ground.
  auto world = MakeWorld();
  const BodyID ground = AddGround(*world);
  const BodyID pusher = AddBox(*world, Vec3(0, 0.5f, 0), EMotionType::Dynamic, 0.5f, Quat::sIdentity(), 1.0f);
  const BodyID box = AddBox(*world, Vec3(0, 1.5f, 0), EMotionType::Dynamic, 0.5f, Quat::sIdentity(), 1.0f);
  BodyOf(*world, pusher).SetMotionType(EMotionType::Kinematic);
  // Both manifolds hold the same numbers, so a difference in the masses could only come from
  // counting the first body.
  const ContactManifold onPusher = MakeManifold(Vec3(0, 1, 0), BottomCorners(1.0f), -0.01f);
  const ContactManifold onGround = MakeManifold(Vec3(0, 1, 0), BottomCorners(1.0f), -0.01f);
  const ContactConstraint a = MakeContact(*world, pusher, box, onPusher);
  const ContactConstraint b = MakeContact(*world, ground, box, onGround);
  EXPECT_EQ(Bits(a.mPoints[0].mNormalEffectiveMass), Bits(b.mPoints[0].mNormalEffectiveMass));
  // The cube's inverse inertia is 6, and the corner is 0.5 off the centre along both x and z: 1 +
  // 6 * (0.25 + 0.25) = 4, whose inverse is 0.25.
  EXPECT_NEAR(a.mPoints[0].mNormalEffectiveMass, 0.25f, 1e-5f);  // a corner of a 1 kg cube
  EXPECT_EQ(Bits(a.mSpinEffectiveMass), Bits(b.mSpinEffectiveMass));
  EXPECT_EQ(Bits(a.mRollingEffectiveMass), Bits(b.mRollingEffectiveMass));
}

// A 1 kg unit box resting on the ground (body 1) with its corners at the
// given separation, moving at v.
struct BoxOnGround {
  // Members initialise in the order they are declared, so the world must stay ahead of the ground,
  // which is added to it.
  std::unique_ptr<PhysicsSystem> world = MakeWorld();
  BodyID ground = AddGround(*world);
  BodyID box;
  ContactConstraint c;

  BoxOnGround(float separation, const Vec3& v, uint8_t dofs = EAllowedDOFs::All, const Vec3& normal = Vec3(0, 1, 0)) {
    box = AddBox(*world, Vec3(0, 0.5f + separation, 0), EMotionType::Dynamic, 0.5f, Quat::sIdentity(), 1.0f, dofs);
    MotionOf(*world, box).SetLinearVelocity(v);
    // The constraint lives here and not in the world's contact list, so a test passes c to the
    // solver itself.
    c = MakeContact(*world, ground, box, MakeManifold(normal, BottomCorners(0), separation));
  }
  Vec3 Velocity() { return MotionOf(*world, box).GetLinearVelocity(); }
  // Returned by value, so a position saved before a solve stays the old one.
  Vec3 BodyPosition() { return BodyOf(*world, box).GetPosition(); }
};

TEST(ContactConstraint, NormalResponseBySeparationAndIteration) {
  struct Case {
    const char* what;
    float separation, approach;
    bool biased;
    float leaves;  // the normal velocity after one iteration
  };
  // A positive approach is downward. In the last row the bias asks for at most 0.001 * 17.48 =
  // 0.017 of separating speed; the box already leaves at 1, so the impulse stays 0.
  const Case cases[] = {
      // Speculative, even without bias: may close the gap this substep, no more.
      {"speculative", 0.01f, 5.0f, true, -2.4f},
      {"speculative relax", 0.01f, 5.0f, false, -2.4f},
      // Penetrating in a relax iteration: the approach stops, nothing more.
      {"relax", -0.01f, 1.0f, false, 0.0f},
      // Separating already: no impulse, never a pull.
      {"separating", -0.001f, -1.0f, false, 1.0f},
      {"separating biased", -0.001f, -1.0f, true, 1.0f},
  };
  for (const Case& k : cases) {
    BoxOnGround t(k.separation, Vec3(0, -k.approach, 0));
    t.world->SolveContact(t.c, kH, k.biased);
    EXPECT_NEAR(t.Velocity().y, k.leaves, 1e-4f) << k.what;
    for (uint32_t i = 0; i < 4; ++i) EXPECT_GE(t.c.mPoints[i].mNormalImpulse, 0.0f) << k.what;
  }
  // Penetrating and biased: pushed out, no faster than the push-out limit.
  BoxOnGround deep(-0.5f, Vec3::sZero());
  // A depth of 0.5 times the bias rate of about 17.5 would ask for more than 8, so it is the limit
  // of 4 that holds the speed down.
  deep.world->SolveContact(deep.c, kH, true);
  EXPECT_GT(deep.Velocity().y, 0.0f);
  EXPECT_LE(deep.Velocity().y, 4.0f + 1e-4f);
}

TEST(ContactConstraint, NoFrictionGivesNoTangentImpulse) {
  // A limit of 0 allows no friction at all, even for a candidate below the
  // size the limit test ignores.
  for (float speed : {2.0f, 1.0e-12f}) {
    // The z component loads the second tangent as well, so both impulses are put to the test.
    BoxOnGround t(-0.01f, Vec3(speed, -1.0f, speed * 0.5f));
    // Set after set-up, which fills the coefficients from the bodies' materials.
    t.c.mCoefficients.mStaticFriction = t.c.mCoefficients.mDynamicFriction = 0.0f;
    for (bool biased : {true, false, true}) {
      t.world->SolveContact(t.c, kH, biased);
      for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(t.c.mPoints[i].mTangent1Impulse, 0.0f) << speed;
        EXPECT_EQ(t.c.mPoints[i].mTangent2Impulse, 0.0f) << speed;
      }
    }
    EXPECT_EQ(Bits(t.Velocity().x), Bits(speed)) << speed;
  }
}

TEST(ContactConstraint, FrictionStaysInsideItsCone) {
  BoxOnGround t(-0.01f, Vec3(3.0f, -1.0f, 0.0f));
  for (int i = 0; i < 4; ++i) t.world->SolveContact(t.c, kH, i % 2 == 0);
  for (uint32_t i = 0; i < 4; ++i) {
    const ContactConstraintPoint& p = t.c.mPoints[i];
    // The limit applies to the length of the two tangent impulses together; limiting each alone
    // would allow up to sqrt(2) times as much on the diagonal.
    const float f = std::sqrt(p.mTangent1Impulse * p.mTangent1Impulse + p.mTangent2Impulse * p.mTangent2Impulse);
    EXPECT_LE(f, t.c.mCoefficients.mStaticFriction * p.mNormalImpulse * 1.0001f + 1e-9f);
    EXPECT_EQ(p.mAnchorValid, 1);
  }
  // Zero friction would also stay inside the cone, so this shows that it did act.
  EXPECT_LT(t.Velocity().x, 3.0f);
}

TEST(ContactConstraint, InertContactsChangeNoVelocity) {
  // Kinematic on static, and any sensor contact.
  auto world = MakeWorld();
  const BodyID ground = AddGround(*world);
  const BodyID kinematic = AddBox(*world, Vec3(0, 0.49f, 0), EMotionType::Kinematic);
  // Moving into the ground, so that a contact that counted this body would have to stop it.
  MotionOf(*world, kinematic).SetLinearVelocity(Vec3(0, -1, 0));
  ContactConstraint c = MakeContact(*world, ground, kinematic, MakeManifold(Vec3(0, 1, 0), BottomCorners(0), -0.01f));
  world->WarmStartContact(c);
  world->SolveContact(c, kH, true);
  world->SolveContactPosition(c, 0.2f);
  EXPECT_VEC3_BITS(MotionOf(*world, kinematic).GetLinearVelocity(), Vec3(0, -1, 0));
  EXPECT_EQ(c.mPoints[0].mNormalImpulse, 0.0f);

  BoxOnGround sensor(-0.01f, Vec3(0, -1, 0));
  // The flag is set on the constraint alone. The box is dynamic and deeper than the slop, so
  // without the flag both the velocity and the position call would move it.
  sensor.c.mSensor = 1;
  const Vec3 before = sensor.BodyPosition();
  sensor.world->SolveContact(sensor.c, kH, true);
  sensor.world->SolveContactPosition(sensor.c, 0.2f);
  EXPECT_VEC3_BITS(sensor.Velocity(), Vec3(0, -1, 0));
  EXPECT_VEC3_BITS(sensor.BodyPosition(), before);
}

TEST(ContactConstraint, SpinAndRollingStayWithinTheirLimits) {
  BoxOnGround t(-0.01f, Vec3(0, -1, 0));
  t.c.mCoefficients.mSpinFriction = 0.3f;
  t.c.mCoefficients.mRollingFriction = 0.2f;
  // The 20 about y, the contact normal, drives the spin impulse; the 5 about x, in the contact
  // plane, drives the rolling one.
  MotionOf(*t.world, t.box).SetAngularVelocity(Vec3(5, 20, 0));
  for (int i = 0; i < 6; ++i) {
    t.world->SolveContact(t.c, kH, i % 2 == 0);
    float sum = 0.0f;
    for (uint32_t p = 0; p < 4; ++p) sum += t.c.mPoints[p].mNormalImpulse;
    // The limit is the coefficient times the summed normal impulses times the smaller inner
    // radius, 0.5 for this box.
    EXPECT_LE(std::fabs(t.c.mSpinImpulse), 0.3f * sum * 0.5f * 1.0001f);
    EXPECT_LE(std::fabs(t.c.mRollingImpulse), 0.2f * sum * 0.5f * 1.0001f);
  }
  EXPECT_NE(t.c.mSpinImpulse, 0.0f);
  // Normal impulses summing to 0: neither is updated nor applied.
  BoxOnGround apart(0.2f, Vec3::sZero());
  apart.c.mCoefficients.mSpinFriction = apart.c.mCoefficients.mRollingFriction = 1.0f;
  // Non-zero starting values tell an impulse that is left alone from one clamped to a limit of 0.
  apart.c.mSpinImpulse = apart.c.mRollingImpulse = 0.125f;
  MotionOf(*apart.world, apart.box).SetAngularVelocity(Vec3(1, 2, 3));
  apart.world->SolveContact(apart.c, kH, true);
  EXPECT_EQ(apart.c.mSpinImpulse, 0.125f);
  EXPECT_EQ(apart.c.mRollingImpulse, 0.125f);
  EXPECT_VEC3_BITS(MotionOf(*apart.world, apart.box).GetAngularVelocity(), Vec3(1, 2, 3));
}

TEST(ContactConstraint, PositionIterationPushesOutByTheFactor) {
  struct Case {
    float depth, rises;
  };
  // The slop of 0.005 is taken off first: (0.105 - 0.005) * 0.2 = 0.02. For 1.5 the same sum gives
  // 0.299, which the limit of 0.2 on a correction cuts. The rise is that of the whole box, not one
  // such step for each corner.
  for (const Case& k : {Case{0.105f, 0.02f}, Case{1.5f, 0.2f}}) {
    BoxOnGround t(-k.depth, Vec3::sZero());
    const Vec3 before = t.BodyPosition();
    t.world->SolveContactPosition(t.c, 0.2f);
    EXPECT_NEAR(t.BodyPosition().y - before.y, k.rises, 1e-7f) << k.depth;
    EXPECT_NEAR(t.BodyPosition().x, before.x, 1e-7f);
    EXPECT_GT(t.c.mPoints[0].mPositionImpulse, 0.0f);
  }
  // Within the slop nothing moves.
  BoxOnGround shallow(-0.004f, Vec3::sZero());
  const Vec3 before = shallow.BodyPosition();
  shallow.world->SolveContactPosition(shallow.c, 0.2f);
  EXPECT_VEC3_BITS(shallow.BodyPosition(), before);
}

TEST(ContactConstraint, CorrectionsKeepToTheTranslationMask) {
  // 0x3B: no translation along z. A tilted normal would push along z.
  BoxOnGround t(-0.1f, Vec3::sZero(), 0x3B, Vec3(0, 0.6f, 0.8f));
  const float z = t.BodyPosition().z;
  t.world->SolveContactPosition(t.c, 0.2f);
  EXPECT_EQ(Bits(t.BodyPosition().z), Bits(z));
  // The box starts at 0.5 - 0.1 = 0.4, so it must still rise along y while z is locked.
  EXPECT_GT(t.BodyPosition().y, 0.4f);
  t.world->SolveContact(t.c, kH, true);
  // The velocity started at zero, so with z masked it must remain exactly +0.
  EXPECT_EQ(Bits(t.Velocity().z), 0u);
}

}  // namespace
}  // namespace physics_test
