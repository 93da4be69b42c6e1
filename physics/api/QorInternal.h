// What the flat interface's sources share: the world record with its
// adapters (layer filters, contact listener) and its lists of what was made
// in it, the owner table that lets a constraint, character or soft body find
// its world, the error report, the step guard, body lookup, the record
// conversions and the wrapper that keeps exceptions inside.
//
//   qor_body_add_force(...) is written as
//     return qor::Call("qor_body_add_force", [&] {
//       if (!qor::EnterWorld(world, name)) return;      // null world, guard
//       Qorvik::Body* body = qor::GetBody(world, id, name);
//       ...
//     });
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "physics/api/QorC.h"
#include "physics/api/QorTexts.h"
#include "physics/core/CoreJobs.h"
#include "physics/core/CoreMath.h"
#include "physics/core/CoreMemory.h"
#include "physics/core/CoreStreams.h"
#include "physics/system/PhysicsSystem.h"

namespace Qorvik {
class CharacterVirtual;
}

namespace qor {

// Object layers 0 to 31 in a symmetric matrix of bits; everything above 31
// collides with everything.
class CLayerFilter final : public Qorvik::ObjectLayerPairFilter {
 public:
  CLayerFilter() {
    for (uint32_t& mask : mMasks) mask = 0xFFFFFFFFu;
  }
  bool ShouldCollide(Qorvik::ObjectLayer layer1, Qorvik::ObjectLayer layer2) const override {
    if (layer1 > 31 || layer2 > 31) return true;
    return (mMasks[layer1] >> layer2 & 1u) != 0;
  }

  uint32_t mMasks[32];
};

class CBPFilter final : public Qorvik::ObjectVsBroadPhaseLayerFilter {
 public:
  bool ShouldCollide(Qorvik::ObjectLayer, Qorvik::BroadPhaseLayer) const override { return true; }
};

// Appends the step's contact changes as flat records. The step calls it
// from one thread at a time.
class CContactListener final : public Qorvik::ContactListener {
 public:
  void OnContactAdded(const Qorvik::Body& body1, const Qorvik::Body& body2, const Qorvik::ContactManifold& manifold,
                      Qorvik::ContactSettings& settings) override;
  void OnContactPersisted(const Qorvik::Body& body1, const Qorvik::Body& body2,
                          const Qorvik::ContactManifold& manifold, Qorvik::ContactSettings& settings) override;
  void OnContactRemoved(const Qorvik::SubShapeIDPair& key) override;

  std::vector<qor_contact_event> mEvents;
  bool mPersisted = false;

 private:
  void Append(uint32_t kind, const Qorvik::Body& body1, const Qorvik::Body& body2,
              const Qorvik::ContactManifold& manifold);
};

}  // namespace qor

// One world behind the interface. The destroy function takes it apart in a
// fixed order (soft bodies, constraints, characters' list, allocator, jobs,
// events, the system), so the members' own order does not matter.
struct qor_world {
  Qorvik::PhysicsSystem system;
  qor::CLayerFilter layerFilter;
  qor::CBPFilter broadPhaseFilter;
  qor::CContactListener contactListener;
  std::unique_ptr<Qorvik::JobSystem> jobSystem;
  std::unique_ptr<Qorvik::TempAllocatorImpl> tempAllocator;
  // What the interface made in this world, in creation order. The world
  // holds one reference on each constraint (the system holds another) and
  // on each soft body; characters are their caller's and only listed.
  std::vector<Qorvik::Ref<Qorvik::Constraint>> constraints;
  std::vector<Qorvik::Ref<Qorvik::RefTarget>> softBodies;
  std::vector<Qorvik::CharacterVirtual*> characters;
  // Set while the engine's update runs: the step guard.
  bool inStep = false;
  // Set while qor_world_debug_draw walks the world: its callbacks may read
  // the world, not change it (a destroyed body or a new soft body would pull
  // the ground from under the walk).
  mutable bool inDraw = false;
};

