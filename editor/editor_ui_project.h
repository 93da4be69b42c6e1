// What the project browser, the context menus and the Assets panel share:
// asset paths and their folders, the selected asset that follows its path,
// the names a user types, and the one way a script is assigned to a node.
#pragma once

#include <cstdint>
#include <string_view>

#include "editor/editor_ui_internal.h"

namespace mvl {

// Asset paths use '/' between folders. The parent is the part before the
// last '/' (the empty path, the assets root, when there is none); the base
// name is the part after it, or the whole path.
std::string_view path_parent(std::string_view path);
std::string_view path_base(std::string_view path);

// The browser's body in the Project panel's content rectangle.
void project_body(mvl_editor_ui* eu, float x, float y, float w, float h);
// The three context menus, drawn and served after every panel.
void run_context_menus(mvl_editor_ui* eu);

// Opens the path and all its ancestors in the folder tree.
void project_expand_to(mvl_editor_ui* eu, std::string_view path);
// Makes a folder the browser's current one, opened in the tree, with the
// file list scrolled to its top.
void show_folder(mvl_editor_ui* eu, std::string_view path);

// What an empty asset list says: with a project open its assets folder is
// empty, without one nothing is mounted.
inline constexpr const char* kNoAssetsYet = "no assets yet";
inline const char* empty_list_text(const mvl_editor_ui* eu) {
  return eu->current_project.empty() ? "nothing mounted - open or create a project" : kNoAssetsYet;
}

// The selected asset: an index into the asset list, kept with a copy of its
// path so that a new list finds it again by path. -1 for none.
void select_asset(mvl_editor_ui* eu, int32_t index);
// The selected asset's path, or null when no valid asset is selected.
const char* selected_asset_path(const mvl_editor_ui* eu);

// A name typed for a new script or project that would reach outside its
// folder ('/', '\', "." or ".."): refused with a notice before any hook runs.
bool typed_name_refused(mvl_editor_ui* eu, const char* name);

// "Assign script": the first selected node's script becomes the path (cut
// to the field), and the inspector's Script field reloads.
void assign_script(mvl_editor_ui* eu, const char* path);

// The rotation that turns a node's -Z towards the direction; the identity
// for a direction shorter than 1e-6.
mvl_quat look_quat(mvl_vec3 direction);

}  // namespace mvl
