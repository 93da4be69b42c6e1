// The host callbacks as data on a temporary root: scripts and folders in the
// assets folder, the project list, opening and creating projects with the
// preferences they record, the guard of unsaved work, the mesh names and the
// project settings page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/app_internal.h"
#include "engine/mvl_doc.h"
#include "tests/editor/app_fixture.h"
#include "tests/ui/ui_driver.h"

namespace {

namespace fs = std::filesystem;
using mvl_test::HostRig;
using mvl_test::printed;

// Every file and folder under `dir`, relative and sorted.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

// A folder that mvl_project_list takes for a project.
void project_folder(const std::string& path) {
  for (const char* sub : {"assets", "scenes", "settings"}) fs::create_directories(path + "/" + sub);
}

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    assets = host.dir.file("assets");
    fs::create_directories(assets);
    std::snprintf(mvl::app::g_assets_dir, sizeof mvl::app::g_assets_dir, "%s", assets.c_str());
  }
  HostRig host;
  std::string assets;
};

TEST_F(HostFiles, ScriptIsTheTemplateAndNeverOverwrites) {
  using mvl::app::script_create;
  ASSERT_EQ(script_create("enemy", nullptr), 1);
  const std::string script = mvl_test::read_text(assets + "/enemy.js");
  EXPECT_EQ(script.size(), 178u);
  EXPECT_EQ(script,
            "// A Morvelan behaviour. The engine calls the globals it finds:\n"
            "//   init()   once when play starts\n"
            "//   frame()  every rendered frame\n"
            "\n"
            "function init() {\n"
            "}\n"
            "\n"
            "function frame() {\n"
            "}\n");

  // A script of that name already there keeps its bytes.
  ASSERT_TRUE(mvl_test::write_text(assets + "/enemy.js", "// mine\n"));
  EXPECT_EQ(script_create("enemy", nullptr), 0);
  EXPECT_EQ(mvl_test::read_text(assets + "/enemy.js"), "// mine\n");

  // Into a subfolder only once it exists.
  EXPECT_EQ(script_create("enemies/boss", nullptr), 0);
  ASSERT_EQ(mvl::app::folder_create("enemies", nullptr), 1);
  EXPECT_EQ(mvl::app::folder_create("enemies", nullptr), 0);  // already there
  EXPECT_EQ(script_create("enemies/boss", nullptr), 1);
  EXPECT_EQ(mvl_test::read_text(assets + "/enemies/boss.js").size(), 178u);
  EXPECT_EQ(tree(assets), (std::vector<std::string>{"enemies", "enemies/boss.js", "enemy.js"}));
  EXPECT_TRUE(host.notices.empty());
}

TEST_F(HostFiles, RefusedNamesMakeNothing) {
  struct Case {
    const char* name;
    int32_t script;  // script_create's result, with a notice when 0
    int32_t folder;
  };
  const Case cases[] = {
      {"ok_name-2", 1, 1},
      {"a/../b", 0, 0},
      {"..", 0, 0},
      {".", 0, 0},
      {"a/./b", 0, 0},
      {"/abs", 0, 0},
      {"a//b", 0, 0},
      {"trailing/", 0, 0},
      {"back\\slash", 0, 0},
      {"x.y", 0, 1},      // a dot is no script name, but a folder may have one
      {"with space", 0, 1},
      {"..hidden", 0, 1},
      {"caf\xc3\xa9", 0, 1},
  };
  for (const Case& c : cases) {
    host.notices.clear();
    EXPECT_EQ(mvl::app::script_create(c.name, nullptr), c.script) << c.name;
    EXPECT_EQ(host.notices.size(), c.script == 0 ? 1u : 0u) << c.name;
    host.notices.clear();
    EXPECT_EQ(mvl::app::folder_create(c.name, nullptr), c.folder) << c.name;
    EXPECT_EQ(host.notices.size(), c.folder == 0 ? 1u : 0u) << c.name;
  }
  EXPECT_EQ(tree(assets), (std::vector<std::string>{"..hidden", "caf\xc3\xa9", "ok_name-2", "ok_name-2.js",
                                                    "with space", "x.y"}));
  // Nothing landed beside the assets folder.
  EXPECT_EQ(tree(host.dir.path()).size(), tree(assets).size() + 1);

  // Without a name or an assets folder: nothing, and no notice.
  host.notices.clear();
  EXPECT_EQ(mvl::app::script_create("", nullptr), 0);
  EXPECT_EQ(mvl::app::folder_create(nullptr, nullptr), 0);
  mvl::app::g_assets_dir[0] = '\0';
  EXPECT_EQ(mvl::app::script_create("fine", nullptr), 0);
  EXPECT_EQ(mvl::app::folder_create("fine", nullptr), 0);
  EXPECT_TRUE(host.notices.empty());
}

