// Soft-step parameters, the body quantities every part reads and writes, and
// the point, axis and angle parts with the shared impulse applications.
#include "physics/constraints/ConstraintParts.h"

#include <cmath>


namespace Qorvik {

namespace {

// Returns false so that a check can end in one return statement; a null pointer drops the message
// and keeps the verdict.
bool Fail(std::string* why, const char* what) {
  if (why != nullptr) *why = what;
  return false;
}

// Accepts -0 as well as 0 and rejects NaN, since a comparison with NaN is false.
bool FourthLaneZero(const Vec3& v) { return v.w == 0.0f; }

bool SoftFinite(const SoftParams& soft) {
  return std::isfinite(soft.mBiasRate) && std::isfinite(soft.mMassScale) && std::isfinite(soft.mImpulseScale);
}

// Zero passes because it marks an inert row; a negative mass would push the bodies further the way
// they already drift.
bool EffectiveMassValid(float effectiveMass) { return std::isfinite(effectiveMass) && effectiveMass >= 0.0f; }

}  // namespace

// ---------------------------------------------------------------------------

namespace ConstraintBody {

Mat44 InverseInertia(const Body* body) {
  const MotionProperties* mp = DynamicMotion(body);
  // A zero matrix lets such a body add nothing to K and take no turn, so callers need no branch of
  // their own for it.
  if (mp == nullptr) return Mat44::sZero();
  Mat44 inverse = mp->GetInverseInertiaForRotation(Mat44::sRotation(body->GetRotation()));
  const uint8_t dofs = mp->GetAllowedDOFs();
  if (dofs == EAllowedDOFs::All) return inverse;
  // The mask zeroes the locked turns after every impulse, so the torque
  // about a locked axis must not reach the free ones either: otherwise the
  // effective mass describes a response the body never shows and the
  // solver's correction overshoots on every iteration.
  const uint32_t turns = uint32_t(dofs) >> 3;
  // The mask holds moves in bits 0 to 2 and turns in bits 3 to 5. For a mask of 35 (100011 in
  // binary) turns is 4, so just entry (2, 2) survives: the body turns about world z alone.
  // Clearing both the row and the column keeps the matrix symmetric.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if ((turns & (1u << i)) == 0 || (turns & (1u << j)) == 0) inverse(i, j) = 0.0f;
  return inverse;
}

Vec3 InverseMassAxes(const Body* body) {
  const MotionProperties* mp = DynamicMotion(body);
  if (mp == nullptr) return Vec3::sZero();
  const float inverseMass = mp->GetInverseMass();
  // The components can differ once the mask is applied, so this is a diagonal of K and not one
  // scalar.
  return MaskLinear(mp->GetAllowedDOFs(), Vec3(inverseMass, inverseMass, inverseMass));
}

// Works in three steps: find the axes nothing moves along, put a 1 on their diagonal so the rest
// can be inverted, then clear them from the result. K = diag(2, 0, 4) is padded to diag(2, 1, 4),
// inverts to diag(0.5, 1, 0.25) and ends as diag(0.5, 0, 0.25).
bool EffectiveMass(const Mat44& k, Mat44& mass) {
  Mat44 padded = k;
  bool still[3] = {false, false, false};
  // A row of exact zeros makes the determinant of a finite K exactly zero, so a regular K skips
  // the search and is inverted unchanged.
  if (k.GetDeterminant3x3() == 0.0f)
    for (int i = 0; i < 3; ++i) {
      still[i] = true;
      for (int j = 0; j < 3; ++j) still[i] = still[i] && k(i, j) == 0.0f && k(j, i) == 0.0f;
      // The axis has no coupling to the others, so the 1 leaves their block of the inverse as it
      // would be alone.
      if (still[i]) padded(i, i) = 1.0f;
    }
  // Three still axes mean K is zero. A determinant that is still zero after padding means the free
  // axes depend on each other, which padding cannot mend.
  bool ok = !(still[0] && still[1] && still[2]) && padded.GetDeterminant3x3() != 0.0f;
  mass = ok ? padded.Inversed3x3() : Mat44::sZero();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (still[i] || still[j]) mass(i, j) = 0.0f;
      // Tested after the clearing, so it judges the values that will be used. One entry that is
      // not finite discards the whole matrix below, and the caller gets a finite mass or zeros.
      ok = ok && std::isfinite(mass(i, j));
    }
  if (!ok) mass = Mat44::sZero();
  return ok;
}

bool EffectiveMassOfRankTwo(const Mat44& k, Mat44& mass) {
  // The cofactors of a symmetric K of rank two are m1 m2 n nᵀ, n the axis
  // no impulse moves along; their trace is m1 m2.
  float c[3][3];
  // The cyclic indices carry the cofactor's sign with them. For i = 0, j = 1 this is k(1,2) k(2,0)
  // - k(1,0) k(2,2), which is already the signed value.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      c[i][j] = k((i + 1) % 3, (j + 1) % 3) * k((i + 2) % 3, (j + 2) % 3) -
                k((i + 1) % 3, (j + 2) % 3) * k((i + 2) % 3, (j + 1) % 3);
  const float cofactorTrace = (c[0][0] + c[1][1]) + c[2][2];
  // The trace sets the scale of the singularity test below, which therefore does not depend on the
  // units of K. Eigenvalues 2, 4 and 1e-6 give a determinant of 8e-6 against a bound of about
  // 4.8e-4 and pass as rank two; with 0.01 in place of 1e-6 the determinant is 0.08 and K is
  // refused.
  const float trace = (k(0, 0) + k(1, 1)) + k(2, 2);
  // Written as negated comparisons so that NaN is refused too. A K of rank one or zero has no
  // cofactors left and stops here.
  if (!(cofactorTrace > 0.0f) || !(trace > 0.0f) || !std::isfinite(cofactorTrace)) return false;
  // The smallest mass eigenvalue is about det / cofactor trace.
  if (!(std::fabs(k.GetDeterminant3x3()) <= 1e-5f * trace * cofactorTrace)) return false;
  // Column j of the cofactors is n scaled by its own component j, so the largest diagonal entry
  // marks the longest column, the one that loses least to rounding. The sign of n does not matter,
  // as it enters below only in products of two components.
  int pick = 0;
  for (int j = 1; j < 3; ++j)
    if (c[j][j] > c[pick][pick]) pick = j;
  const Vec3 column(c[0][pick], c[1][pick], c[2][pick]);
  const float length = column.Length();
  if (!(length > 0.0f)) return false;
  const Vec3 n = column / length;
  // Fill the still axis with a mass of K's scale, invert, and take it out
  // again: the pseudo-inverse on the two axes the impulse does move.
  const float fill = 0.5f * trace;
  Mat44 padded = k;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) padded(i, j) += fill * (n[i] * n[j]);
  if (padded.GetDeterminant3x3() == 0.0f) return false;
  const Mat44 inverse = padded.Inversed3x3();
  // The projection I - n nᵀ removes the component along n from a vector and keeps the rest.
  Mat44 project = Mat44::sIdentity();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) project(i, j) -= n[i] * n[j];
  // Built apart from the output so that a failure halfway leaves the caller's matrix as it was.
  Mat44 result = Mat44::sZero();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float sum = 0.0f;
      // Projecting on both sides keeps the result symmetric and clears what rounding in the
      // inverse left along n.
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) sum += project(i, a) * inverse(a, b) * project(b, j);
      if (!std::isfinite(sum)) return false;
      result(i, j) = sum;
    }
  mass = result;
  return true;
}

