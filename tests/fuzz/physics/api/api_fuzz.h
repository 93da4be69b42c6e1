// What the flat interface's fuzz targets share: the interface made ready
// once, with handlers that swallow every report (refusals are expected by
// the thousand); the abort with the target's reason; and the check of a
// world after a call: its own check, and every body's pose one the step
// can compute with (finite, a rotation of unit length).
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"

namespace api_fuzz {

inline void Ready() {
  static const bool ready = [] {
    qor_init(QOR_VERSION);
    qor_set_error_handler([](const char*, void*) {}, nullptr);
    qor_set_error_handler_ex([](uint32_t, const char*, void*) {}, nullptr);
    return true;
  }();
  (void)ready;
}

[[noreturn]] inline void Fail(const char* target, const std::string& what) {
  std::fprintf(stderr, "%s fuzz: %s\n", target, what.c_str());
  std::abort();
}

inline void CheckWorld(const qor_world* w, const char* target) {
  std::string why;
  if (!w->system.validate(&why)) Fail(target, "world check: " + why);
  std::vector<Qorvik::BodyID> ids;
  w->system.GetBodyManager().GetBodyIDs(ids);
  for (const Qorvik::BodyID& id : ids) {
    const Qorvik::Body* body = w->system.GetBodyManager().TryGetBody(id);
    const Qorvik::Quat& q = body->GetRotation();
    const Qorvik::Vec3& p = body->GetPosition();
    if (!p.IsFinite() || !q.IsFinite() || !(std::fabs(q.LengthSq() - 1.0f) <= 1e-3f)) {
      char pose[160];
      std::snprintf(pose, sizeof pose, "(%g %g %g) (%g %g %g %g)", p.x, p.y, p.z, q.x, q.y, q.z, q.w);
      Fail(target, "body " + std::to_string(id.GetIndex()) + " has a pose the step cannot compute with: " + pose);
    }
  }
}

}  // namespace api_fuzz