TEST(HostProjects, ListHoldsTheFirstSixtyFourWholeInByteOrder) {
  HostRig host;
  using mvl::app::project_list;
  EXPECT_EQ(project_list(0, nullptr), nullptr);  // no root yet
  std::vector<std::string> names;
  for (int i = 0; i < 65; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%02d", 64 - i);  // made in reverse order
    names.push_back(name);
    project_folder(host.project_path(name));
  }
  fs::create_directories(host.project_path("not a project"));
  std::sort(names.begin(), names.end());
  std::vector<std::string> listed;
  for (uint32_t i = 0; const char* p = project_list(i, nullptr); ++i) listed.push_back(p);
  ASSERT_EQ(listed.size(), 64u);
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(listed[i], host.project_path(names[i]));

  // A folder added later shows at the next index-0 call; "P64" drops out.
  project_folder(host.project_path("A"));
  EXPECT_EQ(std::string(project_list(0, nullptr)), host.project_path("A"));
  EXPECT_EQ(std::string(project_list(63, nullptr)), host.project_path("P62"));
  EXPECT_EQ(project_list(64, nullptr), nullptr);
}

TEST(HostProjects, LongPathsAreListedWholeOrNotAtAll) {
  HostRig host;
  // A root deep enough that its project's path is 300 characters.
  std::string root = host.dir.path();
  while (root.size() < 233) root += "/" + std::string(60, 'r');
  root += "/" + std::string(294 - root.size(), 's');
  const std::string p300 = root + "/Game";
  ASSERT_EQ(p300.size(), 300u);
  project_folder(p300);
  std::snprintf(mvl::app::g_projects_root, sizeof mvl::app::g_projects_root, "%s", root.c_str());
  ASSERT_NE(mvl::app::project_list(0, nullptr), nullptr);
  EXPECT_EQ(std::string(mvl::app::project_list(0, nullptr)), p300);
  EXPECT_EQ(mvl::app::project_list(1, nullptr), nullptr);

  // One that fills its 512-byte slot may be cut: it is left out.
  std::string deep = root;
  while (deep.size() < 404) deep += "/" + std::string(100, 'd');
  deep += "/" + std::string(505 - deep.size(), 'e');
  ASSERT_EQ((deep + "/Long").size(), 511u);
  project_folder(deep + "/Long");
  project_folder(deep + "/Lon");
  std::snprintf(mvl::app::g_projects_root, sizeof mvl::app::g_projects_root, "%s", deep.c_str());
  ASSERT_NE(mvl::app::project_list(0, nullptr), nullptr);
  EXPECT_EQ(std::string(mvl::app::project_list(0, nullptr)), deep + "/Lon");
  EXPECT_EQ(mvl::app::project_list(1, nullptr), nullptr);
}

