// The project settings file "settings/project.txt": values that differ from
// the defaults, then the lines a newer build wrote, kept as found.
#include <cstring>

#include "content/project_internal.h"
#include "platform/mvl_numtext.h"

namespace mvl::project {

namespace {

// Turns a project's settings record into keyword text and back. Saving writes the values that
// differ from the defaults, followed by the lines held from the last load; loading sets the
// defaults, applies the known lines and holds the unknown ones in the project record. A load must
// therefore come before a save, or lines this build does not know are lost from the file. Saving
// also updates the project's scene path, while after a load the caller does that with
// resolve_scene.
constexpr const char* kSettingsMagic = "morvelan-project-settings";
// Names for the first four of sixteen slots; the others are empty by default.
constexpr const char* kDefaultTags[4] = {"Untagged", "Player", "MainCamera", "EditorOnly"};
constexpr const char* kDefaultLayers[4] = {"Default", "IgnoreRaycast", "Water", "UI"};

// Returns a string of its own, so one put call can use several results at once; each lives until
// that call ends.
std::string fstr(float v) {
  char buf[kFloatTextMax];
  const size_t n = float_to_text(v, buf, sizeof buf);
  return std::string(buf, n);
}

// NaN is never equal, so a NaN value is always written.
bool same(float a, float b) { return a == b; }

template <size_t N>
bool same_field(const char (&a)[N], const char (&b)[N]) {
  // All N bytes are compared, also those after the NUL. This works because set_field zeroes the
  // rest of a field; leftover bytes there would count as a difference, and the line would be
  // written needlessly.
  return std::memcmp(a, b, N) == 0;
}

template <size_t N>
std::string field_text(const char (&field)[N]) {
  return keyfile::clean_text(field, N);
}

// Each changed slot gets a line with its index, so the slots between need no lines. An emptied
// slot also differs from its default and gets a line, or the default name would return on the next
// load.
void put_names(std::string& text, const char* key, const char (&names)[16][32], const char (&defaults)[16][32]) {
  for (int i = 0; i < 16; ++i) {
    if (!same_field(names[i], defaults[i])) keyfile::put(text, "%s %d %s\n", key, i, field_text(names[i]).c_str());
  }
}

std::string settings_text(const mvl_project_settings& s, const std::vector<std::string>& held) {
  // The defaults come from the same function that loading starts with, so a value left out here
  // comes back unchanged.
  mvl_project_settings d;
  mvl_project_settings_default(&d);
  std::string text;
  keyfile::put(text, "%s %d\n", kSettingsMagic, 1);
  text += "# project settings - shared, belongs in version control\n";
  // One changed component writes all three, since the line holds a whole vector: changing only y
  // still writes x and z.
  if (!same(s.gravity.x, d.gravity.x) || !same(s.gravity.y, d.gravity.y) || !same(s.gravity.z, d.gravity.z)) {
    keyfile::put(text, "gravity %s %s %s\n", fstr(s.gravity.x).c_str(), fstr(s.gravity.y).c_str(),
                 fstr(s.gravity.z).c_str());
  }
  if (s.tick_hz != d.tick_hz) keyfile::put(text, "tick-hz %d\n", s.tick_hz);
  if (s.max_bodies != d.max_bodies) keyfile::put(text, "max-bodies %d\n", s.max_bodies);
  if (s.physics_backend != d.physics_backend) keyfile::put(text, "physics-backend %d\n", s.physics_backend);
  if (!same(s.friction, d.friction)) keyfile::put(text, "friction %s\n", fstr(s.friction).c_str());
  if (!same(s.restitution, d.restitution)) keyfile::put(text, "restitution %s\n", fstr(s.restitution).c_str());
  if (!same_field(s.app_name, d.app_name)) keyfile::put(text, "app-name %s\n", field_text(s.app_name).c_str());
  if (!same_field(s.default_scene, d.default_scene)) {
    keyfile::put(text, "default-scene %s\n", field_text(s.default_scene).c_str());
  }
  put_names(text, "tag", s.tags, d.tags);
  put_names(text, "layer", s.layers, d.layers);
  if (!held.empty()) {
    // Loading must not hold this line, or each save would add another; it starts with '#' and is
    // written afresh.
    text += "# written by a newer build, kept as found\n";
    // Raw, not through put: a held line may be longer than a formatted line
    // and may hold NULs, and must come back byte for byte.
    for (const std::string& line : held) {
      text += line;
      text += '\n';
    }
  }
  return text;
}

// A "tag" or "layer" line: the index, then the name. No digits: dropped; an
// index outside 0..15: kept for a build that knows it.
void read_name(const keyfile::Line& line, char (&names)[16][32], std::vector<std::string>& held) {
  int32_t index = 0;
  // The number of bytes read, not the index, shows whether there was a number: index 0 is a valid
  // slot.
  const size_t used = keyfile::leading_i32(line.value, &index);
  if (used == 0) return;
  if (index < 0 || index > 15) {
    // The raw line is held, so "tag 20 Boss" goes back into the file as it was found.
    held.emplace_back(line.raw);
    return;
  }
  // For "tag 5 Enemy" the index takes one byte, and the text after it names slot 5. A name longer
  // than 31 bytes is cut.
  set_field(names[index], sizeof names[index], keyfile::rest_of_line(line.value.substr(used)));
}

}  // namespace

}  // namespace mvl::project

