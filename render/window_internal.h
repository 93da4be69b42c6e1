// What the window's files share: the input state machine that turns neutral
// window events (keys as X11 keysyms, typed characters, buttons, motion, wheel,
// size, close and focus) into the state the editor reads once per frame, and
// the queue that hands each poll its share of the events, so that no press
// is lost to a slow frame. Neither knows anything of X or Vulkan, so both are
// tested with tables of events. Also the window's view of the device it
// presents with.
#pragma once

#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/mvl_native_window.h"

struct mvl_window;

namespace mvl {

// A 16-bit keysym's place in the key table: letters and digits keep their
// ASCII code, 0xFFxx keysyms take the complement of their low byte.
constexpr uint32_t window_key_slot(uint32_t keysym) { return ((keysym >> 8) ^ keysym) & 0xFFu; }

enum : uint32_t {
  kMouseLeft = 2,
  kMouseMiddle = 4,
  kMouseRight = 8,
};

inline constexpr uint32_t kWindowTextRing = 64;
inline constexpr uint32_t kWindowCursorShapes = 7;
inline constexpr uint32_t kDoubleClickMs = 500;
inline constexpr int32_t kDoubleClickPixels = 2;

class WindowInput {
 public:
  // The start of every poll, before its events: the poll's presses and its
  // count of events start again.
  void poll_begin();
  // Events of the last poll (input, size, close, focus, exposure): 0 when
  // the window had nothing to say, so a host whose frame would not change
  // can wait.
  uint32_t events() const { return events_; }

  // Events, in the order the platform layer delivers them.
  // `keysym` is the key's unshifted X11 keysym; unmapped keys are ignored. A
  // press of a key already held is an auto-repeat.
  void key(uint32_t keysym, bool down);
  // One typed code point, or one UTF-16 unit: surrogate halves are joined and
  // lone halves dropped, so the ring only ever holds whole code points.
  void text(uint32_t unit);
  // `mask` is one of kMouseLeft, kMouseMiddle, kMouseRight; `time_ms` is the
  // event's time in milliseconds (it may wrap).
  void button(uint32_t mask, bool down, int32_t x, int32_t y, uint32_t time_ms);
  // The second left press of a double click as the windowing system judged
  // it (by its own time and distance): held, and a double click.
  void double_click();
  void motion(int32_t x, int32_t y);
  void wheel(float notches);
  // The client area's new size; a zero dimension (a minimised window) is ignored.
  void resize(uint32_t width, uint32_t height);
  // The window manager's close button, or (destroyed) the window went away
  // under us, which no keep_open can take back.
  void close_request(bool destroyed = false);
  // Takes back a close that was asked: 1 Escape, 2 the close button; 0 when
  // none was asked, -1 when the window was destroyed (it stays closed).
  int keep_open();
  // Keys and buttons held while the window loses the focus would never see
  // their release: let go of all of them.
  void focus_lost();
  // The window's content was lost (uncovered, mapped): it wants the last
  // frame shown again.
  void exposed() {
    ++events_;
    exposed_ = true;
  }
  bool take_exposed();
  // One platform event, by its kind.
  void apply(const platform::WindowEvent& e);

  // Readers.
  bool open() const { return close_reason_ == 0; }
  int key_down(uint32_t keysym) const { return keys_[window_key_slot(keysym)]; }
  // The presses of the key in this poll, auto-repeats included; `repeats`
  // (may be null) receives how many of them were auto-repeats.
  uint32_t key_presses(uint32_t keysym, uint32_t* repeats) const;
  // Moves waiting code points into `out` (at most capacity - 1, then a 0).
  uint32_t take_text(uint32_t* out, uint32_t capacity);
  float take_wheel();
  int take_double_click();
  int32_t mouse_x() const { return mouse_x_; }
  int32_t mouse_y() const { return mouse_y_; }
  uint32_t buttons() const { return buttons_; }
  // The mouse in renderer pixels: scaled by renderer size over window size.
  void scaled_mouse(uint32_t renderer_width, uint32_t renderer_height, int32_t* x, int32_t* y) const;

  // Size as the swapchain last took it, and whether a resize waits.
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  void set_size(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
  }
  bool take_resized();

