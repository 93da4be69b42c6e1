#include "update/mvl_update.h"
#include "update/update_internal.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/mvl_fs.h"

namespace mvl::update {

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

Sha256::Sha256()
    : h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      buf_{} {}

void Sha256::block(const uint8_t* p) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
  }
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
  h_[5] += f;
  h_[6] += g;
  h_[7] += h;
}

void Sha256::add(const void* data, size_t length) {
  if (!data || length == 0) return;
  const auto* p = static_cast<const uint8_t*>(data);
  total_ += length;
  if (used_ > 0) {
    const size_t take = length < 64 - used_ ? length : 64 - used_;
    std::memcpy(buf_ + used_, p, take);
    used_ += take;
    p += take;
    length -= take;
    if (used_ < 64) return;
    block(buf_);
    used_ = 0;
  }
  for (; length >= 64; p += 64, length -= 64) block(p);
  std::memcpy(buf_, p, length);
  used_ = length;
}

void Sha256::final_hex(char out[65]) {
  const uint64_t bits = total_ * 8;
  buf_[used_++] = 0x80;
  if (used_ > 56) {
    std::memset(buf_ + used_, 0, 64 - used_);
    block(buf_);
    used_ = 0;
  }
  std::memset(buf_ + used_, 0, 56 - used_);
  for (int i = 0; i < 8; ++i) buf_[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  block(buf_);
  used_ = 0;
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) out[8 * i + j] = kHex[(h_[i] >> (28 - 4 * j)) & 0xF];
  }
  out[64] = '\0';
}

}  // namespace mvl::update

void mvl_sha256_hex(const void* data, size_t length, char out[65]) {
  if (!out) return;
  mvl::update::Sha256 s;
  s.add(data, length);
  s.final_hex(out);
}

int mvl_sha256_file(const char* path, char out[65]) {
  if (!path || !out) return -1;
  // Only regular files: a folder or a pipe is not a build to hash.
  if (!mvl::platform::is_regular_file(path)) return -6;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return -6;
  mvl::update::Sha256 s;
  std::vector<unsigned char> piece(65536);
  for (;;) {
    const size_t n = std::fread(piece.data(), 1, piece.size(), f);
    if (n == 0) break;  // the end, or a read error, ends the input
    s.add(piece.data(), n);
  }
  std::fclose(f);
  s.final_hex(out);
  return 0;
}

namespace {

// One component: the run of digits at `p` (none: the value 0). Compared as
// decimal numbers of any length, so long runs never overflow.
struct Component {
  const char* digits;  // first significant digit
  size_t length;       // significant digits (0 for the value 0)
};

Component read_component(const char*& p) {
  while (*p == '0') ++p;
  Component c{p, 0};
  while (p[c.length] >= '0' && p[c.length] <= '9') ++c.length;
  p += c.length;
  return c;
}

}  // namespace

int mvl_version_compare(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  while (*a || *b) {
    const Component ca = read_component(a);
    const Component cb = read_component(b);
    if (ca.length != cb.length) return ca.length < cb.length ? -1 : 1;
    const int d = std::memcmp(ca.digits, cb.digits, ca.length);
    if (d != 0) return d < 0 ? -1 : 1;
    if (*a) ++a;
    if (*b) ++b;
  }
  return 0;
}
