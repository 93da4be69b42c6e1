// Prints the world checksum of a scene on the in-house engine at ticks 60,
// 180 and 600: the editor's default scene (through a document and its
// synchroniser, as the editor makes it), a pile of 500 boxes beside it and
// a chain of five hinged links swinging from the world. The pile keeps far
// more than 255 solver items awake while it settles, so the engine's
// workers take part. Run as
//   qorvik_checksums <worker threads>
// and compared across processes and thread counts by
// qorvik_checksums.cmake: what a tick computes must depend on nothing but
// the calls made.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "editor/default_scene.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_engine.h"
#include "engine/mvl_scene.h"

namespace {

// Ten by ten by five boxes of half 0.25 behind the crates, each layer just
// above the one below (so the pile settles and sleeps within half a second),
// the boxes nudged so that it does not stand in perfect columns.
void add_pile(mvl_world* w) {
  for (int layer = 0; layer < 5; ++layer) {
    for (int row = 0; row < 10; ++row) {
      for (int col = 0; col < 10; ++col) {
        mvl_body_desc d = {};
        d.motion = 2;
        d.size = {0.25f, 0.25f, 0.25f};
        const float nudge = ((row + col + layer) % 3) * 0.01f;
        d.position = {-2.5f + 0.52f * float(col) + nudge, 0.251f + 0.502f * float(layer), -9.0f + 0.52f * float(row)};
        mvl_body_create(w, &d);
      }
    }
  }
}

// Five links of half (0.3, 0.08, 0.08) in a row along +x, hinged end to end
// about z, the first to the world: let go level, they swing down.
void add_chain(mvl_world* w) {
  uint32_t previous = 0;
  for (int i = 0; i < 5; ++i) {
    mvl_body_desc d = {};
    d.motion = 2;
    d.size = {0.3f, 0.08f, 0.08f};
    d.position = {6.3f + 0.6f * float(i), 6.0f, 0.0f};
    const uint32_t link = mvl_body_create(w, &d);
    mvl_joint_desc j = {};
    j.type = 1;
    j.body_a = link;
    j.body_b = previous;
    j.anchor = {6.0f + 0.6f * float(i), 6.0f, 0.0f};
    j.axis = {0.0f, 0.0f, 1.0f};
    mvl_joint_create(w, &j);
    previous = link;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qorvik_checksums <worker threads>\n");
    return 2;
  }
  mvl_config c = {};
  c.backend = 2;
  c.max_bodies = 4096;
  c.snapshot_ring = 120;
  c.seed = 1;
  c.worker_threads = uint32_t(std::strtoul(argv[1], nullptr, 10));
  mvl_world* w = nullptr;
  if (mvl_create(&c, &w) != MVL_OK) {
    std::fprintf(stderr, "qorvik_checksums: no world (%s)\n", mvl_last_error(w));
    return 1;
  }
  mvl_scene* scene = mvl_scene_create(w);
  mvl_doc* doc = mvl_doc_create();
  mvl_doc_sync* sync = mvl_doc_sync_create(doc, scene);
  mvl::add_default_scene(doc);
  mvl_doc_sync_apply(sync);
  add_pile(w);
  add_chain(w);
  mvl_stats stats{};
  mvl_get_stats(w, &stats);
  std::printf("backend %s, %u bodies, %u joints\n", mvl_backend_name(w), stats.live_bodies, mvl_joint_count(w));
  for (uint64_t tick = 1; tick <= 600; ++tick) {
    if (mvl_step(w) != MVL_OK) return 1;
    if (tick == 60 || tick == 180 || tick == 600)
      std::printf("tick %" PRIu64 " checksum %016" PRIx64 "\n", tick, mvl_checksum(w));
  }
  mvl_doc_sync_destroy(sync);
  mvl_doc_destroy(doc);
  mvl_scene_destroy(scene);
  mvl_destroy(w);
  return 0;
}
