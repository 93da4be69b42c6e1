// Convex against convex: the choice of path, the separating-axis test over
// two polyhedra with its edge-against-edge contact, and the distance path
// through GJK, EPA and MPR. Both paths end in the contact stage
// (CollideConvexVsConvexContacts.cpp) unless they rule the pair out.
#include <cmath>
#include <vector>

#include "physics/CollideConvexVsConvexInternal.h"
#include "physics/CollisionDispatchHelpers.h"

namespace Qorvik {

SATStats gSATStats;

namespace {

using detail::ContactAxis;
using detail::ContactOutcome;

constexpr float kGJKTolerance = 1.0e-5f;

// v / |v|, with a zero (or vanishing) vector left zero.
Vec3 NormalizedOrZero(const Vec3& v) {
  const float lenSq = v.LengthSq();
  return lenSq > 1.0e-24f ? v / std::sqrt(lenSq) : Vec3::sZero();
}

// The scaled polyhedra of one pair and their corners and normals in the
// other shape's space. Kept per thread so that testing a pair reuses the
// storage of the pair before instead of allocating.
struct SATScratch {
  Polyhedron mA, mB;
  std::vector<Vec3> mVerticesBInA, mNormalsBInA, mVerticesAInB;
};

// The largest separation over the faces of p against the points, with that
// face's normal; -1e30 and (0, 1, 0) when there is no face. Among equal
// separations the first face wins.
float BestFaceSeparation(const Polyhedron& p, const std::vector<Vec3>& points, Vec3& normal) {
  float best = -1.0e30f;
  normal = Vec3(0, 1, 0);
  for (const Polyhedron::Face& face : p.mFaces) {
    float sep = 1.0e30f;
    for (const Vec3& v : points) {
      const float d = face.mNormal.Dot(v) + face.mConstant;
      if (d < sep) sep = d;
    }
    if (sep > best) {
      best = sep;
      normal = face.mNormal;
    }
  }
  return best;
}

ContactOutcome CollideSeparatingAxis(const ConvexShape& shapeA, const Polyhedron& polyA, const Mat44& transformA,
                                     const Vec3& scaleA, const ConvexShape& shapeB, const Polyhedron& polyB,
                                     const Mat44& transformB, const Vec3& scaleB, float maxSeparation,
                                     ContactManifold& manifold) {
  thread_local SATScratch scratch;
  Polyhedron& pa = scratch.mA;
  Polyhedron& pb = scratch.mB;
  ScalePolyhedron(polyA, scaleA, pa);
  ScalePolyhedron(polyB, scaleB, pb);

  const Mat44 tBA = transformA.InversedRotationTranslation() * transformB;
  const Mat44 tAB = transformB.InversedRotationTranslation() * transformA;
  std::vector<Vec3>& vB = scratch.mVerticesBInA;
  std::vector<Vec3>& nB = scratch.mNormalsBInA;
  std::vector<Vec3>& vA = scratch.mVerticesAInB;
  vB.resize(pb.mVertices.size());
  for (size_t i = 0; i < vB.size(); ++i) vB[i] = tBA * pb.mVertices[i];
  nB.resize(pb.mFaces.size());
  for (size_t i = 0; i < nB.size(); ++i) nB[i] = NormalizedOrZero(tBA.Multiply3x3(pb.mFaces[i].mNormal));
  vA.resize(pa.mVertices.size());
  for (size_t i = 0; i < vA.size(); ++i) vA[i] = tAB * pa.mVertices[i];
  Vec3 centroidA;
  for (const Vec3& v : pa.mVertices) centroidA += v;
  centroidA = centroidA / float(pa.mVertices.size());

  Vec3 normalA, normalB;
  const float sepA = BestFaceSeparation(pa, vB, normalA);  // in A's space
  const float sepB = BestFaceSeparation(pb, vA, normalB);  // in B's space

  // Edge pairs. The Gauss-map test keeps only pairs whose edges make a face
  // of the Minkowski difference, before any cross product is taken.
  float sepE = -1.0e30f;
  uint32_t bestEdgeA = 0, bestEdgeB = 0;
  bool haveEdge = false;
  Vec3 edgeAxis;
  uint64_t passed = 0;
  for (uint32_t a = 0; a < pa.mEdges.size(); ++a) {
    const Polyhedron::Edge& ea = pa.mEdges[a];
    const Vec3& a0 = pa.mVertices[ea.mVertex0];
    const Vec3 dirA = pa.mVertices[ea.mVertex1] - a0;
    const Vec3& fa0 = pa.mFaces[ea.mFace0].mNormal;
    const Vec3& fa1 = pa.mFaces[ea.mFace1].mNormal;
    for (uint32_t b = 0; b < pb.mEdges.size(); ++b) {
      const Polyhedron::Edge& eb = pb.mEdges[b];
      const Vec3 dirB = vB[eb.mVertex1] - vB[eb.mVertex0];
      const float s0 = nB[eb.mFace0].Dot(dirA), s1 = nB[eb.mFace1].Dot(dirA);
      const float t0 = fa0.Dot(-dirB), t1 = fa1.Dot(-dirB);
      if (!(s0 * s1 < 0.0f && t0 * t1 < 0.0f && t1 * s0 > 0.0f)) continue;
      ++passed;
      const Vec3 cross = dirA.Cross(dirB);
      const float crossSq = cross.LengthSq();
      float sep = -1.0e30f;
      Vec3 axis;
      if (!(crossSq < (dirA.LengthSq() * 1.0e-10f) * dirB.LengthSq())) {
        axis = cross.Normalized();
        if ((a0 - centroidA).Dot(axis) < 0.0f) axis = -axis;
        sep = (vB[eb.mVertex0] - a0).Dot(axis);
      }
      if (sep > sepE) {
        sepE = sep;
        bestEdgeA = a;
        bestEdgeB = b;
        edgeAxis = axis;
        haveEdge = true;
      }
    }
  }
  gSATStats.mNumGaussPassed.fetch_add(passed, std::memory_order_relaxed);
  gSATStats.mNumEdgePairsTested.fetch_add(uint64_t(pa.mEdges.size()) * pb.mEdges.size(), std::memory_order_relaxed);

  const float maxFace = sepA > sepB ? sepA : sepB;
  if (haveEdge && sepE > 0.05f * std::fabs(sepE) + (maxFace + 1.0e-4f)) {
    if (sepE > maxSeparation) return ContactOutcome::kNone;
    const Polyhedron::Edge& ea = pa.mEdges[bestEdgeA];
    const Polyhedron::Edge& eb = pb.mEdges[bestEdgeB];
    Vec3 onA, onB;
    ClosestPointsSegmentSegment(pa.mVertices[ea.mVertex0], pa.mVertices[ea.mVertex1], vB[eb.mVertex0],
                                vB[eb.mVertex1], onA, onB);
    manifold.mNormal = NormalizedOrZero(transformA.Multiply3x3(edgeAxis));
    manifold.mDeepestPenetration = -sepE;
    manifold.mCount = 1;
    ContactPoint& c = manifold.mContacts[0];
    c.mPointOn1 = transformA * onA;
    c.mPointOn2 = transformA * onB;
    c.mSeparation = sepE;
    c.mFeatureID = 0x40000000u | bestEdgeA << 12 | bestEdgeB;
    return ContactOutcome::kWritten;
  }

  ContactAxis axis;
  axis.mFromSeparatingAxis = true;
  if (sepA < sepB - 1.0e-4f) {
    if (sepB > maxSeparation) return ContactOutcome::kNone;
    axis.mNormal = -NormalizedOrZero(transformB.Multiply3x3(normalB));
    axis.mSeparation = sepB;
  } else {
    if (sepA > maxSeparation) return ContactOutcome::kNone;
    axis.mNormal = NormalizedOrZero(transformA.Multiply3x3(normalA));
    axis.mSeparation = sepA;
  }
  return detail::GenerateContacts(shapeA, transformA, scaleA, shapeB, transformB, scaleB, maxSeparation, axis,
                                  manifold);
}

// How deep two overlapping cores are, EPA first, then MPR. A penetration is
// never compared with maxSeparation. cA and cB are GJK's on entry and the
// penetration's points on success.
bool FindPenetration(const TransformedConvexSupport& supportA, const TransformedConvexSupport& supportB,
                     const ConvexShape& shapeA, const Mat44& transformA, const Vec3& scaleA, const ConvexShape& shapeB,
                     const Mat44& transformB, const Vec3& scaleB, Vec3 v, float rA, float rB, Vec3& cA, Vec3& cB,
                     ContactAxis& axis) {
  Vec3 pA, pB, penetration;
  EPAPenetrationDepth<TransformedConvexSupport, TransformedConvexSupport> epa;
  if (epa.GetPenetrationDepth(supportA, supportB, kGJKTolerance, v, pA, pB, penetration) &&
      penetration.LengthSq() > 1.0e-24f) {
    const float len = penetration.Length();
    axis.mNormal = penetration / len;
    axis.mSeparation = (-len - rA) - rB;
  } else {
    float depth = 0.0f;
    if (!MPR<TransformedConvexSupport, TransformedConvexSupport>::GetPenetration(
            supportA, supportB, detail::MPRInnerPoint(shapeA, transformA, scaleA), detail::MPRInnerPoint(shapeB, transformB, scaleB),
            kGJKTolerance, axis.mNormal, depth, pA, pB))
      return false;
    axis.mSeparation = (-depth - rA) - rB;
  }
  cA = pA;
  cB = pB;
  return true;
}

// A convex radius scaled as the support scales it: by the smallest |scale|.
float ScaledConvexRadius(const ConvexShape& shape, const Vec3& scale) {
  const float r = shape.GetConvexRadius();
  return r > 0.0f ? r * scale.Abs().ReduceMin() : 0.0f;
}

bool CollideDistance(const ConvexShape& shapeA, const Mat44& transformA, const Vec3& scaleA,
                     const ConvexShape& shapeB, const Mat44& transformB, const Vec3& scaleB, float maxSeparation,
                     ContactManifold& manifold) {
  const float rA = ScaledConvexRadius(shapeA, scaleA);
  const float rB = ScaledConvexRadius(shapeB, scaleB);
  const TransformedConvexSupport supportA{&shapeA, transformA, scaleA, false};
  const TransformedConvexSupport supportB{&shapeB, transformB, scaleB, false};

  Vec3 v = transformB.GetTranslation() - transformA.GetTranslation();
  if (v.LengthSq() <= 1.0e-24f) v = Vec3(1, 0, 0);
  const float reach = (maxSeparation + rA) + rB;
  Vec3 cA, cB;
  GJKClosestPoint<TransformedConvexSupport, TransformedConvexSupport> gjk;
  const float d2 = gjk.GetClosestPoints(supportA, supportB, kGJKTolerance, reach * reach, v, cA, cB);
  if (d2 >= 1.0e29f) return false;

  // GJK stops once v is within its tolerance of the origin, whether the
  // cores touch or overlap deeply, and v's direction then means nothing.
  // Such a result goes to EPA and MPR too; only if both fail is it taken as
  // the separation it may also be.
  ContactAxis axis;
  const float d = std::sqrt(d2);
  const bool separated = d > 1.0e-6f;
  if (d > kGJKTolerance || !FindPenetration(supportA, supportB, shapeA, transformA, scaleA, shapeB, transformB, scaleB,
                                            v, rA, rB, cA, cB, axis)) {
    if (!separated) return false;
    axis.mNormal = (cB - cA) / d;
    axis.mSeparation = (d - rA) - rB;
    if (axis.mSeparation > maxSeparation) return false;
  }
  axis.mPointOnA = cA + axis.mNormal * rA;
  axis.mPointOnB = cB - axis.mNormal * rB;
  return detail::GenerateContacts(shapeA, transformA, scaleA, shapeB, transformB, scaleB, maxSeparation, axis,
                                  manifold) == ContactOutcome::kWritten;
}

bool UsablePolyhedron(const Polyhedron* p) { return p != nullptr && p->mVertices.size() >= 3 && !p->mFaces.empty(); }

}  // namespace

// The mean of the corners rather than the origin: a hull need not be
// centred on its origin, and a mesh triangle carries the whole mesh's
// transform, so the origin may lie outside the shape, and MPR started from
// there returns a wrong normal or depth. A box's mean is exactly its origin.
Vec3 detail::MPRInnerPoint(const ConvexShape& shape, const Mat44& transform, const Vec3& scale) {
  const Polyhedron* p = shape.GetPolyhedron();
  if (p == nullptr || p->mVertices.empty()) return transform.GetTranslation();
  Vec3 sum;
  for (const Vec3& v : p->mVertices) sum += v * scale;
  return transform * (sum / float(p->mVertices.size()));
}

bool CollideConvexVsConvex(const ConvexShape& shapeA, const Mat44& transformA, const Vec3& scaleA,
                           const ConvexShape& shapeB, const Mat44& transformB, const Vec3& scaleB, float maxSeparation,
                           ContactManifold& manifold) {
  manifold.mCount = 0;
  const Polyhedron* polyA = shapeA.GetPolyhedron();
  const Polyhedron* polyB = shapeB.GetPolyhedron();
  bool hit;
  if (UsablePolyhedron(polyA) && UsablePolyhedron(polyB)) {
    // Two small faces (a hull's triangles, say) may be the best axis's
    // supporting faces while their outlines miss each other: the shapes
    // still overlap, and the distance path finds where.
    const ContactOutcome outcome = CollideSeparatingAxis(shapeA, *polyA, transformA, scaleA, shapeB, *polyB,
                                                         transformB, scaleB, maxSeparation, manifold);
    hit = outcome == ContactOutcome::kWritten ||
          (outcome == ContactOutcome::kClippedAway &&
           CollideDistance(shapeA, transformA, scaleA, shapeB, transformB, scaleB, maxSeparation, manifold));
  } else {
    hit = CollideDistance(shapeA, transformA, scaleA, shapeB, transformB, scaleB, maxSeparation, manifold);
  }
  if (hit) return manifold.KeepIfFinite();
  manifold.mCount = 0;
  return false;
}

}  // namespace Qorvik
