// The narrow phase's front door and the records it hands out: contact
// manifolds for the simulation, per-point results for shape queries and
// casts, and the settings those queries take.
//
// The dispatch picks the leaf routine from the two shape types: plane
// against convex, convex against convex; compounds, decorated shapes, meshes
// and height fields are first expanded into leaf pairs. Null and empty
// shapes, and pairs no routine handles (plane and plane, mesh and mesh...),
// quietly give nothing.
//
// Every routine of the narrow phase keeps one set of conventions. A shape is
// placed by a rigid transform (its own space to world) and a per-axis scale
// applied in its own space first; scales may mirror. Everything that leaves
// the narrow phase is in world space, in the caller's order of the two
// shapes: a manifold's normal points from the first shape toward the second,
// and a contact's separation is the signed distance between its two points
// along it, negative while the shapes penetrate.
//
//   std::vector<ContactManifold> out;
//   CollisionDispatch::sCollideShapeVsShape(box, tBox, Vec3(1, 1, 1), ground, tGround, Vec3(1, 1, 1),
//                                           SubShapeIDCreator(0, 0), SubShapeIDCreator(0, 0), 0.02f, out);
//   for (const ContactManifold& m : out)
//     for (uint32_t i = 0; i < m.mCount; ++i) {
//       const ContactPoint& c = m.mContacts[i];
//       use((c.mPointOn1 + c.mPointOn2) * 0.5f, c.mSeparation, c.mFeatureID);
//     }
#pragma once

#include <cstdint>
#include <vector>

#include "physics/core/CoreMath.h"
#include "physics/shapes/CollisionCollector.h"
#include "physics/shapes/Shape.h"

namespace Qorvik {

// One contact of a manifold. The feature id names the geometric features
// that made the point; the simulation's contact cache matches points
// between steps by it, so the values are part of the contract.
struct ContactPoint {
  Vec3 mPointOn1;  // on the surface of the first shape
  Vec3 mPointOn2;  // on the surface of the second shape
  float mSeparation = 0.0f;
  uint32_t mFeatureID = 0;
};

// Up to four contacts sharing one normal; a plain value, copied into and out
// of vectors. A default-constructed manifold is the fresh one every leaf test
// starts from.
struct ContactManifold {
  static constexpr uint32_t kMaxContacts = 4;

  Vec3 mNormal = Vec3(0, 1, 0);  // unit, from the first shape toward the second
  // Minus the smallest separation; negative when every contact is separated.
  float mDeepestPenetration = 0.0f;
  ContactPoint mContacts[kMaxContacts];  // the first mCount are valid, the rest stay zero
  uint32_t mCount = 0;
  SubShapeID mSubShapeID1;  // the leaf of the first shape
  SubShapeID mSubShapeID2;  // the leaf of the second shape
  Vec3 mBaseOffset;         // contact points are relative to it; the dispatch leaves it zero

