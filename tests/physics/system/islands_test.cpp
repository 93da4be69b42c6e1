// Islands and sleeping: the island builder's unions, numbering and lists
// (also from several threads at once), the world's islands over small
// scenes and their profiler counters, and when resting islands fall asleep,
// all through Update.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/MotionProperties.h"
#include "physics/core/CoreProfiler.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/system/IslandBuilder.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/physics/system/contact_worlds.h"
#include "tests/physics/system/world_builders.h"

namespace {

using namespace Qorvik;
using namespace physics_test;

constexpr uint32_t cNo = IslandBuilder::cNoBody;
constexpr float cStep = 1.0f / 60.0f;

testing::AssertionResult ValidIslands(const IslandBuilder& b) {
  std::string why;
  if (b.validate(&why)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << why;
}

std::vector<uint32_t> IslandOfEachBody(const IslandBuilder& b) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < b.GetNumBodies(); ++i) out.push_back(b.GetIsland(i));
  return out;
}

using RangeGetter = void (IslandBuilder::*)(uint32_t, const uint32_t*&, const uint32_t*&) const;

std::vector<std::vector<uint32_t>> PerIsland(const IslandBuilder& b, RangeGetter get) {
  std::vector<std::vector<uint32_t>> out;
  for (uint32_t k = 0; k < b.GetNumIslands(); ++k) {
    const uint32_t* begin = nullptr;
    const uint32_t* end = nullptr;
    (b.*get)(k, begin, end);
    out.emplace_back(begin, end);
  }
  return out;
}

TEST(IslandBuilder, UnitesLinkedBodiesAndNumbersIslandsBySmallestIndex) {
  struct Case {
    const char* name;
    uint32_t numBodies;
    std::vector<std::pair<uint32_t, uint32_t>> links;
    std::vector<uint32_t> islands;  // per body
  };
  const Case cases[] = {
      {"no links: every body alone", 3, {}, {0, 1, 2}},
      {"numbered by the smallest index, not by link order", 5, {{4, 2}, {3, 0}}, {0, 1, 2, 0, 2}},
      {"links to no body or past the bodies unite nothing", 3, {{0, cNo}, {cNo, 1}, {2, 3}, {7, 0}, {cNo, cNo}},
       {0, 1, 2}},
      {"a body linked to itself", 2, {{1, 1}}, {0, 1}},
      {"two chains joined through their middles", 6, {{5, 4}, {3, 2}, {4, 3}, {1, 0}}, {0, 0, 1, 1, 1, 1}},
      {"a star around the largest index", 5, {{4, 0}, {4, 3}, {4, 1}}, {0, 0, 1, 0, 0}},
  };
  // Through the unions that may run on several threads, and through the
  // links a single thread records, whose unions shorten the paths they walk.
  for (const Case& c : cases)
    for (const bool recorded : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (recorded ? ", recorded links" : ", unions"));
      IslandBuilder b;
      b.Prepare(c.numBodies);
      uint32_t item = 0;
      for (const auto& [x, y] : c.links)
        if (recorded)
          b.LinkContact(item++, x, y);
        else
          b.LinkBodies(x, y);
      EXPECT_TRUE(ValidIslands(b)) << "before Finalize";
      EXPECT_EQ(b.GetNumIslands(), 0u) << "before Finalize";
      b.Finalize();
      EXPECT_TRUE(ValidIslands(b));
      EXPECT_EQ(IslandOfEachBody(b), c.islands);
      // Every body's root is the smallest body of its island.
      const auto bodies = PerIsland(b, &IslandBuilder::GetBodiesInIsland);
      for (uint32_t i = 0; i < c.numBodies; ++i) EXPECT_EQ(b.GetRoot(i), bodies[c.islands[i]].front()) << "body " << i;
    }
}

