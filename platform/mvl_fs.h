// File services of our platform layer: the few calls the modules need from the
// system's file API (kernel32 on Windows, POSIX elsewhere). Everything is
// synchronous and thread-safe in the sense of the underlying calls; no state is
// kept between calls. Every path follows the target's rules: '\' separates
// its parts as '/' does.
//
//   std::vector<uint8_t> bytes;
//   if (mvl::platform::read_file("scene.txt", 256u << 20, bytes) == mvl::platform::ReadStatus::ok) ...
//   if (!mvl::platform::write_file_atomic("scene.txt", text.data(), text.size())) ...
//   mvl::platform::FileStatus st;
//   if (mvl::platform::file_status("assets\\a.glb", &st) && st.kind == mvl::platform::FileKind::regular) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mvl::platform {

// Replaces `path` with `size` bytes: they go to a temporary file of its own
// beside the target ("<path>.tmp." and random characters, created exclusively
// and never through a link), are flushed to disk, and the temporary file is
// renamed over the target, which keeps its permissions (a new file gets 0644).
// A reader sees the old content or the new, whole; two saves of one path at
// once leave one of the two. On any failure the temporary file is removed and
// the previous content of `path` is untouched.
bool write_file_atomic(const char* path, const void* data, size_t size);

// Creates `path` with `size` bytes only when nothing is there: the bytes go
// to a temporary file beside it, flushed, which is then linked into place,
// never over an existing file (or link), so a reader sees no file or the
// whole one. False when something is at `path` or on any failure, which
// leaves nothing behind.
bool write_file_new(const char* path, const void* data, size_t size);

enum class ReadStatus {
  ok,
  cannot_open,  // missing, or no permission
  not_regular,  // a folder, pipe or device: never read, so nothing can block
  too_large,    // larger than the caller's bound
  read_error,   // the read stopped short
  out_of_memory,  // no room for the content
};

// Reads a whole regular file of at most `max_size` bytes into `out` (replaced).
// `out` is cleared on any failure.
ReadStatus read_file(const char* path, uint64_t max_size, std::vector<uint8_t>& out);

// True when `path` names an existing regular file.
bool is_regular_file(const char* path);

// --- Open files -----------------------------------------------------------
// One open regular file, read or written in place with 64-bit positions.
// Folders, pipes and devices are
// refused at open, so a read never waits on a writer. Not shared between
// threads without a lock of the caller's.
//
//   mvl::platform::File f;
//   uint64_t n = 0;
//   if (f.open_read("a.pack") && f.size(&n) && f.seek(40) && f.read(buf, 32) == 32) ...
class File {
 public:
  File() = default;
  ~File() { close(); }
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = kClosed; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // An existing regular file, for reading from its start. On failure `why`
  // (when given) says cannot_open, or not_regular for a folder, pipe or device.
  bool open_read(const char* path, ReadStatus* why = nullptr);
  // Creates `path`, or truncates the regular file there, for writing; never
  // writes through a symbolic link at `path`.
  bool create(const char* path);
  bool is_open() const { return fd_ != kClosed; }
  // False when the system reports that written data was lost; closed either way.
  bool close();

  // Moves to `offset` bytes from the start (past the end is allowed).
  bool seek(uint64_t offset);
  // The file's current length.
  bool size(uint64_t* out) const;
  // Reads up to `n` bytes from the position; fewer only at the end or on an error.
  size_t read(void* dst, size_t n);
  // Writes all `n` bytes at the position; false on any shortfall.
  bool write(const void* src, size_t n);
  // Pushes everything written so far to the storage device.
  bool flush();

 private:
  // A descriptor on POSIX, a HANDLE on Windows (whose invalid value is -1 too).
  static constexpr intptr_t kClosed = -1;
  intptr_t fd_ = kClosed;
};

// --- Entries: status, folders, listing, removal ---------------------------
// What the project code, the virtual file system and the asset browser need
// from the system's attribute queries, directory calls and listings.

enum class FileKind : uint8_t {
  regular,
  directory,
  link,   // only reported when links are not followed
  other,  // pipe, device, socket
};

struct FileStatus {
  FileKind kind = FileKind::other;
  uint64_t size = 0;   // bytes (a link's own size when it is not followed)
  int64_t mtime = 0;   // last modification, whole seconds since 1970-01-01 UTC
};

// The status of `path`; false when nothing is there or it cannot be queried.
// Following links, a link reports what it names (a dangling link is missing);
// otherwise the link itself, as FileKind::link.
bool file_status(const char* path, FileStatus* out, bool follow_links = true);

// An existing folder, links followed.
bool is_directory(const char* path);

// Anything at all is at `path`, a dangling link included.
bool path_exists(const char* path);

// Creates one folder. False when anything is already there or the parent is
// missing: callers that accept an existing folder check for it themselves.
bool make_folder(const char* path);

// Removes a folder only when it is empty.
bool remove_folder(const char* path);

// Removes a file (or a link, never what it names); false for a folder or when
// nothing was there.
bool remove_file(const char* path);

// Moves `from` to `to`, replacing an existing file at `to`.
bool move_file_replace(const char* from, const char* to);

// The names directly in folder `path`, without "." and "..", in the order the
// system lists them (no order is promised). False, with `names` empty, when
// the folder cannot be read.
bool list_folder(const char* path, std::vector<std::string>& names);

// What a path names on its file system. Two paths name one file exactly when
// their identities are equal, whatever their spelling, symbolic links on the
// way or hard links to it.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};
// False when the path names nothing that can be looked at.
bool file_identity(const char* path, FileId* out);

// True when `path` names something that exists and lies inside `folder`
// (or is the folder), both taken as the system finds them: every symbolic
// link on the way followed, "." and ".." resolved. A link inside the folder
// that names something outside it is outside. False when either cannot be
// resolved.
bool lies_within(const char* folder, const char* path);

}  // namespace mvl::platform
