// The world: PhysicsSystem with its bodies, broad phase, settings,
// constraints and the step's lists; the contact records and the callback and
// filter interfaces the step calls (contact and step listeners, layer pair
// filters, the group filter table); scene queries and the world's debug
// drawing.
//
// One thread at a time uses a world, and nothing here may run while Update
// runs on it. Listeners, filters and the material pair table are the owner's
// and must outlive the world; the world holds one reference on each of its
// constraints and owns its bodies through the body manager.
//
//   PhysicsSystem world;  world.Init(1024, nullptr, nullptr);
//   BodyID id = world.CreateAndAddBody(settings, true);       // 0xFFFFFFFF: no slot
//   world.SetPosition(id, Vec3(0, 5, 0), Quat::sIdentity(), true);
//   RayCastResult hit;
//   if (world.CastRayClosest({origin, direction}, hit)) use(hit.mFraction, hit.mBodyID);
//   uint64_t hash = world.GetStateHash();
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "physics/body/Body.h"
#include "physics/body/BodyManager.h"
#include "physics/broadphase/BroadPhase.h"
#include "physics/collision/CollisionDispatch.h"
#include "physics/constraints/Constraint.h"
#include "physics/core/CoreMath.h"
#include "physics/core/CoreMemory.h"
#include "physics/shapes/CollisionCollector.h"
#include "physics/shapes/Shape.h"
#include "physics/system/ContactConstraint.h"
#include "physics/system/IslandBuilder.h"
#include "physics/system/PhysicsSettings.h"
#include "physics/system/QueryFilters.h"
#include "physics/system/ContactBatches.h"
#include "physics/system/LaneShare.h"
#include "physics/system/SolverSchedule.h"

namespace Qorvik {

class DebugRenderer;
class JobSystem;
class PhysicsSystem;
class StreamIn;
class StreamOut;
class TempAllocator;
struct BodyCreationSettings;

// What a contact listener may change of a contact while it is added or
// persisted; the step fills it before the call and reads it back after.
struct ContactSettings {
  float mCombinedFriction = 0.0f;
  float mCombinedRestitution = 0.0f;
  MaterialCoefficients mMaterialCoefficients;  // the seven combined coefficients
  Vec3 mRelativeLinearSurfaceVelocity;
  // Handed to the listener as zero and never read back.
  Vec3 mRelativeAngularSurfaceVelocity;
  float mInvMassScale1 = 1.0f;
  float mInvMassScale2 = 1.0f;
  float mInvInertiaScale1 = 1.0f;
  float mInvInertiaScale2 = 1.0f;
  uint8_t mIsSensor = 0;
};

// Told about contact changes by the step. The base accepts and ignores all.
class ContactListener {
 public:
  // OnContactValidate's results that drop the manifold; every other value
  // keeps it.
  static constexpr uint8_t cRejectContact = 2;
  static constexpr uint8_t cRejectAllContactsForThisBodyPair = 3;

  virtual ~ContactListener() = default;
  // baseOffset is the first body's centre of mass.
  virtual uint8_t OnContactValidate(const Body& body1, const Body& body2, const Vec3& baseOffset,
                                    const ContactManifold& manifold);
  // A key that was not in the previous step's cache.
  virtual void OnContactAdded(const Body& body1, const Body& body2, const ContactManifold& manifold,
                              ContactSettings& settings);
  // A key that was.
  virtual void OnContactPersisted(const Body& body1, const Body& body2, const ContactManifold& manifold,
                                  ContactSettings& settings);
  // A key of the previous step that no manifold of this step has.
  virtual void OnContactRemoved(const SubShapeIDPair& key);
};

// Called at the start of every collision step with its length (soft bodies).
class StepListener {
 public:
  virtual ~StepListener() = default;
  virtual void OnStep(float deltaTime, PhysicsSystem& system) = 0;
};

// Which object layers collide; the narrow phase and the CCD pass ask it
// with the first body's layer first. The base lets every pair collide.
class ObjectLayerPairFilter {
 public:
  virtual ~ObjectLayerPairFilter() = default;
  virtual bool ShouldCollide(ObjectLayer layer1, ObjectLayer layer2) const;
};

// Stored by Init for the owner's sake; the world never calls it.
class ObjectVsBroadPhaseLayerFilter {
 public:
  virtual ~ObjectVsBroadPhaseLayerFilter() = default;
  virtual bool ShouldCollide(ObjectLayer layer1, BroadPhaseLayer layer2) const;
};

// The built-in group filter: within one group, pairs of sub-groups whose bit
// is set do not collide. One bit per unordered pair (a <= b) at index
// b (b + 1) / 2 + a, packed little-endian in bytes. Bodies of different
// groups, and sub-groups at or past the table's count, always collide.
class GroupFilterTable : public GroupFilter {
 public:
  // A larger count is kept at this (a 256 MiB table; one bit per pair grows
  // with the square), and the sub-groups beyond it collide with everything.
  static constexpr uint32_t cMaxSubGroups = 1u << 16;

  explicit GroupFilterTable(uint32_t numSubGroups);

  void DisableCollision(uint32_t subGroup1, uint32_t subGroup2) { SetBit(subGroup1, subGroup2, true); }
  void EnableCollision(uint32_t subGroup1, uint32_t subGroup2) { SetBit(subGroup1, subGroup2, false); }
  bool IsCollisionEnabled(uint32_t subGroup1, uint32_t subGroup2) const;

  bool CanCollide(const CollisionGroup& group1, const CollisionGroup& group2) const override;

