// The transform gizmo as data: its world size, the coloured line segments the
// editor UI draws around the selection centre, and the handle under a pixel.
// The hit test walks the very lines that are drawn, so what is seen is what
// can be grabbed. Move and Rotate stand on the world axes; Scale on the axes
// of the node it scales.
#include <cmath>

#include "editor/editor_internal.h"

namespace mvl {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kRingSegments = 32;
constexpr uint32_t kRotateLines = 3 * kRingSegments;   // 96
constexpr uint32_t kAxisLines = 5;                      // shaft and head
constexpr uint32_t kMoveScaleLines = 3 * kAxisLines + 3 * 4;  // 27
constexpr float kHitPixels = 9.0f;

constexpr mvl_vec3 kAxes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
// The two axes a plane handle spans, for handles 4 (XY), 5 (XZ), 6 (YZ).
constexpr int kPlaneAxes[3][2] = {{0, 1}, {0, 2}, {1, 2}};
// The two other axes of each axis, in axis order.
constexpr int kOtherAxes[3][2] = {{1, 2}, {0, 2}, {0, 1}};
// A ring about axis k starts on its first axis and turns towards its second:
// (Y, Z) about X, (Z, X) about Y, (X, Y) about Z.
constexpr int kRingAxes[3][2] = {{1, 2}, {2, 0}, {0, 1}};

constexpr mvl_vec3 kHighlight{1.0f, 0.85f, 0.2f};

mvl_vec3 handle_color(int32_t handle) {
  switch (handle) {
    case 1: return {0.9f, 0.25f, 0.25f};
    case 2: return {0.35f, 0.85f, 0.3f};
    case 3: return {0.3f, 0.5f, 0.95f};
    case 4: return {0.85f, 0.85f, 0.3f};
    case 5: return {0.85f, 0.4f, 0.85f};
    case 6: return {0.3f, 0.85f, 0.85f};
    default: return {0.9f, 0.9f, 0.9f};
  }
}

mvl_vec3 at(mvl_vec3 c, mvl_vec3 u, float a, mvl_vec3 v, float b) {
  return v_add(c, v_add(v_scale(u, a), v_scale(v, b)));
}

// Appends lines while there is room; counts them all the same.
class LineSink {
 public:
  LineSink(mvl_gizmo_line* out, uint32_t capacity, int32_t active)
      : out_(out), capacity_(capacity), active_(active) {}
  void add(mvl_vec3 a, mvl_vec3 b, int32_t handle) {
    if (count_ < capacity_) {
      const bool hot = handle == active_;
      out_[count_] = {a, b, hot ? kHighlight : handle_color(handle), handle, hot ? 1 : 0};
    }
    ++count_;
  }
  uint32_t written() const { return count_ < capacity_ ? count_ : capacity_; }

