// The step's contacts in batches of four for the contact passes: contacts of
// one colour (no two share a dynamic body) side by side, one a lane, so that
// one warm start, velocity iteration or position iteration serves four
// contacts at once with each lane's bits those of the one-contact code.
//
// The world fills the batches from its contact constraints after colouring
// (PhysicsSystem::PrepareContactBatches), runs its contact passes on them,
// and writes what the passes change (impulses, friction anchors, position
// impulses, rolling and spin impulses) back into the constraints when they
// are done (FinishContactBatches). The bodies' velocities and poses are read
// from the bodies at the start of every batch and written back at its end,
// so joints and body passes between batches see them as ever. The batches
// are laid out in the order the passes visit them, colour after colour, so a
// pass streams through memory; a point slot holds what the velocity passes
// read first.
//
// Within a colour the order of the items cannot change a bit (they share no
// dynamic body), so a colour's contacts are batched by their point counts,
// and the colour's other items (joints, contacts that move nothing) follow
// one by one. The overflow is run item by item, in its order.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/system/ContactConstraint.h"
#include "physics/system/SolverLanes.h"

namespace Qorvik {

class MotionProperties;

// The k-th points of a batch's four contacts. Rows are [component][lane],
// the three rows of a point [row][component][lane] with the normal first.
// Its runs of rows mirror runs of a ContactConstraintPoint's floats, so
// that four points go in and out by whole rows.
struct alignas(16) BatchPoint {
  float mNormalImpulse[4];
  float mTangent1Impulse[4];
  float mTangent2Impulse[4];
  float mNormalMass[4];
  float mTangent1Mass[4];
  float mTangent2Mass[4];
  float mSeparation[4];
  float mAnchorValid[4];     // all bits set where the friction anchors hold
  float mTurn1[3][3][4];     // the turn a unit impulse along the row gives each body
  float mTurn2[3][3][4];
  // The arms: crossed with a row's direction they give its angular rows,
  // bit for bit those of the set-up, in fewer bytes to stream every pass.
  float mArm1[3][4];
  float mArm2[3][4];
  float mFrictionAnchor1[3][4];
  float mFrictionAnchor2[3][4];
  // The position iterations'.
  float mLocalAnchor1[3][4];
  float mLocalAnchor2[3][4];
  float mPositionImpulse[4];
};

struct alignas(16) ContactBatch {
  static constexpr uint32_t cNoContact = 0xFFFFFFFFu;

  // Nothing is set here: the batching sets the contacts and the point
  // slots, and filling a batch writes every other field before a pass reads
  // it. Setting any field where the batches are made (often not the thread
  // that fills and then solves them) would fetch each batch's line to that
  // thread for nothing.
  ContactBatch() {}

