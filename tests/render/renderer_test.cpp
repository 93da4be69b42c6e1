// The renderer on the software driver, one renderer shared by the whole suite:
// defaults, scene settings, lights and joints, particles, the geometry pool,
// textures, materials and resizing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/mvl_image.h"
#include "render/mvl_meshgen.h"
#include "render/mvl_render.h"
#include "platform/mvl_native_window.h"
#include "render/rhi_vulkan_internal.h"
#include "tests/support/test_support.h"

namespace {

// The suite shares one renderer, because creating it builds every pipeline. State therefore
// carries over from test to test: whoever changes the clip, the joints or the target size puts it
// back, and meshes, textures and materials are destroyed by the test that made them.
class Renderer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char err[256] = "";
    r_ = mvl_render_create(nullptr, err, sizeof err);
    ASSERT_NE(r_, nullptr) << err;
  }
  static void TearDownTestSuite() {
    mvl_render_destroy(r_);
    r_ = nullptr;
  }
  // A fatal failure here keeps the test body from running, so no body dereferences a renderer that
  // could not be created.
  void SetUp() override { ASSERT_NE(r_, nullptr); }

  static mvl_renderer* r_;
};
mvl_renderer* Renderer::r_ = nullptr;

// The x position holds the vertex's own number, so a copy in the pool can be recognised; all other
// fields are zero.
std::vector<mvl_vertex> vertices(uint32_t n) {
  std::vector<mvl_vertex> v(n);
  for (uint32_t i = 0; i < n; ++i) {
    v[i] = mvl_vertex{};
    v[i].position[0] = float(i);
  }
  return v;
}

// The remainder keeps each index inside the mesh, as creation demands: for 3 vertices the sequence
// is 0, 1, 2, 0 and so on. vertex_count must not be zero.
std::vector<uint32_t> indices(uint32_t n, uint32_t vertex_count) {
  std::vector<uint32_t> idx(n);
  for (uint32_t i = 0; i < n; ++i) idx[i] = (i * 7) % vertex_count;
  return idx;
}

// Passes on the id from the renderer, where 0 means refused; callers check for it before they use
// the id.
uint32_t make_mesh(mvl_renderer* r, uint32_t vertex_count, uint32_t index_count) {
  std::vector<mvl_vertex> v = vertices(vertex_count);
  std::vector<uint32_t> idx = indices(index_count, vertex_count);
  return mvl_render_mesh_create(r, v.data(), vertex_count, idx.data(), index_count);
}

// Four bytes per pixel. The width is widened before the multiplication so that the product is
// formed in size_t.
std::vector<uint8_t> pixels(uint32_t w, uint32_t h, uint8_t value) {
  return std::vector<uint8_t>(size_t(w) * h * 4, value);
}

uint32_t make_texture(mvl_renderer* r, uint32_t w = 4, uint32_t h = 4, int srgb = 1) {
  std::vector<uint8_t> px = pixels(w, h, 200);
  return mvl_render_texture_create(r, px.data(), w, h, srgb);
}

// Reads values that later tests change, such as the counts and the joint matrices, and so depends
// on being the first test of its suite to run.
TEST_F(Renderer, DefaultCreationHasBuiltInsAndDefaults) {
  EXPECT_EQ(mvl_render_width(r_), 1280u);
  EXPECT_EQ(mvl_render_height(r_), 720u);
  EXPECT_EQ(r_->samples, 4);  // lavapipe offers 1 and 4
  EXPECT_EQ(r_->shadow_size, 2048u);
  EXPECT_EQ(r_->cascades, 3u);
  EXPECT_EQ(r_->shadow_layer_views.size(), 3u);
  EXPECT_NE(r_->msaa_color.image, VK_NULL_HANDLE);
  EXPECT_EQ(mvl_render_mesh_count(r_), 6u);
  EXPECT_EQ(mvl_render_texture_count(r_), 2u);
  EXPECT_EQ(mvl_render_material_count(r_), 1u);
  EXPECT_STREQ(r_->materials[0].name, "default");
  EXPECT_STREQ(mvl_render_last_error(r_), "");
  // The driver's name is followed by the Vulkan version in brackets; just the 1.3 prefix is fixed,
  // since the patch number depends on the driver.
  EXPECT_NE(std::string(mvl_render_device_name(r_)).find(" (Vulkan 1.3."), std::string::npos)
      << mvl_render_device_name(r_);

  // The built-ins in their order, with the generators' triangle counts.
  const mvlmesh::Mesh shapes[6] = {mvlmesh::box(),        mvlmesh::sphere(32, 16), mvlmesh::capsule(24, 8),
                                   mvlmesh::cylinder(32), mvlmesh::cone(32),       mvlmesh::plane()};
  for (uint32_t id = 0; id < 6; ++id) {
    EXPECT_EQ(mvl_render_mesh_tris(r_, id), shapes[id].indices.size() / 3) << id;
  }

  // Default material block: base 1, roughness 1, normal scale 1, byte 44 one,
  // occlusion 1, everything else zero.
  const mvl::MaterialParams& p = r_->materials[0].params;
  EXPECT_EQ(p.base_color[0], 1.0f);
  EXPECT_EQ(p.roughness, 1.0f);
  EXPECT_EQ(p.normal_scale, 1.0f);
  EXPECT_EQ(p.reserved, 1.0f);
  EXPECT_EQ(p.occlusion, 1.0f);
  EXPECT_EQ(p.has_texture, 0.0f);
  // The built-in material keeps a zero scale, unlike materials made from a description, where a
  // zero scale is replaced by 1.
  EXPECT_EQ(p.uv_scale[0], 0.0f);
  EXPECT_EQ(r_->textures[1].width, 1u);

  // Joint matrices start as identity, lights as zero.
  const float* j = static_cast<const float*>(r_->joints.mapped);
  // Looks at the last of the 1024 matrices: element 15 lies on its diagonal and element 1 does
  // not, so the whole buffer must have been filled.
  EXPECT_EQ(j[1023 * 16 + 15], 1.0f);
  EXPECT_EQ(j[1023 * 16 + 1], 0.0f);
  EXPECT_EQ(mvl_render_max_lights(r_), 256u);
  EXPECT_EQ(mvl_render_max_joints(r_), 1024u);
}

