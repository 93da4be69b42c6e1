// The qor_softbody_ functions: cloth and box soft bodies that their world
// owns (step listeners of its system until the world goes), their vertices,
// masses and velocities; and what drawing, state and shift do with a
// world's soft bodies.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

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

// Cloths are sized by memory before anything is built: the shared
// settings (vertices, faces, edges, bends, with their lists' slack), the
// body's own vertices and the scratch of building edges and bends come to
// well under this per vertex.
constexpr uint64_t kClothBytesPerVertex = 1024;
constexpr uint32_t kSoftBodyBudgetMiB = 256;

// A soft-body pointer of a live soft body made here, with its world; false
// after reporting one that is not (gone with its world, or never handed
// out).
bool Known(const qor_softbody* s, const char* fn, qor_world** owner = nullptr) {
  if (IsOwned(reinterpret_cast<const RefTarget*>(s), OwnedKind::SoftBody, owner)) return true;
  Err(text::kUnknownSoftBody, fn);
  return false;
}

// The calls that change a soft body, which its world's step moves and its
// drawing walks.
bool OwnerRefuses(const qor_softbody* s, const char* fn) {
  qor_world* owner = nullptr;
  if (!Known(s, fn, &owner)) return true;
  return owner != nullptr && !EnterWorld(owner, fn);
}

// Whether the step can compute with what the factory built: every rest
// length, bend angle and rest volume finite (sizes whose squares or cubes
// overflow are not), and every vertex that moves with a finite inverse
// mass above 0 (a density whose masses overflow would pin it silently).
bool GeometryComputable(const SoftBodySharedSettings& shared) {
  for (const SoftBodySharedSettings::Vertex& v : shared.mVertices)
    if (!v.mPosition.IsFinite()) return false;
  for (const SoftBodySharedSettings::Edge& e : shared.mEdges)
    if (!std::isfinite(e.mRestLength)) return false;
  for (const SoftBodySharedSettings::DihedralBend& b : shared.mDihedralBends)
    if (!std::isfinite(b.mRestAngle)) return false;
  for (const SoftBodySharedSettings::Volume& v : shared.mVolumes)
    if (!std::isfinite(v.mSixRestVolume)) return false;
  return true;
}

bool MassesComputable(const SoftBodySharedSettings& shared, const std::vector<bool>& moving) {
  for (size_t i = 0; i < shared.mVertices.size(); ++i) {
    const float w = shared.mVertices[i].mInvMass;
    if (!std::isfinite(w) || (moving[i] && !(w > 0.0f))) return false;
  }
  return true;
}

std::vector<bool> MovingVertices(const SoftBodySharedSettings& shared) {
  std::vector<bool> moving(shared.mVertices.size());
  for (size_t i = 0; i < moving.size(); ++i) moving[i] = shared.mVertices[i].mInvMass > 0.0f;
  return moving;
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
  RegisterOwner(handle, &w, OwnedKind::SoftBody);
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

bool SoftBodiesStayFinite(const qor_world& world, const Vec3& offset) {
  for (const Ref<RefTarget>& entry : world.softBodies)
    if (!(Listed(entry).GetPosition() - offset).IsFinite()) return false;
  return true;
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
    // Counted in 64 bits: the product of two u32 sides cannot wrap there.
    if (uint64_t(gridX) * uint64_t(gridZ) * kClothBytesPerVertex > (uint64_t(kSoftBodyBudgetMiB) << 20)) {
      Err(text::kClothTooLarge, gridX, gridZ, kSoftBodyBudgetMiB);
      return nullptr;
    }
    if (!CheckFinite(position, fn, "position") || !CheckFinite(arealDensity, fn, "areal_density")) return nullptr;
    Ref<SoftBodySharedSettings> shared =
        SoftBodySharedSettings::sCreateCloth(gridX, gridZ, spacing, 0.0f, 0.0001f, pinFlags);
    if (!GeometryComputable(*shared)) {
      Err(text::kBadValue, fn, "spacing", double(spacing));
      return nullptr;
    }
    const std::vector<bool> moving = MovingVertices(*shared);
    if (arealDensity > 0.0f) shared->CalculateMassFromArea(arealDensity);
    if (!MassesComputable(*shared, moving)) {
      Err(text::kBadValue, fn, "areal_density", double(arealDensity));
      return nullptr;
    }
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
    if (!CheckFinite(position, fn, "position") || !CheckFinite(density, fn, "density")) return nullptr;
    Ref<SoftBodySharedSettings> shared = SoftBodySharedSettings::sCreateBox(ToVec3(halfExtents), 0.0001f, 0.0f);
    if (!GeometryComputable(*shared)) {
      Err(text::kBadVector, fn, "half_extents", double(halfExtents.x), double(halfExtents.y), double(halfExtents.z));
      return nullptr;
    }
    const std::vector<bool> moving = MovingVertices(*shared);
    if (density > 0.0f) shared->CalculateMassFromVolume(density);
    if (!MassesComputable(*shared, moving)) {
      Err(text::kBadValue, fn, "density", double(density));
      return nullptr;
    }
    return Register(*w, shared, position);
  });
}

void qor_softbody_destroy(qor_softbody* softBody) {
  static const char* const fn = "qor_softbody_destroy";
  if (softBody && Known(softBody, fn)) Err(text::kSoftBodyDestroy);
}

size_t qor_softbody_get_vertex_count(const qor_softbody* s) {
  if (!s || !Known(s, "qor_softbody_get_vertex_count")) return 0;
  return ToSoftBody(s)->GetVertices().size();
}

uint32_t qor_softbody_get_vertices(const qor_softbody* s, float* out, uint32_t capacity) {
  static const char* const fn = "qor_softbody_get_vertices";
  if (!s || !out) {
    Err(text::kNull, fn);
    return 0;
  }
  if (!Known(s, fn)) return 0;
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
  static const char* const fn = "qor_softbody_set_vertex_inv_mass";
  if (!s || OwnerRefuses(s, fn)) return;
  SoftBody& body = *ToSoftBody(s);
  if (index >= body.GetVertices().size()) {
    Err(text::kVertexIndex, index, body.GetVertices().size());
    return;
  }
  // 0 pins the vertex; below 0 or not finite is no inverse mass.
  if (!CheckNonNegative(invMass, fn, "inv_mass")) return;
  body.SetVertexInvMass(index, invMass);
}

void qor_softbody_set_linear_velocity(qor_softbody* s, qor_vec3 velocity) {
  static const char* const fn = "qor_softbody_set_linear_velocity";
  if (!s || OwnerRefuses(s, fn) || !CheckFinite(velocity, fn, "velocity")) return;
  ToSoftBody(s)->SetLinearVelocity(ToVec3(velocity));
}

qor_vec3 qor_softbody_get_center_of_mass(const qor_softbody* s) {
  if (!s || !Known(s, "qor_softbody_get_center_of_mass")) return kZeroVec3;
  const SoftBody& body = *ToSoftBody(s);
  return FromVec3(body.GetCenterOfMass() + body.GetPosition());
}

float qor_softbody_get_volume(const qor_softbody* s) {
  if (!s || !Known(s, "qor_softbody_get_volume")) return 0.0f;
  return ToSoftBody(s)->GetVolume();
}

uint64_t qor_softbody_get_state_hash(const qor_softbody* s) {
  if (!s || !Known(s, "qor_softbody_get_state_hash")) return 0;
  return ToSoftBody(s)->GetStateHash();
}

}  // extern "C"
