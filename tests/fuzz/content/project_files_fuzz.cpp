// Any bytes as a project's settings file, its marker and the preferences
// file: loading never fails on content beyond -3, and once a file has been
// through one load and save, further rounds write it unchanged.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/mvl_project.h"
#include "platform/mvl_fs.h"

namespace {

std::string g_root;

void put(const std::string& path, const uint8_t* data, size_t size) {
  if (!mvl::platform::write_file_atomic(path.c_str(), data, size)) std::abort();
}

std::string get(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (mvl::platform::read_file(path.c_str(), 1u << 28, bytes) != mvl::platform::ReadStatus::ok) std::abort();
  return std::string(bytes.begin(), bytes.end());
}

std::string settings_round(mvl_project* p, const std::string& file) {
  mvl_project_settings s;
  const int r = mvl_project_settings_load(p, &s);
  if (r != 0 && r != -3) std::abort();
  if (mvl_project_settings_save(p, &s) != 0) std::abort();
  return get(file);
}

std::string prefs_round(const std::string& file) {
  mvl_prefs prefs;
  const int r = mvl_prefs_load(&prefs);
  if (r != 0 && r != -3) std::abort();
  if (mvl_prefs_save(&prefs) != 0) std::abort();
  return get(file);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory: every save flushes to disk, which would set the pace.
  char tmpl[] = "/dev/shm/mvl-fuzz-project-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  g_root = tmpl;
  char err[256];
  mvl_project* p = mvl_project_create(g_root.c_str(), "Game", err, sizeof err);
  if (!p) std::abort();
  mvl_project_close(p);
  setenv("MVL_PREFS_DIR", g_root.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string root = g_root + "/Game";
  const std::string settings = root + "/settings/project.txt";
  const std::string marker = root + "/project.morvelan";
  put(settings, data, size);
  put(marker, data, size);
  char err[256];
  mvl_project* p = mvl_project_open(root.c_str(), err, sizeof err);
  if (!p || !mvl_project_name(p) || !mvl_project_scene_path(p)) std::abort();
  settings_round(p, settings);
  const std::string second = settings_round(p, settings);
  if (settings_round(p, settings) != second) std::abort();
  mvl_project_close(p);

  const std::string prefs = g_root + "/prefs.txt";
  put(prefs, data, size);
  prefs_round(prefs);
  const std::string again = prefs_round(prefs);
  if (prefs_round(prefs) != again) std::abort();
  return 0;
}
