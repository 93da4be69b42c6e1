// Driving a window under the test X server: the test's own connection sends
// input (XTest) or window-manager messages (XSendEvent), and the window is
// polled until it has seen them. What is the same on every system is in
// window_test_support.h.
#pragma once

#include "render/mvl_window.h"
#include "render/window_internal.h"
#include "tests/render/window_test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace mvl_test {

// An X window's pixels as 0xRRGGBB, read back from the server (empty when
// it cannot be read).
inline std::vector<uint32_t> grab_window(Display* d, Window win, int* width, int* height) {
  XWindowAttributes attrs = {};
  *width = *height = 0;
  if (!XGetWindowAttributes(d, win, &attrs)) return {};
  *width = attrs.width;
  *height = attrs.height;
  XImage* img = XGetImage(d, win, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap);
  std::vector<uint32_t> px;
  // A window that reaches past the screen's edge cannot be read whole: the
  // picture is then empty, never a size without the pixels behind it.
  if (img == nullptr) {
    *width = *height = 0;
    return px;
  }
  px.reserve(size_t(attrs.width) * size_t(attrs.height));
  for (int y = 0; y < attrs.height; ++y) {
    for (int x = 0; x < attrs.width; ++x) px.push_back(uint32_t(XGetPixel(img, x, y)) & 0xFFFFFFu);
  }
  XDestroyImage(img);
  return px;
}

// The window's pixels as 0xRRGGBB.
inline std::vector<uint32_t> grab(mvl_window* w, int* width, int* height) {
  return grab_window(static_cast<Display*>(mvl::window_native_display(w)), Window(mvl::window_native_id(w)), width, height);
}

// The window manager's close button, as the message it sends.
inline void send_delete_window(Display* d, Window win) {
  XEvent ev = {};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, win, False, NoEventMask, &ev);
  XSync(d, False);
}

// The test's side of the X connection.
class XDriver {
 public:
  explicit XDriver(mvl_window* w) : d_(XOpenDisplay(nullptr)), win_(mvl::window_native_id(w)) {}
  // Moves the window to (x, y) of the screen, gives it the keyboard focus and
  // puts the pointer inside, so that XTest input reaches it. Other test
  // programs' windows sit at the screen's top left corner.
  void take_input(int x, int y) {
    XMoveWindow(d_, win_, x, y);
    XSync(d_, False);
    XSetInputFocus(d_, win_, RevertToPointerRoot, CurrentTime);
    XWarpPointer(d_, None, win_, 0, 0, 0, 0, 5, 5);
    XSync(d_, False);
  }
  ~XDriver() {
    if (d_ != nullptr) XCloseDisplay(d_);
  }
  XDriver(const XDriver&) = delete;
  XDriver& operator=(const XDriver&) = delete;

  Display* display() const { return d_; }
  Window window() const { return win_; }

  void key(KeySym keysym, bool down) {
    XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, keysym), down ? True : False, CurrentTime);
    XSync(d_, False);
  }
  void tap(KeySym keysym) {
    key(keysym, true);
    key(keysym, false);
  }
  void button(unsigned button, bool down) {
    XTestFakeButtonEvent(d_, button, down ? True : False, CurrentTime);
    XSync(d_, False);
  }
  void move(int x, int y) {
    XWarpPointer(d_, None, win_, 0, 0, 0, 0, x, y);
    XSync(d_, False);
  }
  // A press or release as a window manager would forward it, with its time.
  void send_button(unsigned button, bool down, int x, int y, Time time) {
    XEvent ev = {};
    ev.xbutton.type = down ? ButtonPress : ButtonRelease;
    ev.xbutton.display = d_;
    ev.xbutton.window = win_;
    ev.xbutton.root = DefaultRootWindow(d_);
    ev.xbutton.x = x;
    ev.xbutton.y = y;
    ev.xbutton.time = time;
    ev.xbutton.button = button;
    ev.xbutton.same_screen = True;
    XSendEvent(d_, win_, False, down ? ButtonPressMask : ButtonReleaseMask, &ev);
    XSync(d_, False);
  }
  void send_motion(int x, int y) {
    XEvent ev = {};
    ev.xmotion.type = MotionNotify;
    ev.xmotion.display = d_;
    ev.xmotion.window = win_;
    ev.xmotion.root = DefaultRootWindow(d_);
    ev.xmotion.x = x;
    ev.xmotion.y = y;
    ev.xmotion.same_screen = True;
    XSendEvent(d_, win_, False, PointerMotionMask, &ev);
    XSync(d_, False);
  }
  void send_delete_window() { mvl_test::send_delete_window(d_, win_); }

 private:
  Display* d_;
  Window win_;
};

}  // namespace mvl_test
