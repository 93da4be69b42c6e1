// The value types: lane layouts, vector and quaternion arithmetic, matrices and
// boxes.
#include "physics/core/CoreMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>

#include "tests/physics/physics_expect.h"

using namespace Qorvik;

namespace {

Mat44 Rows(const Vec3& r0, const Vec3& r1, const Vec3& r2) {
  Mat44 m;
  for (int c = 0; c < 3; ++c) {
    m(0, c) = r0[c];
    m(1, c) = r1[c];
    m(2, c) = r2[c];
  }
  return m;
}

}  // namespace

TEST(PhysicsMath, LayoutsAreSimdLanes) {
  EXPECT_EQ(sizeof(Vec3), 16u);
  EXPECT_EQ(alignof(Vec3), 16u);
  EXPECT_EQ(sizeof(Quat), 16u);
  EXPECT_EQ(sizeof(Mat44), 64u);
  EXPECT_EQ(sizeof(AABox), 32u);
  EXPECT_EQ(sizeof(Color), 4u);
  // Element (r, c) is float 4c + r.
  Mat44 m = Mat44::sZero();
  m(1, 2) = 5.0f;
  EXPECT_EQ(m.e[9], 5.0f);
  EXPECT_EQ(Color(1, 2, 3, 4).value, 0x04030201u);
}

TEST(PhysicsMath, EveryVectorResultKeepsWZero) {
  const Vec3 a(1.5f, -2.0f, 3.0f), b(-0.25f, 4.0f, 8.0f);
  const Quat q = Quat(0.1f, 0.7f, -0.2f, 0.5f).Normalized();
  const Mat44 m = Mat44::sRotationTranslation(q, Vec3(1, 2, 3));
  const Vec3 results[] = {a + b,          a - b,          -a,
                          a * b,          a * 3.0f,       a / 2.0f,
                          a.Cross(b),     a.Normalized(), Vec3(1e-13f, 0, 0).Normalized(),
                          a.Abs(),        q * a,          q.InverseRotate(a),
                          m * a,          m.Multiply3x3(a), m.Multiply3x3Transposed(a),
                          m.GetTranslation(), AABox(a, b).Transformed(m).min, AABox(a, b).Transformed(m).max,
                          AABox(Vec3(-1, -1, -1), a).Scaled(b).min};
  for (const Vec3& v : results) EXPECT_EQ(std::bit_cast<uint32_t>(v.w), 0u);
}

TEST(PhysicsMath, NormalisationGuard) {
  EXPECT_VEC3_BITS(Vec3(1e-13f, 0, 0).Normalized(), Vec3(0, 1, 0));
  EXPECT_VEC3_BITS(Vec3(1e-11f, 0, 0).Normalized(), Vec3(1, 0, 0));
  EXPECT_VEC3_BITS(Vec3(0, 0, 0).Normalized(), Vec3(0, 1, 0));
  EXPECT_VEC3_BITS(Vec3(0, 0, -4).Normalized(), Vec3(0, 0, -1));
  EXPECT_EQ(Quat(0, 0, 0, 0).Normalized(), Quat::sIdentity());
  EXPECT_EQ(Quat(0, 0, 0, -2).Normalized(), Quat(0, 0, 0, -1));
}

// Finite components whose squares overflow keep their direction: a
// rotation stepped by a huge angular velocity used to become (0, 0, 0, 0),
// which no sanitiser takes for broken.
TEST(PhysicsMath, NormalisationOfLengthsPastTheFloatRange) {
  EXPECT_VEC3_BITS(Vec3(3e38f, 0, 0).Normalized(), Vec3(1, 0, 0));
  EXPECT_VEC3_BITS(Vec3(0, -2e20f, 0).Normalized(), Vec3(0, -1, 0));
  const Vec3 diagonal = Vec3(1e30f, 1e30f, 0).Normalized();
  EXPECT_FLOAT_EQ(diagonal.x, 0.70710677f);
  EXPECT_FLOAT_EQ(diagonal.y, 0.70710677f);
  const Quat half = Quat(0, 0, 3e38f, 3e38f).Normalized();
  EXPECT_FLOAT_EQ(half.z, 0.70710677f);
  EXPECT_FLOAT_EQ(half.w, 0.70710677f);
  EXPECT_EQ(Quat(-1e25f, 0, 0, 0).Normalized(), Quat(-1, 0, 0, 0));
  const Quat spun = Quat::sIdentity().IntegrateAngularVelocity(Vec3(0, 1e37f, 0), 1.0f / 60.0f);
  EXPECT_NEAR(spun.LengthSq(), 1.0f, 1e-6f);
  // Infinite components stay what they were: not finite, for the sanitiser.
  EXPECT_FALSE(Quat(std::numeric_limits<float>::infinity(), 0, 0, 0).Normalized().IsFinite());
}

