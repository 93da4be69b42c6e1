// The container, the buffers and the accessor reads: GLB recognition and
// chunks, data uris, percent-decoding, the reader, views, accessors with
// their conversions and limits, and the disk reader's refusal of paths that
// leave the model's folder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "content/gltf_internal.h"
#include "tests/content/gltf_test_support.h"
#include "tests/support/test_support.h"

// The largest single allocation since the last reset, so a test can show
// that a refused accessor never sized anything from its count.
namespace {
// Works as a high-water mark: it only rises until a test stores 0 again. It is atomic because the
// operators below serve the whole program, including threads a library may start.
std::atomic<size_t> g_largest_allocation{0};
void* counted_alloc(size_t size) {
  size_t seen = g_largest_allocation.load(std::memory_order_relaxed);
  // A failed exchange loads the current mark into seen, so the loop ends either when this size is
  // stored or when another thread has stored one at least as large.
  while (size > seen && !g_largest_allocation.compare_exchange_weak(seen, size)) {
  }
  // malloc(0) may return null, while operator new must return a usable pointer even for size 0.
  // Asking for one byte keeps null meaning that memory has run out.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Replacement operators must stand in the global namespace, outside the unnamed ones. They take
// over plain new for the whole test program, so the vectors inside the loader are measured too.
// Memory taken with malloc directly is not seen.
void* operator new(size_t size) { return counted_alloc(size); }
void* operator new[](size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The sized forms ignore the size and go to free like the others, since the memory came from
// malloc whichever form of delete the compiler picks.
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using gltf_test::Bin;
using gltf_test::Recorder;
using mvl::gltf::Loader;

// A loader that has opened a file and loaded its buffers.
struct Opened {
  // The order of these members matters. They are destroyed from last to first, so the loader goes
  // before the file bytes, the message buffer and the recorder it was given.
  Recorder rec;
  char err[256] = "";
  std::vector<uint8_t> file;
  std::unique_ptr<Loader> loader;
  bool ok = false;
};

std::unique_ptr<Opened> open(const std::vector<uint8_t>& file, mvl_gltf_reader reader = nullptr,
                             void* user = nullptr) {
  // Held on the heap so that err keeps its address when the object is handed back: the loader has
  // a pointer to it and writes later messages there, which the tests read after further calls.
  auto o = std::make_unique<Opened>();
  o->file = file;
  o->loader = std::make_unique<Loader>(Recorder::kCalls, o->rec.renderer(), reader, user, o->err, sizeof o->err);
  // Buffers are loaded only if the container opened. When either step fails, ok stays false and
  // err holds the reason.
  o->ok = o->loader->open(o->file.data(), o->file.size()) && o->loader->load_buffers();
  return o;
}

// The JSON goes in with one binary chunk, so a buffer written as {} in the tests below stands for
// the bytes of bin.
std::unique_ptr<Opened> open_glb(const std::string& json, const Bin& bin) {
  return open(gltf_test::glb(json, &bin.bytes));
}

std::string import_error(const std::vector<uint8_t>& bytes) {
  Recorder rec;
  std::string error;
  mvl_model* m = gltf_test::import(rec, bytes, &error);
  // An import that succeeds against expectation comes back as the word "imported", which matches
  // none of the expected messages and so fails the comparison readably. The model is freed while
  // its recorder is still alive.
  if (m) {
    mvl_model_free(m);
    return "imported";
  }
  return error;
}

// Builds 12 header bytes with the total length left at 0, then 8 bytes of chunk length and type,
// 20 in all. The result is then cut or filled with spaces to total: 13 keeps one byte of the chunk
// header, 19 lacks its last byte, and 40 leaves 20 bytes of content for a chunk that claims 100.
std::vector<uint8_t> glb_header(uint32_t first_length, uint32_t first_type, size_t total) {
  std::vector<uint8_t> out = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0, 0};
  mvl::ByteWriter w(out);
  w.u32le(first_length);
  w.u32le(first_type);
  out.resize(total, ' ');
  return out;
}

TEST(GltfContainer, RefusalsCarryTheirMessages) {
  const Bin four = Bin().f32({1.0f});
  std::vector<uint8_t> only_bin = gltf_test::glb("{}", &four.bytes);
  only_bin.erase(only_bin.begin() + 12, only_bin.begin() + 24);  // drop the JSON chunk "{}  "
  std::vector<uint8_t> second_truncated = gltf_test::glb("{}", &four.bytes);
  // The binary chunk still claims 4 bytes but only 3 are left.
  second_truncated.pop_back();
  std::vector<uint8_t> json4 = glb_header(4, 0x4E4F534Au, 24);
  // The content starts at byte 20, after the file header and the chunk header. The array is cut
  // off where the chunk ends, hence the error at byte 4, counted from the start of the JSON and
  // not of the file.
  std::memcpy(&json4[20], "[1,2", 4);
  // A file of exactly 12 bytes is taken for JSON text despite its magic, so the parser stops at
  // the letter g. With one byte more it is treated as a GLB, as the 13-byte case shows.
  std::vector<uint8_t> twelve = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 12, 0, 0, 0};

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  const Case cases[] = {
      {"nothing", {}, "no renderer or no bytes"},
      {"12-byte glTF is JSON", twelve, "JSON: unexpected character at byte 0"},
      {"13 bytes", glb_header(0, 0, 13), "GLB without a JSON chunk"},
      {"19 bytes", glb_header(0, 0, 19), "GLB without a JSON chunk"},
      {"first chunk too long", glb_header(100, 0x4E4F534Au, 40), "truncated GLB chunk"},
      {"second chunk cut", second_truncated, "truncated GLB chunk"},
      {"binary chunk only", only_bin, "GLB without a JSON chunk"},
      {"4-byte JSON chunk", json4, "JSON: unterminated array at byte 4"},
      {"root array", gltf_test::bytes_of("[]"), "glTF root is not an object"},
      {"data uri without comma", gltf_test::bytes_of(R"({"buffers":[{"uri":"data:abc"}]})"), "malformed data uri"},
      {"uri-less buffer in JSON", gltf_test::bytes_of(R"({"buffers":[{"byteLength":4}]})"),
       "buffer without uri and no GLB binary chunk"},
      {"external buffer, no reader", gltf_test::bytes_of(R"({"buffers":[{"uri":"a.bin"}]})"),
       "cannot read external buffer"},
  };
  for (const Case& c : cases) EXPECT_EQ(import_error(c.bytes), c.error) << c.name;
}

TEST(GltfContainer, ChunksInAnyOrderAndTheLastOfATypeCounts) {
  const Bin bin = Bin().u8({7, 8, 9, 10});
  const std::string json = R"({"buffers":[{"byteLength":4}]})";
  // The same two chunks are written in both orders and must give the same buffer.
  for (bool bin_first : {false, true}) {
    auto o = open(gltf_test::glb(json, &bin.bytes, bin_first));
    ASSERT_TRUE(o->ok) << o->err;
    ASSERT_EQ(o->loader->buffers.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(o->loader->buffers[0].data, o->loader->buffers[0].data + 4), bin.bytes);
  }
  // A second JSON chunk replaces the first; 7 trailing bytes end the list.
  std::vector<uint8_t> file = gltf_test::glb("[]", nullptr);
  // Appends behind the finished file. The first chunk holds "[]", which alone would be refused as
  // a root that is not an object, so success shows that the later chunk was used.
  mvl::ByteWriter w(file);
  w.u32le(4);
  w.u32le(0x4E4F534Au);
  w.bytes("{}  ", 4);
  // Seven bytes cannot hold an 8-byte chunk header, so they are passed over and not reported as a
  // truncated chunk.
  w.bytes("1234567", 7);
  auto o = open(file);
  EXPECT_TRUE(o->ok) << o->err;
}

TEST(GltfContainer, DataUrisDecodeAfterTheFirstComma) {
  struct Case {
    const char* uri;
    std::vector<uint8_t> bytes;
  };
  // Each character gives 6 bits: A, A, E, C are 0, 0, 4, 2, together 24 bits that split into the
  // bytes 0, 1, 2. The content is decoded as base64 even where the uri does not say so, and "="
  // ends it. In "y,AAEC" the letters y, A, A, E give C8 00 04, and the 6 bits of the last C are
  // dropped.
  const Case cases[] = {
      {"data:application/octet-stream;base64,AAEC", {0, 1, 2}},
      {"data:application/octet-stream;base64,AA\\r\\nE\\nC", {0, 1, 2}},
      {"data:,AAEC=AAEC", {0, 1, 2}},
      {"data:x,y,AAEC", {0xC8, 0x00, 0x04}},  // "y,AAEC": the second comma is skipped
      {"data:,/w", {0xFF}},                   // four bits left over are dropped
      {"data:,", {}},
  };
  for (const Case& c : cases) {
    // The uri is pasted into JSON source, so the doubled backslashes in the table become JSON
    // escapes and the decoder meets real line breaks, which it skips.
    auto o = open(gltf_test::bytes_of(std::string(R"({"buffers":[{"uri":")") + c.uri + "\"}]}"));
    ASSERT_TRUE(o->ok) << c.uri << ": " << o->err;
    const mvl::gltf::Bytes& b = o->loader->buffers[0];
    EXPECT_EQ(std::vector<uint8_t>(b.data, b.data + b.size), c.bytes) << c.uri;
  }
}

struct Asked {
  std::vector<std::string> uris;
  // Lives beside the log so that the pointer handed out by the reader stays valid as long as the
  // test's Asked object.
  std::vector<uint8_t> content = {5, 6};
};

// The reader's side of the contract: user comes back as it was passed to open, the data stays
// owned by the reader's side, and 1 reports success.
int32_t recording_reader(const char* uri, const void** data, size_t* size, void* user) {
  auto* a = static_cast<Asked*>(user);
  a->uris.push_back(uri);
  *data = a->content.data();
  *size = a->content.size();
  return 1;
}

TEST(GltfContainer, ExternalUrisArePercentDecodedForTheReader) {
  const std::string json =
      R"({"buffers":[{"uri":"my%20file.bin"},{"uri":"a%2"},{"uri":"%zz%41+b"},{"uri":"%2e%2E/x"}]})";
  Asked asked;
  auto o = open(gltf_test::bytes_of(json), recording_reader, &asked);
  ASSERT_TRUE(o->ok) << o->err;
  // Only a percent sign followed by two hex digits, in either case, is decoded. The cut "%2" and
  // the non-hex "%zz" stay as written, and "+" is not turned into a space. "../x" reaches a
  // caller's reader unchanged: the folder rule tested further down belongs to loading from disk.
  EXPECT_EQ(asked.uris, (std::vector<std::string>{"my file.bin", "a%2", "%zzA+b", "../x"}));
  ASSERT_EQ(o->loader->buffers.size(), 4u);
  EXPECT_EQ(o->loader->buffers[3].size, 2u);
  EXPECT_EQ(o->loader->buffers[3].data[1], 6);
}

TEST(GltfContainer, EveryUriLessBufferOfAGlbReadsTheBinaryChunk) {
  const Bin bin = Bin().u8({1, 2, 3, 4});
  // An absent uri, an empty one, one that is a number and an entry that is not even an object all
  // count as having no uri.
  auto o = open_glb(R"({"buffers":[{},{"uri":""},{"uri":7},3]})", bin);
  ASSERT_TRUE(o->ok) << o->err;
  ASSERT_EQ(o->loader->buffers.size(), 4u);
  for (const mvl::gltf::Bytes& b : o->loader->buffers) {
    EXPECT_EQ(std::vector<uint8_t>(b.data, b.data + b.size), bin.bytes);
  }
}

TEST(GltfContainer, ViewsResolveInsideTheirBuffer) {
  const Bin bin = Bin().u8({0, 1, 2, 3, 4, 5, 6, 7});
  auto o = open_glb(R"({"buffers":[{}],"bufferViews":[
      {"buffer":0,"byteOffset":2,"byteLength":6,"byteStride":4},
      {"buffer":1,"byteLength":1},
      {"buffer":0,"byteOffset":3,"byteLength":6},
      {"buffer":0,"byteOffset":-1,"byteLength":1},
      null, 5]})",
                    bin);
  ASSERT_TRUE(o->ok) << o->err;
  mvl::gltf::View v;
  // Offset 2 plus length 6 ends exactly at the buffer's eighth byte, the furthest a view may
  // reach.
  ASSERT_TRUE(o->loader->view_data(0, v));
  EXPECT_EQ(v.data[0], 2);
  EXPECT_EQ(v.length, 6u);
  EXPECT_EQ(v.stride, 4u);
  EXPECT_EQ(v.room, 6u);
  // In order: a buffer that does not exist, an end at 3 + 6 = 9 in 8 bytes, a negative offset, two
  // entries that are not objects, an index past the list and a negative index.
  for (int32_t index : {1, 2, 3, 4, 5, 6, -1}) EXPECT_FALSE(o->loader->view_data(index, v)) << index;
}

