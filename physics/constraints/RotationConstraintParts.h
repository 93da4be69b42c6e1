// The parts that remove rotational freedom between a joint's two bodies: all
// three relative rotations (rotation-euler), the two that would tilt one
// hinge axis against the other (hinge-rotation), and twist and swing limits
// measured from a relative rotation (swing-twist, made of three angle parts).
//
// They follow the rules of the translational parts (ConstraintParts.h):
// either body may be null, inverse inertia counts only for dynamic bodies
// with motion properties, only such bodies are changed, each change followed
// by the body's degree-of-freedom mask. Positions are corrected by turning
// the bodies with Quat::IntegrateAngularVelocity over a time of 1. Each part
// also carries its owner's side of the work (warm start, the swing-twist
// iterations, position corrections) so every joint does it the same way.
//
//   SwingTwistConstraintPart limits;
//   limits.SetLimits(-0.5f, 0.5f, -0.3f, 0.3f, -0.2f, 0.2f);
//   limits.CalculateConstraintProperties(b1, b2, relative, frame1ToWorld, soft);
//   limits.WarmStart(b1, b2, 1.0f);
//   bool applied = limits.SolveVelocityConstraint(b1, b2, true);
#pragma once

#include <cstdint>
#include <string>

#include "physics/constraints/ConstraintParts.h"
#include "physics/constraints/JointDrives.h"

namespace Qorvik {

// Locks the three relative rotations.
class RotationEulerConstraintPart : public VectorImpulseConstraintPart<RotationEulerConstraintPart> {
 public:
  void CalculateConstraintProperties(const Body* body1, const Body* body2);
  // error: the owner's rotation error vector (for the fixed joint the
  // orientation error of the two frames).
  bool SolveVelocityConstraint(Body* body1, Body* body2, const Vec3& error, const SoftParams& soft, bool useBias);
  // Right after CalculateConstraintProperties with the current rotations:
  // turns the bodies by baumgarte of the error. False when inactive or the
  // error is exactly 0.
  bool SolvePositionConstraint(Body* body1, Body* body2, const Vec3& error, float baumgarte);
  // w1 -= I1⁻¹·impulse, w2 += I2⁻¹·impulse.
  void ApplyLambda(Body* body1, Body* body2, const Vec3& impulse);

  const Mat44& GetEffectiveMass() const { return mEffectiveMass; }

 private:
  friend bool validate(const RotationEulerConstraintPart&, std::string*);

  Mat44 mInvInertia1 = Mat44::sZero();
  Mat44 mInvInertia2 = Mat44::sZero();
  Mat44 mEffectiveMass = Mat44::sZero();
};

// Keeps hinge axis a2 (on body 2) along hinge axis a1 (on body 1) by
// impulses about b1 and b2, the two unit vectors perpendicular to a1.
class HingeRotationConstraintPart : public VectorImpulseConstraintPart<HingeRotationConstraintPart> {
 public:
  // World-space unit axes.
  void CalculateConstraintProperties(const Body* body1, const Vec3& hingeAxis1, const Body* body2,
                                     const Vec3& hingeAxis2);
  // Replaces the two world hinge axes only (a joint's velocity iterations,
  // whose rotations move between them), keeping the perpendiculars and the
  // effective mass of the set-up.
  void SetHingeAxes(const Vec3& hingeAxis1, const Vec3& hingeAxis2) {
    mA1 = hingeAxis1;
    mA2 = hingeAxis2;
  }
  bool SolveVelocityConstraint(Body* body1, Body* body2, const SoftParams& soft, bool useBias);
  // After CalculateConstraintProperties with the current rotations.
  bool SolvePositionConstraint(Body* body1, Body* body2, float baumgarte);
  // w1 -= I1⁻¹·impulse, w2 += I2⁻¹·impulse.
  void ApplyLambda(Body* body1, Body* body2, const Vec3& impulse);

