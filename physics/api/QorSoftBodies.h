// What the world-wide functions (drawing, state, shift) ask of a world's
// soft bodies, in the order of the world's soft-body list.
#pragma once

#include "physics/api/QorInternal.h"

namespace Qorvik {
class DebugRenderer;
}

namespace qor {

// Faces and pinned vertices of each, in list order.
void DrawSoftBodies(const qor_world& world, Qorvik::DebugRenderer& renderer);
void SaveSoftBodyStates(const qor_world& world, Qorvik::StreamOut& out);
// Each in list order until the first that cannot read its record: false
// then, and the ones after it are untouched.
bool RestoreSoftBodyStates(qor_world& world, Qorvik::StreamIn& in);
// Whether RestoreSoftBodyStates would take every record; nothing changes.
bool SoftBodyStatesReadable(const qor_world& world, Qorvik::StreamIn& in);
// Every soft body's position moves by -offset.
void ShiftSoftBodies(qor_world& world, const Qorvik::Vec3& offset);
// Whether every soft body's position stays finite when moved by -offset.
bool SoftBodiesStayFinite(const qor_world& world, const Qorvik::Vec3& offset);

}  // namespace qor
