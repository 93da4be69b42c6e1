// The hostile-call tables of the flat interface: a small world with one of
// everything (a floor, a box, a ball, a kinematic box, a hinge, a cloth, a
// character), and the runner that gives each row a world of its own, makes
// the row's one call and expects exactly one report with the row's text, the
// neutral result and a world that did not change (its blob, its lists, the
// character's state).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "tests/physics/api/qor_scenes.h"
#include "tests/physics/api/qor_test_support.h"

namespace qor_test {

inline const float kNaN = std::numeric_limits<float>::quiet_NaN();
inline const float kInf = std::numeric_limits<float>::infinity();

struct Hostile {
  Hostile() {
    qor_init(QOR_VERSION);
    world = MakeWorld(0, 64);
    boxShape = qor_shape_box(V(0.5f, 0.5f, 0.5f), 0.05f);
    sphere = qor_shape_sphere(0.5f);
    capsule = qor_shape_capsule(0.5f, 0.3f);
    qor_body_settings s;
    qor_body_settings_init(&s, boxShape, nullptr, 0, 0);
    s.scale = V(20, 1, 20);
    s.position = V(0, -0.5f, 0);
    floor = qor_body_create(world, &s, 0);
    box = Body(boxShape, V(0, 0.6f, 0), 2);
    ball = Body(sphere, V(3, 2, 0), 2);
    kinematic = Body(boxShape, V(-3, 1, 0), 1);
    qor_constraint_settings hs;
    qor_constraint_settings_init(&hs, 3);
    hs.point1 = hs.point2 = V(0, 0.1f, 0);
    hinge = qor_constraint_create(world, floor, box, &hs);
    cloth = qor_softbody_create_cloth(world, 3, 3, 0.5f, V(-6, 2, 0), 1, 0.3f);
    qor_character_settings cs;
    qor_character_settings_init(&cs, capsule);
    character = qor_character_create(world, &cs, V(6, 1, 0));
  }
  ~Hostile() {
    if (characterAlive) qor_character_destroy(world, character);
    qor_world_destroy(world);
    qor_shape_release(boxShape);
    qor_shape_release(sphere);
    qor_shape_release(capsule);
  }
  Hostile(const Hostile&) = delete;
  Hostile& operator=(const Hostile&) = delete;

  uint32_t Body(const qor_shape* shape, const qor_vec3& at, uint32_t motion) {
    qor_body_settings s;
    qor_body_settings_init(&s, shape, &at, motion, 1);
    return qor_body_create(world, &s, 1);
  }
  // A record for a body of the world's box shape, to be spoilt by a row.
  qor_body_settings Settings(uint32_t motion = 2) const {
    const qor_vec3 at = V(0, 5, 0);
    qor_body_settings s;
    qor_body_settings_init(&s, boxShape, &at, motion, 1);
    return s;
  }
  // The world goes, and a fresh one takes its place: what was made in the
  // old one is left as dangling pointers (the character lives on).
  void ReplaceWorld() {
    qor_world_destroy(world);
    world = MakeWorld(0, 64);
  }
  void DestroyCharacter() {
    qor_character_destroy(world, character);
    characterAlive = false;
  }

  qor_world* world = nullptr;
  qor_shape* boxShape = nullptr;
  qor_shape* sphere = nullptr;
  qor_shape* capsule = nullptr;
  uint32_t floor = 0, box = 0, ball = 0, kinematic = 0;
  qor_constraint* hinge = nullptr;
  qor_softbody* cloth = nullptr;
  qor_character* character = nullptr;
  bool characterAlive = true;
};

// Everything a refused call must leave as it was.
struct WorldState {
  std::vector<uint8_t> blob;
  size_t constraints = 0, softBodies = 0, characters = 0;
  std::vector<float> character;  // position, velocity; empty once destroyed
  bool operator==(const WorldState&) const = default;
};

inline WorldState Capture(const Hostile& h) {
  WorldState s;
  s.blob = SaveBlob(h.world);
  s.constraints = h.world->constraints.size();
  s.softBodies = h.world->softBodies.size();
  s.characters = h.world->characters.size();
  if (h.characterAlive) {
    const qor_vec3 p = qor_character_get_position(h.character);
    const qor_vec3 v = qor_character_get_linear_velocity(h.character);
    s.character = {p.x, p.y, p.z, v.x, v.y, v.z};
  }
  return s;
}

// NaN prints as "nan" or "-nan": the sign bit is no part of the text.
inline std::string WithoutNaNSign(std::string text) {
  for (size_t at; (at = text.find("-nan")) != std::string::npos;) text.erase(at, 1);
  return text;
}

struct HostileCall {
  const char* what;
  // Brings the world to where the call is hostile (a body destroyed, the
  // world gone); may be empty.
  std::function<void(Hostile&)> prepare;
  // The call; true when it answered with its neutral value.
  std::function<bool(Hostile&)> call;
  std::string text;
};

inline void ExpectRefused(const std::vector<HostileCall>& rows) {
  for (const HostileCall& row : rows) {
    Hostile h;
    if (row.prepare) row.prepare(h);
    Reports reports;
    const WorldState before = Capture(h);
    EXPECT_TRUE(row.call(h)) << row.what << ": not the neutral result";
    std::string all;
    for (const std::string& t : reports.texts()) all += "\n  " + t;
    ASSERT_EQ(reports.size(), 1u) << row.what << ":" << all;
    EXPECT_EQ(WithoutNaNSign(reports.last()), row.text) << row.what;
    EXPECT_TRUE(Capture(h) == before) << row.what << ": the world changed";
    std::string why;
    EXPECT_TRUE(h.world->system.validate(&why)) << row.what << ": " << why;
  }
}

// Runs inner once from inside the world's drawing, from the first line (or
// triangle) the drawing sends.
struct DrawOnce {
  std::function<void()> inner;
  bool done = false;
  static void Line(const float*, const float*, uint32_t, void* user) { static_cast<DrawOnce*>(user)->Run(); }
  static void Triangle(const float*, const float*, const float*, uint32_t, void* user) {
    static_cast<DrawOnce*>(user)->Run();
  }
  void Run() {
    if (done) return;
    done = true;
    inner();
  }
};

inline bool DrawCalling(const Hostile& h, std::function<void()> inner, bool fromTriangle = false) {
  DrawOnce once{std::move(inner)};
  qor_world_debug_draw(h.world, nullptr, fromTriangle ? nullptr : &DrawOnce::Line,
                       fromTriangle ? &DrawOnce::Triangle : nullptr, &once);
  return once.done;
}

}  // namespace qor_test
