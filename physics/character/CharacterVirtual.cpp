// The virtual character's record and movement: construction, the desired
// velocity, the update pipeline, sweeps, sliding, stepping, shape changes,
// the origin shift, the saved state and hash, and the character's own check.
#include "physics/character/CharacterVirtual.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "physics/character/CharacterInternal.h"
#include "physics/core/Hasher.h"
#include "physics/core/Trig.h"
#include "physics/shapes/CollisionCollector.h"
#include "physics/shapes/ConvexShapes2.h"
#include "physics/system/PhysicsSystem.h"

namespace Qorvik {

CharacterVirtual::CharacterVirtual(const CharacterSettings& settings, const Vec3& position, PhysicsSystem* system)
    : mShape(settings.shape),
      mMaxSlopeAngle(settings.maxSlopeAngle),
      mStepHeight(settings.stepHeight),
      mStickToFloorDistance(settings.stickToFloorDistance),
      mContactDistance(settings.contactDistance),
      mPenetrationRecoverySpeed(settings.penetrationRecoverySpeed),
      mMaxSlideIterations(settings.maxSlideIterations),
      mFollowGroundRotation(settings.followGroundRotation),
      mMass(settings.mass),
      mMaxStrength(settings.maxStrength),
      mPushBodies(settings.pushBodies),
      mStickToFloor(settings.stickToFloor),
      mSystem(system),
      mPosition(position),
      mCosMaxSlope(Cos(settings.maxSlopeAngle)) {
  if (mShape == nullptr) mShape = new CapsuleShape(0.9f, 0.3f);
}

CharacterVirtual::~CharacterVirtual() = default;

void CharacterVirtual::SetDesiredVelocity(const Vec3& desiredVelocity, bool jump, float jumpSpeed) {
  const Vec3 horizontal = desiredVelocity - mUp * desiredVelocity.Dot(mUp);
  mDesiredHorizontalVelocity = horizontal;
  const float vertical = jump && mGroundState == EGroundState::OnGround ? jumpSpeed : mVelocity.Dot(mUp);
  mVelocity = horizontal + mUp * vertical;
}

const Body* CharacterVirtual::GetLiveGroundBody() const {
  return mSystem != nullptr ? mSystem->GetBodyManager().TryGetBody(mGroundBodyID) : nullptr;
}

void CharacterVirtual::Update(float dt, const Vec3& gravity) {
  // An infinite or NaN step would poison the position for good.
  if (!(dt > 0.0f) || !std::isfinite(dt)) return;

  Vec3 displacement;
  if (mGroundState != EGroundState::OnGround) {
    mVelocity += gravity * dt;
    displacement = mVelocity * dt;
  } else {
    const float down = mVelocity.Dot(mUp);
    if (down < 0.0f) mVelocity -= mUp * down;
    displacement = mVelocity * dt;
    const Body* ground = mGroundTransformValid ? GetLiveGroundBody() : nullptr;
    if (ground != nullptr) {
      // Where the point of the ground under the character went since the
      // last update.
      const Mat44& previous = mGroundTransform;
      const Mat44 current = ground->GetCenterOfMassTransform();
      const Vec3 onGround = previous.Multiply3x3Transposed(mPosition - previous.GetTranslation());
      displacement += current * onGround - mPosition;
      if (mFollowGroundRotation) {
        const Quat turn = current.GetQuaternion() * previous.GetQuaternion().Conjugated();
        const float yaw = 2.0f * ATan2(turn.GetXYZ().Dot(mUp), turn.w);
        if (std::fabs(yaw) > 1e-6f) {
          float s, c;
          SinCos(0.5f * yaw, s, c);
          mRotation = (Quat(s * mUp.x, s * mUp.y, s * mUp.z, c) * mRotation).Normalized();
        }
      }
    }
  }

  ResolvePenetration();
  MoveAndSlide(displacement);
  ResolvePenetration();
  UpdateGroundState();
  PushBodies(dt);

  mGroundTransformValid = false;
  if (mGroundState == EGroundState::OnGround) {
    if (const Body* ground = GetLiveGroundBody()) {
      mGroundTransform = ground->GetCenterOfMassTransform();
      mGroundTransformValid = true;
    }
  }

  // No velocity is kept into anything the character touches.
  for (const CharacterContact& contact : mContacts) {
    if (!(contact.distance <= mContactDistance)) continue;
    const float into = -contact.normal.Dot(mVelocity);
    if (into > 0.0f) mVelocity += contact.normal * into;
  }
}

bool CharacterVirtual::SweepShape(const Vec3& start, const Vec3& displacement, ShapeCastResult& hit) const {
  if (mSystem == nullptr || displacement.LengthSq() < 1e-12f) return false;
  AllHitCollisionCollector<ShapeCastResult> collector;
  mSystem->CastShape(mShape.GetPtr(), Vec3(1, 1, 1), Mat44::sRotationTranslation(mRotation, start), displacement,
                     ShapeCastSettings(), collector, BroadPhaseLayerFilter(), ObjectLayerFilter(),
                     CharacterBodyFilter(mSystem->GetBodyManager()));
  const Vec3 dir = displacement / displacement.Length();
  const ShapeCastResult* kept = nullptr;
  Vec3 keptNormal;
  float bound = 2.0f;
  for (const ShapeCastResult& h : collector.mHits) {
    const Vec3 n = HitNormal(h.mPenetrationAxis, mUp);
    // Hits that do not oppose the motion (the floor under a character that
    // starts standing on it and walks) are not in the way.
    if (n.Dot(dir) > -0.02f) continue;
    if (h.mFraction < bound) {
      bound = h.mFraction;
      kept = &h;
      keptNormal = n;
    }
  }
  if (kept == nullptr) return false;
  hit = *kept;
  hit.mPenetrationAxis = -keptNormal;
  return true;
}

void CharacterVirtual::MoveAndSlide(const Vec3& displacement) {
  Vec3 remaining = displacement;
  Vec3 planes[4];
  uint32_t numPlanes = 0;
  for (uint32_t iteration = 0; iteration < mMaxSlideIterations; ++iteration) {
    if (remaining.LengthSq() < 1e-10f) return;
    ShapeCastResult hit;
    if (!SweepShape(mPosition, remaining, hit)) {
      mPosition += remaining;
      return;
    }
    // Stop a hair short of the hit, as a fraction of what is left to move.
    float t = hit.mFraction - 1e-4f;
    if (t < 0.0f) t = 0.0f;
    mPosition += remaining * t;
    remaining = remaining * (1.0f - t);

    const Vec3 n = -hit.mPenetrationAxis;
    const float nUp = n.Dot(mUp);
    const bool walkable = nUp >= mCosMaxSlope;
    if (!walkable && std::fabs(nUp) < 0.5f && mGroundState != EGroundState::InAir && TryStepUp(remaining)) return;

    if (numPlanes < 4) planes[numPlanes++] = n;
    remaining -= n * remaining.Dot(n);
    // Pushed back into an earlier plane: only the crease of the two is
    // left. The list's last plane is this hit's own or its latest stand-in.
    for (uint32_t i = 0; i + 1 < numPlanes; ++i) {
      const Vec3& p = planes[i];
      if (!(remaining.Dot(p) < 0.0f)) continue;
      const Vec3 crease = p.Cross(n);
      const float creaseSq = crease.LengthSq();
      remaining = creaseSq > 1e-8f ? crease * (remaining.Dot(crease) / creaseSq) : Vec3::sZero();
      break;
    }
    // Sliding must not carry the character up a slope too steep to walk.
    const float up = remaining.Dot(mUp);
    if (!walkable && nUp > 0.0f && up > 0.0f) remaining -= mUp * up;
  }
}

bool CharacterVirtual::TryStepUp(const Vec3& displacement) {
  if (!(mStepHeight > 0.0f)) return false;
  const Vec3 horizontal = displacement - mUp * displacement.Dot(mUp);
  if (horizontal.LengthSq() < 1e-8f) return false;

  ShapeCastResult hit;
  Vec3 rise = mUp * mStepHeight;
  if (SweepShape(mPosition, rise, hit)) rise = rise * hit.mFraction;
  const Vec3 p1 = mPosition + rise;

  Vec3 p2 = p1 + horizontal;
  if (SweepShape(p1, horizontal, hit)) {
    if (hit.mFraction < 0.05f) return false;
    p2 = p1 + horizontal * hit.mFraction;
  }

  const Vec3 drop = mUp * -(mStepHeight + mStickToFloorDistance);
  if (!SweepShape(p2, drop, hit)) return false;
  Vec3 p3 = p2 + drop * hit.mFraction;
  if (!IsWalkable(-hit.mPenetrationAxis) && !LandFurtherOn(p1, horizontal, drop, p3)) return false;

  const Vec3 moved = p3 - mPosition;
  const Vec3 across = moved - mUp * moved.Dot(mUp);
  if (!(across.Length() >= 1e-4f)) return false;
  mPosition = p3;
  return true;
}

bool CharacterVirtual::LandFurtherOn(const Vec3& from, const Vec3& horizontal, const Vec3& drop,
                                     Vec3& landing) const {
  // A rounded shape that has moved only one update's way over the edge of
  // a step lands on the edge, whose normal is too steep to walk however
  // flat the step is, and there it would hang: too steep to stand on, too
  // flat to step up from. So the step is taken at least one inner radius
  // forward, which puts the shape onto the step's top.
  const float length = horizontal.Length();
  const float reach = mShape->GetInnerRadius();
  if (!(reach > length)) return false;
  const Vec3 forward = horizontal * (reach / length);
  ShapeCastResult hit;
  if (SweepShape(from, forward, hit)) return false;
  const Vec3 above = from + forward;
  if (!SweepShape(above, drop, hit) || !IsWalkable(-hit.mPenetrationAxis)) return false;
  landing = above + drop * hit.mFraction;
  return true;
}

bool CharacterVirtual::SetShape(const Shape* shape, bool checkOverlap) {
  if (shape == nullptr) return false;
  if (checkOverlap && mSystem != nullptr) {
    AllHitCollisionCollector<CollideShapeResult> collector;
    mSystem->CollideShape(shape, Vec3(1, 1, 1), Mat44::sRotationTranslation(mRotation, mPosition),
                          CollideShapeSettings(), collector, BroadPhaseLayerFilter(), ObjectLayerFilter(),
                          CharacterBodyFilter(mSystem->GetBodyManager()));
    for (const CollideShapeResult& h : collector.mHits)
      if (h.mPenetrationDepth > mContactDistance) return false;
  }
  mShape = shape;
  return true;
}

void CharacterVirtual::ShiftOrigin(const Vec3& offset) {
  if (!offset.IsFinite() || offset == Vec3::sZero()) return;
  mPosition -= offset;
  // The stored ground pose moves with the world, or the next carry would
  // add the shift back.
  mGroundTransform.SetTranslation(mGroundTransform.GetTranslation() - offset);
}

uint64_t CharacterVirtual::GetStateHash() const {
  Hasher h;
  h.Float3(mPosition);
  h.Float4(mRotation);
  h.Float3(mVelocity);
  h.U32(uint32_t(mGroundState));
  return h.Value();
}

namespace {

// The record's fields, at their offsets.
constexpr uint32_t kPositionAt = 0, kRotationAt = 16, kVelocityAt = 32, kGroundStateAt = 48, kGroundNormalAt = 49,
                   kGroundVelocityAt = 65, kGroundBodyAt = 81;

Vec3 ReadVec3(const uint8_t* at) {
  float f[4];
  std::memcpy(f, at, sizeof(f));
  return Vec3(f[0], f[1], f[2]);  // the fourth lane cleared
}

// A stored rotation as the character can use it: the identity for one with
// no direction, a normalised one where it is off unit length by more than
// the record's rounding, else its own bits.
Quat SoundRotation(Quat q) {
  if (!q.IsFinite()) return Quat::sIdentity();
  const float big = FMax(FMax(std::fabs(q.x), std::fabs(q.y)), FMax(std::fabs(q.z), std::fabs(q.w)));
  if (big == 0.0f) return Quat::sIdentity();
  const float length = q.Length();
  if (std::isfinite(length) && length > 0.0f) {
    if (std::fabs(length - 1.0f) <= 1e-4f) return q;
    return q.Normalized();
  }
  // The squares overflowed or vanished: scale into range first.
  q = q * (1.0f / big);
  return q.Normalized();
}

}  // namespace

void CharacterVirtual::SaveState(StreamOut& out) const {
  out.WriteBytes(&mPosition, 16);
  out.WriteBytes(&mRotation, 16);
  out.WriteBytes(&mVelocity, 16);
  const uint8_t state = uint8_t(mGroundState);
  out.WriteBytes(&state, 1);
  out.WriteBytes(&mGroundNormal, 16);
  out.WriteBytes(&mGroundVelocity, 16);
  const uint32_t body = mGroundBodyID.GetIndexAndSequenceNumber();
  out.WriteBytes(&body, 4);
}

void CharacterVirtual::RestoreState(StreamIn& in) {
  uint8_t record[cStateSize];
  in.ReadBytes(record, cStateSize);
  if (in.IsFailed()) return;

  mPosition = ReadVec3(record + kPositionAt);
  Quat rotation;
  std::memcpy(&rotation, record + kRotationAt, 16);
  mRotation = SoundRotation(rotation);
  mVelocity = ReadVec3(record + kVelocityAt);
  const uint8_t state = record[kGroundStateAt];
  // A state the update has no branch for reads as in the air.
  mGroundState = state == uint8_t(EGroundState::OnGround) || state == uint8_t(EGroundState::OnSteepGround)
                     ? EGroundState(state)
                     : EGroundState::InAir;
  mGroundNormal = ReadVec3(record + kGroundNormalAt);
  mGroundVelocity = ReadVec3(record + kGroundVelocityAt);
  uint32_t body;
  std::memcpy(&body, record + kGroundBodyAt, 4);
  mGroundBodyID = BodyID(body);
}

bool CharacterVirtual::validate(std::string* why) const {
  auto fail = [why](const std::string& what) {
    if (why != nullptr) *why = what;
    return false;
  };
  if (mShape == nullptr) return fail("no shape");
  const uint8_t state = uint8_t(mGroundState);
  if (state != 0 && state != 1 && state != 3) return fail("ground state " + std::to_string(state));
  if (mGroundState == EGroundState::OnGround && !IsWalkable(mGroundNormal))
    return fail("on ground with a ground normal too steep to walk");
  // RestoreState keeps the bits of a rotation within 1e-4 of unit length,
  // so that is the bound the character holds.
  if (!(std::fabs(mRotation.Length() - 1.0f) <= 1e-4f)) return fail("rotation not of unit length");
  const Vec3* lanes[] = {&mPosition, &mVelocity, &mDesiredHorizontalVelocity, &mUp, &mGroundNormal, &mGroundVelocity};
  for (const Vec3* v : lanes)
    if (v->w != 0.0f) return fail("a vector's fourth lane is not 0");
  for (size_t i = 0; i < mContacts.size(); ++i) {
    const CharacterContact& c = mContacts[i];
    if (c.position.w != 0.0f || c.normal.w != 0.0f || c.velocity.w != 0.0f)
      return fail("contact " + std::to_string(i) + ": a fourth lane is not 0");
    if (c.bodyID.IsInvalid() && c.walkable) return fail("contact " + std::to_string(i) + ": walkable on a character");
    if (i > 0 && ContactOrderLess(c, mContacts[i - 1]))
      return fail("contact " + std::to_string(i) + " sorts before the one ahead of it");
  }
  return true;
}

}  // namespace Qorvik
