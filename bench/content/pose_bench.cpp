// Posing a skinned, animated model: a 64-joint skin (a branching hierarchy,
// each joint a child of joint (i - 1) / 2) driven by 200 linear channels of
// 60 keys (rotation, translation and scale on every joint, and 8 helper nodes
// that are no joints moved beside them), sampled at a moving time into 64
// joint matrices; and the same blended with a second sample of the clip, as
// a character switching between two motions would be.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/gltf_internal.h"
#include "tests/content/gltf_test_support.h"

namespace {

constexpr int kJoints = 64;
constexpr int kKeys = 60;
constexpr int kHelpers = 8;

std::string num(int v) { return std::to_string(v); }

std::vector<uint8_t> skinned_glb() {
  gltf_test::Builder g;
  const int pos = g.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
  std::vector<float> times;
  for (int k = 0; k < kKeys; ++k) times.push_back(float(k) / 30.0f);
  const int input = g.floats(times, "SCALAR", 1);

  std::string samplers, channels;
  int count = 0;
  auto channel = [&](int node, const char* path, const std::vector<float>& values, const char* type, int width) {
    const int output = g.floats(values, type, width);
    samplers += std::string(count ? "," : "") + "{\"input\":" + num(input) + ",\"output\":" + num(output) + "}";
    channels += std::string(count ? "," : "") + "{\"sampler\":" + num(count) + ",\"target\":{\"node\":" +
                num(node + 1) + ",\"path\":\"" + path + "\"}}";
    ++count;
  };
  for (int j = 0; j < kJoints; ++j) {
    std::vector<float> rotation, translation, scale;
    for (int k = 0; k < kKeys; ++k) {
      const float a = 0.05f * float(k + j);
      rotation.insert(rotation.end(), {0.0f, std::sin(a), 0.0f, std::cos(a)});
      translation.insert(translation.end(), {0.0f, 0.1f + 0.01f * float(k % 7), 0.0f});
      scale.insert(scale.end(), {1.0f, 1.0f + 0.01f * float(k), 1.0f});
    }
    channel(j, "rotation", rotation, "VEC4", 4);
    channel(j, "translation", translation, "VEC3", 3);
    channel(j, "scale", scale, "VEC3", 3);
  }
  std::vector<float> drift;
  for (int k = 0; k < kKeys; ++k) drift.insert(drift.end(), {0.01f * float(k), 0.0f, 0.0f});
  for (int h = 0; h < kHelpers; ++h) channel(kJoints + h, "translation", drift, "VEC3", 3);

  // Node 0 holds the skinned mesh; nodes 1 to 64 are the joints, the helpers
  // hang below the first joint.
  std::string nodes = "{\"mesh\":0,\"skin\":0}";
  std::string joints;
  for (int j = 0; j < kJoints; ++j) {
    std::string children;
    for (int c : {2 * j + 1, 2 * j + 2}) {
      if (c < kJoints) children += (children.empty() ? "" : ",") + num(c + 1);
    }
    if (j == 0) {
      for (int h = 0; h < kHelpers; ++h) children += "," + num(kJoints + h + 1);
    }
    nodes += ",{\"translation\":[0,0.1,0]" + (children.empty() ? "" : ",\"children\":[" + children + "]") + "}";
    joints += (j ? "," : "") + num(j + 1);
  }
  for (int h = 0; h < kHelpers; ++h) nodes += ",{}";
  return g.glb("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + num(pos) + "}}]}],\"nodes\":[" + nodes +
               "],\"scenes\":[{\"nodes\":[0,1]}],\"skins\":[{\"joints\":[" + joints + "]}],\"animations\":[{\"samplers\":[" +
               samplers + "],\"channels\":[" + channels + "]}]");
}

struct Fixture {
  gltf_test::Recorder rec;
  mvl_model* model = nullptr;
  Fixture() {
    rec.keep_data = false;
    const std::vector<uint8_t> file = skinned_glb();
    model = gltf_test::import(rec, file);
  }
  ~Fixture() { mvl_model_free(model); }
};

// blend: clip a at t blended 30 % toward the same clip at 0.7 t.
void pose_loop(benchmark::State& state, bool blend) {
  Fixture f;
  if (!f.model || mvl_model_animation_at(f.model, 0).channels != 200u) {
    state.SkipWithError("model not as built");
    return;
  }
  std::vector<float> joints(kJoints * 16);
  float t = 0.0f;
  for (auto _ : state) {
    t += 0.013f;
    const uint32_t n = blend ? mvl_model_pose_blend(f.model, 0, t, 0, t * 0.7f, 0.3f, joints.data(), kJoints)
                             : mvl_model_pose(f.model, 0, t, joints.data(), kJoints);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_PoseSkin64(benchmark::State& state) { pose_loop(state, false); }
BENCHMARK(BM_PoseSkin64);

void BM_PoseSkin64Blend(benchmark::State& state) { pose_loop(state, true); }
BENCHMARK(BM_PoseSkin64Blend);

}  // namespace
