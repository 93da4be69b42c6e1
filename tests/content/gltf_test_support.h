// Shared by the importer's tests, its fuzz target and its benchmark: a
// renderer stand-in that records every call of the import's renderer table
// (ids handed out as the renderer would), and builders of exporter-shaped
// files: GLB containers, binary buffers, PNG images and data uris.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "content/gltf_internal.h"
#include "platform/mvl_bytes.h"
#include "render/mvl_image.h"

namespace gltf_test {

// The renderer pointer handed to the import is the recorder itself.
struct Recorder {
  struct Texture {
    uint32_t id, width, height;
    int srgb;
    std::vector<uint8_t> rgba;
  };
  struct Mesh {
    uint32_t id;
    std::vector<mvl_vertex> vertices;
    std::vector<uint32_t> indices;
  };
  struct Material {
    uint32_t id;
    mvl_material_desc desc;
    std::string name;
  };

  // Every call in order: "material 1", "texture 2", "mesh 6",
  // "destroy material 1", ...
  std::vector<std::string> log;
  std::vector<Material> materials;
  std::vector<Texture> textures;
  std::vector<Mesh> meshes;
  bool keep_data = true;       // false: only ids and the log (benchmarks)
  int refuse_materials = 0;    // non-zero: material creation gives 0
  bool throw_on_mesh = false;  // mesh creation runs out of memory
  uint32_t next_material = 1;  // ids as a fresh renderer hands them out
  uint32_t next_texture = 2;
  uint32_t next_mesh = 6;

  mvl_renderer* renderer() { return reinterpret_cast<mvl_renderer*>(this); }
  static Recorder& of(mvl_renderer* r) { return *reinterpret_cast<Recorder*>(r); }

  static uint32_t material_create(mvl_renderer* r, const mvl_material_desc* d) {
    Recorder& rec = of(r);
    if (rec.refuse_materials) {
      rec.log.push_back("material 0");
      return 0;
    }
    const uint32_t id = rec.next_material++;
    rec.materials.push_back({id, *d, d->name ? d->name : ""});
    rec.materials.back().desc.name = nullptr;  // only lent for the call
    rec.log.push_back("material " + std::to_string(id));
    return id;
  }
  static uint32_t texture_create(mvl_renderer* r, const uint8_t* rgba, uint32_t w, uint32_t h, int srgb) {
    Recorder& rec = of(r);
    const uint32_t id = rec.next_texture++;
    Texture t{id, w, h, srgb, {}};
    if (rec.keep_data) t.rgba.assign(rgba, rgba + size_t(w) * h * 4);
    rec.textures.push_back(std::move(t));
    rec.log.push_back("texture " + std::to_string(id));
    return id;
  }
  static uint32_t mesh_create(mvl_renderer* r, const mvl_vertex* v, uint32_t nv, const uint32_t* idx, uint32_t ni) {
    Recorder& rec = of(r);
    if (rec.throw_on_mesh) throw std::bad_alloc();
    if (!v || nv == 0) {
      rec.log.push_back("mesh 0");
      return 0;
    }
    const uint32_t id = rec.next_mesh++;
    Mesh m{id, {}, {}};
    if (rec.keep_data) {
      m.vertices.assign(v, v + nv);
      m.indices.assign(idx, idx + ni);
    }
    rec.meshes.push_back(std::move(m));
    rec.log.push_back("mesh " + std::to_string(id));
    return id;
  }
  static void material_destroy(mvl_renderer* r, uint32_t id) {
    of(r).log.push_back("destroy material " + std::to_string(id));
  }
  static void texture_destroy(mvl_renderer* r, uint32_t id) {
    of(r).log.push_back("destroy texture " + std::to_string(id));
  }
  static void mesh_destroy(mvl_renderer* r, uint32_t id) { of(r).log.push_back("destroy mesh " + std::to_string(id)); }

  static constexpr mvl::gltf::RenderCalls kCalls = {
      mvl_material_desc_default, material_create, texture_create, mesh_create,
      material_destroy,          texture_destroy, mesh_destroy,
  };
};

// Imports `bytes` through the recorder.
inline mvl_model* import(Recorder& rec, const std::vector<uint8_t>& bytes, std::string* error = nullptr,
                         mvl_gltf_reader reader = nullptr, void* user = nullptr) {
  char err[256] = "";
  mvl_model* m = mvl::gltf::load_memory(Recorder::kCalls, rec.renderer(), bytes.data(), bytes.size(), reader, user,
                                        err, sizeof err);
  if (error) *error = err;
  return m;
}

inline std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// A GLB: header, the JSON chunk padded with spaces, the binary chunk padded
// with zeros (left out when `bin` is null); `bin_first` swaps the chunks.
inline std::vector<uint8_t> glb(const std::string& json, const std::vector<uint8_t>* bin, bool bin_first = false) {
  std::vector<uint8_t> out;
  mvl::ByteWriter w(out);
  w.bytes("glTF", 4);
  w.u32le(2);
  w.u32le(0);  // patched below
  auto chunk = [&](uint32_t type, const void* data, size_t size, uint8_t pad) {
    const size_t padded = (size + 3) / 4 * 4;
    w.u32le(uint32_t(padded));
    w.u32le(type);
    w.bytes(data, size);
    out.insert(out.end(), padded - size, pad);
  };
  auto json_chunk = [&] { chunk(0x4E4F534Au, json.data(), json.size(), ' '); };
  auto bin_chunk = [&] {
    if (bin) chunk(0x004E4942u, bin->data(), bin->size(), 0);
  };
  if (bin_first) {
    bin_chunk();
    json_chunk();
  } else {
    json_chunk();
    bin_chunk();
  }
  const uint32_t total = uint32_t(out.size());
  std::memcpy(&out[8], &total, 4);
  return out;
}

// Little-endian values appended to a binary buffer.
struct Bin {
  std::vector<uint8_t> bytes;
  Bin& f32(std::initializer_list<float> values) {
    mvl::ByteWriter w(bytes);
    for (float v : values) w.f32le(v);
    return *this;
  }
  Bin& u32(std::initializer_list<uint32_t> values) {
    mvl::ByteWriter w(bytes);
    for (uint32_t v : values) w.u32le(v);
    return *this;
  }
  Bin& u16(std::initializer_list<uint16_t> values) {
    mvl::ByteWriter w(bytes);
    for (uint16_t v : values) w.u16le(v);
    return *this;
  }
  Bin& u8(std::initializer_list<uint8_t> values) {
    bytes.insert(bytes.end(), values);
    return *this;
  }
  Bin& align4() {
    while (bytes.size() % 4) bytes.push_back(0);
    return *this;
  }
  size_t size() const { return bytes.size(); }
};

// A GLB built the way exporters write one: every array gets its own view
// into the one binary chunk (4-byte aligned), and the JSON is the buffer,
// the views, the accessors and whatever members the test adds.
struct Builder {
  Bin bin;
  std::vector<std::string> views;
  std::vector<std::string> accessors;

