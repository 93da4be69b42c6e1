// The road of a model from a project's assets folder to the screen, on the
// software driver and without a window: a generated skinned and animated GLB
// is loaded through the front end, placed into a document, drawn through the
// synchroniser and the render scene, then posed and drawn with its joint
// matrices. Both frames go to the test output folder. Hot reload replaces a
// changed model and gives its renderer objects back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "content/mvl_assets.h"
#include "content/mvl_gltf.h"
#include "content/mvl_project.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_engine.h"
#include "engine/mvl_scene.h"
#include "platform/mvl_paths.h"
#include "render/mvl_image.h"
#include "render/mvl_render.h"
#include "tests/content/gltf_test_support.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint32_t kW = 96;
constexpr uint32_t kH = 96;

std::string num(int v) { return std::to_string(v); }

// A bar 0.4 wide from y = 0 to 2 facing +z, skinned to Hip (at the origin,
// the lower half) and Knee (at y = 1, the top edge). The clip "bend" turns
// Knee from the identity at t = 0 to 90 degrees about z at t = 1.
std::vector<uint8_t> robot_glb() {
  gltf_test::Builder b;
  const int pos = b.floats({-0.2f, 0, 0, 0.2f, 0, 0, -0.2f, 1, 0, 0.2f, 1, 0, -0.2f, 2, 0, 0.2f, 2, 0}, "VEC3", 3);
  const int nrm = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3);
  gltf_test::Bin joints;
  joints.u8({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  const int jv = b.view(joints.bytes);
  const int ja = b.accessor("{\"bufferView\":" + num(jv) + ",\"componentType\":5121,\"count\":6,\"type\":\"VEC4\"}");
  const int wa = b.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4", 4);
  const int idx = b.indices({0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4}, 5123);
  const int ibm = b.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1},
                           "MAT4", 16);
  const int times = b.floats({0, 1}, "SCALAR", 1);
  const float h = std::sqrt(0.5f);
  const int turn = b.floats({0, 0, 0, 1, 0, 0, h, h}, "VEC4", 4);
  return b.glb("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + num(pos) + ",\"NORMAL\":" + num(nrm) +
               ",\"JOINTS_0\":" + num(ja) + ",\"WEIGHTS_0\":" + num(wa) + "},\"indices\":" + num(idx) +
               "}]}],\"nodes\":[{\"name\":\"Robot\",\"mesh\":0,\"skin\":0},{\"name\":\"Hip\",\"children\":[2]},"
               "{\"name\":\"Knee\",\"translation\":[0,1,0]}],\"scenes\":[{\"nodes\":[0,1]}],"
               "\"skins\":[{\"joints\":[1,2],\"inverseBindMatrices\":" + num(ibm) + "}],"
               "\"animations\":[{\"name\":\"bend\",\"samplers\":[{\"input\":" + num(times) + ",\"output\":" + num(turn) +
               "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"rotation\"}}]}]");
}

struct Renderer {
  mvl_renderer* r = nullptr;
  Renderer() {
    // Looking at the bar's knee from 5 units in front: 1 unit is 16.6 pixels.
    char err[256] = "";
    r = gltf_test::picture_renderer(kW, kH, {0, 1, 5}, {0, 1, 0}, err, sizeof err);
    EXPECT_NE(r, nullptr) << err;
  }
  ~Renderer() { mvl_render_destroy(r); }

  std::vector<uint8_t> frame(const mvl_render_instance* inst, uint32_t n, const char* picture) {
    std::vector<uint8_t> px(size_t(kW) * kH * 4);
    EXPECT_EQ(mvl_render_frame(r, inst, n), 0);
    EXPECT_EQ(mvl_render_readback(r, px.data(), px.size()), 0);
    EXPECT_TRUE(mvlimg::write_png_rgb((mvl_test::output_dir() + "/" + picture).c_str(), px.data(), kW, kH));
    return px;
  }
};

// Brightness of the pixel showing world point (x, y) on the plane z = 0.
int lit(const std::vector<uint8_t>& px, float x, float y) {
  const float units = float(kH) / 2.0f / std::tan(30.0f * 3.14159265f / 180.0f) / 5.0f;
  const int col = int(float(kW) / 2.0f + x * units);
  const int row = int(float(kH) / 2.0f - (y - 1.0f) * units);
  const uint8_t* p = &px[(size_t(row) * kW + size_t(col)) * 4];
  return p[0] + p[1] + p[2];
}

void put(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_TRUE(mvl_test::write_bytes(path, bytes.data(), bytes.size()));
}

