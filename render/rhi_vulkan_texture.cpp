// Textures and materials. Textures are RGBA8 images uploaded once with a full
// mip chain made by blits; materials bind four textures in one descriptor set
// and carry an 80-byte parameter block. Both tables reuse the id freed last.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "render/mvl_image.h"
#include "render/rhi_vulkan_internal.h"

using namespace mvl;

namespace {

// Keeps two tables, textures and materials, whose indices are the ids callers hold. A texture goes
// from pixels through a staging buffer into an image with its mips, then gets a view, and only
// then a slot. Slot 0 of both tables is built in, filled by vk_init_default_material before
// anything else, and serves as the fallback, so 0 is also what a failed creation returns.
// Materials and UI textures draw descriptor sets from one pool under separate limits; sets are
// kept and rewritten for the next owner instead of being returned to the pool.
constexpr VkMemoryPropertyFlags kHostMemory =
    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
// The part of the material pool that the per-texture UI sets may take.
constexpr uint32_t kMaxUiSets = kMaterialPoolSets - kMaxMaterialSets;

// Works on a half-built texture because null handles are skipped, and a second call does nothing
// because they are cleared. The view goes before its image and the image before its memory. A
// cleared view is also what makes texture_live report the slot as gone.
void release_texture(mvl_renderer* r, TextureEntry* t) {
  if (t->view) vkDestroyImageView(r->device, t->view, nullptr);
  if (t->image) vkDestroyImage(r->device, t->image, nullptr);
  if (t->memory) vkFreeMemory(r->device, t->memory, nullptr);
  t->view = VK_NULL_HANDLE;
  t->image = VK_NULL_HANDLE;
  t->memory = VK_NULL_HANDLE;
}

// Records the upload of level 0 and the blits that fill every further level.
// The previous level's last write was a copy (level 0) or a blit.
void record_upload(VkCommandBuffer cmd, VkBuffer staging, VkImage image, uint32_t width, uint32_t height,
                   uint32_t levels) {
  // Level 0 is next written by the copy, every further level by a blit: the
  // layout change must come before both.
  vk_barrier_mips(cmd, image, 0, levels, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, VK_ACCESS_2_NONE,
                  VK_PIPELINE_STAGE_2_COPY_BIT | VK_PIPELINE_STAGE_2_BLIT_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  // The row length and image height stay 0, which tells Vulkan the pixels are tightly packed, as
  // upload lays them out.
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {width, height, 1};
  vkCmdCopyBufferToImage(cmd, staging, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);

  int32_t w = int32_t(width);
  int32_t h = int32_t(height);
  // Each pass reads level i - 1 and writes level i, so the levels must be made in order. A 5x3
  // image has three: 5x3, 2x1 and 1x1.
  for (uint32_t i = 1; i < levels; ++i) {
    const VkPipelineStageFlags2 wrote = i == 1 ? VK_PIPELINE_STAGE_2_COPY_BIT : VK_PIPELINE_STAGE_2_BLIT_BIT;
    // A blit needs its source in a readable layout, and the barrier makes it wait until the write
    // to that level has finished.
    vk_barrier_mips(cmd, image, i - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                    wrote, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_BLIT_BIT,
                    VK_ACCESS_2_TRANSFER_READ_BIT);
    // The shorter side reaches 1 first and must stay there while the longer one goes on halving:
    // 8x2, 4x1, 2x1, 1x1.
    int32_t nw = std::max(w / 2, 1);
    int32_t nh = std::max(h / 2, 1);
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i - 1, 0, 1};
    blit.srcOffsets[1] = {w, h, 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, 1};
    blit.dstOffsets[1] = {nw, nh, 1};
    vkCmdBlitImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                   &blit, VK_FILTER_LINEAR);
    // No later pass touches level i - 1 again, so it can move to its final sampling layout now.
    vk_barrier_mips(cmd, image, i - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_BLIT_BIT,
                    VK_ACCESS_2_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                    VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    w = nw;
    h = nh;
  }
  // The last level was never a blit source, so it is still in the destination layout and needs its
  // own transition. With a single level the loop did not run and the last write was the copy.
  const VkPipelineStageFlags2 wrote = levels == 1 ? VK_PIPELINE_STAGE_2_COPY_BIT : VK_PIPELINE_STAGE_2_BLIT_BIT;
  vk_barrier_mips(cmd, image, levels - 1, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, wrote, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
}

// Runs the whole transfer synchronously: fill a staging buffer, record, submit, wait for the
// queue, free. A false return leaves the image to the caller, who must release it.
bool upload(mvl_renderer* r, const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t levels,
            VkImage image) {
  GpuBuffer staging;
  // Widening the first factor makes the whole product 64-bit; 65536 x 65536 x 4 would wrap to 0 in
  // 32 bits.
  const VkDeviceSize bytes = VkDeviceSize(width) * height * 4;
  if (!vk_make_buffer(r, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, kHostMemory, &staging, true)) return false;
  std::memcpy(staging.mapped, pixels, size_t(bytes));

  VkCommandBufferAllocateInfo alloc{};

  alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  alloc.commandPool = r->command_pool;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  if (vkAllocateCommandBuffers(r->device, &alloc, &cmd) != VK_SUCCESS) {
    vk_free_buffer(r, &staging);
    return false;
  }
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  bool ok = vkBeginCommandBuffer(cmd, &begin) == VK_SUCCESS;
  if (ok) {
    record_upload(cmd, staging.buffer, image, width, height, levels);
    ok = vkEndCommandBuffer(cmd) == VK_SUCCESS;
  }
  if (ok) {
    VkCommandBufferSubmitInfo cmd_info{};
    cmd_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO;
    cmd_info.commandBuffer = cmd;
    VkSubmitInfo2 submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO_2;
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &cmd_info;
    // No fence is passed because the queue is drained right after.
    ok = vkQueueSubmit2(r->queue, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS;
  }
  // Even a refused submission must not leave work that uses the staging buffer.
  vkQueueWaitIdle(r->queue);
  vkFreeCommandBuffers(r->device, r->command_pool, 1, &cmd);
  vk_free_buffer(r, &staging);
  return ok;
}

uint32_t create_texture(mvl_renderer* r, const uint8_t* pixels, uint32_t width, uint32_t height, int srgb) {
  // Room in the tables is made before any Vulkan object exists, so running out of memory here has
  // no image to leak, and the push_back at the end need not allocate.
  reserve_one(r->textures);
  reserve_one(r->texture_free);
  TextureEntry t;
  t.width = width;
  t.height = height;
  t.mip_levels = mip_levels_for(width, height);
  ImageSpec spec;
  spec.width = width;
  spec.height = height;
  spec.mip_levels = t.mip_levels;
  // With the sRGB format, sampling converts colours to linear; the plain format returns the stored
  // values, as data such as normals needs.
  spec.format = srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
  // Transfer source is needed as well as destination, because each mip level is blitted from the
  // one above it.
  spec.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  if (!create_image(r, spec, &t.image, &t.memory)) {
    set_error(r, "texture image failed");
    return 0;
  }
  if (!upload(r, pixels, width, height, t.mip_levels, t.image)) {
    release_texture(r, &t);
    return 0;
  }
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = t.image;
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = spec.format;
  view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, t.mip_levels, 0, 1};
  if (vkCreateImageView(r->device, &view, nullptr, &t.view) != VK_SUCCESS) {
    // The handle is not meaningful after a failed call, so it is nulled for release_texture to
    // skip it.
    t.view = VK_NULL_HANDLE;
    release_texture(r, &t);
    return 0;
  }
  // A freed id is taken before the table grows, so a stale id held by a caller may come to name a
  // different texture.
  if (!r->texture_free.empty()) {
    uint32_t id = r->texture_free.back();
    r->texture_free.pop_back();
    r->textures[id] = t;
    return id;
  }
  r->textures.push_back(t);
  return uint32_t(r->textures.size() - 1);
}

bool texture_live(const mvl_renderer* r, uint32_t id) { return id < r->textures.size() && r->textures[id].view; }

// Writes all four bindings of a set; ids that are gone bind texture 0.
void write_set(mvl_renderer* r, VkDescriptorSet set, const uint32_t ids[4]) {
  // The writes point into this array, so it must live until vkUpdateDescriptorSets has returned.
  VkDescriptorImageInfo images[4];
  VkWriteDescriptorSet writes[4] = {};
  for (uint32_t i = 0; i < 4; ++i) {
    // Relies on texture 0 having a view, which is why that id can't be destroyed.
    uint32_t id = texture_live(r, ids[i]) ? ids[i] : 0;
    images[i] = {r->texture_sampler, r->textures[id].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    writes[i].dstSet = set;
    writes[i].dstBinding = i;
    writes[i].descriptorCount = 1;
    writes[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    writes[i].pImageInfo = &images[i];
  }
  vkUpdateDescriptorSets(r->device, 4, writes, 0, nullptr);
}

// Only allocates; the callers check their own limit first and count the set afterwards, in
// material_sets or ui_sets.
VkDescriptorSet allocate_set(mvl_renderer* r) {
  VkDescriptorSetAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
  alloc.descriptorPool = r->material_pool;
  alloc.descriptorSetCount = 1;
  alloc.pSetLayouts = &r->material_layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (vkAllocateDescriptorSets(r->device, &alloc, &set) != VK_SUCCESS) return VK_NULL_HANDLE;
  return set;
}

// Id 0 counts as no texture. Slot 2 holds the normal map, so ids 0, 0, 5, 0 set both flags, while
// 5, 0, 0, 0 sets only has_texture.
void texture_flags(MaterialParams* p, const uint32_t ids[4]) {
  p->has_texture = (ids[0] || ids[1] || ids[2] || ids[3]) ? 1.0f : 0.0f;
  p->has_normal_texture = ids[2] ? 1.0f : 0.0f;
}

MaterialEntry entry_from(const mvl_material_desc& desc) {
  MaterialEntry e;
  e.params = material_params_from(desc);
  // This order is the binding order in write_set and must match the id arrays in
  // material_params_from and mvl_render_material_update.
  e.textures[0] = desc.base_color_texture;
  e.textures[1] = desc.metal_rough_texture;
  e.textures[2] = desc.normal_texture;
  e.textures[3] = desc.emissive_texture;
  if (desc.name) std::snprintf(e.name, sizeof e.name, "%s", desc.name);
  e.live = 1;
  return e;
}

bool material_live(const mvl_renderer* r, uint32_t id) { return id < r->materials.size() && r->materials[id].live; }

}  // namespace

namespace mvl {

// Counts halvings of the longer side down to 1, plus the full-size level: 256 gives 9, 5 gives 3
// (5, 2, 1), and 1 gives 1.
uint32_t mip_levels_for(uint32_t width, uint32_t height) {
  uint32_t side = std::max(width, height);
  uint32_t levels = 1;
  while (side > 1) {
    side /= 2;
    ++levels;
  }
  return levels;
}

MaterialParams material_params_from(const mvl_material_desc& d) {
  MaterialParams p{};
  std::memcpy(p.base_color, d.base_color, sizeof p.base_color);
  p.alpha_cutoff = d.alpha_cutoff;
  std::memcpy(p.emissive, d.emissive, sizeof p.emissive);
  p.shader_param = float(d.shader_param);
  p.metallic = d.metallic;
  // Zero is read as unset, here and in the UV scale, so a zeroed description still gives a usable
  // material. A caller wanting a mirror-like surface must pass a small positive roughness.
  p.roughness = d.roughness <= 0.0f ? 1.0f : d.roughness;
  p.normal_scale = d.normal_scale;
  p.occlusion = d.occlusion_strength;
  const uint32_t ids[4] = {d.base_color_texture, d.metal_rough_texture, d.normal_texture, d.emissive_texture};
  texture_flags(&p, ids);
  p.uv_scale[0] = d.uv_scale[0] <= 0.0f ? 1.0f : d.uv_scale[0];
  p.uv_scale[1] = d.uv_scale[1] <= 0.0f ? 1.0f : d.uv_scale[1];
  p.uv_offset[0] = d.uv_offset[0];
  p.uv_offset[1] = d.uv_offset[1];
  return p;
}

// An entry that already has a set keeps it and is only rewritten, so recycling a slot does not
// count against the limit. The GPU must not be using that set while it is rewritten.
bool build_material_set(mvl_renderer* r, MaterialEntry* entry) {
  if (!entry->set) {
    if (r->material_sets >= kMaxMaterialSets) return false;
    entry->set = allocate_set(r);
    if (!entry->set) return false;
    ++r->material_sets;
  }
  write_set(r, entry->set, entry->textures);
  return true;
}

// Makes the set on first use and caches it in the texture. An id beyond the table falls back to
// texture 0, but a destroyed texture inside it yields a null handle.
VkDescriptorSet vk_texture_set(mvl_renderer* r, uint32_t id) {
  if (id >= r->textures.size()) id = 0;
  TextureEntry& t = r->textures[id];
  if (t.ui_set) return t.ui_set;
  if (!t.view) return VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  // Sets left by destroyed textures are used first; they were counted when allocated, so ui_sets
  // does not change.
  if (!r->spare_ui_sets.empty()) {
    set = r->spare_ui_sets.back();
    r->spare_ui_sets.pop_back();
  } else {
    if (r->ui_sets >= kMaxUiSets) return VK_NULL_HANDLE;
    set = allocate_set(r);
    if (!set) return VK_NULL_HANDLE;
    ++r->ui_sets;
  }
  // UI sets share the material layout with its four bindings, so the one texture fills them all.
  const uint32_t ids[4] = {id, id, id, id};
  write_set(r, set, ids);
  t.ui_set = set;
  return set;
}

bool vk_init_default_material(mvl_renderer* r) {
  const uint8_t white[4] = {255, 255, 255, 255};
  const uint8_t flat_normal[4] = {128, 128, 255, 255};
  mvl_render_texture_create(r, white, 1, 1, 0);
  mvl_render_texture_create(r, flat_normal, 1, 1, 0);
  // The returned ids can't show a failure, since 0 is both the first valid id and the error value;
  // the table size can.
  if (r->textures.size() < 2) return false;
  MaterialEntry m;
  m.params.base_color[0] = m.params.base_color[1] = m.params.base_color[2] = 1.0f;
  m.params.roughness = 1.0f;
  m.params.normal_scale = 1.0f;
  m.params.reserved = 1.0f;
  m.params.occlusion = 1.0f;
  std::snprintf(m.name, sizeof m.name, "%s", "default");
  m.live = 1;
  // Reserving first means the later push_back can't throw once a descriptor set has been taken.
  try {
    r->materials.reserve(1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!build_material_set(r, &m)) return false;
  r->materials.push_back(m);
  return true;
}

// Leaves slots and descriptor sets alone and does not wait, so the caller must make sure the GPU
// has finished with the images.
void destroy_textures(mvl_renderer* r) {
  for (TextureEntry& t : r->textures) release_texture(r, &t);
}

}  // namespace mvl

// The pixels must hold width x height x 4 bytes. A result of 0 means failure but is still a
// bindable id.
uint32_t mvl_render_texture_create(mvl_renderer* r, const uint8_t* pixels, uint32_t width, uint32_t height,
                                   int srgb) {
  if (!r || !pixels || width == 0 || height == 0) return 0;
  try {
    return create_texture(r, pixels, width, height, srgb);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

uint32_t mvl_render_texture_load(mvl_renderer* r, const char* path, int srgb) {
  if (!r || !path) return 0;
  try {
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
    char err[200] = "";
    if (!mvlimg::read_png_file(path, rgba, width, height, err, sizeof err)) {
      set_error(r, "%s", err);
      return 0;
    }
    return mvl_render_texture_create(r, rgba.data(), width, height, srgb);
  } catch (const std::bad_alloc&) {
    set_error(r, "texture image failed");
    return 0;
  }
}

void mvl_render_texture_destroy(mvl_renderer* r, uint32_t id) {
  if (!r || id == 0 || !texture_live(r, id)) return;
  // Both the descriptor rewrites and the freeing below need the GPU to be done with this texture.
  vkDeviceWaitIdle(r->device);
  try {
    // Makes room in both lists before anything changes, so the push_backs at the end can't fail
    // halfway through.
    reserve_one(r->texture_free);
    if (r->textures[id].ui_set) reserve_one(r->spare_ui_sets);
  } catch (const std::bad_alloc&) {
    return;  // the texture stays rather than leaving its id unreachable
  }
  // Every material that named the texture falls back to texture 0.
  for (MaterialEntry& m : r->materials) {
    bool changed = false;
    for (uint32_t& t : m.textures) {
      if (t == id) {
        t = 0;
        changed = true;
      }
    }
    if (!changed) continue;
    // A material whose only texture was this one now has has_texture at 0 and stops counting as
    // textured.
    texture_flags(&m.params, m.textures);
    if (m.set) write_set(r, m.set, m.textures);
  }
  TextureEntry& t = r->textures[id];
  release_texture(r, &t);
  t.width = 0;
  t.height = 0;
  t.mip_levels = 1;
  // The spare set still names the freed view; vk_texture_set rewrites it before handing it out
  // again.
  if (t.ui_set) r->spare_ui_sets.push_back(t.ui_set);
  t.ui_set = VK_NULL_HANDLE;
  r->texture_free.push_back(id);
}

// Counts slots, destroyed ones included, so it bounds the ids and is not the number of live
// textures.
uint32_t mvl_render_texture_count(const mvl_renderer* r) { return r ? uint32_t(r->textures.size()) : 0; }

mvl_material_desc* mvl_material_desc_default(mvl_material_desc* desc) {
  if (!desc) return desc;
  *desc = mvl_material_desc{};
  desc->base_color[0] = desc->base_color[1] = desc->base_color[2] = 1.0f;
  desc->roughness = 1.0f;
  desc->normal_scale = 1.0f;
  desc->occlusion_strength = 1.0f;
  desc->uv_scale[0] = desc->uv_scale[1] = 1.0f;
  return desc;
}

uint32_t mvl_render_material_create(mvl_renderer* r, const mvl_material_desc* desc) {
  if (!r || !desc) return 0;
  try {
    MaterialEntry e = entry_from(*desc);
    if (r->material_free.empty()) {
      // Table room comes before the descriptor set, so a failed allocation takes no set from the
      // pool.
      reserve_one(r->materials);
      if (!build_material_set(r, &e)) {
        set_error(r, "out of material descriptor sets (max %u)", kMaxMaterialSets);
        return 0;
      }
      r->materials.push_back(e);
      return uint32_t(r->materials.size() - 1);
    }
    uint32_t id = r->material_free.back();
    // The destroyed material left its descriptor set in the slot, and the new one takes it over.
    e.set = r->materials[id].set;
    if (!build_material_set(r, &e)) {
      set_error(r, "rebinding a recycled material failed");
      return 0;
    }
    // The id leaves the free list only after the rebind succeeded, so a failure does not lose the
    // slot.
    r->material_free.pop_back();
    r->materials[id] = e;
    return id;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int mvl_render_material_update(mvl_renderer* r, uint32_t id, const mvl_material_desc* desc) {
  if (!r || !desc) return MVL_ERR_ARGUMENT;
  if (!material_live(r, id)) return MVL_ERR_HANDLE;
  MaterialEntry& m = r->materials[id];
  m.params = material_params_from(*desc);
  // A null name keeps the old one, unlike the parameters, which are replaced as a whole.
  if (desc->name) std::snprintf(m.name, sizeof m.name, "%s", desc->name);
  const uint32_t ids[4] = {desc->base_color_texture, desc->metal_rough_texture, desc->normal_texture,
                           desc->emissive_texture};
  // Descriptors are rewritten only when a texture id changed, so editing colours or factors avoids
  // the wait for an idle device.
  if (std::memcmp(ids, m.textures, sizeof ids) != 0) {
    std::memcpy(m.textures, ids, sizeof ids);
    vkDeviceWaitIdle(r->device);
    if (!build_material_set(r, &m)) {
      set_error(r, "out of material descriptor sets (max %u)", kMaxMaterialSets);
      return MVL_ERR_CREATE;
    }
  }
  return MVL_OK;
}

// The default material 0 can't be destroyed. The slot keeps its set for the next
// mvl_render_material_create.
void mvl_render_material_destroy(mvl_renderer* r, uint32_t id) {
  if (!r || id == 0 || !material_live(r, id)) return;
  try {
    reserve_one(r->material_free);
  } catch (const std::bad_alloc&) {
    return;
  }
  MaterialEntry& m = r->materials[id];
  m.name[0] = '\0';
  std::memset(m.textures, 0, sizeof m.textures);
  // The set goes back to texture 0 now: it must not keep a view that a later
  // texture destruction frees while the slot waits for reuse.
  if (m.set) write_set(r, m.set, m.textures);
  m.live = 0;
  r->material_free.push_back(id);
}

uint32_t mvl_render_material_count(const mvl_renderer* r) { return r ? uint32_t(r->materials.size()) : 0; }

void mvl_render_particle_atlas(mvl_renderer* r, uint32_t texture, uint32_t columns, uint32_t rows) {
  if (!r) return;
  // Texture 0 or an id beyond the table switches the atlas off and goes back to the default
  // material with a 1 by 1 grid.
  if (texture == 0 || texture >= r->textures.size()) {
    r->particle_material = 0;
    r->atlas_columns = 1.0f;
    r->atlas_rows = 1.0f;
    r->atlas_on = 0.0f;
    return;
  }
  mvl_material_desc desc;
  mvl_material_desc_default(&desc);
  desc.base_color_texture = texture;
  desc.name = "particle_atlas";
  uint32_t id = mvl_render_material_create(r, &desc);
  if (id == 0) return;  // keeps the previous atlas
  r->particle_material = id;
  r->atlas_columns = columns ? float(columns) : 1.0f;
  r->atlas_rows = rows ? float(rows) : 1.0f;
  r->atlas_on = 1.0f;
}
