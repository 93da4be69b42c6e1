// Layout: the cursor that widgets place themselves at, rows, spacing,
// panels with their own clip rectangle, scroll regions whose offsets persist
// by id, explicit clip rectangles and the label column of labelled fields.
#include "ui/ui_internal.h"

#include <algorithm>

namespace mvl::ui {

float widget_height(const mvl_ui* ui) { return line_height(ui) + ui->style.widget_extra; }

float available_width(const mvl_ui* ui) {
  // The full width between the margins, wherever the cursor stands: neither the part of a row
  // already used nor a scroll bar is taken off.
  return ui->in_panel ? ui->panel_w - 2 * ui->style.margin : ui->display_w;
}

// Hands out the cursor position first and then moves the cursor past the widget, so each call
// reserves space even if nothing is drawn there. In a row only x moves and h is ignored; a width
// of 0 or less then counts as the whole available width.
void next_rect(mvl_ui* ui, float w, float h, float* out_x, float* out_y) {
  if (out_x) *out_x = ui->cursor_x;
  if (out_y) *out_y = ui->cursor_y;
  if (ui->in_row) ui->cursor_x += (w > 0 ? w : available_width(ui)) + ui->style.spacing;
  else ui->cursor_y += h + ui->style.spacing;
}

float label_column(const mvl_ui* ui) { return ui->style.label_width > 0 ? ui->style.label_width : 62.0f; }

void field_rect(mvl_ui* ui, const char* label, float* out_x, float* out_y, float* out_w, float height) {
  const float avail = available_width(ui);
  float x, y;
  // The label and field share one layout slot of the full width, split afterwards: with 200
  // available and the default column of 62, the field starts 62 further right and is 138 wide.
  next_rect(ui, avail, height, &x, &y);
  float w = avail;
  if (label && *label) {
    mvl_ui_text(ui, x, y + 2, label, ui->style.text_dim);
    const float column = label_column(ui);
    x += column;
    w -= column;
  }
  if (out_x) *out_x = x;
  if (out_y) *out_y = y;
  if (out_w) *out_w = w;
}

void clip_push_inside(mvl_ui* ui, float x0, float y0, float x1, float y1) {
  if (!ui->clips.empty()) {
    const mvl_ui::Clip& c = ui->clips.back();
    x0 = std::max(x0, c.x0);
    y0 = std::max(y0, c.y0);
    x1 = std::min(x1, c.x1);
    y1 = std::min(y1, c.y1);
  }
  guarded([&] { ui->clips.push_back(mvl_ui::Clip{x0, y0, x1, y1}); });
}

void clip_pop_to(mvl_ui* ui, size_t depth) {
  // Comparing with the depth, rather than popping once, keeps the caller's clip in place when the
  // push before it failed for lack of memory.
  if (ui->clips.size() > depth) ui->clips.resize(depth);
}

void text_inside(mvl_ui* ui, float x0, float y0, float x1, float y1, float x, float y, const char* text,
                 uint32_t colour) {
  const size_t depth = ui->clips.size();
  clip_push_inside(ui, x0, y0, x1, y1);
  mvl_ui_text(ui, x, y, text, colour);
  clip_pop_to(ui, depth);
}

}  // namespace mvl::ui

using namespace mvl::ui;

namespace {

// The pointer goes into the vector, so it is valid only until the next insertion.
mvl_ui::ScrollOffset* find_offset(mvl_ui* ui, uint64_t id) {
  for (mvl_ui::ScrollOffset& s : ui->scroll_offsets)
    if (s.id == id) return &s;
  return nullptr;
}

// The next line starts below the row's declared height, not below its tallest widget: row_y 100,
// row_h 24 and spacing 4 put the cursor at 128.
void close_row(mvl_ui* ui) {
  if (!ui->in_row) return;
  ui->in_row = false;
  ui->cursor_x = ui->row_x;
  ui->cursor_y = ui->row_y + ui->row_h + ui->style.spacing;
}

// Unlike clip_push_inside, this takes the rectangle as given and does not cut it to the current
// clip.
void push_clip(mvl_ui* ui, float x0, float y0, float x1, float y1) {
  guarded([&] { ui->clips.push_back(mvl_ui::Clip{x0, y0, x1, y1}); });
}

}  // namespace

