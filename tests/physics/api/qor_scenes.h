// Worlds shared by the flat interface's state suite, its restore fuzz
// target, its thread suite and its benchmarks, built only through the
// interface and the engine's own shapes: a joint scene (a motor hinge, a
// rope, boxes on a floor, a cloth) and the engine suites' pile of boxes.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "physics/body/BodyCreationSettings.h"
#include "physics/shapes/ConvexShapes.h"
#include "tests/physics/test_scenes.h"

namespace qor_test {

inline uint32_t AddShape(qor_world* w, const Qorvik::Shape* shape, const qor_vec3& at, uint32_t motion,
                         const Qorvik::Quat& rotation = Qorvik::Quat::sIdentity()) {
  Qorvik::BodyCreationSettings bs;
  bs.mShape = shape;
  bs.mPosition = Qorvik::Vec3(at.x, at.y, at.z);
  bs.mRotation = rotation;
  bs.mMotionType = motion == 0   ? Qorvik::EMotionType::Static
                   : motion == 1 ? Qorvik::EMotionType::Kinematic
                                 : Qorvik::EMotionType::Dynamic;
  return w->system.CreateAndAddBody(bs, true).GetIndexAndSequenceNumber();
}

inline std::vector<uint8_t> SaveBlob(const qor_world* w) {
  std::vector<uint8_t> blob(qor_world_save_state(w, nullptr, 0));
  qor_world_save_state(w, blob.data(), blob.size());
  return blob;
}

// The defaults but the worker threads; small worlds (fuzzing) may ask for
// fewer slots and scratch bytes.
inline qor_world* MakeWorld(uint32_t workers, uint32_t maxBodies = 10240, uint32_t scratch = 0) {
  qor_world_settings ws;
  qor_world_settings_init(&ws);
  ws.worker_threads = workers;
  ws.max_bodies = maxBodies;
  ws.temp_allocator_size = scratch;
  return qor_world_create(&ws);
}

// A hinge with a motor, a rope (distance joint), a few boxes over a floor
// and a cloth pinned at one corner.
struct Scene {
  explicit Scene(uint32_t workers = 0, uint32_t maxBodies = 10240, uint32_t scratch = 0) {
    world = MakeWorld(workers, maxBodies, scratch);
    using Qorvik::BoxShape;
    using Qorvik::Vec3;
    floor = AddShape(world, new BoxShape(Vec3(20, 0.5f, 20), 0.05f, 1000.0f), qor_vec3{0, -0.5f, 0}, 0);
    for (int i = 0; i < 6; ++i)
      boxes.push_back(AddShape(world, new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f),
                               qor_vec3{float(i % 3) * 1.2f, 0.6f + float(i / 3) * 1.3f, 0}, 2));
    const uint32_t post = AddShape(world, new BoxShape(Vec3(0.2f, 2, 0.2f), 0.05f, 1000.0f), qor_vec3{5, 2, 0}, 0);
    const uint32_t door = AddShape(world, new BoxShape(Vec3(1, 1, 0.1f), 0.05f, 1000.0f), qor_vec3{6.3f, 2, 0}, 2);
    const uint32_t weight = AddShape(world, new Qorvik::SphereShape(0.3f), qor_vec3{8, 3, 0}, 2);
    qor_constraint_settings hinge;
    qor_constraint_settings_init(&hinge, 3);
    hinge.point1 = hinge.point2 = qor_vec3{5.2f, 2, 0};
    hinge.motor.mode = 1;
    hinge.motor.target_velocity = 1.5f;
    hinge.motor.min_torque = -100;
    hinge.motor.max_torque = 100;
    qor_constraint_create(world, post, door, &hinge);
    qor_constraint_settings rope;
    qor_constraint_settings_init(&rope, 2);
    rope.point1 = qor_vec3{5, 4, 0};
    rope.point2 = qor_vec3{8, 3, 0};
    rope.min_distance = 0;
    qor_constraint_create(world, post, weight, &rope);
    cloth = qor_softbody_create_cloth(world, 4, 4, 0.25f, qor_vec3{-4, 3, 0}, 1, 0.3f);
  }
  ~Scene() { qor_world_destroy(world); }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  void Step(int n) {
    for (int i = 0; i < n; ++i) qor_world_step(world, 1.0f / 60.0f, 1);
  }

  qor_world* world = nullptr;
  uint32_t floor = 0;
  std::vector<uint32_t> boxes;
  qor_softbody* cloth = nullptr;
};


// The engine suites' thousand-box pile (a floor, then ten layers of a
// hundred boxes) put into a world, its first `count` bodies only.
inline std::vector<uint32_t> AddPile(qor_world* w, size_t count = 1001) {
  std::vector<uint32_t> ids;
  const std::vector<Qorvik::BodyCreationSettings> pile = physics_test::PileScene();
  for (size_t i = 0; i < pile.size() && i < count; ++i)
    ids.push_back(w->system.CreateAndAddBody(pile[i], true).GetIndexAndSequenceNumber());
  return ids;
}

}  // namespace qor_test