// The window code reaches the device through this view, so its handles have to be the renderer's
// own and not copies made at some other time.
TEST_F(Renderer, WindowSeesDeviceObjectsAndSurfaceExtensions) {
  mvl::RenderDeviceView view{};
  ASSERT_TRUE(mvl::render_device_view(r_, &view));
  EXPECT_EQ(view.device, r_->device);
  EXPECT_EQ(view.color_image, r_->color.image);
  EXPECT_TRUE(view.targets_ok);
  EXPECT_FALSE(mvl::render_device_view(nullptr, &view));
  // The set holds exactly what the instance enabled: the base extension with
  // at least one platform extension, or nothing.
  // at least one platform extension, or nothing; the window's own is among
  // them, the other system's never.
  if (view.surface_extensions) {
    EXPECT_TRUE(mvl::render_surface_extension_enabled(r_, "VK_KHR_surface"));
    EXPECT_TRUE(mvl::render_surface_extension_enabled(r_, mvl::platform::kWindowSurfaceExtension));
  }
  EXPECT_FALSE(mvl::render_surface_extension_enabled(
      r_, mvl_test::on_windows() ? "VK_KHR_xlib_surface" : "VK_KHR_win32_surface"));
  EXPECT_FALSE(mvl::render_surface_extension_enabled(nullptr, "VK_KHR_surface"));
}

// A plain TEST, since it needs no device. Queries answer with zero or a fixed text, creation
// returns id 0, and updates report a bad argument.
TEST(RendererNull, EveryCallToleratesANullRenderer) {
  EXPECT_STREQ(mvl_render_device_name(nullptr), "none");
  EXPECT_STREQ(mvl_render_last_error(nullptr), "no renderer");
  EXPECT_EQ(mvl_render_width(nullptr), 0u);
  EXPECT_EQ(mvl_render_max_lights(nullptr), 0u);
  EXPECT_EQ(mvl_render_max_joints(nullptr), 0u);
  EXPECT_EQ(mvl_render_mesh_count(nullptr), 0u);
  EXPECT_EQ(mvl_render_mesh_tris(nullptr, 0), 0u);
  EXPECT_EQ(mvl_render_texture_count(nullptr), 0u);
  EXPECT_EQ(mvl_render_material_count(nullptr), 0u);
  EXPECT_EQ(mvl_render_resize(nullptr, 10, 10), MVL_ERR_ARGUMENT);
  mvl_material_desc d;
  mvl_material_desc_default(&d);
  EXPECT_EQ(mvl_render_material_update(nullptr, 0, &d), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_render_material_create(nullptr, &d), 0u);
  const uint8_t px[4] = {1, 2, 3, 4};
  EXPECT_EQ(mvl_render_texture_create(nullptr, px, 1, 1, 0), 0u);
  EXPECT_EQ(mvl_render_mesh_load_obj(nullptr, "x.obj"), 0u);
  EXPECT_EQ(mvl_render_texture_load(nullptr, "x.png", 0), 0u);
  // These calls return nothing to compare; coming back without a crash is the result. Some also
  // pass a null array with a count of 3, which must not be read.
  mvl_render_sun(nullptr, {0, 1, 0}, {1, 1, 1}, 1);
  mvl_render_world_clip(nullptr, 0, 0, 1, 1);
  mvl_render_lights(nullptr, nullptr, 3);
  mvl_render_particles(nullptr, nullptr, 3);
  mvl_render_mesh_destroy(nullptr, 7);
  mvl_render_texture_destroy(nullptr, 2);
  mvl_render_material_destroy(nullptr, 1);
  mvl_render_particle_atlas(nullptr, 2, 1, 1);
  mvl_render_destroy(nullptr);
}

// Each setter has its own rule for odd input: some store the value as given, others replace it
// with a default or reduce it to a flag.
TEST_F(Renderer, SettersKeepTheirRules) {
  // The default sun direction is stored as given, not unit length.
  EXPECT_FLOAT_EQ(r_->sun_dir.y, 0.8f);
  // A zero direction is stored unchanged by this call, while mvl_render_light below scales (0, 2,
  // 0) to length one and leaves the intensity of 2 alone.
  mvl_render_sun(r_, {0, 0, 0}, {1, 1, 1}, 2.0f);
  EXPECT_EQ(r_->sun_dir.x, 0.0f);
  EXPECT_EQ(r_->sun_dir.y, 0.0f);
  mvl_render_light(r_, {0, 2, 0});
  EXPECT_FLOAT_EQ(r_->sun_dir.y, 1.0f);
  EXPECT_EQ(r_->sun_intensity, 2.0f);

  mvl_render_exposure(r_, 0.0f);
  EXPECT_FLOAT_EQ(r_->exposure, 0.55f);
  mvl_render_exposure(r_, 0.7f);
  EXPECT_FLOAT_EQ(r_->exposure, 0.7f);
  // 0.1 itself still counts as too small and selects the default of 30; 0.11 is the first value
  // tried that is kept.
  mvl_render_shadow_extent(r_, 0.1f);
  EXPECT_FLOAT_EQ(r_->shadow_extent, 30.0f);
  mvl_render_shadow_extent(r_, 0.11f);
  EXPECT_FLOAT_EQ(r_->shadow_extent, 0.11f);
  // Culling is a flag, so 7 becomes 1. The sky setting next to it keeps its number.
  mvl_render_culling(r_, 7);
  EXPECT_EQ(r_->culling, 1u);
  mvl_render_culling(r_, 0);
  EXPECT_EQ(r_->culling, 0u);
  mvl_render_sky(r_, 5);
  EXPECT_EQ(r_->sky, 5);
  mvl_render_fog(r_, 0.01f, {0.1f, 0.2f, 0.3f});
  EXPECT_FLOAT_EQ(r_->fog_density, 0.01f);
  EXPECT_FLOAT_EQ(r_->fog_color.z, 0.3f);
  mvl_render_camera(r_, {1, 2, 3}, {0, 0, 0}, {0, 1, 0}, 70.0f, 0.5f, 100.0f);
  EXPECT_EQ(r_->fov, 70.0f);
  EXPECT_EQ(r_->far_dist, 100.0f);
}

