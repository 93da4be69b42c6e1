// Over the Scene view's 3D picture, as UI lines clipped to the viewport: the
// collider wireframes of the selection (with the face handles of the first
// node while its collider is being edited), a frustum sign for every scene
// camera, and the transform gizmo. The geometry is built in world space and
// projected through the editor's one projection; a line is drawn only when
// both its ends project. It also finds the Game view's camera. Nothing here
// changes the document.
#include <cmath>
#include <cstring>

#include "editor/editor_internal.h"
#include "editor/editor_ui_internal.h"

namespace {

using mvl::WireSegment;

constexpr uint32_t kColliderColour = 0xff8ff08fu;
constexpr uint32_t kActiveFace = 0xffffffffu;
constexpr uint32_t kSelectedCamera = 0xffffffffu;
constexpr uint32_t kCamera = 0xffb0b0b0u;
constexpr float kTwoPi = 6.2831853f;
constexpr int kCircleSegments = 24;

constexpr mvl_vec3 kAxis[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

// The frame's point at a local offset.
mvl_vec3 local_point(const mvl::ColliderFrame& f, mvl_vec3 offset) {
  return mvl::v_add(f.centre, mvl::q_rotate(f.rotation, offset));
}

// The first `segments` of the 24 equal parts of a circle of radius r around
// a local centre in the plane of the local directions u and v, starting on u
// and turning towards v: all 24 make the circle, 12 the half from u to -u.
void wire_arc(const mvl::ColliderFrame& f, mvl_vec3 centre, mvl_vec3 u, mvl_vec3 v, float r, int segments,
              std::vector<WireSegment>& out) {
  auto at = [&](int k) {
    const float t = kTwoPi * static_cast<float>(k) / static_cast<float>(kCircleSegments);
    return local_point(f, mvl::v_add(centre, mvl::v_add(mvl::v_scale(u, r * std::cos(t)),
                                                        mvl::v_scale(v, r * std::sin(t)))));
  };
  mvl_vec3 previous = at(0);
  for (int k = 1; k <= segments; ++k) {
    const mvl_vec3 next = at(k);
    out.push_back({previous, next});
    previous = next;
  }
}

void wire_circle(const mvl::ColliderFrame& f, mvl_vec3 centre, mvl_vec3 u, mvl_vec3 v, float r,
                 std::vector<WireSegment>& out) {
  wire_arc(f, centre, u, v, r, kCircleSegments, out);
}

// Corner k at (+-hx, +-hy, +-hz), + on x for bit 0, on y for bit 1, on z
// for bit 2; the twelve edges join corners that differ in one bit.
void wire_box(const mvl::ColliderFrame& f, std::vector<WireSegment>& out) {
  static constexpr int EDGES[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                       {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  mvl_vec3 corner[8];
  for (int k = 0; k < 8; ++k) {
    const mvl_vec3 offset = {(k & 1) ? f.half.x : -f.half.x, (k & 2) ? f.half.y : -f.half.y,
                             (k & 4) ? f.half.z : -f.half.z};
    corner[k] = local_point(f, offset);
  }
  for (const auto& e : EDGES) out.push_back({corner[e[0]], corner[e[1]]});
}

// Two rings of radius r at +-a on local Y, joined by four side lines.
void wire_tube(const mvl::ColliderFrame& f, float r, float a, std::vector<WireSegment>& out) {
  const mvl_vec3 x = kAxis[0], z = kAxis[2];
  const mvl_vec3 top{0.0f, a, 0.0f}, bottom{0.0f, -a, 0.0f};
  wire_circle(f, top, x, z, r, out);
  wire_circle(f, bottom, x, z, r, out);
  for (const mvl_vec3 side : {mvl_vec3{r, 0.0f, 0.0f}, mvl_vec3{-r, 0.0f, 0.0f}, mvl_vec3{0.0f, 0.0f, r},
                              mvl_vec3{0.0f, 0.0f, -r}})
    out.push_back({local_point(f, mvl::v_add(top, side)), local_point(f, mvl::v_add(bottom, side))});
}

// Both ends projected, or nothing: a segment with an end behind the camera
// is dropped whole.
void wire_line(mvl_editor_ui* eu, const WireSegment& s, float width, uint32_t colour) {
  float x0, y0, x1, y1;
  if (!mvl_editor_project(eu->editor, s.a, &x0, &y0) || !mvl_editor_project(eu->editor, s.b, &x1, &y1)) return;
  mvl_ui_line(eu->ui, x0, y0, x1, y1, width, colour);
}

void draw_wire(mvl_editor_ui* eu, float width, uint32_t colour) {
  for (const WireSegment& s : eu->wire) wire_line(eu, s, width, colour);
}

void draw_face_handles(mvl_editor_ui* eu, const mvl::ColliderFrame& f) {
  mvl_vec3 handles[6];
  mvl::face_handles(f, handles);
  for (int i = 0; i < 6; ++i) {
    float x, y;
    if (!mvl_editor_project(eu->editor, handles[i], &x, &y)) continue;
    const bool active = eu->face_axis == i / 2 && eu->face_sign == (i % 2 ? 1 : -1);
    const float size = active ? 8.0f : 6.0f;
    mvl_ui_rect(eu->ui, x - size / 2.0f, y - size / 2.0f, size, size, active ? kActiveFace : kColliderColour);
  }
}

// The first scene camera in hierarchy order.
uint32_t first_camera(const mvl_doc* doc) {
  const uint32_t count = mvl_doc_count(doc);
  std::vector<uint32_t> order(count);
  order.resize(mvl_doc_nodes(doc, order.data(), count));
  for (uint32_t id : order) {
    mvl_node_desc d;
    if (mvl_doc_get(doc, id, &d) == MVL_OK && mvl::is_camera(d)) return id;
  }
  return 0;
}

void draw_cameras(mvl_editor_ui* eu) {
  mvl_editor* ed = eu->editor;
  const mvl_doc* doc = mvl_editor_doc(ed);
  const uint32_t count = mvl_doc_count(doc);
  std::vector<uint32_t> order(count);
  order.resize(mvl_doc_nodes(doc, order.data(), count));
  for (uint32_t id : order) {
    mvl_node_desc d;
    mvl_vec3 position;
    mvl_quat rotation;
    if (mvl_doc_get(doc, id, &d) != MVL_OK || !mvl::is_camera(d)) continue;
    if (!mvl::overlay_pose(ed, id, &position, &rotation, nullptr)) continue;
    eu->wire.clear();
    mvl::camera_wire(position, rotation, eu->wire);
    draw_wire(eu, 1.5f, mvl_editor_is_selected(ed, id) ? kSelectedCamera : kCamera);
  }
}

}  // namespace

namespace mvl {

bool is_camera(const mvl_node_desc& d) {
  const size_t n = std::strlen(kCameraTag);
  return strnlen(d.tag, sizeof d.tag) == n && std::memcmp(d.tag, kCameraTag, n) == 0;
}

bool overlay_pose(const mvl_editor* ed, uint32_t node, mvl_vec3* position, mvl_quat* rotation, mvl_vec3* scale) {
  if (mvl_editor_live_transform(ed, node, position, rotation, scale)) return true;
  return mvl_doc_world_transform(mvl_editor_doc(ed), node, position, rotation, scale) == MVL_OK;
}

bool collider_of(const mvl_editor* ed, uint32_t node, ColliderFrame* frame) {
  mvl_node_desc d;
  if (mvl_doc_get(mvl_editor_doc(ed), node, &d) != MVL_OK || d.nobody != 0) return false;
  ColliderFrame f;
  mvl_vec3 position;
  if (!overlay_pose(ed, node, &position, &f.rotation, &f.scale)) return false;
  f.centre = v_add(position, q_rotate(f.rotation, v_mul(d.center, f.scale)));
  const mvl_vec3 s = {std::fabs(f.scale.x), std::fabs(f.scale.y), std::fabs(f.scale.z)};
  const mvl_vec3 e = d.extent;
  switch (d.shape) {
    case 1: f.half = {s.x * e.x, s.x * e.x, s.x * e.x}; break;
    case 2: f.half = {s.x * e.x, s.y * e.y + s.x * e.x, s.x * e.x}; break;
    case 4: f.half = {s.x * e.x, s.y * e.y, s.x * e.x}; break;
    default: f.half = {s.x * e.x, s.y * e.y, s.z * e.z}; break;
  }
  f.shape = d.shape;
  if (frame) *frame = f;
  return true;
}

void face_handles(const ColliderFrame& f, mvl_vec3 (&handles)[6]) {
  const float half[3] = {f.half.x, f.half.y, f.half.z};
  for (int i = 0; i < 6; ++i) {
    const float sign = i % 2 ? 1.0f : -1.0f;
    handles[i] = local_point(f, v_scale(kAxis[i / 2], sign * half[i / 2]));
  }
}

void collider_wire(const ColliderFrame& f, std::vector<WireSegment>& out) {
  const mvl_vec3 origin{0.0f, 0.0f, 0.0f};
  switch (f.shape) {
    case 1:
      wire_circle(f, origin, kAxis[0], kAxis[1], f.half.x, out);
      wire_circle(f, origin, kAxis[1], kAxis[2], f.half.x, out);
      wire_circle(f, origin, kAxis[0], kAxis[2], f.half.x, out);
      break;
    case 2: {
      // The straight middle and a half sphere on each end: the whole of the
      // collider, tip to tip, as the shape the body collides with.
      const float r = f.half.x, a = f.half.y - f.half.x;
      wire_tube(f, r, a, out);
      for (const float side : {1.0f, -1.0f}) {
        const mvl_vec3 centre{0.0f, side * a, 0.0f};
        const mvl_vec3 pole{0.0f, side, 0.0f};
        wire_arc(f, centre, kAxis[0], pole, r, kCircleSegments / 2, out);
        wire_arc(f, centre, kAxis[2], pole, r, kCircleSegments / 2, out);
      }
      break;
    }
    case 4: wire_tube(f, f.half.x, f.half.y, out); break;
    default: wire_box(f, out); break;
  }
}

void camera_wire(mvl_vec3 position, mvl_quat rotation, std::vector<WireSegment>& out) {
  mvl_vec3 near[4], far[4];
  for (const auto& [depth, corners] : {std::pair{0.35f, near}, std::pair{1.6f, far}}) {
    const float h = 0.55f * depth, v = 0.56f * h;
    const mvl_vec3 local[4] = {{-h, v, -depth}, {h, v, -depth}, {h, -v, -depth}, {-h, -v, -depth}};
    for (int k = 0; k < 4; ++k) corners[k] = v_add(position, q_rotate(rotation, local[k]));
  }
  for (int k = 0; k < 4; ++k) {
    out.push_back({near[k], near[(k + 1) % 4]});
    out.push_back({far[k], far[(k + 1) % 4]});
    out.push_back({near[k], far[k]});
  }
  out.push_back({position, near[0]});
  out.push_back({position, near[2]});
}

uint32_t pack_colour(mvl_vec3 c) {
  auto byte = [](float v) -> uint32_t {
    if (v < 0.0f) return 0;
    if (v > 1.0f) return 255;
    const float scaled = v * 255.0f;
    return static_cast<uint32_t>(scaled + 0.5f);
  };
  return 0xFF000000u + byte(c.z) * 65536u + byte(c.y) * 256u + byte(c.x);
}

void overlays_body(mvl_editor_ui* eu) {
  ui_guarded([eu] {
    mvl_editor_ui_colliders(eu);
    draw_cameras(eu);
    mvl_editor_ui_gizmo(eu);
  });
}

int32_t find_game_camera(mvl_editor_ui* eu, mvl_vec3* eye, mvl_vec3* target, float* fov) {
  int32_t found = 0;
  ui_guarded([&] {
    mvl_editor* ed = eu->editor;
    const uint32_t id = first_camera(mvl_editor_doc(ed));
    mvl_vec3 position;
    mvl_quat rotation;
    if (id == 0 || !overlay_pose(ed, id, &position, &rotation, nullptr)) return;
    if (eye) *eye = position;
    if (target) *target = v_add(position, q_rotate(rotation, {0.0f, 0.0f, -1.0f}));
    if (fov) *fov = 60.0f;
    found = 1;
  });
  return found;
}

}  // namespace mvl

void mvl_editor_ui_gizmo(mvl_editor_ui* eu) {
  if (!eu || eu->collider_edit) return;
  mvl::ui_guarded([eu] {
    const uint32_t count = mvl_editor_gizmo_lines(eu->editor, nullptr, 0);
    if (count == 0) return;
    eu->gizmo_lines.resize(count);
    const uint32_t n = mvl_editor_gizmo_lines(eu->editor, eu->gizmo_lines.data(), count);
    for (uint32_t i = 0; i < n; ++i) {
      const mvl_gizmo_line& g = eu->gizmo_lines[i];
      wire_line(eu, {g.start, g.end}, g.highlighted ? 4.0f : 2.5f, mvl::pack_colour(g.color));
    }
  });
}

void mvl_editor_ui_colliders(mvl_editor_ui* eu) {
  if (!eu || eu->game_view) return;
  mvl::ui_guarded([eu] {
    mvl_editor* ed = eu->editor;
    const float width = eu->collider_edit ? 2.0f : 1.5f;
    const uint32_t count = mvl_editor_selection_count(ed);
    for (uint32_t i = 0; i < count; ++i) {
      mvl::ColliderFrame f;
      if (!mvl::collider_of(ed, mvl_editor_selected(ed, i), &f)) continue;
      eu->wire.clear();
      mvl::collider_wire(f, eu->wire);
      draw_wire(eu, width, kColliderColour);
      if (i == 0 && eu->collider_edit) draw_face_handles(eu, f);
    }
  });
}

int32_t mvl_editor_ui_game_camera(mvl_editor_ui* eu, mvl_vec3* eye, mvl_vec3* target, float* fov) {
  return eu ? mvl::find_game_camera(eu, eye, target, fov) : 0;
}
