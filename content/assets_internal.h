// What the front end's files share: the front end record, the registry
// object of the "model" type, and the split and look-up of references. Tests
// create a front end over a table of renderer calls of their own, so they
// need no device and can watch every import and release.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/gltf_internal.h"
#include "content/mvl_assets.h"
#include "content/vyn_registry.h"

struct mvl_assets {
  mvl_renderer* renderer = nullptr;
  vyn_registry* registry = nullptr;
  std::vector<std::string> folders;  // mounted through this front end, as given
  std::vector<std::string> packs;
  uint32_t revision = 0;             // models imported successfully
  char last_error[256] = "";
  char error_of[256] = "";           // the copy mvl_assets_error_of hands out
  const mvl::gltf::RenderCalls* calls = &mvl::gltf::kRendererCalls;
};

namespace mvl::assets {

// The registry object of a model file: its bytes from load until import,
// then the imported model.
struct ModelAsset {
  mvl_assets* front = nullptr;
  std::string path;             // normalised, as the registry handed it to the load
  std::vector<uint8_t> bytes;   // emptied by a successful import
  mvl_model* model = nullptr;
  char error[192] = "";         // the last failed import's text
};

// The front end on its own renderer calls (the public create passes the
// renderer's).
mvl_assets* create(const gltf::RenderCalls& calls, mvl_renderer* r, int32_t hot_reload);

// Splits a reference at its first '#': the path before it, the selector
// (which may hold '#' itself) after it, empty without one.
void strip_selector(const char* ref, std::string& path, std::string& selector);

// The ready model asset of a path; null while it is not ready. A path seen
// for the first time is loaded (the one reference the front end takes);
// with `wait`, the load is waited for, importing on this thread.
ModelAsset* asset_for(mvl_assets* a, const std::string& path, bool wait);

}  // namespace mvl::assets
