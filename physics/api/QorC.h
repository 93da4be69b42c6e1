/* Qorvik's flat interface: plain qor_ functions over opaque handles and
 * records filled by their _init functions, the only way into the engine
 * from outside it. Compiles as C and as C++.
 *
 * Call qor_init(QOR_VERSION) once before creating a world. No function
 * throws or returns an error code: a refused call reports one German text
 * (readable on the same thread through qor_get_last_error, handed to the
 * handler of qor_set_error_handler, else printed to standard error as
 * "[qorvik] text") and returns a neutral value: null, 0, 0xFFFFFFFF for a
 * body id, a zero vector, the identity rotation, an all-zero box. A neutral
 * value can also be a real result (a step without status flags, an empty
 * query): clear the last error before the call to tell them apart. A
 * successful call leaves the last error as it was.
 *
 * Ownership: the caller owns worlds (qor_world_destroy) and characters
 * (qor_character_destroy; a world's destruction does not end them, their
 * update is refused afterwards). Shapes are reference counted: every
 * creating qor_shape_ function returns one reference for the caller, which
 * qor_shape_release gives back; bodies, compounds and wrappers hold their
 * own. Bodies, constraints and soft bodies belong to their world; the
 * pointer qor_constraint_create returns is no reference of the caller's.
 *
 * Values the engine cannot compute (NaN, infinite, out of a field's range)
 * are refused with a text naming the field, and the call changes nothing;
 * none is replaced by something plausible. The engine core's own reports
 * (a corrupt blob, say) follow the same road to the installed handlers.
 *
 * Pointers: a constraint, character or soft body pointer is looked up
 * before it is read; one that was destroyed (or went with its world or its
 * body) is refused with a text, never read.
 *
 * Threads: one thread at a time uses a world and what is in it. The error
 * handlers are process-wide and set before more than one thread calls in.
 * While qor_world_step runs, calls that change that world (from one of its
 * callbacks) are refused; so are they from the callbacks of
 * qor_world_debug_draw, which may read the world (and save its blob).
 *
 *   qor_init(QOR_VERSION);
 *   qor_world* w = qor_world_create(NULL);
 *   qor_shape* s = qor_shape_sphere(0.5f);  qor_vec3 p = {0, 5, 0};
 *   qor_body_settings b;  qor_body_settings_init(&b, s, &p, 2, 1);
 *   uint32_t id = qor_body_create(w, &b, 1);  qor_shape_release(s);
 *   qor_world_step(w, 1.0f / 60.0f, 1);  qor_vec3 at = qor_body_get_position(w, id);
 *   qor_world_destroy(w);
 */
#ifndef QORVIK_QORC_H
#define QORVIK_QORC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define QOR_STATIC_ASSERT(condition, text) static_assert(condition, text)
#else
#define QOR_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

/* major << 16 | minor << 8 | patch: 0.3.0. Any patch of the same major and
 * minor is accepted. */
#define QOR_VERSION 0x300u

/* ---- Value types and handles ------------------------------------------ */

typedef struct qor_vec3 {
  float x, y, z;
} qor_vec3;

/* Identity is (0, 0, 0, 1). */
typedef struct qor_quat {
  float x, y, z, w;
} qor_quat;

typedef struct qor_aabox {
  qor_vec3 min;
  qor_vec3 max;
} qor_aabox;

typedef struct qor_world qor_world;
/* The engine's own objects, handed out as plain pointers. */
typedef struct qor_shape qor_shape;
typedef struct qor_constraint qor_constraint;
typedef struct qor_character qor_character;
typedef struct qor_softbody qor_softbody;

/* Body ids: slot in bits 0 to 22, bit 23 zero, sequence in bits 24 to 31. */
#define QOR_INVALID_BODY_ID 0xFFFFFFFFu

QOR_STATIC_ASSERT(sizeof(qor_vec3) == 12, "qor_vec3 is three floats");
QOR_STATIC_ASSERT(sizeof(qor_quat) == 16, "qor_quat is four floats");
QOR_STATIC_ASSERT(sizeof(qor_aabox) == 24, "qor_aabox is six floats");

