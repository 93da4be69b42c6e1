/*
 * Updates a folder of files from a manifest in separate steps that share one mvl_update_info
 * record. The check fills it, marking each listed file whose digest differs from the one on disk.
 * The download fetches the marked files, verifies them and leaves them as ".new" copies, which the
 * commit then moves over the installed files. The commit sets the running executable aside as
 * ".old", and the sweep deletes such files later, once they are no longer in use.
 */
#include "update/mvl_update.h"
#include "update/update_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/mvl_json.h"
#include "platform/mvl_errbuf.h"
#include "platform/mvl_fs.h"
#include "platform/mvl_process.h"

namespace mvl::update {

namespace {

// An empty folder becomes ".", so p.back() always has a character to read: "" and "a.dll" give
// "./a.dll", while "bin/" and "a.dll" give "bin/a.dll".
std::string join_path(const char* folder, const char* name) {
  std::string p = (folder && *folder) ? folder : ".";
  const char last = p.back();
  if (last != '/' && last != '\\') p += '/';
  return p + (name ? name : "");
}

// A manifest names files of this one folder only: no separators, no drive,
// no way up.
bool acceptable_name(const std::string& name) {
  // Two dots are refused anywhere in the name, so "a..b" is skipped as well as "..".
  return !name.empty() && name.find("..") == std::string::npos && name.find_first_of("/:\\") == std::string::npos;
}

bool readable(const std::string& path) {
  if (!mvl::platform::is_regular_file(path.c_str())) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

}  // namespace mvl::update

using namespace mvl::update;

int mvl_update_check(const char* manifest_url, const char* installed_version, const char* folder,
                     mvl_update_info* info, char* error, size_t error_size) {
  if (!manifest_url || !info) return -1;
  // Zeroing comes after the null check and before the fetch, so a failed fetch leaves an empty
  // record with count 0.
  std::memset(info, 0, sizeof *info);

  mvljson::Document doc;
  const int fetched = fetch_manifest(manifest_url, 0, doc, error, error_size);
  if (fetched != 0) return fetched;
  const mvljson::Value* root = doc.root;
  copy_str(root, "version", info->version, sizeof info->version);
  copy_str(root, "base_url", info->base_url, sizeof info->base_url);
  if (info->version[0] == '\0') {
    mvl::copy_error(error, error_size, "manifest has no version");
    return -1;
  }
  // This flag is only reported; the digests below decide which files change, even when the
  // versions are equal.
  info->newer = mvl_version_compare(info->version, installed_version) > 0 ? 1 : 0;

  const mvljson::Value* files = root->find("files");
  if (!files || files->kind != mvljson::kObject) return 0;
  for (const mvljson::Member& m : files->members) {
    if (info->count >= MVL_UPDATE_MAX_FILES) break;
    if (!acceptable_name(m.key)) continue;
    mvl_update_file entry{};
    const mvljson::Value* v = m.value;
    // An entry is either "a.dll": "<digest>" or "a.dll": {"sha256": "<digest>", "size": 1024}. The
    // short form keeps size 0, which turns off the size check in the download.
    if (v->kind == mvljson::kString) {
      copy_text(entry.sha256, sizeof entry.sha256, v->text.c_str());
    } else if (v->kind == mvljson::kObject) {
      copy_str(v, "sha256", entry.sha256, sizeof entry.sha256);
      const mvljson::Value* size = number_at(v, "size");
      entry.size = size ? to_size(size->number) : 0;
    } else {
      continue;
    }
    if (std::strlen(entry.sha256) != 64) continue;
    copy_text(entry.name, sizeof entry.name, m.key.c_str());

    char digest[65];
    const std::string path = join_path(folder, entry.name);
    // The return code must be tested first, because a file that cannot be opened leaves digest
    // unset. A missing file therefore counts as changed.
    if (mvl_sha256_file(path.c_str(), digest) != 0 || std::strcmp(digest, entry.sha256) != 0) {
      entry.needs_update = 1;
      ++info->changed;
    }
    // Files that already match are stored too, so count can exceed changed.
    info->files[info->count++] = entry;
  }
  return 0;
}

// A result of 0 also means that no file was marked; info->changed tells that case from a failure.
int mvl_update_download(const mvl_update_info* info, const char* folder, char* error, size_t error_size) {
  if (!info || info->base_url[0] == '\0') {
    mvl::copy_error(error, error_size, "no base_url to download from");
    return 0;
  }
  int staged = 0;
  const int count = info->count < MVL_UPDATE_MAX_FILES ? info->count : MVL_UPDATE_MAX_FILES;
  for (int i = 0; i < count; ++i) {
    const mvl_update_file& f = info->files[i];
    if (!f.needs_update) continue;
    std::string url = info->base_url;
    if (url.back() != '/') url += '/';
    url += f.name;

    void* data = nullptr;
    size_t length = 0;
    if (!fetch(url.c_str(), &data, &length, error, error_size, 0)) return 0;
    char digest[65];
    mvl_sha256_hex(data, length, digest);
    // The length of 65 includes the NUL, so the whole texts must match, and the comparison stays
    // inside the array.
    if (std::strncmp(digest, f.sha256, sizeof f.sha256) != 0) {
      mvl::format_error(error, error_size, "%s: hash mismatch, refusing it", f.name);
      std::free(data);
      return 0;
    }
    if (f.size != 0 && f.size != length) {
      mvl::format_error(error, error_size, "%s: size mismatch", f.name);
      std::free(data);
      return 0;
    }
    // Through a temporary file and a rename: a half-written ".new" never
    // stands where the commit would install it.
    const std::string target = join_path(folder, f.name) + ".new";
    const bool written = mvl::platform::write_file_atomic(target.c_str(), data, length);
    std::free(data);
    if (!written) {
      mvl::format_error(error, error_size, "cannot write %s", target.c_str());
      return 0;
    }
    ++staged;
  }
  return staged;
}

// The record is not modified, so once its changed files are installed, a second commit with it
// finds no ".new" copies and returns -6.
int mvl_update_commit(const mvl_update_info* info, const char* folder, const char* running_name, char* error,
                      size_t error_size) {
  if (!info) return -1;
  const int count = info->count < MVL_UPDATE_MAX_FILES ? info->count : MVL_UPDATE_MAX_FILES;
  // Before anything moves, every changed file must have its staged copy.
  for (int i = 0; i < count; ++i) {
    const mvl_update_file& f = info->files[i];
    if (f.needs_update && !readable(join_path(folder, f.name) + ".new")) {
      mvl::format_error(error, error_size, "%s was never staged", f.name);
      return -6;
    }
  }
  // A failure in this pass returns at once; files installed by earlier rounds stay in place, as
  // nothing is rolled back.
  for (int i = 0; i < count; ++i) {
    const mvl_update_file& f = info->files[i];
    if (!f.needs_update) continue;
    const std::string target = join_path(folder, f.name);
    if (!running_name || std::strcmp(running_name, f.name) != 0) {
      mvl::platform::remove_file(target.c_str());  // a failure shows in the install below
    } else {
      // Windows lets a running executable be renamed but not deleted. An older ".old" is removed
      // first to free the name.
      const std::string aside = target + ".old";
      mvl::platform::remove_file(aside.c_str());
      if (!mvl::platform::move_file_replace(target.c_str(), aside.c_str())) {
        mvl::format_error(error, error_size, "cannot move the running %s aside", f.name);
        return -3;
      }
    }
    if (!mvl::platform::move_file_replace((target + ".new").c_str(), target.c_str())) {
      mvl::format_error(error, error_size, "cannot install %s", f.name);
      return -3;
    }
  }
  return 0;
}

void mvl_update_sweep(const char* folder) {
  const std::string dir = (folder && *folder) ? folder : ".";
  std::vector<std::string> names;
  if (!mvl::platform::list_folder(dir.c_str(), names)) return;
  for (const std::string& name : names) {
    // The length test keeps size() - 4 from wrapping on short names.
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".old") != 0) continue;
    const std::string path = join_path(folder, name.c_str());
    mvl::platform::FileStatus st;
    if (!mvl::platform::file_status(path.c_str(), &st, false) || st.kind == mvl::platform::FileKind::directory) {
      continue;
    }
    // The result is ignored: a file that is still in use stays for a later sweep.
    mvl::platform::remove_file(path.c_str());
  }
}
