// Number widgets: number fields that edit a float as text through the edit
// engine (the vector ones with drag handles), and drag boxes that change a
// float by horizontal mouse motion. Numbers are written as "%.4g" and read
// back without the locale.
#include "ui/ui_internal.h"

#include "platform/mvl_numtext.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace mvl::ui {

namespace {

// A magnitude below 0.0001 would need an exponent at four significant
// digits ("6.597e-06", which a narrow field cut to "6.597e-0" and so showed
// as 6.597): what the field shows of it is 0, as four decimals would.
constexpr float kShownAsZero = 1e-4f;

size_t fmt_digits(char* text, size_t size, float value, int digits) {
  if (std::fabs(value) < kShownAsZero) value = 0.0f;  // also -0: "0"
  const auto r = std::to_chars(text, text + size, static_cast<double>(value), std::chars_format::general, digits);
  return r.ec == std::errc() ? static_cast<size_t>(r.ptr - text) : 0;
}

}  // namespace

void num_fmt(char* buffer, size_t size, float value) {
  if (!buffer || size == 0) return;
  char text[32];
  copy_text(buffer, size, text, fmt_digits(text, sizeof text, value, 4));
}

void num_fmt_fit(const mvl_ui* ui, char* buffer, size_t size, float value, float width) {
  if (!buffer || size == 0) return;
  char text[32];
  for (int digits = 4;; --digits) {
    const size_t n = fmt_digits(text, sizeof text - 1, value, digits);
    text[n] = '\0';
    // Only an exponent gives up digits: a plain number cut at the edge
    // still reads from its start.
    if (digits == 1 || std::memchr(text, 'e', n) == nullptr || mvl_ui_text_width(ui, text) <= width) {
      copy_text(buffer, size, text, n);
      return;
    }
  }
}

float num_parse(const char* text, float fallback) {
  if (!text || !*text) return fallback;
  double v = 0;
  if (mvl::text_to_double(text, text + std::strlen(text), &v) == text) return fallback;
  // A number beyond the float range (41 typed digits) would become an
  // infinite position in the document and the world: keep the old value.
  if (!(std::fabs(v) <= static_cast<double>(FLT_MAX))) return fallback;
  return static_cast<float>(v);
}

}  // namespace mvl::ui

using namespace mvl::ui;

