// Qorvik, Morvelan's in-house physics engine: a class library in namespace
// Qorvik that never throws. This header brings in its core services; include
// it, or one of the headers below for less.
//
//   physics/core/CoreMath.h      Vec3, Quat, Mat44, AABox, Color
//   physics/core/Trig.h          the engine's own sin, cos, tan, atan, asin,
//                                acos, exp, log and pow, bit-identical on
//                                every machine
//   physics/core/CoreMemory.h    allocation hooks and counter, RefTarget, Ref,
//                                PrefetchLines
//   physics/core/CoreErrors.h    Result, EError, the coded and categorised
//                                report channels, the assertion hook
//   physics/core/CoreJobs.h      JobSystem, JobSystemThreadPool,
//                                JobSystemSingleThreaded, ParallelFor,
//                                ParallelRegion
//   physics/core/CoreStreams.h   StreamOut/StreamIn and their buffers,
//                                TempAllocator and TempAllocatorImpl
//   physics/core/CoreProfiler.h  Profiler with counters and histogram, DetLog
//   physics/core/CoreSort.h      floats as sortable keys, index lists by key
//                                and their splits, for the trees' builds
//
// Determinism is the engine's first rule: the same inputs in the same order
// give the same bits on every run, machine and thread count. So: every float
// expression is evaluated as written (the target and its consumers build with
// -ffp-contract=off, never -ffast-math or -march=native), angles, exponentials
// and logarithms come from Trig.h and never from <cmath>, nothing iterates in
// an unordered way, and content and state hashes take raw float bits through
// FNV-1a 64 with the published basis, -0.0 hashed as +0.0 (Hasher.h).
//
// Where the rest of the engine goes: one folder per concern, and in it one
// or more files per module, each file named by its module (ModuleName.h /
// ModuleName.cpp, ModuleNamePart.cpp); includes name the folder,
// "physics/<folder>/<File>.h".
//
// core/        the services above, and
//   Hasher                the content and state hash (header only)
//   DebugRenderer         the debug renderer interface, its fallback batch and
//                         drawing helpers
//
// shapes/      every shape and what shapes share
//   CollisionCollector    the hit collector interface with the all-hit and
//                         closest-hit collectors (header only), shared by the
//                         shapes, the narrow phase and the scene queries
//   TriangleHit           the triangle record of the mesh and height field
//                         (header only)
//   Shape                 shape base, sub-shape ids, ray-cast and point-query
//                         records, materials and the pair table, mass
//                         properties, binary state header, content hash; shape
//                         debug drawing
//   DecoratedShape        scaled, rotated-translated and offset-centre-of-mass
//                         shapes
//   PlaneShape            the plane shape
//   ConvexShapes          polyhedron and mesh utilities, what all convex
//                         primitives share (support with convex radius,
//                         supporting faces), sphere and box
//   ConvexShapes2         capsule, tapered capsule, cylinder, tapered cylinder
//   ConvexShapes3         triangle shape
//   ConvexHullBuilder     the hull builder and its result
//   ConvexHullShape       the convex hull shape
//   CompoundShape         static and mutable compound shapes
//   MeshShape             triangle meshes: creation, active edges, bounding
//                         volume tree and queries
//   HeightFieldShape      height fields
//
// collision/   the narrow phase's shape-pair routines
//   CollisionDispatchHelpers  support adapters, GJK (simplex, closest points,
//                         ray cast, shape cast), EPA and MPR penetration
//                         (header-only templates over the adapter types);
//                         the dispatch's own routines: plane versus convex
//                         (CollidePlaneVsConvex.cpp) and the expansion of
//                         compound, decorated, mesh and height-field shapes
//                         into leaf pairs
//   CollideConvexVsConvex separating axis, penetration and the contact
//                         manifold from supporting faces
//   CollisionDispatch     shape-pair dispatch and contact manifolds, the
//                         convex cast against shapes
//
// body/        bodies and their motion state
//   Body                  body ids, the body's enumerations and broad-phase
//                         layers, collision groups and the group-filter base,
//                         the body
//   MotionProperties      the motion state of moving bodies, mass properties
//                         to inverse mass and inertia, the degree-of-freedom
//                         mask
//   BodyCreationSettings  the record a body is built from (header only)
//   BodyManager           the body-id slot table, body building, the active
//                         list and the id state
//
// broadphase/  which bodies may touch
//   QuadTree              the four-way bounding-volume tree and its queries
//   BroadPhase            the static and dynamic trees, candidate pairs and
//                         the broad-phase layer filter
//
// system/      the world
//   PhysicsSettings       the world's settings record (header only)
//   PhysicsSystem         the world, contact constraints, scene queries and
//                         their filters
//   PhysicsSystemUpdate   the step pipeline, integration, colouring and the
//                         parallel passes, narrow phase and contact cache,
//                         continuous collision detection
//   PhysicsSystemState    world snapshot, restore and the state hash
//   IslandBuilder         islands and sleeping
//   (world debug drawing beside the world)
//
// constraints/ the joints
//   Constraint            constraint base, soft-step parameters, constraint
//                         and rotation constraint parts, motor settings
//   BasicConstraints      fixed, point, distance, hinge, slider and cone
//   AdvancedConstraints   swing-twist, six-degree-of-freedom, path, gear,
//                         rack-and-pinion and pulley
//
// softbody/    soft bodies
//   SoftBodySharedSettings  the rest vertices, constraints, faces and skinning
//                         a soft body is built from: generators, rest state,
//                         masses, checks, content hash, cloth, box and sphere
//   SoftBody              simulation and collisions with the world's bodies
// character/   CharacterVirtual: the virtual character and its contacts
//
// api/         its own folder and target
//   QorC                  the flat qor_ interface
//   physics_qorvik        the scene runtime's backend over qor_; that target
//                         defines mvl::create_qorvik_backend and forces it in
//                         through its INTERFACE link options, as
//                         engine/physics_backends.cpp describes
//
// Threads: shapes do not change after construction (bar a mutable compound's
// edits, a height field's new samples and the debug-drawing cache) and any
// number of threads may query an unchanging shape. Only the job system, the
// profiler's recording, the reference counts, the error and allocation
// counters and the separating-axis statistics are touched by several
// threads at once.
#pragma once

#include "physics/core/CoreErrors.h"
#include "physics/core/CoreJobs.h"
#include "physics/core/CoreMath.h"
#include "physics/core/CoreMemory.h"
#include "physics/core/CoreProfiler.h"
#include "physics/core/CoreSort.h"
#include "physics/core/CoreStreams.h"
#include "physics/core/Trig.h"
