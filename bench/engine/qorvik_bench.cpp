// The world on the in-house engine over the thousand-box pile (10 x 10 x
// 10 boxes of half 0.5 standing on one another on a static floor): a tick
// through mvl_step (the backend's step, the world's pose reads and the
// snapshot) against the engine's qor_world_step alone on the same kind of
// world, on one and on eight workers; the backend's save_state of the
// settled pile apart (time and bytes, and what the ring of 120 holds),
// beside the engine's snapshot alone, and the restore of that blob; a
// 60-tick seek back, plain and across 100 destroyed bodies with 20 joints;
// a 20-tick rollback; and how far a compound's origin wanders over 100 save
// and load round trips.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/mvl_engine.h"
#include "engine/world_internal.h"
#include "physics/api/physics_qorvik_internal.h"

namespace {

constexpr int kTicksPerPile = 120;  // then a fresh pile: a settled one sleeps

struct PileWorld {
  explicit PileWorld(uint32_t workers, uint32_t ring = 64) {
    mvl_config c = {};
    c.backend = 2;
    c.max_bodies = 2048;
    c.worker_threads = workers;
    c.snapshot_ring = ring;
    c.seed = 1;
    mvl_create(&c, &w);
    mvl_body_desc floor = {};
    floor.size = {40.0f, 0.5f, 40.0f};
    floor.position = {0.0f, -0.5f, 0.0f};
    mvl_body_create(w, &floor);
    for (int y = 0; y < 10; ++y)
      for (int z = 0; z < 10; ++z)
        for (int x = 0; x < 10; ++x) {
          mvl_body_desc d = {};
          d.motion = 2;
          d.size = {0.5f, 0.5f, 0.5f};
          d.position = {float(x) - 4.5f, float(y) + 0.5f, float(z) - 4.5f};
          boxes.push_back(mvl_body_create(w, &d));
        }
  }
  ~PileWorld() { mvl_destroy(w); }
  PileWorld(const PileWorld&) = delete;
  PileWorld& operator=(const PileWorld&) = delete;
  qor_world* engine() const { return mvl::qorvik::tables_of(w->backend.get())->world; }
  void step(int ticks) {
    for (int i = 0; i < ticks; ++i) mvl_step(w);
  }
  mvl_world* w = nullptr;
  std::vector<uint32_t> boxes;
};

template <class Tick>
void StepPiles(benchmark::State& state, Tick tick) {
  auto pile = std::make_unique<PileWorld>(uint32_t(state.range(0)));
  int ticks = 0;
  for (auto _ : state) {
    if (ticks++ == kTicksPerPile) {
      state.PauseTiming();
      pile = std::make_unique<PileWorld>(uint32_t(state.range(0)));
      ticks = 1;
      state.ResumeTiming();
    }
    tick(*pile);
  }
  state.SetItemsProcessed(state.iterations());
}

// A whole world tick: the backend's step, its pose reads, the snapshot.
void BM_QorvikWorldTick(benchmark::State& state) {
  StepPiles(state, [](PileWorld& p) { benchmark::DoNotOptimize(mvl_step(p.w)); });
}
BENCHMARK(BM_QorvikWorldTick)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The backend's step alone: the engine's step with the pre-step reads, the
// contact events and friction switching around it.
void BM_QorvikBackendStep(benchmark::State& state) {
  StepPiles(state, [](PileWorld& p) { p.w->backend->step(p.w->tick_f32); });
}
BENCHMARK(BM_QorvikBackendStep)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The engine's step through the flat interface, nothing around it.
void BM_QorvikEngineStep(benchmark::State& state) {
  StepPiles(state, [](PileWorld& p) { benchmark::DoNotOptimize(qor_world_step(p.engine(), 1.0f / 60.0f, 1)); });
}
BENCHMARK(BM_QorvikEngineStep)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// The snapshot of the settled pile (three seconds on, its contacts cached),
// the tick's step beside it, and what a ring of 120 of them holds.
void BM_QorvikSaveState(benchmark::State& state) {
  PileWorld pile(1, 120);
  pile.step(180);
  mvl::StateBlob blob;
  for (auto _ : state) pile.w->backend->save_state(blob);
  size_t ring = 0;
  for (const mvl::Snapshot& s : pile.w->snapshots) ring += s.blob.size();
  size_t held = 0;  // what the ring's strings hold, room included
  for (const mvl::Snapshot& s : pile.w->snapshots) held += s.blob.capacity();
  state.counters["bytes"] = double(blob.size());
  state.counters["ring_bytes"] = double(ring);
  state.counters["ring_held_bytes"] = double(held);
  state.counters["engine_bytes"] = double(qor_world_save_state(pile.engine(), nullptr, 0));
}
BENCHMARK(BM_QorvikSaveState)->Unit(benchmark::kMicrosecond);

// The engine's snapshot of the same pile alone, without the packing: the
// size, then the bytes, into a buffer kept between saves.
void BM_QorvikEngineSaveState(benchmark::State& state) {
  PileWorld pile(1, 2);
  pile.step(180);
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    const size_t size = qor_world_save_state(pile.engine(), nullptr, 0);
    if (bytes.size() < size) bytes.resize(size);
    benchmark::DoNotOptimize(qor_world_save_state(pile.engine(), bytes.data(), size));
  }
}
BENCHMARK(BM_QorvikEngineSaveState)->Unit(benchmark::kMicrosecond);

