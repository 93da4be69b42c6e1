// Dropdowns and popup menus as data: placement, the keys and presses that
// choose or close, and how both keep the mouse from what lies below.
#include "tests/ui/widget_helpers.h"

#include <gtest/gtest.h>

#include <string>

using namespace mvl_test;

namespace {

const char* const kItems[] = {"Box", "Sphere", "Capsule"};

// The dropdown list's background (panel_bg in the dropdown layer).
UiQuad list_background(const UiDriver& d) {
  for (const UiQuad& q : d.quads_in_layer(MVL_UI_LAYER_DROPDOWN))
    if (q.colour() == kStyle.panel_bg) return q;
  ADD_FAILURE() << "no dropdown list drawn";
  return UiQuad{};
}

// A dropdown at (10, 20, 100, 14) on a 800 x 600 display: its list is below
// it at y 34, rows 16 high from y 36.
struct DropdownRig {
  UiDriver d;
  int32_t index = 1;
  int32_t result = 0;

  void frame() {
    d.frame([&](mvl_ui* ui) { result = mvl_ui_option_at(ui, "shape", 10, 20, 100, 14, &index, kItems, 3); });
  }
  void press_at(float x, float y) {
    d.mouse(x, y).left(false);
    frame();
    d.left(true);
    frame();
    d.left(false);
  }
  void open() { press_at(50, 27); }
  bool is_open() const { return d.ui()->dropdown.open_id != 0; }
  void key(int32_t mvl_ui_input::*k) {
    d.input().*k = 1;
    frame();
  }
};

}  // namespace

TEST(UiDropdown, IndexIsClampedIntoTheItems) {
  struct Case {
    int32_t index, shown;
  } cases[] = {{7, 2}, {-1, 0}, {1, 1}};
  for (const Case& c : cases) {
    UiDriver d;
    int32_t index = c.index;
    d.frame([&](mvl_ui* ui) { EXPECT_EQ(mvl_ui_option(ui, "Shape", &index, kItems, 3), 0); });
    EXPECT_EQ(index, c.shown);
    // The item's text at (x + 6, y + (h - L) / 2), x after the 62-pixel label column.
    size_t glyphs = 0;
    float first_x = -1;
    for (const UiQuad& q : d.quads(kStyle.text)) {
      if (first_x < 0) first_x = q.x0() - mvl_font_glyph(d.font(), 'A')->x0;
      ++glyphs;
    }
    EXPECT_EQ(glyphs, std::string(kItems[c.shown]).size());
    EXPECT_EQ(first_x, 62.0f + 6);
  }
  UiDriver d;
  int32_t index = 0;
  d.frame([&](mvl_ui* ui) {
    EXPECT_EQ(mvl_ui_option(ui, "Shape", &index, kItems, 0), 0);
    EXPECT_EQ(mvl_ui_option(ui, "Shape", nullptr, kItems, 3), 0);
    EXPECT_EQ(mvl_ui_option(ui, "Shape", &index, nullptr, 3), 0);
    EXPECT_EQ(ui->cursor_y, 0.0f);
  });
}

TEST(UiDropdown, OpensOnAPressAndStaysOpenThatFrame) {
  DropdownRig r;
  r.d.mouse(50, 27);
  r.frame();
  r.d.left(true);
  r.frame();  // the press is outside the new list, yet it stays open
  EXPECT_TRUE(r.is_open());
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(mvl_ui_popup_active(r.d.ui()), 1);
  EXPECT_EQ(mvl_ui_wants_mouse(r.d.ui()), 1);
  EXPECT_EQ(r.d.ui()->dropdown.highlight, 1);  // starts at the current index
  UiQuad bg = list_background(r.d);
  EXPECT_EQ(bg.x0(), 10.0f);
  EXPECT_EQ(bg.y0(), 34.0f);
  EXPECT_EQ(bg.x1(), 110.0f);  // max(90, w, widest + 28) = 100
  EXPECT_EQ(bg.y1(), 34.0f + 3 * 16 + 4);
  // The highlighted row in the accent colour, starting 2 below the top.
  bool highlight = false;
  for (const UiQuad& q : r.d.quads_in_layer(MVL_UI_LAYER_DROPDOWN))
    if (q.colour() == kStyle.accent && q.y0() == 34.0f + 2 + 16 && q.x0() == 11.0f && q.x1() == 109.0f)
      highlight = true;
  EXPECT_TRUE(highlight);
  r.frame();  // held on: still open
  EXPECT_TRUE(r.is_open());
  r.d.left(false);
  r.frame();
  EXPECT_TRUE(r.is_open());
  // A second press on the box closes it without a choice.
  r.press_at(50, 27);
  EXPECT_FALSE(r.is_open());
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(r.result, 0);
}

