// The model importer: glTF 2.0 models, as JSON text or in the binary GLB
// container, with PNG images, turned into renderer meshes, materials and
// textures plus a model record (`mvl_model`) that owns them. The record holds
// one model node per drawn primitive, each with its model-space pose (a
// leading `mvl_render_part`), its pose relative to its parent model node, its
// bounds and its name. Imports run on the renderer's thread (the main thread);
// the importer keeps no global state. Skins and node animations are kept too:
// posing samples a clip (or blends two) into joint matrices for the renderer
// and into the unskinned model nodes' poses. A model is used by one thread at
// a time and released with mvl_model_release before its renderer is destroyed.
//
//   char err[256];
//   mvl_model* m = mvl_gltf_load(renderer, "crate.glb", err, sizeof err);
//   if (!m) { puts(err); return; }
//   uint32_t n = mvl_model_instances(m, instances, 64, {0, 0, 0}, {0, 0, 0, 1}, 1.0f);
//   mvl_model_release(renderer, m);
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/mvl_scene.h"
#include "engine/mvl_types.h"

struct mvl_renderer;
struct mvl_model;

// Fetches a file that a model references. `uri` is percent-decoded and
// relative to the model file. On success returns non-zero and points `data`
// and `size` at the whole content, which must stay valid until the next call
// of the same reader (the importer copies it at once); 0 when the content
// cannot be had.
typedef int32_t (*mvl_gltf_reader)(const char* uri, const void** data, size_t* size, void* user);

// One drawn piece of a model: one primitive of one glTF node.
struct mvl_model_node {
  mvl_render_part part;       // mesh, material and the pose in model space
  int32_t parent;             // parent model node, -1 for none
  mvl_vec3 local_translation; // pose relative to the parent model node
  mvl_quat local_rotation;
  mvl_vec3 local_scale;
  mvl_vec3 bounds_min;        // the primitive's positions, mesh space
  mvl_vec3 bounds_max;
  char name[64];              // the glTF node's name, cut to 63 bytes
};

// The summary of an imported model.
struct mvl_model_info {
  uint32_t nodes;       // model nodes
  uint32_t primitives;  // imported primitives, drawn by a node or not
  uint32_t materials;   // elements of the file's materials
  uint32_t textures;    // images decoded per colour space, failed decodes included
  uint32_t triangles;
  uint32_t vertices;
  uint32_t animations;
  uint32_t skins;
  uint32_t joints;
  mvl_vec3 bounds_min;  // model space; all zero without model nodes
  mvl_vec3 bounds_max;
};

// Imports a model held in memory. External buffers and images are fetched
// through `reader` (null: external buffers fail, external images draw white);
// images that name the same bytes (one uri, or one range of a buffer) are
// decoded and uploaded once per colour space. What an import decodes
// (pixels, vertices, indices) may come to 512 MiB, or the machine's memory
// when it has less: past that it fails with "gltf: model too large to import",
// the meshes' part known before the renderer is given anything. Null on
// failure, with the reason in `error`; nothing the import made is left.
mvl_model* mvl_gltf_load_memory(mvl_renderer* renderer, const void* bytes, size_t size, mvl_gltf_reader reader,
                                void* user, char* error, size_t error_size);
// Reads a regular model file below 2 GiB and imports it; external files are
// read from its folder, never outside it: not by "..", an absolute path or a
// percent form of either, nor through a symbolic link that leads out.
mvl_model* mvl_gltf_load(mvl_renderer* renderer, const char* path, char* error, size_t error_size);

// Queries; a null model gives zeros and nulls.
mvl_model_info mvl_model_get_info(const mvl_model* m);
uint32_t mvl_model_node_count(const mvl_model* m);
// Valid while the model lives.
const mvl_model_node* mvl_model_node_at(const mvl_model* m, uint32_t index);
// The first model node whose name equals `name` byte for byte.
const mvl_model_node* mvl_model_find(const mvl_model* m, const char* name);

// Writes at most `max` render instances, one per model node in node order,
// for the model placed at position, rotation and uniform scale (0 means 1).
uint32_t mvl_model_instances(const mvl_model* m, mvl_render_instance* out, uint32_t max, mvl_vec3 position,
                             mvl_quat rotation, float scale);

// The summary of one animation.
struct mvl_model_animation {
  char name[64];      // "" when the file gives none; cut to 63 bytes
  float duration;     // seconds: the latest key of its channels, at least 0
  uint32_t channels;  // translation, rotation and scale channels kept
};

uint32_t mvl_model_animation_count(const mvl_model* m);
// All zero for an index at or past the count.
mvl_model_animation mvl_model_animation_at(const mvl_model* m, uint32_t index);

// Poses the model with one animation at `time` seconds (looping over its
// duration; an index that names no animation gives the rest pose): writes at
// most `max` joint matrices (16 floats each, column-major, numbered across
// the skins; none when `joints` is null) for mvl_render_joints, and moves the
// unskinned model nodes to their animated model-space poses. Returns the
// highest joint matrix written plus 1.
uint32_t mvl_model_pose(mvl_model* m, int32_t animation, float time, float* joints, uint32_t max);
// The same for clip a blended toward clip b by `weight` (at most 1); clip a
// alone when the weight is not above 0 or animation_b is negative.
uint32_t mvl_model_pose_blend(mvl_model* m, int32_t animation_a, float time_a, int32_t animation_b, float time_b,
                              float weight, float* joints, uint32_t max);

// Destroys the model's materials, textures and meshes in `renderer` (none
// when it is null), then frees the record.
void mvl_model_release(mvl_renderer* renderer, mvl_model* m);
// Frees the record only; the renderer objects stay.
void mvl_model_free(mvl_model* m);
