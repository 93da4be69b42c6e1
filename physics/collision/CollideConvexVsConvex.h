// Convex against convex: the narrow phase's leaf routine for two convex
// shapes, and the helpers its contact stage is built from.
//
// Shapes that both carry a polyhedron (boxes, triangles, hulls) are tested
// exactly on their separating axes: the face normals of both and the cross
// products of their edge pairs. Every other pair goes through GJK on the
// shapes shrunk by their convex radii, and EPA, then MPR, when those cores
// overlap. The normal and separation so found are turned into up to four
// contacts by clipping the two supporting faces against each other, except
// for an edge-against-edge axis, which makes its one contact itself.
//
// Feature ids of the contacts, which the simulation's contact cache matches:
//   k                      corner k of A's supporting face
//   0x1000 + k             corner k of B's supporting face
//   0x80000000 | e << 16 | s   a crossing made by clipping against reference
//                          side e, s the label of the polygon side it lies on:
//                          a face edge's start corner id, or 0x8000 | k for
//                          a piece of reference side k
//   | 0x20000000           on any clipped contact when the reference face was B's
//   0x40000000 | a << 12 | b   edge a of A against edge b of B
//   1, 2, 3                single contacts: a face of at most one corner, two
//                          segments, a distance-path clip that kept nothing
// The ids of one manifold differ: a convex polygon crosses a line at most
// once on each of its sides.
//
// Everything is reentrant and reads the shapes only; the separating-axis
// statistics are each thread's own.
//
//   ContactManifold m;
//   if (CollideConvexVsConvex(boxA, ta, Vec3(1, 1, 1), boxB, tb, Vec3(-1, 1, 1), 0.02f, m))
//     for (uint32_t i = 0; i < m.mCount; ++i) use(m.mContacts[i]);
#pragma once

#include <cstdint>

#include "physics/collision/CollisionDispatch.h"
#include "physics/shapes/ConvexShapes.h"

namespace Qorvik {

// Edge pairs of the separating-axis test: how many passed the Gauss-map test
// and how many were tested, counted by each thread for its own pairs (a
// counter shared by the threads of the narrow phase would make every pair
// wait on one cache line). Never reset; nothing in the engine reads them.
// A pair that a face already parts beyond reach counts all its edge pairs
// as tested and none as passed: no edge pair can give it a contact.
struct SATStats {
  uint64_t mNumGaussPassed = 0;
  uint64_t mNumEdgePairsTested = 0;
};
extern thread_local SATStats gSATStats;

// Fills manifold (initialised by the caller) with a unit normal from A toward
// B and up to four contacts when the shapes lie within maxSeparation of each
// other; false otherwise (count 0). A result that is not finite (NaN or
// infinite transforms or scales) counts as none.
bool CollideConvexVsConvex(const ConvexShape& shapeA, const Mat44& transformA, const Vec3& scaleA,
                           const ConvexShape& shapeB, const Mat44& transformB, const Vec3& scaleB, float maxSeparation,
                           ContactManifold& manifold);

// Keeps the storage that the separating-axis test works in for the tests
// on this thread while it lives, so that a run of pairs allocates only for
// the first ones; a test with no scope held works in storage of its own.
// Scopes nest: an inner one uses the outer one's storage. Hold one where
// many pairs are tested in a row (the narrow phase holds one per run of
// pairs); it is not handed across threads.
//
//   ConvexScratchScope scratch;
//   for (const Pair& p : pairs) CollideConvexVsConvex(p.a, p.ta, one, p.b, p.tb, one, 0.02f, m);
class ConvexScratchScope {
 public:
  ConvexScratchScope();
  ~ConvexScratchScope();
  ConvexScratchScope(const ConvexScratchScope&) = delete;
  ConvexScratchScope& operator=(const ConvexScratchScope&) = delete;

 private:
  struct Storage;
  Storage* mOwned = nullptr;  // null while an outer scope's storage serves
};

// A corner of a polygon being clipped, with the feature id it carries and
// the label of the polygon's side that ends at it: a face edge's start
// corner id, or 0x8000 | k for a piece of reference side k.
struct ClipPoint {
  Vec3 mPosition;
  uint32_t mID = 0;
  uint32_t mEdge = 0;
};

// The closest points c1 on segment p1-q1 and c2 on segment p2-q2. Parallel
// segments take s = 0 on the first; a degenerate segment is its start.
void ClosestPointsSegmentSegment(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2, Vec3& c1, Vec3& c2);

// The id of point, made by clipping the side a-b of the polygon against
// reference side edge: a's or b's own id when it lies within 0.001 of that
// corner, else 0x80000000 | edge << 16 | the low 16 bits of segment (the
// label of the side a-b). A convex polygon crosses a line at most once on
// each of its sides, so the ids of one manifold are distinct.
uint32_t StableClipID(const Vec3& point, const ClipPoint& a, const ClipPoint& b, uint32_t edge, uint32_t segment);

// Chooses at most four of count contact candidates (positions and depths)
// spread over the contact plane of the given normal: with more than four,
// the deepest, the one farthest from it, the one spanning the largest
// triangle with those two, and the one most outside that triangle if any.
// Writes the chosen candidates' positions in the list, ascending, and
// returns how many (count itself when at most four).
uint32_t SelectContactPoints(const Vec3* points, const float* depths, uint32_t count, const Vec3& normal,
                             uint32_t chosen[ContactManifold::kMaxContacts]);

}  // namespace Qorvik
