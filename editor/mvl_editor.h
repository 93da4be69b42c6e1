// The editor core: the object between the editor UI and the scene runtime.
// It holds the editor camera, the selection, the transform gizmo's settings
// and state, and the play state, and it changes the scene document only
// through transactions, applying the result through the synchroniser. The
// application host owns it and both the document and the synchroniser it is
// made on; it owns neither. Every function tolerates a null editor (queries
// give 0, a fixed text or (0, 0, 0), procedures do nothing). Main thread only.
//
//   mvl_editor* ed = mvl_editor_create(doc, sync);
//   mvl_editor_camera(ed, &eye, &target, &up, 55.0f, 0.1f, 300.0f, 1440.0f, 810.0f);
//   mvl_editor_cam_update(ed, &input);                       // once per frame
//   mvl_editor_select(ed, mvl_editor_pick(ed, mx, my), 0);  // click to select
//   mvl_editor_duplicate_selection(ed);  mvl_editor_undo(ed);
//   mvl_editor_play(ed);  mvl_editor_advance(ed, dt, &alpha);  mvl_editor_stop(ed);
#pragma once

#include <cstdint>

#include "engine/mvl_types.h"

struct mvl_doc;
struct mvl_doc_sync;
struct mvl_editor;

// The viewport input of one frame, filled by the host.
struct mvl_editor_input {
  float mouse_x, mouse_y;        // window pixels, y downwards
  int32_t left, right, middle;   // buttons held, 0 or 1
  float wheel;                   // notches this frame
  int32_t key_w, key_a, key_s, key_d, key_q, key_e;  // fly keys held
  int32_t shift, alt;            // modifiers held
  int32_t focus;                 // focus key held
  float dt;                      // frame time, seconds
};

// Object. The synchroniser may be null; a null document gives a null editor.
mvl_editor* mvl_editor_create(mvl_doc* doc, mvl_doc_sync* sync);
void mvl_editor_destroy(mvl_editor* ed);
mvl_doc* mvl_editor_doc(const mvl_editor* ed);

// Camera. A null vector keeps the stored one; viewport sizes count only when
// above 0. The angles follow eye and target whenever those are apart.
void mvl_editor_camera(mvl_editor* ed, const mvl_vec3* eye, const mvl_vec3* target, const mvl_vec3* up, float fov,
                       float znear, float zfar, float viewport_w, float viewport_h);
void mvl_editor_camera_viewport(mvl_editor* ed, float w, float h);
void mvl_editor_camera_viewport_rect(mvl_editor* ed, float x, float y, float w, float h);
// One navigation step: 1 while flying or while a mode is active, else 0.
int32_t mvl_editor_cam_update(mvl_editor* ed, const mvl_editor_input* in);
// Frames the selection, or every node with a body when nothing is selected.
void mvl_editor_cam_focus(mvl_editor* ed);
mvl_vec3 mvl_editor_cam_pivot(mvl_editor* ed);  // the orbit pivot
int32_t mvl_editor_cam_active(const mvl_editor* ed);
void mvl_editor_cam_speed(mvl_editor* ed, float speed);  // above 0 only
float mvl_editor_cam_speed_get(const mvl_editor* ed);

// Gizmo settings: mode 0 Move, 1 Rotate, 2 Scale; snap steps (rotation in
// degrees, 0 off); the gizmo's size on screen in pixels (above 1 only).
void mvl_editor_gizmo_mode(mvl_editor* ed, int32_t mode);
int32_t mvl_editor_gizmo_mode_get(const mvl_editor* ed);
void mvl_editor_snap(mvl_editor* ed, float translation, float rotation_degrees, float scale);
void mvl_editor_snap_get(const mvl_editor* ed, float* translation, float* rotation_degrees, float* scale);
void mvl_editor_gizmo_size(mvl_editor* ed, float pixels);
float mvl_editor_gizmo_size_get(const mvl_editor* ed);
int32_t mvl_editor_gizmo_hovered(const mvl_editor* ed);

// The ray through a window pixel and the pixel of a world point: one pair
// serves picking, the gizmo and every overlay. Any output may be null.
void mvl_editor_ray(const mvl_editor* ed, float x, float y, mvl_vec3* origin, mvl_vec3* direction);
// 1 when the point lies beyond the near distance in front of the camera.
int32_t mvl_editor_project(const mvl_editor* ed, mvl_vec3 point, float* x, float* y);
// The node whose body the ray through the pixel hits first; 0 for none or
// the ground.
uint32_t mvl_editor_pick(const mvl_editor* ed, float x, float y);

// Selection: an ordered list of ids without repeats. Additive selection
// toggles an id; otherwise the id (0: none) becomes the only one.
void mvl_editor_select(mvl_editor* ed, uint32_t id, int32_t additive);
void mvl_editor_deselect_all(mvl_editor* ed);
uint32_t mvl_editor_selection_count(const mvl_editor* ed);
uint32_t mvl_editor_selected(const mvl_editor* ed, uint32_t index);  // 0 out of range
int32_t mvl_editor_is_selected(const mvl_editor* ed, uint32_t id);
mvl_vec3 mvl_editor_selection_center(const mvl_editor* ed);
// Where a node is now: the document's world pose while editing, its body's
// while playing or paused. 1 on success; any output may be null.
int32_t mvl_editor_live_transform(const mvl_editor* ed, uint32_t id, mvl_vec3* position, mvl_quat* rotation,
                                  mvl_vec3* scale);
