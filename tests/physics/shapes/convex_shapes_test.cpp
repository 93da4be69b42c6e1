// The convex primitives side by side: mass properties against closed forms,
// ray casts, point tests, binary states and hashes, scale rules, debug
// triangles and bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes2.h"
#include "physics/shapes/ConvexShapes3.h"
#include "tests/physics/physics_expect.h"
#include "tests/physics/test_shapes.h"

using namespace Qorvik;
using namespace physics_test;

namespace {

// Kept in double because the closed forms are evaluated in double and only then compared with the
// float results.
constexpr double kPi = 3.14159265358979323846;

struct Named {
  // Printed in failure messages so a failing loop pass can be told apart.
  const char* name;
  Ref<ConvexShape> shape;
};

// One of each, at the sizes the worked values use.
std::vector<Named> EveryPrimitive() {
  // The order matters. Constructors, StatesAndHashes and DebugTrianglesAndStats index their own
  // expectation tables by position in this list, and the last also relies on the sphere being
  // entry 0 and the box entry 1. Adding or moving a shape means changing those tables too.
  return {{"sphere", new SphereShape(1.0f)},
          {"box", new BoxShape(Vec3(1, 1, 1), 0.1f, 1000.0f)},
          {"capsule", new CapsuleShape(1.0f, 0.5f)},
          {"tapered capsule", new TaperedCapsuleShape(1.0f, 0.5f, 1.0f, 1000.0f)},
          {"cylinder", new CylinderShape(1.0f, 0.5f, 0.05f, 1000.0f)},
          {"tapered cylinder", new TaperedCylinderShape(1.0f, 0.5f, 1.0f, 0.05f, 1000.0f)},
          {"triangle", new TriangleShape(Vec3(0, 0, 0), Vec3(0, 0, 1), Vec3(1, 0, 0), 0.0f, 1000.0f)}};
}

// The tolerance is a fraction of the wanted value: 48000 at 5e-6 allows an error of 0.24. A wanted
// value of 0 therefore demands an exact match, and a NaN result fails because the comparison is
// false.
testing::AssertionResult Relative(double got, double want, double tol) {
  if (std::fabs(got - want) <= tol * std::fabs(want)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << got << " against " << want;
}

// The diagonal of the inertia, and whether everything off it is 0 (with
// (3, 3) = 1).
Vec3 Diagonal(const MassProperties& m) { return Vec3(m.mInertia(0, 0), m.mInertia(1, 1), m.mInertia(2, 2)); }
bool OnlyDiagonal(const MassProperties& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (r != c && m.mInertia(r, c) != 0.0f) return false;
  return m.mInertia(3, 3) == 1.0f;
}

}  // namespace

TEST(PhysicsConvexShapes, WorkedMassProperties) {
  // The box row by hand: half extents (1, 2, 3) give full sides 2, 4, 6 and a volume of 48, so the
  // mass is 48000 at density 1000. Its x inertia is 48000 * (4 * 4 + 6 * 6) / 12 = 208000.
  const struct {
    const char* name;
    Ref<Shape> shape;
    float mass;
    Vec3 inertia;
  } cases[] = {
      {"box", new BoxShape(Vec3(1, 2, 3), 0.05f, 1000.0f), 48000, Vec3(208000, 160000, 80000)},
      {"sphere", new SphereShape(1.0f), 4188.79f, Vec3::sReplicate(1675.52f)},
      {"capsule", new CapsuleShape(1.0f, 0.5f), 2094.40f, Vec3(1394.08f, 248.709f, 1394.08f)},
      {"cylinder", new CylinderShape(1.0f, 0.5f, 0.05f, 1000.0f), 1570.80f, Vec3(621.774f, 196.350f, 621.774f)},
  };
  for (const auto& c : cases) {
    const MassProperties m = c.shape->GetMassProperties();
    // The worked values have six digits.
    EXPECT_TRUE(Relative(m.mMass, c.mass, 5e-6)) << c.name;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Relative(Diagonal(m)[i], c.inertia[i], 5e-6)) << c.name << " axis " << i;
    EXPECT_TRUE(OnlyDiagonal(m)) << c.name;
  }
}