TEST_F(Renderer, WorldClipIsCutToTheTarget) {
  struct Case {
    float x, y, w, h;
    float ex, ey, ew, eh;
  };
  // The target is 1280 by 720. A start left of it is moved to 0 and the width shrinks by the same
  // amount, 100 - 10 = 90; at x = 1200 a width of 200 is cut to 1280 - 1200 = 80. If either side
  // is zero or negative, both sizes become 0.
  const Case cases[] = {
      {-10, 0, 100, 50, 0, 0, 90, 50},
      {1200, 0, 200, 50, 1200, 0, 80, 50},
      {1300, 0, 100, 50, 1300, 0, -20, 50},  // stored, and frames use the whole target
      {0, -30, 100, 50, 0, 0, 100, 20},
      {5, 600, 10, 500, 5, 600, 10, 120},
      {7, 9, 0, 50, 7, 9, 0, 0},
      {7, 9, 10, -1, 7, 9, 0, 0},
  };
  for (const Case& c : cases) {
    mvl_render_world_clip(r_, c.x, c.y, c.w, c.h);
    EXPECT_EQ(r_->clip_x, c.ex) << c.x << "," << c.y << "," << c.w << "," << c.h;
    EXPECT_EQ(r_->clip_y, c.ey) << c.x << "," << c.y << "," << c.w << "," << c.h;
    EXPECT_EQ(r_->clip_w, c.ew) << c.x << "," << c.y << "," << c.w << "," << c.h;
    EXPECT_EQ(r_->clip_h, c.eh) << c.x << "," << c.y << "," << c.w << "," << c.h;
  }
  // Sizes of zero drop the clip rectangle for the tests that follow.
  mvl_render_world_clip(r_, 0, 0, 0, 0);
}

TEST(RendererLights, HelpersFixRangesAndAngles) {
  // A range of 0 or 0.005 is too small and becomes 1, while 0.02 is kept.
  EXPECT_EQ(mvl_light_point({0, 0, 0}, {1, 1, 1}, 1, 0.0f).range, 1.0f);
  EXPECT_FLOAT_EQ(mvl_light_point({0, 0, 0}, {1, 1, 1}, 1, 0.02f).range, 0.02f);
  mvl_light p = mvl_light_point({1, 2, 3}, {1, 0, 0}, 3, 5);
  EXPECT_EQ(p.type, 0u);
  EXPECT_EQ(p.direction.y, -1.0f);
  EXPECT_EQ(p.outer_angle, 180.0f);
  EXPECT_EQ(p.inner_angle, 0.0f);

  struct Case {
    float inner, outer, expected;
  };
  // The outer angle has to be larger than the inner one. If it is not, it becomes inner + 1, so 30
  // and 20 give 31, and equal angles give 31 too.
  for (const Case& c : {Case{30, 20, 31}, Case{30, 30, 31}, Case{30, 45, 45}}) {
    mvl_light s = mvl_light_spot({0, 0, 0}, {0, 0, 2}, {1, 1, 1}, 1, 0.005f, c.inner, c.outer);
    EXPECT_EQ(s.outer_angle, c.expected) << c.inner << " " << c.outer;
    EXPECT_EQ(s.type, 1u);
    EXPECT_EQ(s.range, 1.0f);
    EXPECT_EQ(s.direction.z, 2.0f);  // unchanged until it reaches the GPU
  }
}

// 300 lights are offered and 256 fit. The records are read back from the mapped buffer, which
// shows what the shaders will receive.
TEST_F(Renderer, LightsBecomeGpuRecordsAndAreCapped) {
  std::vector<mvl_light> lights(300, mvl_light_point({1, 2, 3}, {0.5f, 0.25f, 1}, 4, 0.0f));
  // Angles are given in degrees and stored as cosines: 60 becomes 0.5 and 90 becomes 0, within
  // float rounding. The direction (0, -3, 0) is scaled to length one on the way.
  lights[1] = mvl_light_spot({0, 5, 0}, {0, -3, 0}, {1, 1, 1}, 2, 10, 60, 90);
  lights[2] = mvl_light_spot({0, 5, 0}, {0, 0, 0}, {1, 1, 1}, 2, 10, 0, 10);
  mvl_render_lights(r_, lights.data(), uint32_t(lights.size()));
  EXPECT_EQ(r_->light_count, 256u);
  const auto* g = static_cast<const mvl::GpuLight*>(r_->lights.mapped);
  EXPECT_EQ(g[0].position[2], 3.0f);
  EXPECT_EQ(g[0].range, 1.0f);
  EXPECT_EQ(g[0].intensity, 4.0f);
  EXPECT_EQ(g[0].type, 0.0f);
  EXPECT_FLOAT_EQ(g[1].direction[1], -1.0f);  // divided by its length
  EXPECT_NEAR(g[1].cos_inner, 0.5f, 1e-6f);
  EXPECT_NEAR(g[1].cos_outer, 0.0f, 1e-6f);
  EXPECT_EQ(g[1].type, 1.0f);
  EXPECT_EQ(g[2].direction[1], -1.0f);  // a zero direction points down
  EXPECT_EQ(g[2].pad[0], 0.0f);
  mvl_render_lights(r_, lights.data(), 0);
  EXPECT_EQ(r_->light_count, 0u);
  // A null array overrides its count, so the renderer is left without lights instead of reading
  // five records.
  mvl_render_lights(r_, nullptr, 5);
  EXPECT_EQ(r_->light_count, 0u);
}

// Of 2000 matrices the first 1024 are copied. Each float equals its own position in the array, so
// the last element kept must read 1023 * 16 + 15 = 16383, a number a float holds exactly.
TEST_F(Renderer, JointsAreCappedAndNullKeepsMatrices) {
  std::vector<float> m(2000 * 16);
  for (size_t i = 0; i < m.size(); ++i) m[i] = float(i);
  mvl_render_joints(r_, m.data(), 2000);
  EXPECT_EQ(r_->joint_count, 1024u);
  const float* j = static_cast<const float*>(r_->joints.mapped);
  EXPECT_EQ(j[1023 * 16 + 15], float(1023 * 16 + 15));
  // Null sets the count to zero but does not clear the buffer: element 5 still holds the value
  // from the call before.
  mvl_render_joints(r_, nullptr, 4);
  EXPECT_EQ(r_->joint_count, 0u);
  EXPECT_EQ(j[5], 5.0f);
  // Back to identity for whoever draws next.
  std::vector<float> identity(1024 * 16, 0.0f);
  // Elements 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix. All 1024 are restored because
  // the call above overwrote the whole buffer.
  for (int i = 0; i < 1024; ++i) identity[i * 16] = identity[i * 16 + 5] = identity[i * 16 + 10] = identity[i * 16 + 15] = 1;
  mvl_render_joints(r_, identity.data(), 1024);
}

