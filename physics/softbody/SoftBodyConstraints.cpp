// The soft body's XPBD passes of one substep: gravity and prediction, the
// edge, bend, volume, pressure and skin constraints, and the velocities from
// the corrected positions.
//
// Constraints run in list order, each reading the positions its
// predecessors left (Gauss-Seidel), so the result depends on that order and
// nothing else. Degenerate geometry is skipped, never divided by. A
// constraint whose compliance term alpha is not finite (a compliance or a
// 1 / h² too large for a float) is infinitely soft and corrects nothing. The
// volume and pressure corrections divide by gradient sums that may be just
// above their threshold; each is bounded so that no vertex moves further in
// one pass than the constraint's own size.
#include <algorithm>
#include <cmath>
#include <limits>

#include "physics/core/Trig.h"
#include "physics/softbody/SoftBody.h"

namespace Qorvik {
namespace {

bool FiniteAlpha(float alpha) { return std::fabs(alpha) <= std::numeric_limits<float>::max(); }

// The correction dl along gradients of which the longest weighted one
// (inverse mass times length) is `reach`, cut so that no vertex moves further
// than `size`. 0 when the move cannot be computed.
float BoundedCorrection(float dl, float reach, float size) {
  const float move = std::fabs(dl) * reach;
  if (move <= size) return dl;
  if (!std::isfinite(dl) || !std::isfinite(move)) return 0.0f;
  return dl * (size / move);
}

float LongestEdgeSq(const Vec3 (&x)[4]) {
  float longest = 0.0f;
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) longest = std::max(longest, (x[a] - x[b]).LengthSq());
  return longest;
}

float DiagonalSq(const AABox& box) { return box.IsValid() ? box.GetSize().LengthSq() : 0.0f; }

}  // namespace

void SoftBody::ApplyGravityAndPredict(float h) {
  const Vec3 a = mCreationSettings.mGravityFactor * mSystem->GetSettings().mGravity;
  float damping = 1.0f - mCreationSettings.mLinearDamping * h;
  if (damping < 0.0f) damping = 0.0f;
  const float maxSpeed = mCreationSettings.mMaxLinearVelocity;
  for (SoftBodyVertex& v : mVertices) {
    v.mPreviousPosition = v.mPosition;
    if (v.mInvMass <= 0.0f) {
      v.mVelocity = Vec3::sZero();
      continue;
    }
    v.mVelocity = (v.mVelocity + a * h) * damping;
    const float speed = v.mVelocity.Length();
    if (speed > maxSpeed && speed > 0.0f) v.mVelocity = v.mVelocity * (maxSpeed / speed);
    v.mPosition += v.mVelocity * h;
  }
}

void SoftBody::SolveEdges(float h) {
  const float alphaScale = 1.0f / (h * h);
  const std::vector<SoftBodySharedSettings::Edge>& edges = mShared->mEdges;
  for (size_t i = 0; i < edges.size(); ++i) {
    const SoftBodySharedSettings::Edge& e = edges[i];
    SoftBodyVertex& v0 = mVertices[e.mVertex[0]];
    SoftBodyVertex& v1 = mVertices[e.mVertex[1]];
    const float w = v0.mInvMass + v1.mInvMass;
    if (w <= 0.0f) continue;
    const Vec3 d = v0.mPosition - v1.mPosition;
    const float length = d.Length();
    if (length < 1e-9f) continue;
    const float alpha = e.mCompliance * alphaScale;
    if (!FiniteAlpha(alpha)) continue;
    float& lambda = mEdgeMultipliers[i];
    const float dl = (-(length - e.mRestLength) - alpha * lambda) / (w + alpha);
    lambda += dl;
    const Vec3 n = d / length;
    v0.mPosition += v0.mInvMass * dl * n;
    v1.mPosition -= v1.mInvMass * dl * n;
  }
}

