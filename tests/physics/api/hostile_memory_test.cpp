// Hostile calls that reach freed memory: changing or destroying the world
// from inside its drawing, and every joint, character and soft-body function
// with a pointer whose object is gone (with its body, its world, its own
// destroy) or is of another kind. Under ASan each row of the table used to
// read or free freed memory; now each is refused with its text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/physics/api/hostile_calls.h"

namespace {

using namespace qor_test;

// Checks two kinds of forbidden call by table: those that change the world while it is being
// drawn, and those given a pointer whose object is gone or of another kind. A row may carry a
// setup step, which makes the pointer stale before the call under test; the drawing rows need
// none, since FromDrawing places their call inside a callback. ExpectRefused runs both tables. Two
// further tests mark the edges: reading during a drawing is allowed and leaves the guard in place,
// and memory the interface never made is turned away. This suffix follows the function name in
// each drawing text.
const std::string kInDraw = ": waehrend qor_world_debug_draw() verboten";

// A call made from inside the drawing: the drawing itself goes on, the call
// is refused.
bool FromDrawing(Hostile& h, std::function<void(Hostile&)> inner, bool fromTriangle = false) {
  // The inner call is bound to h here because the drawing callback takes no argument of that kind.
  // Its own result is not looked at; the row's result is whatever DrawCalling returns, and the
  // refusal shows up in the text.
  return DrawCalling(
      h, [&] { inner(h); }, fromTriangle);
}

TEST(QorHostileMemory, CallsThatChangeTheWorldAreRefusedFromItsDrawing) {
  qor_motor_settings motor{};
  qor_constraint_settings joint;
  // The joint settings are valid defaults of type 1, so the running drawing is the only ground for
  // refusing the create row. The rows capture joint and motor by reference, which holds because
  // ExpectRefused runs them before this test returns.
  qor_constraint_settings_init(&joint, 1);
  const std::vector<HostileCall> rows = {
      {"destroy the world",
       {},
       [](Hostile& h) { return FromDrawing(h, [](Hostile& x) { qor_world_destroy(x.world); }); },
       "qor_world_destroy" + kInDraw},
      {"cloth from the triangle callback",
       {},
       [](Hostile& h) {
         // The true at the end makes the call from the triangle callback instead of the default
         // one. The inner expectation also checks that no soft body came back, which the text
         // alone would not show.
         return FromDrawing(
             h,
             [](Hostile& x) { EXPECT_EQ(qor_softbody_create_cloth(x.world, 3, 3, 0.5f, V(0, 4, 0), 0, 0), nullptr); },
             true);
       },
       "qor_softbody_create_cloth" + kInDraw},
      {"box soft body",
       {},
       [](Hostile& h) {
         return FromDrawing(h, [](Hostile& x) { qor_softbody_create_box(x.world, V(1, 1, 1), V(0, 4, 0), 1); });
       },
       "qor_softbody_create_box" + kInDraw},
      {"step",
       {},
       [](Hostile& h) { return FromDrawing(h, [](Hostile& x) { qor_world_step(x.world, 0.01f, 1); }); },
       "qor_world_step" + kInDraw},
      {"destroy the drawn body",
       {},
       [](Hostile& h) { return FromDrawing(h, [](Hostile& x) { qor_body_destroy(x.world, x.floor); }); },
       "qor_body_destroy" + kInDraw},
      {"remove a body",
       {},
       [](Hostile& h) { return FromDrawing(h, [](Hostile& x) { qor_body_remove(x.world, x.box); }); },
       "qor_body_remove" + kInDraw},
      {"create a body",
       {},
       [](Hostile& h) {
         return FromDrawing(h, [](Hostile& x) {
           const qor_body_settings s = x.Settings();
           qor_body_create(x.world, &s, 1);
         });
       },
       "qor_body_create" + kInDraw},
      {"move a body",
       {},
       [](Hostile& h) {
         return FromDrawing(h, [](Hostile& x) {
           qor_body_set_transform(x.world, x.box, V(1, 1, 1), qor_quat{0, 0, 0, 1}, 1);
         });
       },
       "qor_body_set_transform" + kInDraw},
      {"friction",
       {},
       [](Hostile& h) { return FromDrawing(h, [](Hostile& x) { qor_body_set_friction(x.world, x.box, 1); }); },
       "qor_body_set_friction" + kInDraw},
      {"create a joint",
       {},
       [&](Hostile& h) {
         return FromDrawing(h, [&](Hostile& x) { qor_constraint_create(x.world, x.box, x.ball, &joint); });
       },
       "qor_constraint_create" + kInDraw},
      {"destroy the drawn joint",
       {},
       [](Hostile& h) { return FromDrawing(h, [](Hostile& x) { qor_constraint_destroy(x.world, x.hinge); }); },
       "qor_constraint_destroy" + kInDraw},
      {"switch a joint off",
       {},
       [](Hostile& h) { return FromDrawing(h, [](Hostile& x) { qor_constraint_set_enabled(x.hinge, 0); }); },
       "qor_constraint_set_enabled" + kInDraw},
      {"motor",
       {},
       [&](Hostile& h) { return FromDrawing(h, [&](Hostile& x) { qor_constraint_set_motor(x.hinge, &motor); }); },
       "qor_constraint_set_motor" + kInDraw},
      {"restore",
       {},
       [](Hostile& h) {
         return FromDrawing(h, [](Hostile& x) {
           // Saving is a read and is allowed during a drawing, so the blob can be taken right
           // here. Only the restore that follows may be refused, and it gets a blob of the very
           // same world.
           const std::vector<uint8_t> blob = SaveBlob(x.world);
           qor_world_restore_state(x.world, blob.data(), blob.size());
         });
       },
       "qor_world_restore_state" + kInDraw},
      {"shift",
       {},
       [](Hostile& h) { return FromDrawing(h, [](Hostile& x) { qor_world_shift(x.world, V(1, 0, 0)); }); },
       "qor_world_shift" + kInDraw},
      {"gravity",
       {},
       [](Hostile& h) { return FromDrawing(h, [](Hostile& x) { qor_world_set_gravity(x.world, V(0, 1, 0)); }); },
       "qor_world_set_gravity" + kInDraw},
      {"box query rebuilds the trees",
       {},
       [](Hostile& h) {
         return FromDrawing(h, [](Hostile& x) {
           // The box is finite and correctly ordered, so it gives no other ground for refusal.
           // Although this is a query, it is refused because it rebuilds the trees; the ray query
           // in the next test stays allowed.
           const qor_aabox b{{-1, -1, -1}, {1, 1, 1}};
           qor_query_collide_aabox(x.world, &b, nullptr, nullptr);
         });
       },
       "qor_query_collide_aabox" + kInDraw},
      {"character update pushes bodies",
       {},
       [](Hostile& h) { return FromDrawing(h, [](Hostile& x) { qor_character_update(x.character, 0.01f); }); },
       "qor_character_update" + kInDraw},
      {"character create",
       {},
       [](Hostile& h) {
         return FromDrawing(h, [](Hostile& x) {
           // The capsule and the default settings form a normal character request, so the text
           // must come from the drawing guard and not from a settings check.
           qor_character_settings cs;
           qor_character_settings_init(&cs, x.capsule);
           qor_character_create(x.world, &cs, V(0, 3, 0));
         });
       },
       "qor_character_create" + kInDraw},
      {"soft-body velocity",
       {},
       [](Hostile& h) {
         return FromDrawing(
             h, [](Hostile& x) { qor_softbody_set_linear_velocity(x.cloth, V(0, 1, 0)); }, true);
       },
       "qor_softbody_set_linear_velocity" + kInDraw},
  };
  ExpectRefused(rows);
}

// Reading from inside the drawing is allowed: queries, getters, the blob,
// and a drawing inside the drawing, after which the outer one is still
// guarded.
TEST(QorHostileMemory, DrawingCallbacksMayReadTheWorld) {
  Hostile h;
  Reports reports;
  // Taken before the drawing starts, so that the size reported from inside the callback can be
  // compared with it.
  const std::vector<uint8_t> before = SaveBlob(h.world);
  size_t blobSize = 0;
  uint32_t hits = 0;
  bool refusedAfterInner = false;
  // Results are stored in locals and compared after the drawing; only the check on the step text
  // has to happen inside, while that report is still the last one.
  DrawCalling(h, [&] {
    qor_raycast_hit hit;
    // The ray starts at y = 10 and its direction is 20 long, so it ends at y = -10, which must
    // give one hit at x = 3.
    hits = uint32_t(qor_query_raycast_closest(h.world, V(3, 10, 0), V(0, -20, 0), &hit));
    // A null buffer of size 0 asks only for the number of bytes needed, and nothing is written.
    blobSize = qor_world_save_state(h.world, nullptr, 0);
    // A nested drawing without callbacks. When it ends it must not lift the guard of the outer
    // one, as a plain flag set to false at the end would do.
    qor_world_debug_draw(h.world, nullptr, nullptr, nullptr, nullptr);
    // Proves the guard outlived the nested drawing: this step must still be refused.
    qor_world_step(h.world, 0.01f, 1);
    refusedAfterInner = reports.last() == "qor_world_step" + kInDraw;
  });
  EXPECT_EQ(hits, 1u);
  EXPECT_EQ(blobSize, before.size());
  EXPECT_TRUE(refusedAfterInner) << reports.last();
  // The one report is the refused step, so the ray, the size request and the nested drawing
  // reported nothing. A callback body run twice would also raise this count.
  EXPECT_EQ(reports.size(), 1u);
  // Once the drawing is over the world can change again.
  EXPECT_FALSE(h.world->inDraw);
  // The same step that was refused inside the drawing must now pass, so the report count below
  // stays at 1.
  qor_world_step(h.world, 0.01f, 1);
  EXPECT_EQ(reports.size(), 1u);
}

TEST(QorHostileMemory, PointersWhoseObjectIsGoneAreRefused) {
  const std::string joint = ": Constraint unbekannt oder zerstoert";
  const std::string character = ": Character unbekannt oder zerstoert";
  const std::string soft = ": Soft Body unbekannt oder zerstoert";
  // Setup steps for the rows. The hinge is attached to the box, so both destroying and merely
  // removing the box must make the hinge pointer invalid.
  auto bodyGone = [](Hostile& h) { qor_body_destroy(h.world, h.box); };
  auto bodyRemoved = [](Hostile& h) { qor_body_remove(h.world, h.box); };
  // Puts another world in place while h.hinge and h.cloth keep their old values, which is what
  // makes them stale for the rows below.
  auto worldGone = [](Hostile& h) { h.ReplaceWorld(); };
  auto characterGone = [](Hostile& h) { h.DestroyCharacter(); };
  // Static storage lets the lambdas in the call table use the motor without capturing it.
  static qor_motor_settings motor{};
  std::vector<HostileCall> rows;
  // Every joint function after the joint's body went, destroyed or removed,
  // and after its world went.
  const struct {
    const char* name;
    // Each entry returns true when the function gave its neutral result, such as 0 for a getter.
    // Setters give nothing to compare, so they yield true through the comma operator and depend on
    // the text.
    std::function<bool(qor_constraint*)> call;
  } jointCalls[] = {
      {"qor_constraint_is_broken", [](qor_constraint* c) { return qor_constraint_is_broken(c) == 0; }},
      {"qor_constraint_set_enabled", [](qor_constraint* c) { return qor_constraint_set_enabled(c, 0), true; }},
      {"qor_constraint_get_total_lambda_position",
       [](qor_constraint* c) { return qor_constraint_get_total_lambda_position(c).x == 0.0f; }},
      {"qor_constraint_set_motor", [](qor_constraint* c) { return qor_constraint_set_motor(c, &motor), true; }},
  };
  for (const auto& j : jointCalls) {
    // A local copy gives the row lambdas something to capture by value, so each row owns its call
    // and does not refer to the loop variable.
    const auto call = j.call;
    rows.push_back(
        {"joint after its body's destroy", bodyGone, [call](Hostile& h) { return call(h.hinge); }, j.name + joint});
    rows.push_back(
        {"joint after its body's removal", bodyRemoved, [call](Hostile& h) { return call(h.hinge); }, j.name + joint});
    rows.push_back({"joint after its world", worldGone, [call](Hostile& h) { return call(h.hinge); }, j.name + joint});
    // The character is alive, so a check for freed objects alone would let it through. The lookup
    // has to tell kinds apart, and the text is the same as for a destroyed joint.
    rows.push_back({"a character passed as a joint",
                    {},
                    [call](Hostile& h) { return call(reinterpret_cast<qor_constraint*>(h.character)); },
                    j.name + joint});
  }
  // The setup step does the valid first destroy and the row does the second. Destroy has its own
  // text because it checks whether the joint belongs to the given world.
  rows.push_back({"joint destroyed twice", [](Hostile& h) { qor_constraint_destroy(h.world, h.hinge); },
                  [](Hostile& h) { return qor_constraint_destroy(h.world, h.hinge), true; },
                  "qor_constraint_destroy: Constraint gehoert nicht zu dieser Welt"});

  // Every character function after its destroy, and with a joint pointer.
  const struct {
    const char* name;
    // The fixture is passed along only because qor_character_destroy needs the world; the other
    // entries ignore it. Neutral results are not all zero: the ground state must be 3 and the
    // ground body QOR_INVALID_BODY_ID.
    std::function<bool(Hostile&, qor_character*)> call;
  } characterCalls[] = {
      {"qor_character_destroy", [](Hostile& h, qor_character* c) { return qor_character_destroy(h.world, c), true; }},
      {"qor_character_set_desired_velocity",
       [](Hostile&, qor_character* c) { return qor_character_set_desired_velocity(c, V(1, 0, 0), 0, 0), true; }},
      {"qor_character_update", [](Hostile&, qor_character* c) { return qor_character_update(c, 0.01f), true; }},
      {"qor_character_get_position",
       [](Hostile&, qor_character* c) { return qor_character_get_position(c).y == 0.0f; }},
      {"qor_character_set_position",
       [](Hostile&, qor_character* c) { return qor_character_set_position(c, V(0, 1, 0)), true; }},
      {"qor_character_get_linear_velocity",
       [](Hostile&, qor_character* c) { return qor_character_get_linear_velocity(c).y == 0.0f; }},
      {"qor_character_set_linear_velocity",
       [](Hostile&, qor_character* c) { return qor_character_set_linear_velocity(c, V(0, 1, 0)), true; }},
      {"qor_character_get_ground_state",
       [](Hostile&, qor_character* c) { return qor_character_get_ground_state(c) == 3u; }},
      {"qor_character_get_ground_normal",
       [](Hostile&, qor_character* c) { return qor_character_get_ground_normal(c).y == 0.0f; }},
      {"qor_character_get_ground_body",
       [](Hostile&, qor_character* c) { return qor_character_get_ground_body(c) == QOR_INVALID_BODY_ID; }},
  };
  for (const auto& c : characterCalls) {
    const auto call = c.call;
    rows.push_back({"character after its destroy", characterGone, [call](Hostile& h) { return call(h, h.character); },
                    c.name + character});
    // The hinge is still alive here, so this row tests the kind of object and not its lifetime.
    rows.push_back({"a joint passed as a character",
                    {},
                    [call](Hostile& h) { return call(h, reinterpret_cast<qor_character*>(h.hinge)); },
                    c.name + character});
  }

  // Every soft-body function after its world went, and with a character.
  const struct {
    const char* name;
    std::function<bool(qor_softbody*)> call;
  } softCalls[] = {
      {"qor_softbody_destroy", [](qor_softbody* s) { return qor_softbody_destroy(s), true; }},
      {"qor_softbody_get_vertex_count", [](qor_softbody* s) { return qor_softbody_get_vertex_count(s) == 0; }},
      {"qor_softbody_get_vertices",
       [](qor_softbody* s) {
         // Room for 9 vertices of three floats each. The call must return 0 even though the buffer
         // is large enough.
         float out[3 * 9] = {};
         return qor_softbody_get_vertices(s, out, 9) == 0;
       }},
      {"qor_softbody_set_vertex_inv_mass",
       [](qor_softbody* s) { return qor_softbody_set_vertex_inv_mass(s, 0, 1), true; }},
      {"qor_softbody_set_linear_velocity",
       [](qor_softbody* s) { return qor_softbody_set_linear_velocity(s, V(0, 1, 0)), true; }},
      {"qor_softbody_get_center_of_mass", [](qor_softbody* s) { return qor_softbody_get_center_of_mass(s).y == 0.0f; }},
      {"qor_softbody_get_volume", [](qor_softbody* s) { return qor_softbody_get_volume(s) == 0.0f; }},
      {"qor_softbody_get_state_hash", [](qor_softbody* s) { return qor_softbody_get_state_hash(s) == 0u; }},
  };
  for (const auto& s : softCalls) {
    const auto call = s.call;
    rows.push_back(
        {"soft body after its world", worldGone, [call](Hostile& h) { return call(h.cloth); }, s.name + soft});
    rows.push_back({"a character passed as a soft body",
                    {},
                    [call](Hostile& h) { return call(reinterpret_cast<qor_softbody*>(h.character)); },
                    s.name + soft});
  }
  // Runs 53 rows: 4 joint calls in 4 situations, the double destroy, 10 character calls in 2
  // situations and 8 soft-body calls in 2.
  ExpectRefused(rows);
}

// What the interface has not made is never read: a pointer to a stack
// object of the right size reaches no engine code.
TEST(QorHostileMemory, ForeignPointersAreNeverRead) {
  Reports reports;
  // Zeroed memory, large and aligned enough to stand in for an object, so a wrong read would
  // probably not crash. The expected texts are therefore what shows that the pointer was turned
  // away.
  alignas(16) unsigned char junk[512] = {};
  EXPECT_EQ(qor_constraint_is_broken(reinterpret_cast<qor_constraint*>(junk)), 0);
  EXPECT_EQ(reports.last(), "qor_constraint_is_broken: Constraint unbekannt oder zerstoert");
  // The world is null as well, yet the text must name the character, so the character is checked
  // before the world is reported on.
  qor_character_destroy(nullptr, reinterpret_cast<qor_character*>(junk));
  EXPECT_EQ(reports.last(), "qor_character_destroy: Character unbekannt oder zerstoert");
  EXPECT_EQ(qor_softbody_get_vertex_count(reinterpret_cast<qor_softbody*>(junk)), 0u);
  EXPECT_EQ(reports.last(), "qor_softbody_get_vertex_count: Soft Body unbekannt oder zerstoert");
  // One report for each of the three calls: a refusal must not be reported twice.
  EXPECT_EQ(reports.size(), 3u);
}

}  // namespace
