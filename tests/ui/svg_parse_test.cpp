// Reading SVG text: failures and their texts, the scanner's tolerance, the
// root's viewBox, inherited settings and transforms, numbers, path data,
// arcs, the drawing elements and the finishing rules.
#include "tests/support/test_support.h"
#include "tests/ui/svg_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace mvl_test;
using mvl::svg::Pt;
using mvl::svg::SubPath;

namespace {

void expect_pt(Pt p, float x, float y, float tol = 1e-4f) {
  EXPECT_NEAR(p.x, x, tol);
  EXPECT_NEAR(p.y, y, tol);
}

std::vector<float> viewbox_of(const SvgPtr& svg) {
  std::vector<float> v(4, -1);
  mvl_svg_viewbox(svg.get(), &v[0], &v[1], &v[2], &v[3]);
  return v;
}

const SubPath& only_subpath(const SvgPtr& svg) {
  EXPECT_EQ(mvl_svg_shape_count(svg.get()), 1);
  EXPECT_EQ(shape_of(svg).subpaths.size(), 1u);
  return shape_of(svg).subpaths.at(0);
}

}  // namespace

TEST(SvgParse, FailureTexts) {
  char err[64] = "stale";
  EXPECT_EQ(mvl_svg_parse(nullptr, 0, err, sizeof err), nullptr);
  EXPECT_STREQ(err, "no svg text");

  for (const char* text : {"", "<svg viewBox=\"0 0 24 24\"/>", "plain words", "<svg><path/><circle r=\"0\"/></svg>"}) {
    std::string e;
    EXPECT_FALSE(parse_svg(text, &e)) << text;
    EXPECT_EQ(e, "svg has no drawable geometry") << text;
  }

  // The buffer is emptied first, and only written when both it and its size
  // are given.
  std::strcpy(err, "stale");
  SvgPtr ok(mvl_svg_parse("<svg><path d=\"M0 0 L1 1 L0 1z\"/></svg>", 0, err, sizeof err));
  EXPECT_TRUE(ok);
  EXPECT_STREQ(err, "");
  std::strcpy(err, "stale");
  EXPECT_EQ(mvl_svg_parse(nullptr, 0, err, 0), nullptr);
  EXPECT_STREQ(err, "stale");
  EXPECT_EQ(mvl_svg_parse(nullptr, 0, nullptr, 0), nullptr);

  // A length stops the text even where no NUL does.
  const char* text = "<svg><path d=\"M0 0 L1 1 L0 1z\"/></svg>";
  EXPECT_FALSE(SvgPtr(mvl_svg_parse(text, 10, nullptr, 0)));
}

TEST(SvgParse, LoadFailuresAndFiles) {
  TempDir dir;
  char err[256];
  EXPECT_EQ(mvl_svg_load(dir.file("missing.svg").c_str(), err, sizeof err), nullptr);
  EXPECT_EQ(std::string(err), "cannot open " + dir.file("missing.svg"));
  EXPECT_EQ(mvl_svg_load(nullptr, err, sizeof err), nullptr);
  EXPECT_STREQ(err, "cannot open (null)");
  EXPECT_EQ(mvl_svg_load(dir.path().c_str(), err, sizeof err), nullptr);  // a folder
  EXPECT_EQ(std::string(err), "cannot open " + dir.path());

  ASSERT_TRUE(write_text(dir.file("empty.svg"), ""));
  EXPECT_EQ(mvl_svg_load(dir.file("empty.svg").c_str(), err, sizeof err), nullptr);
  EXPECT_STREQ(err, "empty file");

  std::string big(16u * 1024 * 1024 + 1, ' ');
  ASSERT_TRUE(write_text(dir.file("big.svg"), big));
  EXPECT_EQ(mvl_svg_load(dir.file("big.svg").c_str(), err, sizeof err), nullptr);
  EXPECT_STREQ(err, "file too large");

  ASSERT_TRUE(write_text(dir.file("dot.svg"), "<svg><path stroke=\"red\" d=\"M5 5\"/></svg>"));
  EXPECT_EQ(mvl_svg_load(dir.file("dot.svg").c_str(), err, sizeof err), nullptr);
  EXPECT_STREQ(err, "svg has no drawable geometry");

  ASSERT_TRUE(write_text(dir.file("tri.svg"), svg_doc("<path d=\"M0 0 L10 0 L0 10z\"/>")));
  SvgPtr svg(mvl_svg_load(dir.file("tri.svg").c_str(), err, sizeof err));
  ASSERT_TRUE(svg);
  EXPECT_STREQ(err, "");
  EXPECT_EQ(mvl_svg_shape_count(svg.get()), 1);
}

TEST(SvgParse, NullHandles) {
  float x = 7;
  mvl_svg_viewbox(nullptr, &x, &x, &x, &x);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(mvl_svg_shape_count(nullptr), 0);
  mvl_svg_free(nullptr);
  SvgPtr svg = parse_svg(path_doc("M0 0 L1 1"));
  mvl_svg_viewbox(svg.get(), nullptr, nullptr, nullptr, &x);
  EXPECT_EQ(x, 24);
}

