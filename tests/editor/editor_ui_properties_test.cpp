// The Inspector in whole editor frames: one step per gesture, the angles
// shown for a rotation, the clamps, the look kept when the collider changes,
// the body switches, the mesh row, the text buffers following outside
// edits, and Position during a run.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/editor/editor_ui_fixture.h"

namespace mvl_test {
namespace {

using Rig = EditorUiRig;

constexpr uint32_t kAxisTint[3] = {0xFF4040E6u, 0xFF4DD95Au, 0xFFF2804Du};
constexpr uint32_t kHeaderColours[2] = {0xFF3E3E3Eu, 0xFF484848u};

// The n-th place (in draw order) of a field label.
Rig::Point label_at(const Rig& r, const char* label, size_t n = 0) {
  const std::vector<Rig::Point> at = r.text_places(label, r.style().text_dim);
  EXPECT_GT(at.size(), n) << label;
  return at.size() > n ? at[n] : Rig::Point{-100.0f, -100.0f};
}

// The drag handle and the number box of one axis of a vector row.
Rig::Point axis_handle(const Rig& r, Rig::Point row, int axis) {
  const char name[2] = {"XYZ"[axis], 0};
  for (const Rig::Point& p : r.text_places(name, kAxisTint[axis]))
    if (p.y == row.y) return {p.x + 3.0f, p.y + 6.0f};
  ADD_FAILURE() << "no handle " << name;
  return {-100.0f, -100.0f};
}
Rig::Point axis_box(const Rig& r, Rig::Point row, int axis) {
  const Rig::Point h = axis_handle(r, row, axis);
  return {h.x + 25.0f, h.y};
}

// A point inside the field of a labelled row.
Rig::Point field_of(const Rig& r, const char* label, size_t n = 0) {
  const Rig::Point p = label_at(r, label, n);
  return {p.x + r.style().label_width + 20.0f, p.y + 6.0f};
}

// The section headers top to bottom: Transform, Mesh Renderer, Collider,
// Rigidbody, Script.
std::vector<Rig::Rect> headers(const Rig& r) {
  std::vector<Rig::Rect> out;
  for (uint32_t c : kHeaderColours)
    for (const Rig::Rect& h : r.rects(c))
      if (h.w > 100.0f) out.push_back(h);
  std::sort(out.begin(), out.end(), [](const Rig::Rect& a, const Rig::Rect& b) { return a.y < b.y; });
  return out;
}
Rig::Point header_box(const Rig& r, size_t section) {
  const std::vector<Rig::Rect> h = headers(r);
  EXPECT_GT(h.size(), section);
  return h.size() > section ? Rig::Point{h[section].x + h[section].w - 10.0f, h[section].y + h[section].h / 2.0f}
                            : Rig::Point{-100.0f, -100.0f};
}

// Clicks a field, types, and completes with Return.
void type_into(Rig& r, Rig::Point at, const char32_t* text) {
  r.click(at);
  r.type(text);
  r.key(&mvl_ui_input::key_return);
  r.frame();
}

uint32_t select_crate(Rig& r, const char* name = "crate1") {
  const uint32_t id = mvl_doc_find(r.core.doc, name);
  mvl_editor_select(r.ed(), id, 0);
  r.frame();
  return id;
}

TEST(EditorUiInspector, SelectionCounts) {
  Rig r;
  r.frame();
  EXPECT_FALSE(r.text_places("nothing selected", r.style().text).empty());
  mvl_editor_select(r.ed(), 2, 0);
  mvl_editor_select(r.ed(), 3, 1);
  r.frame();
  EXPECT_FALSE(r.text_places("2 nodes selected", r.style().text).empty());
  EXPECT_FALSE(r.text_places("move them with the gizmo", r.style().text).empty());
  // A selected node the document does not know shows nothing.
  mvl_editor_select(r.ed(), 77, 0);
  r.frame();
  EXPECT_TRUE(r.text_places("Position", r.style().text_dim).empty());
  EXPECT_TRUE(r.text_places("nothing selected", r.style().text).empty());
}

// Showing a node is no edit: the default crates, and a motion code the list
// does not know (a scene file may hold any), shown as its nearest entry.
TEST(EditorUiInspector, ShowingANodeChangesNothing) {
  Rig r;
  const uint32_t id = mvl_doc_find(r.core.doc, "crate1");
  mvl_node_desc d = r.core.get(id);
  d.motion = 7;
  mvl_doc_set(r.core.doc, id, &d);
  const uint32_t depth = mvl_editor_undo_depth(r.ed());
  for (uint32_t node = 1; node <= 5; ++node) {
    mvl_editor_select(r.ed(), node, 0);
    r.frames(2);
  }
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth);
  EXPECT_EQ(r.core.get(id).motion, 7);
}

TEST(EditorUiInspector, DraggingPositionForThirtyFramesIsOneEdit) {
  Rig r;
  const uint32_t id = select_crate(r);
  const float x0 = r.core.get(id).pos.x;
  const uint32_t depth = mvl_editor_undo_depth(r.ed());
  const Rig::Point handle = axis_handle(r, label_at(r, "Position"), 0);
  r.driver->mouse(handle.x, handle.y);
  r.frame();
  r.driver->left(true);
  r.frame();
  for (int i = 1; i <= 30; ++i) {
    r.driver->mouse(handle.x + float(i), handle.y);
    r.frame();
  }
  EXPECT_TRUE(r.record().inspector_edit_open);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth);
  r.driver->left(false);
  r.frame();
  EXPECT_FALSE(r.record().inspector_edit_open);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 1);
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Edit");
  EXPECT_NEAR(r.core.get(id).pos.x, x0 + 30.0f * 0.02f, 1e-4f);
  EXPECT_EQ(mvl_editor_selection_count(r.ed()), 1u);  // the press picked nothing
  mvl_editor_undo(r.ed());
  EXPECT_EQ(r.core.get(id).pos.x, x0);
}

