// The window's input under a real X server: events sent through XTest and
// XSendEvent arrive as the editor reads them.
#include <gtest/gtest.h>

// After gtest: the X headers define None, Bool and the like as macros.
#include "tests/render/window_x_support.h"

#include "platform/mvl_native_window.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstring>
#include <vector>

namespace {

using mvl_test::poll_until;
using mvl_test::PressCount;
using mvl_test::XDriver;

// A window that only collects input, scaled to a 1280 x 720 target.
class WindowX11 : public ::testing::Test {
 protected:
  // A skip or a failed assertion here still runs TearDown, possibly with window_ or driver_ null,
  // so both have to cope with that.
  void SetUp() override {
    if (!mvl_test::have_display()) GTEST_SKIP() << "no X display";
    mvl::WindowDevice device;
    // The window opens at 640 x 360, so this target doubles mouse positions: a pointer at (100,
    // 51) reads as (200, 102).
    device.target_size = [](void*, uint32_t* w, uint32_t* h) {
      *w = 1280;
      *h = 720;
    };
    char err[256] = "";
    window_ = mvl::window_open_on(device, nullptr, "input test", 640, 360, err, sizeof err);
    ASSERT_NE(window_, nullptr) << err;
    driver_ = std::make_unique<XDriver>(window_);
    ASSERT_NE(driver_->display(), nullptr);
    // Clear of the 1280 x 720 windows the presentation tests open meanwhile.
    driver_->take_input(1280, 700);
    mvl_window_poll(window_);
  }
  void TearDown() override {
    // The driver holds the window's id on its own connection, so it goes before the window does.
    driver_.reset();
    mvl_window_close(window_);
  }

  // Takes the text gathered so far without polling, so the caller must have polled first. The 128
  // slots leave room for more than the 63 characters a window keeps.
  std::vector<uint32_t> text() {
    uint32_t buf[128];
    const uint32_t n = mvl_window_text(window_, buf, 128);
    return std::vector<uint32_t>(buf, buf + n);
  }
  // Types `sentinel` and polls until it arrives: everything sent before it
  // has been seen by then.
  std::vector<uint32_t> text_until(KeySym sentinel, uint32_t code) {
    // The sentinel must type a character that does not occur earlier in the expected text, because
    // the wait ends when the newest character equals `code`. Text may be spread over several
    // polls, so each piece is appended to `all`.
    driver_->tap(sentinel);
    std::vector<uint32_t> all;
    EXPECT_TRUE(poll_until(window_, [&] {
      for (uint32_t c : text()) all.push_back(c);
      return !all.empty() && all.back() == code;
    }));
    return all;
  }

