// The solver's items: a contact constraint's index, or a joint's index with
// the joint bit set. The colouring and the island schedule both read them.
#pragma once

#include <cstdint>
#include <vector>

#include "physics/system/PhysicsSystem.h"

namespace Qorvik {

constexpr uint32_t cJointBit = 0x80000000u;

// The two bodies an item acts on.
inline void ItemBodies(const std::vector<ContactConstraint>& contacts, const std::vector<Ref<Constraint>>& joints,
                       uint32_t item, Body*& b1, Body*& b2) {
  b1 = nullptr;
  b2 = nullptr;
  if (item & cJointBit)
    joints[item & ~cJointBit]->GetBodies(b1, b2);
  else {
    b1 = contacts[item].mBody1;
    b2 = contacts[item].mBody2;
  }
}

}  // namespace Qorvik
