// The CPU side of a frame: camera and light matrices, frustum culling, the
// sort into shadow casters first, batching, the shadow cascades and their
// cache, and the per-frame uniform block. None of it touches the device, so
// the frame's numbers can be checked without one.
//
// Matrices are sixteen f32 in column-major order (row r, column c at 4c + r)
// and transform column vectors (M * v).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/mvl_scene.h"
#include "engine/mvl_types.h"

namespace mvl {

struct Mat4 {
  float m[16];
};

Mat4 mat_identity();
Mat4 mat_mul(const Mat4& a, const Mat4& b);  // a * b
// Right-handed view: the camera looks down its -Z axis.
Mat4 mat_look_at(mvl_vec3 eye, mvl_vec3 target, mvl_vec3 up);
// Depth 0 at the near plane, 1 at the far plane; Y flipped for the device's
// downward Y. `fov` is the vertical angle in degrees.
Mat4 mat_perspective(float fov, float aspect, float near_dist, float far_dist);
Mat4 mat_ortho(float left, float right, float bottom, float top, float near_dist, float far_dist);
// False, with `out` left alone, when |determinant| < 1e-20.
bool mat_invert(const Mat4& m, Mat4* out);

// A plane (x, y, z) . p + w = 0, inside where the value is positive.
struct Plane {
  float x, y, z, w;
};
// The six planes of a view-projection matrix, from its rows.
void frustum_planes(const Mat4& view_proj, Plane out[6]);

// How far a mesh's vertices reach from its origin along each axis, at unit
// scale; taken from the vertices when the mesh is made.
struct MeshBounds {
  float half[3];
};
// Bounds of a set of vertex positions (x, y, z packed with `stride` bytes
// between vertices), never smaller than the unit box: culling may only ever be
// more generous than the box from -1 to 1.
MeshBounds mesh_bounds_of(const void* positions, uint32_t count, uint32_t stride);
// Bounding-sphere radius of an instance around its position: scale, the
// stretch along Y, four times larger for a skinned instance.
float instance_radius(const mvl_render_instance& inst, const MeshBounds& bounds);

// One draw of the sorted instances: consecutive records with the same mesh
// and material.
struct Batch {
  uint32_t mesh;
  uint32_t material;
  uint32_t first;
  uint32_t count;
};

// What the renderer's tables say about ids, for clamping.
struct FrameTables {
  uint32_t mesh_count = 0;
  const MeshBounds* mesh_bounds = nullptr;  // mesh_count entries; null: unit box for all
  uint32_t material_count = 0;
  const uint8_t* material_live = nullptr;   // material_count flags; null: all live
};

// The instances of one frame after culling and sorting.
struct FramePlan {
  std::vector<Batch> batches;
  uint32_t visible = 0;
  uint32_t culled = 0;
  uint32_t casters = 0;  // the sorted records [0, casters) cast shadows
  // Scratch kept between frames: the sort key and array index of each kept
  // instance.
  struct Entry {
    uint64_t key;
    uint32_t index;
  };
  std::vector<Entry> entries;
};

// Culls (when `planes` is given), sorts stably by (no-shadow flag, material,
// mesh) and writes the kept records into `out` (room for `count`), with mesh
// and material ids that are not in the tables set to 0 and roughness <= 0
// set to 1. Fills the batches and counts of `plan`.
void plan_instances(const mvl_render_instance* in, uint32_t count, const Plane* planes, const FrameTables& tables,
                    mvl_render_instance* out, FramePlan* plan);

// Shadow cascades around the camera.
struct CascadeInputs {
  mvl_vec3 eye;
  mvl_vec3 target;
  float fov;     // degrees
  float aspect;
  float far_dist;
  float shadow_extent;
  mvl_vec3 sun;  // towards the sun, as stored
  uint32_t shadow_size;
  uint32_t count;  // 3, or 1 with shadows off
};
struct Cascades {
  float splits[4];  // splits[0] = 0.5, then the far distance of each cascade
  Mat4 matrices[3];
  uint32_t count;
};
void fit_cascades(const CascadeInputs& in, Cascades* out);

// The cascade matrices, caster count and caster hash of the last shadow pass.
struct ShadowCache {
  float matrices[3][16] = {};
  uint32_t casters = 0;
  uint64_t hash = 0;
  uint8_t valid = 0;
};
// The cache key: FNV-1a over the caster records as written for the device.
// Skinned casters move when their joint matrices change and any caster
// changes shape when the mesh table does, so with casters present the two
// revisions go into the key as well.
uint64_t shadow_key(const mvl_render_instance* casters, uint32_t count, uint64_t joint_revision,
                    uint64_t mesh_revision);
// Compares this frame's cascades with the cache and brings the cache up to
// date (matrices, count and hash; `valid` is the caller's to set once the
// pass is recorded). Returns one bit per cascade to re-render.
uint32_t shadow_cache_update(ShadowCache* cache, const Cascades& cascades, uint32_t casters, uint64_t key);

// Everything the uniform block holds besides the matrices.
struct UniformInputs {
  Mat4 view;
  Mat4 view_proj;
  const Cascades* cascades;
  uint32_t light_count;
  mvl_vec3 sun_dir;
  float sun_intensity;
  mvl_vec3 sun_color;
  uint32_t shadow_size;
  mvl_vec3 ambient_sky;
  float ambient_intensity;
  mvl_vec3 ambient_ground;
  float fog_density;
  mvl_vec3 fog_color;
  float exposure;
  mvl_vec3 eye;
  uint32_t shadow_mode;  // 0 off, 1 on, 2 debugging view
};
inline constexpr uint32_t kUniformBytes = 464;
// Writes the whole 464-byte block; every byte not named is zero.
void fill_uniform(const UniformInputs& in, uint8_t out[kUniformBytes]);

}  // namespace mvl