/* ---- Frame: version, errors ------------------------------------------- */

typedef void (*qor_error_fn)(const char* text, void* user);
/* category: 0 invalid parameter, 1 debug warning, 2 performance warning. */
typedef void (*qor_error_ex_fn)(uint32_t category, const char* text, void* user);

/* 1 when the header's major and minor match the library's, else 0. */
int qor_init(uint32_t header_version);
uint32_t qor_get_version(void);
/* "0.3.0", in one static buffer. */
const char* qor_get_version_string(void);
/* Null goes back to standard error. */
void qor_set_error_handler(qor_error_fn fn, void* user);
/* The engine core's own reports (during a step, too) reach fn, else the
 * plain handler, and the last error; a null fn stops them reaching the
 * interface at all. */
void qor_set_error_handler_ex(qor_error_ex_fn fn, void* user);
/* The calling thread's last report, "" when none. */
const char* qor_get_last_error(void);
void qor_clear_last_error(void);

/* ---- Worlds ------------------------------------------------------------ */

typedef struct qor_world_settings {
  uint32_t max_bodies;              /* 1 to 8388608; 10240 */
  uint32_t worker_threads;          /* 0: every job on the caller; 0 to 256 */
  uint32_t temp_allocator_size;     /* bytes; 0 means 32 MiB */
  /* 0 keeps the engine's own count; at most 255 (each iteration passes
   * over every contact and joint: more would make one step's cost
   * unbounded). */
  uint32_t position_iterations;
  qor_vec3 gravity;                 /* (0, -9.81, 0) */
  uint32_t contact_events;          /* nonzero records events; bit 1 adds persisted ones */
  uint8_t reserved[16];
} qor_world_settings;
QOR_STATIC_ASSERT(sizeof(qor_world_settings) == 48, "qor_world_settings layout");

typedef struct qor_contact_event {
  uint32_t kind;                    /* 0 added, 1 persisted, 2 removed */
  uint32_t body1;
  uint32_t body2;
  qor_vec3 point;                   /* first point in world space; zero without points and when removed */
  qor_vec3 normal;                  /* from body 1 towards body 2; zero when removed */
  float penetration;
  uint32_t num_points;
} qor_contact_event;
QOR_STATIC_ASSERT(sizeof(qor_contact_event) == 44, "qor_contact_event layout");

void qor_world_settings_init(qor_world_settings* settings);
/* Null settings: the defaults. Needs a successful qor_init first. */
qor_world* qor_world_create(const qor_world_settings* settings);
/* Frees the world with its bodies, constraints and soft bodies; characters
 * stay the caller's. Null does nothing. */
void qor_world_destroy(qor_world* world);
void qor_world_set_gravity(qor_world* world, qor_vec3 gravity);
qor_vec3 qor_world_get_gravity(const qor_world* world);
/* Object layers 0 to 31 form a symmetric matrix, all pairs on at creation.
 * Layers above 31 always collide: they cannot be changed, and reading them
 * gives 0. */
void qor_world_set_layer_collision(qor_world* world, uint32_t layer_a, uint32_t layer_b, int enable);
int qor_world_get_layer_collision(const qor_world* world, uint32_t layer_a, uint32_t layer_b);
/* dt must be positive and finite; fewer than one collision step counts as
 * one, more than 64 are refused (each runs the whole pipeline: a frame that
 * needs more is stepped in several calls). Returns the step's status flags: 4 contact limit exceeded, 8 the
 * temporary allocator overflowed. */
uint32_t qor_world_step(qor_world* world, float dt, int collision_steps);
uint32_t qor_world_get_tick(const qor_world* world);
uint32_t qor_world_get_num_bodies(const qor_world* world);
size_t qor_world_get_num_active_bodies(const qor_world* world);
uint32_t qor_world_get_num_contacts(const qor_world* world);
uint32_t qor_world_get_num_islands(const qor_world* world);
uint32_t qor_world_get_num_sanitized_bodies(const qor_world* world);
void qor_world_optimize_broadphase(qor_world* world);
uint64_t qor_world_get_state_hash(const qor_world* world);
uint32_t qor_world_get_num_contact_events(const qor_world* world);
/* The last step's events (stride 44), null when there are none; valid until
 * the next step or the world's destruction. */