extern "C" {

void mvl_ui_row(mvl_ui* ui, float height) {
  if (!ui) return;
  // An open row must end before row_x and row_y are taken, or the new row would start at the old
  // one's right end.
  close_row(ui);
  ui->in_row = true;
  ui->row_h = height > 0 ? height : widget_height(ui);
  ui->row_x = ui->cursor_x;
  ui->row_y = ui->cursor_y;
}

void mvl_ui_row_end(mvl_ui* ui) {
  if (ui) close_row(ui);
}

void mvl_ui_spacing(mvl_ui* ui, float dy) {
  // Inside a row this lowers only the widgets still to come in it, because closing the row
  // computes cursor_y from row_y again.
  if (ui) ui->cursor_y += dy;
}

void mvl_ui_toolbar_gap(mvl_ui* ui, float gap) {
  if (!ui) return;
  if (ui->in_row) ui->cursor_x += gap;
  else ui->cursor_y += gap;
}

void mvl_ui_panel_begin(mvl_ui* ui, float x, float y, float w, float h, const char* title) {
  if (!ui) return;
  const mvl_ui_style& s = ui->style;
  mvl_ui_rect(ui, x, y, w, h, s.panel_bg);
  if (s.border_width > 0) mvl_ui_rect_outline(ui, x, y, w, h, s.border_width, s.border);
  ui->in_panel = true;
  ui->in_row = false;
  ui->panel_w = w;
  ui->panel_x = x;
  ui->panel_y = y;
  ui->cursor_x = x + s.margin;
  ui->cursor_y = y + s.margin;
  if (title && *title) {
    mvl_ui_text(ui, ui->cursor_x, ui->cursor_y, title, s.text);
    ui->cursor_y += line_height(ui) + s.spacing;
    // The cursor is already a full spacing below the title, so going back half of it centres the
    // line in that gap.
    if (w - 2 * s.margin > 0) mvl_ui_rect(ui, x + s.margin, ui->cursor_y - s.spacing / 2, w - 2 * s.margin, 1, s.border);
  }
  // The hover test still sees the clip rectangle below the panel's own.
  hover(ui, x, y, w, h);
  push_clip(ui, x, y, x + w, y + h);
  ui->panel_clip_depth = static_cast<int32_t>(ui->clips.size());
}

void mvl_ui_panel_end(mvl_ui* ui) {
  if (!ui) return;
  const size_t depth = static_cast<size_t>(std::max(ui->panel_clip_depth, 0));
  // Cuts to just below the panel's own clip, which also drops clips left open inside the panel: a
  // recorded depth of 3 leaves 2.
  if (depth > 0 && ui->clips.size() >= depth) ui->clips.resize(depth - 1);
  ui->in_panel = false;
  ui->panel_clip_depth = 0;
  if (ui->in_row) {
    ui->in_row = false;
    ui->cursor_y = ui->row_y + ui->row_h + ui->style.spacing;
  }
}

float mvl_ui_panel_width(const mvl_ui* ui) {
  if (!ui) return 0.0f;
  return ui->in_panel ? ui->panel_w : ui->display_w;
}

void mvl_ui_scroll_begin(mvl_ui* ui, const char* name, float height) {
  if (!ui) return;
  const float x = ui->cursor_x, y = ui->cursor_y, w = available_width(ui), h = height;
  // The id includes the position, so a region that moves gets a new entry and starts again at
  // offset 0.
  const uint64_t id = widget_id(name, "scroll", x, y);
  mvl_ui::ScrollOffset* entry = find_offset(ui, id);
  if (!entry) {
    guarded([&] { ui->scroll_offsets.push_back(mvl_ui::ScrollOffset{id, 0.0f, ui->frame}); });
    // Looked up again because the insertion may have moved the entries; it stays null if memory
    // ran out, and the region then works from offset 0.
    entry = find_offset(ui, id);
  }
  float offset = entry ? entry->offset : 0.0f;
  // A wheel step of -1 scrolls 32 pixels down. Only the lower bound is applied here, since the
  // content height is not known until mvl_ui_scroll_end.
  if (hover(ui, x, y, w, h) && ui->input.wheel != 0) offset -= ui->input.wheel * kScrollNotch;
  if (!(offset >= 0)) offset = 0;  // a NaN wheel too
  if (entry) {
    entry->offset = offset;
    entry->seen = ui->frame;
  }
  guarded([&] { ui->scroll_frames.push_back(mvl_ui::ScrollFrame{id, x, y, w, h, y}); });
  push_clip(ui, x, y, x + w, y + h);
  ui->cursor_x = x;
  // Content starts above the region by the offset, and the clip hides what sticks out.
  ui->cursor_y = y - offset;
}

void mvl_ui_scroll_end(mvl_ui* ui) {
  if (!ui || ui->scroll_frames.empty()) return;
  const mvl_ui::ScrollFrame f = ui->scroll_frames.back();
  ui->scroll_frames.pop_back();
  if (!ui->clips.empty()) ui->clips.pop_back();
  mvl_ui::ScrollOffset* entry = find_offset(ui, f.id);
  float offset = entry ? entry->offset : 0.0f;
  // How far the content moved the cursor, and the largest useful offset.
  const float content = offset + ui->cursor_y - f.content_y;
  // With the region at y 100, 200 high and offset 50, content starts at 50; if it ends at 550, its
  // height is 50 + 550 - 100 = 500 and the largest offset is 300.
  float most = content - f.h;
  if (most < 0) {
    offset = 0;
    most = 0;
  } else if (offset > most) {
    offset = most;
  }
  // This frame's content was already placed with the old offset, so a correction shows in the next
  // frame.
  if (entry) entry->offset = offset;
  if (most > 0) {
    const float bar_x = f.x + f.w - kScrollBarWidth;
    // The thumb takes the visible share of the track: 200 of 500 gives 80 pixels. At offset 150 of
    // 300 it sits 60 down its 120 pixels of travel.
    const float thumb = std::max(kScrollThumbMin, f.h * std::min(1.0f, f.h / content));
    if (f.h > 0) mvl_ui_rect(ui, bar_x, f.y, kScrollBarWidth, f.h, ui->style.field_bg);
    mvl_ui_rect(ui, bar_x, f.y + (f.h - thumb) * offset / most, kScrollBarWidth, thumb, ui->style.button_hover);
  }
  ui->cursor_x = ui->in_panel ? ui->panel_x + ui->style.margin : 0.0f;
  // The region takes up its fixed height in the layout, however short or long its content was.
  ui->cursor_y = f.y + f.h + ui->style.spacing;
}

void mvl_ui_clip_begin(mvl_ui* ui, float x, float y, float w, float h) {
  if (ui) push_clip(ui, x, y, x + w, y + h);
}

void mvl_ui_clip_end(mvl_ui* ui) {
  if (ui && !ui->clips.empty()) ui->clips.pop_back();
}

}  // extern "C"
