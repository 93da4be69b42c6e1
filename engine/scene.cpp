// The render scene's records.
#include "engine/mvl_scene.h"

mvl_render_instance* mvl_render_instance_default(mvl_render_instance* r) {
  if (!r) return r;
  *r = mvl_render_instance{};
  r->rotation = mvl_quat_identity();
  r->scale = {1.0f, 1.0f, 1.0f};
  r->color = {0.8f, 0.8f, 0.8f};
  r->roughness = 1.0f;
  return r;
}
