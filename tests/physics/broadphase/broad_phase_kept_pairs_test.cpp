// The pairs the broad phase keeps between steps against its full search:
// a world of bodies run through many steps of seeded events (bodies added,
// removed, re-made under their own id on the other layer, teleported, put to
// sleep and woken, made kinematic and dynamic, moved fast, given a NaN pose),
// some of them between the update and the search, must list exactly the
// full search's pairs after every step, on every thread count; and the refit
// trees must answer every query kind as trees built afresh over the same
// boxes do.
#include <gtest/gtest.h>

#include <algorithm>

#include <limits>
#include <memory>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/broadphase/BroadPhase.h"
#include "physics/core/CoreJobs.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/system/PhysicsSettings.h"
#include "platform/mvl_hash.h"
#include "tests/physics/broad_phase_oracle.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using Pair = BroadPhase::BodyPair;

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kSpread = 12.0f;

// A seeded world stepped by hand: awake bodies move by their velocities,
// wrapping round the world's edge, and events change it between steps.
class EventWorld {
 public:
  explicit EventWorld(uint64_t seed, JobSystem* jobs, int bodies = 220) : rng_(seed), jobs_(jobs) {
    manager_.Init(uint32_t(std::max(512, 2 * bodies)));
    broadPhase_.Init(&manager_, &settings_);
    for (int i = 0; i < bodies; ++i) Add(BodyID());
  }

  // One step; the pairs it lists, and whether the kept pairs served.
  std::vector<Pair> Step(bool& keptServed) {
    Move();
    const int events = int(rng_.Next() % 4);
    for (int e = 0; e < events; ++e) Event();
    broadPhase_.UpdateStaticTree();
    broadPhase_.UpdateDynamicTree(kDt, jobs_);
    // Now and then the world changes after the update: the search must
    // still answer for the world as it is.
    if (rng_.Next() % 8 == 0) Event();
    std::vector<Pair> kept;
    keptServed = broadPhase_.FindKeptPairs(kept);
    std::vector<Pair> full, found = {{BodyID(5), BodyID(6)}};
    broadPhase_.SearchCollidingPairs(full, jobs_);
    broadPhase_.FindCollidingPairs(found, jobs_);
    if (keptServed) {
      EXPECT_EQ(kept, full);
    }
    EXPECT_EQ(found, full);
    return found;
  }

  const QuadTree& DynamicTree() const { return broadPhase_.GetDynamicTree(); }

  // Random queries of every kind against the broad phase's trees, and
  // against trees built afresh over the same leaves.
  void CheckQueries() {
    QuadTree fresh[2];
    const QuadTree* held[2] = {&broadPhase_.GetStaticTree(), &broadPhase_.GetDynamicTree()};
    for (int t = 0; t < 2; ++t) {
      std::string why;
      ASSERT_TRUE(held[t]->validate(&why)) << why;
      fresh[t].Build(held[t]->GetLeafIDs(), held[t]->GetLeafBoxes());
    }
    for (int q = 0; q < 12; ++q) {
      const Vec3 c = rng_.InBox(kSpread);
      const Vec3 d = rng_.InBox(8.0f);
      const float r = rng_.Uniform(0.0f, 3.0f);
      const Mat44 placement = Mat44::sRotationTranslation(rng_.Rotation(), c);
      for (int t = 0; t < 2; ++t) {
        auto ask = [&](const QuadTree& tree) {
          std::vector<BodyID> out;
          switch (q % 5) {
            case 0: tree.CollideAABox(AABox(c, c + Vec3(r, 2 * r, r)), out); break;
            case 1: tree.CollideSphere(c, r, out); break;
            case 2: tree.CollideOrientedBox(placement, Vec3(r, 0.5f, 1.0f), out); break;
            case 3: tree.CastAABox(AABox(c, c + Vec3(0.5f, 0.5f, 0.5f)), d, out); break;
            default: tree.CastRay(c, d * 2.0f, out); break;
          }
          return out;
        };
        EXPECT_EQ(ask(*held[t]), ask(fresh[t])) << "tree " << t << ", query " << q;
      }
    }
  }

 private:
  // A body of a random kind at a random place; in the given slot and
  // sequence when id is valid.
  void Add(const BodyID& id) {
    const uint32_t kind = uint32_t(rng_.Next() % 8);
    const EMotionType type = kind == 0 ? EMotionType::Static : kind == 1 ? EMotionType::Kinematic : EMotionType::Dynamic;
    BodyCreationSettings s(new BoxShape(rng_.InRange(0.2f, 0.8f), 0.0f, 1000.0f), rng_.InBox(kSpread), rng_.Rotation(),
                           type, 0);
    s.mLinearVelocity = Velocity();
    Body* body = id.IsInvalid() ? manager_.AllocateBody(s) : manager_.AllocateBodyWithID(s, id);
    if (body == nullptr) return;
    manager_.AddBody(body);
    if (type == EMotionType::Static) broadPhase_.MarkStaticTreeDirty();
    if (type != EMotionType::Static && kind % 3 == 0) manager_.DeactivateBody(body);
  }

  // Most bodies creep as a settling pile does; a few fly.
  Vec3 Velocity() { return rng_.Next() % 10 == 0 ? rng_.InBox(60.0f) : rng_.InBox(0.3f); }

  Body* Pick() {
    const std::vector<Body*>& slots = manager_.GetBodies();
    for (int tries = 0; tries < 8; ++tries)
      if (Body* body = slots[rng_.Next() % slots.size()]) return body;
    return nullptr;
  }

