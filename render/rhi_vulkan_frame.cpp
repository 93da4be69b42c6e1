// One frame on the device: the instances planned on the CPU (frame_plan.cpp)
// go into the instance buffer, the shadow cascades whose content changed are
// re-rendered, the main pass draws sky, meshes, particles and the UI, and the
// colour target is copied into the readback buffer. One submission, one
// fence wait: when mvl_render_frame returns the device is idle again.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/mvl_clock.h"
#include "render/frame_internal.h"
#include "render/mvl_image.h"
#include "render/rhi_vulkan_internal.h"

namespace mvl {

// fill_uniform writes the block through a plain byte pointer into mapped memory, so nothing but
// this check ties the struct's 464 bytes to the count used by the planning code.
static_assert(sizeof(UniformBlock) == kUniformBytes, "the frame writes the whole uniform block");
// plan_instances fills the mapped buffer as an array of this struct, while grow_instances sizes it
// by the stride; if the two differed, records would land at the wrong offsets.
static_assert(sizeof(mvl_render_instance) == kInstanceStride, "instance records go to the device as they are");

// Returns the live mapped memory, not a copy: the next mvl_render_frame overwrites what the
// pointer shows. A null renderer gives null.
const uint8_t* render_uniform_bytes(const mvl_renderer* r) {
  return r ? static_cast<const uint8_t*>(r->uniform.mapped) : nullptr;
}

namespace {

// Depth is cleared and tested in the early stage but may be written and stored in the late one, so
// a barrier on a depth image has to name both.
constexpr VkPipelineStageFlags2 kDepthStages =
    VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
constexpr VkAccessFlags2 kDepthAccess =
    VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;

// Grows the instance buffer to hold `count` records: doubling from the
// current capacity, or from 256 without a buffer.
bool grow_instances(mvl_renderer* r, uint32_t count) {
  // The buffer test comes first so that even a frame of zero instances ends up with a real buffer:
  // plan_frame takes its mapped pointer whatever the count.
  if (r->instances.buffer && count <= r->instance_capacity) return true;
  // For 1000 records and no buffer the capacity goes 256, 512, 1024, which makes a buffer of
  // 102400 bytes.
  uint64_t capacity = r->instances.buffer && r->instance_capacity ? r->instance_capacity : 256;
  while (capacity < count) capacity *= 2;
  GpuBuffer fresh;
  // The new buffer is made before the old one is touched, so a failure leaves the old buffer and
  // its capacity usable for a smaller frame.
  if (!vk_make_buffer(r, capacity * kInstanceStride, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, &fresh, true)) {
    return false;
  }
  // A buffer must not be destroyed while the device may still read it. Its records are not carried
  // over, because plan_frame writes them afresh for each frame.
  vkDeviceWaitIdle(r->device);
  vk_free_buffer(r, &r->instances);
  r->instances = fresh;
  r->instance_capacity = uint32_t(capacity);
  return true;
}

// Material 0 stands in for an id that is out of range or whose slot is no longer live. The
// particle material needs this because its id is kept between frames and the slot can change
// meanwhile.
uint32_t material_or_default(const mvl_renderer* r, uint32_t id) {
  return id < r->materials.size() && r->materials[id].live ? id : 0u;
}

// All meshes share one vertex pool and one index pool, so a single bind serves every batch of a
// pass; draw_batch picks the mesh by offsets. Binding 0 is the vertices, binding 1 the instance
// records.
void bind_geometry(mvl_renderer* r, VkCommandBuffer cmd) {
  const VkBuffer buffers[2] = {r->vertex_pool.buffer, r->instances.buffer};
  const VkDeviceSize offsets[2] = {0, 0};
  vkCmdBindVertexBuffers(cmd, 0, 2, buffers, offsets);
  vkCmdBindIndexBuffer(cmd, r->index_pool.buffer, 0, VK_INDEX_TYPE_UINT32);
}

// The instance count is passed apart from the batch so that the shadow pass can draw only part of
// it. b.first goes in as the first instance: with first 40 and 10 instances, records 40 to 49 are
// read. The mesh's first vertex is added to each index, so stored indices count from the mesh's
// own start.
void draw_batch(mvl_renderer* r, VkCommandBuffer cmd, const Batch& b, uint32_t instances) {
  const MeshEntry& mesh = r->meshes[b.mesh];
  if (mesh.index_count == 0 || instances == 0) return;  // a freed mesh draws nothing
  vkCmdDrawIndexed(cmd, mesh.index_count, instances, mesh.first_index, int32_t(mesh.first_vertex), b.first);
}

// A depth attachment cleared to 1.
VkRenderingAttachmentInfo depth_attachment(VkImageView view, VkAttachmentStoreOp store) {
  VkRenderingAttachmentInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  depth.imageView = view;
  depth.imageLayout = kDepthAttachmentLayout;
  depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  // The shadow pass stores its depth because the main pass samples it; the main pass drops its
  // own, which nothing reads afterwards.
  depth.storeOp = store;
  depth.clearValue.depthStencil = {1.0f, 0};
  return depth;
}

// Both barriers cover all layers even when redraw is 0, so the whole array is back in the read
// layout before main_pass samples it. Layers outside redraw keep the depth of an earlier frame.
void shadow_pass(mvl_renderer* r, VkCommandBuffer cmd, uint32_t redraw) {
  const FramePlan& plan = r->frame_plan;
  const uint32_t layers = r->cascades;
  const uint32_t size = r->shadows_enabled ? r->shadow_size : 1u;
  // An old layout of UNDEFINED allows the contents to be discarded, so cascades that are not
  // redrawn survive only on the valid path, where the real layout is named.
  vk_barrier(cmd, r->shadow_image, VK_IMAGE_ASPECT_DEPTH_BIT,
             r->shadow_cache.valid ? kDepthReadLayout : VK_IMAGE_LAYOUT_UNDEFINED, kDepthAttachmentLayout,
             VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | kDepthStages, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
             kDepthStages, kDepthAccess, layers);
  for (uint32_t k = 0; k < layers; ++k) {
    // Bit k stands for cascade k: a mask of 5 re-renders cascades 0 and 2 and leaves 1 as it was.
    if (!(redraw & (1u << k))) continue;
    const VkRenderingAttachmentInfo depth = depth_attachment(r->shadow_layer_views[k], VK_ATTACHMENT_STORE_OP_STORE);
    VkRenderingInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    info.renderArea = {{0, 0}, {size, size}};
    info.layerCount = 1;
    info.pDepthAttachment = &depth;
    vkCmdBeginRendering(cmd, &info);
    // Without casters the rendering still begins and ends, and its clear to 1 wipes out shadows
    // left by an earlier frame.
    if (r->shadows_enabled && plan.casters > 0) {
      vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r->shadow_pipeline);
      // Every caster is drawn with material 0's set and parameters, so the batches' own materials
      // play no part in this pass.
      const VkDescriptorSet sets[2] = {r->frame_set, r->materials[0].set};
      vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r->pipeline_layout, 0, 2, sets, 0, nullptr);
      // A copy, so that writing the cascade index does not alter the stored default material that
      // the main pass pushes.
      MaterialParams params = r->materials[0].params;
      params.cascade = float(k);
      vkCmdPushConstants(cmd, r->pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                         sizeof params, &params);
      set_vp(cmd, size, size);
      bind_geometry(r, cmd);
      // Batches may run past the casters (a non-caster of the same mesh and
      // material trails them): cut them at the caster count.
      for (const Batch& b : plan.batches) {
        // Stopping here instead of skipping relies on the plan's order: casters come first and
        // batches follow each other by rising first record.
        if (b.first >= plan.casters) break;
        // With 10 casters, a batch starting at record 8 with 5 instances draws 2 of them.
        draw_batch(r, cmd, b, std::min(b.count, plan.casters - b.first));
      }
    }
    vkCmdEndRendering(cmd);
  }
  vk_barrier(cmd, r->shadow_image, VK_IMAGE_ASPECT_DEPTH_BIT, kDepthAttachmentLayout, kDepthReadLayout,
             kDepthStages, VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
             VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, layers);
}

