// What every compound shares: the derived data, child-index ids, the queries
// over the children, the binary state and the hash; and the static
// compound's factory.
#include "physics/shapes/CompoundShape.h"

#include <bit>
#include <cmath>

#include "physics/shapes/ConvexShapes.h"

namespace Qorvik {

namespace {

// Compared exactly: w = -1, which is the same orientation, or a last-bit difference counts as
// turned, and IsValidScale then insists on a uniform scale.
bool IsIdentity(const Quat& q) { return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f; }

}  // namespace

CompoundShape::SubShape CompoundShape::sEntering(Ref<const Shape> shape, const Vec3& position, const Quat& rotation,
                                                 uint32_t userData) {
  return SubShape(std::move(shape), Vec3(position.x, position.y, position.z), rotation.Normalized(), userData);
}

// The guard for n <= 1 also keeps n - 1 from wrapping on an empty list. With 4 children
// bit_width(3) gives 2 bits, with 5 bit_width(4) gives 3, so an id can only be read against a
// child count of the same width as the one it was built with.
uint32_t CompoundShape::GetSubShapeIndexBits() const {
  const size_t n = mSubShapes.size();
  return n <= 1 ? 1u : uint32_t(std::bit_width(uint64_t(n - 1)));
}

// Works in two passes, because the inertia has to be taken about the common centre of mass, which
// is known only once every child has been summed. It must run after any change to mSubShapes,
// since the getters return the cached values.
void CompoundShape::CalculateDerived() {
  // Starts from scratch, because the loops below accumulate and a second call would otherwise
  // count the children twice.
  mLocalBounds = AABox();
  mVolume = 0.0f;
  mMassProperties = MassProperties();  // mass 0, zero inertia with (3, 3) = 1
  // Without this exit an empty compound would keep the 1e30 that seeds the inner-radius minimum.
  if (mSubShapes.empty()) {
    mCenterOfMass = Vec3::sZero();
    mLocalBounds = AABox(Vec3::sZero(), Vec3::sZero());
    mInnerRadius = 0.0f;
    return;
  }

  // Each child's mass data and centre of mass in compound space, asked once
  // and used by both passes.
  struct ChildMass {
    MassProperties mass;
    Vec3 centre;
  };
  std::vector<ChildMass> children;
  children.reserve(mSubShapes.size());
  float massSum = 0.0f;
  Vec3 weightedCentres;
  mInnerRadius = 1.0e30f;
  for (const SubShape& s : mSubShapes) {
    mLocalBounds.Encapsulate(s.mShape->GetLocalBounds().Transformed(Mat44::sRotationTranslation(s.mRotation, s.mPosition)));
    mVolume += s.mShape->GetVolume();
    children.push_back({s.mShape->GetMassProperties(), s.mRotation * s.mShape->GetCenterOfMass() + s.mPosition});
    const float m = children.back().mass.mMass;
    massSum += m;
    weightedCentres += children.back().centre * m;
    mInnerRadius = FMin(mInnerRadius, s.mShape->GetInnerRadius());
  }
  // Without mass (triangles, meshes) the middle of the bounds stands in.
  mCenterOfMass = massSum > 0.0f ? weightedCentres / massSum : mLocalBounds.GetCenter();

  // Every child's inertia turned into compound axes and moved to the
  // compound's centre by the parallel-axis rule.
  Mat44& inertia = mMassProperties.mInertia;
  for (size_t i = 0; i < mSubShapes.size(); ++i) {
    MassProperties& child = children[i].mass;
    // Written as a negation so that a NaN mass is skipped along with zero and negative ones.
    if (!(child.mMass > 0.0f)) continue;
    // Turns the local copy in children; the shared child shape stays as it is.
    child.Rotate(mSubShapes[i].mRotation);
    const Vec3 d = children[i].centre - mCenterOfMass;
    const float dd = d.LengthSq();
    // A child of mass 2 at d = (3, 0, 0) has dd = 9 and adds 2 * (9 - 9) = 0 to the xx term and 2
    // * 9 = 18 to yy and zz. Only the upper 3x3 is touched, so (3, 3) stays 1.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        inertia(r, c) += child.mInertia(r, c) + child.mMass * ((r == c ? dd : 0.0f) - d[r] * d[c]);
    mMassProperties.mMass += child.mMass;
  }
}

// An id follows one path down the tree, so the deepest child counts, not the sum: 5 children whose
// deepest needs 4 bits give 3 + 4 = 7.
uint32_t CompoundShape::GetSubShapeIDBitsRecursive() const {
  if (mSubShapes.empty()) return 1;
  uint32_t deepest = 0;
  for (const SubShape& s : mSubShapes) {
    const uint32_t bits = s.mShape->GetSubShapeIDBitsRecursive();
    if (bits > deepest) deepest = bits;
  }
  return GetSubShapeIndexBits() + deepest;
}

const PhysicsMaterial* CompoundShape::GetMaterial(const SubShapeID& subShapeID) const {
  SubShapeID rest;
  const uint32_t index = subShapeID.PopID(GetSubShapeIndexBits(), rest);
  // The bits can hold more than the list does: 5 children take 3 bits, so 5 to 7 can be read but
  // name no child.
  if (index >= mSubShapes.size()) return PhysicsMaterial::sDefault();
  return mSubShapes[index].mShape->GetMaterial(rest);
}

Vec3 CompoundShape::GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const {
  SubShapeID rest;
  const uint32_t index = subShapeID.PopID(GetSubShapeIndexBits(), rest);
  if (index >= mSubShapes.size()) return Vec3::sAxisY();
  const SubShape& s = mSubShapes[index];
  // The point is moved and turned into the child's space; the normal is a direction, so on the way
  // back it is only turned.
  return s.mRotation * s.mShape->GetSurfaceNormal(rest, s.mRotation.InverseRotate(localPoint - s.mPosition));
}

bool CompoundShape::IsValidScale(const Vec3& scale) const {
  if (!Shape::IsValidScale(scale)) return false;
  // The narrow phase hands the scale on to each child along the child's own
  // axes, which only a uniform scale survives once the child is turned.
  for (const SubShape& s : mSubShapes) {
    if (!IsIdentity(s.mRotation) && !IsUniformScale(scale)) return false;
    if (!s.mShape->IsValidScale(scale)) return false;
  }
  return true;
}

Vec3 CompoundShape::MakeScaleValid(const Vec3& scale) const {
  const Vec3 cleaned = Shape::MakeScaleValid(scale);
  return IsValidScale(cleaned) ? cleaned : MakeScaleUniform(*this, cleaned);
}

// The ray is moved and turned but never stretched, so a fraction means the same distance in every
// child and the hits can be compared in the one record.
bool CompoundShape::CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const {
  const uint32_t bits = GetSubShapeIndexBits();
  bool hit = false;
  for (uint32_t i = 0; i < mSubShapes.size(); ++i) {
    const SubShape& s = mSubShapes[i];
    const RayCast local{s.mRotation.InverseRotate(ray.mOrigin - s.mPosition), s.mRotation.InverseRotate(ray.mDirection)};
    // Each child gets its own creator extended from the parent's, so siblings' indices never mix.
    // The loop goes on after a hit, since a later child may be nearer.
    if (s.mShape->CastRay(local, creator.PushID(i, bits), io)) hit = true;
  }
  return hit;
}

// Hits arrive in child order, not sorted by fraction.
void CompoundShape::CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
                            CollisionCollector<RayCastResult>& collector) const {
  const uint32_t bits = GetSubShapeIndexBits();
  for (uint32_t i = 0; i < mSubShapes.size(); ++i) {
    const SubShape& s = mSubShapes[i];
    const RayCast local{s.mRotation.InverseRotate(ray.mOrigin - s.mPosition), s.mRotation.InverseRotate(ray.mDirection)};
    s.mShape->CastRay(local, settings, creator.PushID(i, bits), collector);
  }
}

