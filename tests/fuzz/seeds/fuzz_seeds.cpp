// Writes the fuzz targets' seed corpus: small valid inputs that reach deep
// into each reader, so a run starts from bodies, prefabs, every PNG colour
// type, a real font, icons, packs and project files instead of having to find
// a header by chance.
//   fuzz_seeds <folder>    writes <folder>/fuzz_<target>/<name> for each seed
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "content/vyn_pack.h"
#include "engine/mvl_engine.h"
#include "render/mvl_image.h"
#include "ui/icons_internal.h"
#include "tests/fuzz/physics/system/snapshot_world.h"
#include "physics/api/QorC.h"
#include "tests/physics/api/qor_scenes.h"
#include "tests/render/deflate_writer.h"
#include "tests/render/png_builder.h"
#include "tests/ui/font_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_root;

void put(const std::string& target, const std::string& name, const void* data, size_t size) {
  const std::string folder = g_root + "/fuzz_" + target;
  mkdir(folder.c_str(), 0755);
  const std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}
void put(const std::string& target, const std::string& name, const std::string& text) {
  put(target, name, text.data(), text.size());
}
void put(const std::string& target, const std::string& name, const Bytes& bytes) {
  put(target, name, bytes.data(), bytes.size());
}

Bytes read_all(const std::string& path) {
  Bytes out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  int c;
  while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
  std::fclose(f);
  return out;
}

// Bodies of every shape and motion, a compound of three parts, and a joint of
// every type (one anchored to the world), stepped a little.
void worlds() {
  mvl_config c = {};
  c.backend = 1;
  c.max_bodies = 64;
  c.snapshot_ring = 8;
  mvl_world* w = nullptr;
  if (mvl_create(&c, &w) != 0) std::exit(1);
  const std::string empty = g_root + "/empty.world";
  mvl_world_save(w, empty.c_str());
  put("world_load", "empty", read_all(empty));
  std::remove(empty.c_str());

  const mvl_compound_part parts[3] = {{0, {0.5f, 0.25f, 0.5f}, {0, 0.5f, 0}, {0, 0, 0, 1}},
                                      {1, {0.3f, 0.3f, 0.3f}, {1, 0, 0}, {0, 0.7071068f, 0, 0.7071068f}},
                                      {2, {0.2f, 0.4f, 0.2f}, {-1, 0, 0}, {0, 0, 0, 1}}};
  uint32_t bodies[6] = {};
  for (uint32_t shape = 0; shape < 5; ++shape) {
    mvl_body_desc d = {};
    d.shape = shape;
    d.motion = shape == 4 ? 1 : 2;
    d.size = {0.5f, 0.5f, 0.5f};
    d.position = {float(shape) * 2.0f, 3.0f + float(shape), 0.0f};
    d.rotation = {0, 0, 0, 1};
    d.linear_velocity = {0.5f, 0, -0.25f};
    d.restitution = 0.4f;
    d.linear_damping = 0.1f;
    d.user_tag = 100 + shape;
    if (shape == 3) {
      d.parts = parts;
      d.part_count = 3;
    }
    bodies[shape] = mvl_body_create(w, &d);
  }
  mvl_body_desc ground = {};
  ground.size = {20, 0.5f, 20};
  ground.sensor = 0;
  bodies[5] = mvl_body_create(w, &ground);
  for (uint32_t type = 0; type < 5; ++type) {
    mvl_joint_desc j = {};
    j.type = type;
    j.body_a = bodies[type];
    j.body_b = type == 4 ? 0 : bodies[(type + 1) % 5];
    j.anchor = {float(type), 2, 0};
    j.axis = {0, 1, 0};
    j.normal = {1, 0, 0};
    j.limits_on = type == 1 || type == 2;
    j.limit_min = -0.5f;
    j.limit_max = 0.5f;
    j.motor_strength = 2.0f;
    j.min_distance = 0.5f;
    j.max_distance = 2.0f;
    const uint32_t joint = mvl_joint_create(w, &j);
    if (type == 1) mvl_joint_set_motor(w, joint, 1, 1.5f);
  }
  for (int i = 0; i < 30; ++i) mvl_step(w);
  const std::string path = g_root + "/bodies.world";
  mvl_world_save(w, path.c_str());
  put("world_load", "bodies", read_all(path));
  std::remove(path.c_str());
  mvl_destroy(w);
}

// Every key of a node block, a hierarchy, prefab references, comments, a CRLF
// line and a node whose descendants a prefab would bring.
void scenes() {
  put("doc_from_text", "scene",
      "# a scene as the editor writes it, and a little more\n"
      "morvelan-scene 1\n"
      "next-id 9\n"
      "\n"
      "node 1\n  name Ground\n  scale 20 1 20\n  shape 0\n  extent 0.5 0.05 0.5\n  color 0.3 0.35 0.3\nend\n"
      "\n"
      "node 2\n  name Crate\n  pos 0 2.5 -1.25\n  rot 0 0.38268343 0 0.9238795\n  motion 2\n  density 1000\n"
      "  friction 0.6\n  restitution 0.25\n  nosleep 1\n  center 0 0.1 0\n  trigger 0\n  user 7\nend\n"
      "\n"
      "node 3\n  name Child\n  tag MainCamera\n  parent 2\n  pos 0 1 0\n  shape 1\n  rextent 0.2 0.2 0.2\n  roughness 0.4\n"
      "  emissive 2.5\n  rflags 3\n  hidden 0\n  mesh 5\n  script scripts/spin.lua\nend\n"
      "\n"
      "node 4\n  name Tree\n  prefab prefabs/tree.morvelan\n  nobody 1\nend\n"
      "\n"
      "node 5\n  name Rock\n  parent 4\n  prefab ../rocks/rock.morvelan\n  asset models/rock.glb#Rock\r\nend\n"
      "\n"
      "node 6\n  name Capsule\n  shape 2\n  nocollider 1\n  norigidbody 1\n  motion 1\nend\n"
      "node 8\n  name Last\n  parent 6\n  shape 4\n  scale 1e-3 16777216 -2\nend\n");
  put("doc_from_text", "minimal", "morvelan-scene 1\n");
}

