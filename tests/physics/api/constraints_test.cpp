// The qor_constraint_ functions: the settings record's defaults, the order
// in which creation refuses, what each joint kind takes from the record,
// the motor's range rule, destruction only through the joint's own world,
// and the guard while the world steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "physics/api/QorJointTypes.h"
#include "physics/constraints/BasicConstraints.h"
#include "tests/physics/api/qor_test_world.h"

using namespace Qorvik;
using qor_test::QorWorldTest;

namespace {

// Each test starts with a static body at the origin and a dynamic one two units above it, and
// joins them through qor_constraint_create. The returned handle is cast to the engine's joint so
// that its fields can be compared with the settings record. A live joint sits in two lists, the
// engine's own and world_->constraints, and the tests check that creation and destruction keep
// both in step. Refusals are read from LastError, whose text outlives later successful calls, so
// tests clear it where silence or a fresh message matters.
class QorConstraints : public QorWorldTest {
 protected:
  void SetUp() override {
    QorWorldTest::SetUp();
    ground_ = AddBox(qor_vec3{0, 0, 0}, 0);
    door_ = AddBox(qor_vec3{0, 2, 0}, 2);
  }
  // Counts the engine's list. world_->constraints is checked separately, because a joint left in
  // just one of the two would be a fault.
  size_t Joints() const { return world_->system.GetConstraints().size(); }
  Qorvik::Body* Body(uint32_t id) const { return world_->system.GetBodyManager().TryGetBody(BodyID(id)); }
  // C and Q turn a handle into the engine joint and back. Both are plain casts of the same address
  // and take no reference.
  static Constraint* C(qor_constraint* c) { return reinterpret_cast<Constraint*>(c); }
  static qor_constraint* Q(Constraint* c) { return reinterpret_cast<qor_constraint*>(c); }

  uint32_t ground_ = 0;
  uint32_t door_ = 0;
};

}  // namespace

TEST_F(QorConstraints, SettingsInitDefaults) {
  qor_constraint_settings s;
  // The pattern exposes any field or reserved byte that the init leaves unwritten.
  std::memset(&s, 0xAB, sizeof(s));
  qor_constraint_settings_init(&s, 3);
  EXPECT_EQ(s.type, 3u);
  EXPECT_EQ(s.point1.x, 0.0f);
  EXPECT_EQ(s.axis1.y, 1.0f);
  EXPECT_EQ(s.axis2.y, 1.0f);
  EXPECT_EQ(s.normal1.x, 1.0f);
  EXPECT_EQ(s.normal2.x, 1.0f);
  // The limits are minus and plus pi, so together they span a full turn.
  EXPECT_EQ(s.limit_min, -3.1415927f);
  EXPECT_EQ(s.limit_max, 3.1415927f);
  // No real distance is negative, so -1 can mark a distance that the caller has not set.
  EXPECT_EQ(s.min_distance, -1.0f);
  EXPECT_EQ(s.max_distance, -1.0f);
  EXPECT_EQ(s.half_cone_angle, 0.5f);
  // The default is huge but finite, as it must be: creation refuses an infinite threshold.
  EXPECT_EQ(s.break_threshold, 1.0e30f);
  EXPECT_EQ(s.spring_damping, 1.0f);
  EXPECT_EQ(s.motor.spring_damping, 1.0f);
  EXPECT_EQ(s.motor.mode, 0u);
  EXPECT_EQ(s.motor.max_force, 0.0f);
  EXPECT_EQ(s.user_data, 0u);
  for (unsigned char b : s.reserved) EXPECT_EQ(b, 0);

  qor_constraint_settings_init(nullptr, 3);
  EXPECT_EQ(LastError(), "qor_constraint_settings_init: NULL");
}

