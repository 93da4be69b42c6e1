// Characters through the interface (defaults, a walk along a floor, the
// refusals, destruction through the character's own world and after the
// world), the world's debug drawing with its colours exchanged, and the
// quaternion helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "physics/character/CharacterVirtual.h"
#include "physics/constraints/BasicConstraints.h"
#include "physics/shapes/ConvexShapes2.h"
#include "tests/physics/api/qor_test_world.h"
#include "tests/physics/recording_renderer.h"

using namespace Qorvik;
using qor_test::QorWorldTest;

namespace {

// Each fixture test starts with a world holding one static floor, whose top face lies at y = 0,
// and a capsule that Make gives to new characters. The tests drive characters through the
// qor_character_ functions, then look behind the interface, at world_->characters or at the engine
// object reached with C, to see what a call did or left alone. Failures come back as text from
// LastError, which stays until it is cleared or replaced, so a test that expects silence clears it
// first. The quaternion test needs no world and stands outside the fixture.
class QorCharacters : public QorWorldTest {
 protected:
  // The base SetUp goes first because AddBox needs its world_.
  void SetUp() override {
    QorWorldTest::SetUp();
    floor_ = AddBox(qor_vec3{0, -0.5f, 0}, 0, qor_vec3{10, 0.5f, 10});
    // Half height 0.5 plus radius 0.3 puts the centre 0.8 above the lowest point, the height the
    // walk below settles at.
    capsule_ = new CapsuleShape(0.5f, 0.3f);
  }
  // Builds a character from the default settings and the shared capsule, in world_ unless another
  // world is given. The result is not checked here, and the caller destroys it.
  qor_character* Make(const qor_vec3& at, qor_world* w = nullptr) {
    qor_character_settings s;
    qor_character_settings_init(&s, qor::FromShape(capsule_.GetPtr()));
    return qor_character_create(w ? w : world_, &s, at);
  }
  // The handle is the engine object's own address under an opaque type, so a cast is enough to
  // reach it.
  static CharacterVirtual* C(qor_character* c) { return reinterpret_cast<CharacterVirtual*>(c); }

  uint32_t floor_ = 0;
  // This reference keeps the capsule alive while the tests hand it on as a raw pointer.
  Ref<Shape> capsule_;
};

}  // namespace

TEST_F(QorCharacters, SettingsDefaults) {
  qor_character_settings s;
  // Filling the record with a pattern first makes a field that the init skips show up as garbage
  // instead of a lucky zero.
  std::memset(&s, 0xCD, sizeof(s));
  qor_character_settings_init(&s, qor::FromShape(capsule_.GetPtr()));
  EXPECT_EQ(s.shape, qor::FromShape(capsule_.GetPtr()));
  // About 45 degrees in radians. The comparison is exact, so a default computed as pi / 4 would
  // differ in its last digits and fail.
  EXPECT_EQ(s.max_slope_angle, 0.7854f);
  EXPECT_EQ(s.step_height, 0.4f);
  EXPECT_EQ(s.stick_down_distance, 0.4f);
  EXPECT_EQ(s.contact_distance, 0.02f);
  EXPECT_EQ(s.mass, 70.0f);
  EXPECT_EQ(s.max_strength, 200.0f);
  EXPECT_EQ(s.max_slide_iterations, 5u);
  EXPECT_EQ(s.reserved_field, 1u);
  EXPECT_EQ(s.push_bodies, 1u);
  EXPECT_EQ(s.stick_to_floor, 1u);
  EXPECT_EQ(s.follow_ground_rotation, 1u);
  for (unsigned char b : s.reserved) EXPECT_EQ(b, 0);
  qor_character_settings_init(nullptr, nullptr);
  EXPECT_EQ(LastError(), "qor_character_settings_init: NULL");
}

