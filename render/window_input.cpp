// The window's input state: keys, typed text, mouse, wheel, double clicks,
// size and close, as the editor reads them once per frame; and the queue
// that gives each poll the share of the events one frame can tell apart.
#include "render/window_internal.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <new>

namespace mvl {

namespace {

enum : uint32_t {
  kBackSpace = 0xFF08,
  kTab = 0xFF09,
  kReturn = 0xFF0D,
  kEscape = 0xFF1B,
  kHome = 0xFF50,
  kLeft = 0xFF51,
  kUp = 0xFF52,
  kRight = 0xFF53,
  kDown = 0xFF54,
  kEnd = 0xFF57,
  kF1 = 0xFFBE,
  kF5 = 0xFFC2,
  kShiftL = 0xFFE1,
  kShiftR = 0xFFE2,
  kControlL = 0xFFE3,
  kControlR = 0xFFE4,
  kMetaL = 0xFFE7,
  kMetaR = 0xFFE8,
  kAltL = 0xFFE9,
  kAltR = 0xFFEA,
  kDelete = 0xFFFF,
};

// The keysyms a key sets. Either Shift, Control or Alt key sets both sides, as
// the generic modifier keys do on the target; Meta is how many X keymaps name
// Alt with Shift held. Everything outside this set is not a key of the editor.
struct MappedKey {
  uint32_t keysyms[2];
  int count;
};

MappedKey map_key(uint32_t keysym) {
  if (keysym >= 'A' && keysym <= 'Z') return {{keysym + ('a' - 'A'), 0}, 1};
  if ((keysym >= 'a' && keysym <= 'z') || (keysym >= '0' && keysym <= '9') || keysym == ' ') {
    return {{keysym, 0}, 1};
  }
  if (keysym >= kF1 && keysym <= kF5) return {{keysym, 0}, 1};
  switch (keysym) {
    case kBackSpace:
    case kTab:
    case kReturn:
    case kEscape:
    case kHome:
    case kLeft:
    case kUp:
    case kRight:
    case kDown:
    case kEnd:
    case kDelete:
      return {{keysym, 0}, 1};
    case kShiftL:
    case kShiftR:
      return {{kShiftL, kShiftR}, 2};
    case kControlL:
    case kControlR:
      return {{kControlL, kControlR}, 2};
    case kAltL:
    case kAltR:
    case kMetaL:
    case kMetaR:
      return {{kAltL, kAltR}, 2};
    default:
      return {{0, 0}, 0};
  }
}

int64_t distance(int32_t a, int32_t b) { return a > b ? int64_t(a) - b : int64_t(b) - a; }

// Truncates toward zero (also left of or above the window), held inside the
// range of the result so that a tiny window cannot overflow it.
int32_t to_pixel(double v) {
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

}  // namespace

void WindowInput::poll_begin() {
  events_ = 0;
  std::fill(std::begin(presses_), std::end(presses_), uint8_t(0));
  std::fill(std::begin(repeats_), std::end(repeats_), uint8_t(0));
}

void WindowInput::key(uint32_t keysym, bool down) {
  // Escape asks to close on its way down only: auto-repeat of a held Escape
  // comes as more presses, and must not ask again once a close was taken back.
  const bool escape_pressed = down && keysym == kEscape && keys_[window_key_slot(kEscape)] == 0;
  const MappedKey mapped = map_key(keysym);
  if (mapped.count > 0) ++events_;
  for (int i = 0; i < mapped.count; ++i) {
    const uint32_t slot = window_key_slot(mapped.keysyms[i]);
    if (down) {
      if (keys_[slot] != 0 && repeats_[slot] < 255) ++repeats_[slot];
      if (presses_[slot] < 255) ++presses_[slot];
    }
    keys_[slot] = down ? 1 : 0;
  }
  if (escape_pressed && close_reason_ == 0) close_reason_ = 1;
}

uint32_t WindowInput::key_presses(uint32_t keysym, uint32_t* repeats) const {
  const uint32_t slot = window_key_slot(keysym);
  if (repeats != nullptr) *repeats = repeats_[slot];
  return presses_[slot];
}

bool WindowInput::alt_held() const { return keys_[window_key_slot(kAltL)] != 0 || keys_[window_key_slot(kAltR)] != 0; }

void WindowInput::text(uint32_t unit) {
  ++events_;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    high_surrogate_ = unit;  // a previous unpaired high half is dropped
    return;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    const uint32_t high = high_surrogate_;
    high_surrogate_ = 0;
    if (high == 0) return;
    unit = 0x10000u + ((high - 0xD800u) << 10) + (unit - 0xDC00u);
  } else {
    high_surrogate_ = 0;
  }
  // Control characters (Return, BackSpace, Tab, Ctrl+letter, Delete) are
  // keys, not text; with Alt held a key is a shortcut and types nothing.
  if (unit <= 31 || unit == 127 || unit > 0x10FFFF || alt_held()) return;
  push_text(unit);
}

void WindowInput::push_text(uint32_t code_point) {
  const uint32_t next = (ring_write_ + 1) % kWindowTextRing;
  if (next == ring_read_) return;  // full: 63 wait, the rest are dropped
  ring_[ring_write_] = code_point;
  ring_write_ = next;
}

uint32_t WindowInput::take_text(uint32_t* out, uint32_t capacity) {
  if (out == nullptr || capacity == 0) return 0;
  uint32_t n = 0;
  while (ring_read_ != ring_write_ && n + 1 < capacity) {
    out[n++] = ring_[ring_read_];
    ring_read_ = (ring_read_ + 1) % kWindowTextRing;
  }
  out[n] = 0;
  return n;
}

void WindowInput::button(uint32_t mask, bool down, int32_t x, int32_t y, uint32_t time_ms) {
  if (mask != kMouseLeft && mask != kMouseMiddle && mask != kMouseRight) return;
  ++events_;
  if (!down) {
    buttons_ &= ~mask;
    return;
  }
  buttons_ |= mask;
  if (mask != kMouseLeft) {
    click_pending_ = false;  // another button in between breaks the pair
    return;
  }
  // A second left press soon enough and close enough to the first makes a
  // double click; it ends the pair, so a third quick press starts a new one.
  // Unsigned difference: event times wrap around.
  if (click_pending_ && uint32_t(time_ms - click_time_) <= kDoubleClickMs &&
      distance(x, click_x_) <= kDoubleClickPixels && distance(y, click_y_) <= kDoubleClickPixels) {
    double_clicked_ = 1;
    click_pending_ = false;
    return;
  }
  click_pending_ = true;
  click_time_ = time_ms;
  click_x_ = x;
  click_y_ = y;
}

void WindowInput::double_click() {
  buttons_ |= kMouseLeft;
  double_clicked_ = 1;
  click_pending_ = false;  // a third quick press starts a new pair
}

void WindowInput::motion(int32_t x, int32_t y) {
  ++events_;
  mouse_x_ = x;
  mouse_y_ = y;
}

void WindowInput::wheel(float notches) {
  ++events_;
  wheel_ += notches;
}

float WindowInput::take_wheel() {
  const float w = wheel_;
  wheel_ = 0.0f;
  return w;
}

int WindowInput::take_double_click() {
  const int d = int(double_clicked_);
  double_clicked_ = 0;
  return d;
}

void WindowInput::scaled_mouse(uint32_t renderer_width, uint32_t renderer_height, int32_t* x, int32_t* y) const {
  const double fx = (renderer_width != 0 && width_ != 0) ? double(renderer_width) / double(width_) : 1.0;
  const double fy = (renderer_height != 0 && height_ != 0) ? double(renderer_height) / double(height_) : 1.0;
  if (x != nullptr) *x = to_pixel(double(mouse_x_) * fx);
  if (y != nullptr) *y = to_pixel(double(mouse_y_) * fy);
}

void WindowInput::resize(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return;
  // The platform also reports moves; only a new size needs a new swapchain.
  if (width == width_ && height == height_) return;
  ++events_;
  width_ = width;
  height_ = height;
  resized_ = true;
}

bool WindowInput::take_resized() {
  const bool r = resized_;
  resized_ = false;
  return r;
}

// The first close asked stands until it is taken back; a destroyed window
// is closed for good.
void WindowInput::close_request(bool destroyed) {
  ++events_;
  if (destroyed) {
    close_reason_ = -1;
  } else if (close_reason_ == 0) {
    close_reason_ = 2;
  }
}

int WindowInput::keep_open() {
  const int reason = close_reason_;
  if (reason > 0) close_reason_ = 0;
  return reason;
}

void WindowInput::focus_lost() {
  ++events_;
  for (uint8_t& k : keys_) k = 0;
  buttons_ = 0;
  click_pending_ = false;
}

bool WindowInput::take_exposed() {
  const bool e = exposed_;
  exposed_ = false;
  return e;
}

int WindowInput::cursor_wanted(uint32_t shape) const {
  const int s = shape >= kWindowCursorShapes ? 0 : int(shape);
  return s == cursor_shape_ ? -1 : s;
}

}  // namespace mvl

