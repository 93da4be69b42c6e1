/*
 * Checks SHA-256 over memory, pieces and files, and the ordering of version strings. The hash
 * tests run once per compression path: the fixture pins a path before the body and puts back the
 * default choice afterwards. Expected digests come from published vectors, from a reference
 * implementation, or from hashing the same bytes in one call, so the later tests lean on the
 * one-call form that the earlier ones check. The refusal and version tests take no path parameter.
 */
#include "update/mvl_update.h"
#include "update/update_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/reference_sha256.h"
#include "tests/support/test_support.h"

namespace {

// The length goes along with the pointer, so zero bytes inside the message are hashed too. The
// buffer holds 64 hex digits and the terminator that the conversion to a string relies on.
std::string hex_of(const std::string& bytes) {
  char out[65];
  mvl_sha256_hex(bytes.data(), bytes.size(), out);
  return out;
}

using mvl::update::Sha256Path;

// Runs a test body once per compression path: the SHA extensions and the AVX2
// code (where this CPU has them) and the portable code.
class Sha256Paths : public ::testing::TestWithParam<Sha256Path> {
 protected:
  void SetUp() override {
    // The skip returns from here before a path is forced, and the test body does not run.
    if (!mvl::update::sha256_path_available(GetParam())) GTEST_SKIP() << "this CPU cannot run that path";
    mvl::update::sha256_force_path(GetParam());
  }
  // The forced path outlives the fixture object, so without this reset later tests would run on
  // whichever path came last.
  void TearDown() override { mvl::update::sha256_force_path(Sha256Path::best); }
};
INSTANTIATE_TEST_SUITE_P(Sha256, Sha256Paths,
                         ::testing::Values(Sha256Path::extensions, Sha256Path::vector, Sha256Path::portable),
                         [](const ::testing::TestParamInfo<Sha256Path>& info) {
                           // Test names must be unique within the suite: a new path without its
                           // own case would also be called "Portable" and clash.
                           switch (info.param) {
                             case Sha256Path::extensions: return "Extensions";
                             case Sha256Path::vector: return "Vector";
                             default: return "Portable";
                           }
                         });

TEST_P(Sha256Paths, StandardVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  // The lengths exercise the padding: 56 bytes plus the marker byte and 8 length bytes make 65,
  // one more than a block, so a second block is needed. The million bytes fill exactly 15625
  // blocks, leaving the padding a block of its own.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_of(c.message), c.digest) << c.message.size() << " bytes";

  char out[65];
  mvl_sha256_hex(nullptr, 12, out);  // null data is the empty message
  EXPECT_STREQ(out, cases[0].digest);
  mvl_sha256_hex("abc", 3, nullptr);  // a null out does nothing
}

TEST_P(Sha256Paths, EveryLengthToThreeHundredAndAround64KiBLikeTheReference) {
  std::vector<unsigned char> data(4 * 65536 + 300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t k : {1u, 2u, 4u}) {
    // The smallest length is 65536 - 65 = 65471 and the largest 262144 + 65 = 262209, which stays
    // inside the buffer.
    for (int d : {-65, -64, -56, -55, -1, 0, 1, 55, 56, 63, 64, 65}) lengths.push_back(size_t(long(k) * 65536 + d));
  }
  for (size_t n : lengths) {
    char fast[65], ref[65];
    mvl_sha256_hex(data.data(), n, fast);
    mvl_ref::sha256_hex(data.data(), n, ref);
    ASSERT_STREQ(fast, ref) << n << " bytes";
  }
}

TEST_P(Sha256Paths, PiecesOfAnySizeHashLikeOneRange) {
  std::string data(1000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
  const std::string whole = hex_of(data);
  for (size_t piece : {1u, 55u, 56u, 63u, 64u, 65u, 127u, 999u}) {
    mvl::update::Sha256 s;
    // The last piece is cut to what is left: with pieces of 65, fifteen cover 975 bytes and the
    // sixteenth has 25.
    for (size_t at = 0; at < data.size(); at += piece) s.add(data.data() + at, std::min(piece, data.size() - at));
    char out[65];
    s.final_hex(out);
    EXPECT_EQ(out, whole) << "pieces of " << piece;
  }
  // Lengths around the padding boundary (55, 56, 64 bytes) differ from each other.
  EXPECT_NE(hex_of(std::string(55, 'x')), hex_of(std::string(56, 'x')));
}

TEST_P(Sha256Paths, FilesHashLikeTheSameBytesInMemory) {
  mvl_test::TempDir dir;
  for (size_t size : {0u, 65535u, 65536u, 65537u, 200000u, 1048575u, 1048576u, 1048577u, 2100000u}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
    const std::string path = dir.file("f" + std::to_string(size));
    ASSERT_TRUE(mvl_test::write_bytes(path, bytes.data(), bytes.size()));
    char out[65];
    // Must stop on failure, since the buffer would then be compared without having been filled.
    ASSERT_EQ(mvl_sha256_file(path.c_str(), out), 0);
    EXPECT_EQ(out, hex_of(bytes)) << size;
  }
}

TEST(Sha256, FileRefusals) {
  mvl_test::TempDir dir;
  char out[65] = "untouched";
  EXPECT_EQ(mvl_sha256_file(dir.file("missing").c_str(), out), -6);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(mvl_sha256_file(dir.path().c_str(), out), -6);  // a folder is no file
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(mvl_sha256_file(nullptr, out), -1);
  // The file was never created, yet -1 is expected rather than -6: the null argument takes
  // precedence over the missing file.
  EXPECT_EQ(mvl_sha256_file(dir.file("x").c_str(), nullptr), -1);
}

TEST(VersionCompare, Table) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  // Missing components count as zero, leading zeros do not matter, and null equals the empty
  // string.
  const Case cases[] = {
      {"1.2.10", "1.2.9", 1},
      {"1.10", "1.9", 1},
      {"1.2", "1.2.0", 0},
      {"1.0", "1", 0},
      {"1.2a", "1.2b", 0},
      {"v1.2", "1.2", -1},
      {"1..2", "1.2", -1},
      {nullptr, "", 0},
      {nullptr, "0", 0},
      {"", "0.0.0", 0},
      {"2", "10", -1},
      {"1-2", "1.2", 0},
      {"007", "7", 0},
      {"99999999999999999999999999.1", "99999999999999999999999998.9", 1},  // longer than 64 bits
      {"1.2.3", "1.2.3.1", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mvl_version_compare(c.a, c.b), c.result) << (c.a ? c.a : "null") << " vs " << c.b;
    // Swapping the arguments must flip the sign, so each row also checks the opposite order.
    EXPECT_EQ(mvl_version_compare(c.b, c.a), -c.result) << c.b << " vs " << (c.a ? c.a : "null");
  }
}

}  // namespace
