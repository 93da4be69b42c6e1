// The dock's frame driven by mouse input: tab clicks and drags, drop zones
// and drops, splitters, floating windows, the tab menu and its glyph, the
// lock pair at a drop, what the frame draws, and the layout changing under
// an interaction in progress. The box font makes a one-letter tab 32 pixels
// wide (6 + 26).
#include "tests/ui/dock_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace mvl_test;

namespace {

constexpr float kTab = 32;  // a one-letter tab

// Quads of one colour in one layer.
std::vector<UiQuad> quads_of(const UiDriver& d, int32_t layer, uint32_t colour) {
  std::vector<UiQuad> out;
  for (const UiQuad& q : d.quads_in_layer(layer))
    if (q.colour() == colour) out.push_back(q);
  return out;
}

// Shares of a leaf (0.4 x 420) may land a rounding step off the whole pixel.
bool has_rect(const std::vector<UiQuad>& qs, float x, float y, float w, float h) {
  auto near = [](float a, float b) { return std::fabs(a - b) < 0.01f; };
  for (const UiQuad& q : qs)
    if (near(q.x0(), x) && near(q.y0(), y) && near(q.x1(), x + w) && near(q.y1(), y + h)) return true;
  return false;
}

// The tab menu's rows as drawn: the menu background's height gives the
// count (rows 18 pixels high in the box font, 8 of margin).
int32_t menu_rows(const UiDriver& d) {
  for (const UiQuad& q : quads_of(d, MVL_UI_LAYER_POPUP, kStyle.panel_bg))
    return static_cast<int32_t>((q.y1() - q.y0() - 8) / 18);
  return 0;
}

// A point in row `row` of a menu opened at (x, y).
std::pair<float, float> menu_row(float x, float y, int row) { return {x + 20, y + 4 + 18.0f * row + 9}; }

}  // namespace

TEST(DockFrame, ATabReleasedNearItsPressIsAClickFartherAMove) {
  struct Case {
    float release_x;
    const char* tree;
  } cases[] = {
      {18, "{ leaf 0 \"A\" \"X\" }"},  // 8 pixels: A becomes active, nothing moves
      {21, "{ leaf 1 \"X\" \"A\" }"},  // 11 pixels: dropped on its own bar, to the end and active
  };
  for (const Case& c : cases) {
    DockRig r;
    r.load("dock 1\n{ leaf 1 \"A\" \"X\" }\n");
    r.drag({{10, 10}, {c.release_x, 10}});
    EXPECT_EQ(r.tree(), c.tree) << c.release_x;
  }
}

TEST(DockFrame, DropZonesSplitOrJoinTheTargetLeaf) {
  // The target leaf T lies at (0, 180, 1000, 420): its side zones are 120
  // pixels wide (not 0.3 x 1000) and its top and bottom zones 120 high.
  struct Case {
    float x, y;
    int32_t side;
    float hx, hy, hw, hh;  // the highlight drawn while dragging
    const char* tree;
  } cases[] = {
      {100, 390, 1, 0, 180, 400, 420, "{ v 0.3000 { leaf 0 \"Y\" } { h 0.4000 { leaf 0 \"X\" } { leaf 0 \"T\" } } }"},
      {130, 390, 0, 0, 180, 1000, 420, "{ v 0.3000 { leaf 0 \"Y\" } { leaf 1 \"T\" \"X\" } }"},
      {950, 390, 2, 600, 180, 400, 420, "{ v 0.3000 { leaf 0 \"Y\" } { h 0.6000 { leaf 0 \"T\" } { leaf 0 \"X\" } } }"},
      {500, 250, 3, 0, 180, 1000, 168, "{ v 0.3000 { leaf 0 \"Y\" } { v 0.4000 { leaf 0 \"X\" } { leaf 0 \"T\" } } }"},
      {500, 590, 4, 0, 432, 1000, 168, "{ v 0.3000 { leaf 0 \"Y\" } { v 0.6000 { leaf 0 \"T\" } { leaf 0 \"X\" } } }"},
      {500, 200, 0, 0, 180, 1000, 21, "{ v 0.3000 { leaf 0 \"Y\" } { leaf 1 \"T\" \"X\" } }"},  // bar + 4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    DockRig r(1000, 600);
    r.load("dock 1\n{ v 0.3 { leaf 0 \"X\" \"Y\" } { leaf 0 \"T\" } }\n");
    r.move(10, 10);
    r.press();
    r.move(c.x, c.y);
    EXPECT_EQ(r.dock->drop_side, c.side);
    EXPECT_TRUE(has_rect(quads_of(r.d, MVL_UI_LAYER_DRAG_TAB, (kStyle.accent & 0xFFFFFFu) | 0x60000000u), c.hx, c.hy,
                         c.hw, c.hh));
    // The ghost tab at the mouse minus the grab offset (10, 10).
    EXPECT_TRUE(has_rect(quads_of(r.d, MVL_UI_LAYER_DRAG_TAB, kStyle.tab_hover), c.x - 10, c.y - 10, kTab, 21));
    EXPECT_EQ(mvl_ui_wants_mouse(r.d.ui()), 1);
    r.release();
    EXPECT_EQ(r.tree(), c.tree);
    EXPECT_EQ(mvl_dock_visible(r.dock, "X"), 1);
  }
}

