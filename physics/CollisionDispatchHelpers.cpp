// The expansion of shapes that are not leaves. Compounds, decorated shapes,
// meshes and height fields are not expanded yet: every pair is declined, so
// the dispatch gives such a pair no contacts.
#include "physics/CollisionDispatchHelpers.h"

namespace Qorvik {

bool QorExpandCompound(const Shape*, const Mat44&, const Vec3&, const SubShapeIDCreator&, const Shape*, const Mat44&,
                       const Vec3&, const SubShapeIDCreator&, float, std::vector<ContactManifold>&, bool) {
  return false;
}

}  // namespace Qorvik
