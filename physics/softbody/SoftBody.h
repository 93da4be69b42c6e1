// The soft body: a cloth, box or sphere of point masses simulated by XPBD as
// one of its world's step listeners, pushed out of the world's bodies and
// pushing the dynamic ones back; its creation settings, vertex record and
// drawing switches.
//
// Vertex positions are relative to the soft body's position (the local
// frame keeps the world's axes). A soft body reads its shared settings'
// constraint lists every substep, so their counts must stay as they were at
// construction; Update refuses to run once they change. A soft body that was
// added to its world takes itself out of the step listeners when it goes,
// and it must go before its world does. One thread at a time, inside the
// world's step or while the world is not stepping.
//
//   SoftBodyCreationSettings cs;
//   cs.mSharedSettings = SoftBodySharedSettings::sCreateCloth(8, 8, 0.1f, 0.0f, 1e-4f, 4);
//   cs.mPosition = Vec3(0, 2, 0);
//   Ref<SoftBody> cloth = new SoftBody(cs, world);
//   cloth->AddToPhysicsSystem();                  // updated at the start of every collision step
//   Vec3 corner = cloth->GetPosition() + cloth->GetVertices()[0].mPosition;
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "physics/collision/CollisionDispatch.h"
#include "physics/core/CoreMath.h"
#include "physics/core/CoreMemory.h"
#include "physics/core/CoreStreams.h"
#include "physics/shapes/CollisionCollector.h"
#include "physics/softbody/SoftBodySharedSettings.h"
#include "physics/system/PhysicsSystem.h"

namespace Qorvik {

class DebugRenderer;
class Shape;

struct SoftBodyCreationSettings {
  Ref<SoftBodySharedSettings> mSharedSettings;
  Vec3 mPosition;                     // world position of the local origin
  Quat mRotation = Quat::sIdentity(); // applied once to the rest positions
  uint32_t mNumSubSteps = 5;          // 0 counts as 1
  uint32_t mNumIterations = 1;        // constraint iterations per substep; 0 counts as 1
  float mLinearDamping = 0.05f;       // per second
  float mGravityFactor = 1.0f;
  float mMaxLinearVelocity = 500.0f;  // per vertex
  float mFriction = 0.5f;
  float mRestitution = 0.0f;
  float mVertexRadius = 0.01f;        // collisions use at least 0.001
  float mPressure = 0.0f;             // target volume over rest volume; 0 or less is off
  float mPressureCompliance = 0.0f;
  bool mUpdatePosition = true;        // recentre on the centre of mass when nothing is pinned
  bool mTwoWayCoupling = true;        // collisions push dynamic bodies back
};

struct SoftBodyVertex {
  Vec3 mPosition;          // local frame
  Vec3 mPreviousPosition;  // at the start of the current substep
  Vec3 mVelocity;
  float mInvMass = 0.0f;   // 0 pins the vertex
  uint32_t mContactCount = 0;  // collision responses since the update began
};

struct SoftBodyDrawSettings {
  bool mDrawFaces = true;
  bool mDrawEdges = true;
  bool mDrawPinnedVertices = true;
  bool mDrawCollidingVertices = true;
};

class SoftBody : public RefTarget, public StepListener {
 public:
  // Settings whose indices point past their vertices are refused with the
  // settings' own text (ReportError, InvalidParameter): the soft body then
  // stays inert, as one without shared settings does. Negative and
  // non-finite inverse masses are stored as 0 (pinned).
  SoftBody(const SoftBodyCreationSettings& settings, PhysicsSystem& system);
  // Leaves the world's step listeners when it was added.
  ~SoftBody() override;
  SoftBody(const SoftBody&) = delete;
  SoftBody& operator=(const SoftBody&) = delete;

  // Once; later calls change nothing.
  void AddToPhysicsSystem();
  bool IsAddedToPhysicsSystem() const { return mAddedToPhysicsSystem; }

  // The step's call: Update(deltaTime) on this soft body's own world.
  void OnStep(float deltaTime, PhysicsSystem& system) override;
  // One update of length dt (finite and > 0, else nothing happens). A
  // substep so short that 1 / h² is not a float changes nothing either, and
  // is reported once.
  void Update(float dt);

  // Local frame, weighted by mass over the free vertices; zero when none is
  // free.
  Vec3 GetCenterOfMass() const;
  Vec3 GetCenterOfMassVelocity() const;
  // Enclosed by the faces at the current positions; 0 without faces.
  float GetVolume() const;
  AABox GetLocalBounds() const;
  AABox GetWorldBounds() const;

  // Free vertices only; pinned ones keep velocity 0.
  void SetLinearVelocity(const Vec3& v);
  void AddLinearVelocity(const Vec3& v);
  // An index past the vertices is ignored; negative and non-finite values
  // pin the vertex (stored as 0).
  void SetVertexInvMass(uint32_t index, float inverseMass);
  // The skinned positions from joint matrices that map rest positions into
  // the local frame; with hardSkinAll the skinned vertices are put there.
  void SkinVertices(const Mat44* jointMatrices, uint32_t numJoints, bool hardSkinAll);

