// The shift of the world's origin, with its soft bodies and characters.
#include "physics/api/QorInternal.h"
#include "physics/api/QorSoftBodies.h"
#include "physics/character/CharacterVirtual.h"

using namespace Qorvik;
using namespace qor;

extern "C" {

void qor_world_shift(qor_world* w, qor_vec3 offset) {
  static const char* const fn = "qor_world_shift";
  Call(fn, [&] {
    if (!EnterWorld(w, fn)) return;
    const Vec3 o = ToVec3(offset);
    w->system.ShiftWorld(o);
    ShiftSoftBodies(*w, o);
    // The stored ground pose moves with the character, so its next update
    // sees the ground standing still.
    for (CharacterVirtual* c : w->characters) c->ShiftOrigin(o);
  });
}

}  // extern "C"
