// Scene settings, lights, joint matrices, particles and the small queries.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/rhi_vulkan_internal.h"

using namespace mvl;

namespace {

// Turns caller settings into renderer state: small values go straight into fields of the renderer,
// while lights, joint matrices and particles are copied into its mapped buffers together with a
// count. Light builders return plain records, and these get their GPU form only when the array is
// submitted, where angles become cosines and directions are normalised. An array call replaces the
// previous array, and a null or empty one sets the count to zero. Setters ignore a null renderer
// and queries answer it with a neutral value.
constexpr float kPi = 3.14159265358979f;

// Unit length when the length exceeds 1e-8, else unchanged.
mvl_vec3 normalise_direction(mvl_vec3 d) {
  float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (len > 1e-8f) return {d.x / len, d.y / len, d.z / len};
  return d;
}

// A range of 0.01 or less, such as an unset 0, becomes 1; 0.02 stays as it is.
float light_range(float range) { return range <= 0.01f ? 1.0f : range; }

GpuLight to_gpu(const mvl_light& l) {
  GpuLight g{};
  g.position[0] = l.position.x;
  g.position[1] = l.position.y;
  g.position[2] = l.position.z;
  g.range = light_range(l.range);
  g.color[0] = l.color.x;
  g.color[1] = l.color.y;
  g.color[2] = l.color.z;
  g.intensity = l.intensity;
  float len = std::sqrt(l.direction.x * l.direction.x + l.direction.y * l.direction.y + l.direction.z * l.direction.z);
  // A direction too short to normalise falls back to straight down; g was zeroed, so only y needs
  // writing.
  if (len < 1e-6f) {
    g.direction[1] = -1.0f;
  } else {
    g.direction[0] = l.direction.x / len;
    g.direction[1] = l.direction.y / len;
    g.direction[2] = l.direction.z / len;
  }
  // A point light's 0 and 180 degrees become the cosines 1 and -1. Up to 180 degrees a wider angle
  // has a smaller cosine, so cos_outer ends up below cos_inner.
  g.cos_inner = std::cos(l.inner_angle * kPi / 180.0f);
  g.cos_outer = std::cos(l.outer_angle * kPi / 180.0f);
  g.type = float(l.type);
  return g;
}

}  // namespace

void mvl_render_camera(mvl_renderer* r, mvl_vec3 eye, mvl_vec3 target, mvl_vec3 up, float fov_degrees,
                       float near_dist, float far_dist) {
  if (!r) return;
  r->eye = eye;
  r->target = target;
  r->up = up;
  r->fov = fov_degrees;
  r->near_dist = near_dist;
  r->far_dist = far_dist;
}

void mvl_render_sun(mvl_renderer* r, mvl_vec3 direction, mvl_vec3 color, float intensity) {
  if (!r) return;
  r->sun_dir = normalise_direction(direction);
  r->sun_color = color;
  r->sun_intensity = intensity;
}

// Changes only the sun's direction; colour and intensity keep what was last stored.
void mvl_render_light(mvl_renderer* r, mvl_vec3 direction) {
  if (!r) return;
  r->sun_dir = normalise_direction(direction);
}

void mvl_render_ambient(mvl_renderer* r, mvl_vec3 sky, mvl_vec3 ground, float intensity) {
  if (!r) return;
  r->ambient_sky = sky;
  r->ambient_ground = ground;
  r->ambient_intensity = intensity;
}

void mvl_render_fog(mvl_renderer* r, float density, mvl_vec3 color) {
  if (!r) return;
  r->fog_density = density;
  r->fog_color = color;
}

void mvl_render_exposure(mvl_renderer* r, float value) {
  // Zero, negative and NaN values fail the comparison and leave the old exposure in place.
  if (r && value > 0.0f) r->exposure = value;
}

void mvl_render_clear_color(mvl_renderer* r, float red, float green, float blue) {
  if (!r) return;
  r->clear_color[0] = red;
  r->clear_color[1] = green;
  r->clear_color[2] = blue;
}

void mvl_render_sky(mvl_renderer* r, int on) {
  if (r) r->sky = on;
}

void mvl_render_shadow_extent(mvl_renderer* r, float value) {
  if (r && value > 0.1f) r->shadow_extent = value;
}

void mvl_render_culling(mvl_renderer* r, int on) {
  if (r) r->culling = on ? 1u : 0u;
}

void mvl_render_world_clip(mvl_renderer* r, float x, float y, float w, float h) {
  if (!r) return;
  if (w <= 0.0f || h <= 0.0f) {
    r->clip_x = x;
    r->clip_y = y;
    r->clip_w = 0.0f;
    r->clip_h = 0.0f;
    return;
  }
  // Moving the left edge to 0 must shorten the width by the same amount: x = -10 with w = 100
  // becomes x = 0 with w = 90.
  if (x < 0.0f) {
    w += x;
    x = 0.0f;
  }
  if (y < 0.0f) {
    h += y;
    y = 0.0f;
  }
  // Needs the corrected x from above. On a target 800 wide, x = 700 with w = 200 leaves w = 100.
  if (x + w > float(r->width)) w = float(r->width) - x;
  if (y + h > float(r->height)) h = float(r->height) - y;
  r->clip_x = x;
  r->clip_y = y;
  r->clip_w = w;
  r->clip_h = h;
}

