// The world's bookkeeping: bodies in and out, teleports, broad-phase
// freshness, the origin shift, the state hash, constraints, step listeners,
// the group filter table and the world's check.
#include "physics/system/PhysicsSystem.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "physics/shapes/DecoratedShape.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/system/world_builders.h"

using namespace Qorvik;
using physics_test::AddBody;
using physics_test::DrawnJoint;
using physics_test::Valid;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class PhysicsSystemTest : public testing::Test {
 protected:
  void SetUp() override { world.Init(64, nullptr, nullptr); }

  Body& BodyOf(BodyID id) { return *world.GetBodyManager().TryGetBody(id); }

  PhysicsSystem world;
  Ref<Shape> box = new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f);
};

class RecordingStepListener : public StepListener {
 public:
  void OnStep(float, PhysicsSystem&) override {}
};

}  // namespace

TEST_F(PhysicsSystemTest, StateHashOfKnownWorlds) {
  EXPECT_EQ(world.GetStateHash(), 0xcbf29ce484222325ull);
  EXPECT_TRUE(Valid(world));

  // Id, centre of mass and rotation only for a static body.
  PhysicsSystem statics;
  statics.Init(4, nullptr, nullptr);
  AddBody(statics, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Static);
  EXPECT_EQ(statics.GetStateHash(), 0x0e3541784efcdd68ull);

  // Then both velocities and the active word for a moving one.
  const BodyID id = AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
  EXPECT_EQ(id.GetIndexAndSequenceNumber(), 0u);
  EXPECT_EQ(world.GetStateHash(), 0xe55b092d451c8b79ull);
  const uint64_t atRest = world.GetStateHash();

  MotionProperties& mp = *BodyOf(id).GetMotionProperties();
  mp.SetLinearVelocity(Vec3(-0.0f, 0.0f, -0.0f));
  mp.SetAngularVelocity(Vec3(0.0f, -0.0f, 0.0f));
  EXPECT_EQ(world.GetStateHash(), atRest) << "-0.0 hashes as +0.0";
  mp.SetLinearVelocity(Vec3(1e-45f, 0, 0));
  EXPECT_NE(world.GetStateHash(), atRest) << "the smallest subnormal is not zero";
  // NaNs go in as their bits: two payloads differ.
  mp.SetLinearVelocity(Vec3(std::bit_cast<float>(0x7FC00000u), 0, 0));
  const uint64_t nan1 = world.GetStateHash();
  mp.SetLinearVelocity(Vec3(std::bit_cast<float>(0x7FC00001u), 0, 0));
  EXPECT_NE(world.GetStateHash(), nan1);
  mp.SetLinearVelocity(Vec3());

  // Asleep, the active word is 0.
  world.DeactivateBody(id);
  EXPECT_NE(world.GetStateHash(), atRest);
  world.ActivateBody(id);
  EXPECT_EQ(world.GetStateHash(), atRest);
  EXPECT_TRUE(Valid(world));
}

TEST_F(PhysicsSystemTest, StateHashFollowsSlotOrder) {
  // Slot 1 then slot 0 being filled gives the same world as 0 then 1: the
  // walk is over slots, not over the order of creation.
  PhysicsSystem a, b;
  a.Init(4, nullptr, nullptr);
  b.Init(4, nullptr, nullptr);
  AddBody(a, box.GetPtr(), Vec3(1, 0, 0), EMotionType::Dynamic);
  AddBody(a, box.GetPtr(), Vec3(2, 0, 0), EMotionType::Static);
  // In b the two slots fill the other way round: slot 0 is taken by a
  // placeholder, slot 1 gets the static body, then slot 0 is freed and
  // filled with the dynamic one, whose id then carries sequence 1.
  const BodyID placeholder = AddBody(b, box.GetPtr(), Vec3(9, 9, 9), EMotionType::Dynamic);
  AddBody(b, box.GetPtr(), Vec3(2, 0, 0), EMotionType::Static);
  b.DestroyBody(placeholder);
  const BodyID reused = AddBody(b, box.GetPtr(), Vec3(1, 0, 0), EMotionType::Dynamic);
  EXPECT_EQ(reused.GetIndex(), 0u);
  EXPECT_EQ(reused.GetSequenceNumber(), 1u);
  // Same poses, different id in slot 0: the hashes differ only by that id,
  // so a world with the same id sequence matches.
  EXPECT_NE(a.GetStateHash(), b.GetStateHash());
  PhysicsSystem c;
  c.Init(4, nullptr, nullptr);
  const BodyID p = AddBody(c, box.GetPtr(), Vec3(9, 9, 9), EMotionType::Dynamic);
  c.DestroyBody(p);
  AddBody(c, box.GetPtr(), Vec3(1, 0, 0), EMotionType::Dynamic);  // slot 0, sequence 1
  AddBody(c, box.GetPtr(), Vec3(2, 0, 0), EMotionType::Static);   // slot 1
  EXPECT_EQ(c.GetStateHash(), b.GetStateHash());
  EXPECT_TRUE(Valid(b));
  EXPECT_TRUE(Valid(c));
}

