// The backend a world's selector names, and the default factory of the
// in-house backend.
//
// The physics library's flat-interface module defines the real
// `mvl::create_qorvik_backend`. The definition here is weak, so the real one
// takes over as soon as it is linked: the physics target forces its object in
// with `-Wl,--undefined=_ZN3mvl21create_qorvik_backendEv` in its INTERFACE
// link options (otherwise an archive member that nothing else references
// would never be pulled in). The engine library thus never depends on the
// physics library. Until then a world with selector 2 finds no backend and
// `mvl_create` returns -2.
//
// This object is the only one that calls the factory: on Windows a weak
// definition serves only the calls of its own object, so every call stays
// here.
//
// The external physics library cannot be had on this machine, so its backend
// is not built. A world that asks for it runs on the in-house engine when the
// physics library is linked in, else on the null backend; `mvl_backend_name`
// reports the backend really in use.
#include "engine/physics_backend.h"

namespace mvl {

#if defined(__GNUC__) || defined(__clang__)
__attribute__((weak))
#endif
PhysicsBackend* create_qorvik_backend() {
  return nullptr;
}

PhysicsBackend* create_external_backend() {
  if (PhysicsBackend* inhouse = create_qorvik_backend()) return inhouse;
  return create_null_backend();
}

PhysicsBackend* create_backend(uint32_t selector) {
  switch (selector) {
    case 1: return create_null_backend();
    case 2: return create_qorvik_backend();
    default: return create_external_backend();
  }
}

}  // namespace mvl
