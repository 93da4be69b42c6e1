// A stand-in for the world's step for joint tests: the constraint sequence the
// world runs every collision step, over a plain list of joints and the body
// manager's active bodies, with the world's settings record as its schedule.
//
// One call of StepJoints(bodies, joints, settings, dt) is one collision step:
//   1. each joint in list order that is enabled, not broken, and has an
//      active dynamic body gets the refresh flag (settings.mJointRefresh),
//      frequency min(mJointFrequency, 0.25 / max(h, 1e-6)) and damping
//      (mJointDampingRatio), then SetupVelocityConstraint(h), h = dt / substeps;
//      only these joints are solved in this step (one that breaks meanwhile
//      is still solved to the end of the step);
//   2. per substep: the velocities of active dynamic bodies are integrated
//      (gravity times gravity factor, force, torque, damping, mask, speed
//      limit; no gyroscopic term); WarmStartVelocityConstraint(1) when
//      mWarmStartContacts; mNumVelocitySteps × SolveVelocityConstraint(h, true);
//      velocities clamped; positions of active moving bodies integrated;
//      mNumRelaxSteps × SolveVelocityConstraint(h, false); clamped again;
//   3. mNumPositionSteps × SolvePositionConstraint(1/60, mBaumgarte);
//   4. forces and torques of active bodies cleared.
// With the default settings that is 60 Hz ticks, 4 substeps of 1/240 s, one
// biased and one relax iteration each, then 3 position iterations at 0.2.
// No contacts, islands, sleeping or bounds. Given a job system, the passes of
// 2 and 3 run over the list in ParallelFor batches of `batch` joints, which
// is only sound for joints that share no dynamic body.
//
// MakeBody builds a body for such tests: a unit box (half extent 0.5) whose
// mass is overridden, so its inertia about each axis is mass / 6.
//
//   BodyManager bodies;  bodies.Init(16);
//   Body* anchor = physics_test::MakeBody(bodies, EMotionType::Static, Vec3(0, 2, 0));
//   Body* bob = physics_test::MakeBody(bodies, EMotionType::Dynamic, Vec3(0, 1, 0), 2.0f);
//   Ref<Constraint> joint = new physics_test::TestPointJoint(*anchor, *bob, settings);
//   for (int i = 0; i < 60; ++i) physics_test::StepJoints(bodies, {joint.GetPtr()});
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/body/Body.h"
#include "physics/body/BodyCreationSettings.h"
#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/constraints/Constraint.h"
#include "physics/core/CoreJobs.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/system/PhysicsSettings.h"

