// Our stand-in for the Win32 window on this machine: one top-level Xlib window
// that turns X events into neutral window events (keys as unshifted keysyms,
// typed text as code points through an input method, buttons, motion, wheel
// notches, size, close and focus loss), sets system cursors and makes the
// Vulkan surface on itself. It keeps no input state: the window core does.
// The windows of one display share one connection (x11_connection.h says
// why); X errors never end the process: they are recorded for the call that
// caused them, and a server that went away makes every later call report
// "X display connection lost". Everything on the thread that opened it.
//
//   auto w = mvl::platform::X11Window::open(nullptr, "Morvelan", 1280, 720, err, sizeof err);
//   std::vector<mvl::platform::WindowEvent> events;
//   w->pump(events);                    // every pending event, translated
//   w->set_cursor(1);                   // the text beam
//   w->create_surface(instance, &surface);
#pragma once

#include <vulkan/vulkan_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mvl::platform {

struct WindowEvent {
  enum class Kind : uint8_t {
    key_down,     // code: keysym of the key's first level (auto-repeat: more key_down)
    key_up,       // code: keysym
    text,         // code: one typed code point
    button_down,  // code: 1 left, 2 middle, 3 right; x, y; time
    button_up,    // code, x, y, time as above
    motion,       // x, y in client pixels
    wheel,        // notches: +1 away from the user, -1 towards
    size,         // x, y: the client area's new width and height
    close,        // code 0: the window manager asked to close; kCloseDestroyed: the window went away
    focus_lost,   // the keyboard focus left the window
    expose,       // the window's content was lost and wants drawing again
  };
  static constexpr uint32_t kCloseDestroyed = 1;
  Kind kind;
  uint32_t code;
  int32_t x;
  int32_t y;
  float notches;
  uint32_t time_ms;  // X server time of key and button events
};

// A Vulkan instance that may make surfaces on these windows keeps every
// display connection open while it lives, so that no connection address the
// driver has seen is reused under it: hold once the instance exists, release
// after it is destroyed.
void x11_hold_connections();
void x11_release_connections();

class X11Window {
 public:
  // `display` null means $DISPLAY. The title is UTF-8. Null with the reason
  // in `err` (as mvl::copy_error) when the display or window cannot be made.
  static std::unique_ptr<X11Window> open(const char* display, const char* title, uint32_t width,
                                         uint32_t height, char* err, size_t err_size);
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // Translates every event waiting for this window, appended to `out`.
  void pump(std::vector<WindowEvent>& out);
  // Sleeps until an event arrives on the display connection or `timeout_ms`
  // passes; true when something waits to be pumped (or the server went
  // away, which the next pump reports). Returns at once when events were
  // read already.
  bool wait(uint32_t timeout_ms);
  // One of the seven cursor shapes (0 arrow, 1 text beam, 2 horizontal,
  // 3 vertical, 4 and 5 the diagonal resizes, 6 hand); false when the system
  // cursor cannot be made or the server refused it. Made once per shape,
  // kept until the window closes.
  bool set_cursor(uint32_t shape);
  // True once the server went away; nothing is sent to it any more.
  bool lost() const;
  // Waits until the server has handled every request made so far, so that
  // their errors are recorded.
  void sync();
  // The first X error recorded on the connection since the last take, or
  // "X display connection lost"; empty when there is none.
  std::string take_error();
  // vkCreateXlibSurfaceKHR on this window, looked up through the instance.
  VkResult create_surface(VkInstance instance, VkSurfaceKHR* surface) const;

  // The raw connection and window (an X Display* and Window), for tests and
  // screenshots.
  void* display() const;
  unsigned long window() const;

  struct Impl;

 private:
  explicit X11Window(Impl* impl) : impl_(impl) {}
  Impl* impl_;
};

}  // namespace mvl::platform
