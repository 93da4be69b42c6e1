// The Windows editor end to end under Wine: a first start makes the default
// project under C:\morvelan\projects and opens its empty scene; a Box from
// the Hierarchy's create menu is saved with Ctrl+S, byte for byte as the
// Linux build saves it, and Escape quits. Without a project the default
// scene plays on the in-house engine, and its crates come to rest on the
// Ground as on Linux. Started in another folder it finds its shaders, and
// five chords sent at once make five nodes. The editor is driven through
// SendInput, the way a user's mouse and keyboard reach it.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/editor/editor_e2e_places.h"
#include "tests/support/test_support.h"

namespace mvl_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The built editor as a child process with its standard output and error in
// files, and the test's hand on its window. Presses are held for a quarter
// of a second, several of its frames on a loaded machine.
class WinEditor {
 public:
  // `cwd`: the folder it starts in (empty: the test's own).
  explicit WinEditor(const std::string& home, const std::vector<std::string>& args = {},
                     const std::string& cwd = "")
      : out_path_(home + "/editor.out"), err_path_(home + "/editor.err") {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const auto open = [&](const std::string& path) {
      return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE out = open(out_path_), err = open(err_path_);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string line = std::string("\"") + MVL_EDITOR_PATH + "\"";
    for (const std::string& arg : args) line += " \"" + arg + "\"";
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &process_)) {
      process_ = {};
    }
    CloseHandle(out);
    CloseHandle(err);
  }
  ~WinEditor() {
    if (running()) TerminateProcess(process_.hProcess, 9);
    if (process_.hProcess != nullptr) {
      WaitForSingleObject(process_.hProcess, 10000);
      CloseHandle(process_.hThread);
      CloseHandle(process_.hProcess);
    }
  }

  // Standard output in text mode: lines end in CR LF, read here as LF.
  std::string out() const {
    std::string text = read_text(out_path_);
    std::string lf;
    for (char c : text) {
      if (c != '\r') lf += c;
    }
    return lf;
  }
  std::string err() const { return read_text(err_path_); }
  std::vector<std::string> lines() const { return lines_of(out()); }
  bool running() const {
    return process_.hProcess != nullptr && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
  }
  bool wait_output(const std::string& text, double seconds = 120.0) {
    const auto end = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    while (Clock::now() < end) {
      if (out().find(text) != std::string::npos) return true;
      if (!running()) return out().find(text) != std::string::npos;
      pause_ms(20);
    }
    return false;
  }
  int wait_exit(double seconds = 120.0) {
    if (process_.hProcess == nullptr ||
        WaitForSingleObject(process_.hProcess, DWORD(seconds * 1000)) != WAIT_OBJECT_0) {
      return -1;
    }
    DWORD code = 0;
    return GetExitCodeProcess(process_.hProcess, &code) ? int(code) : -1;
  }

  // Waits for the editor's window, brings it to the screen's top left
  // corner and to the front, and lets a few frames pass.
  bool attach(double seconds = 180.0) {
    const auto end = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    while (window_ == nullptr && running() && Clock::now() < end) {
      EnumWindows(&WinEditor::match, reinterpret_cast<LPARAM>(this));
      if (window_ == nullptr) pause_ms(50);
    }
    if (window_ == nullptr || !wait_output("editor up: ", seconds)) return false;
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(window_);
    for (int i = 0; i < 100 && GetForegroundWindow() != window_; ++i) pause_ms(20);
    pause_ms(1000);
    return GetForegroundWindow() == window_;
  }

  static INPUT keyboard(WORD vk, bool down) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    return in;
  }
  void key(WORD vk, bool down) {
    INPUT in = keyboard(vk, down);
    SendInput(1, &in, sizeof in);
  }
  void tap(WORD vk) {
    key(vk, true);
    pause_ms(250);
    key(vk, false);
    pause_ms(250);
  }
  // Every key of the list down and up again as given, in one SendInput:
  // all of it reaches the editor between two of its frames.
  void send_at_once(const std::vector<std::pair<WORD, bool>>& keys) {
    std::vector<INPUT> in;
    for (const auto& [vk, down] : keys) in.push_back(keyboard(vk, down));
    SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
    pause_ms(500);
  }
  void chord(WORD vk, WORD modifier) {
    key(modifier, true);
    pause_ms(100);
    tap(vk);
    key(modifier, false);
    pause_ms(250);
  }
  // A press and release of the left (1) or right (3) button at a pixel of
  // the client area.
  void click(Pixel at, int button = 1) {
    POINT p = {at.x, at.y};
    ClientToScreen(window_, &p);
    SetCursorPos(p.x, p.y);
    pause_ms(250);
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = button == 3 ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    SendInput(1, &in, sizeof in);
    pause_ms(250);
    in.mi.dwFlags = button == 3 ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    SendInput(1, &in, sizeof in);
    pause_ms(400);
  }

 private:
  static BOOL CALLBACK match(HWND hwnd, LPARAM self_param) {
    auto* self = reinterpret_cast<WinEditor*>(self_param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    if (pid == self->process_.dwProcessId && std::wstring(name) == L"MorvelanWindow" && IsWindowVisible(hwnd)) {
      self->window_ = hwnd;
      return FALSE;
    }
    return TRUE;
  }

  std::string out_path_, err_path_;
  PROCESS_INFORMATION process_ = {};
  HWND window_ = nullptr;
};

