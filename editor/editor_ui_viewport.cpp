// Who gets the mouse after the UI frame: the UI (a widget under it or a
// claim this frame, or the mouse outside the Scene view), the editor camera
// (right and middle button, wheel, Alt with left), a collider face being
// dragged, the gizmo, or picking. And the collider resizing of the collider
// edit mode: a face handle moves one face of the first selected node's
// collider along its axis while the opposite face stays, all in one
// "Resize collider" step.
//
// A press is the left button's edge as the routing last saw it; a drag that
// started keeps the mouse wherever it goes, and the camera taking the input
// cancels it.
#include <cmath>

#include "editor/editor_internal.h"
#include "editor/editor_ui_internal.h"

namespace {

constexpr float kFaceGrabPixels = 10.0f;
constexpr float kMinFaceExtent = 0.005f;

// The Scene view's rectangle of the last frame. A press elsewhere (the
// status bar, a tab strip, a panel whose root the hover has not reached
// yet) belongs to the 3D view no more than one on a widget does.
bool over_viewport(const mvl_editor_ui* eu, float x, float y) {
  const float* v = eu->viewport;
  return v[2] > 0.0f && v[3] > 0.0f && x >= v[0] && x < v[0] + v[2] && y >= v[1] && y < v[1] + v[3];
}

bool ui_has_mouse(const mvl_editor_ui* eu, float x, float y) {
  return mvl_ui_wants_mouse(eu->ui) != 0 || !over_viewport(eu, x, y);
}

// The extent component a face of a shape drives: curved shapes take their
// radius from X, so every face of a sphere and the Z faces of capsules and
// cylinders change the radius, as the wireframe draws it.
int component_of_face(int32_t shape, int axis) {
  if (shape == 1) return 0;
  if ((shape == 2 || shape == 4) && axis == 2) return 0;
  return axis;
}

float& component(mvl_vec3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
float component(const mvl_vec3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

void end_face_drag(mvl_editor_ui* eu) {
  eu->face_axis = -1;
  mvl::commit_gesture(eu, eu->resize_edit_open);
}

// A face drag the camera interrupts: the collider goes back as it was.
void cancel_face_drag(mvl_editor_ui* eu) {
  if (eu->face_axis < 0) return;
  eu->face_axis = -1;
  if (!eu->resize_edit_open) return;
  mvl_doc_abort(mvl_editor_doc(eu->editor));
  eu->resize_edit_open = false;
  if (mvl_editor_state_get(eu->editor) == 0) mvl_editor_resync(eu->editor);
}

// Starts a drag on the face handle nearest the pixel (under 10 pixels; the
// first in handle order wins a tie).
bool start_face_drag(mvl_editor_ui* eu, const mvl::ColliderFrame& f, float x, float y) {
  mvl_vec3 handles[6];
  mvl::face_handles(f, handles);
  int best = -1;
  float best_distance = kFaceGrabPixels;
  for (int i = 0; i < 6; ++i) {
    float hx, hy;
    if (!mvl_editor_project(eu->editor, handles[i], &hx, &hy)) continue;
    const float distance = std::hypot(hx - x, hy - y);
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  if (best < 0) return false;
  eu->last_drag_mouse[0] = x;
  eu->last_drag_mouse[1] = y;
  eu->face_axis = best / 2;
  eu->face_sign = best % 2 ? 1 : -1;
  mvl_doc_begin(mvl_editor_doc(eu->editor), "Resize collider");
  eu->resize_edit_open = true;
  return true;
}

// One step of a face drag: the mouse's motion along the face's axis on
// screen, in world units, moves the face outward or inward.
void step_face_drag(mvl_editor_ui* eu, uint32_t node, const mvl::ColliderFrame& f, float x, float y) {
  mvl_editor* ed = eu->editor;
  const int axis = eu->face_axis;
  const float sign = static_cast<float>(eu->face_sign);
  const mvl_vec3 unit[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  const mvl_vec3 d = mvl::q_rotate(f.rotation, unit[axis]);
  const mvl_vec3 face = mvl::v_add(f.centre, mvl::v_scale(d, sign * component(f.half, axis)));
  float s0x, s0y, s1x, s1y;
  if (!mvl_editor_project(ed, face, &s0x, &s0y) ||
      !mvl_editor_project(ed, mvl::v_add(face, mvl::v_scale(d, 0.5f)), &s1x, &s1y))
    return;
  // The screen motion of half a world unit along the axis.
  const float wx = s1x - s0x, wy = s1y - s0y, wlen = std::hypot(wx, wy);
  if (wlen < 0.5f) return;
  float delta =
      ((x - eu->last_drag_mouse[0]) * wx + (y - eu->last_drag_mouse[1]) * wy) / wlen * 0.5f / wlen * sign;
  eu->last_drag_mouse[0] = x;
  eu->last_drag_mouse[1] = y;
  if (delta == 0.0f) return;

  mvl_doc* doc = mvl_editor_doc(ed);
  mvl_node_desc desc;
  if (mvl_doc_get(doc, node, &desc) != MVL_OK) return;
  const mvl_node_desc before = desc;
  const int comp = component_of_face(desc.shape, axis);
  const float comp_scale = std::fabs(component(f.scale, comp));
  const float axis_scale = std::fabs(component(f.scale, axis));
  if (comp_scale >= 1e-4f) delta /= comp_scale;
  float& extent = component(desc.extent, comp);
  const float grown = std::fmax(kMinFaceExtent, extent + 0.5f * delta) - extent;
  extent += grown;
  // The centre follows by the growth along the dragged axis, so that the
  // opposite face stays where it is.
  float shift = comp_scale >= 1e-4f ? grown * comp_scale : grown;
  if (axis_scale >= 1e-4f) shift /= axis_scale;
  component(desc.center, axis) += sign * shift;
  mvl::keep_look(desc, before);
  mvl_doc_set(doc, node, &desc);
  // During a run the world takes the resized collider when the drag commits.
  if (mvl_editor_state_get(ed) == 0) mvl_editor_resync(ed);
}

// The face drag of the collider edit mode; true when it used the input.
bool collider_edit_input(mvl_editor_ui* eu, float x, float y, int32_t left) {
  mvl_editor* ed = eu->editor;
  const uint32_t node = mvl_editor_selected(ed, 0);
  mvl::ColliderFrame f;
  const bool framed = node != 0 && mvl::collider_of(ed, node, &f);
  if (eu->face_axis < 0) {
    // Turning the mode off ends no drag, but starts none either.
    if (!eu->collider_edit || !framed || !left) return false;
    return start_face_drag(eu, f, x, y);
  }
  if (!left) {
    end_face_drag(eu);
  } else if (framed) {
    // A node that vanished changes nothing more; the release still commits.
    step_face_drag(eu, node, f, x, y);
  }
  return true;
}

int32_t pick_alone(mvl_editor* ed, float x, float y) {
  mvl_editor_select(ed, mvl_editor_pick(ed, x, y), 0);
  return 1;
}

int32_t drag_step(mvl_editor_ui* eu, float x, float y, bool held) {
  if (held) {
    mvl_editor_drag_update(eu->editor, x, y);
  } else {
    mvl_editor_drag_end(eu->editor);
    eu->gizmo_dragging = false;
  }
  return 1;
}

}  // namespace

int32_t mvl_editor_ui_viewport(mvl_editor_ui* eu, const mvl_editor_input* input) {
  if (!eu || !input) return 0;
  mvl_editor* ed = eu->editor;
  eu->right_was_down = input->right != 0;
  if (eu->game_view) {
    // The Game tab gives the editor nothing.
    eu->left_was_down = input->left != 0;
    return 0;
  }
  // A navigation that has started keeps its buttons over panels; one that
  // has not cannot start there.
  mvl_editor_input view = *input;
  if (ui_has_mouse(eu, input->mouse_x, input->mouse_y) && !mvl_editor_cam_active(ed)) {
    view.right = 0;
    view.middle = 0;
    view.wheel = 0.0f;
    if (view.alt) view.left = 0;
  }
  if (mvl_editor_cam_update(ed, &view)) {
    if (mvl_editor_dragging(ed)) mvl_editor_drag_cancel(ed);
    eu->gizmo_dragging = false;
    cancel_face_drag(eu);
    // The button as it is: a left button still held when the camera lets go
    // is no new press.
    eu->left_was_down = input->left != 0;
    return 1;
  }
  // Alt turns the left button into the camera's.
  const int32_t left = input->alt ? 0 : input->left;
  return mvl_editor_ui_viewport_input(eu, input->mouse_x, input->mouse_y, left);
}

int32_t mvl_editor_ui_viewport_input(mvl_editor_ui* eu, float x, float y, int32_t left) {
  if (!eu) return 0;
  mvl_editor* ed = eu->editor;
  const bool held = left != 0;
  const bool pressed = held && !eu->left_was_down;
  const bool wanted = ui_has_mouse(eu, x, y);
  // A press that reaches the view starts a gesture of its own. An inspector
  // edit open at that moment was made by this very press ending a typed
  // field; the drag or pick it starts must not fold into that step.
  if (!held || (pressed && !wanted)) mvl::commit_gesture(eu, eu->inspector_edit_open);
  eu->left_was_down = held;
  if (eu->game_view) return 0;

  if (eu->face_axis >= 0) {
    collider_edit_input(eu, x, y, left);
    return 1;
  }
  if (eu->collider_edit) {
    if (!wanted && pressed) {
      if (collider_edit_input(eu, x, y, left)) return 1;
      if (!eu->gizmo_dragging) return pick_alone(ed, x, y);
    } else if (!eu->gizmo_dragging) {
      return 0;
    }
    return drag_step(eu, x, y, held);
  }
  if (eu->gizmo_dragging) return drag_step(eu, x, y, held);
  if (wanted) return 0;
  if (!pressed) {
    mvl_editor_gizmo_hover(ed, x, y);
    return 0;
  }
  const int32_t handle = mvl_editor_gizmo_hit(ed, x, y);
  if (handle == 0) return pick_alone(ed, x, y);
  mvl_editor_drag_begin(ed, handle, x, y);
  eu->gizmo_dragging = mvl_editor_dragging(ed) != 0;
  return 1;
}

int32_t mvl_editor_ui_collider_edit(const mvl_editor_ui* eu) { return eu ? eu->collider_edit : 0; }

void mvl_editor_ui_collider_edit_set(mvl_editor_ui* eu, int32_t on) {
  if (eu) eu->collider_edit = on != 0 ? 1 : 0;
}

void mvl_editor_ui_end_gestures(mvl_editor_ui* eu) {
  if (!eu) return;
  eu->face_axis = -1;
  mvl::commit_gesture(eu, eu->resize_edit_open);
  mvl::commit_gesture(eu, eu->inspector_edit_open);
}
