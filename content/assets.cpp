// The front end's registry: the "model" loader type (bytes copied on a
// worker, imported during the poll, released when the registry frees the
// object), the reader of a model's external files through the mounts,
// mounting, fetching models, and the counters and texts callers see.
#include <new>

#include "content/assets_internal.h"
#include "content/vyn_path.h"
#include "content/vyn_registry_internal.h"
#include "content/vyn_vfs.h"
#include "platform/mvl_errbuf.h"

namespace mvl::assets {

namespace {

// What an import's reader works with: external files are named relative to
// the model's folder and read through the registry's mounts.
struct ReadContext {
  mvl_assets* front;
  std::string base;            // the model's folder, "" at the top
  std::vector<uint8_t> bytes;  // the last file read for the importer
};

int32_t sidecar_read(const char* uri, const void** data, size_t* size, void* context) {
  auto* c = static_cast<ReadContext*>(context);
  if (!c || !uri || !data || !size) return 0;
  try {
    // The registry normalises the path, so "." and ".." in uri stay within
    // the mounts.
    const std::string path = c->base.empty() ? std::string(uri) : c->base + "/" + uri;
    // Read once into the buffer the importer is handed: the public read
    // would fetch the whole file for its size and again for the bytes.
    vyn_registry* r = c->front->registry;
    std::string error;
    if (!vyn::read_bytes(r, vyn::normalize_path(path.c_str()), &c->bytes, &error)) {
      vyn::set_last_error(r, error);
      return 0;
    }
    if (c->bytes.empty()) return 0;
  } catch (...) {
    return 0;
  }
  *data = c->bytes.data();
  *size = c->bytes.size();
  return 1;
}

// On a worker: keeps a copy of the bytes and touches nothing shared.
int model_load(const char* path, const void* data, size_t size, void** out, void* user) {
  if (size == 0 || !data || !out) return -5;
  ModelAsset* asset = new (std::nothrow) ModelAsset;
  if (!asset) return -2;
  try {
    asset->front = static_cast<mvl_assets*>(user);
    if (path) asset->path = path;
    const auto* p = static_cast<const uint8_t*>(data);
    asset->bytes.assign(p, p + size);
  } catch (...) {
    delete asset;
    return -2;
  }
  *out = asset;
  return 0;
}

// In the poll, on the main thread: the import and every renderer upload.
int model_finalize(void* object, void* user) {
  auto* asset = static_cast<ModelAsset*>(object);
  auto* front = static_cast<mvl_assets*>(user);
  if (!asset || !front) return -1;
  char error[192] = "";
  mvl_model* model = nullptr;
  try {
    const size_t slash = asset->path.rfind('/');
    ReadContext context{front, slash == std::string::npos ? std::string() : asset->path.substr(0, slash), {}};
    model = gltf::load_memory(*front->calls, front->renderer, asset->bytes.data(), asset->bytes.size(), sidecar_read,
                              &context, error, sizeof error);
  } catch (...) {
    copy_error(error, sizeof error, "out of memory");
  }
  if (!model) {
    copy_error(asset->error, sizeof asset->error, error[0] ? error : "import failed");
    format_error(front->last_error, sizeof front->last_error, "%s: %s", asset->path.c_str(), asset->error);
    return -5;
  }
  asset->model = model;
  asset->error[0] = '\0';
  std::vector<uint8_t>().swap(asset->bytes);
  ++front->revision;
  return 0;
}

void model_free(void* object, void* user) {
  auto* asset = static_cast<ModelAsset*>(object);
  if (!asset) return;
  const auto* front = static_cast<const mvl_assets*>(user);
  if (asset->model) {
    if (front) gltf::release(*front->calls, front->renderer, asset->model);
    else mvl_model_free(asset->model);
  }
  delete asset;
}

// Runs with the registry locked: reads only the asset.
uint64_t model_size(const void* object, void*) {
  const auto* asset = static_cast<const ModelAsset*>(object);
  if (!asset) return 0;
  uint64_t bytes = 264 + asset->bytes.size();
  if (asset->model) {
    const mvl_model_info info = mvl_model_get_info(asset->model);
    bytes += 32ull * info.vertices + 12ull * info.triangles;
  }
  return bytes;
}

}  // namespace

mvl_assets* create(const gltf::RenderCalls& calls, mvl_renderer* r, int32_t hot_reload) {
  if (!r) return nullptr;
  mvl_assets* a = new (std::nothrow) mvl_assets;
  if (!a) return nullptr;
  a->renderer = r;
  a->calls = &calls;
  vyn_config config = {};
  config.watch = hot_reload ? 1 : 0;
  a->registry = vyn_create(&config);
  const vyn_type_desc type = {"model", "glb,gltf", model_load, model_finalize, model_free, model_size, a};
  if (!a->registry || vyn_register_type(a->registry, &type) != 0) {
    mvl_assets_destroy(a);
    return nullptr;
  }
  return a;
}

void strip_selector(const char* ref, std::string& path, std::string& selector) {
  const char* hash = ref;
  while (*hash && *hash != '#') ++hash;
  path.assign(ref, size_t(hash - ref));
  if (*hash) selector.assign(hash + 1);
  else selector.clear();
}

ModelAsset* asset_for(mvl_assets* a, const std::string& path, bool wait) {
  if (path.empty()) return nullptr;
  uint32_t h = vyn_find(a->registry, vyn_id_from_path(path.c_str()));
  if (!h) h = vyn_load(a->registry, path.c_str());
  if (!h) return nullptr;
  if (wait) vyn_wait(a->registry, h);
  return static_cast<ModelAsset*>(vyn_get(a->registry, h));
}

}  // namespace mvl::assets

