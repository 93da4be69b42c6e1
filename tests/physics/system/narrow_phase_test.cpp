// The narrow phase and the contact stage on small worlds: speculative pairs,
// which pairs collide, the job system's use, the cache from step to step
// (ages, feature matches, anchors), the listener's protocol and events, the
// single-manifold flags, the contact limit, the determinism log line, and
// what destroying a body leaves of its contacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "physics/core/CoreProfiler.h"
#include "physics/shapes/CompoundShape.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/recording_renderer.h"
#include "tests/physics/system/box_pile.h"
#include "tests/physics/system/contact_worlds.h"

namespace physics_test {
namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kH = kDt / 4.0f;

void Stage(PhysicsSystem& world, JobSystem* jobs = nullptr) {
  world.OptimizeBroadPhase();
  world.FindCollisions(kDt, jobs);
  world.ProcessContacts(kH);
}

// Records every call in order.
class RecordingListener : public ContactListener {
 public:
  uint8_t OnContactValidate(const Body&, const Body&, const Vec3&, const ContactManifold&) override { return verdict; }
  void OnContactAdded(const Body&, const Body&, const ContactManifold&, ContactSettings& s) override {
    calls.push_back("added");
    Change(s);
  }
  void OnContactPersisted(const Body&, const Body&, const ContactManifold&, ContactSettings& s) override {
    calls.push_back("persisted");
    Change(s);
  }
  void OnContactRemoved(const SubShapeIDPair& key) override {
    calls.push_back("removed");
    removed.push_back(key);
  }
  void Change(ContactSettings& s) {
    if (friction >= 0.0f) s.mCombinedFriction = friction;
  }

