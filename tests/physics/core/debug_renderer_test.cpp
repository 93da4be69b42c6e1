// The debug renderer's helpers: the exact lines and triangles each emits, in
// order, and the distinct colours.
#include "physics/core/DebugRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "physics/core/Trig.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/recording_renderer.h"

using namespace Qorvik;
using physics_test::RecordingRenderer;

namespace {

// Single-precision quarter turn for the pie tests, which pass it to the helper as the end angle
// and to SinCos for the expected points, so both sides start from the same float.
constexpr float kHalfPi = 1.57079632679489661923f;
// The top byte is alpha and the lowest byte is red, which is why full red reads 0xFF0000FF and the
// faint cone spokes below read 0x40 in front.
const Color kRed(0xFF0000FFu);

// Counts primitives without keeping them, for the big sphere levels.
class CountingRenderer : public DebugRenderer {
 public:
  void DrawLine(const Vec3&, const Vec3&, Color) override { ++lines; }
  void DrawTriangle(const Vec3&, const Vec3&, const Vec3&, Color, ECastShadow) override { ++triangles; }
  void DrawText3D(const Vec3&, const std::string&, Color, float) override {}
  // 64 bits wide to match the expected total, 2 · 512 · 1024 = 1048576 triangles at level 8. A
  // recorder would have to store every one of them.
  uint64_t lines = 0, triangles = 0;
};

// A turn plus a shift, so a helper that drops either part of the matrix gives different points.
// The quaternion is already unit (0.36 + 0.64 = 1), so lengths survive the transform and head
// sizes can be checked after it.
Mat44 Placed() { return Mat44::sRotationTranslation(Quat(0, 0.6f, 0, 0.8f), Vec3(3, -1, 2)); }

}  // namespace

// The index wraps modulo 12: index 12 is the first colour again, and 0xFFFFFFFF leaves remainder
// 3, the fourth entry.
TEST(PhysicsDebugRendererHelpers, DistinctColorsCycleThroughTwelve) {
  const uint32_t table[12] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u,
                              0xFF0080FFu, 0xFFFF0080u, 0xFFFF8000u, 0xFF00FF80u, 0xFF8000FFu, 0xFF80FF00u};
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(Color::sGetDistinctColor(i).value, table[i]) << i;
  EXPECT_EQ(Color::sGetDistinctColor(12).value, 0xFF0000FFu);
  EXPECT_EQ(Color::sGetDistinctColor(0xFFFFFFFFu).value, table[0xFFFFFFFFu % 12]);
}

TEST(PhysicsDebugRendererHelpers, WireBoxDrawsTwelveEdgesInOrder) {
  // Six different extents, so a swapped axis or a min taken for a max changes some corner.
  const AABox box(Vec3(-1, -2, -3), Vec3(4, 5, 6));
  const Vec3 corner[8] = {Vec3(-1, -2, -3), Vec3(4, -2, -3), Vec3(4, 5, -3), Vec3(-1, 5, -3),
                          Vec3(-1, -2, 6),  Vec3(4, -2, 6),  Vec3(4, 5, 6),  Vec3(-1, 5, 6)};
  // The loop at min z, the loop at max z, then the four edges joining them. Direction counts too,
  // since from and to are compared separately: the fourth edge runs 3 to 0, not 0 to 3.
  const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  RecordingRenderer r;
  r.DrawWireBox(box, kRed);
  ASSERT_EQ(r.lines.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_VEC3_BITS(r.lines[i].from, corner[edges[i][0]]) << i;
    EXPECT_VEC3_BITS(r.lines[i].to, corner[edges[i][1]]) << i;
    EXPECT_EQ(r.lines[i].color, kRed);
  }
  // Under a matrix every corner is transformed, in the same order.
  const Mat44 m = Placed();
  r.Clear();
  r.DrawWireBox(m, box, kRed);
  ASSERT_EQ(r.lines.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    EXPECT_VEC3_BITS(r.lines[i].from, m * corner[edges[i][0]]) << i;
    EXPECT_VEC3_BITS(r.lines[i].to, m * corner[edges[i][1]]) << i;
  }
}