TEST_F(Renderer, ParticleBufferGrowsByDoubling) {
  std::vector<mvl_particle> parts(5000);
  for (size_t i = 0; i < parts.size(); ++i) {
    parts[i] = mvl_particle{};
    parts[i].position.x = float(i);
  }
  struct Step {
    uint32_t count, capacity;
  };
  // Capacity starts at 1024 and doubles until the count fits: 3000 needs 2048, then 4096. A
  // smaller count of 10 does not shrink it, and 5000 takes one more doubling to 8192.
  for (Step s : {Step{1, 1024}, Step{1024, 1024}, Step{3000, 4096}, Step{10, 4096}, Step{5000, 8192}}) {
    mvl_render_particles(r_, parts.data(), s.count);
    EXPECT_EQ(r_->particle_count, s.count);
    EXPECT_EQ(r_->particle_capacity, s.capacity) << s.count;
    // One particle takes 44 bytes, so the buffer's size has to follow the capacity and not the
    // count.
    EXPECT_EQ(r_->particles.size, VkDeviceSize(s.capacity) * 44);
    // Checking the last particle shows that the data went into the new buffer after a growth, and
    // that the mapped pointer was renewed with it.
    EXPECT_EQ(static_cast<const mvl_particle*>(r_->particles.mapped)[s.count - 1].position.x, float(s.count - 1));
  }
  mvl_render_particles(r_, nullptr, 10);
  EXPECT_EQ(r_->particle_count, 0u);
  EXPECT_EQ(r_->particle_capacity, 8192u);
}

TEST_F(Renderer, MeshWithoutIndicesGetsASequenceStoredRelativeToItsFirstVertex) {
  std::vector<mvl_vertex> v = vertices(3);
  uint32_t id = mvl_render_mesh_create(r_, v.data(), 3, nullptr, 0);
  // Ids 0 to 5 belong to the built-in shapes, and 0 also reports failure, so a new mesh starts at
  // 6 or above.
  ASSERT_GE(id, 6u);
  EXPECT_EQ(mvl_render_mesh_tris(r_, id), 1u);
  const mvl::MeshEntry& e = r_->meshes[id];
  const auto* pool = static_cast<const uint32_t*>(r_->index_pool.mapped);
  EXPECT_EQ(pool[e.first_index + 0], 0u);
  EXPECT_EQ(pool[e.first_index + 1], 1u);
  EXPECT_EQ(pool[e.first_index + 2], 2u);
  // The base is above zero while the stored indices still start at 0. Whoever draws the mesh has
  // to add first_vertex.
  EXPECT_GT(e.first_vertex, 0u);
  const auto* verts = static_cast<const mvl_vertex*>(r_->vertex_pool.mapped);
  EXPECT_EQ(verts[e.first_vertex + 2].position[0], 2.0f);

  EXPECT_EQ(mvl_render_mesh_create(r_, nullptr, 3, nullptr, 0), 0u);
  EXPECT_EQ(mvl_render_mesh_create(r_, v.data(), 0, nullptr, 0), 0u);
  // An index past the mesh's own vertices is refused.
  const uint32_t bad[3] = {0, 1, 3};
  uint32_t count = mvl_render_mesh_count(r_);
  EXPECT_EQ(mvl_render_mesh_create(r_, v.data(), 3, bad, 3), 0u);
  EXPECT_EQ(mvl_render_mesh_count(r_), count);
  EXPECT_NE(std::string(mvl_render_last_error(r_)).find("out of range"), std::string::npos);
  mvl_render_mesh_destroy(r_, id);
}

TEST_F(Renderer, ObjFilesBecomeMeshesAndFailuresNameThePath) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("quad.obj");
  ASSERT_TRUE(mvl_test::write_text(path, "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n"));
  uint32_t count = mvl_render_mesh_count(r_);
  uint32_t id = mvl_render_mesh_load_obj(r_, path.c_str());
  ASSERT_NE(id, 0u) << mvl_render_last_error(r_);
  EXPECT_EQ(mvl_render_mesh_tris(r_, id), 2u);
  mvl_render_mesh_destroy(r_, id);

  const std::string missing = dir.file("missing.obj");
  EXPECT_EQ(mvl_render_mesh_load_obj(r_, missing.c_str()), 0u);
  EXPECT_EQ(std::string(mvl_render_last_error(r_)), "could not read OBJ: " + missing);
  EXPECT_EQ(mvl_render_mesh_load_obj(r_, nullptr), 0u);
  // Destroying a mesh keeps its table entry. The count has therefore grown by one if the load
  // appended an entry, and is unchanged if it took over a freed one.
  EXPECT_EQ(mvl_render_mesh_count(r_), count + (id >= count ? 1u : 0u));
}

TEST_F(Renderer, BuiltInMeshesCannotBeDestroyed) {
  uint32_t live = mvl_render_mesh_live(r_);
  for (uint32_t id = 0; id < 6; ++id) mvl_render_mesh_destroy(r_, id);
  // An id far beyond the table is ignored by destroy, and the triangle query below answers 0 for
  // it.
  mvl_render_mesh_destroy(r_, 1u << 30);
  EXPECT_EQ(mvl_render_mesh_live(r_), live);
  EXPECT_EQ(mvl_render_mesh_tris(r_, 3), 128u);
  EXPECT_EQ(mvl_render_mesh_tris(r_, 1u << 30), 0u);
}