// One accessor read as floats: its result and message.
struct Read {
  bool ok;
  std::vector<float> values;
  uint64_t count = 0;
  std::string error;
};

// Takes the accessors as a whole JSON array. View 0 spans all of bin, while view 1 is empty and
// starts at byte 4, for the case that reads beyond its view. The width is the number of floats
// wanted per element, whatever the accessor's own type has.
Read read(const std::string& accessors, const Bin& bin, int32_t index, int width) {
  auto o = open_glb(R"({"buffers":[{}],"bufferViews":[{"buffer":0,"byteLength":)" + std::to_string(bin.size()) +
                        R"(},{"buffer":0,"byteOffset":4,"byteLength":0}],"accessors":)" + accessors + "}",
                    bin);
  EXPECT_TRUE(o->ok) << o->err;
  Read r;
  r.ok = o->loader->read_accessor_float(index, width, r.values, r.count);
  // Copied into a string because the loader and its message buffer are gone once this function
  // returns.
  r.error = o->err;
  return r;
}

TEST(GltfContainer, AccessorComponentsConvertByTheirType) {
  struct Case {
    const char* accessor;
    Bin bin;
    int width;
    std::vector<float> values;
  };
  // Normalised bytes are divided by 255, so 51 gives 0.2, but only for a literal true: the number
  // 1 leaves 255 as it is. Signed values divide by 127 or 32767 and stop at -1, which is where
  // -128 lands. The flag has no effect on 32-bit integers, and 4294967295 rounds up to the nearest
  // float. Elements narrower than the width are filled with zeros, wider ones are cut. Without a
  // usable view the result is zeros, and even an unsupported component type goes unnoticed.
  const Case cases[] = {
      {R"({"bufferView":0,"componentType":5121,"normalized":true,"count":2})", Bin().u8({255, 51}), 1, {1.0f, 0.2f}},
      {R"({"bufferView":0,"componentType":5121,"normalized":1,"count":1})", Bin().u8({255}), 1, {255.0f}},
      {R"({"bufferView":0,"componentType":5120,"normalized":true,"count":2})", Bin().u8({0x80, 127}), 1,
       {-1.0f, 1.0f}},
      {R"({"bufferView":0,"componentType":5120,"count":1})", Bin().u8({0x80}), 1, {-128.0f}},
      {R"({"bufferView":0,"componentType":5122,"normalized":true,"count":1})", Bin().u16({0x8000}), 1, {-1.0f}},
      {R"({"bufferView":0,"componentType":5123,"normalized":true,"count":1})", Bin().u16({65535}), 1, {1.0f}},
      {R"({"bufferView":0,"componentType":5123,"count":1})", Bin().u16({65535}), 1, {65535.0f}},
      {R"({"bufferView":0,"componentType":5125,"normalized":true,"count":1})", Bin().u32({4294967295u}), 1,
       {4294967296.0f}},
      {R"({"bufferView":0,"count":1,"type":"VEC2"})", Bin().f32({1.5f, -2.0f}), 2, {1.5f, -2.0f}},
      {R"({"bufferView":0,"count":2,"type":"VEC3"})", Bin().f32({1, 2, 3, 4, 5, 6}), 4, {1, 2, 3, 0, 4, 5, 6, 0}},
      {R"({"bufferView":0,"count":2,"type":"VEC4"})", Bin().f32({1, 2, 3, 4, 5, 6, 7, 8}), 3, {1, 2, 3, 5, 6, 7}},
      {R"({"bufferView":0,"byteOffset":4,"count":2})", Bin().f32({9, 1, 2}), 1, {1, 2}},
      {R"({"bufferView":0,"componentType":5121,"count":1,"type":"MAT3"})", Bin().u8({1, 2, 3, 4, 5, 6, 7, 8, 9}), 9,
       {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {R"({"count":4,"type":"VEC3"})", Bin().u8({0}), 3, std::vector<float>(12, 0.0f)},
      {R"({"bufferView":-1,"count":2})", Bin().u8({0}), 1, {0, 0}},
      {R"({"bufferView":"0","count":2,"componentType":5124})", Bin().u8({0}), 1, {0, 0}},
      {R"({"bufferView":0,"count":0,"byteOffset":99})", Bin().u8({0}), 1, {}},
      {R"({"bufferView":1,"count":1})", Bin().f32({0, 3}), 1, {3}},  // reads past its view, inside its buffer
  };
  for (const Case& c : cases) {
    const Read r = read(std::string("[") + c.accessor + "]", c.bin, 0, c.width);
    EXPECT_TRUE(r.ok) << c.accessor << ": " << r.error;
    EXPECT_EQ(r.values, c.values) << c.accessor;
    // The count is in elements, not floats: four VEC3 elements at width 3 give a count of 4 and 12
    // values.
    EXPECT_EQ(r.count * uint64_t(c.width), c.values.size()) << c.accessor;
  }
}

TEST(GltfContainer, MatricesArePackedUnlessTheViewStrides) {
  Bin bin;
  // Each byte holds its own offset, so the output shows directly which bytes were read. With a
  // stride of 12 the second matrix starts at byte 12 and bytes 9 to 11 are skipped. Within a
  // matrix the nine bytes follow each other with no padding between columns.
  for (uint8_t i = 0; i < 24; ++i) bin.u8({i});
  auto o = open_glb(R"({"buffers":[{}],"bufferViews":[{"buffer":0,"byteLength":24,"byteStride":12}],
      "accessors":[{"bufferView":0,"componentType":5121,"count":2,"type":"MAT3"}]})",
                    bin);
  std::vector<float> out;
  uint64_t count = 0;
  ASSERT_TRUE(o->loader->read_accessor_float(0, 9, out, count));
  EXPECT_EQ(out, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
}

TEST(GltfContainer, AccessorRefusalsSayWhyAndWhatTheyLeave) {
  struct Case {
    const char* accessors;
    int32_t index;
    const char* error;
    size_t left;  // floats left in the output (untouched outputs hold one marker)
  };
  // The sizes left show how far a read got. A missing accessor or unknown type leaves the output
  // alone, an unreadable view or component type leaves it sized to the count, and a refused size
  // or range leaves it empty. The size limit comes before the view and component checks, so
  // 16777217 elements on the missing view 9 are called too large. An offset of 1e300 must not wrap
  // round to a small one.
  const Case cases[] = {
      {"[]", 3, "accessor 3 missing", 1},
      {"[null]", 0, "accessor 0 missing", 1},
      {"[{}]", -1, "accessor -1 missing", 1},
      {R"([{"type":"VEC5","count":1}])", 0, "accessor type VEC5 not supported", 1},
      {R"([{"bufferView":7,"count":3}])", 0, "bufferView 7 unreadable", 3},
      {R"([{"bufferView":0,"componentType":5124,"count":2}])", 0, "componentType 5124 not supported", 2},
      {R"([{"bufferView":0,"componentType":1,"count":2}])", 0, "componentType 1 not supported", 2},
      {R"([{"bufferView":0,"count":3}])", 0, "accessor 0 out of bounds", 0},
      {R"([{"bufferView":0,"count":1,"byteOffset":-4}])", 0, "accessor 0 out of bounds", 0},
      {R"([{"bufferView":0,"count":2,"byteOffset":1e300}])", 0, "accessor 0 out of bounds", 0},
      {R"([{"count":-1}])", 0, "accessor 0 too large", 0},
      {R"([{"count":4294967296,"bufferView":0}])", 0, "accessor 0 too large", 0},
      {R"([{"count":16777217}])", 0, "accessor 0 too large", 0},
      {R"([{"count":16777217,"bufferView":9}])", 0, "accessor 0 too large", 0},
      {R"([{"count":16777217,"bufferView":0,"componentType":5124}])", 0, "accessor 0 too large", 0},
  };
  const Bin bin = Bin().f32({1, 2});
  for (const Case& c : cases) {
    auto o = open_glb(R"({"buffers":[{}],"bufferViews":[{"buffer":0,"byteLength":8}],"accessors":)" +
                          std::string(c.accessors) + "}",
                      bin);
    // One marker value, so that an output the loader did not touch has size 1 and can be told from
    // a cleared one.
    std::vector<float> out = {42.0f};
    uint64_t count = 0;
    EXPECT_FALSE(o->loader->read_accessor_float(c.index, 1, out, count)) << c.accessors;
    EXPECT_STREQ(o->err, c.error) << c.accessors;
    EXPECT_EQ(out.size(), c.left) << c.accessors;
  }
}

TEST(GltfContainer, HugeCountsAreRefusedBeforeAnythingIsSized) {
  Bin bin;
  // Nine floats make exactly three VEC3 elements of 12 bytes. Accessor 2 therefore just fits,
  // accessor 3 needs 48 bytes, and accessor 0 claims 805306368.
  for (int i = 0; i < 9; ++i) bin.f32({float(i)});  // 36 bytes
  auto o = open_glb(R"({"buffers":[{}],"bufferViews":[{"buffer":0,"byteLength":36}],"accessors":[
      {"bufferView":0,"count":67108864,"type":"VEC3"},
      {"count":33554432,"type":"VEC3"},
      {"bufferView":0,"count":3,"type":"VEC3"},
      {"bufferView":0,"count":4,"type":"VEC3"},
      {"bufferView":0,"count":67108864,"componentType":5125}]})",
                    bin);
  ASSERT_TRUE(o->ok) << o->err;
  struct Case {
    int32_t index;
    const char* error;
  };
  for (const Case& c : {Case{0, "accessor 0 out of bounds"}, Case{1, "accessor 1 too large"},
                        Case{3, "accessor 3 out of bounds"}}) {
    std::vector<float> out;
    uint64_t count = 0;
    // Reset right before the call so that building the file and loading it do not count.
    g_largest_allocation = 0;
    EXPECT_FALSE(o->loader->read_accessor_float(c.index, 3, out, count));
    // The bound leaves room for small allocations such as message strings, yet lies far below what
    // any of these counts would need.
    EXPECT_LT(g_largest_allocation.load(), size_t(4096)) << c.error;
    EXPECT_STREQ(o->err, c.error);
    EXPECT_TRUE(out.empty());
  }
  std::vector<float> out;
  uint64_t count = 0;
  EXPECT_TRUE(o->loader->read_accessor_float(2, 3, out, count));  // the last byte is the buffer's last
  EXPECT_EQ(out.back(), 8.0f);
  std::vector<uint32_t> indices;
  g_largest_allocation = 0;
  // Indices have their own reader with its own messages, so the same promise is checked there:
  // 67108864 indices of 4 bytes against 36 bytes of data.
  EXPECT_FALSE(o->loader->read_indices(4, indices));
  EXPECT_LT(g_largest_allocation.load(), size_t(4096));
  EXPECT_STREQ(o->err, "index accessor 4 out of bounds");
}

