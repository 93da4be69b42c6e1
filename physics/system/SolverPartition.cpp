// The active bodies cut into one piece of space per solver lane, for the
// islands too large for one worker (SolverSchedule.h): the bodies' pieces
// halved again and again along their longest side, in proportion to the
// lanes either half gets. A lane's items then mostly touch its own bodies,
// in every colour and pass, so its thread finds them in its cache and
// waits on its neighbours only for the items along the cuts.
//
// Which lane runs a body changes no bit of the result, only how much the
// lanes wait; the cut depends only on the positions, so it is the same on
// every run.
#include <algorithm>
#include <cmath>

#include "physics/core/CoreSort.h"
#include "physics/system/PhysicsSystem.h"

namespace Qorvik {

void PhysicsSystem::PartitionActiveBodies(uint32_t numLanes) {
  SolverSchedule& s = mSolverSchedule;
  const std::vector<BodyID>& active = mBodyManager.GetActiveBodies();
  const uint32_t numActive = uint32_t(active.size());
  numLanes = std::clamp<uint32_t>(numLanes, 1, SolverSchedule::cMaxLanes);
  s.mPartitionLanes = numLanes;
  s.mPartitionTick = mTick;
  s.mBodyLane.assign(numActive, 0);
  // Kept from cut to cut: a slot's stale lane only sends a stage's work
  // to a thread that no longer holds it.
  if (s.mSlotLane.size() < mBodyManager.GetMaxBodies()) s.mSlotLane.resize(mBodyManager.GetMaxBodies(), SolverSchedule::cNoLane);
  if (numLanes == 1) return;

  std::vector<SolverSchedule::PlacedBody>& placed = s.mPlaced;
  placed.resize(numActive);
  for (uint32_t i = 0; i < numActive; ++i) {
    const Body* body = mBodyManager.TryGetBody(active[i]);
    const Vec3 p = body != nullptr ? body->GetPosition() : Vec3::sZero();
    placed[i] = {{FloatOrderKey(p.x), FloatOrderKey(p.y), FloatOrderKey(p.z)}, i};
  }
  struct Piece {
    uint32_t mBegin, mEnd, mLaneBegin, mLanes;
  };
  Piece stack[SolverSchedule::cMaxLanes];
  uint32_t depth = 0;
  stack[depth++] = {0, numActive, 0, numLanes};
  while (depth > 0) {
    const Piece piece = stack[--depth];
    SolverSchedule::PlacedBody* begin = placed.data() + piece.mBegin;
    SolverSchedule::PlacedBody* end = placed.data() + piece.mEnd;
    if (piece.mLanes == 1) {
      for (const SolverSchedule::PlacedBody* b = begin; b != end; ++b) {
        s.mBodyLane[b->mBody] = uint16_t(piece.mLaneBegin);
        if (const uint32_t slot = active[b->mBody].GetIndex(); slot < s.mSlotLane.size())
          s.mSlotLane[slot] = uint16_t(piece.mLaneBegin);
      }
      continue;
    }
    uint32_t lo[3] = {~0u, ~0u, ~0u}, hi[3] = {0, 0, 0};
    for (const SolverSchedule::PlacedBody* b = begin; b != end; ++b)
      for (uint32_t a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], b->mKey[a]);
        hi[a] = std::max(hi[a], b->mKey[a]);
      }
    // Longest in space: the keys' own spread is no measure of length (the
    // floats' bits crowd near zero), and a piece cut along a short side
    // becomes a slab whose bodies nearly all lie along its cuts. A side
    // that is not finite counts as none.
    uint32_t axis = 0;
    float longest = -1.0f;
    for (uint32_t a = 0; a < 3; ++a) {
      const float length = FloatFromOrderKey(hi[a]) - FloatFromOrderKey(lo[a]);
      if (std::isfinite(length) && length > longest) {
        longest = length;
        axis = a;
      }
    }
    const uint32_t leftLanes = piece.mLanes / 2;
    const uint32_t mid = piece.mBegin + uint32_t(uint64_t(piece.mEnd - piece.mBegin) * leftLanes / piece.mLanes);
    std::nth_element(begin, placed.data() + mid, end,
                     [axis](const SolverSchedule::PlacedBody& a, const SolverSchedule::PlacedBody& b) {
                       return a.mKey[axis] != b.mKey[axis] ? a.mKey[axis] < b.mKey[axis] : a.mBody < b.mBody;
                     });
    stack[depth++] = {piece.mBegin, mid, piece.mLaneBegin, leftLanes};
    stack[depth++] = {mid, piece.mEnd, piece.mLaneBegin + leftLanes, piece.mLanes - leftLanes};
  }
}

}  // namespace Qorvik
