// The pack writer: walks a folder, sorts its files by path id and streams
// them through one 1 MiB buffer into "<out>.tmp", which replaces the output
// only once it is whole on disk.
#include <algorithm>

#include "content/vyn_pack.h"
#include "content/vyn_path.h"
#include "platform/mvl_bytes.h"
#include "platform/mvl_errbuf.h"

namespace vyn {

namespace {

constexpr size_t kCopyChunk = size_t(1) << 20;

struct Item {
  uint64_t id = 0;
  std::string name;       // normalised, relative to the root
  std::string full_path;  // root + "/" + relative path
  uint64_t size = 0;      // from the file's status when it was listed
};

// Depth first, each folder's names in byte order, names starting with '.'
// included. Links are skipped, so a loop of them cannot recurse forever and
// nothing outside the root is packed.
void walk(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
  const std::string folder = relative.empty() ? root : root + "/" + relative;
  std::vector<std::string> names;
  if (!mvl::platform::list_folder(folder.c_str(), names)) return;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    mvl::platform::FileStatus st;
    if (!mvl::platform::file_status((root + "/" + rel).c_str(), &st, false)) continue;
    if (st.kind == mvl::platform::FileKind::directory) {
      walk(root, rel, out);
    } else if (st.kind == mvl::platform::FileKind::regular) {
      out.push_back(rel);
    }
  }
}

// Header, index and name table of the items in their (sorted) order. False
// when a name offset would not fit its 32-bit field.
bool build_head(const std::vector<Item>& items, std::vector<uint8_t>& head) {
  uint64_t names_size = 0;
  for (const Item& it : items) {
    if (names_size > UINT32_MAX || it.name.size() > UINT32_MAX) return false;
    names_size += it.name.size();
  }
  const uint64_t names_offset = PACK_HEADER_SIZE + PACK_ENTRY_SIZE * items.size();
  const uint64_t data_start = names_offset + names_size;
  head.reserve(static_cast<size_t>(data_start));
  mvl::ByteWriter w(head);
  w.u64le(PACK_MAGIC);
  w.u32le(PACK_VERSION);
  w.u32le(static_cast<uint32_t>(items.size()));
  w.u64le(names_offset);
  w.u64le(names_size);
  w.u64le(data_start);
  uint64_t name_at = 0;
  uint64_t data_at = data_start;
  for (const Item& it : items) {
    w.u64le(it.id);
    w.u64le(data_at);
    w.u64le(it.size);
    w.u32le(static_cast<uint32_t>(name_at));
    w.u32le(static_cast<uint32_t>(it.name.size()));
    name_at += it.name.size();
    data_at += it.size;
  }
  for (const Item& it : items) w.bytes(it.name.data(), it.name.size());
  return true;
}

// Exactly `size` bytes of the file at `path`: a file that shrank fails, one
// that grew gives only what was listed.
bool copy_file(const std::string& path, uint64_t size, std::vector<uint8_t>& buffer, mvl::platform::File& out) {
  mvl::platform::File in;
  if (!in.open_read(path.c_str())) return false;
  while (size > 0) {
    const size_t chunk = size < buffer.size() ? static_cast<size_t>(size) : buffer.size();
    if (in.read(buffer.data(), chunk) != chunk || !out.write(buffer.data(), chunk)) return false;
    size -= chunk;
  }
  return true;
}

int32_t fail(char* err, size_t err_size, const char* message) {
  mvl::copy_error(err, err_size, message);
  return -4;
}

int32_t write_pack(const char* out_path, const char* root, char* err, size_t err_size, std::string& tmp) {
  std::vector<std::string> files;
  walk(root, "", files);
  if (files.empty()) return fail(err, err_size, "no files found under the root directory");

  std::vector<Item> items;
  items.reserve(files.size());
  for (const std::string& rel : files) {
    Item it;
    it.name = normalize_path(rel.c_str());
    it.full_path = std::string(root) + "/" + rel;
    mvl::platform::FileStatus st;
    if (!mvl::platform::file_status(it.full_path.c_str(), &st, false)) continue;
    it.id = id_of_normal(it.name);
    it.size = st.size;
    items.push_back(std::move(it));
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.id < b.id; });
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i].id == items[i - 1].id) return fail(err, err_size, "two files hash to the same id - rename one of them");
  }
  std::vector<uint8_t> head;
  if (!build_head(items, head)) return fail(err, err_size, "write failed");

  tmp = std::string(out_path) + ".tmp";
  mvl::platform::File out;
  if (!out.create(tmp.c_str())) {
    tmp.clear();  // nothing of ours to remove
    return fail(err, err_size, "cannot create the output file");
  }
  bool ok = out.write(head.data(), head.size());
  if (ok) {
    std::vector<uint8_t> buffer(kCopyChunk);
    for (size_t i = 0; ok && i < items.size(); ++i) ok = copy_file(items[i].full_path, items[i].size, buffer, out);
  }
  ok = out.flush() && ok;
  ok = out.close() && ok;
  if (!ok) return fail(err, err_size, "write failed");
  if (!mvl::platform::move_file_replace(tmp.c_str(), out_path)) return fail(err, err_size, "rename failed");
  tmp.clear();
  return 0;
}

}  // namespace

}  // namespace vyn

int32_t vyn_pack_write(const char* out_path, const char* root, char* err, size_t err_size) {
  if (!out_path || !root) return -1;
  std::string tmp;  // the temporary file while it exists
  int32_t result = -4;
  try {
    result = vyn::write_pack(out_path, root, err, err_size, tmp);
  } catch (...) {
    result = vyn::fail(err, err_size, "write failed");  // out of memory on the way
  }
  if (!tmp.empty()) mvl::platform::remove_file(tmp.c_str());
  return result;
}
