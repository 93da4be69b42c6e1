// Bytes restored into a small stepped world as a snapshot. A refused one
// must leave the world's own snapshot byte for byte as it was; a taken one
// must leave a world that passes its check and steps ten times, checked
// after each, whatever poses, velocities, cache entries and joint impulses
// the bytes held (non-finite bodies are the sanitiser's to reset).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "physics/core/CoreErrors.h"
#include "tests/fuzz/physics/system/snapshot_world.h"

using namespace Qorvik;

namespace {

void Check(const PhysicsSystem& world, const char* when) {
  std::string why;
  if (world.validate(&why)) return;
  std::fprintf(stderr, "world snapshot fuzz: %s: %s\n", when, why.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gErrorCallback = nullptr;  // a wrong magic is reported; the result says enough
  TempAllocatorImpl temp(1 << 20);
  PhysicsSystem world;
  physics_fuzz::BuildSnapshotWorld(world, temp, 6);
  const std::vector<uint8_t> before = physics_fuzz::SaveSnapshot(world);

  StreamInBuffer in(data, size);
  const bool restored = world.RestoreState(in);
  Check(world, restored ? "after the restore" : "after a refused restore");
  if (!restored) {
    if (physics_fuzz::SaveSnapshot(world) != before) {
      std::fprintf(stderr, "world snapshot fuzz: a refused restore changed the world\n");
      std::abort();
    }
    return 0;
  }
  for (int i = 0; i < 10; ++i) {
    physics_fuzz::StepSnapshotWorld(world, temp, 1);
    Check(world, "after a step");
  }
  return 0;
}