TEST_F(PhysicsSystemTest, BodiesInAndOut) {
  // A moving body added asleep is not in the active list.
  BodyCreationSettings s(box.GetPtr(), Vec3(0, 5, 0), Quat::sIdentity(), EMotionType::Dynamic, 0);
  const BodyID asleep = world.CreateAndAddBody(s, false);
  EXPECT_FALSE(BodyOf(asleep).IsActive());
  EXPECT_TRUE(world.GetBodyManager().GetActiveBodies().empty());
  EXPECT_TRUE(Valid(world));

  // Both ways of adding leave the broad phase to be rebuilt before a query.
  world.OptimizeBroadPhase();
  EXPECT_TRUE(world.IsBroadPhaseUpToDate());
  Body* built = world.CreateBody(s);
  ASSERT_NE(built, nullptr);
  EXPECT_FALSE(built->IsInWorld());
  EXPECT_TRUE(world.IsBroadPhaseUpToDate());
  world.AddBody(built, true);
  EXPECT_FALSE(world.IsBroadPhaseUpToDate());
  EXPECT_TRUE(built->IsActive());
  world.AddBody(nullptr, true);
  EXPECT_TRUE(Valid(world));

  // Removing keeps the body built; it can come back.
  world.OptimizeBroadPhase();
  world.RemoveBody(built->GetID());
  EXPECT_FALSE(world.IsBroadPhaseUpToDate());
  EXPECT_FALSE(built->IsInWorld());
  EXPECT_TRUE(Valid(world));
  world.AddBody(built, false);
  EXPECT_TRUE(built->IsInWorld());
  EXPECT_FALSE(built->IsActive());
  EXPECT_TRUE(Valid(world));

  // Stale and invalid ids change nothing but the freshness.
  const BodyID old = built->GetID();
  world.DestroyBody(old);
  const uint64_t hash = world.GetStateHash();
  world.OptimizeBroadPhase();
  for (BodyID bad : {old, BodyID(), BodyID(63, 0), BodyID(1000, 0)}) {
    world.SetPosition(bad, Vec3(7, 7, 7), Quat::sIdentity(), true);
    world.ActivateBody(bad);
    world.DeactivateBody(bad);
    EXPECT_TRUE(world.IsBroadPhaseUpToDate());
    world.RemoveBody(bad);
    world.DestroyBody(bad);
    EXPECT_FALSE(world.IsBroadPhaseUpToDate());
    world.OptimizeBroadPhase();
  }
  EXPECT_EQ(world.GetStateHash(), hash);
  EXPECT_TRUE(Valid(world));

  // Static bodies mark the static tree for a rebuild.
  world.OptimizeBroadPhase();
  EXPECT_FALSE(world.GetBroadPhase().IsStaticTreeDirty());
  const BodyID ground = AddBody(world, box.GetPtr(), Vec3(0, -1, 0), EMotionType::Static);
  EXPECT_TRUE(world.GetBroadPhase().IsStaticTreeDirty());
  world.OptimizeBroadPhase();
  world.RemoveBody(ground);
  EXPECT_TRUE(world.GetBroadPhase().IsStaticTreeDirty());
  world.OptimizeBroadPhase();
  EXPECT_TRUE(Valid(world));
}

TEST_F(PhysicsSystemTest, FullTableRefusesBodies) {
  PhysicsSystem one;
  one.Init(1, nullptr, nullptr);
  BodyCreationSettings s(box.GetPtr(), Vec3(), Quat::sIdentity(), EMotionType::Dynamic, 0);
  EXPECT_EQ(one.CreateAndAddBody(s, true).GetIndexAndSequenceNumber(), 0u);
  EXPECT_EQ(one.CreateAndAddBody(s, true).GetIndexAndSequenceNumber(), 0xFFFFFFFFu);
  EXPECT_EQ(one.CreateBody(s), nullptr);
  EXPECT_TRUE(Valid(one));
}