TEST(IslandBuilder, ChainsLongerThanOneWalkStillUnite) {
  // Linked in decreasing order, every body's parent is its neighbour below:
  // two chains of 100. Joining their tops needs walks of 99 links, past
  // the 64 a single attempt follows, and the first swap fails on a node
  // that is not a root.
  IslandBuilder b;
  b.Prepare(200);
  for (uint32_t i = 99; i >= 1; --i) b.LinkBodies(i, i - 1);
  for (uint32_t i = 199; i >= 101; --i) b.LinkBodies(i, i - 1);
  b.Finalize();
  EXPECT_TRUE(ValidIslands(b));
  EXPECT_EQ(b.GetNumIslands(), 2u);
  EXPECT_EQ(b.GetRoot(99), 0u);

  b.Prepare(200);
  for (uint32_t i = 99; i >= 1; --i) b.LinkBodies(i, i - 1);
  for (uint32_t i = 199; i >= 101; --i) b.LinkBodies(i, i - 1);
  b.LinkBodies(99, 199);
  b.Finalize();
  EXPECT_TRUE(ValidIslands(b));
  ASSERT_EQ(b.GetNumIslands(), 1u);
  EXPECT_EQ(b.GetRoot(199), 0u);
  const auto bodies = PerIsland(b, &IslandBuilder::GetBodiesInIsland);
  EXPECT_EQ(bodies[0].size(), 200u);
}

TEST(IslandBuilder, ListsContactsAndJointsPerIslandInLinkOrder) {
  IslandBuilder b;
  b.Prepare(4);
  b.LinkContact(10, 2, 3);
  b.LinkContact(11, 0, cNo);   // one body: listed with it
  b.LinkContact(12, cNo, 3);   // the second body decides
  b.LinkContact(13, cNo, cNo);  // no body: left out
  b.LinkContact(14, 9, 0);     // the first index is past the bodies: left out
  b.LinkContact(15, 1, 0);
  b.LinkConstraint(20, 3, cNo);
  b.LinkConstraint(21, 0, 1);
  b.LinkConstraint(22, 2, 2);
  b.Finalize();
  EXPECT_TRUE(ValidIslands(b));
  EXPECT_EQ(IslandOfEachBody(b), (std::vector<uint32_t>{0, 0, 1, 1}));
  EXPECT_EQ(PerIsland(b, &IslandBuilder::GetBodiesInIsland), (std::vector<std::vector<uint32_t>>{{0, 1}, {2, 3}}));
  EXPECT_EQ(PerIsland(b, &IslandBuilder::GetContactsInIsland),
            (std::vector<std::vector<uint32_t>>{{11, 15}, {10, 12}}));
  EXPECT_EQ(PerIsland(b, &IslandBuilder::GetConstraintsInIsland),
            (std::vector<std::vector<uint32_t>>{{21}, {20, 22}}));
  EXPECT_EQ(b.GetContactLinks().size(), 6u) << "links that unite nothing are still recorded";

  // Past the last island every range is empty, and a body past the count is
  // its own root.
  const uint32_t* begin = nullptr;
  const uint32_t* end = nullptr;
  b.GetContactsInIsland(2, begin, end);
  EXPECT_EQ(begin, end);
  b.GetBodiesInIsland(cNo, begin, end);
  EXPECT_EQ(begin, end);
  EXPECT_EQ(b.GetRoot(7), 7u);
  EXPECT_EQ(b.GetIsland(7), IslandBuilder::cNoIsland);

  // A new Prepare forgets the last islands, so nothing reads them by indices
  // that no longer hold.
  b.Prepare(1);
  EXPECT_TRUE(ValidIslands(b));
  EXPECT_EQ(b.GetNumIslands(), 0u);
  EXPECT_EQ(b.GetIsland(0), IslandBuilder::cNoIsland);
  b.Finalize();
  EXPECT_TRUE(ValidIslands(b));
  EXPECT_EQ(PerIsland(b, &IslandBuilder::GetContactsInIsland), (std::vector<std::vector<uint32_t>>{{}}));
}

