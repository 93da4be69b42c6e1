// The narrow phase's front door: expansion first, then the leaf routine the
// two shape types choose, every output in the caller's order of the shapes.
#include "physics/collision/CollisionDispatch.h"

#include <cmath>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "physics/collision/CollideConvexVsConvex.h"
#include "physics/collision/CollisionDispatchHelpers.h"
#include "physics/shapes/PlaneShape.h"

namespace Qorvik {

bool ContactManifold::IsFinite() const {
#if defined(__SSE2__) || defined(_M_X64)
  // v - v is zero for a finite value and NaN for an infinite or NaN one
  // (the fourth lanes are zero): one test for all the values at once.
  const auto spreadOf = [](__m128 v) { return _mm_sub_ps(v, v); };
  __m128 spread = _mm_or_ps(spreadOf(_mm_load_ps(&mNormal.x)), spreadOf(_mm_set_ss(mDeepestPenetration)));
  const uint32_t count = mCount < kMaxContacts ? mCount : kMaxContacts;
  for (uint32_t i = 0; i < count; ++i) {
    const ContactPoint& c = mContacts[i];
    spread = _mm_or_ps(spread, _mm_or_ps(spreadOf(_mm_load_ps(&c.mPointOn1.x)), spreadOf(_mm_load_ps(&c.mPointOn2.x))));
    spread = _mm_or_ps(spread, spreadOf(_mm_set_ss(c.mSeparation)));
  }
  return _mm_movemask_ps(_mm_cmpunord_ps(spread, spread)) == 0;
#else
  if (!mNormal.IsFinite() || !std::isfinite(mDeepestPenetration)) return false;
  for (uint32_t i = 0; i < mCount && i < kMaxContacts; ++i) {
    const ContactPoint& c = mContacts[i];
    if (!c.mPointOn1.IsFinite() || !c.mPointOn2.IsFinite() || !std::isfinite(c.mSeparation)) return false;
  }
  return true;
#endif
}

bool ContactManifold::KeepIfFinite() {
  if (IsFinite()) return true;
  for (ContactPoint& c : mContacts) c = ContactPoint();
  mCount = 0;
  return false;
}

namespace {

// A caller's transform with the translation's fourth component made 1.
// Each column is written whole: the leaf routines read them as columns at
// once, and a column put together from a wide store and a narrow one waits
// for both to drain.
Mat44 AffineCopy(const Mat44& m) {
  Mat44 copy;
#if defined(__SSE2__) || defined(_M_X64)
  for (int c = 0; c < 3; ++c) _mm_store_ps(copy.e + 4 * c, _mm_load_ps(m.e + 4 * c));
  _mm_store_ps(copy.e + 12, _mm_or_ps(ClearW(_mm_load_ps(m.e + 12)), _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f)));
#else
  copy = m;
  copy.e[15] = 1.0f;
#endif
  return copy;
}

// The manifold every leaf test starts from, copied whole: made in place it
// is cleared by a slow string store.
const ContactManifold kFreshManifold;

// The leaf routine for the two types, into a fresh manifold; false when the
// pair has no routine or no contact.
bool CollideLeaves(const Shape& shape1, const Mat44& transform1, const Vec3& scale1, const Shape& shape2,
                   const Mat44& transform2, const Vec3& scale2, float maxSeparation, ContactManifold& m) {
  const EShapeType type1 = shape1.GetType(), type2 = shape2.GetType();
  if (type1 == EShapeType::Convex && type2 == EShapeType::Convex)
    return CollideConvexVsConvex(static_cast<const ConvexShape&>(shape1), transform1, scale1,
                                 static_cast<const ConvexShape&>(shape2), transform2, scale2, maxSeparation, m);
  if (type1 == EShapeType::Plane && type2 == EShapeType::Convex)
    return CollidePlaneVsConvex(static_cast<const PlaneShape&>(shape1), transform1,
                                static_cast<const ConvexShape&>(shape2), transform2, scale2, maxSeparation, m);
  if (type1 == EShapeType::Convex && type2 == EShapeType::Plane) {
    // The routine sees the plane first; the caller gets its own order back.
    if (!CollidePlaneVsConvex(static_cast<const PlaneShape&>(shape2), transform2,
                              static_cast<const ConvexShape&>(shape1), transform1, scale1, maxSeparation, m))
      return false;
    m.mNormal = -m.mNormal;
    for (uint32_t i = 0; i < m.mCount; ++i) std::swap(m.mContacts[i].mPointOn1, m.mContacts[i].mPointOn2);
    return true;
  }
  return false;
}

}  // namespace

