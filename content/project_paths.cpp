// Path helpers of the project files, with '/' and '\' both separators.
#include <cstring>

#include "content/project_internal.h"
#include "platform/mvl_fs.h"

namespace mvl::project {

std::string trim_sep(const char* path) {
  std::string s = path ? path : "";
  while (s.size() > 1 && is_sep(s.back())) {
    if (s.size() == 3 && s[1] == ':') break;  // "C:\" is a root, not "C:" plus a separator
    s.pop_back();
  }
  return s;
}

std::string join(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (b.empty()) return out;
  if (!is_sep(out.back())) out += '/';
  out += b;
  return out;
}

bool make_dir(const std::string& path) {
  if (path.empty()) return false;
  if (platform::is_directory(path.c_str())) return true;
  platform::make_folder(path.c_str());
  // Someone else may have made it meanwhile: what counts is the folder now.
  return platform::is_directory(path.c_str());
}

bool make_dirs(const std::string& path) {
  if (path.empty()) return false;
  std::string prefix;
  size_t i = 0;
  if (is_sep(path[0])) {
    prefix = "/";
    i = 1;
  } else if (path.size() >= 2 && path[1] == ':') {
    prefix = path.substr(0, 2);
    i = 2;
    if (path.size() >= 3 && is_sep(path[2])) prefix += '/';
  }
  while (i < path.size()) {
    size_t j = i;
    while (j < path.size() && !is_sep(path[j])) ++j;
    if (j > i) {
      if (!prefix.empty() && prefix.back() != '/') prefix += '/';
      prefix.append(path, i, j - i);
      if (!make_dir(prefix)) return false;
    }
    i = j + 1;
  }
  return platform::is_directory(prefix.c_str());
}

void resolve_scene(mvl_project& project, const mvl_project_settings& settings) {
  std::string_view scene(settings.default_scene, strnlen(settings.default_scene, sizeof settings.default_scene));
  if (scene.empty()) scene = "scenes/main.morvelan";
  const bool absolute = is_sep(scene[0]) || (scene.size() >= 2 && scene[1] == ':');
  project.scene_path = absolute ? std::string(scene) : join(project.root, scene);
}

void fill_paths(mvl_project& project) {
  project.asset_dir = join(project.root, "assets");
  project.cache_dir = join(project.root, "cache");
  project.settings_dir = join(project.root, "settings");
  project.settings_file = join(project.settings_dir, "project.txt");
}

TextRead read_text(const std::string& path, std::string& out, std::string* why) {
  out.clear();
  std::vector<uint8_t> bytes;
  const platform::ReadStatus status = platform::read_file(path.c_str(), kMaxTextFile, bytes);
  if (status == platform::ReadStatus::ok) {
    out.assign(bytes.begin(), bytes.end());
    return TextRead::ok;
  }
  // A file that is there but cannot be read (a dangling link included) must
  // be told apart from none, or it would be taken for a fresh one and
  // replaced. A folder, pipe or device holds no text and reads as none.
  if (status == platform::ReadStatus::not_regular || !platform::path_exists(path.c_str())) return TextRead::missing;
  if (why) {
    const char* reason = "cannot be opened";
    switch (status) {
      case platform::ReadStatus::too_large: reason = "too large to read (over 64 MiB)"; break;
      case platform::ReadStatus::read_error: reason = "could not be read whole"; break;
      case platform::ReadStatus::out_of_memory: reason = "too large for the memory left"; break;
      case platform::ReadStatus::ok:
      case platform::ReadStatus::not_regular:
      case platform::ReadStatus::cannot_open: break;
    }
    *why = path + ": " + reason;
  }
  return TextRead::unreadable;
}

bool write_text(const std::string& path, const std::string& text) {
  return platform::write_file_atomic(path.c_str(), text.data(), text.size());
}

void set_field(char* field, size_t width, std::string_view text) {
  const size_t n = text.size() < width - 1 ? text.size() : width - 1;
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, width - n);
}

}  // namespace mvl::project
