/*
 * Checks how a world moves forward: its random stream, the turning of frame time into fixed ticks,
 * the tick callback, the command log and the ring of player inputs. In a step the callback runs
 * first, while the current tick is still the one about to be simulated. Logged commands carry the
 * tick they were given at, so that a later seek can replay them. The log and the body pool that
 * its creations point into are read from the world's internals, and both must stay bounded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/world_internal.h"
#include "tests/engine/world_fixture.h"

namespace {

using mvl_test::box_at;
using mvl_test::step_n;
using mvl_test::World;

// Pins the generator bit for bit, since a change in seeding or output would make a stored seed
// play out differently.
TEST(Random, Pcg32FirstOutputsPerSeed) {
  struct Case {
    uint64_t seed;
    uint32_t first[3];
  };
  const Case cases[] = {
      {0, {0xc2fd923eu, 0x6ca1996fu, 0xc0d18a0bu}},
      {1, {0x73c29fdbu, 0xfbaa1ff7u, 0xdb022af6u}},
      {2, {0x12043f17u, 0x1cad72d0u, 0xf72ec8e0u}},
      // Seed 0 stands for this stream.
      {0x9E3779B97F4A7C15ull, {0xc2fd923eu, 0x6ca1996fu, 0xc0d18a0bu}},
  };
  for (const Case& c : cases) {
    World w(64, c.seed, 4);
    for (uint32_t expected : c.first) EXPECT_EQ(mvl_random(w), expected) << c.seed;
  }
  World w(64, 1, 4);
  const float f = mvl_random_float(w);
  // The upper 24 bits are divided by 2^24: 0x73c29f is 7586463, which gives about 0.452. A float
  // holds 24 bits exactly, so the largest result is 16777215 / 16777216 and never rounds up to 1.
  EXPECT_EQ(f, float(0x73c29fdbu >> 8) / 16777216.0f);
  EXPECT_GE(f, 0.0f);
  EXPECT_LT(f, 1.0f);
}

// At 64 ticks a second, 0.04 s is 2.56 ticks: two run and alpha is 0.56. One call runs at most 8
// ticks. From 0.13 s (8.32 ticks) the fraction 0.32 is kept, but at 0.140625 s (9 ticks) a whole
// tick is left over, so the backlog is dropped and alpha is 0.
TEST(Advance, FixedTicksAlphaAndDroppedBacklog) {
  struct Case {
    double seconds;
    uint32_t ticks;
    float alpha;
  };
  const Case cases[] = {{0.0, 0, 0.0f}, {0.04, 2, 0.56f}, {0.13, 8, 0.32f}, {0.140625, 8, 0.0f}, {1.0, 8, 0.0f}};
  for (const Case& c : cases) {
    World w(64, 1, 4, 64);
    // Starts outside the valid range, so an alpha that was not written fails the check.
    float alpha = -1.0f;
    EXPECT_EQ(mvl_advance(w, c.seconds, &alpha), c.ticks) << c.seconds;
    EXPECT_NEAR(alpha, c.alpha, 1e-5f) << c.seconds;
    EXPECT_EQ(mvl_current_tick(w), c.ticks);
  }
  // A negative frame time is owed back before the next tick.
  World w(64, 1, 4, 64);
  // A tick lasts 0.015625 s. The sums are -0.02, then 0.01, which is too little, then 0.02, which
  // is enough for one tick.
  EXPECT_EQ(mvl_advance(w, -0.02, nullptr), 0u);
  EXPECT_EQ(mvl_advance(w, 0.03, nullptr), 0u);
  EXPECT_EQ(mvl_advance(w, 0.01, nullptr), 1u);
}

struct CallbackLog {
  std::vector<uint64_t> ticks;
  std::vector<uint64_t> current;
  // Results of step, seek, rollback and remote input, in that order; each tick overwrites those of
  // the tick before.
  int reentry[4] = {0, 0, 0, 0};
  bool create = false;
  bool try_reentry = false;
};

void record(mvl_world* w, uint64_t tick, void* user) {
  auto* log = static_cast<CallbackLog*>(user);
  log->ticks.push_back(tick);
  log->current.push_back(mvl_current_tick(w));
  if (log->try_reentry) {
    mvl_input in = {};
    in.bytes[0] = 1;
    log->reentry[0] = mvl_step(w);
    log->reentry[1] = mvl_seek_to(w, 0);
    log->reentry[2] = mvl_rollback_to(w, 0);
    log->reentry[3] = mvl_apply_remote_input(w, 0, 0, &in);
    mvl_destroy(w);  // refused: the world stays usable
  }
  if (log->create) {
    const mvl_body_desc d = box_at(0, 3, 0);
    mvl_body_create(w, &d);
  }
}

TEST(TickCallback, SeesTheTickBeforeTheStepAndCannotReenter) {
  World w;
  CallbackLog log;
  log.try_reentry = true;
  mvl_set_tick_callback(w, record, &log);
  step_n(w, 3);
  EXPECT_EQ(log.ticks, (std::vector<uint64_t>{0, 1, 2}));
  EXPECT_EQ(log.current, (std::vector<uint64_t>{0, 1, 2}));
  for (int r : log.reentry) EXPECT_EQ(r, MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_current_tick(w), 3u);
  // Removing the callback takes effect from the next step: the fourth step leaves three entries in
  // the log.
  mvl_set_tick_callback(w, nullptr, nullptr);
  step_n(w, 1);
  EXPECT_EQ(log.ticks.size(), 3u);
}

// Ticks that are run again call the callback again, so a logged creation would produce its body
// twice on replay.
TEST(TickCallback, WhatItDoesIsNotLogged) {
  World w;
  CallbackLog log;
  log.create = true;
  mvl_set_tick_callback(w, record, &log);
  step_n(w, 1);
  EXPECT_EQ(w.w->live_bodies, 1);
  EXPECT_TRUE(w.w->log.empty());
  EXPECT_EQ(w.w->body_pool.items.size(), 0u);
}

TEST(CommandLog, LoggedCallsAndTrimming) {
  World w(64);
  const mvl_body_desc d = box_at(0, 2, 0);
  const uint32_t h = mvl_body_create(w, &d);
  mvl_body_add_impulse(w, h, {1, 2, 3});
  mvl_body_set_velocity(w, h, {1, 0, 0}, {0, 1, 0});
  mvl_set_gravity(w, {0, -1, 0});
  mvl_body_set_transform(w, h, {0, 4, 0}, {0, 0, 0, 1});  // teleports are not logged
  ASSERT_EQ(w.w->log.size(), 4u);
  const uint8_t kinds[4] = {mvl::kCmdCreateBody, mvl::kCmdImpulse, mvl::kCmdVelocity, mvl::kCmdGravity};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(w.w->log[i].kind, kinds[i]);
  EXPECT_EQ(w.w->log[0].pool, 0);
  float ay;
  // The command keeps the impulse in `a` as x, y, z; the 4 bytes of y are copied out to be read as
  // a float.
  std::memcpy(&ay, &w.w->log[1].a[1], 4);
  EXPECT_EQ(ay, 2.0f);

  for (int t = 0; t < 200; ++t) {
    // One command per tick keeps the log from running empty, so its front shows how far trimming
    // has gone.
    mvl_body_add_impulse(w, h, {0, 0.01f, 0});
    ASSERT_EQ(mvl_step(w), MVL_OK);
  }
  ASSERT_FALSE(w.w->log.empty());
  // At tick 200 the ring reaches back to 200 - 63 = 137, and the log still keeps one tick more
  // than that.
  EXPECT_EQ(w.w->log.front().tick, 136u);
  EXPECT_EQ(w.w->body_pool.items.size(), 0u);  // its creation was trimmed with it
}

TEST(CommandLog, RespawningWithoutSteppingStaysBounded) {
  // The editor's synchroniser respawns a body every frame of a drag while the
  // world stands still.
  World w;
  const mvl_body_desc d = box_at(0, 2, 0);
  const uint32_t keep = mvl_body_create(w, &d);
  uint32_t h = mvl_body_create(w, &d);
  for (int frame = 0; frame < 1000; ++frame) {
    ASSERT_EQ(mvl_body_destroy(w, h), MVL_OK);
    h = mvl_body_create(w, &d);
    ASSERT_NE(h, 0u);
  }
  // Without cancelling, 2 + 2 * 1000 = 2002 commands would pile up at tick 0, where no step ever
  // trims them.
  EXPECT_LE(w.w->log.size(), 3u);
  EXPECT_LE(w.w->body_pool.items.size(), 3u);
  // Whatever was cancelled, a replay still rebuilds both bodies.
  step_n(w, 2);
  const uint64_t before = mvl_checksum(w);
  ASSERT_EQ(mvl_seek_to(w, 0), MVL_OK);
  ASSERT_EQ(mvl_seek_to(w, 2), MVL_OK);
  EXPECT_EQ(mvl_checksum(w), before);
  EXPECT_EQ(w.w->live_bodies, 2);
  (void)keep;
}

TEST(PlayerInputs, RingEntriesAndBadArguments) {
  World w(64);
  // With 64 snapshots this is 256, so ticks 5 and 261 share an entry. The entry remembers its
  // tick, and asking for the other one is an error and not stale data.
  const uint32_t L = w.w->input_ring;
  mvl_input in = {}, out = {};
  std::memset(in.bytes, 0xAB, sizeof in.bytes);
  ASSERT_EQ(mvl_set_input(w, 2, 5, &in), MVL_OK);
  ASSERT_EQ(mvl_get_input(w, 2, 5, &out), MVL_OK);
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
  EXPECT_EQ(mvl_get_input(w, 2, 5 + L, &out), MVL_ERR_HANDLE);
  // A failed read also clears the output, which still held 0xAB from the read before.
  EXPECT_EQ(out.bytes[0], 0);
  EXPECT_EQ(mvl_get_input(w, 3, 5, &out), MVL_ERR_HANDLE);
  in.bytes[0] = 1;
  ASSERT_EQ(mvl_set_input(w, 2, 5 + L, &in), MVL_OK);
  EXPECT_EQ(mvl_get_input(w, 2, 5, &out), MVL_ERR_HANDLE);  // overwritten
  EXPECT_EQ(mvl_set_input(w, 8, 5, &in), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_set_input(w, 0, 5, nullptr), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_get_input(w, 0, 5, nullptr), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_apply_remote_input(w, 8, 0, &in), MVL_ERR_ARGUMENT);
}

}  // namespace
