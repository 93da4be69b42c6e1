// Bodies: the settings record, creation, destruction and removal (with the
// constraints on the body), the getters, the setters, forces and impulses,
// motion type changes and activation.
#include <cmath>
#include <cstring>

#include "physics/api/QorInternal.h"
#include "physics/body/BodyCreationSettings.h"
#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"

namespace {

constexpr float kMaxLinearSpeed = 500.0f;
constexpr float kMaxAngularSpeed = 47.1238899f;  // 15 pi

Qorvik::BodyCreationSettings ToCreationSettings(const qor_body_settings& s) {
  Qorvik::BodyCreationSettings c;
  c.mShape = qor::ToShape(s.shape);
  c.mPosition = qor::ToVec3(s.position);
  c.mRotation = qor::ToUnitQuat(s.rotation);
  c.mLinearVelocity = qor::ToVec3(s.linear_velocity);
  c.mAngularVelocity = qor::ToVec3(s.angular_velocity);
  const Qorvik::Vec3 scale = qor::ToVec3(s.scale);
  c.mScale = scale.LengthSq() > 1e-24f ? scale : Qorvik::Vec3(1, 1, 1);
  c.mMotionType = static_cast<Qorvik::EMotionType>(s.motion_type);
  c.mMotionQuality = s.motion_quality == 1 ? Qorvik::EMotionQuality::LinearCast : Qorvik::EMotionQuality::Discrete;
  c.mObjectLayer = static_cast<Qorvik::ObjectLayer>(s.object_layer & 0xFFFFu);
  const uint8_t dofs = static_cast<uint8_t>(s.allowed_dofs & Qorvik::EAllowedDOFs::All);
  c.mAllowedDOFs = dofs != 0 ? dofs : Qorvik::EAllowedDOFs::All;
  c.mFriction = s.friction;
  c.mRestitution = s.restitution;
  c.mLinearDamping = s.linear_damping;
  c.mAngularDamping = s.angular_damping;
  c.mGravityFactor = s.gravity_factor;
  c.mMassOverride = s.mass_override;
  // Not above 0 (NaN included) takes the default: a NaN limit would let
  // every speed through or none.
  c.mInertiaMultiplier = s.inertia_multiplier > 0.0f ? s.inertia_multiplier : 1.0f;
  c.mMaxLinearVelocity = s.max_linear_speed > 0.0f ? s.max_linear_speed : kMaxLinearSpeed;
  c.mMaxAngularVelocity = s.max_angular_speed > 0.0f ? s.max_angular_speed : kMaxAngularSpeed;
  c.mIsSensor = s.is_sensor != 0 ? 1 : 0;
  c.mAllowSleeping = s.allow_sleeping != 0 ? 1 : 0;
  c.mApplyGyroscopicForce = s.gyroscopic_force != 0 ? 1 : 0;
  c.mUserData = s.user_data;
  return c;
}

// Every value of the record the engine computes with; the first that it
// cannot is reported by its field's name. Sizes that the record lets fall
// back to a default (scale 0, speeds and multiplier 0 or less) keep that
// rule; NaN and infinity never fall back.
bool CheckSettings(const qor_body_settings& s, const char* fn) {
  using qor::CheckFinite;
  using qor::CheckNonNegative;
  return CheckFinite(s.position, fn, "position") && CheckFinite(s.rotation, fn, "rotation") &&
         CheckFinite(s.linear_velocity, fn, "linear_velocity") &&
         CheckFinite(s.angular_velocity, fn, "angular_velocity") && CheckFinite(s.scale, fn, "scale") &&
         // Friction is combined as a square root of the two bodies' values.
         CheckNonNegative(s.friction, fn, "friction") && CheckFinite(s.restitution, fn, "restitution") &&
         CheckNonNegative(s.linear_damping, fn, "linear_damping") &&
         CheckNonNegative(s.angular_damping, fn, "angular_damping") &&
         CheckFinite(s.gravity_factor, fn, "gravity_factor") &&
         CheckNonNegative(s.mass_override, fn, "mass_override") &&
         CheckFinite(s.inertia_multiplier, fn, "inertia_multiplier") &&
         CheckFinite(s.max_linear_speed, fn, "max_linear_speed") &&
         CheckFinite(s.max_angular_speed, fn, "max_angular_speed");
}

bool IsFiniteMatrix(const Qorvik::Mat44& m) {
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row)
      if (!std::isfinite(m(row, c))) return false;
  return true;
}

