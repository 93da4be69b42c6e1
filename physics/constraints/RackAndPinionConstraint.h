// The rack-and-pinion joint: couples the spin of body 1 (the pinion) about
// its hinge axis to the travel of body 2 (the rack) along its slider axis,
// (hinge axis 1)·w1 − ratio·(slider axis 2)·v2 = 0, ratio being radians of
// pinion turn per unit of rack travel. One scalar impulse through a generic
// Jacobian row, on velocities alone.
//
//   RackAndPinionConstraintSettings s;
//   s.mHingeAxis1 = Vec3(0, 0, 1);
//   s.mSliderAxis2 = Vec3(1, 0, 0);
//   s.mRatio = 0.5f;
//   Ref<Constraint> drive = new RackAndPinionConstraint(pinion, rack, s);
//
// As it is meant to be: it keeps the bodies on no axis, so drift that builds
// up from solver error is never pulled back (its position pass does
// nothing). Kinematic bodies drive the others.
//
// Saved state: the base block and the accumulated impulse (10 bytes).
#pragma once

#include <string>

#include "physics/constraints/Constraint.h"
#include "physics/constraints/ConstraintParts.h"

namespace Qorvik {

struct RackAndPinionConstraintSettings : ConstraintSettings {
  Vec3 mHingeAxis1 = Vec3::sAxisX();
  Vec3 mSliderAxis2 = Vec3::sAxisX();
  float mRatio = 1.0f;
};

class RackAndPinionConstraint : public TwoBodyConstraint {
 public:
  static constexpr uint32_t cStateSize = 10;

  RackAndPinionConstraint(Body& body1, Body& body2, const RackAndPinionConstraintSettings& settings);

  void SetupVelocityConstraint(float dt) override;
  void WarmStartVelocityConstraint(float ratio) override;
  bool SolveVelocityConstraint(float dt, bool useBias) override;
  bool SolvePositionConstraint(float dt, float baumgarte) override;
  void ResetWarmStart() override;
  void DrawConstraint(DebugRenderer* renderer) const override;
  void SaveState(StreamOut& stream) const override;
  void RestoreState(StreamIn& stream) override;

  const Vec3& GetLocalHingeAxis1() const { return mLocalHingeAxis1; }
  const Vec3& GetLocalSliderAxis2() const { return mLocalSliderAxis2; }
  float GetRatio() const { return mRatio; }
  const Vec3& GetWorldHingeAxis1() const { return mWorldHingeAxis1; }
  const Vec3& GetWorldSliderAxis2() const { return mWorldSliderAxis2; }
  const GenericJacobianPart& GetPart() const { return mPart; }

 private:
  friend bool validate(const RackAndPinionConstraint&, std::string*);

  Vec3 mLocalHingeAxis1;
  Vec3 mLocalSliderAxis2;
  float mRatio;
  Vec3 mWorldHingeAxis1;
  Vec3 mWorldSliderAxis2;
  GenericJacobianPart mPart;
};

// Invariants for the tests and fuzz targets: fourth lanes 0, local axes
// unit, effective mass finite and not negative.
bool validate(const RackAndPinionConstraint& joint, std::string* why = nullptr);

}  // namespace Qorvik