TEST(SvgParse, ViewBox) {
  struct Case {
    const char* root;
    float x, y, w, h;
  };
  const Case cases[] = {
      {"viewBox=\"0 0 24 24\"", 0, 0, 24, 24},
      {"", 0, 0, 24, 24},
      {"viewBox=\"-4,2.5 48 12\"", -4, 2.5f, 48, 12},
      {"viewBox=\"0 0 0 10\" width=\"30\" height=\"40\"", 0, 0, 30, 40},  // zero width: ignored
      {"viewBox=\"0 0 10\" width=\"30px\" height=\"40px\"", 0, 0, 30, 40},  // three numbers
      {"width=\"30\" height=\"-2\"", 0, 0, 30, 24},
      {"width=\"0\" height=\"auto\"", 0, 0, 24, 24},
  };
  for (const Case& c : cases) {
    SvgPtr svg = parse_svg(svg_doc("<path d=\"M0 0 L1 0 L1 1z\"/>", c.root));
    ASSERT_TRUE(svg) << c.root;
    EXPECT_EQ(viewbox_of(svg), (std::vector<float>{c.x, c.y, c.w, c.h})) << c.root;
  }
  // The last width and height seen win; any valid viewBox beats them.
  SvgPtr nested = parse_svg("<svg width=\"10\" height=\"20\"><svg width=\"30\"><path d=\"M0 0 L1 1 L0 1z\"/></svg></svg>");
  EXPECT_EQ(viewbox_of(nested), (std::vector<float>{0, 0, 30, 20}));
  SvgPtr both = parse_svg("<svg width=\"10\" height=\"20\" viewBox=\"1 2 3 4\"><path d=\"M0 0 L1 1 L0 1z\"/></svg>");
  EXPECT_EQ(viewbox_of(both), (std::vector<float>{1, 2, 3, 4}));
}

