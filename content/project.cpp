// Project folders: creating with rollback, opening, listing, names.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>

#include "content/project_internal.h"
#include "platform/mvl_clock.h"
#include "platform/mvl_errbuf.h"
#include "platform/mvl_fs.h"

using mvl::format_error;

namespace mvl::project {

namespace {

// Creates, opens and lists project folders and hands out the record that describes one. Creating
// checks the name and the marker, makes the folders and starting files while noting each new one
// in a Rollback, and writes the marker last. Opening asks only for the three folders below, then
// takes the name from the marker and loads the settings. Both fill the record's paths before
// touching the settings, because the settings file is found through them. The caller owns the
// returned record until mvl_project_close, and running out of memory becomes a plain failure at
// the outer functions.
constexpr const char* kRequiredDirs[] = {"assets", "scenes", "settings"};
// Creating refuses a folder that holds this file; opening does without it and then uses the
// folder's own name.
constexpr const char* kMarkerFile = "project.morvelan";
constexpr const char* kMarkerMagic = "morvelan-project";
constexpr const char* kEngineStamp = "0.2.0";
constexpr const char* kStartScene = "morvelan-scene 1\n";
constexpr const char* kGitignore = "# derived data, safe to delete at any time\ncache/\n";

// The Windows device names: a folder of that name cannot be made there.
constexpr const char* kReserved[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                     "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                     "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// The loop ends at the first string end, so the last comparison is true only when both ended:
// "con" matches "CON", while "COM" against "COM1" compares NUL with '1' and fails.
bool equals_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    // toupper is undefined for negative values, which a plain char can hold, hence the casts.
    if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b))) return false;
  }
  return *a == *b;
}

// The cache folder is not asked for: it holds derived data, may be deleted at any time, and
// opening makes it again.
bool is_project_dir(const std::string& root) {
  if (!platform::is_directory(root.c_str())) return false;
  for (const char* sub : kRequiredDirs) {
    if (!platform::is_directory(join(root, sub).c_str())) return false;
  }
  return true;
}

// What one create call made, so a failure can take back exactly that. Fixed
// slots: recording never allocates, so nothing made goes unrecorded.
class Rollback {
 public:
  // There is no bounds check, so a create that makes a further folder or file needs a larger array
  // below.
  void made_folder(std::string path) { folders_[folder_count_++] = std::move(path); }
  void made_file(std::string path) { files_[file_count_++] = std::move(path); }
  // Files first, then folders, newest first; a folder that is not empty stays.
  void undo() {
    while (file_count_ > 0) platform::remove_file(files_[--file_count_].c_str());
    while (folder_count_ > 0) platform::remove_folder(folders_[--folder_count_].c_str());
  }

 private:
  std::array<std::string, 5> folders_;  // the root and its four subfolders
  std::array<std::string, 3> files_;    // start scene, .gitignore, settings
  // Each count is the next free slot and also where undo starts. Undo brings both to zero, so a
  // second undo removes nothing.
  size_t folder_count_ = 0;
  size_t file_count_ = 0;
};

std::string marker_text(const std::string& name) {
  char created[64];
  if (!platform::utc_time_text(platform::unix_time_s(), created, sizeof created)) {
    // Without a usable clock the marker still gets a well-formed time, and creating goes on.
    std::strcpy(created, "1970-01-01T00:00:00Z");
  }
  std::string text;
  keyfile::put(text, "%s %d\n", kMarkerMagic, 1);
  keyfile::put(text, "name %s\n", keyfile::clean_text(name.data(), name.size()).c_str());
  keyfile::put(text, "engine %s\n", kEngineStamp);
  keyfile::put(text, "created %s\n", created);
  return text;
}

// The first "name" line of the marker names the project, when it is not empty.
void read_marker_name(mvl_project& project) {
  std::string text;
  // Without a readable marker the name set by the caller, the folder's own, stays.
  if (read_text(join(project.root, kMarkerFile), text) != TextRead::ok) return;
  keyfile::LineReader lines(text.data(), text.size());
  keyfile::Line line;
  while (lines.next(&line)) {
    if (line.key != "name") continue;
    const std::string_view name = keyfile::rest_of_line(line.value);
    // An empty name also ends the search, so a later "name" line is not used in its place.
    if (!name.empty()) project.name.assign(name);
    return;
  }
}

}  // namespace

}  // namespace mvl::project

using namespace mvl::project;

