// The project browser in the Project panel: breadcrumbs with a search field,
// a folder tree and a file list beside a splitter, the selected file's
// actions or the new-script prompt below, and a page that lists, opens and
// creates projects. It never touches files: the paths come from the host,
// folders exist only as prefixes of them (plus the folder shown and its
// ancestors), and everything that makes or opens something is a hook or a
// request of the host's.
//
// The rows and buttons are drawn by hand on the toolkit's primitives. They
// react only while the Project root is the hovered one and no popup holds
// the mouse, so a press on the timeline drawn over the panel or on a menu
// row above it reaches no row below.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "editor/editor_ui_project.h"
#include "engine/mvl_doc.h"

namespace {

constexpr const char* kRoot = "Project";
constexpr float kBar = 27.0f;  // the top bar with its line
constexpr float kRow = 20.0f;
constexpr float kSplitter = 5.0f;
constexpr float kBottomBar = 28.0f;
constexpr float kButtonHeight = 22.0f;
constexpr float kIcon = 13.0f;

struct Box {
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
  bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  bool overlaps_rows(float top, float height) const { return top < y + h && top + height > y; }
};

// One frame of the browser: the mouse as its own widgets see it, the box
// they react in, and a scratch label for texts cut out of paths.
struct Frame {
  mvl_editor_ui* eu;
  mvl_ui* ui;
  const mvl_ui_style* s;
  float mx = 0.0f, my = 0.0f;
  int32_t held = 0, pressed = 0, right = 0;
  bool over_root = false;
  bool blocked = false;
  Box area;

