// The pulley joint: a rope from a point on body 1 over fixed world point 1
// and fixed world point 2 to a point on body 2. Its length, the first
// stretch plus ratio times the second, L = |p1 − f1| + ratio·|p2 − f2|, is
// held between a minimum and a maximum; inside the range the rope is slack
// and the joint does nothing.
//
//   PulleyConstraintSettings s;
//   s.mPoint1 = load1->GetPosition();      s.mFixedPoint1 = Vec3(-1, 5, 0);
//   s.mPoint2 = load2->GetPosition();      s.mFixedPoint2 = Vec3(1, 5, 0);
//   Ref<Constraint> rope = new PulleyConstraint(*load1, *load2, s);   // maximum: the length now
//
// As it is meant to be: its position pass repeats the set-up's correction
// in every iteration (the length error and axes are not measured again), and
// a negative ratio reverses which impulse lengthens the second stretch.
// Kinematic bodies drive the others. An attachment on top of its fixed point
// pulls along (0, 1, 0).
//
// Saved state: the base block and the accumulated impulse (10 bytes).
#pragma once

#include <string>

#include "physics/constraints/Constraint.h"
#include "physics/constraints/ConstraintParts.h"

namespace Qorvik {

// The header's space applies to the two body points; the fixed points are
// always world points.
struct PulleyConstraintSettings : ConstraintSettings {
  Vec3 mPoint1;
  Vec3 mPoint2;
  Vec3 mFixedPoint1;
  Vec3 mFixedPoint2;
  float mRatio = 1.0f;
  float mMinLength = 0.0f;
  float mMaxLength = -1.0f;  // negative: the length at construction
};

class PulleyConstraint : public TwoBodyConstraint {
 public:
  static constexpr uint32_t cStateSize = 10;

  PulleyConstraint(Body& body1, Body& body2, const PulleyConstraintSettings& settings);

  // The rope length from the bodies' poses as they are now.
  float ComputeCurrentLength() const;

  void SetupVelocityConstraint(float dt) override;
  void WarmStartVelocityConstraint(float ratio) override;
  bool SolveVelocityConstraint(float dt, bool useBias) override;
  bool SolvePositionConstraint(float dt, float baumgarte) override;
  void ResetWarmStart() override;
  void DrawConstraint(DebugRenderer* renderer) const override;
  void SaveState(StreamOut& stream) const override;
  void RestoreState(StreamIn& stream) override;

  const Vec3& GetLocalPoint1() const { return mLocalPoint1; }
  const Vec3& GetLocalPoint2() const { return mLocalPoint2; }
  float GetRatio() const { return mRatio; }
  float GetMinLength() const { return mMinLength; }
  float GetMaxLength() const { return mMaxLength; }
  float GetCurrentLength() const { return mCurrentLength; }
  float GetLengthError() const { return mLengthError; }
  float GetMinImpulse() const { return mMinImpulse; }
  float GetMaxImpulse() const { return mMaxImpulse; }
  const Vec3& GetDirection1() const { return mDirection1; }
  const Vec3& GetDirection2() const { return mDirection2; }
  const IndependentAxisConstraintPart& GetPart() const { return mPart; }

 private:
  friend bool validate(const PulleyConstraint&, std::string*);

  Vec3 mLocalPoint1;
  Vec3 mLocalPoint2;
  Vec3 mFixedPoint1;
  Vec3 mFixedPoint2;
  float mRatio;
  float mMinLength;
  float mMaxLength;
  Vec3 mWorldArm1;
  Vec3 mWorldArm2;
  Vec3 mDirection1 = Vec3::sAxisY();
  Vec3 mDirection2 = Vec3::sAxisY();
  float mCurrentLength = 0.0f;
  float mLengthError = 0.0f;
  float mMinImpulse = 0.0f;
  float mMaxImpulse = 0.0f;
  IndependentAxisConstraintPart mPart;
};

// Invariants for the tests and fuzz targets: fourth lanes 0, directions
// unit, effective mass finite and not negative, the part cleared while the
// set-up found the rope inside its range.
bool validate(const PulleyConstraint& joint, std::string* why = nullptr);

}  // namespace Qorvik
