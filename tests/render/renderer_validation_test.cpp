// One renderer's whole life under the Khronos validation layer with
// synchronization validation: creation, resource churn, resizes and
// destruction. The test command fails this test on any message the layer
// reports, so a wrong barrier or a leaked object shows here even though the
// software driver itself forgives it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/mvl_meshgen.h"
#include "render/mvl_render.h"
#include "render/rhi_vulkan_internal.h"
#include "tests/render/validation_layer.h"

namespace {

TEST(RendererValidation, WholeLifeReportsNothing) {
  if (!mvl_test::validation_layer_installed()) GTEST_SKIP() << "VK_LAYER_KHRONOS_validation is not installed";
  mvl_render_desc d{};
  d.width = 320;
  d.height = 200;
  d.shadow_size = 256;
  d.validation = 1;
  char err[256] = "";
  mvl_renderer* r = mvl_render_create(&d, err, sizeof err);
  ASSERT_NE(r, nullptr) << err;

  // Textures of several shapes (mip chains by blits), with materials that
  // use them, destroyed in an order that re-points the materials.
  std::vector<uint32_t> textures;
  const uint32_t sizes[][2] = {{300, 200}, {1, 1}, {64, 1}, {17, 33}, {256, 256}};
  for (const auto& s : sizes) {
    std::vector<uint8_t> px(size_t(s[0]) * s[1] * 4, 90);
    uint32_t t = mvl_render_texture_create(r, px.data(), s[0], s[1], textures.size() % 2 ? 0 : 1);
    ASSERT_NE(t, 0u);
    textures.push_back(t);
  }
  mvl_material_desc md;
  mvl_material_desc_default(&md);
  md.base_color_texture = textures[0];
  md.normal_texture = textures[3];
  uint32_t m1 = mvl_render_material_create(r, &md);
  md.emissive_texture = textures[4];
  uint32_t m2 = mvl_render_material_create(r, &md);
  ASSERT_TRUE(m1 && m2);
  EXPECT_NE(mvl::vk_texture_set(r, textures[2]), VK_NULL_HANDLE);
  mvl_render_material_destroy(r, m1);
  mvl_render_texture_destroy(r, textures[3]);
  mvl_render_texture_destroy(r, textures[2]);
  md.base_color_texture = textures[1];
  EXPECT_EQ(mvl_render_material_update(r, m2, &md), MVL_OK);
  EXPECT_NE(mvl_render_material_create(r, &md), 0u);
  mvl_render_particle_atlas(r, textures[4], 2, 2);

  // Meshes that grow the pool several times, then reuse freed slots.
  mvlmesh::Mesh sphere = mvlmesh::sphere(32, 16);
  std::vector<uint32_t> meshes;
  for (int i = 0; i < 40; ++i) {
    uint32_t id = mvl_render_mesh_create(r, sphere.vertices.data(), uint32_t(sphere.vertices.size()),
                                         sphere.indices.data(), uint32_t(sphere.indices.size()));
    ASSERT_NE(id, 0u);
    meshes.push_back(id);
  }
  for (size_t i = 0; i < meshes.size(); i += 2) mvl_render_mesh_destroy(r, meshes[i]);
  mvlmesh::Mesh box = mvlmesh::box();
  EXPECT_NE(mvl_render_mesh_create(r, box.vertices.data(), 24, box.indices.data(), 36), 0u);

  // Buffers replaced while the device may hold them.
  std::vector<mvl_particle> particles(3000, mvl_particle{});
  mvl_render_particles(r, particles.data(), 10);
  mvl_render_particles(r, particles.data(), 3000);
  mvl_light light = mvl_light_point({0, 2, 0}, {1, 1, 1}, 2, 5);
  mvl_render_lights(r, &light, 1);

  EXPECT_EQ(mvl_render_resize(r, 640, 360), MVL_OK);
  EXPECT_EQ(mvl_render_resize(r, 1u << 20, 8), MVL_ERR_CREATE);
  EXPECT_EQ(mvl_render_resize(r, 320, 200), MVL_OK);
  mvl_render_destroy(r);
}

}  // namespace
