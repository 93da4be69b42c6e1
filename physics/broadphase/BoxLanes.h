// Box arithmetic of the broad phase a whole Vec3 at a time, for the loops
// over every body and every tree node: each lane the operation the scalar
// form gives, so boxes made either way hold the same bits.
#pragma once

#include "physics/core/CoreMath.h"

#if defined(__SSE2__) || defined(_M_X64)
#define QORVIK_BOX_LANES 1

namespace Qorvik::BoxLanes {

// FMin and FMax lane by lane, the accumulated value x first: x where it is
// the lesser (greater) or y is a NaN, else y, as the scalar ones choose.
inline __m128 Min(__m128 x, __m128 y) {
  const __m128 takeX = _mm_or_ps(_mm_cmplt_ps(x, y), _mm_cmpunord_ps(y, y));
  return _mm_or_ps(_mm_and_ps(takeX, x), _mm_andnot_ps(takeX, y));
}
inline __m128 Max(__m128 x, __m128 y) {
  const __m128 takeX = _mm_or_ps(_mm_cmpgt_ps(x, y), _mm_cmpunord_ps(y, y));
  return _mm_or_ps(_mm_and_ps(takeX, x), _mm_andnot_ps(takeX, y));
}

inline __m128 Load(const Vec3& v) { return _mm_load_ps(&v.x); }

inline AABox Box(__m128 min, __m128 max) {
  AABox box;
  _mm_store_ps(&box.min.x, min);
  _mm_store_ps(&box.max.x, max);
  return box;
}

}  // namespace Qorvik::BoxLanes
#endif