TEST(UiDropdown, ListPlacement) {
  struct Case {
    const char* name;
    float display_w, display_h;
    float x, y, w, h;
    float list_x, list_y, list_w;
  } cases[] = {
      {"below", 800, 600, 10, 20, 100, 14, 10, 34, 100},
      {"above near the bottom", 800, 100, 10, 70, 100, 14, 10, 18, 100},
      {"no room above either", 800, 60, 10, 30, 100, 14, 10, 6, 100},
      {"moved left at the right edge", 800, 600, 750, 20, 40, 14, 708, 34, 90},
      {"never off the left edge", 60, 600, 0, 20, 40, 14, 0, 34, 90},
  };
  for (const Case& c : cases) {
    UiDriver d(c.display_w, c.display_h);
    int32_t index = 0;
    auto frame = [&] { d.frame([&](mvl_ui* ui) { mvl_ui_option_at(ui, "d", c.x, c.y, c.w, c.h, &index, kItems, 3); }); };
    d.mouse(c.x + 5, c.y + 5);
    frame();
    d.left(true);
    frame();
    UiQuad bg = list_background(d);
    EXPECT_EQ(bg.x0(), c.list_x) << c.name;
    EXPECT_EQ(bg.y0(), c.list_y) << c.name;
    EXPECT_EQ(bg.x1() - bg.x0(), c.list_w) << c.name;
  }
}

TEST(UiDropdown, KeysMoveTheHighlightAndChoose) {
  DropdownRig r;
  r.open();
  using In = mvl_ui_input;
  struct Step {
    int32_t In::*key;
    int32_t highlight;
  } steps[] = {{&In::key_down, 2}, {&In::key_down, 2}, {&In::key_home, 0}, {&In::key_end, 2}, {&In::key_up, 1}};
  for (const Step& s : steps) {
    r.key(s.key);
    EXPECT_EQ(r.d.ui()->dropdown.highlight, s.highlight);
    EXPECT_TRUE(r.is_open());
  }
  // Down wins over Up in the same frame.
  r.d.input().key_up = 1;
  r.key(&In::key_down);
  EXPECT_EQ(r.d.ui()->dropdown.highlight, 2);
  r.key(&In::key_up);
  // Return on the current index chooses it: closed, no change reported.
  r.key(&In::key_return);
  EXPECT_FALSE(r.is_open());
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.index, 1);
  // A new index reports 1.
  r.open();
  r.key(&In::key_down);
  r.key(&In::key_return);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.index, 2);
  // Escape closes without a choice.
  r.open();
  r.key(&In::key_up);
  r.key(&In::key_escape);
  EXPECT_FALSE(r.is_open());
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.index, 2);
}

// Two presses of Down in one frame (a held key repeating faster than the
// frames) move two rows, never past the last.
TEST(UiDropdown, EveryPressOfAFrameMovesARow) {
  DropdownRig r;
  r.open();
  r.key(&mvl_ui_input::key_home);
  r.d.input().key_down = 2;
  r.frame();
  EXPECT_EQ(r.d.ui()->dropdown.highlight, 2);
  r.d.input().key_up = 2;
  r.frame();
  EXPECT_EQ(r.d.ui()->dropdown.highlight, 0);
  r.d.input().key_down = 9;
  r.frame();
  EXPECT_EQ(r.d.ui()->dropdown.highlight, 2);
  EXPECT_TRUE(r.is_open());
}

