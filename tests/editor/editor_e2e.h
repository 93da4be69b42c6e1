// End-to-end runs of the editor: the real binary under the test X server,
// started with a fresh HOME on the software Vulkan driver, DejaVu Sans and
// no update check, driven through XTest and watched through its standard
// output, its files and screenshots of its window. Frames are counted with
// XDamage (one notification per present), so a key or button is held for
// whole frames the editor saw, however loaded the machine is; an editor at
// rest, which presents only what changes, is asked to show its frame again
// (an exposure) when none came for a while. Suites using it take the test
// screen in turn (RESOURCE_LOCK x_screen).
//
//   mvl_test::TempDir dir;
//   mvl_test::EditorProcess ed(dir.path());           // or Options for arguments and settings
//   ASSERT_TRUE(ed.attach());                          // its window, first frame shown
//   ed.chord(XK_s, {XK_Control_L});                    // Ctrl+S, held three frames
//   ASSERT_TRUE(ed.wait_output("saved "));
//   ed.tap(XK_Escape);  EXPECT_EQ(ed.wait_exit(), 0);
//
// Where to click comes from the same editor UI drawn headless
// (tests/editor/editor_ui_fixture.h) and where the scene shows from the
// editor camera (mvl_editor_project), never from hand-measured numbers.
#pragma once

#include <gtest/gtest.h>

// After gtest: the X headers define None, Bool and the like as macros.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/mvl_types.h"

namespace mvl_test {

// A window's pixels as 0xRRGGBB, top row first.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height ? pixels[size_t(y) * size_t(width) + size_t(x)] : 0xFFFFFFFFu;
  }
  // As a PNG in the test output folder, for a person to look at.
  void save(const std::string& name) const;
};

// Whether two colours differ by at most `tolerance` in each channel.
bool near_colour(uint32_t a, uint32_t b, int tolerance = 2);

class EditorProcess {
 public:
  struct Options {
    std::string home;               // required: the editor's HOME (projects, preferences)
    std::vector<std::string> args;  // after the program name
    // Set (or, with a null-like empty value, set empty) over the defaults.
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset;  // removed from the environment
    std::string exe;                 // empty: the built editor
    std::string cwd;                 // the folder it starts in; empty: the test's own
  };

  explicit EditorProcess(Options options);
  // The editor alone, with HOME there.
  explicit EditorProcess(const std::string& home) : EditorProcess(with_home(home)) {}
  static Options with_home(const std::string& home) {
    Options o;
    o.home = home;
    return o;
  }
  ~EditorProcess();  // a process still running is killed
  EditorProcess(const EditorProcess&) = delete;
  EditorProcess& operator=(const EditorProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // Standard output so far, and its lines; standard error (sanitizer
  // reports, the driver's chatter) separately.
  std::string out() const;
  std::vector<std::string> lines() const;
  std::string err() const;
  // Waits until standard output holds the text.
  bool wait_output(const std::string& text, double seconds = 90.0);
  // The exit code once the process ended (-1 on timeout, 128 + signal).
  int wait_exit(double seconds = 90.0);
  bool running();

  // Waits for the editor's window and its first frame, moves it to the
  // screen's top left corner and gives it the keyboard focus and the pointer.
  bool attach(double seconds = 120.0);
  Window window() const { return window_; }
  // Waits until the window has shown `n` more frames; false when the
  // process ended or the time ran out.
  bool frames(int n, double seconds = 60.0);

  // Input through XTest. A tap holds the key for `hold` frames and waits two
  // more after the release, so the editor sees one press.
  void key(KeySym keysym, bool down);
  void tap(KeySym keysym, int hold = 3);
  void chord(KeySym keysym, std::initializer_list<KeySym> modifiers, int hold = 3);
  void move(int x, int y);  // window pixels; waits a frame
  void button(unsigned button, bool down);
  void click(int x, int y, unsigned button = 1, int hold = 3);
  // Press at one place, move in steps, release at the other.
  void drag(int x0, int y0, int x1, int y1, int steps = 6);
  // A press and its release sent at once, as xdotool does, so that both may
  // fall between two of the editor's frames; then two frames. A chord sent
  // `times` times in a row goes out at once too, inside one frame.
  void instant_click(int x, int y, unsigned button = 1);
  void instant_chord(KeySym keysym, std::initializer_list<KeySym> modifiers = {}, int times = 1);
  // The window manager's close button.
  void close_window();

  Picture grab();
  // Grabs until the predicate holds (or the time runs out); the last picture.
  bool wait_picture(const std::function<bool(const Picture&)>& done, Picture* last = nullptr,
                    double seconds = 60.0);

 private:
  void drain_damage();
  void ask_for_frame();

  pid_t pid_ = -1;
  int status_ = -1;
  std::string out_path_, err_path_;
  Display* display_ = nullptr;
  Window window_ = 0;
  Damage damage_ = 0;
  int damage_event_ = 0;
  long frames_seen_ = 0;
};

// The editor camera of a first start (eye (6, 4.5, 9.5), target (0, 1, 0),
// 55 degrees) over the default layout's viewport at 1440 x 810: the window
// pixel of a world point.
bool start_view_pixel(mvl_vec3 world, int* x, int* y);

// The default layout's Scene view.
inline constexpr int kViewX = 207, kViewY = 55, kViewW = 945, kViewH = 535;

}  // namespace mvl_test
