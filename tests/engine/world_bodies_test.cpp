/*
 * Exercises bodies through the flat interface and looks into the slot table for what the interface
 * does not show. Creation fills in defaults and copies compound parts into the slot; split and
 * merge then turn one body into several or several into one, computing new poses and velocities.
 * Those results rest on the quaternion helpers, whose order of multiplication is pinned first with
 * numbers. Refused calls must leave the bodies they were given alive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/mvl_math_internal.h"
#include "engine/world_internal.h"
#include "tests/engine/world_fixture.h"

namespace {

using mvl_test::box_at;
using mvl_test::step_n;
using mvl_test::World;

// Sine and cosine of 45 degrees: a quaternion holds half the angle, so a turn of 90 degrees uses
// this value twice.
constexpr float kS = 0.70710678f;
constexpr mvl_quat kYaw90 = {0.0f, kS, 0.0f, kS};    // 90 degrees about +y: x -> -z
constexpr mvl_quat kPitch90 = {kS, 0.0f, 0.0f, kS};  // 90 degrees about +x: y -> z

void expect_vec(mvl_vec3 a, mvl_vec3 b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// Equal rotations up to the sign of the quaternion.
void expect_rot(mvl_quat a, mvl_quat b, const char* what) {
  // A quaternion and its negation describe the same rotation, so the dot product may be 1 or -1,
  // and only its size is compared.
  EXPECT_NEAR(std::fabs(mvl::q_dot(a, b)), 1.0f, 1e-5f) << what;
}

TEST(QuatHelpers, ProductOrderAndRotationPinnedWithWorkedNumbers) {
  // q_mul(a, b) applies b first: pitch then yaw takes +y to +z, then to +x.
  const mvl_quat q = mvl::q_mul(kYaw90, kPitch90);
  // Each component is plus or minus kS * kS = 0.5. The negative z comes from the cross product of
  // the two axes, y cross x = -z, and would turn positive if the factors were swapped.
  EXPECT_NEAR(q.x, 0.5f, 1e-6f);
  EXPECT_NEAR(q.y, 0.5f, 1e-6f);
  EXPECT_NEAR(q.z, -0.5f, 1e-6f);
  EXPECT_NEAR(q.w, 0.5f, 1e-6f);
  expect_vec(mvl::q_rotate(q, {0, 1, 0}), {1, 0, 0}, "pitch then yaw");
  expect_vec(mvl::q_rotate(kYaw90, {1, 0, 0}), {0, 0, -1}, "yaw");
  expect_vec(mvl::q_rotate(mvl::q_conj(kYaw90), {1, 0, 0}), {0, 0, 1}, "inverse yaw");
}

TEST(BodyCreate, StoresDefaultsAndBoundsParts) {
  World w;
  mvl_body_desc d = {};
  d.motion = 2;
  const uint32_t h = mvl_body_create(w, &d);
  ASSERT_NE(h, 0u);
  const mvl::BodySlot& s = w.w->bodies[mvl_handle_slot(h)];
  // The zeroed description gets a usable identity rotation, a density of 1000 and a friction of
  // 0.6; the dynamic friction left at zero follows the friction, as the 0.25 below shows again.
  EXPECT_EQ(s.desc.rotation.w, 1.0f);
  EXPECT_EQ(s.desc.density, 1000.0f);
  EXPECT_EQ(s.desc.friction, 0.6f);
  EXPECT_EQ(s.desc.dynamic_friction, 0.6f);
  EXPECT_EQ(s.desc.parts, nullptr);
  EXPECT_EQ(mvl_body_part_count(w, h), 1u);

  d.friction = 0.25f;
  // NaN is not taken for an unset value: it is stored as given instead of becoming 1000.
  d.density = std::nanf("");
  const uint32_t h2 = mvl_body_create(w, &d);
  const mvl::BodySlot& s2 = w.w->bodies[mvl_handle_slot(h2)];
  EXPECT_EQ(s2.desc.dynamic_friction, 0.25f);
  EXPECT_TRUE(std::isnan(s2.desc.density));

  // More than 4096 parts do not make creation fail; the list is cut to the limit and the stored
  // count follows.
  std::vector<mvl_compound_part> parts(5000, mvl_compound_part{0, {0.1f, 0.1f, 0.1f}, {0, 0, 0}, {0, 0, 0, 1}});
  mvl_body_desc c = box_at(0, 3, 0);
  c.shape = 3;
  c.parts = parts.data();
  c.part_count = 5000;
  const uint32_t hc = mvl_body_create(w, &c);
  parts.clear();  // the world keeps its own copy
  ASSERT_NE(hc, 0u);
  EXPECT_EQ(mvl_body_part_count(w, hc), 4096u);
  const mvl::BodySlot& sc = w.w->bodies[mvl_handle_slot(hc)];
  // The description must point into the slot's own list. A pointer to the caller's array would
  // dangle once that array is gone.
  EXPECT_EQ(sc.desc.parts, sc.parts.data());
  EXPECT_EQ(sc.desc.part_count, 4096u);

  // A compound without a part list counts as one part even though part_count still says 5000. A
  // handle that names no body gives 0, so the two cases stay apart.
  c.parts = nullptr;
  const uint32_t empty = mvl_body_create(w, &c);
  EXPECT_EQ(mvl_body_part_count(w, empty), 1u);
  EXPECT_EQ(mvl_body_part_count(w, 0), 0u);
}

TEST(BodyCreate, SlotChoiceSparesSlotsAHeldSnapshotMayNeed) {
  World w(64, 1, 5);
  const mvl_body_desc d = box_at(0, 2, 0);
  uint32_t h[5];
  for (uint32_t& x : h) x = mvl_body_create(w, &d);
  step_n(w, 5);
  ASSERT_EQ(mvl_body_destroy(w, h[3]), MVL_OK);  // dies at tick 5
  step_n(w, 95);
  ASSERT_EQ(mvl_body_destroy(w, h[1]), MVL_OK);  // dies at tick 100, inside the ring
  // With a ring of 64 at tick 100, the snapshots held are those of ticks 37 to 100. Slot 3 died at
  // tick 5, before all of them, so it can be reused without harming a seek; slot 1 died at tick
  // 100.
  ASSERT_EQ(mvl_oldest_snapshot(w), 37u);
  const uint32_t a = mvl_body_create(w, &d);
  EXPECT_EQ(mvl_handle_slot(a), 3u);
  // No clean slot left: the first dead slot is taken all the same.
  const uint32_t b = mvl_body_create(w, &d);
  EXPECT_EQ(mvl_handle_slot(b), 1u);
  EXPECT_EQ(mvl_body_create(w, &d), 0u);
  EXPECT_STREQ(mvl_last_error(w), "max_bodies reached");
}

// The table grows as creations need slots; every description still points
// at its own slot's parts after the storage moved, and slots come in order.
TEST(BodyCreate, GrowingTableKeepsDescriptionsOnTheirParts) {
  // Every 500th body is a compound, six in all, so the table grows several times with part lists
  // already in it.
  World w(64, 1, 5000);
  const mvl_compound_part parts[2] = {{0, {1, 1, 1}, {0, 1, 0}, {0, 0, 0, 1}}, {1, {2, 2, 2}, {0, -1, 0}, {0, 0, 0, 1}}};
  mvl_body_desc c = box_at(0, 3, 0);
  c.shape = 3;
  c.parts = parts;
  c.part_count = 2;
  std::vector<uint32_t> compounds;
  const mvl_body_desc d = box_at(0, 2, 0);
  for (uint32_t i = 0; i < 3000; ++i) {
    const uint32_t h = mvl_body_create(w, i % 500 == 0 ? &c : &d);
    ASSERT_EQ(mvl_handle_slot(h), i);
    if (i % 500 == 0) compounds.push_back(h);
  }
  EXPECT_GE(w.w->bodies.size(), 3000u);
  EXPECT_LE(w.w->bodies.size(), 5000u);
  for (uint32_t h : compounds) {
    const mvl::BodySlot& s = w.w->bodies[mvl_handle_slot(h)];
    EXPECT_EQ(s.desc.parts, s.parts.data());
    ASSERT_EQ(s.desc.part_count, 2u);
    // Reads the second part through the stored pointer, which proves that it reaches the right
    // contents and not just a matching address.
    EXPECT_EQ(s.desc.parts[1].size.x, 2.0f);
  }
  // The 2000 bodies created here bring the table to its limit of 5000; the next creation must be
  // refused.
  for (uint32_t i = 3000; i < 5000; ++i) ASSERT_NE(mvl_body_create(w, &d), 0u);
  EXPECT_EQ(w.w->bodies.size(), 5000u);  // never beyond max bodies
  EXPECT_EQ(mvl_body_create(w, &d), 0u);
  EXPECT_STREQ(mvl_last_error(w), "max_bodies reached");
}

TEST(BodySplit, ThreePartCompoundKeepsTagAndGetsRigidVelocities) {
  World w;
  const mvl_compound_part parts[3] = {
      {0, {0.2f, 0.2f, 0.2f}, {1, 0, 0}, kPitch90},
      {1, {0.3f, 0, 0}, {0, 0, 1}, {0, 0, 0, 1}},
      {4, {0.1f, 0.4f, 0}, {0, 1, 0}, {0, 0, 0, 1}},
  };
  mvl_body_desc d = box_at(1, 2, 3);
  d.shape = 3;
  d.rotation = kYaw90;
  d.parts = parts;
  d.part_count = 3;
  d.user_tag = 77;
  d.linear_velocity = {0.5f, 0, 0};
  d.angular_velocity = {0, 2, 0};
  d.restitution = 0.25f;
  const uint32_t h = mvl_body_create(w, &d);
  ASSERT_NE(h, 0u);

  uint32_t out[4] = {};
  ASSERT_EQ(mvl_body_split(w, h, out, 4), 3u);
  EXPECT_EQ(mvl_body_valid(w, h), 0);
  // Each piece moves as its point of the spinning body did: v + w x r, with r the rotated offset.
  // For the first part r = (0,0,-1) and w = (0,2,0) give w x r = (-2,0,0), so its velocity is 0.5
  // - 2 = -1.5 along x. The third part lies on the spin axis and keeps the body's velocity.
  struct Expect {
    mvl_vec3 position, velocity;
    uint32_t shape;
  };
  // Offsets rotated by the yaw: (1,0,0) -> (0,0,-1), (0,0,1) -> (1,0,0).
  const Expect expect[3] = {
      {{1, 2, 2}, {-1.5f, 0, 0}, 0},
      {{2, 2, 3}, {0.5f, 0, -2}, 1},
      {{1, 3, 3}, {0.5f, 0, 0}, 4},
  };
  for (int i = 0; i < 3; ++i) {
    mvl_transform t;
    ASSERT_EQ(mvl_body_get(w, out[i], &t), MVL_OK);
    EXPECT_EQ(t.user_tag, 77u);
    expect_vec(t.position, expect[i].position, "split position");
    mvl_vec3 v, av;
    ASSERT_EQ(mvl_body_get_velocity(w, out[i], &v, &av), MVL_OK);
    expect_vec(v, expect[i].velocity, "split velocity");
    expect_vec(av, {0, 2, 0}, "split angular velocity");
    const mvl::BodySlot& s = w.w->bodies[mvl_handle_slot(out[i])];
    EXPECT_EQ(s.desc.shape, expect[i].shape);
    EXPECT_EQ(s.desc.restitution, 0.25f);
    // The pieces are simple bodies of their part's shape, with no part list left over from the
    // compound.
    EXPECT_EQ(s.parts.size(), 0u);
  }
  mvl_transform t0;
  mvl_body_get(w, out[0], &t0);
  expect_rot(t0.rotation, {0.5f, 0.5f, -0.5f, 0.5f}, "part rotation composed after the body's");

  // A simple body splits into itself.
  const mvl_body_desc b = box_at(0, 1, 0);
  const uint32_t hb = mvl_body_create(w, &b);
  uint32_t one = 0;
  // Nothing is destroyed here: the returned handle is the one passed in and stays valid.
  EXPECT_EQ(mvl_body_split(w, hb, &one, 1), 1u);
  EXPECT_EQ(one, hb);
  EXPECT_EQ(mvl_body_split(w, h, out, 4), 0u);  // stale
}

TEST(BodySplit, RefusesWithoutChangesWhenSlotsAreShort) {
  // The compound and the box take two of three slots. Three pieces cannot fit even if the
  // compound's own slot is freed, so the split must be refused before it destroys anything.
  World w(64, 1, 3);
  const mvl_compound_part parts[3] = {};
  mvl_body_desc d = box_at(0, 2, 0);
  d.shape = 3;
  d.parts = parts;
  d.part_count = 3;
  const uint32_t h = mvl_body_create(w, &d);
  const mvl_body_desc b = box_at(4, 2, 0);
  mvl_body_create(w, &b);
  uint32_t out[3];
  EXPECT_EQ(mvl_body_split(w, h, out, 3), 0u);
  EXPECT_EQ(mvl_body_valid(w, h), 1);
  EXPECT_EQ(mvl_body_part_count(w, h), 3u);
  EXPECT_STREQ(mvl_last_error(w), "max_bodies reached");
}

// Sizes are half extents, so the box has mass 1 (1 x 1 x 1) and the compound mass 2 (2 x 1 x 1),
// both at density 1. The numbers below follow from these weights.
TEST(BodyMerge, MassWeightedCentreAndSplitRecoversEveryPart) {
  World w;
  mvl_body_desc a = box_at(0, 1, 0);
  a.density = 1.0f;
  a.rotation = kYaw90;
  a.linear_velocity = {3, 0, 0};
  a.angular_velocity = {0, 1, 0};
  a.user_tag = 5;
  // A compound of mass 2: one 1x0.5x0.5 box part offset along its local +y,
  // the compound pitched so that the part sits at +z in the world.
  const mvl_compound_part cp = {0, {1.0f, 0.5f, 0.5f}, {0, 1, 0}, {0, 0, 0, 1}};
  mvl_body_desc b = box_at(3, 1, 0);
  b.shape = 3;
  b.density = 1.0f;
  b.rotation = kPitch90;
  b.parts = &cp;
  b.part_count = 1;
  const uint32_t ha = mvl_body_create(w, &a);
  const uint32_t hb = mvl_body_create(w, &b);
  const uint32_t list[2] = {ha, hb};
  const uint32_t m = mvl_body_merge(w, list, 2, 99);
  ASSERT_NE(m, 0u);
  EXPECT_EQ(mvl_body_valid(w, ha), 0);
  EXPECT_EQ(mvl_body_valid(w, hb), 0);
  mvl_transform t;
  ASSERT_EQ(mvl_body_get(w, m, &t), MVL_OK);
  // (1 * 0 + 2 * 3) / 3 = 2 along x. The compound enters with its body position, not with its
  // part's place at z = 1, so z stays 0.
  expect_vec(t.position, {2, 1, 0}, "mass-weighted centre");
  expect_rot(t.rotation, kYaw90, "first member's rotation");
  EXPECT_EQ(t.user_tag, 99u);
  EXPECT_EQ(mvl_body_part_count(w, m), 2u);
  const mvl::BodySlot& s = w.w->bodies[mvl_handle_slot(m)];
  EXPECT_EQ(s.desc.shape, 3u);
  EXPECT_EQ(s.desc.motion, 2u);
  EXPECT_EQ(s.desc.sensor, 0u);
  // The box lies at (-2,0,0) from the new centre. The merged body has the yaw of the first member,
  // so the offset is turned back by the inverse yaw, which takes -x to -z.
  expect_vec(s.parts[0].position, {0, 0, -2}, "first part in the merged frame");
  mvl_vec3 v, av;
  mvl_body_get_velocity(w, m, &v, &av);
  // (1 * 3 + 2 * 0) / 3 = 1: the compound was at rest.
  expect_vec(v, {1, 0, 0}, "mass-weighted velocity");
  expect_vec(av, {0, 1, 0}, "first member's angular velocity");

  // Splitting puts every part back where it was in the world.
  uint32_t out[2];
  mvl_body_set_velocity(w, m, {0, 0, 0}, {0, 0, 0});
  ASSERT_EQ(mvl_body_split(w, m, out, 2), 2u);
  mvl_transform p0, p1;
  mvl_body_get(w, out[0], &p0);
  mvl_body_get(w, out[1], &p1);
  expect_vec(p0.position, {0, 1, 0}, "box member");
  expect_rot(p0.rotation, kYaw90, "box member rotation");
  // The pitch takes the part's offset (0,1,0) to (0,0,1), which is added to the compound's
  // position (3,1,0). The part therefore went through the merged frame and back without moving.
  expect_vec(p1.position, {3, 1, 1}, "compound member's part");
  expect_rot(p1.rotation, kPitch90, "compound member's part rotation");
}

TEST(BodyMerge, StaticMemberStaleHandlesAndTooManyParts) {
  World w;
  const mvl_body_desc dyn = box_at(0, 1, 0);
  const mvl_body_desc stat = box_at(2, 1, 0, 0);
  uint32_t list[2] = {mvl_body_create(w, &dyn), mvl_body_create(w, &stat)};
  mvl_body_add_impulse(w, list[0], {5, 0, 0});
  const uint32_t m = mvl_body_merge(w, list, 2, 0);
  ASSERT_NE(m, 0u);
  // One static member makes the whole result static, and the impulse given to the dynamic member
  // is dropped with it.
  EXPECT_EQ(w.w->bodies[mvl_handle_slot(m)].desc.motion, 0u);
  mvl_vec3 v;
  mvl_body_get_velocity(w, m, &v, nullptr);
  EXPECT_EQ(v.x, 0.0f);

  // Stale handles fail, a single one included.
  EXPECT_EQ(mvl_body_merge(w, list, 1, 0), 0u);
  EXPECT_STREQ(mvl_last_error(w), "mvl_body_merge: stale body handle");
  // A list of one live body is not rebuilt: its own handle comes back. The stale case above shows
  // that the handle is checked before this shortcut.
  EXPECT_EQ(mvl_body_merge(w, &m, 1, 0), m);
  // Naming a body twice would count its mass and parts twice, so the call is refused and the body
  // lives on.
  const uint32_t twice[2] = {m, m};
  EXPECT_EQ(mvl_body_merge(w, twice, 2, 0), 0u);
  EXPECT_EQ(mvl_body_valid(w, m), 1);
  EXPECT_EQ(mvl_body_merge(w, nullptr, 2, 0), 0u);

  std::vector<mvl_compound_part> parts(4096, mvl_compound_part{0, {0.1f, 0.1f, 0.1f}, {0, 0, 0}, {0, 0, 0, 1}});
  mvl_body_desc big = box_at(0, 1, 0);
  big.shape = 3;
  big.parts = parts.data();
  big.part_count = 4096;
  // 4096 + 1 parts exceed the limit for one body. Unlike creation, a merge does not cut the list,
  // and both members stay valid after the refusal.
  const uint32_t pair[2] = {mvl_body_create(w, &big), mvl_body_create(w, &dyn)};
  EXPECT_EQ(mvl_body_merge(w, pair, 2, 0), 0u);
  EXPECT_STREQ(mvl_last_error(w), "mvl_body_merge: too many parts");
  EXPECT_EQ(mvl_body_valid(w, pair[0]), 1);
  EXPECT_EQ(mvl_body_valid(w, pair[1]), 1);
}

TEST(BodyQueries, InterpolatedPosesRaysAndContacts) {
  World w;
  const mvl_body_desc d = box_at(0, 5, 0);
  const uint32_t h = mvl_body_create(w, &d);
  mvl_test::step_n(w, 2);
  const mvl::BodySlot& s = w.w->bodies[mvl_handle_slot(h)];
  mvl_transform t[2];
  // Alpha is clamped to the range 0 to 1: 2.0 gives the current pose, -1.0 the previous one, and
  // 0.5 the midpoint.
  ASSERT_EQ(mvl_get_transforms(w, t, 2, 2.0f), 1u);
  EXPECT_EQ(t[0].position.y, s.position.y);
  ASSERT_EQ(mvl_get_transforms(w, t, 2, -1.0f), 1u);
  EXPECT_EQ(t[0].position.y, s.prev_position.y);
  ASSERT_EQ(mvl_get_transforms(w, t, 2, 0.5f), 1u);
  EXPECT_FLOAT_EQ(t[0].position.y, (s.prev_position.y + s.position.y) * 0.5f);
  EXPECT_EQ(t[0].body, h);
  EXPECT_EQ(mvl_get_transforms(w, t, 0, 0.5f), 0u);

  // Placing a body sets its previous pose too. Otherwise alpha 0 or 0.3 would show it sliding over
  // from x = 0.
  ASSERT_EQ(mvl_body_set_transform(w, h, {4, 0.5f, 0}, {0, 0, 0, 1}), MVL_OK);
  for (float alpha : {0.0f, 0.3f, 1.0f}) {
    mvl_get_transforms(w, t, 1, alpha);
    EXPECT_EQ(t[0].position.x, 4.0f) << alpha;
  }

  mvl::RayHit hit = {};
  // The body now stands at x = 4, out of the ray's way, so the ray from height 10 meets the ground
  // at y = 0 after 10 units.
  ASSERT_EQ(mvl_raycast(w, {0, 10, 0}, {0, -1, 0}, 100, &hit), 1);
  EXPECT_EQ(hit.body, 0u);  // the ground is no body
  EXPECT_FLOAT_EQ(hit.distance, 10.0f);
  EXPECT_EQ(mvl_raycast(w, {0, 10, 0}, {0, 1, 0}, 100, &hit), 0);
  EXPECT_EQ(mvl_raycast(w, {0, 10, 0}, {0, -1, 0}, 100, nullptr), 0);

  // Resting on the ground: one contact, body a as handle, the ground as 0.
  mvl_body_set_velocity(w, h, {0, 0, 0}, {0, 0, 0});
  mvl_test::step_n(w, 1);
  mvl::ContactEvent e[1];
  EXPECT_EQ(mvl_poll_contacts(w, nullptr, 0), 1u);
  ASSERT_EQ(mvl_poll_contacts(w, e, 1), 1u);
  EXPECT_EQ(e[0].body_a, h);
  EXPECT_EQ(e[0].body_b, 0u);
  // The speed gravity adds in one tick of 1/60 second, about 0.1635, with no factor for the body's
  // mass.
  EXPECT_FLOAT_EQ(e[0].impulse, 9.81f / 60.0f);
}

}  // namespace
