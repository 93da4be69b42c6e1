// The self-updater: SHA-256 digests, version comparison, the HTTPS fetch, the
// self-update of the running executable and the multi-file update of a folder.
//
// Builds are identified by their SHA-256 digest text (64 lowercase hexadecimal
// digits, compared case-sensitively); the version text is carried along for
// messages. The application host calls check, then stage or mark current, on
// its one detached update thread, and restart after it has shut down. The
// functions keep no state besides the process-wide fetch callback, which is
// set before any updater call starts.
//
// Every function returns 0 on success; -1 for bad arguments or a refused
// manifest or download, -3 for a file that cannot be written or moved, -6 for
// a fetch that failed or a staged file that is missing. Reasons go as short
// English texts into the caller's buffer (nothing when it is null or size 0).
//
//   mvl_self_update_info info;
//   char err[256];
//   if (mvl_self_update_check(MVL_UPDATE_MANIFEST_URL, exe, &info, err, sizeof err) == 0 &&
//       info.update_available && mvl_self_update_stage(&info, exe, err, sizeof err) == 0)
//     ... shut down, then mvl_self_update_restart(&info, exe, err, sizeof err);
#pragma once

#include <cstddef>
#include <cstdint>

// The update server's manifest: the one address the host passes to the check.
#define MVL_UPDATE_MANIFEST_URL "https://updates.morvelan.dev/api/version.json"

// ---- Digests and versions ---------------------------------------------------

// Digest of a memory range into `out` (64 lowercase hex digits and a NUL).
// A null `out` does nothing; null `data` or length 0 is the empty message.
void mvl_sha256_hex(const void* data, size_t length, char out[65]);

// Digest of a file's bytes, read in 64 KiB pieces. -1 when an argument is null,
// -6 when the file cannot be opened for reading (`out` is then untouched).
int mvl_sha256_file(const char* path, char out[65]);

// -1 when `a` is the lower version, 1 when higher, 0 when equal. Components are
// runs of decimal digits separated by any single other character; a position
// that does not start with a digit counts 0. Null counts as the empty text.
int mvl_version_compare(const char* a, const char* b);

// ---- Fetch -------------------------------------------------------------------

// Hands out the whole resource at `url` in a malloc buffer that the caller
// frees; nonzero means success.
typedef int (*mvl_update_fetch_fn)(const char* url, void** data, size_t* length, void* user);

// Installs a fetch callback for every later fetch of the process; null restores
// the built-in HTTPS client. Not synchronised with running fetches.
void mvl_update_set_fetch(mvl_update_fetch_fn callback, void* user);

// ---- Self-update of the executable -------------------------------------------

struct mvl_self_update_info {
  char version[32];          // manifest "version", cut to 31 characters
  char sha256[65];           // manifest "sha256", cut to 64 characters
  char url[512];             // resolved download URL
  uint64_t size;             // manifest "size"; 0 = not checked
  int32_t update_available;  // 1 when the manifest's build differs from the installed one
  int32_t sidecar_valid;     // 1 when the ".version" sidecar held a valid digest
};

// Fetches the manifest at `manifest_url` and compares its digest with the
// installed build's (the sidecar's when valid, else the executable's own).
// -1 for a null pointer (record untouched) or a refused manifest, -6 when the
// manifest cannot be fetched.
int mvl_self_update_check(const char* manifest_url, const char* exe_path, mvl_self_update_info* info,
                          char* error, size_t error_size);

// Downloads `info->url`, verifies its digest and size and writes it to the
// executable path + ".new". A refused or failed stage leaves no staged file.
// -1 for bad arguments or a refused download, -6 when it cannot be fetched,
// -3 when the staged file cannot be written.
int mvl_self_update_stage(const mvl_self_update_info* info, const char* exe_path, char* error,
                          size_t error_size);

// Records `hash` (exactly 64 characters) as the installed build's digest in the
// sidecar. -1 for bad arguments, -3 when it cannot be written.
int mvl_self_update_mark_current(const char* exe_path, const char* hash);

// Writes the restart script beside the executable and starts it detached; once
// the running program has ended it swaps the staged build in, records its
// digest and starts it. `info->sha256` must be 64 lowercase hex digits (-1
// otherwise, nothing written); -3 when the script cannot be written or started.
int mvl_self_update_restart(const mvl_self_update_info* info, const char* exe_path, char* error,
                            size_t error_size);

// ---- Multi-file update of a folder -------------------------------------------

#define MVL_UPDATE_MAX_FILES 16

struct mvl_update_file {
  char name[128];        // file name in the folder
  char sha256[65];       // its digest text, exactly 64 characters
  uint64_t size;         // its byte size; 0 = not checked
  int32_t needs_update;  // 1 when the installed file is missing or differs
};

struct mvl_update_info {
  char version[32];
  char base_url[256];
  mvl_update_file files[MVL_UPDATE_MAX_FILES];
  int32_t count;    // entries in use
  int32_t changed;  // entries whose needs_update is 1
  int32_t newer;    // 1 when the manifest's version is above the installed one
};

// Fetches the manifest and compares each listed file with the one in `folder`
// (null or empty: the current folder). -1 for a null `manifest_url` or `info`
// (record untouched) or a refused manifest, -6 when it cannot be fetched.
int mvl_update_check(const char* manifest_url, const char* installed_version, const char* folder,
                     mvl_update_info* info, char* error, size_t error_size);

// Downloads and verifies every changed file as "<name>.new"; the number staged,
// 0 on any failure (files staged before it stay on disk).
int mvl_update_download(const mvl_update_info* info, const char* folder, char* error, size_t error_size);

// Installs the staged copies; the running executable's file (`running_name`,
// or null) is moved aside to "<name>.old" instead of deleted. -1 for a null
// record, -6 when a staged file is missing (nothing moved), -3 when a move fails.
int mvl_update_commit(const mvl_update_info* info, const char* folder, const char* running_name, char* error,
                      size_t error_size);

// Deletes the files that an earlier commit moved aside ("*.old").
void mvl_update_sweep(const char* folder);