TEST(UiDropdown, PressesChooseOrClose) {
  struct Case {
    const char* name;
    float x, y;
    bool with_return;
    int32_t index, result;
  } cases[] = {
      {"on row 0", 50, 36 + 8, false, 0, 1},
      {"on the current row", 50, 36 + 16 + 8, false, 1, 0},
      {"outside: closed", 400, 400, false, 1, 0},
      {"outside with Return: the highlight", 400, 400, true, 2, 1},
  };
  for (const Case& c : cases) {
    DropdownRig r;
    r.open();
    if (c.with_return) r.key(&mvl_ui_input::key_end);
    // The list becomes the hovered root a frame after the mouse reaches it.
    r.d.mouse(c.x, c.y);
    r.frame();
    r.d.left(true);
    if (c.with_return) r.d.input().key_return = 1;
    r.frame();
    EXPECT_FALSE(r.is_open()) << c.name;
    EXPECT_EQ(r.index, c.index) << c.name;
    EXPECT_EQ(r.result, c.result) << c.name;
  }
}

TEST(UiDropdown, BlocksTheWidgetsBelowButNotItself) {
  UiDriver d;
  int32_t index = 0, clicks = 0, flips = 0, checked = 0;
  auto frame = [&] {
    d.frame([&](mvl_ui* ui) {
      mvl_ui_option_at(ui, "d", 0, 0, 100, 14, &index, kItems, 3);
      ui->cursor_y = 20;
      clicks += mvl_ui_button(ui, "Under");  // below the open list
      flips += mvl_ui_checkbox(ui, "c", &checked);
    });
  };
  d.mouse(50, 7);
  frame();
  d.left(true);
  frame();
  d.left(false);
  // Over the list and the button under it: the button never sees the mouse.
  d.mouse(50, 25);
  frame();
  frame();
  EXPECT_EQ(mvl_ui_wants_mouse(d.ui()), 1);
  d.left(true);
  frame();  // chooses row 0 of the list
  EXPECT_EQ(index, 0);
  EXPECT_EQ(d.ui()->dropdown.open_id, 0u);
  d.left(false);
  frame();
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(flips, 0);
  // Closed, the widgets below work again.
  d.left(true);
  frame();
  d.left(false);
  frame();
  EXPECT_EQ(clicks, 1);
}

TEST(UiDropdown, ClosesWhenNotDrawn) {
  DropdownRig r;
  r.open();
  ASSERT_TRUE(r.is_open());
  r.d.frame([](mvl_ui*) {});  // its panel folded away
  EXPECT_FALSE(r.is_open());
  EXPECT_EQ(mvl_ui_popup_active(r.d.ui()), 0);
  r.frame();
  EXPECT_TRUE(r.d.quads_in_layer(MVL_UI_LAYER_DROPDOWN).empty());
}

namespace {

const mvl_ui_menu_item kMenu[] = {{nullptr, "A", nullptr}, {nullptr, "B", nullptr}, {nullptr, "C", nullptr}};

UiQuad menu_background(const UiDriver& d) {
  for (const UiQuad& q : d.quads_in_layer(MVL_UI_LAYER_POPUP))
    if (q.colour() == kStyle.panel_bg) return q;
  ADD_FAILURE() << "no menu drawn";
  return UiQuad{};
}

}  // namespace

TEST(UiPopupMenu, SizeAndPlacement) {
  UiDriver d;
  mvl_ui_popup popup{};
  d.frame([&](mvl_ui* ui) { EXPECT_EQ(mvl_ui_popup_menu(ui, &popup, kMenu, 3), -2); });
  EXPECT_TRUE(d.quads().empty());  // closed: nothing
  mvl_ui_popup_open(&popup, 790, 0);
  EXPECT_EQ(popup.open, 1);
  d.frame([&](mvl_ui* ui) {
    EXPECT_EQ(mvl_ui_popup_menu(ui, &popup, kMenu, 0), -2);
    EXPECT_EQ(mvl_ui_popup_menu(ui, &popup, nullptr, 3), -2);
    EXPECT_EQ(mvl_ui_popup_menu(ui, &popup, kMenu, 3), -2);
  });
  UiQuad bg = menu_background(d);
  EXPECT_EQ(bg.x0(), 736.0f);  // ends 4 before the right edge
  EXPECT_EQ(bg.y0(), 0.0f);
  EXPECT_EQ(bg.x1() - bg.x0(), 60.0f);  // widest label + 54
  EXPECT_EQ(bg.y1() - bg.y0(), 62.0f);  // 3 rows of L + 8, + 8
  // At the bottom it moves up; never off the top.
  mvl_ui_popup_open(&popup, 10, 590);
  d.frame([&](mvl_ui* ui) { mvl_ui_popup_menu(ui, &popup, kMenu, 3); });
  EXPECT_EQ(menu_background(d).y0(), 600.0f - 62 - 4);
  UiDriver small(100, 40);
  mvl_ui_popup_open(&popup, 10, 10);
  small.frame([&](mvl_ui* ui) { mvl_ui_popup_menu(ui, &popup, kMenu, 3); });
  EXPECT_EQ(menu_background(small).y0(), 0.0f);
  mvl_ui_popup_close(&popup);
  EXPECT_EQ(popup.open, 0);
}

