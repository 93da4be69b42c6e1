// The contract between the world and a physics engine. The world owns exactly
// one backend, made by a factory when the world is created, and reaches
// physics through nothing else. A backend sees world slot indices, never
// handles: body slot i of the world is body i of the backend. The world checks
// every handle first, but every backend still answers harmlessly for a slot
// that is out of range or dead.
//
// All operations run on the world's thread; a backend may use worker threads
// inside `step` only, and must put what they collect in a fixed order.
//
//   std::unique_ptr<mvl::PhysicsBackend> b(mvl::create_null_backend());
//   char err[192] = {};
//   if (!b->init(config, err, sizeof err)) ...
//   b->create_body(0, desc, parts);  b->step(1.0f / 60.0f);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/mvl_engine.h"

namespace mvl {

// The backend's state blob: owned bytes the world keeps per snapshot slot and
// hands back unread.
using StateBlob = std::vector<uint8_t>;
using PartList = std::vector<mvl_compound_part>;

// Body slot b of the null backend's ground and of a joint anchored to the world.
inline constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
// The slot the null backend reports for a ray that hits its ground plane.
inline constexpr uint32_t kGroundHit = 0xFFFFFFFEu;

class PhysicsBackend {
 public:
  virtual ~PhysicsBackend() = default;
  virtual const char* name() const = 0;
  virtual bool init(const mvl_config& config, char* err, size_t err_size) = 0;
  virtual bool create_body(uint32_t slot, const mvl_body_desc& desc, const PartList& parts) = 0;
  virtual void destroy_body(uint32_t slot) = 0;
  virtual void add_impulse(uint32_t slot, mvl_vec3 impulse) = 0;
  virtual void set_velocity(uint32_t slot, mvl_vec3 linear, mvl_vec3 angular) = 0;
  virtual void set_gravity(mvl_vec3 gravity) = 0;
  virtual void step(float dt) = 0;
  virtual void get_transform(uint32_t slot, mvl_vec3& position, mvl_quat& rotation) const = 0;
  virtual void set_transform(uint32_t slot, mvl_vec3 position, mvl_quat rotation) = 0;
  virtual void get_velocity(uint32_t slot, mvl_vec3& linear, mvl_vec3& angular) const = 0;
  virtual bool is_sliding(uint32_t slot) const = 0;
  virtual bool raycast(mvl_vec3 origin, mvl_vec3 direction, float max_distance, RayHit& hit) const = 0;
  virtual uint32_t poll_contacts(ContactEvent* out, uint32_t max) = 0;
  virtual bool create_joint(uint32_t joint_slot, const mvl_joint_desc& desc, uint32_t body_slot_a,
                            uint32_t body_slot_b) = 0;
  virtual void destroy_joint(uint32_t joint_slot) = 0;
  virtual void set_motor(uint32_t joint_slot, int32_t mode, float value) = 0;
  virtual bool get_joint_state(uint32_t joint_slot, float& a, float& b) const = 0;
  virtual void save_state(StateBlob& out) const = 0;
  virtual bool restore_state(const StateBlob& blob) = 0;
  virtual uint32_t active_bodies() const = 0;
};

// Factories; each returns a new object (null when it cannot be made) that the
// caller owns and deletes through the virtual destructor.
PhysicsBackend* create_null_backend();
// The external physics library is not part of this build: this gives the
// in-house backend when the physics library is linked in, else the null
// backend, so `name` always says what really runs.
PhysicsBackend* create_external_backend();
// Supplied by the physics library's flat-interface module; until that module
// is linked in, a default returns null.
PhysicsBackend* create_qorvik_backend();
// The backend of a world's selector: 1 null, 2 in-house, any other the
// external one. The one caller of the factories above.
PhysicsBackend* create_backend(uint32_t selector);

}  // namespace mvl
