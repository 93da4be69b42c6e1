// Any bytes as a pack file: mounting refuses or accepts it, and every entry
// of an accepted pack reads its own bytes of the file or fails with a
// message, never past the file. The bytes go in twice: as they are, and with
// each in-range entry's id set to the id of its name and the index sorted, so
// lookups reach the entries and their offsets and sizes are exercised.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/vyn_pack.h"
#include "content/vyn_path.h"
#include "content/vyn_vfs.h"
#include "platform/mvl_bytes.h"
#include "platform/mvl_fs.h"

namespace {

std::string g_path;

struct Entry {
  uint64_t id, offset, size;
  uint32_t name_offset, name_length;
};

// The input with every entry whose name lies inside the file renamed to its
// own id, the index sorted; the input itself when its header is short.
std::vector<uint8_t> repaired(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(data, data + size);
  if (size < vyn::PACK_HEADER_SIZE) return out;
  mvl::ByteReader h(data, size);
  h.skip(12);
  const uint64_t count = std::min<uint64_t>(h.u32le(), (size - 40) / 32);
  const uint64_t names_offset = h.u64le();
  std::vector<Entry> entries(count);
  mvl::ByteReader r(data + 40, size - 40);
  for (Entry& e : entries) {
    e = {r.u64le(), r.u64le(), r.u64le(), r.u32le(), r.u32le()};
    const uint64_t at = names_offset + e.name_offset;
    if (names_offset <= size && e.name_offset <= size && at <= size && e.name_length <= size - at) {
      e.id = vyn_id_from_path(std::string(reinterpret_cast<const char*>(data + at), e.name_length).c_str());
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
  std::vector<uint8_t> index;
  mvl::ByteWriter w(index);
  for (const Entry& e : entries) {
    w.u64le(e.id);
    w.u64le(e.offset);
    w.u64le(e.size);
    w.u32le(e.name_offset);
    w.u32le(e.name_length);
  }
  std::copy(index.begin(), index.end(), out.begin() + 40);
  return out;
}

void mount_and_read_all(const std::vector<uint8_t>& bytes) {
  if (!mvl::platform::write_file_atomic(g_path.c_str(), bytes.data(), bytes.size())) std::abort();
  vyn_config cfg{};
  cfg.threads = 1;
  vyn_registry* r = vyn_create(&cfg);
  if (!r) std::abort();
  const int32_t mounted = vyn_mount_pack(r, g_path.c_str(), 0);
  const uint32_t listed = vyn_pack_list(g_path.c_str(), nullptr, 0);
  if (mounted != 0 && mounted != -5) std::abort();
  if (mounted == 0) {
    std::vector<const char*> names(listed);
    if (vyn_pack_list(g_path.c_str(), names.data(), listed) != listed) std::abort();
    std::vector<std::string> copies(names.begin(), names.end());
    std::vector<uint8_t> buf(bytes.size() + 1);
    for (const std::string& n : copies) {
      const uint64_t got = vyn_read_file(r, n.c_str(), buf.data(), buf.size());
      if (got > bytes.size()) std::abort();  // an entry never reads past the file
      char where[64];
      vyn_resolve(r, n.c_str(), where, sizeof where);
      vyn_exists(r, n.c_str());
    }
  } else if (listed != 0) {
    std::abort();  // the listing and the mount read one index alike
  }
  vyn_unmount_all(r);
  vyn_destroy(r);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory: every write would otherwise set the pace.
  char tmpl[] = "/dev/shm/mvl-fuzz-pack-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_path = std::string(tmpl) + "/fuzz.pack";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mount_and_read_all(std::vector<uint8_t>(data, data + size));
  mount_and_read_all(repaired(data, size));
  return 0;
}
