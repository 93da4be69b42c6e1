// The gear joint: couples the spins of two bodies about their hinge axes,
// (axis 1)·w1 + ratio·(axis 2)·w2 = 0, so body 1 turns at −ratio times body
// 2's rate. One scalar impulse, no bounds, on velocities alone.
//
//   GearConstraintSettings s;
//   s.mHingeAxis1 = s.mHingeAxis2 = Vec3(0, 0, 1);
//   s.mRatio = 2.0f;                       // body 1 at twice body 2's rate, opposite
//   Ref<Constraint> gears = new GearConstraint(wheel1, wheel2, s);
//
// As it is meant to be: it holds no axis and no angle, so an angle offset
// that builds up from solver error is never pulled back (its position pass
// does nothing); a ratio of 0 holds body 1's spin at 0 and leaves body 2
// free. Kinematic bodies drive the others: their spin counts, their inertia
// does not.
//
// Saved state: the base block and the accumulated impulse (10 bytes).
#pragma once

#include <string>

#include "physics/constraints/Constraint.h"

namespace Qorvik {

struct GearConstraintSettings : ConstraintSettings {
  Vec3 mHingeAxis1 = Vec3::sAxisX();
  Vec3 mHingeAxis2 = Vec3::sAxisX();
  float mRatio = 1.0f;
};

class GearConstraint : public TwoBodyConstraint {
 public:
  static constexpr uint32_t cStateSize = 10;

  GearConstraint(Body& body1, Body& body2, const GearConstraintSettings& settings);

  void SetupVelocityConstraint(float dt) override;
  void WarmStartVelocityConstraint(float ratio) override;
  bool SolveVelocityConstraint(float dt, bool useBias) override;
  bool SolvePositionConstraint(float dt, float baumgarte) override;
  void ResetWarmStart() override;
  void DrawConstraint(DebugRenderer* renderer) const override;
  void SaveState(StreamOut& stream) const override;
  void RestoreState(StreamIn& stream) override;

  const Vec3& GetLocalHingeAxis1() const { return mLocalHingeAxis1; }
  const Vec3& GetLocalHingeAxis2() const { return mLocalHingeAxis2; }
  float GetRatio() const { return mRatio; }
  const Vec3& GetWorldHingeAxis1() const { return mWorldHingeAxis1; }
  const Vec3& GetWorldHingeAxis2() const { return mWorldHingeAxis2; }
  float GetEffectiveMass() const { return mPart.mEffectiveMass; }
  float GetTotalLambda() const { return mPart.mTotalLambda; }

 private:
  friend bool validate(const GearConstraint&, std::string*);

  // The coupling row: both bodies receive +λ, the signs being in the
  // Jacobians.
  struct GearPart {
    Vec3 mJacobian1 = Vec3::sAxisX();
    Vec3 mJacobian2 = Vec3::sAxisX();
    Vec3 mInvI1Jacobian1;
    Vec3 mInvI2Jacobian2;
    float mEffectiveMass = 0.0f;
    float mTotalLambda = 0.0f;

    void ApplyLambda(Body* body1, Body* body2, float impulse) const;
  };

  Vec3 mLocalHingeAxis1;
  Vec3 mLocalHingeAxis2;
  float mRatio;
  Vec3 mWorldHingeAxis1;
  Vec3 mWorldHingeAxis2;
  GearPart mPart;
};

// Invariants for the tests and fuzz targets: fourth lanes 0, local axes
// unit, effective mass finite and not negative.
bool validate(const GearConstraint& joint, std::string* why = nullptr);

}  // namespace Qorvik
