// Hostile shape calls: a NaN or an infinity in every value a creator takes
// (plane normal and constant, wrapper offsets and rotations, compound
// children, height-field scale and offset, convex radii, hull and mesh
// points, scales), points in one plane for a hull, a NaN density for the
// mass. Each is refused with the field's name; a plane normal whose length
// overflows keeps its direction instead of silently becoming +y.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/shapes/PlaneShape.h"
#include "tests/physics/api/hostile_calls.h"

namespace {

using namespace qor_test;

// Gives shape creators and the mass function values that cannot be computed with, and expects no
// shape, or a mass of 0, along with an exact text. The rows go from single NaN or infinite fields
// to inputs that are finite but overflow once combined. NoShape turns a creator's result into the
// row's true or false and cleans up after a wrong success. The last test covers the opposite case:
// huge but finite plane normals must be accepted and keep their direction.
const qor_quat kUnit{0, 0, 0, 1};

// A creator that must give no shape (one that does is released, so the row
// fails without a leak).
bool NoShape(qor_shape* s) {
  // In the passing case s is null, so qor_shape_release has to accept null. The comparison
  // afterwards looks only at the pointer value and does not touch the released shape.
  qor_shape_release(s);
  return s == nullptr;
}

TEST(QorHostileShapes, ValuesTheEngineCannotComputeAreRefused) {
  // The eight corners of a cube from -1 to 1, three floats each. These arrays are static so that
  // lambdas without a capture can use them.
  static const float cube[] = {-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1};
  // Four corners in the plane y = 0 plus their centre, so even a fifth point adds no volume.
  static const float square[] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0.5f, 0, 0.5f};
  // All four points satisfy x = y, so a test that only looks for a zero extent along an axis would
  // miss this plane.
  static const float tilted[] = {0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1};  // one plane, not an axis one
  static float badCube[24];
  for (int i = 0; i < 24; ++i) badCube[i] = cube[i];
  // Index 3 * 5 + 1 = 16 is the y value of point 5, counted from 0, which is why the text names
  // "Punkt 5".
  badCube[3 * 5 + 1] = kNaN;
  // The infinity is at index 10 = 3 * 3 + 1, the y value of point 3. The triangles below use only
  // indices 0 to 3, so this vertex is the only fault.
  static float badQuad[] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, kInf, 1};
  static const uint32_t tris[] = {0, 2, 1, 1, 2, 3};
  static const float heights[] = {0, 0, 0, 0};
  auto child = [](qor_shape* shape, qor_vec3 at, qor_quat q) { return qor_compound_child{shape, at, q, {}}; };
  const std::vector<HostileCall> rows = {
      {"plane normal inf",
       {},
       [](Hostile&) { return NoShape(qor_shape_plane(V(kInf, 0, 0), 1)); },
       "qor_shape_plane: normal (inf,0,0) ungueltig"},
      {"plane constant NaN",
       {},
       [](Hostile&) { return NoShape(qor_shape_plane(V(0, 1, 0), kNaN)); },
       "qor_shape_plane: constant nan ungueltig"},
      {"plane constant inf",
       {},
       [](Hostile&) { return NoShape(qor_shape_plane(V(0, 1, 0), -kInf)); },
       "qor_shape_plane: constant -inf ungueltig"},
      {"box convex radius",
       {},
       [](Hostile&) { return NoShape(qor_shape_box(V(1, 1, 1), kNaN)); },
       "qor_shape_box: convex_radius nan ungueltig"},
      {"cylinder convex radius",
       {},
       [](Hostile&) { return NoShape(qor_shape_cylinder(1, 1, kInf)); },
       "qor_shape_cylinder: convex_radius inf ungueltig"},
      {"scale",
       {},
       [](Hostile& h) { return NoShape(qor_shape_scaled(h.sphere, V(kNaN, kNaN, kNaN))); },
       "qor_shape_scaled: scale (nan,nan,nan) ungueltig"},
      {"rotated translated position",
       {},
       [](Hostile& h) { return NoShape(qor_shape_rotated_translated(h.sphere, V(0, kInf, 0), kUnit)); },
       "qor_shape_rotated_translated: position (0,inf,0) ungueltig"},
      {"rotated translated rotation",
       {},
       [](Hostile& h) {
         return NoShape(qor_shape_rotated_translated(h.sphere, V(0, 1, 0), qor_quat{kNaN, 0, 0, 1}));
       },
       "qor_shape_rotated_translated: rotation (nan,0,0,1) ungueltig"},
      {"centre-of-mass offset",
       {},
       [](Hostile& h) { return NoShape(qor_shape_offset_center_of_mass(h.sphere, V(0, 0, kNaN))); },
       "qor_shape_offset_center_of_mass: offset (0,0,nan) ungueltig"},
      {"compound child position",
       {},
       [=](Hostile& h) {
         // Child 0 is valid and child 1 is not, so the text must carry the index of the failing
         // child, counted from 0.
         const qor_compound_child c[] = {child(h.sphere, V(0, 0, 0), kUnit), child(h.boxShape, V(kNaN, 0, 0), kUnit)};
         return NoShape(qor_shape_compound(c, 2));
       },
       "qor_shape_compound: Kind 1: position ungueltig"},
      {"compound child rotation",
       {},
       [=](Hostile& h) {
         const qor_compound_child c[] = {child(h.sphere, V(0, 0, 0), qor_quat{0, 0, kInf, 1})};
         return NoShape(qor_shape_compound(c, 1));
       },
       "qor_shape_compound: Kind 0: rotation ungueltig"},
      {"height field scale",
       {},
       [](Hostile&) { return NoShape(qor_shape_heightfield(heights, 2, V(0, 0, 0), V(1, kNaN, 1))); },
       "qor_shape_heightfield: scale (1,nan,1) ungueltig"},
      {"height field offset",
       {},
       [](Hostile&) { return NoShape(qor_shape_heightfield(heights, 2, V(kInf, 0, 0), V(1, 1, 1))); },
       "qor_shape_heightfield: offset (inf,0,0) ungueltig"},
      {"hull point",
       {},
       [](Hostile&) { return NoShape(qor_shape_convex_hull(badCube, 8, 0)); },
       "qor_shape_convex_hull: Punkt 5 ungueltig"},
      {"hull convex radius",
       {},
       [](Hostile&) { return NoShape(qor_shape_convex_hull(cube, 8, kNaN)); },
       "qor_shape_convex_hull: convex_radius nan ungueltig"},
      {"hull of points in one plane",
       {},
       [](Hostile&) { return NoShape(qor_shape_convex_hull(square, 5, 0)); },
       "qor_shape_convex_hull: alle Punkte koplanar"},
      {"hull of a tilted plane",
       {},
       [](Hostile&) { return NoShape(qor_shape_convex_hull(tilted, 4, 0)); },
       "qor_shape_convex_hull: alle Punkte koplanar"},
      {"mesh vertex",
       {},
       [](Hostile&) { return NoShape(qor_shape_mesh(badQuad, 4, tris, 2)); },
       "qor_shape_mesh: Punkt 3 ungueltig"},
      {"compound whose centre of mass overflows",
       {},
       [=](Hostile& h) {
         // Each position is finite, but 3e38 + 3e38 = 6e38 exceeds the float maximum of about
         // 3.4e38. Checking the children one by one finds nothing; the computed centre of mass has
         // to be checked as well.
         const qor_compound_child c[] = {child(h.sphere, V(3e38f, 0, 0), kUnit), child(h.sphere, V(3e38f, 0, 0), kUnit)};
         return NoShape(qor_shape_compound(c, 2));
       },
       "qor_shape_compound: Schwerpunkt oder Grenzen der Form nicht endlich"},
      {"offset past the float range",
       {},
       [](Hostile& h) {
         // The first shift alone must succeed, with a centre at 3e38. Only the second, equal
         // offset takes the sum past the float range, so the refusal has to come from the outer
         // shape.
         qor_shape* moved = qor_shape_rotated_translated(h.sphere, V(3e38f, 0, 0), kUnit);
         const bool refused = NoShape(qor_shape_offset_center_of_mass(moved, V(3e38f, 0, 0)));
         // The intermediate shape belongs to this row and is released here; h.sphere belongs to
         // the fixture and is not.
         qor_shape_release(moved);
         return refused;
       },
       "qor_shape_offset_center_of_mass: Schwerpunkt oder Grenzen der Form nicht endlich"},
      {"height field whose bounds overflow",
       {},
       [](Hostile&) {
         // Three samples a side make two cells, so the far edge lies at 2 * 3e38 = 6e38 and
         // overflows, although scale, offset and heights are all finite.
         static const float nine[9] = {};
         return NoShape(qor_shape_heightfield(nine, 3, V(0, 0, 0), V(3e38f, 1, 1)));
       },
       "qor_shape_heightfield: Schwerpunkt oder Grenzen der Form nicht endlich"},
      {"mass at a NaN density",
       {},
       [](Hostile& h) { return qor_shape_get_mass(h.sphere, kNaN) == 0.0f; },
       "qor_shape_get_mass: density nan ungueltig"},
      {"mass at an infinite density",
       {},
       [](Hostile& h) { return qor_shape_get_mass(h.sphere, kInf) == 0.0f; },
       "qor_shape_get_mass: density inf ungueltig"},
  };
  ExpectRefused(rows);
}

