// Where the scene is saved, the save itself, and the switch to the open
// project's start scene.
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "content/mvl_assets.h"
#include "editor/app_host.h"
#include "editor/default_scene.h"
#include "editor/mvl_editor.h"
#include "editor/mvl_editor_ui.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_doc_text.h"
#include "platform/mvl_fs.h"

namespace mvl::app {

namespace {

// The path's parts with "." and ".." resolved, from the root; a relative
// path is taken from the current folder. No link is followed: the rule is
// about what the text names.
std::vector<std::string> resolved_parts(const char* path) {
  std::string p = path != nullptr ? path : "";
  // A drive's path ("C:/x") is whole as a rooted one is.
  const bool absolute = !p.empty() && (p[0] == '/' || p[0] == '\\' || (p.size() >= 2 && p[1] == ':'));
  if (!absolute) {
    std::error_code ec;
    p = std::filesystem::current_path(ec).string() + "/" + p;
  }
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    const std::string part = p.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

}  // namespace

bool path_inside(const char* path, const char* folder) {
  if (path == nullptr || folder == nullptr || folder[0] == '\0') return false;
  try {
    const std::vector<std::string> p = resolved_parts(path);
    const std::vector<std::string> f = resolved_parts(folder);
    if (p.size() <= f.size()) return false;
    for (size_t i = 0; i < f.size(); ++i) {
      if (p[i] != f[i]) return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

SaveTarget save_target_for(const char* path, bool loaded, bool from_project, const char* project_root) {
  SaveTarget t;
  if (path == nullptr || path[0] == '\0') return t;
  t.path = path;
  const bool inside = path_inside(path, project_root);
  if (from_project && !inside) {
    t.kind = SaveTarget::Kind::outside;
  } else if (loaded || (inside && !mvl::platform::path_exists(path))) {
    t.kind = SaveTarget::Kind::file;
  } else {
    t.kind = SaveTarget::Kind::not_loaded;
  }
  return t;
}

void save_scene(Host& host) {
  const SaveTarget& t = host.save;
  switch (t.kind) {
    case SaveTarget::Kind::none:
      return;
    case SaveTarget::Kind::outside:
      notice("Not saved: %s lies outside the project", t.path.c_str());
      return;
    case SaveTarget::Kind::not_loaded:
      notice("Not saved: %s was not loaded", t.path.c_str());
      return;
    case SaveTarget::Kind::file:
      break;
  }
  if (mvl_doc_save(host.doc, t.path.c_str()) == 0) {
    print("saved %s\n", t.path.c_str());
    g_saved.mark_saved();
    // The save answered what a quit or an open asked: work done after it is
    // asked about anew.
    g_quit_prompt.reset();
    g_open_prompt.reset();
  } else {
    notice("Not saved: %s could not be written", t.path.c_str());
  }
}

void switch_scene(Host& host) {
  // A run would otherwise restore the old scene's nodes into the new one
  // when it stops.
  if (mvl_editor_state_get(host.editor) != 0) mvl_editor_stop(host.editor);
  std::memcpy(g_current_scene, g_scene_path, sizeof g_current_scene);
  // The new scene's nodes must not resolve through the front end about to
  // be freed: its meshes would outlive it in their parts.
  mvl_doc_sync_resolver(host.sync, nullptr, nullptr);
  mvl_doc_clear(host.doc);
  char error[256] = "";
  const bool loaded = mvl_doc_load(host.doc, g_current_scene, error, sizeof error) == 0;
  if (!loaded) {
    const mvl_node_desc ground = mvl::ground_desc();
    mvl_doc_add(host.doc, &ground);
  }
  host.save = save_target_for(g_current_scene, loaded, true, g_project != nullptr ? mvl_project_path(g_project) : nullptr);
  mvl_editor_deselect_all(host.editor);
  mvl_doc_sync_reset(host.sync);
  mvl_doc_sync_apply(host.sync);

  // The assets folder is the project's own, whatever the scene's path holds.
  if (g_project != nullptr) {
    std::strncpy(g_assets_dir, mvl_project_asset_dir(g_project), sizeof g_assets_dir - 1);
    g_assets_dir[sizeof g_assets_dir - 1] = '\0';
  }
  if (host.assets != nullptr) {
    mvl_assets_destroy(host.assets);
    host.assets = host.make_assets(host.renderer, 1);
    mvl_assets_mount_dir(host.assets, g_assets_dir, 0);
    mvl_assets_bind(host.assets, host.sync);
    host.refeed = true;
  }
  if (g_project != nullptr) mvl_editor_ui_project_opened(host.editor_ui, mvl_project_path(g_project));
  print("project: %s\n", g_current_scene);
  g_saved.mark_saved();
  g_quit_prompt.reset();
}

}  // namespace mvl::app
