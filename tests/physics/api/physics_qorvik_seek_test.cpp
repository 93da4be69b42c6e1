// Seeking and rolling back a world on the in-house engine: a scene of a
// hinge chain with a motor, a weld, a sliding box and the Ground, changed
// along the way (gravity, the motor's target, a chain box destroyed, a box
// made), reaches every tick with the checksum of a world that never sought;
// a late input corrected by a remote player re-simulates to the checksum of
// a fresh run fed it, with a destroy and a create inside the window. On one
// worker and on eight.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/mvl_engine.h"

namespace {

struct Scene {
  mvl_world* w = nullptr;
  uint32_t links[3] = {};
  uint32_t motor = 0;
  uint32_t slider = 0;

  explicit Scene(uint32_t workers) {
    mvl_config c = {};
    c.backend = 2;
    c.max_bodies = 64;
    c.worker_threads = workers;
    c.snapshot_ring = 128;
    c.seed = 7;
    EXPECT_EQ(mvl_create(&c, &w), MVL_OK);
    mvl_body_desc ground = {};
    ground.size = {10, 0.5f, 10};
    ground.position = {0, -0.5f, 0};
    mvl_body_create(w, &ground);
    // Three links hanging from the world at (-3, 4, 0), hinged about z.
    uint32_t above = 0;
    for (int i = 0; i < 3; ++i) {
      mvl_body_desc link = {};
      link.motion = 2;
      link.size = {0.1f, 0.3f, 0.1f};
      link.position = {-3.0f, 3.7f - 0.6f * float(i), 0};
      links[i] = mvl_body_create(w, &link);
      mvl_joint_desc hinge = {};
      hinge.type = 1;
      hinge.body_a = links[i];
      hinge.body_b = above;
      hinge.anchor = {-3.0f, 4.0f - 0.6f * float(i), 0};
      hinge.axis = {0, 0, 1};
      if (i == 0) hinge.motor_strength = 20.0f;
      const uint32_t j = mvl_joint_create(w, &hinge);
      if (i == 0) motor = j;
      above = links[i];
    }
    mvl_joint_set_motor(w, motor, 1, 1.0f);
    // Two boxes welded side by side, dropped turned.
    mvl_body_desc welded = {};
    welded.motion = 2;
    welded.size = {0.3f, 0.3f, 0.3f};
    welded.position = {2, 2, 2};
    welded.rotation = {0, 0, 0.2588190f, 0.9659258f};
    const uint32_t left = mvl_body_create(w, &welded);
    welded.position = {2.58f, 2.155f, 2};
    const uint32_t right = mvl_body_create(w, &welded);
    mvl_joint_desc weld = {};
    weld.body_a = left;
    weld.body_b = right;
    weld.anchor = {2.29f, 2.08f, 2};
    mvl_joint_create(w, &weld);
    // A box sliding at 3 m/s, gripping again once it slows down.
    mvl_body_desc sliding = {};
    sliding.motion = 2;
    sliding.size = {0.4f, 0.4f, 0.4f};
    sliding.position = {-2, 0.4f, 3};
    sliding.linear_velocity = {3, 0, 0};
    sliding.friction = 0.6f;
    sliding.dynamic_friction = 0.4f;
    slider = mvl_body_create(w, &sliding);
  }
  ~Scene() { mvl_destroy(w); }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // What the run does before stepping from `tick`.
  void change(uint64_t tick) {
    if (tick == 30) mvl_set_gravity(w, {0, -5, 0});
    if (tick == 45) mvl_joint_set_motor(w, motor, 1, -2.0f);
    if (tick == 50) mvl_body_destroy(w, links[1]);
    if (tick == 55) {
      mvl_body_desc dropped = {};
      dropped.motion = 2;
      dropped.size = {0.25f, 0.25f, 0.25f};
      dropped.position = {0.5f, 3, -1};
      mvl_body_create(w, &dropped);
    }
  }
  // Steps to `tick`, the changes on the way; the checksums of every tick.
  std::map<uint64_t, uint64_t> run_to(uint64_t tick) {
    std::map<uint64_t, uint64_t> sums;
    while (mvl_current_tick(w) < tick) {
      change(mvl_current_tick(w));
      EXPECT_EQ(mvl_step(w), MVL_OK);
      sums[mvl_current_tick(w)] = mvl_checksum(w);
    }
    return sums;
  }
};

TEST(QorvikSeek, EveryTickComesBackWithTheChecksumOfARunThatNeverSought) {
  std::map<uint64_t, uint64_t> first;
  for (uint32_t workers : {1u, 8u}) {
    Scene s(workers);
    const std::map<uint64_t, uint64_t> sums = s.run_to(100);
    if (first.empty()) first = sums;
    EXPECT_EQ(sums, first) << workers << " workers";
    for (const uint64_t target : {40u, 100u, 52u, 70u, 29u, 100u}) {
      ASSERT_EQ(mvl_seek_to(s.w, target), MVL_OK) << target;
      EXPECT_EQ(mvl_checksum(s.w), sums.at(target)) << workers << " workers, tick " << target;
    }
  }
}

// Player 0's input byte for a tick pushes the sliding box along z.
void push_by_input(mvl_world* w, uint64_t tick, void* user) {
  mvl_input in;
  if (mvl_get_input(w, 0, tick, &in) != MVL_OK || in.bytes[0] == 0) return;
  mvl_body_add_impulse(w, *static_cast<uint32_t*>(user), {0, 0, 0.5f * float(in.bytes[0])});
}

mvl_input input_of(uint8_t value) {
  mvl_input in = {};
  in.bytes[0] = value;
  return in;
}

void feed(mvl_world* w, uint64_t from, uint64_t to) {
  for (uint64_t t = from; t <= to; ++t) {
    const mvl_input in = input_of(t % 7 == 0 ? 3 : 0);
    mvl_set_input(w, 0, t, &in);
  }
}

// The scene with a destroy at 85 and a create at 90 besides its own changes.
struct Rollback : Scene {
  using Scene::Scene;
  void script_to(uint64_t tick) {
    while (mvl_current_tick(w) < tick) {
      const uint64_t t = mvl_current_tick(w);
      change(t);
      if (t == 85) mvl_body_destroy(w, links[2]);
      if (t == 90) {
        mvl_body_desc late = {};
        late.motion = 2;
        late.size = {0.2f, 0.2f, 0.2f};
        late.position = {-1, 2, -2};
        mvl_body_create(w, &late);
      }
      ASSERT_EQ(mvl_step(w), MVL_OK);
    }
  }
};

TEST(QorvikRollback, ALateInputEqualsAFreshRunFedIt) {
  uint64_t first = 0;
  for (uint32_t workers : {1u, 8u}) {
    Rollback late(workers);
    mvl_set_tick_callback(late.w, push_by_input, &late.slider);
    feed(late.w, 0, 100);
    late.script_to(100);
    const mvl_input corrected = input_of(9);
    EXPECT_EQ(mvl_apply_remote_input(late.w, 0, 80, &corrected), 20);

    Rollback fresh(workers);
    mvl_set_tick_callback(fresh.w, push_by_input, &fresh.slider);
    feed(fresh.w, 0, 100);
    mvl_set_input(fresh.w, 0, 80, &corrected);
    fresh.script_to(100);
    EXPECT_EQ(mvl_checksum(late.w), mvl_checksum(fresh.w)) << workers << " workers";
    if (first == 0) first = mvl_checksum(fresh.w);
    EXPECT_EQ(mvl_checksum(fresh.w), first) << workers << " workers";
  }
}

}  // namespace
