// Renderer creation and uploads on the software driver. Run from a release
// build with MVL_SHADER_DIR and VK_DRIVER_FILES set as in the tests.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "render/mvl_render.h"
#include "render/mvl_vertex.h"

namespace {

// Times a bare create and destroy pair, then mesh and texture uploads into a renderer made anew
// for each iteration. The upload loops stop the clock around creation and destruction, so the
// figure covers the upload calls alone and no round inherits resources from the one before. A
// failed creation is recorded on the benchmark state and comes back as null, which the callers
// answer by leaving their loop.
mvl_renderer* create_or_skip(benchmark::State& state) {
  char err[256] = "";
  mvl_renderer* r = mvl_render_create(nullptr, err, sizeof err);
  if (!r) state.SkipWithError(err);
  return r;
}

void BM_CreateDestroy(benchmark::State& state) {
  for (auto _ : state) {
    char err[256] = "";
    mvl_renderer* r = mvl_render_create(nullptr, err, sizeof err);
    if (!r) {
      state.SkipWithError(err);
      // SkipWithError only records the failure; a range-for over the state has to be left by hand.
      break;
    }
    mvl_render_destroy(r);
  }
}
BENCHMARK(BM_CreateDestroy)->Unit(benchmark::kMillisecond);

// 1,000 meshes of 500 vertices and 1,500 indices into one renderer's pool.
void BM_Upload1000Meshes(benchmark::State& state) {
  std::vector<mvl_vertex> vertices(500, mvl_vertex{});
  for (uint32_t i = 0; i < 500; ++i) vertices[i].position[0] = float(i);
  std::vector<uint32_t> indices(1500);
  // 7 and 500 share no factor, so each run of 500 indices visits every vertex once and the 1,500
  // use each three times. The remainder keeps them in range: i = 71 gives 497, i = 72 wraps from
  // 504 to 4.
  for (uint32_t i = 0; i < 1500; ++i) indices[i] = (i * 7) % 500;
  for (auto _ : state) {
    state.PauseTiming();
    mvl_renderer* r = create_or_skip(state);
    state.ResumeTiming();
    if (!r) break;
    for (int i = 0; i < 1000; ++i) {
      benchmark::DoNotOptimize(mvl_render_mesh_create(r, vertices.data(), 500, indices.data(), 1500));
    }
    state.PauseTiming();
    mvl_render_destroy(r);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Upload1000Meshes)->Unit(benchmark::kMillisecond);

// 256 textures of 256 x 256 with their nine mip levels.
void BM_Create256Textures(benchmark::State& state) {
  std::vector<uint8_t> pixels(size_t(256) * 256 * 4);
  // The cast keeps the low byte, so i = 9 gives 279, stored as 23. As 31 is odd, the bytes run
  // through all 256 values before repeating.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 31);
  for (auto _ : state) {
    state.PauseTiming();
    mvl_renderer* r = create_or_skip(state);
    state.ResumeTiming();
    if (!r) break;
    for (int i = 0; i < 256; ++i) {
      benchmark::DoNotOptimize(mvl_render_texture_create(r, pixels.data(), 256, 256, 1));
    }
    state.PauseTiming();
    mvl_render_destroy(r);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_Create256Textures)->Unit(benchmark::kMillisecond);

}  // namespace
