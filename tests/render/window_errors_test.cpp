// X errors never end the process: a refused request fails the call that made
// it, with the server's reason in the window's last-error text, and a server
// that goes away while a window is open leaves the host able to shut down.
#include <gtest/gtest.h>

#include "tests/render/window_test_device.h"
#include "tests/render/window_x_support.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using mvl_test::poll_until;

// An X server of the test's own, so it can be killed under a window.
class PrivateServer {
 public:
  // Empty on success, else why there is no server. Another test run on the
  // same machine may pick the same free number at the same moment: the
  // display is ours only once its lock file names our server, and a server
  // that lost the number to another one ends, and the next number is tried.
  std::string start() {
    for (int n = 300; n < 400; ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (access(socket.c_str(), F_OK) == 0 || access(lock.c_str(), F_OK) == 0) continue;
      name_ = ":" + std::to_string(n);
      pid_ = fork();
      if (pid_ < 0) return "fork failed";
      if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execlp("Xvfb", "Xvfb", name_.c_str(), "-screen", "0", "320x240x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
      }
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      bool lost = false;
      while (!lost && std::chrono::steady_clock::now() < end) {
        if (access(socket.c_str(), F_OK) == 0 && lock_owner(lock) == pid_) return "";
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
          pid_ = -1;
          if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "Xvfb did not start";
          lost = true;
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
      if (!lost) return "Xvfb made no socket";
    }
    return "no free display number";
  }
  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~PrivateServer() { kill_now(); }
  const std::string& name() const { return name_; }

 private:
  // The process id an X server writes into its lock file; -1 when unreadable.
  static pid_t lock_owner(const std::string& lock) {
    const int fd = open(lock.c_str(), O_RDONLY);
    if (fd < 0) return -1;
    char text[32] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return -1;
    return pid_t(std::strtol(text, nullptr, 10));
  }

  pid_t pid_ = -1;
  std::string name_;
};

TEST(WindowErrors, LostServerReportsInsteadOfEndingTheProcess) {
  PrivateServer server;
  const std::string why = server.start();
  if (!why.empty()) GTEST_SKIP() << why;
  mvl_test::WindowTestDevice device;
  ASSERT_EQ(device.init(64, 64), "");
  char err[256] = "";
  mvl_window* w = mvl::window_open_on(device.window_device(), server.name().c_str(), "doomed", 64, 64, err, sizeof err);
  ASSERT_NE(w, nullptr) << err;
  ASSERT_TRUE(device.clear(0.0f, 1.0f, 0.0f));
  EXPECT_EQ(mvl_window_poll(w), 1);
  EXPECT_EQ(mvl_window_present(w), 0);
  EXPECT_STREQ(mvl_window_last_error(w), "");

  server.kill_now();
  // The next poll that reads from the connection finds it gone: the window
  // closes for the host, and every later call says why.
  EXPECT_TRUE(poll_until(w, [&] { return mvl_window_poll(w) == 0; }));
  EXPECT_STREQ(mvl_window_last_error(w), "X display connection lost");
  EXPECT_EQ(mvl_window_poll(w), 0);
  EXPECT_EQ(mvl_window_present(w), -4);
  EXPECT_STREQ(mvl_window_last_error(w), "X display connection lost");
  mvl_window_cursor(w, 1);
  EXPECT_STREQ(mvl_window_last_error(w), "X display connection lost");
  mvl_window_close(w);

  // That display cannot be opened again; a window elsewhere still works.
  EXPECT_EQ(mvl::window_open_on(device.window_device(), server.name().c_str(), "again", 64, 64, err, sizeof err),
            nullptr);
  EXPECT_EQ(std::string(err), "cannot open X display \"" + server.name() + "\"");
  if (!mvl_test::have_display()) return;
  w = mvl::window_open_on(device.window_device(), nullptr, "after", 64, 64, err, sizeof err);
  ASSERT_NE(w, nullptr) << err;
  EXPECT_EQ(mvl_window_present(w), 0);
  mvl_window_close(w);
}

TEST(WindowErrors, RefusedRequestFailsTheCallThatMadeIt) {
  if (!mvl_test::have_display()) GTEST_SKIP() << "no X display";
  mvl::WindowDevice input_only;
  char err[256] = "";
  mvl_window* w = mvl::window_open_on(input_only, nullptr, "refused", 64, 64, err, sizeof err);
  ASSERT_NE(w, nullptr) << err;
  EXPECT_STREQ(mvl_window_last_error(w), "");
  // Someone else destroys our window: the cursor set on it is refused.
  {
    mvl_test::XDriver driver(w);
    XDestroyWindow(driver.display(), driver.window());
    XSync(driver.display(), False);
  }
  mvl_window_cursor(w, 1);
  EXPECT_EQ(std::string(mvl_window_last_error(w)).rfind("X error: BadWindow", 0), 0u) << mvl_window_last_error(w);
  // The destruction arrives as a close; the connection itself is fine.
  EXPECT_TRUE(poll_until(w, [&] { return mvl_window_poll(w) == 0; }));
  mvl_window_close(w);
  w = mvl::window_open_on(input_only, nullptr, "fine", 64, 64, err, sizeof err);
  ASSERT_NE(w, nullptr) << err;
  mvl_window_cursor(w, 2);
  EXPECT_STREQ(mvl_window_last_error(w), "");
  EXPECT_STREQ(mvl_window_last_error(nullptr), "no window");
  mvl_window_close(w);
}

}  // namespace
