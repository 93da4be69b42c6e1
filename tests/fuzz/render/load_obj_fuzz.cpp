// Any bytes as an OBJ file. On success the mesh is a plain triangle list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/mvl_obj_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mvlmesh::Mesh mesh;
  if (mvlmesh::parse_obj(reinterpret_cast<const char*>(data), size, mesh)) {
    if (mesh.indices.size() != mesh.vertices.size() || mesh.indices.size() % 3 != 0) std::abort();
    for (size_t i = 0; i < mesh.indices.size(); ++i) {
      if (mesh.indices[i] != i) std::abort();
    }
  }
  return 0;
}
