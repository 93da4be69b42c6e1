// The pieces joints are assembled from: what a part may read of and write to
// a body, the soft-step parameters that turn a rigid part into a damped
// spring, and the translational and single-angle parts (point, axis, angle)
// with the impulse application of the generic-Jacobian and independent-axis
// parts.
//
// A part removes one kind of relative motion between body 1 and body 2 by
// sequential impulses: CalculateConstraintProperties at every setup (and
// before a position solve) computes arms, axes and effective masses from the
// current poses; SolveVelocityConstraint applies the impulse of one
// iteration, clamped on the accumulated total; WarmStart scales the total by
// the ratio and applies it again. Either body may be null. Inverse mass and
// inertia count only for an awake dynamic body with motion properties;
// velocities are read from any body that has them; impulses and position
// corrections go only to awake dynamic bodies, each change followed by the
// body's degree-of-freedom mask. Static, kinematic and sleeping bodies are
// never written, so joints of one parallel colour may share them.
//
// The accumulated impulse is a part's only saved state (SaveState writes it
// raw: f32, or a Vec3 as 16 bytes). A part whose effective mass is 0 (or that
// is not active) is inert: its solves return false and touch nothing.
//
//   PointConstraintPart point;
//   point.CalculateConstraintProperties(b1, q1 * local1, b2, q2 * local2);
//   point.WarmStart(b1, b2, 1.0f);
//   SoftParams soft = SoftParamsFromFrequency(60.0f, 2.0f, 1.0f / 240.0f);
//   bool applied = point.SolveVelocityConstraint(b1, b2, (x2 + r2) - (x1 + r1), soft, true);
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "physics/body/Body.h"
#include "physics/body/MotionProperties.h"
#include "physics/core/CoreMath.h"
#include "physics/core/CoreStreams.h"

namespace Qorvik {

// ---------------------------------------------------------------------------
// Body quantities: the one place parts and joints read and write bodies.

namespace ConstraintBody {

// The motion properties an impulse may change: those of an awake dynamic
// body, null for a null, static, kinematic or sleeping body. A step's
// solver only reads a sleeping body: the colours let items of one colour
// share it, and a joint that holds it to an awake body (the wake-up takes
// it in from the next step) would otherwise move it on two threads at
// once, and leave a body at rest with a speed, or moved away from its box.
inline const MotionProperties* DynamicMotion(const Body* body) {
  if (body == nullptr || !body->IsDynamic()) return nullptr;
  const MotionProperties* mp = body->GetMotionProperties();
  return mp->IsActive() ? mp : nullptr;
}
inline MotionProperties* DynamicMotion(Body* body) {
  if (body == nullptr || !body->IsDynamic()) return nullptr;
  MotionProperties* mp = body->GetMotionProperties();
  return mp->IsActive() ? mp : nullptr;
}

inline Vec3 Position(const Body* body) { return body != nullptr ? body->GetPosition() : Vec3::sZero(); }
inline Quat Rotation(const Body* body) { return body != nullptr ? body->GetRotation() : Quat::sIdentity(); }

// From any body with motion properties (a kinematic body's count).
inline Vec3 LinearVelocity(const Body* body) {
  const MotionProperties* mp = body != nullptr ? body->GetMotionProperties() : nullptr;
  return mp != nullptr ? mp->GetLinearVelocity() : Vec3::sZero();
}
inline Vec3 AngularVelocity(const Body* body) {
  const MotionProperties* mp = body != nullptr ? body->GetMotionProperties() : nullptr;
  return mp != nullptr ? mp->GetAngularVelocity() : Vec3::sZero();
}

// 0 unless dynamic.
inline float InverseMass(const Body* body) {
  const MotionProperties* mp = DynamicMotion(body);
  return mp != nullptr ? mp->GetInverseMass() : 0.0f;
}
// The world-space inverse inertia with the rows and columns of the turns the
// mask locks zeroed (a full mask leaves it bit for bit as it is), so a turn
// computed from it is the one the body keeps; the zero matrix unless dynamic.
Mat44 InverseInertia(const Body* body);
// The inverse mass per world axis, 0 on the axes the mask locks; zero
// unless dynamic.
Vec3 InverseMassAxes(const Body* body);
// The effective mass of a symmetric K (K's inverse) into `mass`; false,
// with `mass` zero, when K has none. An axis whose row and column of K
// are exactly zero is one no impulse moves along (a turn that neither
// body's inertia allows, the arm of a body that can only turn): it takes
// no mass and the other axes the inverse of their own block, where a plain
// inverse of the singular K would give the identity and push without bound.
bool EffectiveMass(const Mat44& k, Mat44& mass);
// The effective mass of a symmetric K that is of rank two up to rounding
// (the pseudo-inverse on the two axes an impulse moves) into `mass`; false,
// `mass` untouched, for any other K.
bool EffectiveMassOfRankTwo(const Mat44& k, Mat44& mass);
// The world-space inverse inertia times v with the rotation bits of the mask
// applied; zero unless dynamic.
Vec3 InverseInertiaTimes(const Body* body, const Vec3& v);

// The zeroing ApplyDOFMask does to velocities, for other vectors (position
// and rotation corrections): a full mask leaves v bit for bit as it is.
Vec3 MaskLinear(uint8_t allowedDOFs, const Vec3& v);
Vec3 MaskAngular(uint8_t allowedDOFs, const Vec3& v);

// Velocity changes of a dynamic body (mp from DynamicMotion), then its mask.
void AddVelocity(MotionProperties& mp, const Vec3& linear, const Vec3& angular);
void AddAngularVelocity(MotionProperties& mp, const Vec3& angular);

// A position correction of a dynamic body: the translation and the rotation
// (integrated over a time of 1) with the masked parts left out.
void MoveBody(Body& body, const MotionProperties& mp, const Vec3& translation, const Vec3& rotation);
void RotateBody(Body& body, const MotionProperties& mp, const Vec3& rotation);

}  // namespace ConstraintBody

// ---------------------------------------------------------------------------
// Soft-step parameters.

struct SoftParams {
  float mBiasRate = 0.0f;      // position error into velocity bias
  float mMassScale = 1.0f;     // effective mass scale in the biased solve
  float mImpulseScale = 0.0f;  // fraction of the total taken off per biased solve

