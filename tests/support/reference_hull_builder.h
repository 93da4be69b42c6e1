// The convex hull builder as it stood before it was made fast, kept for the
// tests and the fuzz target of the fast one (reference_hull_builder.cpp).
#pragma once

#include <span>
#include <vector>

#include "physics/shapes/ConvexHullBuilder.h"

namespace Qorvik::reference::ConvexHullBuilder {

Result<ConvexHullResult> Build(std::span<const Vec3> points, float tolerance, uint32_t maxVertices);

}  // namespace Qorvik::reference::ConvexHullBuilder
