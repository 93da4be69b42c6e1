// The editor end to end: the first and second runs of a new user, the
// default scene without a project (undo, play, pause, scrub, keep, stop,
// save), the theme on the status band, the unsaved-work rule for Escape and
// the close button, and the failures start-up reports.
#include "tests/editor/editor_e2e.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/mvl_editor.h"
#include "tests/editor/editor_ui_fixture.h"
#include "tests/support/test_support.h"

namespace mvl_test {
namespace {

namespace fs = std::filesystem;

// The crates of the default scene: where they start and where they rest.
const mvl_vec3 kCrateStart[4] = {{-2.0f, 0.6f, 0}, {-0.6f, 1.9f, 0}, {0.8f, 3.2f, 0}, {2.2f, 4.5f, 0}};
mvl_vec3 rest_of(int crate) { return {kCrateStart[crate].x, 0.6f, 0.0f}; }

struct Pixel {
  int x = 0, y = 0;
};
Pixel view_pixel(mvl_vec3 world) {
  Pixel p;
  EXPECT_TRUE(start_view_pixel(world, &p.x, &p.y));
  return p;
}

// Where the editor UI draws a toolbar icon in a given play state, from the
// same UI drawn headless.
Pixel toolbar_icon(const char* icon, int32_t state = 0) {
  EditorUiRig r;
  if (state >= 1) mvl_editor_play(r.ed());
  if (state == 2) mvl_editor_pause(r.ed());
  r.frame();
  const EditorUiRig::Point c = r.icon_centre(icon);
  return {int(c.x), int(c.y)};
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

// The scene file's "pos" lines of the named nodes, in file order.
std::vector<std::string> positions(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = text.find("  pos "); at != std::string::npos; at = text.find("  pos ", at + 1)) {
    out.push_back(text.substr(at + 6, text.find('\n', at) - at - 6));
  }
  return out;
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

  // Keep, Stop, Ctrl+S: the document holds the crates at rest.
  const Pixel keep = toolbar_icon("check", 2), stop = toolbar_icon("stop", 2);
  ed.click(keep.x, keep.y);
  ed.click(stop.x, stop.y);
  ASSERT_TRUE(save(ed, np.scene));
  const std::vector<std::string> pos = positions(read_text(np.scene));
  ASSERT_EQ(pos.size(), 5u) << read_text(np.scene);
  for (int i = 0; i < 4; ++i) {
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(pos[size_t(i) + 1].c_str(), "%f %f %f", &x, &y, &z), 3) << pos[size_t(i) + 1];
    EXPECT_NEAR(x, kCrateStart[i].x, 1e-4f) << i;
    EXPECT_NEAR(y, 0.6f, 1e-3f) << i;
    EXPECT_NEAR(z, 0.0f, 1e-4f) << i;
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

}  // namespace
}  // namespace mvl_test