// The UI draws: a running first vertex over the handed-over vertices, one
// draw per record with its texture's set; a record without a set is skipped
// but still uses up its vertices.
void ui_draws(mvl_renderer* r, VkCommandBuffer cmd) {
  // The main pass may have narrowed the viewport and scissor to the clip rectangle; the UI is laid
  // over the whole target, so both are set again.
  set_vp(cmd, r->width, r->height);
  if (r->ui_vertex_count == 0 || !r->ui_vertices.buffer) return;
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r->ui_pipeline);
  // 20 floats fill the same 80 bytes as MaterialParams, since all pipelines share one layout. Here
  // the first two carry the target size in pixels and the rest stay 0.
  float push[20] = {};
  push[0] = float(r->width);
  push[1] = float(r->height);
  vkCmdPushConstants(cmd, r->pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                     sizeof push, push);
  const VkDeviceSize offset = 0;
  vkCmdBindVertexBuffers(cmd, 0, 1, &r->ui_vertices.buffer, &offset);
  uint32_t first = 0;
  // The loop condition keeps first below the vertex count, so the subtraction below cannot wrap.
  // With 100 vertices and counts of 60 and 60, the second draw gets 40 and the loop ends.
  for (size_t i = 0; i < r->ui_draw_counts.size() && first < r->ui_vertex_count; ++i) {
    // Counts that add up to more than was handed over stop at the end.
    const uint32_t n = std::min(r->ui_draw_counts[i], r->ui_vertex_count - first);
    const VkDescriptorSet set = vk_texture_set(r, r->ui_draw_textures[i]);
    if (set != VK_NULL_HANDLE && n > 0) {
      // Only set 1 changes from draw to draw; the frame set bound by main_pass stays in place
      // because the layout is the same.
      vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r->pipeline_layout, 1, 1, &set, 0, nullptr);
      vkCmdDraw(cmd, n, 1, first, 0);
    }
    first += n;
  }
}