  uint32_t GetNumSubGroups() const { return mNumSubGroups; }
  const std::vector<uint8_t>& GetTable() const { return mTable; }
  // 64-bit: b (b + 1) passes 2^32 from sub-group 65536 on.
  static uint64_t sBitIndex(uint32_t subGroup1, uint32_t subGroup2);

 private:
  void SetBit(uint32_t subGroup1, uint32_t subGroup2, bool disabled);

  uint32_t mNumSubGroups = 0;
  std::vector<uint8_t> mTable;
};

// The switches of the world's body drawing, each on when nonzero.
struct BodyDrawSettings {
  uint8_t mDrawShape = 1;
  uint8_t mDrawShapeWireframe = 0;
  uint8_t mDrawConvexRadius = 0;
  uint8_t mDrawBoundingBox = 0;
  uint8_t mDrawCenterOfMassTransform = 0;
  uint8_t mDrawMassAndInertia = 0;  // dynamic bodies only
  uint8_t mDrawVelocity = 0;        // dynamic bodies only
  uint8_t mDrawSleepStats = 0;      // sleeping bodies in 0xFFFF0000
  uint8_t mDrawIslands = 0;         // colour by island index
  uint8_t mDrawActiveEdges = 0;
};

// The switches of the contact drawing, each on when nonzero.
struct ContactDrawSettings {
  uint8_t mDrawPoints = 1;
  uint8_t mDrawNormals = 0;
  uint8_t mDrawPenetration = 0;
  uint8_t mDrawImpulses = 0;
  uint8_t mDrawCacheText = 0;    // "#index age=n stick"
  uint8_t mColorBySliding = 0;   // else every contact in 0xFF00FFFF
  float mImpulseScale = 0.01f;   // arrow length per unit of impulse
};

class PhysicsSystem {
 public:
  // One contact change of a step, in memory only.
  struct ContactEvent {
    static constexpr uint8_t cAdded = 0;
    static constexpr uint8_t cPersisted = 1;
    static constexpr uint8_t cRemoved = 2;

    uint8_t mKind = cAdded;
    SubShapeIDPair mKey;
    uint32_t mManifoldIndex = 0;  // into the step's manifolds; 0 for a removed contact
  };

  // Update's status bits.
  static constexpr uint32_t cStatusContactLimitExceeded = 4;
  static constexpr uint32_t cStatusTempAllocatorOverflow = 8;

  // The settings' defaults, the static tree marked for a rebuild and the
  // broad phase not up to date. Init follows.
  PhysicsSystem();
  // Detaches and releases every constraint (one the owner still holds must
  // not keep pointers to the bodies that go now), then frees the bodies.
  ~PhysicsSystem();
  PhysicsSystem(const PhysicsSystem&) = delete;
  PhysicsSystem& operator=(const PhysicsSystem&) = delete;

  // Once, with the settings in place: the body manager's slots, the broad
  // phase over them and this world's settings, both filters (neither owned,
  // either may be null), tick 0.
  void Init(uint32_t maxBodies, const ObjectVsBroadPhaseLayerFilter* objectVsBroadPhaseFilter,
            const ObjectLayerPairFilter* objectLayerPairFilter);

  // Bodies. A body id is looked up by its slot and compared whole: an id
  // that is stale, invalid or beyond the table changes nothing.

  // Builds a body that is not in the world yet; null when no slot is free.
  Body* CreateBody(const BodyCreationSettings& settings);
  // Puts a built body into the world (moving bodies start active unless
  // activate is false) and marks the broad phase out of date, so queries
  // see it at once. Null is ignored.
  void AddBody(Body* body, bool activate);
  // CreateBody and AddBody; the invalid id when no slot is free.
  BodyID CreateAndAddBody(const BodyCreationSettings& settings, bool activate);
  // The same under a given id (BodyManager::AllocateBodyWithID); the invalid
  // id when that slot is not free.
  BodyID CreateAndAddBodyWithID(const BodyCreationSettings& settings, const BodyID& id, bool activate);
  // Out of the world; the body stays built and may be added again.
  void RemoveBody(const BodyID& id);
  // Out of the world and freed. The joints on it leave the constraint list
  // and are detached first, so nothing keeps a pointer to it.
  void DestroyBody(const BodyID& id);
  void ActivateBody(const BodyID& id);
  void DeactivateBody(const BodyID& id);
  // Teleports the body's origin to position with the rotation normalised
  // (a zero or non-finite length gives the identity), recomputes its bounds
  // and, when asked, wakes it. Velocities stay. The broad phase stays up to
  // date: queries see the old tree box until the next step or
  // OptimizeBroadPhase.
  void SetPosition(const BodyID& id, const Vec3& position, const Quat& rotation, bool activate);

  // Rebuilds the static tree (when marked) and the dynamic tree without
  // velocity expansion, and marks the broad phase up to date.
  void OptimizeBroadPhase();
  // OptimizeBroadPhase when the broad phase is not up to date.
  void EnsureBroadPhase() const;
  bool IsBroadPhaseUpToDate() const { return mBroadPhaseUpToDate; }

  // Constraints, in the order of addition; the world holds one reference
  // per entry and appends without looking for duplicates. Null is ignored.
  void AddConstraint(Constraint* constraint);
  // The first entry naming it goes, the others keep their order.
  void RemoveConstraint(Constraint* constraint);
  const std::vector<Ref<Constraint>>& GetConstraints() const { return mConstraints; }

  // Moves the world origin by offset: every body's centre of mass and the
  // CCD starts move by -offset, then the trees are rebuilt. A zero offset
  // changes nothing, nor does one that is not finite.
  void ShiftWorld(const Vec3& offset);

