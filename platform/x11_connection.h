// The process's X display connections, internal to the window layer. The
// Vulkan driver's X11 presentation keeps per-connection state keyed by the
// connection's address for the life of each instance that made a surface on
// it; a new connection at a freed one's address would be taken for the old
// one, half set up. So a connection is shared by every window on its display
// and stays open while any window on it or any Vulkan instance that may
// present lives. A lost connection (the server went away) is never freed.
//
// Our own error handlers replace Xlib's, which end the process: a protocol
// error is recorded on its connection for the call that caused it, and a
// lost connection is marked so that every later call reports it.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace mvl::platform {

struct X11Connection {
  std::string name;        // the display name as resolved (":1")
  Display* display = nullptr;
  int windows = 0;         // open windows on it
  bool lost = false;       // the server went away
  std::string error;       // the first protocol error not yet taken
  // The windows' own event sinks, by X window id, for routing.
  struct Member {
    unsigned long window;
    void* owner;
  };
  std::vector<Member> members;
};

// The open connection to `display_name` (null: $DISPLAY), shared, counted as
// one more window; null when the display cannot be opened.
X11Connection* x11_acquire(const char* display_name);
// One window less; closes the connection when nothing holds it any more.
void x11_release(X11Connection* c);

// The first protocol error recorded since the last take (empty when none).
std::string x11_take_error(X11Connection* c);

inline constexpr const char* kX11Lost = "X display connection lost";

}  // namespace mvl::platform