// Must be recorded after shadow_pass, which leaves the shadow maps readable, and it draws from the
// plan that plan_frame left in the renderer. Sky, meshes, particles and UI share one rendering, so
// their order here is their order in the image.
void main_pass(mvl_renderer* r, VkCommandBuffer cmd) {
  const FramePlan& plan = r->frame_plan;
  const bool msaa = r->samples != 1;
  // The old pixels may be discarded because the pass clears the target. The transfer stage is
  // among the sources because the previous use of this image was a copy out of it.
  vk_barrier(cmd, r->color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
             VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
             VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT | VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
             VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
             VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, 1);
  if (msaa) {
    vk_barrier(cmd, r->msaa_color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
               VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
               VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, 1);
  }
  vk_barrier(cmd, r->depth.image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_UNDEFINED, kDepthAttachmentLayout,
             kDepthStages, VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, kDepthStages, kDepthAccess, 1);

  VkRenderingAttachmentInfo color{};

  color.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  // With multisampling the scene is drawn into msaa_color and averaged into color when the
  // rendering ends, so copy_to_readback finds the finished image in color either way.
  color.imageView = msaa ? r->msaa_color.view : r->color.view;
  color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  if (msaa) {
    color.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
    color.resolveImageView = r->color.view;
    color.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  }
  color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  color.clearValue.color = {{r->clear_color[0], r->clear_color[1], r->clear_color[2], 1.0f}};
  const VkRenderingAttachmentInfo depth = depth_attachment(r->depth.view, VK_ATTACHMENT_STORE_OP_DONT_CARE);
  VkRenderingInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  // The render area is the full target even with a clip rectangle set, so the clear colour also
  // fills the part outside that rectangle.
  info.renderArea = {{0, 0}, {r->width, r->height}};
  info.layerCount = 1;
  info.colorAttachmentCount = 1;
  info.pColorAttachments = &color;
  info.pDepthAttachment = &depth;
  vkCmdBeginRendering(cmd, &info);

  // A clip width or height of 0 or less means no clip rectangle, and the scene takes the whole
  // target.
  if (r->clip_w > 0.0f && r->clip_h > 0.0f) {
    // Viewport and scissor are both built from the truncated values so that they agree to the
    // pixel: x 10.9 and width 200.7 become 10 and 200.
    const float x = float(int32_t(r->clip_x)), y = float(int32_t(r->clip_y));
    const float w = float(int32_t(r->clip_w)), h = float(int32_t(r->clip_h));
    const VkViewport vp{x, y, w, h, 0.0f, 1.0f};
    const VkRect2D scissor{{int32_t(x), int32_t(y)}, {uint32_t(w), uint32_t(h)}};
    vkCmdSetViewport(cmd, 0, 1, &vp);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
  } else {
    set_vp(cmd, r->width, r->height);
  }
  vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r->pipeline_layout, 0, 1, &r->frame_set, 0, nullptr);

  if (r->sky) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r->sky_pipeline);
    vkCmdDraw(cmd, 3, 1, 0, 0);
  }

  if (plan.visible > 0) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r->mesh_pipeline);
    bind_geometry(r, cmd);
    uint32_t bound = 0;
    for (size_t i = 0; i < plan.batches.size(); ++i) {
      const Batch& b = plan.batches[i];
      // The test for the first batch is needed because bound starts at 0, which is also a real
      // material id. Batches with materials 0, 0, 3 bind at the first and the third.
      if (i == 0 || b.material != bound) {
        const MaterialEntry& m = r->materials[b.material];
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r->pipeline_layout, 1, 1, &m.set, 0, nullptr);
        // Also replaces the parameters that the shadow pass may have left in the command buffer
        // along with its cascade index.
        vkCmdPushConstants(cmd, r->pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof m.params, &m.params);
        bound = b.material;
      }
      draw_batch(r, cmd, b, b.count);
    }
  }

  if (r->particle_count > 0 && r->particles.buffer) {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r->particle_pipeline);
    const uint32_t mat = material_or_default(r, r->particle_material);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r->pipeline_layout, 1, 1, &r->materials[mat].set,
                            0, nullptr);
    // The particle pipeline reads the pushed block in its own way: the atlas grid and its switch
    // replace the material parameters, while the material's textures still come from set 1.
    float push[20] = {};
    push[0] = r->atlas_columns;
    push[1] = r->atlas_rows;
    push[2] = r->atlas_on;
    vkCmdPushConstants(cmd, r->pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof push, push);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &r->particles.buffer, &offset);
    // Each particle is one instance of six vertices.
    vkCmdDraw(cmd, 6, r->particle_count, 0, 0);
  }

  // Recorded last and inside the same rendering, so the UI lies over the scene and is part of the
  // image that is read back.
  ui_draws(r, cmd);
  vkCmdEndRendering(cmd);
}

