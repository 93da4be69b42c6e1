// What the joint suites share: a small world of bodies driven by the joint
// driver with `validate` checked after every step, saved-state bytes, the
// relative angle of two bodies, and a float's bits read from saved bytes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/AdvancedConstraints.h"
#include "physics/constraints/BasicConstraints.h"
#include "physics/constraints/GearConstraint.h"
#include "physics/constraints/PathConstraint.h"
#include "physics/constraints/PulleyConstraint.h"
#include "physics/constraints/RackAndPinionConstraint.h"
#include "physics/core/CoreStreams.h"
#include "tests/physics/constraint_driver.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/recording_renderer.h"
#include "tests/physics/test_shapes.h"

namespace physics_test {

inline std::vector<uint8_t> SavedState(const Constraint& joint) {
  StreamOutBuffer out;
  joint.SaveState(out);
  return out.GetData();
}

// Restores the bytes; true when the stream had enough of them.
inline bool RestoreFrom(Constraint& joint, const std::vector<uint8_t>& bytes) {
  StreamInBuffer in(bytes.data(), bytes.size());
  joint.RestoreState(in);
  return !in.IsFailed();
}

inline float FloatAt(const std::vector<uint8_t>& bytes, size_t offset) {
  float f = 0.0f;
  std::memcpy(&f, bytes.data() + offset, 4);
  return f;
}

// The angle in radians of the rotation that takes q1 to q2.
inline float RelativeAngle(const Quat& q1, const Quat& q2) {
  const Quat d = q1.Conjugated() * q2;
  return 2.0f * std::acos(std::fmin(1.0f, std::fabs(d.w)));
}

// Any joint of this module, checked by its own validate.
inline bool ValidateJoint(const Constraint& joint, std::string* why) {
  switch (joint.GetSubType()) {
    case EConstraintSubType::Fixed: return validate(static_cast<const FixedConstraint&>(joint), why);
    case EConstraintSubType::Point: return validate(static_cast<const PointConstraint&>(joint), why);
    case EConstraintSubType::Distance: return validate(static_cast<const DistanceConstraint&>(joint), why);
    case EConstraintSubType::Hinge: return validate(static_cast<const HingeConstraint&>(joint), why);
    case EConstraintSubType::Slider: return validate(static_cast<const SliderConstraint&>(joint), why);
    case EConstraintSubType::Cone: return validate(static_cast<const ConeConstraint&>(joint), why);
    case EConstraintSubType::SwingTwist: return validate(static_cast<const SwingTwistConstraint&>(joint), why);
    case EConstraintSubType::SixDOF: return validate(static_cast<const SixDOFConstraint&>(joint), why);
    case EConstraintSubType::Path: return validate(static_cast<const PathConstraint&>(joint), why);
    case EConstraintSubType::Gear: return validate(static_cast<const GearConstraint&>(joint), why);
    case EConstraintSubType::RackAndPinion:
      return validate(static_cast<const RackAndPinionConstraint&>(joint), why);
    case EConstraintSubType::Pulley: return validate(static_cast<const PulleyConstraint&>(joint), why);
    default: return true;
  }
}

// Detaches a joint (the bodies are about to be destroyed; ASan catches any
// later access) and runs every operation of the interface on it: solves
// return false, nothing is drawn, the saved state keeps its bytes. The
// caller destroys the bodies first.
inline void ExpectDetachedJointInert(TwoBodyConstraint& joint, size_t stateSize) {
  Constraint& c = joint;
  c.SetupVelocityConstraint(1.0f / 240.0f);
  c.WarmStartVelocityConstraint(1.0f);
  EXPECT_FALSE(c.SolveVelocityConstraint(1.0f / 240.0f, true));
  EXPECT_FALSE(c.SolveVelocityConstraint(1.0f / 240.0f, false));
  EXPECT_FALSE(c.SolvePositionConstraint(1.0f / 60.0f, 0.2f));
  Body *b1 = nullptr, *b2 = nullptr;
  c.GetBodies(b1, b2);
  EXPECT_EQ(b1, nullptr);
  EXPECT_EQ(b2, nullptr);
  RecordingRenderer renderer;
  c.DrawConstraint(&renderer);
  c.DrawConstraintLimits(&renderer);
  c.DrawConstraint(nullptr);
  EXPECT_TRUE(renderer.lines.empty());
  const std::vector<uint8_t> bytes = SavedState(c);
  EXPECT_EQ(bytes.size(), stateSize);
  EXPECT_TRUE(RestoreFrom(c, bytes));
  EXPECT_EQ(SavedState(c), bytes);
  c.ResetWarmStart();
  EXPECT_EQ(SavedState(c).size(), stateSize);
  std::string why;
  EXPECT_TRUE(ValidateJoint(c, &why)) << why;
}

// Bodies and joints stepped by the joint driver with the world's defaults.
// Its bodies have no damping, so a drive's effect can be read off exactly.
class JointWorld {
 public:
  explicit JointWorld(uint32_t maxBodies = 64) { bodies.Init(maxBodies); }

  Body* Make(EMotionType type, const Vec3& position, float mass = 1.0f, const Quat& rotation = Quat::sIdentity()) {
    Body* body = MakeBody(bodies, type, position, mass, EAllowedDOFs::All, rotation);
    EXPECT_NE(body, nullptr);
    if (body != nullptr && body->GetMotionProperties() != nullptr) {
      body->GetMotionProperties()->SetLinearDamping(0.0f);
      body->GetMotionProperties()->SetAngularDamping(0.0f);
    }
    return body;
  }
  template <class Joint>
  Joint* Add(Joint* joint) {
    held.push_back(joint);
    joints.push_back(joint);
    return joint;
  }
  // One tick of 1/60 s; every joint then passes validate.
  void Step(int ticks = 1) {
    for (int i = 0; i < ticks; ++i) {
      StepJoints(bodies, joints, settings);
      for (const Constraint* joint : joints) {
        std::string why;
        ASSERT_TRUE(ValidateJoint(*joint, &why)) << why;
      }
    }
  }

  BodyManager bodies;
  PhysicsSettings settings;
  std::vector<Ref<Constraint>> held;
  std::vector<Constraint*> joints;
};

}  // namespace physics_test
