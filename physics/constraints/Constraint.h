// The constraint interface every joint implements, the settings header every
// joint's settings begin with, the sub-type names, and the body-space
// conversions the joint constructors share.
//
// The world never asks a joint what it is: it holds every joint as a
// Constraint and drives it through the virtual operations below, once per
// step in this order (the world owns the loops; a joint only has to be ready
// for them):
//   1. for an enabled, unbroken joint with at least one active dynamic body:
//      SetRefreshEveryIteration, SetFrequency, SetDamping, then
//      SetupVelocityConstraint(h) with the substep length h;
//   2. per substep: WarmStartVelocityConstraint(1.0), then
//      SolveVelocityConstraint(h, true) per velocity iteration, the positions
//      are integrated, SolveVelocityConstraint(h, false) per relax iteration;
//   3. after the substeps: SolvePositionConstraint(1/60, baumgarte) per
//      position iteration.
// Operations 2 and 3 run on job workers, several joints at once, in colours
// in which no two joints share a dynamic body: a joint touches only its own
// fields and its two bodies' velocities, positions and rotations.
//
// A joint that breaks (its translational impulse per second above the break
// threshold, strictly) is still solved for the rest of the step and skipped
// from the next one; only RestoreState clears broken. The saved state of a
// joint is the 6-byte base block (enabled, broken, last impulse) followed by
// its accumulated impulses; settings and anchors are not part of it.
//
// DetachBodies (called by the world when one of the bodies is destroyed)
// nulls both bodies and leaves the joint inert. Every concrete joint begins
// each body-touching operation with `if (IsDetached()) return ...;` so its
// solves return false and it draws nothing.
//
//   TwoBodyConstraint* joint = new MyJoint(body1, body2, settings);
//   Ref<Constraint> held = joint;                       // the world's reference
//   joint->SetupVelocityConstraint(1.0f / 240.0f);
//   bool applied = joint->SolveVelocityConstraint(1.0f / 240.0f, true);
//   StreamOutBuffer out;  joint->SaveState(out);        // 01 00 + last impulse + impulses
#pragma once

#include <cstdint>

#include "physics/core/CoreMath.h"
#include "physics/core/CoreMemory.h"

namespace Qorvik {

class Body;
class DebugRenderer;
class StreamIn;
class StreamOut;

enum class EConstraintSubType : uint8_t {
  Fixed = 0,
  Point = 1,
  Hinge = 2,
  Slider = 3,
  Distance = 4,
  Cone = 5,
  SwingTwist = 6,
  SixDOF = 7,
  Path = 8,
  RackAndPinion = 9,
  Gear = 10,
  Pulley = 11,
  Vehicle = 12,  // a name only: no joint has this sub-type
};

// The name of a sub-type; "?" for any value above 12.
const char* ConstraintSubTypeName(EConstraintSubType subType);

// Space of the points and axes of a joint's settings. World input is turned
// into body space with the bodies' poses at construction; any value other
// than World counts as BodyLocal.
enum class EConstraintSpace : uint8_t {
  BodyLocal = 0,
  World = 1,
};

// The fields every joint's settings record begins with; the joint-specific
// fields follow in a record derived from it. Read only by the constructor.
struct ConstraintSettings {
  EConstraintSpace mSpace = EConstraintSpace::World;
  float mBreakThreshold = 1.0e30f;
  uint64_t mUserData = 0;
};

class Constraint : public RefTarget {
 public:
  // The base block of SaveState: enabled, broken, last impulse.
  static constexpr uint32_t cBaseStateSize = 6;

  Constraint(const ConstraintSettings& settings, EConstraintSubType subType);

  // The operations the world calls, in the order of the virtual table.
  virtual void SetupVelocityConstraint(float dt) = 0;
  virtual void WarmStartVelocityConstraint(float ratio) = 0;
  virtual bool SolveVelocityConstraint(float dt, bool useBias) = 0;
  virtual bool SolvePositionConstraint(float dt, float baumgarte);
  // Every part back to its constructed state; the world never calls it.
  virtual void ResetWarmStart();
  virtual void GetBodies(Body*& body1, Body*& body2) const = 0;
  virtual void DrawConstraint(DebugRenderer* renderer) const;
  virtual void DrawConstraintLimits(DebugRenderer* renderer) const;
  // The base block; a joint writes its own bytes after calling these.
  virtual void SaveState(StreamOut& stream) const;
  // Takes the fields as the stream delivers them (a short stream gives
  // zeros and its failure flag, which the world's reader checks).
  virtual void RestoreState(StreamIn& stream);
  virtual Vec3 GetTotalLambdaPosition() const;
  virtual Vec3 GetTotalLambdaRotation() const;