  explicit Frame(mvl_editor_ui* e) : eu(e), ui(e->ui), s(mvl_ui_style_of(e->ui)) {
    mvl_ui_mouse(ui, &mx, &my, &held, &pressed);
    right = mvl_ui_right_pressed(ui);
    over_root = mvl_ui_root_hovered(ui, kRoot) != 0;
    blocked = mvl_ui_popup_blocking(ui) != 0;
  }
  bool inside(float x, float y, float w, float h) const {
    return over_root && area.contains(mx, my) && Box{x, y, w, h}.contains(mx, my);
  }
  bool clicked(bool in) const { return in && pressed && !blocked; }
  // A NUL-terminated copy, valid until the next call.
  const char* text(std::string_view v) {
    std::string& label = eu->browser.label;
    mvl::ui_guarded([&] { label.assign(v); });
    return label.c_str();
  }
};

bool browser_row(Frame& f, float x, float y, float w, float h, const char* icon, const char* text, bool selected) {
  const bool in = f.inside(x, y, w, h);
  if (selected) mvl_ui_rect(f.ui, x, y, w, h, f.s->accent);
  else if (in) mvl_ui_rect(f.ui, x, y, w, h, f.s->button_hover);
  float tx = x + 4.0f;
  if (icon && mvl_ui_has_icon(f.ui, icon)) {
    mvl_ui_icon_at(f.ui, icon, x + 4.0f, y + (h - kIcon) / 2.0f, kIcon, selected ? f.s->text : f.s->text_dim);
    tx += 19.0f;
  }
  mvl_ui_text(f.ui, tx, y + 3.0f, text, f.s->text);
  return f.clicked(in);
}

bool browser_button(Frame& f, float x, float y, float w, const char* text) {
  const bool in = f.inside(x, y, w, kButtonHeight);
  mvl_ui_rect(f.ui, x, y, w, kButtonHeight, in ? f.s->button_hover : f.s->tab);
  mvl_ui_rect_outline(f.ui, x, y, w, kButtonHeight, 1.0f, f.s->border);
  mvl_ui_text(f.ui, x + (w - mvl_ui_text_width(f.ui, text)) / 2.0f, y + 5.0f, text, f.s->text);
  return f.clicked(in);
}

float text_width(const Frame& f, const char* text) { return mvl_ui_text_width(f.ui, text); }

// Top bar.

void projects_top_bar(Frame& f, float x, float y) {
  const float w = text_width(f, "< Files") + 16.0f;
  if (browser_row(f, x + 4.0f, y + 3.0f, w, kButtonHeight, nullptr, "< Files", false)) f.eu->browser_page = 0;
  mvl_ui_text(f.ui, x + 4.0f + w + 10.0f, y + 6.0f, "Projects", f.s->text);
}

void assets_top_bar(Frame& f, float x, float y, float w) {
  mvl_editor_ui* eu = f.eu;
  // Breadcrumbs: "Assets", then one per component of the current folder. A
  // click takes effect after the crumbs, which are read from that folder.
  const std::string_view folder = eu->current_folder;
  float cx = x + 4.0f, crumbs_end = cx;
  size_t clicked = std::string_view::npos;  // the length of the chosen crumb's path
  size_t start = 0;
  for (bool first = true;; first = false) {
    const size_t slash = folder.find('/', start);
    const size_t end = slash == std::string_view::npos ? folder.size() : slash;
    const bool last = first ? folder.empty() : slash == std::string_view::npos;
    const char* label = first ? "Assets" : f.text(folder.substr(start, end - start));
    const float cw = text_width(f, label) + 14.0f;
    if (browser_row(f, cx, y + 3.0f, cw, kButtonHeight, nullptr, label, last)) clicked = first ? 0 : end;
    crumbs_end = cx + cw;
    if (last) break;
    mvl_ui_text(f.ui, cx + cw + 1.0f, y + 6.0f, "/", f.s->text_dim);
    cx += cw + 10.0f;
    if (!first) start = end + 1;
  }

  const float pw = text_width(f, "Projects") + 16.0f, px = x + w - 4.0f - pw;
  if (browser_row(f, px, y + 3.0f, pw, kButtonHeight, nullptr, "Projects", false)) {
    eu->browser_page = 1;
    mvl::refresh_project_names(eu);
  }
  const float right = px - 6.0f;
  const float sw = std::min(170.0f, right - (crumbs_end + 20.0f));
  if (sw >= 70.0f)
    mvl_ui_text_field(f.ui, "projsearch", right - sw, y + 4.0f, sw, 20.0f, eu->search, sizeof eu->search, nullptr);

  if (clicked != std::string_view::npos) {
    mvl::ui_guarded([&] { eu->current_folder.resize(clicked); });
    eu->file_scroll = 0.0f;
  }
}

// Projects page.

bool valid_name(const char* name) { return name && name[0] != '\0'; }

void projects_page(Frame& f) {
  mvl_editor_ui* eu = f.eu;
  mvl_ui* ui = f.ui;
  mvl_ui_spacing(ui, 30.0f);
  if (eu->current_project.empty()) mvl_ui_label(ui, "no project open");
  else mvl_ui_label_fmt(ui, "open: %s", f.text(mvl::path_base(eu->current_project)));
  mvl_ui_separator(ui);
  if (eu->project_names.empty()) mvl_ui_label(ui, eu->project_list ? "no projects yet" : "no project host");
  // The hooks get the full path and the buttons show its base name; an open
  // hook may change the names, so each is copied before it is offered.
  for (size_t i = 0; i < eu->project_names.size(); ++i) {
    std::string path;
    mvl::ui_guarded([&] { path = eu->project_names[i]; });
    if (!mvl_ui_button(ui, mvl::path_base(eu->project_names[i]).data()) || !eu->project_open) continue;
    if (eu->project_open(path.c_str(), eu->project_ctx)) {
      mvl::ui_guarded([&] { eu->current_project = path; });
      eu->browser_page = 0;
    }
  }
  mvl_ui_separator(ui);
  mvl_ui_label(ui, "New project");
  mvl_ui_input_text(ui, "Name", eu->new_project_name, sizeof eu->new_project_name);
  if (!mvl_ui_button(ui, "Create + open") || !eu->project_create || !valid_name(eu->new_project_name)) return;
  if (mvl::typed_name_refused(eu, eu->new_project_name)) return;
  if (!eu->project_create(eu->new_project_name, eu->project_ctx)) return;
  mvl::ui_guarded([&] { eu->current_project = eu->new_project_name; });
  std::memset(eu->new_project_name, 0, sizeof eu->new_project_name);
  mvl::refresh_project_names(eu);
  eu->browser_page = 0;
}

// Asset page.

// The folder set in byte order: every prefix of an asset path that ends
// before a '/', the current folder and its ancestors; then each folder's
// children in set order.
void build_folder_set(mvl_editor_ui* eu) {
  mvl::BrowserScratch& b = eu->browser;
  mvl::ui_guarded([&] {
    const std::string& cur = eu->current_folder;
    size_t n = 1;
    for (char c : cur) n += c == '/' ? 1 : 0;
    if (!cur.empty()) ++n;  // the root above the first component
    b.ancestors.resize(n);
    size_t k = 0;
    b.ancestors[k++].assign(cur);
    for (size_t at = cur.size(); at > 0;) {
      const size_t slash = cur.rfind('/', at - 1);
      at = slash == std::string::npos ? 0 : slash;
      b.ancestors[k++].assign(cur, 0, at);
    }
    // A leading '/' ends the walk at the root one slot early: drop the slot,
    // which still holds an ancestor of an earlier frame's folder.
    b.ancestors.resize(k);
    b.folders.clear();
    for (const char* p : eu->asset_list) {
      if (!p) continue;
      const std::string_view path(p);
      for (size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', at + 1))
        b.folders.push_back(path.substr(0, at));
    }
    for (const std::string& a : b.ancestors) b.folders.push_back(a);
    std::sort(b.folders.begin(), b.folders.end());
    b.folders.erase(std::unique(b.folders.begin(), b.folders.end()), b.folders.end());

    // Children grouped by parent, each group in set order.
    const size_t count = b.folders.size();
    b.child_begin.assign(count + 1, 0);
    b.children.assign(count, 0);
    // The list's rows are built later in the frame; their vectors serve here.
    std::vector<uint32_t>& parent_of = b.list_folders;
    parent_of.assign(count, UINT32_MAX);
    for (size_t i = 1; i < count; ++i) {
      const std::string_view parent = mvl::path_parent(b.folders[i]);
      const auto it = std::lower_bound(b.folders.begin(), b.folders.end(), parent);
      if (it == b.folders.end() || *it != parent || static_cast<size_t>(it - b.folders.begin()) == i) continue;
      parent_of[i] = static_cast<uint32_t>(it - b.folders.begin());
      ++b.child_begin[parent_of[i] + 1];
    }
    for (size_t i = 0; i < count; ++i) b.child_begin[i + 1] += b.child_begin[i];
    std::vector<uint32_t>& fill = b.list_files;
    fill.assign(b.child_begin.begin(), b.child_begin.end() - 1);
    for (size_t i = 0; i < count; ++i)
      if (parent_of[i] != UINT32_MAX) b.children[fill[parent_of[i]]++] = static_cast<uint32_t>(i);
  });
}

uint32_t folder_index(const mvl::BrowserScratch& b, std::string_view path) {
  const auto it = std::lower_bound(b.folders.begin(), b.folders.end(), path);
  return it != b.folders.end() && *it == path ? static_cast<uint32_t>(it - b.folders.begin()) : UINT32_MAX;
}

uint32_t child_count(const mvl::BrowserScratch& b, uint32_t folder) {
  return b.child_begin[folder + 1] - b.child_begin[folder];
}

// The folder tree, one row per folder from the root down through the open
// ones; every row counts, drawn or not. Returns the number of rows.
uint32_t project_tree_rows(Frame& f, float x, float top, float width, const Box& pane) {
  mvl_editor_ui* eu = f.eu;
  mvl::BrowserScratch& b = eu->browser;
  uint32_t rows = 0;
  float y = top;
  b.tree_stack.clear();
  mvl::ui_guarded([&] { b.tree_stack.emplace_back(0u, 0); });
  while (!b.tree_stack.empty()) {
    const uint32_t folder = b.tree_stack.back().first;
    const int32_t depth = b.tree_stack.back().second;
    b.tree_stack.pop_back();
    const std::string_view path = b.folders[folder];
    const bool has_children = child_count(b, folder) > 0;
    const auto found = eu->expanded_folders.find(path);
    const bool open = found != eu->expanded_folders.end();
    const bool current = path == eu->current_folder;
    ++rows;
    if (pane.overlaps_rows(y, kRow)) {
      const bool in = f.inside(x, y, width, kRow);
      if (current) mvl_ui_rect(f.ui, x, y, width, kRow, f.s->accent);
      else if (in) mvl_ui_rect(f.ui, x, y, width, kRow, f.s->button_hover);
      const float m = x + 6.0f + static_cast<float>(depth) * 12.0f;
      if (has_children) mvl_ui_text(f.ui, m, y + 3.0f, open ? "v" : ">", f.s->text_dim);
      mvl_ui_icon_at(f.ui, "folder", m + 14.0f, y + 3.5f, kIcon, current ? f.s->text : f.s->text_dim);
      const char* label = path.empty() ? "Assets" : f.text(mvl::path_base(path));
      mvl_ui_text(f.ui, m + 14.0f + 19.0f, y + 3.0f, label, f.s->text);
      if (f.clicked(in)) {
        if (has_children && f.mx < m + 14.0f) {
          if (open) eu->expanded_folders.erase(found);
          else mvl::ui_guarded([&] { eu->expanded_folders.emplace(path); });
        } else {
          mvl::ui_guarded([&] { eu->current_folder.assign(path); });
          eu->file_scroll = 0.0f;
          if (has_children) mvl::ui_guarded([&] { eu->expanded_folders.emplace(path); });
        }
      }
    }
    y += kRow;
    if (!open) continue;
    // Pushed last to first, so that the first child comes out next.
    for (uint32_t c = b.child_begin[folder + 1]; c > b.child_begin[folder]; --c)
      mvl::ui_guarded([&] { b.tree_stack.emplace_back(b.children[c - 1], depth + 1); });
  }
  return rows;
}

bool contains_ignoring_case(std::string_view text, std::string_view lower_needle) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (lower_needle.size() > text.size()) return false;
  for (size_t at = 0; at + lower_needle.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < lower_needle.size() && lower(text[at + i]) == lower_needle[i]) ++i;
    if (i == lower_needle.size()) return true;
  }
  return false;
}