  // FNV-1a 64 (published basis) over every body in slot order: id, centre
  // of mass, rotation, and for a moving body its velocities and whether it is
  // active. Floats by their bits, -0.0 as +0.0.
  uint64_t GetStateHash() const;

  // The world's simulation state as a little-endian byte string, field by
  // field: tick, bodies (pose, motion state), the active list, the contact
  // cache, each constraint's state in list order, the body id state and the
  // state hash. Taken back by the world that wrote it, holding the same
  // bodies and constraints; stepping on from it repeats the saved world bit
  // for bit. Neither may run during a step.
  void SaveState(StreamOut& stream) const;
  // The bytes SaveState writes, from the records' sizes, without writing
  // them.
  uint64_t GetStateSize() const;
  // What a restore does with records that do not fit the world: skip the
  // records of bodies the world no longer has (the engine's own way), or
  // refuse the snapshot unless every record names a live body that has a
  // motion state exactly when the record has one, and the id state keeps
  // every slot free that is free now (else those slots would be lost).
  enum class ERestoreBodies : uint8_t { SkipMissing, RequireMatching };
  // Reads one snapshot and checks it whole before anything changes: false
  // (and the world, tick included, as it was) for a wrong magic (reported as
  // corrupt data), a short stream, a count the bytes cannot hold, a body
  // record whose position is not finite, whose rotation is not of unit
  // length or whose motion state is not finite, a cache record the step
  // could not use, an id state the body manager refuses or more constraint
  // states than the world has constraints, and for what `bodies` refuses.
  // Reads nothing past the hash. The last step's contact constraints and
  // colours go (they name the old cache), and the next query brings the
  // broad phase up to date.
  bool RestoreState(StreamIn& stream, ERestoreBodies bodies = ERestoreBodies::SkipMissing);
  // RestoreState's checks alone: whether it would take the snapshot, with
  // the stream left past the hash as it would leave it. The world stays as
  // it was (the constraints, which read their own bytes, are put back).
  bool CanRestoreState(StreamIn& stream, ERestoreBodies bodies = ERestoreBodies::SkipMissing);

  // Advances the world by deltaTime in collisionSteps equal collision
  // steps and returns the status bits. A deltaTime that is not a finite
  // number above 0, or no collision steps, changes nothing (not even the
  // tick) and returns 0. The temporary allocator is only asked whether it
  // overflowed; the job system may be null.
  uint32_t Update(float deltaTime, uint32_t collisionSteps, TempAllocator* tempAllocator, JobSystem* jobSystem);

  // The passes a collision step runs, in the step's order of use. Each
  // reads the settings as they are at the call. Passes given a job system
  // may spread over its threads; their results do not depend on how many.

  // Narrow phase: the broad phase's pairs into manifolds with their keys,
  // merged in pair order.
  void FindCollisions(float h, JobSystem* jobSystem);
  // The contact stage: the manifolds in key order against the previous
  // step's cache, giving the contact constraints, the new cache, the
  // listener's added and persisted calls, the events and the wake-ups.
  // Without listeners, the set-ups run on the job system's threads when it
  // has more than one; the results are the same on every thread count.
  void ProcessContacts(float h, JobSystem* jobSystem = nullptr);
  // The removed contacts to the listener, in key order; then no events.
  void DispatchDeferredEvents();

  // One contact constraint's set-up from its manifold (bodies already set),
  // warm start, velocity iteration and position iteration.
  // A stage's set-ups may pass the same memo from one to the next: what
  // the last one's shapes, sub-shapes and frictions gave is kept for the
  // next of the same (in the stage's key order most are).
  struct ContactMaterialMemo {
    struct Key {
      const Shape* mShape1 = nullptr;
      const Shape* mShape2 = nullptr;
      const MaterialPairTable* mTable = nullptr;
      SubShapeID mSubShapeID1, mSubShapeID2;
      uint32_t mFriction1 = 0, mFriction2 = 0;  // the bodies' frictions' bits
      bool operator==(const Key&) const = default;
    };
    Key mKey;
    MaterialCoefficients mCoefficients;
    float mSmallerInnerRadius = 0.0f;
  };
  void PrepareContactConstraint(ContactConstraint& c, const ContactManifold& m, float h,
                                ContactMaterialMemo* memo = nullptr) const;
  void WarmStartContact(ContactConstraint& c) const;
  void SolveContact(ContactConstraint& c, float h, bool biased) const;
  // SolveContact with the softness already worked out for this contact's substep.
  void SolveContactWith(ContactConstraint& c, const ContactSoftness& soft, float h, bool biased) const;
  void SolveContactPosition(ContactConstraint& c, float factor) const;

