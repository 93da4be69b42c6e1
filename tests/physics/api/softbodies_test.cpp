// Soft bodies through the interface: the size refusals, cloth and box made
// in a world and stepped with it, vertices written up to the capacity, the
// refused destroy, the guard on the setters, drawing, and the shift of the
// origin with everything made in the world; the world's state with soft
// bodies in it (a cut in their part restores nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "physics/shapes/ConvexShapes2.h"
#include "physics/softbody/SoftBody.h"
#include "tests/physics/api/qor_test_world.h"

using namespace Qorvik;
using qor_test::QorWorldTest;

// Adds nothing to the base fixture, which brings world_, AddBox, LastError and Guarded. It gives
// these tests a suite name of their own.
class QorSoftBodies : public QorWorldTest {};

TEST_F(QorSoftBodies, SizesAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The last entry aims at the vertex count: 65536 * 65537 is 4295032832, which wraps to a
  // harmless looking 65536 in 32 bits. It has to be refused by its true product.
  struct Cloth {
    uint32_t x, z;
    float spacing;
  } cloths[] = {{1, 5, 0.1f}, {5, 1, 0.1f}, {3, 3, 0.0f}, {3, 3, -1.0f}, {3, 3, nan}, {3, 3, inf},
                {0x10000u, 0x10001u, 0.1f}};
  for (const Cloth& c : cloths) {
    EXPECT_EQ(qor_softbody_create_cloth(world_, c.x, c.z, c.spacing, qor_vec3{}, 0, 1.0f), nullptr);
    EXPECT_EQ(LastError(), "qor_softbody_create_cloth: ungueltige Masse") << c.x << " " << c.z << " " << c.spacing;
  }
  // One bad component is enough, whichever axis it is on: zero, negative, NaN and infinite each
  // get a turn.
  for (const qor_vec3 h : {qor_vec3{0, 1, 1}, qor_vec3{1, -1, 1}, qor_vec3{1, 1, nan}, qor_vec3{inf, 1, 1}}) {
    EXPECT_EQ(qor_softbody_create_box(world_, h, qor_vec3{}, 1.0f), nullptr);
    EXPECT_EQ(LastError(), "qor_softbody_create_box: Halbmasse <= 0");
  }
  EXPECT_EQ(qor_softbody_create_cloth(nullptr, 3, 3, 0.1f, qor_vec3{}, 0, 1.0f), nullptr);
  EXPECT_EQ(LastError(), "qor_softbody_create_cloth: NULL-Welt");
  // No step is running. The flag is set by hand to put the world in the state a call from inside a
  // step would meet, and has to be cleared again before the world is used normally.
  world_->inStep = true;
  EXPECT_EQ(qor_softbody_create_box(world_, qor_vec3{1, 1, 1}, qor_vec3{}, 1.0f), nullptr);
  EXPECT_EQ(LastError(), Guarded("qor_softbody_create_box"));
  world_->inStep = false;
  // A refused creation must leave nothing behind in either place where a soft body is entered: the
  // world's list and the engine's step listeners.
  EXPECT_TRUE(world_->softBodies.empty());
  EXPECT_TRUE(world_->system.GetStepListeners().empty());
}

