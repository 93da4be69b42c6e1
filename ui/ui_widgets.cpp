// The basic widgets: labels, buttons, toggle buttons, checkboxes, sliders,
// progress bars, separators and images. Each lays itself out at the cursor,
// applies its interaction rule (click, press or drag), draws itself and
// returns what happened; none keeps state of its own between frames.
#include "ui/ui_internal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace mvl::ui {

// The three points are fractions of the box side b, so the tick scales with it. With b = 20 at 0,
// 0 it runs from 4, 10.4 down to 8.4, 14.8 and up to 16.4, 4.8.
void draw_tick(mvl_ui* ui, float x, float y, float b, uint32_t colour) {
  const float pts[6] = {x + 0.2f * b, y + 0.52f * b, x + 0.42f * b, y + 0.74f * b, x + 0.82f * b, y + 0.24f * b};
  draw_chevron(ui, pts, 2.0f, colour);
}

// p holds three x, y pairs; the two lines share the middle pair, which makes the corner.
void draw_chevron(mvl_ui* ui, const float p[6], float width, uint32_t colour) {
  mvl_ui_line(ui, p[0], p[1], p[2], p[3], width, colour);
  mvl_ui_line(ui, p[2], p[3], p[4], p[5], width, colour);
}

}  // namespace mvl::ui

using namespace mvl::ui;

namespace {

// The pressed look wins over hover, as a held button is usually under the mouse too.
uint32_t click_colour(const mvl_ui* ui, const ClickState& c) {
  return c.pressed_look ? ui->style.button_active : c.hovered ? ui->style.button_hover : ui->style.button;
}

}  // namespace

