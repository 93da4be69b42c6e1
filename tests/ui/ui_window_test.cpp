// Own windows driven by frames: descriptors, the title bar (collapse,
// clicked, moving with snapping and docking), resizing from the edges with
// their cursors, docked windows sharing a side, the front-to-back order and
// the blocking of windows behind, the free area and the begin/end pairing.
// The box font's line height is 10, so the title bar is 16 high.
#include "tests/ui/widget_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace mvl_test;

namespace {

constexpr float kBar = 16;

const mvl_ui::Win* record(const mvl_ui* ui, const char* title) {
  for (const mvl_ui::Win& w : ui->windows.list)
    if (std::strcmp(w.title, title) == 0) return &w;
  return nullptr;
}

// Windows drawn every frame in a fixed order, each with a button at the top
// of its body.
struct WindowRig {
  UiDriver d{800, 600};
  std::vector<std::pair<std::string, mvl_ui_window>> windows;
  std::vector<int32_t> shown, clicked_buttons;
  bool area = false;
  float ax = 0, ay = 0, aw = 0, ah = 0;

  mvl_ui_window& add(const char* title, float x, float y, float w, float h) {
    mvl_ui_window win;
    mvl_ui_window_make(&win, x, y, w, h);
    windows.emplace_back(title, win);
    return windows.back().second;
  }
  mvl_ui_window& add_docked(const char* title, int32_t side, int32_t slot, float size) {
    mvl_ui_window win;
    mvl_ui_window_docked(&win, side, slot, size);
    windows.emplace_back(title, win);
    return windows.back().second;
  }
  mvl_ui_window& win(size_t i) { return windows[i].second; }
  void frame() {
    shown.assign(windows.size(), 0);
    clicked_buttons.assign(windows.size(), 0);
    d.frame([&](mvl_ui* ui) {
      if (area) mvl_ui_dock_area(ui, ax, ay, aw, ah);
      for (size_t i = 0; i < windows.size(); ++i) {
        shown[i] = mvl_ui_window_begin(ui, windows[i].first.c_str(), &windows[i].second);
        if (shown[i]) clicked_buttons[i] = mvl_ui_button(ui, "Press");
        mvl_ui_window_end(ui);
      }
    });
  }
  void move(float x, float y) {
    d.mouse(x, y);
    frame();
  }
  void press() {
    d.left(true);
    frame();
  }
  void release() {
    d.left(false);
    frame();
  }
  void drag(float x0, float y0, float x1, float y1) {
    move(x0, y0);
    press();
    move(x1, y1);
    release();
  }
};

}  // namespace

TEST(UiWindow, Descriptors) {
  mvl_ui_window w;
  std::memset(&w, 0x7F, sizeof w);
  mvl_ui_window_make(&w, 1, 2, 3, 4);
  EXPECT_EQ(w.x, 1.0f);
  EXPECT_EQ(w.h, 4.0f);
  EXPECT_EQ(w.collapsed, 0);
  EXPECT_EQ(w.open, 1);
  EXPECT_EQ(w.min_w, 120.0f);
  EXPECT_EQ(w.min_h, 60.0f);
  EXPECT_EQ(w.dock_side, 0);
  EXPECT_EQ(w.clicked, 0);
  mvl_ui_window_docked(&w, 2, 1, 150);
  EXPECT_EQ(w.x, 0.0f);
  EXPECT_EQ(w.y, 0.0f);
  EXPECT_EQ(w.w, 150.0f);
  EXPECT_EQ(w.h, 150.0f);
  EXPECT_EQ(w.dock_side, 2);
  EXPECT_EQ(w.dock_slot, 1);
  EXPECT_EQ(w.frameless, 0);
  mvl_ui_window_make(nullptr, 0, 0, 0, 0);
  mvl_ui_window_docked(nullptr, 0, 0, 0);

  // A minimum of 0 becomes 120 by 60, and the size follows it.
  WindowRig r;
  mvl_ui_window& a = r.add("A", 100, 100, 50, 20);
  a.min_w = 0;
  a.min_h = -3;
  r.frame();
  EXPECT_EQ(a.min_w, 120.0f);
  EXPECT_EQ(a.min_h, 60.0f);
  EXPECT_EQ(a.w, 120.0f);
  EXPECT_EQ(a.h, 60.0f);
}

