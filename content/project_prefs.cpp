// The user's preferences file "prefs.txt": this machine only, never shared.
// Unknown keys are dropped, unlike the project settings.
#include <cstring>

#include "content/project_internal.h"
#include "platform/mvl_numtext.h"
#include "platform/mvl_paths.h"

namespace mvl::project {

namespace {

// Keeps one user's preferences in a keyword file outside any project. Saving writes the values
// that differ from the defaults; loading starts from the defaults and lets each known line replace
// one value, so a line that is absent means the default. Both find the file through prefs_file and
// refuse a path that is too long. The last path and the last load error live in static buffers
// shared by all callers, so calls from several threads need a lock outside.
constexpr const char* kPrefsMagic = "morvelan-prefs";
// Counts the closing NUL, so the longest usable path is 511 bytes.
constexpr size_t kPathBuffer = 512;

// mvl_prefs_path hands out this buffer, and its next call overwrites the text.
char g_prefs_path[kPathBuffer];
char g_prefs_error[kPathBuffer + 64];  // why the last load failed; "" after one that succeeded

// The first of MVL_PREFS_DIR, the per-user settings folder's "morvelan",
// USERPROFILE's "AppData\Roaming\morvelan" and "." that applies.
std::string prefs_folder() {
  // An empty value counts as not set and the next place is tried. This folder is used as given,
  // without "morvelan" added.
  std::string v = platform::env_value("MVL_PREFS_DIR");
  if (!v.empty()) return trim_sep(v.c_str());
  v = platform::user_config_folder();
  if (!v.empty()) return join(trim_sep(v.c_str()), "morvelan");
  v = platform::env_value("USERPROFILE");
  if (!v.empty()) return join(join(trim_sep(v.c_str()), "AppData\\Roaming"), "morvelan");
  return ".";
}

std::string prefs_file() { return join(prefs_folder(), "prefs.txt"); }

void put_float(std::string& text, const char* key, float v, float def) {
  if (v == def) return;  // NaN differs, so it is written
  char buf[kFloatTextMax];
  float_to_text(v, buf, sizeof buf);
  keyfile::put(text, "%s %s\n", key, buf);
}

// The path is checked and its folders are made before any text is built, so a failure there leaves
// an existing file untouched.
int32_t save_prefs(const mvl_prefs& p) {
  // A path the 512-byte buffer cannot hold would be a different, cut path.
  const std::string path = prefs_file();
  if (path.size() >= kPathBuffer) return MVL_ERR_FILE;
  const size_t sep = path.find_last_of("/\\");
  // For "./prefs.txt" the folder is ".". A separator at position 0, as in "/prefs.txt", would give
  // an empty folder name, which make_dirs refuses, so the root is taken as present.
  if (sep != std::string::npos && sep > 0 && !make_dirs(path.substr(0, sep))) return MVL_ERR_FILE;

  mvl_prefs d;
  mvl_prefs_default(&d);
  std::string text;
  mvl::keyfile::put(text, "%s %d\n", kPrefsMagic, 1);
  text += "# this machine only - never commit this file\n";
  put_float(text, "ui-scale", p.ui_scale, d.ui_scale);
  // A value equal to its default is left out, so a build with another default will apply its own.
  if (p.theme != d.theme) mvl::keyfile::put(text, "theme %d\n", p.theme);
  put_float(text, "cam-speed", p.cam_speed, d.cam_speed);
  put_float(text, "gizmo-px", p.gizmo_px, d.gizmo_px);
  put_float(text, "snap-translate", p.snap_translate, d.snap_translate);
  put_float(text, "snap-rotate", p.snap_rotate, d.snap_rotate);
  if (p.autosave != d.autosave) mvl::keyfile::put(text, "autosave %d\n", p.autosave);
  // The default is empty, so the first byte alone tells whether there is a path to write.
  if (p.last_project[0]) {
    mvl::keyfile::put(text, "last-project %s\n",
                      mvl::keyfile::clean_text(p.last_project, sizeof p.last_project).c_str());
  }
  return write_text(path, text) ? MVL_OK : MVL_ERR_FILE;
}

// Changes only the fields whose lines are found; the caller sets the defaults before and restores
// them after a failure.
int32_t load_prefs(mvl_prefs& p) {
  const std::string path = prefs_file();
  // The same limit as in saving, so both work on the same file or both refuse.
  if (path.size() >= kPathBuffer) {
    set_field(g_prefs_error, sizeof g_prefs_error, "the preferences path is longer than 511 bytes");
    return MVL_ERR_FILE;
  }
  std::string why;
  // A key that matches no branch is passed over, and the next save then leaves it out.
  const KeyfileResult result = read_keyfile(path, kPrefsMagic, [&](const mvl::keyfile::Line& line) {
    const std::string_view key = line.key;
    if (key == "ui-scale") {
      mvl::keyfile::parse_floats(line.value, &p.ui_scale, 1);
    } else if (key == "theme") {
      mvl::keyfile::value_i32(line.value, &p.theme);
    } else if (key == "cam-speed") {
      mvl::keyfile::parse_floats(line.value, &p.cam_speed, 1);
    } else if (key == "gizmo-px") {
      mvl::keyfile::parse_floats(line.value, &p.gizmo_px, 1);
    } else if (key == "snap-translate") {
      mvl::keyfile::parse_floats(line.value, &p.snap_translate, 1);
    } else if (key == "snap-rotate") {
      mvl::keyfile::parse_floats(line.value, &p.snap_rotate, 1);
    } else if (key == "autosave") {
      mvl::keyfile::value_i32(line.value, &p.autosave);
    } else if (key == "last-project") {
      set_field(p.last_project, sizeof p.last_project, mvl::keyfile::rest_of_line(line.value));
    }
  }, why);
  // No file is the normal first start: the defaults stand and no error is set.
  if (result == KeyfileResult::ok || result == KeyfileResult::missing) return MVL_OK;
  set_field(g_prefs_error, sizeof g_prefs_error, why);
  return MVL_ERR_FILE;
}

}  // namespace

}  // namespace mvl::project