// A PNG of every colour type and of the bit depths the reader takes, stored and
// compressed, with a palette and transparency where they apply, and every
// filter type on its rows.
Bytes png(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, const Bytes& plte, const Bytes& trns,
          bool compress) {
  static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const size_t row = (size_t(w) * size_t(kChannels[colour]) * depth + 7) / 8;
  Bytes raw;
  for (uint32_t y = 0; y < h; ++y) {
    // Palette rows stay unfiltered so every index names an entry of the
    // six-colour palette; the others run through filters 0 to 4.
    const bool palette = colour == 3;
    raw.push_back(palette ? 0 : uint8_t(y % 5));
    for (size_t x = 0; x < row; ++x) {
      const uint8_t v = uint8_t(x * 37 + y * 11);
      raw.push_back(!palette ? v : depth == 8 ? uint8_t(v % 6) : depth == 4 ? uint8_t((v % 6) << 4 | (v / 7) % 6) : v);
    }
  }
  mvl_test::Png p;
  p.width = w;
  p.height = h;
  p.depth = depth;
  p.colour = colour;
  p.raw = raw;
  p.plte = plte;
  p.trns = trns;
  p.compress = compress;
  return p.build();
}

void pngs() {
  const Bytes palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 128, 128, 128};
  struct Kind {
    const char* name;
    uint8_t depth, colour;
    Bytes plte, trns;
  };
  const Kind kinds[] = {
      {"grey8", 8, 0, {}, {0, 17}},     {"grey16", 16, 0, {}, {}},     {"rgb8", 8, 2, {}, {0, 1, 0, 2, 0, 3}},
      {"rgb16", 16, 2, {}, {}},         {"palette1", 1, 3, palette, {}}, {"palette4", 4, 3, palette, {0, 128}},
      {"palette8", 8, 3, palette, {255, 0, 64}}, {"grey_alpha8", 8, 4, {}, {}}, {"grey_alpha16", 16, 4, {}, {}},
      {"rgba8", 8, 6, {}, {}},          {"rgba16", 16, 6, {}, {}},
  };
  for (const Kind& k : kinds) {
    put("read_png", std::string(k.name) + "_stored", png(9, 7, k.depth, k.colour, k.plte, k.trns, false));
    put("read_png", std::string(k.name) + "_fixed", png(9, 7, k.depth, k.colour, k.plte, k.trns, true));
  }
}

// zlib streams: stored, fixed and dynamic blocks, back-references far and near.
void streams() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "the quick brown fox " + std::to_string(i * i) + " jumps; ";
  const Bytes fixed = deflate_writer::zlib_wrap(
      deflate_writer::compress_fixed(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  put("inflate_zlib", "fixed", fixed);
  Bytes stored;
  mvlimg::zlib_store(reinterpret_cast<const uint8_t*>(text.data()), text.size(), stored);
  put("inflate_zlib", "stored", stored);
  put("inflate_zlib", "dynamic", deflate_writer::zlib_wrap(deflate_writer::random_stream(7, 600, 300)));
}

void meshes() {
  put("load_obj", "cube",
      "# a cube with normals, texture coordinates and every corner form\n"
      "o cube\ng side\ns 1\nusemtl m\n"
      "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
      "vn 0 0 -1\nvn 0 0 1\nvn 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1 0\n"
      "f 1 2 3 4\nf 5/1 6/2 7/3\nf 5//2 7//2 8//2\nf 4/1/3 3/2/3 7/3/3 8/1/3\n"
      "f -8 -7 -3\nf\t1 2 3\r\nf 1 5 8 4 2 6 7 3 1 2\n");
}

void fonts() {
  using namespace mvl_test;
  TtfFont f = box_font(32, 126);
  TtfGlyph curve;
  curve.contours.push_back({{0, 0}, {300, 700, false}, {600, 0}, {300, -200, false}});
  f.glyphs.push_back(curve);
  TtfGlyph compound;
  compound.components = {{1, 10, -10, false, 1, 0.5f}, {3, 300, 0, true, 3, 0.7f, 0.7f, -0.7f, 0.7f}};
  f.glyphs.push_back(compound);
  f.cmaps[0].map.push_back({0xE9, 3});
  f.cmaps[0].map.push_back({0x2603, 4});
  put("font_load", "short_loca", build_ttf(f));
  TtfCmap wide;
  wide.encoding = 10;
  wide.format = 12;
  wide.map = {{'a', 3}, {'b', 4}, {0x1F600, 1}};
  f.cmaps.push_back(wide);
  f.long_loca = true;
  f.hmetrics = 2;
  put("font_load", "long_loca", build_ttf(f));
}

// Outlines for the rasteriser comparison: a ring with its hole, a star
// that winds twice in its middle, and a bow tie, in a 24 x 24 box.
void raster_outlines() {
  const auto outline = [](std::initializer_list<std::initializer_list<int>> contours, uint8_t scale) {
    Bytes b = {scale, 23, 23, 0, 0, 0, 0};
    for (const auto& c : contours) {
      b.push_back(uint8_t(c.size() / 2 - 1));
      for (int v : c) {
        const int16_t q = int16_t(v * 4);  // quarter pixels at scale 0
        b.push_back(uint8_t(q & 0xff));
        b.push_back(uint8_t((q >> 8) & 0xff));
      }
    }
    return b;
  };
  put("font_raster", "ring", outline({{0, 0, 0, 20, 20, 20, 20, 0}, {5, 5, 15, 5, 15, 15, 5, 15}}, 0));
  put("font_raster", "star", outline({{10, 0, 16, 20, 0, 7, 20, 7, 4, 20}}, 0));
  put("font_raster", "bow_tie", outline({{0, 0, 20, 20, 20, 0, 0, 20}}, 3));
}

void json() {
  const std::string doc =
      "{\"asset\": {\"version\": \"2.0\", \"generator\": \"morvelan \\u00e9\\ud83d\\ude00\\n\"},\n"
      " \"numbers\": [0, -0, 1.5e-3, -12345678901234567890, 3.4028235E+38, 1e-400, 7],\n"
      " \"empty\": [{}, [], \"\"], \"flags\": [true, false, null],\n"
      " \"nested\": {\"a\": {\"b\": {\"c\": [[[1]]]}}}, \"escapes\": \"\\\"\\\\\\/\\b\\f\\r\\t\"}\n";
  put("json", "document", doc);
  put("gltf", "document",
      "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
      "\"nodes\":[{\"name\":\"Box\",\"mesh\":0,\"translation\":[1,2,3],\"children\":[1]},"
      "{\"name\":\"Child\",\"rotation\":[0,0,0,1],\"scale\":[2,2,2]}],"
      "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1,\"material\":0}]}],"
      "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0.5,0.25,1],"
      "\"baseColorTexture\":{\"index\":0}}}],\"textures\":[{\"source\":0}],\"images\":[{\"bufferView\":2,"
      "\"mimeType\":\"image/png\"}],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,"
      "\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,0]},{\"bufferView\":1,\"componentType\":5123,"
      "\"count\":3,\"type\":\"SCALAR\"}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":36},"
      "{\"buffer\":0,\"byteOffset\":36,\"byteLength\":6},{\"buffer\":0,\"byteOffset\":44,\"byteLength\":16}],"
      "\"buffers\":[{\"byteLength\":60}]}");
  // Skins and every kind of channel over the target's own binary chunk, whose
  // first 96 bytes are 24 floats rising by 1 from -1.5 in runs of five.
  put("gltf", "animated",
      "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":96}],"
      "\"bufferViews\":[{\"buffer\":0,\"byteLength\":96}],\"accessors\":["
      "{\"bufferView\":0,\"componentType\":5126,\"count\":4,\"type\":\"SCALAR\"},"
      "{\"bufferView\":0,\"componentType\":5126,\"count\":6,\"type\":\"VEC4\"},"
      "{\"bufferView\":0,\"componentType\":5126,\"count\":8,\"type\":\"VEC3\"},"
      "{\"bufferView\":0,\"componentType\":5126,\"count\":1,\"type\":\"MAT4\"},"
      "{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"}],"
      "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":4}}]}],"
      "\"nodes\":[{\"mesh\":0,\"skin\":0,\"children\":[1]},{\"translation\":[1,0,0],\"children\":[2]},"
      "{\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,0,1,0,1]},{\"mesh\":0}],"
      "\"skins\":[{\"joints\":[1,2,7],\"inverseBindMatrices\":3},{\"joints\":[0]}],"
      "\"animations\":[{\"name\":\"a\",\"samplers\":[{\"input\":0,\"output\":1},"
      "{\"input\":0,\"output\":2,\"interpolation\":\"STEP\"},"
      "{\"input\":0,\"output\":1,\"interpolation\":\"CUBICSPLINE\"}],\"channels\":["
      "{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"rotation\"}},"
      "{\"sampler\":1,\"target\":{\"node\":2,\"path\":\"translation\"}},"
      "{\"sampler\":2,\"target\":{\"node\":3,\"path\":\"scale\"}},"
      "{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"weights\"}}]}],"
      "\"scenes\":[{\"nodes\":[0,3]}]}");
}

