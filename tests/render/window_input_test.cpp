#include "render/window_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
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

// The window's events as the platform delivers them, and the polls that
// take them through the queue.
using Kind = mvl::platform::WindowEvent::Kind;
mvl::platform::WindowEvent key_event(uint32_t keysym, bool down) {
  return {down ? Kind::key_down : Kind::key_up, keysym, 0, 0, 0.0f, 0};
}
// Button 1 left, 2 middle, 3 right, at (x, y).
mvl::platform::WindowEvent button_event(uint32_t button, bool down, int32_t x = 5, int32_t y = 5,
                                        uint32_t time = 1000) {
  return {down ? Kind::button_down : Kind::button_up, button, x, y, 0.0f, time};
}
mvl::platform::WindowEvent motion_event(int32_t x, int32_t y) { return {Kind::motion, 0, x, y, 0.0f, 0}; }
mvl::platform::WindowEvent text_event(uint32_t unit) { return {Kind::text, unit, 0, 0, 0.0f, 0}; }
mvl::platform::WindowEvent focus_event() { return {Kind::focus_lost, 0, 0, 0, 0.0f, 0}; }

struct Polls {
  WindowInput in;
  mvl::InputQueue queue;
  void push(std::initializer_list<mvl::platform::WindowEvent> events) {
    for (const auto& e : events) ASSERT_TRUE(queue.push(e));
  }
  void poll() { queue.deliver(in); }
  bool held(uint32_t keysym) const { return in.key_down(keysym) != 0; }
  uint32_t presses(uint32_t keysym) const { return in.key_presses(keysym, nullptr); }
};

// A press and its release inside one poll (a quick tap at a low frame
// rate): the release waits for the next poll, so the frame in between sees
// the key or button held; a press that outlives its poll, and every key
// held, read as the events say.
TEST(WindowInput, AQuickTapIsHeldUntilTheNextPoll) {
  struct Tap {
    const char* what;
    uint32_t keysym;  // 0: a button
    uint32_t button;  // 1 left, 2 middle, 3 right
    uint32_t mask;
    std::vector<uint32_t> held;  // slots, by a keysym reading them
  };
  const Tap taps[] = {
      {"e", 'e', 0, 0, {101}},
      {"Escape", kEscape, 0, 0, {kEscape}},
      {"Control", kControlL, 0, 0, {kControlL, kControlR}},
      {"Shift", kShiftR, 0, 0, {kShiftL, kShiftR}},
      {"left button", 0, 1, mvl::kMouseLeft, {}},
      {"middle button", 0, 2, mvl::kMouseMiddle, {}},
      {"right button", 0, 3, mvl::kMouseRight, {}},
  };
  const auto press = [](const Tap& t, bool down) {
    return t.keysym ? key_event(t.keysym, down) : button_event(t.button, down);
  };
  const auto held = [](const WindowInput& in, const Tap& t) {
    if (!t.keysym) return in.buttons() == t.mask;
    for (uint32_t k : t.held)
      if (!in.key_down(k)) return false;
    return held_slots(in) == int(t.held.size());
  };
  for (const Tap& t : taps) {
    SCOPED_TRACE(t.what);
    Polls p;
    p.push({press(t, true), press(t, false)});
    p.poll();
    EXPECT_TRUE(held(p.in, t)) << "lost within its poll";
    EXPECT_EQ(p.in.events(), 1u);
    p.poll();
    EXPECT_EQ(held_slots(p.in), 0);
    EXPECT_EQ(p.in.buttons(), 0u);
    EXPECT_EQ(p.in.events(), 1u) << "the release is the next poll's event";
    p.poll();
    EXPECT_EQ(p.in.events(), 0u);

    // Down in one poll, up in the next: up at once.
    p.push({press(t, true)});
    p.poll();
    p.push({press(t, false)});
    p.poll();
    EXPECT_EQ(held_slots(p.in), 0);
    EXPECT_EQ(p.in.buttons(), 0u);

    // Down, up and down again in one poll: held, let go and held again, each
    // in a poll of its own, and up only by a release of its own.
    p.push({press(t, true), press(t, false), press(t, true)});
    p.poll();
    EXPECT_TRUE(held(p.in, t));
    p.poll();
    EXPECT_FALSE(held(p.in, t));
    p.poll();
    p.poll();
    EXPECT_TRUE(held(p.in, t));
    p.push({press(t, false)});
    p.poll();
    EXPECT_FALSE(held(p.in, t));
    EXPECT_TRUE(p.queue.empty());
  }
  // Ctrl+S typed in one go (both down, both up): both read as held together.
  Polls p;
  p.push({key_event(kControlL, true), key_event('s', true), key_event('s', false), key_event(kControlL, false)});
  p.poll();
  EXPECT_TRUE(p.held(kControlL));
  EXPECT_TRUE(p.held('s'));
  EXPECT_EQ(p.presses('s'), 1u);
  p.poll();
  EXPECT_EQ(held_slots(p.in), 0);
  EXPECT_EQ(p.presses('s'), 0u);
  // Focus lost in between: the press is seen, then nothing is held.
  p.push({key_event('w', true), key_event('w', false), focus_event()});
  p.poll();
  EXPECT_TRUE(p.held('w'));
  p.poll();
  p.poll();
  EXPECT_EQ(held_slots(p.in), 0);
  EXPECT_TRUE(p.queue.empty());
}