  EConstraintSubType GetSubType() const { return mSubType; }
  uint64_t GetUserData() const { return mUserData; }
  float GetBreakThreshold() const { return mBreakThreshold; }
  void SetBreakThreshold(float threshold) { mBreakThreshold = threshold; }
  bool GetEnabled() const { return mEnabled; }
  void SetEnabled(bool enabled) { mEnabled = enabled; }
  bool IsBroken() const { return mBroken; }
  // Magnitude of the translational impulse after the last velocity iteration.
  float GetLastImpulse() const { return mLastImpulse; }

  // Written by the world before every setup.
  bool GetRefreshEveryIteration() const { return mRefreshEveryIteration; }
  void SetRefreshEveryIteration(bool refresh) { mRefreshEveryIteration = refresh; }
  float GetFrequency() const { return mFrequency; }
  void SetFrequency(float frequency) { mFrequency = frequency; }
  float GetDamping() const { return mDamping; }
  void SetDamping(float damping) { mDamping = damping; }

 protected:
  // The end of every SolveVelocityConstraint: stores the translational
  // impulse's magnitude and breaks the joint when dt > 0 and impulse / dt is
  // above the threshold.
  void UpdateBreaking(float lastImpulse, float dt);

  float mBreakThreshold;
  bool mRefreshEveryIteration = true;
  uint64_t mUserData;
  EConstraintSubType mSubType;
  bool mEnabled = true;
  bool mBroken = false;
  float mLastImpulse = 0.0f;
  float mFrequency = 60.0f;
  float mDamping = 2.0f;
};

// Base of every concrete joint: two bodies fixed at construction, not owned;
// they outlive the joint unless the world detaches them first.
class TwoBodyConstraint : public Constraint {
 public:
  TwoBodyConstraint(Body& body1, Body& body2, const ConstraintSettings& settings, EConstraintSubType subType)
      : Constraint(settings, subType), mBody1(&body1), mBody2(&body2) {}

  void GetBodies(Body*& body1, Body*& body2) const override {
    body1 = mBody1;
    body2 = mBody2;
  }
  Body* GetBody1() const { return mBody1; }
  Body* GetBody2() const { return mBody2; }

  // One of the bodies is going away: the joint forgets both and stays inert.
  void DetachBodies() {
    mBody1 = nullptr;
    mBody2 = nullptr;
  }
  bool IsDetached() const { return mBody1 == nullptr || mBody2 == nullptr; }

 protected:
  Body* mBody1;
  Body* mBody2;
};

// Settings point to body space: for World, conjugate(q)·(point − x) with the
// body's rotation q and centre of mass x; otherwise the point as given.
Vec3 PointToLocal(const Body& body, EConstraintSpace space, const Vec3& point);
// Settings axis to body space (World: conjugate(q)·axis), then normalised;
// a squared length of 1e-24 or less gives (1, 0, 0).
Vec3 AxisToLocal(const Body& body, EConstraintSpace space, const Vec3& axis);
// The same conversion under the name the advanced joints use.
inline Vec3 AxisToLocalA(const Body& body, EConstraintSpace space, const Vec3& axis) {
  return AxisToLocal(body, space, axis);
}
// The rotation whose matrix columns are the orthonormal frame X, Y, Z built
// from x and y: X = x normalised or (1, 0, 0); Y = y made perpendicular to X
// and normalised, or the first vector of X's branchless basis when less
// than a thousandth of y is left (y along x, zero or not finite); Z = X × Y.
Quat BasisToQuat(const Vec3& x, const Vec3& y);
// The first and the second vector of PerpendicularPair (CoreMath.h): with
// s = 1 for n.z >= 0, else -1, and a = -1 / (s + n.z), b = n.x·n.y·a:
// (1 + s·n.x²·a, s·b, -s·n.x) and (b, s + n.y²·a, -n.y).
Vec3 BranchlessPerpendicular1(const Vec3& n);
Vec3 BranchlessPerpendicular2(const Vec3& n);

// A unit vector perpendicular to the unit axis: v with its part along the
// axis taken out and normalised; when less than a thousandth of a unit is
// left (v along the axis within a milliradian, or zero), the fallback made
// perpendicular the same way; when that is along the axis too, the axis's
// branchless perpendicular. The remainder is made perpendicular twice, since
// dividing by a short one magnifies what rounding left along the axis.
Vec3 PerpendicularAxis(const Vec3& v, const Vec3& axis, const Vec3& fallback);

}  // namespace Qorvik
