// The editor UI: every frame it draws the editor window with the immediate-
// mode UI and its dock (toolbar, status bar, the docked Scene, Game,
// Hierarchy, Inspector, Project and Settings panels, the timeline while a run
// is on) and turns what the user does there into calls on the editor core and
// the scene document. It reaches the host's services through hooks (a
// function and a context each) and asks the host for work through requests
// that the host takes once per frame. The host owns it, the editor core and
// the UI context; it owns only its dock. Every function tolerates a null
// handle (requests and queries give 0, procedures do nothing). Main thread.
//
//   mvl_editor_ui* eu = mvl_editor_ui_create(editor, ui);
//   mvl_editor_ui_layout_load(eu, layout_text);     // else the first frame builds the default
//   mvl_ui_begin(ui, w, h, &in); mvl_editor_ui_frame(eu, w, h); mvl_ui_end(ui);
//   if (mvl_editor_ui_take_save(eu)) save_scene();
//   mvl_editor_ui_destroy(eu);
#pragma once

#include <cstddef>
#include <cstdint>

struct mvl_editor;
struct mvl_editor_input;
struct mvl_ui;
struct mvl_editor_ui;
struct mvl_vec3;

// Host hooks; each gets the context given with it as its last argument.
// Results other than the names are nonzero on success.
using mvl_editor_ui_project_list_fn = const char* (*)(uint32_t index, void* ctx);  // null past the last
using mvl_editor_ui_project_create_fn = int32_t (*)(const char* name, void* ctx);  // creates and opens
using mvl_editor_ui_project_open_fn = int32_t (*)(const char* name, void* ctx);
using mvl_editor_ui_project_settings_fn = void (*)(void* ctx);  // draws into the current panel
using mvl_editor_ui_script_create_fn = int32_t (*)(const char* path, void* ctx);  // under assets, no extension
using mvl_editor_ui_folder_create_fn = int32_t (*)(const char* path, void* ctx);  // under assets
using mvl_editor_ui_mesh_name_fn = const char* (*)(uint32_t mesh, void* ctx);     // null when unknown
using mvl_editor_ui_font_size_fn = void (*)(float pixels, void* ctx);             // reloads the UI font

// Object. Null for a null editor or UI context. The dock starts empty with
// Scene and Game as a locked pair; a layout text loads into it, else the
// first frame builds the default layout.
mvl_editor_ui* mvl_editor_ui_create(mvl_editor* editor, mvl_ui* ui);
void mvl_editor_ui_destroy(mvl_editor_ui* eu);

// Hooks. The project host refreshes the project names at once. A null
// context keeps the one stored for the project settings page (the project
// host's) and for the folder hook (shared with the script hook). The
// settings host also sets the UI font size.
void mvl_editor_ui_project_host(mvl_editor_ui* eu, mvl_editor_ui_project_list_fn list,
                                mvl_editor_ui_project_create_fn create, mvl_editor_ui_project_open_fn open, void* ctx);
void mvl_editor_ui_project_settings_host(mvl_editor_ui* eu, mvl_editor_ui_project_settings_fn draw, void* ctx);
void mvl_editor_ui_script_host(mvl_editor_ui* eu, mvl_editor_ui_script_create_fn create, void* ctx);
void mvl_editor_ui_folder_host(mvl_editor_ui* eu, mvl_editor_ui_folder_create_fn create, void* ctx);
void mvl_editor_ui_mesh_host(mvl_editor_ui* eu, mvl_editor_ui_mesh_name_fn name_of, uint32_t count, void* ctx);
void mvl_editor_ui_settings_host(mvl_editor_ui* eu, mvl_editor_ui_font_size_fn set_font, float size, void* ctx);

// Requests: 1 once per request (and cleared), else 0. take_asset writes the
// asset list's own path pointer and the as-tree flag through the non-null
// pointers.
int32_t mvl_editor_ui_take_save(mvl_editor_ui* eu);
int32_t mvl_editor_ui_take_refresh(mvl_editor_ui* eu);
int32_t mvl_editor_ui_take_asset(mvl_editor_ui* eu, const char** path, int32_t* as_tree);

// Layout. reset builds the default layout afresh (Scene with Game as its
// second tab, Hierarchy left, Inspector right, Project below) and drops the
// Settings request. save writes the dock layout text and returns its full
// length (a null buffer with size 0 measures). load returns 0, or -1 for
// text that does not parse, which leaves the default to the first frame.
void mvl_editor_ui_layout_reset(mvl_editor_ui* eu, float width, float height);
size_t mvl_editor_ui_layout_save(mvl_editor_ui* eu, char* buffer, size_t size);
int32_t mvl_editor_ui_layout_load(mvl_editor_ui* eu, const char* text);
void mvl_editor_ui_layout_dump(mvl_editor_ui* eu, char* buffer, size_t size);
// Makes the named panel the active tab of its leaf.
void mvl_editor_ui_panel_open(mvl_editor_ui* eu, const char* name);

// 1 while a context menu, a dropdown or a popup is open: the host keeps its
// shortcuts away then.
int32_t mvl_editor_ui_menu_open(mvl_editor_ui* eu);

// One frame, between mvl_ui_begin and mvl_ui_end.
void mvl_editor_ui_frame(mvl_editor_ui* eu, float width, float height);
// 1 when the Game tab was the visible viewport tab in the last frame; set
// stands until the next frame recomputes it.
int32_t mvl_editor_ui_view(mvl_editor_ui* eu);
void mvl_editor_ui_view_set(mvl_editor_ui* eu, int32_t view);
// The last frame's Scene or Game content rectangle; width and height 0 when
// neither was shown. Any output may be null.
void mvl_editor_ui_viewport_rect(mvl_editor_ui* eu, float* x, float* y, float* w, float* h);

