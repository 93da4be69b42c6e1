// The contact passes give the same bits on any number of threads: a pile of
// boxes through the narrow phase, contact stage, colours, warm start,
// velocity passes and position iterations, compared bit for bit (manifolds,
// colours, poses, velocities) across no job system, the single-threaded one,
// pools of 0 to 7 workers, flush to zero set on the calling thread only, and
// helpers that never start before the caller waits. Also a ThreadSanitizer
// suite, with a smaller pile there.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "physics/core/CoreJobs.h"
#include "physics/core/FloatState.h"
#include "tests/physics/system/box_pile.h"
#include "tests/physics/system/contact_worlds.h"

namespace physics_test {
namespace {

#if defined(MVL_SANITIZER_THREAD)
constexpr uint32_t kSide = 6;  // 216 boxes
#else
constexpr uint32_t kSide = 10;  // 1000 boxes
#endif

void Add(std::vector<uint32_t>& out, float f) { out.push_back(std::bit_cast<uint32_t>(f)); }
void Add(std::vector<uint32_t>& out, const Vec3& v) {
  for (float f : {v.x, v.y, v.z, v.w}) Add(out, f);
}

// Every bit the passes produce that a thread count could change.
std::vector<uint32_t> Outcome(const PhysicsSystem& world) {
  std::vector<uint32_t> out;
  for (const ContactManifold& m : world.GetManifolds()) {
    Add(out, m.mNormal);
    Add(out, m.mDeepestPenetration);
    out.push_back(m.mCount);
    out.push_back(m.mSubShapeID1.GetValue());
    out.push_back(m.mSubShapeID2.GetValue());
    for (const ContactPoint& p : m.mContacts) {
      Add(out, p.mPointOn1);
      Add(out, p.mPointOn2);
      Add(out, p.mSeparation);
      out.push_back(p.mFeatureID);
    }
  }
  out.push_back(0xC0105u);
  for (uint32_t c = 0; c < world.GetNumColorsUsed(); ++c) {
    out.push_back(world.GetColorSizes()[c]);
    out.insert(out.end(), world.GetColors()[c].begin(), world.GetColors()[c].end());
  }
  out.insert(out.end(), world.GetColorOverflow().begin(), world.GetColorOverflow().end());
  for (const Body* body : world.GetBodyManager().GetBodies()) {
    if (body == nullptr) continue;
    Add(out, body->GetPosition());
    const Quat& q = body->GetRotation();
    for (float f : {q.x, q.y, q.z, q.w}) Add(out, f);
    Add(out, body->GetLinearVelocity());
    Add(out, body->GetAngularVelocity());
  }
  for (const ContactConstraint& c : world.GetContactConstraints())
    for (const ContactConstraintPoint& p : c.mPoints) {
      Add(out, p.mNormalImpulse);
      Add(out, p.mTangent1Impulse);
      Add(out, p.mTangent2Impulse);
    }
  return out;
}

std::vector<uint32_t> RunPile(JobSystem* jobs, bool flushToZero = false, bool check = false) {
  PhysicsSystem world;
  world.Init(kSide * kSide * kSide + 1, nullptr, nullptr);
  BuildBoxPile(world, kSide);
  const uint32_t before = FloatState::sGet();
  // Flush to zero and denormals as zero, on this thread only.
  if (flushToZero) FloatState::sSet(before | 0x8040u);
  RunPilePasses(world, jobs, [&](const char* pass) {
    if (check) {
      EXPECT_TRUE(Valid(world)) << "after " << pass;
    }
  });
  FloatState::sSet(before);
  return Outcome(world);
}

TEST(ContactDeterminism, PileGivesTheSameBitsOnAnyThreadCount) {
  const std::vector<uint32_t> reference = RunPile(nullptr);
  {
    // The world's check after every pass, once with helpers running.
    JobSystemThreadPool pool(3);
    EXPECT_TRUE(RunPile(&pool, false, true) == reference) << "checked";
  }
  ASSERT_GT(reference.size(), 1000u);
  {
    JobSystemSingleThreaded single;
    EXPECT_TRUE(RunPile(&single) == reference) << "single-threaded";
  }
  for (uint32_t workers = 0; workers < 8; ++workers) {
    JobSystemThreadPool pool(workers);
    EXPECT_TRUE(RunPile(&pool) == reference) << workers << " workers";
  }
  HeldJobSystem held(4);
  EXPECT_TRUE(RunPile(&held) == reference) << "helpers held until the caller waits";
  EXPECT_GT(held.Count("Region"), 0u);
  EXPECT_GT(held.Count("ParallelFor"), 0u);
}

// A layer of awake boxes resting on a layer of sleeping ones, through three
// collision steps, the third after every third upper box was lifted clear:
// the active list (the wake-ups and their order), the contact events, and
// each constraint's bodies, single-manifold flag and cache index.
struct WakeUpRun {
  std::vector<uint32_t> bits;
  uint32_t activeAfterFirst = 0;
  uint32_t manifoldsFirst = 0;
  uint32_t removed = 0;
};

WakeUpRun RunWakeUps(JobSystem* jobs) {
  constexpr uint32_t kRow = 16;
  PhysicsSystem world;
  world.Init(2 * kRow * kRow + 1, nullptr, nullptr);
  Ref<Shape> box = new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f);
  world.CreateAndAddBody(BodyCreationSettings(new BoxShape(Vec3(60.0f, 0.5f, 60.0f), 0.05f, 1000.0f),
                                              Vec3(0, -0.5f, 0), Quat::sIdentity(), EMotionType::Static, 0),
                         true);
  std::vector<BodyID> upper;
  for (uint32_t layer = 0; layer < 2; ++layer)
    for (uint32_t z = 0; z < kRow; ++z)
      for (uint32_t x = 0; x < kRow; ++x) {
        BodyCreationSettings settings(box.GetPtr(), Vec3(0.99f * float(x), 0.49f + 0.99f * float(layer), 0.99f * float(z)),
                                      Quat::sIdentity(), EMotionType::Dynamic, 0);
        const BodyID id = world.CreateAndAddBody(settings, layer == 1);
        if (layer == 1) upper.push_back(id);
      }

