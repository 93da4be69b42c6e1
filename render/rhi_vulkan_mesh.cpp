// Meshes in the shared geometry pool: one vertex buffer and one index buffer,
// from which every mesh takes a contiguous range of each. Freed slots keep
// their place and capacity and are reused best-fit; the pool only grows.
#include <cstring>
#include <new>

#include "render/mvl_meshgen.h"
#include "render/rhi_vulkan_internal.h"

using namespace mvl;

namespace {

// Hands out mesh ids whose geometry sits in two host-mapped buffers shared by all meshes. A create
// call checks the indices, then either overwrites a freed slot or appends at vertices_used and
// indices_used, enlarging the buffers first when they are too small. An id is the position of an
// entry in meshes, with its bounds at the same position in mesh_bounds, and entries are never
// removed here, so ids stay stable. Destroying a mesh only marks its entry and lists it in
// mesh_free. mesh_revision moves on each successful create or destroy.
constexpr VkDeviceSize kFirstPoolBytes = 65536;
constexpr VkMemoryPropertyFlags kHostMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// Doubles an existing pool at least once: 65536 bytes with 200000 needed goes to 131072, then
// 262144. An empty pool starts at the first size instead.
VkDeviceSize grown_size(VkDeviceSize current, uint64_t need) {
  VkDeviceSize size = current ? current * 2 : kFirstPoolBytes;
  while (size < need) size *= 2;
  return size;
}

// Unlike grown_size, this keeps a size that already suffices: 65536 with 60000 needed stays 65536.
VkDeviceSize doubled_until(VkDeviceSize current, uint64_t need) {
  VkDeviceSize size = current ? current : kFirstPoolBytes;
  while (size < need) size *= 2;
  return size;
}

// Makes room for the appended geometry; false leaves the pool as it was.
bool reserve_pool(mvl_renderer* r, uint64_t vertex_bytes, uint64_t index_bytes) {
  const bool vertex_short = vertex_bytes > r->vertex_pool.size;
  const bool index_short = index_bytes > r->index_pool.size;
  if (!vertex_short && !index_short) return true;
  VkDeviceSize vsize = r->vertex_pool.size;
  VkDeviceSize isize = r->index_pool.size;
  if (vertex_short) {
    // The vertex side drives the growth of both buffers.
    vsize = grown_size(r->vertex_pool.size, vertex_bytes);
    isize = doubled_until(r->index_pool.size, index_bytes);
  } else {
    isize = grown_size(r->index_pool.size, index_bytes);
  }
  GpuBuffer vb;
  GpuBuffer ib;
  // Both buffers are made anew even if one keeps its size, and the old pair stays untouched until
  // both exist.
  if (!vk_make_buffer(r, vsize, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, kHostMemory, &vb, true) ||
      !vk_make_buffer(r, isize, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, kHostMemory, &ib, true)) {
    // If the first call failed, ib is still a default GpuBuffer, so vk_free_buffer has to accept
    // one.
    vk_free_buffer(r, &vb);
    vk_free_buffer(r, &ib);
    set_error(r, "out of geometry memory");
    return false;
  }
  // Used data lands at the same offsets as before, so no MeshEntry changes when the pool grows.
  if (r->vertices_used) std::memcpy(vb.mapped, r->vertex_pool.mapped, size_t(r->vertices_used) * kVertexStride);
  if (r->indices_used) std::memcpy(ib.mapped, r->index_pool.mapped, size_t(r->indices_used) * 4);
  // Submitted work may still read the old buffers, so they can be freed only once the device is
  // idle.
  vkDeviceWaitIdle(r->device);
  vk_free_buffer(r, &r->vertex_pool);
  vk_free_buffer(r, &r->index_pool);
  r->vertex_pool = vb;
  r->index_pool = ib;
  return true;
}

void write_geometry(mvl_renderer* r, const MeshEntry& e, const mvl_vertex* vertices, uint32_t vertex_count,
                    const uint32_t* indices, uint32_t index_count) {
  // first_vertex counts vertices, not bytes: 24 at the 56-byte stride starts at byte 1344.
  std::memcpy(static_cast<uint8_t*>(r->vertex_pool.mapped) + size_t(e.first_vertex) * kVertexStride, vertices,
              size_t(vertex_count) * kVertexStride);
  uint32_t* out = static_cast<uint32_t*>(r->index_pool.mapped) + e.first_index;
  // Stored indices count from the mesh's own first vertex, not from the start of the pool. Without
  // an index list the vertices are taken in order as 0, 1, 2 and so on.
  if (indices) {
    std::memcpy(out, indices, size_t(index_count) * 4);
  } else {
    for (uint32_t i = 0; i < index_count; ++i) out[i] = i;
  }
}

// Best fit among the freed slots that hold both counts; ties go to the one
// freed first. Returns the position in the free list, or -1.
ptrdiff_t best_free_slot(const mvl_renderer* r, uint32_t vertex_count, uint32_t index_count) {
  ptrdiff_t best = -1;
  uint64_t best_slack = 0;
  for (size_t i = 0; i < r->mesh_free.size(); ++i) {
    const MeshEntry& e = r->meshes[r->mesh_free[i]];
    if (e.index_capacity < index_count || e.vertex_capacity < vertex_count) continue;
    // Slack is unused vertices plus unused indices. For 24 vertices and 36 indices, a 30/36 slot
    // has slack 6 and a 24/40 slot has 4, so the second wins. The capacity test above keeps both
    // subtractions from wrapping.
    uint64_t slack = uint64_t(e.vertex_capacity - vertex_count) + uint64_t(e.index_capacity - index_count);
    if (best < 0 || slack < best_slack) {
      best = ptrdiff_t(i);
      best_slack = slack;
    }
  }
  return best;
}

uint32_t create_mesh(mvl_renderer* r, const mvl_vertex* vertices, uint32_t vertex_count, const uint32_t* indices,
                     uint32_t index_count) {
  // From here on a null indices pointer means "number the vertices in order", so index_count has
  // to match the vertices.
  if (!indices || index_count == 0) {
    indices = nullptr;
    index_count = vertex_count;
  }
  // An index past the mesh would make the device read another mesh's
  // vertices, or past the pool.
  for (uint32_t i = 0; indices && i < index_count; ++i) {
    if (indices[i] >= vertex_count) {
      set_error(r, "mesh index %u out of range (%u vertices)", indices[i], vertex_count);
      return 0;
    }
  }
  ptrdiff_t slot = best_free_slot(r, vertex_count, index_count);
  if (slot >= 0) {
    uint32_t id = r->mesh_free[size_t(slot)];
    // Erasing in place keeps the list in the order of freeing, on which the tie rule of
    // best_free_slot depends.
    r->mesh_free.erase(r->mesh_free.begin() + slot);
    MeshEntry& e = r->meshes[id];
    write_geometry(r, e, vertices, vertex_count, indices, index_count);
    // Only the count changes. A slot made for 100 vertices and now holding 60 keeps its capacity
    // and can take 100 again later.
    e.index_count = index_count;
    e.live = 1;
    r->mesh_bounds[id] = mesh_bounds_of(vertices, vertex_count, kVertexStride);
    ++r->mesh_revision;
    return id;
  }
  // The sums are 64-bit so that they cannot wrap before the limit test; positions and counters in
  // the pool are 32-bit.
  uint64_t vertex_bytes = (uint64_t(r->vertices_used) + vertex_count) * kVertexStride;
  uint64_t index_bytes = (uint64_t(r->indices_used) + index_count) * 4;
  if (uint64_t(r->vertices_used) + vertex_count > UINT32_MAX || uint64_t(r->indices_used) + index_count > UINT32_MAX) {
    set_error(r, "out of geometry memory");
    return 0;
  }
  // Room in both lists comes before any change to the pool, so running out of memory here leaves
  // the counters and existing meshes as they were.
  reserve_one(r->meshes);
  reserve_one(r->mesh_bounds);
  if (!reserve_pool(r, vertex_bytes, index_bytes)) return 0;
  MeshEntry e;
  e.first_index = r->indices_used;
  e.index_count = index_count;
  e.first_vertex = r->vertices_used;
  e.index_capacity = index_count;
  e.vertex_capacity = vertex_count;
  e.live = 1;
  write_geometry(r, e, vertices, vertex_count, indices, index_count);
  r->vertices_used += vertex_count;
  r->indices_used += index_count;
  r->meshes.push_back(e);
  r->mesh_bounds.push_back(mesh_bounds_of(vertices, vertex_count, kVertexStride));
  ++r->mesh_revision;
  return uint32_t(r->meshes.size() - 1);
}

}  // namespace

