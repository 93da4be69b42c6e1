// The model record: the scene walk and its choice of roots, model-space and
// parent-relative poses, matrix decomposition, bounds, the queries and
// placement as render instances.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/gltf_internal.h"
#include "tests/content/gltf_test_support.h"

namespace {

using gltf_test::Builder;
using gltf_test::Recorder;
using mvl::gltf::M4;

// Absolute tolerance per component, wide enough for the seven-digit 0.7071068 that the tests use
// as sine and cosine of 45 degrees.
constexpr float kEps = 1e-5f;

// Mesh 0: one unit triangle; mesh 1: two primitives; mesh 2: no primitive.
struct Scene {
  // The recorder stands in for the renderer and hands out the mesh ids. Uploads follow file order
  // from id 6, so mesh 0 gets 6 and the two primitives of mesh 1 get 7 and 8.
  Recorder rec;
  mvl_model* model = nullptr;
  std::string error;
  // Wraps the fixed meshes and the given top-level JSON members into one GLB and imports it. A
  // failed import leaves model null and its reason in error; a constructor cannot use ASSERT, so
  // each test checks model before it calls node().
  explicit Scene(const std::string& members) {
    Builder b;
    const int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    const std::string p = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "}}";
    const std::string meshes = "\"meshes\":[{\"primitives\":[" + p + "]},{\"primitives\":[" + p + "," + p +
                               "]},{\"primitives\":[]}]";
    // The comma is added only when members follow, as a trailing one would make the JSON invalid.
    model = gltf_test::import(rec, b.glb(meshes + (members.empty() ? "" : "," + members)), &error);
  }
  // A Scene owns its model. Do not copy one: both copies would free the same pointer.
  ~Scene() { mvl_model_free(model); }
  // Dereferences without a check, and the lookup gives null past the end, so i must be below the
  // node count.
  const mvl_model_node& node(uint32_t i) const { return *mvl_model_node_at(model, i); }
  // Parents in model node order, which is the order of the walk. Each value is an index into the
  // same list, or -1 for a node with no meshed ancestor.
  std::vector<int32_t> parents() const {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < mvl_model_node_count(model); ++i) out.push_back(node(i).parent);
    return out;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < mvl_model_node_count(model); ++i) out.push_back(node(i).name);
    return out;
  }
};

// The label tells apart the checks of one test when a component fails.
void expect_vec(mvl_vec3 v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, kEps) << what;
  EXPECT_NEAR(v.y, y, kEps) << what;
  EXPECT_NEAR(v.z, z, kEps) << what;
}

// Compares component by component, so the sign counts: q and -q are the same rotation but do not
// match here. Expected values must use the sign the decomposition yields.
void expect_quat(mvl_quat q, float x, float y, float z, float w, const char* what) {
  EXPECT_NEAR(q.x, x, kEps) << what;
  EXPECT_NEAR(q.y, y, kEps) << what;
  EXPECT_NEAR(q.z, z, kEps) << what;
  EXPECT_NEAR(q.w, w, kEps) << what;
}

