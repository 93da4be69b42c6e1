// Mass properties under scale, and principal axes of inertia.
#include <cmath>

#include "physics/shapes/Shape.h"

namespace Qorvik {

void MassProperties::Scale(const Vec3& scale) {
  // Scaling stretches the body's second moments (the covariance of its mass,
  // C = ½·trace(I)·1 - I) per axis; the inertia is rebuilt from them.
  const Mat44& I = mInertia;
  const float traceI = (I(0, 0) + I(1, 1)) + I(2, 2);
  const float half = 0.5f * traceI;
  float C[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) C[r][c] = (r == c ? half : 0.0f) - I(r, c);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) C[r][c] = (scale[r] * scale[c]) * C[r][c];

  const float f = std::fabs((scale.x * scale.y) * scale.z);
  mMass = mMass * f;

  const float traceC = (C[0][0] + C[1][1]) + C[2][2];
  Mat44 inertia = Mat44::sZero();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) inertia(r, c) = ((r == c ? traceC : 0.0f) - C[r][c]) * f;
  inertia(3, 3) = 1.0f;
  mInertia = inertia;
}

void MassProperties::Rotate(const Quat& rotation) {
  // Only the 3x3 parts take part: R · I first, then times Rᵀ, each entry
  // summed over k = 0, 1, 2 in that order.
  const Mat44 r = Mat44::sRotation(rotation);
  float ri[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) ri[i][j] = (r(i, 0) * mInertia(0, j) + r(i, 1) * mInertia(1, j)) + r(i, 2) * mInertia(2, j);
  Mat44 inertia;  // identity: column 3 and row 3 are (0, 0, 0, 1)
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inertia(i, j) = (ri[i][0] * r(j, 0) + ri[i][1] * r(j, 1)) + ri[i][2] * r(j, 2);
  mInertia = inertia;
}

namespace {

// One Jacobi rotation in the (p, q) plane applied to columns p and q of m.
void RotateColumns(float m[3][3], int p, int q, float c, float s) {
  for (int k = 0; k < 3; ++k) {
    const float mp = m[k][p], mq = m[k][q];
    m[k][p] = c * mp - s * mq;
    m[k][q] = s * mp + c * mq;
  }
}

void RotateRows(float m[3][3], int p, int q, float c, float s) {
  for (int k = 0; k < 3; ++k) {
    const float mp = m[p][k], mq = m[q][k];
    m[p][k] = c * mp - s * mq;
    m[q][k] = s * mp + c * mq;
  }
}

}  // namespace

bool MassProperties::DecomposePrincipalMomentsOfInertia(Mat44& rotation, Vec3& moments) const {
  float a[3][3], v[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      a[r][c] = mInertia(r, c);
      v[r][c] = r == c ? 1.0f : 0.0f;
    }

  // The thresholds are relative to the body's size: absolute ones would
  // leave the products of inertia of a small body (trace below 1) standing.
  // Bodies with a trace of 1 or more see the plain thresholds.
  const float trace = (a[0][0] + a[1][1]) + a[2][2];
  const float relative = FMin(1.0f, trace);
  const float stopBelow = 1.0e-12f * relative;
  const float skipBelow = 1.0e-20f * relative;

  static const int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < 32; ++sweep) {
    const float offDiagonal = (std::fabs(a[0][1]) + std::fabs(a[0][2])) + std::fabs(a[1][2]);
    if (offDiagonal < stopBelow || offDiagonal == 0.0f) break;
    for (const auto& pair : kPairs) {
      const int p = pair[0], q = pair[1];
      const float apq = a[p][q];
      // An exact zero needs no rotation (and would divide by zero when the
      // trace, and so the threshold, is not positive).
      if (std::fabs(apq) < skipBelow || apq == 0.0f) continue;
      const float theta = (a[q][q] - a[p][p]) / (2.0f * apq);
      const float sign = theta < 0.0f ? -1.0f : 1.0f;
      const float t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1.0f));
      const float c = 1.0f / std::sqrt(t * t + 1.0f);
      const float s = t * c;
      RotateColumns(a, p, q, c, s);
      RotateRows(a, p, q, c, s);
      RotateColumns(v, p, q, c, s);
    }
  }

  rotation = Mat44::sIdentity();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) rotation(r, c) = v[r][c];
  moments = Vec3(a[0][0], a[1][1], a[2][2]);
  return true;
}

}  // namespace Qorvik
