// The thirty built-in icons: one family drawn on a 24-unit grid. Outline
// icons stroke 2 units with round caps and joins; play, pause and stop are
// solid so that they read as the transport buttons at 16 pixels.
#include "ui/icons_internal.h"

namespace mvl::icons {

namespace {

// Holds the SVG source of the starting icons as constant strings and hands it out through
// builtin_icons. Each row joins an opening tag macro, its shapes and MVL_END into one
// NUL-terminated literal, which mvl_icons_create passes to add_svg row by row. The opening tag
// carries the paint for the whole drawing and the shapes inherit it; currentColor only says that a
// shape is painted, as the SVG reader keeps no colours. The outline tag needs fill="none" because
// SVG fills shapes by default, which would turn an open polyline such as the "check" mark into a
// solid patch.
#define MVL_OUTLINE                                                                                        \
  "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" " \
  "stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
// Fill without stroke makes the coordinates the exact edges, whereas an outline reaches 1 unit
// beyond its path. The "stop" square spans 5 to 19, which is 14 units; in a 16-pixel icon the 24
// units of the viewBox fit into 14 pixels, so the square comes out about 8.2 pixels wide.
#define MVL_SOLID "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"currentColor\" stroke=\"none\">"
// Closes the root element that either opening macro starts, so each row needs one of those in
// front and this at the end. The three macros are undefined after the table and do not reach later
// code.
#define MVL_END "</svg>"

// Row order becomes the index order of mvl_icons_name and the cell order of the atlas: with these
// thirty icons at 16 pixels, "undo", row 6, opens the second line of 6 columns at (1, 19). Rows
// beyond kBuiltinCount do not compile, but missing ones leave null pointers, which add_svg
// refuses, so change the count with the table. Names must be distinct, or the later drawing
// replaces the earlier. Adjacent literals join without a separator: path data split across them
// must break beside a command letter, as in V19.23 then A7.5, or carry a space.
const BuiltinIcon kBuiltin[kBuiltinCount] = {
    {"move", MVL_OUTLINE
     "<line x1=\"12\" y1=\"2\" x2=\"12\" y2=\"22\"/><line x1=\"2\" y1=\"12\" x2=\"22\" y2=\"12\"/>"
     "<polyline points=\"9 5 12 2 15 5\"/><polyline points=\"9 19 12 22 15 19\"/>"
     "<polyline points=\"5 9 2 12 5 15\"/><polyline points=\"19 9 22 12 19 15\"/>" MVL_END},
    {"rotate", MVL_OUTLINE
     "<polyline points=\"20 3 20 8 15 8\"/>"
     "<path d=\"M20 8 L18.5 6.5 A8 8 0 1 0 20 12\"/>" MVL_END},
    {"scale", MVL_OUTLINE
     "<polyline points=\"14 4 20 4 20 10\"/><polyline points=\"10 20 4 20 4 14\"/>"
     "<line x1=\"20\" y1=\"4\" x2=\"13.5\" y2=\"10.5\"/><line x1=\"4\" y1=\"20\" x2=\"10.5\" y2=\"13.5\"/>" MVL_END},
    {"play", MVL_SOLID "<path d=\"M7 3.5 20 12 7 20.5Z\"/>" MVL_END},
    {"pause", MVL_SOLID
     "<rect x=\"5.5\" y=\"4\" width=\"4.5\" height=\"16\" rx=\"1\"/>"
     "<rect x=\"14\" y=\"4\" width=\"4.5\" height=\"16\" rx=\"1\"/>" MVL_END},
    {"stop", MVL_SOLID "<rect x=\"5\" y=\"5\" width=\"14\" height=\"14\" rx=\"2\"/>" MVL_END},
    {"undo", MVL_OUTLINE
     "<polyline points=\"8 4 4 8 8 12\"/>"
     "<path d=\"M20 20 v-7 a5 5 0 0 0 -5 -5 H4\"/>" MVL_END},
    {"redo", MVL_OUTLINE
     "<polyline points=\"16 4 20 8 16 12\"/>"
     "<path d=\"M4 20 v-7 a5 5 0 0 1 5 -5 h11\"/>" MVL_END},
    {"copy", MVL_OUTLINE
     "<rect x=\"9\" y=\"9\" width=\"12\" height=\"12\" rx=\"2\"/>"
     "<path d=\"M6 15 H5 a2 2 0 0 1 -2 -2 V5 a2 2 0 0 1 2 -2 h8 a2 2 0 0 1 2 2 v1\"/>" MVL_END},
    {"trash", MVL_OUTLINE
     "<polyline points=\"3 6 21 6\"/>"
     "<path d=\"M19 6 l-1 14 a2 2 0 0 1 -2 2 H8 a2 2 0 0 1 -2 -2 L5 6 m4 0 V4 a1 1 0 0 1 1 -1 h4 a1 1 0 0 1 1 1 v2\"/>"
     "<line x1=\"10\" y1=\"11\" x2=\"10\" y2=\"17\"/><line x1=\"14\" y1=\"11\" x2=\"14\" y2=\"17\"/>" MVL_END},
    {"save", MVL_OUTLINE
     "<path d=\"M5 3 H16 l5 5 V19 a2 2 0 0 1 -2 2 H5 a2 2 0 0 1 -2 -2 V5 a2 2 0 0 1 2 -2 z M17 21 v-8 H7 v8\"/>"
     "<polyline points=\"7 3 7 8 15 8\"/>" MVL_END},
    {"layout", MVL_OUTLINE
     "<rect x=\"3\" y=\"3\" width=\"18\" height=\"18\" rx=\"2\"/>"
     "<line x1=\"3\" y1=\"9\" x2=\"21\" y2=\"9\"/><line x1=\"9\" y1=\"9\" x2=\"9\" y2=\"21\"/>" MVL_END},
    {"chevron-right", MVL_OUTLINE "<polyline points=\"9 6 15 12 9 18\"/>" MVL_END},
    {"chevron-down", MVL_OUTLINE "<polyline points=\"6 9 12 15 18 9\"/>" MVL_END},
    {"plus", MVL_OUTLINE
     "<line x1=\"12\" y1=\"5\" x2=\"12\" y2=\"19\"/><line x1=\"5\" y1=\"12\" x2=\"19\" y2=\"12\"/>" MVL_END},
    {"check", MVL_OUTLINE "<polyline points=\"4 12 9 17 20 6\"/>" MVL_END},
    {"close", MVL_OUTLINE
     "<line x1=\"6\" y1=\"6\" x2=\"18\" y2=\"18\"/><line x1=\"18\" y1=\"6\" x2=\"6\" y2=\"18\"/>" MVL_END},
    {"search", MVL_OUTLINE
     "<circle cx=\"11\" cy=\"11\" r=\"7\"/><line x1=\"16\" y1=\"16\" x2=\"21\" y2=\"21\"/>" MVL_END},
    {"settings", MVL_OUTLINE
     "<circle cx=\"12\" cy=\"12\" r=\"3\"/>"
     "<path d=\"M19.26 13.88L22.09 15.52L20.09 18.98L17.26 17.35A7.5 7.5 0 0 1 14 19.23V22.5H10V19.23"
     "A7.5 7.5 0 0 1 6.74 17.35L3.91 18.98L1.91 15.52L4.74 13.88A7.5 7.5 0 0 1 4.74 10.12L1.91 8.48"
     "L3.91 5.02L6.74 6.65A7.5 7.5 0 0 1 10 4.77V1.5H14V4.77A7.5 7.5 0 0 1 17.26 6.65L20.09 5.02"
     "L22.09 8.48L19.26 10.12A7.5 7.5 0 0 1 19.26 13.88z\"/>" MVL_END},
    {"box", MVL_OUTLINE
     "<path d=\"M21 8 V16 a1.5 1.5 0 0 1 -0.75 1.3 l-7.5 4.3 a1.5 1.5 0 0 1 -1.5 0 l-7.5 -4.3 "
     "A1.5 1.5 0 0 1 3 16 V8 a1.5 1.5 0 0 1 0.75 -1.3 l7.5 -4.3 a1.5 1.5 0 0 1 1.5 0 l7.5 4.3 "
     "A1.5 1.5 0 0 1 21 8 z\"/>"
     "<polyline points=\"3.3 7.2 12 12 20.7 7.2\"/><line x1=\"12\" y1=\"12\" x2=\"12\" y2=\"21.8\"/>" MVL_END},
    {"sphere", MVL_OUTLINE
     "<circle cx=\"12\" cy=\"12\" r=\"9\"/><ellipse cx=\"12\" cy=\"12\" rx=\"4\" ry=\"9\"/>"
     "<line x1=\"3\" y1=\"12\" x2=\"21\" y2=\"12\"/>" MVL_END},
    {"capsule", MVL_OUTLINE
     "<rect x=\"7\" y=\"2\" width=\"10\" height=\"20\" rx=\"5\"/><path d=\"M7 12 h10\"/>" MVL_END},
    {"eye", MVL_OUTLINE
     "<path d=\"M2 12 s4 -7 10 -7 s10 7 10 7 s-4 7 -10 7 s-10 -7 -10 -7 z\"/>"
     "<circle cx=\"12\" cy=\"12\" r=\"3\"/>" MVL_END},
    {"eye-off", MVL_OUTLINE
     "<path d=\"M2 12 C5 7 8.5 5 12 5 c3.5 0 7 2 10 7 c-3 5 -6.5 7 -10 7 C8.5 19 5 17 2 12 z "
     "M9 12 a3 3 0 0 1 3 -3 M15 12 A3 3 0 0 1 12 15\"/>"
     "<line x1=\"3\" y1=\"3\" x2=\"21\" y2=\"21\"/>" MVL_END},
    {"layers", MVL_OUTLINE
     "<polygon points=\"12 3 21 8 12 13 3 8\"/><polyline points=\"3 12 12 17 21 12\"/>"
     "<polyline points=\"3 16 12 21 21 16\"/>" MVL_END},
    {"sun", MVL_OUTLINE
     "<circle cx=\"12\" cy=\"12\" r=\"4\"/>"
     "<line x1=\"12\" y1=\"2\" x2=\"12\" y2=\"4\"/><line x1=\"12\" y1=\"20\" x2=\"12\" y2=\"22\"/>"
     "<line x1=\"2\" y1=\"12\" x2=\"4\" y2=\"12\"/><line x1=\"20\" y1=\"12\" x2=\"22\" y2=\"12\"/>"
     "<line x1=\"4.93\" y1=\"4.93\" x2=\"6.34\" y2=\"6.34\"/><line x1=\"17.66\" y1=\"17.66\" x2=\"19.07\" y2=\"19.07\"/>"
     "<line x1=\"4.93\" y1=\"19.07\" x2=\"6.34\" y2=\"17.66\"/><line x1=\"17.66\" y1=\"6.34\" x2=\"19.07\" y2=\"4.93\"/>"
     MVL_END},
    {"camera", MVL_OUTLINE
     "<path d=\"M3 9 a2 2 0 0 1 2 -2 h2 l2 -3 h6 l2 3 h2 a2 2 0 0 1 2 2 V18 a2 2 0 0 1 -2 2 H5 "
     "a2 2 0 0 1 -2 -2 z\"/>"
     "<circle cx=\"12\" cy=\"13\" r=\"3.5\"/>" MVL_END},
    {"grid", MVL_OUTLINE
     "<rect x=\"3\" y=\"3\" width=\"18\" height=\"18\" rx=\"2\"/>"
     "<line x1=\"9\" y1=\"3\" x2=\"9\" y2=\"21\"/><line x1=\"15\" y1=\"3\" x2=\"15\" y2=\"21\"/>"
     "<line x1=\"3\" y1=\"9\" x2=\"21\" y2=\"9\"/><line x1=\"3\" y1=\"15\" x2=\"21\" y2=\"15\"/>" MVL_END},
    {"folder", MVL_OUTLINE
     "<path d=\"M3 7 a2 2 0 0 1 2 -2 H9 l2 2 H19 a2 2 0 0 1 2 2 V18 a2 2 0 0 1 -2 2 H5 a2 2 0 0 1 -2 -2 z\"/>"
     MVL_END},
    {"file", MVL_OUTLINE
     "<path d=\"M14 2 H6 a2 2 0 0 0 -2 2 V20 a2 2 0 0 0 2 2 H18 a2 2 0 0 0 2 -2 V8 z\"/>"
     "<polyline points=\"14 2 14 8 20 8\"/>" MVL_END},
};

#undef MVL_OUTLINE
#undef MVL_SOLID
#undef MVL_END

}  // namespace

// The pointer refers to a constant array with static storage, so it stays valid for the whole run
// and must not be freed. It carries no length; callers stop at kBuiltinCount, as the loop in
// mvl_icons_create does.
const BuiltinIcon* builtin_icons() { return kBuiltin; }

}  // namespace mvl::icons
