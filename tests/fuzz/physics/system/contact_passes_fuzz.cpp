// Bytes drive the step's contact passes over a small world: boxes and balls
// of every motion type at raw or tame positions and velocities, the contact
// solver's switches, colour counts, substeps and iterations from the bytes,
// a listener whose verdicts and settings come from them too, bodies
// destroyed, put to sleep or made kinematic between steps, and a job system
// or none; islands are built and resting ones put to sleep at their places.
// After every pass the world's own check must hold (contacts, colours and
// islands included); non-finite bodies are the sanitiser's to reset (the
// sleeping pass after it then sees a shorter active list than the islands),
// freed ones the address sanitizer's to catch.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/MotionProperties.h"
#include "physics/core/CoreJobs.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/fuzz/physics/fuzz_reader.h"

using namespace Qorvik;
using physics_fuzz::Reader;

namespace {

constexpr uint32_t kMaxBodies = 12;
constexpr int kMaxSteps = 12;

void Check(const PhysicsSystem& world, const char* pass) {
  std::string why;
  if (world.validate(&why)) return;
  std::fprintf(stderr, "contact passes fuzz: after %s: %s\n", pass, why.c_str());
  std::abort();
}

class BytesListener : public ContactListener {
 public:
  explicit BytesListener(Reader& in) : mIn(in) {}
  uint8_t OnContactValidate(const Body&, const Body&, const Vec3&, const ContactManifold&) override {
    return mIn.Byte() % 5;  // 2 and 3 reject
  }
  void OnContactAdded(const Body&, const Body&, const ContactManifold&, ContactSettings& s) override { Change(s); }
  void OnContactPersisted(const Body&, const Body&, const ContactManifold&, ContactSettings& s) override { Change(s); }