TEST(GltfModel, MeshedNodesBecomeModelNodesUnderTheirNearestMeshedAncestor) {
  Scene s(R"("nodes":[
      {"name":"Body","mesh":1,"translation":[1,0,0],"children":[1]},
      {"name":"Hinge","translation":[0,2,0],"rotation":[0,0.7071068,0,0.7071068],"children":[2]},
      {"name":"Wheel","mesh":0,"translation":[0,0,3],"scale":[2,2,2]}],
    "scenes":[{"nodes":[0]}])");
  ASSERT_NE(s.model, nullptr) << s.error;
  // Body's mesh has two primitives, so it becomes nodes 0 and 1, which are siblings. Hinge draws
  // nothing and gets no node; Wheel, at index 2, takes the first of Body's nodes as its parent.
  EXPECT_EQ(s.parents(), (std::vector<int32_t>{-1, -1, 0}));
  EXPECT_EQ(s.names(), (std::vector<std::string>{"Body", "Body", "Wheel"}));
  expect_vec(s.node(0).part.translation, 1, 0, 0, "body");
  expect_vec(s.node(0).local_translation, 1, 0, 0, "body local = model space");
  // Wheel: (1,0,0) + (0,2,0) + rotate 90 degrees about y of (0,0,3) = (4, 2, 0).
  expect_vec(s.node(2).part.translation, 4, 2, 0, "wheel");
  expect_vec(s.node(2).part.scale, 2, 2, 2, "wheel scale");
  expect_quat(s.node(2).part.rotation, 0, 0.7071068f, 0, 0.7071068f, "wheel rotation");
  // Relative to Body, the skipped Hinge's transform included.
  expect_vec(s.node(2).local_translation, 3, 2, 0, "wheel local");
  expect_quat(s.node(2).local_rotation, 0, 0.7071068f, 0, 0.7071068f, "wheel local rotation");
  // The ids show which primitive each node draws, in file order rather than walk order: Wheel is
  // walked last but uses mesh 0, uploaded first.
  EXPECT_EQ(s.node(0).part.mesh, 7u);
  EXPECT_EQ(s.node(1).part.mesh, 8u);
  EXPECT_EQ(s.node(2).part.mesh, 6u);
  // Bounds: mesh space per node; the model's from every transformed box.
  expect_vec(s.node(2).bounds_max, 1, 1, 0, "wheel bounds");
  const mvl_model_info info = mvl_model_get_info(s.model);
  EXPECT_EQ(info.nodes, 3u);
  // Counts the primitives of the file's meshes, 1 + 2 + 0, not the placed ones; it equals the node
  // count here by coincidence.
  EXPECT_EQ(info.primitives, 3u);
  expect_vec(info.bounds_min, 1, 0, -2, "model min");  // the wheel's (2,0,0) edge turns to (0,0,-2)
  // Body's triangle spans (1,0,0) to (2,1,0). Wheel's box, scaled by 2, turned and moved, spans
  // (4,2,-2) to (4,4,0). The union therefore ends at (4,4,0).
  expect_vec(info.bounds_max, 4, 4, 0, "model max");
}

TEST(GltfModel, TheWalkVisitsANodeOnceAlongItsFirstPath) {
  // One node graph with the names and parents expected from it, both in walk order and of equal
  // length.
  struct Case {
    const char* members;
    std::vector<std::string> names;
    std::vector<int32_t> parents;
  };
  // Without "scenes" the nodes are tried as roots in array order and those already visited are
  // skipped. In the first case A is walked, then its child C, then B, whose listing of C adds
  // nothing: A, C, B with parents -1, 0, -1.
  const Case cases[] = {
      // listed under two parents: only under the first walked
      {R"("nodes":[{"name":"A","mesh":0,"children":[2]},{"name":"B","mesh":0,"children":[2]},{"name":"C","mesh":0}])",
       {"A", "C", "B"}, {-1, 0, -1}},
      // no scenes: node 0 comes before its parent 1 and is walked as a root
      {R"("nodes":[{"name":"A","mesh":0},{"name":"B","mesh":0,"children":[0]}])", {"A", "B"}, {-1, -1}},
      // a cycle ends
      {R"("nodes":[{"name":"A","mesh":0,"children":[1]},{"name":"B","mesh":0,"children":[0,1,-4,"x",9]}])",
       {"A", "B"}, {-1, 0}},
      // children in array order, each subtree whole before the next
      {R"("nodes":[{"name":"R","children":[1,3]},{"name":"A","mesh":0,"children":[2]},{"name":"A1","mesh":0},
                   {"name":"B","mesh":0}],"scenes":[{"nodes":[0]}])",
       {"A", "A1", "B"}, {-1, 0, -1}},
      // a node whose mesh has no primitive, or names no mesh, passes its parent on
      {R"("nodes":[{"name":"A","mesh":0,"children":[1]},{"name":"E","mesh":2,"children":[2]},
                   {"name":"F","mesh":9,"children":[3]},{"name":"G","mesh":0}],"scenes":[{"nodes":[0]}])",
       {"A", "G"}, {-1, 0}},
      // "scene" -3 selects scene 0; a scene's nodes list decides alone
      {R"("scene":-3,"nodes":[{"name":"A","mesh":0},{"name":"B","mesh":0}],"scenes":[{"nodes":[1,1,null]},{"nodes":[0]}])",
       {"B"}, {-1}},
      {R"("scene":1,"nodes":[{"name":"A","mesh":0},{"name":"B","mesh":0}],"scenes":[{"nodes":[1]},{"nodes":[0]}])",
       {"A"}, {-1}},
      // a scene out of range, or one without "nodes", walks every node
      {R"("scene":5,"nodes":[{"name":"A","mesh":0},{"name":"B","mesh":0}],"scenes":[{"nodes":[1]}])", {"A", "B"},
       {-1, -1}},
      {R"("nodes":[{"name":"A","mesh":0},{"name":"B","mesh":0}],"scenes":[{"name":"empty"}])", {"A", "B"}, {-1, -1}},
      // a scene whose "nodes" is no array walks nothing
      {R"("nodes":[{"name":"A","mesh":0}],"scenes":[{"nodes":{}}])", {}, {}},
      // "nodes" that is no array has no nodes at all; null and non-object entries draw nothing
      {R"("nodes":{"mesh":0})", {}, {}},
      {R"("nodes":[null,5,{"mesh":0,"name":"N"}],"scenes":[{"nodes":[0,1,2]}])", {"N"}, {-1}},
  };
  for (const Case& c : cases) {
    Scene s(c.members);
    // Even a malformed graph must import; bad references shrink the node list and do not fail the
    // file. The JSON is printed because the loop gives no other hint of which case broke.
    ASSERT_NE(s.model, nullptr) << c.members << ": " << s.error;
    EXPECT_EQ(s.names(), c.names) << c.members;
    EXPECT_EQ(s.parents(), c.parents) << c.members;
  }
}