// Five Ctrl+Shift+N sent with no delay, all waiting for one poll: five
// polls each see one press of N with both modifiers held, and no poll sees
// N pressed without them.
TEST(WindowInput, FivePressesInOneGoAreFivePollsWithTheirModifiers) {
  Polls p;
  for (int i = 0; i < 5; ++i) {
    p.push({key_event(kControlL, true), key_event(kShiftL, true), key_event('n', true), key_event('n', false),
            key_event(kShiftL, false), key_event(kControlL, false)});
  }
  int chords = 0, bare = 0, polls = 0;
  while (!p.queue.empty() && polls < 100) {
    p.poll();
    ++polls;
    const uint32_t n = p.presses('n');
    EXPECT_LE(n, 1u);
    if (n == 0) continue;
    EXPECT_TRUE(p.held('n')) << "a press is held in its own poll";
    if (p.held(kControlL) && p.held(kShiftR)) ++chords;
    else ++bare;
  }
  EXPECT_EQ(chords, 5);
  EXPECT_EQ(bare, 0);
  EXPECT_EQ(held_slots(p.in), 0);
}

// Where a modifier changes next to a press inside one poll, the press keeps
// the modifiers it came with.
TEST(WindowInput, APressKeepsTheModifiersItCameWith) {
  struct Case {
    const char* what;
    bool control_before;  // Control went down in an earlier poll
    std::vector<mvl::platform::WindowEvent> events;
    bool control;  // held in the poll that has the press of n
  };
  const Case cases[] = {
      {"held before, all let go at once", true,
       {key_event('n', true), key_event('n', false), key_event(kControlL, false)}, true},
      {"down, press, up, release", false,
       {key_event(kControlL, true), key_event('n', true), key_event(kControlL, false), key_event('n', false)}, true},
      {"the press first, Control after it", false, {key_event('n', true), key_event(kControlL, true)}, false},
      {"Control let go before the press", true, {key_event(kControlR, false), key_event('n', true)}, false},
      // Windows repeats a held modifier: no change, so it splits nothing.
      {"Control repeating around the press", true,
       {key_event(kControlL, true), key_event('n', true), key_event(kControlL, true), key_event('n', false)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Polls p;
    if (c.control_before) {
      p.push({key_event(kControlL, true)});
      p.poll();
    }
    for (const auto& e : c.events) p.push({e});
    int seen = 0;
    for (int i = 0; i < 10; ++i) {
      p.poll();
      if (p.presses('n') == 0) continue;
      ++seen;
      EXPECT_EQ(p.held(kControlL), c.control);
    }
    EXPECT_EQ(seen, 1);
  }
}

// A held key's auto-repeats count as presses of the poll they fall in, each
// once; they never split a poll and never make a key read as let go.
TEST(WindowInput, AutoRepeatsCountOncePerRepeat) {
  Polls p;
  p.push({key_event(0xFF08, true), key_event(0xFF08, true), key_event(0xFF08, true), key_event(0xFF08, true)});
  p.poll();
  uint32_t repeats = 9;
  EXPECT_EQ(p.in.key_presses(0xFF08, &repeats), 4u);
  EXPECT_EQ(repeats, 3u);
  EXPECT_TRUE(p.queue.empty());
  p.push({key_event(0xFF08, true), key_event(0xFF08, true), key_event(0xFF08, false)});
  p.poll();
  EXPECT_EQ(p.in.key_presses(0xFF08, &repeats), 2u);
  EXPECT_EQ(repeats, 2u);
  EXPECT_TRUE(p.held(0xFF08)) << "the release waits for the next poll";
  p.poll();
  EXPECT_FALSE(p.held(0xFF08));
  EXPECT_EQ(p.in.key_presses(0xFF08, &repeats), 0u);
  EXPECT_EQ(repeats, 0u);
  // A new press after the release is no repeat.
  p.push({key_event(0xFF08, true)});
  p.poll();
  EXPECT_EQ(p.in.key_presses(0xFF08, &repeats), 1u);
  EXPECT_EQ(repeats, 0u);
  EXPECT_EQ(p.in.key_presses(0xFF08, nullptr), 1u);
}

// Typed text and editing keys in one go keep their order for a frame that
// applies a poll's keys before its text: each poll is replayed here into a
// line of text, as a text field would.
TEST(WindowInput, TypedTextAndEditingKeysKeepTheirOrder) {
  constexpr uint32_t kLeft = 0xFF51, kBackSpace = 0xFF08;
  struct Case {
    const char* what;
    std::vector<mvl::platform::WindowEvent> events;
    std::u32string result;
  };
  const Case cases[] = {
      {"a, Left, b",
       {key_event('a', true), text_event('a'), key_event('a', false), key_event(kLeft, true), key_event(kLeft, false),
        key_event('b', true), text_event('b'), key_event('b', false)},
       U"ba"},
      {"rolled over",
       {key_event('a', true), text_event('a'), key_event(kLeft, true), key_event('b', true), text_event('b'),
        key_event('a', false), key_event(kLeft, false), key_event('b', false)},
       U"ba"},
      {"x, BackSpace, y",
       {key_event('x', true), text_event('x'), key_event(kBackSpace, true), key_event('x', false),
        key_event('y', true), text_event('y'), key_event(kBackSpace, false), key_event('y', false)},
       U"y"},
      {"Return types no text", {key_event(0xFF0D, true), text_event('\r'), key_event('c', true), text_event('c')},
       U"c"},
  };
  for (const Case& c : cases) {
    Polls p;
    for (const auto& e : c.events) p.push({e});
    std::u32string line;
    size_t caret = 0;
    for (int i = 0; i < 20; ++i) {
      p.poll();
      for (uint32_t n = p.presses(kLeft); n > 0 && caret > 0; --n) --caret;
      for (uint32_t n = p.presses(kBackSpace); n > 0 && caret > 0; --n) line.erase(--caret, 1);
      for (uint32_t ch : take_all(p.in)) line.insert(caret++, 1, char32_t(ch));
    }
    EXPECT_TRUE(line == c.result) << c.what;
    EXPECT_TRUE(p.queue.empty()) << c.what;
  }
}

// A button change and pointer motion never share a poll: a click lands
// where the frame before it saw the pointer, and a drag's press is seen
// where it began.
TEST(WindowInput, ClicksLandWhereTheFrameSawThePointer) {
  struct Seen {
    int32_t x, y;
    uint32_t buttons;
    bool operator==(const Seen& o) const { return x == o.x && y == o.y && buttons == o.buttons; }
  };
  struct Case {
    const char* what;
    std::vector<mvl::platform::WindowEvent> events;
    std::vector<Seen> polls;
  };
  const uint32_t L = mvl::kMouseLeft, R = mvl::kMouseRight;
  const Case cases[] = {
      {"move, click, move on",
       {motion_event(10, 10), button_event(1, true, 10, 10), button_event(1, false, 10, 10), motion_event(50, 50)},
       {{10, 10, 0}, {10, 10, L}, {10, 10, 0}, {50, 50, 0}}},
      {"a quick drag",
       {button_event(1, true, 0, 0), motion_event(20, 0), motion_event(30, 0), button_event(1, false, 30, 0)},
       {{0, 0, L}, {30, 0, L}, {30, 0, 0}}},
      {"two buttons at once", {button_event(1, true), button_event(3, true)}, {{0, 0, L | R}}},
  };
  for (const Case& c : cases) {
    Polls p;
    for (const auto& e : c.events) p.push({e});
    std::vector<Seen> seen;
    while (!p.queue.empty() && seen.size() < 10) {
      p.poll();
      seen.push_back({p.in.mouse_x(), p.in.mouse_y(), p.in.buttons()});
    }
    ASSERT_EQ(seen.size(), c.polls.size()) << c.what;
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_TRUE(seen[i] == c.polls[i]) << c.what << " poll " << i << ": " << seen[i].x << "," << seen[i].y << " "
                                          << seen[i].buttons;
    }
  }
}

// Whatever comes, every poll takes at least one waiting event, a key is
// pressed at most once without repeating in a poll and is held after it.
TEST(WindowInput, EveryPollTakesAtLeastOneEvent) {
  Polls p;
  uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const uint32_t keys[] = {'a', 'n', kControlL, kShiftR, kAltL, 0xFF08, 0xFF51, ' '};
  constexpr int kEvents = 3000;
  for (int i = 0; i < kEvents; ++i) {
    const uint32_t r = next();
    switch (r % 6) {
      case 0:
      case 1: p.push({key_event(keys[(r >> 4) % 8], (r >> 8) % 2 == 0)}); break;
      case 2: p.push({text_event('a' + (r >> 4) % 26)}); break;
      case 3: p.push({button_event(1 + (r >> 4) % 3, (r >> 8) % 2 == 0, int32_t(r % 100), 4)}); break;
      case 4: p.push({motion_event(int32_t((r >> 4) % 640), int32_t((r >> 12) % 360))}); break;
      default: p.push({(r >> 4) % 8 == 0 ? focus_event() : mvl::platform::WindowEvent{Kind::wheel, 0, 0, 0, 1, 0}});
    }
  }
  int polls = 0;
  while (!p.queue.empty() && polls <= kEvents) {
    const size_t before = p.queue.size();
    p.poll();
    ++polls;
    ASSERT_LT(p.queue.size(), before) << "poll " << polls << " took nothing";
    for (uint32_t k : keys) {
      uint32_t repeats = 0;
      const uint32_t n = p.in.key_presses(k, &repeats);
      ASSERT_LE(n - repeats, 1u) << k;
      if (n > 0) {
        ASSERT_TRUE(p.held(k)) << k;
      }
    }
    take_all(p.in);
  }
  EXPECT_TRUE(p.queue.empty());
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
