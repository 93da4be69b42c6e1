// The world: the deterministic fixed-step simulation of the scene runtime.
//
// A world owns one physics backend and everything that makes a run
// reproducible: bodies and joints in slot tables named by handles (slot + 1 in
// the low 24 bits, generation in the high 8), a log of the commands applied at
// each tick, a ring of per-tick snapshots to seek along and roll back to, a
// ring of player inputs, a PCG32 generator and a queue of sound events. The
// world has no locks: calls on one world must not overlap in time. Every
// function tolerates a null world (result codes -1, queries 0 or a fixed text).
//
//   mvl_config cfg = {};  cfg.backend = 1;  // null backend
//   mvl_world* world = nullptr;
//   if (mvl_create(&cfg, &world) != MVL_OK) return;
//   mvl_body_desc box = {};  box.motion = 2;  box.size = {0.5f, 0.5f, 0.5f};  box.position = {0, 5, 0};
//   uint32_t body = mvl_body_create(world, &box);
//   float alpha = 0;  mvl_advance(world, frame_seconds, &alpha);
//   mvl_destroy(world);
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/mvl_types.h"

struct mvl_world;

// The record that creates a world. A zero field means its default; a null
// record means all defaults.
struct mvl_config {
  uint32_t backend;              // 1 null, 2 in-house (Qorvik), anything else external
  uint32_t tick_rate;            // Hz; 0 -> 60
  uint32_t max_bodies;           // body slots; 0 -> 8192
  uint32_t worker_threads;       // handed to the backend; 0 automatic
  uint32_t snapshot_ring;        // ticks held for seeking; 0 -> 64
  uint64_t seed;                 // random stream; 0 -> the fixed default stream
  uint32_t velocity_iterations;  // 0 -> 10
  uint32_t position_iterations;  // 0 -> 2
  void* audio_context;           // handed unchanged to the audio module
  const char* audio_bank;        // null or empty: no audio
  uint32_t audio_parameter;      // handed unchanged to the audio module
};

// One part of a compound body, relative to the body's origin (44 bytes).
struct mvl_compound_part {
  uint32_t shape;  // 0 box, 1 sphere, 2 capsule, 4 cylinder
  mvl_vec3 size;
  mvl_vec3 position;
  mvl_quat rotation;
};

// The description of a body. Zero density means 1000, zero friction 0.6, zero
// dynamic friction the friction, an all-zero rotation the identity.
struct mvl_body_desc {
  uint32_t shape;   // 0 box, 1 sphere, 2 capsule, 3 compound, 4 cylinder
  uint32_t motion;  // 0 static, 1 kinematic, 2 dynamic
  mvl_vec3 size;    // box half extents; sphere x radius; capsule/cylinder x radius, y half height
  mvl_vec3 position;
  mvl_quat rotation;
  mvl_vec3 linear_velocity;
  mvl_vec3 angular_velocity;
  float density;
  float friction;
  float dynamic_friction;
  float restitution;
  float linear_damping;
  float angular_damping;
  uint32_t no_sleep;
  uint32_t sensor;
  uint32_t user_tag;
  const mvl_compound_part* parts;  // compound parts; at most 4096 are taken
  uint32_t part_count;
};

// The description of a joint.
struct mvl_joint_desc {
  uint32_t type;    // 0 fixed, 1 hinge, 2 slider, 3 point, 4 distance; other: fixed
  uint32_t body_a;  // handle; must be valid
  uint32_t body_b;  // handle; 0 anchors the joint to the world
  mvl_vec3 anchor;  // world space
  mvl_vec3 axis;    // hinge or slider axis
  mvl_vec3 normal;  // hinge or slider normal axis; a distance joint's second anchor
  uint32_t limits_on;
  float limit_min;
  float limit_max;
  float motor_strength;  // > 0 limits the motor to +-strength
  float friction;
  float min_distance;
  float max_distance;
  uint32_t backend_word;  // read only by the in-house backend
};

struct mvl_stats {
  uint32_t live_bodies;
  uint32_t active_bodies;
  uint64_t steps;
  uint64_t resimulated_steps;
  uint32_t rollbacks;
  double last_step_ms;
  double average_step_ms;
  uint32_t audio_voices;
};

// One player's input for one tick: bytes the world stores, compares and hands
// back without interpreting them.
struct mvl_input {
  uint8_t bytes[36];
};

// One sound event as `mvl_poll_audio` hands it out.
struct mvl_audio_event {
  uint64_t tick;
  char name[32];
  mvl_vec3 position;
  float factor_a;
  float factor_b;
  uint32_t value;
};

namespace mvl {

// One contact reported after a step. At the world's interface the bodies are
// handles, 0 for anything that is not a live body.
struct ContactEvent {
  uint32_t body_a;
  uint32_t body_b;
  mvl_vec3 point;
  mvl_vec3 normal;
  float impulse;
};

// A ray-cast result. At the world's interface the body is a handle, 0 when no
// live body was hit.
struct RayHit {
  uint32_t body;
  float distance;
  mvl_vec3 point;
  mvl_vec3 normal;
};

}  // namespace mvl