TEST(UiPopupMenu, ShortcutsAndIconlessRows) {
  UiDriver d;
  const mvl_ui_menu_item items[] = {{"copy", "Duplicate", "Ctrl+D"}, {"trash", "Delete", nullptr}};
  mvl_ui_popup popup{};
  mvl_ui_popup_open(&popup, 100, 100);
  d.mouse(150, 100 + 4 + 18 + 5);  // over row 1
  d.frame([&](mvl_ui* ui) { mvl_ui_popup_menu(ui, &popup, items, 2); });
  UiQuad bg = menu_background(d);
  const float w = 9 * 6 + 6 * 6 + 24 + 54;
  EXPECT_EQ(bg.x1() - bg.x0(), w);
  // The shortcut ends 8 before the right edge, in the dim colour; without an
  // atlas the label starts at x + 8.
  auto dim = d.quads(kStyle.text_dim);
  ASSERT_EQ(dim.size(), 6u);
  EXPECT_EQ(dim.back().x0() - mvl_font_glyph(d.font(), 'A')->x0 + 6, 100 + w - 8);
  EXPECT_EQ(d.quads(kStyle.text)[0].x0() - mvl_font_glyph(d.font(), 'A')->x0, 108.0f);
  // The hovered row: (x + 1, y + 4 + r, W - 2, r).
  bool hovered = false;
  for (const UiQuad& q : d.quads(kStyle.button_hover))
    if (q.x0() == 101 && q.y0() == 122 && q.y1() == 140 && q.x1() == 100 + w - 1) hovered = true;
  EXPECT_TRUE(hovered);
}

TEST(UiPopupMenu, PressesChooseDismissOrStay) {
  struct Case {
    const char* name;
    float y;
    int32_t result;
    bool open_after;
  } cases[] = {
      {"2 px below the top: row 0", 102, 0, false},
      {"row 2", 100 + 4 + 36 + 1, 2, false},
      {"2 px above the bottom: no row", 100 + 60, -2, true},
      {"outside", 300, -1, false},
  };
  for (const Case& c : cases) {
    UiDriver d;
    mvl_ui_popup popup{};
    mvl_ui_popup_open(&popup, 100, 100);
    int32_t result = 7;
    d.mouse(120, c.y);
    d.frame([&](mvl_ui* ui) { mvl_ui_popup_menu(ui, &popup, kMenu, 3); });
    d.left(true);
    d.frame([&](mvl_ui* ui) { result = mvl_ui_popup_menu(ui, &popup, kMenu, 3); });
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(popup.open != 0, c.open_after) << c.name;
    EXPECT_FALSE(d.quads_in_layer(MVL_UI_LAYER_POPUP).empty()) << c.name << ": drawn in its last frame";
  }
}