TEST(DockFrame, AWindowsOnlyTabDroppedOutsideMakesANewWindow) {
  DockRig r(400, 200, 800, 600);
  r.load("dock 1\n{ leaf 0 \"M\" }\nfloat 100 50 200 100 { leaf 0 \"X\" }\n");
  r.move(110, 60);
  r.press();
  r.move(500, 300);
  EXPECT_EQ(r.dock->drop_side, 5);
  EXPECT_TRUE(has_rect(quads_of(r.d, MVL_UI_LAYER_DRAG_TAB, (kStyle.accent & 0xFFFFFFu) | 0x60000000u), 410, 290, 180,
                       120));
  r.release();
  EXPECT_EQ(r.text(), "dock 1\n{ leaf 0 \"M\" }\nfloat 420.0 289.5 320.0 240.0 { leaf 0 \"X\" }\n");
  // The next frame keeps 60 pixels of it inside the dock.
  r.frame();
  EXPECT_EQ(r.text(), "dock 1\n{ leaf 0 \"M\" }\nfloat 340.0 179.0 320.0 240.0 { leaf 0 \"X\" }\n");
}

TEST(DockFrame, ATabReleasedOverItsOwnSingleTabLeafChangesNothing) {
  DockRig r(1000, 600);
  const char* text = "dock 1\n{ h 0.5 { leaf 0 \"X\" } { leaf 0 \"Y\" } }\n";
  r.load(text);
  const std::string before = r.text();
  r.drag({{10, 10}, {250, 300}});
  EXPECT_EQ(r.text(), before);
  r.drag({{10, 10}, {20, 200}});  // its own leaf's left zone
  EXPECT_EQ(r.text(), before);
}

TEST(DockFrame, SplittersFollowTheMouse) {
  DockRig r(1000, 600);
  r.load("dock 1\n{ h 0.5 { leaf 0 \"A\" } { v 0.5 { leaf 0 \"B\" } { leaf 0 \"C\" } } }\n");
  r.move(500, 300);  // the bar spans 498..502
  EXPECT_EQ(mvl_ui_cursor(r.d.ui()), MVL_UI_CURSOR_RESIZE_H);
  EXPECT_EQ(mvl_ui_wants_mouse(r.d.ui()), 1);
  r.press();
  r.move(700, 300);
  EXPECT_EQ(r.tree(), "{ h 0.7000 { leaf 0 \"A\" } { v 0.5000 { leaf 0 \"B\" } { leaf 0 \"C\" } } }");
  r.move(2, 300);  // clamped by the layout
  EXPECT_EQ(r.dock->root->ratio, 0.05f);
  r.move(300, 300);
  r.release();
  r.move(100, 300);
  EXPECT_EQ(r.dock->root->ratio, 0.3f);
  EXPECT_EQ(r.dock->splitter, nullptr);
  // The nested split's bar: from its first child's bottom edge - 2.
  r.move(600, 299);
  EXPECT_EQ(mvl_ui_cursor(r.d.ui()), MVL_UI_CURSOR_RESIZE_V);
  r.press();
  r.move(600, 450);
  r.release();
  EXPECT_EQ(r.tree(), "{ h 0.3000 { leaf 0 \"A\" } { v 0.7500 { leaf 0 \"B\" } { leaf 0 \"C\" } } }");
}

TEST(DockFrame, FloatingWindowsMoveAndStayReachable) {
  DockRig r(1000, 600);
  r.load("dock 1\n{ leaf 0 \"M\" }\nfloat 100 50 200 100 { leaf 0 \"X\" }\n");
  r.panel_names = {"X"};
  r.move(150, 120);
  r.press();
  r.move(1190, 120);
  EXPECT_EQ(r.dock->floats[0]->x, 1140.0f);  // where the mouse took it
  r.release();                                  // pulled back: 60 pixels stay in the dock
  EXPECT_EQ(r.dock->floats[0]->x, 940.0f);
  ASSERT_NE(r.panel("X"), nullptr);
  EXPECT_EQ(r.panel("X")->x, 940.0f);
  r.drag({{950, 120}, {-490, 5}});  // off to the left and above the dock
  EXPECT_EQ(r.dock->floats[0]->x, -140.0f);  // its right edge at dock x + 60
  EXPECT_EQ(r.dock->floats[0]->y, 0.0f);
}

