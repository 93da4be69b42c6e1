// The convex hull shape: creation from the builder's hull, then the queries
// in the order of the shape interface.
#include "physics/shapes/ConvexHullShape.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Qorvik {

// Each face's index list is rotated in place, so its winding, its set of corners and its stored
// plane stay as they were; only the corner it begins with changes. sCreate must call this before
// it cuts the faces into triangles, because every triangle of a face uses the face's first corner.
void detail::StartFacesWhereTheySpanTheirPlanes(Polyhedron& polyhedron) {
  for (const Polyhedron::Face& face : polyhedron.mFaces) {
    const uint32_t n = face.mIndexCount;
    // The sum is taken in 64 bits so that a huge first index cannot wrap past the range check; a
    // face that fails it keeps its order.
    if (n < 3 || uint64_t(face.mFirstIndex) + n > polyhedron.mIndices.size()) continue;
    uint16_t* corners = &polyhedron.mIndices[face.mFirstIndex];
    // The normal exactly as a plane rebuilt from a face's first three
    // corners gets it (scaled copies, contact clipping).
    auto spans = [&](uint32_t k) {
      const Vec3& a = polyhedron.mVertices[corners[k]];
      const Vec3& b = polyhedron.mVertices[corners[(k + 1) % n]];
      const Vec3& c = polyhedron.mVertices[corners[(k + 2) % n]];
      return (b - a).Cross(c - a).Normalized().Dot(face.mNormal) > 0.9999f;
    };
    // A mirrored copy reverses the face, and then starts with what were the
    // last three corners: a start good both ways is preferred.
    uint32_t start = 0;
    while (start < n && !(spans(start) && spans((start + n - 3) % n))) ++start;
    // No start was good both ways, so one that is good for the forward order alone is accepted.
    if (start == n) {
      start = 0;
      while (start < n && !spans(start)) ++start;
    }
    // With four corners and start 2, the order 0 1 2 3 becomes 2 3 0 1. A face where no start
    // passes is left as it is.
    if (start < n) std::rotate(corners, corners + start, corners + n);
  }
}

Result<Ref<Shape>> ConvexHullShape::sCreate(std::span<const Vec3> points, float convexRadius, float density,
                                            float tolerance) {
  Result<Ref<Shape>> result;
  const Result<ConvexHullResult> built = ConvexHullBuilder::Build(points, tolerance, kMaxVertices);
  if (built.HasError()) {
    result.SetError(built.GetError(), built.GetMessage());
    return result;
  }
  const ConvexHullResult& hull = built.Get();
  Ref<ConvexHullShape> shape = new ConvexHullShape(density);

  // A merged face may begin with three nearly collinear corners; anything
  // that rebuilds its plane from them would tilt it, so the polyhedron's
  // faces start where their corners span the plane.
  Polyhedron& poly = shape->mPolyhedron;
  // The corners keep the builder's order, so entry i of the shrunk points further down belongs to
  // vertex i.
  poly.mVertices = hull.mPoints;
  poly.mIndices = hull.mIndices;
  poly.mFaces.reserve(hull.mFaces.size());
  for (const ConvexHullResult::Face& f : hull.mFaces)
    poly.mFaces.push_back({f.mFirstIndex, f.mIndexCount, f.mPlane.mNormal, f.mPlane.mConstant});
  detail::StartFacesWhereTheySpanTheirPlanes(poly);
  poly.BuildEdgesFromFaces();

  // The bounds come from the full corners, so a convex radius does not make them smaller.
  for (const Vec3& p : poly.mVertices) shape->mLocalBounds.Encapsulate(p);

  // Each face is cut into a fan around its first corner, n - 2 triangles for n corners: a face 4 5
  // 6 7 gives 4 5 6 and 4 6 7, both with the face's winding.
  for (const Polyhedron::Face& f : poly.mFaces)
    for (uint32_t i = 2; i < f.mIndexCount; ++i) {
      shape->mTriangles.push_back(poly.mIndices[f.mFirstIndex]);
      shape->mTriangles.push_back(poly.mIndices[f.mFirstIndex + i - 1]);
      shape->mTriangles.push_back(poly.mIndices[f.mFirstIndex + i]);
    }
  const uint32_t triangleCount = uint32_t(shape->mTriangles.size() / 3);
  shape->mVolume = ComputeVolumeOfMesh(poly.mVertices.data(), shape->mTriangles.data(), triangleCount);
  shape->mMassProperties = ComputeMassPropertiesOfMesh(poly.mVertices.data(), shape->mTriangles.data(),
                                                       triangleCount, density, &shape->mCenterOfMass);

  // Past about 10^7 in size the mass or inertia at the density no longer
  // fits a float (and near the float range the integrals are undefined):
  // such a shape would be unusable, so it is refused.
  bool finite = std::isfinite(shape->mVolume) && std::isfinite(shape->mMassProperties.mMass) &&
                shape->mCenterOfMass.IsFinite();
  for (const float e : shape->mMassProperties.mInertia.e) finite = finite && std::isfinite(e);
  if (!finite) {
    result.SetError(EError::OutOfRange);
    return result;
  }

  // A face's signed distance is negative on the inner side, so its negation is the depth of the
  // centre of mass below that face, and the smallest depth wins. A cube of side 2 gives 1.
  // Rounding can put the centre of a very thin hull just outside a face, hence the clamp to 0.
  float inner = 1e30f;
  for (const Polyhedron::Face& f : poly.mFaces) inner = FMin(inner, -(f.mNormal.Dot(shape->mCenterOfMass) + f.mConstant));
  shape->mInnerRadius = inner < 0.0f ? 0.0f : inner;

  // With an inner radius of 1, a convex radius of 0.05 is tried and 0.5 is not. A radius that is
  // too large, or a hull that cannot be shrunk, is no error: the shape is still returned, with its
  // full corners. Points and radius are set together, so one never appears without the other.
  if (convexRadius > 0.0f && convexRadius < 0.5f * shape->mInnerRadius) {
    std::vector<Vec3> shrunk;
    if (ConvexHullBuilder::ShrinkByConvexRadius(hull, convexRadius, shrunk)) {
      shape->mShrunkPoints = std::move(shrunk);
      shape->mConvexRadius = convexRadius;
    }
  }
  result.Set(Ref<Shape>(shape.GetPtr()));
  return result;
}

