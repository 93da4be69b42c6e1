// The expansion of shapes that are not leaves into leaf pairs: compounds
// child by child, decorated shapes into their inner shape, meshes and height
// fields triangle by triangle against a convex shape, with the correction
// that keeps the triangles' inactive edges from making contacts.
#include "physics/collision/CollisionDispatchHelpers.h"

#include <cfloat>

#include "physics/collision/CollideConvexVsConvex.h"
#include "physics/collision/CollisionDispatch.h"
#include "physics/collision/CollisionDispatchInternal.h"
#include "physics/shapes/CompoundShape.h"
#include "physics/shapes/ConvexShapes3.h"
#include "physics/shapes/DecoratedShape.h"
#include "physics/shapes/HeightFieldShape.h"
#include "physics/shapes/MeshShape.h"

namespace Qorvik {

AABox DivideByScale(const AABox& box, const Vec3& scale) {
  AABox out;
  for (int a = 0; a < 3; ++a) {
    const float p = box.min[a] / scale[a], q = box.max[a] / scale[a];
    // NaN takes the second branch and stays in the box, so every overlap
    // test against it fails.
    if (p <= q) {
      out.min[a] = p;
      out.max[a] = q;
    } else {
      out.min[a] = q;
      out.max[a] = p;
    }
  }
  return out;
}

void CollectTrianglesOf(const Shape& shape, const AABox& box, std::vector<TriangleHit>& out) {
  if (shape.GetSubType() == EShapeSubType::Mesh)
    static_cast<const MeshShape&>(shape).CollectTriangles(box, out);
  else if (shape.GetSubType() == EShapeSubType::HeightField)
    static_cast<const HeightFieldShape&>(shape).CollectTriangles(box, out);
}

namespace {

// One pair of a nested dispatch: expanded is the piece standing in for the
// shape being expanded, other the pair's other shape; swapped puts other
// first, as the caller had it.
struct Side {
  const Shape* shape;
  Mat44 transform;
  Vec3 scale;
  SubShapeIDCreator creator;
};

// The dispatch only appends and leaves earlier entries alone, so the nested
// call writes straight into the caller's vector.
void CollideNested(const Side& expanded, const Side& other, float maxSeparation,
                   std::vector<ContactManifold>& manifolds, bool swapped) {
  if (swapped)
    CollisionDispatch::sCollideShapeVsShape(other.shape, other.transform, other.scale, expanded.shape,
                                            expanded.transform, expanded.scale, other.creator, expanded.creator,
                                            maxSeparation, manifolds);
  else
    CollisionDispatch::sCollideShapeVsShape(expanded.shape, expanded.transform, expanded.scale, other.shape,
                                            other.transform, other.scale, expanded.creator, other.creator,
                                            maxSeparation, manifolds);
}

// The other shape's world box grown by maxSeparation, in the expanded
// shape's own unscaled space.
AABox QueryBox(const Side& expanded, const Side& other, float maxSeparation) {
  AABox box = other.shape->GetWorldSpaceBounds(other.transform, other.scale);
  box.ExpandBy(Vec3::sReplicate(maxSeparation));
  return DivideByScale(box.Transformed(expanded.transform.InversedRotationTranslation()), expanded.scale);
}

// Closed intervals, x then y then z; a comparison with NaN fails.
bool Overlap(const AABox& a, const AABox& b) {
  for (int i = 0; i < 3; ++i)
    if (!(a.max[i] >= b.min[i] && b.max[i] >= a.min[i])) return false;
  return true;
}

void ExpandCompound(const CompoundShape& compound, const Side& expanded, const Side& other, float maxSeparation,
                    std::vector<ContactManifold>& manifolds, bool swapped) {
  const uint32_t bits = compound.GetSubShapeIndexBits();
  const AABox query = QueryBox(expanded, other, maxSeparation);
  const std::vector<CompoundShape::SubShape>& children = compound.GetSubShapes();
  for (uint32_t i = 0; i < children.size(); ++i) {
    const CompoundShape::SubShape& child = children[i];
    // The compound's scale is already out of the query box.
    const AABox childBox = child.mShape->GetLocalBounds().Transformed(
        Mat44::sRotationTranslation(child.mRotation, child.mPosition));
    if (!Overlap(query, childBox)) continue;
    const Side piece{child.mShape.GetPtr(),
                     PlacePart(expanded.transform, expanded.scale, child.mPosition, child.mRotation),
                     expanded.scale, expanded.creator.PushID(i, bits)};
    CollideNested(piece, other, maxSeparation, manifolds, swapped);
  }
}

// The face normal of a scaled, placed triangle: the unscaled normal divided
// by the scale (normals go by the inverse transpose, which also turns them
// over under a mirroring scale), rotated, normalised.
Vec3 ScaledFaceNormal(const TriangleHit& hit, const Mat44& transform, const Vec3& scale) {
  const Vec3 n = (hit.mCorners[1] - hit.mCorners[0]).Cross(hit.mCorners[2] - hit.mCorners[0]);
  return transform.Multiply3x3(n / scale).Normalized();
}

// The edge of the triangle (unscaled corners) nearest to p; ties go to the
// lower edge, edge 0 when every distance is NaN.
int NearestEdge(const TriangleHit& hit, const Vec3& p) {
  int nearest = 0;
  float best = FLT_MAX;
  for (int j = 0; j < 3; ++j) {
    const Vec3& a = hit.mCorners[j];
    const Vec3& b = hit.mCorners[(j + 1) % 3];
    const Vec3 ab = b - a;
    const float lenSq = ab.LengthSq();
    float t = lenSq > 0.0f ? (p - a).Dot(ab) / lenSq : 0.0f;
    if (!(t >= 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    const float d = (p - (a + ab * t)).LengthSq();
    if (d < best) {
      best = d;
      nearest = j;
    }
  }
  return nearest;
}

// Keeps a triangle's manifold unless its normal leans away from the face
// and its first contact lies nearest an inactive edge; a manifold near an
// active edge takes the face normal. False drops it.
bool CorrectActiveEdges(const TriangleHit& hit, const Mat44& transform, const Vec3& scale, bool swapped,
                        ContactManifold& m) {
  if (hit.mActiveEdges == 7) return true;
  const Vec3 face = ScaledFaceNormal(hit, transform, scale);
  const Vec3 fromTriangle = swapped ? -m.mNormal : m.mNormal;
  if (!(fromTriangle.Dot(face) < 0.999f)) return true;  // NaN keeps it too
  // The contact's point on the triangle, whichever side of the pair it is,
  // so that both argument orders drop alike.
  const ContactPoint& c = m.mContacts[0];
  const Vec3 world = swapped ? c.mPointOn2 : c.mPointOn1;
  const Vec3 local = transform.InversedRotationTranslation() * world / scale;
  if ((hit.mActiveEdges & (1u << NearestEdge(hit, local))) == 0) return false;
  m.mNormal = swapped ? -face : face;
  return true;
}

void ExpandTriangles(const Side& expanded, const Side& other, float maxSeparation,
                     std::vector<ContactManifold>& manifolds, bool swapped) {
  std::vector<TriangleHit> hits;
  CollectTrianglesOf(*expanded.shape, QueryBox(expanded, other, maxSeparation), hits);
  const uint32_t bits = expanded.shape->GetSubShapeIDBitsRecursive();
  const ConvexShape& convex = static_cast<const ConvexShape&>(*other.shape);
  const Vec3 one(1, 1, 1);
  for (const TriangleHit& hit : hits) {
    // The scale goes into the corners; the triangle lives on the stack for
    // this one pair.
    TriangleShape triangle(hit.mCorners[0] * expanded.scale, hit.mCorners[1] * expanded.scale,
                           hit.mCorners[2] * expanded.scale, 0.0f, 1000.0f);
    triangle.mActiveEdges = hit.mActiveEdges;
    const SubShapeID leaf = expanded.creator.PushID(hit.mSubShapeIndex, bits).GetID();
    ContactManifold m;
    const bool touching =
        swapped ? CollideConvexVsConvex(convex, other.transform, other.scale, triangle, expanded.transform, one,
                                        maxSeparation, m)
                : CollideConvexVsConvex(triangle, expanded.transform, one, convex, other.transform, other.scale,
                                        maxSeparation, m);
    if (!touching) continue;
    m.mSubShapeID1 = swapped ? other.creator.GetID() : leaf;
    m.mSubShapeID2 = swapped ? leaf : other.creator.GetID();
    if (!CorrectActiveEdges(hit, expanded.transform, expanded.scale, swapped, m)) continue;
    manifolds.push_back(m);
  }
}

}  // namespace

bool QorExpandCompound(const Shape* shape, const Mat44& transform, const Vec3& scale,
                       const SubShapeIDCreator& creator, const Shape* other, const Mat44& otherTransform,
                       const Vec3& otherScale, const SubShapeIDCreator& otherCreator, float maxSeparation,
                       std::vector<ContactManifold>& manifolds, bool swapped) {
  const Side expanded{shape, transform, scale, creator};
  const Side against{other, otherTransform, otherScale, otherCreator};
  switch (shape->GetSubType()) {
    case EShapeSubType::StaticCompound:
    case EShapeSubType::MutableCompound:
      ExpandCompound(static_cast<const CompoundShape&>(*shape), expanded, against, maxSeparation, manifolds,
                     swapped);
      return true;
    case EShapeSubType::RotatedTranslated: {
      const auto& rt = static_cast<const RotatedTranslatedShape&>(*shape);
      const Side inner{rt.GetInnerShape(), PlacePart(transform, scale, rt.GetPosition(), rt.GetRotation()), scale, creator};
      CollideNested(inner, against, maxSeparation, manifolds, swapped);
      return true;
    }
    case EShapeSubType::Scaled: {
      const auto& scaled = static_cast<const ScaledShape&>(*shape);
      const Side inner{scaled.GetInnerShape(), transform, scaled.GetScale() * scale, creator};
      CollideNested(inner, against, maxSeparation, manifolds, swapped);
      return true;
    }
    case EShapeSubType::OffsetCenterOfMass: {
      const Side inner{static_cast<const DecoratedShape&>(*shape).GetInnerShape(), transform, scale, creator};
      CollideNested(inner, against, maxSeparation, manifolds, swapped);
      return true;
    }
    case EShapeSubType::Mesh:
    case EShapeSubType::HeightField:
      if (other->GetType() != EShapeType::Convex) return false;
      ExpandTriangles(expanded, against, maxSeparation, manifolds, swapped);
      return true;
    default:
      return false;
  }
}

}  // namespace Qorvik
