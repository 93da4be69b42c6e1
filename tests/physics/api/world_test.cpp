// Worlds: the settings record, creation's refusals, destruction, gravity,
// the layer matrix, the step's refusals and the counters of a null world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "physics/api/QorInternal.h"
#include "tests/physics/api/qor_test_support.h"

namespace {

using qor_test::Reports;
using qor_test::V;
using qor_test::World;

// Checks the world calls of the C interface at their edges, mostly without simulating anything. A
// Reports object collects the error texts, so a test can tell a refusal that speaks from one that
// stays silent: the counters and getters answer null with a quiet zero, while the calls that
// change a world report it. Several tests reach through the handle into the engine's settings,
// layer filter and owner table to see that a value really arrived there.
TEST(QorWorld, SettingsInitFillsTheDefaultsAndZeroesTheRest) {
  qor_world_settings s;
  // Filled with a nonzero pattern first, so a field the initialiser forgets shows up instead of
  // passing as a lucky zero.
  std::memset(&s, 0xAB, sizeof s);
  qor_world_settings_init(&s);
  EXPECT_EQ(s.max_bodies, 10240u);
  EXPECT_EQ(s.worker_threads, 0u);
  // 32 MiB, that is 32 * 1024 * 1024 bytes.
  EXPECT_EQ(s.temp_allocator_size, 33554432u);
  EXPECT_EQ(s.position_iterations, 0u);
  EXPECT_EQ(s.gravity.x, 0.0f);
  EXPECT_EQ(s.gravity.y, -9.81f);
  EXPECT_EQ(s.gravity.z, 0.0f);
  EXPECT_EQ(s.contact_events, 0u);
  // The reserved bytes must be cleared too, not only the named fields.
  for (uint8_t b : s.reserved) EXPECT_EQ(b, 0);

  Reports reports;
  qor_world_settings_init(nullptr);
  EXPECT_EQ(reports.last(), "qor_world_settings_init: NULL");
}

TEST(QorWorld, CreationRefusesOutOfRangeSettings) {
  struct Case {
    uint32_t maxBodies;
    uint32_t workers;
    const char* text;  // null: accepted
  };
  // Each limit is tried on both sides where it matters: 8388608 bodies, which is 2 to the 23rd,
  // are accepted and one more is refused. The largest 32-bit value must print as 4294967295, not
  // as -1.
  const Case cases[] = {
      {0, 0, "qor_world_create: max_bodies 0 ausserhalb 1..8388608"},
      {8388609, 0, "qor_world_create: max_bodies 8388609 ausserhalb 1..8388608"},
      {0xFFFFFFFFu, 0, "qor_world_create: max_bodies 4294967295 ausserhalb 1..8388608"},
      {1, 0, nullptr},
      {8388608, 0, nullptr},
      {16, 257, "qor_world_create: worker_threads 257 ausserhalb 0..256"},
      {16, 2, nullptr},
  };
  Reports reports;
  for (const Case& c : cases) {
    // Emptied for each case, so an earlier refusal cannot satisfy or spoil the next check.
    reports.clear();
    qor_world_settings s;
    qor_world_settings_init(&s);
    s.max_bodies = c.maxBodies;
    s.worker_threads = c.workers;
    qor_world* w = qor_world_create(&s);
    if (c.text == nullptr) {
      EXPECT_NE(w, nullptr) << c.maxBodies;
      EXPECT_EQ(reports.size(), 0u) << reports.last();
    } else {
      EXPECT_EQ(w, nullptr) << c.maxBodies;
      EXPECT_EQ(reports.last(), c.text);
    }
    // For refused cases this passes null, which destruction accepts.
    qor_world_destroy(w);
  }
}

TEST(QorWorld, CreationTakesGravityIterationsAndEventSwitches) {
  Reports reports;
  qor_world_settings s;
  qor_world_settings_init(&s);
  s.gravity = V(1, 2, 3);
  s.position_iterations = 7;
  s.contact_events = 2;
  World w(&s);
  const qor_vec3 g = qor_world_get_gravity(w);
  EXPECT_EQ(g.x, 1.0f);
  EXPECT_EQ(g.y, 2.0f);
  EXPECT_EQ(g.z, 3.0f);
  EXPECT_EQ(w.get()->system.GetSettings().mNumPositionSteps, 7u);
  // The listener is attached only when events are switched on; the default world below has none.
  // Switch 2 also turns on persisting contacts.
  EXPECT_EQ(w.get()->system.GetContactListener(), &w.get()->contactListener);
  EXPECT_TRUE(w.get()->contactListener.mPersisted);

  World defaults;
  // Zero position iterations means the engine keeps its own default instead of running none.
  EXPECT_EQ(defaults.get()->system.GetSettings().mNumPositionSteps,
            Qorvik::PhysicsSettings().mNumPositionSteps);
  EXPECT_EQ(defaults.get()->system.GetContactListener(), nullptr);
  EXPECT_EQ(defaults.get()->system.GetBodyManager().GetMaxBodies(), 10240u);
  // Zero worker threads still leaves a concurrency of one.
  EXPECT_EQ(defaults.get()->jobSystem->GetMaxConcurrency(), 1u);
  EXPECT_EQ(reports.size(), 0u);
  // Destroying null is silent.
  qor_world_destroy(nullptr);
  EXPECT_EQ(reports.size(), 0u);
}

TEST(QorWorld, GravityChangesAndItsRefusals) {
  Reports reports;
  World w;
  qor_world_set_gravity(w, V(0, -1.62f, 0));
  EXPECT_EQ(qor_world_get_gravity(w).y, -1.62f);
  // The three-part vector is stored in one with a fourth component, which has to stay zero.
  EXPECT_EQ(w.get()->system.GetSettings().mGravity.w, 0.0f);
  qor_world_set_gravity(nullptr, V(0, 0, 0));
  EXPECT_EQ(reports.last(), "qor_world_set_gravity: NULL-Welt");
}

TEST(QorWorld, LayerMatrixStaysSymmetricAndHighLayersAlwaysCollide) {
  Reports reports;
  World w;
  const qor::CLayerFilter& filter = w.get()->layerFilter;
  EXPECT_EQ(qor_world_get_layer_collision(w, 3, 7), 1);
  // One call clears both (3, 7) and (7, 3). The layer's collision with itself, checked below, is a
  // separate entry and stays on.
  qor_world_set_layer_collision(w, 3, 7, 0);
  EXPECT_EQ(qor_world_get_layer_collision(w, 3, 7), 0);
  EXPECT_EQ(qor_world_get_layer_collision(w, 7, 3), 0);
  EXPECT_EQ(qor_world_get_layer_collision(w, 3, 3), 1);
  EXPECT_FALSE(filter.ShouldCollide(3, 7));
  EXPECT_FALSE(filter.ShouldCollide(7, 3));
  // Layers above 31 have no entry in the matrix, so the filter lets them collide with everything,
  // whichever side they are on.
  EXPECT_TRUE(filter.ShouldCollide(3, 40));
  EXPECT_TRUE(filter.ShouldCollide(40, 7));
  // Any nonzero value switches the pair on and reads back as 1, here with the layers given in the
  // other order.
  qor_world_set_layer_collision(w, 7, 3, 5);
  EXPECT_EQ(qor_world_get_layer_collision(w, 3, 7), 1);
  EXPECT_EQ(reports.size(), 0u);

  qor_world_set_layer_collision(w, 40, 3, 0);
  EXPECT_EQ(reports.last(), "qor_world_set_layer_collision: Layer > 31");
  reports.clear();
  // The getter answers 0 without a report for a layer outside the matrix, although the filter does
  // let that layer collide. The setter reports the same layer as an error.
  EXPECT_EQ(qor_world_get_layer_collision(w, 40, 3), 0);
  EXPECT_EQ(qor_world_get_layer_collision(nullptr, 1, 1), 0);
  EXPECT_EQ(reports.size(), 0u);
  qor_world_set_layer_collision(nullptr, 1, 1, 0);
  EXPECT_EQ(reports.last(), "qor_world_set_layer_collision: NULL-Welt");
}

TEST(QorWorld, StepRefusesBadTimeStepsAndKeepsTheTick) {
  Reports reports;
  World w;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float dt;
    const char* text;
  };
  // NaN needs a check of its own, because comparing it with zero is false either way; infinity is
  // positive and must be caught as not finite.
  const Case cases[] = {
      {0.0f, "qor_world_step: dt 0 ist nicht positiv/endlich"},
      {-1.0f, "qor_world_step: dt -1 ist nicht positiv/endlich"},
      {inf, "qor_world_step: dt inf ist nicht positiv/endlich"},
      {nan, "qor_world_step: dt nan ist nicht positiv/endlich"},
  };
  // Taken once before the loop: a refused step returns 0 and must leave the tick where it was.
  const uint32_t tick = qor_world_get_tick(w);
  for (const Case& c : cases) {
    EXPECT_EQ(qor_world_step(w, c.dt, 1), 0u);
    // glibc prints a NaN with or without its sign bit.
    std::string last = reports.last();
    if (last.find("-nan") != std::string::npos) last.replace(last.find("-nan"), 4, "nan");
    EXPECT_EQ(last, c.text);
    EXPECT_EQ(qor_world_get_tick(w), tick);
  }
  EXPECT_EQ(qor_world_step(nullptr, 0.1f, 1), 0u);
  EXPECT_EQ(reports.last(), "qor_world_step: NULL-Welt");
}

