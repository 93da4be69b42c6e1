// WindowDriver under Wine: messages posted to the window as Windows sends
// them, and the client area read back from the screen (a window's own device
// context holds only what GDI drew, never the swapchain's images).
#include "tests/render/window_test_support.h"

#include <windows.h>

#include <vector>

namespace mvl_test {

struct WindowDriver::Impl {
  mvl_window* window;
  HWND hwnd;
};

WindowDriver::WindowDriver(mvl_window* w)
    : impl_(std::make_unique<Impl>(Impl{w, reinterpret_cast<HWND>(mvl::window_native_id(w))})) {
  // The screen's cursor is where the last suite left it, over this corner
  // perhaps: a window that moves or resizes under it is sent a move to it,
  // which on a busy machine can come after the ones a test posts.
  SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
  SetWindowPos(impl_->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(impl_->hwnd);
  mvl_window_poll(w);
}

WindowDriver::~WindowDriver() = default;

std::vector<uint32_t> WindowDriver::grab(int* width, int* height) {
  *width = *height = 0;
  RECT client = {};
  POINT origin = {0, 0};
  if (!GetClientRect(impl_->hwnd, &client) || !ClientToScreen(impl_->hwnd, &origin)) return {};
  const int w = client.right, h = client.bottom;
  if (w <= 0 || h <= 0) return {};
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<uint32_t> px;
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(mem, bitmap);
    if (BitBlt(mem, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY)) {
      const auto* p = static_cast<const uint32_t*>(bits);
      px.assign(p, p + size_t(w) * size_t(h));
      for (uint32_t& v : px) v &= 0xFFFFFFu;
      *width = w;
      *height = h;
    }
    SelectObject(mem, old);
    DeleteObject(bitmap);
  }
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return px;
}

void WindowDriver::resize(int width, int height) {
  RECT outer = {0, 0, width, height};
  AdjustWindowRect(&outer, DWORD(GetWindowLongW(impl_->hwnd, GWL_STYLE)), FALSE);
  SetWindowPos(impl_->hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER);
}

void WindowDriver::motion(int x, int y) { PostMessageW(impl_->hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(x, y)); }

// What the frame's close button sends; the default procedure turns it into
// WM_CLOSE.
void WindowDriver::close_button() { PostMessageW(impl_->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); }

void WindowDriver::keys(const std::vector<std::pair<uint32_t, bool>>& presses) {
  // SendInput reaches the foreground window only: wait until it is ours.
  SetForegroundWindow(impl_->hwnd);
  for (int i = 0; i < 5000 && GetForegroundWindow() != impl_->hwnd; ++i) {
    mvl_window_poll(impl_->window);
    Sleep(2);
  }
  std::vector<INPUT> in;
  for (const auto& [keysym, down] : presses) {
    WORD vk = 0;
    if (keysym >= 'a' && keysym <= 'z') vk = WORD(keysym - 'a' + 'A');
    else if (keysym >= 0xFFBE && keysym <= 0xFFC2) vk = WORD(VK_F1 + (keysym - 0xFFBE));
    else if (keysym == 0xFFE1) vk = VK_SHIFT;
    else if (keysym == 0xFFE3) vk = VK_CONTROL;
    INPUT i = {};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    in.push_back(i);
  }
  SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
}

}  // namespace mvl_test