 private:
  mvl_gizmo_line* out_;
  uint32_t capacity_;
  int32_t active_;
  uint32_t count_ = 0;
};

// The four corners of a plane handle's square, in drawing order.
void plane_corners(const mvl_vec3 (&axes)[3], mvl_vec3 c, float s, int plane, mvl_vec3 (&corners)[4]) {
  const mvl_vec3 u = axes[kPlaneAxes[plane][0]];
  const mvl_vec3 v = axes[kPlaneAxes[plane][1]];
  corners[0] = at(c, u, 0.25f * s, v, 0.25f * s);
  corners[1] = at(c, u, 0.5f * s, v, 0.25f * s);
  corners[2] = at(c, u, 0.5f * s, v, 0.5f * s);
  corners[3] = at(c, u, 0.25f * s, v, 0.5f * s);
}

void build_lines(int32_t mode, const mvl_vec3 (&axes)[3], mvl_vec3 c, float s, LineSink& sink) {
  if (mode == 1) {
    for (int k = 0; k < 3; ++k) {
      const mvl_vec3 u = axes[kRingAxes[k][0]];
      const mvl_vec3 v = axes[kRingAxes[k][1]];
      const auto point = [&](uint32_t i) {
        const float a = 2.0f * kPi * float(i) / float(kRingSegments);
        return at(c, u, s * std::cos(a), v, s * std::sin(a));
      };
      for (uint32_t i = 0; i < kRingSegments; ++i) sink.add(point(i), point(i + 1), k + 1);
    }
    return;
  }
  for (int k = 0; k < 3; ++k) {
    const mvl_vec3 e = axes[k];
    const mvl_vec3 u = axes[kOtherAxes[k][0]];
    const mvl_vec3 v = axes[kOtherAxes[k][1]];
    const int32_t handle = k + 1;
    const mvl_vec3 tip = v_add(c, v_scale(e, s));
    sink.add(c, tip, handle);
    if (mode == 2) {
      const float h = 0.06f * s;
      const mvl_vec3 box[4] = {at(tip, u, -h, v, -h), at(tip, u, h, v, -h), at(tip, u, h, v, h), at(tip, u, -h, v, h)};
      for (int i = 0; i < 4; ++i) sink.add(box[i], box[(i + 1) % 4], handle);
    } else {
      const mvl_vec3 base = v_add(c, v_scale(e, 0.85f * s));
      const float h = 0.05f * s;
      sink.add(tip, v_add(base, v_scale(u, h)), handle);
      sink.add(tip, v_add(base, v_scale(u, -h)), handle);
      sink.add(tip, v_add(base, v_scale(v, h)), handle);
      sink.add(tip, v_add(base, v_scale(v, -h)), handle);
    }
  }
  for (int plane = 0; plane < 3; ++plane) {
    mvl_vec3 corners[4];
    plane_corners(axes, c, s, plane, corners);
    for (int i = 0; i < 4; ++i) sink.add(corners[i], corners[(i + 1) % 4], 4 + plane);
  }
}

int32_t active_handle(const mvl_editor* ed) { return ed->drag.dragging ? ed->drag.handle : ed->hovered_handle; }

// Whether the pixel lies inside the projected quad: every non-zero edge
// cross product has one sign, and at least one is non-zero.
bool inside_quad(const float (&qx)[4], const float (&qy)[4], float x, float y) {
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    const float cross = (qx[j] - qx[i]) * (y - qy[i]) - (qy[j] - qy[i]) * (x - qx[i]);
    if (cross == 0.0f) continue;
    const int s = cross > 0.0f ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
  }
  return sign != 0;
}

// Squared pixel distance to a segment; a segment of 1e-3 pixels or less is
// its start point.
float segment_distance2(float ax, float ay, float bx, float by, float x, float y) {
  const float dx = bx - ax;
  const float dy = by - ay;
  const float len2 = dx * dx + dy * dy;
  float t = 0.0f;
  if (len2 > 1e-6f) {
    t = ((x - ax) * dx + (y - ay) * dy) / len2;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  }
  const float ex = x - (ax + dx * t);
  const float ey = y - (ay + dy * t);
  return ex * ex + ey * ey;
}

// The selection centre and the gizmo's size there; false when there is no
// gizmo to show.
bool gizmo_frame(const mvl_editor* ed, mvl_vec3& c, float& s) {
  if (!ed || ed->selection.size() == 0) return false;
  c = mvl_editor_selection_center(ed);
  s = gizmo_scale_at(ed, c);
  return s > 0.0f;
}

}  // namespace