namespace qor {

// Formats into the calling thread's last error (511 characters at most)
// and hands it to the plain handler, else to standard error. Checked as
// the GNU formatter reads it, which the runtime's own may not be: the texts
// use %zu.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((format(gnu_printf, 1, 2)))
#elif defined(__clang__)
__attribute__((format(printf, 1, 2)))
#endif
void Err(const char* format, ...);

bool IsInitialized();

// Null world: "%s: NULL-Welt". False after reporting.
bool CheckWorld(const qor_world* world, const char* name);
// CheckWorld, then the step guard and the drawing guard: the order every
// guarded function keeps.
bool EnterWorld(const qor_world* world, const char* name);
// CheckWorld and the step guard alone, for what only reads a whole world
// (its blob): drawing leaves the world whole, a step does not.
bool EnterWorldToRead(const qor_world* world, const char* name);
// The live body of id, or null after reporting the null world or the id.
Qorvik::Body* GetBody(const qor_world* world, uint32_t id, const char* name);

// The owner table: which world each constraint, character and soft body
// made here belongs to, and which of the three it is. Constraints and soft
// bodies leave it when they are destroyed (with their world, or a
// constraint with its body); a character stays, marked as having lost its
// world, until qor_character_destroy. A pointer the table does not hold as
// that kind is never read: it was freed, or was never one of ours.
enum class OwnedKind : uint8_t { Constraint, Character, SoftBody };
void RegisterOwner(const void* object, qor_world* world, OwnedKind kind);
void ForgetOwner(const void* object);
void DetachOwner(const void* object);
// The owning world; null when the object is unknown or its world is gone
// (*worldGone tells those apart when given).
qor_world* FindOwner(const void* object, bool* worldGone = nullptr);
// Whether the object is a live one of that kind; its world (null once
// gone) in *world when given.
bool IsOwned(const void* object, OwnedKind kind, qor_world** world = nullptr);

// The one way a constraint of the world's list goes (its destroy, and a
// body's destroy or removal): both bodies woken, out of the system, out of
// the list with the others' order kept, the list's reference dropped.
void DestroyListedConstraint(qor_world& world, size_t index);
// Every listed constraint that names the body, in list order.
void DestroyConstraintsOf(qor_world& world, const Qorvik::Body* body);

// qor_world_restore_state under a chosen rule for body records that do not
// fit the world: the public function requires every one to fit; the scene
// runtime's backend, which knows the bodies it could not bring back, lets
// the engine skip their records.
int RestoreWorldState(qor_world* world, const void* data, size_t size, Qorvik::PhysicsSystem::ERestoreBodies bodies);

// Runs an entry point's body with std::bad_alloc kept inside: reported as
// "%s: kein Speicher" and answered with the neutral value.
template <class R, class F>
R Call(const char* name, R neutral, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  Err(text::kNoMemory, name);
  return neutral;
}
template <class F>
void Call(const char* name, F&& body) noexcept {
  try {
    body();
    return;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  Err(text::kNoMemory, name);
}

// Record conversions.
inline Qorvik::Vec3 ToVec3(const qor_vec3& v) { return Qorvik::Vec3(v.x, v.y, v.z); }
inline qor_vec3 FromVec3(const Qorvik::Vec3& v) { return qor_vec3{v.x, v.y, v.z}; }
inline qor_quat FromQuat(const Qorvik::Quat& q) { return qor_quat{q.x, q.y, q.z, q.w}; }
inline qor_aabox FromAABox(const Qorvik::AABox& b) { return qor_aabox{FromVec3(b.min), FromVec3(b.max)}; }
// Divided by its length; the identity when the length is not above 0 (NaN
// included). Components whose squares overflow keep their direction.
inline Qorvik::Quat ToUnitQuat(const qor_quat& q) { return Qorvik::Quat(q.x, q.y, q.z, q.w).Normalized(); }
// Divided by its length; fallback when the squared length is 1e-24 or less.
inline Qorvik::Vec3 ToUnitVec3(const qor_vec3& v, const Qorvik::Vec3& fallback) {
  const Qorvik::Vec3 r = ToVec3(v);
  if (!(r.LengthSq() > 1e-24f)) return fallback;
  return r.Normalized();
}
// A size the interface takes: greater than 0 and finite.
inline bool IsPositiveSize(float v) { return v > 0.0f && std::isfinite(v); }

// Values a caller hands in, checked before anything changes: false after
// reporting "%s: <field> <value> ungueltig" with the function's and the
// field's names.
bool CheckFinite(float v, const char* fn, const char* field);
bool CheckFinite(const qor_vec3& v, const char* fn, const char* field);
bool CheckFinite(const qor_quat& q, const char* fn, const char* field);
// Finite and not below 0.
bool CheckNonNegative(float v, const char* fn, const char* field);
inline bool IsFinite(const qor_vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline bool IsFinite(const qor_quat& q) {
  return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

inline const Qorvik::Shape* ToShape(const qor_shape* shape) { return reinterpret_cast<const Qorvik::Shape*>(shape); }
inline qor_shape* FromShape(const Qorvik::Shape* shape) {
  return reinterpret_cast<qor_shape*>(const_cast<Qorvik::Shape*>(shape));
}

inline constexpr qor_vec3 kZeroVec3{0.0f, 0.0f, 0.0f};
inline constexpr qor_quat kIdentityQuat{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr qor_aabox kZeroBox{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};

}  // namespace qor
