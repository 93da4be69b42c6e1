// qor_world_step gives the same bits on any worker count: a pile of three
// hundred boxes (more solver items than one colour pass takes alone) with a
// chain of joints, stepped on one worker and on eight, hash by hash and
// blob for blob. In the ThreadSanitizer list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "tests/physics/api/qor_scenes.h"
#include "tests/physics/api/qor_test_support.h"

namespace {

constexpr int kSteps = 20;

struct Stepped {
  std::vector<uint64_t> hashes;
  std::vector<uint8_t> blob;
  size_t solverItems = 0;
};

Stepped Simulate(uint32_t workers) {
  Stepped run;
  qor_world* w = qor_test::MakeWorld(workers);
  const std::vector<uint32_t> pile = qor_test::AddPile(w, 301);
  // A chain of point joints down one column of the pile's top layer.
  qor_constraint_settings s;
  qor_constraint_settings_init(&s, 1);
  for (size_t i = 201; i + 1 < pile.size(); i += 10) {
    s.point1 = s.point2 = qor::FromVec3(w->system.GetBodyManager().TryGetBody(Qorvik::BodyID(pile[i]))->GetPosition());
    qor_constraint_create(w, pile[i], pile[i + 1], &s);
  }
  for (int i = 0; i < kSteps; ++i) {
    qor_world_step(w, 1.0f / 60.0f, 1);
    run.hashes.push_back(qor_world_get_state_hash(w));
    std::string why;
    EXPECT_TRUE(w->system.validate(&why)) << why;
    run.solverItems = std::max(run.solverItems, w->system.GetContactConstraints().size() + w->constraints.size());
  }
  run.blob = qor_test::SaveBlob(w);
  qor_world_destroy(w);
  return run;
}

}  // namespace

TEST(QorThreads, StepGivesTheSameBitsOnAnyWorkerCount) {
  qor_test::Reports reports;
  const Stepped one = Simulate(1);
  EXPECT_GT(one.solverItems, 255u);
  const Stepped eight = Simulate(8);
  EXPECT_EQ(eight.hashes, one.hashes);
  EXPECT_EQ(eight.blob, one.blob);
  EXPECT_EQ(reports.size(), 0u);
}
