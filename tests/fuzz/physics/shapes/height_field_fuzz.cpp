// Bytes become a height field and queries on it: a mode byte, n (small, or
// any 32-bit value), offset and scale (raw floats of any value, or small
// integers), up to eight query records (raw floats: boxes of any size, NaN
// and infinite ones included, and rays), then the samples (raw floats, or
// small integers with holes, which tie often). Creation must fail exactly
// for the refused inputs and hold nothing then. A field that is made must
// collect, for every box, exactly the triangles a brute force over the grid
// finds, in ascending index; its rays must give the bits and index of the
// cast that gathers the triangles of the ray's box first; its bounds must
// hold every corner; its state must have the size n gives. The same checks
// run again after SetHeights overwrites a rectangle from the bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "physics/core/CoreStreams.h"
#include "physics/shapes/HeightFieldShape.h"
#include "tests/fuzz/physics/fuzz_reader.h"
#include "tests/physics/height_field_oracle.h"

using namespace Qorvik;
using namespace physics_test;
using physics_fuzz::Reader;

namespace {

// Small integers in quarter steps, for ties and exact grids.
float Small(Reader& in) { return float(int8_t(in.Byte())) * 0.25f; }

Vec3 Floats(Reader& in) {
  const float x = in.Float(), y = in.Float(), z = in.Float();
  return Vec3(x, y, z);
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "height field fuzz: %s\n", what);
  std::abort();
}

// True when the grid's x and z coordinates come back from the positions:
// each sample's (position - offset) / scale lies within half a cell of its
// index. Only then does the cell range (one cell beyond the box) cover every
// triangle that overlaps the box; on a grid finer than the rounding of its
// offset (a scale of 1e-39 next to an offset of 0.5) the positions collapse
// and a box can touch triangles the range never reaches.
bool Resolvable(const HeightFieldShape& f) {
  for (int axis : {0, 2}) {
    const float s = f.GetScale()[axis], o = f.GetOffset()[axis], inv = 1.0f / s;
    for (uint32_t k = 0; k < f.GetSamplesPerSide(); ++k) {
      const float p = float(k) * s + o;
      if (!(std::fabs((p - o) * inv - float(k)) <= 0.5f)) return false;
    }
  }
  return true;
}

// Exactly the brute force's triangles for a box on a resolvable grid; for
// any box on any grid only triangles that overlap, in ascending index. (The
// cell range of an inverted box, the empty box among them, need not reach a
// triangle that spans its gap and so passes the closed overlap test.)
void CheckBox(const HeightFieldShape& f, const AABox& box) {
  std::vector<TriangleHit> got;
  f.CollectTriangles(box, got);
  const std::vector<TriangleHit> expected = BruteForceTriangles(f, box);
  if (Resolvable(f) && box.IsValid()) {
    if (!SameTriangles(got, expected)) Fail("collected triangles differ from the brute force");
    return;
  }
  size_t j = 0;
  for (const TriangleHit& t : got) {
    while (j < expected.size() && expected[j].mSubShapeIndex < t.mSubShapeIndex) ++j;
    if (j == expected.size() || !SameTriangle(t, expected[j]))
      Fail("a collected triangle the brute force does not find");
  }
}

// The ray runs within a hundredth of a radian of the plane of the triangle
// with this sub-shape index, in double precision.
bool Grazes(const HeightFieldShape& f, const RayCast& ray, uint32_t index) {
  const uint32_t n = f.GetSamplesPerSide(), cell = index / 2, x = cell % n, z = cell / n;
  const Vec3 a = index % 2 ? f.GetPosition(x + 1, z) : f.GetPosition(x, z), b = f.GetPosition(x, z + 1),
             c = index % 2 ? f.GetPosition(x + 1, z + 1) : f.GetPosition(x + 1, z);
  const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
  const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
  const double nrm[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double d[3] = {ray.mDirection.x, ray.mDirection.y, ray.mDirection.z};
  const double dot = nrm[0] * d[0] + nrm[1] * d[1] + nrm[2] * d[2];
  const double lengths = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]) *
                         std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  return !(std::fabs(dot) >= 0.01 * lengths);
}

void CheckRay(const HeightFieldShape& f, const RayCast& ray) {
  float fraction = 1.000001f;
  uint32_t index = 0;
  const bool hit = LiteralCast(f, ray, fraction, index);
  RayCastResult r;
  const SubShapeIDCreator creator(0, 0);
  const bool castHit = f.CastRay(ray, creator, r);
  const uint32_t id = creator.PushID(index, f.GetSubShapeIDBitsRecursive()).GetID().GetValue();
  if (castHit != hit || std::memcmp(&r.mFraction, &fraction, 4) != 0 || (hit && r.mSubShapeID2.GetValue() != id)) {
    // The cast follows long rays through the cells near their path; only a
    // hit that rounding makes on a triangle the ray grazes may lie outside.
    if (!hit || !Grazes(f, ray, index)) Fail("ray differs from the gathering cast");
    if (castHit && !(r.mFraction >= fraction)) Fail("ray closer than the gathering cast");
  }
  AllHitCollisionCollector<RayCastResult> all;
  f.CastRay(ray, RayCastSettings(), creator, all);
  if (all.mHits.size() != (hit ? 1u : 0u)) Fail("collector cast");
  if (hit && !(all.mHits[0].mFraction <= 1.0f)) Fail("collector fraction past 1");
}

