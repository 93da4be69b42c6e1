// The convex primitives' shared toolkit, and the sphere and box.
//
// Polyhedron describes a convex shape with flat faces (box, triangle, hull)
// for the separating-axis test; SupportingFace is the polygon a convex shape
// offers for contact clipping. The mesh integrals give exact volume, mass,
// centre and inertia of a closed triangle mesh; TessellateProfile turns a 2D
// profile into such a mesh around the y axis; CastRayGenericConvex ray-casts
// any convex shape through GJK. All of these are free functions that touch
// only their arguments, so any thread may call them.
//
// The primitives store their full dimensions; their cores (what
// GetSupportUnscaled returns) are those shrunk by the convex radius. They are
// immutable after construction and refuse no dimensions: that is the
// business of whoever builds them.
//
//   Ref<Shape> box = new BoxShape(Vec3(1, 2, 3), 0.05f, 1000.0f);
//   SupportingFace face;
//   static_cast<const ConvexShape&>(*box).GetSupportingFace(Vec3(0, 1, 0), Vec3(1, 1, 1), face);
//   Polyhedron mirrored = ScalePolyhedron(*box->GetPolyhedron(), Vec3(-1, 1, 1));
//   MassProperties m = ComputeMassPropertiesOfMesh(v.data(), i.data(), n, 1000.0f, &centre);
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "physics/shapes/Shape.h"

namespace Qorvik {

struct Polyhedron {
  struct Face {
    uint32_t mFirstIndex = 0;  // position of the first corner in mIndices
    uint16_t mIndexCount = 0;
    Vec3 mNormal;  // unit, outward
    float mConstant = 0.0f;  // n · p + c = 0 on the plane, > 0 outside
  };
  // An edge shared by two faces: it runs from vertex 0 to vertex 1 in face 0
  // and the other way in face 1.
  struct Edge {
    uint16_t mVertex0 = 0;
    uint16_t mVertex1 = 0;
    uint16_t mFace0 = 0;
    uint16_t mFace1 = 0;
  };

  std::vector<Vec3> mVertices;
  std::vector<uint16_t> mIndices;  // corners of all faces, face after face
  std::vector<Face> mFaces;
  std::vector<Edge> mEdges;
  // Every face's plane is the one SetPlaneFromCorners gives, so a copy
  // scaled by exactly (1, 1, 1) would equal this one bit for bit.
  bool mPlanesFromCorners = false;

  // Pairs every half-edge with the first unused half-edge after it that runs
  // the other way; a half-edge without one adds nothing. Faces that reach
  // past the index list are skipped.
  void BuildEdgesFromFaces();
  // The plane through the face's first three corners ((0, 1, 0) when they
  // lie on a line). Faces of fewer than three corners keep their plane.
  void SetPlaneFromCorners(uint32_t face);
};

// A copy scaled per axis. A mirroring scale reverses every face so normals
// still point out, and rebuilds the edges; every plane is recomputed.
Polyhedron ScalePolyhedron(const Polyhedron& in, const Vec3& scale);
// The same into out, whose storage is reused: the narrow phase scales both
// polyhedra of every pair it tests.
void ScalePolyhedron(const Polyhedron& in, const Vec3& scale, Polyhedron& out);

// A small polyhedron (a box, a triangle, a hull of a few faces) laid out
// as the separating-axis test reads it: the face planes one component per
// row, four faces to a row of lanes; per edge what the edge-pair test takes
// of it on the side whose edges run outside; and, for the side whose edges
// run inside, the edges that have face 0 (and face 1) among a set of faces,
// for every set. Built once per shape where the polyhedron never changes;
// the test builds one per pair for a scaled copy. Every value is the one
// the test would compute from the polyhedron itself, bit for bit.
struct PolyhedronLanes {
  static constexpr uint32_t kMaxFaces = 6;
  static constexpr uint32_t kMaxEdges = 16;
  static constexpr uint32_t kMaxVertices = 16;

  // Whether BuildPolyhedronLanes can lay out p: at least three corners and
  // a face, no more than the maxima, and every edge naming corners and
  // faces that p has.
  static bool sFits(const Polyhedron& p);