// The face with the largest signed distance wins, which for a point inside is the nearest face
// plane. On a tie the earlier face stays.
Vec3 ConvexHullShape::GetSurfaceNormal(const SubShapeID&, const Vec3& localPoint) const {
  float best = -1e30f;
  Vec3 normal(0, 1, 0);
  for (const Polyhedron::Face& f : mPolyhedron.mFaces) {
    const float d = f.mNormal.Dot(localPoint) + f.mConstant;
    if (d > best) {
      best = d;
      normal = f.mNormal;
    }
  }
  return normal;
}

// The ray's range 0 to 1 is clipped against each face plane in turn, and what remains is the part
// inside the hull. For a cube reaching from -1 to 1, a ray from x = -3 with direction (4, 0, 0)
// enters at 2 / 4 = 0.5 and leaves at 4 / 4 = 1.
bool ConvexHullShape::CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const {
  float entry = 0.0f, exit = 1.0f;
  for (const Polyhedron::Face& f : mPolyhedron.mFaces) {
    const float denominator = ray.mDirection.Dot(f.mNormal);
    const float distance = f.mNormal.Dot(ray.mOrigin) + f.mConstant;
    if (denominator <= -1e-20f) {  // entering
      const float t = -distance / denominator;
      if (t > entry) entry = t;
      if (entry > exit) return false;
    } else if (denominator >= 1e-20f) {  // leaving
      const float t = -distance / denominator;
      if (t < exit) exit = t;
      if (entry > exit) return false;
    } else if (distance > 0.0f) {  // parallel, outside
      return false;
    }
  }
  // An origin inside the hull leaves entry at 0 and so hits at fraction 0. The comparison is
  // strict: an earlier hit at the same fraction is kept, and io is untouched on a miss.
  if (entry > 1.0f || !(entry < io.mFraction)) return false;
  io.mFraction = entry;
  io.mSubShapeID2 = creator.GetID();
  return true;
}

void ConvexHullShape::CastRay(const RayCast& ray, const RayCastSettings&, const SubShapeIDCreator& creator,
                              CollisionCollector<RayCastResult>& collector) const {
  CastRayIntoCollector(*this, ray, creator, collector);
}

