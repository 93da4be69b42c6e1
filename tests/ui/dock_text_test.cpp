// The layout text: the writer's exact form, round trips, what the reader
// accepts and refuses, and the reader's guards against damaged or hostile
// files (depth, duplicate names, empty or unplaceable windows, huge numbers).
#include "tests/ui/dock_helpers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

using namespace mvl_test;

namespace {

// A dock read from text, or a failed test.
struct TextDock {
  mvl_dock* dock = mvl_dock_create();
  explicit TextDock(const std::string& text = {}) {
    if (!text.empty()) {
      EXPECT_EQ(mvl_dock_from_text(dock, text.c_str()), 0) << text;
    }
  }
  ~TextDock() { mvl_dock_destroy(dock); }
  std::string text() const { return dock_text(dock); }
};

}  // namespace

TEST(DockText, EmptyDockAndBufferSizes) {
  TextDock t;
  const std::string expected = "dock 1\n{ leaf 0 }\n";
  EXPECT_EQ(mvl_dock_to_text(t.dock, nullptr, 0), 18u);
  EXPECT_EQ(t.text(), expected);
  char small[10];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(mvl_dock_to_text(t.dock, small, sizeof small), 18u);
  EXPECT_EQ(std::string(small), expected.substr(0, 9));
  char untouched[4] = "abc";
  EXPECT_EQ(mvl_dock_to_text(t.dock, untouched, 0), 18u);
  EXPECT_STREQ(untouched, "abc");
  char one[1] = {'x'};
  EXPECT_EQ(mvl_dock_to_text(t.dock, one, 1), 18u);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(mvl_dock_to_text(nullptr, nullptr, 0), 0u);

  char dump[12];
  mvl_dock_dump(t.dock, dump, sizeof dump);
  EXPECT_STREQ(dump, "{ leaf 0 } ");  // "{ leaf 0 }  floats=0" cut to 11 bytes
  mvl_dock_dump(t.dock, nullptr, 4);
  mvl_dock_dump(nullptr, dump, sizeof dump);
}

TEST(DockText, RoundTrips) {
  const char* const texts[] = {
      "dock 1\n{ h 0.7800 { h 0.2000 { leaf 0 \"B\" } { leaf 0 \"A\" } } { leaf 0 \"C\" } }\n",
      "dock 1\n{ v 0.3333 { leaf 2 \"A\" \"B\" \"C\" } { leaf 1 \"D\" \"E\" } }\n"
      "float 12.3 -4.5 320.0 240.0 { h 0.5000 { leaf 0 \"F\" } { leaf 0 \"G\" } }\n"
      "float 0.0 0.0 100.0 50.0 { leaf 0 \"H\" }\nclosed \"I\"\nclosed \"J\"\n",
      "dock 1\n{ leaf 0 \"with space\" \"caf\xC3\xA9\" \"{ brace }\" \"\" }\n",
      "dock 1\n{ leaf 5 \"A\" }\n",  // an active index outside the tabs stays as written
  };
  for (const char* text : texts) {
    TextDock a(text);
    EXPECT_EQ(a.text(), text);
    TextDock b(a.text());
    EXPECT_EQ(b.text(), text);
    expect_valid(b.dock);
  }
  // Ratios to four decimals, window numbers to one.
  TextDock c("dock 1\n{ h 0.78 { leaf 0 \"A\" } { leaf 0 \"B\" } }\nfloat 12.34 7.25 99.96 -0.04 { leaf 0 \"C\" }\n");
  EXPECT_EQ(c.text(), "dock 1\n{ h 0.7800 { leaf 0 \"A\" } { leaf 0 \"B\" } }\nfloat 12.3 7.2 100.0 -0.0 { leaf 0 \"C\" }\n");
  EXPECT_EQ(c.dock->root->ratio, 0.78f);
}

TEST(DockText, LaterWindowsComeBackInFront) {
  TextDock a("dock 1\n{ leaf 0 \"M\" }\nfloat 0 0 100 100 { leaf 0 \"X\" }\nfloat 10 10 100 100 { leaf 0 \"Y\" }\n");
  mvl_dock_focus(a.dock, "X");  // X in front now; the text does not hold z
  EXPECT_GT(a.dock->floats[0]->z, a.dock->floats[1]->z);
  TextDock b(a.text());
  EXPECT_LT(b.dock->floats[0]->z, b.dock->floats[1]->z);
}

TEST(DockText, HeaderAndRefusals) {
  // Lines before the header and another version number are read.
  TextDock junk("# saved by hand\nnot a layout\ndock 7\n{ leaf 0 \"A\" }\n");
  EXPECT_EQ(junk.text(), "dock 1\n{ leaf 0 \"A\" }\n");

  TextDock t("dock 1\n{ leaf 0 \"Keep\" }\nclosed \"Old\"\n");
  const std::string before = t.text();
  const char* const refused[] = {
      "dock 1",                      // no line feed after the header
      "dock 1 { leaf 0 \"A\" }",     // the same
      "{ leaf 0 \"A\" }\n",          // no "dock "
      "docks\n{ leaf 0 }\n",         // "dock" without its space
      "dock 1\n",                    // no node
      "dock 1\nleaf 0 \"A\"\n",      // no brace
      "",
  };
  for (const char* text : refused) {
    EXPECT_EQ(mvl_dock_from_text(t.dock, text), -1) << text;
    EXPECT_EQ(t.text(), before);
  }
  EXPECT_EQ(mvl_dock_from_text(t.dock, nullptr), -1);
  EXPECT_EQ(mvl_dock_from_text(nullptr, "dock 1\n{ leaf 0 }\n"), -1);
  EXPECT_EQ(t.text(), before);
}

