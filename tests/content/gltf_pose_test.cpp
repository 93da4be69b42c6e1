// Skins and animations: reading them at import, sampling channels, looping,
// blending two clips, and composing the hierarchy into joint matrices and
// the unskinned model nodes' poses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "content/gltf_internal.h"
#include "tests/content/gltf_test_support.h"

namespace {

using gltf_test::Builder;
using gltf_test::Recorder;
using mvl::gltf::Channel;
using mvl::gltf::M4;

constexpr float kEps = 1e-5f;

std::string num(int v) { return std::to_string(v); }

// A model over one triangle mesh; `setup` adds accessors to the builder and
// returns the rest of the root (nodes, skins, animations...).
struct Model {
  Recorder rec;
  Builder b;
  mvl_model* m = nullptr;
  std::string error;
  int mesh_accessor = -1;

  Model() { mesh_accessor = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3); }
  ~Model() { mvl_model_free(m); }
  int floats(const std::vector<float>& v, const char* type, int components) { return b.floats(v, type, components); }
  int times(const std::vector<float>& v) { return floats(v, "SCALAR", 1); }
  void import(const std::string& members) {
    const std::string meshes =
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + num(mesh_accessor) + "}}]}]";
    m = gltf_test::import(rec, b.glb(meshes + "," + members), &error);
    ASSERT_NE(m, nullptr) << error;
  }
  const mvl_model_node& node(uint32_t i) const { return *mvl_model_node_at(m, i); }
  const mvl::gltf::Animation& anim(size_t i) const { return m->animations[i]; }
};

void expect_floats(const float* got, std::vector<float> want, const std::string& what) {
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], kEps) << what << " [" << i << "]";
}

void expect_vec(mvl_vec3 v, float x, float y, float z, const std::string& what) {
  expect_floats(&v.x, {x, y, z}, what);
}

Channel channel(int interpolation, std::vector<float> times, std::vector<float> values) {
  Channel c;
  c.interpolation = interpolation;
  c.times = std::move(times);
  c.values = std::move(values);
  return c;
}

TEST(GltfPose, SamplingClampsBisectsAndInterpolates) {
  const Channel move = channel(0, {0, 2}, {0, 0, 0, 2, 0, 0});
  const Channel steps = channel(1, {0, 1, 2}, {0, 0, 0, 1, 1, 1, 2, 2, 2});
  const Channel one = channel(0, {1}, {7, 8, 9});
  // Cubic keys are (in-tangent, value, out-tangent): the out-tangent of key 0
  // is 1 per second over a 2-second span.
  const Channel hermite = channel(2, {0, 2}, {9, 9, 9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 5, 5, 5, 9, 9, 9});
  struct Case {
    const Channel* c;
    float t;
    std::vector<float> want;
    const char* what;
  } cases[] = {
      {&move, 0.5f, {0.5f, 0, 0}, "linear inside"},
      {&move, -1.0f, {0, 0, 0}, "before the first key"},
      {&move, 3.0f, {2, 0, 0}, "after the last key"},
      {&steps, 1.0f, {1, 1, 1}, "step exactly on key 1"},
      {&steps, 0.99f, {0, 0, 0}, "step just before key 1"},
      {&steps, 1.5f, {1, 1, 1}, "step between 1 and 2"},
      {&one, -5.0f, {7, 8, 9}, "one key, before"},
      {&one, 1.0f, {7, 8, 9}, "one key, on it"},
      {&one, 30.0f, {7, 8, 9}, "one key, after"},
      // h10 = 0.125 at u = 0.5, times dt 2, times the tangent 1; plus h01 * 5.
      {&hermite, 1.0f, {0.25f + 2.5f, 2.5f, 2.5f}, "cubic uses dt-scaled tangents"},
      {&hermite, -1.0f, {0, 0, 0}, "cubic before: the middle of the first triple"},
      {&hermite, 4.0f, {5, 5, 5}, "cubic after: the middle of the last triple"},
  };
  for (const Case& k : cases) {
    float out[3] = {-1, -1, -1};
    mvl::gltf::sample_channel(*k.c, k.t, out, 3);
    expect_floats(out, k.want, k.what);
  }

  // No keys: nothing is written.
  float untouched[3] = {4, 5, 6};
  mvl::gltf::sample_channel(channel(0, {}, {}), 1.0f, untouched, 3);
  expect_floats(untouched, {4, 5, 6}, "no keys");
}