void CheckField(const HeightFieldShape& f, const std::vector<AABox>& boxes, const std::vector<RayCast>& rays) {
  const AABox bounds = f.GetLocalBounds();
  for (const TriangleHit& t : BruteForceTriangles(f, AABox(Vec3::sReplicate(-INFINITY), Vec3::sReplicate(INFINITY))))
    for (const Vec3& c : t.mCorners)
      if (c.IsFinite() && !bounds.Contains(c)) Fail("a corner outside the bounds");
  for (const AABox& b : boxes) CheckBox(f, b);
  CheckBox(f, bounds);
  CheckBox(f, AABox(Vec3::sReplicate(NAN), Vec3::sReplicate(NAN)));
  CheckBox(f, AABox(Vec3::sReplicate(-3e38f), Vec3::sReplicate(3e38f)));
  for (const RayCast& r : rays) CheckRay(f, r);

  std::vector<Vec3> debug;
  f.GetTrianglesForDebug(debug, Vec3(1, 1, 1));
  std::vector<TriangleHit> everything;
  f.CollectTriangles(bounds, everything);
  if (debug.size() != 3 * everything.size()) Fail("debug triangles");
  for (uint32_t id : {0u, 1u, 7u, 0xFFFFFFFFu}) {
    (void)f.GetSurfaceNormal(SubShapeID(id), Vec3());
    if (f.GetMaterial(SubShapeID(id)) != PhysicsMaterial::sDefault()) Fail("material");
  }
  StreamOutBuffer out;
  f.SaveBinaryState(out);
  const uint64_t n = f.GetSamplesPerSide();
  if (out.GetData().size() != 14 + 4 + 4 * n * n + 4 + 32) Fail("state size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t mode = in.Byte();
  const uint32_t n = (mode & 1) ? in.U32() : 2 + in.Byte() % 31;
  Vec3 offset, scale;
  if (mode & 2) {
    offset = Floats(in);
    scale = Floats(in);
  } else {
    offset = Vec3(Small(in), Small(in), Small(in));
    scale = Vec3(Small(in), Small(in), Small(in));
  }
  std::vector<AABox> boxes;
  std::vector<RayCast> rays;
  const int queries = in.Byte() % 9;
  for (int i = 0; i < queries; ++i) {
    const Vec3 a = Floats(in), b = Floats(in);
    boxes.push_back(AABox(a, b));
    boxes.push_back(AABox(Vec3::sMin(a, b), Vec3::sMax(a, b)));
    rays.push_back({a, b});
    rays.push_back({a, Vec3(0, b.y, 0)});
  }
  const uint32_t x0 = in.Byte(), z0 = in.Byte(), width = in.Byte(), depth = in.Byte();

  std::vector<float> samples;
  while (in.Left() > 0 && samples.size() < 4096) {
    if (mode & 4) {
      samples.push_back(in.Float());
    } else {
      const uint8_t b = in.Byte();
      samples.push_back(b == 0x80 ? HeightFieldShape::kHole : float(int8_t(b)) * 0.5f);
    }
  }
  // Mode 8 pads a short field with ground, so most inputs make one.
  const uint64_t count = uint64_t(n) * n;
  if ((mode & 8) && count <= 4096 && samples.size() < count) samples.resize(count, 0.0f);

  const Result<Ref<Shape>> r = HeightFieldShape::sCreate(samples, n, offset, scale);
  const bool refused = n < 2 || n > HeightFieldShape::kMaxSamplesPerSide || samples.size() < count ||
                       scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f;
  if (r.HasError() != refused) Fail("refuses the wrong inputs");
  if (refused) {
    if (r.Get() || r.GetError() != EError::InvalidArgument) Fail("a refusal holds a shape or the wrong code");
    return 0;
  }
  HeightFieldShape& f = static_cast<HeightFieldShape&>(*r.Get().GetPtr());
  CheckField(f, boxes, rays);
  std::vector<float> block(size_t(width) * depth);
  for (size_t i = 0; i < block.size(); ++i) block[i] = i % 5 == 0 ? HeightFieldShape::kHole : float(i % 7);
  f.SetHeights(x0 % (n + 2), z0 % (n + 2), width, depth, block);
  CheckField(f, boxes, rays);
  return 0;
}
