// The three out-of-line operations of the value types. Their results feed
// bounds, inertia tensors and joint frames, so each is written in one fixed
// evaluation order.
#include "physics/core/CoreMath.h"

namespace Qorvik {

AABox AABox::Transformed(const Mat44& m) const {
  const Vec3 c = (min + max) * 0.5f;
  const Vec3 e = (max - min) * 0.5f;
  const Vec3 center = m * c;
  Vec3 extent;
  for (int i = 0; i < 3; ++i)
    extent[i] = (std::fabs(m(i, 0)) * e.x + std::fabs(m(i, 1)) * e.y) + std::fabs(m(i, 2)) * e.z;
  return AABox(center - extent, center + extent);
}

namespace {

// Row 0 of the adjugate holds the cofactors of column 0, so the determinant
// is the expansion along that column.
struct FirstAdjugateRow {
  float a00, a01, a02, det;
};

FirstAdjugateRow ExpandColumn0(const Mat44& m) {
  const float a00 = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
  const float a01 = m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2);
  const float a02 = m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1);
  return {a00, a01, a02, (m(0, 0) * a00 + m(1, 0) * a01) + m(2, 0) * a02};
}

}  // namespace

float Mat44::GetDeterminant3x3() const { return ExpandColumn0(*this).det; }

Mat44 Mat44::Inversed3x3() const {
  const Mat44& m = *this;
  const auto [a00, a01, a02, det] = ExpandColumn0(m);
  if (det == 0.0f) return sIdentity();

  const float adj[3][3] = {
      {a00, a01, a02},
      {m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2), m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0),
       m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2)},
      {m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0), m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1),
       m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)},
  };
  const float invDet = 1.0f / det;
  Mat44 r;  // identity: column 3 is (0, 0, 0, 1), row 3 of columns 0 to 2 is 0
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) r(row, col) = adj[row][col] * invDet;
  return r;
}

Quat Mat44::GetQuaternion() const {
  const Mat44& m = *this;
  const float tr = (m(0, 0) + m(1, 1)) + m(2, 2);
  // Strict comparisons: ties fall through to the later branches.
  if (tr > 0.0f) {
    const float s = 2.0f * std::sqrt(tr + 1.0f);
    return Quat((m(2, 1) - m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s, (m(1, 0) - m(0, 1)) / s, 0.25f * s);
  }
  if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
    const float s = 2.0f * std::sqrt(((m(0, 0) + 1.0f) - m(1, 1)) - m(2, 2));
    return Quat(0.25f * s, (m(0, 1) + m(1, 0)) / s, (m(2, 0) + m(0, 2)) / s, (m(2, 1) - m(1, 2)) / s);
  }
  if (m(1, 1) > m(2, 2)) {
    const float s = 2.0f * std::sqrt(((m(1, 1) + 1.0f) - m(0, 0)) - m(2, 2));
    return Quat((m(0, 1) + m(1, 0)) / s, 0.25f * s, (m(2, 1) + m(1, 2)) / s, (m(0, 2) - m(2, 0)) / s);
  }
  const float s = 2.0f * std::sqrt(((m(2, 2) + 1.0f) - m(0, 0)) - m(1, 1));
  return Quat((m(0, 2) + m(2, 0)) / s, (m(2, 1) + m(1, 2)) / s, 0.25f * s, (m(1, 0) - m(0, 1)) / s);
}

}  // namespace Qorvik
