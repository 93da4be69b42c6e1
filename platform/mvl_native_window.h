// The platform's desktop window: one top-level window that turns the
// windowing system's messages into neutral window events (keys as X11
// keysyms, typed text, buttons, motion, wheel notches, size, close and focus
// loss), sets system cursors and makes the Vulkan surface on itself. It
// keeps no input state: the window core does. A Win32 window on Windows
// (win32_window.cpp), an Xlib window elsewhere (x11_window.cpp; the windows
// of one display share one connection, x11_connection.h says why). Errors of
// the windowing system never end the process: they are recorded for the call
// that caused them, and an X server that went away makes every later call
// report "X display connection lost". Everything on the thread that opened it.
//
//   auto w = mvl::platform::NativeWindow::open(nullptr, "Morvelan", 1280, 720, err, sizeof err);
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
    key_down,      // code: keysym of the key's first level (auto-repeat: more key_down)
    key_up,        // code: keysym
    text,          // code: one typed code point, or one UTF-16 unit (surrogate halves apart)
    button_down,   // code: 1 left, 2 middle, 3 right; x, y; time
    button_up,     // code, x, y, time as above
    double_click,  // the second left press of a double click, as the system judged it; x, y, time
    motion,       // x, y in client pixels
    wheel,        // notches: +1 away from the user, -1 towards
    size,         // x, y: the client area's new width and height
    close,        // code 0: the window manager asked to close; kCloseDestroyed: the window went away
    focus_lost,    // the keyboard focus left the window
    expose,        // the window's content was lost and wants drawing again
  };
  static constexpr uint32_t kCloseDestroyed = 1;
  Kind kind;
  uint32_t code;
  int32_t x;
  int32_t y;
  float notches;
  uint32_t time_ms;  // the system's time of key and button events, in milliseconds
};

// The instance extension these windows' surfaces need, and the call that
// makes them: "VK_KHR_win32_surface" and "vkCreateWin32SurfaceKHR" on
// Windows, "VK_KHR_xlib_surface" and "vkCreateXlibSurfaceKHR" with Xlib.
extern const char* const kWindowSurfaceExtension;
extern const char* const kWindowSurfaceCall;

// A Vulkan instance that may make surfaces on these windows holds the
// windowing system while it lives: with Xlib every display connection stays
// open, so that no connection address the driver has seen is reused under
// it. Hold once the instance exists, release after it is destroyed.
void window_system_hold();
void window_system_release();

class NativeWindow {
 public:
  // `display` null means the default display ($DISPLAY with Xlib; Windows
  // has only one). The title is UTF-8. Null with the reason in `err` (as
  // mvl::copy_error) when the display or window cannot be made.
  static std::unique_ptr<NativeWindow> open(const char* display, const char* title, uint32_t width,
                                            uint32_t height, char* err, size_t err_size);
  ~NativeWindow();
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  // Translates every event waiting for this window, appended to `out`.
  void pump(std::vector<WindowEvent>& out);
  // Sleeps until an event arrives for the window's thread (Windows) or on
  // the display connection (Xlib), or `timeout_ms` passes; true when
  // something waits to be pumped (or the X server went away, which the next
  // pump reports). Returns at once when events were read already.
  bool wait(uint32_t timeout_ms);
  // One of the seven cursor shapes (0 arrow, 1 text beam, 2 horizontal,
  // 3 vertical, 4 and 5 the diagonal resizes, 6 hand); false when the system
  // cursor cannot be made or the server refused it. Made once per shape,
  // kept until the window closes.
  bool set_cursor(uint32_t shape);
  // True once the X server went away; nothing is sent to it any more.
  // Always false on Windows.
  bool lost() const;
  // Waits until the X server has handled every request made so far, so that
  // their errors are recorded.
  void sync();
  // The first error recorded since the last take (an X protocol error, or
  // "X display connection lost"); empty when there is none.
  std::string take_error();
  // kWindowSurfaceCall on this window, looked up through the instance.
  VkResult create_surface(VkInstance instance, VkSurfaceKHR* surface) const;

  // The raw connection and window, for tests and screenshots: an X Display*
  // and Window, or the module's HINSTANCE and the HWND.
  void* display() const;
  uintptr_t window() const;

  struct Impl;

 private:
  explicit NativeWindow(Impl* impl) : impl_(impl) {}
  Impl* impl_;
};

}  // namespace mvl::platform
