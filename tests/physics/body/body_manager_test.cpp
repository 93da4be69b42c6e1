// The body manager: the ids it hands out and reuses, adding, removing and
// freeing, the active list and its listener, the id state words and their
// refusals, the table limit, and what the destructor frees.
#include "physics/body/BodyManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/MotionProperties.h"
#include "physics/shapes/ConvexShapes.h"

using namespace Qorvik;

namespace {

class Listener : public BodyManager::BodyActivationListener {
 public:
  void OnBodyActivated(const BodyID& id, uint64_t userData) override {
    log += "+" + std::to_string(id.GetIndexAndSequenceNumber()) + "/" + std::to_string(userData) + " ";
  }
  void OnBodyDeactivated(const BodyID& id, uint64_t userData) override {
    log += "-" + std::to_string(id.GetIndexAndSequenceNumber()) + "/" + std::to_string(userData) + " ";
  }
  std::string log;
};

class BodyManagerTest : public testing::Test {
 protected:
  void Init(uint32_t n) {
    manager_.Init(n);
    Check();
  }
  // The structure's own check after every step that changes it.
  void Check() {
    std::string why;
    ASSERT_TRUE(manager_.validate(&why)) << why;
  }
  BodyCreationSettings Settings(EMotionType type, uint64_t userData = 0) {
    BodyCreationSettings s(box_.GetPtr(), Vec3(), Quat(), type, 0);
    s.mUserData = userData;
    return s;
  }
  // Allocates and adds; the id, or the invalid id when no slot was free.
  BodyID Create(EMotionType type = EMotionType::Dynamic, uint64_t userData = 0) {
    Body* body = manager_.AllocateBody(Settings(type, userData));
    if (body == nullptr) return BodyID();
    EXPECT_TRUE(manager_.AddBody(body));
    Check();
    return body->GetID();
  }
  void Destroy(BodyID id) {
    manager_.DestroyBody(id);
    Check();
  }
  std::vector<uint32_t> IDState() const {
    std::vector<uint32_t> words;
    manager_.SaveIDState(words);
    return words;
  }
  std::vector<uint32_t> Active() const {
    std::vector<uint32_t> ids;
    for (BodyID id : manager_.GetActiveBodies()) ids.push_back(id.GetIndexAndSequenceNumber());
    return ids;
  }

  Ref<Shape> box_ = new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 1000.0f);
  BodyManager manager_;
};

}  // namespace

TEST_F(BodyManagerTest, IdsComeFromSlotZeroUpThenRunOut) {
  Init(3);
  EXPECT_EQ(Create(), BodyID(0x00000000));
  EXPECT_EQ(Create(), BodyID(0x00000001));
  EXPECT_EQ(Create(), BodyID(0x00000002));
  EXPECT_TRUE(Create().IsInvalid());
  EXPECT_EQ(manager_.GetNumBodies(), 3u);

  // A destroyed slot comes back with the next sequence number; the old id
  // then names nothing.
  Destroy(BodyID(0x00000001));
  EXPECT_EQ(Create(), BodyID(0x01000001));
  EXPECT_EQ(manager_.TryGetBody(BodyID(0x00000001)), nullptr);
  Destroy(BodyID(0x01000001));
  EXPECT_EQ(Create(), BodyID(0x02000001));
  EXPECT_EQ(manager_.TryGetBody(BodyID(0x00000001)), nullptr);
  EXPECT_EQ(manager_.TryGetBody(BodyID(0x01000001)), nullptr);
  EXPECT_NE(manager_.TryGetBody(BodyID(0x02000001)), nullptr);
  // Out of the table, and bit 23 set: not live either.
  EXPECT_EQ(manager_.TryGetBody(BodyID(0x00000003)), nullptr);
  EXPECT_EQ(manager_.TryGetBody(BodyID(0x00800000)), nullptr);
  EXPECT_EQ(manager_.TryGetBody(BodyID()), nullptr);
}

