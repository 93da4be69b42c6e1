// The broad phase gives the same bits whatever the heap and the threads do:
// worlds built after different allocation histories have identical tree
// nodes and pairs, the pair search spread over 1 to 8 workers lists what it
// lists alone, and eight threads querying one broad phase at once agree.
// Also run under ThreadSanitizer.
#include "physics/broadphase/BroadPhase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/BodyManager.h"
#include "physics/core/CoreJobs.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/system/PhysicsSettings.h"
#include "platform/mvl_hash.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;

namespace {

// One world of random boxes, awake, asleep, static and kinematic, with the
// trees built; everything it allocates comes after whatever the heap held.
struct World {
  PhysicsSettings settings;
  BodyManager manager;
  BroadPhase broadPhase;

  explicit World(uint64_t seed) {
    manager.Init(1024);
    broadPhase.Init(&manager, &settings);
    physics_test::TestRandom rng(seed);
    for (int i = 0; i < 600; ++i) {
      const uint32_t kind = uint32_t(rng.Next() % 4);
      const Vec3 half = rng.InRange(0.2f, 1.0f);
      const Vec3 position = rng.InBox(10.0f);
      const Quat rotation = rng.Rotation();
      BodyCreationSettings s(new BoxShape(half, 0.0f, 1000.0f), position, rotation,
                             kind == 0 ? EMotionType::Static : kind == 3 ? EMotionType::Kinematic : EMotionType::Dynamic, 0);
      s.mLinearVelocity = rng.InBox(5.0f);
      Body* body = manager.AllocateBody(s);
      manager.AddBody(body);
      if (kind == 2) manager.DeactivateBody(body);
    }
    broadPhase.UpdateStaticTree();
    broadPhase.UpdateDynamicTree(1.0f / 60.0f);
  }
};

std::vector<uint8_t> TreeBytes(const QuadTree& tree) {
  std::vector<uint8_t> bytes(tree.GetNodes().size() * sizeof(QuadTree::Node));
  if (!bytes.empty()) std::memcpy(bytes.data(), tree.GetNodes().data(), bytes.size());
  for (uint32_t leaf : tree.GetLeafOrder())
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(leaf >> (8 * i)));
  return bytes;
}

// A pool that counts the "ParallelFor" jobs it is asked to make.
class CountingPool : public JobSystemThreadPool {
 public:
  explicit CountingPool(uint32_t workers) : JobSystemThreadPool(workers) {}
  Job* CreateJob(const char* name, std::function<void()> function, uint32_t dependencies = 0) override {
    if (std::strcmp(name, "ParallelFor") == 0) parallelFor.fetch_add(1, std::memory_order_relaxed);
    return JobSystemThreadPool::CreateJob(name, std::move(function), dependencies);
  }
  // A ParallelFor the pool runs as a region of its own counts too.
  bool RunRegion(const char* name, uint32_t participants, const std::function<void(uint32_t)>& fn) override {
    const bool ran = JobSystemThreadPool::RunRegion(name, participants, fn);
    if (ran && std::strcmp(name, "ParallelFor") == 0) parallelFor.fetch_add(1, std::memory_order_relaxed);
    return ran;
  }
  std::atomic<uint32_t> parallelFor{0};
};

std::vector<BroadPhase::BodyPair> Pairs(const World& w) {
  std::vector<BroadPhase::BodyPair> pairs;
  w.broadPhase.FindCollidingPairs(pairs);
  return pairs;
}

}  // namespace

