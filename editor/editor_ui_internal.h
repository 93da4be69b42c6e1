// The editor UI record and what its files share: the panel bodies the frame
// draws, the default layout, the themes and the notice. Fields keep the
// order in which the panels meet them; each panel file reads and writes only
// its own.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "editor/mvl_editor.h"
#include "editor/mvl_editor_ui.h"
#include "engine/mvl_doc.h"
#include "ui/mvl_ui.h"

struct mvl_dock;

namespace mvl {

// A text field's buffer with the node it was loaded from.
template <size_t N>
struct NodeText {
  char text[N] = {};
  uint32_t node = 0;
};

// Euler angles shown for a rotation, kept while the rotation stays the one
// they were made from.
struct RotationCache {
  uint32_t node = 0;
  mvl_quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  mvl_vec3 degrees{0.0f, 0.0f, 0.0f};
};

// One world-space line of an overlay.
struct WireSegment {
  mvl_vec3 a, b;
};

// The row of one node in the hierarchy's pass: its label and where its
// children lie in the pass's child list.
struct HierarchyRow {
  uint32_t id = 0;
  uint32_t first_child = 0;
  uint32_t child_count = 0;
  char label[80] = {};
};

// The bodies the frame draws in its panels and over the viewport. The
// record starts with the editor's own; the panel files fill them in, and
// tests put recorders in their place to see what the frame calls and when.
struct EditorUiBodies {
  // Inside an untitled panel of the Hierarchy's content rectangle.
  void (*hierarchy)(mvl_editor_ui* eu, float height);
  // The Project panel's content rectangle, inside an untitled panel.
  void (*project)(mvl_editor_ui* eu, float x, float y, float w, float h);
  // Inside the Inspector's scroll region.
  void (*inspector)(mvl_editor_ui* eu);
  // Over the Scene tab only, clipped to the viewport rectangle.
  void (*overlays)(mvl_editor_ui* eu);
  // After everything else, so that the popups block what lies below.
  void (*menus)(mvl_editor_ui* eu);
  // The scene's game camera; 0 when there is none (any output may be null).
  int32_t (*game_camera)(mvl_editor_ui* eu, mvl_vec3* eye, mvl_vec3* target, float* fov);
};
EditorUiBodies default_bodies();

// The project browser's per-frame scratch, kept for its capacity: the
// folder set (views into the asset paths and into the current folder's
// copied ancestors), each folder's children in set order, and the rows of
// the file list.
struct BrowserScratch {
  std::vector<std::string> ancestors;
  std::vector<std::string_view> folders;
  std::vector<uint32_t> child_begin, children;
  std::vector<uint32_t> list_folders, list_files;
  std::vector<std::pair<uint32_t, int32_t>> tree_stack;
  std::string label;
};

}  // namespace mvl

struct mvl_editor_ui {
  mvl_editor* editor = nullptr;  // not owned
  mvl_ui* ui = nullptr;          // not owned

  // Hierarchy.
  std::unordered_set<uint32_t> collapsed;
  int32_t visible_rows = 0;

  // Inspector.
  bool inspector_edit_open = false;  // an "Edit" transaction of a field gesture is open
  bool inspector_edit_typed = false;  // ... opened by a change made without the button
  uint32_t inspector_node = 0;  // the node the inspector drew last
  int32_t section_open[5] = {1, 1, 1, 1, 0};  // Transform, Rigidbody, Collider, Mesh Renderer, Script
  mvl::NodeText<96> script;

  int32_t game_view = 0;    // the Game tab was the visible viewport tab this frame
  int32_t was_playing = 0;  // the editor was not in edit mode on the previous frame

  // Collider editing.
  int32_t collider_edit = 0;
  int32_t face_axis = -1;  // none
  int32_t face_sign = 1;
  float last_drag_mouse[2] = {0.0f, 0.0f};
  bool resize_edit_open = false;  // a "Resize collider" transaction is open

