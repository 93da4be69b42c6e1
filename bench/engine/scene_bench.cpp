// Per-frame costs of the scene runtime: the synchroniser's apply over a large
// document in which a few nodes moved, and the render scene's instance list.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_engine.h"
#include "engine/mvl_scene.h"

namespace {

constexpr uint32_t kNodes = 4096;

mvl_world* null_world() {
  mvl_config cfg{};
  cfg.backend = 1;
  cfg.max_bodies = kNodes + 16;
  mvl_world* w = nullptr;
  mvl_create(&cfg, &w);
  return w;
}

// 4,096 dynamic boxes on a grid, of which 10 move each frame.
void BM_DocSyncApply4096Nodes10Changed(benchmark::State& state) {
  mvl_world* world = null_world();
  mvl_scene* scene = mvl_scene_create(world);
  mvl_doc* doc = mvl_doc_create();
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < kNodes; ++i) {
    mvl_node_desc d;
    mvl_node_desc_default(&d);
    d.pos = {float(i % 64), 1.0f + float(i / 64 % 8), float(i / 512)};
    d.motion = 2;
    ids.push_back(mvl_doc_add(doc, &d));
  }
  mvl_doc_sync* sync = mvl_doc_sync_create(doc, scene);
  mvl_doc_sync_apply(sync);
  float t = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    t += 0.01f;
    for (uint32_t k = 0; k < 10; ++k) mvl_doc_set_world_position(doc, ids[k * 409], {t, 2.0f, float(k)});
    state.ResumeTiming();
    benchmark::DoNotOptimize(mvl_doc_sync_apply(sync));
  }
  mvl_doc_sync_destroy(sync);
  mvl_doc_destroy(doc);
  mvl_scene_destroy(scene);
  mvl_destroy(world);
}
BENCHMARK(BM_DocSyncApply4096Nodes10Changed)->Unit(benchmark::kMicrosecond);

// 4,096 bound entities drawn into the editor's 4,096-record array.
void BM_SceneInstances4096Bodies(benchmark::State& state) {
  mvl_world* world = null_world();
  mvl_scene* scene = mvl_scene_create(world);
  for (uint32_t i = 0; i < kNodes; ++i) {
    mvl_entity_desc d;
    mvl_entity_desc_default(&d);
    d.body.position = {float(i % 64), 1.0f + float(i / 64 % 8), float(i / 512)};
    d.body.motion = 2;
    mvl_scene_spawn(scene, &d);
  }
  mvl_step(world);
  std::vector<mvl_render_instance> out(kNodes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(mvl_scene_instances(scene, out.data(), kNodes, 0.5f));
    benchmark::ClobberMemory();
  }
  mvl_scene_destroy(scene);
  mvl_destroy(world);
}
BENCHMARK(BM_SceneInstances4096Bodies)->Unit(benchmark::kMicrosecond);

}  // namespace