  // Colours: the step's contacts and joints sorted so that no two items of
  // a colour share an active dynamic body, the rest into the overflow. With
  // `noted`, the contacts' links were noted beforehand (NoteContactLinks).
  void BuildConstraintColors(bool noted = false);
  // fn(item) over the used colours, then the overflow on this thread. An
  // item is a contact constraint's index, or a joint's with bit 31 set.
  void RunColors(JobSystem* jobSystem, const std::function<void(uint32_t item)>& fn);
  // RunColors as a template, so that the call per item inlines.
  template <class Fn>
  void RunColorsWith(JobSystem* jobSystem, const Fn& fn);
  // The contacts of the colours in batches of four for the three passes
  // below (ContactBatches.h), from the constraints as they are, and what
  // the passes changed written back into the constraints. Between the two
  // the passes run on the batches and the constraints' impulses, anchors
  // and position impulses are stale; a pass called outside them fills and
  // writes back the batches itself.
  void PrepareContactBatches();
  void FinishContactBatches();
  const ContactBatches& GetContactBatches() const { return mContactBatches; }
  // Once per substep: the contacts' rolling and spin impulses start again at
  // 0, and with warm starting on the items apply their impulses.
  void WarmStartContacts(JobSystem* jobSystem);
  void SolveVelocitySubstep(float h, bool useBias, JobSystem* jobSystem);
  // The position iterations of a collision step.
  void SolvePositions(JobSystem* jobSystem);
  // One item of those passes (an item as RunColors names it).
  void WarmStartItem(uint32_t item, bool warmStart);
  // soft: the softness for two dynamic bodies, then for exactly one.
  void SolveVelocityItem(uint32_t item, const ContactSoftness* soft, float h, bool useBias);
  void SolvePositionItem(uint32_t item, float factor);
  // The joints' set-ups, substeps and position iterations of a collision
  // step on the job system's threads, island by island where an island fits
  // one worker (SolverSchedule.h), with the serial passes' bits. For a job
  // system of two threads or more; the step logs nothing then.
  void BuildSolverSchedule(uint32_t concurrency, JobSystem* jobSystem);
  // The active bodies cut into one piece of space per solver lane
  // (SolverPartition.cpp), and the islands too large for one worker shared
  // out by it: their bodies, and each colour's items, regrouped lane by lane.
  void PartitionActiveBodies(uint32_t numLanes);
  void AssignSplitLanes(uint32_t numLanes, JobSystem* jobSystem);
  // The blocks of the islands too large for one worker, of one pass of
  // each kind; then laid out pass by pass, with what each block waits for.
  void BuildSplitBlocks(uint32_t concurrency, JobSystem* jobSystem);
  void LaySplitPasses(uint32_t concurrency);
  void SolveIslands(float h, uint32_t substeps, JobSystem* jobSystem);
  // The contacts of a lane's group, as its first item pass fills them.
  void NoteLaneContacts(uint16_t lane, uint32_t group);
  // The same work pass after pass over the whole world, each pass spread
  // over the job system (when given) colour by colour.
  void SolveSubstepsInPasses(float h, uint32_t substeps, JobSystem* jobSystem);

  // Body passes over the active list (and the contact constraints). The
  // integrations take each body alone, so given a job system they may
  // spread over its threads with the serial loop's bits; their log lines
  // come from this thread in active-list order either way.
  void IntegrateVelocities(float h, JobSystem* jobSystem = nullptr);
  void IntegratePositions(float h, JobSystem* jobSystem = nullptr);
  void ApplyRestitution();
  void StoreImpulses();
  void UpdateFrictionState();
  void SanitizeActiveBodies();
  void UpdatePrevVelocities();
  // Every live, moving body of the active list held to its maximum linear
  // and angular speeds.
  void ClampVelocities();

  // Continuous collision: each of this step's candidates swept from where
  // it started the step to where it is now, moved back to just before the
  // earliest hit and its velocity into that obstacle removed. Once per
  // collision step, after the position solve.
  void DoLinearCastCCD(float h);
  // Casts made and hits found by the last pass.
  uint32_t GetCCDNumCasts() const { return mCCDNumCasts; }
  uint32_t GetCCDNumHits() const { return mCCDNumHits; }

  // Islands and sleeping. BuildIslands groups the active list (kinematic
  // bodies included) through the step's contacts, sensors left out, and its
  // enabled, unbroken joints. UpdateSleeping grows each sleep candidate's
  // test spheres and timer and puts every island whose bodies have all
  // rested long enough to sleep, highest body id first; when the active list
  // changed since BuildIslands (the sanitiser took a body out) it only keeps
  // the timers and puts nothing to sleep that step.
  // With `noted`, the contacts' links were noted beforehand.
  void BuildIslands(bool noted = false);
  void UpdateSleeping(float h);
  // What the islands and the colours read of each contact: its bodies'
  // island indices, which of them take a colour (the dynamic ones) and
  // whether it is a sensor; noted in ranges (by any thread, each range
  // once) into the sized lists, so that the two read a few bytes a contact
  // rather than the contact and its bodies, last written on other threads.
  void SizeContactLinks();
  void NoteContactLinks(uint32_t begin, uint32_t end);
  // The islands of the last BuildIslands, by active-list index as it was then.
  const IslandBuilder& GetIslandBuilder() const { return mIslandBuilder; }
  uint32_t GetNumIslands() const { return mIslandBuilder.GetNumIslands(); }

  // The last step's broad-phase pairs, contacts, cache and events, readable
  // until the next.
  const std::vector<BroadPhase::BodyPair>& GetBodyPairs() const { return mBodyPairs; }
  const std::vector<ContactManifold>& GetManifolds() const { return mManifolds; }
  const std::vector<SubShapeIDPair>& GetManifoldKeys() const { return mManifoldKeys; }
  const std::vector<ContactConstraint>& GetContactConstraints() const { return mContactConstraints; }
  std::vector<ContactConstraint>& GetContactConstraints() { return mContactConstraints; }
  const std::vector<CachedContact>& GetContactCache() const { return mContactCache; }
  std::vector<CachedContact>& GetContactCache() { return mContactCache; }
  const std::vector<ContactEvent>& GetContactEvents() const { return mContactEvents; }
  // Points matched by no feature id, by feature id and by position in the
  // last contact stage, and the largest position match refused.
  uint32_t GetNumContactsUnmatched() const { return mNumContactsUnmatched; }
  uint32_t GetNumContactsMatchedByFeature() const { return mNumContactsMatchedByFeature; }
  uint32_t GetNumContactsMatchedByPosition() const { return mNumContactsMatchedByPosition; }
  float GetLargestRejectedMatchDistance() const { return mLargestRejectedMatchDistance; }
  // The colouring of the last step.
  const std::vector<std::vector<uint32_t>>& GetColors() const { return mColors; }
  const std::vector<uint32_t>& GetColorSizes() const { return mColorSizes; }
  const std::vector<uint32_t>& GetColorOverflow() const { return mColorOverflow; }
  uint32_t GetNumColorsUsed() const { return mNumColorsUsed; }

