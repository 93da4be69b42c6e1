#include "render/window_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using mvl::WindowInput;

constexpr uint32_t kShiftL = 65505, kShiftR = 65506, kControlL = 65507, kControlR = 65508;
constexpr uint32_t kAltL = 65513, kAltR = 65514, kEscape = 65307;

// Every slot of the key table is read by the keysym below 256 equal to it.
int held_slots(const WindowInput& in) {
  int n = 0;
  for (uint32_t k = 0; k < 256; ++k) n += in.key_down(k);
  return n;
}

std::vector<uint32_t> take_all(WindowInput& in) {
  uint32_t buf[256];
  const uint32_t n = in.take_text(buf, 256);
  EXPECT_EQ(buf[n], 0u);
  return std::vector<uint32_t>(buf, buf + n);
}

TEST(WindowInput, MappedKeysSetTheirSlots) {
  struct Case {
    uint32_t pressed;
    std::vector<uint32_t> held;
  };
  const Case cases[] = {
      {'a', {97}},
      {'A', {97}},  // an upper-case keysym is the same key
      {'7', {55}},
      {' ', {32}},
      {0xFF08, {65288}},  // BackSpace
      {0xFF09, {65289}},
      {0xFF0D, {65293}},
      {0xFF50, {65360}},
      {0xFF51, {65361}},
      {0xFF54, {65364}},
      {0xFF57, {65367}},
      {0xFFFF, {65535}},  // Delete lives in slot 0
      {0xFFBE, {65470}},  // F1
      {0xFFC2, {65474}},  // F5
      {kShiftL, {kShiftL, kShiftR}},
      {kShiftR, {kShiftL, kShiftR}},
      {kControlL, {kControlL, kControlR}},
      {kControlR, {kControlL, kControlR}},
      {kAltL, {kAltL, kAltR}},
      {0xFFE7, {kAltL, kAltR}},  // Meta_L, Alt with Shift held on many keymaps
      // Not keys of the editor: Insert, Page Up, F6, keypad 1, comma, e acute.
      {0xFF63, {}},
      {0xFF55, {}},
      {0xFFC3, {}},
      {0xFFB1, {}},
      {',', {}},
      {0xE9, {}},
  };
  for (const Case& c : cases) {
    WindowInput in;
    in.key(c.pressed, true);
    for (uint32_t k : c.held) EXPECT_EQ(in.key_down(k), 1) << c.pressed << " should hold " << k;
    EXPECT_EQ(held_slots(in), int(c.held.size())) << c.pressed;
    in.poll_begin();
    in.key(c.pressed, false);
    EXPECT_EQ(held_slots(in), 0) << c.pressed;
    EXPECT_TRUE(in.open()) << c.pressed;
  }
}

TEST(WindowInput, KeysCombineRepeatAndEscapeCloses) {
  WindowInput in;
  in.key('a', true);
  in.key(kShiftL, true);
  EXPECT_EQ(in.key_down(97), 1);
  EXPECT_EQ(in.key_down(kShiftL), 1);
  EXPECT_EQ(in.key_down(kShiftR), 1);
  EXPECT_EQ(in.key_down(65), 0);  // upper-case A reads F1's slot
  // Auto-repeat arrives as more presses; one release in a later poll lets go.
  in.key('a', true);
  in.key('a', true);
  in.poll_begin();
  in.key('a', false);
  EXPECT_EQ(in.key_down(97), 0);
  // Releasing either side of a modifier releases both.
  in.key(kShiftR, false);
  EXPECT_EQ(in.key_down(kShiftL), 0);

  in.key(kEscape, true);
  EXPECT_EQ(in.key_down(kEscape), 1);
  EXPECT_FALSE(in.open());

  WindowInput closed;
  closed.close_request();
  EXPECT_FALSE(closed.open());
}