// The settled pile's blob restored into the pile it came from: unpacking,
// the checks, the engine's restore.
void BM_QorvikRestoreState(benchmark::State& state) {
  PileWorld pile(1, 2);
  pile.step(180);
  mvl::StateBlob blob;
  pile.w->backend->save_state(blob);
  for (auto _ : state)
    if (!pile.w->backend->restore_state(blob)) state.SkipWithError("restore refused");
}
BENCHMARK(BM_QorvikRestoreState)->Unit(benchmark::kMicrosecond);

// Back 60 ticks from tick 120: the restore alone (the forward seek that
// comes back is not timed). With `range(0)`, 100 boxes, 40 of them welded in
// 20 pairs, were destroyed at tick 61: the seek makes them and their joints
// again, and the backend makes them again under their saved engine ids.
void BM_QorvikSeekBack(benchmark::State& state) {
  PileWorld pile(1, 120);
  const bool remake = state.range(0) != 0;
  if (remake) {
    for (int i = 0; i < 20; ++i) {
      mvl_joint_desc weld = {};
      weld.body_a = pile.boxes[size_t(900 + 2 * i)];
      weld.body_b = pile.boxes[size_t(901 + 2 * i)];
      weld.anchor = {0, 9.5f, 0};
      mvl_joint_create(pile.w, &weld);
    }
  }
  pile.step(61);
  if (remake)
    for (int i = 0; i < 100; ++i) mvl_body_destroy(pile.w, pile.boxes[size_t(900 + i)]);
  pile.step(59);
  for (auto _ : state) {
    if (mvl_seek_to(pile.w, 60) != MVL_OK) state.SkipWithError("seek refused");
    state.PauseTiming();
    mvl_seek_to(pile.w, 120);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_QorvikSeekBack)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// A rollback of 20 ticks on the settled pile: the restore and the 20 ticks
// it simulates again.
void BM_QorvikRollback(benchmark::State& state) {
  PileWorld pile(1, 120);
  pile.step(120);
  for (auto _ : state) mvl_rollback_to(pile.w, 100);
}
BENCHMARK(BM_QorvikRollback)->Iterations(5)->Unit(benchmark::kMillisecond);

// A compound whose centre of mass lies (0.3, 0.7, -0.2) off its origin,
// turned, saved and loaded 100 times (a load makes the body at the saved
// pose, as a teleport does). Reported as its centre of mass, it moves by the
// turned offset every round; read back as centre of mass less the turned
// offset, every round rounds the origin; the backend's record of the
// written origin gives it back as it was.
double distance(mvl_vec3 a, mvl_vec3 b) {
  const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
  return std::sqrt(x * x + y * y + z * z);
}

void BM_QorvikOriginDrift(benchmark::State& state) {
  const mvl_compound_part parts[2] = {{0, {0.2f, 0.2f, 0.2f}, {-0.2f, 0.7f, -0.2f}, {0, 0, 0, 1}},
                                      {0, {0.2f, 0.2f, 0.2f}, {0.8f, 0.7f, -0.2f}, {0, 0, 0, 1}}};
  double as_center = 0.0, computed = 0.0, recorded = 0.0;
  for (auto _ : state) {
    mvl_config c = {};
    c.backend = 2;
    c.max_bodies = 4;
    mvl_world* w = nullptr;
    mvl_create(&c, &w);
    mvl_body_desc d = {};
    d.shape = 3;
    d.position = {1234.567f, -89.0123f, 456.789f};
    const qor_quat q = qor_quat_from_axis_angle(qor_vec3{0.3f, 0.5f, 0.8f}, 1.234f);
    d.rotation = {q.x, q.y, q.z, q.w};
    d.parts = parts;
    d.part_count = 2;
    const uint32_t body = mvl_body_create(w, &d);
    mvl::PhysicsBackend& b = *w->backend;
    const uint32_t slot = mvl_handle_slot(body);
    const mvl::qorvik::Tables& t = *mvl::qorvik::tables_of(&b);
    const qor_vec3 offset = t.bodies[slot].center_offset;
    const uint32_t id = t.bodies[slot].body_id;
    // The three ways to read a pose back, each over its own 100 rounds.
    for (int way = 0; way < 3; ++way) {
      b.set_transform(slot, d.position, d.rotation);
      mvl_vec3 origin = d.position;
      mvl_quat rotation = d.rotation;
      for (int trip = 0; trip < 100; ++trip) {
        const qor_vec3 center = qor_body_get_position(t.world, id);
        const qor_quat r = qor_body_get_rotation(t.world, id);
        if (way == 0) {
          origin = {center.x, center.y, center.z};
          rotation = {r.x, r.y, r.z, r.w};
        } else if (way == 1) {
          const qor_vec3 arm = qor_quat_rotate(r, offset);
          origin = {center.x - arm.x, center.y - arm.y, center.z - arm.z};
          rotation = {r.x, r.y, r.z, r.w};
        } else {
          b.get_transform(slot, origin, rotation);
        }
        b.set_transform(slot, origin, rotation);
      }
      (way == 0 ? as_center : way == 1 ? computed : recorded) = distance(origin, d.position);
    }
    mvl_destroy(w);
  }
  state.counters["drift_center_of_mass_as_pose"] = as_center;
  state.counters["drift_computed_origin"] = computed;
  state.counters["drift_recorded_origin"] = recorded;
}
BENCHMARK(BM_QorvikOriginDrift)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