TEST(UiWindow, TheBodyIsLaidOutLikeAPanel) {
  WindowRig r;
  r.add("Tools", 100, 80, 200, 150);
  r.d.frame([&](mvl_ui* ui) {
    ASSERT_EQ(mvl_ui_window_begin(ui, "Tools", &r.win(0)), 1);
    EXPECT_EQ(ui->layer, MVL_UI_LAYER_WINDOW);
    EXPECT_EQ(ui->cursor_x, 105.0f);
    EXPECT_EQ(ui->cursor_y, 80 + kBar + 5);
    EXPECT_EQ(mvl_ui_panel_width(ui), 200.0f);
    ASSERT_EQ(ui->clips.size(), 1u);
    EXPECT_EQ(ui->clips[0].y0, 80 + kBar);
    EXPECT_EQ(ui->clips[0].y1, 230.0f);
    EXPECT_EQ(ui->root_stack.size(), 1u);
    mvl_ui_window_end(ui);
    EXPECT_TRUE(ui->clips.empty());
    EXPECT_TRUE(ui->root_stack.empty());
    EXPECT_EQ(ui->layer, 0);
    mvl_ui_window_end(ui);  // nothing left to end
  });
  // Frame, title bar, title button dots and title text.
  EXPECT_FALSE(shapes(r.d, kStyle.shadow).empty());
  bool bar = false, body = false;
  for (const UiQuad& q : shapes(r.d, kStyle.tab_hover)) bar = bar || (q.y0() == 80 && q.y1() == 80 + kBar);
  for (const UiQuad& q : shapes(r.d, kStyle.panel_bg)) body = body || (q.y0() == 80 + kBar && q.y1() == 230);
  EXPECT_TRUE(bar);
  EXPECT_TRUE(body);
  EXPECT_EQ(text_x(r.d, kStyle.text), 100 + 10 + 6.0f);
  EXPECT_EQ(shapes(r.d, kStyle.text_dim).size(), 3u);
  r.d.write_picture("ui_window.ppm");
}

TEST(UiWindow, BeginAndEndPairUp) {
  UiDriver d;
  mvl_ui_window closed, folded;
  mvl_ui_window_make(&closed, 10, 10, 200, 100);
  closed.open = 0;
  mvl_ui_window_make(&folded, 10, 200, 200, 100);
  folded.collapsed = 1;
  d.frame([&](mvl_ui* ui) {
    mvl_ui_root_begin(ui, "outer", 0, 0, 800, 600);
    EXPECT_EQ(mvl_ui_window_begin(ui, "Closed", &closed), 0);
    mvl_ui_window_end(ui);  // begin opened nothing: the outer root stays
    EXPECT_EQ(ui->root_stack.size(), 1u);
    EXPECT_EQ(mvl_ui_window_begin(ui, "Folded", &folded), 0);
    EXPECT_EQ(ui->root_stack.size(), 2u);
    mvl_ui_window_end(ui);
    EXPECT_EQ(ui->root_stack.size(), 1u);
    mvl_ui_root_end(ui);
    EXPECT_EQ(mvl_ui_window_begin(ui, "x", nullptr), 0);
    EXPECT_EQ(mvl_ui_window_begin(nullptr, "x", &folded), 0);
  });
  EXPECT_EQ(mvl_ui_window_layer(d.ui(), "Closed"), 0);
  EXPECT_EQ(mvl_ui_window_layer(d.ui(), "Folded"), 1);
  EXPECT_STREQ(mvl_ui_window_front(d.ui()), "Folded");
  EXPECT_EQ(record(d.ui(), "Folded")->h, kBar);
  d.frame([](mvl_ui*) {});  // not begun: forgotten
  EXPECT_EQ(mvl_ui_window_layer(d.ui(), "Folded"), 0);
  EXPECT_STREQ(mvl_ui_window_front(d.ui()), "");
  mvl_ui_window_end(nullptr);
  EXPECT_EQ(mvl_ui_window_layer(nullptr, "x"), 0);
  EXPECT_STREQ(mvl_ui_window_front(nullptr), "");
}

