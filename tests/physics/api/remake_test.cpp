// Making things again as they were: qor_body_create_with_id brings a body
// back under a given id (its slot off the free list, its sequence number
// from the id) and refuses ids it cannot give; qor_constraint_create_at
// builds a joint as it was first built, from recorded poses, while the
// bodies keep their own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "tests/physics/api/qor_test_support.h"

namespace {

using qor_test::Reports;
using qor_test::V;
using qor_test::World;

qor_world_settings small_world() {
  qor_world_settings s;
  qor_world_settings_init(&s);
  s.max_bodies = 8;
  return s;
}

struct Box {
  qor_shape* shape = qor_shape_box(V(0.5f, 0.5f, 0.5f), 0.05f);
  ~Box() { qor_shape_release(shape); }
  qor_body_settings at(qor_vec3 p, uint32_t motion = 2) const {
    qor_body_settings s;
    qor_body_settings_init(&s, shape, &p, motion, motion != 0 ? 1u : 0u);
    return s;
  }
};

bool manager_valid(const qor_world* w) {
  std::string why;
  const bool ok = w->system.GetBodyManager().validate(&why);
  EXPECT_TRUE(ok) << why;
  return ok;
}

TEST(QorBodyWithID, BringsABodyBackUnderItsIdOrRefuses) {
  Reports reports;
  const qor_world_settings ws = small_world();
  World w(&ws);
  Box box;
  std::vector<uint32_t> ids;
  for (int i = 0; i < 3; ++i) {
    const qor_body_settings s = box.at(V(float(i) * 2.0f, 1, 0));
    ids.push_back(qor_body_create(w, &s, 1));
  }
  qor_body_destroy(w, ids[1]);  // slot 1 free, its sequence stepped to 1
  const qor_body_settings s = box.at(V(5, 5, 5));
  const uint32_t wanted = 0x05000001u;  // slot 1, sequence 5
  ASSERT_EQ(qor_body_create_with_id(w, &s, wanted, 1), wanted) << reports.last();
  EXPECT_EQ(qor_body_is_valid(w, wanted), 1);
  EXPECT_EQ(qor_body_is_active(w, wanted), 1);
  EXPECT_FLOAT_EQ(qor_body_get_position(w, wanted).y, 5.0f);
  EXPECT_TRUE(manager_valid(w));

  struct Case {
    const char* what;
    uint32_t id;
  };
  const Case refused[] = {
      {"bit 23 set", 0x00800002u},
      {"the invalid id", QOR_INVALID_BODY_ID},
      {"beyond the table", 8u},
      {"taken", ids[0]},
      {"taken under another sequence", 0x03000000u},
      {"taken by the body just made", wanted},
  };
  for (const Case& c : refused) {
    reports.clear();
    EXPECT_EQ(qor_body_create_with_id(w, &s, c.id, 1), QOR_INVALID_BODY_ID) << c.what;
    char text[96];
    std::snprintf(text, sizeof text, "qor_body_create_with_id: BodyID 0x%08x nicht frei", c.id);
    EXPECT_EQ(reports.last(), text) << c.what;
    EXPECT_EQ(qor_world_get_num_bodies(w), 3u) << c.what;
  }
  EXPECT_TRUE(manager_valid(w));

  // Ordinary creation never hands out the slot taken; once that body goes,
  // its sequence steps on from the id's.
  const uint32_t next = qor_body_create(w, &s, 1);
  EXPECT_EQ(next, 3u);
  qor_body_destroy(w, wanted);
  EXPECT_EQ(qor_body_create(w, &s, 1), 0x06000001u);
  EXPECT_TRUE(manager_valid(w));
  // The settings are checked as qor_body_create checks them.
  reports.clear();
  EXPECT_EQ(qor_body_create_with_id(w, nullptr, 0x00000004u, 1), QOR_INVALID_BODY_ID);
  EXPECT_EQ(reports.last(), "qor_body_create: Settings oder Shape ist NULL");
}

// Two boxes side by side (their centres of mass at their origins), welded
// in one of three ways, then stepped: made where they stand; made with the
// recorded poses after both were moved and turned (and put back after);
// made plainly after the move (and put back after).
enum class Weld { where_they_stand, at_recorded_poses, after_the_move };

struct Welded {
  Box box;
  World w;
  uint32_t a = 0, b = 0;
  qor_constraint* joint = nullptr;
  explicit Welded(Weld how) {
    const qor_body_settings sa = box.at(V(0, 2, 0)), sb = box.at(V(1.0f, 2, 0));
    a = qor_body_create(w, &sa, 1);
    b = qor_body_create(w, &sb, 1);
    const qor_vec3 pa = qor_body_get_position(w, a), pb = qor_body_get_position(w, b);
    const qor_quat qa = qor_body_get_rotation(w, a), qb = qor_body_get_rotation(w, b);
    qor_constraint_settings s;
    qor_constraint_settings_init(&s, 0);
    const qor_quat turned = qor_quat_from_axis_angle(V(0, 0, 1), 0.7f);
    if (how == Weld::where_they_stand) {
      qor_body_set_transform(w, a, pa, qa, 1);
      qor_body_set_transform(w, b, pb, qb, 1);
      joint = qor_constraint_create(w, a, b, &s);
    } else {
      qor_body_set_transform(w, a, V(3, 7, -2), turned, 1);
      qor_body_set_transform(w, b, V(-4, 1, 6), qor_quat_identity(), 1);
      const qor_vec3 moved_a = qor_body_get_position(w, a), moved_b = qor_body_get_position(w, b);
      const qor_quat turned_a = qor_body_get_rotation(w, a);
      joint = how == Weld::at_recorded_poses ? qor_constraint_create_at(w, a, b, &s, pa, qa, pb, qb)
                                             : qor_constraint_create(w, a, b, &s);
      // The bodies kept their own poses, bit for bit.
      const qor_vec3 now_a = qor_body_get_position(w, a), now_b = qor_body_get_position(w, b);
      const qor_quat now_qa = qor_body_get_rotation(w, a);
      EXPECT_EQ(std::memcmp(&now_a, &moved_a, sizeof now_a), 0);
      EXPECT_EQ(std::memcmp(&now_b, &moved_b, sizeof now_b), 0);
      EXPECT_EQ(std::memcmp(&now_qa, &turned_a, sizeof now_qa), 0);
      qor_body_set_transform(w, a, pa, qa, 1);
      qor_body_set_transform(w, b, pb, qb, 1);
    }
    EXPECT_NE(joint, nullptr);
    // A spin, so that a weld of another pose shows at once.
    qor_body_set_angular_velocity(w, a, V(0, 0, 2));
  }
  std::vector<uint8_t> blob() const {
    std::vector<uint8_t> bytes(qor_world_save_state(w, nullptr, 0));
    qor_world_save_state(w, bytes.data(), bytes.size());
    return bytes;
  }
};

TEST(QorConstraintAt, AJointMadeAtRecordedPosesIsTheJointFirstMade) {
  Reports reports;
  Welded twin(Weld::where_they_stand), remade(Weld::at_recorded_poses), other(Weld::after_the_move);
  EXPECT_EQ(remade.blob(), twin.blob());
  bool other_differs = false;
  for (int step = 0; step < 60; ++step) {
    for (Welded* world : {&twin, &remade, &other}) qor_world_step(world->w, 1.0f / 60.0f, 1);
    ASSERT_EQ(qor_world_get_state_hash(remade.w), qor_world_get_state_hash(twin.w)) << step;
    other_differs |= qor_world_get_state_hash(other.w) != qor_world_get_state_hash(twin.w);
  }
  EXPECT_EQ(remade.blob(), twin.blob()) << "the joint's block and everything else";
  EXPECT_TRUE(other_differs) << "made after the move, the weld holds another pose";
  EXPECT_TRUE(reports.texts().empty()) << reports.last();

  // Refusals as qor_constraint_create's.
  qor_constraint_settings s;
  qor_constraint_settings_init(&s, 0);
  EXPECT_EQ(qor_constraint_create_at(twin.w, twin.a, QOR_INVALID_BODY_ID, &s, V(0, 0, 0), qor_quat_identity(),
                                     V(0, 0, 0), qor_quat_identity()),
            nullptr);
  EXPECT_EQ(reports.last().rfind("qor_constraint_create: body2 fehlt", 0), 0u) << reports.last();
}

}  // namespace