TEST(AssetsRender, AProjectModelIsPlacedDrawnAndPosed) {
  mvl_test::TempDir home;
  const std::string root = home.file("morvelan/projects");
  char err[256] = "";
  mvl_project* project = mvl_project_create(root.c_str(), "Walker", err, sizeof err);
  ASSERT_NE(project, nullptr) << err;
  put(std::string(mvl_project_asset_dir(project)) + "/models/robot.glb", robot_glb());

  Renderer gpu;
  ASSERT_NE(gpu.r, nullptr);
  mvl_world* world = nullptr;
  mvl_config cfg{};
  cfg.backend = 1;
  ASSERT_EQ(mvl_create(&cfg, &world), 0);
  mvl_scene* scene = mvl_scene_create(world);
  mvl_doc* doc = mvl_doc_create();
  mvl_doc_sync* sync = mvl_doc_sync_create(doc, scene);

  mvl_assets* assets = mvl_assets_create(gpu.r, 1);
  ASSERT_EQ(mvl_assets_mount_dir(assets, mvl_project_asset_dir(project), 0), 0);
  mvl_assets_bind(assets, sync);
  char listed[96] = "";
  EXPECT_EQ(mvl_assets_list(assets, listed, 1, sizeof listed), 1u);
  EXPECT_STREQ(listed, "models/robot.glb");
  mvl_model* model = mvl_assets_model_blocking(assets, listed);
  ASSERT_NE(model, nullptr) << mvl_assets_last_error(assets);
  EXPECT_EQ(mvl_assets_revision(assets), 1u);
  const mvl_model_info info = mvl_model_get_info(model);
  EXPECT_EQ(info.skins, 1u);
  EXPECT_EQ(info.joints, 2u);
  EXPECT_EQ(mvl_model_animation_at(model, 0).duration, 1.0f);

  // Placed and synchronised: the render scene draws the bar at rest.
  const uint32_t robot = mvl_assets_instantiate(assets, doc, listed, 0);
  ASSERT_NE(robot, 0u) << mvl_assets_last_error(assets);
  mvl_doc_sync_apply(sync);
  std::vector<mvl_render_instance> inst(16);
  const uint32_t n = mvl_scene_instances(scene, inst.data(), uint32_t(inst.size()), 1.0f);
  ASSERT_EQ(n, 1u);
  const std::vector<uint8_t> rest = gpu.frame(inst.data(), n, "assets_placed.png");

  // Posed halfway through "bend": the top half leans 45 degrees to the left.
  float joints[2 * 16];
  ASSERT_EQ(mvl_model_pose(model, 0, 0.5f, joints, 2), 2u);
  mvl_render_joints(gpu.r, joints, 2);
  mvl_render_instance posed[4];
  ASSERT_EQ(mvl_model_instances(model, posed, 4, {0, 0, 0}, {0, 0, 0, 1}, 1.0f), 1u);
  EXPECT_EQ(posed[0].joint_count, 2u);
  const std::vector<uint8_t> bent = gpu.frame(posed, 1, "assets_posed.png");

  EXPECT_GT(lit(rest, 0.0f, 0.5f), 60) << "the lower half";
  EXPECT_GT(lit(bent, 0.0f, 0.5f), 60) << "the lower half stays";
  EXPECT_GT(lit(rest, 0.0f, 1.8f), 60) << "the top half stands up at rest";
  EXPECT_LT(lit(bent, 0.0f, 1.8f), 10) << "and has left when posed";
  EXPECT_LT(lit(rest, -0.5f, 1.5f), 10);
  EXPECT_GT(lit(bent, -0.5f, 1.5f), 60) << "it leans to the left";

  mvl_assets_destroy(assets);
  mvl_doc_sync_destroy(sync);
  mvl_doc_destroy(doc);
  mvl_scene_destroy(scene);
  mvl_destroy(world);
  mvl_project_close(project);
}

TEST(AssetsRender, HotReloadReplacesAChangedModel) {
  mvl_test::TempDir dir;
  const std::string file = dir.file("models/robot.glb");
  put(file, robot_glb());
  Renderer gpu;
  ASSERT_NE(gpu.r, nullptr);
  const uint32_t baseline = mvl_render_mesh_live(gpu.r);
  mvl_assets* assets = mvl_assets_create(gpu.r, 1);
  ASSERT_EQ(mvl_assets_mount_dir(assets, dir.path().c_str(), 0), 0);
  const mvl_model* first = mvl_assets_model_blocking(assets, "models/robot.glb");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(mvl_render_mesh_live(gpu.r), baseline + 1);

  // A different model in the same file, its time moved on.
  gltf_test::Builder b;
  const int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
  const std::string tri = "{\"attributes\":{\"POSITION\":" + num(pos) + "}}";
  put(file, b.glb("\"meshes\":[{\"primitives\":[" + tri + "," + tri + "]}],\"nodes\":[{\"name\":\"Two\",\"mesh\":0}]"));
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(10));
  bool reloaded = false;
  for (int i = 0; i < 5000 && !reloaded; ++i) {
    mvl_assets_poll(assets);
    reloaded = mvl_assets_revision(assets) == 2;
    if (!reloaded) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(reloaded);
  const mvl_model* second = mvl_assets_model(assets, "models/robot.glb");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(mvl_model_node_count(second), 2u);
  EXPECT_EQ(mvl_render_mesh_live(gpu.r), baseline + 2) << "the first model's mesh went back";
  mvl_assets_destroy(assets);
  EXPECT_EQ(mvl_render_mesh_live(gpu.r), baseline);
}

}  // namespace
