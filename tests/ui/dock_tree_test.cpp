// The dock's model without the mouse: registration and insertion, the
// layout's 60-pixel rule, removing tabs with the tree collapsing around the
// surviving node, splitting, the lock pair, focus, visibility, panels with
// their layers and roots, reset and the z order.
#include "tests/ui/dock_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace mvl_test;
using mvl::dock::Node;

TEST(DockTree, RegistrationBuildsTheTreeInOrder) {
  mvl_dock* dock = mvl_dock_create();
  EXPECT_EQ(main_tree(dock), "{ leaf 0 }");
  mvl_dock_add(dock, "A", 0, 0);
  mvl_dock_add(dock, "B", 1, 0.2f);
  mvl_dock_add(dock, "C", 2, 0);  // 0 means 0.22
  EXPECT_EQ(dock_text(dock), "dock 1\n{ h 0.7800 { h 0.2000 { leaf 0 \"B\" } { leaf 0 \"A\" } } { leaf 0 \"C\" } }\n");
  // Registered once; empty and null names and nulls change nothing.
  mvl_dock_add(dock, "A", 3, 0.5f);
  mvl_dock_add(dock, "", 0, 0);
  mvl_dock_add(dock, nullptr, 0, 0);
  mvl_dock_add_tab(dock, "B", "A");
  mvl_dock_add_tab(dock, nullptr, "A");
  const char* names[4] = {};
  EXPECT_EQ(mvl_dock_panels(dock, names, 2), 3u);
  EXPECT_STREQ(names[0], "A");
  EXPECT_STREQ(names[1], "B");
  EXPECT_EQ(names[2], nullptr);
  EXPECT_EQ(mvl_dock_panels(dock, nullptr, 0), 3u);

  // A tab beside a panel, a tab beside nothing (the first leaf), the top and
  // bottom, and a side outside 0..4 counting as the bottom.
  mvl_dock_add_tab(dock, "D", "C");
  mvl_dock_add_tab(dock, "E", "missing");
  mvl_dock_add(dock, "F", 3, 0.1f);
  mvl_dock_add(dock, "G", 9, 0.25f);
  EXPECT_EQ(main_tree(dock),
            "{ v 0.7500 { v 0.1000 { leaf 0 \"F\" } { h 0.7800 { h 0.2000 { leaf 0 \"B\" \"E\" } { leaf 0 \"A\" } } "
            "{ leaf 0 \"C\" \"D\" } } } { leaf 0 \"G\" } }");
  expect_valid(dock);
  mvl_dock_destroy(dock);
}

TEST(DockTree, LayoutKeepsSixtyPixelsASide) {
  struct Case {
    float length, ratio;
    float first, second;
  } cases[] = {
      {100, 0.5f, 40, 60},   // below 120 the first side gives way
      {50, 0.5f, 0, 50},     // below 60 it disappears
      {1000, 0.5f, 500, 500},
      {1000, 0.01f, 60, 940},  // clamped to 0.05, then raised to 60
      {1000, 0.99f, 940, 60},
      {200, 0.3f, 60, 140},
      {1000, 0.333f, 333, 667},  // floor
  };
  for (const Case& c : cases) {
    for (int kind : {1, 2}) {
      mvl_dock* dock = mvl_dock_create();
      const std::string text = std::string("dock 1\n{ ") + (kind == 1 ? "h " : "v ") + std::to_string(c.ratio) +
                               " { leaf 0 \"A\" } { leaf 0 \"B\" } }\n";
      ASSERT_EQ(mvl_dock_from_text(dock, text.c_str()), 0);
      const float w = kind == 1 ? c.length : 300, h = kind == 1 ? 300 : c.length;
      mvl::dock::layout(dock->root.get(), 10, 20, w, h);
      const Node* a = dock->root->first.get();
      const Node* b = dock->root->second.get();
      SCOPED_TRACE(text);
      EXPECT_EQ(kind == 1 ? a->w : a->h, c.first);
      EXPECT_EQ(kind == 1 ? b->w : b->h, c.second);
      EXPECT_EQ(kind == 1 ? b->x : b->y, (kind == 1 ? 10 : 20) + c.first);
      // A leaf's content lies below its 21-pixel tab bar.
      EXPECT_EQ(a->content_y, a->y + 21);
      EXPECT_EQ(a->content_h, std::max(a->h - 21, 0.0f));
      mvl_dock_destroy(dock);
    }
  }
}

