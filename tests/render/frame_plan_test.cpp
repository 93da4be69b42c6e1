// The frame's CPU side: matrices, culling, sorting and batching, cascades,
// the shadow cache decision and the uniform block, all without a device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/mvl_hash.h"
#include "render/frame_internal.h"

namespace {

using mvl::Mat4;

// A homogeneous point as a matrix leaves it. Nothing here divides by w, so a test that uses a
// perspective matrix has to do that division itself.
struct V4 {
  float x, y, z, w;
};
// Multiplies column by column: element a[4 * column + row], with the translation in a[12] to
// a[14]. The default w of 1 makes the input a point, so the translation applies to it.
V4 apply(const Mat4& m, float x, float y, float z, float w = 1.0f) {
  const float* a = m.m;
  return {a[0] * x + a[4] * y + a[8] * z + a[12] * w, a[1] * x + a[5] * y + a[9] * z + a[13] * w,
          a[2] * x + a[6] * y + a[10] * z + a[14] * w, a[3] * x + a[7] * y + a[11] * z + a[15] * w};
}

// In a 4 x 4 array the diagonal sits at 0, 5, 10 and 15, the multiples of 5, whichever way the
// matrix is stored. A tolerance of 0 demands the exact identity.
void expect_near_identity(const Mat4& m, float tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f, tol) << "element " << i;
}

// The renderer's default camera on its default 1280 x 720 target.
struct DefaultCamera {
  // Members are initialised in declaration order: view reads eye, target and up, and vp reads
  // aspect and view. Moving vp or view above what it reads would use values not yet set.
  mvl_vec3 eye{8.0f, 6.0f, 12.0f};
  mvl_vec3 target{0.0f, 1.0f, 0.0f};
  mvl_vec3 up{0.0f, 1.0f, 0.0f};
  float aspect = 1280.0f / 720.0f;
  Mat4 view = mvl::mat_look_at(eye, target, up);
  Mat4 vp = mvl::mat_mul(mvl::mat_perspective(55.0f, aspect, 0.1f, 500.0f), view);
};

// The defaults are filled in first because that call takes the whole record; setting the position
// before it would risk losing it. Tests then change just the fields they are about.
mvl_render_instance instance_at(float x, float y, float z) {
  mvl_render_instance r;
  mvl_render_instance_default(&r);
  r.position = {x, y, z};
  return r;
}