// Random sizes and densities against the closed forms in double. The
// capsule's hemispheres are taken about their own centres of mass, 3r/8
// from their flat faces, and moved to the origin.
TEST(PhysicsConvexShapes, MassPropertiesAgainstClosedForms) {
  TestRandom random(300);
  for (int i = 0; i < 200; ++i) {
    // The lower limit of 0.05 keeps every size well above zero, so no wanted mass or inertia is 0
    // and the relative tolerance stays meaningful.
    const float a = random.Uniform(0.05f, 4.0f), b = random.Uniform(0.05f, 4.0f), c = random.Uniform(0.05f, 4.0f);
    const float density = random.Uniform(1.0f, 20000.0f);
    // Widened before any multiplication, so the wanted values carry double precision and the 1e-5
    // tolerance is left for the shapes' own float arithmetic.
    const double ra = a, rb = b, rc = c, rho = density;

    const SphereShape sphere(a);
    // The sphere is built without a density, so the closed form uses the default of 1000 and not
    // the random one. The capsule below does the same.
    const double sm = 4.0 / 3.0 * kPi * ra * ra * ra * 1000.0;
    EXPECT_TRUE(Relative(sphere.GetMassProperties().mMass, sm, 1e-5)) << i;
    EXPECT_TRUE(Relative(Diagonal(sphere.GetMassProperties()).x, 0.4 * sm * ra * ra, 1e-5)) << i;

    const BoxShape box(Vec3(a, b, c), 0.0f, density);
    const double bm = 8.0 * ra * rb * rc * rho;
    const Vec3 bi = Diagonal(box.GetMassProperties());
    EXPECT_TRUE(Relative(box.GetMassProperties().mMass, bm, 1e-5)) << i;
    // The factor 4 comes from squaring full side lengths: (2b)^2 + (2c)^2 = 4(b^2 + c^2). Each
    // axis uses the two extents perpendicular to it.
    EXPECT_TRUE(Relative(bi.x, bm * 4.0 * (rb * rb + rc * rc) / 12.0, 1e-5)) << i;
    EXPECT_TRUE(Relative(bi.y, bm * 4.0 * (rc * rc + ra * ra) / 12.0, 1e-5)) << i;
    EXPECT_TRUE(Relative(bi.z, bm * 4.0 * (ra * ra + rb * rb) / 12.0, 1e-5)) << i;

    // Capsule: half height a, radius b, density 1000.
    const CapsuleShape capsule(a, b);
    const double mh = 2.0 / 3.0 * kPi * rb * rb * rb * 1000.0, mc = kPi * rb * rb * 2.0 * ra * 1000.0;
    // Distance from the capsule's centre to a hemisphere's centre of mass: the half height up to
    // the flat face, then 3r/8 beyond it. For half height 1 and radius 0.5 it is 1.1875.
    const double offset = ra + 3.0 * rb / 8.0;
    // 83/320 m r^2 is a solid hemisphere's inertia about a sideways axis through its own centre of
    // mass, and mh * offset^2 is the parallel axis term that moves it to the origin. Half height 1
    // and radius 0.5 give about 772.31 for the two ends plus 621.77 for the cylinder, the 1394.08
    // of the worked table.
    const double cxx = 2.0 * (83.0 / 320.0 * mh * rb * rb + mh * offset * offset) + mc * (3.0 * rb * rb + 4.0 * ra * ra) / 12.0;
    // Both hemispheres already have their centres of mass on the y axis, so no shift is needed and
    // together they count as a full sphere, 0.4 m r^2.
    const double cyy = 2.0 * 0.4 * mh * rb * rb + 0.5 * mc * rb * rb;
    const MassProperties cp = capsule.GetMassProperties();
    EXPECT_TRUE(Relative(cp.mMass, 2.0 * mh + mc, 1e-5)) << i;
    EXPECT_TRUE(Relative(Diagonal(cp).x, cxx, 1e-5)) << i;
    EXPECT_TRUE(Relative(Diagonal(cp).y, cyy, 1e-5)) << i;
    EXPECT_TRUE(Relative(Diagonal(cp).z, cxx, 1e-5)) << i;
    EXPECT_TRUE(Relative(capsule.GetVolume(), (2.0 * mh + mc) / 1000.0, 1e-5)) << i;

    // Cylinder: half height a, radius c.
    const CylinderShape cylinder(a, c, 0.0f, density);
    const double ym = kPi * rc * rc * 2.0 * ra * rho;
    const MassProperties yp = cylinder.GetMassProperties();
    EXPECT_TRUE(Relative(yp.mMass, ym, 1e-5)) << i;
    EXPECT_TRUE(Relative(Diagonal(yp).x, ym * (3.0 * rc * rc + 4.0 * ra * ra) / 12.0, 1e-5)) << i;
    EXPECT_TRUE(Relative(Diagonal(yp).y, 0.5 * ym * rc * rc, 1e-5)) << i;
    EXPECT_TRUE(OnlyDiagonal(sphere.GetMassProperties()) && OnlyDiagonal(box.GetMassProperties()) &&
                OnlyDiagonal(cp) && OnlyDiagonal(yp));
  }
}