  // Listeners and filters, none owned.
  void SetContactListener(ContactListener* listener) { mContactListener = listener; }
  ContactListener* GetContactListener() const { return mContactListener; }
  void SetMaterialPairTable(const MaterialPairTable* table) { mMaterialPairTable = table; }
  const MaterialPairTable* GetMaterialPairTable() const { return mMaterialPairTable; }
  const ObjectLayerPairFilter* GetObjectLayerPairFilter() const { return mObjectLayerPairFilter; }
  const ObjectVsBroadPhaseLayerFilter* GetObjectVsBroadPhaseLayerFilter() const { return mObjectVsBroadPhaseLayerFilter; }
  // Appended in order (null is ignored); a listener adds itself and removes
  // itself before it goes. Removing takes out the first entry naming it,
  // keeping the order.
  void AddStepListener(StepListener* listener);
  void RemoveStepListener(StepListener* listener);
  const std::vector<StepListener*>& GetStepListeners() const { return mStepListeners; }

  PhysicsSettings& GetSettings() { return mSettings; }
  const PhysicsSettings& GetSettings() const { return mSettings; }
  BodyManager& GetBodyManager() { return mBodyManager; }
  const BodyManager& GetBodyManager() const { return mBodyManager; }
  const BroadPhase& GetBroadPhase() const { return mBroadPhase; }
  uint32_t GetTick() const { return mTick; }
  uint32_t GetStatusFlags() const { return mStatusFlags; }
  uint32_t GetNumSanitizedBodies() const { return mNumSanitizedBodies; }

  // The CCD candidates of the last step, three parallel lists.
  const std::vector<BodyID>& GetCCDBodies() const { return mCCDBodies; }
  const std::vector<Vec3>& GetCCDStartPositions() const { return mCCDStartPositions; }
  const std::vector<Quat>& GetCCDStartRotations() const { return mCCDStartRotations; }
  // For the tests of shifting and drawing until the step fills them.
  void SetCCDCandidatesForTest(std::vector<BodyID> ids, std::vector<Vec3> startPositions,
                               std::vector<Quat> startRotations);

  // Scene queries: the broad phase first made up to date, candidates in
  // ascending id order, each through the object-layer and body filters;
  // hits reach the collector grouped by body. Shapes are placed at the
  // body's origin transform; rays and points honour the body's scale the
  // way a scaled shape does, the shape queries hand it to the dispatch.
  void CastRay(const RRayCast& ray, const RayCastSettings& settings, CollisionCollector<RayCastResult>& collector,
               const BroadPhaseLayerFilter& broadPhaseLayerFilter, const ObjectLayerFilter& objectLayerFilter,
               const BodyFilter& bodyFilter) const;
  // The closest hit, all filters open, solid convex shapes, no back faces
  // or exits; out is written only on a hit.
  bool CastRayClosest(const RRayCast& ray, RayCastResult& out) const;
  void CollidePoint(const Vec3& point, CollisionCollector<CollidePointResult>& collector,
                    const BroadPhaseLayerFilter& broadPhaseLayerFilter, const ObjectLayerFilter& objectLayerFilter,
                    const BodyFilter& bodyFilter) const;
  // Candidates are the bodies whose tree boxes touch the shape's bounds
  // grown by the maximum separation.
  void CollideShape(const Shape* shape, const Vec3& scale, const Mat44& centerOfMassTransform,
                    const CollideShapeSettings& settings, CollisionCollector<CollideShapeResult>& collector,
                    const BroadPhaseLayerFilter& broadPhaseLayerFilter, const ObjectLayerFilter& objectLayerFilter,
                    const BodyFilter& bodyFilter) const;
  void CastShape(const Shape* shape, const Vec3& scale, const Mat44& start, const Vec3& displacement,
                 const ShapeCastSettings& settings, CollisionCollector<ShapeCastResult>& collector,
                 const BroadPhaseLayerFilter& broadPhaseLayerFilter, const ObjectLayerFilter& objectLayerFilter,
                 const BodyFilter& bodyFilter) const;
  // Replaces out with the world-space triangles (three vertices each) of
  // every body whose box touches box and whose layer the filter accepts.
  void GetTriangles(const AABox& box, std::vector<Vec3>& out, const BroadPhaseLayerFilter& broadPhaseLayerFilter,
                    const ObjectLayerFilter& objectLayerFilter) const;
  // The dispatch's overlap query for one pair of shapes, both sub-shape ids
  // starting empty; no world involved.
  static void CollideShapeVsShape(const Shape* shapeA, const Mat44& transformA, const Vec3& scaleA,
                                  const Shape* shapeB, const Mat44& transformB, const Vec3& scaleB,
                                  const CollideShapeSettings& settings,
                                  CollisionCollector<CollideShapeResult>& collector);

  // Debug drawing of the world as the last step left it; nothing for a null
  // renderer.
  void DrawBodies(DebugRenderer* renderer, const BodyDrawSettings& settings) const;
  // Every constraint in list order, disabled and broken ones included.
  void DrawConstraints(DebugRenderer* renderer) const;
  // The last step's contact constraints, in list order.
  void DrawContacts(DebugRenderer* renderer, const ContactDrawSettings& settings) const;
  // The node boxes of the dynamic tree by depth, then the static tree's.
  void DrawBroadPhase(DebugRenderer* renderer) const;
  // A swept sphere from each CCD candidate's start to where it is now.
  void DrawCCDSweeps(DebugRenderer* renderer) const;
  // Everything, with the drawing switches all on.
  void DrawAll(DebugRenderer* renderer) const;

