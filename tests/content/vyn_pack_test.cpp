// Pack files: the writer's exact bytes, its walk and failures, the reader's
// checks on crafted bytes, and the listing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/content/vyn_test_support.h"

namespace {

namespace fs = std::filesystem;
using vyn_test::put;
using vyn_test::RawPack;

struct PackResult {
  int32_t code;
  std::string err;
};

PackResult pack(const std::string& out, const std::string& root) {
  char err[256];
  std::memset(err, 0, sizeof err);
  const int32_t code = vyn_pack_write(out.c_str(), root.c_str(), err, sizeof err);
  return {code, err};
}

// What the reader says about these bytes: "" when it accepts them.
std::string reader_verdict(const mvl_test::TempDir& dir, const std::vector<uint8_t>& bytes, vyn::Pack* out = nullptr) {
  const std::string path = dir.file("crafted.pack");
  mvl_test::write_bytes(path, bytes.data(), bytes.size());
  vyn::Pack local;
  vyn::Pack& p = out ? *out : local;
  if (!p.file.open_read(path.c_str())) return "cannot open";
  std::string error;
  return vyn::load_pack_index(&p, &error) ? "" : error;
}

std::vector<std::string> names_of(const std::string& pack_path) {
  const char* names[64];
  const uint32_t n = vyn_pack_list(pack_path.c_str(), names, 64);
  return std::vector<std::string>(names, names + std::min<uint32_t>(n, 64));
}

}  // namespace

TEST(PackWrite, TheTwoFilePackByteForByte) {
  mvl_test::TempDir dir;
  put(dir.path(), "root/a.glb", "AAA");
  put(dir.path(), "root/b/c.gltf", "CCCCC");
  const PackResult r = pack(dir.file("out.pack"), dir.file("root"));
  ASSERT_EQ(r.code, 0) << r.err;

  std::vector<uint8_t> want;
  mvl::ByteWriter w(want);
  w.bytes("VYNPACK1", 8);
  w.u32le(1);
  w.u32le(2);
  w.u64le(104);  // name table offset
  w.u64le(13);   // name table size
  w.u64le(117);  // data start
  w.u64le(0x65ee2ea304c6aee3ull);  // a.glb, the smaller id, first
  w.u64le(117);
  w.u64le(3);
  w.u32le(0);
  w.u32le(5);
  w.u64le(0xbce1348690c4e224ull);  // b/c.gltf
  w.u64le(120);
  w.u64le(5);
  w.u32le(5);
  w.u32le(8);
  w.bytes("a.glbb/c.gltf", 13);
  w.bytes("AAACCCCC", 8);
  ASSERT_EQ(want.size(), 125u);
  EXPECT_EQ(mvl_test::read_bytes(dir.file("out.pack")), want);
  EXPECT_EQ(vyn_id_from_path("a.glb"), 0x65ee2ea304c6aee3ull);
  EXPECT_FALSE(mvl_test::has_temporary(dir.file("out.pack")));

  // Writing again replaces the pack.
  put(dir.path(), "root/a.glb", "AAAA");
  ASSERT_EQ(pack(dir.file("out.pack"), dir.file("root")).code, 0);
  EXPECT_EQ(fs::file_size(dir.file("out.pack")), 126u);
}

TEST(PackWrite, WalksEveryFileDepthFirstAndSkipsLinks) {
  mvl_test::TempDir dir;
  const std::string root = dir.file("root");
  put(root, ".git/objects/ab/cdef", "git object");
  put(root, "deep/1/2/3/4/5/6/7/8/9/10/leaf.bin", "leaf");
  put(root, "top.txt", "top");
  put(dir.path(), "outside/secret.txt", "not ours");
  // A loop of links and links leaving the root: none of them is followed
  // (where the system makes links at all).
  if (mvl_test::make_symlink(".", root + "/loop")) {
    ASSERT_TRUE(mvl_test::make_symlink("../outside", root + "/away"));
    ASSERT_TRUE(mvl_test::make_symlink("../outside/secret.txt", root + "/secret.txt"));
  }
  ASSERT_EQ(pack(dir.file("out.pack"), root).code, 0);
  EXPECT_EQ(names_of(dir.file("out.pack")),
            (std::vector<std::string>{".git/objects/ab/cdef", "deep/1/2/3/4/5/6/7/8/9/10/leaf.bin", "top.txt"}));
}

TEST(PackWrite, LargeFilesCopyInChunksAndReadBack) {
  mvl_test::TempDir dir;
  std::string big(1048576 + 1, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 131 + (i >> 12));
  put(dir.file("root"), "big.bin", big);
  put(dir.file("root"), "small.bin", "s");
  ASSERT_EQ(pack(dir.file("out.pack"), dir.file("root")).code, 0);
  vyn_registry* r = vyn_test::make_registry();
  ASSERT_EQ(vyn_mount_pack(r, dir.file("out.pack").c_str(), 0), 0);
  std::string back(big.size(), '\0');
  EXPECT_EQ(vyn_read_file(r, "big.bin", back.data(), back.size()), big.size());
  EXPECT_TRUE(back == big);
  vyn_destroy(r);
}

