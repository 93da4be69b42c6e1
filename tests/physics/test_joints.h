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
#include <cmath>

#include "physics/body/Body.h"
#include "physics/constraints/Constraint.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"

namespace physics_test {

using namespace Qorvik;

// What both joints share: the part, the anchors in body space, warm start,
// reset and the saved state (base block, then the part's impulse).
template <class Part>
class TestJoint : public TwoBodyConstraint {
 public:
  TestJoint(Body& body1, Body& body2, const ConstraintSettings& s, EConstraintSubType subType, const Vec3& point1,
            const Vec3& point2)
      : TwoBodyConstraint(body1, body2, s, subType),
        mLocal1(PointToLocal(body1, s.mSpace, point1)),
        mLocal2(PointToLocal(body2, s.mSpace, point2)) {}

  void WarmStartVelocityConstraint(float ratio) override {
    if (IsDetached()) return;
    mPart.WarmStart(mBody1, mBody2, ratio);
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

  const Part& GetPart() const { return mPart; }

 protected:
  Vec3 Arm1() const { return mBody1->GetRotation() * mLocal1; }
  Vec3 Arm2() const { return mBody2->GetRotation() * mLocal2; }
  // (x2 + arm2) - (x1 + arm1).
  Vec3 Separation() const { return (mBody2->GetPosition() + Arm2()) - (mBody1->GetPosition() + Arm1()); }

  Vec3 mLocal1;
  Vec3 mLocal2;
  Part mPart;
};

struct TestPointJointSettings : ConstraintSettings {
  Vec3 mPoint1;
  Vec3 mPoint2;
};

class TestPointJoint : public TestJoint<PointConstraintPart> {
 public:
  TestPointJoint(Body& body1, Body& body2, const TestPointJointSettings& s)
      : TestJoint(body1, body2, s, EConstraintSubType::Point, s.mPoint1, s.mPoint2) {}

  void SetupVelocityConstraint(float) override {
    if (IsDetached()) return;
    mPart.CalculateConstraintProperties(mBody1, Arm1(), mBody2, Arm2());
  }
  bool SolveVelocityConstraint(float dt, bool useBias) override {
    if (IsDetached()) return false;
    if (GetRefreshEveryIteration())
      mPart.CalculateConstraintProperties(mBody1, Arm1(), mBody2, Arm2());
    else
      mPart.SetArms(Arm1(), Arm2());
    const SoftParams soft = SoftParamsFromFrequency(mFrequency, mDamping, dt);
    const bool applied = mPart.SolveVelocityConstraint(mBody1, mBody2, Separation(), soft, useBias);
    UpdateBreaking(mPart.GetTotalLambda().Length(), dt);
    return applied;
  }
  bool SolvePositionConstraint(float, float baumgarte) override {
    if (IsDetached()) return false;
    mPart.CalculateConstraintProperties(mBody1, Arm1(), mBody2, Arm2());
    return mPart.SolvePositionConstraint(mBody1, mBody2, Separation(), baumgarte);
  }
  void DrawConstraint(DebugRenderer* renderer) const override {
    if (renderer == nullptr || IsDetached()) return;
    renderer->DrawLine(mBody1->GetPosition() + Arm1(), mBody2->GetPosition() + Arm2(), Color::sWhite());
  }
  Vec3 GetTotalLambdaPosition() const override { return mPart.GetTotalLambda(); }
};

struct TestSpringJointSettings : ConstraintSettings {
  Vec3 mPoint1;
  Vec3 mPoint2;
  float mRestLength = 1.0f;
  float mFrequency = 0.0f;  // Hz, with mDamping as ratio
  float mDamping = 0.0f;
  float mStiffness = 0.0f;  // wins over the frequency when positive, mDamping then a coefficient
};

class TestSpringJoint : public TestJoint<AxisConstraintPart> {
 public:
  TestSpringJoint(Body& body1, Body& body2, const TestSpringJointSettings& s)
      : TestJoint(body1, body2, s, EConstraintSubType::Distance, s.mPoint1, s.mPoint2),
        mRestLength(s.mRestLength),
        mSpringFrequency(s.mFrequency),
        mSpringDamping(s.mDamping),
        mStiffness(s.mStiffness) {}

  void SetupVelocityConstraint(float dt) override {
    if (IsDetached()) return;
    const Vec3 delta = Separation();
    const float length = delta.Length();
    const Vec3 axis = length > 1e-6f ? delta / length : Vec3::sAxisY();
    mPart.CalculateConstraintPropertiesWithSpring(mBody1, Arm1(), mBody2, Arm2(), axis, mSpringFrequency,
                                                  mSpringDamping, mStiffness, dt, length - mRestLength);
  }
  bool SolveVelocityConstraint(float dt, bool useBias) override {
    if (IsDetached()) return false;
    const bool applied = mPart.SolveVelocityConstraint(mBody1, mBody2, -FLT_MAX, FLT_MAX, useBias);
    UpdateBreaking(std::fabs(mPart.GetTotalLambda()), dt);
    return applied;
  }
  Vec3 GetTotalLambdaPosition() const override { return mPart.GetAxis() * mPart.GetTotalLambda(); }

 private:
  float mRestLength;
  float mSpringFrequency;
  float mSpringDamping;
  float mStiffness;
};

}  // namespace physics_test