namespace {

constexpr float kHandleWidth = 13.0f;
constexpr float kNumberInset = 5.0f;
constexpr float kDefaultSpeed = 0.01f;
constexpr uint32_t kHandleHot = 0xFFFFFFFFu;
constexpr char kAxes[3] = {'X', 'Y', 'Z'};
constexpr uint32_t kAxisTints[3] = {0xFF4040E6u, 0xFF4DD95Au, 0xFFF2804Du};

// Stores v (clamped when min < max) when it differs from *value.
int32_t store(float* value, float v, float min, float max) {
  if (min < max) v = std::clamp(v, min, max);
  if (v == *value || (std::isnan(v) && std::isnan(*value))) return 0;
  *value = v;
  return 1;
}

float drag_dx(const mvl_ui* ui) { return ui->input.mouse_x - ui->prev.mouse_x; }

// The three parts of a vector row: (w - 8) / 3 wide with 4 pixels between.
float part_x(float x, float w, int i) { return x + static_cast<float>(i) * ((w - 8) / 3 + 4); }
float part_w(float w) { return (w - 8) / 3; }

// One number field at a rectangle; with a handle label a 13-pixel drag
// handle sits at its left. Typed text changes the value only when an edit
// the user changed is committed.
int32_t num_field_at(mvl_ui* ui, float x, float y, float w, float h, float* value, float speed, float min, float max,
                     const char* id_label, uint32_t handle_tint, const char* handle_label) {
  const mvl_ui_style& s = ui->style;
  const uint64_t id = widget_id(id_label, "num", x, y);
  float bx = x, bw = w;
  bool handle_hovered = false;
  if (handle_label) {
    bx += kHandleWidth;
    bw -= kHandleWidth;
    handle_hovered = hover(ui, x, y, kHandleWidth, h);
    if (handle_hovered) ui->cursor_shape = MVL_UI_CURSOR_RESIZE_H;
  }
  mvl_ui_rect(ui, bx, y + 1, bw, h - 2, s.field_bg);
  char text[64];
  num_fmt(text, sizeof text, *value);
  int32_t result = 0;
  if (text_field_impl(ui, id, bx, y, bw, h, text, sizeof text, true, false, nullptr, s.text, kNumberInset))
    result |= store(value, num_parse(text, *value), min, max);
  const bool edited = ui->edit.editing && ui->edit.id == id;
  mvl_ui_rect_outline(ui, bx, y + 1, bw, h - 2, 1, edited ? s.accent : s.border);

  const float ty = y + (h - line_height(ui)) / 2;
  if (handle_label) {
    if (!edited) {
      if (handle_hovered && left_pressed(ui)) ui->active_id = id;
      if (ui->active_id == id && left_down(ui)) {
        result |= store(value, *value + drag_dx(ui) * speed, min, max);
        ui->cursor_shape = MVL_UI_CURSOR_RESIZE_H;
      } else if (ui->active_id == id) {
        ui->active_id = 0;
      }
    }
    const bool hot = handle_hovered || ui->active_id == id;
    mvl_ui_text(ui, x + 2, ty, handle_label, hot ? kHandleHot : handle_tint ? handle_tint : s.text_dim);
  }
  if (!edited) {
    // A narrow panel leaves less room than the number needs: what does not
    // fit is cut at the box's edge, never drawn over the next field.
    num_fmt_fit(ui, text, sizeof text, *value, bw - 2 * kNumberInset);
    text_inside(ui, bx + 1, y, bx + bw - 1, y + h, bx + kNumberInset, ty, text, s.text);
  }
  return result;
}

// One drag box: the value follows the mouse's horizontal motion while the
// box is held, wherever the mouse goes. No clamping.
int32_t drag_float_at(mvl_ui* ui, uint64_t id, float x, float y, float w, float h, float* value, float speed,
                      const char* prefix, uint32_t bar_tint) {
  const mvl_ui_style& s = ui->style;
  bool hovered = false, dragging;
  if (ui->popup_last) dragging = ui->active_id == id && left_down(ui);
  else dragging = drag_rule(ui, id, x, y, w, h, &hovered);
  int32_t result = 0;
  if (dragging) {
    const float dx = drag_dx(ui);
    if (dx != 0) {
      *value += dx * speed;
      result = 1;
    }
  }
  mvl_ui_rect(ui, x, y + 2, w, h - 4, ui->active_id == id ? s.button_active : hovered ? s.button_hover : s.field_bg);
  if (bar_tint && h - 4 > 0) mvl_ui_rect(ui, x, y + 2, 3, h - 4, bar_tint);
  char number[32], text[160];
  const float room = w - 7 - 2 - (prefix ? mvl_ui_text_width(ui, prefix) + mvl_ui_text_width(ui, " ") : 0.0f);
  num_fmt_fit(ui, number, sizeof number, *value, room);
  if (prefix) std::snprintf(text, sizeof text, "%s %s", prefix, number);
  else std::snprintf(text, sizeof text, "%s", number);
  text_inside(ui, x + 1, y, x + w - 1, y + h, x + 7, y + s.widget_extra / 2, text, s.text);
  return result;
}

float speed_or_default(float speed) { return speed > 0 ? speed : kDefaultSpeed; }

// A labelled field row of the standard height: the field's rectangle.
struct FieldRow {
  float x, y, w, h;
};
FieldRow field_row(mvl_ui* ui, const char* label) {
  FieldRow r{0, 0, 0, widget_height(ui)};
  field_rect(ui, label, &r.x, &r.y, &r.w, r.h);
  return r;
}

}  // namespace

extern "C" {

int32_t mvl_ui_num_field(mvl_ui* ui, const char* label, float* value, float speed, float min, float max,
                         const char* id_label) {
  (void)speed;  // a plain number field has no drag handle
  if (!ui || !value) return 0;
  const auto [x, y, w, h] = field_row(ui, label);
  return num_field_at(ui, x, y, w, h, value, 0, min, max, id_label ? id_label : label, 0, nullptr);
}

int32_t mvl_ui_num_vec3(mvl_ui* ui, const char* label, float* xyz, float speed) {
  if (!ui || !xyz) return 0;
  const auto [x, y, w, h] = field_row(ui, label);
  int32_t result = 0;
  for (int i = 0; i < 3; ++i) {
    char id_label[128];
    std::snprintf(id_label, sizeof id_label, "%s:%c", label ? label : "vec", kAxes[i]);
    const char handle[2] = {kAxes[i], 0};
    result |= num_field_at(ui, part_x(x, w, i), y, part_w(w), h, &xyz[i], speed_or_default(speed), 0, 0, id_label,
                           kAxisTints[i], handle);
  }
  return result;
}

int32_t mvl_ui_drag_float(mvl_ui* ui, const char* label, float* value, float speed) {
  if (!ui || !value) return 0;
  const auto [x, y, w, h] = field_row(ui, label);
  return drag_float_at(ui, widget_id(label, "drag", x, y), x, y, w, h, value, speed_or_default(speed), nullptr, 0);
}

int32_t mvl_ui_drag_vec3(mvl_ui* ui, const char* label, float* xyz, float speed) {
  if (!ui || !xyz) return 0;
  const auto [x, y, w, h] = field_row(ui, label);
  int32_t result = 0;
  for (int i = 0; i < 3; ++i) {
    const float px = part_x(x, w, i);
    const uint64_t id = widget_id(label, "vec", px, y) ^ (static_cast<uint64_t>(i + 1) * kVectorPartMix);
    const char prefix[2] = {kAxes[i], 0};
    result |= drag_float_at(ui, id, px, y, part_w(w), h, &xyz[i], speed_or_default(speed), prefix, kAxisTints[i]);
  }
  return result;
}

}  // extern "C"
