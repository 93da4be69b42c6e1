// The contact passes over the step's batches (ContactBatches.h): filling
// the batches from the contact constraints and the colours, writing back
// what the passes changed, and the warm start, velocity and position passes
// that run them colour by colour with the colours' other items one by one.
#include "physics/system/ContactBatches.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "physics/core/CoreJobs.h"
#include "physics/core/CoreMemory.h"
#include "physics/core/CoreProfiler.h"
#include "physics/core/FloatState.h"
#include "physics/system/LaneShare.h"
#include "physics/system/PhysicsSystem.h"
#include "physics/system/SolverItems.h"

namespace Qorvik {

// A batch point's runs of rows mirror a contact point's runs of floats.
static_assert(offsetof(ContactConstraintPoint, mSeparation) == offsetof(ContactConstraintPoint, mNormalImpulse) + 24);
static_assert(offsetof(ContactConstraintPoint, mTurn2) == offsetof(ContactConstraintPoint, mTurn1) + 36);
static_assert(offsetof(ContactConstraintPoint, mArm1) == offsetof(ContactConstraintPoint, mTurn1) + 72);
static_assert(offsetof(ContactConstraintPoint, mArm2) == offsetof(ContactConstraintPoint, mTurn1) + 84);
static_assert(offsetof(BatchPoint, mSeparation) == offsetof(BatchPoint, mNormalImpulse) + 6 * 16);
static_assert(offsetof(BatchPoint, mTurn2) == offsetof(BatchPoint, mTurn1) + 9 * 16);
static_assert(offsetof(BatchPoint, mArm1) == offsetof(BatchPoint, mTurn1) + 18 * 16);
static_assert(offsetof(BatchPoint, mArm2) == offsetof(BatchPoint, mTurn1) + 21 * 16);
static_assert(offsetof(ContactConstraintPoint, mLocalAnchor1) == offsetof(ContactConstraintPoint, mFrictionAnchor1) + 24);
static_assert(offsetof(ContactConstraintPoint, mPositionImpulse) == offsetof(ContactConstraintPoint, mFrictionAnchor1) + 48);
static_assert(offsetof(BatchPoint, mLocalAnchor1) == offsetof(BatchPoint, mFrictionAnchor1) + 6 * 16);
static_assert(offsetof(BatchPoint, mPositionImpulse) == offsetof(BatchPoint, mFrictionAnchor1) + 12 * 16);

namespace {

// Fewer coloured items than this in a pass run on the calling thread:
// spreading them would cost more in waking threads than it saves.
constexpr uint32_t cMinParallelItems = 256;

constexpr uint32_t cAllBits = 0xFFFFFFFFu;
constexpr uint32_t cNoGroup = 0xFFFFFFFFu;
// How many batches ahead the batching asks for the constraints' memory.
constexpr uint32_t cPrefetchAhead = 4;

void SetMask(float* lanes, uint32_t lane, bool on) {
  const uint32_t bits = on ? cAllBits : 0u;
  std::memcpy(&lanes[lane], &bits, sizeof(bits));
}
bool MaskBit(const float* lanes, uint32_t lane) {
  uint32_t bits = 0;
  std::memcpy(&bits, &lanes[lane], sizeof(bits));
  return bits != 0;
}

// The lines of a contact constraint a batch reads, asked for ahead of use:
// the colours visit the constraints out of their order, where the
// processor's own prefetching cannot follow. The point count comes from the
// batching's own record: read from the constraint, it would wait for the
// very memory asked for.
void PrefetchContact(const ContactConstraint& c, uint32_t numPoints) {
  const char* begin = reinterpret_cast<const char*>(&c);
  PrefetchLines<false>(begin, size_t(reinterpret_cast<const char*>(&c.mPoints[numPoints]) - begin));
}

// The lines of a contact constraint that its batch's write-back stores to
// (the running spin and rolling impulses, each point's leading part up to
// its position impulse, and the position impulses of the points past the
// count, which a restart empties), asked for ahead of the stores: the
// stores would wait for each line in turn. One loop serves both kinds of
// point, not PrefetchLines per kind: the branch between the two calls cost
// the position passes a tenth of their time on one thread.
void PrefetchWrittenBack(const ContactConstraint& c, uint32_t numPoints) {
  __builtin_prefetch(&c.mSpinImpulse, 1);
  __builtin_prefetch(&c.mRollingImpulse, 1);
  for (uint32_t k = 0; k < ContactConstraint::cMaxPoints; ++k) {
    const ContactConstraintPoint& p = c.mPoints[k];
    const uintptr_t end = reinterpret_cast<uintptr_t>(&p.mPositionImpulse + 1);
    uintptr_t line = k < numPoints ? reinterpret_cast<uintptr_t>(&p) & ~uintptr_t(63) : end - 1;
    for (; line < end; line += 64) __builtin_prefetch(reinterpret_cast<const void*>(line), 1);
  }
}

bool Batchable(const ContactConstraint& c) {
  return !c.mSensor && c.mNumPoints > 0 && c.mNumPoints <= ContactConstraint::cMaxPoints &&
         (c.mBody1->IsDynamic() || c.mBody2->IsDynamic());
}

// What an empty lane and a lane's missing points read: never applied.
const ContactConstraint cNoContact;
const ContactConstraintPoint cNoPoint;

// A batch of the given contacts (lanes of them), its first `slots` points.
void FillBatch(const PhysicsSettings& settings, const std::vector<ContactConstraint>& contacts, const uint32_t* indices,
               uint32_t lanes, ContactBatch& b, BatchPoint* points, uint32_t slots, bool restartPositionImpulses) {
  const ContactConstraint* c[cLanes];
  for (uint32_t i = 0; i < cLanes; ++i) c[i] = i < lanes ? &contacts[indices[i]] : &cNoContact;
  auto rows = [&c](Vec3 ContactConstraint::*field, float (*out)[4]) {
    GatherVec3(c[0]->*field, c[1]->*field, c[2]->*field, c[3]->*field).Store(out);
  };
  rows(&ContactConstraint::mNormal, b.mNormal);
  rows(&ContactConstraint::mTangent1, b.mTangent1);
  rows(&ContactConstraint::mTangent2, b.mTangent2);
  rows(&ContactConstraint::mLinear1, b.mLinear1);
  rows(&ContactConstraint::mLinear2, b.mLinear2);
  b.mDynamic1 = b.mDynamic2 = b.mSpinOrRolling = 0;
  for (uint32_t i = 0; i < cLanes; ++i) {
    const ContactConstraint& ci = *c[i];
    const bool used = i < lanes;
    const bool dynamic1 = used && ci.mBody1->IsDynamic(), dynamic2 = used && ci.mBody2->IsDynamic();
    b.mCentreGap[i] = ci.mCentreGap;
    b.mFriction[i] = ci.mSliding ? ci.mCoefficients.mDynamicFriction : ci.mCoefficients.mStaticFriction;
    b.mSurface1[i] = ci.mRelativeLinearSurfaceVelocity.Dot(ci.mTangent1);
    b.mSurface2[i] = ci.mRelativeLinearSurfaceVelocity.Dot(ci.mTangent2);
    b.mNumPoints[i] = used ? float(ci.mNumPoints) : 0.0f;
    SetMask(b.mBlock, i, settings.mBlockSolveSingleManifold && ci.mSingleManifold);
    SetMask(b.mOneDynamic, i, dynamic1 != dynamic2);
    SetMask(b.mOpposeSliding, i, settings.mSlidingFrictionOpposesSliding && ci.mSliding);
    b.mSpinImpulse[i] = ci.mSpinImpulse;
    b.mRollingImpulse[i] = ci.mRollingImpulse;
    b.mBody1[i] = used ? ci.mBody1 : nullptr;
    b.mBody2[i] = used ? ci.mBody2 : nullptr;
    b.mMotion1[i] = used ? ci.mBody1->GetMotionProperties() : nullptr;
    b.mMotion2[i] = used ? ci.mBody2->GetMotionProperties() : nullptr;
    b.mContact[i] = used ? indices[i] : ContactBatch::cNoContact;
    const uint8_t bit = uint8_t(1u << i);
    if (dynamic1) b.mDynamic1 |= bit;
    if (dynamic2) b.mDynamic2 |= bit;
    if (used && ((settings.mSpinFriction && ci.mCoefficients.mSpinFriction > 0.0f) ||
                 (settings.mRollingResistance && ci.mCoefficients.mRollingFriction > 0.0f)))
      b.mSpinOrRolling |= bit;
  }
  for (uint32_t k = 0; k < slots; ++k) {
    const ContactConstraintPoint* p[cLanes];
    for (uint32_t i = 0; i < cLanes; ++i) p[i] = k < c[i]->mNumPoints && i < lanes ? &c[i]->mPoints[k] : &cNoPoint;
    BatchPoint& s = points[k];
    // The impulses, masses and separation; the anchors with the position
    // impulse after them; the turns and arms: three runs of whole rows.
    const float* head[cLanes] = {&p[0]->mNormalImpulse, &p[1]->mNormalImpulse, &p[2]->mNormalImpulse,
                                 &p[3]->mNormalImpulse};
    GatherRows(head, &s.mNormalImpulse, 7);
    const float* anchors[cLanes] = {&p[0]->mFrictionAnchor1.x, &p[1]->mFrictionAnchor1.x, &p[2]->mFrictionAnchor1.x,
                                    &p[3]->mFrictionAnchor1.x};
    GatherRows(anchors, s.mFrictionAnchor1, 13);
    const float* turns[cLanes] = {&p[0]->mTurn1[0].x, &p[1]->mTurn1[0].x, &p[2]->mTurn1[0].x, &p[3]->mTurn1[0].x};
    GatherRows(turns, s.mTurn1[0], 24);
    if (restartPositionImpulses) Float4::Zero().Store(s.mPositionImpulse);
    for (uint32_t i = 0; i < cLanes; ++i) SetMask(s.mAnchorValid, i, p[i]->mAnchorValid != 0);
  }
}

}  // namespace

void PhysicsSystem::BeginContactBatches(bool classified) {
  ContactBatches& cb = mContactBatches;
  const uint32_t numContacts = uint32_t(mContactConstraints.size());
  cb.mBatches.clear();
  cb.mNumSlots = 0;
  cb.mGroups.clear();
  cb.mItems.clear();
  cb.mColorUnits.clear();
  cb.mRunGroupEnds.clear();
  cb.mSplitGroupOf.clear();
  cb.mBatched.assign(numContacts, 0);
  std::fill(cb.mMovedBy.begin(), cb.mMovedBy.end(), 0u);
  cb.mImpulsesEmptied = false;
  cb.mPositionImpulsesRestarted = false;
  cb.mWrittenBack = true;
  if (!classified) {
    SizeContactClasses();
    ClassifyContacts(0, numContacts);
  }
}

void PhysicsSystem::SizeContactClasses() {
  ContactBatches& cb = mContactBatches;
  cb.mClass.resize(mContactConstraints.size());
  cb.mBodies.resize(2 * mContactConstraints.size());
}

void PhysicsSystem::ClassifyContacts(uint32_t begin, uint32_t end) {
  ContactBatches& cb = mContactBatches;
  // What the batching asks of each contact, read in the constraints' order
  // (which the processor's prefetching follows), not in the colours'.
  for (uint32_t i = begin; i < end; ++i) {
    const ContactConstraint& c = mContactConstraints[i];
    cb.mBodies[2 * i] = c.mBody1->GetID().GetIndex();
    cb.mBodies[2 * i + 1] = c.mBody2->GetID().GetIndex();
    cb.mClass[i] = Batchable(c) ? uint8_t(ContactBatches::cBatchable | c.mNumPoints |
                                          (c.mBody1->IsDynamic() ? ContactBatches::cDynamic1 : 0) |
                                          (c.mBody2->IsDynamic() ? ContactBatches::cDynamic2 : 0))
                                : uint8_t(0);
  }
}

ContactBatches::GroupCount PhysicsSystem::CountBatchGroup(const uint32_t* items, uint32_t count, bool batch,
                                                          std::vector<uint32_t>& movedBy, uint32_t stamp) const {
  // Its batchable contacts by point count, and whether two of them move one
  // dynamic body (one the colouring does not keep apart): their order then
  // matters, so the group keeps every item's.
  const ContactBatches& cb = mContactBatches;
  const uint32_t numContacts = uint32_t(mContactConstraints.size());
  uint32_t byPoints[ContactConstraint::cMaxPoints] = {};
  ContactBatches::GroupCount counted;
  bool clash = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t item = items[i];
    const bool contact = (item & cJointBit) == 0 && item < numContacts;
    if (contact) ++counted.mContacts;
    const uint8_t kind = batch && contact ? cb.mClass[item] : uint8_t(0);
    if (kind == 0) continue;
    ++byPoints[(kind & ContactBatches::cPointCount) - 1];
    for (uint32_t side = 0; side < 2; ++side) {
      if ((kind & (side == 0 ? ContactBatches::cDynamic1 : ContactBatches::cDynamic2)) == 0) continue;
      const uint32_t body = cb.mBodies[2 * item + side];
      if (body >= movedBy.size()) movedBy.resize(body + 1, 0);
      clash = clash || movedBy[body] == stamp;
      movedBy[body] = stamp;
    }
  }
  uint32_t batchable = 0;
  for (uint32_t n : byPoints) batchable += n;
  if (clash || batchable == 0) {
    counted.mItems = count;
    return counted;
  }
  counted.mItems = count - batchable;
  counted.mBatches = (batchable + cLanes - 1) / cLanes;
  // A batch has the point count of its first lane, the contacts taken
  // with the most points first.
  for (uint32_t b = 0; b < counted.mBatches; ++b) {
    uint32_t rank = b * cLanes, n = ContactConstraint::cMaxPoints;
    while (rank >= byPoints[n - 1]) rank -= byPoints[--n];
    counted.mSlots += n;
  }
  return counted;
}

