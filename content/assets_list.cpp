// The model files under the front end's mounts, for the project browser:
// each mounted folder walked on disk at every call, and the names in each
// mounted pack's index.
#include <algorithm>
#include <cstring>

#include "content/assets_internal.h"
#include "content/vyn_pack.h"
#include "content/vyn_registry_internal.h"
#include "platform/mvl_fs.h"

namespace {

bool is_model_path(const std::string& path) {
  const std::string ext = vyn::extension_of(path);
  return ext == "glb" || ext == "gltf";
}

// One mounted folder: the folder itself and 8 levels of subfolders, entries
// whose names start with '.' skipped (hidden folders with them). Links are
// followed while they stay inside the mounted folder, but never into a
// folder the walk is already inside: a link back up would list every model
// again under each path round the loop, and a few such links multiply the
// folders walked at every level.
struct Walk {
  static constexpr int kDepthLimit = 9;

  const std::string& folder;
  std::vector<std::string>& found;
  std::vector<mvl::platform::FileId> inside = {};  // the folders from the mounted one down to this one

  void go(const std::string& relative, int depth) {
    if (depth >= kDepthLimit) return;
    std::vector<std::string> names;
    const std::string dir = relative.empty() ? folder : folder + "/" + relative;
    mvl::platform::FileId id;
    const bool known = mvl::platform::file_identity(dir.c_str(), &id);
    if (known && std::find(inside.begin(), inside.end(), id) != inside.end()) return;
    if (!mvl::platform::list_folder(dir.c_str(), names)) return;
    if (known) inside.push_back(id);
    for (const std::string& name : names) {
      if (name.empty() || name[0] == '.') continue;
      const std::string path = relative.empty() ? name : relative + "/" + name;
      mvl::platform::FileStatus status;
      const std::string full = folder + "/" + path;
      // A link that leads out of the mounted folder is not listed: the
      // mount would not read what it names.
      if (mvl::platform::file_status(full.c_str(), &status, false) && status.kind == mvl::platform::FileKind::link &&
          !mvl::platform::lies_within(folder.c_str(), full.c_str())) {
        continue;
      }
      if (!mvl::platform::file_status(full.c_str(), &status)) continue;
      if (status.kind == mvl::platform::FileKind::directory) go(path, depth + 1);
      else if (is_model_path(path)) found.push_back(path);
    }
    if (known) inside.pop_back();
  }
};

}  // namespace

uint32_t mvl_assets_list(mvl_assets* a, char* out, uint32_t max, uint32_t stride) {
  if (!a) return 0;
  try {
    std::vector<std::string> found;
    for (const std::string& folder : a->folders) Walk{folder, found}.go("", 0);
    // Each pack's index read once, straight into a list of this call's own.
    std::vector<std::string> names;
    for (const std::string& pack : a->packs) {
      if (!vyn::list_pack_names(pack.c_str(), names)) continue;
      for (const std::string& name : names) {
        if (is_model_path(name)) found.push_back(name);
      }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (out && max && stride) {
      const size_t n = std::min<size_t>(found.size(), max);
      for (size_t i = 0; i < n; ++i) {
        char* slot = out + i * stride;
        const size_t len = std::min<size_t>(found[i].size(), stride - 1);
        std::memcpy(slot, found[i].data(), len);
        slot[len] = '\0';
      }
    }
    return uint32_t(std::min<size_t>(found.size(), UINT32_MAX));
  } catch (...) {
    return 0;
  }
}
