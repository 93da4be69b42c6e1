// Mass properties to inverse mass and principal inertia, the degree-of-freedom
// mask, the world-space inverse inertia, and the motion state record.
#include "physics/body/MotionProperties.h"

#include <cmath>

#include "physics/core/CoreStreams.h"
#include "physics/shapes/Shape.h"

namespace Qorvik {

namespace {

// Turns mass properties into the reciprocals a moving body keeps, filters its velocities through
// the degree-of-freedom mask, builds its world-space inverse inertia, and writes and reads its
// state record. SetMassProperties supplies the inverse diagonal and the inertia rotation that
// GetInverseInertiaForRotation combines. SaveState and RestoreState pass over the same fields in
// the same order and sizes, so a change to one must be made in the other and in cStateSize.
void WriteVec3(StreamOut& out, const Vec3& v) { out.WriteBytes(&v.x, 16); }

// Four floats from the stream; the fourth lane is 0 whatever the bytes say,
// since every vector operation and hash relies on it.
void ReadVec3(StreamIn& in, Vec3& v) {
  float lanes[4];
  in.ReadBytes(lanes, sizeof(lanes));
  v = Vec3(lanes[0], lanes[1], lanes[2]);
}

}  // namespace

void MotionProperties::SetMassProperties(uint8_t allowedDOFs, const MassProperties& massProperties) {
  mAllowedDOFs = allowedDOFs;
  // A mass of 2 gives 0.5; a mass of 0 gives 0 rather than a division by zero.
  mInverseMass = massProperties.mMass > 0.0f ? 1.0f / massProperties.mMass : 0.0f;

  // Whatever the decomposition leaves in its outputs is used.
  Mat44 rotation = Mat44::sIdentity();
  Vec3 diagonal = Vec3::sZero();
  massProperties.DecomposePrincipalMomentsOfInertia(rotation, diagonal);
  mInertiaRotation = rotation.GetQuaternion().Normalized();
  mInverseInertiaDiagonal = Vec3(diagonal.x > 0.0f ? 1.0f / diagonal.x : 0.0f, diagonal.y > 0.0f ? 1.0f / diagonal.y : 0.0f,
                                 diagonal.z > 0.0f ? 1.0f / diagonal.z : 0.0f);

  // Applies only when all three translation bits are clear. With one axis still free the inverse
  // mass stays, and ApplyDOFMask stops the blocked axes.
  if ((allowedDOFs & EAllowedDOFs::AllTranslation) == 0) mInverseMass = 0.0f;
}

void MotionProperties::ApplyDOFMask() {
  if (mAllowedDOFs == EAllowedDOFs::All) return;
  mLinearVelocity = sKeepAxes(mLinearVelocity, mAllowedDOFs);
  // The rotation bits sit three above the translation bits: mask 100011 in binary keeps linear x
  // and y, and shifted by 3 it leaves 100, which keeps angular z.
  mAngularVelocity = sKeepAxes(mAngularVelocity, uint32_t(mAllowedDOFs) >> 3);
}

Mat44 MotionProperties::GetInverseInertiaForRotation(const Mat44& rotation) const {
  // Column k of r is principal axis k in world space, and the loop sums the outer product of each
  // axis with itself, weighted by d[k].
  const Mat44 r = rotation * Mat44::sRotation(mInertiaRotation);
  const float d[3] = {mInverseInertiaDiagonal.x, mInverseInertiaDiagonal.y, mInverseInertiaDiagonal.z};
  Mat44 result;  // identity outside the upper 3 by 3
  for (int c = 0; c < 3; ++c)
    for (int row = 0; row < 3; ++row)
      result(row, c) = ((r(row, 0) * d[0]) * r(c, 0) + (r(row, 1) * d[1]) * r(c, 1)) + (r(row, 2) * d[2]) * r(c, 2);
  return result;
}

// Six vectors of 16 bytes, the timer, three spheres of 20 and two indices of 4 make 96 + 4 + 60 +
// 8 = 168 bytes.
void MotionProperties::SaveState(StreamOut& out) const {
  WriteVec3(out, mLinearVelocity);
  WriteVec3(out, mAngularVelocity);
  WriteVec3(out, mForce);
  WriteVec3(out, mTorque);
  WriteVec3(out, mPreviousLinearVelocity);
  WriteVec3(out, mPreviousAngularVelocity);
  out.WriteBytes(&mSleepTimer, 4);
  for (const SleepTestSphere& s : mSleepTestSpheres) {
    WriteVec3(out, s.mCenter);
    out.WriteBytes(&s.mRadius, 4);
  }
  out.WriteBytes(&mActiveIndex, 4);
  out.WriteBytes(&mIslandIndex, 4);
}

void MotionProperties::RestoreState(StreamIn& in) {
  ReadVec3(in, mLinearVelocity);
  ReadVec3(in, mAngularVelocity);
  ReadVec3(in, mForce);
  ReadVec3(in, mTorque);
  ReadVec3(in, mPreviousLinearVelocity);
  ReadVec3(in, mPreviousAngularVelocity);
  in.ReadBytes(&mSleepTimer, 4);
  for (SleepTestSphere& s : mSleepTestSpheres) {
    ReadVec3(in, s.mCenter);
    in.ReadBytes(&s.mRadius, 4);
  }
  in.ReadBytes(&mActiveIndex, 4);
  in.ReadBytes(&mIslandIndex, 4);
}

bool MotionProperties::HasFiniteState() const {
  bool finite = mLinearVelocity.IsFinite() && mAngularVelocity.IsFinite() && mForce.IsFinite() && mTorque.IsFinite() &&
                mPreviousLinearVelocity.IsFinite() && mPreviousAngularVelocity.IsFinite() && std::isfinite(mSleepTimer);
  for (const SleepTestSphere& s : mSleepTestSpheres)
    finite = finite && s.mCenter.IsFinite() && std::isfinite(s.mRadius);
  return finite;
}

void MotionProperties::RestoreStateKeepingActiveIndex(StreamIn& in) {
  const uint32_t activeIndex = mActiveIndex;
  // Reads the whole record, index included, so the stream ends up where the next record begins.
  RestoreState(in);
  mActiveIndex = activeIndex;
}

}  // namespace Qorvik