const qor_contact_event* qor_world_get_contact_events(const qor_world* world);

/* ---- Shapes ------------------------------------------------------------ */

typedef struct qor_compound_child {
  const qor_shape* shape;
  qor_vec3 position;
  qor_quat rotation;                /* normalised; a zero rotation is the identity */
  uint8_t padding[4];
} qor_compound_child;
QOR_STATIC_ASSERT(sizeof(qor_compound_child) == 40, "qor_compound_child layout");

/* Every size must be positive and finite; convex radii are clamped to what
 * the shape allows. All shapes get density 1000. */
qor_shape* qor_shape_sphere(float radius);
qor_shape* qor_shape_box(qor_vec3 half_extents, float convex_radius);
/* half_height 0 is a sphere-like capsule. */
qor_shape* qor_shape_capsule(float half_height, float radius);
qor_shape* qor_shape_cylinder(float half_height, float radius, float convex_radius);
/* The points p with dot(n, p) + constant = 0, n the normal made unit
 * length; the constant is used as given, not divided by the normal's
 * length. */
qor_shape* qor_shape_plane(qor_vec3 normal, float constant);
/* A scale the inner shape cannot take is replaced by the nearest one it
 * can, with a report; the shape is still made. */
qor_shape* qor_shape_scaled(const qor_shape* shape, qor_vec3 scale);
qor_shape* qor_shape_rotated_translated(const qor_shape* shape, qor_vec3 position, qor_quat rotation);
qor_shape* qor_shape_offset_center_of_mass(const qor_shape* shape, qor_vec3 offset);
/* points: count float triples, at least 4, not all in one plane (a flat
 * hull has no volume and no mass). */
qor_shape* qor_shape_convex_hull(const float* points, uint32_t count, float convex_radius);
/* vertices: float triples; indices: three per triangle, each below
 * vertex_count. */
qor_shape* qor_shape_mesh(const float* vertices, uint32_t vertex_count, const uint32_t* indices,
                          uint32_t triangle_count);
/* samples: n × n heights, row after row, n at least 2. */
qor_shape* qor_shape_heightfield(const float* samples, uint32_t n, qor_vec3 offset, qor_vec3 scale);
qor_shape* qor_shape_compound(const qor_compound_child* children, uint32_t count);

/* All of these accept null silently. */
void qor_shape_add_ref(const qor_shape* shape);
void qor_shape_release(const qor_shape* shape);
float qor_shape_get_volume(const qor_shape* shape);
/* density above 0: volume × density; else the shape's own mass. */
float qor_shape_get_mass(const qor_shape* shape, float density);
qor_vec3 qor_shape_get_center_of_mass(const qor_shape* shape);
qor_aabox qor_shape_get_local_bounds(const qor_shape* shape);
uint64_t qor_shape_get_content_hash(const qor_shape* shape);

/* ---- Bodies ------------------------------------------------------------ */

typedef struct qor_body_settings {
  const qor_shape* shape;           /* the body takes a reference of its own */
  qor_vec3 position;                /* of the body's origin, not its centre of mass */
  qor_quat rotation;
  qor_vec3 linear_velocity;
  qor_vec3 angular_velocity;
  qor_vec3 scale;                   /* (1, 1, 1); a zero scale becomes (1, 1, 1) */
  uint32_t motion_type;             /* 0 static, 1 kinematic, 2 dynamic */
  uint32_t motion_quality;          /* 1 continuous collision detection, else discrete */
  uint32_t object_layer;            /* low 16 bits */
  uint32_t allowed_dofs;            /* bits 0-2 translation, 3-5 rotation; 0 means all */
  float friction;                   /* 0.6 */
  float restitution;                /* 0 */
  float linear_damping;             /* 0.05 */
  float angular_damping;            /* 0.05 */
  float gravity_factor;             /* 1 */
  float mass_override;              /* 0 takes the mass from the shape; also for shapes without mass */
  float inertia_multiplier;         /* 1 */
  float max_linear_speed;           /* 500 */
  float max_angular_speed;          /* 15 pi */
  uint32_t is_sensor;
  uint32_t allow_sleeping;          /* 1 */
  uint32_t gyroscopic_force;
  uint64_t user_data;
  uint8_t reserved[16];
} qor_body_settings;
QOR_STATIC_ASSERT(sizeof(qor_body_settings) == 160, "qor_body_settings layout");

