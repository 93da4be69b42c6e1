// The debug drawing interface through which everything in the engine draws
// itself: shapes, constraints, soft bodies and the world's own drawing.
//
// An implementation supplies lines, triangles and 3D text. The base class adds
// a default triangle batch (a copy of the vertex and index lists) and draws
// such batches as wire or solid triangles; a renderer with its own geometry
// store overrides CreateTriangleBatch and DrawGeometry together. Shapes hold
// the batches they were given and only draw and release them. On top of the
// two primitives sit non-virtual helpers (boxes, markers, arrows, spheres,
// cylinders, cones, pies) that keep no state and emit their lines and
// triangles in a fixed order, so a recording renderer sees the same list on
// every machine. A renderer is called from one thread at a time.
//
//   class Lines : public DebugRenderer {
//     void DrawLine(const Vec3& a, const Vec3& b, Color c) override { ... }
//     void DrawTriangle(...) override { ... }   void DrawText3D(...) override {}
//   };
//   Lines r;  shape->DrawDebug(&r, transform, scale, Color::sWhite(), false, true);
//   r.DrawArrow(from, to, Color(0xFF00FF00u), 0.05f);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "physics/core/CoreMath.h"
#include "physics/core/CoreMemory.h"

namespace Qorvik {

// One vertex of prepared debug geometry, 48 bytes. The engine leaves the
// texture coordinates 0.
struct DebugVertex {
  Vec3 mPosition;
  Vec3 mNormal;
  Color mColor;
  float mUV[2] = {0.0f, 0.0f};
};
static_assert(sizeof(DebugVertex) == 48, "debug vertices are 48 bytes");

// Renderer-owned prepared triangles, shared by reference count.
class TriangleBatch : public RefTarget {};

enum class ECullMode : uint8_t { CullBackFace = 0, CullFrontFace = 1, Off = 2 };
enum class ECastShadow : uint8_t { Off = 0, On = 1 };
enum class EDrawMode : uint8_t { Solid = 0, Wireframe = 1 };

class DebugRenderer {
 public:
  // The base class's batch: copies of the two lists.
  class FallbackBatch : public TriangleBatch {
   public:
    FallbackBatch(const std::vector<DebugVertex>& vertices, const std::vector<uint32_t>& indices)
        : mVertices(vertices), mIndices(indices) {}

    std::vector<DebugVertex> mVertices;
    std::vector<uint32_t> mIndices;  // three per triangle
  };

  virtual ~DebugRenderer() = default;
  // Groups the primitives that follow (a body's slot and island, say).
  virtual void SetDrawTag(uint32_t a, uint32_t b);
  virtual void DrawLine(const Vec3& from, const Vec3& to, Color color) = 0;
  virtual void DrawTriangle(const Vec3& v1, const Vec3& v2, const Vec3& v3, Color color, ECastShadow castShadow) = 0;
  virtual void DrawText3D(const Vec3& position, const std::string& text, Color color, float height) = 0;
  virtual Ref<TriangleBatch> CreateTriangleBatch(const std::vector<DebugVertex>& vertices,
                                                 const std::vector<uint32_t>& indices);
  // The base draws a FallbackBatch under the model matrix: wire triangles for
  // EDrawMode::Wireframe, DrawTriangle otherwise. Bounds, the LOD scale, the
  // cull mode and the vertex colours and normals are not used. Null and
  // foreign batches, batches of fewer than three indices and triangles with
  // an index past the vertex list draw nothing.
  virtual void DrawGeometry(const Mat44& model, const AABox& worldBounds, float lodScale, Color color,
                            const Ref<TriangleBatch>& batch, ECullMode cullMode, ECastShadow castShadow,
                            EDrawMode drawMode);

  // The helpers. Angles are radians; T·p is p under T with its translation.

