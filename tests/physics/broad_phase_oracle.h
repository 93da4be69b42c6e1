// Brute-force answers for the broad phase, shared by its tests and its fuzz
// target: the inclusive box test, each body's tree box, and the candidate
// pairs of a world found by testing every body against every other.
#pragma once

#include <algorithm>
#include <vector>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/broadphase/BroadPhase.h"
#include "physics/system/PhysicsSettings.h"

namespace physics_test {

using namespace Qorvik;

inline bool Touch(const AABox& a, const AABox& b) {
  return a.max.x >= b.min.x && b.max.x >= a.min.x && a.max.y >= b.min.y && b.max.y >= a.min.y && a.max.z >= b.min.z &&
         b.max.z >= a.min.z;
}

inline AABox Grown(AABox box, float by) {
  box.ExpandBy(Vec3::sReplicate(by));
  return box;
}

inline bool IsQueryBody(const Body& b) {
  return b.GetBroadPhaseLayer() == BroadPhaseLayers::DYNAMIC && (b.IsActive() || b.IsKinematic());
}

// The box a body has in its tree after a rebuild with step dt.
inline AABox TreeBox(const Body& b, const PhysicsSettings& settings, float dt) {
  if (b.GetBroadPhaseLayer() == BroadPhaseLayers::STATIC) return Grown(b.GetWorldSpaceBounds(), settings.mBroadPhaseMargin * 0.5f);
  AABox box = Grown(b.GetWorldSpaceBounds(), settings.mBroadPhaseMargin);
  if (const MotionProperties* mp = b.GetMotionProperties())
    box.Encapsulate(box.Translated(mp->GetLinearVelocity() * (settings.mBroadPhaseVelocityExpansion * dt)));
  return box;
}

// Every query body against every body in the table, sorted and without
// duplicates. The tree boxes are handed in (TreeBox of each slot, or what a
// caller made of them).
inline std::vector<BroadPhase::BodyPair> OraclePairs(const BodyManager& manager, const PhysicsSettings& settings,
                                                     const std::vector<AABox>& treeBoxes) {
  const std::vector<Body*>& slots = manager.GetBodies();
  std::vector<BroadPhase::BodyPair> pairs;
  for (const Body* q : slots) {
    if (q == nullptr || !IsQueryBody(*q)) continue;
    const AABox qBox = Grown(q->GetWorldSpaceBounds(), settings.mBroadPhaseMargin);
    for (size_t i = 0; i < slots.size(); ++i) {
      const Body* h = slots[i];
      if (h == nullptr || h == q || !Touch(qBox, treeBoxes[i])) continue;
      // Static hits, and higher ids, name the query body first; a lower id
      // that does not query itself comes first.
      if (h->GetBroadPhaseLayer() == BroadPhaseLayers::STATIC || h->GetID() > q->GetID())
        pairs.push_back({q->GetID(), h->GetID()});
      else if (!IsQueryBody(*h))
        pairs.push_back({h->GetID(), q->GetID()});
    }
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

inline std::vector<AABox> TreeBoxes(const BodyManager& manager, const PhysicsSettings& settings, float dt) {
  std::vector<AABox> boxes(manager.GetBodies().size());
  for (size_t i = 0; i < boxes.size(); ++i)
    if (const Body* b = manager.GetBodies()[i]) boxes[i] = TreeBox(*b, settings, dt);
  return boxes;
}

}  // namespace physics_test
