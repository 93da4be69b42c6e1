// The contact passes in batches of four against the one-contact code: over a
// world of every kind of contact (one to four points, one or two dynamic
// bodies, a kinematic body, a locked axis, a joint among the contacts,
// listener scales, surface velocity, spin and rolling friction, sliding and
// sticking), with each of the contact solver's switches, the batched passes
// (within one pair of PrepareContactBatches and FinishContactBatches, as the
// step runs them, and each pass on its own) leave every body and every
// contact constraint with the bits the items one by one leave them with.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "physics/constraints/FixedConstraint.h"
#include "physics/shapes/ConvexShapes2.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/system/box_pile.h"
#include "tests/physics/system/contact_worlds.h"

namespace physics_test {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// Gives a contact listener settings by its bodies' ids, the same in every
// world: scales, a surface velocity, spin and rolling friction.
class VariedContacts : public ContactListener {
 public:
  void OnContactAdded(const Body& a, const Body& b, const ContactManifold&, ContactSettings& s) override {
    Vary(a, b, s);
  }
  void OnContactPersisted(const Body& a, const Body& b, const ContactManifold&, ContactSettings& s) override {
    Vary(a, b, s);
  }

 private:
  static void Vary(const Body& a, const Body& b, ContactSettings& s) {
    const uint32_t key = a.GetID().GetIndex() * 7 + b.GetID().GetIndex();
    switch (key % 6) {
      case 1:
        s.mInvMassScale2 = 0.5f;
        s.mInvInertiaScale1 = 0.75f;
        break;
      case 2:
        s.mRelativeLinearSurfaceVelocity = Vec3(0.3f, 0.0f, -0.2f);
        break;
      case 3:
        s.mMaterialCoefficients.mSpinFriction = 0.4f;
        s.mMaterialCoefficients.mRollingFriction = 0.2f;
        s.mMaterialCoefficients.mDynamicFriction = 0.35f;
        break;
      default:
        break;
    }
  }
};

// Boxes leaning and stacked, spheres, capsules, a kinematic pusher, a box
// that only slides, and a welded pair, on a ground; stepped a little so that
// impulses, anchors and sliding states carry over.
std::unique_ptr<PhysicsSystem> MixedWorld(const PhysicsSettings& settings, ContactListener* listener) {
  auto world = MakeWorld(64);
  world->GetSettings() = settings;
  world->SetContactListener(listener);
  AddGround(*world);
  PileLcg lcg(7);
  for (uint32_t i = 0; i < 18; ++i) {
    const float x = float(i % 3) * 1.02f - 1.0f, z = float((i / 3) % 2) * 1.02f, y = 0.5f + float(i / 6) * 1.0f;
    const Quat turn = Quat(lcg.Next() * 0.1f, lcg.Next() * 0.1f, lcg.Next() * 0.1f, 1.0f).Normalized();
    AddBox(*world, Vec3(x, y, z), EMotionType::Dynamic, 0.5f, turn);
  }
  Ref<Shape> ball = new SphereShape(0.3f);
  Ref<Shape> capsule = new CapsuleShape(0.4f, 0.2f);
  for (uint32_t i = 0; i < 4; ++i) {
    AddBody(*world, ball.GetPtr(), Vec3(2.5f + float(i) * 0.7f, 0.29f + float(i % 2) * 0.7f, 0.0f), EMotionType::Dynamic);
    AddBody(*world, capsule.GetPtr(), Vec3(2.5f + float(i) * 0.9f, 0.19f, 1.5f), EMotionType::Dynamic,
            Quat(0.0f, 0.0f, 0.70710677f, 0.70710677f));
  }
  const BodyID pusher = AddBox(*world, Vec3(-2.0f, 0.5f, 0.0f), EMotionType::Kinematic);
  world->GetBodyManager().TryGetBody(pusher)->GetMotionProperties()->SetLinearVelocity(Vec3(0.8f, 0.0f, 0.1f));
  const BodyID slider = AddBox(*world, Vec3(0.0f, 0.5f, -2.5f), EMotionType::Dynamic, 0.5f, Quat::sIdentity(), 0.0f,
                               EAllowedDOFs::TranslationX | EAllowedDOFs::TranslationY);
  MotionOf(*world, slider).SetLinearVelocity(Vec3(2.0f, 0.0f, 0.0f));
  const BodyID left = AddBox(*world, Vec3(-1.0f, 0.5f, 3.0f), EMotionType::Dynamic, 0.5f);
  const BodyID right = AddBox(*world, Vec3(0.02f, 0.5f, 3.0f), EMotionType::Dynamic, 0.5f);
  FixedConstraintSettings weld;
  weld.mAutoDetectPoint = true;
  world->AddConstraint(new FixedConstraint(BodyOf(*world, left), BodyOf(*world, right), weld));
  TempAllocatorImpl temp(1u << 20);
  for (int step = 0; step < 8; ++step) world->Update(kDt, 1, &temp, nullptr);
  return world;
}

// The step's contact passes with everything before them, as a step runs
// them; `passes` runs the substeps and the position iterations.
void StepWith(PhysicsSystem& world, const std::function<void(PhysicsSystem&, float, uint32_t)>& passes) {
  const PhysicsSettings& s = world.GetSettings();
  const uint32_t substeps = s.mNumSubSteps == 0 ? 1 : s.mNumSubSteps;
  const float h = kDt / float(substeps);
  world.OptimizeBroadPhase();
  world.FindCollisions(kDt, nullptr);
  world.ProcessContacts(h);
  world.BuildIslands();
  world.BuildConstraintColors();
  for (const Ref<Constraint>& c : world.GetConstraints()) {
    c->SetRefreshEveryIteration(s.mJointRefresh != 0);
    c->SetFrequency(std::min(s.mJointFrequency, 0.25f / std::max(1.0e-6f, h)));
    c->SetDamping(s.mJointDampingRatio);
    c->SetupVelocityConstraint(h);
  }
  passes(world, h, substeps);
}

void PassesOneByOne(PhysicsSystem& world, float h, uint32_t substeps) {
  const PhysicsSettings& s = world.GetSettings();
  const ContactSoftness soft[2] = {ComputeContactSoftness(s, h, false), ComputeContactSoftness(s, h, true)};
  for (uint32_t sub = 0; sub < substeps; ++sub) {
    world.IntegrateVelocities(h);
    world.RunColors(nullptr, [&](uint32_t item) { world.WarmStartItem(item, s.mWarmStartContacts != 0); });
    for (uint32_t i = 0; i < s.mNumVelocitySteps; ++i)
      world.RunColors(nullptr, [&](uint32_t item) { world.SolveVelocityItem(item, soft, h, true); });
    world.IntegratePositions(h);
    for (uint32_t i = 0; i < s.mNumRelaxSteps; ++i)
      world.RunColors(nullptr, [&](uint32_t item) { world.SolveVelocityItem(item, soft, h, false); });
  }
  if (s.mNumPositionSteps == 0) return;
  for (ContactConstraint& c : world.GetContactConstraints())
    for (ContactConstraintPoint& p : c.mPoints) p.mPositionImpulse = 0.0f;
  for (uint32_t i = 0; i < s.mNumPositionSteps; ++i)
    world.RunColors(nullptr, [&](uint32_t item) { world.SolvePositionItem(item, s.mBaumgarte); });
}

void BatchedPasses(PhysicsSystem& world, float h, uint32_t substeps) {
  const PhysicsSettings& s = world.GetSettings();
  for (uint32_t sub = 0; sub < substeps; ++sub) {
    world.IntegrateVelocities(h);
    world.WarmStartContacts(nullptr);
    for (uint32_t i = 0; i < s.mNumVelocitySteps; ++i) world.SolveVelocitySubstep(h, true, nullptr);
    world.IntegratePositions(h);
    for (uint32_t i = 0; i < s.mNumRelaxSteps; ++i) world.SolveVelocitySubstep(h, false, nullptr);
  }
  world.SolvePositions(nullptr);
}

void BatchedStep(PhysicsSystem& world, float h, uint32_t substeps) {
  world.PrepareContactBatches();
  BatchedPasses(world, h, substeps);
  world.FinishContactBatches();
}

uint32_t Bits32(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, sizeof(u));
  return u;
}

