// The qor_constraint_ functions: one flat settings record for the six joint
// kinds, creation in its order of checks, destruction through the world
// that made the joint, the enabled switch and the motor of hinges and
// sliders; and the one table of the three joint numberings.
#include <cmath>
#include <cstring>
#include <new>

#include "physics/api/QorInternal.h"
#include "physics/api/QorJointTypes.h"
#include "physics/constraints/BasicConstraints.h"

using namespace Qorvik;

namespace qor {

// The flat type is the index; the engine's sub-type and the scene
// description's joint type beside it. The cone has no scene type.
const JointKind kJointKinds[kNumJointKinds] = {
    {EConstraintSubType::Fixed, 0u},
    {EConstraintSubType::Point, 3u},
    {EConstraintSubType::Distance, 4u},
    {EConstraintSubType::Hinge, 1u},
    {EConstraintSubType::Slider, 2u},
    {EConstraintSubType::Cone, kNoSceneJointType},
};

uint32_t FlatTypeOfSceneJoint(uint32_t sceneType) {
  for (uint32_t t = 0; t < kNumJointKinds; ++t)
    if (sceneType != kNoSceneJointType && kJointKinds[t].sceneType == sceneType) return t;
  return 0;  // an unknown description type is welded
}

void FillMotor(MotorSettings& motor, const qor_motor_settings& flat) {
  motor.mMode = flat.mode == 1u   ? MotorSettings::cVelocity
                : flat.mode == 2u ? MotorSettings::cPosition
                                  : MotorSettings::cOff;
  motor.mSpring.mFrequency = flat.spring_frequency;
  motor.mSpring.mDamping = flat.spring_damping;
  motor.mSpring.mStiffness = flat.spring_stiffness;
  // 0 means "keep the range"; a NaN compares unequal and is copied.
  if (flat.max_force != 0.0f) {
    motor.mMinForce = flat.min_force;
    motor.mMaxForce = flat.max_force;
  }
  if (flat.max_torque != 0.0f) {
    motor.mMinTorque = flat.min_torque;
    motor.mMaxTorque = flat.max_torque;
  }
  motor.mTargetVelocity = flat.target_velocity;
  motor.mTargetPosition = flat.target_position;
  motor.mFlag = flat.flag != 0u ? 1 : 0;
}

namespace {

// A target, bound or spring value that is not finite would reach every
// velocity the motor touches; the caller hears which field it was.
bool CheckMotor(const qor_motor_settings& m, const char* fn) {
  const struct {
    float value;
    const char* name;
  } fields[] = {
      {m.spring_frequency, "spring_frequency"}, {m.spring_damping, "spring_damping"},
      {m.spring_stiffness, "spring_stiffness"}, {m.min_force, "min_force"},
      {m.max_force, "max_force"},               {m.min_torque, "min_torque"},
      {m.max_torque, "max_torque"},             {m.target_velocity, "target_velocity"},
      {m.target_position, "target_position"},
  };
  for (const auto& f : fields)
    if (!CheckFinite(f.value, fn, f.name)) return false;
  return true;
}

// What each joint kind reads of the record, checked before anything is
// built: a NaN anchor or axis would make an inert joint, crossed limits a
// joint that fights itself. Axes of zero length keep their fallbacks.
bool CheckJointSettings(const qor_constraint_settings& s, const char* fn) {
  const uint32_t t = s.type;
  const bool points = t == 1 || t == 2 || t == 3 || t == 5;
  const bool axes = t == 3 || t == 4 || t == 5;
  const bool normals = t == 3 || t == 4;
  const bool limits = t == 3 || t == 4;
  const bool spring = t == 2 || t == 3 || t == 4;
  if (points && (!CheckFinite(s.point1, fn, "point1") || !CheckFinite(s.point2, fn, "point2"))) return false;
  if (axes && (!CheckFinite(s.axis1, fn, "axis1") || !CheckFinite(s.axis2, fn, "axis2"))) return false;
  if (normals && (!CheckFinite(s.normal1, fn, "normal1") || !CheckFinite(s.normal2, fn, "normal2"))) return false;
  if (limits) {
    if (!CheckFinite(s.limit_min, fn, "limit_min") || !CheckFinite(s.limit_max, fn, "limit_max")) return false;
    if (s.limit_min > s.limit_max) {
      Err(text::kLimitOrder, fn, double(s.limit_min), double(s.limit_max));
      return false;
    }
    if (!CheckNonNegative(s.max_friction, fn, "max_friction")) return false;
  }
  if (t == 2) {
    if (!CheckFinite(s.min_distance, fn, "min_distance") || !CheckFinite(s.max_distance, fn, "max_distance"))
      return false;
    // A negative distance is the one at creation, known only then.
    if (s.min_distance >= 0.0f && s.max_distance >= 0.0f && s.min_distance > s.max_distance) {
      Err(text::kDistanceOrder, fn, double(s.min_distance), double(s.max_distance));
      return false;
    }
  }
  if (spring && (!CheckFinite(s.spring_frequency, fn, "spring_frequency") ||
                 !CheckFinite(s.spring_damping, fn, "spring_damping") ||
                 !CheckFinite(s.spring_stiffness, fn, "spring_stiffness")))
    return false;
  if (t == 5 && !CheckNonNegative(s.half_cone_angle, fn, "half_cone_angle")) return false;
  if (limits && !CheckMotor(s.motor, fn)) return false;
  return true;
}

// The engine motor of a joint made here: off, no spring, the widest ranges,
// then whatever the record asks for.
MotorSettings MotorFrom(const qor_motor_settings& flat) {
  MotorSettings motor;
  motor.mMode = MotorSettings::cOff;
  motor.mSpring = SpringSettings();
  motor.mMinForce = motor.mMinTorque = -1.0e30f;
  motor.mMaxForce = motor.mMaxTorque = 1.0e30f;
  motor.mTargetVelocity = motor.mTargetPosition = 0.0f;
  motor.mFlag = 0;
  FillMotor(motor, flat);
  return motor;
}

SpringSettings SpringFrom(const qor_constraint_settings& s) {
  SpringSettings spring;
  spring.mFrequency = s.spring_frequency;
  spring.mDamping = s.spring_damping;
  spring.mStiffness = s.spring_stiffness;
  return spring;
}

template <class Settings>
void FillHeader(Settings& out, const qor_constraint_settings& s) {
  out.mSpace = EConstraintSpace::World;
  out.mBreakThreshold = s.break_threshold;
  out.mUserData = s.user_data;
}

Constraint* Build(Body& b1, Body& b2, const qor_constraint_settings& s) {
  switch (s.type) {
    case 0: {
      FixedConstraintSettings f;
      FillHeader(f, s);
      f.mAutoDetectPoint = true;
      return new FixedConstraint(b1, b2, f);
    }
    case 1: {
      PointConstraintSettings p;
      FillHeader(p, s);
      p.mPoint1 = ToVec3(s.point1);
      p.mPoint2 = ToVec3(s.point2);
      return new PointConstraint(b1, b2, p);
    }
    case 2: {
      DistanceConstraintSettings d;
      FillHeader(d, s);
      d.mPoint1 = ToVec3(s.point1);
      d.mPoint2 = ToVec3(s.point2);
      d.mMinDistance = s.min_distance;
      d.mMaxDistance = s.max_distance;
      d.mSpring = SpringFrom(s);
      return new DistanceConstraint(b1, b2, d);
    }
    case 3: {
      HingeConstraintSettings h;
      FillHeader(h, s);
      h.mPoint1 = ToVec3(s.point1);
      h.mPoint2 = ToVec3(s.point2);
      h.mHingeAxis1 = ToUnitVec3(s.axis1, Vec3::sAxisY());
      h.mHingeAxis2 = ToUnitVec3(s.axis2, Vec3::sAxisY());
      h.mNormalAxis1 = ToUnitVec3(s.normal1, Vec3::sAxisX());
      h.mNormalAxis2 = ToUnitVec3(s.normal2, Vec3::sAxisX());
      h.mLimitsMin = s.limit_min;
      h.mLimitsMax = s.limit_max;
      h.mLimitsSpring = SpringFrom(s);
      h.mMaxFrictionTorque = s.max_friction;
      h.mMotor = MotorFrom(s.motor);
      return new HingeConstraint(b1, b2, h);
    }
    case 4: {
      SliderConstraintSettings sl;
      FillHeader(sl, s);
      sl.mAutoDetectPoint = true;
      sl.mSliderAxis1 = ToUnitVec3(s.axis1, Vec3::sAxisX());
      sl.mSliderAxis2 = ToUnitVec3(s.axis2, Vec3::sAxisX());
      sl.mNormalAxis1 = ToUnitVec3(s.normal1, Vec3::sAxisY());
      sl.mNormalAxis2 = ToUnitVec3(s.normal2, Vec3::sAxisY());
      sl.mLimitsMin = s.limit_min;
      sl.mLimitsMax = s.limit_max;
      sl.mLimitsSpring = SpringFrom(s);
      sl.mMaxFrictionForce = s.max_friction;
      sl.mMotor = MotorFrom(s.motor);
      return new SliderConstraint(b1, b2, sl);
    }
    default: {
      ConeConstraintSettings c;
      FillHeader(c, s);
      c.mPoint1 = ToVec3(s.point1);
      c.mPoint2 = ToVec3(s.point2);
      c.mTwistAxis1 = ToUnitVec3(s.axis1, Vec3::sAxisX());
      c.mTwistAxis2 = ToUnitVec3(s.axis2, Vec3::sAxisX());
      c.mHalfConeAngle = s.half_cone_angle;
      return new ConeConstraint(b1, b2, c);
    }
  }
}

MotorSettings* MotorOf(Constraint* c) {
  if (auto* h = dynamic_cast<HingeConstraint*>(c)) return &h->mMotor;
  if (auto* s = dynamic_cast<SliderConstraint*>(c)) return &s->mMotor;
  return nullptr;
}

Constraint* ToConstraint(qor_constraint* c) { return reinterpret_cast<Constraint*>(c); }
const Constraint* ToConstraint(const qor_constraint* c) { return reinterpret_cast<const Constraint*>(c); }

// A joint pointer of a live joint made here, with its world; false after
// reporting one that is not (destroyed, with its body or its world).
bool Known(const Constraint* c, const char* fn, qor_world** owner = nullptr) {
  if (IsOwned(c, OwnedKind::Constraint, owner)) return true;
  Err(text::kUnknownConstraint, fn);
  return false;
}

// The guard of the calls that change a joint without its world: the world
// that made it, while that world steps or draws.
bool OwnerRefuses(const Constraint* c, const char* fn) {
  qor_world* owner = nullptr;
  if (!Known(c, fn, &owner)) return true;
  return owner != nullptr && !EnterWorld(owner, fn);
}

// Centre-of-mass poses of the two bodies for a joint's construction.
struct Pose {
  Vec3 position;
  Quat rotation;
};
struct Poses {
  Pose body1, body2;
};

// Puts the bodies at the poses for the joint's constructor and back again,
// bit for bit, however the construction ends.
class PosesForConstruction {
 public:
  PosesForConstruction(Body& b1, Body& b2, const Poses* poses)
      : b1_(b1), b2_(b2), kept1_{b1.GetPosition(), b1.GetRotation()}, kept2_{b2.GetPosition(), b2.GetRotation()} {
    if (poses == nullptr) return;
    active_ = true;
    b1.SetPosition(poses->body1.position);
    b1.SetRotation(poses->body1.rotation);
    b2.SetPosition(poses->body2.position);
    b2.SetRotation(poses->body2.rotation);
  }
  ~PosesForConstruction() {
    if (!active_) return;
    // Body 2 first: when both are one body, body 1's pose is the one kept.
    b2_.SetPosition(kept2_.position);
    b2_.SetRotation(kept2_.rotation);
    b1_.SetPosition(kept1_.position);
    b1_.SetRotation(kept1_.rotation);
  }
  PosesForConstruction(const PosesForConstruction&) = delete;
  PosesForConstruction& operator=(const PosesForConstruction&) = delete;

