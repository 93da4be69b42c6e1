// Colouring and the coloured passes: which colour each item takes (chains,
// crowded bodies, contacts first so that a joint answers them in the same
// iteration, bodies that block nothing, the colour count cap), when a pass goes parallel and that it gives the serial bits, the
// warm start's per-substep restart of the angular impulses, and the
// position iterations' arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "physics/constraints/FixedConstraint.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/system/contact_worlds.h"

namespace physics_test {
namespace {

constexpr float kH = 1.0f / 240.0f;
constexpr uint32_t kJoint = 0x80000000u;

// A joint that only records how it is driven.
class RecordingJoint : public TwoBodyConstraint {
 public:
  RecordingJoint(Body& a, Body& b) : TwoBodyConstraint(a, b, ConstraintSettings(), EConstraintSubType::Point) {}
  void SetupVelocityConstraint(float) override {}
  void WarmStartVelocityConstraint(float ratio) override { calls.push_back("warm " + std::to_string(ratio)); }
  bool SolveVelocityConstraint(float, bool) override { return false; }
  bool SolvePositionConstraint(float dt, float baumgarte) override {
    positionArgs.push_back({dt, baumgarte});
    return false;
  }
  std::vector<std::string> calls;
  std::vector<std::pair<float, float>> positionArgs;
};

// A contact between two bodies of the world, appended to its list.
void Touch(PhysicsSystem& world, const BodyID& a, const BodyID& b) {
  world.GetContactConstraints().push_back(
      MakeContact(world, a, b, MakeManifold(Vec3(0, 1, 0), {BodyOf(world, b).GetPosition()}, -0.01f)));
}

uint32_t ColorOf(const PhysicsSystem& world, uint32_t item) {
  for (uint32_t c = 0; c < world.GetNumColorsUsed(); ++c)
    for (uint32_t i : world.GetColors()[c])
      if (i == item) return c;
  return 0xFFFFFFFFu;
}

TEST(ConstraintColoring, NothingToColour) {
  auto world = MakeWorld();
  AddBox(*world, Vec3(0, 1, 0));
  world->BuildConstraintColors();
  EXPECT_EQ(world->GetNumColorsUsed(), 0u);
  uint32_t calls = 0;
  world->RunColors(nullptr, [&](uint32_t) { ++calls; });
  EXPECT_EQ(calls, 0u);
  EXPECT_TRUE(Valid(*world));
}

TEST(ConstraintColoring, AChainAlternatesTwoColours) {
  auto world = MakeWorld();
  std::vector<BodyID> chain;
  for (int i = 0; i < 6; ++i) chain.push_back(AddBox(*world, Vec3(0, float(i), 0)));
  for (int i = 0; i + 1 < 6; ++i) Touch(*world, chain[i], chain[i + 1]);
  world->BuildConstraintColors();
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(ColorOf(*world, i), i % 2) << i;
  EXPECT_EQ(world->GetNumColorsUsed(), 2u);
  EXPECT_TRUE(Valid(*world));
}

TEST(ConstraintColoring, ACrowdedBodyOverflowsAndTheCountIsCapped) {
  struct Case {
    uint32_t colors, contacts, colored;
  };
  // 40 colours act as 32: a mask has no 33rd bit.
  for (const Case& k : {Case{24, 25, 24}, Case{40, 40, 32}}) {
    auto world = MakeWorld();
    world->GetSettings().mNumColors = k.colors;
    const BodyID hub = AddBox(*world, Vec3(0, 0, 0));
    const BodyID ground = AddGround(*world, -10.0f);
    for (uint32_t i = 0; i < k.contacts; ++i) Touch(*world, ground, hub);
    world->BuildConstraintColors();
    EXPECT_EQ(world->GetNumColorsUsed(), k.colored);
    ASSERT_EQ(world->GetColorOverflow().size(), k.contacts - k.colored);
    EXPECT_EQ(world->GetColorOverflow()[0], k.colored);
    std::vector<uint32_t> order;
    world->RunColors(nullptr, [&](uint32_t item) { order.push_back(item); });
    EXPECT_EQ(order.back(), k.contacts - 1);  // the overflow runs last
    EXPECT_TRUE(Valid(*world));
  }
}

TEST(ConstraintColoring, ContactsFirstAndBodiesThatBlockNothing) {
  auto world = MakeWorld();
  const BodyID ground = AddGround(*world, -10.0f);
  const BodyID a = AddBox(*world, Vec3(0, 0, 0));
  const BodyID b = AddBox(*world, Vec3(2, 0, 0));
  const BodyID kinematic = AddBox(*world, Vec3(4, 0, 0), EMotionType::Kinematic);
  const BodyID sleeper = AddBox(*world, Vec3(6, 0, 0));
  const BodyID sleeper2 = AddBox(*world, Vec3(8, 0, 0));
  world->DeactivateBody(sleeper);
  world->DeactivateBody(sleeper2);
  Touch(*world, a, b);                 // 0: the first colour of a and b
  Touch(*world, ground, kinematic);    // 1: blocks nothing
  Touch(*world, ground, sleeper);      // 2: neither
  Touch(*world, kinematic, b);         // 3: only b counts
  world->AddConstraint(new RecordingJoint(BodyOf(*world, a), BodyOf(*world, ground)));  // after the contact on a
  world->AddConstraint(new RecordingJoint(BodyOf(*world, sleeper), BodyOf(*world, sleeper2)));  // not solved
  world->BuildConstraintColors();
  EXPECT_EQ(ColorOf(*world, kJoint | 0), 1u);
  EXPECT_EQ(ColorOf(*world, kJoint | 1), 0xFFFFFFFFu);
  EXPECT_TRUE(world->GetColorOverflow().empty());
  EXPECT_EQ(ColorOf(*world, 0), 0u);
  EXPECT_EQ(ColorOf(*world, 1), 0u);
  EXPECT_EQ(ColorOf(*world, 2), 0u);
  EXPECT_EQ(ColorOf(*world, 3), 1u);
  EXPECT_TRUE(Valid(*world));
  // A sensor contact is never coloured.
  world->GetContactConstraints()[1].mSensor = 1;
  world->BuildConstraintColors();
  EXPECT_EQ(ColorOf(*world, 1), 0xFFFFFFFFu);
}

TEST(ConstraintColoring, AJointAnswersTheContactsOnItsBodiesInTheSameIteration) {
  // Two boxes welded side by side come down at 6 m/s, the left one's corner
  // already in the ground. In the first biased iteration the contact takes
  // much of the left box's speed; the weld, solved after it, closes the
  // opening that leaves at its anchor before the positions move. Solved
  // before it, the weld would see no opening yet and the pair would part
  // by the contact's whole change times a substep.
  float opening[2] = {0.0f, 0.0f};
  for (int welded = 0; welded < 2; ++welded) {
    auto world = MakeWorld();
    world->GetSettings().mGravity = Vec3::sZero();
    const BodyID ground = AddGround(*world);
    const BodyID a = AddBox(*world, Vec3(-0.25f, 0.24f, 0), EMotionType::Dynamic, 0.25f);
    const BodyID b = AddBox(*world, Vec3(0.25f, 0.24f, 0), EMotionType::Dynamic, 0.25f);
    for (const BodyID& id : {a, b}) MotionOf(*world, id).SetLinearVelocity(Vec3(0, -6, 0));
    FixedConstraintSettings weld;
    weld.mAutoDetectPoint = true;
    auto* joint = new FixedConstraint(BodyOf(*world, a), BodyOf(*world, b), weld);
    joint->SetEnabled(welded == 1);
    world->AddConstraint(joint);
    world->GetContactConstraints().push_back(
        MakeContact(*world, ground, a, MakeManifold(Vec3(0, 1, 0), {Vec3(-0.5f, 0, 0)}, -0.01f)));
    world->BuildConstraintColors();
    if (welded == 1) {
      EXPECT_GT(ColorOf(*world, kJoint | 0), ColorOf(*world, 0));
      joint->SetupVelocityConstraint(kH);
    }
    world->WarmStartContacts(nullptr);
    world->SolveVelocitySubstep(kH, true, nullptr);
    const Vec3 anchor = (BodyOf(*world, a).GetPosition() + BodyOf(*world, b).GetPosition()) * 0.5f;
    auto pointVelocity = [&](const BodyID& id) {
      const MotionProperties& mp = MotionOf(*world, id);
      return mp.GetLinearVelocity() + mp.GetAngularVelocity().Cross(anchor - BodyOf(*world, id).GetPosition());
    };
    opening[welded] = (pointVelocity(b) - pointVelocity(a)).Length();
  }
  EXPECT_GT(opening[0], 0.5f);  // what the contact alone opens
  // What the soft weld leaves of it (its mass scale is 0.9 at 60 Hz,
  // damping 2 and 240 Hz substeps).
  EXPECT_LT(opening[1], 0.15f * opening[0]) << opening[1] << " of " << opening[0];
}

// n separate boxes, each resting on the ground with its own contact, all
// moving, for the parallel passes.
std::unique_ptr<PhysicsSystem> Rows(uint32_t n) {
  auto world = MakeWorld(n + 1);
  const BodyID ground = AddGround(*world);
  for (uint32_t i = 0; i < n; ++i) {
    const BodyID box = AddBox(*world, Vec3(float(i % 16) * 1.5f, 0.49f, float(i / 16) * 1.5f));
    MotionOf(*world, box).SetLinearVelocity(Vec3(0.01f * float(i % 7), -1.0f, 0.02f * float(i % 5)));
    MotionOf(*world, box).SetAngularVelocity(Vec3(0.1f * float(i % 3), 0.0f, 0.0f));
    world->GetContactConstraints().push_back(MakeContact(
        *world, ground, box,
        MakeManifold(Vec3(0, 1, 0), {BodyOf(*world, box).GetPosition() - Vec3(0.5f, 0.5f, 0.5f),
                                     BodyOf(*world, box).GetPosition() - Vec3(-0.5f, 0.5f, 0.5f)},
                     -0.01f)));
  }
  world->BuildConstraintColors();
  return world;
}

void Passes(PhysicsSystem& world, JobSystem* jobs) {
  world.WarmStartContacts(jobs);
  world.SolveVelocitySubstep(kH, true, jobs);
  world.IntegratePositions(kH);
  world.SolveVelocitySubstep(kH, false, jobs);
  world.SolvePositions(jobs);
}

TEST(ConstraintColoring, ParallelFrom256ItemsWithTheSerialBits) {
  for (uint32_t n : {255u, 256u}) {
    auto serial = Rows(n);
    auto parallel = Rows(n);
    auto pooled = Rows(n);
    HeldJobSystem held(4);
    JobSystemThreadPool pool(3);
    Passes(*serial, nullptr);
    Passes(*parallel, &held);
    Passes(*pooled, &pool);
    // One region per pass with three "Region" helpers beside the caller.
    EXPECT_EQ(held.Count("Region"), n > 255 ? 3u * (3u + 3u) : 0u) << n;
    for (uint32_t slot = 1; slot <= n; ++slot) {
      const BodyID id = serial->GetBodyManager().GetBodies()[slot]->GetID();
      for (PhysicsSystem* other : {parallel.get(), pooled.get()}) {
        EXPECT_VEC3_BITS(BodyOf(*other, id).GetPosition(), BodyOf(*serial, id).GetPosition());
        EXPECT_QUAT_BITS(BodyOf(*other, id).GetRotation(), BodyOf(*serial, id).GetRotation());
        EXPECT_VEC3_BITS(MotionOf(*other, id).GetLinearVelocity(), MotionOf(*serial, id).GetLinearVelocity());
      }
    }
  }
}

TEST(ConstraintColoring, PositionIterationsCallEveryItemWithTheFactor) {
  auto world = MakeWorld();
  auto manual = MakeWorld();
  for (PhysicsSystem* w : {world.get(), manual.get()}) {
    const BodyID ground = AddGround(*w);
    const BodyID box = AddBox(*w, Vec3(0, 0.4f, 0));
    w->GetContactConstraints().push_back(MakeContact(
        *w, ground, box, MakeManifold(Vec3(0, 1, 0), {Vec3(-0.5f, -0.1f, 0), Vec3(0.5f, -0.1f, 0.3f)}, -0.1f)));
  }
  auto* joint = new RecordingJoint(BodyOf(*world, BodyID(1, 0)), BodyOf(*world, BodyID(0, 0)));
  world->AddConstraint(joint);
  world->BuildConstraintColors();
  world->SolvePositions(nullptr);
  ASSERT_EQ(joint->positionArgs.size(), 3u);
  for (const auto& [dt, factor] : joint->positionArgs) {
    EXPECT_EQ(Bits(dt), Bits(0.016666668f));
    EXPECT_EQ(Bits(factor), Bits(0.2f));
  }
  // The contact: its position impulses start at 0 once, then three
  // iterations at the factor.
  ContactConstraint& c = manual->GetContactConstraints()[0];
  c.mPoints[0].mPositionImpulse = 0.0f;
  for (int i = 0; i < 3; ++i) manual->SolveContactPosition(c, 0.2f);
  EXPECT_VEC3_BITS(BodyOf(*world, BodyID(1, 0)).GetPosition(), BodyOf(*manual, BodyID(1, 0)).GetPosition());
  EXPECT_QUAT_BITS(BodyOf(*world, BodyID(1, 0)).GetRotation(), BodyOf(*manual, BodyID(1, 0)).GetRotation());
  world->GetSettings().mNumPositionSteps = 0;
  world->SolvePositions(nullptr);
  EXPECT_EQ(joint->positionArgs.size(), 3u);
}

TEST(ConstraintColoring, WarmStartRestartsTheAngularImpulses) {
  for (uint8_t warm : {uint8_t(1), uint8_t(0)}) {
    auto world = MakeWorld();
    const BodyID ground = AddGround(*world);
    const BodyID box = AddBox(*world, Vec3(0, 0.49f, 0));
    Touch(*world, ground, box);
    auto* joint = new RecordingJoint(BodyOf(*world, box), BodyOf(*world, ground));
    world->AddConstraint(joint);
    ContactConstraint& c = world->GetContactConstraints()[0];
    c.mRollingImpulse = 0.5f;
    c.mSpinImpulse = -0.5f;
    c.mPoints[0].mNormalImpulse = 1.0f;
    world->GetSettings().mWarmStartContacts = warm;
    world->BuildConstraintColors();
    world->WarmStartContacts(nullptr);
    EXPECT_EQ(c.mRollingImpulse, 0.0f);
    EXPECT_EQ(c.mSpinImpulse, 0.0f);
    EXPECT_EQ(MotionOf(*world, box).GetLinearVelocity().y > 0.0f, warm == 1);
    EXPECT_EQ(joint->calls.size(), warm == 1 ? 1u : 0u);
  }
}

TEST(ConstraintColoring, RollingResistanceActsInEverySubstep) {
  // A sphere spinning about a tangent on frictionless ground with rolling
  // friction: each step takes the same bite out of the spin. Kept from one
  // substep to the next, the clamped impulse would stick at its limit and
  // the second step would take almost nothing.
  auto world = MakeWorld();
  Ref<PhysicsMaterial> material =
      new PhysicsMaterial("rolling", 1, MaterialCoefficients{0.0f, 0.0f, 0.05f, 0.02f, 0.1f, 0.0f, 0.0f}, Color::sWhite());
  Ref<BoxShape> groundShape = new BoxShape(Vec3(50.0f, 0.5f, 50.0f), 0.05f, 1000.0f);
  groundShape->SetMaterial(material.GetPtr());
  Ref<SphereShape> ball = new SphereShape(0.5f);
  ball->SetMaterial(material.GetPtr());
  world->CreateAndAddBody(
      BodyCreationSettings(groundShape.GetPtr(), Vec3(0, -0.5f, 0), Quat::sIdentity(), EMotionType::Static, 0), true);
  BodyCreationSettings s(ball.GetPtr(), Vec3(0, 0.5f, 0), Quat::sIdentity(), EMotionType::Dynamic, 0);
  s.mLinearDamping = s.mAngularDamping = 0.0f;
  s.mFriction = 0.0f;
  const BodyID id = world->CreateAndAddBody(s, true);
  // Settled, then one step spinning: the anchors turn with the ball within
  // a step, so a spinning ball rests on smaller normal impulses than a
  // still one, and the first spinning step starts from the still one's.
  for (int step = 0; step < 3; ++step) StepPasses(*world, 1.0f / 60.0f);
  MotionOf(*world, id).SetAngularVelocity(Vec3(2.0f, 0.0f, 0.0f));
  StepPasses(*world, 1.0f / 60.0f);
  float w = MotionOf(*world, id).GetAngularVelocity().Length();
  for (int step = 0; step < 2; ++step) {
    StepPasses(*world, 1.0f / 60.0f, nullptr, true);
    const float now = MotionOf(*world, id).GetAngularVelocity().Length();
    EXPECT_NEAR(w - now, 0.0818f, 0.00818f) << step;
    w = now;
  }
}

}  // namespace
}  // namespace physics_test
