// The world on the null backend: ticks of many bodies (each with its
// snapshot), creating and destroying them, seeking along the ring, and
// loading save files whose header asks for every slot a handle can name.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

// The process's peak resident memory in MB. Reset first where the system
// allows it, so a figure belongs to one benchmark and not to every one that
// ran before it; what earlier benchmarks left resident still counts, so run
// one alone (--benchmark_filter) for its own figure.
void reset_peak_memory() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}
double peak_memory_mb() {
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
    std::fclose(f);
    if (kb >= 0) return double(kb) / 1024.0;
  }
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

struct TempFolder {
  char path[32] = "/tmp/mvl-bench-world-XXXXXX";
  bool made = mkdtemp(path) != nullptr;
  std::string file(const char* name) const { return std::string(path) + "/" + name; }
  ~TempFolder() {
    if (made) rmdir(path);
  }
};

void put_u32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char(uint8_t(v >> (8 * i)));
}

// Loads `path` into null-backend worlds, once per iteration.
void load_repeatedly(benchmark::State& state, const std::string& path) {
  reset_peak_memory();
  for (auto _ : state) {
    mvl_config load = {};
    load.backend = 1;
    mvl_world* loaded = nullptr;
    if (mvl_world_load(&load, path.c_str(), &loaded) != 0) state.SkipWithError("load failed");
    mvl_destroy(loaded);
  }
  state.counters["peak_MB"] = peak_memory_mb();
  std::remove(path.c_str());
}

// Saves a world with 16,777,215 body slots and `bodies` boxes into `name` of
// the folder; the path, or empty when there is no world or folder.
std::string save_world_of_every_slot(const TempFolder& folder, const char* name, uint32_t bodies) {
  mvl_config c = {};
  c.backend = 1;
  c.max_bodies = MVL_HANDLE_MAX_SLOTS;
  mvl_world* w = nullptr;
  if (!folder.made || mvl_create(&c, &w) != 0) return {};
  mvl_body_desc d = {};
  d.motion = 2;
  d.size = {0.5f, 0.5f, 0.5f};
  d.position = {1.0f, 2.0f, 3.0f};
  for (uint32_t i = 0; i < bodies; ++i) mvl_body_create(w, &d);
  const std::string path = folder.file(name);
  const bool saved = mvl_world_save(w, path.c_str()) == 0;
  mvl_destroy(w);
  return saved ? path : std::string();
}

// The 56-byte save file of an empty world with 16,777,215 body slots.
void BM_LoadHeaderOfEverySlot(benchmark::State& state) {
  TempFolder folder;
  const std::string path = save_world_of_every_slot(folder, "huge.world", 0);
  if (path.empty()) {
    state.SkipWithError("no world or folder");
    return;
  }
  load_repeatedly(state, path);
}
BENCHMARK(BM_LoadHeaderOfEverySlot)->Unit(benchmark::kMillisecond);

// The 440-byte file of that header with two body records, at slot 3 and at
// the last slot but one: the slots between them cost nothing.
void BM_LoadTwoBodiesAtTheEnds(benchmark::State& state) {
  TempFolder folder;
  const std::string path = save_world_of_every_slot(folder, "ends.world", 1);
  std::string bytes;
  if (!path.empty()) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  if (bytes.size() != 56 + 192) {
    state.SkipWithError("no world, folder or save of one body");
    return;
  }
  bytes += bytes.substr(56);
  put_u32(bytes, 40, 2);
  put_u32(bytes, 56, 3);
  put_u32(bytes, 56 + 192, MVL_HANDLE_MAX_SLOTS - 2);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
  }
  load_repeatedly(state, path);
}
BENCHMARK(BM_LoadTwoBodiesAtTheEnds)->Unit(benchmark::kMillisecond);

}  // namespace