TEST(PhysicsDebugRendererHelpers, ArrowShaftThenFourHeadLines) {
  RecordingRenderer r;
  // With size 0.1 on a unit shaft along x, the head lines end at x = 1 - 0.1 = 0.9 and 0.1 / 2 =
  // 0.05 to the side: first the pair across z, then the pair across y.
  r.DrawArrow(Vec3(0, 0, 0), Vec3(1, 0, 0), kRed, 0.1f);
  ASSERT_EQ(r.lines.size(), 5u);
  EXPECT_VEC3_BITS(r.lines[0].from, Vec3(0, 0, 0));
  EXPECT_VEC3_BITS(r.lines[0].to, Vec3(1, 0, 0));
  const Vec3 heads[4] = {Vec3(0.9f, 0, -0.05f), Vec3(0.9f, 0, 0.05f), Vec3(0.9f, 0.05f, 0), Vec3(0.9f, -0.05f, 0)};
  for (int i = 0; i < 4; ++i) {
    // Head lines start at the tip and run backwards, so the tip is exact while the far ends, which
    // come out of arithmetic, get a tolerance.
    EXPECT_VEC3_BITS(r.lines[1 + i].from, Vec3(1, 0, 0));
    EXPECT_VEC3_NEAR(r.lines[1 + i].to, heads[i], 1e-7f) << i;
    EXPECT_EQ(r.lines[1 + i].color, kRed);
  }

  // A downward arrow takes the other branch; the head still sits a size
  // back from the tip and half a size out, across the shaft.
  r.Clear();
  // The shaft runs from z = 3 down to z = 1, so a head of 0.4 has its base centre at z = 1.4 and
  // its ends 0.2 away from it. Just the distances are checked, which leaves open how the four
  // lines are turned about the shaft.
  r.DrawArrow(Vec3(1, 2, 3), Vec3(1, 2, 1), kRed, 0.4f);
  ASSERT_EQ(r.lines.size(), 5u);
  for (int i = 1; i < 5; ++i) {
    const Vec3 out = r.lines[i].to - Vec3(1, 2, 1.4f);
    EXPECT_NEAR(out.z, 0.0f, 1e-6f);
    EXPECT_NEAR(out.Length(), 0.2f, 1e-6f);
  }

  // Only the shaft: shorter than 1e-6, no head size, or not a number.
  struct Case {
    Vec3 to;
    float size;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Five ways to lose the head: too short, zero size, negative size, NaN end and NaN size. NaN
  // compares false with everything, so a guard of the form "length < limit" alone would let it
  // through. The shaft is still drawn in all five.
  const Case shaftOnly[] = {{Vec3(5e-7f, 0, 0), 0.1f}, {Vec3(1, 0, 0), 0.0f}, {Vec3(1, 0, 0), -1.0f},
                            {Vec3(nan, 0, 0), 0.1f},   {Vec3(1, 0, 0), nan}};
  for (const Case& c : shaftOnly) {
    r.Clear();
    r.DrawArrow(Vec3(0, 0, 0), c.to, kRed, c.size);
    EXPECT_EQ(r.lines.size(), 1u) << c.to.x << " " << c.size;
  }
}

TEST(PhysicsDebugRendererHelpers, PrimitiveCountsOfEachHelper) {
  struct Case {
    const char* name;
    std::function<void(DebugRenderer&)> draw;
    size_t lines, triangles;
  };
  const Mat44 m = Placed();
  const std::vector<Vec3> square = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0)};
  // The counts are sums of parts. An arrow is 5 lines, so axes are 3 · 5 and a plane 4 + 5; a pie
  // is 32 chords + 2 radii; a cone 1 + 32 · 2; a cylinder 16 · 3. Wire spheres draw three edges
  // per triangle, shared edges twice: 16 · 3 = 48 at level 0 and 64 · 3 = 192 at level 1. A
  // capsule is 48 + 2 · 192, a swept sphere 2 · 192 + 4. The in-place sweep moves about 1e-7, too
  // little for a direction, so its four side lines drop out.
  const Case cases[] = {
      {"marker", [](DebugRenderer& r) { r.DrawMarker(Vec3(1, 2, 3), kRed, 0.5f); }, 3, 0},
      {"axes", [&](DebugRenderer& r) { r.DrawCoordinateSystem(m, 1.0f); }, 15, 0},
      {"polygon of lines", [&](DebugRenderer& r) { r.DrawWirePolygon(m, square, kRed, 0.0f); }, 4, 0},
      {"polygon of arrows", [&](DebugRenderer& r) { r.DrawWirePolygon(m, square, kRed, 0.1f); }, 20, 0},
      {"empty polygon", [&](DebugRenderer& r) { r.DrawWirePolygon(m, {}, kRed, 0.1f); }, 0, 0},
      {"plane", [](DebugRenderer& r) { r.DrawPlane(Vec3(0, 0, 0), Vec3(0, 1, 0), kRed, 2.0f); }, 9, 0},
      {"pie", [](DebugRenderer& r) { r.DrawPie(Vec3(0, 0, 0), 1, Vec3(0, 1, 0), Vec3(1, 0, 0), -1, 1, kRed); }, 34, 0},
      {"swing cone", [&](DebugRenderer& r) { r.DrawSwingConeLimits(m, 0.5f, 0.3f, 2.0f, kRed); }, 65, 0},
      {"cylinder", [&](DebugRenderer& r) { r.DrawCylinder(m, 1.0f, 0.5f, kRed); }, 48, 0},
      {"capsule", [&](DebugRenderer& r) { r.DrawCapsule(m, 1.0f, 0.5f, kRed); }, 432, 0},
      {"inertia ellipsoid", [&](DebugRenderer& r) { r.DrawInertiaEllipsoid(m, Vec3(1, 2, 3), kRed); }, 72, 0},
      {"wire unit sphere, level 0", [&](DebugRenderer& r) { r.DrawWireUnitSphere(m, kRed, 0); }, 48, 0},
      {"wire sphere, level 1", [](DebugRenderer& r) { r.DrawWireSphere(Vec3(1, 2, 3), 2.0f, kRed, 1); }, 192, 0},
      {"solid sphere, level 0", [](DebugRenderer& r) { r.DrawSphere(Vec3(1, 2, 3), 2.0f, kRed, 0); }, 0, 16},
      {"solid sphere, level 1", [](DebugRenderer& r) { r.DrawSphere(Vec3(1, 2, 3), 2.0f, kRed, 1); }, 0, 64},
      {"swept sphere", [](DebugRenderer& r) { r.DrawSweptSphere(Vec3(0, 0, 0), Vec3(0, 3, 0), 0.5f, kRed); }, 388, 0},
      {"swept sphere in place",
       [](DebugRenderer& r) { r.DrawSweptSphere(Vec3(1, 1, 1), Vec3(1, 1, 1.0000001f), 0.5f, kRed); }, 384, 0},
  };
  for (const Case& c : cases) {
    // A fresh recorder for each case, so the counts need no clearing in between.
    RecordingRenderer r;
    c.draw(r);
    EXPECT_EQ(r.lines.size(), c.lines) << c.name;
    EXPECT_EQ(r.triangles.size(), c.triangles) << c.name;
  }
}