TEST_F(PhysicsSystemTest, TeleportNormalisesTheRotation) {
  const BodyID id = AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
  struct Case {
    Quat in;
    Quat stored;
  };
  const Case cases[] = {
      {Quat(0, 0, 0, 0), Quat::sIdentity()},
      {Quat(kNaN, 0, 0, 1), Quat::sIdentity()},
      {Quat(kInf, 0, 0, 1), Quat::sIdentity()},
      {Quat(0, 0, 3e38f, 3e38f), Quat::sIdentity()},  // the square sum overflows
      {Quat(0, 0, 0, 2), Quat::sIdentity()},
      {Quat(0, 3, 0, 4), Quat(0, 0.6f, 0, 0.8f)},
  };
  for (const Case& c : cases) {
    world.SetPosition(id, Vec3(1, 2, 3), c.in, false);
    EXPECT_QUAT_BITS(BodyOf(id).GetRotation(), c.stored);
    EXPECT_TRUE(Valid(world));
  }
}

TEST_F(PhysicsSystemTest, TeleportPlacesTheOriginAndLeavesTheTreesAlone) {
  // The centre of mass sits at R (offset ∘ scale) from the given origin.
  Ref<Shape> offset = new OffsetCenterOfMassShape(box.GetPtr(), Vec3(0, 1, 0));
  const BodyID id = AddBody(world, offset.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic, Quat::sIdentity(),
                            Vec3(1, 2, 1));
  world.OptimizeBroadPhase();
  const float h = std::sqrt(0.5f);
  BodyOf(id).GetMotionProperties()->SetLinearVelocity(Vec3(0, 3, 0));
  world.DeactivateBody(id);
  world.SetPosition(id, Vec3(1, 2, 3), Quat(0, 0, h, h), true);  // 90 degrees about z
  EXPECT_VEC3_NEAR(BodyOf(id).GetPosition(), Vec3(-1, 2, 3), 1e-6f);
  EXPECT_VEC3_NEAR(BodyOf(id).GetWorldTransform().GetTranslation(), Vec3(1, 2, 3), 1e-6f);
  EXPECT_TRUE(BodyOf(id).IsActive());
  // Bounds follow the teleport: the box (x in [-1, 1], y in [-2, 2]) turned
  // a quarter about z around (1, 2, 3).
  EXPECT_VEC3_NEAR(BodyOf(id).GetWorldSpaceBounds().min, Vec3(-1, 1, 2), 1e-5f);
  EXPECT_VEC3_NEAR(BodyOf(id).GetWorldSpaceBounds().max, Vec3(3, 3, 4), 1e-5f);

  // The trees still hold the old box: a ray at the new place misses until
  // they are rebuilt.
  EXPECT_TRUE(world.IsBroadPhaseUpToDate());
  RayCastResult hit;
  // (Clear of the old box, which reaches x = 1.1 with its margin.)
  const RRayCast ray{Vec3(2.5f, 2.5f, -10), Vec3(0, 0, 20)};
  EXPECT_FALSE(world.CastRayClosest(ray, hit));
  world.OptimizeBroadPhase();
  ASSERT_TRUE(world.CastRayClosest(ray, hit));
  EXPECT_EQ(hit.mBodyID, id.GetIndexAndSequenceNumber());
  EXPECT_NEAR(hit.mFraction, 12.0f / 20.0f, 1e-6f);
  EXPECT_TRUE(Valid(world));

  // Teleporting a static body marks its tree.
  const BodyID ground = AddBody(world, box.GetPtr(), Vec3(0, -5, 0), EMotionType::Static);
  world.OptimizeBroadPhase();
  world.SetPosition(ground, Vec3(0, -6, 0), Quat::sIdentity(), false);
  EXPECT_TRUE(world.GetBroadPhase().IsStaticTreeDirty());
  EXPECT_TRUE(world.IsBroadPhaseUpToDate());
  EXPECT_TRUE(Valid(world));
}

