// What the scene runtime's backend over the flat interface keeps: one record
// per world body slot and per joint slot, the map from engine body ids to
// world slots and the last step's contact events. The backend class itself
// lives in physics_qorvik.cpp; these records are shared with the tests,
// which read them through `tables_of`.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/physics_backend.h"
#include "engine/slot_pages.h"
#include "physics/api/QorC.h"

namespace mvl::qorvik {

inline constexpr uint32_t kNoBody = QOR_INVALID_BODY_ID;
inline constexpr uint32_t kFirstJointSlots = 512;
inline constexpr uint32_t kJointSlotGrowth = 64;
inline constexpr uint32_t kMaxEvents = 8192;
// The engine world holds one body more than the scene (the anchor), and no
// engine world holds more than 8388608.
inline constexpr uint32_t kMaxSceneBodies = 8388607;
// Above this speed a body slides on its dynamic friction; at or below the
// lower one it grips again.
inline constexpr float kSlideStartSpeed = 0.2f;
inline constexpr float kSlideStopSpeed = 0.05f;

// A centre-of-mass pose.
struct Pose {
  qor_vec3 position{};
  qor_quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
};

struct BackendBodySlot {
  bool used = false;
  uint32_t body_id = kNoBody;
  float static_friction = 0.0f;
  float dynamic_friction = 0.0f;
  bool sliding = false;
  bool dynamic = false;
  // Before the last step, for the contact impulse estimate.
  qor_vec3 pre_position{};
  qor_vec3 pre_linear{};
  qor_vec3 pre_angular{};
  float inverse_mass = 0.0f;
  float restitution = 0.0f;
  // The shape's centre of mass in the body's frame: the origin is the
  // centre of mass less the rotated offset.
  qor_vec3 center_offset{};
  // The origin last written (creation, teleport) and the centre-of-mass pose
  // the engine made of it. While the engine's pose is bitwise that one, the
  // written origin is what the body reports, so an origin reads back as it
  // was written instead of as centre of mass less offset, which rounds.
  qor_vec3 origin{};
  qor_quat origin_rotation{0.0f, 0.0f, 0.0f, 1.0f};
  qor_vec3 written_center{};
  qor_quat written_rotation{0.0f, 0.0f, 0.0f, 1.0f};
  // What the body was made from, its shape referenced by the slot: a restore
  // makes it again under the engine id it had.
  qor_body_settings settings{};
};

struct JointSlot {
  bool used = false;
  uint32_t type = 0;  // the description's: 0 fixed, 1 hinge, 2 slider, 3 point, 4 distance
  qor_constraint* constraint = nullptr;
  uint32_t body_a = kNoSlot;
  uint32_t body_b = kNoSlot;  // kNoSlot: anchored to the world
  qor_vec3 local_axis{};      // in body a's frame at creation
  qor_quat initial_rotation{0.0f, 0.0f, 0.0f, 1.0f};  // conjugate(qa) qb at creation
  float initial_offset = 0.0f;                        // along the axis at creation
  qor_vec3 anchor{};  // the world point of a joint anchored to the world
  qor_motor_settings motor{};
  // Which joint this is across restores: drawn from the tables' counter when
  // first made, taken back when made again.
  uint32_t serial = 0;
  // What the engine joint was made from, with both bodies' poses at the time
  // (body b's is the anchor's for a joint on the world): made again from
  // these, it welds what it first welded.
  qor_constraint_settings settings{};
  Pose made_a, made_b;
};

struct Tables {
  qor_world* world = nullptr;
  uint32_t anchor = kNoBody;  // static sensor, body b of joints on the world
  uint32_t max_bodies = 0;    // world slots the backend may be asked about
  // Made a page at a time up to max_bodies, as the world's own table: a
  // world with room for millions of bodies pays for the pages its bodies
  // are in.
  SlotPages<BackendBodySlot> bodies;
  std::vector<JointSlot> joints;
  // The used joint slots in the order of the engine's constraint list, which
  // is the order of their state blocks in the engine's snapshot.
  std::vector<uint32_t> joint_order;
  uint32_t next_serial = 0;
  qor_vec3 gravity{0.0f, -9.81f, 0.0f};
  // Keyed by the whole engine id, sequence byte included; only looked up,
  // never walked.
  std::unordered_map<uint32_t, uint32_t> id_map;
  std::vector<ContactEvent> events;
  // What a save works in: the engine's snapshot and the packed blob, kept
  // between saves so that a save allocates nothing once they have grown to
  // the world's size.
  mutable std::vector<uint8_t> saved_engine;
  mutable std::vector<uint8_t> packed;
};

// Conversions: the scene's and the flat interface's records share layouts.
inline qor_vec3 to_qor(mvl_vec3 v) { return qor_vec3{v.x, v.y, v.z}; }
inline qor_quat to_qor(mvl_quat q) { return qor_quat{q.x, q.y, q.z, q.w}; }
inline mvl_vec3 to_mvl(qor_vec3 v) { return mvl_vec3{v.x, v.y, v.z}; }
inline mvl_quat to_mvl(qor_quat q) { return mvl_quat{q.x, q.y, q.z, q.w}; }

inline constexpr qor_quat kIdentity{0.0f, 0.0f, 0.0f, 1.0f};

inline qor_vec3 v_add(qor_vec3 a, qor_vec3 b) { return qor_vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline qor_vec3 v_sub(qor_vec3 a, qor_vec3 b) { return qor_vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline qor_vec3 v_scale(qor_vec3 a, float s) { return qor_vec3{a.x * s, a.y * s, a.z * s}; }
inline float v_dot(qor_vec3 a, qor_vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline qor_vec3 v_cross(qor_vec3 a, qor_vec3 b) {
  return qor_vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float v_length(qor_vec3 a) { return std::sqrt(v_dot(a, a)); }
inline float squared_length(qor_quat q) { return q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w; }
inline qor_quat conjugate(qor_quat q) { return qor_quat{-q.x, -q.y, -q.z, q.w}; }
// Divided by its length; the identity when the squared length is below 1e-8.
inline qor_quat unit_or_identity(qor_quat q) {
  const float sq = squared_length(q);
  if (!(sq >= 1e-8f)) return kIdentity;
  const float length = std::sqrt(sq);
  return qor_quat{q.x / length, q.y / length, q.z / length, q.w / length};
}
template <typename T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The slot's record when the slot holds a body of a live world, else null.
inline BackendBodySlot* used_body(Tables& t, uint32_t slot) {
  return t.world != nullptr && t.bodies.made(slot) && t.bodies[slot].used ? &t.bodies.edit(slot) : nullptr;
}
inline const BackendBodySlot* used_body(const Tables& t, uint32_t slot) {
  const BackendBodySlot& b = t.bodies[slot];
  return t.world != nullptr && b.used ? &b : nullptr;
}
// The world slot of an engine body: the id map, else the user data of a
// valid id when it names a slot of the table; kNoSlot otherwise (the anchor,
// whose user data is 0xFFFFFFFF).
uint32_t slot_of_body(const Tables& t, uint32_t body_id);
// The origin of a body whose centre of mass stands at `center` turned by `r`.
qor_vec3 origin_of(const BackendBodySlot& b, qor_vec3 center, qor_quat r);

// Joints, the step and its contact events (physics_qorvik_joints.cpp).
bool make_joint(Tables& t, uint32_t joint_slot, const mvl_joint_desc& desc, uint32_t body_slot_a,
                uint32_t body_slot_b);
void remove_joint(Tables& t, uint32_t joint_slot);
void drive_joint(Tables& t, uint32_t joint_slot, int32_t mode, float value);
bool read_joint(const Tables& t, uint32_t joint_slot, float& a, float& b);
void step_world(Tables& t, float dt);
// Takes a joint slot out of the engine order (its joint is gone).
void forget_joint(Tables& t, uint32_t joint_slot);

// The state blob (physics_qorvik_state.cpp): the backend's own records
// around the engine's snapshot, and its restore, which makes the engine's
// bodies and joints what they were at the save before it hands the snapshot
// back. A refused or failed restore changes nothing.
void save_blob(const Tables& t, StateBlob& out);
bool restore_blob(Tables& t, const StateBlob& blob);

// The backend's records, or null when the backend is not this one.
const Tables* tables_of(const PhysicsBackend* backend);

// Engine worker threads for a configured count: the configuration's value
// less the caller's own thread (0 asks for the hardware's count, which
// counts as 1 when the machine reports none), at most 256.
uint32_t engine_worker_threads(uint32_t configured, uint32_t hardware);
// The hardware thread count `init` uses; 0 puts the machine's back.
void set_hardware_threads(uint32_t count);

}  // namespace mvl::qorvik