TEST(DockTree, ClosingTheOnlyTabLiftsTheSiblingItself) {
  DockRig r(1000, 600);
  r.load("dock 1\n{ h 0.5 { leaf 0 \"A\" } { v 0.5 { leaf 0 \"B\" } { leaf 0 \"C\" } } }\n");
  r.panel_names = {"A", "B", "C"};
  r.frame();
  Node* sibling = r.dock->root->second.get();
  mvl_dock_close(r.dock, "A");
  expect_valid(r.dock);
  EXPECT_EQ(r.dock->root.get(), sibling);  // the same node, not a copy
  EXPECT_EQ(sibling->parent, nullptr);
  r.frame();
  EXPECT_EQ(sibling->x, 0.0f);
  EXPECT_EQ(sibling->w, 1000.0f);
  EXPECT_EQ(sibling->h, 600.0f);
  ASSERT_NE(r.panel("B"), nullptr);
  EXPECT_EQ(r.panel("B")->w, 1000.0f);
  EXPECT_EQ(r.text(), "dock 1\n{ v 0.5000 { leaf 0 \"B\" } { leaf 0 \"C\" } }\nclosed \"A\"\n");
}

TEST(DockTree, ASiblingOfTheSameKindKeepsItsFirstPart) {
  DockRig r(1000, 600);
  r.load("dock 1\n{ h 0.3 { leaf 0 \"A\" } { h 0.5 { leaf 0 \"B\" } { leaf 0 \"C\" } } }\n");
  r.frame();
  EXPECT_EQ(r.dock->root->second->w, 700.0f);
  mvl_dock_close(r.dock, "A");
  EXPECT_EQ(r.tree(), "{ h 0.3500 { leaf 0 \"B\" } { leaf 0 \"C\" } }");
  r.frame();
  EXPECT_EQ(r.dock->root->first->w, 350.0f);  // B keeps its 350 pixels
  // A sibling of the other kind keeps its ratio.
  r.load("dock 1\n{ h 0.3 { leaf 0 \"A\" } { v 0.5 { leaf 0 \"B\" } { leaf 0 \"C\" } } }\n");
  r.frame();
  mvl_dock_close(r.dock, "A");
  EXPECT_EQ(r.tree(), "{ v 0.5000 { leaf 0 \"B\" } { leaf 0 \"C\" } }");
}

TEST(DockTree, RemovingATabBeforeTheActiveKeepsItShown) {
  DockRig r;
  r.load("dock 1\n{ leaf 1 \"A\" \"B\" \"C\" \"D\" }\n");
  mvl_dock_close(r.dock, "A");
  EXPECT_EQ(r.tree(), "{ leaf 0 \"B\" \"C\" \"D\" }");
  EXPECT_EQ(mvl_dock_visible(r.dock, "B"), 1);
  mvl_dock_close(r.dock, "D");  // one after it: nothing moves
  EXPECT_EQ(r.tree(), "{ leaf 0 \"B\" \"C\" }");
  mvl_dock_focus(r.dock, "C");
  mvl_dock_close(r.dock, "C");  // the active one itself: its left neighbour
  EXPECT_EQ(r.tree(), "{ leaf 0 \"B\" }");
  mvl_dock_close(r.dock, "B");  // an empty main root stays
  EXPECT_EQ(r.tree(), "{ leaf 0 }");
  expect_valid(r.dock);
}

