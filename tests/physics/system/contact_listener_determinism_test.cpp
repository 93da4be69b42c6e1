// A contact listener hears the same calls, with the same arguments, in the
// same order, and the world ends in the same bits, whether the contact stage
// runs on the stepping thread alone or sets its manifolds up on 1, 2 or 8
// workers: a pressed pile with sleepers among its boxes (so that a wake-up
// by one manifold shows in the bodies the next call sees), and a listener
// that rejects some pairs and changes the settings of others. Also a
// ThreadSanitizer suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "physics/core/CoreJobs.h"
#include "tests/physics/system/box_pile.h"

namespace physics_test {
namespace {

using namespace Qorvik;

constexpr uint32_t kSide = 6;  // 216 boxes, several hundred manifolds

// Every call as words: what it is, both bodies and whether they are awake,
// the manifold, and the settings the listener is handed.
class RecordingListener : public ContactListener {
 public:
  std::vector<uint32_t> calls;

  uint8_t OnContactValidate(const Body& body1, const Body& body2, const Vec3& baseOffset,
                            const ContactManifold& manifold) override {
    Record(1, body1, body2, manifold);
    Add(baseOffset);
    // Some pairs keep no contact, this step or any other.
    const uint32_t sum = body1.GetID().GetIndex() + body2.GetID().GetIndex();
    if (sum % 13 == 0) return cRejectContact;
    if (sum % 17 == 0) return cRejectAllContactsForThisBodyPair;
    return 0;
  }
  void OnContactAdded(const Body& body1, const Body& body2, const ContactManifold& manifold,
                      ContactSettings& settings) override {
    Record(2, body1, body2, manifold);
    Change(body1, body2, settings);
  }
  void OnContactPersisted(const Body& body1, const Body& body2, const ContactManifold& manifold,
                          ContactSettings& settings) override {
    Record(3, body1, body2, manifold);
    Change(body1, body2, settings);
  }
  void OnContactRemoved(const SubShapeIDPair& key) override {
    calls.push_back(4);
    calls.push_back(key.mBody1ID.GetIndexAndSequenceNumber());
    calls.push_back(key.mBody2ID.GetIndexAndSequenceNumber());
    calls.push_back(key.mSubShapeID1.GetValue());
    calls.push_back(key.mSubShapeID2.GetValue());
  }

 private:
  void Add(float f) { calls.push_back(std::bit_cast<uint32_t>(f)); }
  void Add(const Vec3& v) {
    Add(v.x);
    Add(v.y);
    Add(v.z);
  }
  void Record(uint32_t kind, const Body& body1, const Body& body2, const ContactManifold& m) {
    calls.push_back(kind);
    calls.push_back(body1.GetID().GetIndexAndSequenceNumber());
    calls.push_back(body2.GetID().GetIndexAndSequenceNumber());
    calls.push_back((body1.IsActive() ? 1u : 0u) | (body2.IsActive() ? 2u : 0u));
    calls.push_back(m.mCount);
    Add(m.mNormal);
    Add(m.mDeepestPenetration);
    for (uint32_t i = 0; i < m.mCount; ++i) Add(m.mContacts[i].mPointOn1);
  }
  // The settings as handed in, then changed for some pairs: friction and
  // restitution for some, mass and inertia scales for others.
  void Change(const Body& body1, const Body& body2, ContactSettings& s) {
    Add(s.mCombinedFriction);
    Add(s.mCombinedRestitution);
    Add(s.mMaterialCoefficients.mStaticFriction);
    Add(s.mMaterialCoefficients.mDynamicFriction);
    calls.push_back(s.mIsSensor ? 1u : 0u);
    const uint32_t a = body1.GetID().GetIndex(), b = body2.GetID().GetIndex();
    if ((a ^ b) % 5 == 0) {
      s.mCombinedFriction = 0.25f;
      s.mCombinedRestitution = 0.1f;
    }
    if ((a + 2 * b) % 7 == 0) {
      s.mInvMassScale1 = 0.5f;
      s.mInvInertiaScale2 = 2.0f;
    }
  }
};

struct Recording {
  std::vector<uint32_t> calls;
  std::vector<uint64_t> hashes;
  size_t fewestManifolds = ~size_t(0);
};

Recording RunPile(JobSystem* jobs) {
  PhysicsSystem world;
  world.Init(kSide * kSide * kSide + 1, nullptr, nullptr);
  BuildBoxPile(world, kSide);
  // Every fifth box asleep: its neighbours wake it from the contact stage.
  std::vector<BodyID> ids;
  world.GetBodyManager().GetBodyIDs(ids);
  for (size_t i = 1; i < ids.size(); i += 5) world.DeactivateBody(ids[i]);
  RecordingListener listener;
  world.SetContactListener(&listener);
  Recording run;
  for (int step = 0; step < 30; ++step) {
    world.Update(1.0f / 60.0f, 1, nullptr, jobs);
    run.hashes.push_back(world.GetStateHash());
    if (step > 0) run.fewestManifolds = std::min(run.fewestManifolds, world.GetManifolds().size());
  }
  run.calls = std::move(listener.calls);
  return run;
}

TEST(ContactListenerDeterminism, SameCallsAndBitsOnAnyThreadCount) {
  const Recording alone = RunPile(nullptr);
  // Enough manifolds every step for the stage to take the workers.
  ASSERT_GE(alone.fewestManifolds, 256u);
  for (uint32_t workers : {1u, 2u, 8u}) {
    JobSystemThreadPool pool(workers);
    const Recording run = RunPile(&pool);
    EXPECT_EQ(run.hashes, alone.hashes) << workers << " workers";
    ASSERT_EQ(run.calls.size(), alone.calls.size()) << workers << " workers";
    // The first call that differs, rather than all that follow it.
    const auto differ = std::mismatch(run.calls.begin(), run.calls.end(), alone.calls.begin());
    EXPECT_TRUE(differ.first == run.calls.end())
        << workers << " workers: calls differ from word " << (differ.first - run.calls.begin());
  }
}

}  // namespace
}  // namespace physics_test
