// The render scene: the entity table, its free list and body map, and the
// per-frame conversion of entities into render instances.
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/mvl_scene.h"
#include "engine/mvl_math_internal.h"
#include "engine/scene_internal.h"

namespace mvl {
namespace {

// Entities live in a table indexed by id, and each frame the visible ones become flat render
// instances. An entity with a body takes its pose from the world, matched back through the body
// map; one without a body carries its own pose. Attaching builds the whole record first and then
// puts it in a recycled or new slot, while removing marks the slot dead and offers its id for
// reuse. The calls that take an id look it up through `live_entity`, so dead and unknown ids are
// refused in one place. Instances are written by `emit_entity`, which chooses between render
// parts, compound shapes and a single mesh.
constexpr mvl_vec3 kAutoColor[8] = {
    {0.85f, 0.35f, 0.25f}, {0.30f, 0.55f, 0.80f}, {0.45f, 0.70f, 0.35f}, {0.88f, 0.72f, 0.28f},
    {0.62f, 0.42f, 0.78f}, {0.30f, 0.72f, 0.70f}, {0.80f, 0.50f, 0.65f}, {0.62f, 0.62f, 0.66f},
};

}  // namespace

// The palette repeats every eight keys: key 9 gives entry 1, the same as key 1.
mvl_vec3 auto_color(uint32_t key) { return kAutoColor[key % 8]; }

namespace {

// For an entity with a body, position and rotation keep only the pose given at attach; drawing
// reads the body's pose instead.
struct Entity {
  uint32_t body = 0;  // 0: render-only
  mvl_vec3 position{0.0f, 0.0f, 0.0f};
  mvl_quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
  uint32_t mesh = 0;
  mvl_vec3 render_offset{0.0f, 0.0f, 0.0f};
  mvl_vec3 scale{1.0f, 1.0f, 1.0f};
  mvl_vec3 color{0.0f, 0.0f, 0.0f};
  float stretch = 0.0f;
  float roughness = 1.0f;
  float emissive = 0.0f;
  uint32_t flags = 0;
  uint32_t material = 0;
  uint8_t visible = 0;
  uint8_t live = 0;
  std::string name;
  // Drawn only for an entity with a body, and only while `parts` is empty.
  std::vector<mvl_compound_part> compound;
  // When not empty, these replace both the compound shapes and the entity's own mesh.
  std::vector<mvl_render_part> parts;
};

// Mesh, scale and stretch of the built-in primitive that draws a shape of
// the given size.
struct ShapeLook {
  uint32_t mesh;
  mvl_vec3 scale;
  float stretch;
};

// Example: a capsule of size {0.5, 1.2, 0} gives mesh 2, scale 0.5 on all three axes and stretch
// 1.2, so its length is kept out of the scale.
ShapeLook shape_look(uint32_t shape, mvl_vec3 size) {
  switch (shape) {
    case kShapeSphere: return {1, {size.x, size.x, size.x}, 0.0f};
    case kShapeCapsule: return {2, {size.x, size.x, size.x}, size.y};
    case kShapeCylinder: return {3, {size.x, size.y, size.x}, 0.0f};
    // A compound's size means nothing; its parts carry their own sizes.
    case kShapeCompound: return {0, {1.0f, 1.0f, 1.0f}, 0.0f};
    default: return {0, size, 0.0f};
  }
}

// Zero and negative values become 1 as well, so a zero-filled record comes out fully rough.
float sane_roughness(float r) { return r > 0.0f ? r : 1.0f; }  // NaN fails the test too



}  // namespace

// The mesh depends on the shape code alone, so a zero size will do.
uint32_t builtin_shape_mesh(uint32_t shape) { return shape_look(shape, {0.0f, 0.0f, 0.0f}).mesh; }

}  // namespace mvl

// The world is borrowed: the scene uses it but never frees it.
struct mvl_scene {
  mvl_world* world = nullptr;
  std::vector<mvl::Entity> entities;                 // index = id; entry 0 never live
  // Holds one entity per body; attaching a second entity to the same body takes the entry over.
  std::unordered_map<uint32_t, uint32_t> by_body;    // body handle -> entity id
  std::vector<mvl_transform> scratch;                // reused every frame
  std::vector<uint32_t> free_ids;                    // last in, first out
  uint32_t live_count = 0;
};

