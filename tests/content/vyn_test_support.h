// Fixtures of the asset storage suites: folder trees, crafted pack bytes and
// a loader type that counts what it is asked to do.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "content/vyn_pack.h"
#include "content/vyn_path.h"
#include "content/vyn_registry.h"
#include "content/vyn_vfs.h"
#include "platform/mvl_bytes.h"
#include "tests/support/test_support.h"

namespace vyn_test {

// Writes `text` to root/rel, making the folders on the way.
inline void put(const std::string& root, const std::string& rel, const std::string& text) {
  const std::filesystem::path p = std::filesystem::path(root) / rel;
  std::filesystem::create_directories(p.parent_path());
  mvl_test::write_text(p.string(), text);
}

struct RawEntry {
  uint64_t id;
  uint64_t offset;
  uint64_t size;
  uint32_t name_offset;
  uint32_t name_length;
};

// A pack laid out field by field, so a test can make any field wrong.
struct RawPack {
  uint64_t magic = vyn::PACK_MAGIC;
  uint32_t version = 1;
  uint32_t count = 0;  // taken from entries unless `count_override`
  bool count_override = false;
  uint64_t names_offset = 0;  // 0: straight after the index
  uint64_t names_size = UINT64_MAX;  // UINT64_MAX: the size of `names`
  std::vector<RawEntry> entries;
  std::string names;
  std::string data;

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    mvl::ByteWriter w(out);
    const uint32_t n = count_override ? count : uint32_t(entries.size());
    const uint64_t noff = names_offset ? names_offset : 40 + 32 * uint64_t(entries.size());
    const uint64_t nsize = names_size == UINT64_MAX ? names.size() : names_size;
    w.u64le(magic);
    w.u32le(version);
    w.u32le(n);
    w.u64le(noff);
    w.u64le(nsize);
    w.u64le(40 + 32 * uint64_t(entries.size()) + names.size());
    for (const RawEntry& e : entries) {
      w.u64le(e.id);
      w.u64le(e.offset);
      w.u64le(e.size);
      w.u32le(e.name_offset);
      w.u32le(e.name_length);
    }
    w.bytes(names.data(), names.size());
    w.bytes(data.data(), data.size());
    return out;
  }
  // Adds an entry named `name` holding `content`; data offsets follow from
  // the final entry count, so add every entry before writing.
  void add(const std::string& name, const std::string& content) {
    entries.push_back({vyn_id_from_path(name.c_str()), 0, content.size(), uint32_t(names.size()),
                       uint32_t(name.size())});
    names += name;
    data += content;
  }
  // Fills in the data offsets of entries added with `add`.
  void place() {
    uint64_t at = 40 + 32 * uint64_t(entries.size()) + names.size();
    for (RawEntry& e : entries) {
      e.offset = at;
      at += e.size;
    }
  }
};

inline bool write_pack(const std::string& path, const RawPack& pack) {
  const std::vector<uint8_t> b = pack.bytes();
  return mvl_test::write_bytes(path, b.data(), b.size());
}

// A loader type whose objects are copies of the file's bytes, charged by
// their length; it counts loads, finalisations and frees, and can be told to
// refuse.
struct Counting {
  std::atomic<int> loads{0};
  std::atomic<int> finalizes{0};
  std::atomic<int> frees{0};
  std::atomic<bool> refuse_load{false};
  std::atomic<bool> refuse_finalize{false};

  static int load(const char*, const void* data, size_t size, void** out, void* user) {
    auto* self = static_cast<Counting*>(user);
    ++self->loads;
    if (self->refuse_load) return -5;
    *out = new std::string(static_cast<const char*>(data), size);
    return 0;
  }
  static int finalize(void*, void* user) {
    auto* self = static_cast<Counting*>(user);
    ++self->finalizes;
    return self->refuse_finalize ? -5 : 0;
  }
  static void free(void* object, void* user) {
    ++static_cast<Counting*>(user)->frees;
    delete static_cast<std::string*>(object);
  }
  static uint64_t size(const void* object, void*) { return static_cast<const std::string*>(object)->size(); }

  vyn_type_desc desc(const char* name = "text", const char* extensions = "txt,glb") {
    return {name, extensions, &Counting::load, &Counting::finalize, &Counting::free, &Counting::size, this};
  }
};

inline vyn_registry* make_registry(uint32_t threads = 1, uint32_t watch = 0, uint64_t budget = 0,
                                   uint32_t max_assets = 0) {
  vyn_config cfg{};
  cfg.threads = threads;
  cfg.watch = watch;
  cfg.budget_bytes = budget;
  cfg.max_assets = max_assets;
  return vyn_create(&cfg);
}

// The object of a ready asset as its text.
inline std::string text_of(vyn_registry* r, uint32_t h) {
  const auto* s = static_cast<const std::string*>(vyn_get(r, h));
  return s ? *s : std::string("(none)");
}

}  // namespace vyn_test