TEST(GltfPose, RotationsTakeTheShorterArc) {
  const float h = std::sqrt(0.5f);
  const Channel opposite = channel(0, {0, 1}, {0, 0, 0, 1, 0, 0, 0, -1});
  for (float t : {0.1f, 0.5f, 0.9f}) {
    float q[4];
    mvl::gltf::sample_channel(opposite, t, q, 4);
    expect_floats(q, {0, 0, 0, 1}, "the second key flipped, t " + std::to_string(t));
  }
  float q[4];
  mvl::gltf::sample_channel(channel(0, {0, 1}, {0, 0, 0, 1, 0, h, 0, h}), 0.5f, q, 4);
  expect_floats(q, {0, 0.38268343f, 0, 0.92387953f}, "45 degrees about y");

  // Nearly parallel keys are blended and normalised.
  mvl::gltf::sample_channel(channel(0, {0, 1}, {0, 0, 0, 1, 0, 0.01f, 0, 1}), 0.5f, q, 4);
  const float len = std::sqrt(0.005f * 0.005f + 1.0f);
  expect_floats(q, {0, 0.005f / len, 0, 1.0f / len}, "nlerp");

  // A cubic-spline rotation is used as the curve gives it: not normalised.
  const Channel cubic = channel(2, {0, 1}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0});
  mvl::gltf::sample_channel(cubic, 0.5f, q, 4);
  expect_floats(q, {0, 0.5f, 0, 1}, "cubic rotation");
  // The first and last keys are copied as stored.
  const Channel unnormal = channel(0, {0, 1}, {0, 0, 0, 2, 0, 0, 0, 3});
  mvl::gltf::sample_channel(unnormal, 5.0f, q, 4);
  expect_floats(q, {0, 0, 0, 3}, "last key as stored");
}

// Node 0 carries the mesh and is moved by animation 0 ("walk", 2 seconds)
// and animation 1 ("jump").
struct Walker : Model {
  Walker() {
    const int t = times({0, 2});
    const int move = floats({0, 0, 0, 2, 0, 0}, "VEC3", 3);
    const int up = floats({0, 0, 0, 0, 4, 0}, "VEC3", 3);
    const int t4 = times({0, 4});
    import("\"nodes\":[{\"mesh\":0,\"translation\":[0,0,7]}],"
           "\"animations\":[{\"name\":\"walk\",\"samplers\":[{\"input\":" + num(t) + ",\"output\":" + num(move) +
           "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}]},"
           "{\"name\":\"jump\",\"samplers\":[{\"input\":" + num(t4) + ",\"output\":" + num(up) +
           "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}]}]");
  }
};

TEST(GltfPose, TimeLoopsOverTheDuration) {
  Walker w;
  ASSERT_EQ(mvl_model_animation_count(w.m), 2u);
  const mvl_model_animation walk = mvl_model_animation_at(w.m, 0);
  EXPECT_STREQ(walk.name, "walk");
  EXPECT_EQ(walk.duration, 2.0f);
  EXPECT_EQ(walk.channels, 1u);
  struct Case {
    float time, x;
  } cases[] = {{0.5f, 0.5f}, {2.0f, 0.0f}, {-0.5f, 1.5f}, {5.0f, 1.0f}, {1.0f, 1.0f}};
  for (const Case& k : cases) {
    EXPECT_EQ(mvl_model_pose(w.m, 0, k.time, nullptr, 0), 0u);
    expect_vec(w.node(0).part.translation, k.x, 0, 0, "time " + std::to_string(k.time));
  }
  // No animation: the rest pose, whatever the last pose wrote.
  for (int32_t none : {-1, 2, 1000}) {
    mvl_model_pose(w.m, 0, 1.0f, nullptr, 0);
    mvl_model_pose(w.m, none, 1.0f, nullptr, 0);
    expect_vec(w.node(0).part.translation, 0, 0, 7, "rest pose for " + std::to_string(none));
  }
}