TEST(EditorUiInspector, RotationAngles) {
  Rig r;
  const uint32_t id = select_crate(r);
  type_into(r, axis_box(r, label_at(r, "Rotation"), 1), U"90");
  const mvl_quat q = r.core.get(id).rot;
  EXPECT_NEAR(q.x, 0.0f, 1e-7f);
  EXPECT_NEAR(q.y, 0.7071068f, 1e-6f);
  EXPECT_NEAR(q.z, 0.0f, 1e-7f);
  EXPECT_NEAR(q.w, 0.7071068f, 1e-6f);

  // Reselected, the angles come from the quaternion again and still read 90.
  select_crate(r, "crate2");
  select_crate(r, "crate1");
  EXPECT_NEAR(r.record().rotation_cache.degrees.y, 90.0f, 1e-3f);
  const Rig::Point row = label_at(r, "Rotation");
  const std::vector<Rig::Point> shown = r.text_places("90", r.style().text);
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const Rig::Point& p) { return p.y == row.y; }));

  // Rotations whose middle term reaches 1 in magnitude show +-90.
  struct Case {
    mvl_quat q;
    float y;
  };
  for (const Case c : {Case{{0.0f, 0.7072f, 0.0f, 0.7072f}, 90.0f}, Case{{0.0f, -0.7072f, 0.0f, 0.7072f}, -90.0f},
                       Case{{0.0f, 0.0f, 0.0f, 1.0f}, 0.0f}}) {
    mvl_node_desc d = r.core.get(id);
    d.rot = c.q;
    mvl_doc_set(r.core.doc, id, &d);
    r.frame();
    EXPECT_NEAR(r.record().rotation_cache.degrees.y, c.y, 1e-4f) << c.q.y;
  }
}

