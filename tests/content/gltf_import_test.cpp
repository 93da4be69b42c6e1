// Import into renderer objects, seen through the recording table: which
// primitives become meshes and with which vertices, how materials are
// filled, how textures are shared through the cache, and what a failed
// import leaves behind (nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/gltf_internal.h"
#include "tests/content/gltf_test_support.h"

namespace {

using gltf_test::Builder;
using gltf_test::Recorder;

// Keeps the recorder, the model and the message of one import together. The destructor frees the
// model even when an ASSERT leaves the test early, and it runs with a null model after a failed
// import.
struct Imported {
  Recorder rec;
  mvl_model* model = nullptr;
  std::string error;
  ~Imported() { mvl_model_free(model); }
};

// The result is handed over by pointer because a copy of Imported would free the same model twice.
// It also keeps the recorder at one address from the import to the last check.
std::unique_ptr<Imported> import(const std::vector<uint8_t>& file) {
  auto i = std::make_unique<Imported>();
  i->model = gltf_test::import(i->rec, file, &i->error);
  return i;
}

// One mesh of one primitive with the given attributes and primitive members.
std::string mesh_of(const std::string& attributes, const std::string& extra = "") {
  // The extra members are pasted straight after the attributes object, so they must bring their
  // own leading comma, as in ,"indices":1.
  return "\"meshes\":[{\"primitives\":[{\"attributes\":{" + attributes + "}" + extra + "}]}]";
}

// The corners (0,0,0), (1,0,0), (0,1,0) run counterclockwise seen from +z. The edges (1,0,0) x
// (0,1,0) give (0,0,1), the normal that later tests expect wherever normals are generated.
const std::vector<float> kTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

TEST(GltfImport, OnlyTrianglePrimitivesWithPositionsBecomeMeshes) {
  Builder b;
  const int pos = b.floats(kTriangle, "VEC3", 3);
  const std::string p = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "}";
  // Three of the seven entries become meshes: the one without a mode, the one whose mode is a
  // string and so falls back to triangles, and the one with 4.5, which counts as 4. Mode 1, the
  // two without a POSITION and the bare 7 are passed over, as are the meshes whose primitives are
  // no array or that are no object.
  auto i = import(b.glb("\"meshes\":[{\"primitives\":[" + p + ",\"mode\":1}," + p + "}," + p +
                        ",\"mode\":\"points\"},{\"attributes\":{}},{\"mode\":4},7," + p + ",\"mode\":4.5}]}," +
                        "{\"primitives\":{}},3]"));
  ASSERT_NE(i->model, nullptr) << i->error;
  EXPECT_EQ(i->rec.log, (std::vector<std::string>{"mesh 6", "mesh 7", "mesh 8"}));
  const mvl_model_info info = mvl_model_get_info(i->model);
  EXPECT_EQ(info.primitives, 3u);
  EXPECT_EQ(info.triangles, 3u);
  // The three meshes share one accessor, yet each counts its own vertices: 3 x 3 = 9.
  EXPECT_EQ(info.vertices, 9u);

  Builder missing;
  // A primitive without a POSITION is skipped, but one whose POSITION names an accessor that is
  // not there fails the whole import.
  auto f = import(missing.glb(mesh_of("\"POSITION\":5")));
  EXPECT_EQ(f->model, nullptr);
  EXPECT_EQ(f->error, "accessor 5 missing");
}

TEST(GltfImport, PrimitivesWithoutIndicesDrawTheirVerticesInOrder) {
  Builder b;
  const int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1}, "VEC3", 3);
  auto i = import(b.glb(mesh_of("\"POSITION\":" + std::to_string(pos))));
  ASSERT_NE(i->model, nullptr) << i->error;
  ASSERT_EQ(i->rec.meshes.size(), 1u);
  // The renderer still gets an index list: the importer writes 0 to 5 for the six vertices, which
  // makes 6 / 3 = 2 triangles.
  EXPECT_EQ(i->rec.meshes[0].indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(mvl_model_get_info(i->model).triangles, 2u);
}

TEST(GltfImport, FlatNormalsFollowTheWinding) {
  struct Case {
    std::vector<uint32_t> indices;
    std::vector<std::vector<float>> normals;  // per vertex
  };
  // Each triangle writes its normal to its three vertices and overwrites what was there. In the
  // last case 0,1,2 writes (0,0,1) and 0,2,1 then writes (0,0,-1); a sum or an average would have
  // given zero. In the degenerate case vertex 2 belongs to no triangle and keeps the default
  // (0,1,0).
  const Case cases[] = {
      {{0, 1, 2}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
      {{0, 2, 1}, {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}}},
      {{0, 1, 1}, {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}},  // degenerate: zero normal; vertex 2 unused
      {{0, 1, 2, 0, 2, 1, 0}, {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}}},  // the last triangle wins, a lone index is not used
  };
  for (const Case& c : cases) {
    Builder b;
    const int pos = b.floats(kTriangle, "VEC3", 3);
    const int idx = b.indices(c.indices);
    auto i = import(b.glb(mesh_of("\"POSITION\":" + std::to_string(pos), ",\"indices\":" + std::to_string(idx))));
    ASSERT_NE(i->model, nullptr) << i->error;
    // Using at() makes a missing mesh throw and fail the test, where [] would read past the end.
    const auto& v = i->rec.meshes.at(0).vertices;
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(std::vector<float>(v[k].normal, v[k].normal + 3), c.normals[k]) << "vertex " << k;
    }
  }
}