// Dock layouts as the editor writes them, and one with every kind of damage
// the reader takes in its stride.
void layouts() {
  put("dock_text", "editor",
      "dock 1\n{ v 0.7400 { h 0.8000 { h 0.1800 { leaf 0 \"Hierarchy\" } { leaf 1 \"Scene\" \"Game\" } } "
      "{ leaf 0 \"Inspector\" } } { leaf 0 \"Project\" } }\n"
      "float 420.0 289.5 320.0 240.0 { h 0.5000 { leaf 0 \"Settings\" } { leaf 0 \"Assets\" } }\n"
      "closed \"Console\"\n");
  put("dock_text", "damaged",
      "# hand edited\ndock 7\n{ h 0.3 { leaf 99999999999 \"A\" \"A\" } { v { leaf } { h 0.5 { leaf -1 \"B\" } } } }\n"
      "float 1 2 3\nfloat nan 0 1 1 { leaf 0 \"C\" }\nfloat 5 5 50 50 { leaf 0 }\nclosed X\nclosed \"D");
}

// Hull clouds in the hull target's encoding (mode byte, tolerance, radius,
// scale, then points): lattice solids whose corners tie and share planes,
// and float clouds with coplanar rings.
void hulls() {
  auto header = [](uint8_t mode, float tolerance, float radius, float scale) {
    Bytes b{mode};
    for (float f : {tolerance, radius, scale}) {
      const auto* p = reinterpret_cast<const uint8_t*>(&f);
      b.insert(b.end(), p, p + 4);
    }
    return b;
  };
  Bytes cube = header(1, 1e-3f, 0.1f, 1.0f);
  for (int i = 0; i < 8; ++i)
    for (int8_t c : {int8_t(i & 1 ? 2 : -2), int8_t(i & 2 ? 2 : -2), int8_t(i & 4 ? 2 : -2)}) cube.push_back(uint8_t(c));
  put("physics_convex_hull", "cube", cube);
  Bytes lattice = header(3, 0.01f, 0.05f, 0.5f);
  for (int i = 0; i < 27; ++i)
    for (int c : {i % 3 - 1, (i / 3) % 3 - 1, i / 9 - 1}) lattice.push_back(uint8_t(int8_t(c)));
  put("physics_convex_hull", "lattice", lattice);
  Bytes rings = header(0, 1e-3f, 0.02f, 1.0f);
  for (int i = 1; i < 6; ++i)
    for (int j = 0; j < 12; ++j) {
      const float t = 3.14159265f * float(i) / 6.0f, a = 3.14159265f * float(j) / 6.0f;
      for (float f : {std::sin(t) * std::cos(a), std::cos(t), std::sin(t) * std::sin(a)}) {
        const auto* p = reinterpret_cast<const uint8_t*>(&f);
        rings.insert(rings.end(), p, p + 4);
      }
    }
  put("physics_convex_hull", "rings", rings);
  // Seven points near the unit sphere whose nearly flat bottom splits into
  // two merged planes meeting at one corner (a face once listed it twice).
  Bytes pinched = header(0, 1e-3f, 0.0f, 1.0f);
  for (float f : {1.00073469f, -0.000700908829f, -0.000634232536f, 0.707556129f, 0.706847787f, 0.000935726915f,
                  0.000265642069f, 1.0001328f, 0.000626873982f, 0.000405414845f, -0.999416471f, 0.000212961211f,
                  -0.707056344f, 0.70793134f, -0.000896377838f, 0.000312659395f, 0.000207895646f, 0.999014378f,
                  -0.70671612f, -0.707515419f, 0.000891551317f}) {
    const auto* p = reinterpret_cast<const uint8_t*>(&f);
    pinched.insert(pinched.end(), p, p + 4);
  }
  put("physics_convex_hull", "pinched", pinched);
  Bytes square = header(5, 0.0f, 0.0f, 1.0f);
  for (int8_t c : {0, 0, 0, 3, 0, 0, 3, 3, 0, 0, 3, 0, 1, 1, 0}) square.push_back(uint8_t(c));
  put("physics_convex_hull", "flat", square);
}