TEST(EditorUiInspector, ClampsApplyAsOneEdit) {
  struct Case {
    const char* what;
    void (*set)(mvl_node_desc&);
    bool (*holds)(const mvl_node_desc&);
  };
  const Case cases[] = {
      {"scale", [](mvl_node_desc& d) { d.scale.y = -0.0005f; }, [](const mvl_node_desc& d) { return d.scale.y == 0.001f; }},
      {"collider size", [](mvl_node_desc& d) { d.extent.x = 0.0f; },
       [](const mvl_node_desc& d) { return d.extent.x == 0.001f; }},
      {"roughness", [](mvl_node_desc& d) { d.roughness = 0.0f; },
       [](const mvl_node_desc& d) { return d.roughness == 0.02f; }},
      {"colour", [](mvl_node_desc& d) { d.color = {1.5f, 0.5f, -1.0f}; },
       [](const mvl_node_desc& d) { return d.color.x == 1.0f && d.color.y == 0.5f && d.color.z == 0.0f; }},
      {"render size", [](mvl_node_desc& d) { d.rextent = {-1.0f, 0.2f, 0.2f}; },
       [](const mvl_node_desc& d) { return d.rextent.x == 0.0f; }},
      {"friction, bounce, emissive", [](mvl_node_desc& d) { d.friction = d.restitution = d.emissive = -2.0f; },
       [](const mvl_node_desc& d) { return d.friction == 0.0f && d.restitution == 0.0f && d.emissive == 0.0f; }},
  };
  for (const Case& c : cases) {
    Rig r;
    const uint32_t id = mvl_doc_find(r.core.doc, "crate1");
    mvl_node_desc d = r.core.get(id);
    c.set(d);
    mvl_doc_set(r.core.doc, id, &d);
    const uint32_t depth = mvl_editor_undo_depth(r.ed());
    select_crate(r);
    r.frame();
    EXPECT_TRUE(c.holds(r.core.get(id))) << c.what;
    EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 1) << c.what;
  }
}

TEST(EditorUiInspector, ACollidersNewSizeKeepsTheDrawnSizeAndMesh) {
  Rig r;
  const uint32_t id = mvl_doc_find(r.core.doc, "crate1");
  mvl_node_desc d = r.core.get(id);
  d.shape = 1;
  d.mesh = mvl::kMeshFromShape;
  d.rextent = {0.0f, 0.0f, 0.0f};
  d.extent = {0.5f, 0.5f, 0.5f};
  mvl_doc_set(r.core.doc, id, &d);
  select_crate(r);
  // The second "Size" is the collider's (the first is the render size).
  type_into(r, axis_box(r, label_at(r, "Size", 1), 0), U"3");
  const mvl_node_desc after = r.core.get(id);
  EXPECT_EQ(after.extent.x, 1.5f);
  EXPECT_EQ(after.rextent.x, 0.5f);
  EXPECT_EQ(after.rextent.y, 0.5f);
  EXPECT_EQ(after.rextent.z, 0.5f);
  EXPECT_EQ(after.mesh, 1u);  // the sphere's mesh
  EXPECT_FALSE(r.text_places("Sphere Collider", r.style().text).empty());
}

TEST(EditorUiInspector, NobodyOnlyWhenBothAreOff) {
  constexpr size_t kColliderHeader = 2, kRigidbodyHeader = 3;
  for (const bool collider_first : {true, false}) {
    Rig r;
    const uint32_t id = select_crate(r);
    const size_t first = collider_first ? kColliderHeader : kRigidbodyHeader;
    const size_t second = collider_first ? kRigidbodyHeader : kColliderHeader;
    r.click(header_box(r, first));
    mvl_node_desc d = r.core.get(id);
    EXPECT_EQ(collider_first ? d.nocollider : d.norigidbody, 1);
    EXPECT_EQ(d.nobody, 0);
    r.click(header_box(r, second));
    d = r.core.get(id);
    EXPECT_EQ(d.nocollider, 1);
    EXPECT_EQ(d.norigidbody, 1);
    EXPECT_EQ(d.nobody, 1) << collider_first;
    EXPECT_FALSE(r.text_places("no collider - nothing can hit this", r.style().text).empty());
    EXPECT_FALSE(r.text_places("no rigidbody - nothing drives this", r.style().text).empty());
    // Either back on clears it.
    r.click(header_box(r, first));
    d = r.core.get(id);
    EXPECT_EQ(d.nobody, 0);
    EXPECT_EQ(collider_first ? d.nocollider : d.norigidbody, 0);
  }
}

