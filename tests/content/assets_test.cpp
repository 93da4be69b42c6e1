// The asset front end over a folder of generated models, imported through the
// recording renderer table: references and their render parts, placing a
// model into a document, drawing placed pieces through the synchroniser,
// listing the mounts, and every failure a user meets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "content/assets_internal.h"
#include "content/vyn_pack.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "engine/mvl_engine.h"
#include "engine/mvl_scene.h"
#include "tests/content/gltf_test_support.h"
#include "tests/support/test_support.h"

namespace {

using gltf_test::Builder;
using gltf_test::Recorder;

constexpr float kEps = 1e-5f;

void put(const std::string& root, const std::string& rel, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path p = std::filesystem::path(root) / rel;
  std::filesystem::create_directories(p.parent_path());
  ASSERT_TRUE(mvl_test::write_bytes(p.string(), bytes.data(), bytes.size()));
}

// Five model nodes: Body (a triangle), Wheel at (1, 0, 0) scaled 2 below it,
// an unnamed point (zero bounds) at (0, 0, 3), and Twin's two primitives at
// (0, 4, 0).
std::vector<uint8_t> car_glb() {
  Builder b;
  const int tri = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
  const int point = b.floats({0, 0, 0, 0, 0, 0, 0, 0, 0}, "VEC3", 3);
  const std::string t = "{\"attributes\":{\"POSITION\":" + std::to_string(tri) + "}}";
  const std::string p = "{\"attributes\":{\"POSITION\":" + std::to_string(point) + "}}";
  return b.glb("\"meshes\":[{\"primitives\":[" + t + "]},{\"primitives\":[" + p + "]},{\"primitives\":[" + t + "," +
               t + "]}],"
               "\"nodes\":[{\"name\":\"Body\",\"mesh\":0,\"children\":[1]},"
               "{\"name\":\"Wheel\",\"mesh\":0,\"translation\":[1,0,0],\"scale\":[2,2,2]},"
               "{\"mesh\":1,\"translation\":[0,0,3]},{\"name\":\"Twin\",\"mesh\":2,\"translation\":[0,4,0]}],"
               "\"scenes\":[{\"nodes\":[0,2,3]}]");
}

// A front end on the recorder with the assets folder mounted.
struct Assets {
  mvl_test::TempDir dir;
  std::string root = dir.file("assets");
  Recorder rec;
  mvl_assets* a = nullptr;

  explicit Assets(int32_t hot_reload = 0) {
    std::filesystem::create_directories(root);
    put(root, "models/car.glb", car_glb());
    a = mvl::assets::create(Recorder::kCalls, rec.renderer(), hot_reload);
    EXPECT_EQ(mvl_assets_mount_dir(a, root.c_str(), 0), 0);
  }
  ~Assets() { mvl_assets_destroy(a); }