void gizmo_axes(const mvl_editor* ed, mvl_vec3 (&axes)[3]) {
  for (int k = 0; k < 3; ++k) axes[k] = kAxes[k];
  if (ed->gizmo_mode != 2 || ed->selection.size() == 0) return;
  // A scale stretches each node along its own axes; the handles follow the
  // node the selection starts with.
  const uint32_t first = ed->selection.ids()[0];
  mvl_quat q{0.0f, 0.0f, 0.0f, 1.0f};
  if (!mvl_editor_live_transform(ed, first, nullptr, &q, nullptr) &&
      mvl_doc_world_transform(ed->doc, first, nullptr, &q, nullptr) != MVL_OK) {
    return;
  }
  for (int k = 0; k < 3; ++k) {
    const mvl_vec3 a = q_rotate(q, kAxes[k]);
    // A damaged rotation keeps the world axes rather than none.
    if (!(std::fabs(v_length(a) - 1.0f) < 1e-3f)) {
      for (int j = 0; j < 3; ++j) axes[j] = kAxes[j];
      return;
    }
    axes[k] = a;
  }
}

float gizmo_scale_at(const mvl_editor* ed, mvl_vec3 c) {
  const EditorCamera& cam = ed->cam;
  const float depth = v_dot(v_sub(c, cam.eye), look_basis(cam).forward);
  const float m = depth > cam.znear ? depth : cam.znear;
  float s = 2.0f * m * std::tan(kPi * cam.fov / 360.0f);
  if (cam.viewport_h > 0.0f) s /= cam.viewport_h;
  return s * ed->gizmo_size;
}

}  // namespace mvl

using namespace mvl;

float mvl_editor_gizmo_scale(const mvl_editor* ed) {
  if (!ed || ed->selection.size() == 0) return 0.0f;
  return gizmo_scale_at(ed, mvl_editor_selection_center(ed));
}

uint32_t mvl_editor_gizmo_lines(const mvl_editor* ed, mvl_gizmo_line* lines, uint32_t capacity) {
  mvl_vec3 c;
  float s;
  if (!gizmo_frame(ed, c, s)) return 0;
  if (!lines) return ed->gizmo_mode == 1 ? kRotateLines : kMoveScaleLines;
  mvl_vec3 axes[3];
  gizmo_axes(ed, axes);
  LineSink sink(lines, capacity, active_handle(ed));
  build_lines(ed->gizmo_mode, axes, c, s, sink);
  return sink.written();
}

int32_t mvl_editor_gizmo_hit(const mvl_editor* ed, float x, float y) {
  mvl_vec3 c;
  float s;
  if (!gizmo_frame(ed, c, s)) return 0;
  mvl_vec3 axes[3];
  gizmo_axes(ed, axes);
  if (ed->gizmo_mode != 1) {
    for (int plane = 0; plane < 3; ++plane) {
      mvl_vec3 corners[4];
      plane_corners(axes, c, s, plane, corners);
      float qx[4], qy[4];
      bool visible = true;
      for (int i = 0; i < 4 && visible; ++i) visible = mvl_editor_project(ed, corners[i], &qx[i], &qy[i]) == 1;
      if (visible && inside_quad(qx, qy, x, y)) return 4 + plane;
    }
  }
  mvl_gizmo_line lines[kRotateLines];
  LineSink sink(lines, kRotateLines, 0);
  build_lines(ed->gizmo_mode, axes, c, s, sink);
  int32_t best = 0;
  float best_d2 = kHitPixels * kHitPixels;
  for (uint32_t i = 0; i < sink.written(); ++i) {
    const mvl_gizmo_line& l = lines[i];
    if (l.handle >= 4 && l.handle <= 6) continue;
    float ax, ay, bx, by;
    if (!mvl_editor_project(ed, l.start, &ax, &ay) || !mvl_editor_project(ed, l.end, &bx, &by)) continue;
    const float d2 = segment_distance2(ax, ay, bx, by, x, y);
    if (d2 < best_d2) {
      best_d2 = d2;
      best = l.handle;
    }
  }
  return best;
}

void mvl_editor_gizmo_hover(mvl_editor* ed, float x, float y) {
  if (!ed || ed->drag.dragging) return;
  ed->hovered_handle = mvl_editor_gizmo_hit(ed, x, y);
}
