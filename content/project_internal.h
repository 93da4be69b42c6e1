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
  // Why the last settings load failed; empty after one that succeeded.
  std::string settings_error;
};

namespace mvl::project {

// Project text files are small: anything larger is a file that cannot be
// read, which a load reports and no save replaces unasked.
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

// What reading a project text file found: its whole text (a regular file
// of at most kMaxTextFile bytes); nothing at the path (or a folder, pipe or
// device, which hold no text); or a file there that cannot be read (too
// large, no permission, an I/O error), with the reason in `why` when given.
enum class TextRead { ok, missing, unreadable };
TextRead read_text(const std::string& path, std::string& out, std::string* why = nullptr);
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

enum class KeyfileResult { missing, ok, refused, unreadable };

// Reads a keyword file: missing when nothing is at the path; unreadable when
// something is there that cannot be read; refused when it has no significant
// line or the first one's word is not `keyword`; otherwise ok, with every
// later significant line handed to on_line. A failure's reason goes to `why`.
template <class OnLine>
KeyfileResult read_keyfile(const std::string& path, const char* keyword, OnLine on_line, std::string& why) {
  std::string text;
  switch (read_text(path, text, &why)) {
    case TextRead::missing: return KeyfileResult::missing;
    case TextRead::unreadable: return KeyfileResult::unreadable;
    case TextRead::ok: break;
  }
  keyfile::LineReader lines(text.data(), text.size());
  keyfile::Line line;
  if (!lines.next(&line)) {
    why = path + ": no setting in it";
    return KeyfileResult::refused;
  }
  if (line.key != keyword) {
    why = path + ": not a " + keyword + " file";
    return KeyfileResult::refused;
  }
  while (lines.next(&line)) on_line(line);
  return KeyfileResult::ok;
}

}  // namespace mvl::project