namespace physics_test {

using namespace Qorvik;

// The settings of such a unit box: mass overrides the box's own; dofs is the
// allowed degrees of freedom mask.
inline BodyCreationSettings UnitBoxSettings(EMotionType type, const Vec3& position, float mass = 1.0f,
                                            uint8_t dofs = EAllowedDOFs::All,
                                            const Quat& rotation = Quat::sIdentity()) {
  BodyCreationSettings s(new BoxShape(Vec3(0.5f, 0.5f, 0.5f), 0.05f, 1000.0f), position, rotation, type, 0);
  s.mMassOverride = mass;
  s.mAllowedDOFs = dofs;
  return s;
}

// A unit box body added to the manager (moving ones start active).
inline Body* MakeBody(BodyManager& bodies, EMotionType type, const Vec3& position, float mass = 1.0f,
                      uint8_t dofs = EAllowedDOFs::All, const Quat& rotation = Quat::sIdentity()) {
  Body* body = bodies.AllocateBody(UnitBoxSettings(type, position, mass, dofs, rotation));
  if (body != nullptr && !bodies.AddBody(body)) body = nullptr;
  return body;
}

namespace driver_detail {

inline bool ActiveDynamic(const Body* body) {
  return body != nullptr && body->IsDynamic() && body->GetMotionProperties()->IsActive();
}

inline Vec3 ClampLength(const Vec3& v, float maxLength) {
  const float lengthSq = v.LengthSq();
  if (lengthSq > maxLength * maxLength) return v * (maxLength / std::sqrt(lengthSq));
  return v;
}

template <class Fn>
void ForEachActive(BodyManager& bodies, Fn fn) {
  for (const BodyID& id : bodies.GetActiveBodies())
    if (Body* body = bodies.TryGetBody(id))
      if (MotionProperties* mp = body->GetMotionProperties()) fn(*body, *mp);
}

// One body's velocity integration, as IntegrateVelocities makes it.
inline void IntegrateVelocity(Body& body, MotionProperties& mp, const PhysicsSettings& settings, float h) {
  if (!body.IsDynamic()) return;
  Vec3 v = mp.GetLinearVelocity() +
           (mp.GetAccumulatedForce() * mp.GetInverseMass() + settings.mGravity * mp.GetGravityFactor()) * h;
  Vec3 w = mp.GetAngularVelocity();
  if (mp.GetInverseInertiaDiagonal() != Vec3::sZero())
    w += mp.MultiplyWorldSpaceInverseInertiaByVector(body.GetRotation(), mp.GetAccumulatedTorque()) * h;
  const float linearFactor = 1.0f - mp.GetLinearDamping() * h;
  const float angularFactor = 1.0f - mp.GetAngularDamping() * h;
  mp.SetLinearVelocity(v * (linearFactor > 0.0f ? linearFactor : 0.0f));
  mp.SetAngularVelocity(w * (angularFactor > 0.0f ? angularFactor : 0.0f));
  mp.ApplyDOFMask();
  mp.SetLinearVelocity(ClampLength(mp.GetLinearVelocity(), mp.GetMaxLinearVelocity()));
  mp.SetAngularVelocity(ClampLength(mp.GetAngularVelocity(), mp.GetMaxAngularVelocity()));
}

inline void IntegrateVelocities(BodyManager& bodies, const PhysicsSettings& settings, float h) {
  ForEachActive(bodies, [&](Body& body, MotionProperties& mp) { IntegrateVelocity(body, mp, settings, h); });
}

inline void ClampVelocities(BodyManager& bodies, const PhysicsSettings& settings) {
  if (settings.mClampVelocities == 0) return;
  ForEachActive(bodies, [&](Body& body, MotionProperties& mp) {
    if (body.IsStatic()) return;
    mp.SetLinearVelocity(ClampLength(mp.GetLinearVelocity(), mp.GetMaxLinearVelocity()));
    mp.SetAngularVelocity(ClampLength(mp.GetAngularVelocity(), mp.GetMaxAngularVelocity()));
  });
}

// One body's position integration, as IntegratePositions makes it.
inline void IntegratePosition(Body& body, const MotionProperties& mp, float h) {
  if (body.IsStatic()) return;
  body.SetPosition(body.GetPosition() + mp.GetLinearVelocity() * h);
  body.SetRotation(body.GetRotation().IntegrateAngularVelocity(mp.GetAngularVelocity(), h));
}

inline void IntegratePositions(BodyManager& bodies, float h) {
  ForEachActive(bodies, [&](Body& body, MotionProperties& mp) { IntegratePosition(body, mp, h); });
}

// fn(joint) for every joint, in list order or in batches on the job system.
template <class Fn>
void ForEachJoint(const std::vector<Constraint*>& joints, JobSystem* jobs, uint32_t batch, Fn fn) {
  if (jobs == nullptr) {
    for (Constraint* joint : joints) fn(*joint);
    return;
  }
  jobs->ParallelFor(uint32_t(joints.size()), batch, [&](uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i) fn(*joints[i]);
  });
}

}  // namespace driver_detail

// One collision step of dt over the joints (see the top of this file).
inline void StepJoints(BodyManager& bodies, const std::vector<Constraint*>& joints,
                       const PhysicsSettings& settings = PhysicsSettings(), float dt = 1.0f / 60.0f,
                       JobSystem* jobs = nullptr, uint32_t batch = 32) {
  using namespace driver_detail;
  const uint32_t substeps = settings.mNumSubSteps == 0 ? 1 : settings.mNumSubSteps;
  const float h = dt / float(substeps);

  std::vector<Constraint*> solved;
  for (Constraint* joint : joints) {
    Body *body1 = nullptr, *body2 = nullptr;
    joint->GetBodies(body1, body2);
    if (!joint->GetEnabled() || joint->IsBroken() || !(ActiveDynamic(body1) || ActiveDynamic(body2))) continue;
    joint->SetRefreshEveryIteration(settings.mJointRefresh != 0);
    const float cap = 0.25f / (h > 1e-6f ? h : 1e-6f);
    joint->SetFrequency(settings.mJointFrequency < cap ? settings.mJointFrequency : cap);
    joint->SetDamping(settings.mJointDampingRatio);
    joint->SetupVelocityConstraint(h);
    solved.push_back(joint);
  }

  for (uint32_t s = 0; s < substeps; ++s) {
    IntegrateVelocities(bodies, settings, h);
    if (settings.mWarmStartContacts != 0)
      ForEachJoint(solved, jobs, batch, [](Constraint& joint) { joint.WarmStartVelocityConstraint(1.0f); });
    for (uint32_t i = 0; i < settings.mNumVelocitySteps; ++i)
      ForEachJoint(solved, jobs, batch, [h](Constraint& joint) { joint.SolveVelocityConstraint(h, true); });
    ClampVelocities(bodies, settings);
    IntegratePositions(bodies, h);
    for (uint32_t i = 0; i < settings.mNumRelaxSteps; ++i)
      ForEachJoint(solved, jobs, batch, [h](Constraint& joint) { joint.SolveVelocityConstraint(h, false); });
    ClampVelocities(bodies, settings);
  }

  for (uint32_t i = 0; i < settings.mNumPositionSteps; ++i)
    ForEachJoint(solved, jobs, batch, [&settings](Constraint& joint) {
      joint.SolvePositionConstraint(1.0f / 60.0f, settings.mBaumgarte);
    });

  ForEachActive(bodies, [](Body&, MotionProperties& mp) { mp.ResetForceAndTorque(); });
}

}  // namespace physics_test