// The scalar parts store this product at set-up and reuse it for each impulse, where the point
// part stores the whole matrix because its impulse changes direction.
Vec3 InverseInertiaTimes(const Body* body, const Vec3& v) {
  const MotionProperties* mp = DynamicMotion(body);
  if (mp == nullptr) return Vec3::sZero();
  return mp->MultiplyWorldSpaceInverseInertiaByVector(body->GetRotation(), v);
}

namespace {

// v with the components zeroed whose bit (0 for x, 1 for y, 2 for z) is
// clear in `bits`, or v itself under a full mask.
Vec3 KeepAllowed(uint8_t allowedDOFs, uint32_t bits, const Vec3& v) {
  if (allowedDOFs == EAllowedDOFs::All) return v;
  Vec3 r = v;
  // Reads just the low three bits, so a caller may pass a mask with higher bits set; the fourth
  // lane is left alone.
  for (int i = 0; i < 3; ++i)
    if ((bits & (1u << i)) == 0) r[i] = 0.0f;
  return r;
}

}  // namespace

// The move bits are already the lowest three, so the whole mask serves as the bits.
Vec3 MaskLinear(uint8_t allowedDOFs, const Vec3& v) { return KeepAllowed(allowedDOFs, allowedDOFs, v); }

Vec3 MaskAngular(uint8_t allowedDOFs, const Vec3& v) { return KeepAllowed(allowedDOFs, uint32_t(allowedDOFs) >> 3, v); }

