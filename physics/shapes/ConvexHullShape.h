// The convex shape of a point cloud: the hull builder's polyhedron with its
// volume, mass, centre of mass and inner radius computed once, and an
// optional convex radius applied by moving every corner inwards (the support
// then works on the shrunk corners and the collision code adds the radius
// back, so the shape keeps its flat faces with rounded edges).
//
// Immutable after sCreate and shared through Ref; any number of threads may
// query it. The shape keeps the cloud's coordinates: it is not re-centred,
// GetCenterOfMass says where the centre of mass is.
//
//   Result<Ref<Shape>> r = ConvexHullShape::sCreate(points, 0.05f, 1000.0f, 0.001f);
//   if (r.HasError()) return r.GetMessage();           // the builder's text
//   const ConvexShape& hull = static_cast<const ConvexShape&>(*r.Get());
//   Vec3 far = hull.GetSupport(Vec3(1, 0, 0), Vec3(1, 1, 1), true);
//   const Polyhedron* faces = hull.GetPolyhedron();
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "physics/shapes/ConvexHullBuilder.h"
#include "physics/shapes/ConvexShapes.h"

namespace Qorvik {

class ConvexHullShape final : public ConvexShape {
 public:
  // The vertex budget the shape builds its hulls with.
  static constexpr uint32_t kMaxVertices = 256;

  // The hull of the points at the tolerance, with the density (not checked).
  // The convex radius applies only when it is above 0, below half the inner
  // radius and every corner meets exactly three faces; otherwise it is 0,
  // which is no failure. Failures are the builder's, with its code and text,
  // and EError 10 for a hull whose mass properties at the density do not
  // fit a float (sizes past about 10^7).
  static Result<Ref<Shape>> sCreate(std::span<const Vec3> points, float convexRadius, float density, float tolerance);

  Vec3 GetCenterOfMass() const override { return mCenterOfMass; }
  AABox GetLocalBounds() const override { return mLocalBounds; }
  // From the centre of mass to the nearest face plane, never negative.
  float GetInnerRadius() const override { return mInnerRadius; }
  MassProperties GetMassProperties() const override { return mMassProperties; }
  float GetVolume() const override { return mVolume; }
  // The normal of the face the point lies farthest in front of.
  Vec3 GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const override;
  // Against the face planes, without the convex radius; fraction 0 from
  // inside.
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override;
  // The settings play no part: the hull is always solid.
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override;
  // Inside unless some face has the point strictly in front.
  void CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                    CollisionCollector<CollidePointResult>& collector) const override;
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override;
  void SaveBinaryState(StreamOut& out) const override;
  uint64_t GetContentHash() const override;
  Stats GetStats() const override;
  Vec3 GetSupportUnscaled(const Vec3& direction) const override;
  float GetConvexRadius() const override { return mConvexRadius; }
  void GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const override;
  const Polyhedron* GetPolyhedron() const override { return &mPolyhedron; }

  // One point per corner, moved in by the convex radius; empty when it is 0.
  const std::vector<Vec3>& GetShrunkPoints() const { return mShrunkPoints; }
  // The faces' fans, three polyhedron corner indices per triangle.
  const std::vector<uint32_t>& GetTriangles() const { return mTriangles; }

 private:
  explicit ConvexHullShape(float density) : ConvexShape(EShapeSubType::ConvexHull, density) {}

  Polyhedron mPolyhedron;
  std::vector<Vec3> mShrunkPoints;
  std::vector<uint32_t> mTriangles;
  float mConvexRadius = 0.0f;
  float mInnerRadius = 0.0f;
  float mVolume = 0.0f;
  Vec3 mCenterOfMass;
  AABox mLocalBounds;
  MassProperties mMassProperties;
};

namespace detail {

// Turns every face's corner list so that it starts at the first corner
// whose next two corners span the face's plane (their normal within dot
// 0.9999 of it), and whose last three do too, read backwards (what a
// mirrored copy starts with); failing both, at the first that spans it; a
// face where none does keeps its start.
void StartFacesWhereTheySpanTheirPlanes(Polyhedron& polyhedron);

}  // namespace detail

}  // namespace Qorvik