  float mNormal[3][4];
  float mTangent1[3][4];
  float mTangent2[3][4];
  float mLinear1[3][4];
  float mLinear2[3][4];
  float mCentreGap[4];
  float mFriction[4];       // the friction coefficient of the sliding state
  float mSurface1[4];       // the surface velocity along each tangent
  float mSurface2[4];
  float mNumPoints[4];      // each lane's, 0 for an empty lane
  float mBlock[4];          // all bits where the normal rows are a Jacobi block
  float mOneDynamic[4];     // all bits where exactly one body is dynamic
  float mOpposeSliding[4];  // all bits where sliding friction opposes the slide
  float mSpinImpulse[4];
  float mRollingImpulse[4];
  Body* mBody1[4];
  Body* mBody2[4];
  MotionProperties* mMotion1[4];  // the bodies' own, null for one without
  MotionProperties* mMotion2[4];
  uint32_t mContact[4];     // the constraint's index, cNoContact for an empty lane
  uint32_t mPointBegin;  // into ContactBatches::mPoints
  uint32_t mNumPointSlots;  // the most points of a lane
  // Bit i for lane i: the body is dynamic (only those are written), the
  // contact has spin or rolling friction (solved lane by lane).
  uint8_t mDynamic1;
  uint8_t mDynamic2;
  uint8_t mSpinOrRolling;
};

// Items that a pass runs as one: the batches of contacts of one colour and
// the colour's other items after them (any order within a colour gives the
// same bits), or the overflow's items alone, in their order.
struct BatchGroup {
  uint32_t mBatchBegin, mBatchEnd;  // in ContactBatches::mBatches
  uint32_t mItemBegin, mItemEnd;    // in ContactBatches::mItems
};

struct ContactBatches {
  std::vector<ContactBatch> mBatches;
  std::vector<BatchPoint> mPoints;  // only ever grows: every slot in use is written whole
  std::vector<BatchGroup> mGroups;
  std::vector<uint32_t> mItems;
  // The passes one by one: a group per used colour, then the overflow's;
  // per colour its batches and items together (its work units).
  bool mByColor = false;
  std::vector<uint32_t> mColorUnits;
  // The island schedule: the end of each run's groups (its islands' items
  // regrouped by colour, which keeps every island's order), and each
  // large-island block's group by the block's first item.
  std::vector<uint32_t> mRunGroupEnds;
  std::vector<uint32_t> mSplitGroupOf;
  // Per contact constraint: 1 when a batch holds it; while batching, its
  // class (0 for none: cBatchable, the dynamic bodies, the point count)
  // and its two bodies' indices.
  static constexpr uint8_t cBatchable = 0x80, cDynamic1 = 0x10, cDynamic2 = 0x20, cPointCount = 0x07;
  std::vector<uint8_t> mBatched;
  std::vector<uint8_t> mClass;
  std::vector<uint32_t> mBodies;
  // Per body index the last group (plus 1) whose batches move it.
  std::vector<uint32_t> mMovedBy;
  // While batching: a run's items by colour.
  std::vector<std::vector<uint32_t>> mByColorScratch;
  // The point slots the batches so far take.
  uint32_t mNumSlots = 0;
  // What a group holds once batched: its batches, the items in none, the
  // point slots of its batches and its contacts.
  struct GroupCount {
    uint32_t mBatches = 0, mItems = 0, mSlots = 0, mContacts = 0;
  };
  // The large islands' blocks' groups, when laid out on several threads:
  // per block what its group holds, each region part's marks of the
  // bodies moved (a stamp per block, from mStampBase on, so that no mark of
  // an earlier step matches), and where the blocks' batches' point slots
  // start.
  std::vector<GroupCount> mSplitCounts;
  std::vector<std::vector<uint32_t>> mPartMovedBy;
  uint32_t mStampBase = 0;
  std::vector<uint32_t> mSplitSlotBegins;
  // The blocks in the order their groups are placed, and per lane where
  // its blocks start in it.
  std::vector<uint32_t> mPlacementOrder;
  std::vector<uint32_t> mPlacementLaneStarts;
  bool mLive = false;
  // What the passes did to the points beyond a lane's count (kept in no
  // slot): impulses emptied (no warm start), position impulses restarted.
  bool mImpulsesEmptied = false;
  bool mPositionImpulsesRestarted = false;
  // No pass changed a batch since it was last written back.
  bool mWrittenBack = true;
};

// One pass's operation on one batch, each lane as the one-contact code
// (PhysicsSystem::WarmStartContact, SolveContactWith, SolveContactPosition)
// does it; `contacts` are the constraints the lanes name, `points` the
// batch's point slots. The warm start applies the impulses (its resets are
// the caller's); soft is the softness for two dynamic bodies, then for one.
namespace ContactBatching {
void WarmStart(ContactBatch& b, BatchPoint* points);
void SolveVelocity(const PhysicsSettings& settings, const std::vector<ContactConstraint>& contacts,
                   const ContactSoftness* soft, float h, bool biased, ContactBatch& b, BatchPoint* points);
void SolvePosition(const PhysicsSettings& settings, const std::vector<ContactConstraint>& contacts, float factor,
                   ContactBatch& b, BatchPoint* points);
}  // namespace ContactBatching

}  // namespace Qorvik
