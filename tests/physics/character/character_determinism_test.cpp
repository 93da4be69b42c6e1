// Characters over the 1,000-box pile with steps and a turning kinematic
// platform, the world stepped between their updates on 1, 2, 4 and 8
// workers: the same inputs give the same world and character bits on every
// run and every worker count. Also a ThreadSanitizer suite.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "physics/core/CoreJobs.h"
#include "physics/core/Hasher.h"
#include "physics/core/Trig.h"
#include "tests/physics/character/character_world.h"
#include "tests/physics/test_scenes.h"

using namespace character_test;

namespace {

// The world steps for real between the characters' updates, the pile and
// all; the checking flavours, many times slower at it, run a shorter
// stretch of the same scene.
#if defined(MVL_SANITIZER_THREAD)
constexpr int kTicks = 4;
#elif defined(MVL_SANITIZER_ADDRESS)
constexpr int kTicks = 12;
#else
constexpr int kTicks = 90;
#endif

uint64_t PileRun(uint32_t workers, int characters, int ticks) {
  PhysicsSystem w;
  w.Init(2048, nullptr, nullptr);
  for (const BodyCreationSettings& s : physics_test::PileScene()) w.CreateAndAddBody(s, true);
  for (int i = 0; i < 8; ++i) AddBox(w, Vec3(1, 0.1f + 0.04f * float(i), 1), Vec3(-12.0f + 3.0f * float(i), 0.1f, 9));
  const BodyID deck = AddBox(w, Vec3(3, 0.25f, 3), Vec3(12, 0.25f, 0), EMotionType::Kinematic);
  w.GetBodyManager().TryGetBody(deck)->GetMotionProperties()->SetAngularVelocity(Vec3(0, 0.7f, 0));
  w.OptimizeBroadPhase();

  std::unique_ptr<JobSystem> jobs = std::make_unique<JobSystemThreadPool>(workers);
  TempAllocatorImpl temp(16u << 20);
  std::vector<Ref<CharacterVirtual>> crowd;
  for (int i = 0; i < characters; ++i) {
    // A ring around the pile, some on the platform.
    float s, c;
    SinCos(6.2831853f * float(i) / float(characters), s, c);
    crowd.push_back(new CharacterVirtual(CharacterSettings(), Vec3(9.0f * c, kStandHeight + 0.6f, 9.0f * s), &w));
  }

  Hasher run;
  for (int tick = 0; tick < ticks; ++tick) {
    run.U32(w.Update(kDt, 1, &temp, jobs.get()));
    for (size_t i = 0; i < crowd.size(); ++i) {
      CharacterVirtual& ch = *crowd[i];
      // Toward the pile, then around it, with a jump now and then.
      const Vec3 in = ch.GetPosition() * -0.3f;
      const Vec3 around = Vec3(0, 1, 0).Cross(ch.GetPosition()) * 0.3f;
      ch.SetDesiredVelocity(tick % 120 < 60 ? in : around, (tick + int(i)) % 50 == 0, 4.0f);
      ch.Update(kDt, kGravity);
      EXPECT_TRUE(Valid(ch));
      run.U64(ch.GetStateHash());
    }
    run.U64(w.GetStateHash());
  }
  EXPECT_TRUE(Valid(w));
  return run.Value();
}

TEST(CharacterDeterminism, ThePileGivesTheSameBitsOnEveryWorkerCount) {
  const uint64_t first = PileRun(1, 12, kTicks);
  EXPECT_EQ(PileRun(1, 12, kTicks), first);
  for (uint32_t workers : {2u, 4u, 8u}) EXPECT_EQ(PileRun(workers, 12, kTicks), first) << workers;
}

}  // namespace
