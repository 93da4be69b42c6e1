// The asset registry loading 10,000 small files with 4 workers, through a
// folder mount and through a pack mount; and the pack writer packing 1 GiB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/content/bench_scratch.h"
#include "content/vyn_pack.h"
#include "content/vyn_registry.h"
#include "content/vyn_vfs.h"

namespace {

namespace fs = std::filesystem;

using mvl_bench::Scratch;

// Writes size copies of fill through a buffer of at most 1 MiB: 16 MiB goes out in 16 writes, 200
// bytes in one. A size of 0 leaves an empty file, as the loop never runs.
void write_file(const std::string& path, size_t size, char fill) {
  std::ofstream out(path, std::ios::binary);
  const std::string chunk(std::min<size_t>(size, size_t(1) << 20), fill);
  for (size_t left = size; left > 0; left -= std::min(left, chunk.size())) {
    out.write(chunk.data(), std::streamsize(std::min(left, chunk.size())));
  }
}

// Objects are copies of the file's bytes, as the model type's are.
int copy_load(const char*, const void* data, size_t size, void** out, void*) {
  *out = new std::vector<uint8_t>(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return 0;
}
// The cast must name the exact type copy_load allocates, since the void pointer carries no type
// for delete to go by.
void copy_free(void* object, void*) { delete static_cast<std::vector<uint8_t>*>(object); }
uint64_t copy_size(const void* object, void*) { return static_cast<const std::vector<uint8_t>*>(object)->size(); }

constexpr int kSmallFiles = 10000;

// 10,000 files of 200 to 455 bytes in 100 folders, and the same packed.
struct SmallFiles {
  Scratch dir;
  std::string folder;
  std::string pack;
  std::vector<std::string> paths;

  SmallFiles() {
    folder = dir.path() + "/assets";
    pack = dir.path() + "/assets.pack";
    // File 257, for example, becomes d57/f257.bin with 201 bytes of 'x'. The stored path is
    // relative to the folder, so the same string serves both mounts.
    for (int i = 0; i < kSmallFiles; ++i) {
      char sub[16], rel[32];
      std::snprintf(sub, sizeof sub, "d%d", i % 100);
      std::snprintf(rel, sizeof rel, "%s/f%d.bin", sub, i);
      fs::create_directories(folder + "/" + sub);
      write_file(folder + "/" + rel, 200 + size_t(i % 256), char('a' + i % 26));
      paths.push_back(rel);
    }
    char err[256];
    // An empty pack path marks a failed write, which the benchmark checks before it starts.
    if (vyn_pack_write(pack.c_str(), folder.c_str(), err, sizeof err) != 0) pack.clear();
  }
};

// Built on the first call and shared by the folder and pack runs, outside their timed loops. The
// files are removed when the static is destroyed at program exit.
SmallFiles& small_files() {
  static SmallFiles files;
  return files;
}

void BM_LoadSmallFiles(benchmark::State& state) {
  SmallFiles& files = small_files();
  const bool from_pack = state.range(0) != 0;
  // An error set before the loop keeps its body from running.
  if (files.pack.empty()) state.SkipWithError("pack not written");
  for (auto _ : state) {
    // A new registry in each iteration means no asset is already loaded; its creation, mounting
    // and destruction are part of the time.
    vyn_config cfg{};
    cfg.threads = 4;
    cfg.max_assets = kSmallFiles;
    vyn_registry* r = vyn_create(&cfg);
    const vyn_type_desc type = {"bytes", "bin", copy_load, nullptr, copy_free, copy_size, nullptr};
    vyn_register_type(r, &type);
    if (from_pack) {
      vyn_mount_pack(r, files.pack.c_str(), 0);
    } else {
      vyn_mount_dir(r, files.folder.c_str(), 0);
    }
    std::vector<uint32_t> handles;
    handles.reserve(files.paths.size());
    // Every load is requested before the first wait, so the four workers have a full queue.
    // Waiting after each request would load one file at a time.
    for (const std::string& p : files.paths) handles.push_back(vyn_load(r, p.c_str()));
    // Waiting finalises on this thread as the workers finish.
    for (uint32_t h : handles) vyn_wait(r, h);
    vyn_stats s{};
    vyn_get_stats(r, &s);
    // The results of the waits are not looked at, so this count is what catches a file that failed
    // to load.
    if (s.ready != uint32_t(kSmallFiles)) state.SkipWithError("not every file loaded");
    benchmark::DoNotOptimize(vyn_get(r, handles.back()));
    vyn_destroy(r);
  }
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}
// Real time is used because the workers' CPU time is not in the main thread's.
BENCHMARK(BM_LoadSmallFiles)->ArgName("pack")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64 files of 16 MiB: 1 GiB streamed through the 1 MiB copy buffer, flushed.
void BM_WritePack1GiB(benchmark::State& state) {
  Scratch dir;
  const std::string root = dir.path() + "/root";
  fs::create_directories(root);
  constexpr size_t kFile = size_t(16) << 20;
  for (int i = 0; i < 64; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/part%d.bin", i);
    write_file(root + name, kFile, char('A' + i % 26));
  }
  // The pack lies beside the root, not in it, so a later iteration does not pack the output of the
  // one before.
  const std::string out = dir.path() + "/big.pack";
  for (auto _ : state) {
    char err[256];
    if (vyn_pack_write(out.c_str(), root.c_str(), err, sizeof err) != 0) state.SkipWithError(err);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 64 * int64_t(kFile));
}
BENCHMARK(BM_WritePack1GiB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
