// The rigid limits of the cone, swing-twist and six-DOF joints act in the
// substep that would carry the joint past them: a body thrown into its limit
// from inside the range stops on it instead of going a substep's travel past
// it before the next set-up finds it crossed. One table, each row a throw
// with the largest overshoot seen after any tick against the substep's
// travel of the throw.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "physics/constraints/ConeConstraint.h"
#include "physics/constraints/SixDOFConstraint.h"
#include "physics/constraints/SwingTwistConstraint.h"
#include "physics/core/Trig.h"
#include "tests/physics/constraints/joint_test_support.h"

using namespace Qorvik;
using physics_test::JointWorld;
using S6 = SixDOFConstraintSettings;

namespace {

constexpr float kSubstep = 1.0f / 240.0f;
// rad/s or m/s: 0.0458 a substep, so no limit is met at the end of a tick.
constexpr float kSpeed = 11.0f;

Quat AboutAxis(const Vec3& axis, float radians) {
  float s, c;
  SinCos(radians * 0.5f, s, c);
  return Quat(axis.x * s, axis.y * s, axis.z * s, c);
}

// How far the joint is beyond its limit now (0 inside).
using Overshoot = std::function<float()>;

// A scene: the static base and the thrown body in `world`, joined; returns
// its overshoot.
using Scene = std::function<Overshoot(JointWorld& world)>;

// A cone of half angle 0.5 at the origin and a 1 kg box whose centre is
// `lever` along X from it (the anchor), turned `start` about Z and thrown
// about Z.
Overshoot ConeThrow(JointWorld& world, float lever, float start) {
  Body* base = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* rod = world.Make(EMotionType::Dynamic, Vec3(lever, 0, 0));
  ConeConstraintSettings s;
  s.mTwistAxis1 = s.mTwistAxis2 = Vec3(1, 0, 0);
  s.mHalfConeAngle = 0.5f;
  ConeConstraint* cone = world.Add(new ConeConstraint(*base, *rod, s));
  rod->SetRotation(AboutAxis(Vec3(0, 0, 1), start));
  rod->SetPosition(Vec3(std::cos(start), std::sin(start), 0) * lever);
  rod->GetMotionProperties()->SetAngularVelocity(Vec3(0, 0, kSpeed));
  rod->GetMotionProperties()->SetLinearVelocity(Vec3(-std::sin(start), std::cos(start), 0) * (kSpeed * lever));
  return [cone] { return std::fmax(0.0f, cone->ComputeConeAngle() - 0.5f); };
}

// A 1 kg unit box turned about its own centre, where it is joined to the
// base: twist within ±twist, swing Y within ±0.5 and swing Z within ±0.8
// (pyramid or cone), turned `start` about `startAxis` and thrown about
// `axis`. The overshoot is the largest of the twist's and the swing's.
Overshoot SwingTwistThrow(JointWorld& world, uint8_t swingMode, const Vec3& axis, float twist = 0.3f,
                          const Vec3& startAxis = Vec3(0, 0, 1), float start = 0.0f) {
  Body* base = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* limb = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0));
  SwingTwistConstraintSettings s;
  s.mSwingType = swingMode;
  s.mTwistMinAngle = -twist;
  s.mTwistMaxAngle = twist;
  s.mPlaneHalfConeAngle = 0.5f;
  s.mNormalHalfConeAngle = 0.8f;
  world.Add(new SwingTwistConstraint(*base, *limb, s));
  limb->SetRotation(AboutAxis(startAxis, start));
  limb->GetMotionProperties()->SetAngularVelocity(axis.Normalized() * kSpeed);
  return [limb, swingMode, twist] {
    // Measured as the joint measures it, on a part of its own.
    SwingTwistConstraintPart probe;
    probe.SetLimits(-twist, twist, -0.5f, 0.5f, -0.8f, 0.8f);
    probe.SetSwingMode(swingMode);
    probe.CalculateConstraintProperties(nullptr, nullptr, limb->GetRotation(), Quat::sIdentity(), SoftParams());
    const float swing = std::hypot(probe.GetSwingYError(), probe.GetSwingZError());
    return std::fmax(std::fabs(probe.GetTwistError()), swing);
  };
}