TEST(SvgParse, FillAndStrokeSettings) {
  SvgPtr outline = parse_svg(svg_doc("<path d=\"M0 0 L5 5\"/>",
                                     "fill=\"none\" stroke=\"currentColor\" stroke-width=\"2\" "
                                     "stroke-linecap=\"round\" stroke-linejoin=\"bevel\" stroke-miterlimit=\"7\""));
  ASSERT_TRUE(outline);
  const auto& s = shape_of(outline);
  EXPECT_EQ(s.fill, 0);
  EXPECT_EQ(s.stroke, 1);
  EXPECT_EQ(s.stroke_width, 2);
  EXPECT_EQ(s.line_cap, mvl::svg::kCapRound);
  EXPECT_EQ(s.line_join, mvl::svg::kJoinBevel);
  EXPECT_EQ(s.miter_limit, 7);

  SvgPtr solid = parse_svg(svg_doc("<path fill=\"currentColor\" d=\"M0 0 L5 5 L0 5z\"/>"));
  ASSERT_TRUE(solid);
  EXPECT_EQ(shape_of(solid).fill, 1);
  EXPECT_EQ(shape_of(solid).stroke, 0);
  EXPECT_EQ(shape_of(solid).stroke_width, 1);
  EXPECT_EQ(shape_of(solid).line_join, mvl::svg::kJoinMiter);
  EXPECT_EQ(shape_of(solid).miter_limit, 4);

  // Style declarations win over attributes whatever their order; a piece
  // without ':' spoils only the declaration it runs into.
  struct Case {
    const char* attrs;
    int fill, stroke, even_odd;
    float width;
  };
  const Case cases[] = {
      {"style=\"fill:none\" fill=\"red\" stroke=\"red\"", 0, 1, 0, 1},
      {"fill=\"red\" style=\" fill : none ; stroke:blue;stroke-width:3px\"", 0, 1, 0, 3},
      {"style=\"junk; fill:none\" stroke=\"red\"", 1, 1, 0, 1},
      {"fill=\"NONE\" stroke=\"transparent\" style=\"fill-rule:evenodd;fill:#fff\"", 1, 0, 1, 1},
      {"fill-opacity=\"0\" stroke=\"#000\" stroke-opacity=\"0.5\"", 0, 1, 0, 1},
      {"stroke=\"#000\" stroke-opacity=\"0\"", 1, 0, 0, 1},
      {"fill-rule=\"evenodd\" fill-rule=\"nonzero\"", 1, 0, 0, 1},
      {"stroke=\"#000\" stroke-width=\"wide\"", 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SvgPtr svg = parse_svg(svg_doc(std::string("<path ") + c.attrs + " d=\"M0 0 L5 5 L0 5z\"/>"));
    ASSERT_TRUE(svg) << c.attrs;
    const auto& sh = shape_of(svg);
    EXPECT_EQ(sh.fill, c.fill) << c.attrs;
    EXPECT_EQ(sh.stroke, c.stroke) << c.attrs;
    EXPECT_EQ(sh.even_odd, c.even_odd) << c.attrs;
    EXPECT_EQ(sh.stroke_width, c.width) << c.attrs;
  }
  // Neither fill nor stroke: nothing is kept.
  EXPECT_FALSE(parse_svg(svg_doc("<path fill=\"none\" d=\"M0 0 L5 5 L0 5z\"/>")));
}

TEST(SvgParse, GroupsPassTheirStateAndClosingTagsRestoreIt) {
  SvgPtr svg = parse_svg(
      "</g><svg viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"#000\">"
      "<g transform=\"translate(10 0)\" stroke-width=\"3\"><path d=\"M1 1 L2 1\"/><g><path d=\"M1 1 L2 1\"/></g></g>"
      "<path d=\"M1 1 L2 1\"/></svg></g></g><path d=\"M1 1 L2 1\"/>");
  ASSERT_TRUE(svg);
  ASSERT_EQ(mvl_svg_shape_count(svg.get()), 4);
  expect_pt(shape_of(svg, 0).subpaths[0].start, 11, 1);
  EXPECT_EQ(shape_of(svg, 0).stroke_width, 3);
  expect_pt(shape_of(svg, 1).subpaths[0].start, 11, 1);
  expect_pt(shape_of(svg, 2).subpaths[0].start, 1, 1);
  EXPECT_EQ(shape_of(svg, 2).stroke_width, 1);
  EXPECT_EQ(shape_of(svg, 2).fill, 0);
  // Past the root's closing tag the document's defaults hold again.
  EXPECT_EQ(shape_of(svg, 3).fill, 1);
  EXPECT_EQ(shape_of(svg, 3).stroke, 0);
}

TEST(SvgParse, ScannerTolerance) {
  // Declarations, a doctype with an internal subset, comments holding tags,
  // processing instructions, prefixes, bare and unquoted attributes,
  // single quotes holding '>' and an unclosed last tag.
  const char* text =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" [ <!ENTITY ns \"x\"> ]>\n"
      "<!-- <path d=\"M0 0 L9 9 L0 9z\"/> -->"
      "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" viewBox=0,0,20,10 hidden>"
      "<metadata><rdf:RDF><cc:Work><dc:title>a > b</dc:title></cc:Work></rdf:RDF></metadata>"
      "<svg:path inkscape:label='a > b' svg:d='M1 1 L3 1 L3 3z'/>"
      "<rect x=2 y=2 width=4 height=4 / >"
      "<path d=\"M0 0 L1 0 L1 1z\"";
  SvgPtr svg = parse_svg(text);
  ASSERT_TRUE(svg);
  EXPECT_EQ(viewbox_of(svg), (std::vector<float>{0, 0, 20, 10}));
  ASSERT_EQ(mvl_svg_shape_count(svg.get()), 3);
  expect_pt(shape_of(svg, 0).subpaths[0].start, 1, 1);
  expect_pt(shape_of(svg, 1).subpaths[0].start, 2, 2);
  expect_pt(shape_of(svg, 2).subpaths[0].segs[0].end, 1, 0);

  // Text outside tags and unknown elements draw nothing; a comment that
  // never ends hides the rest.
  EXPECT_EQ(mvl_svg_shape_count(parse_svg(svg_doc("words <text>hi</text><use href=\"#a\"/><path d=\"M0 0 L1 0 L0 1z\"/>")).get()), 1);
  EXPECT_FALSE(parse_svg(svg_doc("<!-- <path d=\"M0 0 L1 0 L0 1z\"/>")));
}

TEST(SvgParse, DefinitionsAreNotDrawn) {
  const std::string tri = "<path d=\"M0 0 L4 0 L0 4z\"/>";
  for (const char* wrapper : {"defs", "symbol", "clipPath", "mask", "marker", "pattern", "svg:defs"}) {
    std::string w = wrapper;
    SvgPtr svg = parse_svg(svg_doc("<" + w + " id=\"d\"><rect width=\"24\" height=\"24\"/><g>" + tri + "</g></" + w + ">" + tri));
    ASSERT_TRUE(svg) << wrapper;
    EXPECT_EQ(mvl_svg_shape_count(svg.get()), 1) << wrapper;
  }
  // A self-closing definition hides nothing after it.
  EXPECT_EQ(mvl_svg_shape_count(parse_svg(svg_doc("<defs/>" + tri + tri)).get()), 2);
  EXPECT_FALSE(parse_svg(svg_doc("<defs>" + tri + "</defs>")));
}

TEST(SvgParse, TransformsComposeLeftToRight) {
  struct Case {
    const char* transform;
    float x, y;  // where (1, 2) lands
  };
  const Case cases[] = {
      {"translate(10)", 11, 2},
      {"translate(10,5)", 11, 7},
      {"scale(3)", 3, 6},
      {"scale(2 -1)", 2, -2},
      {"rotate(90)", -2, 1},
      {"rotate(90 1 1)", 0, 1},
      {"skewX(45)", 3, 2},
      {"skewY(45)", 1, 3},
      {"matrix(1 2 3 4 5 6)", 12, 16},
      {"matrix(1 2 3 4 5)", 1, 2},  // five numbers: identity
      {"translate(10) scale(2)", 12, 4},
      {"scale(2),translate(10)", 22, 4},
      {"translate (5) junk scale(2)", 6, 2},  // a name without '(' ends the list
      {"scale()", 1, 2},
      {"frobnicate(3) translate(1 1)", 2, 3},
      {"translate(1px, 2px) scale(2)", 3, 4},  // numbers stop at the first unit
  };
  for (const Case& c : cases) {
    SvgPtr svg = parse_svg(svg_doc(std::string("<g transform=\"") + c.transform + "\"><path d=\"M1 2 L5 5 L0 5z\"/></g>"));
    ASSERT_TRUE(svg) << c.transform;
    expect_pt(shape_of(svg).subpaths[0].start, c.x, c.y);
  }
  // The element's own transform comes first whatever its place, and applies
  // inside its parent's.
  SvgPtr order = parse_svg(
      svg_doc("<g transform=\"scale(2)\"><path d=\"M1 2 L5 5 L0 5z\" fill=\"red\" transform=\"translate(1 1)\" "
              "transform=\"scale(9)\"/></g>"));
  ASSERT_TRUE(order);
  expect_pt(shape_of(order).subpaths[0].start, 4, 6);

  // Stroke widths scale by sqrt(|det|), and a singular transform gives 0.
  for (auto [t, w] : {std::pair{"scale(2)", 2.0f}, {"scale(2, 0)", 0.0f}, {"scale(4 1)", 2.0f}, {"rotate(30)", 1.0f}}) {
    SvgPtr s = parse_svg(svg_doc(std::string("<path stroke=\"#000\" stroke-width=\"1\" transform=\"") + t + "\" d=\"M0 0 L1 1\"/>"));
    ASSERT_TRUE(s) << t;
    EXPECT_NEAR(shape_of(s).stroke_width, w, 1e-6f) << t;
  }
}

TEST(SvgParse, NumberReader) {
  struct Case {
    const char* text;
    std::vector<float> numbers;  // read until the first failure
    size_t left;                 // characters left unread
  };
  const Case cases[] = {
      {"1.5.5", {1.5f, 0.5f}, 0},
      {"10-5", {10, -5}, 0},
      {" ,+3,,-.5e1 ", {3, -5}, 0},
      {"2e", {2}, 1},
      {"2e+", {2}, 2},
      {"1E2x", {100}, 1},
      {"5.", {5}, 0},
      {".", {}, 1},
      {"-", {}, 1},
      {"1e39", {}, 4},
      {"-1e39 2", {}, 7},
      {"1e-50", {0}, 0},
      {"0.000000000000000000000000000000000000000000000000001", {0}, 0},
      {"340282346638528859811704183484516925440", {3.4028234663852886e38f}, 0},
      {"3402823466385288598117041834845169254400", {}, 40},
      {"nan inf", {}, 7},
      {"0x10", {0}, 3},
      {"7\0 8", {7}, 0},
  };
  for (const Case& c : cases) {
    const size_t len = std::strlen(c.text) + (c.text[0] == '7' ? 3 : 0);
    mvl::svg::NumReader r(c.text, c.text + len);
    std::vector<float> got;
    float v;
    while (r.number(&v)) got.push_back(v);
    EXPECT_EQ(got, c.numbers) << c.text;
    EXPECT_EQ(static_cast<size_t>(r.end - r.p), c.left) << c.text;
  }
}

TEST(SvgParse, PathCommands) {
  // "M10 10 20 20": the pair after M is a line, stored with control points
  // at a third and two thirds.
  {
    SvgPtr svg = parse_svg(path_doc("M10 10 20 20"));
    ASSERT_TRUE(svg);
    const SubPath& sp = only_subpath(svg);
    expect_pt(sp.start, 10, 10);
    ASSERT_EQ(sp.segs.size(), 1u);
    expect_pt(sp.segs[0].c1, 13.333333f, 13.333333f);
    expect_pt(sp.segs[0].c2, 16.666666f, 16.666666f);
    expect_pt(sp.segs[0].end, 20, 20);
  }
  // Relative repeats count from each repeat's own start; H and V.
  {
    SvgPtr svg = parse_svg(path_doc("m1 1 2 2 2 2 h3 v-1 H0 V0 l1,1"));
    const SubPath& sp = only_subpath(svg);
    std::vector<Pt> want = {{3, 3}, {5, 5}, {8, 5}, {8, 4}, {0, 4}, {0, 0}, {1, 1}};
    ASSERT_EQ(sp.segs.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) expect_pt(sp.segs[i].end, want[i].x, want[i].y);
  }
  // A letter that is no command ends the data; what came before is kept.
  {
    SvgPtr svg = parse_svg(path_doc("M0 0 L10 0 X 5 5 L0 10"));
    EXPECT_EQ(only_subpath(svg).segs.size(), 1u);
  }
  // A missing number ends the data at that command.
  {
    SvgPtr svg = parse_svg(path_doc("M0 0 L10 0 C1 1 2 2 L0 10"));
    EXPECT_EQ(only_subpath(svg).segs.size(), 1u);
    EXPECT_FALSE(parse_svg(path_doc("5 5 L1 1")));  // no command yet
  }
  // Q and T: T mirrors the last quadratic control point.
  {
    SvgPtr svg = parse_svg(path_doc("M0 0 Q5 10 10 0 T20 0"));
    const SubPath& sp = only_subpath(svg);
    ASSERT_EQ(sp.segs.size(), 2u);
    expect_pt(sp.segs[0].c1, 10 / 3.0f, 20 / 3.0f);
    expect_pt(sp.segs[0].c2, 10 - 10 / 3.0f, 20 / 3.0f);
    // Control point (15, -10): P0 + 2/3 (Q - P0) and E + 2/3 (Q - E).
    expect_pt(sp.segs[1].c1, 10 + 10 / 3.0f, -20 / 3.0f);
    expect_pt(sp.segs[1].c2, 20 - 10 / 3.0f, -20 / 3.0f);
  }
  // S mirrors after C (and after S), not after a line; T not after a cubic.
  {
    SvgPtr svg = parse_svg(path_doc("M0 0 C1 2 3 4 5 5 S9 9 10 10 L12 10 S14 14 15 15 T20 20"));
    const SubPath& sp = only_subpath(svg);
    ASSERT_EQ(sp.segs.size(), 5u);
    expect_pt(sp.segs[1].c1, 7, 6);
    expect_pt(sp.segs[2].end, 12, 10);
    expect_pt(sp.segs[3].c1, 12, 10);
    expect_pt(sp.segs[4].c1, 15, 15);  // a quadratic with its control at the current point
  }
  // Relative cubics and quadratics; an arc counts as a cubic for S.
  {
    SvgPtr svg = parse_svg(path_doc("M1 1 c1 0 2 1 2 2 s1 2 2 2 q1 1 2 0 t2 0"));
    const SubPath& sp = only_subpath(svg);
    ASSERT_EQ(sp.segs.size(), 4u);
    expect_pt(sp.segs[0].c1, 2, 1);
    expect_pt(sp.segs[1].c1, 3, 4);
    expect_pt(sp.segs[1].c2, 4, 5);
    expect_pt(sp.segs[1].end, 5, 5);
    expect_pt(sp.segs[3].end, 9, 5);
    SvgPtr arc = parse_svg(path_doc("M0 0 A5 5 0 0 1 10 0 S20 5 20 0"));
    const SubPath& a = only_subpath(arc);
    const auto& last_arc = a.segs[a.segs.size() - 2];
    expect_pt(a.segs.back().c1, 20 - last_arc.c2.x, -last_arc.c2.y);
  }
}

TEST(SvgParse, SubpathsAndClosing) {
  // Z closes and returns to the start; a segment after it starts a new
  // subpath there.
  SvgPtr svg = parse_svg(path_doc("M1 1 L5 1 L5 5 Z L1 9 z m2 0 l1 1"));
  ASSERT_TRUE(svg);
  const auto& sps = shape_of(svg).subpaths;
  ASSERT_EQ(sps.size(), 3u);
  EXPECT_EQ(sps[0].closed, 1);
  EXPECT_EQ(sps[0].segs.size(), 2u);
  expect_pt(sps[1].start, 1, 1);
  EXPECT_EQ(sps[1].closed, 1);
  expect_pt(sps[2].start, 3, 1);
  expect_pt(sps[2].segs[0].end, 4, 2);
  EXPECT_EQ(sps[2].closed, 0);

  // After Z, anything but a command letter ends the data (it never loops).
  for (const char* d : {"M0 0 L5 5 Z;", "M0 0 L5 5 Z#", "M0 0 L5 5 Z 3 3", "M0 0 L5 5 z.5 L9 9", "M0 0 L5 5 Z\x80"}) {
    SvgPtr s = parse_svg(path_doc(d));
    ASSERT_TRUE(s) << d;
    EXPECT_EQ(shape_of(s).subpaths.size(), 1u) << d;
  }
  // Segments without a moveto start at the current point (0, 0).
  SvgPtr bare = parse_svg(path_doc("L5 5"));
  expect_pt(only_subpath(bare).start, 0, 0);

  // An M starts a subpath even after an empty one; empty ones stay only as
  // round dots.
  SvgPtr dots = parse_svg(path_doc("M1 1 M2 2 L3 3"));
  EXPECT_EQ(shape_of(dots).subpaths.size(), 2u);
  SvgPtr butt = parse_svg(path_doc("M1 1 M2 2 L3 3", "stroke-linecap=\"butt\""));
  EXPECT_EQ(shape_of(butt).subpaths.size(), 1u);
}

TEST(SvgParse, LoneMoveto) {
  SvgPtr dot = parse_svg(path_doc("M5 5"));
  ASSERT_TRUE(dot);
  const SubPath& sp = only_subpath(dot);
  EXPECT_TRUE(sp.segs.empty());
  expect_pt(sp.start, 5, 5);
  std::string err;
  EXPECT_FALSE(parse_svg(path_doc("M5 5", "stroke-linecap=\"butt\""), &err));
  EXPECT_EQ(err, "svg has no drawable geometry");
  // A filled lone moveto draws nothing either.
  EXPECT_FALSE(parse_svg(svg_doc("<path d=\"M5 5\"/>")));
}

TEST(SvgParse, Arcs) {
  // One-character flags need no separator: "A6 6 0 0114 8" is a half circle
  // from (2, 8) through (8, 2) to exactly (14, 8).
  {
    SvgPtr svg = parse_svg(path_doc("M2 8 A6 6 0 0114 8"));
    const SubPath& sp = only_subpath(svg);
    ASSERT_EQ(sp.segs.size(), 2u);
    expect_pt(sp.segs[0].end, 8, 2);
    EXPECT_EQ(sp.segs[1].end.x, 14.0f);
    EXPECT_EQ(sp.segs[1].end.y, 8.0f);
    // Control points on the tangents at (4/3) tan(pi/8) of the radius.
    const float k = 6 * 4.0f / 3.0f * std::tan(3.14159265f / 8);
    expect_pt(sp.segs[0].c1, 2, 8 - k);
    expect_pt(sp.segs[0].c2, 8 - k, 2);
  }
  // Flags written as numbers; the other sweep goes through (8, 14).
  {
    SvgPtr svg = parse_svg(path_doc("M2 8 A6 6 0 0 0 14 8"));
    expect_pt(only_subpath(svg).segs[0].end, 8, 14);
    SvgPtr num = parse_svg(path_doc("M2 8 A6 6 0 -0 2.5 14 8"));
    expect_pt(only_subpath(num).segs[0].end, 8, 2);
    // A '0' or '1' is one flag even before a point: "0.5" is 0 then .5.
    SvgPtr split = parse_svg(path_doc("M2 8 A6 6 0 0.5 14 8"));
    expect_pt(only_subpath(split).segs[0].end, 8, 2);
  }
  // rx 0 is a straight segment; an arc to the current point adds nothing.
  {
    SvgPtr line = parse_svg(path_doc("M0 0 A0 5 0 0 1 10 0"));
    const SubPath& sp = only_subpath(line);
    ASSERT_EQ(sp.segs.size(), 1u);
    expect_pt(sp.segs[0].c1, 10 / 3.0f, 0);
    SvgPtr none = parse_svg(path_doc("M3 3 A5 5 0 1 1 3 3 L4 4"));
    EXPECT_EQ(only_subpath(none).segs.size(), 1u);
  }
  // Radii too small are grown just enough: a half circle of radius 5.
  {
    SvgPtr svg = parse_svg(path_doc("M0 0 A1 1 0 0 1 10 0"));
    const SubPath& sp = only_subpath(svg);
    ASSERT_EQ(sp.segs.size(), 2u);
    expect_pt(sp.segs[0].end, 5, -5, 1e-3f);
  }
  // Large arcs take up to four quarter pieces; a rotated ellipse ends on E.
  {
    SvgPtr svg = parse_svg(path_doc("M10 5 A5 5 0 1 1 5 10"));
    const SubPath& sp = only_subpath(svg);
    EXPECT_EQ(sp.segs.size(), 3u);
    SvgPtr rot = parse_svg(path_doc("M0 0 a8 3 30 1 0 7 9"));
    EXPECT_EQ(only_subpath(rot).segs.back().end.x, 7.0f);
    EXPECT_EQ(only_subpath(rot).segs.back().end.y, 9.0f);
  }
}

TEST(SvgParse, Elements) {
  // A rect with only rx gets circular corners; rx beyond half the width is
  // cut to it.
  {
    SvgPtr svg = parse_svg(svg_doc("<rect x=\"1\" y=\"2\" width=\"10\" height=\"8\" rx=\"3\"/>"));
    const SubPath& sp = only_subpath(svg);
    EXPECT_EQ(sp.closed, 1);
    expect_pt(sp.start, 4, 2);
    expect_pt(sp.segs[0].end, 8, 2);
    expect_pt(sp.segs[1].end, 11, 5);  // the corner arc, radius 3 both ways
    SvgPtr wide = parse_svg(svg_doc("<rect width=\"4\" height=\"10\" rx=\"5\" ry=\"1\"/>"));
    const SubPath& w = only_subpath(wide);
    expect_pt(w.start, 2, 0);
    expect_pt(w.segs[0].end, 4, 1);  // no top edge left: straight into the corner
  }
  struct Case {
    const char* element;
    size_t segments;  // 0: nothing drawn
    int closed;
  };
  const Case cases[] = {
      {"<rect width=\"4\" height=\"3\"/>", 3, 1},
      {"<rect width=\"4\" height=\"3\" rx=\"-1\"/>", 3, 1},
      {"<rect width=\"4\" height=\"3\" rx=\"1\" ry=\"1\"/>", 8, 1},
      {"<rect width=\"0\" height=\"3\"/>", 0, 0},
      {"<rect width=\"4\"/>", 0, 0},
      {"<circle cx=\"5\" cy=\"5\" r=\"2\"/>", 4, 1},
      {"<circle cx=\"5\" cy=\"5\"/>", 0, 0},
      {"<circle cx=\"5\" cy=\"5\" r=\"0\"/>", 0, 0},
      {"<circle r=\"-2\"/>", 0, 0},
      {"<ellipse rx=\"3\" ry=\"2\"/>", 4, 1},
      {"<ellipse rx=\"3\"/>", 0, 0},
      {"<line x1=\"1\" y1=\"1\" x2=\"5\" y2=\"1\"/>", 1, 0},
      {"<polyline points=\"0,0 5,0 5,5 9\"/>", 2, 0},
      {"<polygon points=\"0 0 5 0 5 5\"/>", 2, 1},
      {"<polygon/>", 0, 0},
      {"<path/>", 0, 0},
      {"<path d=\"\"/>", 0, 0},
  };
  for (const Case& c : cases) {
    SvgPtr svg = parse_svg(svg_doc(std::string("<g fill=\"#000\" stroke=\"#000\">") + c.element + "</g>"));
    if (c.segments == 0) {
      EXPECT_FALSE(svg) << c.element;
      continue;
    }
    ASSERT_TRUE(svg) << c.element;
    const SubPath& sp = only_subpath(svg);
    EXPECT_EQ(sp.segs.size(), c.segments) << c.element;
    EXPECT_EQ(sp.closed, c.closed) << c.element;
  }
  // A circle starts at (cx + r, cy) and passes (cx, cy + r) first.
  SvgPtr circle = parse_svg(svg_doc("<circle cx=\"5\" cy=\"6\" r=\"2\"/>"));
  const SubPath& c = only_subpath(circle);
  expect_pt(c.start, 7, 6);
  expect_pt(c.segs[0].end, 5, 8);
  EXPECT_EQ(c.segs[3].end.x, 7.0f);
  EXPECT_EQ(c.segs[3].end.y, 6.0f);
}

TEST(SvgParse, NonFiniteGeometryIsDropped) {
  struct Case {
    const char* body;
    int shapes;
  };
  const Case cases[] = {
      {"<path transform=\"scale(1e30) scale(1e30)\" d=\"M1 1 L2 2 L1 2z\"/>", 0},
      {"<path stroke=\"#000\" stroke-width=\"3e38\" transform=\"scale(10)\" d=\"M0 0 L0 0.1\"/>", 0},
      {"<rect x=\"3e38\" width=\"3e38\" height=\"1\"/>", 0},
      {"<path d=\"M1 1 L2 2 L1e39 2z\"/>", 1},  // the number is refused, the data ends before it
      {"<path transform=\"rotate(1e38)\" d=\"M1 1 L2 2 L1 2z\"/>", 1},
      {"<path transform=\"scale(1e30)\" d=\"M1 1 L2 2 L1 2z\"/><path d=\"M1 1 L2 2 L1 2z\"/>", 2},
  };
  for (const Case& c : cases) {
    SvgPtr svg = parse_svg(svg_doc(c.body));
    EXPECT_EQ(mvl_svg_shape_count(svg.get()), c.shapes) << c.body;
    if (!svg) continue;
    for (const auto& sh : svg->shapes) {
      EXPECT_TRUE(std::isfinite(sh.stroke_width));
      for (const auto& sp : sh.subpaths)
        for (const auto& s : sp.segs) EXPECT_TRUE(std::isfinite(s.end.x) && std::isfinite(s.end.y));
    }
    uint8_t px[8 * 8];
    EXPECT_EQ(mvl_svg_rasterize(svg.get(), px, 8, 8, 0), 1);
  }
}

TEST(SvgParse, DocumentsOfDrawingProgramsAndThemes) {
  // What a drawing program writes around a layer: namespaces, editor
  // metadata, a gradient and a clip path in defs, a layer group moved by a
  // transform, style declarations with units.
  const char* inkscape =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      "<!-- Created with a drawing program -->\n"
      "<svg xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:svg=\"http://www.w3.org/2000/svg\"\n"
      "   xmlns=\"http://www.w3.org/2000/svg\" xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\"\n"
      "   width=\"16\" height=\"16\" viewBox=\"0 0 4.2333332 4.2333335\" version=\"1.1\" id=\"svg8\">\n"
      "  <defs id=\"defs2\"><linearGradient id=\"g\"><stop offset=\"0\" style=\"stop-color:#000\"/></linearGradient>\n"
      "    <clipPath id=\"c\"><rect width=\"100\" height=\"100\"/></clipPath></defs>\n"
      "  <sodipodi:namedview id=\"base\" pagecolor=\"#ffffff\" inkscape:zoom=\"44.8\" showgrid=\"true\">\n"
      "    <inkscape:grid type=\"xygrid\" id=\"grid1\"/></sodipodi:namedview>\n"
      "  <metadata id=\"metadata5\"><rdf:RDF><cc:Work rdf:about=\"\"><dc:format>image/svg+xml</dc:format>\n"
      "    <dc:title></dc:title></cc:Work></rdf:RDF></metadata>\n"
      "  <g inkscape:label=\"Layer 1\" inkscape:groupmode=\"layer\" id=\"layer1\" transform=\"translate(0,-292.76665)\">\n"
      "    <path style=\"fill:#000000;fill-opacity:1;stroke:none;stroke-width:0.26458332px\"\n"
      "       d=\"m 0.52916667,293.29582 h 3.17499993 v 3.175 H 0.52916667 Z\" id=\"rect1\"\n"
      "       inkscape:connector-curvature=\"0\" sodipodi:nodetypes=\"ccccc\" />\n"
      "  </g>\n"
      "</svg>\n";
  SvgPtr svg = parse_svg(inkscape);
  ASSERT_TRUE(svg);
  ASSERT_EQ(mvl_svg_shape_count(svg.get()), 1);
  uint8_t px[16 * 16];
  ASSERT_EQ(mvl_svg_rasterize(svg.get(), px, 16, 16, 0), 1);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[8 * 16 + 8], 255);
  EXPECT_EQ(px[2 * 16 + 2], 255);
  EXPECT_EQ(px[14 * 16 + 14], 0);

  // A graph layout tool's output: a flipped coordinate frame, a background
  // polygon with a transparent stroke, titles and labels as text.
  const char* graph =
      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"\n \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
      "<svg width=\"62pt\" height=\"116pt\" viewBox=\"0.00 0.00 62.00 116.00\" xmlns=\"http://www.w3.org/2000/svg\">\n"
      "<g id=\"graph0\" class=\"graph\" transform=\"scale(1 1) rotate(0) translate(4 112)\">\n"
      "<title>G</title>\n"
      "<polygon fill=\"white\" stroke=\"transparent\" points=\"-4,4 -4,-112 58,-112 58,4 -4,4\"/>\n"
      "<g id=\"node1\" class=\"node\"><title>a</title>\n"
      "<ellipse fill=\"none\" stroke=\"black\" cx=\"27\" cy=\"-90\" rx=\"27\" ry=\"18\"/>\n"
      "<text text-anchor=\"middle\" x=\"27\" y=\"-86.3\" font-size=\"14.00\">a</text></g>\n"
      "<g id=\"edge1\" class=\"edge\"><path fill=\"none\" stroke=\"black\" d=\"M27,-71.7C27,-63.98 27,-54.71 27,-46.11\"/>\n"
      "<polygon fill=\"black\" stroke=\"black\" points=\"30.5,-46.1 27,-36.1 23.5,-46.1 30.5,-46.1\"/></g>\n"
      "</g>\n</svg>\n";
  SvgPtr g = parse_svg(graph);
  ASSERT_TRUE(g);
  ASSERT_EQ(mvl_svg_shape_count(g.get()), 4);
  EXPECT_EQ(viewbox_of(g), (std::vector<float>{0, 0, 62, 116}));
  EXPECT_EQ(shape_of(g, 0).stroke, 0);
  expect_pt(shape_of(g, 0).subpaths[0].start, 0, 116);
  EXPECT_EQ(shape_of(g, 1).fill, 0);
}

