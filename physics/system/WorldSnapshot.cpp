// The world snapshot: SaveState writes the world's simulation state field by
// field, RestoreState reads it whole into scratch, checks it and only then
// applies it, so that a refused snapshot leaves the world as it was.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "physics/body/MotionProperties.h"
#include "physics/core/CoreErrors.h"
#include "physics/core/CoreStreams.h"
#include "physics/system/PhysicsSystem.h"

namespace Qorvik {

namespace {

constexpr uint32_t cSnapshotMagic = 0x514F5203u;  // the low byte is the format version
// Above this a body count, active-list length, cache size or id-state length
// is no world's.
constexpr uint32_t cMaxSnapshotCount = 0x1000000u;
// The smallest each item can be, to refuse a count its bytes cannot hold
// before allocating for it.
constexpr uint64_t cBodyRecordMinSize = 37;
constexpr uint64_t cCacheRecordSize = 293;
constexpr uint64_t cCachePointSize = 65;

void WriteU32(StreamOut& out, uint32_t v) { out.WriteBytes(&v, 4); }

uint8_t ReadU8(StreamIn& in) {
  uint8_t v = 0;
  in.ReadBytes(&v, 1);
  return v;
}
uint32_t ReadU32(StreamIn& in) {
  uint32_t v = 0;
  in.ReadBytes(&v, 4);
  return v;
}
float ReadF32(StreamIn& in) {
  float v = 0.0f;
  in.ReadBytes(&v, 4);
  return v;
}
// The fourth lane is 0 whatever the bytes say: every vector operation, the
// hash and the world's check rely on it.
Vec3 ReadVec3(StreamIn& in) {
  float lanes[4] = {0, 0, 0, 0};
  in.ReadBytes(lanes, sizeof(lanes));
  return Vec3(lanes[0], lanes[1], lanes[2]);
}
Quat ReadQuat(StreamIn& in) {
  float lanes[4] = {0, 0, 0, 0};
  in.ReadBytes(lanes, sizeof(lanes));
  return Quat(lanes[0], lanes[1], lanes[2], lanes[3]);
}

// A count the stream can still hold at itemSize bytes each, and no more
// than a world can have.
bool CountFits(const StreamIn& in, uint32_t count, uint64_t itemSize) {
  if (in.IsFailed() || count > cMaxSnapshotCount) return false;
  return uint64_t(count) * itemSize <= in.GetBytesLeft();
}

// How many items to reserve for: a stream that cannot tell its size must
// not make a count allocate more than its bytes bring.
size_t ReserveFor(uint32_t count) { return std::min<size_t>(count, 4096); }

// One body record as read.
struct BodyRecord {
  BodyID mID;
  Vec3 mPosition;
  Quat mRotation;
  // The motion state record, kept as its bytes until it is applied.
  bool mHasMotion = false;
  uint8_t mMotionState[MotionProperties::cStateSize] = {};
};

bool SameBits(const void* a, const void* b, size_t size) { return std::memcmp(a, b, size) == 0; }

// A record put together in place and written with one call: the stream's
// write is a virtual call, which a snapshot of thousands of contacts would
// otherwise pay for every field.
class RecordBytes {
 public:
  void U8(uint8_t v) { mBytes[mSize++] = v; }
  void U32(uint32_t v) { Put(&v, 4); }
  void F32(float v) { Put(&v, 4); }
  void Vec(const Vec3& v) { Put(&v.x, 16); }
  void Rotation(const Quat& q) { Put(&q.x, 16); }
  void WriteTo(StreamOut& out) const { out.WriteBytes(mBytes, mSize); }