TEST(DockFrame, APressOnTheUpperOfTwoWindowsRaisesAndDragsIt) {
  DockRig r(1000, 600);
  r.load("dock 1\n{ leaf 0 \"M\" }\nfloat 100 100 200 150 { leaf 0 \"A\" }\nfloat 200 150 200 150 { leaf 0 \"B\" }\n");
  auto* a = r.dock->floats[0].get();
  auto* b = r.dock->floats[1].get();
  r.drag({{250, 220}, {300, 240}});  // in the overlap: B is in front
  EXPECT_EQ(a->x, 100.0f);
  EXPECT_EQ(b->x, 250.0f);
  EXPECT_EQ(b->y, 170.0f);
  r.drag({{150, 200}, {160, 200}});  // A's own part: A comes to the front and moves
  EXPECT_GT(a->z, b->z);
  EXPECT_EQ(a->x, 110.0f);
  r.drag({{280, 220}, {290, 220}});  // the overlap is A's now
  EXPECT_EQ(a->x, 120.0f);
  EXPECT_EQ(b->x, 250.0f);
  // Layers follow z: A's frame draws above B's.
  r.frame();
  EXPECT_FALSE(quads_of(r.d, MVL_UI_LAYER_FLOATING + a->z, kStyle.shadow).empty());
}

TEST(DockFrame, SplitterPressesDoNotReachThroughOrMoveWindows) {
  DockRig r(1000, 600);
  r.load("dock 1\n{ h 0.5 { leaf 0 \"A\" } { leaf 0 \"B\" } }\n"
         "float 400 200 300 200 { h 0.5 { leaf 0 \"C\" } { leaf 0 \"D\" } }\n");
  // The main bar at x 500 lies under the window: the press moves the window.
  r.drag({{500, 380}, {520, 380}});
  EXPECT_EQ(r.dock->root->ratio, 0.5f);
  EXPECT_EQ(r.dock->floats[0]->x, 420.0f);
  // The window's own bar (at 420 + 150) moves its split, not the window.
  r.drag({{570, 300}, {630, 300}});
  EXPECT_EQ(r.dock->floats[0]->x, 420.0f);
  EXPECT_EQ(r.dock->floats[0]->root->ratio, 0.7f);
}

TEST(DockFrame, CloseTabFromTheMenu) {
  DockRig r(1000, 600);
  r.load("dock 1\n{ h 0.5 { leaf 0 \"A\" \"X\" \"B\" } { leaf 0 \"C\" } }\n");
  r.panel_names = {"A", "X", "B", "C"};
  r.right_click(40, 2);
  EXPECT_EQ(r.dock->menu.open, 1);
  EXPECT_EQ(mvl_dock_visible(r.dock, "X"), 1);  // the tab under the mouse became active
  // "Close Tab" (y 6 to 24) lies over the tab bar, here over B's tab: the
  // press that chooses it presses no tab below the menu.
  r.move(70, 10);
  r.press();
  EXPECT_FALSE(r.dock->tab_pressed);
  r.release();
  EXPECT_EQ(r.dock->menu.open, 0);
  EXPECT_EQ(mvl_dock_visible(r.dock, "X"), 0);
  EXPECT_EQ(r.text(), "dock 1\n{ h 0.5000 { leaf 1 \"A\" \"B\" } { leaf 0 \"C\" } }\nclosed \"X\"\n");
}

TEST(DockFrame, AddTabOffersPanelsShownElsewhereAndClosed) {
  DockRig r(1000, 600);
  for (const char* n : {"A", "B", "C", "D"}) mvl_dock_add_tab(r.dock, n, nullptr);
  r.load("dock 1\n{ h 0.5 { leaf 0 \"A\" } { leaf 0 \"B\" \"C\" } }\nclosed \"D\"\n");
  r.right_click(10, 10);
  EXPECT_EQ(menu_rows(r.d), 4);  // Close Tab, Add Tab: B, C and D
  auto [mx, my] = menu_row(10, 10, 2);
  r.click(mx, my);
  EXPECT_EQ(r.tree(), "{ h 0.5000 { leaf 1 \"A\" \"C\" } { leaf 0 \"B\" } }");
  EXPECT_EQ(mvl_dock_visible(r.dock, "C"), 1);
  r.right_click(10, 10);
  EXPECT_EQ(menu_rows(r.d), 3);
  std::tie(mx, my) = menu_row(10, 10, 2);  // D leaves the closed list
  r.click(mx, my);
  EXPECT_EQ(r.text(), "dock 1\n{ h 0.5000 { leaf 2 \"A\" \"C\" \"D\" } { leaf 0 \"B\" } }\n");
  // A press outside dismisses the menu and changes nothing (the right
  // press showed A).
  r.right_click(10, 10);
  r.click(700, 400);
  EXPECT_EQ(r.dock->menu.open, 0);
  EXPECT_EQ(r.dock->menu_leaf, nullptr);
  EXPECT_EQ(r.text(), "dock 1\n{ h 0.5000 { leaf 0 \"A\" \"C\" \"D\" } { leaf 0 \"B\" } }\n");
}

