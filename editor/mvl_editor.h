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

// Document operations, each one undo step. Delete: 0, or -6 for an empty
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
uint32_t mvl_editor_resync(mvl_editor* ed);