  bool operator==(const SoftParams&) const = default;
};

// From a frequency (Hz) and damping ratio over dt. Rigid unless frequency and
// dt are positive and finite; a negative or NaN damping counts as 0; a result
// that overflows is rigid.
SoftParams SoftParamsFromFrequency(float frequency, float damping, float dt);
// From a stiffness and damping coefficient on the effective mass of the part
// being softened (at least 1e-8) over dt; a non-finite stiffness is rigid.
SoftParams SoftParamsFromStiffness(float stiffness, float damping, float effectiveMass, float dt);
// A joint spring (frequency, damping, stiffness): the stiffness rule when the
// stiffness is positive, else the frequency rule when the frequency is
// positive (the damping then a ratio), else `none` (rigid by default).
SoftParams SelectSpringSoftParams(float frequency, float damping, float stiffness, float effectiveMass, float dt,
                                  const SoftParams& none = SoftParams());

// A bias (bias rate × position error: the velocity the error asks for), or
// none when it is not a float. An error so large that the rate carries it
// past the largest float (anchors 1e37 apart), or one that is not finite,
// asks for no velocity a float can hold: an infinite bias made the impulse
// the largest float and the next velocity infinite, a NaN one (a rigid rate
// of 0 times an infinite error) made everything NaN. Without its bias a part
// still stops the motion along its axes, and a position pass, where the
// joint has one, takes back a fraction of the error.
inline float BiasOrNone(float bias) { return std::isfinite(bias) ? bias : 0.0f; }

// The constants the joints share: π and 2π as the f32 the angles are
// measured against, and the bound of a one-sided accumulated impulse.
constexpr float cConstraintPi = 3.1415927f;
constexpr float cConstraintTwoPi = 6.2831855f;
constexpr float cLargeImpulse = 3.4028235e38f;

// An angle read in (−π, π] moved by a turn to lie within π of a reference:
// an angle measured next to ±π keeps the side its reference is on.
inline float AngleNear(float angle, float reference) {
  if (angle - reference > cConstraintPi) return angle - cConstraintTwoPi;
  if (angle - reference < -cConstraintPi) return angle + cConstraintTwoPi;
  return angle;
}

// The range of a limit's accumulated impulse, by the side it was found
// beyond: below its minimum (violation < 0) it only pushes up, above its
// maximum only down.
inline void LimitImpulseRange(float violation, float& lower, float& upper) {
  lower = violation < 0.0f ? 0.0f : -cLargeImpulse;
  upper = violation < 0.0f ? cLargeImpulse : 0.0f;
}

// An effective mass from K: 1/K, or 0 (an inert row) when K is not positive
// or so small that 1/K overflows.
inline float InvertOrZero(float k) {
  if (!(k > 0.0f)) return 0.0f;
  const float inverse = 1.0f / k;
  return inverse <= 3.4028235e38f ? inverse : 0.0f;
}

// The accumulated total after a candidate, held within [lower, upper] with
// the lower bound taken first: lower when lower > candidate, else the smaller
// of upper and candidate. Unlike std::clamp it is defined for lower > upper
// (a motor's bounds may be set that way: the result is then lower below it
// and upper above), and a NaN candidate gives upper, not NaN.
inline float ClampImpulse(float candidate, float lower, float upper) {
  if (lower > candidate) return lower;
  return candidate < upper ? candidate : upper;
}

// ---------------------------------------------------------------------------
// What the parts with a vector impulse share (point, rotation-euler,
// hinge-rotation): the active flag and the accumulated impulse, with the
// owner's warm start, reset and the saved state (16 bytes, the fourth lane
// kept 0 whatever the bytes hold). Part supplies
// ApplyLambda(body1, body2, const Vec3&).

template <class Part>
class VectorImpulseConstraintPart {
 public:
  // The owner's warm start: total *= ratio, then applied.
  void WarmStart(Body* body1, Body* body2, float ratio) {
    if (!mActive) return;
    mTotalLambda *= ratio;
    if (mTotalLambda != Vec3::sZero()) static_cast<Part*>(this)->ApplyLambda(body1, body2, mTotalLambda);
  }
  // Back to the constructed state.
  void Reset() { static_cast<Part&>(*this) = Part(); }

