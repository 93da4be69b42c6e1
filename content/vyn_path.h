// Asset paths and path ids: every asset is named by a path relative to the
// mounted folders and packs, brought into one normal form before any use, and
// keyed by the 64-bit FNV-1a of that form (the program-wide basis). Two
// spellings of one file, "Models\Car.glb" and "/Models/../Models/Car.glb",
// name one asset; letter case always counts. Pure functions, any thread.
//
//   char norm[256];
//   if (vyn_normalize_path("C:\\Assets\\Models\\..\\Car.glb", norm, sizeof norm) == 0) ...  // "Assets/Car.glb"
//   uint64_t id = vyn_id_from_path("./abc/");  // 0xe16801510db89efd, the id of "abc"
//   uint64_t none = vyn_id_from_path("/./");   // 0: the empty form names nothing
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the normal form of `path`, NUL-terminated, into `out`: 0. -1, with
// `out` untouched, when a pointer is null or `out_size` cannot hold the whole
// form and its NUL (nothing is ever cut).
int32_t vyn_normalize_path(const char* path, char* out, size_t out_size);
// The path id of the normal form; 0 for a null path or an empty form, never 0
// otherwise.
uint64_t vyn_id_from_path(const char* path);

// --- Inside the asset storage library -------------------------------------

namespace vyn {

// The normal form: '\' read as '/', a drive prefix (any byte, then ':')
// dropped, empty and "." segments dropped, ".." removing the segment before
// it and never climbing above the root, segments joined by single '/'.
// Empty for a null path.
std::string normalize_path(const char* path);
// The plain FNV-1a over `len` bytes with the program-wide basis (no rule for
// 0): the id of a form that is already normal.
uint64_t hash_bytes(const char* data, size_t len);
// vyn_id_from_path for a form that is already normal.
uint64_t id_of_normal(const std::string& normal);

}  // namespace vyn
