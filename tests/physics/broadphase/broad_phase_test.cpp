// The broad phase over a body manager: the trees' boxes per body, candidate
// pairs for every kind of pair, the static tree's rebuild mark, queries
// through the layer filter, the profiler scopes, and random worlds of 2,000
// bodies against a brute-force pair oracle.
#include "physics/broadphase/BroadPhase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/core/CoreProfiler.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/system/PhysicsSettings.h"
#include "tests/physics/broad_phase_oracle.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using Pair = BroadPhase::BodyPair;

namespace {

// How a test body is set up: the value picks both the motion type and whether the body is put to
// sleep once added. Asleep is a dynamic body and KinematicAsleep a kinematic one.
enum class Kind { Static, Awake, Asleep, Kinematic, KinematicAsleep };

class BroadPhaseTest : public testing::Test {
 protected:
  // Besides running before each test, this is called within tests to begin a fresh world. The
  // expected pairs then count on body ids starting at 0 again.
  void SetUp() override {
    manager_.Init(4096);
    broadPhase_.Init(&manager_, &settings_);
  }

  // A box of the given half extent centred at position.
  Body* Add(Kind kind, const Vec3& position, const Vec3& half = Vec3(0.5f, 0.5f, 0.5f), const Vec3& velocity = Vec3()) {
    // Awake and Asleep both fall through to Dynamic.
    const EMotionType type = kind == Kind::Static ? EMotionType::Static
                             : kind == Kind::Kinematic || kind == Kind::KinematicAsleep ? EMotionType::Kinematic
                                                                                        : EMotionType::Dynamic;
    BodyCreationSettings s(new BoxShape(half, 0.0f, 1000.0f), position, Quat::sIdentity(), type, 0);
    s.mLinearVelocity = velocity;
    Body* body = manager_.AllocateBody(s);
    EXPECT_NE(body, nullptr);
    EXPECT_TRUE(manager_.AddBody(body));
    if (kind == Kind::Asleep || kind == Kind::KinematicAsleep) {
      manager_.DeactivateBody(body);
      // Velocities of a sleeping body are zeroed; give it some back so the
      // dynamic tree still widens its box.
      body->GetMotionProperties()->SetLinearVelocity(velocity);
    }
    return body;
  }

  // Runs one step in the order the trees need, static then dynamic and then the pair search,
  // checking both trees and the manager before the search reads them. Add never marks the static
  // tree, so tests add their static bodies before the first Step; later changes to them need
  // MarkStaticTreeDirty to be seen.
  std::vector<Pair> Step(float dt = 1.0f / 60.0f) {
    broadPhase_.UpdateStaticTree();
    broadPhase_.UpdateDynamicTree(dt);
    std::string why;
    EXPECT_TRUE(broadPhase_.GetStaticTree().validate(&why)) << why;
    EXPECT_TRUE(broadPhase_.GetDynamicTree().validate(&why)) << why;
    EXPECT_TRUE(manager_.validate(&why)) << why;
    std::vector<Pair> pairs = {{BodyID(77), BodyID(78)}};  // replaced, not appended to
    broadPhase_.FindCollidingPairs(pairs);
    return pairs;
  }

  // Init hands the broad phase pointers to the settings and the manager, so both are declared
  // before it and outlive it.
  PhysicsSettings settings_;
  BodyManager manager_;
  BroadPhase broadPhase_;
};

// A pair from raw ids. In a fresh world a body's id is its place in the order of Add calls, with
// sequence number 0. The order of the two matters when pairs are compared.
Pair P(uint32_t a, uint32_t b) { return {BodyID(a), BodyID(b)}; }

}  // namespace

