// The qor_softbody_ functions: cloth and box soft bodies that their world
// owns (step listeners of its system until the world goes), their vertices,
// masses and velocities; and what drawing, state and shift do with a
// world's soft bodies.
#include <algorithm>
#include <cstdint>

#include "physics/api/QorInternal.h"
#include "physics/api/QorSoftBodies.h"
#include "physics/softbody/SoftBody.h"

using namespace Qorvik;
using namespace qor;

namespace {

// A handle is the soft body's reference-counted part, the address the
// world's list and the owner table know it by.
SoftBody* ToSoftBody(qor_softbody* s) { return static_cast<SoftBody*>(reinterpret_cast<RefTarget*>(s)); }
const SoftBody* ToSoftBody(const qor_softbody* s) {
  return static_cast<const SoftBody*>(reinterpret_cast<const RefTarget*>(s));
}
SoftBody& Listed(const Ref<RefTarget>& entry) { return *static_cast<SoftBody*>(entry.GetPtr()); }

// The calls that change a soft body, which its world's step moves.
bool OwnerSteps(const qor_softbody* s, const char* fn) {
  qor_world* owner = FindOwner(reinterpret_cast<const RefTarget*>(s));
  return owner != nullptr && !EnterWorld(owner, fn);
}

// Builds the soft body on the world's system, makes it a step listener and
// puts it in the world's list; the shared settings stay with the body.
qor_softbody* Register(qor_world& w, Ref<SoftBodySharedSettings> shared, const qor_vec3& position) {
  SoftBodyCreationSettings cs;
  cs.mSharedSettings = shared;
  cs.mPosition = ToVec3(position);
  cs.mRotation = Quat::sIdentity();
  cs.mVertexRadius = 0.02f;
  w.softBodies.reserve(w.softBodies.size() + 1);
  Ref<SoftBody> body = new SoftBody(cs, w.system);
  RefTarget* handle = body.GetPtr();
  // If either of these runs out of memory the body goes again, leaving the
  // step listeners as it does.
  body->AddToPhysicsSystem();
  RegisterOwner(handle, &w);
  w.softBodies.push_back(Ref<RefTarget>(handle));
  return reinterpret_cast<qor_softbody*>(handle);
}

}  // namespace

namespace qor {

void DrawSoftBodies(const qor_world& world, DebugRenderer& renderer) {
  SoftBodyDrawSettings settings;
  settings.mDrawFaces = true;
  settings.mDrawEdges = false;
  settings.mDrawPinnedVertices = true;
  settings.mDrawCollidingVertices = false;
  for (const Ref<RefTarget>& entry : world.softBodies) Listed(entry).Draw(&renderer, settings);
}

void SaveSoftBodyStates(const qor_world& world, StreamOut& out) {
  for (const Ref<RefTarget>& entry : world.softBodies) Listed(entry).SaveState(out);
}

bool RestoreSoftBodyStates(qor_world& world, StreamIn& in) {
  for (const Ref<RefTarget>& entry : world.softBodies)
    if (!Listed(entry).RestoreState(in)) return false;
  return true;
}

bool SoftBodyStatesReadable(const qor_world& world, StreamIn& in) {
  for (const Ref<RefTarget>& entry : world.softBodies)
    if (!Listed(entry).CanRestoreState(in)) return false;
  return true;
}

void ShiftSoftBodies(qor_world& world, const Vec3& offset) {
  // As the system's own shift: an offset that is not finite moves nothing.
  if (!offset.IsFinite()) return;
  for (const Ref<RefTarget>& entry : world.softBodies) {
    SoftBody& body = Listed(entry);
    body.SetPosition(body.GetPosition() - offset);
  }
}

}  // namespace qor