  // FNV-1a 64 over the position and every vertex's position, velocity and
  // inverse mass.
  uint64_t GetStateHash() const;
  // 20 + 52 bytes per vertex: count, position, then per vertex position,
  // previous position, velocity (four floats each) and inverse mass.
  void SaveState(StreamOut& out) const;
  // Refuses another vertex count (stream marked failed), a short record and
  // one whose position or any vertex's position, previous position or
  // velocity is not finite; either way nothing changes. False on refusal.
  bool RestoreState(StreamIn& in);
  // RestoreState's checks alone, reading the same bytes; nothing changes.
  bool CanRestoreState(StreamIn& in) const;

  void Draw(DebugRenderer* renderer, const SoftBodyDrawSettings& settings) const;

  const SoftBodyCreationSettings& GetCreationSettings() const { return mCreationSettings; }
  PhysicsSystem* GetPhysicsSystem() const { return mSystem; }
  // Null when the soft body is inert.
  const SoftBodySharedSettings* GetSharedSettings() const { return mShared; }
  const std::vector<SoftBodyVertex>& GetVertices() const { return mVertices; }
  // World position of the local origin; moving it moves the whole body.
  const Vec3& GetPosition() const { return mPosition; }
  void SetPosition(const Vec3& position) { mPosition = position; }
  float GetRestVolume() const { return mRestVolume; }
  bool HasPinnedVertex() const { return mHasPinnedVertex; }
  const std::vector<Vec3>& GetSkinnedPositions() const { return mSkinnedPositions; }
  const std::vector<Vec3>& GetContactNormals() const { return mContactNormals; }
  const std::vector<BodyID>& GetCollisionCandidates() const { return mCollisionCandidates; }
  const std::vector<float>& GetEdgeMultipliers() const { return mEdgeMultipliers; }

  // One update's passes, in the order Update runs them; public so that a
  // test can run one alone on a crafted state.
  void ApplyGravityAndPredict(float h);
  void SolveEdges(float h);
  void SolveBend(float h);
  void SolveVolumes(float h);
  void SolvePressure(float h);
  void SolveSkinConstraints();
  void CollectCandidates(float dt);
  void SolveCollisions(float h);
  void UpdateVelocities(float h);
  // Every multiplier back to 0, as at the start of a substep.
  void ResetMultipliers();
  // For a test that crafts positions, velocities and masses; call
  // RecountPinned after changing a mass here.
  std::vector<SoftBodyVertex>& GetVerticesForTest() { return mVertices; }
  void RecountPinned();

  // Lists sized as at construction, every index of the shared settings
  // below the vertex count (while the counts are as at construction),
  // candidates ascending and unique, the pinned flag a recount, fourth
  // lanes 0. False with the first fault in *why (when given).
  bool validate(std::string* why = nullptr) const;

 private:
  // The shared settings' counts at construction; the solvers were sized and
  // their indices checked against them.
  struct Counts {
    size_t vertices = 0, edges = 0, bends = 0, volumes = 0, faces = 0;
    bool operator==(const Counts&) const = default;
  };
  static Counts CountsOf(const SoftBodySharedSettings& s);
  // One state record read into scratch (the vertices' other fields as they
  // are now); false, with nothing changed, where RestoreState refuses.
  bool ReadState(StreamIn& in, Vec3& position, std::vector<SoftBodyVertex>& vertices) const;
  // False once the shared settings' counts left those of construction,
  // reporting it the first time.
  bool TopologyUnchanged();
  // False for a substep too short to be computed in floats, reporting it the
  // first time.
  bool SubstepComputable(float h);
  // Recentres the local origin on the centre of mass.
  void MoveOriginToCenterOfMass();

  SoftBodyCreationSettings mCreationSettings;
  PhysicsSystem* mSystem = nullptr;
  const SoftBodySharedSettings* mShared = nullptr;
  std::vector<SoftBodyVertex> mVertices;
  Vec3 mPosition;
  float mRestVolume = 0.0f;
  std::vector<float> mEdgeMultipliers;
  std::vector<float> mBendMultipliers;
  std::vector<float> mVolumeMultipliers;
  float mPressureMultiplier = 0.0f;
  std::vector<Vec3> mSkinnedPositions;
  std::vector<Vec3> mContactNormals;
  std::vector<Vec3> mPressureGradients;
  std::vector<BodyID> mCollisionCandidates;
  Ref<Shape> mVertexSphere;
  bool mAddedToPhysicsSystem = false;
  bool mHasPinnedVertex = false;

  Counts mCounts;
  bool mTopologyChangeReported = false;
  bool mShortSubstepReported = false;
  // The collisions' one collector, emptied before every query.
  AllHitCollisionCollector<CollideShapeResult> mCollector;
};

}  // namespace Qorvik