TEST_F(QorCharacters, WalksAlongTheFloor) {
  // The centre starts 0.02 above its resting height of 0.8, a gap equal to the default
  // contact_distance.
  qor_character* c = Make(qor_vec3{0, 0.82f, 0});
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(world_->characters.size(), 1u);
  for (int i = 0; i < 60; ++i) {
    // Velocity 1 along x over 60 updates of 1/60 s should carry the character 60 * 1/60 = 1 unit,
    // which the check on x expects within 0.05.
    qor_character_set_desired_velocity(c, qor_vec3{1, 0, 0}, 0, 0.0f);
    qor_character_update(c, 1.0f / 60.0f);
  }
  const qor_vec3 at = qor_character_get_position(c);
  EXPECT_NEAR(at.x, 1.0f, 0.05f);
  // The tolerance covers both exact contact at 0.8 and a capsule kept 0.02 off the floor.
  EXPECT_NEAR(at.y, 0.8f, 0.05f);
  EXPECT_EQ(qor_character_get_ground_state(c), 0u);
  EXPECT_EQ(qor_character_get_ground_body(c), floor_);
  EXPECT_NEAR(qor_character_get_ground_normal(c).y, 1.0f, 1e-4f);
  std::string why;
  EXPECT_TRUE(C(c)->validate(&why)) << why;
  EXPECT_EQ(reports_.size(), 0u);
  qor_character_destroy(world_, c);
  EXPECT_TRUE(world_->characters.empty());
}

