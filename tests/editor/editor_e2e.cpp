/*
 * Spawns the editor as a child process with its output sent to files, then drives and watches it
 * over a separate X connection. attach() has to succeed before input or grabs, because it finds
 * the window and creates the damage object that frame counting needs. Gestures send their events
 * and then wait in frames(), which counts damage notifications through drain_damage() and requests
 * a redraw when none come. The wait loops all consult running(), the one place that reaps the
 * child and records its status, so they end early once the editor has exited.
 */
#include "tests/editor/editor_e2e.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "editor/mvl_editor.h"
#include "tests/editor/editor_fixture.h"
#include "tests/render/window_x_support.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace mvl_test {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadline(double seconds) {
  return Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000.0));
}

// The environment of a run: this process's own, with what the editor needs
// over it.
std::vector<std::string> environment(const EditorProcess::Options& o) {
  // Later steps override earlier ones: inherited values, then the defaults, then o.env, then
  // o.unset. A name in both o.env and o.unset therefore ends up absent.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    // Splits at the first '=', so "A=b=c" becomes name A with value "b=c"; an entry without '=' is
    // dropped.
    if (eq != nullptr) env[std::string(*e, size_t(eq - *e))] = eq + 1;
  }
  env["HOME"] = o.home;
  env["XDG_CONFIG_HOME"] = o.home + "/.config";
  env["MVL_FONT"] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  env["MVL_UPDATE_URL"] = "";
  env.erase("MVL_PREFS_DIR");
  env.erase("APPDATA");
  for (const auto& [name, value] : o.env) env[name] = value;
  for (const std::string& name : o.unset) env.erase(name);
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// The window with this title that is a child of the root, if one exists.
Window find_window(Display* d, const char* title) {
  // Looks at direct children of the root only, so a window that a window manager has wrapped in a
  // frame of its own is not found. Returns 0 when the query fails or no title matches exactly.
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name != nullptr) {
      if (std::strcmp(name, title) == 0) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Xlib's default handler ends the whole process on a protocol error, so this one stands in
// wherever the window may already have disappeared.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

void Picture::save(const std::string& name) const { write_png(output_dir() + "/" + name, pixels, width, height); }

bool near_colour(uint32_t a, uint32_t b, int tolerance) {
  // Compares the low three bytes and ignores the top one. With tolerance 6, 0x9e against 0xa4
  // differs by 6 and passes, while 0xa5 differs by 7 and fails.
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

EditorProcess::EditorProcess(Options o) {
  if (o.exe.empty()) o.exe = MVL_EDITOR_PATH;
  out_path_ = o.home + "/editor.out";
  err_path_ = o.home + "/editor.err";
  std::vector<std::string> args = {o.exe};
  args.insert(args.end(), o.args.begin(), o.args.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must be complete before this loop and outlive
  // the spawn; growing it later would leave dangling pointers. The same holds for env and envp.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment(o);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  display_ = XOpenDisplay(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added, so the output files are opened before the
  // folder changes, and a relative home still names the files that out() and err() read.
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, o.cwd.c_str());
  if (posix_spawn(&pid_, o.exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

EditorProcess::~EditorProcess() {
  // This check also keeps kill() away from a pid of -1, which would signal every process the user
  // may signal.
  if (running()) {
    ::kill(pid_, SIGKILL);
    wait_exit(10.0);
  }
  if (display_ != nullptr) {
    if (damage_ != 0) {
      // The child has ended by now, so the server may already have dropped the window and its
      // damage object. The XSync makes the resulting error arrive while it is still ignored.
      XSetErrorHandler(ignore_x_errors);
      XDamageDestroy(display_, damage_);
      XSync(display_, False);
    }
    XCloseDisplay(display_);
  }
}

std::string EditorProcess::out() const { return read_text(out_path_); }
std::string EditorProcess::err() const { return read_text(err_path_); }

std::vector<std::string> EditorProcess::lines() const { return lines_of(out()); }

// Searches everything printed since the start, so text left by an earlier action matches at once.
bool EditorProcess::wait_output(const std::string& text, double seconds) {
  const auto end = deadline(seconds);
  while (Clock::now() < end) {
    if (out().find(text) != std::string::npos) return true;
    // Reads once more after the exit, since the text may have been written between the last read
    // and the end of the process.
    if (!running()) return out().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool EditorProcess::running() {
  // Once status_ is set the child has been reaped and must not be waited for again; waitpid would
  // fail and overwrite the real status.
  if (pid_ <= 0 || status_ >= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  // Exit code 3 is kept as 3, death by SIGKILL (9) becomes 137, and a failing waitpid becomes 255.
  status_ = r == pid_ ? (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) : 255;
  return false;
}

int EditorProcess::wait_exit(double seconds) {
  const auto end = deadline(seconds);
  while (running() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A process that never started also gives -1, because status_ still has its initial value.
  return running() ? -1 : status_;
}

bool EditorProcess::attach(double seconds) {
  if (display_ == nullptr || pid_ <= 0) return false;
  int error_base = 0;
  if (!XDamageQueryExtension(display_, &damage_event_, &error_base)) return false;
  // The time limit applies separately to finding the window and to each of the two frame waits, so
  // the call can take up to about three times `seconds`.
  const auto end = deadline(seconds);
  while (window_ == 0 && Clock::now() < end && running()) {
    window_ = find_window(display_, "Morvelan Editor");
    if (window_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (window_ == 0) return false;
  damage_ = XDamageCreate(display_, window_, XDamageReportNonEmpty);
  XMoveWindow(display_, window_, 0, 0);
  XSync(display_, False);
  // Waiting for a frame first matters for the focus request, which the server rejects for a window
  // that is not yet viewable.
  if (!frames(1, seconds)) return false;
  XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
  // (700, 300) lies inside the default Scene view, which spans x 207 to 1152 and y 55 to 590.
  XWarpPointer(display_, None, window_, 0, 0, 0, 0, 700, 300);
  XSync(display_, False);
  return frames(2, seconds);
}

void EditorProcess::drain_damage() {
  while (XPending(display_) > 0) {
    XEvent ev;
    XNextEvent(display_, &ev);
    if (ev.type == damage_event_ + XDamageNotify) {
      ++frames_seen_;
      // With XDamageReportNonEmpty the next notification comes only after the damage region has
      // been emptied, so without this the count would stop at one.
      XDamageSubtract(display_, damage_, None, None);
    }
  }
}

// A resting editor renders only what changes. When no frame came for a
// while it is asked to show its frame again, as a window system asks a
// window it uncovers: every frame counted is still one the editor ran after
// the input sent before it.
void EditorProcess::ask_for_frame() {
  XEvent ev = {};
  ev.xexpose.type = Expose;
  ev.xexpose.display = display_;
  ev.xexpose.window = window_;
  ev.xexpose.width = ev.xexpose.height = 1;
  XErrorHandler old = XSetErrorHandler(ignore_x_errors);  // the window may be gone
  XSendEvent(display_, window_, False, ExposureMask, &ev);
  // Flushes the request and collects its error before the previous handler returns.
  XSync(display_, False);
  XSetErrorHandler(old);
}

bool EditorProcess::frames(int n, double seconds) {
  if (display_ == nullptr || damage_ == 0) return false;
  XFlush(display_);
  drain_damage();
  // Frames already queued were drained above and do not count: with 40 seen and n = 2, the loop
  // waits for 42.
  const long want = frames_seen_ + n;
  const auto end = deadline(seconds);
  auto quiet_since = Clock::now();
  long seen = frames_seen_;
  while (frames_seen_ < want) {
    if (Clock::now() >= end || !running()) return false;
    pollfd p = {ConnectionNumber(display_), POLLIN, 0};
    ::poll(&p, 1, 20);
    drain_damage();
    if (frames_seen_ != seen) {
      seen = frames_seen_;
      quiet_since = Clock::now();
    } else if (Clock::now() - quiet_since > std::chrono::milliseconds(20)) {
      ask_for_frame();
      // Restarting the quiet period limits the requests to about one per 20 ms.
      quiet_since = Clock::now();
    }
  }
  return true;
}

void EditorProcess::key(KeySym keysym, bool down) {
  // A keysym maps to a physical key and Shift is not added, so XK_S presses the same key as XK_s
  // unless Shift is passed as a modifier.
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
  XSync(display_, False);
}

void EditorProcess::tap(KeySym keysym, int hold) { chord(keysym, {}, hold); }

void EditorProcess::chord(KeySym keysym, std::initializer_list<KeySym> modifiers, int hold) {
  for (KeySym m : modifiers) key(m, true);
  // The modifiers get a frame of their own so that they are already down when the key arrives.
  // Ctrl+S with hold 3 waits 1 + 3 + 2 = 6 frames in all.
  if (modifiers.size() != 0) frames(1);
  key(keysym, true);
  frames(hold);
  key(keysym, false);
  for (KeySym m : modifiers) key(m, false);
  frames(2);
}

void EditorProcess::move(int x, int y) {
  XWarpPointer(display_, None, window_, 0, 0, 0, 0, x, y);
  XSync(display_, False);
  frames(2);
}

void EditorProcess::button(unsigned b, bool down) {
  XTestFakeButtonEvent(display_, b, down ? True : False, CurrentTime);
  XSync(display_, False);
}

void EditorProcess::click(int x, int y, unsigned b, int hold) {
  move(x, y);
  button(b, true);
  frames(hold);
  button(b, false);
  frames(3);
}

void EditorProcess::drag(int x0, int y0, int x1, int y1, int steps) {
  move(x0, y0);
  button(1, true);
  frames(2);
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing makes the last step land exactly on the target: 10 pixels in 6
    // steps gives offsets 1, 3, 5, 6, 8, 10.
    XWarpPointer(display_, None, window_, 0, 0, 0, 0, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    XSync(display_, False);
    frames(2);
  }
  button(1, false);
  frames(3);
}

void EditorProcess::instant_click(int x, int y, unsigned b) {
  move(x, y);
  // No sync or frame wait comes between press and release, unlike in click(); the pointer has
  // already settled through move().
  XTestFakeButtonEvent(display_, b, True, CurrentTime);
  XTestFakeButtonEvent(display_, b, False, CurrentTime);
  XSync(display_, False);
  frames(2);
}

void EditorProcess::instant_chord(KeySym keysym, std::initializer_list<KeySym> modifiers, int times) {
  for (int i = 0; i < times; ++i) {
    for (KeySym m : modifiers) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m), True, CurrentTime);
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), True, CurrentTime);
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), False, CurrentTime);
    for (KeySym m : modifiers) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m), False, CurrentTime);
  }
  // The events of all rounds go out without a frame wait between them; the modifiers are pressed
  // and released anew in each round.
  XSync(display_, False);
  frames(2);
}

void EditorProcess::close_window() { send_delete_window(display_, window_); }

Picture EditorProcess::grab() {
  Picture pic;
  // Without a window the picture stays 0 by 0, and its at() returns 0xFFFFFFFF everywhere.
  if (display_ == nullptr || window_ == 0) return pic;
  XErrorHandler old = XSetErrorHandler(ignore_x_errors);  // the window may be gone
  pic.pixels = grab_window(display_, window_, &pic.width, &pic.height);
  XSync(display_, False);
  XSetErrorHandler(old);
  return pic;
}

// The predicate runs at least once, even with no time left, and must cope with an empty picture.
// `last` receives the picture judged last, whether or not it passed.
bool EditorProcess::wait_picture(const std::function<bool(const Picture&)>& done, Picture* last, double seconds) {
  const auto end = deadline(seconds);
  Picture pic;
  bool ok = false;
  while (!(ok = done(pic = grab())) && Clock::now() < end && running()) frames(1, 5.0);
  if (last != nullptr) *last = std::move(pic);
  return ok;
}

// Needs no running editor: it projects through a rig of its own. On failure x and y are left
// untouched; otherwise fractions are cut off, so 431.8 becomes 431.
bool start_view_pixel(mvl_vec3 world, int* x, int* y) {
  EditorRig rig;
  rig.host_camera();
  mvl_editor_camera_viewport_rect(rig.ed, float(kViewX), float(kViewY), float(kViewW), float(kViewH));
  float fx = 0, fy = 0;
  if (!mvl_editor_project(rig.ed, world, &fx, &fy)) return false;
  *x = int(fx);
  *y = int(fy);
  return true;
}

}  // namespace mvl_test