TEST(GltfModel, ModelWithoutNodesHasZeroBounds) {
  // A scene whose "nodes" is a string walks nothing, so the meshes are uploaded but never placed.
  Scene s(R"("nodes":[{"mesh":0}],"scenes":[{"nodes":"all"}])");
  ASSERT_NE(s.model, nullptr);
  const mvl_model_info info = mvl_model_get_info(s.model);
  EXPECT_EQ(info.nodes, 0u);
  // Still 3: this count comes from the meshes and does not depend on the walk.
  EXPECT_EQ(info.primitives, 3u);
  // With no box to join, the result must be plain zeros, not the starting values of a min/max
  // search.
  expect_vec(info.bounds_min, 0, 0, 0, "min");
  expect_vec(info.bounds_max, 0, 0, 0, "max");
  // A null model is a valid query and yields a zeroed record.
  const mvl_model_info none = mvl_model_get_info(nullptr);
  EXPECT_EQ(none.nodes + none.primitives + none.vertices, 0u);
  EXPECT_EQ(none.bounds_max.x, 0.0f);
}

TEST(GltfModel, AnEmptyPrimitiveDoesNotStretchTheModelBounds) {
  // Scene's meshes are fixed, so this test builds its own file and has to free the model itself.
  Builder b;
  const int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
  const int none = b.accessor(R"({"count":0,"type":"VEC3"})");
  Recorder rec;
  mvl_model* m = gltf_test::import(
      rec, b.glb("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(none) +
                 "}},{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "}}]}],\"nodes\":[{\"mesh\":0}]"));
  ASSERT_NE(m, nullptr);
  // The refused primitive keeps its node, so node indices still match the primitives one to one.
  ASSERT_EQ(mvl_model_node_count(m), 2u);
  EXPECT_EQ(mvl_model_node_at(m, 0)->part.mesh, 0u);  // refused: the renderer's fallback box
  const mvl_model_info info = mvl_model_get_info(m);
  // The box is that of the second primitive's triangle alone.
  expect_vec(info.bounds_min, 0, 0, 0, "min");
  expect_vec(info.bounds_max, 1, 1, 0, "max");
  mvl_model_free(m);
}