TEST(IslandBuilder, ConcurrentUnionsGiveTheSerialIslands) {
  // Random links over 3000 bodies, split between four threads, must give
  // exactly the islands of one thread doing them all.
  constexpr uint32_t cBodies = 3000;
  constexpr uint32_t cLinks = 2400;
  std::vector<std::pair<uint32_t, uint32_t>> links;
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (uint32_t i = 0; i < cLinks; ++i) links.emplace_back(next() % cBodies, next() % cBodies);

  IslandBuilder serial;
  serial.Prepare(cBodies);
  for (const auto& [a, b] : links) serial.LinkBodies(a, b);
  serial.Finalize();

  // The links one thread records unite the same sets.
  IslandBuilder recorded;
  recorded.Prepare(cBodies);
  for (uint32_t i = 0; i < cLinks; ++i) recorded.LinkContact(i, links[i].first, links[i].second);
  recorded.Finalize();
  EXPECT_TRUE(ValidIslands(recorded));
  EXPECT_EQ(IslandOfEachBody(recorded), IslandOfEachBody(serial));

  for (int round = 0; round < 3; ++round) {
    IslandBuilder shared;
    shared.Prepare(cBodies);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (uint32_t i = t; i < cLinks; i += 4) shared.LinkBodies(links[i].first, links[i].second);
      });
    for (std::thread& thread : threads) thread.join();
    shared.Finalize();
    EXPECT_TRUE(ValidIslands(shared));
    EXPECT_EQ(IslandOfEachBody(shared), IslandOfEachBody(serial)) << "round " << round;
  }
}

// --- The world's islands and sleeping -------------------------------------

// One collision step, then the world's check (islands included).
void SleepStep(PhysicsSystem& world) {
  EXPECT_EQ(world.Update(cStep, 1, nullptr, nullptr), 0u);
  EXPECT_TRUE(Valid(world));
}

bool IsActive(PhysicsSystem& world, const BodyID& id) { return MotionOf(world, id).IsActive(); }

// The last step's islands as lists of body ids.
std::vector<std::vector<BodyID>> IslandIDs(const PhysicsSystem& world) {
  std::vector<std::vector<BodyID>> out;
  const IslandBuilder& b = world.GetIslandBuilder();
  const std::vector<BodyID>& active = world.GetBodyManager().GetActiveBodies();
  for (const std::vector<uint32_t>& island : PerIsland(b, &IslandBuilder::GetBodiesInIsland)) {
    out.emplace_back();
    for (uint32_t i : island) out.back().push_back(active[i]);
  }
  return out;
}

// A joint that solves nothing and can be broken by the test.
class BreakableJoint : public DrawnJoint {
 public:
  BreakableJoint(Body& body1, Body& body2) : DrawnJoint(body1, body2, Color::sWhite()) {}
  void Break() { mBroken = true; }
};