TEST(PhysicsDebugRendererHelpers, MarkerAndCoordinateSystem) {
  RecordingRenderer r;
  // The size is a half length: with 0.5 the x line runs from 1 - 0.5 to 1 + 0.5. The lines come in
  // the order x, y, z, all through the centre.
  r.DrawMarker(Vec3(1, 2, 3), kRed, 0.5f);
  ASSERT_EQ(r.lines.size(), 3u);
  EXPECT_VEC3_BITS(r.lines[0].from, Vec3(0.5f, 2, 3));
  EXPECT_VEC3_BITS(r.lines[0].to, Vec3(1.5f, 2, 3));
  EXPECT_VEC3_BITS(r.lines[1].from, Vec3(1, 1.5f, 3));
  EXPECT_VEC3_BITS(r.lines[2].to, Vec3(1, 2, 3.5f));

  // Shafts along T's axes in red, green, blue, each followed by its head.
  r.Clear();
  const Mat44 m = Placed();
  r.DrawCoordinateSystem(m, 2.0f);
  ASSERT_EQ(r.lines.size(), 15u);
  // The shafts are as long as the size argument, here 2, measured in the local frame before the
  // matrix is applied.
  const Vec3 ends[3] = {Vec3(2, 0, 0), Vec3(0, 2, 0), Vec3(0, 0, 2)};
  const uint32_t colors[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
  for (int a = 0; a < 3; ++a) {
    EXPECT_VEC3_BITS(r.lines[5 * a].from, m * Vec3::sZero());
    EXPECT_VEC3_BITS(r.lines[5 * a].to, m * ends[a]);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.lines[5 * a + i].color.value, colors[a]);
    // Head of 0.1 × size: its lines end 0.2 back along the shaft.
    const Vec3 back = (m * ends[a]) - r.lines[5 * a + 1].to;
    // Multiply3x3 leaves out the translation and the division by 2 makes the axis unit length. The
    // head line's sideways part is perpendicular to that axis, so the dot product keeps just the
    // distance back, 0.1 · 2 = 0.2.
    EXPECT_NEAR(back.Dot(m.Multiply3x3(ends[a]) / 2.0f), 0.2f, 1e-5f);
  }
}

