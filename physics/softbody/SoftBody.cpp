// The soft body's construction, update loop, queries, skinning, state
// record, drawing and check; the constraint passes live in
// SoftBodyConstraints.cpp, the collisions in SoftBodyCollisions.cpp.
#include "physics/softbody/SoftBody.h"

#include <cmath>
#include <cstring>

#include "physics/core/CoreErrors.h"
#include "physics/core/DebugRenderer.h"
#include "physics/core/Hasher.h"
#include "physics/shapes/ConvexShapes.h"

namespace Qorvik {

namespace {

// A mass the solvers can trust: a negative inverse mass would move a vertex
// against its correction and a NaN passes every "pinned" test, so both pin.
float SanitizedInvMass(float inverseMass) { return std::isfinite(inverseMass) && inverseMass > 0.0f ? inverseMass : 0.0f; }

// The state record carries four lanes per vector; the fourth is dropped so
// that it stays 0 whatever the bytes held.
Vec3 ReadVec4(StreamIn& in) {
  float v[4];
  in.ReadBytes(v, sizeof(v));
  return Vec3(v[0], v[1], v[2]);
}

// The fourth lane is written as a literal 0 and not taken from the vector, so the saved bytes
// depend on x, y and z alone. Each vector takes 16 bytes, the size ReadVec4 reads back.
void WriteVec4(StreamOut& out, const Vec3& v) {
  const float lanes[4] = {v.x, v.y, v.z, 0.0f};
  out.WriteBytes(lanes, sizeof(lanes));
}

}  // namespace

// Without shared settings, or when ValidateIndices returns a message, mShared stays null and the
// body is inert: no vertices, empty lists, and Update, SkinVertices and Draw return at once.
SoftBody::SoftBody(const SoftBodyCreationSettings& settings, PhysicsSystem& system)
    : mCreationSettings(settings), mSystem(&system), mPosition(settings.mPosition) {
  const SoftBodySharedSettings* shared = mCreationSettings.mSharedSettings.GetPtr();
  if (shared == nullptr) return;
  if (const char* problem = shared->ValidateIndices(); *problem != 0) {
    ReportError(EErrorCategory::InvalidParameter, "%s", problem);
    return;
  }
  // Set only once the indices have passed, so the passes behind a null test on mShared start from
  // a checked topology.
  mShared = shared;
  // The per-constraint lists below are sized once, here. These counts let TopologyUnchanged notice
  // shared lists that have since grown or shrunk.
  mCounts = CountsOf(*shared);

  mVertices.resize(shared->mVertices.size());
  for (size_t i = 0; i < mVertices.size(); ++i) {
    SoftBodyVertex& v = mVertices[i];
    // The creation rotation is baked into the vertices while the position stays in mPosition. A
    // vertex's world position is therefore mPosition + v.mPosition, with no rotation to apply
    // later.
    v.mPosition = mCreationSettings.mRotation * shared->mVertices[i].mPosition;
    v.mPreviousPosition = v.mPosition;
    v.mInvMass = SanitizedInvMass(shared->mVertices[i].mInvMass);
  }
  RecountPinned();
  mRestVolume = shared->CalculateVolume();

  // One multiplier per constraint, in the order of the shared lists.
  mEdgeMultipliers.assign(shared->mEdges.size(), 0.0f);
  mBendMultipliers.assign(shared->mDihedralBends.size(), 0.0f);
  mVolumeMultipliers.assign(shared->mVolumes.size(), 0.0f);
  mContactNormals.assign(mVertices.size(), Vec3::sZero());
  mPressureGradients.assign(mVertices.size(), Vec3::sZero());

  // A radius of 0 or below becomes 0.001, and so does a NaN, because fmax returns its other
  // argument when one is NaN.
  mVertexSphere = new SphereShape(std::fmax(mCreationSettings.mVertexRadius, 0.001f));
}

SoftBody::~SoftBody() {
  // The world keeps a plain pointer; the next step would call into freed
  // memory otherwise.
  if (mAddedToPhysicsSystem && mSystem != nullptr) mSystem->RemoveStepListener(this);
}

// A second call returns at the flag, so the body registers as a listener once. The destructor
// reads the same flag to decide whether to unregister.
void SoftBody::AddToPhysicsSystem() {
  if (mAddedToPhysicsSystem || mSystem == nullptr) return;
  mSystem->AddStepListener(this);
  mAddedToPhysicsSystem = true;
}

void SoftBody::OnStep(float deltaTime, PhysicsSystem&) { Update(deltaTime); }

// The initialisers are positional: their order must follow the members of Counts.
SoftBody::Counts SoftBody::CountsOf(const SoftBodySharedSettings& s) {
  return Counts{s.mVertices.size(), s.mEdges.size(), s.mDihedralBends.size(), s.mVolumes.size(), s.mFaces.size()};
}

// Compares the list sizes with those seen at construction. The report is given once per body,
// since Update asks again on each step.
bool SoftBody::TopologyUnchanged() {
  if (CountsOf(*mShared) == mCounts) return true;
  if (!mTopologyChangeReported) {
    ReportError(EErrorCategory::InvalidParameter,
                "Soft Body: die geteilten Einstellungen haben seit der Erzeugung ihre Vertex-, Edge-, Bend-, "
                "Volume- oder Face-Anzahl geaendert");
    mTopologyChangeReported = true;
  }
  return false;
}

// For h = 1/300 the factor is 90000 and passes. For h = 1e-20 the square is about 1e-40 and its
// reciprocal 1e40, beyond the float maximum of about 3.4e38, so the substep is refused.
bool SoftBody::SubstepComputable(float h) {
  // Every compliance term scales by 1 / h²; when that is not a float the
  // constraints cannot be solved, and an update of gravity alone would tear
  // the body apart.
  if (std::isfinite(1.0f / (h * h))) return true;
  if (!mShortSubstepReported) {
    ReportError(EErrorCategory::InvalidParameter,
                "Soft Body: der Teilschritt ist zu kurz, 1/h^2 ist keine float-Zahl; das Update aendert nichts");
    mShortSubstepReported = true;
  }
  return false;
}

// Multipliers last for one substep: Update clears them before the iteration loop and not inside
// it, so they carry over from one iteration to the next.
void SoftBody::ResetMultipliers() {
  for (float& l : mEdgeMultipliers) l = 0.0f;
  for (float& l : mBendMultipliers) l = 0.0f;
  for (float& l : mVolumeMultipliers) l = 0.0f;
  mPressureMultiplier = 0.0f;
}

void SoftBody::Update(float dt) {
  // Written as !(dt > 0) so that a NaN is refused along with zero and negative steps.
  if (mShared == nullptr || mVertices.empty() || !(dt > 0.0f) || !std::isfinite(dt)) return;
  if (!TopologyUnchanged()) return;
  // Zero substeps or iterations count as one, which also keeps the division below defined. With dt
  // = 1/60 and n = 5, h is 1/300.
  const uint32_t n = mCreationSettings.mNumSubSteps == 0 ? 1 : mCreationSettings.mNumSubSteps;
  const uint32_t k = mCreationSettings.mNumIterations == 0 ? 1 : mCreationSettings.mNumIterations;
  const float h = dt / float(n);
  // The last test that can refuse the update. It stands before the first write to a vertex, so a
  // refused update leaves the body as it was.
  if (!SubstepComputable(h)) return;

  for (SoftBodyVertex& v : mVertices) v.mContactCount = 0;
  // Takes the whole dt and not h, because this one call comes ahead of all n substeps.
  CollectCandidates(dt);

  for (uint32_t step = 0; step < n; ++step) {
    ResetMultipliers();
    ApplyGravityAndPredict(h);
    for (uint32_t it = 0; it < k; ++it) {
      SolveEdges(h);
      SolveBend(h);
      SolveVolumes(h);
      SolvePressure(h);
      SolveSkinConstraints();
    }
    // Collisions follow the last constraint iteration, so no constraint pass moves a vertex after
    // them in the same substep. Velocities come last because they are derived from the positions
    // the passes have settled on.
    SolveCollisions(h);
    UpdateVelocities(h);
  }

  // A body with a pinned vertex keeps its origin; its centre of mass would cover only the free
  // vertices.
  if (mCreationSettings.mUpdatePosition && !mHasPinnedVertex) MoveOriginToCenterOfMass();
}

void SoftBody::MoveOriginToCenterOfMass() {
  const Vec3 c = GetCenterOfMass();
  // Skips offsets up to about 1e-12 in length. The negated form also stops a NaN centre from being
  // subtracted from every vertex.
  if (!(c.LengthSq() > 1e-24f)) return;
  // Previous and skinned positions move too: the velocity update and the
  // skin constraints compare them with the moved positions.
  for (SoftBodyVertex& v : mVertices) {
    v.mPosition -= c;
    v.mPreviousPosition -= c;
  }
  for (Vec3& p : mSkinnedPositions) p -= c;
  mPosition += c;
}

// Must run after any change to an inverse mass, as the constructor, SetVertexInvMass and
// RestoreState do; validate compares the flag with a fresh count.
void SoftBody::RecountPinned() {
  mHasPinnedVertex = false;
  for (const SoftBodyVertex& v : mVertices)
    if (v.mInvMass <= 0.0f) mHasPinnedVertex = true;
}

namespace {

// Σ(field / w) / Σ(1 / w) over the free vertices; zero when none is free.
Vec3 MassWeighted(const std::vector<SoftBodyVertex>& vertices, Vec3 SoftBodyVertex::*field) {
  Vec3 sum;
  float mass = 0.0f;
  for (const SoftBodyVertex& v : vertices) {
    if (!(v.mInvMass > 0.0f)) continue;
    // Dividing by the inverse mass multiplies by the mass. Inverse masses 1 at x = 0 and 0.5 at x
    // = 3 are masses 1 and 2: the sum is 6, the total 3, the centre x = 2.
    sum += v.*field / v.mInvMass;
    mass += 1.0f / v.mInvMass;
  }
  return mass > 0.0f ? sum / mass : Vec3::sZero();
}

}  // namespace

// Relative to mPosition, as the vertices are; add mPosition for the world-space centre.
Vec3 SoftBody::GetCenterOfMass() const { return MassWeighted(mVertices, &SoftBodyVertex::mPosition); }

Vec3 SoftBody::GetCenterOfMassVelocity() const { return MassWeighted(mVertices, &SoftBodyVertex::mVelocity); }

// Sums the triple products of the faces at the current vertex positions, each being six times the
// volume of a tetrahedron with its apex at the origin. The sum is held in double until the final
// division.
float SoftBody::GetVolume() const {
  if (mShared == nullptr || mShared->mFaces.empty()) return 0.0f;
  const double sixVolume = SoftBodySharedSettings::sSumFaceTripleProducts(
      mShared->mFaces, mVertices.size(), [this](uint32_t i) { return mVertices[i].mPosition; });
  return float(sixVolume / 6.0);
}

AABox SoftBody::GetLocalBounds() const {
  AABox box;
  for (const SoftBodyVertex& v : mVertices) box.Encapsulate(v.mPosition);
  return box;
}

AABox SoftBody::GetWorldBounds() const {
  AABox box = GetLocalBounds();
  // With no vertices the box stays as default-constructed instead of being shifted.
  if (!mVertices.empty()) box.Translate(mPosition);
  return box;
}

// Pinned vertices are passed over here and in AddLinearVelocity, so neither call gives them a
// velocity.
void SoftBody::SetLinearVelocity(const Vec3& v) {
  for (SoftBodyVertex& vertex : mVertices)
    if (vertex.mInvMass > 0.0f) vertex.mVelocity = v;
}

void SoftBody::AddLinearVelocity(const Vec3& v) {
  for (SoftBodyVertex& vertex : mVertices)
    if (vertex.mInvMass > 0.0f) vertex.mVelocity += v;
}

// An index out of range is ignored. Zero, negative, infinite and NaN values all pin the vertex.
void SoftBody::SetVertexInvMass(uint32_t index, float inverseMass) {
  if (index >= mVertices.size()) return;
  mVertices[index].mInvMass = SanitizedInvMass(inverseMass);
  RecountPinned();
}

// Blends each record's rest position through its joints into a target for SolveSkinConstraints.
// The matrices take the unrotated rest position straight to the body's local space, the space of
// the vertex positions.
void SoftBody::SkinVertices(const Mat44* jointMatrices, uint32_t numJoints, bool hardSkinAll) {
  if (mShared == nullptr || mShared->mSkinnedVertices.empty()) return;
  mSkinnedPositions.resize(mVertices.size());
  // Vertices without a usable record get their current position as target.
  for (size_t i = 0; i < mVertices.size(); ++i) mSkinnedPositions[i] = mVertices[i].mPosition;
  // With zero joints every weight fails the index test below, so a null array leaves the targets
  // at the current positions.
  if (jointMatrices == nullptr) numJoints = 0;
  for (const SoftBodySharedSettings::SkinnedVertex& record : mShared->mSkinnedVertices) {
    // Our vertex list may be shorter than the settings' once they changed.
    if (record.mVertex >= mVertices.size() || record.mVertex >= mShared->mVertices.size()) continue;
    if (record.mNumWeights == 0) continue;
    const Vec3& rest = mShared->mVertices[record.mVertex].mPosition;
    Vec3 p;
    float weight = 0.0f;
    const uint32_t count = record.mNumWeights < 4 ? record.mNumWeights : 4;
    for (uint32_t j = 0; j < count; ++j) {
      const SoftBodySharedSettings::SkinWeight& w = record.mWeights[j];
      if (w.mJointIndex >= numJoints) continue;
      p += w.mWeight * (jointMatrices[w.mJointIndex] * rest);
      weight += w.mWeight;
    }
    if (weight <= 1e-6f) continue;
    // Makes up for skipped joints and weights that do not sum to 1. If 0.5 and 0.3 remain of a set
    // whose 0.2 joint is out of range, dividing by 0.8 turns them into 0.625 and 0.375.
    if (std::fabs(weight - 1.0f) > 1e-4f) p = p / weight;
    mSkinnedPositions[record.mVertex] = p;
    // Pinned vertices are moved too. The previous position is set along with the current one so
    // that the jump is not read as motion.
    if (hardSkinAll) {
      SoftBodyVertex& v = mVertices[record.mVertex];
      v.mPosition = p;
      v.mPreviousPosition = p;
      v.mVelocity = Vec3::sZero();
    }
  }
}

// Previous positions are not hashed, although SaveState writes them.
uint64_t SoftBody::GetStateHash() const {
  Hasher h;
  h.Float3(mPosition);
  for (const SoftBodyVertex& v : mVertices) {
    h.Float3(v.mPosition);
    h.Float3(v.mVelocity);
    h.Float(v.mInvMass);
  }
  return h.Value();
}

// Layout: a 4-byte count, 16 bytes of position, then 52 bytes per vertex (three vectors and the
// inverse mass). Ten vertices make 540 bytes. ReadState must read in this same order.
void SoftBody::SaveState(StreamOut& out) const {
  const uint32_t count = uint32_t(mVertices.size());
  out.WriteBytes(&count, sizeof(count));
  WriteVec4(out, mPosition);
  for (const SoftBodyVertex& v : mVertices) {
    WriteVec4(out, v.mPosition);
    WriteVec4(out, v.mPreviousPosition);
    WriteVec4(out, v.mVelocity);
    out.WriteBytes(&v.mInvMass, sizeof(v.mInvMass));
  }
}

bool SoftBody::ReadState(StreamIn& in, Vec3& position, std::vector<SoftBodyVertex>& vertices) const {
  uint32_t count = 0;
  in.ReadBytes(&count, sizeof(count));
  if (in.IsFailed()) return false;
  // The count must match this body's own, so a value from the stream never sets the size of a
  // list.
  if (count != mVertices.size()) {
    in.SetFailed();
    return false;
  }
  // Into scratch first: a record cut short would otherwise leave the
  // vertices read so far restored and the rest zeroed, pinned at the origin.
  position = ReadVec4(in);
  // Starting from a copy keeps the vertex members that the record does not carry, such as
  // mContactCount.
  vertices = mVertices;
  for (SoftBodyVertex& v : vertices) {
    v.mPosition = ReadVec4(in);
    v.mPreviousPosition = ReadVec4(in);
    v.mVelocity = ReadVec4(in);
    float inverseMass = 0.0f;
    in.ReadBytes(&inverseMass, sizeof(inverseMass));
    v.mInvMass = SanitizedInvMass(inverseMass);
    if (in.IsFailed()) return false;
    // A vertex that is not finite stays so through every pass, and would be
    // saved and restored again.
    if (!v.mPosition.IsFinite() || !v.mPreviousPosition.IsFinite() || !v.mVelocity.IsFinite()) return false;
  }
  if (in.IsFailed()) return false;  // the position alone, with no vertices
  return position.IsFinite();
}

// Nothing in the body changes until the whole record has been read and accepted. The pinned flag
// is recounted because the inverse masses came with the record.
bool SoftBody::RestoreState(StreamIn& in) {
  Vec3 position;
  std::vector<SoftBodyVertex> vertices;
  if (!ReadState(in, position, vertices)) return false;
  mPosition = position;
  mVertices.swap(vertices);
  RecountPinned();
  return true;
}

// Runs the same read into scratch and drops the result. It consumes the stream, so the caller must
// rewind before RestoreState.
bool SoftBody::CanRestoreState(StreamIn& in) const {
  Vec3 position;
  std::vector<SoftBodyVertex> vertices;
  return ReadState(in, position, vertices);
}

void SoftBody::Draw(DebugRenderer* renderer, const SoftBodyDrawSettings& settings) const {
  if (renderer == nullptr || mShared == nullptr) return;
  const size_t n = mVertices.size();
  auto world = [&](uint32_t i) { return mPosition + mVertices[i].mPosition; };
  if (settings.mDrawFaces)
    for (const SoftBodySharedSettings::Face& f : mShared->mFaces) {
      // Update stops when the shared lists change size, but drawing goes on, so indices are tested
      // against our own vertex count.
      if (f.mVertex[0] >= n || f.mVertex[1] >= n || f.mVertex[2] >= n) continue;
      renderer->DrawTriangle(world(f.mVertex[0]), world(f.mVertex[1]), world(f.mVertex[2]), Color(0xFFFFFF00u),
                             ECastShadow::On);
    }
  if (settings.mDrawEdges)
    for (const SoftBodySharedSettings::Edge& e : mShared->mEdges) {
      if (e.mVertex[0] >= n || e.mVertex[1] >= n) continue;
      const Vec3 a = world(e.mVertex[0]), b = world(e.mVertex[1]);
      const float length = (mVertices[e.mVertex[0]].mPosition - mVertices[e.mVertex[1]].mPosition).Length();
      // More than 5 % off the rest length either way: a rest length of 2 is strained above 2.1 or
      // below 1.9. The first test keeps near-zero rest lengths out of the division.
      const bool strained =
          e.mRestLength > 1e-6f && std::fabs(length - e.mRestLength) / e.mRestLength > 0.05f;
      renderer->DrawLine(a, b, Color(strained ? 0xFF0000FFu : 0xFF00FF00u));
    }
  if (settings.mDrawPinnedVertices)
    for (uint32_t i = 0; i < n; ++i)
      if (mVertices[i].mInvMass <= 0.0f) renderer->DrawMarker(world(i), Color(0xFF00FFFFu), 0.05f);
  if (settings.mDrawCollidingVertices)
    for (uint32_t i = 0; i < n; ++i)
      if (mVertices[i].mContactCount != 0) renderer->DrawMarker(world(i), Color(0xFFFF00FFu), 0.03f);
}

// Stops at the first broken rule and describes it in why, which may be null. An inert body must
// have empty lists; a live one must keep the sizes set at construction.
bool SoftBody::validate(std::string* why) const {
  auto fail = [&](const std::string& text) {
    if (why != nullptr) *why = text;
    return false;
  };
  auto fourth = [](const Vec3& v) {
    uint32_t bits;
    // Compares bits and not values, so -0.0 is refused as well.
    std::memcpy(&bits, &v.w, sizeof(bits));
    return bits == 0;
  };
  const size_t n = mVertices.size();
  if (mShared == nullptr) {
    if (n != 0 || !mEdgeMultipliers.empty() || !mBendMultipliers.empty() || !mVolumeMultipliers.empty() ||
        !mContactNormals.empty() || !mPressureGradients.empty() || !mSkinnedPositions.empty() ||
        !mCollisionCandidates.empty())
      return fail("an inert soft body holds simulation lists");
  } else {
    if (n != mCounts.vertices) return fail("vertex count " + std::to_string(n) + " is not the constructed one");
    if (mEdgeMultipliers.size() != mCounts.edges || mBendMultipliers.size() != mCounts.bends ||
        mVolumeMultipliers.size() != mCounts.volumes)
      return fail("multiplier lists are not sized as at construction");
    if (mContactNormals.size() != n || mPressureGradients.size() != n)
      return fail("contact normals or pressure gradients are not one per vertex");
    if (!mSkinnedPositions.empty() && mSkinnedPositions.size() != n)
      return fail("skinned positions are neither empty nor one per vertex");
    if (mVertexSphere == nullptr) return fail("no vertex sphere");
    // Indices are checked only while the shared counts still match.
    if (CountsOf(*mShared) == mCounts) {
      auto below = [&](const uint32_t* indices, int count, const char* what, size_t record) -> bool {
        for (int j = 0; j < count; ++j)
          if (indices[j] >= n) {
            fail(std::string(what) + " " + std::to_string(record) + " names vertex " + std::to_string(indices[j]));
            return false;
          }
        return true;
      };
      for (size_t i = 0; i < mShared->mEdges.size(); ++i)
        if (!below(mShared->mEdges[i].mVertex, 2, "edge", i)) return false;
      for (size_t i = 0; i < mShared->mDihedralBends.size(); ++i)
        if (!below(mShared->mDihedralBends[i].mVertex, 4, "bend", i)) return false;
      for (size_t i = 0; i < mShared->mVolumes.size(); ++i)
        if (!below(mShared->mVolumes[i].mVertex, 4, "volume", i)) return false;
      for (size_t i = 0; i < mShared->mFaces.size(); ++i)
        if (!below(mShared->mFaces[i].mVertex, 3, "face", i)) return false;
    }
  }
  // Strictly ascending covers order and uniqueness in one test: 4, 4 fails just as 5, 4 does.
  // Empty and single-entry lists pass.
  for (size_t i = 1; i < mCollisionCandidates.size(); ++i)
    if (!(mCollisionCandidates[i - 1] < mCollisionCandidates[i]))
      return fail("candidates not ascending and unique at " + std::to_string(i));
  bool pinned = false;
  for (const SoftBodyVertex& v : mVertices) {
    if (v.mInvMass <= 0.0f) pinned = true;
    // Negated so that a NaN, for which every comparison is false, fails too.
    if (!(v.mInvMass >= 0.0f)) return fail("a negative or NaN inverse mass is stored");
    if (!fourth(v.mPosition) || !fourth(v.mPreviousPosition) || !fourth(v.mVelocity))
      return fail("a vertex's fourth lane is not 0");
  }
  if (pinned != mHasPinnedVertex) return fail("the pinned flag differs from a recount");
  if (!fourth(mPosition)) return fail("the position's fourth lane is not 0");
  for (const Vec3& v : mContactNormals)
    if (!fourth(v)) return fail("a contact normal's fourth lane is not 0");
  for (const Vec3& v : mSkinnedPositions)
    if (!fourth(v)) return fail("a skinned position's fourth lane is not 0");
  return true;
}

}  // namespace Qorvik