TEST(GltfImport, VertexAttributesAndTheirDefaults) {
  Builder b;
  const int pos = b.floats(kTriangle, "VEC3", 3);
  // Normals are generated only when the accessor yields nothing at all. Here it yields two, so
  // vertex 2 gets the default (0,1,0) and not the triangle's own (0,0,1).
  const int nrm = b.floats({1, 0, 0, 0, 0, 1}, "VEC3", 3);  // two of three vertices
  const int uv = b.floats({0.25f, 0.75f}, "VEC2", 2);       // one of three
  // Joints given as floats are rounded to the nearest integer and held to 0..255: 3.4 gives 3, 3.6
  // gives 4, 300 gives 255 and -2 gives 0.
  const int joints = b.floats({3.4f, 3.6f, 300, -2, NAN, 1, 2, 3, 9, 9, 9, 9}, "VEC4", 4);
  // Weights are scaled to a sum of one: 2 and 2 add up to 4 and become 0.5 each. Vertex 1 has a
  // sum of zero, which must stay zeros and not turn into a division by zero.
  const int weights = b.floats({2, 2, 0, 0, 0, 0, 0, 0}, "VEC4", 4);  // two of three
  auto i = import(b.glb(mesh_of("\"POSITION\":" + std::to_string(pos) + ",\"NORMAL\":" + std::to_string(nrm) +
                                ",\"TEXCOORD_0\":" + std::to_string(uv) + ",\"JOINTS_0\":" + std::to_string(joints) +
                                ",\"WEIGHTS_0\":" + std::to_string(weights))));
  ASSERT_NE(i->model, nullptr) << i->error;
  const auto& v = i->rec.meshes.at(0).vertices;
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(std::vector<float>(v[0].normal, v[0].normal + 3), (std::vector<float>{1, 0, 0}));
  EXPECT_EQ(std::vector<float>(v[2].normal, v[2].normal + 3), (std::vector<float>{0, 1, 0}));
  EXPECT_EQ(v[0].uv[0], 0.25f);
  EXPECT_EQ(v[0].uv[1], 0.75f);  // no flip of v
  EXPECT_EQ(v[1].uv[0], 0.0f);
  EXPECT_EQ(std::vector<int>(v[0].joints, v[0].joints + 4), (std::vector<int>{3, 4, 255, 0}));
  EXPECT_EQ(std::vector<float>(v[0].weights, v[0].weights + 4), (std::vector<float>{0.5f, 0.5f, 0, 0}));
  // Vertex 1 keeps its joints although its weights are all zero, because the weight accessor does
  // reach it. It does not reach vertex 2, whose four nines are dropped below.
  EXPECT_EQ(std::vector<int>(v[1].joints, v[1].joints + 4), (std::vector<int>{0, 1, 2, 3}));  // NaN gives 0
  EXPECT_EQ(std::vector<float>(v[1].weights, v[1].weights + 4), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(std::vector<int>(v[2].joints, v[2].joints + 4), (std::vector<int>{0, 0, 0, 0}));  // no weights
  EXPECT_EQ(v[2].stretch, 0.0f);
  const mvl_model_node* n = mvl_model_node_at(i->model, 0);
  EXPECT_EQ(n, nullptr);  // no nodes in this file
}

TEST(GltfImport, NormalsThatFailToReadAreZerosOrGenerated) {
  struct Case {
    const char* normal;  // accessor of NORMAL
    float expected[3];
  };
  // The outcomes split on whether the accessor itself is accepted. One with a plausible count and
  // type but no readable data counts as read and gives zeros, which are then kept as normals. One
  // that is refused or empty gives no elements, and the flat normal (0,0,1) is made instead.
  const Case cases[] = {
      {R"({"bufferView":99,"count":3,"type":"VEC3"})", {0, 0, 0}},             // unreadable view: zeros are data
      {R"({"bufferView":0,"count":3,"type":"VEC3","componentType":5124})", {0, 0, 0}},
      {R"({"bufferView":0,"count":30,"type":"VEC3"})", {0, 0, 1}},             // out of bounds: generated
      {R"({"count":3,"type":"VEC2X"})", {0, 0, 1}},                            // refused type: generated
      {R"({"count":0,"type":"VEC3"})", {0, 0, 1}},                              // no elements: generated
  };
  for (const Case& c : cases) {
    Builder b;
    // The positions must be added first: the cases refer to them as view 0. That view holds three
    // vectors, so a count of 30 runs past its end.
    const int pos = b.floats(kTriangle, "VEC3", 3);
    const int nrm = b.accessor(c.normal);
    auto i = import(b.glb(mesh_of("\"POSITION\":" + std::to_string(pos) + ",\"NORMAL\":" + std::to_string(nrm))));
    ASSERT_NE(i->model, nullptr) << c.normal << ": " << i->error;
    const mvl_vertex& v = i->rec.meshes.at(0).vertices.at(1);
    EXPECT_EQ(std::vector<float>(v.normal, v.normal + 3), std::vector<float>(c.expected, c.expected + 3)) << c.normal;
  }
  // A missing NORMAL accessor leaves nothing: generated, and the import succeeds with the message left.
  Builder b;
  const int pos = b.floats(kTriangle, "VEC3", 3);
  auto i = import(b.glb(mesh_of("\"POSITION\":" + std::to_string(pos) + ",\"NORMAL\":9")));
  ASSERT_NE(i->model, nullptr);
  // A message can be left behind by an import that succeeded, so callers must judge by the model
  // and not by an empty error string.
  EXPECT_EQ(i->error, "accessor 9 missing");
  EXPECT_EQ(i->rec.meshes.at(0).vertices.at(0).normal[2], 1.0f);
}

TEST(GltfImport, IndicesMustNameExistingVertices) {
  struct Case {
    std::vector<uint32_t> indices;
    const char* error;
  };
  // With three vertices the valid indices are 0 to 2. The second case tests the first value past
  // the end, and puts it in the first place of the list.
  const Case cases[] = {{{0, 1, 5}, "index 5 out of range"}, {{3, 1, 2}, "index 3 out of range"}};
  for (const Case& c : cases) {
    Builder b;
    const int pos = b.floats(kTriangle, "VEC3", 3);
    const int idx = b.indices(c.indices);
    // The empty material is there to give the failing import something it has to undo.
    auto i = import(b.glb("\"materials\":[{}]," + mesh_of("\"POSITION\":" + std::to_string(pos),
                                                          ",\"indices\":" + std::to_string(idx))));
    EXPECT_EQ(i->model, nullptr);
    EXPECT_EQ(i->error, c.error);
    // No mesh reached the renderer, and the material is gone again.
    EXPECT_EQ(i->rec.log, (std::vector<std::string>{"material 1", "destroy material 1"}));
  }
}

TEST(GltfImport, MaterialsFromTheirFactors) {
  struct Case {
    const char* material;
    float base[3];
    float metallic, roughness;
    float emissive[3];
    // A cutoff of 0 is what the importer gives to materials that are not masked.
    float normal_scale, occlusion, cutoff;
    const char* name;
  };
  // Without pbrMetallicRoughness a material is non-metallic (0); once the member is present, even
  // as the number 7, metallic defaults to 1. Factors fall back one component at a time: [0.1,"x"]
  // gives 0.1, 1, 1 and an emissive [1,0.5] gives 1, 0.5, 0. A cutoff counts only with MASK, where
  // it defaults to 0.5. Of two names the first wins.
  const Case cases[] = {
      {"{}", {1, 1, 1}, 0, 1, {0, 0, 0}, 1, 1, 0, ""},
      {R"({"pbrMetallicRoughness":{}})", {1, 1, 1}, 1, 1, {0, 0, 0}, 1, 1, 0, ""},
      {R"({"pbrMetallicRoughness":7})", {1, 1, 1}, 1, 1, {0, 0, 0}, 1, 1, 0, ""},
      {R"({"pbrMetallicRoughness":{"baseColorFactor":[0.1,0.2,0.3,0.4],"metallicFactor":0.5,"roughnessFactor":0.25}})",
       {0.1f, 0.2f, 0.3f}, 0.5f, 0.25f, {0, 0, 0}, 1, 1, 0, ""},
      {R"({"pbrMetallicRoughness":{"baseColorFactor":[0.1,"x"]}})", {0.1f, 1, 1}, 1, 1, {0, 0, 0}, 1, 1, 0, ""},
      {R"({"pbrMetallicRoughness":{"baseColorFactor":0.5}})", {1, 1, 1}, 1, 1, {0, 0, 0}, 1, 1, 0, ""},
      {R"({"emissiveFactor":[1,0.5],"alphaMode":"MASK"})", {1, 1, 1}, 0, 1, {1, 0.5f, 0}, 1, 1, 0.5f, ""},
      {R"({"alphaMode":"MASK","alphaCutoff":0.3})", {1, 1, 1}, 0, 1, {0, 0, 0}, 1, 1, 0.3f, ""},
      {R"({"alphaMode":"BLEND","alphaCutoff":0.3})", {1, 1, 1}, 0, 1, {0, 0, 0}, 1, 1, 0, ""},
      {R"({"normalTexture":{"scale":2},"occlusionTexture":{"strength":0.5}})", {1, 1, 1}, 0, 1, {0, 0, 0}, 2, 0.5f, 0,
       ""},
      {R"({"normalTexture":3,"name":"Steel","name":"Second"})", {1, 1, 1}, 0, 1, {0, 0, 0}, 1, 1, 0, "Steel"},
      {R"({"name":""})", {1, 1, 1}, 0, 1, {0, 0, 0}, 1, 1, 0, ""},
      {"5", {1, 1, 1}, 0, 1, {0, 0, 0}, 1, 1, 0, ""},
  };
  for (const Case& c : cases) {
    auto i = import(gltf_test::bytes_of(std::string(R"({"materials":[)") + c.material + "]}"));
    ASSERT_NE(i->model, nullptr) << c.material << ": " << i->error;
    // The entry that is just 5 must produce a material as well: primitives refer to materials by
    // position, so a dropped entry would shift those after it.
    ASSERT_EQ(i->rec.materials.size(), 1u);
    const mvl_material_desc& d = i->rec.materials[0].desc;
    EXPECT_EQ(std::vector<float>(d.base_color, d.base_color + 3), std::vector<float>(c.base, c.base + 3)) << c.material;
    EXPECT_EQ(d.metallic, c.metallic) << c.material;
    EXPECT_EQ(d.roughness, c.roughness) << c.material;
    EXPECT_EQ(std::vector<float>(d.emissive, d.emissive + 3), std::vector<float>(c.emissive, c.emissive + 3))
        << c.material;
    EXPECT_EQ(d.normal_scale, c.normal_scale) << c.material;
    EXPECT_EQ(d.occlusion_strength, c.occlusion) << c.material;
    EXPECT_EQ(d.alpha_cutoff, c.cutoff) << c.material;
    EXPECT_EQ(i->rec.materials[0].name, c.name) << c.material;
    EXPECT_EQ(d.uv_scale[0], 1.0f);
    EXPECT_EQ(mvl_model_get_info(i->model).materials, 1u);
  }
}

// A file of images and textures: image 0 and 1 are PNGs in views, image 2 a
// JPEG's first bytes; textures 0 and 1 share image 0.
Builder textured() {
  // The views have to be the first three in the builder, because kImages names them as 0, 1 and 2.
  // Tests that need geometry add it afterwards.
  Builder b;
  b.view(gltf_test::solid_png(2, 2, 255, 0, 0));
  b.view(gltf_test::solid_png(1, 1, 0, 255, 0));
  // The signature is enough to be recognised by, but there is no picture to decode. This is the
  // image whose bytes arrive and then fail.
  b.view({0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'});
  return b;
}
// A list of members without outer braces, to be joined with others. Textures 4 to 6 lead to no
// image: a negative source, no source, and an entry that is no object. Texture 1 names a sampler
// that does not exist, which does not stop it from sharing image 0.
const std::string kImages = R"("images":[{"bufferView":0,"mimeType":"image/png"},{"bufferView":1},{"bufferView":2,"mimeType":"image/jpeg"}],
  "textures":[{"source":0},{"source":0,"sampler":3},{"source":1},{"source":2},{"source":-1},{},7])";

TEST(GltfImport, TexturesAreDecodedOncePerImageAndColourSpace) {
  // Material 1 asks for image 0 twice as sRGB and causes one upload, id 2. Material 2 takes that
  // from the cache but needs the same image as linear data, so id 3 follows. The last two
  // materials hold references that must resolve to nothing, among them an index written as a
  // string.
  auto i = import(textured().glb(kImages + R"(,"materials":[
      {"pbrMetallicRoughness":{"baseColorTexture":{"index":0}},"emissiveTexture":{"index":1}},
      {"pbrMetallicRoughness":{"baseColorTexture":{"index":1},"metallicRoughnessTexture":{"index":0}}},
      {"pbrMetallicRoughness":{"baseColorTexture":{"index":3}},"emissiveTexture":{"index":3}},
      {"pbrMetallicRoughness":{"baseColorTexture":{"index":4}},"normalTexture":{"index":5},"emissiveTexture":{"index":6}},
      {"pbrMetallicRoughness":{"baseColorTexture":{"index":"0"}},"normalTexture":{},"emissiveTexture":2}])"));
  ASSERT_NE(i->model, nullptr) << i->error;
  EXPECT_EQ(i->rec.log, (std::vector<std::string>{"texture 2", "material 1", "texture 3", "material 2", "material 3",
                                                  "material 4", "material 5"}));
  // There are two uploads but three entries in the model's count below. The undecodable JPEG is
  // remembered too, so the emissive slot that asks for it again does not start another attempt.
  ASSERT_EQ(i->rec.textures.size(), 2u);
  EXPECT_EQ(i->rec.textures[0].srgb, 1);
  EXPECT_EQ(i->rec.textures[0].width, 2u);
  EXPECT_EQ(i->rec.textures[0].rgba[0], 255);
  EXPECT_EQ(i->rec.textures[1].srgb, 0);
  const auto& m = i->rec.materials;
  EXPECT_EQ(m[0].desc.base_color_texture, 2u);
  EXPECT_EQ(m[0].desc.emissive_texture, 2u);
  EXPECT_EQ(m[1].desc.base_color_texture, 2u);
  EXPECT_EQ(m[1].desc.metal_rough_texture, 3u);
  EXPECT_EQ(m[2].desc.base_color_texture, 0u);  // the JPEG
  for (int k = 3; k < 5; ++k) {
    EXPECT_EQ(m[k].desc.base_color_texture, 0u);
    EXPECT_EQ(m[k].desc.normal_texture, 0u);
    EXPECT_EQ(m[k].desc.emissive_texture, 0u);
  }
  // Image 0 sRGB and linear, and the JPEG once: three cache entries.
  EXPECT_EQ(mvl_model_get_info(i->model).textures, 3u);
}

TEST(GltfImport, TexturesAreFetchedInSlotOrderBeforeTheirMaterial) {
  Builder b;
  // The red value of each picture is its image number, so the uploads can be told apart below.
  for (int k = 0; k < 5; ++k) b.view(gltf_test::solid_png(1, 1, uint8_t(k), 0, 0));
  // The JSON lists the slots in reverse to show that the order comes from the loader: base colour,
  // metal-rough, normal, occlusion, emissive.
  auto i = import(b.glb(R"("images":[{"bufferView":0},{"bufferView":1},{"bufferView":2},{"bufferView":3},{"bufferView":4}],
      "textures":[{"source":0},{"source":1},{"source":2},{"source":3},{"source":4}],
      "materials":[{"emissiveTexture":{"index":4},"occlusionTexture":{"index":3},"normalTexture":{"index":2},
        "pbrMetallicRoughness":{"metallicRoughnessTexture":{"index":1},"baseColorTexture":{"index":0}}},
        {"occlusionTexture":{"index":3}}])"));
  ASSERT_NE(i->model, nullptr) << i->error;
  // Nothing is uploaded between the two materials, because the second finds the occlusion picture,
  // id 5, in the cache.
  EXPECT_EQ(i->rec.log, (std::vector<std::string>{"texture 2", "texture 3", "texture 4", "texture 5", "texture 6",
                                                  "material 1", "material 2"}));
  const auto& t = i->rec.textures;
  for (int k = 0; k < 5; ++k) EXPECT_EQ(t[size_t(k)].rgba[0], k);
  const mvl_material_desc& d = i->rec.materials[0].desc;
  EXPECT_EQ(d.base_color_texture, 2u);
  EXPECT_EQ(d.metal_rough_texture, 3u);  // the occlusion texture is uploaded but does not take the slot
  EXPECT_EQ(d.normal_texture, 4u);
  EXPECT_EQ(d.emissive_texture, 6u);
  EXPECT_EQ(i->rec.materials[1].desc.metal_rough_texture, 5u);  // alone, it does
}

// The user pointer must be a vector of exactly this type, since the cast cannot check it. On a
// match the caller gets pointers into that vector, which therefore has to stay alive and unchanged
// while they are in use. Without a match it returns 0 and leaves both outputs untouched.
int32_t one_file_reader(const char* uri, const void** data, size_t* size, void* user) {
  auto* files = static_cast<std::vector<std::pair<std::string, std::vector<uint8_t>>>*>(user);
  for (const auto& f : *files) {
    if (f.first == uri) {
      *data = f.second.data();
      *size = f.second.size();
      return 1;
    }
  }
  return 0;
}

TEST(GltfImport, ImagesFromDataUrisAndTheReader) {
  // The key contains a space where the JSON has %20, so the reader only finds it if the uri is
  // decoded before the call.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
      {"tex/wood grain.png", gltf_test::solid_png(1, 1, 9, 8, 7)}};
  // The four images take four routes: bytes inside the uri, bytes from the reader, a name the
  // reader does not know, and a data uri without the comma that should precede its data.
  const std::string json = R"({"images":[{"uri":")" + gltf_test::data_uri(gltf_test::solid_png(1, 1, 1, 2, 3)) +
                           R"("},{"uri":"tex/wood%20grain.png"},{"uri":"missing.png"},{"uri":"data:nocomma"}],
      "textures":[{"source":0},{"source":1},{"source":2},{"source":3}],
      "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}},
                   {"pbrMetallicRoughness":{"baseColorTexture":{"index":1}}},
                   {"pbrMetallicRoughness":{"baseColorTexture":{"index":2}}},
                   {"pbrMetallicRoughness":{"baseColorTexture":{"index":3}}}]})";
  Recorder rec;
  std::string error;
  mvl_model* m = gltf_test::import(rec, gltf_test::bytes_of(json), &error, one_file_reader, &files);
  ASSERT_NE(m, nullptr) << error;
  ASSERT_EQ(rec.textures.size(), 2u);
  EXPECT_EQ(rec.textures[0].rgba[0], 1);
  EXPECT_EQ(rec.textures[1].rgba[0], 9);
  EXPECT_EQ(rec.materials[2].desc.base_color_texture, 0u);
  EXPECT_EQ(rec.materials[3].desc.base_color_texture, 0u);
  // This differs from a picture that was fetched and would not decode: that one does count as an
  // entry.
  EXPECT_EQ(mvl_model_get_info(m).textures, 2u);  // failed fetches are not cache entries
  mvl_model_free(m);

  // Without a reader an external image is simply white.
  Recorder bare;
  m = gltf_test::import(bare, gltf_test::bytes_of(json), &error);
  ASSERT_NE(m, nullptr) << error;
  // The data uri needs no reader, so that one picture is still uploaded; the other three materials
  // go without.
  EXPECT_EQ(bare.textures.size(), 1u);
  mvl_model_free(m);
}