// Height fields in the height-field target's encoding (mode, n, offset and
// scale, queries, a SetHeights rectangle, samples): a small field of integer
// heights with holes and mirrored axes, and one of raw floats.
void height_fields() {
  auto floats = [](Bytes& b, std::initializer_list<float> values) {
    for (float f : values) {
      const auto* p = reinterpret_cast<const uint8_t*>(&f);
      b.insert(b.end(), p, p + 4);
    }
  };
  // Mode 8: n = 2 + 7, offset (-1, 0, 2) and scale (-1, 0.5, 1.25) in quarter
  // steps, two queries, then 81 samples with a hole every eleventh.
  Bytes grid = {8, 7, uint8_t(-4), 0, 8, uint8_t(-4), 2, 5, 2};
  floats(grid, {-3, -2, -1, 1, 2, 5, -5, 10, 3, 0, -20, 0});
  grid.insert(grid.end(), {2, 3, 4, 2});
  for (int i = 0; i < 81; ++i) grid.push_back(i % 11 == 0 ? 0x80 : uint8_t(int8_t((i * 7) % 13 - 6)));
  put("physics_height_field", "grid", grid);
  // Mode 14: raw floats, n = 2 + 4 padded with ground.
  Bytes raw = {14, 4};
  floats(raw, {0.5f, 1, -0.5f, 0.25f, 2, 0.25f});
  raw.push_back(1);
  floats(raw, {0.1f, 5, 0.1f, 1, -10, 1});
  raw.insert(raw.end(), {0, 0, 2, 2});
  floats(raw, {0, 1, 2, 3, 1e30f, 3.4028235e38f, -1, 0.5f, 7, 7, 7});
  put("physics_height_field", "raw", raw);
}

// Shape pairs in the narrow-phase target's encoding (all tame: one byte per
// value): resting boxes, crossed edges, a box on a plane, capsule on
// cylinder, and two hexagonal hulls.
void contacts() {
  struct Piece {
    uint8_t kind, size, radius;
    Bytes extra;  // a plane's normal and constant, a hull's points
    int8_t y;
    Bytes quat;
  };
  const Bytes identity{0, 0, 0, 0}, aboutZ{0, 0, 38, 92}, aboutX{38, 0, 0, 92};
  Bytes hexagon{12};
  for (int k = 0; k < 6; ++k)
    for (int8_t y : {int8_t(-8), int8_t(8)})
      for (int8_t v : {int8_t(std::lround(16 * std::cos(k * 1.0471976))), y,
                       int8_t(std::lround(16 * std::sin(k * 1.0471976)))})
        hexagon.push_back(uint8_t(v));
  const struct {
    const char* name;
    Piece a, b;
  } seeds[] = {
      {"boxes", {1, 15, 0, {}, 0, identity}, {1, 15, 0, {}, 15, identity}},
      {"edges", {1, 31, 0, {}, 0, aboutZ}, {1, 31, 0, {}, 44, aboutX}},
      {"plane_box", {8, 0, 0, {0, 16, 0, 0}, 0, identity}, {1, 15, 6, {}, 7, aboutZ}},
      {"capsule_cylinder", {2, 15, 0, {}, 0, identity}, {4, 15, 3, {}, 30, aboutX}},
      {"hulls", {7, 15, 0, hexagon, 0, identity}, {7, 15, 0, hexagon, 15, aboutX}},
  };
  for (const auto& seed : seeds) {
    Bytes b{0, 2};  // tame values, reach 2/64
    for (const Piece* piece : {&seed.a, &seed.b}) {
      for (uint8_t v : {piece->kind, piece->size, piece->size, piece->size, piece->radius}) b.push_back(v);
      b.insert(b.end(), piece->extra.begin(), piece->extra.end());
      for (int8_t v : {int8_t(0), piece->y, int8_t(0)}) b.push_back(uint8_t(v));
      b.insert(b.end(), piece->quat.begin(), piece->quat.end());
      for (int i = 0; i < 3; ++i) b.push_back(32);  // scale 1
    }
    put("physics_collide_convex", seed.name, b);
  }
}

