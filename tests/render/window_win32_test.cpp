// The Win32 window under Wine: messages posted to it and input sent through
// SendInput arrive as the editor reads them; resizes, the close button and
// Escape; the title, the cursors and opening again.
#include <gtest/gtest.h>

#include "tests/render/window_test_support.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

using mvl_test::poll_until;

// A window that only collects input, scaled to a 1280 x 720 target.
class WindowWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = open("input test");
    ASSERT_NE(window_, nullptr);
    hwnd_ = reinterpret_cast<HWND>(mvl::window_native_id(window_));
    ASSERT_TRUE(IsWindow(hwnd_));
    mvl_window_poll(window_);
  }
  void TearDown() override { mvl_window_close(window_); }

  static mvl_window* open(const char* title) {
    mvl::WindowDevice device;
    device.target_size = [](void*, uint32_t* w, uint32_t* h) {
      *w = 1280;
      *h = 720;
    };
    char err[256] = "";
    mvl_window* w = mvl::window_open_on(device, nullptr, title, 640, 360, err, sizeof err);
    EXPECT_NE(w, nullptr) << err;
    return w;
  }

  void post(UINT message, WPARAM wparam, LPARAM lparam) { ASSERT_TRUE(PostMessageW(hwnd_, message, wparam, lparam)); }
  void key(WPARAM vk, bool down) { post(down ? WM_KEYDOWN : WM_KEYUP, vk, down ? 1 : LPARAM(0xC0000001)); }
  std::vector<uint32_t> text() {
    mvl_window_poll(window_);
    uint32_t buf[128];
    const uint32_t n = mvl_window_text(window_, buf, 128);
    return std::vector<uint32_t>(buf, buf + n);
  }

  mvl_window* window_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_F(WindowWin32, KeysMapToKeysymsAndGenericModifiersSetBothSides) {
  key('A', true);
  mvl_window_poll(window_);
  EXPECT_EQ(mvl_window_key_down(window_, 97), 1);
  EXPECT_EQ(mvl_window_key_down(window_, 65), 0);  // slot 65 is F1's
  key(VK_SHIFT, true);
  mvl_window_poll(window_);
  EXPECT_EQ(mvl_window_key_down(window_, 65505), 1);
  EXPECT_EQ(mvl_window_key_down(window_, 65506), 1);
  EXPECT_EQ(mvl_window_key_down(window_, 97), 1);
  key(VK_SHIFT, false);
  key('A', false);
  mvl_window_poll(window_);
  EXPECT_EQ(mvl_window_key_down(window_, 65505), 0);
  EXPECT_EQ(mvl_window_key_down(window_, 97), 0);

  // The table's keys, and keys outside it (Insert, F6) that set nothing.
  struct Case {
    WPARAM vk;
    uint32_t keysym;
  } cases[] = {{VK_BACK, 0xFF08}, {VK_TAB, 0xFF09},  {VK_RETURN, 0xFF0D}, {VK_SPACE, 0x20},  {VK_END, 0xFF57},
               {VK_HOME, 0xFF50}, {VK_LEFT, 0xFF51}, {VK_UP, 0xFF52},     {VK_RIGHT, 0xFF53}, {VK_DOWN, 0xFF54},
               {VK_DELETE, 0xFFFF}, {'7', '7'},      {VK_F1, 0xFFBE},     {VK_F5, 0xFFC2},   {VK_LCONTROL, 0xFFE3},
               {VK_RMENU, 0xFFEA}};
  for (const Case& c : cases) {
    key(c.vk, true);
    mvl_window_poll(window_);
    EXPECT_EQ(mvl_window_key_down(window_, c.keysym), 1) << c.vk;
    key(c.vk, false);
    mvl_window_poll(window_);
    EXPECT_EQ(mvl_window_key_down(window_, c.keysym), 0) << c.vk;
  }
  key(VK_INSERT, true);
  key(VK_F6, true);
  mvl_window_poll(window_);
  for (uint32_t k = 0; k < 0x10000; ++k) ASSERT_EQ(mvl_window_key_down(window_, k), 0) << k;

  // Alt combinations come as system keys: held like any key, no system menu,
  // and Alt+F4 does not close.
  post(WM_SYSKEYDOWN, VK_MENU, 0x20000001);
  post(WM_SYSKEYDOWN, VK_F4, 0x20000001);
  EXPECT_EQ(mvl_window_poll(window_), 1);
  EXPECT_EQ(mvl_window_key_down(window_, 0xFFE9), 1);
  EXPECT_EQ(mvl_window_key_down(window_, 0xFFEA), 1);
  post(WM_SYSKEYUP, VK_MENU, LPARAM(0xC0000001));
  EXPECT_EQ(mvl_window_poll(window_), 1);
  EXPECT_EQ(mvl_window_key_down(window_, 0xFFE9), 0);
}