TEST_F(PhysicsSystemTest, ShiftWorldMovesEveryBodyAndTheCCDStarts) {
  const BodyID awake = AddBody(world, box.GetPtr(), Vec3(10, 0, 0), EMotionType::Dynamic);
  const BodyID asleep = AddBody(world, box.GetPtr(), Vec3(0, 10, 0), EMotionType::Dynamic);
  const BodyID ground = AddBody(world, box.GetPtr(), Vec3(0, -2, 0), EMotionType::Static);
  world.DeactivateBody(asleep);
  world.SetCCDCandidatesForTest({awake}, {Vec3(9, 0, 0)}, {Quat::sIdentity()});
  const uint64_t before = world.GetStateHash();

  // Nothing at all for a zero offset: not even the freshness changes.
  EXPECT_FALSE(world.IsBroadPhaseUpToDate());
  world.ShiftWorld(Vec3(0, 0, 0));
  EXPECT_FALSE(world.IsBroadPhaseUpToDate());
  world.ShiftWorld(Vec3(-0.0f, 0, 0));
  EXPECT_FALSE(world.IsBroadPhaseUpToDate());

  // An offset that is not a number would leave every body NaN for good.
  for (const Vec3& bad : {Vec3(kNaN, 0, 0), Vec3(0, kInf, 0), Vec3(0, 0, -kInf)}) {
    world.ShiftWorld(bad);
    EXPECT_EQ(world.GetStateHash(), before);
    EXPECT_FALSE(world.IsBroadPhaseUpToDate());
    EXPECT_VEC3_BITS(world.GetCCDStartPositions()[0], Vec3(9, 0, 0));
  }

  world.ShiftWorld(Vec3(5, 0, 0));
  EXPECT_VEC3_BITS(BodyOf(awake).GetPosition(), Vec3(5, 0, 0));
  EXPECT_VEC3_BITS(BodyOf(asleep).GetPosition(), Vec3(-5, 10, 0));
  EXPECT_VEC3_BITS(BodyOf(ground).GetPosition(), Vec3(-5, -2, 0));
  EXPECT_FALSE(BodyOf(asleep).IsActive());
  EXPECT_VEC3_BITS(BodyOf(ground).GetWorldSpaceBounds().min, Vec3(-6, -3, -1));
  EXPECT_VEC3_BITS(world.GetCCDStartPositions()[0], Vec3(4, 0, 0));
  EXPECT_TRUE(world.IsBroadPhaseUpToDate());
  EXPECT_FALSE(world.GetBroadPhase().IsStaticTreeDirty());
  EXPECT_TRUE(Valid(world));

  // The rebuilt trees hold the moved boxes.
  RayCastResult hit;
  ASSERT_TRUE(world.CastRayClosest({Vec3(-5, -10, 0), Vec3(0, 10, 0)}, hit));
  EXPECT_EQ(hit.mBodyID, ground.GetIndexAndSequenceNumber());
  EXPECT_NEAR(hit.mFraction, 0.7f, 1e-6f);
}

TEST_F(PhysicsSystemTest, ConstraintListKeepsOrderAndReferences) {
  const BodyID a = AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
  const BodyID b = AddBody(world, box.GetPtr(), Vec3(3, 0, 0), EMotionType::Dynamic);
  Ref<Constraint> first = new DrawnJoint(BodyOf(a), BodyOf(b), Color::sWhite());
  Ref<Constraint> second = new DrawnJoint(BodyOf(a), BodyOf(b), Color::sWhite());
  world.AddConstraint(nullptr);
  world.AddConstraint(first.GetPtr());
  world.AddConstraint(second.GetPtr());
  world.AddConstraint(first.GetPtr());
  ASSERT_EQ(world.GetConstraints().size(), 3u);
  EXPECT_EQ(first->GetRefCount(), 3u);  // ours and two entries
  EXPECT_TRUE(Valid(world));

  // Removing takes the first entry only; the others keep their order.
  world.RemoveConstraint(first.GetPtr());
  ASSERT_EQ(world.GetConstraints().size(), 2u);
  EXPECT_EQ(world.GetConstraints()[0].GetPtr(), second.GetPtr());
  EXPECT_EQ(world.GetConstraints()[1].GetPtr(), first.GetPtr());
  EXPECT_EQ(first->GetRefCount(), 2u);
  Ref<Constraint> stranger = new DrawnJoint(BodyOf(a), BodyOf(b), Color::sWhite());
  world.RemoveConstraint(stranger.GetPtr());
  world.RemoveConstraint(nullptr);
  EXPECT_EQ(world.GetConstraints().size(), 2u);
  EXPECT_TRUE(Valid(world));
}