// A dynamic body needs a mass it can divide by and an inertia it can
// invert: a shape without mass (mesh, height field, plane, flat hull) or
// one whose mass overflows or vanishes (a sphere of radius 1e30 or 1e-40)
// would fall through everything or never move. A mass override makes any
// shape valid.
bool CheckDynamicMass(const Qorvik::BodyCreationSettings& c, const char* fn) {
  const Qorvik::MassProperties mass = Qorvik::BodyManager::sBodyMassProperties(c);
  if (!(mass.mMass > 0.0f) || !std::isfinite(mass.mMass) || !std::isfinite(1.0f / mass.mMass)) {
    qor::Err(qor::text::kBodyMass, fn, double(mass.mMass));
    return false;
  }
  Qorvik::MotionProperties probe;
  probe.SetMassProperties(c.mAllowedDOFs, mass);
  if (!IsFiniteMatrix(mass.mInertia) || !probe.GetInverseInertiaDiagonal().IsFinite() ||
      !probe.GetInertiaRotation().IsFinite()) {
    qor::Err(qor::text::kBodyInertia, fn);
    return false;
  }
  return true;
}

// Where a body of the shape at that scale and pose would stand: its centre
// of mass and its bounds must be finite, or it would stand nowhere (a
// static one for good: no step puts it right). A scale that overflows the
// shape's own measures is the scale's fault, else the position's.
bool CheckPlacement(const Qorvik::Shape& shape, const Qorvik::Vec3& scale, const qor_vec3& position,
                    const Qorvik::Quat& rotation, const char* fn) {
  const Qorvik::Vec3 offset = rotation * (shape.GetCenterOfMass() * scale);
  const Qorvik::AABox local = shape.GetLocalBounds().Scaled(scale);
  if (!offset.IsFinite() || !local.min.IsFinite() || !local.max.IsFinite()) {
    qor::Err(qor::text::kBadVector, fn, "scale", double(scale.x), double(scale.y), double(scale.z));
    return false;
  }
  const Qorvik::Vec3 origin = qor::ToVec3(position);
  const Qorvik::AABox world = shape.GetWorldSpaceBounds(Qorvik::Mat44::sRotationTranslation(rotation, origin), scale);
  if (!(origin + offset).IsFinite() || !world.min.IsFinite() || !world.max.IsFinite()) {
    qor::Err(qor::text::kBadVector, fn, "position", double(position.x), double(position.y), double(position.z));
    return false;
  }
  return true;
}

// The guarded functions' common start: null world, guard, the body.
Qorvik::Body* EnterBody(qor_world* world, uint32_t id, const char* name) {
  if (!qor::EnterWorld(world, name)) return nullptr;
  return qor::GetBody(world, id, name);
}

// A dynamic body, or null after "%s: Koerper ist nicht dynamisch".
Qorvik::Body* EnterDynamicBody(qor_world* world, uint32_t id, const char* name) {
  Qorvik::Body* body = EnterBody(world, id, name);
  if (body != nullptr && !body->IsDynamic()) {
    qor::Err(qor::text::kNotDynamic, name);
    return nullptr;
  }
  return body;
}

void Wake(qor_world* world, const Qorvik::Body* body) { world->system.ActivateBody(body->GetID()); }

// The creating functions' common checks: null world, guard, the settings.
bool EnterCreate(qor_world* world, const qor_body_settings* settings, const char* name) {
  if (!qor::EnterWorld(world, name)) return false;
  if (settings == nullptr || settings->shape == nullptr) {
    qor::Err(qor::text::kBodySettingsNull);
    return false;
  }
  if (settings->motion_type > 2) {
    qor::Err(qor::text::kBodyMotionType, settings->motion_type);
    return false;
  }
  return true;
}

// A static body is never activated.
bool Wakes(const qor_body_settings& settings, int activate) { return activate != 0 && settings.motion_type != 0; }

