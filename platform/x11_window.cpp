// The Xlib window: creation with WM_DELETE_WINDOW, an input method for typed
// text, detectable auto-repeat, font cursors, the Vulkan surface, and the
// translation of X events into neutral window events.
#include "platform/mvl_native_window.h"

#include "platform/mvl_errbuf.h"
#include "platform/x11_connection.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <vulkan/vulkan_xlib.h>

#include <poll.h>

#include <cstring>
#include <new>

namespace mvl::platform {

const char* const kWindowSurfaceExtension = "VK_KHR_xlib_surface";
const char* const kWindowSurfaceCall = "vkCreateXlibSurfaceKHR";

namespace {

constexpr long kEventMask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | StructureNotifyMask | FocusChangeMask | ExposureMask;

// The system cursors behind the UI's shapes. The core cursor font has no
// double-headed diagonals; the corner arrows are the usual stand-ins.
constexpr unsigned kCursorFont[] = {
    XC_left_ptr, XC_xterm, XC_sb_h_double_arrow, XC_sb_v_double_arrow, XC_bottom_right_corner, XC_bottom_left_corner,
    XC_hand2,
};
constexpr uint32_t kCursorCount = sizeof(kCursorFont) / sizeof(kCursorFont[0]);

// Decodes UTF-8 from an input method into code points. A byte that does not
// start a well-formed sequence (overlong, surrogate, beyond U+10FFFF, cut
// short) is skipped on its own, so nothing malformed reaches the text ring.
void decode_utf8(const unsigned char* s, size_t n, uint32_t time, std::vector<WindowEvent>& out) {
  size_t i = 0;
  while (i < n) {
    const unsigned b = s[i];
    uint32_t cp = 0;
    size_t len = 0;
    uint32_t min = 0;
    if (b < 0x80) {
      cp = b, len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, len = 2, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, len = 3, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, len = 4, min = 0x10000;
    } else {
      ++i;
      continue;
    }
    bool ok = i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      const unsigned c = s[i + k];
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      ++i;
      continue;
    }
    out.push_back({WindowEvent::Kind::text, cp, 0, 0, 0.0f, time});
    i += len;
  }
}

}  // namespace

struct NativeWindow::Impl {
  X11Connection* conn = nullptr;
  Display* display = nullptr;
  Window window = 0;
  std::vector<WindowEvent> pending;  // translated while another window pumped
  Atom wm_protocols = 0;
  Atom wm_delete = 0;
  XIM im = nullptr;
  XIC ic = nullptr;
  bool detectable_repeat = false;
  Cursor cursors[kCursorCount] = {};

  ~Impl() {
    if (conn == nullptr) return;
    auto& m = conn->members;
    for (size_t i = 0; i < m.size(); ++i) {
      if (m[i].owner == this) {
        m.erase(m.begin() + std::ptrdiff_t(i));
        break;
      }
    }
    // Nothing more goes to a server that went away.
    if (!conn->lost) {
      if (ic != nullptr) XDestroyIC(ic);
      if (im != nullptr) XCloseIM(im);
      for (Cursor c : cursors) {
        if (c != 0) XFreeCursor(display, c);
      }
      if (window != 0) XDestroyWindow(display, window);
      XSync(display, False);
      // Errors of our own teardown (the window already destroyed by someone
      // else) concern no later call.
      x11_take_error(conn);
    }
    x11_release(conn);
  }