TEST(EditorUiInspector, TheColliderShapeOption) {
  Rig r;
  const uint32_t id = select_crate(r);
  ASSERT_EQ(r.core.get(id).mesh, mvl::kMeshFromShape);
  auto choose = [&r](const char* item) {
    r.click(field_of(r, "Shape"));  // opens the list
    const std::vector<Rig::Point> at = r.text_places(item, r.style().text);
    ASSERT_FALSE(at.empty()) << item;
    r.click({at.back().x + 5.0f, at.back().y + 6.0f});
  };
  // Sphere: the mesh that followed the box shape stays the box's.
  choose("Sphere");
  EXPECT_EQ(r.core.get(id).shape, 1);
  EXPECT_EQ(r.core.get(id).mesh, 0u);
  // From Mesh: the mesh comes from the asset; the shape stays, its Size goes.
  choose("From Mesh");
  EXPECT_EQ(r.core.get(id).shape, 1);
  EXPECT_EQ(r.core.get(id).mesh, mvl::kMeshFromAsset);
  EXPECT_EQ(r.text_places("Size", r.style().text_dim).size(), 1u);
}

const char* mesh_name(uint32_t mesh, void*) {
  static const char* names[] = {"box", "sphere", "capsule", "cylinder"};
  return mesh < 4 ? names[mesh] : nullptr;
}

TEST(EditorUiInspector, TheMeshRow) {
  Rig r;
  const uint32_t id = select_crate(r);
  EXPECT_TRUE(r.text_places("Mesh: (from shape)", r.style().text).empty());  // no host, no row
  mvl_editor_ui_mesh_host(r.eu, mesh_name, 4, nullptr);
  r.frame();
  EXPECT_FALSE(r.text_places("Mesh: (from shape)", r.style().text).empty());
  auto press = [&r](const char* button) {
    const std::vector<Rig::Point> at = r.text_places(button, r.style().text);
    ASSERT_FALSE(at.empty()) << button;
    r.click({at.back().x + 2.0f, at.back().y + 6.0f});
  };
  struct Step {
    const char* button;
    uint32_t mesh;
    const char* shown;
  };
  for (const Step s : {Step{"<", 3, "Mesh: cylinder"}, Step{">", 0, "Mesh: box"}, Step{"<", 3, "Mesh: cylinder"},
                       Step{">", 0, "Mesh: box"}, Step{">", 1, "Mesh: sphere"}, Step{"auto", mvl::kMeshFromShape,
                       "Mesh: (from shape)"}, Step{">", 0, "Mesh: box"}}) {
    press(s.button);
    EXPECT_EQ(r.core.get(id).mesh, s.mesh) << s.button;
    EXPECT_FALSE(r.text_places(s.shown, r.style().text).empty()) << s.shown;
  }
  mvl_node_desc d = r.core.get(id);
  d.mesh = mvl::kMeshFromAsset;
  mvl_doc_set(r.core.doc, id, &d);
  r.frame();
  EXPECT_FALSE(r.text_places("Mesh: (from asset)", r.style().text).empty());
  d.mesh = 9;
  mvl_doc_set(r.core.doc, id, &d);
  r.frame();
  EXPECT_FALSE(r.text_places("Mesh: ?", r.style().text).empty());
}

TEST(EditorUiInspector, TextBuffersFollowOutsideChanges) {
  Rig r;
  const uint32_t id = select_crate(r);
  EXPECT_STREQ(r.record().name.text, "crate1");
  // A rename elsewhere reaches the Name buffer; typing into it then starts
  // from the new name instead of putting the old one back.
  mvl_node_desc d = r.core.get(id);
  std::strcpy(d.name, "Renamed");
  std::strcpy(d.script, "scripts/spin");
  mvl_doc_set(r.core.doc, id, &d);
  r.frame();
  EXPECT_STREQ(r.record().name.text, "Renamed");
  EXPECT_STREQ(r.record().script.text, "scripts/spin");
  r.click(field_of(r, "Name"));
  r.key(&mvl_ui_input::key_end);
  r.type(U"2");
  r.key(&mvl_ui_input::key_return);
  r.frame();
  EXPECT_STREQ(r.core.get(id).name, "Renamed2");

  // Tag and Asset are typed into the node.
  type_into(r, field_of(r, "Tag"), U"MainCam");
  EXPECT_STREQ(r.core.get(id).tag, "MainCam");
}

