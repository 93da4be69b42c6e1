// What the hull builder's tests and fuzz target reach beyond its public
// header: the plain quadratic scans that the builder's faster equivalents
// must match byte for byte, and the last stage (merging triangles into
// faces, chaining their loops, the closedness check) on its own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "physics/shapes/ConvexHullBuilder.h"

namespace Qorvik::detail {

struct HullBuildOptions {
  // Scan every unused point against every live triangle in each step, instead
  // of keeping each point's largest distance.
  bool literalScan = false;
  // Compare each point with every kept point, instead of a grid.
  bool literalWeld = false;
};

Result<ConvexHullResult> BuildHull(std::span<const Vec3> points, float tolerance, uint32_t maxVertices,
                                   const HullBuildOptions& options);

// WeldPoints by comparing each point with every kept point.
void WeldPointsLiteral(std::vector<Vec3>& points, float distance);

// A hull triangle with its outward plane, indices into the welded points.
struct HullTriangle {
  uint32_t a = 0, b = 0, c = 0;
  QorPlane plane;
};

// The solid hull of a finished triangle list: coplanar triangles merged in
// list order, every boundary loop of a merged plane a face, corners numbered
// by first use. Fails when the faces are too few, do not close or have
// non-finite planes, or when a hull or face needs more than 65535 corners.
Result<ConvexHullResult> AssembleSolidHull(std::span<const Vec3> welded, std::span<const HullTriangle> triangles,
                                           float tolerance);

// Every face edge has its reverse in another face.
bool IsClosedHull(const ConvexHullResult& hull);

// What the builder's own files share.

struct HullEdge {
  uint32_t start, end;
};

// Adds an edge to a boundary being collected, or cancels it against its
// reverse, in which case the last entry takes the reverse's place. Returns
// the first position whose entry changed.
size_t AddOrCancelEdge(std::vector<HullEdge>& edges, uint32_t start, uint32_t end);

// The empty value with the code and message (null: the code's own text).
Result<ConvexHullResult> HullFailure(EError code, const char* message = nullptr);

// Sets the centroid, then checks that it and every constant are finite and
// every normal of unit length: with coordinates near the ends of the float
// range the products overflow or lose their digits, and a hull with such
// planes would be a wrong answer.
bool FinishCentroidAndCheckPlanes(ConvexHullResult& hull);

}  // namespace Qorvik::detail
