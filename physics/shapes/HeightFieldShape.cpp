// The height field shape: creation, samples and bounds, the cell walk behind
// CollectTriangles and the ray casts, and the per-id lookups.
#include "physics/shapes/HeightFieldShape.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes3.h"

namespace Qorvik {

namespace {

// NaN and -infinity are holes too: either would turn a cell's triangles and
// the bounds into NaN boxes that overlap nothing or everything.
bool IsHoleHeight(float h) { return !(h < HeightFieldShape::kHole && h > -INFINITY); }

// Mask of the low `bits` bits, all ones from 32 bits on.
uint32_t LowMask(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u; }

// The cell range along one axis: from one cell below the box to one above,
// within [0, n - 1). Floor and ceiling are clamped in float to [-1, n] before
// the conversion, so huge boxes and NaN scales cannot overflow it. A
// negative scale mirrors the grid, which swaps the range's ends; the empty
// box (minimum 1e30, maximum -1e30) gives no range.
bool AxisRange(float boxMin, float boxMax, float offset, float scale, uint32_t n, uint32_t& begin, uint32_t& end) {
  const float inv = 1.0f / scale;
  float lo = (boxMin - offset) * inv;
  float hi = (boxMax - offset) * inv;
  if (scale < 0.0f) std::swap(lo, hi);
  lo = std::floor(lo);
  hi = std::ceil(hi);
  if (!(lo <= hi)) return false;  // empty or NaN
  const float top = float(n);
  lo = std::clamp(lo, -1.0f, top);
  hi = std::clamp(hi, -1.0f, top);
  const int64_t b = std::max<int64_t>(int64_t(lo) - 1, 0);
  const int64_t e = std::min<int64_t>(int64_t(hi) + 1, int64_t(n) - 1);
  if (b >= e) return false;
  begin = uint32_t(b);
  end = uint32_t(e);
  return true;
}

}  // namespace

Result<Ref<Shape>> HeightFieldShape::sCreate(std::span<const float> samples, uint32_t n, const Vec3& offset,
                                             const Vec3& scale) {
  Result<Ref<Shape>> result;
  if (n < 2) {
    result.SetError(EError::InvalidArgument, "HeightField braucht mindestens 2x2 Samples");
    return result;
  }
  if (n > kMaxSamplesPerSide) {
    result.SetError(EError::InvalidArgument);
    return result;
  }
  const uint64_t count = uint64_t(n) * n;
  if (samples.size() < count) {
    result.SetError(EError::InvalidArgument, "zu wenige Samples");
    return result;
  }
  if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f) {
    result.SetError(EError::InvalidArgument, "Scale mit 0");
    return result;
  }
  Ref<HeightFieldShape> shape = new HeightFieldShape();
  try {
    shape->mSamples.assign(samples.begin(), samples.begin() + std::ptrdiff_t(count));
  } catch (const std::bad_alloc&) {
    result.SetError(EError::OutOfMemory);
    return result;
  }
  shape->mN = n;
  shape->mOffset = offset;
  shape->mScale = scale;
  shape->mSubShapeBits = uint32_t(std::bit_width(2 * count - 1));
  shape->RecalculateBounds();
  result.Set(Ref<Shape>(shape));
  return result;
}

float HeightFieldShape::GetHeight(uint32_t x, uint32_t z) const {
  if (x >= mN || z >= mN) return kHole;
  return mSamples[size_t(z) * mN + x];
}

bool HeightFieldShape::IsHole(uint32_t x, uint32_t z) const { return IsHoleHeight(GetHeight(x, z)); }

Vec3 HeightFieldShape::GetPosition(uint32_t x, uint32_t z) const {
  return Vec3(float(x) * mScale.x + mOffset.x, GetHeight(x, z) * mScale.y + mOffset.y,
              float(z) * mScale.z + mOffset.z);
}

void HeightFieldShape::SetHeights(uint32_t x0, uint32_t z0, uint32_t width, uint32_t depth,
                                  std::span<const float> values) {
  // Only the part of the rectangle inside the grid is walked, in 64 bits: a
  // rectangle reaching past 2^32 must neither wrap onto the grid nor take
  // 2^64 steps to find nothing.
  const uint64_t xEnd = std::min<uint64_t>(uint64_t(x0) + width, mN);
  const uint64_t zEnd = std::min<uint64_t>(uint64_t(z0) + depth, mN);
  for (uint64_t z = z0; z < zEnd; ++z)
    for (uint64_t x = x0; x < xEnd; ++x) {
      const uint64_t from = (z - z0) * width + (x - x0);
      if (from < values.size()) mSamples[z * mN + x] = values[from];
    }
  RecalculateBounds();
}

void HeightFieldShape::RecalculateBounds() {
  AABox box;
  for (uint32_t z = 0; z < mN; ++z)
    for (uint32_t x = 0; x < mN; ++x)
      if (!IsHoleHeight(mSamples[size_t(z) * mN + x])) box.Encapsulate(GetPosition(x, z));
  if (!box.IsValid()) box = AABox(mOffset, mOffset);
  mBounds = box;
}