TEST(UiWindow, TheTitleButtonCollapsesAndSetsClicked) {
  WindowRig r;
  mvl_ui_window& w = r.add("A", 100, 100, 200, 150);
  r.move(109, 108);  // the 10 x 10 button at (104, 103)
  EXPECT_EQ(r.shown[0], 1);
  EXPECT_FALSE(shapes(r.d, kStyle.button_hover).empty());
  r.press();
  EXPECT_EQ(w.collapsed, 1);
  EXPECT_EQ(w.clicked, 1);
  EXPECT_EQ(r.shown[0], 0);  // returned 0 in the very frame
  EXPECT_EQ(record(r.d.ui(), "A")->h, kBar);
  r.release();
  EXPECT_EQ(r.shown[0], 0);
  w.clicked = 0;
  // The rest of the bar's first L + 6 pixels flips it too, without clicked.
  r.move(115, 112);
  r.press();
  r.release();
  EXPECT_EQ(w.collapsed, 0);
  EXPECT_EQ(w.clicked, 0);
  EXPECT_EQ(r.shown[0], 1);
}

TEST(UiWindow, MovingSnapsToTheDisplayMargin) {
  struct Case {
    float to_x, to_y;
    float x, y;
  } cases[] = {
      {60, 105, 6, 100},      // x 10: within 12 of the 6-pixel margin
      {70, 105, 20, 100},     // x 20: 14 away, stays
      {640, 105, 594, 100},   // the right edge at 790 goes to 794
      {300, 15, 250, 6},      // top
      {300, 2000, 250, 584},  // kept reachable: y at most 600 - 16
      {2000, 105, 760, 100},  // x at most 800 - 40
  };
  for (const Case& c : cases) {
    WindowRig r;
    mvl_ui_window& w = r.add("A", 100, 100, 200, 150);
    r.move(150, 105);  // grabbed 50 x 5 into the bar
    r.press();
    r.move(c.to_x, c.to_y);
    EXPECT_EQ(w.x, c.x) << c.to_x << " " << c.to_y;
    EXPECT_EQ(w.y, c.y) << c.to_x << " " << c.to_y;
    EXPECT_EQ(w.dock_side, 0);
  }
}

TEST(UiWindow, ReleasedNearAnEdgeOfTheDockAreaDocks) {
  WindowRig r;
  r.area = true;
  r.ax = 0, r.ay = 50, r.aw = 800, r.ah = 500;
  mvl_ui_window& w = r.add("A", 300, 200, 200, 150);
  r.move(350, 205);
  r.press();
  r.move(20, 300);  // 20 pixels inside the left edge, halfway down
  const uint32_t preview = (kStyle.accent & 0xFFFFFFu) | 0x50000000u;
  ASSERT_EQ(shapes(r.d, preview).size(), 1u);
  const UiQuad p = shapes(r.d, preview)[0];
  EXPECT_EQ(p.x0(), 0.0f);
  EXPECT_EQ(p.y0(), 50.0f);
  EXPECT_EQ(p.x1(), 200.0f);
  EXPECT_EQ(p.y1(), 550.0f);
  r.release();
  EXPECT_EQ(w.dock_side, 1);
  EXPECT_EQ(w.dock_slot, 0);
  r.frame();
  const mvl_ui::Win* rec = record(r.d.ui(), "A");
  EXPECT_EQ(rec->x, 0.0f);
  EXPECT_EQ(rec->y, 50.0f);
  EXPECT_EQ(rec->w, 200.0f);
  EXPECT_EQ(rec->h, 500.0f);
  float fx, fy, fw, fh;
  mvl_ui_free_area(r.d.ui(), &fx, &fy, &fw, &fh);
  EXPECT_EQ(fx, 200.0f);
  EXPECT_EQ(fw, 600.0f);
  // Moved away again it is free, with its own size.
  r.drag(100, 55, 400, 300);
  EXPECT_EQ(w.dock_side, 0);
  EXPECT_EQ(w.x, 300.0f);
  EXPECT_EQ(w.h, 150.0f);
}

