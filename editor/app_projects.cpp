// The project callbacks: listing the projects under the root, creating one,
// and the opening step that start-up and the project browser share; loading
// and saving the preferences and the project's settings.
#include "editor/app_internal.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/mvl_errbuf.h"

namespace mvl::app {

namespace {

constexpr int32_t kListedProjects = 64;

// Refilled by every call with index 0, kept for the whole process.
std::vector<std::string>& listed_projects() {
  static std::vector<std::string>* list = new std::vector<std::string>;
  return *list;
}

// Copies a text that must fit whole; false (and nothing copied) when it
// would be cut.
bool copy_whole(char (&out)[kPathSize], const char* text) {
  if (text == nullptr || std::strlen(text) >= kPathSize) return false;
  std::strcpy(out, text);
  return true;
}

// The opening step. `ask`: a switch that would throw unsaved work away is
// refused once with a notice (a caller that asked already passes false).
int32_t open_project(const char* path, bool ask);

}  // namespace

const char* project_list(uint32_t index, void*) {
  std::vector<std::string>& list = listed_projects();
  if (index == 0) {
    list.clear();
    try {
      std::vector<char> slots(size_t(kListedProjects) * kPathSize);
      const int32_t n = mvl_project_list(g_projects_root, slots.data(), kListedProjects, kPathSize);
      for (int32_t i = 0; i < n; ++i) {
        const char* slot = slots.data() + size_t(i) * kPathSize;
        // A path that fills its slot may have been cut, and a cut path
        // opens nothing or the wrong folder: it is left out.
        if (std::strlen(slot) >= kPathSize - 1) continue;
        list.emplace_back(slot);
      }
    } catch (const std::bad_alloc&) {
      list.clear();
    }
  }
  return index < list.size() ? list[index].c_str() : nullptr;
}

int32_t open_project_path(const char* path) { return open_project(path, true); }

void load_preferences(mvl_prefs& prefs) {
  g_prefs_kept = mvl_prefs_load(mvl_prefs_default(&prefs)) != 0;
  if (g_prefs_kept) print("prefs: %s; left as it is and not saved this run\n", mvl_prefs_error());
}

int save_preferences() {
  if (g_prefs == nullptr || g_prefs_kept) return 0;
  return mvl_prefs_save(g_prefs) == 0 ? 1 : 0;
}

void load_project_settings(mvl_project_settings& settings) {
  mvl_project_settings_default(&settings);
  if (g_project != nullptr && mvl_project_settings_load(g_project, &settings) != 0) {
    print("settings: %s; left as it is until the settings are changed\n", mvl_project_settings_error(g_project));
  }
}

namespace {

int32_t open_project(const char* path, bool ask) {
  char error[256] = "";
  mvl_project* opened = mvl_project_open(path, error, sizeof error);
  if (opened == nullptr) {
    print("project: %s\n", error);
    return 0;
  }
  // Paths that do not fit the host's slots would be cut into other paths.
  char scene[kPathSize], assets[kPathSize];
  if (!copy_whole(scene, mvl_project_scene_path(opened)) || !copy_whole(assets, mvl_project_asset_dir(opened))) {
    mvl_project_close(opened);
    print("project: %s\n", "the project's paths are too long");
    return 0;
  }
  // Another scene is about to replace the document on the next frame.
  if (ask && std::strcmp(scene, g_current_scene) != 0 && g_saved.unsaved() && !g_open_prompt.confirm(g_clock)) {
    mvl_project_close(opened);
    notice("%s", kUnsavedOpen);
    return 0;
  }
  mvl_project_close(g_project);
  g_project = opened;
  // A notice about the project before (its unsaved work, a file it could not
  // save) says nothing of this one.
  clear_notice();
  std::memcpy(g_scene_path, scene, sizeof scene);
  std::memcpy(g_assets_dir, assets, sizeof assets);
  if (g_psettings != nullptr) load_project_settings(*g_psettings);
  if (g_prefs != nullptr) {
    // A path the record cannot hold whole is not recorded: the next run
    // would open whatever its cut names.
    const char* root = mvl_project_path(g_project);
    const size_t n = std::strlen(root);
    if (n < sizeof g_prefs->last_project) {
      std::memcpy(g_prefs->last_project, root, n + 1);
    } else {
      g_prefs->last_project[0] = '\0';
    }
    save_preferences();
  }
  return 1;
}

}  // namespace

int32_t project_open(const char* path, void*) { return path != nullptr ? open_project_path(path) : 0; }

int32_t project_create(const char* name, void*) {
  // A new project always brings another scene: ask before anything is made.
  if (g_saved.unsaved() && !g_open_prompt.confirm(g_clock)) {
    notice("%s", kUnsavedOpen);
    return 0;
  }
  char error[256] = "";
  mvl_project* made = mvl_project_create(g_projects_root, name, error, sizeof error);
  if (made == nullptr) {
    print("project: %s\n", error);
    return 0;
  }
  char path[kPathSize];
  const bool fits = copy_whole(path, mvl_project_path(made));
  mvl_project_close(made);
  if (!fits) {
    print("project: %s\n", "the project's paths are too long");
    return 0;
  }
  return open_project(path, false);
}

}  // namespace mvl::app
