// The world's bookkeeping: construction and Init, adding, removing and
// destroying bodies, teleports, broad-phase freshness, the constraint list,
// the origin shift, the state hash, the listener and filter bases, the group
// filter table, and the world's own check.
#include "physics/system/PhysicsSystem.h"

#include <algorithm>
#include <cmath>

#include "physics/body/BodyCreationSettings.h"
#include "physics/body/MotionProperties.h"
#include "physics/core/Hasher.h"

namespace Qorvik {

uint8_t ContactListener::OnContactValidate(const Body&, const Body&, const Vec3&, const ContactManifold&) { return 0; }
void ContactListener::OnContactAdded(const Body&, const Body&, const ContactManifold&, ContactSettings&) {}
void ContactListener::OnContactPersisted(const Body&, const Body&, const ContactManifold&, ContactSettings&) {}
void ContactListener::OnContactRemoved(const SubShapeIDPair&) {}

bool ObjectLayerPairFilter::ShouldCollide(ObjectLayer, ObjectLayer) const { return true; }
bool ObjectVsBroadPhaseLayerFilter::ShouldCollide(ObjectLayer, BroadPhaseLayer) const { return true; }

GroupFilterTable::GroupFilterTable(uint32_t numSubGroups)
    : mNumSubGroups(std::min(numSubGroups, cMaxSubGroups)) {
  const uint64_t n = mNumSubGroups;
  mTable.assign(size_t((n * (n + 1) / 2 + 7) / 8), 0);
}

uint64_t GroupFilterTable::sBitIndex(uint32_t subGroup1, uint32_t subGroup2) {
  const uint64_t a = std::min(subGroup1, subGroup2), b = std::max(subGroup1, subGroup2);
  return b * (b + 1) / 2 + a;
}

void GroupFilterTable::SetBit(uint32_t subGroup1, uint32_t subGroup2, bool disabled) {
  if (subGroup1 >= mNumSubGroups || subGroup2 >= mNumSubGroups) return;
  const uint64_t bit = sBitIndex(subGroup1, subGroup2);
  const uint8_t mask = uint8_t(1u << (bit % 8));
  uint8_t& byte = mTable[size_t(bit / 8)];
  byte = disabled ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

bool GroupFilterTable::IsCollisionEnabled(uint32_t subGroup1, uint32_t subGroup2) const {
  if (subGroup1 >= mNumSubGroups || subGroup2 >= mNumSubGroups) return true;
  const uint64_t bit = sBitIndex(subGroup1, subGroup2);
  return (mTable[size_t(bit / 8)] & (1u << (bit % 8))) == 0;
}

bool GroupFilterTable::CanCollide(const CollisionGroup& group1, const CollisionGroup& group2) const {
  if (group1.GetGroupID() != group2.GetGroupID()) return true;
  return IsCollisionEnabled(group1.GetSubGroupID(), group2.GetSubGroupID());
}

PhysicsSystem::PhysicsSystem() = default;

PhysicsSystem::~PhysicsSystem() {
  // The bodies go with the body manager below; a joint its creator still
  // holds must not be left pointing at them.
  for (Ref<Constraint>& c : mConstraints)
    if (auto* twoBody = dynamic_cast<TwoBodyConstraint*>(c.GetPtr())) twoBody->DetachBodies();
  mConstraints.clear();
}

void PhysicsSystem::Init(uint32_t maxBodies, const ObjectVsBroadPhaseLayerFilter* objectVsBroadPhaseFilter,
                         const ObjectLayerPairFilter* objectLayerPairFilter) {
  mBodyManager.Init(maxBodies);
  mBroadPhase.Init(&mBodyManager, &mSettings);
  mObjectVsBroadPhaseLayerFilter = objectVsBroadPhaseFilter;
  mObjectLayerPairFilter = objectLayerPairFilter;
  mTick = 0;
}

Body* PhysicsSystem::CreateBody(const BodyCreationSettings& settings) { return mBodyManager.AllocateBody(settings); }

void PhysicsSystem::AddBody(Body* body, bool activate) {
  if (body == nullptr) return;
  if (!mBodyManager.AddBody(body)) return;
  if (body->GetBroadPhaseLayer() == BroadPhaseLayers::STATIC) mBroadPhase.MarkStaticTreeDirty();
  if (!activate && body->GetMotionProperties() != nullptr) mBodyManager.DeactivateBody(body);
  // A body added here should be as visible to queries as one made by
  // CreateAndAddBody.
  mBroadPhaseUpToDate = false;
}

BodyID PhysicsSystem::CreateAndAddBody(const BodyCreationSettings& settings, bool activate) {
  Body* body = CreateBody(settings);
  if (body == nullptr) return BodyID();
  AddBody(body, activate);
  return body->GetID();
}

BodyID PhysicsSystem::CreateAndAddBodyWithID(const BodyCreationSettings& settings, const BodyID& id, bool activate) {
  Body* body = mBodyManager.AllocateBodyWithID(settings, id);
  if (body == nullptr) return BodyID();
  AddBody(body, activate);
  return body->GetID();
}

void PhysicsSystem::RemoveBody(const BodyID& id) {
  if (const Body* body = mBodyManager.TryGetBody(id))
    if (body->GetBroadPhaseLayer() == BroadPhaseLayers::STATIC) mBroadPhase.MarkStaticTreeDirty();
  mBroadPhaseUpToDate = false;
  mBodyManager.RemoveBody(id);
}

void PhysicsSystem::DestroyBody(const BodyID& id) {
  if (const Body* body = mBodyManager.TryGetBody(id)) {
    if (body->GetBroadPhaseLayer() == BroadPhaseLayers::STATIC) mBroadPhase.MarkStaticTreeDirty();
    // A joint keeps raw pointers to its bodies: once this one is freed, the
    // next step, colouring or drawing would read freed memory through it.
    // Such joints leave the list (in order) and forget both bodies.
    std::vector<Ref<Constraint>> kept;
    kept.reserve(mConstraints.size());
    for (Ref<Constraint>& c : mConstraints) {
      Body* b1 = nullptr;
      Body* b2 = nullptr;
      c->GetBodies(b1, b2);
      if (b1 != body && b2 != body) {
        kept.push_back(std::move(c));
        continue;
      }
      if (auto* twoBody = dynamic_cast<TwoBodyConstraint*>(c.GetPtr())) twoBody->DetachBodies();
    }
    if (kept.size() != mConstraints.size()) ClearColors();
    mConstraints = std::move(kept);
    DropContactsOf(body);
  }
  mBroadPhaseUpToDate = false;
  mBodyManager.DestroyBody(id);
}

void PhysicsSystem::ActivateBody(const BodyID& id) {
  if (Body* body = mBodyManager.TryGetBody(id)) mBodyManager.ActivateBody(body);
}

void PhysicsSystem::DeactivateBody(const BodyID& id) {
  if (Body* body = mBodyManager.TryGetBody(id)) mBodyManager.DeactivateBody(body);
}

void PhysicsSystem::SetPosition(const BodyID& id, const Vec3& position, const Quat& rotation, bool activate) {
  Body* body = mBodyManager.TryGetBody(id);
  if (body == nullptr) return;
  // An infinite length would make every component 0 or NaN.
  const float length = rotation.Length();
  const Quat q = std::isfinite(length) && length > 0.0f
                     ? Quat(rotation.x / length, rotation.y / length, rotation.z / length, rotation.w / length)
                     : Quat::sIdentity();
  body->SetRotation(q);
  body->SetPosition(position + q * (body->GetShape()->GetCenterOfMass() * body->GetScale()));
  body->CalculateWorldSpaceBounds();
  if (body->GetBroadPhaseLayer() == BroadPhaseLayers::STATIC) mBroadPhase.MarkStaticTreeDirty();
  if (activate) mBodyManager.ActivateBody(body);
}

void PhysicsSystem::OptimizeBroadPhase() { RebuildBroadPhase(); }

void PhysicsSystem::EnsureBroadPhase() const {
  if (!mBroadPhaseUpToDate) RebuildBroadPhase();
}

void PhysicsSystem::RebuildBroadPhase() const {
  mBroadPhase.UpdateStaticTree();  // only when marked
  mBroadPhase.UpdateDynamicTree(0.0f);
  mBroadPhaseUpToDate = true;
}

void PhysicsSystem::AddConstraint(Constraint* constraint) {
  if (constraint != nullptr) mConstraints.emplace_back(constraint);
}

void PhysicsSystem::RemoveConstraint(Constraint* constraint) {
  auto it = std::find(mConstraints.begin(), mConstraints.end(), constraint);
  if (it == mConstraints.end()) return;
  mConstraints.erase(it);
  ClearColors();  // it names joints by their index
}

void PhysicsSystem::AddStepListener(StepListener* listener) {
  // The step calls every entry; a null one would be its crash.
  if (listener != nullptr) mStepListeners.push_back(listener);
}

void PhysicsSystem::RemoveStepListener(StepListener* listener) {
  auto it = std::find(mStepListeners.begin(), mStepListeners.end(), listener);
  if (it != mStepListeners.end()) mStepListeners.erase(it);
}

void PhysicsSystem::ShiftWorld(const Vec3& offset) {
  // A NaN or infinite offset would make every body NaN for good, static ones
  // included, and there is no shift that undoes it.
  if (offset == Vec3::sZero() || !offset.IsFinite()) return;
  for (Body* body : mBodyManager.GetBodies()) {
    if (body == nullptr) continue;
    body->SetPosition(body->GetPosition() - offset);
    body->CalculateWorldSpaceBounds();
  }
  for (Vec3& start : mCCDStartPositions) start -= offset;
  mBroadPhase.MarkStaticTreeDirty();
  OptimizeBroadPhase();
}

uint64_t PhysicsSystem::GetStateHash() const {
  std::vector<BodyID> ids;
  mBodyManager.GetBodyIDs(ids);
  Hasher h;
  for (const BodyID& id : ids) {
    const Body* body = mBodyManager.TryGetBody(id);
    if (body == nullptr) continue;
    h.U32(id.GetIndexAndSequenceNumber());
    h.Float3(body->GetPosition());
    h.Float4(body->GetRotation());
    if (const MotionProperties* mp = body->GetMotionProperties()) {
      h.Float3(mp->GetLinearVelocity());
      h.Float3(mp->GetAngularVelocity());
      h.U32(mp->IsActive() ? 1u : 0u);
    }
  }
  return h.Value();
}

void PhysicsSystem::SetCCDCandidatesForTest(std::vector<BodyID> ids, std::vector<Vec3> startPositions,
                                            std::vector<Quat> startRotations) {
  mCCDBodies = std::move(ids);
  mCCDStartPositions = std::move(startPositions);
  mCCDStartRotations = std::move(startRotations);
}

bool PhysicsSystem::validate(std::string* why) const {
  auto fail = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  std::string inner;
  if (!mBodyManager.validate(&inner)) return fail("body manager: " + inner);
  if (!mBroadPhase.GetStaticTree().validate(&inner)) return fail("static tree: " + inner);
  if (!mBroadPhase.GetDynamicTree().validate(&inner)) return fail("dynamic tree: " + inner);

  // Every body in the world: its bounds are a box (or NaN from a NaN pose,
  // which the step's sanitiser takes out), its broad-phase layer one of two.
  const std::vector<Body*>& slots = mBodyManager.GetBodies();
  std::vector<BodyID> layerIDs[BroadPhaseLayers::NUM_LAYERS];
  for (const Body* body : slots) {
    if (body == nullptr) continue;
    const std::string at = "body " + std::to_string(body->GetID().GetIndexAndSequenceNumber());
    if (body->GetBroadPhaseLayer() >= BroadPhaseLayers::NUM_LAYERS) return fail(at + ": unknown broad-phase layer");
    if ((body->GetBroadPhaseLayer() == BroadPhaseLayers::DYNAMIC) != (body->GetMotionProperties() != nullptr))
      return fail(at + ": broad-phase layer and motion properties disagree");
    layerIDs[body->GetBroadPhaseLayer()].push_back(body->GetID());
  }

  // A fresh broad phase holds exactly the bodies of each layer: a body the
  // trees miss is invisible to queries, one they keep after removal is a
  // stale id in every candidate list.
  if (mBroadPhaseUpToDate) {
    // Slot order is not id order once a slot's sequence number moved on.
    for (std::vector<BodyID>& ids : layerIDs) std::sort(ids.begin(), ids.end());
    const QuadTree* trees[BroadPhaseLayers::NUM_LAYERS] = {&mBroadPhase.GetStaticTree(), &mBroadPhase.GetDynamicTree()};
    const char* names[BroadPhaseLayers::NUM_LAYERS] = {"static", "dynamic"};
    for (uint32_t layer = 0; layer < BroadPhaseLayers::NUM_LAYERS; ++layer) {
      std::vector<BodyID> held = trees[layer]->GetLeafIDs();
      std::sort(held.begin(), held.end());
      if (held != layerIDs[layer]) {
        auto list = [](const std::vector<BodyID>& ids) {
          std::string text;
          for (const BodyID& id : ids) text += " " + std::to_string(id.GetIndexAndSequenceNumber());
          return text;
        };
        return fail(std::string("the ") + names[layer] + " tree holds" + list(held) + ", its layer has" +
                    list(layerIDs[layer]));
      }
    }
  }

  // Constraints: held, and naming bodies that are still built. A joint
  // detached from a destroyed body names none.
  for (size_t i = 0; i < mConstraints.size(); ++i) {
    const std::string at = "constraint " + std::to_string(i);
    const Constraint* c = mConstraints[i].GetPtr();
    if (c == nullptr) return fail(at + " is null");
    if (c->GetRefCount() == 0) return fail(at + " holds no reference");
    Body* bodies[2] = {nullptr, nullptr};
    c->GetBodies(bodies[0], bodies[1]);
    for (Body* b : bodies) {
      if (b == nullptr) continue;
      // In its slot, or taken out of the world but still built.
      if (mBodyManager.TryGetBody(b->GetID()) != b && b->IsInWorld())
        return fail(at + " names a body that is not in its slot");
    }
  }

  for (size_t i = 0; i < mStepListeners.size(); ++i)
    if (mStepListeners[i] == nullptr) return fail("step listener " + std::to_string(i) + " is null");

  if (mCCDStartPositions.size() != mCCDBodies.size() || mCCDStartRotations.size() != mCCDBodies.size())
    return fail("the CCD lists differ in length");
  if (mManifoldKeys.size() != mManifolds.size()) return fail("manifolds and their keys differ in length");
  if (!ValidateContacts(inner)) return fail(inner);
  if (!ValidateColors(inner)) return fail(inner);
  if (!mIslandBuilder.validate(&inner)) return fail("islands: " + inner);
  return true;
}

}  // namespace Qorvik