  void set_title(const char* title) {
    XStoreName(display, window, title);
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, window, net_wm_name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), int(std::strlen(title)));
    char res_name[] = "morvelan";
    char res_class[] = "MorvelanWindow";
    XClassHint hint = {res_name, res_class};
    XSetClassHint(display, window, &hint);
  }

  // Typed text goes through the input method (compose sequences, dead keys,
  // other scripts); without one, the key's Latin-1 text is all there is.
  void open_input_method() {
    XSetLocaleModifiers("");
    im = XOpenIM(display, nullptr, nullptr, nullptr);
    if (im == nullptr) return;
    ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window, XNFocusWindow,
                   window, nullptr);
    if (ic == nullptr) return;
    long filter = 0;
    if (XGetICValues(ic, XNFilterEvents, &filter, nullptr) == nullptr) {
      XSelectInput(display, window, kEventMask | filter);
    }
    XSetICFocus(ic);
  }

  void lookup_text(XKeyEvent& key, std::vector<WindowEvent>& out) {
    char small[64];
    KeySym keysym = 0;
    if (ic != nullptr) {
      Status status = 0;
      int n = Xutf8LookupString(ic, &key, small, int(sizeof small), &keysym, &status);
      if (status == XBufferOverflow && n > 0) {
        std::vector<char> big(size_t(n) + 1);
        n = Xutf8LookupString(ic, &key, big.data(), n, &keysym, &status);
        if ((status == XLookupChars || status == XLookupBoth) && n > 0) {
          decode_utf8(reinterpret_cast<const unsigned char*>(big.data()), size_t(n), uint32_t(key.time), out);
        }
        return;
      }
      if ((status == XLookupChars || status == XLookupBoth) && n > 0) {
        decode_utf8(reinterpret_cast<const unsigned char*>(small), size_t(n), uint32_t(key.time), out);
      }
      return;
    }
    const int n = XLookupString(&key, small, int(sizeof small), &keysym, nullptr);
    for (int i = 0; i < n; ++i) {
      out.push_back({WindowEvent::Kind::text, uint32_t(static_cast<unsigned char>(small[i])), 0, 0, 0.0f,
                     uint32_t(key.time)});
    }
  }

  // Without detectable auto-repeat the server sends release-press pairs with
  // one time stamp for a held key; the release of such a pair is dropped.
  bool is_repeat_release(const XKeyEvent& key) {
    if (detectable_repeat || XEventsQueued(display, QueuedAfterReading) == 0) return false;
    XEvent next;
    XPeekEvent(display, &next);
    return next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time;
  }

  void translate(XEvent& ev, bool filtered, std::vector<WindowEvent>& out) {
    using Kind = WindowEvent::Kind;
    switch (ev.type) {
      case KeyPress: {
        // Keycode 0 is text an input method commits; it is no key.
        if (ev.xkey.keycode != 0) {
          out.push_back({Kind::key_down, uint32_t(XLookupKeysym(&ev.xkey, 0)), 0, 0, 0.0f, uint32_t(ev.xkey.time)});
        }
        if (!filtered) lookup_text(ev.xkey, out);
        break;
      }
      case KeyRelease:
        if (ev.xkey.keycode != 0 && !is_repeat_release(ev.xkey)) {
          out.push_back({Kind::key_up, uint32_t(XLookupKeysym(&ev.xkey, 0)), 0, 0, 0.0f, uint32_t(ev.xkey.time)});
        }
        break;
      case ButtonPress:
      case ButtonRelease: {
        const bool down = ev.type == ButtonPress;
        const unsigned b = ev.xbutton.button;
        if (b >= Button1 && b <= Button3) {
          out.push_back({down ? Kind::button_down : Kind::button_up, uint32_t(b), ev.xbutton.x, ev.xbutton.y, 0.0f,
                         uint32_t(ev.xbutton.time)});
        } else if (down && (b == Button4 || b == Button5)) {
          out.push_back({Kind::wheel, 0, 0, 0, b == Button4 ? 1.0f : -1.0f, uint32_t(ev.xbutton.time)});
        }
        break;
      }
      case MotionNotify:
        out.push_back({Kind::motion, 0, ev.xmotion.x, ev.xmotion.y, 0.0f, uint32_t(ev.xmotion.time)});
        break;
      case ConfigureNotify:
        if (ev.xconfigure.window == window) {
          out.push_back({Kind::size, 0, ev.xconfigure.width, ev.xconfigure.height, 0.0f, 0});
        }
        break;
      case ClientMessage:
        if (ev.xclient.message_type == wm_protocols && ev.xclient.format == 32 &&
            Atom(ev.xclient.data.l[0]) == wm_delete) {
          out.push_back({Kind::close, 0, 0, 0, 0.0f, 0});
        }
        break;
      case DestroyNotify:
        if (ev.xdestroywindow.window == window) {
          out.push_back({Kind::close, WindowEvent::kCloseDestroyed, 0, 0, 0.0f, 0});
        }
        break;
      case FocusIn:
        if (ic != nullptr) XSetICFocus(ic);
        break;
      case FocusOut:
        // Focus moving inside our own window is no loss.
        if (ev.xfocus.detail != NotifyInferior && ev.xfocus.detail != NotifyPointer) {
          if (ic != nullptr) XUnsetICFocus(ic);
          out.push_back({Kind::focus_lost, 0, 0, 0, 0.0f, 0});
        }
        break;
      case Expose:
        // One event for the last of a series of rectangles: the whole
        // frame is shown again anyway.
        if (ev.xexpose.window == window && ev.xexpose.count == 0) {
          out.push_back({Kind::expose, 0, 0, 0, 0.0f, 0});
        }
        break;
      case MappingNotify:
        XRefreshKeyboardMapping(&ev.xmapping);
        break;
      default:
        break;
    }
  }
};

