// Number fields and drag boxes as data: typing, committing, clamping, the
// vector handles and drag boxes, and the number text both ways.
#include "tests/ui/widget_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace mvl_test;

namespace {

// A labelled number field at the top: its text box starts at x 62.
struct NumberRig {
  UiDriver d;
  float value;
  float min = 0, max = 0;
  int32_t result = 0, changes = 0;

  explicit NumberRig(float v) : value(v) {}
  void frame() {
    d.frame([&](mvl_ui* ui) { result = mvl_ui_num_field(ui, "Value", &value, 1, min, max, nullptr); });
    changes += result;
  }
  void click(float x = 100) {
    d.mouse(x, 7).left(false);
    frame();
    d.left(true);
    frame();
    d.left(false);
  }
  void type(const char32_t* text) {
    d.type(text);
    frame();
  }
  void key(int32_t mvl_ui_input::*k) {
    d.input().*k = 1;
    frame();
  }
};

std::string shown(const UiDriver& d, uint32_t colour) { return std::to_string(glyphs(d, colour).size()); }

}  // namespace

TEST(UiNumberText, FormatAndParse) {
  struct Fmt {
    float v;
    const char* text;
  } fmts[] = {{0.123456f, "0.1235"}, {12345.6f, "1.235e+04"}, {0, "0"},       {-1.5f, "-1.5"},
              {100, "100"},          {NAN, "nan"},            {-INFINITY, "-inf"},
              // Below what four decimals show: 0, never a small exponent.
              {1e-5f, "0"},          {-6.597e-6f, "0"},       {1e-4f, "0.0001"}, {-0.0f, "0"}};
  for (const Fmt& f : fmts) {
    char buf[64];
    mvl::ui::num_fmt(buf, sizeof buf, f.v);
    EXPECT_STREQ(buf, f.text) << f.v;
  }
  char tiny[4];
  mvl::ui::num_fmt(tiny, sizeof tiny, 12345.6f);
  EXPECT_STREQ(tiny, "1.2");

  const std::string digits41(41, '9');
  struct Parse {
    const char* text;
    float expect;
  } parses[] = {
      {"", 7},           {"-", 7},        {".", 7},      {"abc", 7},    {"1.5", 1.5f}, {".5", 0.5f},
      {"-7", -7},        {"1e5", 1e5f},   {"3x", 3},     {"-.25", -0.25f},
      {digits41.c_str(), 7},  // not finite as a float: the old value stays
      {"1e39", 7},       {"inf", 7},      {"nan", 7},    {"1e-50", 0},
  };
  for (const Parse& p : parses) EXPECT_EQ(mvl::ui::num_parse(p.text, 7), p.expect) << p.text;
  EXPECT_EQ(mvl::ui::num_parse(nullptr, 7), 7.0f);
}

TEST(UiNumberFields, TypedValueIsClampedAtTheCommit) {
  NumberRig r(0.5f);
  r.min = 0;
  r.max = 1;
  r.click();
  EXPECT_EQ(mvl_ui_num_editing(r.d.ui()), 1);
  r.type(U"5");
  EXPECT_EQ(r.value, 0.5f);  // nothing changes while the edit goes on
  EXPECT_EQ(r.changes, 0);
  r.key(&mvl_ui_input::key_return);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.value, 1.0f);
  EXPECT_EQ(mvl_ui_num_editing(r.d.ui()), 0);
}

TEST(UiNumberFields, ValueChangesOnlyWhenTypedTextIsCommitted) {
  struct Case {
    const char* name;
    const char32_t* typed;
    int32_t mvl_ui_input::*end_key;  // null: a press outside
    float expect;
    int32_t changes;
  } cases[] = {
      {"click and Return keep 12345.6 (shown as 1.235e+04)", U"", &mvl_ui_input::key_return, 12345.6f, 0},
      {"click and a press outside keep it", U"", nullptr, 12345.6f, 0},
      {"type then Escape changes nothing", U"42", &mvl_ui_input::key_escape, 12345.6f, 0},
      {"type then Tab", U"42", &mvl_ui_input::key_tab, 42, 1},
      {"type then a press outside", U"-3.5", nullptr, -3.5f, 1},
      {"'.5' over the selected text", U".5", &mvl_ui_input::key_return, 0.5f, 1},
      {"a sign alone keeps the value", U"-", &mvl_ui_input::key_return, 12345.6f, 0},
  };
  for (const Case& c : cases) {
    NumberRig r(12345.6f);
    r.click();
    r.type(c.typed);
    if (c.end_key) {
      r.key(c.end_key);
    } else {
      r.d.mouse(400, 300).left(false);
      r.frame();
      r.d.left(true);
      r.frame();
    }
    EXPECT_EQ(mvl_ui_num_editing(r.d.ui()), 0) << c.name;
    EXPECT_EQ(r.value, c.expect) << c.name;
    EXPECT_EQ(r.changes, c.changes) << c.name;
  }
}

