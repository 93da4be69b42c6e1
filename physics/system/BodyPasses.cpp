// The step's passes body by body and contact by contact: velocity
// integration with the gyroscopic term, position integration, restitution,
// storing impulses into the contact cache, the slide-or-stick state, the
// sanitiser for bodies gone non-finite, the previous velocities, and the
// clamp to the bodies' maximum speeds.
#include <algorithm>
#include <cmath>
#include <vector>

#include "physics/body/MotionProperties.h"
#include "physics/core/CoreErrors.h"
#include "physics/core/CoreJobs.h"
#include "physics/core/CoreProfiler.h"
#include "physics/core/FloatState.h"
#include "physics/system/ContactSolverInternal.h"
#include "physics/system/PhysicsSystem.h"
#include "physics/system/SolverLanes.h"

namespace Qorvik {

using namespace ConstraintBody;
using namespace ContactSolver;

namespace {

// Bodies per batch when the integrations spread over threads; fewer bodies
// than this stay on the calling thread. An integration takes some 50 ns a
// body, so smaller batches cost more in jobs than they save.
constexpr uint32_t cBodyBatch = 1024;

Vec3 ClampLength(const Vec3& v, float maxLength) {
  const float lengthSq = v.LengthSq();
  if (lengthSq > maxLength * maxLength) return v * (maxLength / std::sqrt(lengthSq));
  return v;
}

float DampingFactor(float damping, float h) {
  const float f = 1.0f - damping * h;
  return f < 0.0f ? 0.0f : f;
}

// One implicit step of Euler's rotation equations in the principal frame:
// solves I (w - w0) + h (w x I w) = 0 by Newton's method from w0, keeping
// the last finite iterate, then (when asked) rescales to |I w0|.
Vec3 GyroscopicStep(const Vec3& w0, const Vec3& inertia, float h, uint32_t iterations, bool rescale) {
  Vec3 w = w0;
  for (uint32_t it = 0; it < iterations; ++it) {
    const Vec3 iw = inertia * w;
    const Vec3 r = inertia * (w - w0) + w.Cross(iw) * h;
    // J = I + h (skew(w) I - skew(I w)), column by column.
    const float sw[3][3] = {{0.0f, -w.z, w.y}, {w.z, 0.0f, -w.x}, {-w.y, w.x, 0.0f}};
    const float siw[3][3] = {{0.0f, -iw.z, iw.y}, {iw.z, 0.0f, -iw.x}, {-iw.y, iw.x, 0.0f}};
    Mat44 j;
    for (int c = 0; c < 3; ++c)
      for (int row = 0; row < 3; ++row)
        j(row, c) = (row == c ? inertia[c] : 0.0f) + h * (sw[row][c] * inertia[c] - siw[row][c]);
    const Vec3 d = -j.Inversed3x3().Multiply3x3(r);
    if (!d.IsFinite()) break;
    w += d;
  }
  if (rescale) {
    const float after = (inertia * w).Length();
    const float before = (inertia * w0).Length();
    if (after > 1.0e-12f && before > 0.0f) w = w * (before / after);
  }
  return w;
}

bool NotFinite(float f) { return !std::isfinite(f); }

bool HasNonFinitePose(const Body& body) {
  const Vec3& p = body.GetPosition();
  const Quat& q = body.GetRotation();
  return NotFinite(p.x) || NotFinite(p.y) || NotFinite(p.z) || !q.IsFinite();
}

}  // namespace

namespace {

// ForEachActiveBody's loop with fn inlined: the integrations take a few
// nanoseconds a body, and a call through std::function would be a good
// part of that.
template <class Fn>
void ForEachActive(const BodyManager& bodies, JobSystem* jobSystem, uint32_t batch, const Fn& fn) {
  const std::vector<BodyID>& active = bodies.GetActiveBodies();
  auto run = [&](uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i)
      if (Body* body = bodies.TryGetBody(active[i])) fn(*body);
  };
  const uint32_t n = uint32_t(active.size());
  if (jobSystem == nullptr || jobSystem->GetMaxConcurrency() <= 1 || n <= batch) {
    run(0, n);
    return;
  }
  const uint32_t callerState = FloatState::sGet();
  jobSystem->ParallelFor(n, batch, [&](uint32_t begin, uint32_t end) {
    FloatState::Scope scope(callerState);
    run(begin, end);
  });
}

// ForEachActive with each body's clamp first when clampFirst: a clamp
// touches its body alone, so it may ride on the pass that follows it.
template <class Clamp, class Fn>
void ForEachActiveClamped(const BodyManager& bodies, JobSystem* jobSystem, bool clampFirst, const Clamp& clamp,
                          const Fn& fn) {
  if (clampFirst)
    ForEachActive(bodies, jobSystem, cBodyBatch, [&clamp, &fn](Body& body) {
      clamp(body);
      fn(body);
    });
  else
    ForEachActive(bodies, jobSystem, cBodyBatch, fn);
}

}  // namespace

