// Gizmo drags: the mouse ray meets a plane through the pivot chosen at the
// press, and the motion on that plane becomes a move along the handle, a turn
// about its axis or a scale factor, snapped and applied to the selection's
// topmost nodes. While editing the result goes into the document inside the
// drag's one transaction. While playing or paused the world owns the poses:
// moves and turns teleport the bodies, and only Scale writes the document,
// which reaches the world once, when the drag ends.
#include <cmath>
#include <new>
#include <vector>

#include "editor/editor_internal.h"

namespace mvl {
namespace {

constexpr float kPi = 3.14159265358979f;
// Below this |d . n| a ring is seen so nearly edge-on that the ray meets its
// plane far away or not at all: the turn follows the mouse's angle instead.
constexpr float kEdgeOn = 0.12f;
constexpr float kMinScale = 0.01f;

constexpr mvl_vec3 kAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

bool axis_handle(int32_t handle) { return handle >= 1 && handle <= 3; }

// The nearest multiple of step, halves away from zero; no snapping for a
// step of 0 or less.
float snap(float value, float step) { return step > 0.0f ? std::round(value / step) * step : value; }

bool running(const mvl_editor* ed) { return ed->play_state != kEditing; }

const char* transaction_name(int32_t mode) { return mode == 1 ? "Rotate" : mode == 2 ? "Scale" : "Move"; }

// Where the ray through the pixel meets the plane through p with normal n.
bool ray_plane(const mvl_editor* ed, float x, float y, mvl_vec3 p, mvl_vec3 n, mvl_vec3& hit) {
  mvl_vec3 o, d;
  mvl_editor_ray(ed, x, y, &o, &d);
  const float dn = v_dot(d, n);
  if (std::fabs(dn) < 1e-6f) return false;
  const float s = v_dot(v_sub(p, o), n) / dn;
  if (s < 0.0f) return false;
  hit = v_add(o, v_scale(d, s));
  return true;
}

// The mouse's angle about the pivot's pixel.
bool screen_angle(const mvl_editor* ed, mvl_vec3 pivot, float x, float y, float& angle) {
  float px, py;
  if (!mvl_editor_project(ed, pivot, &px, &py)) return false;
  angle = std::atan2(y - py, x - px);
  return true;
}

// The axis a turn goes about: the handle's axis, or the plane's normal.
mvl_vec3 rotation_axis(const DragState& g) {
  if (axis_handle(g.handle)) return g.axes[g.handle - 1];
  if (g.handle > 3) return v_normalize(g.plane_normal);
  return {0.0f, 0.0f, 0.0f};
}

// What one update does to every dragged node.
struct Motion {
  enum Kind { none, rotate, scale, move } kind = none;
  mvl_quat turn{0.0f, 0.0f, 0.0f, 1.0f};
  mvl_vec3 factor{1.0f, 1.0f, 1.0f};
  mvl_vec3 delta{0.0f, 0.0f, 0.0f};
};

Motion turn_by(const mvl_editor* ed, mvl_vec3 axis, float angle) {
  if (v_is_zero(axis)) return {};
  Motion m;
  m.kind = Motion::rotate;
  m.turn = q_axis(axis, snap(angle, ed->snap_rotation * kPi / 180.0f));
  return m;
}

Motion motion_at(const mvl_editor* ed, float x, float y) {
  const DragState& g = ed->drag;
  if (g.edge_on) {
    float now;
    if (!screen_angle(ed, g.pivot, x, y, now)) return {};
    return turn_by(ed, rotation_axis(g), (now - g.start_screen_angle) * g.rotation_sign);
  }
  mvl_vec3 hit;
  if (!ray_plane(ed, x, y, g.pivot, g.plane_normal, hit)) return {};
  const mvl_vec3 a = v_sub(g.start_point, g.pivot);
  const mvl_vec3 b = v_sub(hit, g.pivot);
  Motion m;
  switch (ed->gizmo_mode) {
    case 1: {
      if (v_length(a) < 1e-5f || v_length(b) < 1e-5f) return {};
      const mvl_vec3 axis = rotation_axis(g);
      return turn_by(ed, axis, std::atan2(v_dot(axis, v_cross(a, b)), v_dot(a, b)));
    }
    case 2: {
      m.kind = Motion::scale;
      // The factor counts in gizmo sizes, so the same mouse motion scales
      // alike at any zoom.
      const auto factor = [&](float along) {
        const float f = snap(along / g.start_gizmo_scale + 1.0f, ed->snap_scale);
        return f < kMinScale ? kMinScale : f;
      };
      if (axis_handle(g.handle)) {
        const int k = g.handle - 1;
        const float f = factor(v_dot(v_sub(b, a), g.axes[k]));
        (k == 0 ? m.factor.x : k == 1 ? m.factor.y : m.factor.z) = f;
      } else {
        const float f = factor(v_length(b) - v_length(a));
        m.factor = {f, f, f};
      }
      return m;
    }
    default: {
      m.kind = Motion::move;
      mvl_vec3 delta = v_sub(b, a);
      if (axis_handle(g.handle)) delta = v_mul(delta, kAxes[g.handle - 1]);  // Move stands on the world axes
      m.delta = {snap(delta.x, ed->snap_translation), snap(delta.y, ed->snap_translation),
                 snap(delta.z, ed->snap_translation)};
      return m;
    }
  }
}

// The offset from the pivot with each of its parts along the gizmo's axes
// scaled by that axis's factor (on the world axes: per component).
mvl_vec3 scaled_offset(const mvl_vec3 (&axes)[3], mvl_vec3 offset, mvl_vec3 factor) {
  bool world = true;
  for (int k = 0; k < 3; ++k) {
    world = world && axes[k].x == kAxes[k].x && axes[k].y == kAxes[k].y && axes[k].z == kAxes[k].z;
  }
  if (world) return v_mul(offset, factor);
  const float f[3] = {factor.x, factor.y, factor.z};
  mvl_vec3 out{0.0f, 0.0f, 0.0f};
  for (int k = 0; k < 3; ++k) out = v_add(out, v_scale(axes[k], v_dot(offset, axes[k]) * f[k]));
  return out;
}

// Applies the motion to one item: its live pose, and while editing the
// document's pose; a scale goes into the document in every state.
void apply_to(mvl_editor* ed, DragItem& item, const Motion& m) {
  const mvl_vec3 pivot = ed->drag.pivot;
  switch (m.kind) {
    case Motion::rotate:
      item.live_position = v_add(pivot, q_rotate(m.turn, v_sub(item.start_position, pivot)));
      item.live_rotation = q_mul(m.turn, item.start_rotation);
      break;
    case Motion::scale: {
      mvl_node_desc d;
      if (mvl_doc_get(ed->doc, item.node, &d) == MVL_OK) {
        d.scale = v_mul(item.start_scale, m.factor);
        mvl_doc_set(ed->doc, item.node, &d);
      }
      item.live_position = v_add(pivot, scaled_offset(ed->drag.axes, v_sub(item.start_position, pivot), m.factor));
      item.live_rotation = item.start_rotation;
      break;
    }
    case Motion::move:
      item.live_position = v_add(item.start_position, m.delta);
      item.live_rotation = item.start_rotation;
      break;
    case Motion::none:
      return;
  }
  item.live = 1;
  if (running(ed)) return;
  mvl_doc_set_world_position(ed->doc, item.node, item.live_position);
  if (m.kind == Motion::rotate) mvl_doc_set_world_rotation(ed->doc, item.node, item.live_rotation);
}

// Items whose node has no selected ancestor: the others follow their parents.
template <typename Fn>
void for_root_items(mvl_editor* ed, Fn&& fn) {
  const uint32_t count = mvl_doc_count(ed->doc);
  for (DragItem& item : ed->drag.items) {
    if (!has_selected_ancestor(ed, item.node, count)) fn(item);
  }
}

// A node's origin to put its body at once a drag is over.
struct Placement {
  uint32_t node;
  mvl_vec3 position;
  mvl_quat rotation;
};

// The end of a drag, kept or undone.
void finish_drag(mvl_editor* ed, bool keep) {
  DragState& g = ed->drag;
  if (!g.dragging) return;
  // During a run the moved bodies are the world's, and aborting the
  // transaction puts only the document back: a cancel sends them back to
  // where the drag found them. A kept Scale drag leaves each node where it
  // stands, but its body was placed with the collider centre at the
  // document's new scale while the synchroniser respawns it from the old
  // one. Both are placed once the document holds the final scale and the
  // world the bodies made for it.
  std::vector<Placement> places;
  if (running(ed) && (!keep || ed->gizmo_mode == 2)) {
    try {
      for_root_items(ed, [&](DragItem& item) {
        if (!item.live) return;
        Placement p{item.node, item.start_position, item.start_rotation};
        if (!keep || mvl_editor_live_transform(ed, item.node, &p.position, &p.rotation, nullptr)) places.push_back(p);
      });
    } catch (const std::bad_alloc&) {
      places.clear();
    }
  }
  g.dragging = 0;
  g.edge_on = 0;
  g.handle = 0;
  g.items.clear();
  keep ? mvl_doc_commit(ed->doc) : mvl_doc_abort(ed->doc);
  sync_document(ed);
  for (const Placement& p : places) mvl_editor_set_live_pose(ed, p.node, p.position, p.rotation);
}

}  // namespace
}  // namespace mvl

