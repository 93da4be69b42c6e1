// What the joint fuzz targets share: values, vectors, rotations, springs and
// motors read from the bytes (zero, parallel, NaN, infinite or up to ±1e6),
// eight bodies of every motion type, a renderer that checks what is drawn,
// state restores from the bytes (short streams must report their failure),
// and the finite-while-tame check of bodies and impulses.
//
// "Tame" means every input so far was finite and within ±1000 and no two
// joints share a body: only then must every body, impulse and drawn point
// stay finite. Joints that share a body and disagree about where it belongs
// fight with impulses that grow past any bound, as in any sequential-impulse
// solver, so then only validate and the sanitizers watch.
#pragma once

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
#include "physics/constraints/JointDrives.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"
#include "physics/shapes/ConvexShapes.h"
#include "tests/fuzz/physics/fuzz_reader.h"
#include "tests/physics/constraint_driver.h"

namespace physics_fuzz {

using namespace Qorvik;

[[noreturn]] inline void JointFail(const char* what, const std::string& why = std::string()) {
  std::fprintf(stderr, "joint fuzz: %s %s\n", what, why.c_str());
  std::abort();
}

constexpr float cTameLimit = 1000.0f;

struct JointFuzz {
  JointFuzz(const uint8_t* data, size_t size) : in(data, size) {}

  Reader in;
  BodyManager bodies;
  Body* body[8] = {};
  bool shared = false;
  int nextPair = 0;
  std::vector<Ref<Constraint>> held;
  std::vector<Constraint*> joints;
  bool tame = true;