  mvl_window* window_ = nullptr;
  std::unique_ptr<XDriver> driver_;
};

TEST_F(WindowX11, KeysAndGenericShift) {
  driver_->key(XK_a, true);
  EXPECT_TRUE(poll_until(window_, [&] { return mvl_window_key_down(window_, 97) == 1; }));
  driver_->key(XK_Shift_L, true);
  EXPECT_TRUE(poll_until(window_, [&] { return mvl_window_key_down(window_, 65505) == 1; }));
  // Only the left Shift was pressed, yet the right one's keysym, 65506, must read as held too, and
  // both must clear on the one release.
  EXPECT_EQ(mvl_window_key_down(window_, 65506), 1);
  EXPECT_EQ(mvl_window_key_down(window_, 97), 1);
  driver_->key(XK_Shift_L, false);
  EXPECT_TRUE(poll_until(window_, [&] { return mvl_window_key_down(window_, 65505) == 0; }));
  EXPECT_EQ(mvl_window_key_down(window_, 65506), 0);
  driver_->key(XK_a, false);
  EXPECT_TRUE(poll_until(window_, [&] { return mvl_window_key_down(window_, 97) == 0; }));
  EXPECT_EQ(mvl_window_poll(window_), 1);
}

// Works on NativeWindow directly, below the mvl_window calls, and counts the raw events that pump
// delivers.
TEST(WindowX11Layer, HeldKeyRepeatsAsPressesOnly) {
  if (!mvl_test::have_display()) GTEST_SKIP() << "no X display";
  char err[256] = "";
  auto w = mvl::platform::NativeWindow::open(nullptr, "repeat", 64, 64, err, sizeof err);
  ASSERT_TRUE(w) << err;
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XMoveWindow(d, Window(w->window()), 1280, 0);  // clear of the presentation tests' windows
  XSync(d, False);
  XSetInputFocus(d, Window(w->window()), RevertToPointerRoot, CurrentTime);
  // With 20 ms between repeats, four key-downs are due about 140 ms after the press: at 0, 100,
  // 120 and 140 ms.
  XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 100, 20);  // first repeat after 100 ms
  const KeyCode k = XKeysymToKeycode(d, XK_d);
  XTestFakeKeyEvent(d, k, True, CurrentTime);
  XSync(d, False);
  // Hold the key until the server has repeated it a few times.
  std::vector<mvl::platform::WindowEvent> events;
  int downs = 0, ups = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // The deadline turns missing repeats into a failed expectation instead of an endless loop.
  while (downs < 4 && std::chrono::steady_clock::now() < end) {
    events.clear();
    w->pump(events);
    for (const auto& e : events) {
      downs += e.kind == mvl::platform::WindowEvent::Kind::key_down && e.code == XK_d;
      ups += e.kind == mvl::platform::WindowEvent::Kind::key_up && e.code == XK_d;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Held keys and the repeat rate belong to the server, not to this connection, so the key is
  // released and a slower rate set before closing. Otherwise later tests would meet a key still
  // down.
  XTestFakeKeyEvent(d, k, False, CurrentTime);
  XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 660, 40);
  XSync(d, False);
  XCloseDisplay(d);
  EXPECT_GE(downs, 4);
  // By default X reports each repeat of a held key as a release followed by a press. No key_up may
  // come out of pump while the key is physically down.
  EXPECT_EQ(ups, 0);
}

// A key held until the server repeats it: every auto-repeat is one more
// press, the key reads held throughout and only one press is new.
TEST_F(WindowX11, AutoRepeatActsOncePerRepeat) {
  Display* d = driver_->display();
  XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 100, 20);  // first repeat after 100 ms
  driver_->key(XK_BackSpace, true);
  PressCount b;
  bool always_held = true;
  EXPECT_TRUE(poll_until(window_, [&] {
    b.look(window_, 0xFF08);
    // Held is checked only once a press has been counted, since before that the key is rightly up.
    if (b.presses > 0 && mvl_window_key_down(window_, 0xFF08) != 1) always_held = false;
    return b.repeats >= 4;
  }));
  driver_->key(XK_BackSpace, false);
  XkbSetAutoRepeatRate(d, XkbUseCoreKbd, 660, 40);
  XSync(d, False);
  // Counting goes on until the release is seen, so that repeats already on their way when it was
  // sent are not missed.
  EXPECT_TRUE(poll_until(window_, [&] {
    b.look(window_, 0xFF08);
    return mvl_window_key_down(window_, 0xFF08) == 0;
  }));
  EXPECT_TRUE(always_held);
  EXPECT_GE(b.repeats, 4);
  // The first press is the only one that is not a repeat: 4 repeats make 5 presses.
  EXPECT_EQ(b.presses, b.repeats + 1);
  EXPECT_EQ(b.bare, 1);
}