TEST(FrameMatrices, LookAtPutsTheEyeAtTheOriginLookingDownMinusZ) {
  const DefaultCamera cam;
  const V4 e = apply(cam.view, cam.eye.x, cam.eye.y, cam.eye.z);
  EXPECT_NEAR(e.x, 0.0f, 1e-5f);
  EXPECT_NEAR(e.y, 0.0f, 1e-5f);
  EXPECT_NEAR(e.z, 0.0f, 1e-5f);
  const V4 t = apply(cam.view, cam.target.x, cam.target.y, cam.target.z);
  // Eye minus target is (8, 5, 12), so the distance is sqrt(233), about 15.26. The view looks down
  // -Z, which puts the target at z = -15.26.
  const float dist = std::sqrt(64.0f + 25.0f + 144.0f);
  EXPECT_NEAR(t.x, 0.0f, 1e-5f);
  EXPECT_NEAR(t.y, 0.0f, 1e-5f);
  EXPECT_NEAR(t.z, -dist, 1e-4f);
  // A point above the target stays above in view space.
  EXPECT_GT(apply(cam.view, 0.0f, 5.0f, 0.0f).y, 0.0f);

  // Axis-aligned case, element by element.
  const Mat4 v = mvl::mat_look_at({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
  // Stored by columns, so the -5 at index 14 is the z translation: it carries the eye at z = 5 to
  // 0 and the target at the origin to z = -5.
  const float want[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(v.m[i], want[i]) << i;
}

TEST(FrameMatrices, PerspectiveMapsNearToZeroFarToOneAndFlipsY) {
  // With a 90-degree vertical view the focal factor 1 / tan(45) is 1, so m[0] is 1 / aspect = 0.5
  // and m[5] is -1, its sign being the Y flip. m[11] = -1 with m[15] = 0 makes w equal to -z.
  const Mat4 p = mvl::mat_perspective(90.0f, 2.0f, 1.0f, 10.0f);
  EXPECT_NEAR(p.m[0], 0.5f, 1e-6f);
  EXPECT_NEAR(p.m[5], -1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(p.m[11], -1.0f);
  EXPECT_FLOAT_EQ(p.m[15], 0.0f);
  // Points in front of the camera have negative z, so the near and far distances 1 and 10 are
  // tried at z = -1 and z = -10, where w comes out as 1 and 10.
  const V4 n = apply(p, 0, 0, -1);
  const V4 f = apply(p, 0, 0, -10);
  EXPECT_NEAR(n.z / n.w, 0.0f, 1e-6f);
  EXPECT_NEAR(f.z / f.w, 1.0f, 1e-6f);
  const V4 top = apply(p, 0, 1, -1);  // top edge of a 90-degree view at the near plane
  EXPECT_NEAR(top.y / top.w, -1.0f, 1e-6f);
}

TEST(FrameMatrices, OrthoMapsTheBoxOntoDeviceSpace) {
  // The box is 6 wide, 4 high and 10 deep, centred on (1, 1, -5.5). Near and far are distances
  // down -Z, so z = -0.5 maps to depth 0 and z = -10.5 to depth 1.
  const Mat4 o = mvl::mat_ortho(-2.0f, 4.0f, -1.0f, 3.0f, 0.5f, 10.5f);
  struct Case {
    float x, y, z, nx, ny, nz;
  } cases[] = {
      {-2, -1, -0.5f, -1, 1, 0},  // left, bottom, near: Y points down on the device
      {4, 3, -10.5f, 1, -1, 1},
      {1, 1, -5.5f, 0, 0, 0.5f},
  };
  for (const Case& c : cases) {
    const V4 r = apply(o, c.x, c.y, c.z);
    EXPECT_NEAR(r.x, c.nx, 1e-6f);
    EXPECT_NEAR(r.y, c.ny, 1e-6f);
    EXPECT_NEAR(r.z, c.nz, 1e-6f);
    EXPECT_FLOAT_EQ(r.w, 1.0f);
  }
}

TEST(FrameMatrices, MultiplyAppliesTheRightFactorFirst) {
  // A scale and a translation along the same axis do not commute, so the two products below give
  // different x values and a swapped multiplication order cannot pass.
  Mat4 scale = mvl::mat_identity();
  scale.m[0] = 2.0f;
  Mat4 move = mvl::mat_identity();
  move.m[12] = 3.0f;
  EXPECT_FLOAT_EQ(apply(mvl::mat_mul(scale, move), 1, 0, 0).x, 8.0f);  // (1 + 3) * 2
  EXPECT_FLOAT_EQ(apply(mvl::mat_mul(move, scale), 1, 0, 0).x, 5.0f);  // 1 * 2 + 3
}

TEST(FrameMatrices, InvertUndoesTheCameraAndRefusesSingularMatrices) {
  const DefaultCamera cam;
  Mat4 inv{};
  ASSERT_TRUE(mvl::mat_invert(cam.vp, &inv));
  expect_near_identity(mvl::mat_mul(cam.vp, inv), 1e-4f);
  expect_near_identity(mvl::mat_mul(inv, cam.vp), 1e-3f);

  Mat4 flat = mvl::mat_identity();
  flat.m[5] = 0.0f;  // squashes Y
  // Filled with a recognisable value to prove that a refused inversion leaves the caller's output
  // as it was.
  Mat4 untouched;
  for (float& f : untouched.m) f = 7.0f;
  EXPECT_FALSE(mvl::mat_invert(flat, &untouched));
  for (float f : untouched.m) EXPECT_EQ(f, 7.0f);

  // Not singular in exact arithmetic, but a determinant this small is refused as well, so callers
  // must handle failure for badly scaled matrices too.
  Mat4 tiny = mvl::mat_identity();
  for (int i : {0, 5, 10, 15}) tiny.m[i] = 1e-6f;  // determinant 1e-24
  EXPECT_FALSE(mvl::mat_invert(tiny, &untouched));
}

TEST(FrameCulling, DefaultCameraKeepsTheSceneAndDropsFarAwayInstances) {
  const DefaultCamera cam;
  mvl::Plane planes[6];
  mvl::frustum_planes(cam.vp, planes);
  // Unit normals make the plane equation give a true distance, which can be compared directly with
  // a bounding radius.
  for (const mvl::Plane& p : planes) EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1.0f, 1e-5f);

  // The first and last instances should go: one is 1000 units to the side, the other about 33
  // units behind the eye. The two survivors differ in y, which shows below that they keep their
  // input order.
  std::vector<mvl_render_instance> in = {instance_at(1000, 0, 0), instance_at(0, 0, 0), instance_at(0, 1, 0),
                                         instance_at(30, 6, 40) /* behind the camera */};
  mvl::FrameTables tables;
  tables.mesh_count = 6;
  tables.material_count = 1;
  // Sized for the whole input, since without culling every record is written out.
  std::vector<mvl_render_instance> out(in.size());
  mvl::FramePlan plan;
  mvl::plan_instances(in.data(), uint32_t(in.size()), planes, tables, out.data(), &plan);
  EXPECT_EQ(plan.culled, 2u);
  EXPECT_EQ(plan.visible, 2u);
  EXPECT_EQ(out[0].position.y, 0.0f);
  EXPECT_EQ(out[1].position.y, 1.0f);

  // Without planes (culling off) nothing is dropped.
  mvl::plan_instances(in.data(), uint32_t(in.size()), nullptr, tables, out.data(), &plan);
  // The same plan object is passed again, so a count of 0 after the earlier 2 also shows that each
  // call starts its counters afresh.
  EXPECT_EQ(plan.culled, 0u);
  EXPECT_EQ(plan.visible, 4u);
}

// A 90-degree square view down -Z from the origin: the side planes are
// x = +-z, so a point at (10 + d, 0, -10) lies d / sqrt(2) outside.
TEST(FrameCulling, RadiusCoversScaleStretchSkinningAndTheMeshsOwnSize) {
  const Mat4 vp = mvl::mat_mul(mvl::mat_perspective(90.0f, 1.0f, 0.1f, 100.0f),
                               mvl::mat_look_at({0, 0, 0}, {0, 0, -1}, {0, 1, 0}));
  mvl::Plane planes[6];
  mvl::frustum_planes(vp, planes);
  // Meshes 0 to 5 have the unit box's half extents and mesh 6 is replaced below, so the table has
  // one entry for each index under mesh_count = 7.
  std::vector<mvl::MeshBounds> bounds(7, mvl::MeshBounds{{1, 1, 1}});
  bounds[6] = {{40.0f, 2.0f, 40.0f}};  // an imported model much larger than the unit box

  struct Case {
    float outside;  // d
    float stretch;
    uint32_t joints;
    uint32_t mesh;
    float scale_y;
    bool culled;
  } cases[] = {
      {2.3f, 0, 0, 0, 1, false},   // 1.63 out, radius sqrt(3) = 1.73
      {2.6f, 0, 0, 0, 1, true},    // 1.84 out
      {2.6f, 1, 0, 0, 1, false},   // radius sqrt(1 + 4 + 1) = 2.45
      {2.6f, -1, 0, 0, -1, false}, // |stretch| and |scale y|
      {9.0f, 0, 2, 0, 1, false},   // skinned: 4 sqrt(3) = 6.93, 6.36 out
      {10.5f, 0, 2, 0, 1, true},   // 7.42 out
      {30.0f, 0, 0, 6, 1, false},  // the model's own radius, about 56.6
      {30.0f, 0, 0, 0, 1, true},
      {30.0f, 0, 0, 99, 1, true},  // unknown mesh: drawn as the box, bounded as the box
  };
  mvl::FrameTables tables;
  tables.mesh_count = 7;
  tables.mesh_bounds = bounds.data();
  tables.material_count = 1;
  for (const Case& c : cases) {
    // Only the distance past the right-hand plane varies. For d = 2.3 the centre is 2.3 / 1.414 =
    // 1.63 outside, less than the radius 1.73, so the instance stays; d = 2.6 gives 1.84 and it is
    // culled.
    mvl_render_instance inst = instance_at(10.0f + c.outside, 0, -10.0f);
    inst.stretch = c.stretch;
    inst.joint_count = c.joints;
    inst.mesh = c.mesh;
    inst.scale.y = c.scale_y;
    mvl_render_instance out;
    mvl::FramePlan plan;
    mvl::plan_instances(&inst, 1, planes, tables, &out, &plan);
    EXPECT_EQ(plan.culled, c.culled ? 1u : 0u) << "outside " << c.outside << " stretch " << c.stretch
                                                << " joints " << c.joints << " mesh " << c.mesh;
  }
}

TEST(FrameCulling, MeshBoundsNeverShrinkBelowTheUnitBox) {
  // Three vertices, x, y, z each. The largest finite magnitudes are 0.5, 3 and 7; x is raised to
  // 1, the unit box's half extent. The NaN must not spread into the result, and negative
  // coordinates count by magnitude.
  const float positions[] = {0.5f, -3.0f, 0.25f, -0.5f, 2.0f, 7.0f, NAN, 0.0f, 0.0f};
  const mvl::MeshBounds b = mvl::mesh_bounds_of(positions, 3, 3 * sizeof(float));
  EXPECT_EQ(b.half[0], 1.0f);
  EXPECT_EQ(b.half[1], 3.0f);
  EXPECT_EQ(b.half[2], 7.0f);
}

TEST(FrameSorting, CastersFirstThenMaterialThenMeshStableWithinEqualKeys) {
  // params[0] marks each record's array index.
  struct Spec {
    // Flag value 1 takes a record out of the shadow casters, and that outranks material and mesh
    // in the sort.
    uint32_t flags, material, mesh;
  } specs[] = {
      {1, 0, 0},  // 0: no shadow
      {0, 2, 1},  // 1
      {0, 0, 3},  // 2
      {0, 2, 1},  // 3: same key as 1
      {0, 0, 99}, // 4: unknown mesh sorts as 0
      {0, 7, 0},  // 5: material beyond the table sorts as 0
      {0, 1, 0},  // 6: destroyed material sorts as 0
      {1, 0, 0},  // 7: same key as 0
  };
  std::vector<mvl_render_instance> in;
  for (size_t i = 0; i < std::size(specs); ++i) {
    mvl_render_instance r = instance_at(0, 0, 0);
    r.flags = specs[i].flags;
    r.material = specs[i].material;
    r.mesh = specs[i].mesh;
    r.params[0] = float(i);
    in.push_back(r);
  }
  // Material 1 is within material_count but marked dead, while material 7 is beyond the table.
  // Both must fall back to material 0, by different checks.
  const uint8_t live[3] = {1, 0, 1};
  mvl::FrameTables tables;
  tables.mesh_count = 10;
  tables.material_count = 3;
  tables.material_live = live;
  std::vector<mvl_render_instance> out(in.size());
  mvl::FramePlan plan;
  mvl::plan_instances(in.data(), uint32_t(in.size()), nullptr, tables, out.data(), &plan);

  // By (non-caster, material, mesh), records 4, 5 and 6 share (0, 0, 0), then come 2 with (0, 0,
  // 3), 1 and 3 with (0, 2, 1), and 0 and 7 with (1, 0, 0). Ties keep their input order.
  const int want_order[] = {4, 5, 6, 2, 1, 3, 0, 7};
  for (size_t i = 0; i < std::size(want_order); ++i) EXPECT_EQ(out[i].params[0], float(want_order[i])) << i;
  // The fallback is written into the output record itself, not just used as a sort key, so whoever
  // reads the records sees valid indices.
  EXPECT_EQ(out[0].mesh, 0u);
  EXPECT_EQ(out[1].material, 0u);
  EXPECT_EQ(out[2].material, 0u);
  EXPECT_EQ(plan.casters, 6u);

  // Batches are runs of neighbours with equal mesh and material. The last has the same pair as the
  // first but starts at 6, because the caster split keeps the two groups apart.
  struct B {
    uint32_t mesh, material, first, count;
  } want_batches[] = {{0, 0, 0, 3}, {3, 0, 3, 1}, {1, 2, 4, 2}, {0, 0, 6, 2}};
  ASSERT_EQ(plan.batches.size(), std::size(want_batches));
  for (size_t i = 0; i < std::size(want_batches); ++i) {
    EXPECT_EQ(plan.batches[i].mesh, want_batches[i].mesh) << i;
    EXPECT_EQ(plan.batches[i].material, want_batches[i].material) << i;
    EXPECT_EQ(plan.batches[i].first, want_batches[i].first) << i;
    EXPECT_EQ(plan.batches[i].count, want_batches[i].count) << i;
  }
}

TEST(FrameSorting, RecordsAreCopiedWholeWithRoughnessMended) {
  // Zero, negative and NaN roughness all become 1; a positive value such as 0.25 passes through.
  const float rough[] = {-1.0f, 0.0f, 0.25f, NAN};
  const float want[] = {1.0f, 1.0f, 0.25f, 1.0f};
  std::vector<mvl_render_instance> in;
  for (float r : rough) {
    mvl_render_instance inst = instance_at(1, 2, 3);
    inst.roughness = r;
    inst.emissive = 0.3f;
    inst.joint_base = 5;
    inst.params[3] = 9.0f;
    in.push_back(inst);
  }
  mvl::FrameTables tables;
  tables.mesh_count = 6;
  tables.material_count = 1;
  std::vector<mvl_render_instance> out(in.size());
  mvl::FramePlan plan;
  mvl::plan_instances(in.data(), uint32_t(in.size()), nullptr, tables, out.data(), &plan);
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(out[i].roughness, want[i]);
    // Starting from the input and patching one field lets memcmp catch a change to any other byte,
    // including fields this test never names.
    mvl_render_instance expected = in[i];
    expected.roughness = want[i];
    EXPECT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0) << i;
  }
  // Roughness is not part of the batch key, so records that differ only in it are still drawn
  // together.
  ASSERT_EQ(plan.batches.size(), 1u);
  EXPECT_EQ(plan.batches[0].count, 4u);
}

TEST(FrameSorting, ANonCasterTrailsTheCastersOfItsBatch) {
  std::vector<mvl_render_instance> in(3, instance_at(0, 0, 0));
  // The non-caster sorts last but shares mesh and material with the others, so one batch of 3
  // spans both kinds. A pass that draws only casters must therefore stop at plan.casters, here 2,
  // and not at the batch's end.
  in[2].flags = 1;
  mvl::FrameTables tables;
  tables.mesh_count = 6;
  tables.material_count = 1;
  std::vector<mvl_render_instance> out(3);
  mvl::FramePlan plan;
  mvl::plan_instances(in.data(), 3, nullptr, tables, out.data(), &plan);
  EXPECT_EQ(plan.casters, 2u);
  ASSERT_EQ(plan.batches.size(), 1u);
  EXPECT_EQ(plan.batches[0].count, 3u);

  for (auto& r : in) r.flags = 1;
  mvl::plan_instances(in.data(), 3, nullptr, tables, out.data(), &plan);
  EXPECT_EQ(plan.casters, 0u);
  // An empty input must also clear the batches left in the plan by the call before.
  mvl::plan_instances(in.data(), 0, nullptr, tables, out.data(), &plan);
  EXPECT_EQ(plan.casters, 0u);
  EXPECT_TRUE(plan.batches.empty());
}

// Uses the same eye, target, field of view and aspect as DefaultCamera. The sun vector is
// deliberately usable as given although its length is about 0.98, not 1.
mvl::CascadeInputs cascade_inputs(float far_dist) {
  mvl::CascadeInputs in{};
  in.eye = {8, 6, 12};
  in.target = {0, 1, 0};
  in.fov = 55.0f;
  in.aspect = 1280.0f / 720.0f;
  in.far_dist = far_dist;
  in.shadow_extent = 30.0f;
  in.sun = {0.35f, 0.8f, 0.45f};
  in.shadow_size = 2048;
  in.count = 3;
  return in;
}

TEST(FrameCascades, SplitsFollowTheBlendOfLogAndLinear) {
  // The range is the distance the shadows cover, not the far plane: it is half of 500, but 60 for
  // a far distance of 100 and 400 for one of 2000.
  struct Case {
    float far_dist;
    double range;
  } cases[] = {{100, 60}, {500, 250}, {2000, 400}};
  for (const Case& c : cases) {
    mvl::Cascades out{};
    mvl::fit_cascades(cascade_inputs(c.far_dist), &out);
    EXPECT_EQ(out.count, 3u);
    EXPECT_EQ(out.splits[0], 0.5f);
    for (int k = 1; k <= 3; ++k) {
      const double f = k / 3.0;
      // For a range of 250 and k = 1, the logarithmic part is 0.5 * 500^(1/3) = 3.97 and the
      // linear part 83.67, so the split is 0.72 * 3.97 + 0.28 * 83.67 = 26.28. At k = 3 both parts
      // equal the range.
      const double want = 0.72 * 0.5 * std::pow(2.0 * c.range, f) + 0.28 * (0.5 + f * (c.range - 0.5));
      EXPECT_NEAR(out.splits[k], want, want * 1e-6) << "far " << c.far_dist << " split " << k;
    }
    EXPECT_NEAR(out.splits[3], c.range, c.range * 1e-6);
  }
}

TEST(FrameCascades, CascadesHoldTheirSliceAndSnapToWholeTexels) {
  const mvl::CascadeInputs in = cascade_inputs(500);
  mvl::Cascades out{};
  mvl::fit_cascades(in, &out);
  const float dist = std::sqrt(64.0f + 25.0f + 144.0f);
  // The unit view direction, target minus eye over their distance, so stepping mid along it
  // reaches the view depth that the splits measure.
  const mvl_vec3 f = {-8 / dist, -5 / dist, -12 / dist};
  for (uint32_t k = 0; k < 3; ++k) {
    const Mat4& m = out.matrices[k];
    // A point on the view axis in the middle of the slice lands inside the
    // map, in front of the light's near plane.
    const float mid = (out.splits[k] + out.splits[k + 1]) / 2;
    const V4 p = apply(m, in.eye.x + f.x * mid, in.eye.y + f.y * mid, in.eye.z + f.z * mid);
    EXPECT_LT(std::fabs(p.x), 1.0f) << k;
    EXPECT_LT(std::fabs(p.y), 1.0f) << k;
    EXPECT_GT(p.z, 0.0f) << k;
    EXPECT_LT(p.z, 1.0f) << k;
    EXPECT_FLOAT_EQ(p.w, 1.0f);
    // Light-space x and y translations are whole texels: m[12] = V[12] / r,
    // and V[12] * size / (2r) is an integer.
    for (int i : {12, 13}) {
      // Whole-texel steps keep shadow edges from crawling as the camera moves. Since the map spans
      // 2 units of device space, size / 2 turns the translation into texels.
      const double texels = double(m.m[i]) * in.shadow_size / 2.0;
      EXPECT_NEAR(texels, std::round(texels), 2e-3) << "cascade " << k << " element " << i;
    }
  }
  // Nearer cascades cover less ground: the ortho scale grows with distance.
  EXPECT_GT(std::fabs(out.matrices[0].m[0]) + std::fabs(out.matrices[0].m[4]),
            std::fabs(out.matrices[2].m[0]) + std::fabs(out.matrices[2].m[4]));
}

TEST(FrameCascades, OneCascadeRepeatsAndAnOverheadSunStaysFinite) {
  mvl::CascadeInputs in = cascade_inputs(100);
  in.count = 1;
  // A sun straight overhead is parallel to a Y up vector. Their cross product is zero, and
  // normalising it would fill the matrix with NaN, so this direction needs another up vector.
  in.sun = {0.0f, 1.0f, 0.0f};
  mvl::Cascades out{};
  mvl::fit_cascades(in, &out);
  EXPECT_EQ(out.count, 1u);
  EXPECT_NEAR(out.splits[1], 60.0f, 1e-4f);
  // The unused slots hold copies of the first matrix, so reading any of the three gives usable
  // data even with one cascade.
  for (int k = 1; k < 3; ++k) EXPECT_EQ(std::memcmp(&out.matrices[k], &out.matrices[0], sizeof(Mat4)), 0);
  for (float v : out.matrices[0].m) EXPECT_TRUE(std::isfinite(v));
}

TEST(FrameShadowCache, RedrawsOnlyWhatChanged) {
  mvl::Cascades c{};
  mvl::fit_cascades(cascade_inputs(500), &c);
  mvl::ShadowCache cache;
  EXPECT_EQ(mvl::shadow_cache_update(&cache, c, 4, 11), 0b111u);  // invalid cache
  // Set by hand here, as the caller's part. The 0 returned next shows that the first call had
  // already stored its matrices, caster count and hash, although the cache was still invalid.
  cache.valid = 1;
  EXPECT_EQ(mvl::shadow_cache_update(&cache, c, 4, 11), 0u);
  // Bit k of the result asks for cascade k to be redrawn. A new hash or caster count affects all
  // the cascades, hence all three bits.
  EXPECT_EQ(mvl::shadow_cache_update(&cache, c, 4, 12), 0b111u);  // casters moved
  EXPECT_EQ(mvl::shadow_cache_update(&cache, c, 5, 12), 0b111u);  // one more caster
  EXPECT_EQ(cache.casters, 5u);
  EXPECT_EQ(cache.hash, 12u);

  // Matrices within 1e-6 per element count as the same, and the cache still
  // takes the new values, so slow drift is caught once it adds up.
  mvl::Cascades nudged = c;
  nudged.matrices[1].m[14] += 6e-7f;
  EXPECT_EQ(mvl::shadow_cache_update(&cache, nudged, 5, 12), 0u);
  EXPECT_EQ(cache.matrices[1][14], nudged.matrices[1].m[14]);
  // Now about 1.2e-6 from the starting value but only 6e-7 from what the previous call stored. The
  // comparison is with the stored values, so the answer is still 0.
  nudged.matrices[1].m[14] += 6e-7f;
  EXPECT_EQ(mvl::shadow_cache_update(&cache, nudged, 5, 12), 0u);
  // A change of 3e-6 is over the tolerance, and only cascade 2 has it, so only bit 2 is set.
  nudged.matrices[2].m[0] += 3e-6f;
  EXPECT_EQ(mvl::shadow_cache_update(&cache, nudged, 5, 12), 0b100u);

  // With one cascade only the first is looked at.
  mvl::Cascades one = nudged;
  one.count = 1;
  cache.valid = 0;
  EXPECT_EQ(mvl::shadow_cache_update(&cache, one, 5, 12), 0b1u);
}

TEST(FrameShadowCache, KeyHashesCasterBytesAndTheRevisionsTheyDependOn) {
  // With no casters the key is the bare starting basis, whatever the revisions 3 and 4 say, so
  // uploads cannot force a redraw of an empty shadow map.
  EXPECT_EQ(mvl::shadow_key(nullptr, 0, 3, 4), mvl::kFnvProgramBasis);
  std::vector<mvl_render_instance> casters(2, instance_at(1, 2, 3));
  const uint64_t base = mvl::shadow_key(casters.data(), 2, 0, 0);
  EXPECT_NE(base, mvl::kFnvProgramBasis);
  EXPECT_EQ(mvl::shadow_key(casters.data(), 2, 0, 0), base);
  EXPECT_NE(mvl::shadow_key(casters.data(), 1, 0, 0), base);
  EXPECT_NE(mvl::shadow_key(casters.data(), 2, 0, 1), base);  // a mesh was re-uploaded
  EXPECT_EQ(mvl::shadow_key(casters.data(), 2, 9, 0), base);  // joints move nothing unskinned
  // One skinned caster is enough to bring the joint revision into the key, so the same revision
  // change that was ignored above now matters.
  casters[1].joint_count = 2;
  const uint64_t skinned = mvl::shadow_key(casters.data(), 2, 0, 0);
  EXPECT_NE(mvl::shadow_key(casters.data(), 2, 1, 0), skinned);
  casters[0].position.x += 1e-3f;
  EXPECT_NE(mvl::shadow_key(casters.data(), 2, 0, 0), skinned);
}

TEST(FrameUniform, BlockIsLaidOutByteForByte) {
  const DefaultCamera cam;
  mvl::Cascades c{};
  mvl::CascadeInputs ci = cascade_inputs(100);
  ci.count = 1;
  mvl::fit_cascades(ci, &c);
  mvl::UniformInputs in{};
  in.view = cam.view;
  in.view_proj = cam.vp;
  in.cascades = &c;
  in.light_count = 3;
  in.sun_dir = {0.35f, 0.8f, 0.45f};
  in.sun_intensity = 1.3f;
  in.sun_color = {1, 0.96f, 0.9f};
  in.shadow_size = 2048;
  in.ambient_sky = {0.2f, 0.36f, 0.72f};
  in.ambient_intensity = 0.3f;
  in.ambient_ground = {0.28f, 0.26f, 0.24f};
  in.fog_density = 0.0022f;
  in.fog_color = {0.55f, 0.63f, 0.74f};
  in.exposure = 0.55f;
  in.eye = cam.eye;
  in.shadow_mode = 2;
  uint8_t block[mvl::kUniformBytes];
  // A non-zero fill exposes fields that are never written, including the fourth slots at bytes 444
  // and 460, which must be 0.
  std::memset(block, 0xAB, sizeof block);
  mvl::fill_uniform(in, block);
  // 116 floats are 464 bytes: 320 for five matrices, then nine rows of four floats, which the
  // table below covers to the end.
  float f[116];
  std::memcpy(f, block, sizeof f);

  EXPECT_EQ(std::memcmp(block, cam.vp.m, 64), 0);
  Mat4 inv;
  std::memcpy(inv.m, block + 64, 64);
  expect_near_identity(mvl::mat_mul(cam.vp, inv), 1e-4f);
  // The three cascade matrices start at bytes 128, 192 and 256. With one cascade each must equal
  // the first.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(std::memcmp(block + 128 + 64 * k, c.matrices[0].m, 64), 0) << k;
  const float want[] = {
      c.splits[1], c.splits[1], c.splits[1], 3.0f,    // 320: one cascade repeats its split; light count
      0.35f, 0.8f, 0.45f, 1.3f,                       // 336
      1.0f, 0.96f, 0.9f, 1.0f / 2048.0f,              // 352
      0.2f, 0.36f, 0.72f, 0.3f,                       // 368
      0.28f, 0.26f, 0.24f, 0.0022f,                   // 384
      0.55f, 0.63f, 0.74f, 0.55f,                     // 400
      8.0f, 6.0f, 12.0f, 2.0f,                        // 416
      cam.view.m[0], cam.view.m[4], cam.view.m[8], 0, // 432: first row of the view
      cam.view.m[1], cam.view.m[5], cam.view.m[9], 0, // 448: second row
  };
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(f[80 + i], want[i]) << "byte " << 320 + 4 * i;

  // A view-projection that cannot be inverted hands the shaders the identity.
  in.view_proj = Mat4{};
  mvl::fill_uniform(in, block);
  std::memcpy(inv.m, block + 64, 64);
  expect_near_identity(inv, 0.0f);
}

}  // namespace
