// The debug renderer's base operations (the fallback batch and its drawing),
// the distinct colours and the drawing helpers built on lines and triangles.
#include "physics/core/DebugRenderer.h"

#include <cmath>

#include "physics/core/Trig.h"

namespace Qorvik {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;

// The low 24 bits of the colour with alpha 0x40: spokes that stay behind
// the rim they lead to.
Color Faint(Color c) { return Color((c.value & 0x00FFFFFFu) | 0x40000000u); }

// A unit vector, or the fallback for one whose squared length is 1e-24 or
// less.
Vec3 NormalizedOr(const Vec3& v, const Vec3& fallback) {
  const float lenSq = v.LengthSq();
  // A NaN squared length fails the comparison as well and yields the fallback.
  return lenSq > 1.0e-24f ? v / std::sqrt(lenSq) : fallback;
}

// Calls emit(a, b, c) for each triangle of the unit sphere mesh of a level,
// in SphereVerts' order, from ring tables so each sine is taken once.
template <class Emit>
void ForEachSphereTriangle(uint32_t level, const Emit& emit) {
  // Clamped before the shifts below, which would overflow for large levels.
  if (level > DebugRenderer::cMaxSphereLevel) level = DebugRenderer::cMaxSphereLevel;
  // Level 0 has 2 bands of 4 segments, 16 triangles; level 1 has 4 of 8, 64 triangles. Each
  // further level multiplies the count by four.
  const uint32_t bands = 2u << level, segments = 4u << level;
  // One entry more than there are bands or segments, so that b + 1 and s + 1 can be looked up
  // without wrapping round.
  std::vector<float> sinTheta(bands + 1), cosTheta(bands + 1), sinPhi(segments + 1), cosPhi(segments + 1);
  for (uint32_t b = 0; b <= bands; ++b) SinCos(float(b) * kPi / float(bands), sinTheta[b], cosTheta[b]);
  for (uint32_t s = 0; s <= segments; ++s) SinCos(float(s) * kTwoPi / float(segments), sinPhi[s], cosPhi[s]);
  auto vertex = [&](uint32_t b, uint32_t s) {
    return Vec3(sinTheta[b] * cosPhi[s], cosTheta[b], sinTheta[b] * sinPhi[s]);
  };
  for (uint32_t b = 0; b < bands; ++b)
    for (uint32_t s = 0; s < segments; ++s) {
      const Vec3 p00 = vertex(b, s), p01 = vertex(b, s + 1), p11 = vertex(b + 1, s + 1), p10 = vertex(b + 1, s);
      // At a pole one ring shrinks to a point, up to rounding, so one triangle of each cell there
      // has no area. It is emitted all the same, which keeps the count at two per cell.
      emit(p00, p01, p11);
      emit(p00, p11, p10);
    }
}

// Corners 0-3 at min z counter-clockwise from (min x, min y), 4-7 the same
// at max z. Kept apart from the matrix form so that an unmoved box is drawn
// from its own values (an identity product would turn infinities into NaN).
void BoxCorners(const AABox& box, Vec3 (&corner)[8]) {
  const Vec3& lo = box.min;
  const Vec3& hi = box.max;
  corner[0] = Vec3(lo.x, lo.y, lo.z);
  corner[1] = Vec3(hi.x, lo.y, lo.z);
  corner[2] = Vec3(hi.x, hi.y, lo.z);
  corner[3] = Vec3(lo.x, hi.y, lo.z);
  corner[4] = Vec3(lo.x, lo.y, hi.z);
  corner[5] = Vec3(hi.x, lo.y, hi.z);
  corner[6] = Vec3(hi.x, hi.y, hi.z);
  corner[7] = Vec3(lo.x, hi.y, hi.z);
}

void DrawBoxEdges(DebugRenderer& renderer, const Vec3 (&corner)[8], Color color) {
  static constexpr int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                        {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (const auto& e : kEdges) renderer.DrawLine(corner[e[0]], corner[e[1]], color);
}

}  // namespace

Color Color::sGetDistinctColor(uint32_t index) {
  // Packed with alpha in the top byte and red in the lowest, so the first entry is opaque red.
  static constexpr uint32_t kColors[12] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu,
                                           0xFFFF00FFu, 0xFFFFFF00u, 0xFF0080FFu, 0xFFFF0080u,
                                           0xFFFF8000u, 0xFF00FF80u, 0xFF8000FFu, 0xFF80FF00u};
  // Indices past the table start over: 12 gives the same colour as 0.
  return Color(kColors[index % 12u]);
}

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
  // The cast also gives null for a null batch, so both cases leave here.
  if (fallback == nullptr) return;
  const std::vector<DebugVertex>& v = fallback->mVertices;
  const std::vector<uint32_t>& idx = fallback->mIndices;
  // Adding to t rather than subtracting from the size keeps lists of fewer than three indices from
  // wrapping. One or two indices left over are ignored: 7 indices make two triangles.
  for (size_t t = 0; t + 3 <= idx.size(); t += 3) {
    // Drops just this triangle; the ones after it are still drawn.
    if (idx[t] >= v.size() || idx[t + 1] >= v.size() || idx[t + 2] >= v.size()) continue;
    const Vec3 a = model * v[idx[t]].mPosition;
    const Vec3 b = model * v[idx[t + 1]].mPosition;
    const Vec3 c = model * v[idx[t + 2]].mPosition;
    // castShadow matters for solid triangles only, since lines take no such argument.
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

void DebugRenderer::DrawWireBox(const AABox& box, Color color) {
  Vec3 corner[8];
  BoxCorners(box, corner);
  DrawBoxEdges(*this, corner, color);
}

void DebugRenderer::DrawWireBox(const Mat44& matrix, const AABox& box, Color color) {
  Vec3 corner[8];
  BoxCorners(box, corner);
  // The corners are moved, not the box's min and max, so a rotated box keeps its true shape
  // instead of becoming a larger axis-aligned one.
  for (Vec3& c : corner) c = matrix * c;
  DrawBoxEdges(*this, corner, color);
}

void DebugRenderer::DrawMarker(const Vec3& p, Color color, float size) {
  const Vec3 offsets[3] = {Vec3(size, 0, 0), Vec3(0, size, 0), Vec3(0, 0, size)};
  // Each line runs from p - o to p + o, so its full length is twice size.
  for (const Vec3& o : offsets) DrawLine(p - o, p + o, color);
}

void DebugRenderer::DrawArrow(const Vec3& from, const Vec3& to, Color color, float size) {
  DrawLine(from, to, color);
  const Vec3 shaft = to - from;
  const float length = shaft.Length();
  // Written so that a NaN length, like a short one, draws only the shaft.
  if (!(length >= 1.0e-6f) || !(size > 0.0f)) return;
  const Vec3 d = shaft / length;
  Vec3 p1, p2;
  GetPerpendicularPair(d, p1, p2);
  // The head's size does not depend on the shaft's length. With a shaft of length 1 and size 0.1,
  // the base lies 0.9 along the shaft and the four head lines start 0.05 to its sides. A size
  // above the length puts the base behind `from`.
  const Vec3 base = to - d * size;
  const float half = size * 0.5f;
  DrawLine(to, base + p1 * half, color);
  DrawLine(to, base - p1 * half, color);
  DrawLine(to, base + p2 * half, color);
  DrawLine(to, base - p2 * half, color);
}

void DebugRenderer::DrawCoordinateSystem(const Mat44& transform, float size) {
  // Origin and tips all go through the transform, so a scale in it stretches the shafts; the heads
  // keep the size given here.
  const Vec3 origin = transform * Vec3::sZero();
  const float head = 0.1f * size;
  DrawArrow(origin, transform * Vec3(size, 0, 0), Color(0xFF0000FFu), head);
  DrawArrow(origin, transform * Vec3(0, size, 0), Color(0xFF00FF00u), head);
  DrawArrow(origin, transform * Vec3(0, 0, size), Color(0xFFFF0000u), head);
}

void DebugRenderer::DrawWirePolygon(const Mat44& transform, const std::vector<Vec3>& vertices, Color color,
                                    float arrowSize) {
  const size_t n = vertices.size();
  for (size_t i = 0; i < n; ++i) {
    const Vec3 a = transform * vertices[i];
    // The modulo joins the last vertex to the first. An empty list never gets here, as the loop
    // does not run, so n is not 0 in the division.
    const Vec3 b = transform * vertices[(i + 1) % n];
    if (arrowSize > 0.0f)
      DrawArrow(a, b, color, arrowSize);
    else
      DrawLine(a, b, color);
  }
}

void DebugRenderer::DrawPlane(const Vec3& point, const Vec3& normal, Color color, float size) {
  // Kept for a normal too short to normalise: the square then lies across the y axis.
  Vec3 u(1, 0, 0), v(0, 0, -1);
  const float lenSq = normal.LengthSq();
  if (lenSq > 1.0e-24f) GetPerpendicularPair(normal / std::sqrt(lenSq), u, v);
  // Neighbouring corners differ in the sign of only one of u and v, so c0 to c3 run round the
  // outline and no line crosses the square.
  const Vec3 c0 = point + (u + v) * size, c1 = point + (u - v) * size;
  const Vec3 c2 = point - (u + v) * size, c3 = point - (u - v) * size;
  DrawLine(c0, c1, color);
  DrawLine(c1, c2, color);
  DrawLine(c2, c3, color);
  DrawLine(c3, c0, color);
  // Takes the normal as given, not normalised, so a normal of length 2 draws an arrow of 2 × size.
  DrawArrow(point, point + normal * size, color, 0.1f * size);
}

void DebugRenderer::DrawPie(const Vec3& center, float radius, const Vec3& normal, const Vec3& axis, float minAngle,
                            float maxAngle, Color color) {
  const Vec3 a = NormalizedOr(axis, Vec3(1, 0, 0));
  const Vec3 n = NormalizedOr(normal, Vec3::sZero());
  // With n along z and the axis along x, side is y, so angles grow from x towards y. The arc is
  // circular only when the axis is perpendicular to the normal; a zero normal makes side zero and
  // folds the arc onto the axis line.
  const Vec3 side = n.Cross(a);
  auto at = [&](float angle) {
    float s, c;
    SinCos(angle, s, c);
    return center + (a * c + side * s) * radius;
  };
  // May be negative, in which case the arc runs the other way.
  const float span = maxAngle - minAngle;
  Vec3 previous = at(minAngle);
  for (int k = 1; k <= 32; ++k) {
    // Each angle is worked out from k instead of added to the last one, so rounding errors do not
    // build up along the arc.
    const Vec3 p = at(minAngle + float(k) * span / 32.0f);
    DrawLine(previous, p, color);
    previous = p;
  }
  DrawLine(center, at(minAngle), color);
  DrawLine(center, at(maxAngle), color);
}

void DebugRenderer::DrawSwingConeLimits(const Mat44& transform, float angleY, float angleZ, float edgeLength,
                                        Color color) {
  const Vec3 origin = transform * Vec3::sZero();
  const Color spoke = Faint(color);
  Vec3 previous;
  // Steps 0 and 32 are the same direction, up to rounding: the last step closes the rim and draws
  // the first spoke again.
  for (int k = 0; k <= 32; ++k) {
    float sinTheta, cosTheta;
    SinCos(kTwoPi * float(k) / 32.0f, sinTheta, cosTheta);
    // (L, 0, 0) about z by β, then about y by α:
    // (L cos β cos α, L sin β, -L cos β sin α).
    float sinA, cosA, sinB, cosB;
    // At θ = 0 only angleY acts and the tip is (L cos angleY, 0, -L sin angleY); at θ = π/2 only
    // angleZ acts and it is (L cos angleZ, L sin angleZ, 0). The angles in between blend the two
    // limits.
    SinCos(angleY * cosTheta, sinA, cosA);
    SinCos(angleZ * sinTheta, sinB, cosB);
    const float x = edgeLength * cosB;
    const Vec3 p = transform * Vec3(x * cosA, edgeLength * sinB, -(x * sinA));
    // Step 0 has no previous point yet and draws only its spoke.
    if (k >= 1) DrawLine(previous, p, color);
    DrawLine(origin, p, spoke);
    previous = p;
  }
}

void DebugRenderer::DrawCylinder(const Mat44& transform, float halfHeight, float radius, Color color) {
  float s0, c0;
  SinCos(0.0f, s0, c0);
  for (int i = 0; i < 16; ++i) {
    float s1, c1;
    SinCos(kTwoPi * float(i + 1) / 16.0f, s1, c1);
    const Vec3 top0 = transform * Vec3(radius * c0, halfHeight, radius * s0);
    const Vec3 top1 = transform * Vec3(radius * c1, halfHeight, radius * s1);
    const Vec3 bottom0 = transform * Vec3(radius * c0, -halfHeight, radius * s0);
    const Vec3 bottom1 = transform * Vec3(radius * c1, -halfHeight, radius * s1);
    DrawLine(top0, top1, color);
    DrawLine(bottom0, bottom1, color);
    // Only the segment's starting edge is drawn, as its far edge is the next segment's start. That
    // makes 48 lines in all.
    DrawLine(top0, bottom0, color);
    // The end of this segment starts the next, so the two meet in exactly the same point.
    s0 = s1;
    c0 = c1;
  }
}

void DebugRenderer::DrawCapsule(const Mat44& transform, float halfHeight, float radius, Color color) {
  DrawCylinder(transform, halfHeight, radius, color);
  // Only the centres go through the transform and the radius is used as it is, so the spheres fit
  // the cylinder when the transform has no scale. They are whole spheres, so their inner halves
  // show inside the cylinder.
  DrawWireSphere(transform * Vec3(0, halfHeight, 0), radius, color, 1);
  DrawWireSphere(transform * Vec3(0, -halfHeight, 0), radius, color, 1);
}

void DebugRenderer::DrawInertiaEllipsoid(const Mat44& transform, const Vec3& e, Color color) {
  for (int ring = 0; ring < 3; ++ring) {
    auto point = [&](int i) {
      float s, c;
      SinCos(kTwoPi * float(i) / 24.0f, s, c);
      // Each ring leaves one local axis at 0. At i = 6, a quarter turn, ring 0 is at e.y on y,
      // ring 1 at e.z on z and ring 2 at e.x on x.
      switch (ring) {
        case 0: return transform * Vec3(e.x * c, e.y * s, 0);
        case 1: return transform * Vec3(0, e.y * c, e.z * s);
        default: return transform * Vec3(e.x * s, 0, e.z * c);
      }
    };
    Vec3 previous = point(0);
    for (int i = 1; i <= 24; ++i) {
      const Vec3 p = point(i);
      DrawLine(previous, p, color);
      previous = p;
    }
  }
}

void DebugRenderer::DrawWireUnitSphere(const Mat44& transform, Color color, uint32_t level) {
  // Every triangle draws its own three sides, so an edge shared by two triangles is drawn twice:
  // level 1 gives 64 triangles and 192 lines.
  ForEachSphereTriangle(level, [&](const Vec3& a, const Vec3& b, const Vec3& c) {
    DrawWireTriangle(transform * a, transform * b, transform * c, color);
  });
}

void DebugRenderer::DrawWireSphere(const Vec3& center, float radius, Color color, uint32_t level) {
  ForEachSphereTriangle(level, [&](const Vec3& a, const Vec3& b, const Vec3& c) {
    DrawWireTriangle(center + a * radius, center + b * radius, center + c * radius, color);
  });
}

void DebugRenderer::DrawSphere(const Vec3& center, float radius, Color color, uint32_t level) {
  ForEachSphereTriangle(level, [&](const Vec3& a, const Vec3& b, const Vec3& c) {
    DrawTriangle(center + a * radius, center + b * radius, center + c * radius, color, ECastShadow::On);
  });
}

void DebugRenderer::DrawSweptSphere(const Vec3& start, const Vec3& end, float radius, Color color) {
  DrawWireSphere(start, radius, color, 1);
  DrawWireSphere(end, radius, color, 1);
  const Vec3 sweep = end - start;
  const float lenSq = sweep.LengthSq();
  // The limit is on the squared length. Negated so that a NaN sweep also stops here, and it keeps
  // the division below away from zero.
  if (!(lenSq > 1.0e-12f)) return;
  Vec3 u, v;
  GetPerpendicularPair(sweep / std::sqrt(lenSq), u, v);
  // Four directions a quarter turn apart round the sweep, so the lines touch both spheres'
  // surfaces at their sides.
  const Vec3 sides[4] = {u * radius, v * radius, -u * radius, -v * radius};
  for (const Vec3& k : sides) DrawLine(start + k, end + k, color);
}

std::vector<Vec3> DebugRenderer::SphereVerts(uint32_t level) {
  // Ends up with 48·4^L vertices for level L: 48 at level 0, 192 at level 1 and 3,145,728 at the
  // highest level, 8.
  std::vector<Vec3> out;
  ForEachSphereTriangle(level, [&](const Vec3& a, const Vec3& b, const Vec3& c) {
    out.push_back(a);
    out.push_back(b);
    out.push_back(c);
  });
  return out;
}

// The callers in this file divide n by its length first and skip the call when it is too short for
// that.
void DebugRenderer::GetPerpendicularPair(const Vec3& n, Vec3& u, Vec3& v) { PerpendicularPair(n, u, v); }

}  // namespace Qorvik