  const Vec3& GetPerpendicular1() const { return mB1; }
  const Vec3& GetPerpendicular2() const { return mB2; }

 private:
  friend bool validate(const HingeRotationConstraintPart&, std::string*);

  Vec3 mB1;
  Vec3 mB2;
  Vec3 mA1;
  Vec3 mA2;
  Mat44 mInvInertia1 = Mat44::sZero();
  Mat44 mInvInertia2 = Mat44::sZero();
  float mEffectiveMass00 = 0.0f;
  float mEffectiveMass01 = 0.0f;
  float mEffectiveMass11 = 0.0f;
};

// Twist about the constraint frame's X axis and swing about its Y and Z
// axes, each limited by an angle part that is set up only while its limit is
// violated. Swing mode 1 limits Y and Z independently (pyramid); any other
// value limits them together by an ellipse with the half angles
// max(|minimum|, |maximum|) about Y and Z (cone), and a half angle not above 0
// locks that swing at 0.
class SwingTwistConstraintPart {
 public:
  static constexpr uint8_t cSwingPyramid = 1;

  void SetLimits(float twistMin, float twistMax, float swingYMin, float swingYMax, float swingZMin, float swingZMax);
  void SetSwingMode(uint8_t mode) { mSwingMode = mode; }

  // q: the relative rotation of the two constraint frames, in frame 1, whose
  // X axis is the twist axis; constraintToWorld turns frame-1 directions into
  // world space. Measures the angles, decides the active (crossed) limits and
  // sets up their angle parts. With a substep dt > 0 the limits inside their
  // ranges are armed: rigid, each on the bound it presses on or heads for,
  // and the swing ellipse as one limit along its outward normal (its two
  // swing parts then only carry its impulse, split along their axes). The
  // others get effective mass and impulse 0.
  void CalculateConstraintProperties(const Body* body1, const Body* body2, const Quat& q,
                                     const Quat& constraintToWorld, const SoftParams& soft, float dt = 0.0f);
  // The owner's warm start: each angle part's total scaled and applied.
  void WarmStart(Body* body1, Body* body2, float ratio);
  // One velocity iteration of the active limits, each only pushing back
  // towards its allowed range.
  bool SolveVelocityConstraint(Body* body1, Body* body2, bool useBias);
  // The same with the armed limits too, in the order twist, swing Y (or the
  // ellipse), swing Z: q and constraintToWorld as the substeps left them, for
  // the gaps still open; with refresh the ellipse's normal follows the swing.
  bool SolveVelocityConstraint(Body* body1, Body* body2, bool useBias, const Quat& q, const Quat& constraintToWorld,
                               bool refresh);
  // Measures again (rigid) from the current relative rotation, then corrects
  // twist, swing Y and swing Z in this order with the axes of that one
  // measurement. True if any of the three turned the bodies. An armed limit
  // still inside keeps its part and impulse.
  bool SolvePositionConstraint(Body* body1, Body* body2, const Quat& q, const Quat& constraintToWorld,
                               float baumgarte);
  // Whether any limit was armed ahead of its bound at the last set-up.
  bool IsArmed() const {
    return mEllipseArmed || mSides[0] != ELimitSide::None || mSides[1] != ELimitSide::None ||
           mSides[2] != ELimitSide::None;
  }
  // Twist, swing Y, swing Z: the side armed at the last set-up, if any.
  ELimitSide GetArmedSide(int limit) const { return mSides[limit]; }
  bool IsEllipseArmed() const { return mEllipseArmed; }
  const AngleConstraintPart& GetEllipsePart() const { return mEllipsePart; }
  // The angle parts and the measured state back to their initial values;
  // the limits and the swing mode stay.
  void Reset();

