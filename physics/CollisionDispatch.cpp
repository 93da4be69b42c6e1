// The records of the narrow phase.
#include "physics/CollisionDispatch.h"

namespace Qorvik {

// Rejects a manifold at the first NaN or infinity in its normal, depth or counted contacts.
bool ContactManifold::IsFinite() const {
  if (!mNormal.IsFinite() || !std::isfinite(mDeepestPenetration)) return false;
  // A larger mCount is capped at kMaxContacts; with zero contacts the loop is skipped.
  for (uint32_t i = 0; i < mCount && i < kMaxContacts; ++i) {
    const ContactPoint& c = mContacts[i];
    if (!c.mPointOn1.IsFinite() || !c.mPointOn2.IsFinite() || !std::isfinite(c.mSeparation)) return false;
  }
  return true;
}

}  // namespace Qorvik
