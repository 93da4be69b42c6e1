// What the render scene shares with the synchroniser.
#pragma once

#include <cstdint>

#include "engine/mvl_math_internal.h"
#include "engine/mvl_types.h"

namespace mvl {

// Body shape codes of mvl_body_desc and of scene nodes.
constexpr int kShapeBox = 0;
constexpr int kShapeSphere = 1;
constexpr int kShapeCapsule = 2;
constexpr int kShapeCompound = 3;
constexpr int kShapeCylinder = 4;

// The built-in mesh that draws a body shape: 0 box (and compounds and
// unknown codes), 1 sphere, 2 capsule, 3 cylinder.
uint32_t builtin_shape_mesh(uint32_t shape);

// The automatic colours, picked by a key: the scene's own entities take
// their slot, the synchroniser's the node id, which a scene file keeps.
mvl_vec3 auto_color(uint32_t key);

}  // namespace mvl
