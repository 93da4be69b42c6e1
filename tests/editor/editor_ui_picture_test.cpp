// A default editor frame as the host draws it: the default scene through the
// renderer on the software driver, clipped to the viewport, with the editor
// UI's draw records over it in the UI pass, written as a PNG into the test
// output folder and probed at a few pixels.
#include <cstring>
#include <string>
#include <vector>

#include "engine/mvl_scene.h"
#include "render/mvl_render.h"
#include "tests/editor/editor_ui_fixture.h"
#include "tests/support/test_support.h"

namespace mvl_test {
namespace {

// The host's hand-over: every draw's vertices back to back, with the count
// and texture of each.
void hand_over(mvl_renderer* r, mvl_ui* ui, uint32_t font_texture, uint32_t icon_texture) {
  const mvl_ui_draw* draws = nullptr;
  const uint32_t n = mvl_ui_draws(ui, &draws);
  std::vector<mvl_ui_vertex> vertices;
  std::vector<uint32_t> counts, textures;
  for (uint32_t i = 0; i < n; ++i) {
    vertices.insert(vertices.end(), draws[i].vertices, draws[i].vertices + draws[i].count);
    counts.push_back(draws[i].count);
    textures.push_back(draws[i].texture == UiDriver::kFontTexture ? font_texture
                       : draws[i].texture == EditorUiRig::kIconTexture ? icon_texture
                                                                        : draws[i].texture);
  }
  mvl_render_ui(r, vertices.data(), static_cast<uint32_t>(vertices.size()), counts.data(), textures.data(), n);
}

TEST(EditorUiPicture, DefaultFrameThroughTheUiPass) {
  EditorUiRig rig;
  rig.core.host_camera();
  mvl_render_desc desc{};
  desc.width = 1440;
  desc.height = 810;
  char err[256] = "";
  mvl_renderer* r = mvl_render_create(&desc, err, sizeof err);
  ASSERT_NE(r, nullptr) << err;

  int32_t w = 0, h = 0;
  const uint8_t* font_rgba = mvl_font_atlas_rgba(rig.font.get(), &w, &h);
  const uint32_t font_texture = mvl_render_texture_create(r, font_rgba, uint32_t(w), uint32_t(h), 0);
  const uint8_t* icon_rgba = mvl_icons_atlas_rgba(rig.icons, &w, &h);
  const uint32_t icon_texture = mvl_render_texture_create(r, icon_rgba, uint32_t(w), uint32_t(h), 0);
  ASSERT_NE(font_texture, 0u);
  ASSERT_NE(icon_texture, 0u);

  mvl_editor_select(rig.ed(), mvl_doc_find(rig.core.doc, "crate1"), 0);
  rig.driver->mouse(1300.0f, 300.0f);
  rig.frames(2);
  const EditorUiRig::Rect v = rig.viewport();
  mvl_render_camera(r, {6.0f, 4.5f, 9.5f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 55.0f, 0.1f, 300.0f);
  mvl_render_world_clip(r, v.x, v.y, v.w, v.h);
  mvl_render_sky(r, 1);
  std::vector<mvl_render_instance> instances(4096);
  const uint32_t count = mvl_scene_instances(rig.core.scene, instances.data(), 4096, 1.0f);
  EXPECT_EQ(count, 5u);
  hand_over(r, rig.ui(), font_texture, icon_texture);
  ASSERT_EQ(mvl_render_frame(r, instances.data(), count), 0) << mvl_render_last_error(r);
  EXPECT_EQ(mvl_render_write_png(r, (output_dir() + "/editor_ui_default.png").c_str()), 0);

  std::vector<uint8_t> px(size_t(1440) * 810 * 4);
  ASSERT_EQ(mvl_render_readback(r, px.data(), px.size()), 0);
  auto at = [&](int x, int y) {
    const uint8_t* p = &px[(size_t(y) * 1440 + size_t(x)) * 4];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | 0xff000000u;
  };
  const mvl_ui_style& s = rig.style();
  EXPECT_EQ(at(1300, 20), s.panel_bg);     // the toolbar's panel
  EXPECT_EQ(at(1000, 800), s.tab_bar);     // the status band
  EXPECT_EQ(at(700, 786), s.border);       // the line above it
  EXPECT_EQ(at(100, 300), s.panel_bg);     // the Hierarchy's panel
  EXPECT_EQ(at(1154, 300), s.panel_bg);    // the Inspector's margin beside the fields
  // The 3D view shows through the viewport: neither panel nor bar there.
  int scene_pixels = 0;
  for (int y = 80; y < 560; y += 16)
    for (int x = 230; x < 1130; x += 16) scene_pixels += at(x, y) != s.panel_bg && at(x, y) != s.tab_bar;
  EXPECT_GT(scene_pixels, 1500);

  mvl_render_destroy(r);
}

}  // namespace
}  // namespace mvl_test
