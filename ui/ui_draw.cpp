// Drawing primitives: filled rectangles, outlines, thick lines and text. All
// of them sample the font atlas (shapes at its white texel), so a run of
// shapes and text in one layer stays in one draw record.
#include "ui/ui_internal.h"

#include <algorithm>
#include <cmath>

namespace mvl::ui {

float line_height(const mvl_ui* ui) { return mvl_font_line_height(ui->font); }

}  // namespace mvl::ui

namespace {

// Liang-Barsky: cuts the segment to the clip rectangle; false when nothing
// of it is inside.
bool clip_segment(const mvl_ui::Clip& c, float& x0, float& y0, float& x1, float& y1) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float p[4] = {-dx, dx, -dy, dy};
  const float q[4] = {x0 - c.x0, c.x1 - x0, y0 - c.y0, c.y1 - y0};
  float t0 = 0.0f, t1 = 1.0f;
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0f) {
      if (q[i] < 0.0f) return false;
      continue;
    }
    float r = q[i] / p[i];
    if (p[i] < 0.0f) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
  }
  const float sx = x0, sy = y0;
  x0 = sx + t0 * dx;
  y0 = sy + t0 * dy;
  x1 = sx + t1 * dx;
  y1 = sy + t1 * dy;
  return true;
}

}  // namespace

extern "C" {

void mvl_ui_rect(mvl_ui* ui, float x, float y, float w, float h, uint32_t colour) {
  if (!ui || !(w > 0.0f) || !(h > 0.0f)) return;
  ui->quad(ui->font_texture, x, y, x + w, y + h, ui->white_u, ui->white_v, ui->white_u, ui->white_v, colour);
}

void mvl_ui_rect_outline(mvl_ui* ui, float x, float y, float w, float h, float t, uint32_t colour) {
  if (!ui) return;
  mvl_ui_rect(ui, x, y, w, t, colour);
  mvl_ui_rect(ui, x, y + h - t, w, t, colour);
  mvl_ui_rect(ui, x, y, t, h, colour);
  mvl_ui_rect(ui, x + w - t, y, t, h, colour);
}

void mvl_ui_line(mvl_ui* ui, float x0, float y0, float x1, float y1, float width, uint32_t colour) {
  if (!ui) return;
  if (!ui->clips.empty() && !clip_segment(ui->clips.back(), x0, y0, x1, y1)) return;
  const float dx = x1 - x0, dy = y1 - y0;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (!(len >= 1e-4f)) return;  // NaN ends draw nothing either
  const float w = std::max(0.5f, width);
  const float nx = -dy * w / len / 2, ny = dx * w / len / 2;
  const float u = ui->white_u, v = ui->white_v;
  // Already clipped once; the quad rule would cut the corners a second time.
  mvl::ui::guarded([&] {
    mvl_ui::Batch& b = ui->batch_for(ui->font_texture);
    const mvl_ui_vertex q[6] = {{x0 + nx, y0 + ny, u, v, colour}, {x1 + nx, y1 + ny, u, v, colour},
                                {x1 - nx, y1 - ny, u, v, colour}, {x0 + nx, y0 + ny, u, v, colour},
                                {x1 - nx, y1 - ny, u, v, colour}, {x0 - nx, y0 - ny, u, v, colour}};
    b.vertices.insert(b.vertices.end(), q, q + 6);
  });
}

void mvl_ui_text(mvl_ui* ui, float x, float y, const char* utf8, uint32_t colour) {
  if (!ui || !ui->font || !utf8) return;
  float baseline = y + mvl_font_ascent(ui->font);
  const float step = mvl_font_line_height(ui->font);
  float pen = x;
  uint32_t pos = 0;
  for (uint32_t cp = mvl_utf8_next(utf8, &pos); cp != 0; cp = mvl_utf8_next(utf8, &pos)) {
    if (cp == '\n') {
      pen = x;
      baseline += step;
      continue;
    }
    const mvl_glyph* g = mvl_font_glyph(ui->font, cp);
    if (!g) continue;
    if (g->x1 > g->x0) {
      ui->quad(ui->font_texture, pen + g->x0, baseline + g->y0, pen + g->x1, baseline + g->y1, g->u0, g->v0, g->u1,
               g->v1, colour);
    }
    pen += g->advance;
  }
}

float mvl_ui_text_width(const mvl_ui* ui, const char* utf8) {
  if (!ui || !ui->font) return 0.0f;
  return mvl_font_measure(ui->font, utf8, nullptr);
}

}  // extern "C"
