// Posing: one animation clip, or a blend of two, evaluated at a time in
// seconds on a copy of the rest pose; the glTF hierarchy composed into
// model-space matrices; one joint matrix per skin joint for the renderer; the
// unskinned model nodes moved to their animated poses. Nothing of one pose
// carries over to the next except those model-node poses.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "content/gltf_internal.h"
#include "engine/mvl_math_internal.h"

namespace mvl::gltf {

namespace {

mvl_quat quat_of(const float* q) { return {q[0], q[1], q[2], q[3]}; }

void store(const mvl_quat& q, float* out) {
  out[0] = q.x;
  out[1] = q.y;
  out[2] = q.z;
  out[3] = q.w;
}

// The model-space matrix of every glTF node, each parent composed before its
// children. The parent chain is climbed with an explicit list, so no depth of
// hierarchy can exhaust the stack.
class Resolver {
 public:
  Resolver(const mvl_model& m, const Pose& pose, std::vector<M4>& world)
      : raw_(m.gltf_nodes), pose_(pose), world_(world), parent_(pose.size(), -1), resolved_(pose.size(), 0) {
    const size_t n = pose.size();
    for (size_t i = 0; i < n && i < raw_.size(); ++i) {
      for (int32_t c : raw_[i].children) {
        if (c >= 0 && size_t(c) < n) parent_[size_t(c)] = int32_t(i);  // the later parent wins
      }
    }
  }

  // A node resolves once: it is marked before its parent is resolved, so a
  // cycle in the child lists ends at the node met again (whose matrix is then
  // still the identity).
  void resolve(int32_t n) {
    if (n < 0 || size_t(n) >= resolved_.size() || resolved_[size_t(n)]) return;
    chain_.clear();
    for (int32_t k = n; k >= 0 && !resolved_[size_t(k)]; k = parent_[size_t(k)]) {
      resolved_[size_t(k)] = 1;
      chain_.push_back(k);
    }
    for (size_t i = chain_.size(); i-- > 0;) {
      const size_t k = size_t(chain_[i]);
      const M4 local = local_of(k);
      world_[k] = parent_[k] < 0 ? local : m4_mul(world_[size_t(parent_[k])], local);
    }
  }

 private:
  M4 local_of(size_t k) const {
    const PoseNode& p = pose_[k];
    if (p.has_matrix) {
      M4 a;
      std::memcpy(a.m, raw_[k].matrix, sizeof a.m);
      return a;
    }
    return m4_trs(p.translation, p.rotation, p.scale);
  }

  const std::vector<RawNode>& raw_;
  const Pose& pose_;
  std::vector<M4>& world_;
  std::vector<int32_t> parent_;
  std::vector<uint8_t> resolved_;
  std::vector<int32_t> chain_;
};

}  // namespace

Pose rest_pose(const mvl_model& m) {
  Pose pose(m.gltf_nodes.size());
  for (size_t i = 0; i < pose.size(); ++i) {
    const RawNode& r = m.gltf_nodes[i];
    PoseNode& p = pose[i];
    std::memcpy(p.translation, r.translation, sizeof p.translation);
    std::memcpy(p.rotation, r.rotation, sizeof p.rotation);
    std::memcpy(p.scale, r.scale, sizeof p.scale);
    p.has_matrix = r.has_matrix;
  }
  return pose;
}

void sample_channel(const Channel& c, float t, float* out, int width) {
  const size_t n = c.times.size();
  if (n == 0) return;
  const size_t w = size_t(width);
  const bool cubic = c.interpolation == 2;
  // Element k of the values; a cubic key is (in-tangent, value, out-tangent).
  auto element = [&](size_t k) { return c.values.data() + k * w; };
  auto value = [&](size_t key) { return element(cubic ? 3 * key + 1 : key); };
  if (t <= c.times[0]) {
    std::memcpy(out, value(0), w * sizeof(float));
    return;
  }
  if (t >= c.times[n - 1]) {
    std::memcpy(out, value(n - 1), w * sizeof(float));
    return;
  }
  size_t lo = 0;
  size_t hi = n - 1;
  while (hi - lo > 1) {
    const size_t mid = (lo + hi) / 2;
    if (t < c.times[mid]) hi = mid;
    else lo = mid;
  }
  const float dt = c.times[hi] - c.times[lo];
  const float u = dt > 1e-9f ? (t - c.times[lo]) / dt : 0.0f;
  const float* a = value(lo);
  const float* b = value(hi);
  if (c.interpolation == 1) {
    std::memcpy(out, a, w * sizeof(float));
  } else if (cubic) {
    const float u2 = u * u;
    const float u3 = u2 * u;
    const float h00 = 2 * u3 - 3 * u2 + 1;
    const float h10 = u3 - 2 * u2 + u;
    const float h01 = -2 * u3 + 3 * u2;
    const float h11 = u3 - u2;
    const float* out_tangent = element(3 * lo + 2);
    const float* in_tangent = element(3 * hi);
    for (size_t i = 0; i < w; ++i) {
      out[i] = h00 * a[i] + h10 * dt * out_tangent[i] + h01 * b[i] + h11 * dt * in_tangent[i];
    }
  } else if (width == 4) {
    store(q_slerp(quat_of(a), quat_of(b), u), out);
  } else {
    for (size_t i = 0; i < w; ++i) out[i] = a[i] + (b[i] - a[i]) * u;
  }
}

void apply_clip(const mvl_model& m, Pose& pose, int32_t animation, float time) {
  if (animation < 0 || size_t(animation) >= m.animations.size()) return;
  const Animation& anim = m.animations[size_t(animation)];
  float t = 0.0f;
  if (anim.duration > 0.0f) {
    t = std::fmod(time, anim.duration);
    if (t < 0.0f) t += anim.duration;
  }
  for (const Channel& c : anim.channels) {
    if (c.node < 0 || size_t(c.node) >= pose.size()) continue;
    PoseNode& p = pose[size_t(c.node)];
    // An animated node is drawn from translation, rotation and scale; the
    // paths no channel drives keep their rest values.
    p.has_matrix = 0;
    switch (c.path) {
      case 0: sample_channel(c, t, p.translation, 3); break;
      case 1: sample_channel(c, t, p.rotation, 4); break;
      default: sample_channel(c, t, p.scale, 3); break;
    }
  }
}

void blend_nodes(Pose& a, const Pose& b, float w) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    PoseNode& p = a[i];
    const PoseNode& q = b[i];
    for (int k = 0; k < 3; ++k) {
      p.translation[k] += (q.translation[k] - p.translation[k]) * w;
      p.scale[k] += (q.scale[k] - p.scale[k]) * w;
    }
    store(q_slerp(quat_of(p.rotation), quat_of(q.rotation), w), p.rotation);
  }
}

