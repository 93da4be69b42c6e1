// Where models meet the scene: the render parts the synchroniser asks for,
// and placing a model into a document as one node per model node.
#include <algorithm>
#include <cstring>

#include "content/assets_internal.h"
#include "platform/mvl_errbuf.h"

using mvl::assets::asset_for;
using mvl::assets::ModelAsset;
using mvl::assets::strip_selector;

int32_t mvl_assets_resolve(const char* ref, mvl_render_part* out, uint32_t max, void* user) {
  auto* a = static_cast<mvl_assets*>(user);
  if (!a || !ref || !ref[0]) return 0;
  try {
    std::string path, selector;
    strip_selector(ref, path, selector);
    const ModelAsset* asset = asset_for(a, path, false);
    if (!asset || !asset->model) return 0;
    const mvl_model* m = asset->model;
    if (!selector.empty()) {
      const mvl_model_node* node = mvl_model_find(m, selector.c_str());
      if (!node) {
        mvl::format_error(a->last_error, sizeof a->last_error, "%s: no node named '%s'", path.c_str(),
                          selector.c_str());
        return 0;
      }
      // The document node of a named piece already stands at that piece's
      // pose (instantiate places it there), so its part is drawn at the
      // node itself; the model-space pose would apply the same transform twice.
      if (out && max) out[0] = {node->part.mesh, node->part.material, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
      return 1;
    }
    const uint32_t n = mvl_model_node_count(m);
    if (out) {
      for (uint32_t i = 0; i < n && i < max; ++i) out[i] = mvl_model_node_at(m, i)->part;
    }
    return int32_t(std::min<uint32_t>(n, INT32_MAX));
  } catch (...) {
    return 0;
  }
}

namespace {

float half_extent(float lo, float hi) {
  const float h = (hi - lo) * 0.5f;
  return h > 0.0001f ? h : 0.0001f;  // NaN too
}

}  // namespace

uint32_t mvl_assets_instantiate(mvl_assets* a, mvl_doc* doc, const char* ref, uint32_t parent) {
  if (!a || !doc || !ref || !ref[0]) return 0;
  try {
    // The selector is ignored: placing a model places all of it.
    std::string path, selector;
    strip_selector(ref, path, selector);
    const ModelAsset* asset = asset_for(a, path, false);
    if (!asset || !asset->model) {
      mvl::format_error(a->last_error, sizeof a->last_error, "%s is not loaded yet", path.c_str());
      return 0;
    }
    const mvl_model* m = asset->model;
    const uint32_t n = mvl_model_node_count(m);
    if (n == 0) {
      mvl::format_error(a->last_error, sizeof a->last_error, "%s has nothing to draw", path.c_str());
      return 0;
    }
    std::vector<uint32_t> ids(n, 0);
    mvl_doc_begin(doc, "Instantiate model");
    // Parents come before their children in model order.
    for (uint32_t i = 0; i < n; ++i) {
      const mvl_model_node& node = *mvl_model_node_at(m, i);
      mvl_node_desc d;
      mvl_node_desc_default(&d);
      const bool named = node.name[0] != '\0';
      mvl::copy_error(d.name, sizeof d.name, named ? node.name : "Piece");
      if (named) mvl::format_error(d.asset, sizeof d.asset, "%s#%s", path.c_str(), node.name);
      else mvl::copy_error(d.asset, sizeof d.asset, path.c_str());
      d.pos = node.local_translation;
      d.rot = node.local_rotation;
      d.scale = node.local_scale;
      d.shape = 0;
      d.extent = {half_extent(node.bounds_min.x, node.bounds_max.x), half_extent(node.bounds_min.y, node.bounds_max.y),
                  half_extent(node.bounds_min.z, node.bounds_max.z)};
      const bool has_parent = node.parent >= 0 && uint32_t(node.parent) < n && ids[size_t(node.parent)] != 0;
      d.parent = has_parent ? ids[size_t(node.parent)] : parent;
      ids[i] = mvl_doc_add(doc, &d);
    }
    mvl_doc_commit(doc);
    for (uint32_t id : ids) {
      if (id) return id;
    }
  } catch (...) {
    // Only the table of ids allocates, before anything was added.
  }
  return 0;
}