// Needs the rendering to have ended, since a copy may not be recorded inside one. It leaves the
// colour image in the transfer-source layout, which the window's view of the renderer counts on.
void copy_to_readback(mvl_renderer* r, VkCommandBuffer cmd) {
  vk_barrier(cmd, r->color.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
             VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
             VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, 1);
  VkBufferImageCopy region{};
  // The buffer offset, row length and image height stay 0, so rows are packed without gaps at
  // width * 4 bytes. mvl_render_readback depends on that when it copies the image as one block.
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {r->width, r->height, 1};
  vkCmdCopyImageToBuffer(cmd, r->color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, r->readback.buffer, 1, &region);
  // Make the copy visible to the host once the fence has signalled.
  VkBufferMemoryBarrier2 to_host{};
  to_host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2;
  to_host.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
  to_host.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
  to_host.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
  to_host.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
  to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_host.buffer = r->readback.buffer;
  to_host.size = VK_WHOLE_SIZE;
  VkDependencyInfo dep{};
  dep.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
  dep.bufferMemoryBarrierCount = 1;
  dep.pBufferMemoryBarriers = &to_host;
  vkCmdPipelineBarrier2(cmd, &dep);
}

// Culling, sorting, batching, cascades and the uniform block; the instance
// records land straight in the mapped instance buffer. Returns the cascades
// to re-render.
uint32_t plan_frame(mvl_renderer* r, const mvl_render_instance* instances, uint32_t count) {
  // The aspect follows the clip rectangle so that a scene drawn into part of the target is not
  // stretched: a 640 by 720 half of a 1280 by 720 target gives 0.89, not 1.78.
  const float aspect_w = r->clip_w > 0.0f ? r->clip_w : float(r->width);
  const float aspect_h = r->clip_h > 0.0f ? r->clip_h : float(r->height);
  const float aspect = aspect_w / aspect_h;
  const Mat4 view = mat_look_at(r->eye, r->target, r->up);
  const Mat4 view_proj = mat_mul(mat_perspective(r->fov, aspect, r->near_dist, r->far_dist), view);

  Plane planes[6];
  // Left unfilled when culling is off, which is why plan_instances then gets null in place of the
  // array.
  if (r->culling) frustum_planes(view_proj, planes);
  r->material_live.resize(r->materials.size());
  for (size_t i = 0; i < r->materials.size(); ++i) r->material_live[i] = r->materials[i].live;
  FrameTables tables;
  tables.mesh_count = uint32_t(r->meshes.size());
  // Bounds are handed over only while they run parallel to the mesh table; with differing sizes
  // the plan gets null, not a table it could index past.
  tables.mesh_bounds = r->mesh_bounds.size() == r->meshes.size() ? r->mesh_bounds.data() : nullptr;
  tables.material_count = uint32_t(r->materials.size());
  tables.material_live = r->material_live.data();
  // grow_instances must have run for this count before, as the records are written here without a
  // further check of the capacity.
  auto* out = static_cast<mvl_render_instance*>(r->instances.mapped);
  FramePlan& plan = r->frame_plan;
  plan_instances(instances, count, r->culling ? planes : nullptr, tables, out, &plan);
  r->last_culled = plan.culled;
  r->last_visible = plan.visible;

  CascadeInputs ci{};
  ci.eye = r->eye;
  ci.target = r->target;
  ci.fov = r->fov;
  ci.aspect = aspect;
  ci.far_dist = r->far_dist;
  ci.shadow_extent = r->shadow_extent;
  ci.sun = r->sun_dir;
  ci.shadow_size = r->shadow_size;
  ci.count = r->cascades;
  Cascades cascades{};
  fit_cascades(ci, &cascades);

  UniformInputs ui{};
  ui.view = view;
  ui.view_proj = view_proj;
  // Only a pointer to the local is kept, which holds because fill_uniform runs before this
  // function returns.
  ui.cascades = &cascades;
  ui.light_count = r->light_count;
  ui.sun_dir = r->sun_dir;
  ui.sun_intensity = r->sun_intensity;
  ui.sun_color = r->sun_color;
  ui.shadow_size = r->shadow_size;
  ui.ambient_sky = r->ambient_sky;
  ui.ambient_intensity = r->ambient_intensity;
  ui.ambient_ground = r->ambient_ground;
  ui.fog_density = r->fog_density;
  ui.fog_color = r->fog_color;
  ui.exposure = r->exposure;
  ui.eye = r->eye;
  ui.shadow_mode = 0;
  // Mode 0 covers both shadows switched off and a frame without casters. For the debug mode it
  // matters only that the variable is set, not what it says.
  if (r->shadows_enabled && plan.casters > 0) ui.shadow_mode = std::getenv("MVL_DEBUG_SHADOW") ? 2 : 1;
  fill_uniform(ui, static_cast<uint8_t*>(r->uniform.mapped));

  // The key is taken from the planned caster records plus both revisions, so a new pose or a
  // changed mesh re-renders the cascades even when the instance records are identical.
  const uint64_t key = shadow_key(out, plan.casters, r->joint_revision, r->mesh_revision);
  return shadow_cache_update(&r->shadow_cache, cascades, plan.casters, key);
}

}  // namespace

}  // namespace mvl