 private:
  void Put(const void* p, size_t n) {
    std::memcpy(mBytes + mSize, p, n);
    mSize += n;
  }
  uint8_t mBytes[cCacheRecordSize];
  size_t mSize = 0;
};

// How far a saved rotation's squared length may be from 1: the integration
// keeps rotations unit to a few float steps, a record of length 0 or 5 is
// no rotation at all.
constexpr float cUnitTolerance = 1.0e-3f;

// Values the step can compute with: a finite position, a rotation of unit
// length, a finite motion state.
bool IsSoundRecord(const BodyRecord& r) {
  if (!r.mPosition.IsFinite() || !r.mRotation.IsFinite()) return false;
  if (!(std::fabs(r.mRotation.LengthSq() - 1.0f) <= cUnitTolerance)) return false;
  if (!r.mHasMotion) return true;
  MotionProperties probe;
  StreamInBuffer motion(r.mMotionState, sizeof(r.mMotionState));
  probe.RestoreState(motion);
  return probe.HasFiniteState();
}

bool IsFiniteCacheRecord(const CachedContact& e) {
  bool finite = std::isfinite(e.mRollingImpulse) && std::isfinite(e.mSpinImpulse);
  for (uint32_t p = 0; p < 4; ++p)
    finite = finite && std::isfinite(e.mNormalImpulses[p]) && std::isfinite(e.mTangent1Impulses[p]) &&
             std::isfinite(e.mTangent2Impulses[p]) && e.mPositions[p].IsFinite() &&
             e.mFrictionAnchors1[p].IsFinite() && e.mFrictionAnchors2[p].IsFinite();
  return finite;
}

void WriteCachedContact(StreamOut& out, const CachedContact& e) {
  RecordBytes r;
  r.U32(e.mKey.mBody1ID.GetIndexAndSequenceNumber());
  r.U32(e.mKey.mBody2ID.GetIndexAndSequenceNumber());
  r.U32(e.mKey.mSubShapeID1.GetValue());
  r.U32(e.mKey.mSubShapeID2.GetValue());
  r.U32(e.mNumPoints);
  // Memory keeps each kind of value together; the record goes point by point.
  for (uint32_t p = 0; p < 4; ++p) {
    r.U32(e.mFeatureIDs[p]);
    r.F32(e.mNormalImpulses[p]);
    r.F32(e.mTangent1Impulses[p]);
    r.F32(e.mTangent2Impulses[p]);
    r.Vec(e.mFrictionAnchors1[p]);
    r.Vec(e.mFrictionAnchors2[p]);
    r.U8(e.mAnchorValid[p]);
    r.Vec(e.mPositions[p]);
  }
  r.F32(e.mRollingImpulse);
  r.F32(e.mSpinImpulse);
  r.U8(e.mSliding);
  r.U32(e.mAge);
  r.WriteTo(out);
}

CachedContact ReadCachedContact(StreamIn& in) {
  CachedContact e;
  e.mKey.mBody1ID = BodyID(ReadU32(in));
  e.mKey.mBody2ID = BodyID(ReadU32(in));
  e.mKey.mSubShapeID1 = SubShapeID(ReadU32(in));
  e.mKey.mSubShapeID2 = SubShapeID(ReadU32(in));
  e.mNumPoints = ReadU32(in);
  for (uint32_t p = 0; p < 4; ++p) {
    e.mFeatureIDs[p] = ReadU32(in);
    e.mNormalImpulses[p] = ReadF32(in);
    e.mTangent1Impulses[p] = ReadF32(in);
    e.mTangent2Impulses[p] = ReadF32(in);
    e.mFrictionAnchors1[p] = ReadVec3(in);
    e.mFrictionAnchors2[p] = ReadVec3(in);
    e.mAnchorValid[p] = ReadU8(in);
    e.mPositions[p] = ReadVec3(in);
  }
  e.mRollingImpulse = ReadF32(in);
  e.mSpinImpulse = ReadF32(in);
  e.mSliding = ReadU8(in) != 0 ? 1 : 0;
  e.mAge = ReadU32(in);
  return e;
}

static_assert(16 + 4 + 4 * cCachePointSize + 4 + 4 + 1 + 4 == cCacheRecordSize);
// id, position, rotation, motion flag: what SaveState writes of every body.
static_assert(4 + 16 + 16 + 1 == cBodyRecordMinSize);

}  // namespace

void PhysicsSystem::SaveState(StreamOut& stream) const {
  WriteU32(stream, cSnapshotMagic);
  WriteU32(stream, mTick);

  std::vector<BodyID> ids;
  mBodyManager.GetBodyIDs(ids);
  WriteU32(stream, uint32_t(ids.size()));
  for (const BodyID& id : ids) {
    const Body* body = mBodyManager.TryGetBody(id);
    const MotionProperties* mp = body->GetMotionProperties();
    RecordBytes r;
    r.U32(id.GetIndexAndSequenceNumber());
    r.Vec(body->GetPosition());
    r.Rotation(body->GetRotation());
    r.U8(mp != nullptr ? 1 : 0);
    r.WriteTo(stream);
    if (mp != nullptr) mp->SaveState(stream);
  }

  const std::vector<BodyID>& active = mBodyManager.GetActiveBodies();
  WriteU32(stream, uint32_t(active.size()));
  for (const BodyID& id : active) WriteU32(stream, id.GetIndexAndSequenceNumber());

  WriteU32(stream, uint32_t(mContactCache.size()));
  for (const CachedContact& e : mContactCache) WriteCachedContact(stream, e);

  WriteU32(stream, uint32_t(mConstraints.size()));
  for (const Ref<Constraint>& c : mConstraints) c->SaveState(stream);

  std::vector<uint32_t> idState;
  mBodyManager.SaveIDState(idState);
  WriteU32(stream, uint32_t(idState.size()));
  stream.WriteBytes(idState.data(), idState.size() * sizeof(uint32_t));

  const uint64_t hash = GetStateHash();
  stream.WriteBytes(&hash, 8);
}

uint64_t PhysicsSystem::GetStateSize() const {
  uint64_t size = 12;  // magic, tick, body count
  std::vector<BodyID> ids;
  mBodyManager.GetBodyIDs(ids);
  for (const BodyID& id : ids)
    size += mBodyManager.TryGetBody(id)->GetMotionProperties() != nullptr
                ? cBodyRecordMinSize + MotionProperties::cStateSize
                : cBodyRecordMinSize;
  size += 4 + 4 * uint64_t(mBodyManager.GetActiveBodies().size());
  size += 4 + cCacheRecordSize * uint64_t(mContactCache.size());
  StreamOutCount constraints;  // only a constraint knows its state's length
  for (const Ref<Constraint>& c : mConstraints) c->SaveState(constraints);
  size += 4 + constraints.GetSize();
  std::vector<uint32_t> idState;
  mBodyManager.SaveIDState(idState);
  size += 4 + 4 * uint64_t(idState.size());
  return size + 8;  // the hash
}

bool PhysicsSystem::RestoreState(StreamIn& stream, ERestoreBodies bodies) { return ReadState(stream, bodies, true); }

bool PhysicsSystem::CanRestoreState(StreamIn& stream, ERestoreBodies bodies) {
  return ReadState(stream, bodies, false);
}

bool PhysicsSystem::ReadState(StreamIn& stream, ERestoreBodies bodyRule, bool apply) {
  if (ReadU32(stream) != cSnapshotMagic) {
    ReportError(EError::CorruptData, "Snapshot-Magic passt nicht");
    return false;
  }
  const uint32_t tick = ReadU32(stream);

  // Everything is read and checked before the world changes: a snapshot
  // applied as it is read and refused half-way would leave a world that is
  // neither the old one nor the saved one.
  const uint32_t numBodies = ReadU32(stream);
  if (!CountFits(stream, numBodies, cBodyRecordMinSize)) return false;
  std::vector<BodyRecord> bodies;
  bodies.reserve(ReserveFor(numBodies));
  for (uint32_t i = 0; i < numBodies && !stream.IsFailed(); ++i) {
    BodyRecord& r = bodies.emplace_back();
    r.mID = BodyID(ReadU32(stream));
    r.mPosition = ReadVec3(stream);
    r.mRotation = ReadQuat(stream);
    r.mHasMotion = ReadU8(stream) != 0;
    if (r.mHasMotion) stream.ReadBytes(r.mMotionState, sizeof(r.mMotionState));
    if (stream.IsFailed()) return false;
    if (!IsSoundRecord(r)) return false;
    if (bodyRule == ERestoreBodies::RequireMatching) {
      // A record of another world's body would put its pose on whichever
      // body holds that id here (the ground onto a falling box's pose).
      const Body* body = mBodyManager.TryGetBody(r.mID);
      if (body == nullptr || (body->GetMotionProperties() != nullptr) != r.mHasMotion) return false;
    }
  }

  const uint32_t numActive = ReadU32(stream);
  if (!CountFits(stream, numActive, 4)) return false;
  std::vector<BodyID> active;
  active.reserve(ReserveFor(numActive));
  for (uint32_t i = 0; i < numActive && !stream.IsFailed(); ++i) active.emplace_back(ReadU32(stream));

  const uint32_t numCached = ReadU32(stream);
  if (!CountFits(stream, numCached, cCacheRecordSize)) return false;
  std::vector<CachedContact> cache;
  cache.reserve(ReserveFor(numCached));
  for (uint32_t i = 0; i < numCached && !stream.IsFailed(); ++i) {
    cache.push_back(ReadCachedContact(stream));
    const CachedContact& e = cache.back();
    // More points than slots would have the step read past them; keys out of
    // order would break the step's search of the cache.
    if (e.mNumPoints > ContactConstraint::cMaxPoints) return false;
    if (i > 0 && !(cache[i - 1].mKey < e.mKey)) return false;
    // Warm starting would hand a NaN impulse to both bodies.
    if (!IsFiniteCacheRecord(e)) return false;
  }

  // A constraint reads its own bytes, whose length only it knows, so the
  // constraints take their states as they are read; each one's state is
  // kept first and put back should anything after it be refused.
  const uint32_t numConstraints = ReadU32(stream);
  if (stream.IsFailed() || numConstraints > mConstraints.size()) return false;
  std::vector<StreamOutBuffer> backups(numConstraints);
  for (uint32_t i = 0; i < numConstraints; ++i) mConstraints[i]->SaveState(backups[i]);
  auto putBackConstraints = [&]() {
    for (uint32_t i = 0; i < numConstraints; ++i) {
      const std::vector<uint8_t>& bytes = backups[i].GetData();
      StreamInBuffer saved(bytes.data(), bytes.size());
      mConstraints[i]->RestoreState(saved);
    }
    return false;
  };
  for (uint32_t i = 0; i < numConstraints && !stream.IsFailed(); ++i) mConstraints[i]->RestoreState(stream);

  const uint32_t numIDWords = ReadU32(stream);
  if (!CountFits(stream, numIDWords, 4)) return putBackConstraints();
  std::vector<uint32_t> idState;
  idState.reserve(ReserveFor(numIDWords));
  for (uint32_t i = 0; i < numIDWords && !stream.IsFailed(); ++i) idState.push_back(ReadU32(stream));
  if (!mBodyManager.IsValidIDState(idState)) return putBackConstraints();
  if (bodyRule == ERestoreBodies::RequireMatching) {
    // A slot free now and missing from the saved free list would be neither
    // free nor taken after the restore: lost for good.
    std::vector<uint8_t> savedFree(mBodyManager.GetMaxBodies(), 0);
    for (uint32_t i = 1; i <= idState[0]; ++i) savedFree[idState[i]] = 1;
    for (uint32_t slot : mBodyManager.GetFreeList())
      if (!savedFree[slot]) return putBackConstraints();
  }

  // Not compared: a snapshot stays usable whatever its hash says.
  uint64_t hash = 0;
  stream.ReadBytes(&hash, 8);
  if (stream.IsFailed()) return putBackConstraints();
  if (!apply) {
    putBackConstraints();
    return true;
  }

  // Applying, in the order the saved world's state depends on: the active
  // list first (activation resets sleep timers and spheres, which the
  // motion states below then bring back), the bodies, the cache, the ids.
  mTick = tick;
  const std::vector<BodyID> wasActive = mBodyManager.GetActiveBodies();
  for (const BodyID& id : wasActive)
    if (Body* body = mBodyManager.TryGetBody(id)) mBodyManager.DeactivateBody(body);
  for (const BodyID& id : active)
    if (Body* body = mBodyManager.TryGetBody(id)) mBodyManager.ActivateBody(body);

  for (const BodyRecord& r : bodies) {
    Body* body = mBodyManager.TryGetBody(r.mID);
    if (body == nullptr) continue;
    // The static tree is only rebuilt when marked; a static body the
    // snapshot moves back would otherwise keep its tree box where it was
    // moved to, and bodies would fall through it.
    if (body->GetBroadPhaseLayer() == BroadPhaseLayers::STATIC &&
        (!SameBits(&body->GetPosition(), &r.mPosition, sizeof(Vec3)) ||
         !SameBits(&body->GetRotation(), &r.mRotation, sizeof(Quat))))
      mBroadPhase.MarkStaticTreeDirty();
    body->SetPosition(r.mPosition);
    body->SetRotation(r.mRotation);
    if (r.mHasMotion)
      if (MotionProperties* mp = body->GetMotionProperties()) {
        StreamInBuffer motion(r.mMotionState, sizeof(r.mMotionState));
        mp->RestoreStateKeepingActiveIndex(motion);
      }
    body->CalculateWorldSpaceBounds();
  }

  mContactCache = std::move(cache);
  // The last step's contact constraints name entries of the cache just
  // replaced, and the colours name those constraints.
  mContactConstraints.clear();
  ClearColors();

  mBodyManager.RestoreIDState(idState);

  // Queries made before the next step see the restored poses.
  mBroadPhaseUpToDate = false;
  return true;
}

}  // namespace Qorvik
