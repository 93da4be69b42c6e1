// The support adapters and ConvexShape::GetSupport.
#include <gtest/gtest.h>

#include "physics/collision/CollisionDispatchHelpers.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

}  // namespace

TEST(PhysicsSupport, ScaleGoesInAndOut) {
  const TestBox box(Vec3(1, 2, 3));
  // Mirrored in x, the support along +x is the mirrored corner, at +1.
  const ConvexShapeSupport mirrored{&box, Vec3(-1, 1, 1), true};
  EXPECT_VEC3_NEAR(mirrored.GetSupport(Vec3(1, 0, 0)), Vec3(1, 2, 3), 1e-6f);
  EXPECT_VEC3_NEAR(mirrored.GetSupport(Vec3(-1, -1, -1)), Vec3(-1, -2, -3), 1e-6f);
  const TransformedConvexSupport placed{&box, Mat44::sIdentity(), Vec3(-1, 1, 1), true};
  EXPECT_VEC3_NEAR(placed.GetSupport(Vec3(1, 0, 0)), Vec3(1, 2, 3), 1e-6f);

  // A non-uniform scale inflates by the radius times the smallest factor.
  const TestSphere sphere(1.0f);
  const ConvexShapeSupport stretched{&sphere, Vec3(2, 1, 1), true};
  EXPECT_VEC3_NEAR(stretched.GetSupport(Vec3(1, 0, 0)), Vec3(1, 0, 0), 1e-6f);
  EXPECT_VEC3_NEAR(stretched.GetSupport(Vec3(0, 0, -5)), Vec3(0, 0, -1), 1e-6f);
  // A zero component takes the radius away but still scales the core.
  const ConvexShapeSupport flat{&sphere, Vec3(2, 0, 1), true};
  EXPECT_VEC3_NEAR(flat.GetSupport(Vec3(1, 0, 0)), Vec3(0, 0, 0), 1e-6f);
  const TestBox rounded(Vec3(1, 1, 1), 0.5f);
  const ConvexShapeSupport flatBox{&rounded, Vec3(2, 0, 1), true};
  EXPECT_VEC3_NEAR(flatBox.GetSupport(Vec3(1, 1, 1)), Vec3(1, 0, 0.5f), 1e-6f);
  // The zero direction adds no radius: the core's own answer.
  const ConvexShapeSupport withRadius{&rounded, Vec3(1, 1, 1), true};
  EXPECT_VEC3_NEAR(withRadius.GetSupport(Vec3(0, 0, 0)), Vec3(0.5f, 0.5f, 0.5f), 1e-6f);
}

TEST(PhysicsSupport, RadiusOnMinusOffIsTheRadiusAlongTheDirection) {
  const TestBox box(Vec3(1, 1, 1), 0.1f);
  for (const Vec3& scale : {Vec3(1, 1, 1), Vec3(-1, 3, 2)}) {
    const ConvexShapeSupport on{&box, scale, true}, off{&box, scale, false};
    const Vec3 d(1, 1, 0);
    const Vec3 diff = on.GetSupport(d) - off.GetSupport(d);
    EXPECT_VEC3_NEAR(diff, Vec3(0.070711f, 0.070711f, 0), 1e-6f);
    // Exactly ConvexShape::GetSupport, bit for bit.
    EXPECT_VEC3_BITS(on.GetSupport(d), box.GetSupport(d, scale, true));
    EXPECT_VEC3_BITS(off.GetSupport(d), box.GetSupport(d, scale, false));
  }
}

TEST(PhysicsSupport, TransformedSupport) {
  const TestBox box(Vec3(1, 2, 3));
  // Turned 90° about z (local x to world y) and moved to (5, 0, 0).
  const Mat44 t(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(5, 0, 0));
  const TransformedConvexSupport placed{&box, t, Vec3(1, 1, 1), false};
  EXPECT_VEC3_NEAR(placed.GetSupport(Vec3(1, 0, 0)), Vec3(7, 1, 3), 1e-6f);
  EXPECT_VEC3_NEAR(placed.GetSupport(Vec3(0, 1, 0)), Vec3(3, 1, 3), 1e-6f);

  // The same as the local support of the back-rotated direction, moved out,
  // for any rotation and a rounded, mirrored box.
  physics_test::TestRandom random(7);
  const TestBox rounded(Vec3(0.5f, 1, 2), 0.2f);
  for (int i = 0; i < 50; ++i) {
    const Mat44 m = random.Placement(5);
    const Vec3 scale(-1.5f, 0.5f, 2);
    const Vec3 d = random.InBox(1);
    const TransformedConvexSupport s{&rounded, m, scale, true};
    const Vec3 expect = m * rounded.GetSupport(m.Multiply3x3Transposed(d), scale, true);
    EXPECT_VEC3_BITS(s.GetSupport(d), expect);
    // The radius offset points along d in world space.
    const TransformedConvexSupport core{&rounded, m, scale, false};
    const Vec3 offset = s.GetSupport(d) - core.GetSupport(d);
    EXPECT_NEAR(offset.Length(), 0.2f * 0.5f, 1e-5f);
    EXPECT_NEAR(offset.Dot(d.Normalized()), 0.1f, 1e-5f);
  }
}
