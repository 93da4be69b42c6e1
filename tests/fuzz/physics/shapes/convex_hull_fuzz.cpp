// Bytes become a tolerance, a convex radius and up to 256 points: raw floats
// of any value (infinities, NaNs, subnormals, the float range's ends) or
// small integers, optionally scaled, for the ties and coplanar points that
// raw bytes rarely make. Every built hull is checked: well formed and
// closed, finite, a solid one holding every finite input point within the
// tolerance (plus the rounding of its coordinates), the same bytes as the
// literal scans give and, with the vertex cap of 256 or a small one the
// bytes pick, as the builder first written (kept in the test support), and
// a shrink that either fails or moves every corner to a finite point. The hull shape is made from the same cloud with the
// radius, and checked for finite values and a consistent state.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "physics/core/CoreStreams.h"
#include "physics/shapes/ConvexHullBuilder.h"
#include "physics/shapes/ConvexHullBuilderInternal.h"
#include "physics/shapes/ConvexHullShape.h"
#include "tests/fuzz/physics/fuzz_reader.h"
#include "tests/physics/hull_checks.h"
#include "tests/support/reference_hull_builder.h"

using namespace Qorvik;

namespace {

using physics_fuzz::Reader;

void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "convex hull fuzz: %s: %s\n", what, detail.c_str());
  std::abort();
}

