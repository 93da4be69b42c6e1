// A fresh folder under the temporary folder for one benchmark, removed with
// everything in it at the end.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace mvl_bench {

class Scratch {
 public:
  explicit Scratch(const char* prefix = "mvl-bench") {
    std::string t = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(t.data())) path_ = t;
  }
  ~Scratch() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace mvl_bench