TEST(DockFrame, TheMenuGlyphOpensTheMenuOnlyWhenReleasedOverIt) {
  DockRig r(1000, 600);
  r.load("dock 1\n{ h 0.5 { leaf 0 \"A\" } { leaf 0 \"B\" } }\n");
  // The glyph occupies the bar's last 18 pixels (482..500 of A's leaf).
  r.move(490, 10);
  r.press();
  EXPECT_TRUE(r.dock->glyph_pressed);
  EXPECT_EQ(r.dock->menu.open, 0);
  r.move(300, 200);
  EXPECT_EQ(mvl_ui_wants_mouse(r.d.ui()), 1);
  r.release();
  EXPECT_EQ(r.dock->menu.open, 0);
  EXPECT_EQ(r.dock->menu_leaf, nullptr);
  r.click(490, 10);
  EXPECT_EQ(r.dock->menu.open, 1);
  EXPECT_EQ(r.dock->menu_tab, "A");  // the leaf's active tab
  EXPECT_EQ(r.tree(), "{ h 0.5000 { leaf 0 \"A\" } { leaf 0 \"B\" } }");
}

TEST(DockFrame, TheLockPairMovesTogetherAtADrop) {
  DockRig r(1000, 600);
  mvl_dock_lock_pair(r.dock, "P", "Q");
  r.load("dock 1\n{ h 0.5 { leaf 0 \"P\" \"Q\" } { leaf 0 \"R\" } }\n");
  r.drag({{40, 10}, {600, 10}});  // Q joins R's bar; P follows it
  EXPECT_EQ(r.tree(), "{ leaf 1 \"R\" \"Q\" \"P\" }");
  r.drag({{70, 10}, {50, 300}});  // P to the left side; Q follows it
  EXPECT_EQ(r.tree(), "{ h 0.4000 { leaf 0 \"P\" \"Q\" } { leaf 0 \"R\" } }");
}

TEST(DockFrame, WhatTheFrameDraws) {
  DockRig r(1000, 600);
  r.load("dock 1\n{ leaf 0 \"A\" \"B\" }\nfloat 300 200 200 120 { leaf 0 \"F\" }\n");
  r.move(40, 10);  // over B
  const auto bar = quads_of(r.d, 0, kStyle.tab_bar);
  EXPECT_TRUE(has_rect(bar, 0, 0, 1000, 21));
  EXPECT_TRUE(has_rect(quads_of(r.d, 0, kStyle.panel_bg), 0, 0, kTab - 1, 21));  // the active tab
  EXPECT_TRUE(has_rect(quads_of(r.d, 0, kStyle.accent), 0, 0, kTab - 1, 2));
  EXPECT_TRUE(has_rect(quads_of(r.d, 0, kStyle.tab_hover), kTab, 0, kTab - 1, 21));  // hovered
  EXPECT_EQ(text_x(r.d, kStyle.text), 8.0f);
  for (float gy : {5.0f, 9.0f, 13.0f}) EXPECT_TRUE(has_rect(quads_of(r.d, 0, kStyle.text_dim), 988, gy, 2, 2));
  const int32_t layer = MVL_UI_LAYER_FLOATING + r.dock->floats[0]->z;
  EXPECT_TRUE(has_rect(quads_of(r.d, layer, kStyle.shadow), 303, 203, 200, 120));
  EXPECT_TRUE(has_rect(quads_of(r.d, layer, kStyle.panel_bg), 300, 200, 200, 120));
  EXPECT_TRUE(has_rect(quads_of(r.d, layer, kStyle.tab_bar), 300, 200, 200, 21));
  // Tabs past a narrow leaf's edge are cut off there.
  r.load("dock 1\n{ h 0.5 { leaf 0 \"Long name\" \"Other\" } { leaf 0 \"B\" } }\n");
  r.w = 160;
  r.frame();
  for (const UiQuad& q : r.d.quads_in_layer(0))
    if (q.y0() < 21) {
      EXPECT_TRUE(q.x1() <= 80 || q.x0() >= 80) << q.x0() << " " << q.x1();
    }
  r.click(85, 10);  // "Other" runs on to 133 under B's bar; 85 is B's
  EXPECT_EQ(mvl_dock_visible(r.dock, "Other"), 0);
  r.w = 1000;
  r.load("dock 1\n{ h 0.3 { leaf 0 \"Hierarchy\" } { leaf 0 \"Scene\" \"Game\" } }\n"
         "float 500 250 320 240 { leaf 0 \"Inspector\" \"Project\" }\n");
  r.move(330, 10);
  r.press();
  r.move(515, 400);  // the window's left zone
  r.d.write_picture("dock_frame.ppm");
  r.release();
}