// The Hierarchy: a panel titled "Hierarchy" at the rectangle with the node
// tree (the frame draws the tree in its dock panel). A left press on a row
// selects the node alone, a right press also opens the node menu, a right
// press on empty space the create menu. rename starts the inline rename of
// a node's row, which ends as one "Rename" step; visible_rows counts the
// rows the last pass drew.
void mvl_editor_ui_hierarchy(mvl_editor_ui* eu, float x, float y, float w, float h);
void mvl_editor_ui_rename(mvl_editor_ui* eu, uint32_t node);
int32_t mvl_editor_ui_visible_rows(const mvl_editor_ui* eu);

// The Inspector: every field of the one selected node, the changes of one
// mouse gesture as one "Edit" step (the frame draws it in its dock panel).
// expand_all opens every section but Script.
void mvl_editor_ui_inspector(mvl_editor_ui* eu, float x, float y, float w, float h);
void mvl_editor_ui_expand_all(mvl_editor_ui* eu);

// Overlays of the Scene view, drawn by the frame: the gizmo (not while the
// collider is being edited) and the selection's collider wireframes (not in
// the Game view). game_camera finds the first node tagged "MainCamera" in
// hierarchy order: 1 with its eye, its target one unit along its -Z and a
// 60-degree view; 0 when there is none. Any output may be null.
void mvl_editor_ui_gizmo(mvl_editor_ui* eu);
void mvl_editor_ui_colliders(mvl_editor_ui* eu);
int32_t mvl_editor_ui_game_camera(mvl_editor_ui* eu, mvl_vec3* eye, mvl_vec3* target, float* fov);

// The viewport routing, once per frame after mvl_ui_end: the mouse goes to
// the UI, the camera, a collider face, the gizmo or picking. 1 when the
// camera or the editor used it. viewport_input is its part for the left
// button at a pixel.
int32_t mvl_editor_ui_viewport(mvl_editor_ui* eu, const mvl_editor_input* input);
int32_t mvl_editor_ui_viewport_input(mvl_editor_ui* eu, float x, float y, int32_t left);
// The collider edit mode: face handles on the first selected node's
// collider drag one face each, as one "Resize collider" step.
int32_t mvl_editor_ui_collider_edit(const mvl_editor_ui* eu);
void mvl_editor_ui_collider_edit_set(mvl_editor_ui* eu, int32_t on);
// Ends the field or face gesture the left button holds open, as a step of
// its own. The host calls it before a document operation of its own that
// may arrive mid-gesture (Delete, Ctrl+D): nested in the gesture's step,
// the operation would take its name, and a face drag cancelled by the
// camera would take the operation back with it.
void mvl_editor_ui_end_gestures(mvl_editor_ui* eu);

// The strips the frame draws: the toolbar (34 high), the status bar text on
// its band, and the timeline (44 high, only while a run has ticks to scrub).
void mvl_editor_ui_toolbar(mvl_editor_ui* eu, float x, float y, float w);
void mvl_editor_ui_status(mvl_editor_ui* eu, float x, float y, float w);
void mvl_editor_ui_timeline(mvl_editor_ui* eu, float x, float y, float w);

// A one-line notice in the status bar for 3 seconds of the clock the host
// hands over every frame; null or empty clears it.
void mvl_editor_ui_notice(mvl_editor_ui* eu, const char* text);
void mvl_editor_ui_clock(mvl_editor_ui* eu, double seconds);

// The theme (0 the default dark theme, 1 "Darker", 2 "Slate"; others are
// ignored): the whole style goes back to the toolkit's defaults, then the
// theme's colours apply. The UI font size is the one the Settings page
// shows; both go into the user's preferences.
void mvl_editor_ui_theme_set(mvl_editor_ui* eu, int32_t theme);
int32_t mvl_editor_ui_theme_get(const mvl_editor_ui* eu);
float mvl_editor_ui_font_size_get(const mvl_editor_ui* eu);

// The project browser (the frame draws it in the Project panel). The host
// hands over the asset paths, which must stay valid until the next call (a
// null list or 0 empties it); the selected asset is found again by its path
// in a new list (-1 when gone or none). projects_refresh asks the list hook
// for the project paths again; project is the open project as the browser
// knows it: the one it last opened or created, or the one the host says it
// opened by itself (project_opened; null or "" for none).
void mvl_editor_ui_asset_list(mvl_editor_ui* eu, const char* const* paths, uint32_t count);
int32_t mvl_editor_ui_asset_selected(mvl_editor_ui* eu);
void mvl_editor_ui_projects_refresh(mvl_editor_ui* eu);
const char* mvl_editor_ui_project(mvl_editor_ui* eu);
void mvl_editor_ui_project_opened(mvl_editor_ui* eu, const char* path);

// Adds an empty "GameObject" (no body, not drawn) at the origin as one
// "Create empty" step, selected alone: the create menu's first row, which
// the host binds to Ctrl+Shift+N. Its id, or 0.
uint32_t mvl_editor_ui_create_empty(mvl_editor_ui* eu);
// Adds a "Main Camera" (tag "MainCamera", no body, not drawn) at the editor
// camera looking where it looks, as one "Add camera" step, selected alone.
// Its id, or 0 when the document refuses it (the selection is then empty).
uint32_t mvl_editor_ui_add_camera(mvl_editor_ui* eu);

// A stand-alone Assets panel at the rectangle over the same asset list: one
// button per path that fits, the chosen one's actions below. 1 in the frame
// the user chose Place (as_tree 0) or As tree (1), with the asset list's
// own path pointer; else 0. The outputs may be null and start at null, 0.
int32_t mvl_editor_ui_assets(mvl_editor_ui* eu, float x, float y, float w, float h, const char** path,
                             int32_t* as_tree);
