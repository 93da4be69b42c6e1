// The asset front end: 100 small models (five model nodes each, about 1 KiB
// of GLB) loaded through a new front end and imported by its polls, on the
// recording table (registry, workers and importer alone) and into the
// renderer on the software driver (run from a release build with
// MVL_SHADER_DIR and VK_DRIVER_FILES set as in the tests); and listing a
// mounted folder of 10,000 files (100 folders of 100, half of them models).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/content/bench_scratch.h"
#include "content/assets_internal.h"
#include "render/mvl_render.h"
#include "tests/content/gltf_test_support.h"

namespace {

constexpr int kModels = 100;

std::vector<uint8_t> small_model(int variant) {
  gltf_test::Builder b;
  const float s = 1.0f + float(variant % 7);
  const int pos = b.floats({0, 0, 0, s, 0, 0, 0, s, 0, 0, 0, s}, "VEC3", 3);
  const int idx = b.indices({0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2}, 5123);
  const std::string prim = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"indices\":" +
                           std::to_string(idx) + "}";
  return b.glb("\"meshes\":[{\"primitives\":[" + prim + "]},{\"primitives\":[" + prim + "," + prim +
               "]}],\"nodes\":[{\"name\":\"Body\",\"mesh\":0,\"children\":[1,2]},"
               "{\"name\":\"Wheel\",\"mesh\":0,\"translation\":[1,0,0]},{\"name\":\"Twin\",\"mesh\":1},"
               "{\"name\":\"Lamp\",\"mesh\":0,\"translation\":[0,2,0]}],\"scenes\":[{\"nodes\":[0,3]}]");
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Every iteration: a new front end asks for all models at once and polls
// until each is imported (the workers read while the main thread imports).
void import_loop(benchmark::State& state, const mvl::gltf::RenderCalls& calls, mvl_renderer* r) {
  mvl_bench::Scratch dir("mvl-bench-assets");
  for (int i = 0; i < kModels; ++i) {
    if (!write(dir.path() + "/models/m" + std::to_string(i) + ".glb", small_model(i))) {
      state.SkipWithError("cannot write the models");
      return;
    }
  }
  for (auto _ : state) {
    mvl_assets* a = mvl::assets::create(calls, r, 0);
    mvl_assets_mount_dir(a, dir.path().c_str(), 0);
    for (int i = 0; i < kModels; ++i) mvl_assets_model(a, ("models/m" + std::to_string(i) + ".glb").c_str());
    while (mvl_assets_revision(a) < uint32_t(kModels)) {
      if (mvl_assets_poll(a) == 0) std::this_thread::yield();
      if (mvl_assets_failed(a) != 0) {
        state.SkipWithError(mvl_assets_last_error(a));
        break;
      }
    }
    mvl_assets_destroy(a);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kModels);
}

void BM_Import100Recorded(benchmark::State& state) {
  gltf_test::Recorder rec;
  rec.keep_data = false;
  import_loop(state, gltf_test::Recorder::kCalls, rec.renderer());
}
BENCHMARK(BM_Import100Recorded)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Import100Lavapipe(benchmark::State& state) {
  char err[256] = "";
  mvl_renderer* r = mvl_render_create(nullptr, err, sizeof err);
  if (!r) {
    state.SkipWithError(err);
    return;
  }
  import_loop(state, mvl::gltf::kRendererCalls, r);
  mvl_render_destroy(r);
}
BENCHMARK(BM_Import100Lavapipe)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_List10000(benchmark::State& state) {
  mvl_bench::Scratch dir("mvl-bench-list");
  for (int d = 0; d < 100; ++d) {
    for (int f = 0; f < 100; ++f) {
      const std::string name = "/folder" + std::to_string(d) + "/file" + std::to_string(f) + (f % 2 ? ".glb" : ".png");
      if (!write(dir.path() + name, {1})) {
        state.SkipWithError("cannot write the files");
        return;
      }
    }
  }
  gltf_test::Recorder rec;
  mvl_assets* a = mvl::assets::create(gltf_test::Recorder::kCalls, rec.renderer(), 0);
  mvl_assets_mount_dir(a, dir.path().c_str(), 0);
  std::vector<char> slots(256 * 96);
  for (auto _ : state) {
    const uint32_t n = mvl_assets_list(a, slots.data(), 256, 96);
    if (n != 5000u) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(slots.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
  mvl_assets_destroy(a);
}
BENCHMARK(BM_List10000)->Unit(benchmark::kMillisecond);

}  // namespace