// Every float and flag the passes may write, point by point.
std::string ContactState(const ContactConstraint& c) {
  std::string s = std::to_string(Bits32(c.mRollingImpulse)) + " " + std::to_string(Bits32(c.mSpinImpulse));
  for (const ContactConstraintPoint& p : c.mPoints) {
    for (float f : {p.mNormalImpulse, p.mTangent1Impulse, p.mTangent2Impulse, p.mPositionImpulse,
                    p.mFrictionAnchor1.x, p.mFrictionAnchor1.y, p.mFrictionAnchor1.z, p.mFrictionAnchor2.x,
                    p.mFrictionAnchor2.y, p.mFrictionAnchor2.z})
      s += " " + std::to_string(Bits32(f));
    s += " " + std::to_string(p.mAnchorValid);
  }
  return s;
}

struct Case {
  const char* name;
  std::function<void(PhysicsSettings&)> change;
};

TEST(ContactBatches, TheBitsOfTheItemsOneByOne) {
  const Case cases[] = {
      {"defaults", [](PhysicsSettings&) {}},
      {"no block solve", [](PhysicsSettings& s) { s.mBlockSolveSingleManifold = 0; }},
      {"friction after all points", [](PhysicsSettings& s) { s.mFrictionAfterAllPoints = 1; }},
      {"one friction velocity", [](PhysicsSettings& s) { s.mOneFrictionVelocityPerManifold = 1; }},
      {"sliding does not oppose", [](PhysicsSettings& s) { s.mSlidingFrictionOpposesSliding = 0; }},
      {"no anchors", [](PhysicsSettings& s) { s.mStaticFrictionAnchors = 0; }},
      {"no spin or rolling", [](PhysicsSettings& s) {
         s.mSpinFriction = 0;
         s.mRollingResistance = 0;
       }},
      {"no warm start", [](PhysicsSettings& s) { s.mWarmStartContacts = 0; }},
      {"separate tangent masses", [](PhysicsSettings& s) { s.mContactPointMode = 0; }},
      {"mean tangent masses", [](PhysicsSettings& s) { s.mContactPointMode = 2; }},
      {"two colours and an overflow", [](PhysicsSettings& s) { s.mNumColors = 2; }},
      {"iterations", [](PhysicsSettings& s) {
         s.mNumSubSteps = 2;
         s.mNumVelocitySteps = 3;
         s.mNumRelaxSteps = 0;
         s.mNumPositionSteps = 0;
       }},
      {"single frequency", [](PhysicsSettings& s) { s.mDoubleFrequencyOneDynamic = 0; }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    PhysicsSettings settings;
    test.change(settings);
    VariedContacts listener;
    auto reference = MixedWorld(settings, &listener);
    auto batched = MixedWorld(settings, &listener);
    auto passByPass = MixedWorld(settings, &listener);
    for (int step = 0; step < 3; ++step) {
      StepWith(*reference, PassesOneByOne);
      StepWith(*batched, BatchedStep);
      StepWith(*passByPass, BatchedPasses);
      ASSERT_GT(reference->GetContactConstraints().size(), 20u);
      for (PhysicsSystem* other : {batched.get(), passByPass.get()}) {
        EXPECT_EQ(SavedWorld(*other), SavedWorld(*reference)) << "step " << step;
        const std::vector<ContactConstraint>& mine = other->GetContactConstraints();
        const std::vector<ContactConstraint>& theirs = reference->GetContactConstraints();
        ASSERT_EQ(mine.size(), theirs.size());
        for (size_t i = 0; i < mine.size(); ++i)
          EXPECT_EQ(ContactState(mine[i]), ContactState(theirs[i])) << "step " << step << " contact " << i;
      }
      for (PhysicsSystem* w : {reference.get(), batched.get(), passByPass.get()}) {
        w->ApplyRestitution();
        w->StoreImpulses();
        w->UpdateFrictionState();
        for (const BodyID& id : w->GetBodyManager().GetActiveBodies())
          if (Body* body = w->GetBodyManager().TryGetBody(id)) body->CalculateWorldSpaceBounds();
        w->UpdatePrevVelocities();
      }
    }
  }
}

// Contacts of one colour share no body the colouring keeps apart; one it
// does not (a dynamic body off the active list) takes their impulses in
// the items' order, which batches would change: such a colour is left
// unbatched, with the items' bits.
TEST(ContactBatches, ContactsSharingABodyKeepTheirOrder) {
  auto run = [](bool batched) {
    auto world = MakeWorld();
    world->GetSettings().mGravity = Vec3::sZero();
    const BodyID ground = AddGround(*world);
    const BodyID shared = AddBox(*world, Vec3(0, 0.49f, 0));
    std::vector<BodyID> others;
    for (int i = 0; i < 6; ++i) others.push_back(AddBox(*world, Vec3(1.0f + float(i), 0.49f, 0)));
    for (const BodyID& id : others) MotionOf(*world, id).SetLinearVelocity(Vec3(-0.5f, -1.0f, 0.2f));
    world->GetBodyManager().DeactivateBody(&BodyOf(*world, shared));
    MotionOf(*world, shared).SetLinearVelocity(Vec3(0.3f, -2.0f, 0.0f));
    for (const BodyID& id : others)
      world->GetContactConstraints().push_back(MakeContact(
          *world, shared, id,
          MakeManifold(Vec3(1, 0, 0), {BodyOf(*world, id).GetPosition() - Vec3(0.5f, 0.2f, 0.1f),
                                       BodyOf(*world, id).GetPosition() - Vec3(0.5f, -0.2f, -0.1f)},
                       -0.02f)));
    world->GetContactConstraints().push_back(
        MakeContact(*world, ground, shared, MakeManifold(Vec3(0, 1, 0), {Vec3(0, 0, 0), Vec3(0.3f, 0, 0.2f)}, -0.01f)));
    world->BuildConstraintColors();
    if (batched) {
      world->PrepareContactBatches();
      EXPECT_TRUE(world->GetContactBatches().mBatches.empty());
      BatchedPasses(*world, kDt / 4.0f, 1);
      world->FinishContactBatches();
    } else {
      PassesOneByOne(*world, kDt / 4.0f, 1);
    }
    return std::make_pair(SavedWorld(*world), ContactState(world->GetContactConstraints()[0]));
  };
  EXPECT_EQ(run(true), run(false));
}

}  // namespace
}  // namespace physics_test
