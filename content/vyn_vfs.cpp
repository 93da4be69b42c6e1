// Mounts, lookups and reads of the registry's virtual file system. The
// registry mutex covers the mount list only for the lookup; file data is read
// after it is released, a pack's under that pack's own mutex.
#include <algorithm>
#include <cstring>

#include "content/vyn_path.h"
#include "content/vyn_registry_internal.h"
#include "platform/mvl_errbuf.h"
#include "platform/mvl_fs.h"

namespace vyn {

namespace {

// Folder files are read whole into memory, up to 2 GiB - 1 bytes.
constexpr uint64_t kMaxFolderFile = (uint64_t(1) << 31) - 1;

bool read_from_pack(Pack& pack, const PackEntry& entry, std::vector<uint8_t>* out, std::string* error) {
  std::lock_guard<std::mutex> lock(pack.mutex);
  if (!pack.file.is_open()) {
    if (error) set_text(*error, "pack file is closed");
    return false;
  }
  // The index is outside input: an entry past the end of the file is refused
  // before anything is sized from it.
  uint64_t file_size = 0;
  const bool fits = pack.file.size(&file_size) && entry.data_offset <= file_size &&
                    entry.size <= file_size - entry.data_offset;
  if (!fits) {
    if (error) set_text(*error, "short read inside pack");
    return false;
  }
  if (!pack.file.seek(entry.data_offset)) {
    if (error) set_text(*error, "seek failed inside pack");
    return false;
  }
  std::vector<uint8_t> scratch;
  std::vector<uint8_t>& bytes = out ? *out : scratch;
  try {
    bytes.resize(static_cast<size_t>(entry.size));
  } catch (...) {
    if (error) set_text(*error, "short read inside pack");
    return false;
  }
  if (pack.file.read(bytes.data(), bytes.size()) != bytes.size()) {
    if (error) set_text(*error, "short read inside pack");
    return false;
  }
  return true;
}

bool read_from_folder(const std::string& file_path, std::vector<uint8_t>* out, std::string* error) {
  std::vector<uint8_t> scratch;
  using mvl::platform::ReadStatus;
  const ReadStatus status = mvl::platform::read_file(file_path.c_str(), kMaxFolderFile, out ? *out : scratch);
  const char* reason = "cannot open ";
  switch (status) {
    case ReadStatus::ok:
      return true;
    case ReadStatus::too_large:
      reason = "cannot size ";
      break;
    case ReadStatus::read_error:
    case ReadStatus::out_of_memory:
      reason = "short read on ";
      break;
    case ReadStatus::cannot_open:
    case ReadStatus::not_regular:
      break;
  }
  if (error) {
    try {
      *error = std::string(reason) + file_path;
    } catch (...) {
      set_text(*error, reason);
    }
  }
  return false;
}

}  // namespace

void sort_mounts(vyn_registry* r) {
  std::stable_sort(r->mounts.begin(), r->mounts.end(), [](const Mount& a, const Mount& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.order > b.order;
  });
}

bool resolve_locked(vyn_registry* r, const std::string& path, Lookup* out) {
  if (path.empty()) return false;  // names nothing, even an empty name in a pack
  uint64_t id = 0;
  bool have_id = false;
  for (const Mount& m : r->mounts) {
    if (m.is_pack) {
      if (!have_id) {
        id = id_of_normal(path);
        have_id = true;
      }
      const std::vector<PackEntry>& index = m.pack->index;
      auto it = std::lower_bound(index.begin(), index.end(), id,
                                 [](const PackEntry& e, uint64_t v) { return e.id < v; });
      // Only the one entry the search finds is compared: a different name
      // under the same id goes on to the next mount.
      if (it == index.end() || it->id != id || it->name_length != path.size() ||
          m.pack->names.compare(it->name_offset, it->name_length, path) != 0) {
        continue;
      }
      if (out) {
        out->display = m.pack->path + ":" + path;
        out->file_path.clear();
        out->pack = m.pack;
        out->entry = *it;
        out->mtime = 0;
      }
      return true;
    }
    std::string full = m.folder + "/" + path;
    mvl::platform::FileStatus st;
    if (!mvl::platform::file_status(full.c_str(), &st) || st.kind != mvl::platform::FileKind::regular) continue;
    // A normalised path never climbs out, but a link inside the folder may:
    // what it leads to outside is not in this mount.
    if (!mvl::platform::lies_within(m.folder.c_str(), full.c_str())) continue;
    if (out) {
      out->display = full;
      out->file_path = std::move(full);
      out->pack.reset();
      out->entry = PackEntry{};
      out->mtime = uint64_t(st.mtime);
    }
    return true;
  }
  return false;
}

bool read_bytes(vyn_registry* r, const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  Lookup found;
  bool hit = false;
  try {
    std::lock_guard<std::mutex> lock(r->mutex);
    hit = resolve_locked(r, path, &found);
  } catch (...) {
    hit = false;  // no memory for the lookup's texts
  }
  if (!hit) {
    if (error) set_text(*error, "not found in any mounted source");
    return false;
  }
  if (found.pack) return read_from_pack(*found.pack, found.entry, out, error);
  return read_from_folder(found.file_path, out, error);
}

uint64_t mtime_locked(vyn_registry* r, const std::string& path) {
  Lookup found;
  return resolve_locked(r, path, &found) ? found.mtime : 0;
}

uint64_t mtime_of(vyn_registry* r, const std::string& path) {
  std::lock_guard<std::mutex> lock(r->mutex);
  return mtime_locked(r, path);
}

}  // namespace vyn

