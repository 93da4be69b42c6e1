// Projects: a folder holding one game's "assets", "scenes", "settings" and
// "cache", recognised by its three required folders and marked by
// "project.morvelan". Beside the project record live its shared settings
// ("settings/project.txt", for version control; lines a newer build wrote are
// kept on the record and written back) and the user's per-machine preferences
// ("prefs.txt" in a per-user folder). The caller owns the settings and
// preference records; a project record is owned by whoever created or opened
// it, until mvl_project_close. Everything runs on the caller's thread; the
// preferences path is one shared buffer, so its calls must not overlap.
//
//   char err[256];
//   mvl_project* p = mvl_project_open("/home/u/morvelan/projects/Game", err, sizeof err);
//   mvl_project_settings s;
//   mvl_project_settings_load(p, mvl_project_settings_default(&s));
//   s.tick_hz = 120; mvl_project_settings_save(p, &s);
//   mvl_project_close(p);
#pragma once

#include <cstdint>

#include "engine/mvl_types.h"

struct mvl_project;

// --- Project folders ------------------------------------------------------

// Makes the project folder `name` inside `parent` (created when missing) with
// its subfolders, start scene, .gitignore, settings file and marker. An
// existing folder without a marker is adopted: its files are kept, its
// settings file read. On failure, everything this call made is removed again
// and null comes back with the reason in err; on success err holds "".
mvl_project* mvl_project_create(const char* parent, const char* name, char* err, uint64_t err_size);
// Opens an existing project folder (a trailing separator is ignored): reads
// the name from the marker and the start scene and held lines from the
// settings. Null with the reason in err; "" on success.
mvl_project* mvl_project_open(const char* path, char* err, uint64_t err_size);
// The project folders directly under `root`, as full paths sorted byte-wise.
// With slots given and max and slot_size above 0, the first min(max, count)
// go into consecutive zero-filled slots of slot_size bytes (each cut to
// slot_size - 1) and the number copied is returned; otherwise the count.
int32_t mvl_project_list(const char* root, char* slots, int32_t max, uint64_t slot_size);
void mvl_project_close(mvl_project* project);
// 1 when `path` is a folder holding assets/, scenes/ and settings/, else 0.
int32_t mvl_project_is_valid(const char* path);
// 1 for 1 to 63 letters, digits, spaces, '-' and '_', not starting or ending
// with a space and not a Windows device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, any case); else 0.
int32_t mvl_project_name_valid(const char* name);

// The record's texts, null for a null project; valid until close, the scene
// path only until the next settings save (which resolves it anew).
const char* mvl_project_path(const mvl_project* project);  // the root, no trailing separator
const char* mvl_project_name(const mvl_project* project);
const char* mvl_project_scene_path(const mvl_project* project);
const char* mvl_project_asset_dir(const mvl_project* project);
const char* mvl_project_cache_dir(const mvl_project* project);

// --- Project settings -----------------------------------------------------

// physics_backend is the settings page's choice: 0 External, 1 Qorvik, 2 none.
// Text fields always keep a terminating zero.
struct mvl_project_settings {
  mvl_vec3 gravity;  // (0, -9.81, 0)
  int32_t tick_hz;   // 60
  int32_t max_bodies;  // 8192
  int32_t physics_backend;  // 0
  float friction;     // 0.6
  float restitution;  // 0
  char app_name[64];        // "Untitled"
  char default_scene[128];  // "scenes/main.morvelan"; relative to the root unless absolute
  char tags[16][32];        // "Untagged", "Player", "MainCamera", "EditorOnly", then empty
  char layers[16][32];      // "Default", "IgnoreRaycast", "Water", "UI", then empty
};

// Fills every field with its default (all other bytes zero); returns settings.
mvl_project_settings* mvl_project_settings_default(mvl_project_settings* settings);
// Writes the values that differ from the defaults, then the held lines, and
// resolves the start scene anew. 0; -1 null argument; -3 the folder cannot be
// made or the file written.
int32_t mvl_project_settings_save(mvl_project* project, const mvl_project_settings* settings);
// Defaults, then the file's values (unreadable values keep their defaults);
// replaces the held lines. 0 (also when nothing is at the path); -1 null
// argument; -3 when the file is there but cannot be read (too large, no
// permission, an I/O error), is empty or its first
// significant word is not its keyword: the record then holds the defaults,
// no held lines, and mvl_project_settings_error says why. The file is left
// as it is; a save replaces it, so a caller saves over a file that failed to
// load only when the user asks for it.
int32_t mvl_project_settings_load(mvl_project* project, mvl_project_settings* settings);
// Why the project's last settings load failed ("" after one that succeeded,
// and for a null project); valid until the next load or close.
const char* mvl_project_settings_error(const mvl_project* project);

// --- User preferences -----------------------------------------------------

struct mvl_prefs {
  float ui_scale;        // 1
  int32_t theme;         // 0
  float cam_speed;       // 6
  float gizmo_px;        // 80
  float snap_translate;  // 0
  float snap_rotate;     // 15
  int32_t autosave;      // 300
  char last_project[256];  // empty
};

// The preferences file: in MVL_PREFS_DIR; else in "morvelan" under the
// per-user settings folder (APPDATA, an absolute XDG_CONFIG_HOME, or
// $HOME/.config); else in USERPROFILE's "AppData\Roaming\morvelan"; else
// "./prefs.txt". A module buffer of 512 bytes, rewritten by every call.
const char* mvl_prefs_path();
mvl_prefs* mvl_prefs_default(mvl_prefs* prefs);
// 0; -1 null record; -3 the folder cannot be made, the file not written, or
// the path does not fit 511 bytes.
int32_t mvl_prefs_save(const mvl_prefs* prefs);
// Defaults, then the file's values; unknown keys are ignored. 0 (also when
// nothing is at the path); -1 null record; -3 when the file is there but
// cannot be read (too large, no permission, an I/O error), is empty or
// foreign, or the path is longer than 511 bytes: the
// record then holds the defaults and mvl_prefs_error says why. The file is
// left as it is, and a caller does not save over it until a load succeeded
// or the user asks for it.
int32_t mvl_prefs_load(mvl_prefs* prefs);
// Why the last mvl_prefs_load failed, "" after one that succeeded: a module
// buffer rewritten by every load (the calls must not overlap).
const char* mvl_prefs_error();
