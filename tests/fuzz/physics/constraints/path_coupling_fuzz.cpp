// Bytes become four bodies (motion type, mass, rotation: unit, zero, NaN or
// anything; velocities), a path spline of raw points, and a run of
// operations on a path, gear, rack-and-pinion and pulley joint built from
// raw settings: set-ups and solves with any dt, warm starts, position
// solves, saves, restores of the saved bytes cut short or overwritten,
// resets, drawing, path queries at raw fractions and positions, rebuilding
// a joint, detaching one. After every operation the saved state keeps its
// size and a detached or path-less joint leaves every body bit for bit as
// it was; while all input has been tame (no raw floats), each joint also
// passes `validate` (raw floats may overflow an error into an infinite bias).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/GearConstraint.h"
#include "physics/constraints/PathConstraint.h"
#include "physics/constraints/PulleyConstraint.h"
#include "physics/constraints/RackAndPinionConstraint.h"
#include "physics/core/CoreStreams.h"
#include "physics/shapes/ConvexShapes.h"
#include "tests/fuzz/physics/body_snapshot.h"
#include "tests/fuzz/physics/fuzz_reader.h"
#include "tests/physics/recording_renderer.h"

using namespace Qorvik;

namespace {

// Aborting is what makes the fuzzer record the input as a failure; `why` carries the text a
// validator filled in, and stays empty for the plain checks.
[[noreturn]] void Fail(const char* what, const std::string& why = std::string()) {
  std::fprintf(stderr, "path and coupling fuzz: %s %s\n", what, why.c_str());
  std::abort();
}

// Everything one input builds. Members are destroyed in reverse order, so the joints go before the
// path and the body manager whose bodies they refer to; keep `bodies` declared ahead of `joints`.
struct Fuzz {
  explicit Fuzz(const uint8_t* data, size_t size) : in(data, size) {}

  physics_fuzz::Reader in;
  BodyManager bodies;
  Body* body[4] = {};
  Ref<PathSpline> path;
  // The index is the joint kind used by `MakeJoint`, `sizes` and the main loop, so all of them
  // must keep this order.
  Ref<TwoBodyConstraint> joints[4];  // path, gear, rack, pulley
  // Goes from true to false and is never set back, because a raw value may live on in a body, a
  // joint or the path.
  bool tame = true;  // no raw float read so far
  uint32_t sizes[4] = {PathConstraint::cStateSize, GearConstraint::cStateSize, RackAndPinionConstraint::cStateSize,
                       PulleyConstraint::cStateSize};

  // The byte is taken as signed, so the result runs from -128 to 127 units; with a unit of 1/16
  // that is -8 to 7.9375.
  float Signed(float unit) { return float(int8_t(in.Byte())) * unit; }
  Vec3 Vector(float unit) {
    // Separate initialisers fix the order of the reads. As constructor arguments they could be
    // evaluated in any order, and the same input would decode differently between compilers.
    const float x = Signed(unit), y = Signed(unit), z = Signed(unit);
    return Vec3(x, y, z);
  }
  // A tame vector most of the time, raw floats otherwise.
  Vec3 AnyVector() {
    // An exhausted reader returns 0, which selects the raw branch: the vector is then zero, yet
    // `tame` is still cleared.
    if (in.Byte() % 4 != 0) return Vector(1.0f / 16.0f);
    tame = false;
    const float x = in.Float(), y = in.Float(), z = in.Float();
    return Vec3(x, y, z);
  }
  float AnyFloat(float unit) {
    if (in.Byte() % 4 != 0) return Signed(unit);
    tame = false;
    return in.Float();
  }
  Quat AnyRotation() {
    switch (in.Byte() % 4) {
      case 0: {
        const float x = Signed(1), y = Signed(1), z = Signed(1), w = Signed(1);
        const Quat q(x, y, z, w);
        // Four zero bytes have no direction to normalise, so they become the identity. This is
        // also the result once the input has run out, and it leaves `tame` set.
        return q.LengthSq() > 0.0f ? q.Normalized() : Quat::sIdentity();
      }
      // A zero quaternion still counts as tame, so `validate` has to hold for joints on such a
      // body.
      case 1: return Quat(0, 0, 0, 0);
      case 2: return Quat(0, 0, 0, 1);
      default: {
        tame = false;
        const float x = in.Float(), y = in.Float(), z = in.Float(), w = in.Float();
        return Quat(x, y, z, w);
      }
    }
  }
  // Two picks may return the same body, so a joint can connect a body to itself.
  Body& PickBody() { return *body[in.Byte() % 4]; }
};

void MakeBodies(Fuzz& f) {
  f.bodies.Init(4);
  for (Body*& body : f.body) {
    const EMotionType type = EMotionType(f.in.Byte() % 3);
    BodyCreationSettings s(new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.0f, 1000.0f), f.Vector(0.1f), Quat::sIdentity(),
                           type, 0);
    // Gives 0.1 to 25.6, never a zero mass.
    s.mMassOverride = 0.1f + float(f.in.Byte()) * 0.1f;
    s.mAllowedDOFs = f.in.Byte() & EAllowedDOFs::All;
    body = f.bodies.AllocateBody(s);
    if (body == nullptr || !f.bodies.AddBody(body)) Fail("body not created");
    // Creation gets the identity, and the chosen rotation, zero or NaN included, is set on the
    // finished body.
    body->SetRotation(f.AnyRotation());
    // A body without motion properties reads no velocity bytes, so its motion type also shifts how
    // the rest of the input is decoded.
    if (MotionProperties* mp = body->GetMotionProperties()) {
      mp->SetLinearVelocity(f.AnyVector());
      mp->SetAngularVelocity(f.AnyVector());
    }
  }
}