namespace mvl {

void WindowInput::apply(const platform::WindowEvent& e) {
  using Kind = platform::WindowEvent::Kind;
  static constexpr uint32_t kButtonMask[4] = {0, kMouseLeft, kMouseMiddle, kMouseRight};
  switch (e.kind) {
    case Kind::key_down:
    case Kind::key_up:
      key(e.code, e.kind == Kind::key_down);
      break;
    case Kind::text:
      text(e.code);
      break;
    case Kind::button_down:
    case Kind::button_up:
      if (e.code < 4) button(kButtonMask[e.code], e.kind == Kind::button_down, e.x, e.y, e.time_ms);
      break;
    case Kind::double_click:
      double_click();
      break;
    case Kind::motion:
      motion(e.x, e.y);
      break;
    case Kind::wheel:
      wheel(e.notches);
      break;
    case Kind::size:
      if (e.x > 0 && e.y > 0) resize(uint32_t(e.x), uint32_t(e.y));
      break;
    case Kind::close:
      close_request(e.code == platform::WindowEvent::kCloseDestroyed);
      break;
    case Kind::focus_lost:
      focus_lost();
      break;
    case Kind::expose:
      exposed();
      break;
  }
}

namespace {

using Event = platform::WindowEvent;

bool is_character_key(uint32_t keysym) {
  return (keysym >= 'a' && keysym <= 'z') || (keysym >= 'A' && keysym <= 'Z') || (keysym >= '0' && keysym <= '9') ||
         keysym == ' ';
}

// What a poll has taken so far, as far as the next event's fit goes.
struct PollShare {
  uint8_t touched[256] = {};  // key slots changed or pressed
  uint32_t buttons = 0;       // buttons changed
  bool pressed = false;       // a key other than a modifier went down, or a button changed
  bool typed = false;         // a code point the ring takes
  bool editing = false;       // an editing key went down
  bool moved = false;         // the pointer moved
  bool keys_changed = false;
};

// A code point the text ring would take (controls are keys).
bool typed_unit(uint32_t unit) { return unit > 31 && unit != 127; }

uint32_t button_mask(const Event& e) {
  if (e.kind == Event::Kind::double_click) return kMouseLeft;
  static constexpr uint32_t kMask[4] = {0, kMouseLeft, kMouseMiddle, kMouseRight};
  return e.code < 4 ? kMask[e.code] : 0;
}

bool fits(const PollShare& share, const WindowInput& in, const Event& e) {
  using Kind = Event::Kind;
  switch (e.kind) {
    case Kind::key_down:
    case Kind::key_up: {
      const MappedKey mapped = map_key(e.code);
      if (mapped.count == 0) return true;
      const bool down = e.kind == Kind::key_down;
      const bool held = in.key_down(mapped.keysyms[0]) != 0;
      if (!down && !held) return true;  // a release of nothing changes nothing
      const bool change = down != held;
      const uint32_t slot = window_key_slot(mapped.keysyms[0]);
      if (change && share.touched[slot]) return false;
      const bool modifier = mapped.count == 2;
      if (modifier && change && share.pressed) return false;
      if (!modifier && down && !is_character_key(e.code) && share.typed) return false;
      return true;
    }
    case Kind::text:
      return !(typed_unit(e.code) && share.editing);
    case Kind::button_down:
    case Kind::button_up:
    case Kind::double_click: {
      const uint32_t mask = button_mask(e);
      if (mask == 0) return true;
      return (share.buttons & mask) == 0 && !share.moved;
    }
    case Kind::motion:
      return share.buttons == 0;
    case Kind::focus_lost:
      return !share.keys_changed && share.buttons == 0;
    default:
      return true;
  }
}

// Records what the event, about to be applied, adds to the poll.
void note(PollShare& share, const Event& e) {
  using Kind = Event::Kind;
  switch (e.kind) {
    case Kind::key_down:
    case Kind::key_up: {
      const MappedKey mapped = map_key(e.code);
      if (mapped.count == 0) return;
      const bool down = e.kind == Kind::key_down;
      for (int i = 0; i < mapped.count; ++i) share.touched[window_key_slot(mapped.keysyms[i])] = 1;
      share.keys_changed = true;
      if (down && mapped.count == 1) {
        share.pressed = true;
        if (!is_character_key(e.code)) share.editing = true;
      }
      return;
    }
    case Kind::text:
      if (typed_unit(e.code)) share.typed = true;
      return;
    case Kind::button_down:
    case Kind::button_up:
    case Kind::double_click: {
      const uint32_t mask = button_mask(e);
      if (mask == 0) return;
      share.buttons |= mask;
      share.pressed = true;
      return;
    }
    case Kind::motion:
      share.moved = true;
      return;
    default:
      return;
  }
}

}  // namespace

bool InputQueue::push(const platform::WindowEvent& e) {
  try {
    waiting_.push_back(e);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void InputQueue::deliver(WindowInput& in) {
  in.poll_begin();
  PollShare share;
  while (!waiting_.empty()) {
    const platform::WindowEvent& e = waiting_.front();
    if (!fits(share, in, e)) break;
    note(share, e);
    in.apply(e);
    waiting_.pop_front();
  }
}

}  // namespace mvl
