// Bytes become eight bodies (motion type, mass, position, rotation,
// velocities) and a joint of each basic kind between two of them, built from
// settings the bytes choose: points and axes zero, parallel, NaN, infinite
// or anything up to ±1e6; limits inverted or equal; springs of frequency or
// stiffness; motors of every mode with bounds either way round; break
// thresholds. Then a run of operations: ticks of the joint driver, motor
// rewrites, warm-start resets, drawing, and state restores from the bytes
// (short streams must report their failure). After every operation each
// joint passes `validate`, and while every input has been finite and within
// ±1000 every body, impulse and drawn point stays finite. That last holds for
// joints on bodies of their own: joints that share a body and disagree
// about where it belongs (anchors a million apart) fight with impulses
// that grow past any bound, as in any sequential-impulse solver, so then
// only validate and the sanitizers watch.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/BasicConstraints.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"
#include "physics/shapes/ConvexShapes.h"
#include "tests/fuzz/physics/fuzz_reader.h"
#include "tests/physics/constraint_driver.h"

using namespace Qorvik;

namespace {

[[noreturn]] void Fail(const char* what, const std::string& why = std::string()) {
  std::fprintf(stderr, "basic constraints fuzz: %s %s\n", what, why.c_str());
  std::abort();
}

// Inputs up to this size keep the finite guarantee. Anchors a million apart
// do not: a hinge that must pull a point 10^4 from its body's centre onto
// its anchor, with its angle limits inverted, drives its impulses past the
// float range within a few ticks once the velocities hit the speed limits.
constexpr float cTameLimit = 1000.0f;

struct Fuzz {
  explicit Fuzz(const uint8_t* data, size_t size) : in(data, size) {}

  physics_fuzz::Reader in;
  BodyManager bodies;
  Body* body[8] = {};
  bool shared = false;  // joints may share bodies
  int nextPair = 0;
  std::vector<Ref<Constraint>> held;
  std::vector<Constraint*> joints;
  HingeConstraint* hinge = nullptr;
  bool tame = true;  // every input so far finite and within ±cTameLimit

  float Signed(float unit) { return float(int8_t(in.Byte())) * unit; }
  float Fraction() { return float(in.Byte()) / 255.0f; }