  const Polyhedron* mSource = nullptr;  // the polyhedron laid out
  uint32_t mNumFaces = 0, mNumEdges = 0, mNumVertices = 0;
  // Face normals and constants, zero past the last face.
  alignas(16) float mFaceX[8] = {}, mFaceY[8] = {}, mFaceZ[8] = {}, mFaceC[8] = {};
  // Whether every face's normal is an axis, +1 or -1 in one component and
  // zero in the others, and its constant is not zero (as a box's are): a
  // finite point's distance n · p + c is then p's one component, signed,
  // plus c, rounded once. mFaceAxis and mFaceNegative say which and how.
  bool mAxialFaces = false;
  uint8_t mFaceAxis[kMaxFaces] = {};
  bool mFaceNegative[kMaxFaces] = {};
  // For each face, the first face whose normal is its own negated, value
  // for value (a box's opposite faces), or kMaxFaces when none is.
  uint8_t mOppositeFace[kMaxFaces] = {};
  // The corners one component per row, past the last corner to a multiple
  // of four the first corner again.
  alignas(16) float mVertexX[kMaxVertices] = {}, mVertexY[kMaxVertices] = {}, mVertexZ[kMaxVertices] = {};
  // Per edge: vertex 0, vertex 1 minus vertex 0 (also one component per
  // row, zero past the last edge), its squared length times 1e-10 (the edge
  // pair's parallel tolerance), vertex 0 minus the corners' mean, and its
  // two faces.
  Vec3 mEdgeStart[kMaxEdges];
  Vec3 mEdgeDirection[kMaxEdges];
  alignas(16) float mEdgeX[kMaxEdges] = {}, mEdgeY[kMaxEdges] = {}, mEdgeZ[kMaxEdges] = {};
  float mEdgeTolerance[kMaxEdges] = {};
  Vec3 mEdgeFromCentroid[kMaxEdges];
  uint8_t mEdgeFace0[kMaxEdges] = {}, mEdgeFace1[kMaxEdges] = {};
  // Bit e of [m] set when edge e's face 0 (face 1) is in the face set m.
  uint16_t mEdgesByFace0[1u << kMaxFaces] = {};
  uint16_t mEdgesByFace1[1u << kMaxFaces] = {};
};

// Lays out p (which sFits) into out, naming p as its source.
void BuildPolyhedronLanes(const Polyhedron& p, PolyhedronLanes& out);

// Up to 64 corners of a face or line, counter-clockwise seen from outside;
// corners past the 64th are dropped. Count 0: the shape has no flat or
// straight feature in the direction asked for. Only the first mCount
// corners hold values: the rest are never initialised (clearing a kilobyte
// for the four corners of a box face cost more than the face itself).
struct SupportingFace {
  static constexpr uint32_t kMaxCorners = 64;

  union {
    Vec3 mCorners[kMaxCorners];
  };
  uint32_t mCount = 0;

  SupportingFace() {}
  SupportingFace(const SupportingFace& o) : mCount(o.mCount) { std::copy(o.mCorners, o.mCorners + o.mCount, mCorners); }
  SupportingFace& operator=(const SupportingFace& o) {
    mCount = o.mCount;
    std::copy(o.mCorners, o.mCorners + o.mCount, mCorners);
    return *this;
  }