  uint8_t verdict = 0;
  float friction = -1.0f;  // below 0: leave it
  std::vector<std::string> calls;
  std::vector<SubShapeIDPair> removed;
};

testing::AssertionResult SameManifold(const ContactManifold& a, const ContactManifold& b) {
  if (!Vec3Bits(a.mNormal, b.mNormal)) return testing::AssertionFailure() << "normal";
  if (Bits(a.mDeepestPenetration) != Bits(b.mDeepestPenetration))
    return testing::AssertionFailure() << "penetration " << a.mDeepestPenetration << " " << b.mDeepestPenetration;
  if (a.mCount != b.mCount || a.mSubShapeID1 != b.mSubShapeID1 || a.mSubShapeID2 != b.mSubShapeID2)
    return testing::AssertionFailure() << "count or leaves";
  for (uint32_t i = 0; i < ContactManifold::kMaxContacts; ++i) {
    const ContactPoint &p = a.mContacts[i], &q = b.mContacts[i];
    if (!Vec3Bits(p.mPointOn1, q.mPointOn1) || !Vec3Bits(p.mPointOn2, q.mPointOn2) ||
        Bits(p.mSeparation) != Bits(q.mSeparation) || p.mFeatureID != q.mFeatureID)
      return testing::AssertionFailure() << "point " << i;
  }
  return Vec3Bits(a.mBaseOffset, b.mBaseOffset);
}

TEST(NarrowPhase, SpeculativeContactsFormWithinTheDistance) {
  struct Case {
    float gap;
    bool speculative;
    bool contact;
  };
  // The bounds of the two boxes do not touch at 0.01: only grown by the
  // speculative distance does the pair reach the dispatch.
  const Case cases[] = {{0.01f, true, true}, {0.03f, true, false}, {0.01f, false, false}};
  for (const Case& k : cases) {
    auto world = MakeWorld();
    world->GetSettings().mSpeculativeContacts = k.speculative ? 1 : 0;
    AddGround(*world);
    AddBox(*world, Vec3(0, 0.5f + k.gap, 0));
    world->OptimizeBroadPhase();
    world->FindCollisions(kDt, nullptr);
    ASSERT_EQ(world->GetManifolds().size(), k.contact ? 1u : 0u) << k.gap << " " << k.speculative;
    if (!k.contact) continue;
    const ContactManifold& m = world->GetManifolds()[0];
    ASSERT_GT(m.mCount, 0u);
    for (uint32_t i = 0; i < m.mCount; ++i) EXPECT_NEAR(m.mContacts[i].mSeparation, 0.01f, 1e-5f);
    EXPECT_TRUE(Valid(*world));
  }
}

TEST(NarrowPhase, PairsThatCannotMoveMakeNoManifold) {
  auto world = MakeWorld();
  AddGround(*world);
  AddBox(*world, Vec3(0, 0.5f, 0), EMotionType::Static);
  const BodyID a = AddBox(*world, Vec3(5, 0.5f, 0));
  const BodyID b = AddBox(*world, Vec3(5, 1.45f, 0));
  world->DeactivateBody(a);
  world->DeactivateBody(b);
  Stage(*world);
  EXPECT_TRUE(world->GetManifolds().empty());
  EXPECT_TRUE(world->GetContactConstraints().empty());
  EXPECT_FALSE(BodyOf(*world, a).IsActive());
}

TEST(NarrowPhase, ParallelFrom64AwakeBodiesAndTheSameEitherWay) {
  for (uint32_t boxes : {63u, 64u}) {
    auto serial = MakeWorld(256);
    auto parallel = MakeWorld(256);
    for (PhysicsSystem* w : {serial.get(), parallel.get()}) {
      AddGround(*w);
      for (uint32_t i = 0; i < boxes; ++i) AddBox(*w, Vec3(float(i % 9) * 2.0f, 0.49f, float(i / 9) * 2.0f));
    }
    HeldJobSystem jobs(8);
    Stage(*serial);
    Stage(*parallel, &jobs);
    ASSERT_EQ(parallel->GetManifolds().size(), boxes);
    // From 64 awake bodies the stage takes every thread of the system: seven
    // helpers beside the caller, started with the pair search (or after it,
    // should the kept pairs not serve).
    EXPECT_EQ(jobs.Count("FindCollisions") + jobs.Count("Region"), boxes >= 64 ? 7u : 0u);
    ASSERT_EQ(serial->GetManifolds().size(), parallel->GetManifolds().size());
    for (size_t i = 0; i < serial->GetManifolds().size(); ++i)
      EXPECT_TRUE(SameManifold(serial->GetManifolds()[i], parallel->GetManifolds()[i])) << i;
  }
}

// Mended: the separating-axis test kept its storage in a thread_local
// object, and the Windows runtime destroys such an object after it freed
// the thread's thread-local storage, so a pool's workers that had tested
// pairs crashed now and then as the pool ended after its world. Round after
// round here a world tests a pile's pairs on a pool's workers, and the
// world ends, then the pool; each finds the manifolds the caller alone finds.
TEST(NarrowPhase, PoolsWhoseWorkersTestedPairsEndCleanly) {
  auto pile = [] {
    auto world = MakeWorld(10 * 10 * 10 + 1);
    BuildBoxPile(*world, 10);
    world->OptimizeBroadPhase();
    return world;
  };
  std::vector<ContactManifold> serial;
  {
    auto world = pile();
    world->FindCollisions(kDt, nullptr);
    serial = world->GetManifolds();
  }
  ASSERT_GT(serial.size(), 2000u);
  for (uint32_t round = 0; round < 24; ++round) {
    JobSystemThreadPool pool(7);
    auto world = pile();
    world->FindCollisions(kDt, &pool);
    ASSERT_EQ(world->GetManifolds().size(), serial.size()) << "round " << round;
    for (size_t i = 0; i < serial.size(); ++i)
      ASSERT_TRUE(SameManifold(serial[i], world->GetManifolds()[i])) << "round " << round << ", manifold " << i;
    world.reset();
  }
}

// A compound's child index is written above its parents' bits, so a box on
// the seam of two compounds within a compound makes its manifolds in an
// order (outer 0's child 1, then outer 1's child 0) that is not key order:
// on several threads, where the blocks of pairs tell the contact stage
// whether their keys came in order, the stage must still set the contacts
// up in key order, as on one.
TEST(NarrowPhase, ManifoldsOfOnePairAreTakenInKeyOrderOnEveryThreadCount) {
  auto build = [] {
    auto world = MakeWorld(400);
    // A floor of 24 strips along z, two to a compound, the twelve in one.
    Ref<Shape> strip = new BoxShape(Vec3(0.5f, 0.5f, 10.0f), 0.05f, 1000.0f);
    std::vector<CompoundShape::SubShape> halves = {{strip, Vec3(-0.5f, 0, 0)}, {strip, Vec3(0.5f, 0, 0)}};
    const Result<Ref<Shape>> pair = StaticCompoundShape::sCreate(halves);
    EXPECT_FALSE(pair.HasError()) << pair.GetMessage();
    std::vector<CompoundShape::SubShape> pairs;
    for (int k = 0; k < 12; ++k) pairs.push_back({pair.Get(), Vec3(float(2 * k) - 11.0f, 0, 0)});
    const Result<Ref<Shape>> floor = StaticCompoundShape::sCreate(pairs);
    EXPECT_FALSE(floor.HasError()) << floor.GetMessage();
    world->CreateAndAddBody(
        BodyCreationSettings(floor.Get().GetPtr(), Vec3(0, -0.5f, 0), Quat::sIdentity(), EMotionType::Static, 0),
        false);
    // Boxes on every seam, each touching the two strips beside it.
    for (int seam = 0; seam < 23; ++seam)
      for (int row = 0; row < 14; ++row)
        AddBox(*world, Vec3(float(seam) - 11.0f, 0.44f, float(row) - 7.0f), EMotionType::Dynamic, 0.45f);
    world->OptimizeBroadPhase();
    return world;
  };
  auto keys = [](const PhysicsSystem& world) {
    std::vector<SubShapeIDPair> out;
    for (const CachedContact& e : world.GetContactCache()) out.push_back(e.mKey);
    return out;
  };
  auto serial = build();
  serial->FindCollisions(kDt, nullptr);
  serial->ProcessContacts(kH, nullptr);
  ASSERT_GT(serial->GetContactCache().size(), 600u) << serial->GetManifolds().size();

  JobSystemThreadPool pool(7);
  auto parallel = build();
  parallel->FindCollisions(kDt, &pool);
  const std::vector<SubShapeIDPair>& found = parallel->GetManifoldKeys();
  ASSERT_FALSE(std::is_sorted(found.begin(), found.end())) << "the fixture no longer shows the fault";
  parallel->ProcessContacts(kH, &pool);
  const std::vector<SubShapeIDPair> got = keys(*parallel);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_TRUE(got == keys(*serial));
}

TEST(NarrowPhase, TheCacheCarriesAContactFromStepToStep) {
  auto world = MakeWorld();
  const BodyID ground = AddGround(*world);
  const BodyID box = AddBox(*world, Vec3(0, 0.5f, 0));
  StepPasses(*world, kDt, nullptr, true);
  ASSERT_EQ(world->GetContactCache().size(), 1u);
  EXPECT_EQ(world->GetContactCache()[0].mAge, 0u);
  ASSERT_EQ(world->GetContactEvents().size(), 1u);  // no listener: readable until the next step
  EXPECT_EQ(world->GetContactEvents()[0].mKind, PhysicsSystem::ContactEvent::cAdded);
  EXPECT_EQ(world->GetContactEvents()[0].mKey.mBody1ID, box);  // the moving body first
  EXPECT_EQ(world->GetContactEvents()[0].mKey.mBody2ID, ground);
  const uint32_t points = world->GetContactCache()[0].mNumPoints;
  EXPECT_EQ(points, 4u);
  for (uint32_t step = 1; step < 3; ++step) {
    StepPasses(*world, kDt, nullptr, true);
    EXPECT_EQ(world->GetContactCache()[0].mAge, step);
    EXPECT_EQ(world->GetContactEvents()[0].mKind, PhysicsSystem::ContactEvent::cPersisted);
    // A resting box matches each of its points by feature.
    EXPECT_EQ(world->GetNumContactsMatchedByFeature(), 4u);
    EXPECT_EQ(world->GetNumContactsUnmatched(), 0u);
    EXPECT_GT(world->GetContactConstraints()[0].mPoints[0].mNormalImpulse, 0.0f);
  }
}

TEST(NarrowPhase, ACachedSlotGoesToOnePointOnly) {
  // Point 0 finds no feature and takes slot 0 by position; point 1's
  // feature is slot 0's, but slot 0 is taken, so point 1 is matched by
  // position to its own old slot and keeps what it held there.
  auto world = MakeWorld();
  AddGround(*world);
  AddBox(*world, Vec3(0, 0.5f, 0));
  StepPasses(*world, kDt);
  const ContactConstraint& before = world->GetContactConstraints()[0];
  const uint32_t feature1 = before.mPoints[1].mFeatureID;
  CachedContact& e = world->GetContactCache()[0];
  for (uint32_t i = 0; i < 4; ++i) e.mFeatureIDs[i] = 0xF0000000u + i;
  e.mFeatureIDs[0] = feature1;
  e.mPositions[0] = before.mPoints[0].mLocalAnchor1;
  e.mNormalImpulses[0] = 7.0f;
  e.mTangent1Impulses[0] = 0.5f;
  e.mNormalImpulses[1] = 3.0f;
  Stage(*world);
  const ContactConstraint& c = world->GetContactConstraints()[0];
  EXPECT_EQ(c.mPoints[0].mNormalImpulse, 7.0f);
  EXPECT_EQ(c.mPoints[0].mTangent1Impulse, 0.5f);
  EXPECT_EQ(c.mPoints[1].mNormalImpulse, 3.0f);
  EXPECT_EQ(world->GetNumContactsMatchedByFeature(), 0u);
  EXPECT_EQ(world->GetNumContactsUnmatched(), 4u);
  EXPECT_EQ(world->GetNumContactsMatchedByPosition(), 4u);
}

TEST(NarrowPhase, ListenerHearsAddedPersistedAndRemovedInOrder) {
  auto world = MakeWorld();
  RecordingListener listener;
  world->SetContactListener(&listener);
  AddGround(*world);
  const BodyID b1 = AddBox(*world, Vec3(0, 0.5f, 0));
  const BodyID b2 = AddBox(*world, Vec3(3, 0.5f, 0));
  StepPasses(*world, kDt);
  StepPasses(*world, kDt);
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"added", "added", "persisted", "persisted"}));
  // Both lifted clear: removed, in key order, at the end of the step only.
  listener.calls.clear();
  for (const BodyID& id : {b2, b1}) world->SetPosition(id, BodyOf(*world, id).GetPosition() + Vec3(0, 5, 0), Quat::sIdentity(), true);
  Stage(*world);
  EXPECT_TRUE(listener.calls.empty());
  world->DispatchDeferredEvents();
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"removed", "removed"}));
  ASSERT_EQ(listener.removed.size(), 2u);
  EXPECT_EQ(listener.removed[0].mBody1ID, b1);
  EXPECT_EQ(listener.removed[1].mBody1ID, b2);
  EXPECT_TRUE(world->GetContactEvents().empty());
}

