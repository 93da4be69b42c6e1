// Start-up and shutdown of the application host: the order of creation, the
// constants handed to each object, the dock layout file, the preferences,
// and the ordered teardown with the restart into a staged build.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "content/mvl_assets.h"
#include "editor/app_host.h"
#include "editor/default_scene.h"
#include "editor/mvl_editor.h"
#include "editor/mvl_editor_ui.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_doc_text.h"
#include "platform/mvl_clock.h"
#include "platform/mvl_fs.h"
#include "platform/mvl_paths.h"
#include "render/mvl_window.h"
#include "ui/mvl_font.h"
#include "ui/mvl_icons.h"

namespace mvl::app {

namespace {

constexpr uint32_t kWidth = 1440;
constexpr uint32_t kHeight = 810;
constexpr uint32_t kInstances = 4096;
constexpr float kFontPixels = 13.0f;
constexpr uint64_t kLayoutMaxBytes = 1u << 20;

mvl_editor_ui* g_editor_ui = nullptr;  // where notices go

void show_notice(const char* text) { mvl_editor_ui_notice(g_editor_ui, text); }

// Uploads an RGBA image as a linear texture; an image of zero size goes up
// without pixels. 0 on failure.
uint32_t upload(mvl_renderer* r, const uint8_t* rgba, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return mvl_render_texture_create(r, nullptr, 0, 0, 0);
  return mvl_render_texture_create(r, rgba, uint32_t(w), uint32_t(h), 0);
}

// What start-up made, in shutdown's order: the early failures tear down
// whatever exists by the same path.
void destroy_objects(Host& h) {
  g_notice_sink = nullptr;
  mvl_editor_ui_destroy(h.editor_ui);
  g_editor_ui = h.editor_ui = nullptr;
  mvl_editor_destroy(h.editor);
  h.editor = nullptr;
  mvl_ui_destroy(h.ui);
  g_ui = g_ui_for_settings = h.ui = nullptr;
  mvl_icons_free(h.icons);
  h.icons = nullptr;
  release_retired_fonts();
  mvl_font_free(g_font);
  g_font = nullptr;
  mvl_assets_destroy(h.assets);
  h.assets = nullptr;
  mvl_window_close(h.window);
  h.window = nullptr;
  mvl_render_destroy(h.renderer);
  g_renderer = h.renderer = nullptr;
  mvl_doc_sync_destroy(h.sync);
  h.sync = nullptr;
  g_saved.watch(nullptr);
  mvl_doc_destroy(h.doc);
  h.doc = nullptr;
  mvl_scene_destroy(h.scene);
  h.scene = nullptr;
  mvl_destroy(h.world);
  h.world = nullptr;
  g_psettings = nullptr;
  g_prefs = nullptr;
}

int fail_early(Host& h) {
  mvl_project_close(g_project);
  g_project = nullptr;
  destroy_objects(h);
  return 1;
}

// Opens the recorded last project, else the first listed, else a new
// "Untitled".
void open_start_project(Host& h) {
  if (h.prefs.last_project[0] != '\0') open_project_path(h.prefs.last_project);
  if (g_project != nullptr) {
    print("project: %s\n", mvl_project_path(g_project));
    return;
  }
  if (const char* first = project_list(0, nullptr)) project_open(first, nullptr);
  if (g_project == nullptr) project_create("Untitled", nullptr);
  if (g_project != nullptr) print("project: %s\n", mvl_project_path(g_project));
}

void read_layout(Host& h) {
  std::vector<uint8_t> bytes;
  if (mvl::platform::read_file(h.layout_path.c_str(), kLayoutMaxBytes, bytes) != mvl::platform::ReadStatus::ok) return;
  bytes.push_back(0);
  mvl_editor_ui_layout_load(h.editor_ui, reinterpret_cast<const char*>(bytes.data()));
}

void apply_preferences(Host& h) {
  const float scale = h.prefs.ui_scale;
  mvl_editor_ui_settings_host(h.editor_ui, apply_font, kFontPixels * scale, nullptr);
  if (scale > 1.02f || scale < 0.98f) apply_font(kFontPixels * scale, nullptr);
  mvl_editor_cam_speed(h.editor, h.prefs.cam_speed > 0.1f ? h.prefs.cam_speed : 6.0f);
  if (h.prefs.gizmo_px > 10.0f) mvl_editor_gizmo_size(h.editor, h.prefs.gizmo_px);
  if (h.prefs.snap_translate > 0.0f || h.prefs.snap_rotate > 0.0f) {
    mvl_editor_snap(h.editor, h.prefs.snap_translate, h.prefs.snap_rotate, 0.1f);
  }
  // The theme the Settings page chose last time.
  mvl_editor_ui_theme_set(h.editor_ui, h.prefs.theme);
}

// What the Settings page changed goes back into the preferences.
void store_preferences(Host& h) {
  h.prefs.cam_speed = mvl_editor_cam_speed_get(h.editor);
  h.prefs.ui_scale = mvl_editor_ui_font_size_get(h.editor_ui) / kFontPixels;
  h.prefs.theme = mvl_editor_ui_theme_get(h.editor_ui);
  h.prefs.gizmo_px = mvl_editor_gizmo_size_get(h.editor);
  float rotation = 0.0f, scale = 0.0f;
  mvl_editor_snap_get(h.editor, &h.prefs.snap_translate, &rotation, &scale);
  h.prefs.snap_rotate = rotation;
}

}  // namespace

std::string take_projects_root(const std::string& root) {
  if (root.empty() || root.size() >= sizeof g_projects_root) {
    g_projects_root[0] = '\0';
    return std::string();
  }
  std::memcpy(g_projects_root, root.c_str(), root.size() + 1);
  return root + "/layout.txt";
}

int startup(Host& h, int argc, char** argv) {
  // 1. The scene on the command line, the projects root.
  const char* scene_arg = argc > 1 ? argv[1] : nullptr;
  h.layout_path = take_projects_root(mvl::platform::projects_root());
  // 2. The update thread, before anything else.
  start_update_thread();
  // 3-4. Preferences and the project.
  load_preferences(h.prefs);
  g_prefs = &h.prefs;
  open_start_project(h);
  // 5. Its settings.
  load_project_settings(h.settings);
  // 6. The world.
  mvl_config config = {};
  config.tick_rate = uint32_t(h.settings.tick_hz < 1 ? 60 : h.settings.tick_hz);
  config.max_bodies = uint32_t(h.settings.max_bodies < 1 ? 4096 : h.settings.max_bodies);
  config.snapshot_ring = 120;
  config.seed = 1;
  if (mvl_create(&config, &h.world) != MVL_OK) {
    print("world failed\n");
    return fail_early(h);
  }
  // 7. Render scene, document, synchroniser.
  h.scene = mvl_scene_create(h.world);
  h.doc = mvl_doc_create();
  h.sync = mvl_doc_sync_create(h.doc, h.scene);
  if (h.scene == nullptr || h.doc == nullptr || h.sync == nullptr) {
    print("world failed\n");
    return fail_early(h);
  }
  // 8. The scene file.
  const char* scene_path = scene_arg != nullptr ? scene_arg : (g_scene_path[0] != '\0' ? g_scene_path : nullptr);
  if (scene_path != nullptr) {
    char error[256] = "";
    const bool loaded = mvl_doc_load(h.doc, scene_path, error, sizeof error) == 0;
    if (!loaded) print("could not load %s: %s\n", scene_path, error);
    h.save = save_target_for(scene_path, loaded, scene_arg == nullptr,
                             g_project != nullptr ? mvl_project_path(g_project) : nullptr);
  }
  // 9. The default scene into an empty document, five "Add" steps.
  if (mvl_doc_count(h.doc) == 0) mvl::add_default_scene(h.doc);
  mvl_doc_sync_apply(h.sync);
  // 10-11. Renderer and window.
  char error[256] = "";
  const mvl_render_desc desc = {kWidth, kHeight, 4, 0, 0, 0};
  h.renderer = mvl_render_create(&desc, error, sizeof error);
  if (h.renderer == nullptr) {
    print("renderer failed: %s\n", error);
    return fail_early(h);
  }
  h.window = mvl_window_open(h.renderer, "Morvelan Editor", kWidth, kHeight, error, sizeof error);
  if (h.window == nullptr) {
    print("window failed: %s\n", error);
    return fail_early(h);
  }
  print("editor up: %ux%u, %s\n", kWidth, kHeight, mvl_version());
  // 12-14. Font, UI context, icons.
  uint32_t font_texture = 0;
  mvl_font* font = mvl_font_load_ui(kFontPixels, error, sizeof error);
  if (font == nullptr) {
    print("no font: %s\n", error);
  } else {
    int32_t w = 0, hh = 0;
    const uint8_t* rgba = mvl_font_atlas_rgba(font, &w, &hh);
    font_texture = upload(h.renderer, rgba, w, hh);
  }
  g_font = font;
  set_font_texture(font_texture);
  h.ui = mvl_ui_create(font, font_texture);
  h.icons = mvl_icons_create(16.0f);
  if (h.icons != nullptr) {
    int32_t w = 0, hh = 0;
    const uint8_t* rgba = mvl_icons_atlas_rgba(h.icons, &w, &hh);
    if (rgba != nullptr && w > 0 && hh > 0) {
      const uint32_t tex = upload(h.renderer, rgba, w, hh);
      if (tex != 0) mvl_ui_set_icons(h.ui, h.icons, tex);
    }
  }
  // 15. Lighting.
  mvl_render_sun(h.renderer, {0.42f, 0.8f, 0.42f}, {1.0f, 0.95f, 0.86f}, 1.3f);
  mvl_render_ambient(h.renderer, {0.24f, 0.4f, 0.72f}, {0.26f, 0.24f, 0.2f}, 0.38f);
  mvl_render_exposure(h.renderer, 0.45f);
  mvl_render_clear_color(h.renderer, 0.078f, 0.078f, 0.078f);
  mvl_render_shadow_extent(h.renderer, 24.0f);
  mvl_render_sky(h.renderer, 1);
  // 16. The editor core and its camera.
  h.editor = mvl_editor_create(h.doc, h.sync);
  const mvl_vec3 eye = {6.0f, 4.5f, 9.5f}, target = {0.0f, 1.0f, 0.0f}, up = {0.0f, 1.0f, 0.0f};
  mvl_editor_camera(h.editor, &eye, &target, &up, 55.0f, 0.1f, 300.0f, float(kWidth), float(kHeight));
  // 17. The editor UI and the host callbacks.
  h.editor_ui = mvl_editor_ui_create(h.editor, h.ui);
  g_editor_ui = h.editor_ui;
  g_notice_sink = show_notice;
  mvl_editor_ui_project_host(h.editor_ui, project_list, project_create, project_open, nullptr);
  mvl_editor_ui_mesh_host(h.editor_ui, mesh_name_of, kBuiltinMeshes, nullptr);
  mvl_editor_ui_script_host(h.editor_ui, script_create, nullptr);
  mvl_editor_ui_folder_host(h.editor_ui, folder_create, nullptr);
  g_psettings = &h.settings;
  g_ui_for_settings = h.ui;
  mvl_editor_ui_project_settings_host(h.editor_ui, draw_project_settings, nullptr);
  // 18. The dock layout.
  read_layout(h);
  // 19. The asset front end, with nothing mounted until the first switch.
  h.assets = mvl_assets_create(h.renderer, 1);
  g_renderer = h.renderer;
  g_ui = h.ui;
  // 20. The preferences.
  apply_preferences(h);
  // 21. The frame loop's start.
  h.start_ns = h.previous_ns = mvl::platform::steady_ns();
  try {
    h.instances.assign(kInstances, mvl_render_instance{});
  } catch (const std::bad_alloc&) {
    h.instances.clear();
  }
  g_current_scene[0] = '\0';
  g_saved.watch(h.doc);  // what start-up set up counts as saved
  return -1;
}

int shutdown(Host& h) {
  // 1. The layout, through the atomic replace.
  try {
    const size_t n = mvl_editor_ui_layout_save(h.editor_ui, nullptr, 0);
    std::string text(n + 1, '\0');
    mvl_editor_ui_layout_save(h.editor_ui, text.data(), text.size());
    mvl::platform::write_file_atomic(h.layout_path.c_str(), text.data(), n);
  } catch (const std::bad_alloc&) {
  }
  // 2. The preferences.
  store_preferences(h);
  save_preferences();
  // 3. The project.
  mvl_project_close(g_project);
  g_project = nullptr;
  // 4. Everything else, in order.
  destroy_objects(h);
  // 5. A staged build takes over once this process has ended.
  if (update_state() == 3) {
    char error[256] = "";
    if (mvl_self_update_restart(&g_update.info, g_update.exe_path, error, sizeof error) != 0) {
      print("update: restart failed (%s)\n", error);
    }
  }
  // 6.
  h.instances.clear();
  h.instances.shrink_to_fit();
  return 0;
}

}  // namespace mvl::app
