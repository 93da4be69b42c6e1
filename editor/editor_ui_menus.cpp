// The three context menus: the node menu of a hierarchy row, the create
// menu of empty hierarchy space and the project menu of the browser. The
// panels only open them; after every panel this file draws them, above all
// else, and carries out a choice. New nodes are one undo step each and come
// out selected alone.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/editor_math.h"
#include "editor/editor_ui_project.h"
#include "engine/mvl_doc.h"

namespace {

// The shortcut texts are shown only; the host binds the keys.
constexpr mvl_ui_menu_item NODE_ITEMS[] = {
    {"plus", "Rename", "F2"},
    {"copy", "Duplicate", "Ctrl+D"},
    {"trash", "Delete", "Del"},
};

constexpr mvl_ui_menu_item CANVAS_ITEMS[] = {
    {"plus", "Create Empty", "Ctrl+Shift+N"},
    {"box", "3D Object: Cube", nullptr},
    {"sphere", "3D Object: Sphere", nullptr},
    {"capsule", "3D Object: Capsule", nullptr},
    {"capsule", "3D Object: Cylinder", nullptr},
    {"grid", "3D Object: Plane", nullptr},
    {"camera", "Camera", nullptr},
};
constexpr int32_t kCameraRow = 6;

constexpr mvl_ui_menu_item PROJ_ITEMS[] = {
    {"file", "Create: Script", nullptr},
    {"folder", "Create: Folder", nullptr},
    {"save", "Save scene", "Ctrl+S"},
    {"search", "Refresh", nullptr},
};

template <class T, size_t N>
constexpr uint32_t count_of(const T (&)[N]) {
  return static_cast<uint32_t>(N);
}

// The node a create row makes, over the defaults.
struct NewNode {
  const char* name;
  const char* transaction;
  int32_t shape, motion;
  mvl_vec3 extent, pos;
  int32_t nobody, hidden;
};

constexpr mvl_vec3 kCrate{0.5f, 0.5f, 0.5f};
constexpr mvl_vec3 kOnGround{0.0f, 0.5f, 0.0f};
constexpr mvl_vec3 kOrigin{0.0f, 0.0f, 0.0f};
constexpr NewNode NEW_NODES[] = {
    {"GameObject", "Create empty", 0, 0, kCrate, kOrigin, 1, 1},
    {"Box", "New box", 0, 2, kCrate, kOnGround, 0, 0},
    {"Sphere", "New sphere", 1, 2, kCrate, kOnGround, 0, 0},
    {"Capsule", "New capsule", 2, 2, kCrate, kOnGround, 0, 0},
    {"Cylinder", "New cylinder", 4, 2, kCrate, kOnGround, 0, 0},
    {"Plane", "New plane", 0, 0, {5.0f, 0.05f, 5.0f}, kOrigin, 0, 0},
};
static_assert(count_of(NEW_NODES) == kCameraRow, "every create row but Camera makes a node");

void set_name(char (&field)[64], const char* name) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, name, strnlen(name, sizeof field - 1));
}

// Adds the node as one step named after it and selects it alone (nothing
// selected when the document refuses it). Returns the id, or 0.
uint32_t add_node(mvl_editor_ui* eu, const char* transaction, const mvl_node_desc& d) {
  mvl_editor* ed = eu->editor;
  mvl_doc* doc = mvl_editor_doc(ed);
  mvl_doc_begin(doc, transaction);
  const uint32_t id = mvl_doc_add(doc, &d);
  mvl_doc_commit(doc);
  mvl_editor_resync(ed);
  mvl_editor_select(ed, id, 0);
  return id;
}

uint32_t create_node(mvl_editor_ui* eu, const NewNode& n) {
  mvl_node_desc d;
  mvl_node_desc_default(&d);
  set_name(d.name, n.name);
  d.shape = n.shape;
  d.motion = n.motion;
  d.extent = n.extent;
  d.pos = n.pos;
  d.nobody = n.nobody;
  d.hidden = n.hidden;
  return add_node(eu, n.transaction, d);
}

// "New Folder", then "New Folder 1" to "New Folder 9", in the current
// folder, until the host makes one. A name that does not fit its 128 bytes
// is not offered cut: the host would make another folder than the one named.
void create_folder(mvl_editor_ui* eu) {
  if (!eu->folder_create) return;
  std::string base;
  mvl::ui_guarded([&] { base = eu->current_folder.empty() ? std::string() : eu->current_folder + '/'; });
  char name[128];
  for (int32_t i = 0; i < 10; ++i) {
    const int n = i == 0 ? std::snprintf(name, sizeof name, "%sNew Folder", base.c_str())
                         : std::snprintf(name, sizeof name, "%sNew Folder %d", base.c_str(), i);
    if (n < 0 || static_cast<size_t>(n) >= sizeof name) return;
    if (!eu->folder_create(name, eu->file_ctx)) continue;
    mvl::show_folder(eu, name);
    eu->refresh_request = 1;
    return;
  }
}