// Images that name one picture's bytes, through one range of a buffer or one
// uri, are one image: decoded and uploaded once per colour space, every
// material sharing the texture (24 images over one PNG were decoded 24
// times, and a 1 MB PNG of 16384 x 16384 pixels so handed out 24 GiB).
TEST(GltfImport, ImagesOverTheSameBytesAreDecodedOnce) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {{"a.png", gltf_test::solid_png(1, 1, 5, 0, 0)}};
  Builder b;
  b.view(gltf_test::solid_png(2, 2, 7, 0, 0));
  b.views.push_back(b.views[0]);  // a second view over the same bytes
  const std::string inline_png = gltf_test::data_uri(gltf_test::solid_png(1, 2, 9, 0, 0));
  std::string images, textures, materials;
  for (int k = 0; k < 24; ++k) {
    // Images 0 to 7 alternate between views 0 and 1, which cover the same range. Sharing must
    // therefore go by the bytes a view names and not by its number.
    const std::string image = k < 8 ? "{\"bufferView\":" + std::to_string(k % 2) + "}"
                              : k < 16 ? "{\"uri\":\"" + inline_png + "\"}"
                                       : "{\"uri\":\"a.png\"}";
    images += (k ? "," : "") + image;
    textures += std::string(k ? "," : "") + "{\"source\":" + std::to_string(k) + "}";
    // Material k takes image k as base colour and image 23 - k as metal-rough, so material 0 pairs
    // the PNG in the buffer with a.png. Each picture is thus wanted in both colour spaces, by
    // eight materials each.
    materials += std::string(k ? "," : "") + "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" +
                 std::to_string(k) + "},\"metallicRoughnessTexture\":{\"index\":" + std::to_string(23 - k) + "}}}";
  }
  Recorder rec;
  std::string error;
  mvl_model* m = gltf_test::import(rec,
                                   b.glb("\"images\":[" + images + "],\"textures\":[" + textures +
                                         "],\"materials\":[" + materials + "]"),
                                   &error, one_file_reader, &files);
  ASSERT_NE(m, nullptr) << error;
  // Three pictures, each in both colour spaces.
  ASSERT_EQ(rec.textures.size(), 6u);
  EXPECT_EQ(mvl_model_get_info(m).textures, 6u);
  for (int k = 0; k < 24; ++k) {
    const mvl_material_desc& d = rec.materials[size_t(k)].desc;
    // Here picture is the group of image k and linear is the group of image 23 - k: 0 for the
    // views, 1 for the data uri, 2 for the file.
    const int picture = k < 8 ? 0 : k < 16 ? 1 : 2, linear = 23 - k < 8 ? 0 : 23 - k < 16 ? 1 : 2;
    EXPECT_EQ(d.base_color_texture, rec.materials[size_t(picture * 8)].desc.base_color_texture) << k;
    // Material 23 - linear * 8 is the one whose metal-rough image is the first of its group. For
    // group 1 that is material 15, which uses image 23 - 15 = 8.
    EXPECT_EQ(d.metal_rough_texture, rec.materials[size_t(23 - linear * 8)].desc.metal_rough_texture) << k;
  }
  // The first upload belongs to material 0 and is the 2 x 2 picture, 4 pixels; the others have 2
  // and 1.
  EXPECT_EQ(rec.textures[0].width * rec.textures[0].height, 4u);
  mvl_model_free(m);
}

