// The callbacks that make files in the project's assets folder (behaviour
// scripts and folders) and name the built-in meshes.
#include "editor/app_internal.h"

#include <cstdio>
#include <cstring>

#include "platform/mvl_fs.h"

namespace mvl::app {

const char kScriptTemplate[] =
    "// A Morvelan behaviour. The engine calls the globals it finds:\n"
    "//   init()   once when play starts\n"
    "//   frame()  every rendered frame\n"
    "\n"
    "function init() {\n"
    "}\n"
    "\n"
    "function frame() {\n"
    "}\n";
static_assert(sizeof kScriptTemplate - 1 == kScriptTemplateSize, "the script template is 178 bytes");

namespace {

constexpr size_t kFilePathSize = 640;

bool script_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
         c == '_';
}

// "<assets>/<name><suffix>" when it fits whole.
bool asset_path(char (&out)[kFilePathSize], const char* name, const char* suffix) {
  const int n = std::snprintf(out, sizeof out, "%s/%s%s", g_assets_dir, name, suffix);
  return n > 0 && size_t(n) < sizeof out;
}

}  // namespace

bool relative_name_ok(const char* name) {
  if (name == nullptr || name[0] == '\0' || name[0] == '/') return false;
  const char* part = name;
  for (const char* p = name;; ++p) {
    if (*p == '\\') return false;
    if (*p == '/' || *p == '\0') {
      const size_t n = size_t(p - part);
      if (n == 0 || (n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.')) return false;
      if (*p == '\0') return true;
      part = p + 1;
    }
  }
}

int32_t script_create(const char* name, void*) {
  if (name == nullptr || name[0] == '\0' || g_assets_dir[0] == '\0') return 0;
  bool ok = relative_name_ok(name);
  for (const char* p = name; ok && *p != '\0'; ++p) ok = script_char(*p);
  if (!ok) {
    notice("Not created: %s is no script name (letters, digits, - and _, parts joined by /)", name);
    return 0;
  }
  char path[kFilePathSize];
  if (!asset_path(path, name, ".js")) return 0;
  // Moved into place only where no file of that name exists: a script
  // already there keeps its bytes.
  return mvl::platform::write_file_new(path, kScriptTemplate, kScriptTemplateSize) ? 1 : 0;
}

int32_t folder_create(const char* name, void*) {
  if (name == nullptr || name[0] == '\0' || g_assets_dir[0] == '\0') return 0;
  // Nothing may land outside the assets folder.
  if (!relative_name_ok(name)) {
    notice("Not created: %s is no folder name below the assets folder", name);
    return 0;
  }
  char path[kFilePathSize];
  if (!asset_path(path, name, "")) return 0;
  return mvl::platform::make_folder(path) ? 1 : 0;
}

const char* mesh_name_of(uint32_t mesh, void*) {
  switch (mesh) {
    case 0: return "Box (builtin)";
    case 1: return "Sphere (builtin)";
    case 2: return "Capsule (builtin)";
    case 3: return "Cylinder (builtin)";
    case 5: return "Plane (builtin)";
    default: break;
  }
  // One shared buffer, overwritten by the next such call.
  static char other[48];
  std::snprintf(other, sizeof other, "mesh %u", mesh);
  return other;
}

}  // namespace mvl::app