void PhysicsSystem::WriteBatchGroup(const uint32_t* items, uint32_t count, const ContactBatches::GroupCount& counted,
                                    const BatchGroup& g, uint32_t slot, bool restartPositionImpulses) {
  ContactBatches& cb = mContactBatches;
  const uint32_t numContacts = uint32_t(mContactConstraints.size());
  auto isContact = [numContacts](uint32_t item) { return (item & cJointBit) == 0 && item < numContacts; };
  // The items in no batch, in their order; with none batched, all of them.
  uint32_t at = g.mItemBegin;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t item = items[i];
    if (counted.mBatches != 0 && isContact(item) && cb.mClass[item] != 0) continue;
    cb.mItems[at++] = item;
    if (restartPositionImpulses && isContact(item))
      for (ContactConstraintPoint& p : mContactConstraints[item].mPoints) p.mPositionImpulse = 0.0f;
  }
  if (counted.mBatches == 0) return;
  // The batchable contacts with the most points first, so that a batch's
  // lanes have as many points as its first and few slots go unused.
  uint32_t b = g.mBatchBegin, lanes = 0;
  uint32_t pending[cLanes];
  auto close = [&] {
    ContactBatch& batch = cb.mBatches[b++];
    for (uint32_t i = 0; i < cLanes; ++i) batch.mContact[i] = i < lanes ? pending[i] : ContactBatch::cNoContact;
    batch.mNumPointSlots = cb.mClass[pending[0]] & ContactBatches::cPointCount;
    batch.mPointBegin = slot;
    slot += batch.mNumPointSlots;
    lanes = 0;
  };
  for (uint32_t n = ContactConstraint::cMaxPoints; n > 0; --n)
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t item = items[i];
      if (!isContact(item)) continue;
      const uint8_t kind = cb.mClass[item];
      if (kind == 0 || (kind & ContactBatches::cPointCount) != n) continue;
      if (lanes == cLanes) close();
      pending[lanes++] = item;
      cb.mBatched[item] = 1;
    }
  if (lanes != 0) close();
}

