// The Inspector panel: every editable field of the one selected node, under
// its Name, Tag and Asset, in the Transform, Mesh Renderer, Collider,
// Rigidbody and Script sections. Each frame the node is read, the widgets
// change a copy, fixed clamps apply, and the copy is written back only when
// a byte differs. The changes of one gesture fold into one "Edit" step: the
// first change opens it, the first frame without the left button commits it.
//
// During a run the Position and Rotation show where the body is and a change
// teleports it, leaving the document; every other field edits the document,
// which reaches the world once the gesture commits.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/editor_internal.h"
#include "editor/editor_ui_internal.h"

namespace {

constexpr const char* kColliderShapes[] = {"Box", "Sphere", "Capsule", "Compound", "Cylinder", "From Mesh"};
constexpr int32_t kFromMeshIndex = 5;
constexpr const char* kMotions[] = {"Static", "Kinematic", "Dynamic"};
constexpr float kDegrees = 57.29578f;
constexpr float kRadians = 0.017453292f;

// Indexes of the section open flags.
enum Section { kTransform = 0, kRigidbody = 1, kCollider = 2, kMeshRenderer = 3, kScript = 4 };

const char* collider_title(int32_t shape) {
  switch (shape) {
    case 1: return "Sphere Collider";
    case 2: return "Capsule Collider";
    case 4: return "Cylinder Collider";
    default: return "Box Collider";
  }
}

bool differs(const mvl_vec3& a, const mvl_vec3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

// A three-number row over a vector; true when a number changed.
bool edit_vec3(mvl_ui* ui, const char* label, mvl_vec3& v, float speed) {
  float xyz[3] = {v.x, v.y, v.z};
  if (!mvl_ui_num_vec3(ui, label, xyz, speed)) return false;
  v = {xyz[0], xyz[1], xyz[2]};
  return true;
}

// A flag field shown as a checkbox; true when it flipped.
bool edit_flag(mvl_ui* ui, const char* label, int32_t& field) {
  int32_t on = field != 0 ? 1 : 0;
  if (!mvl_ui_checkbox(ui, label, &on)) return false;
  field = on;
  return true;
}

// A text field's buffer follows the node: it reloads for another node, and
// when the stored text changed elsewhere (a rename in the hierarchy, an
// assigned script) while no field is being edited, so that typing into a
// stale buffer cannot put the old text back.
template <size_t N>
void follow(mvl::NodeText<N>& buffer, uint32_t node, const char* stored, size_t width, bool typing) {
  const size_t len = strnlen(stored, std::min(width, N - 1));
  const bool same = strnlen(buffer.text, N) == len && std::memcmp(buffer.text, stored, len) == 0;
  if (buffer.node == node && (same || typing)) return;
  std::memset(buffer.text, 0, N);
  std::memcpy(buffer.text, stored, len);
  buffer.node = node;
}

// A labelled text field over a node's text field; the typed text goes into
// the description.
template <size_t N>
void edit_text(mvl_ui* ui, const char* label, mvl::NodeText<N>& buffer, char* field, size_t width) {
  if (!mvl_ui_input_text(ui, label, buffer.text, N)) return;
  std::memset(field, 0, width);
  std::memcpy(field, buffer.text, strnlen(buffer.text, std::min(width, N) - 1));
}

// The angles shown for a rotation, in degrees. The middle angle is taken
// with atan2 against the cosine the other terms give: asin of a product of
// rounded halves reads 89.98 for a quarter turn typed as 90.
mvl_vec3 euler_degrees(mvl_quat q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  const float r21 = 2.0f * (w * x + y * z), r22 = 1.0f - 2.0f * (x * x + y * y);
  const float sin_y = 2.0f * (w * y - x * z);
  const float ax = std::atan2(r21, r22);
  const float ay = std::fabs(sin_y) >= 1.0f ? std::copysign(1.5707964f, sin_y)
                                             : std::atan2(sin_y, std::sqrt(r21 * r21 + r22 * r22));
  const float az = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z));
  return {ax * kDegrees, ay * kDegrees, az * kDegrees};
}

