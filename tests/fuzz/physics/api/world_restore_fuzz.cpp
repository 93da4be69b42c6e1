// Bytes restored into a populated world through the interface, then steps.
// The first byte picks the input: the bytes whole as a blob, or the world's
// own blob with (offset, value) edits and a cut. A refused restore must
// leave every saved byte as it was; an accepted one must give a world whose
// own check holds through ten steps and whose blob reads back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "tests/fuzz/physics/fuzz_reader.h"
#include "tests/physics/api/qor_scenes.h"

using physics_fuzz::Reader;

namespace {

void Fail(const std::string& what) {
  std::fprintf(stderr, "world restore fuzz: %s\n", what.c_str());
  std::abort();
}

void Silent(const char*, void*) {}
void SilentCore(uint32_t, const char*, void*) {}

void Check(const qor_world* w) {
  std::string why;
  if (!w->system.validate(&why)) Fail("world check: " + why);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qor_init(QOR_VERSION);
    qor_set_error_handler(Silent, nullptr);
    qor_set_error_handler_ex(SilentCore, nullptr);
    return true;
  }();
  (void)ready;
  qor_test::Scene scene(0, 64, 1u << 20);
  scene.Step(3);
  const std::vector<uint8_t> before = qor_test::SaveBlob(scene.world);

  Reader r(data, size);
  std::vector<uint8_t> blob;
  if (r.Byte() & 1u) {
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
  Check(scene.world);
  if (restored == 0) {
    if (qor_test::SaveBlob(scene.world) != before) Fail("a refused restore changed the world");
    return 0;
  }
  const std::vector<uint8_t> taken = qor_test::SaveBlob(scene.world);
  if (qor_world_restore_state(scene.world, taken.data(), taken.size()) != 1) Fail("own blob refused");
  if (qor_test::SaveBlob(scene.world) != taken) Fail("own blob did not read back");
  for (int i = 0; i < 10; ++i) {
    qor_world_step(scene.world, 1.0f / 60.0f, 1);
    Check(scene.world);
  }
  return 0;
}