TEST(DockText, AnUnknownWordEndsTheReading) {
  TextDock t("dock 1\n{ leaf 0 \"A\" }\nfloat 1 2 300 200 { leaf 0 \"B\" }\nclosed \"C\"\nfancy 1\n"
             "float 1 2 3 4 { leaf 0 \"D\" }\nclosed \"E\"\n");
  EXPECT_EQ(t.text(), "dock 1\n{ leaf 0 \"A\" }\nfloat 1.0 2.0 300.0 200.0 { leaf 0 \"B\" }\nclosed \"C\"\n");
  // "closed" without a quoted name adds nothing; a name closed twice is listed once.
  TextDock u("dock 1\n{ leaf 0 }\nclosed\nclosed \"Y\"\nclosed \"Y\"\nclosed \"unterminated");
  EXPECT_EQ(u.text(), "dock 1\n{ leaf 0 }\nclosed \"Y\"\nclosed \"unterminated\"\n");
}

TEST(DockText, WindowLinesThatAddNoWindowStillTakeAZ) {
  struct Case {
    const char* line;
  } cases[] = {
      {"float 1 2 3 4\n"},                          // no node
      {"float 1 2 3 4 { leaf 0 }\n"},               // a window without tabs
      {"float 1 2 3 4 { h 0.5 { leaf 0 } { leaf 0 } }\n"},
      {"float nan 2 3 4 { leaf 0 \"W\" }\n"},       // not finite
      {"float 1 inf 3 4 { leaf 0 \"W\" }\n"},
      {"float 1 2 1e39 4 { leaf 0 \"W\" }\n"},      // beyond a float
      {"float 1 2 3 4 { leaf 0 \"A\" }\n"},         // its only name placed already
  };
  for (const Case& c : cases) {
    const std::string text = std::string("dock 1\n{ leaf 0 \"A\" }\n") + c.line + "float 0 0 50 50 { leaf 0 \"Z\" }\n";
    TextDock t(text);
    ASSERT_EQ(t.dock->floats.size(), 1u) << c.line;
    EXPECT_EQ(t.dock->floats[0]->z, 3) << c.line;  // the counter starts at 1; the empty line took 2
    expect_valid(t.dock);
  }
  // Missing numbers read as 0.
  TextDock m("dock 1\n{ leaf 0 }\nfloat 5 { leaf 0 \"W\" }\n");
  EXPECT_EQ(m.text(), "dock 1\n{ leaf 0 }\nfloat 5.0 0.0 0.0 0.0 { leaf 0 \"W\" }\n");
}

TEST(DockText, DamagedSplitsKeepTwoChildren) {
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"dock 1\n{ h 0.5 { leaf 0 \"A\" } }\n", "{ leaf 0 \"A\" }"},
      {"dock 1\n{ h 0.5 }\n", "{ leaf 0 }"},
      {"dock 1\n{ h 0.5 { v 0.3 { leaf 0 \"A\" } } { leaf 0 \"B\" } }\n",
       "{ h 0.5000 { leaf 0 \"A\" } { leaf 0 \"B\" } }"},
      {"dock 1\n{", "{ leaf 0 }"},                             // the text ends inside the node
      {"dock 1\n{ h", "{ leaf 0 }"},
      {"dock 1\n{ leaf 1 \"A\" \"B", "{ leaf 1 \"A\" \"B\" }"},  // and inside a name
      {"dock 1\n{ x 0.25 { leaf 0 } { leaf 0 } }\n", "{ v 0.2500 { leaf 0 } { leaf 0 } }"},  // any letter but h
      {"dock 1\n{ h { leaf 0 \"A\" } { leaf 0 \"B\" } }\n",
       "{ h 0.5000 { leaf 0 \"A\" } { leaf 0 \"B\" } }"},  // no ratio: the new node's 0.5
      {"dock 1\n{ leaf \"A\" }\n", "{ leaf 0 \"A\" }"},   // no index: 0
  };
  for (const Case& c : cases) {
    TextDock t(c.text);
    EXPECT_EQ(main_tree(t.dock), c.tree) << c.text;
    expect_valid(t.dock);
  }
}