extern "C" {

qor_softbody* qor_softbody_create_cloth(qor_world* w, uint32_t gridX, uint32_t gridZ, float spacing,
                                        qor_vec3 position, uint32_t pinFlags, float arealDensity) {
  static const char* const fn = "qor_softbody_create_cloth";
  return Call(fn, static_cast<qor_softbody*>(nullptr), [&]() -> qor_softbody* {
    if (!EnterWorld(w, fn)) return nullptr;
    // The vertices are numbered in 32 bits.
    if (gridX < 2 || gridZ < 2 || uint64_t(gridX) * uint64_t(gridZ) > UINT32_MAX || !IsPositiveSize(spacing)) {
      Err(text::kBadSizes, fn);
      return nullptr;
    }
    Ref<SoftBodySharedSettings> shared =
        SoftBodySharedSettings::sCreateCloth(gridX, gridZ, spacing, 0.0f, 0.0001f, pinFlags);
    if (arealDensity > 0.0f) shared->CalculateMassFromArea(arealDensity);
    return Register(*w, shared, position);
  });
}

qor_softbody* qor_softbody_create_box(qor_world* w, qor_vec3 halfExtents, qor_vec3 position, float density) {
  static const char* const fn = "qor_softbody_create_box";
  return Call(fn, static_cast<qor_softbody*>(nullptr), [&]() -> qor_softbody* {
    if (!EnterWorld(w, fn)) return nullptr;
    if (!IsPositiveSize(halfExtents.x) || !IsPositiveSize(halfExtents.y) || !IsPositiveSize(halfExtents.z)) {
      Err(text::kBadHalfExtents, fn);
      return nullptr;
    }
    Ref<SoftBodySharedSettings> shared = SoftBodySharedSettings::sCreateBox(ToVec3(halfExtents), 0.0001f, 0.0f);
    if (density > 0.0f) shared->CalculateMassFromVolume(density);
    return Register(*w, shared, position);
  });
}

void qor_softbody_destroy(qor_softbody* softBody) {
  if (softBody) Err(text::kSoftBodyDestroy);
}

size_t qor_softbody_get_vertex_count(const qor_softbody* s) {
  return s ? ToSoftBody(s)->GetVertices().size() : 0;
}

uint32_t qor_softbody_get_vertices(const qor_softbody* s, float* out, uint32_t capacity) {
  if (!s || !out) {
    Err(text::kNull, "qor_softbody_get_vertices");
    return 0;
  }
  const SoftBody& body = *ToSoftBody(s);
  const std::vector<SoftBodyVertex>& vertices = body.GetVertices();
  const size_t n = std::min<size_t>(vertices.size(), capacity);
  for (size_t i = 0; i < n; ++i) {
    const Vec3 p = vertices[i].mPosition + body.GetPosition();
    out[3 * i] = p.x;
    out[3 * i + 1] = p.y;
    out[3 * i + 2] = p.z;
  }
  return uint32_t(n);
}

void qor_softbody_set_vertex_inv_mass(qor_softbody* s, uint32_t index, float invMass) {
  if (!s || OwnerSteps(s, "qor_softbody_set_vertex_inv_mass")) return;
  ToSoftBody(s)->SetVertexInvMass(index, invMass);
}

void qor_softbody_set_linear_velocity(qor_softbody* s, qor_vec3 velocity) {
  if (!s || OwnerSteps(s, "qor_softbody_set_linear_velocity")) return;
  ToSoftBody(s)->SetLinearVelocity(ToVec3(velocity));
}

qor_vec3 qor_softbody_get_center_of_mass(const qor_softbody* s) {
  if (!s) return kZeroVec3;
  const SoftBody& body = *ToSoftBody(s);
  return FromVec3(body.GetCenterOfMass() + body.GetPosition());
}

float qor_softbody_get_volume(const qor_softbody* s) { return s ? ToSoftBody(s)->GetVolume() : 0.0f; }

uint64_t qor_softbody_get_state_hash(const qor_softbody* s) { return s ? ToSoftBody(s)->GetStateHash() : 0; }

}  // extern "C"
