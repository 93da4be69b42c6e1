// The fixed joint: welds two bodies by holding an anchor of each together
// (point part) and keeping the relative rotation they had at construction
// (rotation-euler part); and OrientationError, the rotation error of two
// bodies against a welded relative rotation, which the slider shares.
//
//   FixedConstraintSettings s;
//   s.mAutoDetectPoint = true;                   // anchor midway between the centres
//   Ref<Constraint> weld = new FixedConstraint(body1, body2, s);
//
// Saved state: the base block, then the point part's and the rotation
// part's impulses as 16 bytes each (38 bytes).
#pragma once

#include <string>

#include "physics/constraints/Constraint.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/constraints/RotationConstraintParts.h"

namespace Qorvik {

struct FixedConstraintSettings : ConstraintSettings {
  // The anchor is the midpoint of the two centres of mass at construction;
  // the two points are then not read.
  bool mAutoDetectPoint = false;
  Vec3 mPoint1;
  Vec3 mPoint2;
  // Each body's X and Y axis, filled by the flat interface; the joint does
  // not read them and always keeps the relative rotation found at
  // construction.
  Vec3 mAxisX1 = Vec3::sAxisX();
  Vec3 mAxisY1 = Vec3::sAxisY();
  Vec3 mAxisX2 = Vec3::sAxisX();
  Vec3 mAxisY2 = Vec3::sAxisY();
};

// d = q2·conjugate(q1·s), its vector part negated when d.w < 0, doubled:
// zero while the relative rotation is s; for small deviations about the
// world-space rotation vector that takes body 2 away from its welded
// orientation.
Vec3 OrientationError(const Quat& q1, const Quat& q2, const Quat& initialRelativeRotation);

class FixedConstraint : public TwoBodyConstraint {
 public:
  static constexpr uint32_t cStateSize = 38;

  FixedConstraint(Body& body1, Body& body2, const FixedConstraintSettings& settings);

  void SetupVelocityConstraint(float dt) override;
  void WarmStartVelocityConstraint(float ratio) override;
  bool SolveVelocityConstraint(float dt, bool useBias) override;
  bool SolvePositionConstraint(float dt, float baumgarte) override;
  void ResetWarmStart() override;
  void DrawConstraint(DebugRenderer* renderer) const override;
  void SaveState(StreamOut& stream) const override;
  void RestoreState(StreamIn& stream) override;
  Vec3 GetTotalLambdaPosition() const override { return mPointPart.GetTotalLambda(); }
  Vec3 GetTotalLambdaRotation() const override { return mRotationPart.GetTotalLambda(); }

  const Vec3& GetLocalPoint1() const { return mLocalPoint1; }
  const Vec3& GetLocalPoint2() const { return mLocalPoint2; }
  const Quat& GetInitialRelativeRotation() const { return mInitialRelativeRotation; }
  const PointConstraintPart& GetPointPart() const { return mPointPart; }
  const RotationEulerConstraintPart& GetRotationPart() const { return mRotationPart; }

 private:
  friend bool validate(const FixedConstraint&, std::string*);

  Vec3 mLocalPoint1;
  Vec3 mLocalPoint2;
  Quat mInitialRelativeRotation;
  PointConstraintPart mPointPart;
  RotationEulerConstraintPart mRotationPart;
};

// Invariants for the tests and fuzz targets: the parts' own and the
// anchors' fourth lanes 0.
bool validate(const FixedConstraint& joint, std::string* why = nullptr);

}  // namespace Qorvik