// The creating functions' checks of the values: every field finite and in
// its range, a place where the body can stand, and for a dynamic body a
// mass it can move with. The engine's record in *out.
bool CheckCreation(const qor_body_settings& settings, const char* name, Qorvik::BodyCreationSettings& out) {
  if (!CheckSettings(settings, name)) return false;
  out = ToCreationSettings(settings);
  if (!CheckPlacement(*out.mShape, Qorvik::BodyManager::sBodyScale(out), settings.position, out.mRotation, name))
    return false;
  return settings.motion_type != 2 || CheckDynamicMass(out, name);
}

}  // namespace

extern "C" {

void qor_body_settings_init(qor_body_settings* settings, const qor_shape* shape, const qor_vec3* position,
                            uint32_t motion_type, uint32_t object_layer) {
  if (settings == nullptr) {
    qor::Err(qor::text::kNull, "qor_body_settings_init");
    return;
  }
  std::memset(settings, 0, sizeof *settings);
  settings->shape = shape;
  if (position != nullptr) settings->position = *position;
  settings->rotation = qor::kIdentityQuat;
  settings->scale = qor_vec3{1.0f, 1.0f, 1.0f};
  settings->motion_type = motion_type;
  settings->object_layer = object_layer;
  settings->allowed_dofs = Qorvik::EAllowedDOFs::All;
  settings->friction = 0.6f;
  settings->linear_damping = 0.05f;
  settings->angular_damping = 0.05f;
  settings->gravity_factor = 1.0f;
  settings->inertia_multiplier = 1.0f;
  settings->max_linear_speed = kMaxLinearSpeed;
  settings->max_angular_speed = kMaxAngularSpeed;
  settings->allow_sleeping = 1;
}

uint32_t qor_body_create(qor_world* world, const qor_body_settings* settings, int activate) {
  static constexpr char name[] = "qor_body_create";
  return qor::Call(name, QOR_INVALID_BODY_ID, [&]() -> uint32_t {
    Qorvik::BodyCreationSettings creation;
    if (!EnterCreate(world, settings, name) || !CheckCreation(*settings, name, creation)) return QOR_INVALID_BODY_ID;
    const Qorvik::BodyID id = world->system.CreateAndAddBody(creation, Wakes(*settings, activate));
    if (id.IsInvalid()) {
      qor::Err(qor::text::kWorldFull);
      return QOR_INVALID_BODY_ID;
    }
    return id.GetIndexAndSequenceNumber();
  });
}

uint32_t qor_body_create_with_id(qor_world* world, const qor_body_settings* settings, uint32_t id, int activate) {
  static constexpr char name[] = "qor_body_create_with_id";
  return qor::Call(name, QOR_INVALID_BODY_ID, [&]() -> uint32_t {
    if (!EnterCreate(world, settings, name)) return QOR_INVALID_BODY_ID;
    if (!world->system.GetBodyManager().IsFreeID(Qorvik::BodyID(id))) {
      qor::Err(qor::text::kBodyIDNotFree, id);
      return QOR_INVALID_BODY_ID;
    }
    Qorvik::BodyCreationSettings creation;
    if (!CheckCreation(*settings, name, creation)) return QOR_INVALID_BODY_ID;
    const Qorvik::BodyID made =
        world->system.CreateAndAddBodyWithID(creation, Qorvik::BodyID(id), Wakes(*settings, activate));
    if (made.IsInvalid()) {
      qor::Err(qor::text::kBodyIDNotFree, id);
      return QOR_INVALID_BODY_ID;
    }
    return made.GetIndexAndSequenceNumber();
  });
}

void qor_body_destroy(qor_world* world, uint32_t id) {
  static constexpr char name[] = "qor_body_destroy";
  qor::Call(name, [&] {
    const Qorvik::Body* body = EnterBody(world, id, name);
    if (body == nullptr) return;
    // The world's list must not keep joints whose body is gone.
    qor::DestroyConstraintsOf(*world, body);
    world->system.DestroyBody(Qorvik::BodyID(id));
  });
}

void qor_body_remove(qor_world* world, uint32_t id) {
  static constexpr char name[] = "qor_body_remove";
  qor::Call(name, [&] {
    const Qorvik::Body* body = EnterBody(world, id, name);
    if (body == nullptr) return;
    qor::DestroyConstraintsOf(*world, body);
    world->system.RemoveBody(Qorvik::BodyID(id));
  });
}

int qor_body_is_valid(const qor_world* world, uint32_t id) {
  if (world == nullptr) return 0;
  return world->system.GetBodyManager().TryGetBody(Qorvik::BodyID(id)) != nullptr ? 1 : 0;
}

qor_vec3 qor_body_get_position(const qor_world* world, uint32_t id) {
  const Qorvik::Body* body = qor::GetBody(world, id, "qor_body_get_position");
  return body != nullptr ? qor::FromVec3(body->GetPosition()) : qor::kZeroVec3;
}

qor_quat qor_body_get_rotation(const qor_world* world, uint32_t id) {
  const Qorvik::Body* body = qor::GetBody(world, id, "qor_body_get_rotation");
  return body != nullptr ? qor::FromQuat(body->GetRotation()) : qor::kIdentityQuat;
}

qor_vec3 qor_body_get_linear_velocity(const qor_world* world, uint32_t id) {
  const Qorvik::Body* body = qor::GetBody(world, id, "qor_body_get_linear_velocity");
  return body != nullptr ? qor::FromVec3(body->GetLinearVelocity()) : qor::kZeroVec3;
}

qor_vec3 qor_body_get_angular_velocity(const qor_world* world, uint32_t id) {
  const Qorvik::Body* body = qor::GetBody(world, id, "qor_body_get_angular_velocity");
  return body != nullptr ? qor::FromVec3(body->GetAngularVelocity()) : qor::kZeroVec3;
}

float qor_body_get_mass(const qor_world* world, uint32_t id) {
  const Qorvik::Body* body = qor::GetBody(world, id, "qor_body_get_mass");
  if (body == nullptr || body->GetMotionProperties() == nullptr) return 0.0f;
  const float inverse = body->GetMotionProperties()->GetInverseMass();
  return inverse > 0.0f ? 1.0f / inverse : 0.0f;
}

uint32_t qor_body_get_motion_type(const qor_world* world, uint32_t id) {
  const Qorvik::Body* body = qor::GetBody(world, id, "qor_body_get_motion_type");
  return body != nullptr ? uint32_t(body->GetMotionType()) : 0;
}

float qor_body_get_friction(const qor_world* world, uint32_t id) {
  const Qorvik::Body* body = qor::GetBody(world, id, "qor_body_get_friction");
  return body != nullptr ? body->GetFriction() : 0.0f;
}

float qor_body_get_restitution(const qor_world* world, uint32_t id) {
  const Qorvik::Body* body = qor::GetBody(world, id, "qor_body_get_restitution");
  return body != nullptr ? body->GetRestitution() : 0.0f;
}

uint64_t qor_body_get_user_data(const qor_world* world, uint32_t id) {
  const Qorvik::Body* body = qor::GetBody(world, id, "qor_body_get_user_data");
  return body != nullptr ? body->GetUserData() : 0;
}

int qor_body_is_active(const qor_world* world, uint32_t id) {
  const Qorvik::Body* body = qor::GetBody(world, id, "qor_body_is_active");
  return body != nullptr && body->IsActive() ? 1 : 0;
}

qor_aabox qor_body_get_world_bounds(const qor_world* world, uint32_t id) {
  const Qorvik::Body* body = qor::GetBody(world, id, "qor_body_get_world_bounds");
  return body != nullptr ? qor::FromAABox(body->GetWorldSpaceBounds()) : qor::kZeroBox;
}

// The contact step reads friction and restitution while it runs, and a
// listener's user data may be read by the step's callbacks: these are
// guarded like every other write.
void qor_body_set_friction(qor_world* world, uint32_t id, float friction) {
  static constexpr char name[] = "qor_body_set_friction";
  Qorvik::Body* body = EnterBody(world, id, name);
  if (body != nullptr && qor::CheckNonNegative(friction, name, "friction")) body->SetFriction(friction);
}

void qor_body_set_restitution(qor_world* world, uint32_t id, float restitution) {
  static constexpr char name[] = "qor_body_set_restitution";
  Qorvik::Body* body = EnterBody(world, id, name);
  if (body != nullptr && qor::CheckFinite(restitution, name, "restitution")) body->SetRestitution(restitution);
}

void qor_body_set_user_data(qor_world* world, uint32_t id, uint64_t user_data) {
  if (Qorvik::Body* body = EnterBody(world, id, "qor_body_set_user_data")) body->SetUserData(user_data);
}

void qor_body_set_transform(qor_world* world, uint32_t id, qor_vec3 position, qor_quat rotation, int activate) {
  static constexpr char name[] = "qor_body_set_transform";
  qor::Call(name, [&] {
    const Qorvik::Body* body = EnterBody(world, id, name);
    if (body == nullptr) return;
    if (!qor::CheckFinite(position, name, "position") || !qor::CheckFinite(rotation, name, "rotation")) return;
    const Qorvik::Quat q = qor::ToUnitQuat(rotation);
    if (!CheckPlacement(*body->GetShape(), body->GetScale(), position, q, name)) return;
    world->system.SetPosition(Qorvik::BodyID(id), qor::ToVec3(position), q, activate != 0);
  });
}

void qor_body_set_linear_velocity(qor_world* world, uint32_t id, qor_vec3 velocity) {
  static constexpr char name[] = "qor_body_set_linear_velocity";
  qor::Call(name, [&] {
    Qorvik::Body* body = EnterBody(world, id, name);
    if (body == nullptr || !qor::CheckFinite(velocity, name, "velocity")) return;
    if (Qorvik::MotionProperties* mp = body->GetMotionProperties()) mp->SetLinearVelocity(qor::ToVec3(velocity));
    Wake(world, body);
  });
}

void qor_body_set_angular_velocity(qor_world* world, uint32_t id, qor_vec3 velocity) {
  static constexpr char name[] = "qor_body_set_angular_velocity";
  qor::Call(name, [&] {
    Qorvik::Body* body = EnterBody(world, id, name);
    if (body == nullptr || !qor::CheckFinite(velocity, name, "velocity")) return;
    if (Qorvik::MotionProperties* mp = body->GetMotionProperties()) mp->SetAngularVelocity(qor::ToVec3(velocity));
    Wake(world, body);
  });
}

void qor_body_add_force(qor_world* world, uint32_t id, qor_vec3 force) {
  static constexpr char name[] = "qor_body_add_force";
  qor::Call(name, [&] {
    Qorvik::Body* body = EnterDynamicBody(world, id, name);
    if (body == nullptr || !qor::CheckFinite(force, name, "force")) return;
    Wake(world, body);
    body->GetMotionProperties()->AddForce(qor::ToVec3(force));
  });
}

void qor_body_add_torque(qor_world* world, uint32_t id, qor_vec3 torque) {
  static constexpr char name[] = "qor_body_add_torque";
  qor::Call(name, [&] {
    Qorvik::Body* body = EnterDynamicBody(world, id, name);
    if (body == nullptr || !qor::CheckFinite(torque, name, "torque")) return;
    Wake(world, body);
    body->GetMotionProperties()->AddTorque(qor::ToVec3(torque));
  });
}

void qor_body_add_impulse(qor_world* world, uint32_t id, qor_vec3 impulse) {
  static constexpr char name[] = "qor_body_add_impulse";
  qor::Call(name, [&] {
    Qorvik::Body* body = EnterDynamicBody(world, id, name);
    if (body == nullptr || !qor::CheckFinite(impulse, name, "impulse")) return;
    Wake(world, body);
    Qorvik::MotionProperties* mp = body->GetMotionProperties();
    mp->SetLinearVelocity(mp->GetLinearVelocity() + qor::ToVec3(impulse) * mp->GetInverseMass());
  });
}

void qor_body_add_angular_impulse(qor_world* world, uint32_t id, qor_vec3 impulse) {
  static constexpr char name[] = "qor_body_add_angular_impulse";
  qor::Call(name, [&] {
    Qorvik::Body* body = EnterDynamicBody(world, id, name);
    if (body == nullptr || !qor::CheckFinite(impulse, name, "impulse")) return;
    Wake(world, body);
    Qorvik::MotionProperties* mp = body->GetMotionProperties();
    const Qorvik::Vec3 dw = mp->MultiplyWorldSpaceInverseInertiaByVector(body->GetRotation(), qor::ToVec3(impulse));
    mp->SetAngularVelocity(mp->GetAngularVelocity() + dw);
  });
}

// The point and the vector are checked on every body: a NaN is the
// caller's fault whatever the body, even where a body that is not dynamic
// is skipped silently.
void qor_body_add_force_at(qor_world* world, uint32_t id, qor_vec3 force, qor_vec3 point) {
  static constexpr char name[] = "qor_body_add_force_at";
  qor::Call(name, [&] {
    Qorvik::Body* body = EnterBody(world, id, name);
    if (body == nullptr || !qor::CheckFinite(force, name, "force") || !qor::CheckFinite(point, name, "point")) return;
    if (!body->IsDynamic()) return;
    Wake(world, body);
    Qorvik::MotionProperties* mp = body->GetMotionProperties();
    const Qorvik::Vec3 f = qor::ToVec3(force);
    mp->AddForce(f);
    mp->AddTorque((qor::ToVec3(point) - body->GetPosition()).Cross(f));
  });
}

void qor_body_add_impulse_at(qor_world* world, uint32_t id, qor_vec3 impulse, qor_vec3 point) {
  static constexpr char name[] = "qor_body_add_impulse_at";
  qor::Call(name, [&] {
    Qorvik::Body* body = EnterBody(world, id, name);
    if (body == nullptr || !qor::CheckFinite(impulse, name, "impulse") || !qor::CheckFinite(point, name, "point"))
      return;
    if (!body->IsDynamic()) return;
    Wake(world, body);
    Qorvik::MotionProperties* mp = body->GetMotionProperties();
    const Qorvik::Vec3 j = qor::ToVec3(impulse);
    mp->SetLinearVelocity(mp->GetLinearVelocity() + j * mp->GetInverseMass());
    const Qorvik::Vec3 arm = qor::ToVec3(point) - body->GetPosition();
    const Qorvik::Vec3 dw = mp->MultiplyWorldSpaceInverseInertiaByVector(body->GetRotation(), arm.Cross(j));
    mp->SetAngularVelocity(mp->GetAngularVelocity() + dw);
  });
}

void qor_body_set_motion_type(qor_world* world, uint32_t id, uint32_t motion_type, int activate) {
  static constexpr char name[] = "qor_body_set_motion_type";
  qor::Call(name, [&] {
    Qorvik::Body* body = EnterBody(world, id, name);
    if (body == nullptr) return;
    if (motion_type > 2) {
      qor::Err(qor::text::kMotionTypeUnknown);
      return;
    }
    if (motion_type != 0 && body->GetMotionProperties() == nullptr) {
      qor::Err(qor::text::kCreatedStatic);
      return;
    }
    // A body made kinematic never got a mass: as a dynamic one it would
    // push everything and be pushed by nothing.
    if (motion_type == 2 && body->GetMotionProperties()->GetMotionTypeAtCreation() == Qorvik::EMotionType::Kinematic) {
      qor::Err(qor::text::kCreatedKinematic);
      return;
    }
    body->SetMotionType(static_cast<Qorvik::EMotionType>(motion_type));
    if (motion_type == 2 && activate != 0) Wake(world, body);
  });
}

void qor_body_activate(qor_world* world, uint32_t id) {
  static constexpr char name[] = "qor_body_activate";
  qor::Call(name, [&] {
    if (EnterBody(world, id, name) != nullptr) world->system.ActivateBody(Qorvik::BodyID(id));
  });
}

void qor_body_deactivate(qor_world* world, uint32_t id) {
  static constexpr char name[] = "qor_body_deactivate";
  qor::Call(name, [&] {
    if (EnterBody(world, id, name) != nullptr) world->system.DeactivateBody(Qorvik::BodyID(id));
  });
}

}  // extern "C"
