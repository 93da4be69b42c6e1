// The editor camera: its pose and projection, the angles derived from eye and
// target, the four navigation modes (fly, pan, orbit, dolly) with the wheel,
// focusing the selection or the scene, and the orbit pivot.
//
// The host re-derives the angles every frame from the camera's eye and pivot,
// so every step here ends by applying the angles: target = eye + forward x
// distance, exactly, whatever the mode moved.
#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/editor_internal.h"

namespace mvl {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kPitchLimit = 1.5533f;  // just under 90 degrees
constexpr float kTurnPerPixel = 0.005f;
constexpr float kMaxStep = 0.1f;  // seconds: a stalled frame flies no further than this

float half_fov_tan(const EditorCamera& c) { return std::tan(kPi * c.fov / 360.0f); }

void apply_angles(EditorCamera& c) { c.target = v_add(c.eye, v_scale(angle_forward(c.yaw, c.pitch), c.distance)); }

int32_t choose_mode(const mvl_editor_input& in) {
  if (in.alt) {
    if (in.left) return kCamOrbit;
    if (in.right) return kCamDolly;
    if (in.middle) return kCamPan;
    return kCamNone;
  }
  if (in.right) return kCamFly;
  if (in.middle) return kCamPan;
  return kCamNone;
}

// Moves the eye by the mouse motion of this step in the given mode.
void navigate(EditorCamera& c, int32_t mode, float dx, float dy) {
  const Basis b = angle_basis(c);
  switch (mode) {
    case kCamFly:
      c.yaw += dx * kTurnPerPixel;
      c.pitch -= dy * kTurnPerPixel;
      break;
    case kCamOrbit: {
      const mvl_vec3 pivot = v_add(c.eye, v_scale(b.forward, c.distance));
      c.yaw += dx * kTurnPerPixel;
      c.pitch = std::clamp(c.pitch - dy * kTurnPerPixel, -kPitchLimit, kPitchLimit);
      c.eye = v_sub(pivot, v_scale(angle_forward(c.yaw, c.pitch), c.distance));
      break;
    }
    case kCamPan: {
      float k = 2.0f * c.distance * half_fov_tan(c);
      if (c.viewport_h > 0.0f) k /= c.viewport_h;
      c.eye = v_add(c.eye, v_add(v_scale(b.right, -dx * k), v_scale(b.up, dy * k)));
      break;
    }
    case kCamDolly:
      c.eye = v_add(c.eye, v_scale(b.forward, (dx - dy) * 0.01f * std::max(c.distance, 1.0f)));
      break;
    default: break;
  }
}

void fly(EditorCamera& c, const mvl_editor_input& in, float step) {
  const Basis b = angle_basis(c);
  mvl_vec3 move{0.0f, 0.0f, 0.0f};
  if (in.key_w) move = v_add(move, b.forward);
  if (in.key_s) move = v_sub(move, b.forward);
  if (in.key_d) move = v_add(move, b.right);
  if (in.key_a) move = v_sub(move, b.right);
  if (in.key_e) move.y += 1.0f;
  if (in.key_q) move.y -= 1.0f;
  if (v_dot(move, move) > 1e-8f) {
    const float speed = in.shift ? c.fly_speed * 3.0f : c.fly_speed;
    c.eye = v_add(c.eye, v_scale(v_normalize(move), step * speed));
  }
  if (in.wheel != 0.0f) c.fly_speed = std::clamp(c.fly_speed * std::pow(1.2f, in.wheel), 0.05f, 500.0f);
}

// The wheel outside fly mode: towards the target, which stays put until the
// distance reaches its floor; from there the eye keeps moving and carries it.
void wheel_dolly(EditorCamera& c, float wheel) {
  if (wheel == 0.0f) return;
  const float s = wheel * 0.12f * std::max(c.distance, 0.5f);
  c.eye = v_add(c.eye, v_scale(angle_forward(c.yaw, c.pitch), s));
  c.distance = std::max(0.5f, c.distance - s);
}

}  // namespace

Basis basis_along(mvl_vec3 forward, mvl_vec3 up_reference) {
  Basis b;
  b.forward = v_normalize(forward);
  b.right = v_normalize(v_cross(b.forward, up_reference));
  if (v_is_zero(b.right)) b.right = v_normalize(v_cross(b.forward, {0.0f, 0.0f, -1.0f}));
  b.up = v_cross(b.right, b.forward);
  return b;
}

Basis look_basis(const EditorCamera& c) { return basis_along(v_sub(c.target, c.eye), c.up); }

mvl_vec3 angle_forward(float yaw, float pitch) {
  const float cp = std::cos(pitch);
  return {std::sin(yaw) * cp, std::sin(pitch), -std::cos(yaw) * cp};
}

Basis angle_basis(const EditorCamera& c) { return basis_along(angle_forward(c.yaw, c.pitch), {0.0f, 1.0f, 0.0f}); }

void derive_angles(EditorCamera& c) {
  const mvl_vec3 d = v_sub(c.target, c.eye);
  const float len = v_length(d);
  if (len > 1e-5f) {
    const mvl_vec3 n = v_scale(d, 1.0f / len);
    c.distance = len;
    c.yaw = std::atan2(n.x, -n.z);
    c.pitch = std::asin(std::clamp(n.y, -1.0f, 1.0f));
  }
  c.angles_valid = 1;
}

void derive_angles_if_needed(EditorCamera& c) {
  if (!c.angles_valid) derive_angles(c);
}

}  // namespace mvl

using namespace mvl;

