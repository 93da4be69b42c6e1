// The editor end to end: the first and second runs of a new user, the
// default scene without a project (undo, play, pause, scrub, keep, stop,
// save), the theme on the status band, the unsaved-work rule for Escape and
// the close button, the failures start-up reports, and the node panels and
// the viewport routing (a row click, duplicate and delete, Rotate's rings,
// an axis drag and its undo, F2's rename, an Alt drag, the Game view's
// camera).
#include "tests/editor/editor_e2e.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "content/mvl_project.h"
#include "editor/mvl_editor.h"
#include "tests/editor/editor_e2e_places.h"
#include "tests/editor/editor_ui_fixture.h"
#include "tests/support/test_support.h"

namespace mvl_test {
namespace {

namespace fs = std::filesystem;

// Where a crate of the default scene rests.
mvl_vec3 rest_of(int crate) { return {kCrateStart[crate].x, 0.6f, 0.0f}; }

Pixel view_pixel(mvl_vec3 world) {
  Pixel p;
  EXPECT_TRUE(start_view_pixel(world, &p.x, &p.y));
  return p;
}

// A HOME where no project can exist (the projects root is a file) and an
// empty scene to start with: the editor runs on the default scene.
struct NoProject {
  TempDir dir;
  std::string scene;
  NoProject() {
    fs::create_directories(dir.file("morvelan"));
    write_text(dir.file("morvelan/projects"), "a file, not a folder");
    scene = dir.file("empty.morvelan");
    write_text(scene, "morvelan-scene 1\n");
  }
  EditorProcess::Options options() const {
    EditorProcess::Options o = EditorProcess::with_home(dir.path());
    o.args = {scene};
    return o;
  }
};

// Ctrl+S, and the line that says it saved.
::testing::AssertionResult save(EditorProcess& ed, const std::string& path) {
  const size_t before = ed.out().size();
  ed.chord(XK_s, {XK_Control_L});
  if (!ed.wait_output("saved " + path + "\n")) return ::testing::AssertionFailure() << ed.out();
  return ed.out().size() > before ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
}

TEST(EditorEndToEnd, AFirstRunMakesTheProjectAndASecondKeepsTheLayout) {
  TempDir home;
  const std::string root = home.file("morvelan/projects");
  const std::string project = root + "/Untitled";
  {
    EditorProcess ed(home.path());
    ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
    ed.tap(XK_Escape);  // nothing unsaved: quits at once
    ASSERT_EQ(ed.wait_exit(), 0) << ed.err();
    const std::vector<std::string> lines = ed.lines();
    ASSERT_GE(lines.size(), 3u) << ed.out();
    EXPECT_EQ(lines[0], "project: " + project);
    EXPECT_EQ(lines[1].rfind("editor up: 1440x810, morvelan ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "project: " + project + "/scenes/main.morvelan");
    for (size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("layout: ", 0), 0u) << lines[i];
  }
  for (const char* part : {"assets", "scenes", "settings", "cache"}) EXPECT_TRUE(fs::is_directory(project + "/" + part));
  EXPECT_TRUE(fs::is_regular_file(project + "/project.morvelan"));
  EXPECT_EQ(read_text(project + "/scenes/main.morvelan"), "morvelan-scene 1\n");
  EXPECT_EQ(read_text(root + "/layout.txt"), kDefaultLayout);
  EXPECT_EQ(read_text(root + "/layout.txt").size(), 139u);
  EXPECT_NE(read_text(home.file(".config/morvelan/prefs.txt")).find("last-project " + project + "\n"),
            std::string::npos);

  // The second run opens it through the recorded path; the splitter between
  // the Hierarchy and the Scene view is dragged from 207 to 300.
  {
    EditorProcess ed(home.path());
    ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
    ASSERT_FALSE(ed.lines().empty());
    EXPECT_EQ(ed.lines()[0], "project: " + project);
    EXPECT_EQ(ed.out().find("Untitled/"), ed.out().find("Untitled/scenes"));  // nothing new was made
    ed.drag(kViewX - 1, 300, 300, 300);
    ed.tap(XK_Escape);
    ASSERT_EQ(ed.wait_exit(), 0) << ed.err();
  }
  const std::string layout = read_text(root + "/layout.txt");
  EXPECT_NE(layout, kDefaultLayout);
  EXPECT_EQ(layout.find("{ h 0.1800"), std::string::npos) << layout;

  // A third run shows the Hierarchy's panel where the view began before.
  EditorProcess ed(home.path());
  ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
  const uint32_t panel = 0x333333;
  Picture pic;
  EXPECT_TRUE(ed.wait_picture([&](const Picture& p) { return p.at(280, 300) == panel; }, &pic))
      << std::hex << pic.at(280, 300);
  EXPECT_NE(pic.at(320, 300), panel);  // the view now starts right of 300
  pic.save("e2e_kept_splitter.png");
  ed.tap(XK_Escape);
  EXPECT_EQ(ed.wait_exit(), 0);
}

TEST(EditorEndToEnd, TheDefaultSceneUndoesStepByStepAndPlaysIntoTheDocument) {
  NoProject np;
  EditorProcess ed(np.options());
  ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
  EXPECT_NE(ed.out().find("project: cannot create"), std::string::npos) << ed.out();

  Pixel start[4], rest[4];
  for (int i = 0; i < 4; ++i) {
    start[i] = view_pixel(kCrateStart[i]);
    rest[i] = view_pixel(rest_of(i));
  }
  const Picture first = ed.grab();
  first.save("e2e_default_scene.png");
  const Pixel ground = view_pixel({-4.0f, 0.0f, 4.0f});
  const uint32_t ground_colour = first.at(ground.x, ground.y);

  // Five Ctrl+Z: the crates go last to first, then the ground.
  for (int i = 3; i >= 0; --i) {
    ed.chord(XK_z, {XK_Control_L});
    const Pixel p = start[i];
    const uint32_t crate = first.at(p.x, p.y);
    EXPECT_TRUE(ed.wait_picture([&](const Picture& pic) { return !near_colour(pic.at(p.x, p.y), crate, 8); }))
        << "crate" << i << " still shown";
  }
  ed.chord(XK_z, {XK_Control_L});
  EXPECT_TRUE(ed.wait_picture(
      [&](const Picture& pic) { return !near_colour(pic.at(ground.x, ground.y), ground_colour, 8); }));
  ASSERT_TRUE(save(ed, np.scene));
  EXPECT_EQ(read_text(np.scene), "morvelan-scene 1\nnext-id 6\n");

  // Back again, then play until the crates rest on the ground.
  for (int i = 0; i < 5; ++i) ed.chord(XK_y, {XK_Control_L});
  EXPECT_TRUE(ed.wait_picture([&](const Picture& pic) {
    return near_colour(pic.at(start[3].x, start[3].y), first.at(start[3].x, start[3].y), 4);
  }));
  ed.tap(XK_space);
  const auto played = std::chrono::steady_clock::now();
  Picture landed;
  EXPECT_TRUE(ed.wait_picture(
      [&](const Picture& pic) {
        for (int i = 0; i < 4; ++i) {
          if (near_colour(pic.at(rest[i].x, rest[i].y), ground_colour, 8)) return false;
          if (i > 0 && near_colour(pic.at(start[i].x, start[i].y), first.at(start[i].x, start[i].y), 8)) return false;
        }
        return true;
      },
      &landed));
  ed.frames(10);
  ed.tap(XK_space);  // paused
  landed = ed.grab();
  landed.save("e2e_paused.png");

  // The timeline over the bottom of the view: dragged left of its track it
  // scrubs back to the first tick it holds, where the top crate is still up.
  const int track_x0 = kViewX + 8 + 10, track_w = kViewW - 16 - 20, track_y = 810 - 24 - 50 + 24 + 4;
  ed.drag(track_x0 + track_w / 2, track_y, track_x0 - 5, track_y);
  Picture back;
  EXPECT_TRUE(ed.wait_picture(
      [&](const Picture& pic) { return !near_colour(pic.at(rest[3].x, rest[3].y), landed.at(rest[3].x, rest[3].y), 8); },
      &back));
  back.save("e2e_scrubbed_back.png");
  ed.drag(track_x0 + track_w / 2, track_y, track_x0 + track_w + 5, track_y);
  EXPECT_TRUE(ed.wait_picture([&](const Picture& pic) {
    return near_colour(pic.at(rest[3].x, rest[3].y), landed.at(rest[3].x, rest[3].y), 4);
  }));

  // Played on to well past three seconds (the editor keeps up with the
  // clock at up to eight ticks a frame), then Keep and Ctrl+S: the document
  // holds the crates at rest on the Ground, which has not moved.
  ed.tap(XK_space);
  ed.frames(10);
  std::this_thread::sleep_until(played + std::chrono::seconds(6));
  ed.tap(XK_space);
  const Pixel keep = toolbar_icon("check", 2), stop = toolbar_icon("stop", 2);
  const auto kept = [&](std::vector<mvl_vec3>& out) {
    const std::vector<std::string> pos = scene_positions(read_text(np.scene));
    ASSERT_EQ(pos.size(), 5u) << read_text(np.scene);
    EXPECT_EQ(pos[0], "0 -0.5 0");
    out.assign(4, mvl_vec3{});
    for (int i = 0; i < 4; ++i) {
      mvl_vec3& p = out[size_t(i)];
      ASSERT_EQ(std::sscanf(pos[size_t(i) + 1].c_str(), "%f %f %f", &p.x, &p.y, &p.z), 3) << pos[size_t(i) + 1];
    }
  };
  ed.click(keep.x, keep.y);
  ASSERT_TRUE(save(ed, np.scene));
  std::vector<mvl_vec3> at_rest;
  kept(at_rest);
  ASSERT_EQ(at_rest.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    const mvl_vec3 p = at_rest[size_t(i)];
    EXPECT_NEAR(p.x, kCrateStart[i].x, 0.01f) << i;
    EXPECT_GE(p.y, kRestLow) << i;
    EXPECT_LT(p.y, kRestHigh) << i << ": the in-house engine's contact holds a crate a hair into the Ground";
    EXPECT_NEAR(p.z, 0.0f, 0.01f) << i;
  }
  // Half a second more of play moves no crate by 0.005: slower than 0.01.
  ed.tap(XK_space);
  ed.frames(10);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ed.tap(XK_space);
  ed.click(keep.x, keep.y);
  ed.click(stop.x, stop.y);
  ASSERT_TRUE(save(ed, np.scene));
  std::vector<mvl_vec3> later;
  kept(later);
  ASSERT_EQ(later.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(later[size_t(i)].x, at_rest[size_t(i)].x, 0.005f) << i;
    EXPECT_NEAR(later[size_t(i)].y, at_rest[size_t(i)].y, 0.005f) << i;
    EXPECT_NEAR(later[size_t(i)].z, at_rest[size_t(i)].z, 0.005f) << i;
  }
  ed.tap(XK_Escape);
  EXPECT_EQ(ed.wait_exit(), 0) << ed.err();
}

TEST(EditorEndToEnd, SlateTurnsTheStatusBand) {
  NoProject np;
  // Where the Theme choice sits once Settings is open, from the UI drawn headless.
  EditorUiRig r;
  r.frame();
  const EditorUiRig::Point settings = r.icon_centre("settings");
  r.click(settings);
  std::vector<EditorUiRig::Rect> fields;
  for (const EditorUiRig::Rect& q : r.rects(r.style().field_bg)) {
    if (q.x >= 1094.0f && q.w > 20.0f) fields.push_back(q);
  }
  ASSERT_EQ(fields.size(), 5u);  // UI size, Theme, Cam speed, Gizmo px, Snap step
  const EditorUiRig::Point theme = fields[1].centre();

  EditorProcess ed(np.options());
  ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
  EXPECT_EQ(ed.grab().at(700, 800), 0x141414u);  // the default bar background
  ed.click(int(settings.x), int(settings.y));
  ed.click(int(theme.x), int(theme.y));
  ed.move(10, 400);
  ed.tap(XK_End);
  ed.tap(XK_Return);
  Picture pic;
  EXPECT_TRUE(ed.wait_picture([](const Picture& p) { return p.at(700, 800) == 0x221d19u; }, &pic))
      << std::hex << pic.at(700, 800);
  pic.save("e2e_slate.png");
  ed.tap(XK_Escape);
  EXPECT_EQ(ed.wait_exit(), 0);
  // The theme is a preference: the next run starts in it.
  EXPECT_NE(read_text(np.dir.file(".config/morvelan/prefs.txt")).find("theme 2\n"), std::string::npos);
  EditorProcess again(np.options());
  ASSERT_TRUE(again.attach());
  EXPECT_TRUE(again.wait_picture([](const Picture& p) { return p.at(700, 800) == 0x221d19u; }));
  again.tap(XK_Escape);
  EXPECT_EQ(again.wait_exit(), 0);
}

TEST(EditorEndToEnd, UnsavedWorkIsAskedForOnceBeforeItIsLost) {
  struct Case {
    const char* name;
    bool close_button;  // else Escape
    bool save_first;
  };
  const Case cases[] = {
      {"Escape twice", false, false},
      {"the close button twice", true, false},
      {"Escape after Ctrl+S", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoProject np;
    EditorProcess ed(np.options());
    ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
    ed.chord(XK_z, {XK_Control_L});  // crate3 goes: the document differs from its file
    if (c.save_first) {
      ASSERT_TRUE(save(ed, np.scene));
    }
    const std::string saved = read_text(np.scene);
    const auto ask = [&] {
      if (c.close_button) {
        ed.close_window();
        ed.frames(3);
      } else {
        ed.tap(XK_Escape);
      }
    };
    const auto status_band_marks = [&] {
      const Picture pic = ed.grab();
      int n = 0;  // between the left text and the right one
      for (int x = 400; x < 1250; ++x) n += pic.at(x, 797) != 0x141414u;
      return n;
    };
    EXPECT_EQ(status_band_marks(), 0);
    ask();
    if (!c.save_first) {
      EXPECT_TRUE(ed.frames(5)) << "the first request ended the run";
      EXPECT_TRUE(ed.running());
      EXPECT_GT(status_band_marks(), 0) << "no notice";
      ask();  // within 3 s: quits without saving
    }
    EXPECT_EQ(ed.wait_exit(), 0) << ed.err();
    EXPECT_EQ(read_text(np.scene), saved);
    EXPECT_EQ(ed.out().find("saved "), c.save_first ? ed.out().find("saved " + np.scene) : std::string::npos);
  }
}

TEST(EditorEndToEnd, StartUpFailuresSayWhy) {
  {
    TempDir home;
    fs::create_directories(home.file("no shaders"));
    EditorProcess::Options o = EditorProcess::with_home(home.path());
    o.env = {{"MVL_SHADER_DIR", home.file("no shaders")}};
    EditorProcess ed(o);
    EXPECT_EQ(ed.wait_exit(), 1) << ed.err();
    ASSERT_FALSE(ed.lines().empty());
    EXPECT_EQ(ed.lines().back().rfind("renderer failed: ", 0), 0u) << ed.out();
    EXPECT_GT(ed.lines().back().size(), std::string("renderer failed: ").size());
  }
  {
    TempDir home;
    EditorProcess::Options o = EditorProcess::with_home(home.path());
    o.env = {{"DISPLAY", ":4999"}};
    EditorProcess ed(o);
    EXPECT_EQ(ed.wait_exit(), 1) << ed.err();
    ASSERT_FALSE(ed.lines().empty());
    EXPECT_EQ(ed.lines().back(), "window failed: cannot open X display \":4999\"");
  }
  {
    TempDir home;
    EditorProcess::Options o = EditorProcess::with_home(home.path());
    o.args = {"no/such/scene.morvelan", "ignored"};
    EditorProcess ed(o);
    ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
    const std::vector<std::string> lines = ed.lines();
    ASSERT_GE(lines.size(), 4u) << ed.out();
    EXPECT_EQ(lines[1], "could not load no/such/scene.morvelan: cannot open 'no/such/scene.morvelan'");
    // The project's scene replaces it on the first frame.
    EXPECT_EQ(lines[3], "project: " + home.file("morvelan/projects/Untitled/scenes/main.morvelan"));
    ed.tap(XK_Escape);
    EXPECT_EQ(ed.wait_exit(), 0) << ed.err();
  }
}


// Started from a folder that has no shaders, without MVL_SHADER_DIR, as a
// shortcut or a shell anywhere starts it: the shaders the build put beside
// the executable's folder are found and the window opens.
TEST(EditorEndToEnd, StartsFromAnyFolder) {
  TempDir home;
  fs::create_directories(home.file("elsewhere"));
  EditorProcess::Options o = EditorProcess::with_home(home.path());
  o.unset = {"MVL_SHADER_DIR"};
  o.cwd = home.file("elsewhere");
  EditorProcess ed(o);
  ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
  EXPECT_TRUE(ed.wait_output("editor up: 1440x810"));
  ed.tap(XK_Escape);
  EXPECT_EQ(ed.wait_exit(), 0) << ed.err();
}

// The scene file's node blocks with that name, in file order.
std::vector<std::string> blocks_named(const std::string& text, const std::string& name) {
  std::vector<std::string> out;
  for (size_t at = text.find("\nnode "); at != std::string::npos; at = text.find("\nnode ", at + 1)) {
    const size_t end = text.find("\nend\n", at);
    const std::string block = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (block.find("\n  name " + name + "\n") != std::string::npos) out.push_back(block);
  }
  return out;
}

// The floats of a block's line with that key.
std::vector<float> floats_of(const std::string& block, const std::string& key) {
  std::vector<float> out;
  const size_t at = block.find("\n  " + key + " ");
  if (at == std::string::npos) return out;
  const char* p = block.c_str() + at + 4 + key.size();
  char* end = nullptr;
  for (float f = std::strtof(p, &end); end != p; f = std::strtof(p, &end)) {
    out.push_back(f);
    p = end;
  }
  return out;
}

uint32_t rgb_of(mvl_vec3 colour) {
  const uint32_t abgr = mvl::pack_colour(colour);
  return (abgr & 0xffu) << 16 | (abgr & 0xff00u) | (abgr >> 16 & 0xffu);
}

// Whether a pixel within 2 of (x, y) has the colour.
bool shows_near(const Picture& pic, Pixel p, uint32_t rgb, int tolerance = 10) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx)
      if (near_colour(pic.at(p.x + dx, p.y + dy), rgb, tolerance)) return true;
  return false;
}

// The gizmo of one selected node as the editor draws it at start-up: the
// window pixels of each line's middle and end, and its colour.
struct GizmoLine {
  int32_t handle = 0;
  Pixel middle, end;
  uint32_t rgb = 0;
};
std::vector<GizmoLine> start_gizmo(const char* node, int32_t mode) {
  EditorRig rig(kDefaultScene);
  rig.host_camera();
  mvl_editor_camera_viewport_rect(rig.ed, float(kViewX), float(kViewY), float(kViewW), float(kViewH));
  mvl_prefs prefs;
  mvl_prefs_default(&prefs);
  mvl_editor_gizmo_size(rig.ed, prefs.gizmo_px);
  mvl_editor_gizmo_mode(rig.ed, mode);
  mvl_editor_select(rig.ed, mvl_doc_find(rig.doc, node), 0);
  std::vector<mvl_gizmo_line> lines(mvl_editor_gizmo_lines(rig.ed, nullptr, 0));
  lines.resize(mvl_editor_gizmo_lines(rig.ed, lines.data(), uint32_t(lines.size())));
  std::vector<GizmoLine> out;
  for (const mvl_gizmo_line& l : lines) {
    GizmoLine g;
    g.handle = l.handle;
    g.middle = view_pixel({(l.start.x + l.end.x) / 2, (l.start.y + l.end.y) / 2, (l.start.z + l.end.z) / 2});
    g.end = view_pixel(l.end);
    g.rgb = rgb_of(l.color);
    out.push_back(g);
  }
  return out;
}
// The first line of a handle: an axis' shaft from the centre to its tip.
GizmoLine shaft(const std::vector<GizmoLine>& lines, int32_t handle) {
  for (const GizmoLine& l : lines)
    if (l.handle == handle) return l;
  ADD_FAILURE() << "no line of handle " << handle;
  return {};
}

// The hierarchy, the gizmo and the viewport routing in one run on the
// default scene: a row click selects and the gizmo shows, Ctrl+D and Delete
// as seen in the saved file, Rotate's rings, an axis drag undone, F2's
// rename, and an Alt drag that only turns the camera.
TEST(EditorEndToEnd, TheNodePanelsAndTheViewportTakeTheMouse) {
  // Where the rows are, from the UI drawn headless: a row's label, and a
  // point of the row right of it.
  EditorUiRig r;
  r.frame();
  const auto row_of = [&](const char* label) {
    const std::vector<EditorUiRig::Point> at = r.text_places(label, r.style().text);
    EXPECT_EQ(at.size(), 1u) << label;
    return at.empty() ? Pixel{} : Pixel{int(at[0].x) + 10, int(at[0].y) + 6};
  };
  const Pixel ground_row = row_of("Ground"), crate1_row = row_of("crate1");
  const Pixel ground_fill = {ground_row.x + int(r.text_width("Ground")) + 20, ground_row.y};
  const std::vector<GizmoLine> ground_move = start_gizmo("Ground", 0);
  const std::vector<GizmoLine> crate_move = start_gizmo("crate1", 0), crate_rotate = start_gizmo("crate1", 1);
  const GizmoLine ground_y = shaft(ground_move, 2);
  mvl_vec3 drawn{};  // crate1's automatic colour
  {
    EditorRig rig(kDefaultScene);
    ASSERT_TRUE(mvl_editor_node_color(rig.ed, mvl_doc_find(rig.doc, "crate1"), &drawn));
  }
  ASSERT_EQ(ground_y.rgb, 0x59d94du);  // 0xFF4DD959 in the UI's byte order

  NoProject np;
  EditorProcess ed(np.options());
  ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
  const Picture before = ed.grab();
  EXPECT_FALSE(shows_near(before, ground_y.middle, ground_y.rgb));

  // The first row: filled with the selection colour, the gizmo's Y axis up.
  ed.click(ground_row.x, ground_row.y);
  Picture pic;
  EXPECT_TRUE(ed.wait_picture(
      [&](const Picture& p) {
        return near_colour(p.at(ground_fill.x, ground_fill.y), 0x2c5d87u) && shows_near(p, ground_y.middle, ground_y.rgb);
      },
      &pic))
      << std::hex << pic.at(ground_fill.x, ground_fill.y);
  pic.save("e2e_first_row.png");

  // Ctrl+D on crate1: two blocks, the copy with the colour the crate is
  // drawn with, where the source's is automatic; Delete takes the copy away.
  ed.click(crate1_row.x, crate1_row.y);
  ed.chord(XK_d, {XK_Control_L});
  ASSERT_TRUE(save(ed, np.scene));
  std::vector<std::string> crates = blocks_named(read_text(np.scene), "crate1");
  ASSERT_EQ(crates.size(), 2u) << read_text(np.scene);
  EXPECT_EQ(crates[0].find("\n  color "), std::string::npos) << crates[0];
  const std::vector<float> copy_colour = floats_of(crates[1], "color");
  ASSERT_EQ(copy_colour.size(), 3u) << crates[1];
  EXPECT_NEAR(copy_colour[0], drawn.x, 1e-6f);
  EXPECT_NEAR(copy_colour[1], drawn.y, 1e-6f);
  EXPECT_NEAR(copy_colour[2], drawn.z, 1e-6f);
  ed.tap(XK_Delete);
  ASSERT_TRUE(save(ed, np.scene));
  crates = blocks_named(read_text(np.scene), "crate1");
  ASSERT_EQ(crates.size(), 1u) << read_text(np.scene);
  EXPECT_EQ(crates[0].find("\n  color "), std::string::npos);

  // E: Rotate's rings, and none of Move's plane squares.
  ed.click(crate1_row.x, crate1_row.y);
  const auto shown = [](const Picture& p, const std::vector<GizmoLine>& lines, int32_t first, int32_t last) {
    int n = 0;
    for (const GizmoLine& l : lines) n += l.handle >= first && l.handle <= last && shows_near(p, l.middle, l.rgb);
    return n;
  };
  int squares = 0;
  for (const GizmoLine& l : crate_move) squares += l.handle >= 4;
  EXPECT_TRUE(ed.wait_picture([&](const Picture& p) { return shown(p, crate_move, 4, 6) > squares / 2; }, &pic))
      << shown(pic, crate_move, 4, 6) << " of " << squares;
  ed.tap(XK_e);
  EXPECT_TRUE(ed.wait_picture(
      [&](const Picture& p) {
        return shown(p, crate_move, 4, 6) == 0 && shown(p, crate_rotate, 1, 3) > int(crate_rotate.size()) / 2;
      },
      &pic))
      << shown(pic, crate_move, 4, 6) << " squares, " << shown(pic, crate_rotate, 1, 3) << " of "
      << crate_rotate.size() << " ring lines";
  pic.save("e2e_rotate_rings.png");

  // Back to Move: crate1's X tip dragged 120 px right moves it along x
  // alone, and Ctrl+Z puts it back.
  ed.tap(XK_w);
  const Pixel tip = shaft(crate_move, 1).end;
  ed.drag(tip.x, tip.y, tip.x + 120, tip.y);
  ASSERT_TRUE(save(ed, np.scene));
  crates = blocks_named(read_text(np.scene), "crate1");
  ASSERT_EQ(crates.size(), 1u);
  const std::vector<std::string> moved = scene_positions(crates[0]);
  ASSERT_EQ(moved.size(), 1u) << crates[0];
  float x = 0, y = 0, z = 0;
  ASSERT_EQ(std::sscanf(moved[0].c_str(), "%f %f %f", &x, &y, &z), 3) << moved[0];
  EXPECT_GT(x, -0.6f + 0.1f) << moved[0];
  EXPECT_EQ(moved[0].substr(moved[0].find(' ')), " 1.9 0") << "only x changes";
  ed.chord(XK_z, {XK_Control_L});
  ASSERT_TRUE(save(ed, np.scene));
  crates = blocks_named(read_text(np.scene), "crate1");
  ASSERT_EQ(crates.size(), 1u);
  EXPECT_EQ(scene_positions(crates[0]), std::vector<std::string>{"-0.6 1.9 0"});

  // F2 renames the selected crate: the typing replaces the whole name.
  ed.tap(XK_F2);
  for (KeySym k : {XK_b, XK_o, XK_x, XK_Return}) ed.tap(k);
  ASSERT_TRUE(save(ed, np.scene));
  EXPECT_EQ(blocks_named(read_text(np.scene), "crate1").size(), 0u) << read_text(np.scene);
  EXPECT_EQ(blocks_named(read_text(np.scene), "box").size(), 1u) << read_text(np.scene);
  const std::string renamed = read_text(np.scene);

  // An Alt+left drag across the crates turns the camera and moves no node.
  const Picture still = ed.grab();
  const Pixel from = view_pixel(kCrateStart[1]), to = view_pixel(kCrateStart[3]);
  ed.key(XK_Alt_L, true);
  ed.frames(1);
  ed.drag(from.x, from.y, to.x, to.y);
  ed.key(XK_Alt_L, false);
  ed.frames(2);
  const Picture turned = ed.grab();
  int changed = 0;
  for (int i = 0; i < 4; ++i) {
    const Pixel p = view_pixel(kCrateStart[i]);
    changed += !near_colour(turned.at(p.x, p.y), still.at(p.x, p.y), 8);
  }
  EXPECT_GT(changed, 0) << "the camera did not turn";
  ASSERT_TRUE(save(ed, np.scene));
  EXPECT_EQ(read_text(np.scene), renamed);
  ed.tap(XK_Escape);
  EXPECT_EQ(ed.wait_exit(), 0) << ed.err();
}


// Input as a user's tools send it, and a colour that outlives a restart:
// a click on the Rotate button and a Ctrl+S whose presses and releases
// arrive at once (xdotool, a quick hand at thirty frames a second) each act
// once, and so does a Ctrl+S held for many frames; Escape in a rename
// cancels the rename and quits nothing; a crate keeps its automatic colour
// after the scene is saved without the node before it and opened again.
TEST(EditorEndToEnd, QuickInputActsOnceAndColoursOutliveARestart) {
  EditorUiRig r;
  r.frame();
  const std::vector<EditorUiRig::Point> crate1_at = r.text_places("crate1", r.style().text);
  const std::vector<EditorUiRig::Point> crate0_at = r.text_places("crate0", r.style().text);
  ASSERT_EQ(crate1_at.size(), 1u);
  ASSERT_EQ(crate0_at.size(), 1u);
  const Pixel crate1_row = {int(crate1_at[0].x) + 10, int(crate1_at[0].y) + 6};
  const Pixel crate0_row = {int(crate0_at[0].x) + 10, int(crate0_at[0].y) + 6};
  const Pixel rotate = toolbar_icon("rotate");
  const std::vector<GizmoLine> crate_move = start_gizmo("crate1", 0), crate_rotate = start_gizmo("crate1", 1);
  const auto shown = [](const Picture& p, const std::vector<GizmoLine>& lines, int32_t first, int32_t last) {
    int n = 0;
    for (const GizmoLine& l : lines) n += l.handle >= first && l.handle <= last && shows_near(p, l.middle, l.rgb);
    return n;
  };
  const auto saves = [](const EditorProcess& ed) {
    size_t n = 0;
    const std::string out = ed.out();
    for (size_t at = out.find("saved "); at != std::string::npos; at = out.find("saved ", at + 1)) ++n;
    return n;
  };

  NoProject np;
  Pixel crate_at[3];
  uint32_t colour[3];
  {
    EditorProcess ed(np.options());
    ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
    const Picture first = ed.grab();
    for (int i = 0; i < 3; ++i) {
      crate_at[i] = view_pixel(kCrateStart[i + 1]);
      colour[i] = first.at(crate_at[i].x, crate_at[i].y);
    }
    ed.click(crate1_row.x, crate1_row.y);
    ed.instant_click(rotate.x, rotate.y);
    Picture pic;
    EXPECT_TRUE(ed.wait_picture(
        [&](const Picture& p) {
          return shown(p, crate_move, 4, 6) == 0 && shown(p, crate_rotate, 1, 3) > int(crate_rotate.size()) / 2;
        },
        &pic))
        << "an instant click on Rotate did not switch the gizmo";

    // Ctrl+S sent at once saves once; held for ten frames, once more.
    ed.instant_chord(XK_s, {XK_Control_L});
    ASSERT_TRUE(ed.wait_output("saved " + np.scene + "\n"));
    ed.frames(5);
    EXPECT_EQ(saves(ed), 1u);
    ed.chord(XK_s, {XK_Control_L}, 10);
    ed.frames(5);
    EXPECT_EQ(saves(ed), 2u) << ed.out();

    // F2, a new name typed, Escape: the rename is cancelled and the editor
    // runs on, although nothing is unsaved.
    ed.tap(XK_F2);
    for (KeySym k : {XK_z, XK_z}) ed.tap(k);
    ed.tap(XK_Escape);
    EXPECT_TRUE(ed.frames(5)) << "Escape in the rename quit the editor";
    EXPECT_TRUE(ed.running());
    ASSERT_TRUE(save(ed, np.scene));
    EXPECT_EQ(blocks_named(read_text(np.scene), "crate1").size(), 1u) << read_text(np.scene);
    EXPECT_EQ(read_text(np.scene).find("zz"), std::string::npos) << read_text(np.scene);

    // crate0 goes, so that the crates after it are made in other places of
    // the render scene when the file is opened again.
    ed.click(crate0_row.x, crate0_row.y);
    ed.tap(XK_Delete);
    ASSERT_TRUE(save(ed, np.scene));
    ed.tap(XK_Escape);
    EXPECT_EQ(ed.wait_exit(), 0) << ed.err();
  }
  EditorProcess again(np.options());
  ASSERT_TRUE(again.attach()) << again.out() << again.err();
  const Picture pic = again.grab();
  pic.save("e2e_colours_after_restart.png");
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(near_colour(pic.at(crate_at[i].x, crate_at[i].y), colour[i], 3))
        << "crate" << i + 1 << std::hex << ": " << pic.at(crate_at[i].x, crate_at[i].y) << " was " << colour[i];
  }
  again.tap(XK_Escape);
  EXPECT_EQ(again.wait_exit(), 0) << again.err();
}

// Five Ctrl+Shift+N sent inside one frame make five nodes, and five Ctrl+Z
// sent inside one frame undo all five: every press acts once, however many
// fall between two frames.
TEST(EditorEndToEnd, FivePressesInOneFrameActFiveTimes) {
  NoProject np;
  EditorProcess ed(np.options());
  ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
  ed.instant_chord(XK_n, {XK_Control_L, XK_Shift_L}, 5);
  ASSERT_TRUE(save(ed, np.scene));
  EXPECT_EQ(blocks_named(read_text(np.scene), "GameObject").size(), 5u) << read_text(np.scene);
  ed.instant_chord(XK_z, {XK_Control_L}, 5);
  ASSERT_TRUE(save(ed, np.scene));
  EXPECT_EQ(blocks_named(read_text(np.scene), "GameObject").size(), 0u) << read_text(np.scene);
  EXPECT_EQ(blocks_named(read_text(np.scene), "crate3").size(), 1u) << "undid more than the five";
  ed.tap(XK_Escape);
  EXPECT_EQ(ed.wait_exit(), 0) << ed.err();
}

// The Game view renders through the scene's main camera: a red box that
// only it looks at fills the middle of the view.
TEST(EditorEndToEnd, TheGameViewLooksThroughTheMainCamera) {
  NoProject np;
  write_text(np.scene,
             "morvelan-scene 1\nnext-id 3\n"
             "\nnode 1\n  name Eye\n  tag MainCamera\n  pos 40 1 0\n  nobody 1\n  hidden 1\nend\n"
             "\nnode 2\n  name Red\n  pos 40 1 -6\n  extent 1.5 1.5 1.5\n  nobody 1\n  color 1 0 0\nend\n");
  EditorUiRig r;
  r.frame();
  std::vector<EditorUiRig::Point> tab = r.text_places("Game", r.style().text);
  if (tab.empty()) tab = r.text_places("Game", r.style().text_dim);
  ASSERT_FALSE(tab.empty());
  const auto red = [](uint32_t c) {
    const uint32_t R = c >> 16 & 0xff, G = c >> 8 & 0xff, B = c & 0xff;
    return R > 40 && R > 2 * G && R > 2 * B;
  };
  const int cx = kViewX + kViewW / 2, cy = kViewY + kViewH / 2;

  EditorProcess ed(np.options());
  ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
  EXPECT_FALSE(red(ed.grab().at(cx, cy)));  // the editor camera looks elsewhere
  ed.click(int(tab[0].x) + 10, int(tab[0].y) + 6);
  Picture pic;
  EXPECT_TRUE(ed.wait_picture([&](const Picture& p) { return red(p.at(cx, cy)); }, &pic))
      << std::hex << pic.at(cx, cy);
  pic.save("e2e_game_view.png");
  ed.tap(XK_Escape);
  EXPECT_EQ(ed.wait_exit(), 0) << ed.err();
}

}  // namespace
}  // namespace mvl_test
