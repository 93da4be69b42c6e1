// The shared X display connections, their lifetime rule and our X error
// handlers.
#include "platform/x11_connection.h"

#include "platform/mvl_native_window.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace mvl::platform {

namespace {

struct Registry {
  // Recursive: Xlib may call the error handlers from inside a call made
  // while the registry is held (opening and closing a display).
  std::recursive_mutex mutex;
  std::vector<std::unique_ptr<X11Connection>> open;
  // Lost connections stay allocated for the life of the process, so their
  // addresses are never handed out again while a driver may remember them.
  std::vector<std::unique_ptr<X11Connection>> lost;
  int instances = 0;
  XErrorHandler previous_error = nullptr;
  XIOErrorHandler previous_io = nullptr;
  bool handlers = false;

  ~Registry() {
    // At exit: nothing will present again.
    for (auto& c : open) {
      if (c->display != nullptr) XCloseDisplay(c->display);
    }
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

X11Connection* find(Registry& r, Display* d) {
  for (auto* list : {&r.open, &r.lost}) {
    for (auto& c : *list) {
      if (c->display == d) return c.get();
    }
  }
  return nullptr;
}

int on_error(Display* d, XErrorEvent* e) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  X11Connection* c = find(r, d);
  if (c == nullptr) return r.previous_error != nullptr ? r.previous_error(d, e) : 0;
  if (c->error.empty()) {
    // A handler may not make requests: the text comes from the client's own
    // tables, and the request is named by its opcodes.
    char text[128] = "";
    XGetErrorText(d, e->error_code, text, int(sizeof text));
    char message[256];
    std::snprintf(message, sizeof message, "X error: %s (request %u.%u)", text, unsigned(e->request_code),
                  unsigned(e->minor_code));
    c->error = message;
  }
  return 0;
}

void mark_lost(Registry& r, Display* d) {
  X11Connection* c = find(r, d);
  if (c == nullptr) return;
  c->lost = true;
  c->error = kX11Lost;
}

int on_io_error(Display* d) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  if (find(r, d) == nullptr && r.previous_io != nullptr) return r.previous_io(d);
  mark_lost(r, d);
  return 0;
}

// Xlib ends the process after the I/O error handler unless this returns:
// the host must be able to save after its display went away.
void on_io_exit(Display* d, void*) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  mark_lost(r, d);
}

// Closes what no window and no instance holds; lost connections move to the
// ones kept for good.
void collect(Registry& r) {
  for (size_t i = 0; i < r.open.size();) {
    X11Connection* c = r.open[i].get();
    if (c->windows > 0 || (r.instances > 0 && !c->lost)) {
      ++i;
      continue;
    }
    std::unique_ptr<X11Connection> gone = std::move(r.open[i]);
    r.open.erase(r.open.begin() + std::ptrdiff_t(i));
    if (c->lost) {
      r.lost.push_back(std::move(gone));
    } else {
      XCloseDisplay(c->display);
    }
  }
}

}  // namespace

X11Connection* x11_acquire(const char* display_name) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  const std::string name = XDisplayName(display_name);
  for (auto& c : r.open) {
    if (!c->lost && c->name == name) {
      ++c->windows;
      return c.get();
    }
  }
  if (!r.handlers) {
    r.previous_error = XSetErrorHandler(on_error);
    r.previous_io = XSetIOErrorHandler(on_io_error);
    r.handlers = true;
  }
  Display* d = XOpenDisplay(display_name);
  if (d == nullptr) return nullptr;
  XSetIOErrorExitHandler(d, on_io_exit, nullptr);
  auto c = std::make_unique<X11Connection>();
  c->name = name;
  c->display = d;
  c->windows = 1;
  r.open.push_back(std::move(c));
  return r.open.back().get();
}

void x11_release(X11Connection* c) {
  if (c == nullptr) return;
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  --c->windows;
  collect(r);
}

std::string x11_take_error(X11Connection* c) {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  if (c->lost) return kX11Lost;
  std::string e = std::move(c->error);
  c->error.clear();
  return e;
}

void window_system_hold() {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  ++r.instances;
}

void window_system_release() {
  Registry& r = registry();
  std::lock_guard<std::recursive_mutex> lock(r.mutex);
  if (r.instances > 0) --r.instances;
  collect(r);
}

}  // namespace mvl::platform