 private:
  Body& b1_;
  Body& b2_;
  Pose kept1_, kept2_;
  bool active_ = false;
};

// A recorded pose the joint can be built at: finite, with a rotation of
// unit length (it is taken bit for bit, not made unit).
bool CheckPose(const Pose& pose, const char* fn, const char* position, const char* rotation) {
  const qor_vec3 p = FromVec3(pose.position);
  const qor_quat q = FromQuat(pose.rotation);
  if (!CheckFinite(p, fn, position) || !CheckFinite(q, fn, rotation)) return false;
  if (std::fabs(pose.rotation.LengthSq() - 1.0f) <= 1.0e-3f) return true;
  Err(text::kBadQuat, fn, rotation, double(q.x), double(q.y), double(q.z), double(q.w));
  return false;
}

// Creation in its order of checks; with poses, the joint is built while the
// bodies stand there.
qor_constraint* CreateConstraint(const char* fn, qor_world* w, uint32_t bodyId1, uint32_t bodyId2,
                                 const qor_constraint_settings* s, const Poses* poses) {
  return Call(fn, static_cast<qor_constraint*>(nullptr), [&]() -> qor_constraint* {
    if (!EnterWorld(w, fn)) return nullptr;
    if (!s) {
      Err(text::kConstraintSettingsNull);
      return nullptr;
    }
    // 0 is a threshold too: the joint breaks at any impulse.
    if (!(s->break_threshold >= 0.0f) || !std::isfinite(s->break_threshold)) {
      Err(text::kBreakThreshold, double(s->break_threshold));
      return nullptr;
    }
    Body* b1 = GetBody(w, bodyId1, fn);
    if (!b1) return nullptr;
    if (bodyId2 == QOR_INVALID_BODY_ID) {
      Err(text::kBody2Missing);
      return nullptr;
    }
    Body* b2 = GetBody(w, bodyId2, fn);
    if (!b2) return nullptr;
    if (s->type >= kNumJointKinds) {
      Err(text::kConstraintType, s->type);
      return nullptr;
    }
    // A body that can move, joined to itself, would have its own constraint
    // parts push it from both sides; a static one joined to itself holds
    // nothing and moves nothing (the backend's stand-in for a joint it
    // could not bring back).
    if (b1 == b2 && b1->GetMotionProperties() != nullptr) {
      Err(text::kSameBody, fn);
      return nullptr;
    }
    if (!CheckJointSettings(*s, fn)) return nullptr;
    if (poses != nullptr && (!CheckPose(poses->body1, fn, "position1", "rotation1") ||
                             !CheckPose(poses->body2, fn, "position2", "rotation2")))
      return nullptr;
    // Room in the world's list first, so that running out of memory leaves
    // nothing half registered.
    w->constraints.reserve(w->constraints.size() + 1);
    Ref<Constraint> c;
    {
      PosesForConstruction standing(*b1, *b2, poses);
      c = Build(*b1, *b2, *s);
    }
    RegisterOwner(c.GetPtr(), w, OwnedKind::Constraint);
    w->system.AddConstraint(c.GetPtr());
    w->constraints.push_back(c);
    return reinterpret_cast<qor_constraint*>(c.GetPtr());
  });
}

}  // namespace
}  // namespace qor

