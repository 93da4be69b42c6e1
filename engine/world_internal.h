// The world record and what the world's source files share. The body table
// reaches the highest slot in use, up to max bodies, and never shrinks; it is
// made a page of slots at a time, so slots beyond it and slots of pages no
// body has used are fresh (dead, never born) and cost nothing: a world with
// room for millions of bodies pays for the pages its bodies are in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "engine/mvl_audio.h"
#include "engine/mvl_engine.h"
#include "engine/physics_backend.h"
#include "engine/slot_pages.h"

namespace mvl {

inline constexpr uint64_t kNever = ~uint64_t(0);
inline constexpr uint32_t kJointSlots = 512;
inline constexpr uint32_t kMaxParts = 4096;
inline constexpr uint32_t kPlayers = 8;
inline constexpr uint32_t kMaxSounds = 4096;
inline constexpr size_t kErrorSize = 256;

struct BodySlot {
  uint8_t alive = 0;
  uint8_t generation = 0;
  mvl_body_desc desc{};  // defaults applied; parts/part_count describe `parts`
  PartList parts;
  uint64_t born_tick = 0;
  uint64_t died_tick = kNever;
  mvl_vec3 prev_position{};
  mvl_vec3 position{};
  mvl_quat prev_rotation{0.0f, 0.0f, 0.0f, 1.0f};
  mvl_quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
};

struct JointSlot {
  uint8_t alive = 0;
  uint8_t generation = 0;
  mvl_joint_desc desc{};
  uint32_t body_a = kNoSlot;
  uint32_t body_b = kNoSlot;
  uint64_t born_tick = 0;
  uint64_t died_tick = kNever;
};

enum CommandKind : uint8_t {
  kCmdCreateBody = 0,
  kCmdDestroyBody = 1,
  kCmdImpulse = 2,
  kCmdVelocity = 3,
  kCmdGravity = 4,
  kCmdCreateJoint = 5,
  kCmdDestroyJoint = 6,
  kCmdMotor = 7,
};

struct Command {
  uint64_t tick = 0;
  uint8_t kind = 0;
  uint32_t slot = 0;
  uint32_t a[3] = {0, 0, 0};  // a vector of f32 bits, or two body slots
  mvl_vec3 b{};
  int32_t pool = -1;
};

// Descriptions the log's creations refer to. Indices only ever grow; the
// entries below `base` were dropped together with the commands that used them.
template <typename T>
struct Pool {
  std::deque<T> items;
  int64_t base = 0;
  int32_t push(T item) {
    items.push_back(std::move(item));
    return static_cast<int32_t>(base + int64_t(items.size()) - 1);
  }
  const T* get(int32_t index) const {
    if (index < base || index - base >= int64_t(items.size())) return nullptr;
    return &items[size_t(index - base)];
  }
  // Keeps only indices at or above `first`.
  void drop_before(int64_t first) {
    while (!items.empty() && base < first) {
      items.pop_front();
      ++base;
    }
  }
  // Keeps only indices below `end`.
  void drop_from(int64_t end) {
    while (!items.empty() && base + int64_t(items.size()) > end) items.pop_back();
  }
};

struct PooledBody {
  mvl_body_desc desc{};  // part pointer kept null: it is re-pointed on use
  PartList parts;
};

struct InputRec {
  mvl_input input{};
  uint8_t valid = 0;
  uint64_t tick = kNever;
};

struct Snapshot {
  uint8_t used = 0;
  uint64_t tick = 0;
  StateBlob blob;
  uint64_t rng_state = 0;
  uint64_t rng_inc = 0;
};

}  // namespace mvl

