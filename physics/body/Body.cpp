// The body's pose and bounds, its velocities, and the impulse at a point.
#include "physics/body/Body.h"

#include "physics/body/MotionProperties.h"
#include "physics/shapes/Shape.h"

namespace Qorvik {

bool GroupFilter::CanCollide(const CollisionGroup&, const CollisionGroup&) const { return true; }

Body::Body() = default;

// The motion state first, then the filter reference, then the shape.
Body::~Body() {
  mMotionProperties.reset();
  mCollisionGroup.SetGroupFilter(nullptr);
  mShape = nullptr;
}

Mat44 Body::GetWorldTransform() const {
  Mat44 m = Mat44::sRotation(mRotation);
  m.SetTranslation(mPosition - mRotation * (mShape->GetCenterOfMass() * mScale));
  return m;
}

void Body::CalculateWorldSpaceBounds() { mBounds = mShape->GetWorldSpaceBounds(GetWorldTransform(), mScale); }

bool Body::IsActive() const { return mMotionProperties != nullptr && mMotionProperties->IsActive(); }

Vec3 Body::GetLinearVelocity() const {
  return mMotionProperties != nullptr ? mMotionProperties->GetLinearVelocity() : Vec3::sZero();
}

Vec3 Body::GetAngularVelocity() const {
  return mMotionProperties != nullptr ? mMotionProperties->GetAngularVelocity() : Vec3::sZero();
}

void Body::AddImpulse(const Vec3& impulse, const Vec3& worldPoint) {
  if (!IsDynamic()) return;
  MotionProperties& mp = *mMotionProperties;
  // The linear change keeps to the translation bits too: a body held in a
  // plane must not be pushed out of it.
  const uint8_t dofs = mp.GetAllowedDOFs();
  const Vec3 dv = impulse * mp.GetInverseMass();
  const Vec3 maskedDv((dofs & EAllowedDOFs::TranslationX) ? dv.x : 0.0f, (dofs & EAllowedDOFs::TranslationY) ? dv.y : 0.0f,
                      (dofs & EAllowedDOFs::TranslationZ) ? dv.z : 0.0f);
  mp.SetLinearVelocity(mp.GetLinearVelocity() + maskedDv);
  const Vec3 dw = mp.MultiplyWorldSpaceInverseInertiaByVector(mRotation, (worldPoint - mPosition).Cross(impulse));
  mp.SetAngularVelocity(mp.GetAngularVelocity() + dw);
}

}  // namespace Qorvik
