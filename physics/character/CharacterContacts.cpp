// The virtual character's contact side: collecting what touches it (bodies
// and other characters), the contact order, penetration recovery, the ground
// state with the snap onto the floor, and pushing dynamic bodies.
#include <algorithm>
#include <cmath>

#include "physics/body/MotionProperties.h"
#include "physics/character/CharacterInternal.h"
#include "physics/character/CharacterVirtual.h"
#include "physics/shapes/CollisionCollector.h"
#include "physics/system/PhysicsSystem.h"

namespace Qorvik {

namespace {

// Numbers in their order, every NaN after them and equal to each other: a
// total order, which the sort needs to be a sort at all.
bool NumbersFirstLess(float a, float b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

}  // namespace

bool CharacterVirtual::ContactOrderLess(const CharacterContact& a, const CharacterContact& b) {
  if (a.bodyID != b.bodyID) return a.bodyID < b.bodyID;
  if (NumbersFirstLess(a.distance, b.distance)) return true;
  if (NumbersFirstLess(b.distance, a.distance)) return false;
  return NumbersFirstLess(a.position.x, b.position.x);
}

void CharacterVirtual::SortContacts(std::vector<CharacterContact>& contacts) {
  std::stable_sort(contacts.begin(), contacts.end(), ContactOrderLess);
}

void CharacterVirtual::CollectContacts(const Vec3& position, std::vector<CharacterContact>& contacts) const {
  contacts.clear();
  if (mSystem == nullptr) return;
  CollideShapeSettings settings;
  settings.mMaxSeparationDistance = mContactDistance;
  const Mat44 transform = Mat44::sRotationTranslation(mRotation, position);
  const BodyManager& bodies = mSystem->GetBodyManager();

  AllHitCollisionCollector<CollideShapeResult> collector;
  mSystem->CollideShape(mShape.GetPtr(), Vec3(1, 1, 1), transform, settings, collector, BroadPhaseLayerFilter(),
                        ObjectLayerFilter(), CharacterBodyFilter(bodies));
  for (const CollideShapeResult& hit : collector.mHits) {
    CharacterContact& c = contacts.emplace_back();
    c.bodyID = BodyID(hit.mBodyID2);
    c.position = hit.mContactPointOn2;
    c.normal = HitNormal(hit.mPenetrationAxis, mUp);
    c.distance = -hit.mPenetrationDepth;
    c.walkable = IsWalkable(c.normal);
    const Body* body = bodies.TryGetBody(c.bodyID);
    if (body != nullptr && body->GetMotionProperties() != nullptr)
      c.velocity = body->GetLinearVelocity() + body->GetAngularVelocity().Cross(c.position - body->GetPosition());
  }

  if (mOtherCharacters != nullptr) {
    for (const CharacterVirtual* other : *mOtherCharacters) {
      if (other == nullptr || other == this || other->mSystem == nullptr) continue;
      AllHitCollisionCollector<CollideShapeResult> touching;
      PhysicsSystem::CollideShapeVsShape(mShape.GetPtr(), transform, Vec3(1, 1, 1), other->mShape.GetPtr(),
                                         Mat44::sRotationTranslation(other->mRotation, other->mPosition),
                                         Vec3(1, 1, 1), settings, touching);
      for (const CollideShapeResult& hit : touching.mHits) {
        CharacterContact& c = contacts.emplace_back();
        c.position = hit.mContactPointOn2;
        c.normal = HitNormal(hit.mPenetrationAxis, mUp);
        c.distance = -hit.mPenetrationDepth;
        c.walkable = false;
        c.velocity = other->mVelocity;
      }
    }
  }
  SortContacts(contacts);
}

void CharacterVirtual::ResolvePenetration() {
  for (int pass = 0; pass < 4; ++pass) {
    CollectContacts(mPosition, mContacts);
    if (mContacts.empty()) return;
    // All contacts' corrections together: overlapping pushes out of a
    // crease add up to the way out of it.
    Vec3 correction;
    float worst = 0.0f;
    for (const CharacterContact& c : mContacts) {
      const float beyond = -c.distance - mContactDistance;
      if (beyond > 0.0f) {
        correction += c.normal * beyond;
        worst = std::max(worst, beyond);
      }
    }
    if (worst <= 1e-5f) return;
    mPosition += correction * mPenetrationRecoverySpeed;
  }
}

void CharacterVirtual::UpdateGroundState() {
  mGroundState = EGroundState::InAir;
  mGroundBodyID = BodyID();
  mGroundNormal = mUp;
  mGroundVelocity = Vec3::sZero();

  CollectContacts(mPosition, mContacts);
  float best = -1.0f;
  for (const CharacterContact& c : mContacts) {
    const float upness = c.normal.Dot(mUp);
    if (upness > 0.05f && upness > best) {
      mGroundBodyID = c.bodyID;
      mGroundNormal = c.normal;
      mGroundVelocity = c.velocity;
      mGroundState = c.walkable ? EGroundState::OnGround : EGroundState::OnSteepGround;
      best = upness;
    }
  }

  if (!mStickToFloor || mGroundState != EGroundState::InAir || mVelocity.Dot(mUp) > 0.0f ||
      !(mStickToFloorDistance > 0.0f))
    return;
  const Vec3 drop = mUp * -mStickToFloorDistance;
  ShapeCastResult hit;
  if (!SweepShape(mPosition, drop, hit)) return;
  const Vec3 n = -hit.mPenetrationAxis;
  if (!IsWalkable(n)) return;
  mGroundNormal = n;
  mGroundState = EGroundState::OnGround;
  mGroundBodyID = BodyID(hit.mBodyID2);
  mPosition += drop * hit.mFraction;
  const Body* body = GetLiveGroundBody();
  if (body != nullptr && body->GetMotionProperties() != nullptr) mGroundVelocity = body->GetLinearVelocity();
}

void CharacterVirtual::PushBodies(float dt) {
  if (!mPushBodies || mSystem == nullptr || !(dt > 0.0f) || !std::isfinite(dt) || mContacts.empty()) return;
  BodyManager& bodies = mSystem->GetBodyManager();
  for (const CharacterContact& c : mContacts) {
    Body* body = bodies.TryGetBody(c.bodyID);
    if (body == nullptr || body->GetMotionType() != EMotionType::Dynamic) continue;
    const Vec3 into = -c.normal;
    float speed = (mVelocity - body->GetLinearVelocity()).Dot(into);
    if (!(speed > 0.0f)) {
      // Already as fast as the body: the wish still leans on it.
      speed = mDesiredHorizontalVelocity.Dot(into);
      if (!(speed > 0.0f)) continue;
    }
    // A sleeping body would take the impulse every update and keep none of
    // it until it woke, then launch with all of them.
    if (!body->IsActive()) mSystem->ActivateBody(c.bodyID);
    const float impulse = std::min(mMaxStrength * dt, speed * mMass);
    body->AddImpulse(into * impulse, c.position);
  }
}

}  // namespace Qorvik