TEST(NarrowPhase, ARejectedCachedPairIsRemovedAndWakesNobody) {
  auto world = MakeWorld();
  RecordingListener listener;
  world->SetContactListener(&listener);
  const BodyID lower = AddBox(*world, Vec3(0, 0.5f, 0));
  const BodyID upper = AddBox(*world, Vec3(0, 1.49f, 0));
  world->GetSettings().mGravity = Vec3::sZero();
  StepPasses(*world, kDt);
  // The lower box falls asleep; the upper one touches only it.
  world->DeactivateBody(lower);
  listener.verdict = ContactListener::cRejectContact;
  listener.calls.clear();
  StepPasses(*world, kDt, nullptr, true);
  EXPECT_FALSE(BodyOf(*world, lower).IsActive());
  EXPECT_TRUE(BodyOf(*world, upper).IsActive());
  EXPECT_TRUE(world->GetContactConstraints().empty());
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"removed"}));
  // Accepted again, the sleeper wakes.
  listener.verdict = 0;
  StepPasses(*world, kDt, nullptr, true);
  EXPECT_TRUE(BodyOf(*world, lower).IsActive());
}

TEST(NarrowPhase, MatchedAnchorsSurviveAListenerThatChangesNothing) {
  for (float friction : {-1.0f, 0.9f}) {
    auto world = MakeWorld();
    RecordingListener listener;
    listener.friction = friction;
    world->SetContactListener(&listener);
    AddGround(*world);
    AddBox(*world, Vec3(0, 0.5f, 0));
    StepPasses(*world, kDt);
    ASSERT_EQ(world->GetContactCache().size(), 1u);
    ASSERT_EQ(world->GetContactCache()[0].mAnchorValid[0], 1);
    const Vec3 carried = world->GetContactCache()[0].mFrictionAnchors1[0];
    Stage(*world);
    const ContactConstraint& c = world->GetContactConstraints()[0];
    if (friction < 0.0f) {
      // Nothing changed: no second set-up, the cache's anchors stay.
      EXPECT_EQ(c.mPoints[0].mAnchorValid, 1);
      EXPECT_VEC3_BITS(c.mPoints[0].mFrictionAnchor1, carried);
    } else {
      // A change sets the contact up again with the listener's friction.
      EXPECT_EQ(c.mPoints[0].mAnchorValid, 0);
      EXPECT_EQ(c.mCoefficients.mStaticFriction, 0.9f);
      EXPECT_EQ(c.mCoefficients.mDynamicFriction, 0.9f);
      EXPECT_EQ(c.mListenerSettings, 1);
    }
  }
}