TEST(PhysicsDebugRendererHelpers, PerpendicularPairIsAnOrthonormalRightHandedFrame) {
  // Both signs of z, other axis directions and two oblique unit vectors (0.48² + 0.6² + 0.64² =
  // 1), so that whichever way the helper picks its first vector, a normal lying along it does not
  // slip by.
  const Vec3 normals[] = {Vec3(0, 0, 1),  Vec3(0, 0, -1),        Vec3(1, 0, 0),          Vec3(0, -1, 0),
                          Vec3(0.6f, 0, 0.8f), Vec3(0.48f, -0.6f, -0.64f), Vec3(-0.36f, 0.48f, 0.8f)};
  for (const Vec3& n : normals) {
    Vec3 u, v;
    DebugRenderer::GetPerpendicularPair(n, u, v);
    EXPECT_NEAR(u.Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(v.Length(), 1.0f, 1e-6f);
    EXPECT_NEAR(u.Dot(v), 0.0f, 1e-6f);
    EXPECT_NEAR(u.Dot(n), 0.0f, 1e-6f);
    // The cross product must give n and not -n. This fixes the handedness, which decides the
    // corner order of the plane and the side order of the swept sphere.
    EXPECT_VEC3_NEAR(u.Cross(v), n, 1e-6f);
  }
}

TEST(PhysicsDebugRendererHelpers, PlaneSquareAcrossTheNormal) {
  RecordingRenderer r;
  // The size is half the square's side: u + v = (1, -1, 0), doubled and added to the point, gives
  // the first corner (3, -1, 1).
  r.DrawPlane(Vec3(1, 1, 1), Vec3(0, 0, -1), kRed, 2.0f);
  ASSERT_EQ(r.lines.size(), 9u);
  // u (1, 0, 0), v (0, -1, 0): corners p + (u + v)·2, p + (u - v)·2, ...
  const Vec3 corners[4] = {Vec3(3, -1, 1), Vec3(3, 3, 1), Vec3(-1, 3, 1), Vec3(-1, -1, 1)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_VEC3_NEAR(r.lines[i].from, corners[i], 0.0f) << i;
    // The modulo makes the fourth line end at the first corner, closing the square.
    EXPECT_VEC3_NEAR(r.lines[i].to, corners[(i + 1) % 4], 0.0f) << i;
  }
  EXPECT_VEC3_BITS(r.lines[4].from, Vec3(1, 1, 1));
  EXPECT_VEC3_BITS(r.lines[4].to, Vec3(1, 1, -1));

  // The normal is normalised for the square only; the arrow keeps its length.
  r.Clear();
  r.DrawPlane(Vec3(0, 0, 0), Vec3(0, 0, 3), kRed, 1.0f);
  EXPECT_VEC3_NEAR(r.lines[0].from, Vec3(1, 1, 0), 1e-6f);
  EXPECT_VEC3_BITS(r.lines[4].to, Vec3(0, 0, 3));

  // No normal: u (1, 0, 0), v (0, 0, -1), and the arrow is only its shaft.
  r.Clear();
  r.DrawPlane(Vec3(0, 0, 0), Vec3(0, 0, 0), kRed, 1.0f);
  // Four sides and one shaft of no length, which falls under the arrow's minimum and so gets no
  // head: 5 lines instead of 9.
  ASSERT_EQ(r.lines.size(), 5u);
  EXPECT_VEC3_BITS(r.lines[0].from, Vec3(1, 0, -1));
  EXPECT_VEC3_BITS(r.lines[0].to, Vec3(1, 0, 1));
}

TEST(PhysicsDebugRendererHelpers, PieArcThenBothRadii) {
  RecordingRenderer r;
  // Normal and axis are deliberately not unit vectors. The arc must still have radius 2 about (1,
  // 0, 0), so their lengths 5 and 3 may not leak into it.
  r.DrawPie(Vec3(1, 0, 0), 2.0f, Vec3(0, 0, 5), Vec3(3, 0, 0), 0.0f, kHalfPi, kRed);
  ASSERT_EQ(r.lines.size(), 34u);
  EXPECT_VEC3_NEAR(r.lines[0].from, Vec3(3, 0, 0), 1e-6f);
  // Each chord starts on the very bits where the one before ended, so the arc has no gaps.
  for (int k = 1; k < 32; ++k) EXPECT_VEC3_BITS(r.lines[k].from, r.lines[k - 1].to);
  // Counter-clockwise about the normal: the arc ends on normal × axis.
  EXPECT_VEC3_NEAR(r.lines[31].to, Vec3(1, 2, 0), 1e-6f);
  float s, c;
  SinCos(kHalfPi / 2.0f, s, c);
  EXPECT_VEC3_NEAR(r.lines[15].to, Vec3(1 + 2 * c, 2 * s, 0), 1e-6f);
  EXPECT_VEC3_BITS(r.lines[32].from, Vec3(1, 0, 0));
  EXPECT_VEC3_NEAR(r.lines[32].to, Vec3(3, 0, 0), 1e-6f);
  EXPECT_VEC3_NEAR(r.lines[33].to, Vec3(1, 2, 0), 1e-6f);

  // A zero axis counts as x; a zero normal leaves the arc on the axis.
  r.Clear();
  r.DrawPie(Vec3(0, 0, 0), 1.0f, Vec3(0, 0, 0), Vec3(0, 0, 0), 0.0f, kHalfPi, kRed);
  ASSERT_EQ(r.lines.size(), 34u);
  // With no normal, normal × axis is zero and the sine part of every point vanishes, leaving
  // cosine · x. The plain equality also accepts a negative zero, which a bitwise comparison would
  // not.
  for (const auto& line : r.lines) {
    EXPECT_EQ(line.to.y, 0.0f);
    EXPECT_EQ(line.to.z, 0.0f);
  }
  EXPECT_VEC3_BITS(r.lines[32].to, Vec3(1, 0, 0));
}

TEST(PhysicsDebugRendererHelpers, SwingConeRimAndFaintSpokes) {
  RecordingRenderer r;
  const Color color(0xFF123456u);
  const float angleY = 0.5f, angleZ = 0.25f;
  // The two angles differ so that swapping them shows. Point 0 carries the full swing about y,
  // which tips the x axis towards -z.
  r.DrawSwingConeLimits(Mat44::sTranslation(Vec3(0, 1, 0)), angleY, angleZ, 2.0f, color);
  ASSERT_EQ(r.lines.size(), 65u);
  // The order is spoke 0, then for each further point its rim line and its
  // spoke.
  float s, c;
  SinCos(angleY, s, c);
  EXPECT_VEC3_BITS(r.lines[0].from, Vec3(0, 1, 0));
  EXPECT_VEC3_NEAR(r.lines[0].to, Vec3(2 * c, 1, -2 * s), 1e-6f);
  // Spokes keep the caller's red, green and blue, but their alpha is replaced by 0x40.
  EXPECT_EQ(r.lines[0].color.value, 0x40123456u);
  size_t rims = 0, spokes = 0;
  for (size_t i = 1; i < r.lines.size(); ++i) {
    const bool rim = (i % 2) == 1;
    EXPECT_EQ(r.lines[i].color.value, rim ? 0xFF123456u : 0x40123456u) << i;
    if (rim) {
      EXPECT_VEC3_BITS(r.lines[i].to, r.lines[i + 1].to) << i;
    }
    (rim ? rims : spokes) += 1;
  }
  EXPECT_EQ(rims, 32u);
  EXPECT_EQ(spokes, 32u);
  // A quarter round (k = 8) the swing is all about z.
  SinCos(angleZ, s, c);
  EXPECT_VEC3_NEAR(r.lines[16].to, Vec3(2 * c, 1 + 2 * s, 0), 1e-6f);
  // The rim closes on its start.
  EXPECT_VEC3_NEAR(r.lines[63].to, r.lines[0].to, 1e-6f);
}

TEST(PhysicsDebugRendererHelpers, CylinderCapsuleAndEllipsoidLines) {
  RecordingRenderer r;
  const Mat44 m = Mat44::sTranslation(Vec3(0, 10, 0));
  r.DrawCylinder(m, 1.0f, 0.5f, kRed);
  float s, c;
  SinCos(6.28318530717958647692f / 16.0f, s, c);
  // Each of the 16 segments emits top rim, bottom rim and side, in that order. The half height 1
  // about y = 10 puts the rims at 11 and 9.
  EXPECT_VEC3_BITS(r.lines[0].from, Vec3(0.5f, 11, 0));
  EXPECT_VEC3_BITS(r.lines[0].to, Vec3(0.5f * c, 11, 0.5f * s));
  EXPECT_VEC3_BITS(r.lines[1].from, Vec3(0.5f, 9, 0));
  EXPECT_VEC3_BITS(r.lines[1].to, Vec3(0.5f * c, 9, 0.5f * s));
  EXPECT_VEC3_BITS(r.lines[2].from, Vec3(0.5f, 11, 0));
  EXPECT_VEC3_BITS(r.lines[2].to, Vec3(0.5f, 9, 0));
  EXPECT_VEC3_NEAR(r.lines[45].to, Vec3(0.5f, 11, 0), 1e-6f);

  // The capsule's lines begin with the cylinder's; its spheres sit at the
  // ends of the axis.
  RecordingRenderer capsule;
  capsule.DrawCapsule(m, 1.0f, 0.5f, kRed);
  for (int i = 0; i < 48; ++i) EXPECT_VEC3_BITS(capsule.lines[i].to, r.lines[i].to) << i;
  EXPECT_VEC3_BITS(capsule.lines[48].from, Vec3(0, 11.5f, 0));   // the top sphere's pole
  EXPECT_VEC3_BITS(capsule.lines[240].from, Vec3(0, 9.5f, 0));   // the bottom sphere's

  r.Clear();
  r.DrawInertiaEllipsoid(m, Vec3(1, 2, 3), kRed);
  ASSERT_EQ(r.lines.size(), 72u);
  EXPECT_VEC3_BITS(r.lines[0].from, Vec3(1, 10, 0));
  EXPECT_VEC3_BITS(r.lines[24].from, Vec3(0, 12, 0));
  EXPECT_VEC3_BITS(r.lines[48].from, Vec3(0, 10, 3));
  EXPECT_VEC3_NEAR(r.lines[5].to, Vec3(0, 12, 0), 1e-6f);  // a quarter round the xy ring
}

TEST(PhysicsDebugRendererHelpers, SphereMeshAndItsDrawings) {
  const std::vector<Vec3> level1 = DebugRenderer::SphereVerts(1);
  // Level 1 has 4 bands of 8 segments with two triangles each, 64 · 3 = 192 vertices. The
  // triangles that collapse at the poles are included, which keeps the indexing regular.
  ASSERT_EQ(level1.size(), 192u);
  for (const Vec3& v : level1) EXPECT_NEAR(v.Length(), 1.0f, 1e-6f);
  // Bands from the +y pole: the first triangle is (θ0, φ0), (θ0, φ1),
  // (θ1, φ1) of band 0, segment 0; the second (θ0, φ0), (θ1, φ1), (θ1, φ0).
  float s, c;
  SinCos(3.14159265358979323846f / 4.0f, s, c);
  float sp, cp;
  SinCos(6.28318530717958647692f / 8.0f, sp, cp);
  EXPECT_VEC3_BITS(level1[0], Vec3(0, 1, 0));
  // Vertex 2 lies one step down in θ (π / 4) and one step round in φ (2π / 8); vertex 5 is at the
  // same height with φ = 0, so its z is exactly 0.
  EXPECT_VEC3_BITS(level1[2], Vec3(s * cp, c, s * sp));
  EXPECT_VEC3_BITS(level1[5], Vec3(s, c, 0));
  EXPECT_EQ(DebugRenderer::SphereVerts(0).size(), 48u);

  // The drawings are that mesh: scaled and moved, or under a matrix.
  RecordingRenderer r;
  r.DrawWireSphere(Vec3(1, 2, 3), 2.0f, kRed, 1);
  EXPECT_VEC3_BITS(r.lines[1].from, Vec3(1, 2, 3) + level1[1] * 2.0f);
  r.Clear();
  const Mat44 m = Placed();
  r.DrawWireUnitSphere(m, kRed, 1);
  ASSERT_EQ(r.lines.size(), 192u);
  EXPECT_VEC3_BITS(r.lines[4].from, m * level1[4]);
  r.Clear();
  r.DrawSphere(Vec3(1, 2, 3), 2.0f, kRed, 1);
  ASSERT_EQ(r.triangles.size(), 64u);
  // Solid triangle t uses vertices 3t to 3t + 2, so corner c of triangle 1 is vertex 5.
  EXPECT_VEC3_BITS(r.triangles[1].c, Vec3(1, 2, 3) + level1[5] * 2.0f);
  EXPECT_EQ(r.triangles[1].shadow, ECastShadow::On);
}

TEST(PhysicsDebugRendererHelpers, SphereLevelsAboveEightDrawAsEight) {
  // 2^L stops fitting past level 31, and a level of 16 would draw for ever.
  const uint64_t level8 = 2ull * 512ull * 1024ull;
  // Level 8 itself gives the reference and 9 the first clamped value. Unclamped, 16 would mean 2 ·
  // 2^17 · 2^18 = 2^36 triangles, while 32 and above would shift a 32-bit value by its width or
  // more, which is undefined in C++.
  for (uint32_t level : {8u, 9u, 16u, 32u, 0xFFFFFFFFu}) {
    CountingRenderer r;
    r.DrawSphere(Vec3(0, 0, 0), 1.0f, kRed, level);
    EXPECT_EQ(r.triangles, level8) << level;
  }
}

TEST(PhysicsDebugRendererHelpers, SweptSphereSidesAlongTheSweep) {
  RecordingRenderer r;
  // Sweeping along +z makes the frame u = x and v = y, so the expected sides are plain axis
  // offsets of the radius.
  r.DrawSweptSphere(Vec3(0, 0, 0), Vec3(0, 0, 4), 0.5f, kRed);
  ASSERT_EQ(r.lines.size(), 388u);
  // Spheres at both ends first, then the sides at +u, +v, -u, -v.
  EXPECT_VEC3_BITS(r.lines[0].from, Vec3(0, 0.5f, 0));
  EXPECT_VEC3_BITS(r.lines[192].from, Vec3(0, 0.5f, 4));
  const Vec3 sides[4] = {Vec3(0.5f, 0, 0), Vec3(0, 0.5f, 0), Vec3(-0.5f, 0, 0), Vec3(0, -0.5f, 0)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_VEC3_NEAR(r.lines[384 + i].from, sides[i], 0.0f) << i;
    EXPECT_VEC3_NEAR(r.lines[384 + i].to, sides[i] + Vec3(0, 0, 4), 0.0f) << i;
  }
}

TEST(PhysicsDebugRendererHelpers, WirePolygonClosesItsLoop) {
  RecordingRenderer r;
  const Mat44 m = Mat44::sTranslation(Vec3(0, 0, 1));
  const std::vector<Vec3> tri = {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)};
  r.DrawWirePolygon(m, tri, kRed, 0.0f);
  ASSERT_EQ(r.lines.size(), 3u);
  // The last edge goes from the final vertex back to the first, without the caller repeating that
  // vertex.
  EXPECT_VEC3_BITS(r.lines[2].from, Vec3(0, 1, 1));
  EXPECT_VEC3_BITS(r.lines[2].to, Vec3(0, 0, 1));
  r.Clear();
  r.DrawWirePolygon(m, tri, kRed, 0.1f);
  ASSERT_EQ(r.lines.size(), 15u);
  EXPECT_VEC3_BITS(r.lines[5].from, Vec3(1, 0, 1));
  EXPECT_VEC3_BITS(r.lines[5].to, Vec3(0, 1, 1));
}
