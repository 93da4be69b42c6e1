// Shape debug drawing through a renderer-owned batch cached in the shape.
#include <cmath>

#include "physics/shapes/Shape.h"

namespace Qorvik {

namespace {

// Flat-shaded vertices of a triangle list: three per triangle, no sharing,
// white, the face normal or +y for a degenerate face. A trailing incomplete
// triple is ignored.
void BuildBatchLists(const std::vector<Vec3>& triangles, std::vector<DebugVertex>& vertices,
                     std::vector<uint32_t>& indices) {
  const size_t count = triangles.size() / 3 * 3;
  vertices.reserve(count);
  indices.reserve(count);
  for (size_t i = 0; i < count; i += 3) {
    const Vec3& a = triangles[i];
    const Vec3& b = triangles[i + 1];
    const Vec3& c = triangles[i + 2];
    const Vec3 normal = (b - a).Cross(c - a).Normalized();
    for (const Vec3* p : {&a, &b, &c}) {
      DebugVertex v;
      v.mPosition = *p;
      v.mNormal = normal;
      v.mColor = Color::sWhite();
      indices.push_back(uint32_t(vertices.size()));
      vertices.push_back(v);
    }
  }
}

}  // namespace

void Shape::DrawDebug(DebugRenderer* renderer, const Mat44& transform, const Vec3& scale, Color color, bool,
                      bool drawWireframe) const {
  if (renderer == nullptr) return;

  // Shapes are shared between worlds and threads: the cache is swapped under
  // the shape's own lock, and this call draws the batch it holds a reference
  // to, whatever another thread caches meanwhile.
  Ref<TriangleBatch> batch;
  {
    std::lock_guard<std::mutex> lock(mDebugMutex);
    const bool reuse = mDebugBatch && mDebugRenderer == renderer && mDebugScale.x == scale.x &&
                       mDebugScale.y == scale.y && mDebugScale.z == scale.z &&
                       mDebugWireframe == uint8_t(drawWireframe);
    if (!reuse) {
      std::vector<Vec3> triangles;
      GetTrianglesForDebug(triangles, scale);
      std::vector<DebugVertex> vertices;
      std::vector<uint32_t> indices;
      BuildBatchLists(triangles, vertices, indices);
      mDebugBatch = renderer->CreateTriangleBatch(vertices, indices);
      mDebugRenderer = renderer;
      mDebugScale = scale;
      mDebugWireframe = uint8_t(drawWireframe);
    }
    batch = mDebugBatch;
  }
  if (!batch) return;

  const AABox worldBounds = GetLocalBounds().Scaled(scale).Transformed(transform);
  renderer->DrawGeometry(transform, worldBounds, 1.0f, color, batch, ECullMode::CullBackFace, ECastShadow::Off,
                         drawWireframe ? EDrawMode::Wireframe : EDrawMode::Solid);
}

}  // namespace Qorvik
