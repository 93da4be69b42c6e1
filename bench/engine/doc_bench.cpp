// The scene document at editor scale: writing and reading a scene of 10,000
// nodes, saving one of 5,000 to disk, one transaction that moves 1,000, and
// deleting and undoing 100,000 nodes at once, as a chain and as siblings.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/mvl_doc.h"
#include "engine/mvl_doc_text.h"

namespace {

// A forest of 100 roots with 99 children each, every node with a few
// non-default keys, as an editor scene has them.
mvl_doc* make_scene(int nodes) {
  mvl_doc* doc = mvl_doc_create();
  uint32_t root = 0;
  for (int i = 0; i < nodes; ++i) {
    mvl_node_desc d;
    mvl_node_desc_default(&d);
    std::snprintf(d.name, sizeof d.name, "Crate %d", i);
    d.parent = i % 100 == 0 ? 0 : root;
    d.pos = {float(i) * 0.25f, 1.5f, float(i % 7) / 3.0f};
    d.motion = 2;
    d.color = {0.8f, 0.3f, 0.1f};
    const uint32_t id = mvl_doc_add(doc, &d);
    if (i % 100 == 0) root = id;
  }
  return doc;
}

std::string text_of(const mvl_doc* doc) {
  std::string s(size_t(mvl_doc_to_text(doc, nullptr, 0)) + 1, '\0');
  s.resize(size_t(mvl_doc_to_text(doc, s.data(), s.size())));
  return s;
}

void BM_WriteScene10k(benchmark::State& state) {
  mvl_doc* doc = make_scene(10000);
  for (auto _ : state) {
    std::string text = text_of(doc);
    benchmark::DoNotOptimize(text.data());
  }
  mvl_doc_destroy(doc);
}
BENCHMARK(BM_WriteScene10k)->Unit(benchmark::kMillisecond);

void BM_ReadScene10k(benchmark::State& state) {
  mvl_doc* source = make_scene(10000);
  const std::string text = text_of(source);
  mvl_doc_destroy(source);
  mvl_doc* doc = mvl_doc_create();
  char err[256];
  for (auto _ : state) {
    if (mvl_doc_from_text(doc, text.data(), text.size(), err, sizeof err) != 0) state.SkipWithError(err);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
  mvl_doc_destroy(doc);
}
BENCHMARK(BM_ReadScene10k)->Unit(benchmark::kMillisecond);

// A whole save: the text, the temporary file, its flush to disk and the
// rename over the previous file.
void BM_SaveScene5k(benchmark::State& state) {
  mvl_doc* doc = make_scene(5000);
  char folder[] = "/tmp/mvl-bench-save-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(folder) + "/scene.morvelan";
  for (auto _ : state) {
    if (mvl_doc_save(doc, path.c_str()) != 0) state.SkipWithError("save failed");
  }
  std::remove(path.c_str());
  rmdir(folder);
  mvl_doc_destroy(doc);
}
BENCHMARK(BM_SaveScene5k)->Unit(benchmark::kMillisecond);

// One "Move" step over 1,000 children in a 10,000-node scene, then its undo.
void BM_Transaction1000(benchmark::State& state) {
  mvl_doc* doc = make_scene(10000);
  float x = 0;
  for (auto _ : state) {
    x += 1.0f;
    mvl_doc_begin(doc, "Move");
    for (uint32_t id = 2; id <= 1001; ++id) mvl_doc_set_world_position(doc, id, {x, 2.0f, 0.0f});
    mvl_doc_commit(doc);
    state.PauseTiming();
    mvl_doc_undo(doc);
    state.ResumeTiming();
  }
  mvl_doc_destroy(doc);
}
BENCHMARK(BM_Transaction1000)->Unit(benchmark::kMillisecond);

// 100,000 nodes under one root: each the child of the one before (a chain),
// or all children of the root (siblings). Returns the root.
uint32_t make_deep(mvl_doc* doc, bool chain) {
  mvl_node_desc d;
  mvl_node_desc_default(&d);
  const uint32_t root = mvl_doc_add(doc, &d);
  uint32_t last = root;
  for (int i = 1; i < 100000; ++i) {
    d.parent = chain ? last : root;
    last = mvl_doc_add(doc, &d);
  }
  return root;
}

// Times the delete of the whole tree (arg 0) or its undo (arg 1).
void deep_delete(benchmark::State& state, bool chain) {
  mvl_doc* doc = mvl_doc_create();
  const uint32_t root = make_deep(doc, chain);
  const bool time_undo = state.range(0) == 1;
  for (auto _ : state) {
    if (time_undo) state.PauseTiming();
    mvl_doc_remove(doc, root);
    if (time_undo) {
      state.ResumeTiming();
    } else {
      state.PauseTiming();
    }
    if (mvl_doc_undo(doc) != 1 || mvl_doc_count(doc) != 100000) state.SkipWithError("undo did not bring it back");
    if (!time_undo) state.ResumeTiming();
  }
  mvl_doc_destroy(doc);
}
void BM_DeleteChain100k(benchmark::State& state) { deep_delete(state, true); }
void BM_DeleteSiblings100k(benchmark::State& state) { deep_delete(state, false); }
BENCHMARK(BM_DeleteChain100k)->ArgName("undo")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteSiblings100k)->ArgName("undo")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