// The list's rows: while searching every path that contains the search text
// (case ignored) in list order; otherwise the current folder's subfolders in
// set order, then its files sorted by their whole paths.
void build_list(mvl_editor_ui* eu) {
  mvl::BrowserScratch& b = eu->browser;
  b.list_folders.clear();
  b.list_files.clear();
  const std::vector<const char*>& list = eu->asset_list;
  mvl::ui_guarded([&] {
    if (eu->search[0] != '\0') {
      std::string needle(eu->search, strnlen(eu->search, sizeof eu->search));
      for (char& c : needle)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      for (uint32_t i = 0; i < list.size(); ++i)
        if (list[i] && contains_ignoring_case(list[i], needle)) b.list_files.push_back(i);
      return;
    }
    const uint32_t folder = folder_index(b, eu->current_folder);
    if (folder != UINT32_MAX)
      b.list_folders.assign(b.children.begin() + b.child_begin[folder], b.children.begin() + b.child_begin[folder + 1]);
    for (uint32_t i = 0; i < list.size(); ++i)
      if (list[i] && mvl::path_parent(list[i]) == eu->current_folder) b.list_files.push_back(i);
    std::sort(b.list_files.begin(), b.list_files.end(), [&list](uint32_t a, uint32_t c) {
      const int order = std::strcmp(list[a], list[c]);
      return order != 0 ? order < 0 : a < c;
    });
  });
}