// Where children overlap, each one can report the point, under its own id.
void CompoundShape::CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                                 CollisionCollector<CollidePointResult>& collector) const {
  const uint32_t bits = GetSubShapeIndexBits();
  for (uint32_t i = 0; i < mSubShapes.size(); ++i) {
    const SubShape& s = mSubShapes[i];
    s.mShape->CollidePoint(s.mRotation.InverseRotate(point - s.mPosition), creator.PushID(i, bits), collector);
  }
}

void CompoundShape::GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  std::vector<Vec3> child;
  for (const SubShape& s : mSubShapes) {
    child.clear();
    // The child is asked at unit scale because the scale belongs to the compound's axes and has to
    // come after the child's placement: a vertex at x = 0.5 in an unturned child at x = 1 lands at
    // 3 under a scale of 2.
    s.mShape->GetTrianglesForDebug(child, Vec3(1, 1, 1));
    out.reserve(out.size() + child.size());
    for (const Vec3& v : child) out.push_back((s.mRotation * v + s.mPosition) * scale);
  }
}

// The order of the writes is the format, so a reader has to follow it exactly. A child listed
// twice is written out twice.
void CompoundShape::SaveBinaryState(StreamOut& out) const {
  Shape::SaveBinaryState(out);
  out.Write(GetNumSubShapes());
  for (const SubShape& s : mSubShapes) {
    out.Write(s.mPosition);
    out.Write(s.mRotation);
    out.Write(s.mUserData);
    s.mShape->SaveBinaryState(out);
  }
}