  bool IsActive() const { return mActive; }
  const Vec3& GetTotalLambda() const { return mTotalLambda; }
  void SetTotalLambda(const Vec3& lambda) { mTotalLambda = lambda; }

  void SaveState(StreamOut& stream) const { stream.Write(mTotalLambda); }
  void RestoreState(StreamIn& stream) {
    stream.Read(mTotalLambda);
    mTotalLambda.w = 0.0f;  // outside bytes must not reach the fourth lane
  }

 protected:
  // One iteration's impulse: added to the total and applied; false (and
  // nothing applied) when it is zero.
  bool Accumulate(Body* body1, Body* body2, const Vec3& lambda) {
    mTotalLambda += lambda;
    if (lambda == Vec3::sZero()) return false;
    static_cast<Part*>(this)->ApplyLambda(body1, body2, lambda);
    return true;
  }

  Vec3 mTotalLambda;
  bool mActive = false;
};

// ---------------------------------------------------------------------------
// Three translational degrees of freedom: holds two attachment points together.

class PointConstraintPart : public VectorImpulseConstraintPart<PointConstraintPart> {
 public:
  // Arms are world-space vectors from each centre of mass to its point.
  void CalculateConstraintProperties(const Body* body1, const Vec3& arm1, const Body* body2, const Vec3& arm2);
  // Replaces the arms only, keeping the effective mass.
  void SetArms(const Vec3& arm1, const Vec3& arm2) {
    mArm1 = arm1;
    mArm2 = arm2;
  }
  // error: (x2 + arm2) - (x1 + arm1).
  bool SolveVelocityConstraint(Body* body1, Body* body2, const Vec3& error, const SoftParams& soft, bool useBias);
  // Moves and turns the bodies to remove baumgarte of the error; the owner
  // refreshes the properties from the current poses first.
  bool SolvePositionConstraint(Body* body1, Body* body2, const Vec3& error, float baumgarte);
  void ApplyLambda(Body* body1, Body* body2, const Vec3& impulse);

  const Vec3& GetArm1() const { return mArm1; }
  const Vec3& GetArm2() const { return mArm2; }
  const Mat44& GetEffectiveMass() const { return mEffectiveMass; }

 private:
  friend bool validate(const PointConstraintPart&, std::string*);

