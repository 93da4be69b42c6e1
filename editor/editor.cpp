// The editor object: creation and destruction, and the small settings the
// editor UI and the host set and read (fly speed, gizmo mode, snapping, gizmo
// size).
#include <new>

#include "editor/editor_internal.h"

mvl_editor* mvl_editor_create(mvl_doc* doc, mvl_doc_sync* sync) {
  if (!doc) return nullptr;
  mvl_editor* ed = new (std::nothrow) mvl_editor;
  if (!ed) return nullptr;
  ed->doc = doc;
  ed->sync = sync;
  return ed;
}

void mvl_editor_destroy(mvl_editor* ed) {
  if (!ed) return;
  mvl_doc_state_free(ed->captured);
  delete ed;
}

mvl_doc* mvl_editor_doc(const mvl_editor* ed) { return ed ? ed->doc : nullptr; }

void mvl_editor_cam_speed(mvl_editor* ed, float speed) {
  if (ed && speed > 0.0f) ed->cam.fly_speed = speed;
}

float mvl_editor_cam_speed_get(const mvl_editor* ed) { return ed ? ed->cam.fly_speed : 0.0f; }

void mvl_editor_gizmo_mode(mvl_editor* ed, int32_t mode) {
  // Only the three modes exist; anything else would leave the gizmo without
  // lines or handles. A running drag keeps the mode it began in: its plane,
  // its motion and the name of its step were chosen for that mode.
  if (ed && !ed->drag.dragging && mode >= 0 && mode <= 2) ed->gizmo_mode = mode;
}

int32_t mvl_editor_gizmo_mode_get(const mvl_editor* ed) { return ed ? ed->gizmo_mode : 0; }

void mvl_editor_snap(mvl_editor* ed, float translation, float rotation_degrees, float scale) {
  if (!ed) return;
  ed->snap_translation = translation;
  ed->snap_rotation = rotation_degrees;
  ed->snap_scale = scale;
}

void mvl_editor_snap_get(const mvl_editor* ed, float* translation, float* rotation_degrees, float* scale) {
  if (translation) *translation = ed ? ed->snap_translation : 0.0f;
  if (rotation_degrees) *rotation_degrees = ed ? ed->snap_rotation : 0.0f;
  if (scale) *scale = ed ? ed->snap_scale : 0.0f;
}

void mvl_editor_gizmo_size(mvl_editor* ed, float pixels) {
  if (ed && pixels > 1.0f) ed->gizmo_size = pixels;
}

float mvl_editor_gizmo_size_get(const mvl_editor* ed) { return ed ? ed->gizmo_size : 0.0f; }

int32_t mvl_editor_gizmo_hovered(const mvl_editor* ed) { return ed ? ed->hovered_handle : 0; }