int32_t mvl_editor_live_position(const mvl_editor* ed, uint32_t id, mvl_vec3* position);

// Document operations, each one undo step (delete and duplicate end a running
// drag first, as a step of its own). Delete: 0, or -6 for an empty
// selection. Duplicate: the number of nodes made; the roots' copies become the
// selection. Undo and redo: 1 when a step moved.
int32_t mvl_editor_delete_selection(mvl_editor* ed);
uint32_t mvl_editor_duplicate_selection(mvl_editor* ed);
int32_t mvl_editor_undo(mvl_editor* ed);
int32_t mvl_editor_redo(mvl_editor* ed);
uint32_t mvl_editor_undo_depth(const mvl_editor* ed);
uint32_t mvl_editor_redo_depth(const mvl_editor* ed);
const char* mvl_editor_undo_name(const mvl_editor* ed);  // "" when none
// "tag name", the tag, the name, "Node <id>", or "?" for an unknown node; cut
// to size - 1 bytes.
void mvl_editor_node_label(const mvl_editor* ed, uint32_t id, char* buf, uint32_t size);
// 1 and the colour the node is drawn with, 0 when it has no render entity.
int32_t mvl_editor_node_color(const mvl_editor* ed, uint32_t id, mvl_vec3* color);
// Applies the document through the synchroniser; its count, 0 without one.
// While playing or paused this is how an edit made outside the editor's own
// operations (an inspector field, once its gesture commits) reaches the world.
uint32_t mvl_editor_resync(mvl_editor* ed);

// The transform gizmo around the selection centre, along the world axes.
// Handles: 0 none, 1 to 3 the X, Y and Z axes (rings in Rotate), 4 the XY, 5
// the XZ, 6 the YZ plane. The UI draws the lines the mouse hits.
struct mvl_gizmo_line {
  mvl_vec3 start;
  mvl_vec3 end;
  mvl_vec3 color;
  int32_t handle;
  int32_t highlighted;  // 1 on the dragged handle, else on the hovered one
};
// The gizmo's world size: its on-screen size at the selection centre's
// depth; 0 without a selection.
float mvl_editor_gizmo_scale(const mvl_editor* ed);
// Null lines: how many the mode has (27, or 96 in Rotate); else writes up to
// capacity and returns the number written. 0 without a selection.
uint32_t mvl_editor_gizmo_lines(const mvl_editor* ed, mvl_gizmo_line* lines, uint32_t capacity);
// The handle under a pixel: a plane square the pixel lies in, else the
// nearest line closer than 9 pixels, else 0.
int32_t mvl_editor_gizmo_hit(const mvl_editor* ed, float x, float y);
// Stores the hit handle as the hovered one, except while a drag runs.
void mvl_editor_gizmo_hover(mvl_editor* ed, float x, float y);

// Gizmo drags: one document transaction named after the mode ("Move",
// "Rotate", "Scale"), one undo step at the end when something changed. While
// playing or paused, Move and Rotate teleport the bodies and leave the
// document's poses alone; Scale writes the document and reaches the world
// when the drag ends. Cancel puts every node (and body) back.
void mvl_editor_drag_begin(mvl_editor* ed, int32_t handle, float x, float y);
void mvl_editor_drag_update(mvl_editor* ed, float x, float y);
void mvl_editor_drag_end(mvl_editor* ed);
void mvl_editor_drag_cancel(mvl_editor* ed);
int32_t mvl_editor_dragging(const mvl_editor* ed);
// Moves the selection's topmost nodes by an offset: one "Move" step while
// editing, a teleport of their bodies while playing or paused.
void mvl_editor_move_selection(mvl_editor* ed, mvl_vec3 offset);
// While playing or paused, teleports the node's body so that the node's
// origin stands at position with that rotation (the collider centre is
// added); the document is left alone. 1 when a body moved; 0 while editing
// or for a node without a body.
int32_t mvl_editor_set_live_pose(mvl_editor* ed, uint32_t node, mvl_vec3 position, mvl_quat rotation);

// Play mode: 0 edit, 1 playing, 2 paused. Play captures the document (from
// edit) and lets the world simulate; stop restores the capture; keep
// (apply_sim) pulls the simulated poses into the document as one "Apply
// simulation" step and captures again.
void mvl_editor_play(mvl_editor* ed);
void mvl_editor_pause(mvl_editor* ed);
void mvl_editor_stop(mvl_editor* ed);
int32_t mvl_editor_state_get(const mvl_editor* ed);
// Once per frame. Playing: advances the world (at most 8 ticks) and returns
// the ticks run, with the interpolation factor; editing: applies the
// document; alpha is 1 unless the world set it.
uint32_t mvl_editor_advance(mvl_editor* ed, double frame_seconds, float* alpha);
uint32_t mvl_editor_apply_sim(mvl_editor* ed);
// The timeline of the run: first..last are the ticks a scrub can reach (the
// latest tick played, back as far as the snapshots and the run's history
// go; an edit that reaches the world starts the history anew). While
// editing all three are the world's tick.
uint64_t mvl_editor_timeline_first(const mvl_editor* ed);
uint64_t mvl_editor_timeline_last(const mvl_editor* ed);
uint64_t mvl_editor_timeline_tick(const mvl_editor* ed);
// 1 when the world stands at the tick afterwards; 0 while editing or for a
// tick outside first..last, and then the world has not moved.
int32_t mvl_editor_scrub(mvl_editor* ed, uint64_t tick);