  Vec3 mArm1;
  Vec3 mArm2;
  Mat44 mInvInertia1 = Mat44::sZero();
  Mat44 mInvInertia2 = Mat44::sZero();
  Mat44 mEffectiveMass = Mat44::sZero();
};

// ---------------------------------------------------------------------------
// What the axis and angle parts share: one degree of freedom along or about
// an axis, its soft-step parameters, bias, effective mass and accumulated
// impulse, and the iterations on them. Part supplies RelativeVelocity and
// ApplyLambda.

template <class Part>
class OneAxisConstraintPart {
 public:
  // The accumulated total stays within [minImpulse, maxImpulse]
  // (ClampImpulse).
  bool SolveVelocityConstraint(Body* body1, Body* body2, float minImpulse, float maxImpulse, bool useBias);
  // Drives the relative velocity to targetVelocity (motors): no soft-step
  // parameters, no bias.
  bool SolveVelocityConstraintWithTargetVelocity(Body* body1, Body* body2, float targetVelocity, float minImpulse,
                                                 float maxImpulse);
  // The owner's warm start: total *= ratio, then applied.
  void WarmStart(Body* body1, Body* body2, float ratio);
  // Effective mass and total 0: inert until set up again.
  void Deactivate() {
    mEffectiveMass = 0.0f;
    mTotalLambda = 0.0f;
  }
  // Back to the constructed state.
  void Reset() { static_cast<Part&>(*this) = Part(); }

  // A new position error for the soft-step parameters of the last set-up
  // (an owner that measures again between iterations): bias = bias rate ×
  // error, when that is a float.
  void SetError(float error) { mBias = BiasOrNone(mSoft.mBiasRate * error); }

  bool IsActive() const { return mEffectiveMass != 0.0f; }
  const Vec3& GetAxis() const { return mAxis; }
  float GetEffectiveMass() const { return mEffectiveMass; }
  const SoftParams& GetSoftParams() const { return mSoft; }
  float GetBias() const { return mBias; }
  float GetTotalLambda() const { return mTotalLambda; }
  void SetTotalLambda(float lambda) { mTotalLambda = lambda; }

  void SaveState(StreamOut& stream) const { stream.Write(mTotalLambda); }
  void RestoreState(StreamIn& stream) { stream.Read(mTotalLambda); }

 protected:
  // Soft-step parameters and bias for the error, after the properties.
  void SetSoftParams(const SoftParams& soft, float error) {
    mSoft = soft;
    mBias = BiasOrNone(soft.mBiasRate * error);
  }
  // A joint spring's parameters from the effective mass just computed: the
  // stiffness rule softens the mass of this set-up, not the previous one
  // (after construction, a reset or a restore there is none, and a spring
  // would start rigid and differ from a world that was never saved).
  void SetSpring(float frequency, float damping, float stiffness, float dt, float error, const SoftParams& none) {
    SetSoftParams(SelectSpringSoftParams(frequency, damping, stiffness, mEffectiveMass, dt, none), error);
  }
  // Stores the clamped candidate as the total and applies the change.
  bool ApplyNewTotal(Body* body1, Body* body2, float candidate, float minImpulse, float maxImpulse);

  Vec3 mAxis = Vec3::sAxisX();
  SoftParams mSoft;
  float mBias = 0.0f;
  float mEffectiveMass = 0.0f;
  float mTotalLambda = 0.0f;
};

// ---------------------------------------------------------------------------
// One translational degree of freedom along an axis, with impulse limits.

class AxisConstraintPart : public OneAxisConstraintPart<AxisConstraintPart> {
 public:
  // Arms as for the point part; axis a world-space unit vector n; error the
  // position error along it.
  void CalculateConstraintProperties(const Body* body1, const Vec3& arm1, const Body* body2, const Vec3& arm2,
                                     const Vec3& axis, const SoftParams& soft, float error);
  // The same for a joint spring (frequency, damping, stiffness; `none` when
  // neither is positive): the properties first, then the spring's
  // parameters from the effective mass just computed, then the bias.
  void CalculateConstraintPropertiesWithSpring(const Body* body1, const Vec3& arm1, const Body* body2,
                                               const Vec3& arm2, const Vec3& axis, float frequency, float damping,
                                               float stiffness, float dt, float error,
                                               const SoftParams& none = SoftParams());
  // n·(v2 − v1) + (r2 × n)·w2 − (r1 × n)·w1.
  float RelativeVelocity(const Body* body1, const Body* body2) const;
  void ApplyLambda(Body* body1, Body* body2, float impulse);
  // The owner's position correction, right after CalculateConstraintProperties
  // with the current poses: moves and turns the bodies by baumgarte of the
  // error along the axis. False (nothing moved) for an inert part or an
  // error of exactly 0.
  bool SolvePositionConstraint(Body* body1, Body* body2, float error, float baumgarte);