  // Walks the body table, both trees, the constraint list, the step
  // listeners and the CCD lists, and checks every link and count; while the
  // broad phase is up to date, each tree must hold exactly the bodies of its
  // layer. False with the first fault in *why (when given).
  bool validate(std::string* why = nullptr) const;

 private:
  // RestoreState and CanRestoreState: the snapshot read and checked whole,
  // then applied only when apply is set.
  bool ReadState(StreamIn& stream, ERestoreBodies bodies, bool apply);
  // One collision step of length h, all its stages in order.
  void StepOnce(float h, JobSystem* jobSystem);
  // The step's own stages: the CCD candidates, the wake-up of bodies held
  // by a joint to an awake one, and the joints' set-up for substeps of h.
  // The linear-cast bodies among the first numActive of the active list.
  void GatherCCDCandidates(size_t numActive);
  void WakeJointedBodies();
  void SetupJoints(float h);
  // One joint's set-up as SetupJoints makes it, with the spring frequency
  // the substep allows.
  float JointFrequency(float h) const;
  void SetupJoint(Constraint& joint, float h, float frequency) const;
  // Whether the layer pair filter and the group filters let two bodies
  // collide, asked with body1 first.
  bool FiltersLetCollide(const Body& body1, const Body& body2) const;
  // The narrow phase's test of one pair into its own manifold list; reads
  // only, so any number of pairs run at once.
  void CollidePair(const BroadPhase::BodyPair& pair, float maxSeparation, std::vector<ContactManifold>& out) const;
  // What the contact stage's cache match counted: points matched by no
  // feature id, by feature id and by nearest position, and the largest
  // distance of a refused position match.
  struct ContactMatchCounts {
    uint32_t unmatched = 0, byFeature = 0, byPosition = 0;
    float largestRejected = 0.0f;
    void Add(const ContactMatchCounts& o) {
      unmatched += o.unmatched;
      byFeature += o.byFeature;
      byPosition += o.byPosition;
      largestRejected = largestRejected < o.largestRejected ? o.largestRejected : largestRejected;
    }
  };
  // A manifold of the contact stage on the workers, with its record of the
  // previous step (null for a new contact), what its cache match counted,
  // whether a body of it was asleep (found without a contact listener) and
  // whether both its bodies are there.
  struct ContactJob {
    uint32_t manifold;
    const CachedContact* cached;
    ContactMatchCounts counts;
    uint8_t anyAsleep;
    uint8_t live;
  };
  // What one worker's run of manifolds found: its counts, whether a body
  // had gone, whether a contact restitutes, whether a body was asleep.
  struct ContactRun {
    ContactMatchCounts counts;
    uint8_t gone = 0;
    uint8_t restitution = 0;
    uint8_t asleep = 0;
  };
  // The contact stage's steps for one manifold (by its index), on this
  // thread; for every manifold at once, the set-ups on the workers. True
  // when the workers also made the removed events and the single-manifold
  // and restitution flags.
  void ProcessManifold(uint32_t index, float h, ContactMatchCounts& counts, ContactMaterialMemo& memo);
  bool ProcessManifoldsOnWorkers(float h, JobSystem* jobSystem, ContactMatchCounts& counts);
  // A manifold's constraint (bodies set) and cache entry, matched against
  // its record of the previous step; reads only the bodies and the caches.
  void BuildContact(uint32_t index, const CachedContact* cached, float h, ContactConstraint& c, CachedContact& entry,
                    ContactMatchCounts& counts, ContactMaterialMemo& memo) const;
  void MatchCachedContact(ContactConstraint& c, const CachedContact& cached, CachedContact& entry,
                          ContactMatchCounts& counts) const;
  // A contact between an awake and a sleeping moving body wakes the sleeper.
  void WakeAcross(Body* b1, Body* b2);
  void RunContactListener(ContactConstraint& c, const ContactManifold& m, float h, bool persisted);
  // One body's velocity or position integration.
  void IntegrateVelocity(Body& body, float h) const;
  void IntegratePosition(Body& body, float h) const;
  // The integrations with the clamp of the pass before them in the same
  // loop when clampFirst: each body is clamped and integrated alone, so
  // the bits are those of the clamp's own pass and then the integration's,
  // for one visit to each body's motion state instead of two.
  void IntegrateVelocities(float h, JobSystem* jobSystem, bool clampFirst);
  void IntegratePositions(float h, JobSystem* jobSystem, bool clampFirst);
  // One body held to its maximum speeds, as ClampVelocities holds each.
  static void ClampVelocity(Body& body);
  // Everything of a collision step after CCD (StepFinish.cpp): restitution,
  // the clamp, impulses and friction state, boxes, counters, sanitiser,
  // sleeping, previous velocities, removed contacts and forces; the passes
  // body by body and contact by contact on the job system's threads when
  // given, with the serial passes' bits.
  void FinishStep(float h, uint32_t substeps, JobSystem* jobSystem);
  // StoreImpulses' and UpdateFrictionState's work on one contact: it
  // writes that contact and its own cache entry alone.
  void StoreImpulsesOf(const ContactConstraint& c);
  void UpdateFrictionStateOf(ContactConstraint& c);
  // The sanitiser's test of one body, and its reset of the bodies found.
  static bool HasNonFiniteState(const Body& body);
  void SanitizeBodies(const std::vector<BodyID>& faulty);
  // The sleeping stage's test of one body (its spheres and timer move on;
  // true when it has rested long enough), then its islands put to sleep by
  // the flags in mCanSleep.
  bool RestsForSleep(Body* body, float h) const;
  void SleepRestingIslands();
  // The contact batches (ContactBatches.cpp): their start (each contact's
  // class, unless `classified`: read beforehand, in ranges, into the sized
  // lists), a group of items of one colour (batched) or of the overflow
  // (not), the batches' values, and the batches for the island schedule
  // (its runs' and large islands' blocks' groups) instead of the colours.
  void BeginContactBatches(bool classified);
  void SizeContactClasses();
  void ClassifyContacts(uint32_t begin, uint32_t end);
  void AddContactBatchGroup(const uint32_t* items, uint32_t count, bool batch);
  // What AddContactBatchGroup makes of the items, counted (the bodies each
  // batchable contact moves marked with `stamp` in movedBy), and then
  // written at the group's places with its batches' slots from `slot` on:
  // the two halves of the one batching, for groups counted and written on
  // other threads than the one that places them.
  ContactBatches::GroupCount CountBatchGroup(const uint32_t* items, uint32_t count, bool batch,
                                             std::vector<uint32_t>& movedBy, uint32_t stamp) const;
  void WriteBatchGroup(const uint32_t* items, uint32_t count, const ContactBatches::GroupCount& counted,
                       const BatchGroup& g, uint32_t slot, bool restartPositionImpulses);
  void FillContactBatches(bool restartPositionImpulses);
  // FillContactBatches in two parts: the batches' point slots laid out,
  // then the batches [begin, end) filled (by any thread, each batch once).
  void LayOutContactBatches(bool restartPositionImpulses);
  void FillContactBatchRange(uint32_t begin, uint32_t end);
  // The schedule's batches laid out but not filled: each run and each
  // large-island block fills its own on the thread that solves it first.
  // With no large island, the runs' alone on one thread.
  void PrepareRunBatches();
  void AddRunBatchGroups();
  // With large islands, on several threads, once the contacts are
  // classified: the scratch sized for the region's parts beforehand; the
  // runs' groups and the blocks' places on one thread (BeginScheduleBatches,
  // then PlaceSplitGroups once every block is counted), each block counted
  // (CountSplitGroup, with the scratch of the part given) and then written
  // (WriteSplitGroup) on any.
  void SizeScheduleBatches(uint32_t parts);
  void BeginScheduleBatches();
  void CountSplitGroup(uint32_t block, uint32_t part);
  void PlaceSplitGroups();
  void WriteSplitGroup(uint32_t block);
  // A pass over the batches by colour: batchFn(batch index) and
  // itemFn(item) per colour group, then itemFn over the overflow.
  template <class BatchFn, class ItemFn>
  void RunBatchedColors(JobSystem* jobSystem, const BatchFn& batchFn, const ItemFn& itemFn);
  // The passes' operations on one batch, and what they changed in it put
  // back into its contact constraints.
  void WarmStartBatch(uint32_t index, bool warmStart);
  void SolveVelocityBatch(uint32_t index, const ContactSoftness* soft, float h, bool useBias);
  // With writeBack, the next batch's write-back is asked for ahead when
  // the caller knows that batch is filled and nobody writes it meanwhile.
  void SolvePositionBatch(uint32_t index, float factor, bool writeBack, bool prefetchNext = false);
  void WriteBackContactBatch(uint32_t index);
  // fn(body) for every live active body, on this thread or in batches of
  // `batch` bodies on the job system's (on this thread alone up to one
  // batch).
  void ForEachActiveBody(JobSystem* jobSystem, uint32_t batch, const std::function<void(Body&)>& fn);
  // DestroyBody's part: the last step's contacts of the body go.
  void DropContactsOf(const Body* body);
  // The colouring's assignment of one item, and its reset once the items it
  // names are gone.
  void AssignColor(uint32_t item, uint32_t index1, uint32_t index2, uint32_t numColors);
  void ClearColors();
  // validate's walks of the contacts and the colours.
  bool ValidateContacts(std::string& why) const;
  bool ValidateColors(std::string& why) const;

