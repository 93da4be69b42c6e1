// A debug renderer for tests that records every primitive and draw tag it is
// handed, in order, so a test can compare exact call lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "physics/core/DebugRenderer.h"

namespace physics_test {

class RecordingRenderer : public Qorvik::DebugRenderer {
 public:
  struct Line {
    Qorvik::Vec3 from, to;
    Qorvik::Color color;
  };
  struct Triangle {
    Qorvik::Vec3 a, b, c;
    Qorvik::Color color;
    Qorvik::ECastShadow shadow;
  };
  struct Text {
    Qorvik::Vec3 position;
    std::string text;
    Qorvik::Color color;
    float height;
  };
  struct Tag {
    uint32_t a, b;
    size_t linesBefore;  // lines recorded when the tag came
  };

  void SetDrawTag(uint32_t a, uint32_t b) override {
    tags.push_back({a, b, lines.size()});
    order.push_back('G');
  }
  void DrawLine(const Qorvik::Vec3& from, const Qorvik::Vec3& to, Qorvik::Color color) override {
    lines.push_back({from, to, color});
    order.push_back('L');
  }
  void DrawTriangle(const Qorvik::Vec3& a, const Qorvik::Vec3& b, const Qorvik::Vec3& c, Qorvik::Color color,
                    Qorvik::ECastShadow shadow) override {
    triangles.push_back({a, b, c, color, shadow});
    order.push_back('T');
  }
  void DrawText3D(const Qorvik::Vec3& position, const std::string& text, Qorvik::Color color, float height) override {
    texts.push_back({position, text, color, height});
    order.push_back('X');
  }

  void Clear() {
    lines.clear();
    triangles.clear();
    texts.clear();
    tags.clear();
    order.clear();
  }
  // Everything but the draw tags.
  size_t Primitives() const { return lines.size() + triangles.size() + texts.size(); }

  std::vector<Line> lines;
  std::vector<Triangle> triangles;
  std::vector<Text> texts;
  std::vector<Tag> tags;
  std::string order;  // L line, T triangle, X text, G tag
};

}  // namespace physics_test