// The limit of a pane's scroll: the content (the rows and 4 pixels) may end
// at the pane's bottom, never above it.
float clamp_scroll(float scroll, uint32_t rows, float pane_height) {
  const float limit = static_cast<float>(rows) * kRow + 4.0f - pane_height;
  return std::min(scroll, limit > 0.0f ? limit : 0.0f);
}

void wheel_scroll(Frame& f, const Box& pane, float& scroll) {
  const float wheel = mvl_ui_wheel(f.ui);
  if (wheel == 0.0f || !f.over_root || !pane.contains(f.mx, f.my)) return;
  scroll = std::max(scroll - wheel * 32.0f, 0.0f);
}

void file_list(Frame& f, const Box& pane) {
  mvl_editor_ui* eu = f.eu;
  const mvl::BrowserScratch& b = eu->browser;
  const bool searching = eu->search[0] != '\0';
  mvl_ui_clip_begin(f.ui, pane.x, pane.y, pane.w, pane.h);
  f.area = pane;
  wheel_scroll(f, pane, eu->file_scroll);
  const float first = pane.y + 2.0f - eu->file_scroll;
  const float rx = pane.x + 2.0f, rw = pane.w - 4.0f;
  if (eu->asset_list.empty()) mvl_ui_text(f.ui, pane.x + 8.0f, first + 4.0f, mvl::empty_list_text(eu), f.s->text_dim);

  float y = first;
  uint32_t open_folder = UINT32_MAX;
  for (uint32_t folder : b.list_folders) {
    if (pane.overlaps_rows(y, kRow) &&
        browser_row(f, rx, y, rw, kRow, "folder", f.text(mvl::path_base(b.folders[folder])), false))
      open_folder = folder;
    y += kRow;
  }
  for (uint32_t index : b.list_files) {
    if (pane.overlaps_rows(y, kRow)) {
      const char* path = eu->asset_list[index];
      const char* label = searching ? path : mvl::path_base(path).data();
      const bool picked = browser_row(f, rx, y, rw, kRow, "file", label, static_cast<int32_t>(index) == eu->selected_asset);
      const bool right = f.right && !f.blocked && f.inside(rx, y, rw, kRow);
      if (picked || right) mvl::select_asset(eu, static_cast<int32_t>(index));
    }
    y += kRow;
  }
  const uint32_t rows = static_cast<uint32_t>(b.list_folders.size() + b.list_files.size());
  if (rows == 0 && !eu->asset_list.empty())
    mvl_ui_text(f.ui, pane.x + 8.0f, first + 4.0f, searching ? "no matches" : "empty folder - right click to create",
                f.s->text_dim);
  mvl_ui_clip_end(f.ui);
  eu->file_scroll = clamp_scroll(eu->file_scroll, rows, pane.h);
  // Opened after the rows, which are views into the folder set.
  if (open_folder != UINT32_MAX) mvl::show_folder(eu, b.folders[open_folder]);
}