TEST(PhysicsConvexShapes, TaperedShapesIntegrateTheirMeshes) {
  // Both arrays are reused for several meshes without being cleared here. The exact counts after
  // the second and third builds hold only if BuildMesh replaces the old contents instead of
  // appending.
  std::vector<Vec3> vertices;
  std::vector<uint32_t> indices;

  const TaperedCylinderShape frustum(1.0f, 0.5f, 1.0f, 0.0f, 1000.0f);
  // The volume is the exact frustum formula, 2 * pi / 3 * (0.25 + 0.5 + 1), while the mass on the
  // next line comes from the mesh. The flat-sided mesh lies inside the round surface, so the mass
  // is about 1.1% below 3665.19.
  EXPECT_NEAR(frustum.GetVolume(), 3.66519f, 1e-5f);
  EXPECT_NEAR(frustum.GetMassProperties().mMass, 3623.47f, 0.01f);
  // The larger radius is at the bottom, so the centre of mass sits below the middle. It matches
  // the exact frustum value, 0.785714 above the base at y = -1.
  EXPECT_VEC3_NEAR(frustum.GetCenterOfMass(), Vec3(0, -0.214286f, 0), 1e-6f);
  frustum.BuildMesh(vertices, indices);
  EXPECT_EQ(indices.size(), 96u * 3);

  const TaperedCylinderShape cone(1.0f, 0.0f, 1.0f, 0.0f, 1000.0f);
  cone.BuildMesh(vertices, indices);
  EXPECT_EQ(indices.size(), 72u * 3);  // no top cap
  // A cone's centre of mass lies a quarter of its height above the base: -1 + 2 / 4 = -0.5.
  EXPECT_VEC3_NEAR(cone.GetCenterOfMass(), Vec3(0, -0.5f, 0), 1e-6f);
  EXPECT_VEC3_BITS(cone.GetSupportUnscaled(Vec3(0, 1, 0)), Vec3(0, 1, 0));  // cr clamped to 0 by the tip

  // Equal radii: the cylinder's volume, centred, within mesh precision.
  const TaperedCylinderShape straight(1.0f, 0.5f, 0.5f, 0.0f, 1000.0f);
  const CylinderShape cylinder(1.0f, 0.5f, 0.0f, 1000.0f);
  EXPECT_FLOAT_EQ(straight.GetVolume(), cylinder.GetVolume());
  EXPECT_VEC3_NEAR(straight.GetCenterOfMass(), Vec3(0, 0, 0), 1e-6f);
  // The tolerance has to cover the mesh's shortfall. A 24-sided polygon has about 98.86% of its
  // circle's area, so the mass is some 1.14% low and 0.012 only just admits it.
  EXPECT_TRUE(Relative(straight.GetMassProperties().mMass, cylinder.GetMassProperties().mMass, 0.012));

  const TaperedCapsuleShape even(1.0f, 0.5f, 0.5f, 1000.0f);
  even.BuildMesh(vertices, indices);
  EXPECT_EQ(vertices.size(), 408u);
  EXPECT_EQ(indices.size(), 768u * 3);
  // Here the volume agrees with the mesh mass divided by the density, unlike the tapered
  // cylinder's. That is why it falls short of the plain capsule's exact 2.0944, as the next line
  // checks.
  EXPECT_NEAR(even.GetVolume(), 2.03593f, 1e-5f);
  EXPECT_LT(even.GetVolume(), CapsuleShape(1.0f, 0.5f).GetVolume());
  EXPECT_NEAR(even.GetMassProperties().mMass, 2035.93f, 0.01f);
  // The side runs from (rb, -h) straight to the top arc's first step, past
  // (rt, h): the mesh is a little lighter at the top.
  EXPECT_NEAR(even.GetCenterOfMass().y, -0.0053f, 1e-4f);

  const TaperedCapsuleShape pear(1.0f, 0.5f, 1.0f, 1000.0f);
  EXPECT_NEAR(pear.GetCenterOfMass().y, -0.546f, 5e-4f);

  // Zero height: no volume, so no mass.
  const TaperedCylinderShape flat(0.0f, 0.5f, 1.0f, 0.0f, 1000.0f);
  // Compared exactly, so a NaN from dividing by the zero volume would fail. The inertia must still
  // have 1 in its last corner, as OnlyDiagonal asks of the other shapes.
  EXPECT_EQ(flat.GetMassProperties().mMass, 0.0f);
  EXPECT_EQ(flat.GetMassProperties().mInertia(3, 3), 1.0f);
}

