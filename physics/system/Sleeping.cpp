// The step's island and sleeping stages: the active bodies grouped through
// the step's contacts and joints, and resting islands put to sleep whole.
#include <algorithm>

#include "physics/body/MotionProperties.h"
#include "physics/core/CoreProfiler.h"
#include "physics/system/PhysicsSystem.h"

namespace Qorvik {

namespace {

// A body's index in the islands: its place in the active list, kinematic
// bodies included; static and missing bodies join nothing.
uint32_t IslandIndex(const Body* body) {
  if (body == nullptr) return IslandBuilder::cNoBody;
  const MotionProperties* mp = body->GetMotionProperties();
  return mp != nullptr ? mp->GetActiveIndex() : IslandBuilder::cNoBody;
}

// Follows the body's three test points against their spheres; false when a
// point left its sphere by more than the reset distance (the body starts
// resting again from here) or the timer has not reached the time before
// sleep yet.
bool RestedLongEnough(const Body& body, MotionProperties& mp, float h, float resetDistance, float timeBeforeSleep) {
  Vec3 points[3];
  bool reset = false;
  for (int k = 0; k < 3; ++k) {
    points[k] = body.GetPosition() + body.GetRotation() * mp.GetSleepTestPoint(k);
    MotionProperties::SleepTestSphere& sphere = mp.GetSleepTestSphere(k);
    // A freshly woken body has no spheres yet: they start where it is.
    if (mp.GetSleepTimer() == 0.0f && sphere.mRadius == 0.0f) {
      sphere.mCenter = points[k];
      continue;
    }
    const float d = (points[k] - sphere.mCenter).Length();
    if (d > sphere.mRadius) {
      sphere.mRadius = d;
      if (d > resetDistance) reset = true;
    }
  }
  if (reset) {
    mp.SetSleepTimer(0.0f);
    for (int k = 0; k < 3; ++k) {
      mp.GetSleepTestSphere(k).mCenter = points[k];
      mp.GetSleepTestSphere(k).mRadius = 0.0f;
    }
    return false;
  }
  mp.SetSleepTimer(mp.GetSleepTimer() + h);
  return mp.GetSleepTimer() >= timeBeforeSleep;
}

}  // namespace

void PhysicsSystem::SizeContactLinks() {
  mContactIslandIndices.resize(2 * mContactConstraints.size());
  mContactLinkFlags.resize(mContactConstraints.size());
}

void PhysicsSystem::NoteContactLinks(uint32_t begin, uint32_t end) {
  for (uint32_t i = begin; i < end; ++i) {
    const ContactConstraint& c = mContactConstraints[i];
    mContactIslandIndices[2 * size_t(i)] = IslandIndex(c.mBody1);
    mContactIslandIndices[2 * size_t(i) + 1] = IslandIndex(c.mBody2);
    // A dynamic body has motion properties: its colour index is its island index.
    mContactLinkFlags[i] = uint8_t((c.mBody1 != nullptr && c.mBody1->IsDynamic() ? cLinkColor1 : 0) |
                                   (c.mBody2 != nullptr && c.mBody2->IsDynamic() ? cLinkColor2 : 0) |
                                   (c.mSensor ? cLinkSensor : 0));
  }
}

void PhysicsSystem::BuildIslands(bool noted) {
  ProfileScope scope("BuildIslands");
  const std::vector<BodyID>& active = mBodyManager.GetActiveBodies();
  mIslandBuilder.Prepare(uint32_t(active.size()));
  mIslandBodyIDs.assign(active.begin(), active.end());
  const uint32_t numContacts = uint32_t(mContactConstraints.size());
  if (!noted) {
    SizeContactLinks();
    NoteContactLinks(0, numContacts);
  }
  for (uint32_t i = 0; i < numContacts; ++i)
    if ((mContactLinkFlags[i] & cLinkSensor) == 0)
      mIslandBuilder.LinkContact(i, mContactIslandIndices[2 * size_t(i)], mContactIslandIndices[2 * size_t(i) + 1]);
  for (size_t i = 0; i < mConstraints.size(); ++i) {
    const Constraint& c = *mConstraints[i];
    if (!c.GetEnabled() || c.IsBroken()) continue;
    Body* b1 = nullptr;
    Body* b2 = nullptr;
    c.GetBodies(b1, b2);
    mIslandBuilder.LinkConstraint(uint32_t(i), IslandIndex(b1), IslandIndex(b2));
  }
  mIslandBuilder.Finalize();
}

bool PhysicsSystem::RestsForSleep(Body* body, float h) const {
  if (body == nullptr || !body->GetAllowSleeping() || body->IsKinematic()) return false;
  MotionProperties* mp = body->GetMotionProperties();
  if (mp == nullptr) return false;
  const float resetDistance = mSettings.mSleepSpeedThreshold * sLengthScale * mSettings.mTimeBeforeSleep;
  return RestedLongEnough(*body, *mp, h, resetDistance, mSettings.mTimeBeforeSleep);
}

void PhysicsSystem::UpdateSleeping(float h) {
  if (!mSettings.mAllowSleeping) return;
  ProfileScope scope("UpdateSleeping");
  const std::vector<BodyID>& active = mBodyManager.GetActiveBodies();
  mCanSleep.assign(active.size(), 0);
  for (size_t i = 0; i < active.size(); ++i)
    mCanSleep[i] = RestsForSleep(mBodyManager.TryGetBody(active[i]), h) ? 1 : 0;
  SleepRestingIslands();
}

void PhysicsSystem::SleepRestingIslands() {
  // The islands name bodies by their place in the active list when they
  // were built. Once the sanitiser has taken a body out, every later index
  // names another body (or none), so no island is put to sleep this step;
  // the timers went by the current list and carry on next step.
  const std::vector<BodyID>& active = mBodyManager.GetActiveBodies();
  if (active != mIslandBodyIDs) return;

  mSleepList.clear();
  const uint32_t numIslands = mIslandBuilder.GetNumIslands();
  for (uint32_t k = 0; k < numIslands; ++k) {
    const uint32_t* begin = nullptr;
    const uint32_t* end = nullptr;
    mIslandBuilder.GetBodiesInIsland(k, begin, end);
    if (std::all_of(begin, end, [this](uint32_t i) { return mCanSleep[i] != 0; }))
      for (const uint32_t* i = begin; i != end; ++i) mSleepList.push_back(active[*i]);
  }
  if (mSleepList.empty()) return;
  // Each deactivation moves the later entries of the active list down, so
  // the order fixes where the bodies that stay awake end up.
  std::sort(mSleepList.begin(), mSleepList.end());
  for (auto it = mSleepList.rbegin(); it != mSleepList.rend(); ++it)
    if (Body* body = mBodyManager.TryGetBody(*it)) mBodyManager.DeactivateBody(body);
}

}  // namespace Qorvik
