// The host's rules as data: where Ctrl+S may write, the scene switch (a run
// stopped first, the project's own assets folder, the ground when a scene
// cannot be read) and the browser's list of scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/app_host.h"
#include "editor/mvl_editor.h"
#include "engine/mvl_doc.h"
#include "tests/editor/app_fixture.h"
#include "tests/editor/editor_fixture.h"

namespace {

namespace fs = std::filesystem;
using mvl::app::SaveTarget;
using Kind = SaveTarget::Kind;

// The answer goes by resolved paths and whole folder names, not by leading text:
// "/p/Game/../Other/a.morvelan" becomes "/p/Other/a.morvelan" and is out, and "/p/GameX" is out
// although it begins with the same letters. The folder is not inside itself, backslashes part
// folders as slashes do, and an empty or null folder holds nothing.
TEST(HostSaveTarget, InsideTheFolderWithDotsResolved) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  const Case cases[] = {
      {"/p/Game/scenes/main.morvelan", "/p/Game", true},
      {"/p/Game", "/p/Game", false},
      {"/p/GameX/a.morvelan", "/p/Game", false},
      {"/p/Game/../Other/a.morvelan", "/p/Game", false},
      {"/p/Game/./scenes/../a.morvelan", "/p/Game/", true},
      {"/p/Game/scenes/../../Game/a.morvelan", "/p/Game", true},
      {"/p/Game/../../../..", "/p/Game", false},
      {"\\p\\Game\\scenes\\a.morvelan", "/p/Game", true},
      {"/p/Game/a.morvelan", "", false},
      {"/p/Game/a.morvelan", nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(mvl::app::path_inside(c.path, c.folder), c.inside) << c.path;
  // A relative path is taken from the current folder.
  const std::string here = fs::current_path().string();
  EXPECT_TRUE(mvl::app::path_inside("scenes/a.morvelan", here.c_str()));
  EXPECT_FALSE(mvl::app::path_inside("../a.morvelan", here.c_str()));
}

TEST(HostSaveTarget, TheSceneThatLoadedUnlessTheSharedSettingsPlaceItOutside) {
  mvl_test::TempDir dir;
  const std::string root = dir.file("Game");
  fs::create_directories(root + "/scenes");
  // Junk will do as content, since the loaded flag is passed in by each case. What counts is that
  // these two files exist, which parts a scene that would not load from one that is missing.
  mvl_test::write_text(root + "/scenes/there.morvelan", "junk");
  mvl_test::write_text(dir.file("outside.morvelan"), "junk");
  struct Case {
    std::string path;
    bool loaded, from_project;
    Kind kind;
  };
  // Being placed outside by the project comes first: root + "/../missing.morvelan" is neither
  // loaded nor there, yet gives outside, not not_loaded. After that a loaded scene may be written,
  // and one that did not load may be written only if it came from the project and no file is there
  // to lose.
  const Case cases[] = {
      {root + "/scenes/main.morvelan", true, true, Kind::file},
      {root + "/scenes/../../outside.morvelan", true, true, Kind::outside},
      {dir.file("outside.morvelan"), true, false, Kind::file},  // the user's own choice on the command line
      {root + "/scenes/missing.morvelan", false, true, Kind::file},  // the first save creates it
      {root + "/scenes/there.morvelan", false, true, Kind::not_loaded},
      {dir.file("outside.morvelan"), false, false, Kind::not_loaded},
      {dir.file("missing.morvelan"), false, false, Kind::not_loaded},
      {root + "/../missing.morvelan", false, true, Kind::outside},
  };
  for (const Case& c : cases) {
    const SaveTarget t = mvl::app::save_target_for(c.path.c_str(), c.loaded, c.from_project, root.c_str());
    EXPECT_EQ(int(t.kind), int(c.kind)) << c.path;
    // The path comes back as it was given, dots included; resolving serves only the decision.
    EXPECT_EQ(t.path, c.path);
  }
  // An empty path gives none even with both flags set.
  EXPECT_EQ(int(mvl::app::save_target_for("", true, true, root.c_str()).kind), int(Kind::none));
  // Without a project nothing is inside one.
  EXPECT_EQ(int(mvl::app::save_target_for((root + "/scenes/missing.morvelan").c_str(), false, false, nullptr).kind),
            int(Kind::not_loaded));
}

// The layout file lies in the projects root, and nowhere when the root does
// not fit its slot: an empty root would put it at the top of the file system.
TEST(HostProjectsRoot, TheLayoutFileLiesInTheRootOrNowhere) {
  using mvl::app::g_projects_root;
  // The longest root that fits: kPathSize - 1 characters and the terminating zero fill the slot
  // exactly. One character more must be refused, not cut to a different folder.
  const std::string fits(mvl::app::kPathSize - 1, 'r');
  struct Case {
    std::string root, kept, layout;
  };
  const Case cases[] = {
      {"/home/u/morvelan/projects", "/home/u/morvelan/projects", "/home/u/morvelan/projects/layout.txt"},
      {fits, fits, fits + "/layout.txt"},
      {fits + "r", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // A known value beforehand shows that a refused root empties the slot instead of leaving the
    // earlier root in place.
    std::snprintf(g_projects_root, sizeof g_projects_root, "%s", "before");
    EXPECT_EQ(mvl::app::take_projects_root(c.root), c.layout) << c.root.size();
    EXPECT_EQ(std::string(g_projects_root), c.kept) << c.root.size();
  }
  // No HostRig lives in this test to clear the root, so it is emptied here for the tests that
  // follow.
  g_projects_root[0] = '\0';
}

// A host on the headless editor rig: no window, renderer or asset front end.
struct HeadlessHost {
  mvl_test::HostRig host;
  mvl_test::EditorRig rig{mvl_test::kDefaultScene};
  mvl::app::Host h;
  HeadlessHost() {
    h.world = rig.world;
    h.scene = rig.scene;
    h.doc = rig.doc;
    h.sync = rig.sync;
    h.editor = rig.ed;
    mvl::app::g_saved.watch(rig.doc);
  }
  // This body runs before the members are destroyed, so the mark lets go of the document while the
  // rig still exists. HostRig's own watch(nullptr) would come too late, because host is declared
  // before rig and so is destroyed after it.
  ~HeadlessHost() { mvl::app::g_saved.watch(nullptr); }
  // The first half of a switch: this sets the project and its paths, and switched() then brings
  // the scene into the document, so tests call them in that order. A failed ASSERT here leaves
  // only this helper, not the test.
  void open(const std::string& path) { ASSERT_EQ(mvl::app::project_open(path.c_str(), nullptr), 1); }
  std::string switched() {
    return mvl_test::printed([&] { mvl::app::switch_scene(h); });
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    uint32_t ids[64];
    const uint32_t n = mvl_doc_nodes(rig.doc, ids, 64);
    for (uint32_t i = 0; i < n; ++i) {
      mvl_node_desc d;
      mvl_doc_get(rig.doc, ids[i], &d);
      out.push_back(d.name);
    }
    return out;
  }
};

TEST(HostSceneSwitch, StopsTheRunThenLoadsTheProjectsScene) {
  HeadlessHost t;
  t.host.make_project("Game");
  const std::string scene = t.host.project_path("Game") + "/scenes/main.morvelan";
  // Replaces the scene the new project came with by a single node "A", which can be told from both
  // the rig's default scene and the fallback "Ground".
  mvl_test::write_text(scene, "morvelan-scene 1\nnext-id 2\n\nnode 1\n  name A\nend\n");
  t.open(t.host.project_path("Game"));
  // Play begins after the project is opened but before the switch, so the switch itself has to end
  // the run.
  mvl_editor_play(t.rig.ed);
  t.rig.play_ticks(10);
  EXPECT_EQ(t.switched(), "project: " + scene + "\n");
  EXPECT_EQ(mvl_editor_state_get(t.rig.ed), 0);
  EXPECT_EQ(t.names(), std::vector<std::string>{"A"});
  // Stopping now restores nothing of the old scene.
  mvl_editor_stop(t.rig.ed);
  EXPECT_EQ(t.names(), std::vector<std::string>{"A"});
  EXPECT_EQ(std::string(mvl::app::g_current_scene), scene);
  EXPECT_EQ(int(t.h.save.kind), int(Kind::file));
  EXPECT_FALSE(mvl::app::g_saved.unsaved());
}

TEST(HostSceneSwitch, TheAssetsFolderIsTheProjectsOwn) {
  HeadlessHost t;
  // A project whose own path holds "/scenes/": cut there, the assets folder
  // would be another folder's.
  fs::create_directories(t.host.project_path("scenes"));
  t.host.make_project("Game", t.host.project_path("scenes"));
  t.open(t.host.project_path("scenes/Game"));
  t.switched();
  // The scene is <root>/scenes/Game/scenes/main.morvelan; cut at its first "/scenes/" it would
  // give <root>/assets.
  EXPECT_EQ(std::string(mvl::app::g_assets_dir), t.host.project_path("scenes/Game") + "/assets");
}

TEST(HostSceneSwitch, AnUnreadableSceneLeavesTheGroundAndNoSaveTarget) {
  HeadlessHost t;
  t.host.make_project("Game");
  const std::string scene = t.host.project_path("Game") + "/scenes/main.morvelan";
  mvl_test::write_text(scene, "not a scene");
  t.open(t.host.project_path("Game"));
  t.switched();
  EXPECT_EQ(t.names(), std::vector<std::string>{"Ground"});
  EXPECT_EQ(int(t.h.save.kind), int(Kind::not_loaded));
  // With the target at not_loaded the save posts a notice and writes nothing, so the user's
  // unreadable file is not replaced by the ground.
  mvl::app::save_scene(t.h);
  EXPECT_EQ(mvl_test::read_text(scene), "not a scene");
  EXPECT_EQ(t.host.notices, std::vector<std::string>{"Not saved: " + scene + " was not loaded"});

  // A scene the settings place outside the project loads, and stays unwritten.
  const std::string outside = t.host.dir.file("shared.morvelan");
  mvl_test::write_text(outside, "morvelan-scene 1\nnext-id 2\n\nnode 1\n  name Shared\nend\n");
  mvl_project_settings s;
  mvl_project_settings_default(&s);
  // Two steps up from <dir>/projects/Game is <dir>, where shared.morvelan lies.
  std::snprintf(s.default_scene, sizeof s.default_scene, "../../shared.morvelan");
  ASSERT_EQ(mvl_project_settings_save(mvl::app::g_project, &s), 0);
  // The settings are read when a project opens, so they are saved first and the same project is
  // opened again. Opening the project already open asks nothing about unsaved work.
  t.open(t.host.project_path("Game"));
  t.switched();
  EXPECT_EQ(t.names(), std::vector<std::string>{"Shared"});
  EXPECT_EQ(int(t.h.save.kind), int(Kind::outside));
  t.host.notices.clear();
  mvl_doc_undo(t.rig.doc);
  mvl::app::save_scene(t.h);
  EXPECT_EQ(t.host.notices.size(), 1u);
  EXPECT_NE(t.host.notices[0].find("lies outside the project"), std::string::npos) << t.host.notices[0];
  EXPECT_EQ(mvl_test::read_text(outside), "morvelan-scene 1\nnext-id 2\n\nnode 1\n  name Shared\nend\n");
}

TEST(HostSceneSwitch, AMissingSceneInsideTheProjectIsCreatedByTheFirstSave) {
  HeadlessHost t;
  t.host.make_project("Game");
  const std::string scene = t.host.project_path("Game") + "/scenes/main.morvelan";
  // With the file gone the load fails as for an unreadable scene, but there is nothing to
  // overwrite, so the target stays writable.
  fs::remove(scene);
  t.open(t.host.project_path("Game"));
  t.switched();
  EXPECT_EQ(t.names(), std::vector<std::string>{"Ground"});
  EXPECT_EQ(mvl_test::printed([&] { mvl::app::save_scene(t.h); }), "saved " + scene + "\n");
  EXPECT_NE(mvl_test::read_text(scene).find("name Ground"), std::string::npos);
  EXPECT_FALSE(mvl::app::g_saved.unsaved());
}

// A save answers the question a quit or an open asked: work done after it
// is asked about anew, however soon the next request comes.
TEST(HostSceneSwitch, ASaveAnswersTheUnsavedQuestion) {
  using namespace mvl::app;
  HeadlessHost t;
  t.host.make_project("Game");
  t.host.make_project("Other");
  t.open(t.host.project_path("Game"));
  t.switched();
  const auto edit = [&](const char* name) {
    mvl_node_desc d;
    mvl_node_desc_default(&d);
    std::snprintf(d.name, sizeof d.name, "%s", name);
    ASSERT_NE(mvl_doc_add(t.rig.doc, &d), 0u);
    ASSERT_TRUE(g_saved.unsaved());
  };
  edit("first");
  // The first request at clock 100 is refused and starts the three seconds in which a second would
  // be confirmed. The open below does the same for its own prompt.
  EXPECT_FALSE(g_quit_prompt.confirm(g_clock));  // Escape: the notice
  EXPECT_EQ(project_open(t.host.project_path("Other").c_str(), nullptr), 0);
  mvl_test::printed([&] { save_scene(t.h); });
  ASSERT_FALSE(g_saved.unsaved());

  edit("second");
  // Clock 101 is still within three seconds of both first requests. Had the save not reset the
  // prompts, the next confirm would return true and the open would drop "second".
  g_clock += 1.0;
  EXPECT_FALSE(g_quit_prompt.confirm(g_clock)) << "a second Escape would quit without the new work";
  t.host.notices.clear();
  EXPECT_EQ(project_open(t.host.project_path("Other").c_str(), nullptr), 0);
  EXPECT_EQ(t.host.notices, std::vector<std::string>{kUnsavedOpen});
  EXPECT_EQ(std::string(mvl_project_name(g_project)), "Game");
}

TEST(HostAssetList, ScriptsOfTheAssetsFolderSortedAndWhole) {
  mvl_test::TempDir dir;
  const std::string a = dir.path();
  const std::string deep8 = "1/2/3/4/5/6/7/8";
  // The extension matches in either case, names and folders that begin with a dot are passed over,
  // and a script eight folders down is found while one nine down is not. The two long names come
  // to 95 and 94 characters with ".js".
  for (const std::string& f : {std::string("b.js"), std::string("sub/A.JS"), std::string(".hidden/c.js"),
                               std::string("sub/.d.js"), std::string("notes.txt"), deep8 + "/ok.js",
                               deep8 + "/9/too_deep.js", mvl_test::concat({std::string(92, 'n'), ".js"}), mvl_test::concat({std::string(91, 'm'), ".js"})}) {
    fs::create_directories(fs::path(a + "/" + f).parent_path());
    mvl_test::write_text(a + "/" + f, "// script\n");
  }
  mvl::app::AssetList list;
  list.rebuild(nullptr, a.c_str());
  std::vector<std::string> got(list.paths(), list.paths() + list.count());
  // 95 characters fill a 96-byte slot, as a cut path would: left out.
  EXPECT_EQ(got, (std::vector<std::string>{deep8 + "/ok.js", "b.js", mvl_test::concat({std::string(91, 'm'), ".js"}), "sub/A.JS"}));
  // A rebuild starts afresh: without a folder the four earlier paths are gone.
  list.rebuild(nullptr, "");
  EXPECT_EQ(list.count(), 0u);
}

}  // namespace