void PhysicsSystem::ForEachActiveBody(JobSystem* jobSystem, uint32_t batch, const std::function<void(Body&)>& fn) {
  ForEachActive(mBodyManager, jobSystem, batch, fn);
}

void PhysicsSystem::IntegrateVelocity(Body& body, float h) const {
  if (!body.IsDynamic()) return;
  const PhysicsSettings& s = mSettings;
  MotionProperties& mp = *body.GetMotionProperties();

  mp.SetLinearVelocity(mp.GetLinearVelocity() +
                       (mp.GetAccumulatedForce() * mp.GetInverseMass() + s.mGravity * mp.GetGravityFactor()) * h);
  const Vec3& inverseInertia = mp.GetInverseInertiaDiagonal();
  if (inverseInertia != Vec3::sZero())
    mp.SetAngularVelocity(mp.GetAngularVelocity() +
                          mp.MultiplyWorldSpaceInverseInertiaByVector(body.GetRotation(), mp.GetAccumulatedTorque()) * h);

  if (s.mGyroscopicTerm && mp.GetApplyGyroscopicForce() && inverseInertia.x > 0.0f && inverseInertia.y > 0.0f &&
      inverseInertia.z > 0.0f) {
    const Quat q = body.GetRotation() * mp.GetInertiaRotation();
    const Vec3 w0 = q.InverseRotate(mp.GetAngularVelocity());
    if (w0.LengthSq() > 1.0e-12f) {
      const Vec3 inertia(1.0f / inverseInertia.x, 1.0f / inverseInertia.y, 1.0f / inverseInertia.z);
      const Vec3 w = GyroscopicStep(w0, inertia, h, s.mGyroscopicIterations, s.mGyroscopicEnergyRescale != 0);
      if (w.IsFinite()) mp.SetAngularVelocity(q * w);
    }
  }

  mp.SetLinearVelocity(mp.GetLinearVelocity() * DampingFactor(mp.GetLinearDamping(), h));
  mp.SetAngularVelocity(mp.GetAngularVelocity() * DampingFactor(mp.GetAngularDamping(), h));
  mp.ApplyDOFMask();
  mp.SetLinearVelocity(ClampLength(mp.GetLinearVelocity(), mp.GetMaxLinearVelocity()));
  mp.SetAngularVelocity(ClampLength(mp.GetAngularVelocity(), mp.GetMaxAngularVelocity()));
}

void PhysicsSystem::IntegrateVelocities(float h, JobSystem* jobSystem) { IntegrateVelocities(h, jobSystem, false); }

void PhysicsSystem::IntegrateVelocities(float h, JobSystem* jobSystem, bool clampFirst) {
  ForEachActiveClamped(mBodyManager, jobSystem, clampFirst, [](Body& body) { ClampVelocity(body); },
                       [this, h](Body& body) { IntegrateVelocity(body, h); });
  if (DetLog::sFile == nullptr) return;
  for (const BodyID& id : mBodyManager.GetActiveBodies()) {
    const Body* body = mBodyManager.TryGetBody(id);
    if (body == nullptr || !body->IsDynamic()) continue;
    const Vec3& v = body->GetMotionProperties()->GetLinearVelocity();
    const Vec3& w = body->GetMotionProperties()->GetAngularVelocity();
    const float values[6] = {v.x, v.y, v.z, w.x, w.y, w.z};
    DetLog::Log("integrate_vel", id.GetIndex(), values, 6);
  }
}

void PhysicsSystem::IntegratePosition(Body& body, float h) const {
  if (body.IsStatic() || body.GetMotionProperties() == nullptr) return;
  const MotionProperties& mp = *body.GetMotionProperties();
  body.SetPosition(body.GetPosition() + mp.GetLinearVelocity() * h);
  const Vec3& w = mp.GetAngularVelocity();
  const Quat& q = body.GetRotation();
  body.SetRotation((q + (Quat(w.x, w.y, w.z, 0.0f) * q) * (h * 0.5f)).Normalized());
}

void PhysicsSystem::IntegratePositions(float h, JobSystem* jobSystem) { IntegratePositions(h, jobSystem, false); }

