// The value types every engine interface passes around, and the result codes.
// Plain records with fixed layouts: several of them are written into files,
// state blobs and hashes, so their sizes are pinned below.
//
//   mvl_vec3 p = {0.0f, 1.0f, 0.0f};
//   mvl_quat q = mvl_quat_identity();
//   if (mvl_body_get(world, body, &t) == MVL_OK) ...
#pragma once

#include <cstdint>

// Y is up: gravity defaults to (0, -9.81, 0).
struct mvl_vec3 {
  float x, y, z;
};

// A rotation as x, y, z, w; identity is (0, 0, 0, 1).
struct mvl_quat {
  float x, y, z, w;
};

// A body's pose as the world hands it out.
struct mvl_transform {
  uint32_t body;  // handle
  mvl_vec3 position;
  mvl_quat rotation;
  uint32_t user_tag;
};

inline constexpr mvl_quat mvl_quat_identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

// Results: 0 is success, negative values are refusals.
enum mvl_result : int {
  MVL_OK = 0,
  MVL_ERR_ARGUMENT = -1,  // bad argument or missing object
  MVL_ERR_CREATE = -2,    // creating an object failed, or a capacity is exhausted
  MVL_ERR_FILE = -3,      // opening, reading, parsing or writing a file failed; a named item not found
  MVL_ERR_BACKEND = -4,   // a backend, device or pack-writing failure
  MVL_ERR_MOUNT = -5,     // a pack cannot be mounted, or a loader was given no data
  MVL_ERR_HANDLE = -6,    // an invalid or stale handle or id
  MVL_ERR_ROLLBACK = -7,  // the rollback target is no longer held
};

// Record handles: slot index + 1 in the low 24 bits, generation in the high 8.
inline constexpr uint32_t mvl_handle_make(uint32_t slot, uint8_t generation) {
  return ((slot + 1u) & 0x00FFFFFFu) | (uint32_t(generation) << 24);
}
inline constexpr uint32_t mvl_handle_slot(uint32_t handle) { return (handle & 0x00FFFFFFu) - 1u; }
inline constexpr uint8_t mvl_handle_generation(uint32_t handle) { return uint8_t(handle >> 24); }
inline constexpr uint32_t MVL_HANDLE_MAX_SLOTS = 0x00FFFFFFu;

static_assert(sizeof(mvl_vec3) == 12, "mvl_vec3 is three packed floats");
static_assert(sizeof(mvl_quat) == 16, "mvl_quat is four packed floats");
static_assert(sizeof(mvl_transform) == 36, "mvl_transform layout");
