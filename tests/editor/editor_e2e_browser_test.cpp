// The project browser and the context menus end to end: a second project
// opened from the Projects page, a cube from the create menu saved, undone
// and redone, a model placed from the browser, a script and folders made
// through the project menu, and a camera that the next run's Game view
// looks through. Where to click comes from the editor UI drawn headless in
// the same state.
#include "tests/editor/editor_e2e.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "content/mvl_project.h"
#include "editor/editor_math.h"
#include "editor/editor_ui_project.h"
#include "tests/content/gltf_test_support.h"
#include "tests/editor/editor_e2e_places.h"
#include "tests/editor/editor_ui_fixture.h"
#include "tests/support/test_support.h"

namespace mvl_test {
namespace {

namespace fs = std::filesystem;

// The Project panel's content rectangle in the default layout.
EditorUiRig::Rect project_panel() {
  static EditorUiRig::Rect panel;
  Headless h([](EditorUiRig& r) {
    r.record().bodies.project = [](mvl_editor_ui*, float x, float y, float w, float h) { panel = {x, y, w, h}; };
  });
  return panel;
}

// A pyramid 1 unit wide and high, its node "Crate" standing on the ground
// at x = 2.5: unlike the box its collider would draw, it leaves the top
// corners of its bounds empty.
std::vector<uint8_t> pyramid_glb() {
  const mvl_vec3 apex{0.0f, 0.5f, 0.0f};
  const mvl_vec3 base[4] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}};
  // Counter-clockwise seen from outside, each with its flat normal.
  const mvl_vec3 faces[6][3] = {{base[3], base[2], apex}, {base[2], base[1], apex}, {base[1], base[0], apex},
                                {base[0], base[3], apex}, {base[0], base[1], base[2]}, {base[0], base[2], base[3]}};
  std::vector<float> pos, nrm;
  std::vector<uint32_t> idx;
  for (const auto& f : faces) {
    const mvl_vec3 n = mvl::v_normalize(mvl::v_cross(mvl::v_sub(f[1], f[0]), mvl::v_sub(f[2], f[0])));
    for (const mvl_vec3& v : f) {
      idx.push_back(uint32_t(pos.size() / 3));
      pos.insert(pos.end(), {v.x, v.y, v.z});
      nrm.insert(nrm.end(), {n.x, n.y, n.z});
    }
  }
  gltf_test::Builder b;
  const int p = b.floats(pos, "VEC3", 3), nn = b.floats(nrm, "VEC3", 3), i = b.indices(idx);
  return b.glb("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) +
               ",\"NORMAL\":" + std::to_string(nn) + "},\"indices\":" + std::to_string(i) +
               "}]}],\"nodes\":[{\"name\":\"Crate\",\"mesh\":0,\"translation\":[2.5,0.5,0]}],"
               "\"scenes\":[{\"nodes\":[0]}]");
}

// Ctrl+S, and the line that says it saved.
::testing::AssertionResult save(EditorProcess& ed, const std::string& path) {
  const size_t before = ed.out().size();
  ed.chord(XK_s, {XK_Control_L});
  if (!ed.wait_output("saved " + path + "\n")) return ::testing::AssertionFailure() << ed.out();
  return ed.out().size() > before ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
}

// Where the editor camera of a first start shows a world point.
Pixel view_pixel(mvl_vec3 world) {
  Pixel p;
  EXPECT_TRUE(start_view_pixel(world, &p.x, &p.y));
  return p;
}

void click(EditorProcess& ed, Pixel p, unsigned button = 1) { ed.click(p.x, p.y, button); }

void type(EditorProcess& ed, const char* text) {
  for (const char* c = text; *c != '\0'; ++c) ed.tap(KeySym(*c), 1);
}

// Waits until the file exists, a frame at a time.
bool appears(EditorProcess& ed, const std::string& path) {
  for (int i = 0; i < 100 && !fs::exists(path); ++i)
    if (!ed.frames(1)) return false;
  return fs::exists(path);
}

// The pixels near the dim text colour where the Game view's "No camera"
// text stands (the text is blended over the picture).
int no_camera_marks(const Picture& pic, const EditorUiRig::Rect& box) {
  int n = 0;
  for (int y = int(box.y); y < int(box.y + box.h); ++y)
    for (int x = int(box.x); x < int(box.x + box.w); ++x) n += near_colour(pic.at(x, y), 0x9e9e9e, 6) ? 1 : 0;
  return n;
}

