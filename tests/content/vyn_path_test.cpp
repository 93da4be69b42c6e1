// Asset paths: normal forms, path ids and the caller's buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "content/vyn_path.h"

// Each case goes through both the C++ function and the C entry point, which must agree. In the
// first one the drive prefix goes, backslashes become slashes and ".." takes "Models" away,
// leaving "Assets/Car.glb". A ".." with nothing left to take away is dropped, so "a/../.." ends
// empty instead of climbing above the root.
TEST(AssetPath, NormalForms) {
  struct Case {
    const char* path;
    const char* normal;
  };
  const Case cases[] = {
      {"C:\\Assets\\Models\\..\\Car.glb", "Assets/Car.glb"},
      {"/a//b/./c/", "a/b/c"},
      {"../../x", "x"},
      {"a/../..", ""},
      {"x:", ""},       // a drive prefix whatever its first byte
      {"1:x", "x"},
      {":", ":"},       // one byte: no prefix
      {"ab:c", "ab:c"}, // a ':' elsewhere is a plain byte
      {"\\\\server\\share\\f", "server/share/f"},
      {"Models/Car.GLB", "Models/Car.GLB"},
      {".../.a/ /b", ".../.a/ /b"},
      {"", ""},
      {"/./", ""},
      {"a\\..\\b", "b"},
      {"\xC3\xA9t\xE9/../x\xFF", "x\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vyn::normalize_path(c.path), c.normal) << c.path;
    char out[64];
    ASSERT_EQ(vyn_normalize_path(c.path, out, sizeof out), 0) << c.path;
    EXPECT_STREQ(out, c.normal) << c.path;
  }
  EXPECT_EQ(vyn::normalize_path(nullptr), "");
}

// An id is the hash of the normal form, so "./abc/" and "abc" share one. An empty form gives 0
// instead of the hash of no bytes, which is not 0 as checked below.
TEST(AssetPath, Ids) {
  struct Case {
    const char* path;
    uint64_t id;
  };
  const Case cases[] = {
      {"abc", 0xe16801510db89efdull},
      {"./abc/", 0xe16801510db89efdull},
      {"", 0},
      {nullptr, 0},
      {"/./", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(vyn_id_from_path(c.path), c.id) << (c.path ? c.path : "(null)");
  EXPECT_NE(vyn_id_from_path("Models/Car.GLB"), vyn_id_from_path("models/car.glb"));
  EXPECT_EQ(vyn::hash_bytes("", 0), 0x14650fb0739d0383ull);
  EXPECT_EQ(vyn::hash_bytes("abc", 3), 0xe16801510db89efdull);
}

// "a/b" needs four bytes with its terminator, so a size of 3 is refused before anything is
// written.
TEST(AssetPath, BufferMustHoldTheWholeForm) {
  char out[8];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(vyn_normalize_path("a/b", out, 3), -1);
  EXPECT_EQ(std::string(out, sizeof out), std::string(8, '#'));  // untouched
  EXPECT_EQ(vyn_normalize_path("a/b", out, 4), 0);
  EXPECT_STREQ(out, "a/b");
  EXPECT_EQ(vyn_normalize_path("a", out, 0), -1);
  EXPECT_EQ(vyn_normalize_path(nullptr, out, sizeof out), -1);
  EXPECT_EQ(vyn_normalize_path("a", nullptr, 8), -1);
}