TEST(NarrowPhase, SingleManifoldFlagsAndTheContactLimit) {
  auto world = MakeWorld();
  world->GetSettings().mContactLimit = 3;
  AddGround(*world);
  // Two leaves against the ground: two manifolds between one pair.
  Ref<Shape> box = new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f);
  auto made = StaticCompoundShape::sCreate({{box, Vec3(-1, 0, 0)}, {box, Vec3(1, 0, 0)}});
  ASSERT_FALSE(made.HasError());
  world->CreateAndAddBody(BodyCreationSettings(made.Get().GetPtr(), Vec3(0, 0.5f, 0), Quat::sIdentity(), EMotionType::Dynamic, 0),
                          true);
  for (int i = 0; i < 3; ++i) AddBox(*world, Vec3(4.0f + 2.0f * float(i), 0.5f, 0));
  Stage(*world);
  const std::vector<ContactConstraint>& cs = world->GetContactConstraints();
  ASSERT_EQ(cs.size(), 5u);  // over the limit, all kept
  EXPECT_EQ(cs[0].mSingleManifold, 0);
  EXPECT_EQ(cs[1].mSingleManifold, 0);
  for (size_t i = 2; i < cs.size(); ++i) EXPECT_EQ(cs[i].mSingleManifold, 1);
  EXPECT_NE(world->GetStatusFlags() & PhysicsSystem::cStatusContactLimitExceeded, 0u);
  EXPECT_TRUE(Valid(*world));
}