// A press and its release inside one poll (a quick tap at a low frame
// rate): the key or button reads as held until the next poll, so the frame
// in between sees it go down; a press that outlives its poll, and every key
// held, read as the events say.
TEST(WindowInput, AQuickTapIsHeldUntilTheNextPoll) {
  struct Tap {
    const char* what;
    uint32_t keysym;  // 0: a button
    uint32_t button;
    std::vector<uint32_t> held;  // slots, by a keysym reading them
  };
  const Tap taps[] = {
      {"e", 'e', 0, {101}},
      {"Escape", kEscape, 0, {kEscape}},
      {"Control", kControlL, 0, {kControlL, kControlR}},
      {"Shift", kShiftR, 0, {kShiftL, kShiftR}},
      {"left button", 0, mvl::kMouseLeft, {}},
      {"middle button", 0, mvl::kMouseMiddle, {}},
      {"right button", 0, mvl::kMouseRight, {}},
  };
  const auto press = [](WindowInput& in, const Tap& t, bool down) {
    if (t.keysym) in.key(t.keysym, down);
    else in.button(t.button, down, 5, 5, 1000);
  };
  const auto held = [](const WindowInput& in, const Tap& t) {
    if (!t.keysym) return in.buttons() == t.button;
    for (uint32_t k : t.held)
      if (!in.key_down(k)) return false;
    return held_slots(in) == int(t.held.size());
  };
  for (const Tap& t : taps) {
    SCOPED_TRACE(t.what);
    WindowInput in;
    in.poll_begin();
    press(in, t, true);
    press(in, t, false);
    EXPECT_TRUE(held(in, t)) << "lost within its poll";
    EXPECT_EQ(in.events(), 2u);
    in.poll_begin();
    EXPECT_EQ(held_slots(in), 0);
    EXPECT_EQ(in.buttons(), 0u);
    EXPECT_EQ(in.events(), 1u) << "the stretched release is the next poll's event";
    in.poll_begin();
    EXPECT_EQ(in.events(), 0u);

    // Down in one poll, up in the next: up at once.
    press(in, t, true);
    in.poll_begin();
    press(in, t, false);
    EXPECT_EQ(held_slots(in), 0);
    EXPECT_EQ(in.buttons(), 0u);

    // Down, up and down again in one poll: held on, and up only by a
    // release of its own.
    in.poll_begin();
    press(in, t, true);
    press(in, t, false);
    press(in, t, true);
    in.poll_begin();
    in.poll_begin();
    EXPECT_TRUE(held(in, t));
    press(in, t, false);
    EXPECT_FALSE(held(in, t));
  }
  // Ctrl+S typed in one go (both down, both up): both read as held together.
  WindowInput in;
  in.poll_begin();
  in.key(kControlL, true);
  in.key('s', true);
  in.key('s', false);
  in.key(kControlL, false);
  EXPECT_EQ(in.key_down(kControlL), 1);
  EXPECT_EQ(in.key_down('s'), 1);
  in.poll_begin();
  EXPECT_EQ(held_slots(in), 0);
  // Focus lost in between: nothing is held, nothing is due.
  in.key('w', true);
  in.key('w', false);
  in.focus_lost();
  EXPECT_EQ(held_slots(in), 0);
  in.poll_begin();
  EXPECT_EQ(held_slots(in), 0);
}