// Each body spans 0 to 1 on every axis, so the box edges show the growth directly. Velocity widens
// only the side the body moves towards: max x is 1 + 0.1 margin + 0.666667, the last being four
// times 10 / 60, while min x stays at -0.1. The static box gets 0.05 and no motion.
TEST_F(BroadPhaseTest, TreeBoxesGrowByTheMarginAndTheExpectedMotion) {
  Add(Kind::Awake, Vec3(0.5f, 0.5f, 0.5f), Vec3(0.5f, 0.5f, 0.5f), Vec3(10, 0, 0));
  Add(Kind::Static, Vec3(0.5f, 0.5f, 0.5f));
  Add(Kind::Kinematic, Vec3(0.5f, 0.5f, 0.5f), Vec3(0.5f, 0.5f, 0.5f), Vec3(0, -10, 0));
  Step();
  const QuadTree& dynamic = broadPhase_.GetDynamicTree();
  ASSERT_EQ(dynamic.GetLeafIDs().size(), 2u);
  // Leaves follow slot order, so leaf 0 is the awake body 0 and leaf 1 the kinematic body 2; body
  // 1 is in the static tree.
  EXPECT_EQ(dynamic.GetLeafIDs()[0], BodyID(0));
  EXPECT_VEC3_NEAR(dynamic.GetLeafBoxes()[0].min, Vec3(-0.1f, -0.1f, -0.1f), 1e-6f);
  EXPECT_VEC3_NEAR(dynamic.GetLeafBoxes()[0].max, Vec3(1.766667f, 1.1f, 1.1f), 1e-6f);
  EXPECT_VEC3_NEAR(dynamic.GetLeafBoxes()[1].min, Vec3(-0.1f, -0.766667f, -0.1f), 1e-6f);
  const QuadTree& fixed = broadPhase_.GetStaticTree();
  ASSERT_EQ(fixed.GetLeafIDs().size(), 1u);
  EXPECT_EQ(fixed.GetLeafIDs()[0], BodyID(1));
  EXPECT_VEC3_NEAR(fixed.GetLeafBoxes()[0].min, Vec3(-0.05f, -0.05f, -0.05f), 1e-6f);
  EXPECT_VEC3_NEAR(fixed.GetLeafBoxes()[0].max, Vec3(1.05f, 1.05f, 1.05f), 1e-6f);

  // dt 0, as the world's broad-phase optimisation passes: the margin alone.
  broadPhase_.UpdateDynamicTree(0.0f);
  EXPECT_VEC3_NEAR(dynamic.GetLeafBoxes()[0].max, Vec3(1.1f, 1.1f, 1.1f), 1e-6f);
}

// The table fixes two rules. A pair needs a body that is awake or kinematic, and a kinematic one
// counts even asleep. A static body always comes second, whatever its id; otherwise the lower id
// comes first, even where only the higher one is awake.
TEST_F(BroadPhaseTest, PairsOfEveryKind) {
  struct Case {
    const char* what;
    Kind first, second;
    std::vector<Pair> pairs;
  };
  const Case cases[] = {
      {"static under awake", Kind::Static, Kind::Awake, {P(1, 0)}},
      {"awake over static", Kind::Awake, Kind::Static, {P(0, 1)}},
      {"asleep under awake", Kind::Asleep, Kind::Awake, {P(0, 1)}},
      {"awake over asleep", Kind::Awake, Kind::Asleep, {P(0, 1)}},
      {"two awake", Kind::Awake, Kind::Awake, {P(0, 1)}},
      {"two asleep", Kind::Asleep, Kind::Asleep, {}},
      {"two static", Kind::Static, Kind::Static, {}},
      {"asleep kinematic over static", Kind::KinematicAsleep, Kind::Static, {P(0, 1)}},
      {"static under asleep kinematic", Kind::Static, Kind::KinematicAsleep, {P(1, 0)}},
      {"asleep kinematic and asleep dynamic", Kind::KinematicAsleep, Kind::Asleep, {P(0, 1)}},
      {"asleep dynamic and asleep kinematic", Kind::Asleep, Kind::KinematicAsleep, {P(0, 1)}},
      {"two asleep kinematic", Kind::KinematicAsleep, Kind::KinematicAsleep, {P(0, 1)}},
  };
  for (const Case& c : cases) {
    SetUp();
    Add(c.first, Vec3(0, 0, 0));
    // Centres 0.9 apart with half extents of 0.5 overlap by 0.1 before any margin is added.
    Add(c.second, Vec3(0, 0.9f, 0));
    EXPECT_EQ(Step(), c.pairs) << c.what;
  }
  // Apart by more than the margins: nothing.
  SetUp();
  Add(Kind::Awake, Vec3(0, 0, 0));
  // The gap is 1.21 - 1 = 0.21, just over the two margins of 0.1 together.
  Add(Kind::Awake, Vec3(0, 1.21f, 0));
  EXPECT_EQ(Step(), std::vector<Pair>{});
}