TEST(UiNumberFields, FortyOneDigitsKeepTheOldValue) {
  NumberRig r(2.5f);
  r.click();
  for (int i = 0; i < 5; ++i) r.type(U"99999999");
  r.type(U"9");
  EXPECT_EQ(std::strlen(r.d.ui()->edit.buffer), 41u);
  r.key(&mvl_ui_input::key_return);
  EXPECT_EQ(r.value, 2.5f);
  EXPECT_TRUE(std::isfinite(r.value));
}

// A number with an exponent shown in a narrow field gives up digits before
// it is cut, so the exponent always shows whole; a plain number is shown as
// it is (the box font: 6 pixels a glyph).
TEST(UiNumberText, AnExponentFitsItsFieldWithFewerDigits) {
  UiDriver d;
  struct Case {
    float v, width;
    const char* text;
  } cases[] = {
      {12345.6f, 54, "1.235e+04"}, {12345.6f, 53, "1.23e+04"}, {12345.6f, 40, "1e+04"},
      {12345.6f, 10, "1e+04"},  // one digit is the least
      {0.123456f, 29, "0.1235"},   {-1234.0f, 24, "-1234"},    {6.597e-6f, 3, "0"},
  };
  for (const Case& c : cases) {
    char buf[32];
    mvl::ui::num_fmt_fit(d.ui(), buf, sizeof buf, c.v, c.width);
    EXPECT_STREQ(buf, c.text) << c.v << " in " << c.width;
  }
  // Three fields side by side in a narrow row: 40 pixels of text room each.
  UiDriver narrow(260, 100);
  float xyz[3] = {12345.6f, 6.597e-6f, 0.5f};
  narrow.frame([&](mvl_ui* ui) { mvl_ui_num_vec3(ui, "Position", xyz, 0); });
  EXPECT_EQ(shown(narrow, kStyle.text), "9");  // "1e+04", "0", "0.5"
}

TEST(UiNumberFields, ShowsFourSignificantDigits) {
  NumberRig r(0.123456f);
  r.d.mouse(400, 300);
  r.frame();
  EXPECT_EQ(shown(r.d, kStyle.text), "6");  // "0.1235"
  auto q = r.d.quads(kStyle.text);
  EXPECT_EQ(q[0].x0() - mvl_font_glyph(r.d.font(), 'A')->x0, 62.0f + 5);
  EXPECT_EQ(shown(r.d, kStyle.text_dim), "5");  // the label "Value"
  // Clicked: the edit holds the shown text, wholly selected; committing it
  // unchanged keeps 0.123456.
  r.click();
  EXPECT_STREQ(r.d.ui()->edit.buffer, "0.1235");
  r.key(&mvl_ui_input::key_return);
  EXPECT_EQ(r.value, 0.123456f);
}

TEST(UiNumberFields, PressOnAFieldAboveCommitsTheEditBelow) {
  struct Case {
    const char* name;
    bool edited_drawn_first;
  } cases[] = {{"edited field drawn after the pressed one", false}, {"edited field drawn first", true}};
  for (const Case& c : cases) {
    UiDriver d;
    float a = 1, b = 2;
    int32_t ra = 0, rb = 0;
    // A at y 0 and B at y 17 on the screen; the drawing order varies.
    auto frame = [&] {
      d.frame([&](mvl_ui* ui) {
        if (c.edited_drawn_first) {
          ui->cursor_y = 17;
          rb = mvl_ui_num_field(ui, "B", &b, 1, 0, 0, nullptr);
          ui->cursor_y = 0;
          ra = mvl_ui_num_field(ui, "A", &a, 1, 0, 0, nullptr);
        } else {
          ra = mvl_ui_num_field(ui, "A", &a, 1, 0, 0, nullptr);
          rb = mvl_ui_num_field(ui, "B", &b, 1, 0, 0, nullptr);
        }
      });
    };
    d.mouse(100, 24);
    frame();
    d.left(true);
    frame();
    d.left(false);
    d.type(U"7");
    frame();
    EXPECT_EQ(b, 2.0f) << c.name;
    d.mouse(100, 7);
    frame();
    d.left(true);
    frame();  // the press on A
    EXPECT_EQ(b, 7.0f) << c.name;
    EXPECT_EQ(rb, 1) << c.name;
    EXPECT_EQ(ra, 0) << c.name;
    EXPECT_EQ(d.ui()->edit.id, mvl::ui::widget_id("A", "num", 62, 0)) << c.name;
    d.left(false);
    d.type(U"3");
    d.input().key_return = 1;
    frame();
    EXPECT_EQ(a, 3.0f) << c.name;
    EXPECT_EQ(b, 7.0f) << c.name;
  }
}

