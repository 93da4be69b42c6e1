// One frame's share of the window: poll the events, then blit the 1280 x 720
// target onto the swapchain and present it (FIFO, with the full fence wait).
// Needs an X display (Xvfb is enough) and a Vulkan driver.
#include <benchmark/benchmark.h>

#include "render/mvl_window.h"
#include "render/window_internal.h"
#include "tests/render/window_test_device.h"

#include <string>

namespace {

void BM_PollAndPresent720p(benchmark::State& state) {
  mvl_test::WindowTestDevice device;
  const std::string failed = device.init(1280, 720);
  if (!failed.empty() || !device.clear(0.2f, 0.4f, 0.6f)) {
    state.SkipWithError(("no device: " + failed).c_str());
    return;
  }
  char err[256] = "";
  mvl_window* w = mvl::window_open_on(device.window_device(), nullptr, "Morvelan bench", 1280, 720, err, sizeof err);
  if (w == nullptr) {
    state.SkipWithError(err);
    return;
  }
  for (auto _ : state) {
    if (mvl_window_poll(w) != 1 || mvl_window_present(w) != 0) {
      state.SkipWithError("present failed");
      break;
    }
  }
  mvl_window_close(w);
}
BENCHMARK(BM_PollAndPresent720p)->Unit(benchmark::kMillisecond);

}  // namespace
