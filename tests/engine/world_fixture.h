// Small helpers for the world's tests: worlds on the suite's backend (the
// null one unless the build names another) and the bodies the tests drop
// into them.
#pragma once

#include <gtest/gtest.h>

#include "engine/mvl_engine.h"

// The backend the suite's worlds run on: the null backend, unless the build
// names another (a suite built again over the in-house engine links the
// flat interface and says 2).
#ifndef MVL_TEST_BACKEND
#define MVL_TEST_BACKEND 1
#endif

namespace mvl_test {

// Owns a world and destroys it at the end of the test.
struct World {
  mvl_world* w = nullptr;
  explicit World(uint32_t ring = 64, uint64_t seed = 1, uint32_t max_bodies = 64, uint32_t rate = 60) {
    mvl_config c = {};
    c.backend = MVL_TEST_BACKEND;
    c.snapshot_ring = ring;
    c.seed = seed;
    c.max_bodies = max_bodies;
    c.tick_rate = rate;
    EXPECT_EQ(mvl_create(&c, &w), MVL_OK);
  }
  ~World() { mvl_destroy(w); }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  operator mvl_world*() const { return w; }
};

inline mvl_body_desc box_at(float x, float y, float z, uint32_t motion = 2) {
  mvl_body_desc d = {};
  d.shape = 0;
  d.motion = motion;
  d.size = {0.5f, 0.5f, 0.5f};
  d.position = {x, y, z};
  return d;
}

inline void step_n(mvl_world* w, int n) {
  for (int i = 0; i < n; ++i) ASSERT_EQ(mvl_step(w), MVL_OK);
}

}  // namespace mvl_test