TEST(GltfContainer, IndexAccessorsReadUnsignedByTheirComponentType) {
  const Bin bin = Bin().u8({1, 2, 3, 4, 5, 6, 7, 8});
  auto o = open_glb(R"({"buffers":[{}],"bufferViews":[{"buffer":0,"byteLength":8},
        {"buffer":0,"byteLength":8,"byteStride":3}],"accessors":[
      {"bufferView":0,"count":2},
      {"bufferView":0,"count":3,"componentType":5123},
      {"bufferView":0,"count":4,"componentType":5126},
      {"bufferView":0,"count":2,"componentType":5121,"byteOffset":6},
      {"bufferView":1,"count":3,"componentType":5121},
      {"count":1},
      {"bufferView":0,"count":3},
      {"bufferView":0,"count":0,"byteOffset":1000}]})",
                    bin);
  ASSERT_TRUE(o->ok) << o->err;
  struct Case {
    int32_t index;
    std::vector<uint32_t> values;
    const char* error;  // null: the read succeeds
  };
  // The default is 32 bits, little-endian, so bytes 1 to 4 read as 0x04030201. Component type 5126
  // reads one byte per index here. A stride of 3 picks bytes 0, 3 and 6, giving 1, 4, 7. Unlike a
  // float accessor, one without a view is refused and does not yield zeros. A count of 0 succeeds
  // even with an offset far outside the buffer.
  const Case cases[] = {
      {0, {0x04030201u, 0x08070605u}, nullptr},
      {1, {0x0201, 0x0403, 0x0605}, nullptr},
      {2, {1, 2, 3, 4}, nullptr},
      {3, {7, 8}, nullptr},
      {4, {1, 4, 7}, nullptr},
      {5, {}, "index bufferView -1 unreadable"},
      {6, {}, "index accessor 6 out of bounds"},
      {7, {}, nullptr},
      {8, {}, "index accessor 8 missing"},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> out;
    // All cases share one loader and one message buffer, so a message from an earlier case could
    // otherwise pass for this one's.
    o->err[0] = '\0';
    EXPECT_EQ(o->loader->read_indices(c.index, out), c.error == nullptr) << c.index;
    if (c.error) {
      EXPECT_STREQ(o->err, c.error);
    } else {
      EXPECT_EQ(out, c.values) << c.index;
    }
  }
}

