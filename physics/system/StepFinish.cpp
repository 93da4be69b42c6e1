// The end of a collision step, after the solver and CCD: restitution, the
// last clamp, the contacts' impulses and slide-or-stick state into the
// cache, the bodies' boxes, the profiler counters, the sanitiser, sleeping,
// the previous velocities, the removed contacts and the force clearing.
//
// The passes that take each body or each contact alone run in two phases,
// on the job system's threads when given: the clamp, then the contacts and
// the other bodies' work at once. A contact reads its bodies' velocities and
// rotations, which only the clamp writes; a body's box, its sanitiser test
// and its sleep test read and write that body alone. Everything that crosses
// bodies or reports (the sanitiser's reset and messages, the islands put to
// sleep, the listener) follows on this thread in the serial order, so the
// bits are those of the passes one after the other on any number of threads.
#include <algorithm>
#include <atomic>

#include "physics/body/MotionProperties.h"
#include "physics/core/CoreJobs.h"
#include "physics/core/CoreMemory.h"
#include "physics/core/CoreProfiler.h"
#include "physics/core/FloatState.h"
#include "physics/system/PhysicsSystem.h"

namespace Qorvik {

namespace {

// Fewer items than this in both phases stay on the calling thread.
constexpr uint32_t cMinParallelItems = 256;

}  // namespace

void PhysicsSystem::FinishStep(float h, uint32_t substeps, JobSystem* jobSystem) {
  const PhysicsSettings& s = mSettings;
  // The contact stage saw whether any contact restitutes: without one the
  // pass would only read every contact.
  if (s.mRestitutionPass && mAnyRestitution) ApplyRestitution();

  const std::vector<BodyID>& active = mBodyManager.GetActiveBodies();
  const uint32_t numBodies = uint32_t(active.size());
  const uint32_t numContacts = uint32_t(mContactConstraints.size());
  const bool clamp = s.mClampVelocities != 0;
  const bool friction = s.mTrackFrictionState != 0;
  const bool sleeping = s.mAllowSleeping != 0;
  mCanSleep.assign(numBodies, 0);
  mNonFinite.assign(numBodies, 0);
  std::atomic<uint64_t> points{0};
  std::atomic<uint8_t> anyNonFinite{0};

  // Its point count.
  auto contact = [&](uint32_t i) {
    ContactConstraint& c = mContactConstraints[i];
    StoreImpulsesOf(c);
    if (friction) UpdateFrictionStateOf(c);
    return c.mNumPoints;
  };
  auto contacts = [&](uint32_t begin, uint32_t end) {
    uint64_t count = 0;
    for (uint32_t i = begin; i < end; ++i) count += contact(i);
    points.fetch_add(count, std::memory_order_relaxed);
  };
  // A body found non-finite takes no sleep test: the sanitiser takes it
  // out of the active list before the sleeping stage would reach it.
  auto bodies = [&](uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i) {
      Body* body = mBodyManager.TryGetBody(active[i]);
      if (body == nullptr) continue;
      body->CalculateWorldSpaceBounds();
      if (HasNonFiniteState(*body)) {
        mNonFinite[i] = 1;
        anyNonFinite.store(1, std::memory_order_relaxed);
        continue;
      }
      // Written only where it changes: the lanes' bodies lie side by side
      // in the list, and a write to every one would pass its line from
      // thread to thread.
      if (sleeping && RestsForSleep(body, h)) mCanSleep[i] = 1;
    }
  };
  auto clampBodies = [&](uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i)
      if (Body* body = mBodyManager.TryGetBody(active[i])) ClampVelocity(*body);
  };

  // Right after a solve on lanes, each lane's contacts and bodies go
  // first to the thread that solved them, whose cache holds them; the
  // islands solved whole are anyone's. Only when the shares name every
  // contact and body once: a body woken since the islands were built is
  // in none.
  const SolverSchedule& schedule = mSolverSchedule;
  const std::vector<uint32_t>& owners = schedule.mLaneOwners;
  const uint32_t numLanes = uint32_t(owners.size());
  bool byLanes = jobSystem != nullptr && jobSystem->GetMaxConcurrency() > 1 && numLanes != 0 &&
                 schedule.mLanesTick == mTick &&
                 numContacts + numBodies >= cMinParallelItems &&
                 schedule.mSplitBodies.size() + schedule.mRunBodies.size() == numBodies &&
                 schedule.mBodyLaneStarts.size() == 2 * size_t(numLanes) + 1;
  if (byLanes) {
    size_t listed = schedule.mRunContacts.size();
    for (uint32_t l = 0; l < numLanes; ++l) listed += schedule.mLaneContacts[l].size();
    byLanes = listed == numContacts;
  }
  if (byLanes) {
    ProfileScope scope("FinishPasses");
    constexpr uint32_t cChunk = 32;
    mFinishContactShare.Reset(numLanes, cChunk);
    for (uint32_t l = 0; l < numLanes; ++l)
      mFinishContactShare.SetShare(l, schedule.mLaneContacts[l].data(), uint32_t(schedule.mLaneContacts[l].size()));
    mFinishContactShare.SetShare(numLanes, schedule.mRunContacts.data(), uint32_t(schedule.mRunContacts.size()));
    mFinishContactShare.Open();
    for (LaneShare* share : {&mClampShare, &mFinishBodyShare}) {
      share->Reset(numLanes, cChunk);
      for (uint32_t l = 0; l < numLanes; ++l) {
        const uint32_t begin = schedule.mBodyLaneStarts[2 * l], end = schedule.mBodyLaneStarts[2 * l + 2];
        share->SetShare(l, schedule.mSplitBodies.data() + begin, end - begin);
      }
      share->SetShare(numLanes, schedule.mRunBodies.data(), uint32_t(schedule.mRunBodies.size()));
      share->Open();
    }
    const uint32_t callerState = FloatState::sGet();
    jobSystem->ParallelRegion(jobSystem->GetMaxConcurrency(), [&](uint32_t) {
      FloatState::Scope floatState(callerState);
      const uint32_t slot = JobSystem::GetThreadSlot();
      if (clamp) {
        mClampShare.Take(slot, owners.data(), [&](uint32_t i) { clampBodies(i, i + 1); });
        mClampShare.Await();
      }
      uint64_t count = 0;
      mFinishContactShare.Take(slot, owners.data(), [&](uint32_t i) { count += contact(i); });
      points.fetch_add(count, std::memory_order_relaxed);
      mFinishBodyShare.Take(slot, owners.data(), [&](uint32_t i) { bodies(i, i + 1); });
    });
  } else {
    ProfileScope scope("FinishPasses");
    const uint32_t sizes[2] = {clamp ? numBodies : 0u, numContacts + numBodies};
    const uint32_t callerState = FloatState::sGet();
    ParallelPhases(jobSystem, sizes, 2, cMinParallelItems, [&](uint32_t phase, uint32_t begin, uint32_t end) {
      FloatState::Scope floatState(callerState);
      if (phase == 0) {
        clampBodies(begin, end);
        return;
      }
      if (begin < numContacts) contacts(begin, std::min(end, numContacts));
      if (end > numContacts) bodies(std::max(begin, numContacts) - numContacts, end - numContacts);
    });
  }

  Profiler::SetCounter(Profiler::ActiveBodies, numBodies);
  Profiler::SetCounter(Profiler::Manifolds, mManifolds.size());
  Profiler::SetCounter(Profiler::ContactPoints, points.load(std::memory_order_relaxed));
  Profiler::AddCounter(Profiler::SolverIterations,
                       uint64_t(substeps) * (uint64_t(s.mNumVelocitySteps) + s.mNumRelaxSteps) + s.mNumPositionSteps);
  Profiler::AddCounter(Profiler::CCDHits, mCCDNumHits);
  Profiler::SetCounter(Profiler::Allocations, GetAllocationCount());
  const uint32_t islands = mIslandBuilder.GetNumIslands();
  Profiler::SetCounter(Profiler::Islands, islands);
  const std::vector<uint32_t>& offsets = mIslandBuilder.GetBodyOffsets();
  uint32_t largest = 0;
  for (uint32_t k = 0; k < islands; ++k) {
    const uint32_t size = offsets[k + 1] - offsets[k];
    Profiler::AddIslandSize(size);
    largest = std::max(largest, size);
  }
  Profiler::SetCounter(Profiler::LargestIsland, largest);

  if (anyNonFinite.load(std::memory_order_relaxed) != 0) {
    std::vector<BodyID> faulty;
    for (uint32_t i = 0; i < numBodies; ++i)
      if (mNonFinite[i] != 0) faulty.push_back(active[i]);
    SanitizeBodies(faulty);
  }
  if (sleeping) {
    ProfileScope scope("UpdateSleeping");
    SleepRestingIslands();
  }

  // The bodies awake now keep their velocities for the next step and, after
  // the whole step, never per substep, drop their forces: a force given
  // before Update acts through every substep of its first collision step.
  // A listener called in between may add forces to clear, so with one the
  // clearing waits for it; without, both go in one pass. Each body is
  // written alone, so the pass is spread over the job system's threads:
  // by lanes again while the active list is the one the lanes were made
  // of (nothing fell asleep or was taken out), so that each body's motion
  // stays in the cache of the thread that integrates it first next step.
  const bool listener = mContactListener != nullptr;
  auto endBody = [](Body& body, bool store, bool clear) {
    if (MotionProperties* mp = body.GetMotionProperties()) {
      if (store) mp->StorePreviousVelocities();
      if (clear) mp->ResetForceAndTorque();
    }
  };
  auto endBodies = [&](bool store, bool clear) {
    ForEachActiveBody(jobSystem, cMinParallelItems, [&endBody, store, clear](Body& body) { endBody(body, store, clear); });
  };
  if (byLanes && active.size() == numBodies && anyNonFinite.load(std::memory_order_relaxed) == 0) {
    mFinishBodyShare.Open();
    jobSystem->ParallelRegion(jobSystem->GetMaxConcurrency(), [&](uint32_t) {
      mFinishBodyShare.Take(JobSystem::GetThreadSlot(), owners.data(), [&](uint32_t i) {
        if (Body* body = mBodyManager.TryGetBody(active[i])) endBody(*body, true, !listener);
      });
    });
  } else {
    endBodies(true, !listener);
  }
  if (listener) {
    DispatchDeferredEvents();
    endBodies(false, true);
  }
}

}  // namespace Qorvik
