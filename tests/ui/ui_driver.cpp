/*
 * Turns the draw records of a finished frame into data that tests can check and into a picture.
 * The quad look-ups copy vertices out of the records in draw order, and the filtered ones run over
 * that full list, so they keep its order. The picture writer reads the same records but rasterises
 * them triangle by triangle on the CPU. Input gathered in in_ reaches the ui when a frame begins
 * and is cut back to its held state after the frame ends.
 */
#include "tests/ui/ui_driver.h"

#include "tests/support/test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mvl_test {

UiDriver::UiDriver(float width, float height) : width_(width), height_(height) {
  font_ = load_font(box_font(32, 126), 10.0f);
  font_ptr_ = font_.get();
  ui_ = mvl_ui_create(font_ptr_, kFontTexture);
}

// font_ stays empty here, so the caller keeps ownership of the font.
UiDriver::UiDriver(mvl_font* font, float width, float height) : width_(width), height_(height), font_ptr_(font) {
  ui_ = mvl_ui_create(font_ptr_, kFontTexture);
}

// The body runs before the members are destroyed, so the ui goes while a font held by font_ still
// exists.
UiDriver::~UiDriver() { mvl_ui_destroy(ui_); }

UiDriver& UiDriver::type(const char32_t* text) {
  // Clearing first keeps the tail of a longer earlier text from surviving. At most 8 characters
  // fit in one frame, and the rest are dropped.
  std::memset(in_.typed, 0, sizeof in_.typed);
  for (int i = 0; i < 8 && text[i]; ++i) in_.typed[i] = static_cast<uint32_t>(text[i]);
  return *this;
}

void UiDriver::clear_edges() {
  // Starting from zero means a field lasts one frame unless it is copied here.
  mvl_ui_input keep{};
  keep.mouse_x = in_.mouse_x;
  keep.mouse_y = in_.mouse_y;
  keep.mouse_left = in_.mouse_left;
  keep.mouse_right = in_.mouse_right;
  keep.shift = in_.shift;
  keep.ctrl = in_.ctrl;
  in_ = keep;
}

std::vector<UiQuad> UiDriver::quads() const {
  std::vector<UiQuad> out;
  const mvl_ui_draw* draws = nullptr;
  uint32_t n = mvl_ui_draws(ui_, &draws);
  for (uint32_t r = 0; r < n; ++r) {
    int32_t layer = 0;
    // A draw record is matched to its batch by the address of its vertices; without a match the
    // layer stays 0.
    for (size_t b = 0; b < ui_->batch_count; ++b)
      if (ui_->batches[b].vertices.data() == draws[r].vertices) layer = ui_->batches[b].layer;
    for (uint32_t i = 0; i + 6 <= draws[r].count; i += 6) {
      UiQuad q;
      std::memcpy(q.v, draws[r].vertices + i, sizeof q.v);
      q.texture = draws[r].texture;
      q.layer = layer;
      q.record = r;
      out.push_back(q);
    }
  }
  return out;
}

std::vector<UiQuad> UiDriver::quads(uint32_t colour) const {
  std::vector<UiQuad> out;
  for (const UiQuad& q : quads())
    if (q.colour() == colour) out.push_back(q);
  return out;
}

std::vector<UiQuad> UiDriver::quads_in_layer(int32_t layer) const {
  std::vector<UiQuad> out;
  for (const UiQuad& q : quads())
    if (q.layer == layer) out.push_back(q);
  return out;
}

void UiDriver::write_picture(const std::string& name) const {
  const int w = static_cast<int>(width_), h = static_cast<int>(height_);
  std::vector<float> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 0.08f);
  int32_t aw = 0, ah = 0;
  const uint8_t* atlas = mvl_font_atlas(font_ptr_, &aw, &ah);
  const mvl_ui_draw* draws = nullptr;
  uint32_t n = mvl_ui_draws(ui_, &draws);
  for (uint32_t r = 0; r < n; ++r) {
    for (uint32_t t = 0; t + 3 <= draws[r].count; t += 3) {
      const mvl_ui_vertex* v = draws[r].vertices + t;
      auto edge = [](const mvl_ui_vertex& a, const mvl_ui_vertex& b, float x, float y) {
        return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
      };
      // Twice the signed area. Dividing by it makes the weights positive inside for either
      // winding; zero would divide by zero. For (0,0), (4,0), (0,4) it is 16, and the pixel centre
      // (0.5, 0.5) gets weights 0.75, 0.125 and 0.125.
      float area = edge(v[0], v[1], v[2].x, v[2].y);
      if (area == 0) continue;
      // Clamping the bounds to the picture keeps the writes to rgb in range.
      int x0 = std::max(0, static_cast<int>(std::floor(std::min({v[0].x, v[1].x, v[2].x}))));
      int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max({v[0].x, v[1].x, v[2].x}))));
      int y0 = std::max(0, static_cast<int>(std::floor(std::min({v[0].y, v[1].y, v[2].y}))));
      int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max({v[0].y, v[1].y, v[2].y}))));
      uint32_t c = v[0].colour;
      float cr = float(c & 0xFF) / 255, cg = float(c >> 8 & 0xFF) / 255, cb = float(c >> 16 & 0xFF) / 255;
      float ca = float(c >> 24) / 255;
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          float px = float(x) + 0.5f, py = float(y) + 0.5f;
          float b0 = edge(v[1], v[2], px, py) / area, b1 = edge(v[2], v[0], px, py) / area;
          float b2 = 1 - b0 - b1;
          if (b0 < 0 || b1 < 0 || b2 < 0) continue;
          float coverage = 1;
          if (draws[r].texture == kFontTexture && atlas) {
            float u = b0 * v[0].u + b1 * v[1].u + b2 * v[2].u, vv = b0 * v[0].v + b1 * v[1].v + b2 * v[2].v;
            // A coordinate of 1 would land one past the last texel.
            int tx = std::clamp(static_cast<int>(u * float(aw)), 0, aw - 1);
            int ty = std::clamp(static_cast<int>(vv * float(ah)), 0, ah - 1);
            coverage = float(atlas[ty * aw + tx]) / 255;
          }
          float a = ca * coverage;
          float* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3];
          // Blends over what earlier records left, so record order matters.
          p[0] = p[0] * (1 - a) + cr * a;
          p[1] = p[1] * (1 - a) + cg * a;
          p[2] = p[2] * (1 - a) + cb * a;
        }
      }
    }
  }
  std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  // Adding 0.5 rounds to nearest: the background 0.08 gives 20.4, stored as 20.
  for (float f : rgb) bytes.push_back(static_cast<uint8_t>(std::clamp(f, 0.0f, 1.0f) * 255 + 0.5f));
  write_bytes(output_dir() + "/" + name, bytes.data(), bytes.size());
}

}  // namespace mvl_test
