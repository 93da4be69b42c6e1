// Hostile body calls: every value of the settings record and every setter
// with a NaN or an infinity, negative damping and friction, dynamic bodies
// without a mass they can move with, a kinematic body made dynamic, the
// world's gravity. Each is refused with the field's name and changes
// nothing; a mass override makes a massless shape a dynamic body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/body/MotionProperties.h"
#include "tests/physics/api/hostile_calls.h"

namespace {

using namespace qor_test;

// Hands body functions numbers that are not finite, out of range or that overflow once combined,
// and checks that they are refused. Most cases are HostileCall rows for ExpectRefused, which
// builds a new Hostile world for each row, runs its optional preparation, captures the state,
// makes the call, and then demands exactly one report with the row's text and an unchanged, valid
// world. The helpers here build the rows that create bodies, starting from a good record and
// spoiling it. The remaining checks cover the other side: unusual but usable input must be
// accepted without any report.
bool Refused(Hostile& h, const qor_body_settings& s) { return qor_body_create(h.world, &s, 1) == QOR_INVALID_BODY_ID; }

// A body of a shape of its own (released after the call), its record
// spoilt further when asked.
bool RefusedWith(Hostile& h, qor_shape* shape, uint32_t motion,
                 const std::function<void(qor_body_settings&)>& spoil = nullptr) {
  // A factory that failed could otherwise look like a refusal by the body. ASSERT_NE is not
  // possible here, since it returns without a value and this function returns a bool.
  EXPECT_NE(shape, nullptr);
  qor_body_settings s = h.Settings(motion);
  s.shape = shape;
  // Runs last, so it can override any field, the shape included. Calling an empty std::function
  // would throw, hence the test.
  if (spoil) spoil(s);
  const bool refused = Refused(h, s);
  // The caller's reference is given back whether or not the body was made. The answer is stored
  // first because the shape must still exist during the call.
  qor_shape_release(shape);
  return refused;
}

// The record with one field spoilt.
HostileCall Spoilt(const char* what, std::function<void(qor_body_settings&)> spoil, std::string text) {
  // The empty second member means no preparation. The lambda keeps its own copy of spoil, because
  // the row runs long after this function has returned.
  return {what,
          {},
          [spoil](Hostile& h) {
            // Each run starts from a valid dynamic box at (0,5,0) with the unit rotation. With one
            // component spoilt, the others appear unchanged in the text: x set to -inf gives
            // "(-inf,5,0)".
            qor_body_settings s = h.Settings();
            spoil(s);
            return Refused(h, s);
          },
          "qor_body_create: " + text};
}

TEST(QorHostileBodies, SettingsTheEngineCannotComputeAreRefused) {
  // Each record has one fault, so the text must name exactly that field. Where zero is the limit,
  // the rows use both a value below it and one that is not finite, because a plain "< 0" test lets
  // NaN through: every ordered comparison with NaN is false. The sign of a printed NaN is removed
  // before comparing, so "nan" is expected throughout.
  const std::vector<HostileCall> rows = {
      Spoilt(
          "position NaN", [](qor_body_settings& s) { s.position.y = kNaN; }, "position (0,nan,0) ungueltig"),
      Spoilt(
          "position inf", [](qor_body_settings& s) { s.position.x = -kInf; }, "position (-inf,5,0) ungueltig"),
      Spoilt(
          "rotation NaN", [](qor_body_settings& s) { s.rotation.z = kNaN; }, "rotation (0,0,nan,1) ungueltig"),
      Spoilt(
          "rotation inf", [](qor_body_settings& s) { s.rotation.w = kInf; }, "rotation (0,0,0,inf) ungueltig"),
      Spoilt(
          "linear velocity", [](qor_body_settings& s) { s.linear_velocity.x = kNaN; },
          "linear_velocity (nan,0,0) ungueltig"),
      Spoilt(
          "angular velocity", [](qor_body_settings& s) { s.angular_velocity.z = kInf; },
          "angular_velocity (0,0,inf) ungueltig"),
      Spoilt(
          "scale", [](qor_body_settings& s) { s.scale.x = kNaN; }, "scale (nan,1,1) ungueltig"),
      Spoilt(
          "friction NaN", [](qor_body_settings& s) { s.friction = kNaN; }, "friction nan ungueltig"),
      Spoilt(
          "friction below 0", [](qor_body_settings& s) { s.friction = -0.5f; }, "friction -0.5 ungueltig"),
      Spoilt(
          "restitution", [](qor_body_settings& s) { s.restitution = kInf; }, "restitution inf ungueltig"),
      Spoilt(
          "linear damping NaN", [](qor_body_settings& s) { s.linear_damping = kNaN; }, "linear_damping nan ungueltig"),
      Spoilt(
          "linear damping below 0", [](qor_body_settings& s) { s.linear_damping = -1.0f; },
          "linear_damping -1 ungueltig"),
      Spoilt(
          "angular damping below 0", [](qor_body_settings& s) { s.angular_damping = -0.25f; },
          "angular_damping -0.25 ungueltig"),
      Spoilt(
          "angular damping inf", [](qor_body_settings& s) { s.angular_damping = kInf; },
          "angular_damping inf ungueltig"),
      Spoilt(
          "gravity factor", [](qor_body_settings& s) { s.gravity_factor = kNaN; }, "gravity_factor nan ungueltig"),
      Spoilt(
          "mass override inf", [](qor_body_settings& s) { s.mass_override = kInf; }, "mass_override inf ungueltig"),
      Spoilt(
          "mass override NaN", [](qor_body_settings& s) { s.mass_override = kNaN; }, "mass_override nan ungueltig"),
      Spoilt(
          "mass override below 0", [](qor_body_settings& s) { s.mass_override = -3.0f; }, "mass_override -3 ungueltig"),
      Spoilt(
          "inertia multiplier", [](qor_body_settings& s) { s.inertia_multiplier = kNaN; },
          "inertia_multiplier nan ungueltig"),
      Spoilt(
          "max linear speed", [](qor_body_settings& s) { s.max_linear_speed = kNaN; },
          "max_linear_speed nan ungueltig"),
      Spoilt(
          "max angular speed", [](qor_body_settings& s) { s.max_angular_speed = kInf; },
          "max_angular_speed inf ungueltig"),
      // Where the body would stand must be finite: its centre of mass, its
      // bounds.
      {"centre of mass past the float range",
       {},
       [](Hostile& h) {
         // Both values are finite, but their sum of 6e38 exceeds the largest float, about 3.4e38.
         // The body is static (motion 0), so the refusal does not come from the mass check.
         return RefusedWith(h, qor_shape_offset_center_of_mass(h.sphere, V(3e38f, 0, 0)), 0,
                            [](qor_body_settings& s) { s.position = V(3e38f, 0, 0); });
       },
       "qor_body_create: position (3e+38,0,0) ungueltig"},
      {"bounds past the float range by the scale",
       {},
       [](Hostile& h) {
         // Nine samples form a 3 by 3 grid, so two cells of 1e38 span 2e38, which a float still
         // holds. The body's scale of 2 makes it 4e38, which it does not, and so the text names
         // the scale and not the shape.
         static const float nine[9] = {};
         return RefusedWith(h, qor_shape_heightfield(nine, 3, V(0, 0, 0), V(1e38f, 1, 1)), 0,
                            [](qor_body_settings& s) { s.scale = V(2, 2, 2); });
       },
       "qor_body_create: scale (2,2,2) ungueltig"},
      // The same checks when the body is made again under an id.
      {"made under an id with a NaN velocity",
       {},
       [](Hostile& h) {
         qor_body_settings s = h.Settings();
         s.linear_velocity.x = kNaN;
         return qor_body_create_with_id(h.world, &s, 40, 1) == QOR_INVALID_BODY_ID;
       },
       "qor_body_create_with_id: linear_velocity (nan,0,0) ungueltig"},
      {"made under an id without a mass",
       {},
       [](Hostile& h) {
         // RefusedWith would call qor_body_create, so this row makes and releases its plane
         // itself. The record is dynamic by default, and the plane's mass of 0 is the number in
         // the text.
         qor_shape* plane = qor_shape_plane(V(0, 1, 0), 0);
         qor_body_settings s = h.Settings();
         s.shape = plane;
         const bool refused = qor_body_create_with_id(h.world, &s, 40, 1) == QOR_INVALID_BODY_ID;
         qor_shape_release(plane);
         return refused;
       },
       "qor_body_create_with_id: dynamischer Koerper ohne endliche positive Masse (0)"},
      // A static body computes with its pose too.
      {"static position",
       {},
       [](Hostile& h) {
         // Motion 0 makes the record static. A check made only for moving bodies would miss this
         // row.
         qor_body_settings s = h.Settings(0);
         s.position.z = kNaN;
         return Refused(h, s);
       },
       "qor_body_create: position (0,5,nan) ungueltig"},
  };
  ExpectRefused(rows);
}

TEST(QorHostileBodies, DynamicBodiesWithoutAMassToMoveWithAreRefused) {
  // Shapes without mass, or whose mass overflows or vanishes.
  static const float quad[] = {-1, 0, -1, 1, 0, -1, -1, 0, 1, 1, 0, 1};
  // The arrays are static, so the lambdas below can use them without a capture. Both triangles are
  // wound so that their normals point up: for 0, 2, 1 the edges (0,0,2) and (2,0,0) give the cross
  // product (0,4,0).
  static const uint32_t tris[] = {0, 2, 1, 1, 2, 3};
  static const float heights[] = {0, 0, 0, 0};
  struct Massless {
    const char* what;
    // Builds a new shape on every call, because each user releases the one it got. The table is
    // used twice, once for the refusals and once for the accepted bodies.
    std::function<qor_shape*()> make;
    const char* text;
    bool overrideHelps;  // no inertia at all; the 1e30 sphere's is infinite
  };
  // The text in brackets is the mass the engine arrived at. A sphere's mass grows with the cube of
  // its radius: 1e-40 cubed is far below the smallest float and becomes 0, while 1e30 cubed is
  // 1e90 and becomes inf.
  const Massless shapes[] = {
      {"mesh", [] { return qor_shape_mesh(quad, 4, tris, 2); }, "(0)", true},
      {"height field", [] { return qor_shape_heightfield(heights, 2, V(0, 0, 0), V(1, 1, 1)); }, "(0)", true},
      {"plane", [] { return qor_shape_plane(V(0, 1, 0), 0); }, "(0)", true},
      {"sphere of radius 1e-40", [] { return qor_shape_sphere(1e-40f); }, "(0)", true},
      {"sphere of radius 1e30", [] { return qor_shape_sphere(1e30f); }, "(inf)", false},
  };
  // Filled in a loop, then extended by two rows of their own. The sphere of radius 1e11 shows why
  // the mass check alone is not enough: its volume, about 4e33, fits a float, but inertia grows
  // with the fifth power of the radius, here 1e55.
  std::vector<HostileCall> rows;
  for (const Massless& m : shapes) {
    // The row holds its own copy of the factory and makes the shape only when it runs, since
    // RefusedWith releases the shape at the end of that run.
    const auto make = m.make;
    rows.push_back({m.what,
                    {},
                    [make](Hostile& h) { return RefusedWith(h, make(), 2); },
                    std::string("qor_body_create: dynamischer Koerper ohne endliche positive Masse ") + m.text});
  }
  // A sphere whose mass fits a float but whose inertia does not.
  rows.push_back({"sphere of radius 1e11",
                  {},
                  [](Hostile& h) { return RefusedWith(h, qor_shape_sphere(1e11f), 2); },
                  "qor_body_create: Traegheit des dynamischen Koerpers nicht endlich"});
  // A scale that makes the box's mass overflow.
  rows.push_back({"box scaled by 1e13",
                  {},
                  [](Hostile& h) {
                    qor_body_settings s = h.Settings();
                    // The box has edges of length 1, so its scaled volume is 1e39, already past
                    // the float range before any density is applied.
                    s.scale = V(1e13f, 1e13f, 1e13f);
                    return Refused(h, s);
                  },
                  "qor_body_create: dynamischer Koerper ohne endliche positive Masse (inf)"});
  ExpectRefused(rows);

  // The same shapes as static bodies are fine, and a mass override makes
  // each a dynamic body that falls onto the floor instead of through it.
  for (const Massless& m : shapes) {
    Hostile h;
    // Created after the world, so the empty count demanded at the end of the pass covers this
    // shape's calls: making the shape, the static body and the dynamic one.
    Reports reports;
    qor_shape* shape = m.make();
    qor_body_settings s = h.Settings(0);
    s.shape = shape;
    EXPECT_NE(qor_body_create(h.world, &s, 0), QOR_INVALID_BODY_ID) << m.what;
    // An override replaces the mass, not the size. With a radius of 1e30 the inertia still
    // contains 1e60 and overflows, so this shape is tried only as a static body and released
    // before the loop moves on.
    if (!m.overrideHelps) {
      qor_shape_release(shape);
      continue;
    }
    // A new record, dynamic by default, so that nothing from the static attempt carries over.
    s = h.Settings();
    s.shape = shape;
    s.position = V(10, 2, 10);
    s.mass_override = 5.0f;
    const uint32_t id = qor_body_create(h.world, &s, 1);
    ASSERT_NE(id, QOR_INVALID_BODY_ID) << m.what << " " << reports.last();
    // The shape itself yields a mass of 0, so reading back 5 shows that the override was used.
    EXPECT_FLOAT_EQ(qor_body_get_mass(h.world, id), 5.0f) << m.what;
    qor_shape_release(shape);
    EXPECT_EQ(reports.size(), 0u) << m.what << " " << reports.last();
  }
}

TEST(QorHostileBodies, SettersTheEngineCannotComputeAreRefused) {
  const qor_quat unit{0, 0, 0, 1};
  // The form "call, true" discards whatever the setter returns and always answers true. For these
  // rows the proof is therefore the single report and the unchanged world, not the result. The row
  // on the floor shows that the point is checked even for a static body, and the row on the
  // kinematic box that its velocity is checked like a dynamic body's.
  const std::vector<HostileCall> rows = {
      {"transform position",
       {},
       [=](Hostile& h) { return qor_body_set_transform(h.world, h.box, V(kNaN, 0, 0), unit, 1), true; },
       "qor_body_set_transform: position (nan,0,0) ungueltig"},
      {"transform rotation",
       {},
       [](Hostile& h) {
         return qor_body_set_transform(h.world, h.box, V(0, 1, 0), qor_quat{0, kInf, 0, 1}, 1), true;
       },
       "qor_body_set_transform: rotation (0,inf,0,1) ungueltig"},
      {"linear velocity",
       {},
       [](Hostile& h) { return qor_body_set_linear_velocity(h.world, h.box, V(0, kNaN, 0)), true; },
       "qor_body_set_linear_velocity: velocity (0,nan,0) ungueltig"},
      {"angular velocity",
       {},
       [](Hostile& h) { return qor_body_set_angular_velocity(h.world, h.ball, V(kInf, 0, 0)), true; },
       "qor_body_set_angular_velocity: velocity (inf,0,0) ungueltig"},
      {"kinematic velocity",
       {},
       [](Hostile& h) { return qor_body_set_linear_velocity(h.world, h.kinematic, V(0, 0, -kInf)), true; },
       "qor_body_set_linear_velocity: velocity (0,0,-inf) ungueltig"},
      {"force",
       {},
       [](Hostile& h) { return qor_body_add_force(h.world, h.box, V(kNaN, 0, 0)), true; },
       "qor_body_add_force: force (nan,0,0) ungueltig"},
      {"torque",
       {},
       [](Hostile& h) { return qor_body_add_torque(h.world, h.box, V(0, kInf, 0)), true; },
       "qor_body_add_torque: torque (0,inf,0) ungueltig"},
      {"impulse",
       {},
       [](Hostile& h) { return qor_body_add_impulse(h.world, h.ball, V(0, 0, kNaN)), true; },
       "qor_body_add_impulse: impulse (0,0,nan) ungueltig"},
      {"angular impulse",
       {},
       [](Hostile& h) { return qor_body_add_angular_impulse(h.world, h.ball, V(kNaN, 1, 0)), true; },
       "qor_body_add_angular_impulse: impulse (nan,1,0) ungueltig"},
      {"force at, force",
       {},
       [](Hostile& h) { return qor_body_add_force_at(h.world, h.box, V(kNaN, 0, 0), V(0, 0, 0)), true; },
       "qor_body_add_force_at: force (nan,0,0) ungueltig"},
      {"force at, point",
       {},
       [](Hostile& h) { return qor_body_add_force_at(h.world, h.box, V(1, 0, 0), V(0, kInf, 0)), true; },
       "qor_body_add_force_at: point (0,inf,0) ungueltig"},
      {"force at a static body",
       {},
       [](Hostile& h) { return qor_body_add_force_at(h.world, h.floor, V(1, 0, 0), V(0, kNaN, 0)), true; },
       "qor_body_add_force_at: point (0,nan,0) ungueltig"},
      {"impulse at, impulse",
       {},
       [](Hostile& h) { return qor_body_add_impulse_at(h.world, h.box, V(0, 0, kInf), V(0, 0, 0)), true; },
       "qor_body_add_impulse_at: impulse (0,0,inf) ungueltig"},
      {"impulse at, point",
       {},
       [](Hostile& h) { return qor_body_add_impulse_at(h.world, h.box, V(1, 0, 0), V(kNaN, 0, 0)), true; },
       "qor_body_add_impulse_at: point (nan,0,0) ungueltig"},
      {"friction NaN",
       {},
       [](Hostile& h) { return qor_body_set_friction(h.world, h.box, kNaN), true; },
       "qor_body_set_friction: friction nan ungueltig"},
      {"friction below 0",
       {},
       [](Hostile& h) { return qor_body_set_friction(h.world, h.box, -1.0f), true; },
       "qor_body_set_friction: friction -1 ungueltig"},
      {"restitution",
       {},
       [](Hostile& h) { return qor_body_set_restitution(h.world, h.box, kNaN), true; },
       "qor_body_set_restitution: restitution nan ungueltig"},
      {"moved where its bounds overflow",
       [](Hostile& h) {
         // A radius of 1e38 at the origin gives bounds of plus and minus 1e38, so creating this
         // static body succeeds. Its id replaces h.ball because the call below receives only the
         // Hostile. The first ball stays in the world, and the state is captured after this step.
         qor_shape* huge = qor_shape_sphere(1e38f);
         h.ball = h.Body(huge, V(0, 0, 0), 0);
         qor_shape_release(huge);
       },
       [](Hostile& h) {
         // The position is finite by itself; it is the far edge, 3e38 + 1e38 = 4e38, that no float
         // can hold.
         return qor_body_set_transform(h.world, h.ball, V(3e38f, 0, 0), qor_quat{0, 0, 0, 1}, 0), true;
       },
       "qor_body_set_transform: position (3e+38,0,0) ungueltig"},
      {"kinematic made dynamic",
       {},
       [](Hostile& h) { return qor_body_set_motion_type(h.world, h.kinematic, 2, 1), true; },
       "qor_body_set_motion_type: kinematisch erzeugter Koerper hat keine Masse"},
      {"gravity",
       {},
       [](Hostile& h) { return qor_world_set_gravity(h.world, V(0, kNaN, 0)), true; },
       "qor_world_set_gravity: gravity (0,nan,0) ungueltig"},
      {"gravity at creation",
       {},
       [](Hostile&) {
         // The call would make a second world, so the row's own one is not used. It is still
         // compared afterwards, and the neutral result is a null pointer.
         qor_world_settings ws;
         qor_world_settings_init(&ws);
         ws.gravity.y = -kInf;
         return qor_world_create(&ws) == nullptr;
       },
       "qor_world_create: gravity (0,-inf,0) ungueltig"},
  };
  ExpectRefused(rows);
}

// A rotation whose squared length overflows a float still has a direction:
// it is made unit, not turned into a broken one.
TEST(QorHostileBodies, HugeRotationComponentsKeepTheirDirection) {
  Hostile h;
  Reports reports;
  // 3e38 squared is 9e76, so a squared length taken directly in floats is inf, and dividing by it
  // would turn every component into 0. The two equal components must instead become 0.7071 each, a
  // quarter turn about z.
  qor_body_set_transform(h.world, h.box, V(0, 3, 0), qor_quat{0, 0, 3e38f, 3e38f}, 1);
  const qor_quat q = qor_body_get_rotation(h.world, h.box);
  EXPECT_NEAR(q.z, 0.70710677f, 1e-6f);
  EXPECT_NEAR(q.w, 0.70710677f, 1e-6f);

  // A body allowed any finite angular speed, spun past what a float holds
  // in one step: its rotation stays a rotation.
  qor_body_settings s = h.Settings();
  // The limit must lie above the spin of 1e37, or the speed could be cut to an ordinary value and
  // the case would not be reached.
  s.max_angular_speed = 3e38f;
  s.angular_velocity = V(0, 1e37f, 0);
  const uint32_t spinner = qor_body_create(h.world, &s, 1);
  ASSERT_NE(spinner, QOR_INVALID_BODY_ID);
  // At 1e37 rad/s one step of 1/60 s turns the body by about 1.7e35 rad, whose square also
  // overflows. Three steps make the later ones start from a rotation that such a turn has already
  // produced.
  for (int i = 0; i < 3; ++i) qor_world_step(h.world, 1.0f / 60.0f, 1);
  const qor_quat r = qor_body_get_rotation(h.world, spinner);
  // Only the length is checked, since the angle after such a turn has no useful expected value. A
  // NaN component fails here too, because a NaN difference is never within the tolerance.
  EXPECT_NEAR(r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w, 1.0f, 1e-5f);
  // Neither the huge rotation nor the fast spin may be refused: both are finite input and must
  // pass without a report.
  EXPECT_EQ(reports.size(), 0u) << reports.last();
}

}  // namespace