TEST(PhysicsConvexShapes, Constructors) {
  const BoxShape box(Vec3(1, 2, 3), 0.5f, 1000.0f);
  // A convex radius that is too large is cut to a fifth of the smallest dimension. That dimension
  // is 1 for the box, the cylinder and the tapered cylinder here, hence 0.2 each time.
  EXPECT_FLOAT_EQ(box.GetConvexRadius(), 0.2f);
  EXPECT_EQ(BoxShape(Vec3(1, 2, 3), -1.0f, 1000.0f).GetConvexRadius(), 0.0f);
  // A negative half extent pulls the upper limit below zero, and the radius must then end at 0 and
  // not go negative.
  EXPECT_EQ(BoxShape(Vec3(-1, 2, 3), 0.1f, 1000.0f).GetConvexRadius(), 0.0f);
  EXPECT_FLOAT_EQ(CylinderShape(1, 2, 0.5f, 1000).GetConvexRadius(), 0.2f);
  EXPECT_EQ(CylinderShape(1, 2, -1.0f, 1000).GetConvexRadius(), 0.0f);
  EXPECT_FLOAT_EQ(TaperedCylinderShape(1, 2, 3, 0.5f, 1000).GetConvexRadius(), 0.2f);

  const SphereShape sphere(2.0f);
  EXPECT_EQ(sphere.GetType(), EShapeType::Convex);
  EXPECT_EQ(sphere.GetSubType(), EShapeSubType::Sphere);
  EXPECT_EQ(sphere.GetDensity(), 1000.0f);
  EXPECT_EQ(sphere.GetUserData(), 0u);
  EXPECT_EQ(sphere.GetAssignedMaterial(), nullptr);
  EXPECT_EQ(CapsuleShape(1, 1).GetDensity(), 1000.0f);
  EXPECT_EQ(TriangleShape(Vec3(), Vec3(), Vec3(), 0, 5).GetDensity(), 5.0f);

  const EShapeSubType types[] = {EShapeSubType::Sphere,   EShapeSubType::Box,           EShapeSubType::Capsule,
                                 EShapeSubType::TaperedCapsule, EShapeSubType::Cylinder, EShapeSubType::TaperedCylinder,
                                 EShapeSubType::Triangle};
  const std::vector<Named> all = EveryPrimitive();
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].shape->GetSubType(), types[i]) << all[i].name;
}