TEST(DockTree, AWindowGoesWithItsLastTab) {
  DockRig r;
  r.load("dock 1\n{ leaf 0 \"M\" }\nfloat 10 10 200 100 { leaf 0 \"X\" \"Y\" }\n"
         "float 50 50 200 100 { h 0.5 { leaf 0 } { leaf 0 \"Z\" } }\n");
  char dump[64];
  mvl_dock_dump(r.dock, dump, sizeof dump);
  EXPECT_STREQ(dump, "{ leaf 0 \"M\" }  floats=2");
  mvl_dock_close(r.dock, "X");
  mvl_dock_close(r.dock, "Y");
  mvl_dock_dump(r.dock, dump, sizeof dump);
  EXPECT_STREQ(dump, "{ leaf 0 \"M\" }  floats=1");
  // An empty leaf read from text does not keep a window without tabs alive.
  mvl_dock_close(r.dock, "Z");
  mvl_dock_dump(r.dock, dump, sizeof dump);
  EXPECT_STREQ(dump, "{ leaf 0 \"M\" }  floats=0");
  expect_valid(r.dock);
}

TEST(DockTree, VisibilityFocusAndPanels) {
  DockRig r(1000, 600);
  mvl_dock_add(r.dock, "Scene", 0, 0);
  mvl_dock_add_tab(r.dock, "Game", "Scene");
  mvl_dock_add(r.dock, "Tools", 1, 0.25f);
  r.load("dock 1\n{ h 0.25 { leaf 0 \"Tools\" } { leaf 0 \"Scene\" \"Game\" } }\n"
         "float 100 100 300 200 { leaf 0 \"Float\" }\nclosed \"Gone\"\n");
  r.panel_names = {"Float", "Gone", "Nowhere"};
  struct Case {
    const char* name;
    int32_t visible, open;
  } cases[] = {{"Scene", 1, 1}, {"Game", 0, 1}, {"Tools", 1, 1}, {"Float", 1, 1},
               {"Gone", 0, 0},  {"Nowhere", 0, 1}, {"", 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(mvl_dock_visible(r.dock, c.name), c.visible) << c.name;
    EXPECT_EQ(mvl_dock_is_open(r.dock, c.name), c.open) << c.name;
  }
  EXPECT_EQ(mvl_dock_visible(r.dock, nullptr), 0);
  EXPECT_EQ(mvl_dock_is_open(r.dock, nullptr), 0);

  r.frame();
  ASSERT_EQ(r.opened.size(), 3u);
  const auto* tools = r.panel("Tools");
  const auto* scene = r.panel("Scene");
  const auto* fl = r.panel("Float");
  ASSERT_TRUE(tools && scene && fl);
  EXPECT_EQ(tools->layer, MVL_UI_LAYER_DOCK);
  EXPECT_EQ(scene->layer, MVL_UI_LAYER_DOCK);
  EXPECT_EQ(fl->layer, MVL_UI_LAYER_FLOATING + r.dock->floats[0]->z);
  EXPECT_EQ(scene->x, 250.0f);
  EXPECT_EQ(scene->y, 21.0f);
  EXPECT_EQ(scene->w, 750.0f);
  EXPECT_EQ(scene->h, 579.0f);
  EXPECT_EQ(fl->x, 100.0f);
  EXPECT_EQ(fl->y, 121.0f);

  // The panels' roots: the one under the mouse is hovered from the next frame.
  r.move(500, 300);
  r.frame();
  EXPECT_EQ(mvl_ui_root_hovered(r.d.ui(), "Scene"), 1);
  EXPECT_EQ(mvl_ui_root_hovered(r.d.ui(), "Tools"), 0);

  // A hidden panel opens nothing; an end without a panel does nothing.
  r.d.frame([&](mvl_ui* ui) {
    mvl_dock_begin(r.dock, ui, 0, 0, 1000, 600);
    float x = -1;
    EXPECT_EQ(mvl_dock_panel(r.dock, "Game", &x, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(x, -1.0f);
    EXPECT_TRUE(ui->layer_stack.empty());
    mvl_dock_panel_end(r.dock);
    EXPECT_TRUE(ui->root_stack.empty());
    EXPECT_EQ(mvl_dock_panel(r.dock, "Scene", nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ui->layer, MVL_UI_LAYER_DOCK);
    EXPECT_EQ(ui->root_stack.size(), 1u);
    mvl_dock_panel_end(r.dock);
    mvl_dock_panel_end(r.dock);
    EXPECT_TRUE(ui->root_stack.empty());
    EXPECT_EQ(ui->layer, 0);
    mvl_dock_end(r.dock);
  });

  mvl_dock_focus(r.dock, "Game");
  EXPECT_EQ(mvl_dock_visible(r.dock, "Game"), 1);
  EXPECT_EQ(mvl_dock_visible(r.dock, "Scene"), 0);
}

TEST(DockTree, FocusRaisesTheWindowHoldingThePanel) {
  DockRig r;
  r.load("dock 1\n{ leaf 0 \"M\" }\nfloat 0 0 200 100 { leaf 0 \"X\" }\nfloat 50 50 200 100 { leaf 0 \"Y\" }\n");
  const int32_t x0 = r.dock->floats[0]->z, y0 = r.dock->floats[1]->z;
  EXPECT_LT(x0, y0);  // a window written later lies in front
  mvl_dock_focus(r.dock, "X");
  EXPECT_GT(r.dock->floats[0]->z, y0);
  mvl_dock_focus(r.dock, "M");  // the main tree raises nothing
  EXPECT_EQ(r.dock->floats[1]->z, y0);
}

TEST(DockTree, FourThousandRaisesKeepWindowsBelowTheDraggedTab) {
  DockRig r;
  r.load("dock 1\n{ leaf 0 \"M\" }\nfloat 0 0 200 100 { leaf 0 \"X\" }\nfloat 50 50 200 100 { leaf 0 \"Y\" }\n"
         "float 90 90 200 100 { leaf 0 \"Z\" }\n");
  const char* order[] = {"X", "Z", "Y"};
  for (int i = 0; i < 4000; ++i) {
    mvl_dock_focus(r.dock, order[i % 3]);
    for (const auto& f : r.dock->floats) ASSERT_LT(MVL_UI_LAYER_FLOATING + f->z, MVL_UI_LAYER_DRAG_TAB);
  }
  expect_valid(r.dock);
  // 4000 = 3 x 1333 + 1: X was raised last, Y before it, Z before that.
  const auto& f = r.dock->floats;
  EXPECT_GT(f[0]->z, f[1]->z);
  EXPECT_GT(f[1]->z, f[2]->z);
  // Panels of the front window draw in its layer, below the dragged tab.
  r.panel_names = {"X"};
  r.frame();
  ASSERT_NE(r.panel("X"), nullptr);
  EXPECT_LT(r.panel("X")->layer, MVL_UI_LAYER_DRAG_TAB);
}

TEST(DockTree, LockPairFollowsEveryFrame) {
  DockRig r;
  mvl_dock_lock_pair(r.dock, "P", "Q");
  r.load("dock 1\n{ h 0.5 { leaf 0 \"P\" \"R\" } { leaf 0 \"S\" \"Q\" } }\n");
  r.frame();  // the second follows the first
  EXPECT_EQ(r.tree(), "{ h 0.5000 { leaf 0 \"P\" \"R\" \"Q\" } { leaf 0 \"S\" } }");
  // Either panel in no tree: nothing.
  mvl_dock_close(r.dock, "P");
  r.frame();
  EXPECT_EQ(r.tree(), "{ h 0.5000 { leaf 0 \"R\" \"Q\" } { leaf 0 \"S\" } }");
  // A second call replaces the pair.
  mvl_dock_lock_pair(r.dock, "S", "R");
  r.frame();
  EXPECT_EQ(r.tree(), "{ h 0.5000 { leaf 0 \"Q\" } { leaf 0 \"S\" \"R\" } }");
  mvl_dock_lock_pair(r.dock, "S", nullptr);  // both names required: the pair stays
  EXPECT_EQ(r.dock->pair_b, "R");
}

TEST(DockTree, ResetRebuildsFromTheRegistrations) {
  DockRig r;
  mvl_dock_add(r.dock, "Scene", 0, 0);
  mvl_dock_add_tab(r.dock, "Game", "Scene");
  mvl_dock_add(r.dock, "Hierarchy", 1, 0.18f);
  mvl_dock_add(r.dock, "Inspector", 2, 0.20f);
  mvl_dock_add(r.dock, "Project", 4, 0.26f);
  const std::string fresh = r.text();
  EXPECT_EQ(fresh,
            "dock 1\n{ v 0.7400 { h 0.8000 { h 0.1800 { leaf 0 \"Hierarchy\" } { leaf 0 \"Scene\" \"Game\" } } "
            "{ leaf 0 \"Inspector\" } } { leaf 0 \"Project\" } }\n");
  r.load("dock 1\n{ leaf 0 \"Game\" }\nfloat 5 5 100 100 { leaf 0 \"Scene\" }\nclosed \"Project\"\n");
  mvl_dock_reset(r.dock);
  EXPECT_EQ(r.text(), fresh);
  // The editor registers again after a reset: nothing changes.
  mvl_dock_add(r.dock, "Scene", 0, 0);
  mvl_dock_add(r.dock, "Hierarchy", 1, 0.18f);
  EXPECT_EQ(r.text(), fresh);
}

TEST(DockTree, ClosedPanelsStayClosedUntilBroughtBack) {
  DockRig r;
  r.load("dock 1\n{ leaf 0 \"A\" }\nclosed \"B\"\n");
  mvl_dock_add(r.dock, "B", 1, 0.3f);  // registered while closed: not inserted
  r.frame();
  EXPECT_EQ(r.tree(), "{ leaf 0 \"A\" }");
  EXPECT_EQ(mvl_dock_is_open(r.dock, "B"), 0);
  mvl_dock_close(r.dock, "A");
  mvl_dock_close(r.dock, "A");  // joins the closed list once
  r.frame();
  EXPECT_EQ(r.text(), "dock 1\n{ leaf 0 }\nclosed \"B\"\nclosed \"A\"\n");
  mvl_dock_reset(r.dock);
  // A was never registered: only B comes back, at its side.
  EXPECT_EQ(r.text(), "dock 1\n{ h 0.3000 { leaf 0 \"B\" } { leaf 0 } }\n");
  EXPECT_EQ(mvl_dock_is_open(r.dock, "B"), 1);
  EXPECT_EQ(mvl_dock_visible(r.dock, "B"), 1);
}

TEST(DockTree, NullDockAndNamesAreHarmless) {
  mvl_dock_destroy(nullptr);
  mvl_dock_add(nullptr, "A", 0, 0);
  mvl_dock_add_tab(nullptr, "A", nullptr);
  mvl_dock_lock_pair(nullptr, "A", "B");
  mvl_dock_close(nullptr, "A");
  mvl_dock_reset(nullptr);
  mvl_dock_focus(nullptr, "A");
  EXPECT_EQ(mvl_dock_visible(nullptr, "A"), 0);
  EXPECT_EQ(mvl_dock_is_open(nullptr, "A"), 0);
  EXPECT_EQ(mvl_dock_panels(nullptr, nullptr, 0), 0u);
  EXPECT_EQ(mvl_dock_panel(nullptr, "A", nullptr, nullptr, nullptr, nullptr), 0);
  mvl_dock_panel_end(nullptr);
  mvl_dock_begin(nullptr, nullptr, 0, 0, 1, 1);
  mvl_dock_end(nullptr);
  mvl_dock* dock = mvl_dock_create();
  mvl_dock_add(dock, "A", 0, 0);
  mvl_dock_begin(dock, nullptr, 0, 0, 1, 1);
  mvl_dock_end(dock);  // before any begin with a context
  EXPECT_EQ(mvl_dock_panel(dock, "A", nullptr, nullptr, nullptr, nullptr), 0);
  mvl_dock_close(dock, nullptr);
  mvl_dock_focus(dock, nullptr);
  expect_valid(dock);
  mvl_dock_destroy(dock);
}
