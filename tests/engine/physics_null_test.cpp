/*
 * Exercises the null physics backend through its PhysicsBackend interface: free fall onto a ground
 * plane at y = 0, contact events, ray casts, joint motors and state blobs. A test makes its own
 * Backend, picks the slot numbers itself, advances with step(dt) and reads the outcome back by
 * slot. Some expected values repeat the step's f32 operations in the same order, which is why they
 * can be compared exactly. The blob tests save, change and restore a backend to show what the
 * bytes carry and what they leave out.
 */
#include "engine/physics_null.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/slot_pages.h"

namespace {

// Owns one initialised backend and forwards calls to it with ->. max_bodies bounds the usable
// slots, 0 to 15 by default.
struct Backend {
  std::unique_ptr<mvl::PhysicsBackend> b{mvl::create_null_backend()};
  explicit Backend(uint32_t max_bodies = 16) {
    mvl_config c = {};
    c.max_bodies = max_bodies;
    char err[192] = {};
    EXPECT_TRUE(b->init(c, err, sizeof err));
    EXPECT_EQ(err[0], '\0');
  }
  mvl::PhysicsBackend* operator->() { return b.get(); }
};

// A dynamic body whose x and z can be recognised in contact points. The rotation is set because an
// all-zero quaternion is no rotation. y is the centre, so the body touches the plane when y equals
// half_height.
mvl_body_desc falling(float y, float restitution, float half_height = 0.5f) {
  mvl_body_desc d = {};
  d.motion = 2;
  d.size = {0.5f, half_height, 0.5f};
  d.position = {1.0f, y, -2.0f};
  d.rotation = {0, 0, 0, 1};
  d.restitution = restitution;
  return d;
}

TEST(NullBackend, FallsLandsAndReportsRestingContacts) {
  Backend b;
  EXPECT_STREQ(b->name(), "null");
  EXPECT_EQ(b->poll_contacts(nullptr, 0), 0u);
  ASSERT_TRUE(b->create_body(3, falling(5.0f, 0.0f), {}));
  const float dt = 1.0f / 60.0f;

  // Mirror the step's f32 arithmetic to find the tick of first contact.
  float y = 5.0f, vy = 0.0f;
  // Velocity is updated before position. After n ticks the drop is n(n + 1) / 2 * 9.81 / 3600,
  // which first passes the 4.5 between the body's lower face and the plane at n = 57.
  int ticks = 0;
  while (true) {
    vy = vy + -9.81f * dt;
    y = y + vy * dt;
    ++ticks;
    if (y - 0.5f < 0.0f) break;
  }
  // Starts at 1 to run one tick fewer than counted, so the landing falls in the single step after
  // the loop.
  for (int i = 1; i < ticks; ++i) {
    b->step(dt);
    EXPECT_EQ(b->poll_contacts(nullptr, 0), 0u) << "tick " << i;
  }
  b->step(dt);
  mvl::ContactEvent e[2];
  ASSERT_EQ(b->poll_contacts(e, 2), 1u);
  EXPECT_EQ(e[0].body_a, 3u);
  EXPECT_EQ(e[0].body_b, mvl::kNoSlot);
  // The impulse is the downward speed on arrival, taken before restitution 0 stops the body.
  EXPECT_FLOAT_EQ(e[0].impulse, -vy);
  EXPECT_FLOAT_EQ(e[0].point.x, 1.0f);
  EXPECT_FLOAT_EQ(e[0].point.y, 0.0f);
  EXPECT_FLOAT_EQ(e[0].point.z, -2.0f);
  EXPECT_FLOAT_EQ(e[0].normal.y, 1.0f);

  // Resting: pinned at its half height, one event a tick with impulse |g| dt.
  for (int i = 0; i < 5; ++i) {
    b->step(dt);
    ASSERT_EQ(b->poll_contacts(e, 2), 1u);
    EXPECT_FLOAT_EQ(e[0].impulse, 9.81f * dt);
    mvl_vec3 p;
    mvl_quat q;
    b->get_transform(3, p, q);
    EXPECT_EQ(p.y, 0.5f);
  }
  // Polling does not consume.
  EXPECT_EQ(b->poll_contacts(nullptr, 0), 1u);
}

TEST(NullBackend, BounceScalesVerticalAndDampsHorizontalSpeed) {
  Backend b;
  // The centre starts at its resting height, so the first step already goes through the plane:
  // -3.1635 turns into about 1.58 upwards, while x and z keep 0.7 of their speed.
  mvl_body_desc d = falling(0.5f, 0.5f);
  d.linear_velocity = {2.0f, -3.0f, -1.0f};
  ASSERT_TRUE(b->create_body(0, d, {}));
  const float dt = 1.0f / 60.0f;
  b->step(dt);
  mvl_vec3 v, w;
  b->get_velocity(0, v, w);
  const float vy = -3.0f + -9.81f * dt;
  EXPECT_FLOAT_EQ(v.y, -vy * 0.5f);
  EXPECT_FLOAT_EQ(v.x, 2.0f * 0.7f);
  EXPECT_FLOAT_EQ(v.z, -1.0f * 0.7f);

  // A body without height rests with its centre on the plane.
  ASSERT_TRUE(b->create_body(1, falling(0.01f, 0.0f, -1.0f), {}));
  // The drops per step are about 0.0027, 0.0055 and 0.0082, so from 0.01 the plane is reached in
  // the third step.
  for (int i = 0; i < 5; ++i) b->step(dt);
  mvl_vec3 p;
  mvl_quat q;
  b->get_transform(1, p, q);
  EXPECT_EQ(p.y, 0.0f);
}

TEST(NullBackend, OnlyDynamicBodiesMoveOrTakeImpulses) {
  Backend b;
  mvl_body_desc kin = falling(3.0f, 0.0f);
  kin.motion = 1;
  mvl_body_desc stat = falling(3.0f, 0.0f);
  stat.motion = 0;
  ASSERT_TRUE(b->create_body(0, kin, {}));
  ASSERT_TRUE(b->create_body(1, stat, {}));
  b->set_velocity(0, {1, 1, 1}, {0, 0, 0});
  b->add_impulse(1, {5, 5, 5});
  b->step(0.1f);
  mvl_vec3 p, v, w;
  mvl_quat q;
  b->get_transform(0, p, q);
  EXPECT_EQ(p.y, 3.0f);
  b->get_velocity(1, v, w);
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(b->active_bodies(), 0u);
  EXPECT_FALSE(b->create_body(16, kin, {}));  // beyond the array
}

TEST(NullBackend, FullEventListStillBounces) {
  Backend b(8200);
  // Eight bodies more than the 8192 events the list takes. Contacts are recorded in slot order, so
  // slots 8192 to 8199 go without one.
  for (uint32_t i = 0; i < 8200; ++i) ASSERT_TRUE(b->create_body(i, falling(0.5f, 1.0f), {}));
  b->step(1.0f / 60.0f);
  EXPECT_EQ(b->poll_contacts(nullptr, 0), 8192u);
  mvl::ContactEvent last;
  std::vector<mvl::ContactEvent> all(8192);
  b->poll_contacts(all.data(), 8192);
  last = all.back();
  EXPECT_EQ(last.body_a, 8191u);
  mvl_vec3 v, w;
  b->get_velocity(8199, v, w);
  EXPECT_GT(v.y, 0.0f);  // bounced although no event was recorded
}

TEST(NullBackend, RaycastHitsOnlyTheGround) {
  Backend b;
  struct Case {
    mvl_vec3 origin, dir;
    float max;
    bool hit;
    float distance;
  };
  const Case cases[] = {
      {{0, 10, 0}, {0, -1, 0}, 20, true, 10},
      {{0, 10, 0}, {0, -1, 0}, 10, true, 10},  // exactly at the maximum counts
      {{0, 10, 0}, {0, -1, 0}, 9, false, 0},
      {{0, 10, 0}, {0, -2, 0}, 20, true, 5},  // measured in direction lengths
      {{0, -1, 0}, {0, -1, 0}, 20, false, 0},
      {{0, 10, 0}, {0, 1, 0}, 20, false, 0},
  };
  for (const Case& c : cases) {
    mvl::RayHit hit = {};
    ASSERT_EQ(b->raycast(c.origin, c.dir, c.max, hit), c.hit) << c.origin.y << " " << c.dir.y << " " << c.max;
    if (!c.hit) continue;
    EXPECT_EQ(hit.body, mvl::kGroundHit);
    EXPECT_FLOAT_EQ(hit.distance, c.distance);
    EXPECT_FLOAT_EQ(hit.normal.y, 1.0f);
  }
  mvl::RayHit hit = {};
  // The ray drops 4 in 4 direction lengths, so it lands at x = 1 + 4 * 1 = 5 and z = 2 + 4 * 0.5 =
  // 4.
  ASSERT_TRUE(b->raycast({1, 4, 2}, {1, -1, 0.5f}, 10, hit));
  EXPECT_FLOAT_EQ(hit.point.x, 5.0f);
  EXPECT_FLOAT_EQ(hit.point.z, 4.0f);
}

TEST(NullBackend, JointsIntegrateOnlyTheVelocityMotor) {
  Backend b;
  mvl_joint_desc j = {};
  j.type = 1;
  ASSERT_TRUE(b->create_joint(0, j, 0, mvl::kNoSlot));
  ASSERT_TRUE(b->create_joint(1, j, 0, mvl::kNoSlot));
  b->set_motor(0, 1, 2.0f);
  // Mode 2 has no effect on the reported state, which stays 0 and 0, while mode 1 adds 2 * dt to
  // the position in a step.
  b->set_motor(1, 2, 2.0f);
  const float dt = 1.0f / 60.0f;
  float expected = 0.0f;
  for (int i = 0; i < 3; ++i) {
    b->step(dt);
    expected = expected + 2.0f * dt;
  }
  float a = -1, c = -1;
  ASSERT_TRUE(b->get_joint_state(0, a, c));
  EXPECT_EQ(a, expected);
  EXPECT_EQ(c, 2.0f);
  ASSERT_TRUE(b->get_joint_state(1, a, c));
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(c, 0.0f);
  b->destroy_joint(0);
  EXPECT_FALSE(b->get_joint_state(0, a, c));
  EXPECT_FALSE(b->get_joint_state(9999, a, c));
  EXPECT_EQ(a, 0.0f);
  // A slot beyond the array grows it.
  ASSERT_TRUE(b->create_joint(600, j, 0, mvl::kNoSlot));
  EXPECT_TRUE(b->get_joint_state(600, a, c));
}

TEST(NullBackend, StateBlobRoundTripsToIdenticalBytes) {
  Backend b;
  ASSERT_TRUE(b->create_body(2, falling(4.0f, 0.3f), {}));
  mvl_joint_desc j = {};
  ASSERT_TRUE(b->create_joint(5, j, 2, mvl::kNoSlot));
  b->set_motor(5, 1, 1.5f);
  b->step(1.0f / 60.0f);
  mvl::StateBlob saved, again;
  // The blob copies whole storage, not just live records: 512 joints go in although only slot 5 is
  // in use.
  b->save_state(saved);
  // The page of body records that holds slot 2 (its index and records), the
  // joint array, and their two counts.
  EXPECT_EQ(saved.size(), 4 + mvl::SlotPages<mvl::NullBody>::kPageSlots * sizeof(mvl::NullBody) +
                              512 * sizeof(mvl::NullJoint) + 8);
  mvl_vec3 p0;
  mvl_quat q0;
  b->get_transform(2, p0, q0);
  for (int i = 0; i < 10; ++i) b->step(1.0f / 60.0f);
  // Changed between save and restore, so the last step can show which gravity is in force.
  b->set_gravity({0, -1, 0});
  ASSERT_TRUE(b->restore_state(saved));
  b->save_state(again);
  EXPECT_EQ(again, saved);
  mvl_vec3 p;
  mvl_quat q;
  b->get_transform(2, p, q);
  EXPECT_EQ(std::memcmp(&p, &p0, sizeof p), 0);
  // Gravity is not part of the blob: the restored body falls under the new one.
  mvl_vec3 v0, w0, v1, w1;
  b->get_velocity(2, v0, w0);
  b->step(1.0f / 60.0f);
  b->get_velocity(2, v1, w1);
  EXPECT_EQ(v1.y, v0.y + -1.0f * (1.0f / 60.0f));
}

TEST(NullBackend, RefusesBlobsThatDoNotFit) {
  Backend small(16), large(200);
  mvl::StateBlob blob;
  ASSERT_TRUE(large->create_body(150, falling(1.0f, 0.0f), {}));
  EXPECT_FALSE(small->create_body(16, falling(1.0f, 0.0f), {}));
  large->save_state(blob);
  EXPECT_FALSE(small->restore_state(blob));  // more bodies than it may hold
  mvl::StateBlob mine;
  small->save_state(mine);
  EXPECT_TRUE(small->restore_state(mine));
  // One byte short is enough to be refused. Even this empty state has bytes to drop, since the
  // counts are stored.
  mine.pop_back();
  EXPECT_FALSE(small->restore_state(mine));
  EXPECT_FALSE(small->restore_state({}));
}

// The arrays grow as slots are used; a blob taken before restores, and what
// grew since is dead again.
TEST(NullBackend, BlobFromBeforeGrowthRestores) {
  Backend b(1000);
  ASSERT_TRUE(b->create_body(1, falling(4.0f, 0.0f), {}));
  mvl::StateBlob early;
  b->save_state(early);
  // Neither this body nor joint 700 existed when the blob was taken, so restoring has to kill both
  // and not just rewrite slot 1.
  ASSERT_TRUE(b->create_body(900, falling(7.0f, 0.0f), {}));
  mvl_joint_desc j = {};
  ASSERT_TRUE(b->create_joint(700, j, 1, mvl::kNoSlot));
  b->step(1.0f / 60.0f);
  EXPECT_EQ(b->active_bodies(), 2u);
  ASSERT_TRUE(b->restore_state(early));
  EXPECT_EQ(b->active_bodies(), 1u);
  float a = 0, c = 0;
  EXPECT_FALSE(b->get_joint_state(700, a, c));
  mvl_vec3 p;
  mvl_quat q;
  b->get_transform(1, p, q);
  EXPECT_EQ(p.y, 4.0f);
  mvl::StateBlob again;
  b->save_state(again);
  ASSERT_TRUE(b->create_body(900, falling(7.0f, 0.0f), {}));  // the slot is free again
}

// A dead slot reads as a body at the origin with identity rotation and no velocity. Slot 100,
// beyond the 16 this backend holds, may be asked as well.
TEST(NullBackend, DeadSlotsAnswerHarmlessly) {
  Backend b;
  ASSERT_TRUE(b->create_body(1, falling(2.0f, 0.0f), {}));
  b->destroy_body(1);
  mvl_vec3 p, v, w;
  mvl_quat q;
  b->get_transform(1, p, q);
  EXPECT_EQ(p.y, 0.0f);
  EXPECT_EQ(q.w, 1.0f);
  b->get_velocity(100, v, w);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_FALSE(b->is_sliding(1));
}

}  // namespace