TEST(QorWorld, CountersOfANullWorldAreSilentZeros) {
  Reports reports;
  EXPECT_EQ(qor_world_get_tick(nullptr), 0u);
  EXPECT_EQ(qor_world_get_num_bodies(nullptr), 0u);
  EXPECT_EQ(qor_world_get_num_active_bodies(nullptr), 0u);
  EXPECT_EQ(qor_world_get_num_contacts(nullptr), 0u);
  EXPECT_EQ(qor_world_get_num_islands(nullptr), 0u);
  EXPECT_EQ(qor_world_get_num_sanitized_bodies(nullptr), 0u);
  EXPECT_EQ(qor_world_get_state_hash(nullptr), 0u);
  EXPECT_EQ(qor_world_get_num_contact_events(nullptr), 0u);
  EXPECT_EQ(qor_world_get_contact_events(nullptr), nullptr);
  EXPECT_EQ(reports.size(), 0u);
  qor_world_optimize_broadphase(nullptr);
  EXPECT_EQ(reports.last(), "qor_world_optimize_broadphase: NULL-Welt");

  World w;
  // A live world that has not stepped answers like a null one: no events and a null pointer.
  EXPECT_EQ(qor_world_get_num_contact_events(w), 0u);
  EXPECT_EQ(qor_world_get_contact_events(w), nullptr);
}

