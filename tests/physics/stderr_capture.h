// Captures what the code under test writes to standard error (file
// descriptor 2) between construction and Take().
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace physics_test {

// Points descriptor 2 at a temporary file while a duplicate keeps the old target, so writes that
// bypass stdio are caught too. Take() restores the descriptor, then reads and closes the file, so
// a second call returns an empty string.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = dup(2);
    if (file_) dup2(fileno(file_), 2);
  }
  ~StderrCapture() { Restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string Take() {
    Restore();
    std::string text;
    if (!file_) return text;
    std::rewind(file_);
    char buf[1024];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), file_)) > 0) text.append(buf, n);
    std::fclose(file_);
    file_ = nullptr;
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    // Buffered text must reach the temporary file before descriptor 2 changes back.
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }

  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

}  // namespace physics_test
