// Whole files as exporters write them: a GLB with one interleaved, strided
// vertex view, 16-bit indices, padded chunks and PNGs in views; a .gltf with
// everything embedded as data uris; a .gltf with its .bin and .png beside it
// on disk. And any corpus of outside files named by MVL_GLTF_CORPUS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "content/gltf_internal.h"
#include "tests/content/gltf_test_support.h"
#include "tests/support/test_support.h"

namespace {

using gltf_test::Bin;
using gltf_test::Recorder;

// A textured quad: 4 vertices of position, normal and uv interleaved in one
// view of stride 32, 16-bit indices, and the texture's PNG.
struct Quad {
  // The bytes lie in this order: 128 of vertices, 12 of indices, the PNG, then three stray bytes.
  // Each offset is read from the running size, so it must be taken just before its part is
  // appended.
  Bin bin;
  size_t index_offset = 0, image_offset = 0, image_size = 0;
  Quad() {
    // Eight floats a row make the 32-byte stride: position at byte 0, normal at 12, uv at 24. The
    // accessors in json() repeat these numbers by hand, so a change of layout has to be made in
    // both places.
    const float v[4][8] = {{-1, -1, 0, 0, 0, 1, 0, 1}, {1, -1, 0, 0, 0, 1, 1, 1}, {1, 1, 0, 0, 0, 1, 1, 0},
                           {-1, 1, 0, 0, 0, 1, 0, 0}};
    for (const auto& row : v) {
      for (float f : row) bin.f32({f});
    }
    index_offset = bin.size();
    // Six 16-bit indices take 12 bytes, so the PNG starts at 128 + 12 = 140, already a multiple of
    // four.
    bin.u16({0, 1, 2, 0, 2, 3}).align4();
    image_offset = bin.size();
    const std::vector<uint8_t> image = gltf_test::png(2, 1, {255, 0, 0, 255, 0, 0, 255, 255});
    image_size = image.size();
    bin.bytes.insert(bin.bytes.end(), image.begin(), image.end());
    bin.u8({1, 2, 3});  // leaves the chunk unaligned, as its padding must mend
  }
  // The JSON of the quad; `buffer` is the buffer's own members.
  std::string json(const std::string& buffer, const std::string& image) const {
    // The image argument is one complete image object, while the buffer argument is followed by a
    // comma and so must not be empty. View 2 covers the PNG in each variant, but only the GLB test
    // has an image that names it.
    return R"({"asset":{"version":"2.0","generator":"test"},"scene":0,"scenes":[{"nodes":[0]}],
      "nodes":[{"name":"Quad","mesh":0,"translation":[0,0.5,0]}],
      "meshes":[{"name":"quad","primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},
        "indices":3,"material":0,"mode":4}]}],
      "materials":[{"name":"Painted","pbrMetallicRoughness":{"baseColorTexture":{"index":0},"metallicFactor":0}}],
      "textures":[{"source":0,"sampler":0}],"samplers":[{"magFilter":9728}],
      "images":[)" + image + R"(],
      "buffers":[{)" + buffer + R"(,"byteLength":)" + std::to_string(bin.size()) + R"(}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":128,"byteStride":32,"target":34962},
        {"buffer":0,"byteOffset":)" + std::to_string(index_offset) + R"(,"byteLength":12,"target":34963},
        {"buffer":0,"byteOffset":)" + std::to_string(image_offset) + R"(,"byteLength":)" +
           std::to_string(image_size) + R"(}],
      "accessors":[
        {"bufferView":0,"byteOffset":0,"componentType":5126,"count":4,"type":"VEC3","min":[-1,-1,0],"max":[1,1,0]},
        {"bufferView":0,"byteOffset":12,"componentType":5126,"count":4,"type":"VEC3"},
        {"bufferView":0,"byteOffset":24,"componentType":5126,"count":4,"type":"VEC2"},
        {"bufferView":1,"componentType":5123,"count":6,"type":"SCALAR"}]})";
  }
};