// One import has a budget of decoded bytes: pixels, vertices and indices. A
// model whose meshes pass it fails before the renderer sees anything (1,000
// primitives over one accessor of 10^6 vertices once handed 56 GB to mesh
// creation); an image that passes what the meshes left fails the import
// before it is decoded.
TEST(GltfImport, DecodedBytesHaveOneBudget) {
  Builder b = textured();
  // The accessor names no view, so a few bytes of JSON stand for a million vertices, and the
  // thousand primitives below multiply that again.
  const int zeros = b.accessor(R"({"count":1000000,"type":"VEC3"})");  // no data behind it: zeros
  std::string reuse;
  for (int k = 0; k < 1000; ++k) reuse += std::string(k ? "," : "") + "{\"attributes\":{\"POSITION\":" + std::to_string(zeros) + "}}";
  const std::string textured_material = kImages + R"(,"materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}])";
  auto bomb = import(b.glb(textured_material + ",\"meshes\":[{\"primitives\":[" + reuse + "]}]"));
  EXPECT_EQ(bomb->model, nullptr);
  EXPECT_EQ(bomb->error, "gltf: model too large to import");
  // The material uses a good texture, so an empty log proves that the meshes were measured before
  // the materials were loaded.
  EXPECT_TRUE(bomb->rec.log.empty());

  // At the edge, with a budget of the import's own: a triangle of three
  // vertices and three indices, and the 2 x 2 image.
  const int pos = b.floats(kTriangle, "VEC3", 3);
  // The million-vertex accessor is still in this file but no primitive uses it. The exact budgets
  // below only work out because unused accessors are not charged.
  const std::vector<uint8_t> file = b.glb(textured_material + "," + mesh_of("\"POSITION\":" + std::to_string(pos)));
  // The primitive has no indices of its own, yet the three written for it are charged. Pixels
  // count as four bytes each, 16 for the 2 x 2 image, and not as the size of the PNG.
  const uint64_t meshes = 3 * sizeof(mvl_vertex) + 3 * sizeof(uint32_t), pixels = 2 * 2 * 4;
  struct Case {
    uint64_t budget;
    bool imports;
    std::vector<std::string> log;
  };
  // Using the budget to the last byte is allowed. One byte less still covers the meshes, so it is
  // the image that fails, before its texture or material is made. In the last case the meshes
  // alone do not fit.
  const Case cases[] = {{meshes + pixels, true, {"texture 2", "material 1", "mesh 6"}},
                        {meshes + pixels - 1, false, {}},
                        {meshes - 1, false, {}}};
  for (const Case& c : cases) {
    Recorder rec;
    char err[256] = "";
    mvl::gltf::Loader loader(Recorder::kCalls, rec.renderer(), nullptr, nullptr, err, sizeof err);
    loader.decode_budget = c.budget;
    // The order matters: reserve_meshes() takes the meshes' share first, so load_materials() can
    // spend only the rest on pixels. The chain stops at the first step that fails, and the message
    // tested below is that step's.
    const bool ok = loader.open(file.data(), file.size()) && loader.load_buffers() && loader.reserve_meshes() &&
                    loader.load_materials() && loader.load_meshes();
    EXPECT_EQ(ok, c.imports) << c.budget;
    EXPECT_STREQ(err, c.imports ? "" : "gltf: model too large to import") << c.budget;
    EXPECT_EQ(rec.log, c.log) << c.budget;
    if (ok) mvl_model_free(loader.build_model());
  }
}