TEST_F(WindowX11, TypedTextKeepsSixtyThree) {
  for (int i = 0; i < 70; ++i) driver_->tap(XK_a + KeySym(i % 26));
  // Wait until all 70 presses went through, then read once.
  driver_->tap(XK_Escape);  // Escape types nothing and marks the end
  // Events arrive in order, so once Escape makes the poll return 0, all the letters before it have
  // been handled. Nothing reads the text meanwhile, which lets it fill up.
  EXPECT_TRUE(poll_until(window_, [&] { return mvl_window_poll(window_) == 0; }));
  uint32_t buf[256];
  // Filled with ones so that the zero expected at buf[63] can only have been written by
  // mvl_window_text.
  std::memset(buf, 0xFF, sizeof buf);
  EXPECT_EQ(mvl_window_text(window_, buf, 256), 63u);
  EXPECT_EQ(buf[63], 0u);
  // The first 63 characters are kept and the last 7 dropped: the final one kept is i = 62, and 62
  // % 26 = 10 gives 'k'.
  for (int i = 0; i < 63; ++i) EXPECT_EQ(buf[i], uint32_t('a' + i % 26)) << i;
}

TEST_F(WindowX11, KeysThatTypeNothing) {
  driver_->tap(XK_Return);
  driver_->tap(XK_BackSpace);
  driver_->tap(XK_Tab);
  driver_->tap(XK_Delete);
  driver_->key(XK_Control_L, true);
  driver_->tap(XK_a);
  driver_->key(XK_Control_L, false);
  driver_->key(XK_Alt_L, true);
  driver_->tap(XK_b);
  driver_->key(XK_Alt_L, false);
  driver_->key(XK_Shift_L, true);
  driver_->tap(XK_q);  // Shift types the capital
  // Shift must be up before the sentinel is typed, or it would arrive as 'Z' and text_until would
  // wait in vain for 'z'.
  driver_->key(XK_Shift_L, false);
  EXPECT_EQ(text_until(XK_z, 'z'), (std::vector<uint32_t>{'Q', 'z'}));
}

TEST_F(WindowX11, TextBeyondTheBasicPlaneIsOneCodePoint) {
  // Give a spare keycode the keysym of U+1F600 and type it.
  Display* d = driver_->display();
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(d, &min_code, &max_code);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(d, KeyCode(min_code), max_code - min_code + 1, &per);
  KeyCode spare = 0;
  // The map holds `per` keysyms for each keycode, starting at min_code. A keycode is spare when
  // its whole row is NoSymbol; the search runs from the top down, and 0 means none was found.
  for (int k = max_code; k >= min_code && spare == 0; --k) {
    bool empty = true;
    for (int i = 0; i < per; ++i) empty = empty && map[(k - min_code) * per + i] == NoSymbol;
    if (empty) spare = KeyCode(k);
  }
  XFree(map);
  ASSERT_NE(spare, 0);
  // X writes a Unicode character without a keysym of its own as 0x1000000 plus its code point.
  KeySym smiley = 0x1000000 + 0x1F600;
  XChangeKeyboardMapping(d, spare, 1, &smiley, 1);
  XSync(d, False);
  // Let the window see the new mapping before the key arrives.
  driver_->tap(XK_x);
  // Reading the text here also discards the 'x', so it does not show up in `got`.
  poll_until(window_, [&] { return !text().empty(); });
  XTestFakeKeyEvent(d, spare, True, CurrentTime);
  XTestFakeKeyEvent(d, spare, False, CurrentTime);
  XSync(d, False);
  const std::vector<uint32_t> got = text_until(XK_z, 'z');
  KeySym none = NoSymbol;
  // The mapping is shared by every client of the server, so it is cleared before the comparison,
  // whatever the result.
  XChangeKeyboardMapping(d, spare, 1, &none, 1);
  XSync(d, False);
  EXPECT_EQ(got, (std::vector<uint32_t>{0x1F600, 'z'}));
}