std::unique_ptr<NativeWindow> NativeWindow::open(const char* display_name, const char* title, uint32_t width,
                                           uint32_t height, char* err, size_t err_size) {
  Impl* impl = new (std::nothrow) Impl();
  if (impl == nullptr) {
    copy_error(err, err_size, "out of memory");
    return nullptr;
  }
  std::unique_ptr<NativeWindow> w(new (std::nothrow) NativeWindow(impl));
  if (!w) {
    delete impl;
    copy_error(err, err_size, "out of memory");
    return nullptr;
  }
  impl->conn = x11_acquire(display_name);
  if (impl->conn == nullptr) {
    format_error(err, err_size, "cannot open X display \"%s\"", XDisplayName(display_name));
    return nullptr;
  }
  impl->display = impl->conn->display;
  Display* d = impl->display;
  // X sizes are 16-bit; a window has at least one pixel.
  const auto clamp = [](uint32_t v) { return v == 0 ? 1u : (v > 32767u ? 32767u : v); };
  XSetWindowAttributes attrs = {};
  attrs.event_mask = kEventMask;
  impl->window = XCreateWindow(d, DefaultRootWindow(d), 0, 0, clamp(width), clamp(height), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWEventMask, &attrs);
  if (impl->window == 0) {
    copy_error(err, err_size, "XCreateWindow failed");
    return nullptr;
  }
  impl->conn->members.push_back({impl->window, impl});
  impl->set_title(title != nullptr ? title : "Morvelan");
  impl->wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  impl->wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, impl->window, &impl->wm_delete, 1);
  Bool supported = False;
  impl->detectable_repeat = XkbSetDetectableAutoRepeat(d, True, &supported) && supported;
  impl->open_input_method();
  XMapWindow(d, impl->window);
  XSync(d, False);
  const std::string failed = x11_take_error(impl->conn);
  if (!failed.empty()) {
    copy_error(err, err_size, failed.c_str());
    return nullptr;
  }
  return w;
}

NativeWindow::~NativeWindow() { delete impl_; }

// The connection is shared: events of the other windows on it are
// translated into their own lists, to be handed out when they pump.
void NativeWindow::pump(std::vector<WindowEvent>& out) {
  X11Connection* conn = impl_->conn;
  Display* d = impl_->display;
  // XPending itself may find the server gone: check again after it.
  while (!conn->lost && XPending(d) > 0 && !conn->lost) {
    XEvent ev;
    XNextEvent(d, &ev);
    // Every event goes through the input methods, whoever it is for.
    const bool filtered = XFilterEvent(&ev, None) == True;
    Impl* target = nullptr;
    for (const X11Connection::Member& m : conn->members) {
      if (m.window == ev.xany.window) target = static_cast<Impl*>(m.owner);
    }
    if (target != nullptr) {
      target->translate(ev, filtered, target->pending);
    } else if (ev.type == MappingNotify) {
      XRefreshKeyboardMapping(&ev.xmapping);
    }
  }
  out.insert(out.end(), impl_->pending.begin(), impl_->pending.end());
  impl_->pending.clear();
}

bool NativeWindow::wait(uint32_t timeout_ms) {
  X11Connection* conn = impl_->conn;
  if (conn->lost || !impl_->pending.empty()) return true;
  // What Xlib read already never makes the socket readable again.
  if (XEventsQueued(impl_->display, QueuedAfterFlush) > 0 || conn->lost) return true;
  pollfd p = {ConnectionNumber(impl_->display), POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms > 0x7FFFFFFFu ? 0x7FFFFFFF : int(timeout_ms));
  return ready > 0;
}

bool NativeWindow::set_cursor(uint32_t shape) {
  if (shape >= kCursorCount || impl_->conn->lost) return false;
  Cursor& c = impl_->cursors[shape];
  if (c == 0) c = XCreateFontCursor(impl_->display, kCursorFont[shape]);
  if (c == 0) return false;
  XDefineCursor(impl_->display, impl_->window, c);
  // A round trip, so an error of these requests is this call's.
  XSync(impl_->display, False);
  return impl_->conn->error.empty() && !impl_->conn->lost;
}

bool NativeWindow::lost() const { return impl_->conn->lost; }

void NativeWindow::sync() {
  if (!impl_->conn->lost) XSync(impl_->display, False);
}

std::string NativeWindow::take_error() { return x11_take_error(impl_->conn); }

VkResult NativeWindow::create_surface(VkInstance instance, VkSurfaceKHR* surface) const {
  if (impl_->conn->lost) return VK_ERROR_SURFACE_LOST_KHR;
  const auto create =
      reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
  if (create == nullptr) return VK_ERROR_EXTENSION_NOT_PRESENT;
  VkXlibSurfaceCreateInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
  info.dpy = impl_->display;
  info.window = impl_->window;
  return create(instance, &info, nullptr, surface);
}

void* NativeWindow::display() const { return impl_->display; }
uintptr_t NativeWindow::window() const { return impl_->window; }

}  // namespace mvl::platform