void CollisionDispatch::sCollideShapeVsShape(const Shape* shape1, const Mat44& transform1, const Vec3& scale1,
                                             const Shape* shape2, const Mat44& transform2, const Vec3& scale2,
                                             const SubShapeIDCreator& creator1, const SubShapeIDCreator& creator2,
                                             float maxSeparation, std::vector<ContactManifold>& manifolds) {
  if (shape1 == nullptr || shape2 == nullptr || shape1->GetType() == EShapeType::Empty ||
      shape2->GetType() == EShapeType::Empty)
    return;
  const Mat44 t1 = AffineCopy(transform1), t2 = AffineCopy(transform2);
  const size_t first = manifolds.size();
  // Two convex shapes are leaves already: nothing expands either (the
  // narrow phase's most common pair asks for no expansion's set-up).
  const bool leaves = shape1->GetType() == EShapeType::Convex && shape2->GetType() == EShapeType::Convex;
  if (leaves ||
      (!QorExpandCompound(shape1, t1, scale1, creator1, shape2, t2, scale2, creator2, maxSeparation, manifolds,
                          false) &&
       !QorExpandCompound(shape2, t2, scale2, creator2, shape1, t1, scale1, creator1, maxSeparation, manifolds,
                          true))) {
    const auto collide = [&](ContactManifold& m) {
      if (!CollideLeaves(*shape1, t1, scale1, *shape2, t2, scale2, maxSeparation, m)) return false;
      m.mSubShapeID1 = creator1.GetID();
      m.mSubShapeID2 = creator2.GetID();
      return true;
    };
    if (manifolds.size() < manifolds.capacity()) {
      // Tested where it is kept: copied out after the test, it was read
      // back at once where the test had just written it a field at a time.
      manifolds.push_back(kFreshManifold);
      if (!collide(manifolds.back())) manifolds.pop_back();
    } else {
      // A list with no room is not grown for a pair that may miss.
      ContactManifold m = kFreshManifold;
      if (collide(m)) manifolds.push_back(m);
    }
  }
  // Nested calls have zeroed their own already; the expansion may append
  // manifolds of its own making too.
  for (size_t i = first; i < manifolds.size(); ++i) manifolds[i].mBaseOffset = Vec3::sZero();
}

void CollisionDispatch::sCollideShapeVsShapeQuery(const Shape* shape1, const Mat44& transform1, const Vec3& scale1,
                                                  const Shape* shape2, const Mat44& transform2, const Vec3& scale2,
                                                  const SubShapeIDCreator& creator1,
                                                  const SubShapeIDCreator& creator2,
                                                  const CollideShapeSettings& settings,
                                                  CollisionCollector<CollideShapeResult>& collector) {
  std::vector<ContactManifold> manifolds;
  sCollideShapeVsShape(shape1, transform1, scale1, shape2, transform2, scale2, creator1, creator2,
                       settings.mMaxSeparationDistance, manifolds);
  for (const ContactManifold& m : manifolds)
    for (uint32_t i = 0; i < m.mCount; ++i) {
      if (collector.ShouldEarlyOut()) return;
      CollideShapeResult r;
      r.mContactPointOn1 = m.mContacts[i].mPointOn1;
      r.mContactPointOn2 = m.mContacts[i].mPointOn2;
      r.mPenetrationAxis = m.mNormal;
      r.mPenetrationDepth = -m.mContacts[i].mSeparation;
      r.mSubShapeID1 = m.mSubShapeID1;
      r.mSubShapeID2 = m.mSubShapeID2;
      r.mBodyID2 = collector.GetContext();
      collector.AddHit(r);
    }
}

void CollisionDispatch::sCastShapeVsShape(const Shape* castShape, const Mat44& startTransform, const Vec3& castScale,
                                          const Vec3& displacement, const Shape* shape2, const Mat44& transform2,
                                          const Vec3& scale2, const SubShapeIDCreator& creator1,
                                          const SubShapeIDCreator& creator2, const ShapeCastSettings& settings,
                                          CollisionCollector<ShapeCastResult>& collector) {
  QorCastConvexVsShape(castShape, AffineCopy(startTransform), castScale, displacement, shape2, AffineCopy(transform2),
                       scale2, creator1, creator2, settings, collector);
}

}  // namespace Qorvik
