// Pack files: one-file archives of an asset folder, mounted read-only by the
// virtual file system (vyn_vfs.h). A pack is a 40-byte header, an index of
// 32-byte entries sorted by path id, the table of their normalised names, and
// the files' bytes back to back; little-endian, no padding:
//
//   header  "VYNPACK1", u32 version 1, u32 count, u64 name table offset
//           (40 + 32 count), u64 name table size, u64 data start
//   entry   u64 id, u64 data offset, u64 size, u32 name offset, u32 name length
//
// Packs are outside input: the reader checks every size against the file
// before it allocates. The writer and the reader keep no shared state;
// vyn_pack_list refills one process-wide name list, so it is for one thread.
//
//   char err[256];
//   if (vyn_pack_write("game.pack", "project/assets", err, sizeof err) != 0) puts(err);
//   const char* first[8];
//   uint32_t n = vyn_pack_list("game.pack", first, 8);  // names sorted byte-wise
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mvl_fs.h"

// Packs every regular file under the folder `root` (depth first, each folder
// in byte order, dot names included, symbolic links skipped) into `out_path`,
// replacing a file there. 0; -1 for a null path; -4 with the reason in `err`
// ("no files found under the root directory", "two files hash to the same id
// - rename one of them", "cannot create the output file", "write failed",
// "rename failed"). A failure leaves `out_path` untouched and no temporary file.
int32_t vyn_pack_write(const char* out_path, const char* root, char* err, size_t err_size);
// The number of entries of the pack at `pack_path`, 0 when it cannot be read
// or its names together would take more bytes than the pack file holds.
// With `out` and `max` given, the first min(count, max) names sorted byte-wise
// go to `out`; they stay valid until the next call.
uint32_t vyn_pack_list(const char* pack_path, const char** out, uint32_t max);

// --- Inside the asset storage library -------------------------------------

namespace vyn {

// "VYNPACK1" read as one little-endian u64.
inline constexpr uint64_t PACK_MAGIC = 0x314B4341504E5956ull;
inline constexpr uint32_t PACK_VERSION = 1;
inline constexpr uint64_t PACK_HEADER_SIZE = 40;
inline constexpr uint64_t PACK_ENTRY_SIZE = 32;

struct PackEntry {
  uint64_t id = 0;
  uint64_t data_offset = 0;  // from the start of the file
  uint64_t size = 0;
  uint32_t name_offset = 0;  // inside the name table
  uint32_t name_length = 0;
};

// An open pack. Shared by its registry and every read that resolved to it,
// so unmounting while a read is in flight frees nothing under that read.
struct Pack {
  std::string path;  // as given to the mount
  std::vector<PackEntry> index;
  std::string names;  // the whole name table
  mvl::platform::File file;
  std::mutex mutex;  // around each seek and read of `file`
};

// Reads and checks the header, index and name table from `pack->file`, which
// stands at its start. False with the reason in `error` (when given):
// "truncated header", "not a pack file", "pack is newer than this build",
// "truncated index", "truncated name table", "index is not sorted",
// "name table entry out of range".
bool load_pack_index(Pack* pack, std::string* error);

// The entry names of the pack at `pack_path`, sorted byte-wise, into `names`;
// false, with `names` untouched, when the pack cannot be read or its names
// together would take more bytes than the file holds. May throw bad_alloc.
bool list_pack_names(const char* pack_path, std::vector<std::string>& names);

}  // namespace vyn
