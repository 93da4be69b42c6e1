/*
 * Moves worlds back and forth in time by seeks, rollbacks and late inputs, and checks them against
 * a ring of per-tick snapshots. A typical test steps forward, keeps checksums, returns to a tick
 * still in the ring and runs forward again, where logged commands and the tick callback must lead
 * to the same state. A snapshot is taken on arrival at a tick, so commands given at that tick come
 * after it, and many expected body counts rest on this order. Besides the public calls, tests read
 * the world's tables, snapshots and backend directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "engine/world_internal.h"
#include "tests/engine/world_fixture.h"

namespace {

using mvl_test::box_at;
using mvl_test::step_n;
using mvl_test::World;

// Steps to `tick`, giving each body a push at the ticks listed.
void run_to(mvl_world* w, uint64_t tick, uint32_t body, std::initializer_list<uint64_t> pushes) {
  // A push at tick p is given before the step that leaves p, so it first shows in the state at p +
  // 1. The loop stops on reaching `tick`, so a push listed for that tick or a later one is not
  // given.
  while (mvl_current_tick(w) < tick) {
    for (uint64_t p : pushes) {
      if (mvl_current_tick(w) == p) {
        // A failed assertion returns from this helper only; the calling test goes on from whatever
        // tick was reached.
        ASSERT_EQ(mvl_body_add_impulse(w, body, {1.5f, 6.0f, -0.5f}), MVL_OK);
      }
    }
    ASSERT_EQ(mvl_step(w), MVL_OK);
  }
}

// A ring of R slots reaches back R - 1 ticks. At tick 100 with R = 64 the oldest is 100 - 63 = 37,
// so 37 can be sought and 36 cannot.
TEST(Snapshots, RingBoundsAndTheirTexts) {
  World w(64);
  EXPECT_EQ(mvl_oldest_snapshot(w), 0u);
  step_n(w, 30);
  EXPECT_EQ(mvl_oldest_snapshot(w), 0u);
  EXPECT_EQ(mvl_seek_to(w, 0), MVL_OK);  // everything before tick R - 1 can be sought
  ASSERT_EQ(mvl_seek_to(w, 100), MVL_OK);
  EXPECT_EQ(mvl_oldest_snapshot(w), 37u);
  EXPECT_EQ(mvl_seek_to(w, 36), MVL_ERR_ROLLBACK);
  EXPECT_STREQ(mvl_last_error(w), "rollback target outside the snapshot ring");
  EXPECT_EQ(mvl_current_tick(w), 100u);
  // A rollback target may not lie ahead of the current tick, whereas a seek forward is accepted
  // and simulates up to its target.
  EXPECT_EQ(mvl_rollback_to(w, 120), MVL_ERR_ARGUMENT);

  mvl_stats st;
  mvl_get_stats(w, &st);
  const uint32_t before = st.rollbacks;
  EXPECT_EQ(mvl_seek_to(w, 100), MVL_OK);  // the current tick counts nothing
  EXPECT_EQ(mvl_rollback_to(w, 100), MVL_OK);  // ...but a rollback to it counts one
  mvl_get_stats(w, &st);
  EXPECT_EQ(st.rollbacks, before + 1);
  EXPECT_EQ(mvl_seek_to(w, 37), MVL_OK);
  EXPECT_EQ(mvl_current_tick(w), 37u);

  // Back at 60, tick 20 lies inside the ring again, but its slot still holds
  // tick 84 from the first run.
  ASSERT_EQ(mvl_seek_to(w, 60), MVL_OK);
  // The reported bound follows the current tick, not what the slots hold: 60 is below 63, so it is
  // 0, yet the seek to 20 is still refused, with a different text.
  EXPECT_EQ(mvl_oldest_snapshot(w), 0u);
  EXPECT_EQ(mvl_seek_to(w, 20), MVL_ERR_ROLLBACK);
  EXPECT_STREQ(mvl_last_error(w), "snapshot slot was overwritten");
}

// Each checksum is taken before the push of its tick, which is also the state a seek to that tick
// shows. The push at 55 is already part of snapshot 60; the one at 70 has to be replayed from the
// log.
TEST(Snapshots, SeekBackAndForthReproducesTheChecksum) {
  World w(64);
  const mvl_body_desc d = box_at(0, 4, 0);
  mvl_body_desc bouncy = box_at(2, 1, 0);
  bouncy.restitution = 0.8f;
  const uint32_t a = mvl_body_create(w, &d);
  mvl_body_create(w, &bouncy);
  std::map<uint64_t, uint64_t> sums;
  while (mvl_current_tick(w) < 100) {
    const uint64_t t = mvl_current_tick(w);
    sums[t] = mvl_checksum(w);
    if (t == 55 || t == 70) mvl_body_add_impulse(w, a, {1.5f, 6.0f, -0.5f});
    step_n(w, 1);
  }
  const uint64_t at100 = mvl_checksum(w);
  ASSERT_EQ(mvl_seek_to(w, 60), MVL_OK);
  EXPECT_EQ(mvl_checksum(w), sums[60]);
  ASSERT_EQ(mvl_seek_to(w, 100), MVL_OK);
  EXPECT_EQ(mvl_checksum(w), at100);
  mvl_stats st;
  mvl_get_stats(w, &st);
  // Going from 60 to 100 runs 40 ticks again. They count as resimulated and leave `steps` at the
  // 100 that were run for the first time.
  EXPECT_EQ(st.resimulated_steps, 40u);
  EXPECT_EQ(st.steps, 100u);
}

// Bodies created after a snapshot may grow the tables; seeking back to it
// removes them, and going forward again replays them into the same slots.
TEST(Snapshots, SeekBackAcrossTableGrowth) {
  World w(64, 1, 10000);
  const mvl_body_desc d = box_at(0, 4, 0);
  mvl_body_create(w, &d);
  step_n(w, 10);
  const uint64_t at10 = mvl_checksum(w);
  // This snapshot was taken before the 2000 creations below, although they are logged at the same
  // tick 10.
  const size_t small = w.w->snapshots[10].blob.size();
  // On a 1.1 m grid: what is compared is the world with itself, and boxes in
  // one place would overlap in two million pairs.
  for (int i = 0; i < 2000; ++i) {
    // 45 columns per row: body 46 lands at x = 1.1, z = 1.1.
    const mvl_body_desc cell = box_at(1.1f * float(i % 45), 6.0f, 1.1f * float(i / 45));
    mvl_body_create(w, &cell);
  }
  step_n(w, 10);
  EXPECT_GT(w.w->snapshots[20].blob.size(), small);
  const uint64_t at20 = mvl_checksum(w);
  ASSERT_EQ(mvl_seek_to(w, 10), MVL_OK);
  EXPECT_EQ(mvl_checksum(w), at10);
  // The seek stops before tick 10's own commands are replayed, so only the first body is there.
  // Going on to 20 replays them: 1 + 2000 = 2001.
  EXPECT_EQ(w.w->live_bodies, 1);
  ASSERT_EQ(mvl_seek_to(w, 20), MVL_OK);
  EXPECT_EQ(mvl_checksum(w), at20);
  EXPECT_EQ(w.w->live_bodies, 2001);
}

void draw(mvl_world* w, uint64_t tick, void* user) {
  (*static_cast<std::map<uint64_t, uint32_t>*>(user))[tick] = mvl_random(w);
}

// The generator goes back with the world, so a tick that is run again draws the number it drew the
// first time.
TEST(Snapshots, RandomNumbersOfTheCallbackRepeat) {
  World w(64, 9);
  std::map<uint64_t, uint32_t> drawn;
  mvl_set_tick_callback(w, draw, &drawn);
  step_n(w, 60);
  const std::map<uint64_t, uint32_t> first = drawn;
  ASSERT_EQ(mvl_seek_to(w, 40), MVL_OK);
  // Emptied so that only replayed draws count: going from 40 to 60 calls back for ticks 40 to 59,
  // which makes 20 entries.
  drawn.clear();
  ASSERT_EQ(mvl_seek_to(w, 60), MVL_OK);
  ASSERT_EQ(drawn.size(), 20u);
  for (const auto& [tick, value] : drawn) EXPECT_EQ(value, first.at(tick)) << tick;
}

// Two bodies and their joint exist from tick 0, a third body comes at 45 and the first is
// destroyed at 50. A handle whose body is in the restored snapshot works again, while a body
// created anew by replay gets another handle.
TEST(Snapshots, HandlesAcrossRestores) {
  World w(64);
  const mvl_body_desc d = box_at(0, 3, 0);
  const uint32_t doomed = mvl_body_create(w, &d);
  const uint32_t anchor = mvl_body_create(w, &d);
  mvl_joint_desc j = {};
  j.body_a = doomed;
  j.body_b = anchor;
  const uint32_t joint = mvl_joint_create(w, &j);
  step_n(w, 45);
  const uint32_t late = mvl_body_create(w, &d);
  step_n(w, 5);
  ASSERT_EQ(mvl_body_destroy(w, doomed), MVL_OK);  // takes its joint with it
  EXPECT_EQ(mvl_joint_valid(w, joint), 0);
  step_n(w, 10);

  ASSERT_EQ(mvl_seek_to(w, 40), MVL_OK);
  EXPECT_EQ(mvl_body_valid(w, doomed), 1);
  EXPECT_EQ(mvl_joint_valid(w, joint), 1);
  EXPECT_EQ(mvl_body_valid(w, late), 0);
  EXPECT_EQ(w.w->live_bodies, 2);
  mvl_transform t;
  ASSERT_EQ(mvl_body_get(w, doomed, &t), MVL_OK);
  EXPECT_LT(t.position.y, 3.0f);  // where it was at tick 40, not its start pose

  ASSERT_EQ(mvl_seek_to(w, 50), MVL_OK);
  EXPECT_EQ(mvl_body_valid(w, late), 0);
  EXPECT_EQ(w.w->live_bodies, 3);  // made again, under a new generation
  // The slot is the same as before; only the generation in the old handle no longer matches.
  EXPECT_EQ(w.w->bodies[mvl_handle_slot(late)].alive, 1);
  // The destruction was logged at tick 50, so it has not run on arrival at 50 and has run at 51.
  ASSERT_EQ(mvl_seek_to(w, 51), MVL_OK);
  EXPECT_EQ(mvl_body_valid(w, doomed), 0);
  EXPECT_EQ(mvl_joint_count(w), 0u);
}

// Tick 45 lies before both the destruction at 50 and the reuse of the slot at 55. Even so the old
// body cannot return, because its slot has since gone to another one, and the joint stays dead for
// want of one end.
TEST(Snapshots, JointOfABodyWhoseSlotWasTakenStaysDead) {
  World w(64, 1, 2);
  const mvl_body_desc d = box_at(0, 3, 0);
  mvl_joint_desc j = {};
  j.body_a = mvl_body_create(w, &d);
  j.body_b = mvl_body_create(w, &d);
  const uint32_t joint = mvl_joint_create(w, &j);
  step_n(w, 50);
  ASSERT_EQ(mvl_body_destroy(w, j.body_a), MVL_OK);
  step_n(w, 5);
  const uint32_t taker = mvl_body_create(w, &d);  // no cleaner slot is free
  ASSERT_EQ(mvl_handle_slot(taker), mvl_handle_slot(j.body_a));
  step_n(w, 5);
  ASSERT_EQ(mvl_seek_to(w, 45), MVL_OK);
  EXPECT_EQ(mvl_body_valid(w, j.body_a), 0);
  EXPECT_EQ(mvl_body_valid(w, j.body_b), 1);
  EXPECT_EQ(mvl_joint_valid(w, joint), 0);
  EXPECT_EQ(mvl_joint_count(w), 0u);
  float s0, s1;
  // Asks the backend by slot, past the handle check, so a joint left alive there would be found.
  EXPECT_FALSE(w.w->backend->get_joint_state(mvl_handle_slot(joint), s0, s1));
  EXPECT_EQ(w.w->backend->active_bodies(), 1u);  // the lost body is not simulated either
}

// A tick callback that pushes body 1 by the byte player 0 gave for the tick.
void push_by_input(mvl_world* w, uint64_t tick, void*) {
  mvl_input in;
  // Slot 0 with generation 0 is the handle that the first body of a new world gets. A missing
  // input or a zero byte gives no push.
  if (mvl_get_input(w, 0, tick, &in) == MVL_OK && in.bytes[0])
    mvl_body_add_impulse(w, mvl_handle_make(0, 0), {0.0f, float(in.bytes[0]), 0.0f});
}

// One world plays tick 80 with byte 3 and learns later that it was 9; the other has 9 from the
// start. They can only agree at tick 100 if the callback runs again with the corrected byte.
TEST(Rollback, LateRemoteInputEqualsAFreshRunWithIt) {
  auto run = [](World& w, uint8_t byte_at_80, bool late) {
    const mvl_body_desc d = box_at(0, 2, 0);
    mvl_body_create(w, &d);
    mvl_set_tick_callback(w, push_by_input, nullptr);
    mvl_input in = {};
    for (uint64_t t = 0; t < 100; ++t) {
      in.bytes[0] = t % 10 == 0 ? 3 : 0;
      if (t == 80) in.bytes[0] = byte_at_80;
      // Stored before the step, because the callback reads the input of the tick being stepped.
      mvl_set_input(w, 0, t, &in);
      step_n(w, 1);
    }
    if (late) {
      in.bytes[0] = 9;
      // The result is the number of ticks run again, 100 - 80 = 20, and 0 when no rollback was
      // needed.
      EXPECT_EQ(mvl_apply_remote_input(w, 0, 80, &in), 20);
      EXPECT_EQ(mvl_apply_remote_input(w, 0, 80, &in), 0);  // unchanged now
      EXPECT_EQ(mvl_apply_remote_input(w, 0, 100, &in), 0);  // not yet run
    }
  };
  World corrected, fresh;
  run(corrected, 3, true);
  run(fresh, 9, false);
  EXPECT_EQ(mvl_current_tick(corrected), 100u);
  EXPECT_EQ(mvl_checksum(corrected), mvl_checksum(fresh));
  mvl_stats st;
  mvl_get_stats(corrected, &st);
  EXPECT_EQ(st.rollbacks, 1u);
  EXPECT_EQ(st.resimulated_steps, 20u);

  mvl_input in = {};
  in.bytes[0] = 1;
  EXPECT_EQ(mvl_apply_remote_input(corrected, 0, 10, &in), MVL_ERR_ARGUMENT);  // older than the ring
  EXPECT_EQ(mvl_current_tick(corrected), 100u);
}

// A rollback to 20 simulates up to 30 again and must then reapply what was given at 30, since no
// snapshot holds it. The body created there has to keep its handle, as the caller already has it.
TEST(Rollback, CommandsOfTheCurrentTickSurvive) {
  World w(64);
  const mvl_body_desc d = box_at(0, 2, 0);
  const uint32_t first = mvl_body_create(w, &d);
  step_n(w, 30);
  // Logged at tick 30, after its snapshot was taken.
  const uint32_t fresh = mvl_body_create(w, &d);
  ASSERT_EQ(mvl_body_add_impulse(w, first, {0, 4, 0}), MVL_OK);
  mvl_body_desc moving = d;
  moving.linear_velocity = {1, 0, 0};
  const uint32_t mover = mvl_body_create(w, &moving);
  ASSERT_EQ(mvl_body_destroy(w, mover), MVL_OK);
  const uint64_t sum = mvl_checksum(w);

  ASSERT_EQ(mvl_rollback_to(w, 20), MVL_OK);
  EXPECT_EQ(mvl_current_tick(w), 30u);
  EXPECT_EQ(mvl_body_valid(w, fresh), 1);
  EXPECT_EQ(mvl_body_valid(w, first), 1);
  EXPECT_EQ(mvl_body_valid(w, mover), 0);
  EXPECT_EQ(mvl_checksum(w), sum);
  EXPECT_EQ(w.w->live_bodies, 2);

  mvl_input in = {};
  in.bytes[5] = 7;
  // Runs 30 - 25 = 5 ticks again. No callback reads inputs here, so the checksum must not move.
  ASSERT_EQ(mvl_apply_remote_input(w, 1, 25, &in), 5);
  EXPECT_EQ(mvl_body_valid(w, fresh), 1);
  EXPECT_EQ(mvl_checksum(w), sum);
}

TEST(Seek, NewCommandsAfterABackwardSeekBranchTheTimeline) {
  World w(64);
  const mvl_body_desc d = box_at(0, 3, 0);
  const uint32_t a = mvl_body_create(w, &d);
  run_to(w, 100, a, {70});
  ASSERT_EQ(mvl_seek_to(w, 60), MVL_OK);
  run_to(w, 100, a, {65});  // the push at 70 is abandoned
  const uint64_t branch = mvl_checksum(w);
  // Another trip back and forth shows that the log now replays the push at 65 and not the one at
  // 70.
  ASSERT_EQ(mvl_seek_to(w, 60), MVL_OK);
  ASSERT_EQ(mvl_seek_to(w, 100), MVL_OK);
  EXPECT_EQ(mvl_checksum(w), branch);

  // The same branch built without the detour.
  World ref(64);
  const uint32_t b = mvl_body_create(ref, &d);
  run_to(ref, 100, b, {65});
  EXPECT_EQ(mvl_checksum(ref), branch);
}

// Between ticks 40 and 50 a body and a joint are added and another body is destroyed. A restore
// that touched the tables before the backend refused would therefore show in the handles or counts
// checked below.
TEST(Seek, RefusedRestoreChangesNothing) {
  World w(64);
  const mvl_body_desc d = box_at(0, 3, 0);
  const uint32_t keep = mvl_body_create(w, &d);
  const uint32_t doomed = mvl_body_create(w, &d);
  mvl_joint_desc j = {};
  j.body_a = keep;
  step_n(w, 42);
  const uint32_t born = mvl_body_create(w, &d);
  j.body_b = born;
  const uint32_t joint = mvl_joint_create(w, &j);
  step_n(w, 3);
  mvl_body_destroy(w, doomed);
  step_n(w, 5);
  const uint64_t sum = mvl_checksum(w);
  mvl::StateBlob now;
  w.w->backend->save_state(now);

  w.w->snapshots[40 % 64].blob.pop_back();  // no longer fits the backend
  EXPECT_EQ(mvl_seek_to(w, 40), MVL_ERR_BACKEND);
  EXPECT_STREQ(mvl_last_error(w), "backend restore_state failed (body set mismatch)");
  EXPECT_EQ(mvl_current_tick(w), 50u);
  EXPECT_EQ(mvl_checksum(w), sum);
  mvl::StateBlob after;
  w.w->backend->save_state(after);
  EXPECT_EQ(after, now);
  EXPECT_EQ(mvl_body_valid(w, keep), 1);
  EXPECT_EQ(mvl_body_valid(w, born), 1);
  EXPECT_EQ(mvl_body_valid(w, doomed), 0);
  EXPECT_EQ(mvl_joint_valid(w, joint), 1);
  EXPECT_EQ(w.w->live_bodies, 2);
  EXPECT_EQ(mvl_joint_count(w), 1u);
  // The world goes on as if nothing had been tried.
  EXPECT_EQ(mvl_seek_to(w, 44), MVL_OK);
  EXPECT_EQ(mvl_body_valid(w, doomed), 1);
}

}  // namespace
