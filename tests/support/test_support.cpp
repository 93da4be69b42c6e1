// What the test helpers do alike on every system.
#include "tests/support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace mvl_test {

// The error code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

// Sums the sizes first so that the string is allocated once, then appends.
std::string concat(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string joined;
  joined.reserve(size);
  for (std::string_view part : parts) joined += part;
  return joined;
}

std::string output_dir() {
  const char* env = std::getenv("MVL_TEST_OUTPUT");
  // Run by hand from a checkout, the current folder is the source tree;
  // pictures must never land there.
  std::string dir = (env && *env)
      ? std::string(env)
      : (std::filesystem::temp_directory_path() / "morvelan-test-output").string();
  // A failure here is not reported; it shows when a caller's write into the folder fails. A folder
  // already there is no error.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// "a\nb\nc" gives "a" and "b", a lone LF gives one empty line, and an empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

bool write_bytes(const std::string& path, const void* data, size_t size) {
  // Binary mode keeps Windows from turning LF into CR LF, so files hold exactly the bytes given.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(f);
}

bool write_text(const std::string& path, const std::string& text) {
  return write_bytes(path, text.data(), text.size());
}

// A file that cannot be opened reads as empty, just like one with no bytes.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool write_pgm(const std::string& name, const uint8_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return false;
  // A picture 2 wide and 3 high gets an 11-byte header followed by 6 pixel bytes.
  std::string header = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
  return write_bytes(output_dir() + "/" + name, bytes.data(), bytes.size());
}

bool has_temporary(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string prefix = p.filename().string() + ".tmp";
  std::error_code ec;
  // A bare file name has an empty parent path, which could not be listed, so the current folder
  // stands in.
  const std::filesystem::path folder = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  // A folder that cannot be opened yields no entries, and the answer is false.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

}  // namespace mvl_test