void SoftBody::SolveBend(float h) {
  const float alphaScale = 1.0f / (h * h);
  const std::vector<SoftBodySharedSettings::DihedralBend>& bends = mShared->mDihedralBends;
  for (size_t i = 0; i < bends.size(); ++i) {
    const SoftBodySharedSettings::DihedralBend& b = bends[i];
    SoftBodyVertex* v[4] = {&mVertices[b.mVertex[0]], &mVertices[b.mVertex[1]], &mVertices[b.mVertex[2]],
                            &mVertices[b.mVertex[3]]};
    if (v[0]->mInvMass + v[1]->mInvMass + v[2]->mInvMass + v[3]->mInvMass <= 0.0f) continue;
    const Vec3 x0 = v[0]->mPosition;
    const Vec3 e1 = v[1]->mPosition - x0, e2 = v[2]->mPosition - x0, e3 = v[3]->mPosition - x0;
    const Vec3 n1 = e1.Cross(e2), n2 = e1.Cross(e3);
    const float n1Sq = n1.LengthSq(), n2Sq = n2.LengthSq();
    if (n1Sq < 1e-14f || n2Sq < 1e-14f) continue;
    const float len1 = std::sqrt(n1Sq), len2 = std::sqrt(n2Sq);
    const Vec3 u1 = n1 / len1, u2 = n2 / len2;
    const float d = u1.Dot(u2);
    // Outside [-1, 1] the angle is not defined; clamping would invent a
    // correction where the geometry has none.
    if (d < -1.0f || d > 1.0f || 1.0f - d * d < 0.0f) continue;
    const float s = std::sqrt(1.0f - d * d);
    if (s < 1e-6f) continue;

    Vec3 q[4];
    q[2] = (e1.Cross(u2) + d * u1.Cross(e1)) / len1;
    q[3] = (e1.Cross(u1) + d * u2.Cross(e1)) / len2;
    q[1] = -(e2.Cross(u2) + d * u1.Cross(e2)) / len1 - (e3.Cross(u1) + d * u2.Cross(e3)) / len2;
    q[0] = -(q[1] + q[2] + q[3]);
    const float weighted = v[0]->mInvMass * q[0].LengthSq() + v[1]->mInvMass * q[1].LengthSq() +
                           v[2]->mInvMass * q[2].LengthSq() + v[3]->mInvMass * q[3].LengthSq();
    const float W = weighted / (s * s);
    if (W < 1e-12f) continue;

    const float alpha = b.mCompliance * alphaScale;
    if (!FiniteAlpha(alpha)) continue;
    float& lambda = mBendMultipliers[i];
    const float angle = ACos(d);
    const float dl = (-(angle - b.mRestAngle) - alpha * lambda) / (W + alpha);
    lambda += dl;
    const float step = dl / s;
    for (int j = 0; j < 4; ++j) v[j]->mPosition += v[j]->mInvMass * step * q[j];
  }
}

void SoftBody::SolveVolumes(float h) {
  const float alphaScale = 1.0f / (h * h);
  const std::vector<SoftBodySharedSettings::Volume>& volumes = mShared->mVolumes;
  for (size_t i = 0; i < volumes.size(); ++i) {
    const SoftBodySharedSettings::Volume& t = volumes[i];
    SoftBodyVertex* v[4] = {&mVertices[t.mVertex[0]], &mVertices[t.mVertex[1]], &mVertices[t.mVertex[2]],
                            &mVertices[t.mVertex[3]]};
    const Vec3 x[4] = {v[0]->mPosition, v[1]->mPosition, v[2]->mPosition, v[3]->mPosition};
    const Vec3 &x0 = x[0], &x1 = x[1], &x2 = x[2], &x3 = x[3];
    Vec3 g[4];
    g[1] = (x2 - x0).Cross(x3 - x0);
    g[2] = (x3 - x0).Cross(x1 - x0);
    g[3] = (x1 - x0).Cross(x2 - x0);
    g[0] = (x3 - x1).Cross(x2 - x1);
    const float W = v[0]->mInvMass * g[0].LengthSq() + v[1]->mInvMass * g[1].LengthSq() +
                    v[2]->mInvMass * g[2].LengthSq() + v[3]->mInvMass * g[3].LengthSq();
    if (W < 1e-12f) continue;
    const float alpha = t.mCompliance * alphaScale;
    if (!FiniteAlpha(alpha)) continue;
    float& lambda = mVolumeMultipliers[i];
    const float C = g[3].Dot(x3 - x0) - t.mSixRestVolume;
    // The tetrahedron's size: its longest edge now or at rest.
    const std::vector<SoftBodySharedSettings::Vertex>& rest = mShared->mVertices;
    const Vec3 r[4] = {rest[t.mVertex[0]].mPosition, rest[t.mVertex[1]].mPosition, rest[t.mVertex[2]].mPosition,
                       rest[t.mVertex[3]].mPosition};
    const float size = std::sqrt(std::max(LongestEdgeSq(x), LongestEdgeSq(r)));
    float reachSq = 0.0f;
    for (int j = 0; j < 4; ++j)
      if (v[j]->mInvMass > 0.0f) reachSq = std::max(reachSq, v[j]->mInvMass * v[j]->mInvMass * g[j].LengthSq());
    const float dl = BoundedCorrection((-C - alpha * lambda) / (W + alpha), std::sqrt(reachSq), size);
    lambda += dl;
    for (int j = 0; j < 4; ++j) v[j]->mPosition += v[j]->mInvMass * dl * g[j];
  }
}

