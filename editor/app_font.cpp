// The font reload the Settings page asks for: a new UI font at another size
// goes into the UI context at once, while the one it replaces and that
// font's texture stay until the frame that already drew with them has been
// rendered.
#include "editor/app_internal.h"

#include <new>
#include <vector>

#include "render/mvl_render.h"
#include "ui/mvl_font.h"
#include "ui/mvl_ui.h"

namespace mvl::app {

namespace {

struct RetiredFont {
  mvl_font* font;
  uint32_t texture;
};

std::vector<RetiredFont>& retired() {
  static std::vector<RetiredFont>* list = new std::vector<RetiredFont>;
  return *list;
}

// The texture the UI context drew the current font with.
uint32_t g_font_texture = 0;

}  // namespace

void set_font_texture(uint32_t texture) { g_font_texture = texture; }

void apply_font(float pixels, void*) {
  if (g_renderer == nullptr || g_ui == nullptr) return;
  char error[256] = "";
  mvl_font* font = mvl_font_load_ui(pixels, error, sizeof error);
  if (font == nullptr) {
    print("font reload failed: %s\n", error);
    return;
  }
  int32_t w = 0, h = 0;
  const uint8_t* rgba = mvl_font_atlas_rgba(font, &w, &h);
  const uint32_t texture =
      mvl_render_texture_create(g_renderer, rgba, uint32_t(w > 0 ? w : 0), uint32_t(h > 0 ? h : 0), 0);
  if (texture == 0) {
    mvl_font_free(font);
    return;
  }
  try {
    retired().push_back({g_font, g_font_texture});
  } catch (const std::bad_alloc&) {
    // Without room to wait, the new font cannot take over safely.
    mvl_render_texture_destroy(g_renderer, texture);
    mvl_font_free(font);
    return;
  }
  mvl_ui_font_set(g_ui, font, texture);
  g_font = font;
  g_font_texture = texture;
}

void release_retired_fonts() {
  for (const RetiredFont& r : retired()) {
    if (r.texture != 0 && g_renderer != nullptr) mvl_render_texture_destroy(g_renderer, r.texture);
    mvl_font_free(r.font);
  }
  retired().clear();
}

}  // namespace mvl::app