// Meshes in the mesh target's encoding (mode, vertex count, triangle count,
// scale, vertices, triangles as three index bytes and a material byte, two
// ids, then rays and boxes): a closed box of small integers with rays through
// it, and a folded strip of scaled integers.
void triangleMeshes() {
  auto header = [](uint8_t mode, uint8_t vertices, uint8_t triangles, float scale) {
    Bytes b{mode, vertices, triangles};
    const auto* p = reinterpret_cast<const uint8_t*>(&scale);
    b.insert(b.end(), p, p + 4);
    return b;
  };
  auto ints = [](Bytes& b, std::initializer_list<int> values) {
    for (int v : values) b.push_back(uint8_t(int8_t(v)));
  };
  Bytes box = header(1, 8, 12, 1.0f);
  for (int i = 0; i < 8; ++i) ints(box, {i & 1 ? 2 : -2, i & 2 ? 2 : -2, i & 4 ? 2 : -2});
  const int faces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (const auto& f : faces) ints(box, {f[0], f[1], f[2], 0, f[0], f[2], f[3], 1});
  ints(box, {3, 0, 0, 0, 1, 0, 0, 0});
  ints(box, {0, 5, 0, 0, -10, 0, -3, -3, -3, 0, 0, 0, 5, 1, 1, -9, -1, -1, -2, 2, -2, 2, 2, 2});
  put("physics_mesh_shape", "box", box);
  Bytes strip = header(3, 12, 10, 0.25f);
  for (int i = 0; i < 6; ++i) ints(strip, {i * 4, i % 2 ? 3 : -3, 0, i * 4, 0, 8});
  for (int i = 0; i < 10; i += 2) ints(strip, {i, i + 1, i + 2, 0, i + 1, i + 3, i + 2, 0});
  ints(strip, {1, 0, 0, 0, 9, 0, 0, 0});
  ints(strip, {2, 20, 2, 0, -40, 0, 0, -8, 0, 40, 8, 8, 6, 2, -9, 0, 0, 36});
  put("physics_mesh_shape", "strip", strip);
}

// Bodies and the broad phase (an op byte, then its operands; tame values are
// (byte - 128) / 10): twenty moving and static bodies close enough to touch,
// a rebuild with pairs, a few sleeping and destroyed, an id-state round trip,
// and another rebuild.
void bodyWorlds() {
  Bytes b{40, 0};
  for (int i = 0; i < 20; ++i) {
    const uint8_t x = uint8_t(128 + (i % 5) * 9), y = uint8_t(128 + (i / 5) * 9), z = 128;
    b.insert(b.end(), {0, uint8_t(i), 0, x, y, z, 128, 128, 128, 228, uint8_t(128 + i), 128, 128, uint8_t(i % 3), 0x3F});
  }
  b.insert(b.end(), {9, 1, 0, 10});
  for (int i = 0; i < 4; ++i) b.insert(b.end(), {5, uint8_t(i * 3), 1});
  b.insert(b.end(), {2, 7, 2, 11, 6, 1, 0, 9, 1, 0, 10});
  put("physics_broad_phase", "grid", b);
}

// The physics world (physics_system_fuzz.cpp: an operation byte, then its
// values as a selector byte and a small value in eighths): six bodies of
// each motion type, a joint, queries and drawing, teleports, a shift and
// destroys between them.
void physicsWorlds() {
  Bytes b;
  auto small = [&b](std::initializer_list<int> eighths) {
    for (int v : eighths) {
      b.push_back(1);
      b.push_back(uint8_t(v + 128));
    }
  };
  for (int i = 0; i < 6; ++i) {
    b.push_back(0);                // create
    b.push_back(uint8_t(i));       // shape
    small({i * 16, 0, i * 4});     // position
    small({0, 0, 0, 8});           // rotation
    b.push_back(uint8_t(i % 3));   // motion type
    b.push_back(uint8_t(i % 2));   // object layer
    small({8, 0, 0});              // velocity
    b.push_back(1);                // no scale
    b.push_back(0);                // created and added
    b.push_back(uint8_t(i % 2));   // awake or not
  }
  b.insert(b.end(), {13, 1, 1});  // queries from here on read what follows
  small({-80, 0, 0, 160, 0, 0});
  b.insert(b.end(), {10, 1, 0, 1, 1});  // a joint between the first two bodies
  b.insert(b.end(), {7, 1, 2});
  small({0, 40, 0, 0, 0, 0, 0});
  b.push_back(1);
  b.insert(b.end(), {8, 1});
  small({8, 8, 8});
  b.insert(b.end(), {4, 1, 0, 14, 13, 0, 0});
  put("physics_system", "six", b);
}

// The flat interface's world state (world_restore_fuzz.cpp): the joint
// scene's own blob whole, and the same blob through two edits and a cut.
void qorWorldStates() {
  qor_init(QOR_VERSION);
  qor_test::Scene scene(0, 64, 1u << 20);
  scene.Step(3);
  const Bytes blob = qor_test::SaveBlob(scene.world);
  Bytes whole{0};
  whole.insert(whole.end(), blob.begin(), blob.end());
  put("physics_api_world_restore", "scene", whole);
  put("physics_api_world_restore", "edited", Bytes{1, 2, 40, 0, 0, 0, 9, 200, 0, 0, 0, 7, 0, 1, 0, 0});
}