TEST_F(PhysicsSystemTest, DestroyingABodyDetachesItsJoints) {
  const BodyID a = AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
  const BodyID b = AddBody(world, box.GetPtr(), Vec3(3, 0, 0), EMotionType::Dynamic);
  const BodyID c = AddBody(world, box.GetPtr(), Vec3(6, 0, 0), EMotionType::Dynamic);
  Ref<DrawnJoint> ab = new DrawnJoint(BodyOf(a), BodyOf(b), Color::sWhite());
  Ref<DrawnJoint> bc = new DrawnJoint(BodyOf(b), BodyOf(c), Color::sWhite());
  Ref<DrawnJoint> ca = new DrawnJoint(BodyOf(c), BodyOf(a), Color::sWhite());
  for (DrawnJoint* j : {ab.GetPtr(), bc.GetPtr(), ca.GetPtr()}) world.AddConstraint(j);

  // Removing keeps the body built, so its joints stay.
  world.RemoveBody(a);
  EXPECT_EQ(world.GetConstraints().size(), 3u);
  EXPECT_TRUE(Valid(world));
  world.AddBody(ab->GetBody1(), true);

  // Destroying frees it: every joint naming it leaves the list, detached.
  world.DestroyBody(a);
  ASSERT_EQ(world.GetConstraints().size(), 1u);
  EXPECT_EQ(world.GetConstraints()[0].GetPtr(), bc.GetPtr());
  EXPECT_TRUE(ab->IsDetached());
  EXPECT_TRUE(ca->IsDetached());
  EXPECT_EQ(ab->GetBody1(), nullptr);
  EXPECT_EQ(ab->GetBody2(), nullptr);
  EXPECT_FALSE(bc->IsDetached());
  EXPECT_EQ(ab->GetRefCount(), 1u);
  EXPECT_TRUE(Valid(world));
}

TEST(PhysicsSystem, TeardownDetachesTheJointsItHolds) {
  Ref<Shape> box = new BoxShape(Vec3(1, 1, 1), 0.0f, 1000.0f);
  Ref<DrawnJoint> joint;
  {
    PhysicsSystem world;
    world.Init(4, nullptr, nullptr);
    const BodyID a = AddBody(world, box.GetPtr(), Vec3(0, 0, 0), EMotionType::Dynamic);
    const BodyID b = AddBody(world, box.GetPtr(), Vec3(3, 0, 0), EMotionType::Static);
    joint = new DrawnJoint(*world.GetBodyManager().TryGetBody(a), *world.GetBodyManager().TryGetBody(b), Color::sWhite());
    world.AddConstraint(joint.GetPtr());
    EXPECT_EQ(joint->GetRefCount(), 2u);
  }
  // The bodies are gone; the joint its creator kept points at none of them.
  EXPECT_EQ(joint->GetRefCount(), 1u);
  EXPECT_TRUE(joint->IsDetached());
}

TEST_F(PhysicsSystemTest, StepListenersComeAndGoInOrder) {
  RecordingStepListener l1, l2, l3;
  world.AddStepListener(&l1);
  world.AddStepListener(&l2);
  world.AddStepListener(&l3);
  world.AddStepListener(&l1);
  world.AddStepListener(nullptr);
  world.RemoveStepListener(&l1);
  using List = std::vector<StepListener*>;
  EXPECT_EQ(world.GetStepListeners(), (List{&l2, &l3, &l1}));
  world.RemoveStepListener(&l3);
  EXPECT_EQ(world.GetStepListeners(), (List{&l2, &l1}));
  RecordingStepListener stranger;
  world.RemoveStepListener(&stranger);
  EXPECT_EQ(world.GetStepListeners(), (List{&l2, &l1}));
  EXPECT_TRUE(Valid(world));
}

TEST_F(PhysicsSystemTest, InitAndAStepOfAnEmptyWorld) {
  EXPECT_EQ(world.GetTick(), 0u);
  ObjectLayerPairFilter pairs;
  ObjectVsBroadPhaseLayerFilter vsBroadPhase;
  PhysicsSystem other;
  other.Init(8, &vsBroadPhase, &pairs);
  EXPECT_EQ(other.GetObjectLayerPairFilter(), &pairs);
  EXPECT_EQ(other.GetObjectVsBroadPhaseLayerFilter(), &vsBroadPhase);
  EXPECT_EQ(other.GetBodyManager().GetMaxBodies(), 8u);
  EXPECT_FALSE(other.IsBroadPhaseUpToDate());
  EXPECT_TRUE(other.GetBroadPhase().IsStaticTreeDirty());
  EXPECT_EQ(other.GetSettings().mNumSubSteps, 4u);
  EXPECT_EQ(other.GetContactListener(), nullptr);
  EXPECT_EQ(other.GetMaterialPairTable(), nullptr);
  EXPECT_EQ(other.Update(1.0f / 60.0f, 1, nullptr, nullptr), 0u);
  EXPECT_TRUE(pairs.ShouldCollide(1, 2));
  EXPECT_TRUE(vsBroadPhase.ShouldCollide(1, BroadPhaseLayers::STATIC));
}

