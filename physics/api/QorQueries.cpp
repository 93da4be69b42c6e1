// The qor_query_ functions: rays, points, boxes and placed or swept shapes
// against a world, every filter open, the hits in a fixed order.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "physics/api/QorInternal.h"

using namespace Qorvik;
using namespace qor;

namespace {

// Fills a result record before any search: value-initialisation zeroes the other fields and the
// body id becomes all ones, so a miss does not read as a hit on body 0.
qor_raycast_hit NoHit() {
  qor_raycast_hit h{};
  h.body_id = 0xFFFFFFFFu;
  return h;
}

// Only normalises; what becomes of a zero-length vector is decided by Normalized(), not here.
Vec3 UnitOrUp(const Vec3& v) { return v.Normalized(); }

// The body's shape space: rotation q, origin at the centre of mass less the
// rotated, scaled centre of mass of the shape.
Vec3 SurfaceNormalAt(const Body& body, const SubShapeID& subShape, const Vec3& worldPoint) {
  const Quat& q = body.GetRotation();
  const Shape* shape = body.GetShape();
  // With the body at (0,5,0), no rotation, a shape centre of mass of (0,1,0) and scale 2, the
  // origin comes out at (0,3,0).
  const Vec3 origin = body.GetPosition() - q * (shape->GetCenterOfMass() * body.GetScale());
  const Vec3 local = q.InverseRotate(worldPoint - origin);
  // The shape answers in its own space, so its normal is turned back by q into the world before it
  // is made unit.
  return UnitOrUp(q * shape->GetSurfaceNormal(subShape, local));
}

// The start pose of a placed or swept shape: the rotation made unit (the
// identity for a zero or broken one), scale one.
Mat44 ShapePose(const qor_vec3& position, const qor_quat& rotation) {
  return Mat44::sRotationTranslation(ToUnitQuat(rotation), ToVec3(position));
}

// A ray or a pose the queries can compute with: a NaN origin would report
// a hit at fraction 0 on the first body, an infinite direction one at 0 on
// whatever the sweep starts next to.
bool CheckRay(const qor_vec3& origin, const qor_vec3& direction, const char* fn) {
  return CheckFinite(origin, fn, "origin") && CheckFinite(direction, fn, "direction");
}
// A zero quaternion is finite and passes; ShapePose then turns it into the identity.
bool CheckPose(const qor_vec3& position, const qor_quat& rotation, const char* fn) {
  return CheckFinite(position, fn, "position") && CheckFinite(rotation, fn, "rotation");
}

// Fractions ascending with NaNs last, so that a broken ray still sorts by a
// strict order.
bool FractionLess(float a, float b) {
  // A number comes before a NaN, a NaN before nothing, and two NaNs tie: (0.2, NaN) gives true,
  // (NaN, 0.2) and (NaN, NaN) give false. A plain a < b would make NaN tie with every number,
  // which breaks the strict weak order std::sort requires.
  if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
  return a < b;
}

// Breaks ties between hits by ids alone, so the order does not depend on how the engine walked its
// trees. Fits a hit type that has both mBodyID and mSubShapeID2.
template <class Hit>
bool BodyThenSubShape(const Hit& a, const Hit& b) {
  if (a.mBodyID != b.mBodyID) return a.mBodyID < b.mBodyID;
  return a.mSubShapeID2.GetValue() < b.mSubShapeID2.GetValue();
}

}  // namespace

