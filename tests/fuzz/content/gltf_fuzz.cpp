// Any bytes as a model file, and the same bytes as the JSON chunk of a GLB
// whose binary chunk holds floats, small integers and a PNG, so accessors,
// views and images are reached without the fuzzer first having to build a
// container. External files are served from the input itself. Imports go
// through the recording table: no device. A failed import must have
// destroyed every object it created; a model must answer its queries, pose
// every clip within the joints it has, and release exactly what it owns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/content/gltf_test_support.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
};

int32_t serve_input(const char*, const void** data, size_t* size, void* user) {
  const Input* in = static_cast<const Input*>(user);
  *data = in->data;
  *size = in->size;
  return 1;
}

const std::vector<uint8_t>& fixed_bin() {
  static const std::vector<uint8_t> bin = [] {
    gltf_test::Bin b;
    for (int i = 0; i < 24; ++i) b.f32({float(i % 5) - 1.5f});
    for (int i = 0; i < 32; ++i) b.u8({uint8_t(i * 7)});
    const std::vector<uint8_t> image = gltf_test::solid_png(2, 2, 200, 100, 50);
    b.bytes.insert(b.bytes.end(), image.begin(), image.end());
    return b.bytes;
  }();
  return bin;
}

// Every id the recorder handed out that the import keeps (meshes above 5,
// textures and materials other than 0), in creation order.
std::vector<std::string> created(const gltf_test::Recorder& rec) {
  std::vector<std::string> out;
  for (const std::string& line : rec.log) {
    const size_t space = line.find(' ');
    if (line.compare(0, 8, "destroy ") == 0 || space == std::string::npos) continue;
    const unsigned long id = std::strtoul(line.c_str() + space + 1, nullptr, 10);
    if (id == 0 || (line.compare(0, 4, "mesh") == 0 && id < 6)) continue;
    out.push_back(line);
  }
  return out;
}

// The destroy lines after position `from`, in order, as creation lines.
std::vector<std::string> destroyed(const gltf_test::Recorder& rec, size_t from) {
  std::vector<std::string> out;
  for (size_t i = from; i < rec.log.size(); ++i) {
    if (rec.log[i].compare(0, 8, "destroy ") == 0) out.push_back(rec.log[i].substr(8));
  }
  return out;
}

// Created, reordered as the destroy order demands: materials, textures, meshes.
std::vector<std::string> by_kind(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const char* kind : {"material", "texture", "mesh"}) {
    for (const std::string& l : lines) {
      if (l.compare(0, std::string(kind).size(), kind) == 0 && l[std::string(kind).size()] == ' ') out.push_back(l);
    }
  }
  return out;
}

void import(const std::vector<uint8_t>& bytes, const Input& sidecar) {
  gltf_test::Recorder rec;
  rec.keep_data = false;
  char err[96] = "";
  mvl_model* m = mvl::gltf::load_memory(gltf_test::Recorder::kCalls, rec.renderer(), bytes.data(), bytes.size(),
                                        serve_input, const_cast<Input*>(&sidecar), err, sizeof err);
  const std::vector<std::string> made = by_kind(created(rec));
  if (!m) {
    if (err[0] == '\0' || destroyed(rec, 0) != made) std::abort();
    return;
  }
  const mvl_model_info info = mvl_model_get_info(m);
  const uint32_t n = mvl_model_node_count(m);
  if (info.nodes != n) std::abort();
  std::vector<mvl_render_instance> inst(n ? n : 1);
  if (mvl_model_instances(m, inst.data(), n, {0, 0, 0}, {0, 0, 0, 1}, 1.0f) != n) std::abort();
  for (uint32_t i = 0; i < n; ++i) {
    const mvl_model_node* node = mvl_model_node_at(m, i);
    if (node->parent >= int32_t(i) || node->parent < -1) std::abort();  // parents come first
    if (mvl_model_find(m, node->name) == nullptr) std::abort();
  }
  // Every clip (a few) and the rest pose, at times before, inside and far
  // past the keys, alone and blended with the next clip.
  const uint32_t max = std::min(info.joints, 1024u);
  std::vector<float> joints(size_t(max) * 16 + 16);
  const int32_t clips = int32_t(std::min(mvl_model_animation_count(m), 4u));
  for (int32_t a = -1; a < clips; ++a) {
    for (float t : {-0.7f, 0.0f, 0.3f, 1e9f}) {
      if (mvl_model_pose(m, a, t, joints.data(), max) > max) std::abort();
      if (mvl_model_pose_blend(m, a, t, a + 1, t * 0.5f, 0.4f, joints.data(), max) > max) std::abort();
    }
  }
  const size_t before = rec.log.size();
  mvl::gltf::release(gltf_test::Recorder::kCalls, rec.renderer(), m);
  if (destroyed(rec, before) != made) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input sidecar{data, size};
  import(std::vector<uint8_t>(data, data + size), sidecar);
  const std::string json(reinterpret_cast<const char*>(data), size);
  import(gltf_test::glb(json, &fixed_bin()), sidecar);
  return 0;
}