TEST(GltfContainer, NumbersBecomeIntegersBySaturation) {
  using mvl::gltf::to_i32;
  using mvl::gltf::to_u64;
  EXPECT_EQ(to_i32(2.9), 2);
  EXPECT_EQ(to_i32(-2.9), -2);
  // Converting a double that is out of range straight to an integer is undefined behaviour in C++,
  // so the limits are pinned here.
  EXPECT_EQ(to_i32(1e20), INT32_MAX);
  EXPECT_EQ(to_i32(-1e20), INT32_MIN);
  EXPECT_EQ(to_i32(std::nan("")), 0);
  EXPECT_EQ(to_u64(7.9), 7u);
  EXPECT_EQ(to_u64(-0.5), 0u);
  // Negative numbers and NaN become the largest value and not zero, so that a bad number cannot
  // pass as a small valid one. -0.5 is different because cutting off its fraction already gives 0.
  EXPECT_EQ(to_u64(-1.0), UINT64_MAX);
  EXPECT_EQ(to_u64(std::nan("")), UINT64_MAX);
  // This is 2 to the power 64, the first double beyond the range. UINT64_MAX itself has no exact
  // double.
  EXPECT_EQ(to_u64(18446744073709551616.0), UINT64_MAX);
  EXPECT_EQ(to_u64(9007199254740992.0), 9007199254740992u);
}

