// Small worlds for the physics system's suites: a world with its settings in
// place and Init done, bodies placed in one call, a joint double that records
// its drawing, and the world's own check after each change.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/Constraint.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/system/PhysicsSystem.h"

namespace physics_test {

using namespace Qorvik;

// The world's check as a gtest assertion, with its reason.
inline testing::AssertionResult Valid(const PhysicsSystem& world) {
  std::string why;
  if (world.validate(&why)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << why;
}

// The world's snapshot: what SaveState writes.
inline std::vector<uint8_t> SavedWorld(const PhysicsSystem& world) {
  StreamOutBuffer out;
  world.SaveState(out);
  return out.GetData();
}

inline BodyID AddBody(PhysicsSystem& world, const Shape* shape, const Vec3& position, EMotionType type,
                      const Quat& rotation = Quat::sIdentity(), const Vec3& scale = Vec3(1, 1, 1),
                      ObjectLayer layer = 0) {
  BodyCreationSettings s(shape, position, rotation, type, layer);
  s.mScale = scale;
  return world.CreateAndAddBody(s, true);
}

// A joint that draws one line between its bodies' centres of mass from
// DrawConstraint and one marker at body 1 from DrawConstraintLimits, so a
// drawing test sees both calls and their order; it solves nothing.
class DrawnJoint : public TwoBodyConstraint {
 public:
  DrawnJoint(Body& body1, Body& body2, Color color)
      : TwoBodyConstraint(body1, body2, ConstraintSettings(), EConstraintSubType::Point), mColor(color) {}

  void SetupVelocityConstraint(float) override {}
  void WarmStartVelocityConstraint(float) override {}
  bool SolveVelocityConstraint(float, bool) override { return false; }
  void DrawConstraint(DebugRenderer* renderer) const override {
    if (renderer == nullptr || IsDetached()) return;
    renderer->DrawLine(mBody1->GetPosition(), mBody2->GetPosition(), mColor);
  }
  void DrawConstraintLimits(DebugRenderer* renderer) const override {
    if (renderer == nullptr || IsDetached()) return;
    renderer->DrawMarker(mBody1->GetPosition(), mColor, 0.1f);
  }

 private:
  Color mColor;
};

}  // namespace physics_test
