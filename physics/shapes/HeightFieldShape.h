// The height field shape: static terrain made of a square grid of n × n height
// samples, two triangles per grid cell, with holes.
//
// Sample (x, z) sits at (x · scale.x, h · scale.y, z · scale.z) + offset, rows
// along z with x fastest. A height of 3.4028235e38 (the largest float) or
// more, NaN or -infinity marks a hole; a cell touching a hole has no
// triangles. Cell (x, z) has the index z · n + x (stride n, not n - 1) and
// its triangles the sub-shape indices 2 · cell and 2 · cell + 1, so the rows
// come out in ascending index. Negative x or z scales mirror the grid and
// work everywhere.
//
// Like the mesh, the field is never collided as a whole: the narrow phase
// asks CollectTriangles for the triangles near a box and collides each one.
// It has no inside, mass or volume. Queries only read the shape and may run
// on any number of threads; SetHeights and RecalculateBounds write without a
// lock, so the caller keeps queries and steps away while they run.
//
//   Result<Ref<Shape>> r = HeightFieldShape::sCreate(samples, 65, Vec3(-32, 0, -32), Vec3(1, 1, 1));
//   auto& field = static_cast<HeightFieldShape&>(*r.Get());
//   RayCastResult hit;
//   field.CastRay({Vec3(3, 50, 3), Vec3(0, -100, 0)}, SubShapeIDCreator(), hit);
//   std::vector<TriangleHit> near;
//   field.CollectTriangles(AABox(Vec3(0, -1, 0), Vec3(2, 1, 2)), near);
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "physics/core/CoreErrors.h"
#include "physics/shapes/Shape.h"
#include "physics/shapes/TriangleHit.h"

namespace Qorvik {

class HeightFieldShape final : public Shape {
 public:
  // The height that marks a hole (as do anything above it, NaN and -inf).
  static constexpr float kHole = 3.4028235e38f;
  // The largest n whose sub-shape indices (up to 2 · n² - 1) fit 32 bits.
  static constexpr uint32_t kMaxSamplesPerSide = 46340;

  // Copies the first n × n samples (row-major, x fastest); further ones are
  // ignored. Fails with EError 1 for n below 2 ("HeightField braucht
  // mindestens 2x2 Samples"), n past kMaxSamplesPerSide (ErrorString(1)),
  // fewer than n × n samples ("zu wenige Samples") or a scale component 0
  // ("Scale mit 0"; NaN is let through), and with EError 2 when the copy
  // cannot get its memory.
  static Result<Ref<Shape>> sCreate(std::span<const float> samples, uint32_t n, const Vec3& offset,
                                    const Vec3& scale);

  // The stored height; kHole for x or z not below n.
  float GetHeight(uint32_t x, uint32_t z) const;
  // True outside the grid and for hole heights.
  bool IsHole(uint32_t x, uint32_t z) const;
  // The sample's local position; a hole's height reads as kHole.
  Vec3 GetPosition(uint32_t x, uint32_t z) const;
  // Overwrites the samples of the rectangle (x0, z0) + (width, depth) that
  // lie inside the grid from a row-major block of width × depth values, then
  // recomputes the bounds (also for an empty rectangle). Block entries past
  // the end of values are not read; kHole punches a hole.
  void SetHeights(uint32_t x0, uint32_t z0, uint32_t width, uint32_t depth, std::span<const float> values);
  // The box around every sample that is not a hole; the point box at offset
  // when all are holes.
  void RecalculateBounds();
  // Appends every triangle whose own bounds overlap box (local, unscaled,
  // closed intervals), in ascending sub-shape index; out is not sorted or
  // cleared.
  void CollectTriangles(const AABox& box, std::vector<TriangleHit>& out) const;

  uint32_t GetSamplesPerSide() const { return mN; }
  const Vec3& GetOffset() const { return mOffset; }
  const Vec3& GetScale() const { return mScale; }

  AABox GetLocalBounds() const override { return mBounds; }
  float GetInnerRadius() const override { return 0.0f; }
  MassProperties GetMassProperties() const override;  // mass 0, identity inertia
  float GetVolume() const override { return 0.0f; }
  // The bit length of 2 · n² - 1.
  uint32_t GetSubShapeIDBitsRecursive() const override { return mSubShapeBits; }
  // The default material: no operation assigns per-cell materials yet.
  const PhysicsMaterial* GetMaterial(const SubShapeID& subShapeID) const override;
  // The unit normal of the triangle the id names; (0, 1, 0) for ids off the
  // grid. Holes are not checked.
  Vec3 GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3& localPoint) const override;
  // Hits either face. The smallest fraction wins, ties going to the lowest
  // sub-shape index.
  bool CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const override;
  // At most one hit, below min(1.000001, early-out); the settings are not read.
  void CastRay(const RayCast& ray, const RayCastSettings& settings, const SubShapeIDCreator& creator,
               CollisionCollector<RayCastResult>& collector) const override;
  // A terrain has no inside: never reports.
  void CollidePoint(const Vec3& point, const SubShapeIDCreator& creator,
                    CollisionCollector<CollidePointResult>& collector) const override;
  void GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const override;
  // Header, u32 n², the raw samples, u32 n, offset and scale (16 bytes each).
  void SaveBinaryState(StreamOut& out) const override;
  // The samples and n; offset and scale are not part of the content.
  uint64_t GetContentHash() const override;
  Stats GetStats() const override;

 private:
  HeightFieldShape() : Shape(EShapeType::HeightField, EShapeSubType::HeightField) {}

  // Cells [x0, x1) × [z0, z1) that may hold triangles overlapping box: one
  // cell beyond it on every side. False when there are none.
  bool CellRange(const AABox& box, uint32_t& x0, uint32_t& x1, uint32_t& z0, uint32_t& z1) const;
  // The two triangles of cell (x, z), false when the cell touches a hole.
  bool CellTriangles(uint32_t x, uint32_t z, TriangleHit out[2]) const;

  std::vector<uint16_t> mCellMaterials;  // per cell index; none after sCreate
  std::vector<Ref<const PhysicsMaterial>> mMaterials;
  std::vector<float> mSamples;
  uint32_t mN = 0;
  uint32_t mSubShapeBits = 0;
  Vec3 mOffset;
  Vec3 mScale;
  AABox mBounds;
};

}  // namespace Qorvik
