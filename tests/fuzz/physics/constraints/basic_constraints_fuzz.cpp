// Bytes become eight bodies (motion type, mass, position, rotation,
// velocities) and a joint of each basic kind between two of them, built from
// settings the bytes choose: points and axes zero, parallel, NaN, infinite
// or anything up to ±1e6; limits inverted or equal; springs of frequency or
// stiffness; motors of every mode with bounds either way round; break
// thresholds. Then a run of operations: ticks of the joint driver, motor
// rewrites, warm-start resets, drawing, and state restores from the bytes
// (short streams must report their failure). After every operation each
// joint passes `validate`, and while every input has been finite and within
// ±1000 every body, impulse and drawn point stays finite. That last holds for
// joints on bodies of their own: joints that share a body and disagree
// about where it belongs (anchors a million apart) fight with impulses
// that grow past any bound, as in any sequential-impulse solver, so then
// only validate and the sanitizers watch.
#include <cmath>
#include <string>

#include "physics/constraints/BasicConstraints.h"
#include "tests/fuzz/physics/constraints/joint_fuzz.h"
#include "tests/physics/constraint_driver.h"

using namespace Qorvik;

namespace {

struct Fuzz : physics_fuzz::JointFuzz {
  using JointFuzz::JointFuzz;
  HingeConstraint* hinge = nullptr;
};

void MakeJoints(Fuzz& f) {
  auto add = [&f](Constraint* joint) { f.Add(joint); };
  {
    FixedConstraintSettings s;
    f.ReadHeader(s);
    s.mAutoDetectPoint = f.in.Byte() & 1;
    s.mPoint1 = f.Vector();
    s.mPoint2 = f.Vector();
    const auto [a, b] = f.PickPair();
    add(new FixedConstraint(*a, *b, s));
  }
  {
    PointConstraintSettings s;
    f.ReadHeader(s);
    s.mPoint1 = f.Vector();
    s.mPoint2 = f.Vector();
    const auto [a, b] = f.PickPair();
    add(new PointConstraint(*a, *b, s));
  }
  {
    DistanceConstraintSettings s;
    f.ReadHeader(s);
    s.mPoint1 = f.Vector();
    s.mPoint2 = f.Vector();
    s.mMinDistance = f.Signed(1.0f / 16.0f);
    s.mMaxDistance = f.Signed(1.0f / 16.0f);
    s.mSpring = f.Spring();
    const auto [a, b] = f.PickPair();
    add(new DistanceConstraint(*a, *b, s));
  }
  {
    HingeConstraintSettings s;
    f.ReadHeader(s);
    s.mPoint1 = f.Vector();
    s.mPoint2 = f.Vector();
    s.mHingeAxis1 = f.Vector();
    s.mHingeAxis2 = f.in.Byte() & 1 ? s.mHingeAxis1 : f.Vector();
    s.mNormalAxis1 = f.in.Byte() & 1 ? s.mHingeAxis1 : f.Vector();  // parallel to the axis, or anything
    s.mNormalAxis2 = f.Vector();
    s.mLimitsMin = f.Signed(1.0f / 32.0f);
    s.mLimitsMax = f.Signed(1.0f / 32.0f);
    s.mLimitsSpring = f.Spring();
    s.mMaxFrictionTorque = f.Fraction() * 20.0f;
    s.mMotor = f.Motor();
    const auto [a, b] = f.PickPair();
    f.hinge = new HingeConstraint(*a, *b, s);
    add(f.hinge);
  }
}

void CheckAll(const Fuzz& f) {
  for (const Constraint* joint : f.joints) {
    std::string why;
    bool ok = true;
    switch (joint->GetSubType()) {
      case EConstraintSubType::Fixed: ok = validate(static_cast<const FixedConstraint&>(*joint), &why); break;
      case EConstraintSubType::Point: ok = validate(static_cast<const PointConstraint&>(*joint), &why); break;
      case EConstraintSubType::Distance: ok = validate(static_cast<const DistanceConstraint&>(*joint), &why); break;
      case EConstraintSubType::Hinge: ok = validate(static_cast<const HingeConstraint&>(*joint), &why); break;
      default: break;
    }
    if (!ok) physics_fuzz::JointFail("validate", why);
  }
  f.CheckFinite();
  if (f.tame && !std::isfinite(f.hinge->ComputeCurrentAngle())) physics_fuzz::JointFail("hinge angle not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz f(data, size);
  f.MakeBodies();
  MakeJoints(f);
  CheckAll(f);
  f.RunOperations([&](const MotorSettings& m) { f.hinge->mMotor = m; }, [&] { CheckAll(f); });
  return 0;
}