// Escape closes an open menu and is used up there: a text edit drawn after
// it in the same frame keeps editing, and the host hears that a widget
// took it. Without a menu the edit takes it; with neither, nobody does.
TEST(UiPopupMenu, EscapeClosesItAndIsUsedUp) {
  struct Case {
    const char* name;
    bool menu, editing;
    int32_t result;
    bool edit_after, taken;
  } cases[] = {
      {"menu over an edit", true, true, -1, true, true},
      {"menu alone", true, false, -1, false, true},
      {"edit alone", false, true, -2, false, true},
      {"neither", false, false, -2, false, false},
  };
  for (const Case& c : cases) {
    UiDriver d;
    mvl_ui_popup popup{};
    char text[16] = "abc";
    int32_t result = 7;
    const auto body = [&](mvl_ui* ui) {
      result = mvl_ui_popup_menu(ui, &popup, kMenu, 3);
      mvl_ui_text_field(ui, "f", 400, 400, 100, 20, text, sizeof text, nullptr);
    };
    if (c.editing) {
      d.mouse(450, 410).left(true);
      d.frame(body);
      d.left(false);
      d.frame(body);
      ASSERT_EQ(mvl_ui_text_active(d.ui()), 1) << c.name;
    }
    if (c.menu) mvl_ui_popup_open(&popup, 100, 100);
    d.frame(body);
    EXPECT_EQ(mvl_ui_escape_taken(d.ui()), 0) << c.name;
    d.input().key_escape = 1;
    d.frame(body);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(popup.open, 0) << c.name;
    EXPECT_EQ(mvl_ui_text_active(d.ui()) != 0, c.edit_after) << c.name;
    EXPECT_EQ(mvl_ui_escape_taken(d.ui()) != 0, c.taken) << c.name;
    d.frame(body);
    EXPECT_EQ(mvl_ui_escape_taken(d.ui()), 0) << c.name << ": the next frame";
  }
}

TEST(UiPopupMenu, WidgetsAfterItAndInTheNextFrameIgnoreTheMouse) {
  UiDriver d;
  mvl_ui_popup popup{};
  mvl_ui_popup_open(&popup, 400, 400);
  int32_t before = 0, after = 0;
  // Returns which checkboxes flipped: 10 the one before the menu, 1 after.
  auto frame = [&](bool menu, int32_t menu_result) {
    int32_t flips[2] = {};
    d.frame([&](mvl_ui* ui) {
      flips[0] = mvl_ui_checkbox(ui, "before", &before);
      if (menu) {
        EXPECT_EQ(mvl_ui_popup_menu(ui, &popup, kMenu, 3), menu_result);
      }
      ui->cursor_y = 0;
      flips[1] = mvl_ui_checkbox(ui, "after", &after);
    });
    return flips[0] * 10 + flips[1];
  };
  d.mouse(10, 5);
  EXPECT_EQ(frame(true, -2), 0);
  // The next frame ignores the mouse even without the menu.
  d.left(true);
  EXPECT_EQ(frame(false, 0), 0);
  d.left(false);
  frame(false, 0);
  d.left(true);
  EXPECT_EQ(frame(false, 0), 11);
  // A press outside the open menu dismisses it (-1): the checkbox drawn
  // before it sees the press, the one after it does not.
  d.left(false);
  frame(false, 0);
  d.left(true);
  EXPECT_EQ(frame(true, -1), 10);
  EXPECT_EQ(popup.open, 0);
}

TEST(UiPopupMenu, BlockingCoversTheFrameAfterAMenu) {
  UiDriver d;
  mvl_ui_popup popup{};
  int32_t blocking[4] = {};
  d.frame([&](mvl_ui* ui) { blocking[0] = mvl_ui_popup_blocking(ui); });
  mvl_ui_popup_open(&popup, 400, 400);
  // Before the menu of its first frame nothing blocks yet, after it the menu does.
  d.frame([&](mvl_ui* ui) {
    blocking[1] = mvl_ui_popup_blocking(ui);
    mvl_ui_popup_menu(ui, &popup, kMenu, 3);
    blocking[2] = mvl_ui_popup_blocking(ui);
  });
  // The next frame blocks from its start, even once the menu is gone.
  mvl_ui_popup_close(&popup);
  d.frame([&](mvl_ui* ui) { blocking[3] = mvl_ui_popup_blocking(ui); });
  EXPECT_EQ(blocking[0], 0);
  EXPECT_EQ(blocking[1], 0);
  EXPECT_EQ(blocking[2], 1);
  EXPECT_EQ(blocking[3], 1);
  d.frame([&](mvl_ui* ui) { blocking[0] = mvl_ui_popup_blocking(ui); });
  EXPECT_EQ(blocking[0], 0);
  EXPECT_EQ(mvl_ui_popup_blocking(nullptr), 0);
}
