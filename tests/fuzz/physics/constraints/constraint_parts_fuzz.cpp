// Bytes become four bodies (motion type, mass, box size and inertia
// multiplier, degree-of-freedom mask, rotation: unit, zero, NaN, or
// anything; velocities) and then a run of operations on one part of every
// kind: set-ups with arms, axes, errors and soft-step parameters from the
// bytes, velocity and position solves, warm starts, impulses, saves and
// restores, resets. Each part keeps the two bodies of its last set-up, as
// its joint would. After every operation each part passes `validate`; a part
// that was inert leaves every body bit for bit as it was; and while all
// input has been finite and tame, every body and impulse stays finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/constraints/RotationConstraintParts.h"
#include "physics/core/CoreStreams.h"
#include "physics/shapes/ConvexShapes.h"
#include "tests/fuzz/physics/body_snapshot.h"
#include "tests/fuzz/physics/fuzz_reader.h"

using namespace Qorvik;

namespace {

// Aborting turns a broken rule into a crash that the fuzzer records together with the input, and
// `why` carries the text that `validate` filled in.
[[noreturn]] void Fail(const char* what, const std::string& why = std::string()) {
  std::fprintf(stderr, "constraint parts fuzz: %s %s\n", what, why.c_str());
  std::abort();
}

// Draws typed values from the input in the order they are asked for, so adding, dropping or
// reordering a read shifts the meaning of all the bytes after it.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : mReader(data, size) {}
  size_t Left() const { return mReader.Left(); }
  uint8_t Byte() { return mReader.Byte(); }
  // A tame signed value: a byte scaled by unit.
  float Signed(float unit) { return float(int8_t(mReader.Byte())) * unit; }
  // In [0, 1].
  float Fraction() { return float(mReader.Byte()) / 255.0f; }
  // Nothing bounds this value, so a caller that feeds it to a body has to clear `Fuzz::finite`
  // itself.
  float Raw() { return mReader.Float(); }
  Vec3 Vector(float unit) {
    // Separate declarators are evaluated left to right, whereas function arguments have no fixed
    // order. Reading into locals first keeps the first byte as x on any compiler.
    const float x = Signed(unit), y = Signed(unit), z = Signed(unit);
    return Vec3(x, y, z);
  }
  // The components are whole numbers from -128 to 127, so the squared length is either 0 or at
  // least 1. Only the exact zero needs the fallback axis, and the division never meets a tiny
  // length.
  Vec3 UnitVector() {
    const Vec3 v = Vector(1.0f);
    return v.LengthSq() > 0.0f ? v.Normalized() : Vec3(0, 0, 1);
  }
  // As with `UnitVector`, four zero bytes are the one case that cannot be normalised; they become
  // the identity.
  Quat UnitRotation() {
    const float x = Signed(1), y = Signed(1), z = Signed(1), w = Signed(1);
    const Quat q(x, y, z, w);
    return q.LengthSq() > 0.0f ? q.Normalized() : Quat::sIdentity();
  }

 private:
  physics_fuzz::Reader mReader;
};

// Everything one input builds up. The parts live across operations, so a warm start or restore
// meets whatever impulses earlier operations left. `pairs` is indexed by the part kinds 0 to 5;
// the generic and independent parts have no entry because they pick bodies each time they run.
struct Fuzz {
  BodyManager bodies;
  Body* body[4] = {};
  // This only ever goes from true to false: once a NaN or a huge value is in a body or a part,
  // later tame input does not remove it.
  bool finite = true;  // every input so far finite and tame

  PointConstraintPart point;
  AxisConstraintPart axis;
  AngleConstraintPart angle;
  RotationEulerConstraintPart euler;
  HingeRotationConstraintPart hinge;
  SwingTwistConstraintPart swingTwist;
  GenericJacobianPart generic;
  IndependentAxisConstraintPart independent;
  // The bodies each part was last set up with.
  Body* pairs[6][2] = {};
};

// One choice in five is no body: a byte of 9 gives 9 % 5 = 4 and so null. Two calls may also
// return the same body, so a part can be given null on either or both sides, or one body twice.
Body* PickBody(Fuzz& f, Input& in) {
  const uint8_t i = in.Byte() % 5;
  return i < 4 ? f.body[i] : nullptr;
}