using namespace mvl;

// A null instance pointer is accepted with a count of 0; such a frame still draws the clear
// colour, sky, particles and UI. The call blocks until the device has finished, and that is what
// lets the next frame overwrite the mapped buffers and reuse the single command buffer.
int mvl_render_frame(mvl_renderer* r, const mvl_render_instance* instances, uint32_t count) {
  if (!r || (!instances && count > 0)) return MVL_ERR_ARGUMENT;
  if (!r->device || !r->targets_ok) return MVL_ERR_BACKEND;
  if (!grow_instances(r, count)) return MVL_ERR_CREATE;
  const uint64_t start = mvl::platform::steady_ns();
  uint32_t redraw = 0;
  // The plan's vectors may fail to grow. The exception is turned into an error code before
  // anything has been recorded.
  try {
    redraw = plan_frame(r, instances, count);
  } catch (const std::bad_alloc&) {
    return MVL_ERR_CREATE;
  }

  VkCommandBuffer cmd = r->cmd;
  // A fence has to be unsignalled when it is submitted, and it still carries the signal of the
  // previous frame.
  vkResetFences(r->device, 1, &r->fence);
  vkResetCommandBuffer(cmd, 0);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (vkBeginCommandBuffer(cmd, &begin) != VK_SUCCESS) {
    // plan_frame has already updated the cache for cascades that this frame will now not draw.
    r->shadow_cache.valid = 0;
    return MVL_ERR_BACKEND;
  }
  shadow_pass(r, cmd, redraw);
  // Set only after shadow_pass, which reads the flag to choose the old layout; set earlier, the
  // first frame would name a layout the image has never been in.
  r->shadow_cache.valid = 1;
  main_pass(r, cmd);
  copy_to_readback(r, cmd);
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  // frame_rendered is left alone on this path: the copy never ran, so the readback buffer still
  // holds the last finished frame, if there was one.
  if (vkEndCommandBuffer(cmd) != VK_SUCCESS || vkQueueSubmit(r->queue, 1, &submit, r->fence) != VK_SUCCESS) {
    // The cache now describes cascades that were never drawn.
    r->shadow_cache.valid = 0;
    set_error(r, "frame submission refused");
    return MVL_ERR_BACKEND;
  }
  if (vkWaitForFences(r->device, 1, &r->fence, VK_TRUE, UINT64_MAX) != VK_SUCCESS) {
    // The device is lost: neither the shadow maps nor the readback hold
    // anything that can be trusted.
    r->shadow_cache.valid = 0;
    r->frame_rendered = 0;
    set_error(r, "frame did not finish on the device");
    return MVL_ERR_BACKEND;
  }
  r->frame_rendered = 1;
  // Nanoseconds to milliseconds. The span covers planning, recording and the wait for the device,
  // but not the growth of the instance buffer.
  r->last_ms = double(mvl::platform::steady_ns() - start) / 1e6;
  // Counts each re-rendered cascade as one and adds the mesh batches: a mask of 5 with 12 batches
  // gives 14. Sky, particles and UI are not included.
  r->last_draws = uint32_t(__builtin_popcount(redraw)) + uint32_t(r->frame_plan.batches.size());
  return MVL_OK;
}

