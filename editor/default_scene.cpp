// The default scene of a new document.
#include "editor/default_scene.h"

#include <cstdio>

namespace mvl {

mvl_node_desc ground_desc() {
  mvl_node_desc d;
  mvl_node_desc_default(&d);
  std::snprintf(d.name, sizeof d.name, "Ground");
  d.shape = 0;
  d.motion = 0;
  d.pos = {0.0f, -0.5f, 0.0f};
  d.extent = {12.0f, 0.5f, 12.0f};
  d.color = {0.2f, 0.22f, 0.19f};
  return d;
}

namespace {

// The crates' rising diagonal (1.4 n - 2, 1.3 n + 0.6, 0), written out: in
// float arithmetic the third would stand at x 0.79999995, and the scene text
// would say so.
constexpr mvl_vec3 kCratePositions[4] = {
    {-2.0f, 0.6f, 0.0f}, {-0.6f, 1.9f, 0.0f}, {0.8f, 3.2f, 0.0f}, {2.2f, 4.5f, 0.0f}};

}  // namespace

uint32_t add_default_scene(mvl_doc* doc) {
  uint32_t added = 0;
  const mvl_node_desc ground = ground_desc();
  if (mvl_doc_add(doc, &ground)) ++added;
  for (int n = 0; n < 4; ++n) {
    mvl_node_desc d;
    mvl_node_desc_default(&d);
    std::snprintf(d.name, sizeof d.name, "crate%d", n);
    d.shape = 0;
    d.motion = 2;
    d.pos = kCratePositions[n];
    d.extent = {0.6f, 0.6f, 0.6f};
    if (mvl_doc_add(doc, &d)) ++added;
  }
  return added;
}

}  // namespace mvl