  // A value within ±1e6 on a scale the bytes pick, or (rarely) anything.
  float Value() {
    const uint8_t kind = in.Byte();
    if (kind < 250) {
      static const float cScales[] = {1.0f / 64.0f, 1.0f / 8.0f, 1.0f, 100.0f, 7812.5f};  // 128 × 7812.5 = 1e6
      const float v = Signed(cScales[kind % 5]);
      if (std::fabs(v) > cTameLimit) tame = false;
      return v;
    }
    const float raw = kind == 250 ? std::numeric_limits<float>::quiet_NaN()
                      : kind == 251 ? std::numeric_limits<float>::infinity()
                                    : in.Float();
    if (!(std::fabs(raw) <= cTameLimit)) tame = false;
    return raw;
  }
  Vec3 Vector() {
    switch (in.Byte() % 8) {
      case 0: return Vec3::sZero();
      case 1: return Vec3(1, 0, 0);
      case 2: return Vec3(0, 0, 1);
      default: {
        const float x = Value(), y = Value(), z = Value();
        return Vec3(x, y, z);
      }
    }
  }
  Quat Rotation() {
    const float x = Signed(1), y = Signed(1), z = Signed(1), w = Signed(1);
    const Quat q(x, y, z, w);
    return q.LengthSq() > 0.0f ? q.Normalized() : Quat::sIdentity();
  }
  // Two different bodies: a joint of a body to itself can never change what
  // it measures, so its impulse grows without bound (its creator refuses it).
  // Without sharing each joint gets a pair of its own, in either order.
  std::pair<Body*, Body*> PickPair() {
    if (!shared) {
      const int first = 2 * nextPair++;
      if (in.Byte() & 1) return {body[first], body[first + 1]};
      return {body[first + 1], body[first]};
    }
    const uint8_t i = in.Byte() % 8, j = (i + 1 + in.Byte() % 7) % 8;
    return {body[i], body[j]};
  }
  void ReadHeader(ConstraintSettings& s) {
    s.mSpace = EConstraintSpace(in.Byte() % 3);
    s.mBreakThreshold = in.Byte() < 32 ? Fraction() * 50.0f : 1.0e30f;
  }
  SpringSettings Spring() {
    SpringSettings s;
    const uint8_t kind = in.Byte() % 4;
    if (kind == 1) s.mFrequency = Fraction() * 30.0f;
    if (kind >= 2) s.mStiffness = Fraction() * 2000.0f;
    if (kind == 3) s.mFrequency = Fraction() * 30.0f;
    s.mDamping = Signed(1.0f / 16.0f);
    return s;
  }
  MotorSettings Motor() {
    MotorSettings m;
    m.mMode = in.Byte() % 4;
    m.mSpring = Spring();
    m.mMinTorque = Value();
    m.mMaxTorque = Value();
    m.mMinForce = Value();
    m.mMaxForce = Value();
    m.mTargetVelocity = Signed(1.0f / 8.0f);
    m.mTargetPosition = Signed(1.0f / 16.0f);
    m.mFlag = in.Byte();
    return m;
  }
};

void MakeBodies(Fuzz& f) {
  f.bodies.Init(8);
  f.shared = f.in.Byte() & 1;
  if (f.shared) f.tame = false;
  for (Body*& body : f.body) {
    const EMotionType type = EMotionType(f.in.Byte() % 3);
    const Vec3 half(0.1f + f.Fraction(), 0.1f + f.Fraction(), 0.1f + f.Fraction());
    const Vec3 position(f.Signed(1.0f / 16.0f), f.Signed(1.0f / 16.0f), f.Signed(1.0f / 16.0f));
    BodyCreationSettings s(new BoxShape(half, 0.0f, 1000.0f), position, f.Rotation(), type, 0);
    s.mMassOverride = std::pow(10.0f, f.Signed(2.0f / 128.0f));  // 0.01 to 100
    body = f.bodies.AllocateBody(s);
    if (body == nullptr || !f.bodies.AddBody(body)) Fail("body not created");
    if (MotionProperties* mp = body->GetMotionProperties()) {
      mp->SetLinearVelocity(Vec3(f.Signed(1.0f / 16.0f), f.Signed(1.0f / 16.0f), f.Signed(1.0f / 16.0f)));
      mp->SetAngularVelocity(Vec3(f.Signed(1.0f / 16.0f), f.Signed(1.0f / 16.0f), f.Signed(1.0f / 16.0f)));
    }
  }
}

void MakeJoints(Fuzz& f) {
  auto add = [&f](Constraint* joint) {
    f.held.push_back(joint);
    f.joints.push_back(joint);
  };
  {
    FixedConstraintSettings s;
    f.ReadHeader(s);
    s.mAutoDetectPoint = f.in.Byte() & 1;
    s.mPoint1 = f.Vector();
    s.mPoint2 = f.Vector();
    const auto [a, b] = f.PickPair();
    add(new FixedConstraint(*a, *b, s));
  }
  {
    PointConstraintSettings s;
    f.ReadHeader(s);
    s.mPoint1 = f.Vector();
    s.mPoint2 = f.Vector();
    const auto [a, b] = f.PickPair();
    add(new PointConstraint(*a, *b, s));
  }
  {
    DistanceConstraintSettings s;
    f.ReadHeader(s);
    s.mPoint1 = f.Vector();
    s.mPoint2 = f.Vector();
    s.mMinDistance = f.Signed(1.0f / 16.0f);
    s.mMaxDistance = f.Signed(1.0f / 16.0f);
    s.mSpring = f.Spring();
    const auto [a, b] = f.PickPair();
    add(new DistanceConstraint(*a, *b, s));
  }
  {
    HingeConstraintSettings s;
    f.ReadHeader(s);
    s.mPoint1 = f.Vector();
    s.mPoint2 = f.Vector();
    s.mHingeAxis1 = f.Vector();
    s.mHingeAxis2 = f.in.Byte() & 1 ? s.mHingeAxis1 : f.Vector();
    s.mNormalAxis1 = f.in.Byte() & 1 ? s.mHingeAxis1 : f.Vector();  // parallel to the axis, or anything
    s.mNormalAxis2 = f.Vector();
    s.mLimitsMin = f.Signed(1.0f / 32.0f);
    s.mLimitsMax = f.Signed(1.0f / 32.0f);
    s.mLimitsSpring = f.Spring();
    s.mMaxFrictionTorque = f.Fraction() * 20.0f;
    s.mMotor = f.Motor();
    const auto [a, b] = f.PickPair();
    f.hinge = new HingeConstraint(*a, *b, s);
    add(f.hinge);
  }
}

void CheckAll(const Fuzz& f) {
  for (const Constraint* joint : f.joints) {
    std::string why;
    bool ok = true;
    switch (joint->GetSubType()) {
      case EConstraintSubType::Fixed: ok = validate(static_cast<const FixedConstraint&>(*joint), &why); break;
      case EConstraintSubType::Point: ok = validate(static_cast<const PointConstraint&>(*joint), &why); break;
      case EConstraintSubType::Distance: ok = validate(static_cast<const DistanceConstraint&>(*joint), &why); break;
      case EConstraintSubType::Hinge: ok = validate(static_cast<const HingeConstraint&>(*joint), &why); break;
      default: break;
    }
    if (!ok) Fail("validate", why);
  }
  if (!f.tame) return;
  for (const Body* body : f.body) {
    if (!body->GetPosition().IsFinite() || !body->GetRotation().IsFinite()) Fail("pose not finite");
    if (const MotionProperties* mp = body->GetMotionProperties())
      if (!mp->GetLinearVelocity().IsFinite() || !mp->GetAngularVelocity().IsFinite()) Fail("velocity not finite");
  }
  for (const Constraint* joint : f.joints)
    if (!joint->GetTotalLambdaPosition().IsFinite() || !joint->GetTotalLambdaRotation().IsFinite())
      Fail("impulse not finite");
  if (!std::isfinite(f.hinge->ComputeCurrentAngle())) Fail("hinge angle not finite");
}

// Counts what is drawn and checks, while the input is tame, that it is finite.
class CheckingRenderer : public DebugRenderer {
 public:
  explicit CheckingRenderer(bool tame) : mTame(tame) {}
  void DrawLine(const Vec3& a, const Vec3& b, Color) override {
    if (mTame && (!a.IsFinite() || !b.IsFinite())) Fail("drawn line not finite");
  }
  void DrawTriangle(const Vec3&, const Vec3&, const Vec3&, Color, ECastShadow) override {}
  void DrawText3D(const Vec3&, const std::string&, Color, float) override {}

