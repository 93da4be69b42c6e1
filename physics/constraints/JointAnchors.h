// What the point-based joints (fixed, point, hinge) and the distance joint
// share about their two anchors: body-space points turned into world arms
// and positions, the point part's set-up, velocity iteration and position
// iteration on them, the two anchor markers every one of them draws, and the
// angle a limit drawing shows (the cone's too).
#pragma once

#include "physics/body/Body.h"
#include "physics/constraints/ConstraintParts.h"
#include "physics/core/CoreMath.h"
#include "physics/core/DebugRenderer.h"

namespace Qorvik {

namespace JointAnchors {

constexpr Color cRed(255, 0, 0, 255);
constexpr Color cGreen(0, 255, 0, 255);
constexpr Color cBlue(0, 0, 255, 255);
constexpr Color cYellow(255, 255, 0, 255);
constexpr Color cWhite(255, 255, 255, 255);

// r = q·local.
inline Vec3 Arm(const Body& body, const Vec3& local) { return body.GetRotation() * local; }
// x + q·local.
inline Vec3 WorldPoint(const Body& body, const Vec3& local) { return body.GetPosition() + Arm(body, local); }
// (x2 + r2) − (x1 + r1).
inline Vec3 Separation(const Body& body1, const Vec3& arm1, const Body& body2, const Vec3& arm2) {
  return (body2.GetPosition() + arm2) - (body1.GetPosition() + arm1);
}

// Properties of the point part from the current rotations.
inline void SetupPoint(PointConstraintPart& part, const Body& body1, const Vec3& local1, const Body& body2,
                       const Vec3& local2) {
  part.CalculateConstraintProperties(&body1, Arm(body1, local1), &body2, Arm(body2, local2));
}

// One velocity iteration of the point part: the arms from the current
// rotations, with the properties refreshed from them when `refresh` is set
// (otherwise the effective mass of the set-up is kept).
inline bool SolvePointVelocity(PointConstraintPart& part, Body& body1, const Vec3& local1, Body& body2,
                               const Vec3& local2, bool refresh, const SoftParams& soft, bool useBias) {
  const Vec3 arm1 = Arm(body1, local1), arm2 = Arm(body2, local2);
  if (refresh)
    part.CalculateConstraintProperties(&body1, arm1, &body2, arm2);
  else
    part.SetArms(arm1, arm2);
  return part.SolveVelocityConstraint(&body1, &body2, Separation(body1, arm1, body2, arm2), soft, useBias);
}

// One position iteration of the point part from the current poses.
inline bool SolvePointPosition(PointConstraintPart& part, Body& body1, const Vec3& local1, Body& body2,
                               const Vec3& local2, float baumgarte) {
  const Vec3 arm1 = Arm(body1, local1), arm2 = Arm(body2, local2);
  part.CalculateConstraintProperties(&body1, arm1, &body2, arm2);
  return part.SolvePositionConstraint(&body1, &body2, Separation(body1, arm1, body2, arm2), baumgarte);
}

// Anchor 1 as a red marker, anchor 2 as a green one, both of size 0.1.
inline void DrawAnchorMarkers(DebugRenderer& renderer, const Vec3& point1, const Vec3& point2) {
  renderer.DrawMarker(point1, cRed, 0.1f);
  renderer.DrawMarker(point2, cGreen, 0.1f);
}

// An angle of a limit as its drawing shows it: within the half turn either
// way. Joint angles never pass ±π, so a limit at or past it (up to the
// largest float, which means no limit) draws as the half turn; drawn as it
// stood, 3.4e38 put sines of a number no float reduction takes into every
// drawn point, and all of them came out NaN.
inline float DrawnLimitAngle(float angle) {
  return angle < -cConstraintPi ? -cConstraintPi : (angle > cConstraintPi ? cConstraintPi : angle);
}

}  // namespace JointAnchors

}  // namespace Qorvik