 private:
  friend bool validate(const AxisConstraintPart&, std::string*);

  void CalculateProperties(const Body* body1, const Vec3& arm1, const Body* body2, const Vec3& arm2,
                           const Vec3& axis);

  Vec3 mR1xN;
  Vec3 mR2xN;
  Vec3 mInvI1R1xN;
  Vec3 mInvI2R2xN;
};

// ---------------------------------------------------------------------------
// One rotational degree of freedom about an axis.

class AngleConstraintPart : public OneAxisConstraintPart<AngleConstraintPart> {
 public:
  // axis a world-space unit vector; error the angle error about it.
  void CalculateConstraintProperties(const Body* body1, const Body* body2, const Vec3& axis, const SoftParams& soft,
                                     float error);
  void CalculateConstraintPropertiesWithSpring(const Body* body1, const Body* body2, const Vec3& axis,
                                               float frequency, float damping, float stiffness, float dt,
                                               float error, const SoftParams& none = SoftParams());
  // The owner's position correction, right after CalculateConstraintProperties
  // with the current rotations: turns the bodies by baumgarte of the error.
  // False (nothing moved) for an inert part or an error of exactly 0.
  bool SolvePositionConstraint(Body* body1, Body* body2, float error, float baumgarte);
  // a·(w2 − w1).
  float RelativeVelocity(const Body* body1, const Body* body2) const;
  void ApplyLambda(Body* body1, Body* body2, float impulse);

 private:
  friend bool validate(const AngleConstraintPart&, std::string*);

  void CalculateProperties(const Body* body1, const Body* body2, const Vec3& axis);

  Vec3 mInvI1Axis;
  Vec3 mInvI2Axis;
};

// ---------------------------------------------------------------------------
// Parts whose owners fill and solve them; only the impulse application is
// shared.

// The Jacobian's signs are its own: both bodies receive +impulse.
struct GenericJacobianPart {
  Vec3 mLinear1;
  Vec3 mAngular1;
  Vec3 mLinear2;
  Vec3 mAngular2;
  Vec3 mInvI1Angular1;  // I1⁻¹ times mAngular1
  Vec3 mInvI2Angular2;
  float mEffectiveMass = 0.0f;
  float mTotalLambda = 0.0f;

  void ApplyLambda(Body* body1, Body* body2, float impulse) const;
};

// Body 1 is pushed along -n1, body 2 along +n2; any ratio between the two is
// folded into the axes.
struct IndependentAxisConstraintPart {
  Vec3 mN1;
  Vec3 mN2;
  Vec3 mR1xN1;
  Vec3 mR2xN2;
  Vec3 mInvI1R1xN1;
  Vec3 mInvI2R2xN2;
  float mEffectiveMass = 0.0f;
  float mTotalLambda = 0.0f;

  void ApplyLambda(Body* body1, Body* body2, float impulse) const;
};

// The owner's side of a scalar row it fills itself (the two above, or a
// joint's own with mTotalLambda and ApplyLambda(body1, body2, impulse)).
// Warm start: total *= ratio, then applied.
template <class Row>
void WarmStartRow(Row& row, Body* body1, Body* body2, float ratio) {
  row.mTotalLambda *= ratio;
  if (row.mTotalLambda != 0.0f) row.ApplyLambda(body1, body2, row.mTotalLambda);
}
// Stores a new total and applies the difference; false when there is none.
template <class Row>
bool SetRowTotal(Row& row, Body* body1, Body* body2, float newTotal) {
  const float delta = newTotal - row.mTotalLambda;
  row.mTotalLambda = newTotal;
  if (delta == 0.0f) return false;
  row.ApplyLambda(body1, body2, delta);
  return true;
}

// ---------------------------------------------------------------------------
// Invariants for the tests and fuzz targets: every fourth lane 0, soft-step
// parameters finite (and an active part's bias), effective masses finite and
// not negative, an inactive point part's effective mass zero. False with the
// first fault in *why (when given).

bool validate(const PointConstraintPart& part, std::string* why = nullptr);
bool validate(const AxisConstraintPart& part, std::string* why = nullptr);
bool validate(const AngleConstraintPart& part, std::string* why = nullptr);

}  // namespace Qorvik