  const AngleConstraintPart& GetTwistPart() const { return mTwistPart; }
  const AngleConstraintPart& GetSwingYPart() const { return mSwingYPart; }
  const AngleConstraintPart& GetSwingZPart() const { return mSwingZPart; }
  float GetTwistAngle() const { return mTwistAngle; }
  float GetSwingYAngle() const { return mSwingYAngle; }
  float GetSwingZAngle() const { return mSwingZAngle; }
  float GetTwistError() const { return mTwistError; }
  float GetSwingYError() const { return mSwingYError; }
  float GetSwingZError() const { return mSwingZError; }
  bool IsTwistActive() const { return mTwistActive; }
  bool IsSwingYActive() const { return mSwingYActive; }
  bool IsSwingZActive() const { return mSwingZActive; }
  // Twist, swing Y and swing Z impulses packed into one vector.
  Vec3 GetTotalLambda() const;

  // The three angle parts' totals, twist first (an armed ellipse's split
  // along the swing axes). A restore also brings back which limits held an
  // impulse: those whose restored impulse is not 0 are taken as active (a
  // limit holds one only while active or armed); the others are inactive and
  // inert, and nothing is armed until the next set-up.
  void SaveState(StreamOut& stream) const;
  void RestoreState(StreamIn& stream);

 private:
  friend bool validate(const SwingTwistConstraintPart&, std::string*);

  // The swing ellipse of the cone mode: the half angles, and which of them
  // it spans (a half angle of 0 is a locked swing instead).
  struct Ellipse {
    float halfY = 0.0f, halfZ = 0.0f;
    bool y = false, z = false;

    bool Holds(int limit) const { return limit == 1 ? y : (limit == 2 && z); }
    // H: 1 on the rim.
    float Reach(float swingY, float swingZ) const;
    // The swing still open to the rim along the outward normal, and that
    // normal in frame 1's Y and Z.
    float Gap(float swingY, float swingZ, float& normalY, float& normalZ) const;
  };
  struct Limit {
    AngleConstraintPart& part;
    bool& active;
    float error;
    float angle;
  };

  static void MeasureAngles(const Quat& q, float& twistAngle, float& swingYAngle, float& swingZAngle);
  // The limits crossed at the angles just measured, with their errors.
  void TestLimits();
  Ellipse GetEllipse() const;
  // Twist, swing Y, swing Z as the armed limit reads them.
  LimitRange Range(int limit) const;
  Limit GetLimit(int limit);
  Vec3 EllipseAxis(const Quat& constraintToWorld) const;
  void StoreEllipseImpulse();

  AngleConstraintPart mTwistPart;
  AngleConstraintPart mSwingYPart;
  AngleConstraintPart mSwingZPart;
  float mTwistMin = 0.0f, mTwistMax = 0.0f;
  float mSwingYMin = 0.0f, mSwingYMax = 0.0f;
  float mSwingZMin = 0.0f, mSwingZMax = 0.0f;
  uint8_t mSwingMode = 0;
  float mTwistAngle = 0.0f, mSwingYAngle = 0.0f, mSwingZAngle = 0.0f;
  float mTwistError = 0.0f, mSwingYError = 0.0f, mSwingZError = 0.0f;
  bool mTwistActive = false, mSwingYActive = false, mSwingZActive = false;
  ELimitSide mSides[3] = {};
  bool mEllipseArmed = false;
  float mEllipseNormalY = 1.0f, mEllipseNormalZ = 0.0f;
  AngleConstraintPart mEllipsePart;
};

// Invariants for the tests and fuzz targets (see ConstraintParts.h); the
// hinge part's b1, b2 and a1 are orthonormal within 1e-5 while it is active,
// a swing-twist limit neither crossed nor armed has effective mass and
// impulse 0 (a swing part of an armed ellipse carries its share of the
// ellipse's impulse, with effective mass 0), never both crossed and armed.
bool validate(const RotationEulerConstraintPart& part, std::string* why = nullptr);
bool validate(const HingeRotationConstraintPart& part, std::string* why = nullptr);
bool validate(const SwingTwistConstraintPart& part, std::string* why = nullptr);

}  // namespace Qorvik
