// The paths the project browser lists: the asset front end's model files and
// the assets folder's behaviour scripts, which its script actions need.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "content/mvl_assets.h"
#include "editor/app_host.h"
#include "platform/mvl_fs.h"

namespace mvl::app {

namespace {

constexpr int kDeepestLevel = 8;  // the folder itself and 8 levels below

bool is_script(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return ext == "js";
}

// Iterative, so a deep tree costs no stack: (relative folder, depth).
void collect_scripts(const std::string& root, std::vector<std::string>& out) {
  std::vector<std::pair<std::string, int>> todo{{std::string(), 0}};
  std::vector<std::string> names;
  while (!todo.empty()) {
    const auto [rel, depth] = todo.back();
    todo.pop_back();
    if (!mvl::platform::list_folder((rel.empty() ? root : root + "/" + rel).c_str(), names)) continue;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (name.empty() || name[0] == '.') continue;
      const std::string path = rel.empty() ? name : rel + "/" + name;
      mvl::platform::FileStatus st;
      if (!mvl::platform::file_status((root + "/" + path).c_str(), &st)) continue;
      if (st.kind == mvl::platform::FileKind::directory) {
        if (depth < kDeepestLevel) todo.emplace_back(path, depth + 1);
      } else if (is_script(path)) {
        out.push_back(path);
      }
    }
  }
}

}  // namespace

void AssetList::rebuild(mvl_assets* assets, const char* assets_dir) {
  count_ = 0;
  try {
    std::vector<std::string> paths;
    // The models, as many as the slots hold, then the scripts.
    std::vector<char> models(size_t(kSlots) * kSlotSize);
    const uint32_t total = mvl_assets_list(assets, models.data(), kSlots, kSlotSize);
    for (uint32_t i = 0; i < total && i < kSlots; ++i) paths.emplace_back(models.data() + size_t(i) * kSlotSize);
    if (assets_dir != nullptr && assets_dir[0] != '\0') collect_scripts(assets_dir, paths);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (const std::string& p : paths) {
      if (count_ == kSlots) break;
      // A path that fills its slot may have been cut: it would name another file.
      if (p.size() >= kSlotSize - 1) continue;
      char* slot = slots_.data() + size_t(count_) * kSlotSize;
      std::memcpy(slot, p.c_str(), p.size() + 1);
      ptrs_[count_++] = slot;
    }
  } catch (const std::bad_alloc&) {
    count_ = 0;
  }
}

}  // namespace mvl::app