// A document whose outlines alone pass the work limit could never be drawn
// within it: it is refused as it is read, before its segments take the
// memory, with its reason. A builder stops where its room ends.
TEST(SvgParse, OutlinesPastTheWorkLimitAreRefused) {
  std::string text = "<svg viewBox=\"0 0 24 24\"><path d=\"M0 0 L1 1 L0 1z\"/><path d=\"M0 0";
  text.reserve(17u << 20);
  while (text.size() < (16u << 20) + 200) text += " 1 1 2 2 3 3 4 4";
  text += "\"/></svg>";
  std::string err;
  EXPECT_FALSE(parse_svg(text, &err));
  EXPECT_EQ(err, "svg: too complex");

  mvl::svg::PathBuilder path(5);
  const std::string d = "M0 0 L1 1 L2 2 M5 5 L6 6 L7 7 L8 8";
  mvl::svg::read_path_data(d.data(), d.data() + d.size(), path);
  EXPECT_TRUE(path.full());
  ASSERT_EQ(path.subpaths.size(), 2u);
  EXPECT_EQ(path.subpaths[0].segs.size(), 2u);
  EXPECT_EQ(path.subpaths[1].segs.size(), 1u);
  mvl::svg::PathBuilder roomy(6);
  mvl::svg::read_path_data(d.data(), d.data() + d.size() - 8, roomy);
  EXPECT_FALSE(roomy.full());
}