TEST(EditorUiInspector, ATypedChangeIsItsOwnStep) {
  // In the Game view the routing commits nothing: the typed change is still
  // open when the next frame starts a drag of Position, and must not take
  // the drag into its step.
  Rig r;
  const uint32_t id = select_crate(r);
  mvl_editor_ui_panel_open(r.eu, "Game");
  r.frame();
  ASSERT_EQ(mvl_editor_ui_view(r.eu), 1);
  const float x0 = r.core.get(id).pos.x;
  const uint32_t depth = mvl_editor_undo_depth(r.ed());
  r.click(field_of(r, "Tag"));
  r.type(U"A");
  EXPECT_TRUE(r.record().inspector_edit_open);
  const Rig::Point handle = axis_handle(r, label_at(r, "Position"), 0);
  r.driver->mouse(handle.x, handle.y).left(true);
  r.frame();
  r.driver->mouse(handle.x + 10.0f, handle.y);
  r.frame();
  r.driver->left(false);
  r.frame();
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 2);
  EXPECT_NE(r.core.get(id).pos.x, x0);
  mvl_editor_undo(r.ed());
  EXPECT_EQ(r.core.get(id).pos.x, x0);
  EXPECT_STREQ(r.core.get(id).tag, "A");
}

// A typed number is stored by the press that ends its field. When that press
// lands in the view and starts a drag there (the gizmo, a collider face), the
// drag is a step of its own, and undoing it keeps the typed value.
TEST(EditorUiInspector, ATypedNumberEndedByAPressInTheViewIsItsOwnStep) {
  struct Case {
    const char* what;
    int32_t collider_edit;
    Rig::Point (*target)(const Rig&, uint32_t);
    const char* drag_step;
  };
  const Case cases[] = {
      {"gizmo X axis", 0,
       [](const Rig& r, uint32_t) {
         std::vector<mvl_gizmo_line> lines(mvl_editor_gizmo_lines(r.ed(), nullptr, 0));
         mvl_editor_gizmo_lines(r.ed(), lines.data(), uint32_t(lines.size()));
         for (const mvl_gizmo_line& l : lines) {
           if (l.handle != 1) continue;
           const EditorRig::Pixel p = r.core.pixel(mvl::v_lerp(l.start, l.end, 0.75f));
           return Rig::Point{p.x, p.y};
         }
         ADD_FAILURE() << "no X axis";
         return Rig::Point{-100.0f, -100.0f};
       },
       "Move"},
      {"collider +X face", 1,
       [](const Rig& r, uint32_t id) {
         mvl::ColliderFrame f;
         EXPECT_TRUE(mvl::collider_of(r.ed(), id, &f));
         mvl_vec3 handles[6];
         mvl::face_handles(f, handles);
         const EditorRig::Pixel p = r.core.pixel(handles[1]);
         return Rig::Point{p.x, p.y};
       },
       "Resize collider"},
  };
  for (const Case& c : cases) {
    Rig r;
    mvl_editor_ui_collider_edit_set(r.eu, c.collider_edit);
    const uint32_t id = select_crate(r);
    const mvl_node_desc before = r.core.get(id);
    const uint32_t depth = mvl_editor_undo_depth(r.ed());
    r.click(field_of(r, "Rough"));
    r.type(U"0.5");
    const Rig::Point at = c.target(r, id);
    r.driver->mouse(at.x, at.y);
    r.frame();
    r.driver->left(true);
    r.frame();
    for (int i = 1; i <= 5; ++i) {
      r.driver->mouse(at.x + 4.0f * float(i), at.y);
      r.frame();
    }
    r.driver->left(false);
    r.frames(2);
    const mvl_node_desc dragged = r.core.get(id);
    EXPECT_EQ(dragged.roughness, 0.5f) << c.what;
    EXPECT_FALSE(dragged.pos.x == before.pos.x && dragged.extent.x == before.extent.x) << c.what;
    EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 2) << c.what;
    EXPECT_STREQ(mvl_editor_undo_name(r.ed()), c.drag_step) << c.what;
    mvl_editor_undo(r.ed());
    EXPECT_EQ(r.core.get(id).pos.x, before.pos.x) << c.what;
    EXPECT_EQ(r.core.get(id).extent.x, before.extent.x) << c.what;
    EXPECT_EQ(r.core.get(id).roughness, 0.5f) << c.what;
    mvl_editor_undo(r.ed());
    EXPECT_EQ(r.core.get(id).roughness, before.roughness) << c.what;
  }
}

