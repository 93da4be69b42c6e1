// Play mode and the timeline. Play captures the document and hands the
// bodies' poses to the world; stop puts the captured document back and the
// bodies with it; keep pulls the simulated poses into the document.
//
// The timeline is the run's history: from its start (the tick after play, or
// after the last edit that reached the world) to its end (the latest tick
// played), as far back as the snapshot ring still holds every tick. A scrub
// back restores a snapshot; a scrub forward re-simulates up to the end,
// replaying the logged commands. Nothing lies past the end: the world would
// have to simulate a future nobody played.
#include "editor/editor_internal.h"

namespace mvl {
namespace {

bool running(const mvl_editor* ed) { return ed->play_state != kEditing; }

// The snapshot of every tick from timeline_held to the world's tick exists
// once the world stands at the end of its history: the ring was written up
// to here by playing. After a scrub back the world's own oldest tick counts
// from the scrubbed-to tick and names slots a later tick overwrote, so the
// bound only ever grows, and only at the end.
void note_end(mvl_editor* ed, mvl_world* world) {
  ed->timeline_end = mvl_current_tick(world);
  const uint64_t oldest = mvl_oldest_snapshot(world);
  if (oldest > ed->timeline_held) ed->timeline_held = oldest;
}

// The first tick a scrub can reach, never past the end.
uint64_t first_tick(const mvl_editor* ed) {
  uint64_t first = ed->play_start_tick > ed->timeline_held ? ed->play_start_tick : ed->timeline_held;
  return first < ed->timeline_end ? first : ed->timeline_end;
}

}  // namespace

uint32_t sync_document(mvl_editor* ed) {
  if (!ed->sync) return 0;
  const uint32_t handled = mvl_doc_sync_apply(ed->sync);
  if (handled && running(ed)) restart_history(ed);
  return handled;
}

void restart_history(mvl_editor* ed) {
  mvl_world* world = editor_world(ed);
  if (!world) return;
  note_end(ed, world);
  ed->play_start_tick = ed->timeline_end + 1;
}

}  // namespace mvl

using namespace mvl;

void mvl_editor_play(mvl_editor* ed) {
  if (!ed || ed->play_state == kPlaying) return;
  mvl_world* world = editor_world(ed);
  if (!world) return;
  if (ed->play_state == kEditing) {
    mvl_editor_drag_cancel(ed);
    mvl_doc_state* captured = mvl_doc_state_capture(ed->doc);
    // Without a capture stop could not put the document back: no play.
    if (!captured) return;
    mvl_doc_state_free(ed->captured);
    ed->captured = captured;
    mvl_doc_history_mark(ed->doc);
    sync_document(ed);
    mvl_doc_sync_run(ed->sync, 1);
    restart_history(ed);
  } else {
    // Resuming below the end: the next step branches the world's log here,
    // so what lay ahead is not this run's future any more.
    note_end(ed, world);
  }
  ed->play_state = kPlaying;
}

void mvl_editor_pause(mvl_editor* ed) {
  if (ed && ed->play_state == kPlaying) ed->play_state = kPaused;
}

void mvl_editor_stop(mvl_editor* ed) {
  if (!ed || ed->play_state == kEditing) return;
  // Cancelled while still running, so the drag's bodies are the world's.
  mvl_editor_drag_cancel(ed);
  ed->play_state = kEditing;
  if (ed->captured) {
    // The document goes back to the capture, and its history with it: a
    // step of the run undone afterwards would apply to nodes that never
    // had its change.
    mvl_doc_state_restore(ed->doc, ed->captured);
    mvl_doc_history_rewind(ed->doc);
    mvl_doc_state_free(ed->captured);
    ed->captured = nullptr;
  }
  ed->selection.prune(ed->doc);
  mvl_doc_sync_run(ed->sync, 0);
  mvl_doc_sync_reset(ed->sync);
  sync_document(ed);
  // The world keeps its tick; the bodies were just put back outside the log.
  restart_history(ed);
}

int32_t mvl_editor_state_get(const mvl_editor* ed) { return ed ? ed->play_state : kEditing; }

uint32_t mvl_editor_advance(mvl_editor* ed, double frame_seconds, float* alpha) {
  if (alpha) *alpha = 1.0f;
  if (!ed) return 0;
  if (ed->play_state == kEditing) {
    sync_document(ed);
    return 0;
  }
  mvl_world* world = editor_world(ed);
  if (ed->play_state != kPlaying || !world) return 0;
  const uint32_t ticks = mvl_advance(world, frame_seconds, alpha);
  // A step from below the end branches the world's log there: what was
  // ahead is gone, and the history ends where the world now is.
  if (ticks) note_end(ed, world);
  return ticks;
}

uint32_t mvl_editor_apply_sim(mvl_editor* ed) {
  if (!ed || !ed->sync) return 0;
  const uint32_t pulled = mvl_doc_sync_pull(ed->sync, "Apply simulation");
  if (ed->captured) {
    // Captured again so that a later stop keeps the pulled poses; the old
    // capture stays when a new one cannot be made.
    if (mvl_doc_state* again = mvl_doc_state_capture(ed->doc)) {
      mvl_doc_state_free(ed->captured);
      ed->captured = again;
      mvl_doc_history_mark(ed->doc);
    }
  }
  return pulled;
}

uint64_t mvl_editor_timeline_first(const mvl_editor* ed) {
  if (!ed || !running(ed)) return mvl_current_tick(ed ? editor_world(ed) : nullptr);
  return first_tick(ed);
}

uint64_t mvl_editor_timeline_last(const mvl_editor* ed) {
  if (!ed || !running(ed)) return mvl_current_tick(ed ? editor_world(ed) : nullptr);
  return ed->timeline_end;
}

uint64_t mvl_editor_timeline_tick(const mvl_editor* ed) { return mvl_current_tick(ed ? editor_world(ed) : nullptr); }

int32_t mvl_editor_scrub(mvl_editor* ed, uint64_t tick) {
  if (!ed || !running(ed)) return 0;
  mvl_world* world = editor_world(ed);
  if (!world) return 0;
  if (tick == mvl_current_tick(world)) return 1;
  if (tick < first_tick(ed) || tick > ed->timeline_end) return 0;
  return mvl_seek_to(world, tick) == MVL_OK ? 1 : 0;
}
