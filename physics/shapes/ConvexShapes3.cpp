// The triangle shape.
#include "physics/shapes/ConvexShapes3.h"

namespace Qorvik {

TriangleShape::TriangleShape(const Vec3& c0, const Vec3& c1, const Vec3& c2, float convexRadius, float density)
    : ConvexShape(EShapeSubType::Triangle, density), mCorners{c0, c1, c2}, mConvexRadius(convexRadius) {
  mNormal = (c1 - c0).Cross(c2 - c0).Normalized();
  BuildPolyhedron();
}

void TriangleShape::BuildPolyhedron() {
  // Front face (the corner order) and back face; their planes come from the
  // normal, so both stay exact opposites.
  Polyhedron& p = mPolyhedron;
  p.mVertices = {mCorners[0], mCorners[1], mCorners[2]};
  p.mIndices = {0, 1, 2, 0, 2, 1};
  const float d = mNormal.Dot(mCorners[0]);
  Polyhedron::Face front, back;
  front.mFirstIndex = 0;
  front.mIndexCount = 3;
  front.mNormal = mNormal;
  front.mConstant = -d;
  back.mFirstIndex = 3;
  back.mIndexCount = 3;
  back.mNormal = -mNormal;
  back.mConstant = d;
  p.mFaces = {front, back};
  p.BuildEdgesFromFaces();
}

AABox TriangleShape::GetLocalBounds() const {
  AABox box;
  for (const Vec3& c : mCorners) box.Encapsulate(c);
  box.ExpandBy(Vec3::sReplicate(mConvexRadius));
  return box;
}

MassProperties TriangleShape::GetMassProperties() const {
  MassProperties m;
  m.mInertia = Mat44::sIdentity();
  return m;
}

bool RayTriangle(const Vec3& origin, const Vec3& d, const Vec3& c0, const Vec3& c1, const Vec3& c2, float& t) {
  const Vec3 e1 = c1 - c0, e2 = c2 - c0;
  const Vec3 p = d.Cross(e2);
  const float det = e1.Dot(p);
  if (!(std::fabs(det) >= 1.0e-20f)) return false;  // parallel to the plane
  const float k = 1.0f / det;
  const Vec3 w = origin - c0;
  const float u = w.Dot(p) * k;
  if (!(u >= 0.0f && u <= 1.0f)) return false;
  const Vec3 q = w.Cross(e1);
  const float v = d.Dot(q) * k;
  if (!(v >= 0.0f && u + v <= 1.0f)) return false;
  t = e2.Dot(q) * k;
  return t >= 0.0f && t <= 1.0f;
}

bool TriangleShape::CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const {
  float t;
  if (!RayTriangle(ray.mOrigin, ray.mDirection, mCorners[0], mCorners[1], mCorners[2], t) || !(t < io.mFraction))
    return false;
  io.mFraction = t;
  io.mSubShapeID2 = creator.GetID();
  return true;
}

void TriangleShape::CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
                            CollisionCollector<RayCastResult>& collector) const {
  // A ray meeting the front side, or running along the plane, is cast; one
  // from behind only when back faces count. A triangle is never solid.
  if (settings.mTreatBackFacesAsHits || !(mNormal.Dot(ray.mDirection) > 0.0f))
    CastRayIntoCollector(*this, ray, creator, collector);
}

void TriangleShape::GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  out.insert(out.end(), {mCorners[0] * scale, mCorners[1] * scale, mCorners[2] * scale});
}

void TriangleShape::SaveBinaryState(StreamOut& out) const {
  Shape::SaveBinaryState(out);
  for (const Vec3& c : mCorners) out.Write(c);
  out.Write(mConvexRadius);
  out.Write(mActiveEdges);
}

uint64_t TriangleShape::GetContentHash() const {
  ShapeHasher h(GetSubType());
  for (const Vec3& c : mCorners) h.Float3(c);
  h.Float(mConvexRadius);
  return h.Value();
}

Vec3 TriangleShape::GetSupportUnscaled(const Vec3& d) const {
  // Ties favour the earlier corner.
  const float d0 = mCorners[0].Dot(d), d1 = mCorners[1].Dot(d), d2 = mCorners[2].Dot(d);
  if (d0 >= d1 && d0 >= d2) return mCorners[0];
  if (d0 < d1) return d1 >= d2 ? mCorners[1] : mCorners[2];
  return mCorners[2];
}

void TriangleShape::GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const {
  // The scaled triangle's normal is n / s (component-wise): the corners keep
  // their order when that side faces the direction. Like every mirrored
  // shape's face, a mirroring scale leaves the result wound the other way
  // for the contact stage to reverse.
  const bool front = (mNormal / scale).Dot(direction) >= 0.0f;
  out.Clear();
  out.Add(mCorners[0] * scale);
  out.Add(mCorners[front ? 1 : 2] * scale);
  out.Add(mCorners[front ? 2 : 1] * scale);
}

}  // namespace Qorvik