// Callers pass changes computed with the plain inverse mass, so the mask must come last: it takes
// out what landed on a locked axis.
void AddVelocity(MotionProperties& mp, const Vec3& linear, const Vec3& angular) {
  mp.SetLinearVelocity(mp.GetLinearVelocity() + linear);
  mp.SetAngularVelocity(mp.GetAngularVelocity() + angular);
  mp.ApplyDOFMask();
}

void AddAngularVelocity(MotionProperties& mp, const Vec3& angular) {
  mp.SetAngularVelocity(mp.GetAngularVelocity() + angular);
  mp.ApplyDOFMask();
}

// Writes the pose directly and leaves the velocities alone, so a position correction adds no speed
// to the body.
void MoveBody(Body& body, const MotionProperties& mp, const Vec3& translation, const Vec3& rotation) {
  body.SetPosition(body.GetPosition() + MaskLinear(mp.GetAllowedDOFs(), translation));
  RotateBody(body, mp, rotation);
}

void RotateBody(Body& body, const MotionProperties& mp, const Vec3& rotation) {
  const Quat q = body.GetRotation();
  // Masked before the step, because a locked component would mix into the other axes once
  // multiplied by the current rotation.
  const Vec3 turn = MaskAngular(mp.GetAllowedDOFs(), rotation);
  // A correction whose step leaves the float range (an error of 1e37 m on
  // its lever) turns by no angle a float can hold: normalised, the step is a
  // rotation at random, with which the next measure overflows. It turns
  // nothing; its translation still applies. The step is the one explicit
  // step of q' = q + ½ (ω, 0) q over a unit time, normalised once it holds.
  const Quat step = Quat(turn.x, turn.y, turn.z, 0.0f) * q * 0.5f + q;
  if (!std::isfinite(step.LengthSq())) return;
  // The step is q times a quaternion whose real part is 1, so it is never shorter than q and a
  // unit q cannot lead to a division by zero. A turn of 0.2 about z from the identity gives (0, 0,
  // 0.1, 1), which normalises to a turn of about 0.1993.
  body.SetRotation(step.Normalized());
}

}  // namespace ConstraintBody

using namespace ConstraintBody;

// ---------------------------------------------------------------------------

SoftParams SoftParamsFromFrequency(float frequency, float damping, float dt) {
  // The negated comparisons catch NaN along with zero and negative values. Default parameters are
  // the rigid ones: no bias, full mass, nothing taken off the total.
  if (!(frequency > 0.0f) || !(dt > 0.0f) || !std::isfinite(frequency) || !std::isfinite(dt)) return SoftParams();
  // A negative damping ratio could make a1 zero or negative: an infinite bias
  // or a spring that pushes the wrong way.
  const float zeta = damping > 0.0f ? damping : 0.0f;
  // For 60 Hz, a damping ratio of 2 and a step of 1/240: omega is about 377, a1 about 5.571, a2
  // about 8.751 and a3 about 0.1026. That gives a bias rate of about 67.7, a mass scale of about
  // 0.897 and an impulse scale of about 0.103. The two scales add up to 1 apart from rounding.
  const float omega = cConstraintTwoPi * frequency;
  const float a1 = 2.0f * zeta + dt * omega;
  const float a2 = (dt * omega) * a1;
  const float a3 = 1.0f / (1.0f + a2);
  SoftParams soft;
  soft.mBiasRate = omega / a1;
  soft.mMassScale = a2 * a3;
  soft.mImpulseScale = a3;
  // Finite inputs can still overflow: an infinite a2 makes a3 zero and their product NaN.
  if (!std::isfinite(soft.mBiasRate) || !std::isfinite(soft.mMassScale) || !std::isfinite(soft.mImpulseScale))
    return SoftParams();
  return soft;
}

