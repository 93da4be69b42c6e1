// Planning one frame on the CPU: culling, the stable sort that puts shadow
// casters first, batching, the cascades fitted around the camera, the shadow
// cache decision and the uniform block.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/mvl_math_internal.h"
#include "platform/mvl_hash.h"
#include "render/frame_internal.h"

namespace mvl {

// Extents are measured from the origin, not from the middle of the mesh: x values from 0 to 3 give
// half[0] = 3. Null positions or a zero count return the unit box.
MeshBounds mesh_bounds_of(const void* positions, uint32_t count, uint32_t stride) {
  MeshBounds b{{1.0f, 1.0f, 1.0f}};
  const auto* bytes = static_cast<const uint8_t*>(positions);
  for (uint32_t i = 0; bytes && i < count; ++i) {
    float p[3];
    // Copied out because an arbitrary stride need not leave the floats aligned.
    std::memcpy(p, bytes + size_t(i) * stride, sizeof p);
    for (int a = 0; a < 3; ++a) {
      const float e = std::fabs(p[a]);
      if (e > b.half[a]) b.half[a] = e;  // NaN never widens
    }
  }
  return b;
}

// Half the diagonal of the scaled box. The stretch is added after scaling, and both Y terms are
// made positive so that a negative scale cannot cancel it. A unit box at scale 1 with stretch 2
// gives sqrt(1 + 9 + 1), about 3.32.
float instance_radius(const mvl_render_instance& inst, const MeshBounds& bounds) {
  const float x = inst.scale.x * bounds.half[0];
  const float y = std::fabs(inst.scale.y) * bounds.half[1] + std::fabs(inst.stretch);
  const float z = inst.scale.z * bounds.half[2];
  float r = std::sqrt(x * x + y * y + z * z);
  if (inst.joint_count != 0) r *= 4.0f;
  return r;
}

namespace {

// True once the sphere lies wholly behind one plane. Needs the unit normals from frustum_planes:
// at radius 1.73 a centre 2 behind a plane is culled, one 1.5 behind is kept.
bool culled_by(const Plane* planes, mvl_vec3 p, float radius) {
  for (int i = 0; i < 6; ++i) {
    const Plane& pl = planes[i];
    if (pl.x * p.x + pl.y * p.y + pl.z * p.z + pl.w < -radius) return true;
  }
  return false;
}

// Must match the shift of the flag in the sort key. As the highest bit in use it outranks material
// and mesh, so records without it, the casters, sort first.
constexpr uint64_t kNoShadowBit = uint64_t(1) << 40;

}  // namespace

// `out` must not overlap `in`: records are written in sorted order while later ones are still
// being read from the input.
void plan_instances(const mvl_render_instance* in, uint32_t count, const Plane* planes, const FrameTables& tables,
                    mvl_render_instance* out, FramePlan* plan) {
  const MeshBounds unit{{1.0f, 1.0f, 1.0f}};
  auto mesh_of = [&](uint32_t id) { return id < tables.mesh_count ? id : 0u; };
  auto material_of = [&](uint32_t id) {
    if (id >= tables.material_count) return 0u;
    return (!tables.material_live || tables.material_live[id]) ? id : 0u;
  };

  // Each entry carries its array index, so sorting on (key, index) keeps
  // equal keys in array order.
  std::vector<FramePlan::Entry>& entries = plan->entries;
  entries.clear();
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const mvl_render_instance& inst = in[i];
    // Resolved before culling, so the bounds tested belong to the mesh that will be drawn.
    const uint32_t mesh = mesh_of(inst.mesh);
    if (planes) {
      const MeshBounds& b = tables.mesh_bounds && mesh < tables.mesh_count ? tables.mesh_bounds[mesh] : unit;
      if (culled_by(planes, inst.position, instance_radius(inst, b))) continue;
    }
    // Mesh takes bits 0 to 19 and material bits 20 to 39, so ids must stay below 1048576 to keep
    // the fields apart. A caster with material 2 and mesh 5 gets 2 * 1048576 + 5 = 2097157.
    const uint64_t key = (uint64_t(inst.flags & 1u) << 40) | (uint64_t(material_of(inst.material)) << 20) | mesh;
    entries.push_back({key, i});
  }
  plan->visible = uint32_t(entries.size());
  plan->culled = count - plan->visible;
  std::sort(entries.begin(), entries.end(), [](const FramePlan::Entry& a, const FramePlan::Entry& b) {
    return a.key != b.key ? a.key < b.key : a.index < b.index;
  });