// qz * qy * qx: X applied first, then Y, then Z.
mvl_quat quat_of_degrees(mvl_vec3 deg) {
  const mvl_quat qx = mvl::q_axis({1.0f, 0.0f, 0.0f}, deg.x * kRadians);
  const mvl_quat qy = mvl::q_axis({0.0f, 1.0f, 0.0f}, deg.y * kRadians);
  const mvl_quat qz = mvl::q_axis({0.0f, 0.0f, 1.0f}, deg.z * kRadians);
  return mvl::q_mul(mvl::q_mul(qz, qy), qx);
}

bool quat_moved(mvl_quat a, mvl_quat b) {
  return std::fabs(a.x - b.x) >= 1e-5f || std::fabs(a.y - b.y) >= 1e-5f || std::fabs(a.z - b.z) >= 1e-5f ||
         std::fabs(a.w - b.w) >= 1e-5f;
}

void transform_section(mvl_editor_ui* eu, uint32_t id, mvl_node_desc& d) {
  mvl_ui* ui = eu->ui;
  mvl_editor* ed = eu->editor;
  mvl_ui_header_icon(ui, "move", "Transform", &eu->section_open[kTransform], nullptr);
  if (!eu->section_open[kTransform]) return;
  // A body's pose belongs to the world during a run; a node without one
  // keeps editing its stored pose.
  mvl_vec3 live_position{0.0f, 0.0f, 0.0f};
  mvl_quat live_rotation = mvl_quat_identity();
  const bool live = mvl_editor_state_get(ed) != 0 &&
                    mvl_editor_live_transform(ed, id, &live_position, &live_rotation, nullptr) != 0;
  bool teleport = false;

  mvl_vec3 position = live ? live_position : d.pos;
  if (edit_vec3(ui, "Position", position, 0.02f)) {
    if (live) {
      live_position = position;
      teleport = true;
    } else {
      d.pos = position;
    }
  }

  const mvl_quat rotation = live ? live_rotation : d.rot;
  mvl::RotationCache& cache = eu->rotation_cache;
  if (cache.node != id || quat_moved(rotation, cache.rotation)) {
    cache.degrees = euler_degrees(rotation);
    cache.node = id;
    cache.rotation = rotation;
  }
  mvl_vec3 degrees = cache.degrees;
  if (edit_vec3(ui, "Rotation", degrees, 0.5f)) {
    const mvl_quat q = quat_of_degrees(degrees);
    // The typed angles stay as typed.
    cache.rotation = q;
    cache.degrees = degrees;
    if (live) {
      live_rotation = q;
      teleport = true;
    } else {
      d.rot = q;
    }
  }
  if (teleport) mvl_editor_set_live_pose(ed, id, live_position, live_rotation);

  edit_vec3(ui, "Scale", d.scale, 0.01f);
}

void mesh_renderer_section(mvl_editor_ui* eu, uint32_t id, mvl_node_desc& d) {
  mvl_ui* ui = eu->ui;
  int32_t visible = d.hidden == 0 ? 1 : 0;
  if (mvl_ui_header_icon(ui, visible ? "eye" : "eye-off", "Mesh Renderer", &eu->section_open[kMeshRenderer],
                         &visible) == 2)
    d.hidden = visible ? 0 : 1;
  if (!eu->section_open[kMeshRenderer]) return;

  if (eu->mesh_name) {
    const char* name = "?";
    if (d.mesh == mvl::kMeshFromShape) {
      name = "(from shape)";
    } else if (d.mesh == mvl::kMeshFromAsset) {
      name = "(from asset)";
    } else if (const char* host = eu->mesh_name(d.mesh, eu->mesh_ctx)) {
      name = host;
    }
    mvl_ui_label_fmt(ui, "Mesh: %s", name);
    const uint32_t n = eu->mesh_count;
    const bool derived = d.mesh == mvl::kMeshFromShape || d.mesh == mvl::kMeshFromAsset;
    mvl_ui_row(ui, 20.0f);
    if (mvl_ui_button(ui, "<") && n > 0) d.mesh = derived ? n - 1 : uint32_t((uint64_t(d.mesh) + n - 1) % n);
    if (mvl_ui_button(ui, ">") && n > 0) d.mesh = derived ? 0 : uint32_t((uint64_t(d.mesh) + 1) % n);
    if (mvl_ui_button(ui, "auto")) d.mesh = mvl::kMeshFromShape;
    mvl_ui_row_end(ui);
  }

  const mvl_vec3 half = mvl::v_is_zero(d.rextent) ? d.extent : d.rextent;
  mvl_vec3 size = mvl::v_scale(half, 2.0f);
  if (edit_vec3(ui, "Size", size, 0.01f)) {
    d.rextent = mvl::v_scale(size, 0.5f);
    if (d.mesh == mvl::kMeshFromShape) d.mesh = mvl::mesh_of_shape(d.shape);
  }

  mvl_vec3 colour = d.color;
  if (mvl::v_is_zero(colour)) mvl_editor_node_color(eu->editor, id, &colour);
  if (edit_vec3(ui, "Colour", colour, 0.004f)) d.color = colour;

  mvl_ui_num_field(ui, "Rough", &d.roughness, 0.005f, 0.02f, 1.0f, "rough");
  mvl_ui_num_field(ui, "Emissive", &d.emissive, 0.01f, 0.0f, 100.0f, "emissive");
}