TEST(GltfModel, MatricesDecomposeBackToTheirPose) {
  // A node and the pose expected back. Mind the field order: translation, scale, then rotation,
  // unlike the usual T, R, S.
  struct Case {
    const char* node;
    mvl_vec3 t, s;
    mvl_quat r;
  };
  const float h = 0.7071068f;
  // The poses cover the hard inputs. A mirror must come back as a negative x scale, and a zero
  // scale leaves an axis without direction while the rotation must survive. The three half turns
  // have w = 0, so a method that divides by w fails on them. Matrices are column-major: the first
  // column (0,1,0) and second (-1,0,0) are a quarter turn about z, and "matrix" wins over the
  // translation of 9,9,9.
  const Case cases[] = {
      {R"({"mesh":0,"scale":[-1,1,1]})", {0, 0, 0}, {-1, 1, 1}, {0, 0, 0, 1}},
      {R"({"mesh":0,"scale":[0,1,1]})", {0, 0, 0}, {0, 1, 1}, {0, 0, 0, 1}},
      {R"({"mesh":0,"scale":[1,1,0]})", {0, 0, 0}, {1, 1, 0}, {0, 0, 0, 1}},
      {R"({"mesh":0,"rotation":[0,0,0,2]})", {0, 0, 0}, {1, 1, 1}, {0, 0, 0, 1}},  // used unnormalised: w alone is no turn
      {R"({"mesh":0,"translation":[1,2,3],"rotation":[1,0,0,0]})", {1, 2, 3}, {1, 1, 1}, {1, 0, 0, 0}},
      {R"({"mesh":0,"rotation":[0,1,0,0]})", {0, 0, 0}, {1, 1, 1}, {0, 1, 0, 0}},
      {R"({"mesh":0,"rotation":[0,0,1,0]})", {0, 0, 0}, {1, 1, 1}, {0, 0, 1, 0}},
      {R"({"mesh":0,"rotation":[0,0,0.7071068,0.7071068],"scale":[2,3,4]})", {0, 0, 0}, {2, 3, 4}, {0, 0, h, h}},
      {R"({"mesh":0,"matrix":[0,1,0,0, -1,0,0,0, 0,0,1,0, 5,6,7,1],"translation":[9,9,9]})", {5, 6, 7}, {1, 1, 1},
       {0, 0, h, h}},
      {R"({"mesh":0,"matrix":[2,0,0,0, 0,2,0,0, 0,0,2]})", {0, 0, 0}, {2, 2, 2}, {0, 0, 0, 1}},  // missing entries 0
      {R"({"mesh":0,"matrix":"identity"})", {0, 0, 0}, {0, 0, 0}, {0, 0, 1, 0}},  // all zero: the last branch
  };
  for (const Case& c : cases) {
    // A lone node without scenes is a root, so its model-space part is its own matrix decomposed,
    // with no parent mixed in.
    Scene s(std::string("\"nodes\":[") + c.node + "]");
    ASSERT_NE(s.model, nullptr) << c.node << ": " << s.error;
    const mvl_render_part& p = s.node(0).part;
    expect_vec(p.translation, c.t.x, c.t.y, c.t.z, c.node);
    expect_vec(p.scale, c.s.x, c.s.y, c.s.z, c.node);
    expect_quat(p.rotation, c.r.x, c.r.y, c.r.z, c.r.w, c.node);
  }
}

TEST(GltfModel, AParentThatCannotBeInvertedLeavesTheWorldPose) {
  Scene s(R"("nodes":[{"mesh":0,"scale":[0,0,0],"children":[1]},{"mesh":0,"translation":[1,2,3]}])");
  ASSERT_NE(s.model, nullptr);
  ASSERT_EQ(s.parents(), (std::vector<int32_t>{-1, 0}));
  // The child's (1,2,3) is multiplied by the parent's scale of 0.
  expect_vec(s.node(1).part.translation, 0, 0, 0, "collapsed by the parent's zero scale");
  // A zero-scale matrix has no inverse. Dividing by its determinant would give infinities or NaN,
  // which would fail this check.
  expect_vec(s.node(1).local_translation, 0, 0, 0, "identity inverse: the world pose");

  // The quaternion has unit length, 0.36 + 0.64 = 1. The uneven scale matters: transposing the 3x3
  // part inverts a pure rotation but not this matrix.
  const float t[3] = {1, 2, 3}, q[4] = {0, 0.6f, 0, 0.8f}, sc[3] = {2, 3, 4};
  const M4 a = mvl::gltf::m4_trs(t, q, sc);
  const M4 i = mvl::gltf::m4_mul(mvl::gltf::m4_affine_inverse(a), a);
  const M4 id = mvl::gltf::m4_identity();
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(i.m[k], id.m[k], kEps) << k;
}