  plan->batches.clear();
  plan->casters = 0;
  for (uint32_t pos = 0; pos < plan->visible; ++pos) {
    const uint64_t key = entries[pos].key;
    mvl_render_instance rec = in[entries[pos].index];
    rec.mesh = mesh_of(rec.mesh);
    rec.material = material_of(rec.material);
    // Written as a negated comparison so that NaN becomes 1 as well.
    if (!(rec.roughness > 0.0f)) rec.roughness = 1.0f;
    out[pos] = rec;
    // Casters form a prefix of the sorted order, so the last one seen leaves their count here.
    if (!(key & kNoShadowBit)) plan->casters = pos + 1;
    // The shadow flag is not compared, so one batch can span the end of the casters. A caster and
    // a non-caster that share the only mesh and material give a single batch of 2 with `casters`
    // at 1.
    if (!plan->batches.empty() && plan->batches.back().mesh == rec.mesh &&
        plan->batches.back().material == rec.material) {
      ++plan->batches.back().count;
    } else {
      plan->batches.push_back({rec.mesh, rec.material, pos, 1});
    }
  }
}

void fit_cascades(const CascadeInputs& in, Cascades* out) {
  const uint32_t n = std::min<uint32_t>(std::max<uint32_t>(in.count, 1u), 3u);
  out->count = n;
  float range = 2.0f * in.shadow_extent;
  if (in.far_dist / 2.0f > range) range = std::min(in.far_dist / 2.0f, 400.0f);

  out->splits[0] = 0.5f;
  for (uint32_t k = 1; k <= 3; ++k) {
    if (k > n) {
      out->splits[k] = out->splits[n];
      continue;
    }
    const float frac = float(k) / float(n);
    // Blends a logarithmic split, 0.5 * (2 * range)^frac, with an even one. Both reach `range` at
    // frac = 1, so the last cascade ends there. Range 108 with three cascades gives about 12.3,
    // 33.2 and 108.
    const float log_part = float(std::pow(double(2.0f * range), double(frac)));
    out->splits[k] = 0.72f * 0.5f * log_part + 0.28f * (0.5f + frac * (range - 0.5f));
  }

  mvl_vec3 f = v_sub(in.target, in.eye);
  const float flen = std::sqrt(v_dot(f, f));
  if (flen > 1e-6f) f = v_scale(f, 1.0f / flen);
  // A nearly vertical sun would be almost parallel to the Y axis and leave mat_look_at without a
  // usable right vector, so Z serves as up instead.
  const mvl_vec3 light_up = std::fabs(in.sun.y) > 0.98f ? mvl_vec3{0.0f, 0.0f, 1.0f} : mvl_vec3{0.0f, 1.0f, 0.0f};
  const float t = std::tan(in.fov * 3.1415927f / 360.0f);
  // Scales the half height of a view slice to its half diagonal, so h0 and h1 below are the
  // distances of the corners from the view axis.
  const float q = std::sqrt(in.aspect * in.aspect + 1.0f);

  for (uint32_t k = 0; k < n; ++k) {
    const float d0 = out->splits[k];
    const float d1 = out->splits[k + 1];
    const float h0 = d0 * t * q;
    const float h1 = d1 * t * q;
    const float c = (d0 + d1) / 2.0f;
    // The point on the axis equally far from the near and far corners. With d0 = 1, d1 = 3 and t *
    // q = 1, z = 2 + 8 / 4 = 4, and both corners lie sqrt(10) away. The 0.001 floor guards a slice
    // without thickness.
    float z = c + (h1 * h1 - h0 * h0) / (4.0f * std::max(c - d0, 0.001f));
    if (z < d0) z = c;
    const mvl_vec3 centre = v_add(in.eye, v_scale(f, z));
    // Depends on the splits, fov and aspect but not on the camera's position or direction, so the
    // texel size stays constant as the camera moves and the snapping below holds.
    const float r = std::max(std::sqrt(std::max(d1 * d1 + h1 * h1, d0 * d0 + h0 * h0)), 1.0f);

    Mat4 view = mat_look_at(v_add(centre, v_scale(in.sun, 2.5f * r)), centre, light_up);
    // Whole texels only, so the shadow edges do not crawl as the camera moves.
    const float tau = float(in.shadow_size) / (2.0f * r);
    view.m[12] = std::floor(view.m[12] * tau) / tau;
    view.m[13] = std::floor(view.m[13] * tau) / tau;
    out->matrices[k] = mat_mul(mat_ortho(-r, r, -r, r, 0.05f, 6.0f * r), view);
  }
  // Unused slots repeat the last cascade, because fill_uniform copies three matrices whatever the
  // count.
  for (uint32_t k = n; k < 3; ++k) out->matrices[k] = out->matrices[n - 1];
}

