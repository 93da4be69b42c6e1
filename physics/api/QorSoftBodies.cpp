// The qor_softbody_ functions. The engine has no soft-body simulation yet:
// creation checks its arguments and then refuses, the getters answer
// neutrally, and a world's soft-body list stays empty.
#include "physics/api/QorInternal.h"
#include "physics/api/QorSoftBodies.h"

using namespace Qorvik;
using namespace qor;

namespace qor {

void DrawSoftBodies(const qor_world&, DebugRenderer&) {}
void SaveSoftBodyStates(const qor_world&, StreamOut&) {}
bool RestoreSoftBodyStates(qor_world&, StreamIn&) { return true; }
void ShiftSoftBodies(qor_world&, const Vec3&) {}

}  // namespace qor

extern "C" {

qor_softbody* qor_softbody_create_cloth(qor_world* w, uint32_t gridX, uint32_t gridZ, float spacing, qor_vec3,
                                        uint32_t, float) {
  static const char* const fn = "qor_softbody_create_cloth";
  if (!EnterWorld(w, fn)) return nullptr;
  if (gridX < 2 || gridZ < 2 || !IsPositiveSize(spacing)) {
    Err(text::kBadSizes, fn);
    return nullptr;
  }
  Err(text::kSoftBodiesUnavailable, fn);
  return nullptr;
}

qor_softbody* qor_softbody_create_box(qor_world* w, qor_vec3 halfExtents, qor_vec3, float) {
  static const char* const fn = "qor_softbody_create_box";
  if (!EnterWorld(w, fn)) return nullptr;
  if (!IsPositiveSize(halfExtents.x) || !IsPositiveSize(halfExtents.y) || !IsPositiveSize(halfExtents.z)) {
    Err(text::kBadHalfExtents, fn);
    return nullptr;
  }
  Err(text::kSoftBodiesUnavailable, fn);
  return nullptr;
}

void qor_softbody_destroy(qor_softbody* softBody) {
  if (softBody) Err(text::kSoftBodyDestroy);
}

size_t qor_softbody_get_vertex_count(const qor_softbody*) { return 0; }

uint32_t qor_softbody_get_vertices(const qor_softbody* softBody, float* out, uint32_t) {
  if (!softBody || !out) Err(text::kNull, "qor_softbody_get_vertices");
  return 0;
}

void qor_softbody_set_vertex_inv_mass(qor_softbody*, uint32_t, float) {}
void qor_softbody_set_linear_velocity(qor_softbody*, qor_vec3) {}
qor_vec3 qor_softbody_get_center_of_mass(const qor_softbody*) { return kZeroVec3; }
float qor_softbody_get_volume(const qor_softbody*) { return 0.0f; }
uint64_t qor_softbody_get_state_hash(const qor_softbody*) { return 0; }

}  // extern "C"