TEST(PhysicsConvexShapes, BoundsRadiiAndVolumes) {
  const struct {
    Ref<ConvexShape> shape;
    AABox bounds;
    // A volume of -1 marks a row whose volume is not checked. The inner radius is the smallest
    // reach from the centre: the tapered cylinder's is its half height 0.25, not its top radius
    // 0.5. The triangle's bounds are those of its corners grown by its convex radius of 0.5 on
    // every side.
    float inner, convex, volume;
  } cases[] = {
      {new SphereShape(2), AABox(Vec3(-2, -2, -2), Vec3(2, 2, 2)), 2, 2, 33.510323f},
      {new BoxShape(Vec3(1, 2, 3), 0.1f, 1000), AABox(Vec3(-1, -2, -3), Vec3(1, 2, 3)), 1, 0.1f, 48},
      {new CapsuleShape(2, 0.5f), AABox(Vec3(-0.5f, -2.5f, -0.5f), Vec3(0.5f, 2.5f, 0.5f)), 0.5f, 0.5f, 3.6651914f},
      {new TaperedCapsuleShape(2, 0.5f, 1, 1000), AABox(Vec3(-1, -3, -1), Vec3(1, 2.5f, 1)), 0.5f, 0.5f, -1},
      {new CylinderShape(2, 0.5f, 0.05f, 1000), AABox(Vec3(-0.5f, -2, -0.5f), Vec3(0.5f, 2, 0.5f)), 0.5f, 0.05f,
       3.1415927f},
      {new TaperedCylinderShape(0.25f, 0.5f, 1, 0.05f, 1000), AABox(Vec3(-1, -0.25f, -1), Vec3(1, 0.25f, 1)), 0.25f,
       0.05f, 0.91629785f},
      {new TriangleShape(Vec3(0, 1, 2), Vec3(3, -1, 0), Vec3(1, 4, -2), 0.5f, 1000),
       AABox(Vec3(-0.5f, -1.5f, -2.5f), Vec3(3.5f, 4.5f, 2.5f)), 0.5f, 0.5f, 0},
  };
  for (const auto& c : cases) {
    const char* name = ShapeSubTypeName(c.shape->GetSubType());
    const AABox b = c.shape->GetLocalBounds();
    EXPECT_VEC3_NEAR(b.min, c.bounds.min, 1e-6f) << name;
    EXPECT_VEC3_NEAR(b.max, c.bounds.max, 1e-6f) << name;
    EXPECT_FLOAT_EQ(c.shape->GetInnerRadius(), c.inner) << name;
    EXPECT_FLOAT_EQ(c.shape->GetConvexRadius(), c.convex) << name;
    if (c.volume >= 0) {
      EXPECT_FLOAT_EQ(c.shape->GetVolume(), c.volume) << name;
    }
  }
  // The triangle is static: mass 0 with the identity inertia.
  const MassProperties t = cases[6].shape->GetMassProperties();
  EXPECT_EQ(t.mMass, 0.0f);
  EXPECT_MAT44_BITS(t.mInertia, Mat44::sIdentity());
}