void PhysicsSystem::AddContactBatchGroup(const uint32_t* items, uint32_t count, bool batch) {
  ContactBatches& cb = mContactBatches;
  const ContactBatches::GroupCount counted =
      CountBatchGroup(items, count, batch, cb.mMovedBy, uint32_t(cb.mGroups.size()) + 1);
  const uint32_t batchBegin = uint32_t(cb.mBatches.size()), itemBegin = uint32_t(cb.mItems.size());
  const BatchGroup group{batchBegin, batchBegin + counted.mBatches, itemBegin, itemBegin + counted.mItems};
  cb.mBatches.resize(group.mBatchEnd);
  cb.mItems.resize(group.mItemEnd);
  cb.mGroups.push_back(group);
  WriteBatchGroup(items, count, counted, group, cb.mNumSlots, false);
  cb.mNumSlots += counted.mSlots;
}

void PhysicsSystem::LayOutContactBatches(bool restartPositionImpulses) {
  ContactBatches& cb = mContactBatches;
  if (cb.mPoints.size() < cb.mNumSlots) cb.mPoints.resize(cb.mNumSlots);
  cb.mPositionImpulsesRestarted = restartPositionImpulses;
  cb.mLive = true;
}

void PhysicsSystem::FillContactBatchRange(uint32_t begin, uint32_t end) {
  ContactBatches& cb = mContactBatches;
  for (uint32_t index = begin; index < end; ++index) {
    if (index + cPrefetchAhead < end)
      for (uint32_t contact : cb.mBatches[index + cPrefetchAhead].mContact)
        if (contact != ContactBatch::cNoContact)
          PrefetchContact(mContactConstraints[contact], cb.mClass[contact] & ContactBatches::cPointCount);
    ContactBatch& b = cb.mBatches[index];
    uint32_t lanes = 0;
    while (lanes < cLanes && b.mContact[lanes] != ContactBatch::cNoContact) ++lanes;
    FillBatch(mSettings, mContactConstraints, b.mContact, lanes, b, &cb.mPoints[b.mPointBegin], b.mNumPointSlots,
              cb.mPositionImpulsesRestarted);
  }
}

