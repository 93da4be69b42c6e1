// Welding: a point is dropped when an earlier kept point lies within the
// distance. The grid finds the same kept points as comparing with every kept
// point would, only faster: whether some kept point passes the one
// squared-distance test does not depend on the order they are tried in.
#include <bit>
#include <cfloat>
#include <cmath>

#include "physics/shapes/ConvexHullBuilderInternal.h"

namespace Qorvik {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

bool WithinWeld(const Vec3& p, const Vec3& kept, float distanceSq) { return (p - kept).LengthSq() <= distanceSq; }

// The grid cell of one coordinate. Cells are three reaches wide, so two
// points that can pass the test are in the same cell or in neighbouring
// ones, and then each lies in the third of its cell next to the other: a
// point looks into the neighbour on the side of the third it lies in. Where
// the cell number is enormous (tiny distance, large coordinate) two
// different floats are always farther apart than the reach, so a point's
// own float bits serve as its key there, in a range the cell numbers never
// reach, and it looks at its own key only.
struct AxisCell {
  int64_t key;
  int low, high;  // neighbours to look at: -1 or 0, 0 or 1
};

AxisCell AxisCellOf(float x, double cell) {
  const double r = double(x) / cell;
  const double q = std::floor(r);
  constexpr double kLimit = 1099511627776.0;  // 2^40
  if (q > -kLimit && q < kLimit) {
    const double f = r - q;
    return {int64_t(q), f < 0.34 ? -1 : 0, f > 0.66 ? 1 : 0};
  }
  return {(int64_t(1) << 41) + int64_t(std::bit_cast<uint32_t>(x)), 0, 0};
}

struct CellKey {
  int64_t x, y, z;
  bool operator==(const CellKey&) const = default;
};

uint64_t HashKey(const CellKey& k) {
  uint64_t h = uint64_t(k.x) * 0x9E3779B97F4A7C15ull;
  h ^= uint64_t(k.y) * 0xC2B2AE3D27D4EB4Full + (h >> 29);
  h ^= uint64_t(k.z) * 0x165667B19E3779F9ull + (h >> 31);
  return h ^ (h >> 32);
}

}  // namespace

void detail::WeldPointsLiteral(std::vector<Vec3>& points, float distance) {
  const float distanceSq = distance * distance;
  std::vector<Vec3> kept;
  kept.reserve(points.size());
  for (const Vec3& p : points) {
    bool near = false;
    for (const Vec3& k : kept)
      if (WithinWeld(p, k, distanceSq)) {
        near = true;
        break;
      }
    if (!near) kept.push_back(p);
  }
  points.swap(kept);
}

void ConvexHullBuilder::WeldPoints(std::vector<Vec3>& points, float distance) {
  const float distanceSq = distance * distance;
  if (points.empty() || std::isnan(distanceSq)) return;  // nothing is within a NaN distance
  if (std::isinf(distanceSq)) {                          // everything is within an infinite one
    points.resize(1);
    return;
  }
  if (points.size() >= kNone) return detail::WeldPointsLiteral(points, distance);
  // A pair that passes the test is at most `reach` apart on every axis,
  // also where the squares underflow (below FLT_MIN a square is 0 or
  // subnormal, so the coordinates differ by at most sqrt(FLT_MIN)).
  const double reach = std::sqrt(double(FMax(distanceSq, FLT_MIN))) * 1.01;
  const double cell = 3.0 * reach;

  size_t buckets = 16;
  while (buckets < 2 * points.size()) buckets *= 2;
  const uint64_t mask = buckets - 1;
  std::vector<uint32_t> head(buckets, kNone);
  std::vector<uint32_t> next;
  std::vector<CellKey> keys;
  std::vector<Vec3> kept;
  kept.reserve(points.size());

  for (const Vec3& p : points) {
    const AxisCell ax = AxisCellOf(p.x, cell), ay = AxisCellOf(p.y, cell), az = AxisCellOf(p.z, cell);
    const CellKey c{ax.key, ay.key, az.key};
    bool near = false;
    for (int dx = ax.low; dx <= ax.high && !near; ++dx)
      for (int dy = ay.low; dy <= ay.high && !near; ++dy)
        for (int dz = az.low; dz <= az.high && !near; ++dz) {
          const CellKey n{c.x + dx, c.y + dy, c.z + dz};
          for (uint32_t k = head[HashKey(n) & mask]; k != kNone; k = next[k])
            if (keys[k] == n && WithinWeld(p, kept[k], distanceSq)) {
              near = true;
              break;
            }
        }
    if (near) continue;
    const uint64_t bucket = HashKey(c) & mask;
    next.push_back(head[bucket]);
    head[bucket] = uint32_t(kept.size());
    keys.push_back(c);
    kept.push_back(p);
  }
  points.swap(kept);
}

}  // namespace Qorvik