TEST_F(QorConstraints, CreationRefusesInItsOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Flipping bit 24 keeps the low 24 bits of the door's id but yields an id that creation rejects
  // as invalid.
  const uint32_t stale = door_ ^ 0x01000000u;
  // Most rows have several things wrong at once, and the expected text names the one that is
  // checked first. Read downwards, they give the order: world, settings, break threshold, first
  // body, second body, type, motor fields. The third row, for example, has a stale id, no second
  // body and type 9, yet only its threshold of -1 is reported. A null expected text stands for the
  // invalid id message.
  struct Case {
    bool nullWorld;
    bool nullSettings;
    uint32_t id1, id2, type;
    float breakThreshold;
    float motorTarget;
    const char* expected;
  } cases[] = {
      {true, true, 0xFFFFFFFFu, 0xFFFFFFFFu, 9, nan, 0, "qor_constraint_create: NULL-Welt"},
      {false, true, stale, 0xFFFFFFFFu, 9, nan, 0, "qor_constraint_create: Settings NULL"},
      {false, false, stale, 0xFFFFFFFFu, 9, -1.0f, 0, "qor_constraint_create: break_threshold -1 ungueltig"},
      {false, false, stale, 0xFFFFFFFFu, 9, nan, 0, "qor_constraint_create: break_threshold nan ungueltig"},
      {false, false, stale, 0xFFFFFFFFu, 9, inf, 0, "qor_constraint_create: break_threshold inf ungueltig"},
      // a bad first body is reported before the unknown type
      {false, false, stale, door_, 6, 1e30f, 0, nullptr},
      {false, false, ground_, 0xFFFFFFFFu, 6, 1e30f, 0,
       "qor_constraint_create: body2 fehlt. Fuer einen Weltanker einen statischen Sensor-Koerper anlegen"},
      {false, false, ground_, stale, 6, 1e30f, 0, nullptr},
      {false, false, ground_, door_, 6, 1e30f, 0, "qor_constraint_create: Typ 6 unbekannt"},
      {false, false, ground_, door_, 3, 1e30f, nan, "qor_constraint_create: target_velocity nan ungueltig"},
  };
  // Built at run time because the id in the text depends on what door_ was given.
  const std::string badId = "qor_constraint_create: ungueltige BodyID 0x" + Hex8(stale);
  for (const Case& c : cases) {
    qor_constraint_settings s;
    qor_constraint_settings_init(&s, c.type);
    s.break_threshold = c.breakThreshold;
    s.motor.target_velocity = c.motorTarget;
    qor_clear_last_error();
    qor_constraint* made = qor_constraint_create(c.nullWorld ? nullptr : world_, c.id1, c.id2, c.nullSettings ? nullptr : &s);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(LastError(), c.expected ? std::string(c.expected) : badId) << c.id1 << " " << c.id2 << " " << c.type;
    // A refusal must leave no half-made joint behind in either list.
    EXPECT_EQ(Joints(), 0u);
    EXPECT_TRUE(world_->constraints.empty());
  }

  // 0 is a threshold, not a refusal; a successful call leaves the last error.
  qor_constraint_settings s;
  qor_constraint_settings_init(&s, 1);
  s.break_threshold = 0.0f;
  qor_constraint* c = qor_constraint_create(world_, ground_, door_, &s);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(C(c)->GetBreakThreshold(), 0.0f);
  // This text comes from the last row of the table above, as nothing has cleared it since.
  // Reordering the rows changes what has to be expected here.
  EXPECT_EQ(LastError(), "qor_constraint_create: target_velocity nan ungueltig");
}

