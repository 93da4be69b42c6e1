// The application host: the one owner of every top-level object, from
// start-up through the frame loop to the ordered shutdown and the restart
// into a staged build. main is startup, frame until it says stop, shutdown;
// the benchmark drives the same three. Main thread only.
//
//   mvl::app::Host* host = new mvl::app::Host;
//   int rc = mvl::app::startup(*host, argc, argv);   // -1: run the loop
//   if (rc < 0) { while (mvl::app::frame(*host)) {} rc = mvl::app::shutdown(*host); }
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/mvl_assets.h"
#include "content/mvl_project.h"
#include "editor/app_internal.h"
#include "engine/mvl_engine.h"
#include "engine/mvl_scene.h"
#include "render/mvl_render.h"
#include "ui/mvl_ui.h"

struct mvl_assets;
struct mvl_doc_sync;
struct mvl_editor;
struct mvl_editor_ui;
struct mvl_icons;
struct mvl_window;

namespace mvl::app {

// Where Ctrl+S writes: the scene that loaded. A start scene the shared
// settings place outside the project folder is loaded but never written, and
// a scene that could not be loaded gets no target, except a missing file
// inside the project, which the first save creates.
struct SaveTarget {
  enum class Kind { none, file, outside, not_loaded };
  Kind kind = Kind::none;
  std::string path;
};
// `from_project`: the path came from the project's settings, not from the
// user's command line. `project_root` may be null (no project).
SaveTarget save_target_for(const char* path, bool loaded, bool from_project, const char* project_root);
// 1 when `path`, with "." and ".." resolved, lies inside `folder`.
bool path_inside(const char* path, const char* folder);

// The paths the project browser lists: the asset front end's models and the
// assets folder's behaviour scripts (".js", the folder and 8 levels below,
// no names starting with '.'), sorted byte-wise without repeats, at most 256
// of at most 95 bytes; a path that would be cut is left out.
class AssetList {
 public:
  static constexpr uint32_t kSlots = 256;
  static constexpr uint32_t kSlotSize = 96;
  void rebuild(mvl_assets* assets, const char* assets_dir);
  uint32_t count() const { return count_; }
  const char* const* paths() const { return ptrs_; }

 private:
  std::vector<char> slots_ = std::vector<char>(size_t(kSlots) * kSlotSize);
  const char* ptrs_[kSlots] = {};
  uint32_t count_ = 0;
};

// Everything a rendered frame is made from that can change between frames:
// the size, the cameras and the world's clip rectangle, the render
// instances and the UI geometry. A frame equal to the last one rendered
// shows nothing new.
struct ShownFrame {
  bool any = false;  // nothing was rendered yet
  int width = 0, height = 0;
  float clip[4] = {};
  mvl_vec3 eye{}, target{};
  float fov = 0.0f;
  std::vector<mvl_render_instance> instances;
  std::vector<mvl_ui_vertex> vertices;
  std::vector<uint32_t> counts, textures;
};

struct Host {
  // Owned, created at start-up in this order and destroyed in the reverse
  // order of shutdown's list.
  mvl_world* world = nullptr;
  mvl_scene* scene = nullptr;
  mvl_doc* doc = nullptr;
  mvl_doc_sync* sync = nullptr;
  mvl_renderer* renderer = nullptr;
  mvl_window* window = nullptr;
  mvl_ui* ui = nullptr;
  mvl_icons* icons = nullptr;
  mvl_editor* editor = nullptr;
  mvl_editor_ui* editor_ui = nullptr;
  mvl_assets* assets = nullptr;  // re-created by every scene switch
  // How a scene switch makes the new front end (the renderer's; tests give
  // one on renderer calls of their own).
  mvl_assets* (*make_assets)(mvl_renderer* renderer, int32_t hot_reload) = mvl_assets_create;

  mvl_prefs prefs{};
  mvl_project_settings settings{};
  SaveTarget save;
  std::string layout_path;
  std::vector<mvl_render_instance> instances;  // 4096, zero-filled, made once

  // Frame loop state.
  uint64_t start_ns = 0;
  uint64_t previous_ns = 0;
  bool update_printed = false;
  double update_notice_at = -1e30;
  int32_t last_state = 0;  // the editor's play state on the previous frame
  int64_t fed_revision = -1;
  bool refeed = false;  // hand the asset list over even at an unchanged revision
  int32_t dump_at = 90;
  AssetList asset_list;
  std::vector<mvl_ui_vertex> ui_vertices;
  std::vector<uint32_t> ui_counts, ui_textures;

  // What the last rendered frame showed, and whether the loop rests: waits
  // for the window's next event before the next frame, since nothing would
  // change.
  ShownFrame shown;
  bool resting = false;

  // Time spent in the renderer's frame and the present, and the frames
  // rendered, for the benchmarks.
  uint64_t render_present_ns = 0;
  uint64_t frames_rendered = 0;
};

// Start-up's projects root: sets g_projects_root and returns the layout
// file's path in it. A root too long for its slot leaves both empty, so that
// nothing is listed, made or written anywhere else.
std::string take_projects_root(const std::string& root);

// Start-up. -1 when the frame loop should run, else the exit code (1 when
// the world, the renderer or the window could not be made).
int startup(Host& host, int argc, char** argv);
// One frame; false when the loop ends (the window closed with nothing
// unsaved or with the question answered, or a staged build with nothing
// unsaved).
bool frame(Host& host);
// Saves the layout and the preferences, closes the project, destroys
// everything in order and restarts into a staged build. The exit code.
int shutdown(Host& host);

// The save shortcut and request: writes the target, or says why not.
void save_scene(Host& host);
// The frame loop's switch to the open project's start scene.
void switch_scene(Host& host);
// The frame loop's asset step: polls, the asset list, the placement.
void serve_assets(Host& host);

}  // namespace mvl::app
