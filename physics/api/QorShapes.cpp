// Shapes: the creating qor_shape_ functions with their checks and clamps,
// the compound's children, reference counts and measurements. A created
// shape leaves with one reference that belongs to the caller.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "physics/api/QorInternal.h"
#include "physics/shapes/CompoundShape.h"
#include "physics/shapes/ConvexHullShape.h"
#include "physics/shapes/ConvexShapes.h"
#include "physics/shapes/ConvexShapes2.h"
#include "physics/shapes/DecoratedShape.h"
#include "physics/shapes/HeightFieldShape.h"
#include "physics/shapes/MeshShape.h"
#include "physics/shapes/PlaneShape.h"

namespace {

constexpr float kDensity = 1000.0f;
constexpr float kHullTolerance = 0.001f;

// Hands a new shape to the caller with its one reference, unless its
// centre of mass or its bounds are not finite (a compound or a wrapper
// whose parts lie so far out that their sums overflow): a body of it would
// stand nowhere. A refused shape goes again.
qor_shape* HandOut(Qorvik::Shape* made, const char* name) {
  const Qorvik::Ref<Qorvik::Shape> shape(made);
  const Qorvik::AABox bounds = shape->GetLocalBounds();
  if (!shape->GetCenterOfMass().IsFinite() || !bounds.min.IsFinite() || !bounds.max.IsFinite()) {
    qor::Err(qor::text::kShapeNotComputable, name);
    return nullptr;
  }
  shape->AddRef();
  return qor::FromShape(shape.GetPtr());
}

// A convex radius at least 0 and at most limit; the caller has refused
// one that is not finite.
float ClampConvexRadius(float radius, float limit) { return radius > 0.0f ? std::min(radius, limit) : 0.0f; }

// The index of the first point of a float-triple array with a coordinate
// that is not finite, or count when there is none.
uint32_t FirstNonFinitePoint(const float* xyz, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (!std::isfinite(xyz[3 * uint64_t(i)]) || !std::isfinite(xyz[3 * uint64_t(i) + 1]) ||
        !std::isfinite(xyz[3 * uint64_t(i) + 2]))
      return i;
  return count;
}

// An engine factory's result: the shape, or its message behind the name.
qor_shape* FromResult(const Qorvik::Result<Qorvik::Ref<Qorvik::Shape>>& result, const char* name) {
  if (result.HasError()) {
    qor::Err(qor::text::kEngineMessage, name, result.GetMessage());
    return nullptr;
  }
  return HandOut(result.Get().GetPtr(), name);
}

std::vector<Qorvik::Vec3> ToPoints(const float* xyz, uint32_t count) {
  std::vector<Qorvik::Vec3> points;
  points.reserve(count);
  for (uint64_t i = 0; i < count; ++i) points.emplace_back(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
  return points;
}

}  // namespace

extern "C" {

qor_shape* qor_shape_sphere(float radius) {
  static constexpr char name[] = "qor_shape_sphere";
  return qor::Call(name, static_cast<qor_shape*>(nullptr), [&]() -> qor_shape* {
    if (!qor::IsPositiveSize(radius)) {
      qor::Err(qor::text::kSphereRadius, double(radius));
      return nullptr;
    }
    return HandOut(new Qorvik::SphereShape(radius), name);
  });
}

qor_shape* qor_shape_box(qor_vec3 half_extents, float convex_radius) {
  static constexpr char name[] = "qor_shape_box";
  return qor::Call(name, static_cast<qor_shape*>(nullptr), [&]() -> qor_shape* {
    if (!qor::IsPositiveSize(half_extents.x) || !qor::IsPositiveSize(half_extents.y) ||
        !qor::IsPositiveSize(half_extents.z)) {
      qor::Err(qor::text::kBadHalfExtents, name);
      return nullptr;
    }
    if (!qor::CheckFinite(convex_radius, name, "convex_radius")) return nullptr;
    const float smallest = std::min({half_extents.x, half_extents.y, half_extents.z});
    const float radius = ClampConvexRadius(convex_radius, 0.5f * smallest);
    return HandOut(new Qorvik::BoxShape(qor::ToVec3(half_extents), radius, kDensity), name);
  });
}

qor_shape* qor_shape_capsule(float half_height, float radius) {
  static constexpr char name[] = "qor_shape_capsule";
  return qor::Call(name, static_cast<qor_shape*>(nullptr), [&]() -> qor_shape* {
    if (!qor::IsPositiveSize(radius) || !(half_height >= 0.0f) || !std::isfinite(half_height)) {
      qor::Err(qor::text::kBadSizes, name);
      return nullptr;
    }
    return HandOut(new Qorvik::CapsuleShape(half_height, radius), name);
  });
}

qor_shape* qor_shape_cylinder(float half_height, float radius, float convex_radius) {
  static constexpr char name[] = "qor_shape_cylinder";
  return qor::Call(name, static_cast<qor_shape*>(nullptr), [&]() -> qor_shape* {
    if (!qor::IsPositiveSize(half_height) || !qor::IsPositiveSize(radius)) {
      qor::Err(qor::text::kBadSizes, name);
      return nullptr;
    }
    if (!qor::CheckFinite(convex_radius, name, "convex_radius")) return nullptr;
    const float limited = ClampConvexRadius(convex_radius, 0.5f * std::min(half_height, radius));
    return HandOut(new Qorvik::CylinderShape(half_height, radius, limited, kDensity), name);
  });
}

qor_shape* qor_shape_plane(qor_vec3 normal, float constant) {
  static constexpr char name[] = "qor_shape_plane";
  return qor::Call(name, static_cast<qor_shape*>(nullptr), [&]() -> qor_shape* {
    const Qorvik::Vec3 n = qor::ToVec3(normal);
    if (!(n.LengthSq() > 1e-24f)) {
      qor::Err(qor::text::kPlaneNormal);
      return nullptr;
    }
    if (!qor::CheckFinite(normal, name, "normal") || !qor::CheckFinite(constant, name, "constant")) return nullptr;
    // A normal whose squared length overflows keeps its direction.
    return HandOut(new Qorvik::PlaneShape(qor::ToUnitVec3(normal, Qorvik::Vec3::sAxisY()), constant, 1000.0f), name);
  });
}

qor_shape* qor_shape_scaled(const qor_shape* shape, qor_vec3 scale) {
  static constexpr char name[] = "qor_shape_scaled";
  return qor::Call(name, static_cast<qor_shape*>(nullptr), [&]() -> qor_shape* {
    if (shape == nullptr) {
      qor::Err(qor::text::kNull, name);
      return nullptr;
    }
    if (!qor::CheckFinite(scale, name, "scale")) return nullptr;
    const Qorvik::Shape* inner = qor::ToShape(shape);
    Qorvik::Vec3 s = qor::ToVec3(scale);
    if (!inner->IsValidScale(s)) {
      const Qorvik::Vec3 valid = inner->MakeScaleValid(s);
      qor::Err(qor::text::kScaleCorrected, double(s.x), double(s.y), double(s.z), double(valid.x), double(valid.y),
               double(valid.z));
      s = valid;
    }
    return HandOut(new Qorvik::ScaledShape(inner, s), name);
  });
}

qor_shape* qor_shape_rotated_translated(const qor_shape* shape, qor_vec3 position, qor_quat rotation) {
  static constexpr char name[] = "qor_shape_rotated_translated";
  return qor::Call(name, static_cast<qor_shape*>(nullptr), [&]() -> qor_shape* {
    if (shape == nullptr) {
      qor::Err(qor::text::kNull, name);
      return nullptr;
    }
    if (!qor::CheckFinite(position, name, "position") || !qor::CheckFinite(rotation, name, "rotation")) return nullptr;
    return HandOut(
        new Qorvik::RotatedTranslatedShape(qor::ToShape(shape), qor::ToVec3(position), qor::ToUnitQuat(rotation)),
        name);
  });
}

qor_shape* qor_shape_offset_center_of_mass(const qor_shape* shape, qor_vec3 offset) {
  static constexpr char name[] = "qor_shape_offset_center_of_mass";
  return qor::Call(name, static_cast<qor_shape*>(nullptr), [&]() -> qor_shape* {
    if (shape == nullptr) {
      qor::Err(qor::text::kNull, name);
      return nullptr;
    }
    if (!qor::CheckFinite(offset, name, "offset")) return nullptr;
    return HandOut(new Qorvik::OffsetCenterOfMassShape(qor::ToShape(shape), qor::ToVec3(offset)), name);
  });
}

qor_shape* qor_shape_convex_hull(const float* points, uint32_t count, float convex_radius) {
  static constexpr char name[] = "qor_shape_convex_hull";
  return qor::Call(name, static_cast<qor_shape*>(nullptr), [&]() -> qor_shape* {
    if (points == nullptr || count < 4) {
      qor::Err(qor::text::kHullTooFewPoints);
      return nullptr;
    }
    // The builder would leave such a point out and build from the rest.
    if (const uint32_t bad = FirstNonFinitePoint(points, count); bad < count) {
      qor::Err(qor::text::kPointValue, name, bad);
      return nullptr;
    }
    if (!qor::CheckFinite(convex_radius, name, "convex_radius")) return nullptr;
    const std::vector<Qorvik::Vec3> list = ToPoints(points, count);
    const float radius = convex_radius > 0.0f ? convex_radius : 0.0f;
    const Qorvik::Result<Qorvik::Ref<Qorvik::Shape>> built =
        Qorvik::ConvexHullShape::sCreate(list, radius, kDensity, kHullTolerance);
    // Points in one plane give a flat hull of two opposite faces: no volume
    // and no mass, so nothing a body could move with; they are refused as
    // points on one line are.
    if (built.IsValid() &&
        static_cast<const Qorvik::ConvexHullShape&>(*built.Get()).GetPolyhedron()->mFaces.size() < 4) {
      qor::Err(qor::text::kHullCoplanar);
      return nullptr;
    }
    return FromResult(built, name);
  });
}

qor_shape* qor_shape_mesh(const float* vertices, uint32_t vertex_count, const uint32_t* indices,
                          uint32_t triangle_count) {
  static constexpr char name[] = "qor_shape_mesh";
  return qor::Call(name, static_cast<qor_shape*>(nullptr), [&]() -> qor_shape* {
    if (vertices == nullptr || indices == nullptr || vertex_count < 3 || triangle_count == 0) {
      qor::Err(qor::text::kMeshEmpty);
      return nullptr;
    }
    if (const uint32_t bad = FirstNonFinitePoint(vertices, vertex_count); bad < vertex_count) {
      qor::Err(qor::text::kPointValue, name, bad);
      return nullptr;
    }
    std::vector<Qorvik::IndexedTriangle> triangles(triangle_count);
    for (uint64_t t = 0; t < triangle_count; ++t) {
      for (int k = 0; k < 3; ++k) {
        const uint32_t index = indices[3 * t + uint64_t(k)];
        if (index >= vertex_count) {
          qor::Err(qor::text::kMeshIndex, index, vertex_count);
          return nullptr;
        }
        triangles[t].mIdx[k] = index;
      }
    }
    const std::vector<Qorvik::Vec3> points = ToPoints(vertices, vertex_count);
    return FromResult(Qorvik::MeshShape::sCreate(points, triangles, {}), name);
  });
}

qor_shape* qor_shape_heightfield(const float* samples, uint32_t n, qor_vec3 offset, qor_vec3 scale) {
  static constexpr char name[] = "qor_shape_heightfield";
  return qor::Call(name, static_cast<qor_shape*>(nullptr), [&]() -> qor_shape* {
    if (samples == nullptr || n < 2) {
      qor::Err(qor::text::kHeightFieldTooFew);
      return nullptr;
    }
    if (!qor::CheckFinite(offset, name, "offset") || !qor::CheckFinite(scale, name, "scale")) return nullptr;
    // The factory copies the grid; a side past its limit is refused before
    // anything is read, so the count may be far beyond memory.
    const std::span<const float> grid(samples, size_t(uint64_t(n) * uint64_t(n)));
    return FromResult(Qorvik::HeightFieldShape::sCreate(grid, n, qor::ToVec3(offset), qor::ToVec3(scale)), name);
  });
}

qor_shape* qor_shape_compound(const qor_compound_child* children, uint32_t count) {
  static constexpr char name[] = "qor_shape_compound";
  return qor::Call(name, static_cast<qor_shape*>(nullptr), [&]() -> qor_shape* {
    if (children == nullptr || count == 0) {
      qor::Err(qor::text::kCompoundEmpty);
      return nullptr;
    }
    // The temporary records' references go with the vector, whatever happens.
    std::vector<Qorvik::CompoundShape::SubShape> parts;
    parts.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      const qor_compound_child& child = children[i];
      if (child.shape == nullptr) {
        qor::Err(qor::text::kCompoundChildNull, i);
        return nullptr;
      }
      if (!qor::IsFinite(child.position) || !qor::IsFinite(child.rotation)) {
        qor::Err(qor::text::kCompoundChildValue, i, qor::IsFinite(child.position) ? "rotation" : "position");
        return nullptr;
      }
      parts.emplace_back(Qorvik::Ref<const Qorvik::Shape>(qor::ToShape(child.shape)), qor::ToVec3(child.position),
                         qor::ToUnitQuat(child.rotation));
    }
    return FromResult(Qorvik::StaticCompoundShape::sCreate(parts), name);
  });
}

void qor_shape_add_ref(const qor_shape* shape) {
  if (shape != nullptr) qor::ToShape(shape)->AddRef();
}

void qor_shape_release(const qor_shape* shape) {
  if (shape != nullptr) qor::ToShape(shape)->Release();
}

float qor_shape_get_volume(const qor_shape* shape) {
  return shape != nullptr ? qor::ToShape(shape)->GetVolume() : 0.0f;
}

float qor_shape_get_mass(const qor_shape* shape, float density) {
  if (shape == nullptr) return 0.0f;
  // A density of 0 or below asks for the shape's own; NaN asks for nothing.
  if (!qor::CheckFinite(density, "qor_shape_get_mass", "density")) return 0.0f;
  const Qorvik::Shape* s = qor::ToShape(shape);
  return density > 0.0f ? s->GetVolume() * density : s->GetMassProperties().mMass;
}

qor_vec3 qor_shape_get_center_of_mass(const qor_shape* shape) {
  return shape != nullptr ? qor::FromVec3(qor::ToShape(shape)->GetCenterOfMass()) : qor::kZeroVec3;
}

qor_aabox qor_shape_get_local_bounds(const qor_shape* shape) {
  return shape != nullptr ? qor::FromAABox(qor::ToShape(shape)->GetLocalBounds()) : qor::kZeroBox;
}

uint64_t qor_shape_get_content_hash(const qor_shape* shape) {
  return shape != nullptr ? qor::ToShape(shape)->GetContentHash() : 0;
}

}  // extern "C"