TEST(EditorEndToEndBrowser, ProjectsMenusAndTheBrowserDriveTheEditor) {
  TempDir home;
  const std::string root = home.file("morvelan/projects");
  fs::create_directories(root);
  for (const char* name : {"A", "B"}) {
    char err[256] = "";
    mvl_project* p = mvl_project_create(root.c_str(), name, err, sizeof err);
    ASSERT_NE(p, nullptr) << err;
    mvl_project_close(p);
  }
  const std::string b = root + "/B", scene = b + "/scenes/main.morvelan", assets = b + "/assets";
  fs::create_directories(assets + "/models");
  const std::vector<uint8_t> glb = pyramid_glb();
  write_bytes(assets + "/models/crate.glb", glb.data(), glb.size());

  // Where things are, from the editor UI drawn headless.
  const EditorUiRig::Rect panel = project_panel();
  const Pixel projects_row = text_at("Projects");
  const Pixel b_button = text_at("B", [&](EditorUiRig& r) {
    r.record().project_names = {root + "/A", root + "/B"};
    r.record().browser_page = 1;
  });
  const Pixel hierarchy_space = kHierarchySpace;
  const Pixel cube_row = menu_row(&mvl_editor_ui::create_menu, hierarchy_space, "3D Object: Cube");
  const Pixel camera_row = menu_row(&mvl_editor_ui::create_menu, hierarchy_space, "Camera");
  // The project menu opens over an empty part of the file list.
  const Pixel list_space{int(panel.x + panel.w - 60.0f), int(panel.y + panel.h - 40.0f)};
  const Pixel script_row = menu_row(&mvl_editor_ui::project_menu, list_space, "Create: Script");
  const Pixel folder_row = menu_row(&mvl_editor_ui::project_menu, list_space, "Create: Folder");
  const std::vector<std::string> model_list = {"models/crate.glb"};
  const auto with_models = [&](EditorUiRig& r) { r.paths(model_list); };
  const Pixel models_row = text_at("models", with_models);
  const Pixel crate_row = text_at("crate.glb", [&](EditorUiRig& r) {
    r.paths(model_list);
    mvl::show_folder(r.eu, "models");
  });
  const Pixel place_button = text_at("Place", [&](EditorUiRig& r) {
    r.paths(model_list);
    mvl::show_folder(r.eu, "models");
    mvl::select_asset(r.eu, 0);
  });
  const Pixel assets_crumb = text_at("Assets");
  Pixel script_field, create_button, cancel_button;
  {
    Headless h([](EditorUiRig& r) { r.record().script_prompt_open = 1; });
    const auto label = h.r.text_origin("New script:", h.r.style().text_dim);
    ASSERT_TRUE(label.has_value());
    script_field = {int(label->x + 72.0f + 20.0f), int(label->y - 4.0f + 11.0f)};
    create_button = h.text("Create");
    cancel_button = h.text("Cancel");
  }
  const Pixel game_tab = text_at("Game"), scene_tab = text_at("Scene");
  EditorUiRig::Rect no_camera;
  {
    Headless h;
    const Pixel game = h.text("Game");
    h.r.click({float(game.x), float(game.y)});
    const char* text = "No camera in the scene - right click the hierarchy, New Camera";
    const auto at = h.r.text_origin(text, h.r.style().text_dim);
    ASSERT_TRUE(at.has_value());
    no_camera = {at->x, at->y, h.r.text_width(text), 14.0f};
  }

  {
    EditorProcess ed(home.path());
    ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
    ASSERT_FALSE(ed.lines().empty());
    EXPECT_EQ(ed.lines()[0], "project: " + root + "/A");

    // A has the default scene and no camera: the Game view says so.
    click(ed, game_tab);
    Picture pic = ed.grab();
    pic.save("e2e_browser_no_camera.png");
    const int marks = no_camera_marks(pic, no_camera);
    EXPECT_GT(marks, 20);
    click(ed, scene_tab);

    // The Projects page switches to B, whose scene is empty.
    click(ed, projects_row);
    click(ed, b_button);
    ASSERT_TRUE(ed.wait_output("project: " + scene + "\n")) << ed.out();

    // A cube from the create menu of empty hierarchy space.
    const Pixel cube = view_pixel({0.0f, 0.5f, 0.0f});
    const Picture empty = ed.grab();
    empty.save("e2e_browser_empty.png");
    click(ed, hierarchy_space, 3);
    click(ed, cube_row);
    ASSERT_TRUE(save(ed, scene));
    const std::string cube_text = kCubeScene;
    EXPECT_EQ(read_text(scene), cube_text);
    Picture with_cube;
    EXPECT_TRUE(ed.wait_picture(
        [&](const Picture& p) {
          for (int dy = -4; dy <= 4; dy += 4)
            for (int dx = -4; dx <= 4; dx += 4)
              if (near_colour(p.at(cube.x + dx, cube.y + dy), empty.at(cube.x + dx, cube.y + dy), 8)) return false;
          return true;
        },
        &with_cube));
    with_cube.save("e2e_browser_cube.png");

    // Undone it saves an empty scene; redone, the node is back.
    ed.chord(XK_z, {XK_Control_L});
    ASSERT_TRUE(save(ed, scene));
    EXPECT_EQ(read_text(scene), "morvelan-scene 1\nnext-id 2\n");
    ed.chord(XK_y, {XK_Control_L});
    ASSERT_TRUE(save(ed, scene));
    EXPECT_EQ(read_text(scene), cube_text);

    // The model from the browser: its folder, the file, Place. Seen once
    // it is deselected (a click on the sky), it is the pyramid and not a
    // box: its body is drawn, a top corner of its bounds is not.
    const Pixel body = view_pixel({2.2f, 0.15f, 0.2f}), corner = view_pixel({2.95f, 0.95f, 0.45f});
    const Picture before_model = ed.grab();
    click(ed, models_row);
    click(ed, crate_row);
    click(ed, place_button);
    ASSERT_TRUE(save(ed, scene));
    const std::string placed = read_text(scene);
    EXPECT_NE(placed.find("\n  asset models/crate.glb#Crate\n"), std::string::npos) << placed;
    click(ed, Pixel{kViewX + 60, kViewY + 60});
    Picture with_model;
    EXPECT_TRUE(ed.wait_picture(
        [&](const Picture& p) { return !near_colour(p.at(body.x, body.y), before_model.at(body.x, body.y), 8); },
        &with_model));
    with_model.save("e2e_browser_model.png");
    EXPECT_TRUE(near_colour(with_model.at(corner.x, corner.y), before_model.at(corner.x, corner.y), 8))
        << std::hex << with_model.at(corner.x, corner.y) << " " << before_model.at(corner.x, corner.y);

    // "Create: Script" in the assets root writes the template once; a
    // second script of that name leaves the file alone.
    click(ed, assets_crumb);
    const std::string enemy = assets + "/enemy.js";
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      click(ed, list_space, 3);
      click(ed, script_row);
      click(ed, script_field);
      type(ed, "enemy");
      click(ed, create_button);
      if (round == 0) {
        ASSERT_TRUE(appears(ed, enemy));
        const std::string text = read_text(enemy);
        EXPECT_EQ(text.size(), 178u);
        EXPECT_EQ(text.rfind("// A Morvelan behaviour.", 0), 0u);
        write_text(enemy, "// mine\n");
      } else {
        ed.frames(3);
        EXPECT_EQ(read_text(enemy), "// mine\n");
        click(ed, cancel_button);  // the refused prompt stayed open
      }
    }

    // "Create: Folder" twice from the root.
    for (const char* name : {"New Folder", "New Folder 1"}) {
      click(ed, list_space, 3);
      click(ed, folder_row);
      EXPECT_TRUE(appears(ed, assets + "/" + name)) << name;
      EXPECT_TRUE(fs::is_directory(assets + "/" + name)) << name;
      click(ed, assets_crumb);
    }

    // A camera from the create menu, saved with the scene.
    click(ed, hierarchy_space, 3);
    click(ed, camera_row);
    ASSERT_TRUE(save(ed, scene));
    const std::string with_camera = read_text(scene);
    EXPECT_NE(with_camera.find("\n  name Main Camera\n  tag MainCamera\n"), std::string::npos) << with_camera;
    ed.tap(XK_Escape);
    ASSERT_EQ(ed.wait_exit(), 0) << ed.err();
  }

  // The next run opens B, and its Game view looks through the camera.
  EditorProcess ed(home.path());
  ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
  ASSERT_FALSE(ed.lines().empty());
  EXPECT_EQ(ed.lines()[0], "project: " + b);
  ASSERT_TRUE(ed.wait_output("project: " + scene + "\n")) << ed.out();
  click(ed, game_tab);
  const Picture game = ed.grab();
  game.save("e2e_browser_game_camera.png");
  EXPECT_EQ(no_camera_marks(game, no_camera), 0);
  ed.tap(XK_Escape);
  EXPECT_EQ(ed.wait_exit(), 0) << ed.err();
}

}  // namespace
}  // namespace mvl_test