TEST(DockFrame, AWindowCoversThePanelsBelowItForTheMouse) {
  DockRig r(1000, 600);
  r.load("dock 1\n{ leaf 0 \"Scene\" }\nfloat 300 200 200 120 { leaf 0 \"F\" }\n");
  r.panel_names = {"Scene", "F"};
  r.move(350, 210);  // the window's tab bar, over the Scene panel
  r.frame();
  EXPECT_EQ(mvl_ui_root_hovered(r.d.ui(), "Scene"), 0);
  EXPECT_EQ(mvl_ui_wants_mouse(r.d.ui()), 1);
  r.move(350, 260);  // the window's panel
  r.frame();
  EXPECT_EQ(mvl_ui_root_hovered(r.d.ui(), "F"), 1);
  r.move(100, 100);
  r.frame();
  EXPECT_EQ(mvl_ui_root_hovered(r.d.ui(), "Scene"), 1);
}

// The layout changing under every kind of interaction in progress: close,
// reset and from_text free the nodes the dragged splitter, the dragged
// window, the drop target or the menu leaf point at. Each frame after that
// checks every stored pointer against the live trees (and ASan watches).
TEST(DockFrame, TheLayoutChangesUnderAnInteraction) {
  const char* layout =
      "dock 1\n{ h 0.5 { leaf 0 \"A\" } { v 0.5 { leaf 0 \"B\" } { leaf 0 \"C\" } } }\n"
      "float 100 350 200 150 { leaf 0 \"X\" }\n";
  struct State {
    const char* name;
    std::function<void(DockRig&)> start;
    const char* victim;  // the panel whose closing frees what the state points at
  } states[] = {
      {"splitter", [](DockRig& r) { r.move(700, 299); r.press(); r.move(700, 320); }, "B"},
      {"window", [](DockRig& r) { r.move(150, 450); r.press(); r.move(160, 460); }, "X"},
      {"tab drag", [](DockRig& r) { r.move(10, 10); r.press(); r.move(700, 450); }, "C"},
      {"dragged tab", [](DockRig& r) { r.move(110, 360); r.press(); r.move(700, 100); }, "X"},
      {"menu", [](DockRig& r) { r.right_click(510, 10); }, "B"},
      {"glyph", [](DockRig& r) { r.move(990, 310); r.press(); }, "C"},
  };
  struct Op {
    const char* name;
    std::function<void(DockRig&, const char*)> run;
  } ops[] = {
      {"close", [](DockRig& r, const char* victim) { mvl_dock_close(r.dock, victim); }},
      {"reset", [](DockRig& r, const char*) { mvl_dock_reset(r.dock); }},
      {"from_text",
       [](DockRig& r, const char*) { EXPECT_EQ(mvl_dock_from_text(r.dock, "dock 1\n{ leaf 0 \"A\" }\n"), 0); }},
  };
  for (const State& s : states) {
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(s.name) + " / " + op.name);
      DockRig r(1000, 600);
      for (const char* n : {"A", "B", "C", "X"}) mvl_dock_add_tab(r.dock, n, nullptr);
      r.load(layout);
      r.frame();
      s.start(r);
      const bool busy = r.dock->splitter || r.dock->dragged_window || r.dock->tab_dragging || r.dock->menu.open ||
                        r.dock->glyph_pressed;
      EXPECT_TRUE(busy);
      op.run(r, s.victim);
      expect_valid(r.dock);
      r.move(650, 330);
      r.move(800, 500);
      r.release();
      r.click(5, 5);
      r.click(520, 10);
      EXPECT_FALSE(r.dock->tab_dragging);
      EXPECT_EQ(r.dock->splitter, nullptr);
      EXPECT_EQ(r.dock->dragged_window, nullptr);
    }
  }
}
