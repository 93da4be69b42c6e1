// Every text the flat interface reports, in one table: German, umlauts as
// "ae", "oe", "ue", other non-ASCII characters as UTF-8 byte escapes. Each
// is a printf format with the calling function's name or the values as
// arguments; text from outside (an engine message, a caller's name) is only
// ever an argument, never the format.
#pragma once

namespace qor::text {

// Shared by every group: "%s" is the function's name.
inline constexpr char kNull[] = "%s: NULL";
inline constexpr char kNullWorld[] = "%s: NULL-Welt";
inline constexpr char kBadBodyID[] = "%s: ungueltige BodyID 0x%08x";
// "\xC2\xA7" is the section sign; the literal is split so that the escape
// does not swallow the digits after it.
inline constexpr char kInStep[] = "%s: waehrend qor_world_step() verboten (\xC2\xA7" "15.2)";
inline constexpr char kNoMemory[] = "%s: kein Speicher";
// An engine factory's message behind the function's name.
inline constexpr char kEngineMessage[] = "%s: %s";
inline constexpr char kBadSizes[] = "%s: ungueltige Masse";
inline constexpr char kBadHalfExtents[] = "%s: Halbmasse <= 0";
// A value the engine cannot compute (NaN, infinite, or outside its range),
// by the name of its field or argument: a scalar, a vector, a rotation.
inline constexpr char kBadValue[] = "%s: %s %g ungueltig";
inline constexpr char kBadVector[] = "%s: %s (%g,%g,%g) ungueltig";
inline constexpr char kBadQuat[] = "%s: %s (%g,%g,%g,%g) ungueltig";
// While the world's drawing runs, its callbacks may read it, not change it.
inline constexpr char kInDraw[] = "%s: waehrend qor_world_debug_draw() verboten";
// A pointer that names no live object of its kind made here: destroyed,
// gone with its world, or never handed out.
inline constexpr char kUnknownConstraint[] = "%s: Constraint unbekannt oder zerstoert";
inline constexpr char kUnknownCharacter[] = "%s: Character unbekannt oder zerstoert";
inline constexpr char kUnknownSoftBody[] = "%s: Soft Body unbekannt oder zerstoert";

// Frame. "\xE2\x80\x94" is an em dash.
inline constexpr char kVersionConflict[] =
    "Versionskonflikt: Header %u.%u.%u, Bibliothek %u.%u.%u \xE2\x80\x94 MAJOR muss uebereinstimmen";

// Worlds.
inline constexpr char kNotInitialized[] = "qor_world_create: qor_init(QOR_VERSION) wurde nicht aufgerufen";
inline constexpr char kMaxBodiesRange[] = "qor_world_create: max_bodies %u ausserhalb 1..8388608";
inline constexpr char kWorkerThreadsRange[] = "qor_world_create: worker_threads %u ausserhalb 0..256";
inline constexpr char kLayerRange[] = "qor_world_set_layer_collision: Layer > 31";
inline constexpr char kStepRecursive[] = "qor_world_step: rekursiver Aufruf";
inline constexpr char kStepDt[] = "qor_world_step: dt %g ist nicht positiv/endlich";
inline constexpr char kCollisionStepsRange[] = "qor_world_step: collision_steps %d > %u";
inline constexpr char kPositionIterationsRange[] = "qor_world_create: position_iterations %u > %u";

// Shapes.
inline constexpr char kSphereRadius[] = "qor_shape_sphere: Radius %g <= 0";
inline constexpr char kPlaneNormal[] = "qor_shape_plane: Normale ist null";
inline constexpr char kScaleCorrected[] =
    "qor_shape_scaled: Skalierung (%g,%g,%g) ist fuer diese Form unzulaessig, verwende (%g,%g,%g)";
inline constexpr char kHullTooFewPoints[] = "qor_shape_convex_hull: mindestens 4 Punkte noetig";
inline constexpr char kMeshEmpty[] = "qor_shape_mesh: leere Eingabe";
inline constexpr char kMeshIndex[] = "qor_shape_mesh: Index %u >= %u";
inline constexpr char kHeightFieldTooFew[] = "qor_shape_heightfield: zu wenige Samples";
inline constexpr char kCompoundEmpty[] = "qor_shape_compound: keine Kinder";
inline constexpr char kCompoundChildNull[] = "qor_shape_compound: Kind %u ist NULL";
inline constexpr char kCompoundChildValue[] = "qor_shape_compound: Kind %u: %s ungueltig";
inline constexpr char kHullCoplanar[] = "qor_shape_convex_hull: alle Punkte koplanar";
inline constexpr char kPointValue[] = "%s: Punkt %u ungueltig";
inline constexpr char kShapeNotComputable[] = "%s: Schwerpunkt oder Grenzen der Form nicht endlich";

// Bodies.
inline constexpr char kBodySettingsNull[] = "qor_body_create: Settings oder Shape ist NULL";
inline constexpr char kBodyMotionType[] = "qor_body_create: motion_type %u unbekannt";
inline constexpr char kWorldFull[] = "qor_body_create: Welt ist voll (max_bodies)";
inline constexpr char kBodyIDNotFree[] = "qor_body_create_with_id: BodyID 0x%08x nicht frei";
inline constexpr char kBodyMass[] = "%s: dynamischer Koerper ohne endliche positive Masse (%g)";
inline constexpr char kBodyInertia[] = "%s: Traegheit des dynamischen Koerpers nicht endlich";
inline constexpr char kNotDynamic[] = "%s: Koerper ist nicht dynamisch";
inline constexpr char kMotionTypeUnknown[] = "qor_body_set_motion_type: unbekannt";
inline constexpr char kCreatedStatic[] =
    "qor_body_set_motion_type: statisch erzeugter Koerper hat keine MotionProperties";
inline constexpr char kCreatedKinematic[] = "qor_body_set_motion_type: kinematisch erzeugter Koerper hat keine Masse";

// Constraints.
inline constexpr char kConstraintSettingsNull[] = "qor_constraint_create: Settings NULL";
inline constexpr char kBody2Missing[] =
    "qor_constraint_create: body2 fehlt. Fuer einen Weltanker einen statischen Sensor-Koerper anlegen";
inline constexpr char kConstraintType[] = "qor_constraint_create: Typ %u unbekannt";
inline constexpr char kBreakThreshold[] = "qor_constraint_create: break_threshold %g ungueltig";
inline constexpr char kForeignConstraint[] = "qor_constraint_destroy: Constraint gehoert nicht zu dieser Welt";
inline constexpr char kNoMotor[] = "qor_constraint_set_motor: dieser Constraint-Typ hat keinen Motor";
inline constexpr char kSameBody[] = "%s: body1 und body2 sind derselbe Koerper";
inline constexpr char kLimitOrder[] = "%s: limit_min %g > limit_max %g";
inline constexpr char kDistanceOrder[] = "%s: min_distance %g > max_distance %g";

// Characters.
inline constexpr char kCharacterShapeNull[] = "qor_character_create: Shape NULL";
inline constexpr char kCharacterDt[] = "qor_character_update: dt <= 0";
inline constexpr char kCharacterWorldGone[] = "qor_character_update: Welt zerstoert";
inline constexpr char kCharacterDtRange[] = "qor_character_update: dt %g > %g";
inline constexpr char kCharacterNotFinite[] = "qor_character_update: Bewegung nicht endlich, verworfen";
inline constexpr char kSlideIterationsRange[] = "qor_character_create: max_slide_iterations %u > %u";

// Soft bodies.
inline constexpr char kSoftBodyDestroy[] =
    "qor_softbody_destroy: Soft Bodies werden mit der Welt freigegeben (StepListener-Bindung)";
inline constexpr char kClothTooLarge[] = "qor_softbody_create_cloth: Gitter %u x %u braucht mehr als %u MiB";
inline constexpr char kSoftBodyNotFinite[] = "%s: Form nicht berechenbar";
inline constexpr char kVertexIndex[] = "qor_softbody_set_vertex_inv_mass: Index %u >= %zu";

// World state.
inline constexpr char kBufferTooSmall[] = "qor_world_save_state: Puffer zu klein (%zu < %zu)";
inline constexpr char kEmptyBuffer[] = "qor_world_restore_state: leerer Puffer";
inline constexpr char kStateUnreadable[] = "qor_world_restore_state: Zustand nicht lesbar";
inline constexpr char kSoftBodyStateUnreadable[] = "qor_world_restore_state: Soft-Body-Zustand nicht lesbar";

}  // namespace qor::text
