// Bytes restored into a populated world through the interface, then steps.
// The first byte picks the input: the bytes whole as a blob, the world's
// own blob with (offset, byte) edits and a cut, or the blob with floats the
// engine cannot compute with (NaN, infinities, huge, tiny, lengths of 0 or
// 5) written over aligned words. A refused restore must leave every saved
// byte as it was; an accepted one must give a world whose bodies have
// finite poses and unit rotations, whose own check holds through ten steps
// and whose blob reads back.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "tests/fuzz/physics/api/api_fuzz.h"
#include "tests/fuzz/physics/fuzz_reader.h"
#include "tests/physics/api/qor_scenes.h"

using physics_fuzz::Reader;

namespace {

constexpr char kTarget[] = "world restore";

float Unfit(Reader& r) {
  static const float kValues[] = {NAN, -NAN, INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 1e38f, 1e-40f, 0.0f, 5.0f};
  const uint8_t b = r.Byte();
  return b < 10 ? kValues[b] : r.Float();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  api_fuzz::Ready();
  qor_test::Scene scene(0, 64, 1u << 20);
  scene.Step(3);
  const std::vector<uint8_t> before = qor_test::SaveBlob(scene.world);

  Reader r(data, size);
  std::vector<uint8_t> blob;
  const uint8_t mode = r.Byte() % 3u;
  if (mode == 2) {
    blob = before;
    const uint32_t edits = 1 + r.Byte() % 8u;
    for (uint32_t i = 0; i < edits && blob.size() >= 4; ++i) {
      const size_t at = size_t(r.U32() % uint32_t(blob.size() / 4)) * 4;
      const float v = Unfit(r);
      std::memcpy(blob.data() + at, &v, 4);
    }
  } else if (mode == 1) {
    blob = before;
    const uint32_t edits = r.Byte() % 16u;
    for (uint32_t i = 0; i < edits && !blob.empty(); ++i) {
      const uint32_t at = r.U32() % uint32_t(blob.size());
      blob[at] = r.Byte();
    }
    const uint32_t cut = r.U32();
    if (cut < blob.size()) blob.resize(cut);
  } else {
    blob.assign(data + (size > 0 ? 1 : 0), data + size);
  }

  const int restored = qor_world_restore_state(scene.world, blob.data(), blob.size());
  api_fuzz::CheckWorld(scene.world, kTarget);
  if (restored == 0) {
    if (qor_test::SaveBlob(scene.world) != before) api_fuzz::Fail(kTarget, "a refused restore changed the world");
    return 0;
  }
  const std::vector<uint8_t> taken = qor_test::SaveBlob(scene.world);
  if (qor_world_restore_state(scene.world, taken.data(), taken.size()) != 1)
    api_fuzz::Fail(kTarget, "own blob refused");
  if (qor_test::SaveBlob(scene.world) != taken) api_fuzz::Fail(kTarget, "own blob did not read back");
  for (int i = 0; i < 10; ++i) {
    qor_world_step(scene.world, 1.0f / 60.0f, 1);
    api_fuzz::CheckWorld(scene.world, kTarget);
  }
  return 0;
}