TEST(GltfFiles, PathsLeavingTheModelFolderAreRefused) {
  struct Case {
    const char* uri;
    bool escapes;
  };
  // The rule looks at the text alone. Only a whole path component ".." counts, so "..x.bin" and
  // ".../x" are ordinary names, while "a/../x.bin" is refused although it would end up inside.
  // Backslashes separate components too, and a leading separator or a drive letter is refused.
  const Case cases[] = {
      {"x.bin", false},       {"sub/x.bin", false},   {"..x.bin", false}, {"x..", false},
      {".../x", false},       {"./x.bin", false},     {"../x.bin", true}, {"a/../x.bin", true},
      {"a/..", true},         {"..", true},           {"a\\..\\b", true}, {"/etc/passwd", true},
      {"\\server\\x", true},  {"C:x.bin", true},      {"c:/x.bin", true},
  };
  for (const Case& c : cases) EXPECT_EQ(mvl::gltf::escapes_folder(c.uri), c.escapes) << c.uri;

  // The same through a model file: its folder holds models/, the file to
  // reach lies beside it. Symbolic links inside the folder that lead out of
  // it are refused alike, at the end of the path or in its middle; one that
  // stays inside is followed.
  mvl_test::TempDir dir;
  // The file outside really exists, so "../x.bin" is refused for where it leads and not because
  // nothing is there.
  ASSERT_TRUE(mvl_test::write_bytes(dir.file("x.bin"), "abcd", 4));
  std::filesystem::create_directories(dir.file("models"));
  ASSERT_TRUE(mvl_test::write_bytes(dir.file("models/ok.bin"), "abcd", 4));
  // Where links cannot be made, the link paths below simply do not exist and fail with the same
  // message, so the test still runs there.
  const bool links = mvl_test::make_symlink("..", dir.file("models/escape"));
  if (links) {
    ASSERT_TRUE(mvl_test::make_symlink("../x.bin", dir.file("models/leak.bin")));
    ASSERT_TRUE(mvl_test::make_symlink(".", dir.file("models/here")));
  }
  // "%2e%2e" shows that decoding comes before the folder check. "here/escape/x.bin" goes through a
  // link that stays inside and then through one that leaves, so each step of the path matters.
  const std::string outside[] = {"../x.bin", "%2e%2e/x.bin", dir.file("x.bin"), "escape/x.bin", "leak.bin",
                                 "here/escape/x.bin"};
  for (const std::string& uri : outside) {
    const std::string path = dir.file("models/m.gltf");
    // The model is rewritten in models/ for each uri, which makes that folder the one the relative
    // paths start from.
    ASSERT_TRUE(mvl_test::write_text(path, R"({"buffers":[{"uri":")" + uri + R"("}]})"));
    Recorder rec;
    char err[256] = "";
    EXPECT_EQ(mvl::gltf::load_file(Recorder::kCalls, rec.renderer(), path.c_str(), err, sizeof err), nullptr);
    EXPECT_STREQ(err, "cannot read external buffer") << uri;
  }
  const std::string path = dir.file("models/m.gltf");
  ASSERT_TRUE(mvl_test::write_text(path, links ? R"({"buffers":[{"uri":"ok.bin"},{"uri":"here/ok.bin"}]})"
                                               : R"({"buffers":[{"uri":"ok.bin"}]})"));
  Recorder rec;
  char err[256] = "";
  mvl_model* m = mvl::gltf::load_file(Recorder::kCalls, rec.renderer(), path.c_str(), err, sizeof err);
  EXPECT_NE(m, nullptr) << err;
  mvl_model_free(m);
}

