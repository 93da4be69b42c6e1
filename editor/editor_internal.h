// The editor object and what the editor core's files share: the camera and
// its bases, the selection list, the gizmo, drag and play state, the ancestor
// rule and the live transform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "editor/editor_math.h"
#include "editor/mvl_editor.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"

namespace mvl {

// Navigation modes of the editor camera.
enum CameraMode : int32_t { kCamNone = 0, kCamFly = 1, kCamPan = 2, kCamOrbit = 3, kCamDolly = 4 };

// Play states.
enum PlayState : int32_t { kEditing = 0, kPlaying = 1, kPaused = 2 };

struct EditorCamera {
  mvl_vec3 eye{0.0f, 5.0f, 10.0f};
  mvl_vec3 target{0.0f, 0.0f, 0.0f};  // also the orbit pivot
  mvl_vec3 up{0.0f, 1.0f, 0.0f};      // up reference of the look-at basis
  float fov = 55.0f;                  // vertical, degrees
  float znear = 0.1f;
  float zfar = 500.0f;
  float viewport_w = 1280.0f;  // the Scene view in window pixels
  float viewport_h = 720.0f;
  float viewport_x = 0.0f;
  float viewport_y = 0.0f;
  float yaw = 0.0f;  // radians; 0 looks along -Z
  float pitch = 0.0f;
  float distance = 10.0f;  // from eye to target
  float fly_speed = 6.0f;  // units per second
  uint8_t angles_valid = 0;
  int32_t mode = kCamNone;
  float last_mouse_x = 0.0f;
  float last_mouse_y = 0.0f;
  uint8_t focus_down = 0;
};

// An orthonormal camera frame.
struct Basis {
  mvl_vec3 forward, right, up;
};

// The selection in the order of selecting, with a sorted copy of the same ids
// for membership tests, which the ancestor rule asks once per step.
class Selection {
 public:
  const std::vector<uint32_t>& ids() const { return order_; }
  uint32_t size() const { return uint32_t(order_.size()); }
  bool contains(uint32_t id) const;
  void toggle(uint32_t id);
  void set_only(uint32_t id);  // 0: empty
  void clear();
  // Replaces the list (ids without repeats) in the given order.
  void assign(const std::vector<uint32_t>& ids);
  // Drops every id the document no longer knows, keeping the others' order.
  void prune(const mvl_doc* doc);

 private:
  std::vector<uint32_t> order_;
  std::vector<uint32_t> sorted_;
};

// One dragged node.
struct DragItem {
  uint32_t node = 0;
  mvl_vec3 start_position{0.0f, 0.0f, 0.0f};  // world
  mvl_quat start_rotation{0.0f, 0.0f, 0.0f, 1.0f};  // world
  mvl_vec3 start_scale{1.0f, 1.0f, 1.0f};     // local
  mvl_vec3 live_position{0.0f, 0.0f, 0.0f};
  mvl_quat live_rotation{0.0f, 0.0f, 0.0f, 1.0f};
  uint8_t live = 0;  // an update has computed the live pose
};

struct DragState {
  uint8_t dragging = 0;
  uint8_t edge_on = 0;              // a ring seen edge-on rotates by screen angle
  float start_screen_angle = 0.0f;
  float rotation_sign = 1.0f;
  int32_t handle = 0;
  mvl_vec3 start_point{0.0f, 0.0f, 0.0f};
  mvl_vec3 plane_normal{0.0f, 0.0f, 0.0f};
  mvl_vec3 pivot{0.0f, 0.0f, 0.0f};
  // The gizmo's X, Y and Z when the drag began (gizmo_axes).
  mvl_vec3 axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  float start_gizmo_scale = 1.0f;
  std::vector<DragItem> items;
};

}  // namespace mvl

struct mvl_editor {
  mvl_doc* doc = nullptr;        // not owned
  mvl_doc_sync* sync = nullptr;  // not owned; may be null
  mvl::EditorCamera cam;
  mvl::Selection selection;
  int32_t gizmo_mode = 0;  // 0 Move, 1 Rotate, 2 Scale
  float snap_translation = 0.0f;
  float snap_rotation = 0.0f;  // degrees
  float snap_scale = 0.0f;
  float gizmo_size = 90.0f;  // pixels
  int32_t hovered_handle = 0;
  int32_t play_state = mvl::kEditing;
  uint64_t play_start_tick = 0;  // the run's history starts here (moved by edits that reach the world)
  uint64_t timeline_end = 0;     // the latest tick the run's history reached by playing
  uint64_t timeline_held = 0;    // every tick from here to the end has its snapshot
  mvl_doc_state* captured = nullptr;  // owned: the document when play began
  mvl::DragState drag;
};

namespace mvl {

// The frame looking along forward with the up reference; a forward parallel
// to the reference takes (0, 0, -1) as its up instead, the limit of a camera
// at yaw 0 turned straight up or down.
Basis basis_along(mvl_vec3 forward, mvl_vec3 up_reference);
// The look-at basis from eye, target and up.
Basis look_basis(const EditorCamera& c);
// forward(yaw, pitch) and its basis with +Y as the up reference.
mvl_vec3 angle_forward(float yaw, float pitch);
Basis angle_basis(const EditorCamera& c);
// Yaw, pitch and distance from eye and target; marked valid even when the two
// coincide (and then only the mark changes).
void derive_angles(EditorCamera& c);
void derive_angles_if_needed(EditorCamera& c);

// The scene's world through the synchroniser; null when any link is missing.
mvl_world* editor_world(const mvl_editor* ed);

// Whether walking up the parent chain from the node's parent meets a selected
// id. The walk ends at parent 0, at an unknown parent, or after node_count
// steps, so a damaged chain cannot loop.
bool has_selected_ancestor(const mvl_editor* ed, uint32_t id, uint32_t node_count);
// The selected nodes without a selected ancestor, in selection order.
std::vector<uint32_t> selection_roots(const mvl_editor* ed);

// The gizmo's world size around a centre: its size in pixels at the centre's
// depth (never nearer than the near distance).
float gizmo_scale_at(const mvl_editor* ed, mvl_vec3 center);
// The directions of the gizmo's X, Y and Z handles: the world axes for Move
// and Rotate; for Scale the axes a scale acts along, those of the first
// selected node as it stands in the world (its live pose while the world
// runs), so that a handle is drawn along the axis it stretches.
void gizmo_axes(const mvl_editor* ed, mvl_vec3 (&axes)[3]);

// A node's label: "tag name", the tag, the name, or the unnamed prefix and
// the id when both are empty; cut to size - 1.
void describe_node(const mvl_node_desc& d, uint32_t id, const char* unnamed, char* buf, size_t size);

// Applies the document through the synchroniser (0 without one). During a
// run an apply that handled a node changed the world at this tick, so the
// history restarts there.
uint32_t sync_document(mvl_editor* ed);
// The world changed at its current tick t outside the log (a teleport, an
// edit): the history starts again at t + 1 and ends at t. Earlier snapshots
// hold bodies the document no longer owns, and the logged future lacks the
// change.
void restart_history(mvl_editor* ed);

}  // namespace mvl
