// Hostile joint calls: NaN anchors, axes and normals (which used to give a
// silently inert joint), limits and distances that are NaN or crossed, a
// negative or NaN cone angle, a negative friction, springs and motor springs
// that are not finite, and a joint of a body with itself. Each kind is
// checked on what it reads; each row is refused with its text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/physics/api/hostile_calls.h"

namespace {

using namespace qor_test;

// Makes joint calls with bad input and expects each to be refused with an exact text. Spoilt and
// MadeAgain turn a joint type, a small change to its default settings and the expected message
// into a table row; the first goes through plain creation, the second through creation at given
// poses. The first test hands the table to ExpectRefused, where a row yields true if the call gave
// its neutral result. The second test is the counterpart: bad values sit in fields that the joint
// type does not read, and a joint must come back without a report.
HostileCall Spoilt(const char* what, uint32_t type, std::function<void(qor_constraint_settings&)> spoil,
                   std::string text) {
  // The row runs only after this function has returned, so type and spoil are captured by value;
  // references to the parameters would dangle.
  return {what,
          {},
          [type, spoil](Hostile& h) {
            qor_constraint_settings s;
            qor_constraint_settings_init(&s, type);
            // Both anchors get known finite values before spoil changes one component, and the
            // expected texts depend on them: with point2.z set to infinity the message must read
            // "point2 (1.5,1,inf)".
            s.point1 = s.point2 = V(1.5f, 1, 0);
            spoil(s);
            return qor_constraint_create(h.world, h.box, h.ball, &s) == nullptr;
          },
          "qor_constraint_create: " + text};
}

const qor_quat kUnit{0, 0, 0, 1};

// A joint made again at recorded poses.
HostileCall MadeAgain(const char* what, uint32_t type, qor_vec3 p1, qor_quat q1, qor_vec3 p2, qor_quat q2,
                      std::function<void(qor_constraint_settings&)> spoil, std::string text) {
  return {what,
          {},
          [=](Hostile& h) {
            qor_constraint_settings s;
            qor_constraint_settings_init(&s, type);
            // Rows whose only fault is in a pose pass nullptr, which makes an empty std::function;
            // calling it would throw std::bad_function_call.
            if (spoil) spoil(s);
            return qor_constraint_create_at(h.world, h.box, h.ball, &s, p1, q1, p2, q2) == nullptr;
          },
          "qor_constraint_create_at: " + text};
}

TEST(QorHostileJoints, SettingsTheEngineCannotComputeAreRefused) {
  using S = qor_constraint_settings;
  // The type numbers used here are 1 point, 2 distance, 3 hinge, 4 slider and 5 cone. Many texts
  // also fix the defaults from qor_constraint_settings_init: "axis2 (inf,1,0)" holds only while
  // the default axis2 has y = 1 and z = 0, so a changed default breaks these rows.
  std::vector<HostileCall> rows = {
      Spoilt(
          "point NaN point1", 1, [](S& s) { s.point1.x = kNaN; }, "point1 (nan,1,0) ungueltig"),
      Spoilt(
          "point inf point2", 1, [](S& s) { s.point2.z = kInf; }, "point2 (1.5,1,inf) ungueltig"),
      Spoilt(
          "distance NaN point", 2, [](S& s) { s.point2.y = kNaN; }, "point2 (1.5,nan,0) ungueltig"),
      Spoilt(
          "distance NaN minimum", 2, [](S& s) { s.min_distance = kNaN; }, "min_distance nan ungueltig"),
      Spoilt(
          "distance inf maximum", 2, [](S& s) { s.max_distance = kInf; }, "max_distance inf ungueltig"),
      Spoilt(
          "distance crossed", 2,
          [](S& s) {
            // Both distances are finite and valid alone; only their order is wrong, so the message
            // has to name the pair and both values.
            s.min_distance = 3;
            s.max_distance = 2;
          },
          "min_distance 3 > max_distance 2"),
      Spoilt(
          "distance spring", 2, [](S& s) { s.spring_frequency = kNaN; }, "spring_frequency nan ungueltig"),
      Spoilt(
          "hinge NaN point", 3, [](S& s) { s.point1.y = kNaN; }, "point1 (1.5,nan,0) ungueltig"),
      Spoilt(
          "hinge NaN axis", 3, [](S& s) { s.axis1.y = kNaN; }, "axis1 (0,nan,0) ungueltig"),
      Spoilt(
          "hinge inf axis2", 3, [](S& s) { s.axis2.x = kInf; }, "axis2 (inf,1,0) ungueltig"),
      Spoilt(
          "hinge NaN normal", 3, [](S& s) { s.normal1.x = kNaN; }, "normal1 (nan,0,0) ungueltig"),
      Spoilt(
          "hinge NaN normal2", 3, [](S& s) { s.normal2.z = kNaN; }, "normal2 (1,0,nan) ungueltig"),
      Spoilt(
          "hinge NaN limit", 3, [](S& s) { s.limit_min = kNaN; }, "limit_min nan ungueltig"),
      Spoilt(
          "hinge inf limit", 3, [](S& s) { s.limit_max = kInf; }, "limit_max inf ungueltig"),
      Spoilt(
          "hinge crossed limits", 3,
          [](S& s) {
            s.limit_min = 1;
            s.limit_max = -1;
          },
          "limit_min 1 > limit_max -1"),
      Spoilt(
          "hinge negative friction", 3, [](S& s) { s.max_friction = -1; }, "max_friction -1 ungueltig"),
      Spoilt(
          "hinge spring", 3, [](S& s) { s.spring_damping = kInf; }, "spring_damping inf ungueltig"),
      Spoilt(
          "hinge motor spring", 3, [](S& s) { s.motor.spring_stiffness = kNaN; }, "spring_stiffness nan ungueltig"),
      Spoilt(
          "slider NaN axis", 4, [](S& s) { s.axis1.x = kNaN; }, "axis1 (nan,1,0) ungueltig"),
      Spoilt(
          "slider NaN normal", 4, [](S& s) { s.normal2.y = kNaN; }, "normal2 (1,nan,0) ungueltig"),
      Spoilt(
          "slider crossed limits", 4,
          [](S& s) {
            s.limit_min = 2;
            s.limit_max = 1;
          },
          "limit_min 2 > limit_max 1"),
      Spoilt(
          "slider NaN friction", 4, [](S& s) { s.max_friction = kNaN; }, "max_friction nan ungueltig"),
      Spoilt(
          "slider motor frequency", 4, [](S& s) { s.motor.spring_frequency = kInf; }, "spring_frequency inf ungueltig"),
      Spoilt(
          "cone NaN point", 5, [](S& s) { s.point2.x = kNaN; }, "point2 (nan,1,0) ungueltig"),
      Spoilt(
          "cone NaN axis", 5, [](S& s) { s.axis2.z = kNaN; }, "axis2 (0,1,nan) ungueltig"),
      Spoilt(
          "cone negative angle", 5, [](S& s) { s.half_cone_angle = -0.5f; }, "half_cone_angle -0.5 ungueltig"),
      Spoilt(
          "cone NaN angle", 5, [](S& s) { s.half_cone_angle = kNaN; }, "half_cone_angle nan ungueltig"),
      {"a body with itself",
       {},
       [](Hostile& h) {
         // Settings stay at their defaults, so the repeated body is the only ground for refusal.
         // Spoilt cannot build this row because it always joins the box to the ball.
         qor_constraint_settings s;
         qor_constraint_settings_init(&s, 1);
         return qor_constraint_create(h.world, h.box, h.box, &s) == nullptr;
       },
       "qor_constraint_create: body1 und body2 sind derselbe Koerper"},
      MadeAgain("made again at a NaN pose", 1, V(0, kNaN, 0), kUnit, V(3, 2, 0), kUnit, nullptr,
                "position1 (0,nan,0) ungueltig"),
      MadeAgain("made again at a rotation of length 5", 1, V(0, 1, 0), kUnit, V(3, 2, 0), qor_quat{0, 0, 0, 5}, nullptr,
                "rotation2 (0,0,0,5) ungueltig"),
      MadeAgain(
          "made again with crossed limits", 3, V(0, 1, 0), kUnit, V(3, 2, 0), kUnit,
          [](S& s) {
            // Shows that creation at given poses checks the settings too, not just the positions
            // and rotations.
            s.limit_min = 2;
            s.limit_max = 1;
          },
          "limit_min 2 > limit_max 1"),
      {"motor spring on a live hinge",
       {},
       [](Hostile& h) {
         // The hinge already exists here, so the motor check must also work outside creation. The
         // comma operator drops the setter's result and yields true, which leaves the text to
         // decide the row.
         qor_motor_settings m{};
         m.mode = 1;
         m.spring_damping = kNaN;
         return qor_constraint_set_motor(h.hinge, &m), true;
       },
       "qor_constraint_set_motor: spring_damping nan ungueltig"},
  };
  ExpectRefused(rows);
}

// What a kind does not read is not checked: a fixed joint ignores its
// points and axes, a point joint its axes and limits.
TEST(QorHostileJoints, FieldsAKindDoesNotReadAreNotChecked) {
  Hostile h;
  Reports reports;
  qor_constraint_settings s;
  qor_constraint_settings_init(&s, 0);
  s.point1 = s.axis1 = s.normal1 = V(kNaN, kNaN, kNaN);
  s.limit_min = 5;
  s.limit_max = -5;
  EXPECT_NE(qor_constraint_create(h.world, h.box, h.ball, &s), nullptr) << reports.last();
  // This second init has to replace the NaN left in point1, because a point joint does read its
  // points and would be refused.
  qor_constraint_settings_init(&s, 1);
  s.axis1 = V(kNaN, 0, 0);
  s.half_cone_angle = -1;
  EXPECT_NE(qor_constraint_create(h.world, h.box, h.ball, &s), nullptr) << reports.last();
  // A static body joined to itself holds nothing and is allowed.
  qor_constraint_settings_init(&s, 3);
  // The same floor body is given twice, while the box given twice in the table above is refused.
  EXPECT_NE(qor_constraint_create(h.world, h.floor, h.floor, &s), nullptr) << reports.last();
  // Counts the reports of all three creations, so a joint that is made but still complains fails
  // too.
  EXPECT_EQ(reports.size(), 0u) << reports.last();
}

}  // namespace
