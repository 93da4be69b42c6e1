// The headless editor UI of the editor UI tests: the editor rig, DejaVu Sans
// at 13 px (the file MVL_FONT names), the built-in icons at 16 px, a UI
// context driven by the toolkit's frame driver, and the editor UI on them.
// Each frame() runs begin, the editor UI frame and end at the window size,
// then routes the viewport input as the host does and hands the editor
// camera the Scene view's rectangle.
//
//   mvl_test::EditorUiRig r;                      // the default scene, 1440 x 810
//   r.frame();                                    // the first frame builds the default layout
//   r.click(r.icon_centre("play"));               // press, then release a frame later
//   EXPECT_TRUE(r.drew_text(x, y, "EDIT   5 nodes", r.style().text_dim));
//
// Look-ups read the last finished frame: icons by their atlas rectangle,
// texts by comparing glyph quads with the same text drawn alone.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/editor_ui_internal.h"
#include "editor/mvl_editor_ui.h"
#include "tests/editor/editor_fixture.h"
#include "tests/ui/ui_driver.h"
#include "ui/mvl_font.h"
#include "ui/mvl_icons.h"
#include "ui/mvl_ui.h"

namespace mvl_test {

struct EditorUiRig {
  static constexpr uint32_t kIconTexture = 9;

  struct Point {
    float x = 0.0f, y = 0.0f;
  };
  struct Rect {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    Point centre() const { return {x + w / 2.0f, y + h / 2.0f}; }
  };

  EditorRig core;
  FontPtr font;
  mvl_icons* icons = nullptr;
  std::unique_ptr<UiDriver> driver;
  mvl_editor_ui* eu = nullptr;
  // The viewport input of the next frame: mouse, buttons and wheel follow
  // the driver's; the rest (middle, Alt, keys) is the test's to set.
  mvl_editor_input view{};
  bool route = true;

  explicit EditorUiRig(SceneFill fill = kDefaultScene, float width = 1440.0f, float height = 810.0f)
      : core(fill) {
    char err[256] = "";
    font.reset(mvl_font_load_ui(13.0f, err, sizeof err));
    EXPECT_NE(font, nullptr) << err;
    icons = mvl_icons_create(16.0f);
    driver = std::make_unique<UiDriver>(font.get(), width, height);
    mvl_ui_set_icons(ui(), icons, kIconTexture);
    eu = mvl_editor_ui_create(core.ed, ui());
    EXPECT_NE(eu, nullptr);
  }
  ~EditorUiRig() {
    mvl_editor_ui_destroy(eu);
    driver.reset();
    mvl_icons_free(icons);
  }
  EditorUiRig(const EditorUiRig&) = delete;
  EditorUiRig& operator=(const EditorUiRig&) = delete;

  mvl_ui* ui() const { return driver->ui(); }
  mvl_editor* ed() const { return core.ed; }
  mvl_editor_ui& record() const { return *eu; }
  const mvl_ui_style& style() const { return *mvl_ui_style_of(ui()); }
  float width() const { return driver->width(); }
  float height() const { return driver->height(); }

  // What a frame draws: the editor UI's frame unless a test puts a part of
  // it here.
  std::function<void(mvl_ui*)> body;

