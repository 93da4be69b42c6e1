// The scene an empty document starts with: a static "Ground" slab and four
// dynamic crates on a rising diagonal. The host fills an empty document with
// it at start-up, and falls back to the ground alone when a scene fails to
// load on a switch.
//
//   if (mvl_doc_count(doc) == 0) mvl::add_default_scene(doc);  // five "Add" steps
#pragma once

#include "engine/mvl_doc.h"

namespace mvl {

// The ground: a box at (0, -0.5, 0) with half extents (12, 0.5, 12).
mvl_node_desc ground_desc();
// Adds the ground and "crate0" to "crate3" one by one, each its own undo
// step. Returns the number of nodes added.
uint32_t add_default_scene(mvl_doc* doc);

}  // namespace mvl