void ConvexHullShape::CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                                   CollisionCollector<CollidePointResult>& collector) const {
  // A point exactly on a face plane still counts as a hit.
  for (const Polyhedron::Face& f : mPolyhedron.mFaces)
    if (f.mNormal.Dot(point) + f.mConstant > 0.0f) return;
  ReportPointHit(creator, collector);
}

void ConvexHullShape::GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  AppendScaledTriangles(mPolyhedron.mVertices, mTriangles, scale, out);
}

// The order and width of these writes are the format, so a reader has to follow them exactly.
// Triangles, bounds, mass properties and shrunk points are not written here.
void ConvexHullShape::SaveBinaryState(StreamOut& out) const {
  Shape::SaveBinaryState(out);
  out.Write(uint32_t(mPolyhedron.mVertices.size()));
  for (const Vec3& v : mPolyhedron.mVertices) out.Write(v);
  out.Write(uint32_t(mPolyhedron.mIndices.size()));
  for (const uint16_t i : mPolyhedron.mIndices) out.Write(i);
  out.Write(uint32_t(mPolyhedron.mFaces.size()));
  static constexpr uint8_t kReserved[12] = {};
  // Faces go out field by field, which keeps the struct's padding bytes out of the stream.
  for (const Polyhedron::Face& f : mPolyhedron.mFaces) {
    out.Write(f.mFirstIndex);
    out.Write(f.mIndexCount);
    out.Write(f.mNormal);
    out.Write(f.mConstant);
    out.WriteBytes(kReserved, sizeof(kReserved));
  }
  out.Write(mConvexRadius);
  out.Write(GetDensity());
}

// Faces are not hashed, so equal corners in the same order, with equal radius and density, give
// the same value. The radius is the one in effect: a request that was turned down hashes like none
// at all.
uint64_t ConvexHullShape::GetContentHash() const {
  ShapeHasher h(GetSubType());
  for (const Vec3& v : mPolyhedron.mVertices) h.Float3(v);
  h.Float(mConvexRadius);
  h.Float(GetDensity());
  return h.Value();
}

Shape::Stats ConvexHullShape::GetStats() const {
  const Polyhedron& p = mPolyhedron;
  const uint64_t lists = p.mVertices.size() * sizeof(Vec3) + p.mIndices.size() * sizeof(uint16_t) +
                         p.mFaces.size() * sizeof(Polyhedron::Face) + p.mEdges.size() * sizeof(Polyhedron::Edge);
  return Stats{sizeof(*this) + lists, uint32_t(mTriangles.size() / 3), 1};
}

// Only comparisons matter, so the direction need not have unit length. Equal dots keep the lowest
// index, which makes the answer repeatable.
Vec3 ConvexHullShape::GetSupportUnscaled(const Vec3& direction) const {
  const std::vector<Vec3>& points = mShrunkPoints.empty() ? mPolyhedron.mVertices : mShrunkPoints;
  if (points.empty()) return Vec3::sZero();
  size_t best = 0;
  float bestDot = points[0].Dot(direction);
  for (size_t i = 1; i < points.size(); ++i) {
    const float d = points[i].Dot(direction);
    if (d > bestDot) {
      bestDot = d;
      best = i;
    }
  }
  return points[best];
}

void ConvexHullShape::GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const {
  out.Clear();
  // A scaled corner dotted with the direction equals the unscaled corner dotted with direction *
  // scale, so the search can stay in unscaled space. For a cube with scale (2, 1, 1), direction
  // (1, 1, 0) becomes (2, 1, 0) and picks the +x face.
  const Vec3 d = direction * scale;
  float best = -1e30f;
  const Polyhedron::Face* chosen = nullptr;
  for (const Polyhedron::Face& f : mPolyhedron.mFaces) {
    const float dot = f.mNormal.Dot(d);
    if (dot > best) {
      best = dot;
      chosen = &f;
    }
  }
  if (!chosen) return;
  for (uint32_t k = 0; k < chosen->mIndexCount; ++k)
    out.Add(mPolyhedron.mVertices[mPolyhedron.mIndices[chosen->mFirstIndex + k]] * scale);
}

}  // namespace Qorvik
