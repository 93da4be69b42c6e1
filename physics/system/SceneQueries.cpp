// Scene queries: rays, points, shape overlaps, shape casts and triangle
// gathering over a world's bodies, with the filter bases.
#include <vector>

#include "physics/body/BodyManager.h"
#include "physics/collision/CollideConvexVsConvex.h"
#include "physics/system/PhysicsSystem.h"
#include "physics/system/QueryFilters.h"

namespace Qorvik {

// Answers spatial questions about a world's bodies in two stages. The broad phase first collects
// the ids of bodies whose bounds may match, then each surviving body's shape is tested exactly and
// reports to the caller's collector. Rays and points are moved into the body's own space, while
// shape tests and shape casts stay in world space and hand both transforms and scales to the
// dispatcher. Queries with a collector share one loop for filtering and early exit; triangle
// gathering runs its own loop, and the direct shape against shape test uses no bodies at all.
bool ObjectLayerFilter::ShouldCollide(ObjectLayer) const { return true; }
bool BodyFilter::ShouldCollide(const BodyID&) const { return true; }
bool BodyFilter::ShouldCollideLocked(const Body&) const { return true; }

namespace {

// Which body filter operations a query asks.
enum class BodyFilterUse { ByID, ByIDAndBody };

// The frame every query shares over candidates sorted by id: skip ids that
// no longer name a body, ask the filters, store the id in the collector's
// context, test, and stop once the collector asks to.
template <class Collector, class Test>
void VisitCandidates(const BodyManager& bodies, const std::vector<BodyID>& candidates,
                     const ObjectLayerFilter& objectLayerFilter, const BodyFilter& bodyFilter, BodyFilterUse use,
                     Collector& collector, const Test& test) {
  for (const BodyID& id : candidates) {
    const Body* body = bodies.TryGetBody(id);
    // An id with no body is skipped before the layer filter, which reads the layer from the body.
    if (body == nullptr) continue;
    if (!objectLayerFilter.ShouldCollide(body->GetObjectLayer())) continue;
    if (!bodyFilter.ShouldCollide(id)) continue;
    // With ByID the body overload is not called, so a filter that rejects only in
    // ShouldCollideLocked has no effect on point, overlap and shape cast queries.
    if (use == BodyFilterUse::ByIDAndBody && !bodyFilter.ShouldCollideLocked(*body)) continue;
    // The tests start from empty sub-shape ids and are not told the body's id, so this context is
    // what ties a hit to its body. It must be set before the test, as hits are reported during it.
    collector.SetContext(id.GetIndexAndSequenceNumber());
    test(*body);
    // Asked after the test, so a collector that already wants to stop on entry still has the first
    // accepted body tested.
    if (collector.ShouldEarlyOut()) return;
  }
}

// A body scale as a scaled shape applies it to what enters its inner shape:
// divided out per axis, which keeps a ray's fractions. Scale 1 passes
// through untouched, bit for bit.
bool IsUnitScale(const Vec3& scale) { return scale == Vec3(1, 1, 1); }

// The empty sub-shape id that every body's test starts from.
SubShapeIDCreator EmptyCreator() { return SubShapeIDCreator(0, 0); }

}  // namespace

void PhysicsSystem::CastRay(const RRayCast& ray, const RayCastSettings& settings,
                            CollisionCollector<RayCastResult>& collector,
                            const BroadPhaseLayerFilter& broadPhaseLayerFilter,
                            const ObjectLayerFilter& objectLayerFilter, const BodyFilter& bodyFilter) const {
  EnsureBroadPhase();
  std::vector<BodyID> candidates;
  // The candidate search uses the world ray over its full length; only the exact test below works
  // in local space.
  mBroadPhase.CastRay(ray.mOrigin, ray.mDirection, broadPhaseLayerFilter, candidates);
  VisitCandidates(mBodyManager, candidates, objectLayerFilter, bodyFilter, BodyFilterUse::ByIDAndBody, collector,
                  [&](const Body& body) {
                    const Mat44 toLocal = body.GetWorldTransform().InversedRotationTranslation();
                    // The origin is a point and takes the full inverse transform; the direction
                    // takes only the rotation, since a translation would change its length and
                    // heading.
                    RayCast local{toLocal * ray.mOrigin, toLocal.Multiply3x3(ray.mDirection)};
                    const Vec3& scale = body.GetScale();
                    // Origin and direction are divided alike, so hit fractions need no conversion
                    // back. With scale 2 on x, origin -4 and direction 8 become -2 and 4: a
                    // surface at local -1 lies at world -2, and both rays reach it at fraction
                    // 0.25.
                    if (!IsUnitScale(scale)) local = {local.mOrigin / scale, local.mDirection / scale};
                    body.GetShape()->CastRay(local, settings, EmptyCreator(), collector);
                  });
}

// Returns false on a miss and leaves out as it was, so the caller must check the result before
// reading it.
bool PhysicsSystem::CastRayClosest(const RRayCast& ray, RayCastResult& out) const {
  ClosestHitCollisionCollector<RayCastResult> closest;
  RayCastSettings settings;
  settings.mTreatBackFacesAsHits = 0;
  settings.mReportExit = 0;
  settings.mTreatConvexAsSolid = 1;
  CastRay(ray, settings, closest, BroadPhaseLayerFilter(), ObjectLayerFilter(), BodyFilter());
  if (!closest.HadHit()) return false;
  out = closest.GetHit();
  return true;
}

void PhysicsSystem::CollidePoint(const Vec3& point, CollisionCollector<CollidePointResult>& collector,
                                 const BroadPhaseLayerFilter& broadPhaseLayerFilter,
                                 const ObjectLayerFilter& objectLayerFilter, const BodyFilter& bodyFilter) const {
  EnsureBroadPhase();
  std::vector<BodyID> candidates;
  mBroadPhase.CollidePoint(point, broadPhaseLayerFilter, candidates);
  VisitCandidates(mBodyManager, candidates, objectLayerFilter, bodyFilter, BodyFilterUse::ByID, collector,
                  [&](const Body& body) {
                    Vec3 local = body.GetWorldTransform().InversedRotationTranslation() * point;
                    const Vec3& scale = body.GetScale();
                    // The inverse above undoes only rotation and translation, so the scale comes
                    // off last: with scale 2, a point 3 from the body's origin along x is tested
                    // at 1.5.
                    if (!IsUnitScale(scale)) local = local / scale;
                    body.GetShape()->CollidePoint(local, EmptyCreator(), collector);
                  });
}

void PhysicsSystem::CollideShape(const Shape* shape, const Vec3& scale, const Mat44& centerOfMassTransform,
                                 const CollideShapeSettings& settings,
                                 CollisionCollector<CollideShapeResult>& collector,
                                 const BroadPhaseLayerFilter& broadPhaseLayerFilter,
                                 const ObjectLayerFilter& objectLayerFilter, const BodyFilter& bodyFilter) const {
  // A null shape reports nothing and returns before the broad phase is touched.
  if (shape == nullptr) return;
  EnsureBroadPhase();
  // Contacts up to the maximum separation count, so bodies that far away
  // are candidates too.
  AABox bounds = shape->GetWorldSpaceBounds(centerOfMassTransform, scale);
  // Without this, with a maximum separation of 0.1, a body 0.05 away could be dropped here and its
  // contact never reported.
  bounds.ExpandBy(Vec3::sReplicate(settings.mMaxSeparationDistance));
  std::vector<BodyID> candidates;
  mBroadPhase.CollideAABox(bounds, broadPhaseLayerFilter, candidates);
  const ConvexScratchScope scratch;  // one for every body the shape meets
  VisitCandidates(mBodyManager, candidates, objectLayerFilter, bodyFilter, BodyFilterUse::ByID, collector,
                  [&](const Body& body) {
                    // The query shape goes first and the body's shape second for every body, so
                    // the two sides of a result keep the same meaning throughout the query.
                    CollisionDispatch::sCollideShapeVsShapeQuery(shape, centerOfMassTransform, scale, body.GetShape(),
                                                                 body.GetWorldTransform(), body.GetScale(),
                                                                 EmptyCreator(), EmptyCreator(), settings, collector);
                  });
}

void PhysicsSystem::CastShape(const Shape* shape, const Vec3& scale, const Mat44& start, const Vec3& displacement,
                              const ShapeCastSettings& settings, CollisionCollector<ShapeCastResult>& collector,
                              const BroadPhaseLayerFilter& broadPhaseLayerFilter,
                              const ObjectLayerFilter& objectLayerFilter, const BodyFilter& bodyFilter) const {
  if (shape == nullptr) return;
  EnsureBroadPhase();
  std::vector<BodyID> candidates;
  // The bounds are taken once at the start pose and swept along the displacement; the shape moves
  // without turning.
  mBroadPhase.CastAABox(shape->GetWorldSpaceBounds(start, scale), displacement, broadPhaseLayerFilter, candidates);
  VisitCandidates(mBodyManager, candidates, objectLayerFilter, bodyFilter, BodyFilterUse::ByID, collector,
                  [&](const Body& body) {
                    CollisionDispatch::sCastShapeVsShape(shape, start, scale, displacement, body.GetShape(),
                                                         body.GetWorldTransform(), body.GetScale(), EmptyCreator(),
                                                         EmptyCreator(), settings, collector);
                  });
}

void PhysicsSystem::GetTriangles(const AABox& box, std::vector<Vec3>& out,
                                 const BroadPhaseLayerFilter& broadPhaseLayerFilter,
                                 const ObjectLayerFilter& objectLayerFilter) const {
  // Earlier contents are dropped even when no body matches, so an empty result means nothing was
  // found.
  out.clear();
  EnsureBroadPhase();
  std::vector<BodyID> candidates;
  // The box only selects bodies. A selected body contributes its shape's triangles without
  // clipping, so vertices may lie outside the box.
  mBroadPhase.CollideAABox(box, broadPhaseLayerFilter, candidates);
  std::vector<Vec3> local;
  for (const BodyID& id : candidates) {
    const Body* body = mBodyManager.TryGetBody(id);
    if (body == nullptr || !objectLayerFilter.ShouldCollide(body->GetObjectLayer())) continue;
    // Emptied for each body, or the previous body's vertices would be transformed again and added
    // twice.
    local.clear();
    // The scale is applied here in local space, so the transform below only has to rotate and move
    // the vertices.
    body->GetShape()->GetTrianglesForDebug(local, body->GetScale());
    const Mat44 toWorld = body->GetWorldTransform();
    for (const Vec3& v : local) out.push_back(toWorld * v);
  }
}

// Tests one pair directly, without broad phase or filters. The collector's context is not set
// here, so a reused collector keeps the one from its last use.
void PhysicsSystem::CollideShapeVsShape(const Shape* shapeA, const Mat44& transformA, const Vec3& scaleA,
                                        const Shape* shapeB, const Mat44& transformB, const Vec3& scaleB,
                                        const CollideShapeSettings& settings,
                                        CollisionCollector<CollideShapeResult>& collector) {
  CollisionDispatch::sCollideShapeVsShapeQuery(shapeA, transformA, scaleA, shapeB, transformB, scaleB, EmptyCreator(),
                                               EmptyCreator(), settings, collector);
}

}  // namespace Qorvik
