// The interface's joint kinds: the flat type numbers beside the engine's
// sub-types and the scene description's joint types; and the copy of a
// flat motor record into an engine motor.
#pragma once

#include <cstdint>

#include "physics/api/QorC.h"
#include "physics/constraints/Constraint.h"
#include "physics/constraints/JointDrives.h"

namespace qor {

constexpr uint32_t kNumJointKinds = 6;
constexpr uint32_t kNoSceneJointType = 0xFFFFFFFFu;

struct JointKind {
  Qorvik::EConstraintSubType engine;
  uint32_t sceneType;  // kNoSceneJointType: the scene has no such joint
};

// Indexed by the flat type: fixed, point, distance, hinge, slider, cone.
extern const JointKind kJointKinds[kNumJointKinds];

// The flat type a scene description's joint type is built as; unknown
// types weld (fixed).
uint32_t FlatTypeOfSceneJoint(uint32_t sceneType);

// The flat motor into an engine motor: mode 1 velocity, 2 position, any
// other off; each range only when its maximum is not 0 (NaN is not 0).
void FillMotor(Qorvik::MotorSettings& motor, const qor_motor_settings& flat);

}  // namespace qor
