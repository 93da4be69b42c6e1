// What the project, settings and preferences files share: the project record,
// path helpers with the target's separators, and the keyword-file reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "content/mvl_project.h"
#include "engine/mvl_keyfile.h"

struct mvl_project {
  std::string root;  // as given, without trailing separators
  std::string name;
  std::string scene_path;
  std::string asset_dir;
  std::string cache_dir;
  std::string settings_dir;
  std::string settings_file;
  // Lines of the settings file this build does not understand, byte for byte
  // as read (CR and NULs included, LF excluded), in file order.
  std::vector<std::string> held;
};

namespace mvl::project {

// Project text files are small; anything larger, or not a regular file, is
// treated as a file that cannot be opened.
inline constexpr uint64_t kMaxTextFile = 64ull << 20;

inline bool is_sep(char c) { return c == '/' || c == '\\'; }

// A copy without trailing separators; a one-byte path and a drive root such
// as "C:\" stay whole; null gives "".
std::string trim_sep(const char* path);
// a + b: the other piece when one is empty, directly after a trailing
// separator of a, else with '/' between.
std::string join(std::string_view a, std::string_view b);
// True when `path` is a folder afterwards (it was, or it was made).
bool make_dir(const std::string& path);
// Every missing folder along `path`; true when it is a folder at the end.
bool make_dirs(const std::string& path);
// The project's start scene from the settings' default scene.
void resolve_scene(mvl_project& project, const mvl_project_settings& settings);
void fill_paths(mvl_project& project);

// The whole file, when it is a regular file of at most kMaxTextFile bytes.
bool read_text(const std::string& path, std::string& out);
bool write_text(const std::string& path, const std::string& text);

// `text` into a fixed text field: cut to width - 1 bytes, the rest zero.
void set_field(char* field, size_t width, std::string_view text);

// Runs `body`; running out of memory gives `on_failure` instead, so no
// exception leaves the flat interface.
template <class R, class Body>
R or_on_no_memory(R on_failure, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return on_failure;
  }
}

enum class KeyfileResult { missing, ok, refused };

// Reads a keyword file: missing when it cannot be opened; refused when it has
// no significant line or the first one's word is not `keyword`; otherwise
// ok, with every later significant line handed to on_line.
template <class OnLine>
KeyfileResult read_keyfile(const std::string& path, const char* keyword, OnLine on_line) {
  std::string text;
  if (!read_text(path, text)) return KeyfileResult::missing;
  keyfile::LineReader lines(text.data(), text.size());
  keyfile::Line line;
  if (!lines.next(&line) || line.key != keyword) return KeyfileResult::refused;
  while (lines.next(&line)) on_line(line);
  return KeyfileResult::ok;
}

}  // namespace mvl::project
