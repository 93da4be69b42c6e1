// The debug renderer's base operations: the fallback batch and its drawing.
#include "physics/core/DebugRenderer.h"

namespace Qorvik {

void DebugRenderer::SetDrawTag(uint32_t, uint32_t) {}

Ref<TriangleBatch> DebugRenderer::CreateTriangleBatch(const std::vector<DebugVertex>& vertices,
                                                      const std::vector<uint32_t>& indices) {
  return Ref<TriangleBatch>(new FallbackBatch(vertices, indices));
}

void DebugRenderer::DrawGeometry(const Mat44& model, const AABox&, float, Color color, const Ref<TriangleBatch>& batch,
                                 ECullMode, ECastShadow castShadow, EDrawMode drawMode) {
  // A renderer that replaced CreateTriangleBatch hands us batches of its own,
  // which this default cannot read.
  const auto* fallback = dynamic_cast<const FallbackBatch*>(batch.GetPtr());
  if (fallback == nullptr) return;
  const std::vector<DebugVertex>& v = fallback->mVertices;
  const std::vector<uint32_t>& idx = fallback->mIndices;
  for (size_t t = 0; t + 3 <= idx.size(); t += 3) {
    if (idx[t] >= v.size() || idx[t + 1] >= v.size() || idx[t + 2] >= v.size()) continue;
    const Vec3 a = model * v[idx[t]].mPosition;
    const Vec3 b = model * v[idx[t + 1]].mPosition;
    const Vec3 c = model * v[idx[t + 2]].mPosition;
    if (drawMode == EDrawMode::Wireframe)
      DrawWireTriangle(a, b, c, color);
    else
      DrawTriangle(a, b, c, color, castShadow);
  }
}

void DebugRenderer::DrawWireTriangle(const Vec3& a, const Vec3& b, const Vec3& c, Color color) {
  DrawLine(a, b, color);
  DrawLine(b, c, color);
  DrawLine(c, a, color);
}

}  // namespace Qorvik
