// The pack reader: header, index and name table, each checked against the
// file before anything is sized from it; and the listing of a pack's names.
#include <algorithm>

#include "content/vyn_pack.h"
#include "platform/mvl_bytes.h"

namespace vyn {

namespace {

bool refuse(std::string* error, const char* message) {
  if (error) {
    try {
      *error = message;
    } catch (...) {
      error->clear();
    }
  }
  return false;
}

bool read_index(Pack* pack, std::string* error) {
  uint8_t head[PACK_HEADER_SIZE];
  if (pack->file.read(head, sizeof head) != sizeof head) return refuse(error, "truncated header");
  mvl::ByteReader h(head, sizeof head);
  const uint64_t magic = h.u64le();
  const uint32_t version = h.u32le();
  const uint32_t count = h.u32le();
  const uint64_t names_offset = h.u64le();
  const uint64_t names_size = h.u64le();
  // The data start field is not needed: every entry carries its own offset.
  if (magic != PACK_MAGIC) return refuse(error, "not a pack file");
  if (version > PACK_VERSION) return refuse(error, "pack is newer than this build");

  // A crafted count or name table size must not size anything the file
  // cannot hold.
  uint64_t file_size = 0;
  if (!pack->file.size(&file_size) || file_size < PACK_HEADER_SIZE) return refuse(error, "truncated header");
  const uint64_t index_bytes = uint64_t(count) * PACK_ENTRY_SIZE;
  if (index_bytes > file_size - PACK_HEADER_SIZE) return refuse(error, "truncated index");
  std::vector<uint8_t> raw(static_cast<size_t>(index_bytes));
  if (pack->file.read(raw.data(), raw.size()) != raw.size()) return refuse(error, "truncated index");
  pack->index.resize(count);
  mvl::ByteReader r(raw.data(), raw.size());
  for (PackEntry& e : pack->index) {
    e.id = r.u64le();
    e.data_offset = r.u64le();
    e.size = r.u64le();
    e.name_offset = r.u32le();
    e.name_length = r.u32le();
  }

  if (names_size > file_size || names_offset > file_size - names_size) return refuse(error, "truncated name table");
  pack->names.clear();
  if (names_size != 0) {
    if (!pack->file.seek(names_offset)) return refuse(error, "truncated name table");
    pack->names.resize(static_cast<size_t>(names_size));
    if (pack->file.read(pack->names.data(), pack->names.size()) != pack->names.size()) {
      return refuse(error, "truncated name table");
    }
  }

  for (size_t i = 1; i < pack->index.size(); ++i) {
    if (pack->index[i].id < pack->index[i - 1].id) return refuse(error, "index is not sorted");
  }
  for (const PackEntry& e : pack->index) {
    if (uint64_t(e.name_offset) + e.name_length > names_size) return refuse(error, "name table entry out of range");
  }
  return true;
}

}  // namespace

bool load_pack_index(Pack* pack, std::string* error) {
  if (!pack) return refuse(error, "not a pack file");
  try {
    if (read_index(pack, error)) return true;
  } catch (...) {
    refuse(error, "out of memory");
  }
  pack->index.clear();
  pack->names.clear();
  return false;
}

}  // namespace vyn

namespace {

// The names of the last listing; vyn_pack_list hands out pointers into it.
std::vector<std::string>& listed_names() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

bool vyn::list_pack_names(const char* pack_path, std::vector<std::string>& out) {
  Pack pack;
  if (!pack_path || !pack.file.open_read(pack_path) || !load_pack_index(&pack, nullptr)) return false;
  uint64_t file_size = 0;
  const bool sized = pack.file.size(&file_size);
  pack.file.close();
  // Entries may name the same bytes of the table, so the names together
  // could need far more memory than the file; a pack whose listing would
  // outgrow the pack itself is refused like a refused index.
  uint64_t listed_bytes = 0;
  for (const PackEntry& e : pack.index) {
    listed_bytes += e.name_length;
    if (!sized || listed_bytes > file_size) return false;
  }
  std::vector<std::string> names;
  names.reserve(pack.index.size());
  for (const PackEntry& e : pack.index) names.emplace_back(pack.names, e.name_offset, e.name_length);
  std::sort(names.begin(), names.end());
  out.swap(names);
  return true;
}

uint32_t vyn_pack_list(const char* pack_path, const char** out, uint32_t max) {
  if (!pack_path) return 0;
  try {
    std::vector<std::string> names;
    if (!vyn::list_pack_names(pack_path, names)) return 0;
    listed_names().swap(names);
  } catch (...) {
    return 0;  // no memory for the list: the previous one stays
  }
  const std::vector<std::string>& names = listed_names();
  if (out && max) {
    const size_t n = std::min<size_t>(names.size(), max);
    for (size_t i = 0; i < n; ++i) out[i] = names[i].c_str();
  }
  return static_cast<uint32_t>(names.size());
}
