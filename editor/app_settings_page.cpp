// The project settings page: the open project's own settings, drawn into the
// Settings panel and saved into the project the moment they change.
#include "editor/app_internal.h"

#include <cstdio>
#include <cstring>

#include "ui/mvl_ui.h"

namespace mvl::app {

namespace {

const char* const BACKENDS[] = {"External", "Qorvik", "None"};

// A count edited through a float field: the value rounded by adding 0.5 and
// truncating.
void count_field(mvl_ui* ui, const char* label, int32_t* count, float speed, float min, float max, const char* id) {
  float v = float(*count);
  if (mvl_ui_num_field(ui, label, &v, speed, min, max, id)) *count = int32_t(v + 0.5f);
}

}  // namespace

void draw_project_settings(void*) {
  mvl_project_settings* s = g_psettings;
  mvl_ui* ui = g_ui_for_settings;
  if (s == nullptr || ui == nullptr || g_project == nullptr) return;
  mvl_project_settings before;
  std::memcpy(&before, s, sizeof before);

  mvl_ui_label_fmt(ui, "Project: %s", mvl_project_name(g_project));
  mvl_ui_num_vec3(ui, "Gravity", &s->gravity.x, 0.05f);
  count_field(ui, "Tick Hz", &s->tick_hz, 1.0f, 10.0f, 240.0f, "tickhz");
  count_field(ui, "Max bodies", &s->max_bodies, 16.0f, 16.0f, 100000.0f, "maxbodies");
  mvl_ui_option(ui, "Physics", &s->physics_backend, BACKENDS, 3);
  mvl_ui_num_field(ui, "Friction", &s->friction, 0.01f, 0.0f, 10.0f, "psfric");
  mvl_ui_num_field(ui, "Bounce", &s->restitution, 0.01f, 0.0f, 1.0f, "psrest");
  mvl_ui_input_text(ui, "App name", s->app_name, sizeof s->app_name);
  mvl_ui_separator(ui);
  mvl_ui_label(ui, "Tags");
  for (int i = 0; i < 4; ++i) {
    char label[16];
    std::snprintf(label, sizeof label, "Tag %d", i);
    mvl_ui_input_text(ui, label, s->tags[i], sizeof s->tags[i]);
  }
  if (std::memcmp(&before, s, sizeof before) != 0) mvl_project_settings_save(g_project, s);
  mvl_ui_label(ui, "Changes are saved immediately.");
}

}  // namespace mvl::app