SoftParams SoftParamsFromStiffness(float stiffness, float damping, float effectiveMass, float dt) {
  if (!std::isfinite(stiffness)) return SoftParams();
  // The floor keeps the divisions below defined for an inert part, whose effective mass is 0; a
  // NaN mass also falls to it.
  const float mass = effectiveMass > 1e-8f ? effectiveMass : 1e-8f;
  // A negative stiffness gives NaN and a stiffness of 0 gives 0; the frequency rule turns both
  // into rigid parameters.
  const float omega = std::sqrt(stiffness / mass);
  // Turns the damping coefficient into a ratio: stiffness 400, mass 4 and damping 40 give omega 10
  // and a ratio of 40 / (2 · 4 · 10) = 0.5. Without positive damping the ratio is 1, critical
  // damping, whereas the frequency rule takes 0.
  const float zeta = damping > 0.0f ? damping / (2.0f * mass * (omega > 1e-8f ? omega : 1e-8f)) : 1.0f;
  return SoftParamsFromFrequency(omega / cConstraintTwoPi, zeta, dt);
}

SoftParams SelectSpringSoftParams(float frequency, float damping, float stiffness, float effectiveMass, float dt,
                                  const SoftParams& none) {
  // A positive stiffness settles the choice even when it is infinite: the result is then rigid,
  // not the caller's fallback. A NaN stiffness fails the comparison and the frequency is tried
  // next.
  if (stiffness > 0.0f) return SoftParamsFromStiffness(stiffness, damping, effectiveMass, dt);
  if (frequency > 0.0f) return SoftParamsFromFrequency(frequency, damping, dt);
  return none;
}

// ---------------------------------------------------------------------------

namespace {

// K -= [r]× M [r]× over the upper 3×3, in one fixed order.
void SubtractSkewSandwich(float k[3][3], const Vec3& r, const Mat44& m) {
  // This is the matrix whose product with v is r × v. Its transpose is its negative, so
  // subtracting s M s adds the positive term s M sᵀ. With r = (1, 0, 0) and M the identity, K
  // gains diag(0, 1, 1): an impulse along the arm turns nothing.
  const float s[3][3] = {{0.0f, -r.z, r.y}, {r.z, 0.0f, -r.x}, {-r.y, r.x, 0.0f}};
  float a[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) a[i][j] = (m(i, 0) * s[0][j] + m(i, 1) * s[1][j]) + m(i, 2) * s[2][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) k[i][j] -= (s[i][0] * a[0][j] + s[i][1] * a[1][j]) + s[i][2] * a[2][j];
}

}  // namespace

// Builds K, the change in relative point velocity per unit of impulse, from both bodies' masses
// and turns, and inverts it. The arms and inertias are kept for the impulse and position methods,
// so they must match the current poses. The accumulated impulse is untouched, which lets a warm
// start follow.
void PointConstraintPart::CalculateConstraintProperties(const Body* body1, const Vec3& arm1, const Body* body2,
                                                        const Vec3& arm2) {
  mArm1 = arm1;
  mArm2 = arm2;
  mInvInertia1 = InverseInertia(body1);
  mInvInertia2 = InverseInertia(body2);

  const Vec3 inverseMassSum = InverseMassAxes(body1) + InverseMassAxes(body2);
  float k[3][3] = {{inverseMassSum.x, 0.0f, 0.0f}, {0.0f, inverseMassSum.y, 0.0f}, {0.0f, 0.0f, inverseMassSum.z}};
  SubtractSkewSandwich(k, arm1, mInvInertia1);
  SubtractSkewSandwich(k, arm2, mInvInertia2);

  Mat44 kMatrix = Mat44::sZero();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) kMatrix(i, j) = k[i][j];
  // Two bodies that impulses cannot move (K zero) make the part inert, and
  // so does a K that is singular without a still axis to leave out.
  // A body the mask leaves only turns has a K of rank two at most arms,
  // singular only up to rounding: a plain inverse would push without bound
  // along the arm.
  const MotionProperties* mp1 = DynamicMotion(body1);
  const MotionProperties* mp2 = DynamicMotion(body2);
  const bool masked = (mp1 != nullptr && mp1->GetAllowedDOFs() != EAllowedDOFs::All) ||
                      (mp2 != nullptr && mp2->GetAllowedDOFs() != EAllowedDOFs::All);
  // The order matters: the rank-two attempt leaves the mass alone when it refuses, and the general
  // inverse then writes either a valid mass or zeros. An inactive part thus ends with a zero mass,
  // as validate demands.
  mActive = (masked && EffectiveMassOfRankTwo(kMatrix, mEffectiveMass)) || EffectiveMass(kMatrix, mEffectiveMass);
}