  // The static tree when marked, the dynamic tree without velocity
  // expansion; the broad phase is up to date after it.
  void RebuildBroadPhase() const;

  // Continuous collision detection: the candidates of the current step
  // (ids with their centre-of-mass positions and rotations before the
  // substeps), and the casts and hits of the last pass.
  std::vector<BodyID> mCCDBodies;
  std::vector<Vec3> mCCDStartPositions;
  std::vector<Quat> mCCDStartRotations;
  uint32_t mCCDNumCasts = 0;
  uint32_t mCCDNumHits = 0;
  // The candidates the current pass sweeps, ascending, and one cast's hits
  // at candidates: scratch kept for its capacity.
  std::vector<BodyID> mCCDSwept;
  std::vector<BodyID> mCCDTargets;

  // Contact matching of the last contact stage: points matched by no
  // feature id, by feature id and by nearest position.
  uint32_t mNumContactsUnmatched = 0;
  uint32_t mNumContactsMatchedByFeature = 0;
  uint32_t mNumContactsMatchedByPosition = 0;

  // Bodies deactivated for non-finite state since construction.
  uint32_t mNumSanitizedBodies = 0;
  // Largest distance of a position match refused in the last step.
  float mLargestRejectedMatchDistance = 0.0f;

  // True after the trees were rebuilt with the current set of bodies;
  // queries rebuild them when it is clear, hence mutable.
  mutable bool mBroadPhaseUpToDate = false;

