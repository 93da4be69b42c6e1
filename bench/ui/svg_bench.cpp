// The icon atlas built at 16 and 64 pixels (thirty parses, rasterisations
// and one packing), and a drawing of 200 paths (filled curves, stroked
// polylines with every join and cap) read and drawn at 256 x 256.
#include "ui/mvl_icons.h"
#include "ui/mvl_svg.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Times three things apart from each other: building and freeing the icon atlas, parsing a
// generated SVG text, and rasterising that drawing into a buffer of one byte per pixel. Both
// drawing benchmarks call the same generator, whose fixed seed gives them identical text, so their
// figures concern the same shapes. Parsing sits inside the timed loop in one and is done once
// ahead of it in the other.
void BM_IconAtlas(benchmark::State& state) {
  const float px = static_cast<float>(state.range(0));
  for (auto _ : state) {
    mvl_icons* icons = mvl_icons_create(px);
    int32_t w, h;
    benchmark::DoNotOptimize(mvl_icons_atlas_rgba(icons, &w, &h));
    mvl_icons_free(icons);
  }
}
BENCHMARK(BM_IconAtlas)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

// 200 paths on a 256-unit canvas from a fixed sequence: every other one a
// filled blob of cubics and arcs, the rest stroked zigzags.
std::string drawing_200() {
  uint32_t seed = 12345;
  auto next = [&seed](float lo, float hi) {
    // Unsigned arithmetic wraps at 32 bits, which the sequence relies on. Dropping the low 8 bits,
    // the least random ones, leaves 24 that a float holds exactly; dividing by 2^24 gives a
    // fraction below 1. A shifted value of 8388608 is 0.5, so next(20, 236) returns 128.
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
  };
  static const char* joins[] = {"miter", "round", "bevel"};
  static const char* caps[] = {"butt", "round", "square"};
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 256 256\">";
  char buf[512];
  for (int i = 0; i < 200; ++i) {
    // Initialisers in one declaration run left to right, so x, y and r take their draws in a fixed
    // order. A shape may cross the canvas edge: x = 20 with r = 30 starts at -10.
    const float x = next(20, 236), y = next(20, 236), r = next(6, 30);
    if (i % 2 == 0) {
      // Only even i come here, so the fill rules alternate: i = 0 is nonzero, i = 2 evenodd, i = 4
      // nonzero.
      std::snprintf(buf, sizeof buf,
                    "<path fill-rule=\"%s\" d=\"M%.2f %.2f c%.2f %.2f %.2f %.2f %.2f %.2f s%.2f %.2f %.2f %.2f "
                    "a%.2f %.2f 0 0 1 %.2f %.2f q%.2f %.2f %.2f %.2f z\"/>",
                    i % 4 ? "evenodd" : "nonzero", x - r, y, r * 0.3f, -r, r * 1.7f, -r, 2 * r, 0.0f, r * 0.2f,
                    r * 0.8f, -r * 0.3f, r, r * 0.6f, r * 0.6f, -r, 0.0f, -r * 0.4f, r * 0.2f, -r * 0.7f, -r);
    } else {
      // Dividing by 3 for the cap makes it change more slowly than the join, so all nine pairs
      // turn up: i = 1 is round with butt, i = 3 miter with round, i = 7 round with square. The
      // argument list holds just one draw, as C++ leaves the order of evaluating arguments open.
      std::snprintf(buf, sizeof buf,
                    "<polyline fill=\"none\" stroke=\"#000\" stroke-width=\"%.2f\" stroke-linejoin=\"%s\" "
                    "stroke-linecap=\"%s\" points=\"%.2f,%.2f %.2f,%.2f %.2f,%.2f %.2f,%.2f %.2f,%.2f\"/>",
                    next(1, 6), joins[i % 3], caps[(i / 3) % 3], x - r, y - r, x - r / 2, y + r, x, y - r, x + r / 2,
                    y + r, x + r, y - r);
    }
    s += buf;
  }
  return s + "</svg>";
}

void BM_Svg200PathsParse(benchmark::State& state) {
  const std::string text = drawing_200();
  for (auto _ : state) {
    mvl_svg* svg = mvl_svg_parse(text.data(), text.size(), nullptr, 0);
    benchmark::DoNotOptimize(svg);
    mvl_svg_free(svg);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Svg200PathsParse)->Unit(benchmark::kMicrosecond);

void BM_Svg200PathsRasterize(benchmark::State& state) {
  const std::string text = drawing_200();
  mvl_svg* svg = mvl_svg_parse(text.data(), text.size(), nullptr, 0);
  if (!svg) {
    state.SkipWithError("the drawing did not parse");
    return;
  }
  const int32_t side = static_cast<int32_t>(state.range(0));
  std::vector<uint8_t> px(static_cast<size_t>(side) * static_cast<size_t>(side));
  for (auto _ : state) {
    benchmark::DoNotOptimize(mvl_svg_rasterize(svg, px.data(), side, side, 0));
    // Makes the compiler treat the pixels as read, so the writes into px cannot be dropped.
    benchmark::ClobberMemory();
  }
  mvl_svg_free(svg);
}
BENCHMARK(BM_Svg200PathsRasterize)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
