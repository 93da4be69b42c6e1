// The desktop window: one top-level window that shows the renderer's finished
// frames through a Vulkan swapchain and keeps the input state the editor reads
// once per frame (keys by X11 keysym, typed text, mouse in renderer pixels,
// buttons 2 left / 4 middle / 8 right, wheel notches, double clicks), and sets
// the mouse cursor the UI asks for. Input is read once per frame as state,
// so each poll takes only the share of the waiting events that one frame can
// tell apart, in order, and the next poll goes on where it stopped: a key or
// button changes at most once per poll, so one pressed and let go between two
// frames reads as held after the first poll and up after the second; five
// presses in one frame are five polls with one press each; a key press keeps
// the Shift, Control and Alt state it came with. The caller owns the window; it borrows the renderer, which must outlive
// it. Everything runs on the thread that opened it.
//
//   mvl_window* w = mvl_window_open(renderer, "Morvelan Editor", 1440, 810, err, sizeof err);
//   while (mvl_window_poll(w)) {
//     mvl_window_mouse(w, &x, &y, &buttons);   /* ... render a frame ... */
//     mvl_window_present(w);
//   }
//   mvl_window_close(w);
#pragma once

#include <stddef.h>
#include <stdint.h>

struct mvl_renderer;
struct mvl_window;

// Opens the window for `renderer`. The title is UTF-8 (null: "Morvelan"); a
// width or height of 0 takes the renderer's. Null on failure, with the reason
// in `err` when it is given.
mvl_window* mvl_window_open(mvl_renderer* renderer, const char* title, uint32_t width, uint32_t height, char* err,
                            size_t err_size);
// Pumps every pending event and re-creates the swapchain after a resize.
// 1 while the window is open; 0 once it was asked to close (Escape, the close
// button, the window destroyed) and for a null window.
int mvl_window_poll(mvl_window* window);
// Sleeps until the window has something to say (an event waits for the
// next poll, also one an earlier poll left for later) or `timeout_ms` passes: 1 for an event (and at once for a
// closed window), 0 after the timeout or for null. For a host whose next
// frame would be the same as the last one.
int mvl_window_wait(mvl_window* window, uint32_t timeout_ms);
// How many events the last poll took (input, size, close, focus, a request
// to draw again); 0 when nothing happened, and for null.
uint32_t mvl_window_events(const mvl_window* window);
// 1 once after the window's content was lost (uncovered, mapped again):
// the last frame wants presenting again even when nothing changed.
int mvl_window_exposed(mvl_window* window);
// Copies the renderer's last frame to the screen: 0, or -4 for a null or
// closed window, before the first frame, and on a device or swapchain failure.
int mvl_window_present(mvl_window* window);
// Takes back the close that made poll return 0, so the host can ask before
// unsaved work is lost: 1 when Escape asked it, 2 the close button; 0 when
// nothing was asked; -1 when the window was destroyed from outside or the
// display went away (it stays closed), and for null. Escape asks only when
// it goes down, never by auto-repeat while held.
int mvl_window_keep_open(mvl_window* window);
// Releases everything; before the renderer is destroyed. Null is ignored.
void mvl_window_close(mvl_window* window);
// What the windowing system last reported: an X protocol error, recorded by
// the call that caused it (which failed), or "X display connection lost"
// once the server went away (poll then returns 0 and present -4, so the host
// can still save). Empty while nothing went wrong, and always where the
// windowing system reports nothing of the kind; "no window" for null.
const char* mvl_window_last_error(const mvl_window* window);

// 1 while the key with this X11 keysym is held.
int mvl_window_key_down(mvl_window* window, uint32_t keysym);
// How often the key went down in the last poll, auto-repeats of a held key
// included (each acts once); `repeats` (may be null) receives how many of
// them were auto-repeats. At most one press is no repeat, and it is held
// after the poll. 0 for null.
uint32_t mvl_window_key_presses(mvl_window* window, uint32_t keysym, uint32_t* repeats);
// Moves the typed code points waiting (at most capacity - 1) into `out`,
// then a 0; returns how many were moved.
uint32_t mvl_window_text(mvl_window* window, uint32_t* out, uint32_t capacity);
// Wheel notches since the last call (positive away from the user).
float mvl_window_wheel(mvl_window* window);
// The cursor in renderer pixels and the held buttons; each pointer may be
// null. 1, or 0 for a null window.
int mvl_window_mouse(mvl_window* window, int* x, int* y, int* buttons);
// 1 when a left double click happened since the last call.
int mvl_window_double_click(mvl_window* window);
// The client size in pixels; each pointer may be null.
void mvl_window_size(mvl_window* window, int* width, int* height);
// The mouse cursor: 0 arrow, 1 text beam, 2 horizontal resize, 3 vertical
// resize, 4 and 5 the diagonal resizes, 6 hand; other values give the arrow.
void mvl_window_cursor(mvl_window* window, uint32_t shape);