using mvl::assets::asset_for;
using mvl::assets::ModelAsset;
using mvl::assets::strip_selector;

mvl_assets* mvl_assets_create(mvl_renderer* r, int32_t hot_reload) {
  return mvl::assets::create(mvl::gltf::kRendererCalls, r, hot_reload);
}

void mvl_assets_destroy(mvl_assets* a) {
  if (!a) return;
  vyn_destroy(a->registry);  // joins the workers and frees every model asset
  delete a;
}

uint32_t mvl_assets_poll(mvl_assets* a) {
  if (!a) return 0;
  const uint32_t before = a->revision;
  vyn_poll(a->registry);
  return a->revision - before;
}

namespace {

// Mounts a folder or a pack and remembers it for listing.
int32_t mount(mvl_assets* a, const char* where, int32_t priority, bool pack) {
  if (!a || !where) return -1;
  std::vector<std::string>& mounted = pack ? a->packs : a->folders;
  try {
    mounted.reserve(mounted.size() + 1);
    const int32_t rc = pack ? vyn_mount_pack(a->registry, where, priority) : vyn_mount_dir(a->registry, where, priority);
    if (rc != 0) {
      mvl::copy_error(a->last_error, sizeof a->last_error, vyn_last_error(a->registry));
      return -6;
    }
    mounted.emplace_back(where);
  } catch (...) {
    return -2;
  }
  return 0;
}

mvl_model* model_of(mvl_assets* a, const char* ref, bool wait) {
  if (!a || !ref) return nullptr;
  try {
    std::string path, selector;
    strip_selector(ref, path, selector);
    const ModelAsset* asset = asset_for(a, path, wait);
    return asset ? asset->model : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

int32_t mvl_assets_mount_dir(mvl_assets* a, const char* folder, int32_t priority) {
  return mount(a, folder, priority, false);
}

int32_t mvl_assets_mount_pack(mvl_assets* a, const char* path, int32_t priority) {
  return mount(a, path, priority, true);
}

void mvl_assets_bind(mvl_assets* a, mvl_doc_sync* sync) {
  if (!a || !sync) return;
  mvl_doc_sync_resolver(sync, mvl_assets_resolve, a);
}

mvl_model* mvl_assets_model(mvl_assets* a, const char* ref) { return model_of(a, ref, false); }

mvl_model* mvl_assets_model_blocking(mvl_assets* a, const char* ref) { return model_of(a, ref, true); }

uint32_t mvl_assets_revision(mvl_assets* a) { return a ? a->revision : 0; }

namespace {

vyn_stats stats_of(mvl_assets* a) {
  vyn_stats s = {};
  if (a) vyn_get_stats(a->registry, &s);
  return s;
}

}  // namespace

uint32_t mvl_assets_tracked(mvl_assets* a) { return stats_of(a).live; }
uint32_t mvl_assets_ready(mvl_assets* a) { return stats_of(a).ready; }
uint32_t mvl_assets_failed(mvl_assets* a) { return stats_of(a).failed; }
uint32_t mvl_assets_loading(mvl_assets* a) { return stats_of(a).loading; }

const char* mvl_assets_last_error(mvl_assets* a) { return a ? a->last_error : ""; }

const char* mvl_assets_error_of(mvl_assets* a, const char* ref) {
  if (!a || !ref) return "";
  a->error_of[0] = '\0';
  try {
    std::string path, selector;
    strip_selector(ref, path, selector);
    const uint32_t h = path.empty() ? 0 : vyn_find(a->registry, vyn_id_from_path(path.c_str()));
    if (!h) return "";
    // Registry texts are copied at once: the next load may move them.
    const char* text = vyn_state_of(a->registry, h) == VYN_UNREADABLE ? "not found in any mounted source"
                                                                      : vyn_error_of(a->registry, h);
    mvl::copy_error(a->error_of, sizeof a->error_of, text);
  } catch (...) {
    return "";
  }
  return a->error_of;
}