// Copies the UI into the renderer, where every later frame draws it until the next call. The old
// UI is dropped first, so an empty list, a null pointer or a failed allocation leaves no UI at
// all.
void mvl_render_ui(mvl_renderer* r, const mvl_ui_vertex* vertices, uint32_t vertex_count, const uint32_t* counts,
                   const uint32_t* textures, uint32_t draw_count) {
  if (!r) return;
  r->ui_draw_counts.clear();
  r->ui_draw_textures.clear();
  r->ui_vertex_count = 0;
  if (vertex_count == 0 || draw_count == 0 || !vertices || !counts || !textures) return;
  if (vertex_count > r->ui_vertex_capacity || !r->ui_vertices.buffer) {
    // Doubles like the instance buffer, but from 4096: 5000 vertices give room for 8192, or 163840
    // bytes.
    uint64_t capacity = r->ui_vertices.buffer ? r->ui_vertex_capacity : 4096;
    while (capacity < vertex_count) capacity *= 2;
    GpuBuffer fresh;
    if (!vk_make_buffer(r, capacity * kUiVertexStride, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, &fresh, true)) {
      return;
    }
    vkDeviceWaitIdle(r->device);
    vk_free_buffer(r, &r->ui_vertices);
    r->ui_vertices = fresh;
    r->ui_vertex_capacity = uint32_t(capacity);
  }
  try {
    r->ui_draw_counts.assign(counts, counts + draw_count);
    r->ui_draw_textures.assign(textures, textures + draw_count);
  } catch (const std::bad_alloc&) {
    // ui_draws indexes both lists with one counter, so they are emptied together when either copy
    // fails.
    r->ui_draw_counts.clear();
    r->ui_draw_textures.clear();
    return;
  }
  std::memcpy(r->ui_vertices.mapped, vertices, size_t(vertex_count) * kUiVertexStride);
  // Set last, so a non-zero count means that the vertices and both lists are in place.
  r->ui_vertex_count = vertex_count;
}