TEST(HostProjects, OpeningRecordsTheProjectAndSwitchesEverything) {
  HostRig host;
  using namespace mvl::app;
  host.make_project("Alpha");
  host.make_project("Beta");
  {
    char err[256];
    mvl_project* a = mvl_project_open(host.project_path("Alpha").c_str(), err, sizeof err);
    ASSERT_NE(a, nullptr) << err;
    mvl_project_settings s;
    mvl_project_settings_default(&s);
    s.tick_hz = 50;
    ASSERT_EQ(mvl_project_settings_save(a, &s), 0);
    mvl_project_close(a);
  }
  EXPECT_EQ(printed([] { EXPECT_EQ(project_open(nullptr, nullptr), 0); }), "");

  ASSERT_EQ(project_open(host.project_path("Alpha").c_str(), nullptr), 1);
  EXPECT_EQ(std::string(g_scene_path), host.project_path("Alpha") + "/scenes/main.morvelan");
  EXPECT_EQ(std::string(g_assets_dir), host.project_path("Alpha") + "/assets");
  EXPECT_EQ(host.settings.tick_hz, 50);
  EXPECT_EQ(std::string(host.prefs.last_project), host.project_path("Alpha"));
  EXPECT_EQ(std::string(host.saved_prefs().last_project), host.project_path("Alpha"));

  ASSERT_EQ(open_project_path(host.project_path("Beta").c_str()), 1);
  EXPECT_EQ(std::string(mvl_project_name(g_project)), "Beta");
  EXPECT_EQ(std::string(g_scene_path), host.project_path("Beta") + "/scenes/main.morvelan");
  EXPECT_EQ(host.settings.tick_hz, 60);  // Beta's own settings, not Alpha's
  EXPECT_EQ(std::string(host.saved_prefs().last_project), host.project_path("Beta"));

  // A failed open says why and leaves everything as it was.
  const std::string out = printed([&] { EXPECT_EQ(open_project_path(host.dir.file("nowhere").c_str()), 0); });
  EXPECT_EQ(out.rfind("project: ", 0), 0u) << out;
  EXPECT_EQ(std::string(mvl_project_name(g_project)), "Beta");
  EXPECT_EQ(std::string(host.saved_prefs().last_project), host.project_path("Beta"));
}

TEST(HostProjects, ALastProjectTooLongForThePreferencesIsNotRecorded) {
  HostRig host;
  std::string parent = host.dir.path();
  while (parent.size() < 260) parent += "/" + std::string(50, 'x');
  fs::create_directories(parent);
  host.make_project("Far", parent);
  std::snprintf(host.prefs.last_project, sizeof host.prefs.last_project, "%s", "/old/project");
  ASSERT_EQ(mvl::app::open_project_path((parent + "/Far").c_str()), 1);
  EXPECT_STREQ(host.prefs.last_project, "");
  EXPECT_STREQ(host.saved_prefs().last_project, "");
}

// Preferences and project settings that fail to load are reported and left
// as the user has them: a 69 MB preferences file was read as missing and
// the defaults went over it when a project opened and at exit, and a 69 MB
// settings file came back as defaults without a word. Once the preferences
// load, saving goes on as before.
TEST(HostProjects, FilesThatFailToLoadAreReportedAndLeftAsTheyAre) {
  HostRig host;
  using namespace mvl::app;
  host.make_project("Alpha");
  const std::string prefs_file = host.dir.file("prefs/prefs.txt");
  const std::string settings_file = host.project_path("Alpha") + "/settings/project.txt";
  fs::create_directories(host.dir.file("prefs"));
  ASSERT_TRUE(mvl_test::write_text(prefs_file, "morvelan-prefs 1\ncam-speed 12.5\n"));
  fs::resize_file(prefs_file, 69000000);
  ASSERT_TRUE(mvl_test::write_text(settings_file, "morvelan-project-settings 1\ntick-hz 50\n"));
  fs::resize_file(settings_file, 69000000);

  EXPECT_EQ(printed([&] { load_preferences(host.prefs); }),
            "prefs: " + prefs_file + ": too large to read (over 64 MiB); left as it is and not saved this run\n");
  EXPECT_EQ(host.prefs.cam_speed, 6.0f);
  host.settings.tick_hz = 1;
  std::string out = printed([&] { EXPECT_EQ(project_open(host.project_path("Alpha").c_str(), nullptr), 1); });
  EXPECT_EQ(out, "settings: " + settings_file +
                     ": too large to read (over 64 MiB); left as it is until the settings are changed\n");
  EXPECT_EQ(host.settings.tick_hz, 60);
  EXPECT_EQ(save_preferences(), 0);  // what shutdown does
  EXPECT_EQ(fs::file_size(prefs_file), 69000000u);
  EXPECT_EQ(fs::file_size(settings_file), 69000000u);

  // A readable file is loaded, and saved again as the run goes on.
  ASSERT_TRUE(mvl_test::write_text(prefs_file, "morvelan-prefs 1\ncam-speed 12.5\n"));
  EXPECT_EQ(printed([&] { load_preferences(host.prefs); }), "");
  EXPECT_EQ(host.prefs.cam_speed, 12.5f);
  ASSERT_EQ(project_open(host.project_path("Alpha").c_str(), nullptr), 1);
  EXPECT_EQ(std::string(host.saved_prefs().last_project), host.project_path("Alpha"));
  EXPECT_EQ(host.saved_prefs().cam_speed, 12.5f);
}

