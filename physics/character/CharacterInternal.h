// What the character's two source files share: the body filter of its world
// queries and the contact normal of a hit.
#pragma once

#include <cmath>

#include "physics/body/BodyManager.h"
#include "physics/system/QueryFilters.h"

namespace Qorvik {

// Every body but sensors: a trigger volume must not stop, hold up or be
// pushed by the character. Ids of bodies that are gone pass; the query
// skips those itself.
class CharacterBodyFilter : public BodyFilter {
 public:
  explicit CharacterBodyFilter(const BodyManager& bodies) : mBodies(bodies) {}
  bool ShouldCollide(const BodyID& id) const override {
    const Body* body = mBodies.TryGetBody(id);
    return body == nullptr || !body->IsSensor();
  }

 private:
  const BodyManager& mBodies;
};

// The unit vector from the hit thing toward the character: minus the hit's
// penetration axis, or up where the axis has no direction.
inline Vec3 HitNormal(const Vec3& penetrationAxis, const Vec3& up) {
  const float lenSq = penetrationAxis.LengthSq();
  if (lenSq > 1e-24f) return -penetrationAxis / std::sqrt(lenSq);
  return up;
}

}  // namespace Qorvik