void SoftBody::SolvePressure(float h) {
  if (!(mCreationSettings.mPressure > 0.0f) || mShared->mFaces.empty()) return;
  for (Vec3& g : mPressureGradients) g = Vec3::sZero();
  double sixVolume = 0.0;
  for (const SoftBodySharedSettings::Face& f : mShared->mFaces) {
    const Vec3& xa = mVertices[f.mVertex[0]].mPosition;
    const Vec3& xb = mVertices[f.mVertex[1]].mPosition;
    const Vec3& xc = mVertices[f.mVertex[2]].mPosition;
    mPressureGradients[f.mVertex[0]] += xb.Cross(xc);
    mPressureGradients[f.mVertex[1]] += xc.Cross(xa);
    mPressureGradients[f.mVertex[2]] += xa.Cross(xb);
    sixVolume += double(xa.Dot(xb.Cross(xc)));
  }
  float T = 0.0f, reachSq = 0.0f;
  for (size_t j = 0; j < mVertices.size(); ++j) {
    const float w = mVertices[j].mInvMass, gSq = mPressureGradients[j].LengthSq();
    T += w * gSq;
    if (w > 0.0f) reachSq = std::max(reachSq, w * w * gSq);
  }
  if (T < 1e-12f) return;
  const float C = float(sixVolume) - 6.0f * mRestVolume * mCreationSettings.mPressure;
  const float alpha = mCreationSettings.mPressureCompliance / (h * h);
  if (!FiniteAlpha(alpha)) return;
  // The body's size: the diagonal of its bounds now or at rest.
  const float size = std::sqrt(std::max(DiagonalSq(GetLocalBounds()), DiagonalSq(mShared->CalculateBounds())));
  const float dl = BoundedCorrection((-C - alpha * mPressureMultiplier) / (alpha + T), std::sqrt(reachSq), size);
  mPressureMultiplier += dl;
  for (size_t j = 0; j < mVertices.size(); ++j)
    if (mVertices[j].mInvMass > 0.0f) mVertices[j].mPosition += mVertices[j].mInvMass * dl * mPressureGradients[j];
}

void SoftBody::SolveSkinConstraints() {
  if (mSkinnedPositions.empty() || mShared->mSkinnedVertices.empty()) return;
  for (const SoftBodySharedSettings::SkinnedVertex& record : mShared->mSkinnedVertices) {
    if (record.mVertex >= mVertices.size()) continue;
    SoftBodyVertex& v = mVertices[record.mVertex];
    const Vec3& p = mSkinnedPositions[record.mVertex];
    if (v.mInvMass <= 0.0f || record.mMaxDistance <= 0.0f) {
      v.mPosition = p;
      continue;
    }
    const Vec3 d = v.mPosition - p;
    const float length = d.Length();
    if (length > record.mMaxDistance && length > 1e-9f) v.mPosition = p + d * (record.mMaxDistance / length);
  }
}

void SoftBody::UpdateVelocities(float h) {
  const float invH = 1.0f / h;
  const float restitution = mCreationSettings.mRestitution;
  for (size_t i = 0; i < mVertices.size(); ++i) {
    SoftBodyVertex& v = mVertices[i];
    if (v.mInvMass <= 0.0f) {
      v.mVelocity = Vec3::sZero();
      continue;
    }
    v.mVelocity = (v.mPosition - v.mPreviousPosition) * invH;
    if (v.mContactCount != 0 && restitution > 0.0f) {
      const Vec3& n = mContactNormals[i];
      const float vn = v.mVelocity.Dot(n);
      if (vn < 0.0f) v.mVelocity -= (1.0f + restitution) * vn * n;
    }
  }
}

}  // namespace Qorvik
