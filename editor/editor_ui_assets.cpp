// The stand-alone Assets panel: the browser's asset list as a flat column of
// buttons with the chosen asset's actions under it. Unlike the browser it
// records no place request; it hands the choice straight to its caller.
#include <cstdio>
#include <cstring>

#include "editor/editor_ui_project.h"

namespace {

int32_t assets_body(mvl_editor_ui* eu, float h, const char** path, int32_t* as_tree) {
  mvl_ui* ui = eu->ui;
  const std::vector<const char*>& list = eu->asset_list;
  if (list.empty()) {
    mvl_ui_label(ui, eu->current_project.empty() ? "nothing mounted" : mvl::kNoAssetsYet);
    return 0;
  }
  const uint32_t count = static_cast<uint32_t>(list.size());
  mvl_ui_label_fmt(ui, "%u files", count);
  mvl_ui_separator(ui);

  // As many rows as fit, and at least the first.
  const float fit = (h - 110.0f) / 22.0f;
  const uint32_t rows = !(fit >= 1.0f) ? 1u : fit >= static_cast<float>(count) ? count : static_cast<uint32_t>(fit);
  for (uint32_t i = 0; i < rows; ++i) {
    const bool selected = static_cast<int32_t>(i) == eu->selected_asset;
    char label[128];
    std::snprintf(label, sizeof label, "%s%s", selected ? "> " : "  ",
                  list[i] ? mvl::path_base(list[i]).data() : "");
    if (!mvl_ui_button(ui, label)) continue;
    mvl::select_asset(eu, selected ? -1 : static_cast<int32_t>(i));
  }
  if (rows < count) mvl_ui_label_fmt(ui, "... %u more", count - rows);
  mvl_ui_separator(ui);

  const int32_t index = eu->selected_asset;
  if (index < 0 || static_cast<uint32_t>(index) >= count) {
    mvl_ui_label(ui, "pick one");
    return 0;
  }
  const char* chosen = list[static_cast<size_t>(index)];
  mvl_ui_label(ui, chosen ? chosen : "");
  if (!chosen) return 0;
  const size_t n = std::strlen(chosen);
  if (n > 3 && std::strcmp(chosen + n - 3, ".js") == 0) {
    if (mvl_ui_button(ui, "Assign to selection")) mvl::assign_script(eu, chosen);
    return 0;
  }
  int32_t choice = -1;
  mvl_ui_row(ui, 22.0f);
  if (mvl_ui_button(ui, "Place")) choice = 0;
  if (mvl_ui_button(ui, "As tree")) choice = 1;
  mvl_ui_row_end(ui);
  if (choice < 0) return 0;
  if (path) *path = chosen;
  if (as_tree) *as_tree = choice;
  return 1;
}

}  // namespace

int32_t mvl_editor_ui_assets(mvl_editor_ui* eu, float x, float y, float w, float h, const char** path,
                             int32_t* as_tree) {
  if (path) *path = nullptr;
  if (as_tree) *as_tree = 0;
  if (!eu || !eu->ui) return 0;
  mvl_ui_panel_begin(eu->ui, x, y, w, h, "Assets");
  const int32_t chosen = assets_body(eu, h, path, as_tree);
  mvl_ui_panel_end(eu->ui);
  return chosen;
}