void PhysicsSystem::FillContactBatches(bool restartPositionImpulses) {
  LayOutContactBatches(restartPositionImpulses);
  FillContactBatchRange(0, uint32_t(mContactBatches.mBatches.size()));
}

void PhysicsSystem::PrepareContactBatches() {
  ContactBatches& cb = mContactBatches;
  BeginContactBatches(false);
  cb.mByColor = true;
  for (uint32_t color = 0; color < mNumColorsUsed; ++color) {
    AddContactBatchGroup(mColors[color].data(), uint32_t(mColors[color].size()), true);
    const BatchGroup& g = cb.mGroups.back();
    cb.mColorUnits.push_back(g.mBatchEnd - g.mBatchBegin + g.mItemEnd - g.mItemBegin);
  }
  AddContactBatchGroup(mColorOverflow.data(), uint32_t(mColorOverflow.size()), false);
  FillContactBatches(false);
}

void PhysicsSystem::AddRunBatchGroups() {
  ContactBatches& cb = mContactBatches;
  const SolverSchedule& s = mSolverSchedule;
  // A run's islands share no body: taken colour by colour over all of
  // them, each island's items keep their order.
  cb.mByColorScratch.resize(mNumColorsUsed + 1);
  for (const SolverSchedule::Run& run : s.mRuns) {
    for (std::vector<uint32_t>& list : cb.mByColorScratch) list.clear();
    for (uint32_t i = run.mItemBegin; i < run.mItemEnd; ++i)
      cb.mByColorScratch[s.mRunItemColors[i]].push_back(s.mRunItems[i]);
    for (uint32_t color = 0; color <= mNumColorsUsed; ++color) {
      const std::vector<uint32_t>& list = cb.mByColorScratch[color];
      if (!list.empty()) AddContactBatchGroup(list.data(), uint32_t(list.size()), color < mNumColorsUsed);
    }
    cb.mRunGroupEnds.push_back(uint32_t(cb.mGroups.size()));
  }
}