bool PointConstraintPart::SolveVelocityConstraint(Body* body1, Body* body2, const Vec3& error,
                                                  const SoftParams& soft, bool useBias) {
  if (!mActive) return false;
  // Velocity of the second attachment point less that of the first, the rate at which the error
  // grows.
  const Vec3 cdot = (LinearVelocity(body2) + AngularVelocity(body2).Cross(mArm2)) -
                    (LinearVelocity(body1) + AngularVelocity(body1).Cross(mArm1));
  Vec3 lambda;
  if (useBias) {
    // A component of the error whose bias is not a float gets none.
    Vec3 bias = error * soft.mBiasRate;
    if (!bias.IsFinite()) bias = Vec3(BiasOrNone(bias.x), BiasOrNone(bias.y), BiasOrNone(bias.z));
    // This is the change for one iteration, not the new total. Along one axis, with mass 2, mass
    // scale 0.9, impulse scale 0.1, relative velocity 1, bias 0.5 and a total of 3, it is -2 · 0.9
    // · 1.5 - 0.3 = -3. Taking a share off the total is what makes the joint yield like a spring.
    lambda = mEffectiveMass.Multiply3x3((cdot + bias) * -soft.mMassScale) - mTotalLambda * soft.mImpulseScale;
  } else {
    // Without bias the full mass is used and nothing is taken off the total, so the solve stops
    // the relative motion and ignores the error.
    lambda = mEffectiveMass.Multiply3x3(-cdot);
  }
  return Accumulate(body1, body2, lambda);
}

void PointConstraintPart::ApplyLambda(Body* body1, Body* body2, const Vec3& impulse) {
  // The inverse mass here is unmasked and AddVelocity drops the locked axes, while the stored
  // inertia already has its locked turns cleared.
  if (MotionProperties* mp1 = DynamicMotion(body1))
    AddVelocity(*mp1, -(impulse * mp1->GetInverseMass()), -mInvInertia1.Multiply3x3(mArm1.Cross(impulse)));
  if (MotionProperties* mp2 = DynamicMotion(body2))
    AddVelocity(*mp2, impulse * mp2->GetInverseMass(), mInvInertia2.Multiply3x3(mArm2.Cross(impulse)));
}

bool PointConstraintPart::SolvePositionConstraint(Body* body1, Body* body2, const Vec3& error, float baumgarte) {
  if (!mActive || error == Vec3::sZero()) return false;
  // Acts as an impulse on poses and is not added to the total. For two bodies of inverse mass 1
  // with zero arms, the mass is 0.5; an error of 0.1 and a baumgarte of 0.2 give -0.01, so each
  // body moves 0.01 towards the other and 0.08 remains.
  const Vec3 lambda = mEffectiveMass.Multiply3x3(error * -baumgarte);
  if (MotionProperties* mp1 = DynamicMotion(body1))
    MoveBody(*body1, *mp1, -(lambda * mp1->GetInverseMass()), -mInvInertia1.Multiply3x3(mArm1.Cross(lambda)));
  if (MotionProperties* mp2 = DynamicMotion(body2))
    MoveBody(*body2, *mp2, lambda * mp2->GetInverseMass(), mInvInertia2.Multiply3x3(mArm2.Cross(lambda)));
  return true;
}

// ---------------------------------------------------------------------------

template <class Part>
bool OneAxisConstraintPart<Part>::ApplyNewTotal(Body* body1, Body* body2, float candidate, float minImpulse,
                                                float maxImpulse) {
  // The total is clamped, not the change, so later iterations can take back what earlier ones
  // gave. With a total of 5, a lower bound of 0 and a candidate of -2, the new total is 0 and the
  // change applied is -5.
  const float newTotal = ClampImpulse(candidate, minImpulse, maxImpulse);
  const float delta = newTotal - mTotalLambda;
  mTotalLambda = newTotal;
  // A total already resting on its bound gives no change; false tells the caller that neither body
  // was touched.
  if (delta == 0.0f) return false;
  static_cast<Part*>(this)->ApplyLambda(body1, body2, delta);
  return true;
}