// The stage's set-ups pass what one manifold's materials gave to the next:
// neighbours in key order that differ only in a leaf, in a body's friction
// or in a shape must each get what a set-up of their own gives.
TEST(NarrowPhase, NeighbouringContactsKeepTheirOwnMaterials) {
  auto world = MakeWorld();
  const BodyID ground = AddGround(*world);
  auto leaf = [](float friction) {
    Ref<BoxShape> box = new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f);
    box->SetMaterial(new PhysicsMaterial("leaf", 1, MaterialCoefficients{friction, friction, 0.05f, 0.02f, 0.1f, 0.0f, 0.0f},
                                         Color::sWhite()));
    return box;
  };
  auto made = StaticCompoundShape::sCreate({{leaf(0.2f), Vec3(-1, 0, 0)}, {leaf(0.8f), Vec3(1, 0, 0)}});
  ASSERT_FALSE(made.HasError());
  world->CreateAndAddBody(BodyCreationSettings(made.Get().GetPtr(), Vec3(0, 0.5f, 0), Quat::sIdentity(), EMotionType::Dynamic, 0),
                          true);
  Ref<Shape> shared = new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f);
  const float frictions[] = {0.5f, 0.5f, 0.9f};
  for (int i = 0; i < 3; ++i) {
    BodyCreationSettings s(shared.GetPtr(), Vec3(4.0f + 2.0f * float(i), 0.5f, 0), Quat::sIdentity(), EMotionType::Dynamic, 0);
    s.mFriction = frictions[i];
    world->CreateAndAddBody(s, true);
  }
  AddBox(*world, Vec3(12, 0.25f, 0), EMotionType::Dynamic, 0.25f);
  BodyOf(*world, ground).SetFriction(0.4f);
  Stage(*world);

  const std::vector<ContactConstraint>& cs = world->GetContactConstraints();
  ASSERT_EQ(cs.size(), 6u);
  for (const ContactConstraint& c : cs) {
    const SubShapeIDPair& key = world->GetContactCache()[c.mCacheIndex].mKey;
    const ContactManifold* m = nullptr;
    for (size_t i = 0; i < world->GetManifolds().size(); ++i)
      if (world->GetManifoldKeys()[i] == key) m = &world->GetManifolds()[i];
    ASSERT_NE(m, nullptr);
    ContactConstraint alone;
    alone.mBody1 = c.mBody1;
    alone.mBody2 = c.mBody2;
    world->PrepareContactConstraint(alone, *m, kH);
    EXPECT_EQ(alone.mCoefficients, c.mCoefficients) << c.mBody2->GetID().GetIndex();
    EXPECT_EQ(Bits(alone.mSmallerInnerRadius), Bits(c.mSmallerInnerRadius)) << c.mBody2->GetID().GetIndex();
  }
  // The world reaches each case: the leaves, a repeat, a friction, a shape.
  EXPECT_NE(cs[0].mCoefficients, cs[1].mCoefficients);
  EXPECT_EQ(cs[2].mCoefficients, cs[3].mCoefficients);
  EXPECT_FLOAT_EQ(cs[4].mCoefficients.mStaticFriction, std::sqrt(0.4f * 0.9f));
  EXPECT_NE(cs[5].mSmallerInnerRadius, cs[4].mSmallerInnerRadius);
}