TEST(QorHostileShapes, APlaneNormalWhoseLengthOverflowsKeepsItsDirection) {
  Reports reports;
  // All three are finite, but their squared lengths are not: 2e20 squared is 4e40, above the float
  // maximum. The last one has two equal parts, so picking the largest axis would not pass.
  for (const qor_vec3 n : {V(1e30f, 0, 0), V(0, 0, -3e38f), V(2e20f, 2e20f, 0)}) {
    qor_shape* plane = qor_shape_plane(n, 2.0f);
    ASSERT_NE(plane, nullptr);
    // The public handle is converted back to the engine's plane to read the normal that was really
    // stored.
    const Qorvik::Vec3 got = static_cast<const Qorvik::PlaneShape*>(qor::ToShape(plane))->GetNormal();
    // Dividing by 1e20 before squaring keeps the test's own arithmetic in range: 3e38 becomes
    // 3e18, whose square 9e36 fits. For (2e20, 2e20, 0) the parts become 2 and 2, the length
    // 2.828, and the expected normal (0.7071, 0.7071, 0).
    const float len =
        std::sqrt(n.x / 1e20f * (n.x / 1e20f) + n.y / 1e20f * (n.y / 1e20f) + n.z / 1e20f * (n.z / 1e20f));
    EXPECT_NEAR(got.x, n.x / 1e20f / len, 1e-6f);
    EXPECT_NEAR(got.y, n.y / 1e20f / len, 1e-6f);
    EXPECT_NEAR(got.z, n.z / 1e20f / len, 1e-6f);
    qor_shape_release(plane);
  }
  // Accepting such a normal must also be silent, so any report fails the test.
  EXPECT_EQ(reports.size(), 0u) << reports.last();
}

}  // namespace