TEST(UiWindow, DockHitTakesTheNearestEdgeAndItsThird) {
  UiDriver d(800, 600);
  struct Case {
    float x, y;
    int32_t side, slot;
  } cases[] = {
      {20, 300, 1, 0},   {-40, 100, 1, 1},  {47.9f, 500, 1, 2},  {48, 300, 0, 0},   {-49, 300, 0, 0},
      {790, 300, 2, 0},  {400, 10, 3, 0},   {100, 590, 4, 1},    {700, 599, 4, 2},
      {10, 10, 1, 1},    // ties go left first
      {790, 590, 2, 2},  // right before bottom
      {400, 300, 0, 0},
  };
  d.frame([&](mvl_ui* ui) {
    for (const Case& c : cases) {
      int32_t slot = -1;
      EXPECT_EQ(mvl::ui::dock_hit(ui, c.x, c.y, &slot), c.side) << c.x << " " << c.y;
      EXPECT_EQ(slot, c.slot) << c.x << " " << c.y;
    }
  });
}

TEST(UiWindow, DockedWindowsShareASideByTheirExtents) {
  WindowRig r;
  r.area = true;
  r.ax = 0, r.ay = 100, r.aw = 800, r.ah = 400;
  r.add_docked("Last", 1, 2, 300);  // stacked by slot, whatever the order of begins
  r.add_docked("First", 1, 1, 100);
  r.frame();
  r.frame();
  const mvl_ui::Win* first = record(r.d.ui(), "First");
  const mvl_ui::Win* last = record(r.d.ui(), "Last");
  EXPECT_EQ(first->y, 100.0f);
  EXPECT_EQ(first->h, 100.0f);
  EXPECT_EQ(last->y, 200.0f);
  EXPECT_EQ(last->h, 300.0f);
  EXPECT_EQ(first->w, 120.0f);  // across, its own size (at least the minimum)
  EXPECT_EQ(last->x, 0.0f);
  // Dragging the shared edge trades length, each keeping 40 at least.
  r.move(50, 197);  // First's bottom edge (194..203)
  EXPECT_EQ(mvl_ui_cursor(r.d.ui()), MVL_UI_CURSOR_RESIZE_V);
  r.press();
  r.move(50, 217);
  r.release();
  EXPECT_EQ(record(r.d.ui(), "First")->h, 120.0f);
  EXPECT_EQ(record(r.d.ui(), "Last")->y, 220.0f);
  EXPECT_EQ(record(r.d.ui(), "Last")->h, 280.0f);
  r.move(50, 217);
  r.press();
  r.move(50, 480);  // Last would keep 17: refused
  r.release();
  EXPECT_EQ(record(r.d.ui(), "First")->h, 120.0f);
  // Docked on the right, a window ends at the area's right edge.
  r.add_docked("Right", 2, 0, 150);
  r.frame();
  r.frame();
  EXPECT_EQ(record(r.d.ui(), "Right")->x, 650.0f);
  EXPECT_EQ(record(r.d.ui(), "Right")->h, 400.0f);
}

TEST(UiWindow, EdgesResizeWithTheirCursors) {
  struct Hover {
    float x, y;
    int32_t cursor;
  } hovers[] = {
      {98, 150, 2},  {102, 150, 2}, {296, 150, 2}, {302, 150, 2}, {150, 98, 3},  {150, 246, 3},
      {99, 99, 4},   {298, 248, 4}, {298, 99, 5},  {99, 248, 5},  {150, 180, 0}, {95, 150, 0},
  };
  for (const Hover& h : hovers) {
    WindowRig r;
    r.add("A", 100, 100, 200, 150);
    r.move(h.x, h.y);
    EXPECT_EQ(mvl_ui_cursor(r.d.ui()), h.cursor) << h.x << " " << h.y;
  }
  struct Drag {
    float x0, y0, x1, y1;
    float x, y, w, h;
  } drags[] = {
      {298, 150, 350, 150, 100, 100, 252, 150},  // right
      {101, 150, 50, 150, 49, 100, 251, 150},    // left
      {101, 150, 280, 150, 180, 100, 120, 150},  // left, stopped by the minimum width
      {150, 248, 150, 300, 100, 100, 200, 202},  // bottom
      {150, 101, 150, 200, 100, 190, 200, 60},   // top, stopped by the minimum height
      {298, 248, 318, 258, 100, 100, 220, 160},  // corner
  };
  for (const Drag& g : drags) {
    WindowRig r;
    mvl_ui_window& w = r.add("A", 100, 100, 200, 150);
    r.drag(g.x0, g.y0, g.x1, g.y1);
    EXPECT_EQ(w.x, g.x) << g.x0 << "," << g.y0;
    EXPECT_EQ(w.y, g.y) << g.x0 << "," << g.y0;
    EXPECT_EQ(w.w, g.w) << g.x0 << "," << g.y0;
    EXPECT_EQ(w.h, g.h) << g.x0 << "," << g.y0;
  }
}

