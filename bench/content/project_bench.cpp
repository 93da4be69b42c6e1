// Listing a projects root of 1,000 projects, and a settings file of 10,000
// lines a newer build wrote (held on load, written back on save).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/content/bench_scratch.h"
#include "content/mvl_project.h"

namespace {

namespace fs = std::filesystem;

using mvl_bench::Scratch;

void BM_ListProjects(benchmark::State& state) {
  Scratch root("mvl-bench-project");
  const int count = static_cast<int>(state.range(0));
  for (int i = 0; i < count; ++i) {
    const std::string p = root.path() + "/Project " + std::to_string(i);
    for (const char* sub : {"/assets", "/scenes", "/settings", "/cache"}) fs::create_directories(p + sub);
  }
  // A folder with only some of the four subfolders, made beside the complete ones.
  fs::create_directories(root.path() + "/not a project/assets");
  std::vector<char> slots(64 * 512);
  for (auto _ : state) {
    const int n = mvl_project_list(root.path().c_str(), slots.data(), 64, 512);
    benchmark::DoNotOptimize(n);
    // The return value is capped by the slots, so with 1,000 projects on disk 64 is expected, not
    // 1,000.
    if (n != (count < 64 ? count : 64)) state.SkipWithError("wrong count");
  }
  // Items are the projects on disk, not the names returned.
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ListProjects)->Arg(1000)->Unit(benchmark::kMillisecond);

// The destructor closes the project before the members are destroyed, so the folder is removed
// only after the close.
struct HeldProject {
  Scratch dir;
  mvl_project* project = nullptr;
  std::string file;

  explicit HeldProject(int lines) {
    char err[256];
    project = mvl_project_create(dir.path().c_str(), "Game", err, sizeof err);
    file = dir.path() + "/Game/settings/project.txt";
    // Truncating replaces whatever the file held after creation. The stream closes as the
    // constructor returns, so the lines have left its buffer before a benchmark loads them.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "morvelan-project-settings 1\ntick-hz 30\n";
    for (int i = 0; i < lines; ++i) out << "future-key-" << i << " value " << i * 7 << " and more words\r\n";
  }
  ~HeldProject() { mvl_project_close(project); }
};

void BM_HeldLinesLoad(benchmark::State& state) {
  HeldProject h(static_cast<int>(state.range(0)));
  mvl_project_settings s;
  for (auto _ : state) {
    if (mvl_project_settings_load(h.project, &s) != 0) state.SkipWithError("load failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HeldLinesLoad)->Arg(10000)->Unit(benchmark::kMillisecond);

// Each save replaces the file through a flushed temporary file, so the
// figure includes one fsync.
void BM_HeldLinesSave(benchmark::State& state) {
  HeldProject h(static_cast<int>(state.range(0)));
  mvl_project_settings s;
  // This untimed load fills s and takes up the held lines, so that each save in the loop has them
  // to write back.
  mvl_project_settings_load(h.project, &s);
  for (auto _ : state) {
    if (mvl_project_settings_save(h.project, &s) != 0) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HeldLinesSave)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