  mvl::NodeText<64> name;
  mvl::NodeText<32> tag;
  uint32_t rename_node = 0;
  char rename_buffer[64] = {};
  mvl::RotationCache rotation_cache;

  // Context menus.
  mvl_ui_popup node_menu{};
  mvl_ui_popup create_menu{};
  uint32_t menu_node = 0;

  mvl::NodeText<96> asset;

  // Project browser.
  std::vector<const char*> asset_list;  // the host's paths, not owned
  int32_t selected_asset = -1;
  mvl_editor_ui_project_list_fn project_list = nullptr;
  mvl_editor_ui_project_create_fn project_create = nullptr;
  mvl_editor_ui_project_open_fn project_open = nullptr;
  void* project_ctx = nullptr;
  std::vector<std::string> project_names;
  std::string current_project;
  char new_project_name[64] = {};
  int32_t browser_page = 0;  // 0 assets, 1 projects
  std::string current_folder;  // empty: the assets root
  std::set<std::string, std::less<>> expanded_folders{std::string()};
  float tree_width = 170.0f;
  float tree_scroll = 0.0f, file_scroll = 0.0f;
  int32_t splitter_drag = 0;
  char search[64] = {};
  mvl_editor_ui_script_create_fn script_create = nullptr;
  mvl_editor_ui_folder_create_fn folder_create = nullptr;
  void* file_ctx = nullptr;  // shared by the script and folder hooks
  char new_script_name[64] = {};
  int32_t script_prompt_open = 0;
  // Copies of the selected asset's path and of the place request's, so that
  // both are found again by path in a new list.
  std::string selected_copy;
  std::string place_copy;
  mvl::BrowserScratch browser;

  // Requests the host takes.
  int32_t save_request = 0;
  int32_t refresh_request = 0;

  mvl_editor_ui_mesh_name_fn mesh_name = nullptr;
  uint32_t mesh_count = 0;
  void* mesh_ctx = nullptr;

  mvl_dock* dock = nullptr;  // owned
  int32_t settings_request = 0;
  mvl_ui_popup project_menu{};

  // Settings panel.
  float font_size = 13.0f;
  int32_t settings_page = 0;  // 0 Preferences, 1 Project Settings
  mvl_editor_ui_project_settings_fn project_settings = nullptr;  // its context is project_ctx
  int32_t theme = 0;
  float gizmo_size = 90.0f;
  float snap_step = 0.0f;
  mvl_editor_ui_font_size_fn set_font = nullptr;
  void* font_ctx = nullptr;

  // The place request: pending while the path is set.
  const char* place_path = nullptr;
  int32_t place_as_tree = 0;

  // Frame.
  int32_t layout_ready = 0;
  float last_width = 0.0f, last_height = 0.0f;
  float viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x, y, w, h
  bool gizmo_dragging = false;
  bool left_was_down = false, right_was_down = false;
  bool timeline_dragging = false;

  // The status bar's notice and the host's clock.
  std::string notice;
  double notice_since = 0.0;
  double clock = 0.0;

  mvl::EditorUiBodies bodies = mvl::default_bodies();

  // Scratch of the hierarchy pass and the overlays, kept for its capacity.
  std::vector<mvl::HierarchyRow> rows;
  std::vector<uint32_t> row_children;
  std::vector<mvl_gizmo_line> gizmo_lines;
  std::vector<mvl::WireSegment> wire;
};