TEST(GltfPose, BlendingMovesClipATowardClipB) {
  Walker w;
  struct Case {
    int32_t b;
    float weight;
    mvl_vec3 want;
  } cases[] = {
      {1, 0.0f, {1, 0, 0}},     // weight 0 is clip a alone
      {1, -2.0f, {1, 0, 0}},
      {-1, 0.5f, {1, 0, 0}},    // no clip b
      {1, 0.5f, {0.5f, 0.5f, 0}},  // walk at 1 (1,0,0), jump at 1 (0,1,0)
      {1, 3.0f, {0, 1, 0}},     // weight past 1 is clip b
      {9, 1.0f, {0, 0, 7}},     // clip b that names nothing is the rest pose
  };
  for (const Case& k : cases) {
    mvl_model_pose_blend(w.m, 0, 1.0f, k.b, 1.0f, k.weight, nullptr, 0);
    expect_vec(w.node(0).part.translation, k.want.x, k.want.y, k.want.z,
               "b " + std::to_string(k.b) + " weight " + std::to_string(k.weight));
  }

  // Rotations blend along the arc: identity toward 90 degrees about y.
  Model r;
  const float h = std::sqrt(0.5f);
  const int t = r.times({0});
  const int turned = r.floats({0, h, 0, h}, "VEC4", 4);
  r.import("\"nodes\":[{\"mesh\":0}],\"animations\":[{\"samplers\":[{\"input\":" + num(t) + ",\"output\":" +
           num(turned) + "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"rotation\"}}]}]");
  mvl_model_pose_blend(r.m, -1, 0.0f, 0, 0.0f, 0.5f, nullptr, 0);
  const mvl_quat q = r.node(0).part.rotation;
  expect_floats(&q.x, {0, 0.38268343f, 0, 0.92387953f}, "blended rotation");
}

TEST(GltfPose, ChannelsThatCannotBeSampledAreDroppedAtImport) {
  Model s;
  const int t = s.times({0, 1, 3});
  const int v3 = s.floats({1, 1, 1, 2, 2, 2, 3, 3, 3}, "VEC3", 3);
  const int short_out = s.floats({1, 1, 1, 2, 2, 2}, "VEC3", 3);
  const int late = s.times({0, 5});
  const int nine = s.floats(std::vector<float>(27, 1.0f), "VEC3", 3);
  const std::string target = "\"target\":{\"node\":0,\"path\":";
  s.import(
      "\"nodes\":[{\"mesh\":0}],\"animations\":["
      "{\"name\":\"kept\",\"samplers\":[{\"input\":" + num(t) + ",\"output\":" + num(v3) +
      ",\"interpolation\":\"STEP\"},{\"input\":" + num(t) + ",\"output\":" + num(short_out) + "},{\"input\":" +
      num(late) + ",\"output\":99},{\"input\":" + num(t) + ",\"output\":" + num(nine) +
      ",\"interpolation\":\"CUBICSPLINE\"},{\"input\":" + num(t) + ",\"output\":" + num(v3) +
      ",\"interpolation\":\"CUBICSPLINE\"},{\"input\":" + num(t) + ",\"output\":" + num(v3) +
      ",\"interpolation\":\"SMOOTH\"}],\"channels\":["
      "{\"sampler\":0," + target + "\"translation\"}},"   // kept, step
      "{\"sampler\":0," + target + "\"weights\"}},"       // morph weights: dropped
      "{\"sampler\":7," + target + "\"scale\"}},"         // sampler out of range: dropped
      "{\"sampler\":-1," + target + "\"scale\"}},"        // negative sampler: dropped
      "{\"sampler\":1," + target + "\"scale\"}},"         // 2 values for 3 keys: dropped
      "{\"sampler\":2," + target + "\"scale\"}},"         // output missing: dropped, no duration
      "{\"sampler\":3," + target + "\"scale\"}},"         // cubic with 9 values for 3 keys: kept
      "{\"sampler\":4," + target + "\"scale\"}},"         // cubic with 3 values for 3 keys: dropped
      "{\"sampler\":5,\"target\":{\"path\":\"rotation\"}},"  // no node: kept as -1
      "{\"sampler\":0," + target + "5}},"                 // a path that is no text: dropped
      "{\"sampler\":0,\"target\":[0]},"                   // a target that is no object: dropped
      "{\"sampler\":0},7]},"                              // no target, not an object: skipped
      "{\"samplers\":{},\"channels\":[{\"sampler\":0," + target + "\"scale\"}}]},"  // samplers no array
      "5]");
  ASSERT_EQ(mvl_model_animation_count(s.m), 3u);
  const mvl::gltf::Animation& kept = s.anim(0);
  EXPECT_EQ(kept.name, "kept");
  EXPECT_EQ(kept.duration, 3.0f);
  ASSERT_EQ(kept.channels.size(), 3u);
  EXPECT_EQ(kept.channels[0].interpolation, 1);
  EXPECT_EQ(kept.channels[0].path, 0);
  EXPECT_EQ(kept.channels[0].times, (std::vector<float>{0, 1, 3}));
  EXPECT_EQ(kept.channels[1].interpolation, 2);
  EXPECT_EQ(kept.channels[1].path, 2);
  EXPECT_EQ(kept.channels[2].node, -1);
  EXPECT_EQ(kept.channels[2].interpolation, 0);  // an unknown interpolation is linear
  EXPECT_EQ(kept.channels[2].path, 1);
  EXPECT_TRUE(s.anim(1).channels.empty());
  EXPECT_TRUE(s.anim(2).channels.empty());  // not an object: an empty animation
  EXPECT_EQ(mvl_model_get_info(s.m).animations, 3u);

  const mvl_model_animation none = mvl_model_animation_at(s.m, 3);
  EXPECT_EQ(none.name[0], '\0');
  EXPECT_EQ(none.duration, 0.0f);
  EXPECT_EQ(none.channels, 0u);
  EXPECT_EQ(mvl_model_animation_at(s.m, 1).duration, 0.0f);
  // Posing with a channel of no node touches nothing it should not.
  mvl_model_pose(s.m, 0, 2.0f, nullptr, 0);
  expect_vec(s.node(0).part.translation, 2, 2, 2, "step key 1");
}