TEST(BroadPhaseDeterminism, HeapHistoryDoesNotReachTheTrees) {
  const auto first = std::make_unique<World>(7);
  // Churn the heap: blocks of many sizes, every other one freed, so the next
  // world's vectors land at other addresses and alignments.
  std::vector<std::unique_ptr<uint8_t[]>> churn;
  for (size_t i = 1; i < 3000; ++i) churn.emplace_back(new uint8_t[(i * 37) % 1999 + 1]);
  for (size_t i = 0; i < churn.size(); i += 2) churn[i].reset();
  const auto second = std::make_unique<World>(7);

  EXPECT_EQ(TreeBytes(first->broadPhase.GetStaticTree()), TreeBytes(second->broadPhase.GetStaticTree()));
  EXPECT_EQ(TreeBytes(first->broadPhase.GetDynamicTree()), TreeBytes(second->broadPhase.GetDynamicTree()));
  const std::vector<BroadPhase::BodyPair> pairs = Pairs(*first);
  EXPECT_GT(pairs.size(), 100u);
  EXPECT_EQ(pairs, Pairs(*second));

  // A rebuild of the same world gives the same nodes again.
  const std::vector<uint8_t> before = TreeBytes(first->broadPhase.GetDynamicTree());
  first->broadPhase.UpdateDynamicTree(1.0f / 60.0f);
  EXPECT_EQ(TreeBytes(first->broadPhase.GetDynamicTree()), before);
}

TEST(BroadPhaseDeterminism, PairSearchOnWorkersListsWhatItListsAlone) {
  // 600 bodies make several runs of slots for the workers; asleep, static
  // and kinematic bodies take every branch of the search.
  const World world(13);
  const std::vector<BroadPhase::BodyPair> alone = Pairs(world);
  ASSERT_GT(alone.size(), 100u);
  for (uint32_t workers = 1; workers <= 8; ++workers) {
    CountingPool pool(workers);
    for (int call = 0; call < 2; ++call) {  // the second reuses the first's lists
      std::vector<BroadPhase::BodyPair> pairs = {{BodyID(1, 0), BodyID(2, 0)}};
      world.broadPhase.SearchCollidingPairs(pairs, &pool);
      EXPECT_EQ(pairs, alone) << workers << " workers, call " << call;
      world.broadPhase.FindCollidingPairs(pairs, &pool);
      EXPECT_EQ(pairs, alone) << workers << " workers, call " << call << ", kept pairs";
    }
    EXPECT_GT(pool.parallelFor.load(), 0u) << workers << " workers: the search stayed on one thread";
  }
}

TEST(BroadPhaseDeterminism, EightThreadsQueryingOneBroadPhaseAgree) {
  const World world(11);
  const BroadPhase& bp = world.broadPhase;
  // Every query kind, hashed id by id.
  auto digest = [&bp]() {
    physics_test::TestRandom rng(5);
    mvl::Fnv1a64 h(mvl::kFnvPublishedBasis);
    std::vector<BodyID> out;
    for (int q = 0; q < 200; ++q) {
      out.clear();
      const Vec3 c = rng.InBox(11.0f);
      const Vec3 d = rng.InBox(6.0f);
      switch (q % 6) {
        case 0: bp.CollideAABox(AABox(c, c + Vec3(1, 2, 1)), BroadPhaseLayerFilter(), out); break;
        case 1: bp.CollideSphere(c, 1.5f, BroadPhaseLayerFilter(), out); break;
        case 2: bp.CollidePoint(c, BroadPhaseLayerFilter(), out); break;
        case 3: bp.CollideOrientedBox(Mat44::sRotationTranslation(rng.Rotation(), c), Vec3(1, 0.5f, 2), BroadPhaseLayerFilter(), out); break;
        case 4: bp.CastAABox(AABox(c, c + Vec3(0.5f, 0.5f, 0.5f)), d, BroadPhaseLayerFilter(), out); break;
        default: bp.CastRay(c, d * 3.0f, BroadPhaseLayerFilter(), out); break;
      }
      for (BodyID id : out) h.u32(id.GetIndexAndSequenceNumber());
      h.u32(uint32_t(q));
    }
    std::vector<BroadPhase::BodyPair> pairs;
    bp.FindCollidingPairs(pairs);
    for (const BroadPhase::BodyPair& p : pairs) {
      h.u32(p.first.GetIndexAndSequenceNumber());
      h.u32(p.second.GetIndexAndSequenceNumber());
    }
    return h.value();
  };
  physics_test::ExpectSameOnEveryThread(digest, 8);
}