namespace mvl {

// Growing a container can fail only on exhausted memory; the UI then loses
// that piece of state instead of letting the failure cross the flat
// interface.
template <class F>
void ui_guarded(F&& f) {
  try {
    f();
  } catch (const std::bad_alloc&) {
  }
}

inline constexpr float kToolbarHeight = 34.0f;
inline constexpr float kStatusHeight = 24.0f;
inline constexpr double kNoticeSeconds = 3.0;

// The default layout in a fresh dock: the one place that registers the
// editor's panels. Marks the layout ready, stores the size and drops the
// Settings request.
void build_default_layout(mvl_editor_ui* eu, float width, float height);
// The five panels of the default layout, registered again after a layout
// text loads so that the dock inserts any the text does not place and the
// tab menu can bring back those it closed.
void register_default_panels(mvl_dock* dock);

// The Settings panel in the dock panel's content rectangle.
void settings_body(mvl_editor_ui* eu, float x, float y, float w, float h);

// The theme list and the style the frame hands to every panel: the
// toolkit's defaults with the theme's colours over them.
inline constexpr int32_t kThemeCount = 3;
void apply_theme(mvl_ui* ui, int32_t theme);

// Refills the project names from the list hook.
void refresh_project_names(mvl_editor_ui* eu);

// The notice in force at the current clock (empty when none); an expired
// one is dropped.
const std::string& current_notice(mvl_editor_ui* eu);

// Commits the field or collider gesture transactions left open once the left
// button is up (a typed field change at once), and hands the change to the
// world during a run.
void commit_open_gestures(mvl_editor_ui* eu);
// Commits one gesture's transaction when it is open and clears its flag;
// during a run the edit then reaches the world.
void commit_gesture(mvl_editor_ui* eu, bool& open);

// The label column of a panel's fields: a third of its width within 52 to
// 110 pixels.
void fit_label_column(mvl_ui* ui);

// The default panel bodies (Hierarchy, Inspector, the Scene view's overlays
// and the game camera of the Game view).
void hierarchy_body(mvl_editor_ui* eu, float height);
void inspector_body(mvl_editor_ui* eu);
void overlays_body(mvl_editor_ui* eu);
int32_t find_game_camera(mvl_editor_ui* eu, mvl_vec3* eye, mvl_vec3* target, float* fov);

// Mesh indexes above the built-in meshes: the mesh follows the collider
// shape, or comes from the asset.
inline constexpr uint32_t kMeshFromShape = 0xFFFFFFFFu;
inline constexpr uint32_t kMeshFromAsset = 0xFFFFFFFEu;
// The built-in mesh that draws a collider shape (the host's meshes: 0 box,
// 1 sphere, 2 capsule, 3 cylinder).
uint32_t mesh_of_shape(int32_t shape);
// A node keeps how it looks when its collider changes: a render size that
// followed the collider takes the collider's old extent, and a mesh that
// followed the shape takes the old shape's mesh.
void keep_look(mvl_node_desc& d, const mvl_node_desc& before);

// The tag of scene cameras.
inline constexpr const char* kCameraTag = "MainCamera";
bool is_camera(const mvl_node_desc& d);

// A node's pose as the overlays show it: where it is now (the body's pose
// while simulating), else the document's world pose.
bool overlay_pose(const mvl_editor* ed, uint32_t node, mvl_vec3* position, mvl_quat* rotation, mvl_vec3* scale);

// The world-space frame of a node's collider; false for a node that cannot
// be read or has no body at all.
struct ColliderFrame {
  mvl_vec3 centre{0.0f, 0.0f, 0.0f};
  mvl_quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  mvl_vec3 half{0.0f, 0.0f, 0.0f};  // along the node's local axes
  mvl_vec3 scale{1.0f, 1.0f, 1.0f};
  int32_t shape = 0;
};
bool collider_of(const mvl_editor* ed, uint32_t node, ColliderFrame* frame);
// The six face handles: X-, X+, Y-, Y+, Z-, Z+.
void face_handles(const ColliderFrame& f, mvl_vec3 (&handles)[6]);
// Appends the collider's wireframe (three circles for a sphere, two rings
// and four side lines for a capsule or cylinder, twelve edges otherwise).
void collider_wire(const ColliderFrame& f, std::vector<WireSegment>& out);
// Appends a scene camera's frustum sign: near and far rectangles facing -Z,
// their joins, and two lines from the camera to the near rectangle.
void camera_wire(mvl_vec3 position, mvl_quat rotation, std::vector<WireSegment>& out);
// A colour of floats as a packed UI colour, worked in f32 as written.
uint32_t pack_colour(mvl_vec3 c);

}  // namespace mvl
