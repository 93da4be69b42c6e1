// The interface of every collision shape, with what all shapes share: type
// codes, sub-shape ids, the ray and point query records, materials and their
// pair table, mass properties, the binary-state header, the content-hash rule
// and debug drawing through a cached triangle batch.
//
// A shape is built once, handed out with one reference and never changed
// afterwards (bar its debug-drawing cache, which a per-shape lock guards), so
// any number of bodies, worlds and threads may share and query it. Queries
// work in the shape's own space and keep its origin: GetCenterOfMass says
// where the centre of mass is. Convex shapes are a core plus a convex radius;
// the narrow phase sees them only through GetSupport.
//
//   Ref<Shape> s = new SphereShape(0.5f);
//   RayCastResult hit;                                // fraction 1.000001
//   if (s->CastRay({origin, direction}, SubShapeIDCreator(), hit)) use(hit.mFraction);
//   AABox b = s->GetWorldSpaceBounds(transform, Vec3(1, 1, 1));
//   uint64_t h = s->GetContentHash();
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "physics/core/CoreMath.h"
#include "physics/core/CoreMemory.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/DebugRenderer.h"
#include "physics/core/Hasher.h"
#include "physics/shapes/CollisionCollector.h"

namespace Qorvik {

// The engine version as major << 16 | minor << 8 | patch: 0.3.0. It opens
// every shape's binary state.
inline constexpr uint32_t kEngineVersion = 0x00000300u;

enum class EShapeType : uint8_t { Convex, Compound, Decorated, Mesh, HeightField, Plane, Empty };

enum class EShapeSubType : uint8_t {
  Sphere,
  Box,
  Triangle,
  Capsule,
  TaperedCapsule,
  Cylinder,
  TaperedCylinder,
  ConvexHull,
  StaticCompound,
  MutableCompound,
  RotatedTranslated,
  Scaled,
  OffsetCenterOfMass,
  Mesh,
  HeightField,
  Plane,
  Empty,
};

// "Sphere", "Box", ... as the enumerators read; "?" past the last one.
const char* ShapeSubTypeName(EShapeSubType subType);

// Addresses a leaf inside a shape hierarchy. All ones means the shape itself.
class SubShapeID {
 public:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

  SubShapeID() = default;
  explicit SubShapeID(uint32_t value) : mValue(value) {}

  uint32_t GetValue() const { return mValue; }
  void SetValue(uint32_t value) { mValue = value; }
  bool IsEmpty() const { return mValue == kEmpty; }
  bool operator==(const SubShapeID& o) const { return mValue == o.mValue; }
  bool operator!=(const SubShapeID& o) const { return mValue != o.mValue; }

  // A parent's read-back of the child index it pushed in `bits` bits:
  // returns the index and hands the child the rest, topped up with ones.
  uint32_t PopID(uint32_t bits, SubShapeID& remainder) const;

 private:
  uint32_t mValue = kEmpty;
};

// A sub-shape id under construction. Pushes go in from the lowest bits
// upwards; bits that would land past bit 31 are dropped, so a deep hierarchy
// keeps a defined (if ambiguous) id.
class SubShapeIDCreator {
 public:
  SubShapeIDCreator() = default;  // all ones, no bits used
  SubShapeIDCreator(uint32_t id, uint32_t bitsUsed) : mID(id), mBitsUsed(bitsUsed) {}

  SubShapeIDCreator PushID(uint32_t index, uint32_t bits) const;
  const SubShapeID& GetID() const { return mID; }
  uint32_t GetNumBitsWritten() const { return mBitsUsed; }

 private:
  SubShapeID mID;
  uint32_t mBitsUsed = 0;
};

// A ray; the direction carries its length, hits are fractions of it.
struct RayCast {
  Vec3 mOrigin;
  Vec3 mDirection;
};

struct RayCastSettings {
  uint8_t mTreatBackFacesAsHits = 0;  // triangles hit from behind count
  uint8_t mReportExit = 0;            // convex shapes also report where the ray leaves
  uint8_t mTreatConvexAsSolid = 1;    // an origin inside a convex shape hits at 0
};

struct RayCastResult {
  float mFraction = 1.000001f;  // just above 1: a hit at exactly 1 still counts
  uint32_t mBodyID = 0xFFFFFFFFu;
  SubShapeID mSubShapeID2;
};

struct CollidePointResult {
  uint32_t mBodyID = 0xFFFFFFFFu;
  SubShapeID mSubShapeID2;
};

// The seven contact coefficients of a material, in the order the contact
// solver reads them.
struct MaterialCoefficients {
  float mStaticFriction = 0.6f;
  float mDynamicFriction = 0.4f;
  float mSlideThreshold = 0.05f;  // times the length scale: sticking starts to slide above it
  float mStickThreshold = 0.02f;  // times the length scale: sliding sticks again below it
  float mRollingFriction = 0.0f;
  float mSpinFriction = 0.0f;
  float mRestitution = 0.0f;

