// Worlds: the settings record, creation and destruction, gravity, the layer
// matrix, the step with its contact events, the counters and the state
// hash; and how a constraint of the world's list is taken apart.
#include <algorithm>
#include <cstring>

#include "physics/api/QorInternal.h"
#include "physics/constraints/Constraint.h"

namespace {

// A zero max_bodies in the record does not select this default: qor_world_create refuses zero, and
// the value gets in only through qor_world_settings_init.
constexpr uint32_t kDefaultMaxBodies = 10240;
// 32 MiB. Unlike max_bodies, a zero size in the settings falls back to this in qor_world_create.
constexpr uint32_t kDefaultTempAllocatorSize = 32u * 1024u * 1024u;
// More threads than this is a typing error, not a machine.
constexpr uint32_t kMaxWorkerThreads = 256;
// One call's work: each collision step runs the whole pipeline, each
// position iteration passes over every contact and joint. Past these a
// single call could run for minutes; QorC.h names both.
constexpr uint32_t kMaxCollisionSteps = 64;
// Upper bound only; zero is allowed and keeps the engine's own number of position steps.
constexpr uint32_t kMaxPositionIterations = 255;
// Tested against contact_events: 1 gives added and removed events, 2 or 3 adds the persisted ones.
constexpr uint32_t kPersistedEventsBit = 2;

}  // namespace

namespace qor {

void CContactListener::Append(uint32_t kind, const Qorvik::Body& body1, const Qorvik::Body& body2,
                              const Qorvik::ContactManifold& manifold) {
  // Value-initialised, so the point stays zero when the manifold has no contacts.
  qor_contact_event e{};
  e.kind = kind;
  e.body1 = body1.GetID().GetIndexAndSequenceNumber();
  e.body2 = body2.GetID().GetIndexAndSequenceNumber();
  // The manifold stores points relative to its base offset, so the sum gives the position. Just
  // the first contact is kept; num_points still carries the full count.
  if (manifold.mCount > 0) e.point = FromVec3(manifold.mBaseOffset + manifold.mContacts[0].mPointOn1);
  e.normal = FromVec3(manifold.mNormal);
  e.penetration = manifold.mDeepestPenetration;
  e.num_points = manifold.mCount;
  mEvents.push_back(e);
}

void CContactListener::OnContactAdded(const Qorvik::Body& body1, const Qorvik::Body& body2,
                                      const Qorvik::ContactManifold& manifold, Qorvik::ContactSettings&) {
  Append(0, body1, body2, manifold);
}

void CContactListener::OnContactPersisted(const Qorvik::Body& body1, const Qorvik::Body& body2,
                                          const Qorvik::ContactManifold& manifold, Qorvik::ContactSettings&) {
  if (mPersisted) Append(1, body1, body2, manifold);
}

// Only the pair's key arrives here, so point, normal, penetration and num_points stay zero.
// Removals are recorded whatever mPersisted says.
void CContactListener::OnContactRemoved(const Qorvik::SubShapeIDPair& key) {
  qor_contact_event e{};
  e.kind = 2;
  e.body1 = key.mBody1ID.GetIndexAndSequenceNumber();
  e.body2 = key.mBody2ID.GetIndexAndSequenceNumber();
  mEvents.push_back(e);
}

// The index must lie inside world.constraints. Later entries move down by one, so a caller looping
// over the list must look at the same index again.
void DestroyListedConstraint(qor_world& world, size_t index) {
  // This counted reference keeps the constraint alive after the erase below drops the list's own,
  // so ForgetOwner still gets a valid pointer.
  Qorvik::Ref<Qorvik::Constraint> constraint = world.constraints[index];
  Qorvik::Body* body1 = nullptr;
  Qorvik::Body* body2 = nullptr;
  constraint->GetBodies(body1, body2);
  // A joint that held bodies apart or together no longer does: both must
  // move again.
  if (body1 != nullptr) world.system.ActivateBody(body1->GetID());
  if (body2 != nullptr) world.system.ActivateBody(body2->GetID());
  world.system.RemoveConstraint(constraint.GetPtr());
  world.constraints.erase(world.constraints.begin() + std::ptrdiff_t(index));
  ForgetOwner(constraint.GetPtr());
}

void DestroyConstraintsOf(qor_world& world, const Qorvik::Body* body) {
  // The index advances only past constraints that stay. With A, B, C listed and A and B on the
  // body, index 0 removes A, then B which slid into its place, and then steps over C.
  for (size_t i = 0; i < world.constraints.size();) {
    Qorvik::Body* body1 = nullptr;
    Qorvik::Body* body2 = nullptr;
    world.constraints[i]->GetBodies(body1, body2);
    if (body1 == body || body2 == body)
      DestroyListedConstraint(world, i);
    else
      ++i;
  }
}

}  // namespace qor