void PhysicsSystem::PrepareRunBatches() {
  ContactBatches& cb = mContactBatches;
  BeginContactBatches(false);
  cb.mByColor = false;
  AddRunBatchGroups();
  LayOutContactBatches(mSettings.mNumPositionSteps != 0);
  // Every substep warm starts (or empties) every item.
  cb.mImpulsesEmptied = mSettings.mWarmStartContacts == 0;
}

void PhysicsSystem::SizeScheduleBatches(uint32_t parts) {
  ContactBatches& cb = mContactBatches;
  const uint32_t numBlocks = uint32_t(mSolverSchedule.mItemBlocks.size());
  cb.mSplitCounts.resize(numBlocks);
  if (cb.mPartMovedBy.size() < parts) cb.mPartMovedBy.resize(parts);
  for (std::vector<uint32_t>& marks : cb.mPartMovedBy)
    if (marks.size() < mBodyManager.GetMaxBodies()) marks.resize(mBodyManager.GetMaxBodies(), 0);
  // A new stamp for every block of this step: should they run out, every
  // mark goes back to none.
  if (cb.mStampBase > ~0u - numBlocks - 2) {
    for (std::vector<uint32_t>& marks : cb.mPartMovedBy) std::fill(marks.begin(), marks.end(), 0u);
    cb.mStampBase = 0;
  }
  cb.mStampBase += numBlocks + 1;
}

void PhysicsSystem::BeginScheduleBatches() {
  ContactBatches& cb = mContactBatches;
  BeginContactBatches(true);
  cb.mByColor = false;
  AddRunBatchGroups();
  const uint32_t numContacts = uint32_t(mContactConstraints.size());
  // The runs' contacts in no batch restart their position impulses here,
  // the blocks' as they are written.
  if (mSettings.mNumPositionSteps != 0)
    for (uint32_t item : cb.mItems)
      if ((item & cJointBit) == 0 && item < numContacts)
        for (ContactConstraintPoint& p : mContactConstraints[item].mPoints) p.mPositionImpulse = 0.0f;
}

void PhysicsSystem::CountSplitGroup(uint32_t block, uint32_t part) {
  ContactBatches& cb = mContactBatches;
  const SolverSchedule& s = mSolverSchedule;
  const SolverSchedule::Range range = s.mItemBlocks[block];
  const uint32_t overflowBegin = mNumColorsUsed == 0 ? 0 : s.mSplitSegmentEnds[mNumColorsUsed - 1];
  cb.mSplitCounts[block] =
      CountBatchGroup(s.mSplitItems.data() + range.mBegin, range.mEnd - range.mBegin, range.mBegin < overflowBegin,
                      cb.mPartMovedBy[part], cb.mStampBase - uint32_t(s.mItemBlocks.size()) + block);
}