 private:
  bool mTame;
};

// A joint's state from the bytes: a stream as long as the joint's own state
// reads back; a shorter one must report its failure.
void Restore(Fuzz& f, Constraint& joint) {
  StreamOutBuffer out;
  joint.SaveState(out);
  const size_t size = out.GetData().size();
  const bool truncated = (f.in.Byte() & 7) == 0;
  std::vector<uint8_t> bytes(truncated ? f.in.Byte() % size : size);
  for (uint8_t& b : bytes) b = f.in.Byte();
  StreamInBuffer in(bytes.data(), bytes.size());
  joint.RestoreState(in);
  if (in.IsFailed() != truncated)
    Fail(truncated ? "a short state stream read as whole" : "a whole state stream failed");
  // The impulses now are whatever the bytes held.
  StreamOutBuffer again;
  joint.SaveState(again);
  for (size_t i = 2; i + 4 <= again.GetData().size(); i += 4) {
    float v;
    std::memcpy(&v, again.GetData().data() + i, 4);
    if (!(std::fabs(v) <= cTameLimit)) f.tame = false;
  }
  if (again.GetData().size() != size) Fail("state size changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz f(data, size);
  MakeBodies(f);
  MakeJoints(f);
  CheckAll(f);
  PhysicsSettings settings;
  for (int op = 0; op < 48 && f.in.Left() > 0; ++op) {
    switch (f.in.Byte() % 8) {
      case 0:
      case 1:
      case 2: physics_test::StepJoints(f.bodies, f.joints, settings); break;
      case 3: f.hinge->mMotor = f.Motor(); break;
      case 4: f.joints[f.in.Byte() % 4]->ResetWarmStart(); break;
      case 5: {
        CheckingRenderer renderer(f.tame);
        for (const Constraint* joint : f.joints) {
          joint->DrawConstraint(&renderer);
          joint->DrawConstraintLimits(&renderer);
        }
        break;
      }
      case 6: Restore(f, *f.joints[f.in.Byte() % 4]); break;
      default: {
        // Off and on again, or a tick in one substep of a different length.
        Constraint* joint = f.joints[f.in.Byte() % 4];
        joint->SetEnabled(!joint->GetEnabled());
        physics_test::StepJoints(f.bodies, f.joints, settings, f.Fraction() * 0.1f);
      }
    }
    CheckAll(f);
  }
  return 0;
}