namespace {

// The pointer leads into the entity vector, so it must not be kept across an attach, which may
// move the table.
mvl::Entity* live_entity(mvl_scene* s, uint32_t e) {
  if (!s || e == 0 || e >= s->entities.size() || !s->entities[e].live) return nullptr;
  return &s->entities[e];
}
// The cast only shares the lookup above; the result is handed back as const.
const mvl::Entity* live_entity(const mvl_scene* s, uint32_t e) {
  return live_entity(const_cast<mvl_scene*>(s), e);
}

// Writes the records of one entity at pose (t, r); returns the new count.
uint32_t emit_entity(const mvl::Entity& en, mvl_vec3 t, mvl_quat r, bool bound, mvl_render_instance* out,
                     uint32_t n, uint32_t max) {
  using namespace mvl;
  mvl_render_instance base;
  mvl_render_instance_default(&base);
  base.color = en.color;
  base.roughness = en.roughness;
  base.emissive = en.emissive;
  base.flags = en.flags;
  base.material = en.material;
  // The offset puts the body at its collider centre while the mesh stays at
  // the node origin; render-only entities are already placed at the origin.
  const mvl_vec3 offset = bound ? en.render_offset : mvl_vec3{0.0f, 0.0f, 0.0f};
  if (!en.parts.empty()) {
    for (const mvl_render_part& p : en.parts) {
      // A full buffer may cut an entity short, leaving its first parts written.
      if (n >= max) return n;
      mvl_render_instance& o = out[n++];
      o = base;
      // The part's place is scaled, then shifted by the offset, and only then turned and moved
      // with the entity. With translation {1, 0, 0}, scale 2 and offset {0, -1, 0}, the point that
      // gets rotated is {2, -1, 0}.
      o.position = v_add(t, q_rotate(r, v_add(v_mul(p.translation, en.scale), offset)));
      o.rotation = q_mul(r, p.rotation);
      o.scale = v_mul(p.scale, en.scale);
      o.mesh = p.mesh;
      // Overrides the entity's material, so `mvl_scene_set_material` does not show on an entity
      // drawn by parts.
      o.material = p.material;
      o.stretch = 0.0f;
    }
    return n;
  }
  // A render-only compound skips this and is drawn as the single mesh below.
  if (bound && !en.compound.empty()) {
    for (const mvl_compound_part& p : en.compound) {
      if (n >= max) return n;
      // A compound inside a compound is drawn as a box of its own size; looked up as a compound it
      // would lose that size and come out as a unit box.
      const ShapeLook look = shape_look(p.shape == kShapeCompound ? uint32_t(kShapeBox) : p.shape, p.size);
      mvl_render_instance& o = out[n++];
      o = base;
      o.position = v_add(t, q_rotate(r, p.position));
      o.rotation = q_mul(r, p.rotation);
      o.scale = v_mul(look.scale, en.scale);
      o.mesh = look.mesh;
      o.stretch = look.stretch;
    }
    return n;
  }
  if (n >= max) return n;
  mvl_render_instance& o = out[n++];
  o = base;
  // Without an offset the position is passed on exactly, with no rotation arithmetic.
  o.position = v_is_zero(offset) ? t : v_add(t, q_rotate(r, offset));
  o.rotation = r;
  o.scale = en.scale;
  o.mesh = en.mesh;
  o.stretch = en.stretch;
  return n;
}

}  // namespace

// Clearing the whole record first leaves every field not set below at zero; rotation needs the
// explicit w = 1, as an all-zero quaternion is no rotation.
mvl_render_instance* mvl_render_instance_default(mvl_render_instance* r) {
  if (!r) return r;
  std::memset(r, 0, sizeof(*r));
  r->rotation = {0.0f, 0.0f, 0.0f, 1.0f};
  r->scale = {1.0f, 1.0f, 1.0f};
  r->color = {0.8f, 0.8f, 0.8f};
  r->roughness = 1.0f;
  return r;
}

// The values left at zero have meanings in `mvl_scene_attach`: zero render scale and colour ask
// for automatic ones, and zero `hidden` means visible. Mesh needs -1 for automatic because 0
// already names the box.
mvl_entity_desc* mvl_entity_desc_default(mvl_entity_desc* d) {
  if (!d) return d;
  std::memset(d, 0, sizeof(*d));
  d->body.size = {0.5f, 0.5f, 0.5f};
  d->body.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
  d->mesh = -1;
  d->roughness = 1.0f;
  return d;
}

