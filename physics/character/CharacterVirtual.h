// The virtual character: a kinematic controller moved by sweeping its shape
// through a world, sliding along what it hits, climbing steps, standing on and
// riding with the bodies below it, and pushing the dynamic bodies in its way.
//
// It is no rigid body: it has no id, is not in the broad phase, and the world
// never moves it; it changes only when its owner calls Update. Bodies feel it
// only through its pushes. Characters are updated one after another on the
// caller's thread, between world steps (two at once would race on the bodies
// they push); the world must not step or change meanwhile. The world is not
// owned and must outlive the character.
//
//   CharacterVirtual* c = new CharacterVirtual(CharacterSettings(), Vec3(0, 1.2f, 0), &world);
//   c->SetDesiredVelocity(Vec3(2, 0, 0), jumpPressed, 4.0f);
//   c->Update(1.0f / 60.0f, Vec3(0, -9.81f, 0));
//   if (c->GetGroundState() == CharacterVirtual::EGroundState::OnGround) use(c->GetGroundBodyID());
//   c->SaveState(out);                     // 85 bytes
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "physics/body/Body.h"
#include "physics/collision/CollisionDispatch.h"
#include "physics/core/CoreMath.h"
#include "physics/core/CoreMemory.h"
#include "physics/core/CoreStreams.h"
#include "physics/shapes/Shape.h"

namespace Qorvik {

class PhysicsSystem;

// How a character is built; a fresh record holds the defaults.
struct CharacterSettings {
  Ref<const Shape> shape;  // null: the default capsule
  // Steepest walkable slope in radians; 0.7854 as it has always been, not
  // pi/4 to the last bit.
  float maxSlopeAngle = 0.7854f;
  float stepHeight = 0.4f;  // 0 or less: no stepping
  // How far below the character the floor is looked for when sticking to
  // it, and the extra depth of the step-down sweep.
  float stickToFloorDistance = 0.4f;
  // Contacts are collected up to this separation; penetration up to this
  // depth is tolerated.
  float contactDistance = 0.02f;
  float penetrationRecoverySpeed = 1.0f;  // fraction removed per recovery pass
  uint32_t maxSlideIterations = 5;
  bool followGroundRotation = true;  // turn about up with the ground body
  float mass = 70.0f;                // the mass behind a push
  float maxStrength = 200.0f;        // the largest pushing force
  bool pushBodies = true;
  // Snap down onto walkable floor within stickToFloorDistance when in the
  // air and not moving up.
  bool stickToFloor = true;
};

// One contact of the character's latest collection.
struct CharacterContact {
  BodyID bodyID;  // invalid for a contact with another character
  Vec3 position;  // world contact point on the other shape
  Vec3 normal;    // unit, from the other shape toward the character
  Vec3 velocity;  // of the other object's contact point
  // Along the normal: minus the penetration depth while penetrating, up to
  // the contact distance while apart.
  float distance = 0.0f;
  bool walkable = false;  // never for another character
};

class CharacterVirtual : public RefTarget {
 public:
  enum class EGroundState : uint8_t { OnGround = 0, OnSteepGround = 1, InAir = 3 };

  // One reference to the settings' shape, or a capsule of half height 0.9
  // and radius 0.3 when it is null. The system may be null: then nothing
  // is ever touched or hit.
  CharacterVirtual(const CharacterSettings& settings, const Vec3& position, PhysicsSystem* system);
  ~CharacterVirtual() override;

  // The wish of the next updates: its horizontal part replaces the
  // velocity's; the vertical part becomes jumpSpeed for a jump from walkable
  // ground and otherwise stays what it is.
  void SetDesiredVelocity(const Vec3& desiredVelocity, bool jump, float jumpSpeed);

  // One update: gravity or the ground's motion, penetration recovery, the
  // move, recovery again, the ground state, pushes, the ground's pose for
  // the next carry, and the velocity into every touched thing removed. A dt
  // that is not positive and finite changes nothing.
  void Update(float dt, const Vec3& gravity);

  // False for null, and, when checkOverlap is set, for a shape that would
  // penetrate the world deeper than the contact distance where the
  // character stands; the old shape stays then.
  bool SetShape(const Shape* shape, bool checkOverlap);

  // The world origin moved by offset (the world's ShiftWorld): the
  // position and the stored ground pose both move by -offset, so the next
  // carry sees no motion. A zero or non-finite offset changes nothing.
  void ShiftOrigin(const Vec3& offset);

  // FNV-1a 64 (published basis) over position, rotation, velocity and the
  // ground state as a u32; floats by their bits, -0.0 as +0.0.
  uint64_t GetStateHash() const;
  // 85 bytes: position, rotation, velocity (16 each), ground state (1),
  // ground normal, ground velocity (16 each), ground body (4).
  void SaveState(StreamOut& out) const;
  // Takes a record only when all 85 bytes could be read, and then a sound
  // one: an unknown ground state reads as in the air, a rotation that is not
  // finite or has length 0 as the identity, one off unit length by more than
  // 1e-4 normalised; fourth lanes are cleared. Contacts and the stored
  // ground pose stay as they were.
  void RestoreState(StreamIn& in);
  static constexpr uint32_t cStateSize = 85;

