// Skins and animations as the import reads them, right after the glTF nodes:
// each skin's joints with one inverse bind matrix per joint and its place in
// the model's numbering of joint matrices, and each animation's translation,
// rotation and scale channels with their keys. Neither ever fails the import.
#include <algorithm>
#include <cstring>

#include "content/gltf_internal.h"

namespace mvl::gltf {

using mvljson::Value;

namespace {

int32_t path_of(const Value* target) {
  const Value* path = member(target, "path", mvljson::kString);
  if (!path) return -1;
  if (path->text == "translation") return 0;
  if (path->text == "rotation") return 1;
  if (path->text == "scale") return 2;
  return -1;  // morph-target weights and anything else
}

int32_t interpolation_of(const Value& sampler) {
  const char* text = sampler.str_at("interpolation", "LINEAR");
  if (std::strcmp(text, "STEP") == 0) return 1;
  if (std::strcmp(text, "CUBICSPLINE") == 0) return 2;
  return 0;
}

}  // namespace

void Loader::read_skins(mvl_model& m) {
  const Value* list = member(root, "skins", mvljson::kArray);
  if (!list) return;
  m.skins.resize(list->items.size());
  uint64_t base = 0;
  for (size_t k = 0; k < list->items.size(); ++k) {
    Skin& skin = m.skins[k];
    skin.joint_base = int32_t(std::min<uint64_t>(base, INT32_MAX));
    const Value* v = list->items[k];
    if (v && v->kind == mvljson::kObject) {
      if (const Value* joints = member(v, "joints", mvljson::kArray)) {
        skin.joints.reserve(joints->items.size());
        for (const Value* j : joints->items) {
          skin.joints.push_back(j && j->kind == mvljson::kNumber ? to_i32(j->number) : -1);
        }
      }
      skin.inverse_bind.assign(skin.joints.size(), m4_identity());
      const Value* matrices = member(v, "inverseBindMatrices", mvljson::kNumber);
      if (matrices && matrices->number >= 0.0 && !skin.joints.empty()) {
        // Only the matrices a joint uses are kept, however long the accessor.
        std::vector<float> floats;
        uint64_t count = 0;
        if (read_accessor_float(to_i32(matrices->number), 16, floats, count, skin.joints.size())) {
          const size_t n = std::min<uint64_t>(count, skin.joints.size());
          for (size_t i = 0; i < n; ++i) std::memcpy(skin.inverse_bind[i].m, floats.data() + i * 16, 64);
        }
      }
    }
    base += skin.joints.size();
  }
}

void Loader::read_animations(mvl_model& m) {
  const Value* list = member(root, "animations", mvljson::kArray);
  if (!list) return;
  m.animations.resize(list->items.size());
  uint64_t floats_kept = 0;
  for (size_t k = 0; k < list->items.size(); ++k) {
    Animation& anim = m.animations[k];
    const Value* v = list->items[k];
    if (const Value* name = member(v, "name", mvljson::kString)) anim.name = name->text;
    const Value* samplers = member(v, "samplers", mvljson::kArray);
    const Value* channels = member(v, "channels", mvljson::kArray);
    if (!channels) continue;
    for (const Value* c : channels->items) {
      if (!c || c->kind != mvljson::kObject) continue;
      const Value* target = c->find("target");
      if (!target) continue;
      Channel ch;
      ch.node = i32_at(target, "node", -1);  // a target that is no object has no node
      ch.path = path_of(target->kind == mvljson::kObject ? target : nullptr);
      if (ch.path < 0) continue;
      const int32_t index = i32_at(c, "sampler", -1);
      const Value* sampler = index >= 0 ? element(samplers, uint64_t(index)) : nullptr;
      if (!sampler) continue;
      ch.interpolation = interpolation_of(*sampler);
      const int width = ch.path == 1 ? 4 : 3;
      // Reads stop at what the budget has room for; a channel that does not
      // fit is dropped. Of the values only those the keys use are kept.
      const uint64_t room = animation_float_budget - floats_kept;
      uint64_t keys = 0;
      if (!read_accessor_float(i32_at(sampler, "input", -1), 1, ch.times, keys, room) || keys > room) continue;
      const uint64_t needed = keys * (ch.interpolation == 2 ? 3 : 1);
      if (needed * uint64_t(width) > room - keys) continue;
      uint64_t elements = 0;
      if (!read_accessor_float(i32_at(sampler, "output", -1), width, ch.values, elements, needed)) continue;
      // Too few values for the keys: sampling would read past their end.
      if (elements < needed) continue;
      floats_kept += keys + needed * uint64_t(width);
      if (!ch.times.empty()) anim.duration = std::max(anim.duration, ch.times.back());
      anim.channels.push_back(std::move(ch));
    }
  }
}

}  // namespace mvl::gltf
