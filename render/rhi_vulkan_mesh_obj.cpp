// Meshes read from Wavefront OBJ files through the mesh reader.
#include <new>

#include "render/mvl_meshgen.h"
#include "render/rhi_vulkan_internal.h"

using namespace mvl;

// Turns an OBJ path into a mesh id by reading the file into a temporary mesh and passing its
// arrays to mvl_render_mesh_create; read failures set an error and return 0, while an empty mesh
// returns 0 silently.
uint32_t mvl_render_mesh_load_obj(mvl_renderer* r, const char* path) {
  if (!r || !path) return 0;
  mvlmesh::Mesh mesh;
  try {
    if (!mvlmesh::load_obj(path, mesh)) {
      set_error(r, "could not read OBJ: %s", path);
      return 0;
    }
  } catch (const std::bad_alloc&) {
    set_error(r, "could not read OBJ: %s", path);
    return 0;
  }
  if (mesh.vertices.empty()) return 0;
  return mvl_render_mesh_create(r, mesh.vertices.data(), uint32_t(mesh.vertices.size()), mesh.indices.data(),
                                uint32_t(mesh.indices.size()));
}
