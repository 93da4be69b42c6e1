// The renderer: draws the scene off-screen with Vulkan 1.3 (dynamic rendering,
// synchronization2) and keeps every finished frame in its own colour target,
// which the window presents and the frame copy hands out as RGBA bytes.
// The caller owns the `mvl_renderer` from mvl_render_create to
// mvl_render_destroy; meshes, textures and materials live inside it and are
// named by u32 ids, id 0 always existing as the fallback. Main thread only:
// every call finishes its work on the device before it returns.
//
//   char err[256];
//   mvl_renderer* r = mvl_render_create(NULL, err, sizeof err);  // 1280 x 720
//   if (!r) { puts(err); return; }
//   mvl_render_sun(r, mvl_vec3{0.3f, 1.0f, 0.2f}, mvl_vec3{1, 1, 1}, 1.2f);
//   uint32_t tex = mvl_render_texture_load(r, "crate.png", 1);
//   mvl_render_destroy(r);
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/mvl_types.h"

struct mvl_renderer;
struct mvl_vertex;           // the 56-byte mesh vertex (render/mvl_vertex.h)
struct mvl_render_instance;  // one drawn object (engine/mvl_scene.h)
struct mvl_ui_vertex;        // the 20-byte UI vertex (ui/mvl_ui.h)

// Creation record; a zero field means its default, a null record all defaults.
struct mvl_render_desc {
  uint32_t width;        // 0 -> 1280
  uint32_t height;       // 0 -> 720
  int32_t msaa;          // 1, 2 and 8 stand, anything else asks for 4; fitted to the device
  int32_t shadow_size;   // > 0 kept, 0 -> 2048, < 0 turns shadows off
  uint32_t reserved;     // not read
  uint32_t validation;   // non-zero asks for "VK_LAYER_KHRONOS_validation"
};

// A point or spot light.
struct mvl_light {
  mvl_vec3 position;
  float range;           // <= 0.01 becomes 1
  mvl_vec3 color;        // linear
  float intensity;
  mvl_vec3 direction;    // spot direction
  float inner_angle;     // degrees
  float outer_angle;     // degrees
  uint32_t type;         // 0 point, 1 spot
};

// One particle, drawn as a camera-facing quad.
struct mvl_particle {
  mvl_vec3 position;
  float size;            // edge length in world units
  mvl_vec3 color;        // linear
  float alpha;
  float rotation;        // radians, in the view plane
  uint32_t frame;        // atlas cell, row by row
  uint32_t flags;        // reserved, 0
};

// Material description; fill with mvl_material_desc_default first.
struct mvl_material_desc {
  float base_color[3];
  float metallic;
  float roughness;
  float emissive[3];
  float normal_scale;
  float occlusion_strength;
  float alpha_cutoff;
  float uv_scale[2];
  float uv_offset[2];
  uint32_t base_color_texture;
  uint32_t metal_rough_texture;
  uint32_t normal_texture;
  uint32_t emissive_texture;
  uint32_t shader_param;
  const char* name;      // may be null; at most 47 characters are kept
};

static_assert(sizeof(mvl_render_desc) == 24, "six 32-bit fields");
static_assert(sizeof(mvl_light) == 56, "mvl_light layout");
static_assert(sizeof(mvl_particle) == 44, "mvl_particle is the 44-byte particle vertex");

// Creation, size and destruction. Creation failures are written into err.
mvl_renderer* mvl_render_create(const mvl_render_desc* desc, char* err, size_t err_size);
int mvl_render_resize(mvl_renderer* r, uint32_t width, uint32_t height);
void mvl_render_destroy(mvl_renderer* r);

// Scene settings; each applies to every following frame.
void mvl_render_camera(mvl_renderer* r, mvl_vec3 eye, mvl_vec3 target, mvl_vec3 up, float fov_degrees,
                       float near_dist, float far_dist);
void mvl_render_sun(mvl_renderer* r, mvl_vec3 direction, mvl_vec3 color, float intensity);
void mvl_render_light(mvl_renderer* r, mvl_vec3 direction);
void mvl_render_ambient(mvl_renderer* r, mvl_vec3 sky, mvl_vec3 ground, float intensity);
void mvl_render_fog(mvl_renderer* r, float density, mvl_vec3 color);
void mvl_render_exposure(mvl_renderer* r, float value);
void mvl_render_clear_color(mvl_renderer* r, float red, float green, float blue);
void mvl_render_sky(mvl_renderer* r, int on);
void mvl_render_shadow_extent(mvl_renderer* r, float value);
void mvl_render_culling(mvl_renderer* r, int on);
void mvl_render_world_clip(mvl_renderer* r, float x, float y, float w, float h);

