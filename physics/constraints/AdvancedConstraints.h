// The advanced joints of the engine's library, which nothing in the engine
// creates itself: swing-twist (a ball joint with its twist and swing limited
// apart, motors and friction) and six-degree-of-freedom (each translation
// and rotation free, limited or fixed, each with its own motor). Like the
// basic joints (BasicConstraints.h) each is built from its settings record
// and two bodies it does not own, and is driven only through the operations
// of Constraint.
//
//   SixDOFConstraintSettings s;
//   s.mAxisModes[SixDOFConstraintSettings::cTranslationX] = SixDOFConstraintSettings::cLimited;
//   s.mLimitMin[0] = -1.0f;  s.mLimitMax[0] = 1.0f;
//   Ref<Constraint> joint = new SixDOFConstraint(body1, body2, s);
#pragma once

#include "physics/constraints/SixDOFConstraint.h"
#include "physics/constraints/SwingTwistConstraint.h"
