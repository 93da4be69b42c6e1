// Collapsible rows: section headers (chevron, optional section icon and
// enable box) and tree rows (indent, fold arrow, selection highlight). Both
// act on the press itself.
#include "ui/ui_internal.h"

#include <algorithm>

using namespace mvl::ui;

namespace {

constexpr uint32_t kHeaderRest = 0xFF3E3E3Eu;
constexpr uint32_t kHeaderHover = 0xFF484848u;
constexpr float kIndent = 12.0f;
// Width of the strip, counted from the indented edge, where a press folds the row; the label
// starts 2 pixels beyond it.
constexpr float kArrowHit = 14.0f;

// Any nonzero value counts as set and turns into 0, so the result is always 0 or 1.
int32_t flipped(int32_t v) { return v == 0 ? 1 : 0; }

// Returns 0 for no change, 1 when the section was folded or unfolded, 2 when the enable box was
// switched. The flags are flipped before anything is drawn, so the row shows its new state in the
// same frame.
int32_t header_row(mvl_ui* ui, const char* icon, const char* label, int32_t* open, int32_t* enabled) {
  if (!ui || !label) return 0;
  const mvl_ui_style& s = ui->style;
  const float a = line_height(ui) + 6, g = line_height(ui), w = available_width(ui);
  float x, y;
  next_rect(ui, w, a, &x, &y);
  const bool hovered = hover(ui, x, y, w, a);
  // The hit area is more generous than the drawn box: full row height, from 2 pixels left of the
  // box to the row's end. With x 0, w 200 and g 16 the box covers 180 to 196 and the mouse counts
  // from just past 178 to 200.
  const bool over_box = enabled && hovered && ui->input.mouse_x > x + w - g - 6;
  int32_t result = 0;
  if (hovered && left_pressed(ui)) {
    // The box is tested first, so pressing it never folds the section as well.
    if (over_box) {
      *enabled = flipped(*enabled);
      result = 2;
    } else if (open) {
      *open = flipped(*open);
      result = 1;
    }
  }

  mvl_ui_rect(ui, x, y, w, a, hovered ? kHeaderHover : kHeaderRest);
  mvl_ui_rect(ui, x, y, 3, a, s.accent);
  float cx = x + 8;
  float o = icon_size(ui);
  // An icon size that is unset or too tall for the row is replaced: with a line height of 16 the
  // row is 22, and a 24 pixel icon is drawn at 18.
  if (o <= 0 || o > a - 2) o = a - 4;
  // Without an `open` flag the section cannot be folded and is shown as open; a press on it then
  // returns 0.
  const bool is_open = !open || *open != 0;
  if (icon_draw(ui, is_open ? "chevron-down" : "chevron-right", cx, y + (a - o) / 2, o, s.text_dim)) {
    cx += o + 3;
  } else {
    // No icon was drawn, so the chevron is made of lines, and the pen moves by a fixed 14 instead
    // of the icon's width.
    const float c = x + 13, m = y + a / 2;
    const float closed[6] = {c - 1.5f, m - 3.5f, c + 2.5f, m, c - 1.5f, m + 3.5f};
    const float opened[6] = {c - 3.5f, m - 1.5f, c, m + 2.5f, c + 3.5f, m - 1.5f};
    draw_chevron(ui, is_open ? opened : closed, 1.6f, s.text_dim);
    cx += 14;
  }
  // The label shifts right only if the section icon was really drawn, so a missing icon leaves no
  // gap.
  if (icon && icon_draw(ui, icon, cx, y + (a - o) / 2, o, s.accent)) cx += o + 5;
  mvl_ui_text(ui, cx, y + 2, label, s.text);
  if (enabled) {
    const float bx = x + w - g - 4, by = y + 3;
    mvl_ui_rect(ui, bx, by, g, g, over_box ? s.button_hover : s.field_bg);
    mvl_ui_rect_outline(ui, bx, by, g, g, 1, s.border);
    if (*enabled != 0) draw_tick(ui, bx, by, g, s.text);
  }
  return result;
}

// `both_buttons`: the right button reports bit 1 and the fallback arrow is
// drawn with lines; otherwise the right button is ignored and the fallback
// arrow is a text triangle.
int32_t tree_row(mvl_ui* ui, const char* label, int32_t depth, int32_t has_children, int32_t* open,
                 int32_t selected, bool both_buttons) {
  if (!ui || !label) return 0;
  const mvl_ui_style& s = ui->style;
  const float h = line_height(ui) + 2, w = available_width(ui);
  float x, y;
  next_rect(ui, w, h, &x, &y);
  // Only the arrow and the label are indented; hover and highlight span the full row. Depth 2
  // starts 24 pixels in, and a negative depth counts as 0.
  const float ix = x + kIndent * static_cast<float>(std::max(depth, 0));
  // Children without an `open` flag give no arrow, since there would be nothing to flip.
  const bool has_arrow = has_children != 0 && open;
  const bool hovered = hover(ui, x, y, w, h);
  int32_t result = 0;
  if (hovered) {
    if (left_pressed(ui)) {
      const float mx = ui->input.mouse_x;
      // A press on the arrow changes `*open` but is not reported, so folding a row does not select
      // it. Anywhere else on the row it sets bit 0.
      if (has_arrow && mx >= ix && mx < ix + kArrowHit) *open = flipped(*open);
      else result |= 1;
    }
    // Independent of the left button and of the arrow strip, so both presses in one frame return
    // 3.
    if (both_buttons && mvl_ui_right_pressed(ui)) result |= 2;
  }

  // Selection takes precedence, so a selected row looks the same with or without the mouse over
  // it.
  if (selected) mvl_ui_rect(ui, x, y, w, h, s.accent);
  else if (hovered) mvl_ui_rect(ui, x, y, w, h, s.button_hover);
  if (has_arrow) {
    float size = icon_size(ui);
    // An unset or oversized icon is fitted to the row with 1 pixel free above and below.
    if (size <= 0 || size > h) size = h - 2;
    const bool is_open = *open != 0;
    if (!icon_draw(ui, is_open ? "chevron-down" : "chevron-right", ix + 1, y + (h - size) / 2, size, s.text_dim)) {
      if (both_buttons) {
        const float c = ix + 4, m = y + h / 2;
        const float opened[6] = {c - 3, m - 1.5f, c, m + 2.5f, c + 3, m - 1.5f};
        const float closed[6] = {c - 1.5f, m - 3, c + 2.5f, m, c - 1.5f, m + 3};
        draw_chevron(ui, is_open ? opened : closed, 1.5f, s.text_dim);
      } else {
        mvl_ui_text(ui, ix + 2, y + 1, is_open ? "\xE2\x96\xBE" : "\xE2\x96\xB8", s.text_dim);
      }
    }
  }
  // The offset is the same with or without an arrow, so labels at one depth line up.
  mvl_ui_text(ui, ix + 16, y + 1, label, s.text);
  return result;
}

}  // namespace

extern "C" {

int32_t mvl_ui_header(mvl_ui* ui, const char* label, int32_t* open, int32_t* enabled) {
  return header_row(ui, nullptr, label, open, enabled);
}

int32_t mvl_ui_header_icon(mvl_ui* ui, const char* icon, const char* label, int32_t* open, int32_t* enabled) {
  return header_row(ui, icon, label, open, enabled);
}

int32_t mvl_ui_tree_item(mvl_ui* ui, const char* label, int32_t depth, int32_t has_children, int32_t* open,
                         int32_t selected) {
  return tree_row(ui, label, depth, has_children, open, selected, false);
}

int32_t mvl_ui_tree_item_ex(mvl_ui* ui, const char* label, int32_t depth, int32_t has_children, int32_t* open,
                            int32_t selected) {
  return tree_row(ui, label, depth, has_children, open, selected, true);
}

}  // extern "C"
