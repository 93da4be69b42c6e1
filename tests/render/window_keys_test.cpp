// Presses in one go on either window backend, sent as a user's keyboard
// sends them (XTest under X, SendInput under Wine) so that they all wait for
// one poll: every press is seen once, held, with the modifiers it came with.
#include <gtest/gtest.h>

#include "tests/render/window_test_support.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using mvl_test::poll_until;
using mvl_test::PressCount;

constexpr uint32_t kShiftL = 0xFFE1, kControlL = 0xFFE3, kControl = 65507, kF5 = 0xFFBE + 4;

// A window that only collects input.
class WindowKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mvl_test::have_display()) GTEST_SKIP() << "no display";
    mvl::WindowDevice device;
    char err[256] = "";
    window_ = mvl::window_open_on(device, nullptr, "keys test", 320, 200, err, sizeof err);
    ASSERT_NE(window_, nullptr) << err;
    driver_ = std::make_unique<mvl_test::WindowDriver>(window_);
    mvl_window_poll(window_);
  }
  void TearDown() override {
    driver_.reset();
    mvl_window_close(window_);
  }

  mvl_window* window_ = nullptr;
  std::unique_ptr<mvl_test::WindowDriver> driver_;
};

// Five Ctrl+Shift+N with no delay, inside one frame of the window: five
// presses of N, each seen held with both modifiers. After the first the
// rest is still to come, and a host resting on the window is not kept
// waiting for it.
TEST_F(WindowKeys, FiveChordsInOneFrameAreFivePresses) {
  std::vector<std::pair<uint32_t, bool>> keys;
  for (int i = 0; i < 5; ++i) {
    keys.insert(keys.end(), {{kControlL, true}, {kShiftL, true}, {'n', true}, {'n', false}, {kShiftL, false},
                             {kControlL, false}});
  }
  keys.insert(keys.end(), {{kF5, true}, {kF5, false}});  // the end mark
  driver_->keys(keys);
  PressCount n;
  int woken = -1;
  EXPECT_TRUE(poll_until(window_, [&] {
    n.look(window_, 'n');
    if (n.presses == 1 && woken < 0) woken = mvl_window_wait(window_, 20000);
    return mvl_window_key_down(window_, kF5) == 1;
  }));
  EXPECT_EQ(n.with_both, 5);
  EXPECT_EQ(n.with_control + n.bare, 0);
  EXPECT_EQ(n.presses, 5);
  EXPECT_EQ(n.repeats, 0);
  EXPECT_EQ(woken, 1);
}

// A chord sent at once while Control is held already: Z is pressed and let
// go and Control let go, all before the next poll. The press keeps Control.
TEST_F(WindowKeys, AnInstantChordKeepsItsModifier) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    driver_->keys({{kControlL, true}});
    ASSERT_TRUE(poll_until(window_, [&] { return mvl_window_key_down(window_, kControl) == 1; }));
    driver_->keys({{'z', true}, {'z', false}, {kControlL, false}});
    PressCount z;
    EXPECT_TRUE(poll_until(window_, [&] {
      z.look(window_, 'z');
      return z.presses > 0 && mvl_window_key_down(window_, kControl) == 0;
    }));
    EXPECT_EQ(z.with_control, 1);
    EXPECT_EQ(z.bare, 0);
    EXPECT_EQ(z.presses, 1);
  }
}

}  // namespace
