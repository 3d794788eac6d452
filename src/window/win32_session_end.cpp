#include "window/session_end.h"

#include <windows.h>

#define GLFW_INCLUDE_NONE
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3.h>
#include <GLFW/glfw3native.h>

#include <utility>

namespace tavrin {
namespace {

// One window is open at a time. Window thread only.
struct Hook {
  HWND window = nullptr;
  WNDPROC chained = nullptr;  // GLFW's window procedure, or ImGui's in front of it
  std::function<void()> on_end;
};
Hook g_hook;

LRESULT CALLBACK session_end_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;  // nothing here needs the user's say before the session ends
    case WM_ENDSESSION:
      // FALSE: another program refused, and the session goes on.
      if (wparam == TRUE && g_hook.on_end) std::exchange(g_hook.on_end, nullptr)();
      return 0;
    default:
      return CallWindowProcW(g_hook.chained, window, message, wparam, lparam);
  }
}

}  // namespace

SessionEndWatch::SessionEndWatch(GLFWwindow* window, std::function<void()> on_end) {
  const HWND hwnd = glfwGetWin32Window(window);
  g_hook = Hook{hwnd, nullptr, std::move(on_end)};
  g_hook.chained = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(session_end_proc)));
}

SessionEndWatch::~SessionEndWatch() {
  // Put back the procedure this one chained to, unless another has been put in
  // front of it since (it then goes on calling this one, which chains as before).
  if (g_hook.window == nullptr) return;
  if (GetWindowLongPtrW(g_hook.window, GWLP_WNDPROC) ==
      reinterpret_cast<LONG_PTR>(session_end_proc)) {
    SetWindowLongPtrW(g_hook.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_hook.chained));
  }
  g_hook.on_end = nullptr;
}

}  // namespace tavrin
