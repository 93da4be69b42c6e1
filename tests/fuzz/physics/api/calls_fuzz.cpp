// Bytes as a sequence of flat-interface calls a hostile caller would make
// on one small world: bodies, joints, characters, soft bodies and shapes
// made and destroyed, their pointers and ids kept after they are gone (with
// their body, their world, their own destroy), pointers of one kind passed
// as another, calls made from inside the world's drawing, and every float
// of a call drawn from NaN, the infinities, huge and tiny values or taken
// raw. No call may crash or read freed memory. After each, the world passes
// its own check, every body's pose and every character's position is
// finite; a refused restore leaves the world's blob as it was.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "physics/api/QorC.h"
#include "physics/api/QorInternal.h"
#include "tests/fuzz/physics/api/api_fuzz.h"
#include "tests/fuzz/physics/fuzz_reader.h"
#include "tests/physics/api/qor_scenes.h"

using physics_fuzz::Reader;

namespace {

constexpr char kTarget[] = "flat interface calls";

// Floats a hostile caller hands in: the byte picks a value of the palette,
// a small step value, or the next four bytes as they are.
float Value(Reader& r) {
  // Each of these 24 entries is picked by the byte equal to its index, so one input byte reaches
  // each edge case: byte 6 gives NaN, byte 8 infinity.
  static const float kPalette[] = {0.0f,     1.0f,      -1.0f, 0.5f,   2.0f,    -0.0f,  NAN,        -NAN,
                                   INFINITY, -INFINITY, 1e38f, -1e38f, 3.4e38f, 1e-40f, 1e19f,      1e30f,
                                   0.01f,    5.0f,      -5.0f, 100.0f, 1e-3f,   0.25f,  3.1415927f, 1e10f};
  constexpr unsigned kSize = sizeof(kPalette) / sizeof(kPalette[0]);
  const uint8_t b = r.Byte();
  if (b < kSize) return kPalette[b];
  // Bytes 24 to 247 become multiples of 0.125: 24 gives -14, 136 gives 0 and 247 gives 13.875. The
  // eight bytes left over take the raw path below.
  if (b < 248) return float(int(b) - 136) * 0.125f;
  return r.Float();
}
qor_vec3 Vec(Reader& r) {
  // One declarator at a time, because declarators are evaluated left to right. The same input then
  // gives the same x, y and z under any compiler.
  const float x = Value(r), y = Value(r), z = Value(r);
  return qor_vec3{x, y, z};
}
qor_quat Rot(Reader& r) {
  // An odd byte gives the identity, so about half the rotations are usable. The others are four
  // free values with no normalising, so zero, far from unit length and NaN can all reach the
  // interface.
  if (r.Byte() & 1) return qor_quat{0, 0, 0, 1};
  const float x = Value(r), y = Value(r), z = Value(r), w = Value(r);
  return qor_quat{x, y, z, w};
}
// Counts and indices: small ones mostly, sometimes any 32 bits.
uint32_t Count(Reader& r, uint32_t small) {
  // Bytes below 240 are reduced modulo `small`, which must not be zero; the other 16 return a raw
  // U32. With `small` 8, byte 13 gives 5.
  const uint8_t b = r.Byte();
  return b < 240 ? b % small : r.U32();
}
template <class T>
T Pick(Reader& r, const std::vector<T>& from, T none) {
  // The byte is read before the list is looked at, so an empty list uses up as much input as a
  // full one. With three entries, byte 7 picks index 1. Byte 255 gives `none` whatever the list
  // holds, so indices past 254 are not reached.
  const uint8_t b = r.Byte();
  if (from.empty() || b == 255) return none;
  return from[b % from.size()];
}

// The lists only grow: an op that destroys something leaves its entry in place, and that is how
// later picks come to hand in stale ids and pointers. Shapes differ: no op releases one, so each
// entry keeps its reference until the end of the run.
struct State {
  qor_world* world = nullptr;
  std::vector<qor_shape*> shapes;  // the caller's references, released at the end
  std::vector<uint32_t> bodies;    // ids, live or stale
  std::vector<qor_constraint*> joints;
  std::vector<qor_softbody*> softs;
  std::vector<qor_character*> characters;  // every one made, destroyed ones too
  // How many drawing callbacks are on the stack. Draw uses it to bound the nesting, and Op to know
  // that a world destroy comes from inside a drawing.
  int drawDepth = 0;
};

// Makes a small world, with 16 to 63 bodies at most, whose gravity and iteration count may be
// wild. When creation returns null for such settings, a world from the test helper with fixed
// arguments takes its place, so the run can go on.
qor_world* NewWorld(Reader& r) {
  qor_world_settings ws;
  qor_world_settings_init(&ws);
  ws.max_bodies = 16 + r.Byte() % 48;
  ws.temp_allocator_size = 1u << 20;
  if (r.Byte() & 1) ws.gravity = Vec(r);
  if (r.Byte() & 1) ws.position_iterations = Count(r, 8);
  if (qor_world* w = qor_world_create(&ws)) return w;
  return qor_test::MakeWorld(0, 32, 1u << 20);
}

// Null comes back for byte 255 as well as for an empty list, so most callers also try their call
// without a shape.
const qor_shape* AnyShape(Reader& r, State& s) { return Pick<qor_shape*>(r, s.shapes, nullptr); }

void MakeShape(Reader& r, State& s) {
  // Four corners in the plane y = 0. Both triangles wind so that their normal is +y: for 0, 2, 1
  // the edges (0,0,2) and (2,0,0) have the cross product (0,4,0).
  static const float quad[] = {-1, 0, -1, 1, 0, -1, -1, 0, 1, 1, 0, 1};
  static const uint32_t tris[] = {0, 2, 1, 1, 2, 3};
  static const float heights[] = {0, 0.5f, 0, 0.5f, 1, 0.5f, 0, 0.5f, 0};
  qor_shape* made = nullptr;
  switch (r.Byte() % 11) {
    case 0:
      made = qor_shape_sphere(Value(r));
      break;
    case 1: {
      // Read into a local first, since C++ leaves the order of argument evaluation open. With both
      // reads inside the call, one input could make different boxes under different compilers.
      const qor_vec3 h = Vec(r);
      made = qor_shape_box(h, Value(r));
      break;
    }
    case 2: {
      const float hh = Value(r);
      made = qor_shape_capsule(hh, Value(r));
      break;
    }
    case 3: {
      const float hh = Value(r), radius = Value(r);
      made = qor_shape_cylinder(hh, radius, Value(r));
      break;
    }
    case 4: {
      const qor_vec3 n = Vec(r);
      made = qor_shape_plane(n, Value(r));
      break;
    }
    case 5: {
      float points[3 * 8];
      // Four to eight points, so the loop fills at most 24 floats, exactly the size of the array.
      // Points may coincide or hold NaN.
      const uint32_t n = 4 + r.Byte() % 5;
      for (uint32_t i = 0; i < 3 * n; ++i) points[i] = Value(r);
      made = qor_shape_convex_hull(points, n, Value(r));
      break;
    }
    case 6:
      made = qor_shape_mesh(quad, 4, tris, 2);
      break;
    case 7: {
      const qor_vec3 offset = Vec(r);
      made = qor_shape_heightfield(heights, 3, offset, Vec(r));
      break;
    }
    case 8: {
      // The wrapped result joins the same list, so later ops can wrap it again and build chains.
      // Without an inner shape there is nothing to try here; a compound child below may be null.
      const qor_shape* inner = AnyShape(r, s);
      if (inner == nullptr) return;
      const uint8_t kind = r.Byte() % 3;
      if (kind == 0) made = qor_shape_scaled(inner, Vec(r));
      if (kind == 1) {
        const qor_vec3 at = Vec(r);
        made = qor_shape_rotated_translated(inner, at, Rot(r));
      }
      if (kind == 2) made = qor_shape_offset_center_of_mass(inner, Vec(r));
      break;
    }
    case 9: {
      qor_compound_child children[3] = {};
      const uint32_t n = 1 + r.Byte() % 3;
      for (uint32_t i = 0; i < n; ++i) {
        children[i].shape = AnyShape(r, s);
        children[i].position = Vec(r);
        children[i].rotation = Rot(r);
      }
      made = qor_shape_compound(children, n);
      break;
    }
    // Only asks questions of a shape, possibly null, and returns before the push, as it has made
    // nothing.
    default: {
      const qor_shape* shape = AnyShape(r, s);
      qor_shape_get_mass(shape, Value(r));
      qor_shape_get_volume(shape);
      qor_shape_get_local_bounds(shape);
      return;
    }
  }
  // Refused shapes come back null and are not kept, so the releases at the end of the run match
  // the creations one to one.
  if (made != nullptr) s.shapes.push_back(made);
}

void MakeBody(Reader& r, State& s) {
  qor_body_settings b;
  const qor_vec3 at = Vec(r);
  qor_body_settings_init(&b, AnyShape(r, s), &at, r.Byte() % 4, r.Byte() % 4);
  if (r.Byte() & 1) b.rotation = Rot(r);
  if (r.Byte() & 1) b.linear_velocity = Vec(r);
  if (r.Byte() & 1) b.angular_velocity = Vec(r);
  if (r.Byte() & 1) b.scale = Vec(r);
  b.allowed_dofs = r.Byte() & 1 ? r.Byte() : 0x3F;
  b.motion_quality = r.Byte() & 1;
  float* fields[] = {&b.friction,           &b.restitution,      &b.linear_damping,
                     &b.angular_damping,    &b.gravity_factor,   &b.mass_override,
                     &b.inertia_multiplier, &b.max_linear_speed, &b.max_angular_speed};
  // One byte chooses which fields lose their default. There are nine fields for eight bits, so the
  // last shares bit 0 with the first: 0x03 replaces friction, restitution and max_angular_speed,
  // each with a value of its own.
  const uint8_t spoilt = r.Byte();
  for (size_t i = 0; i < std::size(fields); ++i)
    if (spoilt >> (i % 8) & 1) *fields[i] = Value(r);
  // Bit 0 is passed on as the last argument of either call, and bit 1 selects creation under a
  // chosen id. Chosen ids from Count are mostly below 64, close to the body limits NewWorld sets,
  // so they often meet slots in use.
  const uint8_t how = r.Byte();
  // Sometimes under a chosen id: a stale one, a taken one, one past the
  // table or with bit 23 set.
  const uint32_t id = how & 2 ? qor_body_create_with_id(s.world, &b, r.Byte() & 1 ? r.U32() : Count(r, 64), how & 1)
                              : qor_body_create(s.world, &b, how & 1);
  if (id != QOR_INVALID_BODY_ID) s.bodies.push_back(id);
}

void BodyCall(Reader& r, State& s) {
  qor_world* w = s.world;
  // A zero byte, one in 256, gives a raw id that may never have been handed out. Otherwise the id
  // is one made earlier, live or stale, or the invalid id.
  const uint32_t id = r.Byte() == 0 ? r.U32() : Pick<uint32_t>(r, s.bodies, QOR_INVALID_BODY_ID);
  switch (r.Byte() % 20) {
    case 0:
      qor_body_destroy(w, id);
      break;
    case 1:
      qor_body_remove(w, id);
      break;
    case 2: {
      const qor_vec3 at = Vec(r);
      qor_body_set_transform(w, id, at, Rot(r), r.Byte() & 1);
      break;
    }
    case 3:
      qor_body_set_linear_velocity(w, id, Vec(r));
      break;
    case 4:
      qor_body_set_angular_velocity(w, id, Vec(r));
      break;
    case 5:
      qor_body_add_force(w, id, Vec(r));
      break;
    case 6:
      qor_body_add_torque(w, id, Vec(r));
      break;
    case 7:
      qor_body_add_impulse(w, id, Vec(r));
      break;
    case 8:
      qor_body_add_angular_impulse(w, id, Vec(r));
      break;
    case 9: {
      const qor_vec3 f = Vec(r);
      qor_body_add_force_at(w, id, f, Vec(r));
      break;
    }
    case 10: {
      const qor_vec3 j = Vec(r);
      qor_body_add_impulse_at(w, id, j, Vec(r));
      break;
    }
    case 11:
      qor_body_set_friction(w, id, Value(r));
      break;
    case 12:
      qor_body_set_restitution(w, id, Value(r));
      break;
    case 13:
      qor_body_set_motion_type(w, id, Count(r, 4), r.Byte() & 1);
      break;
    case 14:
      qor_body_activate(w, id);
      break;
    case 15:
      qor_body_deactivate(w, id);
      break;
    case 16:
      qor_body_set_user_data(w, id, r.U32());
      break;
    case 17:
      // The results are dropped: what is tested is that each getter copes with an id whose body
      // may be gone.
      qor_body_get_position(w, id);
      qor_body_get_rotation(w, id);
      qor_body_get_mass(w, id);
      qor_body_get_world_bounds(w, id);
      break;
    case 18:
      qor_world_set_gravity(w, Vec(r));
      break;
    default:
      qor_world_set_layer_collision(w, Count(r, 40), Count(r, 40), r.Byte() & 1);
      break;
  }
}

void MakeJoint(Reader& r, State& s) {
  qor_constraint_settings c;
  qor_constraint_settings_init(&c, Count(r, 7));
  // Each bit replaces one group of settings and leaves the others at their defaults. 0x11, for
  // example, sets point1 and both limits. Paired values are drawn separately, so a minimum may
  // exceed its maximum.
  const uint8_t spoilt = r.Byte();
  if (spoilt & 1) c.point1 = Vec(r);
  if (spoilt & 2) c.point2 = Vec(r);
  if (spoilt & 4) c.axis1 = Vec(r), c.axis2 = Vec(r);
  if (spoilt & 8) c.normal1 = Vec(r), c.normal2 = Vec(r);
  if (spoilt & 16) c.limit_min = Value(r), c.limit_max = Value(r);
  if (spoilt & 32) c.min_distance = Value(r), c.max_distance = Value(r);
  if (spoilt & 64) c.half_cone_angle = Value(r), c.max_friction = Value(r), c.break_threshold = Value(r);
  if (spoilt & 128) {
    c.spring_frequency = Value(r);
    c.spring_damping = Value(r);
    c.motor.mode = r.Byte() % 3;
    c.motor.target_velocity = Value(r);
    c.motor.max_torque = Value(r);
    c.motor.spring_stiffness = Value(r);
  }
  // Both ends come from the same list with no check between them, so a joint may name one body
  // twice, a stale body or none.
  const uint32_t a = Pick<uint32_t>(r, s.bodies, QOR_INVALID_BODY_ID);
  const uint32_t b = Pick<uint32_t>(r, s.bodies, QOR_INVALID_BODY_ID);
  qor_constraint* joint = nullptr;
  if (r.Byte() & 1) {
    // Made again at recorded poses, which may be anything.
    const qor_vec3 p1 = Vec(r);
    const qor_quat q1 = Rot(r);
    const qor_vec3 p2 = Vec(r);
    joint = qor_constraint_create_at(s.world, a, b, &c, p1, q1, p2, Rot(r));
  } else {
    joint = qor_constraint_create(s.world, a, b, &c);
  }
  if (joint != nullptr) s.joints.push_back(joint);
}

// A pointer of any kind made here, live or gone, or null.
void* AnyPointer(Reader& r, State& s) {
  // The callers cast the result to the kind their call takes, so only about one pick in three has
  // the right type. It must therefore never be dereferenced in this file, only handed to the
  // interface.
  switch (r.Byte() % 3) {
    case 0:
      return Pick<qor_constraint*>(r, s.joints, nullptr);
    case 1:
      return Pick<qor_character*>(r, s.characters, nullptr);
    default:
      return Pick<qor_softbody*>(r, s.softs, nullptr);
  }
}

void JointCall(Reader& r, State& s) {
  auto* joint = static_cast<qor_constraint*>(AnyPointer(r, s));
  switch (r.Byte() % 5) {
    case 0:
      qor_constraint_destroy(s.world, joint);
      break;
    case 1:
      qor_constraint_is_broken(joint);
      break;
    case 2:
      qor_constraint_set_enabled(joint, r.Byte() & 1);
      break;
    case 3:
      qor_constraint_get_total_lambda_position(joint);
      break;
    default: {
      qor_motor_settings m{};
      // Modes 0 to 3, one more than MakeJoint draws for the motor it sets at creation.
      m.mode = r.Byte() % 4;
      m.spring_frequency = Value(r);
      m.spring_damping = Value(r);
      m.min_force = Value(r);
      m.max_force = Value(r);
      m.max_torque = Value(r);
      m.target_velocity = Value(r);
      m.target_position = Value(r);
      qor_constraint_set_motor(joint, &m);
      break;
    }
  }
}

void MakeCharacter(Reader& r, State& s) {
  qor_character_settings c;
  qor_character_settings_init(&c, AnyShape(r, s));
  const uint8_t spoilt = r.Byte();
  if (spoilt & 1) c.max_slope_angle = Value(r);
  if (spoilt & 2) c.step_height = Value(r);
  if (spoilt & 4) c.stick_down_distance = Value(r);
  if (spoilt & 8) c.contact_distance = Value(r);
  if (spoilt & 16) c.mass = Value(r);
  if (spoilt & 32) c.max_strength = Value(r);
  if (spoilt & 64) c.max_slide_iterations = Count(r, 8);
  // The start position is drawn freely even when no setting is spoilt, so it may be NaN or
  // infinite.
  if (qor_character* made = qor_character_create(s.world, &c, Vec(r))) s.characters.push_back(made);
}

void CharacterCall(Reader& r, State& s) {
  auto* c = static_cast<qor_character*>(AnyPointer(r, s));
  switch (r.Byte() % 8) {
    case 0:
      // The world argument is null about half the time; the end of the run also destroys
      // characters that way.
      qor_character_destroy(r.Byte() & 1 ? s.world : nullptr, c);
      break;
    case 1: {
      const qor_vec3 v = Vec(r);
      qor_character_set_desired_velocity(c, v, r.Byte() & 1, Value(r));
      break;
    }
    case 2:
    case 3:
      qor_character_update(c, Value(r));
      break;
    case 4:
      qor_character_set_position(c, Vec(r));
      break;
    case 5:
      qor_character_set_linear_velocity(c, Vec(r));
      break;
    default:
      qor_character_get_position(c);
      qor_character_get_ground_state(c);
      qor_character_get_ground_body(c);
      qor_character_get_ground_normal(c);
      break;
  }
}

void MakeSoftBody(Reader& r, State& s) {
  qor_softbody* made = nullptr;
  if (r.Byte() & 1) {
    // Small grids mostly; a large side is one far past the memory budget.
    const uint32_t x = r.Byte() & 0x80 ? r.U32() | 0x100000u : 2 + r.Byte() % 6;
    const uint32_t z = 2 + r.Byte() % 6;
    const float spacing = Value(r);
    const qor_vec3 at = Vec(r);
    const uint32_t pins = r.Byte();
    made = qor_softbody_create_cloth(s.world, x, z, spacing, at, pins, Value(r));
  } else {
    const qor_vec3 half = Vec(r), at = Vec(r);
    made = qor_softbody_create_box(s.world, half, at, Value(r));
  }
  if (made != nullptr) s.softs.push_back(made);
}

void SoftBodyCall(Reader& r, State& s) {
  auto* b = static_cast<qor_softbody*>(AnyPointer(r, s));
  switch (r.Byte() % 6) {
    case 0:
      qor_softbody_destroy(b);
      break;
    case 1: {
      const uint32_t index = Count(r, 40);
      qor_softbody_set_vertex_inv_mass(b, index, Value(r));
      break;
    }
    case 2:
      qor_softbody_set_linear_velocity(b, Vec(r));
      break;
    case 3: {
      // Room for 16 vertices of three floats. The count passed is at most 16, so a correct call
      // stays inside the buffer.
      float out[3 * 16];
      qor_softbody_get_vertices(b, out, r.Byte() % 17);
      break;
    }
    default:
      qor_softbody_get_vertex_count(b);
      qor_softbody_get_center_of_mass(b);
      qor_softbody_get_volume(b);
      qor_softbody_get_state_hash(b);
      break;
  }
}

void Query(Reader& r, State& s) {
  const qor_world* w = s.world;
  qor_raycast_hit hit;
  switch (r.Byte() % 6) {
    case 0: {
      const qor_vec3 o = Vec(r);
      qor_query_raycast_closest(w, o, Vec(r), &hit);
      break;
    }
    case 1: {
      const qor_vec3 o = Vec(r);
      qor_query_raycast_all(
          w, o, Vec(r), [](const qor_raycast_hit*, void*) {}, nullptr);
      break;
    }
    case 2:
      qor_query_collide_point(
          w, Vec(r), [](uint32_t, void*) {}, nullptr);
      break;
    case 3: {
      qor_aabox box;
      // The corners are drawn independently, so the box may be inside out. The query also gets a
      // null callback.
      box.min = Vec(r);
      box.max = Vec(r);
      qor_query_collide_aabox(s.world, &box, nullptr, nullptr);
      break;
    }
    case 4: {
      const qor_shape* shape = AnyShape(r, s);
      const qor_vec3 at = Vec(r);
      const qor_quat q = Rot(r);
      qor_query_cast_shape_closest(w, shape, at, q, Vec(r), &hit);
      break;
    }
    default: {
      const qor_shape* shape = AnyShape(r, s);
      const qor_vec3 at = Vec(r);
      qor_query_collide_shape(w, shape, at, Rot(r), nullptr, nullptr);
      break;
    }
  }
}

// Saves the world, damages a copy of the blob and restores from it. With no edits and no cut the
// copy is the world's own state.
void State_(Reader& r, State& s) {
  const std::vector<uint8_t> before = qor_test::SaveBlob(s.world);
  std::vector<uint8_t> blob = before;
  const uint32_t edits = r.Byte() % 4;
  for (uint32_t i = 0; i < edits && blob.size() >= 4; ++i) {
    // Picks a whole four-byte word, so the copy below stays inside the blob: with 100 bytes there
    // are 25 words, and a draw of 32 gives word 7 at offset 28. The loop's size test keeps the
    // divisor from being zero.
    const size_t at = (r.U32() % (blob.size() / 4)) * 4;
    const float v = Value(r);
    std::memcpy(blob.data() + at, &v, 4);
  }
  if (r.Byte() & 1) blob.resize(r.U32() % (blob.size() + 1));
  // The second save runs only after a refusal. An accepted restore may change the world, and is
  // judged by the check that follows the op.
  if (qor_world_restore_state(s.world, blob.data(), blob.size()) == 0 && qor_test::SaveBlob(s.world) != before)
    api_fuzz::Fail(kTarget, "a refused restore changed the world");
}

// Declared early because the calls form a loop: Op starts Draw, whose callbacks run Op again.
void Op(Reader& r, State& s);

// The drawing's callbacks make one call each, from the first line and the
// first triangle the drawing sends.
struct Drawing {
  // The same reader and state as the outer op, so nested calls go on through the same input and
  // add to the same lists.
  Reader* r;
  State* s;
  int calls = 0;
  static void Line(const float*, const float*, uint32_t, void* user) { static_cast<Drawing*>(user)->Call(); }
  static void Triangle(const float*, const float*, const float*, uint32_t, void* user) {
    static_cast<Drawing*>(user)->Call();
  }
  void Call() {
    // The first two callbacks of a drawing act, lines and triangles counted together; later ones
    // return at once, so a large scene does not use up the input.
    if (calls++ >= 2) return;
    ++s->drawDepth;
    Op(*r, *s);
    --s->drawDepth;
  }
};

void Draw(Reader& r, State& s) {
  // A drawing may start another, but that one may not start a third. One outer op therefore runs
  // at most six nested ones: two from its own drawing and two from each drawing those start.
  if (s.drawDepth > 1) return;
  qor_debug_draw_settings d;
  qor_debug_draw_settings_init(&d);
  d.draw_contacts = r.Byte() & 1;
  d.draw_broadphase = r.Byte() & 1;
  Drawing drawing{&r, &s};
  qor_world_debug_draw(s.world, &d, &Drawing::Line, &Drawing::Triangle, &drawing);
}

void Op(Reader& r, State& s) {
  switch (r.Byte() % 18) {
    case 0:
      MakeShape(r, s);
      break;
    case 1:
      MakeBody(r, s);
      break;
    case 2:
    case 3:
      BodyCall(r, s);
      break;
    case 4:
      MakeJoint(r, s);
      break;
    case 5:
      JointCall(r, s);
      break;
    case 6:
      MakeCharacter(r, s);
      break;
    case 7:
      CharacterCall(r, s);
      break;
    case 8:
      MakeSoftBody(r, s);
      break;
    case 9:
      SoftBodyCall(r, s);
      break;
    case 10:
    case 11: {
      const float dt = r.Byte() & 1 ? 1.0f / 60.0f : Value(r);
      // Count sometimes returns any 32 bits, so the cast can also hand the step a negative number.
      qor_world_step(s.world, dt, int(Count(r, 4)));
      break;
    }
    case 12:
      Query(r, s);
      break;
    case 13:
      Draw(r, s);
      break;
    case 14:
      State_(r, s);
      break;
    case 15:
      qor_world_shift(s.world, Vec(r));
      break;
    case 16:
      // The world pointer stays as it is here, because the drawing still running and the check
      // after the op go on using it.
      if (s.drawDepth > 0) {
        qor_world_destroy(s.world);  // refused from inside the drawing
      } else if (r.Byte() < 64) {
        // The world goes; what was made in it stays listed, dangling.
        qor_world_destroy(s.world);
        // Replaced within the same op, since Check reads the world right afterwards. The lists
        // carry over, so calls on the new world can use ids and pointers from the old one.
        s.world = NewWorld(r);
      }
      break;
    default:
      qor_world_optimize_broadphase(s.world);
      break;
  }
}

bool Finite(const qor_vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void Check(const State& s) {
  api_fuzz::CheckWorld(s.world, kTarget);
  // The list includes characters already gone, so ownership must be tested before the position is
  // read. Bodies need no such test, as CheckWorld takes their ids from the world itself.
  for (qor_character* c : s.characters)
    if (qor::IsOwned(c, qor::OwnedKind::Character) && !Finite(qor_character_get_position(c)))
      api_fuzz::Fail(kTarget, "a character's position is not finite");
}

}  // namespace

// One run makes a world, performs ops until the input or the limit is used up, checks after each,
// then tears everything down.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  api_fuzz::Ready();
  Reader r(data, size);
  State s;
  s.world = NewWorld(r);
  // Three fixed shapes, so the first ops can already make bodies and characters without the input
  // having to build a shape.
  s.shapes.push_back(qor_shape_box(qor_vec3{0.5f, 0.5f, 0.5f}, 0.05f));
  s.shapes.push_back(qor_shape_sphere(0.4f));
  s.shapes.push_back(qor_shape_capsule(0.5f, 0.3f));
  // At most 96 ops, not counting those run from inside drawings. Checking after each one ties a
  // failure to the op that caused it.
  for (int i = 0; i < 96 && r.Left() > 0; ++i) {
    Op(r, s);
    Check(s);
  }
  // Characters go while their world still exists. Ownership is asked right before each destroy, so
  // an address listed twice is not destroyed twice.
  for (qor_character* c : s.characters)
    if (qor::IsOwned(c, qor::OwnedKind::Character)) qor_character_destroy(nullptr, c);
  qor_world_destroy(s.world);
  // One release for each creation that succeeded, after the world that may still use the shapes is
  // gone.
  for (qor_shape* shape : s.shapes) qor_shape_release(shape);
  return 0;
}
