// The text edit engine as keystroke scripts: the input of each frame, then
// the buffer, caret and anchor. Also the text widgets around it: done, the
// rename box, scrolling and the copies into the caller's buffer.
#include "tests/ui/ui_driver.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace mvl_test;

namespace {

// The field of the scripts: (10, 10, 200, 14), text inset 4, so caret
// position i (in 6-pixel glyphs) is at x = 14 + 6 i.
constexpr float kFieldX = 10, kFieldY = 10, kFieldW = 200, kFieldH = 14;
const uint64_t kFieldId = 0xF1E1D;

float caret_x(int i) { return kFieldX + 4 + 6.0f * static_cast<float>(i) + 1; }

// One frame of a script: space-separated words for the keys and presses, and
// the typed code points.
//   click / click@N   press on the field (at caret position N)
//   hold@N            the button held with the mouse at caret position N
//   out               press outside the field
//   dbl               the window reports a double click
//   shift left right home end bs del all esc ret tab   keys of this frame
//   left*N (and the like)    N presses of the key in this frame
struct Frame {
  const char* words;
  const char32_t* typed = U"";
};

struct Script {
  const char* name;
  const char* text;
  bool numeric;
  std::vector<Frame> frames;
  const char* expect_text;
  uint32_t caret, anchor;
  bool editing = true;
  int32_t done = 0;  // of the last frame
};

struct Outcome {
  std::string text;
  uint32_t caret = 0, anchor = 0;
  bool editing = false;
  int32_t done = 0;
};

// Runs the frames on the engine (live, so the buffer shows every step). A
// press is made new by a frame with the button up just before it.
Outcome run_script(UiDriver& d, const Script& s) {
  char buffer[256] = {};
  std::snprintf(buffer, sizeof buffer, "%s", s.text);
  Outcome r;
  auto draw = [&] {
    d.frame([&](mvl_ui* ui) {
      mvl::ui::text_field_impl(ui, kFieldId, kFieldX, kFieldY, kFieldW, kFieldH, buffer, sizeof buffer, s.numeric,
                               true, &r.done, 0, 4);
    });
  };
  for (const Frame& f : s.frames) {
    std::vector<std::string> words;
    std::istringstream in_words(f.words);
    for (std::string w; in_words >> w;) words.push_back(w);
    mvl_ui_input& in = d.input();
    in.mouse_left = 0;
    in.shift = 0;
    for (const std::string& w : words) {
      const size_t at = w.find('@');
      const int n = at == std::string::npos ? 0 : std::stoi(w.substr(at + 1));
      if (w.rfind("click", 0) == 0 || w.rfind("hold@", 0) == 0) d.mouse(caret_x(n), kFieldY + 5);
      if (w == "out") d.mouse(500, 500);
      if (w.rfind("click", 0) == 0 || w == "out") draw();
      if (w.rfind("click", 0) == 0 || w.rfind("hold@", 0) == 0 || w == "out") in.mouse_left = 1;
    }
    for (const std::string& word : words) {
      const size_t star = word.find('*');
      const std::string w = word.substr(0, star);
      const int32_t presses = star == std::string::npos ? 1 : std::stoi(word.substr(star + 1));
      if (w == "dbl") in.double_click = 1;
      else if (w == "shift") in.shift = 1;
      else if (w == "left") in.key_left = presses;
      else if (w == "right") in.key_right = presses;
      else if (w == "home") in.key_home = 1;
      else if (w == "end") in.key_end = 1;
      else if (w == "bs") in.key_backspace = presses;
      else if (w == "del") in.key_delete = presses;
      else if (w == "all") in.select_all = 1;
      else if (w == "esc") in.key_escape = 1;
      else if (w == "ret") in.key_return = 1;
      else if (w == "tab") in.key_tab = 1;
      else if (w.rfind("click", 0) != 0 && w.rfind("hold@", 0) != 0 && w != "out") ADD_FAILURE() << "unknown word " << w;
    }
    d.type(f.typed);
    draw();
  }
  r.text = buffer;
  r.caret = d.ui()->edit.caret;
  r.anchor = d.ui()->edit.anchor;
  r.editing = mvl_ui_text_active(d.ui()) != 0;
  return r;
}

const std::string k127(127, 'a');

}  // namespace

