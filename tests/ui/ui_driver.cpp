#include "tests/ui/ui_driver.h"

#include <cstring>

namespace mvl_test {

UiDriver::UiDriver(float width, float height) : width_(width), height_(height) {
  font_ = load_font(box_font(32, 126), 10.0f);
  ui_ = mvl_ui_create(font_.get(), kFontTexture);
}

UiDriver::~UiDriver() { mvl_ui_destroy(ui_); }

UiDriver& UiDriver::type(const char32_t* text) {
  std::memset(in_.typed, 0, sizeof in_.typed);
  for (int i = 0; i < 8 && text[i]; ++i) in_.typed[i] = static_cast<uint32_t>(text[i]);
  return *this;
}

void UiDriver::clear_edges() {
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

}  // namespace mvl_test