// Since separators and dots are refused, an accepted name is exactly one folder below the parent:
// "../x" fails at its first byte.
int32_t mvl_project_name_valid(const char* name) {
  if (!name) return 0;
  const size_t n = std::strlen(name);
  // The length is tested first, so name[n - 1] is not reached for an empty name. Windows drops
  // trailing spaces from folder names, so the folder would not match the name.
  if (n < 1 || n > 63 || name[0] == ' ' || name[n - 1] == ' ') return 0;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // Explicit ranges keep the answer independent of the locale; bytes of 128 and above, as in
    // UTF-8 letters, are refused.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '-' || c == '_';
    if (!ok) return 0;
  }
  for (const char* reserved : kReserved) {
    // The whole name is compared, so "con" is refused and "console" passes.
    if (equals_ignoring_case(name, reserved)) return 0;
  }
  return 1;
}

int32_t mvl_project_is_valid(const char* path) {
  if (!path || !*path) return 0;
  return is_project_dir(path) ? 1 : 0;
}

namespace {

// The record of made things belongs to the caller, so it outlives this function when an allocation
// throws halfway.
mvl_project* create_project(const char* parent_in, const char* name, char* err, uint64_t err_size, Rollback& made) {
  if (!parent_in || !*parent_in) {
    format_error(err, err_size, "no directory to create the project in");
    return nullptr;
  }
  if (!mvl_project_name_valid(name)) {
    format_error(err, err_size, "'%s' is not a usable project name - letters, digits, spaces, - and _ only",
                 name ? name : "");
    return nullptr;
  }
  const std::string parent = trim_sep(parent_in);
  const std::string root = join(parent, name);
  const std::string marker = join(root, kMarkerFile);
  // The marker decides, not the folder: an existing folder without one is adopted and its contents
  // are kept.
  if (mvl::platform::path_exists(marker.c_str())) {
    format_error(err, err_size, "there is already a project at '%s'", root.c_str());
    return nullptr;
  }
  // Folders made along the parent path are not recorded, so they stay if a later step fails.
  if (!make_dirs(parent)) {
    format_error(err, err_size, "cannot create '%s'", parent.c_str());
    return nullptr;
  }

  // For failures from here on, when there may be something to take back; the earlier checks return
  // directly.
  auto fail = [&](const char* what, const std::string& path) -> mvl_project* {
    format_error(err, err_size, "%s '%s'", what, path.c_str());
    made.undo();
    return nullptr;
  };
  // Only a root made here is recorded, so undo does not try to remove a folder the user already
  // had.
  if (!mvl::platform::is_directory(root.c_str())) {
    if (!make_dir(root)) return fail("cannot create", root);
    made.made_folder(root);
  }
  for (const char* sub : {"assets", "scenes", "settings", "cache"}) {
    const std::string dir = join(root, sub);
    // Asked before make_dir, which returns true both for a folder it made and for one that was
    // there.
    const bool existed = mvl::platform::is_directory(dir.c_str());
    if (!make_dir(dir)) return fail("cannot create", dir);
    if (!existed) made.made_folder(dir);
  }
  const std::string scene = join(join(root, "scenes"), "main.morvelan");
  // An adopted folder keeps its own main scene.
  if (!mvl::platform::path_exists(scene.c_str())) {
    if (!write_text(scene, kStartScene)) return fail("cannot write", scene);
    made.made_file(scene);
  }
  const std::string gitignore = join(root, ".gitignore");
  // A .gitignore that cannot be written does not stop the create, and it is recorded only after a
  // successful write.
  if (!mvl::platform::path_exists(gitignore.c_str()) && write_text(gitignore, kGitignore)) {
    made.made_file(gitignore);
  }

  auto project = std::make_unique<mvl_project>();
  project->root = root;
  project->name = name;
  fill_paths(*project);

  // An adopted folder keeps the settings it has: they are read, not replaced.
  mvl_project_settings settings;
  if (mvl::platform::path_exists(project->settings_file.c_str())) {
    // The result is not checked: a failed load leaves the defaults in place and its reason in
    // settings_error, and the project is still created.
    mvl_project_settings_load(project.get(), &settings);
    resolve_scene(*project, settings);
  } else {
    mvl_project_settings_default(&settings);
    // The name differs from the default "Untitled" in nearly every project, and then it is saved
    // as an app-name line.
    set_field(settings.app_name, sizeof settings.app_name, name);
    // Saving also resolves the scene path, so this branch needs no resolve_scene call.
    if (mvl_project_settings_save(project.get(), &settings) != 0) return fail("cannot write", project->settings_file);
    made.made_file(project->settings_file);
  }

  // Written last, so a create that failed earlier leaves no marker and can be tried again with the
  // same name. Nothing after it can fail, so it is not recorded.
  if (!write_text(marker, marker_text(project->name))) return fail("cannot write", marker);
  return project.release();
}

mvl_project* open_project(const char* path, char* err, uint64_t err_size) {
  if (!path || !*path) {
    format_error(err, err_size, "no project path given");
    return nullptr;
  }
  const std::string root = trim_sep(path);
  if (root.empty() || !mvl::platform::is_directory(root.c_str())) {
    format_error(err, err_size, "'%s' is not a directory", root.c_str());
    return nullptr;
  }
  if (!is_project_dir(root)) {
    format_error(err, err_size, "'%s' is not a morvelan project - it needs assets/, scenes/ and settings/",
                 root.c_str());
    return nullptr;
  }
  auto project = std::make_unique<mvl_project>();
  project->root = root;
  const size_t last_sep = root.find_last_of("/\\");
  // The fallback name: "games/Demo" gives "Demo". It must be set before read_marker_name, which
  // replaces it only when the marker has a name.
  project->name = last_sep == std::string::npos ? root : root.substr(last_sep + 1);
  fill_paths(*project);
  // The result is ignored, so a project on a read-only disk still opens.
  make_dir(project->cache_dir);
  read_marker_name(*project);
  mvl_project_settings settings;
  // Settings that cannot be read do not stop the opening: the scene is then resolved from the
  // defaults, and mvl_project_settings_error tells why.
  mvl_project_settings_load(project.get(), &settings);
  resolve_scene(*project, settings);
  return project.release();
}

// Without usable slots the result is the number of projects found; with them it is the number
// copied. A caller can ask for the count first and then pass that many slots.
int32_t list_projects(const char* root_in, char* slots, int32_t max, uint64_t slot_size) {
  const std::string root = trim_sep(root_in);
  std::vector<std::string> names;
  mvl::platform::list_folder(root.c_str(), names);
  std::vector<std::string> found;
  for (const std::string& entry : names) {
    std::string full = join(root, entry);
    if (is_project_dir(full)) found.push_back(std::move(full));
  }
  // Folder listings come in no fixed order; sorting gives the same order each time, and decides
  // which projects fit when max is smaller than the number found.
  std::sort(found.begin(), found.end());
  if (!slots || max <= 0 || slot_size == 0) return static_cast<int32_t>(std::min<size_t>(found.size(), INT32_MAX));
  const size_t copied = std::min(found.size(), static_cast<size_t>(max));
  for (size_t i = 0; i < copied; ++i) {
    char* slot = slots + i * slot_size;
    std::memset(slot, 0, slot_size);
    // One byte is left for the NUL: with 8-byte slots, an 8-byte path is cut to 7. The memset
    // before it supplies the NUL.
    std::memcpy(slot, found[i].data(), std::min<uint64_t>(found[i].size(), slot_size - 1));
  }
  return static_cast<int32_t>(copied);
}

}  // namespace