void project_menu(mvl_editor_ui* eu) {
  switch (mvl_ui_popup_menu(eu->ui, &eu->project_menu, PROJ_ITEMS, count_of(PROJ_ITEMS))) {
    case 0:
      eu->browser_page = 0;
      eu->script_prompt_open = 1;
      break;
    case 1:
      create_folder(eu);
      break;
    case 2:
      eu->save_request = 1;
      break;
    case 3:
      eu->refresh_request = 1;
      break;
    default:
      break;
  }
}

void node_menu(mvl_editor_ui* eu) {
  const int32_t choice = mvl_ui_popup_menu(eu->ui, &eu->node_menu, NODE_ITEMS, count_of(NODE_ITEMS));
  if (choice < 0 || eu->menu_node == 0) return;
  const uint32_t node = eu->menu_node;
  eu->menu_node = 0;
  mvl_editor* ed = eu->editor;
  if (choice == 0) {
    // The hierarchy edits the name in the node's row from here on.
    mvl_editor_ui_rename(eu, node);
    return;
  }
  // The menu acts on the node it was opened on, whatever else was selected.
  mvl_editor_select(ed, node, 0);
  if (choice == 1) mvl_editor_duplicate_selection(ed);
  else mvl_editor_delete_selection(ed);
}

void create_menu(mvl_editor_ui* eu) {
  const int32_t choice = mvl_ui_popup_menu(eu->ui, &eu->create_menu, CANVAS_ITEMS, count_of(CANVAS_ITEMS));
  if (choice == kCameraRow) mvl_editor_ui_add_camera(eu);
  else if (choice >= 0 && choice < kCameraRow) create_node(eu, NEW_NODES[choice]);
}

}  // namespace

namespace mvl {

void run_context_menus(mvl_editor_ui* eu) {
  project_menu(eu);
  node_menu(eu);
  create_menu(eu);
}

mvl_quat look_quat(mvl_vec3 d) {
  const float n = v_length(d);
  if (!(n >= 1e-6f)) return {0.0f, 0.0f, 0.0f, 1.0f};
  const mvl_vec3 z = v_scale(d, -1.0f / n);  // the node's back axis
  const mvl_vec3 up = std::fabs(z.y) > 0.999f ? mvl_vec3{0.0f, 0.0f, 1.0f} : mvl_vec3{0.0f, 1.0f, 0.0f};
  const mvl_vec3 x = v_normalize(v_cross(up, z));
  const mvl_vec3 y = v_cross(z, x);
  // The rotation with columns x, y, z, from the branch whose divisor is
  // largest so that it never divides by a small number.
  const float t = x.x + y.y + z.z;
  if (t > 0.0f) {
    const float s = 2.0f * std::sqrt(t + 1.0f);
    return {(y.z - z.y) / s, (z.x - x.z) / s, (x.y - y.x) / s, s / 4.0f};
  }
  if (x.x > y.y && x.x > z.z) {
    const float s = 2.0f * std::sqrt(1.0f + x.x - y.y - z.z);
    return {s / 4.0f, (y.x + x.y) / s, (z.x + x.z) / s, (y.z - z.y) / s};
  }
  if (y.y > z.z) {
    const float s = 2.0f * std::sqrt(1.0f + y.y - x.x - z.z);
    return {(y.x + x.y) / s, s / 4.0f, (z.y + y.z) / s, (z.x - x.z) / s};
  }
  const float s = 2.0f * std::sqrt(1.0f + z.z - x.x - y.y);
  return {(z.x + x.z) / s, (z.y + y.z) / s, s / 4.0f, (x.y - y.x) / s};
}

}  // namespace mvl

uint32_t mvl_editor_ui_create_empty(mvl_editor_ui* eu) { return eu ? create_node(eu, NEW_NODES[0]) : 0; }

uint32_t mvl_editor_ui_add_camera(mvl_editor_ui* eu) {
  if (!eu) return 0;
  const float cx = eu->last_width > 0.0f ? eu->last_width / 2.0f : 640.0f;
  const float cy = eu->last_height > 0.0f ? eu->last_height / 2.0f : 360.0f;
  mvl_vec3 origin{0.0f, 0.0f, 0.0f}, direction{0.0f, 0.0f, -1.0f};
  mvl_editor_ray(eu->editor, cx, cy, &origin, &direction);
  mvl_node_desc d;
  mvl_node_desc_default(&d);
  set_name(d.name, "Main Camera");
  std::memcpy(d.tag, mvl::kCameraTag, std::strlen(mvl::kCameraTag));
  d.pos = origin;
  d.rot = mvl::look_quat(direction);
  d.nobody = 1;  // a camera has neither body nor mesh
  d.hidden = 1;
  return add_node(eu, "Add camera", d);
}