// Has to run before the first operation, since the snapshots and checks use all four entries of
// `f.body`.
void MakeBodies(Fuzz& f, Input& in) {
  f.bodies.Init(4);
  for (Body*& body : f.body) {
    const EMotionType type = EMotionType(in.Byte() % 3);
    const Vec3 half(0.05f + in.Fraction() * 2.0f, 0.05f + in.Fraction() * 2.0f, 0.05f + in.Fraction() * 2.0f);
    BodyCreationSettings s(new BoxShape(half, 0.0f, 1000.0f), in.Vector(0.1f), Quat::sIdentity(), type, 0);
    // The byte sets the exponent, which spreads masses evenly over orders of magnitude: 64 gives
    // 10^1 = 10, and -64 gives 0.1.
    s.mMassOverride = std::pow(10.0f, in.Signed(2.0f / 128.0f));       // 0.01 to 100
    s.mInertiaMultiplier = std::pow(10.0f, in.Signed(1.0f / 128.0f));  // 0.1 to 10
    // The mask drops bits outside `All` but keeps any subset of the rest, including no freedom at
    // all.
    s.mAllowedDOFs = in.Byte() & EAllowedDOFs::All;
    body = f.bodies.AllocateBody(s);
    // Stopping here is what lets the later code use `f.body` entries without null checks.
    if (body == nullptr || !f.bodies.AddBody(body)) Fail("body not created");
    // The body is created with the identity and given its rotation afterwards, so odd rotations do
    // not go through the creation settings.
    switch (in.Byte() % 4) {
      case 0: body->SetRotation(in.UnitRotation()); break;
      // A zero quaternion leaves `finite` set: the parts have to cope with it without producing a
      // NaN or an infinity.
      case 1: body->SetRotation(Quat(0, 0, 0, 0)); break;
      case 2:
        body->SetRotation(Quat(std::numeric_limits<float>::quiet_NaN(), 0, 0, 1));
        f.finite = false;
        break;
      default: {
        const float x = in.Raw(), y = in.Raw(), z = in.Raw(), w = in.Raw();
        body->SetRotation(Quat(x, y, z, w));
        // Cleared whatever the four floats turn out to be, even if they happen to be ordinary.
        f.finite = false;
      }
    }
    // A body without motion properties is given no velocity here.
    if (MotionProperties* mp = body->GetMotionProperties()) {
      mp->SetLinearVelocity(in.Vector(1.0f / 16.0f));
      mp->SetAngularVelocity(in.Vector(1.0f / 16.0f));
    }
  }
}

// The ranges include awkward ends on purpose of coverage: a time step of 0 up to 0.1, damping from
// -8 to just under 8, frequency from 0 to 1020 and stiffness from 0 to 4080. The frequency byte is
// consumed even when the stiffness form is chosen and ignores it.
SoftParams ReadSoft(Input& in) {
  const float frequency = in.Byte() * 4.0f, damping = in.Signed(1.0f / 16.0f), dt = in.Fraction() * 0.1f;
  if (in.Byte() & 1) return SoftParamsFromFrequency(frequency, damping, dt);
  return SoftParamsFromStiffness(in.Byte() * 16.0f, damping, in.Fraction() * 10.0f, dt);
}

// The poses and velocities of every body, as bytes.
std::vector<uint8_t> Snapshot(const Fuzz& f) { return physics_fuzz::BodySnapshot(f.body, 4); }

bool Finite(const Vec3& v) { return v.IsFinite(); }

// Holds only while `f.finite` is set, so the caller tests that first. The generic and independent
// parts are not asked for an impulse; what they do shows in the body velocities.
void CheckFinite(const Fuzz& f) {
  for (const Body* body : f.body) {
    if (!body->GetPosition().IsFinite() || !body->GetRotation().IsFinite()) Fail("pose not finite");
    if (const MotionProperties* mp = body->GetMotionProperties())
      if (!Finite(mp->GetLinearVelocity()) || !Finite(mp->GetAngularVelocity())) Fail("velocity not finite");
  }
  if (!Finite(f.point.GetTotalLambda()) || !std::isfinite(f.axis.GetTotalLambda()) ||
      !std::isfinite(f.angle.GetTotalLambda()) || !Finite(f.euler.GetTotalLambda()) ||
      !Finite(f.hinge.GetTotalLambda()) || !Finite(f.swingTwist.GetTotalLambda()))
    Fail("impulse not finite");
}

template <class Part>
void Check(const Part& part) {
  // The overload of `validate` is chosen by the part's type, and its explanation goes into the
  // failure message.
  std::string why;
  if (!validate(part, &why)) Fail("validate", why);
}