TEST_F(QorSoftBodies, ClothAndBoxInTheirWorld) {
  qor_softbody* cloth = qor_softbody_create_cloth(world_, 3, 3, 0.5f, qor_vec3{0, 2, 0}, 1, 0.3f);
  qor_softbody* box = qor_softbody_create_box(world_, qor_vec3{0.5f, 0.25f, 1}, qor_vec3{5, 1, 0}, 100.0f);
  ASSERT_NE(cloth, nullptr);
  ASSERT_NE(box, nullptr);
  // Each soft body is held in the world's list and also registered as a step listener, which is
  // how it moves along with the world. The two counts must agree.
  EXPECT_EQ(world_->softBodies.size(), 2u);
  EXPECT_EQ(world_->system.GetStepListeners().size(), 2u);
  EXPECT_EQ(qor_softbody_get_vertex_count(cloth), 9u);
  EXPECT_EQ(qor_softbody_get_vertex_count(box), 8u);
  // Half extents of 0.5, 0.25 and 1 give sides of 1, 0.5 and 2, so the volume is 1. The cloth
  // encloses nothing and answers 0.
  EXPECT_NEAR(qor_softbody_get_volume(box), 1.0f, 1e-5f);
  EXPECT_EQ(qor_softbody_get_volume(cloth), 0.0f);
  const qor_vec3 centre = qor_softbody_get_center_of_mass(box);
  EXPECT_NEAR(centre.x, 5.0f, 1e-5f);
  EXPECT_NEAR(centre.y, 1.0f, 1e-5f);

  // Three of nine, in world space.
  std::vector<float> out(12, -7.0f);
  EXPECT_EQ(qor_softbody_get_vertices(cloth, out.data(), 3), 3u);
  EXPECT_EQ(out[1], 2.0f);
  // Three vertices 0.5 apart, centred on x = 0, begin at -0.5.
  EXPECT_EQ(out[0], -0.5f);
  EXPECT_EQ(out[9], -7.0f);
  EXPECT_EQ(qor_softbody_get_vertices(cloth, nullptr, 3), 0u);
  EXPECT_EQ(LastError(), "qor_softbody_get_vertices: NULL");

  // Destroying is refused; the body stays a listener and keeps its state.
  const uint64_t hash = qor_softbody_get_state_hash(box);
  qor_softbody_destroy(box);
  EXPECT_EQ(LastError(), "qor_softbody_destroy: Soft Bodies werden mit der Welt freigegeben (StepListener-Bindung)");
  EXPECT_EQ(world_->softBodies.size(), 2u);
  EXPECT_EQ(qor_softbody_get_state_hash(box), hash);

  // The setters, guarded while the world steps.
  world_->inStep = true;
  qor_clear_last_error();
  qor_softbody_set_linear_velocity(box, qor_vec3{1, 0, 0});
  EXPECT_EQ(LastError(), Guarded("qor_softbody_set_linear_velocity"));
  qor_softbody_set_vertex_inv_mass(cloth, 0, 1.0f);
  EXPECT_EQ(LastError(), Guarded("qor_softbody_set_vertex_inv_mass"));
  world_->inStep = false;
  // An unchanged hash shows that the guarded setters did nothing beyond reporting.
  EXPECT_EQ(qor_softbody_get_state_hash(box), hash);
  // The same call with the flag down does change the hash. Without this, the check above could
  // pass just because the hash ignored velocities.
  qor_softbody_set_linear_velocity(box, qor_vec3{1, 0, 0});
  EXPECT_NE(qor_softbody_get_state_hash(box), hash);

  // The silent nulls.
  qor_clear_last_error();
  EXPECT_EQ(qor_softbody_get_vertex_count(nullptr), 0u);
  EXPECT_EQ(qor_softbody_get_volume(nullptr), 0.0f);
  EXPECT_EQ(qor_softbody_get_state_hash(nullptr), 0u);
  EXPECT_EQ(qor_softbody_get_center_of_mass(nullptr).x, 0.0f);
  qor_softbody_set_linear_velocity(nullptr, qor_vec3{});
  qor_softbody_set_vertex_inv_mass(nullptr, 0, 0.0f);
  qor_softbody_destroy(nullptr);
  EXPECT_EQ(LastError(), "");

  // Drawn with the world (faces), shifted with it.
  struct Count {
    size_t triangles = 0;
    // A static member, so that it can be passed as a plain function pointer. The counter itself
    // comes back through the user pointer.
    static void Triangle(const float*, const float*, const float*, uint32_t, void* user) {
      ++static_cast<Count*>(user)->triangles;
    }
  } drawn;
  qor_debug_draw_settings only;
  qor_debug_draw_settings_init(&only);
  // With rigid bodies and joints switched off, the triangles counted come from the soft bodies,
  // which these two switches do not govern.
  only.draw_bodies = only.draw_constraints = 0;
  qor_world_debug_draw(world_, &only, nullptr, Count::Triangle, &drawn);
  // The cloth has 2 by 2 cells of two triangles, which makes 8, and the box has six faces of two,
  // which makes 12. This is a lower bound, so further triangles do no harm.
  EXPECT_GE(drawn.triangles, 8u + 12u);
}

