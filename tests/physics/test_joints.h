// Two small joints of the tests' own, built the way every real joint is
// built, for exercising the constraint base, the parts and the joint driver
// before (and beside) the real joints: a point joint that holds two anchor
// points together with a PointConstraintPart (softened by the joint
// frequency and damping the world writes), and a spring joint that keeps two
// anchors at a rest length with an AxisConstraintPart softened by a joint
// spring (frequency, damping, stiffness). Their saved state is the base
// block followed by the part's impulse.
#pragma once

#include <cfloat>

#include "physics/body/Body.h"
#include "physics/constraints/Constraint.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"

namespace physics_test {

using namespace Qorvik;

struct TestPointJointSettings : ConstraintSettings {
  Vec3 mPoint1;
  Vec3 mPoint2;
};

class TestPointJoint : public TwoBodyConstraint {
 public:
  TestPointJoint(Body& body1, Body& body2, const TestPointJointSettings& s)
      : TwoBodyConstraint(body1, body2, s, EConstraintSubType::Point),
        mLocal1(PointToLocal(body1, s.mSpace, s.mPoint1)),
        mLocal2(PointToLocal(body2, s.mSpace, s.mPoint2)) {}

  void SetupVelocityConstraint(float) override {
    if (IsDetached()) return;
    mPart.CalculateConstraintProperties(mBody1, Arm1(), mBody2, Arm2());
  }
  void WarmStartVelocityConstraint(float ratio) override {
    if (IsDetached()) return;
    mPart.WarmStart(mBody1, mBody2, ratio);
  }
  bool SolveVelocityConstraint(float dt, bool useBias) override {
    if (IsDetached()) return false;
    if (GetRefreshEveryIteration())
      mPart.CalculateConstraintProperties(mBody1, Arm1(), mBody2, Arm2());
    else
      mPart.SetArms(Arm1(), Arm2());
    const bool applied =
        mPart.SolveVelocityConstraint(mBody1, mBody2, Error(), SoftParamsFromFrequency(mFrequency, mDamping, dt), useBias);
    UpdateBreaking(mPart.GetTotalLambda().Length(), dt);
    return applied;
  }
  bool SolvePositionConstraint(float, float baumgarte) override {
    if (IsDetached()) return false;
    mPart.CalculateConstraintProperties(mBody1, Arm1(), mBody2, Arm2());
    return mPart.SolvePositionConstraint(mBody1, mBody2, Error(), baumgarte);
  }
  void ResetWarmStart() override { mPart.Reset(); }
  void DrawConstraint(DebugRenderer* renderer) const override {
    if (renderer == nullptr || IsDetached()) return;
    renderer->DrawLine(mBody1->GetPosition() + Arm1(), mBody2->GetPosition() + Arm2(), Color::sWhite());
  }
  void SaveState(StreamOut& stream) const override {
    Constraint::SaveState(stream);
    mPart.SaveState(stream);
  }
  void RestoreState(StreamIn& stream) override {
    Constraint::RestoreState(stream);
    mPart.RestoreState(stream);
  }
  Vec3 GetTotalLambdaPosition() const override { return mPart.GetTotalLambda(); }

  const PointConstraintPart& GetPart() const { return mPart; }

 private:
  Vec3 Arm1() const { return mBody1->GetRotation() * mLocal1; }
  Vec3 Arm2() const { return mBody2->GetRotation() * mLocal2; }
  Vec3 Error() const { return (mBody2->GetPosition() + Arm2()) - (mBody1->GetPosition() + Arm1()); }

  Vec3 mLocal1;
  Vec3 mLocal2;
  PointConstraintPart mPart;
};

struct TestSpringJointSettings : ConstraintSettings {
  Vec3 mPoint1;
  Vec3 mPoint2;
  float mRestLength = 1.0f;
  float mFrequency = 0.0f;  // Hz, with mDamping as ratio
  float mDamping = 0.0f;
  float mStiffness = 0.0f;  // wins over the frequency when positive, mDamping then a coefficient
};

class TestSpringJoint : public TwoBodyConstraint {
 public:
  TestSpringJoint(Body& body1, Body& body2, const TestSpringJointSettings& s)
      : TwoBodyConstraint(body1, body2, s, EConstraintSubType::Distance),
        mLocal1(PointToLocal(body1, s.mSpace, s.mPoint1)),
        mLocal2(PointToLocal(body2, s.mSpace, s.mPoint2)),
        mRestLength(s.mRestLength),
        mSpringFrequency(s.mFrequency),
        mSpringDamping(s.mDamping),
        mStiffness(s.mStiffness) {}

  void SetupVelocityConstraint(float dt) override {
    if (IsDetached()) return;
    const Vec3 arm1 = mBody1->GetRotation() * mLocal1, arm2 = mBody2->GetRotation() * mLocal2;
    const Vec3 delta = (mBody2->GetPosition() + arm2) - (mBody1->GetPosition() + arm1);
    const float length = delta.Length();
    const Vec3 axis = length > 1e-6f ? delta / length : Vec3::sAxisY();
    mPart.CalculateConstraintPropertiesWithSpring(mBody1, arm1, mBody2, arm2, axis, mSpringFrequency, mSpringDamping,
                                                  mStiffness, dt, length - mRestLength);
  }
  void WarmStartVelocityConstraint(float ratio) override {
    if (IsDetached()) return;
    mPart.WarmStart(mBody1, mBody2, ratio);
  }
  bool SolveVelocityConstraint(float dt, bool useBias) override {
    if (IsDetached()) return false;
    const bool applied = mPart.SolveVelocityConstraint(mBody1, mBody2, -FLT_MAX, FLT_MAX, useBias);
    UpdateBreaking(std::fabs(mPart.GetTotalLambda()), dt);
    return applied;
  }
  void ResetWarmStart() override { mPart.Reset(); }
  void SaveState(StreamOut& stream) const override {
    Constraint::SaveState(stream);
    mPart.SaveState(stream);
  }
  void RestoreState(StreamIn& stream) override {
    Constraint::RestoreState(stream);
    mPart.RestoreState(stream);
  }
  Vec3 GetTotalLambdaPosition() const override { return mPart.GetAxis() * mPart.GetTotalLambda(); }

  const AxisConstraintPart& GetPart() const { return mPart; }

 private:
  Vec3 mLocal1;
  Vec3 mLocal2;
  float mRestLength;
  float mSpringFrequency;
  float mSpringDamping;
  float mStiffness;
  AxisConstraintPart mPart;
};

}  // namespace physics_test