uint64_t shadow_key(const mvl_render_instance* casters, uint32_t count, uint64_t joint_revision,
                    uint64_t mesh_revision) {
  // Hashes raw record bytes in order, so a reordering of the casters changes the key too.
  uint64_t key = fnv1a64(casters, size_t(count) * sizeof(mvl_render_instance), kFnvProgramBasis);
  if (count == 0) return key;
  bool skinned = false;
  for (uint32_t i = 0; i < count && !skinned; ++i) skinned = casters[i].joint_count != 0;
  Fnv1a64 h(key);
  h.u64(mesh_revision);
  if (skinned) h.u64(joint_revision);
  return h.value();
}

// A changed caster set marks every cascade, a moved matrix just its own: if only cascade 1 moves
// the result is 2, and a new caster with three cascades gives 7. The cache takes the new state
// before anything is drawn, so returned bits must be rendered before `valid` is relied on.
uint32_t shadow_cache_update(ShadowCache* cache, const Cascades& cascades, uint32_t casters, uint64_t key) {
  const bool same_casters = cache->valid && cache->casters == casters && cache->hash == key;
  uint32_t redraw = 0;
  for (uint32_t k = 0; k < cascades.count; ++k) {
    bool same = same_casters;
    for (int i = 0; i < 16 && same; ++i) {
      same = !(std::fabs(cascades.matrices[k].m[i] - cache->matrices[k][i]) > 1e-6f);
    }
    if (!same) redraw |= 1u << k;
    std::memcpy(cache->matrices[k], cascades.matrices[k].m, sizeof cache->matrices[k]);
  }
  cache->casters = casters;
  cache->hash = key;
  return redraw;
}

namespace {

// Fills one 16-byte slot, with a scalar in the vector's otherwise unused fourth float.
void put_vec(uint8_t* out, uint32_t offset, mvl_vec3 v, float w) {
  const float f[4] = {v.x, v.y, v.z, w};
  std::memcpy(out + offset, f, sizeof f);
}

}  // namespace

void fill_uniform(const UniformInputs& in, uint8_t out[kUniformBytes]) {
  std::memset(out, 0, kUniformBytes);
  std::memcpy(out + 0, in.view_proj.m, 64);
  // mat_invert leaves its output alone on failure, so a singular matrix puts the identity in the
  // block.
  Mat4 inv = mat_identity();
  mat_invert(in.view_proj, &inv);
  std::memcpy(out + 64, inv.m, 64);
  const Cascades& c = *in.cascades;
  for (int k = 0; k < 3; ++k) std::memcpy(out + 128 + 64 * k, c.matrices[k].m, 64);
  const uint32_t n = c.count;
  // Clamping to the cascade count repeats the last far distance: a count of 1 writes splits[1]
  // three times.
  const float splits[4] = {c.splits[std::min(n, 1u)], c.splits[std::min(n, 2u)], c.splits[std::min(n, 3u)],
                           float(in.light_count)};
  std::memcpy(out + 320, splits, sizeof splits);
  put_vec(out, 336, in.sun_dir, in.sun_intensity);
  put_vec(out, 352, in.sun_color, 1.0f / float(in.shadow_size));
  put_vec(out, 368, in.ambient_sky, in.ambient_intensity);
  put_vec(out, 384, in.ambient_ground, in.fog_density);
  put_vec(out, 400, in.fog_color, in.exposure);
  put_vec(out, 416, in.eye, float(in.shadow_mode));
  const Mat4& v = in.view;
  // Rows 0 and 1 of the view rotation, which for a mat_look_at view are the camera's right and up
  // axes in world space.
  put_vec(out, 432, {v.m[0], v.m[4], v.m[8]}, 0.0f);
  put_vec(out, 448, {v.m[1], v.m[5], v.m[9]}, 0.0f);
}

}  // namespace mvl
