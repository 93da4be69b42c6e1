/*
 * Replaces the running executable with the build that a manifest describes. The check compares the
 * manifest's digest with the installed one, taken from a small ".version" sidecar or, failing
 * that, from hashing the executable. The stage downloads the build, verifies it and leaves it
 * beside the executable as ".new". The restart then writes and launches a script that outlives the
 * program, swaps the files, rewrites the sidecar and starts the new build. The stage must have
 * succeeded before the restart, and the program must exit after it, or the script keeps waiting.
 */
#include "update/mvl_update.h"
#include "update/update_internal.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "content/mvl_json.h"
#include "platform/mvl_errbuf.h"
#include "platform/mvl_fs.h"
#include "platform/mvl_process.h"

namespace mvl::update {

namespace {

bool ends_with_exe(const std::string& s) {
  if (s.size() < 4) return false;  // only a path longer than the ending loses it
  const char* e = s.c_str() + s.size() - 4;
  // Setting bit 0x20 folds ASCII capitals, so "GAME.EXE" matches too.
  return e[0] == '.' && (e[1] | 0x20) == 'e' && (e[2] | 0x20) == 'x' && (e[3] | 0x20) == 'e';
}

// A batch line keeps a path inside double quotes, where only '%' is still
// special (doubled, it stands for itself). A quote or a control byte would end
// or break the line, so such a path is refused.
bool batch_quote(const std::string& path, std::string& out) {
  out.clear();
  for (const char ch : path) {
    // Without the unsigned type, bytes from 0x80 up could be negative and be refused as control
    // characters, which would rule out UTF-8 paths.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || c == '"') return false;
    if (c == '%') out += '%';
    out += ch;
  }
  return !path.empty();
}

// Single quotes carry every byte in sh; a quote itself is closed, escaped and
// reopened.
std::string shell_quote(const std::string& s) {
  // For example, it's becomes 'it'\''s'.
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace

// "app/game.exe" gives "app/game.version", and "app/game" gives the same. The check, mark_current
// and both scripts take the path from here, so they agree on one file.
std::string sidecar_path(const char* exe_path) {
  std::string p = exe_path ? exe_path : "";
  if (ends_with_exe(p)) p.resize(p.size() - 4);
  return p + ".version";
}

bool sidecar_read(const char* exe_path, char out[65]) {
  const std::string path = sidecar_path(exe_path);
  if (!mvl::platform::is_regular_file(path.c_str())) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[79];
  const size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  // Only the first 64 bytes matter, so the line ending may be LF from mark_current and the shell
  // script or CRLF from the batch script.
  if (n < 64) return false;
  for (size_t i = 0; i < 64; ++i) {
    const char c = buf[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  std::memcpy(out, buf, 64);
  out[64] = '\0';
  return true;
}

std::string resolve_url(const char* manifest_url, const char* url) {
  const std::string m = manifest_url ? manifest_url : "";
  const std::string u = url ? url : "";
  std::string r;
  const size_t scheme = m.find("://");
  if (u.find("://") != std::string::npos || scheme == std::string::npos) {
    r = u;
  } else {
    const size_t first_slash = m.find('/', scheme + 3);
    const std::string origin = first_slash == std::string::npos ? m : m.substr(0, first_slash);
    if (!u.empty() && u[0] == '/') {
      r = origin + u;
    } else if (first_slash != std::string::npos) {
      r = m.substr(0, m.rfind('/')) + "/" + u;
    } else {
      r = m + "/" + u;
    }
  }
  // 511 characters and the NUL fill mvl_self_update_info::url exactly.
  if (r.size() > 511) r.resize(511);
  return r;
}

bool restart_batch_text(const char* exe_path, const char* hash, std::string& out) {
  out.clear();
  std::string exe, ver;
  // All input is checked before the first line is added, so a refusal leaves out empty.
  if (!exe_path || !is_digest(hash) || !batch_quote(exe_path, exe) || !batch_quote(sidecar_path(exe_path), ver)) {
    return false;
  }
  const char* crlf = "\r\n";
  out += std::string("@echo off") + crlf;
  // The quotes enclose the whole assignment, so characters such as '&' in the path stay part of
  // the value.
  out += "set \"EXE=" + exe + "\"" + crlf;
  out += "set \"NEW=" + exe + ".new\"" + crlf;
  out += "set \"VER=" + ver + "\"" + crlf;
  out += std::string(":swap") + crlf;
  // Windows refuses to replace an executable that is still running, so the move fails and ".new"
  // remains. The next line then waits a second and tries again, which makes a process id
  // unnecessary here.
  out += std::string("move /Y \"%NEW%\" \"%EXE%\" >nul 2>&1") + crlf;
  out += std::string("if exist \"%NEW%\" (timeout /t 1 /nobreak >nul & goto swap)") + crlf;
  // The digest is recorded only after the swap loop has ended. With the redirection in front, no
  // space before it ends up in the file.
  out += std::string(">\"%VER%\" echo ") + hash + crlf;
  out += std::string("start \"\" \"%EXE%\"") + crlf;
  // The script deletes itself last, since cmd.exe reads a batch file from disk as it runs.
  out += std::string("del \"%~f0\"") + crlf;
  return true;
}

bool restart_shell_text(const char* exe_path, const char* hash, long pid, const char* script_path,
                        std::string& out) {
  out.clear();
  if (!exe_path || !*exe_path || !script_path || !*script_path || !is_digest(hash)) return false;
  std::string exe = exe_path;
  // A bare name would be looked up on PATH when started; keep it in the folder.
  if (exe.find('/') == std::string::npos) exe = "./" + exe;
  out += "#!/bin/sh\n";
  out += "# Swaps the staged build in once the running one has ended, records its digest and starts it.\n";
  out += "EXE=" + shell_quote(exe) + "\n";
  out += "NEW=" + shell_quote(exe + ".new") + "\n";
  out += "VER=" + shell_quote(sidecar_path(exe.c_str())) + "\n";
  out += "PID=" + std::to_string(pid) + "\n";
  // A fraction of a second where sleep takes one, else a whole second.
  out += "pause() { sleep 0.2 2>/dev/null || sleep 1; }\n";
  // Unlike on Windows, a rename would succeed while the old program still runs, so the script
  // first waits for its process to end; kill -0 only tests for existence.
  out += "while kill -0 \"$PID\" 2>/dev/null; do pause; done\n";
  out += "while [ -e \"$NEW\" ]; do\n";
  out += "  chmod +x -- \"$NEW\" 2>/dev/null\n";
  out += "  mv -f -- \"$NEW\" \"$EXE\" 2>/dev/null && break\n";
  out += "  pause\n";
  out += "done\n";
  // The sidecar is replaced by a rename, so a reader sees the old digest or the new one, never
  // half a line.
  out += std::string("printf '%s\\n' ") + hash + " >\"$VER.tmp\" && mv -f -- \"$VER.tmp\" \"$VER\"\n";
  // Started in the background, so the script can go on to delete itself without waiting for the
  // program.
  out += "\"$EXE\" </dev/null >/dev/null 2>&1 &\n";
  out += "rm -f -- " + shell_quote(script_path) + "\n";
  return true;
}

}  // namespace mvl::update

using namespace mvl::update;

int mvl_self_update_check(const char* manifest_url, const char* exe_path, mvl_self_update_info* info,
                          char* error, size_t error_size) {
  if (!manifest_url || !exe_path || !info) return -1;
  std::memset(info, 0, sizeof *info);

  mvljson::Document doc;
  const int fetched = fetch_manifest(manifest_url, kManifestTimeoutMs, doc, error, error_size);
  if (fetched != 0) return fetched;
  const mvljson::Value* root = doc.root;

  copy_str(root, "version", info->version, sizeof info->version);
  copy_str(root, "sha256", info->sha256, sizeof info->sha256);
  const mvljson::Value* size = number_at(root, "size");
  info->size = size ? to_size(size->number) : 0;
  copy_text(info->url, sizeof info->url, resolve_url(manifest_url, root->str_at("url", "")).c_str());
  if (std::strlen(info->sha256) != 64 || info->url[0] == '\0') {
    mvl::copy_error(error, error_size, "manifest lacks sha256 or url");
    return -1;
  }

  // The decision rests on digests alone; the version text is only reported.
  char installed[65];
  bool known = false;
  // A valid sidecar wins and the executable is not hashed, so the sidecar has to be rewritten
  // whenever a build is installed, as the restart scripts do.
  if (sidecar_read(exe_path, installed)) {
    info->sidecar_valid = 1;
    known = true;
  } else {
    known = mvl_sha256_file(exe_path, installed) == 0;
  }
  // installed holds text only when known is true, so known is tested first. With no readable
  // build, an update is reported.
  info->update_available = (!known || std::strcmp(installed, info->sha256) != 0) ? 1 : 0;
  return 0;
}

int mvl_self_update_stage(const mvl_self_update_info* info, const char* exe_path, char* error,
                          size_t error_size) {
  if (!info || !exe_path || info->url[0] == '\0') return -1;
  void* data = nullptr;
  size_t length = 0;
  if (!fetch(info->url, &data, &length, error, error_size, kDownloadTimeoutMs)) return -6;

  // Nothing is written before both checks pass.
  char digest[65];
  mvl_sha256_hex(data, length, digest);
  int result = 0;
  if (std::strncmp(digest, info->sha256, sizeof info->sha256) != 0) {
    mvl::copy_error(error, error_size, "hash mismatch, refusing the download");
    result = -1;
  } else if (info->size != 0 && info->size != length) {
    mvl::copy_error(error, error_size, "size mismatch, refusing the download");
    result = -1;
  } else {
    // Through a temporary file and a rename, so a crash never leaves a
    // half-written ".new" that the restart script would install.
    const std::string staged = std::string(exe_path) + ".new";
    if (!mvl::platform::write_file_atomic(staged.c_str(), data, length)) {
      mvl::format_error(error, error_size, "cannot write %s", staged.c_str());
      result = -3;
    }
  }
  // Both refusals and the write failure come through here, so the buffer is freed once on every
  // path after the fetch.
  std::free(data);
  return result;
}

int mvl_self_update_mark_current(const char* exe_path, const char* hash) {
  if (!exe_path || !hash || std::strlen(hash) != 64) return -1;
  // Exactly 64 digits and a newline; the array is written by its size and holds no NUL.
  char line[65];
  std::memcpy(line, hash, 64);
  line[64] = '\n';
  const std::string path = sidecar_path(exe_path);
  return mvl::platform::write_file_atomic(path.c_str(), line, sizeof line) ? 0 : -3;
}

int mvl_self_update_restart(const mvl_self_update_info* info, const char* exe_path, char* error,
                            size_t error_size) {
  if (!info || !exe_path || !*exe_path) return -1;
  // Only the executable path and a checked digest reach the script; nothing
  // else from the manifest does.
  if (!is_digest(info->sha256)) {
    mvl::copy_error(error, error_size, "");
    return -1;
  }
  // The batch script where cmd.exe runs it; the same steps for sh elsewhere.
  const bool batch = mvl::platform::script_kind() == mvl::platform::ScriptKind::batch;
  const std::string script_path = std::string(exe_path) + (batch ? ".update.bat" : ".update.sh");
  std::string script;
  // Only the shell script needs the process id and its own path; the batch script retries the move
  // and finds itself through %~f0.
  const bool built = batch
                         ? restart_batch_text(exe_path, info->sha256, script)
                         : restart_shell_text(exe_path, info->sha256, mvl::platform::current_process_id(),
                                              script_path.c_str(), script);
  if (!built || !mvl::platform::write_file_atomic(script_path.c_str(), script.data(), script.size())) {
    mvl::format_error(error, error_size, "cannot write %s", script_path.c_str());
    return -3;
  }
  // Launching comes last, when the script is completely on disk. On 0 the script is already
  // waiting, so the caller should now shut down.
  if (!mvl::platform::launch_detached_script(script_path.c_str())) {
    mvl::copy_error(error, error_size, "cannot launch the updater");
    return -3;
  }
  return 0;
}