TEST(UiNumberFields, AFrameWithoutTheFieldEndsTheEditUncommitted) {
  NumberRig r(4);
  r.click();
  r.type(U"9");
  r.d.frame([](mvl_ui*) {});
  EXPECT_EQ(mvl_ui_num_editing(r.d.ui()), 0);
  r.d.input().key_return = 1;
  r.frame();
  EXPECT_EQ(r.value, 4.0f);
  EXPECT_EQ(r.changes, 0);
}

TEST(UiNumberFields, NumFieldHasNoDragHandle) {
  NumberRig r(1);
  r.click(63);  // the left edge of the box: it starts an edit, nothing drags
  r.d.left(true);
  r.d.mouse(163, 7);
  r.frame();
  EXPECT_EQ(r.value, 1.0f);
  EXPECT_EQ(r.d.ui()->active_id, 0u);
  EXPECT_EQ(mvl_ui_num_editing(r.d.ui()), 1);
}

TEST(UiNumberFields, VectorHandlesDrag) {
  UiDriver d;
  float xyz[3] = {1, 2, 3};
  int32_t result = 0;
  auto frame = [&](float speed) {
    d.frame([&](mvl_ui* ui) { result = mvl_ui_num_vec3(ui, "Position", xyz, speed); });
  };
  // Parts (738 - 8) / 3 wide, 4 apart, from x 62; handles 13 wide.
  const float part = (738.0f - 8) / 3;
  d.mouse(66, 7);
  frame(0);
  EXPECT_EQ(mvl_ui_cursor(d.ui()), MVL_UI_CURSOR_RESIZE_H);
  // The hovered handle's letter in white, the others in their tints.
  EXPECT_EQ(shown(d, 0xFFFFFFFFu), "1");
  EXPECT_EQ(shown(d, 0xFF4DD95Au), "1");
  EXPECT_EQ(shown(d, 0xFFF2804Du), "1");
  d.left(true);
  frame(0);
  EXPECT_EQ(result, 0);
  d.mouse(76, 50);  // 10 pixels right, off the handle
  frame(0);         // speed 0 means 0.01 per pixel
  EXPECT_EQ(result, 1);
  EXPECT_FLOAT_EQ(xyz[0], 1.1f);
  EXPECT_EQ(xyz[1], 2.0f);
  frame(0);
  EXPECT_EQ(result, 0);  // no motion, no change
  d.mouse(56, 50);
  frame(0.5f);
  EXPECT_FLOAT_EQ(xyz[0], 1.1f - 10);  // no clamping
  d.left(false);
  frame(0.5f);
  EXPECT_EQ(d.ui()->active_id, 0u);
  // The text box of part 2 edits the third value.
  d.mouse(62 + 2 * (part + 4) + 30, 7);
  frame(0);
  d.left(true);
  frame(0);
  d.left(false);
  d.type(U"8");
  d.input().key_return = 1;
  frame(0);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(xyz[2], 8.0f);
  EXPECT_EQ(d.ui()->edit.id, 0u);
  EXPECT_NE(mvl::ui::widget_id("Position:X", "num", 62, 0), mvl::ui::widget_id("Position:Y", "num", 62, 0));
}

TEST(UiNumberFields, HandleHiddenByItsClipIgnoresTheMouse) {
  UiDriver d;
  float xyz[3] = {0, 0, 0};
  d.mouse(66, 7);
  auto frame = [&] {
    d.frame([&](mvl_ui* ui) {
      mvl_ui_clip_begin(ui, 0, 100, 800, 100);  // a scroll region below the field
      mvl_ui_num_vec3(ui, "Position", xyz, 1);
      mvl_ui_clip_end(ui);
    });
  };
  frame();
  d.left(true);
  frame();
  d.mouse(96, 7);
  frame();
  EXPECT_EQ(xyz[0], 0.0f);
  EXPECT_EQ(mvl_ui_cursor(d.ui()), MVL_UI_CURSOR_ARROW);
}