bool HeightFieldShape::CellRange(const AABox& box, uint32_t& x0, uint32_t& x1, uint32_t& z0, uint32_t& z1) const {
  if (mN < 2) return false;
  return AxisRange(box.min.x, box.max.x, mOffset.x, mScale.x, mN, x0, x1) &&
         AxisRange(box.min.z, box.max.z, mOffset.z, mScale.z, mN, z0, z1);
}

bool HeightFieldShape::CellTriangles(uint32_t x, uint32_t z, TriangleHit out[2]) const {
  const size_t i = size_t(z) * mN + x;
  if (IsHoleHeight(mSamples[i]) || IsHoleHeight(mSamples[i + 1]) || IsHoleHeight(mSamples[i + mN]) ||
      IsHoleHeight(mSamples[i + mN + 1]))
    return false;
  const Vec3 p00 = GetPosition(x, z), p10 = GetPosition(x + 1, z);
  const Vec3 p01 = GetPosition(x, z + 1), p11 = GetPosition(x + 1, z + 1);
  const uint16_t material = i < mCellMaterials.size() ? mCellMaterials[i] : uint16_t(0);
  // Each triangle's diagonal edge (c1-c2, then c0-c1) is inside the cell's
  // quad and so never a real edge.
  out[0] = TriangleHit{{p00, p01, p10}, uint32_t(2 * i), 5, material};
  out[1] = TriangleHit{{p10, p01, p11}, uint32_t(2 * i + 1), 6, material};
  return true;
}

void HeightFieldShape::CollectTriangles(const AABox& box, std::vector<TriangleHit>& out) const {
  uint32_t x0, x1, z0, z1;
  if (!CellRange(box, x0, x1, z0, z1)) return;
  TriangleHit cell[2];
  for (uint32_t z = z0; z < z1; ++z)
    for (uint32_t x = x0; x < x1; ++x) {
      if (!CellTriangles(x, z, cell)) continue;
      for (const TriangleHit& t : cell)
        if (TriangleOverlapsBox(t, box)) out.push_back(t);
    }
}

MassProperties HeightFieldShape::GetMassProperties() const {
  MassProperties m;
  m.mInertia = Mat44::sIdentity();
  return m;
}

const PhysicsMaterial* HeightFieldShape::GetMaterial(const SubShapeID& subShapeID) const {
  if (mMaterials.empty()) return PhysicsMaterial::sDefault();
  const uint32_t cell = (subShapeID.GetValue() & LowMask(mSubShapeBits)) >> 1;
  const uint16_t index = cell < mCellMaterials.size() ? mCellMaterials[cell] : uint16_t(0);
  if (index >= mMaterials.size() || !mMaterials[index]) return PhysicsMaterial::sDefault();
  return mMaterials[index].GetPtr();
}

Vec3 HeightFieldShape::GetSurfaceNormal(const SubShapeID& subShapeID, const Vec3&) const {
  const uint32_t k = subShapeID.GetValue() & LowMask(mSubShapeBits);
  const uint32_t cell = k >> 1;
  const uint32_t x = cell % mN, z = cell / mN;
  if (x + 1 >= mN || z + 1 >= mN) return Vec3::sAxisY();
  const Vec3 p00 = GetPosition(x, z), p10 = GetPosition(x + 1, z);
  const Vec3 p01 = GetPosition(x, z + 1), p11 = GetPosition(x + 1, z + 1);
  const Vec3 n = (k & 1) == 0 ? (p01 - p00).Cross(p10 - p00) : (p01 - p10).Cross(p11 - p10);
  return n.Normalized();
}

namespace {

// The closest triangle hit so far. Cells may be tested in any order: a hit
// replaces the best when it is closer, or as close with a lower sub-shape
// index, which is what testing every candidate in ascending index with
// "strictly closer" keeps.
struct ClosestTriangle {
  float fraction;
  uint32_t index = 0;
  bool hit = false;

  void Test(const RayCast& ray, const AABox& rayBox, const TriangleHit& t) {
    float f;
    if (!TriangleOverlapsBox(t, rayBox) ||
        !RayTriangle(ray.mOrigin, ray.mDirection, t.mCorners[0], t.mCorners[1], t.mCorners[2], f))
      return;
    if (f < fraction || (hit && f == fraction && t.mSubShapeIndex < index)) {
      fraction = f;
      index = t.mSubShapeIndex;
      hit = true;
    }
  }
};

// True when grid coordinates along this axis survive the rounding of the
// ray's and the offset's own magnitudes with room to spare (a cell is more
// than 2^-16 of them), so a ray can be followed through the cells instead of
// covering its whole box.
bool Traceable(float origin, float end, float offset, float scale) {
  const float m = FMax(FMax(std::fabs(origin), std::fabs(end)), std::fabs(offset));
  return m < std::fabs(scale) * 65536.0f;
}

}  // namespace