TEST(NarrowPhase, ContactLogLineNamesBothSlots) {
  auto world = MakeWorld();
  AddGround(*world);  // slot 0
  AddBox(*world, Vec3(20, 0.5f, 0), EMotionType::Static);  // slot 1
  AddBox(*world, Vec3(0, 0.5f, 0));                        // slot 2
  const std::string path = testing::TempDir() + "contact_log.txt";
  ASSERT_TRUE(DetLog::Open(path.c_str()));
  Stage(*world);
  DetLog::Close();
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path.c_str());
  // The moving body comes first in its pair: 2 * 1000 + 0.
  EXPECT_NE(text.str().find(" contact 2000 "), std::string::npos) << text.str();
}

TEST(NarrowPhase, DestroyingABodyDropsItsContacts) {
  auto world = MakeWorld();
  const BodyID ground = AddGround(*world);
  const BodyID a = AddBox(*world, Vec3(0, 0.5f, 0));
  const BodyID b = AddBox(*world, Vec3(3, 0.5f, 0));
  StepPasses(*world, kDt);
  ASSERT_EQ(world->GetContactConstraints().size(), 2u);
  world->DestroyBody(a);
  ASSERT_TRUE(Valid(*world));
  ASSERT_EQ(world->GetContactConstraints().size(), 1u);
  ASSERT_EQ(world->GetContactCache().size(), 1u);
  EXPECT_EQ(world->GetContactCache()[0].mKey.mBody1ID, b);
  EXPECT_EQ(world->GetContactConstraints()[0].mCacheIndex, 0u);
  RecordingRenderer r;
  world->DrawAll(&r);
  // A reused slot starts with nothing of the old body's contact.
  const BodyID again = AddBox(*world, Vec3(0, 0.5f, 0));
  StepPasses(*world, kDt, nullptr, true);
  EXPECT_NE(again, a);
  for (const CachedContact& e : world->GetContactCache())
    if (e.mKey.mBody1ID == again) {
      EXPECT_EQ(e.mAge, 0u);
    }
  world->DestroyBody(ground);
  EXPECT_TRUE(world->GetContactConstraints().empty());
  EXPECT_TRUE(Valid(*world));
  world->DrawAll(&r);
}

}  // namespace
}  // namespace physics_test