struct mvl_world {
  mvl_config config{};
  float tick_f32 = 0.0f;
  double tick_f64 = 0.0;
  uint64_t tick = 0;
  uint64_t rng_state = 0;
  uint64_t rng_inc = 0;
  std::unique_ptr<mvl::PhysicsBackend> backend;
  mvl::SlotPages<mvl::BodySlot> bodies;
  int32_t live_bodies = 0;
  uint32_t first_dead_hint = 0;  // no dead body slot lies below it
  uint32_t clean_hint = 0;       // no clean dead slot below it, for clean_hint_oldest
  uint64_t clean_hint_oldest = 0;
  std::vector<mvl::JointSlot> joints;
  int32_t live_joints = 0;
  std::deque<mvl::Command> log;
  mvl::Pool<mvl::PooledBody> body_pool;
  mvl::Pool<mvl_joint_desc> joint_pool;
  std::vector<mvl::InputRec> inputs;
  uint32_t input_ring = 0;
  std::vector<mvl::Snapshot> snapshots;
  uint32_t ring = 0;
  std::vector<mvl::PendingAudio> sounds;
  mvl_audio* audio = nullptr;
  std::vector<mvl::ContactEvent> scratch;
  double accumulator = 0.0;
  uint64_t steps = 0;
  uint64_t resimulated_steps = 0;
  int32_t rollbacks = 0;
  double last_step_ms = 0.0;
  double total_step_ms = 0.0;
  uint8_t replaying = 0;
  uint8_t in_callback = 0;
  // Set by a backward seek: the logged future is abandoned by the next normal
  // step or logged command, so the timeline branches there.
  uint8_t branch_pending = 0;
  mvl_tick_callback callback = nullptr;
  void* callback_user = nullptr;
  char last_error[mvl::kErrorSize] = {};
};

namespace mvl {

void set_error(mvl_world* w, const char* text);

// Slot and handle rules.
inline uint32_t body_handle(const mvl_world* w, uint32_t slot) {
  return mvl_handle_make(slot, w->bodies[slot].generation);
}
// The slot of a valid body handle, or kNoSlot.
uint32_t body_slot_of(const mvl_world* w, uint32_t handle);
uint32_t joint_slot_of(const mvl_world* w, uint32_t handle);
// Points a slot's description at its own part list.
void repoint_parts(BodySlot& s);
// Makes `slot` of the body table writable; false when the slot is not below
// max bodies. May throw std::bad_alloc.
bool ensure_body_slot(mvl_world* w, uint32_t slot);
// Whether a slot of the table holds a live body (false beyond the table).
inline bool body_alive(const mvl_world* w, uint32_t slot) {
  return slot < w->bodies.size() && w->bodies[slot].alive;
}
// Spawns the slot's description in the backend and caches its pose; true when
// the body now exists (the slot is then alive and counted).
bool spawn_body(mvl_world* w, uint32_t slot);
bool spawn_joint(mvl_world* w, uint32_t slot);
// Kills a live slot in the backend and advances its generation; the died tick
// is left to the caller.
void kill_body(mvl_world* w, uint32_t slot);
void kill_joint(mvl_world* w, uint32_t slot);
// Reads the backend's pose into both the previous and current pose, of one
// slot or of every live one.
void cache_pose(mvl_world* w, uint32_t slot);
void cache_live_poses(mvl_world* w);
uint64_t oldest_tick(const mvl_world* w);

// Body and joint operations behind the flat interface (they log as the
// interface does).
uint32_t create_body(mvl_world* w, const mvl_body_desc& desc);
void destroy_body(mvl_world* w, uint32_t slot);
void destroy_joint(mvl_world* w, uint32_t slot);

// The command log.
bool logging(const mvl_world* w);
// Appends a command at the current tick (only when logging), first settling a
// pending branch and trimming what no held snapshot can reach.
void log_command(mvl_world* w, Command c);
// Drops the logged commands at and after the current tick when a backward seek
// left the timeline branched.
void settle_branch(mvl_world* w);
void trim_log(mvl_world* w);
// Applies every logged command of `tick`, in log order, without logging.
void replay_commands(mvl_world* w, uint64_t tick);

// Random generator seeding (PCG32 with the seed as its stream).
void seed_random(mvl_world* w, uint64_t seed);

// Snapshots.
void save_snapshot(mvl_world* w);
int restore_to(mvl_world* w, uint64_t tick);
// Restores `tick` and re-simulates back up to the current tick.
int resimulate_to(mvl_world* w, uint64_t tick);
// One tick of `mvl_step`, without the re-entry guard.
int step_once(mvl_world* w);

// Sounds.
void drop_sounds_from(mvl_world* w, uint64_t tick);

}  // namespace mvl
