// Frames under the Khronos validation layer with synchronization validation:
// every pass (shadows, sky, meshes, particles, UI), cached and re-rendered
// cascades, resizes, buffer growth and resources made and destroyed between
// frames, with one and four samples. The test command fails this test on any
// message the layer prints.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/mvl_scene.h"
#include "render/mvl_meshgen.h"
#include "render/mvl_render.h"
#include "render/rhi_vulkan_internal.h"
#include "ui/mvl_ui.h"
#include "tests/render/validation_layer.h"

namespace {

// Returns n + 1 instances, the ground first. The remainders by 6, 5, 3 and 11 mix meshes, flags,
// materials and skinning so that many combinations meet in one frame. Positions fill a 7 x 7 grid
// and repeat after 49. A different `shift` moves all the small objects at once, which puts cached
// shadow cascades out of date.
std::vector<mvl_render_instance> scene(uint32_t n, float shift) {
  std::vector<mvl_render_instance> out;
  mvl_render_instance ground;
  mvl_render_instance_default(&ground);
  ground.mesh = 5;
  ground.scale = {10, 1, 10};
  out.push_back(ground);
  for (uint32_t i = 0; i < n; ++i) {
    mvl_render_instance r;
    mvl_render_instance_default(&r);
    r.mesh = i % 6;
    r.position = {float(i % 7) - 3.0f + shift, 1.0f, float(i / 7 % 7) - 3.0f};
    r.scale = {0.4f, 0.4f, 0.4f};
    r.flags = i % 5 == 0 ? 1u : 0u;
    r.material = i % 3;
    r.joint_count = i % 11 == 0 ? 1u : 0u;
    out.push_back(r);
  }
  return out;
}

// One draw per quad with alternating textures, so the texture changes from draw to draw. Twenty
// columns and twenty rows at 4-pixel steps stay within 80 x 80 pixels; from the 401st on, quads
// cover earlier ones.
void ui(mvl_renderer* r, uint32_t quads, uint32_t texture) {
  std::vector<mvl_ui_vertex> v;
  std::vector<uint32_t> counts, textures;
  for (uint32_t q = 0; q < quads; ++q) {
    const float x = float(q % 20) * 4.0f, y = float(q / 20 % 20) * 4.0f;
    const mvl_ui_vertex a{x, y, 0, 0, 0x80FFFFFFu}, b{x + 3, y, 1, 0, 0x80FFFFFFu}, c{x + 3, y + 3, 1, 1, 0x80FFFFFFu},
        d{x, y + 3, 0, 1, 0x80FFFFFFu};
    v.insert(v.end(), {a, b, c, a, c, d});
    counts.push_back(6);
    textures.push_back(q % 2 ? texture : 0u);
  }
  mvl_render_ui(r, v.data(), uint32_t(v.size()), counts.data(), textures.data(), uint32_t(counts.size()));
}

// The frame number picks what happens before each frame, so `frames` also decides how much is
// covered: a run of 3 never reaches the changes from frame 3 on. ASSERT leaves this function only,
// not the test that called it.
void run(int msaa, int shadow_size, int frames) {
  mvl_render_desc d{};
  d.width = 160;
  d.height = 90;
  d.msaa = msaa;
  d.shadow_size = shadow_size;
  d.validation = 1;
  char err[256] = "";
  mvl_renderer* r = mvl_render_create(&d, err, sizeof err);
  ASSERT_NE(r, nullptr) << err;
  // Two images in one array: 4 bytes for a 1 x 1 texture, then 16 bytes for the 2 x 2 one made in
  // frame 5 from px.data() + 4.
  std::vector<uint8_t> px(4, 200);
  for (int i = 0; i < 16; ++i) px.push_back(uint8_t(i * 16));
  uint32_t tex = mvl_render_texture_create(r, px.data(), 1, 1, 1);
  mvl_material_desc md;
  mvl_material_desc_default(&md);
  md.base_color_texture = tex;
  md.base_color[0] = 0.5f;
  const uint32_t m1 = mvl_render_material_create(r, &md);
  const uint32_t m2 = mvl_render_material_create(r, &md);
  ASSERT_TRUE(tex && m1 && m2);
  std::vector<mvl_particle> particles(50, mvl_particle{});
  for (size_t i = 0; i < particles.size(); ++i) {
    particles[i].position = {float(i % 5), 2.0f, float(i / 5)};
    particles[i].size = 0.5f;
    particles[i].color = {1, 0.5f, 0.2f};
    particles[i].alpha = 0.5f;
  }
  mvl_render_particles(r, particles.data(), uint32_t(particles.size()));
  const mvl_light light = mvl_light_spot({0, 4, 0}, {0, -1, 0}, {1, 1, 1}, 3, 10, 20, 30);
  mvl_render_lights(r, &light, 1);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  for (int f = 0; f < frames; ++f) {
    // Frames 0 and 1 draw the same scene, so the second can use cached cascades; frame 2 moves the
    // objects and frame 3 moves them back.
    std::vector<mvl_render_instance> inst = scene(f == 4 ? 1100 : 40, f == 2 ? 0.5f : 0.0f);
    if (f == 1) ui(r, 30, tex);
    if (f == 3) ui(r, 900, tex);  // grows the UI buffer past 4096 vertices
    if (f == 5) {
      // The UI handed over in frame 3 stays in place, so frame 5 is drawn with draws that still
      // name the destroyed texture.
      mvl_render_texture_destroy(r, tex);  // the UI and a material held it
      tex = mvl_render_texture_create(r, px.data() + 4, 2, 2, 0);
      mvl_render_material_destroy(r, m2);
      mvl_render_particle_atlas(r, tex, 2, 2);
      mvl_render_joints(r, identity, 1);
    }
    if (f == 6) {
      EXPECT_EQ(mvl_render_resize(r, 200, 120), MVL_OK);
    }
    if (f == 7) {
      mvl_render_world_clip(r, 20, 10, 120, 80);
      mvlmesh::Mesh cone = mvlmesh::cone(12);
      uint32_t id = mvl_render_mesh_create(r, cone.vertices.data(), uint32_t(cone.vertices.size()),
                                           cone.indices.data(), uint32_t(cone.indices.size()));
      inst[1].mesh = id;
    }
    if (f == 8) mvl_render_sky(r, 0);
    ASSERT_EQ(mvl_render_frame(r, inst.data(), uint32_t(inst.size())), MVL_OK) << "frame " << f;
  }
  // Sized from the renderer, as the long run has gone from 160 x 90 to 200 x 120 by now.
  std::vector<uint8_t> out(size_t(mvl_render_width(r)) * mvl_render_height(r) * 4);
  EXPECT_EQ(mvl_render_readback(r, out.data(), out.size()), MVL_OK);
  // The texture, one material and, in the long run, the cone mesh are still alive, so the teardown
  // has to release them too.
  mvl_render_destroy(r);
}

TEST(FrameValidation, FramesWithEveryPassReportNothing) {
  // Without the layer the frames would run unchecked and the test would pass without having shown
  // anything.
  if (!mvl_test::validation_layer_installed()) GTEST_SKIP() << "VK_LAYER_KHRONOS_validation is not installed";
  // Ten frames reach each step above, the resize and the late mesh included. The second run covers
  // one sample with shadows off.
  run(4, 256, 10);
  run(1, -1, 3);
}

}  // namespace