void MakePath(Fuzz& f) {
  // 0 to 5 is the number of points, so an empty spline occurs as well as the missing one that 6
  // stands for.
  const uint8_t count = f.in.Byte() % 7;
  if (count == 6) return;  // no path at all
  f.path = new PathSpline;
  for (uint8_t i = 0; i < count; ++i) {
    const Vec3 position = f.AnyVector(), tangent = f.AnyVector(), normal = f.AnyVector();
    f.path->AddPoint(position, tangent, normal);
  }
  f.path->SetLooping(f.in.Byte() & 1);
}

// Builds a joint of the given kind from the next bytes and stores it in its slot, replacing the
// one held there. The main loop relies on each slot being filled.
void MakeJoint(Fuzz& f, uint32_t kind) {
  Body& b1 = f.PickBody();
  Body& b2 = f.PickBody();
  const EConstraintSpace space = EConstraintSpace(f.in.Byte() % 2);
  switch (kind) {
    case 0: {
      PathConstraintSettings s;
      s.mPath = f.path;
      s.mPathPosition = f.AnyVector();
      s.mPathRotation = f.AnyRotation();
      s.mPathFraction = f.AnyFloat(0.1f);
      s.mMaxFrictionForce = f.AnyFloat(0.5f);
      s.mRotationMode = f.in.Byte() % 7;
      s.mPositionMotor.mMode = f.in.Byte() % 4;
      s.mPositionMotor.mTargetVelocity = f.AnyFloat(0.1f);
      s.mPositionMotor.mTargetPosition = f.AnyFloat(0.1f);
      // The two bounds are read independently, so the minimum may be above the maximum and either
      // may be negative.
      s.mPositionMotor.mMinForce = f.AnyFloat(1.0f);
      s.mPositionMotor.mMaxForce = f.AnyFloat(1.0f);
      s.mBreakThreshold = f.AnyFloat(1.0f);
      f.joints[0] = new PathConstraint(b1, b2, s);
      break;
    }
    case 1: {
      GearConstraintSettings s;
      s.mSpace = space;
      s.mHingeAxis1 = f.AnyVector();
      s.mHingeAxis2 = f.AnyVector();
      s.mRatio = f.AnyFloat(0.1f);
      s.mBreakThreshold = f.AnyFloat(1.0f);
      f.joints[1] = new GearConstraint(b1, b2, s);
      break;
    }
    case 2: {
      RackAndPinionConstraintSettings s;
      s.mSpace = space;
      s.mHingeAxis1 = f.AnyVector();
      s.mSliderAxis2 = f.AnyVector();
      s.mRatio = f.AnyFloat(0.1f);
      s.mBreakThreshold = f.AnyFloat(1.0f);
      f.joints[2] = new RackAndPinionConstraint(b1, b2, s);
      break;
    }
    default: {
      PulleyConstraintSettings s;
      s.mSpace = space;
      s.mPoint1 = f.AnyVector();
      s.mPoint2 = f.AnyVector();
      s.mFixedPoint1 = f.AnyVector();
      s.mFixedPoint2 = f.AnyVector();
      s.mRatio = f.AnyFloat(0.1f);
      // The lengths are also unordered: tame values run from -12.8 to 12.7 each.
      s.mMinLength = f.AnyFloat(0.1f);
      s.mMaxLength = f.AnyFloat(0.1f);
      s.mBreakThreshold = f.AnyFloat(1.0f);
      f.joints[3] = new PulleyConstraint(b1, b2, s);
    }
  }
}

// `validate` is overloaded on the concrete type, so the subtype picks the cast. The default may
// assume a pulley only because `MakeJoint` creates just these four kinds; a new kind needs its own
// case.
bool Validate(const Constraint& joint, std::string* why) {
  switch (joint.GetSubType()) {
    case EConstraintSubType::Path: return validate(static_cast<const PathConstraint&>(joint), why);
    case EConstraintSubType::Gear: return validate(static_cast<const GearConstraint&>(joint), why);
    case EConstraintSubType::RackAndPinion: return validate(static_cast<const RackAndPinionConstraint&>(joint), why);
    default: return validate(static_cast<const PulleyConstraint&>(joint), why);
  }
}