  BodyManager mBodyManager;
  mutable BroadPhase mBroadPhase;
  IslandBuilder mIslandBuilder;
  // The active list as BuildIslands numbered it, and the sleeping pass's
  // scratch: a can-sleep flag per active entry and the ids to put to sleep.
  std::vector<BodyID> mIslandBodyIDs;
  // Per contact constraint the island indices of its two bodies, as
  // BuildIslands read them (two a contact): the solver's schedule takes
  // them from here rather than from each contact and body again.
  std::vector<uint32_t> mContactIslandIndices;
  static constexpr uint8_t cLinkColor1 = 1, cLinkColor2 = 2, cLinkSensor = 4;
  std::vector<uint8_t> mContactLinkFlags;
  std::vector<uint8_t> mCanSleep;
  std::vector<BodyID> mSleepList;
  // Per active entry, whether the last step's end found it non-finite.
  std::vector<uint8_t> mNonFinite;

  PhysicsSettings mSettings;
  uint32_t mTick = 0;  // collision steps run since Init

  const ObjectVsBroadPhaseLayerFilter* mObjectVsBroadPhaseLayerFilter = nullptr;
  const ObjectLayerPairFilter* mObjectLayerPairFilter = nullptr;  // null: every pair collides
  ContactListener* mContactListener = nullptr;
  const MaterialPairTable* mMaterialPairTable = nullptr;  // null: the materials' own combine rules
  std::vector<StepListener*> mStepListeners;

  // The step's contact pipeline: broad-phase pairs, the manifolds with
  // their keys (parallel lists) and the narrow phase's scratch.
  std::vector<BroadPhase::BodyPair> mBodyPairs;
  std::vector<ContactManifold> mManifolds;
  std::vector<SubShapeIDPair> mManifoldKeys;
  // What the narrow phase's blocks of pairs found on the workers, each
  // block's manifolds and keys, put together in block order. A line of
  // its own each, as each run's list of pairs below: neighbouring ones
  // grow on different threads.
  struct alignas(64) NarrowBlock {
    std::vector<ContactManifold> manifolds;
    std::vector<SubShapeIDPair> keys;
  };
  std::vector<NarrowBlock> mNarrowBlocks;
  // The rest of its scratch on several threads, kept so that a warm step
  // allocates none of it: the kept pairs' query boxes, each run of
  // candidates' passing pairs and its first pair's place among all, each
  // block's place in the step's lists.
  std::vector<BroadPhase::KeptQuery> mNarrowQueries;
  struct alignas(64) NarrowRunPairs {
    std::vector<BroadPhase::BodyPair> pairs;
  };
  std::vector<NarrowRunPairs> mNarrowRunPairs;
  std::vector<uint32_t> mNarrowRunStarts;
  std::vector<size_t> mNarrowOffsets;
  // Per block of pairs its lane, and the blocks and copies by lane.
  std::vector<uint16_t> mNarrowBlockLanes;
  LaneShare mNarrowBlockShare, mNarrowCopyShare;
  // The narrow phase's world transform of each awake body, by body index,
  // made once a step instead of once per pair, and the run that wrote it:
  // a slot is the awake body's of this run when its run is mNarrowRun
  // (which is what IsActive says, read without the motion state's memory).
  std::vector<Mat44> mAwakeTransforms;
  std::vector<uint32_t> mAwakeRuns;
  uint32_t mNarrowRun = 0;
  // Set by the narrow phase on several threads when its blocks found their
  // manifolds' keys in order, which spares the contact stage a look at all
  // of them; taken (and cleared) by the contact stage.
  bool mManifoldKeysInOrder = false;
  // The contact stage's manifold indices in key order, its constraints, the
  // cache it builds (key order) and the one of the step before.
  std::vector<uint32_t> mManifoldOrder;
  std::vector<ContactConstraint> mContactConstraints;
  std::vector<CachedContact> mContactCache;
  std::vector<CachedContact> mPreviousContactCache;
  size_t mCacheCursor = 0;  // the contact stage's walk over the previous cache
  std::vector<ContactJob> mContactJobs;  // the stage's list for the workers
  std::vector<ContactRun> mContactRuns;
  LaneShare mContactShare;
  // The end of a step's, when solved on lanes: the bodies to clamp, then
  // the contacts and the bodies; the contacts solved whole with their
  // islands.
  LaneShare mClampShare, mFinishContactShare, mFinishBodyShare;
  LaneShare mSplitWriteShare;  // the large islands' blocks' batch groups
  // Per entry of the previous cache, whether a manifold carries it on.
  std::vector<uint8_t> mPreviousCarriedOn;
  // Whether a contact of the stage restitutes (not a sensor, restitution
  // above 0): the restitution pass has nothing to do otherwise.
  bool mAnyRestitution = true;

  std::vector<Ref<Constraint>> mConstraints;

  // Colouring: the items of each colour, each used colour's item count, the
  // overflow, and how many colours are used.
  std::vector<std::vector<uint32_t>> mColors;
  std::vector<uint32_t> mColorSizes;
  std::vector<uint32_t> mColorOverflow;
  uint32_t mNumColorsUsed = 0;
  std::vector<uint32_t> mColorMasks;  // per active index, while colouring
  SolverSchedule mSolverSchedule;
  ContactBatches mContactBatches;
  // Per run of the contact stage, the lane that solved the contact last
  // in its first place.
  std::vector<uint16_t> mContactRunLanes;

  std::vector<ContactEvent> mContactEvents;
  uint32_t mStatusFlags = 0;  // of the last Update
};

}  // namespace Qorvik
