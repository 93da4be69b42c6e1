// glTF materials into renderer materials, each preceded by the textures it
// uses. Images are decoded as PNG once per colour space through the import's
// texture cache, and only when a material refers to them; images that name
// the same bytes share one decode. Every decode is taken from the import's
// budget, from the image's header, before it is made.
#include "content/gltf_internal.h"
#include "render/mvl_image.h"

namespace mvl::gltf {

using mvljson::Value;

namespace {

// The three leading entries of a factor array; an entry that is missing or no
// number keeps the field's current (default) value.
void read_factor3(const Value* factor, float out[3]) {
  if (!factor || factor->kind != mvljson::kArray) return;
  for (size_t i = 0; i < 3; ++i) out[i] = f32_item(factor, i, out[i]);
}

}  // namespace

uint32_t Loader::texture(int32_t index, int srgb) {
  if (index < 0) return 0;
  const Value* tex = element(member(root, "textures", mvljson::kArray), uint64_t(index));
  const Value* source_value = member(tex, "source", mvljson::kNumber);
  if (!source_value) return 0;
  int32_t source = to_i32(source_value->number);
  if (source < 0) return 0;
  uint64_t key = uint64_t(source) * 2 + uint64_t(srgb ? 1 : 0);
  if (auto hit = texture_cache.find(key); hit != texture_cache.end()) return hit->second;

  const Value* image = element(member(root, "images", mvljson::kArray), uint64_t(source));
  if (!image) return 0;
  const Value* uri = member(image, "uri", mvljson::kString);
  const bool by_uri = uri && !uri->text.empty();
  View view;
  if (!by_uri && !view_data(i32_at(image, "bufferView", -1), view)) return 0;
  // An image that names the bytes of an earlier one is that image: a file of
  // many images over one picture decodes and uploads it once.
  const int32_t first = by_uri ? image_by_uri.try_emplace(uri->text, source).first->second
                               : image_by_range.try_emplace({view.data, view.length}, source).first->second;
  if (first != source) {
    source = first;
    key = uint64_t(source) * 2 + uint64_t(srgb ? 1 : 0);
    if (auto hit = texture_cache.find(key); hit != texture_cache.end()) return hit->second;
  }

  const uint8_t* data = nullptr;
  size_t size = 0;
  std::vector<uint8_t> fetched;
  if (by_uri) {
    const std::string& text = uri->text;
    if (text.compare(0, 5, "data:") == 0) {
      const size_t comma = text.find(',');
      if (comma == std::string::npos) return 0;
      fetched = base64_decode(text.data() + comma + 1, text.size() - comma - 1);
    } else if (!read_ref(percent_decode(text), fetched)) {
      return 0;
    }
    data = fetched.data();
    size = fetched.size();
  } else {
    data = view.data;
    size = size_t(view.length);
  }

  // The key goes in before the texture exists, so entering it cannot fail
  // once the renderer has handed out an id.
  uint32_t& cached = texture_cache[key];
  uint32_t width = 0, height = 0;
  if (mvlimg::png_size(data, size, width, height) && !take_decoded(uint64_t(width) * height * 4)) {
    too_large = true;
    return 0;
  }
  std::vector<uint8_t> rgba;
  char message[128];
  if (!mvlimg::read_png(data, size, rgba, width, height, message, sizeof message)) return 0;
  make_room(owned_textures);
  const uint32_t id = calls.texture_create(renderer, rgba.data(), width, height, srgb);
  cached = id;
  if (id) owned_textures.push_back(id);
  return id;
}

bool Loader::load_materials() {
  const Value* list = member(root, "materials", mvljson::kArray);
  if (!list) return true;
  material_ids.reserve(list->items.size());
  // A texture reference is an object with a numeric "index".
  auto texture_of = [this](const Value* holder, const char* key, int srgb) -> uint32_t {
    const Value* ref = member(holder, key, mvljson::kObject);
    const Value* index = member(ref, "index", mvljson::kNumber);
    return index ? texture(to_i32(index->number), srgb) : 0;
  };
  for (const Value* m : list->items) {
    mvl_material_desc d;
    calls.material_desc_default(&d);
    if (m && m->kind == mvljson::kObject) {
      const Value* name = member(m, "name", mvljson::kString);
      if (name && !name->text.empty()) d.name = name->text.c_str();
      if (const Value* pbr = m->find("pbrMetallicRoughness")) {
        d.metallic = f32_at(pbr, "metallicFactor", 1.0f);
        d.roughness = f32_at(pbr, "roughnessFactor", 1.0f);
        read_factor3(member(pbr, "baseColorFactor", mvljson::kArray), d.base_color);
        d.base_color_texture = texture_of(pbr, "baseColorTexture", 1);
        d.metal_rough_texture = texture_of(pbr, "metallicRoughnessTexture", 0);
      }
      if (const Value* normal = m->find("normalTexture")) {
        d.normal_texture = texture_of(m, "normalTexture", 0);
        d.normal_scale = f32_at(normal, "scale", d.normal_scale);
      }
      if (const Value* occlusion = m->find("occlusionTexture")) {
        // Always fetched (and owned) when named; it fills the metal-rough
        // slot only when the material gave no texture of its own there.
        const uint32_t id = texture_of(m, "occlusionTexture", 0);
        d.occlusion_strength = f32_at(occlusion, "strength", d.occlusion_strength);
        if (d.metal_rough_texture == 0) d.metal_rough_texture = id;
      }
      read_factor3(member(m, "emissiveFactor", mvljson::kArray), d.emissive);
      d.emissive_texture = texture_of(m, "emissiveTexture", 1);
      const Value* mode = member(m, "alphaMode", mvljson::kString);
      if (mode && mode->text == "MASK") d.alpha_cutoff = f32_at(m, "alphaCutoff", 0.5f);
    }
    if (too_large) return fail("%s", kTooLarge);
    make_room(owned_materials);
    const uint32_t id = calls.material_create(renderer, &d);
    material_ids.push_back(id);
    if (id) owned_materials.push_back(id);
  }
  return true;
}

}  // namespace mvl::gltf