TEST_F(Renderer, FreedSlotsAreReusedBestFitWithTiesToTheFirstFreed) {
  // Reuse of one slot: the same id, the new count, nothing appended.
  uint32_t a = make_mesh(r_, 24, 36);
  ASSERT_NE(a, 0u);
  mvl_render_mesh_destroy(r_, a);
  EXPECT_EQ(mvl_render_mesh_tris(r_, a), 0u);
  // Taken after the destroy: freeing returns nothing to the pool's end, so reuse has to leave both
  // marks where they are.
  uint32_t used_v = r_->vertices_used;
  uint32_t used_i = r_->indices_used;
  uint32_t count = mvl_render_mesh_count(r_);
  uint32_t live = mvl_render_mesh_live(r_);
  // 20 vertices and 30 indices fit into the slot of 24 and 36. The triangle count comes from the
  // new mesh, 30 / 3 = 10, while the capacities remain those of the slot.
  EXPECT_EQ(make_mesh(r_, 20, 30), a);
  EXPECT_EQ(mvl_render_mesh_tris(r_, a), 10u);
  EXPECT_EQ(r_->vertices_used, used_v);
  EXPECT_EQ(r_->indices_used, used_i);
  EXPECT_EQ(mvl_render_mesh_count(r_), count);
  EXPECT_EQ(mvl_render_mesh_live(r_), live + 1);
  // The slot keeps its capacity and first positions.
  EXPECT_EQ(r_->meshes[a].vertex_capacity, 24u);
  EXPECT_EQ(r_->meshes[a].index_capacity, 36u);

  // Slack 10 against slack 4: the tighter one wins though it was freed later.
  uint32_t loose = make_mesh(r_, 15, 15);  // slack 10 for (10, 10)
  uint32_t tight = make_mesh(r_, 12, 12);  // slack 4
  // Equal slack: the one freed first wins.
  uint32_t tie1 = make_mesh(r_, 40, 60);
  uint32_t tie2 = make_mesh(r_, 40, 60);
  // Enough vertices but too few indices: never a candidate.
  uint32_t few = make_mesh(r_, 100, 3);
  // The order matters. tight is freed after loose and tie2 before tie1, so choosing by age alone,
  // or breaking ties by the lower id, would return other ids below.
  for (uint32_t id : {loose, tight, tie2, tie1, few}) {
    ASSERT_NE(id, 0u);
    mvl_render_mesh_destroy(r_, id);
  }
  // Each table entry is either live or in the free list, so the two add up to the count.
  EXPECT_EQ(mvl_render_mesh_count(r_), mvl_render_mesh_live(r_) + uint32_t(r_->mesh_free.size()));
  EXPECT_EQ(make_mesh(r_, 10, 10), tight);
  EXPECT_EQ(make_mesh(r_, 10, 10), loose);
  EXPECT_EQ(make_mesh(r_, 40, 60), tie2);  // freed before tie1
  EXPECT_EQ(make_mesh(r_, 40, 60), tie1);
  count = mvl_render_mesh_count(r_);
  uint32_t appended = make_mesh(r_, 50, 30);
  EXPECT_EQ(appended, count);  // the 100-vertex slot holds only 3 indices
  EXPECT_NE(std::find(r_->mesh_free.begin(), r_->mesh_free.end(), few), r_->mesh_free.end());
  // few is left out because it still sits in the free list.
  for (uint32_t id : {a, tight, loose, tie1, tie2, appended}) mvl_render_mesh_destroy(r_, id);
}

TEST_F(Renderer, PoolGrowthIsDrivenByTheVertexSide) {
  // Fill past the current vertex buffer: both buffers are made anew, the
  // vertex buffer doubled until it fits, the index buffer doubled to its need.
  const VkDeviceSize vsize = r_->vertex_pool.size;
  const VkDeviceSize isize = r_->index_pool.size;
  const uint32_t used_v = r_->vertices_used;
  const uint32_t used_i = r_->indices_used;
  // Copied by value, together with one stored index, before the pool grows; both are compared with
  // the new buffer afterwards.
  const mvl::MeshEntry sphere = r_->meshes[1];
  const auto old_sphere_index = static_cast<const uint32_t*>(r_->index_pool.mapped)[sphere.first_index + 5];

  // A vertex takes 56 bytes. The used vertices plus these come to one more than fit into twice the
  // buffer, so one doubling is too small and the second gives four times the size.
  uint32_t need_v = uint32_t((vsize * 2) / 56) - used_v + 1;  // just past twice the size
  uint32_t big = make_mesh(r_, need_v, 3);
  ASSERT_NE(big, 0u);
  EXPECT_EQ(r_->vertex_pool.size, vsize * 4);
  // Repeats the renderer's doubling: three more indices are needed at 4 bytes each, and the size
  // may stay as it is if they already fit.
  VkDeviceSize expected_i = isize;
  while (expected_i < (uint64_t(used_i) + 3) * 4) expected_i *= 2;
  EXPECT_EQ(r_->index_pool.size, expected_i);
  // The used prefixes moved along.
  EXPECT_EQ(static_cast<const uint32_t*>(r_->index_pool.mapped)[sphere.first_index + 5], old_sphere_index);

  // Only the index side short: the index buffer alone grows.
  const VkDeviceSize vsize2 = r_->vertex_pool.size;
  const VkDeviceSize isize2 = r_->index_pool.size;
  // One index more than the pool has room for, which forces a single doubling. The three vertices
  // fit into the buffer that has just grown.
  uint32_t need_i = uint32_t(isize2 / 4) - r_->indices_used + 1;
  uint32_t many = make_mesh(r_, 3, need_i);
  ASSERT_NE(many, 0u);
  EXPECT_EQ(r_->vertex_pool.size, vsize2);
  EXPECT_EQ(r_->index_pool.size, isize2 * 2);
  // The index count need not be a multiple of three; the division drops the remainder.
  EXPECT_EQ(mvl_render_mesh_tris(r_, many), need_i / 3);
  mvl_render_mesh_destroy(r_, big);
  mvl_render_mesh_destroy(r_, many);
}

