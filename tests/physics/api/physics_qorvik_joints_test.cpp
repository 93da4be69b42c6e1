// The Qorvik backend's joints, step and contact events: the axis and normal
// rules as the engine joint holds them, motors with and without a strength,
// the joint state values, the contact impulse estimate, the order and
// filtering of the events, and friction switching by speed.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <set>

#include "physics/constraints/HingeConstraint.h"
#include "physics/constraints/SliderConstraint.h"
#include "tests/physics/api/qorvik_backend_rig.h"

namespace {

using mvl::kNoSlot;
using qorvik_test::box;
using qorvik_test::joint;
using qorvik_test::Rig;

const Qorvik::Constraint* engine_joint(const Rig& rig, uint32_t slot) {
  return reinterpret_cast<const Qorvik::Constraint*>(rig.t->joints.at(slot).constraint);
}

TEST(QorvikJoints, AxisAndNormalRules) {
  struct Case {
    const char* what;
    mvl_vec3 axis, normal;
    Qorvik::Vec3 engine_axis, engine_normal;
  };
  const Case cases[] = {
      {"both zero", {0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {"normal along the axis", {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 1, 0}},
      {"normal off the axis", {1, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}},
      {"lengths ignored", {0, 0, 2}, {0, 3, 0}, {0, 0, 1}, {0, 1, 0}},
      {"nearly along", {0, 1, 0}, {0.1f, 1, 0}, {0, 1, 0}, {0, 0, -1}},
  };
  Rig rig;
  ASSERT_TRUE(rig.b->create_body(0, box({0, 2, 0}), {}));
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    ASSERT_TRUE(rig.b->create_joint(i, joint(1, {0, 2, 0}, c.axis, c.normal), 0, kNoSlot)) << c.what;
    const auto* hinge = dynamic_cast<const Qorvik::HingeConstraint*>(engine_joint(rig, i));
    ASSERT_NE(hinge, nullptr) << c.what;
    EXPECT_LT((hinge->GetLocalHingeAxis1() - c.engine_axis).Length(), 1e-6f) << c.what;
    EXPECT_LT((hinge->GetLocalNormalAxis1() - c.engine_normal).Length(), 1e-6f) << c.what;
  }
  // A slider without limits runs free; with them it takes the description's.
  mvl_joint_desc free_slider = joint(2, {0, 2, 0}, {1, 0, 0});
  mvl_joint_desc held = free_slider;
  held.limits_on = 1;
  held.limit_min = -0.25f;
  held.limit_max = 0.5f;
  ASSERT_TRUE(rig.b->create_joint(10, free_slider, 0, kNoSlot));
  ASSERT_TRUE(rig.b->create_joint(11, held, 0, kNoSlot));
  const auto* s10 = dynamic_cast<const Qorvik::SliderConstraint*>(engine_joint(rig, 10));
  const auto* s11 = dynamic_cast<const Qorvik::SliderConstraint*>(engine_joint(rig, 11));
  ASSERT_TRUE(s10 != nullptr && s11 != nullptr);
  EXPECT_EQ(s10->GetLimitsMin(), -FLT_MAX);
  EXPECT_EQ(s10->GetLimitsMax(), FLT_MAX);
  EXPECT_EQ(s11->GetLimitsMin(), -0.25f);
  EXPECT_EQ(s11->GetLimitsMax(), 0.5f);
}

TEST(QorvikJoints, CreationRefusalsAndTheTable) {
  Rig rig;
  ASSERT_TRUE(rig.b->create_body(0, box({0, 2, 0}), {}));
  ASSERT_TRUE(rig.b->create_body(1, box({2, 2, 0}), {}));
  const mvl_joint_desc fixed = joint(0, {1, 2, 0}, {0, 1, 0});
  EXPECT_FALSE(rig.b->create_joint(0, fixed, 5, 1)) << "body a must live";
  ASSERT_TRUE(rig.b->create_joint(0, fixed, 0, 1));
  EXPECT_FALSE(rig.b->create_joint(0, fixed, 0, 1)) << "a used slot";
  EXPECT_EQ(rig.t->joints[0].body_b, 1u);
  // A free body slot b anchors the joint to the world.
  ASSERT_TRUE(rig.b->create_joint(1, fixed, 1, 9));
  EXPECT_EQ(rig.t->joints[1].body_b, kNoSlot);
  // Beyond the table, it grows to the slot and 64 more.
  ASSERT_TRUE(rig.b->create_joint(600, fixed, 0, kNoSlot));
  EXPECT_EQ(rig.t->joints.size(), 664u);
  EXPECT_FALSE(rig.b->create_joint(0xFFFFFFF0u, fixed, 0, kNoSlot));
  EXPECT_EQ(rig.t->joints.size(), 664u);
  // The backend word reaches the engine joint's user data.
  mvl_joint_desc tagged = fixed;
  tagged.backend_word = 0xC0FFEEu;
  ASSERT_TRUE(rig.b->create_joint(2, tagged, 0, kNoSlot));
  EXPECT_EQ(engine_joint(rig, 2)->GetUserData(), 0xC0FFEEu);
  // A body's destruction takes its joints, and their slots free up.
  rig.b->destroy_body(1);
  EXPECT_FALSE(rig.t->joints[0].used);
  EXPECT_FALSE(rig.t->joints[1].used);
  EXPECT_TRUE(rig.t->joints[2].used);
  EXPECT_EQ(rig.world()->constraints.size(), 2u);
  rig.b->destroy_joint(2);
  rig.b->destroy_joint(2);
  rig.b->destroy_joint(100000);
  EXPECT_EQ(rig.world()->constraints.size(), 1u);
}

// A box of half 0.1 (8 kg, inertia 0.053333 about each axis) hinged to the
// world about Y through its centre, or sliding along X on the world.
struct Drive {
  const char* what;
  uint32_t type;
  float strength;
  float target;
  int ticks;
  bool position;  // output a (the slider's position) rather than b
  float expected, tolerance;
  bool awake;  // a motor that barely turns the box would let it fall asleep
};

TEST(QorvikJoints, MotorsDriveWithAndWithoutAStrength) {
  const Drive cases[] = {
      {"hinge, strength 0 is unlimited", 1, 0.0f, 2.0f, 30, false, 2.0f, 0.05f, false},
      {"hinge, strength 10", 1, 10.0f, 2.0f, 30, false, 2.0f, 0.05f, false},
      // 0.01 / 0.053333 = 0.1875 rad/s each second
      {"hinge, strength 0.01", 1, 0.01f, 2.0f, 60, false, 0.1875f, 0.1875f * 0.05f, true},
      // Past 3.14: a slider without limits does not stop at an angle's range.
      {"slider on the world, limits off", 2, 0.0f, 1.0f, 240, true, 4.0f, 0.05f, false},
  };
  for (const Drive& c : cases) {
    Rig rig;
    mvl_body_desc cube = box({0, 2, 0}, 2, {0.1f, 0.1f, 0.1f});
    cube.no_sleep = c.awake ? 1u : 0u;
    ASSERT_TRUE(rig.b->create_body(0, cube, {}));
    EXPECT_NEAR(1.0f / rig.t->bodies[0].inverse_mass, 8.0f, 1e-4f);
    mvl_joint_desc d = joint(c.type, {0, 2, 0}, c.type == 1 ? mvl_vec3{0, 1, 0} : mvl_vec3{1, 0, 0});
    d.motor_strength = c.strength;
    ASSERT_TRUE(rig.b->create_joint(0, d, 0, kNoSlot)) << c.what;
    rig.b->set_motor(0, 1, c.target);
    rig.step(c.ticks);
    float a = 0.0f, b = 0.0f;
    ASSERT_TRUE(rig.b->get_joint_state(0, a, b)) << c.what;
    EXPECT_NEAR(c.position ? a : b, c.expected, c.tolerance) << c.what;
  }
}

TEST(QorvikJoints, MotorModesAndTypesWithoutAMotor) {
  Rig rig;
  ASSERT_TRUE(rig.b->create_body(0, box({0, 2, 0}, 2, {0.1f, 0.1f, 0.1f}), {}));
  ASSERT_TRUE(rig.b->create_body(1, box({3, 2, 0}, 2, {0.1f, 0.1f, 0.1f}), {}));
  mvl_joint_desc hinge = joint(1, {0, 2, 0}, {0, 1, 0});
  hinge.motor_strength = 10.0f;
  ASSERT_TRUE(rig.b->create_joint(0, hinge, 0, kNoSlot));
  ASSERT_TRUE(rig.b->create_joint(1, joint(3, {3, 2, 0}, {0, 1, 0}), 1, kNoSlot));
  const auto* engine = dynamic_cast<const Qorvik::HingeConstraint*>(engine_joint(rig, 0));
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->mMotor.mMaxTorque, 10.0f);
  EXPECT_EQ(engine->mMotor.mMinTorque, -10.0f);
  struct Step {
    int32_t mode;
    float value;
    uint8_t engine_mode;
  };
  const Step steps[] = {
      {2, 0.75f, Qorvik::MotorSettings::cPosition},
      {1, INFINITY, Qorvik::MotorSettings::cPosition},  // refused whole
      {7, 1.0f, Qorvik::MotorSettings::cOff},
      {1, -3.0f, Qorvik::MotorSettings::cVelocity},
      {0, 0.0f, Qorvik::MotorSettings::cOff},
  };
  for (const Step& s : steps) {
    rig.b->set_motor(0, s.mode, s.value);
    EXPECT_EQ(engine->mMotor.mMode, s.engine_mode) << s.mode;
  }
  EXPECT_EQ(engine->mMotor.mTargetPosition, 0.75f);
  EXPECT_EQ(engine->mMotor.mTargetVelocity, -3.0f);
  EXPECT_EQ(engine->mMotor.mMaxTorque, 10.0f);
  // A point joint has no motor: nothing reaches the engine.
  rig.reports.clear();
  rig.b->set_motor(1, 1, 1.0f);
  rig.b->set_motor(40, 1, 1.0f);
  EXPECT_TRUE(rig.reports.texts().empty()) << rig.reports.last();
}

qor_quat about(qor_vec3 axis, float angle) { return qor_quat_from_axis_angle(axis, angle); }

TEST(QorvikJoints, JointStateValues) {
  Rig rig;
  ASSERT_TRUE(rig.b->create_body(0, box({0, 1, 0}, 2, {0.2f, 0.2f, 0.2f}), {}));
  ASSERT_TRUE(rig.b->create_body(1, box({1, 1, 0}, 2, {0.2f, 0.2f, 0.2f}), {}));
  ASSERT_TRUE(rig.b->create_body(2, box({5, 1, 0}, 2, {0.2f, 0.2f, 0.2f}), {}));
  ASSERT_TRUE(rig.b->create_joint(0, joint(1, {0.5f, 1, 0}, {0, 0, 1}), 0, 1));  // hinge a-b
  ASSERT_TRUE(rig.b->create_joint(1, joint(2, {0.5f, 1, 0}, {1, 0, 0}), 0, 1));  // slider a-b
  ASSERT_TRUE(rig.b->create_joint(2, joint(1, {5, 1, 0}, {0, 0, 1}), 2, kNoSlot));  // hinge on the world
  ASSERT_TRUE(rig.b->create_joint(3, joint(4, {0, 1, 0}, {0, 1, 0}, {1, 1, 0}), 0, 1));  // distance
  for (uint32_t j = 0; j < 4; ++j) {
    float a = 7.0f, b = 7.0f;
    ASSERT_TRUE(rig.b->get_joint_state(j, a, b)) << j;
    EXPECT_EQ(a, 0.0f) << j;
    EXPECT_EQ(b, 0.0f) << j;
  }
  const mvl_quat half_radian = mvl::qorvik::to_mvl(about({0, 0, 1}, 0.5f));
  rig.b->set_transform(1, {1, 1, 0}, half_radian);
  rig.b->set_transform(2, {5, 1, 0}, half_radian);
  float a = 0.0f, b = 0.0f;
  ASSERT_TRUE(rig.b->get_joint_state(0, a, b));
  EXPECT_NEAR(a, 0.5f, 1e-5f);
  ASSERT_TRUE(rig.b->get_joint_state(2, a, b));
  EXPECT_NEAR(a, -0.5f, 1e-5f) << "the world's rotation is the identity";
  rig.b->set_transform(1, {1.3f, 1, 0}, {0, 0, 0, 1});
  ASSERT_TRUE(rig.b->get_joint_state(1, a, b));
  EXPECT_NEAR(a, 0.3f, 1e-5f);
  // Speeds: b relative to a along the axis.
  rig.b->set_velocity(0, {0.5f, 0, 0}, {0, 0, 0.25f});
  rig.b->set_velocity(1, {2.0f, 0, 0}, {0, 0, 1.0f});
  ASSERT_TRUE(rig.b->get_joint_state(0, a, b));
  EXPECT_NEAR(b, 0.75f, 1e-6f);
  ASSERT_TRUE(rig.b->get_joint_state(1, a, b));
  EXPECT_NEAR(b, 1.5f, 1e-6f);
  // Free slots and dead tables answer false.
  a = b = 7.0f;
  EXPECT_FALSE(rig.b->get_joint_state(9, a, b));
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(b, 0.0f);
  EXPECT_FALSE(rig.b->get_joint_state(100000, a, b));
}

// Spheres of unit mass (radius 0.5) meeting head-on at 2 in a world
// without gravity.
TEST(QorvikContacts, HeadOnImpulse) {
  Rig rig;
  rig.b->set_gravity({0, 0, 0});
  mvl_body_desc left = qorvik_test::body(1, {0.5f, 0, 0}, {-1.0f, 5, 0});
  left.density = 1.0f / (4.0f / 3.0f * 3.14159265f * 0.125f);
  left.linear_velocity = {1, 0, 0};
  mvl_body_desc right = left;
  right.position.x = 1.0f;
  right.linear_velocity = {-1, 0, 0};
  right.restitution = 0.5f;
  ASSERT_TRUE(rig.b->create_body(0, left, {}));
  ASSERT_TRUE(rig.b->create_body(1, right, {}));
  EXPECT_NEAR(qor_body_get_mass(rig.world(), rig.id(0)), 1.0f, 1e-5f);
  float impulse = -1.0f;
  for (int tick = 0; tick < 60 && impulse < 0.0f; ++tick) {
    rig.step(1);
    mvl::ContactEvent e{};
    if (rig.b->poll_contacts(&e, 1) > 0) impulse = e.impulse;
  }
  EXPECT_NEAR(impulse, 1.5f, 1e-3f);
  // The spheres part afterwards: no approach, no impulse.
  rig.step(10);
  mvl::ContactEvent e{};
  if (rig.b->poll_contacts(&e, 1) > 0) {
    EXPECT_EQ(e.impulse, 0.0f);
  }
}

TEST(QorvikContacts, EventsAreSortedAndNeverNameTheAnchor) {
  Rig rig;
  ASSERT_TRUE(rig.b->create_body(9, box({0, -0.5f, 0}, 0, {6, 0.5f, 6}), {}));
  // Slot 0 rests on the anchor at the origin; the others stand in columns
  // made in an order that is not the slots'.
  ASSERT_TRUE(rig.b->create_body(0, box({0, 0.5f, 0}), {}));
  const uint32_t order[] = {5, 2, 7, 1, 4, 3};
  for (uint32_t i = 0; i < 6; ++i)
    ASSERT_TRUE(rig.b->create_body(order[i], box({2.0f + 1.5f * float(i % 2), 0.5f + 1.0f * float(i / 2), 0}), {}));
  bool anchor_seen = false;
  for (int tick = 0; tick < 30; ++tick) {
    rig.step(1);
    const qor_contact_event* engine = qor_world_get_contact_events(rig.world());
    for (uint32_t i = 0; i < qor_world_get_num_contact_events(rig.world()); ++i)
      anchor_seen |= engine[i].body1 == rig.t->anchor || engine[i].body2 == rig.t->anchor;
    const uint32_t count = rig.b->poll_contacts(nullptr, 0);
    std::vector<mvl::ContactEvent> events(count + 1);
    ASSERT_EQ(rig.b->poll_contacts(events.data(), count + 1), count);
    events.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_TRUE(events[i].body_a < 10 && events[i].body_b < 10) << tick;
      if (i > 0) {
        const auto& p = events[i - 1];
        const auto& q = events[i];
        EXPECT_TRUE(p.body_a < q.body_a || (p.body_a == q.body_a && p.body_b <= q.body_b)) << tick << " " << i;
      }
      EXPECT_GE(events[i].impulse, 0.0f);
    }
    if (count > 2) {
      mvl::ContactEvent two[2];
      EXPECT_EQ(rig.b->poll_contacts(two, 2), count);
      EXPECT_EQ(two[1].body_a, events[1].body_a);
    }
  }
  EXPECT_TRUE(anchor_seen) << "the engine reports the anchor's sensor contacts, the backend must drop them";
  EXPECT_GT(rig.b->poll_contacts(nullptr, 0), 3u);
}

