// Icons from the attached icon atlas, drawn as one quad each in the atlas
// texture at whole pixels, and the square icon button with its tooltip.
// Every caller falls back to a drawn or text symbol when there is no atlas
// or the atlas lacks the icon.
#include "ui/ui_internal.h"

#include "ui/mvl_icons.h"

#include <cmath>

namespace mvl::ui {

namespace {

constexpr uint32_t kToggledIconTint = 0xFF101010u;
constexpr float kNoAtlasIconSize = 16.0f;

}  // namespace

bool icon_uv(const mvl_ui* ui, const char* name, float uv[4]) {
  if (!ui->icons || !name) return false;
  return mvl_icons_uv(ui->icons, name, &uv[0], &uv[1], &uv[2], &uv[3]) == 1;
}

float icon_size(const mvl_ui* ui) { return ui->icons ? mvl_icons_size(ui->icons) : 0.0f; }

bool icon_draw(mvl_ui* ui, const char* name, float x, float y, float size, uint32_t tint) {
  float uv[4];
  if (!icon_uv(ui, name, uv)) return false;
  if (size <= 0) size = icon_size(ui);
  // Whole pixels keep the atlas texels one to one.
  const float sx = std::floor(x + 0.5f), sy = std::floor(y + 0.5f);
  ui->quad(ui->icon_texture, sx, sy, sx + size, sy + size, uv[0], uv[1], uv[2], uv[3], tint ? tint : ui->style.text);
  return true;
}

}  // namespace mvl::ui

using namespace mvl::ui;

extern "C" {

void mvl_ui_icon_at(mvl_ui* ui, const char* name, float x, float y, float size, uint32_t tint) {
  if (ui) icon_draw(ui, name, x, y, size, tint);
}

void mvl_ui_icon(mvl_ui* ui, const char* name, float size, uint32_t tint) {
  if (!ui) return;
  if (size <= 0) size = ui->icons ? icon_size(ui) : kNoAtlasIconSize;
  float x, y;
  next_rect(ui, size, size, &x, &y);
  icon_draw(ui, name, x, y, size, tint);
}

int32_t mvl_ui_has_icon(const mvl_ui* ui, const char* name) {
  float uv[4];
  return ui && icon_uv(ui, name, uv) ? 1 : 0;
}

int32_t mvl_ui_icon_button(mvl_ui* ui, const char* icon, const char* tooltip, int32_t toggled) {
  if (!ui) return 0;
  const mvl_ui_style& s = ui->style;
  const float h = widget_height(ui);
  float x, y;
  next_rect(ui, h, h, &x, &y);
  const ClickState c = click_rule(ui, widget_id(icon, "icon", x, y), x, y, h, h);
  uint32_t fill;
  if (toggled) fill = c.pressed_look ? s.button_active : s.accent;
  else fill = c.pressed_look ? s.button_active : c.hovered ? s.button_hover : s.button;
  mvl_ui_rect(ui, x, y, h, h, fill);

  float u = icon_size(ui);
  if (u <= 0 || u > h - 4) u = h - 6;
  const uint32_t tint = toggled ? kToggledIconTint : s.text;
  if (!icon_draw(ui, icon, x + (h - u) / 2, y + (h - u) / 2, u, tint) && tooltip)
    mvl_ui_text(ui, x + (h - mvl_ui_text_width(ui, tooltip)) / 2, y + s.widget_extra / 2, tooltip, tint);
  if (c.hovered && !left_down(ui) && tooltip) tooltip_set(ui, tooltip, x, y + h + 6);
  return c.clicked ? 1 : 0;
}

}  // extern "C"