TEST(WorldIslands, ContactsAndWorkingJointsJoinBodies) {
  struct Case {
    const char* name;
    // Builds the scene and returns its moving bodies in creation order.
    std::function<std::vector<BodyID>(PhysicsSystem&)> build;
    std::vector<std::vector<int>> islands;  // by creation index of the moving bodies
  };
  auto joint = [](PhysicsSystem& world, const BodyID& a, const BodyID& b, int state) {
    auto* j = new BreakableJoint(BodyOf(world, a), BodyOf(world, b));
    if (state == 1) j->SetEnabled(false);
    if (state == 2) j->Break();
    world.AddConstraint(j);
  };
  const Case cases[] = {
      {"a stack shares an island, a box beside it on the ground has its own",
       [](PhysicsSystem& world) {
         AddGround(world);
         return std::vector<BodyID>{AddBox(world, Vec3(0, 0.5f, 0)), AddBox(world, Vec3(5, 0.5f, 0)),
                                    AddBox(world, Vec3(0, 1.5f, 0))};
       },
       {{0, 2}, {1}}},
      {"a sensor touching a box joins nothing",
       [](PhysicsSystem& world) {
         AddGround(world);
         const BodyID box = AddBox(world, Vec3(0, 0.5f, 0));
         BodyCreationSettings s(new BoxShape(Vec3::sReplicate(0.5f), 0.05f, 1000.0f), Vec3(0, 1.2f, 0),
                                Quat::sIdentity(), EMotionType::Dynamic, 0);
         s.mIsSensor = 1;
         return std::vector<BodyID>{box, world.CreateAndAddBody(s, true)};
       },
       {{0}, {1}}},
      {"a kinematic body between two boxes joins them",
       [](PhysicsSystem& world) {
         return std::vector<BodyID>{AddBox(world, Vec3(-1, 0, 0)), AddBox(world, Vec3(0, 0, 0), EMotionType::Kinematic),
                                    AddBox(world, Vec3(1, 0, 0))};
       },
       {{0, 1, 2}}},
      {"a working joint joins two boxes far apart",
       [&joint](PhysicsSystem& world) {
         const BodyID a = AddBox(world, Vec3(-5, 0, 0)), b = AddBox(world, Vec3(5, 0, 0));
         joint(world, a, b, 0);
         return std::vector<BodyID>{a, b};
       },
       {{0, 1}}},
      {"a disabled joint does not",
       [&joint](PhysicsSystem& world) {
         const BodyID a = AddBox(world, Vec3(-5, 0, 0)), b = AddBox(world, Vec3(5, 0, 0));
         joint(world, a, b, 1);
         return std::vector<BodyID>{a, b};
       },
       {{0}, {1}}},
      {"nor does a broken one",
       [&joint](PhysicsSystem& world) {
         const BodyID a = AddBox(world, Vec3(-5, 0, 0)), b = AddBox(world, Vec3(5, 0, 0));
         joint(world, a, b, 2);
         return std::vector<BodyID>{a, b};
       },
       {{0}, {1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = MakeWorld();
    const std::vector<BodyID> bodies = c.build(*world);
    SleepStep(*world);
    std::vector<std::vector<BodyID>> expected;
    for (const std::vector<int>& island : c.islands) {
      expected.emplace_back();
      for (int i : island) expected.back().push_back(bodies[size_t(i)]);
    }
    EXPECT_EQ(IslandIDs(*world), expected);
    EXPECT_EQ(world->GetNumIslands(), uint32_t(expected.size()));
  }
}

TEST(WorldIslands, TheStepCountsItsIslandsForTheProfiler) {
  // A stack of three and two boxes alone: three islands, the largest of 3.
  auto world = MakeWorld();
  AddGround(*world);
  AddBox(*world, Vec3(0, 0.5f, 0));
  AddBox(*world, Vec3(0, 1.5f, 0));
  AddBox(*world, Vec3(0, 2.5f, 0));
  AddBox(*world, Vec3(5, 0.5f, 0));
  AddBox(*world, Vec3(-5, 0.5f, 0));
  Profiler::ResetCounters();
  SleepStep(*world);
  EXPECT_EQ(Profiler::GetCounter(Profiler::Islands), 3u);
  EXPECT_EQ(Profiler::GetCounter(Profiler::LargestIsland), 3u);
  const std::vector<uint32_t>& histogram = Profiler::GetIslandHistogram();
  ASSERT_GE(histogram.size(), 2u);
  EXPECT_EQ(histogram[0], 2u) << "two islands of one body";
  EXPECT_EQ(histogram[1], 1u) << "one of three";
  Profiler::ResetCounters();
}

// Records the order in which bodies are put to sleep.
class DeactivationRecorder : public BodyManager::BodyActivationListener {
 public:
  void OnBodyDeactivated(const BodyID& id, uint64_t) override { mOrder.push_back(id); }
  std::vector<BodyID> mOrder;
};

// Records the contacts the step reports removed.
class RemovedRecorder : public ContactListener {
 public:
  void OnContactRemoved(const SubShapeIDPair& key) override { mRemoved.push_back(key); }
  std::vector<SubShapeIDPair> mRemoved;
};

TEST(WorldSleeping, ABoxRestingOnTheGroundSleepsAfterHalfASecondAndDropsItsContact) {
  auto world = MakeWorld();
  RemovedRecorder listener;
  world->SetContactListener(&listener);
  const BodyID ground = AddGround(*world);
  const BodyID box = AddBox(*world, Vec3(0, 0.5f, 0));
  // Thirty steps of 1/60 s add up, in floats, to just over half a second.
  float expected = 0.0f;
  for (int i = 0; i < 30; ++i) expected += cStep;
  ASSERT_EQ(expected, 0.5000002f);

  int sleptAt = 0;
  for (int step = 1; step <= 40 && sleptAt == 0; ++step) {
    SleepStep(*world);
    if (step == 30) {
      EXPECT_EQ(MotionOf(*world, box).GetSleepTimer(), expected);
    }
    if (!IsActive(*world, box)) sleptAt = step;
  }
  EXPECT_GE(sleptAt, 30);
  EXPECT_LE(sleptAt, 32);
  EXPECT_EQ(MotionOf(*world, box).GetLinearVelocity(), Vec3::sZero());
  ASSERT_FALSE(world->GetContactCache().empty()) << "the step it falls asleep still has its contact";
  EXPECT_TRUE(listener.mRemoved.empty());

  // Asleep on static ground it has no pair, so its cached contact goes and
  // is reported removed; a step later nothing is left to report.
  SleepStep(*world);
  EXPECT_TRUE(world->GetContactCache().empty());
  ASSERT_EQ(listener.mRemoved.size(), 1u);
  EXPECT_EQ(std::min(listener.mRemoved[0].mBody1ID, listener.mRemoved[0].mBody2ID), ground);
  EXPECT_EQ(std::max(listener.mRemoved[0].mBody1ID, listener.mRemoved[0].mBody2ID), box);
  EXPECT_EQ(world->GetNumIslands(), 0u);
  SleepStep(*world);
  EXPECT_EQ(listener.mRemoved.size(), 1u);
  EXPECT_FALSE(IsActive(*world, box));
}

TEST(WorldSleeping, AnIslandSleepsWholeOrNotAtAll) {
  struct Case {
    const char* name;
    EMotionType base;
    bool topMaySleep;
    uint8_t sleepingAllowed;
    bool sleeps;
  };
  const Case cases[] = {
      {"on static ground", EMotionType::Static, true, 1, true},
      {"one body that may not sleep keeps its island awake", EMotionType::Static, false, 1, false},
      {"an island touching a kinematic body never sleeps", EMotionType::Kinematic, true, 1, false},
      {"nothing sleeps with sleeping switched off", EMotionType::Static, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto world = MakeWorld();
    world->GetSettings().mAllowSleeping = c.sleepingAllowed;
    BodyCreationSettings base(new BoxShape(Vec3(5.0f, 0.5f, 5.0f), 0.05f, 1000.0f), Vec3(0, -0.5f, 0),
                              Quat::sIdentity(), c.base, 0);
    const BodyID platform = world->CreateAndAddBody(base, true);
    const BodyID bottom = AddBox(*world, Vec3(0, 0.5f, 0));
    const BodyID top = AddBox(*world, Vec3(0, 1.5f, 0));
    BodyOf(*world, top).SetAllowSleeping(c.topMaySleep);
    for (int step = 0; step < 45; ++step) SleepStep(*world);
    EXPECT_EQ(!IsActive(*world, bottom), c.sleeps);
    EXPECT_EQ(!IsActive(*world, top), c.sleeps);
    if (c.base == EMotionType::Kinematic) {
      EXPECT_TRUE(IsActive(*world, platform));
      // The stack rested all along; only its island held it awake.
      EXPECT_GT(MotionOf(*world, bottom).GetSleepTimer(), 0.5f);
    }
  }
}

TEST(WorldSleeping, AnIslandGoesToSleepFromTheHighestBodyIdDown) {
  auto world = MakeWorld();
  DeactivationRecorder recorder;
  world->GetBodyManager().SetBodyActivationListener(&recorder);
  AddGround(*world);
  const BodyID a = AddBox(*world, Vec3(0, 0.5f, 0));
  const BodyID b = AddBox(*world, Vec3(0, 1.5f, 0));
  const BodyID c = AddBox(*world, Vec3(0, 2.5f, 0));
  // Active list b, c, a: neither its order nor its reverse is the id order.
  world->DeactivateBody(a);
  world->ActivateBody(a);
  recorder.mOrder.clear();
  for (int step = 0; step < 45 && IsActive(*world, a); ++step) SleepStep(*world);
  EXPECT_EQ(recorder.mOrder, (std::vector<BodyID>{c, b, a}));
  world->GetBodyManager().SetBodyActivationListener(nullptr);
}

// Sets the length scale for one test and puts 1 back.
struct LengthScale {
  explicit LengthScale(float scale) { SetLengthScale(scale); }
  ~LengthScale() { SetLengthScale(1.0f); }
};

TEST(WorldSleeping, MotionPastTheResetDistanceRestartsTheTimer) {
  // With the defaults the reset distance is 0.03 × 0.5 = 0.015, times the
  // length scale.
  struct Case {
    float lengthScale;
    float move;
    bool resets;
  };
  const Case cases[] = {{1.0f, 0.014f, false}, {1.0f, 0.016f, true}, {1.0f, 0.02f, true},
                        {2.0f, 0.02f, false},  {2.0f, 0.029f, false}, {2.0f, 0.031f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length scale " << c.lengthScale << ", move " << c.move);
    LengthScale scale(c.lengthScale);
    auto world = MakeWorld();
    const BodyID box = AddBox(*world, Vec3::sZero());
    MotionProperties& mp = MotionOf(*world, box);
    for (int i = 0; i < 3; ++i) world->UpdateSleeping(cStep);
    const float timer = mp.GetSleepTimer();
    ASSERT_GT(timer, 0.0f);
    BodyOf(*world, box).SetPosition(Vec3(c.move, 0, 0));
    world->UpdateSleeping(cStep);
    if (c.resets) {
      EXPECT_EQ(mp.GetSleepTimer(), 0.0f);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(mp.GetSleepTestSphere(k).mRadius, 0.0f);
        EXPECT_EQ(mp.GetSleepTestSphere(k).mCenter, Vec3(c.move, 0, 0) + mp.GetSleepTestPoint(k));
      }
    } else {
      EXPECT_EQ(mp.GetSleepTimer(), timer + cStep);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(mp.GetSleepTestSphere(k).mRadius, c.move, 1e-6f);
    }
    EXPECT_TRUE(Valid(*world));
  }
}

TEST(WorldSleeping, ASanitizedBodyBesideARestingIslandPutsNothingToSleepThatStep) {
  // The faulty body comes first in the active list, so once the sanitiser
  // takes it out the resting box's island index points past the list. The
  // sanitiser puts it at the origin, so the box rests away from there.
  auto world = MakeWorld();
  AddGround(*world);
  const BodyID faulty = AddBox(*world, Vec3(20, 10, 0));
  const BodyID box = AddBox(*world, Vec3(5, 0.5f, 0));
  for (int step = 1; step < 30; ++step) SleepStep(*world);
  ASSERT_TRUE(IsActive(*world, box));
  const float timer = MotionOf(*world, box).GetSleepTimer();
  ASSERT_GT(timer + cStep, 0.5f) << "the box would sleep this step";

  MotionOf(*world, faulty).AddForce(Vec3(std::numeric_limits<float>::quiet_NaN(), 0, 0));
  const uint32_t sanitized = world->GetNumSanitizedBodies();
  SleepStep(*world);
  EXPECT_EQ(world->GetNumSanitizedBodies(), sanitized + 1);
  EXPECT_FALSE(IsActive(*world, faulty));
  EXPECT_TRUE(IsActive(*world, box)) << "no island sleeps the step the sanitiser ran";
  EXPECT_EQ(MotionOf(*world, box).GetSleepTimer(), timer + cStep) << "its timer still went on";

  SleepStep(*world);
  EXPECT_FALSE(IsActive(*world, box));
}

}  // namespace