TEST(QorvikContacts, FrictionSwitchesBySpeed) {
  Rig rig;
  rig.b->set_gravity({0, 0, 0});
  mvl_body_desc switching = box({0, 5, 0});
  switching.friction = 0.6f;
  switching.dynamic_friction = 0.4f;
  mvl_body_desc equal = box({5, 5, 0});
  ASSERT_TRUE(rig.b->create_body(0, switching, {}));
  ASSERT_TRUE(rig.b->create_body(1, equal, {}));
  struct Case {
    float speed;
    bool sliding;
    float friction;
  };
  const Case cases[] = {{0.3f, true, 0.4f}, {0.1f, true, 0.4f}, {0.04f, false, 0.6f},
                        {0.1f, false, 0.6f}, {0.21f, true, 0.4f}, {0.049f, false, 0.6f}};
  for (const Case& c : cases) {
    for (uint32_t slot : {0u, 1u}) rig.b->set_velocity(slot, {c.speed, 0, 0}, {0, 0, 0});
    rig.step(1);
    EXPECT_EQ(rig.b->is_sliding(0), c.sliding) << c.speed;
    EXPECT_EQ(qor_body_get_friction(rig.world(), rig.id(0)), c.friction) << c.speed;
    EXPECT_FALSE(rig.b->is_sliding(1)) << c.speed;
    EXPECT_EQ(qor_body_get_friction(rig.world(), rig.id(1)), 0.6f) << c.speed;
  }
}

}  // namespace