// Depends on list order, as the sub-shape ids do: the same children in another order are hashed as
// a different sequence.
uint64_t CompoundShape::GetContentHash() const {
  ShapeHasher h(GetSubType());
  for (const SubShape& s : mSubShapes) {
    h.Child(*s.mShape);
    h.Float3(s.mPosition);
    h.Float4(s.mRotation);
  }
  return h.Value();
}

Shape::Stats CompoundShape::GetStats() const {
  // The 1 is the compound itself, so two children that each count one shape give 3. The size
  // covers the list's elements, not its spare capacity.
  Stats stats{sizeof(*this) + mSubShapes.size() * sizeof(SubShape), 0, 1};
  for (const SubShape& s : mSubShapes) {
    const Stats child = s.mShape->GetStats();
    stats.mSizeBytes += child.mSizeBytes;
    stats.mNumTriangles += child.mNumTriangles;
    stats.mNumShapes += child.mNumShapes;
  }
  return stats;
}

Result<Ref<Shape>> StaticCompoundShape::sCreate(const std::vector<SubShape>& subShapes) {
  Result<Ref<Shape>> result;
  if (subShapes.empty()) {
    result.SetError(EError::InvalidArgument, "Compound braucht mindestens ein Sub-Shape");
    return result;
  }
  // 65536 children still fit a 16-bit index, as bit_width(65535) is 16.
  if (subShapes.size() > 65536) {
    result.SetError(EError::TooManyPoints, "mehr als 2^16 Sub-Shapes");
    return result;
  }
  // Checked before anything is built, because CalculateDerived and the queries dereference every
  // child without a test.
  for (const SubShape& s : subShapes)
    if (!s.mShape) {
      result.SetError(EError::InvalidArgument, "Sub-Shape ist null");
      return result;
    }

  Ref<StaticCompoundShape> compound = new StaticCompoundShape();
  compound->mSubShapes.reserve(subShapes.size());
  for (const SubShape& s : subShapes)
    compound->mSubShapes.push_back(sEntering(s.mShape, s.mPosition, s.mRotation, s.mUserData));
  compound->CalculateDerived();
  result.Set(compound);
  return result;
}

}  // namespace Qorvik