TEST(GltfFiles, ModelFilesThatCannotBeRead) {
  mvl_test::TempDir dir;
  ASSERT_TRUE(mvl_test::write_bytes(dir.file("empty.glb"), "", 0));
  Recorder rec;
  struct Case {
    mvl_renderer* renderer;
    std::string path;
    // A std::string cannot hold a null pointer, so this flag asks for one in the call.
    bool null_path;
    const char* error;
  };
  // A missing renderer is reported even though the file exists. An empty file can be read, so it
  // passes the file check and gets the message for a model without bytes.
  const Case cases[] = {
      {nullptr, dir.file("empty.glb"), false, "no renderer or path"},
      {rec.renderer(), "", true, "no renderer or path"},
      {rec.renderer(), dir.file("missing.glb"), false, "cannot read file"},
      {rec.renderer(), dir.path(), false, "cannot read file"},
      {rec.renderer(), dir.file("empty.glb"), false, "no renderer or no bytes"},
  };
  for (const Case& c : cases) {
    char err[256] = "";
    EXPECT_EQ(mvl::gltf::load_file(Recorder::kCalls, c.renderer, c.null_path ? nullptr : c.path.c_str(), err,
                                   sizeof err),
              nullptr);
    EXPECT_STREQ(err, c.error) << c.path;
  }
  // The public entry points say the same, with a cut buffer and without one.
  char cut[8];
  EXPECT_EQ(mvl_gltf_load(nullptr, "x", cut, sizeof cut), nullptr);
  // Eight bytes hold seven characters and the terminator, so the message is cut but still ends
  // properly.
  EXPECT_STREQ(cut, "no rend");
  // A null message buffer of size 0 is accepted, and the failure then shows only in the null
  // result.
  EXPECT_EQ(mvl_gltf_load_memory(nullptr, "x", 1, nullptr, nullptr, nullptr, 0), nullptr);
}

}  // namespace