TEST(PackWrite, Failures) {
  mvl_test::TempDir dir;
  fs::create_directories(dir.file("empty/sub/sub"));
  PackResult r = pack(dir.file("out.pack"), dir.file("empty"));
  EXPECT_EQ(r.code, -4);
  EXPECT_EQ(r.err, "no files found under the root directory");
  EXPECT_EQ(pack(dir.file("out.pack"), dir.file("missing")).err, "no files found under the root directory");
  EXPECT_FALSE(fs::exists(dir.file("out.pack")));

  // "x:a" loses its drive prefix and becomes "a": two files, one id (where
  // a file name may hold a colon at all: not on Windows).
  put(dir.path(), "clash/a", "1");
  if (!mvl_test::on_windows()) {
    put(dir.path(), "clash/x:a", "2");
    r = pack(dir.file("out.pack"), dir.file("clash"));
    EXPECT_EQ(r.code, -4);
    EXPECT_EQ(r.err, "two files hash to the same id - rename one of them");
    EXPECT_FALSE(fs::exists(dir.file("out.pack")));
  }

  put(dir.path(), "root/a.txt", "data");
  r = pack(dir.file("no/such/folder/out.pack"), dir.file("root"));
  EXPECT_EQ(r.code, -4);
  EXPECT_EQ(r.err, "cannot create the output file");

  // A folder in the way of the output: the rename fails, nothing is left.
  put(dir.path(), "taken/inside", "x");
  r = pack(dir.file("taken"), dir.file("root"));
  EXPECT_EQ(r.code, -4);
  EXPECT_EQ(r.err, "rename failed");
  EXPECT_FALSE(fs::exists(dir.file("taken.tmp")));
  EXPECT_EQ(mvl_test::read_text(dir.file("taken/inside")), "x");

  if (mvl_test::FileSizeLimit::available()) {
    {
      mvl_test::FileSizeLimit limit(64);  // the header alone is 40 + 32 + 5 bytes
      r = pack(dir.file("out.pack"), dir.file("root"));
    }
    EXPECT_EQ(r.code, -4);
    EXPECT_EQ(r.err, "write failed");
    EXPECT_FALSE(fs::exists(dir.file("out.pack")));
    EXPECT_FALSE(fs::exists(dir.file("out.pack.tmp")));
  }

  char err[4];
  EXPECT_EQ(vyn_pack_write(dir.file("o.pack").c_str(), dir.file("empty").c_str(), err, sizeof err), -4);
  EXPECT_STREQ(err, "no ");  // cut to the buffer
  EXPECT_EQ(vyn_pack_write(nullptr, dir.file("root").c_str(), nullptr, 0), -1);
  EXPECT_EQ(vyn_pack_write(dir.file("o.pack").c_str(), nullptr, nullptr, 0), -1);
  EXPECT_EQ(vyn_pack_write(dir.file("o.pack").c_str(), dir.file("empty").c_str(), nullptr, 0), -4);
}

TEST(PackRead, EachCheckOnCraftedBytes) {
  mvl_test::TempDir dir;
  auto good = [] {
    RawPack p;
    p.add("a.glb", "AAA");
    p.add("b/c.gltf", "CCCCC");
    p.place();
    return p;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* verdict;
  };
  std::vector<Case> cases;
  cases.push_back({"good", good().bytes(), ""});
  std::vector<uint8_t> short_header = good().bytes();
  short_header.resize(39);
  cases.push_back({"39 bytes", short_header, "truncated header"});
  cases.push_back({"nothing", {}, "truncated header"});
  RawPack p = good();
  p.magic ^= 1;
  cases.push_back({"magic", p.bytes(), "not a pack file"});
  p = good();
  p.version = 2;
  cases.push_back({"version 2", p.bytes(), "pack is newer than this build"});
  p = good();
  p.version = 0;
  cases.push_back({"version 0", p.bytes(), ""});
  std::vector<uint8_t> cut_index = good().bytes();
  cut_index.resize(40 + 32 + 31);
  cases.push_back({"index cut", cut_index, "truncated index"});
  RawPack huge_count;
  huge_count.count = 0xFFFFFFFFu;
  huge_count.count_override = true;
  cases.push_back({"count 0xFFFFFFFF in 40 bytes", huge_count.bytes(), "truncated index"});
  p = good();
  p.names_size = 14;
  p.data.clear();
  cases.push_back({"name table one past the end", p.bytes(), "truncated name table"});
  p = good();
  p.names_size = uint64_t(1) << 40;
  cases.push_back({"2^40-byte name table", p.bytes(), "truncated name table"});
  p = good();
  p.names_offset = ~uint64_t(0) - 4;  // offset + size wraps around
  cases.push_back({"name table offset wrapping", p.bytes(), "truncated name table"});
  p = good();
  std::swap(p.entries[0].id, p.entries[1].id);
  cases.push_back({"ids descending", p.bytes(), "index is not sorted"});
  p = good();
  p.entries[1].id = p.entries[0].id;
  cases.push_back({"equal ids", p.bytes(), ""});
  p = good();
  p.entries[1].name_length = 9;  // 5 + 9 = 14, one beyond 13
  cases.push_back({"name one byte beyond", p.bytes(), "name table entry out of range"});
  p = good();
  p.entries[1].name_offset = 0xFFFFFFFFu;  // no 32-bit wrap
  cases.push_back({"name offset 2^32 - 1", p.bytes(), "name table entry out of range"});
  RawPack empty;
  cases.push_back({"no entries", empty.bytes(), ""});

  for (const Case& c : cases) {
    vyn::Pack read;
    EXPECT_EQ(reader_verdict(dir, c.bytes, &read), c.verdict) << c.what;
    if (*c.verdict) {
      // Nothing was sized from a field the file cannot back.
      EXPECT_EQ(read.index.capacity() * sizeof(vyn::PackEntry) <= c.bytes.size(), true) << c.what;
      EXPECT_LE(read.names.capacity(), c.bytes.size() + 15) << c.what;
    }
  }
}