TEST(PhysicsConvexShapes, StatesAndHashes) {
  const struct {
    // The shape's own fields start at byte 14. The sphere's 22 bytes are those 14 plus two floats,
    // and the box's 38 are 14 plus 24.
    size_t size;
    uint8_t subType;
  } expected[] = {{22, 0}, {38, 1}, {26, 3}, {30, 4}, {30, 5}, {34, 6}, {67, 2}};
  const std::vector<Named> all = EveryPrimitive();
  for (size_t i = 0; i < all.size(); ++i) {
    const std::vector<uint8_t> s = BinaryState(*all[i].shape);
    EXPECT_EQ(s.size(), expected[i].size) << all[i].name;
    // An assert and not an expect, because the fixed offsets read below would run past the end of
    // a shorter state.
    ASSERT_GE(s.size(), 14u);
    EXPECT_EQ(s[0], 0x00);
    EXPECT_EQ(s[1], 0x03);
    EXPECT_EQ(s[4], 0);  // Convex
    EXPECT_EQ(s[5], expected[i].subType) << all[i].name;
  }

  // These literals pin the hash itself. Changing the algorithm, the fields fed to it or their
  // order breaks them, and with them any hash that has been stored.
  EXPECT_EQ(SphereShape(1.0f).GetContentHash(), 0xe2c2f2d3bf7eba36ull);
  EXPECT_EQ(BoxShape(Vec3(1, 2, 3), 0.5f, 1000.0f).GetContentHash(), 0x90ceed4370fb04b8ull);

  // The sphere's fields: radius, then density.
  const std::vector<uint8_t> sphere = BinaryState(SphereShape(1.0f));
  float radius, density;
  // Copied with memcpy because a float at an arbitrary byte offset may be misaligned and must not
  // be read through a cast pointer.
  std::memcpy(&radius, &sphere[14], 4);
  std::memcpy(&density, &sphere[18], 4);
  EXPECT_EQ(radius, 1.0f);
  EXPECT_EQ(density, 1000.0f);
  // The box's half extent goes out as all 16 bytes, then cr (clamped) and density.
  const std::vector<uint8_t> box = BinaryState(BoxShape(Vec3(1, 2, 3), 0.5f, 7.0f));
  float fields[6];
  std::memcpy(fields, &box[14], 24);
  EXPECT_EQ(fields[0], 1.0f);
  EXPECT_EQ(fields[2], 3.0f);
  // The fourth lane of the half extent is compared by bits, so leftover data or a -0.0 there would
  // show up.
  EXPECT_EQ(Bits(fields[3]), 0u);
  EXPECT_FLOAT_EQ(fields[4], 0.2f);
  EXPECT_EQ(fields[5], 7.0f);

  // The triangle's mask is state, not identity.
  TriangleShape triangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1), 0.1f, 1000.0f);
  const uint64_t hash = triangle.GetContentHash();
  const std::vector<uint8_t> before = BinaryState(triangle);
  // 7 is 0b111: a new triangle starts with the bits of all three edges set, and the mask is the
  // last byte written.
  EXPECT_EQ(before.back(), 7);
  triangle.mActiveEdges = 0b010;
  const std::vector<uint8_t> after = BinaryState(triangle);
  EXPECT_NE(before, after);
  EXPECT_EQ(after.back(), 0b010);
  EXPECT_EQ(triangle.GetContentHash(), hash);
  // Nor is its density.
  EXPECT_EQ(TriangleShape(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1), 0.1f, 5.0f).GetContentHash(), hash);

  // Every field that is hashed changes the hash; -0.0 hashes as +0.0.
  const uint64_t base = CylinderShape(1, 0.5f, 0.05f, 1000).GetContentHash();
  EXPECT_NE(CylinderShape(1, 0.5f, 0.05f, 999).GetContentHash(), base);
  EXPECT_NE(CylinderShape(1, 0.5f, 0.04f, 1000).GetContentHash(), base);
  EXPECT_NE(CylinderShape(1, 0.6f, 0.05f, 1000).GetContentHash(), base);
  // Equal radii make the same solid, yet the two types must not share a hash.
  EXPECT_NE(CylinderShape(1, 0.5f, 0.05f, 1000).GetContentHash(), TaperedCylinderShape(1, 0.5f, 0.5f, 0.05f, 1000).GetContentHash());
  // The two zeros compare equal but differ in their sign bit, so hashing the raw bytes would
  // separate equal shapes.
  EXPECT_EQ(CapsuleShape(-0.0f, 1).GetContentHash(), CapsuleShape(0.0f, 1).GetContentHash());
  // The same radii swapped top and bottom describe a different solid, so the hash must depend on
  // the order of the fields.
  EXPECT_NE(TaperedCapsuleShape(1, 0.5f, 1, 1000).GetContentHash(), TaperedCapsuleShape(1, 1, 0.5f, 1000).GetContentHash());
}