TEST(WindowInput, KeepOpenTakesBackEachKindOfClose) {
  // Events in order; then what keep_open answers, and whether the window is
  // open afterwards.
  enum Event { kEscDown, kEscUp, kCloseButton, kDestroyed, kKeep };
  struct Case {
    const char* name;
    std::vector<Event> events;
    int kept;
    bool open_after;
  };
  const Case cases[] = {
      {"nothing asked", {}, 0, true},
      {"Escape", {kEscDown}, 1, true},
      {"close button", {kCloseButton}, 2, true},
      {"destroyed", {kDestroyed}, -1, false},
      {"destroyed after Escape", {kEscDown, kDestroyed}, -1, false},
      {"the first request stands", {kEscDown, kCloseButton}, 1, true},
      // A held Escape repeats as presses: once taken back it asks no more.
      {"auto-repeat after keep", {kEscDown, kKeep, kEscDown, kEscDown}, 0, true},
      {"a new press asks again", {kEscDown, kKeep, kEscUp, kEscDown}, 1, true},
      {"twice kept", {kCloseButton, kKeep}, 0, true},
  };
  for (const Case& c : cases) {
    WindowInput in;
    for (Event e : c.events) {
      switch (e) {
        case kEscDown: in.key(kEscape, true); break;
        case kEscUp: in.key(kEscape, false); break;
        case kCloseButton: in.close_request(); break;
        case kDestroyed: in.close_request(true); break;
        case kKeep: EXPECT_GT(in.keep_open(), 0) << c.name; break;
      }
    }
    EXPECT_EQ(in.keep_open(), c.kept) << c.name;
    EXPECT_EQ(in.open(), c.open_after) << c.name;
  }
}

TEST(WindowInput, TextRingKeepsSixtyThree) {
  WindowInput in;
  for (int i = 0; i < 70; ++i) in.text('a' + uint32_t(i % 26));
  const std::vector<uint32_t> got = take_all(in);
  ASSERT_EQ(got.size(), 63u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], 'a' + uint32_t(i % 26));
  EXPECT_TRUE(take_all(in).empty());

  // Room again after reading, and order survives the wrap of the indices.
  for (uint32_t round = 0; round < 3; ++round) {
    for (uint32_t i = 0; i < 40; ++i) in.text(0x4E00 + round * 40 + i);
    const std::vector<uint32_t> part = take_all(in);
    ASSERT_EQ(part.size(), 40u);
    for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(part[i], 0x4E00 + round * 40 + i);
  }
}