TEST_F(BodyManagerTest, LastFreedIsFirstReused) {
  Init(10);
  for (int i = 0; i < 10; ++i) Create();
  Destroy(BodyID(4));
  Destroy(BodyID(7));
  EXPECT_EQ(Create(), BodyID(0x01000007));
  EXPECT_EQ(Create(), BodyID(0x01000004));
}

TEST_F(BodyManagerTest, SequenceWrapsAfter256Cycles) {
  Init(2);
  BodyID id;
  for (int cycle = 0; cycle < 256; ++cycle) {
    id = Create();
    EXPECT_EQ(id.GetSequenceNumber(), uint8_t(cycle));
    EXPECT_EQ(id.GetIndex(), 0u);
    Destroy(id);
  }
  EXPECT_EQ(manager_.GetSequenceNumber(0), 0);
  EXPECT_EQ(Create(), BodyID(0));
}

TEST_F(BodyManagerTest, RemovedBodiesKeepTheirSlotUntilFreed) {
  Init(3);
  const BodyID a = Create(), b = Create();
  Body* body = manager_.TryGetBody(a);
  manager_.RemoveBody(a);
  Check();
  EXPECT_EQ(manager_.TryGetBody(a), nullptr);
  EXPECT_FALSE(body->IsInWorld());
  EXPECT_FALSE(body->IsActive());
  EXPECT_EQ(manager_.GetNumBodies(), 1u);
  // Reserved: the next body takes slot 2, not slot 0.
  EXPECT_EQ(Create(), BodyID(2));
  // Added back under its old id.
  EXPECT_TRUE(manager_.AddBody(body));
  Check();
  EXPECT_EQ(manager_.TryGetBody(a), body);
  EXPECT_TRUE(body->IsActive());
  // Refusals: null, a body already in its slot, a body of another manager.
  EXPECT_FALSE(manager_.AddBody(nullptr));
  EXPECT_FALSE(manager_.AddBody(body));
  BodyManager other;
  other.Init(3);
  EXPECT_FALSE(other.AddBody(manager_.TryGetBody(b)));
  EXPECT_EQ(other.GetNumBodies(), 0u);
  std::vector<BodyID> ids;
  manager_.GetBodyIDs(ids);
  EXPECT_EQ(ids, (std::vector<BodyID>{BodyID(0), BodyID(1), BodyID(2)}));
}

TEST_F(BodyManagerTest, FreeingABodyInItsSlotRemovesItFirst) {
  Init(3);
  const BodyID a = Create(), b = Create();
  manager_.FreeBody(manager_.TryGetBody(a));
  Check();
  EXPECT_EQ(manager_.TryGetBody(a), nullptr);
  EXPECT_EQ(manager_.GetNumBodies(), 1u);
  EXPECT_EQ(Active(), std::vector<uint32_t>{b.GetIndexAndSequenceNumber()});
  EXPECT_EQ(manager_.TryGetBody(b)->GetMotionProperties()->GetActiveIndex(), 0u);
  manager_.FreeBody(nullptr);
  Check();
  EXPECT_EQ(Create(), BodyID(0x01000000));
}

TEST_F(BodyManagerTest, AllocationWithoutAShapeChangesNothing) {
  Init(2);
  const std::vector<uint32_t> before = IDState();
  BodyCreationSettings s;
  EXPECT_EQ(manager_.AllocateBody(s), nullptr);
  EXPECT_EQ(IDState(), before);
  Check();
}

