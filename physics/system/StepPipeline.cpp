// The step pipeline: Update splits its time into equal collision steps and
// runs each through one fixed sequence of stages (step listeners, broad
// phase, narrow phase and contact stage, CCD candidates, joint wake-up,
// islands, colours, joint set-up, the substeps, the position solve, CCD,
// restitution, impulses and friction state, bounds, profiler counters, the
// sanitiser, sleeping, previous velocities, removed contacts, force
// clearing). Only the stages
// that belong to no pass of their own live here.
//
// Everything runs on the caller's thread except inside the passes that take
// the job system, whose results do not depend on it, and the islands and
// colours, built side by side from the same reads, so a step gives the same
// bits on any number of threads.
#include <algorithm>
#include <cmath>

#include "physics/body/MotionProperties.h"
#include "physics/core/CoreJobs.h"
#include "physics/core/CoreMemory.h"
#include "physics/core/CoreProfiler.h"
#include "physics/core/CoreStreams.h"
#include "physics/system/PhysicsSystem.h"

namespace Qorvik {

namespace {

bool ActiveDynamic(const Body* body) { return body != nullptr && body->IsDynamic() && body->IsActive(); }

}  // namespace

uint32_t PhysicsSystem::Update(float deltaTime, uint32_t collisionSteps, TempAllocator* tempAllocator,
                               JobSystem* jobSystem) {
  ProfileScope scope("Update");
  mStatusFlags = 0;
  // An infinite time step passes "greater than 0" and would leave every
  // moving body non-finite, for the sanitiser to put to sleep at the origin.
  if (!(deltaTime > 0.0f) || !std::isfinite(deltaTime) || collisionSteps == 0) return 0;
  const float h = deltaTime / float(collisionSteps);
  for (uint32_t step = 0; step < collisionSteps; ++step) StepOnce(h, jobSystem);
  if (tempAllocator != nullptr && tempAllocator->HadOverflow()) mStatusFlags |= cStatusTempAllocatorOverflow;
  return mStatusFlags;
}

void PhysicsSystem::StepOnce(float h, JobSystem* jobSystem) {
  if (DetLog::sFile != nullptr) DetLog::LogU64("tick", 0, mTick);
  DetLog::sTick = mTick;

  // By index: a listener that adds another must not invalidate the walk.
  {
    ProfileScope scope("StepListeners");
    for (size_t i = 0; i < mStepListeners.size(); ++i) mStepListeners[i]->OnStep(h, *this);
  }

  {
    ProfileScope scope("UpdateBroadPhase");
    mBroadPhase.UpdateStaticTree();
    mBroadPhase.UpdateDynamicTree(h, jobSystem);
    mBroadPhaseUpToDate = true;
  }

  const PhysicsSettings& s = mSettings;
  const uint32_t substeps = s.mNumSubSteps == 0 ? 1 : s.mNumSubSteps;
  const float hSub = h / float(substeps);

  FindCollisions(h, jobSystem);
  {
    ProfileScope scope("ProcessContacts");
    ProcessContacts(hSub, jobSystem);
  }

  // The islands and the colours read the same notes of the contacts, the
  // joints and the active indices and write nothing the other reads: on several threads they are
  // built side by side, once there are enough links that the hand-over
  // costs less than the work. With a third thread to spare, the solver's
  // pieces of space are cut beside them (they read only the active bodies'
  // positions), for the islands too large for one thread; with a fourth,
  // the bodies to sweep are gathered beside them too.
  const uint32_t concurrency = jobSystem != nullptr ? jobSystem->GetMaxConcurrency() : 1;
  const bool threads = concurrency > 1 && DetLog::sFile == nullptr;
  constexpr size_t cMinSideBySideLinks = 256;
  const bool sideBySide = concurrency > 1 && mContactConstraints.size() + mConstraints.size() >= cMinSideBySideLinks;

  // Gathered as the active list stands before the wake-up below: a body
  // woken by its joint has no contacts this step, and is swept from the
  // next one on. A wake-up only appends to the list and moves no body, so
  // the gathering may wait for the region, unless an activation listener
  // could change a body as it wakes.
  const size_t numActive = mBodyManager.GetActiveBodies().size();
  const bool gatherBeside =
      sideBySide && threads && concurrency > 3 && mBodyManager.GetBodyActivationListener() == nullptr;
  if (!gatherBeside) GatherCCDCandidates(numActive);
  WakeJointedBodies();

  if (sideBySide) {
    // Every thread notes the contacts' links in slices, the pieces and the
    // sweeps after their own work; the islands and the colours wait for the
    // last slice.
    SizeContactLinks();
    SliceClaims links(uint32_t(mContactConstraints.size()), 128);
    jobSystem->ParallelRegion(concurrency, [&](uint32_t part) {
      if (part == 2 && threads)
        PartitionActiveBodies(concurrency);
      else if (part == 3 && gatherBeside)
        GatherCCDCandidates(numActive);
      links.Take([this](uint32_t begin, uint32_t end) { NoteContactLinks(begin, end); });
      if (part > 1) return;
      links.Await();
      if (part == 0)
        BuildIslands(true);
      else
        BuildConstraintColors(true);
    });
  } else {
    BuildIslands();
    BuildConstraintColors(true);
  }
  // On several threads the islands go their own ways, joint set-ups
  // included (same bits); the passes one by one serve a single thread and
  // the determinism log, which records every body after each integration.
  if (threads) {
    SolveIslands(hSub, substeps, jobSystem);
  } else {
    SetupJoints(hSub);
    SolveSubstepsInPasses(hSub, substeps, jobSystem);
  }
  {
    ProfileScope scope("DoLinearCastCCD");
    DoLinearCastCCD(h);
  }

  {
    ProfileScope scope("FinishStep");
    FinishStep(h, substeps, jobSystem);
  }
  ++mTick;
}

void PhysicsSystem::SolveSubstepsInPasses(float hSub, uint32_t substeps, JobSystem* jobSystem) {
  const PhysicsSettings& s = mSettings;
  {
    ProfileScope scope("PrepareContactBatches");
    PrepareContactBatches();
  }
  // Each clamp but the last goes with the body pass after it.
  const bool clamp = s.mClampVelocities != 0;
  for (uint32_t sub = 0; sub < substeps; ++sub) {
    {
      ProfileScope scope("IntegrateVelocities");
      IntegrateVelocities(hSub, jobSystem, clamp && sub != 0);
    }
    {
      // Always run: it also restarts the contacts' rolling and spin
      // impulses, and empties the accumulators when warm starting is off.
      ProfileScope scope("WarmStartContacts");
      WarmStartContacts(jobSystem);
    }
    for (uint32_t i = 0; i < s.mNumVelocitySteps; ++i) SolveVelocitySubstep(hSub, true, jobSystem);
    {
      ProfileScope scope("IntegratePositions");
      IntegratePositions(hSub, jobSystem, clamp);
    }
    for (uint32_t i = 0; i < s.mNumRelaxSteps; ++i) SolveVelocitySubstep(hSub, false, jobSystem);
  }
  if (clamp && substeps != 0) ClampVelocities();
  SolvePositions(jobSystem);
  {
    ProfileScope scope("FinishContactBatches");
    FinishContactBatches();
  }
}

void PhysicsSystem::GatherCCDCandidates(size_t numActive) {
  mCCDBodies.clear();
  mCCDStartPositions.clear();
  mCCDStartRotations.clear();
  const std::vector<BodyID>& active = mBodyManager.GetActiveBodies();
  for (size_t i = 0; i < numActive; ++i) {
    const BodyID id = active[i];
    const Body* body = mBodyManager.TryGetBody(id);
    if (body == nullptr || !body->IsDynamic()) continue;
    if (body->GetMotionProperties()->GetMotionQuality() != EMotionQuality::LinearCast) continue;
    mCCDBodies.push_back(id);
    mCCDStartPositions.push_back(body->GetPosition());
    mCCDStartRotations.push_back(body->GetRotation());
  }
}

void PhysicsSystem::WakeJointedBodies() {
  // The list is read as it stands, so a body woken here wakes its own
  // joint partners further down the list, but not those earlier in it.
  for (const Ref<Constraint>& c : mConstraints) {
    if (!c->GetEnabled() || c->IsBroken()) continue;
    Body* b1 = nullptr;
    Body* b2 = nullptr;
    c->GetBodies(b1, b2);
    if (b1 == nullptr || b2 == nullptr) continue;
    const MotionProperties* mp1 = b1->GetMotionProperties();
    const MotionProperties* mp2 = b2->GetMotionProperties();
    if (mp1 == nullptr || mp2 == nullptr) continue;
    if (mp1->IsActive() && !mp2->IsActive() && b2->IsDynamic())
      mBodyManager.ActivateBody(b2);
    else if (mp2->IsActive() && !mp1->IsActive() && b1->IsDynamic())
      mBodyManager.ActivateBody(b1);
  }
}

float PhysicsSystem::JointFrequency(float h) const {
  // The joints' springs cannot be stiffer than a quarter of the substep
  // rate resolves.
  return std::min(mSettings.mJointFrequency, 0.25f / std::max(1.0e-6f, h));
}

void PhysicsSystem::SetupJoint(Constraint& c, float h, float frequency) const {
  c.SetRefreshEveryIteration(mSettings.mJointRefresh != 0);
  c.SetFrequency(frequency);
  c.SetDamping(mSettings.mJointDampingRatio);
  c.SetupVelocityConstraint(h);
}

void PhysicsSystem::SetupJoints(float h) {
  ProfileScope scope("SetupConstraints");
  const float frequency = JointFrequency(h);
  for (const Ref<Constraint>& c : mConstraints) {
    if (!c->GetEnabled() || c->IsBroken()) continue;
    Body* b1 = nullptr;
    Body* b2 = nullptr;
    c->GetBodies(b1, b2);
    if (!ActiveDynamic(b1) && !ActiveDynamic(b2)) continue;
    SetupJoint(*c, h, frequency);
  }
}

}  // namespace Qorvik
