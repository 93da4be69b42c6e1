// The distance joint: keeps the distance of an anchor on each body within
// [minimum, maximum] along the line through the anchors, pushing apart at the
// minimum and pulling together at the maximum, free in between; a rod when
// both are equal, a rope from 0. The ends may be made springy with the
// joint's own spring (frequency or stiffness); the world's joint softness is
// not used, and a springy joint is never corrected in the position solve. A
// rigid end acts already in the substep that would carry the distance past
// it, as a speculative contact does. With the refresh flag set (the world's
// default) every velocity iteration acts along the line through the anchors
// as it is then, as the point joints refresh their arms.
//
//   DistanceConstraintSettings s;
//   s.mPoint1 = anchorOnCeiling;  s.mPoint2 = anchorOnLamp;
//   s.mMinDistance = 0.0f;  s.mMaxDistance = 3.0f;   // a rope of 3
//   Ref<Constraint> rope = new DistanceConstraint(ceiling, lamp, s);
//
// Saved state: the base block, then the part's impulse (10 bytes).
#pragma once

#include <string>

#include "physics/constraints/Constraint.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/constraints/JointDrives.h"

namespace Qorvik {

struct DistanceConstraintSettings : ConstraintSettings {
  Vec3 mPoint1;
  Vec3 mPoint2;
  // A negative distance means the anchors' distance at construction.
  float mMinDistance = -1.0f;
  float mMaxDistance = -1.0f;
  SpringSettings mSpring;  // of both ends; none: rigid
};

class DistanceConstraint : public TwoBodyConstraint {
 public:
  static constexpr uint32_t cStateSize = 10;

  DistanceConstraint(Body& body1, Body& body2, const DistanceConstraintSettings& settings);

  void SetupVelocityConstraint(float dt) override;
  void WarmStartVelocityConstraint(float ratio) override;
  bool SolveVelocityConstraint(float dt, bool useBias) override;
  bool SolvePositionConstraint(float dt, float baumgarte) override;
  void ResetWarmStart() override;
  void DrawConstraint(DebugRenderer* renderer) const override;
  void SaveState(StreamOut& stream) const override;
  void RestoreState(StreamIn& stream) override;
  // The impulse times the world axis of the last set-up.
  Vec3 GetTotalLambdaPosition() const override { return mWorldAxis * mAxisPart.GetTotalLambda(); }

  const Vec3& GetLocalPoint1() const { return mLocalPoint1; }
  const Vec3& GetLocalPoint2() const { return mLocalPoint2; }
  float GetMinDistance() const { return mMinDistance; }
  float GetMaxDistance() const { return mMaxDistance; }
  const SpringSettings& GetSpring() const { return mSpring; }
  const Vec3& GetWorldAxis() const { return mWorldAxis; }
  float GetCurrentDistance() const { return mCurrentDistance; }
  float GetMinImpulse() const { return mMinImpulse; }
  float GetMaxImpulse() const { return mMaxImpulse; }
  // The rigid end armed ahead of its bound at the last set-up, if any.
  ELimitSide GetSpeculativeSide() const { return mSpeculativeSide; }
  const AxisConstraintPart& GetAxisPart() const { return mAxisPart; }

 private:
  friend bool validate(const DistanceConstraint&, std::string*);

  // Anchor 2 minus anchor 1 from the current poses, with the two arms.
  Vec3 AnchorDelta(Vec3& arm1, Vec3& arm2) const;
  // The ends as the speculative limit reads them; a minimum of 0 is none.
  LimitRange Range() const;

  Vec3 mLocalPoint1;
  Vec3 mLocalPoint2;
  float mMinDistance;
  float mMaxDistance;
  SpringSettings mSpring;
  Vec3 mWorldAxis = Vec3::sAxisY();
  float mCurrentDistance = 0.0f;
  float mMinImpulse = 0.0f;
  float mMaxImpulse = 0.0f;
  ELimitSide mSpeculativeSide = ELimitSide::None;
  AxisConstraintPart mAxisPart;
};

// Invariants for the tests and fuzz targets: the part's own, fourth lanes 0,
// a unit world axis, and a part cleared (effective mass and impulse 0) after
// a set-up inside the range unless a rigid end is armed ahead of its bound
// (never a springy one, never while beyond a bound).
bool validate(const DistanceConstraint& joint, std::string* why = nullptr);

}  // namespace Qorvik