TEST(GltfPose, NamesAreCutAndNullModelsGiveZeros) {
  Model s;
  s.import("\"nodes\":[{\"mesh\":0}],\"animations\":[{\"name\":\"" + std::string(80, 'a') + "\"}]");
  EXPECT_EQ(std::string(mvl_model_animation_at(s.m, 0).name), std::string(63, 'a'));
  EXPECT_EQ(mvl_model_animation_count(nullptr), 0u);
  EXPECT_EQ(mvl_model_animation_at(nullptr, 0).channels, 0u);
  float joints[16];
  EXPECT_EQ(mvl_model_pose(nullptr, 0, 0.0f, joints, 1), 0u);
  EXPECT_EQ(mvl_model_pose_blend(nullptr, 0, 0.0f, 0, 0.0f, 1.0f, joints, 1), 0u);
}

TEST(GltfPose, AnAnimatedMatrixNodeTakesDefaultsForUndrivenPaths) {
  Model s;
  const float h = std::sqrt(0.5f);
  const int t = s.times({0});
  const int turned = s.floats({0, h, 0, h}, "VEC4", 4);
  const int moved = s.floats({1, 0, 0}, "VEC3", 3);
  const int moved_again = s.floats({0, 3, 0}, "VEC3", 3);
  s.import("\"nodes\":[{\"mesh\":0,\"matrix\":[2,0,0,0, 0,2,0,0, 0,0,2,0, 5,5,5,1]},"
           "{\"mesh\":0,\"matrix\":[2,0,0,0, 0,2,0,0, 0,0,2,0, 5,5,5,1]}],"
           "\"animations\":[{\"samplers\":[{\"input\":" + num(t) + ",\"output\":" + num(turned) + "},{\"input\":" +
           num(t) + ",\"output\":" + num(moved) + "},{\"input\":" + num(t) + ",\"output\":" + num(moved_again) +
           "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"rotation\"}},"
           "{\"sampler\":1,\"target\":{\"node\":0,\"path\":\"translation\"}},"
           "{\"sampler\":2,\"target\":{\"node\":0,\"path\":\"translation\"}}]}]");
  mvl_model_pose(s.m, 0, 0.0f, nullptr, 0);
  const mvl_model_node& animated = s.node(0);
  expect_vec(animated.part.translation, 0, 3, 0, "the later channel wins");
  expect_vec(animated.part.scale, 1, 1, 1, "default scale");
  expect_floats(&animated.part.rotation.x, {0, h, 0, h}, "driven rotation");
  // The other node is not animated and keeps its matrix.
  expect_vec(s.node(1).part.translation, 5, 5, 5, "matrix node");
  expect_vec(s.node(1).part.scale, 2, 2, 2, "matrix scale");
}