TEST(PhysicsMath, DotCrossAndLengthOrder) {
  // Left to right over x, y, z: (1e8 + 1) - 1e8 loses the 1, 1e8 - 1e8 + 1 keeps it.
  EXPECT_EQ(Vec3(1e8f, 1, -1e8f).Dot(Vec3(1, 1, 1)), 0.0f);
  EXPECT_EQ(Vec3(1e8f, -1e8f, 1).Dot(Vec3(1, 1, 1)), 1.0f);
  EXPECT_VEC3_BITS(Vec3(1, 0, 0).Cross(Vec3(0, 1, 0)), Vec3(0, 0, 1));
  EXPECT_EQ(Vec3(3, 4, 12).Length(), 13.0f);
}

TEST(PhysicsMath, QuaternionProductAndRotation) {
  // 90° about z then 90° about x: the product applies the right factor first.
  const float h = 0.70710678f;
  const Quat rz(0, 0, h, h), rx(h, 0, 0, h);
  const Vec3 v(1, 0, 0);
  const Vec3 composed = (rx * rz) * v;
  const Vec3 stepwise = rx * (rz * v);
  EXPECT_NEAR(composed.x, stepwise.x, 1e-6f);
  EXPECT_NEAR(composed.y, stepwise.y, 1e-6f);
  EXPECT_NEAR(composed.z, stepwise.z, 1e-6f);
  EXPECT_NEAR(stepwise.z, 1.0f, 1e-6f);  // x -> y -> z
  // The conjugate undoes the rotation.
  const Vec3 back = rz.InverseRotate(rz * Vec3(0.3f, -2, 5));
  EXPECT_NEAR(back.x, 0.3f, 1e-6f);
  EXPECT_NEAR(back.y, -2.0f, 1e-6f);
  EXPECT_NEAR(back.z, 5.0f, 1e-6f);
  // The product's bracket order, checked on operands whose sums cancel.
  const Quat p(1e8f, 1, 1, 1), q(1, 1, 1, 1);
  const Quat r = p * q;
  EXPECT_EQ(r.x, ((p.w * q.x + p.x * q.w) + p.y * q.z) - p.z * q.y);
  EXPECT_EQ(r.w, ((p.w * q.w - p.x * q.x) - p.y * q.y) - p.z * q.z);
}

TEST(PhysicsMath, RotationMatrixMatchesQuaternionRotation) {
  const Quat q = Quat(0.3f, -0.5f, 0.1f, 0.8f).Normalized();
  const Mat44 m = Mat44::sRotation(q);
  const Vec3 v(0.7f, -1.3f, 2.1f);
  const Vec3 a = m.Multiply3x3(v), b = q * v;
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
  EXPECT_EQ(m.e[3], 0.0f);
  EXPECT_EQ(m.e[12], 0.0f);
  EXPECT_EQ(m.e[15], 1.0f);
  // Column 0, x from the doubled components: 1 - (y·2y + z·2z).
  EXPECT_EQ(m(0, 0), 1.0f - (q.y * (q.y + q.y) + q.z * (q.z + q.z)));
}

TEST(PhysicsMath, IntegrateAngularVelocity) {
  // A quarter turn per second about y, one second in 1000 steps, stays unit
  // and ends near the quarter turn.
  Quat q;
  for (int i = 0; i < 1000; ++i) q = q.IntegrateAngularVelocity(Vec3(0, 1.5707963f, 0), 0.001f);
  EXPECT_NEAR(q.Length(), 1.0f, 1e-6f);
  EXPECT_NEAR(q.y, 0.70710678f, 1e-3f);
  EXPECT_NEAR(q.w, 0.70710678f, 1e-3f);
  // Zero velocity leaves the rotation alone.
  const Quat r = Quat(0, 0.6f, 0, 0.8f);
  EXPECT_EQ(r.IntegrateAngularVelocity(Vec3(), 0.016f), r);
}

