// The filters a scene query passes each candidate body through, besides the
// broad phase's layer filter: by object layer, by id, and by the body itself.
// Each base accepts everything; a caller overrides what it needs.
//
//   class NotMe : public BodyFilter {
//    public:
//     explicit NotMe(BodyID me) : mMe(me) {}
//     bool ShouldCollide(const BodyID& id) const override { return id != mMe; }
//     BodyID mMe;
//   };
//   world.CastRay(ray, settings, collector, BroadPhaseLayerFilter(), ObjectLayerFilter(), NotMe(self));
#pragma once

#include "physics/body/Body.h"
#include "physics/shapes/Shape.h"

namespace Qorvik {

// A world ray: origin and direction, the direction carrying its length.
using RRayCast = RayCast;

class ObjectLayerFilter {
 public:
  virtual ~ObjectLayerFilter() = default;
  virtual bool ShouldCollide(ObjectLayer layer) const;
};

class BodyFilter {
 public:
  virtual ~BodyFilter() = default;
  // Asked first, by id.
  virtual bool ShouldCollide(const BodyID& id) const;
  // Asked after, with the body; only ray casts ask it.
  virtual bool ShouldCollideLocked(const Body& body) const;
};

}  // namespace Qorvik