void qor_body_settings_init(qor_body_settings* settings, const qor_shape* shape, const qor_vec3* position,
                            uint32_t motion_type, uint32_t object_layer);
/* A static body is never activated. 0xFFFFFFFF on refusal or a full world.
 * A dynamic body needs a finite positive mass and a finite inertia: a shape
 * without mass (mesh, height field, plane) needs a mass override. Friction
 * and damping are at least 0. */
uint32_t qor_body_create(qor_world* world, const qor_body_settings* settings, int activate);
/* qor_body_create in the slot of id, under its sequence number: how a
 * restore brings a body back under the id it had. The slot must hold no
 * body; an id with bit 23 set, a slot beyond the table or a taken one is
 * refused, and so is what qor_body_create refuses. */
uint32_t qor_body_create_with_id(qor_world* world, const qor_body_settings* settings, uint32_t id, int activate);
/* Both first destroy every constraint on the body. A removed body cannot
 * come back. */
void qor_body_destroy(qor_world* world, uint32_t id);
void qor_body_remove(qor_world* world, uint32_t id);
/* Never reports. */
int qor_body_is_valid(const qor_world* world, uint32_t id);

/* The centre of mass, which differs from the origin given at creation when
 * the shape's centre of mass is off its origin. */
qor_vec3 qor_body_get_position(const qor_world* world, uint32_t id);
qor_quat qor_body_get_rotation(const qor_world* world, uint32_t id);
qor_vec3 qor_body_get_linear_velocity(const qor_world* world, uint32_t id);
qor_vec3 qor_body_get_angular_velocity(const qor_world* world, uint32_t id);
/* 0 for static bodies. */
float qor_body_get_mass(const qor_world* world, uint32_t id);
uint32_t qor_body_get_motion_type(const qor_world* world, uint32_t id);
float qor_body_get_friction(const qor_world* world, uint32_t id);
float qor_body_get_restitution(const qor_world* world, uint32_t id);
uint64_t qor_body_get_user_data(const qor_world* world, uint32_t id);
int qor_body_is_active(const qor_world* world, uint32_t id);
qor_aabox qor_body_get_world_bounds(const qor_world* world, uint32_t id);

void qor_body_set_friction(qor_world* world, uint32_t id, float friction);
void qor_body_set_restitution(qor_world* world, uint32_t id, float restitution);
void qor_body_set_user_data(qor_world* world, uint32_t id, uint64_t user_data);
/* Takes the body's origin, as at creation. */
void qor_body_set_transform(qor_world* world, uint32_t id, qor_vec3 position, qor_quat rotation, int activate);
void qor_body_set_linear_velocity(qor_world* world, uint32_t id, qor_vec3 velocity);
void qor_body_set_angular_velocity(qor_world* world, uint32_t id, qor_vec3 velocity);
/* Dynamic bodies only; these wake the body. */
void qor_body_add_force(qor_world* world, uint32_t id, qor_vec3 force);
void qor_body_add_torque(qor_world* world, uint32_t id, qor_vec3 torque);
void qor_body_add_impulse(qor_world* world, uint32_t id, qor_vec3 impulse);
void qor_body_add_angular_impulse(qor_world* world, uint32_t id, qor_vec3 impulse);
/* point in world space; a body that is not dynamic is skipped silently. */
void qor_body_add_force_at(qor_world* world, uint32_t id, qor_vec3 force, qor_vec3 point);
void qor_body_add_impulse_at(qor_world* world, uint32_t id, qor_vec3 impulse, qor_vec3 point);
/* A body created static cannot become kinematic or dynamic. */
void qor_body_set_motion_type(qor_world* world, uint32_t id, uint32_t motion_type, int activate);
void qor_body_activate(qor_world* world, uint32_t id);
void qor_body_deactivate(qor_world* world, uint32_t id);