TEST(UiTextEdit, KeystrokeScripts) {
  const Script scripts[] = {
      {"a click selects all, typing replaces it", "abc", false, {{"click"}, {"", U"x"}}, "x", 1, 1},
      {"the activation press selects all wherever it lands", "abc", false, {{"click@1"}}, "abc", 3, 0},
      {"a second press puts the caret", "abc", false, {{"click"}, {"click@1"}}, "abc", 1, 1},
      {"double click selects all", "abc", false, {{"click"}, {"click@1"}, {"click@1 dbl"}}, "abc", 3, 0},
      {"drag selecting after the activation frame", "abcdef", false, {{"click@1"}, {"hold@4"}}, "abcdef", 4, 0},
      {"drag from a placed caret", "abcdef", false, {{"click"}, {"click@1"}, {"hold@4"}}, "abcdef", 4, 1},
      {"Right collapses to the end, Left steps", "abc", false, {{"click"}, {"right"}, {"left"}}, "abc", 2, 2},
      {"Left over a two-byte character", "a\xC3\xA9" "b", false, {{"click"}, {"end"}, {"left"}, {"left"}},
       "a\xC3\xA9" "b", 1, 1},
      {"Right over a two-byte character", "a\xC3\xA9" "b", false, {{"click"}, {"home"}, {"right"}, {"right"}},
       "a\xC3\xA9" "b", 3, 3},
      {"Shift+Left over it", "a\xC3\xA9" "b", false, {{"click"}, {"end"}, {"shift left"}, {"shift left"}},
       "a\xC3\xA9" "b", 1, 4},
      {"Backspace removes both bytes", "a\xC3\xA9", false, {{"click"}, {"end"}, {"bs"}}, "a", 1, 1},
      {"Delete removes both bytes", "\xC3\xA9" "b", false, {{"click"}, {"home"}, {"del"}}, "b", 0, 0},
      {"Backspace then Delete on the updated text", "abcd", false, {{"click"}, {"home"}, {"right"}, {"right"}, {"bs del"}},
       "ad", 1, 1},
      {"Backspace removes the selection", "abcd", false, {{"click"}, {"bs"}}, "", 0, 0},
      {"Backspace at 0 and Delete at the end", "ab", false, {{"click"}, {"home bs"}, {"end del"}}, "ab", 2, 2},
      {"Shift+Home selects to the start, Right collapses", "abc", false,
       {{"click"}, {"end"}, {"shift home"}}, "abc", 0, 3},
      {"... to the end", "abc", false, {{"click"}, {"end"}, {"shift home"}, {"right"}}, "abc", 3, 3},
      {"select all", "abc", false, {{"click"}, {"home"}, {"all"}}, "abc", 3, 0},
      // A held key repeating faster than the frames: every press acts.
      {"three Backspaces in one frame", "abcdef", false, {{"click"}, {"end"}, {"bs*3"}}, "abc", 3, 3},
      {"two Deletes in one frame", "abcd", false, {{"click"}, {"home"}, {"del*2"}}, "cd", 0, 0},
      {"two Lefts in one frame", "abc", false, {{"click"}, {"end"}, {"left*2"}}, "abc", 1, 1},
      {"Shift with two Rights", "abc", false, {{"click"}, {"home"}, {"shift right*2"}}, "abc", 2, 0},
      {"the selection, then one more", "abcd", false, {{"click"}, {"end"}, {"shift left*2"}, {"bs*2"}}, "a", 1, 1},
      {"127 bytes take nothing more", k127.c_str(), false, {{"click"}, {"end", U"b"}}, k127.c_str(), 127, 127},
      {"control and delete characters are ignored", "", false, {{"click", U"\x01\x1F\x7F" "a\t"}}, "a", 1, 1},
      {"a four-byte character", "", false, {{"click", U"\U0001F600x"}}, "\xF0\x9F\x98\x80x", 5, 5},
      {"numeric: '-' only at the start", "", true, {{"click", U"1-2"}}, "12", 2, 2},
      {"numeric: ',' is '.'", "", true, {{"click", U"1,5"}}, "1.5", 3, 3},
      {"numeric: one '.'", "", true, {{"click", U"1.5.2"}}, "1.52", 4, 4},
      {"numeric: '-' over everything", "12", true, {{"click", U"-7"}}, "-7", 2, 2},
      {"numeric: '.' judged without the selection", "1.5", true, {{"click", U".5"}}, ".5", 2, 2},
      {"numeric: letters ignored", "", true, {{"click", U"a1e"}}, "1", 1, 1},
      {"numeric: '-' kept out after one", "-1", true, {{"click"}, {"home", U"-"}}, "-1", 0, 0},
      {"Escape ends, the text stays", "abc", false, {{"click"}, {"esc", U"x"}}, "x", 1, 1, false, 0},
      {"Return ends with done", "abc", false, {{"click"}, {"ret"}}, "abc", 3, 0, false, 1},
      {"Tab ends with done", "abc", false, {{"click"}, {"tab"}}, "abc", 3, 0, false, 1},
      {"a press outside ends with done", "abc", false, {{"click"}, {"out", U"x"}}, "abc", 3, 0, false, 1},
  };
  for (const Script& s : scripts) {
    UiDriver d;
    const Outcome r = run_script(d, s);
    EXPECT_EQ(r.text, s.expect_text) << s.name;
    EXPECT_EQ(r.caret, s.caret) << s.name;
    EXPECT_EQ(r.anchor, s.anchor) << s.name;
    EXPECT_EQ(r.editing, s.editing) << s.name;
    EXPECT_EQ(r.done, s.done) << s.name;
  }
}

