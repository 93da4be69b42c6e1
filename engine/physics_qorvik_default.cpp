// Default factory of the in-house backend, kept in an object file of its own.
//
// The physics library's flat-interface module defines the real
// `mvl::create_qorvik_backend`. This definition is weak, so the real one takes
// over as soon as it is linked: the physics target forces its object in with
// `-Wl,--undefined=_ZN3mvl21create_qorvik_backendEv` in its INTERFACE link
// options (otherwise an archive member that nothing else references would never
// be pulled in), and the linker then never needs this one. The engine library
// thus never depends on the physics library. Until then a world with selector 2
// finds no backend and `mvl_create` returns -2.
#include "engine/physics_backend.h"

namespace mvl {

#if defined(__GNUC__) || defined(__clang__)
__attribute__((weak))
#endif
PhysicsBackend* create_qorvik_backend() {
  return nullptr;
}

}  // namespace mvl