// The flat interface's hostile calls (calls_fuzz.cpp): a world with a
// floor, a box and a ball, a joint, a character and a cloth, stepped, drawn
// with calls from its callbacks, queried, saved and restored; then the
// box, the world and the character go and their pointers are used. Once
// with plain values, once with NaN and infinities in every float. Values
// are palette bytes: 136 is 0, each step of 8 is 1; 6 NaN, 8 infinity.
void qorCalls() {
  for (const bool spoilt : {false, true}) {
    const uint8_t bad = spoilt ? 6 : 136, worse = spoilt ? 8 : 144;
    Bytes b{32, 0, 0};
    auto op = [&](std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); };
    op({1, 136, 132, 136, 0, 0, 0, 0, 0, 0, 1, 216, 144, 216, 0, 0, 0, 0});  // floor
    op({1, 136, 152, bad, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 1});                // box
    op({1, 152, 160, 136, 1, 2, 1, 0, 1, worse, 136, 136, 0, 0, 0, 0, 0, 1});  // ball, moving
    op({4, 1, 3, bad, 136, 136, 152, 160, 136, 1, 2, 0});                    // point joint
    op({6, 2, 16, bad, 168, 144, 136});                                      // character
    op({8, 1, 0, 2, 2, 21, 120, 160, 136, 1, 3});                            // cloth
    for (int i = 0; i < 5; ++i) op({10, 1, 1});
    op({13, 1, 1, 16, 1, 136, 160, 136, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 1});   // drawn: destroy, create
    op({12, 0, 136, 216, 136, 136, 56, bad});                                 // ray
    op({12, 4, 1, 136, 200, 136, 0, bad, 136, worse, 136, 136, 56, 136});    // sweep
    op({14, 1, 7, 0, 0, 0, bad, 0});                                          // restore, edited
    op({15, bad, 136, 136});                                                  // shift
    op({7, 1, 0, 2, worse});                                                  // character update
    op({2, 1, 1, 0});                                                         // box destroyed
    op({5, 0, 0, 1});                                                         // its joint read
    op({5, 0, 0, 4, 1, bad, 144, 0, 0, 0, 0, 0});                             // and its motor set
    op({16, 0, 16, 0, 0});                                                    // the world goes
    op({9, 2, 0, 4});                                                         // its cloth read
    op({9, 2, 0, 1, 4, bad});                                                 // and changed
    op({7, 1, 0, 2, 16});                                                     // its character updated
    op({7, 1, 0, 0, 0});                                                      // destroyed
    op({7, 1, 0, 0, 1});                                                      // twice
    op({0, 5, 4});  // a hull of a cube's corners
    for (int corner = 0; corner < 8; ++corner)
      for (int axis = 0; axis < 3; ++axis) op({uint8_t(corner >> axis & 1 ? 140 : 132)});
    op({spoilt ? bad : uint8_t(136)});
    put("physics_api_calls", spoilt ? "spoilt" : "plain", b);
  }
}

// SVG texts: the built-in icons, and one drawing with every element, each
// kind of transform, style declarations, definitions, arcs in both flag
// forms and every join and cap.
void svgs() {
  const mvl::icons::BuiltinIcon* icons = mvl::icons::builtin_icons();
  for (int i = 0; i < mvl::icons::kBuiltinCount; ++i) put("svg", std::string("icon_") + icons[i].name, icons[i].svg);
  put("svg", "everything",
      "<?xml version=\"1.0\"?>\n<!-- every element -->\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"32\" viewBox=\"-2 -2 52 36\">\n"
      "<defs><path id=\"hidden\" d=\"M0 0h9v9z\"/></defs>\n"
      "<g transform=\"translate(2 1) scale(1.5, 0.75) rotate(15 8 8) skewX(10) skewY(-5)\" fill=\"#000\">\n"
      "  <path fill-rule=\"evenodd\" d=\"M1,1 L10 1 10,10 H1 V5 h2 v-2 l1-1 C2 3 4 5 6 7 S8 9 9 9 Q4 4 2 8 T5 9 "
      "A3 2 30 1 0 7 4 a2 2 0 0110 0 Z m3 3 z\"/>\n"
      "  <rect x=\"12\" y=\"1\" width=\"8\" height=\"6\" rx=\"2\"/><rect x=\"22\" y=\"1\" width=\"4\" height=\"4\" ry=\"9\"/>\n"
      "  <circle cx=\"30\" cy=\"4\" r=\"3\"/><ellipse cx=\"38\" cy=\"4\" rx=\"4\" ry=\"2\"/>\n"
      "</g>\n"
      "<g fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" style=\"stroke-linejoin: round; stroke-linecap:square\">\n"
      "  <line x1=\"0\" y1=\"20\" x2=\"10\" y2=\"30\"/>\n"
      "  <polyline points=\"12,20 16,30 20,20 24,30\" stroke-linejoin=\"miter\" stroke-miterlimit=\"8\"/>\n"
      "  <polygon points=\"26 20 34 20 30 30\" style=\"stroke-linejoin:bevel\"/>\n"
      "  <path stroke-linecap=\"round\" d=\"M40 24\"/><path stroke-opacity=\"0\" d=\"M0 0 L9 9\"/>\n"
      "  <svg:path transform=\"matrix(1 0 0 1 36 18)\" d=\"M0 0 c1 2 3 4 5 6\"/>\n"
      "</g>\n"
      "</svg>\n");
  put("svg", "sized", "<svg width=\"16\" height=\"16\"><path fill-opacity=\"1\" d=\"M1 1 15 1 8 15z\"/></svg>");
}

// Project files: the one input is the settings file, the marker and the
// preferences file at once, so each seed leads with one of their keywords.
void project_files() {
  put("project_files", "settings",
      "# project settings - shared, belongs in version control\r\n"
      "morvelan-project-settings 1\n"
      "gravity 0 -9.81 1\ntick-hz 120\nmax-bodies 4096\nphysics-backend 1\nfriction 0.25\nrestitution 0.5\n"
      "app-name My Game\ndefault-scene scenes/level one.morvelan\ntag 4 Enemy\ntag 16 Boss\ntag -1 x\ntag\n"
      "layer 5 Glass\n  \t# indented comment\nsolver-iterations 8\r\nname Game\nengine 0.2.0\n");
  put("project_files", "prefs",
      "morvelan-prefs 1\n# this machine only - never commit this file\nui-scale 1.25\ntheme 2\ncam-speed 12.5\n"
      "gizmo-px 96\nsnap-translate 0.5\nsnap-rotate 7.5\nautosave 60\nlast-project /home/u/morvelan/projects/Game\n"
      "window-x 40\n");
  put("project_files", "marker", "morvelan-project 1\nname Game\nengine 0.2.0\ncreated 2026-01-01T00:00:00Z\n");
}