TEST(UiTextEdit, SurrogateHalvesAreIgnored) {
  UiDriver d;
  const char32_t typed[] = {0xD800, 'a', 0x110000, 0};
  const Script s{"", "", false, {{"click", typed}}, "", 0, 0};
  EXPECT_EQ(run_script(d, s).text, "a");
}

TEST(UiTextEdit, CaretAtPicksTheNearestBoundary) {
  UiDriver d;
  struct Case {
    const char* text;
    float mouse_x;
    uint32_t caret;
  } cases[] = {
      {"abc", 100, 0},        {"abc", 102.9f, 0},    {"abc", 103, 0},  // equally close: the first
      {"abc", 103.1f, 1},     {"abc", 200, 3},       {"", 150, 0},
      {"\xC3\xA9" "b", 106, 2},  // after the two bytes of U+00E9, never inside them
      {"\xC3\xA9" "b", 104, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mvl::ui::caret_at(d.ui(), c.text, 100, c.mouse_x), c.caret) << c.text << " " << c.mouse_x;
  EXPECT_EQ(mvl::ui::caret_at(d.ui(), nullptr, 0, 5), 0u);
}

TEST(UiTextEdit, ScrollKeepsTheCaretVisible) {
  UiDriver d;
  // A 40-pixel field (visible width 32) with 20 glyphs (120 pixels).
  std::string text(20, 'w');
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
  auto frame = [&] {
    d.frame([&](mvl_ui* ui) { mvl_ui_text_field(ui, "f", 10, 10, 40, 14, buffer, sizeof buffer, nullptr); });
  };
  d.mouse(20, 15);
  frame();
  d.left(true);
  frame();  // all selected, the caret at the end
  d.left(false);
  EXPECT_EQ(d.ui()->edit.scroll_x, 120.0f - 32);
  EXPECT_EQ(d.ui()->edit.origin_x, 10.0f + 4 - 88);
  d.input().key_left = 1;
  frame();  // the caret at the start of the selection: scrolled to 0
  EXPECT_EQ(d.ui()->edit.scroll_x, 0.0f);
  d.input().key_end = 1;
  frame();
  EXPECT_EQ(d.ui()->edit.scroll_x, 88.0f);
  for (int i = 0; i < 3; ++i) {
    d.input().key_left = 1;
    frame();
  }
  EXPECT_EQ(d.ui()->edit.scroll_x, 88.0f);  // still visible without scrolling
  for (int i = 0; i < 4; ++i) {
    d.input().key_left = 1;
    frame();
  }
  EXPECT_EQ(d.ui()->edit.scroll_x, 78.0f);  // the caret at 13 glyphs = 78 pixels
  d.input().key_home = 1;
  frame();
  EXPECT_EQ(d.ui()->edit.scroll_x, 0.0f);
  // The text, the selection and the caret are cut at the field: nothing
  // of the edit reaches past x + w - 1.
  for (const UiQuad& q : d.quads()) {
    if (q.colour() == 0xFFE0E0E0u || q.colour() == 0xFFD2D2D2u) {
      EXPECT_GE(q.x0(), 11.0f);
      EXPECT_LE(q.x1(), 49.0f);
    }
  }
  d.write_picture("ui_text_field_scrolled.ppm");
}

TEST(UiTextEdit, EditInsideAScrollRegionStaysInIt) {
  UiDriver d;
  char buffer[32] = "abcdefgh";
  auto frame = [&] {
    d.frame([&](mvl_ui* ui) {
      mvl_ui_clip_begin(ui, 0, 0, 800, 20);  // the region ends inside the field
      mvl_ui_text_field(ui, "f", 10, 12, 200, 14, buffer, sizeof buffer, nullptr);
      mvl_ui_clip_end(ui);
    });
  };
  d.mouse(20, 15);
  frame();
  d.left(true);
  frame();
  for (const UiQuad& q : d.quads()) EXPECT_LE(q.y1(), 20.0f);
}

TEST(UiTextEdit, DrawsSelectionTextAndCaret) {
  UiDriver d;
  char buffer[32] = "abc";
  d.mouse(20, 15).left(true);
  d.frame([&](mvl_ui* ui) { mvl_ui_text_field(ui, "f", 10, 10, 200, 14, buffer, sizeof buffer, nullptr); });
  auto sel = d.quads(0xFF875D2Cu);  // selection fill and the accent outline share the colour
  ASSERT_FALSE(sel.empty());
  bool selection = false;
  for (const UiQuad& q : sel)
    if (q.x0() == 14 && q.x1() == 32 && q.y0() == 12 && q.y1() == 22) selection = true;
  EXPECT_TRUE(selection);
  auto caret = d.quads(0xFFE0E0E0u);
  ASSERT_EQ(caret.size(), 1u);
  EXPECT_EQ(caret[0].x0(), 32.0f);
  EXPECT_EQ(caret[0].x1(), 33.0f);
  EXPECT_EQ(caret[0].y0(), 12.0f);
  EXPECT_EQ(caret[0].y1(), 22.0f);
  EXPECT_EQ(mvl_ui_cursor(d.ui()), MVL_UI_CURSOR_TEXT);
  EXPECT_EQ(mvl_ui_wants_mouse(d.ui()), 1);
}

TEST(UiTextFields, InputTextIsLiveAndReportsChanges) {
  UiDriver d;
  char name[64] = "Cube";
  std::vector<int32_t> results;
  auto frame = [&] {
    d.frame([&](mvl_ui* ui) { results.push_back(mvl_ui_input_text(ui, "Name", name, sizeof name)); });
  };
  d.mouse(100, 7);
  frame();
  d.left(true);
  frame();
  d.left(false);
  d.type(U"Bo");
  frame();
  EXPECT_STREQ(name, "Bo");  // live: in the buffer while still edited
  EXPECT_EQ(mvl_ui_text_active(d.ui()), 1);
  EXPECT_EQ(mvl_ui_num_editing(d.ui()), 1);
  frame();
  d.type(U"x");
  d.input().key_return = 1;
  frame();
  EXPECT_STREQ(name, "Box");
  EXPECT_EQ(mvl_ui_text_active(d.ui()), 0);
  EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 1, 0, 1}));
  // The label in the label column, the text at the field's inset.
  frame();
  auto dim = d.quads(0xFF9E9E9Eu);
  ASSERT_EQ(dim.size(), 4u);
  EXPECT_EQ(d.quads(0xFFD2D2D2u)[0].x0() - mvl_font_glyph(d.font(), 'A')->x0, 62.0f + 4);
  d.frame([&](mvl_ui* ui) {
    EXPECT_EQ(mvl_ui_input_text(ui, "Name", name, 1), 0);
    EXPECT_EQ(mvl_ui_input_text(ui, "Name", nullptr, 8), 0);
  });
}