TEST(PhysicsMath, Inversed3x3) {
  // Singular: the identity.
  EXPECT_MAT44_BITS(Rows(Vec3(1, 2, 3), Vec3(2, 4, 6), Vec3(0, 0, 1)).Inversed3x3(), Mat44::sIdentity());
  EXPECT_MAT44_BITS(Mat44::sZero().Inversed3x3(), Mat44::sIdentity());
  // Diagonal: exact reciprocals, and column 3 and row 3 reset.
  Mat44 d = Mat44::sScale(Vec3(2, 4, 8));
  d.SetTranslation(Vec3(5, 6, 7));
  EXPECT_MAT44_BITS(d.Inversed3x3(), Mat44::sScale(Vec3(0.5f, 0.25f, 0.125f)));
  // A tiny but non-zero determinant is still inverted.
  const Mat44 tiny = Mat44::sScale(Vec3(1e-12f, 1e-12f, 1e-12f));  // det 1e-36
  EXPECT_NEAR(tiny.Inversed3x3()(0, 0), 1e12f, 1e6f);
  // A general matrix times its inverse is the identity.
  const Mat44 g = Rows(Vec3(2, -1, 0.5f), Vec3(0.3f, 4, 1), Vec3(-1, 0.2f, 3));
  const Mat44 p = g * g.Inversed3x3();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p(r, c), r == c ? 1.0f : 0.0f, 1e-6f) << r << "," << c;
}

TEST(PhysicsMath, GetQuaternionBranches) {
  struct Case {
    const char* name;
    Mat44 m;
    Quat expected;
  };
  const float h = std::bit_cast<float>(0x3F3504F3u);  // 0.707107
  const Case cases[] = {
      {"identity (trace 3)", Mat44::sIdentity(), Quat(0, 0, 0, 1)},
      {"180 about x (second branch)", Mat44::sScale(Vec3(1, -1, -1)), Quat(1, 0, 0, 0)},
      {"180 about y (third branch)", Mat44::sScale(Vec3(-1, 1, -1)), Quat(0, 1, 0, 0)},
      {"180 about z (last branch)", Mat44::sScale(Vec3(-1, -1, 1)), Quat(0, 0, 1, 0)},
      {"90 about y", Mat44(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3()), Quat(0, h, 0, h)},
  };
  for (const Case& c : cases) EXPECT_QUAT_BITS(c.m.GetQuaternion(), c.expected) << c.name;
  // Round trip through the rotation matrix for a general rotation.
  const Quat q = Quat(-0.2f, 0.4f, 0.6f, -0.3f).Normalized();
  Quat back = Mat44::sRotation(q).GetQuaternion();
  if (back.Dot(q) < 0) back = -back;
  EXPECT_NEAR(back.x, q.x, 1e-6f);
  EXPECT_NEAR(back.y, q.y, 1e-6f);
  EXPECT_NEAR(back.z, q.z, 1e-6f);
  EXPECT_NEAR(back.w, q.w, 1e-6f);
}

TEST(PhysicsMath, BoxTransformed) {
  const AABox box(Vec3(-1, -2, -3), Vec3(1, 2, 3));
  // 90° about z (columns (0,1,0), (-1,0,0), (0,0,1)) plus (10,0,0): the x
  // and y extents swap exactly.
  const Mat44 m(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(10, 0, 0));
  const AABox t = box.Transformed(m);
  EXPECT_VEC3_BITS(t.min, Vec3(8, -1, -3));
  EXPECT_VEC3_BITS(t.max, Vec3(12, 1, 3));
  // A negative scale keeps the box valid.
  const AABox n = box.Transformed(Mat44::sScale(Vec3(-2, 1, -1)));
  EXPECT_TRUE(n.IsValid());
  EXPECT_VEC3_BITS(n.min, Vec3(-2, -2, -3));
  EXPECT_VEC3_BITS(n.max, Vec3(2, 2, 3));
}