TEST(GltfPose, SkinsNumberTheirJointsAcrossTheModel) {
  Model s;
  // Skin 0's two matrices translate by 10 and 20 (column 3); skin 1's by 100 + i.
  std::vector<float> two, five;
  for (int i = 0; i < 2; ++i) two.insert(two.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10.0f * (i + 1), 0, 0, 1});
  for (int i = 0; i < 5; ++i) five.insert(five.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100.0f + i, 0, 0, 1});
  const int ibm0 = s.floats(two, "MAT4", 16);
  const int ibm1 = s.floats(five, "MAT4", 16);
  std::string nodes = "\"nodes\":[{\"mesh\":0,\"skin\":0,\"translation\":[0,0,9]},{\"mesh\":0,\"skin\":1}";
  for (int i = 2; i < 10; ++i) nodes += ",{\"translation\":[0," + num(i) + ",0]}";
  nodes += "]";
  s.import(nodes + ",\"skins\":[{\"joints\":[2,3,4],\"inverseBindMatrices\":" + num(ibm0) +
           "},{\"joints\":[5,6,7,8,99],\"inverseBindMatrices\":" + num(ibm1) +
           "},{\"joints\":[2],\"inverseBindMatrices\":77},7,{\"joints\":[\"x\"]}]");
  const mvl_model_info info = mvl_model_get_info(s.m);
  EXPECT_EQ(info.skins, 5u);
  EXPECT_EQ(info.joints, 10u);
  ASSERT_EQ(s.m->skins.size(), 5u);
  EXPECT_EQ(s.m->skins[0].joint_base, 0);
  EXPECT_EQ(s.m->skins[1].joint_base, 3);
  EXPECT_EQ(s.m->skins[2].joint_base, 8);
  EXPECT_EQ(s.m->skins[3].joint_base, 9);  // not an object: no joints
  EXPECT_TRUE(s.m->skins[3].joints.empty());
  EXPECT_EQ(s.m->skins[4].joints, (std::vector<int32_t>{-1}));

  // max 4 writes matrices 0 to 3 and nothing past them.
  std::vector<float> joints(16 * 10, -7.0f);
  EXPECT_EQ(mvl_model_pose(s.m, -1, 0.0f, joints.data(), 4), 4u);
  auto matrix = [&](int e) { return &joints[size_t(e) * 16]; };
  // Joint 0 is node 2 at (0, 2, 0), times its inverse bind matrix (10, 0, 0).
  expect_floats(matrix(0) + 12, {10, 2, 0, 1}, "joint 0");
  expect_floats(matrix(1) + 12, {20, 3, 0, 1}, "joint 1");
  expect_floats(matrix(2) + 12, {0, 4, 0, 1}, "joint 2: identity past the accessor's two matrices");
  expect_floats(matrix(3) + 12, {100, 5, 0, 1}, "joint 3: skin 1's first");
  EXPECT_EQ(matrix(4)[0], -7.0f);

  EXPECT_EQ(mvl_model_pose(s.m, -1, 0.0f, joints.data(), 10), 10u);
  // Node 99 of 10: the inverse bind matrix unchanged.
  expect_floats(matrix(7), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 104, 0, 0, 1}, "joint of a missing node");
  expect_floats(matrix(8) + 12, {0, 2, 0, 1}, "a failed accessor read leaves the identity");
  expect_floats(matrix(9), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "a joint that is no number");
  EXPECT_EQ(mvl_model_pose(s.m, -1, 0.0f, nullptr, 10), 0u);
  EXPECT_EQ(mvl_model_pose(s.m, -1, 0.0f, joints.data(), 0), 0u);

  // Skinned model nodes keep their imported pose; their instances carry the
  // skin's joint range at the placement itself.
  expect_vec(s.node(0).part.translation, 0, 0, 9, "skinned node");
  mvl_render_instance inst[2];
  ASSERT_EQ(mvl_model_instances(s.m, inst, 2, {1, 2, 3}, {0, 0, 0, 1}, 2.0f), 2u);
  EXPECT_EQ(inst[1].joint_base, 3u);
  EXPECT_EQ(inst[1].joint_count, 5u);
  expect_vec(inst[0].position, 1, 2, 3, "skinned instance at the placement");
  expect_vec(inst[0].scale, 2, 2, 2, "uniform placement scale");
}

