// Helpers shared by the test suites: private temporary folders and the folder
// where tests leave pictures for a person to look at.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mvl_test {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Sets or unsets environment variables for one test and puts every one it
// touched back as it was when it goes out of scope. On Windows an empty
// value unsets, as the system knows no empty variables.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // value null: unset.
  void set(const char* name, const char* value);

 private:
  struct Saved {
    std::string name;
    bool was_set;
    std::string value;
  };
  std::vector<Saved> saved_;
};

// Writes beyond `bytes` fail (EFBIG, SIGXFSZ ignored) while it lives, for
// root as for anyone: the way to make a save fail part way. Not every system
// has it (Windows does not): a test that needs it skips where it is not
// available().
class FileSizeLimit {
 public:
  static bool available();
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  uint64_t saved_cur_ = 0;
  void (*old_handler_)(int) = nullptr;
};

// Fixtures not every system can make: false where it cannot (Windows has no
// FIFOs, and its symbolic links need a privilege), so the test leaves out the
// case that needs one. A symbolic link holds `target` as it is.
bool make_symlink(const std::string& target, const std::string& link);
bool make_fifo(const std::string& path);
// A folder (its parent must exist); false when anything is there already.
bool make_folder(const std::string& path);
// Sets a file's modification time to `seconds` since 1970.
bool set_mtime(const std::string& path, int64_t seconds);

// True in the Windows build: for the few expectations that differ because
// the system's rules do (where files live, what a path may hold).
bool on_windows();

// Bytes the C library's heap hands out at the moment (the sanitizer's count
// under ASan); 0 where it cannot be measured.
size_t heap_in_use();

// The folder for test artefacts (pictures): $MVL_TEST_OUTPUT, else
// "morvelan-test-output" in the system's temporary folder. Created when
// missing.
std::string output_dir();

// The lines of a text, each without its LF; a last line without LF is left
// out (a line still being written).
std::vector<std::string> lines_of(const std::string& text);

// Whole-file helpers for fixtures.
bool write_bytes(const std::string& path, const void* data, size_t size);
bool write_text(const std::string& path, const std::string& text);

// The parts joined into one string. Out of line on purpose: GCC 12 at -O2
// inlines `std::string(...) + "..."` into a move of the short-string buffer
// and warns, wrongly, that the copy leaves the object's bounds.
std::string concat(std::initializer_list<std::string_view> parts);
std::vector<uint8_t> read_bytes(const std::string& path);
std::string read_text(const std::string& path);

// Leaves a coverage picture (one byte per pixel, top row first) in the test
// output folder as a binary PGM named `name`.
bool write_pgm(const std::string& name, const uint8_t* pixels, int width, int height);

// True when a temporary file of a save of `path` ("<path>.tmp" and anything
// after it, in the same folder) exists.
bool has_temporary(const std::string& path);

}  // namespace mvl_test