  void frame() {
    const mvl_ui_input in = driver->input();
    driver->frame([this](mvl_ui* u) {
      if (body) body(u);
      else mvl_editor_ui_frame(eu, width(), height());
    });
    if (route) {
      view.mouse_x = in.mouse_x;
      view.mouse_y = in.mouse_y;
      view.left = in.mouse_left;
      view.right = in.mouse_right;
      view.wheel = in.wheel;
      view.dt = 1.0f / 60.0f;
      mvl_editor_ui_viewport(eu, &view);
    }
    const Rect v = viewport();
    if (v.w > 0.0f && v.h > 0.0f) mvl_editor_camera_viewport_rect(core.ed, v.x, v.y, v.w, v.h);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  // The mouse moves there in one frame (roots decide the hover a frame
  // late), is pressed in the next and released in the one after; click
  // adds a last frame that draws what the click changed.
  void press_release(Point p) {
    driver->mouse(p.x, p.y).left(false);
    frame();
    driver->left(true);
    frame();
    driver->left(false);
    frame();
  }
  void click(Point p) {
    press_release(p);
    frame();
  }
  void right_click(Point p) {
    driver->mouse(p.x, p.y).right(false);
    frame();
    driver->right(true);
    frame();
    driver->right(false);
    frame();
  }
  // One key for one frame.
  void key(int32_t mvl_ui_input::*k) {
    driver->input().*k = 1;
    frame();
  }
  void type(const char32_t* text) {
    driver->type(text);
    frame();
  }

  // Where the last frame drew the named icon, in draw order.
  std::vector<Rect> icon_rects(const char* name) const {
    std::vector<Rect> out;
    float u0, v0, u1, v1;
    if (!mvl_icons_uv(icons, name, &u0, &v0, &u1, &v1)) return out;
    for (const UiQuad& q : driver->quads())
      if (q.texture == kIconTexture && q.v[0].u == u0 && q.v[0].v == v0 && q.v[2].u == u1 && q.v[2].v == v1)
        out.push_back({q.x0(), q.y0(), q.x1() - q.x0(), q.y1() - q.y0()});
    return out;
  }
  bool drew_icon(const char* name) const { return !icon_rects(name).empty(); }
  Point icon_centre(const char* name) const {
    const std::vector<Rect> r = icon_rects(name);
    EXPECT_EQ(r.size(), 1u) << name;
    return r.empty() ? Point{-100.0f, -100.0f} : r[0].centre();
  }

  // Whether the last frame drew the text at (x, y) in that colour: every
  // glyph quad of the text drawn alone at that place is among its quads.
  bool drew_text(float x, float y, const char* text, uint32_t colour) const {
    const std::vector<UiQuad> want = alone(x, y, text, colour);
    return !want.empty() && contains(want, 0.0f);
  }
  // The same for a text starting at x on any line.
  bool drew_text_at_x(float x, const char* text, uint32_t colour) const {
    const std::vector<UiQuad> want = alone(x, 0.0f, text, colour);
    if (want.empty()) return false;
    for (const UiQuad& h : driver->quads(colour))
      if (same_glyph(h, want[0], h.y0() - want[0].y0()) && contains(want, h.y0() - want[0].y0())) return true;
    return false;
  }
  // Where the last frame drew the text in that colour (the first place in
  // draw order), as the point it was drawn at.
  std::optional<Point> text_origin(const char* text, uint32_t colour) const {
    const std::vector<UiQuad> want = alone(0.0f, 0.0f, text, colour);
    if (want.empty()) return std::nullopt;
    for (const UiQuad& h : driver->quads(colour)) {
      const float dx = h.x0() - want[0].x0(), dy = h.y0() - want[0].y0();
      if (h.texture != want[0].texture || h.v[0].u != want[0].v[0].u || h.v[0].v != want[0].v[0].v) continue;
      if (alone(dx, dy, text, colour).size() == want.size() && drew_text(dx, dy, text, colour)) return Point{dx, dy};
    }
    return std::nullopt;
  }
  float text_width(const char* text) const { return mvl_ui_text_width(ui(), text); }
  // The middle of a text the last frame drew in the text colour.
  Point text_centre(const char* text) const {
    const auto at = text_origin(text, style().text);
    EXPECT_TRUE(at.has_value()) << text;
    return at ? Point{at->x + text_width(text) / 2.0f, at->y + 6.0f} : Point{-100.0f, -100.0f};
  }
  bool shows(const char* text) const { return text_origin(text, style().text).has_value(); }

  // Hands the editor UI a list of asset paths kept by the rig (new storage
  // each time, as a host that rebuilds its buffers would).
  std::vector<std::string> asset_storage;
  std::vector<const char*> asset_pointers;
  void paths(const std::vector<std::string>& list) {
    asset_storage = list;
    asset_pointers.clear();
    for (const std::string& s : asset_storage) asset_pointers.push_back(s.c_str());
    mvl_editor_ui_asset_list(eu, asset_pointers.data(), static_cast<uint32_t>(asset_pointers.size()));
  }
  // Where the last frame drew the text in that colour (as for a text drawn
  // at (x, y)), in draw order. Glyphs are matched by their bottom right
  // corner, which a clip at the left or top leaves alone, within a pixel:
  // glyphs of a text at a fractional height snap each on its own. With
  // `cut_right` by their top left corner instead, which a clip at the right
  // (a field too narrow for its text) leaves alone.
  std::vector<Point> text_places(const char* text, uint32_t colour, bool cut_right = false) const {
    std::vector<Point> out;
    const std::vector<UiQuad> want = alone(0.0f, 0.0f, text, colour);
    if (want.empty()) return out;
    const int corner = cut_right ? 0 : 2;
    auto same = [corner](const UiQuad& q, const UiQuad& w) {
      return q.texture == w.texture && q.v[corner].u == w.v[corner].u && q.v[corner].v == w.v[corner].v;
    };
    const std::vector<UiQuad> have = driver->quads(colour);
    for (const UiQuad& h : have) {
      if (!same(h, want[0])) continue;
      const float dx = h.v[corner].x - want[0].v[corner].x, dy = h.v[corner].y - want[0].v[corner].y;
      bool all = true;
      for (const UiQuad& w : want) {
        bool found = false;
        for (const UiQuad& q : have)
          found = found || (same(q, w) && std::fabs(q.v[corner].x - (w.v[corner].x + dx)) < 1.0f &&
                            std::fabs(q.v[corner].y - (w.v[corner].y + dy)) < 1.0f);
        all = all && found;
      }
      if (all) out.push_back({dx, dy});
    }
    return out;
  }

  // Filled rectangles of one colour in the last frame, in draw order.
  std::vector<Rect> rects(uint32_t colour) const {
    std::vector<Rect> out;
    for (const UiQuad& q : driver->quads(colour)) out.push_back({q.x0(), q.y0(), q.x1() - q.x0(), q.y1() - q.y0()});
    return out;
  }

  // The glyph quads of a text drawn alone.
  std::vector<UiQuad> alone(float x, float y, const char* text, uint32_t colour) const {
    UiDriver d(font.get(), width(), height());
    d.frame([&](mvl_ui* u) { mvl_ui_text(u, x, y, text, colour); });
    return d.quads();
  }
  static bool same_glyph(const UiQuad& h, const UiQuad& w, float dy) {
    return h.texture == w.texture && h.x0() == w.x0() && h.y0() == w.y0() + dy && h.v[0].u == w.v[0].u &&
           h.v[0].v == w.v[0].v;
  }
  bool contains(const std::vector<UiQuad>& want, float dy) const {
    const std::vector<UiQuad> have = driver->quads(want[0].colour());
    for (const UiQuad& w : want) {
      bool found = false;
      for (const UiQuad& h : have) found = found || same_glyph(h, w, dy);
      if (!found) return false;
    }
    return true;
  }

  Rect viewport() const {
    Rect r;
    mvl_editor_ui_viewport_rect(eu, &r.x, &r.y, &r.w, &r.h);
    return r;
  }
  std::string layout() const {
    std::string text(mvl_editor_ui_layout_save(eu, nullptr, 0), '\0');
    mvl_editor_ui_layout_save(eu, text.data(), text.size() + 1);
    return text;
  }
};

// The default layout's text.
inline const char* const kDefaultLayout =
    "dock 1\n{ v 0.7400 { h 0.8000 { h 0.1800 { leaf 0 \"Hierarchy\" } { leaf 0 \"Scene\" \"Game\" } } "
    "{ leaf 0 \"Inspector\" } } { leaf 0 \"Project\" } }\n";

}  // namespace mvl_test
