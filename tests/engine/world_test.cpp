/*
 * Checks the creation of worlds, body handles, statistics and calls without a world. The creation
 * tests pin the defaults, the sizes derived from them and what a refused configuration leaves
 * behind. The handle tests follow one slot through creation, destruction and reuse, where the
 * generation tells an old handle from a new one. Some tests hold a raw world pointer and must
 * destroy it themselves; the others use the fixture's World, which can be passed wherever a world
 * pointer is expected.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/physics_null.h"
#include "engine/world_internal.h"
#include "tests/engine/world_fixture.h"

namespace {

using mvl_test::box_at;
using mvl_test::World;

TEST(WorldCreate, NullConfigAppliesEveryDefault) {
  mvl_world* w = nullptr;
  ASSERT_EQ(mvl_create(nullptr, &w), MVL_OK);
  EXPECT_EQ(w->config.tick_rate, 60u);
  EXPECT_EQ(w->config.max_bodies, 8192u);
  EXPECT_TRUE(w->bodies.empty());  // the table grows as bodies come
  // Unlike the body table, the joint table has its full size from the start.
  EXPECT_EQ(w->joints.size(), 512u);
  EXPECT_EQ(w->ring, 64u);
  EXPECT_EQ(w->input_ring, 256u);
  EXPECT_EQ(w->config.velocity_iterations, 10u);
  EXPECT_EQ(w->config.position_iterations, 2u);
  EXPECT_EQ(w->tick_f32, 0.016666668f);
  EXPECT_EQ(w->tick_f64, 0.016666666666666666);
  // The public value is the float tick length widened to double, so it differs from tick_f64 after
  // the eighth significant digit.
  EXPECT_EQ(mvl_tick_seconds(w), 0.01666666753590107);
  // The external library is not built: the world runs on the null backend and says so.
  EXPECT_STREQ(mvl_backend_name(w), "null");
  EXPECT_EQ(mvl_current_tick(w), 0u);
  mvl_destroy(w);
}

// The input ring is four times the snapshot ring but at least 256: 100 gives 400, 65 gives 260,
// and 10 would give 40 and is raised to 256.
TEST(WorldCreate, InputRingFollowsTheSnapshotRing) {
  struct Case {
    uint32_t ring, input_ring;
  };
  for (const Case c : {Case{100, 400}, Case{10, 256}, Case{64, 256}, Case{65, 260}}) {
    World w(c.ring);
    EXPECT_EQ(w.w->input_ring, c.input_ring) << c.ring;
  }
}

// Selectors 0 and 7 end up on the null backend just as 1 does, but 2 is refused and not replaced
// by another backend.
TEST(WorldCreate, BackendSelectorsAndRefusals) {
  struct Case {
    uint32_t selector;
    int result;
    const char* name;
  };
  const Case cases[] = {{1, MVL_OK, "null"}, {0, MVL_OK, "null"}, {7, MVL_OK, "null"}, {2, MVL_ERR_CREATE, nullptr}};
  for (const Case& c : cases) {
    mvl_config cfg = {};
    cfg.backend = c.selector;
    cfg.max_bodies = 8;
    // A non-null start value shows that a failed create writes null to the output and does not
    // merely leave it alone.
    mvl_world* w = reinterpret_cast<mvl_world*>(0x1);
    EXPECT_EQ(mvl_create(&cfg, &w), c.result) << c.selector;
    if (c.name) {
      EXPECT_STREQ(mvl_backend_name(w), c.name);
    } else {
      EXPECT_EQ(w, nullptr);
    }
    // After a refusal w is null here, which destroy accepts.
    mvl_destroy(w);
  }
  EXPECT_EQ(mvl_create(nullptr, nullptr), MVL_ERR_ARGUMENT);
  // More bodies than a 24-bit handle can name.
  mvl_config big = {};
  big.backend = 1;
  big.max_bodies = 0x01000000u;
  mvl_world* w = reinterpret_cast<mvl_world*>(0x1);
  EXPECT_EQ(mvl_create(&big, &w), MVL_ERR_ARGUMENT);
  EXPECT_EQ(w, nullptr);
}

// A world with room for every slot a handle can name costs nothing until
// bodies come: the slot table and the backend's arrays (and with them each
// snapshot's blob) follow the highest slot in use.
TEST(WorldCreate, LargestWorldCostsNothingUntilBodiesCome) {
  mvl_config cfg = {};
  cfg.backend = 1;
  cfg.max_bodies = MVL_HANDLE_MAX_SLOTS;
  mvl_world* w = nullptr;
  ASSERT_EQ(mvl_create(&cfg, &w), MVL_OK);
  EXPECT_TRUE(w->bodies.empty());
  // Creation already takes the snapshot of tick 0, so its size shows what an empty world costs.
  EXPECT_LT(w->snapshots[0].blob.size(), 16384u);
  const mvl_body_desc d = mvl_test::box_at(0, 3, 0);
  for (int i = 0; i < 3; ++i) ASSERT_NE(mvl_body_create(w, &d), 0u);
  EXPECT_LT(w->bodies.size(), 1024u);
  ASSERT_EQ(mvl_step(w), MVL_OK);
  // Allows one NullBody for each of 1024 slots plus the same 16384 bytes the empty world was
  // allowed, far below what the configured maximum would need.
  EXPECT_LT(w->snapshots[1].blob.size(), 1024u * sizeof(mvl::NullBody) + 16384u);
  mvl_destroy(w);
}

// Failing to open audio does not fail the creation: the result is MVL_OK and only the last error
// tells why there is no sound.
TEST(WorldCreate, AudioBankWithTheStubStillCreatesTheWorld) {
  mvl_config cfg = {};
  cfg.backend = 1;
  cfg.max_bodies = 4;
  cfg.audio_bank = "sounds.bank";
  mvl_world* w = nullptr;
  ASSERT_EQ(mvl_create(&cfg, &w), MVL_OK);
  EXPECT_STREQ(mvl_last_error(w), "built without audio (MVL_NO_AUDIO)");
  mvl_destroy(w);
  cfg.audio_bank = "";
  ASSERT_EQ(mvl_create(&cfg, &w), MVL_OK);
  EXPECT_STREQ(mvl_last_error(w), "");
  mvl_destroy(w);
}

// Without a world each call falls back by its return type: an error code, a zero handle or count,
// or a fixed text.
TEST(World, NullWorldIsToleratedEverywhere) {
  EXPECT_STREQ(mvl_last_error(nullptr), "no world");
  EXPECT_STREQ(mvl_backend_name(nullptr), "none");
  EXPECT_STREQ(mvl_version(), "morvelan 0.2.0 (backends: external, qorvik, null)");
  mvl_stats st = {};
  mvl_get_stats(nullptr, &st);
  mvl_destroy(nullptr);
  const mvl_body_desc d = box_at(0, 1, 0);
  EXPECT_EQ(mvl_body_create(nullptr, &d), 0u);
  EXPECT_EQ(mvl_body_destroy(nullptr, 1), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_step(nullptr), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_advance(nullptr, 1.0, nullptr), 0u);
  EXPECT_EQ(mvl_seek_to(nullptr, 0), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_rollback_to(nullptr, 0), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_checksum(nullptr), 0u);
  EXPECT_EQ(mvl_random(nullptr), 0u);
  EXPECT_EQ(mvl_body_valid(nullptr, 1), 0);
  EXPECT_EQ(mvl_joint_count(nullptr), 0u);
  EXPECT_EQ(mvl_set_gravity(nullptr, {0, 0, 0}), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_play(nullptr, "x", {0, 0, 0}, 0), MVL_ERR_ARGUMENT);
}

// The first body gets slot 0 and generation 0, yet its handle is not the number 0, which stays
// free to mean failure.
TEST(WorldHandles, ValidityFollowsSlotAndGeneration) {
  World w(64, 1, 4);
  const mvl_body_desc d = box_at(0, 2, 0);
  const uint32_t h = mvl_body_create(w, &d);
  ASSERT_EQ(h, mvl_handle_make(0, 0));
  EXPECT_EQ(mvl_body_valid(w, h), 1);
  EXPECT_EQ(mvl_body_valid(w, 0), 0);
  EXPECT_EQ(mvl_body_valid(w, mvl_handle_make(4, 0)), 0);  // generation right, slot beyond the table
  EXPECT_EQ(mvl_body_valid(w, mvl_handle_make(0, 1)), 0);
  ASSERT_EQ(mvl_body_destroy(w, h), MVL_OK);
  EXPECT_EQ(mvl_body_valid(w, h), 0);
  EXPECT_EQ(mvl_body_destroy(w, h), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_body_add_impulse(w, h, {1, 0, 0}), MVL_ERR_HANDLE);
  mvl_transform t;
  EXPECT_EQ(mvl_body_get(w, h, &t), MVL_ERR_HANDLE);
  // The handle is stale as well, so this also shows that the null output is checked first.
  EXPECT_EQ(mvl_body_get(w, h, nullptr), MVL_ERR_ARGUMENT);
}

// The generation has 8 bits. The loop reuses the slot 255 times and ends at generation 255; one
// more reuse wraps to 0 and gives out the very first handle again, so a handle kept that long
// would name the new body.
TEST(WorldHandles, GenerationsWrapAfter256Reuses) {
  // A one-slot world with a one-tick ring: every creation reuses slot 0.
  World w(1, 1, 1);
  const mvl_body_desc d = box_at(0, 2, 0);
  const uint32_t first = mvl_body_create(w, &d);
  uint32_t h = first;
  for (int i = 0; i < 255; ++i) {
    ASSERT_EQ(mvl_body_destroy(w, h), MVL_OK);
    h = mvl_body_create(w, &d);
    ASSERT_NE(h, first) << i;
    ASSERT_EQ(mvl_handle_generation(h), uint8_t(i + 1));
  }
  ASSERT_EQ(mvl_body_destroy(w, h), MVL_OK);
  EXPECT_EQ(mvl_body_create(w, &d), first);
  EXPECT_EQ(mvl_body_valid(w, first), 1);
}

TEST(WorldStats, CountsStepsAndBodies) {
  World w;
  mvl_stats st;
  mvl_get_stats(w, &st);
  // With no step taken yet there is nothing to average, and the result must be 0 and not a
  // division by zero.
  EXPECT_EQ(st.average_step_ms, 0.0);
  const mvl_body_desc d = box_at(0, 2, 0);
  mvl_body_create(w, &d);
  mvl_body_desc s = box_at(3, 2, 0, 0);
  mvl_body_create(w, &s);
  mvl_test::step_n(w, 3);
  mvl_get_stats(w, &st);
  EXPECT_EQ(st.live_bodies, 2u);
  // The second box, made with 0 as its last argument, counts as live but not as active.
  EXPECT_EQ(st.active_bodies, 1u);
  EXPECT_EQ(st.steps, 3u);
  EXPECT_EQ(st.resimulated_steps, 0u);
  EXPECT_GE(st.average_step_ms, 0.0);
  EXPECT_EQ(st.audio_voices, 0u);
}

}  // namespace
