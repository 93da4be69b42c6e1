// SHA-256 (FIPS 180-4). Blocks are compressed by the x86 SHA extensions when
// the CPU has them, else by AVX2 and BMI2 code where those exist, else by
// portable code with every round written out. The x86 code is compiled for
// its instructions alone (target attributes on its functions), so the rest of
// the file runs on any CPU, and it is only called after CPUID has said the
// instructions exist.
#include "update/mvl_update.h"
#include "update/update_internal.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/mvl_fs.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define MVL_SHA_EXTENSIONS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace mvl::update {

namespace {

alignas(16) constexpr uint32_t kRound[64] = {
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

inline uint32_t load32be(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A block's result: its working variables added into the state.
inline void add_to_state(uint32_t state[8], uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f,
                         uint32_t g, uint32_t h) {
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// One round. The eight working variables are never moved: each round names
// them in rotated order, so what was h becomes the new a by name alone. The
// schedule keeps only the last 16 words, W[i] written over W[i - 16].
#define MVL_SHA_ROUND(a, b, c, d, e, f, g, h, i)                                                    \
  do {                                                                                             \
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + kRound[i] + \
                        w[(i) & 15];                                                               \
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) | (c & (a | b)));       \
    d += t1;                                                                                       \
    h = t1 + t2;                                                                                   \
  } while (0)

#define MVL_SHA_SCHEDULE(i)                                                                        \
  do {                                                                                             \
    const uint32_t w15 = w[((i) - 15) & 15], w2 = w[((i) - 2) & 15];                               \
    w[(i) & 15] += (rotr(w15, 7) ^ rotr(w15, 18) ^ (w15 >> 3)) + w[((i) - 7) & 15] +               \
                   (rotr(w2, 17) ^ rotr(w2, 19) ^ (w2 >> 10));                                      \
  } while (0)

#define MVL_SHA_EIGHT(i)                             \
  MVL_SHA_ROUND(a, b, c, d, e, f, g, h, (i) + 0);    \
  MVL_SHA_ROUND(h, a, b, c, d, e, f, g, (i) + 1);    \
  MVL_SHA_ROUND(g, h, a, b, c, d, e, f, (i) + 2);    \
  MVL_SHA_ROUND(f, g, h, a, b, c, d, e, (i) + 3);    \
  MVL_SHA_ROUND(e, f, g, h, a, b, c, d, (i) + 4);    \
  MVL_SHA_ROUND(d, e, f, g, h, a, b, c, (i) + 5);    \
  MVL_SHA_ROUND(c, d, e, f, g, h, a, b, (i) + 6);    \
  MVL_SHA_ROUND(b, c, d, e, f, g, h, a, (i) + 7)

#define MVL_SHA_SCHEDULE_EIGHT(i) \
  MVL_SHA_SCHEDULE((i) + 0);      \
  MVL_SHA_SCHEDULE((i) + 1);      \
  MVL_SHA_SCHEDULE((i) + 2);      \
  MVL_SHA_SCHEDULE((i) + 3);      \
  MVL_SHA_SCHEDULE((i) + 4);      \
  MVL_SHA_SCHEDULE((i) + 5);      \
  MVL_SHA_SCHEDULE((i) + 6);      \
  MVL_SHA_SCHEDULE((i) + 7)

void compress_portable(uint32_t state[8], const uint8_t* p, size_t count) {
  for (; count > 0; --count, p += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load32be(p + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    MVL_SHA_EIGHT(0);
    MVL_SHA_EIGHT(8);
    for (int i = 16; i < 64; i += 16) {
      MVL_SHA_SCHEDULE_EIGHT(i);
      MVL_SHA_EIGHT(i);
      MVL_SHA_SCHEDULE_EIGHT(i + 8);
      MVL_SHA_EIGHT(i + 8);
    }
    add_to_state(state, a, b, c, d, e, f, g, h);
  }
}

#undef MVL_SHA_SCHEDULE_EIGHT
#undef MVL_SHA_EIGHT
#undef MVL_SHA_SCHEDULE
#undef MVL_SHA_ROUND

#if defined(MVL_SHA_EXTENSIONS)

// The SHA extensions keep the state as the pairs ABEF and CDGH; each
// sha256rnds2 does two rounds, the message words already added to their
// round constants, and sha256msg1/msg2 extend the schedule four words at a
// time.
__attribute__((target("sha,sse4.1"))) void compress_extensions(uint32_t state[8], const uint8_t* p, size_t count) {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; count > 0; --count, p += 64) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    _mm_prefetch(reinterpret_cast<const char*>(p + 1024), _MM_HINT_T0);  // the rounds outpace the prefetcher
    __m128i m[4];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      __m128i words;
      if (i < 4) {
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byte_swap);
      } else {
        const __m128i early = _mm_sha256msg1_epu32(m[i & 3], m[(i + 1) & 3]);  // W[t-16] + s0(W[t-15])
        const __m128i seven_back = _mm_alignr_epi8(m[(i + 3) & 3], m[(i + 2) & 3], 4);
        words = _mm_sha256msg2_epu32(_mm_add_epi32(early, seven_back), m[(i + 3) & 3]);  // + s1(W[t-2])
      }
      m[i & 3] = words;
      __m128i k = _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * i)));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
      k = _mm_shuffle_epi32(k, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

// Without the SHA extensions: the message schedule of two blocks at once in
// the two halves of AVX2 registers, each word already added to its round
// constant, and the rounds in scalar code built for BMI2, whose rorx rotates
// without the moves a two-operand rotate needs. The schedule of a pair is
// computed four words at a time between the first block's rounds, so the
// vector units work while the scalar ones do; the second block's rounds then
// read the stored words. An odd last block goes through as both halves.
inline __attribute__((target("avx2,bmi2"), always_inline)) __m256i sigma0_x8(__m256i x) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi32(x, 3), _mm256_srli_epi32(x, 7)),
                       _mm256_xor_si256(_mm256_srli_epi32(x, 18), _mm256_slli_epi32(x, 14))),
      _mm256_slli_epi32(x, 25));
}