TEST_F(WindowX11, MouseScaledButtonsAndWheel) {
  driver_->move(100, 51);
  int x = 0, y = 0, buttons = -1;
  EXPECT_TRUE(poll_until(window_, [&] {
    mvl_window_mouse(window_, &x, &y, &buttons);
    return x == 200 && y == 102;
  })) << x << "," << y;
  EXPECT_EQ(buttons, 0);

  struct Case {
    unsigned button;
    int mask;
  };
  // X numbers the buttons left 1, middle 2, right 3, and the expected mask is 1 << button: the
  // right button gives 8.
  for (const Case c : {Case{1, 2}, Case{2, 4}, Case{3, 8}}) {
    driver_->button(c.button, true);
    EXPECT_TRUE(poll_until(window_, [&] {
      mvl_window_mouse(window_, nullptr, nullptr, &buttons);
      return buttons == c.mask;
    })) << c.button;
    driver_->button(c.button, false);
    EXPECT_TRUE(poll_until(window_, [&] {
      mvl_window_mouse(window_, nullptr, nullptr, &buttons);
      return buttons == 0;
    })) << c.button;
  }

  driver_->button(4, true);  // away from the user
  driver_->button(4, false);
  float wheel = 0.0f;
  // Reading the wheel resets it, so the predicate adds up what it reads. X sends a wheel notch as
  // a press and release of button 4 or 5, and the pair must count once.
  EXPECT_TRUE(poll_until(window_, [&] { return (wheel += mvl_window_wheel(window_)) != 0.0f; }));
  EXPECT_EQ(wheel, 1.0f);
  EXPECT_EQ(mvl_window_wheel(window_), 0.0f);
  driver_->button(5, true);
  driver_->button(5, false);
  wheel = 0.0f;
  EXPECT_TRUE(poll_until(window_, [&] { return (wheel += mvl_window_wheel(window_)) != 0.0f; }));
  EXPECT_EQ(wheel, -1.0f);
  EXPECT_EQ(mvl_window_wheel(window_), 0.0f);
}

TEST_F(WindowX11, DoubleClicksByTimeAndDistance) {
  struct Case {
    const char* what;
    Time second;
    int dx;
    int expected;
  };
  const Case cases[] = {
      {"quick", 150, 0, 1},
      {"slow", 700, 0, 0},
      {"too far", 150, 3, 0},
  };
  // The events carry made-up times in milliseconds, so the result does not depend on how fast the
  // test runs. Cases lie 10000 apart, which keeps one case's last press from pairing with the next
  // one's first.
  Time t = 100000;
  for (const Case& c : cases) {
    driver_->send_button(1, true, 20, 20, t);
    driver_->send_button(1, false, 20, 20, t + 10);
    driver_->send_button(1, true, 20 + c.dx, 20, t + c.second);
    driver_->send_button(1, false, 20 + c.dx, 20, t + c.second + 10);
    // A motion after the four presses tells when they all arrived.
    const int mark = int(t / 10000);
    driver_->send_motion(mark, 1);
    EXPECT_TRUE(poll_until(window_, [&] {
      int x = 0;
      mvl_window_mouse(window_, &x, nullptr, nullptr);
      return x == 2 * mark;
    }));
    EXPECT_EQ(mvl_window_double_click(window_), c.expected) << c.what;
    EXPECT_EQ(mvl_window_double_click(window_), 0) << c.what;
    t += 10000;
  }
}

TEST_F(WindowX11, FocusLossReleasesHeldKeysAndButtons) {
  driver_->key(XK_w, true);
  driver_->button(1, true);
  EXPECT_TRUE(poll_until(window_, [&] {
    int b = 0;
    mvl_window_mouse(window_, nullptr, nullptr, &b);
    return mvl_window_key_down(window_, 'w') == 1 && b == 2;
  }));
  // Another window takes the focus while both are still held.
  Display* d = driver_->display();
  Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 1400, 0, 50, 50, 0, 0, 0);
  // X refuses the focus to a window that is not viewable, so it is mapped first.
  XMapWindow(d, other);
  XSync(d, False);
  XSetInputFocus(d, other, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  EXPECT_TRUE(poll_until(window_, [&] {
    int b = 0;
    mvl_window_mouse(window_, nullptr, nullptr, &b);
    return mvl_window_key_down(window_, 'w') == 0 && b == 0;
  }));
  // Released only after the check, so the zeros above came from the focus change. Without these
  // the server would still hold 'w' and button 1 for later tests.
  driver_->key(XK_w, false);
  driver_->button(1, false);
  XDestroyWindow(d, other);
  XSync(d, False);
}

