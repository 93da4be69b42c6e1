// The dropdown choice: a box showing the current item and, while open, a
// list on top of everything else (its own root in the dropdown layer) that
// the mouse and the keys choose from. One dropdown is open at a time; the
// context remembers which, and the highlighted row.
#include "ui/ui_internal.h"

#include <algorithm>
#include <cmath>

using namespace mvl::ui;

namespace {

constexpr float kListMinWidth = 90.0f;

struct ListRect {
  float x, y, w, h, row;
};

// Below the box, else above it, else wherever it fits; never off the
// display's top or left edge.
ListRect place_list(const mvl_ui* ui, float x, float y, float w, float h, const char* const* items, int32_t count) {
  float widest = 0;
  for (int32_t i = 0; i < count; ++i) widest = std::max(widest, mvl_ui_text_width(ui, items[i]));
  ListRect l;
  l.row = line_height(ui) + 6;
  l.h = static_cast<float>(count) * l.row + 4;
  l.w = std::max({kListMinWidth, w, widest + 28});
  l.x = x;
  l.y = y + h;
  if (ui->display_h < y + h + l.h) {
    l.y = y - l.h;
    if (l.y < 0) l.y = ui->display_h - l.h - 2;
  }
  if (ui->display_w < x + l.w) l.x = ui->display_w - l.w - 2;
  l.x = std::max(l.x, 0.0f);
  l.y = std::max(l.y, 0.0f);
  return l;
}

void draw_box(mvl_ui* ui, float x, float y, float w, float h, bool open, bool hovered, const char* text) {
  const mvl_ui_style& s = ui->style;
  mvl_ui_rect(ui, x, y + 1, w, h - 2, open || hovered ? s.button_hover : s.field_bg);
  mvl_ui_rect_outline(ui, x, y + 1, w, h - 2, 1, open ? s.accent : s.border);
  const float c = x + w - 11, m = y + h / 2;
  // The choice stops short of the chevron.
  text_inside(ui, x + 1, y, c - 5, y + h, x + 6, y + (h - line_height(ui)) / 2, text, s.text);
  const float chevron[6] = {c - 3.5f, m - 2, c, m + 2, c + 3.5f, m - 2};
  draw_chevron(ui, chevron, 1.5f, s.text_dim);
}

void draw_list(mvl_ui* ui, const ListRect& l, int32_t highlight, int32_t current, const char* const* items,
               int32_t count) {
  const mvl_ui_style& s = ui->style;
  mvl_ui_rect(ui, l.x + 2, l.y + 3, l.w, l.h, s.shadow);
  mvl_ui_rect(ui, l.x, l.y, l.w, l.h, s.panel_bg);
  mvl_ui_rect_outline(ui, l.x, l.y, l.w, l.h, 1, s.accent);
  for (int32_t j = 0; j < count; ++j) {
    const float ry = l.y + 2 + static_cast<float>(j) * l.row;
    if (j == highlight) mvl_ui_rect(ui, l.x + 1, ry, l.w - 2, l.row, s.accent);
    if (j == current) {
      const float cx = l.x + 8, m = ry + l.row / 2;
      const float check[6] = {cx - 3, m, cx - 1, m + 3, cx + 4, m - 3.5f};
      draw_chevron(ui, check, 1.6f, s.text);
    }
    mvl_ui_text(ui, l.x + 18, ry + 3, items[j], s.text);
  }
}

}  // namespace

namespace mvl::ui {

void dropdown_frame_end(mvl_ui* ui) {
  // A dropdown whose box was not drawn (its panel folded or hidden) cannot
  // be closed by its user any more: close it, or the editor's shortcuts stay
  // blocked behind an invisible list.
  mvl_ui::Dropdown& d = ui->dropdown;
  if (d.open_id && !d.seen) {
    d.open_id = 0;
    d.highlight = -1;
  }
  d.seen = false;
}

}  // namespace mvl::ui

extern "C" {

int32_t mvl_ui_option_at(mvl_ui* ui, const char* id_label, float x, float y, float w, float h, int32_t* index,
                         const char* const* items, int32_t count) {
  if (!ui || !index || !items || count < 1) return 0;
  *index = std::clamp(*index, 0, count - 1);
  mvl_ui::Dropdown& d = ui->dropdown;
  const uint64_t id = widget_id(id_label, "opt", x, y);
  bool open = d.open_id == id;
  const bool hovered = (open || !ui->popup_last) && ui->inside(x, y, w, h);
  if (hovered) ui->wants_mouse = true;
  if (hovered && !open && left_pressed(ui)) {
    d.open_id = id;
    d.opened_now = id;
    d.highlight = *index;
    open = true;
  }
  draw_box(ui, x, y, w, h, open, hovered, items[*index]);
  if (!open) {
    d.opened_now = 0;
    return 0;
  }
  d.seen = true;

  // The list: no clip, its own layer and root, and not blocked by a window.
  std::vector<mvl_ui::Clip> saved_clips;
  saved_clips.swap(ui->clips);
  const bool saved_blocked = ui->windows.blocked;
  ui->windows.blocked = false;
  mvl_ui_layer_push(ui, MVL_UI_LAYER_DROPDOWN);
  const ListRect l = place_list(ui, x, y, w, h, items, count);
  mvl_ui_root_begin(ui, "##dropdown", l.x, l.y, l.w, l.h);

  const mvl_ui_input& in = ui->input;
  const bool over_list = ui->inside(l.x, l.y, l.w, l.h);
  int32_t row = -1;
  if (over_list) {
    const float t = std::trunc((in.mouse_y - l.y - 2) / l.row);
    if (t < static_cast<float>(count)) row = static_cast<int32_t>(std::max(t, 0.0f));
  }
  if (row >= 0) d.highlight = row;
  // One row per press of the frame.
  if (in.key_down > 0) d.highlight = std::clamp(d.highlight + in.key_down, 0, count - 1);
  else if (in.key_up > 0) d.highlight = std::clamp(d.highlight - in.key_up, 0, count - 1);
  if (in.key_home) d.highlight = 0;
  if (in.key_end) d.highlight = count - 1;
  draw_list(ui, l, d.highlight, *index, items, count);

  const bool highlighted = d.highlight >= 0 && d.highlight < count;
  const bool enter = in.key_return && highlighted;
  int32_t choice = -1;
  bool close = false, decided = false;
  if (left_pressed(ui) && d.opened_now != id) {
    if (row >= 0) {
      choice = enter ? d.highlight : row;
      decided = true;
    } else if (!over_list) {
      if (enter) choice = d.highlight;
      else close = true;
      decided = true;
    }
  }
  if (!decided) {
    if (enter) choice = d.highlight;
    else if (take_escape(ui)) close = true;
  }
  int32_t result = 0;
  if (choice >= 0) {
    result = choice != *index ? 1 : 0;
    *index = choice;
    close = true;
  }
  if (close) {
    d.open_id = 0;
    d.highlight = -1;
  } else {
    popup_shown(ui, false);
    ui->wants_mouse = true;
  }

  mvl_ui_root_end(ui);
  mvl_ui_layer_pop(ui);
  ui->windows.blocked = saved_blocked;
  ui->clips.swap(saved_clips);
  d.opened_now = 0;
  return result;
}

int32_t mvl_ui_option(mvl_ui* ui, const char* label, int32_t* index, const char* const* items, int32_t count) {
  if (!ui || !index || !items || count < 1) return 0;
  float x, y, w;
  const float h = widget_height(ui);
  field_rect(ui, label, &x, &y, &w, h);
  return mvl_ui_option_at(ui, label, x, y, w, h, index, items, count);
}

}  // extern "C"