TEST(RendererTextures, MipCountHalvesTheLargerSide) {
  struct Case {
    uint32_t w, h, levels;
  };
  // The count is the number of halvings of the larger side down to 1, plus one: 300, 150, 75, 37,
  // 18, 9, 4, 2, 1 gives 9. The smaller side plays no part, so 1024 by 1 has 11.
  for (Case c : {Case{1, 1, 1}, Case{1024, 1, 11}, Case{300, 200, 9}, Case{256, 64, 9}, Case{1, 3, 2}}) {
    EXPECT_EQ(mvl::mip_levels_for(c.w, c.h), c.levels) << c.w << "x" << c.h;
  }
}

TEST_F(Renderer, TexturesHaveFullMipChainsAndReuseTheLastFreedId) {
  uint32_t t = make_texture(r_, 300, 200, 1);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(r_->textures[t].mip_levels, 9u);
  EXPECT_EQ(r_->textures[t].width, 300u);
  mvl_render_texture_destroy(r_, t);
  // The entry stays in the table with width 0, which marks it as free until its id is given out
  // again.
  EXPECT_EQ(r_->textures[t].width, 0u);
  EXPECT_EQ(r_->textures[t].mip_levels, 1u);

  // Three textures, destroy the middle then the first: they come back in
  // reverse order of freeing.
  uint32_t a = make_texture(r_);
  uint32_t b = make_texture(r_);
  uint32_t c = make_texture(r_);
  ASSERT_TRUE(a && b && c);
  mvl_render_texture_destroy(r_, b);
  mvl_render_texture_destroy(r_, a);
  // If the second call put the id on the free list again, two later textures would share it, and
  // the next two creations would not return a and then b.
  mvl_render_texture_destroy(r_, a);  // a second time: nothing
  mvl_render_texture_destroy(r_, 0);  // white stays
  EXPECT_NE(r_->textures[0].view, VK_NULL_HANDLE);
  uint32_t count = mvl_render_texture_count(r_);
  EXPECT_EQ(make_texture(r_), a);
  EXPECT_EQ(make_texture(r_), b);
  EXPECT_EQ(mvl_render_texture_count(r_), count);

  const uint8_t px[4] = {1, 2, 3, 4};
  EXPECT_EQ(mvl_render_texture_create(r_, nullptr, 1, 1, 0), 0u);
  // A zero side is refused before any image is made, just like missing pixels.
  EXPECT_EQ(mvl_render_texture_create(r_, px, 0, 1, 0), 0u);
  for (uint32_t id : {a, b, c}) mvl_render_texture_destroy(r_, id);
}

TEST_F(Renderer, TextureLoadReadsPngFilesAndReportsTheReadersMessage) {
  mvl_test::TempDir dir;
  std::vector<uint8_t> rgba(size_t(40) * 24 * 4, 0);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 13);
  const std::string path = dir.file("wood.png");
  ASSERT_TRUE(mvlimg::write_png_rgb(path.c_str(), rgba.data(), 40, 24));
  uint32_t id = mvl_render_texture_load(r_, path.c_str(), 1);
  ASSERT_NE(id, 0u) << mvl_render_last_error(r_);
  EXPECT_EQ(r_->textures[id].width, 40u);
  EXPECT_EQ(r_->textures[id].height, 24u);
  // The larger side decides: 40, 20, 10, 5, 2, 1 makes six levels.
  EXPECT_EQ(r_->textures[id].mip_levels, 6u);
  mvl_render_texture_destroy(r_, id);

  uint32_t count = mvl_render_texture_count(r_);
  const std::string missing = dir.file("missing.png");
  EXPECT_EQ(mvl_render_texture_load(r_, missing.c_str(), 1), 0u);
  EXPECT_NE(std::string(mvl_render_last_error(r_)).find(missing), std::string::npos) << mvl_render_last_error(r_);
  // The file opens and starts with the first four bytes of the PNG signature, so the failure must
  // come from the reader and not from a missing file.
  const uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  const std::string bad = dir.file("bad.png");
  ASSERT_TRUE(mvl_test::write_bytes(bad, junk, sizeof junk));
  // Clears the message left by the missing file, so the text checked below has to come from this
  // load.
  mvl::set_error(r_, "%s", "");
  EXPECT_EQ(mvl_render_texture_load(r_, bad.c_str(), 0), 0u);
  EXPECT_STRNE(mvl_render_last_error(r_), "");
  EXPECT_EQ(mvl_render_texture_load(r_, nullptr, 0), 0u);
  EXPECT_EQ(mvl_render_texture_count(r_), count);
}

TEST_F(Renderer, OversizedTextureFailsWithItsText) {
  const uint8_t px[4] = {1, 2, 3, 4};
  uint32_t count = mvl_render_texture_count(r_);
  // Larger than any device's limit; the pixels are never read.
  EXPECT_EQ(mvl_render_texture_create(r_, px, 1u << 20, 1, 0), 0u);
  EXPECT_STREQ(mvl_render_last_error(r_), "texture image failed");
  EXPECT_EQ(mvl_render_texture_count(r_), count);
}

