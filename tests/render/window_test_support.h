// What the window suites share on every system: polling until the window has
// seen something, the test frame of four quarters and its checks, and
// WindowDriver, the test's hand on a window as its user and its windowing
// system would move it (one source per system: window_driver_x11.cpp,
// window_driver_win32.cpp).
#pragma once

#include "render/mvl_image.h"
#include "render/mvl_window.h"
#include "render/window_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mvl_test {

inline bool have_display() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr && d[0] != '\0';
}

// Tries `attempt` until it holds or `limit` passed, at least once and
// `pause` apart; false on timeout.
inline bool retry_until(std::chrono::milliseconds limit, std::chrono::milliseconds pause,
                        const std::function<bool()>& attempt) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (attempt()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(pause);
  }
}

// Polls until `done` holds or ten seconds passed (a loaded machine delivers
// events late); false on timeout.
inline bool poll_until(mvl_window* w, const std::function<bool()>& done) {
  return retry_until(std::chrono::seconds(10), std::chrono::milliseconds(2), [&] {
    mvl_window_poll(w);
    return done();
  });
}

// The grabbed pixels as a PNG, for a person to look at.
inline void write_png(const std::string& path, const std::vector<uint32_t>& px, int width, int height) {
  std::vector<uint8_t> rgba;
  rgba.reserve(px.size() * 4);
  for (uint32_t p : px) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
  EXPECT_TRUE(mvlimg::write_png_rgb(path.c_str(), rgba.data(), uint32_t(width), uint32_t(height)));
}

// The colours of the four quarters of a test frame, 0xRRGGBB: top left, top
// right, bottom left, bottom right. No two alike and none symmetric to
// another, so a flip, a swap of red and blue or a stretch shows.
inline constexpr uint32_t kQuarters[4] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u};

// The grabbed window shows the quarters exactly, every pixel, split at the
// middle column and row: the frame reached the screen the right way up and
// unstretched.
inline ::testing::AssertionResult shows_quarters(const std::vector<uint32_t>& px, int width, int height) {
  if (px.size() != size_t(width) * size_t(height) || width < 2 || height < 2) {
    return ::testing::AssertionFailure() << "grabbed " << px.size() << " pixels of " << width << "x" << height;
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t want = kQuarters[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
      const uint32_t got = px[size_t(y) * size_t(width) + size_t(x)];
      if (got != want) {
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex << got << ", not "
                                             << want;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// A stretched frame: each corner pixel still holds its quarter's colour.
inline ::testing::AssertionResult corners_show_quarters(const std::vector<uint32_t>& px, int width, int height) {
  if (px.size() != size_t(width) * size_t(height) || width < 2 || height < 2) {
    return ::testing::AssertionFailure() << "grabbed " << px.size() << " pixels";
  }
  const int xs[2] = {0, width - 1}, ys[2] = {0, height - 1};
  for (int q = 0; q < 4; ++q) {
    const uint32_t got = px[size_t(ys[q / 2]) * size_t(width) + size_t(xs[q % 2])];
    if (got != kQuarters[q]) {
      return ::testing::AssertionFailure() << "corner " << q << " is " << std::hex << got << ", not " << kQuarters[q];
    }
  }
  return ::testing::AssertionSuccess();
}

inline int count_not(const std::vector<uint32_t>& px, uint32_t colour) {
  int n = 0;
  for (uint32_t p : px) n += p != colour;
  return n;
}

// Presses as a frame loop counts them: polls in which the key reads held
// after reading up in the poll before, with Control and Shift as that poll
// reads them; and the presses the window counts, auto-repeats included.
struct PressCount {
  int with_both = 0;     // Control and Shift held
  int with_control = 0;  // Control alone
  int bare = 0;          // neither
  int presses = 0;
  int repeats = 0;
  bool was_down = false;
  void look(mvl_window* w, uint32_t keysym) {
    uint32_t r = 0;
    presses += int(mvl_window_key_presses(w, keysym, &r));
    repeats += int(r);
    const bool down = mvl_window_key_down(w, keysym) == 1;
    if (down && !was_down) {
      const bool control = mvl_window_key_down(w, 65507) == 1, shift = mvl_window_key_down(w, 65505) == 1;
      if (control && shift) ++with_both;
      else if (control) ++with_control;
      else if (!shift) ++bare;
    }
    was_down = down;
  }
};

// The test's hand on one open window.
class WindowDriver {
 public:
  // Brings the window to the front at the screen's top left corner, where
  // its pixels can be read back and input reaches it.
  explicit WindowDriver(mvl_window* w);
  ~WindowDriver();
  WindowDriver(const WindowDriver&) = delete;
  WindowDriver& operator=(const WindowDriver&) = delete;

  // The window's client area as the screen shows it, 0xRRGGBB, top row first
  // (empty when it cannot be read).
  std::vector<uint32_t> grab(int* width, int* height);
  // A new client size, as a user dragging the frame gives it.
  void resize(int width, int height);
  // The pointer moved to client pixel (x, y).
  void motion(int x, int y);
  // The close button of the window's frame.
  void close_button();
  // Keys (X11 keysyms: letters, F1 to F5, Shift_L, Control_L) pressed and
  // let go in the order given, all sent at once, as a user's keyboard
  // reaches the focused window (XTest, SendInput); the window takes the
  // keyboard focus first.
  void keys(const std::vector<std::pair<uint32_t, bool>>& presses);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The window's pixels once `shows` holds of them, or as they stand after a
// few seconds: a frame reaches the screen a moment after its present
// returns (under Wine the swapchain and the read-back go their own ways to
// the X server), and on a busy machine that moment can outlast the grab.
// Meanwhile the window is polled and, should it report its content lost (a
// resize that reaches the X server after the frame clears it), given the
// frame again, as any host answers an expose.
inline std::vector<uint32_t> grab_showing(
    mvl_window* w, WindowDriver& driver, int* width, int* height,
    const std::function<bool(const std::vector<uint32_t>&, int, int)>& shows) {
  std::vector<uint32_t> px;
  retry_until(std::chrono::seconds(5), std::chrono::milliseconds(5), [&] {
    px = driver.grab(width, height);
    if (shows(px, *width, *height)) return true;
    mvl_window_poll(w);
    if (mvl_window_exposed(w) == 1) mvl_window_present(w);
    return false;
  });
  return px;
}

}  // namespace mvl_test