TEST(WindowInput, TextReadsHonourCapacity) {
  WindowInput in;
  uint32_t buf[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_EQ(in.take_text(buf, 4), 0u);  // empty ring: one 0
  EXPECT_EQ(buf[0], 0u);
  EXPECT_EQ(buf[1], 7u);

  for (uint32_t c : {'h', 'e', 'l', 'l', 'o'}) in.text(c);
  buf[0] = 7;
  EXPECT_EQ(in.take_text(buf, 0), 0u);  // nothing written
  EXPECT_EQ(buf[0], 7u);
  EXPECT_EQ(in.take_text(nullptr, 8), 0u);
  EXPECT_EQ(in.take_text(buf, 1), 0u);  // only the terminator fits; the ring is kept
  EXPECT_EQ(buf[0], 0u);

  EXPECT_EQ(in.take_text(buf, 4), 3u);
  EXPECT_EQ(buf[0], uint32_t('h'));
  EXPECT_EQ(buf[2], uint32_t('l'));
  EXPECT_EQ(buf[3], 0u);
  EXPECT_EQ(take_all(in), (std::vector<uint32_t>{'l', 'o'}));
}

TEST(WindowInput, TextFilterAndCodePoints) {
  struct Case {
    const char* what;
    std::vector<uint32_t> units;
    std::vector<uint32_t> text;
  };
  const Case cases[] = {
      {"controls are keys", {13, 8, 9, 1, 27, 127, 31, 0}, {}},
      {"printable", {32, 'x', 0xE9, 0x20AC, 0xFFFD}, {32, 'x', 0xE9, 0x20AC, 0xFFFD}},
      {"surrogates joined", {0xD83D, 0xDE00, 'a'}, {0x1F600, 'a'}},
      {"whole code point", {0x1F600, 0x10FFFF}, {0x1F600, 0x10FFFF}},
      {"lone low half", {0xDE00, 'a'}, {'a'}},
      {"high half then a letter", {0xD83D, 'a'}, {'a'}},
      {"high half replaced", {0xD83D, 0xD83C, 0xDF89}, {0x1F389}},
      {"beyond unicode", {0x110000}, {}},
  };
  for (const Case& c : cases) {
    WindowInput in;
    for (uint32_t u : c.units) in.text(u);
    EXPECT_EQ(take_all(in), c.text) << c.what;
  }
}

TEST(WindowInput, NoTextWhileAltHeld) {
  WindowInput in;
  in.key(kAltR, true);
  in.text('x');
  in.key(kAltR, false);
  in.text('y');
  in.key(kControlL, true);  // Control does not stop text (the filter does)
  in.text('z');
  EXPECT_EQ(take_all(in), (std::vector<uint32_t>{'y', 'z'}));
}

TEST(WindowInput, ButtonsAndWheel) {
  WindowInput in;
  in.button(mvl::kMouseLeft, true, 0, 0, 0);
  EXPECT_EQ(in.buttons(), 2u);
  in.button(mvl::kMouseMiddle, true, 0, 0, 0);
  in.button(mvl::kMouseRight, true, 0, 0, 0);
  EXPECT_EQ(in.buttons(), 14u);
  in.poll_begin();
  in.button(mvl::kMouseLeft, false, 0, 0, 0);
  EXPECT_EQ(in.buttons(), 12u);
  in.button(16, true, 0, 0, 0);  // not a button
  EXPECT_EQ(in.buttons(), 12u);

  in.wheel(1.0f);
  in.wheel(1.0f);
  in.wheel(-1.0f);
  EXPECT_EQ(in.take_wheel(), 1.0f);
  EXPECT_EQ(in.take_wheel(), 0.0f);
  in.wheel(-1.0f);
  EXPECT_EQ(in.take_wheel(), -1.0f);
}

TEST(WindowInput, DoubleClicks) {
  struct Press {
    uint32_t mask;
    int32_t x, y;
    uint32_t time;
  };
  struct Case {
    const char* what;
    std::vector<Press> presses;
    std::vector<int> doubles;  // double click read after each press
  };
  const uint32_t L = mvl::kMouseLeft, R = mvl::kMouseRight, M = mvl::kMouseMiddle;
  const Case cases[] = {
      {"quick pair", {{L, 10, 10, 1000}, {L, 10, 10, 1200}}, {0, 1}},
      {"slow pair", {{L, 10, 10, 1000}, {L, 10, 10, 1600}}, {0, 0}},
      {"at the time limit", {{L, 10, 10, 1000}, {L, 10, 10, 1500}}, {0, 1}},
      {"past the time limit", {{L, 10, 10, 1000}, {L, 10, 10, 1501}}, {0, 0}},
      {"two pixels off", {{L, 10, 10, 1000}, {L, 12, 8, 1100}}, {0, 1}},
      {"three pixels off", {{L, 10, 10, 1000}, {L, 13, 10, 1100}}, {0, 0}},
      {"third press starts a pair", {{L, 5, 5, 0}, {L, 5, 5, 100}, {L, 5, 5, 200}, {L, 5, 5, 300}}, {0, 1, 0, 1}},
      {"slow first, quick second", {{L, 5, 5, 0}, {L, 5, 5, 900}, {L, 5, 5, 1000}}, {0, 0, 1}},
      {"other button between", {{L, 5, 5, 0}, {R, 5, 5, 50}, {L, 5, 5, 100}}, {0, 0, 0}},
      {"right pair is no double click", {{R, 5, 5, 0}, {R, 5, 5, 100}, {M, 5, 5, 150}, {M, 5, 5, 200}}, {0, 0, 0, 0}},
      {"event time wraps", {{L, 5, 5, 0xFFFFFF00u}, {L, 5, 5, 0x64}}, {0, 1}},
  };
  for (const Case& c : cases) {
    WindowInput in;
    for (size_t i = 0; i < c.presses.size(); ++i) {
      const Press& p = c.presses[i];
      in.poll_begin();
      in.button(p.mask, true, p.x, p.y, p.time);
      // A quick second press of any button still counts as a press.
      EXPECT_EQ(in.buttons(), p.mask) << c.what << " press " << i;
      EXPECT_EQ(in.take_double_click(), c.doubles[i]) << c.what << " press " << i;
      in.button(p.mask, false, p.x, p.y, p.time + 20);
    }
    EXPECT_EQ(in.take_double_click(), 0) << c.what;
  }
}

TEST(WindowInput, MouseScaledToRenderer) {
  struct Case {
    uint32_t rw, rh, ww, wh;
    int32_t x, y;
    int32_t ex, ey;
  };
  const Case cases[] = {
      {1280, 720, 640, 360, 100, 51, 200, 102},
      {1280, 720, 1280, 720, 100, 51, 100, 51},
      {640, 360, 1280, 720, 101, 51, 50, 25},     // truncated
      {1280, 720, 640, 360, -3, -1, -6, -2},       // left of and above the window
      {1000, 1000, 3, 3, 1, -1, 333, -333},        // toward zero, not down
      {0, 720, 640, 360, 100, 51, 100, 102},       // no renderer size: factor 1
      {1280, 720, 0, 0, 100, 51, 100, 51},         // no window size: factor 1
      {0xFFFFFFFFu, 1, 1, 1, 0x40000000, 1, INT32_MAX, 1},
  };
  for (const Case& c : cases) {
    WindowInput in;
    in.set_size(c.ww, c.wh);
    in.motion(c.x, c.y);
    int32_t x = 0, y = 0;
    in.scaled_mouse(c.rw, c.rh, &x, &y);
    EXPECT_EQ(x, c.ex) << c.rw << "x" << c.rh << " in " << c.ww << "x" << c.wh << " at " << c.x;
    EXPECT_EQ(y, c.ey) << c.rw << "x" << c.rh << " in " << c.ww << "x" << c.wh << " at " << c.y;
    in.scaled_mouse(c.rw, c.rh, nullptr, nullptr);
  }
}

TEST(WindowInput, ResizeIgnoresZeroAndUnchangedSizes) {
  WindowInput in;
  in.set_size(640, 360);
  in.resize(0, 200);  // minimised
  in.resize(300, 0);
  in.resize(640, 360);  // moved only
  EXPECT_FALSE(in.take_resized());
  EXPECT_EQ(in.width(), 640u);
  EXPECT_EQ(in.height(), 360u);
  in.resize(800, 600);
  EXPECT_EQ(in.width(), 800u);
  EXPECT_EQ(in.height(), 600u);
  EXPECT_TRUE(in.take_resized());
  EXPECT_FALSE(in.take_resized());
}

TEST(WindowInput, FocusLossReleasesEverything) {
  WindowInput in;
  in.key('w', true);
  in.key(kControlL, true);
  in.button(mvl::kMouseLeft, true, 4, 4, 100);
  in.button(mvl::kMouseRight, true, 4, 4, 110);
  in.button(mvl::kMouseLeft, true, 4, 4, 120);  // first of a possible pair
  in.focus_lost();
  EXPECT_EQ(held_slots(in), 0);
  EXPECT_EQ(in.key_down(kControlR), 0);
  EXPECT_EQ(in.buttons(), 0u);
  in.button(mvl::kMouseLeft, true, 4, 4, 200);  // back in the window: a new first press
  EXPECT_EQ(in.take_double_click(), 0);
  EXPECT_TRUE(in.open());
}

TEST(WindowInput, CursorShapes) {
  WindowInput in;
  EXPECT_EQ(in.cursor_shape(), -1);
  EXPECT_EQ(in.cursor_wanted(9), 0);  // out of the table: the arrow
  in.cursor_shown(0);
  EXPECT_EQ(in.cursor_wanted(0), -1);  // already shown: nothing to load
  EXPECT_EQ(in.cursor_wanted(7), -1);
  EXPECT_EQ(in.cursor_wanted(6), 6);
  in.cursor_shown(6);
  EXPECT_EQ(in.cursor_wanted(1), 1);
  EXPECT_EQ(in.cursor_shape(), 6);
}

}  // namespace
