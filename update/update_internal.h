// What the updater's files share: the streaming digest, the one fetch, and the
// small text helpers of both manifests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mvljson {
struct Value;
class Document;
}

namespace mvl::update {

// Streaming SHA-256 (FIPS 180-4). Blocks go through the CPU's SHA
// extensions where it has them, else through portable code; both give the
// same digests.
class Sha256 {
 public:
  Sha256();
  void add(const void* data, size_t length);
  // Pads, compresses the last block and writes 64 lowercase hex digits and a NUL.
  void final_hex(char out[65]);

 private:
  void blocks(const uint8_t* p, size_t count);  // `count` whole 64-byte blocks

  uint32_t h_[8];
  uint64_t total_ = 0;  // message length in bytes
  uint8_t buf_[64];
  size_t used_ = 0;
};

// The ways a digest compresses its blocks, fastest first.
enum class Sha256Path { best, extensions, vector, portable };
// True when this CPU can run `path`.
bool sha256_path_available(Sha256Path path);
// Makes every digest use `path` where the CPU can run it, else the best path
// it can (for tests and benchmarks of each path); `best` returns to the
// fastest. Process-wide.
void sha256_force_path(Sha256Path path);

// Timeouts the callers pass to fetch, in milliseconds (0: the platform's).
inline constexpr uint32_t kManifestTimeoutMs = 3000;
inline constexpr uint32_t kDownloadTimeoutMs = 60000;

// The one way the updater downloads: the installed callback, else the built-in
// HTTPS client. `*data` (malloc, released with free) and `*length` are set on
// success; on failure "cannot fetch <url>" goes into the error buffer.
// Returns nonzero on success.
int fetch(const char* url, void** data, size_t* length, char* error, size_t error_size, uint32_t timeout_ms);

// Fetches and parses a manifest whose root must be an object: 0 with `doc`
// parsed; -6 when it cannot be fetched, -1 when it is not JSON or its root is
// not an object, each with its message.
int fetch_manifest(const char* url, uint32_t timeout_ms, mvljson::Document& doc, char* error, size_t error_size);

// Copies `text` into `out` of `size` bytes, cut to size - 1, NUL-terminated.
void copy_text(char* out, size_t size, const char* text);

// Manifest look-ups: the first member with the key decides and a value of the
// wrong kind counts as missing. copy_str writes "" then; number gives null.
void copy_str(const mvljson::Value* object, const char* key, char* out, size_t size);
const mvljson::Value* number_at(const mvljson::Value* object, const char* key);

// A JSON number as a byte size: truncated toward zero; negative numbers, NaN
// and values past 64 bits become the largest size, which no download matches.
uint64_t to_size(double number);

// True when `text` is exactly 64 lowercase hexadecimal digits.
bool is_digest(const char* text);

}  // namespace mvl::update

#include <string>

namespace mvl::update {

// Files beside the executable.
std::string sidecar_path(const char* exe_path);
// Reads and validates the sidecar: true with its 64 digits in `out`.
bool sidecar_read(const char* exe_path, char out[65]);
// The download URL of manifest text `url` found at `manifest_url`, cut to 511.
std::string resolve_url(const char* manifest_url, const char* url);

// The restart script for cmd.exe, ten CR LF lines. False (and `out` empty)
// when a path holds a byte that its quoting cannot carry, or `hash` is not a
// digest.
bool restart_batch_text(const char* exe_path, const char* hash, std::string& out);
// The same steps as a POSIX shell script: it first waits for process `pid` to
// end, since a running file can be replaced here at once, and gives the staged
// file its run permission before the swap; `script_path` deletes itself.
bool restart_shell_text(const char* exe_path, const char* hash, long pid, const char* script_path,
                        std::string& out);

}  // namespace mvl::update
