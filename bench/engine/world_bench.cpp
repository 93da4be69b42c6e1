// The world on the null backend: ticks of many bodies (each with its
// snapshot), creating and destroying them, seeking along the ring, and
// loading a save file whose header asks for every slot a handle can name.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/mvl_engine.h"

namespace {

constexpr uint32_t kBodies = 4096;

mvl_world* make_world() {
  mvl_config c = {};
  c.backend = 1;
  c.max_bodies = kBodies;
  c.snapshot_ring = 64;
  mvl_world* w = nullptr;
  mvl_create(&c, &w);
  return w;
}

void fill(mvl_world* w) {
  for (uint32_t i = 0; i < kBodies; ++i) {
    mvl_body_desc d = {};
    d.motion = 2;
    d.size = {0.5f, 0.5f, 0.5f};
    d.position = {float(i % 64), 1.0f + float(i / 64), 0.0f};
    d.restitution = 0.5f;
    mvl_body_create(w, &d);
  }
}

// One tick of 4,096 dynamic bodies, snapshot included.
void BM_StepWithSnapshot(benchmark::State& state) {
  mvl_world* w = make_world();
  fill(w);
  for (auto _ : state) mvl_step(w);
  state.SetItemsProcessed(int64_t(state.iterations()) * kBodies);
  mvl_destroy(w);
}
BENCHMARK(BM_StepWithSnapshot)->Unit(benchmark::kMicrosecond);

// Creating 4,096 bodies and destroying them again.
void BM_CreateDestroy(benchmark::State& state) {
  mvl_world* w = make_world();
  std::vector<uint32_t> handles(kBodies);
  mvl_body_desc d = {};
  d.motion = 2;
  d.size = {0.5f, 0.5f, 0.5f};
  d.position = {0.0f, 3.0f, 0.0f};
  for (auto _ : state) {
    for (uint32_t i = 0; i < kBodies; ++i) handles[i] = mvl_body_create(w, &d);
    for (uint32_t i = 0; i < kBodies; ++i) mvl_body_destroy(w, handles[i]);
    mvl_step(w);  // lets the log trim what no snapshot can reach
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBodies);
  mvl_destroy(w);
}
BENCHMARK(BM_CreateDestroy)->Unit(benchmark::kMillisecond);

// Seeking 60 ticks back and forward again over 4,096 bodies.
void BM_Seek60BackAndForward(benchmark::State& state) {
  mvl_world* w = make_world();
  fill(w);
  for (int i = 0; i < 100; ++i) mvl_step(w);
  for (auto _ : state) {
    mvl_seek_to(w, 40);
    mvl_seek_to(w, 100);
  }
  mvl_destroy(w);
}
BENCHMARK(BM_Seek60BackAndForward)->Unit(benchmark::kMillisecond);

// The 56-byte save file of an empty world with 16,777,215 body slots. Peak
// memory is the process's high-water mark after the loads, in MB.
void BM_LoadHeaderOfEverySlot(benchmark::State& state) {
  mvl_config c = {};
  c.backend = 1;
  c.max_bodies = MVL_HANDLE_MAX_SLOTS;
  mvl_world* w = nullptr;
  char folder[] = "/tmp/mvl-bench-world-XXXXXX";
  if (mvl_create(&c, &w) != 0 || !mkdtemp(folder)) {
    state.SkipWithError("no world or folder");
    return;
  }
  const std::string path = std::string(folder) + "/huge.world";
  mvl_world_save(w, path.c_str());
  mvl_destroy(w);
  for (auto _ : state) {
    mvl_config load = {};
    load.backend = 1;
    mvl_world* loaded = nullptr;
    if (mvl_world_load(&load, path.c_str(), &loaded) != 0) state.SkipWithError("load failed");
    mvl_destroy(loaded);
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
  std::remove(path.c_str());
  rmdir(folder);
}
BENCHMARK(BM_LoadHeaderOfEverySlot)->Unit(benchmark::kMillisecond);

}  // namespace