void mvl_editor_camera(mvl_editor* ed, const mvl_vec3* eye, const mvl_vec3* target, const mvl_vec3* up, float fov,
                       float znear, float zfar, float viewport_w, float viewport_h) {
  if (!ed) return;
  EditorCamera& c = ed->cam;
  if (eye) c.eye = *eye;
  if (target) c.target = *target;
  if (up) c.up = *up;
  c.fov = fov;
  c.znear = znear;
  c.zfar = zfar;
  if (viewport_w > 0.0f) c.viewport_w = viewport_w;
  if (viewport_h > 0.0f) c.viewport_h = viewport_h;
  // Coinciding eye and target keep the angles they had.
  if (v_length(v_sub(c.target, c.eye)) > 1e-5f) derive_angles(c);
}

void mvl_editor_camera_viewport(mvl_editor* ed, float w, float h) {
  if (!ed) return;
  if (w > 0.0f) ed->cam.viewport_w = w;
  if (h > 0.0f) ed->cam.viewport_h = h;
}

void mvl_editor_camera_viewport_rect(mvl_editor* ed, float x, float y, float w, float h) {
  if (!ed) return;
  ed->cam.viewport_x = x;
  ed->cam.viewport_y = y;
  mvl_editor_camera_viewport(ed, w, h);
}

int32_t mvl_editor_cam_update(mvl_editor* ed, const mvl_editor_input* in) {
  if (!ed || !in) return 0;
  EditorCamera& c = ed->cam;
  derive_angles_if_needed(c);
  const float step = in->dt > 0.0f ? std::min(in->dt, kMaxStep) : 1.0f / 60.0f;

  const uint8_t focus = in->focus ? 1 : 0;
  if (focus && !c.focus_down) mvl_editor_cam_focus(ed);
  c.focus_down = focus;

  // A new mode takes the mouse where it is as its reference, so changing
  // buttons never jumps the camera.
  const int32_t mode = choose_mode(*in);
  if (mode != c.mode) {
    c.mode = mode;
    c.last_mouse_x = in->mouse_x;
    c.last_mouse_y = in->mouse_y;
  }
  const float dx = in->mouse_x - c.last_mouse_x;
  const float dy = in->mouse_y - c.last_mouse_y;
  c.last_mouse_x = in->mouse_x;
  c.last_mouse_y = in->mouse_y;

  navigate(c, mode, dx, dy);
  c.pitch = std::clamp(c.pitch, -kPitchLimit, kPitchLimit);

  if (mode == kCamFly) {
    fly(c, *in, step);
    apply_angles(c);
    return 1;
  }
  wheel_dolly(c, in->wheel);
  apply_angles(c);
  return mode != kCamNone ? 1 : 0;
}

void mvl_editor_cam_focus(mvl_editor* ed) {
  if (!ed) return;
  EditorCamera& c = ed->cam;
  derive_angles_if_needed(c);
  mvl_vec3 centre{0.0f, 0.0f, 0.0f};
  float radius = 2.0f;
  if (ed->selection.size() > 0) {
    centre = mvl_editor_selection_center(ed);
    radius = 0.0f;
    for (uint32_t id : ed->selection.ids()) {
      mvl_node_desc d;
      if (mvl_doc_get(ed->doc, id, &d) != MVL_OK) continue;
      mvl_vec3 p{0.0f, 0.0f, 0.0f};
      mvl_vec3 s{1.0f, 1.0f, 1.0f};
      mvl_doc_world_transform(ed->doc, id, &p, nullptr, &s);
      const float h = std::max({std::fabs(d.extent.x * s.x), std::fabs(d.extent.y * s.y), std::fabs(d.extent.z * s.z)});
      radius = std::max(radius, h + v_length(v_sub(p, centre)));
    }
    radius = std::max(radius, 0.5f);
  } else {
    // Everything with a body, in hierarchy order: one bounded pass over the
    // document's own list.
    std::vector<uint32_t> ids(mvl_doc_count(ed->doc));
    ids.resize(mvl_doc_nodes(ed->doc, ids.data(), uint32_t(ids.size())));
    bool any = false;
    mvl_vec3 lo{0.0f, 0.0f, 0.0f};
    mvl_vec3 hi{0.0f, 0.0f, 0.0f};
    for (uint32_t id : ids) {
      mvl_node_desc d;
      mvl_vec3 p{0.0f, 0.0f, 0.0f};
      if (mvl_doc_get(ed->doc, id, &d) != MVL_OK || d.nobody) continue;
      if (mvl_doc_world_transform(ed->doc, id, &p, nullptr, nullptr) != MVL_OK) continue;
      lo = any ? mvl_vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)} : p;
      hi = any ? mvl_vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)} : p;
      any = true;
    }
    if (any) {
      centre = v_scale(v_add(lo, hi), 0.5f);
      radius = std::max(0.5f, v_length(v_sub(hi, lo)) * 0.5f);
    }
  }
  c.distance = radius / std::max(std::sin(kPi * c.fov / 360.0f), 0.05f) * 1.15f;
  c.eye = v_sub(centre, v_scale(angle_forward(c.yaw, c.pitch), c.distance));
  apply_angles(c);
}

mvl_vec3 mvl_editor_cam_pivot(mvl_editor* ed) {
  if (!ed) return {0.0f, 0.0f, 0.0f};
  // Before any camera call the stored angles do not yet describe eye and
  // target; the pivot is then the target, as it is afterwards.
  derive_angles_if_needed(ed->cam);
  return v_add(ed->cam.eye, v_scale(angle_forward(ed->cam.yaw, ed->cam.pitch), ed->cam.distance));
}

int32_t mvl_editor_cam_active(const mvl_editor* ed) { return ed && ed->cam.mode != kCamNone ? 1 : 0; }
