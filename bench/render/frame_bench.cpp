// mvl_render_frame on the software driver with shadows on: a still scene
// (cached cascades, no shadow geometry) and a moving one (every caster moves,
// all three cascades re-render). The CPU column is the calling thread's time:
// culling, sorting, batching, the cache decision and command recording; the
// driver rasterises on its own threads. Run from a release build with
// MVL_SHADER_DIR and VK_DRIVER_FILES set as in the tests.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/mvl_scene.h"
#include "render/mvl_render.h"

namespace {

std::vector<mvl_render_instance> grid(uint32_t n) {
  std::vector<mvl_render_instance> out(n);
  for (uint32_t i = 0; i < n; ++i) {
    mvl_render_instance_default(&out[i]);
    out[i].mesh = i % 4;
    out[i].material = 0;
    out[i].position = {float(i % 64) - 32.0f, 0.5f + float(i / 4096), float(i / 64 % 64) - 32.0f};
    out[i].scale = {0.3f, 0.3f, 0.3f};
    out[i].flags = i % 8 == 7 ? 1u : 0u;
  }
  return out;
}

void BM_Frame(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  const bool moving = state.range(1) != 0;
  mvl_render_desc d{};
  d.width = 640;
  d.height = 360;
  d.msaa = 1;
  char err[256] = "";
  mvl_renderer* r = mvl_render_create(&d, err, sizeof err);
  if (!r) {
    state.SkipWithError(err);
    return;
  }
  mvl_render_camera(r, {0, 25, 40}, {0, 0, 0}, {0, 1, 0}, 55.0f, 0.1f, 200.0f);
  std::vector<mvl_render_instance> inst = grid(n);
  mvl_render_frame(r, inst.data(), n);
  float t = 0.0f;
  for (auto _ : state) {
    if (moving) {
      t += 0.01f;
      for (mvl_render_instance& i : inst) i.position.y = 0.5f + t;
    }
    if (mvl_render_frame(r, inst.data(), n) != 0) {
      state.SkipWithError("frame failed");
      break;
    }
  }
  state.counters["draws"] = double(mvl_render_last_draws(r));
  state.counters["visible"] = double(mvl_render_last_visible(r));
  mvl_render_destroy(r);
}
BENCHMARK(BM_Frame)->ArgsProduct({{1000, 4096}, {0, 1}})->ArgNames({"instances", "moving"})->Unit(benchmark::kMillisecond);

}  // namespace