 private:
  void Change(ContactSettings& s) {
    const uint8_t what = mIn.Byte();
    if (what & 1) s.mCombinedFriction = mIn.Float();
    if (what & 2) s.mMaterialCoefficients.mDynamicFriction = mIn.Float();
    if (what & 4) s.mInvMassScale2 = float(mIn.Byte()) / 128.0f;
    if (what & 8) s.mIsSensor = 1;
    if (what & 16) s.mRelativeLinearSurfaceVelocity = Vec3(mIn.Float(), 0, 0);
  }
  Reader& mIn;
};

// A float from the bytes: mostly tame (within about ±scale), sometimes raw.
float Value(Reader& in, float scale) {
  const uint8_t kind = in.Byte();
  if (kind < 240) return (float(int(kind) - 120) / 120.0f) * scale;
  return in.Float();
}

void Step(PhysicsSystem& world, float dt, JobSystem* jobs) {
  const PhysicsSettings& s = world.GetSettings();
  const uint32_t substeps = s.mNumSubSteps == 0 ? 1 : s.mNumSubSteps;
  const float h = dt / float(substeps);
  world.OptimizeBroadPhase();
  world.FindCollisions(dt, jobs);
  Check(world, "FindCollisions");
  world.ProcessContacts(h);
  Check(world, "ProcessContacts");
  world.BuildIslands();
  Check(world, "BuildIslands");
  world.BuildConstraintColors();
  Check(world, "BuildConstraintColors");
  for (uint32_t sub = 0; sub < substeps; ++sub) {
    world.IntegrateVelocities(h, jobs);
    world.WarmStartContacts(jobs);
    for (uint32_t i = 0; i < s.mNumVelocitySteps; ++i) world.SolveVelocitySubstep(h, true, jobs);
    world.IntegratePositions(h, jobs);
    for (uint32_t i = 0; i < s.mNumRelaxSteps; ++i) world.SolveVelocitySubstep(h, false, jobs);
    Check(world, "substep");
  }
  world.SolvePositions(jobs);
  world.ApplyRestitution();
  world.StoreImpulses();
  world.UpdateFrictionState();
  for (const BodyID& id : world.GetBodyManager().GetActiveBodies())
    if (Body* body = world.GetBodyManager().TryGetBody(id)) body->CalculateWorldSpaceBounds();
  world.SanitizeActiveBodies();
  world.UpdateSleeping(dt);
  Check(world, "UpdateSleeping");
  world.UpdatePrevVelocities();
  world.DispatchDeferredEvents();
  Check(world, "the step's end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  PhysicsSystem world;
  world.Init(kMaxBodies + 1, nullptr, nullptr);
  PhysicsSettings& s = world.GetSettings();
  const uint8_t switches = in.Byte();
  s.mRollingResistance = switches & 1;
  s.mBlockSolveSingleManifold = (switches >> 1) & 1;
  s.mFrictionAfterAllPoints = (switches >> 2) & 1;
  s.mOneFrictionVelocityPerManifold = (switches >> 3) & 1;
  s.mSlidingFrictionOpposesSliding = (switches >> 4) & 1;
  s.mStaticFrictionAnchors = (switches >> 5) & 1;
  s.mSpinFriction = (switches >> 6) & 1;
  s.mWarmStartContacts = (switches >> 7) & 1;
  s.mNumColors = in.Byte() % 40;
  s.mNumSubSteps = in.Byte() % 5;
  s.mNumVelocitySteps = in.Byte() % 3;
  s.mNumRelaxSteps = in.Byte() % 3;
  s.mNumPositionSteps = in.Byte() % 4;
  s.mContactPointMode = in.Byte() % 3;
  s.mSpeculativeContacts = in.Byte() & 1;
  s.mContactLimit = in.Byte() % 8;

  BytesListener listener(in);
  if (in.Byte() & 1) world.SetContactListener(&listener);
  JobSystemSingleThreaded single;
  JobSystem* jobs = (in.Byte() & 1) ? &single : nullptr;

  world.CreateAndAddBody(BodyCreationSettings(new BoxShape(Vec3(20.0f, 0.5f, 20.0f), 0.05f, 1000.0f),
                                              Vec3(0, -0.5f, 0), Quat::sIdentity(), EMotionType::Static, 0),
                         true);
  Ref<PhysicsMaterial> material =
      new PhysicsMaterial("fuzz", 7, MaterialCoefficients{0.5f, 0.3f, 0.05f, 0.02f, 0.2f, 0.1f, 0.3f}, Color::sWhite());
  const uint32_t bodies = 1 + in.Byte() % kMaxBodies;
  std::vector<BodyID> ids;
  for (uint32_t i = 0; i < bodies; ++i) {
    const uint8_t kind = in.Byte();
    Ref<ConvexShape> shape;
    if (kind & 1)
      shape = new SphereShape(0.2f + float(kind >> 4) * 0.05f);
    else
      shape = new BoxShape(Vec3(0.3f, 0.2f + float(kind >> 5) * 0.1f, 0.4f), 0.05f, 1000.0f);
    if (kind & 2) shape->SetMaterial(material.GetPtr());
    const EMotionType type = EMotionType((kind >> 2) % 3);
    BodyCreationSettings b(shape.GetPtr(), Vec3(Value(in, 3.0f), Value(in, 1.5f) + 1.0f, Value(in, 3.0f)),
                           Quat(Value(in, 1.0f), Value(in, 1.0f), Value(in, 1.0f), 1.0f).Normalized(), type, 0);
    b.mLinearVelocity = Vec3(Value(in, 5.0f), Value(in, 5.0f), Value(in, 5.0f));
    b.mAngularVelocity = Vec3(Value(in, 5.0f), 0, 0);
    b.mAllowedDOFs = (kind & 0x80) ? uint8_t(in.Byte() & 0x3F) : EAllowedDOFs::All;
    b.mRestitution = float(in.Byte()) / 255.0f;
    b.mFriction = float(in.Byte()) / 128.0f;
    b.mIsSensor = (in.Byte() & 7) == 0;
    b.mApplyGyroscopicForce = 1;
    ids.push_back(world.CreateAndAddBody(b, true));
  }
  Check(world, "building");

  for (int step = 0; step < kMaxSteps && in.Left() > 0; ++step) {
    Step(world, 1.0f / 60.0f, jobs);
    const uint8_t op = in.Byte();
    const BodyID id = ids[in.Byte() % ids.size()];
    switch (op % 6) {
      case 0:
        world.DestroyBody(id);
        break;
      case 1:
        world.DeactivateBody(id);
        break;
      case 2:
        if (Body* body = world.GetBodyManager().TryGetBody(id))
          if (body->GetMotionProperties() != nullptr) body->SetMotionType(EMotionType::Kinematic);
        break;
      case 3:
        world.ActivateBody(id);
        break;
      default:
        break;
    }
    Check(world, "the change between steps");
  }
  return 0;
}