template <class Part>
bool OneAxisConstraintPart<Part>::SolveVelocityConstraint(Body* body1, Body* body2, float minImpulse,
                                                          float maxImpulse, bool useBias) {
  if (mEffectiveMass == 0.0f) return false;
  const float cdot = static_cast<const Part*>(this)->RelativeVelocity(body1, body2);
  // The candidate is the whole new total, since the clamp works on totals; its change before
  // clamping has the same form as the point part's impulse. The bias, already scaled by the bias
  // rate, adds to the velocity to be removed.
  const float candidate =
      useBias ? (mTotalLambda - (mEffectiveMass * mSoft.mMassScale) * (cdot + mBias)) - mSoft.mImpulseScale * mTotalLambda
              : mTotalLambda - mEffectiveMass * cdot;
  return ApplyNewTotal(body1, body2, candidate, minImpulse, maxImpulse);
}

template <class Part>
bool OneAxisConstraintPart<Part>::SolveVelocityConstraintWithTargetVelocity(Body* body1, Body* body2,
                                                                            float targetVelocity, float minImpulse,
                                                                            float maxImpulse) {
  if (mEffectiveMass == 0.0f) return false;
  const float cdot = static_cast<const Part*>(this)->RelativeVelocity(body1, body2);
  // From a total of 0 with mass 2, relative velocity 1 and target 4, the candidate is 6. An upper
  // bound of 5 stops it there, so a motor too weak for its target falls short of the speed.
  return ApplyNewTotal(body1, body2, mTotalLambda - mEffectiveMass * (cdot - targetVelocity), minImpulse, maxImpulse);
}

template <class Part>
void OneAxisConstraintPart<Part>::WarmStart(Body* body1, Body* body2, float ratio) {
  // An inert part keeps its old total unscaled and unapplied.
  if (mEffectiveMass == 0.0f) return;
  // The scalar total carries over between set-ups while the axis is the new one, so this must come
  // after the properties are computed.
  mTotalLambda *= ratio;
  if (mTotalLambda != 0.0f) static_cast<Part*>(this)->ApplyLambda(body1, body2, mTotalLambda);
}

// ---------------------------------------------------------------------------

void AxisConstraintPart::CalculateProperties(const Body* body1, const Vec3& arm1, const Body* body2,
                                             const Vec3& arm2, const Vec3& axis) {
  mAxis = axis;
  mR1xN = arm1.Cross(axis);
  mR2xN = arm2.Cross(axis);
  // The inertia is applied once here; iterations then scale the stored vectors and do not rotate
  // the inertia again.
  mInvI1R1xN = InverseInertiaTimes(body1, mR1xN);
  mInvI2R2xN = InverseInertiaTimes(body2, mR2xN);
  // With axis x, both inverse masses 1, a zero first arm, a second arm of (0, 1, 0) and an inverse
  // inertia of 2 about z, the second cross product is (0, 0, -1). Then k = 1 + 1 + 0 + 2 = 4 and
  // the effective mass is 0.25.
  const float k =
      ((InverseMass(body1) + InverseMass(body2)) + mR1xN.Dot(mInvI1R1xN)) + mR2xN.Dot(mInvI2R2xN);
  mEffectiveMass = InvertOrZero(k);
}

void AxisConstraintPart::CalculateConstraintProperties(const Body* body1, const Vec3& arm1, const Body* body2,
                                                       const Vec3& arm2, const Vec3& axis, const SoftParams& soft,
                                                       float error) {
  CalculateProperties(body1, arm1, body2, arm2, axis);
  SetSoftParams(soft, error);
}

void AxisConstraintPart::CalculateConstraintPropertiesWithSpring(const Body* body1, const Vec3& arm1,
                                                                 const Body* body2, const Vec3& arm2,
                                                                 const Vec3& axis, float frequency, float damping,
                                                                 float stiffness, float dt, float error,
                                                                 const SoftParams& none) {
  CalculateProperties(body1, arm1, body2, arm2, axis);
  SetSpring(frequency, damping, stiffness, dt, error, none);
}

