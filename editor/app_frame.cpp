// The frame loop: one iteration per frame reads the window's input, handles
// the global shortcuts, follows a change of project, serves the editor UI's
// requests, runs the UI frame and the editor, sets the cameras and renders.
// The present paces it while anything changes; a frame that would show what
// the last one showed is not rendered, and when nothing moves either the
// loop rests until the window's next event.
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "content/mvl_assets.h"
#include "editor/app_host.h"
#include "editor/mvl_editor.h"
#include "editor/mvl_editor_ui.h"
#include "engine/mvl_doc.h"
#include "engine/mvl_doc_sync.h"
#include "platform/mvl_clock.h"
#include "render/mvl_window.h"

namespace mvl::app {

namespace {

// X11 keysyms.
enum : uint32_t {
  kKeyBackSpace = 65288,
  kKeyTab = 65289,
  kKeyReturn = 65293,
  kKeyEscape = 65307,
  kKeyHome = 65360,
  kKeyLeft = 65361,
  kKeyUp = 65362,
  kKeyRight = 65363,
  kKeyDown = 65364,
  kKeyEnd = 65367,
  kKeyF2 = 65471,
  kKeyShiftL = 65505,
  kKeyShiftR = 65506,
  kKeyControlL = 65507,
  kKeyControlR = 65508,
  kKeyAltL = 65513,
  kKeyAltR = 65514,
  kKeyDelete = 65535,
};

constexpr double kUpdateNoticeSeconds = 3.0;
// How long a resting loop waits for an event at most: clocks (notices, the
// quit question), the update thread and file changes are looked at anyway.
constexpr uint32_t kRestMilliseconds = 250;

// What the window reports this frame, read once.
struct WindowInput {
  int x = 0, y = 0, buttons = 0;
  float wheel = 0.0f;
  int width = 1440, height = 810;
};

bool down(mvl_window* w, uint32_t keysym) { return mvl_window_key_down(w, keysym) != 0; }
bool either(mvl_window* w, uint32_t a, uint32_t b) { return down(w, a) || down(w, b); }
// The key's presses in this frame's poll, auto-repeats included: each acts
// once. The window hands every press to a poll of its own with the
// modifiers it came with, so the state read beside it is its own.
uint32_t presses(mvl_window* w, uint32_t keysym) { return mvl_window_key_presses(w, keysym, nullptr); }
// A press that is no auto-repeat: for what toggles or ends something, which
// a held key must not do over and over.
bool new_press(mvl_window* w, uint32_t keysym) {
  uint32_t repeats = 0;
  return mvl_window_key_presses(w, keysym, &repeats) > repeats;
}
// A count as the UI input's key fields take it.
int32_t count(uint32_t n) { return n > 255 ? 255 : int32_t(n); }

// A request to quit: granted with nothing unsaved or when it is the second
// within 3 s; else refused once with the notice that says so.
bool quit_granted(const char* refused) {
  if (!g_saved.unsaved() || g_quit_prompt.confirm(g_clock)) return true;
  notice("%s", refused);
  return false;
}

// Step 1: the window asked to close. A window gone ends the loop; the
// close button asks to quit at once; Escape is taken back and decided once
// the UI had the key (escape_quits), since an open menu, a text edit or a
// drag may be what it was for.
enum class CloseAsked { none, escape, quit };
CloseAsked take_close(Host& h) {
  const int asked = mvl_window_keep_open(h.window);
  if (asked <= 0) return CloseAsked::quit;
  if (asked == 1) return CloseAsked::escape;
  return quit_granted(kUnsavedClose) ? CloseAsked::quit : CloseAsked::none;
}

// After the UI frame: an Escape that no menu, text edit or dropdown took
// and that came during no drag is the request to quit.
bool escape_quits(Host& h, int buttons) {
  if (mvl_ui_escape_taken(h.ui) || buttons != 0 || mvl_editor_dragging(h.editor)) return false;
  return quit_granted(kUnsavedEscape);
}

// Step 2: the update thread's outcome, printed once. A staged build ends
// the loop only when nothing is unsaved; quitting restarts into it too.
bool update_allows_running(Host& h) {
  const int32_t state = update_state();
  if (state == 0) return true;
  if (!h.update_printed) {
    print("%s\n", g_update.message);
    h.update_printed = true;
  }
  if (state != 3) return true;
  if (!g_saved.unsaved()) return false;
  if (g_clock - h.update_notice_at >= kUpdateNoticeSeconds) {
    notice("Update %s ready - save the scene (Ctrl+S) to restart into it", g_update.info.version);
    h.update_notice_at = g_clock;
  }
  return true;
}

void fill_viewport_input(Host& h, const WindowInput& win, bool typing, float dt, mvl_editor_input* in) {
  mvl_window* w = h.window;
  const bool menu = mvl_editor_ui_menu_open(h.editor_ui) != 0;
  *in = {};
  in->mouse_x = float(win.x);
  in->mouse_y = float(win.y);
  in->left = (win.buttons & 2) ? 1 : 0;
  in->right = (win.buttons & 8) && !menu ? 1 : 0;
  in->middle = (win.buttons & 4) ? 1 : 0;
  in->wheel = win.wheel;
  if (!typing) {
    in->key_w = down(w, 'w');
    in->key_a = down(w, 'a');
    in->key_s = down(w, 's');
    in->key_d = down(w, 'd');
    in->key_q = down(w, 'q');
    in->key_e = down(w, 'e');
    in->focus = down(w, 'f');
  }
  in->shift = either(w, kKeyShiftL, kKeyShiftR);
  in->alt = either(w, kKeyAltL, kKeyAltR);
  in->dt = dt;
}

// Step 5. Every press of the poll acts once, in the order undo, redo,
// duplicate, create; Delete's presses, which the UI input shares, are
// returned.
uint32_t global_shortcuts(Host& h, const mvl_editor_input& in, bool typing) {
  mvl_window* w = h.window;
  const bool control = either(w, kKeyControlL, kKeyControlR);
  const uint32_t deletes = presses(w, kKeyDelete);

  if (!typing && !control && !in.right) {
    if (presses(w, 'w') > 0) mvl_editor_gizmo_mode(h.editor, 0);
    if (presses(w, 'e') > 0) mvl_editor_gizmo_mode(h.editor, 1);
    if (presses(w, 'r') > 0) mvl_editor_gizmo_mode(h.editor, 2);
  }
  if (control && !typing) {
    for (uint32_t n = presses(w, 'z'); n > 0; --n) mvl_editor_undo(h.editor);
    for (uint32_t n = presses(w, 'y'); n > 0; --n) mvl_editor_redo(h.editor);
    for (uint32_t n = presses(w, 'd'); n > 0; --n) {
      mvl_editor_ui_end_gestures(h.editor_ui);
      mvl_editor_duplicate_selection(h.editor);
    }
    // The create menu's "Create Empty" shows it.
    if (in.shift) {
      for (uint32_t n = presses(w, 'n'); n > 0; --n) {
        mvl_editor_ui_end_gestures(h.editor_ui);
        mvl_editor_ui_create_empty(h.editor_ui);
      }
    }
  }
  if (deletes > 0 && !mvl_ui_text_active(h.ui)) {
    mvl_editor_ui_end_gestures(h.editor_ui);
    for (uint32_t n = deletes; n > 0; --n) mvl_editor_delete_selection(h.editor);
  }
  if (new_press(w, ' ') && !typing) {
    if (mvl_editor_state_get(h.editor) == 1) {
      mvl_editor_pause(h.editor);
    } else {
      mvl_editor_play(h.editor);
    }
  }
  // Once per press, whether or not a text field is being edited.
  if (control && new_press(w, 's')) save_scene(h);
  return deletes;
}

// The editing keys count their presses (a held BackSpace deletes once per
// repeat); Return, Tab and Escape end something and count once.
void fill_ui_input(Host& h, const mvl_editor_input& in, uint32_t deletes, mvl_ui_input* ui) {
  mvl_window* w = h.window;
  *ui = {};
  ui->mouse_x = in.mouse_x;
  ui->mouse_y = in.mouse_y;
  ui->mouse_left = in.left;
  ui->mouse_right = in.right;
  ui->wheel = in.wheel;
  uint32_t typed[9] = {};  // 8 code points and the end
  mvl_window_text(w, typed, 9);
  for (int i = 0; i < 8; ++i) ui->typed[i] = typed[i];
  ui->key_backspace = count(presses(w, kKeyBackSpace));
  ui->key_return = new_press(w, kKeyReturn);
  ui->key_tab = new_press(w, kKeyTab);
  ui->key_left = count(presses(w, kKeyLeft));
  ui->key_right = count(presses(w, kKeyRight));
  ui->key_home = count(presses(w, kKeyHome));
  ui->key_end = count(presses(w, kKeyEnd));
  ui->key_delete = count(deletes);
  ui->key_escape = new_press(w, kKeyEscape);
  ui->key_up = count(presses(w, kKeyUp));
  ui->key_down = count(presses(w, kKeyDown));
  ui->shift = in.shift;
  ui->ctrl = either(w, kKeyControlL, kKeyControlR);
  // The window's own a key: the viewport's is blanked while typing.
  ui->select_all = ui->ctrl && presses(w, 'a') > 0;
  ui->double_click = mvl_window_double_click(w);
}

// What the cameras of a frame are: the world's clip rectangle in the
// window and the render camera.
struct FrameView {
  float clip[4] = {};
  mvl_vec3 eye{}, target{};
  float fov = 0.0f;
};

FrameView set_cameras(Host& h, float width, float height) {
  float x = 0, y = 0, w = 0, hh = 0;
  mvl_editor_ui_viewport_rect(h.editor_ui, &x, &y, &w, &hh);
  mvl_vec3 eye = {0, 0, 0}, dir = {0, 0, -1};
  mvl_editor_ray(h.editor, x + w / 2, y + hh / 2, &eye, &dir);
  x = 0, y = 0, w = width, hh = height;
  mvl_editor_ui_viewport_rect(h.editor_ui, &x, &y, &w, &hh);
  mvl_editor_camera_viewport_rect(h.editor, x, y, w, hh);
  mvl_render_world_clip(h.renderer, x, y, w, hh);
  const mvl_vec3 pivot = mvl_editor_cam_pivot(h.editor);
  mvl_editor_camera(h.editor, &eye, &pivot, nullptr, 55.0f, 0.1f, 300.0f, w, hh);
  mvl_vec3 target = {eye.x + dir.x, eye.y + dir.y, eye.z + dir.z};
  float fov = 55.0f;
  if (mvl_editor_ui_view(h.editor_ui) == 1) {
    mvl_vec3 game_eye = eye, game_target = target;
    float game_fov = 60.0f;
    if (mvl_editor_ui_game_camera(h.editor_ui, &game_eye, &game_target, &game_fov)) {
      eye = game_eye;
      target = game_target;
      fov = game_fov;
    }
  }
  mvl_render_camera(h.renderer, eye, target, {0.0f, 1.0f, 0.0f}, fov, 0.1f, 300.0f);
  FrameView v;
  v.clip[0] = x, v.clip[1] = y, v.clip[2] = w, v.clip[3] = hh;
  v.eye = eye;
  v.target = target;
  v.fov = fov;
  return v;
}

// The UI's draw records as the renderer's UI pass takes them.
void collect_ui(Host& h) {
  const mvl_ui_draw* draws = nullptr;
  const uint32_t n = mvl_ui_draws(h.ui, &draws);
  h.ui_vertices.clear();
  h.ui_counts.clear();
  h.ui_textures.clear();
  try {
    for (uint32_t i = 0; i < n; ++i) {
      h.ui_vertices.insert(h.ui_vertices.end(), draws[i].vertices, draws[i].vertices + draws[i].count);
      h.ui_counts.push_back(draws[i].count);
      h.ui_textures.push_back(draws[i].texture);
    }
  } catch (const std::bad_alloc&) {
    h.ui_vertices.clear();
    h.ui_counts.clear();
    h.ui_textures.clear();
  }
}

template <typename T>
bool same_items(const std::vector<T>& a, const T* b, size_t n) {
  return a.size() == n && (n == 0 || std::memcmp(a.data(), b, n * sizeof(T)) == 0);
}

// Whether this frame shows what the last rendered one showed, bit for bit.
bool same_as_shown(const Host& h, const FrameView& v, uint32_t count, int width, int height) {
  const ShownFrame& s = h.shown;
  return s.any && s.width == width && s.height == height && std::memcmp(s.clip, v.clip, sizeof v.clip) == 0 &&
         std::memcmp(&s.eye, &v.eye, sizeof v.eye) == 0 && std::memcmp(&s.target, &v.target, sizeof v.target) == 0 &&
         std::memcmp(&s.fov, &v.fov, sizeof v.fov) == 0 && same_items(s.instances, h.instances.data(), count) &&
         same_items(s.vertices, h.ui_vertices.data(), h.ui_vertices.size()) &&
         same_items(s.counts, h.ui_counts.data(), h.ui_counts.size()) &&
         same_items(s.textures, h.ui_textures.data(), h.ui_textures.size());
}

void keep_shown(Host& h, const FrameView& v, uint32_t count, int width, int height) {
  ShownFrame& s = h.shown;
  try {
    s.instances.assign(h.instances.begin(), h.instances.begin() + count);
  } catch (const std::bad_alloc&) {
    s.any = false;  // nothing to compare with: the next frame renders
    return;
  }
  s.any = true;
  s.width = width;
  s.height = height;
  std::memcpy(s.clip, v.clip, sizeof v.clip);
  s.eye = v.eye;
  s.target = v.target;
  s.fov = v.fov;
  // The UI arrays are built anew every frame: the last ones change places.
  std::swap(s.vertices, h.ui_vertices);
  std::swap(s.counts, h.ui_counts);
  std::swap(s.textures, h.ui_textures);
}

// Whether the next frame can wait for the window: this one showed nothing
// new, the window said nothing, nothing plays or is dragged and no model is
// still being read.
bool nothing_moves(Host& h, int buttons) {
  return mvl_window_events(h.window) == 0 && mvl_editor_state_get(h.editor) != 1 && buttons == 0 &&
         !mvl_editor_dragging(h.editor) && (h.assets == nullptr || mvl_assets_loading(h.assets) == 0);
}

}  // namespace

// Step 8: polls, the placement (taken before the list is rebuilt in the
// buffers its path may point into) and the asset list.
void serve_assets(Host& h) {
  const bool refresh = mvl_editor_ui_take_refresh(h.editor_ui) != 0;
  if (h.assets == nullptr) return;  // a placement waits for a front end
  // Whichever poll imports a model, its nodes resolve anew.
  uint32_t imported = refresh ? mvl_assets_poll(h.assets) : 0;
  imported += mvl_assets_poll(h.assets);
  if (imported > 0) mvl_assets_bind(h.assets, h.sync);

  const char* asked = nullptr;
  std::string place;
  if (mvl_editor_ui_take_asset(h.editor_ui, &asked, nullptr) && asked != nullptr) place = asked;

  const uint32_t revision = mvl_assets_revision(h.assets);
  if (int64_t(revision) != h.fed_revision || refresh || h.refeed) {
    h.fed_revision = int64_t(revision);
    h.refeed = false;
    h.asset_list.rebuild(h.assets, g_assets_dir);
    mvl_editor_ui_asset_list(h.editor_ui, h.asset_list.paths(), h.asset_list.count());
  }

  if (place.empty()) return;
  // A placement that makes nothing says why.
  if (mvl_assets_model_blocking(h.assets, place.c_str()) == nullptr) {
    const char* why = mvl_assets_error_of(h.assets, place.c_str());
    notice("%s: %s", place.c_str(), why[0] != '\0' ? why : "cannot be read");
    return;
  }
  const uint32_t id = mvl_assets_instantiate(h.assets, h.doc, place.c_str(), 0);
  if (id == 0) {
    notice("%s: no meshes to place", place.c_str());
    return;
  }
  mvl_editor_resync(h.editor);
  mvl_editor_select(h.editor, id, 0);
}

bool frame(Host& h) {
  // A resting loop sleeps until the window has something to say; the first
  // event is handled and shown at once.
  if (h.resting) mvl_window_wait(h.window, kRestMilliseconds);
  const uint64_t now = mvl::platform::steady_ns();
  g_clock = double(now - h.start_ns) / 1e9;
  mvl_editor_ui_clock(h.editor_ui, g_clock);

  // 1-2.
  CloseAsked close = CloseAsked::none;
  if (!mvl_window_poll(h.window)) close = take_close(h);
  if (close == CloseAsked::quit) return false;
  if (!update_allows_running(h)) return false;

  // 3.
  const float dt = float(double(now - h.previous_ns) / 1e9);
  h.previous_ns = now;

  // 4-5.
  WindowInput win;
  mvl_window_mouse(h.window, &win.x, &win.y, &win.buttons);
  win.wheel = mvl_window_wheel(h.window);
  const bool typing = mvl_ui_text_active(h.ui) != 0;
  mvl_editor_input in;
  fill_viewport_input(h, win, typing, dt, &in);
  const uint32_t deletes = global_shortcuts(h, in, typing);

  // 6.
  if (g_scene_path[0] != '\0' && std::strcmp(g_scene_path, g_current_scene) != 0) switch_scene(h);
  // 7.
  if (mvl_editor_ui_take_save(h.editor_ui)) save_scene(h);
  // 8.
  serve_assets(h);

  // 9.
  mvl_window_size(h.window, &win.width, &win.height);
  if (win.width <= 0 || win.height <= 0) {
    win.width = 1440;
    win.height = 810;
  }
  if (mvl_render_width(h.renderer) != uint32_t(win.width) || mvl_render_height(h.renderer) != uint32_t(win.height)) {
    if (mvl_render_resize(h.renderer, uint32_t(win.width), uint32_t(win.height)) == 0) {
      mvl_editor_camera_viewport(h.editor, float(win.width), float(win.height));
    }
  }
  const float width = float(win.width), height = float(win.height);

  // 10.
  if (new_press(h.window, kKeyF2) && !typing && mvl_editor_selection_count(h.editor) > 0) {
    mvl_editor_ui_rename(h.editor_ui, mvl_editor_selected(h.editor, 0));
  }

  // 11-12. The viewport routing drives the editor camera, the gizmo and
  // picking with what the UI left of the mouse.
  mvl_ui_input ui_in;
  fill_ui_input(h, in, deletes, &ui_in);
  mvl_ui_begin(h.ui, width, height, &ui_in);
  mvl_editor_ui_frame(h.editor_ui, width, height);
  mvl_ui_end(h.ui);
  if (close == CloseAsked::escape && escape_quits(h, win.buttons)) return false;
  mvl_editor_ui_viewport(h.editor_ui, &in);

  // 13-14.
  if (h.dump_at > 0 && --h.dump_at == 0) {
    char dump[640] = "";
    mvl_editor_ui_layout_dump(h.editor_ui, dump, sizeof dump);
    print("layout: %s\n", dump);
  }
  mvl_window_cursor(h.window, uint32_t(mvl_ui_cursor(h.ui)));

  // 15. A stopped run puts its capture back outside the history.
  float alpha = 1.0f;
  mvl_editor_advance(h.editor, dt, &alpha);
  const int32_t state = mvl_editor_state_get(h.editor);
  if (state != h.last_state) {
    g_saved.forget();
    h.last_state = state;
  }

  // 16-18.
  const FrameView view = set_cameras(h, width, height);
  const uint32_t count =
      h.instances.empty() ? 0 : mvl_scene_instances(h.scene, h.instances.data(), uint32_t(h.instances.size()), alpha);
  collect_ui(h);

  // 19. A frame that shows nothing new is not rendered; a window that lost
  // its content gets the last one again.
  const bool exposed = mvl_window_exposed(h.window) != 0;
  const bool changed = !same_as_shown(h, view, count, win.width, win.height);
  if (changed) {
    const uint64_t render_start = mvl::platform::steady_ns();
    mvl_render_ui(h.renderer, h.ui_vertices.data(), uint32_t(h.ui_vertices.size()), h.ui_counts.data(),
                  h.ui_textures.data(), uint32_t(h.ui_counts.size()));
    mvl_render_frame(h.renderer, h.instances.data(), count);
    mvl_window_present(h.window);
    h.render_present_ns += mvl::platform::steady_ns() - render_start;
    ++h.frames_rendered;
    keep_shown(h, view, count, win.width, win.height);
    release_retired_fonts();
  } else if (exposed) {
    mvl_window_present(h.window);
  }
  h.resting = !changed && nothing_moves(h, win.buttons);
  return true;
}

}  // namespace mvl::app
