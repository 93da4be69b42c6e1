// Hostile character calls: NaN and infinite settings, positions, velocities
// and jump speeds, a negative mass or strength that would push backwards, a
// NaN strength that sent the pushed box to the origin, and updates of an
// infinite or enormous time step or from a velocity whose move overflows.
// Each is refused with its text, and the character's position stays finite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/physics/api/hostile_calls.h"

namespace {

using namespace qor_test;

HostileCall Spoilt(const char* what, std::function<void(qor_character_settings&)> spoil, std::string text) {
  return {what,
          {},
          [spoil](Hostile& h) {
            qor_character_settings cs;
            qor_character_settings_init(&cs, h.capsule);
            spoil(cs);
            return qor_character_create(h.world, &cs, V(0, 3, 0)) == nullptr;
          },
          "qor_character_create: " + text};
}

TEST(QorHostileCharacters, ValuesTheEngineCannotComputeAreRefused) {
  const std::vector<HostileCall> rows = {
      Spoilt(
          "slope NaN", [](qor_character_settings& s) { s.max_slope_angle = kNaN; }, "max_slope_angle nan ungueltig"),
      Spoilt(
          "step height inf", [](qor_character_settings& s) { s.step_height = kInf; }, "step_height inf ungueltig"),
      Spoilt(
          "stick-down NaN", [](qor_character_settings& s) { s.stick_down_distance = kNaN; },
          "stick_down_distance nan ungueltig"),
      Spoilt(
          "contact distance inf", [](qor_character_settings& s) { s.contact_distance = -kInf; },
          "contact_distance -inf ungueltig"),
      Spoilt(
          "negative mass", [](qor_character_settings& s) { s.mass = -70.0f; }, "mass -70 ungueltig"),
      Spoilt(
          "NaN mass", [](qor_character_settings& s) { s.mass = kNaN; }, "mass nan ungueltig"),
      Spoilt(
          "NaN strength", [](qor_character_settings& s) { s.max_strength = kNaN; }, "max_strength nan ungueltig"),
      Spoilt(
          "negative strength", [](qor_character_settings& s) { s.max_strength = -200.0f; },
          "max_strength -200 ungueltig"),
      {"position NaN",
       {},
       [](Hostile& h) {
         qor_character_settings cs;
         qor_character_settings_init(&cs, h.capsule);
         return qor_character_create(h.world, &cs, V(kNaN, 0, 0)) == nullptr;
       },
       "qor_character_create: position (nan,0,0) ungueltig"},
      {"desired velocity NaN",
       {},
       [](Hostile& h) { return qor_character_set_desired_velocity(h.character, V(kNaN, 0, 0), 0, 0), true; },
       "qor_character_set_desired_velocity: velocity (nan,0,0) ungueltig"},
      {"jump speed inf",
       {},
       [](Hostile& h) { return qor_character_set_desired_velocity(h.character, V(1, 0, 0), 1, kInf), true; },
       "qor_character_set_desired_velocity: jump_speed inf ungueltig"},
      {"set position inf",
       {},
       [](Hostile& h) { return qor_character_set_position(h.character, V(0, kInf, 0)), true; },
       "qor_character_set_position: position (0,inf,0) ungueltig"},
      {"set velocity NaN",
       {},
       [](Hostile& h) { return qor_character_set_linear_velocity(h.character, V(0, 0, kNaN)), true; },
       "qor_character_set_linear_velocity: velocity (0,0,nan) ungueltig"},
      {"update inf",
       {},
       [](Hostile& h) { return qor_character_update(h.character, kInf), true; },
       "qor_character_update: dt inf > 1"},
      {"update 1e30",
       {},
       [](Hostile& h) { return qor_character_update(h.character, 1e30f), true; },
       "qor_character_update: dt 1e+30 > 1"},
      {"update 1.5 s",
       {},
       [](Hostile& h) { return qor_character_update(h.character, 1.5f), true; },
       "qor_character_update: dt 1.5 > 1"},
      {"update from a velocity whose move overflows",
       [](Hostile& h) {
         qor_character_set_position(h.character, V(3e38f, 1, 0));
         qor_character_set_linear_velocity(h.character, V(3e38f, 0, 0));
       },
       [](Hostile& h) { return qor_character_update(h.character, 0.5f), true; },
       "qor_character_update: Bewegung nicht endlich, verworfen"},
  };
  ExpectRefused(rows);
}

// Moving at a huge but finite speed for a whole second, far out at the
// float range's edge, or pushing with everything allowed: the position
// stays finite and the pushed box stays where a push can take it.
TEST(QorHostileCharacters, PositionsStayFinite) {
  Hostile h;
  Reports reports;
  qor_character_set_position(h.character, V(3.3e38f, 1, 0));
  qor_character_set_linear_velocity(h.character, V(1e38f, 0, 0));
  for (int i = 0; i < 3; ++i) qor_character_update(h.character, 1.0f);
  const qor_vec3 p = qor_character_get_position(h.character);
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  EXPECT_EQ(reports.last(), "qor_character_update: Bewegung nicht endlich, verworfen");

  // A character walking into the box with the largest allowed strength.
  Hostile push;
  qor_character_settings cs;
  qor_character_settings_init(&cs, push.capsule);
  cs.max_strength = 3e38f;
  cs.mass = 3e38f;
  qor_character* strong = qor_character_create(push.world, &cs, V(-1.2f, 0.9f, 0));
  ASSERT_NE(strong, nullptr);
  for (int i = 0; i < 30; ++i) {
    qor_character_set_desired_velocity(strong, V(3, 0, 0), 0, 0);
    qor_character_update(strong, 1.0f / 60.0f);
    qor_world_step(push.world, 1.0f / 60.0f, 1);
  }
  const qor_vec3 c = qor_character_get_position(strong);
  EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
  const qor_vec3 b = qor_body_get_position(push.world, push.box);
  EXPECT_TRUE(std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.z));
  qor_character_destroy(push.world, strong);
}

}  // namespace
