/*
 * Covers joints from creation to destruction: the checks on the two body handles, the motor's
 * state, the 512-joint limit and the fate of joints whose body goes away. A joint refers to its
 * bodies by slot in the world's table, while its state lives in the backend, so destroying one has
 * to clear both sides.
 */
#include <gtest/gtest.h>

#include "engine/world_internal.h"
#include "tests/engine/world_fixture.h"

namespace {

using mvl_test::box_at;
using mvl_test::World;

TEST(Joints, CreationChecksBodiesAndAnchorsToTheWorld) {
  World w;
  const mvl_body_desc d = box_at(0, 2, 0);
  const uint32_t a = mvl_body_create(w, &d);
  const uint32_t b = mvl_body_create(w, &d);
  mvl_joint_desc j = {};
  j.type = 1;
  j.body_a = a;
  const uint32_t anchored = mvl_joint_create(w, &j);
  ASSERT_NE(anchored, 0u);
  // Handle 0 as body b means the world. Slot 0 can belong to a body, so the table marks the world
  // with kNoSlot instead.
  EXPECT_EQ(w.w->joints[mvl_handle_slot(anchored)].body_b, mvl::kNoSlot);
  j.body_b = b;
  const uint32_t pair = mvl_joint_create(w, &j);
  ASSERT_NE(pair, 0u);
  EXPECT_EQ(mvl_joint_count(w), 2u);
  EXPECT_EQ(mvl_joint_valid(w, pair), 1);

  struct Case {
    uint32_t body_a, body_b;
    const char* error;
  };
  // The generation sits above the 24 slot bits, so this names the same slot one generation later,
  // which no body has reached.
  const uint32_t stale = a + (1u << 24);
  const Case refusals[] = {
      {0, 0, "joint body a is invalid"},
      {stale, 0, "joint body a is invalid"},
      {a, stale, "joint body b is invalid"},
  };
  for (const Case& c : refusals) {
    j.body_a = c.body_a;
    j.body_b = c.body_b;
    EXPECT_EQ(mvl_joint_create(w, &j), 0u);
    EXPECT_STREQ(mvl_last_error(w), c.error);
  }
  EXPECT_EQ(mvl_joint_count(w), 2u);
  EXPECT_EQ(mvl_joint_create(w, nullptr), 0u);
}

TEST(Joints, MotorStateAndDestroy) {
  World w;
  const mvl_body_desc d = box_at(0, 2, 0);
  mvl_joint_desc j = {};
  j.type = 1;
  j.body_a = mvl_body_create(w, &d);
  const uint32_t h = mvl_joint_create(w, &j);
  ASSERT_EQ(mvl_joint_set_motor(w, h, 1, 2.0f), MVL_OK);
  mvl_test::step_n(w, 3);
  float state[2] = {-1, -1};
  ASSERT_EQ(mvl_joint_get(w, h, state), MVL_OK);
  // The motor runs at 2.0 per second, so three ticks of 1/60 second move the joint by 0.1.
  EXPECT_NEAR(state[0], 3 * 2.0f / 60.0f, 1e-6f);
  EXPECT_EQ(state[1], 2.0f);
  EXPECT_EQ(mvl_joint_get(w, h, nullptr), MVL_ERR_ARGUMENT);
  ASSERT_EQ(mvl_joint_destroy(w, h), MVL_OK);
  EXPECT_EQ(mvl_joint_valid(w, h), 0);
  EXPECT_EQ(mvl_joint_get(w, h, state), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_joint_set_motor(w, h, 1, 1.0f), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_joint_destroy(w, h), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_joint_count(w), 0u);
}

TEST(Joints, LimitReachedTakesFirstDeadSlot) {
  World w;
  const mvl_body_desc d = box_at(0, 2, 0);
  mvl_joint_desc j = {};
  j.body_a = mvl_body_create(w, &d);
  uint32_t first = 0, last = 0;
  // One body may carry all 512 joints; the limit counts joints in the world.
  for (int i = 0; i < 512; ++i) {
    last = mvl_joint_create(w, &j);
    ASSERT_NE(last, 0u) << i;
    if (i == 0) first = last;
  }
  EXPECT_EQ(mvl_joint_create(w, &j), 0u);
  EXPECT_STREQ(mvl_last_error(w), "joint limit reached");
  mvl_joint_destroy(w, first);
  const uint32_t again = mvl_joint_create(w, &j);
  EXPECT_EQ(mvl_handle_slot(again), 0u);  // the first dead slot, whatever its died tick
  // The reused slot gets a new generation, so the old handle stays stale.
  EXPECT_NE(again, first);
}

TEST(Joints, DestroyingABodyDestroysItsJointsFirst) {
  World w;
  const mvl_body_desc d = box_at(0, 2, 0);
  const uint32_t a = mvl_body_create(w, &d);
  const uint32_t b = mvl_body_create(w, &d);
  const uint32_t c = mvl_body_create(w, &d);
  mvl_joint_desc j = {};
  j.body_a = a;
  j.body_b = b;
  const uint32_t ab = mvl_joint_create(w, &j);
  j.body_a = c;
  j.body_b = a;
  const uint32_t ca = mvl_joint_create(w, &j);
  j.body_b = 0;
  const uint32_t c0 = mvl_joint_create(w, &j);
  ASSERT_EQ(mvl_body_destroy(w, a), MVL_OK);
  // Body a is the first end of one joint and the second end of the other, so both ends must be
  // searched.
  EXPECT_EQ(mvl_joint_valid(w, ab), 0);
  EXPECT_EQ(mvl_joint_valid(w, ca), 0);
  EXPECT_EQ(mvl_joint_valid(w, c0), 1);
  EXPECT_EQ(mvl_joint_count(w), 1u);
  float s0 = 0, s1 = 0;
  // Asked directly, because an invalid handle alone would not show that the backend let go of its
  // state.
  EXPECT_FALSE(w.w->backend->get_joint_state(mvl_handle_slot(ab), s0, s1));
  EXPECT_FALSE(w.w->backend->get_joint_state(mvl_handle_slot(ca), s0, s1));

  // Split and merge go through the same path.
  const uint32_t list[2] = {b, c};
  EXPECT_NE(mvl_body_merge(w, list, 2, 0), 0u);
  // The last joint hung on c, which the merge destroys along with b.
  EXPECT_EQ(mvl_joint_count(w), 0u);
}

}  // namespace