using namespace mvl;

void mvl_editor_drag_begin(mvl_editor* ed, int32_t handle, float x, float y) {
  if (!ed || ed->selection.size() == 0 || handle == 0 || ed->drag.dragging) return;
  DragState& g = ed->drag;
  g.items.clear();
  try {
    g.items.reserve(ed->selection.size());
    for (uint32_t id : ed->selection.ids()) {
      mvl_node_desc d;
      if (mvl_doc_get(ed->doc, id, &d) != MVL_OK) continue;
      DragItem item;
      item.node = id;
      if (!mvl_editor_live_transform(ed, id, &item.start_position, &item.start_rotation, nullptr))
        mvl_doc_world_transform(ed->doc, id, &item.start_position, &item.start_rotation, nullptr);
      item.start_scale = d.scale;
      g.items.push_back(item);
    }
  } catch (const std::bad_alloc&) {
    g.items.clear();
  }
  if (g.items.empty()) return;

  const mvl_vec3 p = mvl_editor_selection_center(ed);
  mvl_vec3 o, d;
  mvl_editor_ray(ed, x, y, &o, &d);
  const mvl_vec3 v = v_normalize(v_sub(ed->cam.eye, p));
  // The axes the handles were drawn along.
  mvl_vec3 axes[3];
  gizmo_axes(ed, axes);
  mvl_vec3 n = v;
  if (handle >= 4 && handle <= 6) {
    // XY, XZ and YZ face along Z, Y and X.
    n = axes[6 - handle];
  } else if (axis_handle(handle)) {
    const mvl_vec3 e = axes[handle - 1];
    // Move and Scale: the plane holds the axis and faces the camera as far
    // as it can. Rotate: the ring's own plane.
    const mvl_vec3 m = ed->gizmo_mode == 1 ? e : v_cross(e, v_cross(v, e));
    n = v_dot(m, m) < 1e-8f ? v : v_normalize(m);
  }

  bool edge_on = false;
  float start_angle = 0.0f;
  mvl_vec3 start{0.0f, 0.0f, 0.0f};
  if (ed->gizmo_mode == 1 && std::fabs(v_dot(d, n)) < kEdgeOn) {
    if (!screen_angle(ed, p, x, y, start_angle)) {
      g.items.clear();
      return;
    }
    edge_on = true;
  } else if (!ray_plane(ed, x, y, p, n, start)) {
    g.items.clear();
    return;
  }

  g.dragging = 1;
  g.edge_on = edge_on ? 1 : 0;
  g.start_screen_angle = start_angle;
  g.rotation_sign = edge_on && v_dot(v, n) >= 0.0f ? -1.0f : 1.0f;
  g.handle = handle;
  g.pivot = p;
  for (int k = 0; k < 3; ++k) g.axes[k] = axes[k];
  g.plane_normal = n;
  g.start_point = start;
  const float s = gizmo_scale_at(ed, p);
  g.start_gizmo_scale = s > 1e-4f ? s : 1.0f;
  mvl_doc_begin(ed->doc, transaction_name(ed->gizmo_mode));
}

