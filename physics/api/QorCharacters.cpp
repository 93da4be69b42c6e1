// The qor_character_ functions: virtual characters the caller owns, made in
// a world, moved by the caller between steps.
#include <cstring>

#include "physics/api/QorInternal.h"
#include "physics/character/CharacterVirtual.h"
#include "physics/core/CoreStreams.h"

using namespace Qorvik;
using namespace qor;

namespace {

constexpr uint32_t kDefaultSlideIterations = 5;
// Each slide iteration is a sweep through the world.
constexpr uint32_t kMaxSlideIterations = 64;
// One update is one move: a longer time is stepped in several updates.
constexpr float kMaxUpdateDt = 1.0f;
const Vec3 kGravity(0.0f, -9.81f, 0.0f);

CharacterVirtual* ToCharacter(qor_character* c) { return reinterpret_cast<CharacterVirtual*>(c); }
const CharacterVirtual* ToCharacter(const qor_character* c) { return reinterpret_cast<const CharacterVirtual*>(c); }

// A character pointer of a live character made here; false after
// reporting one that is not (destroyed, or never handed out). Its world,
// null once that world is gone, in *owner.
bool Known(const qor_character* c, const char* fn, qor_world** owner = nullptr) {
  if (IsOwned(c, OwnedKind::Character, owner)) return true;
  Err(text::kUnknownCharacter, fn);
  return false;
}

// The calls that change a character reach its world (the bodies it pushes,
// the system it sweeps through): refused while that world steps or draws,
// and the update also once the world is gone, since the character still
// points at its physics system.
bool Refused(const qor_character* c, const char* fn, bool needsWorld) {
  qor_world* owner = nullptr;
  if (!Known(c, fn, &owner)) return true;
  if (needsWorld && owner == nullptr) {
    Err(text::kCharacterWorldGone);
    return true;
  }
  return owner != nullptr && !EnterWorld(owner, fn);
}

bool CheckSettings(const qor_character_settings& s, const char* fn) {
  if (!CheckFinite(s.max_slope_angle, fn, "max_slope_angle") || !CheckFinite(s.step_height, fn, "step_height") ||
      !CheckFinite(s.stick_down_distance, fn, "stick_down_distance") ||
      !CheckFinite(s.contact_distance, fn, "contact_distance"))
    return false;
  // A negative mass or strength pushes the other way; NaN moves a pushed
  // body nowhere it could be.
  if (!CheckNonNegative(s.mass, fn, "mass") || !CheckNonNegative(s.max_strength, fn, "max_strength")) return false;
  if (s.max_slide_iterations > kMaxSlideIterations) {
    Err(text::kSlideIterationsRange, s.max_slide_iterations, kMaxSlideIterations);
    return false;
  }
  return true;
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
    if (!CheckSettings(*s, fn) || !CheckFinite(position, fn, "position")) return nullptr;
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
    RegisterOwner(c.GetPtr(), w, OwnedKind::Character);
    w->characters.push_back(c.GetPtr());
    c->AddRef();  // the caller's, given back by qor_character_destroy
    return reinterpret_cast<qor_character*>(c.GetPtr());
  });
}

void qor_character_destroy(qor_world* w, qor_character* character) {
  (void)w;  // the character leaves its own world's list, whichever is named
  if (!character) return;
  // A second destroy would free it twice.
  qor_world* owner = nullptr;
  if (!Known(character, "qor_character_destroy", &owner)) return;
  CharacterVirtual* c = ToCharacter(character);
  if (owner != nullptr) {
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
  if (!CheckFinite(velocity, fn, "velocity") || !CheckFinite(jumpSpeed, fn, "jump_speed")) return;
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
  if (!(dt <= kMaxUpdateDt)) {
    Err(text::kCharacterDtRange, double(dt), double(kMaxUpdateDt));
    return;
  }
  CharacterVirtual& character = *ToCharacter(c);
  // The move under gravity must stay finite, else nothing is moved or
  // pushed.
  const Vec3 velocity = character.GetLinearVelocity() + kGravity * dt;
  if (!velocity.IsFinite() || !(character.GetPosition() + velocity * dt).IsFinite()) {
    Err(text::kCharacterNotFinite);
    return;
  }
  Call(fn, [&] {
    // What the sweeps of the move add (ground carry, steps) is measured by
    // the world's own sizes; should it still leave the finite, the
    // character keeps where it was.
    uint8_t before[CharacterVirtual::cStateSize];
    StreamOutSpan saved(before, sizeof before);
    character.SaveState(saved);
    character.Update(dt, kGravity);
    if (character.GetPosition().IsFinite() && character.GetLinearVelocity().IsFinite()) return;
    StreamInBuffer back(before, sizeof before);
    character.RestoreState(back);
    Err(text::kCharacterNotFinite);
  });
}

qor_vec3 qor_character_get_position(const qor_character* c) {
  if (!c || !Known(c, "qor_character_get_position")) return kZeroVec3;
  return FromVec3(ToCharacter(c)->GetPosition());
}

void qor_character_set_position(qor_character* c, qor_vec3 position) {
  static const char* const fn = "qor_character_set_position";
  if (!c || Refused(c, fn, false) || !CheckFinite(position, fn, "position")) return;
  ToCharacter(c)->SetPosition(ToVec3(position));
}

qor_vec3 qor_character_get_linear_velocity(const qor_character* c) {
  if (!c || !Known(c, "qor_character_get_linear_velocity")) return kZeroVec3;
  return FromVec3(ToCharacter(c)->GetLinearVelocity());
}

void qor_character_set_linear_velocity(qor_character* c, qor_vec3 velocity) {
  static const char* const fn = "qor_character_set_linear_velocity";
  if (!c || Refused(c, fn, false) || !CheckFinite(velocity, fn, "velocity")) return;
  ToCharacter(c)->SetLinearVelocity(ToVec3(velocity));
}

uint32_t qor_character_get_ground_state(const qor_character* c) {
  if (!c || !Known(c, "qor_character_get_ground_state")) return 3u;
  return uint32_t(ToCharacter(c)->GetGroundState());
}

qor_vec3 qor_character_get_ground_normal(const qor_character* c) {
  if (!c || !Known(c, "qor_character_get_ground_normal")) return kZeroVec3;
  return FromVec3(ToCharacter(c)->GetGroundNormal());
}

uint32_t qor_character_get_ground_body(const qor_character* c) {
  if (!c || !Known(c, "qor_character_get_ground_body")) return QOR_INVALID_BODY_ID;
  return ToCharacter(c)->GetGroundBodyID().GetIndexAndSequenceNumber();
}

}  // extern "C"