  void Place(Body* body, const Vec3& position, const Quat& rotation) {
    body->SetPosition(position);
    body->SetRotation(rotation);
    body->CalculateWorldSpaceBounds();
    if (body->GetBroadPhaseLayer() == BroadPhaseLayers::STATIC) broadPhase_.MarkStaticTreeDirty();
  }

  void Move() {
    // A bad pose lasts one step.
    if (Body* body = manager_.TryGetBody(poisoned_)) Place(body, rng_.InBox(kSpread), body->GetRotation());
    poisoned_ = BodyID();
    for (Body* body : manager_.GetBodies()) {
      if (body == nullptr || body->GetMotionProperties() == nullptr || !(body->IsActive() || body->IsKinematic())) continue;
      Vec3 p = body->GetPosition() + body->GetMotionProperties()->GetLinearVelocity() * kDt;
      if (!p.IsFinite()) continue;
      for (float* axis : {&p.x, &p.y, &p.z}) {
        if (*axis > kSpread) *axis -= 2 * kSpread;
        if (*axis < -kSpread) *axis += 2 * kSpread;
      }
      Place(body, p, body->GetRotation());
    }
  }

  void Event() {
    Body* body = Pick();
    const uint32_t what = uint32_t(rng_.Next() % 10);
    if (what == 0 || body == nullptr) {
      Add(BodyID());
      return;
    }
    MotionProperties* mp = body->GetMotionProperties();
    const BodyID id = body->GetID();
    switch (what) {
      case 1:
        if (body->GetBroadPhaseLayer() == BroadPhaseLayers::STATIC) broadPhase_.MarkStaticTreeDirty();
        manager_.DestroyBody(id);
        break;
      case 2:  // the same id again, of any kind: perhaps the other layer
        if (body->GetBroadPhaseLayer() == BroadPhaseLayers::STATIC) broadPhase_.MarkStaticTreeDirty();
        manager_.DestroyBody(id);
        Add(id);
        break;
      case 3: Place(body, rng_.InBox(kSpread), rng_.Rotation()); break;
      case 4:
        if (mp != nullptr) manager_.DeactivateBody(body);
        break;
      case 5:
        if (mp != nullptr) manager_.ActivateBody(body);
        break;
      case 6:
        if (mp != nullptr) body->SetMotionType(body->IsKinematic() ? EMotionType::Dynamic : EMotionType::Kinematic);
        break;
      case 7:
        if (mp != nullptr) mp->SetLinearVelocity(Velocity());
        break;
      case 8:  // a pose gone bad, as a blown-up simulation leaves it
        if (poisoned_.IsInvalid() && rng_.Next() % 4 == 0) {
          Place(body, Vec3::sReplicate(std::numeric_limits<float>::quiet_NaN()), body->GetRotation());
          poisoned_ = id;
        }
        break;
      default: Place(body, body->GetPosition() + rng_.InBox(0.05f), body->GetRotation()); break;
    }
  }

  physics_test::TestRandom rng_;
  JobSystem* jobs_;
  PhysicsSettings settings_;
  BodyManager manager_;
  BroadPhase broadPhase_;
  BodyID poisoned_;
};

uint64_t Digest(const std::vector<Pair>& pairs, uint64_t into) {
  mvl::Fnv1a64 h(into);
  for (const Pair& p : pairs) {
    h.u32(p.first.GetIndexAndSequenceNumber());
    h.u32(p.second.GetIndexAndSequenceNumber());
  }
  return h.value();
}

// The tree's nodes and bounds byte for byte: refit in parts, or rebuilt
// beside the enlarged boxes' tree, it must not depend on the threads.
uint64_t Digest(const QuadTree& tree, uint64_t into) {
  mvl::Fnv1a64 h(into);
  h.bytes(tree.GetNodes().data(), tree.GetNodes().size() * sizeof(QuadTree::Node));
  h.bytes(&tree.GetBounds(), sizeof(AABox));
  h.u32(uint32_t(tree.GetRoot()));
  return h.value();
}

}  // namespace

TEST(BroadPhaseKeptPairs, EveryStepListsWhatTheFullSearchLists) {
  for (uint64_t seed : {3u, 17u, 40u}) {
    EventWorld world(seed, nullptr);
    int served = 0;
    constexpr int kSteps = 300;
    for (int step = 0; step < kSteps; ++step) {
      bool kept = false;
      world.Step(kept);
      served += kept ? 1 : 0;
      if (step % 25 == 0) world.CheckQueries();
      if (testing::Test::HasFailure()) {
        ADD_FAILURE() << "seed " << seed << ", step " << step;
        return;
      }
    }
    // Only a NaN pose or a change after the update sends a step to the
    // full search: the kept pairs must answer most of them.
    EXPECT_GT(served, kSteps / 2) << "seed " << seed;
  }
}

TEST(BroadPhaseKeptPairs, SameListsOnEveryThreadCount) {
  // A crowded world too, whose slots and kept pairs are many enough to be
  // updated and merged in parts on several threads.
  struct World {
    int bodies, steps;
  };
  for (const World w : {World{220, 120}, World{1500, 40}}) {
    const int bodies = w.bodies;
    auto run = [w](JobSystem* jobs) {
      EventWorld world(29, jobs, w.bodies);
      uint64_t digest = mvl::kFnvPublishedBasis;
      for (int step = 0; step < w.steps; ++step) {
        bool kept = false;
        digest = Digest(world.Step(kept), digest);
        digest = Digest(world.DynamicTree(), digest);
      }
      return digest;
    };
    const uint64_t alone = run(nullptr);
    for (uint32_t workers : {1u, 2u, 7u}) {
      JobSystemThreadPool pool(workers);
      EXPECT_EQ(run(&pool), alone) << bodies << " bodies, " << workers << " workers";
    }
  }
}