extern "C" {

// The label reserves the full available width however short its text is.
void mvl_ui_label(mvl_ui* ui, const char* text) {
  if (!ui) return;
  float x, y;
  next_rect(ui, available_width(ui), line_height(ui), &x, &y);
  mvl_ui_text(ui, x, y, text, ui->style.text);
}

// The text is formatted into a fixed buffer; vsnprintf cuts a longer result to 511 bytes and still
// terminates it.
void mvl_ui_label_fmt(mvl_ui* ui, const char* format, ...) {
  if (!ui || !format) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  mvl_ui_label(ui, text);
}

int32_t mvl_ui_button(mvl_ui* ui, const char* label) {
  if (!ui) return 0;
  const float h = widget_height(ui), tw = mvl_ui_text_width(ui, label);
  // Inside a row a button is as wide as its text plus a margin on both sides, so others fit beside
  // it; elsewhere it fills the line.
  const float w = ui->in_row ? tw + 2 * ui->style.margin : available_width(ui);
  float x, y;
  next_rect(ui, w, h, &x, &y);
  const ClickState c = click_rule(ui, widget_id(label, nullptr, x, y), x, y, w, h);
  mvl_ui_rect(ui, x, y, w, h, click_colour(ui, c));
  mvl_ui_text(ui, x + (w - tw) / 2, y + ui->style.widget_extra / 2, label, ui->style.text);
  return c.clicked ? 1 : 0;
}

// The caller owns the on state: a click is reported but on is not changed here, so the caller
// flips it and passes the new value next frame.
int32_t mvl_ui_toggle_button(mvl_ui* ui, const char* label, int32_t on) {
  if (!ui || !label) return 0;
  const mvl_ui_style& s = ui->style;
  const float h = widget_height(ui), w = available_width(ui);
  float x, y;
  next_rect(ui, w, h, &x, &y);
  const ClickState c = click_rule(ui, widget_id(label, nullptr, x, y), x, y, w, h);
  // On outranks hover, so a button that is on looks the same with the mouse over it.
  const uint32_t fill = on ? s.button_active : c.hovered ? s.button_hover : s.button;
  mvl_ui_rect(ui, x, y + 1, w, h - 2, fill);
  mvl_ui_rect_outline(ui, x, y + 1, w, h - 2, 1, s.border);
  mvl_ui_text(ui, x + (w - mvl_ui_text_width(ui, label)) / 2, y + s.widget_extra / 2, label, s.text);
  return c.clicked ? 1 : 0;
}

// Flips on the press itself, not through click_rule as the buttons do, and returns 1 in that
// frame. A value other than 0 counts as ticked and becomes 0.
int32_t mvl_ui_checkbox(mvl_ui* ui, const char* label, int32_t* value) {
  if (!ui || !value) return 0;
  const mvl_ui_style& s = ui->style;
  const float h = widget_height(ui), b = h - 8;
  float x, y;
  next_rect(ui, available_width(ui), h, &x, &y);
  // The hit area covers the box, the gap of 8 and the label, so a press on the text works as well.
  const bool hovered = hover(ui, x, y, b + 8 + mvl_ui_text_width(ui, label), h);
  int32_t result = 0;
  if (hovered && left_pressed(ui)) {
    *value = *value == 0 ? 1 : 0;
    result = 1;
  }
  mvl_ui_rect(ui, x, y + 4, b, b, hovered ? s.button_hover : s.field_bg);
  mvl_ui_rect_outline(ui, x, y + 4, b, b, 1, s.border);
  if (*value != 0) draw_tick(ui, x, y + 4, b, s.text);
  mvl_ui_text(ui, x + b + 8, y + s.widget_extra / 2, label, s.text);
  return result;
}

int32_t mvl_ui_slider(mvl_ui* ui, const char* label, float* value, float min, float max) {
  // The negated test turns away equal, reversed and NaN limits alike, which also keeps the
  // division by max - min below from dividing by zero.
  if (!ui || !value || !(min < max)) return 0;
  const mvl_ui_style& s = ui->style;
  const float h = widget_height(ui), w = available_width(ui);
  float x, y;
  next_rect(ui, w, h, &x, &y);
  const uint64_t id = widget_id(label, nullptr, x, y);
  int32_t result = 0;
  if (drag_rule(ui, id, x, y, w, h, nullptr) && w > 0) {
    // The value follows the mouse's place along the bar, not its travel. With x = 100, w = 200 and
    // a range of 0 to 10, a mouse at 150 gives t = 0.25 and the value 2.5; beyond the ends it
    // stays at min or max.
    const float t = std::clamp((ui->input.mouse_x - x) / w, 0.0f, 1.0f);
    const float v = min + t * (max - min);
    // Holding the mouse still reports no change, so a caller can treat 1 as a real edit.
    if (v != *value) {
      *value = v;
      result = 1;
    }
  }
  // A value the caller set outside the range is left as it is and shown in the caption; just the
  // drawn bar is clamped.
  const float fill = std::clamp((*value - min) / (max - min), 0.0f, 1.0f) * w;
  mvl_ui_rect(ui, x, y + 0.35f * h, w, 0.3f * h, s.field_bg);
  mvl_ui_rect(ui, x, y + 0.35f * h, fill, 0.3f * h, s.accent);
  if (h - 4 > 0) mvl_ui_rect(ui, x + fill - 4, y + 2, 8, h - 4, ui->active_id == id ? s.button_active : s.button_hover);
  char caption[160];
  std::snprintf(caption, sizeof caption, "%s: %.2f", label ? label : "", static_cast<double>(*value));
  mvl_ui_text(ui, x, y + s.widget_extra / 2, caption, s.text_dim);
  return result;
}

void mvl_ui_progress(mvl_ui* ui, float fraction, const char* text) {
  if (!ui) return;
  const mvl_ui_style& s = ui->style;
  const float h = widget_height(ui), w = available_width(ui);
  float x, y;
  next_rect(ui, w, h, &x, &y);
  mvl_ui_rect(ui, x, y, w, h, s.field_bg);
  // A fraction below 0 or above 1 draws an empty or a full bar.
  mvl_ui_rect(ui, x, y, std::clamp(fraction, 0.0f, 1.0f) * w, h, s.accent);
  if (text && *text) mvl_ui_text(ui, x + (w - mvl_ui_text_width(ui, text)) / 2, y + s.widget_extra / 2, text, s.text);
}

void mvl_ui_separator(mvl_ui* ui) {
  if (!ui) return;
  const float w = available_width(ui);
  float x, y;
  // The layout step is taken even when there is no width left to draw in.
  next_rect(ui, w, 1, &x, &y);
  if (w > 0) mvl_ui_rect(ui, x, y, w, 1, ui->style.border);
}

void mvl_ui_image(mvl_ui* ui, uint32_t texture, float w, float h, float u0, float v0, float u1, float v1,
                  uint32_t colour) {
  if (!ui) return;
  // A width of 0 or less asks for the full available width; the height is used as given.
  if (w <= 0) w = available_width(ui);
  float x, y;
  next_rect(ui, w, h, &x, &y);
  // Colour 0 means no tint and is replaced by opaque white.
  ui->quad(texture, x, y, x + w, y + h, u0, v0, u1, v1, colour ? colour : 0xFFFFFFFFu);
}

int32_t mvl_ui_image_button(mvl_ui* ui, uint32_t texture, float w, float h, float u0, float v0, float u1,
                            float v1) {
  if (!ui) return 0;
  if (w <= 0) w = available_width(ui);
  float x, y;
  next_rect(ui, w, h, &x, &y);
  char key[64];
  // With no label to build the id from, the texture and its upper texture corner stand in: texture
  // 7 at 0.5, 0 gives "img7_0.5_0.0".
  std::snprintf(key, sizeof key, "img%u_%.1f_%.1f", texture, static_cast<double>(u0), static_cast<double>(v0));
  const ClickState c = click_rule(ui, widget_id(key, nullptr, x, y), x, y, w, h);
  // The background reaches 2 beyond the image on all sides and shows as a frame around it; the
  // click area stays the image's own rectangle.
  mvl_ui_rect(ui, x - 2, y - 2, w + 4, h + 4, click_colour(ui, c));
  ui->quad(texture, x, y, x + w, y + h, u0, v0, u1, v1, 0xFFFFFFFFu);
  return c.clicked ? 1 : 0;
}

}  // extern "C"
