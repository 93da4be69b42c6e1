// Feeds arbitrary bytes to the world loader as a save file. A file that loads
// must also step, checksum and save again, and the saved copy must load back
// to the same checksum.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/mvl_engine.h"

namespace {

std::string scratch_path(const char* name) {
  static const std::string dir = [] {
    char templ[] = "/tmp/mvl-fuzz-world-XXXXXX";
    const char* made = mkdtemp(templ);
    return std::string(made ? made : "/tmp");
  }();
  return dir + "/" + name;
}

bool write_all(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

uint32_t u32_at(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// True when a body record of the file names a slot at or beyond 65536.
bool names_a_far_slot(const uint8_t* data, size_t size) {
  if (size < 56) return false;
  const uint32_t bodies = u32_at(data + 40);
  size_t at = 56;
  for (uint32_t i = 0; i < bodies && at + 192 <= size; ++i) {
    if (u32_at(data + at) >= 65536u) return true;
    at += 192 + 44 * size_t(u32_at(data + at + 136));
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Room for 16 million bodies costs nothing until they come, but a body in
  // one of the last slots makes a legitimately large table (gigabytes), too
  // large to build thousands of times a second: such inputs are skipped.
  if (names_a_far_slot(data, size)) return 0;
  const std::string path = scratch_path("in.world");
  if (!write_all(path, data, size)) return 0;
  mvl_config config = {};
  config.backend = 1;
  config.snapshot_ring = 2;
  mvl_world* world = nullptr;
  if (mvl_world_load(&config, path.c_str(), &world) != MVL_OK) {
    if (world) std::abort();  // a failed load must not hand anything out
    return 0;
  }
  mvl_step(world);
  const uint64_t sum = mvl_checksum(world);
  const std::string again = scratch_path("again.world");
  if (mvl_world_save(world, again.c_str()) != MVL_OK) std::abort();
  mvl_world* copy = nullptr;
  if (mvl_world_load(&config, again.c_str(), &copy) != MVL_OK) std::abort();
  if (mvl_checksum(copy) != sum) std::abort();
  mvl_destroy(copy);
  mvl_destroy(world);
  return 0;
}
