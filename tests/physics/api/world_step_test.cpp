// Worlds that step: collision step counts, the layer matrix in the
// simulation, contact events by their switches, the sanitiser's report
// reaching the categorised handler with the step guard closed around it,
// and a welded body left alone when its partner goes. These need the
// engine's update to run collision steps and skip until it does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "physics/api/QorInternal.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/FixedConstraint.h"
#include "tests/physics/api/qor_test_support.h"

namespace {

using qor_test::Reports;
using qor_test::V;
using qor_test::World;

// The tests here build small worlds through the C interface, advance them at a sixtieth of a
// second per step and judge the outcome by positions, counters, events and state hashes. MakeBox
// supplies the bodies, and its motion argument is 0 for boxes that must stay put and 2 for boxes
// that must fall. The sanitiser test works from inside a step: its error handler gets a
// SanitiserWatch through the user pointer, calls back into the world and leaves its findings there
// for the test to read afterwards.
constexpr float kDt = 1.0f / 60.0f;

// Makes one box body and returns its id. The position goes in by pointer to the settings, so it
// has to be a live object while they are filled.
uint32_t MakeBox(qor_world* w, qor_vec3 half, qor_vec3 at, uint32_t motion, uint32_t layer) {
  qor_shape* shape = qor_shape_box(half, 0.05f);
  qor_body_settings s;
  qor_body_settings_init(&s, shape, &at, motion, layer);
  const uint32_t id = qor_body_create(w, &s, 1);
  // Only this function's own hold on the shape is given up, and only after the body exists.
  // Released any earlier, the settings would point at a shape nobody holds.
  qor_shape_release(shape);
  return id;
}

// Builds a world on the heap, which the caller must delete. The switches work as a level: 0 gives
// no events, 1 gives begun and ended contacts, 2 adds the persisting ones.
World* WorldWithEvents(uint32_t switches) {
  qor_world_settings s;
  qor_world_settings_init(&s);
  s.contact_events = switches;
  return new World(&s);
}

TEST(QorWorldStep, FewerThanOneCollisionStepRunsOne) {
  Reports reports;
  World w;
  MakeBox(w, V(1, 1, 1), V(0, 5, 0), 2, 0);
  // A count of 0 or -3 is raised to one collision step, so the tick still moves by exactly one.
  for (int steps : {0, -3, 1}) {
    const uint32_t tick = qor_world_get_tick(w);
    qor_world_step(w, kDt, steps);
    EXPECT_EQ(qor_world_get_tick(w), tick + 1) << steps;
  }
  const uint32_t tick = qor_world_get_tick(w);
  qor_world_step(w, kDt, 3);
  // The tick counts collision steps, not calls: one call with three steps adds 3.
  EXPECT_EQ(qor_world_get_tick(w), tick + 3);
  EXPECT_EQ(reports.size(), 0u) << reports.last();
}

TEST(QorWorldStep, SwitchedOffLayersPassThroughAndHighLayersAlwaysCollide) {
  Reports reports;
  World w;
  // Switches off only the pair 3 and 7. The floor is in layer 7, so the box in layer 3 misses it,
  // while layer 40 lies beyond the matrix and collides regardless.
  qor_world_set_layer_collision(w, 3, 7, 0);
  MakeBox(w, V(10, 0.5f, 10), V(0, 0, 0), 0, 7);
  const uint32_t through = MakeBox(w, V(0.5f, 0.5f, 0.5f), V(0, 2, 0), 2, 3);
  const uint32_t lands = MakeBox(w, V(0.5f, 0.5f, 0.5f), V(4, 2, 0), 2, 40);
  for (int i = 0; i < 120; ++i) qor_world_step(w, kDt, 1);
  // 120 steps are two seconds. Free fall from y = 2 covers about 19.6 in that time, far beyond the
  // limit of -2.
  EXPECT_LT(qor_body_get_position(w, through).y, -2.0f);
  // The floor's top is at 0.5 and the box's half height is 0.5, so a resting centre sits at 1.0.
  EXPECT_NEAR(qor_body_get_position(w, lands).y, 1.0f, 0.05f);
  EXPECT_EQ(reports.size(), 0u) << reports.last();
}

TEST(QorWorldStep, ContactEventsFollowTheirSwitches) {
  Reports reports;
  for (uint32_t switches : {0u, 1u, 2u}) {
    std::unique_ptr<World> w(WorldWithEvents(switches));
    const uint32_t ground = MakeBox(*w, V(10, 0.5f, 10), V(0, 0, 0), 0, 0);
    // The box's underside starts exactly at the floor's top, 0.5, so contact begins at once and
    // the later steps can report it as persisting.
    const uint32_t box = MakeBox(*w, V(0.5f, 0.5f, 0.5f), V(0, 1.0f, 0), 2, 0);
    std::vector<uint32_t> kinds;
    for (int i = 0; i < 3; ++i) {
      qor_world_step(*w, kDt, 1);
      const uint32_t n = qor_world_get_num_contact_events(*w);
      const qor_contact_event* events = qor_world_get_contact_events(*w);
      // The event pointer is null exactly when the count is zero, so callers must read the count
      // before indexing.
      EXPECT_EQ(events == nullptr, n == 0);
      for (uint32_t e = 0; e < n; ++e) {
        kinds.push_back(events[e].kind);
        const uint32_t a = events[e].body1, b = events[e].body2;
        EXPECT_TRUE((a == ground && b == box) || (a == box && b == ground));
        if (events[e].kind != 2) {
          EXPECT_GT(events[e].num_points, 0u);
          // The order of the two bodies in an event is left open, and the normal's sign with it,
          // so only its size along y is checked.
          EXPECT_NEAR(std::fabs(events[e].normal.y), 1.0f, 1e-3f);
          EXPECT_NEAR(events[e].point.y, 0.5f, 0.1f);
        }
      }
    }
    // Lifted away: the contact ends.
    qor_body_set_transform(*w, box, V(0, 10, 0), qor_quat{0, 0, 0, 1}, 1);
    // The box's underside is now at 9.5, clear of the floor. An ended contact has no points left,
    // so its point and normal are expected to be zero.
    qor_world_step(*w, kDt, 1);
    const uint32_t n = qor_world_get_num_contact_events(*w);
    const qor_contact_event* events = qor_world_get_contact_events(*w);
    for (uint32_t e = 0; e < n; ++e) {
      kinds.push_back(events[e].kind);
      if (events[e].kind == 2) {
        EXPECT_EQ(events[e].num_points, 0u);
        EXPECT_EQ(events[e].point.y, 0.0f);
        EXPECT_EQ(events[e].normal.y, 0.0f);
      }
    }
    auto count = [&](uint32_t kind) { return std::count(kinds.begin(), kinds.end(), kind); };
    if (switches == 0) {
      EXPECT_TRUE(kinds.empty());
    } else {
      EXPECT_GE(count(0), 1) << switches;
      // Persisting events must appear with switch 2 and must be absent with switch 1; the equality
      // checks both directions.
      EXPECT_EQ(count(1) > 0, switches == 2) << switches;
      EXPECT_GE(count(2), 1) << switches;
      // Kinds are gathered in step order, so the first entry has to be a beginning and the last
      // one the end caused by the lift.
      EXPECT_EQ(kinds.front(), 0u);
      EXPECT_EQ(kinds.back(), 2u);
    }
  }
  EXPECT_EQ(reports.size(), 0u) << reports.last();
}

TEST(QorWorldStep, CountersOfTheLastStep) {
  Reports reports;
  World w;
  MakeBox(w, V(10, 0.5f, 10), V(0, 0, 0), 0, 0);
  MakeBox(w, V(0.5f, 0.5f, 0.5f), V(-4, 1.0f, 0), 2, 0);  // resting on the ground
  MakeBox(w, V(0.5f, 0.5f, 0.5f), V(4, 5.0f, 0), 2, 0);   // in the air
  qor_world_step(w, kDt, 1);
  EXPECT_EQ(qor_world_get_num_bodies(w), 3u);
  // The static floor is not counted as active, which leaves the two moving boxes.
  EXPECT_EQ(qor_world_get_num_active_bodies(w), 2u);
  EXPECT_GE(qor_world_get_num_contacts(w), 1u);
  // The ground joins no island: each moving box is one of its own.
  EXPECT_EQ(qor_world_get_num_islands(w), 2u);
  EXPECT_EQ(qor_world_get_num_sanitized_bodies(w), 0u);
  EXPECT_EQ(reports.size(), 0u) << reports.last();
}

// Carries data between the test and the handler. The category starts at 99 so that an untouched
// value cannot pass for a real one, and an empty text means the report has not arrived yet.
struct SanitiserWatch {
  qor_world* world = nullptr;
  uint32_t ball = 0;
  uint32_t category = 99;
  std::string text;
  std::vector<std::string> refusals;
  uint64_t hashBefore = 0, hashAfter = 0;
};

// Every guarded function of this group, called from inside the step.
void CallEveryGuardedFunction(SanitiserWatch& watch) {
  qor_world* w = watch.world;
  const uint32_t id = watch.ball;
  const qor_vec3 v = V(1, 2, 3);
  const qor_quat q{0, 0, 0, 1};
  qor_shape* shape = qor_shape_sphere(1.0f);
  qor_body_settings s;
  qor_body_settings_init(&s, shape, &v, 2, 0);
  // The order must match the names table in the test below, entry for entry. The step call stays
  // last because its refusal has a different wording.
  const std::vector<std::function<void()>> calls = {
      [&] { qor_world_set_gravity(w, v); },
      [&] { qor_world_set_layer_collision(w, 1, 2, 0); },
      [&] { qor_world_optimize_broadphase(w); },
      [&] { qor_body_create(w, &s, 1); },
      [&] { qor_body_destroy(w, id); },
      [&] { qor_body_remove(w, id); },
      [&] { qor_body_set_transform(w, id, v, q, 1); },
      [&] { qor_body_set_linear_velocity(w, id, v); },
      [&] { qor_body_set_angular_velocity(w, id, v); },
      [&] { qor_body_add_force(w, id, v); },
      [&] { qor_body_add_torque(w, id, v); },
      [&] { qor_body_add_impulse(w, id, v); },
      [&] { qor_body_add_angular_impulse(w, id, v); },
      [&] { qor_body_add_force_at(w, id, v, v); },
      [&] { qor_body_add_impulse_at(w, id, v, v); },
      [&] { qor_body_set_motion_type(w, id, 1, 1); },
      [&] { qor_body_activate(w, id); },
      [&] { qor_body_deactivate(w, id); },
      [&] { qor_body_set_friction(w, id, 0.1f); },
      [&] { qor_body_set_restitution(w, id, 0.1f); },
      [&] { qor_body_set_user_data(w, id, 7); },
      [&] { qor_world_destroy(w); },
      [&] { qor_world_step(w, kDt, 1); },
  };
  for (const auto& call : calls) {
    call();
    // Read straight after each call, before the next refusal replaces it.
    watch.refusals.push_back(qor_get_last_error());
  }
  qor_shape_release(shape);
}

TEST(QorWorldStep, SanitiserReportReachesTheHandlerAndTheGuardHolds) {
  Reports reports;
  World w;
  SanitiserWatch watch;
  watch.world = w;
  watch.ball = MakeBox(w, V(0.5f, 0.5f, 0.5f), V(0, 5, 0), 2, 0);
  // The expected report names body 0, so the ball has to be the first body of the world.
  ASSERT_EQ(watch.ball, 0u);
  // The interface refuses a NaN velocity; the engine takes it, as a body
  // gone wrong in a step would have it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  w.get()->system.GetBodyManager().TryGetBody(Qorvik::BodyID(watch.ball))->GetMotionProperties()->SetLinearVelocity(
      Qorvik::Vec3(nan, 0, 0));
  qor_set_error_handler_ex(
      [](uint32_t category, const char* text, void* user) {
        auto& watch = *static_cast<SanitiserWatch*>(user);
        // Only the sanitiser's report, once: other warnings may come first.
        if (!watch.text.empty() || std::string(text).find("NaN/Inf") == std::string::npos) return;
        watch.category = category;
        // Stored before the guarded calls are made: once the text is filled, a nested report
        // returns at the check above instead of starting the calls again.
        watch.text = text;
        watch.hashBefore = qor_world_get_state_hash(watch.world);
        CallEveryGuardedFunction(watch);
        watch.hashAfter = qor_world_get_state_hash(watch.world);
      },
      &watch);
  qor_world_step(w, kDt, 1);
  // The handler holds a pointer to a local variable, so it is taken out before that variable goes
  // out of scope.
  qor_set_error_handler_ex(nullptr, nullptr);