TEST(GltfPose, TheHierarchyComposesWithTheLaterParentAndEndsCycles) {
  Model s;
  // Node 2 is listed by nodes 0 and 1: node 1, the later, is its parent.
  // Nodes 3 and 4 are each other's child.
  s.import("\"nodes\":[{\"children\":[2],\"translation\":[1,0,0]},{\"children\":[2],\"translation\":[0,5,0]},"
           "{\"translation\":[0,0,1]},{\"children\":[4],\"translation\":[1,0,0]},"
           "{\"children\":[3,-1,77],\"translation\":[0,1,0]}],"
           "\"skins\":[{\"joints\":[2,3,4]}]");
  float joints[48];
  ASSERT_EQ(mvl_model_pose(s.m, -1, 0.0f, joints, 3), 3u);
  expect_floats(joints + 12, {0, 5, 1, 1}, "node 2 under its later parent");
  // Node 3 resolves first: its parent 4 is marked and composed against 3's
  // still-identity matrix, then 3 under 4.
  expect_floats(joints + 16 + 12, {1, 1, 0, 1}, "node 3");
  expect_floats(joints + 32 + 12, {0, 1, 0, 1}, "node 4");
}

TEST(GltfPose, AVeryLongChainOfNodesPoses) {
  constexpr int kNodes = 200000;
  Model s;
  const int t = s.times({0});
  const int shift = s.floats({5, 1, 0}, "VEC3", 3);
  std::string nodes = "\"nodes\":[";
  nodes.reserve(size_t(kNodes) * 40);
  for (int i = 0; i < kNodes; ++i) {
    if (i) nodes += ',';
    nodes += "{\"translation\":[0,1,0]";
    if (i + 1 < kNodes) nodes += ",\"children\":[" + num(i + 1) + "]";
    else nodes += ",\"mesh\":0";
    nodes += '}';
  }
  nodes += "],\"scenes\":[{\"nodes\":[0]}]";
  s.import(nodes + ",\"animations\":[{\"samplers\":[{\"input\":" + num(t) + ",\"output\":" + num(shift) +
           "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}]}]");
  ASSERT_EQ(mvl_model_node_count(s.m), 1u);
  mvl_model_pose(s.m, 0, 0.0f, nullptr, 0);
  expect_vec(s.node(0).part.translation, 5, float(kNodes), 0, "the chain's end");
}

TEST(GltfPose, AnimationDataStopsAtItsBudget) {
  Builder b;
  const int pos = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
  const int t = b.floats({0, 1}, "SCALAR", 1);
  const int v = b.floats({0, 0, 0, 1, 1, 1}, "VEC3", 3);
  std::string channels;
  for (int i = 0; i < 4; ++i) {
    channels += std::string(i ? "," : "") + "{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"scale\"}}";
  }
  const std::vector<uint8_t> file =
      b.glb("\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + num(pos) +
            "}}]}],\"nodes\":[{\"mesh\":0}],\"animations\":[{\"samplers\":[{\"input\":" + num(t) +
            ",\"output\":" + num(v) + "}],\"channels\":[" + channels + "]}]");
  // Each channel keeps 2 times and 6 values: a budget of 20 floats holds two.
  Recorder rec;
  char err[256] = "";
  mvl::gltf::Loader loader(Recorder::kCalls, rec.renderer(), nullptr, nullptr, err, sizeof err);
  loader.animation_float_budget = 20;
  ASSERT_TRUE(loader.open(file.data(), file.size()) && loader.load_buffers() && loader.load_materials() &&
              loader.load_meshes())
      << err;
  mvl_model* m = loader.build_model();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->animations[0].channels.size(), 2u);
  mvl::gltf::release(Recorder::kCalls, rec.renderer(), m);

  // The default budget takes all four.
  Recorder all;
  mvl_model* full = gltf_test::import(all, file);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->animations[0].channels.size(), 4u);
  mvl_model_free(full);
}

}  // namespace
