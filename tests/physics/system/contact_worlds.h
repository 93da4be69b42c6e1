// Worlds for the contact and solver pass suites: a world made and Init'd in
// one call, boxes and grounds placed in one call, hand-built manifolds, and
// a stand-in for the collision step that runs the world's passes in the
// step's order (no islands, sleeping or CCD), with the world's check after
// every pass when asked.
//
//   auto world = physics_test::MakeWorld();
//   BodyID ground = physics_test::AddGround(*world);
//   BodyID box = physics_test::AddBox(*world, Vec3(0, 0.5f, 0));
//   physics_test::StepPasses(*world, 1.0f / 60.0f);
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/MotionProperties.h"
#include "physics/core/CoreJobs.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/system/PhysicsSystem.h"
#include "tests/physics/system/world_builders.h"

namespace physics_test {

using namespace Qorvik;

inline std::unique_ptr<PhysicsSystem> MakeWorld(uint32_t maxBodies = 64) {
  auto world = std::make_unique<PhysicsSystem>();
  world->Init(maxBodies, nullptr, nullptr);
  return world;
}

// A dynamic (or other) box of half extent `half`, convex radius 0.05.
inline BodyID AddBox(PhysicsSystem& world, const Vec3& position, EMotionType type = EMotionType::Dynamic,
                     float half = 0.5f, const Quat& rotation = Quat::sIdentity(), float mass = 0.0f,
                     uint8_t dofs = EAllowedDOFs::All) {
  BodyCreationSettings s(new BoxShape(Vec3::sReplicate(half), 0.05f, 1000.0f), position, rotation, type, 0);
  s.mMassOverride = mass;
  s.mAllowedDOFs = dofs;
  s.mLinearDamping = 0.0f;
  s.mAngularDamping = 0.0f;
  return world.CreateAndAddBody(s, true);
}

// A static box 100 wide and 1 high whose top face is at y = top.
inline BodyID AddGround(PhysicsSystem& world, float top = 0.0f) {
  BodyCreationSettings s(new BoxShape(Vec3(50.0f, 0.5f, 50.0f), 0.05f, 1000.0f), Vec3(0, top - 0.5f, 0),
                         Quat::sIdentity(), EMotionType::Static, 0);
  return world.CreateAndAddBody(s, true);
}

inline Body& BodyOf(PhysicsSystem& world, const BodyID& id) { return *world.GetBodyManager().TryGetBody(id); }
inline MotionProperties& MotionOf(PhysicsSystem& world, const BodyID& id) {
  return *BodyOf(world, id).GetMotionProperties();
}

// A manifold with the given normal and points (world space, base offset
// zero); both points of a contact lie `separation` apart along the normal,
// the first one at p.
inline ContactManifold MakeManifold(const Vec3& normal, const std::vector<Vec3>& points, float separation) {
  ContactManifold m;
  m.mNormal = normal;
  m.mCount = uint32_t(points.size());
  m.mSubShapeID1 = SubShapeID(0);
  m.mSubShapeID2 = SubShapeID(0);
  for (uint32_t i = 0; i < m.mCount; ++i) {
    m.mContacts[i].mPointOn1 = points[i];
    m.mContacts[i].mPointOn2 = points[i] + normal * separation;
    m.mContacts[i].mSeparation = separation;
    m.mContacts[i].mFeatureID = i + 1;
  }
  m.mDeepestPenetration = -separation;
  return m;
}

// A contact constraint between two bodies of the world, set up from m.
inline ContactConstraint MakeContact(PhysicsSystem& world, const BodyID& id1, const BodyID& id2,
                                     const ContactManifold& m, float h = 1.0f / 240.0f) {
  ContactConstraint c;
  c.mBody1 = &BodyOf(world, id1);
  c.mBody2 = &BodyOf(world, id2);
  world.PrepareContactConstraint(c, m, h);
  return c;
}

// A job system of a given concurrency that runs nothing on other threads:
// every job it is asked for is recorded by name and held until the caller
// waits, then run there in creation order. So a pass must finish without
// any helper ever starting, as on a pool whose workers are all busy.
class HeldJobSystem : public JobSystemSingleThreaded {
 public:
  explicit HeldJobSystem(uint32_t concurrency) : mConcurrency(concurrency) {}

