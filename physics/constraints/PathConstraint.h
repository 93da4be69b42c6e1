// The path joint: keeps body 2's centre of mass on a path spline fixed to
// body 1. Body 2 slides along the path, is held on it across both other
// directions, stops at the ends of an open path, can be driven along it by
// a motor, is braked along it by friction, and with rotation mode 5 keeps
// the orientation relative to body 1 it had at construction.
//
//   Ref<PathSpline> rail = new PathSpline;   ... AddPoint ...
//   PathConstraintSettings s;
//   s.mPath = rail;                           // placed in body 1's space
//   s.mPositionMotor.mMode = MotorSettings::cVelocity;
//   s.mPositionMotor.mTargetVelocity = 1.0f;
//   Ref<Constraint> cart = new PathConstraint(ground, car, s);
//
// As it is meant to be:
// - it never breaks: the break threshold is kept but not tested, the last
//   impulse never written, and its position pass does nothing;
// - the position motor's error is measured in path-fraction units, not in
//   length, and its spring is always 20 Hz critically damped (the spring
//   fields of the motor record are not read); only mode 2 is a position
//   motor, every other mode but 0 drives the velocity;
// - only rotation mode 5 keeps the orientation; every other value leaves
//   body 2 free to turn;
// - a null path makes the joint inert, and its saved state still has all 46
//   bytes (a shorter block would shift every later joint's state).
//
// Saved state: the base block, the path fraction, the normal and binormal
// impulses, the rotation impulse as 16 bytes (its fourth lane written and
// restored as 0), then the motor, friction and end impulses.
#pragma once

#include <cstdint>
#include <string>

#include "physics/constraints/Constraint.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/constraints/JointDrives.h"
#include "physics/constraints/PathSpline.h"
#include "physics/constraints/RotationConstraintParts.h"

namespace Qorvik {

// The header's space is not read: the path is always placed in body 1's
// space.
struct PathConstraintSettings : ConstraintSettings {
  static constexpr uint8_t cKeepOrientation = 5;

  Ref<PathSpline> mPath;
  Vec3 mPathPosition;                        // path space origin in body 1's space
  Quat mPathRotation;                        // path space to body 1's space
  float mPathFraction = 0.0f;                // replaced by the first set-up
  float mMaxFrictionForce = 0.0f;            // 0 or less: no friction
  uint8_t mRotationMode = 0;                 // cKeepOrientation, or free
  MotorSettings mPositionMotor;
};

class PathConstraint : public TwoBodyConstraint {
 public:
  static constexpr uint32_t cStateSize = 46;
  // Evaluations of the path per set-up: 65 coarse samples and 24 probes.
  static constexpr unsigned int cClosestPointSamples = 64;

  PathConstraint(Body& body1, Body& body2, const PathConstraintSettings& settings);

  void SetupVelocityConstraint(float dt) override;
  void WarmStartVelocityConstraint(float ratio) override;
  bool SolveVelocityConstraint(float dt, bool useBias) override;
  bool SolvePositionConstraint(float dt, float baumgarte) override;
  void ResetWarmStart() override;
  void DrawConstraint(DebugRenderer* renderer) const override;
  void SaveState(StreamOut& stream) const override;
  void RestoreState(StreamIn& stream) override;

  const PathSpline* GetPath() const { return mPath.GetPtr(); }
  float GetPathFraction() const { return mPathFraction; }
  uint8_t GetRotationMode() const { return mRotationMode; }
  float GetMaxFrictionForce() const { return mMaxFrictionForce; }
  const Quat& GetInitialOrientation() const { return mInitialOrientation; }
  const Vec3& GetPathPoint() const { return mPathPoint; }
  const Vec3& GetTangent() const { return mTangent; }
  const Vec3& GetNormal() const { return mNormal; }
  const Vec3& GetBinormal() const { return mBinormal; }
  // −1 at the start of an open path, +1 at its end, 0 otherwise.
  int32_t GetEndState() const { return mEndState; }
  const JointDrives& GetDrives() const { return mDrives; }
  const AxisConstraintPart& GetNormalPart() const { return mNormalPart; }
  const AxisConstraintPart& GetBinormalPart() const { return mBinormalPart; }
  const AxisConstraintPart& GetMotorPart() const { return mMotorPart; }
  const AxisConstraintPart& GetFrictionPart() const { return mFrictionPart; }
  const AxisConstraintPart& GetEndPart() const { return mEndPart; }
  const RotationEulerConstraintPart& GetRotationPart() const { return mRotationPart; }

 private:
  friend bool validate(const PathConstraint&, std::string*);

  // Path space to world: the rotation R and the origin O from body 1's pose.
  void PathToWorld(Quat& rotation, Vec3& origin) const;

  Ref<PathSpline> mPath;
  Vec3 mPathPosition;
  Quat mPathRotation;
  Vec3 mLocalPoint2;  // always the centre of mass
  float mPathFraction;
  float mMaxFrictionForce;
  uint8_t mRotationMode;

 public:
  // Live: the owner may rewrite it between steps; every set-up reads it.
  MotorSettings mPositionMotor;

 private:
  Quat mInitialOrientation;
  Vec3 mArm1;
  Vec3 mArm2;
  Vec3 mTangent = Vec3::sAxisX();
  Vec3 mNormal = Vec3::sAxisY();
  Vec3 mBinormal = Vec3::sAxisZ();
  Vec3 mPathPoint;
  JointDrives mDrives;  // motor bounds, friction bound, position-mode flag
  AxisConstraintPart mNormalPart;
  AxisConstraintPart mBinormalPart;
  AxisConstraintPart mMotorPart;
  AxisConstraintPart mFrictionPart;
  AxisConstraintPart mEndPart;
  int32_t mEndState = 0;
  RotationEulerConstraintPart mRotationPart;
};

// Invariants for the tests and fuzz targets: the parts' and the path's own;
// fourth lanes 0; the end part set up only at an end of an open path, the
// friction part only with a friction force, the rotation part only in
// rotation mode 5.
bool validate(const PathConstraint& joint, std::string* why = nullptr);

}  // namespace Qorvik
