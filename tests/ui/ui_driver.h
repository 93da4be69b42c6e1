// Drives UI frames in tests: input per frame (mouse, buttons, keys, typed
// text), then a look-up of the finished frame's quads by colour, layer and
// texture. The font is a generated box font at 10 px (line height 10,
// ascent 8, every printable ASCII glyph a 6 x 8 box advancing 6, the space
// 3), or one the caller loaded and keeps.
#pragma once

#include "tests/ui/font_helpers.h"
#include "ui/ui_internal.h"

#include <string>
#include <vector>

namespace mvl_test {

struct UiQuad {
  mvl_ui_vertex v[6];
  uint32_t texture = 0;
  int32_t layer = 0;
  size_t record = 0;
  // The axis-aligned corners (first and third vertex) of a rectangle quad.
  float x0() const { return v[0].x; }
  float y0() const { return v[0].y; }
  float x1() const { return v[2].x; }
  float y1() const { return v[2].y; }
  uint32_t colour() const { return v[0].colour; }
};

class UiDriver {
 public:
  static constexpr uint32_t kFontTexture = 7;

  explicit UiDriver(float width = 800, float height = 600);
  // On the caller's font, which must outlive the driver.
  UiDriver(mvl_font* font, float width, float height);
  ~UiDriver();
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;

  mvl_ui* ui() const { return ui_; }
  mvl_font* font() const { return font_ptr_; }
  float width() const { return width_; }
  float height() const { return height_; }

  // Input of the next frame; mouse position and buttons persist, keys,
  // wheel and typed text last one frame.
  UiDriver& mouse(float x, float y) { in_.mouse_x = x; in_.mouse_y = y; return *this; }
  UiDriver& left(bool down) { in_.mouse_left = down; return *this; }
  UiDriver& right(bool down) { in_.mouse_right = down; return *this; }
  UiDriver& wheel(float notches) { in_.wheel = notches; return *this; }
  UiDriver& type(const char32_t* text);
  mvl_ui_input& input() { return in_; }

  // One whole frame: begin, the body, end.
  template <class F>
  void frame(F&& body) {
    mvl_ui_begin(ui_, width_, height_, &in_);
    body(ui_);
    mvl_ui_end(ui_);
    clear_edges();
  }

  // The finished frame's quads in draw order.
  std::vector<UiQuad> quads() const;
  std::vector<UiQuad> quads(uint32_t colour) const;
  std::vector<UiQuad> quads_in_layer(int32_t layer) const;

  // Paints the finished frame's triangles over a dark background (the font
  // texture sampled for its coverage, any other texture as white) and writes
  // it as a binary PPM into the test output folder, for a person to look at.
  void write_picture(const std::string& name) const;

 private:
  void clear_edges();

  float width_, height_;
  FontPtr font_;  // the box font, when the driver made it
  mvl_font* font_ptr_ = nullptr;
  mvl_ui* ui_ = nullptr;
  mvl_ui_input in_{};
};

}  // namespace mvl_test
