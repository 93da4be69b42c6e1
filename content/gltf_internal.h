// What the importer's files share: the table of renderer calls, the import's
// working record (`Loader`) with its container, buffer and accessor reads,
// the matrix helpers, and the model record itself. Tests and the fuzz target
// import through load_memory with a table of their own, so they need no
// device and can see every renderer call in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/mvl_gltf.h"
#include "content/mvl_json.h"
#include "render/mvl_render.h"
#include "render/mvl_vertex.h"

namespace mvl::gltf {

// The seven renderer calls of an import and of releasing a model.
struct RenderCalls {
  mvl_material_desc* (*material_desc_default)(mvl_material_desc* desc);
  uint32_t (*material_create)(mvl_renderer* r, const mvl_material_desc* desc);
  uint32_t (*texture_create)(mvl_renderer* r, const uint8_t* rgba, uint32_t width, uint32_t height, int srgb);
  uint32_t (*mesh_create)(mvl_renderer* r, const mvl_vertex* vertices, uint32_t vertex_count,
                          const uint32_t* indices, uint32_t index_count);
  void (*material_destroy)(mvl_renderer* r, uint32_t id);
  void (*texture_destroy)(mvl_renderer* r, uint32_t id);
  void (*mesh_destroy)(mvl_renderer* r, uint32_t id);
};

// The renderer's own functions.
extern const RenderCalls kRendererCalls;

// The whole import and release, through `calls`; the public functions pass
// kRendererCalls. The renderer pointer is only handed on to the calls.
mvl_model* load_memory(const RenderCalls& calls, mvl_renderer* renderer, const void* bytes, size_t size,
                       mvl_gltf_reader reader, void* user, char* error, size_t error_size);
mvl_model* load_file(const RenderCalls& calls, mvl_renderer* renderer, const char* path, char* error,
                     size_t error_size);
void release(const RenderCalls& calls, mvl_renderer* renderer, mvl_model* m);

// The reader of load_file: files below `folder`, never an absolute path, one
// that climbs out of it with "..", or one that a link takes out of it.
struct DiskSidecar {
  std::string folder;
  std::vector<uint8_t> bytes;
};
int32_t disk_sidecar(const char* uri, const void** data, size_t* size, void* user);
// True for a uri that names a file outside the model's folder.
bool escapes_folder(const char* uri);

// ---- JSON look-ups (first member with the key; a wrong kind is absent) ----

// Numbers to integers, saturating: i32 as Value::int_at (NaN 0); u64 with
// negatives, NaN and values from 2^64 giving 2^64 - 1, which no range check
// passes.
int32_t to_i32(double d);
uint64_t to_u64(double d);

// The first member with `key` when it has `kind`; null otherwise (also for a
// null or non-object `obj`).
const mvljson::Value* member(const mvljson::Value* obj, const char* key, int32_t kind);
// The element of an array at `index`, null when `arr` is no array, the index
// is outside it or the element is a JSON null.
const mvljson::Value* element(const mvljson::Value* arr, uint64_t index);
int32_t i32_at(const mvljson::Value* obj, const char* key, int32_t fallback);
uint64_t u64_at(const mvljson::Value* obj, const char* key, uint64_t fallback);
float f32_at(const mvljson::Value* obj, const char* key, float fallback);
// Entry `index` of a numeric array as a float, `fallback` when missing or not
// a number.
float f32_item(const mvljson::Value* arr, size_t index, float fallback);

// ---- decoding of uris ----

// Standard alphabet; other characters are skipped, the first '=' ends the data.
std::vector<uint8_t> base64_decode(const char* text, size_t length);
// "%hh" becomes its byte; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(const std::string& uri);

// ---- matrices ----

// 16 floats, column-major: element (row r, column c) at c * 4 + r.
struct M4 {
  float m[16];
};

M4 m4_identity();
M4 m4_mul(const M4& a, const M4& b);
// T * R * S, the rotation used as given (unnormalised).
M4 m4_trs(const float t[3], const float q[4], const float s[3]);
// The affine inverse; the identity when |det| of the 3 x 3 part < 1e-12.
M4 m4_affine_inverse(const M4& a);
mvl_vec3 m4_point(const M4& a, mvl_vec3 p);
void m4_decompose(const M4& a, mvl_vec3& translation, mvl_quat& rotation, mvl_vec3& scale);

// ---- the model record's parts ----

// One glTF node as read: the rest pose.
struct RawNode {
  float translation[3] = {0.0f, 0.0f, 0.0f};
  float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float scale[3] = {1.0f, 1.0f, 1.0f};
  int32_t mesh = -1;
  int32_t skin = -1;
  std::vector<int32_t> children;
  uint8_t has_matrix = 0;
  float matrix[16] = {};