// Uses n · (w × r) = w · (r × n), so the cross products stored at set-up replace a cross product
// per iteration.
float AxisConstraintPart::RelativeVelocity(const Body* body1, const Body* body2) const {
  return (mAxis.Dot(LinearVelocity(body2) - LinearVelocity(body1)) + mR2xN.Dot(AngularVelocity(body2))) -
         mR1xN.Dot(AngularVelocity(body1));
}

void AxisConstraintPart::ApplyLambda(Body* body1, Body* body2, float impulse) {
  if (MotionProperties* mp1 = DynamicMotion(body1))
    AddVelocity(*mp1, -(mAxis * (mp1->GetInverseMass() * impulse)), -(mInvI1R1xN * impulse));
  if (MotionProperties* mp2 = DynamicMotion(body2))
    AddVelocity(*mp2, mAxis * (mp2->GetInverseMass() * impulse), mInvI2R2xN * impulse);
}

bool AxisConstraintPart::SolvePositionConstraint(Body* body1, Body* body2, float error, float baumgarte) {
  if (mEffectiveMass == 0.0f || error == 0.0f) return false;
  // Negative for a positive error, so body 2 moves back along the axis and body 1 forward. The
  // accumulated total stays out of it.
  const float lambda = -mEffectiveMass * baumgarte * error;
  if (MotionProperties* mp1 = DynamicMotion(body1))
    MoveBody(*body1, *mp1, -(mAxis * (mp1->GetInverseMass() * lambda)), mInvI1R1xN * -lambda);
  if (MotionProperties* mp2 = DynamicMotion(body2))
    MoveBody(*body2, *mp2, mAxis * (mp2->GetInverseMass() * lambda), mInvI2R2xN * lambda);
  return true;
}

// ---------------------------------------------------------------------------

void AngleConstraintPart::CalculateProperties(const Body* body1, const Body* body2, const Vec3& axis) {
  mAxis = axis;
  mInvI1Axis = InverseInertiaTimes(body1, axis);
  mInvI2Axis = InverseInertiaTimes(body2, axis);
  // A body that cannot be turned adds 0. Inverse inertias of 0.5 and 1.5 about the axis give k = 2
  // and a mass of 0.5; if neither can turn, the part is inert.
  mEffectiveMass = InvertOrZero(axis.Dot(mInvI1Axis) + axis.Dot(mInvI2Axis));
}

void AngleConstraintPart::CalculateConstraintProperties(const Body* body1, const Body* body2, const Vec3& axis,
                                                        const SoftParams& soft, float error) {
  CalculateProperties(body1, body2, axis);
  SetSoftParams(soft, error);
}

void AngleConstraintPart::CalculateConstraintPropertiesWithSpring(const Body* body1, const Body* body2,
                                                                  const Vec3& axis, float frequency, float damping,
                                                                  float stiffness, float dt, float error,
                                                                  const SoftParams& none) {
  CalculateProperties(body1, body2, axis);
  SetSpring(frequency, damping, stiffness, dt, error, none);
}

float AngleConstraintPart::RelativeVelocity(const Body* body1, const Body* body2) const {
  return mAxis.Dot(AngularVelocity(body2) - AngularVelocity(body1));
}

void AngleConstraintPart::ApplyLambda(Body* body1, Body* body2, float impulse) {
  // An angular impulse has no arm, so linear velocities stay as they are.
  if (MotionProperties* mp1 = DynamicMotion(body1)) AddAngularVelocity(*mp1, -(mInvI1Axis * impulse));
  if (MotionProperties* mp2 = DynamicMotion(body2)) AddAngularVelocity(*mp2, mInvI2Axis * impulse);
}

bool AngleConstraintPart::SolvePositionConstraint(Body* body1, Body* body2, float error, float baumgarte) {
  if (mEffectiveMass == 0.0f || error == 0.0f) return false;
  const float lambda = -mEffectiveMass * baumgarte * error;
  // Turns the bodies without moving them; an owner that also holds a point together has to correct
  // that separately.
  if (MotionProperties* mp1 = DynamicMotion(body1)) RotateBody(*body1, *mp1, mInvI1Axis * -lambda);
  if (MotionProperties* mp2 = DynamicMotion(body2)) RotateBody(*body2, *mp2, mInvI2Axis * lambda);
  return true;
}