TEST(UiWindow, AWindowInFrontBlocksTheOnesBehind) {
  WindowRig r;
  r.add("Back", 100, 100, 200, 150);
  r.add("Front", 120, 110, 200, 150);
  r.frame();
  EXPECT_EQ(mvl_ui_window_layer(r.d.ui(), "Back"), 1);
  EXPECT_EQ(mvl_ui_window_layer(r.d.ui(), "Front"), 2);
  EXPECT_STREQ(mvl_ui_window_front(r.d.ui()), "Front");
  // Back's button at (105, 121, 40, 14) runs under Front from x 120.
  r.move(130, 128);
  r.press();
  r.release();
  EXPECT_EQ(r.clicked_buttons[0], 0);
  EXPECT_STREQ(mvl_ui_window_front(r.d.ui()), "Front");
  // Where only Back lies, its button reacts, and the press raised Back.
  r.move(110, 128);
  r.press();
  EXPECT_STREQ(mvl_ui_window_front(r.d.ui()), "Back");
  EXPECT_EQ(mvl_ui_window_layer(r.d.ui(), "Back"), 2);
  r.release();
  EXPECT_EQ(r.clicked_buttons[0], 1);
  // Back's layer is now above Front's: its quads draw later.
  r.frame();
  bool back_top = false;
  for (const UiQuad& q : r.d.quads_in_layer(MVL_UI_LAYER_WINDOW + 1))
    back_top = back_top || (q.colour() == kStyle.tab_hover && q.x0() == 100);
  EXPECT_TRUE(back_top);
}

TEST(UiWindow, FramelessWindowsDrawNoTitleAndLeaveTheMouse) {
  WindowRig r;
  mvl_ui_window& w = r.add("Overlay", 100, 100, 200, 150);
  w.frameless = 1;
  r.move(250, 200);
  EXPECT_EQ(mvl_ui_wants_mouse(r.d.ui()), 0);
  for (const UiQuad& q : glyphs(r.d, kStyle.text)) EXPECT_GE(q.y0(), 100 + kBar);  // only the body's button
  for (const UiQuad& q : shapes(r.d, kStyle.panel_bg)) EXPECT_NE(q.y0(), 100 + kBar);
}

TEST(UiWindow, TheFreeAreaLeavesOutWindowsHuggingAnEdge) {
  struct Case {
    float x, y, w, h;
    float fx, fy, fw, fh;
  } cases[] = {
      {6, 100, 200, 300, 206, 0, 594, 600},    // left
      {600, 100, 194, 300, 0, 0, 600, 600},    // right
      {100, 0, 500, 120, 0, 120, 800, 480},    // top (too wide for a side)
      {100, 500, 500, 100, 0, 0, 800, 500},    // bottom
      {300, 200, 200, 100, 0, 0, 800, 600},    // hugging nothing
      {0, 0, 800, 600, 0, 0, 800, 600},        // too big for any edge
  };
  for (const Case& c : cases) {
    WindowRig r;
    r.add("A", c.x, c.y, c.w, c.h);
    r.frame();
    float fx = -1, fy = -1, fw = -1, fh = -1;
    mvl_ui_free_area(r.d.ui(), &fx, &fy, &fw, &fh);
    EXPECT_EQ(fx, c.fx) << c.x << "," << c.y;
    EXPECT_EQ(fy, c.fy) << c.x << "," << c.y;
    EXPECT_EQ(fw, c.fw) << c.x << "," << c.y;
    EXPECT_EQ(fh, c.fh) << c.x << "," << c.y;
    mvl_ui_free_area(r.d.ui(), nullptr, nullptr, nullptr, nullptr);
  }
}