mvl_project* mvl_project_create(const char* parent, const char* name, char* err, uint64_t err_size) {
  if (err && err_size) err[0] = '\0';
  // Declared outside the try block, so it still lists what was made when the handler runs.
  Rollback made;
  try {
    return create_project(parent, name, err, err_size, made);
  } catch (const std::bad_alloc&) {
    // The guard catches a second shortage during the undo itself, so it cannot leave this function
    // as an exception.
    or_on_no_memory(false, [&] {
      made.undo();
      return true;
    });
    format_error(err, err_size, "out of memory");
    return nullptr;
  }
}

mvl_project* mvl_project_open(const char* path, char* err, uint64_t err_size) {
  if (err && err_size) err[0] = '\0';
  try {
    return open_project(path, err, err_size);
  } catch (const std::bad_alloc&) {
    format_error(err, err_size, "out of memory");
    return nullptr;
  }
}

// Running out of memory gives 0, the same answer as a folder without projects.
int32_t mvl_project_list(const char* root, char* slots, int32_t max, uint64_t slot_size) {
  if (!root || !*root) return 0;
  return or_on_no_memory<int32_t>(0, [&] { return list_projects(root, slots, max, slot_size); });
}

// Null is allowed. Pointers from the getters below point into the record and end with it.
void mvl_project_close(mvl_project* project) { delete project; }

const char* mvl_project_path(const mvl_project* project) { return project ? project->root.c_str() : nullptr; }
const char* mvl_project_name(const mvl_project* project) { return project ? project->name.c_str() : nullptr; }
// The pointer may also go stale on a settings save, which assigns the scene path anew.
const char* mvl_project_scene_path(const mvl_project* project) {
  return project ? project->scene_path.c_str() : nullptr;
}
const char* mvl_project_asset_dir(const mvl_project* project) {
  return project ? project->asset_dir.c_str() : nullptr;
}
const char* mvl_project_cache_dir(const mvl_project* project) {
  return project ? project->cache_dir.c_str() : nullptr;
}