TEST(PhysicsConvexShapes, ScaleRules) {
  const SphereShape sphere(1);
  const BoxShape box(Vec3(1, 1, 1), 0, 1000);
  const CapsuleShape capsule(1, 0.5f);
  const TaperedCapsuleShape taperedCapsule(1, 0.5f, 1, 1000);
  const CylinderShape cylinder(1, 0.5f, 0, 1000);
  const TaperedCylinderShape taperedCylinder(1, 0.5f, 1, 0, 1000);
  const TriangleShape triangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1), 0, 1000);

  // In these rows a zero or non-finite component counts as 1, then the axes that must match take
  // the largest magnitude among them. The sphere matches all three and takes x's sign: (-1, 2,
  // 0.5) gives -2 throughout. The capsule matches x and z, each keeping its own sign: (3, 1,
  // -INFINITY) gives (3, 1, 3). The tapered capsule comes out positive on every axis. Box and
  // triangle scales pass unchanged.
  const struct {
    const Shape* shape;
    Vec3 in, out;
  } repairs[] = {
      {&sphere, Vec3(-1, 2, 0.5f), Vec3(-2, -2, -2)},
      {&sphere, Vec3(0, 0, 0), Vec3(1, 1, 1)},
      {&sphere, Vec3(3, -1, NAN), Vec3(3, 3, 3)},
      {&capsule, Vec3(-1, 5, 2), Vec3(-2, 5, 2)},
      {&capsule, Vec3(-1, 0, 2), Vec3(-2, 1, 2)},
      {&capsule, Vec3(3, 1, -INFINITY), Vec3(3, 1, 3)},
      {&taperedCapsule, Vec3(-1, 5, 2), Vec3(5, 5, 5)},
      {&taperedCapsule, Vec3(0, -0.5f, 0), Vec3(1, 1, 1)},
      {&cylinder, Vec3(2, 7, -1), Vec3(2, 7, -2)},
      {&taperedCylinder, Vec3(-1, -3, 0), Vec3(-1, -3, 1)},
      {&box, Vec3(-1, 2, 0.5f), Vec3(-1, 2, 0.5f)},
      {&triangle, Vec3(-1, 2, 0.5f), Vec3(-1, 2, 0.5f)},
  };
  for (const auto& r : repairs) {
    const char* name = ShapeSubTypeName(r.shape->GetSubType());
    const Vec3 got = r.shape->MakeScaleValid(r.in);
    EXPECT_VEC3_BITS(got, r.out) << name;
    // A repaired scale has to satisfy the shape's own check, so MakeScaleValid and IsValidScale
    // must change together.
    EXPECT_TRUE(r.shape->IsValidScale(got)) << name;
  }

  // Matching axes are compared by magnitude with a small tolerance: 1.000001 against 1 passes, 1.1
  // does not, and (-2, 2, -2) is fine for a sphere. The capsule's y may differ from x and z but
  // not be 0, while the tapered capsule must be uniform.
  const struct {
    const Shape* shape;
    Vec3 scale;
    bool valid;
  } checks[] = {
      {&sphere, Vec3(1, 1.000001f, 1), true}, {&sphere, Vec3(1, 1.1f, 1), false}, {&sphere, Vec3(-2, 2, -2), true},
      {&sphere, Vec3(1, 1, 1.1f), false},     {&capsule, Vec3(2, 7, 2), true},     {&capsule, Vec3(2, 7, 2.1f), false},
      {&capsule, Vec3(2, 0, 2), false},       {&taperedCapsule, Vec3(2, 7, 2), false},
      {&cylinder, Vec3(-3, 0.5f, 3), true},   {&taperedCylinder, Vec3(1, 4, 1), true},
      {&box, Vec3(1, 2, 3), true},            {&box, Vec3(1, INFINITY, 3), false}, {&triangle, Vec3(-1, 5, 2), true},
  };
  for (const auto& c : checks)
    EXPECT_EQ(c.shape->IsValidScale(c.scale), c.valid)
        << ShapeSubTypeName(c.shape->GetSubType()) << " " << c.scale.x << "," << c.scale.y << "," << c.scale.z;
}