TEST_F(BroadPhaseTest, PairsComeSortedWithoutDuplicates) {
  // A row of awake boxes over a static floor, one asleep in the middle.
  Add(Kind::Static, Vec3(0, -1, 0), Vec3(10, 0.5f, 10));  // 0
  // Neighbours overlap by 0.1, while boxes two places apart leave a gap of 0.8, too wide for the
  // margins.
  for (int i = 0; i < 4; ++i) Add(i == 2 ? Kind::Asleep : Kind::Awake, Vec3(float(i) * 0.9f, 0, 0));  // 1..4
  // Sorted by first id, then second. Body 3 sleeps, so it has no pair with the floor, yet its
  // awake neighbours still list it, once each.
  EXPECT_EQ(Step(), (std::vector<Pair>{P(1, 0), P(1, 2), P(2, 0), P(2, 3), P(3, 4), P(4, 0)}));
}

TEST_F(BroadPhaseTest, StaticTreeRebuildsOnlyWhenMarked) {
  Body* wall = Add(Kind::Static, Vec3(0, 0, 0));
  Step();
  // Teleported: the tree still has the old place until it is marked.
  wall->SetPosition(Vec3(10, 0, 0));
  // The body's own bounds are now up to date, so the misses below come from the tree alone.
  wall->CalculateWorldSpaceBounds();
  Step();
  std::vector<BodyID> out;
  broadPhase_.CollidePoint(Vec3(10, 0, 0), BroadPhaseLayerFilter(), out);
  EXPECT_TRUE(out.empty());
  broadPhase_.CollidePoint(Vec3(0, 0, 0), BroadPhaseLayerFilter(), out);
  EXPECT_EQ(out, std::vector<BodyID>{wall->GetID()});
  EXPECT_FALSE(broadPhase_.IsStaticTreeDirty());
  broadPhase_.MarkStaticTreeDirty();
  Step();
  EXPECT_FALSE(broadPhase_.IsStaticTreeDirty());
  out.clear();
  broadPhase_.CollidePoint(Vec3(10, 0, 0), BroadPhaseLayerFilter(), out);
  EXPECT_EQ(out, std::vector<BodyID>{wall->GetID()});

  // A destroyed static body stays in the tree until the next rebuild; callers
  // resolve the id and skip it.
  manager_.DestroyBody(wall->GetID());
  // No mark was set, so the tree keeps its leaf for the destroyed body and still passes
  // validation.
  Step();
  out.clear();
  broadPhase_.CollidePoint(Vec3(10, 0, 0), BroadPhaseLayerFilter(), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(manager_.TryGetBody(out[0]), nullptr);
}

namespace {

// Lets a query into one layer's tree only, where the default filter admits both.
class OnlyLayer : public BroadPhaseLayerFilter {
 public:
  explicit OnlyLayer(BroadPhaseLayer layer) : mLayer(layer) {}
  bool ShouldCollide(BroadPhaseLayer layer) const override { return layer == mLayer; }
  BroadPhaseLayer mLayer;
};

}  // namespace

TEST_F(BroadPhaseTest, QueriesOfBothTreesComeAsOneSortedList) {
  // Even ids are static and odd ids dynamic, so one tree's results appended to the other's would
  // give 0, 2, 4, 1, 3, 5 and fail the check for a sorted list.
  for (int i = 0; i < 6; ++i) Add(i % 2 == 0 ? Kind::Static : Kind::Awake, Vec3(float(i) * 0.1f, 0, 0));
  Step();
  const AABox box(Vec3(0, 0, 0), Vec3(0.2f, 0.2f, 0.2f));
  std::vector<BodyID> all, statics, dynamics;
  broadPhase_.CollideAABox(box, BroadPhaseLayerFilter(), all);
  broadPhase_.CollideAABox(box, OnlyLayer(BroadPhaseLayers::STATIC), statics);
  broadPhase_.CollideAABox(box, OnlyLayer(BroadPhaseLayers::DYNAMIC), dynamics);
  EXPECT_EQ(all, (std::vector<BodyID>{BodyID(0), BodyID(1), BodyID(2), BodyID(3), BodyID(4), BodyID(5)}));
  EXPECT_EQ(statics, (std::vector<BodyID>{BodyID(0), BodyID(2), BodyID(4)}));
  EXPECT_EQ(dynamics, (std::vector<BodyID>{BodyID(1), BodyID(3), BodyID(5)}));

  // Every query kind goes through the same filter.
  const OnlyLayer onlyStatic(BroadPhaseLayers::STATIC);
  std::vector<BodyID> out;
  broadPhase_.CollideSphere(Vec3(0.25f, 0, 0), 0.1f, onlyStatic, out);
  broadPhase_.CollidePoint(Vec3(0.25f, 0, 0), onlyStatic, out);
  broadPhase_.CollideOrientedBox(Mat44::sTranslation(Vec3(0.25f, 0, 0)), Vec3(0.1f, 0.1f, 0.1f), onlyStatic, out);
  broadPhase_.CastAABox(AABox(Vec3(5, 0, 0), Vec3(5.1f, 0.1f, 0.1f)), Vec3(-5, 0, 0), onlyStatic, out);
  broadPhase_.CastRay(Vec3(0.25f, -5, 0), Vec3(0, 10, 0), onlyStatic, out);
  for (BodyID id : out) EXPECT_EQ(id.GetIndex() % 2, 0u);
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
  // Five queries each add the three static bodies. Results pile up in the same vector, and
  // repeated ids are kept.
  EXPECT_EQ(out.size(), 15u);
}

// The names must match exactly and in order, so a scope added, dropped or moved within Step's
// calls fails here.
TEST_F(BroadPhaseTest, RebuildsAndPairsRunInProfilerScopes) {
  Add(Kind::Awake, Vec3(0, 0, 0));
  Profiler::Clear();
  Profiler::Start();
  Step();
  Profiler::Stop();
  std::vector<std::string> names;
  for (const ProfileSample& s : Profiler::GetSamples()) names.push_back(s.name);
  // The samples are shared by the whole process; clearing them leaves none behind for other tests.
  Profiler::Clear();
  EXPECT_EQ(names, (std::vector<std::string>{"UpdateStaticTree", "UpdateDynamicTree", "FindCollidingPairs"}));
}

TEST_F(BroadPhaseTest, RandomWorldsEqualABruteForceOracle) {
  physics_test::TestRandom rng(3939);
  for (int world = 0; world < 2; ++world) {
    SetUp();
    const int n = 2000;
    for (int i = 0; i < n; ++i) {
      // Out of 100: 25 static, 35 awake, 20 asleep, 12 kinematic and 8 sleeping kinematic. The
      // generator lives outside the loop, so the second world differs from the first while both
      // repeat on every run.
      const uint32_t r = uint32_t(rng.Next() % 100);
      const Kind kind = r < 25   ? Kind::Static
                        : r < 60 ? Kind::Awake
                        : r < 80 ? Kind::Asleep
                        : r < 92 ? Kind::Kinematic
                                 : Kind::KinematicAsleep;
      const Vec3 position = rng.InBox(12.0f);
      const Vec3 half = rng.InRange(0.1f, 0.8f);
      const Vec3 velocity = kind == Kind::Static ? Vec3() : rng.InBox(8.0f);
      Add(kind, position, half, velocity);
    }
    // Gaps in the slot table, a removed body and a static body switched to
    // dynamic (still on the static layer, with no motion state).
    for (uint32_t slot = 7; slot < uint32_t(n); slot += 97) manager_.DestroyBody(BodyID(slot));
    // Unlike the destroyed slots, this body stays allocated. Slot 5 is not among those destroyed
    // above, which are 7, 104, 201 and so on.
    manager_.RemoveBody(BodyID(5));
    for (Body* body : manager_.GetBodies())
      if (body != nullptr && body->IsStatic()) {
        // Done before the first Step, so the static tree needs no mark. Only the first static body
        // found is switched.
        body->SetMotionType(EMotionType::Dynamic);
        break;
      }
    const float dt = 1.0f / 60.0f;
    const std::vector<Pair> pairs = Step(dt);

    // The oracle must get the dt that Step used, or its boxes would be widened by a different
    // motion.
    const std::vector<Pair> expected =
        physics_test::OraclePairs(manager_, settings_, physics_test::TreeBoxes(manager_, settings_, dt));
    // Guards against a world so sparse that two nearly empty lists would agree.
    EXPECT_GT(expected.size(), 500u);
    EXPECT_EQ(pairs.size(), expected.size());
    // Comparing inside EXPECT_TRUE makes a failure name the world without printing the lists; the
    // size check above gives the counts.
    EXPECT_TRUE(pairs == expected) << "world " << world;
  }
}