  // Lines a to b, b to c, c to a.
  void DrawWireTriangle(const Vec3& a, const Vec3& b, const Vec3& c, Color color);
  // The 12 edges of the box, each from its first corner to its second:
  // corners 0-3 are (min x, min y), (max x, min y), (max x, max y),
  // (min x, max y) at min z, 4-7 the same at max z; edges 0-1, 1-2, 2-3, 3-0,
  // 4-5, 5-6, 6-7, 7-4, 0-4, 1-5, 2-6, 3-7.
  void DrawWireBox(const AABox& box, Color color);
  // The same edges with every corner under the matrix.
  void DrawWireBox(const Mat44& matrix, const AABox& box, Color color);
  // Three lines through p of half-length size, along x, then y, then z.
  void DrawMarker(const Vec3& p, Color color, float size);
  // The shaft, then a head of four lines from `to` back by size and out by
  // size / 2; only the shaft when it is shorter than 1e-6 or size <= 0.
  void DrawArrow(const Vec3& from, const Vec3& to, Color color, float size);
  // Arrows along T's local x (red), y (green) and z (blue) of length size,
  // heads 0.1 × size.
  void DrawCoordinateSystem(const Mat44& transform, float size);
  // The closed loop through T·v[i]: arrows when arrowSize > 0, else lines.
  void DrawWirePolygon(const Mat44& transform, const std::vector<Vec3>& vertices, Color color, float arrowSize);
  // A square of half-size size around p across the normal, then an arrow
  // from p to p + size·normal (head 0.1 × size).
  void DrawPlane(const Vec3& point, const Vec3& normal, Color color, float size);
  // An arc of 32 segments from minAngle to maxAngle around the normal,
  // starting from the axis (both normalised; a zero axis counts as x, a zero
  // normal as 0), then the radii to its two ends.
  void DrawPie(const Vec3& center, float radius, const Vec3& normal, const Vec3& axis, float minAngle, float maxAngle,
               Color color);
  // The rim of an elliptic swing cone (32 lines) and the 33 spokes to it from
  // T's origin at alpha 0x40: the local x axis of length edgeLength turned by
  // angleZ·sin θ about z, then by angleY·cos θ about y.
  void DrawSwingConeLimits(const Mat44& transform, float angleY, float angleZ, float edgeLength, Color color);
  // 16 segments about T's y axis, each a top, a bottom and a side line.
  void DrawCylinder(const Mat44& transform, float halfHeight, float radius, Color color);
  // The cylinder's lines, then wire spheres (level 1) at both ends.
  void DrawCapsule(const Mat44& transform, float halfHeight, float radius, Color color);
  // Three rings of 24 segments with half extents e, in the xy, yz and zx
  // planes of T.
  void DrawInertiaEllipsoid(const Mat44& transform, const Vec3& halfExtents, Color color);
  // The unit sphere mesh of a level (SphereVerts) as wire triangles under T.
  void DrawWireUnitSphere(const Mat44& transform, Color color, uint32_t level);
  void DrawWireSphere(const Vec3& center, float radius, Color color, uint32_t level);
  // The same triangles solid, casting shadows.
  void DrawSphere(const Vec3& center, float radius, Color color, uint32_t level);
  // Wire spheres (level 1) at both ends and, for a sweep longer than 1e-6,
  // four lines along it at the radius.
  void DrawSweptSphere(const Vec3& start, const Vec3& end, float radius, Color color);

  // Levels above this draw as this one: 2^L past L = 31 does not fit, and
  // level 9 is already two million triangles.
  static constexpr uint32_t cMaxSphereLevel = 8;

  // The unit sphere mesh of a level L, three vertices per triangle: 2·2^L
  // bands from the +y pole down and 4·2^L segments; per band (outermost),
  // per segment, the triangles (θ0, φ0) (θ0, φ1) (θ1, φ1) and
  // (θ0, φ0) (θ1, φ1) (θ1, φ0) of the points (sin θ cos φ, cos θ, sin θ sin φ).
  static std::vector<Vec3> SphereVerts(uint32_t level);

  // PerpendicularPair (CoreMath.h), as the arrows, planes and swept spheres
  // take it.
  static void GetPerpendicularPair(const Vec3& n, Vec3& u, Vec3& v);
};

}  // namespace Qorvik