  int view(const std::vector<uint8_t>& bytes, const std::string& extra = "") {
    bin.align4();
    views.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(bin.size()) +
                    ",\"byteLength\":" + std::to_string(bytes.size()) + extra + "}");
    bin.bytes.insert(bin.bytes.end(), bytes.begin(), bytes.end());
    return int(views.size()) - 1;
  }
  int accessor(const std::string& json) {
    accessors.push_back(json);
    return int(accessors.size()) - 1;
  }
  // Floats of one type ("VEC3", ...), count = values / components.
  int floats(const std::vector<float>& values, const char* type, int components) {
    std::vector<uint8_t> bytes;
    mvl::ByteWriter w(bytes);
    for (float v : values) w.f32le(v);
    const int v = view(bytes);
    return accessor("{\"bufferView\":" + std::to_string(v) + ",\"componentType\":5126,\"count\":" +
                    std::to_string(values.size() / size_t(components)) + ",\"type\":\"" + type + "\"}");
  }
  int indices(const std::vector<uint32_t>& values, int component_type = 5125) {
    std::vector<uint8_t> bytes;
    mvl::ByteWriter w(bytes);
    for (uint32_t v : values) {
      if (component_type == 5125) w.u32le(v);
      else if (component_type == 5123) w.u16le(uint16_t(v));
      else w.u8(uint8_t(v));
    }
    const int v = view(bytes);
    return accessor("{\"bufferView\":" + std::to_string(v) + ",\"componentType\":" + std::to_string(component_type) +
                    ",\"count\":" + std::to_string(values.size()) + "}");
  }
  static std::string join(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
    return out + "]";
  }
  // `members` is the rest of the root object, without braces, e.g. "\"meshes\":[...]".
  std::string json(const std::string& members) const {
    std::string out = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) +
                      "}],\"bufferViews\":" + join(views) + ",\"accessors\":" + join(accessors);
    return out + (members.empty() ? "" : "," + members) + "}";
  }
  std::vector<uint8_t> glb(const std::string& members) const {
    return gltf_test::glb(json(members), &bin.bytes);
  }
};

// An RGBA8 PNG with filter 0 rows in stored DEFLATE blocks.
inline std::vector<uint8_t> png(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> ihdr;
  mvlimg::be32(ihdr, w);
  mvlimg::be32(ihdr, h);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + size_t(y) * w * 4, rgba.begin() + size_t(y + 1) * w * 4);
  }
  std::vector<uint8_t> z;
  mvlimg::zlib_store(raw.data(), raw.size(), z);
  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  mvlimg::chunk(file, "IHDR", ihdr);
  mvlimg::chunk(file, "IDAT", z);
  mvlimg::chunk(file, "IEND", {});
  return file;
}

// A w x h image of one colour.
inline std::vector<uint8_t> solid_png(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba;
  for (uint32_t i = 0; i < w * h; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
  return png(w, h, rgba);
}

inline std::string base64(const std::vector<uint8_t>& bytes) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const uint32_t n = uint32_t(bytes[i]) << 16 | uint32_t(i + 1 < bytes.size() ? bytes[i + 1] : 0) << 8 |
                       uint32_t(i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

inline std::string data_uri(const std::vector<uint8_t>& bytes) {
  return "data:application/octet-stream;base64," + base64(bytes);
}

// A w x h renderer for pictures of a few models: no sky, black background,
// no shadows, a white sun and half ambient light from the camera's side, the
// camera 60 degrees high at `eye` looking at `target`. Null with the reason.
inline mvl_renderer* picture_renderer(uint32_t w, uint32_t h, mvl_vec3 eye, mvl_vec3 target, char* err,
                                      size_t err_size) {
  mvl_render_desc d{};
  d.width = w;
  d.height = h;
  d.msaa = 1;
  d.shadow_size = -1;
  mvl_renderer* r = mvl_render_create(&d, err, err_size);
  if (!r) return nullptr;
  mvl_render_sky(r, 0);
  mvl_render_clear_color(r, 0.0f, 0.0f, 0.0f);
  mvl_render_camera(r, eye, target, {0, 1, 0}, 60.0f, 0.1f, 100.0f);
  mvl_render_sun(r, {0, 0, 1}, {1, 1, 1}, 1.0f);
  mvl_render_ambient(r, {1, 1, 1}, {1, 1, 1}, 0.5f);
  return r;
}

}  // namespace gltf_test