TEST(QorWorld, OwnerTableTellsLiveGoneAndUnknownApart) {
  World w;
  int object = 0;
  // Starts as true so that the first lookup must clear it. An unknown address gives null and
  // false, a live one its world and false, a detached one null and true.
  bool gone = true;
  EXPECT_EQ(qor::FindOwner(&object, &gone), nullptr);
  EXPECT_FALSE(gone);
  qor::RegisterOwner(&object, w.get(), qor::OwnedKind::Constraint);
  EXPECT_EQ(qor::FindOwner(&object, &gone), w.get());
  EXPECT_FALSE(gone);
  qor::DetachOwner(&object);
  EXPECT_EQ(qor::FindOwner(&object, &gone), nullptr);
  EXPECT_TRUE(gone);
  // Forgetting removes the entry altogether, so the address counts as unknown again rather than
  // gone.
  qor::ForgetOwner(&object);
  EXPECT_EQ(qor::FindOwner(&object, &gone), nullptr);
  EXPECT_FALSE(gone);
}

// Destruction forgets the world's constraints and soft bodies and marks its
// characters as having lost their world; the characters stay alive.
TEST(QorWorld, DestructionDetachesWhatWasMadeInIt) {
  Reports reports;
  qor_world* w = qor_world_create(nullptr);
  int character = 0;  // stands in for a character: only its address is used
  w->characters.push_back(reinterpret_cast<Qorvik::CharacterVirtual*>(&character));
  qor::RegisterOwner(&character, w, qor::OwnedKind::Character);
  qor_world_destroy(w);
  // Starts as false, so the true checked below can only come from the lookup.
  bool gone = false;
  EXPECT_EQ(qor::FindOwner(&character, &gone), nullptr);
  EXPECT_TRUE(gone);
  // Destroying the world detaches the entry but keeps it. It is removed here because the key is a
  // stack address, which a later object could reuse and then be taken for one that lost its world.
  qor::ForgetOwner(&character);
  EXPECT_EQ(reports.size(), 0u) << reports.last();
}

}  // namespace
