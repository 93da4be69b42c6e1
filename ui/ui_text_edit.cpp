// The one text edit engine behind text fields, rename boxes and number
// fields. At most one field is edited at a time: the context holds the edit
// buffer with its caret and selection, and the edited field is recognised by
// its id. Each call handles activation, mouse selection, cursor keys,
// deletion, typed characters, the live copy, ending and committing,
// horizontal scrolling and drawing, in that order.
#include "ui/ui_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mvl::ui {

namespace {

constexpr size_t kEditMax = sizeof(mvl_ui::TextEdit::buffer) - 1;  // bytes of text
constexpr uint32_t kSelectionFill = 0xFF875D2Cu;
constexpr uint32_t kCaretColour = 0xFFE0E0E0u;

uint32_t text_length(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }

uint32_t prev_boundary(const char* s, uint32_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && utf8_continuation(s[i])) --i;
  return i;
}

uint32_t next_boundary(const char* s, uint32_t i, uint32_t len) {
  if (i >= len) return len;
  ++i;
  while (i < len && utf8_continuation(s[i])) ++i;
  return i;
}

// The UTF-8 bytes of a code point; 0 for one that has no encoding (a
// surrogate half or a value beyond U+10FFFF).
int encode_utf8(uint32_t cp, char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | cp >> 6);
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | cp >> 12);
    out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  if (cp > 0x10FFFF) return 0;
  out[0] = static_cast<char>(0xF0 | cp >> 18);
  out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Editing operations on the edit buffer; each leaves caret and anchor on the
// code point boundary where it worked.
struct Editor {
  mvl_ui::TextEdit& e;
  bool changed = false;

  uint32_t lo() const { return std::min(e.caret, e.anchor); }
  uint32_t hi() const { return std::max(e.caret, e.anchor); }

  void remove(uint32_t from, uint32_t to) {
    const uint32_t len = text_length(e.buffer);
    std::memmove(e.buffer + from, e.buffer + to, len - to + 1);
    e.caret = e.anchor = from;
    changed = true;
  }
  bool remove_selection() {
    if (e.caret == e.anchor) return false;
    remove(lo(), hi());
    return true;
  }
  // Whether `c` occurs in the text outside the selection: what is left once
  // typing replaces the selection.
  bool has_outside_selection(char c) const {
    const uint32_t len = text_length(e.buffer);
    for (uint32_t i = 0; i < len; ++i)
      if (e.buffer[i] == c && (i < lo() || i >= hi())) return true;
    return false;
  }

  // Left and Right step once per press of the frame; Home and End go all
  // the way at once.
  void cursor_keys(const mvl_ui_input& in) {
    const uint32_t len = text_length(e.buffer);
    if (in.select_all) {
      e.anchor = 0;
      e.caret = len;
    }
    for (int32_t n = in.key_left; n > 0; --n) {
      if (in.shift) e.caret = prev_boundary(e.buffer, e.caret);
      else if (e.caret != e.anchor) e.caret = e.anchor = lo();
      else e.caret = e.anchor = prev_boundary(e.buffer, e.caret);
    }
    for (int32_t n = in.key_right; n > 0; --n) {
      if (in.shift) e.caret = next_boundary(e.buffer, e.caret, len);
      else if (e.caret != e.anchor) e.caret = e.anchor = hi();
      else e.caret = e.anchor = next_boundary(e.buffer, e.caret, len);
    }
    if (in.key_home) {
      e.caret = 0;
      if (!in.shift) e.anchor = 0;
    }
    if (in.key_end) {
      e.caret = len;
      if (!in.shift) e.anchor = len;
    }
  }

  // BackSpace and Delete remove once per press of the frame.
  void deletion(const mvl_ui_input& in) {
    for (int32_t n = in.key_backspace; n > 0; --n) {
      if (!remove_selection() && e.caret > 0) remove(prev_boundary(e.buffer, e.caret), e.caret);
    }
    for (int32_t n = in.key_delete; n > 0; --n) {
      if (remove_selection()) continue;
      const uint32_t len = text_length(e.buffer);
      if (e.caret < len) remove(e.caret, next_boundary(e.buffer, e.caret, len));
    }
  }

  // A number edit takes digits, one leading '-' and one '.' (',' typed as
  // '.'), each judged on the text that stays once the selection goes.
  bool numeric_accepts(uint32_t& cp) const {
    if (cp >= '0' && cp <= '9') return true;
    if (cp == '-') return lo() == 0 && !has_outside_selection('-');
    if (cp == '.' || cp == ',') {
      cp = '.';
      return !has_outside_selection('.');
    }
    return false;
  }