// The hull shape at the same tolerance and with the radius: it fails as the
// builder does (or for mass beyond the float range) or holds finite values,
// a radius only where every corner moved to a finite point inside, and a
// state of the size its lists give.
void CheckShape(const std::vector<Vec3>& points, float radius, float tolerance) {
  const Result<Ref<Shape>> r = ConvexHullShape::sCreate(points, radius, 1000.0f, tolerance);
  const bool builderFailed = ConvexHullBuilder::Build(points, tolerance, ConvexHullShape::kMaxVertices).HasError();
  if (r.HasError() != builderFailed && r.GetError() != EError::OutOfRange) Fail("shape", "fails unlike the builder");
  if (r.HasError()) {
    if (r.Get()) Fail("shape", "a failure holds a shape");
    return;
  }
  const ConvexHullShape& s = static_cast<const ConvexHullShape&>(*r.Get());
  const MassProperties m = s.GetMassProperties();
  if (!std::isfinite(s.GetVolume()) || s.GetVolume() < 0.0f || !std::isfinite(m.mMass) ||
      !(s.GetInnerRadius() >= 0.0f) || !s.GetCenterOfMass().IsFinite())
    Fail("shape", "volume, mass, inner radius or centre not finite");
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(m.mInertia.e[i])) Fail("shape", "inertia not finite");
  if (s.GetConvexRadius() != 0.0f) {
    if (!(s.GetConvexRadius() == radius && radius < 0.5f * s.GetInnerRadius()) ||
        s.GetShrunkPoints().size() != s.GetPolyhedron()->mVertices.size())
      Fail("shape", "convex radius");
    for (const Vec3& p : s.GetShrunkPoints())
      if (!p.IsFinite()) Fail("shape", "a shrunk point not finite");
  }
  const Polyhedron& poly = *s.GetPolyhedron();
  StreamOutBuffer out;
  s.SaveBinaryState(out);
  const size_t expected = 14 + 4 + 16 * poly.mVertices.size() + 4 + 2 * poly.mIndices.size() + 4 +
                          38 * poly.mFaces.size() + 8;
  if (out.GetData().size() != expected) Fail("shape", "state size");
  SupportingFace face;
  s.GetSupportingFace(Vec3(1, 2, 3), Vec3(1, 1, 1), face);
  if (face.mCount < 3) Fail("shape", "no supporting face");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t mode = in.Byte();
  float tolerance = in.Float();
  const float radius = in.Float();
  const float scale = in.Float();
  if (mode & 4) tolerance = 1e-3f;

  std::vector<Vec3> points;
  while (points.size() < 256 && in.Left() > 0) {
    if (mode & 1) {
      const float x = float(int8_t(in.Byte())), y = float(int8_t(in.Byte())), z = float(int8_t(in.Byte()));
      const float s = (mode & 2) ? scale : 1.0f;
      points.push_back(Vec3(x * s, y * s, z * s));
    } else {
      const float x = in.Float(), y = in.Float(), z = in.Float();
      points.push_back(Vec3(x, y, z));
    }
  }

  CheckShape(points, radius, tolerance);
  const Result<ConvexHullResult> r = ConvexHullBuilder::Build(points, tolerance, 256);
  detail::HullBuildOptions literal;
  literal.literalScan = true;
  literal.literalWeld = true;
  if (hull_test::Bytes(r) != hull_test::Bytes(detail::BuildHull(points, tolerance, 256, literal)))
    Fail("the literal scans differ", r.GetMessage());
  const uint32_t cap = (mode & 8) ? 4u + (mode >> 4) : 256u;  // small vertex caps stop the growth early
  if (hull_test::Bytes(ConvexHullBuilder::Build(points, tolerance, cap)) !=
      hull_test::Bytes(reference::ConvexHullBuilder::Build(points, tolerance, cap)))
    Fail("the builder first written differs", r.GetMessage());
  if (!r.IsValid()) {
    if (!r.Get().mPoints.empty() || !r.Get().mFaces.empty()) Fail("a failure holds a hull", r.GetMessage());
    return 0;
  }

  std::vector<Vec3> finite;
  float extent = 0.0f;
  Qorvik::AABox bounds;
  for (const Vec3& p : points)
    if (p.IsFinite()) {
      finite.push_back(p);
      extent = std::fmax(extent, p.Abs().ReduceMax());
      bounds.Encapsulate(p);
    }
  const ConvexHullResult& h = r.Get();
  const std::string structure = hull_test::CheckStructure(h, finite);
  if (!structure.empty()) Fail("malformed hull", structure);
  // A NaN tolerance lets no point count as outside, so the start simplex
  // is the hull. Otherwise a point may stay outside a solid hull by the
  // tolerance, by the welding distance (a tenth of the tolerance's size,
  // negative ones included), by the fixed 1e-7 below which it removes no
  // triangle, and by the rounding of the coordinates (the builder refuses a
  // hull that folds by more than a thousandth of its extent). A merged face
  // keeps its first triangle's plane, which may tilt against the others by
  // the merging angle (dot 0.9999, at most 0.0142 across the cloud). (A flat
  // hull's plane comes from its first three corners, which may tilt it
  // against a cloud that is only flat within a large tolerance.)
  if (!std::isnan(tolerance) && !h.mFlat) {
    bool merged = false;
    for (size_t f = 0; f < h.mFaces.size(); ++f) {
      merged |= h.mFaces[f].mIndexCount > 3;
      for (size_t g = 0; g < f; ++g)
        merged |= h.mFaces[g].mPlane.mNormal == h.mFaces[f].mPlane.mNormal &&
                  h.mFaces[g].mPlane.mConstant == h.mFaces[f].mPlane.mConstant;
    }
    const float diameter = (bounds.max - bounds.min).Length();
    const float slack = std::fmax(tolerance, 0.0f) + 0.1f * std::fabs(tolerance) + 2e-7f + 1e-3f * extent +
                        (merged ? 0.0142f * diameter : 0.0f);
    const std::string contained = hull_test::CheckContains(h, finite, slack);
    if (!contained.empty()) Fail("input outside the hull", contained);
  }

  std::vector<Vec3> shrunk;
  if (ConvexHullBuilder::ShrinkByConvexRadius(h, radius, shrunk)) {
    if (shrunk.size() != h.mPoints.size()) Fail("shrink", "one point per corner");
    for (const Vec3& p : shrunk)
      if (!p.IsFinite()) Fail("shrink", "a point not finite");
  }
  return 0;
}
