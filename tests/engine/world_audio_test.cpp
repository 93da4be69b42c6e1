/*
 * Checks the sounds queued by mvl_play and drained by mvl_poll_audio, which the caller reads in
 * the order they were raised. A poll removes as many events as it hands out and returns how many
 * were waiting before it. The tests cover the queue's limits, its link to seeking, and a world
 * running without sound output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/world_internal.h"
#include "tests/engine/world_fixture.h"

namespace {

using mvl_test::step_n;
using mvl_test::World;

TEST(Sounds, QueueCutsNamesAndCaps) {
  World w;
  const std::string long_name(40, 'x');
  ASSERT_EQ(mvl_play(w, long_name.c_str(), {1, 2, 3}, 7), MVL_OK);
  mvl_audio_event e;
  ASSERT_EQ(mvl_poll_audio(w, &e, 1), 1u);
  EXPECT_EQ(std::string(e.name), std::string(31, 'x'));
  EXPECT_EQ(e.value, 7u);
  EXPECT_EQ(e.factor_a, 1.0f);
  EXPECT_EQ(e.factor_b, 1.0f);
  EXPECT_EQ(e.position.z, 3.0f);
  EXPECT_EQ(mvl_play(w, nullptr, {0, 0, 0}, 0), MVL_ERR_ARGUMENT);

  // The poll above emptied the queue, so these 4096 events fill it exactly. One more still returns
  // MVL_OK but is dropped, which the unchanged count shows.
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(mvl_play(w, "hit", {0, 0, 0}, uint32_t(i)), MVL_OK);
  EXPECT_EQ(mvl_play(w, "one too many", {0, 0, 0}, 0), MVL_OK);
  EXPECT_EQ(mvl_poll_audio(w, nullptr, 0), 4096u);
}

TEST(Sounds, PollingHandsOutInOrderAndKeepsTheRest) {
  World w;
  for (uint32_t i = 0; i < 5; ++i) mvl_play(w, "s", {0, 0, 0}, i);
  EXPECT_EQ(mvl_poll_audio(w, nullptr, 0), 5u);  // counts, removes nothing
  mvl_audio_event e[10];
  EXPECT_EQ(mvl_poll_audio(w, e, 2), 5u);
  EXPECT_EQ(e[0].value, 0u);
  EXPECT_EQ(e[1].value, 1u);
  EXPECT_EQ(mvl_poll_audio(w, e, 10), 3u);
  EXPECT_EQ(e[0].value, 2u);
  EXPECT_EQ(mvl_poll_audio(w, e, 10), 0u);
}

void raise(mvl_world* w, uint64_t tick, void*) {
  if (tick >= 10 && tick <= 20) mvl_play(w, "tick", {0, 0, 0}, uint32_t(tick));
}

TEST(Sounds, SeekingBackWithdrawsUnsentSoundsOfUndoneTicks) {
  World w;
  mvl_set_tick_callback(w, raise, nullptr);
  // Steps run ticks 0 to 12, so the callback raises three sounds.
  step_n(w, 13);  // ticks 10, 11, 12 raised
  mvl_audio_event e[16];
  ASSERT_EQ(mvl_poll_audio(w, e, 16), 3u);
  step_n(w, 8);  // ticks 13 to 20
  // Seeking to 15 undoes tick 15 and later. Ticks 10 to 12 were already polled and do not come
  // back.
  ASSERT_EQ(mvl_seek_to(w, 15), MVL_OK);
  ASSERT_EQ(mvl_poll_audio(w, e, 16), 2u);  // 13 and 14 stay; 15 to 20 are withdrawn
  EXPECT_EQ(e[0].tick, 13u);
  EXPECT_EQ(e[1].tick, 14u);
  // The re-simulation raises them again.
  ASSERT_EQ(mvl_seek_to(w, 21), MVL_OK);
  ASSERT_EQ(mvl_poll_audio(w, e, 16), 6u);
  EXPECT_EQ(e[0].tick, 15u);
}

TEST(Sounds, WithoutAudioTheModuleCallsDoNothing) {
  mvl_config c = {};
  c.backend = 1;
  c.max_bodies = 4;
  c.audio_bank = "bank";
  mvl_world* w = nullptr;
  ASSERT_EQ(mvl_create(&c, &w), MVL_OK);
  mvl_play(w, "s", {0, 0, 0}, 0);
  mvl_present(w);
  mvl_set_listener(w, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 0});
  float buffer[8];
  EXPECT_EQ(mvl_render_audio(w, buffer, 4, 2), 0u);
  EXPECT_EQ(mvl_poll_audio(w, nullptr, 0), 1u);  // still queued for polling
  mvl_stats st;
  mvl_get_stats(w, &st);
  EXPECT_EQ(st.audio_voices, 0u);
  mvl_destroy(w);
  // Eight bytes hold seven characters and the terminator, so the message is cut to "built w".
  char err[8] = {};
  EXPECT_EQ(mvl_audio_open("bank", nullptr, 0, err, sizeof err), nullptr);
  EXPECT_STREQ(err, "built w");
  EXPECT_EQ(mvl_audio_open("bank", nullptr, 0, nullptr, 0), nullptr);
}

}  // namespace