  // Cursor shapes: cursor_wanted() says which shape a request needs loaded
  // (-1 for none: the same shape is already shown), cursor_shown() records a
  // shape once it was loaded and set.
  int cursor_wanted(uint32_t shape) const;
  void cursor_shown(int shape) { cursor_shape_ = shape; }
  int cursor_shape() const { return cursor_shape_; }

 private:
  bool alt_held() const;
  void push_text(uint32_t code_point);

  uint8_t keys_[256] = {};
  uint8_t presses_[256] = {};  // in this poll, repeats included (at most 255)
  uint8_t repeats_[256] = {};
  uint32_t events_ = 0;
  bool exposed_ = false;
  uint32_t ring_[kWindowTextRing] = {};
  uint32_t ring_write_ = 0;
  uint32_t ring_read_ = 0;
  uint32_t high_surrogate_ = 0;  // a high half waiting for its low half
  int32_t mouse_x_ = 0;
  int32_t mouse_y_ = 0;
  uint32_t buttons_ = 0;
  float wheel_ = 0.0f;
  uint32_t double_clicked_ = 0;
  bool click_pending_ = false;  // a left press that a second one may pair with
  uint32_t click_time_ = 0;
  int32_t click_x_ = 0;
  int32_t click_y_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  bool resized_ = false;
  int close_reason_ = 0;  // 0 open, 1 Escape, 2 close button, -1 destroyed
  int cursor_shape_ = -1;
};

// The events the platform delivered and no poll took yet. A frame reads the
// input once, as state, so each poll takes only as many of them, in order,
// as one frame can tell apart: it stops before an event that would undo or
// blur one it took, and the next poll goes on from there. Every press is so
// seen by a frame of its own, held, with the modifiers it came with:
//   - a key or button changes once per poll: its release, or its next press,
//     waits for the next one (auto-repeats of a pressed key join it);
//   - a Shift, Control or Alt change waits when a key or button was pressed
//     before it in the poll;
//   - typed text and a press of an editing key (BackSpace, Return, arrows
//     and the like) do not share a poll in which the other came first;
//   - a button change and pointer motion do not follow each other in one
//     poll, so a press lands where the frame before it saw the pointer;
//   - losing the focus waits for a poll without key or button changes.
// The first event waiting always fits, so every poll takes at least one.
class InputQueue {
 public:
  // Appends one event; false when memory ran out (the event is lost).
  bool push(const platform::WindowEvent& e);
  // A new poll of `in`: poll_begin, then the events of this poll's share.
  void deliver(WindowInput& in);
  bool empty() const { return waiting_.empty(); }
  size_t size() const { return waiting_.size(); }

 private:
  std::deque<platform::WindowEvent> waiting_;
};

// What the window takes from the renderer. Opening on a record with no
// instance gives a window that only collects input (present reports -4).
struct WindowDevice {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  VkQueue queue = VK_NULL_HANDLE;
  VkCommandPool command_pool = VK_NULL_HANDLE;
  // The instance enabled VK_KHR_surface and the platform window's surface
  // extension (platform::kWindowSurfaceExtension).
  bool window_surface = false;
  bool swapchain = false;     // the device enabled VK_KHR_swapchain
  void* context = nullptr;
  // The target size, which mouse positions are scaled to.
  void (*target_size)(void* context, uint32_t* width, uint32_t* height) = nullptr;
  // The single-sample colour target as the last frame left it (R8G8B8A8_UNORM,
  // transfer-source layout); false before the first frame.
  bool (*frame)(void* context, VkImage* image, uint32_t* width, uint32_t* height) = nullptr;
};

// Opens a window on `device` (copied); `display` null means $DISPLAY.
mvl_window* window_open_on(const WindowDevice& device, const char* display, const char* title, uint32_t width,
                           uint32_t height, char* err, size_t err_size);

// For tests and screenshots: the platform window's connection and id (an X
// Display* and Window, or the HINSTANCE and HWND), and the swapchain's image
// count and format.
void* window_native_display(const mvl_window* window);
uintptr_t window_native_id(const mvl_window* window);
uint32_t window_image_count(const mvl_window* window);
VkFormat window_format(const mvl_window* window);

}  // namespace mvl