  // Normal, deepest penetration and every valid contact's points and
  // separation are finite.
  bool IsFinite() const;
  // A leaf routine's last step: a result that is not finite (from NaN or
  // infinite transforms or scales) is no contact. Clears the contacts and
  // returns false then; true, changing nothing, for a finite manifold.
  bool KeepIfFinite();
};

// One contact point of a shape-overlap query, in world space.
struct CollideShapeResult {
  Vec3 mContactPointOn1;
  Vec3 mContactPointOn2;
  Vec3 mPenetrationAxis;  // the manifold normal, from shape 1 toward shape 2
  float mPenetrationDepth = 0.0f;  // minus the separation: positive while penetrating
  SubShapeID mSubShapeID1;
  SubShapeID mSubShapeID2;
  uint32_t mBodyID2 = 0xFFFFFFFFu;  // the collector's context body id
  std::vector<Vec3> mShape1Face;  // always empty in this engine
  std::vector<Vec3> mShape2Face;  // always empty in this engine
};

// One hit of a shape cast; shape 1 is the cast shape, shape 2 the target.
struct ShapeCastResult : CollideShapeResult {
  float mFraction = 0.0f;  // of the displacement at the time of impact, 0 to 1
  uint8_t mIsBackFaceHit = 0;  // always 0 in this engine
};

// The closest-hit collector breaks ties between casts by the target body
// and its leaf.
template <>
struct HitTieOrder<ShapeCastResult> {
  static uint32_t BodyID(const ShapeCastResult& r) { return r.mBodyID2; }
  static uint32_t SubShapeID(const ShapeCastResult& r) { return r.mSubShapeID2.GetValue(); }
};

// Options of a shape-overlap query. The narrow phase reads only the first
// field; the others travel with the record for the callers' sake.
struct CollideShapeSettings {
  // Contacts whose separation is at most this are reported; 0 reports
  // touching and penetrating points only.
  float mMaxSeparationDistance = 0.0f;
  uint8_t mActiveEdgeMode = 0;
  uint8_t mCollectFacesMode = 1;
  Vec3 mActiveEdgeMovementDirection;
  uint8_t mBackFaceMode = 0;
};

// Options of a shape cast: passed down unchanged, read by no routine.
struct ShapeCastSettings {};

// The entry points keep no state and only read the shapes, so any number of
// threads may call them at once, each with its own output.
class CollisionDispatch {
 public:
  // Appends one manifold per touching leaf pair, in the order the expansion
  // visits the leaves, and leaves what manifolds held before untouched. Every
  // manifold appended has base offset zero (its points are absolute), a unit
  // normal from shape1 toward shape2 and the two leaves' sub-shape ids. Pairs
  // farther apart than maxSeparation append nothing.
  static void sCollideShapeVsShape(const Shape* shape1, const Mat44& transform1, const Vec3& scale1,
                                   const Shape* shape2, const Mat44& transform2, const Vec3& scale2,
                                   const SubShapeIDCreator& creator1, const SubShapeIDCreator& creator2,
                                   float maxSeparation, std::vector<ContactManifold>& manifolds);

  // The same collision with the settings' maximum separation, reported point
  // by point; stops as soon as the collector asks for an early out.
  static void sCollideShapeVsShapeQuery(const Shape* shape1, const Mat44& transform1, const Vec3& scale1,
                                        const Shape* shape2, const Mat44& transform2, const Vec3& scale2,
                                        const SubShapeIDCreator& creator1, const SubShapeIDCreator& creator2,
                                        const CollideShapeSettings& settings,
                                        CollisionCollector<CollideShapeResult>& collector);

  // Sweeps castShape from startTransform along displacement (world space,
  // the whole cast) against shape2 and reports each hit at a fraction from
  // 0 to 1 below the collector's early-out fraction: a cast that starts in
  // contact hits at 0. Only convex leaves sweep: a compound or decorated
  // cast shape is unwrapped into them (each compound child with its index
  // pushed on creator1), any other cast shape hits nothing. The target is
  // walked to its leaves: every compound child (none culled), decorations,
  // the triangles of a mesh or height field near the swept box (all their
  // edges count), planes. The penetration axis is a unit vector from the
  // cast shape toward the target, the depth 0; for a hit at 0 it is the
  // normal of the contact as the shapes stand at the start (the surface
  // touched, or the way out of an overlap), whichever way the cast was to
  // go, with that contact's points. The point on shape 1 is on
  // the cast shape at its start position for a convex or triangle leaf, but
  // at the impact for a plane, where both points are the cast shape's
  // deepest point moved to the fraction.
  static void sCastShapeVsShape(const Shape* castShape, const Mat44& startTransform, const Vec3& castScale,
                                const Vec3& displacement, const Shape* shape2, const Mat44& transform2,
                                const Vec3& scale2, const SubShapeIDCreator& creator1,
                                const SubShapeIDCreator& creator2, const ShapeCastSettings& settings,
                                CollisionCollector<ShapeCastResult>& collector);
};

}  // namespace Qorvik
