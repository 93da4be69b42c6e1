/*
 * Checks the OBJ reader through real files: each test writes a short text into a temporary folder,
 * loads it and compares the mesh or the failure. The helper xs reduces a mesh to the x of its
 * vertices, and since the shared positions have x = 0, 1, 2, 3, that list tells which position
 * each corner resolved to. The tests cover fans, index rules, normals, line and number parsing,
 * and numbers that are not finite. The last one checks that a failed load leaves the caller's mesh
 * as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "render/mvl_meshgen.h"
#include "tests/support/test_support.h"

namespace {

// Loads `text` through a real file, as the renderer does.
struct Loaded {
  bool ok;
  mvlmesh::Mesh mesh;
};
// The mesh is held in memory by the time the temporary folder goes out of scope. EXPECT is used
// for the write because ASSERT needs a function that returns void.
Loaded load(const std::string& text) {
  mvl_test::TempDir dir;
  const std::string path = dir.file("m.obj");
  EXPECT_TRUE(mvl_test::write_text(path, text));
  Loaded l;
  l.ok = mvlmesh::load_obj(path.c_str(), l.mesh);
  return l;
}

std::vector<float> xs(const mvlmesh::Mesh& m) {
  std::vector<float> out;
  for (const mvl_vertex& v : m.vertices) out.push_back(v.position[0]);
  return out;
}

const char* kSquare =
    "v 0 0 0\n"
    "v 1 0 0\n"
    "v 2 0 0\n"
    "v 3 0 0\n";

}  // namespace

TEST(ObjRead, FansFacesIntoFreshVertices) {
  const Loaded quad = load(mvl_test::concat({kSquare, "f 1 2 3 4\n"}));
  ASSERT_TRUE(quad.ok);
  // A face 1 2 3 4 becomes the triangles 1 2 3 and 1 3 4. Shared corners are written again, so
  // four positions give six vertices and the indices simply count up.
  EXPECT_EQ(xs(quad.mesh), (std::vector<float>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(quad.mesh.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));

  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "v " + std::to_string(i) + " 0 0\n";
  const Loaded big = load(ten + "f 1 2 3 4 5 6 7 8 9 10\n");
  ASSERT_TRUE(big.ok);
  // Corners past the eighth are dropped: ten corners give six triangles, ending at x = 7, instead
  // of eight.
  EXPECT_EQ(xs(big.mesh), (std::vector<float>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0, 6, 7}));

  for (const mvl_vertex& v : quad.mesh.vertices) {
    EXPECT_EQ(v.stretch, 0.0f);
    EXPECT_EQ(v.uv[0] + v.uv[1] + v.weights[0] + v.weights[3], 0.0f);
    EXPECT_EQ(v.joints[0] | v.joints[3], 0);
  }
}

TEST(ObjRead, ResolvesIndicesAgainstWhatWasReadSoFar) {
  struct Case {
    const char* name;
    std::string faces;
    std::vector<float> x;  // positions' x of the vertices produced
  };
  // With four positions read, -3 means 4 - 3 = index 1 counted from zero, so x = 1. A face with a
  // bad corner is skipped as a whole, and the faces after it still load.
  const Case cases[] = {
      {"negative", "f -3 -2 -1\n", {1, 2, 3}},
      {"all forms of corner", "f 1/5/1 2//1 3/7\n", {0, 1, 2}},
      {"index 0 skipped, rest loads", "f 0 1 2\nf 2 3 4\n", {1, 2, 3}},
      {"beyond the positions", "f 1 2 5\nf 4 3 2\n", {3, 2, 1}},
      {"before its position exists", "f 1 2 5\nv 4 0 0\nf 1 2 5\n", {0, 1, 4}},
      {"-5 is before the first", "f -5 -4 -3\nf -4 -3 -2\n", {0, 1, 2}},
      // 2^32 + 1 would wrap to 1 in 32 bits; it saturates and is skipped.
      {"overflowing index", "f 4294967297 2 3\nf -4294967295 2 3\nf 1 2 99999999999999999999999\n", {}},
      {"garbage reads as 0", "f x 1 2\nf 1 2 3\n", {0, 1, 2}},
      {"tabs between corners, CRLF", "f\t1 2 3\nf 2\t3\t4\r\n", {1, 2, 3}},
      {"two corners add nothing", "f 1 2\nf 1 2 3\n", {0, 1, 2}},
  };
  for (const Case& k : cases) {
    const Loaded l = load(std::string(kSquare) + k.faces);
    // An empty list stands for a file without one usable triangle, which has to fail.
    EXPECT_EQ(l.ok, !k.x.empty()) << k.name;
    if (l.ok) {
      EXPECT_EQ(xs(l.mesh), k.x) << k.name;
    }
  }
}

TEST(ObjRead, NormalsFromTheFileOrTheFace) {
  const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const Loaded face = load(tri + "f 1 2 3\n");
  ASSERT_TRUE(face.ok);
  for (const mvl_vertex& v : face.mesh.vertices) {
    EXPECT_EQ(v.normal[0], 0.0f);
    EXPECT_EQ(v.normal[1], 0.0f);
    EXPECT_EQ(v.normal[2], 1.0f);
  }

  // Normal -1 is the last one read, (1, 0, 0). The first normal is longer than one and is kept as
  // written.
  const Loaded file = load(tri + "vn 0.5 0.25 -1\nvn 1 0 0\nf 1//1 2//-1 3//3\n");
  ASSERT_TRUE(file.ok);
  EXPECT_EQ(file.mesh.vertices[0].normal[1], 0.25f);
  EXPECT_EQ(file.mesh.vertices[0].normal[2], -1.0f);
  EXPECT_EQ(file.mesh.vertices[1].normal[0], 1.0f);
  EXPECT_EQ(file.mesh.vertices[2].normal[2], 1.0f);  // normal 3 does not exist: the face's

  // A degenerate triangle keeps its zero normal instead of dividing by zero.
  const Loaded flat = load("v 0 0 0\nv 1 1 1\nv 2 2 2\nf 1 2 3\n");
  ASSERT_TRUE(flat.ok);
  EXPECT_EQ(flat.mesh.vertices[0].normal[0], 0.0f);
  EXPECT_FALSE(std::isnan(flat.mesh.vertices[0].normal[1]));
}

TEST(ObjRead, LinesAndNumbers) {
  // A line of any length is one line: its tail is never read as a new one.
  std::string comment = "# " + std::string(1021, 'x') + "v 9 9 9\n";
  const Loaded longline = load("v 1 0 0\nv 2 0 0\nv 3 0 0\n" + comment + "f -3 -2 -1\n");
  ASSERT_TRUE(longline.ok);
  EXPECT_EQ(xs(longline.mesh), (std::vector<float>{1, 2, 3}));
  const Loaded longface = load(mvl_test::concat({kSquare, "f 1", std::string(3000, ' '), "2 3\n"}));
  ASSERT_TRUE(longface.ok);
  EXPECT_EQ(xs(longface.mesh), (std::vector<float>{0, 1, 2}));

  // Ignored v lines take no index, so the face refers to the first, the .5 and the final v line.
  const Loaded numbers = load(
      "v 1.5 -2.25e1 +3\n"
      "v\t7 7 7\n"       // a tab after v: ignored
      "v 1 2\n"          // two numbers: ignored
      "vt 0.5 0.5\n"     // texture coordinates: ignored
      "v .5 4. 1e-2\r\n"
      "o name\ng group\ns 1\nusemtl m\n"
      "v 0 0 0 1\n"      // a fourth (w) value is ignored, the line is not
      "f 1 2 3\n");
  ASSERT_TRUE(numbers.ok);
  const mvl_vertex& a = numbers.mesh.vertices[0];
  EXPECT_EQ(a.position[0], 1.5f);
  EXPECT_EQ(a.position[1], -22.5f);
  EXPECT_EQ(a.position[2], 3.0f);
  const mvl_vertex& b = numbers.mesh.vertices[1];
  EXPECT_EQ(b.position[0], 0.5f);
  EXPECT_EQ(b.position[1], 4.0f);
  EXPECT_EQ(b.position[2], 0.01f);
  EXPECT_EQ(numbers.mesh.vertices[2].position[0], 0.0f);

  // A NUL ends the line's text, as it would for any C string reader.
  const char with_nul[] = "v 1 0 0\nv 2 0 0\nv 3 0 0\nf 1 2\0 3\nf 1 2 3";
  // The explicit length keeps the inner NUL and drops the terminator. The first face is cut to two
  // corners and adds nothing; the last one loads although no newline ends it.
  const Loaded nul = load(std::string(with_nul, sizeof with_nul - 1));
  ASSERT_TRUE(nul.ok);
  EXPECT_EQ(nul.mesh.vertices.size(), 3u);
}

// Numbers no mesh can hold fail the file, wherever they stand on the line.
TEST(ObjRead, NonFiniteNumbersFailTheLoad) {
  // Values that are otherwise ignored count as well: the fourth number of a v line, texture
  // coordinates, and a v line with too few numbers. 1e39 is finite as a double but not as a float.
  const char* lines[] = {
      "v nan inf -inf\n", "v 1e999 0 0\n", "v 0 0 1e39\n",  "v 0 0 0 nan\n",
      "v inf 0\n",        "vn 0 NaN 1\n",  "vn -inf 0 0\n", "vt 0.5 inf\n",
  };
  for (const char* line : lines) {
    const Loaded l = load(std::string(kSquare) + line + "f 1 2 3\n");
    EXPECT_FALSE(l.ok) << line;
  }
  // The largest finite floats still load.
  const Loaded big = load("v 3.4028235e38 -3.4028235e38 1e-45\nv 0 0 0\nv 1 0 0\nf 1 2 3\n");
  ASSERT_TRUE(big.ok);
  EXPECT_EQ(big.mesh.vertices[0].position[0], 3.4028235e38f);
}

TEST(ObjRead, FailuresLeaveTheMeshAlone) {
  // The plane's 4 vertices and 6 indices serve as the mark that no failing call touched the
  // output.
  mvlmesh::Mesh kept = mvlmesh::plane();
  mvl_test::TempDir dir;
  const std::string only_v = dir.file("v.obj");
  ASSERT_TRUE(mvl_test::write_text(only_v, kSquare));
  EXPECT_FALSE(mvlmesh::load_obj(only_v.c_str(), kept));
  EXPECT_FALSE(mvlmesh::load_obj(dir.file("missing.obj").c_str(), kept));
  EXPECT_FALSE(mvlmesh::load_obj(dir.path().c_str(), kept));
  EXPECT_FALSE(mvlmesh::load_obj(nullptr, kept));
  const std::string empty = dir.file("empty.obj");
  ASSERT_TRUE(mvl_test::write_text(empty, ""));
  EXPECT_FALSE(mvlmesh::load_obj(empty.c_str(), kept));
  const std::string infinite = dir.file("inf.obj");
  // The face is complete before the infinite number appears, so the reader has to discard
  // triangles it could already have built.
  ASSERT_TRUE(mvl_test::write_text(infinite, mvl_test::concat({kSquare, "f 1 2 3\nv inf 0 0\n"})));
  EXPECT_FALSE(mvlmesh::load_obj(infinite.c_str(), kept));
  EXPECT_EQ(kept.vertices.size(), 4u);
  EXPECT_EQ(kept.indices.size(), 6u);
}