// The template's solve methods are defined in this source file, so other units can link to them
// just for the types instantiated here. A further part type needs its own line.
template class OneAxisConstraintPart<AxisConstraintPart>;
template class OneAxisConstraintPart<AngleConstraintPart>;

// ---------------------------------------------------------------------------

void GenericJacobianPart::ApplyLambda(Body* body1, Body* body2, float impulse) const {
  // Applies the impulse without recording it; the owner keeps mTotalLambda in step, as SetRowTotal
  // does. The stored inertia products must have been filled for the current poses.
  if (MotionProperties* mp1 = DynamicMotion(body1))
    AddVelocity(*mp1, mLinear1 * (mp1->GetInverseMass() * impulse), mInvI1Angular1 * impulse);
  if (MotionProperties* mp2 = DynamicMotion(body2))
    AddVelocity(*mp2, mLinear2 * (mp2->GetInverseMass() * impulse), mInvI2Angular2 * impulse);
}

void IndependentAxisConstraintPart::ApplyLambda(Body* body1, Body* body2, float impulse) const {
  // Each body has its own axis, so the two pushes need not be equal. With inverse masses of 1, mN1
  // = (1, 0, 0), mN2 = (0, 2, 0) and an impulse of 3, body 1 gains (-3, 0, 0) and body 2 gains (0,
  // 6, 0).
  if (MotionProperties* mp1 = DynamicMotion(body1))
    AddVelocity(*mp1, -(mN1 * (mp1->GetInverseMass() * impulse)), -(mInvI1R1xN1 * impulse));
  if (MotionProperties* mp2 = DynamicMotion(body2))
    AddVelocity(*mp2, mN2 * (mp2->GetInverseMass() * impulse), mInvI2R2xN2 * impulse);
}

// ---------------------------------------------------------------------------

bool validate(const PointConstraintPart& part, std::string* why) {
  if (!FourthLaneZero(part.mArm1) || !FourthLaneZero(part.mArm2) || !FourthLaneZero(part.mTotalLambda))
    return Fail(why, "point part: a fourth lane is not 0");
  // Walks the whole matrix and not just its upper 3×3, so a stray value in the fourth row or
  // column is caught too.
  for (float e : part.mEffectiveMass.e) {
    if (!std::isfinite(e)) return Fail(why, "point part: effective mass not finite");
    if (!part.mActive && e != 0.0f) return Fail(why, "point part: inactive with an effective mass");
  }
  return true;
}

namespace {

template <class Part>
bool ValidateOneAxis(const OneAxisConstraintPart<Part>& part, const char* soft, const char* mass, std::string* why) {
  // The bias is judged on an active part alone, as an inert one never applies it; the soft-step
  // parameters must be finite either way.
  if (!SoftFinite(part.GetSoftParams()) || (part.IsActive() && !std::isfinite(part.GetBias()))) return Fail(why, soft);
  if (!EffectiveMassValid(part.GetEffectiveMass())) return Fail(why, mass);
  return true;
}

}  // namespace

bool validate(const AxisConstraintPart& part, std::string* why) {
  // These vectors feed the velocity changes, so a stray fourth lane here could be carried into the
  // bodies.
  if (!FourthLaneZero(part.mAxis) || !FourthLaneZero(part.mR1xN) || !FourthLaneZero(part.mR2xN) ||
      !FourthLaneZero(part.mInvI1R1xN) || !FourthLaneZero(part.mInvI2R2xN))
    return Fail(why, "axis part: a fourth lane is not 0");
  return ValidateOneAxis(part, "axis part: soft-step parameters or bias not finite",
                         "axis part: effective mass negative or not finite", why);
}

bool validate(const AngleConstraintPart& part, std::string* why) {
  if (!FourthLaneZero(part.mAxis) || !FourthLaneZero(part.mInvI1Axis) || !FourthLaneZero(part.mInvI2Axis))
    return Fail(why, "angle part: a fourth lane is not 0");
  return ValidateOneAxis(part, "angle part: soft-step parameters or bias not finite",
                         "angle part: effective mass negative or not finite", why);
}

}  // namespace Qorvik
