// Bodies: the settings record, creation with its fix-ups and refusals, ids
// going stale, the getters and setters, forces and impulses with the
// degrees-of-freedom mask, motion type changes, the guard, and the
// constraints that go with a destroyed or removed body.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "physics/api/QorInternal.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/FixedConstraint.h"
#include "tests/physics/api/qor_test_support.h"

namespace {

using qor_test::Reports;
using qor_test::V;
using qor_test::World;

// Shared setup for the body tests. Members are built in the order written, so the report collector
// exists before the world and outlives it. The destructor body runs before any member is torn
// down, so both shapes are released while the world and its bodies still exist; this relies on
// each body holding its own reference to its shape.
struct BodyWorld : ::testing::Test {
  Reports reports;
  World world;
  qor_shape* sphere = qor_shape_sphere(0.5f);
  qor_shape* box = qor_shape_box(V(1, 1, 1), 0.05f);

  ~BodyWorld() override {
    qor_shape_release(sphere);
    qor_shape_release(box);
  }

  // Creates a body on object layer 1. The edit callback runs after the defaults are filled in and
  // before creation, so a test overrides only the fields it cares about. The result is passed back
  // unchecked and may be QOR_INVALID_BODY_ID.
  uint32_t Make(const qor_shape* shape, qor_vec3 at, uint32_t motion, int activate = 1,
                const std::function<void(qor_body_settings&)>& edit = nullptr) {
    qor_body_settings s;
    qor_body_settings_init(&s, shape, &at, motion, 1);
    if (edit) edit(s);
    return qor_body_create(world, &s, activate);
  }
  // Asks the system to check its own consistency. validate fills the text before the failure
  // message is streamed, so a failing test prints the reason. Call it at the end of a test that
  // changes bodies or joints.
  void ExpectValid() {
    std::string why;
    EXPECT_TRUE(world.get()->system.validate(&why)) << why;
  }
};

TEST_F(BodyWorld, SettingsInitDefaults) {
  qor_body_settings s;
  // The record starts as 0x5A bytes, so a field that the init function leaves unwritten shows up
  // as garbage. Starting from zeros would hide a missing write to any field whose default is zero.
  std::memset(&s, 0x5A, sizeof s);
  const qor_vec3 at = V(1, 2, 3);
  qor_body_settings_init(&s, sphere, &at, 2, 9);
  EXPECT_EQ(s.shape, sphere);
  EXPECT_EQ(s.position.y, 2.0f);
  EXPECT_EQ(s.rotation.w, 1.0f);
  EXPECT_EQ(s.rotation.x, 0.0f);
  EXPECT_EQ(s.linear_velocity.x, 0.0f);
  EXPECT_EQ(s.angular_velocity.z, 0.0f);
  EXPECT_EQ(s.scale.x, 1.0f);
  EXPECT_EQ(s.scale.z, 1.0f);
  // Motion type 2 and layer 9 are the arguments handed in above, as are the shape and the
  // position. The other fields compared here are defaults.
  EXPECT_EQ(s.motion_type, 2u);
  EXPECT_EQ(s.motion_quality, 0u);
  EXPECT_EQ(s.object_layer, 9u);
  EXPECT_EQ(s.allowed_dofs, 0x3Fu);
  EXPECT_EQ(s.friction, 0.6f);
  EXPECT_EQ(s.restitution, 0.0f);
  EXPECT_EQ(s.linear_damping, 0.05f);
  EXPECT_EQ(s.angular_damping, 0.05f);
  EXPECT_EQ(s.gravity_factor, 1.0f);
  EXPECT_EQ(s.mass_override, 0.0f);
  EXPECT_EQ(s.inertia_multiplier, 1.0f);
  EXPECT_EQ(s.max_linear_speed, 500.0f);
  EXPECT_FLOAT_EQ(s.max_angular_speed, 47.1238899f);
  EXPECT_EQ(s.is_sensor, 0u);
  EXPECT_EQ(s.allow_sleeping, 1u);
  EXPECT_EQ(s.gyroscopic_force, 0u);
  EXPECT_EQ(s.user_data, 0u);
  for (uint8_t b : s.reserved) EXPECT_EQ(b, 0);
  // A null record is reported rather than written to. The shape and position are valid here, so
  // the record is the only null argument.
  qor_body_settings_init(nullptr, sphere, &at, 2, 0);
  EXPECT_EQ(reports.last(), "qor_body_settings_init: NULL");
}

TEST_F(BodyWorld, CreationRefusals) {
  qor_body_settings s;
  const qor_vec3 at = V(0, 0, 0);
  // Motion type 3 is one past the highest type these tests create, 2. The record is otherwise
  // usable, and the last case below depends on that.
  qor_body_settings_init(&s, sphere, &at, 3, 0);
  struct Case {
    qor_world* w;
    const qor_body_settings* settings;
    const char* text;
  };
  // The copy also carries motion type 3, yet the expected text is the one about the shape. The
  // first three cases therefore pin the order of the checks too: world, then settings and shape,
  // then motion type.
  qor_body_settings noShape = s;
  noShape.shape = nullptr;
  const Case cases[] = {
      {nullptr, &s, "qor_body_create: NULL-Welt"},
      {world, nullptr, "qor_body_create: Settings oder Shape ist NULL"},
      {world, &noShape, "qor_body_create: Settings oder Shape ist NULL"},
      {world, &s, "qor_body_create: motion_type 3 unbekannt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qor_body_create(c.w, c.settings, 1), QOR_INVALID_BODY_ID) << c.text;
    EXPECT_EQ(reports.last(), c.text);
  }
  // A refusal must leave nothing behind: after four failed calls the world still counts no bodies.
  EXPECT_EQ(qor_world_get_num_bodies(world), 0u);

  qor_world_settings ws;
  qor_world_settings_init(&ws);
  // A limit of two makes the full state reachable with two creations; the third must then fail.
  ws.max_bodies = 2;
  World small(&ws);
  // The record still holds the refused type 3 from above. With a valid type, only the body limit
  // can turn a creation down.
  s.motion_type = 2;
  EXPECT_NE(qor_body_create(small, &s, 1), QOR_INVALID_BODY_ID);
  EXPECT_NE(qor_body_create(small, &s, 1), QOR_INVALID_BODY_ID);
  // Clearing here ties the text checked below to the third creation alone.
  reports.clear();
  EXPECT_EQ(qor_body_create(small, &s, 1), QOR_INVALID_BODY_ID);
  EXPECT_EQ(reports.last(), "qor_body_create: Welt ist voll (max_bodies)");
  EXPECT_EQ(qor_world_get_num_bodies(small), 2u);
}

TEST_F(BodyWorld, CreationFixesUpTheRecord) {
  // Each edit plants a value that creation replaces or trims without a report. Zero scale becomes
  // 1, speed limits of 0 and -1 become the defaults 500 and 47.12, and a zero quaternion becomes
  // the identity. The layer keeps its low 16 bits, so 0x10005 is stored as 5. The mask 0x40 has
  // none of the six valid bits, since 0x40 & 0x3F is 0, and so turns into 0x3F.
  const uint32_t id = Make(box, V(0, 0, 0), 2, 1, [](qor_body_settings& s) {
    s.scale = V(0, 0, 0);
    s.max_linear_speed = 0.0f;
    s.max_angular_speed = -1.0f;
    s.inertia_multiplier = 0.0f;
    s.allowed_dofs = 0x40;  // nothing in the low six bits: all
    s.rotation = qor_quat{0, 0, 0, 0};
    s.object_layer = 0x10005;
    s.motion_quality = 1;
    s.user_data = 0x1122334455667788ull;
  });
  ASSERT_NE(id, QOR_INVALID_BODY_ID);
  // The stored values are read from the body itself, because the settings record only shows what
  // was asked for. The ASSERT on the pointer guards the dereferences that follow.
  const Qorvik::Body* body = world.get()->system.GetBodyManager().TryGetBody(Qorvik::BodyID(id));
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->GetScale().x, 1.0f);
  EXPECT_EQ(body->GetScale().y, 1.0f);
  EXPECT_EQ(body->GetObjectLayer(), 5u);
  EXPECT_EQ(body->GetRotation().w, 1.0f);
  const Qorvik::MotionProperties* mp = body->GetMotionProperties();
  EXPECT_EQ(mp->GetMaxLinearVelocity(), 500.0f);
  EXPECT_FLOAT_EQ(mp->GetMaxAngularVelocity(), 47.1238899f);
  EXPECT_EQ(mp->GetAllowedDOFs(), 0x3F);
  EXPECT_EQ(mp->GetMotionQuality(), Qorvik::EMotionQuality::LinearCast);
  // The eight bytes all differ, so a value cut to 32 bits or with its halves swapped would not
  // compare equal.
  EXPECT_EQ(qor_body_get_user_data(world, id), 0x1122334455667788ull);
  EXPECT_EQ(reports.size(), 0u) << reports.last();
  ExpectValid();
}

// The activate argument only matters for a body that can move: the static one (motion type 0)
// stays inactive although it was created with 1. A later activate call on it is ignored without a
// report, so the active count is 1 after creation.
TEST_F(BodyWorld, ActivationAtCreation) {
  const uint32_t asleep = Make(sphere, V(0, 0, 0), 2, 0);
  const uint32_t awake = Make(sphere, V(3, 0, 0), 2, 1);
  const uint32_t fixed = Make(box, V(0, -3, 0), 0, 1);
  EXPECT_EQ(qor_body_is_valid(world, asleep), 1);
  EXPECT_EQ(qor_body_is_active(world, asleep), 0);
  EXPECT_EQ(qor_body_is_active(world, awake), 1);
  EXPECT_EQ(qor_body_is_active(world, fixed), 0);
  EXPECT_EQ(qor_world_get_num_active_bodies(world), 1u);
  qor_body_activate(world, fixed);
  EXPECT_EQ(qor_body_is_active(world, fixed), 0);
  qor_body_activate(world, asleep);
  EXPECT_EQ(qor_body_is_active(world, asleep), 1);
  qor_body_deactivate(world, awake);
  EXPECT_EQ(qor_body_is_active(world, awake), 0);
  EXPECT_EQ(reports.size(), 0u) << reports.last();
  ExpectValid();
}

TEST_F(BodyWorld, ImpulsesForcesAndTheirRefusals) {
  // Created asleep and with a mass of 2, so the impulse of 1 below must both wake it and give a
  // speed of 1 / 2 = 0.5.
  const uint32_t ball = Make(sphere, V(0, 0, 0), 2, 0, [](qor_body_settings& s) { s.mass_override = 2.0f; });
  EXPECT_FLOAT_EQ(qor_body_get_mass(world, ball), 2.0f);
  qor_body_add_impulse(world, ball, V(1, 0, 0));
  EXPECT_FLOAT_EQ(qor_body_get_linear_velocity(world, ball).x, 0.5f);
  EXPECT_EQ(qor_body_is_active(world, ball), 1);  // woken by the impulse

  // Off-centre: the arm (0, 1, 0) × (1, 0, 0) turns it about -z.
  qor_body_add_impulse_at(world, ball, V(1, 0, 0), V(0, 1, 0));
  // The second impulse of 1 adds another 0.5 to the 0.5 already there. Acting off-centre does not
  // reduce its linear share.
  EXPECT_FLOAT_EQ(qor_body_get_linear_velocity(world, ball).x, 1.0f);
  EXPECT_LT(qor_body_get_angular_velocity(world, ball).z, 0.0f);

  // The world has not stepped, so the ball is still at the origin and the arm is (1, 0, 0). The
  // torque is (1, 0, 0) × (0, 0, 2) = (0, -2, 0), which gives the -2 expected about y.
  qor_body_add_force_at(world, ball, V(0, 0, 2), V(1, 0, 0));
  const Qorvik::MotionProperties* mp =
      world.get()->system.GetBodyManager().TryGetBody(Qorvik::BodyID(ball))->GetMotionProperties();
  EXPECT_EQ(mp->GetAccumulatedForce().z, 2.0f);
  EXPECT_EQ(mp->GetAccumulatedTorque().y, -2.0f);
  // These add to what is already accumulated. They touch other components than the call above, x
  // of the force and z of the torque, so each can be read back on its own.
  qor_body_add_force(world, ball, V(1, 0, 0));
  qor_body_add_torque(world, ball, V(0, 0, 3));
  EXPECT_EQ(mp->GetAccumulatedForce().x, 1.0f);
  EXPECT_EQ(mp->GetAccumulatedTorque().z, 3.0f);
  EXPECT_EQ(reports.size(), 0u) << reports.last();

  const uint32_t ground = Make(box, V(0, -5, 0), 0);
  const uint32_t mover = Make(box, V(5, 0, 0), 1);
  const char* refused[] = {"qor_body_add_force", "qor_body_add_torque", "qor_body_add_impulse",
                           "qor_body_add_angular_impulse"};
  // Runs the same calls on a static body (type 0) and on one of type 1; only type 2 accepts forces
  // and impulses. The four reports must come in call order, as the table of names is compared by
  // index.
  for (uint32_t id : {ground, mover}) {
    qor_body_add_force(world, id, V(1, 0, 0));
    qor_body_add_torque(world, id, V(1, 0, 0));
    qor_body_add_impulse(world, id, V(1, 0, 0));
    qor_body_add_angular_impulse(world, id, V(1, 0, 0));
    // An ASSERT rather than an EXPECT, because the next line indexes four texts and must not run
    // with fewer.
    ASSERT_EQ(reports.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(reports.texts()[i], std::string(refused[i]) + ": Koerper ist nicht dynamisch");
    reports.clear();
    // The point forms skip such bodies without a word.
    qor_body_add_force_at(world, id, V(1, 0, 0), V(0, 0, 0));
    qor_body_add_impulse_at(world, id, V(1, 0, 0), V(0, 1, 0));
    EXPECT_EQ(reports.size(), 0u);
    const qor_vec3 v = qor_body_get_linear_velocity(world, id);
    EXPECT_EQ(v.x, 0.0f);
  }
  EXPECT_EQ(qor_body_get_mass(world, ground), 0.0f);
  ExpectValid();
}

TEST_F(BodyWorld, AngularImpulsesKeepToTheRotationBits) {
  const uint32_t free = Make(box, V(0, 0, 0), 2);
  // In the mask, bits 0 to 2 are the translations and bits 3 to 5 the rotations about x, y and z.
  // 0x07 therefore allows no rotation at all, while 0x17 adds bit 4 and allows rotation about y
  // only.
  const uint32_t sliding = Make(box, V(5, 0, 0), 2, 1, [](qor_body_settings& s) { s.allowed_dofs = 0x07; });
  const uint32_t yOnly = Make(box, V(10, 0, 0), 2, 1, [](qor_body_settings& s) { s.allowed_dofs = 0x17; });
  // All three bodies get the same impulse with a share on every axis, so differences in the
  // resulting spin come from the masks.
  for (uint32_t id : {free, sliding, yOnly}) qor_body_add_angular_impulse(world, id, V(1, 1, 1));
  const qor_vec3 w1 = qor_body_get_angular_velocity(world, free);
  EXPECT_GT(w1.x, 0.0f);
  EXPECT_GT(w1.z, 0.0f);
  const qor_vec3 w2 = qor_body_get_angular_velocity(world, sliding);
  EXPECT_EQ(w2.x, 0.0f);
  EXPECT_EQ(w2.y, 0.0f);
  EXPECT_EQ(w2.z, 0.0f);
  const qor_vec3 w3 = qor_body_get_angular_velocity(world, yOnly);
  EXPECT_EQ(w3.x, 0.0f);
  EXPECT_GT(w3.y, 0.0f);
  EXPECT_EQ(w3.z, 0.0f);
  // The linear change is not masked by this function.
  qor_body_add_impulse(world, sliding, V(0, 4, 0));
  EXPECT_GT(qor_body_get_linear_velocity(world, sliding).y, 0.0f);
}

TEST_F(BodyWorld, APositionIsTheCentreOfMassATransformTakesTheOrigin) {
  // Two equal spheres at x = 0 and x = 2 put the centre of mass at x = 1, away from the shape's
  // origin. With a single centred sphere the two points would coincide and the test could not tell
  // them apart.
  const qor_compound_child children[] = {{sphere, {0, 0, 0}, {0, 0, 0, 1}, {}},
                                         {sphere, {2, 0, 0}, {0, 0, 0, 1}, {}}};
  qor_shape* pair = qor_shape_compound(children, 2);
  const uint32_t id = Make(pair, V(0, 0, 0), 2);
  qor_shape_release(pair);  // the body keeps its own reference
  qor_vec3 p = qor_body_get_position(world, id);
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  EXPECT_FLOAT_EQ(p.y, 0.0f);
  EXPECT_FLOAT_EQ(p.z, 0.0f);
  // The origin goes to (0, 5, 0), so the centre of mass is read back at (1, 5, 0). The all-zero
  // quaternion is taken as the identity without a report, as at creation.
  qor_body_set_transform(world, id, V(0, 5, 0), qor_quat{0, 0, 0, 0}, 0);
  p = qor_body_get_position(world, id);
  EXPECT_FLOAT_EQ(p.x, 1.0f);
  EXPECT_FLOAT_EQ(p.y, 5.0f);
  const qor_quat q = qor_body_get_rotation(world, id);
  EXPECT_EQ(q.w, 1.0f);
  const qor_aabox bounds = qor_body_get_world_bounds(world, id);
  // The spheres of radius 0.5 now sit at (0, 5, 0) and (2, 5, 0): x runs from 0 - 0.5 to 2 + 0.5,
  // and y starts at 5 - 0.5.
  EXPECT_FLOAT_EQ(bounds.min.x, -0.5f);
  EXPECT_FLOAT_EQ(bounds.max.x, 2.5f);
  EXPECT_FLOAT_EQ(bounds.min.y, 4.5f);
  EXPECT_EQ(reports.size(), 0u) << reports.last();
  ExpectValid();
}

TEST_F(BodyWorld, SettersAndMotionTypes) {
  // Created asleep, so that being active further down can only come from the velocity setters.
  const uint32_t ball = Make(sphere, V(0, 0, 0), 2, 0);
  const uint32_t fixed = Make(box, V(0, -3, 0), 0);
  qor_body_set_friction(world, ball, 0.25f);
  qor_body_set_restitution(world, ball, 0.75f);
  qor_body_set_user_data(world, ball, 42);
  EXPECT_EQ(qor_body_get_friction(world, ball), 0.25f);
  EXPECT_EQ(qor_body_get_restitution(world, ball), 0.75f);
  EXPECT_EQ(qor_body_get_user_data(world, ball), 42u);
  // Velocities are taken as given, beyond the speed limit too, and wake.
  qor_body_set_linear_velocity(world, ball, V(900, 0, 0));
  qor_body_set_angular_velocity(world, ball, V(0, 1, 0));
  EXPECT_EQ(qor_body_get_linear_velocity(world, ball).x, 900.0f);
  EXPECT_EQ(qor_body_get_angular_velocity(world, ball).y, 1.0f);
  EXPECT_EQ(qor_body_is_active(world, ball), 1);
  // A static body ignores a velocity silently: it still reads zero and no report is made.
  qor_body_set_linear_velocity(world, fixed, V(1, 0, 0));
  EXPECT_EQ(qor_body_get_linear_velocity(world, fixed).x, 0.0f);
  EXPECT_EQ(reports.size(), 0u) << reports.last();

  // The type given at creation limits later changes. A body created static has no motion
  // properties and cannot become dynamic, whereas the ball, created dynamic, may turn static and
  // back again below.
  qor_body_set_motion_type(world, fixed, 2, 1);
  EXPECT_EQ(reports.last(), "qor_body_set_motion_type: statisch erzeugter Koerper hat keine MotionProperties");
  qor_body_set_motion_type(world, ball, 3, 1);
  EXPECT_EQ(reports.last(), "qor_body_set_motion_type: unbekannt");
  reports.clear();
  qor_body_set_motion_type(world, ball, 0, 1);
  EXPECT_EQ(qor_body_get_motion_type(world, ball), 0u);
  qor_body_deactivate(world, ball);
  // An activate argument of 0 leaves the body asleep after the change of type.
  qor_body_set_motion_type(world, ball, 2, 0);
  EXPECT_EQ(qor_body_get_motion_type(world, ball), 2u);
  EXPECT_EQ(qor_body_is_active(world, ball), 0);
  // The type is already 2, yet the activate argument still takes effect and wakes the ball.
  qor_body_set_motion_type(world, ball, 2, 1);
  EXPECT_EQ(qor_body_is_active(world, ball), 1);
  qor_body_set_motion_type(world, ball, 1, 0);
  EXPECT_EQ(qor_body_get_motion_type(world, ball), 1u);
  EXPECT_EQ(reports.size(), 0u) << reports.last();
}

// Every function that takes a body id, with a stale id: each reports under
// its own name and returns its neutral value.
TEST_F(BodyWorld, AStaleIdIsRefusedByEveryFunction) {
  const uint32_t first = Make(sphere, V(0, 0, 0), 2);
  EXPECT_EQ(first, 0u);
  qor_body_destroy(world, first);
  EXPECT_EQ(qor_body_is_valid(world, first), 0);
  EXPECT_EQ(reports.size(), 0u);
  const uint32_t next = Make(sphere, V(0, 0, 0), 2);
  // The new body reuses slot 0, and the count in the top byte of the id goes from 0 to 1. The old
  // id thus points at a slot that is occupied again, and only that top byte tells the two bodies
  // apart.
  EXPECT_EQ(next, 0x01000000u);

  const uint32_t stale = first;
  const qor_vec3 v = V(1, 1, 1);
  // The name is both the label on failure and the expected start of the report. Functions without
  // a return value simply answer true, so for them the report and the state hash are the check.
  struct Case {
    const char* name;
    std::function<bool()> call;  // true when the neutral value came back
  };
  auto zero = [](qor_vec3 r) { return r.x == 0.0f && r.y == 0.0f && r.z == 0.0f; };
  const Case cases[] = {
      {"qor_body_destroy", [&] { qor_body_destroy(world, stale); return true; }},
      {"qor_body_remove", [&] { qor_body_remove(world, stale); return true; }},
      {"qor_body_get_position", [&] { return zero(qor_body_get_position(world, stale)); }},
      {"qor_body_get_rotation", [&] { return qor_body_get_rotation(world, stale).w == 1.0f; }},
      {"qor_body_get_linear_velocity", [&] { return zero(qor_body_get_linear_velocity(world, stale)); }},
      {"qor_body_get_angular_velocity", [&] { return zero(qor_body_get_angular_velocity(world, stale)); }},
      {"qor_body_get_mass", [&] { return qor_body_get_mass(world, stale) == 0.0f; }},
      {"qor_body_get_motion_type", [&] { return qor_body_get_motion_type(world, stale) == 0; }},
      {"qor_body_get_friction", [&] { return qor_body_get_friction(world, stale) == 0.0f; }},
      {"qor_body_get_restitution", [&] { return qor_body_get_restitution(world, stale) == 0.0f; }},
      {"qor_body_get_user_data", [&] { return qor_body_get_user_data(world, stale) == 0; }},
      {"qor_body_is_active", [&] { return qor_body_is_active(world, stale) == 0; }},
      {"qor_body_get_world_bounds", [&] {
         const qor_aabox b = qor_body_get_world_bounds(world, stale);
         return zero(b.min) && zero(b.max);
       }},
      {"qor_body_set_friction", [&] { qor_body_set_friction(world, stale, 1); return true; }},
      {"qor_body_set_restitution", [&] { qor_body_set_restitution(world, stale, 1); return true; }},
      {"qor_body_set_user_data", [&] { qor_body_set_user_data(world, stale, 1); return true; }},
      {"qor_body_set_transform", [&] { qor_body_set_transform(world, stale, v, qor_quat{0, 0, 0, 1}, 1); return true; }},
      {"qor_body_set_linear_velocity", [&] { qor_body_set_linear_velocity(world, stale, v); return true; }},
      {"qor_body_set_angular_velocity", [&] { qor_body_set_angular_velocity(world, stale, v); return true; }},
      {"qor_body_add_force", [&] { qor_body_add_force(world, stale, v); return true; }},
      {"qor_body_add_torque", [&] { qor_body_add_torque(world, stale, v); return true; }},
      {"qor_body_add_impulse", [&] { qor_body_add_impulse(world, stale, v); return true; }},
      {"qor_body_add_angular_impulse", [&] { qor_body_add_angular_impulse(world, stale, v); return true; }},
      {"qor_body_add_force_at", [&] { qor_body_add_force_at(world, stale, v, v); return true; }},
      {"qor_body_add_impulse_at", [&] { qor_body_add_impulse_at(world, stale, v, v); return true; }},
      {"qor_body_set_motion_type", [&] { qor_body_set_motion_type(world, stale, 2, 1); return true; }},
      {"qor_body_activate", [&] { qor_body_activate(world, stale); return true; }},
      {"qor_body_deactivate", [&] { qor_body_deactivate(world, stale); return true; }},
  };
  // Taken once the second body exists. If a call below let the stale id through, it would act on
  // that body in slot 0, and the comparison after the loop is there to notice.
  const uint64_t hash = qor_world_get_state_hash(world);
  for (const Case& c : cases) {
    // Emptied before each call, so that exactly one report per function can be required.
    reports.clear();
    EXPECT_TRUE(c.call()) << c.name;
    ASSERT_EQ(reports.size(), 1u) << c.name;
    EXPECT_EQ(reports.last(), std::string(c.name) + ": ungueltige BodyID 0x00000000");
  }
  EXPECT_EQ(qor_world_get_state_hash(world), hash);
  EXPECT_EQ(qor_body_is_valid(world, next), 1);

  // An id past the table and a null world.
  reports.clear();
  qor_body_get_position(world, 0x00123456u);
  EXPECT_EQ(reports.last(), "qor_body_get_position: ungueltige BodyID 0x00123456");
  qor_body_get_position(nullptr, next);
  EXPECT_EQ(reports.last(), "qor_body_get_position: NULL-Welt");
  // The validity query is the one function here that answers a null world or a stale id with a
  // plain 0 and no error, so it can be used to probe an id.
  EXPECT_EQ(qor_body_is_valid(nullptr, next), 0);
  ExpectValid();
}

// While the world steps (the flag set by hand; the world suite sets it from
// inside a real step), every write is refused under its own name before its
// arguments are looked at, and nothing changes.
TEST_F(BodyWorld, WritesAreRefusedDuringTheStep) {
  const uint32_t ball = Make(sphere, V(0, 0, 0), 2);
  const uint64_t hash = qor_world_get_state_hash(world);
  const qor_vec3 v = V(1, 1, 1);
  const uint32_t bad = 0x00777777u;  // the guard comes before the id
  qor_body_settings s;
  qor_body_settings_init(&s, sphere, &v, 2, 0);
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  // Most calls use a live body and usable values, so only the step flag can refuse them. The
  // transform call has a bad id and the motion type call an unknown type 7; both must still give
  // the step text, and only that one.
  const Case cases[] = {
      {"qor_body_create", [&] { EXPECT_EQ(qor_body_create(world, &s, 1), QOR_INVALID_BODY_ID); }},
      {"qor_body_destroy", [&] { qor_body_destroy(world, ball); }},
      {"qor_body_remove", [&] { qor_body_remove(world, ball); }},
      {"qor_body_set_friction", [&] { qor_body_set_friction(world, ball, 9); }},
      {"qor_body_set_restitution", [&] { qor_body_set_restitution(world, ball, 9); }},
      {"qor_body_set_user_data", [&] { qor_body_set_user_data(world, ball, 9); }},
      {"qor_body_set_transform", [&] { qor_body_set_transform(world, bad, v, qor_quat{0, 0, 0, 1}, 1); }},
      {"qor_body_set_linear_velocity", [&] { qor_body_set_linear_velocity(world, ball, v); }},
      {"qor_body_set_angular_velocity", [&] { qor_body_set_angular_velocity(world, ball, v); }},
      {"qor_body_add_force", [&] { qor_body_add_force(world, ball, v); }},
      {"qor_body_add_torque", [&] { qor_body_add_torque(world, ball, v); }},
      {"qor_body_add_impulse", [&] { qor_body_add_impulse(world, ball, v); }},
      {"qor_body_add_angular_impulse", [&] { qor_body_add_angular_impulse(world, ball, v); }},
      {"qor_body_add_force_at", [&] { qor_body_add_force_at(world, ball, v, v); }},
      {"qor_body_add_impulse_at", [&] { qor_body_add_impulse_at(world, ball, v, v); }},
      {"qor_body_set_motion_type", [&] { qor_body_set_motion_type(world, ball, 7, 1); }},
      {"qor_body_activate", [&] { qor_body_activate(world, ball); }},
      {"qor_body_deactivate", [&] { qor_body_deactivate(world, ball); }},
  };
  world.get()->inStep = true;
  for (const Case& c : cases) {
    reports.clear();
    c.call();
    ASSERT_EQ(reports.size(), 1u) << c.name;
    // The literal is split after \xA7 because a hex escape takes in every hex digit that follows,
    // so the 1 and 5 would become part of it. The two bytes are the UTF-8 form of the section
    // sign.
    EXPECT_EQ(reports.last(), std::string(c.name) + ": waehrend qor_world_step() verboten (\xC2\xA7" "15.2)");
  }
  world.get()->inStep = false;
  EXPECT_EQ(qor_world_get_state_hash(world), hash);
  // The refused setters passed 9 for friction and user data, so the defaults 0.6 and 0 show that
  // neither got through. The body count of 1 covers the refused create, destroy and remove.
  EXPECT_EQ(qor_body_get_friction(world, ball), 0.6f);
  EXPECT_EQ(qor_body_get_user_data(world, ball), 0u);
  EXPECT_EQ(qor_world_get_num_bodies(world), 1u);
}

// A joint on a destroyed or removed body leaves the world's list with it,
// so neither the list nor the system keeps a pointer to the body.
TEST_F(BodyWorld, DestroyingOrRemovingABodyTakesItsJointsAlong) {
  qor_world* w = world.get();
  const uint32_t a = Make(box, V(0, 0, 0), 2);
  const uint32_t b = Make(box, V(2, 0, 0), 2);
  const uint32_t c = Make(box, V(4, 0, 0), 2);
  Qorvik::BodyManager& bodies = w->system.GetBodyManager();
  // Builds a joint by hand and enters it in three places: the system, the world's own list and the
  // owner registry. Removing a body has to clear all three, and the checks below look at each.
  // Both ids must be live, since the lookups are dereferenced at once.
  auto weld = [&](uint32_t x, uint32_t y) {
    Qorvik::FixedConstraintSettings fs;
    fs.mAutoDetectPoint = true;
    Qorvik::Constraint* joint =
        new Qorvik::FixedConstraint(*bodies.TryGetBody(Qorvik::BodyID(x)), *bodies.TryGetBody(Qorvik::BodyID(y)), fs);
    w->system.AddConstraint(joint);
    w->constraints.emplace_back(joint);
    qor::RegisterOwner(joint, w, qor::OwnedKind::Constraint);
    return joint;
  };
  // The three joints form a triangle. Destroying b must take ab and bc, which touch it, and leave
  // ac, which does not.
  Qorvik::Constraint* ab = weld(a, b);
  Qorvik::Constraint* bc = weld(b, c);
  Qorvik::Constraint* ac = weld(a, c);
  // Put to sleep first, so that finding c active afterwards shows that losing its joint to b woke
  // it.
  qor_body_deactivate(w, c);
  qor_body_destroy(w, b);
  ASSERT_EQ(w->constraints.size(), 1u);
  EXPECT_EQ(w->constraints[0].GetPtr(), ac);
  ASSERT_EQ(w->system.GetConstraints().size(), 1u);
  // These pointers may already be dangling. They serve only as lookup keys in the registry and
  // must not be dereferenced from here on.
  EXPECT_EQ(qor::FindOwner(ab), nullptr);
  EXPECT_EQ(qor::FindOwner(bc), nullptr);
  EXPECT_EQ(qor::FindOwner(ac), w);
  // Its partner was woken when the joint went.
  EXPECT_EQ(qor_body_is_active(w, c), 1);
  ExpectValid();

  // Removing c takes the last joint, ac, and ends the id's validity just as destroying does. The
  // report names 0x00000002 because c was the third body created in a fresh world.
  qor_body_remove(w, c);
  EXPECT_TRUE(w->constraints.empty());
  EXPECT_TRUE(w->system.GetConstraints().empty());
  EXPECT_EQ(qor_body_is_valid(w, c), 0);
  qor_body_get_position(w, c);
  EXPECT_EQ(reports.last(), "qor_body_get_position: ungueltige BodyID 0x00000002");
  ExpectValid();
  // A real step over what is left: one body and empty joint lists. A pointer to a removed body or
  // joint that had stayed in the system could be followed here.
  qor_world_step(w, 1.0f / 60.0f, 1);
  EXPECT_EQ(qor_body_is_valid(w, a), 1);
}

}  // namespace