extern "C" {

void qor_world_settings_init(qor_world_settings* settings) {
  if (settings == nullptr) {
    qor::Err(qor::text::kNull, "qor_world_settings_init");
    return;
  }
  // Zero is a meaningful choice for the fields not set below: no worker threads, no contact
  // events, the engine's own position step count.
  std::memset(settings, 0, sizeof *settings);
  settings->max_bodies = kDefaultMaxBodies;
  settings->temp_allocator_size = kDefaultTempAllocatorSize;
  settings->gravity = qor_vec3{0.0f, -9.81f, 0.0f};
}

// All settings are checked before anything is allocated, and the first bad one is reported. From
// the allocation on, the unique_ptr frees the partly built world if a later step throws.
qor_world* qor_world_create(const qor_world_settings* settings) {
  static constexpr char name[] = "qor_world_create";
  return qor::Call(name, static_cast<qor_world*>(nullptr), [&]() -> qor_world* {
    if (!qor::IsInitialized()) {
      qor::Err(qor::text::kNotInitialized);
      return nullptr;
    }
    // Declared outside the branch because settings may point at it until the lambda ends.
    qor_world_settings defaults;
    if (settings == nullptr) {
      qor_world_settings_init(&defaults);
      settings = &defaults;
    }
    // One unsigned comparison covers both ends: 0 wraps to 4294967295 and is refused, while 10240
    // becomes 10239 and passes.
    if (settings->max_bodies - 1u > Qorvik::BodyID::cMaxBodyIndex) {
      qor::Err(qor::text::kMaxBodiesRange, settings->max_bodies);
      return nullptr;
    }
    if (settings->worker_threads > kMaxWorkerThreads) {
      qor::Err(qor::text::kWorkerThreadsRange, settings->worker_threads);
      return nullptr;
    }
    if (settings->position_iterations > kMaxPositionIterations) {
      qor::Err(qor::text::kPositionIterationsRange, settings->position_iterations, kMaxPositionIterations);
      return nullptr;
    }
    if (!qor::CheckFinite(settings->gravity, name, "gravity")) return nullptr;
    std::unique_ptr<qor_world> world(new (std::nothrow) qor_world);
    if (world == nullptr) {
      qor::Err(qor::text::kNoMemory, name);
      return nullptr;
    }
    // Both filters are members of this same heap object, so their addresses hold for as long as
    // the world exists.
    world->system.Init(settings->max_bodies, &world->broadPhaseFilter, &world->layerFilter);
    Qorvik::PhysicsSettings& physics = world->system.GetSettings();
    physics.mGravity = qor::ToVec3(settings->gravity);
    if (settings->position_iterations != 0) physics.mNumPositionSteps = settings->position_iterations;
    world->tempAllocator = std::make_unique<Qorvik::TempAllocatorImpl>(
        settings->temp_allocator_size != 0 ? settings->temp_allocator_size : kDefaultTempAllocatorSize);
    if (settings->worker_threads > 0)
      world->jobSystem = std::make_unique<Qorvik::JobSystemThreadPool>(settings->worker_threads);
    else
      world->jobSystem = std::make_unique<Qorvik::JobSystemSingleThreaded>();
    // Any non-zero value registers the listener; with zero the event list stays empty.
    if (settings->contact_events != 0) {
      world->contactListener.mPersisted = (settings->contact_events & kPersistedEventsBit) != 0;
      world->system.SetContactListener(&world->contactListener);
    }
    // Ownership passes to the caller, who gives the world back through qor_world_destroy.
    return world.release();
  });
}

void qor_world_destroy(qor_world* world) {
  static constexpr char name[] = "qor_world_destroy";
  if (world == nullptr) return;
  // From one of its own callbacks the step would go on in freed memory.
  if (!qor::EnterWorld(world, name)) return;
  qor::Call(name, [&] {
    // The owner entries go while the list still holds its references; after clear() there would be
    // no pointers left to look them up by.
    for (Qorvik::Ref<Qorvik::RefTarget>& softBody : world->softBodies) qor::ForgetOwner(softBody.GetPtr());
    world->softBodies.clear();
    // No body is woken and no constraint is removed from the system one by one, as
    // DestroyListedConstraint does, since the whole system goes with the world.
    for (Qorvik::Ref<Qorvik::Constraint>& constraint : world->constraints) qor::ForgetOwner(constraint.GetPtr());
    world->constraints.clear();
    // Characters are detached, not deleted: their handles can outlast the world.
    for (Qorvik::CharacterVirtual* character : world->characters) qor::DetachOwner(character);
    world->characters = {};
    world->tempAllocator.reset();
    world->jobSystem.reset();
    world->contactListener.mEvents = {};
    delete world;
  });
}

// Only the setting changes; no body is activated here. A non-finite vector leaves the old gravity
// in place.
void qor_world_set_gravity(qor_world* world, qor_vec3 gravity) {
  static constexpr char name[] = "qor_world_set_gravity";
  if (!qor::EnterWorld(world, name)) return;
  if (!qor::CheckFinite(gravity, name, "gravity")) return;
  world->system.GetSettings().mGravity = qor::ToVec3(gravity);
}

qor_vec3 qor_world_get_gravity(const qor_world* world) {
  if (world == nullptr) {
    qor::Err(qor::text::kNull, "qor_world_get_gravity");
    return qor::kZeroVec3;
  }
  return qor::FromVec3(world->system.GetSettings().mGravity);
}

void qor_world_set_layer_collision(qor_world* world, uint32_t layer_a, uint32_t layer_b, int enable) {
  if (!qor::EnterWorld(world, "qor_world_set_layer_collision")) return;
  if (layer_a > 31 || layer_b > 31) {
    qor::Err(qor::text::kLayerRange);
    return;
  }
  // The matrix is kept symmetric by writing both rows. Enabling layers 2 and 5 sets bit 5 in
  // masks[2] and bit 2 in masks[5]. The range check above also keeps the shifts below the 32 bits
  // of a mask.
  uint32_t* masks = world->layerFilter.mMasks;
  if (enable != 0) {
    masks[layer_a] |= 1u << layer_b;
    masks[layer_b] |= 1u << layer_a;
  } else {
    masks[layer_a] &= ~(1u << layer_b);
    masks[layer_b] &= ~(1u << layer_a);
  }
}

int qor_world_get_layer_collision(const qor_world* world, uint32_t layer_a, uint32_t layer_b) {
  if (world == nullptr || layer_a > 31 || layer_b > 31) return 0;
  // One row is enough, because the setter always writes both.
  return (world->layerFilter.mMasks[layer_a] >> layer_b & 1u) != 0 ? 1 : 0;
}

// The flags are tested here instead of through EnterWorld, so that a recursive call gets its own
// message. Every refusal returns 0 before the world is touched.
uint32_t qor_world_step(qor_world* world, float dt, int collision_steps) {
  static constexpr char name[] = "qor_world_step";
  if (!qor::CheckWorld(world, name)) return 0;
  if (world->inStep) {
    qor::Err(qor::text::kStepRecursive);
    return 0;
  }
  if (world->inDraw) {
    qor::Err(qor::text::kInDraw, name);
    return 0;
  }
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too; isfinite then catches infinity.
  if (!(dt > 0.0f) || !std::isfinite(dt)) {
    qor::Err(qor::text::kStepDt, double(dt));
    return 0;
  }
  // The limit is cast to int so that a negative count compares as negative and reaches the clamp
  // below instead of turning into a huge unsigned number.
  if (collision_steps > int(kMaxCollisionSteps)) {
    qor::Err(qor::text::kCollisionStepsRange, collision_steps, kMaxCollisionSteps);
    return 0;
  }
  // Zero and negative counts mean one step: -3 gives 1, 4 gives 4.
  const uint32_t steps = collision_steps < 1 ? 1u : uint32_t(collision_steps);
  return qor::Call(name, 0u, [&] {
    // Cleared only once the arguments have passed, so a refused step leaves the previous step's
    // events readable.
    world->contactListener.mEvents.clear();
    // Cleared however the update ends, so a world whose step ran out of
    // memory can still be changed and destroyed.
    struct InStep {
      bool& flag;
      explicit InStep(bool& f) : flag(f) { flag = true; }
      ~InStep() { flag = false; }
    } inStep(world->inStep);
    return world->system.Update(dt, steps, world->tempAllocator.get(), world->jobSystem.get());
  });
}

// This and the counters below answer NULL with 0 and report no error, so the result alone does not
// tell a missing world from an empty one.
uint32_t qor_world_get_tick(const qor_world* world) { return world != nullptr ? world->system.GetTick() : 0; }

uint32_t qor_world_get_num_bodies(const qor_world* world) {
  return world != nullptr ? world->system.GetBodyManager().GetNumBodies() : 0;
}

size_t qor_world_get_num_active_bodies(const qor_world* world) {
  return world != nullptr ? world->system.GetBodyManager().GetActiveBodies().size() : 0;
}

uint32_t qor_world_get_num_contacts(const qor_world* world) {
  return world != nullptr ? uint32_t(world->system.GetContactConstraints().size()) : 0;
}

uint32_t qor_world_get_num_islands(const qor_world* world) {
  return world != nullptr ? world->system.GetNumIslands() : 0;
}

uint32_t qor_world_get_num_sanitized_bodies(const qor_world* world) {
  return world != nullptr ? world->system.GetNumSanitizedBodies() : 0;
}

void qor_world_optimize_broadphase(qor_world* world) {
  static constexpr char name[] = "qor_world_optimize_broadphase";
  if (!qor::EnterWorld(world, name)) return;
  qor::Call(name, [&] { world->system.OptimizeBroadPhase(); });
}

uint64_t qor_world_get_state_hash(const qor_world* world) {
  return world != nullptr ? world->system.GetStateHash() : 0;
}

uint32_t qor_world_get_num_contact_events(const qor_world* world) {
  return world != nullptr ? uint32_t(world->contactListener.mEvents.size()) : 0;
}

// The pointer leads into the listener's own vector: the next accepted step or the world's
// destruction ends its validity. Copy events that must live longer. NULL also stands for an empty
// list, so read the count first.
const qor_contact_event* qor_world_get_contact_events(const qor_world* world) {
  if (world == nullptr || world->contactListener.mEvents.empty()) return nullptr;
  return world->contactListener.mEvents.data();
}

}  // extern "C"