TEST_F(QorSoftBodies, ShiftMovesBodiesSoftBodiesAndCharacters) {
  const uint32_t body = AddBox(qor_vec3{12, 0, 0}, 2);
  qor_softbody* box = qor_softbody_create_box(world_, qor_vec3{0.5f, 0.5f, 0.5f}, qor_vec3{15, 1, 0}, 100.0f);
  // The Ref keeps the capsule alive for the whole test. FromShape only passes the pointer on.
  Ref<Shape> capsule = new CapsuleShape(0.5f, 0.3f);
  qor_character_settings cs;
  qor_character_settings_init(&cs, qor::FromShape(capsule.GetPtr()));
  qor_character* c = qor_character_create(world_, &cs, qor_vec3{11, 0, 0});
  // The offset is the new origin, so it is subtracted: 12 becomes 2, 11 becomes 1 and 15 becomes
  // 5.
  qor_world_shift(world_, qor_vec3{10, 0, 0});
  EXPECT_EQ(world_->system.GetBodyManager().TryGetBody(BodyID(body))->GetPosition().x, 2.0f);
  EXPECT_EQ(qor_character_get_position(c).x, 1.0f);
  EXPECT_NEAR(qor_softbody_get_center_of_mass(box).x, 5.0f, 1e-5f);
  // An offset that is not finite moves nothing.
  qor_world_shift(world_, qor_vec3{std::numeric_limits<float>::quiet_NaN(), 0, 0});
  EXPECT_NEAR(qor_softbody_get_center_of_mass(box).x, 5.0f, 1e-5f);
  EXPECT_EQ(qor_character_get_position(c).x, 1.0f);
  qor_world_shift(nullptr, qor_vec3{1, 0, 0});
  EXPECT_EQ(LastError(), "qor_world_shift: NULL-Welt");
  world_->inStep = true;
  qor_world_shift(world_, qor_vec3{1, 0, 0});
  EXPECT_EQ(LastError(), Guarded("qor_world_shift"));
  world_->inStep = false;
  EXPECT_EQ(qor_character_get_position(c).x, 1.0f);
  qor_character_destroy(world_, c);
}

TEST_F(QorSoftBodies, ClothFallsWithTheWorld) {
  qor_softbody* cloth = qor_softbody_create_cloth(world_, 4, 4, 0.25f, qor_vec3{0, 3, 0}, 0, 0.3f);
  // Thirty steps make half a second. At 9.81 a free fall covers about 1.2 in that time, from 3 to
  // roughly 1.8, which leaves some room under the limit of 2.
  for (int i = 0; i < 30; ++i) qor_world_step(world_, 1.0f / 60.0f, 1);
  EXPECT_LT(qor_softbody_get_center_of_mass(cloth).y, 2.0f);
  std::string why;
  EXPECT_TRUE(static_cast<const SoftBody*>(world_->softBodies[0].GetPtr())->validate(&why)) << why;
}

TEST_F(QorSoftBodies, StateWithSoftBodiesIsRestoredWholeOrNotAtAll) {
  qor_softbody* box = qor_softbody_create_box(world_, qor_vec3{0.5f, 0.5f, 0.5f}, qor_vec3{0, 2, 0}, 100.0f);
  qor_softbody* cloth = qor_softbody_create_cloth(world_, 3, 3, 0.5f, qor_vec3{4, 2, 0}, 0, 0.3f);
  const uint32_t rigid = AddBox(qor_vec3{0, 5, 0}, 2);
  // The engine's state alone, saved past the interface. Its size marks where the soft bodies' part
  // of the blob begins.
  const std::vector<uint8_t> engineOnly = [&] {
    StreamOutBuffer out;
    world_->system.SaveState(out);
    return out.GetData();
  }();
  const std::vector<uint8_t> blob = qor_test::SaveBlob(world_);
  // Each soft body adds 20 bytes and 52 for each vertex: 436 for the box with 8 and 488 for the
  // cloth with 9, together 924.
  ASSERT_EQ(blob.size(), engineOnly.size() + (20 + 52 * 8) + (20 + 52 * 9));

  // Moved away, then every cut inside the soft bodies' part is refused and
  // leaves every saved byte as it was.
  world_->system.SetPosition(BodyID(rigid), Vec3(3, 3, 3), Quat::sIdentity(), true);
  qor_softbody_set_linear_velocity(box, qor_vec3{0, 1, 0});
  qor_softbody_set_linear_velocity(cloth, qor_vec3{0, 1, 0});
  const std::vector<uint8_t> moved = qor_test::SaveBlob(world_);
  // Starts with the engine's part complete and the soft bodies' part missing entirely, the case
  // where a restore done piece by piece would already have put the rigid box back. Steps of 7 fall
  // at changing offsets within four-byte values, and the last cut is 7 bytes short of the end.
  for (size_t cut = engineOnly.size(); cut < blob.size(); cut += 7) {
    ASSERT_EQ(qor_world_restore_state(world_, blob.data(), cut), 0) << cut;
    ASSERT_EQ(LastError(), "qor_world_restore_state: Soft-Body-Zustand nicht lesbar");
    ASSERT_EQ(qor_test::SaveBlob(world_), moved) << cut;
  }
  ASSERT_EQ(qor_world_restore_state(world_, blob.data(), blob.size()), 1);
  EXPECT_EQ(qor_test::SaveBlob(world_), blob);
}