TEST(DockText, DeepNestingIsRefusedWhole) {
  TextDock t("dock 1\n{ leaf 0 \"Keep\" }\n");
  std::string deep = "dock 1\n";
  for (int i = 0; i < 100000; ++i) deep += "{ h ";
  EXPECT_EQ(mvl_dock_from_text(t.dock, deep.c_str()), -1);
  EXPECT_EQ(t.text(), "dock 1\n{ leaf 0 \"Keep\" }\n");

  // 256 nodes deep is read; one more is not, in the main tree or a window.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 1; i < depth; ++i) s += "{ h 0.5 { leaf 0 } ";
    s += "{ leaf 0 \"N\" }";
    for (int i = 1; i < depth; ++i) s += " }";
    return s;
  };
  EXPECT_EQ(mvl_dock_from_text(t.dock, ("dock 1\n" + nested(256) + "\n").c_str()), 0);
  const std::string deepest = t.text();
  EXPECT_NE(deepest.find("\"N\""), std::string::npos);
  EXPECT_EQ(mvl_dock_from_text(t.dock, ("dock 1\n" + nested(257) + "\n").c_str()), -1);
  EXPECT_EQ(mvl_dock_from_text(t.dock, ("dock 1\n{ leaf 0 }\nfloat 0 0 9 9 " + nested(257) + "\n").c_str()), -1);
  EXPECT_EQ(t.text(), deepest);
  expect_valid(t.dock);
}

TEST(DockText, ANamePlacedTwiceKeepsItsFirstPlace) {
  DockRig r(1000, 600);
  r.load("dock 1\n{ h 0.5 { leaf 0 \"X\" } { leaf 1 \"X\" \"Y\" } }\nfloat 0 0 99 99 { leaf 0 \"Y\" \"X\" }\n");
  EXPECT_EQ(r.text(), "dock 1\n{ h 0.5000 { leaf 0 \"X\" } { leaf 1 \"Y\" } }\n");
  // Dropping X on Y's leaf frees X's own leaf and nothing that is still used.
  r.panel_names = {"X", "Y"};
  r.frame();
  r.drag({{10, 10}, {600, 10}, {700, 300}});
  EXPECT_EQ(r.text(), "dock 1\n{ leaf 1 \"Y\" \"X\" }\n");
}

TEST(DockText, HugeIndicesSaturateAndAreBoundsChecked) {
  DockRig r(1000, 600);
  r.load("dock 1\n{ h 0.5 { leaf 99999999999 \"A\" \"B\" } { leaf -7 \"C\" } }\n");
  EXPECT_EQ(r.tree(), "{ h 0.5000 { leaf 2147483647 \"A\" \"B\" } { leaf -7 \"C\" } }");
  r.panel_names = {"A", "B", "C"};
  EXPECT_EQ(mvl_dock_visible(r.dock, "A"), 0);
  EXPECT_EQ(mvl_dock_visible(r.dock, "C"), 0);
  r.frame();
  EXPECT_TRUE(r.opened.empty());
  // The menu of a leaf without a valid active tab, away from its tabs,
  // acts on nothing; a click on a tab shows it.
  r.right_click(400, 10);
  EXPECT_EQ(r.dock->menu.open, 0);
  r.click(40, 10);
  EXPECT_EQ(r.tree(), "{ h 0.5000 { leaf 1 \"A\" \"B\" } { leaf -7 \"C\" } }");
  EXPECT_EQ(mvl_dock_visible(r.dock, "B"), 1);
}

TEST(DockText, NumbersUseAPointInAnyLocale) {
  const char* const comma_locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "German"};
  const char* picked = nullptr;
  for (const char* name : comma_locales)
    if (std::setlocale(LC_NUMERIC, name)) {
      picked = name;
      break;
    }
  if (!picked) GTEST_SKIP() << "no locale with a decimal comma on this machine";
  TextDock t("dock 1\n{ h 0.25 { leaf 0 \"A\" } { leaf 0 \"B\" } }\nfloat 1.5 2 3 4 { leaf 0 \"C\" }\n");
  const std::string text = t.text();
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(text, "dock 1\n{ h 0.2500 { leaf 0 \"A\" } { leaf 0 \"B\" } }\nfloat 1.5 2.0 3.0 4.0 { leaf 0 \"C\" }\n");
}

// A hostile file of many closed lines, each name distinct but for repeats
// of earlier ones spread through it: every name is kept once, at its first
// place, and the file reads in time linear in its length (checking each name
// against all earlier ones made 400,000 lines take many minutes).
TEST(DockText, ManyClosedLinesKeepEachNameOnceInFileOrder) {
  constexpr int kNames = 400000;
  std::string text = "dock 1\n{ leaf 0 \"Scene\" }\n";
  std::string expected = "dock 1\n{ leaf 0 \"Scene\" }\n";
  for (int i = 0; i < kNames; ++i) {
    const std::string line = "closed \"panel " + std::to_string(i) + "\"\n";
    text += line;
    expected += line;
    if (i % 1000 == 999) text += "closed \"panel " + std::to_string(i / 2) + "\"\n";
  }
  text += "closed \"Scene\"\nclosed \"panel 0\"\n";
  expected += "closed \"Scene\"\n";
  TextDock t(text);
  EXPECT_TRUE(t.text() == expected);
  EXPECT_EQ(mvl_dock_visible(t.dock, "panel 7"), 0);
}