// Packs as the writer makes them: a few files in folders, an empty one,
// names with spaces and dots.
void packs() {
  const std::string folder = g_root + "/pack-files";
  const std::string files[][2] = {{"models/crate.glb", "glTF\x02\0\0\0"},
                                  {"textures/wood grain.png", "\x89PNG\r\n\x1a\n"},
                                  {"scenes/main.morvelan", "morvelan-scene 1\nnext-id 1\n"},
                                  {".hidden/empty.txt", ""},
                                  {"a.b.c", "dots"}};
  mkdir(folder.c_str(), 0755);
  for (const auto& f : files) {
    const std::string path = folder + "/" + f[0];
    mkdir(path.substr(0, path.rfind('/')).c_str(), 0755);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(f[1].data(), 1, f[1].size(), out) != f[1].size() || std::fclose(out) != 0) std::exit(1);
  }
  const std::string pack = g_root + "/seed.pack";
  char err[256] = "";
  if (vyn_pack_write(pack.c_str(), folder.c_str(), err, sizeof err) != 0) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", err);
    std::exit(1);
  }
  put("vyn_pack", "five_files", read_all(pack));
  std::remove(pack.c_str());
  for (const auto& f : files) std::remove((folder + "/" + f[0]).c_str());
  for (const char* sub : {"/models", "/textures", "/scenes", "/.hidden", ""}) rmdir((folder + sub).c_str());
}

// Operation streams of the streams target: a block size, then reads small
// and past the end, writes, allocations of every kind, frees in order, a
// free of a wrong size and of null.
void physics_streams() {
  put("physics_streams", "mixed",
      Bytes{0x00, 0x04,                      // a 1024-byte block
            0, 1, 2, 2, 3, 'a', 'b', 'c',    // read 2, write 3
            3, 0, 40, 3, 1, 0x00, 0x02,      // allocate 40 and 512
            4, 3, 2, 0x10, 0x27, 0, 0,       // free the top; allocate 10000
            1, 0, 0xFF, 0xFF, 0, 0,          // a huge read
            3, 3, 0x80, 4, 4,                // near the top of 32 bits, frees
            3, 0, 16, 5, 0, 8, 0, 0, 0,      // allocate 16, free it as 8
            5, 1, 0xFF, 0xFF, 0xFF, 0xFF});  // free null
  // A 4095-byte block, reads of 0, 47 and 16 bytes, then writes.
  put("physics_streams", "reads", Bytes{0xFF, 0x0F, 0, 1, 0, 0, 1, 47, 6, 0, 0x10, 0, 0, 0, 2, 4, 1, 2, 3, 4, 2, 0});
}

// The contact passes (contact_passes_fuzz.cpp: settings bytes, then the
// bodies, then one change per step): a stack of six boxes on the ground
// with every solver switch on, on the single-threaded job system.
void physicsContacts() {
  Bytes b = {0xFF, 24, 4, 1, 1, 3, 1, 1, 7, 0, 1, 5};
  for (int i = 0; i < 6; ++i) {
    b.push_back(10);                      // a dynamic box with the material
    b.push_back(120);                     // x 0
    b.push_back(uint8_t(56 + 32 * i));    // y: resting on the one below
    b.push_back(120);                     // z 0
    b.insert(b.end(), {120, 120, 120});   // no rotation
    b.insert(b.end(), {120, 120, 120});   // at rest
    b.push_back(120);                     // no spin
    b.insert(b.end(), {64, 128, 1});      // restitution, friction, no sensor
  }
  for (int step = 0; step < 8; ++step) b.insert(b.end(), {5, 0});
  b.insert(b.end(), {0, 2});  // the third box destroyed
  for (int step = 0; step < 3; ++step) b.insert(b.end(), {5, 0});
  put("physics_contact_passes", "stack", b);
}

// The world snapshot (world_snapshot_fuzz.cpp restores the bytes into its
// small world after six steps): that world's own snapshot, and one saved
// further on, both valid.
void physicsSnapshots() {
  for (int steps : {6, 40}) {
    Qorvik::TempAllocatorImpl temp(1 << 20);
    Qorvik::PhysicsSystem world;
    physics_fuzz::BuildSnapshotWorld(world, temp, steps);
    put("physics_world_snapshot", "steps_" + std::to_string(steps), physics_fuzz::SaveSnapshot(world));
  }
}