TEST_F(BodyManagerTest, ActiveListKeepsItsOrderAndRenumbers) {
  Init(8);
  Listener listener;
  manager_.SetBodyActivationListener(&listener);
  const BodyID fixed = Create(EMotionType::Static, 9);
  const BodyID a = Create(EMotionType::Dynamic, 10), b = Create(EMotionType::Dynamic, 11),
               c = Create(EMotionType::Kinematic, 12);
  EXPECT_EQ(listener.log, "+1/10 +2/11 +3/12 ");
  EXPECT_EQ(Active(), (std::vector<uint32_t>{1, 2, 3}));

  Body* bodyB = manager_.TryGetBody(b);
  bodyB->GetMotionProperties()->SetLinearVelocity(Vec3(1, 2, 3));
  bodyB->GetMotionProperties()->SetAngularVelocity(Vec3(4, 5, 6));
  listener.log.clear();
  manager_.DeactivateBody(bodyB);
  Check();
  EXPECT_EQ(Active(), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(manager_.TryGetBody(c)->GetMotionProperties()->GetActiveIndex(), 1u);
  EXPECT_EQ(bodyB->GetMotionProperties()->GetActiveIndex(), 0xFFFFFFFFu);
  EXPECT_EQ(bodyB->GetLinearVelocity(), Vec3(0, 0, 0));
  EXPECT_EQ(bodyB->GetAngularVelocity(), Vec3(0, 0, 0));
  EXPECT_EQ(listener.log, "-2/11 ");

  // Already active, static, already inactive: nothing, and no call.
  listener.log.clear();
  manager_.ActivateBody(manager_.TryGetBody(a));
  manager_.ActivateBody(manager_.TryGetBody(fixed));
  manager_.DeactivateBody(bodyB);
  manager_.DeactivateBody(manager_.TryGetBody(fixed));
  Check();
  EXPECT_EQ(listener.log, "");
  EXPECT_EQ(Active(), (std::vector<uint32_t>{1, 3}));

  // Waking in the given order, skipping ids that are not live; the sleep
  // timer and sphere radii start again, the centres stay.
  MotionProperties* mpB = bodyB->GetMotionProperties();
  mpB->SetSleepTimer(2.0f);
  mpB->GetSleepTestSphere(1) = {Vec3(1, 2, 3), 0.5f};
  const BodyID wake[] = {BodyID(0x05000007), b, a};
  manager_.ActivateBodies(wake, 3);
  Check();
  EXPECT_EQ(Active(), (std::vector<uint32_t>{1, 3, 2}));
  EXPECT_EQ(listener.log, "+2/11 ");
  EXPECT_EQ(mpB->GetSleepTimer(), 0.0f);
  EXPECT_EQ(mpB->GetSleepTestSphere(1).mRadius, 0.0f);
  EXPECT_EQ(mpB->GetSleepTestSphere(1).mCenter, Vec3(1, 2, 3));

  // Removal from the front renumbers the rest.
  listener.log.clear();
  manager_.RemoveBody(a);
  Check();
  EXPECT_EQ(Active(), (std::vector<uint32_t>{3, 2}));
  EXPECT_EQ(listener.log, "-1/10 ");
  manager_.SetBodyActivationListener(nullptr);
}

TEST_F(BodyManagerTest, IdStateWords) {
  Init(3);
  EXPECT_EQ(IDState(), (std::vector<uint32_t>{3, 2, 1, 0, 0, 0, 0}));

  // A free list alone: replaced, sequence numbers kept.
  Create();
  Destroy(BodyID(0));
  EXPECT_EQ(IDState(), (std::vector<uint32_t>{3, 2, 1, 0, 1, 0, 0}));
  manager_.RestoreIDState({1, 2});
  Check();
  EXPECT_EQ(IDState(), (std::vector<uint32_t>{1, 2, 1, 0, 0}));

  // Words that cannot be a free list change nothing.
  const std::vector<uint32_t> kept = IDState();
  const std::vector<std::vector<uint32_t>> refused = {
      {},                       // empty
      {2, 1},                   // shorter than its length says
      {2, 1, 1},                // a slot twice
      {1, 9},                   // outside the table
      {4, 0, 1, 2, 2},          // longer than the table
      {0xFFFFFFFFu, 1, 2},      // a length near the word's top
      {1, 0x80000000u, 0, 0},
  };
  for (const std::vector<uint32_t>& words : refused) {
    manager_.RestoreIDState(words);
    Check();
    EXPECT_EQ(IDState(), kept) << words.size();
  }

  // Sequence words as far as both go; the low 8 bits of each.
  manager_.RestoreIDState({2, 1, 2, 0x105, 7});
  Check();
  EXPECT_EQ(IDState(), (std::vector<uint32_t>{2, 1, 2, 5, 7, 0}));
  manager_.RestoreIDState({2, 1, 2, 1, 2, 3, 4, 5});
  EXPECT_EQ(IDState(), (std::vector<uint32_t>{2, 1, 2, 1, 2, 3}));
}

TEST_F(BodyManagerTest, RestoredIdStateHandsOutTheSavedIds) {
  Init(6);
  for (int i = 0; i < 5; ++i) Create();
  Destroy(BodyID(3));
  Destroy(BodyID(1));
  const std::vector<uint32_t> saved = IDState();
  const BodyID next1 = Create(), next2 = Create(), next3 = Create();
  Destroy(next1);
  Destroy(next3);
  // Slot 3 is taken again (by next2): restoring the saved words must not
  // list it as free, or two bodies would share it.
  manager_.RestoreIDState(saved);
  Check();
  EXPECT_EQ(next1, BodyID(0x01000001));
  EXPECT_EQ(next2, BodyID(0x01000003));
  EXPECT_EQ(Create(), BodyID(0x01000001));
  EXPECT_EQ(Create(), BodyID(0x00000005));
  EXPECT_TRUE(Create().IsInvalid());
}

TEST(BodyManagerLimits, TableStopsAtTwentyThreeIndexBits) {
  BodyManager manager;
  manager.Init(0x800001u);
  EXPECT_EQ(manager.GetMaxBodies(), 8388608u);
  EXPECT_EQ(manager.GetFreeList().front(), 0x7FFFFFu);
  EXPECT_EQ(manager.GetFreeList().back(), 0u);
}

TEST(BodyManagerLifetime, DestructorFreesBodiesInAndOutOfTheTable) {
  Ref<Shape> box = new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f);
  {
    BodyManager manager;
    manager.Init(4);
    BodyCreationSettings s(box.GetPtr(), Vec3(), Quat(), EMotionType::Dynamic, 0);
    Body* added = manager.AllocateBody(s);
    manager.AddBody(added);
    Body* removed = manager.AllocateBody(s);
    manager.AddBody(removed);
    manager.RemoveBody(removed->GetID());
    manager.AllocateBody(s);  // never added
    EXPECT_EQ(box->GetRefCount(), 5u);
    std::string why;
    EXPECT_TRUE(manager.validate(&why)) << why;
  }
  EXPECT_EQ(box->GetRefCount(), 1u);
}