TEST(HostProjects, CreatingOpensTheNewProjectAndRefusesAnExistingName) {
  HostRig host;
  using namespace mvl::app;
  ASSERT_EQ(project_create("First", nullptr), 1);
  EXPECT_EQ(std::string(mvl_project_path(g_project)), host.project_path("First"));
  EXPECT_TRUE(fs::is_regular_file(host.project_path("First") + "/scenes/main.morvelan"));
  EXPECT_EQ(std::string(host.saved_prefs().last_project), host.project_path("First"));

  ASSERT_EQ(project_create("Second", nullptr), 1);
  const std::string out = printed([] { EXPECT_EQ(project_create("First", nullptr), 0); });
  EXPECT_EQ(out.rfind("project: ", 0), 0u) << out;
  EXPECT_GT(out.size(), std::string("project: \n").size());
  EXPECT_EQ(std::string(mvl_project_name(g_project)), "Second");
}

// Alpha and Beta under the root, Alpha open and its scene in the frame
// loop's hands, and a document with work its file lacks (the caller
// destroys it).
mvl_doc* unsaved_work_in_alpha(HostRig& host) {
  using namespace mvl::app;
  host.make_project("Alpha");
  host.make_project("Beta");
  EXPECT_EQ(project_open(host.project_path("Alpha").c_str(), nullptr), 1);
  std::snprintf(g_current_scene, sizeof g_current_scene, "%s", g_scene_path);
  mvl_doc* doc = mvl_doc_create();
  g_saved.watch(doc);
  EXPECT_FALSE(g_saved.unsaved());
  mvl_node_desc d;
  mvl_node_desc_default(&d);
  EXPECT_NE(mvl_doc_add(doc, &d), 0u);
  EXPECT_TRUE(g_saved.unsaved());
  return doc;
}

TEST(HostProjects, UnsavedWorkIsAskedForBeforeAnotherProjectTakesOver) {
  HostRig host;
  using namespace mvl::app;
  mvl_doc* doc = unsaved_work_in_alpha(host);

  // Alpha again switches nothing: no question.
  EXPECT_EQ(project_open(host.project_path("Alpha").c_str(), nullptr), 1);
  EXPECT_TRUE(host.notices.empty());

  // The first request is refused with the notice; a second within 3 s goes.
  EXPECT_EQ(project_open(host.project_path("Beta").c_str(), nullptr), 0);
  EXPECT_EQ(host.notices, std::vector<std::string>{kUnsavedOpen});
  EXPECT_EQ(std::string(mvl_project_name(g_project)), "Alpha");
  g_clock += 2.5;
  EXPECT_EQ(project_open(host.project_path("Beta").c_str(), nullptr), 1);
  EXPECT_EQ(std::string(mvl_project_name(g_project)), "Beta");

  // Creating asks before anything is made; later than 3 s asks anew.
  EXPECT_EQ(project_create("Gamma", nullptr), 0);
  EXPECT_FALSE(fs::exists(host.project_path("Gamma")));
  g_clock += 3.5;
  EXPECT_EQ(project_create("Gamma", nullptr), 0);
  EXPECT_FALSE(fs::exists(host.project_path("Gamma")));
  g_clock += 1.0;
  EXPECT_EQ(project_create("Gamma", nullptr), 1);
  EXPECT_EQ(std::string(mvl_project_name(g_project)), "Gamma");
  EXPECT_EQ(host.notices.size(), 3u);

  // Once saved, nothing is asked.
  g_saved.mark_saved();
  host.notices.clear();
  EXPECT_EQ(project_open(host.project_path("Alpha").c_str(), nullptr), 1);
  EXPECT_TRUE(host.notices.empty());
  g_saved.watch(nullptr);
  mvl_doc_destroy(doc);
}