// Checks all six parts that have a set-up, not just the one that ran, so an operation that
// disturbs another part is caught at once.
void CheckAll(const Fuzz& f) {
  Check(f.point);
  Check(f.axis);
  Check(f.angle);
  Check(f.euler);
  Check(f.hinge);
  Check(f.swingTwist);
}

// A part's saved bytes read back give the same bytes; bytes from the input
// are taken as they are (and end the finite guarantee unless they are tame).
template <class Part>
void SaveRestore(Fuzz& f, Part& part, Input& in) {
  StreamOutBuffer out;
  part.SaveState(out);
  // Kept as the reference for the comparison below; its size also decides how many input bytes the
  // raw branch reads.
  const std::vector<uint8_t> saved = out.GetData();
  if (in.Byte() & 1) {
    std::vector<uint8_t> raw(saved.size());
    for (uint8_t& b : raw) b = in.Byte();
    StreamInBuffer fromInput(raw.data(), raw.size());
    part.RestoreState(fromInput);
    StreamOutBuffer again;
    part.SaveState(again);
    // Saves again and looks at what the part kept, not at the bytes offered to it. The state is
    // walked as consecutive four-byte floats, and `memcpy` avoids alignment and aliasing trouble.
    for (size_t i = 0; i + 4 <= again.GetData().size(); i += 4) {
      float v;
      std::memcpy(&v, again.GetData().data() + i, 4);
      // The comparison is negated because it is false for NaN: written as `>= 1e6f`, a NaN would
      // pass as tame.
      if (!(std::fabs(v) < 1e6f)) f.finite = false;  // NaN, infinite, or no longer tame
    }
    return;
  }
  StreamInBuffer back(saved.data(), saved.size());
  part.RestoreState(back);
  StreamOutBuffer again;
  part.SaveState(again);
  // Comparing bytes is stricter than comparing floats: it tells -0 from 0, and lets an unchanged
  // NaN count as equal.
  if (again.GetData() != saved) Fail("state does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Fuzz f;
  MakeBodies(f, in);

  // The cap bounds the time one input can take, however long it is.
  for (int op = 0; op < 256 && in.Left() > 0; ++op) {
    // One byte names both part and operation. For example 29 gives kind 29 % 8 = 5 and what (29 /
    // 8) % 6 = 3, a swing-twist warm start.
    const uint8_t code = in.Byte();
    const uint8_t kind = code % 8;  // which part
    const uint8_t what = (code / 8) % 6;
    // Kinds 6 and 7 have no pair, so they borrow slot 0 just to keep the index in range; their
    // cases replace `b1` and `b2` before use.
    Body** pair = f.pairs[kind < 6 ? kind : 0];
    if (what == 0 && kind < 6) {  // a set-up picks the part's bodies
      pair[0] = PickBody(f, in);
      pair[1] = PickBody(f, in);
    }
    // Both are null until the part's first set-up, so solves and warm starts also run on a part
    // that was never set up.
    Body* b1 = pair[0];
    Body* b2 = pair[1];

    // Each case sets this from the part's state before the operation. It stays false for kinds 6
    // and 7, which apply impulses directly.
    bool inert = false;
    const std::vector<uint8_t> before = Snapshot(f);
    switch (kind) {
      case 0:  // point
        inert = !f.point.IsActive();
        if (what == 0) {
          const Vec3 arm1 = in.Vector(1.0f / 32.0f), arm2 = in.Vector(1.0f / 32.0f);
          f.point.CalculateConstraintProperties(b1, arm1, b2, arm2);
          // A set-up may activate the part, so its earlier state says nothing about this
          // operation. Restores keep the flag: they may change the part, but not a body.
          inert = false;
        } else if (what == 1) {
          const Vec3 error = in.Vector(1.0f / 32.0f);
          const SoftParams soft = ReadSoft(in);
          f.point.SolveVelocityConstraint(b1, b2, error, soft, in.Byte() & 1);
        } else if (what == 2) {
          const Vec3 error = in.Vector(1.0f / 32.0f);
          f.point.SolvePositionConstraint(b1, b2, error, in.Fraction());
        } else if (what == 3) {
          f.point.WarmStart(b1, b2, in.Fraction());
        } else if (what == 4) {
          SaveRestore(f, f.point, in);
        } else {
          f.point.Reset();
        }
        break;
      case 1:  // axis
        inert = !f.axis.IsActive();
        if (what == 0) {
          const Vec3 arm1 = in.Vector(1.0f / 32.0f), arm2 = in.Vector(1.0f / 32.0f), n = in.UnitVector();
          const float error = in.Signed(1.0f / 32.0f);
          if (in.Byte() & 1) {
            f.axis.CalculateConstraintProperties(b1, arm1, b2, arm2, n, ReadSoft(in), error);
          } else {
            const float frequency = in.Byte(), damping = in.Signed(0.1f), stiffness = in.Byte() * 8.0f;
            f.axis.CalculateConstraintPropertiesWithSpring(b1, arm1, b2, arm2, n, frequency, damping, stiffness,
                                                           in.Fraction() * 0.1f, error);
          }
          inert = false;
        } else if (what == 1) {
          // The bounds are drawn independently, so the lower may exceed the upper, such as 100 and
          // -50.
          const float lo = in.Signed(1.0f), hi = in.Signed(1.0f);
          if (in.Byte() & 1)
            f.axis.SolveVelocityConstraint(b1, b2, lo, hi, in.Byte() & 1);
          else
            f.axis.SolveVelocityConstraintWithTargetVelocity(b1, b2, in.Signed(1.0f / 16.0f), lo, hi);
        } else if (what == 2) {
          // The impulse is handed in directly, so the bodies may change even if the part was
          // inactive.
          inert = false;
          f.axis.ApplyLambda(b1, b2, in.Signed(1.0f / 16.0f));
        } else if (what == 3) {
          f.axis.WarmStart(b1, b2, in.Fraction());
        } else if (what == 4) {
          SaveRestore(f, f.axis, in);
        } else {
          f.axis.Deactivate();
        }
        break;
      case 2:  // angle
        inert = !f.angle.IsActive();
        if (what == 0) {
          const Vec3 n = in.UnitVector();
          const float error = in.Signed(1.0f / 32.0f);
          if (in.Byte() & 1) {
            f.angle.CalculateConstraintProperties(b1, b2, n, ReadSoft(in), error);
          } else {
            const float frequency = in.Byte(), damping = in.Signed(0.1f), stiffness = in.Byte() * 8.0f;
            f.angle.CalculateConstraintPropertiesWithSpring(b1, b2, n, frequency, damping, stiffness,
                                                            in.Fraction() * 0.1f, error);
          }
          inert = false;
        } else if (what == 1) {
          const float lo = in.Signed(1.0f), hi = in.Signed(1.0f);
          if (in.Byte() & 1)
            f.angle.SolveVelocityConstraint(b1, b2, lo, hi, in.Byte() & 1);
          else
            f.angle.SolveVelocityConstraintWithTargetVelocity(b1, b2, in.Signed(1.0f / 16.0f), lo, hi);
        } else if (what == 2) {
          // Unlike the axis part's operation 2, this keeps the inert flag, so an inactive angle
          // part must leave the bodies alone here.
          f.angle.SolvePositionConstraint(b1, b2, in.Signed(1.0f / 32.0f), in.Fraction());
        } else if (what == 3) {
          f.angle.WarmStart(b1, b2, in.Fraction());
        } else if (what == 4) {
          SaveRestore(f, f.angle, in);
        } else {
          f.angle.Reset();
        }
        break;
      case 3:  // rotation-euler
        inert = !f.euler.IsActive();
        if (what == 0) {
          f.euler.CalculateConstraintProperties(b1, b2);
          inert = false;
        } else if (what == 1) {
          const Vec3 error = in.Vector(1.0f / 32.0f);
          f.euler.SolveVelocityConstraint(b1, b2, error, ReadSoft(in), in.Byte() & 1);
        } else if (what == 2) {
          const Vec3 error = in.Vector(1.0f / 32.0f);
          f.euler.SolvePositionConstraint(b1, b2, error, in.Fraction());
        } else if (what == 3) {
          f.euler.WarmStart(b1, b2, in.Fraction());
        } else if (what == 4) {
          SaveRestore(f, f.euler, in);
        } else {
          f.euler.Reset();
        }
        break;
      case 4:  // hinge-rotation
        inert = !f.hinge.IsActive();
        if (what == 0) {
          // The two axes are independent, so they can be parallel, opposite or perpendicular.
          const Vec3 a1 = in.UnitVector(), a2 = in.UnitVector();
          f.hinge.CalculateConstraintProperties(b1, a1, b2, a2);
          inert = false;
        } else if (what == 1) {
          f.hinge.SolveVelocityConstraint(b1, b2, ReadSoft(in), in.Byte() & 1);
        } else if (what == 2) {
          f.hinge.SolvePositionConstraint(b1, b2, in.Fraction());
        } else if (what == 3) {
          f.hinge.WarmStart(b1, b2, in.Fraction());
        } else if (what == 4) {
          SaveRestore(f, f.hinge, in);
        } else {
          f.hinge.Reset();
        }
        break;
      case 5: {  // swing-twist
        // The part has three separately active rows and counts as inert only when all three are
        // off.
        inert = !f.swingTwist.IsTwistActive() && !f.swingTwist.IsSwingYActive() && !f.swingTwist.IsSwingZActive();
        // The rotation, the special byte and the frame are read before the operation is known, so
        // all six operations consume the same nine bytes first, even those that use neither
        // rotation.
        Quat q = in.UnitRotation();
        const uint8_t special = in.Byte();
        if (special == 1) q = Quat(0, 0, 0, 0);
        if (special == 2) {
          q = Quat(0, std::numeric_limits<float>::quiet_NaN(), 0, 1);
          f.finite = false;
        }
        const Quat frame = in.UnitRotation();
        if (what == 0) {
          // Twist limits span -4 to just under 4 and swing limits -2 to just under 2, with each
          // end drawn separately, so ranges may be inverted or empty.
          const float lo = in.Signed(1.0f / 32.0f), hi = in.Signed(1.0f / 32.0f);
          const float yLo = in.Signed(1.0f / 64.0f), yHi = in.Signed(1.0f / 64.0f);
          const float zLo = in.Signed(1.0f / 64.0f), zHi = in.Signed(1.0f / 64.0f);
          f.swingTwist.SetLimits(lo, hi, yLo, yHi, zLo, zHi);
          f.swingTwist.SetSwingMode(in.Byte() % 3);
          f.swingTwist.CalculateConstraintProperties(b1, b2, q, frame, ReadSoft(in));
          inert = false;
        } else if (what == 1) {
          f.swingTwist.SolveVelocityConstraint(b1, b2, in.Byte() & 1);
        } else if (what == 2) {
          // Measures afresh: only the outcome can be inert.
          f.swingTwist.SolvePositionConstraint(b1, b2, q, frame, in.Fraction());
          // Replaces the flag taken before the solve: a part that was off may switch on and move
          // the bodies, but one that ends with all three rows off must have left them unchanged.
          inert = !f.swingTwist.IsTwistActive() && !f.swingTwist.IsSwingYActive() && !f.swingTwist.IsSwingZActive();
        } else if (what == 3) {
          f.swingTwist.WarmStart(b1, b2, in.Fraction());
        } else if (what == 4) {
          SaveRestore(f, f.swingTwist, in);
        } else {
          f.swingTwist.Reset();
        }
        break;
      }
      case 6: {  // generic Jacobian
        b1 = PickBody(f, in);
        b2 = PickBody(f, in);
        GenericJacobianPart& g = f.generic;
        g.mLinear1 = in.Vector(1.0f / 64.0f);
        g.mLinear2 = in.Vector(1.0f / 64.0f);
        // The part gets no set-up call, so its fields are filled by hand, with the inverse inertia
        // of the same body that `ApplyLambda` then receives.
        g.mInvI1Angular1 = ConstraintBody::InverseInertiaTimes(b1, in.Vector(1.0f / 64.0f));
        g.mInvI2Angular2 = ConstraintBody::InverseInertiaTimes(b2, in.Vector(1.0f / 64.0f));
        g.ApplyLambda(b1, b2, in.Signed(1.0f / 64.0f));
        break;
      }
      default: {  // independent axes
        b1 = PickBody(f, in);
        b2 = PickBody(f, in);
        IndependentAxisConstraintPart& p = f.independent;
        p.mN1 = in.UnitVector();
        p.mN2 = in.UnitVector();
        // Needs `mN1` from above: the angular term is arm × axis, then multiplied by the body's
        // inverse inertia.
        p.mInvI1R1xN1 = ConstraintBody::InverseInertiaTimes(b1, in.Vector(1.0f / 64.0f).Cross(p.mN1));
        p.mInvI2R2xN2 = ConstraintBody::InverseInertiaTimes(b2, in.Vector(1.0f / 64.0f).Cross(p.mN2));
        p.ApplyLambda(b1, b2, in.Signed(1.0f / 64.0f));
      }
    }

    CheckAll(f);
    // The snapshots are compared as bytes, so this also works for bodies holding NaN and does not
    // depend on `finite`.
    if (inert && Snapshot(f) != before) Fail("an inert part changed a body");
    if (f.finite) CheckFinite(f);
  }
  std::string why;
  // The manager is checked once, after the last operation, whether or not the input stayed finite.
  if (!f.bodies.validate(&why)) Fail("body manager", why);
  return 0;
}