// A 1 kg unit box joined at its centre to the base at the origin, every
// axis fixed but `limited`, which has the range [-0.4, 0.4], thrown along or
// about it.
Overshoot SixDOFThrow(JointWorld& world, int limited) {
  Body* base = world.Make(EMotionType::Static, Vec3(0, 0, 0));
  Body* box = world.Make(EMotionType::Dynamic, Vec3(0, 0, 0));
  S6 s;
  for (int axis = 0; axis < S6::cNumAxes; ++axis) s.mAxisModes[axis] = S6::cFixed;
  s.mAxisModes[limited] = S6::cLimited;
  s.mLimitMin[limited] = -0.4f;
  s.mLimitMax[limited] = 0.4f;
  world.Add(new SixDOFConstraint(*base, *box, s));
  const Vec3 along = limited == S6::cTranslationX ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
  if (limited < S6::cRotationX)
    box->GetMotionProperties()->SetLinearVelocity(along * kSpeed);
  else
    box->GetMotionProperties()->SetAngularVelocity(along * kSpeed);
  return [box, limited] {
    // The rotation value is twice the rotation's vector part.
    const Quat q = box->GetRotation();
    const float value = limited < S6::cRotationX ? box->GetPosition().x : 2.0f * (q.w < 0.0f ? -q.y : q.y);
    return std::fmax(0.0f, std::fabs(value) - 0.4f);
  };
}

}  // namespace

TEST(ArmedLimits, AThrowStopsOnTheLimitNotASubstepPastIt) {
  const uint8_t pyramid = SwingTwistConstraintPart::cSwingPyramid, cone = 0;
  // A substep's turn or travel past the limit before; the bound after.
  const float near = 1e-3f;
  const struct {
    const char* name;
    Scene scene;
    float bound;
  } rows[] = {
      {"cone, thrown straight out", [](JointWorld& w) { return ConeThrow(w, 0.0f, 0.0f); }, near},
      // The axis that closes the cone turns over as the body swings through
      // the middle: the armed limit must follow it.
      {"cone, thrown through its middle", [](JointWorld& w) { return ConeThrow(w, 0.0f, -0.45f); }, near},
      // A 1 m rod: one velocity iteration cannot hold the anchor and the cone
      // at once, so the anchor drifts while the limit stops the turn, and the
      // position pass that takes the drift back turns the rod a little on.
      {"cone, a rod thrown straight out", [](JointWorld& w) { return ConeThrow(w, 1.0f, 0.0f); }, 0.02f},
      {"swing-twist, twist", [=](JointWorld& w) { return SwingTwistThrow(w, pyramid, Vec3(1, 0, 0)); }, near},
      {"swing-twist, pyramid swing", [=](JointWorld& w) { return SwingTwistThrow(w, pyramid, Vec3(0, 1, 0)); }, near},
      // The cone's swings slide along its rim, which twists the limb: the
      // twist is left free there, as it is not what these rows are about.
      // Met aslant, the rim curves away from the gap measured along its
      // normal, and swings about both axes at once read a little off their
      // rates: what is left is a few hundredths of a substep's turn.
      {"swing-twist, cone swing out of the middle",
       [=](JointWorld& w) { return SwingTwistThrow(w, cone, Vec3(0, 1, 2), 3.0f); }, 0.003f},
      {"swing-twist, cone swing through the middle",
       [=](JointWorld& w) { return SwingTwistThrow(w, cone, Vec3(0, 0, 1), 3.0f, Vec3(0, 0, 1), -0.7f); }, near},
      {"six-DOF, translation", [](JointWorld& w) { return SixDOFThrow(w, S6::cTranslationX); }, near},
      {"six-DOF, rotation", [](JointWorld& w) { return SixDOFThrow(w, S6::cRotationY); }, near},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    JointWorld world;
    world.settings.mGravity = Vec3::sZero();
    const Overshoot overshoot = row.scene(world);
    ASSERT_EQ(overshoot(), 0.0f) << "starts inside";
    float worst = 0.0f;
    for (int tick = 0; tick < 60; ++tick) {
      world.Step();
      worst = std::fmax(worst, overshoot());
    }
    std::printf("%-45s worst overshoot %.5f (a substep's travel %.3f)\n", row.name, worst, kSpeed * kSubstep);
    EXPECT_LE(worst, row.bound);
  }
}
