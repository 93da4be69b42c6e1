// The link between the Scene view's pixels and the scene: the ray through a
// pixel, the projection of a world point back to its pixel, and picking.
// Picking, the gizmo, the overlays and every click position use this one pair,
// so what is drawn at a pixel is what a click there reaches.
#include <cmath>

#include "editor/editor_internal.h"

namespace mvl {
namespace {

constexpr float kPi = 3.14159265358979f;

struct Projection {
  Basis basis;
  float t;       // tangent of half the vertical field of view
  float aspect;  // width / height, or the width when there is no height
};

Projection projection_of(const EditorCamera& c) {
  Projection p;
  p.basis = look_basis(c);
  p.t = std::tan(kPi * c.fov / 360.0f);
  p.aspect = c.viewport_h > 0.0f ? c.viewport_w / c.viewport_h : c.viewport_w;
  return p;
}

}  // namespace

mvl_world* editor_world(const mvl_editor* ed) {
  return ed ? mvl_scene_world(mvl_doc_sync_scene(ed->sync)) : nullptr;
}

}  // namespace mvl

using namespace mvl;

void mvl_editor_ray(const mvl_editor* ed, float x, float y, mvl_vec3* origin, mvl_vec3* direction) {
  if (!ed) return;
  const EditorCamera& c = ed->cam;
  const Projection p = projection_of(c);
  const float ny = (1.0f - 2.0f * (y - c.viewport_y) / c.viewport_h) * p.t;
  const float nx = (2.0f * (x - c.viewport_x) / c.viewport_w - 1.0f) * p.t * p.aspect;
  if (origin) *origin = c.eye;
  if (direction)
    *direction = v_normalize(v_add(p.basis.forward, v_add(v_scale(p.basis.right, nx), v_scale(p.basis.up, ny))));
}

int32_t mvl_editor_project(const mvl_editor* ed, mvl_vec3 point, float* x, float* y) {
  if (!ed) return 0;
  const EditorCamera& c = ed->cam;
  const Projection p = projection_of(c);
  const mvl_vec3 d = v_sub(point, c.eye);
  const float z = v_dot(d, p.basis.forward);
  // Written so that a NaN depth fails as well.
  if (!(z > c.znear)) return 0;
  if (x) *x = (v_dot(d, p.basis.right) / (z * p.t * p.aspect) + 1.0f) * 0.5f * c.viewport_w + c.viewport_x;
  if (y) *y = (1.0f - v_dot(d, p.basis.up) / (z * p.t)) * 0.5f * c.viewport_h + c.viewport_y;
  return 1;
}

uint32_t mvl_editor_pick(const mvl_editor* ed, float x, float y) {
  mvl_world* world = editor_world(ed);
  if (!world) return 0;
  mvl_vec3 origin;
  mvl_vec3 direction;
  mvl_editor_ray(ed, x, y, &origin, &direction);
  mvl::RayHit hit{};
  if (mvl_raycast(world, origin, direction, ed->cam.zfar, &hit) != 1) return 0;
  return mvl_doc_sync_node_of_body(ed->sync, hit.body);
}