TEST(PhysicsMath, BoxScaledAndEmpty) {
  const AABox box(Vec3(-1, 2, -3), Vec3(1, 4, 3));
  const AABox s = box.Scaled(Vec3(-1, -0.5f, 2));
  EXPECT_VEC3_BITS(s.min, Vec3(-1, -2, -6));
  EXPECT_VEC3_BITS(s.max, Vec3(1, -1, 6));
  const AABox empty;
  EXPECT_EQ(empty.min.x, 1e30f);
  EXPECT_EQ(empty.max.z, -1e30f);
  EXPECT_FALSE(empty.IsValid());
  AABox grown;
  grown.Encapsulate(Vec3(1, 2, 3));
  EXPECT_VEC3_BITS(grown.min, Vec3(1, 2, 3));
  EXPECT_VEC3_BITS(grown.max, Vec3(1, 2, 3));
  EXPECT_VEC3_BITS(grown.Translated(Vec3(1, 1, 1)).max, Vec3(2, 3, 4));
}

// The grown test stands for two grown copies and Overlaps, including where
// the sums round, the boxes only touch once grown, a bound is NaN, and the
// growth is negative or none.
TEST(PhysicsMath, BoxOverlapsGrown) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    AABox a, b;
    float grow;
  } cases[] = {
      {AABox(Vec3(0, 0, 0), Vec3(1, 1, 1)), AABox(Vec3(1.04f, 0, 0), Vec3(2, 1, 1)), 0.02f},   // 0.04 apart
      {AABox(Vec3(0, 0, 0), Vec3(1, 1, 1)), AABox(Vec3(1.05f, 0, 0), Vec3(2, 1, 1)), 0.02f},   // 0.05 apart
      {AABox(Vec3(0, 0, 0), Vec3(1, 1, 1)), AABox(Vec3(0, 1.0f + 0x1p-23f, 0), Vec3(1, 2, 1)), 0x1p-25f},
      {AABox(Vec3(0, 0, 0), Vec3(1, 1, 1)), AABox(Vec3(0, 0, 1.5f), Vec3(1, 1, 2)), 0.25f},     // touch grown
      {AABox(Vec3(0, 0, 0), Vec3(1, 1, 1)), AABox(Vec3(0.5f, 0.5f, 0.5f), Vec3(2, 2, 2)), -0.3f},
      {AABox(Vec3(0, 0, 0), Vec3(1, 1, 1)), AABox(Vec3(0.9f, 0.9f, 0.9f), Vec3(2, 2, 2)), -0.3f},
      {AABox(Vec3(0, 0, 0), Vec3(1, 1, 1)), AABox(Vec3(nan, 0, 0), Vec3(2, 1, 1)), 0.02f},
      {AABox(Vec3(0, 0, 0), Vec3(1, 1, 1)), AABox(Vec3(5, 0, 0), Vec3(6, 1, 1)), nan},
      {AABox(), AABox(Vec3(0, 0, 0), Vec3(1, 1, 1)), 0.0f},
      {AABox(Vec3(-1e30f, -1e30f, -1e30f), Vec3(1e30f, 1e30f, 1e30f)), AABox(Vec3(3, 3, 3), Vec3(4, 4, 4)), 1e30f},
  };
  for (const Case& c : cases) {
    AABox a = c.a, b = c.b;
    a.ExpandBy(Vec3::sReplicate(c.grow));
    b.ExpandBy(Vec3::sReplicate(c.grow));
    EXPECT_EQ(c.a.OverlapsGrownBranchFree(c.b, c.grow), a.Overlaps(b)) << "grow " << c.grow;
    EXPECT_EQ(c.b.OverlapsGrownBranchFree(c.a, c.grow), b.Overlaps(a)) << "grow " << c.grow;
  }
}

TEST(PhysicsMath, RigidInverse) {
  const Quat q = Quat(0.1f, 0.2f, 0.3f, 0.9f).Normalized();
  const Mat44 m = Mat44::sRotationTranslation(q, Vec3(4, -5, 6));
  const Vec3 p(1, 2, 3);
  const Vec3 back = m.InversedRotationTranslation() * (m * p);
  EXPECT_NEAR(back.x, p.x, 1e-5f);
  EXPECT_NEAR(back.y, p.y, 1e-5f);
  EXPECT_NEAR(back.z, p.z, 1e-5f);
}
