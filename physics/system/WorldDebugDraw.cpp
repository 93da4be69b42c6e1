// The world's debug drawing: bodies with their shapes, bounds, centres of
// mass, inertia and velocities; the constraints; the last step's contacts;
// the broad-phase trees; the CCD sweeps; and all of it at once.
#include <cmath>
#include <cstdio>
#include <vector>

#include "physics/body/BodyManager.h"
#include "physics/body/MotionProperties.h"
#include "physics/core/DebugRenderer.h"
#include "physics/system/PhysicsSystem.h"

namespace Qorvik {

namespace {

// Turns the world as it stands into renderer calls and changes nothing in it. DrawBodies hands
// each body to DrawBody, which tags, colours and draws it; contacts and sweeps come from the lists
// the last step left behind, so none of this may run while a step is rewriting them. Every
// PhysicsSystem method here returns at once on a null renderer. DrawAll chains them and resets the
// draw tag to kNoTag after the passes that set it, so that later primitives do not pass for the
// last body's.
constexpr uint32_t kNoTag = 0xFFFFFFFFu;

// Half extents of the ellipsoid of a body's inertia: √(I / m) along each
// principal axis, the radii of the uniform box of that mass and inertia.
Vec3 InertiaEllipsoidHalfExtents(const MotionProperties& mp) {
  const Vec3& inverseInertia = mp.GetInverseInertiaDiagonal();
  Vec3 e;
  // An axis with zero inverse inertia gets extent 0 instead of a division by zero. With inverse
  // inertia 0.25 and inverse mass 0.25, the root gives 2 and the mass of 4 below halves it to 1.
  for (int i = 0; i < 3; ++i) e[i] = inverseInertia[i] > 0.0f ? std::sqrt(1.0f / inverseInertia[i]) : 0.0f;
  const float inverseMass = mp.GetInverseMass();
  if (inverseMass > 0.0f) {
    const float mass = 1.0f / inverseMass;
    // 1/√m for a mass too small to measure would pass 1000.
    e = e * (mass > 1.0e-6f ? 1.0f / std::sqrt(mass) : 999.99994f);
  }
  return e;
}

// Colour of a body by what it is and, when asked, how it sleeps or which
// island it is in.
Color BodyColor(const Body& body, const BodyDrawSettings& settings) {
  if (body.IsStatic()) return Color(0xFF808080u);
  // The order of the tests is the priority: with both switches on, a sleeping body shows as
  // sleeping even if it has an island index. A body with no island falls through to the plain
  // colour.
  if (settings.mDrawSleepStats && !body.IsActive()) return Color(0xFFFF0000u);
  const MotionProperties* mp = body.GetMotionProperties();
  const uint32_t island = mp != nullptr ? mp->GetIslandIndex() : MotionProperties::cNoIsland;
  if (settings.mDrawIslands && island != MotionProperties::cNoIsland) return Color::sGetDistinctColor(island);
  return Color(0xFF00FF00u);
}

void DrawBody(DebugRenderer& r, const Body& body, const BodyDrawSettings& settings) {
  const MotionProperties* mp = body.GetMotionProperties();
  r.SetDrawTag(body.GetID().GetIndex(), mp != nullptr ? mp->GetIslandIndex() : MotionProperties::cNoIsland);
  const Color color = BodyColor(body, settings);
  const Shape& shape = *body.GetShape();
  const Mat44 world = body.GetWorldTransform();
  const Vec3& com = body.GetPosition();

  if (settings.mDrawShape) shape.DrawDebug(&r, world, body.GetScale(), color, false, settings.mDrawShapeWireframe != 0);
  if (settings.mDrawConvexRadius) {
    const float radius = shape.GetConvexRadiusForDebug();
    if (radius > 0.0f) r.DrawWireSphere(com, radius, Color(0xFFFF00FFu), 1);
  }
  if (settings.mDrawBoundingBox)
    r.DrawWireBox(body.GetWorldSpaceBounds(), Color(body.GetBroadPhaseLayer() == BroadPhaseLayers::STATIC
                                                        ? 0xFFA05050u
                                                        : 0xFF50A0A0u));
  // The body's position is its centre of mass, while the translation of the world transform is the
  // shape's origin; the line between them shows the offset.
  if (settings.mDrawCenterOfMassTransform) {
    const Vec3 origin = world.GetTranslation();
    r.DrawMarker(com, Color(0xFF0000FFu), 0.05f);
    r.DrawMarker(origin, Color(0xFF00FFFFu), 0.03f);
    r.DrawLine(origin, com, Color(0xFF0080FFu));
  }
  // mp is used without a null test from here on, which relies on a dynamic body having motion
  // properties. Bodies that are not dynamic get neither ellipsoid nor arrows.
  if (body.IsDynamic()) {
    if (settings.mDrawMassAndInertia)
      r.DrawInertiaEllipsoid(Mat44::sRotationTranslation(body.GetRotation() * mp->GetInertiaRotation(), com),
                             InertiaEllipsoidHalfExtents(*mp), Color(0xFFFFFF00u));
    if (settings.mDrawVelocity) {
      const Vec3& v = mp->GetLinearVelocity();
      // The threshold is on the squared length, so speeds up to 1e-4 draw no arrow. A speed of 5
      // gives an arrow 0.5 long.
      if (v.LengthSq() > 1.0e-8f) r.DrawArrow(com, com + v * 0.1f, Color(0xFF00FF00u), 0.02f);
      const Vec3& w = mp->GetAngularVelocity();
      if (w.LengthSq() > 1.0e-8f) r.DrawArrow(com, com + w * 0.1f, Color(0xFFFF0080u), 0.02f);
    }
  }
  if (settings.mDrawActiveEdges) {
    std::vector<Vec3> edges;
    shape.GetActiveEdgesForDebug(edges, body.GetScale());
    // The points come in pairs, one pair per edge; testing i + 1 keeps an odd last point from
    // being read as half a pair.
    for (size_t i = 0; i + 1 < edges.size(); i += 2) r.DrawLine(world * edges[i], world * edges[i + 1], Color(0xFF0080FFu));
  }
}

}  // namespace

void PhysicsSystem::DrawBodies(DebugRenderer* renderer, const BodyDrawSettings& settings) const {
  if (renderer == nullptr) return;
  std::vector<BodyID> ids;
  mBodyManager.GetBodyIDs(ids);
  for (const BodyID& id : ids)
    if (const Body* body = mBodyManager.TryGetBody(id)) DrawBody(*renderer, *body, settings);
}

void PhysicsSystem::DrawConstraints(DebugRenderer* renderer) const {
  if (renderer == nullptr) return;
  // Disabled and broken constraints are not filtered out, unlike in SetupJoints. No tag is set
  // either, so the lines carry whatever tag the caller left.
  for (const Ref<Constraint>& c : mConstraints) {
    c->DrawConstraint(renderer);
    c->DrawConstraintLimits(renderer);
  }
}

void PhysicsSystem::DrawContacts(DebugRenderer* renderer, const ContactDrawSettings& settings) const {
  if (renderer == nullptr) return;
  for (const ContactConstraint& c : mContactConstraints) {
    renderer->SetDrawTag(c.mBody1->GetID().GetIndex(), kNoTag);
    const Color color(settings.mColorBySliding ? (c.mSliding ? 0xFF0000FFu : 0xFF00FF00u) : 0xFF00FFFFu);
    const Vec3& origin = c.mBody1->GetPosition();
    const Quat& rotation = c.mBody1->GetRotation();
    // Clamped so that a count above the slots cannot read past mPoints.
    const uint32_t n = c.mNumPoints < ContactConstraint::cMaxPoints ? c.mNumPoints : ContactConstraint::cMaxPoints;
    for (uint32_t i = 0; i < n; ++i) {
      const ContactConstraintPoint& p = c.mPoints[i];
      // The anchor is fixed in body 1's frame, so the point follows that body's present pose
      // rather than the pose the contact was found at.
      const Vec3 at = origin + rotation * p.mLocalAnchor1;
      if (settings.mDrawPoints) renderer->DrawMarker(at, color, 0.02f);
      if (settings.mDrawNormals) renderer->DrawArrow(at, at + c.mNormal * 0.15f, Color(0xFFFFFFFFu), 0.015f);
      // A negative separation is a depth, so the line runs against the normal: -0.02 draws 0.02
      // backwards.
      if (settings.mDrawPenetration && p.mSeparation < 0.0f)
        renderer->DrawLine(at, at + c.mNormal * p.mSeparation, Color(0xFF0000FFu));
      if (settings.mDrawImpulses) {
        renderer->DrawArrow(at, at + c.mNormal * (settings.mImpulseScale * p.mNormalImpulse), Color(0xFF0080FFu), 0.02f);
        // The two tangent impulses are summed into one world-space vector, and the threshold below
        // tests it before scaling, so mImpulseScale does not decide whether friction is drawn.
        const Vec3 friction = c.mTangent1 * p.mTangent1Impulse + c.mTangent2 * p.mTangent2Impulse;
        if (friction.LengthSq() > 1.0e-12f)
          renderer->DrawArrow(at, at + friction * settings.mImpulseScale, Color(0xFFFFFF00u), 0.02f);
      }
    }
    // The index is checked before the cache is read, and n > 0 because the text hangs on the first
    // point. The longest text is 32 characters, well within the buffer.
    if (settings.mDrawCacheText && n > 0 && c.mCacheIndex < mContactCache.size()) {
      char text[64];
      std::snprintf(text, sizeof(text), "#%u age=%u%s", c.mCacheIndex, mContactCache[c.mCacheIndex].mAge,
                    c.mSliding ? " slide" : " stick");
      renderer->DrawText3D(origin + rotation * c.mPoints[0].mLocalAnchor1, text, color, 0.08f);
    }
  }
}

void PhysicsSystem::DrawBroadPhase(DebugRenderer* renderer) const {
  if (renderer == nullptr) return;
  std::vector<AABox> boxes;
  std::vector<uint32_t> depths;
  mBroadPhase.GetDynamicTree().GetNodeBoxes(boxes, depths);
  // Boxes and depths run in parallel, one depth per box. The trees are drawn as they last stood,
  // since nothing here refreshes them even when mBroadPhaseUpToDate is false.
  for (size_t i = 0; i < boxes.size(); ++i) renderer->DrawWireBox(boxes[i], Color::sGetDistinctColor(depths[i]));
  boxes.clear();
  depths.clear();
  mBroadPhase.GetStaticTree().GetNodeBoxes(boxes, depths);
  for (const AABox& box : boxes) renderer->DrawWireBox(box, Color(0xFF808080u));
}

void PhysicsSystem::DrawCCDSweeps(DebugRenderer* renderer) const {
  if (renderer == nullptr) return;
  for (size_t i = 0; i < mCCDBodies.size() && i < mCCDStartPositions.size(); ++i) {
    // The candidates were gathered during the step, so a body may have been removed since.
    const Body* body = mBodyManager.TryGetBody(mCCDBodies[i]);
    if (body == nullptr) continue;
    // The largest scale by magnitude: a mirroring scale is as large as its
    // unmirrored one.
    const float radius = body->GetShape()->GetInnerRadius() * body->GetScale().Abs().ReduceMax();
    // The sweep ends at the body's present position, so a move made after the step shows in it
    // too. The floor of 0.01 keeps a shape with no inner radius from sweeping a sphere of radius
    // 0.
    renderer->DrawSweptSphere(mCCDStartPositions[i], body->GetPosition(), radius > 0.01f ? radius : 0.01f,
                              Color(0xFFFF00FFu));
  }
}

void PhysicsSystem::DrawAll(DebugRenderer* renderer) const {
  if (renderer == nullptr) return;
  BodyDrawSettings everything;
  // A switch added to BodyDrawSettings must be listed here as well, or DrawAll leaves it at its
  // default.
  uint8_t* switches[] = {&everything.mDrawShape,       &everything.mDrawShapeWireframe,
                         &everything.mDrawConvexRadius, &everything.mDrawBoundingBox,
                         &everything.mDrawCenterOfMassTransform, &everything.mDrawMassAndInertia,
                         &everything.mDrawVelocity,    &everything.mDrawSleepStats,
                         &everything.mDrawIslands,     &everything.mDrawActiveEdges};
  for (uint8_t* s : switches) *s = 1;
  DrawBodies(renderer, everything);
  renderer->SetDrawTag(kNoTag, kNoTag);
  DrawConstraints(renderer);
  ContactDrawSettings contacts;
  // mDrawPoints, mColorBySliding and mImpulseScale are not set here and keep their defaults.
  contacts.mDrawNormals = contacts.mDrawPenetration = contacts.mDrawImpulses = contacts.mDrawCacheText = 1;
  DrawContacts(renderer, contacts);
  renderer->SetDrawTag(kNoTag, kNoTag);
  DrawBroadPhase(renderer);
  DrawCCDSweeps(renderer);
  renderer->SetDrawTag(kNoTag, kNoTag);
}

}  // namespace Qorvik