void mvl_editor_drag_update(mvl_editor* ed, float x, float y) {
  if (!ed || !ed->drag.dragging) return;
  const Motion m = motion_at(ed, x, y);
  if (m.kind == Motion::none) return;
  for_root_items(ed, [&](DragItem& item) { apply_to(ed, item, m); });
  if (!running(ed)) {
    sync_document(ed);
    return;
  }
  for_root_items(ed, [&](DragItem& item) {
    if (item.live) mvl_editor_set_live_pose(ed, item.node, item.live_position, item.live_rotation);
  });
}

void mvl_editor_drag_end(mvl_editor* ed) {
  if (ed) finish_drag(ed, true);
}

void mvl_editor_drag_cancel(mvl_editor* ed) {
  if (ed) finish_drag(ed, false);
}

int32_t mvl_editor_dragging(const mvl_editor* ed) { return ed && ed->drag.dragging ? 1 : 0; }

void mvl_editor_move_selection(mvl_editor* ed, mvl_vec3 offset) {
  if (!ed || ed->selection.size() == 0) return;
  std::vector<uint32_t> roots;
  try {
    roots = selection_roots(ed);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (running(ed)) {
    for (uint32_t id : roots) {
      mvl_vec3 p;
      mvl_quat q;
      if (mvl_editor_live_transform(ed, id, &p, &q, nullptr)) mvl_editor_set_live_pose(ed, id, v_add(p, offset), q);
    }
    return;
  }
  mvl_doc_begin(ed->doc, "Move");
  for (uint32_t id : roots) {
    mvl_vec3 p;
    if (mvl_doc_world_transform(ed->doc, id, &p, nullptr, nullptr) == MVL_OK)
      mvl_doc_set_world_position(ed->doc, id, v_add(p, offset));
  }
  mvl_doc_commit(ed->doc);
  sync_document(ed);
}

int32_t mvl_editor_set_live_pose(mvl_editor* ed, uint32_t node, mvl_vec3 position, mvl_quat rotation) {
  if (!ed || !running(ed)) return 0;
  mvl_world* world = editor_world(ed);
  const uint32_t entity = mvl_doc_sync_entity(ed->sync, node);
  const uint32_t body = entity ? mvl_scene_body(mvl_doc_sync_scene(ed->sync), entity) : 0;
  mvl_node_desc d;
  if (!world || !body || mvl_doc_get(ed->doc, node, &d) != MVL_OK) return 0;
  if (!v_is_zero(d.center)) {
    // The body sits at the collider's centre, given in the node's scaled frame.
    mvl_vec3 scale{1.0f, 1.0f, 1.0f};
    mvl_doc_world_transform(ed->doc, node, nullptr, nullptr, &scale);
    position = v_add(position, q_rotate(rotation, v_mul(d.center, scale)));
  }
  if (mvl_body_set_transform(world, body, position, rotation) != MVL_OK) return 0;
  restart_history(ed);
  return 1;
}
