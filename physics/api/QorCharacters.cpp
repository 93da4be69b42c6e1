// The qor_character_ functions: virtual characters the caller owns, made in
// a world, moved by the caller between steps.
#include <cstring>

#include "physics/api/QorInternal.h"
#include "physics/character/CharacterVirtual.h"

using namespace Qorvik;
using namespace qor;

namespace {

constexpr uint32_t kDefaultSlideIterations = 5;

CharacterVirtual* ToCharacter(qor_character* c) { return reinterpret_cast<CharacterVirtual*>(c); }
const CharacterVirtual* ToCharacter(const qor_character* c) { return reinterpret_cast<const CharacterVirtual*>(c); }

// The calls that change a character reach its world (the bodies it pushes,
// the system it sweeps through): refused while that world steps, and the
// update also once the world is gone, since the character still points at
// its physics system.
bool Refused(const qor_character* c, const char* fn, bool needsWorld) {
  bool gone = false;
  qor_world* owner = FindOwner(c, &gone);
  if (needsWorld && gone) {
    Err(text::kCharacterWorldGone);
    return true;
  }
  return owner != nullptr && !EnterWorld(owner, fn);
}

}  // namespace

extern "C" {

void qor_character_settings_init(qor_character_settings* s, const qor_shape* shape) {
  if (!s) {
    Err(text::kNull, "qor_character_settings_init");
    return;
  }
  std::memset(s, 0, sizeof(*s));
  s->shape = shape;
  s->max_slope_angle = 0.7854f;
  s->step_height = 0.4f;
  s->stick_down_distance = 0.4f;
  s->contact_distance = 0.02f;
  s->mass = 70.0f;
  s->max_strength = 200.0f;
  s->max_slide_iterations = kDefaultSlideIterations;
  s->reserved_field = 1;
  s->push_bodies = 1;
  s->stick_to_floor = 1;
  s->follow_ground_rotation = 1;
}

qor_character* qor_character_create(qor_world* w, const qor_character_settings* s, qor_vec3 position) {
  static const char* const fn = "qor_character_create";
  return Call(fn, static_cast<qor_character*>(nullptr), [&]() -> qor_character* {
    if (!EnterWorld(w, fn)) return nullptr;
    if (!s || !s->shape) {
      Err(text::kCharacterShapeNull);
      return nullptr;
    }
    CharacterSettings cs;
    cs.shape = ToShape(s->shape);
    cs.maxSlopeAngle = s->max_slope_angle;
    cs.stepHeight = s->step_height;
    cs.stickToFloorDistance = s->stick_down_distance;
    cs.contactDistance = s->contact_distance;
    cs.mass = s->mass;
    cs.maxStrength = s->max_strength;
    cs.maxSlideIterations = s->max_slide_iterations != 0 ? s->max_slide_iterations : kDefaultSlideIterations;
    cs.pushBodies = s->push_bodies != 0;
    cs.stickToFloor = s->stick_to_floor != 0;
    cs.followGroundRotation = s->follow_ground_rotation != 0;
    w->characters.reserve(w->characters.size() + 1);
    Ref<CharacterVirtual> c = new CharacterVirtual(cs, ToVec3(position), &w->system);
    RegisterOwner(c.GetPtr(), w);
    w->characters.push_back(c.GetPtr());
    c->AddRef();  // the caller's, given back by qor_character_destroy
    return reinterpret_cast<qor_character*>(c.GetPtr());
  });
}

void qor_character_destroy(qor_world* w, qor_character* character) {
  (void)w;  // the character leaves its own world's list, whichever is named
  if (!character) return;
  CharacterVirtual* c = ToCharacter(character);
  if (qor_world* owner = FindOwner(c)) {
    auto& list = owner->characters;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (*it == c) {
        list.erase(it);
        break;
      }
    }
  }
  ForgetOwner(c);
  c->Release();
}

void qor_character_set_desired_velocity(qor_character* c, qor_vec3 velocity, int jump, float jumpSpeed) {
  static const char* const fn = "qor_character_set_desired_velocity";
  if (!c) {
    Err(text::kNull, fn);
    return;
  }
  if (Refused(c, fn, false)) return;
  ToCharacter(c)->SetDesiredVelocity(ToVec3(velocity), jump != 0, jumpSpeed);
}

void qor_character_update(qor_character* c, float dt) {
  static const char* const fn = "qor_character_update";
  if (!c) {
    Err(text::kNull, fn);
    return;
  }
  if (Refused(c, fn, true)) return;
  if (!(dt > 0.0f)) {
    Err(text::kCharacterDt);
    return;
  }
  Call(fn, [&] { ToCharacter(c)->Update(dt, Vec3(0.0f, -9.81f, 0.0f)); });
}

qor_vec3 qor_character_get_position(const qor_character* c) {
  return c ? FromVec3(ToCharacter(c)->GetPosition()) : kZeroVec3;
}

void qor_character_set_position(qor_character* c, qor_vec3 position) {
  if (!c || Refused(c, "qor_character_set_position", false)) return;
  ToCharacter(c)->SetPosition(ToVec3(position));
}

qor_vec3 qor_character_get_linear_velocity(const qor_character* c) {
  return c ? FromVec3(ToCharacter(c)->GetLinearVelocity()) : kZeroVec3;
}

void qor_character_set_linear_velocity(qor_character* c, qor_vec3 velocity) {
  if (!c || Refused(c, "qor_character_set_linear_velocity", false)) return;
  ToCharacter(c)->SetLinearVelocity(ToVec3(velocity));
}

uint32_t qor_character_get_ground_state(const qor_character* c) {
  return c ? uint32_t(ToCharacter(c)->GetGroundState()) : 3u;
}

qor_vec3 qor_character_get_ground_normal(const qor_character* c) {
  return c ? FromVec3(ToCharacter(c)->GetGroundNormal()) : kZeroVec3;
}

uint32_t qor_character_get_ground_body(const qor_character* c) {
  return c ? ToCharacter(c)->GetGroundBodyID().GetIndexAndSequenceNumber() : QOR_INVALID_BODY_ID;
}

}  // extern "C"