TEST(UiNumberFields, DragBoxes) {
  UiDriver d;
  float v = 1, xyz[3] = {0, 0, 0};
  int32_t rv = 0, rxyz = 0;
  auto frame = [&] {
    d.frame([&](mvl_ui* ui) {
      rv = mvl_ui_drag_float(ui, "Mass", &v, 0.5f);
      rxyz = mvl_ui_drag_vec3(ui, nullptr, xyz, 0);
    });
  };
  d.mouse(100, 7);
  frame();
  auto hovered = d.quads(kStyle.button_hover);
  ASSERT_EQ(hovered.size(), 1u);
  EXPECT_EQ(hovered[0].y0(), 2.0f);  // (x, y + 2, w, h - 4)
  EXPECT_EQ(hovered[0].y1(), 12.0f);
  d.left(true);
  frame();
  d.mouse(104, 300);
  frame();
  EXPECT_EQ(rv, 1);
  EXPECT_EQ(v, 3.0f);
  EXPECT_EQ(d.quads(kStyle.button_active).size(), 1u);
  d.left(false);
  frame();
  // The vector parts: a 3-pixel bar in the axis tint and "X 0" text at x + 7;
  // part ids are the label's id XOR (i + 1) x the vector mix.
  EXPECT_EQ(d.quads(0xFF4040E6u).size(), 1u);
  const float y = 17;
  d.mouse(20, y + 7);
  frame();
  d.left(true);
  frame();
  EXPECT_EQ(d.ui()->active_id, mvl::ui::widget_id("vec", nullptr, 0, y) ^ mvl::ui::kVectorPartMix);
  d.mouse(30, y + 7);
  frame();
  EXPECT_EQ(rxyz, 1);
  EXPECT_FLOAT_EQ(xyz[0], 0.1f);
  EXPECT_EQ(xyz[1], 0.0f);
  d.left(false);
  frame();
}

TEST(UiNumberFields, PopupShownLastFrameBlocksNewDragsOnly) {
  UiDriver d;
  float v = 0;
  auto frame = [&](bool popup) {
    d.frame([&](mvl_ui* ui) {
      mvl_ui_drag_float(ui, "Mass", &v, 1);
      if (popup) mvl::ui::popup_shown(ui, false);
    });
  };
  d.mouse(100, 7);
  frame(true);
  d.left(true);
  frame(false);  // blocked: no drag starts
  d.mouse(110, 7);
  frame(false);
  EXPECT_EQ(v, 0.0f);
  d.left(false);
  frame(false);
  d.left(true);
  frame(true);  // a drag started before the popup goes on under it
  d.mouse(120, 7);
  frame(false);
  EXPECT_EQ(v, 10.0f);
}

// Every field kind in a panel too narrow for its text: what it shows is cut
// at its own box, so no number runs over the next field or its label.
TEST(UiNumberFields, EveryFieldKeepsItsTextInside) {
  struct Kind {
    const char* what;
    void (*draw)(mvl_ui* ui);
  };
  static float one = -1.736f, xyz[3] = {-1.736f, -22.25f, 333.3f}, mass = -1234.5f, turn[3] = {-179.9f, 45.5f, 0.25f};
  static char name[64] = "a name far longer than its field";
  static int32_t choice = 0;
  static const char* const kChoices[] = {"a choice far longer than its box", "b"};
  const Kind kinds[] = {
      {"number field", [](mvl_ui* ui) { mvl_ui_num_field(ui, "Value", &one, 0, 0, 0, nullptr); }},
      {"vector of number fields", [](mvl_ui* ui) { mvl_ui_num_vec3(ui, "Position", xyz, 0); }},
      {"drag box", [](mvl_ui* ui) { mvl_ui_drag_float(ui, "Mass", &mass, 0); }},
      {"vector of drag boxes", [](mvl_ui* ui) { mvl_ui_drag_vec3(ui, "Rotation", turn, 0); }},
      {"text field", [](mvl_ui* ui) { mvl_ui_input_text(ui, "Name", name, sizeof name); }},
      {"option box", [](mvl_ui* ui) { mvl_ui_option(ui, "Shape", &choice, kChoices, 2); }},
  };
  for (const float width : {140.0f, 100.0f})
  for (const Kind& k : kinds) {
    SCOPED_TRACE(width);
    UiDriver d(width, 60);
    d.mouse(500, 500);
    d.frame([&](mvl_ui* ui) { k.draw(ui); });
    const std::vector<UiQuad> boxes = shapes(d, kStyle.field_bg);
    const std::vector<UiQuad> text = glyphs(d, kStyle.text);
    // At the narrower width a vector's parts have no room at all.
    if (width > 100.0f) {
      EXPECT_FALSE(boxes.empty()) << k.what;
      EXPECT_FALSE(text.empty()) << k.what;
    }
    for (const UiQuad& g : text) {
      const UiQuad* box = nullptr;
      for (const UiQuad& b : boxes) {
        if (g.x0() >= b.x0() && g.x0() < b.x1()) box = &b;
      }
      if (box == nullptr) {
        ADD_FAILURE() << k.what << ": a glyph at " << g.x0() << " outside every box";
        continue;
      }
      EXPECT_LE(g.x1(), box->x1()) << k.what << ": a glyph runs from " << g.x0() << " past the box ending at "
                                   << box->x1();
    }
  }
}