// A null world is refused here because the later calls use the stored pointer without checking it.
mvl_scene* mvl_scene_create(mvl_world* w) {
  if (!w) return nullptr;
  try {
    mvl_scene* s = new mvl_scene;
    s->world = w;
    s->entities.resize(1);  // id 0 is reserved
    return s;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Frees only the table; bodies made by `mvl_scene_spawn` stay in the world unless their entities
// were removed first.
void mvl_scene_destroy(mvl_scene* s) { delete s; }

mvl_world* mvl_scene_world(const mvl_scene* s) { return s ? s->world : nullptr; }

// Returns the new id, or 0 on failure. Body 0 makes a render-only entity. The record is completed
// in a local first, so running out of memory while copying the name or the compound leaves the
// scene untouched.
uint32_t mvl_scene_attach(mvl_scene* s, uint32_t body, const mvl_entity_desc* d) {
  if (!s || !d) return 0;
  try {
    mvl::Entity en;
    const mvl::ShapeLook look = mvl::shape_look(d->body.shape, d->body.size);
    en.body = body;
    // An explicit mesh replaces only the mesh: the stretch still comes from the shape, and so does
    // the scale unless one is given.
    en.mesh = d->mesh == -1 ? look.mesh : uint32_t(d->mesh);
    en.scale = mvl::v_is_zero(d->render_scale) ? look.scale : d->render_scale;
    en.stretch = look.stretch;
    en.position = d->body.position;
    en.rotation = d->body.rotation;
    en.render_offset = d->render_offset;
    en.roughness = mvl::sane_roughness(d->roughness);
    en.emissive = d->emissive;
    en.material = d->material;
    en.flags = d->render_flags;
    en.visible = d->hidden == 0 ? 1 : 0;
    en.live = 1;
    if (d->name) en.name = d->name;
    if (d->body.shape == mvl::kShapeCompound && d->body.parts && d->body.part_count)
      en.compound.assign(d->body.parts, d->body.parts + d->body.part_count);

    const bool reuse = !s->free_ids.empty();
    const uint32_t id = reuse ? s->free_ids.back() : uint32_t(s->entities.size());
    if (!reuse) s->entities.emplace_back();
    // Black counts as not given and becomes the automatic colour; `mvl_scene_set_color` can still
    // set true black.
    en.color = mvl::v_is_zero(d->color) ? mvl::auto_color(id) : d->color;
    if (body) s->by_body[body] = id;
    // Taken off the list only after the map insertion, which may throw; a failure there leaves the
    // id free for the next attach.
    if (reuse) s->free_ids.pop_back();
    // Replaces the whole record, so nothing of the slot's former entity survives.
    s->entities[id] = std::move(en);
    ++s->live_count;
    return id;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// The body comes first because the entity records its handle.
uint32_t mvl_scene_spawn(mvl_scene* s, const mvl_entity_desc* d) {
  if (!s || !d) return 0;
  const uint32_t body = mvl_body_create(s->world, &d->body);
  if (!body) return 0;
  const uint32_t e = mvl_scene_attach(s, body, d);
  if (!e) mvl_body_destroy(s->world, body);  // nothing may be left half-made
  return e;
}

uint32_t mvl_scene_spawn_render(mvl_scene* s, const mvl_entity_desc* d) { return mvl_scene_attach(s, 0, d); }

// Also destroys the body, even one that was made elsewhere and only attached.
int32_t mvl_scene_remove(mvl_scene* s, uint32_t e) {
  mvl::Entity* en = live_entity(s, e);
  if (!en) return MVL_ERR_HANDLE;
  if (en->body) {
    mvl_body_destroy(s->world, en->body);
    auto it = s->by_body.find(en->body);
    // The entry may by now belong to an entity attached later to the same body, and that one must
    // keep it.
    if (it != s->by_body.end() && it->second == e) s->by_body.erase(it);
  }
  en->live = 0;
  en->compound = {};
  en->parts = {};
  en->name = {};
  --s->live_count;
  try {
    s->free_ids.push_back(e);
  } catch (const std::bad_alloc&) {
    // The id is merely not reused; the entity is gone all the same.
  }
  return MVL_OK;
}

// With a body the pose goes to the world and nothing is stored here, so the physics stays the only
// source.
int32_t mvl_scene_set_transform(mvl_scene* s, uint32_t e, mvl_vec3 pos, mvl_quat rot) {
  mvl::Entity* en = live_entity(s, e);
  if (!en) return MVL_ERR_HANDLE;
  if (en->body) return mvl_body_set_transform(s->world, en->body, pos, rot);
  en->position = pos;
  en->rotation = rot;
  return MVL_OK;
}

uint32_t mvl_scene_body(const mvl_scene* s, uint32_t e) {
  const mvl::Entity* en = live_entity(s, e);
  return en ? en->body : 0;
}

// Scans ids upwards, so among entities sharing a name the lowest id wins.
uint32_t mvl_scene_find(const mvl_scene* s, const char* name) {
  if (!s || !name) return 0;
  for (uint32_t id = 1; id < s->entities.size(); ++id)
    if (s->entities[id].live && s->entities[id].name == name) return id;
  return 0;
}

uint32_t mvl_scene_count(const mvl_scene* s) { return s ? s->live_count : 0; }

int32_t mvl_scene_set_color(mvl_scene* s, uint32_t e, mvl_vec3 rgb) {
  mvl::Entity* en = live_entity(s, e);
  if (!en) return MVL_ERR_HANDLE;
  en->color = rgb;
  return MVL_OK;
}

int32_t mvl_scene_color(const mvl_scene* s, uint32_t e, mvl_vec3* out) {
  const mvl::Entity* en = live_entity(s, e);
  if (!en || !out) return MVL_ERR_HANDLE;
  *out = en->color;
  return MVL_OK;
}

int32_t mvl_scene_set_visible(mvl_scene* s, uint32_t e, int32_t visible) {
  mvl::Entity* en = live_entity(s, e);
  if (!en) return MVL_ERR_HANDLE;
  en->visible = visible != 0 ? 1 : 0;
  return MVL_OK;
}

// Here mesh -1 keeps the current mesh, whereas at attach it picks one from the shape. The other
// three values are always overwritten.
int32_t mvl_scene_set_render(mvl_scene* s, uint32_t e, int32_t mesh, float roughness, float emissive,
                             uint32_t flags) {
  mvl::Entity* en = live_entity(s, e);
  if (!en) return MVL_ERR_HANDLE;
  if (mesh != -1) en->mesh = uint32_t(mesh);
  en->roughness = mvl::sane_roughness(roughness);
  en->emissive = emissive;
  en->flags = flags;
  return MVL_OK;
}

// Copies the list in place of the old one; a count of 0 clears it and brings back the compound or
// single mesh.
int32_t mvl_scene_set_parts(mvl_scene* s, uint32_t e, const mvl_render_part* parts, uint32_t count) {
  mvl::Entity* en = live_entity(s, e);
  if (!en) return MVL_ERR_HANDLE;
  if (count != 0 && !parts) return MVL_ERR_ARGUMENT;
  try {
    en->parts.assign(parts, parts + count);
  } catch (const std::bad_alloc&) {
    return MVL_ERR_CREATE;
  }
  return MVL_OK;
}

uint32_t mvl_scene_part_count(const mvl_scene* s, uint32_t e) {
  const mvl::Entity* en = live_entity(s, e);
  return en ? uint32_t(en->parts.size()) : 0;
}

int32_t mvl_scene_set_material(mvl_scene* s, uint32_t e, uint32_t material) {
  mvl::Entity* en = live_entity(s, e);
  if (!en) return MVL_ERR_HANDLE;
  en->material = material;
  return MVL_OK;
}

int32_t mvl_scene_set_name(mvl_scene* s, uint32_t e, const char* name) {
  mvl::Entity* en = live_entity(s, e);
  if (!en) return MVL_ERR_HANDLE;
  try {
    en->name = name ? name : "";
  } catch (const std::bad_alloc&) {
    return MVL_ERR_CREATE;
  }
  return MVL_OK;
}

// Writes render-only entities first, in id order, then those with bodies in the order the world
// reports them.
uint32_t mvl_scene_instances(mvl_scene* s, mvl_render_instance* out, uint32_t max, float alpha) {
  if (!s || !out || max == 0) return 0;
  uint32_t n = 0;
  for (uint32_t id = 1; id < s->entities.size() && n < max; ++id) {
    const mvl::Entity& en = s->entities[id];
    if (en.live && en.visible && en.body == 0) n = emit_entity(en, en.position, en.rotation, false, out, n, max);
  }
  if (n >= max) return n;

  // Every live body must get its transform, however many bodies the world
  // holds beyond our entities: a full scratch list means there may be more.
  uint32_t got = 0;
  try {
    // The slack of 16 lets a few foreign bodies fit without a second query: 3 live entities ask
    // for 19 records.
    size_t want = size_t(s->live_count) + 16;
    if (s->scratch.size() < want) s->scratch.resize(want);
    for (;;) {
      got = mvl_get_transforms(s->world, s->scratch.data(), uint32_t(s->scratch.size()), alpha);
      if (got < s->scratch.size()) break;
      s->scratch.resize(s->scratch.size() * 2);
    }
  } catch (const std::bad_alloc&) {
    got = uint32_t(s->scratch.size());  // draw what fits
  }
  for (uint32_t i = 0; i < got && n < max; ++i) {
    const mvl_transform& t = s->scratch[i];
    auto it = s->by_body.find(t.body);
    // Bodies without an entity are the world's own business and are not drawn.
    if (it == s->by_body.end()) continue;
    const mvl::Entity& en = s->entities[it->second];
    if (!en.live || !en.visible) continue;
    n = emit_entity(en, t.position, t.rotation, true, out, n, max);
  }
  return n;
}
