// Shapes: the creators' refusals and clamps, the wrappers, the engine
// factories' messages, reference counts and measurements.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "physics/api/QorInternal.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/DecoratedShape.h"
#include "physics/shapes/PlaneShape.h"
#include "tests/physics/api/qor_test_support.h"

namespace {

using qor_test::Reports;
using qor_test::V;

// A guard written only as "radius <= 0" would let both of these through, since NaN compares false
// with everything and infinity is positive. The refusal table below feeds them in for that reason.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Releases the reference a creator handed out, so leaks show under ASan.
struct Held {
  // May be null when the creator refused. The destructor then releases null, which the interface
  // takes silently.
  qor_shape* shape;
  explicit Held(qor_shape* s) : shape(s) {}
  ~Held() { qor_shape_release(shape); }
  // A copy would release the same single reference a second time, so copying is ruled out.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  // Borrowed: no reference is taken, so the pointer must not outlive this holder.
  const Qorvik::Shape* engine() const { return qor::ToShape(shape); }
};

// NaN prints as "nan" or "-nan": the sign bit is no part of the text.
std::string WithoutNaNSign(std::string text) {
  // Only the minus goes, so "Radius -nan <= 0" becomes "Radius nan <= 0". The erased spot no
  // longer matches, which is what ends the loop.
  for (size_t at; (at = text.find("-nan")) != std::string::npos;) text.erase(at, 1);
  return text;
}

TEST(QorShape, CreatorsRefuseBadInputWithTheirTexts) {
  Reports reports;
  Held sphere(qor_shape_sphere(1.0f));
  // Three points do double duty: one too few for a hull, and just enough vertices for a mesh.
  const float triangle[] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Index 3 is one past the last of three vertices (0 to 2), the smallest index that must be
  // refused.
  const uint32_t badIndex[] = {0, 1, 3};
  const float grid[] = {0};
  // The good child stands first, so the refusal comes at child 1, when child 0 has already been
  // taken.
  const qor_compound_child children[] = {{sphere.shape, {0, 0, 0}, {0, 0, 0, 1}, {}},
                                         {nullptr, {1, 0, 0}, {0, 0, 0, 1}, {}}};
  struct Case {
    const char* what;
    // The creator is wrapped rather than called in the table, so that it runs after the reports
    // are cleared and its message can be matched to its own case.
    std::function<qor_shape*()> create;
    const char* text;
  };
  // Texts are compared whole, so rewording a message in the interface means changing it here. Two
  // mesh cases also fix the order of the checks: with no triangles or only two vertices the answer
  // is "leere Eingabe", although badIndex holds an index that is out of range as well.
  const Case cases[] = {
      {"sphere -1", [] { return qor_shape_sphere(-1.0f); }, "qor_shape_sphere: Radius -1 <= 0"},
      {"sphere 0", [] { return qor_shape_sphere(0.0f); }, "qor_shape_sphere: Radius 0 <= 0"},
      {"sphere NaN", [] { return qor_shape_sphere(kNaN); }, "qor_shape_sphere: Radius nan <= 0"},
      {"sphere inf", [] { return qor_shape_sphere(kInf); }, "qor_shape_sphere: Radius inf <= 0"},
      {"box (1,0,1)", [] { return qor_shape_box(V(1, 0, 1), 0.05f); }, "qor_shape_box: Halbmasse <= 0"},
      {"box NaN", [] { return qor_shape_box(V(1, 1, kNaN), 0.05f); }, "qor_shape_box: Halbmasse <= 0"},
      {"capsule (-0.1,0.5)", [] { return qor_shape_capsule(-0.1f, 0.5f); }, "qor_shape_capsule: ungueltige Masse"},
      {"capsule (1,0)", [] { return qor_shape_capsule(1.0f, 0.0f); }, "qor_shape_capsule: ungueltige Masse"},
      {"capsule NaN", [] { return qor_shape_capsule(kNaN, 0.5f); }, "qor_shape_capsule: ungueltige Masse"},
      {"capsule inf", [] { return qor_shape_capsule(kInf, 0.5f); }, "qor_shape_capsule: ungueltige Masse"},
      {"cylinder (0,1)", [] { return qor_shape_cylinder(0.0f, 1.0f, 0.05f); }, "qor_shape_cylinder: ungueltige Masse"},
      {"cylinder NaN", [] { return qor_shape_cylinder(1.0f, kNaN, 0.05f); }, "qor_shape_cylinder: ungueltige Masse"},
      {"plane zero", [] { return qor_shape_plane(V(0, 0, 0), 1.0f); }, "qor_shape_plane: Normale ist null"},
      {"plane NaN", [] { return qor_shape_plane(V(kNaN, 1, 0), 1.0f); }, "qor_shape_plane: Normale ist null"},
      {"scaled null", [] { return qor_shape_scaled(nullptr, V(1, 1, 1)); }, "qor_shape_scaled: NULL"},
      {"rotated null", [] { return qor_shape_rotated_translated(nullptr, V(0, 0, 0), qor_quat{0, 0, 0, 1}); },
       "qor_shape_rotated_translated: NULL"},
      {"offset null", [] { return qor_shape_offset_center_of_mass(nullptr, V(0, 0, 0)); },
       "qor_shape_offset_center_of_mass: NULL"},
      {"hull 3", [&] { return qor_shape_convex_hull(triangle, 3, 0.0f); },
       "qor_shape_convex_hull: mindestens 4 Punkte noetig"},
      {"hull null", [] { return qor_shape_convex_hull(nullptr, 8, 0.0f); },
       "qor_shape_convex_hull: mindestens 4 Punkte noetig"},
      {"mesh none", [&] { return qor_shape_mesh(triangle, 3, badIndex, 0); }, "qor_shape_mesh: leere Eingabe"},
      {"mesh 2 vertices", [&] { return qor_shape_mesh(triangle, 2, badIndex, 1); }, "qor_shape_mesh: leere Eingabe"},
      {"mesh index", [&] { return qor_shape_mesh(triangle, 3, badIndex, 1); }, "qor_shape_mesh: Index 3 >= 3"},
      {"heightfield 1", [&] { return qor_shape_heightfield(grid, 1, V(0, 0, 0), V(1, 1, 1)); },
       "qor_shape_heightfield: zu wenige Samples"},
      {"heightfield null", [] { return qor_shape_heightfield(nullptr, 4, V(0, 0, 0), V(1, 1, 1)); },
       "qor_shape_heightfield: zu wenige Samples"},
      {"compound none", [&] { return qor_shape_compound(children, 0); }, "qor_shape_compound: keine Kinder"},
      {"compound child", [&] { return qor_shape_compound(children, 2); }, "qor_shape_compound: Kind 1 ist NULL"},
  };
  // Taken before the table runs, so that the compound's refusal can be checked against it at the
  // end.
  const uint32_t sphereRefs = sphere.engine()->GetRefCount();
  for (const Case& c : cases) {
    reports.clear();
    EXPECT_EQ(c.create(), nullptr) << c.what;
    // Exactly one report per refusal: a second message from a deeper layer would fail here too.
    ASSERT_EQ(reports.size(), 1u) << c.what;
    EXPECT_EQ(WithoutNaNSign(reports.last()), c.text) << c.what;
  }
  // The refused compound gave back the reference it took on child 0.
  EXPECT_EQ(sphere.engine()->GetRefCount(), sphereRefs);
}

TEST(QorShape, ClampsAndNormalisationReachTheEngine) {
  Reports reports;
  // Limited to half the smallest half extent (0.5) here, then by the box.
  Held box(qor_shape_box(V(1, 2, 3), 0.9f));
  ASSERT_NE(box.shape, nullptr);
  // The asked 0.9 is cut to 0.5 by the interface, and the engine's box lowers that further to 0.2.
  // The cast is unchecked and relies on the creator handing back a plain box, not a wrapper around
  // one.
  EXPECT_FLOAT_EQ(static_cast<const Qorvik::BoxShape*>(box.engine())->GetConvexRadius(), 0.2f);
  // A negative radius is no error. It becomes 0, a box with sharp edges.
  Held negative(qor_shape_box(V(1, 1, 1), -1.0f));
  EXPECT_EQ(static_cast<const Qorvik::BoxShape*>(negative.engine())->GetConvexRadius(), 0.0f);

  // Zero is allowed for the first measure, while the table above has -0.1 refused there and 0
  // refused for the second.
  Held capsule(qor_shape_capsule(0.0f, 0.5f));
  EXPECT_NE(capsule.shape, nullptr);

  // The normal is brought from length 2 to length 1, but the constant is kept as given: it stays 3
  // and is not divided to 1.5.
  Held plane(qor_shape_plane(V(0, 2, 0), 3.0f));
  const auto* p = static_cast<const Qorvik::PlaneShape*>(plane.engine());
  EXPECT_EQ(p->GetNormal().x, 0.0f);
  EXPECT_EQ(p->GetNormal().y, 1.0f);
  EXPECT_EQ(p->GetNormal().z, 0.0f);
  EXPECT_EQ(p->GetConstant(), 3.0f);
  EXPECT_EQ(reports.size(), 0u) << reports.last();
}

TEST(QorShape, AScaleTheInnerShapeCannotTakeIsCorrectedAndReported) {
  Reports reports;
  Held sphere(qor_shape_sphere(1.0f));
  // A sphere can only be scaled alike on all axes. The call still succeeds, so a caller learns of
  // the change from the report and not from a null result.
  Held scaled(qor_shape_scaled(sphere.shape, V(1, 2, 1)));
  ASSERT_NE(scaled.shape, nullptr);
  EXPECT_EQ(reports.last(),
            "qor_shape_scaled: Skalierung (1,2,1) ist fuer diese Form unzulaessig, verwende (2,2,2)");
  // Read back from the engine's shape, to show that the corrected scale is the one in use and not
  // just the one named in the message.
  const Qorvik::Vec3 s = static_cast<const Qorvik::ScaledShape*>(scaled.engine())->GetScale();
  EXPECT_EQ(s.x, 2.0f);
  EXPECT_EQ(s.y, 2.0f);
  EXPECT_EQ(s.z, 2.0f);
  // Clears the correction's report, so that the count below speaks for the uniform scale alone.
  reports.clear();
  Held uniform(qor_shape_scaled(sphere.shape, V(3, 3, 3)));
  EXPECT_NE(uniform.shape, nullptr);
  EXPECT_EQ(reports.size(), 0u);
}

TEST(QorShape, MeasurementsOfASphere) {
  Held sphere(qor_shape_sphere(0.5f));
  // Four thirds of pi times 0.5 cubed, which is 0.5235988.
  EXPECT_NEAR(qor_shape_get_volume(sphere.shape), 0.5235988f, 1e-6f);
  // A density of zero or below falls back to 1000, so 0 and -5 both give 0.5235988 * 1000 =
  // 523.5988. A density of 500 is used as given and yields half of that.
  EXPECT_NEAR(qor_shape_get_mass(sphere.shape, 0.0f), 523.5988f, 1e-3f);
  EXPECT_NEAR(qor_shape_get_mass(sphere.shape, -5.0f), 523.5988f, 1e-3f);
  EXPECT_NEAR(qor_shape_get_mass(sphere.shape, 500.0f), 261.7994f, 1e-3f);
  const qor_aabox b = qor_shape_get_local_bounds(sphere.shape);
  EXPECT_EQ(b.min.x, -0.5f);
  EXPECT_EQ(b.max.z, 0.5f);
  EXPECT_EQ(qor_shape_get_content_hash(sphere.shape), sphere.engine()->GetContentHash());
  Held other(qor_shape_sphere(0.25f));
  EXPECT_NE(qor_shape_get_content_hash(sphere.shape), qor_shape_get_content_hash(other.shape));

  // Unlike the creators, the measurements and the reference calls take null without a report and
  // answer zero.
  Reports reports;
  EXPECT_EQ(qor_shape_get_volume(nullptr), 0.0f);
  EXPECT_EQ(qor_shape_get_mass(nullptr, 1.0f), 0.0f);
  EXPECT_EQ(qor_shape_get_center_of_mass(nullptr).x, 0.0f);
  EXPECT_EQ(qor_shape_get_local_bounds(nullptr).max.x, 0.0f);
  EXPECT_EQ(qor_shape_get_content_hash(nullptr), 0u);
  qor_shape_add_ref(nullptr);
  qor_shape_release(nullptr);
  EXPECT_EQ(reports.size(), 0u);
}

TEST(QorShape, WrappersAndCompoundsKeepTheirOwnReferences) {
  // A bare pointer and not a Held, because the test gives up its own reference halfway through.
  qor_shape* sphere = qor_shape_sphere(0.5f);
  EXPECT_EQ(qor::ToShape(sphere)->GetRefCount(), 1u);
  qor_shape_add_ref(sphere);
  EXPECT_EQ(qor::ToShape(sphere)->GetRefCount(), 2u);
  qor_shape_release(sphere);
  // Neither rotation has unit length: the first is all zeros, the second has a w of 2. The
  // compound must be built all the same.
  const qor_compound_child children[] = {{sphere, {0, 0, 0}, {0, 0, 0, 0}, {}},
                                         {sphere, {2, 0, 0}, {0, 0, 0, 2}, {}}};
  qor_shape* compound = qor_shape_compound(children, 2);
  qor_shape* moved = qor_shape_rotated_translated(sphere, V(0, 1, 0), qor_quat{0, 0, 0, 0});
  qor_shape* offset = qor_shape_offset_center_of_mass(sphere, V(0, 0, 1));
  ASSERT_NE(compound, nullptr);
  ASSERT_NE(moved, nullptr);
  ASSERT_NE(offset, nullptr);
  qor_shape_release(sphere);  // the caller's reference; the others keep it alive
  const qor_vec3 com = qor_shape_get_center_of_mass(compound);
  // Two equal spheres at x = 0 and x = 2 balance at x = 1.
  EXPECT_FLOAT_EQ(com.x, 1.0f);
  EXPECT_FLOAT_EQ(com.y, 0.0f);
  EXPECT_FLOAT_EQ(qor_shape_get_volume(compound), 2.0f * 0.5235988f);
  // A zero rotation is the identity.
  const auto* rt = static_cast<const Qorvik::RotatedTranslatedShape*>(qor::ToShape(moved));
  EXPECT_EQ(rt->GetRotation().w, 1.0f);
  // The sphere's own centre of mass is at its origin, so the offset alone is what shows here.
  EXPECT_FLOAT_EQ(qor_shape_get_center_of_mass(offset).z, 1.0f);
  qor_shape_release(compound);
  qor_shape_release(moved);
  qor_shape_release(offset);
}

TEST(QorShape, HullMeshAndHeightFieldBuildAndPassTheFactoriesMessages) {
  Reports reports;
  // The eight corners of a cube with sides of 2, hence the volume of 8 below.
  const float cube[] = {-1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1};
  // A negative radius does not get the hull refused.
  Held hull(qor_shape_convex_hull(cube, 8, -1.0f));
  ASSERT_NE(hull.shape, nullptr);
  EXPECT_NEAR(qor_shape_get_volume(hull.shape), 8.0f, 1e-3f);

  // Four copies of one point pass the interface's count check, so this failure comes from the
  // engine's hull builder. Its wording is left open: rfind at position 0 tests the prefix, and the
  // size check shows that some text follows it.
  const float same[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_EQ(qor_shape_convex_hull(same, 4, 0.0f), nullptr);
  EXPECT_EQ(reports.last().rfind("qor_shape_convex_hull: ", 0), 0u) << reports.last();
  EXPECT_GT(reports.last().size(), std::string("qor_shape_convex_hull: ").size());

  const float quad[] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
  // Two triangles sharing the edge from vertex 1 to vertex 2, both wound so that their normals
  // point to +y.
  const uint32_t tris[] = {0, 2, 1, 1, 2, 3};
  Held mesh(qor_shape_mesh(quad, 4, tris, 2));
  ASSERT_NE(mesh.shape, nullptr);
  const qor_aabox mb = qor_shape_get_local_bounds(mesh.shape);
  EXPECT_EQ(mb.max.x, 1.0f);
  EXPECT_EQ(mb.max.z, 1.0f);

  const float heights[] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  Held field(qor_shape_heightfield(heights, 3, V(0, 0, 0), V(1, 1, 1)));
  ASSERT_NE(field.shape, nullptr);
  // The hull's refusal is still recorded, so it is cleared before the height field's own message
  // is looked at.
  reports.clear();
  // Three samples a side pass the interface's check. The zero in the y scale is what gets the
  // field refused.
  EXPECT_EQ(qor_shape_heightfield(heights, 3, V(0, 0, 0), V(1, 0, 1)), nullptr);
  EXPECT_EQ(reports.last().rfind("qor_shape_heightfield: ", 0), 0u) << reports.last();
  // A side far past the grid's limit is refused before any sample is read.
  reports.clear();
  // The square of this side is 2 to the 62nd, which wraps to 0 in 32 bits. A limit tested on a
  // 32-bit product would miss it, and heights holds only nine samples.
  EXPECT_EQ(qor_shape_heightfield(heights, 0x80000000u, V(0, 0, 0), V(1, 1, 1)), nullptr);
  EXPECT_EQ(reports.last().rfind("qor_shape_heightfield: ", 0), 0u) << reports.last();
}

}  // namespace
