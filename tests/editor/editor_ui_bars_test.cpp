// The toolbar per play state, the status bar's texts and notice, and the
// timeline's track, texts, hot zone and scrubbing, in whole editor frames.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/editor/editor_ui_fixture.h"
#include "ui/mvl_dock.h"

namespace mvl_test {
namespace {

using Rig = EditorUiRig;

// Whether the named toolbar icon sits on a button drawn toggled (the
// selection colour behind it).
bool toggled(const Rig& r, const char* icon) {
  const Rig::Point c = r.icon_centre(icon);
  for (const Rig::Rect& q : r.rects(r.style().accent))
    if (c.x >= q.x && c.x < q.x + q.w && c.y >= q.y && c.y < q.y + q.h && q.h > 10.0f) return true;
  return false;
}

TEST(EditorUiToolbar, ButtonsFollowThePlayState) {
  struct Case {
    const char* what;
    int32_t state;
    std::vector<const char*> shown, hidden;
  } cases[] = {
      {"edit", 0, {"play"}, {"pause", "stop", "check"}},
      {"playing", 1, {"pause", "stop"}, {"play", "check"}},
      {"paused", 2, {"play", "stop", "check"}, {"pause"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    if (c.state >= 1) mvl_editor_play(r.ed());
    if (c.state == 2) mvl_editor_pause(r.ed());
    r.frame();
    for (const char* icon : {"move", "rotate", "scale", "undo", "redo", "copy", "trash", "layout", "settings"})
      EXPECT_TRUE(r.drew_icon(icon)) << icon;
    for (const char* icon : c.shown) EXPECT_TRUE(r.drew_icon(icon)) << icon;
    for (const char* icon : c.hidden) EXPECT_FALSE(r.drew_icon(icon)) << icon;
    EXPECT_TRUE(toggled(r, "move"));
    EXPECT_FALSE(toggled(r, "rotate"));
    EXPECT_FALSE(toggled(r, "settings"));
    if (c.state == 1) {
      EXPECT_TRUE(toggled(r, "pause"));
    }
    if (c.state != 0) {
      EXPECT_FALSE(toggled(r, "stop"));
    }
  }
}

TEST(EditorUiToolbar, GroupsSitTenPixelsApart) {
  Rig r;
  r.frame();
  const float scale = r.icon_rects("scale")[0].x, undo = r.icon_rects("undo")[0].x;
  const float rotate = r.icon_rects("rotate")[0].x;
  // The gap adds 10 to the step from one button to the next.
  EXPECT_FLOAT_EQ(undo - scale, (scale - rotate) + 10.0f);
  const float trash = r.icon_rects("trash")[0].x, play = r.icon_rects("play")[0].x;
  EXPECT_FLOAT_EQ(play - trash, (scale - rotate) + 10.0f);
  const float layout = r.icon_rects("layout")[0].x;
  EXPECT_FLOAT_EQ(layout - play, (scale - rotate) + 10.0f);
}

TEST(EditorUiToolbar, ClicksDriveTheEditor) {
  Rig r;
  r.frame();
  r.click(r.icon_centre("rotate"));
  EXPECT_EQ(mvl_editor_gizmo_mode_get(r.ed()), 1);
  EXPECT_TRUE(toggled(r, "rotate"));
  r.click(r.icon_centre("scale"));
  EXPECT_EQ(mvl_editor_gizmo_mode_get(r.ed()), 2);
  r.click(r.icon_centre("move"));
  EXPECT_EQ(mvl_editor_gizmo_mode_get(r.ed()), 0);

  // Edits: duplicate, delete, undo, redo of the selection.
  const uint32_t crate = mvl_doc_find(r.core.doc, "crate0");
  mvl_editor_select(r.ed(), crate, 0);
  r.click(r.icon_centre("copy"));
  EXPECT_EQ(mvl_doc_count(r.core.doc), 6u);
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Duplicate");
  r.click(r.icon_centre("trash"));
  EXPECT_EQ(mvl_doc_count(r.core.doc), 5u);
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Delete");
  r.click(r.icon_centre("undo"));
  EXPECT_EQ(mvl_doc_count(r.core.doc), 6u);
  r.click(r.icon_centre("redo"));
  EXPECT_EQ(mvl_doc_count(r.core.doc), 5u);

  // Play, pause, resume, keep, stop.
  r.click(r.icon_centre("play"));
  EXPECT_EQ(mvl_editor_state_get(r.ed()), 1);
  r.core.play_ticks(30);
  r.click(r.icon_centre("pause"));
  EXPECT_EQ(mvl_editor_state_get(r.ed()), 2);
  r.click(r.icon_centre("play"));  // Resume
  EXPECT_EQ(mvl_editor_state_get(r.ed()), 1);
  r.core.play_ticks(30);
  r.click(r.icon_centre("pause"));
  r.click(r.icon_centre("check"));  // Keep
  EXPECT_STREQ(mvl_editor_undo_name(r.ed()), "Apply simulation");
  EXPECT_EQ(mvl_editor_state_get(r.ed()), 2);
  r.click(r.icon_centre("stop"));
  EXPECT_EQ(mvl_editor_state_get(r.ed()), 0);

  r.click(r.icon_centre("settings"));
  EXPECT_EQ(r.record().settings_request, 1);
  EXPECT_TRUE(toggled(r, "settings"));
}

TEST(EditorUiToolbar, LayoutButtonWaitsForALayout) {
  Rig r;
  // Drawn on its own before any frame built a layout, the button does
  // nothing.
  r.driver->frame([&](mvl_ui*) { mvl_editor_ui_toolbar(r.eu, 0, 0, 1440); });
  const Rig::Point layout = r.icon_centre("layout");
  for (bool down : {false, true, false}) {
    r.driver->mouse(layout.x, layout.y).left(down);
    r.driver->frame([&](mvl_ui*) { mvl_editor_ui_toolbar(r.eu, 0, 0, 1440); });
  }
  EXPECT_EQ(r.record().layout_ready, 0);
  EXPECT_EQ(r.layout(), "dock 1\n{ leaf 0 }\n");
}

// The status bar's left text, as the frame draws it.
void expect_status(const Rig& r, const char* text) {
  EXPECT_TRUE(r.drew_text(8.0f, r.height() - 21.0f, text, r.style().text_dim)) << text;
}

TEST(EditorUiStatus, Texts) {
  {
    Rig r;
    r.frame();
    expect_status(r, "EDIT   5 nodes   selection 0   undo: Add");
    mvl_editor_select(r.ed(), mvl_doc_find(r.core.doc, "crate1"), 0);
    mvl_editor_select(r.ed(), mvl_doc_find(r.core.doc, "crate2"), 1);
    mvl_editor_play(r.ed());
    r.frame();
    expect_status(r, "PLAY   5 nodes   selection 2   undo: Add");
    mvl_editor_pause(r.ed());
    r.frame();
    expect_status(r, "PAUSED   5 nodes   selection 2   undo: Add");
    EXPECT_FALSE(r.drew_text(8.0f, r.height() - 21.0f, "PAUSED   5 nodes   selection 3   undo: Add",
                             r.style().text_dim));
  }
  {
    Rig r(kEmpty);
    r.frame();
    expect_status(r, "EDIT   0 nodes   selection 0   undo: -");
  }
  {
    // The bar draws where it is told, whatever the window.
    Rig r(kDefaultScene, 800.0f, 600.0f);
    r.driver->frame([&](mvl_ui*) { mvl_editor_ui_status(r.eu, 100.0f, 50.0f, 500.0f); });
    EXPECT_TRUE(r.drew_text(108.0f, 53.0f, "EDIT   5 nodes   selection 0   undo: Add", r.style().text_dim));
    EXPECT_TRUE(r.drew_text(600.0f - r.text_width("viewport 0x0") - 8.0f, 53.0f, "viewport 0x0", r.style().text_dim));
  }
}

TEST(EditorUiStatus, NoticeShowsForThreeSecondsOfTheClock) {
  Rig r;
  const char* left = "EDIT   5 nodes   selection 0   undo: Add";
  const float x = 8.0f + r.text_width(left) + 24.0f, y = r.height() - 21.0f;
  mvl_editor_ui_clock(r.eu, 10.0);
  mvl_editor_ui_notice(r.eu, "Saved the scene\nsecond line");
  r.frame();
  EXPECT_TRUE(r.drew_text(x, y, "Saved the scene", r.style().text));
  EXPECT_FALSE(r.drew_text(x, y, "Saved the scene", r.style().text_dim));
  mvl_editor_ui_clock(r.eu, 12.99);
  r.frame();
  EXPECT_TRUE(r.drew_text(x, y, "Saved the scene", r.style().text));
  mvl_editor_ui_clock(r.eu, 13.0);
  r.frame();
  EXPECT_FALSE(r.drew_text(x, y, "Saved the scene", r.style().text));
  mvl_editor_ui_clock(r.eu, 10.5);  // gone for good
  r.frame();
  EXPECT_FALSE(r.drew_text(x, y, "Saved the scene", r.style().text));

  // A new notice replaces the old one and counts from the current clock;
  // null and empty clear it.
  mvl_editor_ui_notice(r.eu, "first");
  mvl_editor_ui_clock(r.eu, 11.0);
  mvl_editor_ui_notice(r.eu, "second");
  mvl_editor_ui_clock(r.eu, 13.9);
  r.frame();
  EXPECT_TRUE(r.drew_text(x, y, "second", r.style().text));
  EXPECT_FALSE(r.drew_text(x, y, "first", r.style().text));
  mvl_editor_ui_notice(r.eu, nullptr);
  r.frame();
  EXPECT_FALSE(r.drew_text(x, y, "second", r.style().text));
  mvl_editor_ui_notice(r.eu, "third");
  mvl_editor_ui_notice(r.eu, "");
  r.frame();
  EXPECT_FALSE(r.drew_text(x, y, "third", r.style().text));
}

// The timeline over the default viewport (207, 55, 945, 535) in a window of
// 1440 x 810: at (215, 736), 929 wide; the track from x0 = 225, 909 wide.
constexpr float kX0 = 225.0f, kTrackW = 909.0f, kTrackY = 760.0f;

std::string ticks_text(const Rig& r) {
  char t[96];
  std::snprintf(t, sizeof t, "tick %" PRIu64 "  (%" PRIu64 "..%" PRIu64 ")", mvl_editor_timeline_tick(r.ed()),
                mvl_editor_timeline_first(r.ed()), mvl_editor_timeline_last(r.ed()));
  return t;
}

bool timeline_shown(const Rig& r) { return r.drew_text(kX0, 739.0f, "timeline (drag to scrub)", 0xffaa9c96u); }

TEST(EditorUiTimeline, ShownWhileARunHasTicksToScrub) {
  Rig r;
  r.frame();
  EXPECT_FALSE(timeline_shown(r));
  EXPECT_TRUE(r.rects(0xff342a26u).empty());
  mvl_editor_play(r.ed());
  r.frame();
  EXPECT_FALSE(timeline_shown(r));  // first = last right after play
  r.core.play_ticks(40);
  r.frame();
  ASSERT_TRUE(timeline_shown(r));
  const std::string t = ticks_text(r);
  EXPECT_TRUE(r.drew_text(215.0f + 929.0f - r.text_width(t.c_str()) - 10.0f, 739.0f, t.c_str(), 0xffaa9c96u)) << t;
  const std::vector<Rig::Rect> track = r.rects(0xff342a26u);
  ASSERT_EQ(track.size(), 1u);
  EXPECT_EQ(track[0].x, kX0);
  EXPECT_EQ(track[0].y, kTrackY);
  EXPECT_EQ(track[0].w, kTrackW);
  EXPECT_EQ(track[0].h, 8.0f);

  // Half way back: the fill and the handle at the middle.
  const uint64_t first = mvl_editor_timeline_first(r.ed()), last = mvl_editor_timeline_last(r.ed());
  mvl_editor_pause(r.ed());
  ASSERT_EQ(mvl_editor_scrub(r.ed(), first + (last - first) / 2), 1);
  r.frame();
  const float fill = kTrackW * static_cast<float>((last - first) / 2) / static_cast<float>(last - first);
  const std::vector<Rig::Rect> done = r.rects(0xffeb9650u), handle = r.rects(0xfff5f0f0u);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_FLOAT_EQ(done[0].w, fill);
  ASSERT_EQ(handle.size(), 1u);
  EXPECT_FLOAT_EQ(handle[0].x, kX0 + fill - 2.0f);
  EXPECT_EQ(handle[0].y, kTrackY - 5.0f);
  EXPECT_EQ(handle[0].w, 4.0f);
  EXPECT_EQ(handle[0].h, 18.0f);

  mvl_editor_stop(r.ed());
  r.frame();
  EXPECT_FALSE(timeline_shown(r));
}

struct Running {
  Rig r;
  uint64_t first = 0, last = 0;
  Running() {
    r.frame();
    mvl_editor_play(r.ed());
    r.core.play_ticks(60);
    r.frame();
    first = mvl_editor_timeline_first(r.ed());
    last = mvl_editor_timeline_last(r.ed());
  }
  uint64_t tick() const { return mvl_editor_timeline_tick(r.ed()); }
  void move(float x, float y = kTrackY + 4.0f) {
    r.driver->mouse(x, y);
    r.frame();
  }
  void press() {
    r.driver->left(true);
    r.frame();
  }
  void release() {
    r.driver->left(false);
    r.frame();
  }
};

TEST(EditorUiTimeline, DragPausesThenScrubsEveryHeldFrame) {
  Running run;
  ASSERT_LT(run.first, run.last);
  run.move(kX0 + kTrackW / 2.0f);
  EXPECT_EQ(mvl_editor_state_get(run.r.ed()), 1);
  run.press();
  // Paused by the first dragged frame, and scrubbed there.
  EXPECT_EQ(mvl_editor_state_get(run.r.ed()), 2);
  EXPECT_TRUE(run.r.record().timeline_dragging);
  const uint64_t middle = run.first + static_cast<uint64_t>(static_cast<float>(run.last - run.first) * 0.5f + 0.5f);
  EXPECT_EQ(run.tick(), middle);
  // Left of the track: the first tick; right of it: the last.
  run.move(kX0 - 200.0f);
  EXPECT_EQ(run.tick(), run.first);
  run.move(kX0 + kTrackW + 300.0f, 500.0f);
  EXPECT_EQ(run.tick(), run.last);
  // Every held frame scrubs, moved or not.
  ASSERT_EQ(mvl_editor_scrub(run.r.ed(), run.first + 3), 1);
  run.r.frame();
  EXPECT_EQ(run.tick(), run.last);
  // Released anywhere, the drag ends.
  run.release();
  EXPECT_FALSE(run.r.record().timeline_dragging);
  ASSERT_EQ(mvl_editor_scrub(run.r.ed(), run.first + 3), 1);
  run.move(kX0);
  EXPECT_EQ(run.tick(), run.first + 3);
}

TEST(EditorUiTimeline, TargetRoundsHalfTicksUp) {
  Running run;
  const uint64_t span = run.last - run.first;
  ASSERT_GE(span, 10u);
  mvl_editor_pause(run.r.ed());
  // The mouse at 3.4 and 3.6 ticks' worth along the track.
  for (const auto& [ticks, want] : {std::pair{3.4f, 3u}, std::pair{3.6f, 4u}, std::pair{0.49f, 0u}}) {
    run.move(kX0 + kTrackW * ticks / static_cast<float>(span));
    run.press();
    EXPECT_EQ(run.tick(), run.first + want) << ticks;
    run.release();
  }
}

TEST(EditorUiTimeline, APressOutsideTheZoneStartsNothing) {
  Running run;
  mvl_editor_pause(run.r.ed());
  const uint64_t at = run.tick();
  // Just beyond the zone on the left, below it, and above it.
  for (const auto& [x, y] : {std::pair{kX0 - 6.5f, kTrackY}, std::pair{kX0 + 100.0f, 736.0f + 44.5f},
                             std::pair{kX0 + 100.0f, 735.5f}}) {
    run.move(x, y);
    run.press();
    run.move(kX0 + 10.0f);  // dragged over the track, button held
    EXPECT_FALSE(run.r.record().timeline_dragging);
    EXPECT_EQ(run.tick(), at);
    run.release();
  }
  // The zone's edges count.
  run.move(kX0 - 6.0f, 736.0f);
  run.press();
  EXPECT_TRUE(run.r.record().timeline_dragging);
  EXPECT_EQ(run.tick(), run.first);
}

// A Project body with a text field under the whole panel's bottom strip:
// a press on it starts an edit unless another root owns the mouse.
void field_under_timeline(mvl_editor_ui* eu, float x, float, float w, float) {
  static char text[32] = "row";
  mvl_ui_text_field(eu->ui, "probe", x, 730.0f, w, 50.0f, text, sizeof text, nullptr);
}

TEST(EditorUiTimeline, APressOnTheTrackReachesNoProjectRow) {
  Running run;
  run.r.record().bodies.project = field_under_timeline;
  run.move(kX0 + 300.0f);
  EXPECT_EQ(mvl_ui_root_hovered(run.r.ui(), "Timeline"), 1);
  EXPECT_EQ(mvl_ui_root_hovered(run.r.ui(), "Project"), 0);
  run.press();
  EXPECT_TRUE(run.r.record().timeline_dragging);
  EXPECT_EQ(mvl_ui_text_active(run.r.ui()), 0);
  run.release();
  // Beside the timeline the same field takes the press.
  run.move(100.0f);
  EXPECT_EQ(mvl_ui_root_hovered(run.r.ui(), "Project"), 1);
  run.press();
  EXPECT_EQ(mvl_ui_text_active(run.r.ui()), 1);
  EXPECT_FALSE(run.r.record().timeline_dragging);
}

}  // namespace
}  // namespace mvl_test
