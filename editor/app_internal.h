// The application host's own pieces: the process-wide state that main, the
// frame loop and the host callbacks share; the one printer of standard
// output; the notices shown in the editor's status bar; what the host knows
// of unsaved work; the update thread and its shared record; and the host
// callbacks the editor UI reaches through its hooks. Everything runs on the
// main thread except the update thread, which touches only g_update and the
// printer.
//
//   mvl::app::print("project: %s\n", path);           // whole lines, flushed, under a lock
//   mvl::app::g_saved.watch(doc);  mvl::app::g_saved.mark_saved();
//   if (mvl::app::g_saved.unsaved() && !mvl::app::g_quit_prompt.confirm(now)) keep_running();
//   mvl_editor_ui_project_host(eu, mvl::app::project_list, mvl::app::project_create, mvl::app::project_open, nullptr);
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "content/mvl_project.h"
#include "update/mvl_update.h"

struct mvl_doc;
struct mvl_font;
struct mvl_renderer;
struct mvl_ui;

namespace mvl::app {

// Every path the host keeps: a path that fills its slot is taken as cut.
inline constexpr size_t kPathSize = 512;

// ---- Standard output --------------------------------------------------------

// printf-style onto standard output, flushed at once, under one lock: the
// update thread prints too, and its lines must not tear the main thread's.
void print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// ---- Notices ------------------------------------------------------------------

// Where notices go: the editor UI's status bar once it exists (the host sets
// this at start-up); tests catch them here. Null drops them. A null text
// takes the notice shown down.
using NoticeSink = void (*)(const char* text);
extern NoticeSink g_notice_sink;
// printf-style one-line notice (cut to 255 bytes).
void notice(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Takes down the notice shown: what it said was about a project that is no
// longer open.
void clear_notice();

// ---- Process-wide state -------------------------------------------------------

extern char g_projects_root[kPathSize];  // where projects are listed and created
extern mvl_project* g_project;           // the open project, or null
extern char g_scene_path[kPathSize];     // its start scene (set whenever a project opens)
extern char g_assets_dir[kPathSize];     // its assets folder (and again by every scene switch)
extern mvl_project_settings* g_psettings;  // the record the project settings page edits
extern mvl_ui* g_ui_for_settings;          // the context that page draws with
extern mvl_renderer* g_renderer;           // for the font reload
extern mvl_font* g_font;                   // the UI font installed last
extern mvl_ui* g_ui;
extern mvl_prefs* g_prefs;               // the run's one preferences record, or null
extern char g_current_scene[kPathSize];  // the scene the frame loop last switched to
extern double g_clock;                   // the host's monotonic clock in seconds, set every frame

// ---- Preferences and project settings files ----------------------------------

// A file that fails to load (too large, unreadable, foreign) is reported and
// left as the user has it: the run works on the defaults and saves nothing
// over it unasked. The preferences are only ever saved unasked (at exit and
// when a project opens), so after a failed load they are not saved at all;
// the project settings are saved by the Settings page's edits alone.
extern bool g_prefs_kept;  // the preferences file failed to load this run
// Defaults, then the preferences file; a failure is printed and keeps the file.
void load_preferences(mvl_prefs& prefs);
// Saves g_prefs unless the file is kept; 1 when written.
int save_preferences();
// Defaults, then the open project's settings file into `settings`; a failure
// is printed (the record keeps the defaults).
void load_project_settings(mvl_project_settings& settings);

// ---- Unsaved work ---------------------------------------------------------------

// Whether the document holds work that no file has: the FNV-1a 64 of its
// scene text, recomputed when the document's revision moves, against that of
// the text last loaded, saved or set up at start. The revision counts steps
// of the history; a stopped run puts its capture back outside the history,
// so the host says so (forget) whenever the play state changes.
class SavedMark {
 public:
  // The document to watch (null: nothing is ever unsaved); its text now
  // counts as saved.
  void watch(const mvl_doc* doc);
  // The document's text now is what its file holds (after a load or a save).
  void mark_saved();
  // The document may have changed outside its history: hash it anew.
  void forget() { seen_revision_ = ~uint64_t(0); }
  bool unsaved();

 private:
  uint64_t current_hash();

  const mvl_doc* doc_ = nullptr;
  uint64_t saved_hash_ = 0;
  uint64_t seen_revision_ = 0;
  uint64_t seen_hash_ = 0;
  std::string text_;  // reused between hashes
};
extern SavedMark g_saved;

// A request that would throw unsaved work away: the first is refused (the
// caller shows why), a second within 3 seconds of the host's clock goes
// ahead.
class DiscardPrompt {
 public:
  bool confirm(double now);
  void reset() { asked_ = false; }

 private:
  bool asked_ = false;
  double asked_at_ = 0.0;
};
extern DiscardPrompt g_quit_prompt;  // Escape and the close button, either kind
extern DiscardPrompt g_open_prompt;  // opening or creating another project

inline constexpr double kConfirmSeconds = 3.0;
inline constexpr const char* kUnsavedEscape = "Unsaved changes: press Escape again to quit without saving";
inline constexpr const char* kUnsavedClose = "Unsaved changes: close the window again to quit without saving";
inline constexpr const char* kUnsavedOpen = "Unsaved changes: open the project again to discard them";

// ---- Update thread ---------------------------------------------------------------

// The one record the update thread shares with the main thread. The thread
// writes the information and the message first and the state last, by an
// exchange; the main thread reads the state (acquire) and, once it is not 0,
// the rest.
struct UpdateRecord {
  std::atomic<int32_t> state{0};  // 0 checking, 1 current, 2 no check, 3 staged, 4 not applied
  mvl_self_update_info info{};
  char exe_path[kPathSize] = {};
  char message[256] = {};
  char manifest_url[kPathSize] = {};  // written before the thread starts
};
extern UpdateRecord g_update;

// The manifest address: MVL_UPDATE_URL when it is set (empty: no check at
// all), else the fixed one. Written into g_update; false when no check runs.
bool choose_manifest_url();
// The thread's body: check, then stage or mark the build current.
void update_worker();
// Reads the executable's path and starts the thread, detached, when the path
// is known and an address is set. MVL_UPDATE_CA_FILE names certificate
// authorities trusted beside the system's (tests serve the manifest from a
// loopback server with a certificate of their own). True when it started.
bool start_update_thread();
int32_t update_state();  // acquire

// ---- Host callbacks ----------------------------------------------------------------

// The project list of the last index-0 call, kept for the whole process:
// full paths under the projects root in byte order, at most 64 of them.
const char* project_list(uint32_t index, void* ctx);
// Creates a project under the projects root and opens it; 1 or 0.
int32_t project_create(const char* name, void* ctx);
// Opens the project at a path as project_list hands it out; 1 or 0.
int32_t project_open(const char* path, void* ctx);
// The opening step both use, and start-up: opens, takes over the start
// scene, the assets folder and the settings, records the last project.
int32_t open_project_path(const char* path);
// The project settings page, drawn with g_ui_for_settings; saves at once.
void draw_project_settings(void* ctx);
// A behaviour script "<assets>/<name>.js" from the template; never
// overwrites. 1 or 0 (refusals post a notice).
int32_t script_create(const char* name, void* ctx);
// A folder "<assets>/<name>"; 1 or 0.
int32_t folder_create(const char* name, void* ctx);
const char* mesh_name_of(uint32_t mesh, void* ctx);
inline constexpr uint32_t kBuiltinMeshes = 6;
// Reloads the UI font at that size; the fonts it replaces wait for
// release_retired_fonts.
void apply_font(float pixels, void* ctx);
// The texture the start-up font was uploaded to, so a reload can retire it.
void set_font_texture(uint32_t texture);
// Frees the fonts (and their textures) that apply_font replaced, once the
// last frame that drew with them is rendered.
void release_retired_fonts();

// The template every new script gets: 178 bytes.
extern const char kScriptTemplate[];
inline constexpr size_t kScriptTemplateSize = 178;

// A path below the assets folder as the user names it: no empty, "." or
// ".." part, no backslash, no leading '/'.
bool relative_name_ok(const char* name);

}  // namespace mvl::app