TEST_F(Renderer, MaterialBlockFollowsItsDescription) {
  mvl_material_desc d;
  mvl_material_desc_default(&d);
  EXPECT_EQ(d.roughness, 1.0f);
  EXPECT_EQ(d.uv_scale[1], 1.0f);
  EXPECT_EQ(d.name, nullptr);
  // A roughness of zero and scales that are zero or negative are replaced by 1 in the finished
  // block, while the offset and the other values pass through unchanged.
  d.roughness = 0.0f;
  d.uv_scale[0] = 0.0f;
  d.uv_scale[1] = -1.0f;
  d.uv_offset[1] = 0.25f;
  d.shader_param = 7;
  d.metallic = 0.5f;
  d.alpha_cutoff = 0.3f;
  d.normal_texture = 1;
  // The description holds just a pointer to the name, so this string has to live until the
  // creation call returns.
  std::string long_name(60, 'n');
  d.name = long_name.c_str();
  uint32_t id = mvl_render_material_create(r_, &d);
  ASSERT_NE(id, 0u);
  const mvl::MaterialEntry& m = r_->materials[id];
  EXPECT_EQ(m.params.roughness, 1.0f);
  EXPECT_EQ(m.params.uv_scale[0], 1.0f);
  EXPECT_EQ(m.params.uv_scale[1], 1.0f);
  EXPECT_EQ(m.params.uv_offset[1], 0.25f);
  EXPECT_EQ(m.params.shader_param, 7.0f);
  EXPECT_EQ(m.params.metallic, 0.5f);
  EXPECT_EQ(m.params.alpha_cutoff, 0.3f);
  // The general flag is set although there is no base colour texture: a texture in another slot is
  // enough.
  EXPECT_EQ(m.params.has_texture, 1.0f);
  EXPECT_EQ(m.params.has_normal_texture, 1.0f);
  EXPECT_EQ(m.params.reserved, 0.0f);
  EXPECT_EQ(m.params.cascade, 0.0f);
  // A longer name is cut to 47 characters instead of being refused.
  EXPECT_EQ(std::string(m.name), std::string(47, 'n'));

  // An id outside the table is a bad handle, whereas a null description is a bad argument. After
  // the destroy below, the once valid id reports a bad handle too.
  EXPECT_EQ(mvl_render_material_update(r_, 1000, &d), MVL_ERR_HANDLE);
  EXPECT_EQ(mvl_render_material_update(r_, id, nullptr), MVL_ERR_ARGUMENT);
  d.name = nullptr;
  d.base_color[0] = 0.25f;
  EXPECT_EQ(mvl_render_material_update(r_, id, &d), MVL_OK);
  EXPECT_EQ(r_->materials[id].params.base_color[0], 0.25f);
  EXPECT_EQ(std::string(r_->materials[id].name), std::string(47, 'n'));  // kept: no new name
  EXPECT_EQ(mvl_render_material_create(r_, nullptr), 0u);
  mvl_render_material_destroy(r_, id);
  EXPECT_EQ(mvl_render_material_update(r_, id, &d), MVL_ERR_HANDLE);
}

// A freed material keeps its descriptor set for the next owner of the id, so repeated creation and
// destruction does not use up the pool.
TEST_F(Renderer, MaterialIdsComeBackLastFreedFirstWithTheirSets) {
  mvl_material_desc d;
  mvl_material_desc_default(&d);
  uint32_t a = mvl_render_material_create(r_, &d);
  uint32_t b = mvl_render_material_create(r_, &d);
  ASSERT_TRUE(a && b);
  VkDescriptorSet set_a = r_->materials[a].set;
  VkDescriptorSet set_b = r_->materials[b].set;
  mvl_render_material_destroy(r_, 0);
  EXPECT_STREQ(r_->materials[0].name, "default");
  mvl_render_material_destroy(r_, a);
  mvl_render_material_destroy(r_, b);
  // Destroying b again must not list it twice, or both creations below would receive b.
  mvl_render_material_destroy(r_, b);
  uint32_t count = mvl_render_material_count(r_);
  d.name = "again";
  EXPECT_EQ(mvl_render_material_create(r_, &d), b);
  EXPECT_EQ(r_->materials[b].set, set_b);
  EXPECT_STREQ(r_->materials[b].name, "again");
  EXPECT_EQ(mvl_render_material_create(r_, &d), a);
  EXPECT_EQ(r_->materials[a].set, set_a);
  EXPECT_EQ(mvl_render_material_count(r_), count);
  mvl_render_material_destroy(r_, a);
  mvl_render_material_destroy(r_, b);
}

TEST_F(Renderer, DestroyedTextureIsDroppedFromEveryMaterial) {
  uint32_t t = make_texture(r_);
  uint32_t other = make_texture(r_);
  mvl_material_desc d;
  mvl_material_desc_default(&d);
  d.base_color_texture = t;
  uint32_t m2 = mvl_render_material_create(r_, &d);
  mvl_material_desc_default(&d);
  d.normal_texture = t;
  uint32_t m4 = mvl_render_material_create(r_, &d);
  // The description is not reset this time, so m5 uses t as its normal map and also has an
  // emissive texture.
  d.emissive_texture = other;
  uint32_t m5 = mvl_render_material_create(r_, &d);
  ASSERT_TRUE(m2 && m4 && m5);
  EXPECT_EQ(r_->materials[m4].params.has_normal_texture, 1.0f);

  mvl_render_texture_destroy(r_, t);
  // Slot 0 is the base colour, 2 the normal map and 3 the emissive texture. Dropped slots go back
  // to texture 0, and the flags are worked out again from what remains: m2 and m4 lose theirs, m5
  // keeps the general one.
  EXPECT_EQ(r_->materials[m2].textures[0], 0u);
  EXPECT_EQ(r_->materials[m2].params.has_texture, 0.0f);
  EXPECT_EQ(r_->materials[m4].textures[2], 0u);
  EXPECT_EQ(r_->materials[m4].params.has_normal_texture, 0.0f);
  EXPECT_EQ(r_->materials[m4].params.has_texture, 0.0f);
  EXPECT_EQ(r_->materials[m5].params.has_normal_texture, 0.0f);
  EXPECT_EQ(r_->materials[m5].params.has_texture, 1.0f);  // its emissive texture stays
  EXPECT_EQ(r_->materials[m5].textures[3], other);

  for (uint32_t m : {m2, m4, m5}) mvl_render_material_destroy(r_, m);
  mvl_render_texture_destroy(r_, other);
}

TEST_F(Renderer, MaterialPoolRunsOutWithItsText) {
  mvl_material_desc d;
  mvl_material_desc_default(&d);
  std::vector<uint32_t> made;
  // 600 attempts exceed the limit of 512, so the loop ends at the first refusal. Fewer than 512
  // succeed here, because the default material holds a set as well.
  for (int i = 0; i < 600; ++i) {
    uint32_t id = mvl_render_material_create(r_, &d);
    if (id == 0) break;
    made.push_back(id);
  }
  EXPECT_EQ(r_->material_sets, 512u);
  EXPECT_STREQ(mvl_render_last_error(r_), "out of material descriptor sets (max 512)");
  // Texture sets for the UI still have their share of the pool.
  uint32_t t = make_texture(r_);
  // A full set of materials must not starve the user interface, which draws its texture sets from
  // the same pool.
  EXPECT_NE(mvl::vk_texture_set(r_, t), VK_NULL_HANDLE);
  // Freed slots keep their sets, so creation works again.
  ASSERT_FALSE(made.empty());
  for (uint32_t id : made) mvl_render_material_destroy(r_, id);
  uint32_t again = mvl_render_material_create(r_, &d);
  // The ids were freed in the order they were made, so the last one made is the first to come
  // back.
  EXPECT_EQ(again, made.back());
  mvl_render_material_destroy(r_, again);
  mvl_render_texture_destroy(r_, t);
}