using namespace qor;

extern "C" {

void qor_constraint_settings_init(qor_constraint_settings* s, uint32_t type) {
  if (!s) {
    Err(text::kNull, "qor_constraint_settings_init");
    return;
  }
  std::memset(s, 0, sizeof(*s));
  s->type = type;
  s->axis1 = s->axis2 = qor_vec3{0.0f, 1.0f, 0.0f};
  s->normal1 = s->normal2 = qor_vec3{1.0f, 0.0f, 0.0f};
  s->limit_min = -3.1415927f;
  s->limit_max = 3.1415927f;
  s->min_distance = -1.0f;
  s->max_distance = -1.0f;
  s->half_cone_angle = 0.5f;
  s->break_threshold = 1.0e30f;
  s->spring_damping = 1.0f;
  s->motor.spring_damping = 1.0f;
}

qor_constraint* qor_constraint_create(qor_world* w, uint32_t bodyId1, uint32_t bodyId2,
                                      const qor_constraint_settings* s) {
  return CreateConstraint("qor_constraint_create", w, bodyId1, bodyId2, s, nullptr);
}

qor_constraint* qor_constraint_create_at(qor_world* w, uint32_t bodyId1, uint32_t bodyId2,
                                         const qor_constraint_settings* s, qor_vec3 position1, qor_quat rotation1,
                                         qor_vec3 position2, qor_quat rotation2) {
  const Poses poses{{ToVec3(position1), Quat(rotation1.x, rotation1.y, rotation1.z, rotation1.w)},
                    {ToVec3(position2), Quat(rotation2.x, rotation2.y, rotation2.z, rotation2.w)}};
  return CreateConstraint("qor_constraint_create_at", w, bodyId1, bodyId2, s, &poses);
}

void qor_constraint_destroy(qor_world* w, qor_constraint* constraint) {
  static const char* const fn = "qor_constraint_destroy";
  Call(fn, [&] {
    if (!EnterWorld(w, fn)) return;
    if (!constraint) return;
    // Looked up before anything is asked of it: a pointer of another world,
    // or one destroyed already, is never read.
    for (size_t i = 0; i < w->constraints.size(); ++i) {
      if (w->constraints[i].GetPtr() == ToConstraint(constraint)) {
        DestroyListedConstraint(*w, i);
        return;
      }
    }
    Err(text::kForeignConstraint);
  });
}

int qor_constraint_is_broken(const qor_constraint* c) {
  if (!c || !Known(ToConstraint(c), "qor_constraint_is_broken")) return 0;
  return ToConstraint(c)->IsBroken() ? 1 : 0;
}

void qor_constraint_set_enabled(qor_constraint* c, int enabled) {
  if (!c || OwnerRefuses(ToConstraint(c), "qor_constraint_set_enabled")) return;
  ToConstraint(c)->SetEnabled(enabled != 0);
}

qor_vec3 qor_constraint_get_total_lambda_position(const qor_constraint* c) {
  if (!c || !Known(ToConstraint(c), "qor_constraint_get_total_lambda_position")) return kZeroVec3;
  return FromVec3(ToConstraint(c)->GetTotalLambdaPosition());
}

void qor_constraint_set_motor(qor_constraint* c, const qor_motor_settings* m) {
  static const char* const fn = "qor_constraint_set_motor";
  if (!c || !m) {
    Err(text::kNull, fn);
    return;
  }
  if (OwnerRefuses(ToConstraint(c), fn)) return;
  MotorSettings* motor = MotorOf(ToConstraint(c));
  if (!motor) {
    Err(text::kNoMotor);
    return;
  }
  if (!CheckMotor(*m, fn)) return;
  FillMotor(*motor, *m);
}

}  // extern "C"
