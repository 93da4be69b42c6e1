// The debug drawing interface through which everything in the engine draws
// itself: shapes, constraints, soft bodies and the world's own drawing.
//
// An implementation supplies lines, triangles and 3D text. The base class adds
// a default triangle batch (a copy of the vertex and index lists) and draws
// such batches as wire or solid triangles; a renderer with its own geometry
// store overrides CreateTriangleBatch and DrawGeometry together. Shapes hold
// the batches they were given and only draw and release them. A renderer is
// called from one thread at a time.
//
//   class Lines : public DebugRenderer {
//     void DrawLine(const Vec3& a, const Vec3& b, Color c) override { ... }
//     void DrawTriangle(...) override { ... }   void DrawText3D(...) override {}
//   };
//   Lines r;  shape->DrawDebug(&r, transform, scale, Color::sWhite(), false, true);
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

  // Lines a to b, b to c, c to a.
  void DrawWireTriangle(const Vec3& a, const Vec3& b, const Vec3& c, Color color);
};

}  // namespace Qorvik
