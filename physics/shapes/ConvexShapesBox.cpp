// The box: an axis-aligned box around the origin whose edges the support
// function rounds by the convex radius, with its polyhedron.
#include <algorithm>
#include <cmath>

#include "physics/shapes/ConvexShapes.h"

namespace Qorvik {

namespace {

// Corner lists of the six faces, counter-clockwise seen from outside.
constexpr uint16_t kBoxFaces[6][4] = {{1, 2, 6, 5}, {0, 4, 7, 3}, {3, 7, 6, 2},
                                      {0, 1, 5, 4}, {4, 5, 6, 7}, {0, 3, 2, 1}};

// The axis of the largest magnitude; ties go to the later axis.
int DominantAxis(const Vec3& v) {
  const Vec3 a = v.Abs();
  if (a.x > a.y && a.x > a.z) return 0;
  return a.y > a.z ? 1 : 2;
}

}  // namespace

Polyhedron BoxShape::BuildPolyhedron(const Vec3& h) {
  Polyhedron p;
  p.mVertices = {Vec3(-h.x, -h.y, -h.z), Vec3(h.x, -h.y, -h.z), Vec3(h.x, h.y, -h.z), Vec3(-h.x, h.y, -h.z),
                 Vec3(-h.x, -h.y, h.z),  Vec3(h.x, -h.y, h.z),  Vec3(h.x, h.y, h.z),  Vec3(-h.x, h.y, h.z)};
  for (uint32_t f = 0; f < 6; ++f) {
    Polyhedron::Face face;
    face.mFirstIndex = 4 * f;
    face.mIndexCount = 4;
    p.mFaces.push_back(face);
    p.mIndices.insert(p.mIndices.end(), std::begin(kBoxFaces[f]), std::end(kBoxFaces[f]));
    p.SetPlaneFromCorners(f);
  }
  p.BuildEdgesFromFaces();
  p.mPlanesFromCorners = true;
  return p;
}

BoxShape::BoxShape(const Vec3& halfExtent, float convexRadius, float density)
    : ConvexShape(EShapeSubType::Box, density), mHalfExtent(halfExtent) {
  const float limit = (halfExtent.ReduceMin() * 0.1f) * 2.0f;
  float r = convexRadius < limit ? convexRadius : limit;
  if (r < 0.0f) r = 0.0f;
  mConvexRadius = r;
  mPolyhedron = BuildPolyhedron(halfExtent);
  BuildPolyhedronLanes(mPolyhedron, mLanes);
}

MassProperties BoxShape::GetMassProperties() const {
  const Vec3 s = mHalfExtent * 2.0f;
  MassProperties m;
  m.mMass = s.x * s.y * s.z * GetDensity();
  m.mInertia = Mat44::sScale(Vec3((s.y * s.y + s.z * s.z) * m.mMass / 12.0f, (s.z * s.z + s.x * s.x) * m.mMass / 12.0f,
                                  (s.y * s.y + s.x * s.x) * m.mMass / 12.0f));
  return m;
}

float BoxShape::GetVolume() const { return 8.0f * mHalfExtent.x * mHalfExtent.y * mHalfExtent.z; }

Vec3 BoxShape::GetSurfaceNormal(const SubShapeID&, const Vec3& p) const {
  const Vec3 q = p / mHalfExtent;
  const int axis = DominantAxis(q);
  Vec3 n;
  n[axis] = q[axis] >= 0.0f ? 1.0f : -1.0f;
  return n;
}

bool BoxShape::CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const {
  // Slabs of the full box; the convex radius plays no part.
  float tmin = 0.0f, tmax = 1.0f;
  for (int i = 0; i < 3; ++i) {
    const float o = ray.mOrigin[i], d = ray.mDirection[i], h = mHalfExtent[i];
    if (std::fabs(d) < 1.0e-20f) {
      if (o < -h || o > h) return false;
      continue;
    }
    const float k = 1.0f / d;
    const float t1 = (h - o) * k, t2 = (-h - o) * k;
    // Plain comparisons: fmin and fmax are library calls, four times
    // slower here than the whole slab test.
    const float near = t1 < t2 ? t1 : t2, far = t1 < t2 ? t2 : t1;
    if (near > tmin) tmin = near;
    if (far < tmax) tmax = far;
    if (!(tmin <= tmax)) return false;
  }
  if (tmin > 1.0f || !(tmin < io.mFraction)) return false;
  io.mFraction = tmin;
  io.mSubShapeID2 = creator.GetID();
  return true;
}

bool BoxShape::IsInside(const Vec3& p) const {
  for (int i = 0; i < 3; ++i)
    if (!(p[i] >= -mHalfExtent[i] && p[i] <= mHalfExtent[i])) return false;
  return true;
}

void BoxShape::CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
                       CollisionCollector<RayCastResult>& collector) const {
  CastRayIntoCollector(*this, ray, settings, IsInside(ray.mOrigin), creator, collector);
}

void BoxShape::CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                            CollisionCollector<CollidePointResult>& collector) const {
  if (IsInside(point)) ReportPointHit(creator, collector);
}

void BoxShape::GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  const Polyhedron& p = mPolyhedron;
  for (const Polyhedron::Face& face : p.mFaces) {
    const uint16_t* c = &p.mIndices[face.mFirstIndex];
    for (uint32_t i = 2; i < face.mIndexCount; ++i)
      out.insert(out.end(), {p.mVertices[c[0]] * scale, p.mVertices[c[i - 1]] * scale, p.mVertices[c[i]] * scale});
  }
}

void BoxShape::SaveBinaryState(StreamOut& out) const {
  Shape::SaveBinaryState(out);
  out.Write(mHalfExtent);
  out.Write(mConvexRadius);
  out.Write(GetDensity());
}

uint64_t BoxShape::GetContentHash() const {
  ShapeHasher h(GetSubType());
  h.Float3(mHalfExtent);
  h.Float(mConvexRadius);
  h.Float(GetDensity());
  return h.Value();
}

Shape::Stats BoxShape::GetStats() const { return Stats{sizeof(*this), 12, 1}; }

Vec3 BoxShape::GetSupportUnscaled(const Vec3& d) const {
  const Vec3 core = mHalfExtent - Vec3::sReplicate(mConvexRadius);
  return Vec3(d.x >= 0.0f ? core.x : -core.x, d.y >= 0.0f ? core.y : -core.y, d.z >= 0.0f ? core.z : -core.z);
}

void BoxShape::GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const {
  // The face of the unscaled box that faces direction · scale, placed by the
  // scale; a mirroring scale leaves it wound the other way, which the
  // contact stage undoes for every mirrored shape.
  const Vec3 e = direction * scale;
  const int axis = DominantAxis(e);
  const float along = axis == 0 ? e.x : (axis == 1 ? e.y : e.z);
  const uint16_t* corners = kBoxFaces[along > 0.0f ? 2 * axis : 2 * axis + 1];
  const Vec3* vertices = mPolyhedron.mVertices.data();
  for (uint32_t k = 0; k < 4; ++k) out.mCorners[k] = vertices[corners[k]] * scale;
  out.mCount = 4;
}

}  // namespace Qorvik