/* ---- Constraints ------------------------------------------------------- */

/* The drive of hinges (torques) and sliders (forces). */
typedef struct qor_motor_settings {
  uint32_t mode;                    /* 1 velocity, 2 position, else off */
  float spring_frequency;
  float spring_damping;
  float spring_stiffness;
  float min_force;
  /* A pair is taken only when its maximum is not 0 (NaN is not 0); 0 keeps
   * the motor's current range. */
  float max_force;
  float min_torque;
  float max_torque;
  float target_velocity;
  float target_position;
  uint32_t flag;
} qor_motor_settings;
QOR_STATIC_ASSERT(sizeof(qor_motor_settings) == 44, "qor_motor_settings layout");

/* type: 0 fixed, 1 point, 2 distance, 3 hinge, 4 slider, 5 cone. Points and
 * axes in world space. */
typedef struct qor_constraint_settings {
  uint32_t type;
  qor_vec3 point1;
  qor_vec3 point2;
  qor_vec3 axis1;                   /* (0, 1, 0) */
  qor_vec3 axis2;                   /* (0, 1, 0) */
  qor_vec3 normal1;                 /* (1, 0, 0) */
  qor_vec3 normal2;                 /* (1, 0, 0) */
  float limit_min;                  /* -pi: radians for hinges, length for sliders */
  float limit_max;                  /* pi */
  float min_distance;               /* -1: the distance at creation */
  float max_distance;               /* -1 */
  float half_cone_angle;            /* 0.5 */
  float max_friction;               /* torque for hinges, force for sliders */
  /* A force (of the joint's last impulse divided by the step): above it the
   * joint breaks; 0 or more and finite. */
  float break_threshold;            /* 1e30 */
  float spring_frequency;
  float spring_damping;             /* 1 */
  float spring_stiffness;
  qor_motor_settings motor;
  uint64_t user_data;
  uint8_t reserved[16];
} qor_constraint_settings;
QOR_STATIC_ASSERT(sizeof(qor_constraint_settings) == 184, "qor_constraint_settings layout");
QOR_STATIC_ASSERT(offsetof(qor_constraint_settings, motor) == 116, "qor_constraint_settings motor offset");
QOR_STATIC_ASSERT(offsetof(qor_constraint_settings, user_data) == 160, "qor_constraint_settings user data offset");

void qor_constraint_settings_init(qor_constraint_settings* settings, uint32_t type);
/* Both bodies are required and distinct (a static body may be joined to
 * itself: such a joint holds nothing); a joint on the world needs a static
 * body. Limits and distances must not cross, the cone angle and the
 * friction are at least 0. */
qor_constraint* qor_constraint_create(qor_world* world, uint32_t body1, uint32_t body2,
                                      const qor_constraint_settings* settings);
/* What qor_constraint_create makes while the bodies' centres of mass stand
 * at these poses: how a joint is made again as it was first made. The poses
 * stand there for the joint's construction only; the bodies keep their own,
 * bit for bit. The poses must be finite, the rotations of unit length. */
qor_constraint* qor_constraint_create_at(qor_world* world, uint32_t body1, uint32_t body2,
                                         const qor_constraint_settings* settings, qor_vec3 position1,
                                         qor_quat rotation1, qor_vec3 position2, qor_quat rotation2);
/* Only through the world that made it; a second destroy is refused. */
void qor_constraint_destroy(qor_world* world, qor_constraint* constraint);
int qor_constraint_is_broken(const qor_constraint* constraint);
void qor_constraint_set_enabled(qor_constraint* constraint, int enabled);
qor_vec3 qor_constraint_get_total_lambda_position(const qor_constraint* constraint);
/* Hinges and sliders only. */
void qor_constraint_set_motor(qor_constraint* constraint, const qor_motor_settings* motor);

