// The Settings panel: the user's preferences (UI size, theme, camera speed,
// gizmo size, snapping) on one page, the project's settings on the other.
// The viewport values shown are the editor core's, the ones in force.
#include <algorithm>

#include "editor/editor_ui_internal.h"

namespace {

// Draws one of two pages beneath a pair of page buttons. On the preferences page each widget gets
// the value now in force and hands it on only when it reports a change, so no edit waits for an
// apply step. The project page leaves its content to a host callback.
constexpr const char* kSizes[] = {"Klein (12)", "Normal (13)", "Gross (16)"};
constexpr float kSizePixels[] = {12.0f, 13.0f, 16.0f};
constexpr const char* kThemes[mvl::kThemeCount] = {"Dark", "Darker", "Slate"};

// The size entry a font size falls to: the nearest of the three.
int32_t size_index(float pixels) {
  // The limits lie midway between neighbouring sizes, and a tie goes to the larger: 14.5 selects
  // 16, while 14 selects 13.
  if (pixels >= 14.5f) return 2;
  if (pixels >= 12.5f) return 1;
  return 0;
}

void preferences_page(mvl_editor_ui* eu) {
  mvl_ui* ui = eu->ui;
  mvl_editor* e = eu->editor;
  mvl_ui_label(ui, "Appearance");
  // The entry is derived anew each frame, so a font size between the entries stays as it is until
  // the user picks one.
  int32_t size = size_index(eu->font_size);
  if (mvl_ui_option(ui, "UI size", &size, kSizes, 3)) {
    eu->font_size = kSizePixels[size];
    if (eu->set_font) eu->set_font(eu->font_size, eu->font_ctx);
  }
  int32_t theme = eu->theme;
  if (mvl_ui_option(ui, "Theme", &theme, kThemes, mvl::kThemeCount)) mvl_editor_ui_theme_set(eu, theme);

  mvl_ui_separator(ui);
  mvl_ui_label(ui, "Viewport");
  float speed = mvl_editor_cam_speed_get(e);
  if (mvl_ui_num_field(ui, "Cam speed", &speed, 0.05f, 0.1f, 200.0f, "camspeed")) mvl_editor_cam_speed(e, speed);
  eu->gizmo_size = mvl_editor_gizmo_size_get(e);
  if (mvl_ui_num_field(ui, "Gizmo px", &eu->gizmo_size, 1.0f, 30.0f, 300.0f, "gizmosize"))
    mvl_editor_gizmo_size(e, eu->gizmo_size);
  float rotation = 0.0f;
  // The rotation step is read too, so that changing the snap step hands it back unaltered.
  mvl_editor_snap_get(e, &eu->snap_step, &rotation, nullptr);
  if (mvl_ui_num_field(ui, "Snap step", &eu->snap_step, 0.01f, 0.0f, 100.0f, "snapstep"))
    mvl_editor_snap(e, eu->snap_step, rotation, 0.1f);

  mvl_ui_separator(ui);
  mvl_ui_label(ui, "Values apply immediately.");
  mvl_ui_label(ui, "UI size needs a restart of the text it already drew");
  mvl_ui_label(ui, "to reshape - the host reloads the font.");
}

void project_page(mvl_editor_ui* eu) {
  mvl_ui* ui = eu->ui;
  mvl_ui_label(ui, "These belong to the project, not to you:");
  mvl_ui_label(ui, "they are saved in settings/project.txt and");
  mvl_ui_label(ui, "shared with everyone who opens it.");
  mvl_ui_separator(ui);
  if (eu->project_settings) eu->project_settings(eu->project_ctx);
  else mvl_ui_label(ui, "no project open");
}

}  // namespace

namespace mvl {

void fit_label_column(mvl_ui* ui) {
  // The labels take 32% of the panel's width within fixed bounds: 300 gives 96, 150 gives 52 and
  // 400 gives 110. Call it after the panel has begun, since the width comes from there.
  if (mvl_ui_style* s = mvl_ui_style_of(ui)) s->label_width = std::clamp(0.32f * mvl_ui_panel_width(ui), 52.0f, 110.0f);
}

void settings_body(mvl_editor_ui* eu, float x, float y, float w, float h) {
  mvl_ui* ui = eu->ui;
  mvl_ui_panel_begin(ui, x, y, w, h, nullptr);
  fit_label_column(ui);
  mvl_ui_row(ui, 22.0f);
  // A click switches the page body in this same frame, but the brackets follow in the next.
  if (mvl_ui_button(ui, eu->settings_page == 0 ? "[Preferences]" : "Preferences")) eu->settings_page = 0;
  if (mvl_ui_button(ui, eu->settings_page == 1 ? "[Project Settings]" : "Project Settings")) eu->settings_page = 1;
  mvl_ui_row_end(ui);
  mvl_ui_separator(ui);
  if (eu->settings_page == 1) project_page(eu);
  else preferences_page(eu);
  mvl_ui_panel_end(ui);
}

}  // namespace mvl