  float Signed(float unit) { return float(int8_t(in.Byte())) * unit; }
  float Fraction() { return float(in.Byte()) / 255.0f; }
  float Value() {
    const uint8_t kind = in.Byte();
    if (kind < 250) {
      static const float cScales[] = {1.0f / 64.0f, 1.0f / 8.0f, 1.0f, 100.0f, 7812.5f};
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
      case 2: return Vec3(0, 1, 0);
      case 3: return Vec3(0, 0, 1);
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
  // A limit on the side `side` (−1 a minimum, +1 a maximum or a half angle):
  // 0, ±π, the largest float that side means no limit, or a small value of
  // either sign (limits inverted or equal). The largest float on the wrong
  // side is left out: a minimum of 3.4e38 is violated by 3.4e38 and its
  // bias overflows, as any error that large would.
  float Bound(float side) {
    switch (in.Byte() % 8) {
      case 0: return 0.0f;
      case 1: return side * 3.1415927f;
      case 2: return side * 3.4028235e38f;
      default: return Signed(1.0f / 32.0f);
    }
  }
  // Two different bodies (a joint of a body to itself can never change what
  // it measures); without sharing each joint gets a pair of its own.
  std::pair<Body*, Body*> PickPair() {
    if (!shared) {
      const int first = 2 * (nextPair++ % 4);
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
    if (kind == 1 || kind == 3) s.mFrequency = Fraction() * 30.0f;
    if (kind >= 2) s.mStiffness = Fraction() * 2000.0f;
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
  void Add(Constraint* joint) {
    held.push_back(joint);
    joints.push_back(joint);
  }

  // Eight boxes of any motion type, mass 0.01 to 100, within ±8 of the origin.
  void MakeBodies() {
    bodies.Init(8);
    shared = in.Byte() & 1;
    if (shared) tame = false;
    for (Body*& b : body) {
      const EMotionType type = EMotionType(in.Byte() % 3);
      const Vec3 half(0.1f + Fraction(), 0.1f + Fraction(), 0.1f + Fraction());
      const Vec3 position(Signed(1.0f / 16.0f), Signed(1.0f / 16.0f), Signed(1.0f / 16.0f));
      BodyCreationSettings s(new BoxShape(half, 0.0f, 1000.0f), position, Rotation(), type, 0);
      s.mMassOverride = std::pow(10.0f, Signed(2.0f / 128.0f));
      b = bodies.AllocateBody(s);
      if (b == nullptr || !bodies.AddBody(b)) JointFail("body not created");
      if (MotionProperties* mp = b->GetMotionProperties()) {
        mp->SetLinearVelocity(Vec3(Signed(1.0f / 16.0f), Signed(1.0f / 16.0f), Signed(1.0f / 16.0f)));
        mp->SetAngularVelocity(Vec3(Signed(1.0f / 16.0f), Signed(1.0f / 16.0f), Signed(1.0f / 16.0f)));
      }
    }
  }

  // While tame: every pose, velocity and joint impulse finite.
  void CheckFinite() const {
    if (!tame) return;
    for (const Body* b : body) {
      if (!b->GetPosition().IsFinite() || !b->GetRotation().IsFinite()) JointFail("pose not finite");
      if (const MotionProperties* mp = b->GetMotionProperties())
        if (!mp->GetLinearVelocity().IsFinite() || !mp->GetAngularVelocity().IsFinite())
          JointFail("velocity not finite");
    }
    for (const Constraint* joint : joints)
      if (!joint->GetTotalLambdaPosition().IsFinite() || !joint->GetTotalLambdaRotation().IsFinite())
        JointFail("impulse not finite");
  }

  // The joint's state from the bytes: a stream as long as its own state
  // reads back; a shorter one must report its failure.
  void Restore(Constraint& joint) {
    StreamOutBuffer out;
    joint.SaveState(out);
    const size_t size = out.GetData().size();
    const bool truncated = (in.Byte() & 7) == 0;
    std::vector<uint8_t> bytes(truncated ? in.Byte() % size : size);
    for (uint8_t& b : bytes) b = in.Byte();
    StreamInBuffer stream(bytes.data(), bytes.size());
    joint.RestoreState(stream);
    if (stream.IsFailed() != truncated)
      JointFail(truncated ? "a short state stream read as whole" : "a whole state stream failed");
    StreamOutBuffer again;
    joint.SaveState(again);
    for (size_t i = 2; i + 4 <= again.GetData().size(); i += 4) {
      float v;
      std::memcpy(&v, again.GetData().data() + i, 4);
      if (!(std::fabs(v) <= cTameLimit)) tame = false;
    }
    if (again.GetData().size() != size) JointFail("state size changed");
  }

  // The operations a joint target runs from the bytes, `check` after each:
  // ticks, a new motor for the target's motored joint (`setMotor`), warm
  // starts reset, drawing, restores, and a joint switched off or on before a
  // tick in one substep of another length.
  template <typename SetMotor, typename Check>
  void RunOperations(SetMotor setMotor, Check check);
};

// Checks, while the input is tame, that what is drawn is finite.
class CheckingRenderer : public DebugRenderer {
 public:
  explicit CheckingRenderer(bool tame) : mTame(tame) {}
  void DrawLine(const Vec3& a, const Vec3& b, Color) override {
    if (mTame && (!a.IsFinite() || !b.IsFinite())) JointFail("drawn line not finite");
  }
  void DrawTriangle(const Vec3&, const Vec3&, const Vec3&, Color, ECastShadow) override {}
  void DrawText3D(const Vec3&, const std::string&, Color, float) override {}

 private:
  bool mTame;
};

template <typename SetMotor, typename Check>
void JointFuzz::RunOperations(SetMotor setMotor, Check check) {
  PhysicsSettings settings;
  for (int op = 0; op < 48 && in.Left() > 0; ++op) {
    switch (in.Byte() % 8) {
      case 0:
      case 1:
      case 2: physics_test::StepJoints(bodies, joints, settings); break;
      case 3: setMotor(Motor()); break;
      case 4: joints[in.Byte() % joints.size()]->ResetWarmStart(); break;
      case 5: {
        CheckingRenderer renderer(tame);
        for (const Constraint* joint : joints) {
          joint->DrawConstraint(&renderer);
          joint->DrawConstraintLimits(&renderer);
        }
        break;
      }
      case 6: Restore(*joints[in.Byte() % joints.size()]); break;
      default: {
        Constraint* joint = joints[in.Byte() % joints.size()];
        joint->SetEnabled(!joint->GetEnabled());
        physics_test::StepJoints(bodies, joints, settings, Fraction() * 0.1f);
      }
    }
    check();
  }
}

}  // namespace physics_fuzz