using namespace mvl::project;

mvl_project_settings* mvl_project_settings_default(mvl_project_settings* s) {
  if (!s) return s;
  // Zeroing first leaves tags and layers 4 to 15 empty and makes the unused bytes equal, which the
  // comparison in saving relies on.
  std::memset(s, 0, sizeof *s);
  s->gravity = {0.0f, -9.81f, 0.0f};
  s->tick_hz = 60;
  s->max_bodies = 8192;
  s->physics_backend = 0;
  s->friction = 0.6f;
  s->restitution = 0.0f;
  set_field(s->app_name, sizeof s->app_name, "Untitled");
  set_field(s->default_scene, sizeof s->default_scene, "scenes/main.morvelan");
  for (int i = 0; i < 4; ++i) {
    set_field(s->tags[i], sizeof s->tags[i], kDefaultTags[i]);
    set_field(s->layers[i], sizeof s->layers[i], kDefaultLayers[i]);
  }
  return s;
}

// The project is not const because its scene path follows the saved settings.
int32_t mvl_project_settings_save(mvl_project* project, const mvl_project_settings* settings) {
  if (!project || !settings) return MVL_ERR_ARGUMENT;
  return or_on_no_memory<int32_t>(MVL_ERR_FILE, [&] {
    // The settings folder may have been deleted since the project was opened, so it is made again
    // if needed.
    if (!make_dirs(project->settings_dir)) return MVL_ERR_FILE;
    if (!write_text(project->settings_file, settings_text(*settings, project->held))) return MVL_ERR_FILE;
    // Only after the write succeeded, so a failed save leaves the old scene path in use.
    resolve_scene(*project, *settings);
    return MVL_OK;
  });
}

// Both the settings and the project's held lines are replaced, whatever the result. No file at all
// is a success with the defaults.
int32_t mvl_project_settings_load(mvl_project* project, mvl_project_settings* settings) {
  if (!project || !settings) return MVL_ERR_ARGUMENT;
  mvl_project_settings_default(settings);
  // Cleared first, or a second load would hold the same lines twice and the next save would write
  // them twice.
  project->held.clear();
  project->settings_error.clear();
  mvl_project_settings& s = *settings;
  std::vector<std::string>& held = project->held;
  // Declared outside the guarded call, so the reason is still there when the load has failed.
  std::string why;
  // A memory shortage while reading counts as unreadable, so it takes the same way out as a file
  // that cannot be read.
  const KeyfileResult result = or_on_no_memory(KeyfileResult::unreadable, [&] {
   return read_keyfile(project->settings_file, kSettingsMagic, [&](const mvl::keyfile::Line& line) {
    const std::string_view key = line.key;
    if (key == "gravity") {
      // Starts from the current gravity, so a component that parse_floats does not set keeps its
      // value.
      float g[3] = {s.gravity.x, s.gravity.y, s.gravity.z};
      mvl::keyfile::parse_floats(line.value, g, 3);
      s.gravity = {g[0], g[1], g[2]};
    } else if (key == "tick-hz") {
      mvl::keyfile::value_i32(line.value, &s.tick_hz);
    } else if (key == "max-bodies") {
      mvl::keyfile::value_i32(line.value, &s.max_bodies);
    } else if (key == "physics-backend") {
      mvl::keyfile::value_i32(line.value, &s.physics_backend);
    } else if (key == "friction") {
      mvl::keyfile::parse_floats(line.value, &s.friction, 1);
    } else if (key == "restitution") {
      mvl::keyfile::parse_floats(line.value, &s.restitution, 1);
    } else if (key == "app-name") {
      set_field(s.app_name, sizeof s.app_name, mvl::keyfile::rest_of_line(line.value));
    } else if (key == "default-scene") {
      set_field(s.default_scene, sizeof s.default_scene, mvl::keyfile::rest_of_line(line.value));
    } else if (key == "tag") {
      read_name(line, s.tags, held);
    } else if (key == "layer") {
      read_name(line, s.layers, held);
    } else {
      // Held in file order. Saving puts these lines after the known ones, so they may move within
      // the file but keep their order among themselves.
      held.emplace_back(line.raw);
    }
   }, why);
  });
  if (result == KeyfileResult::ok || result == KeyfileResult::missing) return MVL_OK;
  // What a failed load read is not kept: the record holds the defaults.
  mvl_project_settings_default(settings);
  project->held.clear();
  // Storing the reason can itself run out of memory. The text may then be missing, but the error
  // code is still returned.
  or_on_no_memory(0, [&] {
    // Unreadable and refused files both set a reason, so an empty one means that memory ran out.
    project->settings_error = why.empty() ? project->settings_file + ": too large for the memory left" : why;
    return 0;
  });
  return MVL_ERR_FILE;
}

// A null project gives "" here, unlike the path getters, which give null. The pointer holds until
// the next load or until the project is closed.
const char* mvl_project_settings_error(const mvl_project* project) {
  return project ? project->settings_error.c_str() : "";
}
