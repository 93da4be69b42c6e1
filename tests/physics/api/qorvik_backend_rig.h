// The rig of the Qorvik backend's suites: a backend made by the world's
// factory and initialised with a configuration as the world hands it over
// (its defaults written in), the backend's records, and the engine objects
// behind a slot, for the values the flat interface does not show.
//
//   qorvik_test::Rig rig;                         // 64 slots, no workers
//   ASSERT_TRUE(rig.b->create_body(0, qorvik_test::box({0, 5, 0}), {}));
//   rig.b->step(1.0f / 60.0f);
//   const Qorvik::Body* body = rig.body(0);
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "engine/physics_backend.h"
#include "physics/api/QorInternal.h"
#include "physics/api/physics_qorvik_internal.h"
#include "physics/body/Body.h"
#include "tests/physics/api/qor_test_support.h"

namespace qorvik_test {

inline constexpr float kTick = 1.0f / 60.0f;

// A world's configuration after its defaults.
inline mvl_config config(uint32_t max_bodies = 64, uint32_t workers = 1) {
  mvl_config c = {};
  c.backend = 2;
  c.tick_rate = 60;
  c.max_bodies = max_bodies;
  c.worker_threads = workers;
  c.snapshot_ring = 64;
  c.velocity_iterations = 10;
  c.position_iterations = 2;
  return c;
}

struct Rig {
  qor_test::Reports reports;  // first: in place before the engine reports
  std::unique_ptr<mvl::PhysicsBackend> b;
  const mvl::qorvik::Tables* t = nullptr;
  char err[192] = {};

  explicit Rig(const mvl_config& c = config()) : b(mvl::create_backend(2)) {
    EXPECT_NE(b, nullptr);
    EXPECT_TRUE(b->init(c, err, sizeof err)) << err;
    t = mvl::qorvik::tables_of(b.get());
    EXPECT_NE(t, nullptr);
  }
  qor_world* world() const { return t->world; }
  uint32_t id(uint32_t slot) const { return t->bodies[slot].body_id; }
  const Qorvik::Body* body(uint32_t slot) const {
    return t->world->system.GetBodyManager().TryGetBody(Qorvik::BodyID(id(slot)));
  }
  void step(int ticks) {
    for (int i = 0; i < ticks; ++i) b->step(kTick);
  }
  mvl_vec3 position(uint32_t slot) const {
    mvl_vec3 p;
    mvl_quat q;
    b->get_transform(slot, p, q);
    return p;
  }
  mvl_vec3 velocity(uint32_t slot) const {
    mvl_vec3 v, w;
    b->get_velocity(slot, v, w);
    return v;
  }
  mvl_vec3 spin(uint32_t slot) const {
    mvl_vec3 v, w;
    b->get_velocity(slot, v, w);
    return w;
  }
};

// Descriptions with the world's defaults already applied.
inline mvl_body_desc body(uint32_t shape, mvl_vec3 size, mvl_vec3 at, uint32_t motion = 2) {
  mvl_body_desc d = {};
  d.shape = shape;
  d.motion = motion;
  d.size = size;
  d.position = at;
  d.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
  d.density = 1000.0f;
  d.friction = 0.6f;
  d.dynamic_friction = 0.6f;
  return d;
}
inline mvl_body_desc box(mvl_vec3 at, uint32_t motion = 2, mvl_vec3 half = {0.5f, 0.5f, 0.5f}) {
  return body(0, half, at, motion);
}

inline mvl_joint_desc joint(uint32_t type, mvl_vec3 anchor, mvl_vec3 axis, mvl_vec3 normal = {0.0f, 0.0f, 0.0f}) {
  mvl_joint_desc d = {};
  d.type = type;
  d.anchor = anchor;
  d.axis = axis;
  d.normal = normal;
  return d;
}

}  // namespace qorvik_test