TEST(UiTextFields, TextFieldDoneAndEscape) {
  struct Case {
    const char* name;
    int32_t mvl_ui_input::*key;
    int32_t done;
  } cases[] = {{"Return", &mvl_ui_input::key_return, 1},
               {"Tab", &mvl_ui_input::key_tab, 1},
               {"Escape", &mvl_ui_input::key_escape, 0}};
  for (const Case& c : cases) {
    UiDriver d;
    char buffer[16] = "abc";
    int32_t done = -1;
    auto frame = [&] {
      d.frame([&](mvl_ui* ui) { mvl_ui_text_field(ui, nullptr, 10, 10, 100, 20, buffer, sizeof buffer, &done); });
    };
    d.mouse(20, 15);
    frame();
    d.left(true);
    frame();
    EXPECT_EQ(done, 0);
    d.left(false);
    d.type(U"z");
    d.input().*c.key = 1;
    frame();
    EXPECT_EQ(done, c.done) << c.name;
    EXPECT_STREQ(buffer, "z") << c.name;  // live text kept in every case
    EXPECT_EQ(mvl_ui_text_active(d.ui()), 0) << c.name;
    frame();
    EXPECT_EQ(done, 0) << c.name;
  }
}

TEST(UiTextFields, CopiesEndOnCodePointBoundaries) {
  UiDriver d;
  // Four two-byte characters into an 8-byte buffer: three fit.
  char small[8] = "";
  auto frame = [&] {
    d.frame([&](mvl_ui* ui) { mvl_ui_text_field(ui, "f", 10, 10, 100, 14, small, sizeof small, nullptr); });
  };
  d.mouse(20, 15);
  frame();
  d.left(true);
  frame();
  d.left(false);
  d.type(U"\u00E9\u00E9\u00E9\u00E9");
  frame();
  EXPECT_STREQ(small, "\xC3\xA9\xC3\xA9\xC3\xA9");
  EXPECT_EQ(std::strlen(d.ui()->edit.buffer), 8u);  // the edit itself keeps all four

  // The 127-byte cut of a caller's longer text keeps whole characters.
  UiDriver d2;
  std::string long_text = mvl_test::concat({std::string(126, 'a'), "\xC3\xA9", "tail"});
  std::vector<char> big(long_text.begin(), long_text.end());
  big.push_back(0);
  d2.mouse(20, 15);
  auto frame2 = [&] {
    d2.frame([&](mvl_ui* ui) { mvl_ui_text_field(ui, "f", 10, 10, 100, 14, big.data(), big.size(), nullptr); });
  };
  frame2();
  d2.left(true);
  frame2();
  EXPECT_EQ(std::string(d2.ui()->edit.buffer), std::string(126, 'a'));

  // The cut itself, case by case.
  struct Case {
    const char* text;
    size_t room, kept;
  } cases[] = {
      {"ab", 2, 2},
      {"a\xC3\xA9", 2, 1},             // a lead byte at the end
      {"a\xE2\x82\xAC", 3, 1},         // two of three bytes
      {"a\xE2\x82\xAC", 4, 4},         // the whole of it
      {"a\xF0\x9F\x98\x80", 4, 1},     // three of four
      {"\x80\x80\x80\x80\x80", 3, 3},  // stray continuation bytes: nothing to keep whole
      {"a\x80\x80", 2, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(mvl::ui::utf8_fit(c.text, c.room), c.kept) << c.text << " " << c.room;
}

TEST(UiTextFields, RenameBox) {
  UiDriver d;
  EXPECT_EQ(mvl_ui_tree_rename(d.ui(), nullptr, 8, 0), -1);
  char name[64] = "Cube";
  EXPECT_EQ(mvl_ui_tree_rename(d.ui(), name, 1, 0), -1);
  std::vector<int32_t> results;
  auto frame = [&] { d.frame([&](mvl_ui* ui) { results.push_back(mvl_ui_tree_rename(ui, name, sizeof name, 2)); }); };
  d.mouse(400, 500);
  frame();  // starts at once, the whole name selected
  EXPECT_EQ(mvl_ui_text_active(d.ui()), 1);
  EXPECT_EQ(d.ui()->edit.anchor, 0u);
  EXPECT_EQ(d.ui()->edit.caret, 4u);
  // The box: 12 per depth + 14 in, at y + 1, L high, to the end of the row.
  bool box = false;
  for (const UiQuad& q : d.quads(0xFF2A2A2Au))
    if (q.x0() == 38 && q.y0() == 1 && q.y1() == 11 && q.x1() == 800) box = true;
  EXPECT_TRUE(box);
  EXPECT_EQ(d.quads(0xFF875D2Cu).size(), 1u + 4);  // the selection and the accent outline
  d.type(U"Box");
  frame();
  EXPECT_STREQ(name, "Box");
  d.input().key_escape = 1;
  frame();  // Escape: 0, and the next call starts again with the current text
  EXPECT_EQ(mvl_ui_text_active(d.ui()), 0);
  frame();
  EXPECT_EQ(mvl_ui_text_active(d.ui()), 1);
  EXPECT_EQ(d.ui()->edit.caret, 3u);
  d.type(U"Crate");
  d.input().key_return = 1;
  frame();
  EXPECT_STREQ(name, "Crate");
  EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, 0, 1}));
}