inline __attribute__((target("avx2,bmi2"), always_inline)) __m256i sigma1_x8(__m256i x) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi32(x, 10), _mm256_srli_epi32(x, 17)),
                       _mm256_xor_si256(_mm256_srli_epi32(x, 19), _mm256_slli_epi32(x, 13))),
      _mm256_slli_epi32(x, 15));
}

// Words t..t+3 of both blocks from the sixteen before them (x0 oldest).
inline __attribute__((target("avx2,bmi2"), always_inline)) __m256i schedule_x8(__m256i x0, __m256i x1, __m256i x2,
                                                                              __m256i x3) {
  const __m256i w15 = _mm256_alignr_epi8(x1, x0, 4);  // W[t-15..t-12]
  const __m256i w7 = _mm256_alignr_epi8(x3, x2, 4);   // W[t-7..t-4]
  __m256i w = _mm256_add_epi32(_mm256_add_epi32(x0, sigma0_x8(w15)), w7);
  // s1 of W[t-2], W[t-1] completes the first two words, whose s1 completes the last two.
  const __m256i zero = _mm256_setzero_si256();
  w = _mm256_add_epi32(w, _mm256_blend_epi32(zero, sigma1_x8(_mm256_shuffle_epi32(x3, 0xEE)), 0x33));
  return _mm256_add_epi32(w, _mm256_blend_epi32(zero, sigma1_x8(_mm256_shuffle_epi32(w, 0x44)), 0xCC));
}

// A round whose message word already holds its constant. Maj is b ^ ((a ^ b)
// & (b ^ c)), and this round's a ^ b is the next round's b ^ c.
#define MVL_SHA_ROUND_WK(a, b, c, d, e, f, g, h, wk)                                              \
  do {                                                                                           \
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + (g ^ (e & (f ^ g))) + (wk); \
    const uint32_t ab = a ^ b;                                                                   \
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + (b ^ (ab & bc));              \
    bc = ab;                                                                                     \
    d += t1;                                                                                     \
    h = t1 + t2;                                                                                 \
  } while (0)

#define MVL_SHA_EIGHT_WK(wk)                              \
  MVL_SHA_ROUND_WK(a, b, c, d, e, f, g, h, (wk)[0]);      \
  MVL_SHA_ROUND_WK(h, a, b, c, d, e, f, g, (wk)[1]);      \
  MVL_SHA_ROUND_WK(g, h, a, b, c, d, e, f, (wk)[2]);      \
  MVL_SHA_ROUND_WK(f, g, h, a, b, c, d, e, (wk)[3]);      \
  MVL_SHA_ROUND_WK(e, f, g, h, a, b, c, d, (wk)[8]);      \
  MVL_SHA_ROUND_WK(d, e, f, g, h, a, b, c, (wk)[9]);      \
  MVL_SHA_ROUND_WK(c, d, e, f, g, h, a, b, (wk)[10]);     \
  MVL_SHA_ROUND_WK(b, c, d, e, f, g, h, a, (wk)[11])

// The words as the rounds read them: loaded one at a time from memory,
// which costs no arithmetic unit, where the compiler would otherwise keep
// them in vector registers and take each out with a two-operation extract,
// on the units the rounds need.
inline const uint32_t* stored(const uint32_t* words) {
  __asm__("" : "+r"(words) : : "memory");
  return words;
}

__attribute__((target("avx2,bmi2"))) void compress_vector(uint32_t state[8], const uint8_t* p, size_t count) {
  const __m256i byte_swap = _mm256_broadcastsi128_si256(_mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll));
  // Words 4g..4g+3 of the first block at wk[8g], of the second at wk[8g + 4].
  alignas(32) uint32_t wk[128];
  for (; count > 0; count -= count >= 2 ? 2 : 1, p += 128) {
    const uint8_t* second = count >= 2 ? p + 64 : p;
    __m256i x[4];
    for (int i = 0; i < 4; ++i) {
      const __m256i words = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 16 * i)), 1);
      x[i] = _mm256_shuffle_epi8(words, byte_swap);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    uint32_t bc = b ^ c;