std::vector<uint8_t> Save(const Constraint& joint) {
  StreamOutBuffer out;
  joint.SaveState(out);
  return out.GetData();
}

// The poses and velocities of every body, as bytes.
std::vector<uint8_t> Snapshot(const Fuzz& f) { return physics_fuzz::BodySnapshot(f.body, 4); }

// Runs one operation on the joint. Nothing enforces the usual order, so a solve or warm start may
// come before any set-up.
void Operate(Fuzz& f, TwoBodyConstraint& joint, uint8_t op) {
  // Gives 0 to 0.1; a byte of 85 is 1/30, and 0 tests a zero step.
  float dt = float(f.in.Byte()) / 2550.0f;
  if (f.in.Byte() % 8 == 0) {
    f.tame = false;
    dt = f.in.Float();
  }
  switch (op % 9) {
    case 0: joint.SetupVelocityConstraint(dt); break;
    case 1: joint.WarmStartVelocityConstraint(float(f.in.Byte()) / 128.0f); break;
    case 2: joint.SolveVelocityConstraint(dt, f.in.Byte() & 1); break;
    case 3: joint.SolvePositionConstraint(dt, float(f.in.Byte()) / 255.0f); break;
    case 4: {
      // The saved bytes back, cut short or with a raw word written over.
      std::vector<uint8_t> bytes = Save(joint);
      const uint8_t how = f.in.Byte();
      // Removes at least one byte and may remove all. With 20 saved bytes and `how` 45, 45 % 20 is
      // 5 and 14 bytes remain.
      if (how & 1) bytes.resize(bytes.size() - 1 - how % bytes.size());
      // Applied after the cut, so both can happen; with neither bit set the restore is an exact
      // round trip. The raw word does not clear `tame`, so a joint must still pass `validate`
      // after a damaged restore.
      if (how & 2 && bytes.size() >= 4) {
        const uint32_t word = f.in.U32();
        // The offset is at most the size minus 4, which keeps the whole word inside the buffer.
        std::memcpy(bytes.data() + (how >> 2) % (bytes.size() - 3), &word, 4);
      }
      StreamInBuffer in(bytes.data(), bytes.size());
      joint.RestoreState(in);
      break;
    }
    case 5: joint.ResetWarmStart(); break;
    case 6: {
      physics_test::RecordingRenderer renderer;
      joint.DrawConstraint(&renderer);
      joint.DrawConstraintLimits(&renderer);
      break;
    }
    case 7: {
      joint.SetFrequency(f.AnyFloat(1.0f));
      joint.SetDamping(f.AnyFloat(0.1f));
      joint.SetRefreshEveryIteration(f.in.Byte() & 1);
      break;
    }
    default:
      // Queries the shared path whichever joint was picked, and does nothing when there is none.
      if (f.path != nullptr) {
        Vec3 p, t, n, b;
        f.path->GetPointOnPath(f.AnyFloat(0.05f), p, t, n, b);
        f.path->GetClosestPoint(f.AnyVector(), f.in.Byte());
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz f(data, size);
  MakeBodies(f);
  MakePath(f);
  for (uint32_t kind = 0; kind < 4; ++kind) MakeJoint(f, kind);
  bool detached[4] = {};
  while (f.in.Left() > 0) {
    const uint8_t op = f.in.Byte();
    // The low two bits pick the joint and the upper six the action: 253 is 63 * 4 + 1 and rebuilds
    // the gear, 249 detaches it, and values below 248 run an operation.
    const uint32_t kind = op % 4;
    TwoBodyConstraint& joint = *f.joints[kind];
    if (op >> 2 == 63) {
      // `joint` still refers to the replaced object after this, so the branch must not go on to
      // use it. The new joint is first checked after its next operation.
      MakeJoint(f, kind);
      detached[kind] = false;
      continue;
    }
    if (op >> 2 == 62) {
      joint.DetachBodies();
      detached[kind] = true;
      continue;
    }
    // The path is not changed after `MakePath`, so without one a rebuilt path joint is inert too.
    const bool inert = detached[kind] || (kind == 0 && f.path == nullptr);
    // Compared as bytes, so an unchanged NaN counts as equal, which a float comparison would deny.
    const std::vector<uint8_t> before = inert ? Snapshot(f) : std::vector<uint8_t>();
    Operate(f, joint, f.in.Byte());
    std::string why;
    // `tame` is read after the operation, so a raw float consumed by that very operation already
    // turns this check off. The checks below do not depend on it.
    if (f.tame && !Validate(joint, &why)) Fail("validate", why);
    if (Save(joint).size() != f.sizes[kind]) Fail("saved state changed its size");
    if (inert && Snapshot(f) != before) Fail("an inert joint moved a body");
    if (f.path != nullptr && !validate(*f.path, &why)) Fail("path", why);
  }
  return 0;
}