bool HeightFieldShape::CastRay(const RayCast& ray, const SubShapeIDCreator& creator, RayCastResult& io) const {
  // The candidates are the triangles CollectTriangles gives for the ray's
  // box, tested as the walk meets them instead of gathered into a list.
  AABox box;
  box.Encapsulate(ray.mOrigin);
  box.Encapsulate(ray.mOrigin + ray.mDirection);
  uint32_t x0, x1, z0, z1;
  if (!CellRange(box, x0, x1, z0, z1)) return false;
  ClosestTriangle closest{io.mFraction};
  TriangleHit cell[2];
  auto testCells = [&](uint32_t z, uint32_t xBegin, uint32_t xEnd) {
    for (uint32_t x = xBegin; x < xEnd; ++x)
      if (CellTriangles(x, z, cell)) {
        closest.Test(ray, box, cell[0]);
        closest.Test(ray, box, cell[1]);
      }
  };

  const Vec3 end = ray.mOrigin + ray.mDirection;
  const float gx = (ray.mOrigin.x - mOffset.x) * (1.0f / mScale.x), gdx = ray.mDirection.x * (1.0f / mScale.x);
  const float gz = (ray.mOrigin.z - mOffset.z) * (1.0f / mScale.z), gdz = ray.mDirection.z * (1.0f / mScale.z);
  if (z1 - z0 <= 4 || gdz == 0.0f || !std::isfinite(gx + gdx + gz + gdz) ||
      !Traceable(ray.mOrigin.x, end.x, mOffset.x, mScale.x) || !Traceable(ray.mOrigin.z, end.z, mOffset.z, mScale.z)) {
    // A short reach across the rows, or a grid too fine for its coordinates:
    // every cell of the box.
    for (uint32_t z = z0; z < z1; ++z) testCells(z, x0, x1);
  } else {
    // A long ray: row by row in the ray's order, each row only from two cells
    // before to two after the stretch of x the ray crosses while within a
    // row of it. A triangle farther away could pass the ray test only by
    // rounding, with the ray running almost in its plane. Rows stop once the
    // ray reaches them later than the best hit.
    const float xLow = float(x0), xHigh = float(x1);
    const bool ascending = gdz > 0.0f;
    for (uint32_t i = 0; i < z1 - z0; ++i) {
      const uint32_t z = ascending ? z0 + i : z1 - 1 - i;
      float ta = (float(z) - 1.0f - gz) / gdz, tb = (float(z) + 2.0f - gz) / gdz;
      if (ta > tb) std::swap(ta, tb);
      ta = FMax(ta, 0.0f);
      tb = FMin(tb, 1.0f);
      if (!(ta <= tb)) continue;
      if (ta > closest.fraction) break;
      const float xa = gx + ta * gdx, xb = gx + tb * gdx;
      float lo = std::floor(FMin(xa, xb)) - 2.0f, hi = std::ceil(FMax(xa, xb)) + 2.0f;
      lo = lo >= xLow ? FMin(lo, xHigh) : xLow;  // NaN: the whole row
      hi = hi <= xHigh ? FMax(hi, xLow) : xHigh;
      testCells(z, uint32_t(lo), uint32_t(hi));
    }
  }
  if (!closest.hit) return false;
  io.mFraction = closest.fraction;
  io.mSubShapeID2 = creator.PushID(closest.index, mSubShapeBits).GetID();
  return true;
}

void HeightFieldShape::CastRay(const RayCast& ray, const RayCastSettings&, const SubShapeIDCreator& creator,
                               CollisionCollector<RayCastResult>& collector) const {
  CastRayIntoCollector(*this, ray, creator, collector);
}

void HeightFieldShape::CollidePoint(const Vec3&, const SubShapeIDCreator&,
                                    CollisionCollector<CollidePointResult>&) const {}

void HeightFieldShape::GetTrianglesForDebug(std::vector<Vec3>& out, const Vec3& scale) const {
  std::vector<TriangleHit> triangles;
  CollectTriangles(mBounds, triangles);
  out.reserve(out.size() + 3 * triangles.size());
  for (const TriangleHit& t : triangles)
    out.insert(out.end(), {t.mCorners[0] * scale, t.mCorners[1] * scale, t.mCorners[2] * scale});
}

void HeightFieldShape::SaveBinaryState(StreamOut& out) const {
  Shape::SaveBinaryState(out);
  out.Write(uint32_t(mSamples.size()));
  out.WriteBytes(mSamples.data(), uint64_t(mSamples.size()) * sizeof(float));
  out.Write(mN);
  out.Write(mOffset);
  out.Write(mScale);
}

uint64_t HeightFieldShape::GetContentHash() const {
  ShapeHasher h(GetSubType());
  for (const float s : mSamples) h.Float(s);
  h.U32(mN);
  return h.Value();
}

Shape::Stats HeightFieldShape::GetStats() const {
  const uint64_t bytes =
      sizeof(*this) + mSamples.size() * sizeof(float) + mCellMaterials.size() * sizeof(uint16_t);
  const uint32_t triangles = mN < 2 ? 0u : 2u * (mN - 1) * (mN - 1);
  return Stats{bytes, triangles, 1};
}

}  // namespace Qorvik