  // The registry reads on its workers: poll until `done` (at most 10 s).
  template <class F>
  bool poll_until(F done) {
    for (int i = 0; i < 5000; ++i) {
      mvl_assets_poll(a);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  int32_t parts(const char* ref, mvl_render_part* out = nullptr, uint32_t max = 0) {
    return mvl_assets_resolve(ref, out, max, a);
  }
};

void expect_vec(mvl_vec3 v, float x, float y, float z, const std::string& what) {
  EXPECT_NEAR(v.x, x, kEps) << what;
  EXPECT_NEAR(v.y, y, kEps) << what;
  EXPECT_NEAR(v.z, z, kEps) << what;
}

void expect_identity(const mvl_render_part& p, const std::string& what) {
  expect_vec(p.translation, 0, 0, 0, what + " translation");
  EXPECT_EQ(p.rotation.w, 1.0f) << what;
  expect_vec(p.scale, 1, 1, 1, what + " scale");
}

TEST(Assets, ReferencesResolveToTheirModelsParts) {
  Assets s;
  // Not loaded yet: no parts, and the load has started.
  EXPECT_EQ(s.parts("models/car.glb#Wheel"), 0);
  EXPECT_EQ(mvl_assets_tracked(s.a), 1u);
  ASSERT_TRUE(s.poll_until([&] { return mvl_assets_revision(s.a) == 1; }));
  EXPECT_EQ(mvl_assets_ready(s.a), 1u);
  const mvl_model* m = mvl_assets_model(s.a, "models/car.glb");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(mvl_model_node_count(m), 5u);

  mvl_render_part one[2] = {};
  ASSERT_EQ(s.parts("models/car.glb#Wheel", one, 2), 1);
  EXPECT_EQ(one[0].mesh, mvl_model_find(m, "Wheel")->part.mesh);
  EXPECT_EQ(one[0].material, mvl_model_find(m, "Wheel")->part.material);
  expect_identity(one[0], "a named piece");
  EXPECT_EQ(s.parts("models/car.glb#Wheel"), 1);
  EXPECT_EQ(s.parts("models/car.glb#Twin", one, 1), 1);
  EXPECT_EQ(one[0].mesh, mvl_model_node_at(m, 3)->part.mesh);

  EXPECT_EQ(s.parts("models/car.glb#wheel", one, 2), 0);
  EXPECT_STREQ(mvl_assets_last_error(s.a), "models/car.glb: no node named 'wheel'");

  // The bare path: every part at its model-space pose, counted whatever max is.
  EXPECT_EQ(s.parts("models/car.glb"), 5);
  mvl_render_part two[3] = {};
  two[2].mesh = 777;
  EXPECT_EQ(s.parts("models/car.glb", two, 2), 5);
  expect_vec(two[1].translation, 1, 0, 0, "wheel in model space");
  expect_vec(two[1].scale, 2, 2, 2, "wheel scale in model space");
  EXPECT_EQ(two[2].mesh, 777u);
  // An empty selector is no selector.
  EXPECT_EQ(s.parts("models/car.glb#"), 5);

  // Any spelling of the path is the same asset.
  EXPECT_EQ(s.parts("./models//car.glb"), 5);
  EXPECT_EQ(s.parts("models\\car.glb#Body"), 1);
  EXPECT_EQ(mvl_assets_tracked(s.a), 1u);

  for (const char* none : {"", "#Wheel", "models/other.glb"}) EXPECT_EQ(s.parts(none), 0) << none;
  EXPECT_EQ(s.parts(nullptr), 0);
  EXPECT_EQ(mvl_assets_resolve("models/car.glb", nullptr, 0, nullptr), 0);
}

TEST(Assets, InstantiatingAddsEveryModelNodeInOneStep) {
  Assets s;
  mvl_doc* doc = mvl_doc_create();
  EXPECT_EQ(mvl_assets_instantiate(s.a, doc, "models/car.glb", 0), 0u);
  EXPECT_STREQ(mvl_assets_last_error(s.a), "models/car.glb is not loaded yet");
  ASSERT_NE(mvl_assets_model_blocking(s.a, "models/car.glb#Wheel"), nullptr);

  // The selector is ignored: the whole model is placed.
  const uint32_t first = mvl_assets_instantiate(s.a, doc, "models/car.glb#Wheel", 0);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(mvl_doc_count(doc), 5u);
  EXPECT_EQ(mvl_doc_undo_depth(doc), 1u);
  EXPECT_STREQ(mvl_doc_undo_name(doc), "Instantiate model");

  struct Want {
    const char* name;
    const char* asset;
    bool under_body;
  } want[] = {{"Body", "models/car.glb#Body", false},
              {"Wheel", "models/car.glb#Wheel", true},
              {"Piece", "models/car.glb", false},
              {"Twin", "models/car.glb#Twin", false},
              {"Twin", "models/car.glb#Twin", false}};
  for (uint32_t i = 0; i < 5; ++i) {
    mvl_node_desc d;
    ASSERT_EQ(mvl_doc_get(doc, first + i, &d), 0);
    EXPECT_STREQ(d.name, want[i].name) << i;
    EXPECT_STREQ(d.asset, want[i].asset) << i;
    EXPECT_EQ(d.parent, want[i].under_body ? first : 0u) << i;
    EXPECT_EQ(d.shape, 0) << i;
    EXPECT_EQ(d.motion, 0) << i;
    EXPECT_EQ(d.mesh, MVL_NODE_NO_MESH) << i;
  }
  mvl_node_desc wheel, piece, body;
  mvl_doc_get(doc, first, &body);
  mvl_doc_get(doc, first + 1, &wheel);
  mvl_doc_get(doc, first + 2, &piece);
  expect_vec(wheel.pos, 1, 0, 0, "wheel relative to body");
  expect_vec(wheel.scale, 2, 2, 2, "wheel scale");
  expect_vec(piece.pos, 0, 0, 3, "piece");
  expect_vec(body.extent, 0.5f, 0.5f, 0.0001f, "half the bounds, flat axis 0.0001");
  expect_vec(piece.extent, 0.0001f, 0.0001f, 0.0001f, "zero bounds");

  // One undo takes every node back.
  EXPECT_EQ(mvl_doc_undo(doc), 1);
  EXPECT_EQ(mvl_doc_count(doc), 0u);

  // Under a parent, with the path as it was written.
  mvl_node_desc holder;
  mvl_node_desc_default(&holder);
  const uint32_t parent = mvl_doc_add(doc, &holder);
  const uint32_t placed = mvl_assets_instantiate(s.a, doc, "./models/car.glb", parent);
  ASSERT_NE(placed, 0u);
  mvl_node_desc d;
  mvl_doc_get(doc, placed, &d);
  EXPECT_EQ(d.parent, parent);
  EXPECT_STREQ(d.asset, "./models/car.glb#Body");

  // A model without nodes.
  Builder empty;
  put(s.root, "empty.glb", empty.glb("\"nodes\":[]"));
  ASSERT_NE(mvl_assets_model_blocking(s.a, "empty.glb"), nullptr);
  EXPECT_EQ(mvl_assets_instantiate(s.a, doc, "empty.glb", 0), 0u);
  EXPECT_STREQ(mvl_assets_last_error(s.a), "empty.glb has nothing to draw");

  EXPECT_EQ(mvl_assets_instantiate(nullptr, doc, "models/car.glb", 0), 0u);
  EXPECT_EQ(mvl_assets_instantiate(s.a, nullptr, "models/car.glb", 0), 0u);
  EXPECT_EQ(mvl_assets_instantiate(s.a, doc, "", 0), 0u);
  mvl_doc_destroy(doc);
}

// A null-backend world, its render scene, a document and its synchroniser
// bound to the front end.
struct Placed : Assets {
  mvl_world* world = nullptr;
  mvl_scene* scene = nullptr;
  mvl_doc* doc = mvl_doc_create();
  mvl_doc_sync* sync = nullptr;

  Placed() {
    mvl_config cfg{};
    cfg.backend = 1;
    EXPECT_EQ(mvl_create(&cfg, &world), 0);
    scene = mvl_scene_create(world);
    sync = mvl_doc_sync_create(doc, scene);
    mvl_assets_bind(a, sync);
  }
  ~Placed() {
    mvl_doc_sync_destroy(sync);
    mvl_scene_destroy(scene);
    mvl_doc_destroy(doc);
    mvl_destroy(world);
  }
  // The records drawn for one node alone.
  std::vector<mvl_render_instance> drawn(uint32_t node) {
    const uint32_t e = mvl_doc_sync_entity(sync, node);
    std::vector<uint32_t> hidden;
    for (uint32_t other = 1; other < 64; ++other) {
      if (other != e && mvl_scene_set_visible(scene, other, 0) == 0) hidden.push_back(other);
    }
    std::vector<mvl_render_instance> out(16);
    out.resize(mvl_scene_instances(scene, out.data(), uint32_t(out.size()), 1.0f));
    for (uint32_t other : hidden) mvl_scene_set_visible(scene, other, 1);
    return out;
  }
};

TEST(Assets, PlacedPiecesDrawWhereTheirNodesStand) {
  Placed s;
  const mvl_model* m = mvl_assets_model_blocking(s.a, "models/car.glb");
  ASSERT_NE(m, nullptr);
  const uint32_t body = mvl_assets_instantiate(s.a, s.doc, "models/car.glb", 0);
  ASSERT_NE(body, 0u);
  mvl_doc_sync_apply(s.sync);

  // Wheel stands at (1, 0, 0) scaled 2: drawn there at scale 2, not at
  // (3, 0, 0) at scale 4 (its model-space pose applied a second time).
  const std::vector<mvl_render_instance> wheel = s.drawn(body + 1);
  ASSERT_EQ(wheel.size(), 1u);
  expect_vec(wheel[0].position, 1, 0, 0, "wheel drawn");
  expect_vec(wheel[0].scale, 2, 2, 2, "wheel drawn scale");
  EXPECT_EQ(wheel[0].mesh, mvl_model_find(m, "Wheel")->part.mesh);

  // The unnamed piece carries the bare path and draws the whole model
  // around its own node at (0, 0, 3).
  const std::vector<mvl_render_instance> piece = s.drawn(body + 2);
  ASSERT_EQ(piece.size(), 5u);
  expect_vec(piece[1].position, 1, 0, 3, "the model's wheel around the piece");
  expect_vec(piece[3].position, 0, 4, 3, "the model's twin around the piece");
}

TEST(Assets, ANodeWhoseModelLoadsLaterIsDrawnOnceBoundAgain) {
  Placed s;
  mvl_node_desc d;
  mvl_node_desc_default(&d);
  std::strcpy(d.asset, "models/car.glb#Twin");
  const uint32_t node = mvl_doc_add(s.doc, &d);
  mvl_doc_sync_apply(s.sync);  // starts the load, no parts yet
  EXPECT_EQ(mvl_scene_part_count(s.scene, mvl_doc_sync_entity(s.sync, node)), 0u);
  ASSERT_TRUE(s.poll_until([&] { return mvl_assets_revision(s.a) == 1; }));
  mvl_assets_bind(s.a, s.sync);
  mvl_doc_sync_apply(s.sync);
  EXPECT_EQ(mvl_scene_part_count(s.scene, mvl_doc_sync_entity(s.sync, node)), 1u);
}

std::vector<std::string> listed(mvl_assets* a, uint32_t max = 16, uint32_t stride = 96) {
  std::vector<char> buf(size_t(max) * stride);
  const uint32_t n = mvl_assets_list(a, buf.data(), max, stride);
  std::vector<std::string> out;
  for (uint32_t i = 0; i < n && i < max; ++i) out.emplace_back(buf.data() + size_t(i) * stride);
  return out;
}

TEST(Assets, ListingWalksFoldersAndPacks) {
  mvl_test::TempDir dir;
  const std::string one = dir.file("one"), two = dir.file("two"), packed = dir.file("packed");
  for (const char* rel : {"Car.GLB", "sub/a.gltf", ".hidden/b.glb", "notes.txt", "1/2/3/4/5/6/7/8/9/c.glb",
                          "glb", "x.glb/readme"}) {
    put(one, rel, {1});
  }
  Recorder rec;
  mvl_assets* a = mvl::assets::create(Recorder::kCalls, rec.renderer(), 0);
  ASSERT_EQ(mvl_assets_mount_dir(a, one.c_str(), 0), 0);
  EXPECT_EQ(listed(a), (std::vector<std::string>{"Car.GLB", "sub/a.gltf"}));

  // Eight levels below the mounted folder are listed; the ninth is not.
  put(one, "1/2/3/4/5/6/7/8/d.glb", {1});
  EXPECT_EQ(listed(a), (std::vector<std::string>{"1/2/3/4/5/6/7/8/d.glb", "Car.GLB", "sub/a.gltf"}));

  // A path in two mounts is listed once; pack indexes are listed too.
  put(two, "sub/a.gltf", {1});
  put(two, "b/x.glb", {1});
  put(packed, "p/q.GLTF", {1});
  put(packed, "p/readme.md", {1});
  char err[256] = "";
  ASSERT_EQ(vyn_pack_write(dir.file("game.pack").c_str(), packed.c_str(), err, sizeof err), 0) << err;
  ASSERT_EQ(mvl_assets_mount_dir(a, (two + "/").c_str(), 5), 0);
  ASSERT_EQ(mvl_assets_mount_pack(a, dir.file("game.pack").c_str(), 0), 0);
  const std::vector<std::string> all = {"1/2/3/4/5/6/7/8/d.glb", "Car.GLB", "b/x.glb", "p/q.GLTF", "sub/a.gltf"};
  EXPECT_EQ(listed(a), all);

  // The count is the whole list, whatever max and stride take.
  EXPECT_EQ(mvl_assets_list(a, nullptr, 0, 0), 5u);
  EXPECT_EQ(listed(a, 2, 6), (std::vector<std::string>{"1/2/3", "Car.G"}));
  EXPECT_EQ(mvl_assets_list(nullptr, nullptr, 0, 0), 0u);
  mvl_assets_destroy(a);
}

TEST(Assets, ListingFollowsLinksButNotRoundInCirclesNorOut) {
  mvl_test::TempDir dir;
  const std::string root = dir.file("assets"), shared = dir.file("shared");
  put(root, "m/car.glb", {1});
  put(root, "lib/tree.glb", {1});
  put(shared, "secret.glb", {1});
  // A link to a folder inside the mounted one is part of the assets; one to
  // a folder elsewhere is not (the mount does not read through it). Links
  // back to the mounted folder or to a folder above them are loops, which
  // would list one model under every path round the loop (and, with a few
  // such links, walk for ever: each level multiplies the folders by their
  // number).
  if (!mvl_test::make_symlink("../lib", root + "/m/lib")) GTEST_SKIP() << "no symbolic links on this system";
  ASSERT_TRUE(mvl_test::make_symlink(shared, root + "/shared"));
  ASSERT_TRUE(mvl_test::make_symlink("..", root + "/parent"));
  const struct {
    const char* link;
    const char* target;
  } loops[] = {{"again", "."}, {"once more", "."}, {"m/self", "."}, {"m/up", ".."}};
  for (const auto& l : loops) ASSERT_TRUE(mvl_test::make_symlink(l.target, root + "/" + l.link)) << l.link;
  Recorder rec;
  mvl_assets* a = mvl::assets::create(Recorder::kCalls, rec.renderer(), 0);
  ASSERT_EQ(mvl_assets_mount_dir(a, root.c_str(), 0), 0);
  EXPECT_EQ(listed(a), (std::vector<std::string>{"lib/tree.glb", "m/car.glb", "m/lib/tree.glb"}));
  mvl_assets_destroy(a);
}

TEST(Assets, FailuresAreReportedWhereTheUserLooks) {
  Assets s;
  put(s.root, "models/empty.glb", {});
  EXPECT_EQ(mvl_assets_model_blocking(s.a, "models/empty.glb"), nullptr);
  EXPECT_STREQ(mvl_assets_error_of(s.a, "models/empty.glb"), "loader rejected the file");

  EXPECT_EQ(mvl_assets_model_blocking(s.a, "models/missing.glb#Part"), nullptr);
  EXPECT_STREQ(mvl_assets_error_of(s.a, "models/missing.glb"), "not found in any mounted source");
  EXPECT_STREQ(mvl_assets_error_of(s.a, "models/never-asked.glb"), "");
  EXPECT_EQ(mvl_assets_failed(s.a), 2u);

  // A failed import: no poll counts it and the revision stays.
  const std::vector<uint8_t> broken = gltf_test::bytes_of("{\"asset\":{\"version\":\"2.0\"},\"nodes\":[}");
  std::string importer_text;
  Recorder direct;
  ASSERT_EQ(gltf_test::import(direct, broken, &importer_text), nullptr);
  put(s.root, "models/broken.glb", broken);
  EXPECT_EQ(mvl_assets_model(s.a, "models/broken.glb"), nullptr);
  ASSERT_TRUE(s.poll_until([&] {
    EXPECT_EQ(mvl_assets_revision(s.a), 0u);
    return mvl_assets_failed(s.a) == 3;
  }));
  EXPECT_EQ(mvl_assets_last_error(s.a), "models/broken.glb: " + importer_text);
  EXPECT_STREQ(mvl_assets_error_of(s.a, "models/broken.glb"), "finalize failed");
  // Never retried by this front end.
  EXPECT_EQ(mvl_assets_model_blocking(s.a, "models/broken.glb"), nullptr);
  EXPECT_EQ(mvl_assets_failed(s.a), 3u);
  EXPECT_EQ(mvl_assets_ready(s.a), 0u);

  // Mounts the registry refuses.
  const std::string missing = s.dir.file("nowhere");
  EXPECT_EQ(mvl_assets_mount_dir(s.a, missing.c_str(), 0), -6);
  EXPECT_EQ(mvl_assets_last_error(s.a), "not a directory: " + missing);
  EXPECT_EQ(mvl_assets_mount_pack(s.a, missing.c_str(), 0), -6);
  EXPECT_EQ(mvl_assets_last_error(s.a), "cannot mount " + missing + ": cannot open");
  EXPECT_EQ(mvl_assets_mount_dir(s.a, nullptr, 0), -1);
  EXPECT_EQ(listed(s.a), (std::vector<std::string>{"models/broken.glb", "models/car.glb", "models/empty.glb"}));

  // A null front end everywhere.
  EXPECT_EQ(mvl_assets_create(nullptr, 1), nullptr);
  EXPECT_EQ(mvl_assets_poll(nullptr), 0u);
  EXPECT_EQ(mvl_assets_mount_dir(nullptr, "x", 0), -1);
  EXPECT_EQ(mvl_assets_mount_pack(nullptr, "x", 0), -1);
  EXPECT_EQ(mvl_assets_model(nullptr, "x.glb"), nullptr);
  EXPECT_EQ(mvl_assets_model_blocking(nullptr, "x.glb"), nullptr);
  EXPECT_EQ(mvl_assets_revision(nullptr), 0u);
  EXPECT_EQ(mvl_assets_tracked(nullptr), 0u);
  EXPECT_STREQ(mvl_assets_last_error(nullptr), "");
  EXPECT_STREQ(mvl_assets_error_of(nullptr, "x.glb"), "");
  mvl_assets_bind(nullptr, nullptr);
  mvl_assets_destroy(nullptr);
}

TEST(Assets, ExternalFilesAreReadThroughTheMounts) {
  Assets s;
  gltf_test::Bin positions;
  positions.f32({0, 0, 0, 1, 0, 0, 0, 1, 0});
  put(s.root, "shared/buf.bin", positions.bytes);
  const std::string gltf =
      "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"uri\":\"%s\",\"byteLength\":36}],"
      "\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],"
      "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}],"
      "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],\"nodes\":[{\"name\":\"Tri\",\"mesh\":0}]}";
  auto with_uri = [&](const std::string& uri) {
    std::string text = gltf;
    text.replace(text.find("%s"), 2, uri);
    return gltf_test::bytes_of(text);
  };
  put(s.root, "models/car.gltf", with_uri("../shared/buf.bin"));
  put(s.root, "models/lost.gltf", with_uri("../../../elsewhere/buf.bin"));
  const mvl_model* m = mvl_assets_model_blocking(s.a, "models/car.gltf");
  ASSERT_NE(m, nullptr) << mvl_assets_last_error(s.a);
  EXPECT_EQ(mvl_model_get_info(m).vertices, 3u);
  // Climbing past the top stays inside the mounts: "elsewhere/buf.bin" is not there.
  EXPECT_EQ(mvl_assets_model_blocking(s.a, "models/lost.gltf"), nullptr);
  EXPECT_STREQ(mvl_assets_last_error(s.a), "models/lost.gltf: cannot read external buffer");

  // The registry's byte count: the record, then 32 per vertex and 12 per triangle.
  vyn_stats stats = {};
  vyn_get_stats(s.a->registry, &stats);
  EXPECT_EQ(stats.bytes, 264u + 32u * 3 + 12u * 1);
}

}  // namespace