TEST_F(BodyManagerTest, ValidateFindsBrokenSlotsAndLists) {
  Init(4);
  Create();
  Create();
  // Faults made through the lists the manager exposes.
  struct Fault {
    const char* expect;
    void (*make)(std::vector<uint32_t>& freeList);
  };
  const Fault faults[] = {
      {"free and taken", [](std::vector<uint32_t>& f) { f.push_back(0); }},
      {"free twice", [](std::vector<uint32_t>& f) { f.push_back(f.front()); }},
      {"outside the table", [](std::vector<uint32_t>& f) { f.push_back(4); }},
  };
  for (const Fault& f : faults) {
    std::vector<uint32_t>& freeList = const_cast<std::vector<uint32_t>&>(manager_.GetFreeList());
    const std::vector<uint32_t> kept = freeList;
    f.make(freeList);
    std::string why;
    EXPECT_FALSE(manager_.validate(&why)) << f.expect;
    EXPECT_NE(why.find(f.expect), std::string::npos) << why;
    freeList = kept;
  }
  std::vector<BodyID>& active = const_cast<std::vector<BodyID>&>(manager_.GetActiveBodies());
  std::swap(active[0], active[1]);
  std::string why;
  EXPECT_FALSE(manager_.validate(&why));
  EXPECT_NE(why.find("active index"), std::string::npos) << why;
  std::swap(active[0], active[1]);
  Check();
}