// The budget itself: a picture of 16384 x 16384 (1 GiB of pixels, from a PNG
// of about a megabyte) is past it, and the import fails from the image's
// header before anything is decoded or handed to the renderer. A 4096 x 4096
// picture (64 MiB) is well within it.
TEST(GltfImport, OnePictureOfAGigabyteIsTooLarge) {
  // Builds a PNG with a valid header and no pixel data. The five bytes after the two sides are bit
  // depth 8, colour type 6 (RGBA), and zero for compression, filter and interlacing.
  auto header_only = [](uint32_t side) {
    std::vector<uint8_t> ihdr;
    mvlimg::be32(ihdr, side);
    mvlimg::be32(ihdr, side);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    mvlimg::chunk(file, "IHDR", ihdr);
    mvlimg::chunk(file, "IEND", {});
    return file;
  };
  const std::string material = R"("images":[{"bufferView":0,"mimeType":"image/png"}],"textures":[{"source":0}],)"
                               R"("materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}])";
  Builder big;
  big.view(header_only(16384));
  auto bomb = import(big.glb(material));
  // Passing the budget is fatal, unlike a picture that cannot be decoded, which only leaves its
  // slot white.
  EXPECT_EQ(bomb->model, nullptr);
  EXPECT_EQ(bomb->error, "gltf: model too large to import");
  EXPECT_TRUE(bomb->rec.log.empty());
  EXPECT_TRUE(bomb->rec.textures.empty());

  // Within the budget the same header goes on to the decoder, which refuses
  // the missing pixels: the material still imports, its texture white.
  Builder fits;
  fits.view(header_only(4096));
  auto ok = import(fits.glb(material));
  ASSERT_NE(ok->model, nullptr) << ok->error;
}

