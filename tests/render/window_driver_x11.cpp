// WindowDriver under the test X server: the window's own connection resizes
// and reads it back, window-manager messages arrive through XSendEvent.
#include "tests/render/window_test_support.h"

// After gtest: the X headers define None, Bool and the like as macros.
#include "tests/render/window_x_support.h"

namespace mvl_test {

struct WindowDriver::Impl {
  explicit Impl(mvl_window* w) : window(w), x(w) {}
  mvl_window* window;
  XDriver x;
};

WindowDriver::WindowDriver(mvl_window* w) : impl_(std::make_unique<Impl>(w)) {}
WindowDriver::~WindowDriver() = default;

std::vector<uint32_t> WindowDriver::grab(int* width, int* height) { return mvl_test::grab(impl_->window, width, height); }

void WindowDriver::resize(int width, int height) {
  auto* d = static_cast<Display*>(mvl::window_native_display(impl_->window));
  XResizeWindow(d, Window(mvl::window_native_id(impl_->window)), unsigned(width), unsigned(height));
  XFlush(d);
}

void WindowDriver::motion(int x, int y) { impl_->x.send_motion(x, y); }

void WindowDriver::close_button() { impl_->x.send_delete_window(); }

void WindowDriver::keys(const std::vector<std::pair<uint32_t, bool>>& presses) {
  Display* d = impl_->x.display();
  XSetInputFocus(d, impl_->x.window(), RevertToPointerRoot, CurrentTime);
  for (const auto& [keysym, down] : presses) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, KeySym(keysym)), down ? True : False, CurrentTime);
  }
  XSync(d, False);
}

}  // namespace mvl_test