TEST_F(WindowX11, EscapeClosesAndKeepOpenTakesItBack) {
  EXPECT_EQ(mvl_window_keep_open(window_), 0);
  driver_->key(XK_Escape, true);
  EXPECT_TRUE(poll_until(window_, [&] { return mvl_window_key_down(window_, 65307) == 1; }));
  EXPECT_EQ(mvl_window_poll(window_), 0);
  EXPECT_EQ(mvl_window_keep_open(window_), 1);
  // Escape is still physically down here, and holding it must not ask to close again.
  EXPECT_EQ(mvl_window_poll(window_), 1);
  driver_->key(XK_Escape, false);
  EXPECT_TRUE(poll_until(window_, [&] { return mvl_window_key_down(window_, 65307) == 0; }));
  EXPECT_EQ(mvl_window_poll(window_), 1);
}

TEST_F(WindowX11, WindowManagerCloseAndCursors) {
  // Every shape can be shown; repeating one or asking past the table is harmless.
  for (uint32_t shape : {1u, 1u, 2u, 3u, 4u, 5u, 6u, 9u, 0u}) mvl_window_cursor(window_, shape);
  EXPECT_EQ(mvl_window_poll(window_), 1);
  driver_->send_delete_window();
  EXPECT_TRUE(poll_until(window_, [&] { return mvl_window_poll(window_) == 0; }));
  // While a close request is pending, present returns the same -4 as for a null window.
  EXPECT_EQ(mvl_window_present(window_), -4);
  // The close button asked: taken back, the window runs on.
  EXPECT_EQ(mvl_window_keep_open(window_), 2);
  EXPECT_EQ(mvl_window_poll(window_), 1);
}

TEST_F(WindowX11, DestroyedFromOutsideStaysClosed) {
  Display* d = driver_->display();
  // X lets any client destroy a window, so the test's own connection can do it. Unlike a close
  // request, this cannot be taken back: keep_open gives -1 and the poll stays 0.
  XDestroyWindow(d, driver_->window());
  XSync(d, False);
  EXPECT_TRUE(poll_until(window_, [&] { return mvl_window_poll(window_) == 0; }));
  EXPECT_EQ(mvl_window_keep_open(window_), -1);
  EXPECT_EQ(mvl_window_poll(window_), 0);
}

// Needs no X server, as the open is meant to fail, and so does not skip without a display.
TEST(WindowX11Open, MissingDisplayIsReported) {
  mvl::WindowDevice device;
  char err[256] = "";
  mvl_window* w = mvl::window_open_on(device, ":4999", "nobody", 64, 64, err, sizeof err);
  EXPECT_EQ(w, nullptr);
  EXPECT_STREQ(err, "cannot open X display \":4999\"");
}

TEST(WindowX11Open, NullWindowIsTolerated) {
  int x = 7, y = 7, b = 7;
  uint32_t buf[2] = {5, 5};
  EXPECT_EQ(mvl_window_poll(nullptr), 0);
  EXPECT_EQ(mvl_window_present(nullptr), -4);
  EXPECT_EQ(mvl_window_key_down(nullptr, 97), 0);
  EXPECT_EQ(mvl_window_text(nullptr, buf, 2), 0u);
  EXPECT_EQ(buf[0], 5u);
  EXPECT_EQ(mvl_window_wheel(nullptr), 0.0f);
  EXPECT_EQ(mvl_window_mouse(nullptr, &x, &y, &b), 0);
  EXPECT_EQ(mvl_window_double_click(nullptr), 0);
  mvl_window_size(nullptr, &x, &y);
  // Checked after both the mouse and the size call, so it shows that neither wrote to its outputs.
  EXPECT_EQ(x, 7);
  mvl_window_cursor(nullptr, 1);
  EXPECT_EQ(mvl_window_keep_open(nullptr), -1);
  mvl_window_close(nullptr);
}

}  // namespace