TEST(GltfModel, FindTakesTheFirstNodeOfAName) {
  Scene s(R"("nodes":[{"name":"Pair","mesh":1},{"name":"Solo","mesh":0}])");
  ASSERT_NE(s.model, nullptr);
  // Compares addresses: find returns the model's own record, the same one node_at gives, so the
  // result lives no longer than the model.
  EXPECT_EQ(mvl_model_find(s.model, "Pair"), &s.node(0));
  // Index 2, because Pair's two primitives take 0 and 1.
  EXPECT_EQ(mvl_model_find(s.model, "Solo"), &s.node(2));
  EXPECT_EQ(mvl_model_find(s.model, "pair"), nullptr);
  EXPECT_EQ(mvl_model_find(s.model, nullptr), nullptr);
  EXPECT_EQ(mvl_model_find(nullptr, "Pair"), nullptr);
  // The model has 3 nodes, so 3 is the first index out of range.
  EXPECT_EQ(mvl_model_node_at(s.model, 3), nullptr);
  EXPECT_EQ(mvl_model_node_count(nullptr), 0u);

  const std::string longer(70, 'n');
  Scene l("\"nodes\":[{\"name\":\"" + longer + "\",\"mesh\":0}]");
  ASSERT_NE(l.model, nullptr);
  // A stored name keeps at most 63 characters; the rest is cut without failing the import.
  EXPECT_EQ(std::string(l.node(0).name), longer.substr(0, 63));
  // The query is not cut to match, so the full 70-character name finds nothing and callers must
  // search for the shortened one.
  EXPECT_EQ(mvl_model_find(l.model, longer.c_str()), nullptr);
  EXPECT_EQ(mvl_model_find(l.model, longer.substr(0, 63).c_str()), &l.node(0));
}

TEST(GltfModel, InstancesPlaceTheModelNodesInTheWorld) {
  Scene s(R"("nodes":[{"name":"Pair","mesh":1,"translation":[1,0,0]},{"mesh":0,"translation":[0,0,2],"scale":[1,2,3]}])");
  ASSERT_NE(s.model, nullptr);
  mvl_render_instance out[4] = {};
  // The third argument is the capacity of out. The model has 3 nodes, but only 1 is written and
  // the return value counts those written.
  EXPECT_EQ(mvl_model_instances(s.model, out, 1, {0, 0, 0}, {0, 0, 0, 1}, 1.0f), 1u);
  EXPECT_EQ(mvl_model_instances(s.model, out, 0, {0, 0, 0}, {0, 0, 0, 1}, 1.0f), 0u);
  EXPECT_EQ(mvl_model_instances(s.model, nullptr, 4, {0, 0, 0}, {0, 0, 0, 1}, 1.0f), 0u);
  EXPECT_EQ(mvl_model_instances(nullptr, out, 4, {0, 0, 0}, {0, 0, 0, 1}, 1.0f), 0u);

  // Placed at (10, 0, 0), turned 90 degrees about y, scale 2.
  const float h = 0.7071068f;
  ASSERT_EQ(mvl_model_instances(s.model, out, 4, {10, 0, 0}, {0, h, 0, h}, 2.0f), 3u);
  // Scale first, then turn, then move: (1,0,0) becomes (2,0,0), then (0,0,-2), then (10,0,-2).
  expect_vec(out[0].position, 10, 0, -2, "pair");
  // (0,0,2) becomes (0,0,4), turns to (4,0,0) and lands at (14,0,0).
  expect_vec(out[2].position, 14, 0, 0, "second node");
  expect_vec(out[2].scale, 2, 4, 6, "second scale");
  expect_quat(out[2].rotation, 0, h, 0, h, "second rotation");
  expect_vec(out[2].color, 1, 1, 1, "colour");
  EXPECT_EQ(out[2].roughness, 1.0f);
  EXPECT_EQ(out[0].mesh, 7u);
  EXPECT_EQ(out[2].mesh, 6u);
  EXPECT_EQ(out[2].joint_count, 0u);

  ASSERT_EQ(mvl_model_instances(s.model, out, 4, {0, 0, 0}, {0, 0, 0, 1}, 0.0f), 3u);
  // The array still holds 2, 4, 6 from the call before, so this also shows that the scale is
  // written anew.
  expect_vec(out[2].scale, 1, 2, 3, "scale 0 places at scale 1");
}