/* ---- Queries ----------------------------------------------------------- */

typedef struct qor_raycast_hit {
  uint32_t body_id;                 /* 0xFFFFFFFF: nothing hit */
  float fraction;                   /* of the ray or sweep, 0 to 1 */
  /* Rays: origin + direction × fraction. Shape sweeps: the contact point
   * on the hit body's surface. */
  qor_vec3 point;
  qor_vec3 normal;                  /* unit length; zero where a query gives none */
  uint32_t sub_shape_id;
} qor_raycast_hit;
QOR_STATIC_ASSERT(sizeof(qor_raycast_hit) == 36, "qor_raycast_hit layout");

typedef void (*qor_ray_callback)(const qor_raycast_hit* hit, void* user);
typedef void (*qor_body_callback)(uint32_t body_id, void* user);

/* A ray is an origin and a direction whose length is the ray's. */
int qor_query_raycast_closest(const qor_world* world, qor_vec3 origin, qor_vec3 direction, qor_raycast_hit* out);
/* Hits by fraction, then body id, then sub-shape id; the count also
 * without a callback. */
uint32_t qor_query_raycast_all(const qor_world* world, qor_vec3 origin, qor_vec3 direction, qor_ray_callback fn,
                               void* user);
uint32_t qor_query_collide_point(const qor_world* world, qor_vec3 point, qor_body_callback fn, void* user);
/* Bodies whose bounds overlap the box; rebuilds the broad phase first. */
uint32_t qor_query_collide_aabox(qor_world* world, const qor_aabox* box, qor_body_callback fn, void* user);
int qor_query_cast_shape_closest(const qor_world* world, const qor_shape* shape, qor_vec3 position,
                                 qor_quat rotation, qor_vec3 direction, qor_raycast_hit* out);
/* Each touching body once. */
uint32_t qor_query_collide_shape(const qor_world* world, const qor_shape* shape, qor_vec3 position,
                                 qor_quat rotation, qor_body_callback fn, void* user);

/* ---- Characters -------------------------------------------------------- */

typedef struct qor_character_settings {
  const qor_shape* shape;
  float max_slope_angle;            /* radians; 0.7854 */
  float step_height;                /* 0.4 */
  float stick_down_distance;        /* 0.4 */
  float contact_distance;           /* 0.02 */
  float mass;                       /* 70 */
  float max_strength;               /* 200 */
  uint32_t max_slide_iterations;    /* 0 means 5; at most 64 (each is a sweep) */
  uint32_t reserved_field;          /* 1 */
  uint32_t push_bodies;             /* 1 */
  uint32_t stick_to_floor;          /* 1 */
  uint32_t follow_ground_rotation;  /* 1 */
  uint8_t reserved[20];
} qor_character_settings;
QOR_STATIC_ASSERT(sizeof(qor_character_settings) == 72, "qor_character_settings layout");

void qor_character_settings_init(qor_character_settings* settings, const qor_shape* shape);
qor_character* qor_character_create(qor_world* world, const qor_character_settings* settings, qor_vec3 position);
void qor_character_destroy(qor_world* world, qor_character* character);
void qor_character_set_desired_velocity(qor_character* character, qor_vec3 velocity, int jump, float jump_speed);
/* Moves under gravity (0, -9.81, 0); refused once its world is destroyed.
 * dt is above 0 and at most 1 (one update is one move: a longer time is
 * several updates); a move whose end is not finite is refused and the
 * character stays where it was. */
void qor_character_update(qor_character* character, float dt);
qor_vec3 qor_character_get_position(const qor_character* character);
void qor_character_set_position(qor_character* character, qor_vec3 position);
qor_vec3 qor_character_get_linear_velocity(const qor_character* character);
void qor_character_set_linear_velocity(qor_character* character, qor_vec3 velocity);
/* 0 on the ground, 1 on a steep slope, 3 in the air. */
uint32_t qor_character_get_ground_state(const qor_character* character);
qor_vec3 qor_character_get_ground_normal(const qor_character* character);
uint32_t qor_character_get_ground_body(const qor_character* character);