void collider_section(mvl_editor_ui* eu, mvl_node_desc& d) {
  mvl_ui* ui = eu->ui;
  int32_t enabled = d.nocollider == 0 && d.nobody == 0 ? 1 : 0;
  if (mvl_ui_header_icon(ui, "box", collider_title(d.shape), &eu->section_open[kCollider], &enabled) == 2) {
    d.nocollider = enabled ? 0 : 1;
    // Without collider and rigidbody the node has no body at all.
    d.nobody = !enabled && d.norigidbody != 0 ? 1 : 0;
  }
  if (!eu->section_open[kCollider]) return;
  if (!enabled) {
    mvl_ui_label(ui, "no collider - nothing can hit this");
    return;
  }
  if (mvl_ui_toggle_button(ui, "Edit Collider", eu->collider_edit)) eu->collider_edit = eu->collider_edit ? 0 : 1;
  int32_t shape = d.mesh == mvl::kMeshFromAsset ? kFromMeshIndex : d.shape;
  if (mvl_ui_option(ui, "Shape", &shape, kColliderShapes, 6)) {
    // A mesh that followed the shape keeps the one it showed.
    if (d.mesh == mvl::kMeshFromShape) d.mesh = mvl::mesh_of_shape(d.shape);
    if (shape == kFromMeshIndex) d.mesh = mvl::kMeshFromAsset;
    else d.shape = shape;
  }
  edit_flag(ui, "Is Trigger", d.trigger);
  edit_vec3(ui, "Center", d.center, 0.01f);
  if (shape != kFromMeshIndex) {
    mvl_vec3 size = mvl::v_scale(d.extent, 2.0f);
    if (edit_vec3(ui, "Size", size, 0.01f)) d.extent = mvl::v_scale(size, 0.5f);
  }
}

void rigidbody_section(mvl_editor_ui* eu, mvl_node_desc& d) {
  mvl_ui* ui = eu->ui;
  int32_t enabled = d.norigidbody == 0 && d.nobody == 0 ? 1 : 0;
  if (mvl_ui_header_icon(ui, "settings", "Rigidbody", &eu->section_open[kRigidbody], &enabled) == 2) {
    d.norigidbody = enabled ? 0 : 1;
    d.nobody = !enabled && d.nocollider != 0 ? 1 : 0;
  }
  if (!eu->section_open[kRigidbody]) return;
  if (!enabled) {
    mvl_ui_label(ui, "no rigidbody - nothing drives this");
    return;
  }
  // The list shows an unknown motion as its nearest; only a choice writes.
  int32_t motion = d.motion;
  if (mvl_ui_option(ui, "Motion", &motion, kMotions, 3)) d.motion = motion;
  mvl_ui_num_field(ui, "Friction", &d.friction, 0.005f, 0.0f, 10.0f, "friction");
  mvl_ui_num_field(ui, "Bounce", &d.restitution, 0.005f, 0.0f, 1.0f, "bounce");
}

void script_section(mvl_editor_ui* eu, mvl_node_desc& d) {
  mvl_ui* ui = eu->ui;
  mvl_ui_header_icon(ui, "file", "Script", &eu->section_open[kScript], nullptr);
  if (!eu->section_open[kScript]) return;
  edit_text(ui, "File", eu->script, d.script, sizeof d.script);
  if (d.script[0] == '\0') mvl_ui_label(ui, "none - New Script is in the Project window");
}