// The notice that refused the switch is about the project left behind: once
// the other project opens, the status bar no longer shows it. A refusal
// that keeps the project keeps its notice.
TEST(HostProjects, ANoticeGoesWithTheProjectItWasAbout) {
  HostRig host;
  using namespace mvl::app;
  mvl_doc* doc = unsaved_work_in_alpha(host);
  EXPECT_EQ(project_open(host.project_path("Beta").c_str(), nullptr), 0);
  EXPECT_EQ(host.shown, kUnsavedOpen);
  g_clock += 1.0;
  EXPECT_EQ(project_open(host.project_path("Beta").c_str(), nullptr), 1);
  EXPECT_EQ(host.shown, "") << "the notice stayed with Beta";

  // The same for a project made new, and for a project that fails to open
  // nothing changes.
  notice("Not saved: %s could not be written", "scene");
  EXPECT_EQ(project_open(host.project_path("Nowhere").c_str(), nullptr), 0);
  EXPECT_EQ(host.shown, "Not saved: scene could not be written");
  g_saved.mark_saved();
  EXPECT_EQ(project_create("Gamma", nullptr), 1);
  EXPECT_EQ(host.shown, "");
  g_saved.watch(nullptr);
  mvl_doc_destroy(doc);
}

TEST(HostMeshes, BuiltInNamesAndTheRest) {
  const char* const names[] = {"Box (builtin)", "Sphere (builtin)", "Capsule (builtin)", "Cylinder (builtin)",
                               "mesh 4", "Plane (builtin)", "mesh 6"};
  for (uint32_t id = 0; id < 7; ++id) EXPECT_STREQ(mvl::app::mesh_name_of(id, nullptr), names[id]) << id;
  EXPECT_STREQ(mvl::app::mesh_name_of(4294967295u, nullptr), "mesh 4294967295");
}

TEST(HostSavedMark, TheTextDecidesNotTheHistory) {
  mvl::app::SavedMark mark;
  EXPECT_FALSE(mark.unsaved());  // nothing watched
  mvl_doc* doc = mvl_doc_create();
  mark.watch(doc);
  mvl_node_desc d;
  mvl_node_desc_default(&d);
  std::snprintf(d.name, sizeof d.name, "one");
  const uint32_t id = mvl_doc_add(doc, &d);
  EXPECT_TRUE(mark.unsaved());
  // Undone, the text still names the next id: that is work a save would write.
  mvl_doc_undo(doc);
  EXPECT_TRUE(mark.unsaved());
  mvl_doc_redo(doc);
  mark.mark_saved();
  EXPECT_FALSE(mark.unsaved());
  // Set and set back: the text is the saved one again.
  d.pos.y = 3.0f;
  ASSERT_EQ(mvl_doc_set(doc, id, &d), 0);
  EXPECT_TRUE(mark.unsaved());
  d.pos.y = 0.0f;
  ASSERT_EQ(mvl_doc_set(doc, id, &d), 0);
  EXPECT_FALSE(mark.unsaved());

  // A capture put back outside the history, as a stopped run does, is seen
  // once the host says the document may have changed.
  mvl_doc_state* at_play = mvl_doc_state_capture(doc);
  d.pos.y = 3.0f;
  ASSERT_EQ(mvl_doc_set(doc, id, &d), 0);
  mark.mark_saved();  // saved while the run went on
  mvl_doc_state_restore(doc, at_play);
  mark.forget();
  EXPECT_TRUE(mark.unsaved());
  mvl_doc_state_free(at_play);
  mvl_doc_destroy(doc);
}