void PhysicsSystem::IntegratePositions(float h, JobSystem* jobSystem, bool clampFirst) {
  ForEachActiveClamped(mBodyManager, jobSystem, clampFirst, [](Body& body) { ClampVelocity(body); },
                       [this, h](Body& body) { IntegratePosition(body, h); });
  if (DetLog::sFile == nullptr) return;
  for (const BodyID& id : mBodyManager.GetActiveBodies()) {
    const Body* body = mBodyManager.TryGetBody(id);
    if (body == nullptr || body->IsStatic() || body->GetMotionProperties() == nullptr) continue;
    const Vec3& p = body->GetPosition();
    const Quat& r = body->GetRotation();
    const float values[6] = {p.x, p.y, p.z, r.x, r.y, r.z};
    DetLog::Log("integrate_pos", id.GetIndex(), values, 6);
  }
}

void PhysicsSystem::ApplyRestitution() {
  if (!mSettings.mRestitutionPass) return;
  const float threshold = mSettings.mRestitutionSpeedThreshold * sLengthScale;
  for (ContactConstraint& c : mContactConstraints) {
    if (!(c.mRestitution > 0.0f) || c.mSensor) continue;
    if (!IsDynamicBody(c.mBody1) && !IsDynamicBody(c.mBody2)) continue;
    const uint32_t n = std::min(c.mNumPoints, ContactConstraint::cMaxPoints);
    for (uint32_t i = 0; i < n; ++i) {
      ContactConstraintPoint& p = c.mPoints[i];
      if (p.mInitialNormalVelocity > -threshold || p.mNormalImpulse == 0.0f) continue;
      const Arms a = PointArms(c, p);
      const float vn = c.mNormal.Dot(PointVelocity(c.mBody2, a.r2) - PointVelocity(c.mBody1, a.r1));
      const float old = p.mNormalImpulse;
      const float next = std::max(0.0f, old - p.mNormalEffectiveMass * (vn + c.mRestitution * p.mInitialNormalVelocity));
      p.mNormalImpulse = next;
      ApplyImpulse(c, a.r1, a.r2, c.mNormal * (next - old));
    }
  }
}

void PhysicsSystem::StoreImpulsesOf(const ContactConstraint& c) {
  if (c.mCacheIndex >= mContactCache.size()) return;
  CachedContact& e = mContactCache[c.mCacheIndex];
  e.mNumPoints = std::min(c.mNumPoints, ContactConstraint::cMaxPoints);
  for (uint32_t i = 0; i < e.mNumPoints; ++i) {
    const ContactConstraintPoint& p = c.mPoints[i];
    e.mFeatureIDs[i] = p.mFeatureID;
    e.mNormalImpulses[i] = p.mNormalImpulse;
    e.mTangent1Impulses[i] = p.mTangent1Impulse;
    e.mTangent2Impulses[i] = p.mTangent2Impulse;
    e.mPositions[i] = p.mLocalAnchor1;
    e.mFrictionAnchors1[i] = p.mFrictionAnchor1;
    e.mFrictionAnchors2[i] = p.mFrictionAnchor2;
    e.mAnchorValid[i] = p.mAnchorValid;
  }
  e.mRollingImpulse = c.mRollingImpulse;
  e.mSpinImpulse = c.mSpinImpulse;
  e.mSliding = c.mSliding;
}

void PhysicsSystem::StoreImpulses() {
  for (const ContactConstraint& c : mContactConstraints) StoreImpulsesOf(c);
}