bool ends_with_js(const char* path) {
  const size_t n = std::strlen(path);
  return n >= 4 && std::strcmp(path + n - 3, ".js") == 0;
}

void place(mvl_editor_ui* eu, int32_t as_tree) {
  eu->place_path = eu->asset_list[static_cast<size_t>(eu->selected_asset)];
  eu->place_as_tree = as_tree;
  mvl::ui_guarded([eu] { eu->place_copy = eu->place_path; });
}

void script_prompt(Frame& f, float x0, float u, float top) {
  mvl_editor_ui* eu = f.eu;
  mvl_ui_text(f.ui, x0 + 4.0f, top + 7.0f, "New script:", f.s->text_dim);
  const float fw = u - 76.0f - 148.0f;
  if (fw > 40.0f)
    mvl_ui_text_field(f.ui, "newscript", x0 + 76.0f, top + 3.0f, fw, kButtonHeight, eu->new_script_name,
                      sizeof eu->new_script_name, nullptr);
  if (browser_button(f, x0 + u - 140.0f, top + 3.0f, 66.0f, "Create") && eu->script_create &&
      valid_name(eu->new_script_name) && !mvl::typed_name_refused(eu, eu->new_script_name)) {
    std::string path;
    mvl::ui_guarded([&] {
      if (!eu->current_folder.empty()) path = eu->current_folder + '/';
      path += eu->new_script_name;
    });
    if (!path.empty() && eu->script_create(path.c_str(), eu->file_ctx)) {
      std::memset(eu->new_script_name, 0, sizeof eu->new_script_name);
      eu->script_prompt_open = 0;
      eu->refresh_request = 1;
    }
  }
  if (browser_button(f, x0 + u - 68.0f, top + 3.0f, 64.0f, "Cancel")) eu->script_prompt_open = 0;
}

