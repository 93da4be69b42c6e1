// The point joint, a ball joint: holds an anchor of body 1 and an anchor of
// body 2 together with one point part and leaves every rotation free.
//
//   PointConstraintSettings s;
//   s.mPoint1 = s.mPoint2 = Vec3(0.5f, 0, 0);     // world space by default
//   Ref<Constraint> ball = new PointConstraint(body1, body2, s);
//
// Saved state: the base block, then the part's impulse as 16 bytes (22).
#pragma once

#include <string>

#include "physics/constraints/Constraint.h"
#include "physics/constraints/ConstraintParts.h"

namespace Qorvik {

struct PointConstraintSettings : ConstraintSettings {
  Vec3 mPoint1;
  Vec3 mPoint2;
};

class PointConstraint : public TwoBodyConstraint {
 public:
  static constexpr uint32_t cStateSize = 22;

  PointConstraint(Body& body1, Body& body2, const PointConstraintSettings& settings);

  // Replace one anchor, converted with that body's pose as it is now; the
  // accumulated impulse stays.
  void SetPoint1(EConstraintSpace space, const Vec3& point);
  void SetPoint2(EConstraintSpace space, const Vec3& point);

  void SetupVelocityConstraint(float dt) override;
  void WarmStartVelocityConstraint(float ratio) override;
  bool SolveVelocityConstraint(float dt, bool useBias) override;
  bool SolvePositionConstraint(float dt, float baumgarte) override;
  void ResetWarmStart() override;
  void DrawConstraint(DebugRenderer* renderer) const override;
  void SaveState(StreamOut& stream) const override;
  void RestoreState(StreamIn& stream) override;
  Vec3 GetTotalLambdaPosition() const override { return mPointPart.GetTotalLambda(); }

  const Vec3& GetLocalPoint1() const { return mLocalPoint1; }
  const Vec3& GetLocalPoint2() const { return mLocalPoint2; }
  const PointConstraintPart& GetPointPart() const { return mPointPart; }

 private:
  friend bool validate(const PointConstraint&, std::string*);

  Vec3 mLocalPoint1;
  Vec3 mLocalPoint2;
  PointConstraintPart mPointPart;
};

// Invariants for the tests and fuzz targets: the part's own and the
// anchors' fourth lanes 0.
bool validate(const PointConstraint& joint, std::string* why = nullptr);

}  // namespace Qorvik
