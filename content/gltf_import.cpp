// The import's entry points: the order of its steps, the clean-up of a failed
// import, and reading a model file from disk with its external files beside it.
#include <cstring>

#include "content/gltf_internal.h"
#include "platform/mvl_errbuf.h"
#include "platform/mvl_fs.h"
#include "platform/mvl_memory.h"

namespace mvl::gltf {

namespace {

// Model files and the files beside them are read whole; 2 GiB and more are
// not supported.
constexpr uint64_t kMaxFileSize = 0x7FFFFFFFull;

}  // namespace

const RenderCalls kRendererCalls = {
    mvl_material_desc_default,  mvl_render_material_create, mvl_render_texture_create, mvl_render_mesh_create,
    mvl_render_material_destroy, mvl_render_texture_destroy, mvl_render_mesh_destroy,
};

mvl_model* load_memory(const RenderCalls& calls, mvl_renderer* renderer, const void* bytes, size_t size,
                       mvl_gltf_reader reader, void* user, char* error, size_t error_size) {
  if (!renderer || !bytes || size == 0) {
    copy_error(error, error_size, "no renderer or no bytes");
    return nullptr;
  }
  Loader loader(calls, renderer, reader, user, error, error_size);
  const uint64_t memory = platform::physical_memory();
  loader.decode_budget = memory != 0 && memory < Loader::kMaxDecodedBytes ? memory : Loader::kMaxDecodedBytes;
  mvl_model* model = nullptr;
  // Materials with their textures, then meshes, then the record: a failure
  // anywhere destroys what the renderer was given so far. The meshes' share
  // of the budget is taken first, so a model too large fails before the
  // renderer sees anything of it.
  try {
    if (loader.open(static_cast<const uint8_t*>(bytes), size) && loader.load_buffers() && loader.reserve_meshes() &&
        loader.load_materials() && loader.load_meshes()) {
      model = loader.build_model();
    }
  } catch (...) {
    loader.fail("out of memory");
  }
  if (!model) loader.destroy_created();
  return model;
}

bool escapes_folder(const char* uri) {
  if (uri[0] == '/' || uri[0] == '\\' || (uri[0] && uri[1] == ':')) return true;
  const char* segment = uri;
  for (const char* p = uri;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (p - segment == 2 && segment[0] == '.' && segment[1] == '.') return true;
      if (*p == '\0') return false;
      segment = p + 1;
    }
  }
}

int32_t disk_sidecar(const char* uri, const void** data, size_t* size, void* user) {
  auto* side = static_cast<DiskSidecar*>(user);
  if (!side || !uri || !data || !size || escapes_folder(uri)) return 0;
  try {
    // The spelling alone cannot tell: a link inside the folder may name
    // something outside it, so the file is taken as the system finds it.
    const std::string path = side->folder + "/" + uri;
    if (!platform::lies_within(side->folder.c_str(), path.c_str())) return 0;
    if (platform::read_file(path.c_str(), kMaxFileSize, side->bytes) != platform::ReadStatus::ok) return 0;
  } catch (...) {
    return 0;
  }
  *data = side->bytes.data();
  *size = side->bytes.size();
  return 1;
}

mvl_model* load_file(const RenderCalls& calls, mvl_renderer* renderer, const char* path, char* error,
                     size_t error_size) {
  if (!renderer || !path) {
    copy_error(error, error_size, "no renderer or path");
    return nullptr;
  }
  try {
    std::vector<uint8_t> bytes;
    if (platform::read_file(path, kMaxFileSize, bytes) != platform::ReadStatus::ok) {
      copy_error(error, error_size, "cannot read file");
      return nullptr;
    }
    const char* slash = nullptr;
    for (const char* p = path; *p; ++p) {
      if (*p == '/' || *p == '\\') slash = p;
    }
    DiskSidecar side;
    side.folder = slash ? std::string(path, size_t(slash - path)) : std::string(".");
    return load_memory(calls, renderer, bytes.data(), bytes.size(), disk_sidecar, &side, error, error_size);
  } catch (...) {
    copy_error(error, error_size, "out of memory");
    return nullptr;
  }
}

}  // namespace mvl::gltf

mvl_model* mvl_gltf_load_memory(mvl_renderer* renderer, const void* bytes, size_t size, mvl_gltf_reader reader,
                                void* user, char* error, size_t error_size) {
  return mvl::gltf::load_memory(mvl::gltf::kRendererCalls, renderer, bytes, size, reader, user, error, error_size);
}

mvl_model* mvl_gltf_load(mvl_renderer* renderer, const char* path, char* error, size_t error_size) {
  return mvl::gltf::load_file(mvl::gltf::kRendererCalls, renderer, path, error, error_size);
}