void clamp_fields(mvl_node_desc& d) {
  d.roughness = std::clamp(d.roughness, 0.02f, 1.0f);
  d.friction = std::max(d.friction, 0.0f);
  d.restitution = std::max(d.restitution, 0.0f);
  d.emissive = std::max(d.emissive, 0.0f);
  for (float* s : {&d.scale.x, &d.scale.y, &d.scale.z})
    if (std::fabs(*s) < 0.001f) *s = 0.001f;
  for (float* e : {&d.extent.x, &d.extent.y, &d.extent.z}) *e = std::max(*e, 0.001f);
  for (float* r : {&d.rextent.x, &d.rextent.y, &d.rextent.z}) *r = std::max(*r, 0.0f);
  for (float* c : {&d.color.x, &d.color.y, &d.color.z}) *c = std::clamp(*c, 0.0f, 1.0f);
}

}  // namespace

namespace mvl {

uint32_t mesh_of_shape(int32_t shape) {
  switch (shape) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    default: return 0;
  }
}

void keep_look(mvl_node_desc& d, const mvl_node_desc& before) {
  if (mvl::v_is_zero(d.rextent)) d.rextent = before.extent;
  if (d.mesh == kMeshFromShape) d.mesh = mesh_of_shape(before.shape);
}

void inspector_body(mvl_editor_ui* eu) {
  mvl_ui* ui = eu->ui;
  mvl_editor* ed = eu->editor;
  mvl_doc* doc = mvl_editor_doc(ed);
  int32_t held = 0;
  mvl_ui_mouse(ui, nullptr, nullptr, &held, nullptr);
  if (!held) commit_gesture(eu, eu->inspector_edit_open);

  const uint32_t count = mvl_editor_selection_count(ed);
  if (count == 0) {
    mvl_ui_label(ui, "nothing selected");
    return;
  }
  if (count > 1) {
    mvl_ui_label_fmt(ui, "%u nodes selected", count);
    mvl_ui_label(ui, "move them with the gizmo");
    return;
  }
  // A field still being edited belongs to the node it was opened on. A press
  // on another hierarchy row ends the edit, storing a typed number, in the
  // frame that row was selected: that frame still shows the node the number
  // was typed for.
  const bool typing = mvl_ui_text_active(ui) != 0;
  uint32_t id = mvl_editor_selected(ed, 0);
  mvl_node_desc d;
  if (typing && eu->inspector_node != id && mvl_doc_get(doc, eu->inspector_node, &d) == MVL_OK) {
    id = eu->inspector_node;
  } else if (mvl_doc_get(doc, id, &d) != MVL_OK) {
    return;
  }
  eu->inspector_node = id;
  const mvl_node_desc before = d;
  fit_label_column(ui);

  follow(eu->name, id, d.name, sizeof d.name, typing);
  follow(eu->tag, id, d.tag, sizeof d.tag, typing);
  follow(eu->asset, id, d.asset, sizeof d.asset, typing);
  follow(eu->script, id, d.script, sizeof d.script, typing);
  edit_text(ui, "Name", eu->name, d.name, sizeof d.name);
  edit_text(ui, "Tag", eu->tag, d.tag, sizeof d.tag);
  edit_text(ui, "Asset", eu->asset, d.asset, sizeof d.asset);

  transform_section(eu, id, d);
  mesh_renderer_section(eu, id, d);
  collider_section(eu, d);
  rigidbody_section(eu, d);
  if (differs(d.extent, before.extent) || differs(d.center, before.center)) keep_look(d, before);
  script_section(eu, d);
  clamp_fields(d);

  if (std::memcmp(&d, &before, sizeof d) == 0) return;
  if (!eu->inspector_edit_open) {
    mvl_doc_begin(doc, "Edit");
    eu->inspector_edit_open = true;
    eu->inspector_edit_typed = !held;
  }
  mvl_doc_set(doc, id, &d);
  if (mvl_editor_state_get(ed) == 0) mvl_editor_resync(ed);
}

}  // namespace mvl

void mvl_editor_ui_inspector(mvl_editor_ui* eu, float x, float y, float w, float h) {
  if (!eu) return;
  mvl_ui_panel_begin(eu->ui, x, y, w, h, "Inspector");
  mvl::inspector_body(eu);
  mvl_ui_panel_end(eu->ui);
}

void mvl_editor_ui_expand_all(mvl_editor_ui* eu) {
  if (!eu) return;
  for (int32_t section : {kTransform, kRigidbody, kCollider, kMeshRenderer}) eu->section_open[section] = 1;
}