TEST(UiTextFields, RenameEndsWhenAnotherFieldIsEdited) {
  struct Case {
    const char* name;
    bool field_first;
  } cases[] = {{"the other field drawn after", false}, {"drawn before: a takeover", true}};
  for (const Case& c : cases) {
    UiDriver d;
    char name[64] = "Cube", other[16] = "x";
    int32_t rename = -2;
    auto frame = [&] {
      d.frame([&](mvl_ui* ui) {
        if (c.field_first) mvl_ui_text_field(ui, "other", 10, 100, 100, 14, other, sizeof other, nullptr);
        ui->cursor_y = 0;
        rename = mvl_ui_tree_rename(ui, name, sizeof name, 0);
        if (!c.field_first) mvl_ui_text_field(ui, "other", 10, 100, 100, 14, other, sizeof other, nullptr);
      });
    };
    d.mouse(20, 105);
    frame();
    EXPECT_EQ(rename, 0) << c.name;
    d.type(U"Box");
    frame();
    d.left(true);
    frame();  // the press on the other field
    EXPECT_EQ(rename, 1) << c.name;
    EXPECT_STREQ(name, "Box") << c.name;
    EXPECT_EQ(d.ui()->edit.id, mvl::ui::widget_id("other", "field", 10, 100)) << c.name;
    d.left(false);
    frame();
    EXPECT_EQ(rename, 1) << c.name;
  }
}

TEST(UiTextFields, AnEditWhoseFieldIsNotDrawnEnds) {
  UiDriver d;
  char buffer[16] = "abc";
  auto field = [&](mvl_ui* ui) { mvl_ui_text_field(ui, "f", 10, 10, 100, 14, buffer, sizeof buffer, nullptr); };
  d.mouse(20, 15);
  d.frame(field);
  d.left(true);
  d.frame(field);
  d.left(false);
  d.type(U"q");
  d.frame(field);
  EXPECT_EQ(mvl_ui_text_active(d.ui()), 1);
  // A header folded the field away: the edit ends with that frame, and the
  // host's shortcuts (which wait for mvl_ui_text_active to be 0) work again.
  d.frame([](mvl_ui*) {});
  EXPECT_EQ(mvl_ui_text_active(d.ui()), 0);
  EXPECT_STREQ(buffer, "q");
  // Drawn again it shows the text without editing it.
  d.type(U"z");
  d.frame(field);
  EXPECT_STREQ(buffer, "q");
  EXPECT_EQ(mvl_ui_text_active(d.ui()), 0);
}