mvl_light mvl_light_point(mvl_vec3 position, mvl_vec3 color, float intensity, float range) {
  mvl_light l{};
  l.position = position;
  l.range = light_range(range);
  l.color = color;
  l.intensity = intensity;
  l.direction = {0.0f, -1.0f, 0.0f};
  l.inner_angle = 0.0f;
  l.outer_angle = 180.0f;
  l.type = 0;
  return l;
}

mvl_light mvl_light_spot(mvl_vec3 position, mvl_vec3 direction, mvl_vec3 color, float intensity, float range,
                         float inner_degrees, float outer_degrees) {
  mvl_light l{};
  l.position = position;
  l.range = light_range(range);
  l.color = color;
  l.intensity = intensity;
  l.direction = direction;
  l.inner_angle = inner_degrees;
  // The outer angle must exceed the inner one, or their cosines would coincide or swap order: 30
  // and 30 give 30 and 31.
  l.outer_angle = outer_degrees > inner_degrees ? outer_degrees : inner_degrees + 1.0f;
  l.type = 1;
  return l;
}

void mvl_render_lights(mvl_renderer* r, const mvl_light* lights, uint32_t count) {
  if (!r) return;
  if (!lights || count == 0) {
    r->light_count = 0;
    return;
  }
  // Lights past kMaxLights are dropped without an error, so the order of the array decides which
  // ones stay.
  uint32_t n = std::min(count, kMaxLights);
  auto* out = static_cast<GpuLight*>(r->lights.mapped);
  for (uint32_t i = 0; i < n; ++i) out[i] = to_gpu(lights[i]);
  r->light_count = n;
}

uint32_t mvl_render_max_lights(const mvl_renderer* r) { return r ? kMaxLights : 0; }

void mvl_render_joints(mvl_renderer* r, const float* matrices, uint32_t count) {
  if (!r) return;
  if (!matrices || count == 0) {
    r->joint_count = 0;
    return;
  }
  uint32_t n = std::min(count, kMaxJoints);
  std::memcpy(r->joints.mapped, matrices, size_t(n) * 64);
  r->joint_count = n;
  // Advances on each upload, even of equal matrices; clearing the joints leaves it alone.
  ++r->joint_revision;
}

uint32_t mvl_render_max_joints(const mvl_renderer* r) { return r ? kMaxJoints : 0; }

void mvl_render_particles(mvl_renderer* r, const mvl_particle* particles, uint32_t count) {
  if (!r) return;
  if (!particles || count == 0) {
    r->particle_count = 0;
    return;
  }
  if (count > r->particle_capacity) {
    // Doubles from the current capacity, or from 1024 at first, so that growth stays rare: 3000
    // particles go through 1024 and 2048 to 4096.
    uint64_t capacity = r->particle_capacity ? r->particle_capacity : 1024;
    while (capacity < count) capacity *= 2;
    GpuBuffer grown;
    // The new buffer is made before the old one goes, so a failure shows no particles but keeps
    // the old buffer for later calls.
    if (!vk_make_buffer(r, capacity * kParticleStride, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, &grown, true)) {
      r->particle_count = 0;
      return;
    }
    // Submitted work may still read the old vertex buffer, so the device must be idle before it is
    // freed.
    vkDeviceWaitIdle(r->device);
    vk_free_buffer(r, &r->particles);
    r->particles = grown;
    r->particle_capacity = uint32_t(capacity);
  }
  std::memcpy(r->particles.mapped, particles, size_t(count) * kParticleStride);
  r->particle_count = count;
}

uint32_t mvl_render_width(const mvl_renderer* r) { return r ? r->width : 0; }
uint32_t mvl_render_height(const mvl_renderer* r) { return r ? r->height : 0; }
const char* mvl_render_device_name(const mvl_renderer* r) { return r ? r->device_name : "none"; }
const char* mvl_render_last_error(const mvl_renderer* r) { return r ? r->last_error : "no renderer"; }
double mvl_render_last_ms(const mvl_renderer* r) { return r ? r->last_ms : 0.0; }
uint32_t mvl_render_last_draws(const mvl_renderer* r) { return r ? r->last_draws : 0; }
uint32_t mvl_render_last_culled(const mvl_renderer* r) { return r ? r->last_culled : 0; }
uint32_t mvl_render_last_visible(const mvl_renderer* r) { return r ? r->last_visible : 0; }
