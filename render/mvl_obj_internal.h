// OBJ parsing from memory, shared by load_obj and the fuzz target.
#pragma once

#include <cstddef>

#include "render/mvl_meshgen.h"

namespace mvlmesh {

// load_obj without the file: the same rules, the same result.
bool parse_obj(const char* text, size_t size, Mesh& mesh);

}  // namespace mvlmesh