/* ---- Soft bodies (the world owns them) --------------------------------- */

/* A cloth's memory (about 1 KiB a vertex) must stay within 256 MiB: larger
 * grids are refused before anything is allocated. Sizes whose lengths,
 * volumes or masses overflow are refused. */
qor_softbody* qor_softbody_create_cloth(qor_world* world, uint32_t grid_x, uint32_t grid_z, float spacing,
                                        qor_vec3 position, uint32_t pin_flags, float areal_density);
qor_softbody* qor_softbody_create_box(qor_world* world, qor_vec3 half_extents, qor_vec3 position, float density);
/* Always refused: soft bodies end with their world. */
void qor_softbody_destroy(qor_softbody* soft_body);
size_t qor_softbody_get_vertex_count(const qor_softbody* soft_body);
/* World-space positions as float triples; returns how many were written. */
uint32_t qor_softbody_get_vertices(const qor_softbody* soft_body, float* out, uint32_t capacity);
/* index below the vertex count; inv_mass 0 (pinned) or above. */
void qor_softbody_set_vertex_inv_mass(qor_softbody* soft_body, uint32_t index, float inv_mass);
void qor_softbody_set_linear_velocity(qor_softbody* soft_body, qor_vec3 velocity);
qor_vec3 qor_softbody_get_center_of_mass(const qor_softbody* soft_body);
float qor_softbody_get_volume(const qor_softbody* soft_body);
uint64_t qor_softbody_get_state_hash(const qor_softbody* soft_body);

/* ---- Debug drawing ----------------------------------------------------- */

typedef struct qor_debug_draw_settings {
  uint32_t draw_bodies;             /* 1 */
  uint32_t draw_constraints;        /* 1 */
  uint32_t draw_contacts;           /* 0 */
  uint32_t draw_broadphase;         /* 0 */
  uint32_t draw_soft_bodies;        /* 1 */
  uint8_t reserved[16];
} qor_debug_draw_settings;
QOR_STATIC_ASSERT(sizeof(qor_debug_draw_settings) == 36, "qor_debug_draw_settings layout");

/* Colours as 0xAARRGGBB: blue in the low byte, red in byte 2. */
typedef void (*qor_draw_line_fn)(const float from[3], const float to[3], uint32_t color, void* user);
typedef void (*qor_draw_triangle_fn)(const float a[3], const float b[3], const float c[3], uint32_t color,
                                     void* user);

void qor_debug_draw_settings_init(qor_debug_draw_settings* settings);
/* Null settings: the defaults. */
void qor_world_debug_draw(const qor_world* world, const qor_debug_draw_settings* settings, qor_draw_line_fn line,
                          qor_draw_triangle_fn triangle, void* user);

/* ---- Quaternions (no checks, no reports) ------------------------------- */

qor_quat qor_quat_identity(void);
/* A zero axis rotates about (0, 1, 0). */
qor_quat qor_quat_from_axis_angle(qor_vec3 axis, float angle);
/* Rotates by b first, then by a. */
qor_quat qor_quat_multiply(qor_quat a, qor_quat b);
qor_vec3 qor_quat_rotate(qor_quat q, qor_vec3 v);

/* ---- World state ------------------------------------------------------- */

/* Returns the blob's size; null buffer: the size only; a smaller capacity
 * copies nothing and reports. */
size_t qor_world_save_state(const qor_world* world, void* buffer, size_t capacity);
/* 1 restored; 0 when the bytes cannot be read, and then the world is as it
 * was. Refused as well: a blob of another world (a body record whose body
 * this world does not have, or has without or with motion where the record
 * says otherwise; an id state that would lose a free slot) and records the
 * step cannot compute with (positions, velocities or soft-body vertices
 * that are not finite, rotations not of unit length). */
int qor_world_restore_state(qor_world* world, const void* data, size_t size);
/* Moves the origin: every body, soft body and character moves by -offset.
 * An offset that is not finite is refused. */
void qor_world_shift(qor_world* world, qor_vec3 offset);

#ifdef __cplusplus
}
#endif

#endif /* QORVIK_QORC_H */