#pragma GCC unroll 8
    for (int group = 0; group < 16; group += 2) {
      for (int k = 0; k < 2; ++k) {
        const int at = group + k;
        if (at >= 4) {
          const __m256i next = schedule_x8(x[at & 3], x[(at + 1) & 3], x[(at + 2) & 3], x[(at + 3) & 3]);
          x[at & 3] = next;
        }
        const __m256i constants =
            _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * at)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(wk + 8 * at), _mm256_add_epi32(x[at & 3], constants));
      }
      MVL_SHA_EIGHT_WK(stored(wk) + 8 * group);
    }
    add_to_state(state, a, b, c, d, e, f, g, h);
    if (count < 2) break;
    a = state[0], b = state[1], c = state[2], d = state[3];
    e = state[4], f = state[5], g = state[6], h = state[7];
    bc = b ^ c;
#pragma GCC unroll 8
    for (int group = 0; group < 16; group += 2) {
      MVL_SHA_EIGHT_WK(stored(wk) + 8 * group + 4);
    }
    add_to_state(state, a, b, c, d, e, f, g, h);
  }
}

#undef MVL_SHA_EIGHT_WK
#undef MVL_SHA_ROUND_WK

// CPUID leaf 7 EBX bit 29 says SHA; the shuffles and the blend need SSSE3 and
// SSE4.1 (leaf 1 ECX bits 9 and 19). These use only the XMM registers, whose
// state every x86-64 operating system saves.
bool cpu_has_extensions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx >> 9) & 1u, sse41 = (ecx >> 19) & 1u;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return ssse3 && sse41 && ((ebx >> 29) & 1u);
}

// AVX2 (leaf 7 EBX bit 5) and BMI2 (bit 8), and YMM registers the operating
// system saves: AVX and OSXSAVE (leaf 1 ECX bits 28 and 27), then XCR0 with
// the SSE and AVX state bits set.
bool cpu_has_vector() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  if (!((ecx >> 27) & 1u) || !((ecx >> 28) & 1u)) return false;
  unsigned xcr0 = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  if ((xcr0 & 6u) != 6u) return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return ((ebx >> 5) & 1u) && ((ebx >> 8) & 1u);
}

#else

bool cpu_has_extensions() { return false; }
bool cpu_has_vector() { return false; }

#endif

std::atomic<Sha256Path> g_forced{Sha256Path::best};

using Compress = void (*)(uint32_t*, const uint8_t*, size_t);

Compress compress_for_this_cpu() {
#if defined(MVL_SHA_EXTENSIONS)
  static const bool extensions = cpu_has_extensions();
  static const bool vector = cpu_has_vector();
  const Sha256Path forced = g_forced.load(std::memory_order_relaxed);
  if (extensions && (forced == Sha256Path::best || forced == Sha256Path::extensions)) return compress_extensions;
  if (vector && forced != Sha256Path::portable) return compress_vector;
#endif
  return compress_portable;
}

}  // namespace

bool sha256_path_available(Sha256Path path) {
  switch (path) {
    case Sha256Path::extensions: return cpu_has_extensions();
    case Sha256Path::vector: return cpu_has_vector();
    case Sha256Path::best:
    case Sha256Path::portable: return true;
  }
  return false;
}

void sha256_force_path(Sha256Path path) { g_forced.store(path, std::memory_order_relaxed); }

Sha256::Sha256()
    : h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19},
      buf_{} {}

void Sha256::blocks(const uint8_t* p, size_t count) { compress_for_this_cpu()(h_, p, count); }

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
    blocks(buf_, 1);
    used_ = 0;
  }
  if (length >= 64) {
    blocks(p, length / 64);
    p += length / 64 * 64;
    length %= 64;
  }
  std::memcpy(buf_, p, length);
  used_ = length;
}

void Sha256::final_hex(char out[65]) {
  const uint64_t bits = total_ * 8;
  buf_[used_++] = 0x80;
  if (used_ > 56) {
    std::memset(buf_ + used_, 0, 64 - used_);
    blocks(buf_, 1);
    used_ = 0;
  }
  std::memset(buf_ + used_, 0, 56 - used_);
  for (int i = 0; i < 8; ++i) buf_[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  blocks(buf_, 1);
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
  // Whole mebibytes, read past stdio's own buffer straight into ours.
  std::vector<unsigned char> piece(size_t(1) << 20);
  std::setvbuf(f, nullptr, _IONBF, 0);
  for (;;) {
    const size_t n = std::fread(piece.data(), 1, piece.size(), f);
    if (n == 0) break;  // the end, or a read error, ends the input
    s.add(piece.data(), n);
  }
  std::fclose(f);
  s.final_hex(out);
  return 0;
}