void PhysicsSystem::PlaceSplitGroups() {
  ContactBatches& cb = mContactBatches;
  const SolverSchedule& s = mSolverSchedule;
  const uint32_t numBlocks = uint32_t(s.mItemBlocks.size());
  // The blocks' slots after the runs' batches'.
  uint32_t slots = cb.mNumSlots;
  cb.mSplitGroupOf.assign(s.mSplitItems.size(), cNoGroup);
  cb.mSplitSlotBegins.resize(numBlocks);
  uint32_t batches = uint32_t(cb.mBatches.size()), items = uint32_t(cb.mItems.size());
  uint32_t contacts = uint32_t(s.mRunContacts.size());
  // Lane after lane, each lane's blocks in their order: a lane's thread
  // then walks one stretch of batches and slots through a pass, which the
  // processor reads ahead, and lanes meet in memory at one place only.
  uint32_t numLanes = 0;
  for (uint16_t lane : s.mItemBlockLanes) numLanes = std::max<uint32_t>(numLanes, lane + 1u);
  OrderByLane(numBlocks, numLanes, [&s](uint32_t j) { return uint32_t(s.mItemBlockLanes[j]); },
              cb.mPlacementLaneStarts, cb.mPlacementOrder);
  for (const uint32_t j : cb.mPlacementOrder) {
    const ContactBatches::GroupCount& count = cb.mSplitCounts[j];
    cb.mSplitGroupOf[s.mItemBlocks[j].mBegin] = uint32_t(cb.mGroups.size());
    cb.mGroups.push_back({batches, batches + count.mBatches, items, items + count.mItems});
    cb.mSplitSlotBegins[j] = slots;
    batches += count.mBatches;
    items += count.mItems;
    slots += count.mSlots;
    contacts += count.mContacts;
  }
  cb.mBatches.resize(batches);
  cb.mItems.resize(items);
  cb.mNumSlots = slots;
  if (cb.mPoints.size() < slots) cb.mPoints.resize(slots);
  cb.mPositionImpulsesRestarted = mSettings.mNumPositionSteps != 0;
  cb.mLive = true;
  cb.mImpulsesEmptied = mSettings.mWarmStartContacts == 0;
  // A contact in no group keeps its place in no batch: its position
  // impulses are restarted here, the groups' as they are written.
  if (contacts != mContactConstraints.size() && mSettings.mNumPositionSteps != 0) {
    std::vector<uint8_t> grouped(mContactConstraints.size(), 0);
    const uint32_t numContacts = uint32_t(mContactConstraints.size());
    for (uint32_t item : s.mRunContacts) grouped[item] = 1;
    for (uint32_t item : s.mSplitItems)
      if ((item & cJointBit) == 0 && item < numContacts) grouped[item] = 1;
    for (uint32_t i = 0; i < numContacts; ++i)
      if (grouped[i] == 0)
        for (ContactConstraintPoint& p : mContactConstraints[i].mPoints) p.mPositionImpulse = 0.0f;
  }
}

void PhysicsSystem::WriteSplitGroup(uint32_t block) {
  ContactBatches& cb = mContactBatches;
  const SolverSchedule& s = mSolverSchedule;
  const SolverSchedule::Range range = s.mItemBlocks[block];
  WriteBatchGroup(s.mSplitItems.data() + range.mBegin, range.mEnd - range.mBegin, cb.mSplitCounts[block],
                  cb.mGroups[cb.mSplitGroupOf[range.mBegin]], cb.mSplitSlotBegins[block],
                  mSettings.mNumPositionSteps != 0);
}