// Copies the last finished frame as tightly packed 4-byte pixels, 3686400 bytes at 1280 by 720. A
// larger destination is accepted and its tail left untouched; a smaller one is refused before
// anything is written.
int mvl_render_readback(mvl_renderer* r, void* destination, size_t size) {
  if (!r || !destination) return MVL_ERR_ARGUMENT;
  if (!r->frame_rendered || !r->readback.memory) return MVL_ERR_BACKEND;
  const size_t bytes = size_t(r->width) * r->height * 4;
  if (size < bytes) return MVL_ERR_ARGUMENT;
  void* mapped = nullptr;
  if (vkMapMemory(r->device, r->readback.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return MVL_ERR_BACKEND;
  std::memcpy(destination, mapped, bytes);
  vkUnmapMemory(r->device, r->readback.memory);
  return MVL_OK;
}

namespace {

// Shared by both file formats, with the writer passed in. The writer gets the 4-byte pixels and
// runs only after a successful readback, so without a finished frame it is not called for the
// path.
int write_frame(mvl_renderer* r, const char* path,
                bool (*writer)(const char*, const uint8_t*, uint32_t, uint32_t)) {
  if (!r || !path) return MVL_ERR_ARGUMENT;
  std::vector<uint8_t> pixels;
  try {
    pixels.assign(size_t(r->width) * r->height * 4, 0);
  } catch (const std::bad_alloc&) {
    return MVL_ERR_BACKEND;
  }
  const int rc = mvl_render_readback(r, pixels.data(), pixels.size());
  if (rc != MVL_OK) return rc;
  return writer(path, pixels.data(), r->width, r->height) ? MVL_OK : MVL_ERR_FILE;
}

}  // namespace

int mvl_render_write_ppm(mvl_renderer* r, const char* path) { return write_frame(r, path, mvlimg::write_ppm_rgb); }

int mvl_render_write_png(mvl_renderer* r, const char* path) { return write_frame(r, path, mvlimg::write_png_rgb); }
