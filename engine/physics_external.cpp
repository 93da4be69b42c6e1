// The external physics library cannot be had on this machine, so its backend
// is not built. A world that asks for it runs on the in-house engine when the
// physics library is linked in, else on the null backend; `mvl_backend_name`
// reports the backend really in use.
#include "engine/physics_backend.h"

namespace mvl {

PhysicsBackend* create_external_backend() {
  if (PhysicsBackend* inhouse = create_qorvik_backend()) return inhouse;
  return create_null_backend();
}

}  // namespace mvl