  void Clear() { mCount = 0; }
  void Add(const Vec3& corner) {
    if (mCount < kMaxCorners) mCorners[mCount++] = corner;
  }
};

// Exact integrals over a closed mesh wound counter-clockwise seen from
// outside (indices: three per triangle). A mesh of volume 1e-12 or less
// (inward wound, open, flat) gets mass 0 and a zero inertia with (3, 3) = 1.
// outCenterOfMass may be null.
MassProperties ComputeMassPropertiesOfMesh(const Vec3* vertices, const uint32_t* indices, uint32_t triangleCount,
                                           float density, Vec3* outCenterOfMass);
// The enclosed volume, positive whichever way the mesh is wound.
float ComputeVolumeOfMesh(const Vec3* vertices, const uint32_t* indices, uint32_t triangleCount);

// A closed mesh of revolution around y from a profile of (radius, height)
// points in x and y, in `segments` rings; a cap closes each end whose radius
// is above 1e-6. A profile running from bottom to top winds outward. Both
// outputs are cleared first.
void TessellateProfile(const std::vector<Vec3>& profile, uint32_t segments, std::vector<Vec3>& outVertices,
                       std::vector<uint32_t>& outIndices);

// The GJK ray cast of the shape with its convex radius. A hit in [0, 1]
// strictly below ioFraction is written to it; an origin inside hits at 0.
bool CastRayGenericConvex(const ConvexShape& shape, const RayCast& ray, float& ioFraction);

// The roots t0 <= t1 of |o + t·d|² = r² and the sign of |o|² − r² (below 0
// when o is strictly inside), worked out in double precision. The ray casts
// of the round shapes solve that quadratic in float and come here only when
// its terms overflow there (a ray of length 1e19 or more, an origin that far
// out): every finite ray then still finds its roots. False for a miss or a
// direction of no length.
bool RaySphereRootsWide(const Vec3& o, const Vec3& d, float r, float& t0, float& t1, float& c);

// What the primitives share.

// Every component non-zero and finite, and |x| matched by |y| and |z|
// within 1e-5 |x|.
bool IsUniformScale(const Vec3& scale);
// The base's cleaned scale with all three components at its largest
// magnitude, with the sign of x.
Vec3 MakeScaleUniform(const Shape& shape, const Vec3& scale);
// Every component non-zero and finite, and |x| matched by |z|.
bool IsUniformScaleXZ(const Vec3& scale);
// The base's cleaned scale with x and z both at their larger magnitude,
// each keeping its sign.
Vec3 MakeScaleUniformXZ(const Shape& shape, const Vec3& scale);

// The collector ray cast over a shape's closest-hit cast: a result starting
// at min(1.000001, early-out fraction) that, on a hit, goes to the collector
// with its body id.
void CastRayIntoCollector(const Shape& shape, const RayCast& ray, const SubShapeIDCreator& creator,
                          CollisionCollector<RayCastResult>& collector);
// The same for a shape with an inside (box, capsule, cylinder): an origin
// inside (boundary included) of a solid shape hits at fraction 0 instead,
// whatever the early-out fraction, since from there the closest-hit cast
// may find the exit.
void CastRayIntoCollector(const Shape& shape, const RayCast& ray, const RayCastSettings& settings, bool originInside,
                          const SubShapeIDCreator& creator, CollisionCollector<RayCastResult>& collector);
// A hit at fraction with the collector's body id and the creator's
// sub-shape id; the early-out fraction is the caller's to check (a solid
// shape's hit at 0 for an origin inside does not).
void ReportRayHit(float fraction, const SubShapeIDCreator& creator, CollisionCollector<RayCastResult>& collector);
// A point test's hit, with the collector's body id and the creator's id.
void ReportPointHit(const SubShapeIDCreator& creator, CollisionCollector<CollidePointResult>& collector);

// Appends the triangles of an indexed mesh, each vertex scaled.
void AppendScaledTriangles(const std::vector<Vec3>& vertices, const std::vector<uint32_t>& indices, const Vec3& scale,
                           std::vector<Vec3>& out);

class SphereShape final : public ConvexShape {
 public:
  explicit SphereShape(float radius);

  AABox GetLocalBounds() const override;
  float GetInnerRadius() const override { return mRadius; }
  MassProperties GetMassProperties() const override;
  float GetVolume() const override;
  Vec3 GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const override;
  bool IsValidScale(const Vec3& scale) const override { return IsUniformScale(scale); }
  // All three at the largest magnitude, with the sign of x.
  Vec3 MakeScaleValid(const Vec3& scale) const override;
  // Reports the exit from inside; no upper bound of 1.
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override;
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override;
  void CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                    CollisionCollector<CollidePointResult>& collector) const override;
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override;
  void SaveBinaryState(StreamOut& out) const override;
  uint64_t GetContentHash() const override;
  Stats GetStats() const override;
  Vec3 GetSupportUnscaled(const Vec3&) const override { return Vec3::sZero(); }
  float GetConvexRadius() const override { return mRadius; }
  void GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const override;

  float GetRadius() const { return mRadius; }

 private:
  float mRadius;
};

class BoxShape final : public ConvexShape {
 public:
  // The convex radius is clamped to [0, 0.2 · smallest half extent].
  BoxShape(const Vec3& halfExtent, float convexRadius, float density);

  AABox GetLocalBounds() const override { return AABox(-mHalfExtent, mHalfExtent); }
  float GetInnerRadius() const override { return mHalfExtent.ReduceMin(); }
  MassProperties GetMassProperties() const override;
  float GetVolume() const override;
  Vec3 GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const override;
  // Fraction 0 from inside.
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override;
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override;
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
  const PolyhedronLanes* GetPolyhedronLanes() const override { return &mLanes; }

  const Vec3& GetHalfExtent() const { return mHalfExtent; }
  // The full box (not shrunk by the convex radius): corners 0 to 7 at
  // ± half extent, x varying first; faces +x, -x, +y, -y, +z, -z.
  static Polyhedron BuildPolyhedron(const Vec3& halfExtent);

 private:
  bool IsInside(const Vec3& p) const;

  Vec3 mHalfExtent;
  float mConvexRadius;
  Polyhedron mPolyhedron;
  PolyhedronLanes mLanes;  // of mPolyhedron
};

}  // namespace Qorvik
