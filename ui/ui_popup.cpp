// Popup menus: a caller-owned popup (corner and open flag) drawn as a menu
// of rows above everything but the tooltip. While it is drawn it blocks the
// mouse for the widgets after it and for the whole next frame; a press
// outside it or Escape closes it.
#include "ui/ui_internal.h"

#include <algorithm>
#include <cmath>

using namespace mvl::ui;

extern "C" {

void mvl_ui_popup_open(mvl_ui_popup* popup, float x, float y) {
  if (!popup) return;
  popup->x = x;
  popup->y = y;
  popup->open = 1;
}

void mvl_ui_popup_close(mvl_ui_popup* popup) {
  if (popup) popup->open = 0;
}

int32_t mvl_ui_popup_menu(mvl_ui* ui, mvl_ui_popup* popup, const mvl_ui_menu_item* items, uint32_t count) {
  if (!ui || !popup || !popup->open || !items || count == 0) return -2;
  // Escape closes the menu as a press outside it does, and is used up.
  if (take_escape(ui)) {
    popup->open = 0;
    return -1;
  }
  const mvl_ui_style& s = ui->style;
  float widest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    float w = mvl_ui_text_width(ui, items[i].label);
    if (items[i].shortcut) w += mvl_ui_text_width(ui, items[i].shortcut) + 24;
    widest = std::max(widest, w);
  }
  const float w = widest + 54, r = line_height(ui) + 8, h = static_cast<float>(count) * r + 8;
  float x = popup->x, y = popup->y;
  if (ui->display_w < x + w) x = ui->display_w - w - 4;
  if (ui->display_h < y + h) y = ui->display_h - h - 4;
  x = std::max(x, 0.0f);
  y = std::max(y, 0.0f);

  std::vector<mvl_ui::Clip> saved_clips;
  saved_clips.swap(ui->clips);
  mvl_ui_layer_push(ui, MVL_UI_LAYER_POPUP);
  mvl_ui_rect(ui, x + 2, y + 3, w, h, s.shadow);
  mvl_ui_rect(ui, x, y, w, h, s.panel_bg);
  mvl_ui_rect_outline(ui, x, y, w, h, 1, s.border);

  const float mx = ui->input.mouse_x, my = ui->input.mouse_y;
  const bool over = mx >= x && mx < x + w && my >= y && my < y + h;
  int64_t hovered_row = -1;
  if (over) {
    const float t = std::max(std::trunc((my - y - 4) / r), 0.0f);
    if (t < static_cast<float>(count)) hovered_row = static_cast<int64_t>(t);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const float ry = y + 4 + static_cast<float>(i) * r;
    if (static_cast<int64_t>(i) == hovered_row) mvl_ui_rect(ui, x + 1, ry, w - 2, r, s.button_hover);
    float lx = x + 8;
    if (items[i].icon && icon_draw(ui, items[i].icon, x + 8, ry + 4, r - 8, s.text_dim)) lx += r - 2;
    mvl_ui_text(ui, lx, ry + 4, items[i].label, s.text);
    if (items[i].shortcut)
      mvl_ui_text(ui, x + w - 8 - mvl_ui_text_width(ui, items[i].shortcut), ry + 4, items[i].shortcut, s.text_dim);
  }
  mvl_ui_layer_pop(ui);
  ui->clips.swap(saved_clips);

  ui->wants_mouse = true;
  popup_shown(ui, true);
  if (!left_pressed(ui)) return -2;
  if (hovered_row >= 0) {
    popup->open = 0;
    return static_cast<int32_t>(hovered_row);
  }
  if (over) return -2;  // the margin below the last row
  popup->open = 0;
  return -1;
}

}  // extern "C"
