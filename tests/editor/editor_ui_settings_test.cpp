// The Settings panel in whole editor frames: the label column, UI size and
// theme choices, the viewport values the editor core holds, and the project
// settings page with and without its hook.
#include <cstring>
#include <string>
#include <vector>

#include "tests/editor/editor_ui_fixture.h"
#include "ui/mvl_dock.h"

namespace mvl_test {
namespace {

using Rig = EditorUiRig;

// The Settings panel's content rectangle once opened from the toolbar in a
// 1440 x 810 window: 0.24 of the width on the right.
constexpr float kPanelX = 1094.0f, kPanelY = 55.0f;  // 346 wide

struct Settings {
  Rig r;
  Settings() {
    r.frame();
    r.click(r.icon_centre("settings"));
    EXPECT_EQ(mvl_dock_visible(r.record().dock, "Settings"), 1);
    r.driver->mouse(10.0f, 400.0f);
    r.frame();
  }
  // The field boxes of the Preferences page, top to bottom: UI size, Theme,
  // Cam speed, Gizmo px, Snap step.
  std::vector<Rig::Rect> fields() const {
    std::vector<Rig::Rect> out;
    for (const Rig::Rect& q : r.rects(r.style().field_bg))
      if (q.x >= kPanelX && q.w > 20.0f) out.push_back(q);
    return out;
  }
  Rig::Rect field(size_t i) const {
    const std::vector<Rig::Rect> f = fields();
    EXPECT_EQ(f.size(), 5u);
    return i < f.size() ? f[i] : Rig::Rect{};
  }
  // Picks entry `end ? last : first` of a dropdown: open it, Home or End,
  // Return.
  void choose(size_t field_index, bool last) {
    r.click(field(field_index).centre());
    r.driver->mouse(10.0f, 400.0f);
    r.key(last ? &mvl_ui_input::key_end : &mvl_ui_input::key_home);
    r.key(&mvl_ui_input::key_return);
    r.frame();
  }
  // Types a number into a field and commits it with Return.
  void enter(size_t field_index, const char32_t* text) {
    r.click(field(field_index).centre());
    r.type(text);
    r.key(&mvl_ui_input::key_return);
  }
  // The text shown in an option box (x + 6, centred) or a number field
  // (x + 5, centred).
  bool shows(size_t field_index, const char* text, float inset) const {
    const Rig::Rect f = field(field_index);
    const float lh = mvl_font_line_height(r.font.get());
    return r.drew_text(f.x + inset, f.y - 1.0f + (f.h + 2.0f - lh) / 2.0f, text, r.style().text);
  }
};

struct FontCalls {
  static inline std::vector<float> sizes;
  static inline void* ctx = nullptr;
  static void set(float px, void* c) {
    sizes.push_back(px);
    ctx = c;
  }
};

TEST(EditorUiSettings, LabelColumnFollowsThePanelWidth) {
  Settings s;
  EXPECT_EQ(s.r.style().label_width, 110.0f);  // 0.32 x 346, clamped
  // Drawn alone at other widths.
  for (const auto& drawn : {std::pair{100.0f, 52.0f}, std::pair{200.0f, 64.0f}, std::pair{400.0f, 110.0f}}) {
    const float w = drawn.first, want = drawn.second;
    s.r.driver->frame([&](mvl_ui*) { mvl::settings_body(s.r.eu, 0.0f, 0.0f, w, 500.0f); });
    EXPECT_FLOAT_EQ(s.r.style().label_width, want) << w;
  }
}

TEST(EditorUiSettings, UiSize) {
  Settings s;
  ASSERT_EQ(s.fields().size(), 5u);
  EXPECT_TRUE(s.shows(0, "Normal (13)", 6.0f));
  // Without the font hook only the stored size changes.
  s.choose(0, true);
  EXPECT_EQ(mvl_editor_ui_font_size_get(s.r.eu), 16.0f);
  EXPECT_TRUE(s.shows(0, "Gross (16)", 6.0f));

  int ctx = 0;
  FontCalls::sizes.clear();
  mvl_editor_ui_settings_host(s.r.eu, FontCalls::set, 12.0f, &ctx);
  EXPECT_TRUE(FontCalls::sizes.empty());
  s.r.frame();
  EXPECT_TRUE(s.shows(0, "Klein (12)", 6.0f));
  s.choose(0, true);
  EXPECT_EQ(FontCalls::sizes, std::vector<float>{16.0f});
  EXPECT_EQ(FontCalls::ctx, &ctx);
  EXPECT_EQ(mvl_editor_ui_font_size_get(s.r.eu), 16.0f);

  // Sizes in between show the nearest entry.
  for (const auto& [px, text] : {std::pair{12.4f, "Klein (12)"}, std::pair{12.5f, "Normal (13)"},
                                 std::pair{14.4f, "Normal (13)"}, std::pair{14.5f, "Gross (16)"}}) {
    mvl_editor_ui_settings_host(s.r.eu, nullptr, px, nullptr);
    s.r.frame();
    EXPECT_TRUE(s.shows(0, text, 6.0f)) << px;
  }
}

TEST(EditorUiSettings, ThemeResetsTheStyleThenAppliesItsColours) {
  Settings s;
  mvl_ui_style defaults;
  mvl_ui_style_default(&defaults);
  s.choose(1, true);  // "Slate"
  EXPECT_EQ(mvl_editor_ui_theme_get(s.r.eu), 2);
  const mvl_ui_style& st = s.r.style();
  EXPECT_EQ(st.panel_bg, 0xff3b4148u);
  EXPECT_EQ(st.button, 0xff565e68u);
  EXPECT_EQ(st.button_hover, 0xff646d78u);
  EXPECT_EQ(st.field_bg, 0xff2e3339u);
  EXPECT_EQ(st.tab, 0xff252a30u);
  EXPECT_EQ(st.tab_hover, 0xff31383fu);
  EXPECT_EQ(st.tab_bar, 0xff191d22u);
  EXPECT_EQ(st.text, defaults.text);
  EXPECT_EQ(st.accent, defaults.accent);
  // The status band is drawn in the bar background colour.
  bool band = false;
  for (const Rig::Rect& q : s.r.rects(0xff191d22u)) band |= q.x == 0.0f && q.y == 786.0f && q.w == 1440.0f;
  EXPECT_TRUE(band);

  // Back to the default theme: every word as the toolkit's defaults, the
  // label column too, until the panel sets it again on its next draw.
  s.r.click(s.field(1).centre());
  s.r.driver->mouse(10.0f, 400.0f);
  s.r.key(&mvl_ui_input::key_home);
  s.r.key(&mvl_ui_input::key_return);
  EXPECT_EQ(mvl_editor_ui_theme_get(s.r.eu), 0);
  EXPECT_EQ(std::memcmp(&s.r.style(), &defaults, sizeof defaults), 0);
  s.r.frame();
  EXPECT_EQ(s.r.style().label_width, 110.0f);

  // The host's preferences set it too; indices out of range change nothing.
  mvl_editor_ui_theme_set(s.r.eu, 1);
  EXPECT_EQ(s.r.style().panel_bg, 0xff2a2a2au);
  EXPECT_EQ(s.r.style().tab_bar, 0xff0e0e0eu);
  EXPECT_EQ(s.r.style().label_width, defaults.label_width);
  mvl_editor_ui_theme_set(s.r.eu, 3);
  mvl_editor_ui_theme_set(s.r.eu, -1);
  EXPECT_EQ(mvl_editor_ui_theme_get(s.r.eu), 1);
  EXPECT_EQ(s.r.style().panel_bg, 0xff2a2a2au);
}

TEST(EditorUiSettings, ViewportValuesAreTheEditorsInForce) {
  Settings s;
  mvl_editor_gizmo_size(s.r.ed(), 80.0f);
  mvl_editor_snap(s.r.ed(), 0.5f, 7.5f, 0.2f);
  mvl_editor_cam_speed(s.r.ed(), 9.0f);
  s.r.frame();
  EXPECT_TRUE(s.shows(2, "9", 5.0f));
  EXPECT_TRUE(s.shows(3, "80", 5.0f));
  EXPECT_TRUE(s.shows(4, "0.5", 5.0f));

  s.enter(4, U"0.25");
  float t = 0.0f, rot = 0.0f, sc = 0.0f;
  mvl_editor_snap_get(s.r.ed(), &t, &rot, &sc);
  EXPECT_EQ(t, 0.25f);
  EXPECT_EQ(rot, 7.5f);  // the rotation snap in force is kept
  EXPECT_EQ(sc, 0.1f);

  s.enter(3, U"120");
  EXPECT_EQ(mvl_editor_gizmo_size_get(s.r.ed()), 120.0f);
  s.enter(3, U"1000");  // clamped to 30 ... 300
  EXPECT_EQ(mvl_editor_gizmo_size_get(s.r.ed()), 300.0f);

  s.enter(2, U"12");
  EXPECT_EQ(mvl_editor_cam_speed_get(s.r.ed()), 12.0f);
  s.enter(2, U"0");  // clamped to 0.1
  EXPECT_FLOAT_EQ(mvl_editor_cam_speed_get(s.r.ed()), 0.1f);
}

TEST(EditorUiSettings, ADropdownOpenCountsAsAMenu) {
  Settings s;
  EXPECT_EQ(mvl_editor_ui_menu_open(s.r.eu), 0);
  s.r.click(s.field(0).centre());
  EXPECT_EQ(mvl_editor_ui_menu_open(s.r.eu), 1);
  s.r.key(&mvl_ui_input::key_escape);
  s.r.frame();
  EXPECT_EQ(mvl_editor_ui_menu_open(s.r.eu), 0);
}

struct PageCalls {
  static inline int calls = 0;
  static inline void* ctx = nullptr;
  static void draw(void* c) {
    ++calls;
    ctx = c;
  }
};

TEST(EditorUiSettings, ProjectSettingsPage) {
  Settings s;
  // The page buttons are the panel's first two buttons.
  std::vector<Rig::Rect> buttons;
  for (const Rig::Rect& q : s.r.rects(s.r.style().button))
    if (q.x >= kPanelX && q.y < kPanelY + 40.0f) buttons.push_back(q);
  ASSERT_EQ(buttons.size(), 2u);
  s.r.click(buttons[1].centre());
  EXPECT_EQ(s.r.record().settings_page, 1);
  auto shows_label = [&](const char* text) { return s.r.drew_text_at_x(kPanelX + 5.0f, text, s.r.style().text); };
  EXPECT_TRUE(shows_label("These belong to the project, not to you:"));
  EXPECT_TRUE(shows_label("no project open"));
  EXPECT_TRUE(s.fields().empty());

  int project = 0, page = 0;
  mvl_editor_ui_project_host(s.r.eu, nullptr, nullptr, nullptr, &project);
  mvl_editor_ui_project_settings_host(s.r.eu, PageCalls::draw, nullptr);
  s.r.frame();
  EXPECT_EQ(PageCalls::calls, 1);
  EXPECT_EQ(PageCalls::ctx, &project);  // the project host's context
  EXPECT_FALSE(shows_label("no project open"));
  mvl_editor_ui_project_settings_host(s.r.eu, PageCalls::draw, &page);
  s.r.frame();
  EXPECT_EQ(PageCalls::ctx, &page);

  // Back to the preferences.
  s.r.click(buttons[0].centre());
  EXPECT_EQ(s.r.record().settings_page, 0);
  EXPECT_EQ(s.fields().size(), 5u);
}

}  // namespace
}  // namespace mvl_test
