// The text widgets on the edit engine: a labelled text field, a text field
// at an explicit rectangle and the inline rename box of tree rows. All are
// live: the caller's buffer receives the text every frame while edited.
#include "ui/ui_internal.h"

#include <algorithm>

using namespace mvl::ui;

namespace {

constexpr float kTextInset = 4.0f;

// Box, engine, outline (accent while edited) and, while the field is not
// edited, the caller's text cut at the box's edges.
int32_t text_box(mvl_ui* ui, uint64_t id, float x, float y, float w, float h, float box_y, float box_h, char* buffer,
                 size_t size, int32_t* done, bool always_accent) {
  const mvl_ui_style& s = ui->style;
  mvl_ui_rect(ui, x, box_y, w, box_h, s.field_bg);
  const int32_t result = text_field_impl(ui, id, x, y, w, h, buffer, size, false, true, done, s.text, kTextInset);
  const bool edited = ui->edit.editing && ui->edit.id == id;
  mvl_ui_rect_outline(ui, x, box_y, w, box_h, 1, always_accent || edited ? s.accent : s.border);
  if (!edited) text_inside(ui, x + 1, y, x + w - 1, y + h, x + kTextInset, y + (h - line_height(ui)) / 2, buffer, s.text);
  return result;
}

}  // namespace

extern "C" {

int32_t mvl_ui_input_text(mvl_ui* ui, const char* label, char* buffer, size_t size) {
  if (!ui || !buffer || size < 2) return 0;
  const float h = widget_height(ui);
  float x, y, w;
  field_rect(ui, label, &x, &y, &w, h);
  return text_box(ui, widget_id(label, "text", x, y), x, y, w, h, y + 1, h - 2, buffer, size, nullptr, false);
}

int32_t mvl_ui_text_field(mvl_ui* ui, const char* id_label, float x, float y, float w, float h, char* buffer,
                          size_t size, int32_t* done) {
  if (done) *done = 0;
  if (!ui || !buffer || size < 2) return 0;
  return text_box(ui, widget_id(id_label, "field", x, y), x, y, w, h, y + 1, h - 2, buffer, size, done, false);
}

int32_t mvl_ui_tree_rename(mvl_ui* ui, char* buffer, size_t size, int32_t depth) {
  if (!ui || !buffer || size < 2) return -1;
  const float row_h = line_height(ui) + 2, avail = available_width(ui);
  float x, y;
  next_rect(ui, avail, row_h, &x, &y);
  const uint64_t id = widget_id("rename", nullptr, x, y);
  // Another field's edit ends the rename; when that field took it over in
  // this frame, the live copies already put the text into the buffer.
  if (ui->replaced.id == id) {
    ui->replaced.id = 0;
    return 1;
  }
  if (ui->edit.editing && ui->edit.id != id) return 1;
  if (!ui->edit.editing) text_edit_start(ui, id, buffer, size, false);
  const float bx = x + 12.0f * static_cast<float>(std::max(depth, 0)) + 14, by = y + 1, bh = line_height(ui);
  int32_t done = 0;
  text_box(ui, id, bx, by, x + avail - bx, bh, by, bh, buffer, size, &done, true);
  return done;
}

}  // extern "C"