TEST_F(QorConstraints, EachTypeBuildsItsJointWithTheFallbacks) {
  struct Case {
    uint32_t type;
    EConstraintSubType subType;
  } cases[] = {{0, EConstraintSubType::Fixed}, {1, EConstraintSubType::Point},   {2, EConstraintSubType::Distance},
               {3, EConstraintSubType::Hinge}, {4, EConstraintSubType::Slider}, {5, EConstraintSubType::Cone}};
  for (const Case& c : cases) {
    qor_constraint_settings s;
    qor_constraint_settings_init(&s, c.type);
    // Zero axes and normals cannot give a direction, so each joint has to use its own fallback.
    s.axis1 = s.axis2 = s.normal1 = s.normal2 = qor_vec3{0, 0, 0};
    s.point1 = qor_vec3{5, 0, 0};
    s.point2 = qor_vec3{7, 0, 0};
    // Every byte is different, so a value cut to 32 bits or with its halves swapped would be
    // noticed.
    s.user_data = 0x1122334455667788ull;
    Constraint* j = C(qor_constraint_create(world_, ground_, door_, &s));
    ASSERT_NE(j, nullptr) << c.type;
    EXPECT_EQ(j->GetSubType(), c.subType);
    EXPECT_EQ(j->GetUserData(), 0x1122334455667788ull);
    EXPECT_EQ(world_->constraints.back().GetPtr(), j);
    EXPECT_EQ(world_->system.GetConstraints().back().GetPtr(), j);
    // The casts pick the checks for one joint kind and give null for the others. Fixed, point and
    // distance joints get only the common checks above.
    if (auto* h = dynamic_cast<HingeConstraint*>(j)) {
      EXPECT_EQ(h->GetLocalHingeAxis1(), Vec3(0, 1, 0));
      EXPECT_EQ(h->GetLocalNormalAxis2(), Vec3(1, 0, 0));
    }
    if (auto* sl = dynamic_cast<SliderConstraint*>(j)) {
      // The slider falls back to x for its axis and y for its normal, the reverse of the hinge.
      EXPECT_EQ(sl->GetLocalSliderAxis(), Vec3(1, 0, 0));
      EXPECT_EQ(sl->GetLocalNormalAxis(), Vec3(0, 1, 0));
      // the points are not read: the anchor sits between the bodies
      qor_constraint_settings plain;
      // The defaults leave the points at the origin while s has them at x = 5 and x = 7. Equal
      // anchors therefore prove that the points play no part.
      qor_constraint_settings_init(&plain, 4);
      auto* other = static_cast<SliderConstraint*>(C(qor_constraint_create(world_, ground_, door_, &plain)));
      EXPECT_EQ(other->GetLocalAnchor1(), sl->GetLocalAnchor1());
      EXPECT_EQ(other->GetLocalAnchor2(), sl->GetLocalAnchor2());
    }
    if (auto* cone = dynamic_cast<ConeConstraint*>(j)) {
      EXPECT_EQ(cone->GetLocalTwistAxis1(), Vec3(1, 0, 0));
    }
  }
  // Both lists hold seven joints by now, one for each of the six types and the extra slider.
  EXPECT_EQ(world_->system.GetConstraints().size(), world_->constraints.size());
}

TEST_F(QorConstraints, MotorRangeRuleAndRefusals) {
  qor_constraint_settings s;
  qor_constraint_settings_init(&s, 3);
  auto* hinge = static_cast<HingeConstraint*>(C(qor_constraint_create(world_, ground_, door_, &s)));
  ASSERT_NE(hinge, nullptr);
  // The record's default max_force is 0, which does not mean a motor without strength: the
  // engine's own wide range stays in place.
  EXPECT_EQ(hinge->mMotor.mMinTorque, -1.0e30f);
  EXPECT_EQ(hinge->mMotor.mMaxForce, 1.0e30f);

  qor_motor_settings m{};
  m.mode = 1;
  m.spring_damping = 1.0f;
  m.target_velocity = 2.0f;
  m.min_force = -7.0f;  // not copied: its maximum is 0
  // The mode and target are taken over although the range is not, so a maximum of 0 skips only the
  // range.
  qor_constraint_set_motor(Q(hinge), &m);
  EXPECT_EQ(hinge->mMotor.mMode, MotorSettings::cVelocity);
  EXPECT_EQ(hinge->mMotor.mTargetVelocity, 2.0f);
  EXPECT_EQ(hinge->mMotor.mMinForce, -1.0e30f);
  EXPECT_EQ(hinge->mMotor.mMaxForce, 1.0e30f);

  m.mode = 2;
  m.min_force = -50.0f;
  // With a maximum above 0 both ends of the range are copied, the minimum of -50 included.
  m.max_force = 50.0f;
  // Any nonzero flag is stored as 1, so the 7 must not come through.
  m.flag = 7;
  qor_constraint_set_motor(Q(hinge), &m);
  EXPECT_EQ(hinge->mMotor.mMode, MotorSettings::cPosition);
  EXPECT_EQ(hinge->mMotor.mMinForce, -50.0f);
  EXPECT_EQ(hinge->mMotor.mMaxForce, 50.0f);
  EXPECT_EQ(hinge->mMotor.mFlag, 1);
  m.mode = 9;  // any other mode switches it off, not to position
  qor_constraint_set_motor(Q(hinge), &m);
  EXPECT_EQ(hinge->mMotor.mMode, MotorSettings::cOff);

  // A field that is not finite is refused by name and changes nothing.
  const MotorSettings before = hinge->mMotor;
  m.mode = 1;
  m.max_torque = std::numeric_limits<float>::infinity();
  qor_constraint_set_motor(Q(hinge), &m);
  EXPECT_EQ(LastError(), "qor_constraint_set_motor: max_torque inf ungueltig");
  EXPECT_EQ(hinge->mMotor.mMode, before.mMode);
  EXPECT_EQ(hinge->mMotor.mMaxTorque, before.mMaxTorque);

  qor_constraint_settings_init(&s, 1);
  Constraint* point = C(qor_constraint_create(world_, ground_, door_, &s));
  // Made finite again, so that the refusal below is about the joint's type and not about this
  // field.
  m.max_torque = 0.0f;
  qor_constraint_set_motor(Q(point), &m);
  EXPECT_EQ(LastError(), "qor_constraint_set_motor: dieser Constraint-Typ hat keinen Motor");
  qor_constraint_set_motor(nullptr, &m);
  EXPECT_EQ(LastError(), "qor_constraint_set_motor: NULL");
  qor_constraint_set_motor(Q(point), nullptr);
  EXPECT_EQ(LastError(), "qor_constraint_set_motor: NULL");

  // The silent ones.
  qor_clear_last_error();
  // Unlike set_motor, these accept a null joint without an error. The error is cleared first so
  // that the empty text afterwards means something.
  qor_constraint_set_enabled(nullptr, 1);
  EXPECT_EQ(qor_constraint_is_broken(nullptr), 0);
  const qor_vec3 zero = qor_constraint_get_total_lambda_position(nullptr);
  EXPECT_EQ(zero.x + zero.y + zero.z, 0.0f);
  EXPECT_EQ(LastError(), "");
  qor_constraint_set_enabled(Q(point), 0);
  EXPECT_FALSE(point->GetEnabled());
}