  WakeUpRun run;
  const float h = 1.0f / 240.0f;
  for (int step = 0; step < 3; ++step) {
    if (step == 2)
      for (size_t i = 0; i < upper.size(); i += 3)
        world.SetPosition(upper[i], Vec3(0.0f, 20.0f + 2.0f * float(i), 0.0f), Quat::sIdentity(), true);
    world.OptimizeBroadPhase();
    world.FindCollisions(4.0f * h, jobs);
    world.ProcessContacts(h, jobs);
    if (step == 0) {
      run.activeAfterFirst = uint32_t(world.GetBodyManager().GetActiveBodies().size());
      run.manifoldsFirst = uint32_t(world.GetManifolds().size());
    }
    for (const BodyID& id : world.GetBodyManager().GetActiveBodies()) run.bits.push_back(id.GetIndexAndSequenceNumber());
    run.bits.push_back(0xE7E47u);
    for (const PhysicsSystem::ContactEvent& e : world.GetContactEvents()) {
      for (uint32_t v : {uint32_t(e.mKind), e.mKey.mBody1ID.GetIndexAndSequenceNumber(),
                         e.mKey.mBody2ID.GetIndexAndSequenceNumber(), e.mKey.mSubShapeID1.GetValue(),
                         e.mKey.mSubShapeID2.GetValue(), e.mManifoldIndex})
        run.bits.push_back(v);
      if (step == 2 && e.mKind == PhysicsSystem::ContactEvent::cRemoved) ++run.removed;
    }
    run.bits.push_back(0xC0C0u);
    for (const ContactConstraint& c : world.GetContactConstraints())
      for (uint32_t v : {c.mBody1->GetID().GetIndexAndSequenceNumber(), c.mBody2->GetID().GetIndexAndSequenceNumber(),
                         uint32_t(c.mSingleManifold), c.mCacheIndex})
        run.bits.push_back(v);
  }
  return run;
}

TEST(ContactDeterminism, WorkersWakeSleepersAndListEventsAsOneThreadDoes) {
  const WakeUpRun reference = RunWakeUps(nullptr);
  // The stage went to the workers, every sleeper woke, and lifted boxes
  // left contacts behind.
  ASSERT_GE(reference.manifoldsFirst, 256u);
  EXPECT_EQ(reference.activeAfterFirst, 512u);
  EXPECT_GT(reference.removed, 0u);
  for (uint32_t workers : {1u, 3u, 7u}) {
    JobSystemThreadPool pool(workers);
    EXPECT_TRUE(RunWakeUps(&pool).bits == reference.bits) << workers << " workers";
  }
}

TEST(ContactDeterminism, WorkersComputeUnderTheCallersFloatState) {
  const std::vector<uint32_t> reference = RunPile(nullptr, true);
  JobSystemThreadPool pool(3);
  EXPECT_TRUE(RunPile(&pool, true) == reference);
#ifdef QORVIK_FLOAT_STATE_SSE
  // Inside a pass every item sees the caller's state, whichever thread runs it.
  {
    PhysicsSystem world;
    world.Init(kSide * kSide * kSide + 1, nullptr, nullptr);
    BuildBoxPile(world, kSide);
    RunPilePasses(world, nullptr, [](const char*) {});
    ASSERT_GT(world.GetContactConstraints().size(), 255u);
    const uint32_t before = FloatState::sGet();
    FloatState::sSet(before | 0x8040u);
    std::atomic<uint32_t> missing{0};
    std::atomic<uint32_t> items{0};
    world.RunColors(&pool, [&](uint32_t) {
      items.fetch_add(1);
      if ((FloatState::sGet() & 0x8040u) != 0x8040u) missing.fetch_add(1);
    });
    FloatState::sSet(before);
    EXPECT_GT(items.load(), 255u);
    EXPECT_EQ(missing.load(), 0u);
  }
#endif
  // Every thread is back in its own state (none flushes) afterwards.
  std::atomic<uint32_t> seen{0};
  pool.ParallelFor(64, 1, [&](uint32_t, uint32_t) { seen.fetch_or(FloatState::sGet() & 0x8040u); });
  EXPECT_EQ(seen.load(), 0u);
}

}  // namespace
}  // namespace physics_test