  bool operator==(const MaterialCoefficients&) const = default;
};

// A shared, unchanging surface material. A null material pointer anywhere in
// the engine means the default material.
class PhysicsMaterial : public RefTarget {
 public:
  PhysicsMaterial() = default;  // the default material's values
  PhysicsMaterial(std::string name, uint16_t id, const MaterialCoefficients& coefficients, Color debugColor)
      : mName(std::move(name)), mID(id), mCoefficients(coefficients), mDebugColor(debugColor) {}

  // "default", id 0, (0.6, 0.4, 0.05, 0.02, 0, 0, 0), 0xFFCCCCCC. Made on
  // first use and held by a permanent reference, so no Ref ever deletes it.
  static PhysicsMaterial* sDefault();

  const std::string& GetName() const { return mName; }
  uint16_t GetID() const { return mID; }
  const MaterialCoefficients& GetCoefficients() const { return mCoefficients; }
  Color GetDebugColor() const { return mDebugColor; }

 private:
  std::string mName = "default";
  uint16_t mID = 0;
  MaterialCoefficients mCoefficients;
  Color mDebugColor = Color::sLightGrey();
};

// Coefficients for chosen pairs of material ids; every other pair combines
// the two materials' own coefficients.
class MaterialPairTable {
 public:
  struct Entry {
    uint16_t mLowerID = 0;
    uint16_t mHigherID = 0;
    MaterialCoefficients mCoefficients;
  };

  // Null stands for the default material. The first entry for the ordered id
  // pair wins; otherwise frictions and the rolling and spin coefficients are
  // geometric means, the slide threshold and restitution the larger, the
  // stick threshold the smaller.
  MaterialCoefficients Combine(const PhysicsMaterial* a, const PhysicsMaterial* b) const;

  std::vector<Entry> mEntries;  // searched in order
};

struct MassProperties {
  float mMass = 0.0f;
  // About the centre of mass; column 3 is (0, 0, 0, 1).
  Mat44 mInertia = Mat44::sScale(Vec3::sZero());

  // Mass and inertia of the shape scaled per axis (negative scales mirror
  // the products of inertia), through the second-moment matrix.
  void Scale(const Vec3& scale);
  // The inertia of the body turned by rotation: R · I · Rᵀ, column 3
  // (0, 0, 0, 1). The mass is unchanged.
  void Rotate(const Quat& rotation);
  // Principal axes (columns of rotation) and moments of the inertia, by a
  // cyclic Jacobi iteration. The moments are not sorted. Always true.
  bool DecomposePrincipalMomentsOfInertia(Mat44& rotation, Vec3& moments) const;
};

class Shape;

// The running content hash of a shape: the engine's hasher seeded with the
// sub-type; each class continues with its own fields.
class ShapeHasher : public Hasher {
 public:
  explicit ShapeHasher(EShapeSubType subType) { U32(uint32_t(subType)); }

  // A child shape goes in as its own content hash.
  void Child(const Shape& child);
};

struct Polyhedron;      // convex shapes with flat faces
struct PolyhedronLanes;
struct SupportingFace;  // the polygon a convex shape offers for contact clipping

class Shape : public RefTarget {
 public:
  struct Stats {
    uint64_t mSizeBytes = 0;
    uint32_t mNumTriangles = 0;
    uint32_t mNumShapes = 1;  // a compound adds its children's
  };

  Shape(EShapeType type, EShapeSubType subType) : mType(type), mSubType(subType) {}
  Shape(const Shape&) = delete;
  Shape& operator=(const Shape&) = delete;
  ~Shape() override;