namespace mvl {

bool make_builtin_meshes(mvl_renderer* r) {
  const mvlmesh::Mesh shapes[kBuiltinMeshes] = {
      mvlmesh::box(),        mvlmesh::sphere(32, 16), mvlmesh::capsule(24, 8),
      mvlmesh::cylinder(32), mvlmesh::cone(32),       mvlmesh::plane(),
  };
  // The mesh list must be empty on entry. A failed create returns 0, which is also the id expected
  // for the first shape, so the list size is compared as well.
  for (uint32_t i = 0; i < kBuiltinMeshes; ++i) {
    const mvlmesh::Mesh& m = shapes[i];
    uint32_t id = mvl_render_mesh_create(r, m.vertices.data(), uint32_t(m.vertices.size()), m.indices.data(),
                                         uint32_t(m.indices.size()));
    // Ids 0 to 5 name these shapes everywhere; any failure shows as a wrong id.
    if (id != i || r->meshes.size() != i + 1) return false;
  }
  return true;
}

}  // namespace mvl

uint32_t mvl_render_mesh_create(mvl_renderer* r, const mvl_vertex* vertices, uint32_t vertex_count,
                                const uint32_t* indices, uint32_t index_count) {
  if (!r || !vertices || vertex_count == 0) return 0;
  // Allocation failure in the lists becomes a 0 result here, so no bad_alloc reaches the caller.
  try {
    return create_mesh(r, vertices, vertex_count, indices, index_count);
  } catch (const std::bad_alloc&) {
    set_error(r, "out of geometry memory");
    return 0;
  }
}

