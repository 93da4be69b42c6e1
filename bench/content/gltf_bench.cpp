// Importing a generated GLB of 1,000,000 triangles (a 1,000 x 500 grid of
// quads: 501,501 vertices with position, normal and uv, 32-bit indices):
// through the recording table (the importer alone), with generated normals,
// and into the renderer on the software driver (run from a release build
// with MVL_SHADER_DIR and VK_DRIVER_FILES set as in the tests).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "content/gltf_internal.h"
#include "render/mvl_render.h"
#include "tests/content/gltf_test_support.h"

namespace {

std::vector<uint8_t> grid_glb(bool with_normals) {
  constexpr uint32_t kX = 1000, kZ = 500;
  std::vector<float> pos, nrm, uv;
  for (uint32_t z = 0; z <= kZ; ++z) {
    for (uint32_t x = 0; x <= kX; ++x) {
      pos.insert(pos.end(), {float(x) * 0.01f, float((x * 7 + z * 3) % 11) * 0.001f, float(z) * 0.01f});
      nrm.insert(nrm.end(), {0.0f, 1.0f, 0.0f});
      uv.insert(uv.end(), {float(x) / kX, float(z) / kZ});
    }
  }
  std::vector<uint32_t> idx;
  idx.reserve(size_t(kX) * kZ * 6);
  for (uint32_t z = 0; z < kZ; ++z) {
    for (uint32_t x = 0; x < kX; ++x) {
      const uint32_t a = z * (kX + 1) + x, b = a + 1, c = a + kX + 1, d = c + 1;
      idx.insert(idx.end(), {a, c, b, b, c, d});
    }
  }
  gltf_test::Builder g;
  const int p = g.floats(pos, "VEC3", 3);
  const int n = g.floats(nrm, "VEC3", 3);
  const int t = g.floats(uv, "VEC2", 2);
  const int i = g.indices(idx);
  std::string attributes = "\"POSITION\":" + std::to_string(p) + ",\"TEXCOORD_0\":" + std::to_string(t);
  if (with_normals) attributes += ",\"NORMAL\":" + std::to_string(n);
  return g.glb("\"meshes\":[{\"primitives\":[{\"attributes\":{" + attributes + "},\"indices\":" + std::to_string(i) +
               "}]}],\"nodes\":[{\"name\":\"grid\",\"mesh\":0}]");
}

void import_loop(benchmark::State& state, const mvl::gltf::RenderCalls& calls, mvl_renderer* r,
                 const std::vector<uint8_t>& file) {
  for (auto _ : state) {
    char err[256] = "";
    mvl_model* m = mvl::gltf::load_memory(calls, r, file.data(), file.size(), nullptr, nullptr, err, sizeof err);
    if (!m) {
      state.SkipWithError(err);
      break;
    }
    if (mvl_model_get_info(m).triangles != 1000000u) state.SkipWithError("wrong triangle count");
    mvl::gltf::release(calls, r, m);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

// Argument 1: the file brings its normals; 0: they are generated.
void BM_ImportRecorded(benchmark::State& state) {
  const std::vector<uint8_t> file = grid_glb(state.range(0) != 0);
  gltf_test::Recorder rec;
  rec.keep_data = false;
  import_loop(state, gltf_test::Recorder::kCalls, rec.renderer(), file);
}
BENCHMARK(BM_ImportRecorded)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ImportLavapipe(benchmark::State& state) {
  const std::vector<uint8_t> file = grid_glb(true);
  char err[256] = "";
  mvl_renderer* r = mvl_render_create(nullptr, err, sizeof err);
  if (!r) {
    state.SkipWithError(err);
    return;
  }
  import_loop(state, mvl::gltf::kRendererCalls, r, file);
  mvl_render_destroy(r);
}
BENCHMARK(BM_ImportLavapipe)->Unit(benchmark::kMillisecond);

}  // namespace