TEST_F(QorConstraints, DestroyOnlyThroughItsOwnWorld) {
  qor_constraint_settings s;
  qor_constraint_settings_init(&s, 3);
  Constraint* hinge = C(qor_constraint_create(world_, ground_, door_, &s));
  Constraint* keep = C(qor_constraint_create(world_, ground_, door_, &s));
  ASSERT_NE(hinge, nullptr);
  // The door is put to sleep so that waking it becomes visible: the refused destroy must leave it
  // asleep, the real one must wake it.
  world_->system.DeactivateBody(BodyID(door_));

  qor_world* other = qor_world_create(nullptr);
  qor_constraint_destroy(other, Q(hinge));
  EXPECT_EQ(LastError(), "qor_constraint_destroy: Constraint gehoert nicht zu dieser Welt");
  EXPECT_EQ(Joints(), 2u);
  EXPECT_EQ(Body(door_)->IsActive(), 0);  // untouched: not even woken
  qor_world_destroy(other);

  qor_constraint_destroy(world_, Q(hinge));
  EXPECT_EQ(Joints(), 1u);
  EXPECT_EQ(world_->constraints.size(), 1u);
  // The survivor is compared by address, since a count of 1 alone would not show which joint was
  // removed.
  EXPECT_EQ(world_->constraints[0].GetPtr(), keep);
  EXPECT_EQ(Body(door_)->IsActive(), 1);
  // The pointer is gone; a second destroy never reads it.
  qor_constraint_destroy(world_, Q(hinge));
  EXPECT_EQ(LastError(), "qor_constraint_destroy: Constraint gehoert nicht zu dieser Welt");
  EXPECT_EQ(Joints(), 1u);

  qor_clear_last_error();
  qor_constraint_destroy(world_, nullptr);
  EXPECT_EQ(LastError(), "");
  // The joint is live and valid here, so the missing world is the only thing to refuse.
  qor_constraint_destroy(nullptr, Q(keep));
  EXPECT_EQ(LastError(), "qor_constraint_destroy: NULL-Welt");
}

