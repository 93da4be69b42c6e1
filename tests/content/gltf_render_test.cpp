// A textured GLB imported into the real renderer on the software driver and
// drawn from mvl_model_instances; the frame goes to the test output folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/mvl_gltf.h"
#include "engine/mvl_scene.h"
#include "render/mvl_image.h"
#include "render/mvl_render.h"
#include "tests/content/gltf_test_support.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kW = 96;
constexpr uint32_t kH = 64;

// A 2 x 1 quad facing +z, its left half red and its right half blue from a
// 8 x 2 texture (wide enough that filtering keeps each half's middle pure),
// lit by a white sun from the camera's side.
std::vector<uint8_t> textured_quad() {
  gltf_test::Builder b;
  const int pos = b.floats({-2, -1, 0, 2, -1, 0, 2, 1, 0, -2, 1, 0}, "VEC3", 3);
  const int nrm = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3);
  const int uv = b.floats({0, 1, 1, 1, 1, 0, 0, 0}, "VEC2", 2);
  const int idx = b.indices({0, 1, 2, 0, 2, 3}, 5123);
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 8; ++x) rgba.insert(rgba.end(), {uint8_t(x < 4 ? 255 : 0), 0, uint8_t(x < 4 ? 0 : 255), 255});
  }
  const int image = b.view(gltf_test::png(8, 2, rgba));
  return b.glb("\"images\":[{\"bufferView\":" + std::to_string(image) +
               ",\"mimeType\":\"image/png\"}],\"textures\":[{\"source\":0}],"
               "\"materials\":[{\"name\":\"paint\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},"
               "\"metallicFactor\":0}}],"
               "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" +
               std::to_string(pos) + ",\"NORMAL\":" + std::to_string(nrm) + ",\"TEXCOORD_0\":" + std::to_string(uv) +
               "},\"indices\":" + std::to_string(idx) +
               ",\"material\":0}]}],\"nodes\":[{\"name\":\"Quad\",\"mesh\":0}],\"scenes\":[{\"nodes\":[0]}]");
}

TEST(GltfRender, ATexturedGlbDrawsItsTexture) {
  char err[256] = "";
  mvl_renderer* r = gltf_test::picture_renderer(kW, kH, {0, 0, 4}, {0, 0, 0}, err, sizeof err);
  ASSERT_NE(r, nullptr) << err;
  const uint32_t meshes_before = mvl_render_mesh_live(r);

  const std::vector<uint8_t> file = textured_quad();
  mvl_model* m = mvl_gltf_load_memory(r, file.data(), file.size(), nullptr, nullptr, err, sizeof err);
  ASSERT_NE(m, nullptr) << err;
  EXPECT_EQ(mvl_render_mesh_live(r), meshes_before + 1);
  const mvl_model_node* quad = mvl_model_find(m, "Quad");
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(mvl_render_mesh_tris(r, quad->part.mesh), 2u);

  mvl_render_instance inst[4];
  const uint32_t n = mvl_model_instances(m, inst, 4, {0, 0, 0}, {0, 0, 0, 1}, 1.0f);
  ASSERT_EQ(n, 1u);
  ASSERT_EQ(mvl_render_frame(r, inst, n), 0);
  std::vector<uint8_t> px(size_t(kW) * kH * 4);
  ASSERT_EQ(mvl_render_readback(r, px.data(), px.size()), 0);
  EXPECT_TRUE(mvlimg::write_png_rgb((mvl_test::output_dir() + "/gltf_textured_quad.png").c_str(), px.data(), kW, kH));

  auto at = [&](uint32_t x, uint32_t y) { return &px[(size_t(y) * kW + x) * 4]; };
  // The quad spans about 0.21 to 0.79 of the width; u = 0.25 and 0.75 land near 0.36 and 0.64.
  const uint8_t* left = at(kW * 36 / 100, kH / 2);
  const uint8_t* right = at(kW * 64 / 100, kH / 2);
  const uint8_t* corner = at(1, 1);
  EXPECT_GT(left[0], 100);
  EXPECT_LT(left[2], 40);
  EXPECT_GT(right[2], 100);
  EXPECT_LT(right[0], 40);
  EXPECT_LT(corner[0] + corner[1] + corner[2], 10);  // the quad leaves the background clear

  // Releasing gives everything back: a second import reuses the same ids.
  const mvl_render_part first = quad->part;
  mvl_model_release(r, m);
  EXPECT_EQ(mvl_render_mesh_live(r), meshes_before);
  m = mvl_gltf_load_memory(r, file.data(), file.size(), nullptr, nullptr, err, sizeof err);
  ASSERT_NE(m, nullptr) << err;
  EXPECT_EQ(mvl_model_node_at(m, 0)->part.mesh, first.mesh);
  EXPECT_EQ(mvl_model_node_at(m, 0)->part.material, first.material);
  mvl_model_release(r, m);
  mvl_render_destroy(r);
}

}  // namespace