TEST(HostSavedMark, DiscardPromptWantsASecondRequestWithinThreeSeconds) {
  struct Case {
    std::vector<double> requests;
    std::vector<bool> confirmed;
  };
  const Case cases[] = {
      {{10.0}, {false}},
      {{10.0, 12.9}, {false, true}},
      {{10.0, 13.0}, {false, true}},
      {{10.0, 13.5}, {false, false}},
      {{10.0, 13.5, 14.0}, {false, false, true}},
      {{10.0, 11.0, 11.5}, {false, true, false}},  // a confirmation is used up
      {{10.0, 9.0}, {false, false}},               // a clock set back asks anew
  };
  for (const Case& c : cases) {
    mvl::app::DiscardPrompt prompt;
    for (size_t i = 0; i < c.requests.size(); ++i) {
      EXPECT_EQ(prompt.confirm(c.requests[i]), c.confirmed[i]) << "request " << i << " at " << c.requests[i];
    }
  }
}

// The page as the Settings panel draws it: a panel at the top left of an
// 800 x 600 frame on the box font.
class HostSettingsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    host.make_project("Game");
    ASSERT_EQ(mvl::app::project_open(host.project_path("Game").c_str(), nullptr), 1);
    mvl::app::g_ui_for_settings = ui.ui();
  }
  void frame() {
    ui.frame([](mvl_ui* u) {
      mvl_ui_panel_begin(u, 0, 0, 400, 600, nullptr);
      mvl::app::draw_project_settings(nullptr);
      mvl_ui_panel_end(u);
    });
  }
  // Clicks the field at height y, types the text and ends with Return.
  void enter(float y, const char32_t* text) {
    ui.mouse(200, y).left(false);
    frame();
    ui.left(true);
    frame();
    ui.left(false);
    frame();
    ui.type(text);
    frame();
    ui.input().key_return = 1;
  }
  std::string settings_file() { return mvl_test::read_text(host.project_path("Game") + "/settings/project.txt"); }

  HostRig host;
  mvl_test::UiDriver ui;
};

TEST_F(HostSettingsPage, TickHzIsRoundedAndSavedInTheSameFrame) {
  // The row of "Tick Hz": the one whose edit changes the tick rate alone.
  float row = -1;
  for (float y = 2; y < 120 && row < 0; y += 3) {
    mvl_project_settings_default(&host.settings);
    const mvl_project_settings before = host.settings;
    enter(y, U"30.4");
    frame();
    ui.input().key_escape = 1;
    frame();
    if (host.settings.tick_hz != before.tick_hz) row = y;
  }
  ASSERT_GT(row, 0) << "no row edits the tick rate";
  mvl_project_settings_default(&host.settings);
  mvl_project_settings_save(mvl::app::g_project, &host.settings);
  ASSERT_EQ(settings_file().find("tick-hz"), std::string::npos);

  enter(row, U"30.4");
  frame();  // the Return frame: the value changes and is saved at once
  EXPECT_EQ(host.settings.tick_hz, 30);
  EXPECT_NE(settings_file().find("tick-hz 30\n"), std::string::npos) << settings_file();

  // Another project's page saves into that project only.
  host.make_project("Other");
  ASSERT_EQ(mvl::app::project_open(host.project_path("Other").c_str(), nullptr), 1);
  EXPECT_EQ(host.settings.tick_hz, 60);
  enter(row, U"120");
  frame();
  EXPECT_EQ(host.settings.tick_hz, 120);
  EXPECT_NE(mvl_test::read_text(host.project_path("Other") + "/settings/project.txt").find("tick-hz 120\n"),
            std::string::npos);
  EXPECT_NE(settings_file().find("tick-hz 30\n"), std::string::npos);
}

TEST(HostSettingsPageWithoutProject, DrawsNothing) {
  HostRig host;
  mvl_test::UiDriver ui;
  mvl::app::g_ui_for_settings = ui.ui();
  ui.frame([](mvl_ui*) { mvl::app::draw_project_settings(nullptr); });
  EXPECT_TRUE(ui.quads().empty());
}

}  // namespace