TEST(PhysicsConvexShapes, DebugTrianglesAndStats) {
  // In the order of EveryPrimitive. The 768 and 96 equal the triangle counts of the tapered
  // shapes' meshes above.
  const size_t triangles[] = {256, 12, 384, 768, 64, 96, 1};
  const std::vector<Named> all = EveryPrimitive();
  for (size_t i = 0; i < all.size(); ++i) {
    // Appended after what the caller has, each vertex scaled.
    std::vector<Vec3> out = {Vec3(9, 9, 9)}, plain;
    // This scale is not uniform, so the sphere and the tapered capsule would reject it in
    // IsValidScale. The debug path still just multiplies each vertex by it.
    all[i].shape->GetTrianglesForDebug(out, Vec3(2, 3, 2));
    all[i].shape->GetTrianglesForDebug(plain, Vec3(1, 1, 1));
    // Asserted because the loop below indexes out by plain's length. The 1 is the vertex that was
    // there beforehand.
    ASSERT_EQ(out.size(), 1 + 3 * triangles[i]) << all[i].name;
    EXPECT_VEC3_BITS(out[0], Vec3(9, 9, 9));
    // Equality to the bit requires the scale to be applied last, to the finished vertex. Working
    // it into the radius first could round differently.
    for (size_t k = 0; k < plain.size(); ++k) EXPECT_VEC3_BITS(out[k + 1], plain[k] * Vec3(2, 3, 2));
    // Every vertex on the shape's bounds or inside them.
    const AABox bounds = all[i].shape->GetLocalBounds();
    // The bounds are widened by 1e-5 so that rounding in the vertex positions does not fail a
    // point lying on the surface.
    for (const Vec3& v : plain) EXPECT_TRUE(AABox(bounds.min - Vec3::sReplicate(1e-5f), bounds.max + Vec3::sReplicate(1e-5f)).Contains(v)) << all[i].name;
  }

  EXPECT_EQ(all[0].shape->GetStats().mSizeBytes, sizeof(SphereShape));
  // The statistics do not follow the debug triangles: the sphere reports 0 here although it draws
  // 256.
  EXPECT_EQ(all[0].shape->GetStats().mNumTriangles, 0u);
  EXPECT_EQ(all[1].shape->GetStats().mSizeBytes, sizeof(BoxShape));
  EXPECT_EQ(all[1].shape->GetStats().mNumTriangles, 12u);
  // From the capsule onwards the shapes report zero for both size and triangles. A shape that
  // starts to report real numbers has to leave this loop.
  for (size_t i = 2; i < all.size(); ++i) {
    const Shape::Stats s = all[i].shape->GetStats();
    EXPECT_EQ(s.mSizeBytes, 0u) << all[i].name;
    EXPECT_EQ(s.mNumTriangles, 0u) << all[i].name;
  }
  for (const Named& n : all) EXPECT_EQ(n.shape->GetStats().mNumShapes, 1u);

  // The sphere's poles are degenerate triangles that stay in the list.
  std::vector<Vec3> sphere;
  all[0].shape->GetTrianglesForDebug(sphere, Vec3(1, 1, 1));
  // The first vertex is the pole itself, with x and z exactly +0.0 and no rounding residue.
  EXPECT_VEC3_BITS(sphere[0], Vec3(0, 1, 0) * 1.0f);
}