void selection_bar(Frame& f, float x0, float u, float top, const char* path) {
  mvl_editor_ui* eu = f.eu;
  mvl_ui_text(f.ui, x0 + 4.0f, top + 7.0f, mvl::path_base(path).data(), f.s->text_dim);
  if (ends_with_js(path)) {
    if (browser_button(f, x0 + u - 148.0f, top + 3.0f, 144.0f, "Assign to selection")) mvl::assign_script(eu, path);
    return;
  }
  if (browser_button(f, x0 + u - 148.0f, top + 3.0f, 70.0f, "Place")) place(eu, 0);
  if (browser_button(f, x0 + u - 72.0f, top + 3.0f, 68.0f, "As tree")) place(eu, 1);
}

void assets_page(Frame& f, float x, float y, float w, float h) {
  mvl_editor_ui* eu = f.eu;
  const Box panel{x, y, w, h};
  build_folder_set(eu);
  if (eu->browser.folders.empty()) return;  // out of memory: nothing to show

  float tree = std::min(eu->tree_width, w / 2.0f);
  if (tree < 100.0f) tree = w > 200.0f ? 100.0f : w / 2.0f;
  const float body_y = y + kBar, body_h = h - kBar;

  // Splitter.
  f.area = panel;
  if (f.inside(x + tree, body_y, kSplitter, body_h)) {
    mvl_ui_cursor_set(f.ui, MVL_UI_CURSOR_RESIZE_H);
    if (f.pressed && !f.blocked) {
      eu->splitter_drag = 1;
      mvl_ui_claim_mouse(f.ui);
    }
  }
  if (eu->splitter_drag) {
    mvl_ui_cursor_set(f.ui, MVL_UI_CURSOR_RESIZE_H);
    if (f.held) {
      eu->tree_width = f.mx - x;
      mvl_ui_claim_mouse(f.ui);
    } else {
      eu->splitter_drag = 0;
    }
  }
  mvl_ui_rect(f.ui, x + tree + 2.0f, body_y, 1.0f, body_h, f.s->border);

  // Tree.
  const Box tree_pane{x, body_y, tree, body_h};
  mvl_ui_clip_begin(f.ui, tree_pane.x, tree_pane.y, tree_pane.w, tree_pane.h);
  f.area = tree_pane;
  wheel_scroll(f, tree_pane, eu->tree_scroll);
  const uint32_t rows = project_tree_rows(f, x, body_y + 2.0f - eu->tree_scroll, tree, tree_pane);
  mvl_ui_clip_end(f.ui);
  eu->tree_scroll = clamp_scroll(eu->tree_scroll, rows, body_h);

  build_list(eu);
  const bool bar = mvl::selected_asset_path(eu) || eu->script_prompt_open;
  const float x0 = x + tree + kSplitter, u = w - tree - kSplitter;
  file_list(f, Box{x0, body_y, u, body_h - (bar ? kBottomBar : 0.0f)});
  if (!bar) return;

  // A row picked in the list this frame already shows its actions.
  const float top = y + h - kBottomBar;
  mvl_ui_rect(f.ui, x0, top - 1.0f, u, 1.0f, f.s->border);
  f.area = Box{x0, top, u, kBottomBar};
  if (eu->script_prompt_open) script_prompt(f, x0, u, top);
  else if (const char* selected = mvl::selected_asset_path(eu)) selection_bar(f, x0, u, top, selected);
}

}  // namespace