TEST_F(QorCharacters, RefusalsAndSilentNulls) {
  qor_character_settings s;
  qor_character_settings_init(&s, nullptr);
  EXPECT_EQ(qor_character_create(world_, &s, qor_vec3{0, 1, 0}), nullptr);
  EXPECT_EQ(LastError(), "qor_character_create: Shape NULL");
  EXPECT_EQ(qor_character_create(world_, nullptr, qor_vec3{0, 1, 0}), nullptr);
  EXPECT_EQ(LastError(), "qor_character_create: Shape NULL");
  // The settings still carry a null shape here, so the message also shows that the world is
  // checked before the shape.
  EXPECT_EQ(qor_character_create(nullptr, &s, qor_vec3{0, 1, 0}), nullptr);
  EXPECT_EQ(LastError(), "qor_character_create: NULL-Welt");
  EXPECT_TRUE(world_->characters.empty());

  qor_character* c = Make(qor_vec3{0, 3, 0});
  // NaN is in the list because a plain dt <= 0 comparison is false for it. The update has to
  // refuse it all the same, and with the same text.
  for (const float dt : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    qor_clear_last_error();
    qor_character_update(c, dt);
    EXPECT_EQ(LastError(), "qor_character_update: dt <= 0");
    EXPECT_EQ(qor_character_get_position(c).y, 3.0f);
  }
  qor_character_update(nullptr, 0.1f);
  EXPECT_EQ(LastError(), "qor_character_update: NULL");
  qor_character_set_desired_velocity(nullptr, qor_vec3{}, 0, 0);
  EXPECT_EQ(LastError(), "qor_character_set_desired_velocity: NULL");

  // Cleared once before the whole group, so the empty error at its end proves that none of these
  // null calls reported anything.
  qor_clear_last_error();
  // A null handle reads as state 3 with an all-ones body id, which cannot be confused with the 0
  // and the real id that a character standing on the floor gives.
  EXPECT_EQ(qor_character_get_ground_state(nullptr), 3u);
  EXPECT_EQ(qor_character_get_ground_body(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(qor_character_get_position(nullptr).y, 0.0f);
  EXPECT_EQ(qor_character_get_linear_velocity(nullptr).y, 0.0f);
  EXPECT_EQ(qor_character_get_ground_normal(nullptr).y, 0.0f);
  qor_character_set_position(nullptr, qor_vec3{1, 1, 1});
  qor_character_set_linear_velocity(nullptr, qor_vec3{1, 1, 1});
  qor_character_destroy(world_, nullptr);
  EXPECT_EQ(LastError(), "");

  qor_character_set_position(c, qor_vec3{1, 2, 3});
  qor_character_set_linear_velocity(c, qor_vec3{4, 5, 6});
  EXPECT_EQ(qor_character_get_position(c).z, 3.0f);
  EXPECT_EQ(qor_character_get_linear_velocity(c).y, 5.0f);
  qor_character_destroy(world_, c);
}

TEST_F(QorCharacters, GuardedWhileTheWorldSteps) {
  qor_character* c = Make(qor_vec3{0, 3, 0});
  qor_character_settings s;
  qor_character_settings_init(&s, qor::FromShape(capsule_.GetPtr()));
  // The flag is set by hand, so the world looks as if it were stepping although no step is
  // running.
  world_->inStep = true;
  // One signature carries whatever any of the calls needs. The lambdas capture nothing, so they
  // convert to plain function pointers.
  struct Call {
    const char* name;
    void (*run)(qor_world*, qor_character*, const qor_character_settings*);
  } calls[] = {
      {"qor_character_create",
       [](qor_world* w, qor_character*, const qor_character_settings* cs) {
         EXPECT_EQ(qor_character_create(w, cs, qor_vec3{}), nullptr);
       }},
      {"qor_character_set_desired_velocity",
       [](qor_world*, qor_character* ch, const qor_character_settings*) {
         qor_character_set_desired_velocity(ch, qor_vec3{1, 0, 0}, 0, 0);
       }},
      {"qor_character_update",
       [](qor_world*, qor_character* ch, const qor_character_settings*) { qor_character_update(ch, 0.1f); }},
      {"qor_character_set_position",
       [](qor_world*, qor_character* ch, const qor_character_settings*) {
         qor_character_set_position(ch, qor_vec3{9, 9, 9});
       }},
      {"qor_character_set_linear_velocity",
       [](qor_world*, qor_character* ch, const qor_character_settings*) {
         qor_character_set_linear_velocity(ch, qor_vec3{9, 9, 9});
       }},
  };
  for (const Call& call : calls) {
    qor_clear_last_error();
    // The arguments are all valid, which leaves the guard as the only reason for a refusal.
    call.run(world_, c, &s);
    EXPECT_EQ(LastError(), Guarded(call.name));
  }
  world_->inStep = false;
  // The refused calls asked for position 9, velocity 9 and a desired velocity of 1, so the old
  // values here show that none of them got through.
  EXPECT_EQ(qor_character_get_position(c).y, 3.0f);
  EXPECT_EQ(qor_character_get_linear_velocity(c).x, 0.0f);
  EXPECT_EQ(C(c)->GetDesiredHorizontalVelocity().x, 0.0f);
  EXPECT_EQ(world_->characters.size(), 1u);
  qor_character_destroy(world_, c);
}

TEST_F(QorCharacters, DestroyedThroughItsOwnWorldAndOutlivingIt) {
  qor_world* other = qor_world_create(nullptr);
  qor_character* a = Make(qor_vec3{0, 3, 0});
  qor_character* b = Make(qor_vec3{2, 3, 0});
  qor_character* elsewhere = Make(qor_vec3{0, 3, 0}, other);
  // Named with the wrong world, or none: it still leaves its own list.
  qor_character_destroy(other, a);
  // An assertion rather than an expectation, since the next line indexes the list.
  ASSERT_EQ(world_->characters.size(), 1u);
  EXPECT_EQ(world_->characters[0], C(b));
  EXPECT_EQ(other->characters.size(), 1u);
  qor_character_destroy(nullptr, b);
  EXPECT_TRUE(world_->characters.empty());

  // The world goes first: the character lives on and reads, but may not
  // move through the system it no longer has.
  qor_world_destroy(other);
  qor_clear_last_error();
  qor_character_update(elsewhere, 0.1f);
  EXPECT_EQ(LastError(), "qor_character_update: Welt zerstoert");
  EXPECT_EQ(qor_character_get_position(elsewhere).y, 3.0f);
  qor_character_set_position(elsewhere, qor_vec3{0, 5, 0});
  EXPECT_EQ(qor_character_get_position(elsewhere).y, 5.0f);
  // The world's end did not release this character, so the test still has to destroy it.
  qor_character_destroy(nullptr, elsewhere);
}

namespace {

// Collects what the drawing callbacks receive. They are plain function pointers, so the instance
// travels in the user argument. Each line adds one colour and six floats, and of a triangle only
// the colour is kept.
struct Drawn {
  std::vector<uint32_t> lineColours;
  std::vector<float> lineCoords;
  std::vector<uint32_t> triangleColours;
  static void Line(const float a[3], const float b[3], uint32_t colour, void* user) {
    auto* d = static_cast<Drawn*>(user);
    d->lineColours.push_back(colour);
    d->lineCoords.insert(d->lineCoords.end(), {a[0], a[1], a[2], b[0], b[1], b[2]});
  }
  static void Triangle(const float*, const float*, const float*, uint32_t colour, void* user) {
    static_cast<Drawn*>(user)->triangleColours.push_back(colour);
  }
};

}  // namespace

TEST_F(QorCharacters, DebugDrawExchangesRedAndBlue) {
  const uint32_t box = AddBox(qor_vec3{0, 2, 0}, 2);
  HingeConstraintSettings hs;
  hs.mPoint1 = hs.mPoint2 = Vec3(0, 1.5f, 0);
  world_->system.AddConstraint(new HingeConstraint(*world_->system.GetBodyManager().TryGetBody(BodyID(floor_)),
                                                   *world_->system.GetBodyManager().TryGetBody(BodyID(box)), hs));
  // What the engine draws with every body switch on, then the joints.
  physics_test::RecordingRenderer engine;
  BodyDrawSettings all;
  all.mDrawShape = all.mDrawShapeWireframe = all.mDrawConvexRadius = all.mDrawBoundingBox = 1;
  all.mDrawCenterOfMassTransform = all.mDrawMassAndInertia = all.mDrawVelocity = 1;
  all.mDrawSleepStats = all.mDrawIslands = all.mDrawActiveEdges = 1;
  // Bodies come before constraints because the results are compared index by index with what
  // qor_world_debug_draw emits.
  world_->system.DrawBodies(&engine, all);
  world_->system.DrawConstraints(&engine);

  Drawn flat;
  // Null settings stand for the defaults, which draw bodies, constraints and soft bodies, as the
  // checks further down show.
  qor_world_debug_draw(world_, nullptr, Drawn::Line, Drawn::Triangle, &flat);
  ASSERT_EQ(flat.lineColours.size(), engine.lines.size());
  ASSERT_EQ(flat.triangleColours.size(), engine.triangles.size());
  bool sawRed = false;
  for (size_t i = 0; i < engine.lines.size(); ++i) {
    const uint32_t c = engine.lines[i].color.value;
    // Alpha and green stay in place while the lowest byte and the third byte trade places, so
    // 0xFF0000FF becomes 0xFFFF0000.
    const uint32_t swapped = (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
    EXPECT_EQ(flat.lineColours[i], swapped) << i;
    // Each line takes six floats, two points of x, y, z, so offset 4 is the y of the end point.
    EXPECT_EQ(flat.lineCoords[6 * i + 4], engine.lines[i].to.y) << i;
    // A colour whose red and blue are equal looks the same after the exchange. At least one pure
    // red line is therefore required, or the loop could pass without proving anything.
    if (c == 0xFF0000FFu) {
      sawRed = true;
      EXPECT_EQ(flat.lineColours[i], 0xFFFF0000u);
    }
  }
  EXPECT_TRUE(sawRed);
  for (size_t i = 0; i < engine.triangles.size(); ++i) {
    const uint32_t c = engine.triangles[i].color.value;
    EXPECT_EQ(flat.triangleColours[i], (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu));
  }

  // Switched off, nothing; null callbacks draw nothing and do not fail.
  qor_debug_draw_settings none;
  qor_debug_draw_settings_init(&none);
  EXPECT_EQ(none.draw_bodies + none.draw_constraints + none.draw_soft_bodies, 3u);
  EXPECT_EQ(none.draw_contacts + none.draw_broadphase, 0u);
  // Soft bodies stay switched on, but the scene has none, so the output must still be empty.
  none.draw_bodies = none.draw_constraints = 0;
  Drawn nothing;
  qor_world_debug_draw(world_, &none, Drawn::Line, Drawn::Triangle, &nothing);
  EXPECT_TRUE(nothing.lineColours.empty() && nothing.triangleColours.empty());
  qor_world_debug_draw(world_, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(reports_.size(), 0u);
  qor_world_debug_draw(nullptr, nullptr, Drawn::Line, nullptr, &nothing);
  EXPECT_EQ(LastError(), "qor_world_debug_draw: NULL");
  qor_debug_draw_settings_init(nullptr);
  EXPECT_EQ(LastError(), "qor_debug_draw_settings_init: NULL");
}

TEST(QorQuats, Helpers) {
  const qor_quat id = qor_quat_identity();
  EXPECT_EQ(id.w, 1.0f);
  EXPECT_EQ(id.x + id.y + id.z, 0.0f);

  // A zero axis turns about y: x goes to -z a quarter turn on.
  const qor_quat quarter = qor_quat_from_axis_angle(qor_vec3{0, 0, 0}, 1.5707964f);
  const qor_vec3 r = qor_quat_rotate(quarter, qor_vec3{1, 0, 0});
  EXPECT_NEAR(r.x, 0.0f, 1e-6f);
  EXPECT_NEAR(r.z, -1.0f, 1e-6f);
  // The axis is made unit first.
  const qor_quat scaled = qor_quat_from_axis_angle(qor_vec3{0, 5, 0}, 1.5707964f);
  // Exact equality works because (0, 5, 0) normalises to exactly (0, 1, 0), the axis that the zero
  // vector falls back to.
  EXPECT_EQ(scaled.y, quarter.y);
  EXPECT_EQ(scaled.w, quarter.w);

  // The product turns by b first, then a, as the engine's does.
  const qor_quat a = qor_quat_from_axis_angle(qor_vec3{1, 0, 0}, 0.3f);
  const qor_quat b = qor_quat_from_axis_angle(qor_vec3{0, 0, 1}, 1.1f);
  const qor_quat ab = qor_quat_multiply(a, b);
  const Quat engine = Quat(a.x, a.y, a.z, a.w) * Quat(b.x, b.y, b.z, b.w);
  // Compared without tolerance, so the helper has to give the very same floats as the engine's
  // product, not just the same rotation.
  EXPECT_EQ(ab.x, engine.x);
  EXPECT_EQ(ab.y, engine.y);
  EXPECT_EQ(ab.z, engine.z);
  EXPECT_EQ(ab.w, engine.w);
  // Turning by b and then by a must match one turn by ab. The two routes round differently, hence
  // the small tolerance.
  const qor_vec3 twice = qor_quat_rotate(a, qor_quat_rotate(b, qor_vec3{0.2f, 0.7f, -0.4f}));
  const qor_vec3 once = qor_quat_rotate(ab, qor_vec3{0.2f, 0.7f, -0.4f});
  EXPECT_NEAR(twice.x, once.x, 1e-6f);
  EXPECT_NEAR(twice.y, once.y, 1e-6f);
  EXPECT_NEAR(twice.z, once.z, 1e-6f);

  // A zero or broken quaternion rotates by the identity; a long one is made
  // unit first.
  const qor_vec3 v{1, 2, 3};
  for (const qor_quat q : {qor_quat{0, 0, 0, 0}, qor_quat{std::numeric_limits<float>::quiet_NaN(), 0, 0, 1}}) {
    const qor_vec3 same = qor_quat_rotate(q, v);
    EXPECT_EQ(same.x, 1.0f);
    EXPECT_EQ(same.y, 2.0f);
    EXPECT_EQ(same.z, 3.0f);
  }
  // Used without normalising, a w of 4 in q v q* would scale the vector by 16 and give 48 instead
  // of 3.
  const qor_vec3 longer = qor_quat_rotate(qor_quat{0, 0, 0, 4}, v);
  EXPECT_EQ(longer.z, 3.0f);
}