uint32_t finish_pose(mvl_model& m, const Pose& pose, float* joints, uint32_t max) {
  const size_t n = pose.size();
  m.world.assign(n, m4_identity());
  Resolver resolver(m, pose, m.world);
  for (size_t i = 0; i < n; ++i) resolver.resolve(int32_t(i));

  uint64_t count = 0;
  if (joints) {
    for (const Skin& skin : m.skins) {
      for (size_t i = 0; i < skin.joints.size(); ++i) {
        const uint64_t e = uint64_t(skin.joint_base) + i;
        if (e >= max) break;
        const int32_t node = skin.joints[i];
        const M4 joint = node >= 0 && size_t(node) < n ? m4_mul(m.world[size_t(node)], skin.inverse_bind[i])
                                                      : skin.inverse_bind[i];
        std::memcpy(joints + e * 16, joint.m, sizeof joint.m);
        count = std::max(count, e + 1);
      }
    }
  }

  // Skinned model nodes keep their imported pose: their vertices follow the
  // joint matrices.
  for (size_t k = 0; k < m.nodes.size(); ++k) {
    const int32_t g = m.node_gltf[k];
    if (g < 0 || size_t(g) >= n || m.node_skin[k] != -1) continue;
    mvl_render_part& part = m.nodes[k].part;
    m4_decompose(m.world[size_t(g)], part.translation, part.rotation, part.scale);
  }
  return uint32_t(count);
}

}  // namespace mvl::gltf

// ---- the public interface ----

uint32_t mvl_model_animation_count(const mvl_model* m) { return m ? uint32_t(m->animations.size()) : 0; }

mvl_model_animation mvl_model_animation_at(const mvl_model* m, uint32_t index) {
  mvl_model_animation out = {};
  if (!m || index >= m->animations.size()) return out;
  const mvl::gltf::Animation& a = m->animations[index];
  std::memcpy(out.name, a.name.data(), std::min(a.name.size(), sizeof out.name - 1));
  out.duration = a.duration;
  out.channels = uint32_t(a.channels.size());
  return out;
}

uint32_t mvl_model_pose(mvl_model* m, int32_t animation, float time, float* joints, uint32_t max) {
  return mvl_model_pose_blend(m, animation, time, -1, 0.0f, 0.0f, joints, max);
}

uint32_t mvl_model_pose_blend(mvl_model* m, int32_t animation_a, float time_a, int32_t animation_b, float time_b,
                              float weight, float* joints, uint32_t max) {
  if (!m) return 0;
  try {
    mvl::gltf::Pose a = mvl::gltf::rest_pose(*m);
    mvl::gltf::apply_clip(*m, a, animation_a, time_a);
    if (weight > 0.0f && animation_b >= 0) {
      mvl::gltf::Pose b = mvl::gltf::rest_pose(*m);
      mvl::gltf::apply_clip(*m, b, animation_b, time_b);
      mvl::gltf::blend_nodes(a, b, std::min(weight, 1.0f));
    }
    return mvl::gltf::finish_pose(*m, a, joints, max);
  } catch (...) {
    // Without memory for the scratch nothing is posed.
    return 0;
  }
}