namespace mvl {

std::string_view path_parent(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view path_base(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void project_expand_to(mvl_editor_ui* eu, std::string_view path) {
  ui_guarded([&] {
    eu->expanded_folders.emplace();
    for (size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', at + 1))
      eu->expanded_folders.emplace(path.substr(0, at));
    eu->expanded_folders.emplace(path);
  });
}

void show_folder(mvl_editor_ui* eu, std::string_view path) {
  ui_guarded([&] { eu->current_folder.assign(path); });
  project_expand_to(eu, eu->current_folder);
  eu->file_scroll = 0.0f;
}

void select_asset(mvl_editor_ui* eu, int32_t index) {
  eu->selected_asset = -1;
  eu->selected_copy.clear();
  if (index < 0 || static_cast<size_t>(index) >= eu->asset_list.size() || !eu->asset_list[index]) return;
  ui_guarded([&] {
    eu->selected_copy = eu->asset_list[static_cast<size_t>(index)];
    eu->selected_asset = index;
  });
}

const char* selected_asset_path(const mvl_editor_ui* eu) {
  const int32_t i = eu->selected_asset;
  return i >= 0 && static_cast<size_t>(i) < eu->asset_list.size() ? eu->asset_list[static_cast<size_t>(i)] : nullptr;
}

bool typed_name_refused(mvl_editor_ui* eu, const char* name) {
  const bool refused = std::strchr(name, '/') || std::strchr(name, '\\') || std::strcmp(name, ".") == 0 ||
                       std::strcmp(name, "..") == 0;
  if (refused) mvl_editor_ui_notice(eu, "Not created: a name may not contain / or \\ or be . or ..");
  return refused;
}

void assign_script(mvl_editor_ui* eu, const char* path) {
  mvl_editor* ed = eu->editor;
  if (mvl_editor_selection_count(ed) == 0) return;
  mvl_doc* doc = mvl_editor_doc(ed);
  const uint32_t node = mvl_editor_selected(ed, 0);
  mvl_node_desc d;
  if (mvl_doc_get(doc, node, &d) != MVL_OK) return;
  std::memset(d.script, 0, sizeof d.script);
  std::memcpy(d.script, path, strnlen(path, sizeof d.script - 1));
  mvl_doc_begin(doc, "Assign script");
  mvl_doc_set(doc, node, &d);
  mvl_doc_commit(doc);
  eu->script.node = 0;  // the inspector's Script field reloads
}

void project_body(mvl_editor_ui* eu, float x, float y, float w, float h) {
  Frame f(eu);
  f.area = Box{x, y, w, h};
  if (eu->browser_page == 1) projects_top_bar(f, x, y);
  else assets_top_bar(f, x, y, w);
  mvl_ui_rect(f.ui, x, y + 26.0f, w, 1.0f, f.s->border);

  if (eu->browser_page == 1) {
    projects_page(f);
    return;
  }
  assets_page(f, x, y, w, h);
  if (f.right && f.over_root && !eu->project_menu.open && !eu->node_menu.open && !eu->create_menu.open)
    mvl_ui_popup_open(&eu->project_menu, f.mx, f.my);
}

}  // namespace mvl

// The flat interface.

void mvl_editor_ui_asset_list(mvl_editor_ui* eu, const char* const* paths, uint32_t count) {
  if (!eu) return;
  eu->asset_list.clear();
  if (paths && count > 0) mvl::ui_guarded([&] { eu->asset_list.assign(paths, paths + count); });
  // The strings of the old list may be gone: the selection and a pending
  // placement are found again by the paths they copied.
  const auto find = [eu](const std::string& path) -> int32_t {
    for (size_t i = 0; i < eu->asset_list.size() && i < INT32_MAX; ++i)
      if (eu->asset_list[i] && path == eu->asset_list[i]) return static_cast<int32_t>(i);
    return -1;
  };
  if (eu->selected_asset >= 0) mvl::select_asset(eu, find(eu->selected_copy));
  if (eu->place_path) {
    const int32_t at = find(eu->place_copy);
    eu->place_path = at >= 0 ? eu->asset_list[static_cast<size_t>(at)] : nullptr;
    if (!eu->place_path) eu->place_as_tree = 0;
  }
}

int32_t mvl_editor_ui_asset_selected(mvl_editor_ui* eu) { return eu ? eu->selected_asset : -1; }

void mvl_editor_ui_projects_refresh(mvl_editor_ui* eu) {
  if (eu) mvl::refresh_project_names(eu);
}

const char* mvl_editor_ui_project(mvl_editor_ui* eu) { return eu ? eu->current_project.c_str() : ""; }

void mvl_editor_ui_project_opened(mvl_editor_ui* eu, const char* path) {
  if (eu) mvl::ui_guarded([&] { eu->current_project = path != nullptr ? path : ""; });
}