  void typed(const mvl_ui_input& in) {
    for (uint32_t cp : in.typed) {
      if (cp == 0) break;
      if (cp <= 27) continue;
      if (e.numeric ? !numeric_accepts(cp) : (cp < 32 || cp == 127)) continue;
      char bytes[4];
      const int n = encode_utf8(cp, bytes);
      if (n == 0) continue;
      remove_selection();
      const uint32_t len = text_length(e.buffer);
      if (len + static_cast<uint32_t>(n) > kEditMax) continue;
      std::memmove(e.buffer + e.caret + n, e.buffer + e.caret, len - e.caret + 1);
      std::memcpy(e.buffer + e.caret, bytes, static_cast<size_t>(n));
      e.caret += static_cast<uint32_t>(n);
      e.anchor = e.caret;
      changed = true;
    }
  }
};

void end_edit(mvl_ui::TextEdit& e) {
  e.editing = false;
  e.drag_selecting = false;
  e.id = 0;
}

}  // namespace

void text_edit_start(mvl_ui* ui, uint64_t id, const char* text, size_t size, bool numeric) {
  mvl_ui::TextEdit& e = ui->edit;
  if (e.editing && e.id != id) {
    // Taken over by a field drawn before the edited one: its own field,
    // drawn later in this frame, still commits what was typed.
    ui->replaced.id = e.id;
    std::memcpy(ui->replaced.buffer, e.buffer, sizeof e.buffer);
    ui->replaced.dirty = e.dirty;
  }
  e.editing = true;
  e.id = id;
  e.numeric = numeric;
  e.just_activated = true;
  e.drag_selecting = false;
  e.scroll_x = 0;
  e.dirty = false;
  e.seen = true;
  copy_text(e.buffer, sizeof e.buffer, text ? text : "", text ? strnlen(text, size) : 0);
  e.anchor = 0;
  e.caret = text_length(e.buffer);
}

namespace {

// Ends the edit by Return, Tab or a press outside: a non-live field gets the
// text only when the user changed it, so a click and Return leave a number
// exactly as it was.
int32_t commit(mvl_ui::TextEdit& e, char* buffer, size_t size, bool live, int32_t* done) {
  int32_t result = 0;
  if (!live && e.dirty) {
    copy_text(buffer, size, e.buffer, text_length(e.buffer));
    result = 1;
  }
  end_edit(e);
  if (done) *done = 1;
  return result;
}

void draw_edit(mvl_ui* ui, float x, float y, float w, float h, uint32_t colour, float inset) {
  mvl_ui::TextEdit& e = ui->edit;
  const float visible = std::max(8.0f, w - 2 * inset);
  const float cw = prefix_width(ui, e.buffer, e.caret);
  const float tw = mvl_ui_text_width(ui, e.buffer);
  float s = 0;
  if (tw > visible) {
    s = e.scroll_x;
    if (cw - s > visible) s = cw - visible;
    if (cw - s < 0) s = cw;
    if (tw - s < visible) s = tw - visible;
    if (s < 0) s = 0;
  }
  e.scroll_x = s;
  const float ox = x + inset - s;
  e.origin_x = ox;

  const size_t depth = ui->clips.size();
  clip_push_inside(ui, x + 1, y, x + w - 1, y + h);
  if (e.caret != e.anchor) {
    const float a = prefix_width(ui, e.buffer, std::min(e.caret, e.anchor));
    const float b = prefix_width(ui, e.buffer, std::max(e.caret, e.anchor));
    mvl_ui_rect(ui, ox + a, y + 2, b - a, h - 4, kSelectionFill);
  }
  mvl_ui_text(ui, ox, y + (h - line_height(ui)) / 2, e.buffer, colour ? colour : ui->style.text);
  if (h - 4 > 0) mvl_ui_rect(ui, ox + cw, y + 2, 1, h - 4, kCaretColour);
  clip_pop_to(ui, depth);
}

}  // namespace

size_t utf8_fit(const char* s, size_t n) {
  size_t i = n, trail = 0;
  while (i > 0 && trail < 3 && utf8_continuation(s[i - 1])) {
    --i;
    ++trail;
  }
  if (i == 0) return n;  // continuation bytes only: no code point to keep whole
  const auto lead = static_cast<unsigned char>(s[i - 1]);
  const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (lead < 0xC0 && trail > 0) return n;  // stray continuation bytes: nothing to split
  return 1 + trail >= need ? n : i - 1;
}