  EXPECT_EQ(watch.category, 1u);
  // The literal is split because a hex escape takes in every hex digit that follows; unsplit, the
  // 13 would become part of it.
  EXPECT_EQ(watch.text, "Body 0 hatte NaN/Inf nach der Integration und wurde deaktiviert (\xC2\xA7" "13.1)");
  const char* names[] = {"qor_world_set_gravity", "qor_world_set_layer_collision", "qor_world_optimize_broadphase",
                         "qor_body_create", "qor_body_destroy", "qor_body_remove", "qor_body_set_transform",
                         "qor_body_set_linear_velocity", "qor_body_set_angular_velocity", "qor_body_add_force",
                         "qor_body_add_torque", "qor_body_add_impulse", "qor_body_add_angular_impulse",
                         "qor_body_add_force_at", "qor_body_add_impulse_at", "qor_body_set_motion_type",
                         "qor_body_activate", "qor_body_deactivate", "qor_body_set_friction",
                         "qor_body_set_restitution", "qor_body_set_user_data", "qor_world_destroy"};
  // Asserted rather than expected, since the loop below indexes the refusals by the table's
  // length.
  ASSERT_EQ(watch.refusals.size(), std::size(names) + 1);
  for (size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(watch.refusals[i], std::string(names[i]) + ": waehrend qor_world_step() verboten (\xC2\xA7" "15.2)");
  EXPECT_EQ(watch.refusals.back(), "qor_world_step: rekursiver Aufruf");
  // Equal hashes show that the refused calls left the hashed state as it was, in the middle of the
  // step.
  EXPECT_EQ(watch.hashBefore, watch.hashAfter);
  EXPECT_EQ(qor_world_get_num_sanitized_bodies(w), 1u);
  EXPECT_EQ(qor_world_get_num_bodies(w), 1u);
  // The refused call passed 7, so a zero shows that nothing was written.
  EXPECT_EQ(qor_body_get_user_data(w, watch.ball), 0u);
}

// The weld holds a box under a static one; with the static box destroyed
// the joint goes too and the box falls, touching nothing freed.
TEST(QorWorldStep, AWeldedBodyFallsOnceItsPartnerIsDestroyed) {
  Reports reports;
  World w;
  qor_world* world = w.get();
  const uint32_t anchor = MakeBox(w, V(0.5f, 0.5f, 0.5f), V(0, 5, 0), 0, 0);
  // The anchor reaches down to 4.5 and this box up to 4.0. With that gap between them only the
  // joint can hold the box up.
  const uint32_t hanging = MakeBox(w, V(0.5f, 0.5f, 0.5f), V(0, 3.5f, 0), 2, 0);
  Qorvik::BodyManager& bodies = world->system.GetBodyManager();
  Qorvik::FixedConstraintSettings fs;
  fs.mAutoDetectPoint = true;
  Qorvik::Constraint* weld = new Qorvik::FixedConstraint(*bodies.TryGetBody(Qorvik::BodyID(anchor)),
                                                         *bodies.TryGetBody(Qorvik::BodyID(hanging)), fs);
  world->system.AddConstraint(weld);
  // The joint is made directly on the engine, not through the C interface, so the test itself must
  // enter it in the world's list as well as in the system.
  world->constraints.emplace_back(weld);
  for (int i = 0; i < 30; ++i) qor_world_step(w, kDt, 1);
  EXPECT_NEAR(qor_body_get_position(w, hanging).y, 3.5f, 0.05f);
  qor_body_destroy(w, anchor);
  for (int i = 0; i < 40; ++i) qor_world_step(w, kDt, 1);
  // 40 steps are two thirds of a second, a free fall of about 2.2 from 3.5, which ends well below
  // 2.5.
  EXPECT_LT(qor_body_get_position(w, hanging).y, 2.5f);
  EXPECT_EQ(reports.size(), 0u) << reports.last();
}

}  // namespace
