// Bytes become two shapes (any convex primitive, a hull of up to 64 points,
// or a plane), their transforms and scales, and a maximum separation, which
// go through the collision dispatch in both orders. A flag byte chooses,
// for each of those, raw floats (infinities, NaNs, subnormals, huge values)
// or tame values (small positions, normalised rotations, scales of either
// sign and zero). Every manifold must be finite, hold 1 to 4 contacts with
// zeroed unused slots and the creators' sub-shape ids, and, when the
// transforms are rigid and scales and points tame, have a unit normal. (Raw
// scales or corners such as 1e-33 against 1e30 overflow an edge axis, whose
// normal then stays zero as the edge contact's rule says.)
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "physics/collision/CollisionDispatch.h"
#include "physics/shapes/ConvexHullShape.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes2.h"
#include "physics/shapes/ConvexShapes3.h"
#include "physics/shapes/PlaneShape.h"
#include "platform/mvl_bytes.h"

using namespace Qorvik;

namespace {

enum Flags : uint8_t {
  kRawTransforms = 1,
  kRawScales = 2,
  kRawMaxSeparation = 4,
  kRawHullPoints = 8,
};

// The fuzz input, read to its end and then as zeros.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : mBytes(data, size) {}
  uint8_t Byte() { return mBytes.u8(); }
  float Signed(float unit) { return float(int8_t(Byte())) * unit; }
  float Float() { return std::bit_cast<float>(mBytes.u32le()); }
  // A positive size from one byte: 1/32 to 8.
  float Size() { return float(Byte() + 1) / 32.0f; }

 private:
  mvl::ByteReader mBytes;
};

Vec3 ReadVec3(Reader& in, bool raw, float unit) {
  if (raw) {
    const float x = in.Float(), y = in.Float(), z = in.Float();
    return Vec3(x, y, z);
  }
  const float x = in.Signed(unit), y = in.Signed(unit), z = in.Signed(unit);
  return Vec3(x, y, z);
}

Mat44 ReadTransform(Reader& in, bool raw) {
  const Vec3 position = ReadVec3(in, raw, 1.0f / 16.0f);
  if (raw) {
    Mat44 m;
    for (int i = 0; i < 12; ++i) m.e[i] = in.Float();
    m.e[3] = m.e[7] = m.e[11] = 0.0f;
    m.SetTranslation(position);
    return m;
  }
  const float x = in.Signed(1), y = in.Signed(1), z = in.Signed(1), w = in.Signed(1);
  Quat q(x, y, z, w);
  q = x == 0 && y == 0 && z == 0 && w == 0 ? Quat::sIdentity() : q.Normalized();
  return Mat44::sRotationTranslation(q, position);
}

Ref<Shape> ReadShape(Reader& in, bool rawPoints) {
  const uint8_t kind = in.Byte() % 9;
  const float a = in.Size(), b = in.Size(), c = in.Size();
  const float radius = float(in.Byte()) / 128.0f;
  switch (kind) {
    case 0: return new SphereShape(a);
    case 1: return new BoxShape(Vec3(a, b, c), radius, 1000.0f);
    case 2: return new CapsuleShape(a, b);
    case 3: return new TaperedCapsuleShape(a, b, c, 1000.0f);
    case 4: return new CylinderShape(a, b, radius, 1000.0f);
    case 5: return new TaperedCylinderShape(a, b, c, radius, 1000.0f);
    case 6: {
      const Vec3 c0 = ReadVec3(in, rawPoints, 1.0f / 16.0f), c1 = ReadVec3(in, rawPoints, 1.0f / 16.0f),
                 c2 = ReadVec3(in, rawPoints, 1.0f / 16.0f);
      return new TriangleShape(c0, c1, c2, radius, 1000.0f);
    }
    case 7: {
      std::vector<Vec3> points(in.Byte() % 65);
      for (Vec3& p : points) p = ReadVec3(in, rawPoints, 1.0f / 16.0f);
      const Result<Ref<Shape>> hull = ConvexHullShape::sCreate(points, radius, 1000.0f, 1e-3f);
      if (hull.HasError()) return new SphereShape(a);
      return hull.Get();
    }
    default: {
      const Vec3 normal = ReadVec3(in, rawPoints, 1.0f / 16.0f);
      return new PlaneShape(normal, in.Signed(1.0f / 16.0f));
    }
  }
}

void Fail(const char* what) {
  std::fprintf(stderr, "collide convex fuzz: %s\n", what);
  std::abort();
}

void Check(const std::vector<ContactManifold>& manifolds, const SubShapeIDCreator& c1, const SubShapeIDCreator& c2,
           bool rigid) {
  for (const ContactManifold& m : manifolds) {
    if (!m.IsFinite()) Fail("a manifold is not finite");
    if (m.mCount < 1 || m.mCount > ContactManifold::kMaxContacts) Fail("contact count");
    for (uint32_t i = m.mCount; i < ContactManifold::kMaxContacts; ++i)
      if (m.mContacts[i].mFeatureID != 0 || m.mContacts[i].mSeparation != 0.0f) Fail("an unused slot is set");
    if (m.mSubShapeID1 != c1.GetID() || m.mSubShapeID2 != c2.GetID()) Fail("sub-shape ids");
    if (m.mBaseOffset.x != 0.0f || m.mBaseOffset.y != 0.0f || m.mBaseOffset.z != 0.0f) Fail("base offset");
    if (rigid && std::fabs(m.mNormal.Length() - 1.0f) > 1e-3f) Fail("the normal is not unit length");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t flags = in.Byte();
  const float maxSeparation = (flags & kRawMaxSeparation) ? in.Float() : float(in.Byte()) / 64.0f;
  const Ref<Shape> a = ReadShape(in, flags & kRawHullPoints);
  const Mat44 ta = ReadTransform(in, flags & kRawTransforms);
  const Vec3 sa = ReadVec3(in, flags & kRawScales, 1.0f / 32.0f);
  const Ref<Shape> b = ReadShape(in, flags & kRawHullPoints);
  const Mat44 tb = ReadTransform(in, flags & kRawTransforms);
  const Vec3 sb = ReadVec3(in, flags & kRawScales, 1.0f / 32.0f);

  const SubShapeIDCreator c1(3, 2), c2(5, 3);
  const bool rigid = !(flags & (kRawTransforms | kRawScales | kRawHullPoints));
  std::vector<ContactManifold> out;
  CollisionDispatch::sCollideShapeVsShape(a.GetPtr(), ta, sa, b.GetPtr(), tb, sb, c1, c2, maxSeparation, out);
  Check(out, c1, c2, rigid);
  out.clear();
  CollisionDispatch::sCollideShapeVsShape(b.GetPtr(), tb, sb, a.GetPtr(), ta, sa, c2, c1, maxSeparation, out);
  Check(out, c2, c1, rigid);
  return 0;
}