void mvl_render_mesh_destroy(mvl_renderer* r, uint32_t id) {
  // The built-in shapes cannot be destroyed. The live test stops a second destroy from listing the
  // id twice, which would let two later meshes share one slot.
  if (!r || id < kBuiltinMeshes || id >= r->meshes.size() || !r->meshes[id].live) return;
  try {
    // The one step that can throw comes first, before the entry is changed.
    r->mesh_free.push_back(id);
  } catch (const std::bad_alloc&) {
    return;  // the mesh stays alive rather than becoming unreachable
  }
  r->meshes[id].live = 0;
  r->meshes[id].index_count = 0;
  ++r->mesh_revision;
}

// Counts destroyed slots too, so it bounds the ids rather than telling how many meshes exist.
uint32_t mvl_render_mesh_count(const mvl_renderer* r) { return r ? uint32_t(r->meshes.size()) : 0; }

uint32_t mvl_render_mesh_live(const mvl_renderer* r) {
  if (!r) return 0;
  uint32_t n = 0;
  for (const MeshEntry& e : r->meshes) n += e.live;
  return n;
}

// A destroyed mesh reports 0, because destroying clears its index count.
uint32_t mvl_render_mesh_tris(const mvl_renderer* r, uint32_t id) {
  if (!r || id >= r->meshes.size()) return 0;
  return r->meshes[id].index_count / 3;
}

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
  // A file that was read but holds no vertices gives 0 without setting an error.
  if (mesh.vertices.empty()) return 0;
  return mvl_render_mesh_create(r, mesh.vertices.data(), uint32_t(mesh.vertices.size()), mesh.indices.data(),
                                uint32_t(mesh.indices.size()));
}
