// The render scene: the drawable things of a world. Each entity is either
// bound to a world body (drawn where the body is, interpolated between ticks)
// or render-only (drawn where it was placed). Once per rendered frame
// mvl_scene_instances turns the live, visible entities into render instances
// for the renderer. The scene holds its world but does not own it; removing a
// bound entity destroys its body. Single-threaded, on the world's thread.
// The orbit camera record and its helpers live here too.
//
//   mvl_scene* s = mvl_scene_create(world);
//   mvl_entity_desc d; mvl_entity_desc_default(&d);
//   d.body.motion = 2; uint32_t e = mvl_scene_spawn(s, &d);
//   uint32_t n = mvl_scene_instances(s, records, 4096, mvl_advance(world, dt));
//   mvl_scene_destroy(s);
#pragma once

#include <cstdint>

#include "engine/mvl_engine.h"
#include "engine/mvl_types.h"

struct mvl_scene;

// Render flag bit 0: the object casts no shadow.
inline constexpr uint32_t MVL_RENDER_NO_SHADOW = 1u;

// One drawn object of a frame. Every field is four bytes wide and there are
// no gaps: the renderer reads arrays of these as they stand.
struct mvl_render_instance {
  mvl_vec3 position;     // world position
  mvl_quat rotation;     // world rotation
  mvl_vec3 scale;        // per-axis scale of the mesh
  mvl_vec3 color;        // base colour
  uint32_t mesh;         // renderer mesh id (0 box, 1 sphere, 2 capsule, 3 cylinder)
  float stretch;         // distance vertices move along Y times their stretch sign
  float roughness;
  float emissive;
  uint32_t flags;        // MVL_RENDER_NO_SHADOW
  uint32_t material;     // renderer material id
  uint32_t joint_base;   // first joint matrix of a skinned mesh
  uint32_t joint_count;  // 0 = not skinned
  float params[4];       // extra shader values; the render scene leaves them 0
};
static_assert(sizeof(mvl_render_instance) == 100, "mvl_render_instance is 25 packed words");

// One drawable piece of a model, with its transform within the model.
struct mvl_render_part {
  uint32_t mesh;
  uint32_t material;
  mvl_vec3 translation;
  mvl_quat rotation;
  mvl_vec3 scale;
};

// What an entity is made from. For a bound entity `body` is what the world
// creates; a render-only entity uses only its shape, size, position,
// rotation and compound parts.
struct mvl_entity_desc {
  mvl_body_desc body;
  int32_t mesh;           // -1: the built-in mesh of the body shape
  mvl_vec3 color;         // all zero: automatic colour
  mvl_vec3 render_scale;  // all zero: derived from the body size
  mvl_vec3 render_offset; // of the drawn mesh from the body origin, body frame
  float roughness;        // 0 or less (or NaN): 1.0
  float emissive;
  uint32_t material;
  uint32_t render_flags;
  int32_t hidden;         // non-zero: invisible
  const char* name;       // may be null
};

mvl_render_instance* mvl_render_instance_default(mvl_render_instance* r);
mvl_entity_desc* mvl_entity_desc_default(mvl_entity_desc* d);

// Null for a null world.
mvl_scene* mvl_scene_create(mvl_world* w);
// Frees the scene and its entities; the world and its bodies stay.
void mvl_scene_destroy(mvl_scene* s);
mvl_world* mvl_scene_world(const mvl_scene* s);

// Entity ids are u32; 0 is never live. Removed ids are handed out again,
// most recently removed first.
uint32_t mvl_scene_spawn(mvl_scene* s, const mvl_entity_desc* d);         // creates the body too
uint32_t mvl_scene_spawn_render(mvl_scene* s, const mvl_entity_desc* d);  // render-only
uint32_t mvl_scene_attach(mvl_scene* s, uint32_t body, const mvl_entity_desc* d);  // body 0: render-only
int32_t mvl_scene_remove(mvl_scene* s, uint32_t e);  // destroys the body of a bound entity
int32_t mvl_scene_set_transform(mvl_scene* s, uint32_t e, mvl_vec3 pos, mvl_quat rot);
uint32_t mvl_scene_body(const mvl_scene* s, uint32_t e);
uint32_t mvl_scene_find(const mvl_scene* s, const char* name);
uint32_t mvl_scene_count(const mvl_scene* s);
int32_t mvl_scene_set_color(mvl_scene* s, uint32_t e, mvl_vec3 rgb);
int32_t mvl_scene_color(const mvl_scene* s, uint32_t e, mvl_vec3* out);
int32_t mvl_scene_set_visible(mvl_scene* s, uint32_t e, int32_t visible);
// mesh -1 keeps the mesh; roughness 0 or less (or NaN) is stored as 1.0.
int32_t mvl_scene_set_render(mvl_scene* s, uint32_t e, int32_t mesh, float roughness, float emissive,
                             uint32_t flags);
// Copies the list; -1 for a null array with a non-zero count.
int32_t mvl_scene_set_parts(mvl_scene* s, uint32_t e, const mvl_render_part* parts, uint32_t count);
uint32_t mvl_scene_part_count(const mvl_scene* s, uint32_t e);
int32_t mvl_scene_set_material(mvl_scene* s, uint32_t e, uint32_t material);
int32_t mvl_scene_set_name(mvl_scene* s, uint32_t e, const char* name);  // null: empty

// Render-only entities first (by id), then bound entities in the world's
// slot order. Stops at max records; returns how many were written.
uint32_t mvl_scene_instances(mvl_scene* s, mvl_render_instance* out, uint32_t max, float alpha);

// An orbit camera about a target.
struct mvl_camera {
  mvl_vec3 target;  // 0, 1, 0
  float distance;   // 14
  float yaw;        // radians, 0.6
  float pitch;      // radians, 0.35
  float fov;        // vertical, degrees, 55
  float znear;      // 0.1
  float zfar;       // 600
};

mvl_camera* mvl_camera_default(mvl_camera* c);
// target + distance * (cos(pitch) sin(yaw), sin(pitch), cos(pitch) cos(yaw)).
mvl_vec3 mvl_camera_eye(const mvl_camera* c);
// Exponential approach: time constant 0 or less jumps to the goal.
void mvl_camera_follow(mvl_vec3* pos, const mvl_vec3* goal, float time_constant, float dt);
// Aims at center from a distance at which a sphere of radius fits the
// vertical view with 5% margin; yaw and pitch stay.
void mvl_camera_frame(mvl_camera* c, const mvl_vec3* center, float radius);
