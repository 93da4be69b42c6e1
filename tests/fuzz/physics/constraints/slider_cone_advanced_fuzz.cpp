// Bytes become eight bodies and a slider, a cone, a swing-twist and a six-DOF
// joint between them, built from settings the bytes choose (points and axes
// zero, parallel, NaN, infinite or up to ±1e6; limits inverted, equal, zero
// or none; springs; motors of every mode with bounds either way
// round; axis modes of any value), then a run of operations: ticks of the
// joint driver, slider motor rewrites, warm-start resets, drawing, state
// restores from the bytes, switching off and on. After every operation each
// joint passes validate, and while the input is tame (joint_fuzz.h) every
// body, impulse and drawn point stays finite.
#include <cmath>
#include <string>

#include "physics/constraints/AdvancedConstraints.h"
#include "physics/constraints/BasicConstraints.h"
#include "tests/fuzz/physics/constraints/joint_fuzz.h"
#include "tests/physics/constraint_driver.h"

using namespace Qorvik;
using physics_fuzz::JointFuzz;

namespace {

struct Joints {
  SliderConstraint* slider = nullptr;
  ConeConstraint* cone = nullptr;
  SwingTwistConstraint* swingTwist = nullptr;
  SixDOFConstraint* sixDOF = nullptr;
};

Joints MakeJoints(JointFuzz& f) {
  Joints j;
  {
    SliderConstraintSettings s;
    f.ReadHeader(s);
    s.mAutoDetectPoint = f.in.Byte() & 1;
    s.mPoint1 = f.Vector();
    s.mPoint2 = f.Vector();
    s.mSliderAxis1 = f.Vector();
    s.mNormalAxis1 = f.in.Byte() & 1 ? s.mSliderAxis1 : f.Vector();  // along the axis, or anything
    s.mLimitsMin = f.Bound(-1.0f);
    s.mLimitsMax = f.Bound(1.0f);
    s.mLimitsSpring = f.Spring();
    s.mMaxFrictionForce = f.Fraction() * 20.0f;
    s.mMotor = f.Motor();
    const auto [a, b] = f.PickPair();
    j.slider = new SliderConstraint(*a, *b, s);
    f.Add(j.slider);
  }
  {
    ConeConstraintSettings s;
    f.ReadHeader(s);
    s.mPoint1 = f.Vector();
    s.mPoint2 = f.Vector();
    s.mTwistAxis1 = f.Vector();
    s.mTwistAxis2 = f.in.Byte() & 1 ? -s.mTwistAxis1 : f.Vector();  // opposite, or anything
    s.mHalfConeAngle = f.Bound(1.0f);
    const auto [a, b] = f.PickPair();
    j.cone = new ConeConstraint(*a, *b, s);
    f.Add(j.cone);
  }
  {
    SwingTwistConstraintSettings s;
    f.ReadHeader(s);
    s.mPoint1 = f.Vector();
    s.mPoint2 = f.Vector();
    s.mTwistAxis1 = f.Vector();
    s.mTwistAxis2 = f.Vector();
    s.mPlaneAxis1 = f.in.Byte() & 1 ? s.mTwistAxis1 : f.Vector();
    s.mPlaneAxis2 = f.Vector();
    s.mSwingType = f.in.Byte() % 3;
    s.mNormalHalfConeAngle = f.Bound(1.0f);
    s.mPlaneHalfConeAngle = f.Bound(1.0f);
    s.mTwistMinAngle = f.Bound(-1.0f);
    s.mTwistMaxAngle = f.Bound(1.0f);
    s.mMaxFrictionTorque = f.Signed(1.0f / 16.0f);
    s.mSwingMotor = f.Motor();
    s.mTwistMotor = f.Motor();
    const auto [a, b] = f.PickPair();
    j.swingTwist = new SwingTwistConstraint(*a, *b, s);
    f.Add(j.swingTwist);
  }
  {
    SixDOFConstraintSettings s;
    f.ReadHeader(s);
    s.mPoint1 = f.Vector();
    s.mPoint2 = f.Vector();
    s.mAxisX1 = f.Vector();
    s.mAxisY1 = f.in.Byte() & 1 ? s.mAxisX1 : f.Vector();
    s.mAxisX2 = f.Vector();
    s.mAxisY2 = f.Vector();
    for (int axis = 0; axis < SixDOFConstraintSettings::cNumAxes; ++axis) {
      s.mAxisModes[axis] = f.in.Byte() % 4;
      s.mLimitMin[axis] = f.Bound(-1.0f);
      s.mLimitMax[axis] = f.Bound(1.0f);
      s.mLimitSprings[axis] = f.Spring();
      s.mMotors[axis] = f.Motor();
      s.mMaxFriction[axis] = f.Fraction();
    }
    const auto [a, b] = f.PickPair();
    j.sixDOF = new SixDOFConstraint(*a, *b, s);
    f.Add(j.sixDOF);
  }
  return j;
}

void CheckAll(const JointFuzz& f, const Joints& j) {
  std::string why;
  if (!validate(*j.slider, &why) || !validate(*j.cone, &why) || !validate(*j.swingTwist, &why) ||
      !validate(*j.sixDOF, &why))
    physics_fuzz::JointFail("validate", why);
  f.CheckFinite();
  if (f.tame && (!std::isfinite(j.slider->ComputeCurrentPosition()) || !std::isfinite(j.cone->ComputeConeAngle())))
    physics_fuzz::JointFail("measured position or angle not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JointFuzz f(data, size);
  f.MakeBodies();
  const Joints j = MakeJoints(f);
  CheckAll(f, j);
  f.RunOperations([&](const MotorSettings& m) { j.slider->mMotor = m; }, [&] { CheckAll(f, j); });
  return 0;
}