TEST_F(QorConstraints, GuardedWhileTheWorldSteps) {
  qor_constraint_settings s;
  qor_constraint_settings_init(&s, 3);
  Constraint* hinge = C(qor_constraint_create(world_, ground_, door_, &s));
  qor_motor_settings m{};
  // The joint starts with its motor off, so a set_motor that slipped past the guard would show up
  // as velocity mode at the end.
  m.mode = 1;
  m.target_velocity = 3.0f;
  world_->inStep = true;
  // The signature is the union of what the four calls need, and each lambda ignores the rest.
  struct Call {
    const char* name;
    void (*run)(qor_world*, qor_constraint*, const qor_constraint_settings*, const qor_motor_settings*, uint32_t,
                uint32_t);
  } calls[] = {
      {"qor_constraint_create",
       [](qor_world* w, qor_constraint*, const qor_constraint_settings* cs, const qor_motor_settings*, uint32_t a,
          uint32_t b) { EXPECT_EQ(qor_constraint_create(w, a, b, cs), nullptr); }},
      {"qor_constraint_destroy",
       [](qor_world* w, qor_constraint* c, const qor_constraint_settings*, const qor_motor_settings*, uint32_t, uint32_t) {
         qor_constraint_destroy(w, c);
       }},
      {"qor_constraint_set_enabled",
       [](qor_world*, qor_constraint* c, const qor_constraint_settings*, const qor_motor_settings*, uint32_t, uint32_t) {
         qor_constraint_set_enabled(c, 0);
       }},
      {"qor_constraint_set_motor",
       [](qor_world*, qor_constraint* c, const qor_constraint_settings*, const qor_motor_settings* mm, uint32_t,
          uint32_t) { qor_constraint_set_motor(c, mm); }},
  };
  for (const Call& call : calls) {
    qor_clear_last_error();
    // Destroy is refused as well, which is why the same hinge can serve the calls that follow it.
    call.run(world_, Q(hinge), &s, &m, ground_, door_);
    EXPECT_EQ(LastError(), Guarded(call.name));
  }
  world_->inStep = false;
  // One joint means that the refused creation added nothing and the refused destroy removed
  // nothing.
  EXPECT_EQ(Joints(), 1u);
  EXPECT_TRUE(hinge->GetEnabled());
  EXPECT_EQ(static_cast<HingeConstraint*>(hinge)->mMotor.mMode, MotorSettings::cOff);
}

TEST_F(QorConstraints, VelocityMotorTurnsTheHinge) {
  // A door on a vertical hinge through a static post, driven at 2 rad/s.
  qor_constraint_settings s;
  qor_constraint_settings_init(&s, 3);
  // The pivot is the door's own centre and the axis is vertical, so the door spins in place and
  // does not swing round the post.
  s.point1 = s.point2 = qor_vec3{0, 2, 0};
  s.axis1 = s.axis2 = qor_vec3{0, 1, 0};
  s.motor.mode = 1;
  s.motor.target_velocity = 2.0f;
  // Without gravity the motor is the only thing driving the door.
  qor_world_set_gravity(world_, qor_vec3{0, 0, 0});
  auto* hinge = static_cast<HingeConstraint*>(C(qor_constraint_create(world_, ground_, door_, &s)));
  ASSERT_NE(hinge, nullptr);
  // Thirty steps of 1/60 s make half a second, in which the door must reach the target of 2 rad/s
  // to within one percent.
  for (int i = 0; i < 30; ++i) qor_world_step(world_, 1.0f / 60.0f, 1);
  EXPECT_NEAR(Body(door_)->GetAngularVelocity().y, 2.0f, 0.02f);
  EXPECT_EQ(qor_constraint_is_broken(Q(hinge)), 0);
}

TEST_F(QorConstraints, JointNumberingsInOneTable) {
  // Scene numbers 1 to 4 stand for hinge, slider, point and distance, which the settings record
  // numbers 3, 4, 1 and 2. Any other number listed here, 0 and 0xFFFFFFFF included, gives 0, the
  // fixed joint.
  struct Case {
    uint32_t scene;
    uint32_t flat;
  } cases[] = {{1, 3}, {2, 4}, {3, 1}, {4, 2}, {0, 0}, {5, 0}, {0xFFFFFFFFu, 0}};
  for (const Case& c : cases) EXPECT_EQ(qor::FlatTypeOfSceneJoint(c.scene), c.flat) << c.scene;
  // The loop runs over the table's own count, so a kind added there is tested without a change
  // here. Its index must also be the type number that creation accepts.
  for (uint32_t t = 0; t < qor::kNumJointKinds; ++t) {
    qor_constraint_settings s;
    qor_constraint_settings_init(&s, t);
    Constraint* j = C(qor_constraint_create(world_, ground_, door_, &s));
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->GetSubType(), qor::kJointKinds[t].engine);
  }
}
