// The basic joints: fixed (a weld), point (a ball joint), distance (a rod,
// rope or spring between two anchors), hinge (one free rotation with a
// limit, a motor and friction), slider (one free translation with the
// same) and cone (a ball joint with its swing limited), with the drives the joints of one free degree of freedom share
// (JointDrives.h). Each joint is built from its settings record and the two
// bodies, which it does not own and which must outlive it; the world drives
// it only through the operations of Constraint. Between steps the owner may
// switch it on or off and, for the hinge and the slider, rewrite its motor
// record; nothing else changes after construction.
//
//   HingeConstraintSettings s;
//   s.mPoint1 = s.mPoint2 = Vec3(0, 1, 0);
//   s.mHingeAxis1 = s.mHingeAxis2 = Vec3(0, 0, 1);
//   s.mNormalAxis1 = s.mNormalAxis2 = Vec3(1, 0, 0);
//   Ref<Constraint> door = new HingeConstraint(frame, leaf, s);
#pragma once

#include "physics/constraints/ConeConstraint.h"
#include "physics/constraints/DistanceConstraint.h"
#include "physics/constraints/FixedConstraint.h"
#include "physics/constraints/HingeConstraint.h"
#include "physics/constraints/JointDrives.h"
#include "physics/constraints/PointConstraint.h"
#include "physics/constraints/SliderConstraint.h"
