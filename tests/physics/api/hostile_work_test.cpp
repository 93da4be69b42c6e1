// Hostile calls whose work has no bound: collision steps and position
// iterations that would run for minutes, a cloth whose memory is gigabytes,
// slide iterations without end. Each is refused before any work is done or
// any memory taken; the largest accepted value still runs.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "physics/system/PhysicsSystem.h"
#include "tests/physics/api/hostile_calls.h"

namespace {

using namespace qor_test;

// Each limit is tried just past its end (65 against 64, 256 against 255) and far beyond it, so a
// check that only catches moderate or only huge values fails.
TEST(QorHostileWork, UnboundedWorkIsRefusedBeforeItStarts) {
  // Tells whether creation was refused. Destroying the result first keeps an unexpectedly accepted
  // world from leaking; on the expected path the pointer passed is null.
  auto worldWith = [](uint32_t positionIterations) {
    qor_world_settings ws;
    qor_world_settings_init(&ws);
    ws.position_iterations = positionIterations;
    qor_world* w = qor_world_create(&ws);
    qor_world_destroy(w);
    return w == nullptr;
  };
  // Only the iteration count departs from the defaults, so a refusal can be put down to it.
  auto character = [](Hostile& h, uint32_t iterations) {
    qor_character_settings cs;
    qor_character_settings_init(&cs, h.capsule);
    cs.max_slide_iterations = iterations;
    return qor_character_create(h.world, &cs, V(0, 3, 0)) == nullptr;
  };
  // A row holds its name, an empty preparation, the call that yields true when refused, and the
  // expected text. Rows with [&] refer to the two lambdas above and must run while those are in
  // scope.
  const std::vector<HostileCall> rows = {
      {"65 collision steps",
       {},
       [](Hostile& h) { return qor_world_step(h.world, 0.01f, 65) == 0; },
       "qor_world_step: collision_steps 65 > 64"},
      {"INT_MAX collision steps",
       {},
       [](Hostile& h) { return qor_world_step(h.world, 0.01f, INT_MAX) == 0; },
       "qor_world_step: collision_steps 2147483647 > 64"},
      {"256 position iterations",
       {},
       [&](Hostile&) { return worldWith(256); },
       "qor_world_create: position_iterations 256 > 255"},
      {"0xFFFFFFFF position iterations",
       {},
       [&](Hostile&) { return worldWith(0xFFFFFFFFu); },
       "qor_world_create: position_iterations 4294967295 > 255"},
      {"cloth 20000 x 20000",
       {},
       [](Hostile& h) { return qor_softbody_create_cloth(h.world, 20000, 20000, 0.01f, V(0, 2, 0), 0, 1) == nullptr; },
       "qor_softbody_create_cloth: Gitter 20000 x 20000 braucht mehr als 256 MiB"},
      {"cloth 513 x 512",
       {},
       [](Hostile& h) { return qor_softbody_create_cloth(h.world, 513, 512, 0.01f, V(0, 2, 0), 0, 1) == nullptr; },
       "qor_softbody_create_cloth: Gitter 513 x 512 braucht mehr als 256 MiB"},
      {"cloth 2 x 0x7FFFFFFF",
       {},
       [](Hostile& h) {
         // 2 x 2147483647 is 4294967294 grid points, which still fits 32 bits, but at two or more
         // bytes each the size no longer does. A byte count kept in 32 bits would wrap and could
         // slip under the limit.
         return qor_softbody_create_cloth(h.world, 2, 0x7FFFFFFFu, 0.01f, V(0, 2, 0), 0, 1) == nullptr;
       },
       "qor_softbody_create_cloth: Gitter 2 x 2147483647 braucht mehr als 256 MiB"},
      {"65 slide iterations",
       {},
       [&](Hostile& h) { return character(h, 65); },
       "qor_character_create: max_slide_iterations 65 > 64"},
      {"0xFFFFFFFF slide iterations",
       {},
       [&](Hostile& h) { return character(h, 0xFFFFFFFFu); },
       "qor_character_create: max_slide_iterations 4294967295 > 64"},
  };
  ExpectRefused(rows);
}

TEST(QorHostileWork, TheLimitsThemselvesAreAccepted) {
  Hostile h;
  Reports reports;
  // Read before the step, so the check holds whatever tick the fixture starts at.
  const uint32_t tick = qor_world_get_tick(h.world);
  // One call with 64 collision steps advances the tick by 64, not by 1.
  qor_world_step(h.world, 0.01f, 64);
  EXPECT_EQ(qor_world_get_tick(h.world), tick + 64);
  qor_world_settings ws;
  qor_world_settings_init(&ws);
  ws.position_iterations = 255;
  World w(&ws);
  ASSERT_NE(w.get(), nullptr);
  // Reads the value back from the engine's settings, which would expose a limit that was accepted
  // but silently lowered.
  EXPECT_EQ(w.get()->system.GetSettings().mNumPositionSteps, 255u);
  qor_character_settings cs;
  qor_character_settings_init(&cs, h.capsule);
  cs.max_slide_iterations = 64;
  qor_character* c = qor_character_create(h.world, &cs, V(0, 3, 0));
  ASSERT_NE(c, nullptr);
  // Creation alone would not show that 64 iterations can run, so the character is also moved once.
  qor_character_update(c, 0.01f);
  qor_character_destroy(h.world, c);
  // Covers every call since the handler was installed, including one that succeeded but still
  // reported something.
  EXPECT_EQ(reports.size(), 0u) << reports.last();
}

}  // namespace
