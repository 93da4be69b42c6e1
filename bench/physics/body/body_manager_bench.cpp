// Body creation and destruction: 10^5 pairs of create (allocate and add,
// with mass properties and bounds) and destroy of a dynamic box, through a
// table of 10^5 slots half full.
#include <benchmark/benchmark.h>

#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/BodyManager.h"
#include "physics/shapes/ConvexShapes.h"

using namespace Qorvik;

namespace {

void BM_CreateDestroy(benchmark::State& state) {
  BodyManager manager;
  manager.Init(100000);
  Ref<Shape> box = new BoxShape(Vec3(0.5f, 1.0f, 1.5f), 0.05f, 1000.0f);
  BodyCreationSettings s(box.GetPtr(), Vec3(1, 2, 3), Quat::sIdentity(), EMotionType::Dynamic, 0);
  for (int i = 0; i < 50000; ++i) manager.AddBody(manager.AllocateBody(s));
  constexpr int kPairs = 100000;
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      Body* body = manager.AllocateBody(s);
      manager.AddBody(body);
      manager.DestroyBody(body->GetID());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}
BENCHMARK(BM_CreateDestroy)->Unit(benchmark::kMillisecond);

}  // namespace