void PhysicsSystem::WriteBackContactBatch(uint32_t index) {
  ContactBatches& cb = mContactBatches;
  const ContactBatch& b = cb.mBatches[index];
  // Where the lanes without a point of a slot write, all into one place
  // that nothing reads.
  alignas(16) float scratchRows[6];
  float scratchImpulse;
  uint8_t scratchValid;
  ContactConstraint* c[cLanes];
  // The point counts from the batch, not the constraints: read from there,
  // each slot's writes would wait for the constraints' lines.
  uint32_t counts[cLanes];
  for (uint32_t i = 0; i < cLanes; ++i) {
    c[i] = b.mContact[i] != ContactBatch::cNoContact ? &mContactConstraints[b.mContact[i]] : nullptr;
    counts[i] = c[i] != nullptr ? uint32_t(b.mNumPoints[i]) : 0;
  }
  for (uint32_t k = 0; k < b.mNumPointSlots; ++k) {
    const BatchPoint& s = cb.mPoints[b.mPointBegin + k];
    float* head[cLanes];
    float* anchors[cLanes];
    uint8_t* valid[cLanes];
    float* position[cLanes];
    for (uint32_t i = 0; i < cLanes; ++i) {
      ContactConstraintPoint* p = k < counts[i] ? &c[i]->mPoints[k] : nullptr;
      head[i] = p != nullptr ? &p->mNormalImpulse : scratchRows;
      anchors[i] = p != nullptr ? &p->mFrictionAnchor1.x : scratchRows;
      valid[i] = p != nullptr ? &p->mAnchorValid : &scratchValid;
      position[i] = p != nullptr ? &p->mPositionImpulse : &scratchImpulse;
    }
    // The impulses with the normal mass after them, which no pass changes.
    ScatterRows(&s.mNormalImpulse, head, 4);
    ScatterRows(s.mFrictionAnchor1, anchors, 6);
    for (uint32_t i = 0; i < cLanes; ++i) {
      // The fill set the mask where a point's anchors held, and the passes
      // only ever mark anchors as laid: the mask is the point's flag, 0 or
      // 1, written without reading the point's line first.
      *valid[i] = MaskBit(s.mAnchorValid, i) ? 1 : 0;
      *position[i] = s.mPositionImpulse[i];
    }
  }
  for (uint32_t i = 0; i < cLanes; ++i) {
    if (c[i] == nullptr) continue;
    // What the passes do to every point of a contact, in use or not.
    for (uint32_t k = counts[i]; k < ContactConstraint::cMaxPoints; ++k) {
      ContactConstraintPoint& p = c[i]->mPoints[k];
      if (cb.mImpulsesEmptied) {
        p.mNormalImpulse = 0.0f;
        p.mTangent1Impulse = 0.0f;
        p.mTangent2Impulse = 0.0f;
      }
      if (cb.mPositionImpulsesRestarted) p.mPositionImpulse = 0.0f;
    }
    c[i]->mSpinImpulse = b.mSpinImpulse[i];
    c[i]->mRollingImpulse = b.mRollingImpulse[i];
  }
}

void PhysicsSystem::FinishContactBatches() {
  ContactBatches& cb = mContactBatches;
  if (!cb.mLive) return;
  // The last position iteration writes each batch back as it leaves it;
  // after anything else the batches go back here.
  if (!cb.mWrittenBack) {
    const uint32_t numBatches = uint32_t(cb.mBatches.size());
    for (uint32_t index = 0; index < numBatches; ++index) {
      if (index + 1 < numBatches)
        for (uint32_t contact : cb.mBatches[index + 1].mContact)
          if (contact != ContactBatch::cNoContact)
            PrefetchWrittenBack(mContactConstraints[contact], cb.mClass[contact] & ContactBatches::cPointCount);
      WriteBackContactBatch(index);
    }
  }
  cb.mLive = false;
}

template <class BatchFn, class ItemFn>
void PhysicsSystem::RunBatchedColors(JobSystem* jobSystem, const BatchFn& batchFn, const ItemFn& itemFn) {
  const ContactBatches& cb = mContactBatches;
  const uint32_t numColors = uint32_t(cb.mColorUnits.size());
  // Workers compute under the caller's float state, whichever thread it is.
  const uint32_t callerState = FloatState::sGet();
  uint32_t colored = 0;
  for (uint32_t color = 0; color < numColors; ++color) colored += mColorSizes[color];
  ParallelPhases(colored < cMinParallelItems ? nullptr : jobSystem, cb.mColorUnits.data(), numColors, 0,
                 [&](uint32_t color, uint32_t begin, uint32_t end) {
                   FloatState::Scope scope(callerState);
                   const BatchGroup& g = cb.mGroups[color];
                   const uint32_t numBatches = g.mBatchEnd - g.mBatchBegin;
                   for (uint32_t u = begin; u < end; ++u) {
                     if (u < numBatches)
                       batchFn(g.mBatchBegin + u);
                     else
                       itemFn(cb.mItems[g.mItemBegin + (u - numBatches)]);
                   }
                 });
  const BatchGroup& overflow = cb.mGroups[numColors];
  for (uint32_t i = overflow.mItemBegin; i < overflow.mItemEnd; ++i) itemFn(cb.mItems[i]);
}

void PhysicsSystem::WarmStartBatch(uint32_t index, bool warmStart) {
  ContactBatches& cb = mContactBatches;
  ContactBatch& b = cb.mBatches[index];
  BatchPoint* points = &cb.mPoints[b.mPointBegin];
  // As WarmStartItem does for one contact.
  for (uint32_t lane = 0; lane < cLanes; ++lane) {
    b.mRollingImpulse[lane] = 0.0f;
    b.mSpinImpulse[lane] = 0.0f;
  }
  if (warmStart) {
    ContactBatching::WarmStart(b, points);
    return;
  }
  for (uint32_t k = 0; k < b.mNumPointSlots; ++k)
    for (uint32_t lane = 0; lane < cLanes; ++lane) {
      points[k].mNormalImpulse[lane] = 0.0f;
      points[k].mTangent1Impulse[lane] = 0.0f;
      points[k].mTangent2Impulse[lane] = 0.0f;
    }
}