TEST_F(WindowWin32, TypedTextJoinsSurrogatePairsAndKeepsSixtyThree) {
  // U+1F600 arrives as two WM_CHAR units and is one character; control
  // characters are keys, not text.
  for (const WPARAM unit : {WPARAM('h'), WPARAM(0xE9), WPARAM(0xD83D), WPARAM(0xDE00), WPARAM('\r'), WPARAM(0x7F)}) {
    post(WM_CHAR, unit, 1);
  }
  EXPECT_EQ(text(), (std::vector<uint32_t>{'h', 0xE9, 0x1F600}));
  for (int i = 0; i < 70; ++i) post(WM_CHAR, WPARAM('a' + i % 26), 1);
  EXPECT_EQ(text().size(), 63u);
  EXPECT_TRUE(text().empty());
}

TEST_F(WindowWin32, MouseButtonsWheelAndDoubleClicks) {
  post(WM_MOUSEMOVE, 0, MAKELPARAM(100, 51));
  mvl_window_poll(window_);
  int x = 0, y = 0, buttons = -1;
  EXPECT_EQ(mvl_window_mouse(window_, &x, &y, &buttons), 1);
  EXPECT_EQ(x, 200);  // 1280 / 640
  EXPECT_EQ(y, 102);
  EXPECT_EQ(buttons, 0);
  post(WM_MOUSEMOVE, 0, MAKELPARAM(-5, -7));  // signed words: left of and above the client area
  mvl_window_poll(window_);
  mvl_window_mouse(window_, &x, &y, nullptr);
  EXPECT_EQ(x, -10);
  EXPECT_EQ(y, -14);

  post(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  post(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
  post(WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(10, 10));
  mvl_window_poll(window_);
  mvl_window_mouse(window_, nullptr, nullptr, &buttons);
  EXPECT_EQ(buttons, 2 | 4 | 8);
  post(WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
  post(WM_MBUTTONUP, 0, MAKELPARAM(10, 10));
  post(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  mvl_window_poll(window_);
  mvl_window_mouse(window_, nullptr, nullptr, &buttons);
  EXPECT_EQ(buttons, 0);
  EXPECT_EQ(mvl_window_double_click(window_), 0);

  // The second press of a double click, as Windows judges it.
  post(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
  mvl_window_poll(window_);
  mvl_window_mouse(window_, nullptr, nullptr, &buttons);
  EXPECT_EQ(buttons, 2);
  EXPECT_EQ(mvl_window_double_click(window_), 1);
  EXPECT_EQ(mvl_window_double_click(window_), 0);
  post(WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  // A quick right double click keeps the button held on its second press.
  post(WM_RBUTTONDBLCLK, MK_RBUTTON, MAKELPARAM(10, 10));
  mvl_window_poll(window_);
  mvl_window_mouse(window_, nullptr, nullptr, &buttons);
  EXPECT_EQ(buttons, 8);
  post(WM_RBUTTONUP, 0, MAKELPARAM(10, 10));

  post(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-WHEEL_DELTA)), MAKELPARAM(10, 10));
  mvl_window_poll(window_);
  EXPECT_EQ(mvl_window_wheel(window_), -1.0f);
  EXPECT_EQ(mvl_window_wheel(window_), 0.0f);
  post(WM_MOUSEWHEEL, MAKEWPARAM(0, 3 * WHEEL_DELTA), MAKELPARAM(10, 10));
  post(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA / 2), MAKELPARAM(10, 10));
  mvl_window_poll(window_);
  EXPECT_EQ(mvl_window_wheel(window_), 3.5f);
}

// Real input through the system's queue: the window comes to the front and
// takes the keyboard focus, and SendInput reaches it as a user's keys and
// clicks would.
TEST_F(WindowWin32, SendInputReachesTheFocusedWindow) {
  mvl_test::WindowDriver driver(window_);
  ASSERT_TRUE(poll_until(window_, [&] { return GetForegroundWindow() == hwnd_; }));
  INPUT in[2] = {};
  in[0].type = INPUT_KEYBOARD;
  in[0].ki.wVk = 'B';
  ASSERT_EQ(SendInput(1, in, sizeof(INPUT)), 1u);
  EXPECT_TRUE(poll_until(window_, [&] { return mvl_window_key_down(window_, 'b') == 1; }));
  in[0].ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(1, in, sizeof(INPUT)), 1u);
  EXPECT_TRUE(poll_until(window_, [&] { return mvl_window_key_down(window_, 'b') == 0; }));

  POINT origin = {0, 0};
  ASSERT_TRUE(ClientToScreen(hwnd_, &origin));
  ASSERT_TRUE(SetCursorPos(origin.x + 30, origin.y + 20));
  in[0] = {};
  in[0].type = INPUT_MOUSE;
  in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  in[1] = in[0];
  in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  ASSERT_EQ(SendInput(1, in, sizeof(INPUT)), 1u);
  int x = 0, y = 0, buttons = 0;
  EXPECT_TRUE(poll_until(window_, [&] {
    mvl_window_mouse(window_, &x, &y, &buttons);
    return buttons == 2;
  }));
  EXPECT_EQ(x, 60);
  EXPECT_EQ(y, 40);
  ASSERT_EQ(SendInput(1, in + 1, sizeof(INPUT)), 1u);
  EXPECT_TRUE(poll_until(window_, [&] {
    mvl_window_mouse(window_, nullptr, nullptr, &buttons);
    return buttons == 0;
  }));
}

// Auto-repeat as Windows sends it (key-down messages with the previous
// state bit set) waiting for one poll: each repeat is one more press of
// that poll, the key stays held, and only the first press is new.
TEST_F(WindowWin32, AutoRepeatActsOncePerRepeat) {
  key(VK_BACK, true);
  for (int i = 0; i < 3; ++i) post(WM_KEYDOWN, VK_BACK, 0x40000001);
  mvl_window_poll(window_);
  uint32_t repeats = 0;
  EXPECT_EQ(mvl_window_key_presses(window_, 0xFF08, &repeats), 4u);
  EXPECT_EQ(repeats, 3u);
  post(WM_KEYDOWN, VK_BACK, 0x40000001);
  key(VK_BACK, false);
  mvl_window_poll(window_);
  EXPECT_EQ(mvl_window_key_presses(window_, 0xFF08, &repeats), 1u);
  EXPECT_EQ(repeats, 1u);
  EXPECT_EQ(mvl_window_key_down(window_, 0xFF08), 1);
  mvl_window_poll(window_);
  EXPECT_EQ(mvl_window_key_down(window_, 0xFF08), 0);
  EXPECT_EQ(mvl_window_key_presses(window_, 0xFF08, nullptr), 0u);
}

TEST_F(WindowWin32, ResizesAndAZeroSizeWhenMinimised) {
  mvl_test::WindowDriver driver(window_);
  driver.resize(800, 600);
  int w = 0, h = 0;
  EXPECT_TRUE(poll_until(window_, [&] {
    mvl_window_size(window_, &w, &h);
    return w == 800 && h == 600;
  })) << w << "x" << h;
  // Minimising reports a zero size, which changes nothing.
  post(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
  mvl_window_poll(window_);
  mvl_window_size(window_, &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  // The mouse scales by the new size.
  post(WM_MOUSEMOVE, 0, MAKELPARAM(400, 300));
  mvl_window_poll(window_);
  int x = 0, y = 0;
  mvl_window_mouse(window_, &x, &y, nullptr);
  EXPECT_EQ(x, 640);
  EXPECT_EQ(y, 360);
}

TEST_F(WindowWin32, TheCloseButtonAndEscapeCloseAndMayBeTakenBack) {
  mvl_test::WindowDriver driver(window_);
  driver.close_button();
  EXPECT_TRUE(poll_until(window_, [&] { return mvl_window_poll(window_) == 0; }));
  EXPECT_TRUE(IsWindow(hwnd_));  // asked, not destroyed
  EXPECT_EQ(mvl_window_keep_open(window_), 2);
  EXPECT_EQ(mvl_window_poll(window_), 1);

  key(VK_ESCAPE, true);
  EXPECT_EQ(mvl_window_poll(window_), 0);
  EXPECT_EQ(mvl_window_key_down(window_, 0xFF1B), 1);
  EXPECT_EQ(mvl_window_keep_open(window_), 1);
  // Auto-repeat of the held Escape asks nothing more.
  post(WM_KEYDOWN, VK_ESCAPE, 0x40000001);
  EXPECT_EQ(mvl_window_poll(window_), 1);
  key(VK_ESCAPE, false);
  EXPECT_EQ(mvl_window_poll(window_), 1);
  EXPECT_EQ(mvl_window_keep_open(window_), 0);
}

TEST_F(WindowWin32, TitleCursorsAndOpeningAgain) {
  // The UTF-8 title becomes the UTF-16 caption; a long one is cut to 127
  // units without splitting a pair.
  mvl_window* titled = open("Sz\xC3\xA8ne \xF0\x9F\x98\x80");
  ASSERT_NE(titled, nullptr);
  wchar_t caption[256] = {};
  GetWindowTextW(reinterpret_cast<HWND>(mvl::window_native_id(titled)), caption, 256);
  EXPECT_EQ(std::wstring(caption), std::wstring(L"Sz\u00e8ne \U0001F600"));
  mvl_window_close(titled);
  std::string long_title(126, 'x');
  long_title += "\xF0\x9F\x98\x80";  // units 127 and 128
  titled = open(long_title.c_str());
  ASSERT_NE(titled, nullptr);
  GetWindowTextW(reinterpret_cast<HWND>(mvl::window_native_id(titled)), caption, 256);
  EXPECT_EQ(std::wstring(caption), std::wstring(126, L'x'));
  mvl_window_close(titled);

  mvl_window_cursor(window_, 1);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(32513)));  // IDC_IBEAM
  mvl_window_cursor(window_, 9);  // beyond the table: the arrow
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
  mvl_window_cursor(window_, 6);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));  // IDC_HAND

  // Closed and opened again: the class is registered once, each window is
  // its own.
  for (int i = 0; i < 5; ++i) {
    mvl_window* again = open("again");
    ASSERT_NE(again, nullptr) << i;
    EXPECT_EQ(mvl_window_poll(again), 1);
    const HWND h = reinterpret_cast<HWND>(mvl::window_native_id(again));
    mvl_window_close(again);
    EXPECT_FALSE(IsWindow(h));
  }
  EXPECT_EQ(mvl_window_poll(window_), 1);
}

}  // namespace