TEST_F(Renderer, UiSetsAreMadeOnFirstUseAndRecycled) {
  VkDescriptorSet white = mvl::vk_texture_set(r_, 0);
  ASSERT_NE(white, VK_NULL_HANDLE);
  // An id beyond the table falls back to texture 0, but an id inside it whose texture was
  // destroyed gives no set at all, as checked further down.
  EXPECT_EQ(mvl::vk_texture_set(r_, 1u << 20), white);  // beyond the table: texture 0
  EXPECT_EQ(mvl::vk_texture_set(r_, 0), white);
  uint32_t t = make_texture(r_);
  VkDescriptorSet set = mvl::vk_texture_set(r_, t);
  ASSERT_NE(set, VK_NULL_HANDLE);
  EXPECT_NE(set, white);
  mvl_render_texture_destroy(r_, t);
  EXPECT_EQ(r_->textures[t].ui_set, VK_NULL_HANDLE);
  EXPECT_EQ(mvl::vk_texture_set(r_, t), VK_NULL_HANDLE);  // destroyed: no set
  uint32_t u = make_texture(r_);
  // The new texture receives the set that was dropped with t, so the pool does not shrink each
  // time a texture is replaced.
  EXPECT_EQ(mvl::vk_texture_set(r_, u), set);  // the dropped set serves again
  mvl_render_texture_destroy(r_, u);
}

TEST_F(Renderer, ParticleAtlasIsAMaterial) {
  uint32_t t = make_texture(r_);
  uint32_t count = mvl_render_material_count(r_);
  // Zero rows are raised to 1, which leaves a strip of four columns.
  mvl_render_particle_atlas(r_, t, 4, 0);
  ASSERT_NE(r_->particle_material, 0u);
  EXPECT_STREQ(r_->materials[r_->particle_material].name, "particle_atlas");
  EXPECT_EQ(r_->materials[r_->particle_material].textures[0], t);
  EXPECT_EQ(r_->atlas_columns, 4.0f);
  EXPECT_EQ(r_->atlas_rows, 1.0f);
  EXPECT_EQ(r_->atlas_on, 1.0f);
  EXPECT_LE(mvl_render_material_count(r_), count + 1);
  // Saved first, because switching the atlas off resets the field to 0 and the id would be lost
  // for the destroy below.
  uint32_t atlas = r_->particle_material;
  mvl_render_particle_atlas(r_, 0, 4, 4);
  EXPECT_EQ(r_->particle_material, 0u);
  EXPECT_EQ(r_->atlas_columns, 1.0f);
  EXPECT_EQ(r_->atlas_on, 0.0f);
  mvl_render_material_destroy(r_, atlas);
  mvl_render_texture_destroy(r_, t);
}

TEST_F(Renderer, ResizeRebuildsTargetsAndKeepsTheRest) {
  EXPECT_EQ(mvl_render_resize(r_, 0, 600), MVL_ERR_ARGUMENT);
  EXPECT_EQ(mvl_render_width(r_), 1280u);
  // Serves as a marker: a resize to the same size leaves it at 1, while a real one sets it to 0,
  // since the new targets hold no picture yet.
  r_->frame_rendered = 1;
  EXPECT_EQ(mvl_render_resize(r_, 1280, 720), MVL_OK);
  EXPECT_EQ(r_->frame_rendered, 1);  // same size: nothing done

  // Equal handles afterwards show that neither the pipelines nor the shadow map depend on the
  // target size.
  VkPipeline mesh = r_->mesh_pipeline;
  VkImage shadow = r_->shadow_image;
  EXPECT_EQ(mvl_render_resize(r_, 640, 360), MVL_OK);
  EXPECT_EQ(mvl_render_width(r_), 640u);
  EXPECT_EQ(mvl_render_height(r_), 360u);
  EXPECT_EQ(r_->frame_rendered, 0);
  // The readback buffer holds four bytes per pixel, here 640 * 360 * 4 = 921600.
  EXPECT_EQ(r_->readback.size, VkDeviceSize(640) * 360 * 4);
  EXPECT_TRUE(r_->targets_ok);
  EXPECT_EQ(r_->mesh_pipeline, mesh);
  EXPECT_EQ(r_->shadow_image, shadow);
  // The later tests expect 1280 by 720 again.
  EXPECT_EQ(mvl_render_resize(r_, 1280, 720), MVL_OK);
  EXPECT_EQ(r_->readback.size, VkDeviceSize(1280) * 720 * 4);
}

TEST_F(Renderer, ResizeThatCannotRebuildLeavesNoTargets) {
  // Larger than any device allows: the rebuild fails and the old size returns.
  EXPECT_EQ(mvl_render_resize(r_, 1u << 20, 16), MVL_ERR_CREATE);
  EXPECT_EQ(mvl_render_width(r_), 1280u);
  EXPECT_TRUE(r_->targets_ok);
  EXPECT_NE(r_->color.image, VK_NULL_HANDLE);
  // When the old size fails too there are no targets at all until a resize
  // succeeds; the window sees that through the view.
  r_->width = 1u << 20;
  EXPECT_EQ(mvl_render_resize(r_, (1u << 20) + 1, 16), MVL_ERR_BACKEND);
  EXPECT_FALSE(r_->targets_ok);
  EXPECT_EQ(r_->color.image, VK_NULL_HANDLE);
  mvl::RenderDeviceView view{};
  // The view is still delivered without targets; targets_ok tells the window not to use the colour
  // image.
  ASSERT_TRUE(mvl::render_device_view(r_, &view));
  EXPECT_FALSE(view.targets_ok);
  // A valid size brings the targets back, which also leaves the shared renderer usable.
  EXPECT_EQ(mvl_render_resize(r_, 1280, 720), MVL_OK);
  EXPECT_TRUE(r_->targets_ok);
  EXPECT_NE(r_->color.image, VK_NULL_HANDLE);
}

}  // namespace