void copy_text(char* dst, size_t size, const char* src, size_t len) {
  if (size == 0) return;
  if (len > size - 1) len = utf8_fit(src, size - 1);
  std::memmove(dst, src, len);
  dst[len] = 0;
}

float prefix_width(const mvl_ui* ui, const char* text, size_t n) {
  if (!ui->font || !text) return 0.0f;
  float width = 0.0f;
  uint32_t pos = 0;
  while (pos < n) {
    const uint32_t cp = mvl_utf8_next(text, &pos);
    if (cp == 0) break;
    if (const mvl_glyph* g = mvl_font_glyph(ui->font, cp)) width += g->advance;
  }
  return width;
}

uint32_t caret_at(const mvl_ui* ui, const char* text, float origin_x, float mouse_x) {
  if (!text) return 0;
  uint32_t best = 0;
  float best_distance = std::fabs(origin_x - mouse_x);
  float width = 0.0f;
  uint32_t pos = 0;
  for (uint32_t cp = mvl_utf8_next(text, &pos); cp != 0; cp = mvl_utf8_next(text, &pos)) {
    if (ui->font)
      if (const mvl_glyph* g = mvl_font_glyph(ui->font, cp)) width += g->advance;
    if (utf8_continuation(text[pos])) continue;
    const float distance = std::fabs(origin_x + width - mouse_x);
    if (distance < best_distance) {
      best = pos;
      best_distance = distance;
    }
  }
  return best;
}

int32_t text_field_impl(mvl_ui* ui, uint64_t id, float x, float y, float w, float h, char* buffer, size_t size,
                        bool numeric, bool live, int32_t* done, uint32_t colour, float inset) {
  if (done) *done = 0;
  mvl_ui::TextEdit& e = ui->edit;
  bool edited = e.editing && e.id == id;
  if (!edited && ui->replaced.id != 0 && ui->replaced.id == id) {
    ui->replaced.id = 0;
    if (done) *done = 1;
    if (live || !ui->replaced.dirty) return 0;  // a live field already holds the text
    copy_text(buffer, size, ui->replaced.buffer, text_length(ui->replaced.buffer));
    return 1;
  }

  bool hovered = false;
  if (!ui->popup_last) {
    hovered = ui->inside(x, y, w, h);
    if (hovered) {
      ui->wants_mouse = true;
      ui->cursor_shape = MVL_UI_CURSOR_TEXT;
    }
  } else if (!edited) {
    return 0;
  }
  if (edited) e.seen = true;

  const mvl_ui_input& in = ui->input;
  if (left_pressed(ui)) {
    if (hovered && !edited) {
      text_edit_start(ui, id, buffer, size, numeric);
      e.drag_selecting = true;
    } else if (hovered) {
      if (in.double_click) {
        e.anchor = 0;
        e.caret = text_length(e.buffer);
      } else {
        e.caret = e.anchor = caret_at(ui, e.buffer, e.origin_x, in.mouse_x);
        e.drag_selecting = true;
      }
    } else if (edited) {
      return commit(e, buffer, size, live, done);
    } else {
      return 0;
    }
  } else {
    if (!edited) return 0;
    if (e.drag_selecting && left_down(ui) && !e.just_activated) e.caret = caret_at(ui, e.buffer, e.origin_x, in.mouse_x);
  }

  Editor ed{e};
  ed.cursor_keys(in);
  ed.deletion(in);
  ed.typed(in);
  if (ed.changed) e.dirty = true;
  const int32_t live_change = live && ed.changed ? 1 : 0;

  if (live) copy_text(buffer, size, e.buffer, text_length(e.buffer));
  if (take_escape(ui)) {
    end_edit(e);
    return live_change;
  }
  if (in.key_return || in.key_tab) return commit(e, buffer, size, live, done) | live_change;

  draw_edit(ui, x, y, w, h, colour, inset);
  e.just_activated = false;
  return live_change;
}

void text_edit_frame_end(mvl_ui* ui) {
  // An edit whose field was not drawn (a header folded it away, a scroll
  // moved it to another id) ends here, so the host's shortcuts work again.
  if (ui->edit.editing && !ui->edit.seen) end_edit(ui->edit);
  ui->edit.seen = false;
  ui->replaced.id = 0;
}

}  // namespace mvl::ui