// A user whose preferences live in a folder of the test's, with the UI font
// and no update check (no https address).
void user_environment(ScopedEnv& env, const TempDir& home) {
  env.set("APPDATA", home.file("AppData/Roaming").c_str());
  env.set("USERPROFILE", home.path().c_str());
  env.set("MVL_PREFS_DIR", nullptr);
  env.set("MVL_FONT", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  env.set("MVL_UPDATE_URL", "off");
}

TEST(EditorEndToEndWin32, AFirstStartSavesABoxFromTheCreateMenuAsLinuxDoes) {
  // Where to click, from the same UI drawn headless.
  const Pixel cube_row = menu_row(&mvl_editor_ui::create_menu, kHierarchySpace, "3D Object: Cube");

  // A first start: the prefix is the build's own, so its projects root may
  // hold an earlier run's project; preferences go to a folder of the test's.
  std::error_code ec;
  fs::remove_all("C:/morvelan/projects", ec);
  TempDir home;
  ScopedEnv env;
  user_environment(env, home);

  const std::string project = "C:\\morvelan\\projects/Untitled";
  const std::string scene = project + "/scenes/main.morvelan";
  WinEditor ed(home.path());
  ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
  const std::vector<std::string> lines = ed.lines();
  ASSERT_GE(lines.size(), 3u) << ed.out();
  EXPECT_EQ(lines[0], "project: " + project);
  EXPECT_EQ(lines[1].rfind("editor up: 1440x810, morvelan ", 0), 0u) << lines[1];
  EXPECT_EQ(read_text(scene), "morvelan-scene 1\n");

  ed.click(kHierarchySpace, 3);
  ed.click(cube_row);
  ed.chord('S', VK_CONTROL);
  ASSERT_TRUE(ed.wait_output("saved " + scene + "\n")) << ed.out();
  EXPECT_EQ(read_text(scene), kCubeScene);

  ed.tap(VK_ESCAPE);  // nothing unsaved: quits at once
  EXPECT_EQ(ed.wait_exit(), 0) << ed.out() << ed.err();
  EXPECT_NE(read_text(home.file("AppData/Roaming/morvelan/prefs.txt")).find("last-project " + project + "\n"),
            std::string::npos);
}

// The crates of the scene last saved to `path`; the Ground must not have
// moved.
std::vector<mvl_vec3> saved_crates(const std::string& path) {
  const std::vector<std::string> pos = scene_positions(read_text(path));
  EXPECT_EQ(pos.size(), 5u) << read_text(path);
  if (pos.size() != 5u) return {};
  EXPECT_EQ(pos[0], "0 -0.5 0");
  std::vector<mvl_vec3> crates(4);
  for (size_t i = 0; i < 4; ++i) {
    mvl_vec3& p = crates[i];
    EXPECT_EQ(std::sscanf(pos[i + 1].c_str(), "%f %f %f", &p.x, &p.y, &p.z), 3) << pos[i + 1];
  }
  return crates;
}

TEST(EditorEndToEndWin32, TheDefaultScenePlaysOnTheInHouseEngine) {
  const Pixel keep = toolbar_icon("check", 2), stop = toolbar_icon("stop", 2);
  // No project can be made where the projects root is a file: the editor
  // stays on the default scene an empty scene file gives it.
  std::error_code ec;
  fs::remove_all("C:/morvelan/projects", ec);
  fs::create_directories("C:/morvelan", ec);
  write_text("C:/morvelan/projects", "a file, not a folder");
  TempDir home;
  ScopedEnv env;
  user_environment(env, home);
  const std::string scene = home.file("empty.morvelan");
  write_text(scene, "morvelan-scene 1\n");

  WinEditor ed(home.path(), {scene});
  ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
  // Well past three seconds of play: the editor keeps up with the clock at
  // up to eight ticks a frame.
  ed.tap(VK_SPACE);
  pause_ms(8000);
  ed.tap(VK_SPACE);
  ed.click(keep);
  ed.chord('S', VK_CONTROL);
  ASSERT_TRUE(ed.wait_output("saved " + scene + "\n")) << ed.out();
  const std::vector<mvl_vec3> rest = saved_crates(scene);
  ASSERT_EQ(rest.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(rest[i].x, kCrateStart[i].x, 0.01f) << i;
    EXPECT_GE(rest[i].y, kRestLow) << i;
    EXPECT_LT(rest[i].y, kRestHigh) << i << ": the in-house engine's contact holds a crate a hair into the Ground";
    EXPECT_NEAR(rest[i].z, 0.0f, 0.01f) << i;
  }
  // A second more of play moves no crate by 0.01.
  const size_t saves = ed.lines().size();
  ed.tap(VK_SPACE);
  pause_ms(1000);
  ed.tap(VK_SPACE);
  ed.click(keep);
  ed.click(stop);
  ed.chord('S', VK_CONTROL);
  for (int i = 0; i < 500 && ed.lines().size() == saves; ++i) pause_ms(20);
  const std::vector<mvl_vec3> later = saved_crates(scene);
  ASSERT_EQ(later.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(later[i].x, rest[i].x, 0.01f) << i;
    EXPECT_NEAR(later[i].y, rest[i].y, 0.01f) << i;
    EXPECT_NEAR(later[i].z, rest[i].z, 0.01f) << i;
  }
  ed.tap(VK_ESCAPE);
  EXPECT_EQ(ed.wait_exit(), 0) << ed.out() << ed.err();
  fs::remove_all("C:/morvelan/projects", ec);
}

// Started from another folder without MVL_SHADER_DIR, as a shortcut or
// Explorer starts it: the shaders beside the executable are found and the
// window opens. Five Ctrl+Shift+N in one SendInput then make five nodes.
TEST(EditorEndToEndWin32, StartsFromAnyFolderAndActsOnEveryPress) {
  std::error_code ec;
  fs::remove_all("C:/morvelan/projects", ec);
  TempDir home;
  fs::create_directories(home.file("elsewhere"));
  ScopedEnv env;
  user_environment(env, home);
  env.set("MVL_SHADER_DIR", nullptr);

  const std::string scene = "C:\\morvelan\\projects/Untitled/scenes/main.morvelan";
  WinEditor ed(home.path(), {}, home.file("elsewhere"));
  ASSERT_TRUE(ed.attach()) << ed.out() << ed.err();
  std::vector<std::pair<WORD, bool>> keys;
  for (int i = 0; i < 5; ++i) {
    keys.insert(keys.end(), {{WORD(VK_CONTROL), true}, {WORD(VK_SHIFT), true}, {WORD('N'), true}, {WORD('N'), false},
                             {WORD(VK_SHIFT), false}, {WORD(VK_CONTROL), false}});
  }
  ed.send_at_once(keys);
  ed.chord('S', VK_CONTROL);
  ASSERT_TRUE(ed.wait_output("saved " + scene + "\n")) << ed.out();
  const std::string text = read_text(scene);
  size_t nodes = 0;
  for (size_t at = text.find("  name GameObject\n"); at != std::string::npos;
       at = text.find("  name GameObject\n", at + 1)) {
    ++nodes;
  }
  EXPECT_EQ(nodes, 5u) << text;
  ed.tap(VK_ESCAPE);
  EXPECT_EQ(ed.wait_exit(), 0) << ed.out() << ed.err();
}

}  // namespace
}  // namespace mvl_test