void PhysicsSystem::UpdateFrictionStateOf(ContactConstraint& c) {
  float sliding = 0.0f;
  const uint32_t n = std::min(c.mNumPoints, ContactConstraint::cMaxPoints);
  if (n > 0) {
    // The points side by side, one a lane, each computing what one point
    // alone does; the lanes past the count are left out of the largest.
    // Both local anchors of each point, one run of six floats, read into
    // registers as two overlapping runs of four.
    const float zero[6] = {0, 0, 0, 0, 0, 0};
    const float* a[ContactConstraint::cMaxPoints];
    for (uint32_t i = 0; i < ContactConstraint::cMaxPoints; ++i) a[i] = i < n ? &c.mPoints[i].mLocalAnchor1.x : zero;
    Vec3x4 local1, local2;
    Float4 unused;
    Transpose(a[0], a[1], a[2], a[3], local1.x, local1.y, local1.z, unused);
    Transpose(a[0] + 2, a[1] + 2, a[2] + 2, a[3] + 2, unused, local2.x, local2.y, local2.z);
    auto splat = [](const Vec3& v) { return Vec3x4{Float4::Splat(v.x), Float4::Splat(v.y), Float4::Splat(v.z)}; };
    auto turn = [](const Quat& q, const Vec3x4& v) {
      return Quatx4{Float4::Splat(q.x), Float4::Splat(q.y), Float4::Splat(q.z), Float4::Splat(q.w)}.Rotate(v);
    };
    const Vec3x4 r1 = turn(Rotation(c.mBody1), local1);
    const Vec3x4 r2 = turn(Rotation(c.mBody2), local2);
    const Vec3x4 velocity2 = splat(LinearVelocity(c.mBody2)) + splat(AngularVelocity(c.mBody2)).Cross(r2);
    const Vec3x4 velocity1 = splat(LinearVelocity(c.mBody1)) + splat(AngularVelocity(c.mBody1)).Cross(r1);
    Vec3x4 v = (velocity2 - velocity1) - splat(c.mRelativeLinearSurfaceVelocity);
    const Vec3x4 normal = splat(c.mNormal);
    v = v - normal * v.Dot(normal);
    alignas(16) float length[4];
    Sqrt(v.Dot(v)).Store(length);
    for (uint32_t i = 0; i < n; ++i) sliding = std::max(sliding, length[i]);
  }
  if (!c.mSliding && sliding > c.mCoefficients.mSlideThreshold * sLengthScale)
    c.mSliding = 1;
  else if (c.mSliding && sliding < c.mCoefficients.mStickThreshold * sLengthScale)
    c.mSliding = 0;
  if (c.mCacheIndex < mContactCache.size()) mContactCache[c.mCacheIndex].mSliding = c.mSliding;
}

void PhysicsSystem::UpdateFrictionState() {
  if (!mSettings.mTrackFrictionState || mContactConstraints.empty()) return;
  // Each contact's state depends on that contact alone, so the list order
  // (which is key order: the stage builds the constraints that way) gives
  // what any order would.
  for (ContactConstraint& c : mContactConstraints) UpdateFrictionStateOf(c);
}

bool PhysicsSystem::HasNonFiniteState(const Body& body) {
  if (HasNonFinitePose(body)) return true;
  if (const MotionProperties* mp = body.GetMotionProperties())
    return !mp->GetLinearVelocity().IsFinite() || !mp->GetAngularVelocity().IsFinite();
  return false;
}

void PhysicsSystem::SanitizeActiveBodies() {
  std::vector<BodyID> faulty;
  for (const BodyID& id : mBodyManager.GetActiveBodies()) {
    const Body* body = mBodyManager.TryGetBody(id);
    if (body != nullptr && HasNonFiniteState(*body)) faulty.push_back(id);
  }
  SanitizeBodies(faulty);
}

void PhysicsSystem::SanitizeBodies(const std::vector<BodyID>& faulty) {
  for (const BodyID& id : faulty) {
    Body* body = mBodyManager.TryGetBody(id);
    if (body == nullptr) continue;
    ReportError(EErrorCategory::DebugWarning, "Body %u hatte NaN/Inf nach der Integration und wurde deaktiviert (§13.1)",
                id.GetIndex());
    if (MotionProperties* mp = body->GetMotionProperties()) {
      mp->SetLinearVelocity(Vec3::sZero());
      mp->SetAngularVelocity(Vec3::sZero());
      mp->ResetForceAndTorque();
    }
    if (!body->GetPosition().IsFinite()) body->SetPosition(Vec3::sZero());
    if (!body->GetRotation().IsFinite()) body->SetRotation(Quat::sIdentity());
    body->CalculateWorldSpaceBounds();
    mBodyManager.DeactivateBody(body);
    ++mNumSanitizedBodies;
  }
}

void PhysicsSystem::ClampVelocity(Body& body) {
  if (body.IsStatic()) return;
  // Kinematic bodies too: a kinematic velocity above its limit would move
  // it farther than any dynamic body may go.
  if (MotionProperties* mp = body.GetMotionProperties()) {
    mp->SetLinearVelocity(ClampLength(mp->GetLinearVelocity(), mp->GetMaxLinearVelocity()));
    mp->SetAngularVelocity(ClampLength(mp->GetAngularVelocity(), mp->GetMaxAngularVelocity()));
  }
}

void PhysicsSystem::ClampVelocities() {
  for (const BodyID& id : mBodyManager.GetActiveBodies())
    if (Body* body = mBodyManager.TryGetBody(id)) ClampVelocity(*body);
}

void PhysicsSystem::UpdatePrevVelocities() {
  for (const BodyID& id : mBodyManager.GetActiveBodies())
    if (Body* body = mBodyManager.TryGetBody(id))
      if (MotionProperties* mp = body->GetMotionProperties()) mp->StorePreviousVelocities();
}

}  // namespace Qorvik