int32_t vyn_mount_dir(vyn_registry* r, const char* folder, int32_t priority) {
  if (!r || !folder) return -1;
  try {
    if (!mvl::platform::is_directory(folder)) {
      vyn::set_last_error(r, std::string("not a directory: ") + folder);
      return -3;
    }
    vyn::Mount m;
    m.folder = folder;
    while (!m.folder.empty() && m.folder.back() == '/') m.folder.pop_back();
    std::lock_guard<std::mutex> lock(r->mutex);
    r->mounts.reserve(r->mounts.size() + 1);
    m.order = r->mount_counter++;
    m.priority = priority;
    r->mounts.push_back(std::move(m));
    vyn::sort_mounts(r);
    return 0;
  } catch (...) {
    return -2;
  }
}

int32_t vyn_mount_pack(vyn_registry* r, const char* pack_path, int32_t priority) {
  if (!r || !pack_path) return -1;
  try {
    auto pack = std::make_shared<vyn::Pack>();
    pack->path = pack_path;
    std::string reason = "cannot open";
    if (pack->file.open_read(pack_path) && vyn::load_pack_index(pack.get(), &reason)) {
      vyn::Mount m;
      m.is_pack = 1;
      m.priority = priority;
      m.pack = pack;
      std::lock_guard<std::mutex> lock(r->mutex);
      r->mounts.reserve(r->mounts.size() + 1);
      r->packs.reserve(r->packs.size() + 1);
      m.order = r->mount_counter++;
      r->packs.push_back(std::move(pack));
      r->mounts.push_back(std::move(m));
      vyn::sort_mounts(r);
      return 0;
    }
    pack->file.close();
    vyn::set_last_error(r, "cannot mount " + std::string(pack_path) + ": " + reason);
    return -5;
  } catch (...) {
    return -2;
  }
}

void vyn_unmount_all(vyn_registry* r) {
  if (!r) return;
  std::vector<vyn::Mount> mounts;
  std::vector<std::shared_ptr<vyn::Pack>> packs;
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    mounts.swap(r->mounts);
    packs.swap(r->packs);
  }
  // Closed under each pack's own mutex, never mid-read; a read that resolved
  // to a pack before this keeps its record alive and finds the file closed.
  for (const auto& pack : packs) {
    std::lock_guard<std::mutex> lock(pack->mutex);
    pack->file.close();
  }
}

const char* vyn_resolve(vyn_registry* r, const char* path, char* buf, size_t size) {
  if (!r || !path || !buf || size == 0) return "";
  buf[0] = '\0';
  try {
    const std::string norm = vyn::normalize_path(path);
    vyn::Lookup found;
    std::lock_guard<std::mutex> lock(r->mutex);
    if (!norm.empty() && vyn::resolve_locked(r, norm, &found)) mvl::copy_error(buf, size, found.display.c_str());
  } catch (...) {
    buf[0] = '\0';
  }
  return buf;
}

int32_t vyn_exists(vyn_registry* r, const char* path) {
  if (!r || !path) return 0;
  try {
    const std::string norm = vyn::normalize_path(path);
    std::lock_guard<std::mutex> lock(r->mutex);
    return !norm.empty() && vyn::resolve_locked(r, norm, nullptr) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

uint64_t vyn_read_file(vyn_registry* r, const char* path, void* dst, size_t cap) {
  if (!r || !path) return 0;
  std::vector<uint8_t> bytes;
  std::string error;
  bool ok = false;
  try {
    const std::string norm = vyn::normalize_path(path);
    ok = vyn::read_bytes(r, norm, &bytes, &error);
  } catch (...) {
    vyn::set_text(error, "not found in any mounted source");
  }
  if (!ok) {
    vyn::set_last_error(r, error);
    return 0;
  }
  if (dst && cap && !bytes.empty()) std::memcpy(dst, bytes.data(), std::min<size_t>(cap, bytes.size()));
  return bytes.size();
}