// The press on another hierarchy row ends the field's edit and selects that
// row's node in the same frame; the typed number belongs to the node it was
// typed for.
TEST(EditorUiInspector, ANumberTypedForANodeStaysWithIt) {
  Rig r;
  const uint32_t id = select_crate(r);
  const uint32_t other = mvl_doc_find(r.core.doc, "crate2");
  const uint32_t depth = mvl_editor_undo_depth(r.ed());
  r.click(axis_box(r, label_at(r, "Scale"), 0));
  r.type(U"2");
  r.click(r.text_centre("crate2"));
  r.frame();
  ASSERT_EQ(mvl_editor_selection_count(r.ed()), 1u);
  EXPECT_EQ(mvl_editor_selected(r.ed(), 0), other);
  EXPECT_EQ(r.core.get(id).scale.x, 2.0f);
  EXPECT_EQ(r.core.get(other).scale.x, 1.0f);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth + 1);
  // The Inspector shows the newly selected node.
  EXPECT_EQ(r.record().name.node, other);
}

TEST(EditorUiInspector, DuringARunPositionIsTheBodys) {
  Rig r;
  const uint32_t id = select_crate(r);
  const mvl_vec3 stored = r.core.get(id).pos;
  mvl_editor_play(r.ed());
  r.core.play_ticks(30);  // the crate falls
  r.frame();
  mvl_vec3 live;
  ASSERT_EQ(mvl_editor_live_position(r.ed(), id, &live), 1);
  ASSERT_LT(live.y, stored.y);
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.4g", double(live.y));
  const Rig::Point row = label_at(r, "Position");
  // The default Inspector is a little narrow for six glyphs: the last one
  // is cut at the field's edge, the others stand whole.
  const std::vector<Rig::Point> at = r.text_places(shown, r.style().text, true);
  EXPECT_TRUE(std::any_of(at.begin(), at.end(), [&](const Rig::Point& p) { return std::fabs(p.y - row.y) < 1.0f; }))
      << shown;

  // Dragging X moves the body; the document and the history stay.
  const uint32_t depth = mvl_editor_undo_depth(r.ed());
  const float body_x = r.core.pose(id).position.x;
  const Rig::Point handle = axis_handle(r, row, 0);
  r.driver->mouse(handle.x, handle.y);
  r.frame();
  r.driver->left(true);
  r.frame();
  r.driver->mouse(handle.x + 25.0f, handle.y);
  r.frame();
  r.driver->left(false);
  r.frame();
  EXPECT_NEAR(r.core.pose(id).position.x, body_x + 0.5f, 1e-4f);
  EXPECT_EQ(r.core.get(id).pos.x, stored.x);
  EXPECT_EQ(r.core.get(id).pos.y, stored.y);
  EXPECT_EQ(mvl_editor_undo_depth(r.ed()), depth);

  // Stop puts the crate back where the document keeps it.
  mvl_editor_stop(r.ed());
  EXPECT_EQ(r.core.pose(id).position.x, stored.x);
}

TEST(EditorUiInspector, ExpandAll) {
  Rig r;
  for (int32_t& open : r.record().section_open) open = 0;
  r.record().section_open[4] = 1;
  mvl_editor_ui_expand_all(r.eu);
  EXPECT_EQ(std::vector<int32_t>(std::begin(r.record().section_open), std::end(r.record().section_open)),
            (std::vector<int32_t>{1, 1, 1, 1, 1}));
  r.record().section_open[4] = 0;
  mvl_editor_ui_expand_all(r.eu);
  EXPECT_EQ(r.record().section_open[4], 0);
  mvl_editor_ui_expand_all(nullptr);

  // The stand-alone panel carries its title.
  r.route = false;
  mvl_editor_select(r.ed(), 2, 0);
  r.driver->frame([&](mvl_ui*) { mvl_editor_ui_inspector(r.eu, 10.0f, 10.0f, 300.0f, 700.0f); });
  EXPECT_FALSE(r.text_places("Inspector", r.style().text).empty());
  EXPECT_FALSE(r.text_places("Position", r.style().text_dim).empty());
}

}  // namespace
}  // namespace mvl_test
