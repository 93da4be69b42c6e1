// Graph colouring of the step's contacts and joints, the run of a function
// over the colours (serially, or spread over the job system's threads in
// blocks with a barrier after each colour) and the passes' operations on
// one item. No two items of a colour share an active dynamic body, so their
// order within the colour cannot change a bit of the result, whatever the
// number of threads; the passes themselves run the colours in batches
// (ContactBatches.cpp).
#include <algorithm>

#include "physics/body/MotionProperties.h"
#include "physics/core/CoreJobs.h"
#include "physics/core/CoreProfiler.h"
#include "physics/core/FloatState.h"
#include "physics/system/PhysicsSystem.h"
#include "physics/system/SolverItems.h"

namespace Qorvik {

namespace {

constexpr uint32_t cNoIndex = 0xFFFFFFFFu;
// Fewer items than this in a pass run on the calling thread: spreading
// them would cost more in waking threads than it saves.
constexpr uint32_t cMinParallelItems = 256;
// A colour is a bit of a 32-bit mask.
constexpr uint32_t cMaxColors = 32;

// The active index of a body that colouring must keep apart: dynamic with
// motion properties, in the active list. cNoIndex for anything else.
uint32_t ColorIndex(const Body* body) {
  if (body == nullptr || !body->IsDynamic()) return cNoIndex;
  return body->GetMotionProperties()->GetActiveIndex();
}

}  // namespace

void PhysicsSystem::ClearColors() {
  for (uint32_t c = 0; c < mNumColorsUsed && c < mColors.size(); ++c) mColors[c].clear();
  mColorSizes.clear();
  mColorOverflow.clear();
  mNumColorsUsed = 0;
}

void PhysicsSystem::AssignColor(uint32_t item, uint32_t index1, uint32_t index2, uint32_t numColors) {
  const uint32_t numActive = uint32_t(mColorMasks.size());
  const bool take1 = index1 != cNoIndex && index1 < numActive;
  const bool take2 = index2 != cNoIndex && index2 < numActive;
  const uint32_t used = (take1 ? mColorMasks[index1] : 0u) | (take2 ? mColorMasks[index2] : 0u);
  uint32_t color = 0;
  while (color < numColors && (used & (1u << color)) != 0) ++color;
  if (color == numColors) {
    mColorOverflow.push_back(item);
    return;
  }
  mColors[color].push_back(item);
  if (take1) mColorMasks[index1] |= 1u << color;
  if (take2) mColorMasks[index2] |= 1u << color;
  mNumColorsUsed = std::max(mNumColorsUsed, color + 1);
}

void PhysicsSystem::BuildConstraintColors(bool noted) {
  Profiler::Begin("BuildConstraintColors");
  mColorMasks.assign(mBodyManager.GetActiveBodies().size(), 0u);
  // More than 32 colours would shift a mask past its bits.
  const uint32_t numColors = std::min(mSettings.mNumColors, cMaxColors);
  if (mColors.size() < numColors) mColors.resize(numColors);
  for (std::vector<uint32_t>& list : mColors) list.clear();
  mColorOverflow.clear();
  mNumColorsUsed = 0;

  // Contacts take their colours first, so a joint is solved after the
  // contacts on its bodies in every pass: solved before them, a joint never
  // answers the impulse a contact gave one of its bodies until the bodies
  // have moved apart by it for a substep (a welded pair landing on a corner
  // opens by the speed the contact took from one box times the substep),
  // and in the position pass a contact's push-out of one body has the last
  // word over the joint that holds it to the other.
  const uint32_t numContacts = uint32_t(mContactConstraints.size());
  if (!noted) {
    SizeContactLinks();
    NoteContactLinks(0, numContacts);
  }
  for (uint32_t i = 0; i < numContacts; ++i) {
    const uint8_t flags = mContactLinkFlags[i];
    if (flags & cLinkSensor) continue;
    AssignColor(i, (flags & cLinkColor1) ? mContactIslandIndices[2 * size_t(i)] : cNoIndex,
                (flags & cLinkColor2) ? mContactIslandIndices[2 * size_t(i) + 1] : cNoIndex, numColors);
  }
  for (uint32_t i = 0; i < mConstraints.size(); ++i) {
    const Constraint& joint = *mConstraints[i];
    if (!joint.GetEnabled() || joint.IsBroken()) continue;
    Body* b1 = nullptr;
    Body* b2 = nullptr;
    joint.GetBodies(b1, b2);
    const uint32_t a = ColorIndex(b1), b = ColorIndex(b2);
    if (a == cNoIndex && b == cNoIndex) continue;  // nothing to move: not solved this step
    AssignColor(i | cJointBit, a, b, numColors);
  }

  mColorSizes.resize(mNumColorsUsed);
  for (uint32_t c = 0; c < mNumColorsUsed; ++c) mColorSizes[c] = uint32_t(mColors[c].size());
  Profiler::End();
}

template <class Fn>
void PhysicsSystem::RunColorsWith(JobSystem* jobSystem, const Fn& fn) {
  // Workers compute under the caller's float state, whichever thread it is.
  const uint32_t callerState = FloatState::sGet();
  ParallelPhases(jobSystem, mColorSizes.data(), mNumColorsUsed, cMinParallelItems,
                 [&](uint32_t color, uint32_t begin, uint32_t end) {
                   FloatState::Scope scope(callerState);
                   for (uint32_t i = begin; i < end; ++i) fn(mColors[color][i]);
                 });
  for (uint32_t item : mColorOverflow) fn(item);
}

void PhysicsSystem::RunColors(JobSystem* jobSystem, const std::function<void(uint32_t)>& fn) {
  RunColorsWith(jobSystem, fn);
}

void PhysicsSystem::WarmStartItem(uint32_t item, bool warmStart) {
  if (item & cJointBit) {
    if (warmStart) mConstraints[item & ~cJointBit]->WarmStartVelocityConstraint(1.0f);
    return;
  }
  ContactConstraint& c = mContactConstraints[item];
  // Their limits are per substep and they are never re-applied: kept
  // from one substep to the next, a clamped running value would hold at
  // its limit and resist nothing more.
  c.mRollingImpulse = 0.0f;
  c.mSpinImpulse = 0.0f;
  if (warmStart) {
    WarmStartContact(c);
    return;
  }
  // The iterations clamp and solve against what the accumulators say was
  // applied: impulses left there but never applied would be taken back.
  for (ContactConstraintPoint& p : c.mPoints) {
    p.mNormalImpulse = 0.0f;
    p.mTangent1Impulse = 0.0f;
    p.mTangent2Impulse = 0.0f;
  }
}

void PhysicsSystem::SolveVelocityItem(uint32_t item, const ContactSoftness* soft, float h, bool useBias) {
  if (item & cJointBit) {
    (void)mConstraints[item & ~cJointBit]->SolveVelocityConstraint(h, useBias);
    return;
  }
  ContactConstraint& c = mContactConstraints[item];
  const bool dynamic1 = c.mBody1->IsDynamic(), dynamic2 = c.mBody2->IsDynamic();
  if (c.mSensor || (!dynamic1 && !dynamic2)) return;
  SolveContactWith(c, soft[dynamic1 != dynamic2 ? 1 : 0], h, useBias);
}

void PhysicsSystem::SolvePositionItem(uint32_t item, float factor) {
  if (item & cJointBit)
    (void)mConstraints[item & ~cJointBit]->SolvePositionConstraint(1.0f / 60.0f, factor);
  else
    SolveContactPosition(mContactConstraints[item], factor);
}

bool PhysicsSystem::ValidateColors(std::string& why) const {
  if (mNumColorsUsed > mColors.size()) return why = "more colours used than there are lists", false;
  if (mColorSizes.size() != mNumColorsUsed) return why = "colour sizes and colours used disagree", false;
  std::vector<uint8_t> seenContacts(mContactConstraints.size(), 0), seenJoints(mConstraints.size(), 0);
  auto see = [&](uint32_t item) {
    const uint32_t index = item & ~cJointBit;
    std::vector<uint8_t>& seen = (item & cJointBit) ? seenJoints : seenContacts;
    if (index >= seen.size()) return why = "item " + std::to_string(item) + " names nothing", false;
    if (seen[index]++) return why = "item " + std::to_string(item) + " is coloured twice", false;
    return true;
  };
  for (uint32_t c = 0; c < mColors.size(); ++c) {
    const std::vector<uint32_t>& items = mColors[c];
    if (c >= mNumColorsUsed) {
      if (!items.empty()) return why = "unused colour " + std::to_string(c) + " holds items", false;
      continue;
    }
    if (items.size() != mColorSizes[c]) return why = "colour " + std::to_string(c) + " has the wrong size", false;
    std::vector<uint32_t> indices;
    for (uint32_t item : items) {
      if (!see(item)) return false;
      Body* b1 = nullptr;
      Body* b2 = nullptr;
      ItemBodies(mContactConstraints, mConstraints, item, b1, b2);
      for (const Body* b : {b1, b2})
        if (uint32_t index = ColorIndex(b); index != cNoIndex) indices.push_back(index);
    }
    std::sort(indices.begin(), indices.end());
    if (std::adjacent_find(indices.begin(), indices.end()) != indices.end())
      return why = "two items of colour " + std::to_string(c) + " share an active dynamic body", false;
  }
  for (uint32_t item : mColorOverflow)
    if (!see(item)) return false;
  return true;
}

}  // namespace Qorvik