  virtual Vec3 GetCenterOfMass() const { return Vec3::sZero(); }
  virtual AABox GetLocalBounds() const = 0;
  // Local bounds scaled per axis (each axis re-sorted), then transformed.
  virtual AABox GetWorldSpaceBounds(const Mat44& transform, const Vec3& scale) const;
  virtual float GetInnerRadius() const = 0;
  virtual MassProperties GetMassProperties() const = 0;
  virtual float GetVolume() const = 0;
  virtual uint32_t GetSubShapeIDBitsRecursive() const { return 0; }
  virtual float GetConvexRadiusForDebug() const { return 0.0f; }
  // Pairs of points in the shape's own space; the base has none and clears out.
  virtual void GetActiveEdgesForDebug(std::vector<Vec3>& out, const Vec3& scale) const;
  virtual const PhysicsMaterial* GetMaterial(const SubShapeID& subShapeID) const;
  virtual Vec3 GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const = 0;
  virtual uint64_t GetSubShapeUserData(const SubShapeID& subShapeID) const;
  // Every component non-zero and finite.
  virtual bool IsValidScale(const Vec3& scale) const;
  // The nearest scale the shape accepts: zero and non-finite components
  // become 1. Overrides start from this and narrow it to their family.
  virtual Vec3 MakeScaleValid(const Vec3& scale) const;
  // Closest hit: true, and io updated, only for a hit closer than io's.
  virtual bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const = 0;
  virtual void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
                       CollisionCollector<RayCastResult>& collector) const = 0;
  virtual void CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                            CollisionCollector<CollidePointResult>& collector) const = 0;
  // Appends vertex triples in the shape's own space, already scaled.
  virtual void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const = 0;
  // The 14-byte header: version, type, sub-type, user data. Classes append
  // their own fields; a Vec3 goes out as its 16 raw bytes.
  virtual void SaveBinaryState(StreamOut& out) const;
  // ShapeHasher seeded with the sub-type; classes hash their fields on.
  virtual uint64_t GetContentHash() const;
  virtual Stats GetStats() const { return Stats(); }
  // Draws the cached batch of the shape's debug triangles, building it when
  // the renderer, the scale or the wireframe flag changed. useMaterialColors
  // has no effect. Safe to call from several threads on one shape.
  virtual void DrawDebug(DebugRenderer* renderer, const Mat44& transform, const Vec3& scale, Color color,
                         bool useMaterialColors, bool drawWireframe) const;
  virtual void DrawGetSupportFunction(DebugRenderer* renderer, const Mat44& transform, const Vec3& scale, Color color,
                                      bool drawSupportDirection) const;

  EShapeType GetType() const { return mType; }
  EShapeSubType GetSubType() const { return mSubType; }
  // The user's own value: kept in the binary state, returned by
  // GetSubShapeUserData, never changed by the engine.
  uint64_t GetUserData() const { return mUserData; }
  void SetUserData(uint64_t userData) { mUserData = userData; }

 private:
  EShapeType mType;
  EShapeSubType mSubType;
  uint64_t mUserData = 0;

  // Debug-drawing cache, the only state a shape changes after construction.
  mutable std::mutex mDebugMutex;
  mutable Ref<TriangleBatch> mDebugBatch;
  mutable const DebugRenderer* mDebugRenderer = nullptr;  // only compared, never used
  mutable Vec3 mDebugScale;
  mutable uint8_t mDebugWireframe = 0;
};

class ConvexShape : public Shape {
 public:
  explicit ConvexShape(EShapeSubType subType, float density = 1000.0f)
      : Shape(EShapeType::Convex, subType), mDensity(density) {}

  float GetConvexRadiusForDebug() const override { return GetConvexRadius(); }
  // Its material, or the default material when it has none.
  const PhysicsMaterial* GetMaterial(const SubShapeID& subShapeID) const override;

  // The farthest point along direction of the shape shrunk by its convex
  // radius (its core), unscaled. Any length of direction, zero included.
  virtual Vec3 GetSupportUnscaled(const Vec3& direction) const = 0;
  virtual float GetConvexRadius() const { return 0.0f; }
  // The face most aligned with direction, scaled; count 0 when there is none.
  virtual void GetSupportingFace(const Vec3& direction, const Vec3& scale, SupportingFace& out) const = 0;
  virtual const Polyhedron* GetPolyhedron() const { return nullptr; }
  // GetPolyhedron's polyhedron laid out for the separating-axis test, for a
  // shape that keeps one (its mSource is that polyhedron); null otherwise.
  virtual const PolyhedronLanes* GetPolyhedronLanes() const { return nullptr; }

  // Support of the scaled shape: the core's support of direction · scale,
  // times scale, plus (when asked) the radius r · min|scale| along direction
  // normalised.
  Vec3 GetSupport(const Vec3& direction, const Vec3& scale, bool includeConvexRadius) const;

  float GetDensity() const { return mDensity; }
  // Null for the default material.
  const PhysicsMaterial* GetAssignedMaterial() const { return mMaterial.GetPtr(); }
  // Only while the shape is not yet shared: shapes do not change once handed out.
  void SetMaterial(const PhysicsMaterial* material) { mMaterial = material; }

 private:
  float mDensity;
  Ref<const PhysicsMaterial> mMaterial;
};

inline void ShapeHasher::Child(const Shape& child) { U64(child.GetContentHash()); }

inline Vec3 ConvexShape::GetSupport(const Vec3& direction, const Vec3& scale, bool includeConvexRadius) const {
  // The scale goes into the direction as well as the result: that is what
  // keeps the support right under non-uniform and mirroring scales.
  Vec3 p = GetSupportUnscaled(direction * scale) * scale;
  if (includeConvexRadius) {
    const float r = GetConvexRadius();
    if (r > 0.0f) {
      const float e = r * scale.Abs().ReduceMin();
      const float lenSq = direction.LengthSq();
      if (e > 0.0f && lenSq > 1.0e-24f) p += (direction / std::sqrt(lenSq)) * e;
    }
  }
  return p;
}

}  // namespace Qorvik