extern "C" {

int qor_query_raycast_closest(const qor_world* w, qor_vec3 origin, qor_vec3 direction, qor_raycast_hit* out) {
  static const char* const fn = "qor_query_raycast_closest";
  if (!w || !out) {
    Err(text::kNull, fn);
    return 0;
  }
  *out = NoHit();
  // Runs after the reset of out, so a refused ray still leaves the no-hit record behind.
  if (!CheckRay(origin, direction, fn)) return 0;
  return Call(fn, 0, [&]() -> int {
    const RRayCast ray{ToVec3(origin), ToVec3(direction)};
    RayCastResult hit;
    if (!w->system.CastRayClosest(ray, hit)) return 0;
    // The direction is used at its full length, not as a unit vector: origin (0,10,0), direction
    // (0,-20,0) and fraction 0.25 give the point (0,5,0).
    const Vec3 point = ray.mOrigin + ray.mDirection * hit.mFraction;
    out->body_id = hit.mBodyID;
    out->fraction = hit.mFraction;
    out->point = FromVec3(point);
    out->sub_shape_id = hit.mSubShapeID2.GetValue();
    // If the lookup finds no body, the normal keeps the zero from NoHit() and the call still
    // reports the hit.
    if (const Body* body = w->system.GetBodyManager().TryGetBody(BodyID(hit.mBodyID)))
      out->normal = FromVec3(SurfaceNormalAt(*body, hit.mSubShapeID2, point));
    return 1;
  });
}

uint32_t qor_query_raycast_all(const qor_world* w, qor_vec3 origin, qor_vec3 direction, qor_ray_callback cb, void* user) {
  static const char* const fn = "qor_query_raycast_all";
  if (!w) {
    Err(text::kNull, fn);
    return 0;
  }
  if (!CheckRay(origin, direction, fn)) return 0;
  return Call(fn, uint32_t(0), [&]() -> uint32_t {
    const RRayCast ray{ToVec3(origin), ToVec3(direction)};
    RayCastSettings settings;
    // Set explicitly so that which hits are counted does not hang on the engine's defaults.
    settings.mTreatBackFacesAsHits = 0;
    settings.mReportExit = 0;
    settings.mTreatConvexAsSolid = 1;
    AllHitCollisionCollector<RayCastResult> hits;
    w->system.CastRay(ray, settings, hits, BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
    // Fractions are compared both ways; only a tie goes on to the ids. Hits (0.5, body 7), (0.5,
    // body 3), (0.2, body 9) are handed out as bodies 9, 3, 7.
    std::sort(hits.mHits.begin(), hits.mHits.end(), [](const RayCastResult& a, const RayCastResult& b) {
      if (FractionLess(a.mFraction, b.mFraction)) return true;
      if (FractionLess(b.mFraction, a.mFraction)) return false;
      return BodyThenSubShape(a, b);
    });
    // Callbacks run only after the cast has ended and the hits are sorted; without a callback the
    // function just counts.
    if (cb) {
      for (const RayCastResult& h : hits.mHits) {
        // The record lives for one turn of the loop, so a callback must copy whatever it wants to
        // keep.
        qor_raycast_hit rec{};
        rec.body_id = h.mBodyID;
        rec.fraction = h.mFraction;
        rec.point = FromVec3(ray.mOrigin + ray.mDirection * h.mFraction);
        rec.sub_shape_id = h.mSubShapeID2.GetValue();
        cb(&rec, user);
      }
    }
    // Counts hits, not bodies: a body hit in several sub-shapes adds one for each hit.
    return uint32_t(hits.mHits.size());
  });
}

uint32_t qor_query_collide_point(const qor_world* w, qor_vec3 point, qor_body_callback cb, void* user) {
  static const char* const fn = "qor_query_collide_point";
  if (!w) {
    Err(text::kNull, fn);
    return 0;
  }
  if (!CheckFinite(point, fn, "point")) return 0;
  return Call(fn, uint32_t(0), [&]() -> uint32_t {
    AllHitCollisionCollector<CollidePointResult> hits;
    w->system.CollidePoint(ToVec3(point), hits, BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
    // Equal bodies end up side by side but are not merged, so a body can be passed to the callback
    // more than once, unlike in qor_query_collide_shape.
    std::sort(hits.mHits.begin(), hits.mHits.end(), BodyThenSubShape<CollidePointResult>);
    if (cb)
      for (const CollidePointResult& h : hits.mHits) cb(h.mBodyID, user);
    return uint32_t(hits.mHits.size());
  });
}

uint32_t qor_query_collide_aabox(qor_world* w, const qor_aabox* box, qor_body_callback cb, void* user) {
  static const char* const fn = "qor_query_collide_aabox";
  if (!w) {
    Err(text::kNull, fn);
    return 0;
  }
  // It rebuilds the trees, which a step in progress is walking.
  if (!EnterWorld(w, fn)) return 0;
  // A null box is as much a missing argument as a null world.
  if (!box) {
    Err(text::kNull, fn);
    return 0;
  }
  if (!CheckFinite(box->min, fn, "min") || !CheckFinite(box->max, fn, "max")) return 0;
  return Call(fn, uint32_t(0), [&]() -> uint32_t {
    w->system.OptimizeBroadPhase();
    std::vector<BodyID> ids;
    const AABox query(ToVec3(box->min), ToVec3(box->max));
    // The ids come from the broad phase alone; the bodies' actual shapes are not tested against
    // the box here.
    w->system.GetBroadPhase().CollideAABox(query, BroadPhaseLayerFilter(), ids);
    // Sorts by the same combined value the callback receives, so callers see ascending ids.
    std::sort(ids.begin(), ids.end(), [](const BodyID& a, const BodyID& b) {
      return a.GetIndexAndSequenceNumber() < b.GetIndexAndSequenceNumber();
    });
    if (cb)
      for (const BodyID& id : ids) cb(id.GetIndexAndSequenceNumber(), user);
    return uint32_t(ids.size());
  });
}

int qor_query_cast_shape_closest(const qor_world* w, const qor_shape* shape, qor_vec3 position, qor_quat rotation,
                                 qor_vec3 direction, qor_raycast_hit* out) {
  static const char* const fn = "qor_query_cast_shape_closest";
  if (!w || !shape || !out) {
    Err(text::kNull, fn);
    return 0;
  }
  *out = NoHit();
  if (!CheckPose(position, rotation, fn) || !CheckFinite(direction, fn, "direction")) return 0;
  return Call(fn, 0, [&]() -> int {
    ClosestHitCollisionCollector<ShapeCastResult> closest;
    w->system.CastShape(ToShape(shape), Vec3(1, 1, 1), ShapePose(position, rotation), ToVec3(direction), ShapeCastSettings(),
                        closest, BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
    if (!closest.HadHit()) return 0;
    const ShapeCastResult& hit = closest.GetHit();
    out->body_id = hit.mBodyID2;
    out->fraction = hit.mFraction;
    // Taken from the contact on the hit body, not worked out from the fraction as the ray query
    // does.
    out->point = FromVec3(hit.mContactPointOn2);
    // The normal runs opposite to the penetration axis the cast reports, scaled to unit length.
    out->normal = FromVec3(UnitOrUp(-hit.mPenetrationAxis));
    out->sub_shape_id = hit.mSubShapeID2.GetValue();
    return 1;
  });
}

uint32_t qor_query_collide_shape(const qor_world* w, const qor_shape* shape, qor_vec3 position, qor_quat rotation,
                                 qor_body_callback cb, void* user) {
  static const char* const fn = "qor_query_collide_shape";
  if (!w || !shape) {
    Err(text::kNull, fn);
    return 0;
  }
  if (!CheckPose(position, rotation, fn)) return 0;
  return Call(fn, uint32_t(0), [&]() -> uint32_t {
    AllHitCollisionCollector<CollideShapeResult> hits;
    w->system.CollideShape(ToShape(shape), Vec3(1, 1, 1), ShapePose(position, rotation), CollideShapeSettings(), hits,
                           BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
    // The body id must stay the first key, because the loop below finds repeats by comparing
    // neighbours. The two sub-shape ids only settle the order within a body.
    std::sort(hits.mHits.begin(), hits.mHits.end(), [](const CollideShapeResult& a, const CollideShapeResult& b) {
      if (a.mBodyID2 != b.mBodyID2) return a.mBodyID2 < b.mBodyID2;
      if (a.mSubShapeID2.GetValue() != b.mSubShapeID2.GetValue())
        return a.mSubShapeID2.GetValue() < b.mSubShapeID2.GetValue();
      return a.mSubShapeID1.GetValue() < b.mSubShapeID1.GetValue();
    });
    uint32_t count = 0;
    for (size_t i = 0; i < hits.mHits.size(); ++i) {
      // Reports each body once: sorted ids 3, 3, 5, 5, 5, 8 call back with 3, 5, 8 and return 3.
      // The i > 0 test keeps the first entry from looking before the start of the list.
      if (i > 0 && hits.mHits[i].mBodyID2 == hits.mHits[i - 1].mBodyID2) continue;
      ++count;
      if (cb) cb(hits.mHits[i].mBodyID2, user);
    }
    return count;
  });
}

}  // extern "C"
