// The host's process-wide state, its printer and notices, and what it knows
// of unsaved work.
#include "editor/app_internal.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>

#include "engine/mvl_doc.h"
#include "engine/mvl_doc_text.h"
#include "platform/mvl_errbuf.h"
#include "platform/mvl_hash.h"

namespace mvl::app {

char g_projects_root[kPathSize] = {};
mvl_project* g_project = nullptr;
char g_scene_path[kPathSize] = {};
char g_assets_dir[kPathSize] = {};
mvl_project_settings* g_psettings = nullptr;
mvl_ui* g_ui_for_settings = nullptr;
mvl_renderer* g_renderer = nullptr;
mvl_font* g_font = nullptr;
mvl_ui* g_ui = nullptr;
mvl_prefs* g_prefs = nullptr;
bool g_prefs_kept = false;
char g_current_scene[kPathSize] = {};
double g_clock = 0.0;
NoticeSink g_notice_sink = nullptr;
SavedMark g_saved;
DiscardPrompt g_quit_prompt;
DiscardPrompt g_open_prompt;

namespace {

std::mutex& print_lock() {
  // Never destroyed: the update thread may still print while the process ends.
  static std::mutex* lock = new std::mutex;
  return *lock;
}

}  // namespace

void print(const char* format, ...) {
  std::lock_guard<std::mutex> hold(print_lock());
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  std::fflush(stdout);
}

void notice(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vformat_error(text, sizeof text, format, args);
  va_end(args);
  if (g_notice_sink != nullptr) g_notice_sink(text);
}

void clear_notice() {
  if (g_notice_sink != nullptr) g_notice_sink(nullptr);
}

void SavedMark::watch(const mvl_doc* doc) {
  doc_ = doc;
  mark_saved();
}

uint64_t SavedMark::current_hash() {
  const uint64_t revision = mvl_doc_revision(doc_);
  if (revision == seen_revision_) return seen_hash_;
  try {
    const uint64_t n = mvl_doc_to_text(doc_, nullptr, 0);
    text_.resize(size_t(n) + 1);
    mvl_doc_to_text(doc_, text_.data(), n + 1);
    seen_hash_ = fnv1a64(text_.data(), size_t(n), kFnvProgramBasis);
  } catch (const std::bad_alloc&) {
    // Without room for the text nothing can be compared: count it as
    // changed, so that no way out loses work silently.
    return ~saved_hash_;
  }
  seen_revision_ = revision;
  return seen_hash_;
}

void SavedMark::mark_saved() {
  forget();
  saved_hash_ = doc_ != nullptr ? current_hash() : 0;
}

bool SavedMark::unsaved() { return doc_ != nullptr && current_hash() != saved_hash_; }

bool DiscardPrompt::confirm(double now) {
  if (asked_ && now >= asked_at_ && now - asked_at_ <= kConfirmSeconds) {
    asked_ = false;
    return true;
  }
  asked_ = true;
  asked_at_ = now;
  return false;
}

}  // namespace mvl::app