typedef void (*mvl_tick_callback)(mvl_world* world, uint64_t tick, void* user);

static_assert(sizeof(mvl_compound_part) == 44, "mvl_compound_part layout");
static_assert(sizeof(mvl_body_desc) == 128, "mvl_body_desc layout");
static_assert(offsetof(mvl_body_desc, parts) == 112, "mvl_body_desc part pointer offset");
static_assert(offsetof(mvl_body_desc, part_count) == 120, "mvl_body_desc part count offset");
static_assert(sizeof(mvl_joint_desc) == 80, "mvl_joint_desc layout");
static_assert(sizeof(mvl_input) == 36, "mvl_input is 36 bytes");

// World: creation, configuration, slots and handles.
int mvl_create(const mvl_config* config, mvl_world** out);
void mvl_destroy(mvl_world* world);
const char* mvl_last_error(const mvl_world* world);
const char* mvl_backend_name(const mvl_world* world);
const char* mvl_version();
void mvl_get_stats(const mvl_world* world, mvl_stats* out);
int mvl_body_valid(const mvl_world* world, uint32_t handle);
int mvl_joint_valid(const mvl_world* world, uint32_t handle);
uint32_t mvl_joint_count(const mvl_world* world);

// Bodies.
uint32_t mvl_body_create(mvl_world* world, const mvl_body_desc* desc);
int mvl_body_destroy(mvl_world* world, uint32_t body);
int mvl_body_add_impulse(mvl_world* world, uint32_t body, mvl_vec3 impulse);
int mvl_body_set_velocity(mvl_world* world, uint32_t body, mvl_vec3 linear, mvl_vec3 angular);
int mvl_body_get_velocity(mvl_world* world, uint32_t body, mvl_vec3* linear, mvl_vec3* angular);
int mvl_body_set_transform(mvl_world* world, uint32_t body, mvl_vec3 position, mvl_quat rotation);
int mvl_body_get(mvl_world* world, uint32_t body, mvl_transform* out);
uint32_t mvl_body_part_count(mvl_world* world, uint32_t body);
uint32_t mvl_body_split(mvl_world* world, uint32_t body, uint32_t* out, uint32_t max);
uint32_t mvl_body_merge(mvl_world* world, const uint32_t* bodies, uint32_t count, uint32_t user_tag);
int mvl_raycast(mvl_world* world, mvl_vec3 origin, mvl_vec3 direction, float max_distance, mvl::RayHit* out);
uint32_t mvl_get_transforms(mvl_world* world, mvl_transform* out, uint32_t max, float alpha);
uint32_t mvl_poll_contacts(mvl_world* world, mvl::ContactEvent* out, uint32_t max);
int mvl_set_gravity(mvl_world* world, mvl_vec3 gravity);

// Joints.
uint32_t mvl_joint_create(mvl_world* world, const mvl_joint_desc* desc);
int mvl_joint_destroy(mvl_world* world, uint32_t joint);
int mvl_joint_set_motor(mvl_world* world, uint32_t joint, int32_t mode, float value);
int mvl_joint_get(mvl_world* world, uint32_t joint, float* state);

// Fixed-step loop, player inputs and random numbers.
int mvl_step(mvl_world* world);
uint32_t mvl_advance(mvl_world* world, double frame_seconds, float* alpha);
uint64_t mvl_current_tick(mvl_world* world);
double mvl_tick_seconds(mvl_world* world);
void mvl_set_tick_callback(mvl_world* world, mvl_tick_callback callback, void* user);
int mvl_set_input(mvl_world* world, uint32_t player, uint64_t tick, const mvl_input* input);
int mvl_get_input(mvl_world* world, uint32_t player, uint64_t tick, mvl_input* out);
int mvl_apply_remote_input(mvl_world* world, uint32_t player, uint64_t tick, const mvl_input* input);
uint32_t mvl_random(mvl_world* world);
float mvl_random_float(mvl_world* world);

// Snapshot ring, seeking and rollback.
uint64_t mvl_oldest_snapshot(const mvl_world* world);
int mvl_seek_to(mvl_world* world, uint64_t tick);
int mvl_rollback_to(mvl_world* world, uint64_t tick);

// Save file and checksum.
int mvl_world_save(mvl_world* world, const char* path);
int mvl_world_load(const mvl_config* config, const char* path, mvl_world** out);
int mvl_save_version();
uint64_t mvl_checksum(mvl_world* world);

// Sound events.
int mvl_play(mvl_world* world, const char* name, mvl_vec3 position, uint32_t value);
uint32_t mvl_poll_audio(mvl_world* world, mvl_audio_event* out, uint32_t max);
void mvl_present(mvl_world* world);
void mvl_set_listener(mvl_world* world, mvl_vec3 a, mvl_vec3 b, mvl_vec3 c, mvl_vec3 d);
uint32_t mvl_render_audio(mvl_world* world, void* buffer, uint32_t frames, uint32_t channels);