using namespace mvl::project;

const char* mvl_prefs_path() {
  // Running out of memory gives "". A path over 511 bytes is shown cut, while loading and saving
  // refuse it.
  set_field(g_prefs_path, sizeof g_prefs_path, or_on_no_memory(std::string(), prefs_file));
  return g_prefs_path;
}

mvl_prefs* mvl_prefs_default(mvl_prefs* p) {
  if (!p) return p;
  // Clears last_project too, which has no other default.
  std::memset(p, 0, sizeof *p);
  p->ui_scale = 1.0f;
  p->theme = 0;
  p->cam_speed = 6.0f;
  p->gizmo_px = 80.0f;
  p->snap_translate = 0.0f;
  p->snap_rotate = 15.0f;
  p->autosave = 300;
  return p;
}

int32_t mvl_prefs_save(const mvl_prefs* p) {
  if (!p) return MVL_ERR_ARGUMENT;
  return or_on_no_memory<int32_t>(MVL_ERR_FILE, [&] { return save_prefs(*p); });
}

int32_t mvl_prefs_load(mvl_prefs* p) {
  if (!p) return MVL_ERR_ARGUMENT;
  mvl_prefs_default(p);
  // Emptied before loading, because an empty text after a failure is how a memory shortage is
  // recognised below.
  g_prefs_error[0] = '\0';
  const int32_t result = or_on_no_memory<int32_t>(MVL_ERR_FILE, [&] { return load_prefs(*p); });
  if (result != MVL_OK) {
    // load_prefs sets a reason for the failures it returns itself; only an exception cut short by
    // or_on_no_memory leaves none.
    if (!g_prefs_error[0]) set_field(g_prefs_error, sizeof g_prefs_error, "the preferences are too large for the memory left");
    mvl_prefs_default(p);  // what a failed load read is not kept
  }
  return result;
}

// Never null. The text belongs to this module and changes with the next load.
const char* mvl_prefs_error() { return g_prefs_error; }