  uint32_t GetMaxConcurrency() const override { return mConcurrency; }
  Job* CreateJob(const char* name, std::function<void()> function, uint32_t dependencies = 0) override {
    mNames.emplace_back(name);
    Job* job = new Job(name, std::move(function), dependencies + 1);  // the extra one holds it
    mHeld.push_back(job);
    return job;
  }
  void WaitFor(const std::vector<Job*>& jobs) override {
    std::vector<Job*> held;
    held.swap(mHeld);
    for (Job* job : held) RemoveDependency(job, 1);
    JobSystemSingleThreaded::WaitFor(jobs);
  }

  uint32_t Count(const std::string& name) const {
    return uint32_t(std::count(mNames.begin(), mNames.end(), name));
  }
  void ClearNames() { mNames.clear(); }

 private:
  uint32_t mConcurrency;
  std::vector<Job*> mHeld;
  std::vector<std::string> mNames;
};

// One collision step of length dt through the world's passes. With
// `check`, validate runs after every pass that changes the world.
inline void StepPasses(PhysicsSystem& world, float dt, JobSystem* jobs = nullptr, bool check = false) {
  auto valid = [&](const char* pass) {
    if (check) {
      EXPECT_TRUE(Valid(world)) << "after " << pass;
    }
  };
  const PhysicsSettings& s = world.GetSettings();
  const uint32_t substeps = s.mNumSubSteps == 0 ? 1 : s.mNumSubSteps;
  const float h = dt / float(substeps);
  world.OptimizeBroadPhase();
  world.FindCollisions(dt, jobs);
  valid("FindCollisions");
  world.ProcessContacts(h);
  valid("ProcessContacts");
  world.BuildConstraintColors();
  valid("BuildConstraintColors");
  auto activeDynamic = [](const Body* b) { return b != nullptr && b->IsDynamic() && b->IsActive(); };
  for (const Ref<Constraint>& c : world.GetConstraints()) {
    Body *b1 = nullptr, *b2 = nullptr;
    c->GetBodies(b1, b2);
    if (!c->GetEnabled() || c->IsBroken() || !(activeDynamic(b1) || activeDynamic(b2))) continue;
    c->SetRefreshEveryIteration(s.mJointRefresh != 0);
    c->SetFrequency(std::min(s.mJointFrequency, 0.25f / std::max(1.0e-6f, h)));
    c->SetDamping(s.mJointDampingRatio);
    c->SetupVelocityConstraint(h);
  }
  for (uint32_t step = 0; step < substeps; ++step) {
    world.IntegrateVelocities(h, jobs);
    world.WarmStartContacts(jobs);
    for (uint32_t i = 0; i < s.mNumVelocitySteps; ++i) world.SolveVelocitySubstep(h, true, jobs);
    world.IntegratePositions(h, jobs);
    for (uint32_t i = 0; i < s.mNumRelaxSteps; ++i) world.SolveVelocitySubstep(h, false, jobs);
    valid("substep");
  }
  world.SolvePositions(jobs);
  valid("SolvePositions");
  world.ApplyRestitution();
  world.StoreImpulses();
  world.UpdateFrictionState();
  for (const BodyID& id : world.GetBodyManager().GetActiveBodies())
    if (Body* body = world.GetBodyManager().TryGetBody(id)) body->CalculateWorldSpaceBounds();
  world.SanitizeActiveBodies();
  world.UpdatePrevVelocities();
  world.DispatchDeferredEvents();
  for (const BodyID& id : world.GetBodyManager().GetActiveBodies())
    if (Body* body = world.GetBodyManager().TryGetBody(id))
      if (MotionProperties* mp = body->GetMotionProperties()) mp->ResetForceAndTorque();
  valid("the step's end");
}

}  // namespace physics_test
