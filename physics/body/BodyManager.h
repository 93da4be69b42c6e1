// The body manager: every body of one world in a fixed table of slots, the
// body ids it hands out (last freed, first reused; slot 0 first), body
// building from creation settings, the active list in activation order, and
// the id state that lets a restored world hand out the ids the saved one would.
//
// A body is allocated (built, its slot reserved), in the world (in its slot)
// or removed (out of the table again, slot still reserved). Only FreeBody
// gives a slot back. No locks: one thread at a time, outside the step.
//
//   BodyManager m;  m.Init(1024);
//   Body* b = m.AllocateBody(settings);       // null: no slot or no shape
//   m.AddBody(b);                             // moving bodies start active
//   if (Body* body = m.TryGetBody(id)) ...    // the one live-id test
//   m.DestroyBody(b->GetID());
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "physics/body/Body.h"

namespace Qorvik {

struct BodyCreationSettings;
struct MassProperties;

class BodyManager {
 public:
  // Told when a body enters or leaves the active list. Nothing in the system
  // installs one.
  class BodyActivationListener {
   public:
    virtual ~BodyActivationListener() = default;
    virtual void OnBodyActivated(const BodyID& id, uint64_t userData);
    virtual void OnBodyDeactivated(const BodyID& id, uint64_t userData);
  };

  BodyManager() = default;
  BodyManager(const BodyManager&) = delete;
  BodyManager& operator=(const BodyManager&) = delete;
  // Frees every body it still holds: in a slot, removed, or never added.
  ~BodyManager();

  // maxBodies slots, at most 2^23 (an id has 23 index bits); the free list
  // hands out slot 0 first. Called once, before any body exists.
  void Init(uint32_t maxBodies);

  // Builds a body and reserves its slot; null (and nothing changed) when no
  // slot is free or the settings have no shape.
  Body* AllocateBody(const BodyCreationSettings& settings);
  // The same under a given id, whose slot must exist (bit 23 clear) and hold
  // no reservation; the slot leaves the free list and takes the id's
  // sequence number. Null (and nothing changed) otherwise.
  Body* AllocateBodyWithID(const BodyCreationSettings& settings, const BodyID& id);
  // Whether AllocateBodyWithID would take the id.
  bool IsFreeID(const BodyID& id) const;
  // The scale a body built from the settings gets: the settings' own when
  // the shape takes it, else the nearest one it does.
  static Vec3 sBodyScale(const BodyCreationSettings& settings);
  // The mass properties a dynamic body built from the settings gets: the
  // shape's at that scale, then the mass override (on a shape without mass
  // too: the body then has the override's mass and no inertia to turn
  // with), then the inertia multiplier.
  static MassProperties sBodyMassProperties(const BodyCreationSettings& settings);
  // Puts an allocated body into its slot; moving bodies are activated. False
  // for null, a body this manager did not allocate, or an occupied slot.
  bool AddBody(Body* body);
  // Takes a live body out of its slot; it stays allocated and may be added
  // again. Ids that are not live are ignored.
  void RemoveBody(const BodyID& id);
  // RemoveBody, then FreeBody.
  void DestroyBody(const BodyID& id);
  // Steps the slot's sequence number, gives the slot back and deletes the
  // body (removing it first when it is in its slot). Null, or a body this
  // manager does not hold, is ignored.
  void FreeBody(Body* body);

  // The body of a live id: its slot exists, holds a body, and that body's id
  // equals id in all 32 bits. Null otherwise.
  Body* TryGetBody(const BodyID& id) const;

  // Only a moving body not yet active: clears its sleep timer and sphere
  // radii and appends it to the active list.
  void ActivateBody(Body* body);
  // Only an active body: erases it from the active list in place (the later
  // ones move down and are renumbered) and zeroes its velocities.
  void DeactivateBody(Body* body);
  void ActivateBodies(const BodyID* ids, uint32_t count);

  void SetBodyActivationListener(BodyActivationListener* listener) { mActivationListener = listener; }
  BodyActivationListener* GetBodyActivationListener() const { return mActivationListener; }

  // Every occupied slot's id, in slot order.
  void GetBodyIDs(std::vector<BodyID>& out) const;

  // The slot table (null for a free or reserved slot), for walks in slot order.
  const std::vector<Body*>& GetBodies() const { return mBodies; }
  const std::vector<BodyID>& GetActiveBodies() const { return mActiveBodies; }
  uint32_t GetNumBodies() const { return mNumBodies; }
  uint32_t GetMaxBodies() const { return uint32_t(mBodies.size()); }
  const std::vector<uint32_t>& GetFreeList() const { return mFreeList; }
  uint8_t GetSequenceNumber(uint32_t slot) const { return mSequenceNumbers[slot]; }

  // Id state words: the free list's length L, its L entries first to last,
  // then one sequence number per slot.
  void SaveIDState(std::vector<uint32_t>& out) const;
  // Replaces the free list and the sequence numbers from such words. Words
  // that cannot be a free list (too short, L above the slot count, an entry
  // outside the table or twice) change nothing; entries naming a slot that a
  // body holds are dropped.
  void RestoreIDState(const std::vector<uint32_t>& in);
  // Whether RestoreIDState would take the words (rather than change nothing).
  bool IsValidIDState(const std::vector<uint32_t>& in) const;

  // Walks the slots, the free list and the active list and checks every link
  // and count; false with the first fault in *why (when given).
  bool validate(std::string* why = nullptr) const;

 private:
  void DeleteBody(Body* body);
  // Builds the body of a slot already chosen and records its reservation.
  Body* BuildBody(const BodyCreationSettings& settings, const BodyID& id);

  std::vector<Body*> mBodies;
  std::vector<uint32_t> mFreeList;
  std::vector<uint8_t> mSequenceNumbers;
  std::vector<BodyID> mActiveBodies;
  uint32_t mNumBodies = 0;
  BodyActivationListener* mActivationListener = nullptr;
  // The body that holds each slot's reservation, in the world or not: what
  // FreeBody and the destructor answer to.
  std::vector<Body*> mAllocated;
};

}  // namespace Qorvik