TEST_F(PhysicsSystemTest, ValidateFindsATreeMissingABody) {
  world.OptimizeBroadPhase();
  EXPECT_TRUE(Valid(world));
  // Adding behind the world's back leaves the fresh trees without the body.
  BodyCreationSettings s(box.GetPtr(), Vec3(), Quat::sIdentity(), EMotionType::Dynamic, 0);
  world.GetBodyManager().AddBody(world.GetBodyManager().AllocateBody(s));
  std::string why;
  EXPECT_FALSE(world.validate(&why));
  EXPECT_NE(why.find("dynamic tree"), std::string::npos) << why;
  world.OptimizeBroadPhase();
  EXPECT_TRUE(Valid(world));
}

TEST(PhysicsGroupFilterTable, PairsWithinAGroup) {
  Ref<GroupFilterTable> table = new GroupFilterTable(4);
  table->DisableCollision(1, 3);
  ASSERT_EQ(table->GetTable().size(), 2u);  // 10 bits
  EXPECT_EQ(table->GetTable()[0], 0x80);    // bit 3·4/2 + 1 = 7
  struct Case {
    uint32_t group1, sub1, group2, sub2;
    bool collide;
  };
  const Case cases[] = {
      {5, 1, 5, 3, false}, {5, 3, 5, 1, false},  // the disabled pair, both ways
      {5, 3, 6, 1, true},                        // other group: whatever the bits
      {5, 1, 5, 2, true},  {5, 3, 5, 3, true},
      {5, 4, 5, 1, true},  {5, 1, 5, 4, true},  // sub-group 4 is past the table
      {5, 0xFFFFFFFFu, 5, 3, true},
  };
  for (const Case& c : cases) {
    const CollisionGroup g1(table.GetPtr(), c.group1, c.sub1), g2(table.GetPtr(), c.group2, c.sub2);
    EXPECT_EQ(table->CanCollide(g1, g2), c.collide) << c.group1 << "/" << c.sub1 << " " << c.group2 << "/" << c.sub2;
  }
  table->EnableCollision(3, 1);
  EXPECT_EQ(table->GetTable()[0], 0x00);
  table->DisableCollision(3, 3);  // the diagonal: bit 9
  EXPECT_EQ(table->GetTable()[1], 0x02);
  table->DisableCollision(7, 1);  // past the table: ignored
  EXPECT_TRUE(table->IsCollisionEnabled(7, 1));
}

TEST(PhysicsGroupFilterTable, BitIndexInSixtyFourBits) {
  EXPECT_EQ(GroupFilterTable::sBitIndex(1, 3), 7u);
  EXPECT_EQ(GroupFilterTable::sBitIndex(3, 1), 7u);
  // 65536 · 65537 passes 2^32: in 32 bits this would be bit 32768.
  EXPECT_EQ(GroupFilterTable::sBitIndex(0, 65536), 2147516416ull);
  EXPECT_EQ(GroupFilterTable::sBitIndex(0xFFFFFFFFu, 0xFFFFFFFFu), 0x800000007FFFFFFFull);
}

TEST(PhysicsSubShapeIDPair, OrderedByItsFourValuesUnsigned) {
  auto key = [](uint32_t b1, uint32_t b2, uint32_t s1, uint32_t s2) {
    return SubShapeIDPair{BodyID(b1), BodyID(b2), SubShapeID(s1), SubShapeID(s2)};
  };
  // Each key is below the next: body 1 first, then body 2, then the
  // sub-shapes, every value compared as unsigned.
  const SubShapeIDPair ascending[] = {key(1, 9, 9, 9), key(2, 0, 0, 0), key(2, 0, 0, 0x80000000u),
                                      key(2, 0, 1, 0), key(2, 1, 0, 0), key(0x80000000u, 0, 0, 0)};
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_TRUE(ascending[i] < ascending[i + 1]) << i;
    EXPECT_FALSE(ascending[i + 1] < ascending[i]) << i;
    EXPECT_FALSE(ascending[i] == ascending[i + 1]) << i;
  }
  EXPECT_TRUE(key(1, 2, 3, 4) == key(1, 2, 3, 4));
  EXPECT_FALSE(key(1, 2, 3, 4) < key(1, 2, 3, 4));
}