// The slider, cone, swing-twist and six-DOF joints (slider_cone_advanced_fuzz.cpp):
// an input whose run restores a swing-twist state holding an impulse for a
// limit the joint had last measured as kept, the restore that once left the
// part with an inactive limit holding that impulse; one that draws a cone
// whose half angle is the largest float (no limit), once drawn with NaN
// points; and one whose slider anchors lie 1e37 apart, once an infinite
// bias of the slider's sides.
void physicsJoints() {
  put("physics_slider_cone_advanced", "restored_limit_impulse",
      Bytes{
      0xc4, 0xc0, 0x10, 0xc0, 0xc0, 0xc0, 0x01, 0x50, 0xff, 0xff, 0x00, 0x0f, 0x01, 0x00, 0x01, 0x00,
      0x00, 0x00, 0x00, 0xf8, 0xf9, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x61, 0x00, 0x00, 0xb6,
      0x6f, 0x40, 0x20, 0x61, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x59, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00,
      0x00, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0x0b, 0x00, 0xfa, 0x00, 0x00, 0x00, 0x02, 0xfa, 0xfa,
      0xfa, 0xfa, 0xfa, 0xfa, 0x00, 0x00, 0x00, 0xfa, 0xfa, 0xfa, 0x36, 0x35, 0xfa, 0xfa, 0xfa, 0x7e,
      0xfa, 0x00, 0xd0, 0x00, 0x55, 0x80, 0xc0, 0x80, 0x00, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0,
      0xc0, 0xc0, 0xff, 0x10, 0xc0, 0xfa, 0xfa, 0xfa, 0xfa, 0xfa, 0xfa, 0x00, 0x00, 0x00, 0xfa, 0xfa,
      0xfa, 0x36, 0x35, 0xfa, 0xfa, 0xfa, 0x7e, 0xfa, 0xff, 0x01, 0x00, 0x61, 0xd0, 0x00, 0x55, 0x80,
      0xc0, 0x80, 0x00, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0x00, 0xfa, 0xfa, 0xfa, 0xfa, 0xb8, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfa, 0xfa, 0xfa, 0xfa, 0xfa, 0xfa, 0x7e, 0xfa,
      0xff, 0x00, 0x61, 0xd0, 0x00, 0x55, 0x80, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x49, 0xcb, 0x02, 0x00, 0xf0, 0x60, 0x00, 0x00, 0xfa, 0xfa, 0x36, 0x35,
      0xfa, 0xfa, 0xfa, 0x7e, 0xfa, 0xff, 0x01, 0x61, 0xd0, 0x00, 0x55, 0x80, 0xc0, 0x80, 0x00, 0xc0,
      0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xa9, 0xa9, 0xc0, 0x00, 0x00, 0xdb, 0xa9,
      0xc0, 0x00, 0x00, 0x00, 0xfa, 0xfa, 0xfa, 0x36, 0x35, 0xfa, 0xfa, 0xfa, 0x7e, 0xfa, 0xff, 0x01,
      0x00, 0x61, 0xd0, 0x00, 0x55, 0x80, 0xc0, 0x80, 0x00, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0,
      0xc0, 0xc0, 0xc0, 0xa9, 0xa9, 0xc0});
  put("physics_slider_cone_advanced", "cone_no_limit_drawn",
      Bytes{
      0xc4, 0xc0, 0xc0, 0xc0, 0xff, 0xff, 0x32, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x07, 0xc0, 0xc0, 0xc0, 0xc0, 0x3a,
      0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0x21, 0x21, 0x25, 0x21, 0x21,
      0x00, 0x00, 0x00, 0x00, 0x00, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0x00, 0x07, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0xff,
      0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x58, 0xc0, 0x28, 0x73,
      0x73, 0x73, 0x3a, 0x00, 0x10, 0x00, 0x4b, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe, 0xc0,
      0xe8, 0xc0, 0xc0, 0xc0, 0xc0, 0x00, 0xc0, 0xc0, 0xc0, 0xc0, 0x58, 0xc0, 0x00, 0x58, 0xc0, 0xc0,
      0x28, 0x3a, 0x00, 0x10, 0x00, 0xfe, 0x4b, 0x00, 0x00, 0x00, 0xa9, 0xa9, 0xa9, 0x00, 0x00, 0x00,
      0x00, 0x00, 0xc0, 0xe8, 0xc0, 0xc0, 0xc0, 0xc0, 0x00, 0xc0, 0xc0, 0xc0, 0xc0, 0x58, 0xc0, 0x3a,
      0x4b, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0xc0, 0xe8, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x46, 0x3f, 0x00, 0x2b, 0x3f, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0,
      0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0x3a, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0,
      0xc0, 0xc0, 0x21, 0x21, 0x25, 0x21, 0x21, 0x21, 0x21, 0x21, 0xc0, 0xc0, 0x07});
  put("physics_slider_cone_advanced", "slider_anchors_too_far_for_a_bias",
      Bytes{
      0xc4, 0xc0, 0x10, 0xc0, 0xc9, 0xc0, 0x01, 0x4d, 0xff, 0xff, 0x00, 0x0f, 0x01, 0xe0, 0x01, 0x00,
      0x00, 0x00, 0x00, 0xf8, 0xf9, 0x00, 0x00, 0xff, 0x01, 0x00, 0x00, 0x00, 0x00, 0xf8, 0xfc, 0xfc,
      0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xff, 0x02, 0xfc, 0x2f, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc,
      0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc,
      0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfd, 0x02, 0xfc, 0xfc, 0xfc,
      0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc,
      0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0xfc, 0x01, 0x00, 0x00, 0x01, 0xfc, 0xc0, 0xc0, 0xc0, 0xc0, 0xc0,
      0xc0, 0xc0, 0xc0, 0x00, 0x30, 0x01, 0x00, 0x61, 0x30, 0xc0, 0x80, 0x00, 0xc0, 0xc2, 0x00, 0x00,
      0x00, 0xfa, 0xfa, 0xfa, 0xfa, 0xfa, 0xfa, 0x00, 0x7e, 0xf0, 0x02, 0x60, 0x00, 0x00, 0xfa, 0xfa,
      0x32, 0xc7, 0xfa, 0xfa, 0xfa, 0x01, 0x00, 0x61, 0xd0, 0x00, 0x55, 0x80, 0xc0, 0x80, 0x00, 0xc0,
      0xc0, 0x27, 0xc0, 0x3f, 0x00, 0xfa, 0xfa, 0xfa, 0x81, 0xe0, 0xb2, 0x00, 0x30, 0x61, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00, 0x00, 0xfa, 0x11, 0x00, 0x00, 0x00,
      0xfa, 0xfa, 0xfa, 0xfa, 0xfa, 0x00, 0x7e, 0xf0, 0x02, 0x60, 0x00, 0x00, 0xfa, 0xfa, 0xf2, 0x36,
      0xc7, 0xfa, 0xfa, 0xfa, 0xfa, 0xff, 0x60, 0xd0, 0x00, 0x55, 0x80, 0xc0, 0x80, 0x00, 0xc0, 0xc0,
      0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30,
      0x30, 0x30, 0x30, 0x30, 0x00, 0x09, 0x00, 0x00, 0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfa, 0xfa,
      0xfa, 0xfa, 0xfa, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3c, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f,
      0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0xb8, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0xfa, 0xfa, 0xfa, 0xfa, 0xfa, 0xfa, 0x55, 0xc0, 0xca, 0xc0, 0xc0, 0xc0,
      0xc0, 0xc0, 0xc0, 0xc0, 0x00, 0x00, 0xfa, 0xfa, 0x7e, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x61, 0x30, 0x00, 0x68, 0xb6, 0x51, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0xc0});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
    return 2;
  }
  g_root = argv[1];
  mkdir(g_root.c_str(), 0755);
  worlds();
  scenes();
  pngs();
  streams();
  meshes();
  fonts();
  raster_outlines();
  json();
  layouts();
  hulls();
  physicsWorlds();
  physicsContacts();
  height_fields();
  contacts();
  triangleMeshes();
  bodyWorlds();
  svgs();
  project_files();
  packs();
  physics_streams();
  physicsSnapshots();
  qorWorldStates();
  physicsJoints();
  qorCalls();
  return 0;
}