// Lights, joints and particles.
mvl_light mvl_light_point(mvl_vec3 position, mvl_vec3 color, float intensity, float range);
mvl_light mvl_light_spot(mvl_vec3 position, mvl_vec3 direction, mvl_vec3 color, float intensity, float range,
                         float inner_degrees, float outer_degrees);
void mvl_render_lights(mvl_renderer* r, const mvl_light* lights, uint32_t count);
uint32_t mvl_render_max_lights(const mvl_renderer* r);
// Column-major 4 x 4 matrices, 16 floats each.
void mvl_render_joints(mvl_renderer* r, const float* matrices, uint32_t count);
uint32_t mvl_render_max_joints(const mvl_renderer* r);
void mvl_render_particles(mvl_renderer* r, const mvl_particle* particles, uint32_t count);

// Queries.
uint32_t mvl_render_width(const mvl_renderer* r);
uint32_t mvl_render_height(const mvl_renderer* r);
const char* mvl_render_device_name(const mvl_renderer* r);
const char* mvl_render_last_error(const mvl_renderer* r);
double mvl_render_last_ms(const mvl_renderer* r);
uint32_t mvl_render_last_draws(const mvl_renderer* r);
uint32_t mvl_render_last_culled(const mvl_renderer* r);
uint32_t mvl_render_last_visible(const mvl_renderer* r);

// Meshes in the shared geometry pool; ids 0 to 5 are the built-in box,
// sphere, capsule, cylinder, cone and plane.
uint32_t mvl_render_mesh_create(mvl_renderer* r, const mvl_vertex* vertices, uint32_t vertex_count,
                                const uint32_t* indices, uint32_t index_count);
void mvl_render_mesh_destroy(mvl_renderer* r, uint32_t id);
uint32_t mvl_render_mesh_count(const mvl_renderer* r);
uint32_t mvl_render_mesh_live(const mvl_renderer* r);
uint32_t mvl_render_mesh_tris(const mvl_renderer* r, uint32_t id);
uint32_t mvl_render_mesh_load_obj(mvl_renderer* r, const char* path);

// Textures (RGBA8, rows from the top) and materials. Texture 0 is white,
// texture 1 a flat normal, material 0 "default".
uint32_t mvl_render_texture_create(mvl_renderer* r, const uint8_t* pixels, uint32_t width, uint32_t height,
                                   int srgb);
uint32_t mvl_render_texture_load(mvl_renderer* r, const char* path, int srgb);
void mvl_render_texture_destroy(mvl_renderer* r, uint32_t id);
uint32_t mvl_render_texture_count(const mvl_renderer* r);

mvl_material_desc* mvl_material_desc_default(mvl_material_desc* desc);
uint32_t mvl_render_material_create(mvl_renderer* r, const mvl_material_desc* desc);
int mvl_render_material_update(mvl_renderer* r, uint32_t id, const mvl_material_desc* desc);
void mvl_render_material_destroy(mvl_renderer* r, uint32_t id);
uint32_t mvl_render_material_count(const mvl_renderer* r);
void mvl_render_particle_atlas(mvl_renderer* r, uint32_t texture, uint32_t columns, uint32_t rows);

// One frame: culls, sorts and draws the instances (the caller keeps the
// array) with the sky, particles and the UI handed over last, re-renders the
// shadow cascades whose casters or placement changed, and waits until the
// device has finished. 0; -1 for a null array with a count; -2 when the
// instance buffer could not grow; -4 when the device refused or failed it.
int mvl_render_frame(mvl_renderer* r, const mvl_render_instance* instances, uint32_t count);

// Replaces the UI drawn over every following frame: all draws' vertices back
// to back, and per draw its vertex count and texture id. Everything is
// copied. No vertices or no draws remove the UI.
void mvl_render_ui(mvl_renderer* r, const mvl_ui_vertex* vertices, uint32_t vertex_count, const uint32_t* counts,
                   const uint32_t* textures, uint32_t draw_count);

// The last frame as RGBA8, rows from the top: width * height * 4 bytes.
// -1 for a null or too small destination, -4 when no frame was rendered since
// creation or the last resize.
int mvl_render_readback(mvl_renderer* r, void* destination, size_t size);
// The last frame as a binary PPM or an 8-bit RGB PNG: -1, -4 as for the
// readback, -3 when the file cannot be written.
int mvl_render_write_ppm(mvl_renderer* r, const char* path);
int mvl_render_write_png(mvl_renderer* r, const char* path);