  M4 local() const;
};

struct Skin {
  std::vector<int32_t> joints;        // glTF node indices, -1 for a non-number
  std::vector<M4> inverse_bind;       // one per joint
  int32_t joint_base = 0;             // joint counts of all earlier skins
};

struct Channel {
  int32_t node = -1;
  int32_t path = 0;           // 0 translation, 1 rotation, 2 scale
  int32_t interpolation = 0;  // 0 linear, 1 step, 2 cubic spline
  std::vector<float> times;
  std::vector<float> values;
};

struct Animation {
  std::string name;
  float duration = 0.0f;
  std::vector<Channel> channels;
};

// ---- posing ----

// One glTF node of a pose: its transform and whether it is still drawn from
// its matrix (the matrix itself stays in the model's RawNode).
struct PoseNode {
  float translation[3];
  float rotation[4];
  float scale[3];
  uint8_t has_matrix;
};
using Pose = std::vector<PoseNode>;

// The rest pose: the glTF nodes as the import read them.
Pose rest_pose(const mvl_model& m);
// Writes `width` floats of the channel at local time t (nothing without keys).
void sample_channel(const Channel& c, float t, float* out, int width);
// Samples every channel of one animation into the pose; time loops over the
// duration. An index that names no animation leaves the pose as it is.
void apply_clip(const mvl_model& m, Pose& pose, int32_t animation, float time);
// Moves pose a toward pose b by w (translation and scale linearly, rotation
// along the shorter arc).
void blend_nodes(Pose& a, const Pose& b, float w);
// Composes the model-space matrices, writes the joint matrices (at most
// `max`, none when `joints` is null) and moves the unskinned model nodes;
// returns the highest joint index written plus 1.
uint32_t finish_pose(mvl_model& m, const Pose& pose, float* joints, uint32_t max);

// One imported primitive.
struct Prim {
  uint32_t mesh = 0;
  uint32_t material = 0;
  uint32_t triangles = 0;
  uint32_t vertices = 0;
  mvl_vec3 bounds_min = {1e30f, 1e30f, 1e30f};
  mvl_vec3 bounds_max = {-1e30f, -1e30f, -1e30f};
};

// The byte range of one buffer: the GLB's binary chunk (shared by every
// buffer without a uri, read in place) or bytes the import decoded or fetched.
struct Bytes {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// A resolved buffer view: its first byte, byteLength, byteStride, and the
// bytes from its start to the end of its buffer (what accessor reads may use).
struct View {
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  uint64_t stride = 0;
  uint64_t room = 0;
};

// The working record of one import.
class Loader {
 public:
  Loader(const RenderCalls& calls, mvl_renderer* renderer, mvl_gltf_reader reader, void* user, char* error,
         size_t error_size);
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // Container and buffers.
  bool open(const uint8_t* bytes, size_t size);  // GLB chunks or JSON, parse, root object
  bool load_buffers();
  bool read_ref(const std::string& uri, std::vector<uint8_t>& bytes);
  bool view_data(int32_t index, View& out) const;
  // Reads an accessor as floats, width per element. On success `out` holds
  // min(count, keep) * width floats (the whole accessor is still checked); a
  // refused read may leave zeros (see the .cpp).
  bool read_accessor_float(int32_t index, int width, std::vector<float>& out, uint64_t& count,
                           uint64_t keep = UINT64_MAX);
  // The whole index accessor is checked; `out` holds its first min(count,
  // keep) indices and `count` (when given) gets the count.
  bool read_indices(int32_t index, std::vector<uint32_t>& out, uint64_t keep = UINT64_MAX,
                    uint64_t* count = nullptr);
  bool fail(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

  // What the import decodes (pixels, vertices, indices) has one budget.
  // The meshes' part is taken before anything is created, from the counts
  // their accessors declare; each image's part from its header, before it
  // is decoded. Past the budget the import fails with kTooLarge.
  bool reserve_meshes();
  bool take_decoded(uint64_t bytes);

  // Materials with their textures, then meshes.
  bool load_materials();
  uint32_t texture(int32_t index, int srgb);
  bool load_meshes();

  // The model record from the nodes, skins, animations and scenes; takes the
  // owned ids.
  mvl_model* build_model();
  // Skins and animations refuse silently: a skin keeps identities where its
  // matrices cannot be read, a channel that cannot be read is dropped.
  void read_skins(mvl_model& m);
  void read_animations(mvl_model& m);
  // Destroys what this import created: materials, textures, meshes.
  void destroy_created();

  const RenderCalls& calls;
  mvl_renderer* renderer;
  mvljson::Document doc;
  const mvljson::Value* root = nullptr;
  std::string base;  // empty: external files are named by the reader alone
  mvl_gltf_reader reader;
  void* user;
  std::vector<Bytes> buffers;
  std::vector<std::vector<uint8_t>> buffer_store;  // the decoded and fetched buffers
  const uint8_t* bin = nullptr;
  size_t bin_size = 0;
  bool has_bin = false;
  char* error;
  size_t error_size;

  std::vector<uint32_t> material_ids;
  std::unordered_map<uint64_t, uint32_t> texture_cache;
  // Images that name the same bytes (one uri, or one range of a buffer) are
  // one image: the first source index that named them stands for the rest,
  // so they are decoded and uploaded once per colour space.
  std::unordered_map<std::string_view, int32_t> image_by_uri;
  std::map<std::pair<const uint8_t*, uint64_t>, int32_t> image_by_range;
  uint64_t decode_budget = kMaxDecodedBytes;  // bytes still free; load_memory lowers it to the machine's memory
  uint64_t meshes_reserved = 0;  // of what reserve_meshes took, not yet built
  bool too_large = false;  // a texture passed the budget: the import fails
  std::vector<std::vector<Prim>> meshes;
  std::vector<uint32_t> owned_meshes;
  std::vector<uint32_t> owned_textures;
  std::vector<uint32_t> owned_materials;
  uint64_t primitive_total = 0;
  uint64_t vertex_total = 0;
  uint64_t triangle_total = 0;
  // Floats that the kept animation channels may hold in all. Channels can
  // share one accessor, so without a bound a small file could ask for any
  // amount; a channel that would pass it is dropped.
  uint64_t animation_float_budget = kMaxAnimationFloats;
  static constexpr uint64_t kMaxAnimationFloats = 1ull << 28;
  // The decoded bytes of one import: 512 MiB, or the machine's memory when
  // it has less. One picture of 16384 x 16384 is 1 GiB handed whole to the
  // texture call, from a PNG of about a megabyte; the budget keeps what a
  // small file can make one import hold to half a gigabyte.
  static constexpr uint64_t kMaxDecodedBytes = 512ull << 20;
  static constexpr const char* kTooLarge = "gltf: model too large to import";

 private:
  bool import_primitive(const mvljson::Value& prim, std::vector<Prim>& list);
};

// Makes room for one more element in place of push_back's growth, so an id
// the renderer handed out is never lost to a failed allocation.
template <class T>
void make_room(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(v.size() < 8 ? 8 : v.size() * 2);
}

}  // namespace mvl::gltf

// The model record.
struct mvl_model {
  std::vector<uint32_t> owned_meshes;     // ids above 5
  std::vector<uint32_t> owned_textures;
  std::vector<uint32_t> owned_materials;
  std::vector<mvl_model_node> nodes;      // walk order
  std::vector<int32_t> node_gltf;         // glTF node of each model node
  std::vector<int32_t> node_skin;         // glTF "skin" of each model node, -1 none
  std::vector<mvl::gltf::RawNode> gltf_nodes;
  std::vector<mvl::gltf::Skin> skins;
  std::vector<mvl::gltf::Animation> animations;
  std::vector<mvl::gltf::M4> world;       // scratch of posing
  mvl_model_info info = {};
};
