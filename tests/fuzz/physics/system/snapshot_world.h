// The small world the snapshot fuzz target restores into, and that the seed
// program saves its seeds from: a ground, a stack of boxes with a contact
// cache, two boxes held by a point joint and a distance joint, a kinematic
// body, a sleeping ball and a slot that was freed and reused, stepped a few
// times at 60 Hz. Built the same way every time, so that a seed is a valid
// snapshot of the world each input is restored into.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/DistanceConstraint.h"
#include "physics/constraints/PointConstraint.h"
#include "physics/core/CoreStreams.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/system/PhysicsSystem.h"

namespace physics_fuzz {

constexpr uint32_t kSnapshotWorldSlots = 16;

inline void StepSnapshotWorld(Qorvik::PhysicsSystem& world, Qorvik::TempAllocator& temp, int steps) {
  for (int i = 0; i < steps; ++i) world.Update(1.0f / 60.0f, 1, &temp, nullptr);
}

inline void BuildSnapshotWorld(Qorvik::PhysicsSystem& world, Qorvik::TempAllocator& temp, int steps) {
  using namespace Qorvik;
  world.Init(kSnapshotWorldSlots, nullptr, nullptr);
  auto add = [&world](Shape* shape, const Vec3& at, EMotionType type) {
    return world.CreateAndAddBody(BodyCreationSettings(shape, at, Quat::sIdentity(), type, 0), true);
  };
  add(new BoxShape(Vec3(20, 0.5f, 20), 0.05f, 1000.0f), Vec3(0, -0.5f, 0), EMotionType::Static);
  for (int i = 0; i < 3; ++i) add(new BoxShape(Vec3::sReplicate(0.5f), 0.05f, 1000.0f), Vec3(0, 0.5f + 1.01f * float(i), 0), EMotionType::Dynamic);
  const BodyID a = add(new BoxShape(Vec3::sReplicate(0.3f), 0.05f, 1000.0f), Vec3(3, 2, 0), EMotionType::Dynamic);
  const BodyID b = add(new BoxShape(Vec3::sReplicate(0.3f), 0.05f, 1000.0f), Vec3(4, 2, 0), EMotionType::Dynamic);
  const BodyID c = add(new SphereShape(0.25f), Vec3(5, 2.5f, 0), EMotionType::Dynamic);
  Body& bodyA = *world.GetBodyManager().TryGetBody(a);
  Body& bodyB = *world.GetBodyManager().TryGetBody(b);
  Body& bodyC = *world.GetBodyManager().TryGetBody(c);
  PointConstraintSettings point;
  point.mPoint1 = point.mPoint2 = Vec3(3.5f, 2, 0);
  world.AddConstraint(new PointConstraint(bodyA, bodyB, point));
  DistanceConstraintSettings distance;
  distance.mPoint1 = Vec3(4, 2, 0);
  distance.mPoint2 = Vec3(5, 2.5f, 0);
  world.AddConstraint(new DistanceConstraint(bodyB, bodyC, distance));
  const BodyID kinematic = add(new BoxShape(Vec3(1, 0.2f, 1), 0.05f, 1000.0f), Vec3(-4, 1, 0), EMotionType::Kinematic);
  world.GetBodyManager().TryGetBody(kinematic)->GetMotionProperties()->SetLinearVelocity(Vec3(0.5f, 0, 0));
  const BodyID sleeper = add(new SphereShape(0.5f), Vec3(-8, 0.5f, 0), EMotionType::Dynamic);
  world.DeactivateBody(sleeper);
  world.DestroyBody(add(new SphereShape(0.5f), Vec3(8, 4, 0), EMotionType::Dynamic));
  add(new SphereShape(0.5f), Vec3(8, 4, 0), EMotionType::Dynamic);
  StepSnapshotWorld(world, temp, steps);
}

inline std::vector<uint8_t> SaveSnapshot(const Qorvik::PhysicsSystem& world) {
  Qorvik::StreamOutBuffer out;
  world.SaveState(out);
  return out.GetData();
}

}  // namespace physics_fuzz