TEST(GltfImport, PrimitivesTakeTheirMaterialById) {
  Builder b;
  const int pos = b.floats(kTriangle, "VEC3", 3);
  const std::string p = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"material\":";
  // Index 1 becomes id 2, because the recorder numbers materials from 1. An index past the end, a
  // negative one and one written as a string all give 0, no material.
  auto i = import(b.glb("\"materials\":[{},{}],\"meshes\":[{\"primitives\":[" + p + "1}," + p + "7}," + p + "-1}," +
                        p + "\"0\"}]}],\"nodes\":[{\"mesh\":0}]"));
  ASSERT_NE(i->model, nullptr) << i->error;
  // One node of the file over a mesh of four primitives becomes four model nodes, one for each
  // primitive.
  ASSERT_EQ(mvl_model_node_count(i->model), 4u);
  const uint32_t expected[] = {2, 0, 0, 0};
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(mvl_model_node_at(i->model, k)->part.material, expected[k]) << k;

  // A refused material leaves id 0 in its place, owned by nobody.
  Recorder rec;
  rec.refuse_materials = 1;
  mvl_model* m = gltf_test::import(rec, b.glb("\"materials\":[{}],\"meshes\":[{\"primitives\":[" + p +
                                               "0}]}],\"nodes\":[{\"mesh\":0}]"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(mvl_model_node_at(m, 0)->part.material, 0u);
  // Clearing the log leaves just the destroy calls to compare. No call for material 0 may appear
  // among them.
  rec.log.clear();
  mvl::gltf::release(Recorder::kCalls, rec.renderer(), m);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"destroy mesh 6"}));
}