TEST(GltfModel, ReleasingDestroysTheOwnedObjectsInOrder) {
  Builder b;
  // Must be the first view added, since the image below refers to bufferView 0.
  b.view(gltf_test::solid_png(1, 1, 1, 2, 3));
  const int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
  const std::string p = "{\"attributes\":{\"POSITION\":" + std::to_string(pos) + "}}";
  Recorder rec;
  mvl_model* m = gltf_test::import(
      rec, b.glb(R"("images":[{"bufferView":0}],"textures":[{"source":0}],
          "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}},{}],"meshes":[{"primitives":[)" + p +
                 "," + p + "]}]"));
  ASSERT_NE(m, nullptr);
  // Drops the import's own entries so that the log shows only what release does.
  rec.log.clear();
  // The record is gone after this call, so m has to be imported again below.
  mvl::gltf::release(Recorder::kCalls, nullptr, m);  // no renderer: the record only
  EXPECT_TRUE(rec.log.empty());
  m = gltf_test::import(rec, b.glb(R"("images":[{"bufferView":0}],"textures":[{"source":0}],
          "materials":[{"pbrMetallicRoughness":{"baseColorTexture":{"index":0}}},{}],"meshes":[{"primitives":[)" + p +
                                   "," + p + "]}]"));
  rec.log.clear();
  mvl::gltf::release(Recorder::kCalls, rec.renderer(), m);
  // Materials go before the texture they refer to, and meshes come last. The recorder goes on
  // counting across imports: the first took meshes 6 and 7, so the second owns 8 and 9.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"destroy material 3", "destroy material 4", "destroy texture 3",
                                               "destroy mesh 8", "destroy mesh 9"}));
}

// Each node is the only child of the one before, giving a depth of 200000. A walk that recursed
// once per level would risk exhausting the call stack.
TEST(GltfModel, AVeryLongChainOfNodesImports) {
  constexpr int kNodes = 200000;
  std::string nodes = "\"nodes\":[";
  nodes.reserve(size_t(kNodes) * 48);
  for (int i = 0; i < kNodes; ++i) {
    if (i) nodes += ',';
    nodes += "{\"mesh\":0,\"translation\":[0,1,0]";
    if (i + 1 < kNodes) nodes += ",\"children\":[" + std::to_string(i + 1) + "]";
    nodes += '}';
  }
  nodes += "],\"scenes\":[{\"nodes\":[0]}]";
  Scene s(nodes);
  ASSERT_NE(s.model, nullptr) << s.error;
  // Mesh 0 has one primitive, so each file node gives one model node and the indices agree.
  ASSERT_EQ(mvl_model_node_count(s.model), uint32_t(kNodes));
  const mvl_model_node& last = s.node(kNodes - 1);
  EXPECT_EQ(last.parent, kNodes - 2);
  // Parent and child lie at y = 199999 and 200000, and their difference must still come out as 1.
  expect_vec(last.local_translation, 0, 1, 0, "last local");
  // Node 0 is itself raised by 1, so the last of the chain is at 200000. Floats of that size are
  // 1/64 apart, too coarse for kEps, hence the wider tolerance.
  EXPECT_NEAR(last.part.translation.y, float(kNodes), 1.0f);
}

}  // namespace