// A failed ASSERT returns only from this helper, so the caller still goes on to free the model,
// which stays the caller's.
void expect_quad(const Recorder& rec, mvl_model* m, const std::string& error) {
  ASSERT_NE(m, nullptr) << error;
  // The texture has to exist before the material that holds its id.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"texture 2", "material 1", "mesh 6"}));
  ASSERT_EQ(rec.meshes.size(), 1u);
  const auto& v = rec.meshes[0].vertices;
  ASSERT_EQ(v.size(), 4u);
  // Vertex 2 shows whether the stride was obeyed: positions read as tightly packed would start
  // this one at byte 24 and give (0, 1, 1) instead of (1, 1, 0).
  EXPECT_EQ(v[2].position[0], 1.0f);
  EXPECT_EQ(v[2].position[1], 1.0f);
  EXPECT_EQ(v[2].normal[2], 1.0f);
  EXPECT_EQ(v[1].uv[0], 1.0f);
  EXPECT_EQ(v[1].uv[1], 1.0f);
  EXPECT_EQ(rec.meshes[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  ASSERT_EQ(rec.textures.size(), 1u);
  EXPECT_EQ(rec.textures[0].width, 2u);
  EXPECT_EQ(rec.textures[0].srgb, 1);
  EXPECT_EQ(rec.textures[0].rgba, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
  EXPECT_EQ(rec.materials[0].name, "Painted");
  // Materials refer to textures by the renderer's id, here 2, not by the file's index, which is 0.
  EXPECT_EQ(rec.materials[0].desc.base_color_texture, 2u);
  const mvl_model_info info = mvl_model_get_info(m);
  EXPECT_EQ(info.nodes, 1u);
  EXPECT_EQ(info.triangles, 2u);
  EXPECT_EQ(info.vertices, 4u);
  EXPECT_EQ(info.textures, 1u);
  // The mesh spans -1 to 1 in y and its node lifts it by 0.5, so bounds that left out the node's
  // translation would fail here.
  EXPECT_EQ(info.bounds_min.y, -0.5f);
  EXPECT_EQ(info.bounds_max.y, 1.5f);
  const mvl_model_node* n = mvl_model_find(m, "Quad");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->part.mesh, 6u);
  EXPECT_EQ(n->part.material, 1u);
  EXPECT_EQ(n->part.translation.y, 0.5f);
}

TEST(GltfFiles, GlbWithInterleavedViewsAndImagesInTheBinaryChunk) {
  const Quad q;
  const std::string json = q.json(R"("name":"main")", R"({"bufferView":2,"mimeType":"image/png"})");
  // This guards the test's own input: if an edit to the JSON made its length a multiple of four,
  // the padding would silently go untested.
  ASSERT_NE(json.size() % 4, 0u) << "the JSON chunk should need padding";
  const std::vector<uint8_t> file = gltf_test::glb(json, &q.bin.bytes);
  Recorder rec;
  std::string error;
  mvl_model* m = gltf_test::import(rec, file, &error);
  expect_quad(rec, m, error);
  mvl_model_free(m);
}

TEST(GltfFiles, GltfWithEverythingEmbedded) {
  const Quad q;
  // The PNG is cut out of the buffer so that it can have a uri of its own. Iterator arithmetic
  // takes signed offsets, hence the casts.
  std::vector<uint8_t> image(q.bin.bytes.begin() + long(q.image_offset),
                             q.bin.bytes.begin() + long(q.image_offset + q.image_size));
  const std::string json = q.json("\"uri\":\"" + gltf_test::data_uri(q.bin.bytes) + "\"",
                                  "{\"uri\":\"data:image/png;base64," + gltf_test::base64(image) + "\"}");
  Recorder rec;
  std::string error;
  mvl_model* m = gltf_test::import(rec, gltf_test::bytes_of(json), &error);
  expect_quad(rec, m, error);
  mvl_model_free(m);
}

TEST(GltfFiles, GltfWithItsBinaryAndImageBesideIt) {
  const Quad q;
  mvl_test::TempDir dir;
  std::filesystem::create_directories(dir.file("model/tex"));
  std::vector<uint8_t> image(q.bin.bytes.begin() + long(q.image_offset),
                             q.bin.bytes.begin() + long(q.image_offset + q.image_size));
  ASSERT_TRUE(mvl_test::write_bytes(dir.file("model/quad data.bin"), q.bin.bytes.data(), q.bin.size()));
  ASSERT_TRUE(mvl_test::write_bytes(dir.file("model/tex/paint.png"), image.data(), image.size()));
  // The file on disk has a space in its name and the uri has %20, so the loader must decode the
  // uri before opening it. Both uris are relative to the folder of the .gltf.
  ASSERT_TRUE(mvl_test::write_text(dir.file("model/quad.gltf"),
                                   q.json(R"("uri":"quad%20data.bin")", R"({"uri":"tex/paint.png"})")));
  Recorder rec;
  char err[256] = "";
  mvl_model* m = mvl::gltf::load_file(Recorder::kCalls, rec.renderer(), dir.file("model/quad.gltf").c_str(), err,
                                      sizeof err);
  expect_quad(rec, m, err);
  mvl_model_free(m);
}

// Every .gltf and .glb under $MVL_GLTF_CORPUS imports or is refused with a
// message; sanitizers turn anything else into a failure.
TEST(GltfFiles, OutsideCorpus) {
  const char* root = std::getenv("MVL_GLTF_CORPUS");
  if (!root || !*root) GTEST_SKIP() << "MVL_GLTF_CORPUS is not set";
  std::vector<std::string> files;
  // With an error code the walk does not throw: a root that cannot be opened gives an empty list,
  // and an error on the way ends the walk with the files found so far.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // A failed query also returns false and skips just this entry, because a successful increment
    // clears the code again before the loop tests it.
    if (!it->is_regular_file(ec)) continue;
    std::string ext = it->path().extension().string();
    // The cast to unsigned char matters, as tolower is undefined for negative values. Names such
    // as A.GLB are matched too.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".gltf" || ext == ".glb") files.push_back(it->path().string());
  }
  // Directory order is unspecified; sorting keeps the printed report comparable between runs.
  std::sort(files.begin(), files.end());
  size_t imported = 0;
  for (const std::string& f : files) {
    Recorder rec;
    rec.keep_data = false;
    char err[256] = "";
    mvl_model* m = mvl::gltf::load_file(Recorder::kCalls, rec.renderer(), f.c_str(), err, sizeof err);
    if (m) {
      ++imported;
      const mvl_model_info info = mvl_model_get_info(m);
      std::printf("imported %s: %u nodes, %u triangles, %u textures\n", f.c_str(), info.nodes, info.triangles,
                  info.textures);
      // Releasing through the renderer's table also runs the destroy calls on models from outside,
      // which the other tests of this file do not.
      mvl::gltf::release(Recorder::kCalls, rec.renderer(), m);
    } else {
      // The buffer starts empty, so a refusal that wrote no message is caught here.
      EXPECT_NE(err[0], '\0') << f;
      std::printf("refused  %s: %s\n", f.c_str(), err);
    }
  }
  // The count is only printed. A corpus in which every file is refused with a message still
  // passes.
  std::printf("%zu of %zu files imported\n", imported, files.size());
}

}  // namespace