  // What the owner reads and writes directly.
  const Vec3& GetPosition() const { return mPosition; }
  void SetPosition(const Vec3& position) { mPosition = position; }
  const Quat& GetRotation() const { return mRotation; }
  void SetRotation(const Quat& rotation) { mRotation = rotation; }
  const Vec3& GetLinearVelocity() const { return mVelocity; }
  void SetLinearVelocity(const Vec3& velocity) { mVelocity = velocity; }
  const Vec3& GetDesiredHorizontalVelocity() const { return mDesiredHorizontalVelocity; }
  const Vec3& GetUp() const { return mUp; }
  EGroundState GetGroundState() const { return mGroundState; }
  const Vec3& GetGroundNormal() const { return mGroundNormal; }
  const Vec3& GetGroundVelocity() const { return mGroundVelocity; }
  BodyID GetGroundBodyID() const { return mGroundBodyID; }
  bool IsGroundTransformValid() const { return mGroundTransformValid; }
  const Mat44& GetGroundTransform() const { return mGroundTransform; }
  const Shape* GetShape() const { return mShape.GetPtr(); }
  PhysicsSystem* GetSystem() const { return mSystem; }
  float GetSlopeCosine() const { return mCosMaxSlope; }
  const std::vector<CharacterContact>& GetContacts() const { return mContacts; }
  // The characters this one also collides with, in list order; neither the
  // list nor its characters are owned. Null (the default): none.
  void SetOtherCharacters(const std::vector<CharacterVirtual*>* others) { mOtherCharacters = others; }
  const std::vector<CharacterVirtual*>* GetOtherCharacters() const { return mOtherCharacters; }

  // The stages of Update, public so that a test can run one alone.

  // The closest hit that opposes the motion (n . dir <= -0.02) of a sweep
  // from start along displacement, with its penetration axis made the unit
  // vector into the hit thing. False, hit untouched, without one.
  bool SweepShape(const Vec3& start, const Vec3& displacement, ShapeCastResult& hit) const;
  // Sweeps along displacement, sliding along up to four remembered planes
  // and stepping up walls while supported.
  void MoveAndSlide(const Vec3& displacement);
  // Up, forward, down onto walkable ground; true with the character moved
  // there, false with it untouched.
  bool TryStepUp(const Vec3& displacement);
  // The contacts of the shape placed at position, in contact order.
  void CollectContacts(const Vec3& position, std::vector<CharacterContact>& contacts) const;
  // Up to four passes, each moving the character out of the penetration
  // beyond the contact distance of all its contacts together.
  void ResolvePenetration();
  // The ground from a fresh collection, and a snap onto the floor.
  void UpdateGroundState();
  // An impulse of at most maxStrength dt on each dynamic body in contact
  // that the character moves or wants to move into, waking it first.
  void PushBodies(float dt);

  // The order the contact list is kept in: body id as unsigned, then
  // distance, then position x; NaNs after numbers. Equal keys keep the
  // order of collection (the sort is stable).
  static bool ContactOrderLess(const CharacterContact& a, const CharacterContact& b);
  static void SortContacts(std::vector<CharacterContact>& contacts);

  // Walks the character: contacts in contact order with unit normals and
  // cleared fourth lanes, a ground state the update produces, walkable
  // ground under OnGround, a unit rotation. False with the first fault in
  // *why (when given).
  bool validate(std::string* why = nullptr) const;

 private:
  bool IsWalkable(const Vec3& normal) const { return normal.Dot(mUp) >= mCosMaxSlope; }
  // The ground body when it is live and a world is set; else null.
  const Body* GetLiveGroundBody() const;
  // The walkable landing of a step taken one inner radius forward from
  // `from` (when that is farther than horizontal) and clear of everything,
  // then down by drop; false, landing untouched, without one.
  bool LandFurtherOn(const Vec3& from, const Vec3& horizontal, const Vec3& drop, Vec3& landing) const;

  Ref<const Shape> mShape;
  // The settings' scalars and switches.
  float mMaxSlopeAngle;
  float mStepHeight;
  float mStickToFloorDistance;
  float mContactDistance;
  float mPenetrationRecoverySpeed;
  uint32_t mMaxSlideIterations;
  bool mFollowGroundRotation;
  float mMass;
  float mMaxStrength;
  bool mPushBodies;
  bool mStickToFloor;

  PhysicsSystem* mSystem;
  Vec3 mPosition;  // of the shape's origin
  Quat mRotation;
  Vec3 mVelocity;
  Vec3 mDesiredHorizontalVelocity;
  Vec3 mUp = Vec3(0, 1, 0);
  float mCosMaxSlope;  // n is walkable when n . up >= this
  EGroundState mGroundState = EGroundState::InAir;
  Vec3 mGroundNormal = Vec3(0, 1, 0);
  Vec3 mGroundVelocity;
  BodyID mGroundBodyID;
  // The ground body's centre-of-mass pose at the end of the last update.
  Mat44 mGroundTransform;
  bool mGroundTransformValid = false;
  std::vector<CharacterContact> mContacts;
  const std::vector<CharacterVirtual*>* mOtherCharacters = nullptr;
};

}  // namespace Qorvik