TEST(GltfImport, AFailedImportDestroysWhatItMadeInCreationOrder) {
  Builder b = textured();
  const int pos = b.floats(kTriangle, "VEC3", 3);
  const std::string good = "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "}}]}";
  // The broken mesh comes last, so two good meshes already exist when the import fails.
  const std::string bad =
      "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "},\"indices\":42}]}";
  const std::string members = kImages + R"(,"materials":[
      {"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}},{"emissiveTexture":{"index":2}}],"meshes":[)" +
                              good + "," + good + "," + bad + "]";
  auto i = import(b.glb(members));
  EXPECT_EQ(i->model, nullptr);
  EXPECT_EQ(i->error, "index accessor 42 missing");
  // Cleaning up goes by kind: materials, then the textures they refer to, then meshes, and within
  // each kind by age. Texture 3 is image 1, reached through the emissive slot of the second
  // material.
  EXPECT_EQ(i->rec.log,
            (std::vector<std::string>{"texture 2", "material 1", "texture 3", "material 2", "mesh 6", "mesh 7",
                                      "destroy material 1", "destroy material 2", "destroy texture 2",
                                      "destroy texture 3", "destroy mesh 6", "destroy mesh 7"}));

  // Running out of memory half way cleans up the same way.
  Recorder rec;
  // The exception must not escape from the import: it has to arrive as a null model and a message.
  // It strikes at the first mesh, so the log below holds no mesh at all.
  rec.throw_on_mesh = true;
  std::string error;
  EXPECT_EQ(gltf_test::import(rec, b.glb(members), &error), nullptr);
  EXPECT_EQ(error, "out of memory");
  EXPECT_EQ(rec.log, (std::vector<std::string>{"texture 2", "material 1", "texture 3", "material 2",
                                               "destroy material 1", "destroy material 2", "destroy texture 2",
                                               "destroy texture 3"}));
}

TEST(GltfImport, BuiltInMeshIdsAreNeverOwned) {
  Builder b;
  const int pos = b.floats(kTriangle, "VEC3", 3);
  const std::string p = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "}}";
  // A primitive without vertices is still passed to the renderer, which answers with id 0. That
  // does not fail the import.
  const int empty = b.accessor(R"({"count":0,"type":"VEC3"})");
  const std::string e = "{\"attributes\":{\"POSITION\":" + std::to_string(empty) + "}}";
  Recorder rec;
  rec.next_mesh = 5;  // a renderer that hands out a built-in id: 5, then 6
  mvl_model* m = gltf_test::import(rec, b.glb("\"meshes\":[{\"primitives\":[" + p + "," + p + "," + e + "]}]"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"mesh 5", "mesh 6", "mesh 0"}));
  rec.log.clear();
  mvl::gltf::release(Recorder::kCalls, rec.renderer(), m);
  // Of the ids 5, 6 and 0 only 6 belongs to the model. Destroying 5 would take a built-in mesh
  // away from everything else that draws it.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"destroy mesh 6"}));
  mvl_model_release(nullptr, nullptr);  // nothing to do
}

}  // namespace