void PhysicsSystem::SolveVelocityBatch(uint32_t index, const ContactSoftness* soft, float h, bool useBias) {
  ContactBatch& b = mContactBatches.mBatches[index];
  ContactBatching::SolveVelocity(mSettings, mContactConstraints, soft, h, useBias, b,
                                 &mContactBatches.mPoints[b.mPointBegin]);
}

void PhysicsSystem::SolvePositionBatch(uint32_t index, float factor, bool writeBack, bool prefetchNext) {
  ContactBatches& cb = mContactBatches;
  ContactBatch& b = cb.mBatches[index];
  // The next batch's write-back, most often this thread's too, asked for
  // while this one is solved. The island schedule fills batches while it
  // solves others, so there the next one may still be in another thread's
  // hands.
  if (writeBack && prefetchNext && index + 1 < cb.mBatches.size())
    for (uint32_t contact : cb.mBatches[index + 1].mContact)
      if (contact != ContactBatch::cNoContact)
        PrefetchWrittenBack(mContactConstraints[contact], cb.mClass[contact] & ContactBatches::cPointCount);
  ContactBatching::SolvePosition(mSettings, mContactConstraints, factor, b, &mContactBatches.mPoints[b.mPointBegin]);
  if (writeBack) WriteBackContactBatch(index);
}

void PhysicsSystem::WarmStartContacts(JobSystem* jobSystem) {
  const bool own = !mContactBatches.mLive;
  if (own) PrepareContactBatches();
  const bool warmStart = mSettings.mWarmStartContacts != 0;
  RunBatchedColors(
      jobSystem, [this, warmStart](uint32_t index) { WarmStartBatch(index, warmStart); },
      [this, warmStart](uint32_t item) { WarmStartItem(item, warmStart); });
  if (!warmStart) mContactBatches.mImpulsesEmptied = true;
  mContactBatches.mWrittenBack = false;
  if (own) FinishContactBatches();
}

void PhysicsSystem::SolveVelocitySubstep(float h, bool useBias, JobSystem* jobSystem) {
  Profiler::Begin("SolveVelocitySubstep");
  const bool own = !mContactBatches.mLive;
  if (own) PrepareContactBatches();
  // The softness depends only on the substep and on whether one or both
  // bodies are dynamic: worked out once per pass, not per contact.
  const ContactSoftness soft[2] = {ComputeContactSoftness(mSettings, h, false),
                                   ComputeContactSoftness(mSettings, h, true)};
  RunBatchedColors(
      jobSystem, [this, &soft, h, useBias](uint32_t index) { SolveVelocityBatch(index, soft, h, useBias); },
      [this, &soft, h, useBias](uint32_t item) { SolveVelocityItem(item, soft, h, useBias); });
  mContactBatches.mWrittenBack = false;
  if (own) FinishContactBatches();
  Profiler::End();
}

void PhysicsSystem::SolvePositions(JobSystem* jobSystem) {
  if (mSettings.mNumPositionSteps == 0) return;
  Profiler::Begin("SolvePositions");
  const bool own = !mContactBatches.mLive;
  if (own) PrepareContactBatches();
  ContactBatches& cb = mContactBatches;
  for (uint32_t i = 0; i < mContactConstraints.size(); ++i)
    if (cb.mBatched[i] == 0)
      for (ContactConstraintPoint& p : mContactConstraints[i].mPoints) p.mPositionImpulse = 0.0f;
  for (BatchPoint& p : cb.mPoints) std::fill(std::begin(p.mPositionImpulse), std::end(p.mPositionImpulse), 0.0f);
  cb.mPositionImpulsesRestarted = true;
  const float factor = mSettings.mBaumgarte;
  for (uint32_t it = 0; it < mSettings.mNumPositionSteps; ++it) {
    // The last iteration writes each batch back while it is at hand.
    const bool last = it + 1 == mSettings.mNumPositionSteps;
    RunBatchedColors(
        jobSystem, [this, factor, last](uint32_t index) { SolvePositionBatch(index, factor, last, true); },
        [this, factor](uint32_t item) { SolvePositionItem(item, factor); });
  }
  cb.mWrittenBack = true;
  if (own) FinishContactBatches();
  Profiler::End();
}

}  // namespace Qorvik