TEST(PackRead, FifoIsRefusedWithoutWaiting) {
  mvl_test::TempDir dir;
  const std::string fifo = dir.file("p.pack");
  if (!mvl_test::make_fifo(fifo)) GTEST_SKIP() << "no FIFOs on this system";
  vyn::Pack p;
  EXPECT_FALSE(p.file.open_read(fifo.c_str()));
  EXPECT_EQ(vyn_pack_list(fifo.c_str(), nullptr, 0), 0u);
}

TEST(PackList, SortedNamesUpToMax) {
  mvl_test::TempDir dir;
  put(dir.path(), "root/zeta.txt", "z");
  put(dir.path(), "root/Alpha.txt", "a");
  put(dir.path(), "root/mid/beta.txt", "b");
  ASSERT_EQ(pack(dir.file("out.pack"), dir.file("root")).code, 0);
  const char* first[2] = {nullptr, nullptr};
  EXPECT_EQ(vyn_pack_list(dir.file("out.pack").c_str(), first, 1), 3u);
  ASSERT_NE(first[0], nullptr);
  EXPECT_STREQ(first[0], "Alpha.txt");  // upper case before lower
  EXPECT_EQ(first[1], nullptr);
  EXPECT_EQ(names_of(dir.file("out.pack")), (std::vector<std::string>{"Alpha.txt", "mid/beta.txt", "zeta.txt"}));
  EXPECT_EQ(vyn_pack_list(dir.file("out.pack").c_str(), nullptr, 5), 3u);

  // A refused pack leaves the previous list as it was.
  const char* keep[1];
  vyn_pack_list(dir.file("out.pack").c_str(), keep, 1);
  mvl_test::write_text(dir.file("bad.pack"), "not a pack at all, but forty bytes long.");
  EXPECT_EQ(vyn_pack_list(dir.file("bad.pack").c_str(), first, 1), 0u);
  EXPECT_STREQ(keep[0], "Alpha.txt");
  EXPECT_EQ(vyn_pack_list(nullptr, first, 1), 0u);
  EXPECT_EQ(vyn_pack_list(dir.file("missing.pack").c_str(), first, 1), 0u);
}

TEST(PackList, NamesThatShareTheirBytesCannotListMoreThanTheFileHolds) {
  // Every entry may name the same bytes of the name table, so a small pack
  // could make a listing of any size: 4,096 entries naming one whole 64 KiB
  // table would list 256 MiB from a 192 KiB file.
  mvl_test::TempDir dir;
  auto overlapping = [](uint32_t entries, uint32_t name_size) {
    RawPack p;
    p.names.assign(name_size, 'a');
    for (uint32_t i = 0; i < entries; ++i) p.entries.push_back({7, 0, 0, 0, name_size});
    return p;
  };
  ASSERT_TRUE(vyn_test::write_pack(dir.file("huge.pack"), overlapping(4096, 64 << 10)));
  const char* first[1] = {nullptr};
  EXPECT_EQ(vyn_pack_list(dir.file("huge.pack").c_str(), first, 1), 0u);
  EXPECT_EQ(first[0], nullptr);

  // Names sharing bytes within what the file holds still list, and the
  // refused pack still mounts: only its listing is refused.
  ASSERT_TRUE(vyn_test::write_pack(dir.file("small.pack"), overlapping(3, 4)));
  EXPECT_EQ(vyn_pack_list(dir.file("small.pack").c_str(), first, 1), 3u);
  EXPECT_STREQ(first[0], "aaaa");
  vyn_registry* r = vyn_test::make_registry();
  EXPECT_EQ(vyn_mount_pack(r, dir.file("huge.pack").c_str(), 0), 0);
  vyn_destroy(r);
}
