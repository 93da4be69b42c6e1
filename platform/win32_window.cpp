// The Win32 window: class registration, creation with the UTF-8 title, the
// window procedure that turns messages into neutral window events, the
// PeekMessageW pump, system cursors, per-monitor DPI awareness and the
// Vulkan surface.
#include "platform/mvl_native_window.h"

#include "platform/mvl_errbuf.h"
#include "platform/win32_text.h"

#include <windows.h>
#include <windowsx.h>

#define VK_USE_PLATFORM_WIN32_KHR
#include <vulkan/vulkan.h>

#include <atomic>
#include <new>

namespace mvl::platform {

const char* const kWindowSurfaceExtension = "VK_KHR_win32_surface";
const char* const kWindowSurfaceCall = "vkCreateWin32SurfaceKHR";

// Windows needs nothing held for its surfaces.
void window_system_hold() {}
void window_system_release() {}

namespace {

constexpr wchar_t kClassName[] = L"MorvelanWindow";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr int kTitleUnits = 128;  // with the terminator

// Keysyms of the keys the editor knows, by virtual-key code (0: ignored).
// Letters, digits and the generic Shift, Control and Alt codes are mapped
// before the table.
constexpr uint32_t kKeyTable = 166;
constexpr uint16_t kShiftL = 0xFFE1, kShiftR = 0xFFE2, kControlL = 0xFFE3, kControlR = 0xFFE4, kAltL = 0xFFE9,
                   kAltR = 0xFFEA;

struct KeyTable {
  uint16_t keysym[kKeyTable] = {};
  constexpr KeyTable() {
    keysym[VK_BACK] = 0xFF08;
    keysym[VK_TAB] = 0xFF09;
    keysym[VK_RETURN] = 0xFF0D;
    keysym[VK_ESCAPE] = 0xFF1B;
    keysym[VK_SPACE] = 0x20;
    keysym[VK_END] = 0xFF57;
    keysym[VK_HOME] = 0xFF50;
    keysym[VK_LEFT] = 0xFF51;
    keysym[VK_UP] = 0xFF52;
    keysym[VK_RIGHT] = 0xFF53;
    keysym[VK_DOWN] = 0xFF54;
    keysym[VK_DELETE] = 0xFFFF;
    for (uint16_t f = 0; f < 5; ++f) keysym[VK_F1 + f] = uint16_t(0xFFBE + f);
    keysym[VK_LSHIFT] = kShiftL;
    keysym[VK_RSHIFT] = kShiftR;
    keysym[VK_LCONTROL] = kControlL;
    keysym[VK_RCONTROL] = kControlR;
    keysym[VK_LMENU] = kAltL;
    keysym[VK_RMENU] = kAltR;
  }
};
constexpr KeyTable kKeys;

// The keysyms of a virtual key (none, one or both sides of a modifier).
int map_key(WPARAM vk, uint32_t out[2]) {
  if (vk >= 'A' && vk <= 'Z') return out[0] = uint32_t(vk - 'A' + 'a'), 1;
  if (vk >= '0' && vk <= '9') return out[0] = uint32_t(vk), 1;
  switch (vk) {
    case VK_SHIFT:
      return out[0] = kShiftL, out[1] = kShiftR, 2;
    case VK_CONTROL:
      return out[0] = kControlL, out[1] = kControlR, 2;
    case VK_MENU:
      return out[0] = kAltL, out[1] = kAltR, 2;
    default:
      break;
  }
  if (vk >= kKeyTable || kKeys.keysym[vk] == 0) return 0;
  out[0] = kKeys.keysym[vk];
  return 1;
}

// The system cursors behind the UI's shapes (the IDC_ ids are resource
// numbers, spelled for either character width).
const LPCSTR kCursors[] = {IDC_ARROW, IDC_IBEAM, IDC_SIZEWE, IDC_SIZENS, IDC_SIZENWSE, IDC_SIZENESW, IDC_HAND};
constexpr uint32_t kCursorCount = sizeof(kCursors) / sizeof(kCursors[0]);

HCURSOR system_cursor(LPCSTR id) {
  return LoadCursorW(nullptr, MAKEINTRESOURCEW(LOWORD(reinterpret_cast<ULONG_PTR>(id))));
}

// Per-monitor awareness (V2), so that the client area is measured in the
// screen's own pixels; SetProcessDPIAware where Windows predates it. Looked
// up at run time in user32.dll, once per process.
void become_dpi_aware() {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return;
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (user32 == nullptr) return;
  using ContextFn = BOOL(WINAPI*)(HANDLE);
  using AwareFn = BOOL(WINAPI*)();
  const auto context =
      reinterpret_cast<ContextFn>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  if (context != nullptr && context(reinterpret_cast<HANDLE>(intptr_t(-4)))) return;  // PER_MONITOR_AWARE_V2
  const auto aware = reinterpret_cast<AwareFn>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")));
  if (aware != nullptr) aware();
}

// The title in at most 127 UTF-16 units, cut before a character that would
// not fit whole (a surrogate pair stays together).
void title_units(const char* title, wchar_t (&out)[kTitleUnits]) {
  std::wstring w;
  if (!widen(title, w)) w = L"Morvelan";
  size_t n = w.size() < size_t(kTitleUnits - 1) ? w.size() : size_t(kTitleUnits - 1);
  if (n > 0 && n < w.size() && w[n - 1] >= 0xD800 && w[n - 1] <= 0xDBFF) --n;
  w.copy(out, n);
  out[n] = L'\0';
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace

struct NativeWindow::Impl {
  HINSTANCE instance = nullptr;
  HWND hwnd = nullptr;
  std::vector<WindowEvent> pending;  // what the window procedure translated
  HCURSOR cursor = nullptr;          // the last one set, re-applied over the client area

  ~Impl() {
    if (hwnd == nullptr) return;
    // Nothing the teardown sends reaches this record any more.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }

  void add(WindowEvent::Kind kind, uint32_t code, int32_t x = 0, int32_t y = 0, float notches = 0.0f) {
    try {
      pending.push_back({kind, code, x, y, notches, uint32_t(GetMessageTime())});
    } catch (const std::bad_alloc&) {
      // An event lost to memory is lost like one the system dropped.
    }
  }

  void key(WPARAM vk, bool down) {
    uint32_t keysyms[2];
    const int n = map_key(vk, keysyms);
    for (int i = 0; i < n; ++i) add(down ? WindowEvent::Kind::key_down : WindowEvent::Kind::key_up, keysyms[i]);
  }

  void button(uint32_t code, bool down, LPARAM lparam) {
    add(down ? WindowEvent::Kind::button_down : WindowEvent::Kind::button_up, code, GET_X_LPARAM(lparam),
        GET_Y_LPARAM(lparam));
  }

  // Returns true with `result` for the messages the window handles itself.
  bool handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    using Kind = WindowEvent::Kind;
    *result = 0;
    switch (message) {
      case WM_SIZE:
        // A zero size (minimised) is ignored.
        if (LOWORD(lparam) != 0 && HIWORD(lparam) != 0) add(Kind::size, 0, LOWORD(lparam), HIWORD(lparam));
        return true;
      case WM_SETCURSOR:
        if (LOWORD(lparam) == HTCLIENT && cursor != nullptr) {
          SetCursor(cursor);
          *result = 1;
          return true;
        }
        return false;
      // System keys never reach the default procedure: Alt combinations
      // open no system menu and Alt+F4 does not close the window.
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        key(wparam, true);
        return true;
      case WM_KEYUP:
      case WM_SYSKEYUP:
        key(wparam, false);
        return true;
      case WM_CLOSE:
        add(Kind::close, 0);
        return true;
      case WM_DESTROY:
        add(Kind::close, WindowEvent::kCloseDestroyed);
        return true;
      case WM_CHAR:
        add(Kind::text, uint32_t(wparam & 0xFFFF));
        return true;
      case WM_MOUSEMOVE:
        add(Kind::motion, 0, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return true;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
        button(1, message == WM_LBUTTONDOWN, lparam);
        return true;
      case WM_LBUTTONDBLCLK:
        add(Kind::double_click, 1, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return true;
      // The second press of a quick middle or right double click is a press
      // like any other.
      case WM_MBUTTONDOWN:
      case WM_MBUTTONDBLCLK:
      case WM_MBUTTONUP:
        button(2, message != WM_MBUTTONUP, lparam);
        return true;
      case WM_RBUTTONDOWN:
      case WM_RBUTTONDBLCLK:
      case WM_RBUTTONUP:
        button(3, message != WM_RBUTTONUP, lparam);
        return true;
      case WM_MOUSEWHEEL:
        add(Kind::wheel, 0, 0, 0, float(GET_WHEEL_DELTA_WPARAM(wparam)) / float(WHEEL_DELTA));
        return true;
      case WM_PAINT:
        // Uncovered or stretched: the frame is shown again as a whole, so the
        // whole window counts as drawn (or WM_PAINT would come back at once).
        add(Kind::expose, 0);
        ValidateRect(hwnd, nullptr);
        return true;
      case WM_KILLFOCUS:
        // Keys and buttons held as the focus leaves never see their release.
        add(Kind::focus_lost, 0);
        return false;
      default:
        return false;
    }
  }
};

namespace {

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    // The record comes with the creation; until this message has stored it,
    // every message goes to the default procedure.
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* impl = reinterpret_cast<NativeWindow::Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  LRESULT result = 0;
  if (impl != nullptr && impl->handle(hwnd, message, wparam, lparam, &result)) return result;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

std::unique_ptr<NativeWindow> NativeWindow::open(const char*, const char* title, uint32_t width, uint32_t height,
                                                 char* err, size_t err_size) {
  become_dpi_aware();
  Impl* impl = new (std::nothrow) Impl();
  if (impl == nullptr) {
    copy_error(err, err_size, "out of memory");
    return nullptr;
  }
  std::unique_ptr<NativeWindow> w(new (std::nothrow) NativeWindow(impl));
  if (!w) {
    delete impl;
    copy_error(err, err_size, "out of memory");
    return nullptr;
  }
  impl->instance = GetModuleHandleW(nullptr);

  // A second window finds the class registered already; the result is not
  // checked.
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_OWNDC;
  wc.lpfnWndProc = window_procedure;
  wc.hInstance = impl->instance;
  wc.hCursor = system_cursor(IDC_ARROW);
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);

  // The outer size whose client area is width x height.
  const auto clamp = [](uint32_t v) { return LONG(v == 0 ? 1u : (v > 32767u ? 32767u : v)); };
  RECT outer = {0, 0, clamp(width), clamp(height)};
  AdjustWindowRect(&outer, kStyle, FALSE);
  wchar_t units[kTitleUnits];
  title_units(title != nullptr ? title : "Morvelan", units);

  impl->hwnd = CreateWindowExW(0, kClassName, units, kStyle, CW_USEDEFAULT, CW_USEDEFAULT, outer.right - outer.left,
                               outer.bottom - outer.top, nullptr, nullptr, impl->instance, impl);
  if (impl->hwnd == nullptr) {
    copy_error(err, err_size, "CreateWindowEx failed");
    return nullptr;
  }
  ShowWindow(impl->hwnd, SW_SHOW);
  return w;
}

NativeWindow::~NativeWindow() { delete impl_; }

// Every message of the thread is dispatched: the other windows' messages
// reach their own records through the same procedure.
void NativeWindow::pump(std::vector<WindowEvent>& out) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  out.insert(out.end(), impl_->pending.begin(), impl_->pending.end());
  impl_->pending.clear();
}

bool NativeWindow::wait(uint32_t timeout_ms) {
  if (!impl_->pending.empty()) return true;
  MSG msg;
  if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) return true;
  const DWORD t = timeout_ms >= INFINITE ? INFINITE - 1 : DWORD(timeout_ms);
  return MsgWaitForMultipleObjectsEx(0, nullptr, t, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0;
}

bool NativeWindow::set_cursor(uint32_t shape) {
  if (shape >= kCursorCount) return false;
  const HCURSOR c = system_cursor(kCursors[shape]);
  if (c == nullptr) return false;
  impl_->cursor = c;
  SetCursor(c);
  return true;
}

bool NativeWindow::lost() const { return false; }

void NativeWindow::sync() {}

std::string NativeWindow::take_error() { return std::string(); }

VkResult NativeWindow::create_surface(VkInstance instance, VkSurfaceKHR* surface) const {
  const auto create =
      reinterpret_cast<PFN_vkCreateWin32SurfaceKHR>(vkGetInstanceProcAddr(instance, "vkCreateWin32SurfaceKHR"));
  if (create == nullptr) return VK_ERROR_EXTENSION_NOT_PRESENT;
  VkWin32SurfaceCreateInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR;
  info.hinstance = impl_->instance;
  info.hwnd = impl_->hwnd;
  return create(instance, &info, nullptr, surface);
}

void* NativeWindow::display() const { return impl_->instance; }
uintptr_t NativeWindow::window() const { return reinterpret_cast<uintptr_t>(impl_->hwnd); }

}  // namespace mvl::platform
