// qor_world_debug_draw: the world's bodies, joints, contacts, broad phase
// and soft bodies through two caller callbacks; and the debug draw record.
#include <cstring>

#include "physics/api/QorInternal.h"
#include "physics/api/QorSoftBodies.h"
#include "physics/core/DebugRenderer.h"

using namespace Qorvik;
using namespace qor;

namespace {

// The engine keeps red in the low byte; callers get blue there.
uint32_t SwapRedBlue(Color c) {
  const uint32_t v = c.value;
  return (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
}

class CDebugRenderer final : public DebugRenderer {
 public:
  CDebugRenderer(qor_draw_line_fn line, qor_draw_triangle_fn triangle, void* user)
      : mLine(line), mTriangle(triangle), mUser(user) {}

  void DrawLine(const Vec3& from, const Vec3& to, Color color) override {
    if (!mLine) return;
    const float a[3] = {from.x, from.y, from.z};
    const float b[3] = {to.x, to.y, to.z};
    mLine(a, b, SwapRedBlue(color), mUser);
  }
  void DrawTriangle(const Vec3& v1, const Vec3& v2, const Vec3& v3, Color color, ECastShadow) override {
    if (!mTriangle) return;
    const float a[3] = {v1.x, v1.y, v1.z};
    const float b[3] = {v2.x, v2.y, v2.z};
    const float c[3] = {v3.x, v3.y, v3.z};
    mTriangle(a, b, c, SwapRedBlue(color), mUser);
  }
  void DrawText3D(const Vec3&, const std::string&, Color, float) override {}

 private:
  qor_draw_line_fn mLine;
  qor_draw_triangle_fn mTriangle;
  void* mUser;
};

}  // namespace

extern "C" {

void qor_debug_draw_settings_init(qor_debug_draw_settings* s) {
  if (!s) {
    Err(text::kNull, "qor_debug_draw_settings_init");
    return;
  }
  std::memset(s, 0, sizeof(*s));
  s->draw_bodies = 1;
  s->draw_constraints = 1;
  s->draw_soft_bodies = 1;
}

void qor_world_debug_draw(const qor_world* w, const qor_debug_draw_settings* settings, qor_draw_line_fn line,
                          qor_draw_triangle_fn triangle, void* user) {
  static const char* const fn = "qor_world_debug_draw";
  if (!w) {
    Err(text::kNull, fn);
    return;
  }
  qor_debug_draw_settings s;
  if (settings) {
    s = *settings;
  } else {
    qor_debug_draw_settings_init(&s);
  }
  // The callbacks may read the world (queries, getters, another drawing);
  // whatever would change it is refused until the walk is over. The flag
  // is put back as it was, so that a drawing inside another keeps the
  // outer one guarded.
  struct Drawing {
    bool& flag;
    const bool before;
    explicit Drawing(bool& f) : flag(f), before(f) { flag = true; }
    ~Drawing() { flag = before; }
  } drawing(w->inDraw);
  Call(fn, [&] {
    CDebugRenderer renderer(line, triangle, user);
    if (s.draw_bodies) {
      BodyDrawSettings all;
      all.mDrawShape = all.mDrawShapeWireframe = all.mDrawConvexRadius = all.mDrawBoundingBox = 1;
      all.mDrawCenterOfMassTransform = all.mDrawMassAndInertia = all.mDrawVelocity = 1;
      all.mDrawSleepStats = all.mDrawIslands = all.mDrawActiveEdges = 1;
      w->system.DrawBodies(&renderer, all);
    }
    if (s.draw_constraints) w->system.DrawConstraints(&renderer);
    if (s.draw_contacts) {
      ContactDrawSettings contacts;
      contacts.mDrawPoints = contacts.mDrawNormals = contacts.mDrawPenetration = 1;
      contacts.mDrawImpulses = contacts.mDrawCacheText = 1;
      contacts.mColorBySliding = 0;
      contacts.mImpulseScale = 0.01f;
      w->system.DrawContacts(&renderer, contacts);
    }
    if (s.draw_broadphase) w->system.DrawBroadPhase(&renderer);
    if (s.draw_soft_bodies) DrawSoftBodies(*w, renderer);
  });
}

}  // extern "C"
